// What the maker's data grid paints, read back from the form's back buffer: stripes by
// screen row, highlighted rows and their colours, the title gradient, memo modes, check
// boxes, pictures, glyphs, images chosen by value, frozen columns and the indicator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "controls/db_grid.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/image_list.h"
#include "tests/controls/db_grid_fixture.h"

namespace qex {
namespace {

using pw::TDBGridOption;
using pw::TDBGridOptions;

// These tests fill the dataset, set options and style, show the form, and compare single pixels or
// exact pixel counts of cells with the expected colours. A change made after Show needs Run before
// the pixels are read, because the grid repaints while messages are processed. Many tests move the
// current record away from the row they measure, since the current row has its own highlight
// colour. Row 0 holds the titles, and turning on the indicator puts an extra column in front,
// which shifts the grid index of each data column by one but not its index in Columns().
class QexGridPaintTest : public QexGridTest {
 protected:
  // A pixel of a data cell away from its text (near the right end).
  TColor Background(int col, int row) {
    const pw::TRect r = grid->CellRect(col, row);
    return At(r.Right - 4, r.Top + r.Height() / 2);
  }
  // The record a screen row shows.
  std::string NameAtRow(int row) {
    pw::TGridDataLink& link = grid->DataLink();
    // Pointing the data link at another buffered record lets the fields read that row without
    // moving the dataset. The old index must be put back, or the fields would go on reading the
    // wrong record. With one title row, screen row 1 is buffer index 0.
    const int old = link.ActiveRecord();
    link.SetActiveRecord(row - grid->TitleOffset());
    std::string name = ds.FieldByName("Name")->AsString();
    link.SetActiveRecord(old);
    return name;
  }
  // Call this before setting a column width that must hold, since automatic sizing would refit it.
  void NoAutoWidth() { grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoAutoWidth}); }
  // The dataset stays on recNo afterwards, so callers usually move away to take the highlight off
  // the row they just changed.
  void SetRecord(int recNo, const char* field, const std::string& value) {
    ds.SetRecNo(recNo);
    ds.Edit();
    // An empty value stands for null: the field is cleared instead of being given an empty string.
    if (value.empty())
      ds.FieldByName(field)->Clear();
    else
      ds.FieldByName(field)->SetAsString(value);
    ds.Post();
  }
  // Only exact black counts, so text edges blended with the background are left out, and the
  // indicator images can be told apart by their totals.
  int CountBlack(int col, int row) { return CountInCell(col, row, pw::clBlack); }

  // The colours the grid style has before a test changes it. Odd and even refer to the screen row,
  // with the first data row being 1.
  const TColor kOdd = 0xA6CAF0, kEven = 0xE5E5E5, kActive = 0x00FFFF, kSelected = 0xFFFF00;
};

TEST_F(QexGridPaintTest, StripesFollowScreenRowsNotRecords) {
  Fill(20);
  grid->SetDefaultRowHeight(18);
  grid->GridStyle().SetUseStripes(true);
  Show();
  EXPECT_EQ(Background(1, 1), kActive);  // the current record
  for (int row = 2; row <= 7; ++row) EXPECT_EQ(Background(1, row), row % 2 ? kOdd : kEven) << row;

  // The title row is not a record row, hence the minus one. From record 1, moving by visible - 1
  // lands on the last visible record without scrolling.
  const int visible = grid->RowCount() - 1;
  ds.MoveBy(visible - 1);  // the last visible record
  Run();
  ASSERT_EQ(NameAtRow(10), "Name 10");
  EXPECT_EQ(Background(1, 10), kEven);
  // Record 10 moves up from row 10 to row 9 and changes from the even to the odd colour, because
  // the stripe belongs to the row and not to the record.
  ds.Next();  // scrolls by one row
  Run();
  EXPECT_EQ(NameAtRow(9), "Name 10");
  EXPECT_EQ(Background(1, 9), kOdd);
  EXPECT_EQ(Background(1, 10), kEven);
  EXPECT_EQ(Background(1, visible), kActive);
}

