// Editing a page of the viewer in a real X server, over the sample manual: typed text shows on
// the page at once, Ctrl+Z and Ctrl+Y (and the editing bar's Undo and Redo) take edits back and
// do them again on the screen, and Esc with unposted changes asks whether to post them, drop
// them or go on editing, leaving the screen as the edit state says. The page's pixels are read
// back from the screen. The editing bar's Tables menu inserts a table through the size picker and
// changes its rows, columns and cells, and the paragraph, numbering and table-border dialogs
// change what the page shows, with a line between each two rows and every row across the
// table. Skipped only where no X server can be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "dbengine/session/engine_component.h"
#include "manual/dialog_controls.h"
#include "manual/page_edit_tools.h"
#include "manual/page_format_dialogs.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/gfx/bitmap.h"
#include "platform/packs/table_size_picker.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "richtext/editor/page_setup_dialog.h"
#include "richtext/editor/rich_text.h"
#include "richtext/editor/set_mode_control.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_style.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/sample_manual_copy.h"
// Last: the X server's headers bring Xlib's macros.
#include "tests/manual/manual_x11_fixture.h"
#include "tests/support/x11_server.h"

namespace wuz {
namespace {

constexpr int kViewerLeft = 10, kViewerTop = 10, kViewerWidth = 900, kViewerHeight = 560;
constexpr char kStoredEnd[] = "The town or city where the customer is based.";

using pw::testing::ChannelDistance;
using pw::testing::KeepShot;

bool Dark(std::uint32_t colour) {
  const unsigned sum = (colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF);
  return sum < 3 * 128;
}

// The lines a table of the given number of rows added between two pictures of the page. The
// rows share the table's height, from its first line to its last. Only pixels dark now and light
// before count.
struct TableLines {
  std::vector<int> crossings;             // per row, top to bottom: vertical lines across its middle
  std::vector<std::pair<int, int>> ends;  // per row: the first and the last of those lines
  int across = 0;  // lines crossing the middle of the first row's first cell, top to bottom
  int height = 0;
  int left = -1, right = -1;  // the table's top line
};

TableLines ReadTable(const pw::TBitmap& before, const pw::TBitmap& after, int rows) {
  const auto fresh = [&](int x, int y) { return Dark(after.Pixel(x, y)) && !Dark(before.Pixel(x, y)); };
  int top = -1, bottom = -1;
  for (int y = 0; y < after.Height(); ++y) {
    int count = 0;
    for (int x = 0; x < after.Width(); ++x) count += fresh(x, y) ? 1 : 0;
    if (count < 60) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  TableLines lines;
  if (top < 0 || bottom - top < 4 || rows <= 0) return lines;
  lines.height = bottom - top;
  for (int x = 0; x < after.Width(); ++x)
    if (fresh(x, top)) {
      if (lines.left < 0) lines.left = x;
      lines.right = x;
    }
  std::vector<int> firstRow;
  for (int row = 0; row < rows; ++row) {
    const int y = top + (2 * row + 1) * (bottom - top) / (2 * rows);
    int crossings = 0, last = -10, first = -1;
    for (int x = 0; x < after.Width(); ++x) {
      if (!fresh(x, y)) continue;
      if (x > last + 3) {
        ++crossings;
        if (row == 0) firstRow.push_back(x);
      }
      if (first < 0) first = x;
      last = x;
    }
    lines.crossings.push_back(crossings);
    lines.ends.emplace_back(first, last);
  }
  if (firstRow.size() >= 2) {
    const int x = (firstRow[0] + firstRow[1]) / 2;
    int last = -10;
    for (int y = std::max(top - 2, 0); y <= std::min(bottom + 2, after.Height() - 1); ++y) {
      if (!fresh(x, y)) continue;
      if (y > last + 2) ++lines.across;
      last = y;
    }
  }
  return lines;
}

// For each row, top to bottom, the number of vertical lines crossing its middle; empty when the
// table drew no two lines.
std::vector<int> TableShape(const pw::TBitmap& before, const pw::TBitmap& after, int rows) {
  return ReadTable(before, after, rows).crossings;
}

// The first dark column of a band of pixel rows, and where the first run of dark columns ends
// (-1 for none).
std::pair<int, int> FirstInk(const pw::TBitmap& shot, int top, int bottom, int from) {
  const auto column = [&](int x) {
    for (int y = std::max(top, 0); y < std::min(bottom, shot.Height()); ++y)
      if (Dark(shot.Pixel(x, y))) return true;
    return false;
  };
  int first = -1;
  for (int x = from; x < shot.Width(); ++x) {
    if (first < 0 && column(x)) first = x;
    if (first >= 0 && !column(x)) return {first, x};
  }
  return {first, -1};
}

int Middle(const pw::TRect& box) { return (box.Top + box.Bottom) / 2; }

// Where the page's paper starts on a row of pixels: the first of ten light pixels in a row.
int PaperStart(const pw::TBitmap& shot, int y) {
  int light = 0;
  for (int x = 0; x < shot.Width(); ++x) {
    light = Dark(shot.Pixel(x, y)) || (shot.Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF ? 0 : light + 1;
    if (light == 10) return x - 9;
  }
  return 0;
}

// Answers each modal dialog the code under test opens, for as long as it lives.
class DialogScript {
 public:
  explicit DialogScript(pw::TDialogHandler handler) : previous_(pw::SetDialogHandler(std::move(handler))) {}
  ~DialogScript() { pw::SetDialogHandler(previous_); }
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

 private:
  pw::TDialogHandler previous_;
};

class ViewerEditingX11Test : public ManualX11Fixture {
 protected:
  ViewerEditingX11Test() : ManualX11Fixture("1024x768x24", pw::IDCANCEL) {}

  void SetUp() override {
    ManualX11Fixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    manual_ = folder_.Path() + "/manual";
    testing::CopySampleManual(manual_);
    viewer_ = std::make_unique<TqexWUZVForm>(nullptr);
    viewer_->EndLoading();
    viewer_->ViewerUser = "Demo";
    viewer_->SetCaption("On-Line Manual");
    viewer_->SetBounds(kViewerLeft, kViewerTop, kViewerWidth, kViewerHeight);
    viewer_->SetupManual(manual_, "Pagewell", 1, "YYY");
    viewer_->GoToContext("Pagewell", "Form1", "CityEdit");
    viewer_->Show();
    std::string window;
    pw::testing::PumpUntil([&] {
      window = Run("xdotool search --onlyvisible --name 'On-Line Manual'");
      return !window.empty();
    }, 5000);
    ASSERT_FALSE(window.empty()) << "the viewer's window did not appear";
    window_ = window.substr(0, window.find('\n'));
    Run("xdotool windowfocus --sync " + window_);
    ASSERT_TRUE(Text().find(kStoredEnd) != std::string::npos) << Text();
  }
  void TearDown() override {
    if (!server_.Running()) return;
    viewer_.reset();
    ManualX11Fixture::TearDown();
  }

  void Settle() { pw::testing::PumpUntilQuiet(); }
  std::string Text() {
    std::string text;
    viewer_->ViewPage().SaveToString("ANSI", false, false, text);
    return text;
  }
  bool Keys(const std::string& keys, const std::function<bool()>& done) {
    Run("xdotool " + keys);
    return pw::testing::PumpUntil(done, 8000);
  }
  // Edit mode by Ctrl+E, the caret at the end of the page.
  void StartEditing() {
    viewer_->ViewPage().SetFocus();
    ASSERT_TRUE(Keys("key ctrl+e", [&] { return viewer_->EditMode(); })) << "Ctrl+E did not start editing";
    ASSERT_TRUE(Keys("key ctrl+End", [&] { return true; }));
    Settle();
  }
  // The page's part of the screen.
  void Shot(pw::TBitmap& out) {
    pw::TBitmap screen;
    pw::testing::Screenshot(server_.Display(), screen);
    qz::editor::TQZRichText& page = viewer_->ViewPage();
    const pw::TPoint o = page.ClientToScreen({0, 0});
    out.SetSize(page.ClientWidth(), page.ClientHeight());
    for (int y = 0; y < out.Height(); ++y)
      for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, screen.Pixel(o.X + x, o.Y + y));
  }
  // The screen shows the page as a full repaint does (the caret's columns aside).
  ::testing::AssertionResult ScreenIsCurrent(const std::string& name) {
    Settle();
    pw::TBitmap shown, repainted;
    Shot(shown);
    const qz::editor::TQZCaret caret = viewer_->ViewPage().Caret();
    viewer_->ViewPage().Repaint();
    Settle();
    Shot(repainted);
    int differing = 0;
    for (int y = 0; y < shown.Height(); ++y)
      for (int x = 0; x < shown.Width(); ++x) {
        if (x >= caret.X - 1 && x <= caret.X + caret.Width + 1) continue;
        differing += ChannelDistance(shown.Pixel(x, y), repainted.Pixel(x, y)) > 48 ? 1 : 0;
      }
    if (differing <= 4) return ::testing::AssertionSuccess();
    const std::string kept = (std::filesystem::temp_directory_path() / ("pagewell-viewer-" + name)).string();
    shown.SaveToPNG(kept + "-shown.png");
    repainted.SaveToPNG(kept + "-repainted.png");
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ from a full repaint ("
                                         << kept << "-*.png)";
  }
  // The screen's parts agree with the edit state.
  void ExpectEditing(bool editing) {
    EXPECT_EQ(viewer_->EditMode(), editing);
    EXPECT_EQ(viewer_->ViewPage().GetReadonly(), !editing);
    EXPECT_EQ(viewer_->EditButtons().Visible(), editing) << "Post and Cancel";
    EXPECT_EQ(viewer_->ButtonRow().Visible(), !editing) << "the version buttons";
  }

  // The caret's box in the page's pixels, with a margin.
  pw::TRect CaretBox() {
    const qz::editor::TQZCaret& caret = viewer_->ViewPage().Caret();
    return pw::Rect(caret.X - 2, caret.Y - 1, caret.X + caret.Width + 2, caret.Y + caret.Height + 1);
  }
  void Menu(const char* name) {
    pw::TMenuItem* item = viewer_->EditTools().MenuItem(name);
    ASSERT_NE(item, nullptr) << name;
    item->Click();
    Settle();
  }
  // The page without the caret, which would stand on a cell's left border.
  void ShotWithoutCaret(pw::TBitmap& out) {
    qz::editor::TQZCaret& caret = viewer_->ViewPage().Caret();
    caret.SetVisible(false);
    Settle();
    Shot(out);
    caret.SetVisible(true);
  }
  // The table holding the caret, as the number of cells of each row, top to bottom.
  std::vector<int> CaretTable() {
    qz::TParagraph* cell = viewer_->ViewPage().GetCaretCell();
    std::vector<int> rows;
    if (cell == nullptr || cell->Parent == nullptr || cell->Parent->Parent == nullptr) return rows;
    for (qz::TParagraph* row = cell->Parent->Parent->FirstChild; row != nullptr; row = row->NextSibling) {
      int cells = 0;
      for (qz::TParagraph* c = row->FirstChild; c != nullptr; c = c->NextSibling) ++cells;
      rows.push_back(cells);
    }
    return rows;
  }
  int CaretRow() {
    qz::TParagraph* cell = viewer_->ViewPage().GetCaretCell();
    int index = 0;
    if (cell == nullptr || cell->Parent == nullptr || cell->Parent->Parent == nullptr) return -1;
    for (qz::TParagraph* row = cell->Parent->Parent->FirstChild; row != cell->Parent; row = row->NextSibling) ++index;
    return index;
  }
  // Each row of the caret's table is on the screen with one vertical line more than its cells,
  // a line between each two rows, and every row as wide as the table.
  ::testing::AssertionResult TableShown(const pw::TBitmap& before, const std::string& name) {
    pw::TBitmap now;
    ShotWithoutCaret(now);
    KeepShot(now, name);
    std::vector<int> expected = CaretTable();
    for (int& cells : expected) ++cells;
    const int rows = static_cast<int>(expected.size());
    const TableLines shown = ReadTable(before, now, rows);
    // Empty rows are all as high as the first table's.
    if (rowHeight_ == 0 && rows > 0) rowHeight_ = shown.height / rows;
    if (std::abs(shown.height - rowHeight_ * rows) > 2 * rows)
      return ::testing::AssertionFailure() << name << ": the table is " << shown.height << " pixels high for "
                                           << rows << " rows of " << rowHeight_;
    if (shown.crossings != expected)
      return ::testing::AssertionFailure() << name << ": the screen shows " << ::testing::PrintToString(shown.crossings)
                                           << " vertical lines by row, the table needs "
                                           << ::testing::PrintToString(expected);
    if (shown.across != rows + 1)
      return ::testing::AssertionFailure() << name << ": " << shown.across << " horizontal lines cross the first column, "
                                           << rows << " rows need " << rows + 1;
    for (const auto& [left, right] : shown.ends)
      if (std::abs(left - shown.left) > 2 || std::abs(right - shown.right) > 2)
        return ::testing::AssertionFailure() << name << ": rows reach from " << ::testing::PrintToString(shown.ends)
                                             << ", the table from " << shown.left << " to " << shown.right;
    return ::testing::AssertionSuccess();
  }

  int rowHeight_ = 0;  // of an empty table row on the screen
  kvn::testing::TempFolder folder_;
  std::string manual_;
  std::unique_ptr<TqexWUZVForm> viewer_;
  std::string window_;
};

TEST_F(ViewerEditingX11Test, TypedTextShowsAndUndoAndRedoWorkOnThePage) {
  StartEditing();
  ASSERT_TRUE(Keys("type --delay 20 ' Hello'",
                   [&] { return Text().find(std::string(kStoredEnd) + " Hello") != std::string::npos; }))
      << Text();
  EXPECT_TRUE(ScreenIsCurrent("typed"));
  EXPECT_TRUE(viewer_->PageModified());

  ASSERT_TRUE(Keys("key ctrl+z", [&] { return Text().find("Hello") == std::string::npos; })) << Text();
  EXPECT_TRUE(ScreenIsCurrent("undo"));
  ASSERT_TRUE(Keys("key ctrl+y", [&] { return Text().find("Hello") != std::string::npos; })) << Text();
  EXPECT_TRUE(ScreenIsCurrent("redo"));

  // The editing bar's buttons do the same.
  viewer_->EditTools().mbUndo().Click();
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return Text().find("Hello") == std::string::npos; }, 3000)) << Text();
  EXPECT_TRUE(ScreenIsCurrent("undo-button"));
  viewer_->EditTools().mbRedo().Click();
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return Text().find("Hello") != std::string::npos; }, 3000)) << Text();
  EXPECT_TRUE(ScreenIsCurrent("redo-button"));
  EXPECT_TRUE(boxes_.empty());
}

