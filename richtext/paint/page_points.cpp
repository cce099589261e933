// Where things of the formatted pages show on the desktop: the page under a window point, the
// window and page positions of a character, the window rectangle of a placed object, and where a
// header, footer or footnote block sits on a page.
#include <algorithm>
#include <cmath>

#include "platform/core/mul_div.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The value passes through double on
// the way.
int RoundTo(long double value) { return static_cast<int>(std::lround(static_cast<double>(value))); }

bool IsBodyKind(const qz::TQZRTFDataBlock* block) {
  return block != nullptr && (block->Kind == doc::qzIsBody || block->Kind == doc::qzIsLoadedBody);
}

}  // namespace

// Null covers both a refused index and a page of another class. LocateParLine passes a neighbour's
// index, which is -1 when it steps back from record 0, and relies on GetPageRecord to refuse it.
fmt::TQZVirtPage* TQZRTFEnginePaint::RecordVirtPage(int recordIndex) {
  DesktopPageRec* record = nullptr;
  qz::TQZVirtPage* found = nullptr;
  return GetPageRecord(recordIndex, record, found) ? dynamic_cast<fmt::TQZVirtPage*>(found) : nullptr;
}

// On entry x and y are window pixels; on success they are replaced by layout units of the page
// hit. On failure they keep their entry values, pageNumber is 0 and recordIndex is -1, so callers
// must test the result before using them.
fmt::TQZVirtPage* TQZRTFEnginePaint::GetPageAtPoint(int& x, int& y, int& pageNumber, int& recordIndex,
                                                    bool extended) {
  pageNumber = 0;
  recordIndex = -1;
  const int count = DesktopPageCount();
  if (count == 0 || ScreenResolution <= 0 || ZoomFactor <= 0) return nullptr;
  // Page records are kept in desktop coordinates, so the scroll position is added before any
  // comparison.
  const int dx = x + HorzScrollPos;
  const int dy = y + VertScrollPos;
  int hit = -1;
  for (int i = 0; i < count && hit < 0; ++i) {
    const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(i)];
    // The rectangle is half open: a point on Right or on the shortened bottom is outside, so two
    // touching pages cannot both claim it. The first match ends the scan.
    if (dy >= r.Top && dy < r.Bottom - r.YOffset && dx >= r.Left && dx < r.Right) hit = i;
  }
  if (hit < 0 && extended) {
    // The gap above a page belongs to it.
    const int gap = RoundTo(PageGap / 1440.0L * ScreenResolution * ZoomFactor);
    // This pass ignores the horizontal position, so a point beside a page hits it too, and the
    // lowest index wins where pages share a height. PageGap counts 1440 to the inch: 144 at
    // resolution 96 and zoom 1.5 gives 14.4, rounded to 14 pixels. A point inside the gap lies
    // above Top and yields a negative y below.
    for (int i = 0; i < count && hit < 0; ++i) {
      const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(i)];
      if (dy >= r.Top - gap && dy < r.Bottom - r.YOffset) hit = i;
    }
  }
  if (hit < 0) return nullptr;
  fmt::TQZVirtPage* page = RecordVirtPage(hit);
  if (page == nullptr) return nullptr;
  const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(hit)];
  const int xRes = PageXRes(page);
  const int yRes = PageYRes(page);
  // Zoom is taken out first, then pixels become inches and inches layout units: 144 pixels from
  // Left at zoom 1.5 and resolution 96 are one inch, or 768 units on a page laid out at 768.
  x = RoundTo((dx - r.Left) / ZoomFactor / ScreenResolution * xRes);
  y = RoundTo((dy - r.Top) / ZoomFactor / ScreenResolution * yRes);
  // A margin the desktop cut off is still part of the page's coordinates.
  if ((r.Flags & 2) != 0) x += page->LeftPX;
  // Unlike the left margin, the top margin is added back only if the page belongs to a body block.
  if ((r.Flags & 4) != 0 && IsBodyKind(page->Block)) y += page->TopPX;
  pageNumber = r.PageNumber;
  recordIndex = hit;
  return page;
}

