// Building selections: extending the moving end (whole fields, whole words, rectangles of table
// cells), the ready-made selections (word, sentence, line, paragraph, cells, a character range)
// and reading the selected cells and text.
#include <algorithm>

#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/selection_attr.h"
#include "richtext/model/string_builder.h"

namespace qz::doc {

namespace {

constexpr std::uint32_t kDisableSelection = 1u << 0;                  // EditOptionsEx
// These bits belong to two different option words, EditOptions and EditOptionsEx, so a bit must be
// tested against the word named beside it.
constexpr std::uint32_t kNoAutoWordSelection = 1u << 5;               // EditOptions
constexpr std::uint32_t kNoAutoWordStartEndFieldSelection = 1u << 7;  // EditOptionsEx
constexpr std::uint32_t kDontSelectCompleteField = 1u << 26;          // EditOptions
constexpr std::uint32_t kSelectCompleteFieldAlsoWhenInside = 1u << 27;  // EditOptions

bool IsMergeFieldAt(const TParagraph* par, int index) {
  const qz::TQZTextObj* object = par->ObjectAt(index);
  return object != nullptr && object->ObjType == qzobjMergeField;
}

// Word ends at a boundary (no letter) or a text object.
int WordEnd(const TParagraph* par, int index) {
  while (index < par->CharCount && !par->IsNoLetterAt(index) && !par->HasObjectAt(index)) ++index;
  // At a boundary or an object the index comes back unchanged, so calling it again on its own
  // result changes nothing.
  return index;
}
// Looks at the character before the index, so the result is the place right behind the nearest
// boundary or object, or 0.
int WordStart(const TParagraph* par, int index) {
  while (index > 0 && !par->IsNoLetterAt(index - 1) && !par->HasObjectAt(index - 1)) --index;
  return index;
}

// The delimiter sets of SelectWordAt; codes above 255 are letters of other scripts, never
// delimiters.
bool InStartSet(char16_t ch) {
  switch (ch) {
    case 1: case 2: case 3: case 9: case u' ': case u'(': case u')': case u'*': case u'-': case u'/':
    case u'[': case u']': case 160:
      return true;
    default:
      return false;
  }
}
bool InEndSet(char16_t ch) {
  // Comma, full stop and semicolon end a word but do not start one. In "a.b" a call at index 0
  // takes "a", while a call at index 2 walks back over the stop and takes "a.b".
  return InStartSet(ch) || ch == u',' || ch == u'.' || ch == u';';
}

bool IsTerminatorAt(const TParagraph* par, int index, bool lookAhead) {
  const char16_t ch = par->CharAt(index);
  if (ch == u'!' || ch == u'?') return true;
  if (ch != u'.') return false;
  // The full stop of a number (3.5) ends no sentence.
  return !par->IsNumberCharAt(lookAhead ? index + 1 : index - 1);
}

}  // namespace

bool TQZRTFDataCursor::WholeFieldsAtWordEnds() const {
  return !(engine_ != nullptr && ((engine_->EditOptionsEx & kNoAutoWordStartEndFieldSelection) != 0 ||
                                  engine_->EditFieldsOnly()));
}

bool TQZRTFDataCursor::Refused() const {
  return engine_ != nullptr && (engine_->EditOptionsEx & kDisableSelection) != 0;
}

// Clears the marks of the whole block but leaves anchor, end and SelectedCellCount alone; callers
// reset those themselves where needed.
void TQZRTFDataCursor::ClearMarks() {
  if (block_ == nullptr) return;
  for (TParagraph* par = block_->FirstPar; par != nullptr; par = par->NextPar()) {
    par->ExcludeState(parstate::Selected);
    par->ExcludeState(parstate::CellSelected);
  }
}

// The result tells whether a complete selection existed before, not whether this one was started.
// The end stays null until ExtendSelection sets it, so the selection is not complete yet.
bool TQZRTFDataCursor::StartSelection(TParagraph* par, int index) {
  if (SelectionLocked || Refused()) return false;
  const bool had = SelAnchorPar != nullptr && SelEndPar != nullptr;
  SelAnchorPar = par;
  SelAnchorPos = index;
  SelEndPar = nullptr;
  SelEndPos = 0;
  Reversed = false;
  WordExtension = WordExtensionState();
  SelectMode = true;
  FieldSelection = false;
  return had;
}

// Widens both ends so that a merge field cut by the selection is taken whole. True means an end
// was set from a field, and ExtendSelection then leaves out the word rule, which could move that
// end again.
bool TQZRTFDataCursor::FieldRule() {
  if (engine_ != nullptr && ((engine_->EditOptions & kDontSelectCompleteField) != 0 || engine_->EditFieldsOnly()))
    return false;
  if (SelAnchorPar == nullptr || SelEndPar == nullptr) return false;
  // From here the range is in document order, whatever the direction of selecting; the results are
  // put back on anchor and moving end further down.
  TParagraph* startPar = Reversed ? SelEndPar : SelAnchorPar;
  int startPos = Reversed ? SelEndPos : SelAnchorPos;
  TParagraph* endPar = Reversed ? SelAnchorPar : SelEndPar;
  const int endPos = Reversed ? SelAnchorPos : SelEndPos;
  TParagraph* openPar = nullptr;
  int openIndex = 0;
  TParagraph* closePar = nullptr;
  int closeIndex = 0;
  if (engine_ != nullptr && (engine_->EditOptions & kSelectCompleteFieldAlsoWhenInside) != 0)
    if (qz::TQZTextObj* around = EnclosingMergeField(startPar, startPos))
      if (around->OwnerPar != nullptr) {
        openPar = around->OwnerPar;
        openIndex = openPar->ObjectPos(around);
      }
  for (TParagraph* p = startPar; p != nullptr; p = p->NextPar()) {
    const int from = p == startPar ? startPos : 0;
    const int to = p == endPar ? endPos : p->CharCount;
    for (int i = std::max(from, 0); i < std::min(to, p->CharCount); ++i) {
      if (!IsMergeFieldAt(p, i)) continue;
      TParagraph* partnerPar = nullptr;
      int partnerIndex = 0;
      if (!FindObjectPartner(p, i, partnerPar, partnerIndex)) continue;
      // An opening object in the range whose partner is not before the end reaches out of the
      // selection. The first one found is kept, because in nested fields it is the outermost.
      if (p->CharAt(i) == kOpeningObj && closePar == nullptr &&
          !PositionBefore(partnerPar, partnerIndex, endPar, endPos)) {
        closePar = partnerPar;
        closeIndex = partnerIndex;
      } else if (p->CharAt(i) == kClosingObj && PositionBefore(partnerPar, partnerIndex, startPar, startPos)) {
        openPar = partnerPar;
        openIndex = partnerIndex;
      }
    }
    if (p == endPar) break;
  }
  if (openPar == nullptr && closePar == nullptr) return false;
  TParagraph* const movingPar = SelEndPar;
  const int movingPos = SelEndPos;
  if (Reversed) {
    if (openPar != nullptr) {
      SelEndPar = openPar;
      SelEndPos = openIndex;
      TParagraph* fieldEnd = nullptr;
      int fieldEndIndex = 0;
      // While shrinking a reversed selection to the right, the caret has just stepped over the
      // opening object. Snapping back to that object would hold it there for good, so the moving
      // end jumps behind the whole field.
      if (LastHorzMove == 1 && ActivePar == openPar && CaretPos == openIndex + 1 &&
          FindObjectPartner(openPar, openIndex, fieldEnd, fieldEndIndex)) {
        SelEndPar = fieldEnd;
        SelEndPos = fieldEndIndex + 1;
      }
    }
    if (closePar != nullptr) {
      SelAnchorPar = closePar;
      SelAnchorPos = closeIndex + 1;
    }
  } else {
    if (openPar != nullptr) {
      SelAnchorPar = openPar;
      SelAnchorPos = openIndex;
    }
    if (closePar != nullptr) {
      SelEndPar = closePar;
      SelEndPos = closeIndex + 1;
      TParagraph* fieldStart = nullptr;
      int fieldStartIndex = 0;
      // The mirror case: one step left over the closing object drops the whole field from the
      // selection, as widening again would put the end back behind it.
      if (LastHorzMove == -1 && ActivePar == closePar && CaretPos == closeIndex &&
          FindObjectPartner(closePar, closeIndex, fieldStart, fieldStartIndex)) {
        SelEndPar = fieldStart;
        SelEndPos = fieldStartIndex;
      }
    }
  }
  // The caret stands on the moving end, so it follows if that end was changed; a change of the
  // anchor alone leaves it in place.
  if (SelEndPar != movingPar || SelEndPos != movingPos) PlaceCaret(SelEndPar, SelEndPos);
  return true;
}

// Snaps the ends to word limits while WordExtension keeps the anchor as it was first set. The
// state lasts over several calls, since a later one may have to undo the widening of the anchor.
void TQZRTFDataCursor::WordRule(bool reversedBefore) {
  if (engine_ != nullptr && (engine_->EditOptions & kNoAutoWordSelection) != 0) return;
  if (SelAnchorPar == nullptr || SelEndPar == nullptr) return;
  WordExtensionState& w = WordExtension;
  // Inside a single word the selection stays exact to the character; the rule starts once the
  // range, its end position included, touches a boundary.
  if (SelAnchorPar == SelEndPar) {
    bool boundary = false;
    for (int i = std::min(SelAnchorPos, SelEndPos); i <= std::max(SelAnchorPos, SelEndPos) && !boundary; ++i)
      boundary = SelAnchorPar->IsNoLetterAt(i);
    if (!boundary) return;
  }
  // After a change of direction the other side of the anchor's word matters, so the first anchor
  // is put back and the state starts afresh.
  if (Reversed != reversedBefore && w.SavedAnchorPar != nullptr) {
    SelAnchorPar = w.SavedAnchorPar;
    SelAnchorPos = w.SavedAnchorIndex;
    w = WordExtensionState();
  }
  if (!Reversed) {
    if (w.SavedAnchorPar == nullptr) {
      w.SavedAnchorPar = SelAnchorPar;
      w.SavedAnchorIndex = SelAnchorPos;
      w.AnchorWord = WordEnd(SelAnchorPar, SelAnchorPos);
    } else if (SelEndPar == w.SavedAnchorPar && SelEndPos <= w.AnchorWord) {
      if (!w.SavedAnchorRestored) {
        SelAnchorPar = w.SavedAnchorPar;
        SelAnchorPos = w.SavedAnchorIndex;
        w.SavedAnchorRestored = true;
      }
    } else {
      // The end has left the anchor's word, so that word is taken from its start. In "one two
      // three" with the anchor at 5, inside "two", an end at 9 moves the anchor to 4 and the end
      // to 13.
      int start = WordStart(w.SavedAnchorPar, w.SavedAnchorIndex);
      if (w.SavedAnchorPar->IsNoLetterAt(start) && start < w.SavedAnchorPar->CharCount) ++start;
      SelAnchorPar = w.SavedAnchorPar;
      SelAnchorPos = start;
    }
    // An end in front of the last snapped one means the selection is shrinking, and it stays where
    // it was put. After a snap to 13, an end at 10 remains 10 and 13 is remembered again; without
    // this the selection could not be reduced inside a word.
    if (w.MovingEndWordPar == SelEndPar && SelEndPos < w.MovingEndWord) {
      w.MovingEndWord = WordEnd(SelEndPar, SelEndPos);  // shrinking: no snap
    } else {
      SelEndPos = WordEnd(SelEndPar, SelEndPos);
      w.MovingEndWordPar = SelEndPar;
      w.MovingEndWord = SelEndPos;
    }
    // A word end on a field's closing object whose opening lies before the anchor takes the
    // whole field.
    TParagraph* partner = nullptr;
    int partnerIndex = 0;
    if (WholeFieldsAtWordEnds() && SelEndPar->CharAt(SelEndPos) == kClosingObj && IsMergeFieldAt(SelEndPar, SelEndPos) &&
        FindObjectPartner(SelEndPar, SelEndPos, partner, partnerIndex) && partner == SelEndPar &&
        SelAnchorPar == SelEndPar && partnerIndex < SelAnchorPos) {
      // The anchor is placed on the opening object and the end behind the closing one, since a
      // selection's end is exclusive.
      SelAnchorPos = partnerIndex;
      ++SelEndPos;
    }
  } else {
    if (w.SavedAnchorPar == nullptr) {
      w.SavedAnchorPar = SelAnchorPar;
      w.SavedAnchorIndex = SelAnchorPos;
      // For a reversed selection the roles change: the word start is the limit for coming back,
      // and the anchor is widened to the word's end.
      w.AnchorWord = WordStart(SelAnchorPar, SelAnchorPos);
      // Already at a word start after a blank: it stays.
      w.SavedAnchorRestored = w.AnchorWord == SelAnchorPos && SelAnchorPar->IsBlankAt(SelAnchorPos - 1);
    } else if (SelEndPar == w.SavedAnchorPar && SelEndPos >= w.AnchorWord) {
      if (!w.SavedAnchorRestored) {
        SelAnchorPar = w.SavedAnchorPar;
        SelAnchorPos = w.SavedAnchorIndex;
        w.SavedAnchorRestored = true;
      }
    } else if (!w.SavedAnchorRestored || SelAnchorPos == w.SavedAnchorIndex) {
      SelAnchorPar = w.SavedAnchorPar;
      SelAnchorPos = WordEnd(w.SavedAnchorPar, w.SavedAnchorIndex);
    }
    TParagraph* partner = nullptr;
    int partnerIndex = 0;
    if (WholeFieldsAtWordEnds() && SelEndPar->CharAt(SelEndPos) == kOpeningObj && IsMergeFieldAt(SelEndPar, SelEndPos) &&
        FindObjectPartner(SelEndPar, SelEndPos, partner, partnerIndex) && partner == SelAnchorPar &&
        partnerIndex >= SelAnchorPos) {
      // The moving end on a field's opening object whose closing one lies after the anchor.
      SelAnchorPos = partnerIndex + 1;
    } else if (w.MovingEndWordPar == SelEndPar && SelEndPos > w.MovingEndWord) {
      w.MovingEndWord = WordStart(SelEndPar, SelEndPos);  // shrinking: no snap
    } else {
      int start = WordStart(SelEndPar, SelEndPos);
      if (SelEndPar->IsNoLetterAt(start) && start < SelEndPar->CharCount && start < SelEndPos) ++start;
      SelEndPos = start;
      w.MovingEndWordPar = SelEndPar;
      w.MovingEndWord = SelEndPos;
    }
  }
  PlaceCaret(SelEndPar, SelEndPos);
}

// Marks the cells between two corners. Cells of different tables are first replaced by the cells
// that hold them in the outermost table, so both must share that table; ExtendSelection checks
// this before the call.
void TQZRTFDataCursor::MarkCellRectangle(TParagraph* cellA, TParagraph* cellB) {
  TParagraph* table = cellA->ParentTable();
  if (table != cellB->ParentTable()) {
    table = cellA->OutermostTable();
    cellA = cellA->CellInTable(table);
    cellB = cellB->CellInTable(table);
  }
  const int rowLow = std::min(cellA->RowIndex(), cellB->RowIndex());
  const int rowHigh = std::max(cellA->RowIndex(), cellB->RowIndex());
  const int cellLow = std::min(cellA->CellIndex(), cellB->CellIndex());
  const int cellHigh = std::max(cellA->CellIndex(), cellB->CellIndex());
  // If one row has no cell at the right limit, or no unmerged cell after it, the rectangle runs to
  // the end of every row in it. With rows of 4 and 3 cells and a right limit of index 2, the
  // fourth cell of the longer row is marked as well.
  bool toRowEnd = false;
  for (int r = rowLow; r <= rowHigh && !toRowEnd; ++r) {
    TParagraph* row = table->ChildAt(r);
    TParagraph* cell = row != nullptr ? row->ChildAt(cellHigh) : nullptr;
    toRowEnd = cell == nullptr || cell->NextUnmergedCell() == nullptr;
  }
  for (int r = rowLow; r <= rowHigh; ++r) {
    TParagraph* row = table->ChildAt(r);
    if (row == nullptr) continue;
    int k = 0;
    for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling, ++k) {
      if (k < cellLow || (!toRowEnd && k > cellHigh)) continue;
      cell->IncludeStateDeep(parstate::Selected);
      cell->IncludeStateDeep(parstate::CellSelected);
      ++SelectedCellCount;
    }
  }
}

