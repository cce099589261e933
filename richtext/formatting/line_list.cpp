#include "richtext/formatting/line_list.h"

#include <algorithm>
#include <climits>

#include "platform/core/mul_div.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"

namespace qz::fmt {

namespace {

std::int32_t Read(TParagraph* par, int id, std::int32_t def) {
  std::int32_t value = 0;
  return par->GetAttr(id, value) ? value : def;
}

int Advance(const TParagraph* par, int i) {
  return i < static_cast<int>(par->CharMetrics.size()) ? par->CharMetrics[static_cast<std::size_t>(i)].Width
                                                       : 0;
}

}  // namespace

TQZLineList::TQZLineList(TQZLineList* parent, int yRes, int xRes) : XRes(xRes), YRes(yRes), Parent(parent) {}
TQZLineList::~TQZLineList() = default;

void TQZLineList::BreakLines(TQZRTFEngineBasis* engine, TQZLineList* parentList, TQZLineList* columns,
                             std::uint8_t flags, int cellIndex) {
  try {
    Measure(engine, parentList, columns, flags, cellIndex);
  } catch (const std::exception&) {
    // A paragraph that cannot be measured takes no room; its neighbours are still laid out.
    State = -1;
    MinWidth = MaxWidth = 0;
  }
}

void TQZLineList::Measure(TQZRTFEngineBasis* engine, TQZLineList* parentList, TQZLineList* columns,
                          std::uint8_t flags, int cellIndex) {
  TParagraph* par = Par;
  if (par == nullptr) return;
  int left = 0, right = 0, top = 0, bottom = 0;
  if (!par->IsRow()) {
    const std::int32_t all = Read(par, attr::PaddingAll, 0);
    left = Read(par, attr::PaddingLeft, all);
    right = Read(par, attr::PaddingRight, all);
    top = Read(par, attr::PaddingTop, all);
    bottom = Read(par, attr::PaddingBottom, all);
    if (par->IsTable()) {
      const std::int32_t spacing = Read(par, attr::paresD, all);
      RowSpacing = pw::MulDiv(spacing, YRes, 1440);
      ColSpacing = pw::MulDiv(spacing, XRes, 1440);
      const std::int32_t extra = Read(par, attr::paresE, 0);
      if (extra > 0) {
        left += extra;
        right += extra;
        top += extra;
        bottom += extra;
      }
    }
    const std::int32_t border = Read(par, attr::BorderWidth, 0);
    if (left == 0) left = Read(par, attr::BorderWidthL, border);
    if (right == 0) right = Read(par, attr::BorderWidthR, border);
    if (top == 0) top = Read(par, attr::BorderWidthT, border);
    if (bottom == 0) bottom = Read(par, attr::BorderWidthB, border);
  }
  PadLeft = pw::MulDiv(std::max(0, left), XRes, 1440);
  PadRight = pw::MulDiv(std::max(0, right), XRes, 1440);
  PadTop = pw::MulDiv(std::max(0, top), YRes, 1440);
  PadBottom = pw::MulDiv(std::max(0, bottom), YRes, 1440);

  State = -1;
  MinWidth = MaxWidth = PadLeft + PadRight;
  FixedWidth = 0;
  ArrangedWidth = 0;
  GivenWidth = -1;
  if (par->HasState(parstate::Changed) && engine != nullptr)
    engine->InitializePar(par->DataBlock(), par, INT_MAX);
  par->ExcludeState(parstate::MustWrap);

  if (par->IsTable()) {
    MeasureTable(engine, flags);
    return;
  }
  if (par->IsRow()) {
    MeasureRow(engine, parentList, columns, flags, cellIndex);
    return;
  }
  MeasureText(engine, flags);
}

void TQZLineList::MeasureTable(TQZRTFEngineBasis* engine, std::uint8_t flags) {
  TParagraph* table = Par;
  int count = 0;
  for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling)
    if (row->IsRow()) count = std::max(count, row->ChildCount());
  Columns = std::make_unique<TQZLineList>(this, YRes, XRes);
  for (int k = 0; k < count; ++k) {
    auto summary = std::make_unique<TQZLineList>(Columns.get(), YRes, XRes);
    summary->MinWidth = summary->MaxWidth = 0;
    Columns->Cells.push_back(std::move(summary));
  }
  int index = 0;
  for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling) {
    if (!row->IsRow()) continue;
    auto list = std::make_unique<TQZLineList>(this, YRes, XRes);
    list->Par = row;
    TQZLineList* rowList = list.get();
    Children.push_back(std::move(list));
    rowList->BreakLines(engine, this, Columns.get(), flags, index++);
    while (static_cast<int>(rowList->Cells.size()) < count) {
      auto filler = std::make_unique<TQZLineList>(rowList, YRes, XRes);
      filler->Flags = kListFillerCell | kListHorzContinuation;
      rowList->Cells.push_back(std::move(filler));
      rowList->Flags |= kListPaddedRow;
    }
  }
  SpreadMergedWidths();
  for (const auto& column : Columns->Cells) {
    MinWidth += column->MinWidth;
    MaxWidth += column->MaxWidth;
  }
  std::int32_t value = 0;
  if (table->GetAttr(attr::BoxWidth, value) && value > 0) {
    FixedWidth = pw::MulDiv(value, XRes, 1440);
    MinWidth = std::max(MinWidth, FixedWidth);
  } else if (table->GetAttr(attr::BoxWidth_PC, value) && value > 0) {
    PercentWidth = std::min<std::int32_t>(value, 10000);
  }
  MarginLeft = pw::MulDiv(std::max(0, Read(table, attr::BoxMarginLeft, 0)), XRes, 1440);
  MarginRight = pw::MulDiv(std::max(0, Read(table, attr::BoxMarginRight, 0)), XRes, 1440);
  MinWidth += MarginLeft + MarginRight;
}

