#include "controls/popup_menu_form.h"

#include <algorithm>
#include <string>

#include "platform/gfx/canvas.h"
#include "platform/ui/application.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/nonclient.h"
#include "platform/ui/window_handle.h"

namespace qex {

using pw::TPoint;
using pw::TRect;

namespace {

constexpr int kMenuTextLeft = 22;   // room for the tick
constexpr int kMenuTextRight = 16;
constexpr int kArrowRoom = 14;  // room for the arrow of an item that opens a submenu
constexpr int kMinimumWidth = 120;

}  // namespace

// The list of items that fills the form: it paints them and takes the pointer.
class TPopupMenuList : public pw::TCustomControl {
 public:
  TPopupMenuList(TPopupMenuForm& form) : pw::TCustomControl(&form), form_(form) {}

 protected:
  void Paint() override {
    pw::TCanvas& c = Canvas();
    c.Brush().SetColor(pw::clMenu);
    c.FillRect(ClientRect());
    for (int i = 0; i < static_cast<int>(form_.items_.size()); ++i) {
      const pw::TMenuItem& item = *form_.items_[static_cast<std::size_t>(i)];
      const TRect r = form_.ItemRect(i);
      if (TPopupMenuForm::IsSeparator(item)) {
        const int y = r.Top + r.Height() / 2;
        c.Pen().SetColor(pw::clBtnShadow);
        c.MoveTo(r.Left + 2, y);
        c.LineTo(r.Right - 2, y);
        c.Pen().SetColor(pw::clBtnHighlight);
        c.MoveTo(r.Left + 2, y + 1);
        c.LineTo(r.Right - 2, y + 1);
        continue;
      }
      const bool hot = i == form_.hot_ && item.Enabled;
      c.Brush().SetColor(hot ? pw::clHighlight : pw::clMenu);
      c.FillRect(r);
      const pw::TColor ink = !item.Enabled ? pw::clGrayText : hot ? pw::clHighlightText : pw::clMenuText;
      c.Font().SetColor(ink);
      c.Brush().SetStyle(pw::TBrushStyle::bsClear);
      int underlined = -1;
      const std::string text = pw::ShownMenuCaption(item.Caption, &underlined);
      const int text_top = r.Top + (r.Height() - c.TextHeight(text)) / 2;
      c.TextOut(r.Left + kMenuTextLeft, text_top, text);
      c.Brush().SetStyle(pw::TBrushStyle::bsSolid);
      c.Pen().SetColor(ink);
      if (underlined >= 0) {
        const int x = r.Left + kMenuTextLeft + c.TextWidth(text.substr(0, static_cast<std::size_t>(underlined)));
        const int y = text_top + c.TextHeight(text) - 1;
        c.MoveTo(x, y);
        c.LineTo(x + c.TextWidth(text.substr(static_cast<std::size_t>(underlined), 1)), y);
      }
      if (TPopupMenuForm::OpensSubmenu(item)) {
        // A small solid triangle pointing right.
        const int x = r.Right - 11, y = r.Top + r.Height() / 2;
        for (int i = 0; i < 4; ++i) {
          c.MoveTo(x + i, y - 3 + i);
          c.LineTo(x + i, y + 4 - i);
        }
      }
      if (item.Checked) {
        const int x = r.Left + 7, y = r.Top + r.Height() / 2;
        c.Pen().SetColor(ink);
        c.Polyline({{x, y}, {x + 3, y + 3}, {x + 9, y - 3}});
        c.Polyline({{x, y + 1}, {x + 3, y + 4}, {x + 9, y - 2}});
      }
    }
  }
  void MouseMove(pw::TShiftState shift, int x, int y) override {
    pw::TCustomControl::MouseMove(shift, x, y);
    const int index = form_.ItemAt(y);
    form_.SetHot(index);
    // Resting on an item with items of its own opens them.
    if (index >= 0 && !form_.submenu_ && TPopupMenuForm::OpensSubmenu(*form_.items_[static_cast<std::size_t>(index)]))
      form_.OpenSubmenu(index, false);
  }
  void MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override {
    pw::TCustomControl::MouseUp(button, shift, x, y);
    if (ClientRect().Contains(x, y)) form_.Choose(form_.ItemAt(y));
  }

