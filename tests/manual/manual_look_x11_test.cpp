// The manual's windows as a user sees them, in a real X server without a window manager: the
// print dialog's buttons and its Close button, a message box of several lines, the caption of
// a group box, the pressed version button and the tree's pictures, the search results grid
// and the found words marked on a page. Each test reads the screen back. Screenshots go to a
// temporary folder that is kept when a test fails (or to the folder PAGEWELL_SHOTS names, kept
// always). Skipped only where no X server can be started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/host_form.h"
#include "controls/buttons.h"
#include "controls/date_time_edit.h"
#include "controls/db_grid.h"
#include "controls/flat_edit.h"
#include "dbengine/session/engine_component.h"
#include "manual/dialog_controls.h"
#include "manual/manual_dialogs.h"
#include "manual/page_edit_tools.h"
#include "manual/page_format_dialogs.h"
#include "manual/page_organiser.h"
#include "manual/page_printing.h"
#include "platform/ui/edit.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "manual/word_search.h"
#include "platform/gfx/bitmap.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window_handle.h"
#include "richtext/document/data_block.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/sample_manual_copy.h"
#include "tests/manual/viewer_test_support.h"
// Last: the X server's headers bring Xlib's macros.
#include "tests/manual/manual_x11_fixture.h"
#include "tests/support/x11_server.h"

namespace wuz {
namespace {

using pw::testing::ChannelDistance;

// Ink: a pixel clearly darker than the light faces of the dialogs.
bool IsInk(pw::TColor pixel) {
  const int r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF;
  return r + g + b < 3 * 110;
}

// The rows of a screen rectangle that hold ink, as runs [first, last] of neighbouring rows.
std::vector<std::pair<int, int>> InkBands(const pw::TBitmap& screen, const pw::TRect& area) {
  std::vector<std::pair<int, int>> bands;
  for (int y = area.Top; y < area.Bottom; ++y) {
    bool ink = false;
    for (int x = area.Left; x < area.Right && !ink; ++x) ink = IsInk(screen.Pixel(x, y));
    if (!ink) continue;
    if (!bands.empty() && bands.back().second == y - 1)
      bands.back().second = y;
    else
      bands.emplace_back(y, y);
  }
  return bands;
}

int InkCount(const pw::TBitmap& screen, const pw::TRect& area) {
  int count = 0;
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x) count += IsInk(screen.Pixel(x, y)) ? 1 : 0;
  return count;
}

// A control's rectangle on the screen (without a window manager a form's client area stands
// where the form put it).
pw::TRect OnScreen(const pw::TControl& control) {
  pw::TPoint origin = control.ClientToScreen(pw::TPoint{0, 0});
  return pw::Bounds(origin.X, origin.Y, control.Width(), control.Height());
}

class ManualLookX11Test : public ManualX11Fixture {
 protected:
  void SetUp() override {
    ManualX11Fixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
    if (const char* keep = std::getenv("PAGEWELL_SHOTS")) {
      shots_ = keep;
      keepShots_ = true;
      std::filesystem::create_directories(shots_);
    } else {
      shots_ = (std::filesystem::temp_directory_path() / "pagewell-manual-look-XXXXXX").string();
      ASSERT_NE(mkdtemp(shots_.data()), nullptr);
    }
  }
  void TearDown() override {
    if (!server_.Running()) return;
    pw::SetDialogHandler(nullptr);
    ManualX11Fixture::TearDown();
    if (HasFailure() || keepShots_)
      std::printf("screenshots kept in %s\n", shots_.c_str());
    else if (!shots_.empty())
      std::filesystem::remove_all(shots_);
  }

  // Waits until a window of that caption is on the screen and painted.
  void WaitForWindow(const std::string& caption) {
    std::string window;
    pw::testing::PumpUntil([&] {
      window = Run("xdotool search --onlyvisible --name '" + caption + "'");
      return !window.empty();
    }, 5000);
    ASSERT_FALSE(window.empty()) << "no window \"" << caption << "\" appeared";
    pw::testing::PumpUntilQuiet();
  }
  void Shoot(const std::string& name, pw::TBitmap& shot) {
    pw::testing::Screenshot(server_.Display(), shot);
    EXPECT_TRUE(shot.SaveToPNG(shots_ + "/" + name + ".png"));
  }
  // Clicks the middle of a control with the mouse, through the X server.
  void Click(const pw::TControl& control) {
    const pw::TRect r = OnScreen(control);
    Run("xdotool mousemove " + std::to_string(r.Left + r.Width() / 2) + " " + std::to_string(r.Top + r.Height() / 2) +
        " click 1");
  }
  // The sample manual in a temporary folder, and a viewer on it, shown.
  TqexWUZVForm& SampleViewer(int width, int height) {
    manual_ = folder_.Path() + "/manual";
    testing::CopySampleManual(manual_);
    viewer_ = std::make_unique<TqexWUZVForm>(nullptr);
    viewer_->EndLoading();
    viewer_->ViewerUser = "Demo";
    viewer_->SetCaption("On-Line Manual");
    viewer_->SetBounds(20, 20, width, height);
    viewer_->SetupManual(manual_, "Pagewell", 1, "YYY");
    viewer_->GoToContext("Pagewell", "Form1", "NameEdit");
    viewer_->Show();
    return *viewer_;
  }

