// An edit with a password character paints that character for every character of its text,
// keeps the typed text itself, and places the caret by the shown characters.
#include <gtest/gtest.h>

#include "platform/ui/edit.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

class PasswordEditTest : public UiTest {
 protected:
  PasswordEditTest() {
    form->SetBounds(0, 0, 200, 100);
    AddEdit(5);  // takes the focus, so that neither edit compared shows a caret or selection
    secret = AddEdit(35);
    stars = AddEdit(65);
  }
  TEdit* AddEdit(int top) {
    auto* edit = new TEdit(form.get());
    edit->SetBounds(10, top, 150, 21);
    edit->SetParent(form.get());
    return edit;
  }
  // The pixels of an edit's text area, row by row.
  std::vector<TColor> Pixels(const TEdit& edit) {
    std::vector<TColor> pixels;
    for (int y = 2; y < 19; ++y)
      for (int x = 2; x < 148; ++x) pixels.push_back(At(edit.Left() + x, edit.Top() + y));
    return pixels;
  }
  TEdit* secret = nullptr;
  TEdit* stars = nullptr;
};

TEST_F(PasswordEditTest, PaintsTheMaskCharacterInPlaceOfTheText) {
  secret->SetPasswordChar('*');
  secret->SetText("Wide Mm");
  stars->SetText("*******");
  ShowForm();
  EXPECT_EQ(secret->Text(), "Wide Mm");
  EXPECT_EQ(Pixels(*secret), Pixels(*stars));
  EXPECT_EQ(secret->IndexToPoint(4).X, stars->IndexToPoint(4).X);
  // Without the mask the text itself shows.
  secret->SetPasswordChar(0);
  Application().ProcessMessages();
  form->PaintInvalid();
  EXPECT_NE(Pixels(*secret), Pixels(*stars));
}

}  // namespace
}  // namespace pw
