// The cursor's selection queries, its marks in the paragraphs and its markers.
#include "platform/core/exception.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

using ::testing::ElementsAre;

// Checks the cursor's selection queries, paragraph marks, markers and block changes on one small
// body: "Hello", a table of two rows by two cells, then "world". Most selections are written
// straight into the cursor's public fields through Select, so a query is tested apart from the
// code that builds selections. Such a selection carries no paragraph marks and no cell count;
// tests that need them set the states and SelectedCellCount by hand. The engine records
// notifications in Notes, which tests empty just before the step whose codes they compare.
class CursorSelectionTest : public DocumentTest {
 protected:
  // The members body and cursor are already initialised when this runs. The text is added in
  // document order before the cursor enters the block, so the caret has a first paragraph to stand
  // in.
  CursorSelectionTest() {
    first = Top(body, u"Hello");
    table = Table(body, {{u"ab", u"cd"}, {u"ef", u"gh"}});
    last = Top(body, u"world");
    cursor.SetRTFDataBlock(body);
    cursor.SetRTFEngine(&engine);
  }
  // The end becomes the caret, as after a drag. Nothing is worked out from the positions: a caller
  // whose end lies before the anchor must pass reversed itself. SelectedCellCount and the
  // paragraph states keep their earlier values.
  void Select(TParagraph* anchor, int i, TParagraph* end, int j, bool reversed = false) {
    cursor.SelAnchorPar = anchor;
    cursor.SelAnchorPos = i;
    cursor.SelEndPar = end;
    cursor.SelEndPos = j;
    cursor.ActivePar = end;
    cursor.CaretPos = j;
    cursor.Reversed = reversed;
  }
  // Both numbers count from 0 and must exist in the 2 by 2 table: Cell(1, 0) is "ef".
  TParagraph* Cell(int row, int column) { return table->ChildAt(row)->ChildAt(column); }

  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  TParagraph* first;
  TParagraph* table;
  TParagraph* last;
};

TEST_F(CursorSelectionTest, SelectionLengthCountsEveryParagraphEndAsOne) {
  // Appended behind "world", so the order is now "Hello", the table, "world", "xy". The reversed
  // case runs from "world" index 2: three characters, one paragraph end and the "x" make 5.
  TParagraph* second = Top(body, u"xy");
  const struct {
    TParagraph* anchor;
    int i;
    TParagraph* end;
    int j;
    bool reversed;
    int length;
  } cases[] = {
      {first, 1, first, 4, false, 3},
      {first, 5, Cell(0, 0), 0, false, 1 + 1 + 1},  // the end of "Hello", the table and the row
      {last, 5, second, 0, false, 1},               // end of one paragraph to index 0 of the next
      {second, 1, last, 2, true, 5},                // the moving end before the anchor
      {first, 0, last, 5, false, 6 + 15 + 5},  // the table counts 1 + 1 + 3 + 3 + 1 + 3 + 3
      {first, 2, first, 2, false, 0},
  };
  for (const auto& c : cases) {
    Select(c.anchor, c.i, c.end, c.j, c.reversed);
    EXPECT_EQ(cursor.GetSelLength(), c.length) << Text(c.anchor) << c.i << " " << Text(c.end) << c.j;
  }
  // The anchor of the last case is still set here.
  cursor.SelEndPar = nullptr;  // an anchor alone selects nothing
  EXPECT_EQ(cursor.GetSelLength(), 0);
}

TEST_F(CursorSelectionTest, StartAndEndFollowTheReversedFlagAndTakeAWholeTableFromItsFirstCell) {
  int index = -1;
  // The flag alone decides which end is the start: "Hello" stands before "world" in the document,
  // yet with reversed set the start is the end field, "world" at 3.
  Select(first, 2, last, 3, true);
  EXPECT_EQ(cursor.GetSelStart(index), last);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(cursor.GetSelEnd(index), first);
  EXPECT_EQ(index, 2);
  // From index 0 of the first cell of the first row to a paragraph after the table.
  Select(Cell(0, 0), 0, last, 2);
  EXPECT_EQ(cursor.GetSelStart(index), table);
  EXPECT_EQ(index, 0);
  Select(Cell(0, 1), 0, last, 2);  // not the first cell: stays
  EXPECT_EQ(cursor.GetSelStart(index), Cell(0, 1));
  // A cell selection widens over the neighbouring marked cells of the row.
  Select(Cell(1, 1), 0, Cell(1, 1), 0);
  // The anchor stays on "gh"; the mark on its left neighbour "ef" together with a cell count above
  // 0 moves the start there.
  Cell(1, 0)->IncludeState(parstate::Selected);
  cursor.SelectedCellCount = 2;
  EXPECT_EQ(cursor.GetSelStart(index), Cell(1, 0));
  // Back to a plain selection, so that the missing anchor is what gives null and index 0.
  cursor.SelectedCellCount = 0;
  cursor.SelAnchorPar = nullptr;
  EXPECT_EQ(cursor.GetSelStart(index), nullptr);
  EXPECT_EQ(index, 0);
}

