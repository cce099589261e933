// The in-place editor and its pick list. The list is a child of the grid (so that it can
// reach below the cell) owned by the editor; it paints the items and takes clicks, while the
// editor keeps the keyboard.
#include "platform/packs/inplace_edit.h"

#include <algorithm>

#include "platform/gfx/draw_text.h"
#include "platform/ui/form.h"

namespace pw {
namespace {

// Edits one grid cell at a time, as plain text, with an ellipsis button or with a drop-down list.
// Bind loads the cell's text, style and items, Move lays the editor over the cell, and a later
// Change hands the text back through CommitText. The popup keeps no list state of its own: it
// paints from the editor's PickList and ListIndex, and a click goes back through SetListIndex and
// CloseUp. Typing and accepting an item first ask the grid's CanEditModify, while navigation keys
// are forwarded to the grid.
constexpr int kButtonWidth = 16;

}  // namespace

class TPickListPopup : public TCustomControl {
 public:
  explicit TPickListPopup(TInplaceEdit* editor) : TCustomControl(editor), editor_(editor) {
    SetVisible(false);
    SetColor(clWindow);
  }

  // Painting, hit testing and DropDown's sizing all use this height, so they must keep sharing it
  // or clicks would land on the wrong item.
  int ItemHeight() {
    TCanvas& c = editor_->Grid()->MeasureCanvas();
    c.Font().Assign(editor_->Font());
    return c.TextHeight("Wg") + 2;
  }

 protected:
  void Paint() override {
    TCanvas& c = Canvas();
    c.Font().Assign(editor_->Font());
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.Brush().SetColor(clWindowFrame);
    c.FrameRect(ClientRect());
    const int h = ItemHeight();
    const auto& items = editor_->PickList();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      // The 1 leaves room for the frame: with h = 15, item 0 covers y 1 to 15 and item 1 covers y
      // 16 to 30.
      TRect r = Rect(1, 1 + i * h, ClientWidth() - 1, 1 + (i + 1) * h);
      const bool chosen = i == editor_->ListIndex();
      c.Brush().SetColor(chosen ? clHighlight : clWindow);
      c.Font().SetColor(chosen ? clHighlightText : clWindowText);
      c.FillRect(r);
      r.Left += 2;
      DrawText(c, items[static_cast<std::size_t>(i)], r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
  }

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != TMouseButton::mbLeft) return;
    // Inverts the row layout of Paint: with a height of 15, y = 16 gives 15 / 15 = 1, the second
    // item. The max guards against dividing by zero.
    const int index = (y - 1) / std::max(1, ItemHeight());
    if (index >= 0 && index < static_cast<int>(editor_->PickList().size())) {
      editor_->SetListIndex(index);
      editor_->CloseUp(true);
    }
  }

 private:
  TInplaceEdit* editor_;
};

TInplaceEdit::TInplaceEdit(TCustomGrid* grid) : TCustomEdit(grid), grid_(grid) {
  SetVisible(false);
  SetAutoSize(false);
  SetBorderStyle(TBorderStyle::bsNone);
  SetParentCtl3D(false);
  SetCtl3D(false);
  SetTabStop(false);
}

TInplaceEdit::~TInplaceEdit() = default;

void TInplaceEdit::Bind(int col, int row) {
  if (col == col_ && row == row_ && Visible()) return;
  // Must run before col_ and row_ change, because CommitText writes to the cell they name.
  if (Visible() && col_ >= 0) CommitText();
  // While this is set, Change does not write the text being loaded back to the grid.
  loading_ = true;
  style_ = grid_->GetEditStyle(col, row);
  pickList_ = grid_->GetPickList(col, row);
  SetText(grid_->GetEditText(col, row));
  loading_ = false;
  col_ = col;
  row_ = row;
  SelectAll();
}

void TInplaceEdit::Move(const TRect& rect) {
  if (rect.IsEmpty()) {
    Hide();
    return;
  }
  SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
  // Read before the editor is shown, so that the answer reflects where the focus was beforehand.
  const bool gridFocused = grid_->Focused();
  if (!Visible()) SetVisible(true);
  if (gridFocused && CanFocus()) SetFocus();
}

void TInplaceEdit::Hide() {
  CloseUp(false);
  if (Visible()) SetVisible(false);
  // Comes last; with no cell bound, a later CommitText does nothing.
  col_ = row_ = -1;
}

void TInplaceEdit::CommitText() {
  if (col_ >= 0 && row_ >= 0) grid_->SetEditText(col_, row_, Text());
}

void TInplaceEdit::Change() {
  TCustomEdit::Change();
  if (!loading_) CommitText();
}

bool TInplaceEdit::ListVisible() const { return list_ && list_->Visible(); }

void TInplaceEdit::SetListIndex(int index) {
  const int n = static_cast<int>(pickList_.size());
  if (n == 0) return;
  // Clamping stops the arrow keys at both ends. From -1 (nothing chosen), Down gives 0, and Up
  // gives -2, which is also clamped to 0.
  listIndex_ = std::clamp(index, 0, n - 1);
  if (list_) list_->Invalidate();
}

