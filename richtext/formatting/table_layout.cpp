#include "richtext/formatting/table_layout.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "platform/core/mul_div.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"

namespace qz::fmt {

namespace {

// FormatOptions and FormatOptionsEx bits read here only.
constexpr std::uint32_t kDisableAutosize = 1u << 0;  // qzDisableAutosizeTables
constexpr std::uint32_t kDontUseTablePadding = 1u << 4;
constexpr std::uint32_t kDontUseRowPadding = 1u << 8;

constexpr int kMaxRepeatedHeaderRows = 3;
constexpr int kKeepsOff = -100000;  // a bottom reserve below kKeepsOffReserve: no keeps, no breaks

int Conv(int twips, int resolution) { return pw::MulDiv(twips, resolution, 1440); }
int ToTwips(int pixels, int resolution) {
  return resolution > 0 ? pw::MulDiv(pixels, 1440, resolution) : 0;
}

bool OwnAttr(TParagraph* par, int id, std::int32_t& value) {
  if (!par->HasAttr(id)) return false;
  value = par->GetAttrDef(id, 0);
  return true;
}

// A width attribute in twips, converted, with a few pixels of tolerance above the available
// width (rounding of a width that was meant to fill the area).
int WithTolerance(int width, int available, int tolerance) {
  return width > available && width <= available + tolerance ? available : width;
}

struct Paddings {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
Paddings ReadPaddings(TParagraph* par, bool off, int xRes, int yRes) {
  Paddings p;
  if (off) return p;
  const std::int32_t all = par->GetAttrDef(attr::PaddingAll, 0);
  p.Left = Conv(std::max(0, par->GetAttrDef(attr::PaddingLeft, all)), xRes);
  p.Right = Conv(std::max(0, par->GetAttrDef(attr::PaddingRight, all)), xRes);
  p.Top = Conv(std::max(0, par->GetAttrDef(attr::PaddingTop, all)), yRes);
  p.Bottom = Conv(std::max(0, par->GetAttrDef(attr::PaddingBottom, all)), yRes);
  return p;
}

// The last continuation cell below a cell that starts a vertical merge; none otherwise.
TParagraph* LastOfVerticalMerge(TParagraph* cell) {
  TParagraph* last = nullptr;
  TParagraph* below = cell->CellBelowSameIndex();
  int guard = 0;
  while (below != nullptr && below->HasState(parstate::VertMerged) && ++guard < 100000) {
    last = below;
    below = below->CellBelowSameIndex();
  }
  return last;
}

bool HasContent(TParagraph* cell) { return cell->CharCount > 0 || cell->FirstChild != nullptr; }

// Gives every child of a table the shape of a row: the rows of a paragraph that wraps them take
// its place, a lone cell gets a row around it, and anything else moves out behind the table,
// where the page filling lays it out as an ordinary paragraph.
void RepairRows(TParagraph* table) {
  TParagraph* behind = table;
  TParagraph* next = nullptr;
  for (TParagraph* child = table->FirstChild; child != nullptr; child = next) {
    next = child->NextSibling;
    if (child->IsRow() || child->HasState(parstate::Hidden)) continue;
    if (child->FirstChild != nullptr && child->FirstChild->IsRow() && child->FirstChild->FirstChild != nullptr) {
      while (child->FirstChild != nullptr && child->FirstChild->IsRow()) child->InsertBefore(child->FirstChild);
      if (child->IsEmpty()) {
        child->DeletePar();
        continue;
      }
    }
    if (child->IsCell()) {
      auto* row = new TParagraph(table->Props(), table->DataBlock());
      row->SetParType(ptRow);
      child->InsertBefore(row);
      row->AddChild(child);
      continue;
    }
    behind->InsertAfter(child);
    behind = child;
  }
}

}  // namespace

// ---------------------------------------------------------------- widths

TQZTableBox ComputeTableBox(TParagraph* table, int left, int available, int pageRight,
                            int screenPixel, int xRes, bool autosize,
                            std::uint32_t formatOptionsEx) {
  const int tolerance = 3 * screenPixel;
  int width = available - screenPixel;
  std::int32_t value = 0;
  const bool hasBoxWidth = OwnAttr(table, attr::BoxWidth, value);
  if (hasBoxWidth) {
    width = Conv(value, xRes);
  } else if (OwnAttr(table, attr::BoxWidth_PC, value) && value > 0) {
    if (value > 10000) {
      value = 10000;
      table->SetAttr(attr::BoxWidth_PC, value);
    }
    width = WithTolerance(pw::MulDiv(available, value, 10000), available, tolerance);
  }
  if (OwnAttr(table, attr::BoxMinWidth, value) && value > 0)
    width = WithTolerance(Conv(value, xRes), available, tolerance);
  else if (OwnAttr(table, attr::BoxMaxWidth, value) && value > 0)
    width = WithTolerance(Conv(value, xRes), available, tolerance);
  if (OwnAttr(table, attr::BoxMarginLeft, value) && value > 0) {
    const int margin = std::min(Conv(value, xRes), width - 10);
    if (margin > 0) {
      left += margin;
      width -= margin;
      available -= margin;
    }
  }
  if (OwnAttr(table, attr::BoxMarginRight, value) && value > 0) {
    const int margin = std::min(Conv(value, xRes), width - 10);
    if (margin > 0) {
      width -= margin;
      available -= margin;
    }
  }
  width = std::max(0, width);
  if (autosize) {
    std::int32_t minimum = 0, maximum = 0;
    table->LayoutWidths(width, true, minimum, maximum);
    if (table->Width > 0) width = table->Width;
  }
  if (hasBoxWidth) width = Conv(table->GetAttrDef(attr::BoxWidth, 0), xRes);
  if (width > available) {
    if ((formatOptionsEx & qzfKeepTablesInTextArea) != 0)
      width = available;
    else
      available = width;
  }
  const std::int32_t align = table->GetAttrDef(attr::Box_Align, 0);
  if ((align & 0x10) != 0)
    left += available - width;
  else if ((align & 8) != 0)
    left += (available - width) / 2;
  if (left + width > pageRight) width = std::max(0, pageRight - left);
  return {left, std::max(0, width)};
}

void GetRowHeightLimits(TParagraph* row, int enclosingMin, int enclosingMax,
                        std::uint32_t formatOptions, int yRes, int& minimum, int& maximum) {
  std::int32_t value = 0;
  minimum = enclosingMin;
  if ((formatOptions & qzfIgnoreMinimumRowheight) == 0 && OwnAttr(row, attr::BoxMinHeight, value) &&
      value > 0)
    minimum = std::max(Conv(value, yRes), enclosingMin);
  maximum = enclosingMax;
  if ((formatOptions & qzfIgnoreMaximumRowheight) == 0 && OwnAttr(row, attr::BoxMaxHeight, value) &&
      value > 0) {
    maximum = Conv(value, yRes);
    if (enclosingMax > 0) maximum = std::min(maximum, enclosingMax);
  }
  if (maximum > 0 && minimum > maximum) minimum = maximum;
}

std::vector<TQZCellWidth> ComputeCellWidths(TParagraph* row, int left, int rowWidth,
                                            int screenPixel, int xRes, bool useAutosize,
                                            bool clipCells) {
  std::vector<TParagraph*> cells;
  for (TParagraph* c = row->FirstChild; c != nullptr; c = c->NextSibling) cells.push_back(c);
  const int n = static_cast<int>(cells.size());
  std::vector<TQZCellWidth> out(static_cast<std::size_t>(n));
  if (n == 0) return out;
  std::vector<int> fixed(static_cast<std::size_t>(n), 0);  // single-row fit
  TParagraph* table = row->Parent;
  if (row->HasState(kParSingleRowFit) && table != nullptr && table->ChildCount() == 1) {
    int taken = 0;
    for (int i = 0; i < n; ++i) {
      TParagraph* c = cells[static_cast<std::size_t>(i)];
      if (c->HasAttr(attr::COLWIDTH_PC) || c->HasAttr(attr::COLWIDTH) || c->FirstChild != nullptr ||
          c->HasState(parstate::HorzMerged))
        continue;
      const bool noWrap = c->CharCount <= 1 || c->MinWidth == c->MaxWidth;
      if (noWrap && c->MinWidth < (rowWidth - taken) / n) {
        fixed[static_cast<std::size_t>(i)] = c->MaxWidth + 2 * screenPixel;
        c->Width = -fixed[static_cast<std::size_t>(i)];
        taken += fixed[static_cast<std::size_t>(i)];
      }
    }
  }
  int unfixed = 0, fixedSum = 0;
  for (int i = 0; i < n; ++i) {
    if (fixed[static_cast<std::size_t>(i)] > 0) fixedSum += fixed[static_cast<std::size_t>(i)];
    else ++unfixed;
  }
  const int share = unfixed > 0 ? std::max(0, rowWidth - fixedSum) / unfixed : 0;
  auto attrWidth = [&](TParagraph* c) {
    std::int32_t value = 0;
    if (OwnAttr(c, attr::COLWIDTH, value) && value > 0) return Conv(value, xRes);
    if (OwnAttr(c, attr::COLWIDTH_PC, value) && value > 0)
      return pw::MulDiv(rowWidth, std::min<std::int32_t>(value, 10000), 10000);
    return n == 1 ? rowWidth : share;
  };
  const int right = left + rowWidth;
  int x = left;
  bool overflowed = false;
  for (int i = 0; i < n; ++i) {
    TParagraph* c = cells[static_cast<std::size_t>(i)];
    TQZCellWidth& w = out[static_cast<std::size_t>(i)];
    w.Left = x;
    if (overflowed || c->HasState(parstate::HorzMerged)) {
      w.Width = 0;
      w.Clipped = overflowed;
      continue;
    }
    int width = 0;
    int span = 1;  // the cell and the continuation cells it spans
    while (i + span < n && cells[static_cast<std::size_t>(i + span)]->HasState(parstate::HorzMerged))
      ++span;
    if (fixed[static_cast<std::size_t>(i)] > 0) {
      width = fixed[static_cast<std::size_t>(i)];
    } else if (useAutosize && !row->HasState(parstate::FixedWidths) &&
               !c->HasState(parstate::FixedWidths) && c->Width > 0) {
      for (int k = 0; k < span; ++k) width += std::max(0, cells[static_cast<std::size_t>(i + k)]->Width);
    } else {
      for (int k = 0; k < span; ++k) width += attrWidth(cells[static_cast<std::size_t>(i + k)]);
    }
    if (x + width > right && clipCells) {
      width = std::max(0, right - x);
      overflowed = true;
      if (width == 0) w.Clipped = true;
    }
    w.Width = width;
    x += width;
  }
  return out;
}

// ---------------------------------------------------------------- the layout

namespace {

// A pending border record: a frame line whose height is fixed once the row's bottom is known.
struct Border {
  TParagraph* Cell = nullptr;
  int Kind = 0;
  int Page = 0;
  int Area = 0;
  int Line = 0;  // index + 1 of its frame line on that page; 0 = none
  bool Closed = false;
};

// The cell frames of the row being laid out at one table nesting level.
using TCellBorder = std::vector<Border>;

// What a vertically merged range carries from its start cell to the row of its last cell.
struct TQZParReformatParams {
  TParagraph* StartCell = nullptr;
  int Page = 0, Area = 0, Top = 0;  // where the start cell's content ended
  int FirstLine = -1, LastLine = -1;  // its lines on that page when they all stand there
  Border Frame;
};

struct TableContext {
  TParagraph* Table = nullptr;
  int Level = 0;
  std::vector<TParagraph*> HeaderRows;
  std::vector<TParagraph*> FooterRows;
  int FooterHeight = 0;
  std::map<int, int> HeaderTop;   // page -> top below its repeated header rows
  std::set<int> FooterPlaced;     // pages whose footer rows are placed
  int Left = 0, Width = 0;        // the table's inner column
  int RightEdge = 0;
  TParagraph* CurrentRow = nullptr;
  int ReserveBefore = 0;          // the bottom reserve outside the table
};

}  // namespace

struct TQZTableLayout::Impl {
  explicit Impl(TQZTableHost& h) : host(h) {}