TEST_F(CursorSelectionTest, HasSelectionNeedsBothEndsOrMarkedCells) {
  cursor.PlaceCaret(first, 2);
  // Switching the mode on drops the anchor at the caret but sets no end, which is why neither
  // query reports a selection yet.
  cursor.SetSelectMode(true);
  EXPECT_EQ(cursor.SelAnchorPar, first);
  EXPECT_FALSE(cursor.HasSelection(false));  // the anchor alone
  EXPECT_FALSE(cursor.HasSelection(true));
  Select(first, 2, first, 4);
  EXPECT_TRUE(cursor.HasSelection(true));
  // Both ends now sit at index 2. Passing false accepts such an empty range, passing true asks for
  // one with content.
  cursor.SelEndPos = 2;  // extended back to the anchor
  EXPECT_TRUE(cursor.HasSelection(false));
  EXPECT_FALSE(cursor.HasSelection(true));
  cursor.SelAnchorPar = cursor.SelEndPar = nullptr;
  // Marked cells count as a selection even with both ends null.
  cursor.SelectedCellCount = 1;
  EXPECT_TRUE(cursor.HasSelection(true));
}

TEST_F(CursorSelectionTest, InSelectionComparesIndexesOnlyAtTheEnds) {
  // The range is half open: index 2 of "Hello" is in, index 3 of "world" is out. Index 5 of
  // "Hello", its paragraph end, still belongs to it.
  Select(first, 2, last, 3);
  Cell(0, 1)->IncludeState(parstate::Selected);
  const struct {
    TParagraph* par;
    int index;
    bool in;
  } cases[] = {
      {first, 1, false}, {first, 2, true}, {first, 5, true}, {last, 2, true}, {last, 3, false},
      {Cell(0, 1), 0, true},   // marked as a whole
      {Cell(1, 0), 0, false},  // between the ends but unmarked
      {nullptr, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cursor.IsInSelection(c.par, c.index), c.in) << Text(c.par) << c.index;
  // With both ends in one paragraph the two limits apply together: 1 and 2 are in, 3 is out.
  Select(first, 1, first, 3);
  EXPECT_TRUE(cursor.IsInSelection(first, 2));
  EXPECT_FALSE(cursor.IsInSelection(first, 3));
}

TEST_F(CursorSelectionTest, HidingTheSelectionClearsTheMarksOfEveryParagraphAndNotifies) {
  cursor.SetSelectMode(true);
  Select(first, 0, last, 2);
  // The cell count stays 0 while these marks are set, so hiding has to clear them by walking the
  // paragraphs rather than by trusting the count.
  for (TParagraph* par : {table, Cell(0, 0), Cell(1, 1)}) {
    par->IncludeState(parstate::Selected);
    par->IncludeState(parstate::CellSelected);
  }
  engine.Notes.clear();
  EXPECT_TRUE(cursor.HideSelection());
  for (TParagraph* par = body->FirstPar; par != nullptr; par = par->NextPar()) {
    EXPECT_FALSE(par->HasState(parstate::Selected)) << Text(par);
    EXPECT_FALSE(par->HasState(parstate::CellSelected)) << Text(par);
  }
  EXPECT_EQ(cursor.SelAnchorPar, nullptr);
  EXPECT_EQ(cursor.SelEndPar, nullptr);
  EXPECT_FALSE(cursor.SelectMode);
  EXPECT_THAT(engine.Codes(), ElementsAre(1000, 1008));
  engine.Notes.clear();
  // With nothing left to hide the call returns false and sends no notification.
  EXPECT_FALSE(cursor.HideSelection());
  EXPECT_TRUE(engine.Notes.empty());
}

TEST_F(CursorSelectionTest, MarkersPushPopAndKeep) {
  cursor.PlaceCaret(first, 1);
  // PushMarker returns the new marker's number, counted from 1, which equals the marker count
  // after the push.
  EXPECT_EQ(cursor.PushMarker(), 1);
  cursor.PlaceCaret(last, 4);
  EXPECT_EQ(cursor.PushMarker(), 2);
  EXPECT_EQ(cursor.PushMarkerAt(Cell(1, 0), -5), 3);  // a negative index is stored as 0
  EXPECT_TRUE(first->HasState(parstate::SavedPos));

  cursor.PlaceCaret(first, 0);
  EXPECT_TRUE(cursor.GotoMarker(false, -1));  // the newest, kept
  EXPECT_EQ(cursor.ActivePar, Cell(1, 0));
  EXPECT_EQ(cursor.CaretPos, 0);
  EXPECT_EQ(cursor.MarkerCount(), 3);
  // Negative numbers count back from the newest: with three markers, -1 is number 3 and -2 is
  // number 2. Dropping number 2 takes number 3 with it and leaves one.
  EXPECT_TRUE(cursor.GotoMarker(true, -2));  // the second, dropped with every later one
  EXPECT_EQ(cursor.ActivePar, last);
  EXPECT_EQ(cursor.CaretPos, 4);
  EXPECT_EQ(cursor.MarkerCount(), 1);
  // One marker is left, so only 1 and -1 name it; 0, -2 and 2 are out of range and fail.
  EXPECT_FALSE(cursor.GotoMarker(false, 0));
  EXPECT_FALSE(cursor.GotoMarker(false, -2));
  EXPECT_FALSE(cursor.GotoMarker(false, 2));
  EXPECT_TRUE(cursor.GotoMarker(true, 1));
  EXPECT_EQ(cursor.ActivePar, first);
  EXPECT_EQ(cursor.CaretPos, 1);
  EXPECT_EQ(cursor.MarkerCount(), 0);

  for (int i = 0; i < 25; ++i) cursor.PushMarker();
  // Removes marker 4 and all later ones, leaving 3 of 25. The call with 0 below changes nothing.
  cursor.CutMarkers(4);
  EXPECT_EQ(cursor.MarkerCount(), 3);
  cursor.CutMarkers(0);
  EXPECT_EQ(cursor.MarkerCount(), 3);
}

TEST_F(CursorSelectionTest, AMarkerFollowsItsTextAndAnEmptyOneTakesTheCursorOutOfItsBlock) {
  cursor.PushMarkerAt(last, 4);
  // Two characters go before the marked index, so 4 becomes 2 and the marker still stands before
  // the "d".
  last->DeleteChars(0, 2);  // "rld"
  cursor.PlaceCaret(first, 0);
  EXPECT_TRUE(cursor.GotoMarker(false, 1));
  EXPECT_EQ(cursor.ActivePar, last);
  EXPECT_EQ(cursor.CaretPos, 2);

  cursor.PushMarkerAt(nullptr, 3);
  // Going to a marker without a paragraph succeeds, and its effect is to leave the cursor with
  // neither block nor paragraph.
  EXPECT_TRUE(cursor.GotoMarker(true, -1));
  EXPECT_EQ(cursor.Block(), nullptr);
  EXPECT_EQ(cursor.ActivePar, nullptr);
}

TEST_F(CursorSelectionTest, AMarkerIntoARemovedBlockFailsAndLeavesTheCaret) {
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  cursor.SetRTFDataBlock(header);
  cursor.PushMarker();
  cursor.SetRTFDataBlock(body);
  cursor.PlaceCaret(last, 3);
  cursor.PushMarker();
  // Marker 1 points into this block. It keeps its slot after the deletion, so going to it fails
  // while marker 2 can still be reached by its number.
  document.DeleteBlock(header);
  EXPECT_FALSE(cursor.GotoMarker(false, 1));
  EXPECT_EQ(cursor.Block(), body);
  EXPECT_EQ(cursor.ActivePar, last);
  EXPECT_EQ(cursor.CaretPos, 3);
  EXPECT_EQ(cursor.MarkerCount(), 2);  // the later marker keeps its number
  EXPECT_TRUE(cursor.GotoMarker(false, 2));
}

TEST_F(CursorSelectionTest, EnteringABlockChecksItAndPutsTheCaretAtItsStart) {
  TQZRTFDataCollection other;
  other.SetRTFProps(&props);
  TQZRTFDataBlock* foreign = other.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  cursor.PlaceCaret(last, 2);
  // The block belongs to another collection. The inner try checks the message and rethrows, so
  // that the outer macro still sees the exception. The checks after it show that the refusal comes
  // before block or caret change.
  EXPECT_THROW(
      {
        try {
          cursor.SetRTFDataBlock(foreign);
        } catch (const pw::Exception& e) {
          EXPECT_STREQ(e.what(), "Text buffer corrupted!");
          throw;
        }
      },
      pw::Exception);
  EXPECT_EQ(cursor.Block(), body);
  EXPECT_EQ(cursor.ActivePar, last);

  TQZRTFDataBlock* footer = document.AddBlock(qzIsFooter, qzraOnAllPages, "");
  // The footer begins with a table, so the caret must go down through table and row to the first
  // cell, not stop at the container.
  TParagraph* footerTable = Table(footer, {{u"x"}});
  engine.Notes.clear();
  cursor.SetRTFDataBlock(footer);
  EXPECT_EQ(cursor.ActivePar, footerTable->ChildAt(0)->ChildAt(0));
  EXPECT_EQ(cursor.CaretPos, 0);
  EXPECT_THAT(engine.Codes(), ElementsAre(1020));
  EXPECT_EQ(engine.Notes[0].Obj, footer);
}

TEST_F(CursorSelectionTest, TheDocumentMayVetoABlockChange) {
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TQZRTFDataBlock* asked = nullptr;
  // The handler is asked with the block to be entered, before anything changes: after a veto block
  // and caret are as before and no notification was sent.
  document.OnBlockChange = [&](TQZRTFDataCollection*, TQZRTFDataBlock* block, bool& veto) {
    asked = block;
    veto = true;
  };
  cursor.PlaceCaret(last, 1);
  engine.Notes.clear();
  cursor.SetRTFDataBlock(header);
  EXPECT_EQ(asked, header);
  EXPECT_EQ(cursor.Block(), body);
  EXPECT_EQ(cursor.ActivePar, last);
  EXPECT_TRUE(engine.Notes.empty());
  // Without a handler the same change goes through.
  document.OnBlockChange = nullptr;
  cursor.SetRTFDataBlock(header);
  EXPECT_EQ(cursor.Block(), header);
}

TEST_F(CursorSelectionTest, AnUnmatchedEnableFormsRaisesAndKeepsTheCounter) {
  // The counter is 0 here, so there is no DisableForms to undo; the call raises instead of taking
  // the counter to -1.
  EXPECT_THROW(cursor.EnableForms(), pw::Exception);
  EXPECT_EQ(cursor.FormsLock, 0);
  cursor.DisableForms();
  EXPECT_EQ(cursor.FormsLock, 1);
  cursor.EnableForms();
  EXPECT_EQ(cursor.FormsLock, 0);
}

TEST_F(CursorSelectionTest, SelectionContentsOfCellsAndOfARangeOverATable) {
  // Every cell of the first row marked: some cells, no row mixed only when the second row is
  // wholly unmarked too.
  for (int column : {0, 1}) {
    Cell(0, column)->IncludeState(parstate::Selected);
    Cell(0, column)->IncludeState(parstate::CellSelected);
  }
  // This state accounts for the 0x40 in the results, and it stays set for the range checks further
  // down.
  Cell(0, 1)->IncludeState(parstate::HorzMerged);
  Select(Cell(0, 0), 0, Cell(0, 1), 0);
  cursor.SelectedCellCount = 2;
  EXPECT_EQ(cursor.GetSelectionContents(), 0x4u | 0x10u | 0x40u);
  // The ends still lie in the first row. Only the marks and the count change, and they alone add
  // 0x8 once both rows are fully marked.
  for (int column : {0, 1}) Cell(1, column)->IncludeState(parstate::CellSelected);
  cursor.SelectedCellCount = 4;
  EXPECT_EQ(cursor.GetSelectionContents(), 0x4u | 0x8u | 0x10u | 0x40u);

  // A count of 0 makes the query read the range between the ends instead of the marked cells.
  cursor.SelectedCellCount = 0;
  Select(first, 1, last, 2);
  const std::uint32_t contents = cursor.GetSelectionContents();
  EXPECT_NE(contents & 0x8u, 0u);   // a table lies in the range
  EXPECT_NE(contents & 0x4u, 0u);   // rows and cells were met
  EXPECT_NE(contents & 0x40u, 0u);  // a merged cell was passed
  EXPECT_EQ(contents & 0x20u, 0u);  // not from the very start to the very end
  // From index 0 of the first paragraph to the end of the last: 0x20 now joins the table's 0x8,
  // together 0x28.
  Select(first, 0, last, 5);
  EXPECT_EQ(cursor.GetSelectionContents() & 0x28u, 0x28u);
  Select(first, 0, first, 3);
  EXPECT_EQ(cursor.GetSelectionContents(), 0u);
}

}  // namespace
}  // namespace qz::doc::testing
