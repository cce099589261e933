// The flat edit and the spell memo driven by posted input: frame colours, hot border, focus
// colour, Ctrl+A and Ctrl+D, trim on exit, the right-click event.
#include "controls/flat_edit.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/ui_fixture.h"

namespace qex {
namespace {

using pw::TShiftStateItem;

// Puts the flat edit and a plain edit on the fixture's form. The flat edit comes first in tab
// order and takes the focus when the form is shown; a test that wants it unfocused gives other the
// tab order 0 before ShowForm.
class FlatEditTest : public pw::UiTest {
 protected:
  FlatEditTest() {
    edit = new TqexEdit(form.get());
    edit->SetBounds(10, 10, 100, 19);
    edit->SetParent(form.get());
    other = new pw::TEdit(form.get());
    other->SetBounds(10, 50, 100, 21);
    other->SetParent(form.get());
  }
  // Simulated input waits in the queue until this handles it, so the checks on its effects come
  // after a Run.
  void Run() { pw::Application().ProcessMessages(); }
  // The edit's top left corner, which lies on its flat frame.
  TColor Frame() { return At(10, 10); }
  TColor Inside() { return At(11, 16); }
  TqexEdit* edit;
  pw::TEdit* other;
};

TEST_F(FlatEditTest, DefaultsAndFrameColours) {
  EXPECT_EQ(edit->Height(), 19);
  EXPECT_FALSE(edit->Ctl3D());
  // 12632256 is 0xC0C0C0, the frame colour read back from the form below, and 9961471 is 0x97FFFF,
  // a light yellow with red in the low byte.
  EXPECT_EQ(edit->BorderColor(), 12632256u);
  EXPECT_EQ(edit->ColorEditing(), 9961471u);
  // With the focus on other the edit keeps its plain window colour; focused, Inside would read
  // 0x97FFFF.
  other->SetTabOrder(0);
  ShowForm();
  EXPECT_EQ(Frame(), 0xC0C0C0u);
  // The bottom right corner: 10 + 100 - 1 across and 10 + 19 - 1 down.
  EXPECT_EQ(At(109, 28), 0xC0C0C0u);
  EXPECT_EQ(Inside(), pw::clWhite);
}

TEST_F(FlatEditTest, HotBorderUnderTheMouse) {
  ShowForm();
  pw::SimulateMouseMove(*form, 50, 15);
  Run();
  EXPECT_TRUE(edit->BorderHot());
  EXPECT_EQ(Frame(), pw::clBlack);
  // (150, 90) lies outside both edits, so this move makes the mouse leave.
  pw::SimulateMouseMove(*form, 150, 90);
  Run();
  EXPECT_FALSE(edit->BorderHot());
  EXPECT_EQ(Frame(), 0xC0C0C0u);
}

TEST_F(FlatEditTest, DisabledEditNeverShowsTheHotBorder) {
  edit->SetEnabled(false);
  ShowForm();
  pw::SimulateMouseMove(*form, 50, 15);
  Run();
  EXPECT_FALSE(edit->BorderHot());
  EXPECT_EQ(Frame(), 0xC0C0C0u);
}

TEST_F(FlatEditTest, FocusColourComesAndTheSavedColourGoesBack) {
  ShowForm();  // the flat edit is first in tab order and gets the focus
  ASSERT_TRUE(edit->Focused());
  EXPECT_EQ(edit->Color(), 0x97FFFFu);
  EXPECT_EQ(Inside(), 0x97FFFFu);
  // Red is set while the focus colour is on. What goes back on exit is the colour saved when the
  // focus came, so the red is lost.
  edit->SetColor(pw::clRed);
  other->SetFocus();
  Run();
  EXPECT_EQ(edit->Color(), pw::clWindow);
  EXPECT_EQ(Inside(), pw::clWhite);
}

TEST_F(FlatEditTest, ReadOnlyEditKeepsItsColourWhenFocused) {
  edit->SetReadOnly(true);
  ShowForm();
  ASSERT_TRUE(edit->Focused());
  EXPECT_EQ(edit->Color(), pw::clWindow);
}

TEST_F(FlatEditTest, CtrlAAndCtrlD) {
  ShowForm();
  edit->SetText("abc");
  // A caret inside the text with nothing selected, so the length 3 below has to come from Ctrl+A.
  edit->SetSelStart(1);
  bool reachedHandler = false;
  // Latches once an 'A' reaches the handler: it must stay false for Ctrl+Shift+A, which the edit
  // keeps to itself, and turn true for the plain key.
  edit->OnKeyDown = [&](pw::TObject*, std::uint16_t& key, pw::TShiftState) { reachedHandler = reachedHandler || key == 'A'; };
  pw::SimulateKey(*form, 'A', {TShiftStateItem::ssCtrl, TShiftStateItem::ssShift});
  Run();
  EXPECT_EQ(edit->SelLength(), 3);
  EXPECT_FALSE(reachedHandler);
  pw::SimulateKey(*form, 'D', {TShiftStateItem::ssCtrl});
  Run();
  EXPECT_EQ(edit->Text(), "");
  pw::SimulateKey(*form, 'A');
  Run();
  EXPECT_EQ(edit->Text(), "a");
  EXPECT_TRUE(reachedHandler);
}

TEST_F(FlatEditTest, TrimOnExitWhenTheFocusLeaves) {
  edit->SetTrimOnExit(true);
  ShowForm();
  edit->SetText("abc  ");
  other->SetFocus();
  Run();
  EXPECT_EQ(edit->Text(), "abc");
  EXPECT_EQ(edit->SelStart(), 3);
}

TEST_F(FlatEditTest, TrimOnExitWhenTheMouseLeavesButNotAfterATab) {
  edit->SetTrimOnExit(true);
  ShowForm();
  edit->SetText("abc  ");
  pw::SimulateMouseMove(*form, 50, 15);
  pw::SimulateMouseMove(*form, 150, 90);
  Run();
  EXPECT_EQ(edit->Text(), "abc");
  EXPECT_EQ(edit->CaretPos(), 3);
  // Text ending in a tab is left as it is when the mouse leaves, where trailing spaces were cut.
  edit->SetText("abc\t");
  pw::SimulateMouseMove(*form, 50, 15);
  pw::SimulateMouseMove(*form, 150, 90);
  Run();
  EXPECT_EQ(edit->Text(), "abc\t");
  edit->SetTrimOnExit(false);
  edit->SetText("abc ");
  other->SetFocus();
  Run();
  EXPECT_EQ(edit->Text(), "abc ");
}

TEST_F(FlatEditTest, NoneBorderColourFramesInTheEditsOwnColour) {
  edit->SetBorderColor(pw::clNone);
  other->SetTabOrder(0);
  ShowForm();
  EXPECT_EQ(Frame(), pw::clWhite);
}

TEST_F(FlatEditTest, ThreeDimensionalEditShowsNoFlatFrame) {
  edit->SetCtl3D(true);
  ShowForm();
  pw::SimulateMouseMove(*form, 50, 15);
  Run();
  EXPECT_FALSE(edit->BorderHot());
  EXPECT_EQ(Frame(), pw::GetSysColor(pw::COLOR_BTNSHADOW));
}

TEST_F(FlatEditTest, RightClickCallsTheEventAndGoesNoFurther) {
  int rightClicks = 0, downs = 0;
  edit->OnRightClick = [&](pw::TObject*) { ++rightClicks; };
  edit->OnMouseDown = [&](pw::TObject*, pw::TMouseButton, pw::TShiftState, int, int) { ++downs; };
  ShowForm();
  pw::SimulateClick(*form, 50, 15, pw::TMouseButton::mbRight);
  Run();
  EXPECT_EQ(rightClicks, 1);
  EXPECT_EQ(downs, 0);
}

TEST_F(FlatEditTest, SpellMemoHasTheSameLookAndKeysWithoutTrim) {
  auto* memo = new TqexSpellMemo(form.get());
  memo->SetBounds(120, 10, 70, 60);
  memo->SetParent(form.get());
  memo->SetTabOrder(0);
  ShowForm();
  ASSERT_TRUE(memo->Focused());
  EXPECT_EQ(At(120, 10), 0xC0C0C0u);
  EXPECT_EQ(memo->Color(), 0x97FFFFu);
  memo->SetText("one two  ");
  pw::SimulateKey(*form, 'A', {TShiftStateItem::ssCtrl});
  Run();
  EXPECT_EQ(memo->SelLength(), 9);
  pw::SimulateMouseMove(*form, 150, 20);
  Run();
  EXPECT_EQ(At(120, 10), pw::clBlack);
  edit->SetFocus();
  Run();
  EXPECT_EQ(memo->Text(), "one two  ");
  EXPECT_EQ(memo->Color(), pw::clWindow);
  // Keys posted to the form go to the focused control, so the memo needs the focus back before
  // Ctrl+D.
  memo->SetFocus();
  pw::SimulateKey(*form, 'D', {TShiftStateItem::ssCtrl});
  Run();
  EXPECT_EQ(memo->Text(), "");
}

}  // namespace
}  // namespace qex
