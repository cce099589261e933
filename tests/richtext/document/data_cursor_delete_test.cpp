// Deleting through the cursor: ranges that join paragraphs, whole tables, rows and cells,
// protected text, and undo and redo of each deletion.
#include <functional>
#include <string>

#include "richtext/document/block_kinds.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_ids.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

using ::testing::Contains;

// Protects every character of one paragraph against deletion while the rule is on.
class ProtectingEngine : public RecordingEngine {
 public:
  TParagraph* Guarded = nullptr;
  std::uint32_t Rules = 1u << 14;  // selected text is protected too
  // Without ObjectsOnly every index of the guarded paragraph is protected. With it, only indexes
  // that hold an object are, and the check for a negative index must come before ObjectAt is
  // asked.
  std::uint8_t GetProtection(TParagraph* par, int index, bool) override {
    if (par != Guarded) return 0;
    return !ObjectsOnly || (index >= 0 && par->ObjectAt(index) != nullptr) ? 0x10 : 0;
  }
  bool ObjectsOnly = false;  // only the object characters of the guarded paragraph
  std::uint32_t ProtectionRules() const override { return Rules; }
  bool EditFieldsOnly() const override { return FieldsOnly; }
  bool FieldsOnly = false;
  // Whole tables are judged here rather than character by character: one guarded paragraph
  // anywhere below the table is enough.
  bool ContainsUndeletable(TParagraph* table, bool) override {
    return Guarded != nullptr && Guarded->IsDescendantOf(table);
  }
};

class DataCursorDeleteTest : public DocumentTest {
 protected:
  DataCursorDeleteTest() {
    document.AttachEngine(&engine, false);
    document.AttachEngine(&guard, true);
    cursor.SetRTFDataBlock(body);
    cursor.SetRTFEngine(&guard);
    document.UndoRecorder = &undo;
    undo.RedoOption = true;
    body->Undo = 1;
    body->Clear(true);  // the tests build their own paragraphs
  }
  // The document outlives guard and undo, which are members of this class, so both must be
  // detached before they are destroyed.
  ~DataCursorDeleteTest() override {
    document.UndoRecorder = nullptr;
    document.AttachEngine(&guard, false);
    document.AttachEngine(&engine, true);
  }
  // Writes siblings separated by "|" and children in brackets after their parent's text. Tables
  // and rows have no text of their own here, so one row with the cells "ab" and "cd" reads
  // "[[ab|cd]]". An empty block and a block with one empty paragraph both give "".
  std::string Tree(const TParagraph* par = nullptr) {
    std::string out;
    for (const TParagraph* p = par != nullptr ? par : body->FirstPar; p != nullptr; p = p->NextSibling) {
      if (p != (par != nullptr ? par : body->FirstPar)) out += "|";
      out += Text(p);
      if (p->FirstChild != nullptr) out += "[" + Tree(p->FirstChild) + "]";
    }
    return out;
  }
  // The position counts object characters, which the text leaves out, so the number can be larger
  // than the length of the text shown.
  std::string Caret() { return Text(cursor.ActivePar) + "@" + std::to_string(cursor.CaretPos); }
  void Select(TParagraph* a, int i, TParagraph* b, int j) {
    cursor.PlaceCaret(a, i);
    cursor.StartSelection(a, i);
    cursor.ExtendSelection(b, j, 0);
  }
  // Undo brings back the tree and the caret at the deletion point in one step, redo the
  // tree and caret after.
  void ExpectUndoRedo(const std::string& before, const std::string& caretBefore) {
    // The state after the deletion has to be captured before Undo changes it. The deletion must be
    // the only step on the stack, since the count is expected to be 0 after a single Undo; callers
    // that loop over cases clear the stack first.
    const std::string after = Tree();
    const std::string caretAfter = Caret();
    ASSERT_TRUE(undo.Undo() || undo.GetUndoStack()->UndoCount() == 0);
    EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(Caret(), caretBefore);
    undo.Redo();
    EXPECT_EQ(Tree(), after);
    EXPECT_EQ(Caret(), caretAfter);
  }