// Sets the moving end and rebuilds the marks. The caret's block must be the anchor's block;
// otherwise, or outside select mode, a new selection begins at the caret. Callers that want a
// certain anchor therefore call StartSelection and PlaceCaret first.
bool TQZRTFDataCursor::ExtendSelection(TParagraph* par, int index, int wordWise) {
  FieldSelection = false;
  if (Refused() || SelectionLocked || ActivePar == nullptr || par == nullptr) return false;
  if (!SelectMode || SelAnchorPar == nullptr || SelAnchorPar->DataBlock() != ActivePar->DataBlock()) {
    SelAnchorPar = ActivePar;
    SelAnchorPos = CaretPos;
    Reversed = false;
    SelectMode = true;
  }
  // Any former cell rectangle is void from here; MarkCellRectangle counts again if the new range
  // needs one.
  SelectedCellCount = 0;
  PaintPos = 0;
  const bool reversedBefore = Reversed;
  index = std::clamp(index, 0, par->CharCount);
  if (par == SelAnchorPar) {
    if (!(par == SelEndPar && index == SelEndPos)) {
      const bool savedHere = WordExtension.SavedAnchorPar == par;
      // The direction is judged against the anchor as first set, not the one widened to a word. On
      // exactly that place the former direction stays, so WordRule sees no false change.
      const int anchor = savedHere ? WordExtension.SavedAnchorIndex : SelAnchorPos;
      Reversed = index < anchor || (savedHere && index == anchor && SelEndPar != nullptr && Reversed);
    }
    SelEndPar = par;
    SelEndPos = index;
    ClearMarks();
    if (!FieldRule() && wordWise != 0) WordRule(reversedBefore);
  } else {
    bool anchorFirst = false, found = false;
    // One pass removes the old marks and finds the order: the anchor comes first if it is met
    // before par. If par is not in the block at all, the ends stay as they were.
    for (TParagraph* p = block_ != nullptr ? block_->FirstPar : nullptr; p != nullptr; p = p->NextPar()) {
      p->ExcludeState(parstate::Selected);
      if (p == SelAnchorPar && !found) anchorFirst = true;
      if (p == par) found = true;
    }
    if (!found) return false;
    Reversed = !anchorFirst;
    SelEndPar = par;
    SelEndPos = index;
    if (!FieldRule() && wordWise != 0) WordRule(reversedBefore);
    // The cells are read after the field and word rules, since those may have moved an end into
    // another paragraph.
    TParagraph* cellA = SelAnchorPar->ParentCell();
    TParagraph* cellB = SelEndPar->ParentCell();
    if (cellA != nullptr && cellB != nullptr && cellA != cellB && cellA->OutermostTable() == cellB->OutermostTable()) {
      ClearMarks();
      MarkCellRectangle(cellA, cellB);
    } else if (Reversed) {
      // Only the paragraphs strictly between the two ends are marked; the end paragraphs are
      // described by their positions.
      for (TParagraph* p = SelAnchorPar->PrevPar(); p != nullptr && p != SelEndPar; p = p->PrevPar()) {
        p->IncludeState(parstate::Selected);
        p->ExcludeState(parstate::CellSelected);
      }
    } else {
      // An empty first paragraph has no characters that could show the selection, so it is marked
      // as a whole.
      if (SelAnchorPar->CharCount == 0) SelAnchorPar->IncludeState(parstate::Selected);
      for (TParagraph* p = SelAnchorPar->NextPar(); p != nullptr && p != SelEndPar; p = p->NextPar()) {
        if (!p->IsTable()) p->IncludeState(parstate::Selected);
        p->ExcludeState(parstate::CellSelected);
      }
    }
  }
  if (engine_ != nullptr) engine_->Repaint();
  selectionAttr_->MarkForReread();
  // The direction of the last step has been used up. Left standing, it could make a later
  // extension jump over a field.
  LastHorzMove = 0;
  document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
  return true;
}

