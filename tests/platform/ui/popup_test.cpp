// What pop-ups rest on: window-procedure hooks, a loop's message filter in place of
// OnMessage, showing without activation, painting a form onto a bitmap, and the panel and
// check box they are laid out with.
#include <gtest/gtest.h>

#include "platform/gfx/bitmap.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/window_handle.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

class PopupTest : public UiTest {};

// The hook replaces the procedure the handle dispatches to and calls the saved one itself, so a
// message it does not pass on, here WM_USER, goes no further. Two closes are counted: one sent
// through the handle and passed on, one from Perform, which the hook never records.
TEST_F(PopupTest, AHookSeesMessagesThroughTheHandleAndPassesThemOn) {
  int closes = 0;
  // caNone keeps the form open, so the later WM_CLOSE still finds it.
  form->OnClose = [&](TObject*, TCloseAction& action) {
    ++closes;
    action = TCloseAction::caNone;
  };
  std::vector<std::uint32_t> seen;
  TWndMethod original = GetWindowProc(form->Handle());
  ASSERT_TRUE(original);
  EXPECT_TRUE(SetWindowProc(form->Handle(), [&, original](TMessage& m) {
    seen.push_back(m.Msg);
    if (m.Msg != WM_USER) original(m);
  }));
  Application().SendMessage(form->Handle(), WM_CLOSE);
  Application().SendMessage(form->Handle(), WM_USER);
  form->Perform(WM_CLOSE);  // straight to the control: no hook
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{WM_CLOSE, WM_USER}));
  EXPECT_EQ(closes, 2);
  // The hook writes to a local vector, while the form lives on until the fixture is destroyed, so
  // the original must go back first.
  SetWindowProc(form->Handle(), original);
  EXPECT_FALSE(SetWindowProc(0x7FFFFFFF, original));
  EXPECT_FALSE(GetWindowProc(0x7FFFFFFF));
}

// A filter that returns true consumes the message. WM_USER stops there and WM_USER + 1 goes on to
// its window, which gives two filtered, one delivered and none for OnMessage.
TEST_F(PopupTest, AFilterTakesMessagesInPlaceOfOnMessage) {
  int onMessage = 0, delivered = 0;
  Application().OnMessage = [&](TMsg&, bool&) { ++onMessage; };
  const HWND h = AllocateHWnd([&](TMessage&) { ++delivered; });
  Application().PostMessage(h, WM_USER);
  Application().PostMessage(h, WM_USER + 1);
  std::vector<std::uint32_t> filtered;
  const TMessageFilter filter = [&](TMsg& msg) {
    filtered.push_back(msg.message);
    return msg.message == WM_USER;
  };
  while (Application().ProcessMessage(filter)) {
  }
  EXPECT_EQ(filtered, (std::vector<std::uint32_t>{WM_USER, WM_USER + 1}));
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(onMessage, 0);
  // The handler counts in a local variable and the fixture's destructor pumps messages once more,
  // so it must not stay attached.
  Application().OnMessage = nullptr;
  DeallocateHWnd(h);
}

TEST_F(PopupTest, APopUpShowsWithoutTakingTheActivation) {
  int deactivations = 0;
  form->OnDeactivate = [&](TObject*) { ++deactivations; };
  ShowForm();
  TForm popup(nullptr);
  popup.SetBorderStyle(TFormBorderStyle::bsNone);
  auto* edit = new TCheckBox(&popup);
  edit->SetParent(&popup);
  popup.ShowNoActivate();
  EXPECT_TRUE(popup.Visible());
  EXPECT_FALSE(popup.Active());
  EXPECT_EQ(Application().ActiveForm(), form.get());
  EXPECT_EQ(deactivations, 0);
  // The pop-up still picks its own active control, although the form keeps the activation.
  EXPECT_EQ(popup.ActiveControl(), edit);
  popup.Hide();
  EXPECT_EQ(Application().ActiveForm(), form.get());
}

TEST_F(PopupTest, PaintToDrawsTheFormAsItLooksWhileHidden) {
  form->SetColor(clRed);
  auto* panel = new TPanel(form.get());
  panel->SetBounds(20, 20, 50, 30);
  panel->SetColor(clLime);
  panel->SetParent(form.get());
  TBitmap image;
  form->PaintTo(image);
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(image.Width(), 200);
  EXPECT_EQ(image.Pixel(5, 5), clRed);
  EXPECT_EQ(image.Pixel(40, 30), clLime);
  // The panel covers columns 20 to 69 and rows 20 to 49, so this pixel and the next are its
  // opposite corners.
  EXPECT_EQ(image.Pixel(20, 20), GetSysColor(COLOR_BTNHIGHLIGHT));  // the raised bevel
  EXPECT_EQ(image.Pixel(69, 49), GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(PopupTest, ACheckBoxTogglesOnClickAndSpace) {
  auto* box = new TCheckBox(form.get());
  box->SetBounds(10, 10, 100, 17);
  box->SetCaption("Avoid weekends");
  box->SetParent(form.get());
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  ShowForm();
  SimulateClick(*form, 15, 18);
  Application().ProcessMessages();
  EXPECT_TRUE(box->Checked());
  box->SetFocus();
  SimulateKey(*form, VK_SPACE);
  Application().ProcessMessages();
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 2);
  // Setting the state from code is not a click, so the count stays at 2.
  box->SetChecked(true);
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace pw
