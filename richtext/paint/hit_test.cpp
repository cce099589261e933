// What lies under a point of a page: a grip of the selected object, an object, a table border
// zone, a line and its character; and the caret placed there by the mouse.
#include <algorithm>
#include <cmath>

#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

// Hit codes of grips 1 to 8 (corners, then the middles of the sides, clockwise).
constexpr std::uint16_t kGripCodes[9] = {0, 1, 256, 2, 128, 10, 256, 9, 128};
constexpr int kNearLineStart = 10;  // layout units right of a line's start that still count as its start

const qz::TQZRTFDataBlock* ObjectBlock(const doc::TQZTextObj* object) {
  return object != nullptr && object->OwnerPar != nullptr ? object->OwnerPar->DataBlock() : nullptr;
}

// Where a block is placed on a page; Block stays nil when it is not.
fmt::TQZSpecialTextInfo PlacementOf(const fmt::TQZVirtPage& page, const qz::TQZRTFDataBlock* block) {
  fmt::TQZSpecialTextInfo info;
  for (int i = 0; block != nullptr && i < page.SpecialTextCount(); ++i)
    if (page.GetSpecialTextInfo(i, info) && info.Block == block) return info;
  // A fresh record is returned because `info` may still hold the last area looked at, which
  // belongs to another block.
  return fmt::TQZSpecialTextInfo{};
}

}  // namespace

