// TqexDBGrid, the maker's data-aware grid, with its style objects (title gradient, striped
// rows, highlighting of the current and the selected records), its columns with sort and
// filter marks, memo display modes, images and forced hints, automatic column widths,
// frozen data columns beside an indicator of configurable width, Boolean check-box cells,
// cell hints, and a multi-selection of records of its own.
//
// The grid keeps dgMultiSelect out of the base grid's options, so that only its own
// selection rules run; the selection itself is the base grid's bookmark list. Automatic
// widths are locked from construction until Loaded and while ApplyAutoWidth runs. The
// title-button states: idle --left press on a title--> pressed (the look shows while the
// mouse is over the pressed title) --release or scroll--> idle.
#ifndef CONTROLS_DB_GRID_H
#define CONTROLS_DB_GRID_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/gradient_draw.h"
#include "platform/core/enum_set.h"
#include "platform/core/variant.h"
#include "platform/packs/db_grid.h"

namespace pw {
class TBitmap;
class TCustomImageList;
class TImageList;
struct THintInfo;
}  // namespace pw

namespace qex {

class TqexDBGrid;

enum class TqexSortType { stNone, stAscending, stDescending };
enum class TqexTextEllipsis { teNone, teEnd, teMiddle };
enum class TMemoTextDisplay { mtdStandard, mtdFull, mtdCropped, mtdLine1 };
enum class TBulkSelect { bsmAll, bsmNone };
// Stored in 16 bits, bit 0 first.
enum class TExOption : std::uint8_t {
  eoAutoWidth, eoBooleanAsCheckBox, eoCheckBoxSelect, eoCellHint, eoDisableDelete, eoDisableInsert,
  eoDrawGraphicField, eoENTERlikeTAB, eoFixedLikeColumn, eoKeepSelection, eoRowSizing, eoSelectedTitle,
  eoShowGlyphs, eoTitleButtons, eoTitleLines
};
using TExOptions = pw::TSet<TExOption>;

// Colour and font of a kind of row.
class TRowParams : public pw::TPersistent {
 public:
  explicit TRowParams(TColor colour) : colour_(colour) {}
  TColor Colour() const { return colour_; }
  void SetColour(TColor value) { colour_ = value; }
  pw::TFont& Font() { return font_; }
  const pw::TFont& Font() const { return font_; }
  void Assign(const TRowParams& source);

 private:
  TColor colour_;
  pw::TFont font_;
};

class TqexDBGridStripes : public pw::TPersistent {
 public:
  explicit TqexDBGridStripes(TqexDBGrid* grid);
  TRowParams& EvenRows() { return evenRows_; }
  TRowParams& OddRows() { return oddRows_; }
  void Assign(const TqexDBGridStripes& source);

 private:
  TRowParams evenRows_{0xE5E5E5};
  TRowParams oddRows_{0xA6CAF0};
};

class TqexDBGridHighlighting : public pw::TPersistent {
 public:
  explicit TqexDBGridHighlighting(TqexDBGrid* grid);
  bool UseSelected() const { return useSelected_; }
  void SetUseSelected(bool value);
  TRowParams& Selected() { return selected_; }
  TRowParams& Active() { return active_; }
  void Assign(const TqexDBGridHighlighting& source);

 private:
  TqexDBGrid* grid_;
  bool useSelected_ = true;
  TRowParams selected_{0xFFFF00};
  TRowParams active_{0x00FFFF};
};

class TqexDBGridStyle : public pw::TPersistent {
 public:
  explicit TqexDBGridStyle(TqexDBGrid* grid);
  ~TqexDBGridStyle() override;

  bool UseStripes() const { return useStripes_; }
  void SetUseStripes(bool value);
  TqexGradientDraw& Title() { return *title_; }
  void SetTitle(const TqexGradientDraw& value);
  TqexDBGridHighlighting& Highlighting() { return highlighting_; }
  void SetHighlighting(const TqexDBGridHighlighting& value);
  TqexDBGridStripes& Stripes() { return stripes_; }
  void SetStripes(const TqexDBGridStripes& value);
  int TitleHeight() const { return titleHeight_; }
  void SetTitleHeight(int value);

