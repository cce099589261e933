// Columns and titles of the data-aware grid, and the collection that reports their changes
// to the grid (one column: repaint and width; the whole collection: a new layout).
#include "platform/packs/db_grid_columns.h"

#include <strings.h>

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/packs/db_grid.h"

namespace pw {

// ---- TColumnTitle ----

TColumnTitle::TColumnTitle(TColumn* column) : column_(column) {
  // Callers change the font in place through the reference from Font(), so this hook is what
  // records it as assigned. refreshing_ masks the copy that Font() itself makes of the grid's
  // font.
  font_.OnChange = [this] {
    if (!refreshing_) column_->AssignedChanged(TColumnValue::cvTitleFont);
  };
}

TColumnTitle::~TColumnTitle() = default;

// The assigned flag decides, not the text, so a caption set to an empty string stays empty. The
// field name is the last resort, used while Field() finds nothing.
AnsiString TColumnTitle::Caption() const {
  if (column_->assigned_.Contains(TColumnValue::cvTitleCaption)) return caption_;
  if (TField* f = column_->Field()) return f->DisplayLabel();
  return column_->FieldName();
}

void TColumnTitle::SetCaption(const AnsiString& value) {
  if (column_->assigned_.Contains(TColumnValue::cvTitleCaption) && value == caption_) return;
  caption_ = value;
  column_->AssignedChanged(TColumnValue::cvTitleCaption);
}

TColor TColumnTitle::Color() const {
  if (column_->assigned_.Contains(TColumnValue::cvTitleColor)) return color_;
  TCustomDBGrid* g = column_->Grid();
  return g ? g->FixedColor() : clBtnFace;
}

void TColumnTitle::SetColor(TColor value) {
  // Equality alone is not enough to return. On a new title color_ already holds clBtnFace, yet
  // SetColor(clBtnFace) must still set the flag, or the title would go on following the grid's
  // FixedColor.
  if (column_->assigned_.Contains(TColumnValue::cvTitleColor) && value == color_) return;
  color_ = value;
  column_->AssignedChanged(TColumnValue::cvTitleColor);
}

TAlignment TColumnTitle::Alignment() const {
  return column_->assigned_.Contains(TColumnValue::cvTitleAlignment) ? alignment_ : TAlignment::taLeftJustify;
}

void TColumnTitle::SetAlignment(TAlignment value) {
  if (column_->assigned_.Contains(TColumnValue::cvTitleAlignment) && value == alignment_) return;
  alignment_ = value;
  column_->AssignedChanged(TColumnValue::cvTitleAlignment);
}

// While no title font is assigned, font_ is only a copy, renewed from the grid on each call. A
// reference kept from an earlier call therefore shows a later change of the grid's title font only
// after Font() runs again.
TFont& TColumnTitle::Font() {
  if (!column_->assigned_.Contains(TColumnValue::cvTitleFont)) {
    refreshing_ = true;
    if (TCustomDBGrid* g = column_->Grid()) font_.Assign(g->TitleFont());
    refreshing_ = false;
  }
  return font_;
}

// Copies just the settings assigned in the source; for the others this title keeps what it has.
// The font has no setter, so its flag is set through OnChange.
void TColumnTitle::Assign(const TColumnTitle& source) {
  const TColumnValues a = source.column_->assigned_;
  if (a.Contains(TColumnValue::cvTitleCaption)) SetCaption(source.caption_);
  if (a.Contains(TColumnValue::cvTitleColor)) SetColor(source.color_);
  if (a.Contains(TColumnValue::cvTitleAlignment)) SetAlignment(source.alignment_);
  if (a.Contains(TColumnValue::cvTitleFont)) font_.Assign(source.font_);
}

void TColumnTitle::RestoreDefaults() {
  const bool fontAssigned = column_->assigned_.Contains(TColumnValue::cvTitleFont);
  // The title's flags share one set with the column's own, so just these four are taken out. This
  // must come before Font(), which copies the grid's font only when cvTitleFont is absent.
  column_->assigned_ = column_->assigned_ - TColumnValues{TColumnValue::cvTitleColor, TColumnValue::cvTitleCaption,
                                                          TColumnValue::cvTitleAlignment, TColumnValue::cvTitleFont};
  caption_.clear();
  if (fontAssigned) Font();
  column_->Changed(false);
}

// ---- TColumn ----

TColumn::TColumn() : title_(this) {
  font_.OnChange = [this] {
    if (!refreshing_) AssignedChanged(TColumnValue::cvFont);
  };
}

TColumn::~TColumn() = default;

// Null while the column is in no collection, or in one that is not a TDBGridColumns; the getters
// that use it have a fallback for that.
TCustomDBGrid* TColumn::Grid() const {
  auto* columns = dynamic_cast<TDBGridColumns*>(Collection());
  return columns ? columns->Grid() : nullptr;
}

void TColumn::AssignedChanged(TColumnValue value) {
  // The flag goes in before the notice, because the collection's Update reads Width(), which must
  // already see the new value as assigned.
  assigned_.Include(value);
  Changed(false);
}

TField* TColumn::Field() {
  TCustomDBGrid* g = Grid();
  TDataSet* ds = g ? g->DataLink().DataSet() : nullptr;
  // A closed dataset with default fields has none to offer; one whose fields are not default can
  // still be searched while closed.
  if (!ds || (!ds->Active() && ds->DefaultFields())) return nullptr;
  // A field of a closed dataset may be gone: trust the cache only while the dataset still
  // lists it under the column's name.
  if (field_ && ds->Fields().IndexOf(field_) >= 0 && strcasecmp(field_->FieldName().c_str(), fieldName_.c_str()) == 0)
    return field_;
  field_ = fieldName_.empty() ? nullptr : ds->FindField(fieldName_);
  return field_;
}

void TColumn::SetField(TField* value) {
  field_ = value;
  // The name is kept beside the pointer so that Field() can find the field again once the cached
  // pointer is no longer listed.
  fieldName_ = value ? value->FieldName() : std::string();
  Changed(false);
}

void TColumn::SetFieldName(const std::string& value) {
  if (value == fieldName_) return;
  fieldName_ = value;
  field_ = nullptr;
  Changed(false);
}

int TColumn::Width() { return assigned_.Contains(TColumnValue::cvWidth) ? width_ : DefaultWidth(); }

void TColumn::SetWidth(int value) {
  // width_ starts at 64, so SetWidth(64) on a new column must get past this test to fix the width
  // instead of leaving it measured.
  if (assigned_.Contains(TColumnValue::cvWidth) && value == width_) return;
  width_ = value;
  AssignedChanged(TColumnValue::cvWidth);
}

// Computed afresh on each call, with the font selected before each measurement since field text
// and title may differ. With a display width of 10 and a "0" 7 pixels wide the result is 10 * 7 +
// 4 = 74; a 90-pixel title raises it to 94. The measuring canvas is left with the last font used.
int TColumn::DefaultWidth() {
  TCustomDBGrid* g = Grid();
  if (!g) return 64;
  TField* f = Field();
  if (!f) return g->DefaultColWidth();
  TCanvas& c = g->MeasureCanvas();
  c.Font().Assign(Font());
  int result = f->DisplayWidth() * c.TextWidth("0") + 4;
  if (g->Options().Contains(TDBGridOption::dgTitles)) {
    c.Font().Assign(title_.Font());
    result = std::max(result, c.TextWidth(title_.Caption()) + 4);
  }
  return result;
}

TColor TColumn::Color() const {
  if (assigned_.Contains(TColumnValue::cvColor)) return color_;
  TCustomDBGrid* g = Grid();
  return g ? g->Color() : clWindow;
}

void TColumn::SetColor(TColor value) {
  if (assigned_.Contains(TColumnValue::cvColor) && value == color_) return;
  color_ = value;
  AssignedChanged(TColumnValue::cvColor);
}

TFont& TColumn::Font() {
  if (!assigned_.Contains(TColumnValue::cvFont)) {
    refreshing_ = true;
    if (TCustomDBGrid* g = Grid()) font_.Assign(g->Font());
    refreshing_ = false;
  }
  return font_;
}

TAlignment TColumn::Alignment() {
  if (assigned_.Contains(TColumnValue::cvAlignment)) return alignment_;
  TField* f = Field();
  return f ? f->Alignment : TAlignment::taLeftJustify;
}

void TColumn::SetAlignment(TAlignment value) {
  if (assigned_.Contains(TColumnValue::cvAlignment) && value == alignment_) return;
  alignment_ = value;
  AssignedChanged(TColumnValue::cvAlignment);
}

// An assigned value decides alone, so an assigned false is returned even when the grid or the
// field is read-only. Otherwise either of them is enough to make the column read-only.
bool TColumn::ReadOnly() {
  if (assigned_.Contains(TColumnValue::cvReadOnly)) return readOnly_;
  TCustomDBGrid* g = Grid();
  TField* f = Field();
  return (g && g->ReadOnly()) || (f && f->ReadOnly);
}

void TColumn::SetReadOnly(bool value) {
  if (assigned_.Contains(TColumnValue::cvReadOnly) && value == readOnly_) return;
  readOnly_ = value;
  AssignedChanged(TColumnValue::cvReadOnly);
}

void TColumn::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  // Hiding or showing a column affects the arrangement of the whole grid, so all items are
  // reported instead of this one.
  Changed(true);
}

