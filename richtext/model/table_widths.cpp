// The grid of a table's cells and the width layout over it: column widths fitted to the table
// width, and cell widths laid out from contents and width attributes. Layout widths are device
// units, attributes twips; no column is given less than zero width.
// Stored widths stay as they were when within a few twips of the layout, so a round trip does
// not churn the attributes.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/mul_div.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/table_grid.h"

namespace qz {
namespace {

// Without a property store the resolution is 0: ToDevice then yields 0, and ToTwips must test for
// it because it divides by the resolution.
int Resolution(const TParagraph* par) { return par->Props() != nullptr ? par->Props()->XResolution : 0; }
// At 96 units per inch, 720 twips become 720 * 96 / 1440 = 48 units.
int ToDevice(const TParagraph* par, std::int32_t twips) { return pw::MulDiv(twips, Resolution(par), 1440); }
std::int32_t ToTwips(const TParagraph* par, int device) {
  const int resolution = Resolution(par);
  return resolution > 0 ? pw::MulDiv(device, 1440, resolution) : 0;
}

// In the default rounding mode ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
std::int32_t RoundHalfEven(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

// Removes the other kind of width first, so that a cell written here does not carry a twip width
// and a percentage that disagree.
void SetWidthAttr(TParagraph* cell, int id, std::int32_t value) {
  cell->DelAttr(id == attr::COLWIDTH ? attr::COLWIDTH_PC : attr::COLWIDTH);
  cell->SetAttr(id, value);
}

}  // namespace

// ---------------------------------------------------------------- the grid

TQZRowColArray::TQZRowColArray(TParagraph* table) : Table(table) {
  if (table == nullptr || !table->IsTable())
    throw pw::Exception("TQZRowColArray can only be used with tables.");
  Build();
}

void TQZRowColArray::Build() {
  // Rows counts children of whatever kind, while the filling loop below numbers real rows alone. A
  // table with another kind of child therefore ends in grid rows whose Cell is null, as do the
  // missing cells of short rows, and users of GetCell must test for that.
  Rows = Table->ChildCount();
  Cols = 0;
  EqualCols = true;
  int firstCount = -1;
  for (TParagraph* row = Table->FirstChild; row != nullptr; row = row->NextSibling) {
    if (!row->IsRow()) continue;
    const int count = row->ChildCount();
    if (firstCount >= 0 && count != firstCount) EqualCols = false;
    if (firstCount < 0) firstCount = count;
    Cols = std::max(Cols, count);
  }
  Grid.clear();
  GridCount = 0;
  if (Rows <= 0 || Cols <= 0) return;
  GridCount = Rows * Cols + 1;
  Grid.assign(static_cast<std::size_t>(GridCount), TEntry{});
  int r = 0;
  for (TParagraph* row = Table->FirstChild; row != nullptr; row = row->NextSibling) {
    if (!row->IsRow()) continue;
    int start = -1;
    int c = 0;
    for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling, ++c) {
      TEntry& entry = *At(r, c);
      entry.Cell = cell;
      // A continuation with no start in its row loses its merge bit in the document itself and
      // becomes a start. After this, start is a valid column wherever a continuation is met.
      if (cell->HasState(parstate::HorzMerged) && start < 0) cell->ExcludeState(parstate::HorzMerged);
      if (!cell->HasState(parstate::HorzMerged)) {
        start = c;
        continue;
      }
      // For A, then B and C merged into it, then D: A gets the start flag, B continued, C
      // continued and end, D none. A cell with no continuation after it has no merge flag.
      At(r, start)->Flags |= kGridMergeStart;
      entry.Flags |= kGridMergeContinued;
      if (cell->NextSibling == nullptr || !cell->NextSibling->HasState(parstate::HorzMerged))
        entry.Flags |= kGridMergeEnd;
    }
    ++r;
  }
}

const TQZRowColArray::TEntry* TQZRowColArray::At(int row, int col) const {
  // Positions outside the grid give null, which the getters turn into 0 and the setters ignore.
  // The layout relies on this when it reads column -1 as an edge at 0.
  if (row < 0 || row >= Rows || col < 0 || col >= Cols || Grid.empty()) return nullptr;
  return &Grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(col)];
}