// Selects what surrounds the index. With repeat, further calls widen the selection from word to
// sentence, to paragraph and to cell.
bool TQZRTFDataCursor::SelectWordAt(TParagraph* par, int index, bool repeat) {
  if (SelectionLocked || Refused()) return false;
  SelectMode = false;
  if (par == nullptr) return false;
  index = std::clamp(index, 0, par->CharCount);
  const char16_t ch = par->CharAt(index);
  int from = index, to = index + 1;
  bool pairOfObjects = false;
  // Counts nesting from the index, where the first character brings the depth to 1. In "(a(b)c)"
  // the search from 0 ends at 6, not at 4. The result is -1 if the partner is not in this
  // paragraph, and the bracket is then taken alone.
  const auto matchForward = [&](char16_t open, char16_t close) {
    int depth = 0;
    for (int i = index; i < par->CharCount; ++i) {
      if (par->CharAt(i) == open) ++depth;
      if (par->CharAt(i) == close && --depth == 0) return i;
    }
    return -1;
  };
  const auto matchBackward = [&](char16_t open, char16_t close) {
    int depth = 0;
    for (int i = index; i >= 0; --i) {
      if (par->CharAt(i) == close) ++depth;
      if (par->CharAt(i) == open && --depth == 0) return i;
    }
    return -1;
  };
  const char16_t opens[] = {u'(', u'<', u'[', u'{'};
  const char16_t closes[] = {u')', u'>', u']', u'}'};
  bool bracket = false;
  if (index < par->CharCount && ch == kOpeningObj && par->HasObjectAt(index)) {
    // The match is made by nesting inside the paragraph, so a pair that closes in a later
    // paragraph is not selected as a whole here.
    const int end = matchForward(kOpeningObj, kClosingObj);
    if (end >= 0) {
      to = end + 1;
      pairOfObjects = true;
    }
  } else if (index < par->CharCount) {
    for (int k = 0; k < 4 && !bracket; ++k) {
      if (ch == opens[k]) {
        bracket = true;
        const int end = matchForward(opens[k], closes[k]);
        if (end >= 0) to = end + 1;
      } else if (ch == closes[k]) {
        bracket = true;
        const int start = matchBackward(opens[k], closes[k]);
        if (start >= 0) from = start;
      }
    }
    if (!bracket) {
      from = index;
      while (from > 0 && !InStartSet(par->CharAt(from - 1))) --from;
      to = index;
      while (to < par->CharCount && !InEndSet(par->CharAt(to))) ++to;
      if (to <= from) {  // a delimiter: the character alone
        from = index;
        to = index + 1;
      }
    }
  }
  if (pairOfObjects) {
    HideSelection();
    // The ends are set directly because ExtendSelection would clear FieldSelection.
    SelAnchorPar = SelEndPar = par;
    SelAnchorPos = from;
    SelEndPos = to;
    PlaceCaret(par, to);
    FieldSelection = true;
    document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
    return true;
  }
  // The sentence around the index.
  int sentenceStart = std::min(index, par->CharCount);
  while (sentenceStart > 0 && !IsTerminatorAt(par, sentenceStart - 1, false)) --sentenceStart;
  while (sentenceStart < index && par->IsBlankAt(sentenceStart)) ++sentenceStart;
  // The sentence takes its terminator and the blanks after it. In "Hi. Go on." index 0 gives 0 to
  // 4, and index 5 gives 4 to 10.
  int sentenceEnd = index;
  while (sentenceEnd < par->CharCount && !IsTerminatorAt(par, sentenceEnd, true)) ++sentenceEnd;
  if (sentenceEnd < par->CharCount) ++sentenceEnd;
  while (sentenceEnd < par->CharCount && par->IsBlankAt(sentenceEnd)) ++sentenceEnd;

  if (repeat && SelAnchorPar == par && SelEndPar == par && !Reversed) {
    const auto isRange = [&](int a, int b) { return SelAnchorPos == a && SelEndPos == b; };
    const auto select = [&](int a, int b) {
      SelAnchorPos = a;
      SelEndPos = b;
      if (engine_ != nullptr) engine_->Repaint();
      return true;
    };
    // The present range tells which stage comes next, so no counter is kept. A stage equal to the
    // present range is passed over: in a paragraph of one sentence, the word is followed by the
    // whole text and then by the cell.
    if (isRange(from, to) && !isRange(sentenceStart, sentenceEnd)) return select(sentenceStart, sentenceEnd);
    if (isRange(sentenceStart, sentenceEnd) && !isRange(0, par->CharCount)) return select(0, par->CharCount);
    if (isRange(0, par->CharCount) && ActivePar != nullptr && ActivePar->ParentCell() != nullptr) {
      SelectCell(false);
      return false;
    }
  }
  if (to <= from) return false;
  HideSelection();
  // The order matters: StartSelection sets the anchor, PlaceCaret brings the caret into the same
  // block, and ExtendSelection then keeps that anchor instead of taking a new one.
  StartSelection(par, from);
  PlaceCaret(par, from);
  ExtendSelection(par, std::min(to, par->CharCount), 0);
  // StartSelection switched select mode on. It is switched off again so that the next caret move
  // does not extend this selection.
  SelectMode = false;
  if (engine_ != nullptr) engine_->Repaint();
  return true;
}

