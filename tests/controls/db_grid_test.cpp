// The maker's data grid: defaults, options and their setters, frozen columns, automatic
// column widths, column extras, cell hints and the text shown without data.
#include "controls/db_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/packs/collection.h"
#include "platform/packs/inplace_edit.h"
#include "platform/ui/hint_info.h"
#include "platform/ui/image_list.h"
#include "tests/controls/db_grid_fixture.h"

namespace qex {
namespace {

using pw::TDBGridOption;
using pw::TDBGridOptions;

// Pixels darker than mid grey inside a rectangle, and the box around them.
struct Ink {
  int count = 0;
  // The box starts inside out, so the first dark pixel sets all four edges through min and max:
  // one at (5, 7) gives {5, 7, 6, 8}. With no dark pixel it stays {10000, 10000, -1, -1}, so a
  // caller has to check count before using the box.
  pw::TRect box{10000, 10000, -1, -1};
};

// Scans the half-open rectangle pixel by pixel; r has to lie inside the bitmap for the reads to
// mean anything. An empty rectangle yields a count of 0.
Ink InkIn(pw::TBitmap& b, const pw::TRect& r) {
  Ink ink;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      const TColor c = b.Pixel(x, y);
      // All three channels must be dark, so a strong single colour is not ink: RGB(0, 0, 160)
      // fails on its blue value, while RGB(64, 64, 64) counts.
      if (pw::GetRValue(c) < 0x80 && pw::GetGValue(c) < 0x80 && pw::GetBValue(c) < 0x80) {
        ++ink.count;
        // Right and Bottom are exclusive, hence the + 1; a single pixel gives a box one wide and
        // one high.
        ink.box = {std::min(ink.box.Left, x), std::min(ink.box.Top, y), std::max(ink.box.Right, x + 1),
                   std::max(ink.box.Bottom, y + 1)};
      }
    }
  return ink;
}

TEST_F(QexGridTest, ConstructionSetsTheMakersDefaults) {
  // The whole set is compared, so an extra default fails here just as a missing one does. The base
  // options below are checked one by one instead, which leaves options outside both lists open.
  EXPECT_EQ(grid->ExOptions(), (TExOptions{TExOption::eoAutoWidth, TExOption::eoBooleanAsCheckBox,
                                           TExOption::eoCellHint, TExOption::eoDisableDelete,
                                           TExOption::eoDisableInsert, TExOption::eoKeepSelection,
                                           TExOption::eoTitleLines}));
  const TDBGridOptions o = grid->Options();
  for (TDBGridOption on : {TDBGridOption::dgTitles, TDBGridOption::dgTabs, TDBGridOption::dgRowSelect,
                           TDBGridOption::dgAlwaysShowSelection})
    EXPECT_TRUE(o.Contains(on));
  for (TDBGridOption off : {TDBGridOption::dgIndicator, TDBGridOption::dgColumnResize, TDBGridOption::dgColLines,
                            TDBGridOption::dgRowLines, TDBGridOption::dgMultiSelect, TDBGridOption::dgEditing})
    EXPECT_FALSE(o.Contains(off));
  EXPECT_EQ(grid->WidthOfIndicator(), 11);
  EXPECT_EQ(grid->FixedCols(), 0);
  EXPECT_FALSE(grid->Ctl3D());
  EXPECT_EQ(grid->GridLineWidth(), 1);

  TqexDBGridStyle& style = grid->GridStyle();
  EXPECT_FALSE(style.UseStripes());
  EXPECT_EQ(style.TitleHeight(), 20);
  EXPECT_EQ(style.Title().Direction(), TSMGradientDirection::fdTopToBottom);
  EXPECT_EQ(style.Title().ColorFrom(), 0xFFFFFFu);
  EXPECT_EQ(style.Title().ColorTo(), 0xDDDDDDu);
  EXPECT_TRUE(style.Highlighting().UseSelected());
  EXPECT_EQ(style.Highlighting().Selected().Colour(), 0xFFFF00u);
  EXPECT_EQ(style.Highlighting().Active().Colour(), 0x00FFFFu);
  EXPECT_TRUE(style.Highlighting().Active().Font().Style().Contains(pw::TFontStyle::fsBold));
  EXPECT_FALSE(style.Highlighting().Selected().Font().Style().Contains(pw::TFontStyle::fsBold));
  EXPECT_EQ(style.Stripes().EvenRows().Colour(), 0xE5E5E5u);
  EXPECT_EQ(style.Stripes().OddRows().Colour(), 0xA6CAF0u);
  // The expected name is read from the grid, so the check holds whatever font the fixture runs
  // with.
  EXPECT_EQ(style.Stripes().OddRows().Font().Name(), grid->Font().Name());

  EXPECT_EQ(grid->IndicatorImages().Count(), 5);
  // The image size is compared with the resource itself, so replacing the arrow by one of another
  // size does not break the test as long as the list follows it.
  pw::TBitmap arrow;
  arrow.LoadFromResourceName("QEX_DBGARROW");
  EXPECT_EQ(grid->IndicatorImages().Width(), arrow.Width());
  EXPECT_EQ(grid->IndicatorImages().Height(), arrow.Height());
  EXPECT_EQ(TqexDBGrid::CheckBoxSize(), (pw::TSize{13, 13}));

  // The window takes the tab key; automatic widths leave no horizontal scroll bar.
  EXPECT_TRUE(grid->WindowStyle() & pw::WS_TABSTOP);
  EXPECT_TRUE(grid->WindowStyle() & pw::WS_VSCROLL);
  EXPECT_FALSE(grid->WindowStyle() & pw::WS_HSCROLL);
  // Automatic width has to go before the scroll bars are asked for, as it suppresses the
  // horizontal one. The window is then recreated because its style is settled when the handle is
  // made.
  grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoAutoWidth});
  grid->SetScrollBars(pw::TScrollStyle::ssBoth);
  grid->RecreateWnd();
  EXPECT_TRUE(grid->WindowStyle() & pw::WS_HSCROLL);
}