TQZRowColArray::TEntry* TQZRowColArray::At(int row, int col) {
  return const_cast<TEntry*>(static_cast<const TQZRowColArray*>(this)->At(row, col));
}

TParagraph* TQZRowColArray::GetCell(int row, int col) const {
  const TEntry* e = At(row, col);
  return e != nullptr ? e->Cell : nullptr;
}
int TQZRowColArray::GetFlags(int row, int col) const {
  const TEntry* e = At(row, col);
  return e != nullptr ? e->Flags : 0;
}
void TQZRowColArray::SetFlags(int row, int col, int flags) {
  // Replaces the whole flag set, so a caller adding one bit has to pass the old flags along.
  if (TEntry* e = At(row, col)) e->Flags = static_cast<std::uint16_t>(flags);
}
int TQZRowColArray::GetMaxEdge(int row, int col) const {
  const TEntry* e = At(row, col);
  return e != nullptr ? e->MaxEdge : 0;
}
void TQZRowColArray::SetMaxEdge(int row, int col, int value) {
  if (TEntry* e = At(row, col)) e->MaxEdge = value;
}
int TQZRowColArray::GetMinEdge(int row, int col) const {
  const TEntry* e = At(row, col);
  return e != nullptr ? e->MinEdge : 0;
}
void TQZRowColArray::SetMinEdge(int row, int col, int value) {
  if (TEntry* e = At(row, col)) e->MinEdge = value;
}

// ---------------------------------------------------------------- fitting to the table width

std::int32_t TParagraph::FitColumnWidths(bool scale, std::int32_t width, bool toPercent) {
  if (!IsTable()) return 0;
  if (width == 0) width = CellWidthTW();
  // The table's own box width wins over the width passed in. Without a positive total nothing is
  // changed, not even by the conversion to percentages.
  const std::int32_t total = GetAttrDef(attr::BoxWidth, width);
  if (total <= 0) return 0;
  std::int32_t overflow = 0;
  for (TParagraph* row = FirstChild; row != nullptr; row = row->NextSibling) {
    if (!row->IsRow() || row->FirstChild == nullptr) continue;
    std::vector<TParagraph*> cells;
    std::vector<std::int32_t> widths;
    std::int64_t sum = 0;
    bool some = false;
    for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling) {
      some |= cell->HasAttr(attr::COLWIDTH);
      const std::int32_t w = cell->HasAttr(attr::COLWIDTH) ? cell->GetAttrDef(attr::COLWIDTH, 0) : cell->CellWidthTW();
      cells.push_back(cell);
      widths.push_back(w);
      sum += w;
    }
    if (toPercent) {
      // The sum is the divisor below. Percentages are stored in hundredths: 1440 and 2880 twips
      // become 3333 and 6667. Rounding is not evened out, so three equal cells sum to 9999.
      if (sum <= 0) continue;
      for (std::size_t k = 0; k < cells.size(); ++k)
        SetWidthAttr(cells[k], attr::COLWIDTH_PC, RoundHalfEven(widths[k] * 10000.0 / static_cast<double>(sum)));
      continue;
    }
    // A row in which no cell has a width attribute is left to the layout.
    if (!some) continue;
    const std::int64_t before = sum - widths.back();
    if (scale) {
      std::int64_t given = 0;
      for (std::size_t k = 0; k + 1 < cells.size(); ++k) {
        const std::int32_t w =
            sum > 0 ? RoundHalfEven(widths[k] * static_cast<double>(total) / static_cast<double>(sum)) : 0;
        SetWidthAttr(cells[k], attr::COLWIDTH, w);
        given += w;
      }
      // The last cell takes what rounding left over, so the row sums exactly to the total: three
      // equal cells in 10000 get 3333, 3333 and 3334.
      SetWidthAttr(cells.back(), attr::COLWIDTH, static_cast<std::int32_t>(total - given));
    } else if (before < total) {
      // Without scaling the last cell alone is made to end at the total: 3000 and 4000 in 5000
      // become 3000 and 2000.
      SetWidthAttr(cells.back(), attr::COLWIDTH, static_cast<std::int32_t>(total - before));
    } else {
      // The earlier cells already fill the total, so the row stays as it is and its excess is
      // reported: 3000, 2500 and 1000 against 5000 give 1500. The largest excess among the rows is
      // returned.
      overflow = std::max(overflow, static_cast<std::int32_t>(sum - total));
    }
  }
  return overflow;
}