// pageNumber counts from 1 while GetVirtPage counts from 0, hence the range check against the page
// count and the minus one. The offset is zero whenever the answer is false.
bool TQZRTFEnginePaint::GetSpecialTextOffset(int pageNumber, qz::TQZRTFDataBlock* block, pw::TPoint& offset) {
  offset = pw::TPoint{0, 0};
  qz::TQZRTFDataBlock* shown = GetActiveBlock();
  if (block == nullptr || shown == nullptr || pageNumber < 1 || pageNumber > shown->GetPageCount()) return false;
  const auto* page = dynamic_cast<const fmt::TQZVirtPage*>(shown->GetVirtPage(pageNumber - 1));
  int x = 0, y = 0;
  if (page == nullptr || !page->GetSpecialTextPos(block, x, y)) return false;
  offset = pw::TPoint{x, y};
  return true;
}

// Finds the record, page and line that hold a position. Text of the active block is looked up on
// its own pages with a zero offset; text of another block is looked up on that block's first page,
// with the offset telling where it sits on the shown page. After a failure recordIndex and page
// may already be set, so only the return value counts.
bool TQZRTFEnginePaint::LocateParLine(TParagraph* par, int pos, bool nearRecords, int& recordIndex,
                                      fmt::TQZVirtPage*& page, int& lineIndex, pw::TPoint& offset) {
  recordIndex = lineIndex = -1;
  page = nullptr;
  offset = pw::TPoint{0, 0};
  if (par == nullptr) return false;
  const int parLine = par->Lines.empty() ? 0 : par->LineOfPos(std::max(pos, 0), false);
  qz::TQZRTFDataBlock* block = par->DataBlock();
  if (block == GetActiveBlock()) {
    recordIndex = FindPageRecordOfPos(par, pos, false);
    page = RecordVirtPage(recordIndex);
    if (page == nullptr) return false;
    lineIndex = page->FindParLine(par, parLine);
    // A line split from its page lies on a neighbour.
    for (int step : {1, -1}) {
      // The following record is tried before the preceding one. recordIndex moves only on a find,
      // which ends the loop, so both steps count from the original record.
      if (lineIndex >= 0 || !nearRecords) break;
      if (fmt::TQZVirtPage* near = RecordVirtPage(recordIndex + step)) {
        lineIndex = near->FindParLine(par, parLine);
        if (lineIndex >= 0) {
          recordIndex += step;
          page = near;
        }
      }
    }
    return lineIndex >= 0;
  }
  // A header, footer or footnote: its own page placed on a shown page, searched from the last
  // record hit.
  if (block == nullptr || block->GetPageCount() < 1) return false;
  auto* own = dynamic_cast<fmt::TQZVirtPage*>(block->GetVirtPage(0));
  if (own == nullptr) return false;
  qz::TQZRTFDataBlock* placed = nullptr;
  const int index = FindPageRecordOfPos(par, pos, false, placed);
  if (index < 0) return false;
  lineIndex = own->FindParLine(par, parLine);
  if (lineIndex < 0) return false;
  recordIndex = index;
  page = own;
  // The offset comes from engine state and is not computed here. It has to belong to the record
  // just found, so no other page search may be put between the lookup and this line.
  offset = HeaderFooterOffset;
  return true;
}

// The place is given in layout units of the page holding the line. Offset is returned separately
// and not added to X and Y, so each caller has to add it.
bool TQZRTFEnginePaint::LocateChar(TParagraph* par, int pos, bool nearRecords, CharPlace& place) {
  place = CharPlace{};
  int lineIndex = -1;
  if (!LocateParLine(par, pos, nearRecords, place.Record, place.Page, lineIndex, place.Offset)) return false;
  fmt::TQZVirtPageLineInfo line;
  if (!place.Page->GetLineInfo(lineIndex, line)) return false;
  place.XRes = PageXRes(place.Page);
  place.YRes = PageYRes(place.Page);
  // XPosInLine takes a position relative to the line: with a line starting at 40, position 45 asks
  // for 5. The clamp keeps positions before the line at its start and those past the text at
  // CharCount.
  const int start = par->LineStart(line.LineNumber);
  // At the end of the line the position runs past the last character's advance.
  place.X = line.X + par->XPosInLine(line.LineNumber, std::clamp(pos, start, par->CharCount) - start);
  place.Y = line.Y;
  place.Height = line.Height;
  return true;
}

