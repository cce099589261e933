// TCustomDBGrid, the class library's data-aware grid over TCustomGrid: one grid column per
// TColumn after an optional indicator column, an optional title row, and one grid row per
// record of its data link's window (the link's buffer count is the number of fully visible
// rows). The grid never scrolls its rows itself: the dataset moves and the grid follows
// the link's active record. Also TGridDataLink (the grid's view of the dataset) and
// TBookmarkList (selected records kept as bookmarks in the dataset's order).
//
// Locks: BeginUpdate/EndUpdate count an update lock (no highlight of the current cell
// while it is held, unless a whole row is selected); BeginLayout/EndLayout a layout lock
// under which the columns may change without a new layout; the outermost EndLayout lays
// the grid out once (InternalLayout).
#ifndef PLATFORM_PACKS_DB_GRID_H
#define PLATFORM_PACKS_DB_GRID_H

#include <functional>
#include <memory>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/data_types.h"
#include "platform/packs/custom_grid.h"
#include "platform/packs/db_grid_columns.h"

namespace pw {

class TCustomDBGrid;

enum class TDBGridOption {
  dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
  dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgMultiSelect
};
using TDBGridOptions = TSet<TDBGridOption>;

using TDrawColumnCellEvent = std::function<void(TObject* Sender, const TRect& Rect, int DataCol, TColumn* Column,
                                                TGridDrawState State)>;
using TDrawDataCellEvent = std::function<void(TObject* Sender, const TRect& Rect, TField* Field, TGridDrawState State)>;
using TDBGridClickEvent = std::function<void(TColumn* Column)>;

class TGridDataLink : public TDataLink {
 public:
  explicit TGridDataLink(TCustomDBGrid* grid) : grid_(grid) {}
  // The editor changed the selected field's text; UpdateData will store it.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Esc: drops the editor's change, or cancels the dataset's edit when there is none.
  void Reset();
  // Stores a pending editor change in the field.
  void UpdateData() override;
  // The grid is going: the link reports nothing more.
  void Detach() { grid_ = nullptr; }

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void EditingChanged() override;
  void FocusControl(TField* field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  TCustomDBGrid* grid_;
  bool modified_ = false;
};

class TBookmarkList {
 public:
  explicit TBookmarkList(TCustomDBGrid* grid) : grid_(grid) {}

  int Count() const { return static_cast<int>(list_.size()); }
  const TBookmark& Items(int index) const { return list_.at(static_cast<std::size_t>(index)); }
  void Clear();
  // Deletes every selected record from the dataset.
  void Delete();
  // True when found; index is where it is, or where it would go.
  bool Find(const TBookmark& item, int& index) const;
  int IndexOf(const TBookmark& item) const;
  // Drops bookmarks of records that are gone; true when any was dropped.
  bool Refresh();
  // The current record's bookmark (empty without an active link).
  TBookmark CurrentRow() const;
  bool CurrentRowSelected() const;
  void SetCurrentRowSelected(bool value);
  // The dataset's order of two bookmarks (<0, 0, >0).
  int Compare(const TBookmark& a, const TBookmark& b) const;
  // A link that goes inactive empties the list.
  void LinkActive(bool value);

 private:
  TCustomDBGrid* grid_;
  std::vector<TBookmark> list_;  // in the dataset's order
};

class TCustomDBGrid : public TCustomGrid {
 public:
  explicit TCustomDBGrid(TComponent* owner);
  ~TCustomDBGrid() override;

  TDataSource* DataSource() const { return dataLink_->DataSource(); }
  void SetDataSource(TDataSource* value);
  TGridDataLink& DataLink() { return *dataLink_; }
  const TGridDataLink& DataLink() const { return *dataLink_; }
  // Made on first use by CreateColumns.
  TDBGridColumns& Columns();
  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  TFont& TitleFont() { return titleFont_; }
  TBookmarkList& SelectedRows() { return bookmarks_; }
  int SelectedIndex() const { return RawToDataColumn(Col()); }
  void SetSelectedIndex(int value);
  TField* SelectedField();
  int IndicatorOffset() const { return indicatorOffset_; }
  int TitleOffset() const { return titleOffset_; }
  int RawToDataColumn(int rawCol) const { return rawCol - indicatorOffset_; }
  int DataToRawColumn(int dataCol) const { return dataCol + indicatorOffset_; }
  int UpdateLock() const { return updateLock_; }
  int LayoutLock() const { return layoutLock_; }
  void BeginUpdate() { ++updateLock_; }
  void EndUpdate() {
    if (updateLock_ > 0) --updateLock_;
  }

