// The columns of a data-aware grid: TColumn (a field shown by name, width, colours, font,
// alignment, read-only flag, pick list, button style and a title with its own caption, font,
// colour and alignment) and TDBGridColumns, the grid's collection of them.
//
// A setting that was never assigned follows its default: the grid's font, colour and title
// font, the field's alignment and display label, a width measured from the field's display
// width. Columns the grid makes for every visible field ("default" columns) are rebuilt with
// each layout; once the application adds a column itself the collection is "customized".
#ifndef PLATFORM_PACKS_DB_GRID_COLUMNS_H
#define PLATFORM_PACKS_DB_GRID_COLUMNS_H

#include <string>
#include <vector>

#include "platform/core/alignment.h"
#include "platform/core/enum_set.h"
#include "platform/gfx/canvas.h"
#include "platform/packs/collection.h"

namespace pw {

class TCustomDBGrid;
class TColumn;
class TDataSet;
class TField;

enum class TColumnValue {
  cvColor, cvWidth, cvFont, cvAlignment, cvReadOnly, cvTitleColor, cvTitleCaption, cvTitleAlignment,
  cvTitleFont
};
using TColumnValues = TSet<TColumnValue>;
enum class TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };
enum class TDBGridColumnsState { csDefault, csCustomized };

class TColumnTitle : public TPersistent {
 public:
  explicit TColumnTitle(TColumn* column);
  ~TColumnTitle() override;

  AnsiString Caption() const;
  void SetCaption(const AnsiString& value);
  TColor Color() const;
  void SetColor(TColor value);
  TAlignment Alignment() const;
  void SetAlignment(TAlignment value);
  // The grid's title font unless a font was set for this title.
  TFont& Font();
  void Assign(const TColumnTitle& source);
  void RestoreDefaults();

 private:
  TColumn* column_;
  AnsiString caption_;
  TColor color_ = clBtnFace;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  TFont font_;
  bool refreshing_ = false;
};

class TColumn : public TCollectionItem {
 public:
  TColumn();
  ~TColumn() override;

  TCustomDBGrid* Grid() const;
  // The field named FieldName in the grid's dataset; nullptr when there is none.
  TField* Field();
  void SetField(TField* value);
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& value);

  int Width();
  void SetWidth(int value);
  // The width from the field's display width (and the title), or the grid's default.
  int DefaultWidth();
  TColor Color() const;
  void SetColor(TColor value);
  TFont& Font();
  TAlignment Alignment();
  void SetAlignment(TAlignment value);
  bool ReadOnly();
  void SetReadOnly(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool Showing() const { return visible_; }
  const std::vector<AnsiString>& PickList() const { return pickList_; }
  void SetPickList(const std::vector<AnsiString>& value);
  TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TColumnButtonStyle value);
  int DropDownRows = 7;
  TColumnTitle& Title() { return title_; }
  TColumnValues AssignedValues() const { return assigned_; }
  bool IsStored() const { return stored_; }

  void Assign(const TPersistent& source) override;
  // Forgets every assigned setting, so that all follow their defaults again.
  virtual void RestoreDefaults();

 protected:
  friend class TColumnTitle;
  friend class TDBGridColumns;
  void Changed(bool allItems) { TCollectionItem::Changed(allItems); }
  void AssignedChanged(TColumnValue value);

 private:
  std::string fieldName_;
  TField* field_ = nullptr;  // cached; checked against the dataset on each use
  int width_ = 64;
  TColor color_ = clWindow;
  TFont font_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool readOnly_ = false;
  bool visible_ = true;
  std::vector<AnsiString> pickList_;
  TColumnButtonStyle buttonStyle_ = TColumnButtonStyle::cbsAuto;
  TColumnValues assigned_;
  TColumnTitle title_;
  bool stored_ = true;
  bool refreshing_ = false;
};

class TDBGridColumns : public TCollection {
 public:
  TDBGridColumns(TCustomDBGrid* grid, ItemFactory factory);
  ~TDBGridColumns() override;

  TCustomDBGrid* Grid() const { return grid_; }
  // A column of the application's: the collection becomes customized.
  TColumn* Add();
  TColumn* Items(int index) const { return static_cast<TColumn*>(TCollection::Items(index)); }
  TColumn* operator[](int index) const { return Items(index); }
  TDBGridColumnsState State() const;
  // Default drops every column (the grid makes its own again); customized keeps them.
  void SetState(TDBGridColumnsState value);
  void RestoreDefaults();

 protected:
  friend class TCustomDBGrid;
  void Update(TCollectionItem* item) override;
  // A column the grid makes for a field (not the application's).
  TColumn* AddDefault(TField* field);

 private:
  TCustomDBGrid* grid_;
};

}  // namespace pw

#endif  // PLATFORM_PACKS_DB_GRID_COLUMNS_H
