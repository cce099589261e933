/*
 * Lays out a block as one continuous web-style flow. ReformatLineList builds one tree of lists for
 * each top-level paragraph, measures it, arranges it for the width of the first page's text area,
 * and places nothing until all of them are arranged. Measuring runs bottom-up: cells report widths
 * to their row, rows to the table's shared column summary, and the table sums that summary.
 * Arranging runs top-down from the width on offer. Placing passes one page and top position by
 * reference through the whole tree, so each list starts where the previous one ended. The order is
 * fixed, because each step reads fields the one before it filled in.
 */
#include "richtext/formatting/line_list.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "platform/core/mul_div.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/line_objects.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz::fmt {
namespace {

// Percent widths count in hundredths of a percent, so 5000 is half.
constexpr int kMaxPercent = 10000;
// Keeps line positions and widths inside the 16-bit fields of a line record.
constexpr int kMaxLineWidth = 64000;

// Twips to pixels, with 1440 twips to the inch: 720 twips at 96 pixels per inch give 48.
// Horizontal distances need XRes and vertical ones YRes, since the two may differ.
int Px(int twips, int resolution) { return pw::MulDiv(twips, resolution, 1440); }

// The default stands in only for an attribute that is not set; a stored 0 is returned as 0.
std::int32_t AttrOr(TParagraph* par, int id, std::int32_t def) {
  std::int32_t value = 0;
  return par->GetAttr(id, value) ? value : def;
}

// A summary column of a table: the largest widths of the cells in it.
void TakeColumn(TQZLineList& column, const TQZLineList& cell) {
  // Each field takes its own maximum, so a column's minimum and maximum may come from cells in
  // different rows. One fixed cell is enough to make the whole column fixed.
  column.MinWidth = std::max(column.MinWidth, cell.MinWidth);
  column.MaxWidth = std::max(column.MaxWidth, cell.MaxWidth);
  column.FixedWidth = std::max(column.FixedWidth, cell.FixedWidth);
  column.PercentWidth = std::max(column.PercentWidth, cell.PercentWidth);
}

}  // namespace

TQZLineList::TQZLineList(TQZLineList* parent, int yRes, int xRes) : XRes(xRes), YRes(yRes), Parent(parent) {}

TQZLineList::~TQZLineList() = default;

TQZLineList* TQZLineList::AddChild() {
  // The child is held by pointer, so its address stays the same when Children grows. MergedFrom
  // and the row above are kept as plain pointers and rely on that.
  Children.push_back(std::make_unique<TQZLineList>(this, YRes, XRes));
  return Children.back().get();
}

// Column summaries and filler cells have no paragraph, hence the null test.
bool TQZLineList::IsCell() const { return Par != nullptr && Par->IsCell(); }

void TQZLineList::ReadPaddings() {
  // The general padding is only the default for the four sides; a side with its own value
  // overrides it, even with 0.
  const std::int32_t all = AttrOr(Par, attr::PaddingAll, 0);
  std::int32_t left = AttrOr(Par, attr::PaddingLeft, all);
  std::int32_t right = AttrOr(Par, attr::PaddingRight, all);
  std::int32_t top = AttrOr(Par, attr::PaddingTop, all);
  std::int32_t bottom = AttrOr(Par, attr::PaddingBottom, all);
  if (Par->IsTable()) {
    const std::int32_t spacing = AttrOr(Par, attr::paresD, all);
    // The same spacing is converted twice, because rows are spaced vertically and columns
    // horizontally.
    RowSpacing = Px(spacing, YRes);
    ColumnSpacing = Px(spacing, XRes);
    const std::int32_t extra = AttrOr(Par, attr::paresE, 0);
    if (extra > 0) {
      left += extra;
      right += extra;
      top += extra;
      bottom += extra;
    }
  }
  const std::int32_t border = AttrOr(Par, attr::BorderWidth, 0);
  // A side left without padding takes the width of its border, so the content does not start on
  // top of the border line. The side's own border width goes before the general one. With padding
  // 0, a general border of 20 twips and a left border of 40, the left side gets 40 and the others
  // 20.
  if (left == 0) left = AttrOr(Par, attr::BorderWidthL, border);
  if (right == 0) right = AttrOr(Par, attr::BorderWidthR, border);
  if (top == 0) top = AttrOr(Par, attr::BorderWidthT, border);
  if (bottom == 0) bottom = AttrOr(Par, attr::BorderWidthB, border);
  PadLeft = Px(left, XRes);
  PadRight = Px(right, XRes);
  PadTop = Px(top, YRes);
  PadBottom = Px(bottom, YRes);
}

