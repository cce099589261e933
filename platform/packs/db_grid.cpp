// The data-aware grid: its link to the dataset, the bookmark list of selected records,
// layout (columns, offsets, row heights, the link's window), following the dataset as it
// scrolls and changes, painting of titles, indicator and data cells, and editing.
#include "platform/packs/db_grid.h"

#include <algorithm>

#include "platform/core/exception.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/draw_text.h"
#include "platform/packs/inplace_edit.h"
#include "platform/ui/form.h"
#include "platform/ui/scroll_bar.h"

namespace pw {
namespace {

bool Has(TDBGridOptions o, TDBGridOption x) { return o.Contains(x); }

}  // namespace

// ---- WriteText ----

void WriteText(TCanvas& canvas, const TRect& rect, int dx, int dy, const AnsiString& text, TAlignment alignment,
               bool rightToLeft) {
  // A canvas without a device context draws nothing. Otherwise there are two ways to paint:
  // straight onto the canvas, or through an off-screen bitmap when the device cannot show the
  // brush colour exactly.
  DeviceContext* dc = canvas.Handle();
  if (!dc) return;
  const TColor brush = ColorToRGB(canvas.Brush().Color());
  // The mask drops the top byte, so just the red, green and blue parts are compared with the
  // nearest colour the device offers. This branch writes a single run of text without wrapping.
  if (GetNearestColor(*dc, brush) == (brush & 0xFFFFFF)) {
    int left;
    switch (alignment) {
      case TAlignment::taLeftJustify: left = rect.Left + dx; break;
      case TAlignment::taRightJustify: left = rect.Right - canvas.TextWidth(text) - 3; break;
      // Centred text starts half its own width left of the middle: with Left 10, a width of 100
      // and text 30 wide, left is 10 + 50 - 15 = 45.
      default: left = rect.Left + rect.Width() / 2 - canvas.TextWidth(text) / 2; break;
    }
    canvas.TextRect(rect, left, rect.Top + dy, text);
    return;
  }
  const unsigned align = alignment == TAlignment::taLeftJustify    ? DT_LEFT
                         : alignment == TAlignment::taRightJustify ? DT_RIGHT
                                                                   : DT_CENTER;
  // The bitmap has its own origin, so the cell is composed at 0,0 and then copied to rect. Filling
  // and text are joined before anything reaches the screen.
  TBitmap cell(rect.Width(), rect.Height());
  TCanvas& bc = cell.Canvas();
  bc.Font().Assign(canvas.Font());
  bc.Brush().SetColor(canvas.Brush().Color());
  bc.Brush().SetStyle(TBrushStyle::bsSolid);
  bc.FillRect(Rect(0, 0, rect.Width(), rect.Height()));
  // The background is already filled, so the brush is cleared to let the wrapped text go on top
  // without painting boxes of its own.
  bc.Brush().SetStyle(TBrushStyle::bsClear);
  TRect r = Rect(dx, dy, rect.Width() - 1, rect.Height() - 1);
  DrawText(bc, text, r, align | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | (rightToLeft ? DT_RTLREADING : 0));
  canvas.CopyRect(rect, bc, Rect(0, 0, rect.Width(), rect.Height()));
}

// ---- TGridDataLink ----

void TGridDataLink::Reset() {
  // Undoing goes in two stages. While typed text has not reached the field, just that text is
  // given up: RecordChanged(nullptr) clears modified_ and invalidates the editor if it differs
  // from the field. With nothing pending, the dataset's own edit is cancelled, so a second call
  // reaches this branch.
  if (modified_)
    RecordChanged(nullptr);
  else if (TDataSet* ds = DataSet())
    ds->Cancel();
}

void TGridDataLink::UpdateData() {
  // The flag is cleared after the write, so if the field rejects the text with an exception,
  // modified_ stays set and the text still counts as pending.
  if (modified_ && grid_) grid_->UpdateData();
  modified_ = false;
}

void TGridDataLink::ActiveChanged() {
  if (grid_) grid_->LinkActive(Active());
}

void TGridDataLink::DataSetChanged() {
  if (grid_) grid_->DataChanged();
  modified_ = false;
}

void TGridDataLink::DataSetScrolled(int distance) {
  if (grid_) grid_->Scroll(distance);
}

void TGridDataLink::EditingChanged() {
  if (grid_) grid_->EditingChanged();
}

void TGridDataLink::FocusControl(TField* field) {
  // The first column bound to the field wins. Selecting it goes through MoveCol, so pending text
  // is written and the column events run as for a move by the user.
  if (!field || !grid_) return;
  TDBGridColumns& columns = grid_->Columns();
  for (int i = 0; i < columns.Count(); ++i)
    if (columns[i]->Field() == field) {
      if (grid_->CanFocus()) grid_->SetFocus();
      grid_->SetSelectedIndex(i);
      return;
    }
}

void TGridDataLink::LayoutChanged() {
  if (grid_) grid_->LayoutChanged();
  TDataLink::LayoutChanged();
}

void TGridDataLink::RecordChanged(TField* field) {
  if (grid_) grid_->RecordChanged(field);
  modified_ = false;
}

// ---- TBookmarkList ----

int TBookmarkList::Compare(const TBookmark& a, const TBookmark& b) const {
  // The order of the whole list comes from the dataset. With no dataset, any two bookmarks compare
  // as equal.
  TDataSet* ds = grid_->DataLink().DataSet();
  if (!ds) return 0;
  return ds->CompareBookmarks(a, b);
}

// An empty bookmark stands for "no current record", and callers must test for it. DrawCell moves
// the link's active record before asking, so that "current" then means the row being painted.
TBookmark TBookmarkList::CurrentRow() const {
  TDataSet* ds = grid_->DataLink().DataSet();
  if (!grid_->DataLink().Active() || !ds || ds->IsEmpty()) return {};
  return ds->GetBookmark();
}

bool TBookmarkList::Find(const TBookmark& item, int& index) const {
  // Binary search for the first entry not less than item; the list must stay sorted by Compare.
  // With four entries and item equal to the third, mid 2 sets hi to 2, mid 1 sets lo to 2, and
  // index is 2. If item is absent, index is the place where it must be inserted.
  int lo = 0, hi = Count();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = Compare(list_[static_cast<std::size_t>(mid)], item);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return lo < Count() && Compare(list_[static_cast<std::size_t>(lo)], item) == 0;
}

int TBookmarkList::IndexOf(const TBookmark& item) const {
  int index;
  return Find(item, index) ? index : -1;
}

bool TBookmarkList::CurrentRowSelected() const {
  const TBookmark current = CurrentRow();
  int index;
  return !current.empty() && Find(current, index);
}

void TBookmarkList::SetCurrentRowSelected(bool value) {
  const TBookmark current = CurrentRow();
  int index;
  // Find both answers whether the row is selected and sets index for the insert or erase below.
  // Inserting at that place keeps the list sorted. With an empty bookmark Find is not run, and
  // index is not used.
  if (current.empty() || Find(current, index) == value) return;
  if (value)
    list_.insert(list_.begin() + index, current);
  else
    list_.erase(list_.begin() + index);
  grid_->InvalidateRow(grid_->Row());
}

void TBookmarkList::Clear() {
  if (list_.empty()) return;
  list_.clear();
  grid_->Invalidate();
}

void TBookmarkList::Delete() {
  TDataSet* ds = grid_->DataLink().DataSet();
  if (!ds) return;
  // Controls are switched off so that bound controls do not follow each jump and deletion. Both
  // the normal and the exception path switch them on again.
  ds->DisableControls();
  try {
    while (!list_.empty()) {
      ds->GotoBookmark(list_.back());
      ds->Delete();
      // The bookmark is dropped after its record is deleted. If Delete throws, that record and
      // those not yet reached are still in the list.
      list_.pop_back();
    }
  } catch (...) {
    ds->EnableControls();
    throw;
  }
  ds->EnableControls();
}

bool TBookmarkList::Refresh() {
  TDataSet* ds = grid_->DataLink().DataSet();
  if (!ds) return false;
  const std::size_t before = list_.size();
  // remove_if keeps the order of the surviving entries, so the list stays fit for the binary
  // search in Find.
  list_.erase(std::remove_if(list_.begin(), list_.end(), [ds](const TBookmark& b) { return !ds->BookmarkValid(b); }),
              list_.end());
  const bool dropped = list_.size() != before;
  if (dropped) grid_->Invalidate();
  return dropped;
}

void TBookmarkList::LinkActive(bool value) {
  // No repaint is asked for here, unlike in Clear; the grid's LinkActive goes on to lay itself
  // out.
  if (!value) list_.clear();
}

// ---- TCustomDBGrid ----

TCustomDBGrid::TCustomDBGrid(TComponent* owner)
    : TCustomGrid(owner), dataLink_(std::make_unique<TGridDataLink>(this)) {
  options_ = {TDBGridOption::dgEditing,    TDBGridOption::dgTitles,       TDBGridOption::dgIndicator,
              TDBGridOption::dgColumnResize, TDBGridOption::dgColLines,   TDBGridOption::dgRowLines,
              TDBGridOption::dgTabs,       TDBGridOption::dgConfirmDelete, TDBGridOption::dgCancelOnExit};
  // These base options are the ones SetOptions would derive from the defaults above. The two sets
  // must agree, because SetOptions returns early when it is given the value already held.
  TCustomGrid::SetOptions({TGridOption::goFixedVertLine, TGridOption::goFixedHorzLine, TGridOption::goVertLine,
                           TGridOption::goHorzLine, TGridOption::goColSizing, TGridOption::goColMoving,
                           TGridOption::goTabs, TGridOption::goEditing});
  TCustomGrid::SetColCount(2);
  TCustomGrid::SetRowCount(2);
  // The height of the title row can depend on this font, so a change to it needs a new layout and
  // not just a repaint.
  titleFont_.OnChange = [this] { LayoutChanged(); };
}

TCustomDBGrid::~TCustomDBGrid() {
  dataLink_->Detach();
  dataLink_->SetDataSource(nullptr);
}

TDBGridColumns& TCustomDBGrid::Columns() {
  // The collection is made on first use. Code that must not bring it into being tests columns_
  // directly, as SelectedField and InternalLayout do.
  if (!columns_) columns_.reset(CreateColumns());
  return *columns_;
}

TDBGridColumns* TCustomDBGrid::CreateColumns() {
  return new TDBGridColumns(this, [] { return std::make_unique<TColumn>(); });
}

void TCustomDBGrid::SetDataSource(TDataSource* value) {
  if (value == dataLink_->DataSource()) return;
  // Bookmarks belong to the old dataset and mean nothing in the next one, so they go before the
  // source is switched.
  bookmarks_.Clear();
  dataLink_->SetDataSource(value);
  LinkActive(dataLink_->Active());
}

void TCustomDBGrid::SetOptions(TDBGridOptions value) {
  if (value == options_) return;
  TGridOptions grid;
  if (Has(value, TDBGridOption::dgColLines)) grid = grid + TGridOptions{TGridOption::goFixedVertLine, TGridOption::goVertLine};
  if (Has(value, TDBGridOption::dgRowLines)) grid = grid + TGridOptions{TGridOption::goFixedHorzLine, TGridOption::goHorzLine};
  if (Has(value, TDBGridOption::dgColumnResize)) grid = grid + TGridOptions{TGridOption::goColSizing, TGridOption::goColMoving};
  if (Has(value, TDBGridOption::dgTabs)) grid.Include(TGridOption::goTabs);
  // Row selection rules out editing. The two editing options are taken out of value before the
  // tests below, so the matching base options are not set and options_ does not record them
  // either.
  if (Has(value, TDBGridOption::dgRowSelect)) {
    grid.Include(TGridOption::goRowSelect);
    value.Exclude(TDBGridOption::dgAlwaysShowEditor);
    value.Exclude(TDBGridOption::dgEditing);
  }
  if (Has(value, TDBGridOption::dgEditing)) grid.Include(TGridOption::goEditing);
  if (Has(value, TDBGridOption::dgAlwaysShowEditor)) grid.Include(TGridOption::goAlwaysShowEditor);
  // Row sizing has no counterpart among this grid's options, so it is carried over from the base,
  // which would otherwise lose it.
  if (TCustomGrid::Options().Contains(TGridOption::goRowSizing)) grid.Include(TGridOption::goRowSizing);
  // Options that were switched either way. Going from titles and tabs to titles and editing gives
  // tabs and editing.
  const TDBGridOptions changed = (options_ - value) + (value - options_);
  TCustomGrid::SetOptions(grid);
  if (Has(options_ - value, TDBGridOption::dgMultiSelect)) bookmarks_.Clear();
  options_ = value;
  // These four options change offsets or cell sizes; for the others a repaint is enough. While
  // loading, the layout waits for Loaded.
  if (!IsLoading() &&
      (Has(changed, TDBGridOption::dgTitles) || Has(changed, TDBGridOption::dgIndicator) ||
       Has(changed, TDBGridOption::dgRowLines) || Has(changed, TDBGridOption::dgColLines)))
    LayoutChanged();
  Invalidate();
}

void TCustomDBGrid::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  readOnly_ = value;
  HideEditor();
  Invalidate();
}