TEST_F(QexGridPaintTest, SelectedRecordsUseTheSelectedColourOrTheirStripe) {
  Fill(8);
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgMultiSelect});
  Show();
  ds.SetRecNo(3);
  grid->SelectedRows().SetCurrentRowSelected(true);
  // Record 3 must stop being current, or the active colour would hide its selected colour.
  ds.First();
  Run();
  EXPECT_EQ(Background(1, 1), kActive);
  EXPECT_EQ(Background(1, 3), kSelected);
  EXPECT_EQ(Background(1, 4), pw::ColorToRGB(pw::clWindow));
  // Without the selected colour the row falls back to what it would have unselected: the window
  // colour first, and the odd stripe of row 3 once stripes are on.
  grid->GridStyle().Highlighting().SetUseSelected(false);
  Run();
  EXPECT_EQ(Background(1, 3), pw::ColorToRGB(pw::clWindow));
  grid->GridStyle().SetUseStripes(true);
  Run();
  EXPECT_EQ(Background(1, 3), kOdd);
  EXPECT_EQ(Background(1, 4), kEven);
}

TEST_F(QexGridPaintTest, TitlesGetTheStyleGradient) {
  Fill(2);
  Show();
  const pw::TRect r = grid->CellRect(1, 0);
  // The gradient runs from white at the top to a grey of about 0xDD. The lower sample is taken
  // just above the edge, where the blend is not quite finished, hence the tolerance of 2.
  const TColor top = At(r.Right - 8, r.Top), bottom = At(r.Right - 8, r.Bottom - 2);
  EXPECT_EQ(top, 0xFFFFFFu);
  EXPECT_NEAR(pw::GetRValue(bottom), 0xDD, 2);
  EXPECT_EQ(pw::GetRValue(bottom), pw::GetBValue(bottom));
  // The same colour at both ends makes the gradient flat, so one sample at any height is enough.
  grid->GridStyle().Title().SetColorFrom(pw::clRed);
  grid->GridStyle().Title().SetColorTo(pw::clRed);
  Run();
  EXPECT_EQ(At(r.Right - 8, r.Top + 5), pw::ColorToRGB(pw::clRed));
}

TEST_F(QexGridPaintTest, SelectedTitleIsSunkenUnderTheOption) {
  Fill(2);
  grid->SetOptions(grid->Options() - TDBGridOptions{TDBGridOption::dgRowSelect} +
                   TDBGridOptions{TDBGridOption::dgColLines});
  Show();
  // Selecting the column alone changes nothing; its title is drawn sunken only once
  // eoSelectedTitle is on. The title of column 0 must stay raised throughout.
  grid->SetSelectedIndex(1);
  const pw::TRect r = grid->CellRect(1, 0);
  Run();
  EXPECT_EQ(At(r.Left, r.Top), pw::ColorToRGB(pw::clBtnHighlight));
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoSelectedTitle});
  Run();
  EXPECT_EQ(At(r.Left, r.Top), pw::ColorToRGB(pw::cl3DDkShadow));
  EXPECT_EQ(At(grid->CellRect(0, 0).Left, 0), pw::ColorToRGB(pw::clBtnHighlight));
}

// One case: value is stored in Notes, and shown is the text the grid must then give for the memo
// cell in that mode.
struct MemoCase {
  TMemoTextDisplay mode;
  std::string value;  // empty: null
  std::string shown;
};

TEST_F(QexGridPaintTest, MemoTextFollowsTheDisplayMode) {
  Fill(1);
  Show();
  TqexDBColumn* notes = grid->Columns()[2];
  // 150 characters go past the 100 that the cropped mode keeps. Cropped text ends at the first
  // line break or at 100 characters, while mtdLine1 ends at the line break alone, so the long line
  // comes back whole.
  const std::string longLine(150, 'x');
  const MemoCase cases[] = {
      {TMemoTextDisplay::mtdStandard, "", ""},
      {TMemoTextDisplay::mtdStandard, "text", "(MEMO)"},
      {TMemoTextDisplay::mtdFull, "one\r\ntwo", "one\r\ntwo"},
      {TMemoTextDisplay::mtdCropped, "one\r\ntwo", "one"},
      {TMemoTextDisplay::mtdCropped, longLine, std::string(100, 'x')},
      {TMemoTextDisplay::mtdLine1, "one\r\ntwo", "one"},
      {TMemoTextDisplay::mtdLine1, longLine, longLine},
  };
  for (const MemoCase& c : cases) {
    // The record is posted and stays current, so the field passed below already holds the new
    // value.
    SetRecord(1, "Notes", c.value);
    notes->SetMemoTextDisplay(c.mode);
    EXPECT_EQ(grid->MemoCellText(notes, ds.FieldByName("Notes")), c.shown) << c.value;
  }
  // A field that is not a memo keeps its own text whatever the column's mode is.
  EXPECT_EQ(grid->MemoCellText(notes, ds.FieldByName("Name")), "Name 1");
}