// ---------------------------------------------------------------- BreakLines

void TQZLineList::BreakLines(qz::TQZRTFEngineBasis* engine, TParagraph* par, TQZLineList* columns,
                             std::uint8_t flags, int) {
  Par = par;
  // Every nested list goes through its own BreakLines, so an exception is caught at the innermost
  // list that failed and its parents go on measuring.
  try {
    // Rows have no padding of their own; their four values stay 0.
    if (!par->IsRow()) ReadPaddings();
    State = -1;
    // Both widths start from the horizontal padding, and the Break methods build on that.
    // Resetting them here matters, as MaxWidth is accumulated with +=.
    MinWidth = MaxWidth = PadLeft + PadRight;
    FixedWidth = 0;
    ArrangedWidth = 0;
    GivenWidth = -1;
    // Has to come before BreakText, which reads the paragraph's CharMetrics.
    if (par->HasState(parstate::Changed) && engine != nullptr) engine->InitializePar(par->DataBlock(), par, INT_MAX);
    par->ExcludeState(parstate::MustWrap);
    // A table without rows is measured as text. It then has no Columns, which is what ArrangeLines
    // tests to send it to ArrangeText.
    if (par->IsTable() && par->FirstChild != nullptr)
      BreakTable(engine, flags);
    else if (par->IsRow())
      BreakRow(engine, columns, flags);
    else
      BreakText(engine, flags);
  } catch (const std::exception&) {
    // A paragraph that cannot be measured takes no width; the rest of the flow goes on.
    State = -1;
    MinWidth = MaxWidth = 0;
  }
}

void TQZLineList::BreakTable(qz::TQZRTFEngineBasis* engine, std::uint8_t flags) {
  std::size_t count = 0;
  // The longest row decides the number of columns.
  for (TParagraph* row = Par->FirstChild; row != nullptr; row = row->NextSibling)
    count = std::max(count, static_cast<std::size_t>(row->ChildCount()));
  Columns = std::make_unique<TQZLineList>(this, YRes, XRes);
  for (std::size_t k = 0; k < count; ++k) Columns->Cells.push_back(std::make_unique<TQZLineList>(Columns.get(), YRes, XRes));
  int index = 0;
  for (TParagraph* row = Par->FirstChild; row != nullptr; row = row->NextSibling, ++index) {
    // The row joins Children before it is measured, because BreakRow finds the row above it as the
    // last but one entry.
    TQZLineList* rowList = AddChild();
    rowList->BreakLines(engine, row, Columns.get(), flags, index);
    // Brings every row up to the same number of cells, so later loops may index cells by column.
    // This also completes a row whose measuring broke off early. Fillers have no paragraph:
    // ArrangeTable gives them a width without arranging them, and CreatePages places nothing for
    // them.
    while (rowList->Cells.size() < count) {
      rowList->Cells.push_back(std::make_unique<TQZLineList>(rowList, YRes, XRes));
      rowList->Cells.back()->Flags = kListEmptyFiller | kListMergedAcross;
      rowList->Flags |= kListPaddedRow;
    }
  }
  // A cell merged across columns spreads what its content needs beyond theirs over them.
  auto& cols = Columns->Cells;
  for (std::size_t k = 1; k < count; ++k)
    for (const auto& rowList : Children) {
      auto& cells = rowList->Cells;
      if ((cells[k]->Flags & kListMergedAcross) == 0 || (cells[k]->Flags & kListEmptyFiller) != 0) continue;
      if (k + 1 < count && (cells[k + 1]->Flags & kListMergedAcross) != 0) continue;
      int sumMin = 0, sumMax = 0;
      std::size_t start = k;
      for (std::size_t j = k; j-- > 0;) {
        sumMin += cols[j]->MinWidth;
        sumMax += cols[j]->MaxWidth;
        if ((cells[j]->Flags & kListMergeStart) != 0) {
          start = j;
          break;
        }
      }
      if (start == k) continue;
      const int extra = cells[start]->SavedMinWidth - sumMin;
      if (extra <= 0) continue;
      int given = 0;
      for (std::size_t j = start; j < k; ++j) {
        const int add = sumMax > 0 ? pw::MulDiv(extra, cols[j]->MaxWidth, sumMax) : 0;
        cols[j]->MinWidth += add;
        given += add;
      }
      cols[k]->MinWidth += extra - given;
    }
  // The table is as wide as its columns together, on top of the padding BreakLines started with.
  for (const auto& column : cols) {
    MinWidth += column->MinWidth;
    MaxWidth += column->MaxWidth;
  }
  std::int32_t value = 0;
  if (Par->GetAttr(attr::BoxWidth, value) && value > 0) {
    FixedWidth = Px(value, XRes);
    // A fixed width raises the minimum but never lowers it, so content wider than the fixed width
    // still counts in full. The percent width is looked at only when no positive fixed width is
    // set.
    MinWidth = std::max(MinWidth, FixedWidth);
  } else if (Par->GetAttr(attr::BoxWidth_PC, value) && value > 0) {
    PercentWidth = std::min(value, kMaxPercent);
  }
  MarginLeft = Px(AttrOr(Par, attr::BoxMarginLeft, 0), XRes);
  MarginRight = Px(AttrOr(Par, attr::BoxMarginRight, 0), XRes);
  MinWidth += MarginLeft + MarginRight;
}

