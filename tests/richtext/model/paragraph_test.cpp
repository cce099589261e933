// The paragraph node: construction and destruction, navigation over trees with tables, state
// bits, attribute inheritance along the tree, sections and widths, character and content
// queries, and the text operations the tree and the string view rest on.
#include <gtest/gtest.h>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz {
namespace {

using testing::FakeAttachment;
using testing::FakeTextObj;
using testing::TreeBlock;

class ParagraphTest : public testing::ParagraphTreeTest {};

// ---------------------------------------------------------------- life

TEST_F(ParagraphTest, NewParagraphTakesTheNextIdAndStartsChanged) {
  TParagraph* first = New();
  TParagraph* second = New();
  // Consecutive constructions get consecutive numbers; 0 is what a null paragraph answers.
  EXPECT_EQ(first->ID + 1, second->ID);
  EXPECT_EQ(ptDiv, second->ParType);
  // The whole word is compared, so any further bit set at construction would show up here.
  EXPECT_EQ((1u << parstate::Changed) | (1u << parstate::MustWrap), second->State);
  EXPECT_EQ(0, second->CharCount);
  // The position right after the last character reads as the end mark, here position 0 of an empty
  // text. Positions beyond it or below zero read as 0.
  EXPECT_EQ(u'\r', second->CharAt(0));
  EXPECT_EQ(0, second->CharAt(1));
  EXPECT_EQ(0, second->CharAt(-1));
  EXPECT_EQ(&props, second->Props());
  EXPECT_EQ(&body, second->DataBlock());
  EXPECT_EQ(0, TParagraph::GetID(nullptr));
  // These paragraphs were never linked into the block, so the test has to delete them itself.
  delete first;
  delete second;
}

TEST_F(ParagraphTest, DestructionMovesSavedPositionsOnAndClearsTheCursor) {
  // A free chain a -> b: destroying a hands its saved positions to the paragraph after it.
  TParagraph* a = New(u"a");
  TParagraph* b = New(u"bb");
  // The two are linked by hand in both directions, which is enough for the destructor of a to find
  // its successor.
  a->NextSibling = b;
  b->PrevSibling = a;
  cursor.SavedPositions = {{a, 1}, {b, 2}};
  a->IncludeState(parstate::SavedPos);
  cursor.ActivePar = a;
  cursor.SelAnchorPar = a;
  cursor.SelEndPar = a;
  cursor.FoundStart.Par = a;
  delete a;
  // The back link must not point to the destroyed paragraph when b is deleted later.
  b->PrevSibling = nullptr;
  EXPECT_EQ(b, cursor.SavedPositions[0].Par);
  // A position moved on lands at the start of the next paragraph, whatever it was before: {a, 1}
  // becomes {b, 0}. The position already in b stays at 2.
  EXPECT_EQ(0, cursor.SavedPositions[0].Pos);
  EXPECT_EQ(2, cursor.SavedPositions[1].Pos);
  EXPECT_TRUE(b->HasState(parstate::SavedPos));
  EXPECT_EQ(nullptr, cursor.ActivePar);
  EXPECT_EQ(nullptr, cursor.SelAnchorPar);
  EXPECT_EQ(nullptr, cursor.SelEndPar);
  EXPECT_EQ(nullptr, cursor.FoundStart.Par);
  delete b;
  EXPECT_EQ(nullptr, cursor.SavedPositions[0].Par);  // nothing followed b
}

TEST_F(ParagraphTest, DestructionUnderTheRepairLockLeavesTheCursorAlone) {
  TParagraph* a = New(u"a");
  cursor.ActivePar = a;
  cursor.RepairLock = 1;
  delete a;
  EXPECT_EQ(a, cursor.ActivePar);  // the document repairs it itself while the lock is held
  // The pointer is stale by now and was only compared above, so it is cleared before anything can
  // follow it.
  cursor.ActivePar = nullptr;
}

TEST_F(ParagraphTest, DestructionFreesObjectsAttachmentsAndChildren) {
  // The fakes count in these variables. One object belongs to the paragraph and one to its child,
  // so a total of 2 proves that destruction goes down the tree.
  int objectsFreed = 0, invalidated = 0, recordsFreed = 0;
  TParagraph* par = New(u"x");
  par->AppendObject(new FakeTextObj(qzobjBookmark, &objectsFreed), 0);
  par->Attach(new FakeAttachment(1, invalidated, recordsFreed));
  par->Attach(new FakeAttachment(2, invalidated, recordsFreed));
  TParagraph* child = Child(par, u"c");
  child->AppendObject(new FakeTextObj(qzobjImage, &objectsFreed), 0);
  par->InvalidateLines();
  // InvalidateLines reaches each attachment in the chain, here two.
  EXPECT_EQ(2, invalidated);
  delete par;
  EXPECT_EQ(2, objectsFreed);
  EXPECT_EQ(2, recordsFreed);
}

TEST_F(ParagraphTest, AttachmentsGoToTheHeadAndAreFoundByKey) {
  int invalidated = 0, freed = 0;
  TParagraph* par = Top();
  auto* first = new FakeAttachment(TQZParAttachment::kBandParams, invalidated, freed);
  auto* second = new FakeAttachment(7, invalidated, freed);
  par->Attach(first);
  par->Attach(second);
  EXPECT_EQ(second, par->Attached);
  EXPECT_EQ(first, second->Next);
  EXPECT_EQ(par, first->OwnerPar);
  // The key of the first attachment is 101. It is found although the second one now heads the
  // chain; an unknown key gives null.
  EXPECT_EQ(first, par->FindAttachment(101));
  EXPECT_EQ(nullptr, par->FindAttachment(3));
}

// ---------------------------------------------------------------- navigation

TEST_F(ParagraphTest, DocumentOrderRunsThroughTablesRowsCellsAndTheirChildren) {
  TParagraph* a = Top(u"a");
  TParagraph* table = Table(2, 2);
  a->InsertAfter(table);
  // The child goes into the very last cell, so that walking on from it has to climb out of cell,
  // row and table in one step.
  TParagraph* lastCell = table->LastChild()->LastChild();
  Child(lastCell, u"in");
  TParagraph* b = Top(u"b");
  EXPECT_EQ("a|<table>|<tr>|r0c0|r0c1|<tr>|r1c0|r1c1|in|b", Order());

  std::string backwards;
  // Going back gives the exact mirror of the forward order: a container comes after everything
  // inside it.
  for (const TParagraph* par = b; par != nullptr; par = par->PrevPar())
    backwards += Show(par) + (par->PrevPar() != nullptr ? "|" : "");
  EXPECT_EQ("b|in|r1c1|r1c0|<tr>|r0c1|r0c0|<tr>|<table>|a", backwards);

  EXPECT_EQ("in", Show(table->LastDescendant()));
  EXPECT_EQ(b, lastCell->FirstChild->NextPar());  // climbs to the table's next sibling
  EXPECT_EQ(nullptr, b->NextPar());
  // Tables, rows, cells and their children each count as one: nine entries stand before b.
  EXPECT_EQ(9, b->IndexInBlock());
  EXPECT_TRUE(b->IsLastInBlock());
  // The cell ends its row and its table, but its own child and b still follow.
  EXPECT_FALSE(lastCell->IsLastInBlock());
}

TEST_F(ParagraphTest, NextParInDocumentSkipsEmptyBlocks) {
  // The header block stays without a paragraph; both NextParInDocument and WalkParagraphs have to
  // pass over it to reach the footer.
  TreeBlock header(&props, &document), footer(&props, &document);
  document.Blocks = {&body, &header, &footer};
  TParagraph* end = Top(u"end of body");
  TParagraph* foot = new TParagraph(&footer);
  footer.FirstPar = foot;
  EXPECT_EQ(foot, end->NextParInDocument());
  EXPECT_EQ(nullptr, foot->NextParInDocument());

  std::vector<TQZTextStyle*> visited;
  WalkParagraphs(document, [&](TQZTextStyle& par) { visited.push_back(&par); });
  EXPECT_EQ((std::vector<TQZTextStyle*>{end, foot}), visited);
  // The list holds addresses of two blocks local to this test, so it is put back before they go
  // out of scope.
  document.Blocks = {&body};
}

TEST_F(ParagraphTest, SiblingAndChildQueries) {
  TParagraph* parent = Top(u"p");
  TParagraph* c0 = Child(parent, u"0");
  TParagraph* c1 = Child(parent, u"1");
  TParagraph* c2 = Child(parent, u"2");
  TParagraph* grandchild = Child(c1, u"g");
  EXPECT_EQ(c0, c2->FirstSibling());
  EXPECT_EQ(c2, c0->LastSibling());
  EXPECT_EQ(parent, parent->FirstSibling());
  EXPECT_EQ(2, c2->SiblingIndex());
  EXPECT_EQ(c1, parent->ChildAt(1));
  EXPECT_EQ(nullptr, parent->ChildAt(3));
  // An index out of range, on either side, gives null.
  EXPECT_EQ(nullptr, parent->ChildAt(-1));
  EXPECT_EQ(c2, parent->LastChild());
  EXPECT_EQ(3, parent->ChildCount());
  EXPECT_TRUE(grandchild->IsDescendantOf(parent));
  EXPECT_FALSE(parent->IsDescendantOf(grandchild));
  EXPECT_FALSE(grandchild->IsDescendantOf(nullptr));
  // Descent is checked at any depth: the grandchild counts although it is not a direct child. Null
  // is nobody's ancestor or descendant.
  EXPECT_TRUE(parent->ContainsDescendant(grandchild));
  EXPECT_FALSE(c0->ContainsDescendant(grandchild));
  EXPECT_FALSE(parent->ContainsDescendant(nullptr));
  EXPECT_EQ(c2, c1->NextInCell());
  EXPECT_EQ(c0, c1->PrevInCell());
  EXPECT_EQ(nullptr, c0->PrevInCell());  // the parent is no cell
}

TEST_F(ParagraphTest, TableNavigationAndDepth) {
  TParagraph* table = Table(2, 2);
  body.FirstPar = table;
  TParagraph* cell = table->FirstChild->FirstChild;
  TParagraph* inCell = Child(cell, u"x");
  TParagraph* nested = Table(1, 1);
  // The first cell now holds x and, after it, a nested table with a cell of its own, so the
  // answers for inner and outer level differ.
  inCell->InsertAfter(nested);
  TParagraph* nestedCell = nested->FirstChild->FirstChild;

  EXPECT_EQ(cell, inCell->ParentCell());
  // A cell is its own parent cell, so callers can ask without knowing whether they stand on the
  // cell or inside it.
  EXPECT_EQ(cell, cell->ParentCell());
  EXPECT_EQ(nestedCell, nestedCell->ParentCell());
  EXPECT_EQ(table->FirstChild, inCell->ParentRow());
  EXPECT_EQ(nested, nestedCell->ParentTable());
  EXPECT_EQ(2, nestedCell->TableDepth());
  // The depth counts the tables around a paragraph: one for x, two for the nested cell.
  EXPECT_EQ(1, inCell->TableDepth());
  EXPECT_EQ(cell, table->FirstCell());
  // Asked on a cell, FirstCell gives the first cell of the row.
  EXPECT_EQ(cell, cell->NextSibling->FirstCell());
  EXPECT_TRUE(cell->IsFirstInBlock());  // the block starts with a table: its first cell
  EXPECT_FALSE(inCell->IsFirstInBlock());
  // The cell's own text comes first inside the cell and its children follow. The step from cell to
  // first child is therefore undone by PrevInCell, and nothing comes before the cell itself.
  EXPECT_EQ(inCell, cell->NextInCell());
  EXPECT_EQ(nullptr, cell->PrevInCell());
  EXPECT_EQ(cell, inCell->PrevInCell());

  TParagraph* loose = Top(u"loose");
  loose->IncludeState(parstate::Cell);  // a cell bit without a table above it
  EXPECT_EQ(nullptr, loose->ParentCell());

  TParagraph* group = Top();
  group->SetParType(ptGroup);
  TParagraph* band = Child(group);
  EXPECT_EQ(group, band->ParentGroup());
  EXPECT_EQ(nullptr, loose->ParentGroup());
}

// ---------------------------------------------------------------- state

TEST_F(ParagraphTest, StateBitsDeepAndHere) {
  TParagraph* parent = Top();
  TParagraph* child = Child(parent);
  Child(child);
  // Numbers outside the range of state bits are refused with false.
  EXPECT_FALSE(parent->IncludeStateDeep(40));
  EXPECT_FALSE(parent->ExcludeStateDeep(-1));
  // The result tells whether any paragraph in the subtree changed: true on the first call, false
  // when all of them already had the bit.
  EXPECT_TRUE(parent->IncludeStateDeep(parstate::Selected));
  EXPECT_TRUE(child->FirstChild->HasState(parstate::Selected));
  EXPECT_FALSE(parent->IncludeStateDeep(parstate::Selected));
  child->FirstChild->ExcludeState(parstate::Selected);
  EXPECT_TRUE(parent->IncludeStateDeep(parstate::Selected));  // one of them had it clear
  EXPECT_TRUE(parent->ExcludeStateDeep(parstate::Selected));
  EXPECT_FALSE(parent->ExcludeStateDeep(parstate::Selected));

  // HasStateHere looks at the paragraph and its direct children.
  EXPECT_FALSE(parent->HasStateHere(parstate::Hidden));
  child->IncludeState(parstate::Hidden);
  EXPECT_TRUE(parent->HasStateHere(parstate::Hidden));
  child->ExcludeState(parstate::Hidden);
  child->FirstChild->IncludeState(parstate::Hidden);
  EXPECT_FALSE(parent->HasStateHere(parstate::Hidden));  // grandchildren do not count
  EXPECT_FALSE(parent->HasState(39));
  // Bit 39 does not fit into 32 bits, so this fails if the state word or a mask is narrowed.
  parent->IncludeState(39);
  EXPECT_TRUE(parent->HasState(39));
}

TEST_F(ParagraphTest, SetParTypeMarksChangedOnlyWhenTheKindChanges) {
  TParagraph* par = Top();
  // A new paragraph starts with Changed set, so the word is zeroed to see whether SetParType sets
  // it.
  par->State = 0;
  par->SetParType(ptDiv);
  EXPECT_FALSE(par->HasState(parstate::Changed));
  par->SetParType(ptLi);
  EXPECT_EQ(ptLi, par->ParType);
  EXPECT_TRUE(par->HasState(parstate::Changed));
}

TEST_F(ParagraphTest, PageBreaksInsideTablesLiveOnTheRow) {
  TParagraph* table = Table(1, 2);
  body.FirstPar = table;
  TParagraph* row = table->FirstChild;
  TParagraph* inCell = Child(row->LastChild(), u"x");
  // The call climbs from the paragraph in the cell to its row and sets the bit there, so every
  // cell of the row reports the break.
  inCell->SetPageBreak(true);
  EXPECT_TRUE(row->HasState(parstate::PageBreak));
  EXPECT_FALSE(inCell->HasState(parstate::PageBreak));
  EXPECT_TRUE(row->FirstChild->HasPageBreak());
  // Clearing through another cell of the same row removes the one shared bit, and the paragraph
  // that set it no longer reports a break.
  row->FirstChild->SetPageBreak(false);
  EXPECT_FALSE(inCell->HasPageBreak());
  TParagraph* plain = Top(u"p");
  plain->SetPageBreak(true);
  EXPECT_TRUE(plain->HasState(parstate::PageBreak));
}

// ---------------------------------------------------------------- attributes along the tree

TEST_F(ParagraphTest, InheritanceAlongTheTreeFollowsTheKinds) {
  TParagraph* container = Top();
  TParagraph* table = Table(1, 1);
  container->AddChild(table);
  TParagraph* row = table->FirstChild;
  TParagraph* cell = row->FirstChild;
  TParagraph* inCell = Child(cell, u"x");
  TParagraph* outer = Top(u"outer");
  TParagraph* inner = Child(outer, u"inner");
  // Both branches get the same five attributes, so differences in the table below come from the
  // kinds on the way up and not from the values.
  for (TParagraph* par : {container, outer}) {
    par->SetAttr(attr::IndentLeft, 100);
    par->SetAttr(attr::SpaceBetween, 5);
    par->SetAttr(attr::Alignment, 2);
    par->SetAttr(attr::VertAlignment, 1);
    par->SetAttr(attr::ParKeep, 1);
  }
  // Only the cell has a right indent, which shows that a cell passes its own indents down although
  // it blocks those from outside.
  cell->SetAttr(attr::IndentRight, 30);

  // Each id is chosen for its rule: alignment stays with its owner, vertical alignment stops at
  // the table, indents and spacing stop at the cell, and ParKeep passes through all of them.
  const struct {
    TParagraph* par;
    int id;
    std::int32_t expected;  // -1: not found
  } cases[] = {
      {inner, attr::IndentLeft, 100},     // plain children inherit
      {inner, attr::Alignment, -1},       // alignment never comes from the parent
      {inner, attr::VertAlignment, 1},
      {table, attr::IndentLeft, 100},
      {table, attr::VertAlignment, -1},   // tables take no alignments from above
      {row, attr::VertAlignment, -1},     // ... nor what lies above them
      {row, attr::ParKeep, 1},
      {cell, attr::IndentLeft, -1},       // indents and spacing of a cell are its own
      {cell, attr::SpaceBetween, -1},
      {cell, attr::VertAlignment, -1},
      {cell, attr::ParKeep, 1},           // other ids come through the row
      {inCell, attr::IndentRight, 30},    // paragraphs in a cell inherit from the cell
      {inCell, attr::IndentLeft, -1},     // ... which passes on no indents from outside
      {inCell, attr::ParKeep, 1},
  };
  for (const auto& c : cases) {
    std::int32_t value = -1;
    const bool found = c.par->GetAttrInherited(c.id, value);
    EXPECT_EQ(c.expected >= 0, found) << Show(c.par) << " id " << c.id;
    if (found) {
      EXPECT_EQ(c.expected, value) << Show(c.par) << " id " << c.id;
    }
  }
}

TEST_F(ParagraphTest, CellsAskNothingOfTheirRowsWhenTheDocumentSaysSo) {
  TParagraph* table = Table(1, 1);
  body.FirstPar = table;
  TParagraph* cell = table->FirstChild->FirstChild;
  table->FirstChild->SetAttr(attr::ParKeep, 1);
  std::int32_t value = 0;
  EXPECT_TRUE(cell->GetAttrInherited(attr::ParKeep, value));
  // The option cuts the path from cell to row, so an attribute found a line earlier is no longer
  // found.
  document.FormatOptionsEx |= qzDontInheritCellAttr;
  EXPECT_FALSE(cell->GetAttrInherited(attr::ParKeep, value));
  document.FormatOptionsEx = 0;
}

TEST_F(ParagraphTest, GroupsAreNotAskedAndShadingTypeStaysWithOwnShading) {
  TParagraph* group = Top();
  // A group is a parent in the tree only; its attributes do not reach the bands below it.
  group->SetParType(ptGroup);
  group->SetAttr(attr::SpaceAfter, 3);
  TParagraph* band = Child(group);
  std::int32_t value = 0;
  EXPECT_FALSE(band->GetAttrInherited(attr::SpaceAfter, value));

  TParagraph* outer = Top();
  outer->SetAttr(attr::ShadingType, 4);
  TParagraph* inner = Child(outer);
  EXPECT_TRUE(inner->GetAttrInherited(attr::ShadingType, value));
  EXPECT_EQ(4, value);
  // Once the inner paragraph has a shading colour of its own, the outer shading type no longer
  // applies to it, even though the inner one sets no type.
  inner->SetAttr(attr::BGColor, 1);
  EXPECT_FALSE(inner->GetAttrInherited(attr::ShadingType, value));
}

TEST_F(ParagraphTest, ASelfParentLosesTheLinkAndReportsNotFound) {
  TParagraph* par = Top();
  // Climbing from a paragraph that is its own parent would never end. The look-up notices this,
  // cuts the link and answers as for a paragraph at the top.
  par->Parent = par;
  std::int32_t value = 0;
  EXPECT_FALSE(par->GetAttrInherited(attr::SpaceAfter, value));
  EXPECT_EQ(nullptr, par->Parent);
}

TEST_F(ParagraphTest, TheBlockDefaultStyleAnswersLastForParagraphsWithoutAStyle) {
  TQZRTFStyleElement* normal = props.Styles().AddStyle("Normal", kQZAllUsers);
  normal->TextStyle().SetAttr(attr::SpaceBefore, 120);
  TQZRTFStyleElement* other = props.Styles().AddStyle("Other", kQZAllUsers);
  // The default style is asked only where no style is set. The second paragraph has a style
  // without this attribute, and still the 120 of the default does not show through.
  body.DefaultParStyleId = normal->ID();
  TParagraph* plain = Top();
  TParagraph* styled = Top();
  styled->SetStyleID(other->ID());
  std::int32_t value = 0;
  EXPECT_TRUE(plain->GetAttrInherited(attr::SpaceBefore, value));
  EXPECT_EQ(120, value);
  EXPECT_FALSE(styled->GetAttrInherited(attr::SpaceBefore, value));
  body.DefaultParStyleId = 0;
}

TEST_F(ParagraphTest, OredValuesKeepAndZeroesThatOverrideTheParent) {
  TParagraph* outer = Top();
  // The bits gathered on the way up are combined: 0x10 | 0x01 = 0x11. An ordinary look-up would
  // stop at the inner 0x01.
  outer->SetAttr(attr::BorderFlags, 0x10);
  TParagraph* inner = Child(outer);
  inner->SetAttr(attr::BorderFlags, 0x01);
  std::int32_t value = 0;
  EXPECT_TRUE(inner->GetAttrOred(attr::BorderFlags, value));
  EXPECT_EQ(0x11, value);
  // With the attribute set nowhere on the path the answer is false, not a found zero.
  EXPECT_FALSE(inner->GetAttrOred(attr::ParFlags, value));

  inner->SetAttr(attr::SpaceAfter, 7);
  inner->SetAttrOrDel(attr::SpaceAfter, 0);
  EXPECT_FALSE(inner->HasAttr(attr::SpaceAfter));  // the parent has none: deleted
  outer->SetAttr(attr::SpaceAfter, 9);
  // Now there is a 9 above. Deleting the inner value would let it show through, so the zero has to
  // be stored.
  inner->SetAttrOrDel(attr::SpaceAfter, 0);
  EXPECT_TRUE(inner->HasAttr(attr::SpaceAfter));   // stored, so that it hides the parent's
  // The default of -1 proves that the 0 was really found.
  EXPECT_EQ(0, inner->GetAttrInheritedDef(attr::SpaceAfter, -1));
  // A value other than zero is simply stored.
  inner->SetAttrOrDel(attr::SpaceAfter, 5);
  EXPECT_EQ(5, inner->GetAttrDef(attr::SpaceAfter, 0));
}

TEST_F(ParagraphTest, TablesAndRowsKeepWithNextAsTheirFirstChildDoes) {
  TParagraph* table = Table(2, 1);
  body.FirstPar = table;
  EXPECT_FALSE(table->GetKeep(true));
  // The attribute is set on the first row alone, and the table answers through it. GetKeep(false)
  // asks for the other attribute, which nobody has.
  table->FirstChild->SetAttr(attr::ParKeepN, 1);
  EXPECT_TRUE(table->GetKeep(true));
  EXPECT_FALSE(table->GetKeep(false));
}

TEST_F(ParagraphTest, ShadingColoursComeFromTheNearestParagraphWithShading) {
  TParagraph* outer = Top();
  outer->SetAttr(attr::BGColor, 5);
  TParagraph* inner = Child(outer);
  // Starting values of -1 show that both outputs are written, also when a colour is not set or the
  // call returns false.
  std::int32_t fg = -1, bg = -1;
  EXPECT_TRUE(inner->GetShadingColors(fg, bg));
  EXPECT_EQ(5, bg);
  // The shading paragraph has only a background, so the foreground is reported as 0.
  EXPECT_EQ(0, fg);
  inner->SetAttr(attr::FGColor, 3);
  EXPECT_TRUE(inner->GetShadingColors(fg, bg));
  EXPECT_EQ(3, fg);
  // The two colours are taken from one paragraph as a pair: the inner foreground hides the outer
  // background 5 as well.
  EXPECT_EQ(0, bg);

  TParagraph* group = Top();
  group->SetParType(ptGroup);
  group->SetAttr(attr::BGColor, 2);
  TParagraph* band = Child(group);
  // A group's colour is not passed on to its band, so nothing is found and both outputs are
  // zeroed.
  EXPECT_FALSE(band->GetShadingColors(fg, bg));
  EXPECT_EQ(0, fg);
  EXPECT_EQ(0, bg);
}

TEST_F(ParagraphTest, ProtectionOfTablesLooksIntoRowsAndCells) {
  TParagraph* table = Table(2, 2);
  body.FirstPar = table;
  EXPECT_FALSE(table->IsProtectedDeep());
  // Only the last cell of the last row is protected. That is enough for the table and for that
  // row, while the first row stays unprotected.
  table->LastChild()->LastChild()->SetAttr(attr::ParProtected, 1);
  EXPECT_TRUE(table->IsProtectedDeep());
  EXPECT_TRUE(table->LastChild()->IsProtectedDeep());
  EXPECT_FALSE(table->FirstChild->IsProtectedDeep());
}

TEST_F(ParagraphTest, CellAttributesComeFromTheCellThenTheStyle) {
  TParagraph* table = Table(1, 1);
  body.FirstPar = table;
  TParagraph* cell = table->FirstChild->FirstChild;
  TParagraph* inCell = Child(cell, u"x");
  cell->SetAttr(attr::COLWIDTH, 2000);
  std::int32_t value = 0;
  // The question is put to a paragraph in the cell; the answer comes from the cell around it.
  EXPECT_TRUE(inCell->GetCellAttr(attr::COLWIDTH, value));
  EXPECT_EQ(2000, value);
  TQZRTFStyleElement* style = props.Styles().AddStyle("Wide", kQZAllUsers);
  style->TextStyle().SetAttr(attr::CELLFlags, 4);
  // The cell has no such attribute and the paragraph no style yet. Once the style is set below, it
  // supplies the 4.
  EXPECT_FALSE(inCell->GetCellAttr(attr::CELLFlags, value));
  inCell->SetStyleID(style->ID());
  EXPECT_TRUE(inCell->GetCellAttr(attr::CELLFlags, value));
  EXPECT_EQ(4, value);
}

TEST_F(ParagraphTest, ParIdAndClearAttrs) {
  TParagraph* par = Top();
  EXPECT_EQ(0, par->GetParID());
  par->SetParID(42);
  EXPECT_EQ(42, par->GetParID());

  // The word joins flag bits in 0x12000000 with the attribute index 5. ClearAttrs resets the index
  // to 0 and keeps the flags.
  par->SetTextWithAttr(u"ab", 0x12000005);
  par->EndMarkAttr = 5;
  par->SetAttr(attr::CharColor, 3);
  par->SetAttr(attr::IndentLeft, 10);
  par->State = 0;
  // With false only the character attributes go, so CharColor is removed and the indent stays.
  par->ClearAttrs(false);
  EXPECT_EQ(0x12000000u, par->CharAttr[0]);
  EXPECT_EQ(0x12000000u, par->CharAttr[1]);
  EXPECT_EQ(0u, par->EndMarkAttr);
  EXPECT_FALSE(par->HasAttr(attr::CharColor));
  EXPECT_TRUE(par->HasAttr(attr::IndentLeft));
  EXPECT_TRUE(par->HasState(parstate::Changed));

  body.Reformats = 0;
  par->State = 0;
  // Changed() does two things: it sets the bit and asks the block for one reformat.
  par->Changed();
  EXPECT_TRUE(par->HasState(parstate::Changed));
  EXPECT_EQ(1, body.Reformats);
}

TEST_F(ParagraphTest, ElementStylesOfParagraphsInCellsAreLookedUpForTd) {
  // Both names end in the same class, and only the prefix differs. SetElementStyle gets the bare
  // class and picks the prefix by whether the paragraph lies in a cell.
  TQZRTFStyleElement* tdStyle = props.Styles().AddStyle("td.quote", kQZAllUsers);
  TQZRTFStyleElement* pStyle = props.Styles().AddStyle("p.quote", kQZAllUsers);
  TParagraph* table = Table(1, 1);
  body.FirstPar = table;
  TParagraph* inCell = Child(table->FirstChild->FirstChild, u"x");
  TParagraph* outside = Top(u"y");
  inCell->SetElementStyle("quote");
  outside->SetElementStyle("quote");
  EXPECT_EQ(tdStyle->ID(), inCell->GetStyleID());
  EXPECT_EQ(pStyle->ID(), outside->GetStyleID());
}

// ---------------------------------------------------------------- sections and widths

TEST_F(ParagraphTest, AvailableWidthFromTheCellThenTheSectionThenThePageHeader) {
  TTextHeader header;
  document.Header = &header;
  TParagraph* first = Top(u"first");
  // With neither cell nor section, the page header decides: 12240 less two margins of 1880 leaves
  // 8480.
  EXPECT_EQ(12240 - 2 * 1880, first->GetAvailWidth());

  TParagraph* table = Table(1, 1);
  first->InsertAfter(table);
  TParagraph* cell = table->FirstChild->FirstChild;
  TParagraph* inCell = Child(cell, u"x");
  // The call comes from inside a cell, but a section cannot start in the middle of a row, so the
  // row carries the bit and the section number.
  TQZRTFSectionProps* section = inCell->NewSectionHere();
  ASSERT_NE(nullptr, section);
  EXPECT_TRUE(table->FirstChild->HasState(parstate::NewSection));  // climbing stops at the row
  EXPECT_EQ(1, table->FirstChild->SectionID);
  EXPECT_EQ(section, inCell->GetSectionHeader());
  EXPECT_EQ(nullptr, first->GetSectionHeader());
  // The section is marked as the one that supplies the margins; the page width of 12240 still
  // comes from the header, which leaves 10000.
  section->SetSelect(qzsgMargins);
  section->SetLeftMargin(1000);
  section->SetRightMargin(1240);
  EXPECT_EQ(12240 - 1000 - 1240, inCell->GetAvailWidth());
  EXPECT_EQ(12240 - 2 * 1880, first->GetAvailWidth());  // before the section starts

  props.XResolution = 96;
  // 96 pixels at 96 per inch are one inch, 1440 twips. A measured cell width wins over the
  // section.
  cell->Width = 96;  // one inch
  EXPECT_EQ(1440, cell->CellWidthTW());
  EXPECT_EQ(1440, inCell->GetAvailWidth());

  // An unmeasured cell has no width to offer, so the section's 10000 applies again.
  cell->Width = 0;
  EXPECT_EQ(12240 - 1000 - 1240, inCell->GetAvailWidth());
  // The header is a local variable, so the document must not keep its address beyond this test.
  document.Header = nullptr;
}

TEST_F(ParagraphTest, NoResolutionGivesNoCellWidth) {
  TParagraph* par = Top();
  par->Width = 500;
  // The resolution is the divisor in the conversion; at zero the width is given as 0 instead.
  props.XResolution = 0;
  EXPECT_EQ(0, par->CellWidthTW());
}

// ---------------------------------------------------------------- characters

TEST_F(ParagraphTest, CharacterClassesAtPositions) {
  // Positions run from 0 to 30, so 31 is the end mark and counts as a blank, as does -1. The
  // apostrophe at 3 stays inside its word because the t after it ends the word; the one at 7 is
  // followed by more letters and separates. The full stops at 27 and 30 differ because only the
  // first has a blank behind it.
  TParagraph* par = Top(u"don't o'toole (a) 3.5, -2 x. y.");
  const struct {
    int pos;
    bool blank, wordBreak, delimiter, punctuation, number;
  } cases[] = {
      {-1, true, true, true, false, false},
      {0, false, false, false, false, false},  // d
      {3, false, false, false, false, false},  // the apostrophe of don't
      {5, true, true, true, false, false},     // blank
      {7, false, false, true, false, false},   // the apostrophe of o'toole
      {14, false, true, true, true, false},    // (
      {18, false, false, false, false, true},  // 3
      {19, false, false, true, true, true},    // full stop between digits
      {21, false, false, true, true, false},   // comma before a blank
      {23, false, false, true, false, true},   // minus before a digit
      {27, false, true, true, true, false},    // full stop before a blank
      {30, false, false, true, true, false},   // full stop at the last position
      {31, true, true, true, false, false},    // the end mark
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.blank, par->IsBlankAt(c.pos)) << c.pos;
    EXPECT_EQ(c.wordBreak, par->IsWordBreakAt(c.pos)) << c.pos;
    EXPECT_EQ(c.delimiter, par->IsWordDelimiterAt(c.pos)) << c.pos;
    EXPECT_EQ(c.punctuation, par->IsPunctuationAt(c.pos)) << c.pos;
    EXPECT_EQ(c.number, par->IsNumberCharAt(c.pos)) << c.pos;
  }
  TParagraph* leading = Top(u"(x");
  // An opening bracket at the very start is not taken as punctuation, unlike the one at 14 above.
  EXPECT_FALSE(leading->IsPunctuationAt(0));
  TParagraph* endT = Top(u"it't");
  EXPECT_FALSE(endT->IsWordDelimiterAt(2));  // the t is the last character
  // The no-break space, the tab and the line feed stand at 1, 3 and 5; all three are blanks.
  TParagraph* nbsp = Top(u"a\u00A0b\tc\nd");
  EXPECT_TRUE(nbsp->IsBlankAt(1));
  EXPECT_TRUE(nbsp->IsBlankAt(3));
  EXPECT_TRUE(nbsp->IsBlankAt(5));
}