// MoveCol limits the column to the existing range, so an index that is too large selects the last
// column.
void TCustomDBGrid::SetSelectedIndex(int value) { MoveCol(DataToRawColumn(value), 0); }

TField* TCustomDBGrid::SelectedField() {
  if (!columns_) return nullptr;
  const int index = SelectedIndex();
  if (index < 0 || index >= Columns().Count()) return nullptr;
  return Columns()[index]->Field();
}

// ---- Layout ----

void TCustomDBGrid::BeginLayout() {
  BeginUpdate();
  // Nested calls just raise the counter; the column collection is locked once, by the outermost
  // call.
  if (layoutLock_ == 0 && columns_) columns_->BeginUpdate();
  ++layoutLock_;
}

void TCustomDBGrid::EndLayout() {
  if (layoutLock_ <= 0) return;
  // The destructor undoes BeginLayout on every way out, including an exception from
  // InternalLayout. Since it runs after the layout, the lock is still held while columns and sizes
  // are being set.
  struct Leave {
    TCustomDBGrid* g;
    ~Leave() {
      if (g->layoutLock_ == 1 && g->columns_) g->columns_->EndUpdate();
      --g->layoutLock_;
      g->EndUpdate();
    }
  } leave{this};
  // Inner calls leave the work to the outermost one, so a group of nested changes costs one
  // layout.
  if (layoutLock_ == 1) InternalLayout();
}

