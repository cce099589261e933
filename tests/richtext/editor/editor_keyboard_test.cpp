// The editor's keyboard, driven by scripted key sequences through the headless backend: word
// deletion, the Enter and space variants, Tab between cells and at the table's end, automatic
// hyperlinks, the type-ahead buffer, the typed-character ring and the read-only editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input_simulator.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"
#include "tests/richtext/editor/editor_layout.h"

namespace qz::editor::testing {
namespace {

using pw::TShiftState;
using pw::TShiftStateItem;
constexpr TShiftState kCtrl{TShiftStateItem::ssCtrl};
constexpr TShiftState kShift{TShiftStateItem::ssShift};
constexpr TShiftState kCtrlShift{TShiftStateItem::ssCtrl, TShiftStateItem::ssShift};

// The base constructor builds the clock and the form before this class adds its editor. The input
// helpers drain the message queue before they return, so a check after them sees settled text and
// caret. Tests that need messages waiting together post them directly and call Run themselves.
class EditorKeyboardTest : public EditorTest {
 protected:
  // FocusedEditor needs the form that EditorTest has already created, so it can run in the
  // initializer. The form owns the editor, and this raw pointer stays valid until the base
  // destructor resets the form.
  EditorKeyboardTest() : editor(FocusedEditor()) {}

  // Replaces the whole document, so table-driven cases start afresh. The queue is drained after
  // loading, before the caret is placed, and again afterwards. Caret positions count a paragraph
  // end as one: in "ab\r\ncd" position 2 ends the first paragraph and 3 starts the second.
  void Load(const char* text, int caret) {
    editor->LoadFromString(text, "ANSI", true);
    Run();
    editor->SetCPPosition(caret);
    Run();
  }
  // The key goes to the form rather than to the editor, so it arrives through the focus that
  // FocusedEditor set up.
  void Key(std::uint16_t vk, TShiftState shift = {}) {
    pw::SimulateKey(*form, vk, shift);
    Run();
  }
  // Posts the whole string before anything is processed, so later characters are still waiting
  // while the first is handled. That is what lets the type-ahead buffer fill; use TypeSlowly where
  // it must stay out of play.
  void Type(const char* text) {
    pw::SimulateText(*form, text);
    Run();
  }
  // Types one character at a time, each processed before the next is posted.
  void TypeSlowly(const char* text) {
    // SimulateText takes a terminated string, so each character is wrapped in one of its own. Type
    // then drains the queue before the next is posted.
    for (const char* p = text; *p != 0; ++p) {
      const char one[2] = {*p, 0};
      Type(one);
    }
  }
  // Reads the current option word and changes a single bit, so options set earlier in the test
  // survive.
  void Option(int element, bool on) {
    std::uint32_t options = editor->GetEditOptions();
    options = on ? options | QZOpt(element) : options & ~QZOpt(element);
    editor->SetEditOptions(options);
  }
  doc::TQZRTFDataCursor& Cursor() { return *editor->GetTextCursor(); }
  // Scans paragraph by paragraph and position by position. Positions without an object yield null
  // and are skipped, and the ObjType check comes before the downcast. A null result means that no
  // link was found, so callers assert on it before dereferencing.
  doc::TQZTextObj* FirstLink() {
    for (TParagraph* par = editor->GetBody()->FirstPar; par != nullptr; par = par->NextPar())
      for (int i = 0; i < par->CharCount; ++i)
        if (qz::TQZTextObj* object = par->ObjectAt(i); object != nullptr && object->ObjType == qz::qzobjHyperlink)
          return static_cast<doc::TQZTextObj*>(object);
    return nullptr;
  }