  TQZTableHost& host;
  int repeating = 0;  // above 0 while header or footer rows are measured or repeated
  std::vector<Border> openTables;
  // The cell frames of the row being laid out, per level; a deque, as rows hold on to their
  // level while nested tables push theirs.
  std::deque<TCellBorder> levels;
  std::vector<TableContext*> tables;
  std::map<TParagraph*, TQZParReformatParams> merges;  // keyed by the last cell of the merged range
  bool inBreak = false;
  int breakPage = -1, breakArea = 0;  // where the page break under way started
  int keptPage = -1;                  // the page a row keep moved a row onto
  TParagraph* brokenCell = nullptr;   // the cell that the last page break took to brokenInto
  int brokenInto = -1;

  doc::TQZRTFDataCollection& Doc() { return host.LayoutDocument(); }
  std::uint32_t Options() { return Doc().FormatOptions; }
  std::uint32_t OptionsEx() { return Doc().FormatOptionsEx; }
  TQZVirtPage* Page(int index) { return host.LayoutPage(index); }
  const TQZTextArea& AreaOf(TQZVirtPage* page, int area) {
    return page->Area(std::clamp(area, 0, std::max(0, page->AreaCount() - 1)));
  }
  int AreaBottom(const TQZFormatPosition& pos) {
    TQZVirtPage* page = Page(pos.Page);
    return AreaOf(page, pos.Area).AvailHeight - std::max(0, pos.BottomReserve);
  }