 private:
  TqexDBGrid* grid_;
  bool useStripes_ = false;
  std::unique_ptr<TqexGradientDraw> title_;
  TqexDBGridHighlighting highlighting_;
  TqexDBGridStripes stripes_;
  int titleHeight_ = 20;
};

class TqexDBColumn : public pw::TColumn {
 public:
  TqexDBColumn() = default;

  TqexDBGrid* Grid() const;
  bool UseImages() const { return useImages_; }
  void SetUseImages(bool value);
  TMemoTextDisplay MemoTextDisplay() const { return memoTextDisplay_; }
  void SetMemoTextDisplay(TMemoTextDisplay value);
  bool ForceHint() const { return forceHint_; }
  void SetForceHint(bool value) { forceHint_ = value; }
  TqexSortType SortType() const { return sortType_; }
  void SetSortType(TqexSortType value);
  std::int32_t Tag = 0;  // free for the application
  TqexTextEllipsis TextEllipsis() const { return textEllipsis_; }
  void SetTextEllipsis(TqexTextEllipsis value);
  bool FixedWidth() const { return fixedWidth_; }
  void SetFixedWidth(bool value) { fixedWidth_ = value; }
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value);
  int BaseWidth() const { return baseWidth_; }
  void SetBaseWidth(int value) { baseWidth_ = value; }

  // A new width resets every column's base width, except while the grid sets widths itself.
  void SetWidth(int value);
  void Assign(const pw::TPersistent& source) override;
  void RestoreDefaults() override;
  // The column's drawing hook; nothing of its own.
  virtual void DrawCellHook(pw::TCanvas& canvas, const pw::TRect& rect, bool& handled, pw::TGridDrawState state,
                            TColor background, const pw::Variant& value) {}

 private:
  void RepaintTitle();

  bool useImages_ = false;
  TMemoTextDisplay memoTextDisplay_ = TMemoTextDisplay::mtdCropped;
  bool forceHint_ = false;
  TqexSortType sortType_ = TqexSortType::stNone;
  TqexTextEllipsis textEllipsis_ = TqexTextEllipsis::teNone;
  bool fixedWidth_ = false;
  bool filtered_ = false;
  int baseWidth_ = -1;
};

class TqexDBGridColumns : public pw::TDBGridColumns {
 public:
  explicit TqexDBGridColumns(pw::TCustomDBGrid* grid);
  // Columns of a class derived from TqexDBColumn.
  TqexDBGridColumns(pw::TCustomDBGrid* grid, ItemFactory factory) : pw::TDBGridColumns(grid, std::move(factory)) {}
  TqexDBColumn* Items(int index) const { return static_cast<TqexDBColumn*>(pw::TDBGridColumns::Items(index)); }
  TqexDBColumn* operator[](int index) const { return Items(index); }
  TqexDBColumn* Add() { return static_cast<TqexDBColumn*>(pw::TDBGridColumns::Add()); }
};

using TqexGetCellParamsEvent = std::function<void(pw::TObject* Sender, pw::TField* Field, pw::TFont& AFont,
                                                  TColor& Background, bool Highlight)>;
using TqexCellHintEvent = std::function<void(pw::TObject* Sender, TqexDBColumn* Column, std::string& HintStr,
                                             pw::THintInfo& HintInfo, bool& ForceDisplay)>;
using TqexStartBulkSelectEvent = std::function<void(pw::TObject* Sender, TBulkSelect SelectType)>;
using TqexSortChangedEvent = std::function<void(pw::TObject* Sender, TqexDBColumn* Column)>;
using TqexDrawColumnTitleEvent = std::function<void(pw::TObject* Sender, const pw::TRect& Rect, int ACol,
                                                    pw::TColumn* Column, pw::TGridDrawState State)>;

class TqexDBGrid : public pw::TDBGrid {
 public:
  explicit TqexDBGrid(pw::TComponent* owner);
  ~TqexDBGrid() override;

