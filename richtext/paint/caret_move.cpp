// The editor's caret move codes: lines, pages, words, fields, cells and tables, and hopping
// between header and footer blocks.
#include <algorithm>
#include <cmath>

#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

using qz::TQZTextObj;

bool IsField(const TQZTextObj* object) { return object != nullptr && object->ObjType == doc::qzobjMergeField; }
bool IsOpeningField(const TQZTextObj* object) { return IsField(object) && (object->Mode & kQZObjModeOpening) != 0; }
bool IsClosingField(const TQZTextObj* object) { return IsField(object) && (object->Mode & kQZObjModeClosing) != 0; }
bool IsEditField(const TQZTextObj* object) {
  return IsField(object) && (object->Mode & doc::kQZObjModeFormField) != 0;
}
// A character without metrics does not count as zero-width, so the loops that skip such characters
// stop where the measured text ends.
bool ZeroWidth(const TParagraph* par, int i) {
  return i >= 0 && i < par->CharCount && static_cast<std::size_t>(i) < par->CharMetrics.size() &&
         par->CharMetrics[static_cast<std::size_t>(i)].Width == 0;
}
bool IsHeaderOrFooter(const qz::TQZRTFDataBlock* block) {
  return block != nullptr && (block->Kind == doc::qzIsHeader || block->Kind == doc::qzIsFooter);
}

// The neighbouring header or footer block by order number: the largest below (up) or the
// smallest above; none when the block does not take part.
doc::TQZRTFDataBlock* HopBlock(doc::TQZRTFDataBlock* block, bool up) {
  // Running number 0 keeps a block out of the hopping as a starting point.
  if (!IsHeaderOrFooter(block) || block->RunningNumber() == 0) return nullptr;
  doc::TQZRTFDataCollection* document = block->GetDocument();
  if (document == nullptr) return nullptr;
  doc::TQZRTFDataBlock* best = nullptr;
  const std::int32_t own = block->RunningNumber();
  for (int i = 0; i < document->BlockCount(); ++i) {
    doc::TQZRTFDataBlock* other = document->Block(i);
    // A read-only header or footer is never entered from the keyboard.
    if (other == block || !IsHeaderOrFooter(other) || other->FirstPar == nullptr || other->Readonly) continue;
    const std::int32_t n = other->RunningNumber();
    // From block 3 among 1, 2, 3 and 5, up picks 2 and down picks 5. The blocks may come in any
    // order, because the best match so far is compared each time.
    if (up ? (n < own && (best == nullptr || n > best->RunningNumber()))
           : (n > own && (best == nullptr || n < best->RunningNumber())))
      best = other;
  }
  return best;
}

// The table walk of the previous and next table codes: the cell with the caret cell's index in
// the last (first) row of the nearest table before (after) the caret's innermost table.
TParagraph* NeighbourTableCell(TParagraph* caret, bool previous) {
  TParagraph* cell = caret->ParentCell();
  // A caret outside any cell looks for the first cell.
  const int index = cell != nullptr ? cell->SiblingIndex() : 0;
  TParagraph* table = caret->ParentTable();
  TParagraph* p = caret;
  // The walk starts outside the caret's own table: before the table itself, or after its last
  // descendant. Without a table it starts at the neighbouring paragraph.
  if (table != nullptr) p = previous ? table->PrevPar() : table->LastDescendant()->NextPar();
  else p = previous ? caret->PrevPar() : caret->NextPar();
  // PrevPar walks back in document order to the previous paragraph of any depth.
  for (; p != nullptr; p = previous ? p->PrevPar() : p->NextPar()) {
    // Walking back can meet a cell or row of a table before the table paragraph itself, so all
    // three lead to the table.
    TParagraph* found = p->IsTable() ? p : (p->IsRow() ? p->ParentTable() : nullptr);
    if (found == nullptr && p->IsCell()) found = p->ParentTable();
    if (found == nullptr || found == table) continue;
    TParagraph* row = previous ? found->LastRow() : found->FirstRow();
    if (row == nullptr) return nullptr;
    TParagraph* target = row->ChildAt(index);
    // A row with fewer cells gives its first cell: index 3 in a row of two cells ends at index 0.
    return target != nullptr ? target : row->FirstChild;
  }
  return nullptr;
}

}  // namespace