  int AddFrame(TQZFormatPosition& pos, int x, int top, int width, int flags, TParagraph* par) {
    TQZVirtPage* page = Page(pos.Page);
    const TQZTextArea& area = AreaOf(page, pos.Area);
    TQZVirtPageLineInfo line;
    line.Par = par;
    line.Flags = flags;
    line.X = static_cast<std::uint16_t>(Clamp16(area.X + x));
    line.Y = area.Y + top;
    line.Width = static_cast<std::uint16_t>(Clamp16(width));
    line.Height = 1;
    const int index = page->AddLine(line);
    pos.LastLine = index;
    return index;
  }

  void SetFrameHeight(Border& b, int bottom, bool continues) {
    TQZVirtPage* page = Page(b.Page);
    TQZVirtPageLineInfo line;
    if (b.Line <= 0 || !page->GetLineInfo(b.Line - 1, line)) return;
    line.Height = static_cast<std::uint16_t>(Clamp16(bottom - line.Y));
    if (continues) line.Flags |= kLineFrameContinues;
    if (b.Kind != kLineTableFrame && line.Y <= AreaOf(page, b.Area).Y) line.Flags |= kLineFrameAtPageTop;
    page->SetLineInfo(b.Line - 1, line);
  }

  // Every pending cell frame on the page, and every open table frame on the page and area,
  // reaches down to bottom (page coordinates).
  void StretchCellBorders(int page, int area, int bottom, bool continues, bool close) {
    for (TCellBorder& level : levels)
      for (Border& b : level)
        if (b.Page == page && !b.Closed) SetFrameHeight(b, bottom, continues);
    for (Border& b : openTables) {
      if (b.Page != page || b.Area != area || b.Closed) continue;
      SetFrameHeight(b, bottom, continues);
      if (close) b.Closed = true;
    }
  }

  // Re-opens at the new top every frame that the break closed on the old page.
  void CarryCellBorders(int oldPage, int oldArea, int newPage, int top, int newArea) {
    TQZVirtPage* from = Page(oldPage);
    TQZVirtPage* to = Page(newPage);
    const int y = AreaOf(to, newArea).Y + top;
    auto carry = [&](Border& b, int extra) {
      TQZVirtPageLineInfo line;
      if (b.Line <= 0 || !from->GetLineInfo(b.Line - 1, line)) return;
      line.Y = y;
      line.Height = 0;
      line.Flags = (line.Flags & ~(kLineFrameContinues | kLineFrameAtPageTop)) | kLineFrame | extra;
      b.Page = newPage;
      b.Area = newArea;
      b.Line = to->AddLine(line) + 1;
      b.Closed = false;
    };
    for (TCellBorder& level : levels)
      for (Border& b : level)
        if (b.Page == oldPage) carry(b, kLineFrameCarried);
    for (Border& b : openTables)
      if (b.Page == oldPage && b.Area == oldArea && b.Closed) carry(b, 0);
  }

  TableContext* InnermostWith(bool header) {
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
      if (header ? !(*it)->HeaderRows.empty() : !(*it)->FooterRows.empty()) return *it;
    }
    return nullptr;
  }

  // Lays rows out as repeated rows (header or footer) from the position; answers the height.
  int LayoutRepeatedRows(TableContext& ctx, const std::vector<TParagraph*>& rows, TQZFormatPosition& pos,
                         std::size_t limit) {
    const int top = pos.Top;
    TQZVirtPage* page = Page(pos.Page);
    const int firstLine = page->LineCount();
    ++repeating;
    levels.emplace_back();
    for (std::size_t i = 0; i < rows.size() && i < limit; ++i) {
      bool notFit = false;
      int minimum = 0, maximum = 0;
      GetRowHeightLimits(rows[i], 0, 0, Options(), host.YRes(), minimum, maximum);
      LayoutRow(ctx, rows[i], pos, ctx.Level, minimum, maximum, notFit);
      levels.back().clear();
    }
    levels.pop_back();
    --repeating;
    for (int i = firstLine; i < page->LineCount(); ++i) {
      TQZVirtPageLineInfo line;
      page->GetLineInfo(i, line);
      line.Flags |= kLineRepeatedRow;
      page->SetLineInfo(i, line);
    }
    return pos.Top - top;
  }

  // Measures rows by laying them out and taking them back again.
  int MeasureRows(TableContext& ctx, const std::vector<TParagraph*>& rows, const TQZFormatPosition& at,
                  std::size_t limit) {
    if (rows.empty()) return 0;
    TQZFormatPosition pos = at;
    pos.BottomReserve = kKeepsOff;
    // A merged cell closing in a measured row may end it on a later page: everything the
    // measuring placed from this page on is taken back.
    const Saved saved = Save(pos);
    int height = LayoutRepeatedRows(ctx, rows, pos, limit);
    if (pos.Page != at.Page || pos.Area != at.Area) height = AreaOf(Page(at.Page), at.Area).AvailHeight + 1;
    Restore(saved, pos);
    return height;
  }

