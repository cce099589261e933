#include "controls/popup_menu_form.h"

#include <algorithm>

#include "platform/gfx/canvas.h"
#include "platform/ui/application.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/nonclient.h"

namespace qex {

using pw::TPoint;
using pw::TRect;

namespace {

constexpr int kTextLeft = 22;   // room for the tick
constexpr int kTextRight = 16;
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
      const int text_top = r.Top + (r.Height() - c.TextHeight(item.Caption)) / 2;
      c.TextOut(r.Left + kTextLeft, text_top, item.Caption);
      c.Brush().SetStyle(pw::TBrushStyle::bsSolid);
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
    form_.SetHot(form_.ItemAt(y));
  }
  void MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override {
    pw::TCustomControl::MouseUp(button, shift, x, y);
    if (ClientRect().Contains(x, y)) form_.Choose(form_.ItemAt(y));
  }

 private:
  TPopupMenuForm& form_;
};

TPopupMenuForm::TPopupMenuForm(pw::TComponent* owner, pw::TPopupMenu& menu) : TfmDropDown(owner) {
  SetKeyPreview(true);
  // The window carries the menu's name, for the window system's tools.
  SetCaption(menu.Name().empty() ? std::string("Menu") : menu.Name());
  list_ = new TPopupMenuList(*this);
  list_->SetParent(this);
  list_->Font().Assign(Font());
  pw::TCanvas& c = list_->Canvas();
  c.Font().Assign(Font());
  int width = kMinimumWidth;
  int top = 0;
  for (int i = 0; i < menu.ItemCount(); ++i) {
    pw::TMenuItem* item = menu.Items(i);
    if (!item->Visible) continue;
    // A separator at either end or after another separator shows nothing.
    if (IsSeparator(*item) && (items_.empty() || IsSeparator(*items_.back()))) continue;
    items_.push_back(item);
    tops_.push_back(top);
    top += IsSeparator(*item) ? kSeparatorHeight : kItemHeight;
    if (!IsSeparator(*item)) width = std::max(width, kTextLeft + c.TextWidth(item->Caption) + kTextRight);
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
  chosen_ = item;
  PostDropDownClose();
}

void TPopupMenuForm::KeyDown(std::uint16_t& key, pw::TShiftState shift) {
  switch (key) {
    case pw::VK_UP: MoveHot(-1); key = 0; break;
    case pw::VK_DOWN: MoveHot(1); key = 0; break;
    case pw::VK_RETURN: Choose(hot_); key = 0; break;
    default: TfmDropDown::KeyDown(key, shift); break;
  }
}

pw::TMenuItem* TPopupMenuForm::Track(pw::TCustomForm* parentForm, TPoint screen) {
  chosen_ = nullptr;
  hot_ = -1;
  if (items_.empty() || !parentForm) return nullptr;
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
