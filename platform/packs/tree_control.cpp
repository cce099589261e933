// The tree view: item storage, expand and collapse with the form's consent, sorting by the
// form's compare, the update bracket, scrolling by rows, and painting one row per visible item
// (indent, expand button, image, text, column cells; the selected item highlighted).
#include "platform/packs/tree_control.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/ui/image_list.h"
#include "platform/ui/scroll_bar.h"

namespace pw {

namespace {

// Shows a tree of items as rows and lets the user select, check, open and drag them. Each item
// owns its children through unique_ptr and the control owns the top level, so removing an item
// destroys its whole subtree. AllItems flattens the tree, VisibleItems keeps what lies under
// expanded parents, and painting, hit testing and scrolling all count rows in that list from
// top_row_. Changes to items end in the control's Changed, which repaints at once or, inside
// BeginUpdate and EndUpdate, once at the end.
constexpr int kCheckBoxSize = 13;  // the check box's side in pixels
// How far the pointer moves with the button down before a press becomes a drag.
constexpr int kTreeDragThreshold = 5;
// The expand button's width, with the gap after it.
constexpr int kExpandButtonWidth = 12;
constexpr int kWheelRows = 3;  // rows a notch of the wheel scrolls

}  // namespace

// ---- TTreeNode ----

TTreeNode::~TTreeNode() = default;

void TTreeNode::SetText(const AnsiString& value) {
  text_ = value;
  Changed();
}

AnsiString TTreeNode::ColumnText(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return {};
  return columns_[static_cast<std::size_t>(column)];
}

// Columns are stored sparsely at the end: setting column 3 on an item without any creates 0 to 2
// as empty texts.
void TTreeNode::SetColumnText(int column, const AnsiString& value) {
  if (column < 0) return;
  if (static_cast<std::size_t>(column) >= columns_.size()) columns_.resize(static_cast<std::size_t>(column) + 1);
  columns_[static_cast<std::size_t>(column)] = value;
}

void TTreeNode::SetImageIndex(int value) {
  image_index_ = value;
  Changed();
}

void TTreeNode::SetBold(bool value) {
  bold_ = value;
  Changed();
}

void TTreeNode::SetItalic(bool value) {
  italic_ = value;
  Changed();
}

void TTreeNode::SetForceExpandButton(bool value) {
  force_button_ = value;
  Changed();
}

void TTreeNode::SetCheckBox(bool value) {
  check_box_ = value;
  Changed();
}

void TTreeNode::SetChecked(bool value) {
  checked_ = value;
  Changed();
}

int TTreeNode::Level() const {
  int level = 0;
  for (const TTreeNode* p = parent_; p != nullptr; p = p->parent_) ++level;
  return level;
}

// The answer follows parent_, so MoveTo gets the old list before it changes parent_ and the new
// one after.
std::vector<std::unique_ptr<TTreeNode>>& TTreeNode::Siblings() {
  return parent_ != nullptr ? parent_->children_ : tree_->top_;
}

void TTreeNode::Changed() { tree_->Changed(); }

// The returned pointer survives later additions, because a growing vector moves the unique_ptrs
// and not the items themselves.
TTreeNode* TTreeNode::AddChild(const AnsiString& text) {
  children_.push_back(std::unique_ptr<TTreeNode>(new TTreeNode(tree_, this)));
  children_.back()->text_ = text;
  Changed();
  return children_.back().get();
}

void TTreeNode::MoveTo(TTreeNode* parent) { MoveTo(parent, -1); }

void TTreeNode::MoveTo(TTreeNode* parent, int index) {
  // Refuses to move an item under itself or one of its descendants, which would cut the subtree
  // off in a cycle.
  for (const TTreeNode* p = parent; p != nullptr; p = p->parent_)
    if (p == this) return;
  std::vector<std::unique_ptr<TTreeNode>>& from = Siblings();
  auto it = std::find_if(from.begin(), from.end(), [this](const auto& n) { return n.get() == this; });
  // Ownership is taken out first; erasing the entry while it still held the item would destroy it.
  std::unique_ptr<TTreeNode> self = std::move(*it);
  from.erase(it);
  parent_ = parent;
  std::vector<std::unique_ptr<TTreeNode>>& to = Siblings();
  // The index counts after the removal: in A, B, C, moving A to index 1 gives B, A, C. A negative
  // or too large index appends.
  if (index < 0 || static_cast<std::size_t>(index) >= to.size())
    to.push_back(std::move(self));
  else
    to.insert(to.begin() + index, std::move(self));
  Changed();
}

int TTreeNode::Index() const {
  const std::vector<std::unique_ptr<TTreeNode>>& siblings =
      parent_ != nullptr ? parent_->children_ : tree_->top_;
  for (std::size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == this) return static_cast<int>(i);
  return -1;
}

void TTreeNode::DeleteChildren() {
  // Must precede the clear, because ItemRemoved follows parent links through items that are about
  // to be destroyed.
  for (const auto& child : children_) tree_->ItemRemoved(child.get());
  children_.clear();
  expanded_ = false;  // nothing left to show open
  Changed();
}

void TTreeNode::Expand(bool recursive) {
  // Only an item with a button opens: children, or a forced button for children to come.
  if (!expanded_ && (HasChildren() || force_button_)) {
    bool allow = true;
    // The handler may refuse, or may use the call to add the children that a forced button
    // promised.
    if (tree_->OnItemExpand) tree_->OnItemExpand(tree_, this, allow);
    if (allow) expanded_ = true;
  }
  // The children are visited even if this item stayed closed. Indexing with a fresh size check
  // tolerates handlers that add children during the loop, where iterators could become invalid.
  if (recursive)
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->Expand(true);
  Changed();
}

// Without recursive, the children keep their own expanded state, so reopening this item shows them
// as they were.
void TTreeNode::Collapse(bool recursive) {
  if (expanded_) {
    bool allow = true;
    if (tree_->OnItemCollapse) tree_->OnItemCollapse(tree_, this, allow);
    if (allow) expanded_ = false;
  }
  if (recursive)
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->Collapse(true);
  Changed();
}

// Opens the ancestors from the nearest outward. Each may still be refused by OnItemExpand, and the
// scroll position is not changed.
void TTreeNode::MakeVisible() {
  for (TTreeNode* p = parent_; p != nullptr; p = p->parent_)
    if (!p->expanded_) p->Expand(false);
}

// ---- TTreeControl ----

TTreeControl::TTreeControl(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 160, 240);
  SetColor(clWindow);
}