TEST_F(QexGridTest, ExtraOptionsKeepTheirBitOrderInSixteenBits) {
  // These values pin the position of members in the enumeration: inserting or reordering one
  // before eoTitleLines moves its bit from 1 << 14 and fails here.
  EXPECT_EQ(TExOptions{TExOption::eoAutoWidth}.Bits(), 1u);
  EXPECT_EQ(TExOptions{TExOption::eoCheckBoxSelect}.Bits(), 4u);
  EXPECT_EQ(TExOptions{TExOption::eoTitleLines}.Bits(), 1u << 14);
  TExOptions all;
  // The loop casts each ordinal from 0 up to eoTitleLines, which relies on the enumeration having
  // no gaps. Fifteen members fill bits 0 to 14, giving 0x7FFF, which fits in sixteen bits.
  for (int i = 0; i <= static_cast<int>(TExOption::eoTitleLines); ++i) all.Include(static_cast<TExOption>(i));
  EXPECT_LE(all.Bits(), 0xFFFFu);
}

TEST_F(QexGridTest, RowSizingFollowsTheExtraOption) {
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoRowSizing});
  // The cast is needed because the data grid's own Options() returns a different set; goRowSizing
  // belongs to the options of the base grid.
  EXPECT_TRUE(static_cast<pw::TCustomGrid*>(grid)->Options().Contains(pw::TGridOption::goRowSizing));
  grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoRowSizing});
  EXPECT_FALSE(static_cast<pw::TCustomGrid*>(grid)->Options().Contains(pw::TGridOption::goRowSizing));
}

