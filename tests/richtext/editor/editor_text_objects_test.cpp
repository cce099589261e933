// Text objects, hyperlinks, merge fields and tables made through the editor: pairs put around
// the selection with the manual's options, the search for the enclosing pair, hyperlinks set,
// inserted and removed, and new tables with their column widths, borders and rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_style.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"
#include "tests/richtext/editor/editor_layout.h"

namespace qz::editor::testing {
namespace {

using Edit = TQZCustomRtfEdit;

// Drives text objects, hyperlinks, merge fields and tables through the fixture's editor and checks
// the resulting text, caret and paragraph tree. Load puts in the text and the caret before the
// calls under test; a test then selects or moves, calls the editor and compares Layout, which
// shows an opening object as "[", a closing one as "]", a single one as "*" and a paragraph end as
// "|". Each object takes one character position, so text behind an inserted pair moves by two.
// Cursor gives the caret and selection that the editor methods read and change.
class EditorTextObjectsTest : public EditorTest {
 protected:
  EditorTextObjectsTest() : editor(AddEditor()) {}

  // May be called several times in one test: the layouts expected after a second Load hold only
  // the new text. The caret comes last, because it is a position in the text just loaded.
  void Load(const char* text, int caret) {
    editor->LoadFromString(text, "ANSI", true);
    Run();
    editor->SetCPPosition(caret);
  }
  std::string Selected() {
    AnsiString text;
    editor->GetSelText(text);
    return text;
  }
  // Dereferences at once, so the editor asked must have a text cursor.
  doc::TQZRTFDataCursor& Cursor() { return *editor->GetTextCursor(); }

