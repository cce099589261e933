// Attribute changes through the cursor: over a selection, at an empty paragraph's end mark,
// past protected characters and over cell selections, with undo and redo; and the caret's
// attributes read into the document's writing attributes.
#include <string>
#include <vector>

#include "richtext/document/document_undo.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/selection_attr.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

// Protects one paragraph against overwriting while the rules say selected text counts.
class GuardEngine : public RecordingEngine {
 public:
  TParagraph* Guarded = nullptr;
  // One test also sets bit 15, which lets attribute changes through to the guarded paragraph.
  std::uint32_t Rules = 1u << 14;
  std::uint8_t GetProtection(TParagraph* par, int, bool) override { return par == Guarded ? 0x01 : 0; }
  std::uint32_t ProtectionRules() const override { return Rules; }
};

class DataCursorAttrsTest : public DocumentTest {
 protected:
  // The member initializers have already run, so guard, body, cursor and undo can be wired
  // together here. The block is cleared first so that a and b are its only paragraphs.
  DataCursorAttrsTest() {
    document.AttachEngine(&engine, false);
    document.AttachEngine(&guard, true);
    guard.EditOptions |= qzActivateUndo;
    body->Clear(true);
    a = Top(body, u"Alpha");
    b = Top(body, u"Beta");
    cursor.SetRTFDataBlock(body);
    cursor.SetRTFEngine(&guard);
    document.UndoRecorder = &undo;
    undo.RedoOption = true;
  }
  // The members guard and undo are destroyed before the base fixture's document, so the document
  // must let go of both here and get the fixture's engine back.
  ~DataCursorAttrsTest() override {
    document.UndoRecorder = nullptr;
    document.AttachEngine(&guard, false);
    document.AttachEngine(&engine, true);
  }
  // The flag bits are masked off to leave the index the cache is asked for. A result of 0 means
  // the character has no size of its own; read the expected lists that way.
  int SizeOf(std::uint32_t word) {
    TQZAttrRecord record;
    props.AttrCache().GetCharAttr(word & ~kQZAttrFlagMask, record);
    return record.Has(attr::CharFontSize) ? record.Get(attr::CharFontSize) : 0;
  }
  std::vector<int> Sizes(const TParagraph* par) {
    std::vector<int> sizes;
    for (int i = 0; i < par->CharCount; ++i) sizes.push_back(SizeOf(par->AttrWordAt(i)));
    return sizes;
  }
  void Select(TParagraph* p, int i, TParagraph* q, int j) {
    cursor.PlaceCaret(p, i);
    cursor.StartSelection(p, i);
    cursor.ExtendSelection(q, j, 0);
  }
  // With null paragraphs the call works on the current selection, so a test must select first. The
  // last argument is the index of the last record: 0 for one, 1 for two.
  void Apply(std::vector<TQZChangeRecord> list) {
    cursor.ApplyAttrChanges(true, true, nullptr, 0, nullptr, 0, list.data(), -1, static_cast<int>(list.size()) - 1);
  }
  static TQZChangeRecord SetSize(int size) { return {size, 0, attr::CharFontSize, qzchSetCharAttr}; }
  static TQZChangeRecord Align(int value) { return {value, 0, attr::Alignment, qzchSetParAttr}; }

  GuardEngine guard;
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  TQZDocumentUndo undo{&document};
  TParagraph* a;
  TParagraph* b;
};