// Takes the line the caret is shown in, without moving the caret. A paragraph without lines is
// selected up to its end.
bool TQZRTFDataCursor::SelectLine() {
  if (Refused() || SelectionLocked || ActivePar == nullptr) return false;
  const int line = GetCaretLineIndex();
  const int start = ActivePar->LineStart(line);
  const int end = ActivePar->Lines.empty() ? ActivePar->CharCount : start + ActivePar->LineLength(line);
  HideSelection();
  SelAnchorPar = SelEndPar = ActivePar;
  SelAnchorPos = start;
  SelEndPos = std::min(end, ActivePar->CharCount);
  document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
  return true;
}

bool TQZRTFDataCursor::SelectParagraph(TParagraph* par) {
  if (par == nullptr) par = ActivePar;
  if (Refused() || SelectionLocked || par == nullptr) return false;
  HideSelection();
  SelAnchorPar = SelEndPar = par;
  SelAnchorPos = 0;
  SelEndPos = par->CharCount;
  document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
  return true;
}

namespace {

void MarkCell(TParagraph* cell, std::int32_t& count) {
  // The marks go down into the cell's content, nested cells included, while the count rises by one
  // for the cell itself.
  cell->IncludeStateDeep(parstate::Selected);
  cell->IncludeStateDeep(parstate::CellSelected);
  ++count;
}

}  // namespace