// The reverse of GetCaretRect: finds the paragraph and character under a window point. The outputs
// par and pos are written only when the result is true.
bool TQZRTFEnginePaint::FindTextAtWindowPoint(int x, int y, bool nearest, TParagraph*& par, int& pos) {
  int tx = 0, ty = 0;
  const int index = ScreenToPage(x, y, nearest, false, tx, ty);
  DesktopPageRec* record = nullptr;
  qz::TQZVirtPage* found = nullptr;
  if (index < 0 || !GetPageRecord(index, record, found) || record->PageNumber <= 0) return false;
  auto* page = dynamic_cast<fmt::TQZVirtPage*>(found);
  if (page == nullptr) return false;
  // Page units from the text area's corner, the way the caret geometry places lines.
  const long double zoom = ZoomFactor > 0 ? ZoomFactor : 1.0L;
  const int res = ScreenResolution > 0 ? ScreenResolution : 96;
  const int xRes = PageXRes(page);
  const int yRes = PageYRes(page);
  // Undoes the scaling of the caret geometry: 72 pixels from the text corner at xRes 1440, 96 dots
  // per inch and zoom 1.5 give 72 * 1440 / 144 = 720 units.
  const int px = static_cast<int>(
      std::lround(static_cast<double>((x + HorzScrollPos - record->Left - record->XOffset) * xRes / (res * zoom))));
  int py = static_cast<int>(
      std::lround(static_cast<double>((y + VertScrollPos - record->Top - record->YOffset) * yRes / (res * zoom))));
  // A point above the text of the first record counts as its top edge, so paging up past the start
  // still finds a line there.
  if (index == 0 && py < 0) py = 0;
  const int lineIndex = page->FindLineAt(px, py, true);
  fmt::TQZVirtPageLineInfo line;
  if (lineIndex < 0 || !page->GetLineInfo(lineIndex, line) || line.Par == nullptr) return false;
  par = line.Par;
  bool hit = false;
  pos = par->CharAtX(line.LineNumber, px - line.X, hit);
  return true;
}

namespace {

// End stops before a single trailing blank of a wrapped line.
void StepOffSingleTrailingBlank(doc::TQZRTFDataCursor& cursor) {
  // In "ab cd" wrapped after the blank, position 3 becomes 2, so the caret stands right behind
  // "ab". With two blanks in a row, or at the end of the paragraph, it stays where it is.
  TParagraph* par = cursor.ActivePar;
  const int p = cursor.CaretPos;
  if (par != nullptr && p > 0 && p < par->CharCount - 1 && par->IsBlankAt(p - 1) && !par->IsBlankAt(p) &&
      (p < 2 || !par->IsBlankAt(p - 2)))
    cursor.CaretPos = p - 1;
}

}  // namespace