// Keys typed into the middle of a long paragraph among others show at once, each picture the
// one a full repaint draws.
TEST_F(ViewerEditingX11Test, KeysInTheMiddleOfALongParagraphShowAtOnce) {
  StartEditing();
  std::string words;
  for (int i = 0; i < 12; ++i) words += " the city where the customer";
  ASSERT_TRUE(Keys("type --delay 2 '" + words + "'",
                   [&] { return Text().find(std::string(kStoredEnd) + words) != std::string::npos; }))
      << Text();
  EXPECT_TRUE(ScreenIsCurrent("long-paragraph"));
  const auto keep = [&](const std::string& name) {
    pw::TBitmap now;
    Shot(now);
    KeepShot(now, name);
  };
  keep("long-paragraph");
  ASSERT_TRUE(Keys("key Up Up", [&] { return true; }));
  Settle();
  ASSERT_TRUE(Keys("type --delay 20 'XYZ'", [&] { return Text().find("XYZ") != std::string::npos; })) << Text();
  EXPECT_TRUE(ScreenIsCurrent("long-paragraph-middle"));
  keep("long-paragraph-middle");
  ASSERT_TRUE(Keys("key BackSpace", [&] { return Text().find("XY") != std::string::npos &&
                                                 Text().find("XYZ") == std::string::npos; }))
      << Text();
  EXPECT_TRUE(ScreenIsCurrent("long-paragraph-backspace"));
  ASSERT_TRUE(Keys("type --delay 20 ' many more words to wrap the lines'",
                   [&] { return Text().find("wrap the lines") != std::string::npos; }))
      << Text();
  EXPECT_TRUE(ScreenIsCurrent("long-paragraph-rewrapped"));
  keep("long-paragraph-rewrapped");
}