// Bit 0 of flags asks for the bottom of the line instead of its top. Bit 1 takes the scroll
// position off, giving window coordinates; without it the result stays in desktop coordinates.
bool TQZRTFEnginePaint::GetCharacterWindowPos(qz::TQZRTFDataBlock* block, TParagraph* par, std::uint8_t flags, int& y,
                                              int& x, int& recordIndex, int pos) {
  (void)block;  // the paragraph names its block
  x = y = 0;
  recordIndex = -1;
  if (GetLayoutXRes() <= 0 || GetLayoutYRes() <= 0 || ScreenResolution <= 0) return false;
  CharPlace place;
  if (!LocateChar(par, pos, true, place)) return false;
  recordIndex = place.Record;
  const int layoutY = place.Y + ((flags & 1) != 0 ? place.Height : 0);
  const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(place.Record)];
  // The block offset is scaled to whole pixels on its own, while the position keeps its fraction
  // until the final rounding. X 100 at resolution 768 is 12.5 screen pixels at 96, an offset of
  // 768 adds 96, and zoom 2 turns 108.5 into 217 before the record's origin is added.
  x = RoundTo((static_cast<long double>(place.X) * ScreenResolution / place.XRes +
               pw::MulDiv(place.Offset.X, ScreenResolution, place.XRes)) * ZoomFactor) + r.Left + r.XOffset;
  y = RoundTo((static_cast<long double>(layoutY) * ScreenResolution / place.YRes +
               pw::MulDiv(place.Offset.Y, ScreenResolution, place.YRes)) * ZoomFactor) + r.Top + r.YOffset;
  if ((flags & 2) != 0) {
    x -= HorzScrollPos;
    y -= VertScrollPos;
  }
  return true;
}

// The result is in 1440ths of an inch, free of zoom and scroll. Neighbouring records are not
// searched, so a line split off to another page makes this fail where GetCharacterWindowPos may
// still succeed.
bool TQZRTFEnginePaint::GetCharacterPagePos(qz::TQZRTFDataBlock* block, TParagraph* par, bool absolute, int& y,
                                            int& x, int& recordIndex, int pos) {
  (void)block;
  x = y = 0;
  recordIndex = -1;
  CharPlace place;
  if (!LocateChar(par, pos, false, place)) return false;
  recordIndex = place.Record;
  int layoutX = place.X + place.Offset.X;
  int layoutY = place.Y + place.Offset.Y;
  if (!absolute) {
    // Margins come from the page shown in the record, not from place.Page, which is the block's
    // own page for a header, footer or footnote.
    fmt::TQZVirtPage* shown = RecordVirtPage(place.Record);
    layoutX -= shown != nullptr ? shown->LeftPX : 0;
    layoutY -= shown != nullptr ? shown->TopPX : 0;
  }
  x = pw::MulDiv(layoutX, 1440, place.XRes);
  y = pw::MulDiv(layoutY, 1440, place.YRes);
  return true;
}