// Tries the grips, then objects, table borders, the exact line, the nearest line and last a header
// or footer under the point. True means that a paragraph position was found. False can still come
// with a result: a grip hit fills `object`, `grip` and `hitFlags`, and a point without text may
// have just an object. BeyondText, BelowText, LastHitLine and LastHitRecord are left in the engine
// for callers to read.
bool TQZRTFEnginePaint::HitTest(int recordIndex, int x, int y, bool inTwips, std::uint8_t mode, TParagraph*& par,
                                int& pos, qz::TQZRTFDataBlock*& block, std::uint16_t& hitFlags,
                                qz::TQZTextObj*& object, int& grip, fmt::TQZSpecialTextInfo* placement) {
  fmt::TQZSpecialTextInfo unused;
  fmt::TQZSpecialTextInfo& place = placement != nullptr ? *placement : unused;
  // Outputs are cleared before the first early return, so a failed call leaves no values of an
  // earlier one behind.
  place = fmt::TQZSpecialTextInfo{};
  par = nullptr;
  pos = 0;
  block = nullptr;
  hitFlags = 0;
  object = nullptr;
  grip = 0;
  BeyondText = BelowText = false;
  DesktopPageRec* record = nullptr;
  qz::TQZVirtPage* found = nullptr;
  if (recordIndex < 0 || !GetPageRecord(recordIndex, record, found) || GetActiveBlock() == nullptr) return false;
  auto* page = dynamic_cast<fmt::TQZVirtPage*>(found);
  if (page == nullptr) return false;
  const int xRes = PageXRes(page);
  const int yRes = PageYRes(page);
  if (inTwips) {
    // Widened to 64 bits so that the product cannot overflow: 2880 twips at 600 dpi become 1200
    // units.
    x = static_cast<int>(static_cast<std::int64_t>(x) * xRes / 1440);
    y = static_cast<int>(static_cast<std::int64_t>(y) * yRes / 1440);
  }
  // A margin the desktop cut off is still part of the page's coordinates.
  if ((mode & 1) == 0) {
    // Record flag 2 adds the left margin and flag 4 the top margin, the latter for body blocks
    // alone. Bit 1 of `mode` skips both and takes the point as it is.
    if ((record->Flags & 2) != 0) x += page->LeftPX;
    const qz::TQZRTFDataBlock* shown = page->Block;
    if ((record->Flags & 4) != 0 && shown != nullptr &&
        (shown->Kind == doc::qzIsBody || shown->Kind == doc::qzIsLoadedBody))
      y += page->TopPX;
  }
  doc::TQZRTFDataCursor* cursor = GetCursor();
  // The block the caret edits when that is a header, footer or footnote placed on this page:
  // its own page answers, with the point made relative to its placement.
  qz::TQZRTFDataBlock* candidate =
      cursor != nullptr && cursor->Block() != GetActiveBlock() ? cursor->Block() : nullptr;
  fmt::TQZVirtPage* bandPage = nullptr;
  int bandX = 0, bandY = 0;
  if (candidate != nullptr || (mode & 2) != 0) {
    // While the caret is being placed, a point in another header or footer moves the candidate
    // from the one being edited to that one. Bit 2 of `mode` takes whatever placed block lies
    // under the point, even with the caret in the body.
    if (placing_ || (mode & 2) != 0) {
      // Copies are passed because FindSpecialTextAt makes the point relative to the area it finds,
      // and x and y are still needed in page units.
      int ux = x, uy = y;
      qz::TQZRTFDataBlock* under = page->FindSpecialTextAt(ux, uy);
      if (under != nullptr && ((mode & 2) != 0 || (candidate != nullptr && IsHeaderOrFooterKind(candidate->Kind) &&
                                                      IsHeaderOrFooterKind(under->Kind))))
        candidate = under;
    }
    if (candidate != nullptr && page->GetSpecialTextPos(candidate, bandX, bandY) && candidate->GetPageCount() > 0)
      bandPage = dynamic_cast<fmt::TQZVirtPage*>(candidate->GetVirtPage(0));
    // From here on candidate and bandPage are either both set or both null, and the tests below
    // rely on that.
    if (bandPage == nullptr) candidate = nullptr;
  }
  // Grips of the selected object.
  if (Grips.Page == recordIndex && cursor != nullptr) {
    for (int g = 1; g <= 8; ++g) {
      const pw::TRect& r = Grips.Rects[g];
      if (x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) {
        // The grip rectangles include their edges, and the lowest grip number wins where they
        // overlap. No paragraph is given for a grip.
        object = cursor->SelectedObject != nullptr ? cursor->SelectedObject : cursor->GetSelectedTextObj();
        grip = g;
        hitFlags = kGripCodes[g];
        return false;
      }
    }
  }
  // Objects: the candidate's own first, then the page's without the candidate's.
  if (bandPage != nullptr) {
    if (fmt::TQZVirtPageImage* image = bandPage->FindImageAt(x - bandX, y - bandY, 0)) {
      object = image->TextObj;
      place = PlacementOf(*page, candidate);
    }
  }
  if (object == nullptr) {
    fmt::TQZVirtPageImage* image = page->FindImageAt(x, y, 0);
    // An image of the candidate block found through the page is left out, because the candidate's
    // own page has already been asked.
    if (image != nullptr && !(bandPage != nullptr && ObjectBlock(image->TextObj) == candidate))
      object = image->TextObj;
  }
  // The page whose lines answer, and the point in its units.
  fmt::TQZVirtPage* linePage = bandPage != nullptr ? bandPage : page;
  int lx = bandPage != nullptr ? x - bandX : x;
  int ly = bandPage != nullptr ? y - bandY : y;
  // Kept apart because x and y are later changed to the line page's units, while the lambda below
  // captures by reference and needs page units.
  const int pageX = x, pageY = y;
  // Objects behind the page's text that lie beside or outside the text answer in place of
  // the paragraph.
  const auto objectBesideText = [&] {
    // An object found earlier wins, and so does a paragraph whose text is really under the point.
    if (object != nullptr || (par != nullptr && !BeyondText)) return;
    if (fmt::TQZVirtPageImage* near = page->FindImageAt(pageX, pageY, 2)) {
      object = near->TextObj;
      par = nullptr;
      place = fmt::TQZSpecialTextInfo{};
    }
  };
  // Table border zones.
  int code = 0;
  const int gripLine = linePage->FindTableGrip(lx, ly, static_cast<int>(EditOptions), code);
  if (gripLine >= 0 && code != 0) {
    fmt::TQZVirtPageLineInfo line;
    if (linePage->GetLineInfo(gripLine, line) && line.Par != nullptr) {
      hitFlags = static_cast<std::uint16_t>(code);
      if (linePage == bandPage) place = PlacementOf(*page, candidate);
      par = line.Par;
      // Code 8 answers with the end of the paragraph's last child, or of the paragraph itself when
      // it has none; other codes answer with position 0.
      if (code == 8 && par->LastChild() != nullptr) par = par->LastChild();
      pos = code == 8 ? par->CharCount : 0;
      block = par->DataBlock();
      LastHitLine = gripLine;
      LastHitRecord = recordIndex;
      return true;
    }
  }
  // Lines: the exact one (the shown page's when the candidate has none there), else the
  // nearest one.
  int lineIndex = linePage->FindLineAt(lx, ly, false);
  // Read straight after the exact search, before another search runs on the same page.
  BelowText = linePage->BelowAllLines;
  if (lineIndex < 0 && bandPage != nullptr) {
    lineIndex = page->FindLineAt(x, y, false);
    if (lineIndex >= 0) {
      linePage = page;
      lx = x;
      ly = y;
    }
  }
  bool nearestSearch = false;
  if (lineIndex < 0) {
    // linePage is still the candidate's page when neither page had an exact line, so a near miss
    // stays in the header or footer being edited.
    lineIndex = linePage->FindLineAt(lx, ly, true);
    nearestSearch = lineIndex >= 0;
    BeyondText = true;
  }
  fmt::TQZVirtPageLineInfo line;
  if (lineIndex < 0 || !linePage->GetLineInfo(lineIndex, line) || line.Par == nullptr) {
    // No line at all: the line of a header or footer placed under the point.
    int ux = x, uy = y;
    qz::TQZRTFDataBlock* under = page->FindSpecialTextAt(ux, uy);
    auto* own = under != nullptr && under != candidate && under->GetPageCount() > 0
                    ? dynamic_cast<fmt::TQZVirtPage*>(under->GetVirtPage(0))
                    : nullptr;
    // The point is now relative to the area, so it can be used on the area's own page without
    // further offsets.
    const int underLine = own != nullptr ? own->FindLineAt(ux, uy, false) : -1;
    fmt::TQZVirtPageLineInfo found;
    if (underLine >= 0 && own->GetLineInfo(underLine, found) && found.Par != nullptr && !found.IsFrame()) {
      par = found.Par;
      block = under;
      place = PlacementOf(*page, under);
      bool exact = false;
      // CharAtX may answer past the text, so the position is held at the paragraph's character
      // count.
      pos = std::min(par->CharAtX(found.LineNumber, ux - found.X, exact), par->CharCount);
      if (object == nullptr) object = par->ObjectAt(pos);
      LastHitRecord = recordIndex;
      objectBesideText();
      return true;
    }
    objectBesideText();
    return false;
  }
  // From here x and y are in the units of the page that answered, as line.X and line.Right() are.
  x = lx;
  y = ly;
  if (linePage == bandPage) place = PlacementOf(*page, candidate);
  LastHitLine = lineIndex;
  LastHitRecord = recordIndex;
  par = line.Par;
  block = par->DataBlock();
  if (par->ParType != 0) hitFlags |= kHitStructure;
  // Undoes the nearest search's BeyondText for points left of the line or just inside it: with a
  // line starting at 1000, x up to 1009 counts as its start.
  if (x < line.X + kNearLineStart) BeyondText = false;
  const int start = par->LineStart(line.LineNumber);
  bool exact = false;
  pos = std::min(par->CharAtX(line.LineNumber, x - line.X, exact), par->CharCount);
  // An empty line, or one that starts with a line break, has no character to hit, so the point
  // counts as exact and the caret goes to the line's start.
  if (start >= par->CharCount || par->CharAt(start) == 10) exact = true;
  // A point between two characters' hit zones still lies in the line (the position rounds to the
  // nearer edge); only a point past the line's last character lies beyond it.
  const bool withinLine = !exact && !par->HasState(parstate::RightToLeft) && pos <= par->LineEnd(line.LineNumber);
  if (exact) {
    BeyondText = false;
  } else if (!nearestSearch) {
    if (!withinLine) hitFlags |= kHitInexact;
    BeyondText = !withinLine;
  }
  if (nearestSearch) {
    if (x > line.X) {
      hitFlags |= kHitRightOfLine;
      // One past the line's last character. A point right of the line goes there, and the step
      // below may take it back by one: a line "ab" plus a break ends at 3 and gives 2. Where "one
      // two" wraps after the blank, the end is 4 and the caret goes to 3; two blanks in a row are
      // left as they are.
      const int end = par->LineEnd(line.LineNumber) + 1;
      if (x > line.Right()) pos = std::min(end, par->CharCount);
      // The caret stops where End would put it: before a final soft break or a single blank.
      if (pos > 0 && pos <= par->CharCount && (par->CharAt(pos - 1) == 10 || par->CharAt(pos - 1) == 11)) --pos;
      else if (pos > 0 && pos < par->CharCount - 1 && par->IsBlankAt(pos - 1) && !par->IsBlankAt(pos) &&
               (pos < 2 || !par->IsBlankAt(pos - 2)))
        --pos;
      // The end of a wrapped line and the start of the next can share one position, and this flag
      // tells them apart. SetCursorToPagePoint reads it back together with kHitRightOfLine.
      if (cursor != nullptr) cursor->CaretAtLineEnd = true;
    } else {
      hitFlags |= kHitLeftOfText;
    }
  }
  if (object == nullptr) object = par->ObjectAt(pos);
  objectBesideText();
  return true;
}