bool TQZRTFDataCursor::SelectCell(bool add) {
  if (Refused() || ActivePar == nullptr) return false;
  TParagraph* cell = ActivePar->ParentCell();
  if (cell == nullptr) return false;
  // Earlier cells stay only if adding is asked for and cells are already selected; a text
  // selection is replaced in either case.
  if (!(add && SelectedCellCount > 0)) HideSelection();
  SelAnchorPar = cell;
  // The end is the last paragraph inside the cell, so that the range from anchor to end covers the
  // cell's whole content.
  SelEndPar = cell->HasChildren() ? cell->LastDescendant() : cell;
  SelAnchorPos = 0;
  SelEndPos = SelEndPar->CharCount;
  Reversed = false;
  MarkCell(cell, SelectedCellCount);
  document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
  return true;
}

// Only a missing anchor is set, so the first cell added stays the start while the end moves on to
// the latest one. Cells must therefore be added in document order.
void TQZRTFDataCursor::AddSelectedCell(TParagraph* cell) {
  if (SelAnchorPar == nullptr) {
    SelAnchorPar = cell;
    SelAnchorPos = 0;
  }
  MarkCell(cell, SelectedCellCount);
  SelEndPar = cell;
  SelEndPos = cell->CharCount;
}

bool TQZRTFDataCursor::SelectCaretRow(bool add) {
  if (Refused() || ActivePar == nullptr) return false;
  TParagraph* cell = ActivePar->ParentCell();
  if (cell == nullptr || cell->Parent == nullptr) return false;
  // A reversed selection is replaced even when adding, as AddSelectedCell moves the end onward and
  // leaves Reversed unchanged.
  if (!(add && SelectedCellCount > 0 && !Reversed)) HideSelection();
  for (TParagraph* c = cell->Parent->FirstChild; c != nullptr; c = c->NextSibling) {
    AddSelectedCell(c);
  }
  document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
  return true;
}