TEST_F(QexGridPaintTest, EllipsisColumnsPaintMemosInTheirMode) {
  Fill(3);
  // 36 pixels leave room for two lines of text, so the upper and lower halves can be checked
  // separately.
  grid->SetDefaultRowHeight(36);
  TqexDBColumn* notes = grid->Columns()[2];
  notes->SetTextEllipsis(TqexTextEllipsis::teEnd);
  notes->SetMemoTextDisplay(TMemoTextDisplay::mtdStandard);
  Show();
  EXPECT_EQ(CountBlack(2, 2), 0);  // "(Memo)" shows as nothing
  SetRecord(2, "Notes", "first\r\nsecond");
  ds.First();
  notes->SetMemoTextDisplay(TMemoTextDisplay::mtdFull);
  Run();
  const pw::TRect r = grid->CellRect(2, 2);
  // Counts dark pixels by a red value under 0x80 instead of exact black, so smoothed text counts
  // as well.
  auto inkIn = [&](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) n += pw::GetRValue(At(x, y)) < 0x80 ? 1 : 0;
    return n;
  };
  EXPECT_GT(inkIn(r.Top, r.Top + 17), 0);
  EXPECT_GT(inkIn(r.Top + 18, r.Bottom), 0);  // the second line
  // Only the first line is left, so the upper half keeps its ink and the lower half must have
  // none.
  notes->SetMemoTextDisplay(TMemoTextDisplay::mtdLine1);
  Run();
  EXPECT_GT(inkIn(r.Top, r.Top + 17), 0);
  EXPECT_EQ(inkIn(r.Top + 18, r.Bottom), 0);
}

TEST_F(QexGridPaintTest, BooleanFieldsShowAsCheckBoxes) {
  Fill(3);
  SetRecord(1, "Done", "True");
  SetRecord(3, "Done", "False");
  ds.SetRecNo(2);  // leaves record 1 and 3 unhighlighted
  Show();
  // The tick: seven columns of three pixels in the window text colour.
  EXPECT_EQ(CountInCell(3, 1, pw::ColorToRGB(pw::clWindowText)), 21);
  // No pixel of an unticked box has the window text colour, so its frame is drawn in another
  // colour and the 21 above belong to the tick alone.
  EXPECT_EQ(CountInCell(3, 3, pw::ColorToRGB(pw::clWindowText)), 0);
  grid->SetExOptions(grid->ExOptions() - TExOptions{TExOption::eoBooleanAsCheckBox});
  Run();
  EXPECT_NE(CountInCell(3, 1, pw::ColorToRGB(pw::clWindowText)), 21);  // the text "True"
}

// Null paints no tick, the same as False. Record 2 is made current so that row 1 is drawn without
// the highlight.
TEST_F(QexGridPaintTest, NullBooleanShowsUnchecked) {
  Fill(2);
  ds.SetRecNo(2);
  Show();
  EXPECT_EQ(CountInCell(3, 1, pw::ColorToRGB(pw::clWindowText)), 0);
}