TTreeControl::~TTreeControl() {
  selected_ = nullptr;
  top_.clear();
}

TTreeNode* TTreeControl::Add(const AnsiString& text) {
  top_.push_back(std::unique_ptr<TTreeNode>(new TTreeNode(this, nullptr)));
  top_.back()->text_ = text;
  Changed();
  return top_.back().get();
}

// Lists each parent before its children without recursion. Pushing in reverse makes the first
// sibling come off the stack first: A with A1 and A2, then B, yields A, A1, A2, B.
std::vector<TTreeNode*> TTreeControl::AllItems() const {
  std::vector<TTreeNode*> items;
  std::vector<TTreeNode*> stack;
  for (auto it = top_.rbegin(); it != top_.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TTreeNode* item = stack.back();
    stack.pop_back();
    items.push_back(item);
    for (auto it = item->children_.rbegin(); it != item->children_.rend(); ++it) stack.push_back(it->get());
  }
  return items;
}

int TTreeControl::ItemCount() const { return static_cast<int>(AllItems().size()); }

// Walks up from the selected item, so the selection is also dropped when it lies deeper inside the
// removed subtree. OnAfterSelectionChange is not raised for this.
void TTreeControl::ItemRemoved(TTreeNode* item) {
  if (selected_ == nullptr) return;
  for (const TTreeNode* p = selected_; p != nullptr; p = p->parent_)
    if (p == item) {
      selected_ = nullptr;
      return;
    }
}

void TTreeControl::Delete(TTreeNode* item) {
  if (item == nullptr || item->tree_ != this) return;
  // Comes before the erase, which destroys the item and everything below it.
  ItemRemoved(item);
  std::vector<std::unique_ptr<TTreeNode>>& siblings = item->Siblings();
  siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                              [item](const auto& n) { return n.get() == item; }));
  Changed();
}

void TTreeControl::Clear() {
  selected_ = nullptr;
  top_.clear();
  top_row_ = 0;
  Changed();
}

