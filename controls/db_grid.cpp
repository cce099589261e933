// TqexDBGrid's data model: styles, columns, options and their setters, the overrides of the
// base grid's layout and messages, automatic column widths and cell hints.
#include "controls/db_grid.h"

#include <algorithm>
#include <cmath>

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/draw_text.h"
#include "platform/packs/inplace_edit.h"
#include "platform/ui/form.h"
#include "platform/ui/hint_info.h"
#include "platform/ui/image_list.h"

namespace qex {

using pw::TDBGridOption;
using pw::TDBGridOptions;

namespace {

// The system check box bitmap holds 4 x 3 boxes.
constexpr int kCheckBitmapWidth = 52;
constexpr int kCheckBitmapHeight = 39;

// Copies the settings one by one and leaves the target the object its grid already owns. The
// source is not const because its getters are called on it, which is why SetTitle casts const
// away.
void CopyGradient(TqexGradientDraw& target, TqexGradientDraw& source) {
  target.SetDirection(source.Direction());
  target.SetColorFrom(source.ColorFrom());
  target.SetColorTo(source.ColorTo());
}

// The column classes can be made by name from start to shutdown.
struct ClassRegistration {
  // Runs while static objects are built, before main, and the destructor undoes it at exit. A
  // collection made by name has no grid yet, hence the nullptr.
  ClassRegistration() {
    pw::RegisterClass("TqexDBColumn", [] { return std::make_unique<TqexDBColumn>(); });
    pw::RegisterClass("TqexDBGridColumns", [] { return std::make_unique<TqexDBGridColumns>(nullptr); });
  }
  ~ClassRegistration() {
    pw::UnRegisterClass("TqexDBColumn");
    pw::UnRegisterClass("TqexDBGridColumns");
  }
} classRegistration;

}  // namespace

// ---- Style objects ----

void TRowParams::Assign(const TRowParams& source) {
  colour_ = source.colour_;
  font_.Assign(source.font_);
}

// Both row styles start with a copy of the grid's font, so the grid's own font must exist before
// its style object is made.
TqexDBGridStripes::TqexDBGridStripes(TqexDBGrid* grid) {
  evenRows_.Font().Assign(grid->Font());
  oddRows_.Font().Assign(grid->Font());
}

// Copies without repainting; SetStripes of the style object repaints once afterwards.
void TqexDBGridStripes::Assign(const TqexDBGridStripes& source) {
  evenRows_.Assign(source.evenRows_);
  oddRows_.Assign(source.oddRows_);
}

TqexDBGridHighlighting::TqexDBGridHighlighting(TqexDBGrid* grid) : grid_(grid) {
  selected_.Font().Assign(grid->Font());
  active_.Font().Assign(grid->Font());
  // The active row starts out in the grid's font with bold added to whatever style that font has.
  active_.Font().SetStyle(active_.Font().Style() + pw::TFontStyles{pw::TFontStyle::fsBold});
}

void TqexDBGridHighlighting::SetUseSelected(bool value) {
  if (value == useSelected_) return;
  useSelected_ = value;
  if (!grid_->IsDesigning()) grid_->Invalidate();
}

// Writes the flag directly instead of through SetUseSelected, leaving the single repaint to the
// caller, SetHighlighting.
void TqexDBGridHighlighting::Assign(const TqexDBGridHighlighting& source) {
  useSelected_ = source.useSelected_;
  selected_.Assign(source.selected_);
  active_.Assign(source.active_);
}

TqexDBGridStyle::TqexDBGridStyle(TqexDBGrid* grid)
    : grid_(grid), title_(std::make_unique<TqexGradientDraw>(grid)), highlighting_(grid), stripes_(grid) {}

TqexDBGridStyle::~TqexDBGridStyle() = default;

void TqexDBGridStyle::SetUseStripes(bool value) {
  if (value == useStripes_) return;
  useStripes_ = value;
  grid_->Invalidate();
}

void TqexDBGridStyle::SetTitle(const TqexGradientDraw& value) {
  // The cast serves only to read the source through its non-const getters.
  CopyGradient(*title_, const_cast<TqexGradientDraw&>(value));
  grid_->Invalidate();
}

void TqexDBGridStyle::SetHighlighting(const TqexDBGridHighlighting& value) {
  highlighting_.Assign(value);
  grid_->Invalidate();
}

void TqexDBGridStyle::SetStripes(const TqexDBGridStripes& value) {
  stripes_.Assign(value);
  grid_->Invalidate();
}

void TqexDBGridStyle::SetTitleHeight(int value) {
  if (value == titleHeight_) return;
  titleHeight_ = value;
  // ApplyTitleHeight reads the height back from this object, so the field has to be stored first.
  grid_->ApplyTitleHeight();
  grid_->Invalidate();
}

// ---- Columns ----

TqexDBGrid* TqexDBColumn::Grid() const { return dynamic_cast<TqexDBGrid*>(pw::TColumn::Grid()); }

// Does nothing for a column outside a TqexDBGrid or for a grid without a title row; otherwise the
// titles are row 0.
void TqexDBColumn::RepaintTitle() {
  TqexDBGrid* g = Grid();
  if (g && g->TitleOffset() > 0) g->InvalidateRow(0);
}

void TqexDBColumn::SetUseImages(bool value) {
  if (value == useImages_) return;
  useImages_ = value;
  // False reports a change of this one column, not of the whole collection.
  Changed(false);
}

void TqexDBColumn::SetMemoTextDisplay(TMemoTextDisplay value) {
  if (value == memoTextDisplay_) return;
  memoTextDisplay_ = value;
  Changed(false);
}

void TqexDBColumn::SetTextEllipsis(TqexTextEllipsis value) {
  if (value == textEllipsis_) return;
  textEllipsis_ = value;
  Changed(false);
}

// The new order is stored before OnSortChanged is called, so the handler reads the new value from
// the column. Setting the same order again raises no event.
void TqexDBColumn::SetSortType(TqexSortType value) {
  if (value == sortType_) return;
  sortType_ = value;
  Changed(false);
  TqexDBGrid* g = Grid();
  if (g && g->OnSortChanged) g->OnSortChanged(g, this);
  RepaintTitle();
}

void TqexDBColumn::SetFiltered(bool value) {
  if (value == filtered_) return;
  filtered_ = value;
  RepaintTitle();
}

// A width set from outside an automatic pass makes the present widths the new proportions: all
// base widths go back to -1, and the next pass records them afresh. Widths set by the pass itself
// must not do this, or its rounding would pile up from one resize to the next. The reset comes
// before the base call, which may set off a layout change.
void TqexDBColumn::SetWidth(int value) {
  if (value == Width()) return;
  TqexDBGrid* g = Grid();
  if (g && !g->InsideAutoWidth())
    for (int i = 0; i < g->Columns().Count(); ++i) g->Columns()[i]->baseWidth_ = -1;
  pw::TColumn::SetWidth(value);
}

// The update bracket groups the changes into one notification. A source that is not a TqexDBColumn
// gives only what the base class copies. The sort order goes through its setter, so OnSortChanged
// can be raised by an assignment too.
void TqexDBColumn::Assign(const pw::TPersistent& source) {
  if (Collection()) Collection()->BeginUpdate();
  pw::TColumn::Assign(source);
  if (const auto* other = dynamic_cast<const TqexDBColumn*>(&source)) {
    SetSortType(other->sortType_);
    Tag = other->Tag;
    textEllipsis_ = other->textEllipsis_;
  }
  if (Collection()) Collection()->EndUpdate();
}

void TqexDBColumn::RestoreDefaults() {
  pw::TColumn::RestoreDefaults();
  // The restored width is recorded as the new base by the next automatic pass.
  baseWidth_ = -1;
}

// The factory makes every column the collection adds a TqexDBColumn, which code that indexes
// Columns() counts on.
TqexDBGridColumns::TqexDBGridColumns(pw::TCustomDBGrid* grid)
    : pw::TDBGridColumns(grid, [] { return std::make_unique<TqexDBColumn>(); }) {}

// ---- The grid ----

pw::TSize TqexDBGrid::CheckBoxSize() {
  // One box is a single cell of the bitmap: 52 / 4 by 39 / 3, so 13 by 13 pixels.
  static const pw::TSize size{kCheckBitmapWidth / 4, kCheckBitmapHeight / 3};
  return size;
}

// Bitmaps are registered before they are loaded by name, and the style object is made before
// SetOptions, since layout code reads the title height from it.
TqexDBGrid::TqexDBGrid(pw::TComponent* owner) : pw::TDBGrid(owner) {
  RegisterGridBitmaps();
  // Holds back automatic widths while the grid is being set up; Loaded releases it.
  autoWidthLock_ = true;
  gridStyle_ = std::make_unique<TqexDBGridStyle>(this);
  indicators_ = new pw::TImageList(this);
  static const char* const kIndicatorNames[] = {"QEX_DBGARROW", "QEX_DBGEDIT", "QEX_DBGINSERT", "QEX_MSDOT",
                                                "QEX_MSARROW"};
  for (int i = 0; i < 5; ++i) {
    pw::TBitmap image;
    image.LoadFromResourceName(kIndicatorNames[i]);
    // The first image fixes the size of the list, so this must happen before any image is added.
    if (i == 0) indicators_->SetSize(image.Width(), image.Height());
    indicators_->Add(image);
  }
  pressedCol_ = -1;
  CheckBoxSize();
  // 11 is the plain indicator width. SetExOptions compares with this number to tell an untouched
  // width from one that was set by hand.
  widthOfIndicator_ = 11;
  // Assigned directly, since SetExOptions would start layout work on a grid that is still being
  // built.
  exOptions_ = {TExOption::eoAutoWidth, TExOption::eoBooleanAsCheckBox, TExOption::eoCellHint,
                TExOption::eoDisableDelete, TExOption::eoDisableInsert, TExOption::eoKeepSelection,
                TExOption::eoTitleLines};
  TDBGridOptions o = pw::TDBGrid::Options();
  o = o - TDBGridOptions{TDBGridOption::dgIndicator, TDBGridOption::dgColumnResize, TDBGridOption::dgColLines,
                         TDBGridOption::dgRowLines};
  o = o + TDBGridOptions{TDBGridOption::dgRowSelect, TDBGridOption::dgAlwaysShowSelection};
  SetOptions(o);
  SetParentCtl3D(false);
  SetCtl3D(false);
}

TqexDBGrid::~TqexDBGrid() {
  // Detaching comes first, so that the data link does not call into a grid whose members are
  // already being destroyed.
  dataLink_->Detach();
  anchor_.clear();
}

// Multi-select is kept in a flag of this class and never passed to the base grid, so it has to be
// asked for separately.
bool TqexDBGrid::HasOption(TDBGridOption option) const {
  if (option == TDBGridOption::dgMultiSelect) return multiSelect_;
  return pw::TDBGrid::Options().Contains(option);
}

void TqexDBGrid::SetFlat(bool value) {
  if (value == flat_) return;
  flat_ = value;
  RecreateWnd();
}

// Asks to be told when the image list is freed; Notification then clears the pointer. The request
// to the former list is withdrawn first, and null simply removes the images.
void TqexDBGrid::SetImages(pw::TCustomImageList* value) {
  if (value == images_) return;
  if (images_) RemoveFreeNotification(images_);
  images_ = value;
  if (images_) FreeNotification(images_);
  Invalidate();
}

// Reading the options has a side effect during loading: an always-visible editor is switched off
// in the base grid and remembered, and Loaded switches it on again. The multi-select bit is filled
// in from this class's own flag.
TDBGridOptions TqexDBGrid::Options() {
  TDBGridOptions inherited = pw::TDBGrid::Options();
  if (IsLoading() && inherited.Contains(TDBGridOption::dgAlwaysShowEditor)) {
    heldBackAlwaysShowEditor_ = true;
    inherited.Exclude(TDBGridOption::dgAlwaysShowEditor);
    pw::TDBGrid::SetOptions(inherited);
  }
  if (multiSelect_)
    inherited.Include(TDBGridOption::dgMultiSelect);
  else
    inherited.Exclude(TDBGridOption::dgMultiSelect);
  return inherited;
}

// Takes multi-select out before the base grid sees it. Switching it off also clears the selected
// rows, so no selection outlives the mode.
void TqexDBGrid::SetOptions(TDBGridOptions value) {
  const bool multi = value.Contains(TDBGridOption::dgMultiSelect);
  value.Exclude(TDBGridOption::dgMultiSelect);
  pw::TDBGrid::SetOptions(value);
  if (multi != multiSelect_) {
    multiSelect_ = multi;
    if (!multi) SelectedRows().Clear();
  }
}

// Room for a check box beside the indicator image. With both kinds of grid lines it is 4 + 13 = 17
// plus the image's width, otherwise 8 + 13 = 21 plus that width.
int TqexDBGrid::CheckBoxIndicatorWidth() const {
  const bool lines = HasOption(TDBGridOption::dgColLines) && HasOption(TDBGridOption::dgRowLines);
  return (lines ? 4 : 8) + CheckBoxSize().cx + indicators_->Width();
}

void TqexDBGrid::SetExOptions(TExOptions value) {
  if (value == exOptions_) return;
  exOptions_ = value;
  // Row sizing is the one extended option that the base grid carries out itself, so it is passed
  // on here.
  pw::TGridOptions grid = pw::TCustomGrid::Options();
  if (value.Contains(TExOption::eoRowSizing))
    grid.Include(pw::TGridOption::goRowSizing);
  else
    grid.Exclude(pw::TGridOption::goRowSizing);
  pw::TCustomGrid::SetOptions(grid);
  const int m = CheckBoxIndicatorWidth();
  // Only the plain width of 11 is widened for check boxes, and only the exact check box width is
  // taken back. A width chosen by hand survives both changes.
  if (value.Contains(TExOption::eoCheckBoxSelect) && widthOfIndicator_ == 11) {
    widthOfIndicator_ = m;
    SetColumnAttributes();
  } else if (!value.Contains(TExOption::eoCheckBoxSelect) && widthOfIndicator_ == m) {
    widthOfIndicator_ = 11;
    SetColumnAttributes();
  }
  if (value.Contains(TExOption::eoAutoWidth)) ApplyAutoWidth();
  ApplyTitleHeight();
  ApplyTitleLines();
  Invalidate();
}

void TqexDBGrid::SetWidthOfIndicator(int value) {
  if (value == widthOfIndicator_) return;
  // The minimum depends on the options: 20 when the fixed part looks like a column, the check box
  // width when rows have boxes, 11 otherwise. A request for 5 in a plain grid gives 11.
  int minimum = 11;
  if (exOptions_.Contains(TExOption::eoFixedLikeColumn))
    minimum = 20;
  else if (exOptions_.Contains(TExOption::eoCheckBoxSelect))
    minimum = std::max(minimum, CheckBoxIndicatorWidth());
  widthOfIndicator_ = std::max(value, minimum);
  SetColumnAttributes();
}

// The base class sets up the columns afresh, so the indicator's width and the fixed columns are
// put back after it each time.
void TqexDBGrid::SetColumnAttributes() {
  pw::TDBGrid::SetColumnAttributes();
  if (HasOption(TDBGridOption::dgIndicator) && ColCount() > 0) SetColWidths(0, widthOfIndicator_);
  SetFixedCols(fixedCols_);
}

// The value counts data columns, while the base grid also counts the indicator. Without active
// data the number is only remembered, and SetColumnAttributes passes it in again later.
void TqexDBGrid::SetFixedCols(int value) {
  const int offset = IndicatorOffset();
  if (DataLink().Active() && !IsLoading() && ColCount() - offset > 1) {
    const int row = Row();
    // Leaves at least one column that scrolls. With 6 grid columns, one of them the indicator, a
    // value of 9 becomes min(10, 5) = 5, and fixedCols_ is stored as 4.
    const int applied = std::min(std::max(0, value) + offset, ColCount() - 1);
    pw::TCustomGrid::SetFixedCols(applied);
    for (int i = offset; i < applied; ++i) SetTabStops(i, false);
    // Changing the fixed columns can move the current cell, so the row is put back if it still
    // exists.
    if (Row() != row && row < RowCount()) MoveColRow(Col(), row, true, false);
    fixedCols_ = applied - offset;
  } else {
    fixedCols_ = std::max(0, value);
  }
}

int TqexDBGrid::FixedCols() const {
  if (DataLink().Active()) return pw::TCustomGrid::FixedCols() - IndicatorOffset();
  return fixedCols_;
}

// A new default resets the height of each row, the titles included, so the title height is saved
// and set again. Zero is ignored.
void TqexDBGrid::SetDefaultRowHeight(int value) {
  if (value == 0 || value == pw::TCustomGrid::DefaultRowHeight()) return;
  const bool titles = HasOption(TDBGridOption::dgTitles) && RowCount() > 0;
  const int title = titles ? RowHeights(0) : 0;
  pw::TCustomGrid::SetDefaultRowHeight(value);
  if (titles) SetRowHeights(0, title);
}

void TqexDBGrid::RestoreDefaultRowHeight(int height) {
  if (height > 0 && height != pw::TCustomGrid::DefaultRowHeight()) pw::TCustomGrid::SetDefaultRowHeight(height);
}

void TqexDBGrid::ApplyTitleHeight() {
  if (!HasOption(TDBGridOption::dgTitles) || RowCount() == 0) return;
  try {
    SetRowHeights(0, gridStyle_->TitleHeight());
  } catch (...) {
    // The title keeps its height.
  }
}

// Title lines are drawn with each cell; a change of them only needs the titles repainted.
void TqexDBGrid::ApplyTitleLines() {
  if (HasOption(TDBGridOption::dgTitles)) InvalidateRow(0);
}

// Puts the current column back where it was, but never into the fixed part or past the last
// column. The base count is used for the limit because it includes the indicator, as Col() does.
void TqexDBGrid::KeepCurrentColumn(int oldCol) {
  if (!DataLink().Active() || FixedCols() <= 0 || ColCount() == 0) return;
  const int col = std::min(std::max(pw::TCustomGrid::FixedCols(), oldCol), ColCount() - 1);
  if (col != Col()) SetCol(col);
}

void TqexDBGrid::Loaded() {
  // The lock must be open before widths can be fitted. The explicit pass follows the base call
  // because ApplyAutoWidth refuses to work while the grid is loading.
  autoWidthLock_ = false;
  pw::TDBGrid::Loaded();
  if (exOptions_.Contains(TExOption::eoAutoWidth)) ApplyAutoWidth();
  if (heldBackAlwaysShowEditor_) {
    heldBackAlwaysShowEditor_ = false;
    // Goes to the base options directly, so this class's multi-select handling is not involved.
    pw::TDBGrid::SetOptions(pw::TDBGrid::Options() + TDBGridOptions{TDBGridOption::dgAlwaysShowEditor});
  }
}

void TqexDBGrid::Notification(pw::TComponent* component, pw::TOperation operation) {
  pw::TDBGrid::Notification(component, operation);
  if (operation == pw::TOperation::opRemove && component == images_) images_ = nullptr;
}

pw::TDBGridColumns* TqexDBGrid::CreateColumns() { return new TqexDBGridColumns(this); }

// Shared ending of the layout overrides. Restoring the row height can reset the title row, so the
// title height is applied after it. Callers must read the height and column before their base
// call, which may change both.
void TqexDBGrid::AfterLayout(int height, int oldCol, bool autoWidth) {
  RestoreDefaultRowHeight(height);
  KeepCurrentColumn(oldCol);
  if (autoWidth && exOptions_.Contains(TExOption::eoAutoWidth)) ApplyAutoWidth();
  ApplyTitleHeight();
  ApplyTitleLines();
}

void TqexDBGrid::LinkActive(bool value) {
  const int height = DefaultRowHeight();
  const int oldCol = Col();
  pw::TDBGrid::LinkActive(value);
  if (!value) anchor_.clear();
  AfterLayout(height, oldCol, true);
}

void TqexDBGrid::LayoutChanged() {
  const int height = DefaultRowHeight();
  const int oldCol = Col();
  pw::TDBGrid::LayoutChanged();
  AfterLayout(height, oldCol, true);
}

void TqexDBGrid::ColWidthsChanged() {
  const int height = DefaultRowHeight();
  const int oldCol = Col();
  pw::TDBGrid::ColWidthsChanged();
  // Setting widths in an automatic pass leads back here; the lock keeps that from starting another
  // pass. OnColWidthsChanged is still raised for such changes.
  AfterLayout(height, oldCol, !autoWidthLock_ && !IsDesigning());
  if (OnColWidthsChanged) OnColWidthsChanged(this);
}

void TqexDBGrid::SizeChanged(int oldColCount, int oldRowCount) {
  pw::TDBGrid::SizeChanged(oldColCount, oldRowCount);
  if (exOptions_.Contains(TExOption::eoAutoWidth)) ApplyAutoWidth();
}

void TqexDBGrid::TopLeftChanged() {
  if (HasOption(TDBGridOption::dgRowSelect) && DefaultDrawing()) InvalidateRow(Row());
  StopTitleTracking();
  pw::TDBGrid::TopLeftChanged();
  if (exOptions_.Contains(TExOption::eoAutoWidth)) ApplyAutoWidth();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

void TqexDBGrid::CreateParams(pw::TCreateParams& params) {
  pw::TDBGrid::CreateParams(params);
  params.Style |= pw::WS_TABSTOP;
}

void TqexDBGrid::WMNCCalcSize(pw::TMessage& m) {
  // Columns are fitted to the client width, so the horizontal scroll bar is removed before the
  // base class works out the client area.
  if (exOptions_.Contains(TExOption::eoAutoWidth)) SetWindowStyle(WindowStyle() & ~pw::WS_HSCROLL);
  pw::TDBGrid::WMNCCalcSize(m);
}

void TqexDBGrid::WMSize(pw::TMessage& m) {
  pw::TDBGrid::WMSize(m);
  if (!IsLoading()) Invalidate();
}

void TqexDBGrid::WMHScroll(pw::TMessage& m) {
  pw::TDBGrid::WMHScroll(m);
  if (gridStyle_->UseStripes()) Invalidate();
}

void TqexDBGrid::Scroll(int distance) {
  pw::TDBGrid::Scroll(distance);
  // Striped rows are repainted as a whole, not left to the base grid's partial scrolling. With
  // multi-select the indicator column is redrawn too.
  if (gridStyle_->UseStripes()) Invalidate();
  if (HasOption(TDBGridOption::dgIndicator) && multiSelect_) InvalidateCol(0);
}

// True means the click belongs to the grid: on the title row, or outside every cell, where both
// coordinates are negative. The event is raised only over a real data column, so the title cell
// over the indicator is claimed without an event.
bool TqexDBGrid::TitleRightClick(int x, int y) {
  if (!HasOption(TDBGridOption::dgTitles)) return false;
  const pw::TGridCoord cell = MouseCoord(x, y);
  if (cell.Y != 0 && !(cell.X < 0 && cell.Y < 0)) return false;
  const int dataCol = RawToDataColumn(cell.X);
  if (cell.Y == 0 && dataCol >= 0 && dataCol < Columns().Count() && OnRightClickTitle) OnRightClickTitle(this);
  return true;
}

void TqexDBGrid::WMRButtonUp(pw::TMessage& m) {
  // A release over the titles (or beside every cell) is the grid's; it makes no context menu.
  if (TitleRightClick(pw::GET_X_LPARAM(m.LParam), pw::GET_Y_LPARAM(m.LParam))) {
    // The base handler is skipped on this path, so the mouse-up is raised by hand.
    MouseUp(pw::TMouseButton::mbRight, pw::MouseShiftState(m.WParam), pw::GET_X_LPARAM(m.LParam),
            pw::GET_Y_LPARAM(m.LParam));
    return;
  }
  pw::TDBGrid::WMRButtonUp(m);
}

void TqexDBGrid::WndProc(pw::TMessage& m) {
  if (m.Msg == pw::CM_HINTSHOW) {
    CMHintShow(m);
    return;
  }
  pw::TDBGrid::WndProc(m);
}

pw::TInplaceEdit* TqexDBGrid::CreateEditor() {
  pw::TInplaceEdit* editor = pw::TDBGrid::CreateEditor();
  editor->SetColor(Color());
  editor->OnChange = [this](pw::TObject*) { InplaceEditChanged(); };
  return editor;
}

void TqexDBGrid::InplaceEditChanged() {
  if (OnEditChange) OnEditChange(this);
}

bool TqexDBGrid::CanEditShow() {
  // The base grid's answer comes first, and the index is checked before a column is fetched. The
  // editor then stays away from read-only and frozen columns and from cells drawn as a glyph or a
  // check box.
  if (!pw::TDBGrid::CanEditShow()) return false;
  const int index = SelectedIndex();
  if (index < 0 || index >= Columns().Count()) return false;
  TqexDBColumn* column = Columns()[index];
  return !column->ReadOnly() && FieldGlyphKind(column->Field()) < 0 && !IsCheckBoxColumn(column) &&
         !IsFrozenColumn(index);
}

bool TqexDBGrid::HighlightCell(int dataCol, int dataRow, const pw::AnsiString& value, pw::TGridDrawState state) {
  // A selected record is highlighted in all its cells, wherever the current row is; the base rule
  // decides the rest.
  if ((multiSelect_ || exOptions_.Contains(TExOption::eoCheckBoxSelect)) && RecordSelected()) return true;
  return pw::TDBGrid::HighlightCell(dataCol, dataRow, value, state);
}

bool TqexDBGrid::RecordSelected() { return DataLink().Active() && SelectedRows().CurrentRowSelected(); }

void TqexDBGrid::Paint() {
  pw::TDBGrid::Paint();
  pw::TDataSet* ds = DataLink().DataSet();
  // An open dataset without records does not get the message; it is for a missing or closed one.
  if (ds && DataLink().Active()) return;
  pw::TCanvas& c = Canvas();
  c.Font().Assign(Font());
  // A clear brush draws the text without a box behind it; the solid style is set again for later
  // drawing.
  c.Brush().SetStyle(pw::TBrushStyle::bsClear);
  pw::TRect r = ClientRect();
  pw::DrawText(c, "<No data to display>", r, pw::DT_CENTER | pw::DT_VCENTER | pw::DT_SINGLELINE | pw::DT_NOPREFIX);
  c.Brush().SetStyle(pw::TBrushStyle::bsSolid);
}

// ---- Field helpers ----

int TqexDBGrid::FieldGlyphKind(pw::TField* field) {
  // Gives the kind of glyph for a field, 0 to 3, or -1 when the cell shows text. An empty field
  // has no glyph, and neither has one that can be edited through its own pair of text handlers.
  if (!exOptions_.Contains(TExOption::eoShowGlyphs) || !field) return -1;
  if (!ReadOnly() && field->CanModify() && field->OnGetText && field->OnSetText) return -1;
  if (field->IsNull()) return -1;
  switch (field->DataType()) {
    case pw::TFieldType::ftBytes:
    case pw::TFieldType::ftVarBytes:
    case pw::TFieldType::ftBlob:
    case pw::TFieldType::ftTypedBinary: return 0;
    case pw::TFieldType::ftMemo:
    case pw::TFieldType::ftFmtMemo: return 1;
    case pw::TFieldType::ftGraphic: return 2;
    case pw::TFieldType::ftParadoxOle:
    case pw::TFieldType::ftDBaseOle: return 3;
    default: return -1;
  }
}

bool TqexDBGrid::IsCheckBoxColumn(pw::TColumn* column) {
  if (!column || !exOptions_.Contains(TExOption::eoBooleanAsCheckBox)) return false;
  pw::TField* field = column->Field();
  return field && field->DataType() == pw::TFieldType::ftBoolean;
}

std::string TqexDBGrid::MemoCellText(TqexDBColumn* column, pw::TField* field) {
  // The field must not be null. Other field types show their display text, whatever the column's
  // memo setting.
  const pw::TFieldType type = field->DataType();
  if (type != pw::TFieldType::ftMemo && type != pw::TFieldType::ftFmtMemo) return field->DisplayText();
  switch (column->MemoTextDisplay()) {
    case TMemoTextDisplay::mtdStandard: {
      // "(Memo)" is only the placeholder a memo field displays, so the cell is left empty instead.
      std::string text = field->DisplayText();
      return text == "(Memo)" ? std::string() : text;
    }
    case TMemoTextDisplay::mtdFull: return field->AsString();
    case TMemoTextDisplay::mtdCropped:
    case TMemoTextDisplay::mtdLine1: {
      // A memo without a carriage return shows its whole first (and only) line.
      std::string text = field->AsString();
      const std::size_t cr = text.find('\r');
      if (cr != std::string::npos) text.resize(cr);
      // Cropping applies to the first line: one of 250 characters is cut to 100, while the
      // mtdLine1 setting shows it whole.
      if (column->MemoTextDisplay() == TMemoTextDisplay::mtdCropped && text.size() > 100) text.resize(100);
      return text;
    }
  }
  return {};
}

// ---- Automatic widths ----

void TqexDBGrid::ApplyAutoWidth() {
  // Stretches or shrinks the columns without a fixed width so that all of them together fill the
  // client area. Nothing happens while the grid is loading, being designed or locked for updates.
  if (!exOptions_.Contains(TExOption::eoAutoWidth) || autoWidthLock_ || !ColumnsMade() || Columns().Count() == 0 ||
      IsDesigning() || IsLoading() || UpdateLock() != 0 || LayoutLock() != 0)
    return;
  // Each SetWidth below can trigger layout changes that ask for another pass; the lock makes those
  // requests return at once.
  autoWidthLock_ = true;
  const int rowHeight = DefaultRowHeight();
  struct Unlock {
    TqexDBGrid* g;
    int rowHeight;
    // Runs on every way out, exceptions included, so the lock cannot stay closed. The row height
    // goes back first, while further passes are still held off.
    ~Unlock() {
      g->RestoreDefaultRowHeight(rowHeight);
      g->autoWidthLock_ = false;
    }
  } unlock{this, rowHeight};
  TqexDBGridColumns& columns = Columns();
  const int count = columns.Count();
  // The last column without a fixed width takes up the pixels that rounding leaves over.
  int absorbing = count - 1;
  for (int i = count - 1; i >= 0; --i)
    if (!columns[i]->FixedWidth()) {
      absorbing = i;
      break;
    }
  // Base widths are recorded once and kept, so repeated resizing always scales from the same
  // proportions rather than from rounded results.
  for (int i = 0; i < count; ++i)
    if (columns[i]->BaseWidth() == -1) columns[i]->SetBaseWidth(columns[i]->Width());
  const int line = HasOption(TDBGridOption::dgColLines) ? GridLineWidth() : 0;
  int fixed = 0, total = 0;
  for (int i = 0; i < count; ++i) {
    if (columns[i]->FixedWidth()) fixed += line + columns[i]->Width();
    total += line + columns[i]->BaseWidth();
  }
  const int available = ClientWidth() - fixed - (HasOption(TDBGridOption::dgIndicator) ? widthOfIndicator_ : 0);
  if (total - fixed == available || total - fixed <= 0) return;
  // The divisor is above 0 here, because a grid with nothing to stretch has already returned.
  // Three columns of base width 100 without lines in 500 pixels give a ratio of 1.667.
  const double ratio = static_cast<double>(available) / (total - fixed);
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    if (i == absorbing || columns[i]->FixedWidth()) continue;
    // Truncating keeps the sum from exceeding the space: in that example the first two columns get
    // 166 each.
    const int width = static_cast<int>(std::trunc(columns[i]->BaseWidth() * ratio));
    columns[i]->SetWidth(width);
    sum += line + width;
  }
  // The remainder goes here: 500 - 332 = 168, so the columns end exactly at the edge.
  columns[absorbing]->SetWidth(available - sum - line);
}

// ---- Cell hints ----

void TqexDBGrid::CMHintShow(pw::TMessage& m) {
  auto* info = reinterpret_cast<pw::THintInfo*>(m.LParam);
  // A hint field makes cell hints work even without the cell hint option. The base window
  // procedure is called directly, because this class's own WndProc would lead straight back here.
  if (!info || (!exOptions_.Contains(TExOption::eoCellHint) && hintField_.empty())) {
    pw::TDBGrid::WndProc(m);
    return;
  }
  // A result of 1 suppresses the hint and 0 shows it. Every early return below therefore means no
  // hint unless it sets 0 first.
  m.Result = 1;
  info->HintStr = Hint();
  try {
    if (!DataLink().Active()) return;
    const pw::TGridCoord cell = MouseCoord(info->CursorPos.X, info->CursorPos.Y);
    info->CursorRect = CellRect(cell.X, cell.Y);
    const int dataCol = RawToDataColumn(cell.X);
    if (cell.X < 0 || cell.Y < 0 || dataCol < 0 || dataCol >= Columns().Count()) return;
    pw::TDataSet* ds = DataLink().DataSet();
    if (cell.Y < TitleOffset()) {
      info->HintStr = "Filter: " + ds->Filter();
      m.Result = 0;
      return;
    }
    TqexDBColumn* column = Columns()[dataCol];
    info->HintPos = ClientToScreen({info->CursorRect.Left, info->CursorRect.Top});
    info->CursorRect = info->CursorRect.Inflate(1, 1);
    const int old = DataLink().ActiveRecord();
    // Points the data link at the record under the mouse so that the fields read that row: with
    // one title row, grid row 3 is record 2. The guard puts the old record back on every way out.
    DataLink().SetActiveRecord(cell.Y - TitleOffset());
    struct Restore {
      pw::TGridDataLink& link;
      int old;
      ~Restore() { link.SetActiveRecord(old); }
    } restore{DataLink(), old};
    // The hint field, when named, replaces the column's own field for all columns. If no field is
    // found, the grid's general hint text stays.
    pw::TField* field = hintField_.empty() ? column->Field() : ds->FindField(hintField_);
    if (field) info->HintStr = field->IsBlob() ? field->AsString() : field->DisplayText();
    bool force = column->ForceHint();
    // The handler may change the text and the hint's details, and can force the hint to show even
    // if the cell's text fits.
    if (OnCellHint) OnCellHint(this, column, info->HintStr, *info, force);
    if (force) {
      m.Result = 0;
      return;
    }
    pw::TCanvas& c = MeasureCanvas();
    c.Font().Assign(Font());
    // The five extra letters are a margin, so a text that only just fits already counts as too
    // long.
    const int textWidth = c.TextWidth(info->HintStr + "XXXXX");
    const int area = info->CursorRect.Width();
    const int width = column->Width();
    // A fully visible column whose text fits needs no hint. A partly hidden one gets it when the
    // text is wider than the visible area, or when it is not left-aligned, since its text may then
    // lie in the hidden part.
    if (width <= area && textWidth < width) return;
    if (textWidth >= area || column->Alignment() != pw::TAlignment::taLeftJustify) m.Result = 0;
  } catch (...) {
    // A failure while reading the data costs only the hint; no error reaches the user for moving
    // the mouse.
    m.Result = 1;
  }
}

}  // namespace qex