void TQZLineList::BreakRow(qz::TQZRTFEngineBasis* engine, TQZLineList* columns, std::uint8_t flags) {
  // The row above, for cells merged down into it.
  TQZLineList* above = nullptr;
  // The current row is already the last entry in Children, so the row above is at size - 2. The
  // first row has none, and a cell marked as vertically merged there is treated like other cells.
  if (Parent != nullptr && Parent->Children.size() >= 2) above = Parent->Children[Parent->Children.size() - 2].get();
  std::size_t index = 0;
  for (TParagraph* cell = Par->FirstChild; cell != nullptr; cell = cell->NextSibling, ++index) {
    Cells.push_back(std::make_unique<TQZLineList>(this, YRes, XRes));
    TQZLineList& list = *Cells.back();
    list.Par = cell;
    if (cell->HasState(parstate::VertMerged) && above != nullptr && above->Cells.size() >= index + 1) {
      TQZLineList& upper = *above->Cells[index];
      // In a merge over three rows, the second cell points at the first. The third finds the
      // second already marked, copies its MergedFrom, and so points at the first as well. The
      // second then loses kListMergedDown, so only the lowest cell of the chain continues below
      // the first.
      if ((upper.Flags & kListMergePlaced) != 0) {
        list.MergedFrom = upper.MergedFrom;
        upper.Flags &= static_cast<std::uint8_t>(~kListMergedDown);
      } else {
        upper.Flags |= kListContinuesBelow | kListMergePlaced;
        list.MergedFrom = &upper;
      }
      list.Flags |= kListMergePlaced | kListMergedDown;
    } else if (cell->HasState(parstate::HorzMerged)) {
      // A continuation is not measured, so it adds nothing to its column.
      list.Flags |= kListMergedAcross;
    } else {
      list.BreakLines(engine, cell, nullptr, flags, static_cast<int>(index));
      TParagraph* next = cell->NextSibling;
      if (next != nullptr && next->HasState(parstate::HorzMerged)) {
        // With other rows present, the merged cell's widths are set aside, so that its content
        // does not widen the first column alone; BreakTable works from SavedMinWidth instead. In a
        // table of one row the widths stay on the first column, and SavedMinWidth remains 0, which
        // makes BreakTable skip the cell.
        if (Par->PrevSibling != nullptr || Par->NextSibling != nullptr) {
          list.SavedMinWidth = list.MinWidth;
          list.SavedMaxWidth = list.MaxWidth;
          list.MinWidth = list.MaxWidth = 0;
        }
        // Must follow the cell's BreakLines call, which clears this state.
        cell->IncludeState(parstate::MustWrap);
        Flags |= kListPaddedRow;
        list.Flags |= kListMergeStart;
      } else {
        std::int32_t value = 0;
        if (cell->GetAttr(attr::COLWIDTH, value) && value > 0)
          list.FixedWidth = Px(value, XRes);
        else if (cell->GetAttr(attr::COLWIDTH_PC, value) && value > 0)
          list.PercentWidth = std::min(value, kMaxPercent);
      }
    }
    // Runs after the merge handling, so the column sees the zeroed widths of a merge start.
    if (columns != nullptr && index < columns->Cells.size()) TakeColumn(*columns->Cells[index], list);
  }
}

