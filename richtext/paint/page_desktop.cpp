// The page desktop: one record per shown page of the displayed block, the zoom that fits the
// window and every page's rectangle on the scrollable desktop, and the document notifications
// that rebuild them.
#include <algorithm>
#include <cmath>

#include "platform/core/mul_div.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

// Builds the page records of the shown block and turns them into a scrollable desktop.
// ArrangePages makes one record per page in screen pixels, then CalcPagePositions derives the zoom
// and rewrites each rectangle, so it has to run after ArrangePages. Scrolling, page lookup and
// painting positions read those records afterwards. DocumentNotify starts either step when the
// document reports a change, and also answers requests for the width of a page to be formatted.
int RoundInt(double value) { return static_cast<int>(std::lround(value)); }

// Lowest line bottom and rightmost line end of a formatted page, in the page's pixels.
void TextExtent(const fmt::TQZVirtPage& page, int& bottom, int& right) {
  // Both extents start at 0, so a page without readable lines reports 0 and a negative line end
  // cannot lower the result.
  bottom = 0;
  right = 0;
  fmt::TQZVirtPageLineInfo line;
  for (int i = 0; i < page.LineCount(); ++i) {
    // The same record is reused for every line, so a failed read is skipped rather than counted
    // with whatever the record holds.
    if (!page.GetLineInfo(i, line)) continue;
    bottom = std::max(bottom, line.Bottom());
    right = std::max(right, line.Right());
  }
}

}  // namespace

// Rebuilds the records from the block's formatted pages and returns how many there are. A nested
// call returns 0 and leaves the records to the outer call. The tops set here stack unzoomed pages
// without gaps; CalcPagePositions replaces them.
int TQZRTFEnginePaint::ArrangePages() {
  if (arranging_) return 0;
  FlagGuard guard(arranging_);
  qz::TQZRTFDataBlock* shown = GetActiveBlock();
  doc::TQZRTFDataCollection* document = Document();
  // A block that the document no longer contains has to be dropped before its pages are counted
  // below.
  if (shown != nullptr && (document == nullptr || !document->ContainsBlock(shown))) {
    SetActiveBlock(nullptr);
    shown = nullptr;
  }
  auto* block = static_cast<doc::TQZRTFDataBlock*>(shown);
  TotalPageHeight = 0;
  TotalBodyTextHeight = 0;
  WidestTextExtent = 0;
  ClearDesktopPages();

  const int n = block != nullptr ? block->GetPageCount() : 0;
  int first = 0;
  int end = n;
  // CurrentPage is an index into the block's pages here, not into the records. With 10 pages,
  // CurrentPage 5 and two columns, first is 5 and end is 7, so pages 6 and 7 get records.
  if (SinglePageMode && n > 0) {
    CurrentPage = std::clamp(CurrentPage, 0, n - 1);
    first = CurrentPage;
    end = std::min(n, first + std::max(PageColumns, 1));
  }
  const int s = ScreenResolution;
  // There are 1440 twips to the inch, so a 12240 twip page is 816 pixels wide at 96 dpi.
  const auto px = [s](std::int32_t twips) { return pw::MulDiv(twips, s, 1440); };
  for (int k = first; k < end; ++k) {
    auto* page = dynamic_cast<fmt::TQZVirtPage*>(block->GetVirtPage(k));
    if (page == nullptr) continue;
    int textBottom = 0, textRight = 0;
    TextExtent(*page, textBottom, textRight);
    const int yRes = page->YRes > 0 ? page->YRes : std::max(LayoutResY, 1);
    DesktopPageRec& rec = DesktopPages.emplace_back();
    rec.PaperColor = PaperColor;
    // The number comes from the block's page index. It stays right when a page is skipped above or
    // when the first record is not page 1, and GetPageRecord relies on it to find the page again.
    rec.PageNumber = k + 1;
    rec.PageWidthTW = page->PageWidthTW;
    rec.PageHeightTW = page->PageHeightTW;
    rec.PageWidth = px(page->PageWidthTW);
    rec.PageHeight = px(page->PageHeightTW);
    rec.LeftMargin = px(page->LeftTW);
    rec.TopMargin = px(page->TopTW);
    rec.RightMargin = px(page->RightTW);
    rec.BottomMargin = px(page->BottomTW);
    // Line positions are in the page's own layout resolution and must be rescaled: a bottom of
    // 3000 at 300 dpi becomes 960 at 96 dpi. The value counts from the top of the paper, so it
    // includes the top margin.
    rec.TextHeight = pw::MulDiv(textBottom, s, yRes);
    rec.ZoomedTextHeight = rec.TextHeight - rec.TopMargin;
    rec.Left = 0;
    // The top is capped so that adding PageHeight for Bottom cannot overflow 32 bits in a very
    // long document.
    rec.Top = static_cast<std::int32_t>(std::min<std::int64_t>(TotalPageHeight, INT32_MAX - rec.PageHeight));
    rec.Right = rec.PageWidth;
    rec.Bottom = rec.Top + rec.PageHeight;
    TotalPageHeight += rec.PageHeight;
    // These two totals stay in layout pixels, unlike the record fields, and are measured from the
    // margins.
    TotalBodyTextHeight += textBottom - page->TopPX;
    WidestTextExtent = std::max(WidestTextExtent, textRight - page->LeftPX);
  }
  DesktopPages.shrink_to_fit();
  return DesktopPageCount();
}