  void BeforeBreak(TQZFormatPosition& pos) {
    if (tables.empty() || inBreak) return;
    inBreak = true;
    breakPage = pos.Page;
    breakArea = pos.Area;
    if (pos.CellPar != nullptr && pos.CellPar == brokenCell && pos.Page == brokenInto && pos.LastLine < 0) {
      // The cell came to this page by a break and leaves it again without a line: the rows
      // repeated at the top and bottom leave it no room. They are not repeated any more.
      for (TableContext* ctx : tables) {
        if (ctx->HeaderRows.empty() && ctx->FooterRows.empty()) continue;
        ctx->HeaderRows.clear();
        ctx->FooterRows.clear();
        ctx->FooterHeight = 0;
      }
      pos.BottomReserve = std::min(pos.BottomReserve, 0);
    }
    TQZVirtPage* page = Page(pos.Page);
    const TQZTextArea& area = AreaOf(page, pos.Area);
    const int bottom = area.Y + AreaBottom(pos);
    TableContext* footer = (OptionsEx() & qzfNoTableFooterRows) == 0 ? InnermostWith(false) : nullptr;
    if (footer != nullptr && pos.BottomReserve > 0 && footer->FooterPlaced.count(pos.Page) == 0 &&
        repeating == 0) {
      StretchCellBorders(pos.Page, pos.Area, bottom, true, true);
      footer->FooterPlaced.insert(pos.Page);
      TQZFormatPosition at = pos;
      at.Top = AreaBottom(pos);
      at.BottomReserve = kKeepsOff;
      at.Left = footer->Left;
      at.Width = footer->Width;
      LayoutRepeatedRows(*footer, footer->FooterRows, at, footer->FooterRows.size());
    } else {
      StretchCellBorders(pos.Page, pos.Area, bottom, true, true);
    }
    inBreak = false;
  }

  void AfterBreak(TQZFormatPosition& pos) {
    if (tables.empty() || inBreak) return;
    inBreak = true;
    const int oldPage = breakPage >= 0 ? breakPage : pos.Page - 1;
    const int oldArea = breakPage >= 0 ? breakArea : 0;
    breakPage = -1;
    pos.MinRowHeight = 0;
    if (pos.CellPar != nullptr) {
      // A cell goes on in its own column.
      pos.Left = pos.CellBoxLeft;
      pos.Width = pos.CellBoxWidth;
    }
    TableContext* header = (OptionsEx() & qzfNoTableHeaderRows) == 0 && repeating == 0
                               ? InnermostWith(true)
                               : nullptr;
    if (header != nullptr) {
      auto found = header->HeaderTop.find(pos.Page);
      if (found != header->HeaderTop.end()) {
        pos.Top = std::max(pos.Top, found->second);
      } else {
        std::vector<TParagraph*> rows;
        for (TParagraph* r : header->HeaderRows)
          if (r != header->CurrentRow) rows.push_back(r);
        TQZFormatPosition at = pos;
        at.Left = header->Left;
        at.Width = header->Width;
        at.BottomReserve = kKeepsOff;
        LayoutRepeatedRows(*header, rows, at, kMaxRepeatedHeaderRows);
        header->HeaderTop[pos.Page] = at.Top;
        pos.Top = std::max(pos.Top, at.Top);
      }
    }
    CarryCellBorders(oldPage, oldArea, pos.Page, pos.Top, pos.Area);
    brokenCell = pos.CellPar;
    brokenInto = pos.Page;
    inBreak = false;
  }

  bool KeepHandler(TParagraph* par, bool keep) {
    if (Doc().OnKeepTogether) Doc().OnKeepTogether(&Doc(), par, keep);
    return keep;
  }

  struct SavedPage {
    int Lines = 0, Images = 0;
    std::uint8_t Flags = 0;
  };
  struct SavedTable {
    TableContext* Context = nullptr;
    std::map<int, int> HeaderTop;
    std::set<int> FooterPlaced;
  };
  // What laying out may change from a position on: the pages from the position's page to the
  // last one (a merged cell above may already have run onto later pages), the frame records
  // and the repeated rows placed.
  struct Saved {
    TQZFormatPosition Pos;
    std::vector<Border> Open;
    std::deque<TCellBorder> Levels;
    std::vector<SavedPage> Pages;  // from Pos.Page on
    int Lines = 0;                 // of the position's page
    std::vector<SavedTable> Tables;
  };
  // A run of directly adjacent tables, with the state before its first one; kept together as
  // one with qzKeepTogetherAdjacentTables. One per nesting level.
  struct Chain {
    std::vector<TParagraph*> Tables;
    Saved Start;
    bool LinesBefore = false;
  };
  std::map<int, Chain> chains;

  Saved Save(const TQZFormatPosition& pos) {
    Saved s;
    s.Pos = pos;
    s.Open = openTables;
    s.Levels = levels;
    const int last = std::max(pos.Page, host.PageCount() - 1);
    for (int index = pos.Page; index <= last; ++index) {
      TQZVirtPage* page = Page(index);
      s.Pages.push_back({page->LineCount(), page->GetImageCount(), page->FormatFlags});
    }
    s.Lines = s.Pages.front().Lines;
    for (TableContext* ctx : tables) s.Tables.push_back({ctx, ctx->HeaderTop, ctx->FooterPlaced});
    return s;
  }
  // Takes back everything laid out since the state was saved.
  void Restore(const Saved& s, TQZFormatPosition& pos) {
    const int last = s.Pos.Page + static_cast<int>(s.Pages.size()) - 1;
    host.DropPagesAfter(last);
    for (int index = s.Pos.Page; index <= last && index < host.PageCount(); ++index) {
      const SavedPage& saved = s.Pages[static_cast<std::size_t>(index - s.Pos.Page)];
      TQZVirtPage* page = Page(index);
      page->SetLineCount(saved.Lines);
      page->CutImages(saved.Images);
      page->FormatFlags = saved.Flags;
    }
    pos = s.Pos;
    openTables = s.Open;
    // Levels pushed since are gone again; the enclosing ones get their records back.
    for (std::size_t k = 0; k < levels.size() && k < s.Levels.size(); ++k) levels[k] = s.Levels[k];
    for (const SavedTable& saved : s.Tables) {
      if (std::find(tables.begin(), tables.end(), saved.Context) == tables.end()) continue;
      saved.Context->HeaderTop = saved.HeaderTop;
      saved.Context->FooterPlaced = saved.FooterPlaced;
    }
  }

