// End to end in a real X server: forms of the maker's controls are shown through the X11
// backend on a private Xvfb and driven with xdotool (an edit and buttons; the data grid's keys,
// row clicks and title buttons; the date edit's drop-down picker), and the screen is read back
// to see what they drew. Screenshots go to a temporary folder, kept only when a test fails.
// Skipped only where no X server can be started.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "controls/date_time_edit.h"
#include "controls/date_time_picker.h"
#include "controls/db_grid.h"
#include "controls/flat_edit.h"
#include "platform/core/date_time.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/gfx/bitmap.h"
#include "platform/packs/string_grid.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "tests/controls/drop_down_test_support.h"
#include "tests/support/memory_dataset.h"
#include "tests/support/x11_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace qex {
namespace {

using namespace pw::testing;  // NOLINT: the shared X server helpers

// A private server with the X11 backend on it, and a temporary folder for screenshots.
class X11FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
    ASSERT_TRUE(pw::testing::SwitchToServer(server_));
    std::string pattern = (std::filesystem::temp_directory_path() / "pagewell-x11-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    shots_ = pattern;
  }
  void TearDown() override {
    if (!server_.Running()) return;
    pw::Application().SetBackend(pw::MakeHeadlessBackend());
    if (shots_.empty()) return;
    if (HasFailure())
      std::printf("screenshots kept in %s\n", shots_.c_str());
    else
      std::filesystem::remove_all(shots_);
  }

  std::string Run(const std::string& command) { return RunCommand(server_.Display(), command); }
  // The X window of the visible form with that caption.
  std::string WaitForWindow(const std::string& caption) {
    std::string window;
    PumpUntil([&] {
      window = Run("xdotool search --onlyvisible --name '" + caption + "'");
      return !window.empty();
    }, 5000);
    window = window.substr(0, window.find('\n'));
    PumpUntilQuiet();
    return window;
  }
  // Clicks at a point of the form's client area (its back buffer), with the keys held.
  void ClickAt(const pw::TCustomForm& form, pw::TPoint p, const std::string& keys = "") {
    const std::string move =
        "xdotool mousemove " + std::to_string(form.Left() + p.X) + " " + std::to_string(form.Top() + p.Y);
    if (keys.empty()) {
      Run(move + " click 1");
    } else {
      Run(move + " keydown " + keys + " click 1 keyup " + keys);
    }
  }
  // Reads the screen and keeps it in the temporary folder under the name given.
  void Shoot(const std::string& name, pw::TBitmap& shot) {
    Screenshot(server_.Display(), shot);
    EXPECT_TRUE(shot.SaveToPNG(shots_ + "/" + name + ".png"));
  }

  VirtualServer server_;
  std::string shots_;
};

TEST_F(X11FormTest, ClickArrivesAndTheScreenShowsTheButtons) {
  int okClicks = 0, cancelClicks = 0;
  pw::TForm form(nullptr);
  form.SetCaption("Pagewell end-to-end");
  form.SetBounds(40, 30, 300, 140);
  auto* edit = new TqexEdit(&form);
  edit->SetBounds(20, 20, 260, 19);
  edit->SetText("Flat edit");
  edit->SetParent(&form);
  auto* ok = new TqexButton(&form);
  ok->SetBounds(20, 70, 120, 40);
  ok->SetCaption("OK");
  ok->OnClick = [&](pw::TObject*) { ++okClicks; };
  ok->SetParent(&form);
  auto* cancel = new TqexPGButton(&form);
  cancel->SetBounds(160, 70, 120, 40);
  cancel->SetCaption("Cancel");
  cancel->SetPredefinedGlyph(TqexPGBtnKind::pgCross);
  cancel->OnClick = [&](pw::TObject*) { ++cancelClicks; };
  cancel->SetParent(&form);
  form.EndLoading();
  form.Show();
  ASSERT_FALSE(WaitForWindow("Pagewell end-to-end").empty()) << "the form's window did not appear";

  ClickAt(form, {80, 90});
  EXPECT_TRUE(PumpUntil([&] { return okClicks == 1; }, 5000)) << "the click did not arrive";
  EXPECT_EQ(cancelClicks, 0);

  // Move away so that no button is hot, then read the screen.
  Run("xdotool mousemove 600 400");
  PumpUntil([&] { return !ok->MouseInside(); }, 3000);
  PumpUntilQuiet();
  pw::TBitmap shot;
  Shoot("buttons", shot);

  const int fx = form.Left(), fy = form.Top();
  // The form's face, the OK button's outline and its gradient, the cross of the other.
  EXPECT_EQ(shot.Pixel(fx + 5, fy + 5), pw::GetSysColor(pw::COLOR_BTNFACE));
  EXPECT_EQ(shot.Pixel(fx + 80, fy + 70), pw::clBlack);
  EXPECT_EQ(shot.Pixel(fx + 30, fy + 72), form.BackBuffer().Pixel(30, 72));
  EXPECT_EQ(shot.Pixel(fx + 30, fy + 107), form.BackBuffer().Pixel(30, 107));
  EXPECT_NE(shot.Pixel(fx + 30, fy + 72), shot.Pixel(fx + 30, fy + 107));
  int cross = 0;
  for (int y = fy + 70; y < fy + 110; ++y)
    for (int x = fx + 160; x < fx + 280; ++x) cross += shot.Pixel(x, y) == pw::RGB(192, 0, 0);
  EXPECT_GT(cross, 10);
  EXPECT_EQ(shot.Pixel(fx + 20, fy + 20), 0xC0C0C0u);  // the flat edit's frame
}