  CountingEditor* editor;
};

// ---------------------------------------------------------------- objects around the selection

TEST_F(EditorTextObjectsTest, ObjectsAroundASelectedWordWithTheManualsOptions) {
  // "say " fills positions 0 to 3, so the opening object stands at 4. Wrapped, "hello" takes 5 to
  // 9 and the closing object 10: the caret is at 5 inside or at 11 behind the pair. With the word
  // gone the closing object is at 5, which gives 5 or 6. The row with options 0 loses the word
  // too, so keeping it takes kQZObjWrapSelection.
  const struct {
    std::uint8_t options;
    const char* layout;
    int caret;              // in the paragraph
    const char* selected;   // "" none
  } cases[] = {
      {Edit::kQZObjWrapSelection | Edit::kQZObjCaretInside, "say [hello] now", 5, "hello"},
      {Edit::kQZObjWrapSelection, "say [hello] now", 11, "hello"},
      {Edit::kQZObjReplaceSelection | Edit::kQZObjCaretInside, "say [] now", 5, ""},
      {0, "say [] now", 6, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.options));
    Load("say hello now", 0);
    // The arguments are a start and a length, not an end: 4 and 5 cover positions 4 to 8.
    editor->SetSelection(4, 5, false);
    ASSERT_EQ(Selected(), "hello");
    qz::TQZTextObj* opening = editor->InsertObjectAroundSelection(qz::qzobjCustom, "", "a hint", c.options);
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(Layout(*editor), c.layout);
    EXPECT_EQ(Selected(), c.selected);
    // The end of the selection is exclusive: 10 is the place of the closing object, the first one
    // behind "hello".
    if (*c.selected != 0) {
      int start = 0, end = 0;
      EXPECT_EQ(Cursor().GetSelStart(start), opening->OwnerPar);
      Cursor().GetSelEnd(end);
      EXPECT_EQ(start, 5) << "the selection starts after the opening object";
      EXPECT_EQ(end, 10) << "and ends before the closing one";
    }
    EXPECT_EQ(Cursor().CaretPos, c.caret);
    auto* open = static_cast<doc::TQZTextObj*>(opening);
    EXPECT_EQ(open->GetSource(), "a hint");
    ASSERT_NE(open->GetClosingObj(), nullptr);
    // The shared number is what ties the two objects together. The check against 0 rules out a
    // pair that agrees only because neither object was given a number.
    EXPECT_EQ(open->GetClosingObj()->PairNumber, open->PairNumber);
    EXPECT_NE(open->PairNumber, 0);
    // Protection is switched off by a count, so anything but zero here means that the insertion
    // did not balance its own switching.
    EXPECT_FALSE(editor->Engine().ProtectionOffCount()) << "protection checks are on again";
  }
}

TEST_F(EditorTextObjectsTest, PositionMarkersAtTheOuterOrInnerEnds) {
  for (std::uint8_t options : {Edit::kQZObjMarkOuterEnds, Edit::kQZObjMarkInnerEnds}) {
    Load("say hello now", 0);
    // The count from before the call is the index of the first new marker, so the test holds
    // whether or not other markers exist.
    const int before = Cursor().MarkerCount();
    editor->SetSelection(4, 5, false);
    editor->InsertObjectAroundSelection(qz::qzobjCustom, "", "", Edit::kQZObjWrapSelection | options);
    ASSERT_EQ(Cursor().MarkerCount(), before + 2);
    // The outer ends lie one object further out on each side: 5 - 1 = 4 is before the opening
    // object and 10 + 1 = 11 behind the closing one. The inner ends stay at 5 and 10, around the
    // text alone.
    const int outer = options == Edit::kQZObjMarkOuterEnds ? 1 : 0;
    EXPECT_EQ(Cursor().SavedPositions[static_cast<std::size_t>(before)].Pos, 5 - outer);
    EXPECT_EQ(Cursor().SavedPositions[static_cast<std::size_t>(before) + 1].Pos, 10 + outer);
  }
}

// ---------------------------------------------------------------- finding the enclosing pair

TEST_F(EditorTextObjectsTest, NestedOpeningObjectSearches) {
  // "a [b [c] d] e" with two nested hyperlinks.
  Load("a b c d e", 0);
  // Selects "b c d", positions 2 to 6. The opening object then goes in at 2 and moves "c" from 4
  // to 5, which is why the next selection starts at 5.
  editor->SetSelection(2, 5, false);
  qz::TQZTextObj* outer = editor->InsertObjectAroundSelection(qz::qzobjHyperlink, "", "outer", Edit::kQZObjWrapSelection);
  editor->SetSelection(5, 1, false);
  ASSERT_EQ(Selected(), "c");
  qz::TQZTextObj* inner = editor->InsertObjectAroundSelection(qz::qzobjHyperlink, "", "inner", Edit::kQZObjWrapSelection);
  ASSERT_EQ(Layout(*editor), "a [b [c] d] e");
  TParagraph* par = editor->GetBody()->FirstPar;
  // In the final text the outer objects stand at 2 and 10, the inner ones at 5 and 7. The search
  // looks backwards from the position and leaves out an opening object on it, yet a closing object
  // on it still counts as being inside. From 8 on, the inner pair is complete and is passed over
  // as a whole.
  const struct {
    int pos;
    qz::TQZTextObj* expected;
    int enclosing;
  } cases[] = {
      {0, nullptr, 0},  // before everything
      {2, nullptr, 0},  // on the outer opening object: the starting place is not taken
      {3, outer, 1},    // "b"
      {6, inner, 2},    // "c"
      {7, inner, 2},    // on the inner closing object: its opening partner
      {8, outer, 1},    // after the inner pair
      {10, outer, 1},   // on the outer closing object
      {11, nullptr, 0}, // after both
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(editor->FindOpeningObject(par, c.pos, qz::qzobjHyperlink), c.expected);
    // CountEnclosingObjects takes no place and works from the caret, while FindOpeningObject is
    // given one. Moving the caret makes both answer for the same position.
    Cursor().PlaceCaret(par, c.pos);
    EXPECT_EQ(editor->CountEnclosingObjects(qz::qzobjHyperlink), c.enclosing);
  }
  // The list of enclosing objects runs from the innermost outwards, and stops at the maximum.
  Cursor().PlaceCaret(par, 6);
  std::vector<qz::TQZTextObj*> list;
  // With a null paragraph the search starts at the caret, and a maximum of 0 sets no limit, so
  // both links are listed. The types are a bit mask here, one bit for each type, unlike the plain
  // type number that FindOpeningObject takes.
  EXPECT_EQ(editor->FindEnclosingObjects(nullptr, 0, 0, 1u << qz::qzobjHyperlink, &list), inner);
  EXPECT_EQ(list, (std::vector<qz::TQZTextObj*>{inner, outer}));
  // Emptied so that the size checked next counts the results of one call only.
  list.clear();
  editor->FindEnclosingObjects(nullptr, 0, 1, 1u << qz::qzobjHyperlink, &list);
  EXPECT_EQ(list.size(), 1u);
  // The list may be null when only the returned object matters.
  EXPECT_EQ(editor->FindEnclosingObjects(par, 6, 0, 1u << qz::qzobjCustom, nullptr), nullptr) << "other types only";
  EXPECT_EQ(editor->GetHyperlinkAtCaret(), inner);
}

TEST_F(EditorTextObjectsTest, TheSearchCrossesParagraphsBackwards) {
  Load("one\r\ntwo\r\nthree", 0);
  // A paragraph end counts as one position although the source has two characters for it: 3 + 1 +
  // 3 = 7.
  editor->SetSelection(0, 7, false);  // "one", the paragraph end, "two"
  qz::TQZTextObj* link = editor->InsertObjectAroundSelection(qz::qzobjHyperlink, "", "x", Edit::kQZObjWrapSelection);
  ASSERT_EQ(Layout(*editor), "[one|two]|three");
  TParagraph* second = editor->GetBody()->FirstPar->NextPar();
  // "two" has no opening object before the position, so the search must go on into the first
  // paragraph. From "three" it meets the closing object first and passes over the whole pair,
  // hence the null below.
  EXPECT_EQ(editor->FindOpeningObject(second, 1, qz::qzobjHyperlink), link);
  EXPECT_EQ(editor->FindOpeningObject(second->NextPar(), 2, qz::qzobjHyperlink), nullptr);
}

// ---------------------------------------------------------------- hyperlinks and fields

TEST_F(EditorTextObjectsTest, SetHyperlinkOnALinksExactTextChangesTheTargetOnly) {
  Load("see here now", 0);
  editor->SetSelection(4, 4, false);
  qz::TQZTextObj* link = editor->SetHyperlink("first");
  ASSERT_EQ(Layout(*editor), "see [here] now");
  ASSERT_EQ(Selected(), "here");
  // Relies on the first call having left the link's text selected. Since the selection matches
  // that text exactly, the existing pair is kept, and both of its objects must take the new target
  // or they would disagree.
  EXPECT_EQ(editor->SetHyperlink("second"), link);
  EXPECT_EQ(Layout(*editor), "see [here] now") << "nothing inserted";
  auto* opening = static_cast<doc::TQZTextObj*>(link);
  EXPECT_EQ(opening->GetSource(), "second");
  EXPECT_EQ(opening->GetClosingObj()->GetSource(), "second");
}

TEST_F(EditorTextObjectsTest, TheLinkUnderAWindowPoint) {
  ShowForm();
  Load("see here now", 0);
  editor->SetSelection(4, 4, false);
  qz::TQZTextObj* link = editor->SetHyperlink("target");
  // The link went in after the run inside Load, so the editor runs once more before window
  // positions are asked for.
  Run();
  TParagraph* par = editor->GetBody()->FirstPar;
  int x = 0, y = 0, record = 0;
  // The call takes y before x. Only y is used further on: the scan runs 3 below it, along the
  // first line.
  ASSERT_TRUE(editor->Engine().GetCharacterWindowPos(editor->GetBody(), par, 2, y, x, record, 0));
  // Across the first line: every point answers the link exactly where the hit test finds a
  // character between its objects.
  int inside = 0, outside = 0;
  for (int px = 0; px < 300; ++px) {
    // Reset for each point, so that a point without a hit cannot pass with the paragraph found for
    // the point before.
    TParagraph* hitPar = nullptr;
    int hitPos = -1;
    qz::TQZTextObj* found = editor->ObjectAtPoint(px, y + 3, qz::qzobjHyperlink, hitPar, hitPos);
    if (hitPar == nullptr) continue;
    ASSERT_EQ(hitPar, par);
    // In "see [here] now" the opening object is at 4, the text at 5 to 8 and the closing object at
    // 9. As in the nested search, the opening object's own place is outside and the closing one's
    // inside.
    const bool inLink = hitPos >= 5 && hitPos <= 9;
    EXPECT_EQ(found, inLink ? link : nullptr) << px << " hits " << hitPos;
    EXPECT_EQ(editor->GetTextObjectAtPoint(px, y + 3, qz::qzobjHyperlink), found);
    (inLink ? inside : outside) += 1;
  }
  // Points without a hit are skipped above, so a scan that found nothing at all would otherwise
  // pass.
  EXPECT_GT(inside + outside, 0) << "no point of the line was hit";
  qz::TQZTextObj* object = nullptr;
  EXPECT_FALSE(editor->HitTestObject(-500, -500, object));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(editor->GetTextObjectAtPoint(-500, -500, qz::qzobjHyperlink), nullptr) << "off the pages";
}

TEST_F(EditorTextObjectsTest, InsertAndRemoveHyperlinks) {
  Load("ab", 1);
  // "a" is at 0, the opening object at 1, "link" at 2 to 5 and the closing object at 6, which puts
  // the caret at 7.
  qz::TQZTextObj* link = editor->InsertHyperlink("link", "target");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(Layout(*editor), "a[link]b");
  EXPECT_EQ(Cursor().CaretPos, 7) << "after the closing object";
  // RemoveHyperlink works on the link around the caret, and the insertion left the caret behind
  // it, so it has to go back between the two objects first.
  Cursor().PlaceCaret(editor->GetBody()->FirstPar, 3);
  editor->RemoveHyperlink(false);
  EXPECT_EQ(Layout(*editor), "alinkb") << "the markers go, the text stays";

  Load("ab", 1);
  editor->InsertHyperlink("link", "target");
  Cursor().PlaceCaret(editor->GetBody()->FirstPar, 3);
  editor->RemoveHyperlink(true);
  EXPECT_EQ(Layout(*editor), "ab") << "the text goes with the markers";
  editor->RemoveHyperlink(true);
  EXPECT_EQ(Layout(*editor), "ab") << "nothing without a link at the caret";

  // The link text is 8-bit text in the editor's code page.
  Load("", 0);
  // The escape ends at the space, which is no hex digit, so the text has three characters. Byte
  // 0x80 is the euro sign in Windows-1252, U+20AC. Index 0 holds the opening object, so the text
  // starts at index 1.
  editor->InsertHyperlink("\x80 5", "price");
  EXPECT_EQ(editor->GetBody()->FirstPar->CharAt(1), u'\u20AC');
}

TEST_F(EditorTextObjectsTest, MergeFieldsAndSingleTextObjects) {
  Load("Dear ,", 5);
  // "NAME" is the field's name and "Name" its shown text, which is also kept as StyleName. The
  // objects stand at 5 and 10 with the text at 6 to 9, so 11 is already outside, while 7 and 10
  // both lead to the field.
  qz::TQZTextObj* field = editor->InsertMergeField("NAME", "Name", "cmd", 7, 3);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(Layout(*editor), "Dear [Name],");
  EXPECT_EQ(field->ObjType, doc::qzobjMergeField);
  EXPECT_EQ(field->Name, "NAME");
  EXPECT_EQ(static_cast<doc::TQZTextObj*>(field)->GetSource(), "cmd");
  EXPECT_EQ(static_cast<doc::TQZTextObj*>(field)->IParam, 7);
  EXPECT_EQ(field->StyleName, "Name");
  EXPECT_EQ(Cursor().CaretPos, 11) << "after the field";
  EXPECT_EQ(editor->GetMergeFieldAtCaret(false), nullptr) << "the caret stands after the field";
  Cursor().PlaceCaret(editor->GetBody()->FirstPar, 7);
  EXPECT_EQ(editor->GetMergeFieldAtCaret(false), field);
  Cursor().PlaceCaret(editor->GetBody()->FirstPar, 10);
  EXPECT_EQ(editor->GetMergeFieldAtCaret(false), field) << "on the closing object: its partner";

  Load("ab", 1);
  qz::TQZTextObj* single = editor->CreateTextObject("obj", "src");
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(Layout(*editor), "a*b");
  EXPECT_EQ(single->ObjType, doc::qzobjTextObject);
  EXPECT_EQ(static_cast<doc::TQZTextObj*>(single)->GetSource(), "src");
}

// ---------------------------------------------------------------- tables

TEST_F(EditorTextObjectsTest, ANewTablesColumnWidthsShareTenThousand) {
  // Each column gets 10000 divided by the number of columns, rounded down, and the last one also
  // takes the remainder so that the sum stays exact: for seven, 6 * 1428 = 8568 leaves 1432. Zero
  // columns are taken as one.
  const struct {
    int columns;
    std::vector<std::int32_t> widths;
  } cases[] = {{1, {10000}}, {2, {5000, 5000}}, {3, {3333, 3333, 3334}}, {7, {1428, 1428, 1428, 1428, 1428, 1428, 1432}},
               {0, {10000}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Load("", 0);
    TParagraph* first = editor->AddTable(c.columns, 2, 0, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    // AddTable returned the first cell. Rows are the children of the table and cells the children
    // of a row, so the two loops reach every cell.
    for (TParagraph* row = first->ParentTable()->FirstChild; row != nullptr; row = row->NextSibling) {
      std::vector<std::int32_t> widths;
      for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling) {
        // The default of -1 makes a cell without a width show up as a mismatch. New tables carry
        // shares only, so the absolute width must be absent.
        widths.push_back(cell->GetAttrDef(attr::COLWIDTH_PC, -1));
        EXPECT_FALSE(cell->HasAttr(attr::COLWIDTH));
      }
      EXPECT_EQ(widths, c.widths);
    }
  }
  Load("", 0);
  EXPECT_EQ(editor->AddTable(2, 0, 0, nullptr, nullptr), nullptr) << "no rows, no table";
}

TEST_F(EditorTextObjectsTest, ANewTableWithBordersAndHeaderAndFooterRows) {
  Load("text", 4);
  std::vector<std::string> calls;
  // The callback runs once for each cell, from top to bottom. Body rows and columns count from 1,
  // while the header row is reported as -1 and the footer row as -2. Both come on top of the two
  // rows asked for, which makes four rows and eight calls.
  TParagraph* first = editor->AddTable(
      2, 2, Edit::kQZTableBorders | Edit::kQZTableHeaderRow | Edit::kQZTableFooterRow | Edit::kQZTableCaretToFirstCell,
      nullptr, [&](int row, int column, TParagraph*) { calls.push_back(std::to_string(row) + "/" + std::to_string(column)); });
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"-1/1", "-1/2", "1/1", "1/2", "2/1", "2/2", "-2/1", "-2/2"}));
  TParagraph* table = first->ParentTable();
  EXPECT_EQ(table->PrevSibling, editor->GetBody()->FirstPar) << "after the paragraph that has text";
  ASSERT_EQ(table->RowCount(), 4);
  int index = 0;
  for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling, ++index) {
    SCOPED_TRACE(index);
    const bool last = row->NextSibling == nullptr;
    // The sides are bits, so the last row has 3 | 8 = 11. A line between two rows is the top of
    // the lower one, and only the last row needs a bottom of its own.
    EXPECT_EQ(row->GetAttrDef(attr::BorderFlags, 0), last ? 3 | 8 : 3) << "left and top, the last row its bottom";
    EXPECT_EQ(row->GetAttrDef(attr::BorderWidth, 0), 10);
    for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling)
      EXPECT_EQ(cell->GetAttrDef(attr::BorderFlags, 0), 4) << "every cell its right side";
    EXPECT_EQ(row->HasState(parstate::HeaderRow), index == 0);
    EXPECT_EQ(row->HasState(parstate::FooterRow), last);
  }
  // A cell is itself a paragraph: the returned first cell is the active one, and the caret's row
  // and table are its parents.
  EXPECT_EQ(Cursor().ActivePar, first);
  EXPECT_TRUE(editor->IsInTable());
  EXPECT_EQ(editor->GetCaretTable(), table);
  EXPECT_EQ(editor->GetCaretRow(), table->FirstChild);
  EXPECT_EQ(editor->GetCaretCell(), first);
}