void TQZLineList::BreakText(qz::TQZRTFEngineBasis* engine, std::uint8_t flags) {
  const bool cell = IsCell();
  std::int32_t value = 0;
  if (cell) {
    // A cell's width comes from its fixed width, else its percent width, else, when it has no
    // text, from the tables inside it.
    if (Par->GetAttr(attr::COLWIDTH, value) && value > 0) {
      FixedWidth = Px(value, XRes);
    } else if (Par->GetAttr(attr::COLWIDTH_PC, value) && value > 0) {
      PercentWidth = std::min(value, kMaxPercent);
    } else if (Par->CharCount == 0) {
      // An empty cell around tables is as wide as the widest of them.
      for (TParagraph* child = Par->FirstChild; child != nullptr; child = child->NextSibling) {
        if (child->IsTable() || child->CharCount == 0) {
          if (child->IsTable() && child->GetAttr(attr::BoxWidth, value))
            FixedWidth = std::max(FixedWidth, Px(value, XRes));
        } else {
          // One child paragraph with text cancels the width taken from the tables, as the text
          // must be measured too.
          FixedWidth = 0;
          break;
        }
      }
    }
  }
  const int pads = PadLeft + PadRight;
  // Width of the unbreakable piece being read. MinWidth keeps the widest piece, while MaxWidth
  // adds up the advances as if nothing wrapped. With padding 5 on both sides and characters 10
  // wide, "ab cde" gives a minimum of 30 + 10 = 40 and a maximum of 10 + 60 = 70.
  int run = 0;
  if (((flags & kMeasureNoMinimumWidth) != 0 && !cell) || Par->CharCount > 0) {
    const bool fixedCell = cell && FixedWidth > 0;
    // The metrics may be fewer than the characters; the smaller count keeps the index valid in
    // both.
    const int count = std::min(Par->CharCount, static_cast<int>(Par->CharMetrics.size()));
    for (int i = 0; i < count; ++i) {
      const char16_t c = Par->Text[static_cast<std::size_t>(i)];
      const int advance = Par->CharMetrics[static_cast<std::size_t>(i)].Width;
      const doc::TQZTextObj* obj = LineObjectAt(Par, i);
      // A line break or horizontal line ends the piece and adds no width of its own.
      if (c == 10 || (obj != nullptr && obj->ObjType == qzobjHorizontalLine)) {
        MinWidth = std::max(MinWidth, run + pads);
        // In a cell of fixed width a line may break before a picture, so the picture starts a new
        // piece, and text directly after it stays joined to it.
        run = 0;
      } else if (fixedCell && IsLinePicture(obj)) {
        MinWidth = std::max(MinWidth, run + pads);
        run = advance;
        MaxWidth += advance;
      } else if (c > 32 || c < 4) {
        run += advance;
        MaxWidth += advance;
      } else {
        MinWidth = std::max(MinWidth, run + pads);
        run = 0;
        MaxWidth += advance;
      }
    }
  } else if (FixedWidth == 0) {
    // An empty paragraph still takes a tenth of an inch, 9 pixels at 96 per inch, so that an empty
    // column does not vanish. With minimum widths off, an empty cell gets 1 pixel, and other empty
    // paragraphs go through the loop above and get none.
    run = (flags & kMeasureNoMinimumWidth) != 0 ? 1 : XRes / 10;
  }
  // Text inside a cell asks its cell for the no-wrap setting; cells and text outside tables ask
  // the paragraph itself.
  const bool noWrap = cell || Par->ParentCell() == nullptr ? Par->GetAttr(attr::NoWrap, value)
                                                           : Par->GetCellAttr(attr::NoWrap, value);
  MinWidth = std::max(MinWidth, run + pads);
  // Without wrapping the narrowest layout is the whole text. Child paragraphs are measured
  // afterwards and may still widen both values.
  if (noWrap && value == 1) MinWidth = MaxWidth;
  for (TParagraph* child = Par->FirstChild; child != nullptr; child = child->NextSibling) {
    TQZLineList* list = AddChild();
    list->BreakLines(engine, child, nullptr, flags, 0);
    MinWidth = std::max(MinWidth, list->MinWidth + pads);
    MaxWidth = std::max(MaxWidth, list->MaxWidth + pads);
  }
  if (cell) {
    // A cell's fixed width excludes its padding, which is added here. ArrangeTable depends on this
    // when it takes a fixed column's MinWidth as its final width.
    MinWidth = std::max(MinWidth, FixedWidth + pads);
    Par->Width = MinWidth;
  }
}