TEST_F(X11FormTest, TheDataGridFollowsKeysRowClicksAndItsTitleButtons) {
  pw::testing::TMemoryDataSet ds;
  ds.AddColumn("ID", pw::TFieldType::ftInteger);
  ds.AddColumn("Name", pw::TFieldType::ftString, 30);
  ds.Open();
  for (int i = 1; i <= 6; ++i) {
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(i);
    ds.FieldByName("Name")->SetAsString("Name " + std::to_string(i));
    ds.Post();
  }
  ds.First();
  pw::TDataSource source;
  source.SetDataSet(&ds);

  pw::TForm form(nullptr);
  form.SetCaption("Pagewell grid");
  form.SetBounds(40, 30, 380, 230);
  auto* grid = new TqexDBGrid(&form);
  grid->SetParent(&form);
  grid->SetBounds(10, 10, 360, 210);
  grid->SetOptions(grid->Options() + pw::TDBGridOptions{pw::TDBGridOption::dgMultiSelect});
  grid->SetExOptions(grid->ExOptions() + TExOptions{TExOption::eoTitleButtons});
  std::vector<pw::TColumn*> titleClicks;
  grid->OnTitleClick = [&](pw::TColumn* c) { titleClicks.push_back(c); };
  grid->SetDataSource(&source);
  form.EndLoading();
  form.Show();
  ASSERT_FALSE(WaitForWindow("Pagewell grid").empty()) << "the grid's window did not appear";

  // A point inside a cell, in the form's coordinates; the grid shows no indicator, so the
  // Name column is raw column 1.
  const auto cell = [&](int col, int row) {
    const pw::TRect r = grid->CellRect(col, row);
    const pw::TPoint o = grid->FormOrigin();
    return pw::TPoint{o.X + r.Right - 6, o.Y + (r.Top + r.Bottom) / 2};
  };
  const int nameCol = 1;

  // A click on the third row makes its record current.
  ClickAt(form, cell(nameCol, 3));
  EXPECT_TRUE(PumpUntil([&] { return ds.RecNo() == 3; }, 5000)) << "the row click did not arrive";
  // The keyboard moves the current record: down twice, up once.
  Run("xdotool key Down Down Up");
  EXPECT_TRUE(PumpUntil([&] { return ds.RecNo() == 4; }, 5000)) << "record " << ds.RecNo();
  // A click with Ctrl held selects the second row's record as well.
  ClickAt(form, cell(nameCol, 2), "ctrl");
  EXPECT_TRUE(PumpUntil([&] { return grid->SelectedRows().Count() >= 1; }, 5000)) << "no row was selected";
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_TRUE(grid->SelectedRows().CurrentRowSelected());

  // The title button of the Name column.
  ClickAt(form, cell(nameCol, 0));
  EXPECT_TRUE(PumpUntil([&] { return !titleClicks.empty(); }, 5000)) << "the title click did not arrive";
  ASSERT_EQ(titleClicks.size(), 1u);
  EXPECT_EQ(titleClicks[0]->FieldName(), "Name");
  EXPECT_FALSE(grid->TitlePressed());

  Run("xdotool mousemove 600 400");
  PumpUntilQuiet();
  pw::TBitmap shot;
  Shoot("grid", shot);
  // The screen shows what the grid painted: the current (and selected) row apart from the
  // rows around it, and the title row.
  const auto screen = [&](pw::TPoint p) { return shot.Pixel(form.Left() + p.X, form.Top() + p.Y); };
  for (int row = 0; row <= 6; ++row)
    EXPECT_EQ(screen(cell(nameCol, row)), form.BackBuffer().Pixel(cell(nameCol, row).X, cell(nameCol, row).Y)) << row;
  EXPECT_NE(screen(cell(nameCol, 2)), screen(cell(nameCol, 3)));
  EXPECT_NE(screen(cell(nameCol, 2)), screen(cell(nameCol, 1)));
  EXPECT_NE(screen(cell(nameCol, 0)), screen(cell(nameCol, 3)));
}