  // The class library's default text of a data cell: the field's display text in the
  // column's alignment.
  void DefaultDrawColumnCell(const TRect& rect, int dataCol, TColumn* column, TGridDrawState state);

  AnsiString GetEditText(int col, int row) override;
  void SetEditText(int col, int row, const AnsiString& value) override;
  bool CanEditModify() override;
  TEditStyle GetEditStyle(int col, int row) override;
  std::vector<AnsiString> GetPickList(int col, int row) override;
  void EditButtonClick() override;

  TDBGridClickEvent OnCellClick;
  TNotifyEvent OnColEnter;
  TNotifyEvent OnColExit;
  TDrawColumnCellEvent OnDrawColumnCell;
  TDrawDataCellEvent OnDrawDataCell;
  TNotifyEvent OnEditButtonClick;
  TDBGridClickEvent OnTitleClick;

 protected:
  friend class TGridDataLink;
  friend class TDBGridColumns;
  friend class TBookmarkList;

  virtual TDBGridColumns* CreateColumns();
  virtual void LinkActive(bool value);
  virtual void LayoutChanged();
  virtual void DataChanged();
  virtual void EditingChanged();
  virtual void RecordChanged(TField* field);
  virtual void UpdateActive();
  // The vertical bar over the records: shown while they do not all fit, its thumb at the
  // current record.
  void UpdateScrollBar();
  virtual void UpdateData();
  // The link's window moved by distance records (positive: towards the end).
  virtual void Scroll(int distance);
  virtual void SetColumnAttributes();
  virtual void InternalLayout();
  virtual bool HighlightCell(int dataCol, int dataRow, const AnsiString& value, TGridDrawState state);
  virtual void DrawColumnCell(const TRect& rect, int dataCol, TColumn* column, TGridDrawState state);
  virtual void DrawDataCell(const TRect& rect, TField* field, TGridDrawState state);
  virtual void TitleClick(TColumn* column);
  virtual void CellClick(TColumn* column);
  virtual void ColEnter();
  virtual void ColExit();
  virtual void DrawTitleCell(int dataCol, const TRect& rect, TColumn* column, TGridDrawState state);

  // Columns are made on first use, never while the grid is being constructed, so that a
  // descendant's CreateColumns is the one that runs.
  bool ColumnsMade() const { return columns_ != nullptr; }
  void BeginLayout();
  void EndLayout();
  bool AcquireLayoutLock();
  bool AcquireFocus();
  void UpdateRowCount();
  void MoveCol(int rawCol, int direction);
  bool Sizing(int x, int y);
  // The indicator images: current, editing, inserting, selected, current and selected.
  void DrawIndicatorImage(int index, int left, int top);

  void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;
  void ColWidthsChanged() override;
  // Rows of another height change how many records fit.
  void RowHeightsChanged() override;
  bool CanEditShow() override;
  bool DoMouseWheelDown(TShiftState shift, TPoint mousePos) override;
  bool DoMouseWheelUp(TShiftState shift, TPoint mousePos) override;
  void WMVScroll(TMessage& m) override;
  void WMSize(TMessage& m) override;
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DoExit() override;
  void Loaded() override;

  // The DBGrid's own keyboard rules after OnKeyDown (the inherited step of descendants).
  void HandleGridKey(std::uint16_t& key, TShiftState shift);

  std::unique_ptr<TGridDataLink> dataLink_;

 private:
  void ClearSelection();

  std::unique_ptr<TDBGridColumns> columns_;
  TDBGridOptions options_;
  bool readOnly_ = false;
  TFont titleFont_;
  TBookmarkList bookmarks_{this};
  int titleOffset_ = 1;
  int indicatorOffset_ = 1;
  int updateLock_ = 0;
  int layoutLock_ = 0;
  bool inColExit_ = false;
  bool selecting_ = false;
  TBookmark selectionAnchor_;
  AnsiString editText_;
};

class TDBGrid : public TCustomDBGrid {
 public:
  using TCustomDBGrid::TCustomDBGrid;
};

// The class library's cell text: opaque text at (Left + dx, Top + dy) in the alignment, or,
// for a colour the device cannot show pure, text drawn on an off-screen copy of the cell.
void WriteText(TCanvas& canvas, const TRect& rect, int dx, int dy, const AnsiString& text, TAlignment alignment,
               bool rightToLeft);

}  // namespace pw

#endif  // PLATFORM_PACKS_DB_GRID_H
