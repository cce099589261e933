// Moving the caret: the one placement every move ends in, and the character, line and column
// moves built on it. The caret never stands on a table, on a row only when asked to, never in
// a horizontally merged continuation cell, and only inside edit fields while the protection
// leaves nothing else open.
#include <algorithm>

#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/paragraph.h"

namespace qz::doc {

namespace {

constexpr std::uint32_t kAllowCursorInRow = 1u << 4;      // EditOptionsEx
constexpr std::uint32_t kRepaintOnFieldMove = 1u << 12;   // EditOptionsEx
// This bit makes the vertical moves work by column. While it is clear and an engine is present,
// they aim for an x position instead.
constexpr std::uint32_t kDisableXPosLineUpDown = 1u << 22;  // EditOptionsEx
constexpr char16_t kSoftBreak = 10;

// The test is a range over the enumerator order, so each kind placed between ptGroup and ptFooter
// counts as a band. Null is no band, which lets MoveTo pass an ActivePar that is still unset.
bool IsBand(const TParagraph* par) {
  return par != nullptr && par->ParType >= ptGroup && par->ParType <= ptFooter;
}

bool IsMergeField(const qz::TQZTextObj* object) {
  return object != nullptr && object->ObjType == qzobjMergeField;
}

bool IsEditField(const qz::TQZTextObj* object) {
  return IsMergeField(object) && (object->Mode & kQZObjModeFormField) != 0;
}

// A zero advance marks text that takes no room (hidden text); unmeasured text counts as visible.
bool HasZeroAdvance(const TParagraph* par, int index) {
  // The index at CharCount gives false, so the paragraph end counts as a visible stop even when
  // the text before it is hidden.
  return index >= 0 && index < par->CharCount && static_cast<std::size_t>(index) < par->CharMetrics.size() &&
         par->CharMetrics[static_cast<std::size_t>(index)].Width == 0;
}

// The test starts with the given paragraph itself, so an acceptable one comes back unchanged and
// null in gives null out. Null also means that the block ended before a place for the caret was
// found.
TParagraph* SkipTableParts(TParagraph* par, bool forward, bool skipMerged) {
  while (par != nullptr && (par->IsTable() || par->IsRow() || (skipMerged && par->HasState(parstate::HorzMerged))))
    par = forward ? par->NextPar() : par->PrevPar();
  return par;
}

int LastLineStart(const TParagraph* par) { return par->LineStart(par->LastLineIndex()); }

}  // namespace

// The partner of a paired object: the closing one after an opening one, the opening one before a
// closing one, by pair number through the block.
bool PositionBefore(const TParagraph* par1, int pos1, const TParagraph* par2, int pos2) {
  // The order is strict: two equal positions give false, which MoveTo then treats as a backward
  // move.
  if (par1 == par2) return pos1 < pos2;
  // Different paragraphs are ordered by walking forward from par1. False therefore means that par2
  // lies earlier or is not reachable at all, and the cost grows with the distance.
  for (const TParagraph* p = par1 != nullptr ? par1->NextPar() : nullptr; p != nullptr; p = p->NextPar())
    if (p == par2) return true;
  return false;
}

// The partner arguments are written only on success, so callers must test the result before they
// use them.
bool FindObjectPartner(TParagraph* par, int index, TParagraph*& partnerPar, int& partnerIndex) {
  const qz::TQZTextObj* object = par != nullptr ? par->ObjectAt(index) : nullptr;
  if (object == nullptr) return false;
  const char16_t code = par->CharAt(index);
  if (code != kOpeningObj && code != kClosingObj) return false;
  const bool forward = code == kOpeningObj;
  const char16_t wanted = forward ? kClosingObj : kOpeningObj;
  TParagraph* p = par;
  int i = forward ? index + 1 : index - 1;
  while (p != nullptr) {
    for (; forward ? i < p->CharCount : i >= 0; forward ? ++i : --i) {
      if (p->CharAt(i) != wanted) continue;
      const qz::TQZTextObj* other = p->ObjectAt(i);
      // Pair number and object type must both agree, so nested pairs are passed over without
      // counting depth.
      if (other != nullptr && other->PairNumber == object->PairNumber && other->ObjType == object->ObjType) {
        partnerPar = p;
        partnerIndex = i;
        return true;
      }
    }
    p = forward ? p->NextPar() : p->PrevPar();
    // Going backward into an empty paragraph gives -1, which ends the inner loop at once and lets
    // the walk continue.
    if (p != nullptr) i = forward ? 0 : p->CharCount - 1;
  }
  return false;
}

// Scans backward from the index and counts closing objects, so that finished fields are skipped.
// With open A, open B, close B before the index, close B raises the depth to 1, open B lowers it
// to 0, and open A is returned. An object standing at the index itself is not looked at.
qz::TQZTextObj* TQZRTFDataCursor::EnclosingMergeField(TParagraph* par, int index) {
  int depth = 0;
  for (TParagraph* p = par; p != nullptr; p = p->PrevPar()) {
    for (int i = (p == par ? std::min(index, p->CharCount) : p->CharCount) - 1; i >= 0; --i) {
      qz::TQZTextObj* object = p->ObjectAt(i);
      if (!IsMergeField(object)) continue;
      const char16_t code = p->CharAt(i);
      if (code == kClosingObj) {
        ++depth;
      } else if (code == kOpeningObj) {
        if (depth == 0) return object;
        --depth;
      }
    }
  }
  return nullptr;
}

bool TQZRTFDataCursor::EditFieldMode() const {
  return engine_ != nullptr && FormsLock < 1 && engine_->EditFieldsOnly();
}

// The field being left is told first and the entered one second. An abort on leaving keeps the
// second call from happening. Staying in the same field, or having no handler, passes without a
// call.
bool TQZRTFDataCursor::FieldFocusPasses(qz::TQZTextObj* left, qz::TQZTextObj* entered) {
  if (left == entered || engine_ == nullptr || !engine_->OnEditFieldFocus) return true;
  bool abort = false;
  if (left != nullptr) engine_->OnEditFieldFocus(left, left->Name, false, abort);
  if (!abort && entered != nullptr) engine_->OnEditFieldFocus(entered, entered->Name, true, abort);
  return !abort;
}

// True means the request was not refused, not that the caret moved: a request for the present
// place also returns true. Callers that need to know compare ActivePar and CaretPos before and
// after, or read Moved. Remembered column and x are reset here even if the move is then refused,
// which is why vertical moves restore them.
bool TQZRTFDataCursor::MoveTo(TParagraph* par, int index, bool notify, int wordWise) {
  Moved = false;
  PositionedAtField = false;
  RememberedColumn = 0;
  RememberedX = 0;
  if (NoManualChange) return false;
  if (par != nullptr && par == ActivePar && index == CaretPos) return true;
  // A continuation cell has no place of its own for the caret, so the request goes to the end of
  // the last paragraph in the cell that starts the merge.
  if (par != nullptr && par->HasState(parstate::HorzMerged)) {
    TParagraph* start = par->MergeStartCell();
    if (start != nullptr && start != par) {
      par = start->LastDescendant();
      index = par->CharCount;
    }
  }
  // Callers may pass an index beyond the text; MoveUp does so when it adds its column to the start
  // of a short last line.
  if (par != nullptr) index = std::clamp(index, 0, par->CharCount);

  bool fieldJump = false;
  if (par != nullptr && ActivePar != nullptr && EditFieldMode()) {
    qz::TQZTextObj* current = EnclosingMergeField(ActivePar, CaretPos);
    qz::TQZTextObj* target = nullptr;
    TParagraph* partnerPar = nullptr;
    int partnerIndex = 0;
    // A place right behind a closing object still counts as the end of that field. With the
    // closing object at 9, a request for 10 becomes 9 and the target is the field that ends there.
    if (index > 0 && par->CharAt(index - 1) == kClosingObj && IsMergeField(par->ObjectAt(index - 1)) &&
        FindObjectPartner(par, index - 1, partnerPar, partnerIndex)) {
      target = partnerPar->ObjectAt(partnerIndex);
      --index;
    } else {
      target = EnclosingMergeField(par, index);
    }
    // The direction is taken after the index was corrected, and it decides both where the search
    // for another field goes and which edge of the field becomes the anchor.
    const bool forward = PositionBefore(ActivePar, CaretPos, par, index);
    // Re-anchors a selection on the field the caret goes into.
    const auto reanchor = [&](qz::TQZTextObj* field) {
      // Without select mode the anchor is left alone. Going backward it is set on the closing
      // object and the selection is reversed; otherwise it is set right behind the opening object.
      // Either way the selection starts inside the field's content.
      if (!SelectMode || field == nullptr || field->OwnerPar == nullptr) return;
      TParagraph* open = field->OwnerPar;
      const int openIndex = open->ObjectPos(field);
      TParagraph* close = nullptr;
      int closeIndex = 0;
      if (!forward && FindObjectPartner(open, openIndex, close, closeIndex)) {
        SelAnchorPar = close;
        SelAnchorPos = closeIndex;
        Reversed = true;
      } else {
        SelAnchorPar = open;
        SelAnchorPos = openIndex + 1;
      }
    };
    const auto repaintOnFieldMove = [&] {
      if ((engine_->EditOptionsEx & kRepaintOnFieldMove) != 0) document_->BroadcastNotify(qznRepaint, nullptr, nullptr);
    };
    if (IsEditField(target)) {
      if (target != current && !FieldFocusPasses(current, target)) return false;
      reanchor(target);
      // The requested place is in no edit field, so the move is turned into a jump to the nearest
      // edit field in the same direction, starting outside the current field.
      repaintOnFieldMove();
    } else if (current != nullptr) {
      TParagraph* open = current->OwnerPar;
      const int openIndex = open != nullptr ? open->ObjectPos(current) : -1;
      TParagraph* close = nullptr;
      int closeIndex = 0;
      const bool hasClose = open != nullptr && FindObjectPartner(open, openIndex, close, closeIndex);
      qz::TQZTextObj* found = nullptr;
      TParagraph* foundPar = nullptr;
      int foundIndex = 0;
      // Forward, the caret lands behind the object found, which for an opening object is the start
      // of the content. Backward, it lands in front of the object, which for a closing object is
      // the end of the content.
      if (forward && hasClose) {
        for (TParagraph* p = close; p != nullptr && found == nullptr; p = p->NextPar())
          for (int i = p == close ? closeIndex + 1 : 0; i < p->CharCount; ++i)
            if (IsEditField(p->ObjectAt(i))) {
              found = p->ObjectAt(i);
              foundPar = p;
              foundIndex = i + 1;
              break;
            }
      } else if (!forward && open != nullptr) {
        for (TParagraph* p = open; p != nullptr && found == nullptr; p = p->PrevPar())
          for (int i = (p == open ? openIndex : p->CharCount) - 1; i >= 0; --i)
            if (IsEditField(p->ObjectAt(i))) {
              found = p->ObjectAt(i);
              foundPar = p;
              foundIndex = i;
              break;
            }
      }
      if (found != nullptr) {
        // The field entered is the one whose content the caret lands in.
        qz::TQZTextObj* entered = EnclosingMergeField(foundPar, foundIndex);
        if (!FieldFocusPasses(current, entered != nullptr ? entered : found)) return false;
        par = foundPar;
        index = foundIndex;
        reanchor(entered != nullptr ? entered : found);
        repaintOnFieldMove();
      } else {
        // No other edit field lies that way, so the caret goes to the edge of the current field.
        // If it already stands there the move is refused, as nothing would change.
        if (forward && !hasClose) return false;
        if (forward) {
          par = close;
          index = closeIndex;
        } else {
          par = open;
          index = openIndex + 1;
        }
        if (par == ActivePar && index == CaretPos) return false;
      }
      // The flag keeps the line-end test below from running after a jump. PositionedAtField tells
      // MoveDown and MoveUp to leave the caret where the field put it instead of correcting column
      // or x.
      fieldJump = true;
      PositionedAtField = found != nullptr;
      RememberedColumn = index;
    }
  }
  // Asked a second time because the field rules above may have brought the request back to the
  // present place.
  if (par == nullptr || (par == ActivePar && index == CaretPos)) return true;

  TQZBandHandler* bands = document_->GetBandHandler();
  // The band is told while ActivePar still points into it; the matching BandEntered call follows
  // only after the caret has been placed.
  if (bands != nullptr && IsBand(ActivePar) && par != ActivePar) bands->BandLeft(ActivePar);
  auto* block = static_cast<TQZRTFDataBlock*>(par->DataBlock());
  // Marks and anchor belong to one block, so the selection is dropped before the block changes.
  // The comparison afterwards catches a switch that did not take place.
  if (block != block_) {
    HideSelection();
    SetSelectMode(false);
    SetRTFDataBlock(block);
    if (block_ != block) return false;
  }
  // A table leads to its first cell and a row to its first child, at index 0. A row is accepted as
  // a target only if the caller set MovedToRow before the call, as MoveRight does.
  if (par->IsTable() || (par->IsRow() && !MovedToRow)) {
    TParagraph* cell = par->IsTable() ? par->FirstCell() : par->FirstChild;
    if (cell == nullptr) return false;
    par = cell;
    index = 0;
  }
  if (!par->IsRow()) MovedToRow = false;
  TParagraph* const oldPar = ActivePar;
  const int oldPos = CaretPos;
  // Placing, extending and notifying run together, so that an exception from a listener puts
  // ActivePar and CaretPos back before it travels on.
  try {
    PlaceCaret(par, index);
    if (SelectMode && !SelectionSuspended) ExtendSelection(ActivePar, CaretPos, wordWise);
    if (notify) {
      document_->BroadcastNotify(MovedByCode ? qznCaretPlacedByEditor : qznCaretMoved, ActivePar, nullptr);
      if (engine_ != nullptr) engine_->DocumentNotify(qznCaretPlaced, ActivePar);
    }
  } catch (...) {
    ActivePar = oldPar;
    CaretPos = oldPos;
    throw;
  }
  if (bands != nullptr && IsBand(ActivePar) && ActivePar != oldPar) bands->BandEntered(ActivePar);
  Moved = true;
  // A position at a line break belongs to two lines, and CaretAtLineEnd picks the upper one. It
  // stays set only if some line really ends here: with a line of start 0 and length 10 it survives
  // at 10 and is cleared at 7.
  if (CaretAtLineEnd && !fieldJump) {
    bool endsHere = false;
    for (int i = 0; i < ActivePar->LineCount() && !endsHere; ++i)
      endsHere = ActivePar->Lines[static_cast<std::size_t>(i)].Start +
                     ActivePar->Lines[static_cast<std::size_t>(i)].Length == CaretPos;
    CaretAtLineEnd = endsHere;
  }
  const bool inBand = IsBand(ActivePar);
  // Repaints on entering or leaving a band, and also when the caret changes paragraph within
  // bands.
  if (inBand != InBand || (InBand && ActivePar != oldPar)) {
    InBand = inBand;
    if (engine_ != nullptr) {
      engine_->DocumentNotify(qznRepaint, nullptr);
      engine_->DocumentNotify(qznSelectionChanged, nullptr);
    }
  }
  return true;
}

bool TQZRTFDataCursor::MoveToTextObj(qz::TQZTextObj* object) {
  if (object == nullptr || object->OwnerPar == nullptr) return false;
  const int position = object->OwnerPar->ObjectPos(object);
  if (position < 0) return false;
  return MoveTo(object->OwnerPar, position, true, 0);
}

// A raw step that writes ActivePar and CaretPos directly, without field rules, table skipping or
// notifications. The end of a paragraph is a place of its own, so crossing to the next paragraph
// costs one step.
bool TQZRTFDataCursor::StepForward() {
  if (ActivePar == nullptr) return false;
  if (CaretPos < ActivePar->CharCount) {
    ++CaretPos;
    return true;
  }
  TParagraph* next = ActivePar->NextPar();
  if (next == nullptr) return false;
  ActivePar = next;
  CaretPos = 0;
  return true;
}

bool TQZRTFDataCursor::StepBackward() {
  if (ActivePar == nullptr) return false;
  if (CaretPos > 0) {
    --CaretPos;
    return true;
  }
  TParagraph* prev = ActivePar->PrevPar();
  if (prev == nullptr) return false;
  ActivePar = prev;
  CaretPos = prev->CharCount;
  return true;
}

bool TQZRTFDataCursor::MoveLeft(int count, bool skipHidden) {
  if (NoManualChange) return false;
  // FieldRule reads this direction when the selection is extended inside MoveTo. ExtendSelection
  // sets it back to 0, so it serves one extension.
  LastHorzMove = -count;
  TParagraph* par = ActivePar;
  int index = CaretPos;
  bool onRow = MovedToRow;
  bool stepped = false;
  bool moved = false;
  // The walk uses local copies and the caret changes only in MoveTo below, so reaching the block's
  // start midway still leaves one single move to the farthest place found.
  for (int steps = 0; par != nullptr && steps < count;) {
    if (index > 0) {
      --index;
      onRow = false;
    } else if (par->IsRow() && onRow) {
      par = par->LastDescendant();
      index = par->CharCount;
      onRow = false;
    } else {
      TParagraph* prev = SkipTableParts(par->PrevPar(), false, false);
      if (prev == nullptr) break;
      par = prev;
      index = prev->CharCount;
    }
    stepped = true;
    // Hidden text is walked over without being counted. From index 5 with characters 4 and 3
    // hidden, one step left ends at 2.
    if (!(skipHidden && HasZeroAdvance(par, index))) ++steps;
  }
  if (stepped) {
    MovedToRow = onRow;
    TParagraph* const before = ActivePar;
    const int beforePos = CaretPos;
    MoveTo(par, index, true, 0);
    // Compared by hand because MoveTo returns true even if the caret stays.
    moved = ActivePar != before || CaretPos != beforePos;
    if (SelectMode) ExtendSelection(ActivePar, CaretPos, 0);
  }
  document_->BroadcastNotify(qznCaretMoved, ActivePar, nullptr);
  return moved;
}

bool TQZRTFDataCursor::MoveRight(int count, bool skipHidden) {
  if (NoManualChange) return false;
  LastHorzMove = count;
  TParagraph* par = ActivePar;
  int index = CaretPos;
  bool onRow = MovedToRow;
  bool noRowEntry = NoRowEntry;
  bool stepped = false;
  const bool rowsAllowed = engine_ != nullptr && (engine_->EditOptionsEx & kAllowCursorInRow) != 0;
  for (int steps = 0; par != nullptr && steps < count;) {
    if (index < par->CharCount && !(onRow && par->IsRow())) {
      ++index;
      onRow = false;
    } else {
      // Leaving a row goes on from its last descendant, so that NextPar leads past the row's
      // content. The flag then forbids stepping onto a row from there, which would bring the caret
      // back to the row it just left.
      noRowEntry = onRow && par->IsRow();
      if (noRowEntry) par = par->LastDescendant();
      TParagraph* next = nullptr;
      if (rowsAllowed && !noRowEntry && par->NextSibling == nullptr && !par->HasChildren() && par->Parent != nullptr) {
        if (par->Parent->IsRow())
          next = par->Parent;
        else if (par->Parent->IsCell())
          next = par->Parent->ParentRow();
      }
      if (next != nullptr) {
        onRow = true;
      } else {
        // Continuation cells are skipped here. Without that, MoveTo would send the caret back to
        // the end of the merge's start cell and a step right could not get past it.
        next = SkipTableParts(par->NextPar(), true, true);
        if (next == nullptr) break;
        onRow = false;
      }
      par = next;
      index = 0;
    }
    stepped = true;
    if (!(skipHidden && HasZeroAdvance(par, index))) ++steps;
  }
  NoRowEntry = noRowEntry;
  if (!stepped) return false;
  TParagraph* const before = ActivePar;
  const int beforePos = CaretPos;
  const bool beforeRow = MovedToRow;
  // Must be set before MoveTo, which otherwise replaces a row by its first child.
  MovedToRow = onRow;
  MoveTo(par, index, true, 0);
  if (SelectMode) ExtendSelection(ActivePar, CaretPos, 0);
  const bool moved = ActivePar != before || CaretPos != beforePos || MovedToRow != beforeRow;
  if (moved) document_->BroadcastNotify(qznCaretMoved, ActivePar, nullptr);
  return moved;
}

int TQZRTFDataCursor::GetCaretX() const {
  if (ActivePar == nullptr || ActivePar->Lines.empty()) return 0;
  const int line = ActivePar->LineOfPos(CaretPos, CaretAtLineEnd);
  return ActivePar->XPosInLine(line, CaretPos - ActivePar->LineStart(line));
}

void TQZRTFDataCursor::SetCaretX(int x) {
  TParagraph* par = ActivePar;
  if (par == nullptr || par->Lines.empty()) return;
  const int line = par->LineOfPos(CaretPos, CaretAtLineEnd);
  const int start = par->LineStart(line);
  // The limit keeps the loop on real characters; in an empty paragraph it is -1, so the loop is
  // passed over and the caret goes to 0.
  const int end = std::min(start + par->LineLength(line), par->CharCount - 1);
  for (int i = start; i <= end; ++i) {
    const int advance = static_cast<std::size_t>(i) < par->CharMetrics.size()
                            ? par->CharMetrics[static_cast<std::size_t>(i)].Width
                            : 0;
    // A character is chosen while x lies no further than a third of its width past its left edge.
    // For a character at 100 with width 30, x = 110 selects it and x = 111 selects the next one.
    if (par->XPosInLine(line, i - start) + advance / 3 >= x) {
      CaretPos = i;
      CaretAtLineEnd = false;
      return;
    }
  }
  CaretPos = std::clamp(start + par->LineLength(line), 0, par->CharCount);
  CaretAtLineEnd = true;
}

void TQZRTFDataCursor::SetCaretColumn(int column) {
  TParagraph* par = ActivePar;
  if (par == nullptr) return;
  if (par->Lines.empty()) {
    CaretPos = std::clamp(column, 0, par->CharCount);
    return;
  }
  const int line = par->LineOfPos(CaretPos, CaretAtLineEnd);
  const int start = par->LineStart(line);
  const int length = par->LineLength(line);
  int result;
  if (column < 0) {
    result = start;
  } else if (column > length) {
    result = start + length;
    CaretAtLineEnd = true;
  } else {
    result = start + column;
  }
  // A soft break belongs to the length of the line it ends, so the caret is put in front of it.
  // For a line of start 0 and length 4 whose character 3 is the break, column 9 gives 4 and then
  // 3.
  if (result > 0 && par->CharAt(result - 1) == kSoftBreak) {
    --result;
    CaretAtLineEnd = false;
  }
  CaretPos = std::clamp(result, 0, par->CharCount);
}

namespace {

// Restores the remembered column and x when a vertical move ends (MoveTo resets them).
class RememberedPlace {
 public:
  RememberedPlace(std::int32_t& column, std::int32_t& x, std::int32_t columnValue, std::int32_t xValue)
      : column_(column), x_(x), columnValue_(columnValue), xValue_(xValue) {}
  // Runs on each way out of the scope, exceptions included, so the MoveTo calls in between may
  // reset both values freely. The object must therefore be created before the first of them.
  ~RememberedPlace() {
    column_ = columnValue_;
    x_ = xValue_;
  }
  RememberedPlace(const RememberedPlace&) = delete;
  RememberedPlace& operator=(const RememberedPlace&) = delete;