TEST_F(X11FormTest, TheWheelScrollsTheGridAndTheTreeUnderThePointer) {
  pw::testing::TMemoryDataSet ds;
  ds.AddColumn("Name", pw::TFieldType::ftString, 30);
  ds.Open();
  for (int i = 1; i <= 40; ++i) {
    ds.Append();
    ds.FieldByName("Name")->SetAsString("Name " + std::to_string(i));
    ds.Post();
  }
  ds.First();
  pw::TDataSource source;
  source.SetDataSet(&ds);

  pw::TForm form(nullptr);
  form.SetCaption("Pagewell wheel");
  form.SetBounds(40, 30, 420, 230);
  auto* grid = new TqexDBGrid(&form);
  grid->SetParent(&form);
  grid->SetBounds(10, 10, 190, 210);
  grid->SetDataSource(&source);
  auto* tree = new pw::TTreeControl(&form);
  tree->SetParent(&form);
  tree->SetBounds(210, 10, 200, 210);
  for (int i = 1; i <= 60; ++i) tree->Add("Entry " + std::to_string(i));
  form.EndLoading();
  form.Show();
  ASSERT_FALSE(WaitForWindow("Pagewell wheel").empty()) << "the window did not appear";
  pw::TBitmap before;
  Shoot("wheel-before", before);

  // Each notch towards the user moves the grid one record on, the tree three rows.
  Run("xdotool mousemove " + std::to_string(form.Left() + 100) + " " + std::to_string(form.Top() + 100) +
      " click --repeat 3 --delay 30 5");
  EXPECT_TRUE(PumpUntil([&] { return ds.RecNo() == 4; }, 5000)) << "record " << ds.RecNo();
  Run("xdotool mousemove " + std::to_string(form.Left() + 300) + " " + std::to_string(form.Top() + 100) +
      " click --repeat 2 --delay 30 5 click 4");
  EXPECT_TRUE(PumpUntil([&] { return tree->TopRow() == 3; }, 5000)) << "top row " << tree->TopRow();
  EXPECT_EQ(ds.RecNo(), 4) << "the grid took notches meant for the tree";
  PumpUntilQuiet();

  pw::TBitmap after;
  Shoot("wheel-after", after);
  // Both controls show the move: their pixels changed, and the screen shows what they painted.
  const auto changed = [&](const pw::TControl& c) {
    int n = 0;
    const pw::TPoint o = c.FormOrigin();
    for (int y = 0; y < c.Height(); ++y)
      for (int x = 0; x < c.Width(); ++x) {
        const int sx = form.Left() + o.X + x, sy = form.Top() + o.Y + y;
        n += before.Pixel(sx, sy) != after.Pixel(sx, sy) ? 1 : 0;
        EXPECT_EQ(after.Pixel(sx, sy), form.BackBuffer().Pixel(o.X + x, o.Y + y)) << x << "," << y;
        if (HasFailure()) return n;
      }
    return n;
  };
  EXPECT_GT(changed(*grid), 50);
  EXPECT_GT(changed(*tree), 50);
}

pw::TDateTime FixedNow() { return pw::EncodeDate(2007, 3, 16) + pw::EncodeTime(10, 20, 0, 0); }

