// TPopupMenuForm: a popped-up menu on the screen. It lists the menu's visible items under one
// another (a "-" caption draws a separator line, a checked item a tick, a disabled one grey
// text), follows the pointer and the Up and Down keys, and closes on a click outside, Esc or a
// chosen item; a chosen item's Click runs once the menu has closed. The menu holds its caller
// in the drop-down's loop until then, as a popped-up menu does on the desktop.
//
// UsePopupMenuForms makes every TPopupMenu::Popup of the program show this form.
#ifndef CONTROLS_POPUP_MENU_FORM_H
#define CONTROLS_POPUP_MENU_FORM_H

#include <vector>

#include "controls/drop_down_form.h"

namespace pw {
class TMenuItem;
class TPopupMenu;
}  // namespace pw

namespace qex {

class TPopupMenuList;

class TPopupMenuForm : public TfmDropDown {
 public:
  TPopupMenuForm(pw::TComponent* owner, pw::TPopupMenu& menu);
  ~TPopupMenuForm() override;

  // Shows the menu with its top-left corner at the screen point over the parent form and
  // returns the chosen item once it has closed (nullptr when none was chosen). The item's
  // Click is the caller's to run.
  pw::TMenuItem* Track(pw::TCustomForm* parentForm, pw::TPoint screen);

  // The listed items and their rows inside the form's client area.
  const std::vector<pw::TMenuItem*>& Items() const { return items_; }
  pw::TRect ItemRect(int index) const;
  int Hot() const { return hot_; }

  static constexpr int kItemHeight = 20;
  static constexpr int kSeparatorHeight = 7;

 protected:
  void KeyDown(std::uint16_t& key, pw::TShiftState shift) override;

 private:
  friend class TPopupMenuList;
  static bool IsSeparator(const pw::TMenuItem& item);
  int ItemAt(int y) const;
  void SetHot(int index);
  void MoveHot(int step);
  void Choose(int index);

  std::vector<pw::TMenuItem*> items_;
  std::vector<int> tops_;  // each item's top inside the list
  TPopupMenuList* list_ = nullptr;
  int hot_ = -1;
  pw::TMenuItem* chosen_ = nullptr;
};

// Installs the presenter that shows every popped-up menu in a TPopupMenuForm over the form
// that owns the menu (or the active form) and runs the chosen item's Click.
void UsePopupMenuForms();

}  // namespace qex

#endif  // CONTROLS_POPUP_MENU_FORM_H