// Runs one move code and tells whether the caret moved. Some codes only scroll the view, and these
// return false although the window has changed. With select set, the cursor is put in select mode
// before the move.
bool TQZRTFEnginePaint::MoveCursor(std::uint8_t code, bool select) {
  doc::TQZRTFDataCursor* cursor = GetCursor();
  if (cursor == nullptr || cursor->Block() == nullptr) return false;
  // Codes 12 and 13 go to the end or the start of the selection. They are handled before
  // SetSelectMode because they read the selection's ends, and they do nothing without one.
  if (code == 12 || code == 13) {
    if (!cursor->HasSelection(false)) return false;
    int index = 0;
    TParagraph* par = code == 12 ? cursor->GetSelEnd(index) : cursor->GetSelStart(index);
    return par != nullptr && cursor->MoveTo(par, index, true, 0);
  }
  cursor->SetSelectMode(select);
  // PageMoveOffset adds up over page moves that follow one another; any other move that gets this
  // far starts it afresh.
  if (code != 2 && code != 3) PageMoveOffset = 0;
  TParagraph* par = cursor->ActivePar;
  if (par == nullptr) return false;
  bool moved = false;
  switch (code) {
    case 0: {
      int line = cursor->GetCaretLineIndex();
      int start = par->LineStart(line);
      // The end of a wrapped line and the start of the next share one index. With lines starting
      // at 0 and 10 and the caret at 10 marked as line end, the caret shows on the first line, so
      // the target is 0 and not 10.
      if (cursor->CaretAtLineEnd && cursor->CaretPos > 0 && start == cursor->CaretPos && line > 0)
        start = par->LineStart(line - 1);
      cursor->CaretAtLineEnd = false;
      moved = cursor->MoveTo(par, start, true, 0);
      ScrollToCursor();
      break;
    }
    case 1: {
      // When the caret already stands at a line end, the line is looked up from the character
      // before it. Otherwise a second press would go on to the end of the next line.
      const int line = cursor->CaretAtLineEnd && cursor->CaretPos > 0 ? par->LineOfPos(cursor->CaretPos - 1, false)
                                                                        : cursor->GetCaretLineIndex();
      moved = cursor->MoveTo(par, std::min(par->LineEnd(line) + 1, par->CharCount), true, 0);
      StepOffSingleTrailingBlank(*cursor);
      // Set after the move, because the same index also means the start of the next line and this
      // flag decides where the caret is drawn.
      cursor->CaretAtLineEnd = true;
      ScrollToCursor();
      break;
    }
    case 2:
    case 3: {
      const bool down = code == 3;
      // A page move covers four fifths of the window, so a height of 1000 moves by 800 and some
      // text stays in view. The 64-bit product cannot overflow.
      const int h = static_cast<int>(static_cast<std::int64_t>(WindowHeight) * 4 / 5);
      // In this mode only the view scrolls; the caret stays in its place.
      if (!MoveCPOnPageUpDown) {
        SetVertScrollPos(VertScrollPos + (down ? h : -h));
        Repaint();
        break;
      }
      TParagraph* target = nullptr;
      int pos = 0;
      // The point looked at lies one step from the last caret position, plus what earlier page
      // moves scrolled without finding text.
      const int ty = down ? CaretY + h + PageMoveOffset : CaretY - h + PageMoveOffset;
      if (FindTextAtWindowPoint(down ? CaretX : 0, ty, true, target, pos)) {
        // If the point leads back to the caret's own position, moving by one line keeps the key
        // from getting stuck.
        if (target == par && pos == cursor->CaretPos)
          moved = down ? cursor->MoveDown() : cursor->MoveUp();
        else
          moved = cursor->MoveTo(target, pos, true, 0);
        if (down) {
          PageMoveOffset = 0;
          CaretY += h;
        } else {
          // The pending offset goes into CaretY first and is cleared only afterwards; the other
          // order would lose it.
          CaretY = CaretY - h + PageMoveOffset;
          PageMoveOffset = 0;
        }
        ScrollToCursor();
        break;
      }
      // No text was found at the point, so the view scrolls and the distance is remembered. With a
      // step of 800, the next page down looks 800 further than it otherwise would.
      PageMoveOffset += down ? h : -h;
      SetVertScrollPos(VertScrollPos + (down ? h : -h));
      // When the view can go no further, the caret goes to the end or the start of its block, and
      // the distance saved up is dropped.
      if (AtEnd) {
        doc::TQZRTFDataBlock* block = cursor->Block();
        if (down) {
          TParagraph* last = block->GetLastPar();
          if (last != nullptr && last->IsTable()) last = last->LastDescendant();
          if (last != nullptr) moved = cursor->MoveTo(last, last->CharCount, false, 0);
        } else if (block->FirstPar != nullptr) {
          moved = cursor->MoveTo(block->FirstPar, 0, false, 0);
        }
        PageMoveOffset = 0;
      }
      Repaint();
      break;
    }
    case 4:
      cursor->CaretAtLineEnd = false;
      // The start meant here is that of the cursor's block, so a caret in a header stays in that
      // header.
      moved = cursor->MoveTo(cursor->Block()->FirstPar, 0, true, 0);
      ScrollToCursor();
      break;
    case 5: {
      cursor->CaretAtLineEnd = true;
      TParagraph* last = cursor->Block()->GetLastPar();
      // A table at the end is left at the end of its last cell, not at the table itself.
      if (last != nullptr && last->IsTable()) last = last->LastDescendant();
      if (last != nullptr) moved = cursor->MoveTo(last, last->CharCount, true, 0);
      ScrollToCursor();
      break;
    }
    case 6:
      moved = cursor->MoveLeft(1, ShowMergeFieldNames);
      break;
    case 7:
      cursor->CaretAtLineEnd = false;
      if (EditFieldsOnly()) {
        // When only fields may be edited, a caret in front of a closing marker jumps to the next
        // opening marker of a form field, across paragraphs if need be. If there is none, it stays
        // where it is.
        if (IsClosingField(par->ObjectAt(cursor->CaretPos))) {
          TParagraph* p = par;
          int i = cursor->CaretPos;
          while (p->NextCharPos(p, i)) {
            TQZTextObj* object = p->ObjectAt(i);
            if (IsOpeningField(object) && IsEditField(object)) {
              moved = cursor->MoveTo(p, i, true, 0);
              break;
            }
          }
        } else {
          moved = cursor->MoveRight(1, false);
        }
      } else {
        moved = cursor->MoveRight(1, ShowMergeFieldNames);
      }
      break;
    case 8:
    case 9: {
      const bool up = code == 8;
      moved = up ? cursor->MoveUp() : cursor->MoveDown();
      if (moved) break;
      // The caret could not move by a line inside its block, so a neighbouring header or footer is
      // tried. Going up enters it at the end, going down at the start, so the movement continues
      // in the same direction.
      if (doc::TQZRTFDataBlock* other = HopBlock(cursor->Block(), up)) {
        if (up) {
          TParagraph* last = other->GetLastPar()->LastDescendant();
          moved = cursor->MoveTo(last, last->CharCount, true, 0);
        } else {
          moved = cursor->MoveTo(other->FirstPar, 0, true, 0);
        }
      } else if (!up && LayoutMode < qzlayPageGap && par->NextPar() == nullptr) {
        SetVertScrollPos(VertScrollPos + 100);
        Repaint();
      }
      break;
    }
    case 10:
      moved = WordLeft();
      break;
    case 11:
      moved = WordRight();
      break;
    case 14:
    case 15: {
      TParagraph* p = par;
      int i = cursor->CaretPos;
      const bool back = code == 14;
      while (back ? p->PrevCharPos(p, i) : p->NextCharPos(p, i)) {
        TQZTextObj* object = p->ObjectAt(i);
        if (back ? IsOpeningField(object) : IsClosingField(object)) {
          // Both directions end inside the field: behind its opening marker when going back, in
          // front of its closing marker when going forward.
          moved = cursor->MoveTo(p, back ? i + 1 : i, true, 0);
          ScrollToCursor();
          break;
        }
      }
      break;
    }
    case 16: case 17: case 18: case 19: case 20: case 21: {
      TParagraph* cell = par->ParentCell();
      TParagraph* target = nullptr;
      if (cell != nullptr) {
        if (code == 16) target = cell->CellAboveSameIndex();
        else if (code == 17) target = cell->CellBelow();
        else if (code == 18) target = cell->PrevUnmergedCell();
        else if (code == 19) target = cell->NextUnmergedCell();
      }
      // Code 16 tries the cell above first and turns to the previous table only when there is
      // none, while 20 goes there directly. Codes 17 and 21 do the same downwards; 18 and 19 have
      // no such fallback.
      if (target == nullptr && (code == 16 || code == 20)) target = NeighbourTableCell(par, true);
      if (target == nullptr && (code == 17 || code == 21)) target = NeighbourTableCell(par, false);
      if (target != nullptr && target != par) {
        // The caret keeps its index only where the new paragraph is long enough.
        cursor->SetActivePar(target);
        cursor->CaretPos = std::clamp(cursor->CaretPos, 0, target->CharCount);
        moved = true;
        Repaint();
      }
      break;
    }
    default:
      break;
  }
  return moved;
}

