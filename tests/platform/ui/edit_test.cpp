// Edits and memos driven by posted input: typing, caret keys, selection, deletion, mouse
// placement of the caret, limits, read-only, wrapping and painting.
#include "platform/ui/edit.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

class EditTest : public UiTest {
 protected:
  // The edit sits at 10,10 on the form, which is why the tests add 10 to its own coordinates when
  // they click or read pixels.
  EditTest() {
    edit = new TEdit(form.get());
    edit->SetBounds(10, 10, 150, 21);
    edit->SetParent(form.get());
  }
  void Run() { Application().ProcessMessages(); }
  TEdit* edit;
};

TEST_F(EditTest, TypingInsertsAtTheCaretAndFiresOnChange) {
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  ShowForm();
  SimulateText(*form, "Hello");
  Run();
  EXPECT_EQ(edit->Text(), "Hello");
  EXPECT_EQ(edit->CaretPos(), 5);
  EXPECT_EQ(changes, 5);
  SimulateKey(*form, VK_LEFT);
  SimulateKey(*form, VK_LEFT);
  // Two steps left take the caret from 5 to 3, so the X lands between "Hel" and "lo".
  SimulateText(*form, "X");
  Run();
  EXPECT_EQ(edit->Text(), "HelXlo");
}

TEST_F(EditTest, ShiftArrowsSelectAndTypingReplacesTheSelection) {
  edit->SetText("abcdef");
  ShowForm();
  // This comes after ShowForm because taking the focus selects the whole text, which would undo an
  // earlier caret position.
  edit->SetSelStart(1);
  SimulateKey(*form, VK_RIGHT, {TShiftStateItem::ssShift});
  SimulateKey(*form, VK_RIGHT, {TShiftStateItem::ssShift});
  Run();
  EXPECT_EQ(edit->SelText(), "bc");
  SimulateText(*form, "Z");
  Run();
  EXPECT_EQ(edit->Text(), "aZdef");
  // From "aZdef", Delete at the start removes the a and Backspace at the end removes the f.
  SimulateKey(*form, VK_HOME);
  SimulateKey(*form, VK_DELETE);
  SimulateKey(*form, VK_END);
  SimulateKey(*form, VK_BACK);
  Run();
  EXPECT_EQ(edit->Text(), "Zde");
}

TEST_F(EditTest, FocusByKeyboardSelectsAllAndClickPlacesTheCaret) {
  edit->SetText("abcdef");
  ShowForm();
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->SelLength(), 6);
  const TPoint p = edit->IndexToPoint(3);
  SimulateClick(*form, 10 + p.X, 10 + p.Y + 2);
  Run();
  EXPECT_EQ(edit->SelLength(), 0);
  EXPECT_EQ(edit->CaretPos(), 3);
}

TEST_F(EditTest, ReadOnlyAndMaxLengthRefuseTyping) {
  edit->SetMaxLength(3);
  ShowForm();
  SimulateText(*form, "abcd");
  Run();
  EXPECT_EQ(edit->Text(), "abc");
  edit->SetReadOnly(true);
  SimulateKey(*form, VK_BACK);
  SimulateText(*form, "x");
  Run();
  EXPECT_EQ(edit->Text(), "abc");
}

TEST_F(EditTest, PaintsTextAndCaretWhenFocused) {
  edit->SetText("W");
  ShowForm();
  // Replaces the selection made on focus with a bare caret at index 1, the column whose pixels are
  // read below.
  edit->SetSelStart(1);
  Run();
  // A 3-D frame, a white field, dark text, the caret after the text.
  EXPECT_EQ(At(10, 10), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(At(12, 13), clWhite);
  const TPoint caret = edit->IndexToPoint(1);
  EXPECT_EQ(At(10 + caret.X, 10 + caret.Y + 3), clBlack);
  int ink = 0;
  // Counting starts inside the two-pixel frame and stops short of the caret's column, so neither
  // can pass for the letter's ink.
  for (int x = 12; x < 10 + caret.X; ++x)
    for (int y = 12; y < 28; ++y) ink += At(x, y) != clWhite;
  EXPECT_GT(ink, 5);
}

TEST_F(EditTest, MemoWrapsAtWordsAndTakesReturns) {
  auto* memo = new TMemo(form.get());
  memo->SetBounds(10, 40, 80, 60);
  memo->SetParent(form.get());
  memo->SetText("alpha beta gamma delta");
  ShowForm();
  const int lh = memo->LineHeight();
  // The text holds no line break, so "delta" can stand at least one line height lower only through
  // wrapping.
  EXPECT_GT(memo->IndexToPoint(static_cast<int>(memo->Text().find("delta"))).Y, memo->IndexToPoint(0).Y + lh - 1);
  memo->SetFocus();
  memo->SetSelStart(5);
  // Return puts in two characters, CR and LF, at index 5; the space after "alpha" stays and begins
  // the second line.
  SimulateKey(*form, VK_RETURN);
  Run();
  EXPECT_EQ(memo->Text(), "alpha\r\n beta gamma delta");
  EXPECT_EQ(memo->LinesText(), (std::vector<AnsiString>{"alpha", " beta gamma delta"}));
  // One Backspace has to remove the CR LF pair whole, or a stray CR would stay in the text.
  SimulateKey(*form, VK_BACK);
  Run();
  EXPECT_EQ(memo->Text(), "alpha beta gamma delta");
  memo->SetLinesText({"one", "two"});
  EXPECT_EQ(memo->Text(), "one\r\ntwo");
  memo->SetSelStart(0);
  SimulateKey(*form, VK_DOWN);
  Run();
  // In "one\r\ntwo" the break takes indexes 3 and 4, so the start of the second line is 5.
  EXPECT_EQ(memo->CaretPos(), 5);
}

}  // namespace
}  // namespace pw