TEST_F(ViewerEditingX11Test, TheCaretMovesOnTheScreenWithTheArrowKeys) {
  StartEditing();
  const qz::editor::TQZCaret& caret = viewer_->ViewPage().Caret();
  for (const char* keys : {"key Left Left Left", "key Right", "key Home"}) {
    SCOPED_TRACE(keys);
    const int before = caret.X;
    ASSERT_TRUE(Keys(keys, [&] { return caret.X != before; })) << "the caret stayed at " << before;
    // Nothing is left where it stood, and it is drawn where it is now.
    EXPECT_TRUE(ScreenIsCurrent("caret-moved"));
    pw::TBitmap shot;
    Shot(shot);
    int dark = 0;
    for (int y = caret.Y + 2; y < caret.Y + caret.Height - 2; ++y) dark += Dark(shot.Pixel(caret.X, y)) ? 1 : 0;
    EXPECT_GT(dark, caret.Height / 2) << "no caret at " << caret.X;
  }
}

TEST_F(ViewerEditingX11Test, EscWithUnpostedChangesAsksAndTheScreenFollowsTheAnswer) {
  StartEditing();
  ASSERT_TRUE(Keys("type --delay 20 ' Kept'", [&] { return Text().find("Kept") != std::string::npos; }));

  // Go on editing: nothing changes.
  answers_ = {pw::IDCANCEL};
  ASSERT_TRUE(Keys("key Escape", [&] { return boxes_.size() == 1; })) << "Esc asked nothing";
  Settle();
  ExpectEditing(true);
  EXPECT_TRUE(viewer_->Visible());
  EXPECT_NE(Text().find("Kept"), std::string::npos);

  // Drop the changes: the stored page, read-only, with the version buttons; the window goes.
  answers_ = {pw::IDNO};
  ASSERT_TRUE(Keys("key Escape", [&] { return boxes_.size() == 2 && !viewer_->Visible(); }));
  ExpectEditing(false);
  EXPECT_EQ(Text().find("Kept"), std::string::npos) << Text();

  // Shown again, edited again and posted by the answer: the page holds the words.
  viewer_->Show();
  Run("xdotool windowfocus --sync " + window_);
  Settle();
  StartEditing();
  ASSERT_TRUE(Keys("type --delay 20 ' Posted'", [&] { return Text().find("Posted") != std::string::npos; }));
  answers_ = {pw::IDYES};
  ASSERT_TRUE(Keys("key Escape", [&] { return boxes_.size() == 3 && !viewer_->Visible(); }));
  ExpectEditing(false);
  viewer_->Show();
  Settle();
  EXPECT_NE(Text().find(std::string(kStoredEnd) + " Posted"), std::string::npos) << Text();
  EXPECT_TRUE(ScreenIsCurrent("posted"));

  // Without changes Esc asks nothing and still leaves edit mode whole.
  Run("xdotool windowfocus --sync " + window_);
  StartEditing();
  ASSERT_TRUE(Keys("key Escape", [&] { return !viewer_->Visible(); }));
  EXPECT_EQ(boxes_.size(), 3u);
  ExpectEditing(false);
}