bool TQZRTFDataCursor::SelectTableColumn(bool add) {
  if (Refused() || ActivePar == nullptr) return false;
  TParagraph* cell = ActivePar->ParentCell();
  TParagraph* table = cell != nullptr ? cell->ParentTable() : nullptr;
  if (table == nullptr) return false;
  if (!(add && SelectedCellCount > 0)) HideSelection();
  const int column = cell->CellIndex();
  for (int r = 0; r < table->RowCount(); ++r) {
    TParagraph* row = table->RowAt(r);
    TParagraph* c = row != nullptr ? row->CellAt(column) : nullptr;
    // Rows with fewer cells than the column index are left out instead of ending the selection.
    if (c == nullptr) continue;
    AddSelectedCell(c);
  }
  document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
  return true;
}

// Positions count from the start of the block. Length 0 only sets the caret and returns false. A
// negative length, or an end that is not found, selects up to the end of the block.
bool TQZRTFDataCursor::SelectCharRange(int start, int length) {
  if (block_ == nullptr || Refused()) return false;
  if (length == 0) {
    HideSelection();
    SetCharPosition(start);
    return false;
  }
  if (ActivePar == nullptr) PlaceCaret(block_->GetFirstPar(), 0);
  TParagraph* first = block_->FirstPar;
  // The full range is marked directly, without searching positions and without moving an existing
  // caret. Here tables and rows get the mark as well.
  if (start == 0 && length == 2147483647 && first != nullptr) {
    SelectedCellCount = 0;
    Reversed = false;
    SelAnchorPar = first;
    SelAnchorPos = 0;
    TParagraph* last = first;
    for (TParagraph* p = first; p != nullptr; p = p->NextPar()) {
      p->IncludeState(parstate::Selected);
      p->ExcludeState(parstate::CellSelected);
      last = p;
    }
    SelEndPar = last;
    SelEndPos = last->CharCount;
    selectionAttr_->MarkForReread();
    document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
    return true;
  }
  HideSelection();
  int startIndex = 0;
  TParagraph* startPar = block_->FindCharPos(start, startIndex);
  if (startPar == nullptr) return false;
  TParagraph* endPar = nullptr;
  int endIndex = 0;
  // The sum is formed without overflow; beyond the largest position it is the block's end.
  if (length > 0 && start <= 2147483646 - length) {
    endPar = block_->FindCharPos(start + length, endIndex);
  }
  if (endPar == nullptr) {
    endPar = block_->GetLastPar();
    // The last paragraph may have children, so the true end is its last descendant.
    if (endPar != nullptr) endPar = endPar->LastDescendant();
    endIndex = endPar != nullptr ? endPar->CharCount : 0;
  }
  if (endPar == nullptr) return false;
  StartSelection(startPar, startIndex);
  PlaceCaret(startPar, startIndex);
  ExtendSelection(endPar, endIndex, 0);
  return true;
}

bool TQZRTFDataCursor::ExtendSelectionToTextObj(qz::TQZTextObj* object, int wordWise) {
  if (object == nullptr || object->OwnerPar == nullptr) return false;
  TParagraph* par = object->OwnerPar;
  int position = par->ObjectPos(object);
  if (position < 0) return false;
  // A closing object is taken into the selection by going one place past it; with other objects
  // the moving end stops in front.
  if (par->CharAt(position) == kClosingObj) ++position;
  const bool result = ExtendSelection(par, position, wordWise);
  FieldSelection = false;
  return result;
}

namespace {

// Moves one end of a text selection by delta inside its paragraph, never past the other end
// when both lie in that paragraph (later: the end that must stay behind the other).
void MoveSelectionEnd(TParagraph* par, int& index, const TParagraph* otherPar, int otherIndex, int delta,
                      bool later) {
  // With a start at 4 and an end at 7, a delta of -5 gives 2 and is then held at 4, so the range
  // becomes empty but does not turn round.
  int moved = std::clamp(index + delta, 0, par->CharCount);
  if (par == otherPar) moved = later ? std::max(moved, otherIndex) : std::min(moved, otherIndex);
  index = moved;
}

}  // namespace

void TQZRTFDataCursor::MoveSelEnd(int delta) {
  if (SelAnchorPar == nullptr || SelEndPar == nullptr) return;
  // In a reversed selection the anchor is the later end in the document, so that is the one to
  // move. Marks and caret are not touched.
  if (Reversed)
    MoveSelectionEnd(SelAnchorPar, SelAnchorPos, SelEndPar, SelEndPos, delta, true);
  else
    MoveSelectionEnd(SelEndPar, SelEndPos, SelAnchorPar, SelAnchorPos, delta, true);
}