bool TCustomDBGrid::AcquireLayoutLock() {
  // True means the caller now holds the lock and must call EndLayout. On false it must not, as the
  // lock belongs to someone else.
  const bool free = updateLock_ == 0 && layoutLock_ == 0;
  if (free) BeginLayout();
  return free;
}

void TCustomDBGrid::LayoutChanged() {
  if (AcquireLayoutLock()) EndLayout();
}

void TCustomDBGrid::InternalLayout() {
  if (IsLoading()) return;
  TDataSet* ds = dataLink_->DataSet();
  const bool active = dataLink_->Active() && ds;
  // Without a dataset the grid shows one blank column and need not make its columns yet.
  if ((columns_ || active) && Columns().State() == TDBGridColumnsState::csDefault) {
    // Default columns mirror the visible fields of the dataset and are rebuilt to match.
    // Customized columns skip this whole block.
    TDBGridColumns& columns = Columns();
    std::vector<TField*> fields;
    if (active)
      for (int i = 0; i < ds->FieldCount(); ++i)
        if (ds->Fields()[i]->Visible) fields.push_back(ds->Fields()[i]);
    if (!active) {
      columns.Clear();
    } else {
      // Running backwards keeps the indexes still to be visited valid after a deletion.
      for (int j = columns.Count() - 1; j >= 0; --j) {
        TField* f = columns[j]->Field();
        if (!f || std::find(fields.begin(), fields.end(), f) == fields.end()) columns.Delete(j);
      }
    }
    int n = static_cast<int>(fields.size());
    // With no fields and no columns, one column without a field is made so that the grid has
    // something to show.
    if (n == 0 && columns.Count() == 0) n = 1;
    for (int j = 0; j < n; ++j) {
      TField* f = j < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(j)] : nullptr;
      TColumn* column = nullptr;
      // Columns before j are already in place, so the search starts at j. With fields A, B, C and
      // columns C, A: A is found and moved to 0, B is added and moved to 1, and C is then found at
      // 2. Existing columns are kept and moved, not made anew.
      if (f)
        for (int k = j; k < columns.Count() && !column; ++k)
          if (columns[k]->Field() == f) column = columns[k];
      if (!column) column = columns.AddDefault(f);
      column->SetIndex(j);
    }
  }
  titleOffset_ = Has(options_, TDBGridOption::dgTitles) ? 1 : 0;
  indicatorOffset_ = Has(options_, TDBGridOption::dgIndicator) ? 1 : 0;
  // One data column remains beside the indicator even with an empty collection: no columns plus
  // the indicator gives 2.
  SetColCount(std::max(1, columns_ ? columns_->Count() : 0) + indicatorOffset_);
  TCustomGrid::SetFixedCols(indicatorOffset_);

  TCanvas& c = MeasureCanvas();
  c.Font().Assign(Font());
  // The row height follows the grid's font: a text height of 13 gives 16, or 17 with a one-pixel
  // row line.
  int k = c.TextHeight("Wg") + 3;
  if (Has(options_, TDBGridOption::dgRowLines)) k += GridLineWidth();
  SetDefaultRowHeight(k);
  if (Has(options_, TDBGridOption::dgTitles)) {
    // The title row takes the height of its tallest title font, so that no caption is cut off by a
    // neighbour with a smaller one.
    k = 0;
    for (int i = 0; columns_ && i < columns_->Count(); ++i) {
      c.Font().Assign((*columns_)[i]->Title().Font());
      k = std::max(k, c.TextHeight("Wg") + 4);
    }
    // Still zero means there were no columns to measure, so the grid's own title font decides.
    if (k == 0) {
      c.Font().Assign(titleFont_);
      k = c.TextHeight("Wg") + 4;
    }
    SetRowHeights(0, k);
  }
  // Row heights must be final by now, because the number of rows that fit is worked out from them.
  UpdateRowCount();
  SetColumnAttributes();
  UpdateActive();
  Invalidate();
}

void TCustomDBGrid::SetColumnAttributes() {
  if (!columns_) {
    if (Has(options_, TDBGridOption::dgIndicator) && ColCount() > 0) SetColWidths(0, 11);
    return;
  }
  TDBGridColumns& columns = *columns_;
  for (int i = 0; i < columns.Count() && i + indicatorOffset_ < ColCount(); ++i) {
    TColumn* column = columns[i];
    TField* f = column->Field();
    // The Tab key stops just at columns the user could edit: shown, not read-only, and bound to a
    // modifiable field that is not calculated. The tab loop in HandleGridKey reads these flags.
    SetTabStops(i + indicatorOffset_, column->Showing() && !column->ReadOnly() && dataLink_->Active() && f &&
                                          f->FieldKind() != TFieldKind::fkCalculated && f->CanModify());
    // A hidden column keeps its place with a width of 0, so raw and data column numbers still
    // differ by just the indicator offset.
    SetColWidths(i + indicatorOffset_, column->Showing() ? column->Width() : 0);
  }
  if (Has(options_, TDBGridOption::dgIndicator)) SetColWidths(0, 11);
}