  ProtectingEngine guard;
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  TQZDocumentUndo undo{&document};
};

TEST_F(DataCursorDeleteTest, TextRangesJoinParagraphsAndUndoAsOneStep) {
  // The fields from and to index the paragraphs built in the loop. For "into the next paragraph",
  // "Alpha" keeps "Al" and "Middle" loses its first three characters, which joins to "Aldle" with
  // the caret at 2, where the two parts meet.
  const struct {
    const char* name;
    int from, fromIndex, to, toIndex;
    std::string tree, caret;
  } cases[] = {
      {"inside one paragraph", 0, 1, 0, 4, "Aa|Middle|Last", "Aa@1"},
      {"one character", 1, 0, 1, 1, "Alpha|iddle|Last", "iddle@0"},
      {"into the next paragraph", 0, 2, 1, 3, "Aldle|Last", "Aldle@2"},
      {"over a paragraph between", 0, 5, 2, 2, "Alphast", "Alphast@5"},
      {"from a paragraph start", 1, 0, 2, 1, "Alpha|ast", "ast@0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    TParagraph* pars[] = {Top(body, u"Alpha"), Top(body, u"Middle"), Top(body, u"Last")};
    // The paragraphs were just replaced, so the cursor is set on the block again before it is
    // used. The undo stack is cleared next because the previous case ended with a redo.
    cursor.SetRTFDataBlock(body);
    undo.ClearUndo();
    const std::string before = Tree();
    const std::string caretBefore = Text(pars[c.from]) + "@" + std::to_string(c.fromIndex);
    Select(pars[c.from], c.fromIndex, pars[c.to], c.toIndex);
    // Selecting may send notes too, so they are dropped here and the codes checked below come from
    // the deletion.
    guard.Notes.clear();
    EXPECT_TRUE(cursor.DeleteSelection(false, true));
    EXPECT_EQ(Tree(), c.tree);
    EXPECT_EQ(Caret(), c.caret);
    EXPECT_FALSE(cursor.HasSelection(false));
    EXPECT_THAT(guard.Codes(), Contains(qznSelectionDeleted));
    EXPECT_THAT(guard.Codes(), Contains(qznTextChanged));
    ExpectUndoRedo(before, caretBefore);
  }
}

TEST_F(DataCursorDeleteTest, DifferentStylesStaySeparateWhenTheDocumentSaysSo) {
  TParagraph* a = Top(body, u"Alpha");
  TParagraph* b = Top(body, u"Beta");
  b->SetStyleID(2);
  // With this option the deletion still removes "pha" and "Be", but the style numbers differ, so
  // the paragraph break between them stays.
  document.FormatOptionsEx |= qzfDontCombineDifferentStylePars;
  Select(a, 2, b, 2);
  EXPECT_TRUE(cursor.DeleteSelection(false, true));
  EXPECT_EQ(Tree(), "Al|ta");
  // A caret behind the deleted part keeps its place in the text that stays.
  cursor.PlaceCaret(b, 2);
  // The range takes "l" and "t" out of "Al|ta". One character before the caret in b is gone, so it
  // moves from 2 to 1.
  EXPECT_TRUE(cursor.DeleteRange(a, 1, b, 1, true, false));
  EXPECT_EQ(Tree(), "A|a");
  EXPECT_EQ(Caret(), "a@1");
  b->SetStyleID(0);
  // Only the paragraph break lies in this range. With equal styles the two are joined, and the
  // caret's index 1 in "a" becomes 2 behind the "A" now in front of it.
  EXPECT_TRUE(cursor.DeleteRange(a, 1, b, 0, true, false));
  EXPECT_EQ(Tree(), "Aa");
  EXPECT_EQ(Caret(), "Aa@2");
}

TEST_F(DataCursorDeleteTest, DeletingTheWholeBlockLeavesOneEmptyParagraph) {
  TParagraph* a = Top(body, u"Alpha");
  Top(body, u"Middle");
  TParagraph* c = Top(body, u"Last");
  Select(a, 0, c, 4);
  const std::string before = Tree();
  EXPECT_TRUE(cursor.DeleteSelection(false, true));
  EXPECT_EQ(Tree(), "");
  // Tree gives "" for a block without paragraphs as well, so the one remaining paragraph has to be
  // checked separately.
  ASSERT_NE(body->FirstPar, nullptr);
  EXPECT_EQ(body->FirstPar->NextSibling, nullptr);
  EXPECT_EQ(Caret(), "@0");
  undo.Undo();
  EXPECT_EQ(Tree(), before);
}

TEST_F(DataCursorDeleteTest, ASelectionAroundATableRemovesTheTable) {
  TParagraph* a = Top(body, u"Before");
  Table(body, {{u"ab", u"cd"}, {u"ef", u"gh"}});
  TParagraph* c = Top(body, u"After");
  const std::string before = Tree();
  // "Bef" and "ter" remain and are joined, because the table lies wholly between the two ends and
  // goes with everything in it.
  Select(a, 3, c, 2);
  EXPECT_TRUE(cursor.DeleteSelection(false, true));
  EXPECT_EQ(Tree(), "Befter");
  ExpectUndoRedo(before, "Before@3");
}

TEST_F(DataCursorDeleteTest, ASelectionWithOneEndInATableDeletesOnBothSides) {
  // A table with only one end of the selection inside keeps its rows and cells; covered cells are
  // just emptied. Ending at index 1 of "ef" leaves "f" there. Starting at index 1 of "cd" empties
  // that cell whole, the "c" before the start included, and "After" loses "Af" without being
  // joined to the table.
  const struct {
    const char* name;
    bool startInTable;
    std::string tree;
  } cases[] = {
      {"ends in the second row", false, "Bef|[[|]|[f|gh]]|After"},
      {"starts in the first row", true, "Before|[[ab|]|[|]]|ter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    TParagraph* a = Top(body, u"Before");
    TParagraph* table = Table(body, {{u"ab", u"cd"}, {u"ef", u"gh"}});
    TParagraph* z = Top(body, u"After");
    cursor.SetRTFDataBlock(body);
    undo.ClearUndo();
    const std::string before = Tree();
    if (c.startInTable)
      Select(table->ChildAt(0)->ChildAt(1), 1, z, 2);
    else
      Select(a, 3, table->ChildAt(1)->ChildAt(0), 1);
    EXPECT_TRUE(cursor.DeleteSelection(false, true));
    EXPECT_EQ(Tree(), c.tree);
    undo.Undo();
    EXPECT_EQ(Tree(), before);
  }
}

TEST_F(DataCursorDeleteTest, ARangeFromACellsTextIntoItsChildrenJoinsThem) {
  TParagraph* table = Table(body, {{u"abc", u"x"}});
  TParagraph* cell = table->ChildAt(0)->ChildAt(0);
  Child(cell, u"def");
  TParagraph* last = Child(cell, u"ghi");
  Top(body, u"z");
  const std::string before = Tree();
  cursor.PlaceCaret(last, 2);
  // The cell's own text "abc" and its child "ghi" are the two ends, so "a" and "hi" join in the
  // cell and "def" between them goes. The caret stood one character behind the end of the range
  // and stays one behind the joint, at 2.
  EXPECT_TRUE(cursor.DeleteRange(cell, 1, last, 1, true, false));
  EXPECT_EQ(Tree(), "[[ahi|x]]|z");
  EXPECT_EQ(Caret(), "ahi@2");
  undo.Undo();
  EXPECT_EQ(Tree(), before);
}

TEST_F(DataCursorDeleteTest, ARangeAcrossCellsKeepsTheCellHoldingItsEnd) {
  TParagraph* table = Table(body, {{u"ab", u"cd"}});
  TParagraph* end = Child(table->ChildAt(0)->ChildAt(1), u"efg");
  Top(body, u"z");
  // The ends lie in different cells, so nothing is joined. The start cell is emptied whole, while
  // the end cell keeps its own text "cd" and only its child loses "ef".
  EXPECT_TRUE(cursor.DeleteRange(table->ChildAt(0)->ChildAt(0), 1, end, 2, true, false));
  EXPECT_EQ(Tree(), "[[|cd[g]]]|z");
  EXPECT_EQ(Caret(), "g@0");
}

TEST_F(DataCursorDeleteTest, CellSelectionsClearCellsAndRemoveWholeRowsAndTables) {
  // What is removed depends on how complete the selection is: a partly selected row keeps its
  // cells and only loses their text, a fully selected row disappears, and with all rows selected
  // the table itself goes.
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // row, column
    std::string tree;
  } cases[] = {
      {"three of four cells", {{0, 0}, {0, 1}, {0, 2}}, "x|[[|||d]|[e|f|g|h]]|y"},
      {"a whole row", {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, "x|[[e|f|g|h]]|y"},
      {"every cell", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}, "x|y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    Top(body, u"x");
    TParagraph* table = Table(body, {{u"a", u"b", u"c", u"d"}, {u"e", u"f", u"g", u"h"}});
    Top(body, u"y");
    cursor.SetRTFDataBlock(body);
    undo.ClearUndo();
    cursor.PlaceCaret(table->ChildAt(0)->ChildAt(0), 0);
    const std::string before = Tree(), caretBefore = Caret();
    bool add = false;
    for (const auto& [row, column] : c.cells) {
      cursor.PlaceCaret(table->ChildAt(row)->ChildAt(column), 0);
      cursor.SelectCell(add);
      add = true;
    }
    EXPECT_TRUE(cursor.DeleteSelection(false, true));
    EXPECT_EQ(Tree(), c.tree);
    EXPECT_EQ(cursor.SelectedCellCount, 0);
    undo.Undo();
    EXPECT_EQ(Tree(), before);
    // However many cells were cleared or rows removed, a single Undo must have used up everything
    // recorded.
    EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
    (void)caretBefore;
  }
}

TEST_F(DataCursorDeleteTest, ProtectedTextIsRefusedAndNothingChanges) {
  TParagraph* a = Top(body, u"Alpha");
  TParagraph* b = Top(body, u"Beta");
  guard.Guarded = b;
  Select(a, 2, b, 2);
  EXPECT_TRUE(cursor.SelectionHasProtected());
  // Only b is protected, but the refusal covers the whole selection: "pha" in the unprotected
  // paragraph stays as well.
  EXPECT_FALSE(cursor.DeleteSelection(false, true));
  EXPECT_TRUE(cursor.ProtectionHit);
  EXPECT_EQ(Tree(), "Alpha|Beta");
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);

  // A range stopped by protection reports failure, not success.
  EXPECT_FALSE(cursor.DeleteRange(a, 0, b, 1, true, false));
  EXPECT_TRUE(cursor.ProtectionHit);
  // Forced deletion ignores the protection.
  EXPECT_TRUE(cursor.DeleteRange(a, 2, b, 2, true, true));
  EXPECT_EQ(Tree(), "Alta");
}

TEST_F(DataCursorDeleteTest, RefusedCellDeletionLeavesUndoRecordingWorking) {
  TParagraph* table = Table(body, {{u"a", u"b"}});
  TParagraph* after = Top(body, u"z");
  guard.Guarded = table->ChildAt(0)->ChildAt(1);
  cursor.PlaceCaret(table->ChildAt(0)->ChildAt(0), 0);
  cursor.SelectCell(false);
  cursor.PlaceCaret(table->ChildAt(0)->ChildAt(1), 0);
  cursor.SelectCell(true);
  guard.Notes.clear();
  EXPECT_FALSE(cursor.DeleteSelection(false, true));
  EXPECT_TRUE(guard.Notes.empty());
  EXPECT_EQ(Tree(), "[[a|b]]|z");
  // A refusal must not leave recording switched off. The deletion in the plain paragraph below
  // proves it by adding exactly one step to the stack.
  EXPECT_FALSE(document.UndoDisabled());
  cursor.HideSelection();
  Select(after, 0, after, 1);
  EXPECT_TRUE(cursor.DeleteSelection(false, true));
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 1);
}