  // Moves a position that is not at the top of its area to the top of the next page.
  void MoveToNextPage(TQZFormatPosition& pos) { host.BreakToNewPage(pos); }

  // ---- a row

  void LayoutRow(TableContext& ctx, TParagraph* row, TQZFormatPosition& pos, int level, int minHeight,
                 int maxHeight, bool& didNotFit) {
    const int xRes = host.XRes(), yRes = host.YRes(), sp = host.ScreenPixel();
    const Paddings pad = ReadPaddings(row, (OptionsEx() & kDontUseRowPadding) != 0, xRes, yRes);
    TParagraph* outerRow = ctx.CurrentRow;
    if (repeating == 0) ctx.CurrentRow = row;
    const int startPage = pos.Page, startArea = pos.Area;
    const int rowTop = pos.Top;
    const bool autosize = level == 0 && (Options() & kDisableAutosize) == 0 &&
                          !ctx.Table->HasState(parstate::FixedWidths);
    const std::vector<TQZCellWidth> widths =
        ComputeCellWidths(row, ctx.Left, ctx.Width,
                          sp, xRes, autosize, (Options() & qzDontClipCells) == 0);
    std::vector<TParagraph*> cells;
    for (TParagraph* c = row->FirstChild; c != nullptr; c = c->NextSibling) cells.push_back(c);
    const int n = static_cast<int>(cells.size());
    // Horizontal continuations lend their width to their merge start.
    std::vector<int> width(static_cast<std::size_t>(n)), left(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      width[static_cast<std::size_t>(i)] = widths[static_cast<std::size_t>(i)].Width;
      left[static_cast<std::size_t>(i)] = widths[static_cast<std::size_t>(i)].Left;
    }
    // Frames.
    if (levels.empty()) levels.emplace_back();
    TCellBorder& frames = levels.back();
    frames.clear();
    const int frameFlags = row->HasState(kParBandRow) ? kLineCellFrameBand : kLineCellFrame;
    std::vector<int> frameOf(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
      TParagraph* c = cells[static_cast<std::size_t>(i)];
      if (c->HasState(parstate::VertMerged) || c->HasState(parstate::HorzMerged)) continue;
      const int index = AddFrame(pos, left[static_cast<std::size_t>(i)], rowTop,
                                 width[static_cast<std::size_t>(i)], frameFlags, c);
      frameOf[static_cast<std::size_t>(i)] = static_cast<int>(frames.size());
      frames.push_back({c, frameFlags, pos.Page, pos.Area, index + 1, false});
    }
    // Cells.
    struct CellEnd {
      bool Counted = false;
      TQZFormatPosition End;
      int FirstLine = -1, LastLine = -1;  // on the start page, while the row stays there
    };
    std::vector<CellEnd> ends(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      TParagraph* c = cells[static_cast<std::size_t>(i)];
      CellEnd& end = ends[static_cast<std::size_t>(i)];
      const int w = width[static_cast<std::size_t>(i)];
      if (c->HasState(parstate::HorzMerged) || w <= 0) {
        c->Lines.clear();
        continue;
      }
      c->LayoutWidth = ToTwips(w, xRes);
      const bool continuation = c->HasState(parstate::VertMerged);
      if (continuation && !HasContent(c)) {
        c->Lines.clear();
        continue;
      }
      const Paddings cp = ReadPaddings(c, false, xRes, yRes);
      TQZFormatPosition p = pos;
      p.Page = startPage;
      p.Area = startArea;
      // The row's paddings go to its outer cells' contents, the cell's own to its contents.
      bool lastCell = true;
      for (int k = i + 1; k < n && lastCell; ++k) lastCell = cells[static_cast<std::size_t>(k)]->HasState(parstate::HorzMerged);
      p.PadLeft = cp.Left + (i == 0 ? pad.Left : 0);
      p.PadRight = cp.Right + (lastCell ? pad.Right : 0);
      p.PadTop = cp.Top + pad.Top;
      p.PadBottom = cp.Bottom + pad.Bottom;
      p.Left = left[static_cast<std::size_t>(i)] + p.PadLeft;
      p.Width = std::max(1, w - p.PadLeft - p.PadRight);
      p.Top = rowTop + p.PadTop;
      p.LastLine = -1;
      p.CellPar = c;
      p.CellBoxLeft = p.Left;
      p.CellBoxWidth = p.Width;
      p.MinRowHeight = 0;  // the row itself moved when its minimum did not fit
      p.MaxRowHeight = maxHeight;
      p.RightEdge = ctx.RightEdge;
      p.Flags = static_cast<std::uint8_t>(p.Flags & ~kPosRowMustMove);
      const int linesBefore = Page(startPage)->LineCount();
      host.FormatCellContents(c, p, level + 1);
      p.Top += p.PadBottom;
      if ((p.Flags & kPosRowMustMove) != 0) didNotFit = true;
      // A cell whose first line went to a later page leaves an empty strip of the row behind:
      // the row moves as one that must not be split.
      if (p.Page > startPage && Page(startPage)->LineCount() == linesBefore && HasContent(c)) didNotFit = true;
      end.End = p;
      if (p.Page == startPage && p.Area == startArea) {
        end.FirstLine = linesBefore;
        end.LastLine = Page(startPage)->LineCount();
      }
      TParagraph* last = continuation ? nullptr : LastOfVerticalMerge(c);
      if (last != nullptr) {
        TQZParReformatParams state;
        state.StartCell = c;
        state.Page = p.Page;
        state.Area = p.Area;
        state.Top = p.Top;
        state.FirstLine = end.FirstLine;
        state.LastLine = end.LastLine;
        if (frameOf[static_cast<std::size_t>(i)] >= 0) state.Frame = frames[static_cast<std::size_t>(frameOf[static_cast<std::size_t>(i)])];
        merges[last] = state;
        if (frameOf[static_cast<std::size_t>(i)] >= 0)
          frames[static_cast<std::size_t>(frameOf[static_cast<std::size_t>(i)])].Closed = true;
      } else {
        end.Counted = true;
      }
    }
    // The ends of vertical merges that close in this row take part in its bottom.
    std::vector<TQZParReformatParams> closing;
    for (int i = 0; i < n; ++i) {
      auto found = merges.find(cells[static_cast<std::size_t>(i)]);
      if (found == merges.end()) continue;
      CellEnd& end = ends[static_cast<std::size_t>(i)];
      TQZFormatPosition merged = pos;
      merged.Page = found->second.Page;
      merged.Area = found->second.Area;
      merged.Top = found->second.Top;
      if (!end.Counted || Later(merged, end.End)) end.End = merged;
      end.Counted = true;
      end.FirstLine = end.LastLine = -1;  // aligned over the whole merged height below
      closing.push_back(found->second);
      Border frame = found->second.Frame;
      if (frame.Line > 0 && frame.Page == pos.Page) {
        frame.Closed = false;
        frames.push_back(frame);
      }
    }
    // Row end: the furthest end of the counted cells.
    TQZFormatPosition rowEnd = pos;
    rowEnd.Page = startPage;
    rowEnd.Area = startArea;
    rowEnd.Top = rowTop;
    for (const CellEnd& end : ends)
      if (end.Counted && Later(end.End, rowEnd)) rowEnd = end.End;
    pos.Page = rowEnd.Page;
    pos.Area = rowEnd.Area;
    pos.Top = rowEnd.Top;
    pos.LastLine = rowEnd.LastLine;
    const bool samePage = pos.Page == startPage && pos.Area == startArea;
    int bottom = pos.Top;
    if (samePage) {
      if (maxHeight > 0 && bottom - rowTop > maxHeight) {
        bottom = rowTop + maxHeight;
        TQZVirtPage* page = Page(startPage);
        const int limitY = AreaOf(page, startArea).Y + bottom;
        for (int i = 0; i < n; ++i) {
          const CellEnd& end = ends[static_cast<std::size_t>(i)];
          for (int k = end.FirstLine; k >= 0 && k < end.LastLine; ++k) {
            TQZVirtPageLineInfo line;
            page->GetLineInfo(k, line);
            if (line.Bottom() > limitY) {
              line.Height = static_cast<std::uint16_t>(Clamp16(limitY - line.Y));
              page->SetLineInfo(k, line);
            }
          }
        }
      }
      if (minHeight > 0 && bottom - rowTop < minHeight) bottom = rowTop + minHeight;
      pos.Top = bottom;
      if ((OptionsEx() & qzfIgnoreVertAlignment) == 0) {
        AlignCells(row, cells, ends, startPage, bottom);
        for (const TQZParReformatParams& merge : closing) AlignMerged(merge, startPage, startArea, bottom);
      }
    }
    TQZVirtPage* page = Page(pos.Page);
    StretchCellBorders(pos.Page, pos.Area, AreaOf(page, pos.Area).Y + pos.Top, false, false);
    if ((Options() & qzTableRowIndicator) != 0 && repeating == 0) {
      const int size = yRes / 7;
      TQZVirtPageLineInfo marker;
      marker.Par = row;
      marker.X = static_cast<std::uint16_t>(Clamp16(AreaOf(Page(startPage), startArea).X + ctx.RightEdge));
      marker.Y = AreaOf(Page(startPage), startArea).Y + rowTop;
      marker.Width = static_cast<std::uint16_t>(Clamp16(size));
      marker.Height = static_cast<std::uint16_t>(Clamp16(size));
      Page(startPage)->AddLine(marker);
    }
    frames.clear();
    if (repeating == 0) ctx.CurrentRow = outerRow;
  }

