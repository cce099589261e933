// The status bar: panels side by side, the last taking the rest of the width, each showing its
// text inside a lowered box.
#include <gtest/gtest.h>

#include "platform/ui/status_bar.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

class StatusBarTest : public UiTest {
 protected:
  StatusBarTest() {
    bar = new TStatusBar(form.get());
    bar->SetParent(form.get());
    bar->SetBounds(0, 80, 200, 20);
  }
  TStatusBar* bar = nullptr;
};

// The third panel asks for 10 pixels but gets 80 to 200, all that 50 + 30 leaves of the bar's 200.
// An index with no panel gives an empty rectangle or text, and setting text there is ignored.
TEST_F(StatusBarTest, PanelsLieSideBySideAndTheLastTakesTheRest) {
  EXPECT_EQ(bar->AddPanel(50), 0);
  EXPECT_EQ(bar->AddPanel(30), 1);
  EXPECT_EQ(bar->AddPanel(10), 2);
  EXPECT_EQ(bar->PanelRect(0), Rect(0, 0, 50, 20));
  EXPECT_EQ(bar->PanelRect(1), Rect(50, 0, 80, 20));
  EXPECT_EQ(bar->PanelRect(2), Rect(80, 0, 200, 20));
  EXPECT_EQ(bar->PanelRect(3), TRect{});
  bar->SetPanelText(1, "Over");
  bar->SetPanelText(7, "nowhere");
  EXPECT_EQ(bar->PanelText(1), "Over");
  EXPECT_EQ(bar->PanelText(0), "");
  EXPECT_EQ(bar->PanelText(7), "");
}

TEST_F(StatusBarTest, TextIsPaintedInItsPanel) {
  bar->AddPanel(100);
  bar->AddPanel(100);
  ShowForm();
  // Looks for a pixel of text colour well inside the bar's rows 80 to 99. Callers also stay 4
  // pixels clear of each panel's sides.
  const auto inked = [this](int left, int right) {
    for (int x = left; x < right; ++x)
      for (int y = 84; y < 98; ++y)
        if (At(x, y) == ColorToRGB(clWindowText)) return true;
    return false;
  };
  // Nothing in the empty panel has the text colour, so a later hit must come from the text.
  EXPECT_FALSE(inked(104, 196));
  bar->SetPanelText(1, "Dragging");
  EXPECT_TRUE(form->NeedsPaint());
  Application().ProcessMessages();
  EXPECT_FALSE(inked(4, 96));
  EXPECT_TRUE(inked(104, 196));
}

}  // namespace
}  // namespace pw