// An object character anchored in the paragraph at the position.
TQZTextObj* Anchor(TParagraph* par, int position, std::uint8_t type, std::uint32_t mode, char16_t code = 1) {
  // The object is handed to the paragraph and not deleted here; the returned pointer lets the
  // caller set the pair number. Each insertion adds one character, so later positions in the same
  // paragraph move up by one.
  auto* object = new TQZTextObj();
  object->SetObjType(type);
  object->Mode |= mode;
  par->InsertObject(position, object, code, 0);
  return object;
}

TEST_F(DataCursorDeleteTest, AFieldWhoseOpeningIsDeletedKeepsItAtTheDeletionPoint) {
  // "ab" + field opening + "cd", then "ef" + field closing + "gh"; texts show no objects.
  const struct {
    // The first paragraph is "ab", opening, "cd" with five characters. Deleting 1 to 4 covers "b",
    // the opening and "c", but the closing lies outside, so the opening is kept and stands at
    // index 1 between "a" and "d". Up to index 3 of the second paragraph the closing is covered
    // too, and both halves go.
    const char* name;
    bool intoSecond;
    int endIndex;
    std::string tree;
    int objectsLeft;
  } cases[] = {
      {"opening only, one paragraph", false, 4, "ad|efgh", 2},
      {"the whole pair", true, 3, "agh", 0},
      {"opening only, into the next paragraph", true, 1, "afgh", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    TParagraph* a = Top(body, u"abcd");
    TParagraph* b = Top(body, u"efgh");
    cursor.SetRTFDataBlock(body);
    Anchor(a, 2, qzobjMergeField, kQZObjModePaired | kQZObjModeOpening, 2)->PairNumber = 7;
    Anchor(b, 2, qzobjMergeField, kQZObjModePaired | kQZObjModeClosing, 3)->PairNumber = 7;
    EXPECT_TRUE(cursor.DeleteRange(a, 1, c.intoSecond ? b : a, c.endIndex, true, false));
    EXPECT_EQ(Tree(), c.tree);
    int objects = 0;
    for (TParagraph* p = body->FirstPar; p != nullptr; p = p->NextSibling)
      for (int i = 0; i < p->CharCount; ++i) objects += p->ObjectAt(i) != nullptr ? 1 : 0;
    EXPECT_EQ(objects, c.objectsLeft);
    // A kept opening stands at the deletion point (texts leave object characters out).
    EXPECT_EQ(body->FirstPar->ObjectAt(1) != nullptr, c.objectsLeft > 0);
    undo.Undo();
    EXPECT_EQ(Tree(), "abcd|efgh");
    EXPECT_NE(body->FirstPar->ObjectAt(2), nullptr);
  }
}

TEST_F(DataCursorDeleteTest, DeletingOneHalfOfAPairTakesTheOtherHalfWithIt) {
  TParagraph* a = Top(body, u"abcd");
  TParagraph* b = Top(body, u"efgh");
  Anchor(a, 2, qzobjMergeField, kQZObjModePaired | kQZObjModeOpening, 2)->PairNumber = 3;
  Anchor(b, 2, qzobjMergeField, kQZObjModePaired | kQZObjModeClosing, 3)->PairNumber = 3;
  cursor.PlaceCaret(b, 4);
  // The range holds nothing but the opening half, so here it is really deleted and its partner in
  // b goes with it. The closing stood at index 2, before the caret, which therefore moves from 4
  // to 3.
  EXPECT_TRUE(cursor.DeleteRange(a, 2, a, 3, true, false));
  EXPECT_EQ(a->CharCount, 4);
  EXPECT_EQ(b->CharCount, 4);
  EXPECT_EQ(b->ObjectAt(2), nullptr);
  EXPECT_EQ(Caret(), "efgh@3");
  undo.Undo();
  EXPECT_NE(a->ObjectAt(2), nullptr);
  EXPECT_NE(b->ObjectAt(2), nullptr);
}

TEST_F(DataCursorDeleteTest, EditFieldsStayWholeWhileOnlyEditFieldsMayChange) {
  TParagraph* a = Top(body, u"Alpha");
  Anchor(a, 2, qzobjMergeField, kQZObjModeFormField);
  guard.FieldsOnly = true;
  // The field is at index 2, inside the range 1 to 4, so the call is refused and all six
  // characters stay.
  EXPECT_FALSE(cursor.DeleteRange(a, 1, a, 4, true, false));
  EXPECT_EQ(a->CharCount, 6);
  EXPECT_TRUE(cursor.DeleteRange(a, 3, a, 5, true, false));  // the field itself stays outside
  EXPECT_EQ(a->CharCount, 4);
  // After "ph" went, "Al", the field and "a" are left; forcing the range 0 to 3 removes the field
  // too and leaves one character.
  EXPECT_TRUE(cursor.DeleteRange(a, 0, a, 3, true, true));   // forced
  EXPECT_EQ(a->CharCount, 1);
}

TEST_F(DataCursorDeleteTest, ProtectedObjectsThatKeepTheirStructureDoNotStopADeletion) {
  // Bit 20 lets protected bookmarks pass and bit 21 protected merge fields. The last case pairs a
  // bookmark with the merge field bit, which must not help it.
  const struct {
    const char* name;
    std::uint8_t type;
    std::uint32_t rule;
    bool deleted;
  } cases[] = {
      {"bookmark kept", qzobjBookmark, 1u << 20, true},
      {"merge field kept", qzobjMergeField, 1u << 21, true},
      {"bookmark without the rule", qzobjBookmark, 1u << 21, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    TParagraph* a = Top(body, u"Alpha");
    cursor.SetRTFDataBlock(body);
    Anchor(a, 2, c.type, 0);
    guard.Guarded = a;
    guard.ObjectsOnly = true;
    // Bit 14 stays set in each case, so the protection itself remains in force and only the second
    // bit decides.
    guard.Rules = (1u << 14) | c.rule;
    EXPECT_EQ(cursor.DeleteRange(a, 2, a, 3, true, false), c.deleted);
    EXPECT_EQ(cursor.ProtectionHit, !c.deleted);
  }
}

TEST_F(DataCursorDeleteTest, ClosingHalvesStayUnlessTheEngineLetsThemGoWithTheirPartners) {
  // "a" + opening + "bc" + closing + "de": the range "c", closing, "d".
  const struct {
    const char* name;
    std::uint32_t optionsEx;
    std::string text;
    int objects;
    std::string caret;
  } cases[] = {
      {"kept at the deletion point", 0, "abe", 2, "abe@4"},
      {"freed with the opening half", 1u << 29, "abe", 0, "abe@3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear(true);
    TParagraph* a = Top(body, u"abcde");
    cursor.SetRTFDataBlock(body);
    Anchor(a, 1, qzobjMergeField, kQZObjModePaired | kQZObjModeOpening, 2)->PairNumber = 5;
    Anchor(a, 4, qzobjMergeField, kQZObjModePaired | kQZObjModeClosing, 3)->PairNumber = 5;
    undo.ClearUndo();
    guard.EditOptionsEx = c.optionsEx;
    cursor.PlaceCaret(a, 7);
    EXPECT_TRUE(cursor.DeleteRange(a, 3, a, 6, true, false));
    guard.EditOptionsEx = 0;
    EXPECT_EQ(Text(a), c.text);
    int objects = 0;
    for (int i = 0; i < a->CharCount; ++i) objects += a->ObjectAt(i) != nullptr ? 1 : 0;
    EXPECT_EQ(objects, c.objects);
    EXPECT_EQ(Caret(), c.caret);
    // One step must bring back both halves at their old indexes, also when the opening went
    // although it lay outside the range.
    undo.Undo();
    EXPECT_EQ(Text(a), "abcde");
    EXPECT_NE(a->ObjectAt(1), nullptr);
    EXPECT_NE(a->ObjectAt(4), nullptr);
  }
}

}  // namespace
}  // namespace qz::doc::testing
