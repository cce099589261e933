// Popup menus.
#include "platform/ui/menus.h"

#include <algorithm>

namespace pw {

// Builds menus as trees of items, each owned by the menu or item it was added to, and keeps the
// lists free of removed components through Notification(). Popup() passes a menu to the one
// presenter that all popup menus share.
TMenuItem* TPopupMenu::AddItem(const AnsiString& caption, TNotifyEvent onClick) {
  auto* item = new TMenuItem(this);
  item->Caption = caption;
  item->OnClick = std::move(onClick);
  items_.push_back(item);
  return item;
}

std::string ShownMenuCaption(const std::string& caption, int* underlined) {
  std::string text;
  int marked = -1;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      text += caption[i];
    } else if (i + 1 < caption.size()) {
      // Only the first single "&" sets the index: "Save && &Exit" becomes "Save & Exit" with 7
      // underlined. A "&" at the very end is dropped.
      if (caption[i + 1] != '&' && marked < 0) marked = static_cast<int>(text.size());
      text += caption[++i];
    }
  }
  if (underlined != nullptr) *underlined = marked;
  return text;
}

TMenuItem* TMenuItem::AddItem(const AnsiString& caption, TNotifyEvent onClick) {
  auto* item = new TMenuItem(this);
  item->Caption = caption;
  item->OnClick = std::move(onClick);
  item->parent_ = this;
  items_.push_back(item);
  return item;
}

// Drops the pointer to a removed item, which would otherwise dangle in the list.
void TMenuItem::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove)
    items_.erase(std::remove(items_.begin(), items_.end(), component), items_.end());
}

void TPopupMenu::Popup(int x, int y) {
  popupPoint_ = {x, y};
  // Runs before the presenter, so items the handler adds or changes are there when the menu is
  // shown.
  if (OnPopup) OnPopup(this);
  if (Presenter()) Presenter()(*this, popupPoint_);
}

std::function<void(TPopupMenu&, TPoint)>& TPopupMenu::Presenter() {
  static std::function<void(TPopupMenu&, TPoint)> presenter;
  return presenter;
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove)
    items_.erase(std::remove(items_.begin(), items_.end(), component), items_.end());
}

}  // namespace pw
