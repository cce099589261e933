// End to end: the built program runs on a private Xvfb with its sample manual beside it, the
// pointer rests on a control of the host screen, and F1 pressed through xdotool opens the
// manual viewer's window. Skipped only where no X server can be started.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/buttons.h"
#include "dbengine/session/engine_component.h"
#include "manual/dialog_controls.h"
#include "manual/page_edit_tools.h"
#include "manual/page_format_dialogs.h"
#include "manual/viewer_form.h"
#include "manual/word_search.h"
#include "controls/flat_edit.h"
#include "controls/popup_menu_form.h"
#include "controls/db_grid.h"
#include "platform/packs/table_size_picker.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/application.h"
#include "platform/ui/common_dialogs.h"
#include "richtext/editor/rich_text.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/server_administrator.h"
#include "tests/support/server_process.h"
#include "tests/support/x11_server.h"

#include <X11/Xlib.h>

namespace {

using pw::testing::KeepScreen;
using pw::testing::KeepShot;
using pw::testing::RunCommand;
using pw::testing::VirtualServer;
using pw::testing::WaitForWindowManager;

// The program on a display, stopped when the object goes; what it writes to stderr is kept.
class RunningProgram {
 public:
  RunningProgram(const std::string& display, const std::string& errors, const std::string& program = PAGEWELL_PROGRAM,
                 const std::vector<std::string>& arguments = {})
      : errors_(errors) {
    const std::string env = "DISPLAY=" + display;
    std::vector<const char*> argv = {program.c_str()};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // The sanitizers' settings (their suppressions) go on to a program built with them.
    std::vector<const char*> envp = {env.c_str(), "PATH=/usr/bin:/bin"};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "ASAN_", 5) == 0 || std::strncmp(*e, "LSAN_", 5) == 0 || std::strncmp(*e, "UBSAN_", 6) == 0)
        envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), const_cast<char**>(envp.data())) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  // Waits up to ms milliseconds for the program to end by itself; its exit status, or -1.
  int WaitForExit(int ms) {
    int status = 0;
    for (int waited = 0; pid_ > 0 && waited < ms; waited += 20) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20000);
    }
    return -1;
  }
  bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string Errors() const {
    std::ifstream in(errors_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t pid_ = -1;
  std::string errors_;
};

// The first visible window with that title, waiting up to ms milliseconds.
std::string WaitForWindow(const std::string& display, const std::string& title, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    std::string found = RunCommand(display, "xdotool search --onlyvisible --name '" + title + "'");
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

// Whether no visible window has that title any more, waiting up to ms milliseconds.
bool WaitForNoWindow(const std::string& display, const std::string& title, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    if (RunCommand(display, "xdotool search --onlyvisible --name '" + title + "'").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The position of a window: with no window manager it is where the program put it.
pw::TPoint WindowPosition(const std::string& display, const std::string& window) {
  const std::string where = RunCommand(display, "xdotool getwindowgeometry --shell " + window);
  pw::TPoint at{0, 0};
  std::istringstream lines(where);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("X=", 0) == 0) at.X = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) at.Y = std::stoi(line.substr(2));
  }
  return at;
}

std::string Point(pw::TPoint at) { return std::to_string(at.X) + " " + std::to_string(at.Y); }

TEST(ProgramX11Test, F1OnAControlOfTheRunningProgramOpensTheViewer) {
  VirtualServer server;
  if (!server.Running()) GTEST_SKIP() << "No X server could be started here (" << server.Error() << ")";
  ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
  const std::filesystem::path program(PAGEWELL_PROGRAM);
  ASSERT_TRUE(std::filesystem::exists(program.parent_path() / "manual" / "KVNConfig.KVNCfg"))
      << "the build makes the sample manual beside the program";

  const std::string errors =
      (std::filesystem::temp_directory_path() / ("pagewell-program-" + std::to_string(getpid()) + ".txt")).string();
  RunningProgram running(server.Display(), errors);
  ASSERT_TRUE(running.Started());
  const std::string host = WaitForWindow(server.Display(), "Pagewell - Customers", 10000);
  ASSERT_FALSE(host.empty()) << "the host screen did not appear: " << running.Errors();
  EXPECT_TRUE(WaitForWindow(server.Display(), "On-Line Manual", 300).empty());

  // Into the name edit of the details (the window's client area starts at its position).
  const std::string where = RunCommand(server.Display(), "xdotool getwindowgeometry --shell " + host);
  int x = 0, y = 0;
  std::istringstream lines(where);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
  }
  RunCommand(server.Display(), "xdotool mousemove " + std::to_string(x + 400) + " " + std::to_string(y + 70) +
                                   " click 1 sleep 0.2 key F1");
  const std::string viewer = WaitForWindow(server.Display(), "On-Line Manual", 15000);
  EXPECT_FALSE(viewer.empty()) << "F1 did not open the viewer: " << running.Errors();
  EXPECT_TRUE(running.Alive()) << running.Errors();
  std::filesystem::remove(errors);
}

// A display that goes away (the X server ends, the session closes) ends the program at once:
// it must not keep running with no screen to show.
TEST(ProgramX11Test, WhenItsDisplayGoesAwayTheProgramEnds) {
  VirtualServer server;
  if (!server.Running()) GTEST_SKIP() << "No X server could be started here (" << server.Error() << ")";
  ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
  const std::string errors =
      (std::filesystem::temp_directory_path() / ("pagewell-display-" + std::to_string(getpid()) + ".txt")).string();
  RunningProgram running(server.Display(), errors);
  ASSERT_TRUE(running.Started());
  ASSERT_FALSE(WaitForWindow(server.Display(), "Pagewell - Customers", 10000).empty())
      << "the host screen did not appear: " << running.Errors();
  server.Stop();
  EXPECT_EQ(running.WaitForExit(10000), 1) << "the program kept running without its display: " << running.Errors();
  EXPECT_NE(running.Errors().find("connection to the X display was lost"), std::string::npos) << running.Errors();
  std::filesystem::remove(errors);
}

// Sends the window the close request a window manager sends when its close box is clicked.
void CloseWindow(const std::string& display, const std::string& window) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return;
  const Window w = static_cast<Window>(std::stoul(window));
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &e);
  XFlush(dpy);
  XCloseDisplay(dpy);
}

