// Typed input at the caret: text, backspace, delete, return and form feed on paragraphs, lists,
// tables and protected text; every call undone and redone in one step; the reformat each call
// asks for; and an edited document saved in the native markup and read back equal.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/formats/native_markup_reader.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {
namespace {

using fmt::QZProtect;
using fmt::QZRule;

// A word the attribute cache cannot resolve counts as not having the style. CharStyleON is read as
// a bit set, with the enum value of the style as the bit number.
bool HasStyle(TQZRTFProps& props, std::uint32_t word, TOneWrtStyle style) {
  TQZAttrRecord record;
  return props.AttrCache().GetCharAttr(word, record) && (record.Get(attr::CharStyleON) & (1u << style)) != 0;
}

// Protects the characters of one paragraph from a position on: they may not be overwritten or
// deleted, and nothing may be inserted between two of them.
class GuardedEngine : public TQZRTFEnginePaint {
 public:
  GuardedEngine() : TQZRTFEnginePaint(nullptr) {}
  // Stands in for the protection a document would carry, decided by paragraph and position alone.
  // With GuardedFrom 2 on "abcdef" the protected positions are 2 to 5.
  fmt::TQZProtectedMode GetProtection(TParagraph* par, int position, bool) override {
    // Position CharCount, the caret place behind the last character, reports no protection. The
    // cases that type at position 6 of "abcdef" depend on this: there only the rules in
    // ProtectedProp decide.
    if (par != Guarded || position < GuardedFrom || position >= par->CharCount) return 0;
    fmt::TQZProtectedMode mode = QZProtect(fmt::qzNoOverwrite) | QZProtect(fmt::qzNoDeletePar) |
                                 QZProtect(fmt::qzNoDeleteChar);
    // The first guarded position leaves the insert flags out, because an insertion there lands in
    // front of the protected run and not between two of its characters. That is why typing at 2
    // gives "abxcdef" while typing at 3 is refused.
    if (position > GuardedFrom) mode |= QZProtect(fmt::qzNoInsertPar) | QZProtect(fmt::qzNoInsertChar);
    return mode;
  }
  TParagraph* Guarded = nullptr;
  int GuardedFrom = 0;
};

// Letter pages at 96 dpi measured in 10 point Arial; undo with redo on.
class TypedInputTest : public ::testing::Test {
 protected:
  // Wires up by hand what the engine needs to edit: a canvas to measure on, a body block, and a
  // cursor that knows both the block and the engine. Document, engine and cursor refer to each
  // other by plain pointers, which the destructor takes apart again.
  TypedInputTest() {
    fmt::InstallBlockLayout();
    props_.XResolution = props_.YResolution = 96;
    canvas_.SetHandle(&dc_);
    props_.CanvasOverride = &canvas_;
    document_.SetRTFProps(&props_);
    body_ = document_.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    engine_.SetDocument(&document_, nullptr);
    engine_.LayoutResX = engine_.LayoutResY = 96;
    engine_.ScreenResolution = 96;
    document_.ActiveEngine = &engine_;
    engine_.SetActiveBlock(body_);
    Cursor().SetRTFDataBlock(body_);
    Cursor().SetRTFEngine(&engine_);
    // Recording takes both parts: a recorder on the document here and the qzActivateUndo option on
    // the engine below.
    document_.UndoRecorder = &undo_;
    undo_.RedoOption = true;
    engine_.EditOptions |= qzActivateUndo;
    // The handler only stores the codes and acts on none, so a requested reformat is not carried
    // out until a test calls Reformat itself.
    engine_.OnNotify = [this](TQZRTFEngineBasis*, int& code, qz::TQZRTFDataBlock*) { codes_.push_back(code); };
    TQZAttrRecord record;
    record.Set(attr::CharFont, static_cast<std::uint16_t>(props_.GetFontNr("Arial")));
    // Font size is held in hundredths of a point, so 1000 is the 10 point of the fixture.
    record.Set(attr::CharFontSize, 1000);
    word_ = props_.AttrCache().AddCharAttr(record);
  }
  // Runs before the members are destroyed. The handler captures this and the document holds
  // addresses of the recorder and the engine, so these links are cut first; the canvas lets go of
  // its handle before the surface is released.
  ~TypedInputTest() override {
    engine_.OnNotify = nullptr;
    document_.UndoRecorder = nullptr;
    engine_.DetachDocument();
    document_.ActiveEngine = nullptr;
    canvas_.SetHandle(nullptr);
    cairo_surface_destroy(surface_);
    // These three are set through free functions and not on a fixture member, so what they hold
    // would outlive the fixture if it were not cleared here.
    doc::SetBlockReformat(nullptr);
    fmt::SetSpecialTextMeasure(nullptr);
    doc::SetPageRecordSource(nullptr);
  }
  doc::TQZRTFDataCursor& Cursor() { return document_.GetCursor(); }

