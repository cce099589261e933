// TPopupMenuForm: a popped-up menu on the screen. It lists the menu's visible items under one
// another (a "-" caption draws a separator line, a checked item a tick, a disabled one grey
// text, an item with items of its own an arrow), follows the pointer and the Up and Down keys,
// and closes on a click outside, Esc or a chosen item; a chosen item's Click runs once the menu
// has closed. The menu holds its caller in the drop-down's loop until then, as a popped-up menu
// does on the desktop.
//
// An item with items of its own opens them as a submenu beside it when the pointer rests on it,
// when it is clicked, or by Right or Enter; Left or Esc closes the submenu alone, and an item
// chosen in it closes every menu. The submenu runs its own loop inside its parent's.
//
// UsePopupMenuForms makes every TPopupMenu::Popup of the program show this form.
#ifndef CONTROLS_POPUP_MENU_FORM_H
#define CONTROLS_POPUP_MENU_FORM_H

#include <string>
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
  // A menu of the given items (a submenu lists an item's own).
  TPopupMenuForm(pw::TComponent* owner, const std::vector<pw::TMenuItem*>& items, const std::string& caption);
  ~TPopupMenuForm() override;

  // Shows the menu with its top-left corner at the screen point over the parent form and
  // returns the chosen item once it has closed (nullptr when none was chosen). The item's
  // Click is the caller's to run.
  pw::TMenuItem* Track(pw::TCustomForm* parentForm, pw::TPoint screen);

  // The listed items and their rows inside the form's client area.
  const std::vector<pw::TMenuItem*>& Items() const { return items_; }
  pw::TRect ItemRect(int index) const;
  int Hot() const { return hot_; }
  // The submenu open beside this menu; nullptr when none is.
  TPopupMenuForm* Submenu() const { return submenu_; }
  // Whether an item opens a submenu: it holds visible items of its own.
  static bool OpensSubmenu(const pw::TMenuItem& item);

  static constexpr int kItemHeight = 20;
  static constexpr int kSeparatorHeight = 7;

 protected:
  void KeyDown(std::uint16_t& key, pw::TShiftState shift) override;
  // The menus a submenu was opened from see the pointer move over them while it is open.
  bool ExamineMessage(pw::TMsg& msg) override;

 private:
  friend class TPopupMenuList;
  static bool IsSeparator(const pw::TMenuItem& item);
  int ItemAt(int y) const;
  void SetHot(int index);
  void MoveHot(int step);
  void Choose(int index);
  // Opens the submenu of a listed item and stays in its loop until it closes.
  void OpenSubmenu(int index, bool fromKey);

  std::vector<pw::TMenuItem*> items_;
  std::vector<int> tops_;  // each item's top inside the list
  TPopupMenuList* list_ = nullptr;
  int hot_ = -1;
  pw::TMenuItem* chosen_ = nullptr;
  pw::TCustomForm* parentForm_ = nullptr;  // the form the menus hold while open
  TPopupMenuForm* parentMenu_ = nullptr;   // the menu this one is a submenu of
  TPopupMenuForm* submenu_ = nullptr;
  int submenuIndex_ = -1;                  // the item whose submenu is open
};

// Installs the presenter that shows every popped-up menu in a TPopupMenuForm over the form
// that owns the menu (or the active form) and runs the chosen item's Click.
void UsePopupMenuForms();

}  // namespace qex

#endif  // CONTROLS_POPUP_MENU_FORM_H
