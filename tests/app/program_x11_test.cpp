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

#include "tests/support/x11_server.h"

namespace {

using pw::testing::RunCommand;
using pw::testing::VirtualServer;

// The program on a display, stopped when the object goes; what it writes to stderr is kept.
class RunningProgram {
 public:
  RunningProgram(const std::string& display, const std::string& errors) : errors_(errors) {
    const std::string env = "DISPLAY=" + display;
    const char* argv[] = {PAGEWELL_PROGRAM, nullptr};
    const char* envp[] = {env.c_str(), "PATH=/usr/bin:/bin", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, PAGEWELL_PROGRAM, &actions, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)) != 0)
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

}  // namespace
