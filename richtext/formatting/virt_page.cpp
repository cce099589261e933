// Page records: geometry and text areas, the line, placement, image and hover arrays, and the
// linear searches over them that hit testing, line breaking and painting ask. Searches for the
// topmost item run from the last record back, as the painter draws later records on top.
#include "richtext/formatting/virt_page.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/core/mul_div.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/label_def.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/table_layout.h"
#include "richtext/model/paragraph.h"

namespace qz::fmt {

namespace {

// A label page rebuilds the array from its grid, so this only sizes the page before Setup has run.
constexpr int kLabelCells = 10;  // the label-cell array of a new record
constexpr int kLineGrowth = 100;
constexpr int kSpecialTextGrowth = 10;
// FormatOptions bits read here.
constexpr std::uint32_t qzDontAdjustFloatingImagePosition = 1u << 31;
// A paragraph state the line searches skip.
constexpr int kStateNotSearched = 9;

// The range test relies on the paragraph types from ptGroup to ptFooter being consecutive; a type
// inserted between them would count as a band too.
bool IsBandParagraph(const TParagraph* par) { return par->ParType >= ptGroup && par->ParType <= ptFooter; }

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int RoundUnit(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

TQZVirtPage::TQZVirtPage(qz::TQZRTFDataBlock* block) : areas_(kLabelCells) {
  Block = block;
  PageIndex = -1;
}

TQZVirtPage::~TQZVirtPage() = default;

doc::TQZRTFDataCollection* TQZVirtPage::Document() const {
  // The static cast is unchecked: a block's Document must really be a TQZRTFDataCollection. A page
  // without a block gets no document, which the callers here test for.
  return Block != nullptr ? static_cast<doc::TQZRTFDataCollection*>(Block->Document) : nullptr;
}

// A page without a block or page list counts as the last one, and so does a page its list does not
// hold.
bool TQZVirtPage::IsLastPage() const {
  if (Block == nullptr || Block->VirtPages == nullptr) return true;
  const qz::TQZVirtPageList& list = *Block->VirtPages;
  const int count = list.Count();
  for (int i = 0; i < count; ++i)
    if (list.GetItem(i) == this) return i == count - 1;
  return true;
}

// ---------------------------------------------------------------- geometry

void TQZVirtPage::Setup(int pageNumber, int xRes, int yRes, std::int32_t pageWidth,
                        std::int32_t pageHeight, std::int32_t left, std::int32_t top,
                        std::int32_t right, std::int32_t bottom) {
  // Starts the page over. Images and line records in use are dropped, while special texts and
  // hover rectangles stay as they are.
  FittedBy = nullptr;
  FormatList.clear();
  XRes = xRes;
  YRes = yRes;
  doc::TQZRTFDataCollection* document = Document();
  // The label definition replaces the passed page size and margins only while it is active;
  // otherwise labels is null and the twip parameters apply.
  const doc::TQZLabelDef* labels =
      document != nullptr && document->LabelDef().GetActive() ? &document->LabelDef() : nullptr;
  double u = 1.0;
  if (labels != nullptr) {
    // u is the number of label units per inch, so dividing by it turns a measure into inches. A 21
    // cm sheet gives 21 * 1440 / 2.54 = 11905.5, rounded to 11906 twips.
    u = labels->GetInchUnit() ? 1.0 : 2.54;
    const auto twips = [&](float value) { return RoundUnit(value * 1440.0 / u); };
    const auto px = [&](float value, int res) { return RoundUnit(value * res / u); };
    PageWidthTW = twips(labels->GetSheetWidth());
    PageHeightTW = twips(labels->GetSheetHeight());
    LeftTW = twips(labels->GetMarginLeft());
    RightTW = twips(labels->GetMarginRight());
    TopTW = twips(labels->GetMarginTop());
    BottomTW = twips(labels->GetMarginBottom());
    WidthPX = px(labels->GetSheetWidth(), xRes);
    HeightPX = px(labels->GetSheetHeight(), yRes);
    LeftPX = px(labels->GetMarginLeft(), yRes);
    RightPX = px(labels->GetMarginRight(), yRes);
    TopPX = px(labels->GetMarginTop(), yRes);
    BottomPX = px(labels->GetMarginBottom(), yRes);
  } else {
    // A page number of -1 skips the measuring and keeps the passed geometry. The call comes before
    // the assignments, so the fields take the parameters as they stand after it.
    if (pageNumber > 0 && document != nullptr) {
      std::int32_t columns = 0;
      document->MeasurePage(this, pageNumber, pageWidth, pageHeight, left, top, right, bottom, columns);
    }
    PageWidthTW = pageWidth;
    PageHeightTW = pageHeight;
    LeftTW = left;
    RightTW = right;
    TopTW = top;
    BottomTW = bottom;
    // At 96 pixels per inch a 12240 twip wide page becomes 12240 * 96 / 1440 = 816 pixels.
    WidthPX = pw::MulDiv(pageWidth, xRes, 1440);
    HeightPX = pw::MulDiv(pageHeight, yRes, 1440);
    LeftPX = pw::MulDiv(left, xRes, 1440);
    RightPX = pw::MulDiv(right, xRes, 1440);
    TopPX = pw::MulDiv(top, xRes, 1440);
    BottomPX = pw::MulDiv(bottom, xRes, 1440);
  }
  HeaderPushDown = 0;
  // Destroys the image records, so pointers earlier returned by AddImage, FindImage or GetImage
  // must not be used after Setup.
  ClearImages();
  OwnerValue = INT32_MAX;
  ImagesBottom = 0;
  ImagesRight = 0;
  // Only the count is reset; the allocated records stay in lines_ and AddLine overwrites them.
  lineCount_ = 0;

  if (labels != nullptr && labels->GetColumns() > 0 && labels->GetRows() > 0) {
    const int columns = labels->GetColumns();
    const int rows = labels->GetRows();
    const double padding = labels->GetPadding();
    // Inner width of one cell in label units: the sheet less margins and gaps, split over the
    // columns, less padding on both sides. With a 21 cm sheet, 1 cm margins, 3 columns, 0.5 gaps
    // and 0.25 padding this is (21 - 2 - 1) / 3 - 0.5 = 5.5.
    const double g = (labels->GetSheetWidth() - labels->GetMarginLeft() - labels->GetMarginRight() -
                      (columns - 1) * static_cast<double>(labels->GetGapHorizontal())) / columns -
                     2 * padding;
    double h = (labels->GetSheetHeight() - labels->GetMarginTop() - labels->GetMarginBottom() -
                (rows - 1) * static_cast<double>(labels->GetGapVertical())) / rows -
               2 * padding;
    // Measures that leave no room inside a cell fall through to the single area below, which then
    // uses the label sheet's size and margins.
    if (g > 0 && h > 0) {
      int j = 0;
      if (!labels->GetCaption().empty()) {
        // A caption takes a strip of a fifth of an inch off every cell. j is that strip in pixels,
        // and the same amount is converted back to label units before it is taken from h, so the
        // row pitch stays unchanged.
        j = yRes / 5;
        h -= static_cast<double>(j) / yRes * u;
      }
      areas_.clear();
      // Cells to skip apply to the first page and to page numbers below it; later pages start at
      // their first cell.
      const int skip = pageNumber <= 1 ? labels->GetSkipCount() : 0;
      int counter = 0;
      for (int i = 0; i < rows; ++i)
        for (int k = 0; k < columns; ++k, ++counter) {
          // The counter runs row by row. Skipping 4 cells on a sheet with 3 columns makes the
          // second cell of the second row the first area, so an area's index is not its cell
          // number. Skipping every cell leaves no areas at all.
          if (counter < skip) continue;
          TQZTextArea cell;
          cell.X = RoundUnit((labels->GetMarginLeft() + padding +
                              (g + 2 * padding + labels->GetGapHorizontal()) * k) * xRes / u);
          // Row i lies below i + 1 caption strips, its own included, hence j * (i + 1) on top of
          // the pitch computed with the reduced h.
          cell.Y = RoundUnit((labels->GetMarginTop() + padding +
                              (h + 2 * padding + labels->GetGapVertical()) * i) * yRes / u +
                             j * (i + 1));
          cell.Width = RoundUnit(g * xRes / u);
          cell.ImageHeightLimit = RoundUnit(h * yRes / u);
          cell.AvailHeight = cell.ImageHeightLimit;
          areas_.push_back(cell);
        }
      // Only the first kept cell carries this limit, and it is in twips, while the single-area
      // layout below stores pixels in the same field.
      if (!areas_.empty())
        areas_[0].AreaLimit = RoundUnit((labels->GetSheetHeight() - labels->GetMarginBottom()) * 1440.0 / u);
      return;
    }
  }
  areas_.assign(1, TQZTextArea{});
  TQZTextArea& area = areas_[0];
  area.X = LeftPX;
  area.Y = TopPX;
  area.Width = WidthPX - LeftPX - RightPX;
  area.AvailHeight = area.AreaLimit = HeightPX - TopPX - BottomPX;
  // These two are set for the single-area layout alone; the label path has returned before and
  // leaves them as they were.
  AreaTop = 0;
  AreaHeight = area.AvailHeight;
}

// ---------------------------------------------------------------- lines

int TQZVirtPage::AddLine(const TQZVirtPageLineInfo& line) {
  // Records grow in steps: the first line allocates 100, the line after the hundredth makes it
  // 200. Growing moves the records, so a reference into lines_ must not be held across AddLine.
  if (lineCount_ >= LineCapacity()) lines_.resize(static_cast<std::size_t>(lineCount_ + kLineGrowth));
  lines_[static_cast<std::size_t>(lineCount_)] = line;
  return lineCount_++;
}

bool TQZVirtPage::GetLineInfo(int index, TQZVirtPageLineInfo& line) const {
  // Tests against the lines in use, not the allocated records, since those beyond lineCount_ may
  // hold stale data. On false the caller's record is left untouched.
  if (index < 0 || index >= lineCount_) return false;
  line = lines_[static_cast<std::size_t>(index)];
  return true;
}

bool TQZVirtPage::SetLineInfo(int index, const TQZVirtPageLineInfo& line) {
  if (index < 0 || index >= lineCount_) return false;
  lines_[static_cast<std::size_t>(index)] = line;
  return true;
}

void TQZVirtPage::SetLineCount(int count) {
  // Accepts any count up to the allocated records, so a count above the current one brings back
  // whatever those records last held. Other values are ignored.
  if (count >= 0 && count <= LineCapacity()) lineCount_ = count;
}

// Cuts lines that reach past limit and tells whether any height changed. With a limit of 500, a
// line at 480 of height 40 shrinks to 20, and one starting at 520 gets height 0. X, Y and width
// stay, and no record is removed.
bool TQZVirtPage::ClipLineHeights(int limit) {
  bool changed = false;
  for (int i = 0; i < lineCount_; ++i) {
    TQZVirtPageLineInfo& line = lines_[static_cast<std::size_t>(i)];
    // Lines already at height 0 cannot shrink further, and skipping them keeps a second call with
    // the same limit from reporting a change.
    if (line.Height == 0 || line.Bottom() < limit) continue;
    const int height = std::max(limit - line.Y, 0);
    if (height != line.Height) {
      line.Height = static_cast<std::uint16_t>(std::min(height, 0xFFFF));
      changed = true;
    }
  }
  return changed;
}

int TQZVirtPage::FindParLine(const TParagraph* par, int lineNumber) const {
  int flagged = -1;
  for (int i = 0; i < lineCount_; ++i) {
    const TQZVirtPageLineInfo& line = lines_[static_cast<std::size_t>(i)];
    if (line.Par != par) continue;
    // An exact match on a line that is not a frame wins at once. Otherwise the paragraph's last
    // record flagged as counting as text is the answer, or -1 without one.
    if (!line.IsFrame() && line.LineNumber == lineNumber) return i;
    if ((line.Flags & kLineCountsAsText) != 0) flagged = i;
  }
  return flagged;
}

// Unlike FindParLine this has no fallback and also matches frame and skipped records.
bool TQZVirtPage::HoldsLine(const TParagraph* par, int line) const {
  for (int i = 0; i < lineCount_; ++i) {
    const TQZVirtPageLineInfo& record = lines_[static_cast<std::size_t>(i)];
    if (record.Par == par && record.LineNumber == line) return true;
  }
  return false;
}

// The common test for real text: not skipped, not a plain frame box, and owned by a paragraph that
// is neither table nor row. A true result guarantees a non-null Par, which GetFirstParagraphPos
// relies on.
bool TQZVirtPage::IsTextLine(const TQZVirtPageLineInfo& line, bool skipBands) const {
  if (line.IsSkipped()) return false;
  if (line.IsFrame() && (line.Flags & kLineCountsAsText) == 0) return false;
  if (line.Par == nullptr || line.Par->IsTable() || line.Par->IsRow()) return false;
  return !(skipBands && IsBandParagraph(line.Par));
}

// First means first in record order, not the smallest Y; GetLastTextLine in contrast compares
// positions.
int TQZVirtPage::GetFirstTextLine() const {
  for (int i = 0; i < lineCount_; ++i)
    if (IsTextLine(lines_[static_cast<std::size_t>(i)], false)) return i;
  return -1;
}

bool TQZVirtPage::GetFirstTextPos(TParagraph*& par, int& lineNumber) const {
  const int i = GetFirstTextLine();
  par = i < 0 ? nullptr : lines_[static_cast<std::size_t>(i)].Par;
  lineNumber = i < 0 ? 0 : lines_[static_cast<std::size_t>(i)].LineNumber;
  return i >= 0;
}

int TQZVirtPage::GetLastTextLine() const {
  int found = -1;
  for (int i = 0; i < lineCount_; ++i) {
    const TQZVirtPageLineInfo& line = lines_[static_cast<std::size_t>(i)];
    // The strict comparison keeps the earlier record when two lines share the same Y, as cells
    // side by side may.
    if (IsTextLine(line, false) && (found < 0 || line.Y > lines_[static_cast<std::size_t>(found)].Y))
      found = i;
  }
  return found;
}

TParagraph* TQZVirtPage::LastTextPar() const {
  const int line = GetLastTextLine();
  return line < 0 ? nullptr : lines_[static_cast<std::size_t>(line)].Par;
}

TParagraph* TQZVirtPage::GetFirstParagraphPos(int& position, bool skipBands) const {
  position = 0;
  for (int i = 0; i < lineCount_; ++i) {
    const TQZVirtPageLineInfo& line = lines_[static_cast<std::size_t>(i)];
    if (!IsTextLine(line, skipBands)) continue;
    // LineNumber indexes the paragraph's own line list, so LineStart turns it into the position at
    // which this page begins in the paragraph.
    position = line.Par->LineStart(line.LineNumber);
    return line.Par;
  }
  return nullptr;
}

TParagraph* TQZVirtPage::FindParStartAbove(int yLimit, int& y, bool skipBands) const {
  TParagraph* found = nullptr;
  y = -1;
  for (int i = 0; i < lineCount_; ++i) {
    const TQZVirtPageLineInfo& line = lines_[static_cast<std::size_t>(i)];
    if (line.LineNumber != 0 || !IsTextLine(line, skipBands) || line.Y > yLimit) continue;
    // Keeps the lowest start. With starts at 100, 300 and 500 and a limit of 350 the result is the
    // paragraph at 300. When nothing is found y stays -1.
    if (found == nullptr || line.Y > y) {
      found = line.Par;
      y = line.Y;
    }
  }
  return found;
}

int TQZVirtPage::FindLineAt(int x, int y, bool yOnly) {
  BelowAllLines = true;
  // Tolerance for a near miss in the search by y alone, about a twenty-fifth of an inch: 96 / 25
  // gives 3 pixels.
  const int near = YRes / 25;
  int remembered = -1;
  int nearLine = -1;
  for (int i = lineCount_ - 1; i >= 0; --i) {
    const TQZVirtPageLineInfo& line = lines_[static_cast<std::size_t>(i)];
    // Comes before the filters, so skipped and frame lines clear the flag too. A search that
    // returns early has not looked at the remaining records, so the flag is conclusive only after
    // a full pass.
    if (line.Y > y) BelowAllLines = false;
    if (line.IsSkipped()) continue;
    if (line.Par != nullptr && line.Par->HasState(kStateNotSearched)) continue;
    const bool counts = (line.Flags & kLineCountsAsText) != 0;
    if (line.IsFrame() && !counts) continue;
    if (!yOnly && (x < line.X || x > line.Right())) continue;
    if (y >= line.Y && y <= line.Bottom()) {
      if (yOnly) {
        // The search by y alone accepts just a paragraph's own line; a frame that counts as text
        // is passed over even when hit.
        if (line.Par != nullptr && !line.IsFrame()) return i;
        continue;
      }
      if (counts) {
        // A line that counts as text is only a fallback: the topmost one is remembered, while an
        // ordinary line hit further down the records still wins.
        if (remembered < 0) remembered = i;
        continue;
      }
      return i;
    }
    // Each later match overwrites the previous one, so among several near lines the one with the
    // lowest index is returned, and only if no line was hit exactly.
    if (yOnly && !line.IsFrame() && y >= line.Y - near && y <= line.Bottom() + near) nearLine = i;
  }
  return yOnly ? nearLine : remembered;
}

// With modes 0 only the outer left and right edges of table boxes are tested. Otherwise cells are
// tested, where bit 1 allows the outer edges, bit 4 the edge between cells and bit 8 the row
// edges; the corner needs no bit.
int TQZVirtPage::FindTableGrip(int x, int y, int modes, int& code) const {
  code = 0;
  // Grip width and upward shift, in pixels. At 96 pixels per inch d is 96 / 20 = 4, and e is 2.67
  // + 0.5 rounded, so 3.
  const int d = std::max(XRes / 20, 2);
  const int e = static_cast<int>(std::lround(XRes * 40.0 / 1440 + 0.5));
  const doc::TQZRTFDataCollection* document = Document();
  const std::uint32_t both = qzfIgnoreMinimumRowheight | qzfIgnoreMaximumRowheight;
  // Row edges can be gripped unless both row height limits are ignored; a page without a document
  // allows them.
  const bool rowHeights = document == nullptr || (document->FormatOptions & both) != both;
  for (int i = lineCount_ - 1; i >= 0; --i) {
    const TQZVirtPageLineInfo& line = lines_[static_cast<std::size_t>(i)];
    if (line.IsSkipped() || !line.IsFrame() || line.Par == nullptr) continue;
    const bool inBand = y >= line.Y && y <= line.Bottom();
    if (modes == 0) {
      if (!line.Par->IsTable() || !inBand) continue;
      if (x > line.X - d && x <= line.X) code = kGripCellLeft;
      else if (x >= line.Right() && x <= line.Right() + d) code = kGripCellRight;
      if (code != 0) return i;
      continue;
    }
    const TParagraph* cell = line.Par;
    if (!cell->IsCell()) continue;
    if (inBand) {
      // Only a row's first cell answers for its left edge. The left edge of any other cell is
      // found as the right edge of the cell before it.
      if (x > line.X - d && x <= line.X && cell->PrevSibling == nullptr) {
        if ((modes & 1) != 0) {
          code = kGripCellLeft;
          return i;
        }
        continue;
      }
      if (x >= line.Right() - d / 2 && x <= line.Right() + d / 2) {
        if (cell->NextSibling == nullptr && (modes & 1) != 0) code = kGripCellRight;
        else if (cell->NextSibling != nullptr && (modes & 4) != 0) code = kGripCellBetween;
        if (code != 0) return i;
        continue;
      }
    }
    // Shifting y down by e moves the bottom grips up into the cell. For a bottom at 200 with d 4
    // and e 3, the corner answers from y 194 to 199 and the row edge from 195 to 199.
    const int p = y + e;
    // The bottom left corner overlaps the row's bottom band and must be tested before it, or the
    // row grip would hide it.
    if (line.Bottom() + d / 2 >= p && p > line.Bottom() - d && x > line.X && x < line.X + 2 * d) {
      code = kGripCellCorner;
      return i;
    }
    if ((modes & 8) == 0 || !rowHeights || x <= line.X || x >= line.Right()) continue;
    const TParagraph* row = cell->Parent;
    if (line.Bottom() - d / 2 <= p && p <= line.Bottom() + d / 2) {
      code = kGripRowBottom;
      // The last row yields 8 | 0x800 = 2056, so callers must test the bits and not compare with
      // kGripRowBottom.
      if (row != nullptr && row->NextSibling == nullptr) code |= kGripLastRow;
      return i;
    }
    // The band around the top edge of a table's first row.
    if (row != nullptr && row->PrevSibling == nullptr && y >= line.Y - d / 2 && y <= line.Y + d / 2) {
      code = kGripTableTop;
      return i;
    }
  }
  return -1;
}

// ---------------------------------------------------------------- special texts

int TQZVirtPage::AddSpecialText(const TQZSpecialTextInfo& info) {
  if (specialTexts_.size() == specialTexts_.capacity())
    specialTexts_.reserve(specialTexts_.size() + kSpecialTextGrowth);
  specialTexts_.push_back(info);
  return SpecialTextCount() - 1;
}

bool TQZVirtPage::GetSpecialTextInfo(int index, TQZSpecialTextInfo& info) const {
  if (index < 0 || index >= SpecialTextCount()) return false;
  info = specialTexts_[static_cast<std::size_t>(index)];
  return true;
}

void TQZVirtPage::SetSpecialTextCount(int count) {
  // Can only shorten the array; an equal or larger count is ignored, so no empty placements
  // appear.
  if (count >= 0 && count < SpecialTextCount()) specialTexts_.resize(static_cast<std::size_t>(count));
}

void TQZVirtPage::DeleteSpecialText(int index) {
  if (index < 0 || index >= SpecialTextCount()) return;
  // The placements behind the deleted one move down by one, so indexes kept from AddSpecialText
  // may no longer fit.
  specialTexts_.erase(specialTexts_.begin() + index);
}

qz::TQZRTFDataBlock* TQZVirtPage::FindSpecialTextAt(int& x, int& y) const {
  for (int i = SpecialTextCount() - 1; i >= 0; --i) {
    const TQZSpecialTextInfo& info = specialTexts_[static_cast<std::size_t>(i)];
    if (x >= info.XOffset && x <= info.XOffset + info.Width && y >= info.Y && y <= info.Y + info.Height) {
      // On a hit the point becomes relative to the placement: 60, 710 on a block at 50, 700 turns
      // into 10, 10. On a miss x and y keep their page values.
      x -= info.XOffset;
      y -= info.Y;
      return info.Block;
    }
  }
  return nullptr;
}

bool TQZVirtPage::GetSpecialTextPos(const qz::TQZRTFDataBlock* block, int& x, int& y) const {
  x = y = 0;
  if (block == nullptr) return false;
  for (const TQZSpecialTextInfo& info : specialTexts_)
    if (info.Block == block) {
      x = info.XOffset;
      y = info.Y;
      return true;
    }
  return false;
}

qz::TQZRTFDataBlock* TQZVirtPage::FindSpecialTextByKind(int kind, int& x, int& y) const {
  // Returns the first placement of that kind, and leaves x and y untouched if there is none, where
  // GetSpecialTextPos sets them to 0.
  for (const TQZSpecialTextInfo& info : specialTexts_)
    if (info.Block != nullptr && info.Block->Kind == kind) {
      x = info.XOffset;
      y = info.Y;
      return info.Block;
    }
  return nullptr;
}

// ---------------------------------------------------------------- images

TQZVirtPageImage* TQZVirtPage::AddImage(doc::TQZTextObj* obj, std::uint8_t flags, int x, int y,
                                        int width, int height, int& index) {
  // Each image is a heap object of its own, so the returned pointer survives growth of images_; it
  // ends when the image is cut or cleared.
  auto image = std::make_unique<TQZVirtPageImage>();
  image->X = x;
  image->Y = y;
  image->Width = width;
  image->Height = height;
  image->TextObj = obj;
  image->Flags = flags;
  if (obj != nullptr) obj->SetPageNr(PageIndex);
  images_.push_back(std::move(image));
  index = GetImageCount() - 1;
  return images_.back().get();
}

// Places an image by its own offsets, with anchorY added to the vertical one. Unlike AddImage it
// needs a non-null obj.
TQZVirtPageImage* TQZVirtPage::AddPositionedImage(doc::TQZTextObj* obj, int anchorY, int anchorValue,
                                                  int& index) {
  auto image = std::make_unique<TQZVirtPageImage>();
  image->X = pw::MulDiv(obj->RelX(), XRes, 1440);
  image->Y = anchorY + pw::MulDiv(obj->RelY(), YRes, 1440);
  image->Width = pw::MulDiv(obj->GetWidth(), XRes, 1440);
  image->Height = pw::MulDiv(obj->GetHeight(), YRes, 1440);
  image->AnchorPage = this;
  image->AnchorValue = anchorValue;
  image->AnchorOffset = anchorY;
  image->TextObj = obj;
  const doc::TQZRTFDataCollection* document = Document();
  if (document == nullptr || (document->FormatOptions & qzDontAdjustFloatingImagePosition) == 0) {
    // Right edge first, then left: an image 900 pixels wide on an 816 pixel page goes to -84 and
    // then to 0, so its left part stays visible.
    if (image->X + image->Width > WidthPX) image->X = WidthPX - image->Width;
    if (image->X < 0) image->X = 0;
    if (image->Y + image->Height > HeightPX) image->Y = HeightPX - image->Height;
  }
  ImagesBottom = std::max(ImagesBottom, image->Y + image->Height);
  ImagesRight = std::max(ImagesRight, image->X + image->Width);
  // Must follow the adjustment, as the automatic wrap choice compares the image's final X with the
  // margins.
  SetWrapMode(obj, *image);
  obj->SetPageNr(PageIndex);
  images_.push_back(std::move(image));
  index = GetImageCount() - 1;
  return images_.back().get();
}

void TQZVirtPage::SetWrapMode(const doc::TQZTextObj* obj, TQZVirtPageImage& image) const {
  // Replaces all flags, kImagePlaced included. An object with position mode 0 gets no wrap flag,
  // so the line breaking searches ignore it.
  image.Flags = 0;
  if (obj->GetPositionMode() != 0) {
    switch (obj->Wrap()) {
      case 0: {
        const int leftSpace = image.X - LeftPX;
        const int rightSpace = WidthPX - RightPX - (image.X + image.Width);
        // About a twelfth of the text width: with a page of 816 and margins of 96 it is 624 / 6 /
        // 2 = 52 pixels. Text goes to the wider side, to the right on a tie, unless both sides are
        // narrower than this.
        const int g = ((WidthPX - LeftPX - RightPX) / 6) / 2;
        if (leftSpace < g && rightSpace < g) image.Flags = kImageNoTextBeside;
        else image.Flags = rightSpace < leftSpace ? kImageTextLeft : kImageTextRight;
        break;
      }
      case 1: image.Flags = kImageTextLeft; break;
      case 2: image.Flags = kImageTextRight; break;
      case 4: image.Flags = kImageTextBoth; break;
      case 6: image.Flags = kImageNoTextBeside; break;
      default: break;
    }
  }
  if ((obj->Mode & doc::kQZObjModeNotTextBox) != 0) image.Flags |= kImageBehindText;
}

bool TQZVirtPage::SetImagePosition(const doc::TQZTextObj* obj, int x, int y) {
  TQZVirtPageImage* image = FindImage(obj);
  if (image == nullptr) return false;
  image->X = x;
  image->Y = y;
  image->Flags |= kImagePlaced;
  return true;
}

TQZVirtPageImage* TQZVirtPage::FindImage(const doc::TQZTextObj* obj) const {
  for (const auto& image : images_)
    if (image->TextObj == obj) return image.get();
  return nullptr;
}

TQZVirtPageImage* TQZVirtPage::GetImage(int index) const {
  if (index < 0 || index >= GetImageCount()) return nullptr;
  return images_[static_cast<std::size_t>(index)].get();
}

void TQZVirtPage::CutImages(int count) {
  if (count >= 0 && count < GetImageCount()) images_.resize(static_cast<std::size_t>(count));
}

// A negative count empties the list here, whereas CutImages ignores it.
void TQZVirtPage::TrimImages(int count) { CutImages(std::max(count, 0)); }

TQZVirtPageImage* TQZVirtPage::FindImageAt(int x, int y, int mode) const {
  const auto hit = [&](const TQZVirtPageImage& image) {
    // The hit area is 2 pixels larger than the image on every side.
    return x >= image.X - 2 && x <= image.X + image.Width + 2 && y >= image.Y - 2 &&
           y <= image.Y + image.Height + 2;
  };
  const auto selected = [](const TQZVirtPageImage& image) {
    return image.TextObj != nullptr && (image.TextObj->Mode & doc::kQZObjModeSelected) != 0;
  };
  // Images behind the text are found only after every other one.
  for (int pass = 0; pass < 2; ++pass) {
    const bool behind = pass == 1;
    // Mode 0 searches both layers, 1 only images in front of the text and 2 only those behind it;
    // other modes find nothing. Selected images are left out in either pass.
    if (behind ? (mode != 0 && mode != 2) : (mode != 0 && mode != 1)) continue;
    for (int i = GetImageCount() - 1; i >= 0; --i) {
      const TQZVirtPageImage& image = *images_[static_cast<std::size_t>(i)];
      if (hit(image) && !selected(image) && image.BehindText() == behind) return images_[static_cast<std::size_t>(i)].get();
    }
  }
  return nullptr;
}

bool TQZVirtPage::HitTestObjects(qz::TQZRTFEngineBasis* engine, int x, int y, int mode,
                                 TQZPageHoverRects*& hover, TQZVirtPageImage*& image) const {
  // Hover rectangles are looked up only below mode 2. Both outputs are set on every call, so the
  // caller decides which one takes precedence when both are found.
  hover = mode < 2 ? FindHoverRect(x, y, true, 0, engine) : nullptr;
  image = FindImageAt(x, y, mode);
  return hover != nullptr || image != nullptr;
}

int TQZVirtPage::FindWrapLeft(int& x, int rightLimit, int top, int minWidth, int height, int& nextY) const {
  const int gap = XRes / 25;
  int result = 0;
  int edge = INT_MIN;
  nextY = -1;
  for (const auto& item : images_) {
    const TQZVirtPageImage& image = *item;
    // kImageTextBoth is the left and right bits together, so the mask lets through an image with
    // text on either side.
    if ((image.Flags & (kImageTextBoth | kImageNoTextBeside)) == 0) continue;
    if (!(top + height >= image.Y && image.Y + image.Height > top)) continue;
    if ((image.Flags & kImageNoTextBeside) != 0) {
      nextY = image.Y + image.Height + 1;
      return 2;
    }
    result = std::max(result, 1);
    const bool textLeft = (image.Flags & kImageTextLeft) != 0;
    const bool textRight = (image.Flags & kImageTextRight) != 0;
    // Tests whether the minimum width no longer fits before the image. It uses the x passed in,
    // not the edge found so far, since x is changed only after the loop.
    const bool reached = x + minWidth > image.X;
    if (textLeft && !textRight && reached) {
      nextY = image.Y + image.Height + 1;
      return 2;
    }
    const int right = image.X + image.Width + gap;
    if (right <= x || image.X >= rightLimit) continue;
    // The line fits to the left of the image, so its start stays; the result 3 still reports the
    // image, and FindWrapRight shortens the right end.
    if (textLeft && !reached) {
      result = 3;
      continue;
    }
    // Too little would remain to the right of the image, so the line has to go below it.
    if (right >= rightLimit - minWidth) {
      nextY = image.Y + image.Height + 1;
      return 2;
    }
    // For x 100, a right limit of 700, a minimum width of 50 and a text-right image at 90 that is
    // 200 wide, the gap of 3 at 96 pixels per inch moves x to 293.
    edge = std::max(edge, right);
    result = 3;
  }
  if (result == 3 && edge > x) x = edge;
  return result;
}

int TQZVirtPage::FindWrapRight(int& x, int rightLimit, int top, int height) const {
  const int gap = XRes / 25;
  int result = 0;
  int edge = INT_MAX;
  for (const auto& item : images_) {
    const TQZVirtPageImage& image = *item;
    if ((image.Flags & kImageTextBoth) == 0) continue;
    if (!(top + height >= image.Y && image.Y + image.Height > top)) continue;
    result = std::max(result, 1);
    if (image.X >= rightLimit || image.X + image.Width <= x) continue;
    const bool textRight = (image.Flags & kImageTextRight) != 0;
    // Text runs to the right of this image, so it limits the line's start, which is the business
    // of FindWrapLeft, and not its end.
    if (textRight && image.X <= x) continue;
    result = 3;
    edge = std::min(edge, image.X - gap);
  }
  // x goes in as the line's left start and comes back as its right end, so the caller must keep
  // the start itself. An image at 400 with a gap of 3 gives 397; for results 0 and 1 x is
  // unchanged.
  if (result == 3) x = edge;
  return result;
}

// ---------------------------------------------------------------- hover rectangles

TQZPageHoverRects* TQZVirtPage::AddHoverRect(const TQZPageHoverRects& rect) {
  hovers_.push_back(std::make_unique<TQZPageHoverRects>(rect));
  return hovers_.back().get();
}

TQZPageHoverRects* TQZVirtPage::FindHoverRect(int x, int y, bool anyKind, std::uint8_t kind,
                                              const qz::TQZRTFEngineBasis* engine) const {
  for (int i = HoverRectCount() - 1; i >= 0; --i) {
    TQZPageHoverRects* rect = hovers_[static_cast<std::size_t>(i)].get();
    // The engine must match even when any kind is accepted, so views sharing a page do not find
    // each other's rectangles.
    if (rect->Engine == engine && (anyKind || rect->Kind == kind) && rect->Contains(x, y)) return rect;
  }
  return nullptr;
}

void TQZVirtPage::RemoveHoverRects(const qz::TQZRTFEngineBasis* engine, bool all) {
  std::erase_if(hovers_, [&](const auto& rect) { return all || rect->Engine == engine; });
}

// ---------------------------------------------------------------- paint hook

void TQZVirtPage::DoLinePaintEvents(pw::TObject* control, qz::TQZRTFEngineBasis* engine, bool frameLines,
                                    int offsetY, int offsetX, int value, pw::TCanvas* canvas, bool flag,
                                    const TQZVirtPagePaintEvent& event) {
  if (!event || lineCount_ == 0) return;
  std::vector<std::unique_ptr<TQZVirtPagePaintParam>> params;  // freed also when a handler raises
  for (int i = 0; i < lineCount_; ++i) {
    const TQZVirtPageLineInfo& line = lines_[static_cast<std::size_t>(i)];
    if (line.Par == nullptr || ((line.Flags & kLineCountsAsText) != 0) != frameLines) continue;
    TQZVirtPagePaintParam* param = nullptr;
    for (auto it = params.rbegin(); it != params.rend(); ++it) {
      TQZVirtPagePaintParam& candidate = **it;
      // SecondRef names the first paragraph outside the run: the parameter closes before the test
      // below, so that paragraph's lines start a new one.
      if (candidate.SecondRef == line.Par) candidate.Closed = true;
      // A parameter is reused while it is open and has a reference, or for further lines of the
      // paragraph it last served. If the handler on paragraph A sets SecondRef to C, B joins A's
      // parameter and C gets its own.
      if ((!candidate.Closed && (candidate.FirstRef != nullptr || candidate.SecondRef != nullptr)) ||
          candidate.CurrentPar == line.Par) {
        param = &candidate;
        break;
      }
    }
    if (param == nullptr) {
      auto made = std::make_unique<TQZVirtPagePaintParam>();
      made->Canvas = canvas;
      made->Page = this;
      made->Value = value;
      made->Flag = flag;
      // The First fields keep the place where the run began; the Line fields below change with
      // every line.
      made->FirstPar = line.Par;
      made->FirstLeft = line.X + offsetX;
      made->FirstTop = line.Y + offsetY;
      made->FirstWidth = line.Width;
      made->FirstHeight = line.Height;
      params.push_back(std::move(made));
      param = params.back().get();
    }
    param->Line = line;
    param->CurrentPar = line.Par;
    param->LineLeft = line.X + offsetX;
    param->LineTop = line.Y + offsetY;
    param->LineWidth = line.Width;
    param->LineHeight = line.Height;
    event(control, engine, *param, false);
    // FirstRef names the last paragraph inside the run, so closing waits until its line has been
    // reported. Its further lines still match through CurrentPar.
    if (param->FirstRef == line.Par) param->Closed = true;
  }
  // The closing calls come after all lines, newest parameter first, and each still holds the last
  // line it was given.
  for (auto it = params.rbegin(); it != params.rend(); ++it)
    if ((*it)->WantsFinalCall) event(control, engine, **it, true);
}

}  // namespace qz::fmt