TEST_F(EditorTextObjectsTest, AddTableInsideATableAddsRowsAfterTheCaretsRow) {
  Load("", 0);
  TParagraph* first = editor->AddTable(2, 3, Edit::kQZTableCaretToFirstCell | Edit::kQZTableBorders, nullptr, nullptr);
  TParagraph* table = first->ParentTable();
  TParagraph* secondRow = table->RowAt(1);
  Cursor().PlaceCaret(secondRow->FirstChild, 0);
  // The caret is in a table and kQZTableAlwaysNew is not set, so the two rows join the three that
  // exist. The result is the first cell of the first added row, not of the table.
  TParagraph* added = editor->AddTable(2, 2, Edit::kQZTableBorders, nullptr, nullptr);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->ParentTable(), table);
  EXPECT_EQ(table->RowCount(), 5);
  EXPECT_EQ(added->ParentRow(), secondRow->NextSibling) << "right after the caret's row";
  // Rows follow the inserted ones, so none of them gets the bottom side.
  EXPECT_EQ(added->ParentRow()->NextSibling->GetAttrDef(attr::BorderFlags, 0), 3);
  // With "always new" the table nests into the cell.
  Cursor().PlaceCaret(first, 0);
  TParagraph* nested = editor->AddTable(1, 1, Edit::kQZTableAlwaysNew, nullptr, nullptr);
  ASSERT_NE(nested, nullptr);
  EXPECT_NE(nested->ParentTable(), table);
  EXPECT_EQ(nested->ParentTable()->ParentCell(), first);
}

