// Edit masks: parsing of rules, literals, directives and fields; which characters fit; and
// a masked edit's typing, Backspace and Delete.
#include "platform/ui/mask_edit.h"

#include <gtest/gtest.h>

#include "platform/core/date_time.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

TEST(EditMask, FieldsLiteralsAndSeparators) {
  const TEditMask date("!99/99/0000;1;_");
  // The leading ! takes up no position: two digits, a separator, two digits, a separator and four
  // digits make 10.
  EXPECT_EQ(date.Length(), 10);
  EXPECT_TRUE(date.IsLiteral(2));
  EXPECT_EQ(date.Literal(2), FormatSettings().DateSeparator);
  EXPECT_EQ(date.BlankChar(), '_');
  EXPECT_TRUE(date.SaveLiterals());
  EXPECT_EQ(date.Apply(""), "__/__/____");
  EXPECT_EQ(date.Apply("12x4"), "12/4_/____");  // position by position: the x stood on a literal

  const TEditMask phone("\\(000\\) 000;0;*");
  EXPECT_EQ(phone.Length(), 9);
  EXPECT_EQ(phone.Literal(0), '(');
  EXPECT_EQ(phone.BlankChar(), '*');
  EXPECT_FALSE(phone.SaveLiterals());
  EXPECT_EQ(phone.Saved("(123) 456"), "123456");
  EXPECT_EQ(phone.NextEditable(0), 1);
  // Positions 4 and 5 hold the closing bracket and the space, so the search passes over both.
  EXPECT_EQ(phone.NextEditable(4), 6);
  EXPECT_EQ(phone.PrevEditable(6), 3);
  // When no editable position is left, the forward search gives the mask's length and the backward
  // one gives -1.
  EXPECT_EQ(phone.NextEditable(9), 9);
  EXPECT_EQ(phone.PrevEditable(1), -1);
}

TEST(EditMask, RulesAndCase) {
  // The case marks take no position, so L is 0, l is 1 and C is 6. The <> pair ends case changing,
  // which is why x at position 2 stays lower case.
  const TEditMask mask(">L<l<>Aa0#C");
  struct Case {
    int pos;
    char in;
    bool fits;
    char out;
  };
  for (const Case& c : {Case{0, 'a', true, 'A'}, Case{0, '1', false, '1'}, Case{1, 'B', true, 'b'},
                        Case{2, 'x', true, 'x'}, Case{2, '7', true, '7'}, Case{3, '-', false, '-'},
                        Case{4, '5', true, '5'}, Case{4, 'a', false, 'a'}, Case{5, '+', true, '+'},
                        Case{5, ' ', true, ' '}, Case{5, 'x', false, 'x'}, Case{6, '%', true, '%'}}) {
    // Fit may change the character it is given, so it works on a copy; a refused character comes
    // back unchanged.
    char ch = c.in;
    EXPECT_EQ(mask.Fit(c.pos, ch), c.fits) << c.pos << c.in;
    EXPECT_EQ(ch, c.out) << c.pos << c.in;
  }
  EXPECT_TRUE(mask.Empty() == false);
  EXPECT_TRUE(TEditMask("").Empty());
}

class MaskEditTest : public UiTest {
 protected:
  MaskEditTest() {
    edit = new TCustomMaskEdit(form.get());
    edit->SetBounds(10, 10, 120, 21);
    edit->SetParent(form.get());
    edit->SetEditMask("00:00;1;_");
    ShowForm();
    edit->SetFocus();
    // Typing goes in at the caret, so each test starts from a known position 0.
    edit->SetSelStart(0);
  }
  void Run() { Application().ProcessMessages(); }
  TCustomMaskEdit* edit;
};

TEST_F(MaskEditTest, TypingOverwritesRulePositionsAndSkipsLiterals) {
  EXPECT_EQ(edit->Text(), "__:__");
  // The x fits no digit position and is dropped without moving the caret; the 3 passes over the
  // colon at 2 and lands at 3.
  SimulateText(*form, "1x23");
  Run();
  EXPECT_EQ(edit->Text(), "12:3_");
  EXPECT_EQ(edit->CaretPos(), 4);
  // The 4 fills the last position and the 5 has nowhere to go.
  SimulateText(*form, "45");
  Run();
  EXPECT_EQ(edit->Text(), "12:34");
  // Backspace blanks positions instead of closing the gap: 4, then 3, then past the colon to 1,
  // where the caret stays.
  SimulateKey(*form, VK_BACK);
  SimulateKey(*form, VK_BACK);
  SimulateKey(*form, VK_BACK);
  Run();
  EXPECT_EQ(edit->Text(), "1_:__");
  EXPECT_EQ(edit->CaretPos(), 1);
  SimulateKey(*form, VK_HOME);
  SimulateKey(*form, VK_DELETE);
  Run();
  EXPECT_EQ(edit->Text(), "__:__");
  // Set text is laid on position by position, unlike typed text: the 7 falls on the colon and is
  // lost, and the 6 goes to position 3.
  edit->SetText("9876");
  EXPECT_EQ(edit->Text(), "98:6_");
}

}  // namespace
}  // namespace pw