// Finds the record and the image entry of an object. place.Image points into the page, so it must
// not be kept beyond a change of that page's images.
bool TQZRTFEnginePaint::LocateObject(qz::TQZTextObj* obj, ObjectPlace& place) {
  place = ObjectPlace();
  int& record = place.Record;
  fmt::TQZVirtPage*& page = place.Page;
  pw::TPoint& offset = place.Offset;
  auto* object = dynamic_cast<doc::TQZTextObj*>(obj);
  if (object == nullptr || object->OwnerPar == nullptr) return false;
  TParagraph* par = object->OwnerPar;
  qz::TQZRTFDataBlock* objectBlock = par->DataBlock();
  doc::TQZRTFDataCursor* cursor = GetCursor();
  qz::TQZRTFDataBlock* cursorBlock = cursor != nullptr ? cursor->Block() : nullptr;
  // Only an object in the block the cursor is in, when that block is not the active one, takes the
  // other branch and gets an offset through LocateParLine. All other cases search the shown pages
  // directly.
  if (objectBlock == GetActiveBlock() || cursorBlock == GetActiveBlock() || cursorBlock != objectBlock) {
    if (object->PageNr() >= 0) {
      // PageNr counts from 0 and PageNumber from 1, so an object on page 0 matches the record
      // numbered 1. A negative PageNr means the page has to be found through the owning paragraph.
      for (int i = 0; i < DesktopPageCount() && record < 0; ++i)
        if (DesktopPages[static_cast<std::size_t>(i)].PageNumber == object->PageNr() + 1) record = i;
    } else {
      record = FindPageRecordOfPos(par, std::max(object->GetPosInPar(), 0), false);
    }
    page = RecordVirtPage(record);
  } else {
    int lineIndex = -1;
    if (!LocateParLine(par, std::max(object->GetPosInPar(), 0), false, record, page, lineIndex, offset)) return false;
  }
  if (page == nullptr) return false;
  const fmt::TQZVirtPageImage* image = page->FindImage(object);
  if (image == nullptr) return false;
  place.Image = image;
  place.XRes = PageXRes(page);
  place.YRes = PageYRes(page);
  // Objects placed against the page or a paragraph of a header, footer or footnote show where
  // their block sits on the page, as the painter draws them: in-line objects (their lines carry
  // the place), records placed once for good, and objects of a footer placed against the page
  // (which count from the paper's corner) do not.
  const std::uint32_t positioned = doc::kQZObjModeRelativeToPar | doc::kQZObjModeRelativeToPage;
  const bool footerPageObject = objectBlock != nullptr && objectBlock->Kind == doc::qzIsFooter &&
                                object->GetPositionMode() == 2;
  // The signed cast tests the top bit of Mode: an object with that bit set keeps its offset even
  // when neither positioning flag is set.
  if (((object->Mode & positioned) == 0 && static_cast<std::int32_t>(object->Mode) >= 0) ||
      (image->Flags & fmt::kImagePlaced) != 0 || footerPageObject)
    offset = pw::TPoint{0, 0};
  return true;
}

// The rectangle is in window pixels, and all four values are zero on failure. Mind the parameter
// order: height comes before width, and y is last.
bool TQZRTFEnginePaint::GetObjectScreenRect(qz::TQZTextObj* obj, int& x, int recordIndex, int& height, int& width,
                                            int& y) {
  (void)recordIndex;  // the record is the one that shows the object's page
  x = y = height = width = 0;
  ObjectPlace place;
  if (!LocateObject(obj, place)) return false;
  // 384 units at resolution 768 are half an inch, which is 72 pixels at screen resolution 96 and
  // zoom 1.5. Position and size are rounded separately, so x plus width can differ by a pixel from
  // the rounded right edge.
  const auto px = [&](long double value, int res) { return RoundTo(value / res * ScreenResolution * ZoomFactor); };
  const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(place.Record)];
  x = px(place.Image->X + place.Offset.X, place.XRes) + r.Left + r.XOffset - HorzScrollPos;
  y = px(place.Image->Y + place.Offset.Y, place.YRes) + r.Top + r.YOffset - VertScrollPos;
  width = px(place.Image->Width, place.XRes);
  height = px(place.Image->Height, place.YRes);
  return true;
}

// Gives the offset in 1440ths of an inch. True with 0, 0 is a valid answer for objects whose
// offset LocateObject clears.
bool TQZRTFEnginePaint::GetObjectBlockOffset(qz::TQZTextObj* obj, int& x, int& y) {
  x = y = 0;
  ObjectPlace place;
  if (!LocateObject(obj, place)) return false;
  x = static_cast<int>(pw::MulDiv(place.Offset.X, 1440, place.XRes));
  y = static_cast<int>(pw::MulDiv(place.Offset.Y, 1440, place.YRes));
  return true;
}

}  // namespace qz::paint