// Works in two passes: the first finds the largest page size the layout mode shows, from which the
// zoom u and the column count t follow; the second places every record. Returns the desktop
// height, or 0 without a block or when called from within itself.
std::int32_t TQZRTFEnginePaint::CalcPagePositions() {
  auto* block = static_cast<doc::TQZRTFDataBlock*>(GetActiveBlock());
  if (positioning_ || block == nullptr) return 0;
  FlagGuard guard(positioning_);
  std::int64_t w0 = 0, h0 = 0;
  const TQZLayoutMode mode = LayoutMode;
  const int s = ScreenResolution;
  const auto px = [s](std::int32_t twips) { return pw::MulDiv(twips, s, 1440); };
  int b = px(XOffset);
  const int c = px(mode <= qzWordWrapView ? YOffsetNormal : YOffset);
  const bool gapMode = mode == qzlayPageGap || mode == qzlayExtendedPageGap;
  int d = px(gapMode ? PageGap : YBetween);
  const int e = px(XBetween);
  const int tw = px(ThumbnailWidthTW), th = px(ThumbnailHeightTW);
  const bool numbersInGap = (GetViewOptions() & qzShowPageNRinGap) != 0 ||
                            (mode == qzThumbNailView && (GetViewOptionsEx() & qzAutoThumbnailMode) != 0);
  if (numbersInGap && mode >= qzlayShowManualPageBreaks) {
    if (gapMode) {
      if (d < 19) d = 19;
    } else if (d < 32) {
      d = 22;  // room for the number box, which is smaller than the threshold
    }
  }

  const bool body = block->Kind == doc::qzIsBody;
  const bool bodyLike = body || block->Kind == doc::qzIsLoadedBody;
  int maxW = 0, maxH = 0;
  TotalPageHeight = 0;
  for (DesktopPageRec& rec : DesktopPages) {
    int w = rec.PageWidth, h = rec.PageHeight;
    // Text height counts from the paper's top, so the body takes off its top margin; other blocks
    // keep the full value.
    const int textH = !body                ? rec.TextHeight
                      : rec.TextHeight < 0 ? rec.PageHeight - 2 * rec.TopMargin
                                           : rec.TextHeight - rec.TopMargin;
    rec.Flags = 0;
    if (mode <= qzlayShowManualPageBreaks) {
      w = rec.PageWidth - rec.LeftMargin - rec.RightMargin;
      h = textH;
      // Flag 2 cuts the side margins, 4 cuts the top margin and 8 takes the height from the text
      // instead of the paper. The second pass reads them to set offsets and sizes.
      rec.Flags = static_cast<std::uint16_t>((body ? 2 | 4 : 0) | 8);
    } else if (gapMode) {
      w = mode == qzlayPageGap ? rec.PageWidth - rec.LeftMargin - rec.RightMargin : rec.PageWidth;
      h = textH;
      rec.Flags = static_cast<std::uint16_t>((mode == qzlayPageGap ? 2 : 0) | (body ? 4 : 0) | 8);
    } else if (mode == qzlayShrunkenLayout) {
      h = rec.PageHeight - 2 * rec.TopMargin;
      rec.Flags = 4;
    }
    TotalPageHeight += h;
    maxW = std::max(maxW, w);
    maxH = std::max(maxH, h);
  }

  // A window without a size takes that of the largest page, so the fitting formulas below have
  // something to divide.
  if (WindowWidth == 0) WindowWidth = maxW;
  if (WindowHeight == 0) WindowHeight = maxH;
  const double W = WindowWidth, H = WindowHeight;
  PageColumns = std::max(PageColumns, 1);
  PageRows = std::max(PageRows, 1);
  const bool manyInRow = AutoZoom == qzAutoZoomAsManyAsPossibleInRow;
  if (manyInRow) {
    PageColumns = PageRows = 1;
  } else if (AutoZoom == qzAutoZoomAdjustColumnCount) {
    if (maxW > 0 && mode >= qzlayShrunkenLayout && mode <= qzlayFullLayout) {
      // A column takes the zoomed page width plus the gap. With 816 pixels at 50 percent and a gap
      // of 12 the step is 420, so a window of 1300 with a left offset of 20 holds 1280 / 420 = 3
      // columns.
      const int step = RoundInt(maxW * GetZooming() / 100.0) + e;
      PageColumns = step > 0 ? std::max(1, (WindowWidth - b) / step) : 1;
    } else {
      PageColumns = 1;
    }
  } else if (maxW == 0) {
    PageColumns = std::max(PageColumns, 1);
  }

  int t = 1;
  double u = 1.0;
  if (mode == qzDualPageView) {
    t = 2;
    if (maxW == 0 || maxH == 0) {
      u = 1.0;
    } else {
      // Two pages, the gap between them and both outer offsets must fill the window: (866 - 2 * 20
      // - 10) / (2 * 816) gives 0.5.
      u = (W - 2 * b - e) / (2.0 * maxW);
      if (AutoZoom == qzAutoZoomFullPage) u = std::min(u, (H - 2 * c) / maxH);
    }
  } else if (mode == qzThumbNailView) {
    // v is the number of thumbnails that fit in a row: (660 - 20) / (150 + 10) = 4. Below 1 not
    // even one fits, and a single column is scaled to the window instead.
    const double v = tw + e > 0 ? (W - b) / (tw + e) : 0;
    if (v >= 1) {
      t = static_cast<int>(v);
      u = maxW == 0 ? 100.0 : static_cast<double>(tw) / maxW;
    } else {
      t = 1;
      u = maxW + e > 0 ? (W - b) / (maxW + e) : 1.0;
      if (maxH + d > 0) u = std::min(u, (H - c) / (maxH + d));
    }
  } else if (mode == qzlayFullLayout && AutoZoom == qzAutoZoomFullPage) {
    t = PageColumns;
    if (maxW == 0) {
      u = 1.0;
    } else {
      u = (W - 2 * b) / maxW;
      if (maxH > 0) u = std::min(u, (H - 2 * c) / (static_cast<double>(PageRows) * maxH));
    }
  } else {
    t = mode == qzlayFullLayout ? PageColumns : 1;
    if (maxW == 0) {
      u = 1.0;
    } else if (AutoZoom == qzAutoZoomWidth || AutoZoom == qzAutoZoomFullPage) {
      u = (W - 3 * b) / (static_cast<double>(maxW + e) * t);
      if (AutoZoom == qzAutoZoomFullPage && maxH + d > 0)
        u = std::min(u, (H - c) / (static_cast<double>(maxH + d) * t));
    } else {
      // Without automatic fitting the zoom setting applies as a percentage; anything below 1
      // counts as 100 percent.
      u = GetZooming() < 1 ? 1.0 : GetZooming() / 100.0;
    }
  }
  // The negated test also catches NaN. A window narrower than its offsets would otherwise give a
  // zero or negative zoom.
  if (!(u > 0)) u = 0.001;
  if (std::fabs(u - static_cast<double>(ZoomFactor)) > 0.001 && OnZoomChanged) {
    // The new factor is stored before the callback so that the callback can read it, and stored
    // again afterwards, so a value the callback writes to ZoomFactor does not last. Changes of
    // 0.001 or less are not reported.
    ZoomFactor = u;
    OnZoomChanged(this);
  }
  ZoomFactor = u;

  // When the row leaves room, b becomes half of the remainder: one 816 pixel page at zoom 1 in a
  // window of 1000 gets b = 92. Rows begin at b from here on, and the desktop width adds it on the
  // right.
  if ((GetViewOptions() & qzCenterPaintPages) != 0 && maxW > 0 && W > u * t * (maxW + e))
    b = RoundInt((W - u * (static_cast<double>(maxW) * t + static_cast<double>(e) * (t - 1))) / 2);

  std::int64_t x = b, y = c;
  int count = 0, tallest = 0;
  // Without DualPageStart the first page stands alone in the right column. Starting count at 1
  // makes it complete the row, so pages 2 and 3 form the next pair.
  if (mode == qzDualPageView && !DualPageStart) {
    x = b + e + RoundInt(u * maxW);
    count = 1;
  }
  const auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  for (DesktopPageRec& rec : DesktopPages) {
    const bool cutSides = (rec.Flags & 2) != 0, cutTop = (rec.Flags & 4) != 0;
    rec.ZoomedTextHeight = RoundInt(u * (rec.TextHeight - rec.TopMargin));
    // A negative offset shifts the page content left by the cut margin, so that the text begins at
    // the edge of the rectangle.
    rec.XOffset = cutSides ? -RoundInt(u * rec.LeftMargin) : 0;
    const int f = cutSides ? rec.PageWidth - rec.LeftMargin : rec.PageWidth;
    const int i = (rec.Flags & 8) != 0 ? (body ? rec.TextHeight - rec.TopMargin : rec.TextHeight)
                  : cutTop              ? rec.PageHeight - rec.TopMargin - rec.BottomMargin
                                        : rec.PageHeight;
    rec.YOffset = cutTop && bodyLike ? -RoundInt(u * rec.TopMargin) : 0;
    int k = static_cast<int>(u * f), l = static_cast<int>(u * i);
    if (mode == qzThumbNailView) {
      k = std::min(k, tw);
      l = std::min(l, th);
    }
    // This mode has no fixed column count; a page that would cross the window's right edge starts
    // a new row below the tallest page of the current one.
    if (manyInRow && x + k > W) {
      x = b;
      y += d + tallest;
      tallest = 0;
    }
    rec.Left = clamp32(x);
    rec.Top = clamp32(y);
    rec.Right = clamp32(x + k);
    rec.Bottom = clamp32(y + l);
    if (rec.Right > w0) w0 = static_cast<std::int64_t>(rec.Right) + b;
    if (rec.Bottom > h0) h0 = static_cast<std::int64_t>(rec.Bottom) + c;
    // The continuous views and the gap views stack pages in one column. The default branch fills a
    // grid row by row.
    switch (mode) {
      case qzlayNormal:
      case qzWordWrapView:
        y += l;
        h0 += 20;
        break;
      case qzlayShowManualPageBreaks:
        y += l + 1;
        h0 += 20;
        break;
      case qzlayPageGap:
      case qzlayExtendedPageGap:
        y += l + d;
        break;
      default:
        tallest = std::max(tallest, l);
        ++count;
        if (manyInRow) {
          x += k + e;
        } else if (count < t) {
          // Columns advance by the widest page rather than by this one, which keeps them aligned
          // when page widths differ.
          x += RoundInt(u * maxW) + e;
        } else {
          x = b;
          y += tallest + d;
          count = 0;
          tallest = 0;
        }
        break;
    }
  }
  h0 += d;
  DesktopWidth = clamp32(w0);
  DesktopHeight = clamp32(h0);
  // The rectangles have moved, so the buffer no longer matches them. The notifications come after
  // the desktop size is stored, and positioning_ is still set while they run, so a listener
  // calling back into this method gets 0.
  BufferValid = false;
  NotifyEditor(doc::qznDesktopLaidOut, nullptr);
  NotifyEditor(doc::qznVertScrolled, nullptr);
  return DesktopHeight;
}