// ---------------------------------------------------------------- ArrangeLines

void TQZLineList::ArrangeLines(int width, int, std::uint8_t flags) {
  // Emptied first, so arranging again does not add the lines twice.
  Lines.clear();
  ArrangedWidth = width;
  Overflow = false;
  if (Par == nullptr) return;
  if (Par->IsTable() && Columns != nullptr)
    ArrangeTable(width, flags);
  else
    ArrangeText(width, flags);
}

void TQZLineList::ArrangeText(int width, std::uint8_t flags) {
  const int inner = std::max(0, width - PadLeft - PadRight);
  // An empty cell is not wrapped; it gets one line as high as its end mark, so the row keeps a
  // height.
  if (IsCell() && Par->CharCount == 0) {
    Par->Lines.assign(1, TQZLineRecord{});
    Par->Lines[0].Height = Par->EndMarkHeight;
  } else {
    Par->WordWrap(true, inner, 1);
  }
  // An empty division would take no height. It gets a sixth of an inch, 16 pixels at 96 per inch,
  // unless minimum heights are off.
  if (Par->ParType == ptDiv && !IsCell() && Par->Lines.size() == 1 && Par->Lines[0].Height == 0 &&
      (flags & kMeasureNoMinimumHeight) == 0)
    Par->Lines[0].Height = static_cast<std::uint16_t>(YRes / 6);

  int left = Px(Par->GetAttrInheritedDef(attr::IndentLeft, 0), XRes);
  int first = Px(Par->GetAttrInheritedDef(attr::IndentFirst, 0), XRes);
  std::int32_t number = 0;
  // A numbered paragraph ignores the first-line indent.
  if (Par->GetAttrInherited(attr::NumberStyle, number)) first = 0;
  // Text in a cell must not hang out to the left over its neighbour. With a left indent of 20 and
  // a first-line indent of -50, the latter becomes -20 and the line starts at the padding edge.
  if (IsCell() || Par->ParentCell() != nullptr) {
    left = std::max(0, left);
    if (left + first < 0) first = -left;
  }
  for (std::size_t n = 0; n < Par->Lines.size(); ++n) {
    const TQZLineRecord& record = Par->Lines[n];
    TQZVirtPageLineInfo line;
    line.Par = Par;
    line.LineNumber = static_cast<std::uint16_t>(n);
    // Clamped before the cast, since a negative position would turn into a large 16-bit number.
    line.X = static_cast<std::uint16_t>(std::clamp(PadLeft + left + (n == 0 ? first : 0), 0, kMaxLineWidth));
    line.Width = static_cast<std::uint16_t>(std::clamp(inner, 0, kMaxLineWidth));
    line.Height = record.Height;
    // Distance from the top of the line to its baseline: height 20 with descent 4 gives 16.
    line.Extra[0] = static_cast<std::uint16_t>(std::max(0, record.Height - record.Descent));
    Lines.push_back(line);
  }
  for (const auto& child : Children) child->ArrangeLines(inner, inner, flags);
}