TEST_F(QexGridTest, AutomaticWidthsScaleTheBaseWidthsToTheClientWidth) {
  grid->SetBounds(0, 0, 455, 200);
  UseColumns({"ID", "Name", "Notes"});
  for (int i = 0; i < 3; ++i) grid->Columns()[i]->SetWidth(160);
  Fill(3);
  // Locked until the form is loaded.
  EXPECT_EQ(grid->Columns()[0]->Width(), 160);
  Show();
  // The bases add up to 480, so each column gets 160 * 455 / 480 = 151.67, cut down to 151. The
  // last one takes what is left, 455 - 302 = 153, and the columns fill the client width exactly.
  EXPECT_EQ(grid->Columns()[0]->Width(), 151);
  EXPECT_EQ(grid->Columns()[1]->Width(), 151);
  EXPECT_EQ(grid->Columns()[2]->Width(), 153);
  EXPECT_EQ(grid->ColWidths(2), 153);
  // Applying them again changes nothing: the base widths are kept.
  grid->ApplyAutoWidth();
  EXPECT_EQ(grid->Columns()[2]->Width(), 153);
  // Scaling has to start from the bases and not from the widths on screen; otherwise repeated
  // layouts would pile up rounding errors.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(grid->Columns()[i]->BaseWidth(), 160);
}

TEST_F(QexGridTest, AWidthSetByTheApplicationBecomesTheNewBase) {
  grid->SetBounds(0, 0, 455, 200);
  UseColumns({"ID", "Name", "Notes"});
  for (int i = 0; i < 3; ++i) grid->Columns()[i]->SetWidth(160);
  Fill(3);
  Show();
  // Set after the first layout, when the widths on screen are 151, 151 and 153. The two untouched
  // columns enter the next scaling with those widths, not with their original 160.
  grid->Columns()[0]->SetWidth(200);
  // New bases 200, 151, 153 (sum 504) scaled to 455.
  EXPECT_EQ(grid->Columns()[0]->Width(), 180);
  // 200 * 455 / 504 is 180.55 and 151 * 455 / 504 is 136.29, both cut down. The last column gets
  // the remaining 139, one more than its own share of 138.
  EXPECT_EQ(grid->Columns()[1]->Width(), 136);
  EXPECT_EQ(grid->Columns()[2]->Width(), 455 - 180 - 136);
}

TEST_F(QexGridTest, FixedWidthColumnsKeepTheirWidthAndTheLastFreeOneAbsorbsRounding) {
  grid->SetBounds(0, 0, 400, 200);
  UseColumns({"ID", "Name", "Notes"});
  for (int i = 0; i < 3; ++i) grid->Columns()[i]->SetWidth(100);
  // The fixed column leaves the sharing altogether: 400 - 100 = 300 is split between two equal
  // bases, 150 each. The rest would go to column 1, the last one still free, though here the
  // division leaves none.
  grid->Columns()[2]->SetFixedWidth(true);
  Fill(3);
  Show();
  EXPECT_EQ(grid->Columns()[2]->Width(), 100);
  EXPECT_EQ(grid->Columns()[0]->Width(), 150);
  EXPECT_EQ(grid->Columns()[1]->Width(), 150);
}

TEST_F(QexGridTest, IndicatorWidthAndLinesCountInAutomaticWidths) {
  grid->SetBounds(0, 0, 400, 200);
  UseColumns({"ID", "Name"});
  for (int i = 0; i < 2; ++i) grid->Columns()[i]->SetWidth(100);
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgIndicator, TDBGridOption::dgColLines});
  Fill(3);
  Show();
  // 400 - 11 (indicator) = 389 for two columns and their lines.
  EXPECT_EQ(grid->Columns()[0]->Width() + grid->Columns()[1]->Width() + 2, 389);
  // With the indicator on, grid column 0 is the indicator and data columns move up by one, so
  // ColWidths and Columns() no longer share an index.
  EXPECT_EQ(grid->ColWidths(0), 11);
}