  TqexDBGridColumns& Columns() { return static_cast<TqexDBGridColumns&>(pw::TDBGrid::Columns()); }
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  TqexDBGridStyle& GridStyle() { return *gridStyle_; }
  TExOptions ExOptions() const { return exOptions_; }
  void SetExOptions(TExOptions value);
  const std::string& HintField() const { return hintField_; }
  void SetHintField(const std::string& value) { hintField_ = value; }
  pw::TCustomImageList* Images() const { return images_; }
  void SetImages(pw::TCustomImageList* value);
  // dgMultiSelect is the grid's own; the base grid never sees it.
  pw::TDBGridOptions Options();
  void SetOptions(pw::TDBGridOptions value);
  // Frozen data columns, not counting the indicator.
  int FixedCols() const;
  void SetFixedCols(int value);
  int WidthOfIndicator() const { return widthOfIndicator_; }
  void SetWidthOfIndicator(int value);
  int DefaultRowHeight() const { return pw::TDBGrid::DefaultRowHeight(); }
  void SetDefaultRowHeight(int value);

  // Field helpers of the editor, the painting and the input rules.
  // The type glyph a field shows in place of its text (a grid bitmap number), or -1.
  int FieldGlyphKind(pw::TField* field);
  bool IsCheckBoxColumn(pw::TColumn* column);
  bool IsFrozenColumn(int dataCol) const { return dataCol >= 0 && dataCol < FixedCols(); }
  bool InsideAutoWidth() const { return autoWidthLock_; }
  // The check box size every grid uses (the system check box bitmap's cell).
  static pw::TSize CheckBoxSize();
  // The indicator's image list (images 0 to 4).
  pw::TImageList& IndicatorImages() { return *indicators_; }

  // Selection operations of the keyboard and mouse rules.
  void SelectAllRows();
  void ClearAllSelection();
  void InvertSelection();
  void ClearSelectionUnlessKept();
  void ToggleCurrentRowSelection();
  void MoveWithSelection(bool select, int distance);
  bool TabColumn(bool forward);

  // Title-button tracking.
  bool TitlePressed() const { return titlePressed_; }
  int PressedTitleColumn() const { return pressedCol_; }
  bool PressedLookShows() const { return pressedShows_; }
  void TrackTitleButton(int x, int y);
  void StopTitleTracking();

  // The text a memo cell shows under the column's display mode.
  std::string MemoCellText(TqexDBColumn* column, pw::TField* field);

  // Events.
  std::function<void(pw::TObject* Sender)> OnRightClickTitle;
  TqexGetCellParamsEvent OnGetCellParams;
  TqexCellHintEvent OnCellHint;
  pw::TNotifyEvent OnEditChange;
  pw::TNotifyEvent OnTopLeftChanged;
  pw::TNotifyEvent OnChangeSelection;
  TqexStartBulkSelectEvent OnStartBulkSelect;
  TqexDrawColumnTitleEvent OnDrawColumnTitle;
  TqexSortChangedEvent OnSortChanged;
  pw::TNotifyEvent OnColWidthsChanged;
  pw::TNotifyEvent OnDrawBackground;  // published for the application; the grid never raises it

  // Automatic column widths (only with eoAutoWidth and nothing locking them).
  virtual void ApplyAutoWidth();
  // State 0 unchecked, 1 checked, 2 checked and three-state; alignment 1 right, 2 centre,
  // anything else left.
  virtual void DrawCheckBox(const pw::TRect& rect, int state, int alignment);
  virtual void DrawGraphicField(const pw::TRect& rect, pw::TField* field);

 protected:
  friend class TqexDBColumn;
  friend class TqexDBGridStyle;