// ---------------------------------------------------------------- the width layout

namespace {

// Moves column edges in every grid row by the running total of what each column gave (< 0) or
// took (> 0).
void ShiftEdges(TQZRowColArray& grid, const std::vector<std::int64_t>& change) {
  // Changes of -10, 0 and 5 move the three edges by -10, -10 and -5: a column that keeps its width
  // still shifts with those before it. Minimum edges stay put.
  std::int64_t running = 0;
  for (int c = 0; c < grid.Cols; ++c) {
    running += change[static_cast<std::size_t>(c)];
    for (int r = 0; r < grid.Rows; ++r)
      grid.SetMaxEdge(r, c, static_cast<int>(grid.GetMaxEdge(r, c) + running));
  }
}

// Turns the final column edges into cell widths and lays the contents out again at those widths.
// The extremes collected on the way are dropped, because the columns are already settled.
void GiveCellsWidths(TQZRowColArray& grid) {
  std::int32_t ignoreMin = 0;
  std::int32_t ignoreMax = 0;
  for (int r = 0; r < grid.Rows; ++r) {
    for (int c = 0; c < grid.Cols; ++c) {
      TParagraph* cell = grid.GetCell(r, c);
      if (cell == nullptr) continue;
      const int flags = grid.GetFlags(r, c);
      int edge = grid.GetMaxEdge(r, c);
      // The last cell of a short row reaches to the table's right edge, so that rows end together.
      if (cell->NextSibling == nullptr && c < grid.Cols - 1) edge = grid.GetMaxEdge(r, grid.Cols - 1);
      if ((flags & (kGridMergeStart | kGridMergeContinued)) == 0) {
        const int previous = c > 0 ? grid.GetMaxEdge(r, c - 1) : 0;
        cell->LayoutWidths(std::max(0, edge - previous), true, ignoreMin, ignoreMax);
      } else if ((flags & kGridMergeEnd) != 0) {
        // The range's right edge is known at its end. Continuations get zero width, and the start
        // cell, zeroed when the loop passed it, now gets the whole span: with edges 50, 120 and
        // 200 and columns 1 and 2 merged, 200 - 50 = 150.
        int start = c;
        while (start > 0 && (grid.GetFlags(r, start) & kGridMergeContinued) != 0) {
          grid.GetCell(r, start)->Width = 0;
          --start;
        }
        const int previous = start > 0 ? grid.GetMaxEdge(r, start - 1) : 0;
        grid.GetCell(r, start)->LayoutWidths(std::max(0, edge - previous), true, ignoreMin, ignoreMax);
      } else {
        cell->Width = 0;
      }
    }
  }
}

}  // namespace