// Null clears the selection. The event is raised only for a real change, and an update bracket
// does not delay it.
void TTreeControl::SetSelected(TTreeNode* item) {
  if (item == selected_) return;
  selected_ = item;
  Changed();
  if (OnAfterSelectionChange) OnAfterSelectionChange(this);
}

void TTreeControl::BeginUpdate() { ++update_count_; }

void TTreeControl::EndUpdate() {
  // A surplus EndUpdate is ignored, so the count cannot go negative. With nested brackets only the
  // outermost one repaints, and only if something changed.
  if (update_count_ == 0) return;
  if (--update_count_ == 0 && changed_while_updating_) {
    changed_while_updating_ = false;
    Invalidate();
  }
}

void TTreeControl::Changed() {
  if (update_count_ > 0)
    changed_while_updating_ = true;
  else
    Invalidate();
}

void TTreeControl::SortLevel(std::vector<std::unique_ptr<TTreeNode>>& level) {
  // Items that compare equal keep their order. Only the owning pointers move, so selected_ and
  // item pointers held elsewhere stay valid. The handler's results must form a consistent
  // ordering, as std::stable_sort requires.
  std::stable_sort(level.begin(), level.end(), [this](const auto& a, const auto& b) {
    if (OnCompareItems) return OnCompareItems(this, a.get(), b.get()) < 0;
    return a->text_ < b->text_;
  });
  for (const auto& item : level) SortLevel(item->children_);
}

void TTreeControl::SortAll() {
  SortLevel(top_);
  Changed();
}

void TTreeControl::FullExpand() {
  // The bracket merges the repaint requests of all the items into one.
  BeginUpdate();
  for (std::size_t i = 0; i < top_.size(); ++i) top_[i]->Expand(true);
  EndUpdate();
}

void TTreeControl::FullCollapse() {
  BeginUpdate();
  for (std::size_t i = 0; i < top_.size(); ++i) top_[i]->Collapse(true);
  EndUpdate();
}

void TTreeControl::SetImages(TCustomImageList* value) {
  // The old list's notification is withdrawn before the new one is requested, so only the current
  // list reports its destruction here.
  if (images_ != nullptr) images_->RemoveFreeNotification(this);
  images_ = value;
  if (images_ != nullptr) images_->FreeNotification(this);
  Changed();
}

void TTreeControl::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  // Forgets an image list that is being destroyed; otherwise the next Paint would use a dangling
  // pointer.
  if (operation == TOperation::opRemove && component == images_) images_ = nullptr;
}

// An item is shown only if every ancestor is expanded. The list is rebuilt on each call, so it is
// worth keeping the result within a method.
std::vector<TTreeNode*> TTreeControl::VisibleItems() const {
  std::vector<TTreeNode*> items;
  for (TTreeNode* item : AllItems()) {
    bool shown = true;
    for (const TTreeNode* p = item->parent_; p != nullptr && shown; p = p->parent_) shown = p->expanded_;
    if (shown) items.push_back(item);
  }
  return items;
}

TTreeNode* TTreeControl::ItemAt(int, int y) const {
  // Without this check y = -1 would divide to 0 and hit the first row.
  if (y < 0) return nullptr;
  const std::vector<TTreeNode*> items = VisibleItems();
  // With rows 16 high and top_row_ = 3, y = 40 gives 3 + 2 = 5, the sixth visible item.
  const std::size_t row = static_cast<std::size_t>(top_row_ + y / item_height_);
  return row < items.size() ? items[row] : nullptr;
}

// Repeats the steps by which Paint advances x; change both together or hit testing drifts from the
// picture. Level 1 with an indent of 16 and no box or image gives 2 + 16 + 12 = 30.
int TTreeControl::TextLeft(const TTreeNode* item) const {
  int x = 2 + item->Level() * indent_ + kExpandButtonWidth;
  if (item->check_box_) x += kCheckBoxSize + 3;
  if (images_ != nullptr && item->image_index_ >= 0 && item->image_index_ < images_->Count()) x += images_->Width() + 2;
  return x;
}

TTreeNode* TTreeControl::HitItem(int x, int y) {
  TTreeNode* item = ItemAt(x, y);
  if (item == nullptr) return nullptr;
  const int left = 2 + item->Level() * indent_;
  TCanvas& canvas = Canvas();
  canvas.Font().Assign(Font());
  // The text is measured in the style it is painted in, since bold text is wider.
  TFontStyles style = Font().Style();
  if (item->bold_) style.Include(TFontStyle::fsBold);
  if (item->italic_) style.Include(TFontStyle::fsItalic);
  canvas.Font().SetStyle(style);
  const int right = TextLeft(item) + canvas.TextWidth(item->text_) + 2;
  return x >= left && x < right ? item : nullptr;
}