TEST_F(QexGridTest, NoDataTextShowsCentredUntilAnActiveDatasetIsLinked) {
  Show();
  pw::TBitmap& b = form->BackBuffer();
  // Below the first (empty) row and its focus frame.
  const pw::TRect body = pw::Rect(0, 50, grid->Width() - 4, grid->Height());
  const Ink ink = InkIn(b, body);
  // This has to stop the test on failure, because the centre of an empty ink box is a meaningless
  // number.
  ASSERT_GT(ink.count, 20);
  EXPECT_NEAR((ink.box.Left + ink.box.Right) / 2, grid->Width() / 2, 3);
  EXPECT_NEAR((ink.box.Top + ink.box.Bottom) / 2, grid->Height() / 2, 3);
  EXPECT_LT(ink.box.Height(), 16);  // one line
  // No records, yet the text must go: what counts is the active link, not whether there are rows.
  // The check then looks only at a band of 20 pixels around the middle, where the text stood.
  Fill(0);
  Run();
  EXPECT_EQ(InkIn(b, pw::Rect(0, grid->Height() / 2 - 10, grid->Width(), grid->Height() / 2 + 10)).count, 0);
}

TEST_F(QexGridTest, SortTypeFiresOnceAndShowsItsMark) {
  Fill(3);
  Show();
  int fired = 0;
  TqexDBColumn* seen = nullptr;
  grid->OnSortChanged = [&](pw::TObject*, TqexDBColumn* c) {
    ++fired;
    seen = c;
  };
  TqexDBColumn* name = grid->Columns()[1];
  // The marks are recognised by exact colour. The arrow and filter inks differ, so a cell can be
  // tested for either one alone or for both together.
  const TColor arrowInk = pw::RGB(64, 64, 64), filterInk = pw::RGB(0, 0, 160);
  EXPECT_EQ(CountInCell(1, 0, arrowInk), 0);
  name->SetSortType(TqexSortType::stDescending);
  // Setting the same value again must not raise the event, so the count stays at 1.
  name->SetSortType(TqexSortType::stDescending);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(seen, name);
  Run();
  EXPECT_GT(CountInCell(1, 0, arrowInk), 0);
  EXPECT_EQ(CountInCell(1, 0, filterInk), 0);
  // The descending mark points down: its widest row is above its point.
  const pw::TRect cell = grid->CellRect(1, 0);
  // Finds the topmost row holding arrow ink and counts its pixels; the loop ends as soon as
  // firstRow is set. A mark pointing up would start with its narrow point instead of the 7-pixel
  // base.
  int firstRow = -1, firstWidth = 0;
  for (int y = cell.Top; y < cell.Bottom && firstRow < 0; ++y) {
    int n = 0;
    for (int x = cell.Left; x < cell.Right; ++x) n += At(x, y) == arrowInk ? 1 : 0;
    if (n) firstRow = y, firstWidth = n;
  }
  EXPECT_EQ(firstWidth, 7);

  name->SetSortType(TqexSortType::stAscending);
  name->SetFiltered(true);
  Run();
  EXPECT_GT(CountInCell(1, 0, filterInk), 0);  // the filter-ascending mark
  EXPECT_GT(CountInCell(1, 0, arrowInk), 0);
  name->SetSortType(TqexSortType::stNone);
  Run();
  EXPECT_GT(CountInCell(1, 0, filterInk), 0);  // the filter mark alone
  EXPECT_EQ(CountInCell(1, 0, arrowInk), 0);
  // One event each for descending, ascending and none. The repeated descending call and
  // SetFiltered add nothing.
  EXPECT_EQ(fired, 3);
}

TEST_F(QexGridTest, IndicatorWidthHasAMinimum) {
  // A width below the minimum is raised, not refused. The minimum depends on the options: 11
  // normally, 20 with eoFixedLikeColumn.
  grid->SetWidthOfIndicator(5);
  EXPECT_EQ(grid->WidthOfIndicator(), 11);
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoFixedLikeColumn});
  grid->SetWidthOfIndicator(5);
  EXPECT_EQ(grid->WidthOfIndicator(), 20);
}