// Places the caret for a point in twips. When the point has no paragraph, a header, a footer or
// the first or last text of the page stands in. False means that the caret was not moved.
bool TQZRTFEnginePaint::SetCursorToPagePoint(int recordIndex, int x, bool stayInBlock, int y) {
  // An event raised on the way can lead back here, and such a nested call is refused.
  if (placing_) return false;
  FlagGuard guard(placing_);
  LastHitRecord = recordIndex;
  DesktopPageRec* record = nullptr;
  qz::TQZVirtPage* found = nullptr;
  if (!GetPageRecord(recordIndex, record, found)) return false;
  auto* page = dynamic_cast<fmt::TQZVirtPage*>(found);
  x = std::min(x, record->PageWidthTW);
  PageHit hit;
  // The result is not needed: a missing paragraph is handled below, where a substitute is looked
  // for.
  HitTest(recordIndex, x, y, true, 0, hit);
  TParagraph* par = hit.Par;
  int pos = hit.Pos;
  qz::TQZRTFDataBlock* block = hit.Block;
  const std::uint16_t flags = hit.Flags;
  doc::TQZRTFDataCursor* cursor = GetCursor();
  if (cursor == nullptr) return false;
  cursor->Moved = false;
  PageMoveOffset = 0;
  if (par == nullptr && page != nullptr) {
    const int topTW = page->TopTW, bottomTW = page->BottomTW;
    int ox = 0, oy = 0;
    qz::TQZRTFDataBlock* band = nullptr;
    if (y < topTW)
      band = page->FindSpecialTextByKind(doc::qzIsHeader, ox, oy);
    else if (y > record->PageHeightTW - bottomTW)
      band = page->FindSpecialTextByKind(doc::qzIsFooter, ox, oy);
    if (band != nullptr) {
      par = band->FirstPar;
      pos = 0;
    } else if (BelowText) {
      GetPageLastTextPos(recordIndex, par, pos);
    } else {
      GetPageFirstTextPos(recordIndex, par, pos);
    }
    // The caret goes into the first cell and not onto the table paragraph itself.
    if (par != nullptr && par->IsTable() && par->FirstCell() != nullptr) {
      par = par->FirstCell();
      pos = 0;
    }
    if (par != nullptr) block = par->DataBlock();
  }
  if (par == nullptr) return false;
  qz::TQZRTFDataBlock* current = cursor->Block();
  const bool otherBlock = block != current;
  if (otherBlock) {
    // Without a handler stayInBlock decides alone. With one, it is the proposed answer, which the
    // handler can turn either way.
    bool allowed = !stayInBlock;
    if (OnLeaveDataBlock) OnLeaveDataBlock(this, current, allowed, block);
    if (!allowed) return false;
    auto* target = static_cast<doc::TQZRTFDataBlock*>(block);
    // A read-only block cannot be entered by a click unless it is the body.
    if (target->Readonly && target->Kind != doc::qzIsBody) return false;
  }
  if (LeftButtonDown) return false;
  if (flags & kHitLeftOfText) BeyondText = false;
  // Taken before MoveTo, which works on the same cursor, and combined with BeyondText once the
  // move is done.
  const bool atLineEnd = cursor->CaretAtLineEnd && (flags & kHitRightOfLine) != 0;
  // Undo takes the caret back out of a header or footer the click entered.
  if (otherBlock && (EditOptions & qzActivateUndo) != 0) {
    doc::TQZRTFDataCollection* document = GetDocument();
    // Saved before the move, while ActivePar is still the paragraph being left.
    if (document != nullptr && document->UndoRecorder != nullptr && cursor->ActivePar != nullptr)
      document->UndoRecorder->Save(cursor->ActivePar, doc::qzusCaret, 0, nullptr, 0);
  }
  if (!cursor->MoveTo(par, pos, true, AltKeyDown ? 0 : 1)) return false;
  cursor->CaretAtLineEnd = BeyondText || atLineEnd;
  // Runs after the position and the line-end flag are settled, since it reads the attributes at
  // the caret.
  cursor->ReadCaretCharAttr();
  // The greying and frames of header and footer areas depend on the block that holds the caret, so
  // more than the caret has to be painted again.
  if (otherBlock) Repaint();
  return true;
}