void TInplaceEdit::DropDown() {
  if (style_ != TEditStyle::esPickList || ListVisible() || pickList_.empty()) return;
  if (!list_) {
    list_ = new TPickListPopup(this);
    list_->SetParent(grid_);
  }
  // A text that matches no item exactly leaves the index at -1, so no row is highlighted and
  // accepting changes nothing.
  const auto it = std::find(pickList_.begin(), pickList_.end(), Text());
  listIndex_ = it == pickList_.end() ? -1 : static_cast<int>(it - pickList_.begin());
  const int rows = std::min(DropDownRows, static_cast<int>(pickList_.size()));
  // The extra 2 pixels are the frame's top and bottom lines: 3 items of 15 pixels need 47.
  const int height = rows * list_->ItemHeight() + 2;
  int top = Top() + Height();
  // The list flips above the cell only when it would overrun the grid's bottom and fits above;
  // otherwise it stays below.
  if (top + height > grid_->ClientHeight() && Top() - height >= 0) top = Top() - height;
  list_->SetBounds(Left(), top, Width(), height);
  list_->SetVisible(true);
  list_->BringToFront();
}

void TInplaceEdit::CloseUp(bool accept) {
  if (!ListVisible()) return;
  list_->SetVisible(false);
  // The grid is asked for permission only when the text would really change; if it refuses, the
  // list is already closed and the old text stays.
  if (accept && listIndex_ >= 0 && listIndex_ < static_cast<int>(pickList_.size()) &&
      Text() != pickList_[static_cast<std::size_t>(listIndex_)]) {
    if (!grid_->CanEditModify()) return;
    SetText(pickList_[static_cast<std::size_t>(listIndex_)]);
    SelectAll();
  }
}

// An editor 80 pixels wide has its button from 64 to 80; one narrower than 16 is all button.
TRect TInplaceEdit::ButtonRect() const {
  if (style_ == TEditStyle::esSimple) return {};
  return Rect(std::max(0, Width() - kButtonWidth), 0, Width(), Height());
}

void TInplaceEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomEdit::KeyDown(key, shift);
  if (key == 0) return;
  const bool alt = shift.Contains(TShiftStateItem::ssAlt);
  // Cleared on each key that gets this far, so a flag left from an earlier key cannot swallow a
  // later character.
  swallowChar_ = false;
  if (ListVisible()) {
    switch (key) {
      case VK_UP: SetListIndex(listIndex_ - 1); key = 0; return;
      case VK_DOWN:
        if (alt)
          CloseUp(true);
        else
          SetListIndex(listIndex_ + 1);
        key = 0;
        return;
      case VK_RETURN:
      case VK_ESCAPE:
        // The key only closes the list; its character must not end the editing too.
        CloseUp(key == VK_RETURN);
        swallowChar_ = true;
        key = 0;
        return;
      default: break;
    }
  }
  if (alt && key == VK_DOWN && style_ == TEditStyle::esPickList) {
    DropDown();
    key = 0;
    return;
  }
  if (key == VK_RETURN && shift.Contains(TShiftStateItem::ssCtrl) && style_ == TEditStyle::esEllipsis) {
    grid_->EditButtonClick();
    key = 0;
    return;
  }
  switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_TAB:
    case VK_ESCAPE:
    case VK_INSERT:
    case VK_F2: {
      TCustomGrid* grid = grid_;
      grid->EditorKeyDown(key, shift);
      key = 0;
      return;
    }
    // These keys change the text without a printable character, so permission is asked here rather
    // than in KeyPress.
    case VK_DELETE:
    case VK_BACK:
      if (ReadOnly() || !grid_->CanEditModify()) key = 0;
      return;
    default: return;
  }
}

void TInplaceEdit::KeyPress(char& key) {
  TCustomEdit::KeyPress(key);
  if (key == 0) return;
  if (swallowChar_ && (key == '\r' || key == 27)) {
    swallowChar_ = false;
    key = 0;
    return;
  }
  if (key == '\r' || key == 27) {
    grid_->EditorKeyPress(key);
    key = 0;
    return;
  }
  // Where char is signed, codes above 0x7F would be negative and slip past the check below without
  // this cast.
  const auto ch = static_cast<unsigned char>(key);
  if ((ch >= 0x20 && ch != 0x7F) && !grid_->CanEditModify()) key = 0;
}

void TInplaceEdit::PaintWindow(DeviceContext& dc) {
  // Whatever the base painting does to the clipping or origin is undone before the button is drawn
  // in the editor's own coordinates.
  const int saved = dc.SaveDC();
  TCustomEdit::PaintWindow(dc);
  dc.RestoreDC(saved);
  const TRect button = ButtonRect();
  if (button.IsEmpty()) return;
  dc.FillRect(button, {TBrushStyle::bsSolid, clBtnFace});
  const TRect inner = DrawEdge(dc, button, EDGE_RAISED);
  const int cx = inner.Left + inner.Width() / 2, cy = inner.Top + inner.Height() / 2;
  const BrushData ink{TBrushStyle::bsSolid, clBtnText};
  if (style_ == TEditStyle::esEllipsis) {
    // Three dots of 2 x 2 pixels, one pixel apart: with cx = 8 they start at 4, 7 and 10.
    for (int i = -1; i <= 1; ++i) dc.FillRect(Rect(cx + i * 3 - 1, cy, cx + i * 3 + 1, cy + 2), ink);
  } else {
    // Four one-pixel rows, 7, 5, 3 and 1 pixels wide, form the downward arrow.
    for (int i = 0; i < 4; ++i) dc.FillRect(Rect(cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i), ink);
  }
}

void TInplaceEdit::WMLButtonDown(TMessage& m) {
  const TPoint p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
  if (ButtonRect().Contains(p)) {
    if (style_ == TEditStyle::esEllipsis)
      grid_->EditButtonClick();
    else if (ListVisible())
      CloseUp(false);
    else
      DropDown();
    return;
  }
  TCustomEdit::WMLButtonDown(m);
}

}  // namespace pw