// Recurses through cells, their contents and nested tables. With fixed false it measures contents
// to find the widths they need; with fixed true it also assigns the available width. A table is
// thus measured first, and its cells are laid out again once the columns are decided.
std::int32_t TParagraph::LayoutWidths(std::int32_t available, bool fixed, std::int32_t& minimum,
                                      std::int32_t& maximum) {
  const std::int32_t all = GetAttrDef(attr::PaddingAll, 0);
  PaddingLeft = GetAttrDef(attr::PaddingLeft, all);
  PaddingRight = GetAttrDef(attr::PaddingRight, all);
  PaddingTop = GetAttrDef(attr::PaddingTop, all);
  PaddingBottom = GetAttrDef(attr::PaddingBottom, all);
  if (IsTable()) {
    const std::int32_t border = GetAttrDef(attr::BorderWidth, 0);
    PaddingLeft += GetAttrDef(attr::BorderWidthL, border);
    PaddingRight = PaddingLeft + GetAttrDef(attr::BorderWidthR, border);
  }
  // A row has nothing to lay out, since the table reaches the cells through the grid.
  if (IsRow()) return Width;
  if (!IsTable()) {
    TQZRTFDataCollection* document = Document();
    auto measure = [&](TParagraph* par) {
      // Paragraphs not marked as changed keep their earlier measurements, and so does everything
      // when there is no document or active engine.
      if (!par->HasState(parstate::Changed) || document == nullptr) return;
      if (TQZRTFEngineBasis* engine = document->GetActiveEngine())
        engine->InitializePar(par->DataBlock(), par, available);
    };
    measure(this);
    if (fixed) Width = available;
    // Raised, not replaced, so one pair of variables can collect the extremes of a cell and its
    // contents.
    maximum = std::max(maximum, MaxWidth);
    minimum = std::max(minimum, MinWidth);
    for (TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling) {
      if (child->IsTable()) {
        child->LayoutWidths(available, fixed, minimum, maximum);
        continue;
      }
      measure(child);
      if (fixed) child->Width = available;
      maximum = std::max(maximum, child->MaxWidth);
      minimum = std::max(minimum, child->MinWidth);
      if (child->FirstChild != nullptr) child->FirstChild->LayoutWidths(available, fixed, minimum, maximum);
    }
    return Width;
  }

  TQZRowColArray grid(this);
  std::int32_t value = 0;
  if (HasAttr(attr::BoxWidth)) {
    const int w = ToDevice(this, GetAttrDef(attr::BoxWidth, 0));
    // The box width limits the room for the columns, but Width keeps it in full even when the
    // surroundings are narrower.
    available = std::min(available, w);
    Width = w;
  } else if (fixed && (value = GetAttrDef(attr::BoxWidth_PC, 0)) > 0) {
    // 5000 of 10000 in a room of 600 units gives 300. A measuring pass does not use the
    // percentage.
    const int w = pw::MulDiv(available, value, 10000);
    available = std::min(available, w);
    Width = w;
  } else {
    Width = fixed ? available : 0;
  }
  std::int64_t percentTotal = 0;
  for (int c = 0; c < grid.Cols; ++c)
    if (TParagraph* cell = grid.GetCell(0, c)) percentTotal += cell->GetAttrDef(attr::COLWIDTH_PC, 0);
  // The percentages of the first grid row form the whole, whatever they sum to: 2500 and 2500 in
  // 600 units give 300 each. Falling back to 10000 also keeps the later division valid.
  if (percentTotal == 0) percentTotal = 10000;
  // Column percentages count for a table without a parent; elsewhere columns follow absolute
  // widths and contents.
  const bool usePercent = Parent == nullptr;

  const int cols = grid.Cols;
  std::vector<std::int64_t> colMin(static_cast<std::size_t>(cols), 0);
  bool allFixed = cols > 0;
  std::int64_t sumMin = 0;
  // Columns must be the outer loop: a column's edge is evened out over the rows before the next
  // column starts from it.
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < grid.Rows; ++r) {
      TParagraph* cell = grid.GetCell(r, c);
      if (cell == nullptr) continue;
      const int flags = grid.GetFlags(r, c);
      int rangeStart = c;
      TParagraph* laidOut = cell;
      std::int32_t cellMin = 0;
      std::int32_t cellPref = 0;
      bool cellFixed = false;
      bool counts = true;
      if ((flags & (kGridMergeStart | kGridMergeContinued)) != 0) {
        if ((flags & kGridMergeEnd) != 0) {
          while (rangeStart > 0 && (grid.GetFlags(r, rangeStart) & kGridMergeContinued) != 0) --rangeStart;
          laidOut = grid.GetCell(r, rangeStart);
          const int previous = rangeStart > 0 ? grid.GetMaxEdge(r, rangeStart - 1) : 0;
          // A merged range is measured once, at its last column, as a single cell of free width
          // starting at the range's left edge. Its minimum counts towards that last column.
          laidOut->LayoutWidths(available - previous, false, cellMin, cellPref);
        } else {
          counts = false;
        }
      } else {
        int room = available;
        std::int32_t percent = 0;
        if (cell->HasAttr(attr::COLWIDTH)) {
          room = std::min(room, ToDevice(cell, cell->GetAttrDef(attr::COLWIDTH, 0)));
          cellFixed = true;
        } else if (usePercent && (percent = cell->GetAttrDef(attr::COLWIDTH_PC, 0)) > 0) {
          const int share = static_cast<int>(std::int64_t{available} * percent / percentTotal);
          if (share <= room) {
            room = share;
            cellFixed = true;
          }
        }
        cell->LayoutWidths(room, cellFixed, cellMin, cellPref);
        // A fixed cell prefers the room assigned to it, whatever its contents would like, while
        // its minimum still comes from the contents.
        if (cellFixed) cellPref = room;
      }
      const int previousMax = rangeStart > 0 ? grid.GetMaxEdge(r, rangeStart - 1) : 0;
      const int previousMin = rangeStart > 0 ? grid.GetMinEdge(r, rangeStart - 1) : 0;
      if (counts) {
        // Padding and a constant 150 twips are converted together: without padding, at 96 units
        // per inch, 150 * 96 / 1440 = 10 units.
        const int extra = ToDevice(laidOut, laidOut->PaddingLeft + laidOut->PaddingRight + 150);
        cellMin += extra;
        cellPref += extra;
        colMin[static_cast<std::size_t>(c)] = std::max<std::int64_t>(colMin[static_cast<std::size_t>(c)], cellMin);
        // One free cell or one merged range is enough to clear allFixed, so the branch for fixed
        // tables below does not have to deal with merges.
        if (cellFixed)
          grid.SetFlags(r, c, flags | kGridFixedWidth);
        else
          allFixed = false;
      } else {
        cellMin = cellPref = 0;
      }
      // A range's columns before its last one take no width of their own.
      grid.SetMaxEdge(r, c, (counts ? previousMax + cellPref : grid.GetMaxEdge(r, c - 1)));
      grid.SetMinEdge(r, c, (counts ? previousMin + cellMin : grid.GetMinEdge(r, c - 1)));
    }
    int widest = 0;
    // The widest edge becomes the edge in every grid row, also where a row has no cell. That is
    // why row 0 can stand for the table later on. Minimum edges remain separate for each row.
    for (int r = 0; r < grid.Rows; ++r) widest = std::max(widest, grid.GetMaxEdge(r, c));
    for (int r = 0; r < grid.Rows; ++r) grid.SetMaxEdge(r, c, widest);
    sumMin += colMin[static_cast<std::size_t>(c)];
  }
  if (cols == 0) return Width;

  // A fixed pass, or a measuring pass whose minimum widths already fill the room, works with the
  // preferred edges. Otherwise the columns get their minimum widths at the end of the method.
  if (fixed || sumMin >= available) {
    const int total = grid.GetMaxEdge(0, cols - 1);
    maximum = total;
    for (int r = 0; r < grid.Rows; ++r) minimum = std::max(minimum, grid.GetMinEdge(r, cols - 1));
    // The cells received their widths while being measured, as each was laid out as fixed. If the
    // columns end short of Width, the table is cut to them and its box width attribute is
    // rewritten, so layout changes the document here.
    if (allFixed) {
      IncludeState(parstate::FixedWidths);
      if (total < Width) {
        Width = total;
        SetAttr(attr::BoxWidth, ToTwips(this, total));
      }
    } else if (fixed) {
      std::vector<std::int64_t> pref(static_cast<std::size_t>(cols));
      // The edges are cumulative, so the difference of neighbours gives a column's width back:
      // edges 100 and 250 mean widths 100 and 150.
      for (int c = 0; c < cols; ++c)
        pref[static_cast<std::size_t>(c)] = grid.GetMaxEdge(0, c) - (c > 0 ? grid.GetMaxEdge(0, c - 1) : 0);
      const std::int64_t extra = std::int64_t{available} - total;
      std::vector<std::int64_t> change(static_cast<std::size_t>(cols), 0);
      // With less than one unit per column the edges become 0, 1, 2 and so on: the first column
      // gets nothing and the others one unit.
      if (available < cols) {
        for (int c = 0; c < cols; ++c)
          for (int r = 0; r < grid.Rows; ++r) grid.SetMaxEdge(r, c, c);
      } else if (extra < 0) {
        const std::int64_t overflow = -extra;
        std::vector<int> candidates;
        for (int c = 0; c < cols; ++c) {
          const std::int64_t p = pref[static_cast<std::size_t>(c)];
          // Columns of at least two thirds of the average width may shrink, unless they are at
          // their minimum. For a total of 600 in 3 columns the bar is 1200 / 9 = 133.3, so 134
          // qualifies and 133 does not. A lone column qualifies regardless.
          if (cols == 1 || (p * 3 * cols >= std::int64_t{total} * 2 && colMin[static_cast<std::size_t>(c)] != p))
            candidates.push_back(c);
        }
        std::int64_t candidateMin = 0;
        for (int c : candidates) candidateMin += colMin[static_cast<std::size_t>(c)];
        std::int64_t remaining = overflow;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
          const auto c = static_cast<std::size_t>(candidates[k]);
          // Shares follow the minimum widths, and the last candidate takes the rest: an overflow
          // of 90 over minimums of 30 and 60 takes 30 and 60.
          std::int64_t share = k + 1 == candidates.size()
                                   ? remaining
                                   : (candidateMin > 0 ? overflow * colMin[c] / candidateMin : 0);
          if (share > pref[c]) share = 0;  // more than the column has
          change[c] -= share;
          remaining -= share;
        }
        const auto last = static_cast<std::size_t>(cols - 1);
        // What the candidates did not give comes off the last column if that leaves it at zero or
        // more; otherwise the columns stay wider than the room.
        if (remaining > 0 && pref[last] + change[last] >= remaining) change[last] -= remaining;
        ShiftEdges(grid, change);
      } else if (extra > 0) {
        std::vector<int> candidates;
        // Spare room goes to columns preferred below their minimum. If there are none, the last
        // column with a nonzero minimum gets it, or column 0 when all minimums are zero.
        for (int c = 0; c < cols; ++c)
          if (pref[static_cast<std::size_t>(c)] < colMin[static_cast<std::size_t>(c)]) candidates.push_back(c);
        if (candidates.empty()) {
          int pick = 0;
          for (int c = cols - 1; c >= 0; --c)
            if (colMin[static_cast<std::size_t>(c)] != 0) {
              pick = c;
              break;
            }
          candidates.push_back(pick);
        }
        std::int64_t candidateMin = 0;
        for (int c : candidates) candidateMin += colMin[static_cast<std::size_t>(c)];
        std::int64_t remaining = extra;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
          const auto c = static_cast<std::size_t>(candidates[k]);
          std::int64_t share = remaining;
          if (k + 1 < candidates.size()) {
            share = candidateMin > 0 ? extra * colMin[c] / candidateMin : 0;
            // An earlier candidate gets no more than it lacks. With 100 to give, minimums 50 and
            // 150 and preferred widths 40 and 120, the first share is 25, cut to 10, and the last
            // candidate takes 90.
            share = std::clamp<std::int64_t>(share, 0, std::max<std::int64_t>(0, colMin[c] - pref[c]));
          }
          change[c] += share;
          remaining -= share;
        }
        change[static_cast<std::size_t>(cols - 1)] += remaining;
        ShiftEdges(grid, change);
      }
      // Needed even when no edge moved, because cells of free width have only been measured so
      // far.
      GiveCellsWidths(grid);
      // Reports at least the given room, so that the surrounding layout counts the table as
      // filling it.
      maximum = std::max(maximum, available);
      minimum = std::max(minimum, available);
    }
    return Width;
  }
  // Reached in a measuring pass whose minimums leave room to spare. Minimums of 40 and 60 give
  // edges 40 and 100 and a table width of 100, and the cells are laid out at those widths.
  Width = static_cast<std::int32_t>(sumMin);
  std::int64_t running = 0;
  for (int c = 0; c < cols; ++c) {
    running += colMin[static_cast<std::size_t>(c)];
    for (int r = 0; r < grid.Rows; ++r) grid.SetMaxEdge(r, c, static_cast<int>(running));
  }
  GiveCellsWidths(grid);
  return Width;
}

}  // namespace qz