  CountingEditor* editor;
};

// ---------------------------------------------------------------- word deletion

struct WordCase {
  const char* text;
  int caret;
  // Written in the notation of Layout: a bar separates paragraphs, a tilde is a line break inside
  // a paragraph, and square brackets enclose a hyperlink.
  const char* expected;
};

// In the first case the caret is at the end, 10, so three blanks and "two" go and "one " stays. In
// the third, caret 5 stands just after the "t", so that single letter is removed.
TEST_F(EditorKeyboardTest, CtrlBackspaceDeletesTheBlanksAndTheWordBeforeTheCaret) {
  const WordCase cases[] = {
      {"one two   ", 10, "one "},        // blanks and the word in one go
      {"one two", 7, "one "},            // the word only
      {"one two", 5, "one wo"},          // inside a word: its start up to the caret
      {"one\ttwo", 4, "two"},            // a tab counts as a blank
      {"ab\r\ncd", 3, "abcd"},           // at a paragraph start: one position, the paragraph end
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.text);
    Load(c.text, c.caret);
    Key(pw::VK_BACK, kCtrl);
    EXPECT_EQ(Layout(*editor), c.expected);
  }
}

// Carets 3 and 4 give the same text by different routes: from 3 the blank and "two" are removed,
// from 4 "two" and the blank after it.
TEST_F(EditorKeyboardTest, CtrlDeleteDeletesTheWordAfterTheCaret) {
  const WordCase cases[] = {
      {"one two three", 5, "one t three"},  // inside a word: the rest of it
      {"one two three", 3, "one three"},    // after a word, before a blank: the blank and the next word
      {"one two three", 4, "one three"},    // after a blank, before a word: the word and its blanks
      {"one", 3, "one"},                    // at the end of the only paragraph nothing is left to join
  };
  for (const WordCase& c : cases) {
    // The cases share their text, so the caret is what identifies a failing one.
    SCOPED_TRACE(c.caret);
    Load(c.text, c.caret);
    Key(pw::VK_DELETE, kCtrl);
    EXPECT_EQ(Layout(*editor), c.expected);
  }
}

TEST_F(EditorKeyboardTest, ReadOnlyEditorCopiesButNeitherTypesNorDeletes) {
  Load("one two", 7);
  editor->SetReadonly(true);
  Key(pw::VK_BACK, kCtrl);
  Key(pw::VK_DELETE, kCtrl);
  Type("x");
  EXPECT_EQ(Layout(*editor), "one two");
  // Start 4 and length 3 select "two".
  editor->SetSelection(4, 3, false);
  // The clipboard is emptied first, so the "two" found below can only come from this copy.
  pw::Clipboard().Clear();
  char ctrlC = 3;
  editor->KeyPress(ctrlC);
  EXPECT_EQ(pw::Clipboard().AsText(), "two");
  // Gives the paste something to insert if it were let through. It also replaces the earlier
  // "two", so finding "two" again at the end proves that Ctrl+X copied.
  pw::Clipboard().SetAsText("pasted");
  char ctrlV = 22, ctrlX = 24;
  editor->KeyPress(ctrlV);
  editor->KeyPress(ctrlX);  // a copy in a read-only editor
  Run();
  EXPECT_EQ(Layout(*editor), "one two");
  EXPECT_EQ(pw::Clipboard().AsText(), "two");
  // The arrows still move the caret.
  editor->ClearSelection();
  editor->SetCPPosition(0);
  Key(pw::VK_RIGHT);
  EXPECT_EQ(editor->GetCPPosition(), 1);
}

// ---------------------------------------------------------------- Enter, space and Insert

TEST_F(EditorKeyboardTest, EnterWithModifiersBreaksLinesAndPages) {
  const struct {
    TShiftState shift;
    const char* expected;
  } cases[] = {
      {{}, "ab|cd"},
      {kShift, "ab~cd"},
      {kCtrlShift, "ab~cd"},  // Shift wins over Ctrl
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Load("abcd", 2);
    Key(pw::VK_RETURN, c.shift);
    EXPECT_EQ(Layout(*editor), c.expected);
  }
  // Ctrl+Enter starts a new page at the caret.
  Load("abcd", 2);
  // The layout is the same as after a plain Enter, so only the PageBreak state tells them apart.
  // It belongs to the paragraph after the break, and the first one must not carry it.
  Key(pw::VK_RETURN, kCtrl);
  EXPECT_EQ(Layout(*editor), "ab|cd");
  TParagraph* second = editor->GetBody()->FirstPar->NextPar();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->HasState(parstate::PageBreak));
  EXPECT_FALSE(editor->GetBody()->FirstPar->HasState(parstate::PageBreak));
}