// Counts whole rows only, but at least one, so that paging still moves in a very low control.
int TTreeControl::RowsShown() const { return std::max(1, ClientHeight() / item_height_); }

void TTreeControl::SetTopRow(int row) {
  // With 20 visible items and room for 8, the last allowed top row is 12. Callers rely on this
  // clamp and pass values beyond either end.
  const int last_top = std::max(0, static_cast<int>(VisibleItems().size()) - RowsShown());
  row = std::clamp(row, 0, last_top);
  if (row == top_row_) return;
  top_row_ = row;
  Changed();
}

void TTreeControl::SetColumns(std::vector<TTreeColumn> columns) {
  columns_ = std::move(columns);
  Changed();
}

void TTreeControl::WndProc(TMessage& message) {
  if (message.Msg == WM_MOUSEWHEEL) {
    // The wheel distance is a signed value in the high word; the cast keeps scrolling down
    // negative.
    const int delta = static_cast<std::int16_t>((message.WParam >> 16) & 0xFFFF);
    // Multiplying first keeps part of a notch: 40 of the 120 in a notch scrolls 40 * 3 / 120 = 1
    // row.
    SetTopRow(top_row_ - delta * kWheelRows / WHEEL_DELTA);
    message.Result = 1;
    return;
  }
  if (message.Msg != WM_VSCROLL) {
    // The focus mark comes and goes with the focus.
    if (message.Msg == CM_ENTER || message.Msg == CM_EXIT) Invalidate();
    TCustomControl::WndProc(message);
    return;
  }
  switch (static_cast<int>(message.WParam & 0xFFFF)) {
    case SB_LINEUP: SetTopRow(top_row_ - 1); break;
    case SB_LINEDOWN: SetTopRow(top_row_ + 1); break;
    case SB_PAGEUP: SetTopRow(top_row_ - RowsShown()); break;
    case SB_PAGEDOWN: SetTopRow(top_row_ + RowsShown()); break;
    case SB_TOP: SetTopRow(0); break;
    case SB_BOTTOM: SetTopRow(static_cast<int>(VisibleItems().size())); break;
    default: break;
  }
  message.Result = 0;
}