  kvn::testing::TempFolder folder_;
  std::string manual_;
  std::unique_ptr<TqexWUZVForm> viewer_;
  bool keepShots_ = false;
  std::string shots_;
};

// The host screen names each of its boxes at the box's left, level with it: the name's ink
// stands in the strip between the panel's edge and the box, on the box's rows.
TEST_F(ManualLookX11Test, TheHostScreenNamesItsBoxes) {
  pagewell::TForm1 host(nullptr);
  host.EndLoading();
  host.SetBounds(0, 0, host.Width(), host.Height());
  host.Show();
  WaitForWindow("Pagewell - Customers");
  pw::TBitmap shot;
  Shoot("host", shot);
  const pw::TRect panel = OnScreen(*host.DetailPanel);
  for (const pw::TControl* box : std::initializer_list<const pw::TControl*>{host.NameEdit, host.CityEdit,
                                                                            host.NextCallEdit, host.NotesMemo}) {
    const pw::TRect r = OnScreen(*box);
    SCOPED_TRACE(box->Name());
    ASSERT_GT(r.Left - panel.Left, 40) << "no room for a name left of the box";
    const pw::TRect strip = pw::Rect(panel.Left + 4, r.Top, r.Left - 2, r.Top + 24);
    EXPECT_GT(InkCount(shot, strip), 20) << "the box has no name beside it";
  }
  // The check box names itself and stands in line with the boxes.
  EXPECT_EQ(host.ActiveCheck->Left(), host.NameEdit->Left());
}

template <typename T>
std::unique_ptr<pw::TForm> NewDialog() {
  return std::make_unique<T>(nullptr);
}

// Every dialog of the manual, shown one at a time: nothing it holds reaches into its edge (a
// margin of 4 pixels all round, where the screen shows no ink), and the buttons that end it
// are all of one size.
TEST_F(ManualLookX11Test, EveryDialogKeepsAMarginAndButtonsOfOneSize) {
  using Make = std::function<std::unique_ptr<pw::TForm>()>;
  const std::vector<std::pair<std::string, Make>> dialogs = {
      {"jump", NewDialog<TwuzJumpForm>},
      {"title", NewDialog<TwuzDocTitleForm>},
      {"hint", NewDialog<TwuzROHEditForm>},
      {"password", NewDialog<TPasswordDlg>},
      {"tidy-up", NewDialog<TwuzTidyUpForm>},
      {"paragraph", NewDialog<TParagraphForm>},
      {"numbering", NewDialog<TNumberingForm>},
      {"table-borders", NewDialog<TTableBordersForm>},
      {"picture", NewDialog<TInsertPictureForm>},
      {"symbol", NewDialog<TInsertSymbolForm>},
      {"print-selection", NewDialog<TwuzPrintsForm>},
      {"organiser", NewDialog<TwuzOrganiseTreeForm>},
  };
  constexpr int kMargin = 4;
  // The screen is 640 x 480: every dialog opens wholly on it.
  for (const auto& [name, make] : dialogs) {
    SCOPED_TRACE(name);
    std::unique_ptr<pw::TForm> dialog = make();
    dialog->SetCaption("Dialog " + name);
    EXPECT_LE(dialog->Width(), 640);
    EXPECT_LE(dialog->Height(), 480);
    dialog->SetBounds(std::max(0, std::min(10, 640 - dialog->Width())), std::max(0, std::min(10, 480 - dialog->Height())),
                      dialog->Width(), dialog->Height());
    dialog->Show();
    WaitForWindow("Dialog " + name);
    dialog->Repaint();
    pw::testing::PumpUntilQuiet();
    pw::TBitmap shot;
    Shoot("dialog-" + name, shot);
    const pw::TRect client = OnScreen(*dialog);
    int buttons = 0;
    pw::TSize buttonSize{};
    for (int i = 0; i < dialog->ControlCount(); ++i) {
      const pw::TControl* c = dialog->Controls(i);
      // A status bar belongs along the bottom edge.
      if (!c->Visible() || dynamic_cast<const pw::TStatusBar*>(c) != nullptr) continue;
      SCOPED_TRACE(c->Name());
      EXPECT_GE(c->Left(), kMargin);
      EXPECT_GE(c->Top(), kMargin);
      EXPECT_LE(c->Left() + c->Width(), dialog->ClientWidth() - kMargin);
      EXPECT_LE(c->Top() + c->Height(), dialog->ClientHeight() - kMargin);
      const auto* button = dynamic_cast<const qex::TqexButton*>(c);
      if (button == nullptr || button->ModalResult() == 0) continue;
      const pw::TSize size{button->Width(), button->Height()};
      if (buttons++ == 0) buttonSize = size;
      EXPECT_EQ(size, buttonSize) << "the buttons that end the dialog differ in size";
    }
    // The edges themselves: no ink along the right and bottom margins.
    EXPECT_EQ(InkCount(shot, pw::Rect(client.Right - kMargin, client.Top, client.Right, client.Bottom)), 0);
    EXPECT_EQ(InkCount(shot, pw::Rect(client.Left, client.Bottom - kMargin, client.Right, client.Bottom)), 0);
    dialog.reset();
    pw::Application().ProcessMessages();
  }
}

// The print dialog's two "All" and two "Below" buttons stand under the headings "Tick" and
// "Untick"; its Close button, clicked with the mouse, closes it.
TEST_F(ManualLookX11Test, ThePrintDialogHeadsItsButtonsAndClosesByItsButton) {
  TqexWUZVForm& viewer = SampleViewer(600, 420);
  WaitForWindow("On-Line Manual");
  pw::TBitmap shot;
  pw::TModalResult result = pw::mrNone;
  bool seen = false;
  pw::SetDialogHandler([&](pw::TCustomForm& form) {
    auto* dialog = dynamic_cast<TwuzPrintsForm*>(&form);
    if (dialog == nullptr) return;
    seen = true;
    form.SetBounds(40, 40, form.Width(), form.Height());
    WaitForWindow("wuzPrintsForm");
    Shoot("print-dialog", shot);
    // Each heading has ink of its own over its column of buttons.
    for (const qex::TqexButton* button : {&dialog->AdvGlowButton1(), &dialog->AdvGlowButton2()}) {
      const pw::TRect r = OnScreen(*button);
      EXPECT_GT(InkCount(shot, pw::Rect(r.Left, r.Top - 18, r.Right, r.Top)), 10) << button->Name();
    }
    const pw::TRect close = OnScreen(dialog->CloseButton());
    EXPECT_EQ(dialog->CloseButton().Caption(), "Close");
    EXPECT_GT(InkCount(shot, close), 20) << "the Close button is not drawn";
    EXPECT_LE(close.Bottom, OnScreen(form).Bottom);
    Click(dialog->CloseButton());
    pw::testing::PumpUntil([&] { return form.ModalResult() != pw::mrNone; }, 3000);
  });
  result = [&] {
    TwuzPrintsForm dialog(nullptr);
    dialog.SetupPrints(viewer);
    return dialog.ShowModal();
  }();
  EXPECT_TRUE(seen);
  EXPECT_EQ(result, pw::mrCancel);
}

// A line break in a message starts a new line: "10 words" and "51 characters" stand on two
// lines of their own, and a long sentence wraps instead of running off the screen.
TEST_F(ManualLookX11Test, AMessageBoxShowsItsLinesOneUnderAnother) {
  pw::SetMessageBoxHandler(nullptr);
  struct Case {
    std::string text;
    std::size_t lines;  // at least
  };
  const std::vector<Case> cases = {
      {"10 words\n51 characters", 2},
      {"10 words\r\n51 characters\r\n\r\nThat is all.", 3},
      {"The manual could not carry out the request. Check what you typed (use words, not signs alone) and "
       "try again; if it keeps failing, tell whoever looks after the manual.",
       2},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> bands;
    int width = 0;
    pw::SetDialogHandler([&](pw::TCustomForm& form) {
      form.SetBounds(30, 30, form.Width(), form.Height());
      WaitForWindow("Counts");
      pw::TBitmap shot;
      Shoot("message-" + std::to_string(n), shot);
      width = form.Width();
      // The text stands above the buttons.
      const pw::TRect area = OnScreen(form);
      bands = InkBands(shot, pw::Rect(area.Left + 4, area.Top + 4, area.Right - 4, area.Bottom - 44));
      Run("xdotool key Escape");
      pw::testing::PumpUntil([&] { return form.ModalResult() != pw::mrNone; }, 3000);
    });
    pw::MessageBox(c.text, "Counts", pw::MB_OK);
    pw::SetDialogHandler(nullptr);
    if (c.text.find('\n') != std::string::npos)
      EXPECT_EQ(bands.size(), c.lines) << c.text << " (message-" << n << ".png)";
    else
      EXPECT_GE(bands.size(), c.lines) << c.text << " (message-" << n << ".png)";
    EXPECT_LE(width, 600) << c.text;
    ++n;
  }
}

// A group box's caption stands on the frame's top line at the left, not across the middle of
// the box.
TEST_F(ManualLookX11Test, AGroupBoxCaptionStandsOnItsTopLine) {
  pw::TForm form(nullptr);
  form.SetCaption("Group");
  form.SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  form.SetBounds(40, 40, 300, 200);
  auto* group = new TCheckGroup(&form);
  group->SetParent(&form);
  group->SetCaption(" Personal  Contributions ");
  group->SetBounds(10, 10, 260, 140);
  form.EndLoading();
  form.Show();
  WaitForWindow("Group");
  pw::TBitmap shot;
  Shoot("group-box", shot);
  const pw::TRect box = OnScreen(*group);
  const std::vector<std::pair<int, int>> bands = InkBands(shot, box.Inflate(-3, 0));
  ASSERT_FALSE(bands.empty());
  // The caption's ink is in the top rows; the middle of the box is empty.
  EXPECT_LT(bands.front().first, box.Top + 4);
  EXPECT_LT(bands.front().second, box.Top + 20);
  EXPECT_EQ(InkCount(shot, pw::Rect(box.Left + 4, box.Top + 30, box.Right - 4, box.Bottom - 4)), 0);
  // The caption starts at the left, not centred.
  int first_ink = box.Right;
  for (int y = box.Top; y < box.Top + 18; ++y)
    for (int x = box.Left + 3; x < box.Right - 3; ++x)
      if (IsInk(shot.Pixel(x, y))) first_ink = std::min(first_ink, x);
  EXPECT_LT(first_ink, box.Left + 30);
}

// The version shown stands pressed: its button looks unlike the others. The tree's pictures
// stand on the tree's own background, white or the selection's colour, without white squares.
TEST_F(ManualLookX11Test, TheShownVersionStandsPressedAndTreePicturesHaveNoSquares) {
  TqexWUZVForm& viewer = SampleViewer(640, 440);
  viewer.ShowNavigator1Click(nullptr);
  WaitForWindow("On-Line Manual");
  viewer.Repaint();
  pw::testing::PumpUntilQuiet();
  pw::TBitmap shot;
  Shoot("viewer", shot);
  const auto middle = [&](const pw::TControl& button) {
    const pw::TRect r = OnScreen(button);
    return shot.Pixel(r.Left + 6, r.Top + r.Height() / 2 + 3);
  };
  ASSERT_TRUE(viewer.showAppHelp().Down());
  EXPECT_GT(ChannelDistance(middle(viewer.showAppHelp()), middle(viewer.showCpyHelp())), 20);
  EXPECT_LT(ChannelDistance(middle(viewer.showCpyHelp()), middle(viewer.showMyHelp())), 8);

  // The selected item's row: its picture's corners show the selection's colour, not white.
  pw::TTreeControl& tree = viewer.ToC();
  pw::TTreeNode* selected = tree.Selected();
  ASSERT_NE(selected, nullptr);
  const std::vector<pw::TTreeNode*> rows = tree.VisibleItems();
  const int index = static_cast<int>(std::find(rows.begin(), rows.end(), selected) - rows.begin()) - tree.TopRow();
  ASSERT_GE(index, 0);
  const pw::TRect row = pw::Bounds(0, index * tree.ItemHeight(), tree.ClientWidth() - 20, tree.ItemHeight());
  const pw::TRect place = OnScreen(tree);
  const pw::TColor highlight = shot.Pixel(place.Left + row.Right - 3, place.Top + row.Top + 2);
  int white = 0;
  for (int y = place.Top + row.Top; y < place.Top + row.Bottom; ++y)
    for (int x = place.Left + row.Left; x < place.Left + row.Right; ++x)
      white += ChannelDistance(shot.Pixel(x, y), pw::RGB(255, 255, 255)) < 8 ? 1 : 0;
  EXPECT_GT(ChannelDistance(highlight, pw::RGB(255, 255, 255)), 40) << "the row is not highlighted";
  // A white square of 16 x 16 behind the picture would leave far more white than the page's sheet.
  EXPECT_LT(white, 120);
}

}  // namespace
}  // namespace wuz