  static bool Later(const TQZFormatPosition& a, const TQZFormatPosition& b) {
    if (a.Page != b.Page) return a.Page > b.Page;
    if (a.Area != b.Area) return a.Area > b.Area;
    return a.Top > b.Top;
  }

  template <typename Ends>
  void AlignCells(TParagraph* row, const std::vector<TParagraph*>& cells, const Ends& ends, int pageIndex,
                  int bottom) {
    TQZVirtPage* page = Page(pageIndex);
    const int rowDefault = row->GetAttrDef(attr::VertAlignment, 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const auto& end = ends[i];
      if (!end.Counted || end.FirstLine < 0 || end.LastLine <= end.FirstLine) continue;
      TParagraph* c = cells[i];
      if (c->HasState(parstate::VertMerged)) continue;
      const int mode = c->GetAttrDef(attr::VertAlignment, rowDefault);
      const int free = bottom - end.End.Top;
      if (free <= 0 || (mode != 1 && mode != 2)) continue;
      const int shift = mode == 1 ? free / 2 : free;
      // A cell holding only its own empty line lets that line grow instead.
      const bool emptyCell = !HasContent(c) && end.LastLine - end.FirstLine == 1;
      for (int k = end.FirstLine; k < end.LastLine; ++k) {
        TQZVirtPageLineInfo line;
        page->GetLineInfo(k, line);
        if (emptyCell) line.Height = static_cast<std::uint16_t>(Clamp16(line.Height + shift));
        else line.Y += shift;
        page->SetLineInfo(k, line);
      }
    }
  }