void TQZRTFDataCursor::MoveSelStart(int delta) {
  if (SelAnchorPar == nullptr || SelEndPar == nullptr) return;
  if (Reversed)
    MoveSelectionEnd(SelEndPar, SelEndPos, SelAnchorPar, SelAnchorPos, delta, false);
  else
    MoveSelectionEnd(SelAnchorPar, SelAnchorPos, SelEndPar, SelEndPos, delta, false);
}

// At most one object carries the selected bit, so the former one loses it before the new one is
// set. Null just removes the selection.
void TQZRTFDataCursor::SelectTextObj(qz::TQZTextObj* object) {
  if (object != nullptr && object == GetSelectedTextObj()) return;
  if (SelectedObject != nullptr && SelectedObject != object) {
    SelectedObject->Mode &= ~kQZObjModeSelected;
    SelectedObject = nullptr;
  }
  HideSelection();
  SelectedObject = object;
  if (object == nullptr || object->OwnerPar == nullptr) return;
  TParagraph* par = object->OwnerPar;
  const int position = par->ObjectPos(object);
  if (position < 0) return;
  object->Mode |= kQZObjModeSelected;
  Reversed = false;
  SelAnchorPar = SelEndPar = par;
  SelAnchorPos = position;
  SelEndPos = position + 1;
  TParagraph* partner = nullptr;
  int partnerIndex = 0;
  // An opening object stands for its whole pair, so the range runs through the closing partner, in
  // another paragraph if need be. Without a partner only the object's own character is selected.
  if (par->CharAt(position) == kOpeningObj && FindObjectPartner(par, position, partner, partnerIndex)) {
    SelEndPar = partner;
    SelEndPos = partnerIndex + 1;
  }
}

bool TQZRTFDataCursor::MarkRowCells(TParagraph* par, bool add, bool toggle) {
  if (par == nullptr || block_ == nullptr) return false;
  if (!add) ClearMarks();
  TParagraph* row = par->IsRow() ? par : par->ParentRow();
  if (row != nullptr) {
    bool anyMarked = false;
    for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling)
      anyMarked = anyMarked || cell->HasState(parstate::CellSelected);
    // With toggle, one marked cell is enough to unmark the whole row. This has an effect only
    // together with add, since the marks are otherwise cleared above.
    const bool mark = !(toggle && anyMarked);
    for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling) {
      if (mark) {
        cell->IncludeState(parstate::Selected);
        cell->IncludeState(parstate::CellSelected);
      } else {
        cell->ExcludeState(parstate::Selected);
        cell->ExcludeState(parstate::CellSelected);
      }
    }
  }
  SelectedCellCount = 0;
  SelAnchorPar = SelEndPar = nullptr;
  SelAnchorPos = SelEndPos = 0;
  Reversed = false;
  // Count and ends are read back from the marks, so they agree with what is marked in the block.
  // Removing one of two marked rows of three cells brings the count from 6 to 3, and removing the
  // last one leaves no anchor.
  for (TParagraph* p = block_->FirstPar; p != nullptr; p = p->NextPar()) {
    if (!p->HasState(parstate::CellSelected)) continue;
    ++SelectedCellCount;
    if (SelAnchorPar == nullptr) SelAnchorPar = p;
    SelEndPar = p->HasChildren() ? p->LastDescendant() : p;
    SelEndPos = SelEndPar->CharCount;
  }
  return SelectedCellCount > 0;
}

// By rows, the cells come from one table, starting with the row of the selection's start.
// Otherwise the walk follows the document from start to end and also returns marked cells of
// nested tables.
std::vector<TParagraph*> TQZRTFDataCursor::GetSelectedCells(bool byRows, bool skipMerged) const {
  std::vector<TParagraph*> cells;
  if (SelectedCellCount <= 0) return cells;
  const auto take = [&](TParagraph* cell) {
    if (!cell->HasState(parstate::CellSelected)) return;
    if (skipMerged && cell->HasState(parstate::HorzMerged)) return;
    cells.push_back(cell);
  };
  int startIndex = 0, endIndex = 0;
  TParagraph* start = GetSelStart(startIndex);
  TParagraph* end = GetSelEnd(endIndex);
  if (start == nullptr) return cells;
  if (byRows) {
    TParagraph* cell = start->IsCell() ? start : start->ParentCell();
    if (cell == nullptr && start->IsTable()) cell = start->FirstCell();
    // Marking a cell marks the cells nested in it too, so the start may lie in an inner table. The
    // climb ends at the outermost cell that is still marked.
    while (cell != nullptr) {
      TParagraph* table = cell->ParentTable();
      TParagraph* outer = table != nullptr && table->Parent != nullptr ? table->Parent->ParentCell() : nullptr;
      if (outer == nullptr || !outer->HasState(parstate::CellSelected)) break;
      cell = outer;
    }
    if (cell == nullptr || cell->Parent == nullptr) return cells;
    for (TParagraph* row = cell->Parent; row != nullptr; row = row->NextSibling)
      if (row->IsRow())
        for (TParagraph* c = row->FirstChild; c != nullptr; c = c->NextSibling) take(c);
    return cells;
  }
  for (TParagraph* p = start; p != nullptr; p = p->NextPar()) {
    if (p->IsCell()) take(p);
    if (p == end) break;
  }
  return cells;
}