TEST_F(EditorKeyboardTest, TheSpaceBarWithModifiers) {
  Load("ab", 1);
  // Loading dispatches codes of its own; the record is cleared so that the counts below cover just
  // these keys.
  dispatched.clear();
  Key(pw::VK_SPACE, kCtrl);
  EXPECT_EQ(Layout(*editor), "ab");
  EXPECT_EQ(Dispatched(QZUPD_KEY50), 1);
  Key(pw::VK_SPACE, kShift);
  EXPECT_EQ(Layout(*editor), "a b");
  Key(pw::VK_SPACE, kCtrlShift);
  // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
  // "b" is one.
  EXPECT_EQ(Layout(*editor), "a \xA0" "b");
  Key(pw::VK_TAB, kCtrlShift);
  EXPECT_EQ(Dispatched(QZUPD_KEY51), 1);
  EXPECT_EQ(Layout(*editor), "a \xA0" "b");
}

TEST_F(EditorKeyboardTest, InsertTogglesOverwriteUnlessAlwaysInsertKeepsItOn) {
  Load("ab", 0);
  ASSERT_TRUE(Cursor().InsertMode);
  Key(pw::VK_INSERT);
  EXPECT_FALSE(Cursor().InsertMode);
  Type("x");
  EXPECT_EQ(Layout(*editor), "xb");
  // The option is switched on while the editor is in overwrite mode, so the first Insert shows the
  // way back and the second shows that insert mode is then kept.
  Option(qzAlwaysInsert, true);
  Key(pw::VK_INSERT);
  EXPECT_TRUE(Cursor().InsertMode) << "overwrite goes back to insert";
  Key(pw::VK_INSERT);
  EXPECT_TRUE(Cursor().InsertMode) << "insert stays";
}

// ---------------------------------------------------------------- Tab

TEST_F(EditorKeyboardTest, TabInsertsATabOrMovesBetweenCells) {
  Load("ab", 1);
  Key(pw::VK_TAB);
  EXPECT_EQ(Layout(*editor), "a\tb");
  editor->WantTabs = false;
  Key(pw::VK_TAB);
  EXPECT_EQ(Layout(*editor), "a\tb") << "without WantTabs Tab leaves the text alone";
  editor->WantTabs = true;

  Load("after", 0);
  // The arguments are columns, then rows. The returned paragraph is the first cell, and the table
  // is reached through its ParentTable.
  TParagraph* first = editor->AddTable(2, 2, TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr);
  Run();
  ASSERT_NE(first, nullptr);
  TParagraph* table = first->ParentTable();
  Key(pw::VK_TAB);
  EXPECT_EQ(Cursor().ActivePar, table->CellAt(0)->NextCellAcrossRows());
  Key(pw::VK_TAB, kShift);
  EXPECT_EQ(Cursor().ActivePar, first);
  Key(pw::VK_TAB, kShift);
  EXPECT_EQ(Cursor().ActivePar, table->PrevSibling) << "Shift+Tab in the first cell leaves the table";
}

TEST_F(EditorKeyboardTest, TabInTheLastCellAppendsARowWithAutoInsertRow) {
  Load("", 0);
  TParagraph* first = editor->AddTable(2, 1, TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr);
  Run();
  TParagraph* table = first->ParentTable();
  ASSERT_EQ(table->RowCount(), 1);
  Key(pw::VK_TAB);
  TParagraph* last = Cursor().ActivePar;
  ASSERT_EQ(last, table->LastRow()->LastCell());

  // Without the option the caret leaves the table (there is nothing after it: it stays).
  Key(pw::VK_TAB);
  EXPECT_EQ(table->RowCount(), 1);

  Option(qzAutoInsertRow, true);
  // Puts the caret back in the last cell, so this half does not depend on where the previous Tab
  // left it.
  Cursor().PlaceCaret(last, 0);
  Key(pw::VK_TAB);
  ASSERT_EQ(table->RowCount(), 2);
  TParagraph* added = table->LastRow();
  EXPECT_EQ(Cursor().ActivePar, added->FirstChild) << "the caret goes into the new row";
  EXPECT_EQ(added->ColCount(), 2);
  EXPECT_EQ(added->FirstChild->CharCount, 0);
  EXPECT_TRUE(editor->GetModified());
}

// ---------------------------------------------------------------- automatic hyperlinks