void TCustomDBGrid::UpdateRowCount() {
  const int old = RowCount();
  // There must be more rows than fixed rows, so the count is raised before the title row is made
  // fixed.
  if (RowCount() <= titleOffset_) SetRowCount(titleOffset_ + 1);
  TCustomGrid::SetFixedRows(titleOffset_);
  // With no records, or no form to measure against, one blank data row is kept under the title.
  if (!dataLink_->Active() || dataLink_->RecordCount() == 0 || !ParentForm()) {
    SetRowCount(1 + titleOffset_);
  } else {
    // The count is raised for the moment so that a small old count does not limit VisibleRowCount,
    // which then tells how many rows fit. That sizes the link's buffer, and the buffered records
    // set the real count: with titles, room for 20 rows and 8 records, the result is 9 rows.
    SetRowCount(1000);
    dataLink_->SetBufferCount(VisibleRowCount());
    SetRowCount(dataLink_->RecordCount() + titleOffset_);
    if (Has(options_, TDBGridOption::dgRowSelect)) SetTopRow(FixedRows());
    UpdateActive();
  }
  if (old != RowCount()) Invalidate();
}

void TCustomDBGrid::UpdateActive() {
  if (!dataLink_->Active() || !ParentForm() || IsLoading()) return;
  // The dataset leads and the grid's row follows. With titles shown, active record 3 is grid row
  // 4.
  const int newRow = dataLink_->ActiveRecord() + titleOffset_;
  if (newRow < RowCount() && Row() != newRow) {
    if (!Has(options_, TDBGridOption::dgAlwaysShowEditor)) HideEditor();
    MoveColRow(Col(), newRow, false, false);
    InvalidateEditor();
  }
  TField* f = SelectedField();
  // editText_ holds what the editor last showed or received. A different text in the field means
  // the editor is out of date.
  if (f && f->Text() != editText_) InvalidateEditor();
  UpdateScrollBar();
}

void TCustomDBGrid::UpdateScrollBar() {
  const bool wanted = ScrollBars() == TScrollStyle::ssVertical || ScrollBars() == TScrollStyle::ssBoth;
  TDataSet* ds = dataLink_->Active() ? dataLink_->DataSet() : nullptr;
  // An inactive link counts as -1, which falls into the branch that hides the bar.
  const int count = ds != nullptr ? ds->RecordCount() : -1;
  const int rows = std::max(1, VisibleRowCount());
  // Shown while the records do not all fit; a dataset that cannot count its records has none.
  if (!wanted || count <= rows) {
    ShowScrollBar(this, SB_VERT, false);
    return;
  }
  TScrollInfo info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = count - 1;
  info.nPage = static_cast<unsigned>(rows);
  // Record numbers start at 1 and scroll positions at 0. With 100 records, record 100 gives 99,
  // and a record number of 0 or below is held at 0.
  info.nPos = std::clamp(ds->RecNo() - 1, 0, count - 1);
  SetScrollInfo(this, SB_VERT, info, true);
  ShowScrollBar(this, SB_VERT, true);
}

void TCustomDBGrid::LinkActive(bool value) {
  if (!value) HideEditor();
  bookmarks_.LinkActive(value);
  if (!value) selectionAnchor_.clear();
  // UpdateActive returns early on an inactive link, so the layout below would not reach the scroll
  // bar; it is hidden here instead.
  if (!value) UpdateScrollBar();
  LayoutChanged();
  if (value && Has(options_, TDBGridOption::dgAlwaysShowEditor)) ShowEditor();
}

void TCustomDBGrid::DataChanged() {
  if (!ParentForm()) return;
  UpdateRowCount();
  UpdateActive();
  InvalidateEditor();
  Invalidate();
}

void TCustomDBGrid::Scroll(int distance) {
  if (!ParentForm()) return;
  const int oldRow = Row();
  if (distance != 0) {
    HideEditor();
    // Beyond a full page nothing on screen can be reused, so everything is repainted. For shorter
    // distances the existing picture is shifted.
    if (std::abs(distance) > VisibleRowCount())
      Invalidate();
    else
      ScrollRowPixels(distance);
  }
  // The active record can lie past the rows the grid now has, and UpdateActive ignores such a row,
  // so the count is brought up to date first.
  if (dataLink_->ActiveRecord() >= RowCount() - titleOffset_) UpdateRowCount();
  UpdateActive();
  // The shifted picture has carried the old current row along: from row 5 with distance 2 it is
  // now at row 3. That row must lose its indicator and highlight, and the new row must gain them.
  InvalidateRow(oldRow - distance);
  InvalidateRow(Row());
}

void TCustomDBGrid::EditingChanged() {
  // The indicator is what shows the editing state, so one cell is enough.
  if (Has(options_, TDBGridOption::dgIndicator)) InvalidateCell(0, Row());
}

void TCustomDBGrid::RecordChanged(TField* field) {
  if (!ParentForm()) return;
  // A null field means the whole record may have changed.
  if (!field) {
    Invalidate();
  } else {
    // The loop does not stop at the first match, because several columns may show the same field.
    for (int i = 0; i < Columns().Count(); ++i)
      if (Columns()[i]->Field() == field) InvalidateCol(DataToRawColumn(i));
  }
  TField* selected = SelectedField();
  if ((!field || selected == field) && selected && selected->Text() != editText_) InvalidateEditor();
}

void TCustomDBGrid::UpdateData() {
  // The text goes to the field of the selected column, so this has to run before the selection
  // moves; MoveCol and MouseDown keep that order.
  if (TField* f = SelectedField()) f->SetText(editText_);
}

void TCustomDBGrid::ColWidthsChanged() {
  TCustomGrid::ColWidthsChanged();
  if (!columns_) return;
  // Widths changed from outside a layout are copied back to the columns. When the layout itself
  // sets them, the lock is already held and this is skipped, which prevents a loop. Default
  // columns without an active link are not touched.
  if ((dataLink_->Active() || columns_->State() == TDBGridColumnsState::csCustomized) && AcquireLayoutLock()) {
    struct Leave {
      TCustomDBGrid* g;
      ~Leave() { g->EndLayout(); }
    } leave{this};
    for (int i = indicatorOffset_; i < ColCount() && i - indicatorOffset_ < Columns().Count(); ++i)
      Columns()[i - indicatorOffset_]->SetWidth(ColWidths(i));
  }
}

void TCustomDBGrid::RowHeightsChanged() {
  TCustomGrid::RowHeightsChanged();
  // A layout sets row heights itself and updates the row count afterwards, so it must not be
  // started again from here.
  if (layoutLock_ == 0 && updateLock_ == 0) UpdateRowCount();
}

void TCustomDBGrid::Loaded() {
  TCustomGrid::Loaded();
  if (Columns().Count() > 0) SetColCount(Columns().Count() + indicatorOffset_);
  // InternalLayout does nothing while the grid is loading, so the first real layout happens here.
  LayoutChanged();
}

// ---- Painting ----