TEST_F(QexGridTest, CheckBoxSelectWidensTheIndicatorAndGivesItBack) {
  // 8 (no lines) + 13 (check box) + 9 (indicator image).
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoCheckBoxSelect});
  EXPECT_EQ(grid->WidthOfIndicator(), 30);
  // 12 is above the plain minimum of 11 but below the 30 needed for the check box, so it is raised
  // to 30.
  grid->SetWidthOfIndicator(12);
  EXPECT_EQ(grid->WidthOfIndicator(), 30);
  grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoCheckBoxSelect});
  // The width returns to the 11 from before the option; the 12 asked for in between leaves no
  // trace.
  EXPECT_EQ(grid->WidthOfIndicator(), 11);
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgColLines, TDBGridOption::dgRowLines});
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoCheckBoxSelect});
  // With column and row lines on, the margin is 4 instead of 8: 4 + 13 + 9 = 26.
  EXPECT_EQ(grid->WidthOfIndicator(), 26);
}

TEST_F(QexGridTest, MultiSelectStaysOutOfTheBaseGrid) {
  Fill(5);
  Show();
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgMultiSelect});
  EXPECT_TRUE(grid->Options().Contains(TDBGridOption::dgMultiSelect));
  // The derived grid reports the option while the set held by the base class lacks it, so the two
  // must not be expected to agree. The cast picks the base's own getter.
  EXPECT_FALSE(static_cast<pw::TDBGrid*>(grid)->Options().Contains(TDBGridOption::dgMultiSelect));
  grid->SelectedRows().SetCurrentRowSelected(true);
  // Applying an unchanged set must keep the selection; only taking dgMultiSelect away empties it,
  // as the last two lines show.
  grid->SetOptions(grid->Options());
  EXPECT_EQ(grid->SelectedRows().Count(), 1);
  grid->SetOptions(grid->Options() - TDBGridOptions{TDBGridOption::dgMultiSelect});
  EXPECT_EQ(grid->SelectedRows().Count(), 0);
}

TEST_F(QexGridTest, LoadingHoldsBackAlwaysShowEditor) {
  // A separate grid is used so the test can open and close the loading state itself. It has no
  // owner, so the unique_ptr is the one that frees it.
  auto loaded = std::make_unique<TqexDBGrid>(nullptr);
  loaded->BeginLoading();
  TDBGridOptions o = loaded->Options() - TDBGridOptions{TDBGridOption::dgRowSelect};
  loaded->SetOptions(o + TDBGridOptions{TDBGridOption::dgEditing, TDBGridOption::dgAlwaysShowEditor});
  // While loading, the request is held back from both sets, the grid's own and the base's.
  // EndLoading then applies it without a second SetOptions call.
  EXPECT_FALSE(loaded->Options().Contains(TDBGridOption::dgAlwaysShowEditor));
  EXPECT_FALSE(static_cast<pw::TDBGrid*>(loaded.get())->Options().Contains(TDBGridOption::dgAlwaysShowEditor));
  loaded->EndLoading();
  EXPECT_TRUE(loaded->Options().Contains(TDBGridOption::dgAlwaysShowEditor));
}

TEST_F(QexGridTest, FrozenColumnsLoseTabStopsAndKeepTheRow) {
  Fill(10);
  Show();
  ds.MoveBy(3);
  Run();
  // Row 0 holds the titles, so the fourth record is on row 4. Without this starting point the
  // later check that freezing keeps the row would prove nothing.
  ASSERT_EQ(grid->Row(), 4);
  grid->SetFixedCols(2);
  EXPECT_EQ(grid->FixedCols(), 2);
  EXPECT_EQ(static_cast<pw::TCustomGrid*>(grid)->FixedCols(), 2);
  EXPECT_EQ(grid->Row(), 4);
  // Tab stops are addressed by grid column. The indicator is still off here, so 0 and 1 are the
  // two frozen data columns.
  EXPECT_FALSE(grid->TabStops(0));
  EXPECT_FALSE(grid->TabStops(1));
  EXPECT_TRUE(grid->TabStops(2));
  // With the indicator the frozen count stays the same number of data columns.
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgIndicator});
  EXPECT_EQ(grid->FixedCols(), 2);
  // The base grid counts the indicator as a fixed column too: 2 data columns + 1 = 3.
  EXPECT_EQ(static_cast<pw::TCustomGrid*>(grid)->FixedCols(), 3);
  grid->SetFixedCols(99);
  // Too large a count is cut so that at least one column stays free to scroll; a negative one
  // becomes 0.
  EXPECT_EQ(grid->FixedCols(), grid->Columns().Count() - 1);
  grid->SetFixedCols(-4);
  EXPECT_EQ(grid->FixedCols(), 0);
}

