// The drop-down list, check group and progress bar of the manual's dialogs, and the makers of
// their labels and buttons.
#include "manual/dialog_controls.h"

#include <algorithm>

#include "controls/buttons.h"
#include "controls/drop_down_form.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/messages.h"

namespace wuz {

// ---- TDropDownList ----

namespace {

// Width in pixels of the arrow button that TDropDownList::Paint draws 2 pixels inside the right
// edge.
constexpr int kArrowWidth = 16;
constexpr int kListRow = 18;
// Longer lists keep this height and scroll with the mark.
constexpr int kMostRowsShown = 12;

class TDropDownListForm;

// The rows of the open list: the pointer marks the row under it, a click chooses it.
class TDropDownRows : public pw::TCustomControl {
 public:
  explicit TDropDownRows(TDropDownListForm& form);

 protected:
  void Paint() override;
  void MouseMove(pw::TShiftState shift, int x, int y) override;
  void MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;

 private:
  TDropDownListForm& form_;
};

// The list that drops under a TDropDownList: its items, the marked one lit; Up and Down move
// the mark, Enter or a click chooses, Esc or a click outside leaves the choice as it was.
class TDropDownListForm : public qex::TfmDropDown {
 public:
  TDropDownListForm(const std::vector<std::string>& items, int marked)
      : qex::TfmDropDown(nullptr), items_(items), marked_(marked) {
    SetKeyPreview(true);
    SetCaption("DropDownList");
    rows_ = new TDropDownRows(*this);
    rows_->SetParent(this);
  }
  // Opens under the list's box, as wide as it; the chosen index, or -1 when nothing was chosen.
  int Run(TDropDownList& box) {
    // An empty list still gets one row of height; 30 items get 12 rows, 216 pixels plus the
    // insets.
    const int shown = std::clamp(static_cast<int>(items_.size()), 1, kMostRowsShown);
    const int height = shown * kListRow + 2 * kContentInset;
    SetBounds(0, 0, box.Width(), height);
    rows_->SetBounds(kContentInset, kContentInset, box.Width() - 2 * kContentInset, shown * kListRow);
    // Puts the marked item on the lowest visible row where the list is long enough. With 30 items,
    // 12 shown and item 20 marked, top_ is 9 and rows 9 to 20 show; for item 5, or no mark (-1),
    // the result is clamped to 0.
    top_ = std::clamp(marked_ - shown + 1, 0, std::max(0, static_cast<int>(items_.size()) - shown));
    const pw::TPoint at = box.ClientToScreen(pw::TPoint{0, box.Height()});
    // chosen_ is read right after this call, so it must not return before the list has closed.
    DropDownAt(pw::GetParentForm(&box), at.X, at.Y, -1, -1);
    return chosen_;
  }
  const std::vector<std::string>& Items() const { return items_; }
  int Marked() const { return marked_; }
  int FirstRow() const { return top_; }
  int RowAt(int y) const {
    // With top_ 9, y = 40 gives 9 + 40 / 18 = 11. A negative y needs its own test below, because
    // the division rounds towards zero and -5 would count as the first row.
    const int row = top_ + y / kListRow;
    return y >= 0 && row < static_cast<int>(items_.size()) ? row : -1;
  }
  // Takes any index: one out of range, such as the -1 of RowAt or a step past the last item,
  // leaves the mark where it is. Otherwise the list scrolls just far enough to show the new mark.
  void Mark(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size()) || index == marked_) return;
    marked_ = index;
    // Run made the rows control a whole number of rows high, so this gives back the number it
    // showed.
    const int shown = rows_->Height() / kListRow;
    if (marked_ < top_) top_ = marked_;
    // With 12 rows shown from 9, marking item 21 moves top_ to 10.
    if (marked_ >= top_ + shown) top_ = marked_ - shown + 1;
    rows_->Invalidate();
  }
  // A negative index leaves the list open. The choice is stored before the close is requested, so
  // that Run finds it.
  void Choose(int index) {
    if (index < 0) return;
    chosen_ = index;
    PostDropDownClose();
  }

 protected:
  void KeyDown(std::uint16_t& key, pw::TShiftState shift) override {
    switch (key) {
      // With nothing marked (-1), Up and Down both mark the first item. Setting key to 0 reports
      // the key as handled.
      case pw::VK_UP: Mark(std::max(0, marked_ - 1)); key = 0; break;
      case pw::VK_DOWN: Mark(marked_ + 1); key = 0; break;
      // Enter without a mark chooses nothing and the list stays open, but the key is still used
      // up.
      case pw::VK_RETURN: Choose(marked_); key = 0; break;
      default: qex::TfmDropDown::KeyDown(key, shift); break;
    }
  }

 private:
  // A copy of the box's items, so changes to the box while the list is open do not reach it.
  std::vector<std::string> items_;
  int marked_;
  int top_ = 0;
  // Stays -1 unless Choose is given a valid row, which is how Run reports a list closed without a
  // choice.
  int chosen_ = -1;
  TDropDownRows* rows_ = nullptr;
};

TDropDownRows::TDropDownRows(TDropDownListForm& form) : pw::TCustomControl(&form), form_(form) {}