TEST_F(ParagraphTest, TheDelimiterTableAndAReplacementClassifier) {
  // The table samples both sides of several borders, such as 127 to 129 and 8260 and 8261.
  // Accented and Chinese letters are not delimiters.
  const struct {
    char16_t ch;
    bool delimiter;
  } cases[] = {
      {u'a', false}, {u'Z', false},  {u'0', false},  {u'9', false},      {u'@', true},
      {u' ', true},  {u'[', true},   {u'_', true},   {u'~', true},       {u'^', false},
      {u'`', false}, {u'|', false},  {127, false},   {128, true},        {129, false},
      {146, true},   {149, false},   {160, true},    {171, true},        {187, true},
      {0xE9, false}, {733, true},    {8211, true},   {8260, true},       {8261, false},
      {0x4E00, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.delimiter, QZIsWordDelimiter(c.ch, 0)) << int(c.ch);

  // The replacement receives the usual answer as its last argument and can pass it on, so only the
  // hyphen changes here.
  SetWordDelimiterTest([](char16_t ch, int, bool def) { return ch == u'-' ? false : def; });
  TParagraph* par = Top(u"a-b");
  EXPECT_FALSE(par->IsWordDelimiterAt(1));
  // Null takes the replacement out, and the hyphen separates words again.
  SetWordDelimiterTest(nullptr);
  EXPECT_TRUE(par->IsWordDelimiterAt(1));
}

TEST_F(ParagraphTest, CaseAndLetterQueries) {
  // The pairs at 0 to 5 cover ASCII, Latin-1 and, with U+0161 and U+0160, letters beyond it.
  // Position 6 is no letter, and 7 is already past the text.
  TParagraph* par = Top(u"aB\u00E9\u00C9\u0161\u0160!");
  EXPECT_TRUE(par->IsLowerCaseAt(0));
  EXPECT_FALSE(par->IsLowerCaseAt(1));
  EXPECT_TRUE(par->IsLowerCaseAt(2));
  EXPECT_FALSE(par->IsLowerCaseAt(3));
  EXPECT_TRUE(par->IsLowerCaseAt(4));
  EXPECT_FALSE(par->IsLowerCaseAt(5));
  EXPECT_TRUE(par->IsLowerCaseAt(6));  // no letter: its own lower case
  EXPECT_FALSE(par->IsLowerCaseAt(7));
  EXPECT_FALSE(par->IsNoLetterAt(0));
  EXPECT_TRUE(par->IsNoLetterAt(6));
  EXPECT_TRUE(par->IsNoLetterAt(99));
}

std::uint32_t Styled(TQZRTFProps& props, std::uint16_t onBits) {
  TQZAttrRecord record;
  // The mask names the style bits the record decides, and ON gives their state. Storing the same
  // bits in both switches exactly these on; the returned index is what goes into a character word.
  record.Set(attr::CharStyleMask, onBits);
  record.Set(attr::CharStyleON, onBits);
  return props.AttrCache().AddCharAttr(record);
}

TEST_F(ParagraphTest, CharacterStylesComeFromTheAttributeCache) {
  const std::uint32_t bold = Styled(props, 1 << afsBold);
  TParagraph* par = Top(u"ab");
  par->CharAttr[0] = bold | 0x02000000;  // flag bits do not disturb the look-up
  // The look-up masks out 0x02000000 first; with that bit left in, the index would name another
  // entry.
  EXPECT_TRUE(par->CharHasStyle(0, 1 << afsBold));
  EXPECT_FALSE(par->CharHasStyle(0, 1 << afsItalic));
  EXPECT_FALSE(par->CharHasStyle(1, 1 << afsBold));
  // Asking for no style at all is answered with true, even past the end of the text.
  EXPECT_TRUE(par->CharHasStyle(5, 0));
  TParagraph* loose = new TParagraph(&props, nullptr);
  EXPECT_TRUE(loose->CharHasStyle(0, 1));  // without a block
  delete loose;
}

TEST_F(ParagraphTest, HiddenParagraphs) {
  const std::uint32_t hidden = Styled(props, 1 << afsHidden);
  TParagraph* par = Top();
  EXPECT_FALSE(par->IsHiddenPar());
  par->IncludeState(parstate::Hidden);
  EXPECT_TRUE(par->IsHiddenPar());
  par->ExcludeState(parstate::Hidden);
  // Bit 9 of the paragraph flags hides the paragraph just as the state bit does. It is reset
  // afterwards so that the next steps test the end mark alone.
  par->SetFlags(1u << 9);
  EXPECT_TRUE(par->IsHiddenPar());
  par->SetFlags(0);

  par->EndMarkAttr = hidden;
  EXPECT_FALSE(par->IsHiddenPar());  // only under the document option
  document.FormatOptionsEx2 = qzfHideParagraphWithHiddenText;
  // The paragraph is empty, so its hidden end mark is all there is to judge.
  EXPECT_TRUE(par->IsHiddenPar());

  par->SetTextWithAttr(u"\x01x", hidden);
  // Paragraphs with text are judged by their measurements, which must be present and current. Each
  // of the next steps removes one obstacle: first the Changed bit, then the missing widths.
  EXPECT_FALSE(par->IsHiddenPar());  // changed: measurements are stale
  par->ExcludeState(parstate::Changed);
  EXPECT_FALSE(par->IsHiddenPar());  // no measurements at all
  // Three entries serve two characters and the end mark; with all widths at zero nothing shows.
  par->CharMetrics.assign(3, TQZCharMetric{});
  EXPECT_TRUE(par->IsHiddenPar());
  // A single character of width 2 is enough to make the paragraph count as visible.
  par->CharMetrics[1].Width = 2;
  EXPECT_FALSE(par->IsHiddenPar());
  par->CharMetrics[1].Width = 1;
  par->CharAttr[0] = 0;  // an object character without the hidden style
  EXPECT_FALSE(par->IsHiddenPar());
  document.FormatOptionsEx2 = 0;
}

// ---------------------------------------------------------------- contents and objects

constexpr TQZObjTypeSet Types(std::initializer_list<int> types) {
  TQZObjTypeSet set = 0;
  // Type n becomes bit n, the form in which the queries below take their sets of object types. The
  // cast brings the result of the | back to the set's own type.
  for (int type : types) set = static_cast<TQZObjTypeSet>(set | (1u << type));
  return set;
}

TEST_F(ParagraphTest, EmptinessAndVisibleContent) {
  TParagraph* table = Table(1, 1);
  body.FirstPar = table;
  TParagraph* row = table->FirstChild;
  // Tables and rows are never empty paragraphs, whatever they contain.
  EXPECT_FALSE(row->IsEmptyPar(0, true, false));
  EXPECT_FALSE(table->IsEmptyPar(0, true, false));
  EXPECT_FALSE(row->IsEmpty());

  TParagraph* blank = Top(u" \t ");
  // The second argument lets blanks and tabs pass as empty; without it any character counts as
  // content.
  EXPECT_TRUE(blank->IsEmptyPar(0, true, false));
  EXPECT_FALSE(blank->IsEmptyPar(0, false, false));
  EXPECT_FALSE(blank->HasVisibleContent(0, false));
  TParagraph* none = Top();
  EXPECT_TRUE(none->IsEmptyPar(0, false, false));
  EXPECT_TRUE(none->IsEmpty());

  TParagraph* mark = Top();
  auto* bookmark = new FakeTextObj(qzobjBookmark);
  mark->AppendObject(bookmark, 0);
  // The set lists the object types to overlook. A bookmark is overlooked if its type is in the
  // set, and counts as content if the set names only images.
  EXPECT_TRUE(mark->IsEmptyPar(Types({qzobjBookmark}), false, false));
  EXPECT_FALSE(mark->IsEmptyPar(Types({qzobjImage}), false, false));
  EXPECT_FALSE(mark->IsEmptyPar(Types({qzobjBookmark}), false, true));  // not a closing object
  bookmark->Mode |= kQZObjModeClosing;
  // With the last argument true only closing objects are overlooked, which the bookmark becomes
  // through the mode bit set above.
  EXPECT_TRUE(mark->IsEmptyPar(Types({qzobjBookmark}), false, true));
  EXPECT_FALSE(mark->HasVisibleContent(Types({qzobjBookmark}), false));
  EXPECT_TRUE(mark->HasVisibleContent(Types({qzobjImage}), false));
  mark->InsertText(1, u" ", 0);
  // Now a blank follows the bookmark, so both the type set and the blank option are needed for the
  // paragraph to pass as empty.
  EXPECT_TRUE(mark->IsEmptyPar(Types({qzobjBookmark}), true, false));
  EXPECT_FALSE(mark->IsEmptyPar(Types({qzobjBookmark}), false, false));

  TParagraph* parent = Top();
  Child(parent);
  // Children count as visible content unless the second argument excludes them.
  EXPECT_TRUE(parent->HasVisibleContent(0, false));
  EXPECT_FALSE(parent->HasVisibleContent(0, true));
  EXPECT_TRUE(parent->IsEmptyPar(0, false, false));  // a plain paragraph: children do not count
}

TEST_F(ParagraphTest, ObjectLookUps) {
  TParagraph* par = Top(u"ab");
  EXPECT_FALSE(par->HasObjects(true, 0));
  auto* image = new FakeTextObj(qzobjImage);
  auto* link = new FakeTextObj(qzobjHyperlink);
  // The result is the position behind the inserted object: inserted at 1, so 2.
  EXPECT_EQ(2, par->InsertObject(1, image, 1, 0));
  par->InsertObject(99, link, 2, 0);  // beyond the end: appended
  EXPECT_EQ(u"a\x01" u"b\x02", par->GetSubText(0, 4));
  EXPECT_EQ(par, image->OwnerPar);
  EXPECT_TRUE(par->HasObjects(true, 0));
  EXPECT_TRUE(par->HasObjects(false, Types({qzobjHyperlink})));
  EXPECT_FALSE(par->HasObjects(false, Types({qzobjBookmark})));
  EXPECT_EQ(image, par->ObjectAt(1));
  EXPECT_EQ(link, par->ObjectAt(3));
  EXPECT_EQ(nullptr, par->ObjectAt(0));
  EXPECT_TRUE(par->HasObjectAt(3));
  EXPECT_FALSE(par->HasObjectAt(4));
  EXPECT_FALSE(par->HasObjectAt(-1));
  // Object numbers start at 1, and 0 means that a character has no object. That is why
  // ObjectByIndex(0) gives null and the link, second to be attached, has number 2.
  EXPECT_EQ(2, par->GetObjIndex(3));
  EXPECT_EQ(0, par->GetObjIndex(1000));
  EXPECT_EQ(image, par->ObjectByIndex(1));
  EXPECT_EQ(nullptr, par->ObjectByIndex(3));
  EXPECT_EQ(nullptr, par->ObjectByIndex(0));
  EXPECT_EQ(3, par->ObjectPos(link));
  EXPECT_EQ(-1, par->ObjectPos(nullptr));

  // A freed slot is taken again; an object of another paragraph is not taken.
  par->TextObjects[0] = nullptr;
  // The character has to drop its number together with the slot, or it would name whatever object
  // takes the slot next.
  par->CharObj[1] = 0;
  delete image;
  auto* again = new FakeTextObj(qzobjImage);
  EXPECT_EQ(1, par->AttachTextObject(again));
  // Attaching an object that is already here gives its existing number and takes no second slot.
  EXPECT_EQ(1, par->AttachTextObject(again));
  TParagraph* other = Top();
  // 0 is the refusal, since no object can have that number.
  EXPECT_EQ(0, other->AttachTextObject(again));
}

TEST_F(ParagraphTest, ObjectNumbersStopAtSixteenBits) {
  TParagraph* par = Top();
  // 65535 slots use up every number of sixteen bits except 0, so the next object would need 65536.
  // The slots are filled directly, which is why the owners are set by hand below.
  for (int i = 0; i < 0xFFFF; ++i) par->TextObjects.push_back(new FakeTextObj(qzobjCustom));
  for (TQZTextObj* object : par->TextObjects) object->OwnerPar = par;
  auto* one = new FakeTextObj(qzobjImage);
  EXPECT_THROW(par->AttachTextObject(one), EQZParagraphError);
  // The refused object was not taken over, so it still belongs to the test, which deletes it.
  EXPECT_EQ(nullptr, one->OwnerPar);
  delete one;
}

// ---------------------------------------------------------------- the text the tree rests on

TEST_F(ParagraphTest, InsertingTextMovesWordsObjectsAndSavedPositions) {
  TParagraph* par = Top();
  par->SetTextWithAttr(u"abcd", 0x0E000001);  // spelling marks set on every character
  par->AppendObject(new FakeTextObj(qzobjImage), 2);
  cursor.SavedPositions = {{par, 2}, {par, 1}};
  par->IncludeState(parstate::SavedPos);
  // The result is the position behind the new text: 2 + 2 = 4.
  EXPECT_EQ(4, par->InsertText(2, u"XY", 7));
  EXPECT_EQ(u"abXYcd\x01", par->GetSubText(0, 10));
  // The new characters carry the word 7. The character just before them and those after them lose
  // the 0x0E000000 bits, as their spelling has to be checked again; a keeps its bits, and the
  // object's word 2 has none.
  EXPECT_EQ((std::vector<std::uint32_t>{0x0E000001, 0x00000001, 7, 7, 0x00000001, 0x00000001, 2}),
            std::vector<std::uint32_t>(par->CharAttr.begin(), par->CharAttr.begin() + 7));
  // The object number moves with its character from position 4 to 6, and the old place is cleared.
  EXPECT_EQ(1, par->GetObjIndex(6));
  EXPECT_EQ(0, par->GetObjIndex(4));
  // A position exactly at the insertion point moves behind the new text, from 2 to 4; one before
  // it stays.
  EXPECT_EQ(4, cursor.SavedPositions[0].Pos);
  EXPECT_EQ(1, cursor.SavedPositions[1].Pos);
  // A negative position is taken as 0, and an empty text adds nothing.
  EXPECT_EQ(0, par->InsertText(-5, u"", 0));

  TParagraph* empty = Top();
  cursor.SavedPositions = {{empty, 0}};
  empty->IncludeState(parstate::SavedPos);
  empty->InsertText(0, u"hello", 0);
  EXPECT_EQ(5, cursor.SavedPositions[0].Pos);
  cursor.SavedPositions.clear();
  empty->InsertText(0, u"!", 0);
  EXPECT_FALSE(empty->HasState(parstate::SavedPos));  // nothing names it any more
}

TEST_F(ParagraphTest, InsertingKeepsMeasurementsWhenTheyFit) {
  TParagraph* par = Top(u"abc");
  // The array is as large as the text's capacity, so it can take one more character without being
  // dropped.
  par->CharMetrics.assign(static_cast<std::size_t>(par->Capacity()), TQZCharMetric{10, 7, 2, 7});
  par->InsertText(1, u"Z", 0);
  ASSERT_GE(par->CharMetrics.size(), 4u);
  EXPECT_EQ(7, par->CharMetrics[0].Width);
  // The new character has no width yet, and the 7 of b has moved from index 1 to 2. Old
  // measurements must stay with their characters.
  EXPECT_EQ(0, par->CharMetrics[1].Width);
  EXPECT_EQ(7, par->CharMetrics[2].Width);
}

TEST_F(ParagraphTest, UndoSnapshotsOnlyWhileTheBlockSwitchIsOn) {
  TParagraph* par = Top();
  par->InsertText(0, u"a", 0);
  EXPECT_TRUE(document.Snapshots.empty());
  // The first insertion ran with the switch off and left no snapshot. The two edits from here on
  // leave one each, which gives exactly two.
  body.Undo = 1;
  par->InsertText(0, u"b", 0);
  par->AppendCharWithAttr(u'c', 0);
  body.Undo = 0;
  ASSERT_EQ(2u, document.Snapshots.size());
  EXPECT_EQ(par, document.Snapshots[0].Item);
  EXPECT_EQ(qzUndoParText, document.Snapshots[0].Kind);
  EXPECT_EQ(u"bac", par->GetPlainText());
}

TEST_F(ParagraphTest, SetTextDropsCarriageReturnsAndClearTextKeepsChildrenUnlessAsked) {
  int freed = 0;
  TParagraph* par = Top();
  par->AppendObject(new FakeTextObj(qzobjImage, &freed), 0);
  par->SetTextWithAttr(u"a\rb", 9);
  // Replacing the text frees the objects that were in it and empties the slot list, so no
  // character can refer to a freed object.
  EXPECT_EQ(1, freed);
  EXPECT_TRUE(par->TextObjects.empty());
  // The carriage return is the end mark that every text has implicitly, so it is not stored as a
  // character.
  EXPECT_EQ(2, par->CharCount);
  EXPECT_EQ(u"ab", par->GetPlainText());
  EXPECT_EQ(9u, par->CharAttr[1]);

  TParagraph* table = Table(1, 1);
  par->InsertAfter(table);
  TParagraph* cell = table->FirstChild->FirstChild;
  cell->SetAttr(attr::SpaceBetween, 50);
  TParagraph* first = Child(cell, u"x");
  first->SetAttr(attr::SpaceBetween, 20);
  cell->ClearText(false);
  // Without the argument only the cell's own text goes; the child stays where it is.
  EXPECT_EQ(0, cell->CharCount);
  EXPECT_EQ(first, cell->FirstChild);
  cell->ClearText(true);
  EXPECT_EQ(nullptr, cell->FirstChild);
  // When the children go, the cell takes over the spacing of its first child, 20, in place of its
  // own 50.
  EXPECT_EQ(20, cell->GetAttrDef(attr::SpaceBetween, 0));
}

}  // namespace
}  // namespace qz