  // Paragraphs from texts; "" gives an empty one.
  std::vector<TParagraph*> Build(const std::vector<std::u16string>& texts) {
    // Replaces the whole text, so paragraph pointers from an earlier Build must not be used
    // afterwards; callers take the returned ones or start again from FirstPar.
    body_->Clear(true);
    std::vector<TParagraph*> pars;
    for (const std::u16string& text : texts) pars.push_back(Add(text));
    Cursor().SetRTFDataBlock(body_);
    // Leaves the undo stack empty, which the count check in ExpectOneUndoStep relies on.
    undo_.ClearUndo();
    return pars;
  }
  // Appends as the last child of a parent, or at the end of the top level when there is none; the
  // first paragraph of an empty body becomes FirstPar. The new paragraph is linked into the tree
  // and not deleted here.
  TParagraph* Add(std::u16string_view text, TParagraph* parent = nullptr) {
    auto* par = new TParagraph(body_);
    par->SetTextWithAttr(text, word_);
    if (parent != nullptr)
      parent->AppendChild(par);
    else if (TParagraph* last = body_->GetLastPar())
      last->InsertAfter(par);
    else
      body_->FirstPar = par;
    return par;
  }
  // Builds three levels: a table paragraph, row paragraphs below it and cell paragraphs below
  // those. Table and row are told apart by paragraph type, a cell by its state flag.
  TParagraph* Table(const std::vector<std::vector<std::u16string>>& rows) {
    TParagraph* table = Add(u"");
    table->SetParType(ptTable);
    for (const auto& cells : rows) {
      TParagraph* row = Add(u"", table);
      row->SetParType(ptRow);
      for (const std::u16string& text : cells) Add(text, row)->IncludeState(parstate::Cell);
    }
    return table;
  }
  static std::string Text(const TParagraph* par) {
    if (par == nullptr) return "(none)";
    const auto text = par->GetPlainText();
    std::string out;
    // The cast keeps only one byte of a character, so this suits ASCII text. Tests with other
    // characters compare GetPlainText directly.
    for (char16_t ch : text) out += ch == u'\n' ? '~' : static_cast<char>(ch);
    return out;
  }
  // Writes siblings separated by "|" and children in brackets behind their parent's text. Tables
  // and rows have no text of their own, so two rows of two cells read "[[a|b]|[c|d]]", and an
  // empty paragraph before "Two" reads "|Two".
  std::string Tree(const TParagraph* first = nullptr) {
    std::string out;
    const TParagraph* start = first != nullptr ? first : body_->FirstPar;
    for (const TParagraph* p = start; p != nullptr; p = p->NextSibling) {
      if (p != start) out += "|";
      out += Text(p);
      // The recursion needs the check for a child: a null argument means the start of the body, so
      // descending without one would begin the whole text again.
      if (p->FirstChild != nullptr) out += "[" + Tree(p->FirstChild) + "]";
    }
    return out;
  }
  std::string Caret() { return Text(Cursor().ActivePar) + "@" + std::to_string(Cursor().CaretPos); }
  // One undo brings back the text and caret before the call, redo the ones after it.
  void ExpectOneUndoStep(const std::string& before, const std::string& caretBefore) {
    // The state after the call has to be captured before the undo, since redo is compared with it.
    const std::string after = Tree(), caretAfter = Caret();
    EXPECT_TRUE(undo_.Undo());
    // Nothing left on the stack proves that the call recorded a single step. This holds only when
    // the stack was empty before the call.
    EXPECT_EQ(undo_.GetUndoStack()->UndoCount(), 0);
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(Caret(), caretBefore);
    undo_.Redo();
    EXPECT_EQ(Tree(), after);
    EXPECT_EQ(Caret(), caretAfter);
  }
  int Count(int code) const { return static_cast<int>(std::count(codes_.begin(), codes_.end(), code)); }

