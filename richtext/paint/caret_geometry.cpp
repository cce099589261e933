// Where the caret of a paragraph position stands in the window and how large it is, and the
// temporary marks (inverted caret, dotted preview column) drawn by XOR so that drawing them
// again takes them away.
#include <algorithm>
#include <cmath>

#include "platform/core/mul_div.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

// XOR with one fixed value twice gives the old pixel back, so drawing and removing a preview
// column must both use this same value.
constexpr pw::TColor kPreviewXor = 0x9FFF0F;

// Clears a flag when the call leaves, by any path.
class ReentryGuard {
 public:
  // The caller tests the flag before making a guard, because the destructor clears it even if it
  // was already set.
  explicit ReentryGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~ReentryGuard() { flag_ = false; }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;

 private:
  bool& flag_;
};

// An index outside the measured characters gives 0, just like a character of no width, so callers
// handle the end mark and zero-width characters the same way.
int Advance(const TParagraph* par, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < par->CharMetrics.size()
             ? par->CharMetrics[static_cast<std::size_t>(index)].Width
             : 0;
}

}  // namespace

// For callers that need no block. HeaderFooterOffset is still reset and filled in as in the full
// form.
int TQZRTFEnginePaint::FindPageRecordOfPos(TParagraph* par, int pos, bool atLineEnd) {
  qz::TQZRTFDataBlock* block = nullptr;
  return FindPageRecordOfPos(par, pos, atLineEnd, block);
}

// Returns an index into the shown page records, or -1. The block is set only together with a valid
// index, and HeaderFooterOffset is non-zero only for a special text placed on the page found.
int TQZRTFEnginePaint::FindPageRecordOfPos(TParagraph* par, int pos, bool atLineEnd, qz::TQZRTFDataBlock*& block) {
  block = nullptr;
  HeaderFooterOffset = pw::TPoint{0, 0};
  if (par == nullptr) return -1;
  qz::TQZRTFDataBlock* own = par->DataBlock();
  const int count = DesktopPageCount();
  if (own != nullptr && own != GetActiveBlock()) {
    // A header, footer or footnote: the first shown page it is placed on, from the record last
    // clicked onwards, since several pages may carry it.
    const int start = std::clamp(LastHitRecord, 0, std::max(count - 1, 0));
    // The search wraps round: with 4 records and a start of 2 it tries 2, 3, 0 and 1. With no
    // records the body never runs, so the modulo never divides by zero.
    for (int k = 0; k < count; ++k) {
      const int index = (start + k) % count;
      fmt::TQZVirtPage* shown = RecordVirtPage(index);
      int ox = 0, oy = 0;
      if (shown == nullptr || !shown->GetSpecialTextPos(own, ox, oy)) continue;
      block = own;
      HeaderFooterOffset = pw::TPoint{ox, oy};
      return index;
    }
    return -1;
  }
  // A paragraph laid out without lines of its own (state bit 35) is shown where the nearest
  // earlier sibling that has its own lines ends.
  constexpr int kStateLinesElsewhere = 35;
  if (par->Lines.empty() && par->HasState(kStateLinesElsewhere)) {
    TParagraph* sibling = par->PrevSibling;
    while (sibling != nullptr && sibling->HasState(kStateLinesElsewhere)) sibling = sibling->PrevSibling;
    if (sibling != nullptr) {
      // From here on the sibling stands in for the paragraph, so the line search and the page
      // search below both use its last line.
      par = sibling;
      pos = par->CharCount;
      atLineEnd = true;
    }
  }
  if (par->Lines.empty()) return -1;
  const int line = par->LineOfPos(std::max(pos, 0), atLineEnd);
  for (int k = 0; k < count; ++k) {
    DesktopPageRec* record = nullptr;
    qz::TQZVirtPage* page = nullptr;
    if (!GetPageRecord(k, record, page)) continue;
    const auto* virt = dynamic_cast<const fmt::TQZVirtPage*>(page);
    if (virt != nullptr && virt->FindParLine(par, line) >= 0) {
      block = own;
      return k;
    }
  }
  // The caret lies on a page this engine does not show: another engine of the document that
  // shows it may follow the caret there.
  doc::TQZRTFDataCollection* document = Document();
  // GetCaretPos sets computingCaret_ while it works, so other lookups, such as the one in
  // GetParPageRect, send no notice. One page is announced at most, and the result is still -1
  // because this engine has no record for it.
  if (computingCaret_ && own != nullptr && document != nullptr) {
    for (int i = 0; i < own->GetPageCount(); ++i) {
      auto* page = dynamic_cast<fmt::TQZVirtPage*>(own->GetVirtPage(i));
      if (page == nullptr || page->FindParLine(par, line) < 0) continue;
      document->BroadcastNotify(doc::qznCaretOnOtherPage, page, this);
      break;
    }
  }
  return -1;
}