namespace wuz {
namespace {

// The results of a search, asked for with the mouse: the grid takes two thirds of the
// navigator below the fields, shows a scroll bar when its rows do not fit, and draws lines
// between its columns.
TEST_F(ManualLookX11Test, TheResultsGridScrollsAndSeparatesItsColumns) {
  TqexWUZVForm& viewer = SampleViewer(640, 440);
  viewer.ShowNavigator1Click(nullptr);
  WaitForWindow("On-Line Manual");
  viewer.WordSearch().wantAny().SetText("customer the");
  Click(viewer.WordSearch().DoSearch());
  pw::testing::PumpUntil([&] { return viewer.WordSearch().ResultsShown(); }, 3000);
  pw::testing::PumpUntilQuiet();
  pw::TBitmap shot;
  Shoot("results", shot);
  const std::size_t found = viewer.WordSearch().Results().size();
  qex::TqexDBGrid& grid = viewer.WordSearch().SearchResults();
  const int body = viewer.ClientHeight() - viewer.ToC().Parent()->Top();
  EXPECT_GE(grid.Parent()->Height(), body * 2 / 3 - 1);
  ASSERT_GT(found, 4u);
  const pw::TRect place = OnScreen(grid);
  // More rows than fit: a vertical bar at the grid's right edge, with its arrows drawn.
  ASSERT_NE(grid.WindowScrollBars(), nullptr);
  EXPECT_TRUE(grid.WindowScrollBars()->Shown(pw::SB_VERT));
  const pw::TRect bar = grid.WindowScrollBars()->BarRect(pw::SB_VERT).Offset(place.Left, place.Top);
  EXPECT_GE(bar.Width(), 10);
  EXPECT_GT(InkCount(shot, bar), 10);
  // A line parts the first two columns down the second result row.
  const int boundary = place.Left + grid.ColWidths(0);
  const int top = place.Top + grid.RowHeights(0) + grid.RowHeights(1);
  int parted = 0;
  for (int y = top + 2; y < top + grid.RowHeights(2) - 2; ++y)
    parted += ChannelDistance(shot.Pixel(boundary, y), shot.Pixel(boundary - 4, y)) > 30 ||
                      ChannelDistance(shot.Pixel(boundary - 1, y), shot.Pixel(boundary - 4, y)) > 30
                  ? 1
                  : 0;
  EXPECT_GE(parted, (grid.RowHeights(2) - 4) / 2) << "no line between the columns";
}

}  // namespace
}  // namespace wuz

