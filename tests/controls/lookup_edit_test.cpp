// The lookup edit base and its button: geometry, when the button shows, the border colours
// it shares with the button, the gradient and the pressed look, Ctrl keys through the
// clipboard (with a mask: the mask's rules), right click and double click.
#include "controls/lookup_edit.h"

#include <gtest/gtest.h>

#include "platform/ui/clipboard.h"
#include "tests/platform/ui/ui_fixture.h"

namespace qex {
namespace {

using pw::TShiftStateItem;

class CountingLookup : public TluBaseClass {
 public:
  using TluBaseClass::TluBaseClass;
  void DoLookup() override { ++lookups; }
  int lookups = 0;
};

class LookupEditTest : public pw::UiTest {
 protected:
  LookupEditTest() {
    edit = new CountingLookup(form.get());
    edit->SetBounds(10, 10, 100, 19);
    edit->SetParent(form.get());
    other = new pw::TEdit(form.get());
    other->SetBounds(10, 60, 100, 21);
    other->SetParent(form.get());
    other->SetTabOrder(0);
    pw::Clipboard().Clear();
  }
  void Run() { pw::Application().ProcessMessages(); }
  void Key(std::uint16_t vk, pw::TShiftState shift = {}) {
    pw::SimulateKey(*form, vk, shift);
    Run();
  }
  CountingLookup* edit;
  pw::TEdit* other;
};

TEST_F(LookupEditTest, TheButtonIsASquareAtTheRightEdgeAndTheHeightHasAFloor) {
  TluButton* b = edit->Button();
  EXPECT_EQ(edit->Height(), 19);
  EXPECT_FALSE(edit->Ctl3D());
  EXPECT_EQ(b->BoundsRect(), pw::Bounds(100 - 16, 1, 16, 16));
  edit->SetHeight(10);
  EXPECT_EQ(edit->Height(), 17);
  EXPECT_EQ(b->Width(), 14);
  EXPECT_EQ(edit->Hint(), "Click the button or double click the field for lookup");
  EXPECT_TRUE(edit->LookupAllowed());
  EXPECT_FALSE(b->Visible());
}

TEST_F(LookupEditTest, TheButtonShowsWithTheFocusOrTheMouseAndHidesWhenBothLeave) {
  ShowForm();
  TluButton* b = edit->Button();
  edit->SetFocus();
  EXPECT_TRUE(b->Visible());
  EXPECT_EQ(edit->Color(), 0x97FFFFu);
  other->SetFocus();
  EXPECT_FALSE(b->Visible());
  EXPECT_EQ(edit->Color(), pw::clWindow);
  edit->SetLookupAllowed(false);
  edit->SetFocus();
  EXPECT_FALSE(b->Visible());
  other->SetFocus();
  // The mouse shows it whatever LookupAllowed says, and going over the button keeps it.
  pw::SimulateMouseMove(*form, 30, 15);
  Run();
  EXPECT_TRUE(b->Visible());
  EXPECT_TRUE(edit->BorderHot());
  pw::SimulateMouseMove(*form, 100, 15);
  Run();
  EXPECT_TRUE(b->Visible());
  EXPECT_TRUE(b->Hot());
  pw::SimulateMouseMove(*form, 150, 15);
  Run();
  EXPECT_FALSE(b->Visible());
  EXPECT_FALSE(edit->BorderHot());
}

TEST_F(LookupEditTest, TheButtonsGradientRunsInBandsAndItsFrameTakesTheBordersColour) {
  edit->SetButtonColor(0x000000);
  edit->SetButtonGradientTo(0xFFFFFF);
  edit->SetLookupAllowed(true);
  ShowForm();
  edit->SetFocus();
  Run();
  // The button covers (94..109, 11..26) of the form: 16 rows, band i on row i * 16 / 256.
  auto at = [&](int x, int y) { return At(10 + 84 + x, 10 + 1 + y); };
  EXPECT_EQ(at(0, 5), edit->Color());  // the line at x = 0 in the edit's colour
  EXPECT_EQ(at(5, 0), 0xC0C0C0u);      // the frame in the border colour
  // Row 8 holds bands 128 to 143, drawn last of them is band 143: 143 * 255 / 255.
  const int c = 0 + 143 * (255 - 0) / 255;
  EXPECT_EQ(at(5, 8), pw::RGB(c, c, c));
  pw::SimulateMouseMove(*form, 20, 15);
  Run();
  EXPECT_EQ(at(5, 0), pw::clBlack);  // the hot border colour
}

TEST_F(LookupEditTest, APressSwapsTheButtonsColoursAndTheClickStartsTheLookup) {
  edit->SetLookupAllowed(true);
  ShowForm();
  edit->SetFocus();
  Run();
  TluButton* b = edit->Button();
  const TColor begin = b->ColorBegin(), end = b->ColorEnd();
  pw::SimulateMouseMove(*form, 100, 18);
  pw::SimulateMouseDown(*form, 100, 18);
  Run();
  EXPECT_TRUE(b->IsDown());
  EXPECT_EQ(b->ColorBegin(), end);
  EXPECT_TRUE(b->Focused());
  pw::SimulateMouseUp(*form, 100, 18);
  Run();
  EXPECT_FALSE(b->IsDown());
  EXPECT_EQ(b->ColorBegin(), begin);
  EXPECT_EQ(edit->lookups, 1);
}

TEST_F(LookupEditTest, CtrlKeysCopyPasteCutAndClear) {
  ShowForm();
  edit->SetFocus();
  edit->SetText("abcdef");
  edit->LookupKey = pw::Variant(5);
  int clears = 0;
  edit->OnClear = [&](pw::TObject*) { ++clears; };
  Key('A', {TShiftStateItem::ssCtrl});
  EXPECT_EQ(edit->SelLength(), 6);
  edit->SetSelStart(1);
  edit->SetSelLength(2);
  Key('C', {TShiftStateItem::ssCtrl});
  EXPECT_EQ(pw::Clipboard().AsText(), "bc");
  Key('X', {TShiftStateItem::ssCtrl});
  EXPECT_EQ(edit->Text(), "adef");
  edit->SetSelStart(4);
  Key('V', {TShiftStateItem::ssCtrl});
  EXPECT_EQ(edit->Text(), "adefbc");
  Key('D', {TShiftStateItem::ssCtrl});
  EXPECT_EQ(edit->Text(), "");
  EXPECT_TRUE(edit->LookupKey.IsNull());
  EXPECT_EQ(clears, 1);
}

TEST_F(LookupEditTest, AMaskedEditPastesAndCutsPositionByPosition) {
  edit->SetEditMask(">LL-000;1;_");
  ShowForm();
  edit->SetFocus();
  EXPECT_EQ(edit->Text(), "__-___");
  pw::Clipboard().SetAsText("ab-12x4");
  edit->SetSelStart(0);
  Key('V', {TShiftStateItem::ssCtrl});
  // Letters go upper case; the hyphen meets the literal; x fits no digit and is blanked.
  EXPECT_EQ(edit->Text(), "AB-12_");
  EXPECT_EQ(edit->CaretPos(), 6);
  edit->SetSelStart(3);
  edit->SetSelLength(2);
  Key('X', {TShiftStateItem::ssCtrl});
  EXPECT_EQ(pw::Clipboard().AsText(), "12");
  EXPECT_EQ(edit->Text(), "AB-___");
  EXPECT_EQ(edit->CaretPos(), 3);
  edit->SetSelStart(1);
  edit->SetSelLength(1);
  Key('X', {TShiftStateItem::ssCtrl});
  EXPECT_EQ(edit->Text(), "A_-___");
  EXPECT_EQ(edit->CaretPos(), 1);
  edit->SetReadOnly(true);
  edit->SelectAll();
  Key('X', {TShiftStateItem::ssCtrl});
  EXPECT_EQ(edit->Text(), "A_-___");
}

TEST_F(LookupEditTest, EnterIsSwallowedRightClickFiresItsEventAndDoubleClickDoesNothing) {
  ShowForm();
  edit->SetFocus();
  char seen = 'x';
  edit->OnKeyPress = [&](pw::TObject*, char& key) { seen = key; };
  Key(pw::VK_RETURN);
  EXPECT_EQ(seen, 0);
  int rights = 0, doubles = 0;
  edit->OnRightClick = [&](pw::TObject*) { ++rights; };
  edit->OnDblClick = [&](pw::TObject*) { ++doubles; };
  pw::SimulateClick(*form, 30, 15, pw::TMouseButton::mbRight);
  pw::Application().PostInput(form->Handle(), pw::WM_LBUTTONDBLCLK, pw::MK_LBUTTON, pw::MAKELPARAM(30, 15));
  pw::SimulateMouseUp(*form, 30, 15);
  Run();
  EXPECT_EQ(rights, 1);
  EXPECT_EQ(doubles, 0);
  EXPECT_EQ(edit->lookups, 0);
}

}  // namespace
}  // namespace qex
