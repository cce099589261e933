// The tree view of the tree-view pack: items with a text, a data value, column texts, an
// image, bold and italic flags, a forced expand button and an optional check box, kept in a
// tree the control owns. Expanding and collapsing ask the form first (OnItemExpand,
// OnItemCollapse), a custom compare sorts siblings, and BeginUpdate/EndUpdate bracket changes
// so that the control repaints once. The rows scroll by WM_VSCROLL; column cells can be shown
// at the right end of each row; with AutoDrag a press on an item followed by a move of a few
// pixels starts dragging the tree.
//
//   item: collapsed --Expand (OnItemExpand allows)--> expanded
//         expanded --Collapse (OnItemCollapse allows)--> collapsed
#ifndef PLATFORM_PACKS_TREE_CONTROL_H
#define PLATFORM_PACKS_TREE_CONTROL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/ui/control.h"

namespace pw {

class TCustomImageList;
class TTreeControl;

class TTreeNode {
 public:
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;
  ~TTreeNode();

  const AnsiString& Text() const { return text_; }
  void SetText(const AnsiString& value);
  std::int64_t Data() const { return data_; }
  void SetData(std::int64_t value) { data_ = value; }
  // Column texts; a column never set reads empty.
  AnsiString ColumnText(int column) const;
  void SetColumnText(int column, const AnsiString& value);
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int value);
  bool Bold() const { return bold_; }
  void SetBold(bool value);
  bool Italic() const { return italic_; }
  void SetItalic(bool value);
  // The expand button shows even when the item has no children (yet).
  bool ForceExpandButton() const { return force_button_; }
  void SetForceExpandButton(bool value);
  // A check box before the item's image; a click on it toggles Checked and tells
  // OnItemChecked. Setting Checked in code tells nobody.
  bool CheckBox() const { return check_box_; }
  void SetCheckBox(bool value);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);

  TTreeControl* Tree() const { return tree_; }
  TTreeNode* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  bool HasChildren() const { return !children_.empty(); }
  TTreeNode* Item(int index) const { return children_[static_cast<std::size_t>(index)].get(); }
  int Level() const;

  // A new last child.
  TTreeNode* AddChild(const AnsiString& text);
  // Moves this item, with its children, to be the last child of parent (nullptr: the last
  // top-level item). Moving an item under itself or its own descendant is refused.
  void MoveTo(TTreeNode* parent);
  // The same, placing it at an index among the new siblings (clamped to their number).
  void MoveTo(TTreeNode* parent, int index);
  // Its position among its siblings.
  int Index() const;
  void DeleteChildren();

  bool Expanded() const { return expanded_; }
  // Only an item with children or a forced button opens; an item whose handler refuses
  // stays as it was.
  void Expand(bool recursive);
  void Collapse(bool recursive);
  // Expands every ancestor so that the item is in the visible list.
  void MakeVisible();

 private:
  friend class TTreeControl;
  TTreeNode(TTreeControl* tree, TTreeNode* parent) : tree_(tree), parent_(parent) {}
  std::vector<std::unique_ptr<TTreeNode>>& Siblings();
  void Changed();

  TTreeControl* tree_;
  TTreeNode* parent_;
  std::vector<std::unique_ptr<TTreeNode>> children_;  // owned, in display order
  AnsiString text_;
  std::int64_t data_ = 0;
  std::vector<AnsiString> columns_;
  int image_index_ = -1;
  bool bold_ = false;
  bool italic_ = false;
  bool force_button_ = false;
  bool expanded_ = false;
  bool check_box_ = false;
  bool checked_ = false;
};

// (Sender, item, var allow).
using TTreeItemChangeEvent = std::function<void(TObject* sender, TTreeNode* item, bool& allow)>;
// Negative, zero or positive as item1 sorts before, with or after item2.
using TTreeCompareEvent = std::function<int(TObject* sender, TTreeNode* item1, TTreeNode* item2)>;
// (Sender, item) after the user ticked or unticked the item's check box.
using TTreeItemEvent = std::function<void(TObject* sender, TTreeNode* item)>;
// (Sender, item, column index, canvas, the cell, var default drawing): a handler that draws the
// cell itself clears defaultDraw, else the column text is drawn.
using TTreeDrawColumnEvent = std::function<void(TObject* sender, TTreeNode* item, int column, TCanvas& canvas,
                                                const TRect& cell, bool& defaultDraw)>;

