// Menus as far as the controls need them so far: a popup menu with items that can be popped
// up at a screen point. An item may hold items of its own, which make a submenu; a hidden item
// hides its submenu with it. Showing the menu on the screen is left to a presenter installed by the
// program (the program's is controls/popup_menu_form.h) or a test; Popup records the point,
// runs OnPopup and hands the menu to the presenter when there is one.
#ifndef PLATFORM_UI_MENUS_H
#define PLATFORM_UI_MENUS_H

#include <functional>
#include <string>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/gfx/geometry.h"
#include "platform/ui/component.h"

namespace pw {

// A menu caption as shown: without its hot-key marker "&" ("&&" stands for one "&"). The
// letter after the marker is the one underlined: its index in the text shown goes to
// underlined, -1 when there is none.
std::string ShownMenuCaption(const std::string& caption, int* underlined = nullptr);

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner) : TComponent(owner) {}
  AnsiString Caption;
  bool Enabled = true;
  bool Checked = false;
  bool Visible = true;
  TNotifyEvent OnClick;
  void Click() {
    if (Enabled && OnClick) OnClick(this);
  }
  // The items of the submenu this item opens, owned by the item.
  TMenuItem* AddItem(const AnsiString& caption, TNotifyEvent onClick = nullptr);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_[static_cast<std::size_t>(index)]; }
  const std::vector<TMenuItem*>& ItemList() const { return items_; }
  TMenuItem* Parent() const { return parent_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* owner) : TComponent(owner) {}
  // Items are owned by the menu.
  TMenuItem* AddItem(const AnsiString& caption, TNotifyEvent onClick = nullptr);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_[static_cast<std::size_t>(index)]; }
  const std::vector<TMenuItem*>& ItemList() const { return items_; }
  // Pops the menu up with its top-left corner at a screen point.
  virtual void Popup(int x, int y);
  TPoint PopupPoint() const { return popupPoint_; }

  TNotifyEvent OnPopup;
  // Shows a popped-up menu on the screen (installed by a backend or a test).
  static std::function<void(TPopupMenu& menu, TPoint screen)>& Presenter();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::vector<TMenuItem*> items_;
  TPoint popupPoint_;
};

}  // namespace pw

#endif  // PLATFORM_UI_MENUS_H