  // A vertically merged cell aligns over the rows it spans, when its lines and the bottom of
  // the last of them stand on one page.
  void AlignMerged(const TQZParReformatParams& merge, int pageIndex, int areaIndex, int bottom) {
    if (merge.Page != pageIndex || merge.Area != areaIndex || merge.FirstLine < 0 ||
        merge.LastLine <= merge.FirstLine)
      return;
    TParagraph* cell = merge.StartCell;
    const int rowDefault = cell->Parent != nullptr ? cell->Parent->GetAttrDef(attr::VertAlignment, 0) : 0;
    const int mode = cell->GetAttrDef(attr::VertAlignment, rowDefault);
    const int free = bottom - merge.Top;
    if (free <= 0 || (mode != 1 && mode != 2)) return;
    const int shift = mode == 1 ? free / 2 : free;
    TQZVirtPage* page = Page(pageIndex);
    for (int k = merge.FirstLine; k < merge.LastLine; ++k) {
      TQZVirtPageLineInfo line;
      if (!page->GetLineInfo(k, line)) continue;
      line.Y += shift;
      page->SetLineInfo(k, line);
    }
  }

  // ---- a table

  TParagraph* LayoutTable(TParagraph* table, TQZFormatPosition& pos, int level, bool keepAllowed) {
    RepairRows(table);
    const int xRes = host.XRes(), yRes = host.YRes(), sp = host.ScreenPixel();
    TQZVirtPage* page = Page(pos.Page);
    const TQZTextArea& area = AreaOf(page, pos.Area);
    const bool nested = level > 0 || table->ParentCell() != nullptr;
    int left = nested ? pos.Left : 0;
    const int available = nested ? pos.Width : area.Width;
    int pageRight = nested ? pos.Left + pos.Width : Conv(page->PageWidthTW, xRes) - area.X;
    if (pageRight <= left) pageRight = left + available;
    std::int32_t value = 0;
    if (!nested && host.LayoutBlock().Kind == doc::qzIsBody && OwnAttr(table, attr::BoxWidth, value) &&
        (table->Flags() & kStyleFitWidthOnce) != 0) {
      if (Conv(value, xRes) > available) table->SetAttr(attr::BoxWidth, ToTwips(available, xRes));
      table->SetFlags(static_cast<std::uint16_t>(table->Flags() & ~kStyleFitWidthOnce));
    }
    const bool autosize = !nested && level == 0 && (Options() & kDisableAutosize) == 0 &&
                          !table->HasState(parstate::FixedWidths);
    const TQZTableBox box =
        ComputeTableBox(table, left, available, pageRight, sp, xRes, autosize, OptionsEx());
    if (!nested) {
      // A table does not run into an image that lets no text beside it.
      int x = area.X + box.Left;
      int nextY = 0;
      if (page->FindWrapLeft(x, area.X + box.Left + box.Width, area.Y + pos.Top, box.Width, 1, nextY) == 2 &&
          nextY > area.Y + pos.Top)
        pos.Top = nextY - area.Y;
    }
    // Keeps of the whole table.
    bool keep = false;
    if (keepAllowed && pos.BottomReserve >= kKeepsOffReserve) {
      keep = (Options() & qzfDontBreakTables) != 0 ||
             ((Options() & qzfIgnoreKeep) == 0 && table->GetKeep(false));
      if (keep && table->HasPageBreak()) keep = false;
      if (keep || Doc().OnKeepTogether) keep = KeepHandler(table, keep);
    }

    auto ctx = std::make_unique<TableContext>();
    ctx->Table = table;
    ctx->Level = level;
    const Paddings pad = ReadPaddings(table, (OptionsEx() & kDontUseTablePadding) != 0, xRes, yRes);
    const bool soleContent = nested && table->Parent != nullptr && table->Parent->IsCell() &&
                             table->Parent->CharCount == 0 && table->Parent->FirstChild == table &&
                             table->NextSibling == nullptr;
    if (soleContent) {
      ctx->Left = box.Left;
      ctx->Width = box.Width + sp;
    } else {
      ctx->Left = box.Left + pad.Left + sp;
      ctx->Width = std::max(0, box.Width - pad.Left - pad.Right - sp);
    }
    ctx->RightEdge = box.Left + box.Width;
    for (TParagraph* r = table->FirstChild; r != nullptr; r = r->NextSibling) {
      if (!r->IsRow() || r->HasState(parstate::Hidden)) continue;
      if (r->HasState(parstate::HeaderRow) && (OptionsEx() & qzfNoTableHeaderRows) == 0)
        ctx->HeaderRows.push_back(r);
      else if (r->HasState(parstate::FooterRow) && (OptionsEx() & qzfNoTableFooterRows) == 0)
        ctx->FooterRows.push_back(r);
    }

    tables.push_back(ctx.get());
    levels.emplace_back();
    const int reserveBefore = pos.BottomReserve;
    ctx->ReserveBefore = reserveBefore;
    int headerHeight = MeasureRows(*ctx, ctx->HeaderRows, pos, kMaxRepeatedHeaderRows);
    ctx->FooterHeight = MeasureRows(*ctx, ctx->FooterRows, pos, ctx->FooterRows.size());
    if (headerHeight + ctx->FooterHeight + yRes / 10 > area.AvailHeight) {
      // Rows repeated on every page would leave no room for the rows between them: they are
      // laid out once, in their place.
      ctx->HeaderRows.clear();
      ctx->FooterRows.clear();
      headerHeight = ctx->FooterHeight = 0;
    }
    if (pos.Top > 0 && pos.BottomReserve >= kKeepsOffReserve &&
        pos.Top + headerHeight + ctx->FooterHeight + yRes / 10 > AreaBottom(pos)) {
      tables.pop_back();
      MoveToNextPage(pos);
      tables.push_back(ctx.get());
    }
    Saved tableStart = Save(pos);
    bool linesBefore = tableStart.Lines > 0 && pos.Top > 0;
    Chain& chain = chains[level];
    const bool adjacent = (Options() & qzfDontBreakTables) != 0 &&
                          (OptionsEx() & qzKeepTogetherAdjacentTables) != 0 && !chain.Tables.empty() &&
                          table->PrevSibling == chain.Tables.back();
    if (adjacent) {
      tableStart = chain.Start;
      linesBefore = chain.LinesBefore;
      chain.Tables.push_back(table);
    } else {
      chain.Tables.assign(1, table);
      chain.Start = tableStart;
      chain.LinesBefore = linesBefore;
    }
    const int startPage = tableStart.Pos.Page;

    // The table frame.
    const int frameIndex = AddFrame(pos, box.Left, pos.Top, box.Width, kLineTableFrame, table);
    openTables.push_back({table, kLineTableFrame, pos.Page, pos.Area, frameIndex + 1, false});
    const std::size_t frameSlot = openTables.size() - 1;
    pos.Top += 2;
    if (!ctx->FooterRows.empty() && pos.BottomReserve >= kKeepsOffReserve)
      pos.BottomReserve = std::max(0, pos.BottomReserve) + ctx->FooterHeight;

    // Rows.
    for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling) {
      if (row->HasState(parstate::Hidden) || !row->IsRow()) {
        row->Lines.clear();
        continue;
      }
      // Footer rows stand in the reserve of every page the table breaks over, and once
      // more below its last row.
      if (std::find(ctx->FooterRows.begin(), ctx->FooterRows.end(), row) != ctx->FooterRows.end())
        continue;
      LayoutOneRow(*ctx, row, pos, level, keep);
    }
    pos.BottomReserve = reserveBefore;
    for (TParagraph* footer : ctx->FooterRows) LayoutOneRow(*ctx, footer, pos, level, keep);

