// End to end in a real X server: a small form of the maker's controls is shown through the
// X11 backend on a private Xvfb, a button is clicked with xdotool, and the screen is read
// back to see the buttons. Skipped only where no X server can be started.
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
#include <memory>
#include <string>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace qex {
namespace {

using Clock = std::chrono::steady_clock;

// A private X server on a display number it picks itself; stopped when the object goes.
class VirtualServer {
 public:
  VirtualServer() {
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
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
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

 private:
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
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// Runs a command with DISPLAY set and returns its output.
std::string RunCommand(const std::string& display, const std::string& command) {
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
bool PumpUntil(Done done, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline) {
    pw::Application().ProcessMessages();
    if (done()) return true;
    pw::Application().Backend().WaitForEvents(20);
  }
  pw::Application().ProcessMessages();
  return done();
}

// The screen's pixels, read from the server.
void Screenshot(const std::string& display, pw::TBitmap& out) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  ASSERT_NE(dpy, nullptr);
  const int screen = DefaultScreen(dpy);
  const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
  XImage* image = XGetImage(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  out.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      out.SetPixel(x, y, pw::RGB(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)));
    }
  XDestroyImage(image);
  XCloseDisplay(dpy);
}

TEST(X11FormTest, ClickArrivesAndTheScreenShowsTheButtons) {
  VirtualServer server;
  if (!server.Running()) GTEST_SKIP() << "No X server could be started here (" << server.Error() << ")";
  ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is missing (scripts/setup installs it)";
  auto backend = pw::MakeX11Backend(server.Display());
  ASSERT_NE(backend, nullptr) << "cannot open " << server.Display();
  pw::Application().SetClock(nullptr);
  pw::Application().SetBackend(std::move(backend));

  int okClicks = 0, cancelClicks = 0;
  {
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

    std::string window;
    ASSERT_TRUE(PumpUntil([&] {
      window = RunCommand(server.Display(), "xdotool search --onlyvisible --name 'Pagewell end-to-end'");
      return !window.empty();
    }, 5000)) << "the form's window did not appear";
    window = window.substr(0, window.find('\n'));
    PumpUntil([] { return false; }, 300);

    RunCommand(server.Display(), "xdotool mousemove --window " + window + " 80 90 click 1");
    EXPECT_TRUE(PumpUntil([&] { return okClicks == 1; }, 5000)) << "the click did not arrive";
    EXPECT_EQ(cancelClicks, 0);

    // Move away so that no button is hot, then read the screen.
    RunCommand(server.Display(), "xdotool mousemove 600 400");
    PumpUntil([&] { return !ok->MouseInside(); }, 3000);
    PumpUntil([] { return false; }, 300);
    pw::TBitmap shot;
    Screenshot(server.Display(), shot);
    shot.SaveToPNG("x11_form.png");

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
  pw::Application().SetBackend(pw::MakeHeadlessBackend());
}

}  // namespace
}  // namespace qex