// Prefers CurrentPage while any part of it is in the window, then takes the first record that is;
// -1 means none. Rectangles that only touch do not count as meeting. In single page mode the
// result is the block's page index, returned untested.
int TQZRTFEnginePaint::GetVisiblePageIndex() const {
  if (SinglePageMode) return CurrentPage;
  const pw::TRect window{HorzScrollPos, VertScrollPos, HorzScrollPos + WindowWidth, VertScrollPos + WindowHeight};
  const auto meets = [&](const DesktopPageRec& rec) {
    return rec.Left < window.Right && window.Left < rec.Right && rec.Top < window.Bottom && window.Top < rec.Bottom;
  };
  if (CurrentPage >= 0 && CurrentPage < DesktopPageCount() &&
      meets(DesktopPages[static_cast<std::size_t>(CurrentPage)]))
    return CurrentPage;
  for (int i = 0; i < DesktopPageCount(); ++i)
    if (meets(DesktopPages[static_cast<std::size_t>(i)])) return i;
  return -1;
}

void TQZRTFEnginePaint::SetCurrentPage(int index) {
  if (index < 0) index = 0;
  if (SinglePageMode) {
    // Only the lower bound is checked here, because ArrangePages clamps the index to the page
    // count. The records must exist before they are positioned.
    CurrentPage = index;
    ArrangePages();
    CalcPagePositions();
    Repaint();
    return;
  }
  index = std::min(index, DesktopPageCount() - 1);
  // An empty desktop makes index -1 and ends here. A page that already counts as the visible one
  // is not scrolled, even if it shows only in part.
  if (index < 0 || index == GetVisiblePageIndex()) return;
  CurrentPage = index;
  const DesktopPageRec& rec = DesktopPages[static_cast<std::size_t>(index)];
  const bool horz = PageColumns > 1 && (EditOptions & qzNoHorzScrolling) == 0 &&
                    (EditBoxModes & qzemLimitTextWidth) == 0 && DesktopWidth > WindowWidth;
  HorzScrollPos = horz ? rec.Left - XOffset : 0;
  const bool vert = (EditOptions & qzNoVertScrolling) == 0 && DesktopHeight > WindowHeight;
  VertScrollPos = vert ? rec.Top : 0;
  Repaint();
}