namespace wuz {
namespace {

// A drop-down list of the jump dialog opens by a click on it, shows its items under the box,
// and takes the one clicked; F4 opens it from the keyboard, Down and Enter choose.
TEST_F(ManualLookX11Test, ADropDownListOpensAndChoosesByMouseAndKeyboard) {
  pw::TForm form(nullptr);
  form.SetCaption("Lists");
  form.SetBounds(40, 40, 260, 160);
  auto* box = new TDropDownList(&form);
  box->SetParent(&form);
  box->SetBounds(20, 20, 180, 21);
  for (const char* item : {"Book one", "Book two", "Book three"}) box->AddItem(item);
  int selected = 0;
  box->OnSelect = [&](pw::TObject*) { ++selected; };
  form.EndLoading();
  form.Show();
  WaitForWindow("Lists");
  pw::TBitmap closed;
  Shoot("list-closed", closed);
  // The arrow at the right end of the box.
  const pw::TRect place = OnScreen(*box);
  EXPECT_GT(InkCount(closed, pw::Rect(place.Right - 16, place.Top + 4, place.Right - 4, place.Bottom - 4)), 4);

  const auto open_list = [] {
    for (pw::TCustomForm* f : pw::Application().Forms())
      if (f->Caption() == "DropDownList" && f->Visible()) return f;
    return static_cast<pw::TCustomForm*>(nullptr);
  };
  std::string keys;  // empty: the second row is clicked
  pw::TBitmap open;
  pw::TRect list_place;
  int step = 0;
  const pw::HWND timer = pw::AllocateHWnd([&](pw::TMessage& m) {
    if (m.Msg != pw::WM_TIMER || step != 0) return;
    pw::TCustomForm* list = open_list();
    if (list == nullptr) return;
    step = 1;
    list->PaintInvalid();
    pw::testing::PumpUntilQuiet();
    Shoot(keys.empty() ? "list-open" : "list-open-keys", open);
    list_place = OnScreen(*list);
    if (keys.empty())
      Run("xdotool mousemove " + std::to_string(list_place.Left + 30) + " " + std::to_string(list_place.Top + 2 + 18 + 9) +
          " click 1");
    else
      Run("xdotool key " + keys);
  });
  pw::Application().SetTimer(timer, 1, 100);
  struct Stop {
    pw::HWND h;
    ~Stop() {
      pw::Application().KillTimer(h, 1);
      pw::DeallocateHWnd(h);
    }
  } stop{timer};

  Click(*box);
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return box->ItemIndex() == 1; }, 5000)) << "step " << step;
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(box->Focused());
  // While open the list stood under the box with a line of text in each of its rows.
  EXPECT_EQ(list_place.Top, place.Bottom);
  for (int row = 0; row < 3; ++row)
    EXPECT_GT(InkCount(open, pw::Rect(list_place.Left + 2, list_place.Top + 2 + row * 18, list_place.Right - 2,
                                      list_place.Top + 2 + (row + 1) * 18)),
              10)
        << "row " << row;
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return open_list() == nullptr; }, 2000));

  keys = "Down Return";
  step = 0;
  Run("xdotool key F4");
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return box->ItemIndex() == 2; }, 5000)) << "step " << step;
  EXPECT_EQ(box->Text(), "Book three");
}

}  // namespace
}  // namespace wuz

