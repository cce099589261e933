// TCustomGrid, the class library's grid of cells: column widths and row heights, fixed
// (frozen) leading columns and rows, grid lines, the current cell and the scrolled top-left
// cell, painting cell by cell through DrawCell, column sizing with the mouse, the mouse
// wheel, and the in-place editor over the current cell.
//
// Geometry: cells start inside the grid's edge (none unless BorderStyle is bsSingle) and
// every cell is followed by a line of GridLineWidth pixels when any vertical (for columns)
// or horizontal (for rows) line option is on, whether or not that particular line is
// drawn. Fixed cells stay put; the others start at LeftCol and TopRow. A cell is fully
// visible when its content ends inside the client area; only fully visible cells count in
// VisibleColCount and VisibleRowCount, but partly visible ones are painted.
//
// Invariants: 0 <= FixedCols < ColCount unless ColCount is 0, likewise for rows;
// FixedCols <= Col < ColCount and FixedCols <= LeftCol <= Col after any move that shows the
// current cell.
#ifndef PLATFORM_PACKS_CUSTOM_GRID_H
#define PLATFORM_PACKS_CUSTOM_GRID_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/enum_set.h"
#include "platform/ui/control.h"
#include "platform/ui/scroll_bar.h"

namespace pw {

class TBitmap;
class TInplaceEdit;

enum class TGridOption {
  goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goDrawFocusSelected,
  goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, goTabs, goRowSelect,
  goAlwaysShowEditor, goThumbTracking
};
using TGridOptions = TSet<TGridOption>;
enum class TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TSet<TGridDrawStateItem>;
enum class TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum class TEditStyle { esSimple, esEllipsis, esPickList };

struct TGridCoord {
  int X = 0;
  int Y = 0;
  bool operator==(const TGridCoord&) const = default;
};

// Window style bits that the grid's creation parameters carry.
// (WS_HSCROLL and WS_VSCROLL come with the scroll bars, platform/ui/scroll_bar.h.)
constexpr std::uint32_t WS_TABSTOP = 0x00010000;

struct TCreateParams {
  std::uint32_t Style = 0;
};

using TMouseWheelUpDownEvent =
    std::function<void(TObject* sender, TShiftState shift, TPoint mousePos, bool& handled)>;

// One axis of the grid's layout, as CalcDrawInfo finds it.
struct TGridAxisDrawInfo {
  int EffectiveLineWidth = 0;
  int FixedBoundary = 0;         // where the scrolled cells start
  int GridBoundary = 0;          // where the last painted cell (with its line) ends
  int GridExtent = 0;            // where the area inside the edge ends
  int LastFullVisibleCell = 0;
  int FullVisBoundary = 0;
  int FixedCellCount = 0;
  int FirstGridCell = 0;         // LeftCol or TopRow
  int GridCellCount = 0;
};

struct TGridDrawInfo {
  TGridAxisDrawInfo Horz, Vert;
};

class TCustomGrid : public TCustomControl {
 public:
  explicit TCustomGrid(TComponent* owner);
  ~TCustomGrid() override;

  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  void SetColCount(int value);
  int RowCount() const { return static_cast<int>(rowHeights_.size()); }
  void SetRowCount(int value);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int value);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int value);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int value);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  // Every row takes the new height.
  void SetDefaultRowHeight(int value);
  int ColWidths(int index) const;
  void SetColWidths(int index, int value);
  int RowHeights(int index) const;
  void SetRowHeights(int index, int value);
  bool TabStops(int index) const;
  void SetTabStops(int index, bool value);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int value);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions value);
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor value);
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  virtual void SetScrollBars(TScrollStyle value);
  // A single border is a sunken edge of two pixels (one flat pixel without Ctl3D).
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);

  int Col() const { return col_; }
  void SetCol(int value);
  int Row() const { return row_; }
  void SetRow(int value);
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int value);
  int TopRow() const { return topRow_; }
  void SetTopRow(int value);
  int VisibleColCount() const;
  int VisibleRowCount() const;
  TGridDrawInfo CalcDrawInfo() const;
  // The cell's area without its lines; empty when the cell is not on screen.
  TRect CellRect(int col, int row) const;
  // The cell under a client point; (-1, -1) outside every cell.
  TGridCoord MouseCoord(int x, int y) const;
  TGridState GridState() const { return gridState_; }

  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool value);
  TInplaceEdit* InplaceEditor() const { return editor_; }

  std::uint32_t WindowStyle() const { return windowStyle_; }
  void SetWindowStyle(std::uint32_t value) { windowStyle_ = value; }
  // Builds the window again: creation parameters, then WM_NCCALCSIZE, then a repaint.
  void RecreateWnd();

  void InvalidateCell(int col, int row);
  void InvalidateRow(int row);
  void InvalidateCol(int col);
  void InvalidateGrid() { Invalidate(); }

  // A canvas for measuring text in a font, usable before the grid sits on a form.
  TCanvas& MeasureCanvas();

  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;

  // The editor's requests (the editor is the grid's partner).
  virtual AnsiString GetEditText(int col, int row) { return {}; }
  virtual void SetEditText(int col, int row, const AnsiString& value) {}
  virtual bool CanEditModify() { return true; }
  virtual TEditStyle GetEditStyle(int col, int row) { return TEditStyle::esSimple; }
  virtual std::vector<AnsiString> GetPickList(int col, int row) { return {}; }
  virtual void EditButtonClick() {}
  // Keys the editor does not keep for itself go to the grid.
  void EditorKeyDown(std::uint16_t& key, TShiftState shift) { KeyDown(key, shift); }
  void EditorKeyPress(char& key) { KeyPress(key); }
  void SetBounds(int left, int top, int width, int height) override;
  void SetParent(TWinControl* parent) override;

 protected:
  virtual void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {}
  virtual bool SelectCell(int col, int row) { return true; }
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  // ColCount or RowCount changed.
  virtual void SizeChanged(int oldColCount, int oldRowCount) {}
  virtual void TopLeftChanged();
  virtual bool CanEditShow();
  virtual TInplaceEdit* CreateEditor();
  virtual void CreateParams(TCreateParams& params);
  virtual bool DoMouseWheelDown(TShiftState shift, TPoint mousePos);
  virtual bool DoMouseWheelUp(TShiftState shift, TPoint mousePos);
  virtual void CalcSizingState(int x, int y, TGridState& state, int& index, int& sizingPos,
                               int& sizingOfs, const TGridDrawInfo& info);
  void DblClick() override;
  virtual void WMHScroll(TMessage& m);
  virtual void WMVScroll(TMessage& m);
  virtual void WMSize(TMessage& m);
  virtual void WMNCCalcSize(TMessage& m);

  void Paint() override;
  void WndProc(TMessage& m) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyPress(char& key) override;
  bool WantsKey(std::uint16_t key) const override;

  // Moves the current cell (asking SelectCell), scrolling it into view when show.
  void MoveColRow(int col, int row, bool moveAnchor, bool show);
  void FocusCell(int col, int row, bool moveAnchor) { MoveColRow(col, row, moveAnchor, true); }
  // Scrolls so that the current cell is fully visible.
  void ClampInView();
  void ShowEditor();
  void HideEditor();
  // Makes the editor take the current cell's text again (when it shows).
  void InvalidateEditor();
  // Shows the editor over the current cell when it can show; binds it to that cell.
  void UpdateEditor();
  // Moves a shown editor along with its cell.
  void PlaceEditor();
  // Fills what lies beyond the last cells with the grid's colour.
  void PaintBeyondCells(const TGridDrawInfo& info);
  // Shifts the painted pixels of the scrolled rows by rows (positive: the content moves up)
  // and marks the uncovered rows for painting; repaints them all when that cannot be done.
  void ScrollRowPixels(int rows);
  bool HasFocusOrEditorFocus() const;
  // Where the cells start: the width of the edge.
  int EdgeWidth() const;

  int sizingIndex_ = -1;
  int sizingPos_ = 0;
  int sizingOfs_ = 0;
  TGridState gridState_ = TGridState::gsNormal;

 private:
  TGridAxisDrawInfo CalcAxis(bool horizontal) const;
  int LinePos(const TGridAxisDrawInfo& axis, bool horizontal, int line) const;
  TGridCoord CalcCoordFromPoint(int x, int y, const TGridDrawInfo& info) const;
  void DrawLines(const TGridDrawInfo& info);
  struct CellRange {
    int firstCol, colLimit, firstRow, rowLimit;
  };
  void DrawCells(const TGridDrawInfo& info, const CellRange& cells, int startX, int startY, int stopX,
                 int stopY, TColor color, TGridDrawState include);
  void ChangeSize(int newColCount, int newRowCount);
  void ClampFixed();

  std::vector<int> colWidths_;
  std::vector<int> rowHeights_;
  std::vector<bool> tabStops_;
  int fixedCols_ = 1;
  int fixedRows_ = 1;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  int gridLineWidth_ = 1;
  TGridOptions options_{TGridOption::goFixedVertLine, TGridOption::goFixedHorzLine, TGridOption::goVertLine,
                        TGridOption::goHorzLine, TGridOption::goRangeSelect};
  TColor fixedColor_ = clBtnFace;
  bool defaultDrawing_ = true;
  TScrollStyle scrollBars_ = TScrollStyle::ssBoth;
  // No edge by default: the data grids lay their cells out from their first pixel.
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
  int col_ = 1, row_ = 1;
  int leftCol_ = 1, topRow_ = 1;
  bool editorMode_ = false;
  TInplaceEdit* editor_ = nullptr;  // a child control of the grid
  std::uint32_t windowStyle_ = 0;
  bool windowCreated_ = false;
  std::unique_ptr<TBitmap> measure_;
};

}  // namespace pw

#endif  // PLATFORM_PACKS_CUSTOM_GRID_H