void TCustomDBGrid::DrawIndicatorImage(int index, int left, int top) {
  TCanvas& c = Canvas();
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Brush().SetColor(clBlack);
  switch (index) {
    case 1:  // an I-beam
      c.FillRect(Rect(left + 2, top + 1, left + 7, top + 2));
      c.FillRect(Rect(left + 4, top + 1, left + 5, top + 10));
      c.FillRect(Rect(left + 2, top + 9, left + 7, top + 10));
      break;
    case 2:  // a star
      c.FillRect(Rect(left + 4, top + 2, left + 5, top + 9));
      c.FillRect(Rect(left + 1, top + 5, left + 8, top + 6));
      c.FillRect(Rect(left + 2, top + 3, left + 3, top + 4));
      c.FillRect(Rect(left + 6, top + 3, left + 7, top + 4));
      c.FillRect(Rect(left + 2, top + 7, left + 3, top + 8));
      c.FillRect(Rect(left + 6, top + 7, left + 7, top + 8));
      break;
    case 3:  // a dot
      c.FillRect(Rect(left + 3, top + 4, left + 6, top + 7));
      break;
    default:  // an arrow, with a dot when the record is also selected
      // Four one-pixel columns with heights 7, 5, 3 and 1 form a triangle pointing right.
      for (int i = 0; i < 4; ++i) c.FillRect(Rect(left + 2 + i, top + 2 + i, left + 3 + i, top + 9 - i));
      if (index == 4) c.FillRect(Rect(left + 6, top + 4, left + 8, top + 7));
      break;
  }
}

void TCustomDBGrid::DrawTitleCell(int, const TRect& rect, TColumn* column, TGridDrawState) {
  TCanvas& c = Canvas();
  c.Font().Assign(column->Title().Font());
  c.Brush().SetColor(column->Title().Color());
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  if (DefaultDrawing()) WriteText(c, rect, 2, 2, column->Title().Caption(), column->Title().Alignment(), false);
}

void TCustomDBGrid::DrawCell(int col, int row, const TRect& cellRect, TGridDrawState state) {
  TCanvas& c = Canvas();
  TRect rect = cellRect;
  if (IsLoading()) {
    c.Brush().SetColor(Color());
    c.FillRect(rect);
    return;
  }
  // Negative values mark the fixed parts: dataRow below 0 is the title row, dataCol below 0 the
  // indicator column.
  const int dataRow = row - titleOffset_, dataCol = col - indicatorOffset_;
  const bool fixed = state.Contains(TGridDrawStateItem::gdFixed);
  const bool bothLines = Has(options_, TDBGridOption::dgRowLines) && Has(options_, TDBGridOption::dgColLines);
  int frameOffs = 2;
  // The cell shrinks by a pixel on each side to leave room for the raised edge, which is drawn
  // last on the rectangle grown back to full size.
  if (fixed && bothLines) {
    rect = rect.Inflate(-1, -1);
    frameOffs = 1;
  }
  if (fixed && dataCol < 0) {
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.Brush().SetColor(FixedColor());
    c.FillRect(rect);
    if (dataLink_->Active() && dataRow >= 0) {
      // Whether this row is selected is answered for the link's active record, so that is pointed
      // at the row for a moment and then put back.
      const int old = dataLink_->ActiveRecord();
      dataLink_->SetActiveRecord(dataRow);
      const bool multi = Has(options_, TDBGridOption::dgMultiSelect) && bookmarks_.CurrentRowSelected();
      dataLink_->SetActiveRecord(old);
      if (dataRow == old || multi) {
        int indicator = 0;
        switch (dataLink_->DataSet()->State()) {
          case TDataSetState::dsEdit: indicator = 1; break;
          case TDataSetState::dsInsert: indicator = 2; break;
          case TDataSetState::dsBrowse:
            // While browsing, a selected row that is not current gets the dot (3), the current row
            // the arrow with a dot (4), and an unselected current row the plain arrow (0).
            if (multi) indicator = dataRow != old ? 3 : 4;
            break;
          default: break;
        }
        // The image is placed near the right border and centred as 11 pixels high: a cell from 20
        // to 37 gives a top of (57 - 11) / 2 = 23.
        DrawIndicatorImage(indicator, rect.Right - 9 - frameOffs, (rect.Top + rect.Bottom - 11) / 2);
      }
    }
  } else if (dataCol >= 0 && dataCol < Columns().Count()) {
    TColumn* column = Columns()[dataCol];
    if (!column->Showing()) return;
    if (!fixed) {
      c.Font().Assign(column->Font());
      c.Brush().SetColor(column->Color());
    }
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    if (dataRow < 0) {
      DrawTitleCell(dataCol, rect, column, state);
    } else if (!dataLink_->Active()) {
      c.FillRect(rect);
    } else {
      // Field texts are read from the active record, so the link points at this row for the rest
      // of the block. HighlightCell and the drawing events depend on it too. Restore puts the old
      // record back even if an event handler throws.
      const int old = dataLink_->ActiveRecord();
      dataLink_->SetActiveRecord(dataRow);
      struct Restore {
        TGridDataLink* link;
        int old;
        ~Restore() { link->SetActiveRecord(old); }
      } restore{dataLink_.get(), old};
      TField* field = column->Field();
      const AnsiString value = field ? field->DisplayText() : AnsiString();
      if (HighlightCell(dataCol, dataRow, value, state)) {
        c.Brush().SetColor(clHighlight);
        c.Font().SetColor(clHighlightText);
      }
      // This comes after the highlight, so a disabled grid shows grey text in selected cells as
      // well.
      if (!Enabled()) c.Font().SetColor(clGrayText);
      // The default text goes first, so that the events that follow can paint over it.
      if (DefaultDrawing()) WriteText(c, rect, 2, 2, value, column->Alignment(), false);
      if (Columns().State() == TDBGridColumnsState::csDefault) DrawDataCell(rect, field, state);
      DrawColumnCell(rect, dataCol, column, state);
    }
    if (dataRow >= 0 && dataLink_->Active() && DefaultDrawing() && state.Contains(TGridDrawStateItem::gdSelected) &&
        (Has(options_, TDBGridOption::dgAlwaysShowSelection) || Focused()) && !IsDesigning() &&
        !Has(options_, TDBGridOption::dgRowSelect) && updateLock_ == 0 && ParentForm() &&
        ParentForm()->ActiveControl() == this)
      c.DrawFocusRect(rect);
  }
  if (fixed && bothLines) {
    const TRect edge = rect.Inflate(1, 1);
    if (DeviceContext* dc = c.Handle()) {
      DrawEdge(*dc, edge, BDR_RAISEDINNER, BF_RIGHT | BF_BOTTOM);
      DrawEdge(*dc, edge, BDR_RAISEDINNER, BF_LEFT | BF_TOP);
    }
  }
}