void TTreeControl::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  const std::vector<TTreeNode*> items = VisibleItems();
  // The columns are anchored to the right edge, so their total width fixes where the first one
  // starts.
  const int columns_width =
      std::accumulate(columns_.begin(), columns_.end(), 0, [](int sum, const TTreeColumn& c) { return sum + c.width; });
  int y = 0;
  for (std::size_t row = static_cast<std::size_t>(top_row_); row < items.size(); ++row) {
    TTreeNode* item = items[row];
    if (y >= ClientHeight()) break;
    int x = 2 + item->Level() * indent_;
    if (item->HasChildren() || item->force_button_) {
      // The expand button: a small box with a minus when expanded, a plus when not.
      const int cy = y + item_height_ / 2;
      canvas.Pen().SetColor(clBtnShadow);
      canvas.Brush().SetColor(clWindow);
      canvas.Rectangle(x, cy - 4, x + 9, cy + 5);
      canvas.Pen().SetColor(clWindowText);
      canvas.MoveTo(x + 2, cy);
      canvas.LineTo(x + 7, cy);
      if (!item->expanded_) {
        canvas.MoveTo(x + 4, cy - 2);
        canvas.LineTo(x + 4, cy + 3);
      }
    }
    // Applied to items without a button too, so that texts on the same level line up.
    x += kExpandButtonWidth;
    if (item->check_box_) {
      const int top = y + (item_height_ - kCheckBoxSize) / 2;
      canvas.Pen().SetColor(clWindowText);
      canvas.Brush().SetColor(clWindow);
      canvas.Rectangle(x, top, x + kCheckBoxSize, top + kCheckBoxSize);
      if (item->checked_) {
        canvas.MoveTo(x + 3, top + 6);
        canvas.LineTo(x + 5, top + 9);
        canvas.LineTo(x + 10, top + 3);
      }
      x += kCheckBoxSize + 3;
    }
    if (images_ != nullptr && item->image_index_ >= 0 && item->image_index_ < images_->Count()) {
      TBitmap picture;
      if (images_->GetBitmap(item->image_index_, picture)) canvas.Draw(x, y + 1, picture);
      // Advances even when no bitmap was obtained, which keeps the text where TextLeft expects it.
      x += images_->Width() + 2;
    }
    canvas.Font().Assign(Font());
    TFontStyles style = Font().Style();
    if (item->bold_) style.Include(TFontStyle::fsBold);
    if (item->italic_) style.Include(TFontStyle::fsItalic);
    canvas.Font().SetStyle(style);
    const bool selected = item == selected_;
    canvas.Brush().SetColor(selected ? clHighlight : Color());
    canvas.Font().SetColor(selected ? clHighlightText : Font().Color());
    canvas.TextOut(x, y + 2, item->text_);
    // The focused tree marks its selected item, or its first row while none is selected.
    if (Focused() && (selected || (selected_ == nullptr && row == static_cast<std::size_t>(top_row_))))
      canvas.DrawFocusRect(Rect(x - 1, y + 1, x + canvas.TextWidth(item->text_) + 1, y + item_height_ - 1));
    // The cells are painted after the text, so they cover any long text that runs under them.
    int cell_left = ClientWidth() - columns_width;
    for (const TTreeColumn& column : columns_) {
      const TRect cell = Rect(cell_left, y, cell_left + column.width, y + item_height_);
      canvas.Brush().SetColor(Color());
      canvas.FillRect(cell);
      // Set again for each cell, because the selected item's text or a handler may have left
      // another colour.
      canvas.Font().SetColor(Font().Color());
      bool default_draw = true;
      // The handler can paint the cell itself and clear default_draw, or leave it set to get the
      // stored column text.
      if (OnDrawColumn) OnDrawColumn(this, item, column.column, canvas, cell, default_draw);
      if (default_draw) canvas.TextRect(cell, cell.Left + 2, cell.Top + 2, item->ColumnText(column.column));
      cell_left += column.width;
    }
    y += item_height_;
  }
}

void TTreeControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  // Kept for any button, since DblClick receives no position and MouseMove measures the drag from
  // here.
  last_click_ = TPoint{x, y};
  if (button != TMouseButton::mbLeft) return;
  TTreeNode* item = ItemAt(x, y);
  if (item == nullptr) return;
  const int button_left = 2 + item->Level() * indent_;
  // The whole 12-pixel strip counts, gap included, and toggling returns early so that the
  // selection does not change.
  if ((item->HasChildren() || item->force_button_) && x >= button_left && x < button_left + kExpandButtonWidth) {
    if (item->expanded_)
      item->Collapse(false);
    else
      item->Expand(false);
    return;
  }
  const int box_left = button_left + kExpandButtonWidth;
  if (item->check_box_ && x >= box_left && x < box_left + kCheckBoxSize) {
    item->SetChecked(!item->checked_);
    // Raised only for clicks; calling SetChecked from code does not report.
    if (OnItemChecked) OnItemChecked(this, item);
    return;
  }
  SetSelected(item);
  drag_armed_ = auto_drag_;
}

void TTreeControl::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!drag_armed_) return;
  // The button was released without a MouseUp arriving here, so the pending drag is dropped.
  if (!shift.Contains(TShiftStateItem::ssLeft)) {
    drag_armed_ = false;
    return;
  }
  // Moving 4 pixels both ways is still a click; 5 along either axis starts the drag.
  if (std::abs(x - last_click_.X) < kTreeDragThreshold && std::abs(y - last_click_.Y) < kTreeDragThreshold) return;
  // Disarmed before BeginDrag, so that further moves cannot start a second drag from the same
  // press.
  drag_armed_ = false;
  BeginDrag();
}

void TTreeControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  drag_armed_ = false;
  TCustomControl::MouseUp(button, shift, x, y);
}

void TTreeControl::DblClick() {
  TCustomControl::DblClick();
  // Looks the item up again from the last press, as the rows may have shifted since then.
  TTreeNode* item = ItemAt(last_click_.X, last_click_.Y);
  if (item == nullptr) return;
  if (item->expanded_)
    item->Collapse(false);
  else
    item->Expand(false);
}

}  // namespace pw