void TColumn::SetPickList(const std::vector<AnsiString>& value) {
  pickList_ = value;
  Changed(false);
}

void TColumn::SetButtonStyle(TColumnButtonStyle value) {
  if (value == buttonStyle_) return;
  buttonStyle_ = value;
  Changed(false);
}

// A source that is not a TColumn is ignored. stored_ is not copied, so a default column stays a
// default one. The update bracket groups the notices of the setters called in between.
void TColumn::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TColumn*>(&source);
  if (!other) return;
  if (Collection()) Collection()->BeginUpdate();
  fieldName_ = other->fieldName_;
  // The cached field belonged to the former name; clearing it makes Field() look the new name up
  // in this column's own dataset.
  field_ = nullptr;
  const TColumnValues a = other->assigned_;
  if (a.Contains(TColumnValue::cvColor)) SetColor(other->color_);
  if (a.Contains(TColumnValue::cvWidth)) SetWidth(other->width_);
  if (a.Contains(TColumnValue::cvFont)) font_.Assign(other->font_);
  if (a.Contains(TColumnValue::cvAlignment)) SetAlignment(other->alignment_);
  if (a.Contains(TColumnValue::cvReadOnly)) SetReadOnly(other->readOnly_);
  visible_ = other->visible_;
  pickList_ = other->pickList_;
  buttonStyle_ = other->buttonStyle_;
  DropDownRows = other->DropDownRows;
  title_.Assign(other->title_);
  Changed(false);
  if (Collection()) Collection()->EndUpdate();
}