TEST_F(DataCursorAttrsTest, CharacterChangesCoverTheSelectionAndUndoInOneStep) {
  // Indexes 3 and 4 of "Alpha" and 0 and 1 of "Beta" are covered; the end index itself is not.
  Select(a, 3, b, 2);
  Apply({SetSize(2400)});
  EXPECT_EQ(Sizes(a), (std::vector<int>{0, 0, 0, 2400, 2400}));
  EXPECT_EQ(Sizes(b), (std::vector<int>{2400, 2400, 0, 0}));
  undo.Undo();
  EXPECT_EQ(Sizes(a), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(Sizes(b), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
  undo.Redo();
  EXPECT_EQ(Sizes(a), (std::vector<int>{0, 0, 0, 2400, 2400}));
  EXPECT_EQ(Sizes(b), (std::vector<int>{2400, 2400, 0, 0}));
}

TEST_F(DataCursorAttrsTest, ALastParagraphReachedAtItsStartKeepsItsParagraphAttributes) {
  // The value -1 stands for no alignment on the paragraph. An end at index 0 selects no character
  // of b, so only a takes the 2; an end at 1 gives it to both.
  const struct {
    const char* name;
    int endIndex;
    std::int32_t firstAlign, lastAlign;
  } cases[] = {
      {"ends at index 0", 0, 2, -1},
      {"ends inside", 1, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a->DelAttr(attr::Alignment);
    b->DelAttr(attr::Alignment);
    Select(a, 1, b, c.endIndex);
    Apply({Align(2)});
    std::int32_t value = -1;
    EXPECT_EQ(a->GetAttr(attr::Alignment, value) ? value : -1, c.firstAlign);
    value = -1;
    EXPECT_EQ(b->GetAttr(attr::Alignment, value) ? value : -1, c.lastAlign);
  }
  // This takes back only the last case, in which b went from no alignment to 2.
  undo.Undo();
  std::int32_t value = -1;
  EXPECT_FALSE(b->GetAttr(attr::Alignment, value));
}

TEST_F(DataCursorAttrsTest, AnEmptyParagraphTakesTheChangeInItsEndMark) {
  TParagraph* empty = Top(body);
  // The range from 0 to 0 holds no characters, so the end mark's attribute word is the only place
  // left to keep the size.
  cursor.ApplyAttrChanges(true, true, empty, 0, empty, 0, std::vector<TQZChangeRecord>{SetSize(1800)}.data(), 1, 0);
  EXPECT_EQ(SizeOf(empty->EndMarkAttr), 1800);
  // What the caret reads there is what the next typed characters take.
  cursor.PlaceCaret(empty, 0);
  cursor.ReadCaretCharAttr();
  EXPECT_EQ(SizeOf(document.WritingAttr->GetCharAttrIndex()), 1800);
  undo.Undo();
  EXPECT_EQ(SizeOf(empty->EndMarkAttr), 0);
}

TEST_F(DataCursorAttrsTest, ProtectedCharactersKeepTheirAttributesUnlessAttributesAreFree) {
  guard.Guarded = b;
  Select(a, 0, b, 4);
  Apply({SetSize(2000)});
  EXPECT_EQ(Sizes(a), (std::vector<int>{2000, 2000, 2000, 2000, 2000}));
  EXPECT_EQ(Sizes(b), (std::vector<int>{0, 0, 0, 0}));
  // The selection still stands, so the next Apply reaches the same text and only the changed rule
  // can explain the new sizes in b.
  guard.Rules |= 1u << 15;  // attributes are not protected
  Apply({SetSize(1000)});
  EXPECT_EQ(Sizes(b), (std::vector<int>{1000, 1000, 1000, 1000}));
}

TEST_F(DataCursorAttrsTest, TheCaretReadsTheAttributesBeforeItUnlessLocked) {
  // The end index is exclusive: characters 0 and 1 get the size, and the caret at 1 has character
  // 0 before it.
  cursor.ApplyAttrChanges(true, true, a, 0, a, 2, std::vector<TQZChangeRecord>{SetSize(3000)}.data(), 1, 0);
  cursor.PlaceCaret(a, 1);
  cursor.ReadCaretCharAttr();
  EXPECT_EQ(SizeOf(document.WritingAttr->GetCharAttrIndex()), 3000);
  cursor.LockCharAttrPosition(true);
  // The index is reset by hand so that a read ignoring the lock would show up as 3000.
  document.WritingAttr->SetCharAttrIndex(0);
  cursor.ReadCaretCharAttr();
  EXPECT_EQ(SizeOf(document.WritingAttr->GetCharAttrIndex()), 0);
  cursor.LockCharAttrPosition(false);
  cursor.ReadCaretCharAttr();
  EXPECT_EQ(SizeOf(document.WritingAttr->GetCharAttrIndex()), 3000);
}

TEST_F(DataCursorAttrsTest, ACellSelectionChangesTheSelectedCellsWhole) {
  TParagraph* table = Table(body, {{u"ab", u"cd", u"ef"}});
  cursor.PlaceCaret(table->ChildAt(0)->ChildAt(0), 0);
  cursor.SelectCell(false);
  // Index 1 lies inside the cell's text, yet the cell is taken whole. Passing true adds this cell
  // to the one selected with false, and the middle cell stays out.
  cursor.PlaceCaret(table->ChildAt(0)->ChildAt(2), 1);
  cursor.SelectCell(true);
  Apply({SetSize(1600), Align(1)});
  const std::vector<int> changed{1600, 1600}, kept{0, 0};
  EXPECT_EQ(Sizes(table->ChildAt(0)->ChildAt(0)), changed);
  EXPECT_EQ(Sizes(table->ChildAt(0)->ChildAt(1)), kept);
  EXPECT_EQ(Sizes(table->ChildAt(0)->ChildAt(2)), changed);
  std::int32_t value = -1;
  EXPECT_TRUE(table->ChildAt(0)->ChildAt(2)->GetAttr(attr::Alignment, value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(table->ChildAt(0)->ChildAt(1)->GetAttr(attr::Alignment, value));
  undo.Undo();
  EXPECT_EQ(Sizes(table->ChildAt(0)->ChildAt(2)), kept);
}

TEST_F(DataCursorAttrsTest, AnIncrementStartsFromWhatTheParagraphGives) {
  // The paragraph gives 1200 and character 2 has its own 2000, so adding 200 makes 1400 and 2200.
  // Adding -5000 would go below zero and stops at the limit 600; adding 65000 gives 66200 and
  // 67000, both cut to 65535.
  const struct {
    const char* name;
    int add, lowest;
    std::vector<int> sizes;
  } cases[] = {
      {"from the paragraph's size and a character's own", 200, 600, {1400, 1400, 2200, 1400, 1400}},
      {"not below the limit", -5000, 600, {600, 600, 600, 600, 600}},
      {"at most 65535", 65000, 0, {65535, 65535, 65535, 65535, 65535}},
  };
  a->SetAttr(attr::CharFontSize, 1200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh text with attribute index 0 drops the sizes left by the previous case, so increments
    // do not pile up.
    a->SetTextWithAttr(u"Alpha", 0);
    cursor.ApplyAttrChanges(true, true, a, 2, a, 3, std::vector<TQZChangeRecord>{SetSize(2000)}.data(), 1, 0);
    Select(a, 0, a, 5);
    Apply({{c.add, c.lowest, attr::CharFontSize, qzchIncCharAttr}});
    EXPECT_EQ(Sizes(a), c.sizes);
  }
}

TEST_F(DataCursorAttrsTest, ACellSelectionChangesOnlyParagraphsMarkedWhole) {
  TParagraph* table = Table(body, {{u"ab", u"cd"}});
  TParagraph* cell = table->ChildAt(0)->ChildAt(0);
  TParagraph* inner = Child(cell, u"xy");
  cursor.PlaceCaret(cell, 0);
  cursor.SelectCell(false);
  ASSERT_TRUE(inner->HasState(parstate::Selected));
  // The mark is removed by hand while the parent cell stays selected. That inner then keeps size 0
  // shows that a paragraph's own mark decides, not its cell's.
  inner->ExcludeState(parstate::Selected);
  Apply({SetSize(1600)});
  EXPECT_EQ(Sizes(cell), (std::vector<int>{1600, 1600}));
  EXPECT_EQ(Sizes(inner), (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace qz::doc::testing