namespace wuz {
namespace {

// The marker yellow of found words, and the page's paper.
bool IsMarker(pw::TColor pixel) {
  const int r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF;
  return r > 200 && g > 200 && b < 100;
}

// Where a marked range of one line stands on the screen: from its first letter's left to its
// last letter's right, as high as its first letter.
pw::TRect MarkedBox(qz::editor::TQZRichText& page, const qz::editor::TQZTextRange& range) {
  auto* body = static_cast<qz::doc::TQZRTFDataBlock*>(page.GetBody());
  int startIndex = 0, endIndex = 0;
  qz::TParagraph* par = body->FindCharPos(range.Start, startIndex);
  body->FindCharPos(range.Start + range.Length - 1, endIndex);
  int h = 0, w = 0, y = 0, x = 0, lastH = 0, lastW = 0, lastY = 0, lastX = 0;
  if (!page.Engine().GetCaretRect(par, startIndex, false, -1, -1, true, h, w, y, x) ||
      !page.Engine().GetCaretRect(par, endIndex, false, -1, -1, true, lastH, lastW, lastY, lastX))
    return {};
  const pw::TRect shown = OnScreen(page);
  return pw::Rect(shown.Left + x, shown.Top + y, shown.Left + lastX + lastW, shown.Top + y + h);
}

// The words searched for stand on a yellow ground on the page opened from the results, their
// letters as dark as before; no other place of the page is yellow. Typing drops the marks.
TEST_F(ManualLookX11Test, TheFoundWordsAreMarkedOnTheOpenedPage) {
  TqexWUZVForm& viewer = SampleViewer(640, 440);
  viewer.GoToContext("Pagewell", "Form1", "CityEdit");
  viewer.ShowNavigator1Click(nullptr);
  WaitForWindow("On-Line Manual");
  qz::editor::TQZRichText& page = viewer.ViewPage();
  viewer.WordSearch().wantAny().SetText("letters, INVOICES");
  Click(viewer.WordSearch().DoSearch());
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return viewer.WordSearch().ResultsShown(); }, 3000));
  // Two pages have the words; the second row is the name's page, with both on one line.
  ASSERT_EQ(viewer.WordSearch().Results().size(), 2u);
  qex::TqexDBGrid& grid = viewer.WordSearch().SearchResults();
  const pw::TRect place = OnScreen(grid);
  Run("xdotool mousemove " + std::to_string(place.Left + 40) + " " +
      std::to_string(place.Top + grid.RowHeights(0) + grid.RowHeights(1) + grid.RowHeights(2) / 2) + " click 1");
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return page.TextHighlights().size() == 2; }, 3000));
  pw::testing::PumpUntilQuiet();
  pw::TBitmap shot;
  Shoot("found-words", shot);

  std::u16string text;
  for (qz::TParagraph* par = page.GetBody()->FirstPar; par != nullptr; par = par->NextPar()) {
    text.append(par->Text.begin(), par->Text.begin() + par->CharCount);
    text += u'\r';
  }
  const pw::TRect shown = OnScreen(page);
  std::vector<pw::TRect> boxes;
  for (const qz::editor::TQZTextRange& range : page.TextHighlights()) {
    const std::u16string word = text.substr(static_cast<std::size_t>(range.Start), static_cast<std::size_t>(range.Length));
    EXPECT_TRUE(word == u"letters" || word == u"invoices");
    boxes.push_back(MarkedBox(page, range));
    ASSERT_FALSE(boxes.back().IsEmpty());
  }
  const auto inside = [&](int x, int y) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const pw::TRect& b) {
      return x >= b.Left - 1 && x <= b.Right && y >= b.Top - 1 && y <= b.Bottom;
    });
  };
  int strays = 0;
  for (int y = shown.Top; y < shown.Bottom; ++y)
    for (int x = shown.Left; x < shown.Right; ++x)
      if (IsMarker(shot.Pixel(x, y)) && !inside(x, y)) ++strays;
  EXPECT_EQ(strays, 0) << "yellow outside the found words";
  for (const pw::TRect& box : boxes) {
    int marker = 0;
    for (int y = box.Top; y < box.Bottom; ++y)
      for (int x = box.Left; x < box.Right; ++x) marker += IsMarker(shot.Pixel(x, y)) ? 1 : 0;
    EXPECT_GT(marker, box.Width() * box.Height() / 2) << "the word's ground is not yellow";
    EXPECT_GT(InkCount(shot, box), box.Width()) << "the word's letters are not drawn over the yellow";
  }

  // An edit drops the marks, and the yellow with them.
  page.SetCPPosition(0);
  page.InsertTextString("x");
  pw::testing::PumpUntilQuiet();
  EXPECT_TRUE(page.TextHighlights().empty());
  Shoot("edited", shot);
  int left = 0;
  for (int y = shown.Top; y < shown.Bottom; ++y)
    for (int x = shown.Left; x < shown.Right; ++x) left += IsMarker(shot.Pixel(x, y)) ? 1 : 0;
  EXPECT_EQ(left, 0);
}

}  // namespace
}  // namespace wuz