// ---------------------------------------------------------------- storing widths

namespace qz {
namespace {

std::int32_t StoreCellWidth(TParagraph* cell, std::int32_t grid) {
  // A stored width takes precedence over the one from the layout.
  std::int32_t width = cell->GetAttrDef(attr::COLWIDTH, cell->LayoutWidth);
  // Rounds to a multiple of the grid after adding one twip: with a grid of 120, 179 gives 180 /
  // 120 = 1.5 and so 240, while 178 gives 120.
  if (grid > 0) width = grid * static_cast<std::int32_t>(std::lround((width + 1) / static_cast<double>(grid)));
  // A width that rounds to nothing is not stored; the cell keeps its attributes and adds 0 to the
  // row.
  if (width <= 0) return 0;
  if (grid <= 0 && cell->HasAttr(attr::COLWIDTH)) {
    const std::int32_t existing = cell->GetAttrDef(attr::COLWIDTH, 0);
    if (std::abs(existing - width) <= 15) return existing;
  }
  SetWidthAttr(cell, attr::COLWIDTH, width);
  return width;
}

std::int32_t StoreRowWidths(TParagraph* row, std::int32_t grid) {
  if (row->HasState(parstate::MergeStart)) {
    // Rows marked this way copy their widths from the first ordinary row with as many cells.
    TParagraph* model = row->Parent != nullptr ? row->Parent->FirstChild : nullptr;
    for (; model != nullptr; model = model->NextSibling)
      if (model->IsRow() && !model->HasState(parstate::MergeStart) && model->ChildCount() == row->ChildCount()) break;
    // Without a model row the marked row is left as it is and adds nothing to the table width.
    if (model == nullptr) return 0;
    std::int32_t sum = 0;
    for (TParagraph *cell = row->FirstChild, *from = model->FirstChild; cell != nullptr && from != nullptr;
         cell = cell->NextSibling, from = from->NextSibling) {
      // A model cell without a stored width leaves its partner unchanged and out of the sum.
      if (!from->HasAttr(attr::COLWIDTH)) continue;
      const std::int32_t w = from->GetAttrDef(attr::COLWIDTH, 0);
      SetWidthAttr(cell, attr::COLWIDTH, w);
      sum += w;
    }
    return sum;
  }
  // Without a grid, a row whose cells all have widths needs no storing. Its 0 keeps it out of the
  // maximum, so a table made up of such rows keeps its box width attributes.
  if (grid <= 0) {
    bool allSet = true;
    for (TParagraph* cell = row->FirstChild; cell != nullptr && allSet; cell = cell->NextSibling)
      allSet = cell->HasAttr(attr::COLWIDTH);
    if (allSet) return 0;
  }
  std::int32_t sum = 0;
  for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling)
    sum += StoreCellWidth(cell, grid);
  return sum;
}

std::int32_t StoreTableWidths(TParagraph* table, std::int32_t grid) {
  std::int32_t widest = 0;
  // Unmarked rows go first, because marked rows copy the widths stored in them.
  for (const bool marked : {false, true})
    for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling)
      if (row->IsRow() && row->HasState(parstate::MergeStart) == marked)
        widest = std::max(widest, StoreRowWidths(row, grid));
  if (widest <= 0) return widest;
  // The absolute width determined here replaces a percentage.
  table->DelAttr(attr::BoxWidth_PC);
  if (table->HasAttr(attr::BoxWidth)) {
    const std::int32_t existing = table->GetAttrDef(attr::BoxWidth, 0);
    // A box width of 9000 stays when the rows come to 9015; at 9021 it would be rewritten.
    if (std::abs(existing - widest) <= 20) return existing;
  }
  table->SetAttr(attr::BoxWidth, widest);
  return widest;
}

std::int32_t StoreTablesBelow(TParagraph* par, std::int32_t grid) {
  std::int32_t widest = 0;
  // The search does not go into a table once it has found one, so tables nested in its cells are
  // not stored by this walk.
  for (TParagraph* child = par->FirstChild; child != nullptr; child = child->NextSibling)
    widest = std::max(widest, child->IsTable() ? StoreTableWidths(child, grid) : StoreTablesBelow(child, grid));
  return widest;
}

}  // namespace

std::int32_t TParagraph::StoreCellWidths(std::int32_t grid) {
  // Inside a group, or on the group itself, the call covers the tables below the nearest group,
  // whichever paragraph it was made on. Without a group it is limited to this table, row or cell.
  for (TParagraph* p = this; p != nullptr; p = p->Parent)
    if (p->ParType == ptGroup) return StoreTablesBelow(p, grid);
  if (IsTable()) return StoreTableWidths(this, grid);
  if (IsRow()) return StoreRowWidths(this, grid);
  if (IsCell()) return StoreCellWidth(this, grid);
  return LayoutWidth;
}

}  // namespace qz
