// What the editor's tests on a private X server share: the server, the application's backend
// switched to it for one test, and an editor shown alone in a form whose part of the screen is
// read back. It brings Xlib's macros with the server's header: include it last.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/form.h"
#include "richtext/editor/editor_control.h"
#include "tests/support/x11_server.h"

namespace qz::editor::testing {

class EditorX11Fixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (switched_) pw::Application().SetBackend(pw::MakeHeadlessBackend());
    pw::Application().ProcessMessages();
  }
  // Makes the server's display the application's backend, with no clock of its own.
  ::testing::AssertionResult SwitchToServer() {
    auto switched = pw::testing::SwitchToServer(server_);
    switched_ = static_cast<bool>(switched);
    return switched;
  }

  pw::testing::VirtualServer server_;
  bool switched_ = false;
};

// One editor at (left, top) of a shown form whose border leaves the same margin on every side.
struct ShownEditor {
  ShownEditor(const std::string& caption, int left, int top, int width, int height)
      : form(std::make_unique<pw::TForm>(nullptr)), caption_(caption), left_(left), top_(top), width_(width),
        height_(height) {
    form->SetCaption(caption);
    form->SetBounds(50, 40, width + 2 * left, height + 2 * top);
    editor = new TQZCustomRtfEdit(form.get());
    editor->SetBounds(left, top, width, height);
    editor->SetParent(form.get());
    form->EndLoading();
    form->Show();
  }

  // Waits for the window on the display, repaints the editor and copies its part of the screen.
  ::testing::AssertionResult Shoot(const std::string& display, pw::TBitmap& shot) {
    std::string window;
    pw::testing::PumpUntil([&] {
      window = pw::testing::RunCommand(display, "xdotool search --onlyvisible --name '" + caption_ + "'");
      return !window.empty();
    }, 5000);
    if (window.empty()) return ::testing::AssertionFailure() << "the form's window did not appear";
    editor->Repaint();
    pw::testing::PumpUntilQuiet();
    pw::TBitmap screen;
    pw::testing::Screenshot(display, screen);
    shot.SetSize(width_, height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        shot.SetPixel(x, y, screen.Pixel(form->Left() + left_ + x, form->Top() + top_ + y));
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<pw::TForm> form;
  TQZCustomRtfEdit* editor = nullptr;

 private:
  std::string caption_;
  int left_, top_, width_, height_;
};

}  // namespace qz::editor::testing