namespace wuz {
namespace {

// Every kind of control the program's windows let the user focus shows, once focused, a mark
// that it lacks without the focus: its pixels change. The caret of a text box blinks, so its
// mark is taken both ways round the blink.
TEST_F(ManualLookX11Test, EveryFocusableControlShowsItsFocus) {
  pw::TForm form(nullptr);
  form.SetCaption("Focus");
  form.SetBounds(30, 30, 420, 330);
  auto* away = new qex::TqexButton(&form);
  away->SetParent(&form);
  away->SetCaption("Away");
  away->SetBounds(300, 280, 90, 25);
  auto* button = new qex::TqexButton(&form);
  button->SetParent(&form);
  button->SetCaption("Button");
  button->SetBounds(10, 10, 90, 25);
  auto* edit = new qex::TqexEdit(&form);
  edit->SetParent(&form);
  edit->SetText("text");
  edit->SetBounds(10, 45, 150, 21);
  auto* check = new pw::TCheckBox(&form);
  check->SetParent(&form);
  check->SetCaption("Check box");
  check->SetBounds(10, 75, 150, 20);
  auto* list = new TDropDownList(&form);
  list->SetParent(&form);
  list->AddItem("Item");
  list->SetItemIndex(0);
  list->SetBounds(10, 105, 150, 21);
  auto* tree = new pw::TTreeControl(&form);
  tree->SetParent(&form);
  tree->SetBounds(200, 10, 180, 120);
  tree->SetSelected(tree->Add("First"));
  tree->Add("Second");
  auto* memo = new pw::TMemo(&form);
  memo->SetParent(&form);
  memo->SetBounds(10, 140, 150, 60);
  auto* group = new TCheckGroup(&form);
  group->SetParent(&form);
  group->SetCaption("Group");
  group->SetBounds(200, 140, 180, 70);
  group->SetItems({"One", "Two"});
  form.EndLoading();
  form.Show();
  WaitForWindow("Focus");

  struct Case {
    const char* name;
    pw::TWinControl* control;
  };
  std::vector<Case> cases = {{"button", button}, {"edit", edit}, {"check box", check}, {"drop-down list", list},
                             {"tree", tree}, {"memo", memo}};
  for (int i = 0; i < group->ControlCount(); ++i)
    if (auto* box = dynamic_cast<pw::TWinControl*>(group->Controls(i)); box != nullptr && box->TabStop())
      cases.push_back({"box of a check group", box});
  for (const Case& c : cases) {
    away->SetFocus();
    pw::testing::PumpUntilQuiet();
    pw::TBitmap before;
    Shoot(std::string("unfocused-") + c.name, before);
    c.control->SetFocus();
    pw::TRect place = OnScreen(*c.control);
    place = pw::Rect(place.Left - 2, place.Top - 2, place.Right + 2, place.Bottom + 2);
    int changed = 0;
    // Two looks, half a blink apart: one of them shows a caret if nothing else marks the focus.
    for (int look = 0; look < 2 && changed < 6; ++look) {
      pw::testing::PumpUntil([] { return false; }, look == 0 ? 150 : 350);
      pw::TBitmap after;
      Shoot(std::string("focused-") + c.name, after);
      changed = 0;
      for (int y = place.Top; y < place.Bottom; ++y)
        for (int x = place.Left; x < place.Right; ++x)
          changed += ChannelDistance(before.Pixel(x, y), after.Pixel(x, y)) > 60 ? 1 : 0;
    }
    EXPECT_GE(changed, 6) << "the focused " << c.name << " looks as it does without the focus";
    EXPECT_TRUE(c.control->Focused()) << c.name;
  }
}

}  // namespace
}  // namespace wuz