// Goes to the start of the word before the caret. In "one two", position 7 steps back over the
// letters to the blank at 3 and then forward to 4; from 4 it passes the blank and ends at 0.
bool TQZRTFEnginePaint::WordLeft() {
  doc::TQZRTFDataCursor* cursor = GetCursor();
  TParagraph* par = cursor->ActivePar;
  int p = cursor->CaretPos;
  // At the start of a paragraph the plain step to the left decides where the caret goes.
  if (p <= 0) return cursor->MoveLeft(1, false);
  while (p > 0 && ZeroWidth(par, p)) --p;
  --p;
  // A punctuation mark counts as a stop of its own, so the caret passes just that one character.
  if (par->IsPunctuationAt(p)) return cursor->MoveLeft(1, false);
  while (p > 0 && par->IsWordDelimiterAt(p) && !par->IsPunctuationAt(p)) --p;
  if (p > 0 && !par->IsWordDelimiterAt(p)) {
    while (p > 0 && !par->IsWordDelimiterAt(p)) --p;
    if (par->IsWordDelimiterAt(p)) ++p;
  }
  p = std::min(p, par->CharCount - 1);
  // An opening field marker right before the word is taken along, so the caret does not end
  // between the marker and the text.
  if (p > 0 && IsOpeningField(par->ObjectAt(p - 1))) --p;
  while (p > 0 && ZeroWidth(par, p)) --p;
  return cursor->MoveTo(par, std::max(p, 0), true, 0);
}