// A cell merged over several columns needs its minimum width from them: what the columns lack
// is spread over them in proportion to their maximum widths, the rest going to the last one.
void TQZLineList::SpreadMergedWidths() {
  const int count = static_cast<int>(Columns->Cells.size());
  for (int k = 1; k < count; ++k) {
    for (const auto& row : Children) {
      if (k >= static_cast<int>(row->Cells.size())) continue;
      const TQZLineList& cell = *row->Cells[static_cast<std::size_t>(k)];
      if ((cell.Flags & kListHorzContinuation) == 0 || (cell.Flags & kListFillerCell) != 0) continue;
      if (k + 1 < static_cast<int>(row->Cells.size()) &&
          (row->Cells[static_cast<std::size_t>(k + 1)]->Flags & kListHorzContinuation) != 0 &&
          (row->Cells[static_cast<std::size_t>(k + 1)]->Flags & kListFillerCell) == 0)
        continue;
      int start = k - 1;
      int sumMin = 0, sumMax = 0;
      for (; start >= 0; --start) {
        const TQZLineList& column = *Columns->Cells[static_cast<std::size_t>(start)];
        sumMin += column.MinWidth;
        sumMax += column.MaxWidth;
        if ((row->Cells[static_cast<std::size_t>(start)]->Flags & kListHorzMergeStart) != 0) break;
      }
      if (start < 0) continue;
      const int missing = row->Cells[static_cast<std::size_t>(start)]->SavedMinWidth - sumMin;
      if (missing <= 0) continue;
      int given = 0;
      if (sumMax > 0) {
        for (int c = start; c < k; ++c) {
          TQZLineList& column = *Columns->Cells[static_cast<std::size_t>(c)];
          const int share = pw::MulDiv(missing, column.MaxWidth, sumMax);
          column.MinWidth += share;
          column.MaxWidth = std::max(column.MaxWidth, column.MinWidth);
          given += share;
        }
      }
      TQZLineList& last = *Columns->Cells[static_cast<std::size_t>(k)];
      last.MinWidth += missing - given;
      last.MaxWidth = std::max(last.MaxWidth, last.MinWidth);
    }
  }
}