TEST_F(QexGridTest, FrozenCountIsStoredUntilTheLinkIsActive) {
  // Set before the dataset is filled. The getter already answers 2, and the tab stop check at the
  // end shows that the stored count is really applied once data arrives.
  grid->SetFixedCols(2);
  EXPECT_EQ(grid->FixedCols(), 2);
  Fill(4);
  Show();
  EXPECT_EQ(grid->FixedCols(), 2);
  EXPECT_FALSE(grid->TabStops(1));
}

TEST_F(QexGridTest, DefaultRowHeightSurvivesLayoutAndKeepsTheTitleHeight) {
  Fill(4);
  Show();
  grid->SetDefaultRowHeight(22);
  EXPECT_EQ(grid->RowHeights(1), 22);
  EXPECT_EQ(grid->RowHeights(0), 20);
  // Zero is ignored and the 22 stays in force.
  grid->SetDefaultRowHeight(0);
  EXPECT_EQ(grid->DefaultRowHeight(), 22);
  grid->Columns()[0]->SetVisible(false);  // a new layout
  EXPECT_EQ(grid->DefaultRowHeight(), 22);
  grid->GridStyle().SetTitleHeight(30);
  // The title height and the data row height are independent: changing one leaves the other at 22.
  EXPECT_EQ(grid->RowHeights(0), 30);
  EXPECT_EQ(grid->RowHeights(1), 22);
}

TEST_F(QexGridTest, ColumnAssignCopiesTheMarksTagAndEllipsis) {
  UseColumns({"ID", "Name"});
  Fill(2);
  Show();
  int fired = 0;
  grid->OnSortChanged = [&](pw::TObject*, TqexDBColumn*) { ++fired; };
  TqexDBColumn* a = grid->Columns()[0];
  TqexDBColumn* b = grid->Columns()[1];
  a->SetSortType(TqexSortType::stAscending);
  a->Tag = 7;
  a->SetTextEllipsis(TqexTextEllipsis::teEnd);
  // Sorting the source column has already raised the event, so the counter is cleared to measure
  // Assign alone.
  fired = 0;
  b->Assign(*a);
  EXPECT_EQ(b->SortType(), TqexSortType::stAscending);
  EXPECT_EQ(b->Tag, 7);
  EXPECT_EQ(b->TextEllipsis(), TqexTextEllipsis::teEnd);
  EXPECT_EQ(b->FieldName(), "ID");
  // The sort mark is copied as a real change of b, so listeners hear of it exactly once.
  EXPECT_EQ(fired, 1);
  b->SetBaseWidth(40);
  b->RestoreDefaults();
  EXPECT_EQ(b->BaseWidth(), -1);
}

TEST_F(QexGridTest, ColumnClassesAreRegistered) {
  EXPECT_TRUE(pw::IsClassRegistered("TqexDBColumn"));
  EXPECT_TRUE(pw::IsClassRegistered("TqexDBGridColumns"));
  std::unique_ptr<pw::TPersistent> made = pw::CreateRegisteredClass("TqexDBColumn");
  EXPECT_NE(dynamic_cast<TqexDBColumn*>(made.get()), nullptr);
  // The grid check is folded into the cast: columns that know no grid turn into a null pointer and
  // fail here as well.
  EXPECT_NE(dynamic_cast<TqexDBGridColumns*>(grid->Columns().Grid() ? &grid->Columns() : nullptr), nullptr);
}

