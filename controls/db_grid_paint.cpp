// How TqexDBGrid paints: title cells with the style's gradient, captions, sort and filter
// marks, title buttons and title lines; data cells with stripes and highlighting, memo
// modes, type glyphs, images chosen by value, pictures and Boolean check boxes; and the
// indicator column with record-state images and selection check boxes.
//
// Stripes follow screen rows: the first visible data row is odd whatever record it shows.
#include <algorithm>
#include <cmath>

#include "controls/db_grid.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/draw_text.h"
#include "platform/packs/picture.h"
#include "platform/ui/form.h"
#include "platform/ui/image_list.h"

namespace qex {

using pw::TDBGridOption;
using pw::TGridDrawStateItem;

namespace {

constexpr unsigned DFCS_BUTTON3STATE = 0x0008;

// The three values differ only in their lowest two bits, which set the alignment. WriteCellText
// picks one and adds the ellipsis and reading-order flags to it.
constexpr unsigned kTextLeft = 0x844;
constexpr unsigned kTextRight = 0x846;
constexpr unsigned kTextCenter = 0x845;

// An edge on some sides of a cell.
void CellEdge(pw::TCanvas& canvas, const pw::TRect& r, unsigned edge, unsigned sides) {
  if (pw::DeviceContext* dc = canvas.Handle()) pw::DrawEdge(*dc, r, edge, sides);
}

// A one-pixel line of the pen's colour from (x1, y1) towards (x2, y2), the end point left
// out, as LineTo draws it; only straight lines occur here, and a fill draws them faster.
void StraightLine(pw::TCanvas& canvas, int x1, int y1, int x2, int y2) {
  pw::DeviceContext* dc = canvas.Handle();
  if (!dc) return;
  pw::TRect r;
  // Rectangles leave out their right and bottom edges, so a line drawn backwards is shifted by one
  // to keep its start and drop its end. From (5, 0) to (0, 0) the fill runs from 1 to 6 and paints
  // pixels 5 down to 1, not 0.
  if (x1 == x2)
    r = y2 >= y1 ? pw::Rect(x1, y1, x1 + 1, y2) : pw::Rect(x1, y2 + 1, x1 + 1, y1 + 1);
  else
    r = x2 >= x1 ? pw::Rect(x1, y1, x2, y1 + 1) : pw::Rect(x2 + 1, y1, x1 + 1, y1 + 1);
  dc->FillRect(r, {pw::TBrushStyle::bsSolid, canvas.Pen().Color()});
}

// Restores the record a data link showed before a row was made current for painting.
struct ActiveRecordScope {
  pw::TGridDataLink& link;
  int old;
  // Field values are read from the link's active record, so painting another row means switching
  // to it for a moment. The old index is saved in the initialiser list, before the body changes
  // it, and the destructor restores it even when drawing throws.
  ActiveRecordScope(pw::TGridDataLink& l, int record) : link(l), old(l.ActiveRecord()) { link.SetActiveRecord(record); }
  ~ActiveRecordScope() { link.SetActiveRecord(old); }
};

}  // namespace

// ---- Text, check boxes, pictures and images ----

void TqexDBGrid::WriteCellText(pw::TCanvas& canvas, const pw::TRect& rect, int dx, int dy, const std::string& text,
                               pw::TAlignment alignment, bool rightToLeft, TqexTextEllipsis ellipsis) {
  pw::DeviceContext* dc = canvas.Handle();
  // Text is written in one of two ways below. The bitmap path fills the whole cell with the brush
  // colour first, while the direct path leaves the background as it is, so a caller that needs a
  // fresh background on the direct path must fill it.
  if (!dc || rect.IsEmpty()) return;
  unsigned flags = alignment == pw::TAlignment::taRightJustify ? kTextRight
                   : alignment == pw::TAlignment::taCenter     ? kTextCenter
                                                               : kTextLeft;
  if (ellipsis == TqexTextEllipsis::teEnd) flags |= pw::DT_END_ELLIPSIS;
  if (ellipsis == TqexTextEllipsis::teMiddle) flags |= pw::DT_PATH_ELLIPSIS;
  if (rightToLeft) flags |= pw::DT_RTLREADING;
  // System colours are resolved to RGB and the top byte is masked off, so that the comparison with
  // the device's nearest colour looks at the colour alone.
  const TColor brush = pw::ColorToRGB(canvas.Brush().Color()) & 0xFFFFFF;
  // Text that may be shortened, or a background the device cannot show exactly, is composed in a
  // bitmap and copied over in one step.
  if (ellipsis != TqexTextEllipsis::teNone || pw::GetNearestColor(*dc, brush) != brush) {
    pw::TBitmap cell(rect.Width(), rect.Height());
    pw::TCanvas& bc = cell.Canvas();
    bc.Font().Assign(canvas.Font());
    bc.Brush().SetColor(canvas.Brush().Color());
    bc.Brush().SetStyle(pw::TBrushStyle::bsSolid);
    bc.FillRect(pw::Rect(0, 0, rect.Width(), rect.Height()));
    bc.Brush().SetStyle(pw::TBrushStyle::bsClear);
    // Coordinates here are relative to the bitmap. For a cell of 100 by 20 with dx and dy of 2,
    // the text area runs from 2 to 99 across and from 2 to 19 down; the direct path, which insets
    // all sides, ends at 98 and 18.
    pw::TRect r = pw::Rect(dx, dy, rect.Width() - 1, rect.Height() - 1);
    pw::DrawText(bc, text, r, flags);
    canvas.CopyRect(rect, bc, pw::Rect(0, 0, rect.Width(), rect.Height()));
    return;
  }
  // The brush belongs to the caller, so its style is put back after the text has been drawn with a
  // clear one.
  const pw::TBrushStyle style = canvas.Brush().Style();
  canvas.Brush().SetStyle(pw::TBrushStyle::bsClear);
  pw::TRect r = rect.Inflate(-dx, -dy);
  pw::DrawText(canvas, text, r, flags);
  canvas.Brush().SetStyle(style);
}

// The alignment number is this method's own code: 1 is right, 2 is centred and any other value is
// left. State 0 is unchecked, 1 is checked, and 2 adds the three-state look to the check mark.
void TqexDBGrid::DrawCheckBox(const pw::TRect& rect, int state, int alignment) {
  pw::DeviceContext* dc = Canvas().Handle();
  if (!dc) return;
  const pw::TSize size = CheckBoxSize();
  int x = rect.Left;
  if (alignment == 1)
    x = rect.Right - size.cx;
  else if (alignment == 2)
    x = rect.Left + (rect.Width() - size.cx) / 2;
  const int y = rect.Top + (rect.Height() - size.cx) / 2;
  unsigned flags = pw::DFCS_BUTTONCHECK;
  if (state >= 1) flags |= pw::DFCS_CHECKED;
  if (state == 2) flags |= DFCS_BUTTON3STATE;
  if (flat_) flags |= pw::DFCS_FLAT;
  pw::DrawFrameControl(*dc, pw::Bounds(x, y, size.cx, size.cy), pw::DFC_BUTTON, flags);
}

void TqexDBGrid::DrawGraphicField(const pw::TRect& rect, pw::TField* field) {
  if (!field || field->IsNull()) return;
  pw::TBitmap picture;
  try {
    // A value that holds no readable picture, or raises an error while loading, draws nothing and
    // leaves the cell as the caller filled it.
    if (!pw::LoadPictureFromField(field, picture)) return;
  } catch (...) {
    return;
  }
  if (picture.Width() <= 0 || picture.Height() <= 0) return;
  const double ratio = static_cast<double>(picture.Width()) / picture.Height();
  int height = rect.Height();
  // The picture is first scaled to the height of the cell, and then to its width if that is too
  // wide. A picture of 200 by 100 in a cell of 60 by 40 would be 80 wide, so it becomes 60 by 30.
  int width = static_cast<int>(std::trunc(static_cast<double>(height) * picture.Width() / picture.Height()));
  if (width > rect.Width()) {
    width = rect.Width();
    height = static_cast<int>(std::trunc(width / ratio));
  }
  // The scaled picture is centred and then loses one pixel on each side: 60 by 30 is drawn as 58
  // by 28. In a very small cell nothing remains, which the test below catches.
  const pw::TRect target = pw::Bounds(rect.Left + (rect.Width() - width) / 2, rect.Top + (rect.Height() - height) / 2,
                                      width, height)
                               .Inflate(-1, -1);
  if (!target.IsEmpty()) Canvas().StretchDraw(target, picture);
}

void TqexDBGrid::DrawColumnImage(TqexDBColumn* column, int index, const pw::TRect& rect) {
  // An index outside the image list draws nothing. PaintDataCell relies on this and passes -1 for
  // null and unreadable values.
  if (!column->Visible() || !images_ || index < 0 || index >= images_->Count()) return;
  pw::DeviceContext* dc = Canvas().Handle();
  if (!dc) return;
  const int w = images_->Width(), h = images_->Height();
  // The work bitmap is kept between calls and resized when the image list has another size.
  if (!imageCell_) imageCell_ = std::make_unique<pw::TBitmap>(w, h);
  if (imageCell_->Width() != w || imageCell_->Height() != h) imageCell_->SetSize(w, h);
  int x = rect.Left;
  switch (column->Alignment()) {
    case pw::TAlignment::taRightJustify: x = rect.Right - w; break;
    case pw::TAlignment::taCenter: x = rect.Left + (rect.Width() - w) / 2; break;
    default: break;
  }
  const int y = rect.Top + (rect.Height() - h) / 2;
  pw::TBitmap image;
  images_->GetBitmap(index, image);
  // What is already on the canvas is copied out, the image is drawn over the copy, and the result
  // goes back in one step. The cell's background therefore shows through around the image without
  // flicker.
  imageCell_->DC().BitBlt(0, 0, w, h, *dc, x, y, pw::SRCCOPY);
  DrawBitmapRectKeyed(imageCell_->Canvas(), image, pw::clDefault, 0, 0, w, h, 0, 0, w, h);
  dc->BitBlt(x, y, w, h, imageCell_->DC(), 0, 0, pw::SRCCOPY);
}

// ---- Colours ----

void TqexDBGrid::ResolveCellParams(int col, pw::TField* field, bool highlight, TColor& background, pw::TFont& font) {
  // Background and font come in with the caller's values and are replaced in order: highlighting
  // or stripes first, then OnGetCellParams, which has the last word. The link's active record must
  // already be that of the painted row, because the stripe and the current-row test are taken from
  // it.
  const int dataCol = RawToDataColumn(col);
  const bool frozen = IsFrozenColumn(dataCol);
  const int record = DataLink().ActiveRecord();
  auto take = [&](TRowParams& p) {
    background = p.Colour();
    font.Assign(p.Font());
  };
  auto stripes = [&] {
    if (gridStyle_->UseStripes())
      take(record % 2 == 0 ? gridStyle_->Stripes().OddRows() : gridStyle_->Stripes().EvenRows());
    else {
      background = Color();
      font.Assign(Font());
    }
  };
  TqexDBGridHighlighting& h = gridStyle_->Highlighting();
  if (highlight) {
    // Grid rows include the title row: with a title offset of 1, record index 2 is grid row 3.
    if (record + TitleOffset() == Row())
      take(h.Active());
    else if (h.UseSelected())
      take(h.Selected());
    else
      stripes();
  } else if (!frozen || exOptions_.Contains(TExOption::eoFixedLikeColumn)) {
    stripes();
  }
  if (OnGetCellParams) OnGetCellParams(this, field, font, background, highlight);
}

// ---- Cells ----

void TqexDBGrid::DrawCell(int col, int row, const pw::TRect& cellRect, pw::TGridDrawState state) {
  pw::TCanvas& c = Canvas();
  pw::TRect rect = cellRect;
  const bool titles = HasOption(TDBGridOption::dgTitles);
  const bool titleRow = titles && row == 0;
  const bool dataRow = row >= TitleOffset();
  const bool fixed = state.Contains(TGridDrawStateItem::gdFixed);
  const bool colLines = HasOption(TDBGridOption::dgColLines), rowLines = HasOption(TDBGridOption::dgRowLines);
  const int dataCol = RawToDataColumn(col);
  // Null for the indicator and for any position outside the columns; the code below checks for it
  // before using the column.
  TqexDBColumn* column = dataCol >= 0 && dataCol < Columns().Count() ? Columns()[dataCol] : nullptr;
  const bool frozen = IsFrozenColumn(dataCol);
  const bool fixedLike = exOptions_.Contains(TExOption::eoFixedLikeColumn);

  // Image columns are painted completely by PaintDataCell, so the edges, events and column hook
  // below do not run for their data cells, frozen ones included.
  if (column && column->UseImages() && !titleRow) {
    PaintDataCell(col, row, state, rect);
    return;
  }

  c.Font().Assign(column ? column->Font() : Font());
  c.Brush().SetStyle(pw::TBrushStyle::bsSolid);
  if (fixed) {
    c.Brush().SetColor(column ? column->Title().Color() : FixedColor());
    const bool selectedTitle =
        exOptions_.Contains(TExOption::eoSelectedTitle) && titleRow && dataCol == SelectedIndex();
    // With eoSelectedTitle the title of the current column looks sunken and the others raised.
    const unsigned edge = selectedTitle ? pw::BDR_SUNKENINNER : pw::BDR_RAISEDINNER;
    const unsigned flat = flat_ ? pw::BF_FLAT : 0;
    CellEdge(c, rect, edge, pw::BF_LEFT | pw::BF_BOTTOM | flat);
    CellEdge(c, rect, edge, pw::BF_TOP | pw::BF_RIGHT | flat);
    // Pulling the rectangle in by a pixel keeps the fill below from painting over the edges just
    // drawn.
    if (colLines && !flat_) rect = rect.Inflate(-1, -1);
    TqexGradientDraw& title = gridStyle_->Title();
    if (title.Direction() == TSMGradientDirection::fdNone && !fixedLike) {
      c.FillRect(rect);
    } else if (!titleRow || (fixedLike && !titles)) {
      // Where no grid line is drawn, the fill takes in one pixel more so that no gap shows at that
      // side.
      if (!rowLines) ++rect.Bottom;
      if (!colLines) ++rect.Right;
      const TColor brush = c.Brush().Color();
      // These cells take the grid's own colour. The brush is restored afterwards because the
      // drawing that follows still uses the title colour.
      c.Brush().SetColor(Color());
      c.FillRect(rect);
      c.Brush().SetColor(brush);
    } else {
      PaintGradientBands(c, rect, title.ColorFrom(), title.ColorTo(), title.Direction(), 255);
    }
    if (DefaultDrawing() && column) {
      if (titleRow) {
        PaintTitleCaption(column, rect);
      } else {
        pw::TGridDrawState cellState = state;
        // PaintDataCell takes the title's font and colour for cells marked gdFixed. Removing the
        // mark gives a frozen cell the column's own font and colour.
        if (fixedLike && frozen) cellState.Exclude(TGridDrawStateItem::gdFixed);
        PaintDataCell(col, row, cellState, rect);
      }
    }
  }

  // Data cells and the indicator reach this point too, the latter with a null column. A handler
  // takes the place of the title lines drawn below.
  if (OnDrawColumnTitle) {
    OnDrawColumnTitle(this, rect, col, column, state);
  } else if (exOptions_.Contains(TExOption::eoTitleLines)) {
    const int lw = GridLineWidth();
    if (!colLines) StraightLine(c, rect.Right - lw, rect.Bottom - lw, rect.Right - lw, rect.Top - lw);
    if (!rowLines) CellEdge(c, rect, pw::BDR_RAISEDINNER, pw::BF_LEFT | pw::BF_BOTTOM);
  }

  bool handled = false;
  pw::TField* field = column ? column->Field() : nullptr;
  if (DefaultDrawing() && DataLink().Active() && field && dataRow) {
    // The column hook reads the field's value, so the link has to show the record of this row
    // while it runs.
    ActiveRecordScope scope(DataLink(), row - TitleOffset());
    TColor background = frozen ? FixedColor()
                        : HighlightCell(dataCol, row - TitleOffset(), "", state) ? pw::clHighlight
                                                                                 : column->Color();
    ResolveCellParams(col, field, HighlightCell(dataCol, row - TitleOffset(), "", state), background, c.Font());
    try {
      // The hook sets handled when it has painted the cell itself. If it throws, the flag is reset
      // and the cell gets its normal drawing.
      column->DrawCellHook(c, rect, handled, state, background, field->Value());
    } catch (...) {
      handled = false;
    }
  }

  if (!handled) {
    if (!fixed) {
      // Columns without an ellipsis go to the base grid; the others need PaintDataCell, which can
      // shorten the text. Fixed cells were painted above, so for them just the event remains.
      if (!column || column->TextEllipsis() == TqexTextEllipsis::teNone)
        pw::TDBGrid::DrawCell(col, row, cellRect, state);
      else
        PaintDataCell(col, row, state, cellRect);
    } else if (column && dataRow && DataLink().Active() && OnDrawColumnCell) {
      ActiveRecordScope scope(DataLink(), row - TitleOffset());
      OnDrawColumnCell(this, rect, dataCol, column, state);
    }
  }

  if (col == 0 && HasOption(TDBGridOption::dgIndicator) && dataRow && DataLink().Active()) {
    const int margin = colLines && rowLines ? 1 : 2;
    pw::TRect cell = margin == 1 ? cellRect.Inflate(-1, -1) : cellRect;
    const int record = row - TitleOffset();
    // Read before the scope below switches the active record; afterwards it would give the painted
    // row instead of the current one.
    const int current = DataLink().ActiveRecord();
    bool selected;
    {
      ActiveRecordScope scope(DataLink(), record);
      selected = SelectedRows().CurrentRowSelected();
    }
    const bool isCurrent = record == current;
    TqexDBGridHighlighting& h = gridStyle_->Highlighting();
    TRowParams& stripe = record % 2 == 0 ? gridStyle_->Stripes().OddRows() : gridStyle_->Stripes().EvenRows();
    // In this mode the indicator takes on the colours of its row and shows no record-state image.
    // A marked row, or the current one under row select, uses the active or selected colours, and
    // other rows use their stripe. With stripes off, such other rows are not filled here.
    if (fixedLike) {
      bool fill = false;
      TColor colour = Color();
      if (selected || (isCurrent && HasOption(TDBGridOption::dgRowSelect))) {
        if (isCurrent) {
          colour = h.Active().Colour();
          fill = true;
        } else if (h.UseSelected()) {
          colour = h.Selected().Colour();
          fill = true;
        } else if (gridStyle_->UseStripes()) {
          colour = stripe.Colour();
          fill = true;
        }
      } else if (gridStyle_->UseStripes()) {
        colour = stripe.Colour();
        fill = true;
      }
      if (fill) {
        c.Brush().SetColor(colour);
        c.FillRect(cell);
      }
      if (exOptions_.Contains(TExOption::eoCheckBoxSelect)) DrawCheckBox(cell, selected ? 1 : 0, 2);
    } else {
      const int imageWidth = indicators_->Width(), imageHeight = indicators_->Height();
      if (exOptions_.Contains(TExOption::eoCheckBoxSelect)) {
        pw::TRect box = cell;
        // Room for the image is kept on the right. With a right edge of 40, a margin of 1 and an
        // image 10 wide, the image covers 29 to 39 and the check box ends at 28.
        box.Right -= 2 * margin + imageWidth;
        DrawCheckBox(box, selected ? 1 : 0, 1);
      }
      if (isCurrent || selected) {
        int image = 0;
        switch (DataLink().DataSet()->State()) {
          case pw::TDataSetState::dsBrowse:
            // In browse state image 0 marks the current record, 3 a selected one and 4 a record
            // that is both.
            if (selected) image = isCurrent ? 4 : 3;
            break;
          case pw::TDataSetState::dsEdit: image = 1; break;
          case pw::TDataSetState::dsInsert: image = 2; break;
          default: break;
        }
        const int x = cell.Right - imageWidth - margin;
        const int y = cell.Top + (cell.Height() - imageHeight) / 2;
        // White pixels of the image are left out when it is drawn, so the area behind it is filled
        // first; otherwise an earlier image could show through.
        c.Brush().SetColor(FixedColor());
        c.FillRect(pw::Bounds(x, y, imageWidth, imageHeight));
        pw::TBitmap glyph;
        indicators_->GetBitmap(image, glyph);
        DrawBitmapKeyed(c, x, y, glyph, pw::clWhite);
      }
    }
  }

  // Title buttons come last and cover the title drawn above. The top-left cell takes part as well,
  // with the grid's title font and fixed colour in place of a column's.
  if (exOptions_.Contains(TExOption::eoTitleButtons) && !IsLoading() && fixed && titleRow) {
    pw::TRect r = cellRect;
    const TColor pen = c.Pen().Color();
    c.Pen().SetColor(pw::clWindowFrame);
    // Without grid lines the button draws its own dividing line and gives up that pixel, so the
    // edge stays inside it.
    if (!colLines) {
      StraightLine(c, r.Right - 1, r.Top, r.Right - 1, r.Bottom);
      --r.Right;
    }
    if (!rowLines) {
      StraightLine(c, r.Left, r.Bottom - 1, r.Right, r.Bottom - 1);
      --r.Bottom;
    }
    c.Pen().SetColor(pen);
    const bool pressed = titlePressed_ && pressedCol_ == col && pressedShows_;
    const unsigned edge = pressed ? pw::BDR_SUNKENINNER : pw::BDR_RAISEDINNER;
    const unsigned flat = flat_ ? pw::BF_FLAT : 0;
    CellEdge(c, r, edge, pw::BF_RIGHT | pw::BF_BOTTOM | flat);
    CellEdge(c, r, edge, pw::BF_LEFT | pw::BF_TOP | flat);
    r = r.Inflate(-1, -1);
    // Moving the content one pixel right and down makes the button look pushed in.
    if (pressed) r = r.Offset(1, 1);
    c.Font().Assign(column ? column->Title().Font() : TitleFont());
    c.Brush().SetColor(column ? column->Title().Color() : FixedColor());
    c.Brush().SetStyle(pw::TBrushStyle::bsSolid);
    // With no active data the button is filled but carries no caption.
    if (!DataLink().Active())
      c.FillRect(r);
    else if (column)
      WriteCellText(c, r, 2, 2, column->Title().Caption(), column->Title().Alignment(), false, TqexTextEllipsis::teNone);
  }
}

void TqexDBGrid::PaintTitleCaption(TqexDBColumn* column, const pw::TRect& rect) {
  pw::TCanvas& c = Canvas();
  // Both sort arrows are measured and the wider one gives the side of the square kept for a mark,
  // so the caption is cut by the same amount in either sort direction.
  const int g = std::max(GetGridBitmap(4).Width(), GetGridBitmap(5).Width());
  const bool marked = column->SortType() != TqexSortType::stNone || column->Filtered();
  pw::TRect text = rect;
  // In a column narrower than the mark the caption keeps the whole width.
  if (g < rect.Width() && marked) text.Right -= g;
  const std::string caption = column->Title().Caption();
  if (DefaultDrawing() && !caption.empty()) {
    c.Brush().SetStyle(pw::TBrushStyle::bsClear);
    c.Font().Assign(column->Title().Font());
    // With title buttons on, DrawCell writes the caption itself after the button's edges, so it is
    // left out here.
    if (!exOptions_.Contains(TExOption::eoTitleButtons))
      WriteCellText(c, text, 2, 2, caption, column->Title().Alignment(), false, TqexTextEllipsis::teNone);
  }
  if (!marked) return;
  const pw::TRect box = pw::Bounds(text.Right - 4, rect.Top + (rect.Height() - g) / 2, g, g);
  c.FillRect(box);
  c.Brush().SetStyle(pw::TBrushStyle::bsSolid);
  // Marks 4 and 5 show ascending and descending order, 6 a filter alone, and 7 and 8 a filter with
  // ascending and descending order. An unfiltered column that gets this far is sorted, since the
  // unmarked case has already returned.
  int mark;
  if (column->Filtered())
    mark = column->SortType() == TqexSortType::stAscending    ? 7
           : column->SortType() == TqexSortType::stDescending ? 8
                                                              : 6;
  else
    mark = column->SortType() == TqexSortType::stAscending ? 4 : 5;
  pw::TBitmap& bitmap = GetGridBitmap(mark);
  DrawBitmapKeyed(c, box.Left + (g - bitmap.Width()) / 2, box.Top + (g - bitmap.Height()) / 2, bitmap, 0xC0C0C0);
}

void TqexDBGrid::PaintDataCell(int col, int row, pw::TGridDrawState state, const pw::TRect& rect) {
  pw::TCanvas& c = Canvas();
  c.Brush().SetStyle(pw::TBrushStyle::bsSolid);
  // While the grid is loading, the cell is just filled and neither columns nor fields are touched.
  if (IsLoading()) {
    c.Brush().SetColor(Color());
    c.FillRect(rect);
    return;
  }
  const int dataCol = RawToDataColumn(col);
  TqexDBColumn* column = dataCol >= 0 && dataCol < Columns().Count() ? Columns()[dataCol] : nullptr;
  if (!column) {
    c.FillRect(rect);
    return;
  }
  // Cells marked gdFixed use the title's look. DrawCell removes the mark for frozen cells that
  // should look like data.
  const bool fixed = state.Contains(TGridDrawStateItem::gdFixed);
  c.Font().Assign(fixed ? column->Title().Font() : column->Font());
  c.Brush().SetColor(fixed ? column->Title().Color() : column->Color());
  if (row < TitleOffset()) {
    WriteCellText(c, rect, 0, 0, column->Title().Caption(), column->Title().Alignment(), false,
                  column->TextEllipsis());
    return;
  }
  pw::TField* field = column->Field();
  // A hidden column, closed data or a missing field leaves an empty cell in the column's colour.
  if (!column->Visible() || !DataLink().Active() || !field) {
    c.FillRect(rect);
    return;
  }
  const int record = row - TitleOffset();
  {
    // The text, the highlighting and the row colours below all depend on the link standing on this
    // row's record. The block ends before the focus frame is drawn, which does not need it.
    ActiveRecordScope scope(DataLink(), record);
    // Fetched first because the highlighting decision takes the cell's text into account.
    const std::string text = MemoCellText(column, field);
    const bool highlight = HighlightCell(dataCol, record, text, state);
    TqexDBGridHighlighting& h = gridStyle_->Highlighting();
    TRowParams& stripe = record % 2 == 0 ? gridStyle_->Stripes().OddRows() : gridStyle_->Stripes().EvenRows();
    auto take = [&](TRowParams& p) {
      c.Brush().SetColor(p.Colour());
      c.Font().Assign(p.Font());
    };
    if (highlight) {
      // The current row has its own colours; other highlighted rows use the selected ones if
      // enabled, and otherwise their stripe.
      if (row == Row())
        take(h.Active());
      else if (h.UseSelected())
        take(h.Selected());
      else if (gridStyle_->UseStripes())
        take(stripe);
    } else if (gridStyle_->UseStripes()) {
      take(stripe);
    }
    if (column->UseImages()) {
      // Frozen image cells keep the fixed colour and skip ResolveCellParams, so OnGetCellParams is
      // not raised here for them.
      TColor background = IsFrozenColumn(dataCol) ? FixedColor() : c.Brush().Color();
      if (!IsFrozenColumn(dataCol)) ResolveCellParams(col, field, highlight, background, c.Font());
      c.Brush().SetColor(background);
      c.FillRect(rect);
      int index = -1;
      try {
        // The field's integer value is the image index. Null, or a value that is not a number,
        // gives -1 and leaves a plain background.
        index = field->IsNull() ? -1 : field->AsInteger();
      } catch (...) {
        index = -1;
      }
      DrawColumnImage(column, index, rect);
    } else if (DefaultDrawing()) {
      // Just the font is used from this call; the background goes into a throwaway variable, and
      // DrawColumnCell works out its own below.
      TColor unused = c.Brush().Color();
      ResolveCellParams(col, field, highlight, unused, c.Font());
      WriteCellText(c, rect, 2, 2, text, column->Alignment(), false, column->TextEllipsis());
      if (Columns().State() == pw::TDBGridColumnsState::csDefault) DrawDataCell(rect, field, state);
      DrawColumnCell(rect, dataCol, column, state);
    }
  }
  pw::TCustomForm* form = ParentForm();
  // The focus frame shows where the keyboard acts, so it needs a single selected cell in the
  // form's active control. Row select, design mode or a running update suppresses it.
  if (DefaultDrawing() && state.Contains(TGridDrawStateItem::gdSelected) &&
      (Focused() || HasOption(TDBGridOption::dgAlwaysShowSelection)) && !IsDesigning() &&
      !HasOption(TDBGridOption::dgRowSelect) && UpdateLock() == 0 && form && form->ActiveControl() == this)
    c.DrawFocusRect(rect);
}

void TqexDBGrid::DrawColumnCell(const pw::TRect& rect, int dataCol, pw::TColumn* baseColumn,
                                pw::TGridDrawState state) {
  pw::TCanvas& c = Canvas();
  // A column of another class gives null here and is then treated as one without an ellipsis.
  auto* column = dynamic_cast<TqexDBColumn*>(baseColumn);
  pw::TField* field = baseColumn ? baseColumn->Field() : nullptr;
  const bool focused = Focused();
  // The grid's selected cell counts as selected only while the grid has the focus or is set to
  // show its selection at all times.
  const bool selected = state.Contains(TGridDrawStateItem::gdSelected) &&
                        (focused || HasOption(TDBGridOption::dgAlwaysShowSelection));
  const bool inSelection = RecordSelected();
  TColor background;
  if (state.Contains(TGridDrawStateItem::gdFixed)) {
    background = FixedColor();
  } else if (selected || HighlightCell(dataCol, DataLink().ActiveRecord(), "", state)) {
    // Without the focus the highlight changes to the inactive caption colour, while the text
    // colour stays the same.
    background = focused ? pw::clHighlight : pw::clInactiveCaption;
    c.Font().SetColor(pw::clHighlightText);
  } else {
    background = c.Brush().Color();
  }
  // The colours chosen so far are a starting point; the style and the OnGetCellParams handler may
  // replace both background and font.
  ResolveCellParams(DataToRawColumn(dataCol), field, selected || inSelection, background, c.Font());
  c.Brush().SetStyle(pw::TBrushStyle::bsSolid);
  c.Brush().SetColor(background);

  // For fields with a type glyph the picture stands in for the value, and nothing below is drawn.
  if (DefaultDrawing() && FieldGlyphKind(field) >= 0) {
    c.FillRect(rect);
    pw::TBitmap& glyph = GetGridBitmap(FieldGlyphKind(field));
    DrawBitmapKeyed(c, rect.Left + (rect.Width() - glyph.Width()) / 2, rect.Top + (rect.Height() - glyph.Height()) / 2,
                    glyph, 0x008080);
    return;
  }
  if (Columns().State() == pw::TDBGridColumnsState::csDefault) DrawDataCell(rect, field, state);
  // For a column with an ellipsis the text was already written by PaintDataCell; default drawing
  // would put the full text over the shortened one.
  if (!column || column->TextEllipsis() == TqexTextEllipsis::teNone) DefaultDrawColumnCell(rect, dataCol, baseColumn, state);
  pw::TDBGrid::DrawColumnCell(rect, dataCol, baseColumn, state);
  pw::TCustomForm* form = ParentForm();
  if (DefaultDrawing() && state.Contains(TGridDrawStateItem::gdSelected) &&
      (focused || HasOption(TDBGridOption::dgAlwaysShowSelection)) && !IsDesigning() &&
      !HasOption(TDBGridOption::dgRowSelect) && UpdateLock() == 0 && form && form->ActiveControl() == this)
    c.DrawFocusRect(rect);

  if (DefaultDrawing() && exOptions_.Contains(TExOption::eoDrawGraphicField) && DataLink().Active() && field &&
      field->IsBlob()) {
    // The listed types can hold a picture. Other blob fields, such as memos, keep the text drawn
    // above.
    switch (field->DataType()) {
      case pw::TFieldType::ftBlob:
      case pw::TFieldType::ftGraphic:
      case pw::TFieldType::ftParadoxOle:
      case pw::TFieldType::ftDBaseOle:
      case pw::TFieldType::ftTypedBinary:
        // Wipes the text drawn earlier. A null or unreadable picture then leaves an empty cell.
        c.FillRect(rect);
        DrawGraphicField(rect, field);
        break;
      default: break;
    }
  }
  if (DefaultDrawing() && DataLink().Active() && IsCheckBoxColumn(baseColumn)) {
    int checked = 0;
    try {
      // Null counts as unchecked, and so does a value that cannot be read as Boolean.
      checked = !field->IsNull() && field->AsBoolean() ? 1 : 0;
    } catch (...) {
      checked = 0;
    }
    // The text of the Boolean value has already been drawn, so it is covered before the centred
    // box goes on top.
    c.FillRect(rect);
    DrawCheckBox(rect, checked, 2);
  }
}

}  // namespace qex