// Walks the given range, or the selection if an end is missing, and reports paragraphs,
// characters, objects and attributes. A paragraph is reported before its characters. A callback
// ends the walk by setting stop.
void TQZRTFDataCursor::IterateSelection(void* target, std::uint32_t options, TParagraph* startPar,
                                        int startIndex, TParagraph* endPar, int endIndex,
                                        const TQZSelObjProc& onObject, const TQZSelCharProc& onChar,
                                        const TQZSelAttrProc& onAttr, const TQZSelParProc& onPar) {
  if (startPar == nullptr || endPar == nullptr) {
    startPar = GetSelStart(startIndex);
    endPar = GetSelEnd(endIndex);
  }
  if (startPar == nullptr || endPar == nullptr) return;
  bool stop = false;
  const TParagraph* startTable = startPar->IsTable() ? startPar : startPar->ParentTable();
  const TParagraph* startRow = startPar->IsRow() ? startPar : startPar->ParentRow();
  const auto report = [&](TParagraph* par, int end, int start, bool whole) {
    // The callback receives the end before the start. Containers and cells are passed as whole,
    // with end -1 and start 0.
    if (onPar && !stop) onPar(target, par, stop, end, start, whole);
  };
  const auto container = [&](TParagraph* par) {
    if ((options & qzIterOtherContainers) != 0 && (par == startTable || par == startRow)) return;
    report(par, -1, 0, true);
  };
  // The comparison uses the low 24 bits, which cannot equal this value, so the first character is
  // reported even when only changes are asked for.
  std::uint32_t previousAttr = 0xFFFFFFFFu;
  const auto walkChars = [&](TParagraph* par, int from, int to) {
    const bool attrs = onAttr && par->EnsureCharAttrs();
    for (int i = std::max(from, 0); i < std::min(to, par->CharCount) && !stop; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (attrs && k < par->CharAttr.size()) {
        std::uint32_t& word = par->CharAttr[k];
        if ((options & qzIterAttrChanges) == 0 || (word & 0xFFFFFFu) != previousAttr) onAttr(target, &word, stop, i, par);
        // Read after the callback, which gets the word's address and may change it, so the next
        // character is compared with the value now stored.
        previousAttr = word & 0xFFFFFFu;
      }
      if (onChar && !stop) onChar(target, &par->Text[k], stop, i, par);
      if (onObject && !stop)
        if (qz::TQZTextObj* object = par->ObjectAt(i)) onObject(target, object, stop, i, par);
    }
  };
  TParagraph* table = startPar->IsTable() ? startPar : startPar->ParentTable();
  // With cells selected, the marks decide and the positions are ignored: the whole table of the
  // start is searched, and unmarked cells are passed over.
  if (SelectedCellCount > 0 && table != nullptr) {
    if ((options & qzIterTables) != 0) container(table);
    for (TParagraph* row = table->FirstChild; row != nullptr && !stop; row = row->NextSibling) {
      bool rowReported = false;
      for (TParagraph* cell = row->FirstChild; cell != nullptr && !stop; cell = cell->NextSibling) {
        if (!cell->HasState(parstate::CellSelected)) continue;
        if ((options & qzIterRows) != 0 && !rowReported) {
          container(row);
          rowReported = true;
        }
        report(cell, -1, 0, true);
        walkChars(cell, 0, cell->CharCount);
        for (TParagraph* child = cell->FirstChild; child != nullptr && !stop; child = child->NextPar()) {
          // NextPar runs on into the following cells, so leaving the cell's own descendants ends
          // the loop.
          if (!child->IsDescendantOf(cell)) break;
          report(child, -1, 0, true);
        }
      }
    }
    return;
  }
  // The walk begins below the table and row that hold the start, so these two are reported
  // beforehand and left out if it meets them again.
  if ((options & qzIterTables) != 0 && startTable != nullptr) container(const_cast<TParagraph*>(startTable));
  if ((options & qzIterRows) != 0 && startRow != nullptr) container(const_cast<TParagraph*>(startRow));
  bool first = true;
  for (TParagraph* par = startPar; par != nullptr && !stop; par = par->NextPar()) {
    const bool last = par == endPar;
    if (par->IsTable() || par->IsRow()) {
      if (par != startTable && par != startRow &&
          (options & (par->IsTable() ? qzIterTables : qzIterRows)) != 0)
        container(par);
    } else {
      const int from = par == startPar ? startIndex : 0;
      const int to = last ? endIndex : par->CharCount;
      // Skipping suppresses the report of the paragraph only; its characters in the range are
      // still walked.
      const bool skip = (first && (options & qzIterSkipFirstPar) != 0) ||
                        (last && endIndex == 0 && (options & qzIterSkipEmptyEnd) != 0);
      // An end of CharCount + 1 says that the paragraph's end is selected too. A paragraph of 5
      // characters gives 6, while the last one gives its end index.
      if (!skip) report(par, last ? endIndex : par->CharCount + 1, from, false);
      walkChars(par, from, to);
    }
    first = false;
    if (last) break;
  }
}

// Collects the text through IterateSelection, which takes the current selection because no range
// is passed.
AnsiString TQZRTFDataCursor::GetSelectedTextAnsi(std::uint32_t codePage) {
  TQZStringBuilder builder(500, codePage);
  bool firstPar = true;
  IterateSelection(
      this, 0, nullptr, 0, nullptr, 0, TQZSelObjProc(),
      [&](void*, char16_t* ch, bool&, int, TParagraph*) {
        // The character with code 150 is written as a plain hyphen, whatever the code page.
        const char16_t c = *ch == 150 ? u'-' : *ch;
        // Beyond 8 bits a character goes through the code page rather than losing its high byte.
        if ((codePage != 0 && codePage != 1252) || c > 0xFF)
          builder.AddWideChar(c);
        else
          builder.AddByte(static_cast<char>(c));
      },
      TQZSelAttrProc(),
      [&](void*, TParagraph*, bool&, int, int, bool) {
        // The break is written before each reported paragraph except the first, so the text does
        // not end with an extra one. Reported cells are separated in the same way.
        if (!firstPar) builder.AddByte('\r');
        firstPar = false;
      });
  return builder.GetAnsiString();
}

}  // namespace qz::doc