 private:
  TPopupMenuForm& form_;
};

TPopupMenuForm::TPopupMenuForm(pw::TComponent* owner, pw::TPopupMenu& menu)
    // The window carries the menu's name, for the window system's tools.
    : TPopupMenuForm(owner, menu.ItemList(), menu.Name().empty() ? std::string("Menu") : menu.Name()) {}

TPopupMenuForm::TPopupMenuForm(pw::TComponent* owner, const std::vector<pw::TMenuItem*>& items,
                               const std::string& caption)
    : TfmDropDown(owner) {
  SetKeyPreview(true);
  SetCaption(caption);
  list_ = new TPopupMenuList(*this);
  list_->SetParent(this);
  list_->Font().Assign(Font());
  pw::TCanvas& c = list_->Canvas();
  c.Font().Assign(Font());
  int width = kMinimumWidth;
  int top = 0;
  for (pw::TMenuItem* item : items) {
    // A hidden item hides its submenu with it; an item whose submenu would be empty is left out.
    if (!item->Visible || (item->Count() > 0 && !OpensSubmenu(*item))) continue;
    // A separator at either end or after another separator shows nothing.
    if (IsSeparator(*item) && (items_.empty() || IsSeparator(*items_.back()))) continue;
    items_.push_back(item);
    tops_.push_back(top);
    top += IsSeparator(*item) ? kSeparatorHeight : kItemHeight;
    if (!IsSeparator(*item)) {
      width = std::max(width, kMenuTextLeft + c.TextWidth(pw::ShownMenuCaption(item->Caption)) + kMenuTextRight +
                                  (item->Count() > 0 ? kArrowRoom : 0));
    }
  }
  if (!items_.empty() && IsSeparator(*items_.back())) {
    top = tops_.back();
    items_.pop_back();
    tops_.pop_back();
  }
  const int inset = kContentInset;
  SetBounds(0, 0, width + 2 * inset, top + 2 * inset);
  list_->SetBounds(inset, inset, width, top);
}

TPopupMenuForm::~TPopupMenuForm() = default;

bool TPopupMenuForm::IsSeparator(const pw::TMenuItem& item) { return item.Caption == "-"; }

bool TPopupMenuForm::OpensSubmenu(const pw::TMenuItem& item) {
  for (const pw::TMenuItem* child : item.ItemList())
    if (child->Visible && !IsSeparator(*child)) return true;
  return false;
}

TRect TPopupMenuForm::ItemRect(int index) const {
  const auto i = static_cast<std::size_t>(index);
  const int height = IsSeparator(*items_[i]) ? kSeparatorHeight : kItemHeight;
  return pw::Rect(0, tops_[i], list_->Width(), tops_[i] + height);
}

int TPopupMenuForm::ItemAt(int y) const {
  for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i)
    if (y >= tops_[static_cast<std::size_t>(i)]) return y < ItemRect(i).Bottom ? i : -1;
  return -1;
}

void TPopupMenuForm::SetHot(int index) {
  if (index >= 0 && IsSeparator(*items_[static_cast<std::size_t>(index)])) index = -1;
  if (index == hot_) return;
  hot_ = index;
  list_->Invalidate();
  // The pointer left the item whose submenu is open: that submenu closes, and OpenSubmenu opens
  // the one of the new item, if it has one, once it has.
  if (submenu_ && index != submenuIndex_ && index >= 0) submenu_->PostDropDownClose();
}

void TPopupMenuForm::MoveHot(int step) {
  const int count = static_cast<int>(items_.size());
  if (count == 0) return;
  int i = hot_;
  for (int tried = 0; tried < count; ++tried) {
    i = i < 0 ? (step > 0 ? 0 : count - 1) : (i + step + count) % count;
    const pw::TMenuItem& item = *items_[static_cast<std::size_t>(i)];
    if (!IsSeparator(item) && item.Enabled) {
      SetHot(i);
      return;
    }
  }
}

void TPopupMenuForm::Choose(int index) {
  if (index < 0) return;
  pw::TMenuItem* item = items_[static_cast<std::size_t>(index)];
  if (IsSeparator(*item) || !item->Enabled) return;
  if (OpensSubmenu(*item)) {
    if (!submenu_) OpenSubmenu(index, false);
    return;
  }
  chosen_ = item;
  PostDropDownClose();
}