// Goes to the start of the next word. In "one two", position 0 runs to the blank at 3 and on to 4,
// while from the blank at 3 it passes "two" as well and ends at 7.
bool TQZRTFEnginePaint::WordRight() {
  doc::TQZRTFDataCursor* cursor = GetCursor();
  TParagraph* par = cursor->ActivePar;
  const int n = par->CharCount;
  int p = cursor->CaretPos;
  if (p >= n) return cursor->MoveRight(1, false);
  // The mark and the blanks after it are passed together: in "a, b" position 1 leads to 3.
  if (par->IsPunctuationAt(p)) {
    ++p;
    while (p < n && par->IsBlankAt(p)) ++p;
  } else {
    if (par->IsWordDelimiterAt(p)) {
      while (p < n && par->IsBlankAt(p)) ++p;
    } else {
      ++p;
    }
    if (p < n && par->IsWordDelimiterAt(p)) {
      // Reached after a one-letter word, among other cases. The loop passes a delimiter and the
      // blanks behind it but stops at the next mark: "a, b" goes from 0 to 3, "a,,b" from 0 to 2.
      while (p < n && par->IsWordDelimiterAt(p)) {
        ++p;
        if (!par->IsBlankAt(p)) break;
      }
    } else {
      while (p < n && !par->IsWordDelimiterAt(p)) ++p;
      if (!par->IsPunctuationAt(p))
        while (p < n && par->IsWordDelimiterAt(p) && !par->IsPunctuationAt(p)) ++p;
    }
  }
  // If the move ended just behind an opening marker, the caret goes on behind the matching closing
  // one, which may lie in another paragraph. Without a match the position found so far is kept.
  if (p > 0 && IsOpeningField(par->ObjectAt(p - 1))) {
    TParagraph* closingPar = par;
    int closing = p - 1;
    auto* opening = dynamic_cast<doc::TQZTextObj*>(par->ObjectAt(p - 1));
    if (opening != nullptr && opening->FindClosingPos(closingPar, closing)) return cursor->MoveTo(closingPar, closing + 1, true, 0);
  }
  while (p < n && ZeroWidth(par, p)) ++p;
  return cursor->MoveTo(par, p, true, 0);
}

}  // namespace qz::paint