TEST_F(EditorKeyboardTest, TypedWebAddressBecomesALinkClosedBySpaceWithTrailingCommaOutside) {
  Option(qzAutoDetectHyperlinks, true);
  // Typed one key at a time, and with every key waiting at once (the type-ahead then holds
  // characters the detection has to see in the text).
  for (bool batched : {false, true}) {
    SCOPED_TRACE(batched);
    Load("", 0);
    if (batched)
      Type("see www.example.com, ok");
    else
      TypeSlowly("see www.example.com, ok");
    // The comma is typed before the blank that closes the link, yet it must end up outside the
    // brackets and outside the source checked below.
    EXPECT_EQ(Layout(*editor), "see [www.example.com], ok");
    doc::TQZTextObj* link = FirstLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetSource(), "www.example.com");
    EXPECT_FALSE(editor->AutoLinkOpen());
  }
}

TEST_F(EditorKeyboardTest, SchemePrefixesOpenLinksOverTheirLength) {
  Option(qzAutoDetectHyperlinks, true);
  const struct {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"go https://a.b now", "go [https://a.b] now"},
      {"go HTTP://a.b now", "go [HTTP://a.b] now"},
      {"go link://a now", "go [link://a] now"},
      {"go ftp://a.b now", "go [ftp://a.b] now"},
      {"go mailto:me now", "go [mailto:me] now"},
      {"go ttp://a now", "go ttp://a now"},
      {"it (really) ends.", "it (really) ends."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Load("", 0);
    TypeSlowly(c.typed);
    EXPECT_EQ(Layout(*editor), c.expected);
  }
}

// The link must reach back over "me", typed before the "@" gave the address away. The exclamation
// mark stays outside, and the prefix goes into the source while the visible text stays as typed.
TEST_F(EditorKeyboardTest, AnAddressWithAtSignGetsTheMailPrefix) {
  Option(qzAutoDetectHyperlinks, true);
  Load("", 0);
  TypeSlowly("to me@host.org!");
  EXPECT_EQ(Layout(*editor), "to [me@host.org]!");
  ASSERT_NE(FirstLink(), nullptr);
  EXPECT_EQ(FirstLink()->GetSource(), "mailto:me@host.org");
}

TEST_F(EditorKeyboardTest, AnAutomaticLinkEmptiedBeforeItClosesIsRemoved) {
  Option(qzAutoDetectHyperlinks, true);
  Load("", 0);
  TypeSlowly("www.");
  ASSERT_TRUE(editor->AutoLinkOpen());
  for (int k = 0; k < 4; ++k) Key(pw::VK_BACK);
  EXPECT_EQ(Layout(*editor), "[]");
  TypeSlowly(" x");
  EXPECT_EQ(Layout(*editor), " x");
  EXPECT_EQ(FirstLink(), nullptr);
}

TEST_F(EditorKeyboardTest, NoLinksWithoutTheOption) {
  Load("", 0);
  TypeSlowly("www.example.com ");
  EXPECT_EQ(Layout(*editor), "www.example.com ");
}

// ---------------------------------------------------------------- type-ahead

TEST_F(EditorKeyboardTest, KeysWaitingInTheQueueBatchAtMostTenCharacters) {
  Load("", 0);
  std::vector<std::size_t> pending;
  std::vector<std::string> shown;
  // The hook runs before the character takes effect, so it records the state each key finds. It
  // refers to locals of this test, so keys may be processed only while the test body runs.
  editor->OnKeyPress = [&](pw::TObject*, char&) {
    pending.push_back(editor->Engine().PendingInput.size());
    shown.push_back(Layout(*editor));
  };
  Type("abcdefghijklmnop");  // 16 characters posted before any is processed
  EXPECT_EQ(Layout(*editor), "abcdefghijklmnop");
  EXPECT_TRUE(editor->Engine().PendingInput.empty());
  // Must hold before entries 10 and 11 are read below.
  ASSERT_EQ(pending.size(), 16u);
  EXPECT_EQ(*std::max_element(pending.begin(), pending.end()), 10u);
  // Characters "a" to "j" fill the buffer while the text stays empty. "k" finds it full, and all
  // eleven are in the text by the time "l" arrives.
  EXPECT_EQ(pending[10], 10u) << "the eleventh character finds ten waiting";
  EXPECT_EQ(shown[10], "") << "nothing was shown before the batch";
  EXPECT_EQ(shown[11], "abcdefghijk") << "the batch and the eleventh character went in at once";
}