  void Loaded() override;
  void Notification(pw::TComponent* component, pw::TOperation operation) override;
  pw::TDBGridColumns* CreateColumns() override;
  void SetColumnAttributes() override;
  void LinkActive(bool value) override;
  void LayoutChanged() override;
  void ColWidthsChanged() override;
  void SizeChanged(int oldColCount, int oldRowCount) override;
  void TopLeftChanged() override;
  void CreateParams(pw::TCreateParams& params) override;
  void WMNCCalcSize(pw::TMessage& m) override;
  void WMSize(pw::TMessage& m) override;
  void WMHScroll(pw::TMessage& m) override;
  void WMRButtonUp(pw::TMessage& m) override;
  void WndProc(pw::TMessage& m) override;
  void Scroll(int distance) override;
  pw::TInplaceEdit* CreateEditor() override;
  bool CanEditShow() override;
  bool HighlightCell(int dataCol, int dataRow, const pw::AnsiString& value, pw::TGridDrawState state) override;
  void Paint() override;

  // Painting (db_grid_paint.cpp).
  void DrawCell(int col, int row, const pw::TRect& rect, pw::TGridDrawState state) override;
  void DrawColumnCell(const pw::TRect& rect, int dataCol, pw::TColumn* column, pw::TGridDrawState state) override;
  void PaintTitleCaption(TqexDBColumn* column, const pw::TRect& rect);
  void PaintDataCell(int col, int row, pw::TGridDrawState state, const pw::TRect& rect);
  // The colour rule of every data cell, for the record made current for painting.
  void ResolveCellParams(int col, pw::TField* field, bool highlight, TColor& background, pw::TFont& font);
  void DrawColumnImage(TqexDBColumn* column, int index, const pw::TRect& rect);
  void WriteCellText(pw::TCanvas& canvas, const pw::TRect& rect, int dx, int dy, const std::string& text,
                     pw::TAlignment alignment, bool rightToLeft, TqexTextEllipsis ellipsis);

  // Keyboard, mouse and selection (db_grid_input.cpp).
  void KeyDown(std::uint16_t& key, pw::TShiftState shift) override;
  void MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;
  void MouseMove(pw::TShiftState shift, int x, int y) override;
  void MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;
  void CellClick(pw::TColumn* column) override;

  // CM_HINTSHOW: Result 0 shows the hint.
  void CMHintShow(pw::TMessage& m);

 private:
  void ApplyTitleHeight();
  void ApplyTitleLines();
  void RestoreDefaultRowHeight(int height);
  // What follows the base grid's layout work: the row height kept, the current column kept
  // beside frozen ones, automatic widths, the title height and lines.
  void AfterLayout(int height, int oldCol, bool autoWidth);
  void KeepCurrentColumn(int oldCol);
  int CheckBoxIndicatorWidth() const;
  bool HasOption(pw::TDBGridOption option) const;
  void InplaceEditChanged();
  bool RecordSelected();
  void FireChangeSelection();
  void SelectAllRowsToggling(bool toggle);
  bool TitleRightClick(int x, int y);

  bool flat_ = false;
  std::unique_ptr<TqexDBGridStyle> gridStyle_;
  TExOptions exOptions_;
  std::string hintField_;
  pw::TCustomImageList* images_ = nullptr;
  int fixedCols_ = 0;
  int widthOfIndicator_ = 11;
  bool multiSelect_ = false;
  bool heldBackAlwaysShowEditor_ = false;
  bool autoWidthLock_ = true;
  pw::TBookmark anchor_;         // taken at each mouse press while multi-selecting
  bool titlePressed_ = false;
  int pressedCol_ = -1;
  bool pressedShows_ = false;
  bool rightDrag_ = false;
  pw::TBookmark keyAnchor_;      // the first record of a Shift+arrow selection
  bool selecting_ = false;
  pw::TImageList* indicators_ = nullptr;  // owned (a component of the grid)
  std::unique_ptr<pw::TBitmap> imageCell_;
};

// The grid bitmaps (0 BLOB, 1 memo, 2 picture, 3 OLE glyphs; 4 and 5 ascending and
// descending sort marks; 6, 7, 8 filter marks), loaded from the program's bitmap resources
// on first use and kept for the life of the process.
pw::TBitmap& GetGridBitmap(int n);
// Registers the grid's bitmap resources (idempotent).
void RegisterGridBitmaps();

}  // namespace qex

#endif  // CONTROLS_DB_GRID_H