// The text of the page a viewer window shows, as a user gets it: a click into the page,
// Ctrl+A, Ctrl+C, and the clipboard read by another X client.
std::string CopiedPageText(const std::string& display, pw::TPoint in_page) {
  RunCommand(display, "xdotool mousemove " + Point(in_page) + " click 1 sleep 0.3 key ctrl+a sleep 0.2 key ctrl+c sleep 0.3");
  std::string text = RunCommand(display, "xclip -o -selection clipboard");
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// A search word whose found pages the road opens, and the row of the results it clicks.
constexpr char kSearchWord[] = "customer";
constexpr int kSearchRow = 2;

// Where the road's controls lie inside the viewer's window, and what the page found by the
// search starts with: the same viewer laid out headless in this process over a copy of the
// manual, at the size and place the program gives it.
struct ViewerLayout {
  pw::TPoint actions{-1, -1};  // the Actions button
  pw::TPoint company{-1, -1};  // the Company button
  pw::TPoint print_file{-1, -1};  // the file field of the printer set-up dialog, from its corner
  pw::TPoint print_ok{-1, -1};    // its OK button
  pw::TPoint post{-1, -1};     // the Post button, once edit mode is on
  pw::TPoint document{-1, -1}, format{-1, -1}, tables{-1, -1};  // the editing bar's menu buttons
  pw::TPoint table_cell{-1, -1};   // the third cell of the table-size picker's second row
  pw::TPoint picture_file{-1, -1}, picture_ok{-1, -1};  // the Insert Picture dialog, from its corner
  pw::TPoint list_kind{-1, -1}, list_ok{-1, -1};        // the Bullets and Numbering dialog, likewise
  pw::TPoint words{-1, -1};    // the "all words" field of the search
  pw::TPoint search{-1, -1};   // the Search button
  pw::TPoint result{-1, -1};   // the results row the road clicks
  std::string found;           // the first line of that row's page
};

// A point of a control, from the corner of the window (the viewer, a dialog) it lies in.
pw::TPoint OffsetIn(const pw::TControl& control, const pw::TControl& window, pw::TPoint inside) {
  const pw::TPoint p = control.ClientToScreen(inside);
  return {p.X - window.Left(), p.Y - window.Top()};
}
pw::TPoint MiddleOf(const pw::TControl& control, const pw::TControl& window) {
  return OffsetIn(control, window, {control.Width() / 2, control.Height() / 2});
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// The first line of the page a viewer window shows, read again until it is the expected one (or
// one the test takes) or ms milliseconds have passed: the viewer may show its window before the
// page is read.
std::string ShownPageLine(const std::string& display, pw::TPoint in_page,
                          const std::function<bool(const std::string&)>& expected, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::string line;
  do {
    line = FirstLine(CopiedPageText(display, in_page));
  } while (!expected(line) && std::chrono::steady_clock::now() < deadline);
  return line;
}
std::string ShownPageLine(const std::string& display, pw::TPoint in_page, const std::string& expected, int ms) {
  return ShownPageLine(display, in_page, [&](const std::string& line) { return line == expected; }, ms);
}

ViewerLayout LayOutViewer(const std::string& manual) {
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
  ViewerLayout layout;
  {
    wuz::TqexWUZVForm viewer(nullptr);
    viewer.EndLoading();
    viewer.SetupManual(manual, "Pagewell", 2, "YYY");  // as the host screen sets it up
    viewer.GoToContext("Pagewell", "Form1", "NameEdit");
    viewer.Show();
    pw::Application().ProcessMessages();
    layout.actions = MiddleOf(viewer.DoActions(), viewer);
    viewer.ShowNavigator1Click(nullptr);
    pw::Application().ProcessMessages();
    wuz::TWordSearch& search = viewer.WordSearch();
    layout.words = MiddleOf(search.wantAll(), viewer);
    layout.search = MiddleOf(search.DoSearch(), viewer);
    search.wantAll().SetText(kSearchWord);
    search.DoSearchClick(nullptr);
    pw::Application().ProcessMessages();
    const qex::TqexDBGrid& grid = search.SearchResults();
    // The data rows lie under the title row; the first column is the indicator.
    const pw::TRect cell = grid.CellRect(1, kSearchRow);
    if (search.Results().size() >= kSearchRow && cell.Right > cell.Left) {
      const pw::TPoint on_screen = grid.ClientToScreen({(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2});
      layout.result = {on_screen.X - viewer.Left(), on_screen.Y - viewer.Top()};
      const pw::TPoint origin = viewer.ClientToScreen({0, 0});
      pw::SimulateClick(viewer, on_screen.X - origin.X, on_screen.Y - origin.Y);
      pw::Application().ProcessMessages();
      pw::AnsiString page;
      viewer.ViewPage().GetAsANSIText(page);
      layout.found = FirstLine(page);
    }
    {
      pw::TPrinterSetupForm setup(nullptr);
      layout.print_file = MiddleOf(setup.FileName(), setup);
      if (auto* ok = dynamic_cast<pw::TControl*>(setup.FindComponent("OK"))) layout.print_ok = MiddleOf(*ok, setup);
    }
    viewer.GoToContext("Pagewell", "Form1", "NameEdit");
    layout.company = MiddleOf(viewer.showCpyHelp(), viewer);
    viewer.showCpyHelp().Click();
    std::uint16_t key = 'E';
    viewer.FormKeyDown(nullptr, key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
    pw::Application().ProcessMessages();
    if (viewer.EditMode()) {
      layout.post = MiddleOf(viewer.PostEdits(), viewer);
      const auto button = [&](const char* name) { return dynamic_cast<pw::TControl*>(viewer.FindComponent(name)); };
      if (pw::TControl* document = button("mbDocument")) layout.document = MiddleOf(*document, viewer);
      if (pw::TControl* format = button("mbFormat")) layout.format = MiddleOf(*format, viewer);
      if (pw::TControl* tables = button("mbTables")) {
        layout.tables = MiddleOf(*tables, viewer);
        // The picker opens under the button, borderless.
        pw::TTableSizePicker picker(nullptr);
        const pw::TPoint below = OffsetIn(*tables, viewer, {0, tables->Height()});
        const pw::TPoint cell = picker.CellCentre(2, 3);
        layout.table_cell = {below.X + cell.X, below.Y + cell.Y};
      }
    }
    {
      wuz::TInsertPictureForm dialog(nullptr);
      layout.picture_file = MiddleOf(dialog.FileName(), dialog);
      layout.picture_ok = MiddleOf(dialog.OkButton(), dialog);
    }
    {
      wuz::TNumberingForm dialog(nullptr);
      layout.list_kind = MiddleOf(dialog.Kind(), dialog);
      layout.list_ok = MiddleOf(dialog.OkButton(), dialog);
    }
  }
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  return layout;
}

// The words at the start of the company's version of the name edit's page in the manual, read
// by a viewer of this process once the program has gone.
std::string NameEditPage(const std::string& manual) {
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
  std::string text;
  {
    wuz::TqexWUZVForm viewer(nullptr);
    viewer.SetupManual(manual, "", 1, "YYY");
    viewer.GoToContext("Pagewell", "Form1", "NameEdit");
    viewer.showCpyHelp().Click();
    pw::AnsiString page;
    viewer.ViewPage().GetAsANSIText(page);
    text = page;
  }
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  return text;
}

// Opens the viewer's Actions menu with a click on its button and clicks the menu's item of that
// index (of the items shown); false when the menu did not appear.
bool ChooseFromMenu(const std::string& display, pw::TPoint button, const std::string& title, int item) {
  RunCommand(display, "xdotool mousemove " + Point(button) + " click 1");
  const std::string menu = WaitForWindow(display, title, 10000);
  if (menu.empty()) return false;
  const pw::TPoint at = WindowPosition(display, menu);
  const int inset = qex::TfmDropDown::kContentInset;
  RunCommand(display, "xdotool mousemove " +
                          Point({at.X + inset + 30, at.Y + inset + item * qex::TPopupMenuForm::kItemHeight +
                                                        qex::TPopupMenuForm::kItemHeight / 2}) +
                          " click 1");
  return WaitForNoWindow(display, title, 10000);
}
bool ChooseFromActions(const std::string& display, pw::TPoint viewer, const ViewerLayout& layout, int item) {
  return ChooseFromMenu(display, {viewer.X + layout.actions.X, viewer.Y + layout.actions.Y}, "ActionsPopup", item);
}

// Where the pointer rests for F1 on a control of the host screen, from the window's corner.
struct HostControl {
  const char* name;
  pw::TPoint at;
  const char* page;  // the first line of its page
};
constexpr HostControl kCityEdit{"CityEdit", {400, 104}, "City"};
constexpr HostControl kCustomerGrid{"CustomerGrid", {150, 200}, "Customer list"};
constexpr HostControl kNameEdit{"NameEdit", {400, 70}, "Customer name"};

// A small window manager on the display, as a user's desktop has; what it writes to stderr goes
// to errors. Null, with the test failed, when it did not start.
std::unique_ptr<RunningProgram> StartWindowManager(const std::string& display, const std::string& errors) {
  if (access("/usr/bin/evilwm", X_OK) != 0) {
    ADD_FAILURE() << "evilwm is missing (scripts/setup installs it)";
    return nullptr;
  }
  // The server has only its built-in fonts.
  auto manager =
      std::make_unique<RunningProgram>(display, errors, "/usr/bin/evilwm", std::vector<std::string>{"-fn", "fixed"});
  if (WaitForWindowManager(display, 10000)) return manager;
  ADD_FAILURE() << "the window manager did not start: " << manager->Errors();
  return nullptr;
}

// The user's road: F1 on three controls of the host screen, each opening the viewer at its
// page; the navigator opened from the Actions menu, a word search and a found page opened from
// its results; F1 on the name edit again, the company's version chosen, edit mode with Ctrl+E,
// words typed into the page and Post clicked; the page printed to a PDF file from the Actions
// menu; the windows closed, which ends the program; then
// the program starts again, and F1 and the Company button show the edited page. It runs on a
// bare X server, where only the program's own clicks give its windows the keyboard, and under a
// small window manager.
void RunTheUsersRoad(bool windowManager) {
  VirtualServer server("1280x1024x24");  // room for the whole viewer
  if (!server.Running()) GTEST_SKIP() << "No X server could be started here (" << server.Error() << ")";
  ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
  ASSERT_EQ(access("/usr/bin/xclip", X_OK), 0) << "xclip is missing (scripts/setup installs it)";
  namespace fs = std::filesystem;
  kvn::testing::TempFolder wmFolder;
  std::unique_ptr<RunningProgram> manager;
  if (windowManager) {
    manager = StartWindowManager(server.Display(), wmFolder.Path() + "/wm.txt");
    ASSERT_TRUE(manager);
  }
  const fs::path built(PAGEWELL_PROGRAM);
  kvn::testing::TempFolder folder;
  const fs::path home = fs::path(folder.Path()) / "program";
  fs::create_directories(home);
  fs::copy_file(built, home / "pagewell");
  fs::copy(built.parent_path() / "manual", home / "manual", fs::copy_options::recursive);
  fs::copy(built.parent_path() / "manual", fs::path(folder.Path()) / "layout", fs::copy_options::recursive);
  const ViewerLayout layout = LayOutViewer((fs::path(folder.Path()) / "layout").string());
  ASSERT_GE(layout.post.X, 0) << "the viewer laid out here could not enter edit mode";
  ASSERT_GE(layout.result.X, 0) << "the search for \"" << kSearchWord << "\" found fewer than " << kSearchRow << " pages";
  ASSERT_FALSE(layout.found.empty());

  const std::string& display = server.Display();
  const std::string program = (home / "pagewell").string();
  const std::string errors = (fs::path(folder.Path()) / "errors.txt").string();
  const std::string typed = "Typed on the road. ";
  const pw::TPoint in_page{600, 300};  // inside the viewer's page, away from its links
  {
    RunningProgram running(display, errors, program);
    ASSERT_TRUE(running.Started());
    const std::string host = WaitForWindow(display, "Pagewell - Customers", 10000);
    ASSERT_FALSE(host.empty()) << "the host screen did not appear: " << running.Errors();
    const pw::TPoint at = WindowPosition(display, host);
    std::string viewer;
    pw::TPoint v;
    auto f1_over = [&](const HostControl& control) {
      // The viewer lies over the host screen; the test brings the host up as a user would, and
      // the click gives it the keyboard.
      RunCommand(display, "xdotool windowraise " + host + " sleep 0.2 mousemove " +
                              Point({at.X + control.at.X, at.Y + control.at.Y}) + " click 1 sleep 0.2 key F1");
      viewer = WaitForWindow(display, "On-Line Manual", 15000);
      if (viewer.empty()) return;
      RunCommand(display, "xdotool windowraise " + viewer + " sleep 0.3");
      v = WindowPosition(display, viewer);
    };
    for (const HostControl& control : {kCityEdit, kCustomerGrid}) {
      f1_over(control);
      ASSERT_FALSE(viewer.empty()) << "F1 over " << control.name << " did not open the viewer: " << running.Errors();
      EXPECT_EQ(FirstLine(CopiedPageText(display, {v.X + in_page.X, v.Y + in_page.Y})), control.page)
          << "F1 over " << control.name;
    }

    // Management (the Actions menu's fourth item at edit level 2 with the developer's version
    // shown) opens its submenu beside the menu when the pointer rests on it, and Insert opens its
    // own; Esc closes them one by one.
    {
      RunCommand(display, "xdotool mousemove " + Point({v.X + layout.actions.X, v.Y + layout.actions.Y}) + " click 1");
      const std::string menu = WaitForWindow(display, "ActionsPopup", 10000);
      ASSERT_FALSE(menu.empty()) << "the Actions menu did not open: " << running.Errors();
      const pw::TPoint m = WindowPosition(display, menu);
      const int inset = qex::TfmDropDown::kContentInset, row = qex::TPopupMenuForm::kItemHeight;
      RunCommand(display, "xdotool mousemove " + Point({m.X + inset + 30, m.Y + inset + 3 * row + row / 2}));
      const std::string management = WaitForWindow(display, "^Management$", 10000);
      ASSERT_FALSE(management.empty()) << "Management opened no submenu";
      const pw::TPoint s = WindowPosition(display, management);
      // Beside the menu: to its right, or to its left where the screen ends first.
      EXPECT_GT(std::abs(s.X - m.X), 100) << "the submenu stands beside the menu";
      EXPECT_EQ(s.Y, m.Y + 3 * row);
      RunCommand(display, "xdotool mousemove " + Point({s.X + inset + 30, s.Y + inset + row / 2}));
      const std::string insert = WaitForWindow(display, "^Insert$", 10000);
      ASSERT_FALSE(insert.empty()) << "Insert opened no submenu";
      const pw::TPoint i = WindowPosition(display, insert);
      pw::TBitmap screen;
      pw::testing::Screenshot(display, screen);
      // The caption "Book" in dark letters on the submenu, and the arrow that marks Insert.
      const auto dark_in = [&](int left, int top, int right, int bottom) {
        int dark = 0;
        for (int y = top; y < bottom; ++y)
          for (int x = left; x < right; ++x) {
            const pw::TColor c = screen.Pixel(x, y);
            if ((c & 0xFF) < 96 && ((c >> 8) & 0xFF) < 96 && ((c >> 16) & 0xFF) < 96) ++dark;
          }
        return dark;
      };
      EXPECT_GT(dark_in(i.X + 20, i.Y + inset, i.X + 60, i.Y + inset + row), 10) << "no caption on the Insert submenu";
      RunCommand(display, "xdotool key Escape sleep 0.3");
      EXPECT_TRUE(WaitForNoWindow(display, "^Insert$", 10000));
      EXPECT_FALSE(WaitForWindow(display, "^Management$", 300).empty()) << "Esc closes the innermost menu alone";
      RunCommand(display, "xdotool key Escape sleep 0.2 key Escape");
      EXPECT_TRUE(WaitForNoWindow(display, "ActionsPopup", 10000));
    }

    // The navigator from the Actions menu (its first item), then the search, and the found page
    // opened from its row.
    ASSERT_TRUE(ChooseFromActions(display, v, layout, 0)) << "the Actions menu did not open: " << running.Errors();
    RunCommand(display, "xdotool mousemove " + Point({v.X + layout.words.X, v.Y + layout.words.Y}) +
                            " click 1 sleep 0.2 type --delay 20 '" + kSearchWord + "'");
    RunCommand(display, "xdotool sleep 0.2 mousemove " + Point({v.X + layout.search.X, v.Y + layout.search.Y}) +
                            " click 1 sleep 0.5 mousemove " + Point({v.X + layout.result.X, v.Y + layout.result.Y}) +
                            " click 1 sleep 0.5");
    EXPECT_EQ(FirstLine(CopiedPageText(display, {v.X + in_page.X, v.Y + in_page.Y})), layout.found)
        << "the page opened from the search's results";

    // F1 over the name edit again; edit mode, the words at the start of the page, and Post.
    f1_over(kNameEdit);
    ASSERT_FALSE(viewer.empty()) << "F1 over NameEdit did not open the viewer: " << running.Errors();
    EXPECT_EQ(FirstLine(CopiedPageText(display, {v.X + in_page.X, v.Y + in_page.Y})), kNameEdit.page);
    // At edit level 2 the company's version is the one to edit: its button first.
    RunCommand(display, "xdotool mousemove " + Point({v.X + layout.company.X, v.Y + layout.company.Y}) +
                            " click 1 sleep 0.3 mousemove " + Point({v.X + in_page.X, v.Y + in_page.Y}) +
                            " click 1 sleep 0.2");
    RunCommand(display, "xdotool key ctrl+e sleep 0.5 key ctrl+Home sleep 0.2 type --delay 20 '" + typed + "'");
    // A bulleted list, a table and a picture from the editing bar's menus, at the page's end.
    const auto at_viewer = [&](pw::TPoint p) { return pw::TPoint{v.X + p.X, v.Y + p.Y}; };
    const auto in_window = [&](const std::string& window, pw::TPoint p) {
      const pw::TPoint w = WindowPosition(display, window);
      return pw::TPoint{w.X + p.X, w.Y + p.Y};
    };
    const auto keep_shot = [&](const std::string& name) {
      KeepScreen(display, std::string("road-") + (windowManager ? "wm-" : "bare-") + name);
    };
    RunCommand(display, "xdotool key ctrl+End sleep 0.2 key Return sleep 0.1 type --delay 20 'A listed line.'");
    ASSERT_TRUE(ChooseFromMenu(display, at_viewer(layout.format), "^Menu$", 2)) << "the Format menu did not open";
    {
      const std::string dialog = WaitForWindow(display, "Bullets and Numbering", 10000);
      ASSERT_FALSE(dialog.empty()) << "Numbering opened no dialog: " << running.Errors();
      RunCommand(display, "xdotool mousemove " + Point(in_window(dialog, layout.list_kind)) +
                              " click 1 sleep 0.3 key Down sleep 0.1 key Return sleep 0.3 mousemove " +
                              Point(in_window(dialog, layout.list_ok)) + " click 1");
      EXPECT_TRUE(WaitForNoWindow(display, "Bullets and Numbering", 10000));
      keep_shot("list");
    }
    RunCommand(display, "xdotool sleep 0.3 key ctrl+End sleep 0.2 key Return sleep 0.3");
    ASSERT_TRUE(ChooseFromMenu(display, at_viewer(layout.tables), "^Menu$", 0)) << "the Tables menu did not open";
    RunCommand(display, "xdotool sleep 0.5 mousemove " + Point(at_viewer(layout.table_cell)) +
                            " sleep 0.3 click 1 sleep 0.5 type --delay 20 'In a cell.'");
    keep_shot("table");
    const std::string picture = std::string(PAGEWELL_SOURCE_DIR) + "/tests/richtext/formats/data/pictures/small.png";
    RunCommand(display, "xdotool sleep 0.2 key ctrl+End sleep 0.2");
    ASSERT_TRUE(ChooseFromMenu(display, at_viewer(layout.document), "^Menu$", 5)) << "the Document menu did not open";
    {
      const std::string dialog = WaitForWindow(display, "Insert Picture", 10000);
      ASSERT_FALSE(dialog.empty()) << "Graphic opened no dialog: " << running.Errors();
      RunCommand(display, "xdotool mousemove " + Point(in_window(dialog, layout.picture_file)) +
                              " click 1 sleep 0.2 type --delay 5 '" + picture + "'");
      RunCommand(display, "xdotool sleep 0.2 mousemove " + Point(in_window(dialog, layout.picture_ok)) + " click 1");
      EXPECT_TRUE(WaitForNoWindow(display, "Insert Picture", 10000));
      // Back over the page, where a window manager that gives the keyboard to the window under
      // the pointer wants it.
      RunCommand(display, "xdotool mousemove " + Point(at_viewer(in_page)) + " sleep 0.3");
      keep_shot("picture");
    }
    // RTF and HTML that another program put on the clipboard pasted at the page's end, words
    // typed after them taken back with Ctrl+Z; the page copied and read back as RTF and HTML.
    const auto offer = [&](const std::string& bytes, const char* target) {
      const std::string file = (fs::path(folder.Path()) / "offered").string();
      std::ofstream(file, std::ios::binary) << bytes;
      RunCommand(display, std::string("xclip -selection clipboard -t ") + target + " -i " + file + " >/dev/null");
      RunCommand(display, "xdotool sleep 0.3 key ctrl+End sleep 0.2 key ctrl+v sleep 0.5");
    };
    offer("{\\rtf1\\ansi {\\b Pasted bold} from RTF.\\par}", "text/rtf");
    offer("<html><body><p><i>Pasted italic</i> from HTML.</p></body></html>", "text/html");
    RunCommand(display, "xdotool key ctrl+End sleep 0.2 type --delay 20 ' Gone'");
    RunCommand(display, "xdotool sleep 0.3 key ctrl+z sleep 0.5");
    keep_shot("pasted");
    RunCommand(display, "xdotool key ctrl+a sleep 0.2 key ctrl+c sleep 0.3");
    // Read through a file: what another program gets may hold bytes a pipe's lines would cut.
    const auto clipboard_as = [&](const char* target) {
      const std::string file = (fs::path(folder.Path()) / "copied").string();
      RunCommand(display, std::string("xclip -o -selection clipboard -t ") + target + " > " + file);
      std::ifstream in(file, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string rtf = clipboard_as("text/rtf");
    const std::string html = clipboard_as("text/html");
    EXPECT_NE(rtf.find("Typed on the road."), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\b Pasted bold\\b0"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("Pasted italic"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.find("Gone"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\listtext"), std::string::npos) << "no bulleted paragraph: " << rtf;
    EXPECT_NE(rtf.find("In a cell.\\cell"), std::string::npos) << "no table: " << rtf;
    EXPECT_NE(rtf.find("\\pngblip"), std::string::npos) << "no picture: " << rtf;
    EXPECT_NE(html.find("Typed on the road."), std::string::npos) << html;
    EXPECT_NE(html.find("Pasted bold"), std::string::npos) << html;
    EXPECT_NE(html.find("Pasted italic"), std::string::npos) << html;
    EXPECT_EQ(html.find("Gone"), std::string::npos) << html;
    RunCommand(display, "xdotool sleep 0.3 mousemove " + Point({v.X + layout.post.X, v.Y + layout.post.Y}) +
                            " click 1 sleep 0.5");
    EXPECT_TRUE(running.Alive()) << running.Errors();

    // Print Page (the Actions menu's third item), the PDF file named in the printer set-up
    // dialog, and the printed page read back.
    const std::string pdf = (fs::path(folder.Path()) / "printed.pdf").string();
    ASSERT_TRUE(ChooseFromActions(display, v, layout, 2)) << "the Actions menu did not open: " << running.Errors();
    const std::string setup = WaitForWindow(display, "Print Setup", 10000);
    ASSERT_FALSE(setup.empty()) << "Print Page did not open the printer set-up dialog: " << running.Errors();
    const pw::TPoint d = WindowPosition(display, setup);
    RunCommand(display, "xdotool windowfocus " + setup + " sleep 0.2");
    RunCommand(display, "xdotool mousemove " + Point({d.X + layout.print_file.X, d.Y + layout.print_file.Y}) +
                            " click 1 sleep 0.2 key End shift+Home sleep 0.1 type --delay 10 '" + pdf + "'");
    RunCommand(display, "xdotool sleep 0.2 mousemove " + Point({d.X + layout.print_ok.X, d.Y + layout.print_ok.Y}) +
                            " click 1");
    // The file is whole once its trailer is written.
    const auto printed = [&] {
      std::ifstream in(pdf, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      return bytes.find("%%EOF") != std::string::npos;
    };
    for (int waited = 0; waited < 300 && !printed(); ++waited) usleep(100000);
    ASSERT_TRUE(printed()) << "nothing was printed: " << running.Errors();
    if (access("/usr/bin/pdftotext", X_OK) == 0) {
      EXPECT_NE(RunCommand(display, "pdftotext '" + pdf + "' -").find(typed + kNameEdit.page), std::string::npos)
          << "the printed page is the one shown";
    }

    // Closing the viewer hides it; closing the host screen ends the program.
    CloseWindow(display, viewer);
    EXPECT_TRUE(WaitForNoWindow(display, "On-Line Manual", 10000));
    CloseWindow(display, host);
    EXPECT_EQ(running.WaitForExit(10000), 0) << "the program did not end when its window was closed: "
                                                    << running.Errors();
  }
  const std::string posted = NameEditPage((home / "manual").string());
  EXPECT_EQ(posted.rfind(typed + "Customer name", 0), 0u) << posted;
  EXPECT_NE(posted.find("Pasted bold from RTF."), std::string::npos) << posted;
  EXPECT_NE(posted.find("Pasted italic from HTML."), std::string::npos) << posted;
  EXPECT_EQ(posted.find("Gone"), std::string::npos) << posted;

  RunningProgram again(display, errors, program);
  ASSERT_TRUE(again.Started());
  const std::string host = WaitForWindow(display, "Pagewell - Customers", 10000);
  ASSERT_FALSE(host.empty()) << "the host screen did not appear again: " << again.Errors();
  const pw::TPoint at = WindowPosition(display, host);
  RunCommand(display, "xdotool mousemove " + Point({at.X + kNameEdit.at.X, at.Y + kNameEdit.at.Y}) +
                          " click 1 sleep 0.2 key F1");
  const std::string viewer = WaitForWindow(display, "On-Line Manual", 15000);
  ASSERT_FALSE(viewer.empty()) << again.Errors();
  const pw::TPoint v = WindowPosition(display, viewer);
  EXPECT_EQ(FirstLine(CopiedPageText(display, {v.X + in_page.X, v.Y + in_page.Y})), kNameEdit.page)
      << "the developer's version is shown first";
  RunCommand(display, "xdotool mousemove " + Point({v.X + layout.company.X, v.Y + layout.company.Y}) + " click 1 sleep 0.3");
  EXPECT_EQ(FirstLine(CopiedPageText(display, {v.X + in_page.X, v.Y + in_page.Y})), typed + kNameEdit.page)
      << "the company's version holds the edit";
  EXPECT_TRUE(again.Alive()) << again.Errors();
}

// Where a message box of the program stands: the visible window of that caption that is not
// the given one; empty when there is none within ms milliseconds.
std::string WaitForOtherWindow(const std::string& display, const std::string& title, const std::string& not_this, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    std::istringstream found(RunCommand(display, "xdotool search --onlyvisible --name '" + title + "'"));
    for (std::string window; std::getline(found, window);)
      if (!window.empty() && window != not_this) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

bool WaitForNoOtherWindow(const std::string& display, const std::string& title, const std::string& not_this, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!WaitForOtherWindow(display, title, not_this, 0).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Pixels of a screen's rectangle that are dark enough to be letters.
int DarkPixels(const pw::TBitmap& screen, const pw::TRect& r) {
  int dark = 0;
  for (int y = std::max(0, r.Top); y < std::min(screen.Height(), r.Bottom); ++y)
    for (int x = std::max(0, r.Left); x < std::min(screen.Width(), r.Right); ++x) {
      const pw::TColor c = screen.Pixel(x, y);
      if ((c & 0xFF) < 96 && ((c >> 8) & 0xFF) < 96 && ((c >> 16) & 0xFF) < 96) ++dark;
    }
  return dark;
}
pw::TRect WindowRect(const std::string& display, const std::string& window) {
  const std::string where = RunCommand(display, "xdotool getwindowgeometry --shell " + window);
  int x = 0, y = 0, w = 0, h = 0;
  std::istringstream lines(where);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
    if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) h = std::stoi(line.substr(7));
  }
  return pw::Bounds(x, y, w, h);
}

// The program's message box over its host window: words on the screen (kept as the picture
// shot), and OK, at the middle of the box's foot, closes it.
void ExpectToldAndClose(const std::string& display, const std::string& host, const std::string& shot,
                        const RunningProgram& running) {
  const std::string box = WaitForOtherWindow(display, "Pagewell - Customers", host, 15000);
  ASSERT_FALSE(box.empty()) << "no message told that the connection was lost: " << running.Errors();
  RunCommand(display, "xdotool sleep 0.5");
  pw::TBitmap told;
  pw::testing::Screenshot(display, told);
  KeepShot(told, shot);
  const pw::TRect r = WindowRect(display, box);
  EXPECT_GT(DarkPixels(told, r), 200) << "the message box shows no words";
  RunCommand(display, "xdotool mousemove " + Point({(r.Left + r.Right) / 2, r.Bottom - 28}) + " click 1");
  EXPECT_TRUE(WaitForNoOtherWindow(display, "Pagewell - Customers", host, 10000))
      << "OK did not close the message box";
}

// The program started with --server on a pagewell-server holding the sample manual: F1 shows
// the page read from the server; with the server killed, F1 tells the user in a message box
// that the connection to the manual's server was lost; once the server runs again on the same
// folder and port, F1 shows the page again without the program being restarted.
TEST(ProgramX11Test, OnAServerTheProgramTellsOfALostConnectionAndGoesOnWhenTheServerIsBack) {
  namespace fs = std::filesystem;
  VirtualServer x("1280x1024x24");  // room for the whole viewer
  if (!x.Running()) GTEST_SKIP() << "No X server could be started here (" << x.Error() << ")";
  ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
  ASSERT_EQ(access("/usr/bin/xclip", X_OK), 0) << "xclip is missing (scripts/setup installs it)";
  const std::string& display = x.Display();
  kvn::testing::TempFolder folder;
  // The server's folder holds a copy of the sample manual built beside the program.
  const std::string manual = (fs::path(folder.Path()) / "manual").string();
  fs::copy(fs::path(PAGEWELL_PROGRAM).parent_path() / "manual", manual, fs::copy_options::recursive);
  pw::testing::ServerProcess server(PAGEWELL_SERVER_PROGRAM);
  ASSERT_TRUE(server.Start(manual, 0));
  const int port = server.Port();

  const std::string errors = (fs::path(folder.Path()) / "errors.txt").string();
  RunningProgram running(display, errors, PAGEWELL_PROGRAM, {"--server", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(running.Started());
  const std::string host = WaitForWindow(display, "Pagewell - Customers", 10000);
  ASSERT_FALSE(host.empty()) << "the host screen did not appear: " << running.Errors();
  const pw::TPoint at = WindowPosition(display, host);
  const auto f1_over = [&](const HostControl& control) {
    RunCommand(display, "xdotool windowraise " + host + " sleep 0.2 mousemove " +
                            Point({at.X + control.at.X, at.Y + control.at.Y}) + " click 1 sleep 0.2 key F1");
  };
  const pw::TPoint in_page{600, 300};  // inside the viewer's page, away from its links

  f1_over(kNameEdit);
  const std::string viewer = WaitForWindow(display, "On-Line Manual", 15000);
  ASSERT_FALSE(viewer.empty()) << "F1 did not open the viewer: " << running.Errors();
  RunCommand(display, "xdotool windowraise " + viewer + " sleep 0.3");
  pw::TPoint v = WindowPosition(display, viewer);
  EXPECT_EQ(ShownPageLine(display, {v.X + in_page.X, v.Y + in_page.Y}, kNameEdit.page, 10000), kNameEdit.page)
      << "the page read from the server";
  pw::TBitmap shown;
  pw::testing::Screenshot(display, shown);
  KeepShot(shown, "server-page");

  server.Kill();
  f1_over(kCityEdit);
  ASSERT_NO_FATAL_FAILURE(ExpectToldAndClose(display, host, "server-connection-lost", running));
  ASSERT_TRUE(server.Start(manual, port));
  f1_over(kCityEdit);
  ASSERT_FALSE(WaitForWindow(display, "On-Line Manual", 15000).empty()) << running.Errors();
  RunCommand(display, "xdotool windowraise " + viewer + " sleep 0.3");
  v = WindowPosition(display, viewer);
  EXPECT_EQ(ShownPageLine(display, {v.X + in_page.X, v.Y + in_page.Y}, kCityEdit.page, 10000), kCityEdit.page)
      << "the page read from the server started again";
  EXPECT_TRUE(WaitForNoOtherWindow(display, "Pagewell - Customers", host, 0)) << "a message came again";
  pw::TBitmap again;
  pw::testing::Screenshot(display, again);
  KeepShot(again, "server-back");
  EXPECT_TRUE(running.Alive()) << running.Errors();
}

// A user's desktop: an X server of its own, a window manager on it when asked for, and the
// program on it started on the manual's server.
class Desktop {
 public:
  Desktop(const std::string& name, const std::string& folder, bool windowManager, int port)
      : name_(name), errors_(folder + "/" + name + "-errors.txt") {
    if (!x_.Running()) return;
    if (windowManager && !(manager_ = StartWindowManager(x_.Display(), folder + "/" + name + "-wm.txt"))) return;
    program_ = std::make_unique<RunningProgram>(x_.Display(), errors_, PAGEWELL_PROGRAM,
                                                std::vector<std::string>{"--server", "127.0.0.1:" + std::to_string(port)});
    host_ = WaitForWindow(x_.Display(), "Pagewell - Customers", 10000);
    if (!host_.empty()) at_ = WindowPosition(x_.Display(), host_);
  }
  bool HasX() const { return x_.Running(); }
  bool Running() const { return !host_.empty(); }
  const std::string& Display() const { return x_.Display(); }
  const std::string& Host() const { return host_; }
  const RunningProgram& Program() const { return *program_; }
  std::string Errors() const { return program_ ? program_->Errors() : x_.Error(); }

  // F1 over a control of the host screen: whether the viewer shows the control's page, in the
  // version chosen last, within ms milliseconds. The versions edited here have words put before
  // the first line of the page.
  bool HelpOn(const HostControl& control, int ms = 10000) {
    F1Over(control);
    if (viewer_.empty()) viewer_ = WaitForWindow(Display(), "On-Line Manual", 15000);
    if (viewer_.empty()) return false;
    RunCommand(Display(), "xdotool windowraise " + viewer_ + " sleep 0.3");
    v_ = WindowPosition(Display(), viewer_);
    const auto of_control = [&](const std::string& line) { return line.ends_with(control.page); };
    return of_control(ShownPageLine(Display(), InViewer(kInPage), of_control, ms));
  }
  void F1Over(const HostControl& control) {
    RunCommand(Display(), "xdotool windowraise " + host_ + " sleep 0.2 mousemove " +
                              Point({at_.X + control.at.X, at_.Y + control.at.Y}) + " click 1 sleep 0.2 key F1");
  }
  // The company's version of the page shown: its first line once it is the expected one or ms
  // milliseconds have passed.
  std::string CompanyVersion(const ViewerLayout& layout, const std::string& expected, int ms = 10000) {
    RunCommand(Display(), "xdotool mousemove " + Point(InViewer(layout.company)) + " click 1 sleep 0.3");
    return ShownPageLine(Display(), InViewer(kInPage), expected, ms);
  }
  // F1 over the control and the company's version of its page, again until that version starts
  // with the expected line (another program's post reaches this one when the page is read again)
  // or ms milliseconds have passed.
  std::string CompanyVersionOf(const HostControl& control, const ViewerLayout& layout, const std::string& expected,
                               int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    do {
      if (!HelpOn(control)) return "(the viewer did not show " + std::string(control.page) + ")";
      line = CompanyVersion(layout, expected, 2000);
    } while (line != expected && std::chrono::steady_clock::now() < deadline);
    return line;
  }
  // Edit mode on the company's version of the page shown, words typed at its start.
  void StartEditing(const ViewerLayout& layout, const std::string& words) {
    RunCommand(Display(), "xdotool mousemove " + Point(InViewer(layout.company)) + " click 1 sleep 0.3 mousemove " +
                              Point(InViewer(kInPage)) + " click 1 sleep 0.2");
    RunCommand(Display(), "xdotool key ctrl+e sleep 0.5 key ctrl+Home sleep 0.2 type --delay 20 '" + words + "'");
  }
  void Post(const ViewerLayout& layout) {
    RunCommand(Display(), "xdotool mousemove " + Point(InViewer(layout.post)) + " click 1 sleep 0.5");
  }
  void Keep(const std::string& shot) { KeepScreen(Display(), name_ + "-" + shot); }

 private:
  static constexpr pw::TPoint kInPage{600, 300};  // inside the viewer's page, away from its links
  pw::TPoint InViewer(pw::TPoint p) const { return {v_.X + p.X, v_.Y + p.Y}; }

  std::string name_, errors_;
  VirtualServer x_{"1280x1024x24"};  // room for the whole viewer
  std::unique_ptr<RunningProgram> manager_, program_;
  std::string host_, viewer_;
  pw::TPoint at_{0, 0}, v_{0, 0};
};

// Two users, each with the program on a desktop of their own, browse and edit the manual on one
// pagewell-server; the server is backed up while one of them is editing, killed, restored from
// the backup into a new folder and started there on its port. Each program then shows every
// page posted before the backup, its own and the other's, and not what was posted after it:
// the one that asked while the server was gone was told so and goes on; the other shows its
// page at the first F1 without a word about the connection it lost meanwhile.
void RunTwoProgramsOnARestoredServer(bool windowManager) {
  namespace fs = std::filesystem;
  ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
  ASSERT_EQ(access("/usr/bin/xclip", X_OK), 0) << "xclip is missing (scripts/setup installs it)";
  kvn::testing::TempFolder folder;
  const fs::path built(PAGEWELL_PROGRAM);
  const std::string manual = (fs::path(folder.Path()) / "manual").string();
  fs::copy(built.parent_path() / "manual", manual, fs::copy_options::recursive);
  fs::copy(built.parent_path() / "manual", fs::path(folder.Path()) / "layout", fs::copy_options::recursive);
  const ViewerLayout layout = LayOutViewer((fs::path(folder.Path()) / "layout").string());
  ASSERT_GE(layout.post.X, 0) << "the viewer laid out here could not enter edit mode";
  const std::string restored = (fs::path(folder.Path()) / "restored").string();
  wuz::testing::BuildEmptyManual(restored);
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  const std::string backups = (fs::path(folder.Path()) / "backups").string();
  fs::create_directories(backups);

  pw::testing::ServerProcess server(PAGEWELL_SERVER_PROGRAM);
  ASSERT_TRUE(server.Start(manual, 0));
  const int port = server.Port();
  const std::string shots = windowManager ? "server-wm-" : "server-bare-";
  Desktop first(shots + "first", folder.Path(), windowManager, port);
  if (!first.HasX()) GTEST_SKIP() << "No X server could be started here (" << first.Errors() << ")";
  ASSERT_TRUE(first.Running()) << "the first program's host screen did not appear: " << first.Errors();
  Desktop second(shots + "second", folder.Path(), windowManager, port);
  ASSERT_TRUE(second.Running()) << "the second program's host screen did not appear: " << second.Errors();

  // Each browses the manual, edits the company's version of a page of its own and posts it, and
  // finds the other's post when it shows that page.
  const std::string by_first = "Posted by the first program. ", by_second = "Posted by the second program. ";
  const std::string after_backup = "Posted after the backup. ";
  ASSERT_TRUE(first.HelpOn(kNameEdit)) << first.Errors();
  ASSERT_TRUE(second.HelpOn(kCustomerGrid)) << second.Errors();
  ASSERT_TRUE(second.HelpOn(kCityEdit)) << second.Errors();
  first.StartEditing(layout, by_first);
  first.Post(layout);
  second.StartEditing(layout, by_second);
  second.Post(layout);
  EXPECT_EQ(first.CompanyVersionOf(kCityEdit, layout, by_second + kCityEdit.page), by_second + kCityEdit.page);
  EXPECT_EQ(second.CompanyVersionOf(kNameEdit, layout, by_first + kNameEdit.page), by_first + kNameEdit.page);
  first.Keep("posted");
  second.Keep("posted");

  // The backup is taken while the second program has words typed and not yet posted; they are
  // posted after it.
  ASSERT_TRUE(second.HelpOn(kCityEdit));
  second.StartEditing(layout, after_backup);
  wuz::testing::BackUpOnServer(port, backups, wuz::kManualDatabase, "Taken");
  second.Post(layout);
  EXPECT_EQ(first.CompanyVersionOf(kCityEdit, layout, after_backup + by_second + kCityEdit.page),
            after_backup + by_second + kCityEdit.page);

  server.Kill();
  // The first user asks while the server is gone and is told so in words.
  first.F1Over(kNameEdit);
  ASSERT_NO_FATAL_FAILURE(ExpectToldAndClose(first.Display(), first.Host(), shots + "first-told", first.Program()));

  ASSERT_TRUE(server.Start(restored, port));
  wuz::testing::RestoreOnServer(port, backups, wuz::kManualDatabase, "Taken");
  for (Desktop* desktop : {&second, &first}) {
    SCOPED_TRACE(desktop == &first ? "the first program" : "the second program");
    EXPECT_TRUE(desktop->HelpOn(kNameEdit)) << desktop->Errors();
    EXPECT_TRUE(WaitForNoOtherWindow(desktop->Display(), "Pagewell - Customers", desktop->Host(), 0))
        << "a message came though the server is back";
    EXPECT_EQ(desktop->CompanyVersion(layout, by_first + kNameEdit.page), by_first + kNameEdit.page);
    EXPECT_TRUE(desktop->HelpOn(kCityEdit)) << desktop->Errors();
    EXPECT_EQ(desktop->CompanyVersion(layout, by_second + kCityEdit.page), by_second + kCityEdit.page)
        << "the restored page is the one posted before the backup";
    desktop->Keep("restored");
    EXPECT_TRUE(desktop->Program().Alive()) << desktop->Errors();
  }
}

TEST(ProgramX11Test, TwoProgramsFindTheirPagesOnAServerRestoredFromABackup) { RunTwoProgramsOnARestoredServer(false); }

TEST(ProgramX11Test, TwoProgramsUnderAWindowManagerFindTheirPagesOnARestoredServer) {
  RunTwoProgramsOnARestoredServer(true);
}

TEST(ProgramX11Test, TheUsersRoadWithoutAWindowManager) { RunTheUsersRoad(false); }

TEST(ProgramX11Test, TheUsersRoadUnderAWindowManager) { RunTheUsersRoad(true); }

}  // namespace