namespace wuz {
namespace {

// The contrast ratio of two colours as readers' guidelines reckon it, from 1 to 21.
double Contrast(pw::TColor a, pw::TColor b) {
  const auto luminance = [](pw::TColor c) {
    const auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel((c >> 16) & 0xFF);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a line of text with its ground: the ground is the area's most frequent
// colour, the text the colour farthest from it.
double TextContrast(const pw::TBitmap& screen, const pw::TRect& area) {
  std::map<pw::TColor, int> counts;
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x) ++counts[screen.Pixel(x, y)];
  if (counts.empty()) return 1;
  const pw::TColor ground =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
          ->first;
  double best = 1;
  for (const auto& [colour, count] : counts) best = std::max(best, Contrast(colour, ground));
  return best;
}

// What the viewer writes stands out from its ground (at least 4.5 to 1): the buttons, the
// title line, the tree with its selected item, the results grid with its stripes and its
// active row, with and without the focus, and a found word on its yellow ground.
TEST_F(ManualLookX11Test, TheViewersTextsStandOutFromTheirGround) {
  TqexWUZVForm& viewer = SampleViewer(640, 440);
  viewer.GoToContext("Pagewell", "Form1", "CityEdit");
  viewer.ShowNavigator1Click(nullptr);
  WaitForWindow("On-Line Manual");
  viewer.WordSearch().wantAny().SetText("customer");
  Click(viewer.WordSearch().DoSearch());
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return viewer.WordSearch().ResultsShown(); }, 3000));
  qex::TqexDBGrid& grid = viewer.WordSearch().SearchResults();
  const pw::TRect place = OnScreen(grid);
  const auto grid_row = [&](int row) {
    int top = place.Top;
    for (int r = 0; r < row; ++r) top += grid.RowHeights(r);
    return pw::Rect(place.Left + grid.ColWidths(0) + 2, top + 1, place.Left + grid.ColWidths(0) + grid.ColWidths(1) - 2,
                    top + grid.RowHeights(row) - 1);
  };
  pw::testing::PumpUntilQuiet();
  pw::TBitmap shot;
  Shoot("contrast", shot);
  struct Case {
    std::string what;
    pw::TRect area;
  };
  const pw::TRect version = OnScreen(viewer.showAppHelp());
  const pw::TTreeControl& tree = viewer.ToC();
  const pw::TRect tree_place = OnScreen(tree);
  std::vector<Case> cases = {
      {"the pressed version button", pw::Rect(version.Left + 3, version.Top + 3, version.Right - 3, version.Bottom - 3)},
      {"the tree's first row", pw::Bounds(tree_place.Left, tree_place.Top, tree_place.Width() - 20, tree.ItemHeight())},
      {"the results' titles", grid_row(0)},
      {"the active result", grid_row(1)},
      {"a striped result", grid_row(2)},
      {"a plain result", grid_row(3)},
  };
  const std::vector<pw::TTreeNode*> rows = tree.VisibleItems();
  const int selected = static_cast<int>(std::find(rows.begin(), rows.end(), tree.Selected()) - rows.begin()) - tree.TopRow();
  if (selected >= 0)
    cases.push_back({"the tree's selected item", pw::Bounds(tree_place.Left, tree_place.Top + selected * tree.ItemHeight(),
                                                            tree_place.Width() - 20, tree.ItemHeight())});
  for (const Case& c : cases) EXPECT_GE(TextContrast(shot, c.area), 4.5) << c.what;

  // The active row once the grid has the focus, and a found word on the page it opens.
  Run("xdotool mousemove " + std::to_string(place.Left + 40) + " " + std::to_string(grid_row(2).Top + 4) + " click 1");
  qz::editor::TQZRichText& page = viewer.ViewPage();
  ASSERT_TRUE(pw::testing::PumpUntil([&] { return !page.TextHighlights().empty(); }, 3000));
  pw::testing::PumpUntilQuiet();
  Shoot("contrast-focused", shot);
  EXPECT_GE(TextContrast(shot, grid_row(2)), 4.5) << "the active result in the focused grid";
  const pw::TRect word = MarkedBox(page, page.TextHighlights().front());
  ASSERT_FALSE(word.IsEmpty());
  EXPECT_GE(TextContrast(shot, word), 4.5) << "a found word";
}

}  // namespace
}  // namespace wuz
