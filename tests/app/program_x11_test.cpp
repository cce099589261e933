// End to end: the built program runs on a private Xvfb with its sample manual beside it, the
// pointer rests on a control of the host screen, and F1 pressed through xdotool opens the
// manual viewer's window. Skipped only where no X server can be started.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "controls/buttons.h"
#include "dbengine/session/engine_component.h"
#include "manual/viewer_form.h"
#include "platform/ui/application.h"
#include "richtext/editor/rich_text.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/support/x11_server.h"

namespace {

using pw::testing::RunCommand;
using pw::testing::VirtualServer;

// The program on a display, stopped when the object goes; what it writes to stderr is kept.
class RunningProgram {
 public:
  RunningProgram(const std::string& display, const std::string& errors, const std::string& program = PAGEWELL_PROGRAM)
      : errors_(errors) {
    const std::string env = "DISPLAY=" + display;
    const char* argv[] = {program.c_str(), nullptr};
    const char* envp[] = {env.c_str(), "PATH=/usr/bin:/bin", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)) != 0)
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

// Where the viewer's Post button lies inside the viewer's window once edit mode is on: the
// same viewer laid out headless in this process over a copy of the manual, at the size and
// place the program gives it.
pw::TPoint PostButtonOffset(const std::string& manual) {
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
  pw::TPoint offset{-1, -1};
  {
    wuz::TqexWUZVForm viewer(nullptr);
    viewer.EndLoading();
    viewer.SetupManual(manual, "", 1, "YYY");
    viewer.GoToContext("Pagewell", "Form1", "NameEdit");
    viewer.Show();
    std::uint16_t key = 'E';
    viewer.FormKeyDown(nullptr, key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
    pw::Application().ProcessMessages();
    if (viewer.EditMode()) {
      const pw::TControl& post = viewer.PostEdits();
      const pw::TPoint middle = post.ClientToScreen({post.Width() / 2, post.Height() / 2});
      offset = {middle.X - viewer.Left(), middle.Y - viewer.Top()};
    }
  }
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  return offset;
}

// The words at the start of the name edit's page in the manual, read by a viewer of this
// process once the program has gone.
std::string NameEditPage(const std::string& manual) {
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
  std::string text;
  {
    wuz::TqexWUZVForm viewer(nullptr);
    viewer.SetupManual(manual, "", 1, "YYY");
    viewer.GoToContext("Pagewell", "Form1", "NameEdit");
    pw::AnsiString page;
    viewer.ViewPage().GetAsANSIText(page);
    text = page;
  }
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  return text;
}

// The user's road: F1 on the host screen, edit mode in the viewer with Ctrl+E, words typed
// into the page, Post clicked; the program ends and starts again, F1 opens the viewer, and
// the manual holds the edited page.
TEST(ProgramX11Test, AnEditPostedInTheRunningProgramSurvivesARestart) {
  VirtualServer server("1280x1024x24");  // room for the whole viewer
  if (!server.Running()) GTEST_SKIP() << "No X server could be started here (" << server.Error() << ")";
  ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
  namespace fs = std::filesystem;
  const fs::path built(PAGEWELL_PROGRAM);
  kvn::testing::TempFolder folder;
  const fs::path home = fs::path(folder.Path()) / "program";
  fs::create_directories(home);
  fs::copy_file(built, home / "pagewell");
  fs::copy(built.parent_path() / "manual", home / "manual", fs::copy_options::recursive);
  fs::copy(built.parent_path() / "manual", fs::path(folder.Path()) / "layout", fs::copy_options::recursive);
  const pw::TPoint post = PostButtonOffset((fs::path(folder.Path()) / "layout").string());
  ASSERT_GE(post.X, 0) << "the viewer laid out here could not enter edit mode";

  const std::string program = (home / "pagewell").string();
  const std::string errors = (fs::path(folder.Path()) / "errors.txt").string();
  const std::string typed = "Typed on the road. ";
  {
    RunningProgram running(server.Display(), errors, program);
    ASSERT_TRUE(running.Started());
    const std::string host = WaitForWindow(server.Display(), "Pagewell - Customers", 10000);
    ASSERT_FALSE(host.empty()) << "the host screen did not appear: " << running.Errors();
    const pw::TPoint at = WindowPosition(server.Display(), host);
    RunCommand(server.Display(), "xdotool mousemove " + Point({at.X + 400, at.Y + 70}) + " click 1 sleep 0.2 key F1");
    const std::string viewer = WaitForWindow(server.Display(), "On-Line Manual", 15000);
    ASSERT_FALSE(viewer.empty()) << "F1 did not open the viewer: " << running.Errors();
    const pw::TPoint v = WindowPosition(server.Display(), viewer);
    // Into the page, then edit mode, the words at the start of the page, and Post.
    RunCommand(server.Display(), "xdotool mousemove " + Point({v.X + 600, v.Y + 300}) + " click 1 sleep 0.3 key ctrl+e sleep 0.5");
    RunCommand(server.Display(), "xdotool key ctrl+Home sleep 0.2 type --delay 20 '" + typed + "'");
    RunCommand(server.Display(), "xdotool sleep 0.3 mousemove " + Point({v.X + post.X, v.Y + post.Y}) + " click 1 sleep 0.5");
    EXPECT_TRUE(running.Alive()) << running.Errors();
  }
  EXPECT_EQ(NameEditPage((home / "manual").string()).rfind(typed + "Customer name", 0), 0u)
      << NameEditPage((home / "manual").string());

  RunningProgram again(server.Display(), errors, program);
  ASSERT_TRUE(again.Started());
  const std::string host = WaitForWindow(server.Display(), "Pagewell - Customers", 10000);
  ASSERT_FALSE(host.empty()) << "the host screen did not appear again: " << again.Errors();
  const pw::TPoint at = WindowPosition(server.Display(), host);
  RunCommand(server.Display(), "xdotool mousemove " + Point({at.X + 400, at.Y + 70}) + " click 1 sleep 0.2 key F1");
  EXPECT_FALSE(WaitForWindow(server.Display(), "On-Line Manual", 15000).empty()) << again.Errors();
  EXPECT_TRUE(again.Alive()) << again.Errors();
}

}  // namespace
