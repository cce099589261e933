// The dialog service: a handler sees each modal form once it is shown, can fill in its
// controls and end it with a result; nested modal forms reach it too; without a handler a
// modal form still ends on its own input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog_service.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

class DialogServiceTest : public UiTest {
 protected:
  // The handler is set for the whole process, and the tests' lambdas capture their own locals by
  // reference. Clearing it after each test keeps a later modal form from calling a lambda whose
  // captures are gone.
  ~DialogServiceTest() override { SetDialogHandler(nullptr); }
};

TEST_F(DialogServiceTest, HandlerSeesTheShownFormAndSetsControlsAndResult) {
  auto* edit = new TEdit(form.get());
  edit->SetName("Answer");
  edit->SetParent(form.get());
  form->EndLoading();
  bool shownWhenCalled = false;
  int calls = 0;
  SetDialogHandler([&](TCustomForm& shown) {
    ++calls;
    shownWhenCalled = shown.Visible() && shown.Modal();
    // The handler is given only the form, so it reaches the control by name; this works because
    // the edit was created with the form as its owner.
    dynamic_cast<TEdit*>(shown.FindComponent("Answer"))->SetText("forty-two");
    shown.SetModalResult(mrOk);
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(shownWhenCalled);
  EXPECT_EQ(edit->Text(), "forty-two");
  EXPECT_FALSE(form->Visible());
}

TEST_F(DialogServiceTest, HandlerRunsAfterTheFormsOwnShowHandler) {
  std::vector<std::string> order;
  form->OnShow = [&](TObject*) { order.push_back("OnShow"); };
  form->EndLoading();
  SetDialogHandler([&](TCustomForm& shown) {
    order.push_back("handler");
    shown.SetModalResult(mrCancel);
  });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(order, (std::vector<std::string>{"OnShow", "handler"}));
}

TEST_F(DialogServiceTest, NestedModalFormsReachTheHandlerInOrder) {
  TForm inner(nullptr);
  inner.SetName("Inner");
  inner.EndLoading();
  form->SetName("Outer");
  form->EndLoading();
  std::vector<std::string> seen;
  SetDialogHandler([&](TCustomForm& shown) {
    seen.push_back(shown.Name());
    // The handler is re-entered here: the inner ShowModal runs while the call for the outer form
    // is still on the stack. Comparing addresses stops the recursion, since the inner form takes
    // the else branch and only sets its result.
    if (&shown == form.get()) {
      EXPECT_EQ(inner.ShowModal(), mrNo);
      shown.SetModalResult(mrYes);
    } else {
      shown.SetModalResult(mrNo);
    }
  });
  EXPECT_EQ(form->ShowModal(), mrYes);
  EXPECT_EQ(seen, (std::vector<std::string>{"Outer", "Inner"}));
}

TEST_F(DialogServiceTest, WithoutAHandlerTheFormEndsOnItsOwnInput) {
  int calls = 0;
  SetDialogHandler([&](TCustomForm&) { ++calls; });
  // SetDialogHandler returns the handler it replaces, so the counting one is known to have been
  // installed before it was taken away.
  const TDialogHandler previous = SetDialogHandler(nullptr);
  ASSERT_TRUE(previous);
  form->EndLoading();
  // ShowModal does not return until the form ends, so the close message is queued first and the
  // modal loop finds it waiting.
  Application().PostMessage(form->Handle(), WM_CLOSE);
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pw