bool TCustomDBGrid::HighlightCell(int, int, const AnsiString&, TGridDrawState state) {
  bool result = false;
  // This reads the link's active record and not the row argument, so the caller must have set it,
  // as DrawCell does.
  if (Has(options_, TDBGridOption::dgMultiSelect) && dataLink_->Active()) result = bookmarks_.CurrentRowSelected();
  if (!result)
    result = state.Contains(TGridDrawStateItem::gdSelected) &&
             (Has(options_, TDBGridOption::dgAlwaysShowSelection) || Focused()) &&
             (updateLock_ == 0 || Has(options_, TDBGridOption::dgRowSelect));
  return result;
}

void TCustomDBGrid::DrawColumnCell(const TRect& rect, int dataCol, TColumn* column, TGridDrawState state) {
  if (OnDrawColumnCell) OnDrawColumnCell(this, rect, dataCol, column, state);
}

void TCustomDBGrid::DrawDataCell(const TRect& rect, TField* field, TGridDrawState state) {
  if (OnDrawDataCell) OnDrawDataCell(this, rect, field, state);
}

void TCustomDBGrid::DefaultDrawColumnCell(const TRect& rect, int, TColumn* column, TGridDrawState) {
  // Nothing here sets a font, a brush or a record: the text is drawn with whatever the canvas and
  // the active record hold at the time of the call.
  TField* field = column ? column->Field() : nullptr;
  const AnsiString value = field ? field->DisplayText() : AnsiString();
  WriteText(Canvas(), rect, 2, 2, value, column ? column->Alignment() : TAlignment::taLeftJustify, false);
}

// ---- Editing ----

bool TCustomDBGrid::CanEditShow() { return layoutLock_ == 0 && TCustomGrid::CanEditShow(); }

bool TCustomDBGrid::CanEditModify() {
  if (readOnly_ || !dataLink_->Active() || dataLink_->ReadOnly) return false;
  const int index = SelectedIndex();
  if (index < 0 || index >= Columns().Count()) return false;
  TColumn* column = Columns()[index];
  TField* f = column->Field();
  if (column->ReadOnly() || !f || !f->CanModify() || f->IsBlob()) return false;
  // The request for edit mode may not succeed, so the state is checked afterwards. Modified then
  // marks the coming text as pending; without that mark, UpdateData on the link would not write it
  // to the field.
  dataLink_->Edit();
  if (!dataLink_->Editing()) return false;
  dataLink_->Modified();
  return true;
}

AnsiString TCustomDBGrid::GetEditText(int col, int) {
  AnsiString result;
  const int index = RawToDataColumn(col);
  if (dataLink_->Active() && index >= 0 && index < Columns().Count())
    if (TField* f = Columns()[index]->Field()) result = f->Text();
  // This is remembered as the starting point for comparison, so that later record changes can tell
  // whether the editor is out of date. A missing field or an inactive link gives an empty text.
  editText_ = result;
  return result;
}

// Typing changes just this copy. The field receives it when the link's UpdateData runs, for
// instance on a column change, on Enter or on leaving the grid.
void TCustomDBGrid::SetEditText(int, int, const AnsiString& value) { editText_ = value; }

TEditStyle TCustomDBGrid::GetEditStyle(int col, int) {
  const int index = RawToDataColumn(col);
  if (index < 0 || index >= Columns().Count()) return TEditStyle::esSimple;
  TColumn* column = Columns()[index];
  switch (column->ButtonStyle()) {
    case TColumnButtonStyle::cbsEllipsis: return TEditStyle::esEllipsis;
    case TColumnButtonStyle::cbsNone: return TEditStyle::esSimple;
    default: return column->PickList().empty() ? TEditStyle::esSimple : TEditStyle::esPickList;
  }
}

std::vector<AnsiString> TCustomDBGrid::GetPickList(int col, int) {
  const int index = RawToDataColumn(col);
  if (index < 0 || index >= Columns().Count()) return {};
  return Columns()[index]->PickList();
}

void TCustomDBGrid::EditButtonClick() {
  if (OnEditButtonClick) OnEditButtonClick(this);
}

// ---- Moving and input ----

void TCustomDBGrid::ColEnter() {
  if (OnColEnter) OnColEnter(this);
}

void TCustomDBGrid::ColExit() {
  if (OnColExit) OnColExit(this);
}

void TCustomDBGrid::TitleClick(TColumn* column) {
  if (OnTitleClick) OnTitleClick(column);
}

void TCustomDBGrid::CellClick(TColumn* column) {
  if (OnCellClick) OnCellClick(column);
}

void TCustomDBGrid::MoveCol(int rawCol, int direction) {
  // Pending text is written while the old column is still selected, because it goes to the
  // selected column's field.
  dataLink_->UpdateData();
  rawCol = std::max(std::min(rawCol, ColCount() - 1), indicatorOffset_);
  // Hidden columns are stepped over in the given direction: going right onto 3 when that has width
  // 0 ends at 4. If no visible column is left that way, the move is dropped. Direction 0 takes the
  // column as it is.
  if (direction != 0) {
    while (rawCol < ColCount() && rawCol >= indicatorOffset_ && ColWidths(rawCol) <= 0) rawCol += direction;
    if (rawCol >= ColCount() || rawCol < indicatorOffset_) return;
  }
  const int oldCol = Col();
  if (rawCol == oldCol) return;
  // An exit handler may move the column itself. The flag keeps that inner move from raising the
  // exit event again, and if the column has changed on return, the outer move gives way.
  if (!inColExit_) {
    inColExit_ = true;
    try {
      ColExit();
    } catch (...) {
      inColExit_ = false;
      throw;
    }
    inColExit_ = false;
    if (Col() != oldCol) return;
  }
  if (!Has(options_, TDBGridOption::dgAlwaysShowEditor)) HideEditor();
  SetCol(rawCol);
  ColEnter();
}

bool TCustomDBGrid::AcquireFocus() {
  // A grid that cannot take focus, or is being designed, still answers true. False means that
  // focus was asked for and did not arrive, and callers then drop the action.
  if (CanFocus() && !IsDesigning()) {
    SetFocus();
    return HasFocusOrEditorFocus();
  }
  return true;
}

bool TCustomDBGrid::Sizing(int x, int y) {
  TGridState state;
  int index = -1, pos = 0, ofs = 0;
  CalcSizingState(x, y, state, index, pos, ofs, CalcDrawInfo());
  return state != TGridState::gsNormal;
}

bool TCustomDBGrid::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, shift, mousePos, handled);
  if (!handled) {
    if (!AcquireFocus()) return false;
    // MoveBy returns how many records it moved, so turning the wheel at the end of the data counts
    // as not handled.
    if (dataLink_->Active()) handled = dataLink_->DataSet()->MoveBy(1) != 0;
  }
  return handled;
}

bool TCustomDBGrid::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, shift, mousePos, handled);
  if (!handled) {
    if (!AcquireFocus()) return false;
    if (dataLink_->Active()) handled = dataLink_->DataSet()->MoveBy(-1) != 0;
  }
  return handled;
}