TEST_F(X11FormTest, TheDatePickerDropsDownTakesADayAndCloses) {
  pw::SetNowSource(&FixedNow);
  struct RestoreClock {
    ~RestoreClock() { pw::SetNowSource(nullptr); }
  } restore;
  pw::TForm form(nullptr);
  form.SetCaption("Pagewell picker");
  form.SetBounds(20, 20, 240, 80);
  auto* edit = new TluDateTime(&form);
  edit->SetBounds(20, 20, 140, 19);
  edit->SetParent(&form);
  edit->SetluDateTime(pw::EncodeDate(2007, 3, 16));
  form.EndLoading();
  form.Show();
  ASSERT_FALSE(WaitForWindow("Pagewell picker").empty()) << "the edit's window did not appear";

  // The picker runs in a loop of its own: a timer inside that loop drives it step by step.
  // The picker is made for one lookup and freed after it: what the test needs of it is copied.
  const auto findPicker = [] {
    TqexDateTimeComboForm* found = nullptr;
    for (pw::TCustomForm* f : pw::Application().Forms())
      if (auto* p = dynamic_cast<TqexDateTimeComboForm*>(f)) found = p;
    return found;
  };
  int step = 0;
  pw::TBitmap open;
  pw::TPoint dayCell, at;
  TColor painted = 0;
  const pw::HWND timer = pw::AllocateHWnd([&](pw::TMessage& m) {
    if (m.Msg != pw::WM_TIMER) return;
    TqexDateTimeComboForm* picker = findPicker();
    if (picker == nullptr || !picker->Visible()) return;
    if (step == 0) {
      // Tuesday 20 March 2007: row 3, column 23 of the year calendar.
      const pw::TRect r = picker->DateGrid->CellRect(23, 3);
      const pw::TPoint o = picker->DateGrid->FormOrigin();
      dayCell = {o.X + (r.Left + r.Right) / 2, o.Y + (r.Top + r.Bottom) / 2};
      ClickAt(*picker, dayCell);
      step = 1;
    } else if (step == 1 && picker->Day() == 20) {
      Run("xdotool mousemove " + std::to_string(picker->Left() + picker->Width() - 5) + " " +
          std::to_string(picker->Top() + 5));
      step = 2;
    } else if (step == 2) {
      picker->PaintInvalid();
      Shoot("picker-open", open);
      at = {picker->Left(), picker->Top()};
      painted = picker->BackBuffer().Pixel(dayCell.X - 7, dayCell.Y - 6);
      const pw::TPoint b = picker->SetDate->FormOrigin();
      ClickAt(*picker, {b.X + 10, b.Y + 10});  // "Date Only"
      step = 3;
    }
  });
  pw::Application().SetTimer(timer, 1, 100);
  struct Stop {
    pw::HWND h;
    ~Stop() {
      pw::Application().KillTimer(h, 1);
      pw::DeallocateHWnd(h);
    }
  } stop{timer};

  // The lookup button shows under the mouse; a click on it drops the picker down.
  const pw::TPoint edge = edit->FormOrigin();
  Run("xdotool mousemove " + std::to_string(form.Left() + edge.X + 10) + " " + std::to_string(form.Top() + edge.Y + 9));
  ASSERT_TRUE(PumpUntil([&] { return edit->Button()->Visible(); }, 5000)) << "the lookup button did not show";
  const pw::TPoint button = edit->Button()->FormOrigin();
  ClickAt(form, {button.X + edit->Button()->Width() / 2, button.Y + edit->Button()->Height() / 2});
  EXPECT_TRUE(PumpUntil([&] { return edit->luDateTime() == pw::EncodeDate(2007, 3, 20); }, 10000))
      << "picker step " << step << ", value " << edit->Text();
  EXPECT_EQ(step, 3);
  EXPECT_EQ(edit->Text(), "20/03/2007");

  // While open, the screen showed the picker at its place with the day chosen highlighted.
  ASSERT_EQ(open.Width(), 640);
  EXPECT_EQ(open.Pixel(at.X + dayCell.X - 7, at.Y + dayCell.Y - 6), pw::GetSysColor(pw::COLOR_HIGHLIGHT));
  EXPECT_EQ(open.Pixel(at.X + dayCell.X - 7, at.Y + dayCell.Y - 6), painted);
  // Closed, it is gone from the screen: the desktop shows there again.
  EXPECT_EQ(findPicker(), nullptr);
  Run("xdotool mousemove 600 460");
  PumpUntilQuiet();
  pw::TBitmap closed;
  Shoot("picker-closed", closed);
  EXPECT_NE(closed.Pixel(at.X + dayCell.X - 7, at.Y + dayCell.Y - 6), pw::GetSysColor(pw::COLOR_HIGHLIGHT));
  EXPECT_EQ(closed.Pixel(form.Left() + 5, form.Top() + 5), form.BackBuffer().Pixel(5, 5));
}

}  // namespace
}  // namespace qex