// Gives the page's rectangle in window pixels, with the scroll position taken off. The four
// outputs are plain int references in the order bottom, right, top, left, so swapped arguments
// would still compile. They are all 0 when no record is found, but they can be filled while the
// result is null if the page is of another class.
fmt::TQZVirtPage* TQZRTFEnginePaint::GetParPageRect(TParagraph* par, int pos, int pageRecord, int& bottom,
                                                    int& right, int& top, int& left) {
  bottom = right = top = left = 0;
  if (par == nullptr) return nullptr;
  if (pageRecord < 0) pageRecord = FindPageRecordOfPos(par, pos, false);
  DesktopPageRec* record = nullptr;
  qz::TQZVirtPage* page = nullptr;
  if (pageRecord < 0 || !GetPageRecord(pageRecord, record, page)) return nullptr;
  left = record->Left - HorzScrollPos;
  top = record->Top - VertScrollPos;
  right = record->Right - HorzScrollPos;
  bottom = record->Bottom - VertScrollPos;
  return dynamic_cast<fmt::TQZVirtPage*>(page);
}

// Computes the caret box, or the box of the whole line when withX is false. A false result means
// that no page record was found. When the page is found but the line is not, the result is true
// with the page corner, width 1 and height 16. Negative pageRecord and lineIndex mean "look it
// up".
bool TQZRTFEnginePaint::GetCaretRect(TParagraph* par, int pos, bool atLineEnd, int pageRecord, int lineIndex,
                                     bool withX, int& height, int& width, int& y, int& x) {
  height = width = y = x = 0;
  CaretPage = -1;
  pos = std::max(pos, 0);
  if (par == nullptr) return false;
  if (pageRecord < 0) pageRecord = FindPageRecordOfPos(par, pos, atLineEnd);
  DesktopPageRec* record = nullptr;
  qz::TQZVirtPage* found = nullptr;
  if (pageRecord < 0 || !GetPageRecord(pageRecord, record, found)) return false;
  auto* page = dynamic_cast<fmt::TQZVirtPage*>(found);
  x = record->Left - HorzScrollPos;
  y = record->Top - VertScrollPos;
  width = 1;
  height = 16;
  if (page == nullptr) return true;
  // CaretPage counts from 0 while PageNumber counts from 1; -1 stands for no page.
  CaretPage = record->PageNumber - 1;
  const long double zoom = ZoomFactor;
  const int xRes = PageXRes(page);
  const int yRes = PageYRes(page);
  // Turns layout units into screen pixels. With xRes 1440, 96 screen dots per inch and zoom 1.5, a
  // value of 720 gives 720 / 1440 * 96 * 1.5 = 72. The long double parameter keeps the division
  // from being done in integers.
  const auto scaleX = [&](long double value) {
    return static_cast<int>(std::lround(value / xRes * ScreenResolution * zoom));
  };
  const auto scaleY = [&](long double value) {
    return static_cast<int>(std::lround(value / yRes * ScreenResolution * zoom));
  };
  int parLine = par->Lines.empty() ? 0 : par->LineOfPos(pos, atLineEnd);
  if (par->Lines.empty()) pos = std::min(pos, par->CharCount);
  if (lineIndex < 0) lineIndex = page->FindParLine(par, parLine);
  fmt::TQZVirtPageLineInfo line;
  if (lineIndex < 0 || !page->GetLineInfo(lineIndex, line)) return true;
  // A caller may have passed its own lineIndex, so the paragraph line is taken from the line
  // record and not from the position.
  parLine = line.LineNumber;
  // Only the layout value is scaled; the record's edges and offsets and the scroll position are
  // already in pixels and are added afterwards.
  y = scaleY(line.Y) + record->Top + record->YOffset - VertScrollPos;
  const int lineHeight = scaleY(line.Height);
  int layoutX = line.X;
  if (!withX) {
    width = scaleX(line.Width);
    height = lineHeight;
  } else {
    const int start = par->LineStart(parLine);
    const int lineEnd = start + par->LineLength(parLine);
    std::int32_t alignment = 0;
    // Alignment matters here only for a line without characters. For other lines it stays 0, and
    // XPosInLine supplies the position.
    if (lineEnd <= start && (!par->GetAttrInherited(attr::Alignment, alignment) || (alignment != 1 && alignment != 2)))
      alignment = 0;
    if (lineEnd <= start && alignment != 0) {
      // An empty centred or right-aligned line: the caret stands where its text would.
      layoutX += alignment == 1 ? line.Width / 2 : line.Width;
      height = par->EndMarkHeight != 0 ? scaleY(par->EndMarkHeight) : lineHeight;
    } else if (pos < par->CharCount && pos < lineEnd) {
      layoutX += par->XPosInLine(parLine, pos - start);
      // A character without width gives no usable box, so the caret becomes one pixel wide and as
      // high as the line.
      const int advance = Advance(par, pos);
      if (advance != 0) {
        width = scaleX(advance);
        height = scaleY(par->CharMetrics[static_cast<std::size_t>(pos)].Height);
      } else {
        width = 1;
        height = lineHeight;
      }
    } else {
      if (par->HasState(parstate::RightToLeft) && static_cast<std::size_t>(start) < par->CharMetrics.size())
        layoutX += par->CharMetrics[static_cast<std::size_t>(start)].XStep;
      else
        layoutX += par->XPosInLine(parLine, std::max(lineEnd - start, 0));
      // Behind the last character of a line the caret takes its size from the nearest earlier
      // character that has a width, which passes over zero-width ones.
      int last = std::min(pos, par->CharCount) - 1;
      while (last >= 0 && Advance(par, last) == 0) --last;
      if (last >= 0) {
        width = scaleX(Advance(par, last));
        height = scaleY(par->CharMetrics[static_cast<std::size_t>(last)].Height);
      } else {
        // An empty paragraph takes the end mark's height. If that is 0 too, or no character has a
        // width, the test below falls back to the line height.
        height = par->CharCount == 0 ? scaleY(par->EndMarkHeight) : 0;
      }
      if (height == 0) {
        width = 1;
        height = lineHeight;
      }
    }
  }
  // The caret stands on the line's bottom.
  if (!par->IsRow() && lineHeight > height) y += lineHeight - height;
  x = scaleX(layoutX) + record->Left + record->XOffset - HorzScrollPos;
  return true;
}