TEST_F(QexGridPaintTest, PictureIsScaledToTheCellHeightCentredAndInset) {
  pw::TBitmap picture(200, 100);
  picture.Canvas().Brush().SetColor(pw::clRed);
  picture.Canvas().FillRect(pw::Rect(0, 0, 200, 100));
  const std::string path = (std::filesystem::temp_directory_path() / "qex_grid_picture.png").string();
  // The picture goes through a PNG file to get the encoded bytes that the graphic field stores.
  // The file is read in binary mode, since text mode could alter the bytes on some platforms.
  ASSERT_TRUE(picture.SaveToPNG(path));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  Fill(3);
  ds.SetRecNo(2);
  ds.Edit();
  ds.FieldByName("Pic")->SetAsString(bytes);
  ds.Post();
  ds.First();
  NoAutoWidth();
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoDrawGraphicField});
  grid->SetDefaultRowHeight(18);
  // Fixes the cell at 50 by 18, the size that the pixel numbers below depend on.
  grid->Columns()[4]->SetWidth(50);
  Show();
  const pw::TRect cell = grid->CellRect(4, 2);
  ASSERT_EQ(cell.Width(), 50);
  ASSERT_EQ(cell.Height(), 18);
  // Scaled to the cell height, 200 x 100 becomes 36 x 18. Centred in 50 pixels it starts at (50 -
  // 36) / 2 = 7 and ends before 43. Taking one pixel off each side leaves columns 8 to 41 and rows
  // 1 to 16, which is 34 * 16. The four samples check the corners just inside and the pixels just
  // outside.
  EXPECT_EQ(CountInCell(4, 2, pw::ColorToRGB(pw::clRed)), 34 * 16);
  EXPECT_EQ(At(cell.Left + 8, cell.Top + 1), pw::ColorToRGB(pw::clRed));
  EXPECT_EQ(At(cell.Left + 41, cell.Top + 16), pw::ColorToRGB(pw::clRed));
  EXPECT_NE(At(cell.Left + 7, cell.Top + 1), pw::ColorToRGB(pw::clRed));
  EXPECT_NE(At(cell.Left + 42, cell.Top + 16), pw::ColorToRGB(pw::clRed));
  EXPECT_EQ(CountInCell(4, 3, pw::ColorToRGB(pw::clRed)), 0);  // no picture, nothing drawn
}

TEST_F(QexGridPaintTest, GlyphsStandInForFieldsWithValues) {
  Fill(3);
  SetRecord(2, "Notes", "some text");
  ds.First();
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoShowGlyphs});
  Show();
  pw::TBitmap& memo = GetGridBitmap(1);
  // The expected count is taken from the glyph itself, so the test does not depend on what the
  // picture looks like, only on all of its black pixels reaching the cell.
  int glyphBlack = 0;
  for (int y = 0; y < memo.Height(); ++y)
    for (int x = 0; x < memo.Width(); ++x) glyphBlack += memo.Pixel(x, y) == pw::clBlack ? 1 : 0;
  EXPECT_EQ(CountBlack(2, 2), glyphBlack);
  EXPECT_EQ(CountInCell(2, 2, 0x008080), 0);  // the key colour never shows
  EXPECT_NE(CountBlack(2, 3), glyphBlack);    // a null memo shows its text
}

TEST_F(QexGridPaintTest, ImageColumnsShowTheImageOfTheValue) {
  pw::TImageList images(nullptr);
  images.SetSize(10, 10);
  for (TColor c : {pw::clRed, pw::clLime, pw::clBlue}) {
    pw::TBitmap image(10, 10);
    image.Canvas().Brush().SetColor(pw::clWhite);
    image.Canvas().FillRect(pw::Rect(0, 0, 10, 10));
    image.Canvas().Brush().SetColor(c);
    // The coloured square covers 2 to 7 in both directions, 6 * 6 = 36 pixels, which is the count
    // expected in a cell that shows the image.
    image.Canvas().FillRect(pw::Rect(2, 2, 8, 8));
    images.Add(image);
  }
  Fill(5);
  // Keeps the highlight away from rows 1 to 3, which are measured below.
  ds.SetRecNo(5);
  grid->SetImages(&images);
  grid->Columns()[0]->SetUseImages(true);
  Show();
  // The value is used as an index from 0: ID 1 gives the second image, lime, and ID 2 the third,
  // blue. ID 3 is past the end and draws no image.
  EXPECT_EQ(CountInCell(0, 1, pw::ColorToRGB(pw::clLime)), 36);  // ID 1
  EXPECT_EQ(CountInCell(0, 2, pw::ColorToRGB(pw::clBlue)), 36);  // ID 2
  EXPECT_EQ(CountInCell(0, 3, pw::ColorToRGB(pw::clBlue)), 0);   // ID 3: no such image
  // Detaching the list must make the images disappear. It also matters for lifetime, since the
  // list is local to this test and the grid lives until the fixture is destroyed.
  grid->SetImages(nullptr);
  Run();
  EXPECT_EQ(CountInCell(0, 2, pw::ColorToRGB(pw::clBlue)), 0);
}