TEST_F(EditorKeyboardTest, AWaitingMouseMessageStopsTheTypeAhead) {
  Load("", 0);
  std::vector<std::size_t> pending;
  editor->OnKeyPress = [&](pw::TObject*, char&) { pending.push_back(editor->Engine().PendingInput.size()); };
  // Posted directly because Type would drain the queue before the mouse message could join it.
  pw::SimulateText(*form, "abc");
  pw::SimulateMouseMove(*form, 350, 250);
  Run();
  EXPECT_EQ(Layout(*editor), "abc");
  // No character finds another pending, although two more keys were waiting behind the first.
  EXPECT_EQ(pending, (std::vector<std::size_t>{0, 0, 0}));
}

TEST_F(EditorKeyboardTest, BackspaceTakesAPendingCharacterInsteadOfText) {
  Load("x", 1);
  // Stands in for two typed characters that are not yet in the text.
  editor->Engine().PendingInput = "ab";
  char backspace = 8;
  // KeyPress is called here without a key-down before it, so the shift state is set by hand to a
  // plain Backspace.
  editor->LastKeyShift = {};
  editor->KeyPress(backspace);
  // The handler takes the character by reference and zeroes it once it has dealt with it. The "b"
  // is dropped from the buffer and the "a" goes in after "x".
  EXPECT_EQ(backspace, 0);
  EXPECT_EQ(Layout(*editor), "xa") << "the rest of the pending input is shown";
}

TEST_F(EditorKeyboardTest, InputMethodTextGoesInAfterThePendingCharacters) {
  Load("x", 1);
  editor->Engine().PendingInput = "ab";
  pw::Application().PostInputText(form->Handle(), u"\u0142\u20AC");
  Run();
  EXPECT_TRUE(editor->Engine().PendingInput.empty());
  const TParagraph* par = editor->GetBody()->FirstPar;
  // One loaded, two pending and two posted characters make five; the count must hold before the
  // positions are read.
  ASSERT_EQ(par->CharCount, 5);
  EXPECT_EQ(std::u16string({par->CharAt(0), par->CharAt(1), par->CharAt(2), par->CharAt(3), par->CharAt(4)}),
            u"xab\u0142\u20AC");
  // A read-only editor takes none of it.
  editor->SetReadonly(true);
  pw::Application().PostInputText(form->Handle(), u"\u03B1");
  Run();
  EXPECT_EQ(par->CharCount, 5);
}

// ---------------------------------------------------------------- navigation and hot keys

TEST_F(EditorKeyboardTest, NavigationKeysMoveAndExtend) {
  // "one two" (0..7) and "three" (8..13).
  const struct {
    int caret;
    std::uint16_t key;
    TShiftState shift;
    int expectedCaret;
    int selected;
  } cases[] = {
      {0, pw::VK_RIGHT, {}, 1, 0},
      {0, pw::VK_RIGHT, kCtrl, 4, 0},       // a word to the right
      {7, pw::VK_LEFT, kCtrl, 4, 0},
      {0, pw::VK_RIGHT, kShift, 1, 1},      // extends
      {2, pw::VK_END, {}, 7, 0},
      {2, pw::VK_HOME, {}, 0, 0},
      {2, pw::VK_END, kShift, 7, 5},
      {2, pw::VK_END, kCtrl, 13, 0},        // the text's end
      {10, pw::VK_HOME, kCtrl, 0, 0},
      {0, pw::VK_DOWN, {}, 8, 0},
      {9, pw::VK_UP, {}, 1, 0},
      {2, pw::VK_END, TShiftState{TShiftStateItem::ssAlt}, 2, 0},  // Alt: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.caret) + " key " + std::to_string(c.key));
    Load("one two\r\nthree", c.caret);
    Key(c.key, c.shift);
    EXPECT_EQ(editor->GetCPPosition(), c.expectedCaret);
    // The length is asked for only when there is a selection; otherwise zero is compared.
    EXPECT_EQ(editor->HasSelection() ? editor->GetSelLength() : 0, c.selected);
  }
  // Ctrl+A selects everything.
  Load("one two\r\nthree", 3);
  Key('A', kCtrl);
  // Seven characters, one position for the paragraph end and five more make 13.
  EXPECT_EQ(editor->GetSelLength(), 13);
}

TEST_F(EditorKeyboardTest, CtrlPageDownScrollsAPageAndLeavesTheCaret) {
  std::string text;
  // Enough lines to be far taller than the 120-unit editor, so there is a page to scroll.
  for (int i = 0; i < 200; ++i) text += "line\r\n";
  Load(text.c_str(), 3);
  const std::int32_t top = editor->GetVertScrollPos();
  Key(pw::VK_NEXT, kCtrl);
  EXPECT_GT(editor->GetVertScrollPos(), top);
  EXPECT_EQ(editor->GetCPPosition(), 3);
  EXPECT_FALSE(editor->HasSelection());
}

