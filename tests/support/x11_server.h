// A private X server (Xvfb) for end-to-end tests on the X11 backend, a small window manager on
// it, and helpers to drive the message loop, run X tools against it and read the screen back.
// Xlib's own header stays in x11/x11_server.cpp: its macros (None, Bool, Status, Success...) would
// clash with the names of the code under test in the tests' batches.
#ifndef TESTS_SUPPORT_X11_SERVER_H
#define TESTS_SUPPORT_X11_SERVER_H

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

extern char** environ;

namespace pw::testing {

using Clock = std::chrono::steady_clock;

// A private X server on a display number it picks itself; stopped when the object goes.
class VirtualServer {
 public:
  // screen: the size and depth of the server's one screen, as Xvfb takes it.
  explicit VirtualServer(const char* screen = "640x480x24") {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
      error_ = "Xvfb is not installed";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = "no pipe";
      return;
    }
    const std::string fd = std::to_string(fds[1]);
    // -noreset: the server would otherwise reset when its last client leaves, and a program
    // started again straight after the last one ended could find no display meanwhile.
    const char* argv[] = {"Xvfb",  "-displayfd", fd.c_str(), "-screen", "0", screen,
                          "-nolisten", "tcp",  "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      error_ = "Xvfb could not be started";
      return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
      if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) {
      error_ = "Xvfb did not report a display";
      Stop();
      return;
    }
    display_ = ":" + number;
  }
  ~VirtualServer() { Stop(); }
  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  const std::string& Error() const { return error_; }
  // Ends the server now, as a session that closes ends it.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(10000);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// Runs a command with DISPLAY set and returns its output.
// Makes the application show its forms on the server from now on, with timers on the real
// clock; the caller puts the headless backend back when its test ends.
inline ::testing::AssertionResult SwitchToServer(const VirtualServer& server) {
  auto backend = pw::MakeX11Backend(server.Display());
  if (backend == nullptr) return ::testing::AssertionFailure() << "cannot open " << server.Display();
  pw::Application().SetClock(nullptr);
  pw::Application().SetBackend(std::move(backend));
  return ::testing::AssertionSuccess();
}

inline std::string RunCommand(const std::string& display, const std::string& command) {
  const std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe.get())) out += buf;
  return out;
}

// Turns the message loop until done() holds or the time is up.
template <typename Done>
inline bool PumpUntil(Done done, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline) {
    pw::Application().ProcessMessages();
    if (done()) return true;
    pw::Application().Backend().WaitForEvents(20);
  }
  pw::Application().ProcessMessages();
  return done();
}

// Turns the message loop until the program comes to rest, at most ms: several turns in a row
// found no message, no paint and no due timer, and no event came from the server meanwhile.
// A repaint the program owes (an invalidated control, an exposed window, a moved pointer's
// hover) is then painted and presented, and the screen can be read. False when it never rests.
inline bool PumpUntilQuiet(int ms = 1000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  int quiet = 0;
  while (Clock::now() < deadline) {
    bool any = false;
    while (pw::Application().ProcessMessage()) any = true;
    quiet = any ? 0 : quiet + 1;
    if (quiet == 3) return true;
    // Events that come are queued as messages and make the next turn busy.
    pw::Application().Backend().WaitForEvents(10);
  }
  return false;
}

// The largest difference of two colours in one channel (0 to 255).
inline int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8)
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}

// Binds each key symbol to a keycode that has none, for good: the keyboard then has keys for
// characters its layout lacks, as a user's layout of another script does. False when the
// keyboard has too few free keycodes.
bool BindSpareKeys(const std::string& display, const std::vector<unsigned long>& symbols);

// The screen's pixels, read from the server.
void Screenshot(const std::string& display, pw::TBitmap& out);

// Whether a window manager has made itself known on the display, waiting up to ms milliseconds.
bool WaitForWindowManager(const std::string& display, int ms);

// A small window manager on the display for as long as it lives.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display) {
    const std::string env = "DISPLAY=" + display;
    const char* argv[] = {"evilwm", "-fn", "fixed", nullptr};
    const char* envp[] = {env.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, "/usr/bin/evilwm", &actions, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    running_ = pid_ > 0 && WaitForWindowManager(display, 10000);
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool Running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

// Keeps a picture for a person to look at when PAGEWELL_SHOTS names a folder.
inline void KeepShot(const pw::TBitmap& shot, const std::string& name) {
  if (const char* folder = std::getenv("PAGEWELL_SHOTS")) shot.SaveToPNG(std::string(folder) + "/" + name + ".png");
}

// The screen as it is now, kept likewise; read only when it is to be kept.
inline void KeepScreen(const std::string& display, const std::string& name) {
  if (std::getenv("PAGEWELL_SHOTS") == nullptr) return;
  pw::TBitmap screen;
  Screenshot(display, screen);
  KeepShot(screen, name);
}

}  // namespace pw::testing

#endif  // TESTS_SUPPORT_X11_SERVER_H
