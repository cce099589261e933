// Controls on a headless form: ownership, painting into the back buffer, mouse routing with
// capture, enter and leave, keyboard focus and tab order, modal forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

// A control that fills itself with a colour and records what happens to it.
class Probe : public TCustomControl {
 public:
  explicit Probe(TComponent* owner, TColor fill = clRed) : TCustomControl(owner), fill_(fill) {}
  std::vector<std::string> log;
  int paints = 0;

 protected:
  void Paint() override {
    ++paints;
    Canvas().Brush().SetColor(fill_);
    Canvas().FillRect(ClientRect());
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    // The overrides write their entry before calling the base class, so an entry stands ahead of
    // anything that the base call sets off.
    log.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseUp(b, s, x, y);
  }
  void Click() override {
    log.push_back("click");
    TCustomControl::Click();
  }
  void CMMouseEnter(TMessage& m) override {
    log.push_back("enter");
    TCustomControl::CMMouseEnter(m);
  }
  void CMMouseLeave(TMessage& m) override {
    log.push_back("leave");
    TCustomControl::CMMouseLeave(m);
  }
  void CMEnter(TMessage& m) override {
    log.push_back("cm_enter");
    TCustomControl::CMEnter(m);
  }
  void CMExit(TMessage& m) override {
    log.push_back("cm_exit");
    TCustomControl::CMExit(m);
  }
  void KeyDown(std::uint16_t& key, TShiftState s) override {
    log.push_back("key " + std::to_string(key));
    TCustomControl::KeyDown(key, s);
  }

 private:
  TColor fill_;
};

// The form owns the probe and deletes it, so the returned pointer is only borrowed and must not be
// used once the form is gone.
Probe* AddProbe(TForm& form, int x, int y, int w, int h, TColor fill = clRed) {
  auto* p = new Probe(&form, fill);
  p->SetBounds(x, y, w, h);
  p->SetParent(&form);
  return p;
}

using ControlTest = UiTest;

TEST_F(ControlTest, OwnerFreesWhatItOwnsAndNotificationsClearReferences) {
  struct Holder : TComponent {
    using TComponent::TComponent;
    TComponent* ref = nullptr;
    void Notification(TComponent* c, TOperation op) override {
      // The component is on its way out when this arrives, so it is only compared by address and
      // not used otherwise.
      if (op == TOperation::opRemove && c == ref) ref = nullptr;
    }
  };
  Holder holder(nullptr);
  auto* target = new TComponent(form.get());
  target->SetName("Target");
  holder.ref = target;
  // holder neither owns the target nor shares its owner, so it must ask to be told; without this
  // call ref would be left pointing at a deleted component.
  holder.FreeNotification(target);
  // The name was set as "Target", so finding it here shows that the lookup ignores case.
  EXPECT_EQ(form->FindComponent("target"), target);
  delete target;
  EXPECT_EQ(holder.ref, nullptr);
  EXPECT_EQ(form->FindComponent("Target"), nullptr);
}