// Sends the hint message straight to the grid, so no test waits for a hint timer. The grid writes
// its answer into info, which the tests read after each question.
class QexGridHintTest : public QexGridTest {
 protected:
  // Asks the grid about a hint with the mouse at (x, y); true when it shows.
  bool Ask(int x, int y) {
    // Cleared on each call, so text or a position left by an earlier question cannot pass for a
    // new answer.
    info = pw::THintInfo{};
    info.HintControl = grid;
    info.CursorPos = {x, y};
    // A result of 0 lets the hint show; any other value refuses it.
    return grid->Perform(pw::CM_HINTSHOW, 0, reinterpret_cast<pw::LPARAM>(&info)) == 0;
  }
  // Takes grid columns and rows, titles being row 0, and points 2 pixels inside the cell's corner
  // to stay clear of its border.
  bool AskCell(int col, int row) {
    const pw::TRect r = grid->CellRect(col, row);
    return Ask(r.Left + 2, r.Top + 2);
  }
  pw::THintInfo info;
};

TEST_F(QexGridHintTest, TitleHintShowsTheFilter) {
  Fill(3);
  Show();
  EXPECT_TRUE(AskCell(1, 0));
  // The title hint appears even when no filter is set; the text after the prefix is then empty.
  EXPECT_EQ(info.HintStr, "Filter: ");
  ds.SetFilterText("ID > 1");
  EXPECT_TRUE(AskCell(1, 0));
  EXPECT_EQ(info.HintStr, "Filter: ID > 1");
}

TEST_F(QexGridHintTest, DataHintShowsOnlyTextThatDoesNotFit) {
  UseColumns({"ID", "Name"});
  Fill(3);
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("A name far too long for here");
  ds.Post();
  // Automatic width would replace the 120 set next, and whether the text fits depends on that
  // width.
  grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoAutoWidth});
  grid->Columns()[1]->SetWidth(120);
  Show();
  grid->SetHint("grid hint");
  EXPECT_TRUE(AskCell(1, 1));
  EXPECT_EQ(info.HintStr, "A name far too long for here");
  const pw::TRect cell = grid->CellRect(1, 1);
  // The hint's area is the cell grown by one pixel on each side, and its position is the cell's
  // corner in screen coordinates, so it covers the text it completes.
  EXPECT_EQ(info.CursorRect, cell.Inflate(1, 1));
  EXPECT_EQ(info.HintPos, grid->ClientToScreen({cell.Left, cell.Top}));
  // Refused outright: the grid's own hint, set above, does not step in when the cell text fits.
  EXPECT_FALSE(AskCell(1, 2));  // "Name 2" fits
  grid->Columns()[1]->SetForceHint(true);
  EXPECT_TRUE(AskCell(1, 2));
  EXPECT_EQ(info.HintStr, "Name 2");
  grid->Columns()[1]->SetForceHint(false);
  grid->Columns()[1]->SetAlignment(pw::TAlignment::taRightJustify);
  EXPECT_FALSE(AskCell(1, 2));  // fits, so the alignment does not matter
}

TEST_F(QexGridHintTest, HintFieldAndHandlerDecideTheText) {
  Fill(3);
  Show();
  // The hint text now comes from the ID field of the row, even over the Name column, and is still
  // measured for fit.
  grid->SetHintField("ID");
  EXPECT_FALSE(AskCell(1, 3));  // "3" fits
  // The handler runs even when the text fits, receives that text by reference and can force it to
  // show. On row 3 it turns "3" into "#3 in Name".
  grid->OnCellHint = [](pw::TObject*, TqexDBColumn* column, std::string& text, pw::THintInfo&, bool& force) {
    text = "#" + text + " in " + column->FieldName();
    force = true;
  };
  EXPECT_TRUE(AskCell(1, 3));
  EXPECT_EQ(info.HintStr, "#3 in Name");
  // An unknown field name raises nothing; the grid's own hint takes its place and still passes
  // through the handler.
  grid->SetHintField("Missing");
  grid->SetHint("plain");
  EXPECT_TRUE(AskCell(1, 3));
  EXPECT_EQ(info.HintStr, "#plain in Name");
}