TEST_F(QexGridPaintTest, FrozenColumnsTakeTheFixedColour) {
  Fill(4);
  Show();
  grid->SetFixedCols(1);
  Run();
  EXPECT_EQ(Background(0, 2), pw::ColorToRGB(pw::clBtnFace));
  EXPECT_EQ(Background(1, 2), pw::ColorToRGB(pw::clWindow));
  // With this option a frozen column gives up its fixed colour and takes the row's own, here the
  // even stripe of row 2.
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoFixedLikeColumn});
  grid->GridStyle().SetUseStripes(true);
  Run();
  EXPECT_EQ(Background(0, 2), kEven);
}

TEST_F(QexGridPaintTest, CellParamsHandlerHasTheLastWord) {
  Fill(4);
  grid->OnGetCellParams = [](pw::TObject*, pw::TField* field, pw::TFont&, TColor& background, bool) {
    // The handler changes the colour through the reference. The field pointer is tested before its
    // name is read, so a call without a field leaves the cell as it was.
    if (field && field->FieldName() == "Name") background = pw::clRed;
  };
  Show();
  EXPECT_EQ(Background(1, 3), pw::ColorToRGB(pw::clRed));
  EXPECT_NE(Background(0, 3), pw::ColorToRGB(pw::clRed));
}

class HookedColumn : public TqexDBColumn {
 public:
  void DrawCellHook(pw::TCanvas& canvas, const pw::TRect& rect, bool& handled, pw::TGridDrawState, TColor background,
                    const pw::Variant& value) override {
    // Returning with handled untouched leaves the cell to the grid's normal painting.
    if (value.AsString() != "Name 2") return;
    canvas.Brush().SetColor(pw::clGreen);
    canvas.FillRect(rect);
    // Keeps the colour the grid had worked out for the cell, so the test can check that the stripe
    // was already applied when the hook ran.
    seen = background;
    // Tells the grid that the cell is finished; otherwise its own text could be drawn over the
    // green.
    handled = true;
  }
  // Stays clNone until the hook meets the cell it paints.
  TColor seen = pw::clNone;
};

class HookedGrid : public TqexDBGrid {
 public:
  using TqexDBGrid::TqexDBGrid;

 protected:
  // Gives the column collection a factory that makes HookedColumn objects. The static_cast in the
  // test below depends on it.
  pw::TDBGridColumns* CreateColumns() override {
    return new TqexDBGridColumns(this, [] { return std::make_unique<HookedColumn>(); });
  }
};

TEST_F(QexGridPaintTest, ColumnHookCanPaintACellItself) {
  // The fixture's plain grid is replaced before Fill, so only the new grid gets linked to the
  // data. The grid member must point to the new one because the fixture's helpers all go through
  // it.
  delete grid;
  grid = new HookedGrid(form.get());
  grid->SetParent(form.get());
  grid->SetBounds(0, 0, 480, 300);
  Fill(3);
  grid->GridStyle().SetUseStripes(true);
  Show();
  const pw::TRect r = grid->CellRect(1, 2);
  // Every pixel of the cell is green, so neither text nor lines were painted over it afterwards.
  EXPECT_EQ(CountInCell(1, 2, pw::ColorToRGB(pw::clGreen)), r.Width() * r.Height());
  EXPECT_EQ(static_cast<HookedColumn*>(grid->Columns()[1])->seen, kEven);
  EXPECT_EQ(CountInCell(1, 3, pw::ColorToRGB(pw::clGreen)), 0);
}

// Each test starts with the form already shown, record 1 current and nothing selected. Column 0 is
// the indicator, so changes made in a test body need Run before the pixels are read.
class QexGridIndicatorTest : public QexGridPaintTest {
 protected:
  void SetUp() override {
    Fill(5);
    grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgIndicator, TDBGridOption::dgMultiSelect});
    grid->SetDefaultRowHeight(18);
    Show();
  }
};