  // Members are initialised in the order of declaration, so the surface must stay above the device
  // context that is built on it, and the document above the recorder that takes its address. No
  // test looks at the pixels, so a tiny image is enough.
  cairo_surface_t* surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
  pw::DeviceContext dc_{surface_};
  pw::TCanvas canvas_;
  TQZRTFProps props_;
  doc::TQZRTFDataCollection document_;
  doc::TQZRTFDataBlock* body_ = nullptr;
  GuardedEngine engine_;
  doc::TQZDocumentUndo undo_{&document_};
  std::vector<int> codes_;
  std::uint32_t word_ = 0;
};

TEST_F(TypedInputTest, TextAndControlCharactersEditAndUndoAsOneStep) {
  const struct {
    const char* name;
    std::vector<std::u16string> pars;
    // The index of the paragraph that gets the caret, and the character position in it.
    int par, pos;
    // Control characters act in sequence within one call. In "d\r\be\x7f" on "abc", d gives
    // "abcd", the return splits off an empty paragraph, the backspace joins it back, e gives
    // "abcde", and the delete finds nothing behind the caret.
    std::string typed;
    std::string tree, caret;
  } cases[] = {
      {"letters, a backspace and a letter", {u""}, 0, 0, "ab\bc", "ac", "ac@2"},
      {"into the middle", {u"Hello"}, 0, 2, "XY", "HeXYllo", "HeXYllo@4"},
      {"a line feed stays in the text", {u"ab"}, 0, 1, "x\ny", "ax~yb", "ax~yb@4"},
      {"delete in the text", {u"Hello"}, 0, 1, "\x7f", "Hllo", "Hllo@1"},
      {"delete at the end joins", {u"One", u"Two"}, 0, 3, "\x7f", "OneTwo", "OneTwo@3"},
      {"backspace at the start joins", {u"One", u"Two"}, 1, 0, "\b", "OneTwo", "OneTwo@3"},
      {"backspace into an empty paragraph", {u"", u"Two"}, 1, 0, "\b", "Two", "Two@0"},
      {"delete in an empty paragraph", {u"One", u"", u"Three"}, 1, 0, "\x7f", "One|Three", "Three@0"},
      {"return splits", {u"Hello"}, 0, 2, "\r", "He|llo", "llo@0"},
      {"return at the end and text", {u"Hello"}, 0, 5, "\rWorld", "Hello|World", "World@5"},
      {"a run of all four", {u"abc"}, 0, 3, "d\r\be\x7f", "abcde", "abcde@5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TParagraph*> pars = Build(c.pars);
    Cursor().PlaceCaret(pars[static_cast<std::size_t>(c.par)], c.pos);
    const std::string before = Tree(), caretBefore = Caret();
    EXPECT_TRUE(engine_.InputString(c.typed, false, 0));
    EXPECT_EQ(Tree(), c.tree);
    EXPECT_EQ(Caret(), c.caret);
    EXPECT_TRUE(document_.TypedText);
    ExpectOneUndoStep(before, caretBefore);
  }
}

TEST_F(TypedInputTest, TypedTextTakesTheWritingAttributesAndUndoRestoresThem) {
  std::vector<TParagraph*> pars = Build({u"plain"});
  Cursor().PlaceCaret(pars[0], 5);
  // Changes only the attributes for text still to be typed; the five characters already there keep
  // theirs.
  document_.WritingAttr->IncludeStyle(afsBold);
  const std::uint32_t before = pars[0]->AttrWordAt(4);
  ASSERT_TRUE(engine_.InputString("B", false, 0));
  // Only the low 24 bits are compared, so a difference in the top byte alone would not pass for a
  // new attribute.
  const std::uint32_t typed = pars[0]->AttrWordAt(5) & 0xFFFFFF;
  EXPECT_NE(typed, before & 0xFFFFFF);
  EXPECT_TRUE(HasStyle(props_, typed, afsBold));
  ASSERT_TRUE(undo_.Undo());
  EXPECT_EQ(Text(body_->FirstPar), "plain");
  EXPECT_EQ(body_->FirstPar->AttrWordAt(4), before);

  // Overwrite mode replaces the character at the caret.
  pars = Build({u"abc"});
  Cursor().PlaceCaret(pars[0], 1);
  Cursor().InsertMode = false;
  // From position 1 of "abc" X replaces b and Y replaces c, which leaves the caret at 3.
  ASSERT_TRUE(engine_.InputString("XY", false, 0));
  Cursor().InsertMode = true;
  EXPECT_EQ(Caret(), "aXY@3");
}

TEST_F(TypedInputTest, ReturnOnAnEmptyListItemEndsTheList) {
  const struct {
    int left, first;
    // GetAttrDef gives 0 both for a stored 0 and for a missing attribute, so presence is checked
    // separately. In the first case 360 + (-360) = 0 stays as an explicit left indent; in the
    // second both attributes are gone.
    bool hasLeft, hasFirst;
    int wantLeft;
  } cases[] = {
      {360, -360, true, false, 0},  // the hanging indent folds into the left indent
      {360, 360, false, false, 0},  // equal indents both go
  };
  for (const auto& c : cases) {
    // The second item holds a single space and still counts as empty for the return.
    std::vector<TParagraph*> pars = Build({u"item", u" "});
    for (TParagraph* par : pars) {
      par->SetAttr(attr::NumberStyle, 1);
      par->SetAttr(attr::NumberLevel, 1);
      par->SetAttr(attr::IndentLeft, c.left);
      par->SetAttr(attr::IndentFirst, c.first);
    }
    Cursor().PlaceCaret(pars[1], 1);
    const std::string before = Tree(), caretBefore = Caret();
    ASSERT_TRUE(engine_.InputString("\r", false, 0));
    TParagraph* ended = body_->FirstPar->NextSibling;
    ASSERT_NE(ended, nullptr);
    // The return does two things at once: it takes the item out of the list and still adds a
    // paragraph, so both paragraphs must be free of numbering.
    ASSERT_NE(ended->NextSibling, nullptr);
    for (TParagraph* par : {ended, ended->NextSibling}) {
      EXPECT_FALSE(par->HasAttr(attr::NumberStyle));
      EXPECT_FALSE(par->HasAttr(attr::NumberLevel));
      EXPECT_EQ(par->HasAttr(attr::IndentLeft), c.hasLeft);
      EXPECT_EQ(par->GetAttrDef(attr::IndentLeft, 0), c.wantLeft);
      EXPECT_EQ(par->HasAttr(attr::IndentFirst), c.hasFirst);
    }
    EXPECT_TRUE(body_->FirstPar->HasAttr(attr::NumberStyle));  // the item above stays in the list
    EXPECT_EQ(Cursor().ActivePar, ended->NextSibling);
    ASSERT_TRUE(undo_.Undo());
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(Caret(), caretBefore);
    // Read through the body and not through pars, so the check does not depend on undo keeping the
    // same paragraph objects.
    EXPECT_EQ(body_->FirstPar->NextSibling->GetAttrDef(attr::NumberStyle, 0), 1);
    EXPECT_EQ(body_->FirstPar->NextSibling->GetAttrDef(attr::IndentFirst, 0), c.first);
  }
}

TEST_F(TypedInputTest, BackspaceAtTheStartOfACentredParagraphLeftAlignsIt) {
  std::vector<TParagraph*> pars = Build({u"One", u"Two"});
  pars[1]->SetAttr(attr::Alignment, 1);
  Cursor().PlaceCaret(pars[1], 0);
  // Emptied after the caret is placed, so that only notifications from the keystroke itself are
  // counted.
  codes_.clear();
  ASSERT_TRUE(engine_.InputString("\b", false, 0));
  EXPECT_EQ(Tree(), "One|Two");
  EXPECT_FALSE(pars[1]->HasAttr(attr::Alignment));
  EXPECT_EQ(Count(doc::qznCaretMoved), 1);
  ASSERT_TRUE(undo_.Undo());
  EXPECT_EQ(body_->FirstPar->NextSibling->GetAttrDef(attr::Alignment, 0), 1);
  // The second backspace joins.
  undo_.Redo();
  // The paragraph is looked up again after undo and redo instead of reusing the pointer from
  // Build.
  Cursor().PlaceCaret(body_->FirstPar->NextSibling, 0);
  ASSERT_TRUE(engine_.InputString("\b", false, 0));
  EXPECT_EQ(Tree(), "OneTwo");

  // Delete in an empty centred paragraph only left-aligns it too.
  pars = Build({u"", u"Two"});
  pars[0]->SetAttr(attr::Alignment, 2);
  Cursor().PlaceCaret(pars[0], 0);
  ASSERT_TRUE(engine_.InputString("\x7f", false, 0));
  EXPECT_EQ(Tree(), "|Two");
  EXPECT_FALSE(pars[0]->HasAttr(attr::Alignment));
}

TEST_F(TypedInputTest, PageBreaksGoBeforeParagraphsJoin) {
  std::vector<TParagraph*> pars = Build({u"One", u"Two"});
  // The flag sits on the paragraph that follows the break. Backspace at its start and delete at
  // the end of the one before therefore both clear it on pars[1], and neither joins in that
  // keystroke.
  pars[1]->IncludeState(parstate::PageBreak);
  Cursor().PlaceCaret(pars[1], 0);
  ASSERT_TRUE(engine_.InputString("\b", false, 0));
  EXPECT_EQ(Tree(), "One|Two");
  EXPECT_FALSE(pars[1]->HasState(parstate::PageBreak));

  pars = Build({u"One", u"Two"});
  pars[1]->IncludeState(parstate::PageBreak);
  Cursor().PlaceCaret(pars[0], 3);
  ASSERT_TRUE(engine_.InputString("\x7f", false, 0));
  EXPECT_EQ(Tree(), "One|Two");
  EXPECT_FALSE(pars[1]->HasState(parstate::PageBreak));

  // A form feed splits and breaks the page before the new paragraph.
  pars = Build({u"OneTwo"});
  Cursor().PlaceCaret(pars[0], 3);
  ASSERT_TRUE(engine_.InputString("\f", false, 0));
  EXPECT_EQ(Tree(), "One|Two");
  EXPECT_TRUE(body_->FirstPar->NextSibling->HasState(parstate::PageBreak));
}

TEST_F(TypedInputTest, SelectedCellsRowsAndTablesGoWithBackspaceAndDelete) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // row, column
    const char* typed;
    // A single cell is only emptied, as in "[a||c]", so the row keeps its three columns. A row
    // goes when its cells are all selected, and the table when its rows all are.
    std::string tree;
  } cases[] = {
      {"one cell", {{0, 1}}, "\b", "x|[[a||c]|[d|e|f]]|y"},
      {"a whole row", {{0, 0}, {0, 1}, {0, 2}}, "\x7f", "x|[[d|e|f]]|y"},
      {"the whole table", {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}, "\b", "x|y"},
      {"typing over a cell", {{1, 2}}, "z", "x|[[a|b|c]|[d|e|z]]|y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build({u"x"});
    TParagraph* table = Table({{u"a", u"b", u"c"}, {u"d", u"e", u"f"}});
    Add(u"y");
    // Table and Add ran after Build had cleared the stack, so it is cleared again before the call
    // under test.
    undo_.ClearUndo();
    Cursor().PlaceCaret(table->FirstCell(), 0);
    const std::string before = Tree();
    bool add = false;
    for (const auto& [row, column] : c.cells) {
      Cursor().PlaceCaret(table->ChildAt(row)->ChildAt(column), 0);
      // The first call passes false to begin a new selection, and later ones pass true to extend
      // it by another cell.
      Cursor().SelectCell(add);
      add = true;
    }
    ASSERT_TRUE(engine_.InputString(c.typed, false, 0));
    EXPECT_EQ(Tree(), c.tree);
    EXPECT_TRUE(undo_.Undo());
    EXPECT_EQ(Tree(), before);
  }
}

TEST_F(TypedInputTest, ReturnInTablesAddsParagraphsRowsAndPageBreaks) {
  // At the very start of a table that opens the text a paragraph goes in front of it.
  Build({});
  TParagraph* table = Table({{u"a", u"b"}, {u"c", u"d"}});
  Add(u"y");
  // The leading "|" in the expected tree is the new empty paragraph. Without it there would be no
  // caret place in front of a table that is first in the text.
  Cursor().PlaceCaret(table->FirstCell(), 0);
  ASSERT_TRUE(engine_.InputString("\r", false, 0));
  EXPECT_EQ(Tree(), "|[[a|b]|[c|d]]|y");
  EXPECT_EQ(Cursor().ActivePar, body_->FirstPar);

  // On a row the row is doubled, empty, and the caret goes to its first cell.
  Build({});
  table = Table({{u"a", u"b"}, {u"c", u"d"}});
  Add(u"y");
  // The caret is put on the row paragraph itself, not in one of its cells; that is what makes the
  // return work on rows.
  Cursor().PlaceCaret(table->FirstChild, 0);
  ASSERT_TRUE(engine_.InputString("\r", false, 0));
  EXPECT_EQ(Tree(), "[[a|b]|[|]|[c|d]]|y");
  EXPECT_EQ(Cursor().ActivePar, table->ChildAt(1)->FirstChild);
  ASSERT_TRUE(undo_.Undo());
  EXPECT_EQ(Tree(), "[[a|b]|[c|d]]|y");

  // With the option the table breaks in front of the following row.
  engine_.EditOptions |= 1u << 16;
  Build({});
  table = Table({{u"a", u"b"}, {u"c", u"d"}});
  Add(u"y");
  Cursor().PlaceCaret(table->FirstChild, 0);
  ASSERT_TRUE(engine_.InputString("\r", false, 0));
  // Switched off straight after the call, so the steps below run without the option.
  engine_.EditOptions &= ~(1u << 16);
  EXPECT_EQ(Tree(), "[[a|b]]|[[c|d]]|y");
  EXPECT_EQ(Text(Cursor().ActivePar), "c");

  // A form feed in the second row breaks the page before it; a second one takes it away. In
  // the first row it breaks before the whole table.
  Build({u"x"});
  table = Table({{u"a", u"b"}, {u"c", u"d"}});
  // The caret is in the second cell, yet the flag is expected on the row and on its first cell:
  // the break belongs to the row, wherever in it the caret stands.
  Cursor().PlaceCaret(table->ChildAt(1)->ChildAt(1), 1);
  ASSERT_TRUE(engine_.InputString("\f", false, 0));
  EXPECT_TRUE(table->ChildAt(1)->HasState(parstate::PageBreak));
  EXPECT_TRUE(table->ChildAt(1)->FirstChild->HasState(parstate::PageBreak));
  ASSERT_TRUE(engine_.InputString("\f", false, 0));
  EXPECT_FALSE(table->ChildAt(1)->HasState(parstate::PageBreak));
  EXPECT_FALSE(table->ChildAt(1)->FirstChild->HasState(parstate::PageBreak));
  Cursor().PlaceCaret(table->FirstCell(), 1);
  ASSERT_TRUE(engine_.InputString("\f", false, 0));
  EXPECT_TRUE(table->HasState(parstate::PageBreak));
  // The three form feeds changed flags only; no row or paragraph was added.
  EXPECT_EQ(Tree(), "x|[[a|b]|[c|d]]");
}

TEST_F(TypedInputTest, ProtectedTextRefusesTypingDeletingAndNewParagraphs) {
  const struct {
    const char* name;
    std::uint32_t rules;
    // Caret positions against the guarded run 2 to 5: a backspace at 4 would take the character at
    // 3, and a delete at 2 the one at 2.
    int pos;
    const char* typed;
    std::string tree;
  } cases[] = {
      {"typing inside protected text", 0, 3, "x", "abcdef|next"},
      {"deleting protected text", 0, 2, "\x7f", "abcdef|next"},
      {"backspace into protected text", 0, 4, "\b", "abcdef|next"},
      {"typing before protected text is allowed", 0, 2, "x", "abxcdef|next"},
      {"typing after protected text is allowed without the rule", 0, 6, "x", "abcdefx|next"},
      {"no typing after protected text with the rule", QZRule(fmt::ppNoEditAfterProtection), 6, "x",
       "abcdef|next"},
      {"no return after protected text with the rule", QZRule(fmt::ppNoEditAfterProtection), 6, "\r",
       "abcdef|next"},
      {"return between protected paragraphs with the other rule", QZRule(fmt::ppInsertBetweenProtectedPar), 6,
       "\r", "abcdef||next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TParagraph*> pars = Build({u"abcdef", u"next"});
    engine_.Guarded = pars[0];
    engine_.GuardedFrom = 2;
    engine_.ProtectedProp = c.rules;
    Cursor().PlaceCaret(pars[0], c.pos);
    // A refused keystroke still returns true, because the input counts as handled, so the refusal
    // shows only in the unchanged tree.
    EXPECT_TRUE(engine_.InputString(c.typed, false, 0));
    EXPECT_EQ(Tree(), c.tree);
  }
  engine_.Guarded = nullptr;
  engine_.ProtectedProp = 0;

  // A read-only block takes no typing at all, even where the rules open paragraph ends.
  for (const std::uint32_t rules : {0u, QZRule(fmt::ppInsertBetweenProtectedPar)}) {
    std::vector<TParagraph*> pars = Build({u"ab"});
    engine_.ProtectedProp = rules;
    body_->Readonly = true;
    for (const int pos : {0, 1, 2}) {
      Cursor().PlaceCaret(pars[0], pos);
      EXPECT_TRUE(engine_.InputString("x\r", false, 0));
      EXPECT_EQ(Tree(), "ab");
    }
    // With both characters selected, typing would normally replace them, so this covers the path
    // that deletes before it inserts.
    Cursor().StartSelection(pars[0], 0);
    Cursor().ExtendSelection(pars[0], 2, 0);
    EXPECT_TRUE(engine_.InputString("x", false, 0));
    EXPECT_TRUE(engine_.InsertWideText(u"x", false));
    bool needsReformat = false;
    // Unlike the two insert calls above, DeleteAtCaret reports the refusal in its result.
    EXPECT_FALSE(engine_.DeleteAtCaret(needsReformat));
    EXPECT_EQ(Tree(), "ab");
    body_->Readonly = false;
  }
  engine_.ProtectedProp = 0;

  // The quick backspace refuses protected text too.
  std::vector<TParagraph*> pars = Build({u"abcdef"});
  engine_.Guarded = pars[0];
  engine_.GuardedFrom = 2;
  Cursor().PlaceCaret(pars[0], 4);
  // From 4 the character to go is at 3, inside the guarded run. From 2 it is the b at 1, just
  // outside, which gives "acdef" with the caret at 1.
  EXPECT_FALSE(engine_.DeleteBeforeCaret());
  Cursor().PlaceCaret(pars[0], 2);
  EXPECT_TRUE(engine_.DeleteBeforeCaret());
  EXPECT_EQ(Caret(), "acdef@1");
  engine_.Guarded = nullptr;
}

TEST_F(TypedInputTest, QuickBackspaceAndWideTextStopWhereThereIsNothingToDo) {
  std::vector<TParagraph*> pars = Build({u"ab"});
  Cursor().PlaceCaret(pars[0], 0);
  EXPECT_FALSE(engine_.DeleteBeforeCaret());
  Cursor().PlaceCaret(pars[0], 2);
  const std::string before = Tree(), caretBefore = Caret();
  EXPECT_TRUE(engine_.DeleteBeforeCaret());
  EXPECT_EQ(Caret(), "a@1");
  ExpectOneUndoStep(before, caretBefore);

  EXPECT_TRUE(engine_.InsertWideText(u"\u00e9\u4e2d", false));
  EXPECT_EQ(body_->FirstPar->GetPlainText(), u"a\u00e9\u4e2d");
  // Both characters take one UTF-16 unit each, so the caret moves from 1 to 3.
  EXPECT_EQ(Cursor().CaretPos, 3);
  // With no caret there is nowhere to insert, and both calls return false, in contrast to text
  // refused by protection.
  Cursor().ForgetCaret();
  EXPECT_FALSE(engine_.InsertWideText(u"x", false));
  EXPECT_FALSE(engine_.InputString("x", false, 0));
}

TEST_F(TypedInputTest, CodePagesConvertTypedBytes) {
  std::vector<TParagraph*> pars = Build({u""});
  Cursor().PlaceCaret(pars[0], 0);
  ASSERT_TRUE(engine_.InputString("\xe9", false, 1252));
  // The same byte 0xE9 is e with acute in code page 1252 and the Cyrillic short i in 1251, so the
  // result shows that the code page argument is applied per call.
  ASSERT_TRUE(engine_.InputString("\xe9", false, 1251));
  EXPECT_EQ(pars[0]->GetPlainText(), u"\u00e9\u0439");
}

// Many lines of text laid out on pages; the caret in a paragraph in the middle.
class TypedReformatTest : public TypedInputTest {
 protected:
  void LayOut(int paragraphs) {
    qz::TQZRTFSectionProps* section = document_.GetSectionProps(0);
    // Sizes are in twips, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches, and one inch
    // margins leave a text area of 6.5 by 9 inches.
    section->SetPageWidth(12240);
    section->SetPageHeight(15840);
    section->SetLeftMargin(1440);
    section->SetRightMargin(1440);
    section->SetTopMargin(1440);
    section->SetBottomMargin(1440);
    body_->Clear(true);
    for (int i = 0; i < paragraphs; ++i) {
      Add(u"The quick brown fox jumps over the lazy dog while the typing goes on in this paragraph, "
          u"which runs over two lines of the text area.")
          ->MarkChanged();
    }
    Cursor().SetRTFDataBlock(body_);
    engine_.Reformat(false, false);
  }
  // Finds the first top-level paragraph whose first line is on the page. One that merely runs over
  // from the page before does not match, and null comes back when none starts there.
  TParagraph* ParOnPage(int page) {
    for (TParagraph* par = body_->FirstPar; par != nullptr; par = par->NextSibling)
      if (par->PageOfLine(0) == page) return par;
    return nullptr;
  }
};

TEST_F(TypedReformatTest, TypingAsksForTheReformatTheLayoutNeeds) {
  LayOut(600);
  const int pages = body_->GetPageCount();
  // Enough pages that the range expected below, 8 to 15 around page 10, stays clear of both ends
  // of the text. Otherwise a full reformat could be asked for instead.
  ASSERT_GT(pages, 15);
  TParagraph* par = ParOnPage(10);
  ASSERT_NE(par, nullptr);

  // A character that leaves the lines as they were only repaints. The editor loads the
  // caret's attributes for typing whenever the caret moves.
  Cursor().PlaceCaret(par, 5);
  Cursor().ReadCaretCharAttr();
  codes_.clear();
  ASSERT_TRUE(engine_.InputString("i", true, 0));
  EXPECT_EQ(Count(doc::qznPartialReformat), 0);
  EXPECT_EQ(Count(doc::qznTextChanged), 0);

  // Text that adds a line asks for the pages from two before to four after.
  codes_.clear();
  // Taken after the "i" was typed, so it is also the count to return to once the sixty letters are
  // deleted again.
  const int linesBefore = par->LineCount();
  ASSERT_TRUE(engine_.InputString(std::string(60, 'w'), true, 0));
  EXPECT_EQ(Count(doc::qznPartialReformat), 1);
  EXPECT_EQ(Count(doc::qznTextChanged), 0);
  // Page 10 gives 10 - 2 = 8 as the first bound and 10 + 5 = 15 as the last; both are handed
  // unchanged to the body's Reformat below.
  EXPECT_EQ(document_.PartialReformatFirst, 8);
  EXPECT_EQ(document_.PartialReformatLast, 10 + 5);

  // The partial reformat lays the paragraph out as a full one does.
  body_->Reformat(document_.PartialReformatFirst, document_.PartialReformatLast);
  const int lines = par->LineCount(), page = par->PageOfLine(par->LastLineIndex());
  EXPECT_GT(lines, linesBefore);
  engine_.Reformat(true, false);
  EXPECT_EQ(par->LineCount(), lines);
  EXPECT_EQ(par->PageOfLine(par->LastLineIndex()), page);

  // Backspaces measure again too: once the added line empties the pages are asked for again.
  codes_.clear();
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(engine_.InputString("\b", true, 0));
  // At least one, since several of the sixty backspaces may change the lines.
  EXPECT_GE(Count(doc::qznPartialReformat), 1);
  body_->Reformat(document_.PartialReformatFirst, document_.PartialReformatLast);
  EXPECT_EQ(par->LineCount(), linesBefore);

  // A new paragraph changes the structure: the whole text.
  codes_.clear();
  ASSERT_TRUE(engine_.InputString("\r", true, 0));
  EXPECT_EQ(Count(doc::qznPartialReformat), 0);
  EXPECT_GE(Count(doc::qznTextChanged), 1);

  // So does every keystroke in the normal layout.
  engine_.LayoutMode = qzlayNormal;
  codes_.clear();
  ASSERT_TRUE(engine_.InputString("k", true, 0));
  EXPECT_GE(Count(doc::qznTextChanged), 1);
  EXPECT_EQ(Count(doc::qznPartialReformat), 0);
  engine_.LayoutMode = qzlayFullLayout;

  // Near the start and end of a short text the range covers everything: a full reformat.
  LayOut(60);
  // With at most four pages, two before and four after the caret's page reach past both ends.
  ASSERT_LE(body_->GetPageCount(), 4);
  Cursor().PlaceCaret(body_->FirstPar->NextSibling, 3);
  Cursor().ReadCaretCharAttr();
  codes_.clear();
  ASSERT_TRUE(engine_.InputString(std::string(120, 'w'), true, 0));
  EXPECT_EQ(Count(doc::qznPartialReformat), 0);
  EXPECT_GE(Count(doc::qznTextChanged), 1);
  // A first page of -1 means that no partial range is pending.
  EXPECT_EQ(document_.PartialReformatFirst, -1);
}

TEST_F(TypedInputTest, AnEditedDocumentSavesAndReadsBackEqual) {
  std::vector<TParagraph*> pars = Build({u"First paragraph", u"Second"});
  pars[1]->SetAttr(attr::Alignment, 1);
  Cursor().PlaceCaret(pars[0], 5);
  document_.WritingAttr->IncludeStyle(afsItalic);
  // Typed after "First", this gives "First typed" and "new paragraph": the return carries the rest
  // of the old text behind "new".
  ASSERT_TRUE(engine_.InputString(" typed\rnew", false, 0));
  document_.WritingAttr->ExcludeStyle(afsItalic);
  Cursor().PlaceCaret(body_->GetLastPar(), 0);
  ASSERT_TRUE(engine_.InputString("\b\b", false, 0));  // left-aligns, then joins
  ASSERT_EQ(Tree(), "First typed|new paragraphSecond");

  const auto write = [](doc::TQZRTFDataCollection& document, doc::TQZRTFDataBlock* block) {
    fmt::TSCRIVLOWriter writer(&document);
    writer.SetOptions("SCRIVLO");
    pw::TMemoryStream out;
    EXPECT_TRUE(writer.WriteToStream(out, block, nullptr));
    return std::string(out.View());
  };
  const std::string saved = write(document_, body_);
  // The copy is read with its own properties and so its own attribute cache. Attribute words from
  // the two documents are therefore not compared; the style is looked up in the matching cache
  // instead.
  TQZRTFProps otherProps;
  doc::TQZRTFDataCollection other;
  other.SetRTFProps(&otherProps);
  fmt::TSCRIVLOReader reader(&other);
  reader.SetOptions("SCRIVLO");
  pw::TMemoryStream in;
  in.WriteBuffer(saved.data(), static_cast<std::int32_t>(saved.size()));
  // Writing leaves the stream at its end, so it must be rewound before the reader can find the
  // text.
  in.SetPosition(0);
  doc::TQZRTFDataBlock* read = reader.Parse(in);
  ASSERT_NE(read, nullptr);

  std::vector<std::string> texts;
  std::vector<std::int32_t> alignments;
  std::vector<bool> italics;
  for (TParagraph* par = read->FirstPar; par != nullptr; par = par->NextSibling) {
    texts.push_back(Text(par));
    alignments.push_back(par->GetAttrDef(attr::Alignment, 0));
    for (int i = 0; i < par->CharCount; ++i)
      italics.push_back(HasStyle(otherProps, par->AttrWordAt(i), afsItalic));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"First typed", "new paragraphSecond"}));
  // "Second" was centred before it was joined, so the zero for the second paragraph also shows
  // that its alignment did not survive the two backspaces.
  EXPECT_EQ(alignments, (std::vector<std::int32_t>{0, 0}));
  std::vector<bool> wantItalics;
  for (TParagraph* par = body_->FirstPar; par != nullptr; par = par->NextSibling)
    for (int i = 0; i < par->CharCount; ++i)
      wantItalics.push_back(HasStyle(props_, par->AttrWordAt(i), afsItalic));
  EXPECT_EQ(italics, wantItalics);
  // Six characters of " typed", with its space, and three of "new" make 9; the return is no
  // character of the text, and "Second" was never italic.
  EXPECT_EQ(std::count(italics.begin(), italics.end(), true), 9);  // " typed" and "new"
  // Written again from what was read, the markup is the same.
  EXPECT_EQ(write(other, read), saved);
}

}  // namespace
}  // namespace qz::paint