 private:
  std::int32_t& column_;
  std::int32_t& x_;
  std::int32_t columnValue_, xValue_;
};

}  // namespace

// Takes the larger of the remembered and the present value, so that crossing a short line does not
// lose the place. From column 12 over a line where the caret stands at 5, the next move still aims
// for 12. After a horizontal move the remembered values are 0 and the present place decides.
void TQZRTFDataCursor::RememberVerticalPlace(bool& xMode, int& x, int& column) const {
  xMode = engine_ != nullptr && (engine_->EditOptionsEx & kDisableXPosLineUpDown) == 0;
  x = xMode ? std::max(RememberedX, GetCaretX()) : 0;
  column = std::max(RememberedColumn, ActivePar->ColumnInLine(CaretPos));
}

bool TQZRTFDataCursor::MoveDown() {
  if (NoManualChange || ActivePar == nullptr) return false;
  bool xMode = false;
  int rememberedX = 0, column = 0;
  RememberVerticalPlace(xMode, rememberedX, column);
  bool moved = false;
  {
    RememberedPlace keep(RememberedColumn, RememberedX, column, rememberedX);
    TParagraph* par = ActivePar;
    const int line = par->LineOfPos(CaretPos, CaretAtLineEnd);
    // Places the caret in the first line of a paragraph reached below.
    const auto enterBelow = [&](TParagraph* target, int index) {
      if (target == nullptr || !MoveTo(target, index, true, 0)) return;
      moved = true;
      if (PositionedAtField) return;
      if (xMode)
        SetCaretX(rememberedX);
      else
        SetCaretColumn(column);
    };
    if (line < par->LineCount() - 1) {
      const int next = line + 1;
      const int start = par->LineStart(next);
      const TParagraph* const before = ActivePar;
      const int beforePos = CaretPos;
      if (xMode) {
        // The caret goes to the start of the next line first, because SetCaretX searches the line
        // the caret is in. The line-end flag must be off by then, or that position would count as
        // the end of the line above.
        MoveTo(par, start, true, 0);
        CaretAtLineEnd = false;
        SetCaretX(rememberedX);
      } else {
        int target = start + column;
        const int length = par->LineLength(next);
        // A column beyond the line means its end. With start 20, length 8 and column 12 the target
        // is 28, marked as line end so that it is not taken for the line below; with a soft break
        // at 27 it is 27.
        if (column >= length) {
          target = start + length;
          if (target > 0 && par->CharAt(target - 1) == kSoftBreak) {
            --target;
            CaretAtLineEnd = false;
          } else {
            CaretAtLineEnd = true;
          }
        }
        MoveTo(par, target, true, 0);
      }
      // If the caret did not change, it advances by one place, so that the key does not get stuck
      // on this line.
      if (ActivePar == before && CaretPos == beforePos) StepForward();
      moved = true;
    } else {
      TParagraph* cell = par->ParentCell();
      if (cell != nullptr && par != cell->LastDescendant()) {
        enterBelow(SkipTableParts(par->NextPar(), true, false), 0);
      } else if (cell != nullptr) {
        // Down from the last paragraph of a cell: the same column one row down, else out of
        // the table (and out of the cell that holds it).
        for (TParagraph* from = cell; from != nullptr && !moved;) {
          if (TParagraph* below = from->CellBelow()) {
            enterBelow(below, column);
            break;
          }
          TParagraph* table = from->ParentTable();
          TParagraph* out = table;
          // A table that is the last child of a group has nothing after it there, so the search
          // climbs through the groups until one has a following sibling.
          while (out != nullptr && out->NextSibling == nullptr && out->Parent != nullptr && out->Parent->ParType == ptGroup)
            out = out->Parent;
          if (out != nullptr && out->NextSibling != nullptr) {
            enterBelow(SkipTableParts(out->NextSibling, true, false), column);
            break;
          }
          // For a nested table the search repeats from the cell that holds it, and ends when no
          // outer cell is left.
          from = table != nullptr && table->Parent != nullptr ? table->Parent->ParentCell() : nullptr;
        }
      } else {
        enterBelow(SkipTableParts(par->NextPar(), true, false), 0);
      }
    }
  }
  if (moved && SelectMode) ExtendSelection(ActivePar, CaretPos, 0);
  document_->BroadcastNotify(qznCaretMoved, ActivePar, nullptr);
  return moved;
}

bool TQZRTFDataCursor::MoveUp() {
  if (NoManualChange || ActivePar == nullptr) return false;
  bool xMode = false;
  int rememberedX = 0, column = 0;
  RememberVerticalPlace(xMode, rememberedX, column);
  bool moved = false;
  {
    RememberedPlace keep(RememberedColumn, RememberedX, column, rememberedX);
    TParagraph* par = ActivePar;
    int line = par->LineOfPos(CaretPos, false);
    if (CaretAtLineEnd && line >= 2 && CaretPos == par->LineStart(line)) --line;
    // Places the caret in the last line of a paragraph reached above.
    const auto enterAbove = [&](TParagraph* target) {
      // The column is added to the start of the last line and MoveTo limits it to the paragraph.
      // In x mode a second move to the line start follows, so that SetCaretX searches that last
      // line.
      if (target == nullptr || !MoveTo(target, LastLineStart(target) + column, true, 0)) return;
      moved = true;
      if (xMode && !PositionedAtField) {
        MoveTo(target, LastLineStart(target), true, 0);
        SetCaretX(rememberedX);
      }
    };
    if (line > 0) {
      const TParagraph* const before = ActivePar;
      const int beforePos = CaretPos;
      int start = par->LineStart(line - 1);
      if (start == CaretPos && start > 0 && (start == par->CharCount || par->CharAt(start) == kSoftBreak)) --start;
      MoveTo(par, start, true, 0);
      CaretAtLineEnd = false;
      // The column stops one short of the line's length, as the position after it is also the
      // start of the line being left. With length 10, column 15 becomes 9.
      if (xMode)
        SetCaretX(rememberedX);
      else
        SetCaretColumn(std::min(column, par->LineLength(line - 1) - 1));
      if (ActivePar == before && CaretPos == beforePos && CaretPos > 0) --CaretPos;
      moved = true;
    } else if (par->ParentCell() == nullptr) {
      TParagraph* prev = SkipTableParts(par->PrevPar(), false, false);
      if (prev == nullptr) {
        RememberedColumn = 0;
      } else {
        if (TParagraph* cell = prev->ParentCell()) {
          // From below a table: the first column of its last row, climbing merged cells.
          TParagraph* first = cell->Parent != nullptr ? cell->Parent->FirstChild : cell;
          while (first != nullptr && first->HasState(parstate::VertMerged) && first->CellAboveSameIndex() != nullptr)
            first = first->CellAboveSameIndex();
          // MoveTo may choose another place than the one asked for, so the paragraph to enter is
          // read back from ActivePar.
          if (first != nullptr) MoveTo(first, 0, true, 0);
          prev = ActivePar;
        }
        enterAbove(prev);
      }
    } else if (par->IsCell()) {
      TParagraph* row = par->Parent;
      TParagraph* prevRow = row != nullptr ? row->PrevSibling : nullptr;
      while (prevRow != nullptr && !prevRow->IsRow()) prevRow = prevRow->PrevSibling;
      if (prevRow != nullptr) {
        // The cell above is found by its index among the siblings; a shorter row gives its last
        // cell. A vertically merged cell is then followed upward to the cell where the merge
        // begins.
        TParagraph* above = prevRow->ChildAt(par->SiblingIndex());
        if (above == nullptr) above = prevRow->LastChild();
        while (above != nullptr && above->HasState(parstate::VertMerged) && above->CellAboveSameIndex() != nullptr)
          above = above->CellAboveSameIndex();
        if (above != nullptr) enterAbove(above->LastDescendant());
      } else if (TParagraph* table = par->ParentTable()) {
        // From the first row the caret leaves the table: to the last paragraph of what stands
        // before it, or to the table's parent if nothing or another table stands there.
        if (table->PrevSibling != nullptr && !table->PrevSibling->IsTable())
          enterAbove(table->PrevSibling->LastDescendant());
        else if (table->Parent != nullptr)
          enterAbove(table->Parent);
      }
    } else {
      enterAbove(par->PrevPar());
    }
  }
  if (moved && SelectMode) ExtendSelection(ActivePar, CaretPos, 0);
  document_->BroadcastNotify(qznCaretMoved, ActivePar, nullptr);
  return moved;
}

}  // namespace qz::doc