void TQZLineList::ArrangeTable(int width, std::uint8_t flags) {
  // When the margins alone exceed the width, each is cut to at most a quarter of it, which leaves
  // at least half for the table. Width 100 with margins 80 and 60 gives 25 each and a room of 50.
  if (width < MarginLeft + MarginRight) {
    MarginLeft = std::min(MarginLeft, width / 4);
    MarginRight = std::min(MarginRight, width / 4);
  }
  const int room = width - MarginLeft - MarginRight;
  // A target of 0 means the table has no width of its own and follows its content.
  int target = 0;
  if (FixedWidth > 0)
    target = std::min(FixedWidth, room);
  else if (PercentWidth > 0)
    target = pw::MulDiv(room, PercentWidth, kMaxPercent);
  const int avail = (target > 0 ? target : room) - PadLeft - PadRight;

  const auto& cols = Columns->Cells;
  std::vector<int> widths(cols.size(), 0);
  int fixedSum = 0, minSum = 0, maxSum = 0;
  for (const auto& column : cols) {
    // Fixed columns are left out of the sharing and keep their minimum, so only the others enter
    // minSum and maxSum.
    if (column->FixedWidth > 0)
      fixedSum += column->MinWidth;
    else {
      minSum += column->MinWidth;
      maxSum += column->MaxWidth;
    }
  }
  for (std::size_t k = 0; k < cols.size(); ++k) widths[k] = cols[k]->MinWidth;
  if (avail < fixedSum + minSum) {
    Overflow = target > 0;  // without a target the table widens to what its content needs
  } else {
    // A table with a target fills it; one without grows no wider than its content can use. With
    // 500 available, 100 fixed, minimum 150 and maximum 300, the extra is 250 with a target and
    // 150 without.
    const int space = target > 0 ? avail - fixedSum : std::min(avail - fixedSum, maxSum);
    const int extra = std::max(0, space - minSum);
    int flexible = 0;
    for (const auto& column : cols)
      if (column->FixedWidth == 0) ++flexible;
    int given = 0;
    std::size_t last = cols.size();
    for (std::size_t k = 0; k < cols.size(); ++k) {
      if (cols[k]->FixedWidth > 0) continue;
      // Columns share the extra in proportion to their maximum widths: 90 over maxima of 200 and
      // 100 gives 60 and 30. If all maxima are 0, the shares are equal.
      const int add = maxSum > 0 ? pw::MulDiv(extra, cols[k]->MaxWidth, maxSum) : extra / std::max(1, flexible);
      widths[k] += add;
      given += add;
      last = k;
    }
    // The last flexible column takes what rounding left over. When all columns are fixed, last
    // still equals the column count and nothing is added.
    if (last < cols.size()) widths[last] += std::max(0, extra - given);
  }
  int sum = 0;
  for (int w : widths) sum += w;
  // Replaces the width offered with the width really used, margins included; CreatePages aligns
  // the table and sizes its frame from it.
  ArrangedWidth = sum + PadLeft + PadRight + MarginLeft + MarginRight;
  for (const auto& row : Children) {
    row->ArrangedWidth = sum;
    for (std::size_t k = 0; k < row->Cells.size() && k < widths.size(); ++k) {
      TQZLineList& cell = *row->Cells[k];
      if ((cell.Flags & kListMergedAcross) != 0 || cell.Par == nullptr) {
        cell.GivenWidth = widths[k];
        continue;
      }
      int cellWidth = widths[k];
      // The cell that starts a merge is laid out over its own column and the continuations after
      // it. With columns of 100, 80 and 60 and the first two merged, it gets 180.
      if ((cell.Flags & kListMergeStart) != 0)
        for (std::size_t j = k + 1; j < row->Cells.size() && j < widths.size() &&
                                    (row->Cells[j]->Flags & kListMergedAcross) != 0;
             ++j)
          cellWidth += widths[j];
      cell.GivenWidth = cellWidth;
      cell.ArrangeLines(cellWidth, cellWidth, flags);
    }
  }
}