void TCustomDBGrid::WMVScroll(TMessage& m) {
  if (!AcquireFocus() || !dataLink_->Active()) return;
  TDataSet* ds = dataLink_->DataSet();
  switch (static_cast<int>(m.WParam & 0xFFFF)) {
    // One line up means the record just above the window, wherever the current row is: with active
    // record 3 the move is -4.
    case SB_LINEUP: ds->MoveBy(-dataLink_->ActiveRecord() - 1); break;
    // The same idea downwards: with 10 buffered records and active record 3, the move is 7, one
    // past the last buffered row.
    case SB_LINEDOWN: ds->MoveBy(dataLink_->RecordCount() - dataLink_->ActiveRecord()); break;
    case SB_PAGEUP: ds->MoveBy(-VisibleRowCount()); break;
    case SB_PAGEDOWN: ds->MoveBy(VisibleRowCount()); break;
    // The high word carries the thumb position, which starts at 0, while record numbers start at
    // 1; this reverses the conversion in UpdateScrollBar.
    case SB_THUMBPOSITION: ds->SetRecNo(static_cast<int>((m.WParam >> 16) & 0xFFFF) + 1); break;
    case SB_TOP: ds->First(); break;
    case SB_BOTTOM: ds->Last(); break;
    default: break;
  }
}

void TCustomDBGrid::WMSize(TMessage& m) {
  TCustomGrid::WMSize(m);
  // A new height changes how many rows fit, and so the size of the link's buffer.
  if (updateLock_ == 0) UpdateRowCount();
  InvalidateRow(0);
}

void TCustomDBGrid::DoExit() {
  // Focus going to the grid's own editor is not a real exit, so no record is cancelled and no text
  // written.
  if (ParentForm() && InplaceEditor() && ParentForm()->ActiveControl() == InplaceEditor()) {
    TCustomGrid::DoExit();
    return;
  }
  if (dataLink_->Active()) {
    TDataSet* ds = dataLink_->DataSet();
    // A new record that nobody has filled in is thrown away on leaving. In the other cases pending
    // text is written to its field.
    if (Has(options_, TDBGridOption::dgCancelOnExit) && ds->State() == TDataSetState::dsInsert && !ds->Modified() &&
        !dataLink_->IsModified())
      ds->Cancel();
    else
      dataLink_->UpdateData();
  }
  TCustomGrid::DoExit();
}

void TCustomDBGrid::ClearSelection() {
  if (Has(options_, TDBGridOption::dgMultiSelect)) {
    bookmarks_.Clear();
    // The next Shift move then starts a new range with its own anchor.
    selecting_ = false;
  }
}

void TCustomDBGrid::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomGrid::KeyDown(key, shift);
  HandleGridKey(key, shift);
}

void TCustomDBGrid::HandleGridKey(std::uint16_t& key, TShiftState shift) {
  if (!dataLink_->Active() || Columns().Count() == 0) return;
  TDataSet* ds = dataLink_->DataSet();
  auto doSelection = [&](bool select, int direction) {
    bool addAfter = false;
    BeginUpdate();
    struct Leave {
      TCustomDBGrid* g;
      ~Leave() { g->EndUpdate(); }
    } leave{this};
    if (Has(options_, TDBGridOption::dgMultiSelect)) {
      if (select && shift.Contains(TShiftStateItem::ssShift)) {
        // The first Shift move fixes the anchor, marks the current row and will mark the row it
        // arrives at.
        if (!selecting_) {
          selectionAnchor_ = bookmarks_.CurrentRow();
          bookmarks_.SetCurrentRowSelected(true);
          selecting_ = true;
          addAfter = true;
        } else {
          // Moving away from the anchor, or starting on it, marks the row reached; moving back
          // towards it unmarks the row being left. Going down (1) from above the anchor, Compare
          // gives -1, which equals -direction, so the row is unmarked. This relies on Compare
          // returning exactly -1, 0 or 1.
          addAfter = bookmarks_.Compare(bookmarks_.CurrentRow(), selectionAnchor_) != -direction;
          if (!addAfter) bookmarks_.SetCurrentRowSelected(false);
        }
      } else {
        ClearSelection();
      }
    }
    ds->MoveBy(direction);
    if (addAfter) bookmarks_.SetCurrentRowSelected(true);
  };
  auto nextRow = [&](bool select) {
    // Leaving a blank new record downwards cancels it, so that no empty rows pile up; at the end
    // of the data it simply stays.
    if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && !dataLink_->IsModified()) {
      if (dataLink_->Eof()) return;
      ds->Cancel();
    } else {
      doSelection(select, 1);
    }
    // Stepping past the last record opens a new one, provided that the dataset and the grid allow
    // editing.
    if (dataLink_->Eof() && ds->CanModify() && !readOnly_ && Has(options_, TDBGridOption::dgEditing)) ds->Append();
  };
  auto priorRow = [&](bool select) {
    // On a blank record at the end, cancelling takes the place of the upward move.
    if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && dataLink_->Eof() && !dataLink_->IsModified())
      ds->Cancel();
    else
      doSelection(select, -1);
  };
  auto tab = [&](bool forward) {
    int col = Col();
    const int original = col;
    BeginUpdate();
    struct Leave {
      TCustomDBGrid* g;
      ~Leave() { g->EndUpdate(); }
    } leave{this};
    for (;;) {
      col += forward ? 1 : -1;
      if (col >= ColCount()) {
        nextRow(false);
        col = indicatorOffset_;
      } else if (col < indicatorOffset_) {
        priorRow(false);
        col = ColCount() - 1;
      }
      // Coming round to the starting column ends the search, so a grid without tab stops cannot
      // loop forever. The row change made on wrapping stays in force.
      if (col == original) return;
      if (TabStops(col)) {
        MoveCol(col, 0);
        return;
      }
    }
  };
  const bool rowSelect = Has(options_, TDBGridOption::dgRowSelect);
  if (shift.Contains(TShiftStateItem::ssCtrl)) {
    // Just the keys that move between records drop the selection. Delete is left out because it
    // needs the bookmark list below.
    switch (key) {
      case VK_UP:
      case VK_PRIOR:
      case VK_DOWN:
      case VK_NEXT:
      case VK_HOME:
      case VK_END: ClearSelection(); break;
      default: break;
    }
    switch (key) {
      case VK_UP:
      case VK_PRIOR: ds->MoveBy(-dataLink_->ActiveRecord()); break;
      case VK_DOWN:
      // Goes to the last row of the window: with a buffer of 10 and active record 3, the move is
      // 6, to row 9.
      case VK_NEXT: ds->MoveBy(dataLink_->BufferCount() - dataLink_->ActiveRecord() - 1); break;
      // The direction points inwards, so a hidden column at the edge is skipped in favour of the
      // nearest visible one.
      case VK_LEFT: MoveCol(indicatorOffset_, 1); break;
      case VK_RIGHT: MoveCol(ColCount() - 1, -1); break;
      case VK_HOME: ds->First(); break;
      case VK_END: ds->Last(); break;
      case VK_DELETE:
        if (!readOnly_ && !ds->IsEmpty() && ds->CanModify()) {
          // Marked records take precedence: if there are any, they are deleted and not the current
          // record as such.
          if (bookmarks_.Count() > 0)
            bookmarks_.Delete();
          else
            ds->Delete();
        }
        break;
      default: break;
    }
    return;
  }
  switch (key) {
    case VK_UP: priorRow(true); break;
    case VK_DOWN: nextRow(true); break;
    case VK_LEFT:
      // With whole rows selected there is no current cell to move, so the view scrolls sideways
      // instead.
      if (rowSelect) {
        ClearSelection();
        SetLeftCol(LeftCol() - 1);
      } else {
        MoveCol(Col() - 1, -1);
      }
      break;
    case VK_RIGHT:
      if (rowSelect) {
        ClearSelection();
        SetLeftCol(LeftCol() + 1);
      } else {
        MoveCol(Col() + 1, 1);
      }
      break;
    case VK_HOME:
      // With a single data column, or with whole rows selected, there is nothing to reach
      // sideways, so Home goes to the first record. End works the same way for the last.
      if (ColCount() == indicatorOffset_ + 1 || rowSelect) {
        ClearSelection();
        ds->First();
      } else {
        MoveCol(indicatorOffset_, 1);
      }
      break;
    case VK_END:
      if (ColCount() == indicatorOffset_ + 1 || rowSelect) {
        ClearSelection();
        ds->Last();
      } else {
        MoveCol(ColCount() - 1, -1);
      }
      break;
    case VK_NEXT:
      ClearSelection();
      ds->MoveBy(VisibleRowCount());
      break;
    case VK_PRIOR:
      ClearSelection();
      ds->MoveBy(-VisibleRowCount());
      break;
    case VK_INSERT:
      if (ds->CanModify() && !readOnly_ && Has(options_, TDBGridOption::dgEditing)) {
        ClearSelection();
        ds->Insert();
      }
      break;
    case VK_TAB:
      if (!shift.Contains(TShiftStateItem::ssAlt)) tab(!shift.Contains(TShiftStateItem::ssShift));
      break;
    case VK_ESCAPE:
      // The first Escape gives up pending text, and a further one cancels the dataset's edit.
      dataLink_->Reset();
      ClearSelection();
      if (!Has(options_, TDBGridOption::dgAlwaysShowEditor)) HideEditor();
      break;
    case VK_F2: SetEditorMode(true); break;
    default: break;
  }
}

