// A headless application on a manual clock, with a shown form, for the window layer's tests.
#ifndef TESTS_PLATFORM_UI_UI_FIXTURE_H
#define TESTS_PLATFORM_UI_UI_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/input_simulator.h"

namespace pw {

class UiTest : public ::testing::Test {
 protected:
  UiTest() {
    Application().SetClock(&clock);
    Application().ResetTerminated();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 200, 100);
  }
  ~UiTest() override {
    form.reset();
    Application().ProcessMessages();
    Application().SetClock(nullptr);
  }
  void ShowForm() {
    form->EndLoading();
    form->Show();
    Application().ProcessMessages();
  }
  TColor At(int x, int y) { return form->BackBuffer().Pixel(x, y); }

  TManualClock clock;
  std::unique_ptr<TForm> form;
};

}  // namespace pw

#endif  // TESTS_PLATFORM_UI_UI_FIXTURE_H