TEST_F(ControlTest, FormAndChildrenPaintIntoTheBackBuffer) {
  AddProbe(*form, 10, 10, 20, 10);
  ShowForm();
  EXPECT_EQ(At(0, 0), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(At(10, 10), clRed);
  // The last pixel of the probe: 10 + 20 - 1 = 29 across and 10 + 10 - 1 = 19 down. One column
  // further the form's own colour must show.
  EXPECT_EQ(At(29, 19), clRed);
  EXPECT_EQ(At(30, 19), GetSysColor(COLOR_BTNFACE));
}

TEST_F(ControlTest, InvalidatingOneControlRepaintsOnlyIt) {
  Probe* a = AddProbe(*form, 0, 0, 20, 20);
  Probe* b = AddProbe(*form, 50, 0, 20, 20, clBlue);
  ShowForm();
  // Showing the form has already painted both probes, so the counts are taken as a baseline
  // instead of expecting fixed numbers.
  const int pa = a->paints, pb = b->paints;
  // Invalidate only marks the control; the painting happens when the messages are processed.
  b->Invalidate();
  Application().ProcessMessages();
  EXPECT_EQ(a->paints, pa);
  EXPECT_EQ(b->paints, pb + 1);
}

TEST_F(ControlTest, UpperSiblingCoversTheLowerOne) {
  AddProbe(*form, 0, 0, 30, 30, clRed);
  // The probe added later lies on top, so (15, 15), which both cover, is blue, while (5, 5)
  // belongs to the first alone.
  AddProbe(*form, 10, 10, 30, 30, clBlue);
  ShowForm();
  EXPECT_EQ(At(15, 15), clBlue);
  EXPECT_EQ(At(5, 5), clRed);
}

TEST_F(ControlTest, ClickArrivesInClientCoordinatesWithEnterAndLeave) {
  Probe* p = AddProbe(*form, 20, 30, 40, 20);
  int clicks = 0;
  p->OnClick = [&](TObject*) { ++clicks; };
  ShowForm();
  // Form coordinates become the probe's own: 25 - 20 = 5 and 35 - 30 = 5.
  SimulateClick(*form, 25, 35);
  Application().ProcessMessages();
  EXPECT_EQ(clicks, 1);
  // The click is raised before MouseUp, so an OnClick handler runs before the control's mouse-up
  // handling.
  EXPECT_EQ(p->log, (std::vector<std::string>{"enter", "down 5,5", "click", "up 5,5"}));
  SimulateMouseMove(*form, 150, 80);
  Application().ProcessMessages();
  EXPECT_EQ(p->log.back(), "leave");
}

TEST_F(ControlTest, CaptureKeepsTheMouseAndReleaseOutsideIsNoClick) {
  Probe* p = AddProbe(*form, 20, 30, 40, 20);
  ShowForm();
  SimulateMouseMove(*form, 25, 35);
  SimulateMouseDown(*form, 25, 35);
  // MK_LBUTTON tells the control that the button is still held during the move.
  SimulateMouseMove(*form, 150, 80, MK_LBUTTON);
  SimulateMouseUp(*form, 150, 80);
  Application().ProcessMessages();
  // The release still reaches the probe because the press captured the mouse: 150 - 20 = 130 and
  // 80 - 30 = 50 lie outside its 40 by 20 area, so no click is logged. Leave arrives even while
  // the capture lasts.
  EXPECT_EQ(p->log, (std::vector<std::string>{"enter", "down 5,5", "leave", "up 130,50"}));
  EXPECT_EQ(Application().CaptureControl(), nullptr);
}

TEST_F(ControlTest, DisabledControlGetsNoPressButHearsTheMouse) {
  Probe* p = AddProbe(*form, 20, 30, 40, 20);
  p->SetEnabled(false);
  ShowForm();
  SimulateClick(*form, 25, 35);
  Application().ProcessMessages();
  // Neither the press, the release nor the click shows up, only the enter.
  EXPECT_EQ(p->log, (std::vector<std::string>{"enter"}));
}

TEST_F(ControlTest, KeysGoToTheFocusedControlAfterTheFormsPreview) {
  Probe* a = AddProbe(*form, 0, 0, 20, 20);
  Probe* b = AddProbe(*form, 30, 0, 20, 20);
  a->SetTabStop(true);
  b->SetTabStop(true);
  std::vector<int> previewed;
  form->SetKeyPreview(true);
  form->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState) {
    previewed.push_back(key);
    // Setting the key to 0 in the preview swallows it: F2 is previewed but never reaches a, whose
    // last entry stays "key 88", the code of 'X'.
    if (key == VK_F2) key = 0;
  };
  ShowForm();
  // Showing the form gives the focus to the first tab stop without any key or click.
  EXPECT_EQ(form->ActiveControl(), a);
  SimulateKey(*form, 'X');
  SimulateKey(*form, VK_F2);
  Application().ProcessMessages();
  EXPECT_EQ(previewed, (std::vector<int>{'X', VK_F2}));
  EXPECT_EQ(a->log.back(), "key 88");
  SimulateKey(*form, VK_TAB);
  Application().ProcessMessages();
  EXPECT_EQ(form->ActiveControl(), b);
  EXPECT_EQ(a->log.back(), "cm_exit");
  EXPECT_EQ(b->log.back(), "cm_enter");
  SimulateKey(*form, VK_TAB, {TShiftStateItem::ssShift});
  Application().ProcessMessages();
  EXPECT_EQ(form->ActiveControl(), a);
}