    // Close the table frame.
    if (frameSlot < openTables.size()) {
      Border& b = openTables[frameSlot];
      TQZVirtPage* endPage = Page(b.Page);
      const int bottom = AreaOf(endPage, b.Area).Y + pos.Top;
      if (b.Page == pos.Page) SetFrameHeight(b, bottom, false);
    }
    pos.Top += 1;
    openTables.resize(frameSlot);
    levels.pop_back();
    tables.pop_back();
    pos.BottomReserve = reserveBefore;

    const bool always = (OptionsEx() & qzKeepTogetherAlwaysNewPage) != 0;
    if (keep && linesBefore && (pos.Page == startPage + 1 || (always && pos.Page > startPage))) {
      // Once more from the top of the next page, without the keep; adjacent tables kept with
      // this one go along.
      Restore(tableStart, pos);
      MoveToNextPage(pos);
      const std::vector<TParagraph*> again = adjacent ? chain.Tables : std::vector<TParagraph*>{table};
      for (TParagraph* t : again) LayoutTable(t, pos, level, false);
      chains[level].Tables.clear();
    }
    return table->LastDescendant();
  }

  void LayoutOneRow(TableContext& ctx, TParagraph* row, TQZFormatPosition& pos, int level, bool tableKept) {
    if (ctx.FooterRows.empty() && pos.BottomReserve > ctx.ReserveBefore) pos.BottomReserve = ctx.ReserveBefore;
    int minimum = 0, maximum = 0;
    GetRowHeightLimits(row, pos.MinRowHeight, pos.MaxRowHeight, Options(), host.YRes(), minimum, maximum);
    const bool keepsOn = pos.BottomReserve >= kKeepsOffReserve && repeating == 0;
    // A row kept with the next one moves to a new page when the two do not fit below the text.
    TParagraph* next = row->NextSibling;
    while (next != nullptr && (!next->IsRow() || next->HasState(parstate::Hidden))) next = next->NextSibling;
    if (keepsOn && next != nullptr && pos.Top > 10 && pos.Page != keptPage &&
        (Options() & qzfIgnoreKeepN) == 0 && (OptionsEx() & qzfDontIgnoreKeepNInTable) == 0 &&
        (Doc().FormatOptionsEx2 & doc::qzfNewKeepNSupport) == 0 && row->GetKeep(true)) {
      const int height = MeasureRows(ctx, {row, next}, pos, 2);
      if (pos.Top + height > AreaBottom(pos)) MoveToNextPage(pos);
    }
    // Deep in nested tables a row taller than a whole area starts on a page of its own.
    if (keepsOn && level >= 4 && pos.Top > 10 && pos.Page != keptPage &&
        MeasureRows(ctx, {row}, pos, 1) > AreaOf(Page(pos.Page), pos.Area).AvailHeight)
      MoveToNextPage(pos);
    if (keepsOn && minimum > 0 && pos.Top > 0 && pos.Top + minimum > AreaBottom(pos) && pos.Page != keptPage)
      MoveToNextPage(pos);
    bool mustNotSplit = false;
    if (keepsOn) {
      mustNotSplit = ((Options() & qzfDontBreakTableRows) != 0 && !tableKept) ||
                     ((Options() & qzfIgnoreKeep) == 0 && row->GetKeep(false));
      if (mustNotSplit || Doc().OnKeepTogether) mustNotSplit = KeepHandler(row, mustNotSplit);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Saved saved = Save(pos);
      bool didNotFit = false;
      if (mustNotSplit) pos.Flags |= kPosRowNoSplit;
      LayoutRow(ctx, row, pos, level, minimum, maximum, didNotFit);
      pos.Flags = static_cast<std::uint8_t>(pos.Flags & ~(kPosRowNoSplit | kPosRowMustMove));
      const bool moved = pos.Page > saved.Pos.Page || pos.Area > saved.Pos.Area;
      const bool atTop = saved.Pos.Top <= 0 ||
                         (ctx.HeaderTop.count(saved.Pos.Page) != 0 &&
                          saved.Pos.Top <= ctx.HeaderTop[saved.Pos.Page]);
      if (attempt > 0 || !keepsOn || atTop || !((mustNotSplit && moved) || didNotFit)) return;
      // The row moves whole to the next page, once.
      Restore(saved, pos);
      MoveToNextPage(pos);
      keptPage = pos.Page;
    }
  }
};

TQZTableLayout::TQZTableLayout(TQZTableHost& host) : impl_(std::make_unique<Impl>(host)) {}
TQZTableLayout::~TQZTableLayout() = default;

TParagraph* TQZTableLayout::LayoutTable(TParagraph* table, TQZFormatPosition& pos, int level) {
  return impl_->LayoutTable(table, pos, level, true);
}

void TQZTableLayout::BeforePageBreak(TQZFormatPosition& pos) { impl_->BeforeBreak(pos); }
void TQZTableLayout::AfterPageBreak(TQZFormatPosition& pos) {
  impl_->AfterBreak(pos);
}

}  // namespace qz::fmt