TEST_F(QexGridHintTest, NothingShowsOverTheIndicatorOrOutsideTheCells) {
  Fill(3);
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgIndicator});
  Show();
  EXPECT_FALSE(AskCell(0, 1));
  // Near the bottom edge, below the three records, there is no cell.
  EXPECT_FALSE(Ask(5, grid->Height() - 2));
  grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoCellHint});
  grid->SetHint("standard");
  EXPECT_TRUE(AskCell(0, 1));  // left to the standard hint
}

TEST_F(QexGridTest, RightClickOnATitleIsReported) {
  Fill(3);
  Show();
  int titles = 0;
  grid->OnRightClickTitle = [&](pw::TObject*) { ++titles; };
  const pw::TRect title = grid->CellRect(1, 0), data = grid->CellRect(1, 2);
  // Cell coordinates are passed to the form unchanged, which relies on the grid standing at the
  // form's origin.
  pw::SimulateClick(*form, title.Left + 3, title.Top + 3, pw::TMouseButton::mbRight);
  pw::SimulateClick(*form, data.Left + 3, data.Top + 3, pw::TMouseButton::mbRight);
  Run();
  EXPECT_EQ(titles, 1);
}

TEST_F(QexGridTest, TheWheelMovesTheRecordUnlessHandled) {
  Fill(5);
  Show();
  const pw::TRect cell = grid->CellRect(1, 2);
  // The wheel distance travels in the high word of WPARAM. The cast to 16 bits keeps a negative
  // value from spilling over: -120 becomes 0xFF88, shifted to 0xFF880000.
  auto wheel = [&](int delta) {
    pw::Application().PostInput(form->Handle(), pw::WM_MOUSEWHEEL,
                                static_cast<pw::WPARAM>(static_cast<std::uint16_t>(delta)) << 16,
                                pw::MAKELPARAM(cell.Left + 2, cell.Top + 2));
    Run();
  };
  wheel(-120);
  EXPECT_EQ(RecNo(), 2);
  wheel(120);
  EXPECT_EQ(RecNo(), 1);
  // A handler that reports the turn as handled stops the grid from moving the record.
  grid->OnMouseWheelDown = [](pw::TObject*, pw::TShiftState, pw::TPoint, bool& handled) { handled = true; };
  wheel(-120);
  EXPECT_EQ(RecNo(), 1);
}

TEST_F(QexGridTest, EditorShowsOnlyOnPlainEditableColumns) {
  Fill(4);
  ds.Edit();
  ds.FieldByName("Notes")->SetAsString("a memo");
  ds.Post();
  grid->SetOptions(grid->Options() - TDBGridOptions{TDBGridOption::dgRowSelect} +
                   TDBGridOptions{TDBGridOption::dgEditing});
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoShowGlyphs});
  Show();
  grid->SetFocus();
  int changes = 0;
  grid->OnEditChange = [&](pw::TObject*) { ++changes; };
  // Tries to open the editor with F2 and closes it with Escape, so each call starts without one. A
  // missing editor counts as not shown.
  auto editorShowsOn = [&](int dataCol) {
    grid->SetSelectedIndex(dataCol);
    Key(pw::VK_F2);
    const bool shows = grid->InplaceEditor() && grid->InplaceEditor()->Visible();
    Key(pw::VK_ESCAPE);
    return shows;
  };
  EXPECT_TRUE(editorShowsOn(1));   // Name
  EXPECT_FALSE(editorShowsOn(2));  // Notes shows a glyph
  EXPECT_FALSE(editorShowsOn(3));  // Done is a check box
  // Nothing was typed, so opening and closing the editor alone must raise OnEditChange.
  EXPECT_GT(changes, 0);
  // Column 1 opened an editor a moment ago; being frozen is the only thing that has changed.
  grid->SetFixedCols(2);
  EXPECT_FALSE(editorShowsOn(1));  // frozen
}

}  // namespace
}  // namespace qex
