// The grid's in-place editor: an edit without a frame laid over the current cell, taking its
// text from the grid and handing it back, with an optional button at its right edge that
// either runs the grid's edit-button action (ellipsis style) or drops down a pick list below
// the cell. Keys that move through the grid (Up, Down, Page Up/Down, Tab, Enter, Esc) go to
// the grid; while the list is down, Up, Down, Enter and Esc work the list.
//
// Bound to no cell (col -1) while hidden; bound to the grid's current cell while shown.
#ifndef PLATFORM_PACKS_INPLACE_EDIT_H
#define PLATFORM_PACKS_INPLACE_EDIT_H

#include <vector>

#include "platform/packs/custom_grid.h"
#include "platform/ui/edit.h"

namespace pw {

class TPickListPopup;

class TInplaceEdit : public TCustomEdit {
 public:
  explicit TInplaceEdit(TCustomGrid* grid);
  ~TInplaceEdit() override;

  TCustomGrid* Grid() const { return grid_; }
  // Takes the cell's text, edit style and pick list from the grid when the cell changed.
  void Bind(int col, int row);
  // Forgets the cell, so that the next Bind reads it again (the pending text is dropped).
  void Unbind() { col_ = row_ = -1; }
  // Shows the editor over rect (the grid's client coordinates), focused when the grid was.
  void Move(const TRect& rect);
  void Hide();
  // Hands the text to the grid for the bound cell.
  void CommitText();

  TEditStyle EditStyle() const { return style_; }
  const std::vector<AnsiString>& PickList() const { return pickList_; }
  bool ListVisible() const;
  int ListIndex() const { return listIndex_; }
  void DropDown();
  // Closes the list; with accept, the chosen item becomes the text.
  void CloseUp(bool accept);
  // The button's area in the editor's client coordinates; empty for a simple editor.
  TRect ButtonRect() const;
  int DropDownRows = 7;

 protected:
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void Change() override;
  void PaintWindow(DeviceContext& dc) override;
  void WMLButtonDown(TMessage& m) override;

 private:
  friend class TPickListPopup;
  void SetListIndex(int index);

  TCustomGrid* grid_;
  int col_ = -1, row_ = -1;
  bool loading_ = false;
  TEditStyle style_ = TEditStyle::esSimple;
  std::vector<AnsiString> pickList_;
  int listIndex_ = -1;
  bool swallowChar_ = false;  // the character of the key that closed the list
  TPickListPopup* list_ = nullptr;  // owned by this editor, a child of the grid
};

}  // namespace pw

#endif  // PLATFORM_PACKS_INPLACE_EDIT_H