// Field name, visibility and stored_ survive. The old colour, width and alignment values may stay
// in their members, since nothing reads them without their flags.
void TColumn::RestoreDefaults() {
  assigned_ = {};
  pickList_.clear();
  buttonStyle_ = TColumnButtonStyle::cbsAuto;
  DropDownRows = 7;
  title_.RestoreDefaults();
  Changed(false);
}

// ---- TDBGridColumns ----

TDBGridColumns::TDBGridColumns(TCustomDBGrid* grid, ItemFactory factory)
    : TCollection(std::move(factory)), grid_(grid) {}

TDBGridColumns::~TDBGridColumns() = default;

TColumn* TDBGridColumns::Add() {
  BeginUpdate();
  // Default and application columns must not mix, so the first column added by the application
  // replaces the generated ones: with five default columns, Add() leaves one. Later calls find the
  // state customized and append.
  if (State() == TDBGridColumnsState::csDefault) Clear();
  auto* column = static_cast<TColumn*>(TCollection::Add());
  column->stored_ = true;
  EndUpdate();
  return column;
}

TColumn* TDBGridColumns::AddDefault(TField* field) {
  BeginUpdate();
  auto* column = static_cast<TColumn*>(TCollection::Add());
  // A new TColumn starts with stored_ true, which would make the collection look customized. The
  // members are written directly, so no setting counts as assigned and the column follows its
  // field and grid.
  column->stored_ = false;
  column->field_ = field;
  column->fieldName_ = field ? field->FieldName() : std::string();
  EndUpdate();
  return column;
}

// The first column speaks for all, which holds because Add clears default columns before it
// appends. An empty collection counts as default.
TDBGridColumnsState TDBGridColumns::State() const {
  return Count() > 0 && Items(0)->stored_ ? TDBGridColumnsState::csCustomized : TDBGridColumnsState::csDefault;
}

void TDBGridColumns::SetState(TDBGridColumnsState value) {
  if (value == State()) return;
  if (value == TDBGridColumnsState::csDefault) {
    Clear();
    return;
  }
  BeginUpdate();
  // Marking the existing columns as stored is what turns them into customized ones. With no
  // columns nothing is marked, and State() still gives csDefault.
  for (int i = 0; i < Count(); ++i) Items(i)->stored_ = true;
  EndUpdate();
}

void TDBGridColumns::RestoreDefaults() {
  BeginUpdate();
  for (int i = 0; i < Count(); ++i) Items(i)->RestoreDefaults();
  EndUpdate();
}

// A null item stands for the collection as a whole. While the grid is loading, changes are not
// passed on.
void TDBGridColumns::Update(TCollectionItem* item) {
  if (!grid_ || grid_->IsLoading()) return;
  if (!item) {
    grid_->LayoutChanged();
    return;
  }
  const int raw = grid_->DataToRawColumn(item->Index());
  // The collection can hold more columns than the grid has laid out. With an indicator, item 2 is
  // raw column 3; if ColCount() is 3 there is no such column yet to repaint.
  if (raw < 0 || raw >= grid_->ColCount()) return;
  grid_->InvalidateCol(raw);
  // The width is sent after any change to the column, because a new font or caption can alter a
  // measured width too.
  grid_->SetColWidths(raw, static_cast<TColumn*>(item)->Width());
}

}  // namespace pw