TEST_F(ControlTest, ParentFontAndColourFlowToChildren) {
  Probe* p = AddProbe(*form, 0, 0, 10, 10);
  form->Font().SetName("Arial");
  EXPECT_EQ(p->Font().Name(), "Arial");
  EXPECT_TRUE(p->ParentFont());
  // Changing the probe's own font cuts it off from the form's. It keeps the Arial it had
  // inherited, and the later Courier New no longer reaches it.
  p->Font().SetSize(20);
  EXPECT_FALSE(p->ParentFont());
  form->Font().SetName("Courier New");
  EXPECT_EQ(p->Font().Name(), "Arial");
  EXPECT_EQ(p->Color(), clBtnFace);
  form->SetColor(clWhite);
  // The colour is inherited separately from the font, so it still follows the form after the font
  // has been detached.
  EXPECT_EQ(p->Color(), clWhite);
}

TEST_F(ControlTest, ShowModalEndsWithTheResultAChildSets) {
  Probe* p = AddProbe(*form, 0, 0, 50, 50);
  p->OnClick = [&](TObject*) { form->SetModalResult(mrYes); };
  form->EndLoading();
  // ShowModal does not return until a result is set, so the click has to be queued first; the
  // modal loop then delivers it.
  SimulateClick(*form, 10, 10);
  EXPECT_EQ(form->ShowModal(), mrYes);
  EXPECT_FALSE(form->Visible());
}

TEST_F(ControlTest, CloseOnAModalFormCancelsAndCloseQueryCanRefuse) {
  int asked = 0;
  // The first request makes asked 1 and is refused, the second makes it 2 and is allowed. Both
  // closes are queued in advance, because the test gets no turn while ShowModal runs.
  form->OnCloseQuery = [&](TObject*, bool& can) { can = ++asked > 1; };
  form->EndLoading();
  Application().PostMessage(form->Handle(), WM_CLOSE);
  Application().PostMessage(form->Handle(), WM_CLOSE);
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
}

TEST_F(ControlTest, InputToOtherFormsIsIgnoredWhileAModalFormRuns) {
  TForm other(nullptr);
  other.SetBounds(300, 0, 100, 100);
  auto* p = new Probe(&other);
  p->SetBounds(0, 0, 50, 50);
  p->SetParent(&other);
  other.Show();
  Probe* q = AddProbe(*form, 0, 0, 50, 50);
  q->OnClick = [&](TObject*) { form->SetModalResult(mrOk); };
  // This click is queued ahead of the one that ends the modal form, so the loop meets it while the
  // form is still modal and has to discard it.
  SimulateClick(other, 10, 10);
  SimulateClick(*form, 10, 10);
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(std::count(p->log.begin(), p->log.end(), "click"), 0);
}

TEST_F(ControlTest, MessageBoxAnswersDefaultButtonHeadlessOrTheHandler) {
  // Without a handler the default button answers: Yes as the first button, and No once
  // MB_DEFBUTTON2 moves the default to the second.
  EXPECT_EQ(MessageBox("Delete?", "Confirm", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBox("Delete?", "Confirm", MB_YESNO | MB_DEFBUTTON2), IDNO);
  AnsiString seen;
  SetMessageBoxHandler([&](const AnsiString& text, const AnsiString&, unsigned) {
    seen = text;
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBox("Sure?", "Q", MB_OKCANCEL), IDCANCEL);
  // The handler refers to the local seen and is shared by the process, so it is removed before the
  // test ends.
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(seen, "Sure?");
}

}  // namespace
}  // namespace pw