// ---------------------------------------------------------------- CreatePages

int TQZLineList::ContentHeight() const {
  int height = 0;
  for (const TQZVirtPageLineInfo& line : Lines) height += line.Height;
  return height;
}

void TQZLineList::CreatePages(doc::TQZRTFDataBlock& block, int& page, bool noPlacement, int& top, int left,
                              int bottomReserve) {
  if (Par == nullptr) return;
  TQZVirtPage* vp = GetVirtPage(block, page);
  if (vp == nullptr || vp->AreaCount() == 0) return;
  const TQZTextArea* area = &vp->Area(0);
  GivenWidth = std::min(GivenWidth, area->Width);
  ArrangedWidth = std::min(ArrangedWidth, area->Width);
  // Back to twips: 300 pixels at 96 per inch are 4500.
  Par->LayoutWidth = pw::MulDiv(ArrangedWidth, 1440, std::max(1, XRes));
  if (Par->IsTable() && ArrangedWidth < area->Width) {
    const std::int32_t align = AttrOr(Par, attr::Box_Align, 0);
    // Bit 0x10 moves the table to the right edge and bit 8 to the middle. A table 400 wide in an
    // area of 600 moves by 200 or by 100.
    if ((align & 0x10) != 0)
      left += area->Width - ArrangedWidth;
    else if ((align & 8) != 0)
      left += (area->Width - ArrangedWidth) / 2;
  }
  // A frame around a table or a cell, stretched over its content once that is placed.
  int framePage = page, frameIndex = -1;
  const int frameTop = top;
  const bool framed = Par->IsTable() || IsCell();
  // The frame is added before the content, so its record comes first on the page. Its height is
  // not known yet; stretchFrame fills it in later through frameIndex.
  if (framed && !noPlacement) {
    TQZVirtPageLineInfo frame;
    frame.Par = Par;
    frame.Flags = Par->IsTable() ? kWebTableFrame : kWebCellFrame;
    frame.X = static_cast<std::uint16_t>(std::clamp(area->X + left + MarginLeft, 0, 65535));
    frame.Y = area->Y + top;
    frame.Width = static_cast<std::uint16_t>(std::clamp(ArrangedWidth - MarginLeft - MarginRight, 0, 65535));
    frameIndex = vp->AddLine(frame);
  }
  const auto stretchFrame = [&](int bottom) {
    TQZVirtPage* onPage = GetVirtPage(block, framePage);
    TQZVirtPageLineInfo frame;
    // The bottom belongs to the page reached last, so it can be compared with frameTop only while
    // that is still the frame's page.
    if (frameIndex < 0 || framePage != page || onPage == nullptr || !onPage->GetLineInfo(frameIndex, frame)) return;
    frame.Height = static_cast<std::uint16_t>(std::clamp(bottom - frameTop, 0, 65535));
    onPage->SetLineInfo(frameIndex, frame);
  };

  if (Par->IsTable() && Columns != nullptr) {
    top += PadTop;
    for (const auto& row : Children) {
      const int rowTop = top;
      const int rowPage = page;
      int rowBottom = rowTop;
      int x = left + MarginLeft + PadLeft;
      for (const auto& cell : row->Cells) {
        const int cellWidth = cell->GivenWidth > 0 ? cell->GivenWidth : 0;
        if (cell->Par == nullptr || (cell->Flags & kListMergedAcross) != 0) {
          x += cellWidth;
          continue;
        }
        // Each cell works on its own copy of page and top, because CreatePages moves both and the
        // next cell must start again at the top of the row.
        int cellPage = rowPage;
        int cellTop = rowTop;
        if ((cell->Flags & kListMergedDown) != 0 && cell->MergedFrom != nullptr) {
          // The continuation goes on below the cell it merges with.
          cellPage = cell->MergedFrom->PlacedPage;
          cellTop = cell->MergedFrom->PlacedTop;
        }
        cell->CreatePages(block, cellPage, noPlacement, cellTop, x, bottomReserve);
        // By now CreatePages has moved both values past the content, so they record where the cell
        // ended. That is where a cell merged down from it goes on.
        cell->PlacedPage = cellPage;
        cell->PlacedTop = cellTop;
        cell->PlacedLeft = x;
        // The row ends on the furthest page any cell reached, at the lowest bottom there. Cells
        // ending at page 0, 400, then page 1, 30 and page 1, 80 give page 1 and bottom 80.
        if (cellPage > page) {
          page = cellPage;
          rowBottom = cellTop;
        } else if (cellPage == page) {
          rowBottom = std::max(rowBottom, cellTop);
        }
        x += cellWidth;
      }
      if (page == rowPage && rowBottom == rowTop) ++rowBottom;  // a row that added nothing
      top = rowBottom + RowSpacing;
    }
    top += PadBottom;
    stretchFrame(top);
    return;
  }

  // Only a cell adds its top padding here; a table has already added its own above.
  top += IsCell() ? PadTop : 0;
  for (const TQZVirtPageLineInfo& line : Lines) {
    vp = GetVirtPage(block, page);
    area = &vp->Area(0);
    // The test for top > 0 lets a line taller than the page stand at the top of one; otherwise it
    // would be pushed on from page to page.
    if (top > 0 && top + line.Height > area->AvailHeight - bottomReserve) {
      vp->TextBottom = std::max(vp->TextBottom, top);
      ++page;
      vp = GetVirtPage(block, page);
      if (vp == nullptr || vp->AreaCount() == 0) return;
      area = &vp->Area(0);
      top = 0;
    }
    TQZVirtPageLineInfo placed = line;
    placed.X = static_cast<std::uint16_t>(std::clamp(area->X + left + line.X, 0, 65535));
    placed.Y = area->Y + top;
    if (!noPlacement) {
      const int index = vp->AddLine(placed);
      // Links the paragraph's line to its page record by index plus one, so index 4 is stored as
      // 5.
      if (line.LineNumber < Par->Lines.size())
        Par->Lines[line.LineNumber].FormatterA = static_cast<std::uint16_t>(std::clamp(index + 1, 0, 65535));
    }
    top += line.Height;
    vp->TextBottom = std::max(vp->TextBottom, top);
  }
  // Child paragraphs follow the paragraph's own lines and move the same page and top on.
  for (const auto& child : Children) child->CreatePages(block, page, noPlacement, top, left + PadLeft, bottomReserve);
  if (IsCell()) top += PadBottom;
  stretchFrame(top);
}