TEST_F(EditorKeyboardTest, DownOnTheLastLineOfACellGoesToItsEnd) {
  Load("", 0);
  TParagraph* first = editor->AddTable(1, 2, TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr);
  Run();
  Type("ab");
  Cursor().PlaceCaret(first, 0);
  // The cell has a single line, so there is no line below to go to and the caret moves from 0 to
  // 2, the end of "ab".
  Key(pw::VK_DOWN);
  EXPECT_EQ(Cursor().ActivePar, first);
  EXPECT_EQ(Cursor().CaretPos, 2);
  Key(pw::VK_DOWN);
  EXPECT_EQ(Cursor().ActivePar, first->ParentTable()->RowAt(1)->FirstChild) << "from the end it leaves the cell";
}

TEST_F(EditorKeyboardTest, CtrlEndWithATableAtTheTextsEndGoesToTheEndOfItsLastCell) {
  Load("", 0);
  TParagraph* first = editor->AddTable(2, 3, TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr);
  Run();
  ASSERT_NE(first, nullptr);
  TParagraph* table = first->ParentTable();
  // A precondition of the test: with no paragraph after the table, Ctrl+End has to go down into a
  // cell to find a place for the caret.
  ASSERT_EQ(editor->GetBody()->GetLastPar(), table) << "the table ends the text";
  Type("ab");
  Cursor().PlaceCaret(first, 0);
  Key(pw::VK_END, kCtrl);
  TParagraph* last = table->LastRow()->LastCell();
  EXPECT_EQ(Cursor().ActivePar, last);
  // Typing shows that the text really goes where the cursor claims to be.
  Type("z");
  EXPECT_EQ(last->CharCount, 1) << "what is typed goes into the last cell";
  EXPECT_EQ(first->CharCount, 2) << "the first cell keeps its text";
}

TEST_F(EditorKeyboardTest, InsertOnAGroupParagraphAddsAParagraphAfterIt) {
  Load("band\r\nafter", 0);
  TParagraph* band = editor->GetBody()->FirstPar;
  band->SetParType(ptGroup);
  Cursor().PlaceCaret(band, 0);
  Key(pw::VK_INSERT);
  // Both this sibling and the one after it are dereferenced below. The new empty paragraph must
  // stand between the group and "after".
  ASSERT_NE(band->NextSibling, nullptr);
  TParagraph* added = band->NextSibling;
  EXPECT_EQ(added->CharCount, 0);
  EXPECT_EQ(added->NextSibling->GetPlainText(), u"after");
  EXPECT_TRUE(Cursor().InsertMode) << "no insert-mode toggle";
}

TEST_F(EditorKeyboardTest, CtrlMinusMarksAHyphenationPlaceOnlyWithHyphenation) {
  Load("word next", 2);
  TParagraph* par = editor->GetBody()->FirstPar;
  Key(pw::VK_OEM_MINUS, kCtrl);
  EXPECT_EQ(par->AttrWordAt(2) & kQZSoftHyphenMark, 0u) << "hyphenation is off";
  // The bit is added to the existing format options, and the same key that did nothing above now
  // sets the mark.
  editor->SetFormatOptions(editor->GetFormatOptions() | (1u << 18));
  Key(pw::VK_OEM_MINUS, kCtrl);
  EXPECT_NE(par->AttrWordAt(2) & kQZSoftHyphenMark, 0u);
  EXPECT_TRUE(editor->GetModified());
  Key(pw::VK_SUBTRACT, kCtrl);
  EXPECT_EQ(par->AttrWordAt(2) & kQZSoftHyphenMark, 0u) << "the numeric pad's minus toggles it back";
  editor->SetCPPosition(4);  // on the blank: a word delimiter
  Key(pw::VK_OEM_MINUS, kCtrl);
  EXPECT_EQ(par->AttrWordAt(4) & kQZSoftHyphenMark, 0u);
  // The mark lives in the attribute word of a character and is not a character itself, so the text
  // has not changed.
  EXPECT_EQ(Layout(*editor), "word next");
}