TEST_F(EditorTextObjectsTest, AddTableWithParIndentsLimitsTheIndents) {
  Load("text", 0);
  // Both indents lie beyond the limit, so that limiting shows: 720 comes out as 360 and -1000 as
  // -360. The row carries them.
  editor->SetParAttr(attr::IndentLeft, 720);
  editor->SetParAttr(attr::IndentFirst, -1000);
  TParagraph* first = editor->AddTableWithParIndents(2, 1, true);
  ASSERT_NE(first, nullptr);
  TParagraph* row = first->ParentRow();
  EXPECT_EQ(row->GetAttrDef(attr::IndentLeft, 0), 360);
  EXPECT_EQ(row->GetAttrDef(attr::IndentFirst, 0), -360);
  EXPECT_EQ(row->GetAttrDef(attr::BorderWidth, 0), 10);
  EXPECT_EQ(Cursor().ActivePar, first);
}

TEST_F(EditorTextObjectsTest, ColumnWidthsInTwipsBecomePercentages) {
  Load("", 0);
  TParagraph* first = editor->AddTable(2, 1, 0, nullptr, nullptr);
  TParagraph* table = first->ParentTable();
  // The shares follow the sum of the columns: 1000 of 4000 is 2500 of 10000, and 3000 is 7500.
  first->SetAttr(attr::COLWIDTH, 1000);
  first->NextSibling->SetAttr(attr::COLWIDTH, 3000);
  TTextHeader& header = editor->Header();
  // The text width is the page without its side margins. A box of half that width must therefore
  // come out as 5000.
  const std::int32_t textWidth = header.GetPageWidth() - header.GetLeftMargin() - header.GetRightMargin();
  table->SetAttr(attr::BoxWidth, textWidth / 2);
  editor->SetWordWrap(false);
  editor->ConvertColWidthsToPC(true);
  EXPECT_EQ(first->GetAttrDef(attr::COLWIDTH_PC, 0), 2500);
  EXPECT_EQ(first->NextSibling->GetAttrDef(attr::COLWIDTH_PC, 0), 7500);
  // The absolute widths have to go once the shares are set, or each width would be given twice.
  EXPECT_FALSE(first->HasAttr(attr::COLWIDTH));
  EXPECT_FALSE(table->HasAttr(attr::BoxWidth));
  EXPECT_EQ(table->GetAttrDef(attr::BoxWidth_PC, 0), 5000);
}

TEST_F(EditorTextObjectsTest, AppendedTableAndMissingText) {
  Load("one\r\ntwo", 0);
  // With kQZTableAppendToBlock the result is the table itself, not its first cell as in the tests
  // above. It goes behind the last paragraph, wherever the caret is.
  TParagraph* table = editor->AddTable(2, 1, Edit::kQZTableAppendToBlock, nullptr, nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->IsTable());
  EXPECT_EQ(table->NextSibling, nullptr);
  EXPECT_EQ(table->PrevSibling, editor->GetBody()->FirstPar->NextSibling);
  EXPECT_EQ(Cursor().ActivePar, editor->GetBody()->FirstPar) << "the caret stays";

  // This editor has had no text loaded. The queries answer null in that state, while
  // CheckActiveText throws.
  TQZCustomRtfEdit bare(nullptr);
  EXPECT_THROW(bare.CheckActiveText(), pw::Exception);
  EXPECT_EQ(bare.GetHyperlinkAtCaret(), nullptr);
  EXPECT_EQ(bare.GetCaretTable(), nullptr);
}

}  // namespace
}  // namespace qz::editor::testing