// A column shown at the right end of every row: which of the items' column texts, and how wide.
struct TTreeColumn {
  int column = 0;
  int width = 0;
};

class TTreeControl : public TCustomControl {
 public:
  explicit TTreeControl(TComponent* owner);
  ~TTreeControl() override;

  // A new last top-level item.
  TTreeNode* Add(const AnsiString& text);
  int TopCount() const { return static_cast<int>(top_.size()); }
  TTreeNode* TopItem(int index) const { return top_[static_cast<std::size_t>(index)].get(); }
  // Every item, depth first in display order (parents before their children).
  std::vector<TTreeNode*> AllItems() const;
  int ItemCount() const;
  // Removes an item with its children; the selection moves off it without an event.
  void Delete(TTreeNode* item);
  void Clear();

  TTreeNode* Selected() const { return selected_; }
  // Selects an item (nullptr: none) and fires OnAfterSelectionChange when it changed.
  void SetSelected(TTreeNode* item);

  // Changes between BeginUpdate and the matching EndUpdate repaint once, at the end.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return update_count_ > 0; }
  // Sorts the siblings of every level with OnCompareItems (a stable sort; without a handler,
  // by text).
  void SortAll();
  void FullExpand();
  void FullCollapse();

  TCustomImageList* Images() const { return images_; }
  void SetImages(TCustomImageList* value);
  int ItemHeight() const { return item_height_; }
  int Indent() const { return indent_; }

  // The visible items (expanded parents) in display order, from the first row.
  std::vector<TTreeNode*> VisibleItems() const;
  // The item of the row at a client point, or nullptr.
  TTreeNode* ItemAt(int x, int y) const;
  // The item whose button, image or text lies under a client point; nullptr over the indent,
  // right of the text or off the rows.
  TTreeNode* HitItem(int x, int y);
  // The index among the visible items of the row painted first; WM_VSCROLL moves it a line or
  // a page at a time, from the first row until the last row shows.
  int TopRow() const { return top_row_; }
  void SetTopRow(int row);
  int RowsShown() const;

  // Column cells at the right end of each row, left to right.
  const std::vector<TTreeColumn>& Columns() const { return columns_; }
  void SetColumns(std::vector<TTreeColumn> columns);

  bool AutoDrag() const { return auto_drag_; }
  void SetAutoDrag(bool value) { auto_drag_ = value; }

  TTreeItemChangeEvent OnItemExpand;
  TTreeItemChangeEvent OnItemCollapse;
  TTreeCompareEvent OnCompareItems;
  TNotifyEvent OnAfterSelectionChange;
  TTreeItemEvent OnItemChecked;
  TTreeDrawColumnEvent OnDrawColumn;

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DblClick() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TTreeNode;
  void ItemRemoved(TTreeNode* item);
  void Changed();
  void SortLevel(std::vector<std::unique_ptr<TTreeNode>>& level);
  // Where an item's text starts in its row.
  int TextLeft(const TTreeNode* item) const;

  std::vector<std::unique_ptr<TTreeNode>> top_;
  TTreeNode* selected_ = nullptr;
  TCustomImageList* images_ = nullptr;
  int update_count_ = 0;
  bool changed_while_updating_ = false;
  int item_height_ = 18;
  int indent_ = 19;
  TPoint last_click_;
  int top_row_ = 0;
  std::vector<TTreeColumn> columns_;
  bool auto_drag_ = false;
  bool drag_armed_ = false;  // the left button went down on an item; a move may start a drag
};

}  // namespace pw

#endif  // PLATFORM_PACKS_TREE_CONTROL_H