// The index selects a record, while the page is looked up by the record's PageNumber: in single
// page mode record 0 may be page 5, fetched as GetVirtPage(4). True guarantees only the record;
// page can still be null. The record pointer does not survive a rebuild by ArrangePages.
bool TQZRTFEnginePaint::GetPageRecord(int index, DesktopPageRec*& record, qz::TQZVirtPage*& page) {
  record = nullptr;
  page = nullptr;
  if (index < 0 || index >= DesktopPageCount()) return false;
  record = &DesktopPages[static_cast<std::size_t>(index)];
  qz::TQZRTFDataBlock* block = GetActiveBlock();
  if (block != nullptr && record->PageNumber >= 1 && record->PageNumber <= block->GetPageCount())
    page = block->GetVirtPage(record->PageNumber - 1);
  return true;
}

std::int32_t TQZRTFEnginePaint::GetPageTop(int index) const {
  // An index past the end yields the top of the last page, whereas GetPageWidthPx answers 0 for
  // it.
  if (DesktopPages.empty() || index < 0) return 0;
  return DesktopPages[static_cast<std::size_t>(std::min(index, DesktopPageCount() - 1))].Top;
}

std::int32_t TQZRTFEnginePaint::GetPageWidthPx(int index) const {
  if (index < 0 || index >= DesktopPageCount()) return 0;
  const DesktopPageRec& rec = DesktopPages[static_cast<std::size_t>(index)];
  return rec.Right - rec.Left;
}