void TDropDownRows::Paint() {
  pw::TCanvas& c = Canvas();
  c.Brush().SetColor(pw::clWindow);
  c.FillRect(ClientRect());
  const int count = static_cast<int>(form_.Items().size());
  // Stops at the last item or at the bottom of the control, whichever comes first.
  for (int row = 0; form_.FirstRow() + row < count && row * kListRow < Height(); ++row) {
    const int index = form_.FirstRow() + row;
    const pw::TRect r = pw::Rect(0, row * kListRow, Width(), (row + 1) * kListRow);
    const bool marked = index == form_.Marked();
    c.Brush().SetColor(marked ? pw::clHighlight : pw::clWindow);
    c.FillRect(r);
    c.Font().SetColor(marked ? pw::clHighlightText : pw::clWindowText);
    // The text is drawn with a clear brush so that it does not paint over the row's colour; the
    // brush goes back to solid for the next row's fill.
    c.Brush().SetStyle(pw::TBrushStyle::bsClear);
    const std::string& text = form_.Items()[static_cast<std::size_t>(index)];
    c.TextOut(4, r.Top + (kListRow - c.TextHeight(text)) / 2, text);
    c.Brush().SetStyle(pw::TBrushStyle::bsSolid);
  }
}

void TDropDownRows::MouseMove(pw::TShiftState shift, int x, int y) {
  pw::TCustomControl::MouseMove(shift, x, y);
  // Moves the same mark as the arrow keys. Below the last item RowAt gives -1, and the mark stays.
  form_.Mark(form_.RowAt(y));
}

void TDropDownRows::MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  pw::TCustomControl::MouseUp(button, shift, x, y);
  // RowAt looks at y alone, so the rectangle is tested first; releasing the button beside the rows
  // chooses nothing.
  if (ClientRect().Contains(x, y)) form_.Choose(form_.RowAt(y));
}

}  // namespace

TDropDownList::TDropDownList(pw::TComponent* owner) : pw::TCustomControl(owner) {
  SetBounds(0, 0, 145, 21);
  SetTabStop(true);
  SetColor(pw::clWindow);
}

void TDropDownList::DropDown() {
  if (items_.empty()) return;
  if (CanFocus()) SetFocus();
  TDropDownListForm list(items_, item_index_);
  const int chosen = list.Run(*this);
  // Choosing the item already selected does not call OnSelect.
  if (chosen >= 0 && chosen != item_index_) Select(chosen);
}

void TDropDownList::MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  pw::TCustomControl::MouseDown(button, shift, x, y);
  if (CanFocus()) SetFocus();
  if (button == pw::TMouseButton::mbLeft) DropDown();
}

// Appending leaves existing indexes valid, so the selection stays as it is.
void TDropDownList::AddItem(const std::string& text) { items_.push_back(text); }

void TDropDownList::Clear() {
  items_.clear();
  // The index must go together with the items, because Text uses any index from 0 up without a
  // further check.
  item_index_ = -1;
  Invalidate();
}

void TDropDownList::SetItemIndex(int index) {
  // Keeps item_index_ either -1 or a valid index: with 3 items, 3 and -7 both become -1.
  item_index_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
  Invalidate();
}

std::string TDropDownList::Text() const {
  return item_index_ >= 0 ? items_[static_cast<std::size_t>(item_index_)] : std::string();
}

// OnSelect runs after the index is set, so a handler reads the new Text. It is called even when
// the index has not changed; DropDown and KeyDown test for that themselves.
void TDropDownList::Select(int index) {
  SetItemIndex(index);
  if (OnSelect) OnSelect(this);
}

void TDropDownList::Paint() {
  // Painted first, so that the arrow button covers the end of a text too long for the box.
  PaintTextBox(Canvas(), ClientRect(), Color(), Font(), Text());
  // The arrow button at the right end says the box opens.
  pw::DeviceContext* dc = Canvas().Handle();
  if (!dc) return;
  const pw::TRect client = ClientRect();
  const pw::TRect button = pw::Rect(client.Right - 2 - kArrowWidth, 2, client.Right - 2, client.Bottom - 2);
  dc->FillRect(button, {pw::TBrushStyle::bsSolid, pw::clBtnFace});
  pw::DrawEdge(*dc, button, pw::EDGE_RAISED);
  pw::TCanvas& c = Canvas();
  c.Pen().SetColor(Enabled() ? pw::clBtnText : pw::clGrayText);
  const int x = button.Left + button.Width() / 2, y = button.Top + button.Height() / 2 - 1;
  // Four lines, each starting one pixel further right and ending one pixel earlier, make a
  // triangle pointing down: from x - 3 to x + 4, then x - 2 to x + 3, and so on.
  for (int i = 0; i < 4; ++i) {
    c.MoveTo(x - 3 + i, y + i);
    c.LineTo(x + 4 - i, y + i);
  }
  if (Focused()) c.DrawFocusRect(pw::Rect(3, 3, button.Left - 1, client.Bottom - 3));
}