void TCustomDBGrid::KeyPress(char& key) {
  if (!Has(options_, TDBGridOption::dgAlwaysShowEditor) && key == '\r') dataLink_->UpdateData();
  TCustomGrid::KeyPress(key);
}

void TCustomDBGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (!AcquireFocus()) return;
  if (shift.Contains(TShiftStateItem::ssDouble) && button == TMouseButton::mbLeft) {
    DblClick();
    return;
  }
  if (Sizing(x, y)) {
    // Pending text is written before the base class starts to resize.
    dataLink_->UpdateData();
    TCustomGrid::MouseDown(button, shift, x, y);
    return;
  }
  const TGridCoord cell = MouseCoord(x, y);
  if (cell.X < 0 && cell.Y < 0) {
    TCustomGrid::MouseDown(button, shift, x, y);
    return;
  }
  // Presses on titles go to the base class, which handles the dragging of columns; the click event
  // itself comes from MouseUp.
  if ((IsDesigning() || Has(options_, TDBGridOption::dgColumnResize)) && cell.Y < titleOffset_) {
    dataLink_->UpdateData();
    TCustomGrid::MouseDown(button, shift, x, y);
    return;
  }
  if (!dataLink_->Active()) return;
  BeginUpdate();
  struct Leave {
    TCustomDBGrid* g;
    ~Leave() { g->EndUpdate(); }
  } leave{this};
  // The text must reach the field before the record or column changes, or it would land in the
  // wrong place.
  dataLink_->UpdateData();
  HideEditor();
  // The old cell is kept because the moves below change it, and the test at the end needs to know
  // whether the click hit the cell that was already current.
  const int oldCol = Col(), oldRow = Row();
  // The record moves by the distance between the rows: from row 3, a click on row 6 moves 3
  // records on. The grid's own row then follows the dataset.
  if (cell.Y >= titleOffset_ && cell.Y - Row() != 0) dataLink_->DataSet()->MoveBy(cell.Y - Row());
  if (cell.X >= indicatorOffset_) MoveCol(cell.X, 0);
  if (Has(options_, TDBGridOption::dgMultiSelect) && dataLink_->Active()) {
    // A click ends a Shift range. With Ctrl it toggles this one row; without, the row becomes the
    // whole selection.
    selecting_ = false;
    if (shift.Contains(TShiftStateItem::ssCtrl)) {
      bookmarks_.SetCurrentRowSelected(!bookmarks_.CurrentRowSelected());
    } else {
      bookmarks_.Clear();
      bookmarks_.SetCurrentRowSelected(true);
    }
  }
  // A first click just selects a cell, and a second on the same cell opens the editor, unless the
  // editor is always shown.
  if (button == TMouseButton::mbLeft &&
      ((cell.X == oldCol && cell.Y == oldRow) || Has(options_, TDBGridOption::dgAlwaysShowEditor)))
    ShowEditor();
  else
    InvalidateEditor();
}

void TCustomDBGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // The state is read before the base class handles the release, since that may end the sizing,
  // and a finished resize must not count as a click.
  const TGridState saved = gridState_;
  TCustomGrid::MouseUp(button, shift, x, y);
  if (saved == TGridState::gsRowSizing || saved == TGridState::gsColSizing) return;
  if (InplaceEditor() && InplaceEditor()->Visible() && InplaceEditor()->BoundsRect().Contains(x, y)) return;
  const TGridCoord cell = MouseCoord(x, y);
  if (button == TMouseButton::mbLeft && cell.X >= indicatorOffset_ && cell.Y >= 0) {
    if (cell.Y < titleOffset_) {
      const int index = RawToDataColumn(cell.X);
      if (index < Columns().Count()) TitleClick(Columns()[index]);
    } else {
      // The event reports the selected column, which is not necessarily the one under the pointer.
      const int index = SelectedIndex();
      if (index >= 0 && index < Columns().Count()) CellClick(Columns()[index]);
    }
  }
}

}  // namespace pw