void TQZLineList::MeasureRow(TQZRTFEngineBasis* engine, TQZLineList* table, TQZLineList* columns,
                             std::uint8_t flags, int rowIndex) {
  TParagraph* row = Par;
  TQZLineList* above = nullptr;
  if (table != nullptr && rowIndex > 0 && rowIndex - 1 < static_cast<int>(table->Children.size()))
    above = table->Children[static_cast<std::size_t>(rowIndex - 1)].get();
  const bool otherRows = row->PrevSibling != nullptr || row->NextSibling != nullptr;
  int k = 0;
  for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling, ++k) {
    auto made = std::make_unique<TQZLineList>(this, YRes, XRes);
    made->Par = cell;
    TQZLineList* list = made.get();
    Cells.push_back(std::move(made));
    if (cell->HasState(parstate::VertMerged) && above != nullptr &&
        k < static_cast<int>(above->Cells.size())) {
      TQZLineList* upper = above->Cells[static_cast<std::size_t>(k)].get();
      if ((upper->Flags & kListMergePlaced) != 0 && upper->MergedFrom != nullptr) {
        list->MergedFrom = upper->MergedFrom;
        upper->Flags = static_cast<std::uint8_t>(upper->Flags & ~kListVertContinues);
      } else {
        upper->Flags |= kListContinuesBelow | kListMergePlaced;
        list->MergedFrom = upper;
      }
      list->Flags |= kListVertContinues | kListMergePlaced;
    } else if (cell->HasState(parstate::HorzMerged)) {
      list->Flags |= kListHorzContinuation;
    } else {
      list->BreakLines(engine, this, columns, flags, k);
      if (cell->NextSibling != nullptr && cell->NextSibling->HasState(parstate::HorzMerged)) {
        if (otherRows) {
          list->SavedMinWidth = list->MinWidth;
          list->SavedMaxWidth = list->MaxWidth;
          list->MinWidth = list->MaxWidth = 0;
        }
        cell->IncludeState(parstate::MustWrap);
        Flags |= kListPaddedRow;
        list->Flags |= kListHorzMergeStart;
      }
    }
    if (columns != nullptr && k < static_cast<int>(columns->Cells.size())) {
      TQZLineList& column = *columns->Cells[static_cast<std::size_t>(k)];
      column.MinWidth = std::max(column.MinWidth, list->MinWidth);
      column.MaxWidth = std::max(column.MaxWidth, list->MaxWidth);
      column.FixedWidth = std::max(column.FixedWidth, list->FixedWidth);
      column.PercentWidth = std::max(column.PercentWidth, list->PercentWidth);
    }
  }
}