void TPopupMenuForm::OpenSubmenu(int index, bool fromKey) {
  while (index >= 0 && !submenu_ && parentForm_) {
    pw::TMenuItem* item = items_[static_cast<std::size_t>(index)];
    if (!item->Enabled || !OpensSubmenu(*item)) return;
    TPopupMenuForm submenu(nullptr, item->ItemList(), item->Caption);
    submenu.parentMenu_ = this;
    submenu.parentForm_ = parentForm_;
    submenu.SetExpectOpeningClick(false);
    submenu_ = &submenu;
    submenuIndex_ = index;
    // Beside this menu, level with the item; on the left when the screen has no room right.
    const TRect work = pw::WorkArea();
    const TRect row = ItemRect(index);
    int x = Left() + Width() - kContentInset;
    if (x + submenu.Width() > work.Right) x = std::max(work.Left, Left() - submenu.Width() + kContentInset);
    const int y = Top() + row.Top;
    if (fromKey) submenu.MoveHot(1);
    submenu.DropDownAt(parentForm_, x, y, -1, -1);
    submenu_ = nullptr;
    submenuIndex_ = -1;
    if (submenu.chosen_) chosen_ = submenu.chosen_;
    // The pointer moved on in a menu further out: this one closes with the submenu, whose loop
    // may have taken the close meant for this one.
    if (parentMenu_ && parentMenu_->hot_ != parentMenu_->submenuIndex_) {
      PostDropDownClose();
      return;
    }
    // A choice closes every menu. The close of this one may have been taken by the submenu's
    // loop, so it is asked for again.
    if (chosen_) {
      PostDropDownClose();
      return;
    }
    // The pointer moved on to another item that opens a submenu: that one opens now.
    index = hot_ != index && hot_ >= 0 ? hot_ : -1;
    if (index >= 0 && !OpensSubmenu(*items_[static_cast<std::size_t>(index)])) return;
  }
}

void TPopupMenuForm::KeyDown(std::uint16_t& key, pw::TShiftState shift) {
  switch (key) {
    case pw::VK_UP: MoveHot(-1); key = 0; break;
    case pw::VK_DOWN: MoveHot(1); key = 0; break;
    case pw::VK_RETURN:
      if (hot_ >= 0 && OpensSubmenu(*items_[static_cast<std::size_t>(hot_)]))
        OpenSubmenu(hot_, true);
      else
        Choose(hot_);
      key = 0;
      break;
    case pw::VK_RIGHT:
      if (hot_ >= 0) OpenSubmenu(hot_, true);
      key = 0;
      break;
    case pw::VK_LEFT:
      if (parentMenu_) PostDropDownClose();
      key = 0;
      break;
    default: TfmDropDown::KeyDown(key, shift); break;
  }
}

bool TPopupMenuForm::ExamineMessage(pw::TMsg& msg) {
  if (msg.input && msg.message == pw::WM_MOUSEMOVE && parentMenu_) {
    if (pw::TControl* addressee = pw::FindControl(msg.hwnd)) {
      const TPoint screen =
          addressee->ClientToScreen({pw::GET_X_LPARAM(msg.lParam), pw::GET_Y_LPARAM(msg.lParam)});
      for (TPopupMenuForm* menu = parentMenu_; menu; menu = menu->parentMenu_)
        if (menu->BoundsRect().Contains(screen)) {
          menu->SetHot(menu->ItemAt(menu->list_->ScreenToClient(screen).Y));
          return true;
        }
    }
  }
  return TfmDropDown::ExamineMessage(msg);
}

pw::TMenuItem* TPopupMenuForm::Track(pw::TCustomForm* parentForm, TPoint screen) {
  chosen_ = nullptr;
  hot_ = -1;
  if (items_.empty() || !parentForm) return nullptr;
  parentForm_ = parentForm;
  const TRect work = pw::WorkArea();
  // Kept on the screen: shifted left when it would leave its right edge.
  const int x = std::max(work.Left, std::min(screen.X, work.Right - Width()));
  DropDownAt(parentForm, x, screen.Y, -1, -1);
  return chosen_;
}

void UsePopupMenuForms() {
  pw::TPopupMenu::Presenter() = [](pw::TPopupMenu& menu, TPoint screen) {
    pw::TCustomForm* parent = nullptr;
    for (pw::TComponent* c = menu.Owner(); c && !parent; c = c->Owner()) parent = dynamic_cast<pw::TCustomForm*>(c);
    if (!parent) parent = pw::Application().ActiveForm();
    if (!parent) return;
    pw::TMenuItem* chosen = nullptr;
    {
      TPopupMenuForm form(nullptr, menu);
      chosen = form.Track(parent, screen);
    }
    if (chosen) chosen->Click();
  };
}

}  // namespace qex
