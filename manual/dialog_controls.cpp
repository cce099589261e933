// The drop-down list, check group and progress bar of the manual's dialogs, and the makers of
// their labels and buttons.
#include "manual/dialog_controls.h"

#include <algorithm>

#include "controls/buttons.h"
#include "platform/ui/messages.h"

namespace wuz {

// ---- TDropDownList ----

TDropDownList::TDropDownList(pw::TComponent* owner) : pw::TCustomControl(owner) {
  SetBounds(0, 0, 145, 21);
  SetTabStop(true);
  SetColor(pw::clWindow);
}

void TDropDownList::AddItem(const std::string& text) { items_.push_back(text); }

void TDropDownList::Clear() {
  items_.clear();
  item_index_ = -1;
  Invalidate();
}

void TDropDownList::SetItemIndex(int index) {
  item_index_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
  Invalidate();
}

std::string TDropDownList::Text() const {
  return item_index_ >= 0 ? items_[static_cast<std::size_t>(item_index_)] : std::string();
}

void TDropDownList::Select(int index) {
  SetItemIndex(index);
  if (OnSelect) OnSelect(this);
}

void TDropDownList::Paint() { PaintTextBox(Canvas(), ClientRect(), Color(), Font(), Text()); }

void TDropDownList::KeyDown(std::uint16_t& key, pw::TShiftState shift) {
  const int count = static_cast<int>(items_.size());
  if (count > 0 && (key == pw::VK_UP || key == pw::VK_DOWN)) {
    const int step = key == pw::VK_UP ? -1 : 1;
    const int next = std::clamp(item_index_ < 0 ? 0 : item_index_ + step, 0, count - 1);
    key = 0;
    if (next != item_index_) Select(next);
    return;
  }
  pw::TCustomControl::KeyDown(key, shift);
}

// ---- TCheckGroup ----

TCheckGroup::TCheckGroup(pw::TComponent* owner) : pw::TPanel(owner) {
  SetBevelOuter(pw::TPanelBevel::bvLowered);
}

void TCheckGroup::SetItems(const std::vector<std::string>& items) {
  for (pw::TCheckBox* box : boxes_) delete box;
  boxes_.clear();
  constexpr int kRow = 18;
  int top = 18;  // below the group's caption
  for (const std::string& text : items) {
    auto* box = new pw::TCheckBox(this);
    box->SetParent(this);
    box->SetCaption(text);
    box->SetBounds(8, top, std::max(0, Width() - 16), kRow);
    boxes_.push_back(box);
    top += kRow;
  }
}

std::string TCheckGroup::Item(int index) const { return boxes_.at(static_cast<std::size_t>(index))->Caption(); }

bool TCheckGroup::Checked(int index) const { return boxes_.at(static_cast<std::size_t>(index))->Checked(); }

void TCheckGroup::SetChecked(int index, bool value) { boxes_.at(static_cast<std::size_t>(index))->SetChecked(value); }

void TCheckGroup::Paint() {
  pw::DeviceContext* dc = Canvas().Handle();
  if (!dc) return;
  const pw::TRect client = ClientRect();
  dc->FillRect(client, {pw::TBrushStyle::bsSolid, Color()});
  Canvas().Font().Assign(Font());
  const pw::TSize extent = Canvas().TextExtent(Caption());
  pw::DrawEdge(*dc, pw::Rect(0, extent.cy / 2, client.Right, client.Bottom), pw::BDR_SUNKENOUTER | pw::BDR_RAISEDINNER);
  if (Caption().empty()) return;
  dc->FillRect(pw::Rect(6, 0, 10 + extent.cx, extent.cy), {pw::TBrushStyle::bsSolid, Color()});
  Canvas().Brush().SetStyle(pw::TBrushStyle::bsClear);
  Canvas().TextOut(8, 0, Caption());
}

// ---- TProgressBar ----

TProgressBar::TProgressBar(pw::TComponent* owner) : pw::TCustomControl(owner) { SetBounds(0, 0, 150, 16); }

void TProgressBar::SetPosition(int value) {
  value = std::clamp(value, 0, 100);
  if (value == position_) return;
  position_ = value;
  Invalidate();
}

void TProgressBar::Paint() {
  pw::DeviceContext* dc = Canvas().Handle();
  if (!dc) return;
  const pw::TRect client = ClientRect();
  pw::DrawEdge(*dc, client, pw::EDGE_SUNKEN);
  const pw::TRect inner = pw::Rect(2, 2, client.Right - 2, client.Bottom - 2);
  dc->FillRect(inner, {pw::TBrushStyle::bsSolid, pw::clBtnFace});
  const int filled = inner.Left + (inner.Right - inner.Left) * position_ / 100;
  if (filled > inner.Left)
    dc->FillRect(pw::Rect(inner.Left, inner.Top, filled, inner.Bottom), {pw::TBrushStyle::bsSolid, pw::clHighlight});
}

pw::TPanel* DialogLabel(pw::TForm& form, pw::TWinControl* parent, const char* caption, int left, int top, int width) {
  auto* label = new pw::TPanel(&form);
  label->SetParent(parent);
  label->SetBevelOuter(pw::TPanelBevel::bvNone);
  label->SetCaption(caption);
  label->SetBounds(left, top, width, 18);
  return label;
}

qex::TqexButton* DialogButton(pw::TForm& form, pw::TWinControl* parent, const char* name, const char* caption,
                              int result, int left, int top) {
  auto* button = new qex::TqexButton(&form);
  button->SetName(name);
  button->SetParent(parent);
  button->SetCaption(caption);
  button->SetModalResult(result);
  button->SetBounds(left, top, 90, 25);
  return button;
}

void PaintTextBox(pw::TCanvas& canvas, const pw::TRect& client, pw::TColor color, const pw::TFont& font,
                  const std::string& text) {
  pw::DeviceContext* dc = canvas.Handle();
  if (!dc) return;
  pw::DrawEdge(*dc, client, pw::EDGE_SUNKEN);
  dc->FillRect(pw::Rect(2, 2, client.Right - 2, client.Bottom - 2), {pw::TBrushStyle::bsSolid, color});
  canvas.Font().Assign(font);
  canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  const pw::TSize extent = canvas.TextExtent(text);
  canvas.TextOut(4, (client.Height() - extent.cy) / 2, text);
}

}  // namespace wuz