void TQZLineList::MeasureText(TQZRTFEngineBasis* engine, std::uint8_t flags) {
  TParagraph* par = Par;
  const bool cell = par->IsCell();
  std::int32_t value = 0;
  if (cell) {
    if (par->GetAttr(attr::COLWIDTH, value) && value > 0) {
      FixedWidth = pw::MulDiv(value, XRes, 1440);
    } else if (par->GetAttr(attr::COLWIDTH_PC, value) && value > 0) {
      PercentWidth = std::min<std::int32_t>(value, 10000);
    } else if (par->CharCount == 0) {
      // The widest fixed width of the tables and empty paragraphs the cell starts with; none
      // once other content follows them.
      int widest = 0;
      for (TParagraph* child = par->FirstChild; child != nullptr; child = child->NextSibling) {
        if (!child->IsTable() && !child->IsEmpty()) {
          widest = 0;
          break;
        }
        if (child->GetAttr(attr::BoxWidth, value)) widest = std::max(widest, pw::MulDiv(value, XRes, 1440));
      }
      FixedWidth = widest;
    }
  }
  const int pads = PadLeft + PadRight;
  int run = 0;
  const bool walk = ((flags & kLineListNoMinimumWidth) != 0 && !cell) || par->CharCount > 0;
  if (walk) {
    for (int i = 0; i < par->CharCount; ++i) {
      const char16_t c = par->Text[static_cast<std::size_t>(i)];
      const int advance = Advance(par, i);
      if (c == 10) {
        MinWidth = std::max(MinWidth, run + pads);
        run = 0;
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
    run = (flags & kLineListNoMinimumWidth) != 0 ? 1 : XRes / 10;
  }
  std::int32_t noWrap = 0;
  if (par->GetCellAttr(attr::NoWrap, noWrap) && noWrap == 1) MinWidth = std::max(MinWidth, MaxWidth);
  MinWidth = std::max(MinWidth, run + pads);
  for (TParagraph* child = par->FirstChild; child != nullptr; child = child->NextSibling) {
    auto list = std::make_unique<TQZLineList>(this, YRes, XRes);
    list->Par = child;
    list->BreakLines(engine, this, nullptr, flags, 0);
    MinWidth = std::max(MinWidth, list->MinWidth);
    MaxWidth = std::max(MaxWidth, list->MaxWidth);
    Children.push_back(std::move(list));
  }
  if (cell) {
    MinWidth = std::max(MinWidth, FixedWidth + pads);
    par->Width = MinWidth;
  }
}

// ---------------------------------------------------------------- widths

void TQZLineList::ArrangeLines(int width, int cellWidth, std::uint8_t flags) {
  (void)cellWidth;
  width = std::max(0, width);
  ArrangedWidth = width;
  Overflow = false;
  if (Par != nullptr && Par->IsTable() && Columns != nullptr) {
    ArrangeTable(width, flags);
    return;
  }
  const int inner = std::max(0, width - PadLeft - PadRight);
  for (const auto& child : Children) child->ArrangeLines(inner, inner, flags);
}

void TQZLineList::ArrangeTable(int width, std::uint8_t flags) {
  int marginLeft = MarginLeft, marginRight = MarginRight;
  if (width < marginLeft + marginRight) {
    marginLeft = std::min(marginLeft, width / 4);
    marginRight = std::min(marginRight, width / 4);
  }
  width = std::max(0, width - marginLeft - marginRight);
  int target = 0;
  if (FixedWidth > 0) target = std::min(FixedWidth, width);
  else if (PercentWidth > 0) target = pw::MulDiv(width, PercentWidth, 10000);
  const int pads = PadLeft + PadRight;
  const int room = std::max(0, (target > 0 ? target : width) - pads);
  std::vector<TQZLineList*> columns;
  for (const auto& column : Columns->Cells) columns.push_back(column.get());
  long long fixedSum = 0, minSum = 0, maxSum = 0;
  for (TQZLineList* column : columns) {
    if (column->FixedWidth > 0) {
      fixedSum += column->MinWidth;
    } else {
      minSum += column->MinWidth;
      maxSum += column->MaxWidth;
    }
  }
  std::vector<int> widths(columns.size(), 0);
  for (std::size_t k = 0; k < columns.size(); ++k) widths[k] = columns[k]->MinWidth;
  if (room < fixedSum + minSum) {
    // Too narrow for the content: a table of a given width stays at it and overflows, any
    // other grows to its content's minimum.
    if (target > 0) Overflow = true;
  } else {
    long long extra = target > 0 ? room - fixedSum : std::min<long long>(room - fixedSum, std::max(maxSum, minSum));
    extra -= minSum;
    long long given = 0;
    int lastFree = -1;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (columns[k]->FixedWidth > 0) continue;
      lastFree = static_cast<int>(k);
      if (maxSum <= 0) continue;
      const long long share = extra * columns[k]->MaxWidth / maxSum;
      widths[k] += static_cast<int>(share);
      given += share;
    }
    if (lastFree >= 0) widths[static_cast<std::size_t>(lastFree)] += static_cast<int>(extra - given);
  }
  long long total = 0;
  for (int w : widths) total += w;
  ArrangedWidth = Overflow ? target + marginLeft + marginRight
                           : static_cast<int>(std::min<long long>(total + pads + marginLeft + marginRight, INT_MAX));
  for (std::size_t k = 0; k < columns.size(); ++k) columns[k]->ArrangedWidth = widths[k];
  // Each row's cells take their columns' widths; a merge start spans its continuations.
  for (const auto& row : Children) {
    row->ArrangedWidth = static_cast<int>(total);
    for (std::size_t k = 0; k < row->Cells.size() && k < widths.size(); ++k) {
      TQZLineList& cell = *row->Cells[k];
      if ((cell.Flags & kListHorzContinuation) != 0) {
        cell.ArrangedWidth = 0;
        continue;
      }
      int w = widths[k];
      for (std::size_t n = k + 1; n < row->Cells.size() && n < widths.size() &&
                                  (row->Cells[n]->Flags & kListHorzContinuation) != 0 &&
                                  (row->Cells[n]->Flags & kListFillerCell) == 0;
           ++n)
        w += widths[n];
      cell.ArrangeLines(w, w, flags);
    }
  }
}

}  // namespace qz::fmt