TEST_F(QexGridIndicatorTest, ShowsTheRecordStateOfTheCurrentAndSelectedRecords) {
  // Black pixels of the images: arrow 16, edit 15, insert 17, dot 9, dot and arrow 20.
  EXPECT_EQ(CountBlack(0, 1), 16);
  EXPECT_EQ(CountBlack(0, 2), 0);
  ds.Edit();
  Run();
  EXPECT_EQ(CountBlack(0, 1), 15);
  ds.Cancel();
  ds.SetRecNo(3);
  grid->SelectedRows().SetCurrentRowSelected(true);
  Run();
  // A record both current and selected has an image of its own: 20 black pixels, not the 16 + 9 =
  // 25 that the arrow and the dot would add up to.
  EXPECT_EQ(CountBlack(0, 3), 20);
  ds.First();
  Run();
  EXPECT_EQ(CountBlack(0, 3), 9);
  EXPECT_EQ(CountBlack(0, 1), 16);
  // The new record takes the place of the first one on screen, so row 1 now shows the insert
  // image.
  ds.Insert();
  Run();
  EXPECT_EQ(CountBlack(0, 1), 17);
  ds.Cancel();
}

TEST_F(QexGridIndicatorTest, CheckBoxSelectDrawsASelectionBoxPerRecord) {
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoCheckBoxSelect});
  ds.SetRecNo(2);
  grid->SelectedRows().SetCurrentRowSelected(true);
  ds.First();
  Run();
  EXPECT_EQ(grid->ColWidths(0), 30);
  EXPECT_EQ(CountBlack(0, 2), 21 + 9);  // the tick and the selected record's dot
  // An unselected row has a box too, but the frame adds no exact black, so the count stays at
  // zero.
  EXPECT_EQ(CountBlack(0, 4), 0);
}

TEST_F(QexGridIndicatorTest, FixedLikeColumnFillsTheIndicatorWithRowColours) {
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoFixedLikeColumn});
  ds.SetRecNo(3);
  grid->SelectedRows().SetCurrentRowSelected(true);
  ds.First();
  // The indicator now follows the same rules as the data cells: active colour for the current row,
  // selected colour for row 3, and the even stripe for row 2, which is neither.
  grid->GridStyle().SetUseStripes(true);
  Run();
  EXPECT_EQ(Background(0, 1), kActive);
  EXPECT_EQ(Background(0, 3), kSelected);
  EXPECT_EQ(Background(0, 2), kEven);
}

// Puts many of the options together in one grid. With the indicator shown, grid column 2 is Name,
// while Columns()[1] is still Name and Columns()[2] is still Notes.
TEST_F(QexGridPaintTest, SavedPictureOfATypicalGrid) {
  Fill(12);
  SetRecord(3, "Done", "True");
  SetRecord(4, "Notes", "a note\r\nwith two lines");
  ds.First();
  grid->SetOptions(grid->Options() + TDBGridOptions{TDBGridOption::dgIndicator, TDBGridOption::dgMultiSelect});
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoCheckBoxSelect, TExOption::eoShowGlyphs});
  grid->SetDefaultRowHeight(18);
  grid->GridStyle().SetUseStripes(true);
  grid->Columns()[1]->SetSortType(TqexSortType::stAscending);
  grid->Columns()[2]->SetFiltered(true);
  Show();
  ds.SetRecNo(5);
  grid->SelectedRows().SetCurrentRowSelected(true);
  // The current record moves off 5, so row 5 can show the selected colour while row 2 shows the
  // active one.
  ds.SetRecNo(2);
  Run();
  EXPECT_EQ(Background(2, 2), kActive);
  EXPECT_EQ(Background(2, 5), kSelected);
  EXPECT_EQ(Background(2, 3), kOdd);
  EXPECT_EQ(CountBlack(0, 5), 21 + 9);  // ticked and marked as selected
  // PAGEWELL_SAVE_PNG=<file> keeps a picture of it to look at.
  if (const char* path = std::getenv("PAGEWELL_SAVE_PNG")) {
    EXPECT_TRUE(form->BackBuffer().SaveToPNG(path));
  }
}

}  // namespace
}  // namespace qex