void TDropDownList::CMEnter(pw::TMessage& m) {
  // Paint draws the focus mark from Focused(), so a change of focus needs a repaint.
  Invalidate();
  pw::TCustomControl::CMEnter(m);
}

void TDropDownList::CMExit(pw::TMessage& m) {
  Invalidate();
  pw::TCustomControl::CMExit(m);
}

void TDropDownList::KeyDown(std::uint16_t& key, pw::TShiftState shift) {
  // Alt+Down and F4 open the list, as a combo box's do.
  if (key == pw::VK_F4 || (key == pw::VK_DOWN && shift.Contains(pw::TShiftStateItem::ssAlt))) {
    key = 0;
    DropDown();
    return;
  }
  const int count = static_cast<int>(items_.size());
  if (count > 0 && (key == pw::VK_UP || key == pw::VK_DOWN)) {
    const int step = key == pw::VK_UP ? -1 : 1;
    // Without a selection either key takes the first item. At the ends the clamp holds the index:
    // with 5 items, Down on item 4 gives 4 again, so OnSelect is not called although the key is
    // used up.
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
  // boxes_ holds plain pointers, so the old boxes are deleted and the vector emptied before new
  // ones are added.
  for (pw::TCheckBox* box : boxes_) delete box;
  boxes_.clear();
  constexpr int kRow = 18;
  int top = 18;  // below the group's caption
  for (const std::string& text : items) {
    auto* box = new pw::TCheckBox(this);
    box->SetParent(this);
    box->SetCaption(text);
    // Boxes stand at 18, 36, 54 and so on. Their width comes from the group's width at this
    // moment, so size the group before calling SetItems; max keeps it from going negative in a
    // group narrower than 16.
    box->SetBounds(8, top, std::max(0, Width() - 16), kRow);
    boxes_.push_back(box);
    top += kRow;
  }
}

// at() throws std::out_of_range for a bad index, a negative one included, since the cast makes it
// very large. Checked and SetChecked behave alike.
std::string TCheckGroup::Item(int index) const { return boxes_.at(static_cast<std::size_t>(index))->Caption(); }

bool TCheckGroup::Checked(int index) const { return boxes_.at(static_cast<std::size_t>(index))->Checked(); }

void TCheckGroup::SetChecked(int index, bool value) { boxes_.at(static_cast<std::size_t>(index))->SetChecked(value); }

void TCheckGroup::Paint() {
  pw::DeviceContext* dc = Canvas().Handle();
  if (!dc) return;
  const pw::TRect client = ClientRect();
  dc->FillRect(client, {pw::TBrushStyle::bsSolid, Color()});
  // The font must be set before the caption is measured, as the frame and the gap both depend on
  // its size.
  Canvas().Font().Assign(Font());
  const pw::TSize extent = Canvas().TextExtent(Caption());
  // The frame's top line runs through the middle of the caption: a text 14 high puts it at 7.
  pw::DrawEdge(*dc, pw::Rect(0, extent.cy / 2, client.Right, client.Bottom), pw::BDR_SUNKENOUTER | pw::BDR_RAISEDINNER);
  if (Caption().empty()) return;
  // Clears the frame line behind the caption, with 2 pixels to spare on each side of the text that
  // starts at 8.
  dc->FillRect(pw::Rect(6, 0, 10 + extent.cx, extent.cy), {pw::TBrushStyle::bsSolid, Color()});
  Canvas().Brush().SetStyle(pw::TBrushStyle::bsClear);
  Canvas().TextOut(8, 0, Caption());
}

// ---- TProgressBar ----

TProgressBar::TProgressBar(pw::TComponent* owner) : pw::TCustomControl(owner) { SetBounds(0, 0, 150, 16); }

void TProgressBar::SetPosition(int value) {
  value = std::clamp(value, 0, 100);
  // An unchanged value causes no repaint, so callers may report progress as often as they like.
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
  // Multiplies before dividing, since position_ / 100 alone would be 0 below 100. A bar 150 wide
  // has an inside of 146, so 50 percent fills from 2 to 75.
  const int filled = inner.Left + (inner.Right - inner.Left) * position_ / 100;
  if (filled > inner.Left)
    dc->FillRect(pw::Rect(inner.Left, inner.Top, filled, inner.Bottom), {pw::TBrushStyle::bsSolid, pw::clHighlight});
}

pw::TPanel* DialogLabel(pw::TForm& form, pw::TWinControl* parent, const char* caption, int left, int top, int width,
                        bool centred) {
  // The form is the owner in both cases, while parent is the control the label stands on.
  pw::TPanel* label = centred ? new pw::TPanel(&form) : new pw::TDialogCaption(&form);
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
  // Fills inside the 2-pixel edge, then writes the text with a clear brush, which stays set on the
  // canvas afterwards.
  dc->FillRect(pw::Rect(2, 2, client.Right - 2, client.Bottom - 2), {pw::TBrushStyle::bsSolid, color});
  canvas.Font().Assign(font);
  canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  const pw::TSize extent = canvas.TextExtent(text);
  // Centres the line vertically: a text 13 high in a box of 21 starts at 4.
  canvas.TextOut(4, (client.Height() - extent.cy) / 2, text);
}

}  // namespace wuz