std::int32_t TQZRTFEnginePaint::GetLayoutXRes() {
  // The engine's own resolution wins over the document's. The result is 0 when neither is known,
  // which is why PageXRes raises it to at least 1 for use as a divisor.
  if (LayoutResX != 0) return LayoutResX;
  doc::TQZRTFDataCollection* document = Document();
  return document != nullptr && document->Props != nullptr ? document->Props->XResolution : 0;
}

std::int32_t TQZRTFEnginePaint::GetLayoutYRes() {
  if (LayoutResY != 0) return LayoutResY;
  doc::TQZRTFDataCollection* document = Document();
  return document != nullptr && document->Props != nullptr ? document->Props->YResolution : 0;
}

int TQZRTFEnginePaint::PageXRes(const fmt::TQZVirtPage* page) {
  return page != nullptr && page->XRes > 0 ? page->XRes : std::max(GetLayoutXRes(), 1);
}

int TQZRTFEnginePaint::PageYRes(const fmt::TQZVirtPage* page) {
  return page != nullptr && page->YRes > 0 ? page->YRes : std::max(GetLayoutYRes(), 1);
}

void TQZRTFEnginePaint::DocumentNotify(int code, void* obj) {
  TQZRTFEngineBasis::DocumentNotify(code, obj);
  constexpr int kReformatNow = 1029;
  constexpr int kShowBody = 1009;
  if (code == kReformatNow) Reformat(false, false);
  // Only these codes carry a block with them.
  const bool carriesBlock = code == doc::qznBlockDestroying || code == doc::qznCursorBlockChanged ||
                            code == doc::qznBodyReplaced || code == doc::qznBlockAddedOrEmptied;
  // NotifyObject holds the raw pointer only while the callback runs. The callback comes before the
  // switch, so on qznBlockDestroying it still finds the block active.
  NotifyObject = obj;
  if (OnNotify) OnNotify(this, code, carriesBlock ? static_cast<qz::TQZRTFDataBlock*>(obj) : nullptr);
  NotifyObject = nullptr;
  switch (code) {
    case doc::qznArrangePages:
      ArrangePages();
      break;
    case doc::qznCalcPagePositions:
      CalcPagePositions();
      break;
    case doc::qznTextChanged:
      Reformat(false, false);
      break;
    case kShowBody:
      SetActiveBlock(GetBodyBlock());
      break;
    case doc::qznBlockDestroying:
      if (obj != nullptr && obj == GetActiveBlock()) SetActiveBlock(nullptr);
      break;
    case doc::qznMeasurePage: {
      if (obj == nullptr) break;
      auto& param = *static_cast<doc::TQZMeasurePageParam*>(obj);
      // When the zoom is fitted to the page width, the width cannot in turn follow the window, so
      // those modes are left out.
      if (AutoZoom != qzAutoZoomWidth && AutoZoom != qzAutoZoomFullPage && WindowWidth > 0 &&
          (EditBoxModes & qzemLimitTextWidth) != 0) {
        doc::TQZRTFDataCollection* document = Document();
        if ((EditBoxModes & qzemAutoSizeWidth) != 0 && AutoSizing && document != nullptr) {
          param.Width = document->PageHeader().PageWidth();
        } else {
          // The normal view reads the zoom setting directly; other views use the factor that
          // CalcPagePositions stores.
          double zoom = LayoutMode == qzlayNormal ? GetZooming() / 100.0 : static_cast<double>(ZoomFactor);
          if (!(zoom > 0)) zoom = 0.001;
          // Window pixels are unzoomed and turned into twips: 800 pixels at zoom 1 and 96 dpi give
          // 12000, stored as 11986. The bounds below keep the width at 552 or more and within the
          // integer range.
          const double width = WindowWidth / zoom * 1440.0 / std::max(ScreenResolution, 1);
          param.Width = std::max(566, static_cast<int>(std::min<double>(std::lround(width), INT32_MAX / 2)) - 14);
          param.MarginLeft = param.MarginTop = param.MarginRight = param.MarginBottom = 0;
        }
        param.Changed = true;
        param.ChangedInternally = true;
      }
      // Called last, so the handler sees the width already adjusted; it is also called when
      // nothing was changed.
      if (OnMeasureTextPage) OnMeasureTextPage(this, param);
      break;
    }
    case doc::qznCursorBlockChanged:
      BufferValid = false;
      break;
    case doc::qznFullReformat:
      Reformat(true, false);
      break;
    default:
      break;
  }
}

}  // namespace qz::paint