// Without a paragraph the cursor's paragraph, position and line-end flag are used and the pos
// argument is ignored. The result is also stored in CaretX and CaretY, from which the page moves
// in MoveCursor start.
bool TQZRTFEnginePaint::GetCaretPos(int& x, int& y, int pos, TParagraph* par, int& height, int& width) {
  x = y = height = width = 0;
  // The page search below can notify other listeners, and one that asks for the caret again gets
  // false here instead of recursing. CaretX and CaretY then keep their values.
  if (computingCaret_) return false;
  ReentryGuard guard(computingCaret_);
  bool atLineEnd = false;
  doc::TQZRTFDataCursor* cursor = HasDocument() ? GetCursor() : nullptr;
  if (par == nullptr) {
    if (cursor == nullptr || cursor->ActivePar == nullptr) return false;
    par = cursor->ActivePar;
    pos = cursor->CaretPos;
    atLineEnd = cursor->CaretAtLineEnd;
  }
  const bool found = GetCaretRect(par, pos, atLineEnd, -1, -1, true, height, width, y, x);
  // The character width found by GetCaretRect is replaced by a thin bar: 2 pixels for a height of
  // 16, 1 pixel for a height of 7.
  width = height > 7 ? 2 : 1;
  // In overwrite mode the caret covers the character it stands on. At the end of the paragraph
  // there is none, so the bar stays.
  if (cursor != nullptr && !cursor->InsertMode && pos >= 0 && pos < par->CharCount) {
    const int layoutRes = std::max(GetLayoutXRes(), 1);
    width = static_cast<int>(std::lround(static_cast<long double>(Advance(par, pos)) / layoutRes *
                                         ScreenResolution * ZoomFactor));
  }
  if (par->IsRow()) width = height;
  // With no page to stand on, the caret goes to the default margins. These are in twips, 1440 to
  // the inch, so 1440 becomes 96 pixels at 96 dots per inch and zoom 1.
  if (!found && x == 0 && HasDocument()) {
    if (doc::TQZRTFDataCollection* document = GetDocument(); document != nullptr && document->Header != nullptr) {
      const auto px = [&](std::int32_t twips) {
        return static_cast<int>(std::lround(twips / 1440.0L * ScreenResolution * ZoomFactor));
      };
      x = px(document->Header->DefaultLeftMargin);
      y = px(document->Header->DefaultTopMargin);
    }
  }
  CaretX = x;
  CaretY = y;
  return found;
}