bool TQZRTFEnginePaint::GetPageFirstTextPos(int recordIndex, TParagraph*& par, int& pos) {
  par = nullptr;
  pos = 0;
  fmt::TQZVirtPage* page = RecordVirtPage(recordIndex);
  if (page != nullptr) par = page->GetFirstParagraphPos(pos, false);
  return par != nullptr;
}

// Gives the end of the page's last text line, held at the paragraph's character count. On failure
// `par` is null and `pos` 0.
bool TQZRTFEnginePaint::GetPageLastTextPos(int recordIndex, TParagraph*& par, int& pos) {
  par = nullptr;
  pos = 0;
  fmt::TQZVirtPage* page = RecordVirtPage(recordIndex);
  fmt::TQZVirtPageLineInfo line;
  if (page == nullptr || !page->GetLineInfo(page->GetLastTextLine(), line) || line.Par == nullptr) return false;
  par = line.Par;
  pos = std::min(par->LineStart(line.LineNumber) + par->LineLength(line.LineNumber), par->CharCount);
  return true;
}

// Kind 0 asks for the block of the page's own text, found through its first paragraph; another
// kind asks for a block of that kind placed on the page.
qz::TQZRTFDataBlock* TQZRTFEnginePaint::GetPageBandBlock(std::uint8_t kind, int recordIndex) {
  fmt::TQZVirtPage* page = RecordVirtPage(recordIndex);
  if (page == nullptr) return nullptr;
  if (kind == 0) {
    int pos = 0;
    TParagraph* first = page->GetFirstParagraphPos(pos, false);
    return first != nullptr ? first->DataBlock() : nullptr;
  }
  int x = 0, y = 0;
  return page->FindSpecialTextByKind(kind, x, y);
}