// ---------------------------------------------------------------- the entry

void ReformatLineList(doc::TQZRTFDataBlock& block) {
  // The old pages go first, so a block without a document ends up with none.
  block.Pages().Clear();
  doc::TQZRTFDataCollection* document = block.GetDocument();
  if (document == nullptr) return;
  const TQZRTFProps* props = block.Props != nullptr ? block.Props : document->Props;
  // Without a usable resolution, 1440 makes one pixel equal one twip, and Px returns its input.
  const int xRes = props != nullptr && props->XResolution > 0 ? props->XResolution : 1440;
  const int yRes = props != nullptr && props->YResolution > 0 ? props->YResolution : 1440;
  TQZLineList root(nullptr, yRes, xRes);
  qz::TQZRTFEngineBasis* engine = document->GetActiveEngine();
  std::uint8_t flags = kMeasureAlways;
  if ((document->AsWebpage & qzNoMinimumWidth) != 0) flags |= kMeasureNoMinimumWidth;
  if ((document->AsWebpage & qzNoMinimumHeight) != 0) flags |= kMeasureNoMinimumHeight;
  TQZVirtPage* first = GetVirtPage(block, 0);
  const int width = first != nullptr && first->AreaCount() > 0 ? first->Area(0).Width : 0;
  for (TParagraph* par = block.FirstPar; par != nullptr; par = par->NextSibling) {
    TQZLineList* list = root.AddChild();
    // Measuring must come first: ArrangeTable divides the width by the column minimums and
    // maximums found here.
    list->BreakLines(engine, par, nullptr, flags, 0);
    list->ArrangeLines(width, width, flags);
  }
  int page = 0;
  int top = 0;
  for (const auto& list : root.Children) list->CreatePages(block, page, false, top, 0, 0);
}

}  // namespace qz::fmt