// Draws and removes with the same operation, reading the canvas, mode and rectangle from
// ShownMark. These must not change while a mark is shown.
void TQZRTFEnginePaint::ToggleMark() {
  pw::TCanvas* canvas = ShownMark.Canvas;
  if (canvas == nullptr) return;
  const pw::TRect& r = ShownMark.Rect;
  if (ShownMark.Mode == 4) {
    // Every third pixel down the left edge is changed: a top of 10 and a bottom of 20 touch 10,
    // 13, 16 and 19.
    for (int py = r.Top; py < r.Bottom; py += 3) canvas->SetPixel(r.Left, py, canvas->Pixel(r.Left, py) ^ kPreviewXor);
  } else if (pw::DeviceContext* dc = canvas->Handle()) {
    dc->InvertRect(r);
  }
}

void TQZRTFEnginePaint::HideCaretMark() {
  if (!ShownMark.Shown) return;
  try {
    ToggleMark();
    ShownMark.Shown = false;
  } catch (...) {
    // A canvas that has gone away leaves nothing to take back; the flag stays as it was.
  }
}

// Modes 1, 2 and 4 draw a mark that can be toggled away, and 3 takes the current one away. Any
// other mode fills a black rectangle that ShownMark does not record. A null canvas means the one
// last used for a mark.
void TQZRTFEnginePaint::DrawCaretMark(std::uint8_t mode, TParagraph* par, int dx, int dy, pw::TCanvas* canvas,
                                      int pos) {
  if (canvas == nullptr) canvas = ShownMark.Canvas;
  if (canvas == nullptr) return;
  if (mode == 3) {
    HideCaretMark();
    return;
  }
  int x = 0, y = 0, height = 0, width = 0;
  if (par == nullptr && !HasDocument()) return;
  GetCaretPos(x, y, pos, par, height, width);
  x += dx;
  y += dy;
  if (mode == 2 || mode == 4) width = 1;
  const pw::TRect rect{x, y, x + width, y + height};
  if (mode != 1 && mode != 2 && mode != 4) {
    HideCaretMark();
    canvas->Brush().SetColor(pw::clBlack);
    canvas->FillRect(rect);
    return;
  }
  // Drawing again at the same corner would XOR the mark away, so nothing is done.
  if (ShownMark.Shown && ShownMark.Rect.Left == rect.Left && ShownMark.Rect.Top == rect.Top) return;
  // The old mark has to go before ShownMark is overwritten, since removing it needs its old
  // canvas, mode and rectangle.
  HideCaretMark();
  ShownMark.Mode = mode;
  ShownMark.Rect = rect;
  ShownMark.Canvas = canvas;
  try {
    ToggleMark();
    ShownMark.Shown = true;
  } catch (...) {
    ShownMark.Shown = true;  // drawing failed: removing it later repeats the same XOR
  }
}

}  // namespace qz::paint