// The active block counts as displayed without a look at the pages. Another block counts when at
// least one desktop page has a place for it.
bool TQZRTFEnginePaint::IsBlockDisplayed(qz::TQZRTFDataBlock* block) {
  if (block == nullptr) return false;
  if (block == GetActiveBlock()) return true;
  for (int i = 0; i < DesktopPageCount(); ++i) {
    fmt::TQZVirtPage* page = RecordVirtPage(i);
    int x = 0, y = 0;
    if (page != nullptr && page->GetSpecialTextPos(block, x, y)) return true;
  }
  return false;
}

// Sets the range highlighted under the mouse, or clears it when `first` is null. True means that a
// range is set, false that none is. Without `last`, the range ends at the end of `first`.
bool TQZRTFEnginePaint::SetHotRange(TParagraph* first, TParagraph* last, int tag, int lastPos, int firstPos) {
  doc::TQZRTFDataCursor* cursor = GetCursor();
  if (cursor == nullptr) return false;
  pw::TObject* sender = Owner() != nullptr ? static_cast<pw::TObject*>(Owner()) : static_cast<pw::TObject*>(this);
  auto& range = cursor->HotRange;
  if (first == nullptr) {
    // Noted before the range is cleared, so that repeated clearing reports the leave just once.
    const bool active = range.FirstPar != nullptr;
    range.FirstPar = range.LastPar = nullptr;
    PaintCacheValid = false;
    if (active && OnHoverLeave) OnHoverLeave(sender);
    return false;
  }
  if (last == nullptr) {
    last = first;
    lastPos = first->CharCount;
  }
  // The same range again changes nothing, so mouse moves within it raise no further enter events.
  if (range.FirstPar == first && range.LastPar == last && range.StartIndex == firstPos && range.EndIndex == lastPos &&
      range.Style == tag)
    return true;
  const std::int32_t number = cursor->NewHotRangeId();
  range.FirstPar = first;
  range.LastPar = last;
  range.StartIndex = firstPos;
  range.EndIndex = lastPos;
  range.Style = tag;
  // Marks the paragraphs from `first` to `last` with the new number. `last` must be reachable
  // through NextPar, or the marking runs to the end of the chain. The former range is not visited
  // here.
  for (TParagraph* p = first; p != nullptr; p = p->NextPar()) {
    p->HotRangeNr = static_cast<std::uint32_t>(number);
    if (p == last) break;
  }
  PaintCacheValid = false;
  if (OnHoverEnter) OnHoverEnter(sender, first, lastPos);
  return true;
}

// A plainer way to place the caret than SetCursorToPagePoint: it looks for no substitute position,
// raises no leave event and saves no undo step. With `extend` the selection grows to the point
// instead.
bool TQZRTFEnginePaint::MoveCaretToWindowPoint(int x, int y, bool extend) {
  int tx = 0, ty = 0;
  const int index = ScreenToPage(x, y, true, false, tx, ty);
  if (index < 0) return false;
  PageHit hit;
  // Grips and objects without a paragraph give false here, so the caret stays where it is.
  if (!HitTest(index, tx, ty, true, 0, hit) || hit.Par == nullptr) return false;
  auto* target = static_cast<doc::TQZRTFDataBlock*>(hit.Block);
  // The same rule as for a click: a read-only block other than the body is not entered.
  if (target != nullptr && target->Readonly && target->Kind != doc::qzIsBody) return false;
  doc::TQZRTFDataCursor* cursor = GetCursor();
  if (cursor == nullptr) return false;
  if (extend) return cursor->ExtendSelection(hit.Par, hit.Pos, 0);
  return cursor->MoveTo(hit.Par, hit.Pos, true, 0);
}

}  // namespace qz::paint