TEST_F(ViewerEditingX11Test, TablesMenuBuildsATableAndChangesItsRowsColumnsAndCellsOnThePage) {
  StartEditing();
  pw::TBitmap before;
  ShotWithoutCaret(before);
  int pickers = 0;
  {
    DialogScript script([&](pw::TCustomForm& form) {
      auto* picker = dynamic_cast<pw::TTableSizePicker*>(&form);
      ASSERT_NE(picker, nullptr) << form.Name();
      ++pickers;
      // The pointer over the third cell of the second row marks 2 x 3; a click takes it.
      pw::testing::PumpUntilQuiet();
      const pw::TPoint at = picker->ClientToScreen(picker->CellCentre(2, 3));
      Run("xdotool mousemove " + std::to_string(at.X) + " " + std::to_string(at.Y));
      EXPECT_TRUE(pw::testing::PumpUntil([&] { return picker->SizeText() == "2 x 3"; }, 3000)) << picker->SizeText();
      pw::TBitmap screen;
      pw::testing::Screenshot(server_.Display(), screen);
      KeepShot(screen, "table-picker");
      Run("xdotool click 1");
    });
    Menu("miInsertTable");
  }
  ASSERT_EQ(pickers, 1);
  ASSERT_EQ(CaretTable(), (std::vector<int>{3, 3})) << "no 2 x 3 table at the caret";
  EXPECT_TRUE(TableShown(before, "table-inserted"));
  EXPECT_TRUE(viewer_->PageModified());

  const struct {
    const char* item;
    std::vector<int> rows;
  } steps[] = {
      {"miInsertRow", {3, 3, 3}},
      {"miInsertColumn", {4, 4, 4}},
      {"miDeleteColumn", {3, 3, 3}},
      {"miDeleteRow", {3, 3}},
  };
  for (const auto& step : steps) {
    Menu(step.item);
    EXPECT_EQ(CaretTable(), step.rows) << step.item;
    EXPECT_TRUE(TableShown(before, step.item));
  }

  // The caret's row merged into one cell, then split in two.
  const int row = CaretRow();
  ASSERT_GE(row, 0);
  Menu("miSelectRow");
  Menu("miMergeCells");
  Run("xdotool key Home");
  Settle();
  EXPECT_EQ(CaretTable()[static_cast<std::size_t>(row)], 1);
  EXPECT_TRUE(TableShown(before, "cells-merged"));
  Menu("miSplitCells");
  EXPECT_EQ(CaretTable()[static_cast<std::size_t>(row)], 2);
  EXPECT_TRUE(TableShown(before, "cell-split"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ViewerEditingX11Test, ParagraphAndNumberingDialogsChangeTheParagraphOnThePage) {
  StartEditing();
  qz::editor::TQZSetModeControl& attrs = viewer_->ViewPage().SetMode();
  pw::TBitmap before, after;
  Shot(before);
  pw::TRect band = CaretBox();
  const auto paragraph = [&](const std::string& indent) {
    int shown = 0;
    DialogScript script([&](pw::TCustomForm& form) {
      auto* dialog = dynamic_cast<TParagraphForm*>(&form);
      ASSERT_NE(dialog, nullptr) << form.Name();
      ++shown;
      EXPECT_EQ(dialog->IndentLeft().Text(), "0");
      dialog->IndentLeft().SetText(indent);
      pw::testing::PumpUntilQuiet();
      pw::TBitmap screen;
      pw::testing::Screenshot(server_.Display(), screen);
      KeepShot(screen, "paragraph-dialog");
      dialog->SetModalResult(pw::mrOk);
    });
    Menu("miParagraph");
    return shown;
  };
  // A length that is none is said and changes nothing.
  ASSERT_EQ(paragraph("lots"), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Left indent (pt) must be a number of points from -1584 to 1584.");
  EXPECT_EQ(attrs.GetIndentLeft(), 0);

  // An inch of left indent moves the paragraph's text an inch to the right.
  ASSERT_EQ(paragraph("72"), 1);
  EXPECT_EQ(attrs.GetIndentLeft(), 1440);
  Settle();
  Shot(after);
  KeepShot(after, "paragraph-indented");
  const int from = PaperStart(before, band.Top);
  const int oldStart = FirstInk(before, Middle(band) - 3, Middle(band) + 3, from).first;
  band = CaretBox();
  const int newStart = FirstInk(after, Middle(band) - 3, Middle(band) + 3, from).first;
  ASSERT_GE(oldStart, 0);
  // About 100 pixels an inch at the page's zoom.
  EXPECT_GT(newStart - oldStart, 70) << oldStart << " -> " << newStart;
  EXPECT_LT(newStart - oldStart, 140) << oldStart << " -> " << newStart;
  EXPECT_TRUE(ScreenIsCurrent("paragraph"));

  // Bullets: a mark stands alone before the text; then numbers.
  const auto numbering = [&](int kind) {
    DialogScript script([&](pw::TCustomForm& form) {
      auto* dialog = dynamic_cast<TNumberingForm*>(&form);
      ASSERT_NE(dialog, nullptr) << form.Name();
      dialog->Kind().Select(kind);
      dialog->SetModalResult(pw::mrOk);
    });
    Menu("miNumbering");
    Settle();
  };
  numbering(1);
  EXPECT_EQ(attrs.GetNumberKind(), qz::qz_bullet);
  pw::TBitmap bulleted;
  Shot(bulleted);
  KeepShot(bulleted, "paragraph-bulleted");
  band = CaretBox();
  const auto [mark, markEnd] = FirstInk(bulleted, Middle(band) - 3, Middle(band) + 3, from);
  ASSERT_GE(markEnd, 0);
  EXPECT_LE(markEnd - mark, 14) << "the bullet";
  // A round mark, not a letter's upright stroke.
  EXPECT_GE(markEnd - mark, 3) << "the bullet";
  int inkRows = 0;
  for (int y = band.Top; y < band.Bottom; ++y)
    for (int x = mark; x < markEnd; ++x)
      if (Dark(bulleted.Pixel(x, y))) {
        ++inkRows;
        break;
      }
  EXPECT_LE(inkRows, 2 * (markEnd - mark)) << "the bullet is a round mark";
  const int text = FirstInk(bulleted, Middle(band) - 3, Middle(band) + 3, markEnd).first;
  EXPECT_GE(text - markEnd, 8) << "the gap after the bullet";
  EXPECT_GE(text, newStart) << "the text keeps its indent";
  EXPECT_TRUE(ScreenIsCurrent("bulleted"));

  numbering(2);
  EXPECT_EQ(attrs.GetNumberKind(), qz::qz_1);
  pw::TBitmap numbered;
  Shot(numbered);
  KeepShot(numbered, "paragraph-numbered");
  int changed = 0;
  for (int y = band.Top; y < band.Bottom; ++y)
    for (int x = mark - 2; x < text; ++x) changed += ChannelDistance(bulleted.Pixel(x, y), numbered.Pixel(x, y)) > 64;
  EXPECT_GT(changed, 5) << "the number replaces the bullet";

  numbering(0);
  EXPECT_EQ(attrs.GetNumberKind(), qz::qz_none);
  EXPECT_TRUE(ScreenIsCurrent("list-off"));
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(ViewerEditingX11Test, TableBordersDialogDrawsTheChosenLines) {
  StartEditing();
  qz::editor::TQZRichText& page = viewer_->ViewPage();
  pw::TBitmap before;
  ShotWithoutCaret(before);
  ASSERT_NE(page.AddTable(3, 2, qz::editor::TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr), nullptr);
  page.ContentChanged();
  Settle();
  ASSERT_EQ(CaretTable(), (std::vector<int>{3, 3}));
  pw::TBitmap bare;
  ShotWithoutCaret(bare);
  EXPECT_TRUE(TableShape(before, bare, 2).empty()) << "a table without borders draws no lines";

  const auto borders = [&](bool inner, const char* shot) {
    DialogScript script([&](pw::TCustomForm& form) {
      auto* dialog = dynamic_cast<TTableBordersForm*>(&form);
      ASSERT_NE(dialog, nullptr) << form.Name();
      EXPECT_EQ(dialog->ApplyTo().Text(), "Table");
      for (pw::TCheckBox* edge : {&dialog->Left(), &dialog->Top(), &dialog->Right(), &dialog->Bottom()})
        edge->SetChecked(true);
      dialog->Inner().SetChecked(inner);
      pw::testing::PumpUntilQuiet();
      pw::TBitmap screen;
      pw::testing::Screenshot(server_.Display(), screen);
      KeepShot(screen, shot);
      dialog->SetModalResult(pw::mrOk);
    });
    Menu("miTableBorders");
  };
  borders(true, "borders-dialog");
  EXPECT_TRUE(TableShown(before, "borders-all"));
  // Only the frame: each row crossed by the two outer lines.
  borders(false, "borders-frame-dialog");
  pw::TBitmap framed;
  ShotWithoutCaret(framed);
  KeepShot(framed, "borders-frame");
  EXPECT_EQ(TableShape(before, framed, 2), (std::vector<int>{2, 2}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ViewerEditingX11Test, ANumberInACellStandsOnTheCellsDecimalStop) {
  StartEditing();
  qz::editor::TQZRichText& page = viewer_->ViewPage();
  qz::TParagraph* cell = page.AddTable(1, 1, qz::editor::TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr);
  ASSERT_NE(cell, nullptr);
  page.InputText("12.5");
  page.ReformatAll(true, true);
  pw::TBitmap plain;
  ShotWithoutCaret(plain);
  const pw::TRect band = CaretBox();
  // The number's right end, the caret's columns left out.
  const int paper = PaperStart(plain, Middle(band));
  const auto end = [&](const pw::TBitmap& shot) {
    // Well inside the paper, whose right edge casts a shadow.
    for (int x = paper + 500; x >= paper; --x) {
      if (x >= band.Left && x < band.Right) continue;
      for (int y = band.Top; y < band.Bottom; ++y)
        if (Dark(shot.Pixel(x, y))) return x;
    }
    return -1;
  };
  const int before = end(plain);
  // A decimal stop an inch in: "12" ends there, with no tab typed.
  cell->AddTab(1440, qz::tkDecimal, 0, 0);
  cell->MarkChanged();
  page.ReformatAll(true, true);
  pw::TBitmap aligned;
  ShotWithoutCaret(aligned);
  KeepShot(aligned, "decimal-stop");
  const int after = end(aligned);
  ASSERT_GE(before, 0);
  // About 100 pixels an inch, less the width of "12".
  EXPECT_GT(after - before, 60) << before << " -> " << after;
  EXPECT_LT(after - before, 100) << before << " -> " << after;
}

TEST_F(ViewerEditingX11Test, PageSetUpMovesTheTextByTheNewMargin) {
  StartEditing();
  pw::TBitmap before;
  Shot(before);
  const pw::TRect band = CaretBox();
  const auto setUp = [&](const std::string& left) {
    DialogScript script([&](pw::TCustomForm& form) {
      auto* dialog = dynamic_cast<qz::editor::TPageSetupForm*>(&form);
      ASSERT_NE(dialog, nullptr) << form.Name();
      // The viewer's pages: A4 with 1882 twips at the sides.
      EXPECT_EQ(dialog->PaperWidth().Text(), "210");
      EXPECT_EQ(dialog->LeftMargin().Text(), "33.2");
      dialog->LeftMargin().SetText(left);
      pw::testing::PumpUntilQuiet();
      pw::TBitmap screen;
      pw::testing::Screenshot(server_.Display(), screen);
      KeepShot(screen, "page-setup-dialog");
      dialog->SetModalResult(pw::mrOk);
    });
    Menu("miPageSetup");
  };
  // Margins that leave no room are refused with the reason.
  setUp("200");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "The margins leave less than 10 mm of the paper for the text.");
  EXPECT_FALSE(viewer_->PageModified());

  // 25.4 mm more margin: the text starts an inch further right.
  setUp("58.6");
  EXPECT_EQ(viewer_->ViewPage().Header().GetLeftMargin(), 1882 + 1440);
  EXPECT_TRUE(viewer_->PageModified());
  Settle();
  pw::TBitmap after;
  Shot(after);
  KeepShot(after, "page-setup-margin");
  const int from = PaperStart(before, band.Top);
  const int oldStart = FirstInk(before, Middle(band) - 3, Middle(band) + 3, from).first;
  const pw::TRect now = CaretBox();
  const int newStart = FirstInk(after, Middle(now) - 3, Middle(now) + 3, from).first;
  EXPECT_GT(newStart - oldStart, 70) << oldStart << " -> " << newStart;
  EXPECT_LT(newStart - oldStart, 140) << oldStart << " -> " << newStart;
  EXPECT_TRUE(ScreenIsCurrent("page-setup"));
  EXPECT_EQ(boxes_.size(), 1u);
}

}  // namespace
}  // namespace wuz