TEST_F(EditorKeyboardTest, UndoHotKeyTakesBackTyping) {
  Load("", 0);
  Option(qzActivateRedo, true);  // undoing keeps what redo needs
  // Undo is recorded by this local object, which the document reaches through a plain pointer. It
  // has to be detached before the test ends, because the document outlives it.
  doc::TQZDocumentUndo undo(editor->GetRTFData());
  undo.RedoOption = true;
  editor->GetRTFData()->UndoRecorder = &undo;
  TypeSlowly("ab");
  // Without the break here, "ab" and "cd" would not be separate steps; with it, one Ctrl+Z takes
  // back "cd" and leaves "ab ".
  Key(pw::VK_SPACE, kShift);  // an undo break
  TypeSlowly("cd");
  ASSERT_EQ(Layout(*editor), "ab cd");
  Key('Z', kCtrl);
  EXPECT_EQ(Layout(*editor), "ab ");
  Key('Y', kCtrl);
  EXPECT_EQ(Layout(*editor), "ab ") << "redo by hot key is off";
  Option(qzActivateRedoHotkey, true);
  Key('Y', kCtrl);
  EXPECT_EQ(Layout(*editor), "ab cd");
  editor->GetRTFData()->UndoRecorder = nullptr;
}

TEST_F(EditorKeyboardTest, ARunningDialogKeepsTheKeysAwayFromTheText) {
  Load("ab", 1);
  editor->DialogActive = true;
  Type("x");
  Key(pw::VK_DELETE);
  Key(pw::VK_RETURN);
  Key(pw::VK_RIGHT);
  EXPECT_EQ(Layout(*editor), "ab");
  EXPECT_EQ(editor->GetCPPosition(), 1);
  editor->DialogActive = false;
  // The same key that was ignored a moment ago now removes the "b" after the caret, so it was the
  // dialog flag that held it back.
  Key(pw::VK_DELETE);
  EXPECT_EQ(Layout(*editor), "a");
}

// ---------------------------------------------------------------- the typed-character ring

TEST_F(EditorKeyboardTest, TheTypedCharacterRing) {
  TQZCustomRtfEdit& e = *editor;
  EXPECT_EQ(e.GetLastTypedChars(5), "");
  for (char ch : std::string("hello world")) e.AddTypedChar(ch);
  const struct {
    int n;
    const char* expected;
  } reads[] = {{5, "world"}, {3, "rld"}, {40, "hello world"}, {-40, "world"}, {-3, "rld"}, {0, ""}};
  for (const auto& r : reads) EXPECT_EQ(e.GetLastTypedChars(r.n), r.expected) << r.n;
  // Character 8, a backspace, takes the last character out of the ring instead of being stored.
  e.AddTypedChar(8);
  EXPECT_EQ(e.GetLastTypedChars(40), "hello worl");
  e.AddTypedChar(0);
  e.AddTypedChar('x');
  EXPECT_EQ(e.GetLastTypedChars(40), "x") << "a separator ends the reading";
  // The ring keeps the last 40 characters.
  for (int k = 0; k < 50; ++k) e.AddTypedChar(static_cast<char>('a' + k % 26));
  const std::string all = e.GetLastTypedChars(60);
  EXPECT_EQ(all.size(), 40u);
  // The last value of k is 49, and 49 % 26 is 23, so the newest character is "x". Asking for 60
  // still returns 40, the ten oldest having been overwritten.
  EXPECT_EQ(all.back(), static_cast<char>('a' + 49 % 26));
}

TEST_F(EditorKeyboardTest, ADelimiterCompletesTheWordAndAReplacementKeepsTheSpace) {
  Load("", 0);
  std::vector<std::string> words;
  // The delimiter is passed in, while the word is read at the caret. The blank after "teh"
  // triggers the replacement and survives it; the full stop after "cat" just reports the word.
  editor->AfterCompleteWordEvent = [&](pw::TObject*, char& last) {
    AnsiString word;
    editor->GetWordAtCaret(word);
    words.push_back(word);
    if (word == "teh" && last == ' ') editor->ReplaceWordAtCaret("the");
  };
  TypeSlowly("teh cat.");
  EXPECT_EQ(words, (std::vector<std::string>{"teh", "cat"}));
  EXPECT_EQ(Layout(*editor), "the cat.");
}

}  // namespace
}  // namespace qz::editor::testing
