// What the cursor answers about its selection and caret without moving them, and its markers:
// saved positions that the paragraph operations keep valid while the text changes.
#include <algorithm>

#include "platform/core/exception.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/selection_attr.h"

namespace qz::doc {

namespace {

// The selection is kept as an anchor and a moving end, with Reversed telling that the moving end
// comes first. GetSelStart and GetSelEnd put the two in order and widen them over tables and
// selected cells, and the queries on length, contents and neighbouring objects build on that pair.
// Cell selections also show in SelectedCellCount and in state flags on the paragraphs, which
// several queries read beside the two ends. Markers form a stack in two parallel lists,
// SavedPositions for the place and markerBlocks_ for its block. PushMarker adds to both,
// CutMarkers trims both, and GotoMarker moves the cursor back to a saved place.
bool IsRowCell(const TParagraph* par) { return par->IsCell() && par->Parent != nullptr && par->Parent->IsRow(); }

}  // namespace

bool TQZRTFDataCursor::HasSelection(bool nonEmpty) const {
  const bool text = SelAnchorPar != nullptr && SelEndPar != nullptr;
  // Selected cells count as a selection even when one of the text ends is null.
  if (!text && SelectedCellCount <= 0) return false;
  // With nonEmpty, two ends at the same paragraph and position count as no selection; without it
  // such a collapsed selection still counts.
  if (nonEmpty && text && SelAnchorPar == SelEndPar && SelAnchorPos == SelEndPos) return false;
  return true;
}

TParagraph* TQZRTFDataCursor::GetSelStart(int& index) const {
  // The out parameter is set before the first exit, so a caller that gets null still reads 0
  // rather than an unset value.
  index = 0;
  if (SelAnchorPar == nullptr || SelEndPar == nullptr) return nullptr;
  TParagraph* start = Reversed ? SelEndPar : SelAnchorPar;
  const TParagraph* other = Reversed ? SelAnchorPar : SelEndPar;
  index = Reversed ? SelEndPos : SelAnchorPos;
  // When the other end lies inside the start cell, that cell is the answer, and neither widening
  // step below applies.
  if (start->IsCell() && other->IsDescendantOf(start)) return start;
  // A selection from the very start of a table takes the table with it.
  if (index == 0 && SelectedCellCount == 0 && start->IsCell() && start != other &&
      start->PrevSibling == nullptr && start->Parent != nullptr && start->Parent->IsRow() &&
      start->Parent->PrevSibling == nullptr && start->Parent->Parent != nullptr)
    return start->Parent->Parent;
  // Steps left over adjoining selected cells, so the result is the first cell of the run and not
  // the one where selecting began. The index stays that of the original end.
  if (SelectedCellCount > 0 && start->IsCell())
    while (start->PrevSibling != nullptr && start->PrevSibling->IsCell() &&
           start->PrevSibling->HasState(parstate::Selected))
      start = start->PrevSibling;
  return start;
}

TParagraph* TQZRTFDataCursor::GetSelEnd(int& index) const {
  index = 0;
  if (SelAnchorPar == nullptr || SelEndPar == nullptr) return nullptr;
  TParagraph* end = Reversed ? SelAnchorPar : SelEndPar;
  index = Reversed ? SelAnchorPos : SelEndPos;
  // Mirrors the start: the end moves right to the last adjoining selected cell of the row, with
  // its index unchanged.
  if (SelectedCellCount > 0 && end->IsCell())
    while (end->NextSibling != nullptr && end->NextSibling->IsCell() &&
           end->NextSibling->HasState(parstate::Selected))
      end = end->NextSibling;
  return end;
}

int TQZRTFDataCursor::GetSelLength() const {
  int startIndex = 0, endIndex = 0;
  const TParagraph* start = GetSelStart(startIndex);
  const TParagraph* end = GetSelEnd(endIndex);
  if (start == nullptr || end == nullptr) return 0;
  // Within one paragraph the indexes are enough and no block is needed: from 3 to 8 gives 5.
  // Widening can leave the indexes out of order, so the result is held at 0 or more.
  if (start == end) return std::max(endIndex - startIndex, 0);
  if (block_ == nullptr) return 0;
  const int from = block_->GetCharPos(start, startIndex);
  const int to = block_->GetCharPos(end, endIndex);
  // A negative character position means that an end was not found in the block, and the length is
  // then 0.
  return from < 0 || to < 0 ? 0 : std::max(to - from, 0);
}

int TQZRTFDataCursor::GetSelCharStart() const {
  int index = 0;
  const TParagraph* start = GetSelStart(index);
  // The answer is -1 and not 0 here, because 0 could be taken for a real position.
  if (start == nullptr || block_ == nullptr) return -1;
  return block_->GetCharPos(start, index);
}

int TQZRTFDataCursor::GetCharPosition() const {
  if (block_ == nullptr) return -1;
  return block_->GetCharPos(ActivePar, CaretPos);
}

void TQZRTFDataCursor::SetCharPosition(int position) {
  if (block_ == nullptr) return;
  int index = 0;
  // If no paragraph is found for the position, the caret stays where it is.
  if (TParagraph* par = block_->FindCharPos(position, index)) MoveTo(par, index, true, 0);
}

bool TQZRTFDataCursor::IsInSelection(const TParagraph* par, int index) const {
  if (par == nullptr || SelAnchorPar == nullptr || SelEndPar == nullptr || par->DataBlock() != block_)
    return false;
  // The state flag answers for whole paragraphs, whatever the index. Paragraphs strictly between
  // the ends depend on it, since the comparisons below know only the first and the last one.
  if (par->HasState(parstate::Selected)) return true;
  int startIndex = 0, endIndex = 0;
  const TParagraph* start = GetSelStart(startIndex);
  const TParagraph* end = GetSelEnd(endIndex);
  // The range is half open: with start 2 and end 5 in one paragraph, indexes 2, 3 and 4 are inside
  // and 5 is not.
  if (par == start) return index >= startIndex && (par != end || index < endIndex);
  if (par == end) return index < endIndex;
  return false;
}

// The result is a set of bits. Selected cells are judged by their flags over the whole table, and
// other selections by three walks from start to end.
std::uint32_t TQZRTFDataCursor::GetSelectionContents() const {
  std::uint32_t result = 0;
  int startIndex = 0, endIndex = 0;
  TParagraph* start = GetSelStart(startIndex);
  TParagraph* end = GetSelEnd(endIndex);
  if (SelectedCellCount > 0 && start != nullptr && start->IsCell()) {
    const TParagraph* table = start->ParentTable();
    if (table != nullptr) {
      // Both begin true and are disproved row by row. In a table of two rows by two cells,
      // selecting the first row gives 4 and 0x10, selecting everything adds 8, and a single cell
      // leaves only 4.
      bool all = true, noMixedRow = true;
      for (const TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling) {
        bool some = false, missing = false;
        for (const TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling) {
          if (!cell->HasState(parstate::CellSelected)) {
            missing = true;
            continue;
          }
          some = true;
          if (cell->HasState(parstate::HorzMerged)) result |= 0x40;
          if (cell->HasState(parstate::VertMerged)) result |= 0x80;
        }
        if (missing) all = false;
        if (some && missing) noMixedRow = false;
        if (some) result |= 4;
      }
      // Without a single flagged cell the walk over the table proves nothing, and the general path
      // below decides.
      if (result & 4) {
        if (all) result |= 8;
        if (noMixedRow) result |= 0x10;
        return result;
      }
    }
  }
  if (start == nullptr || end == nullptr) return result;
  // The objects in the range.
  for (const TParagraph* par = start; par != nullptr; par = par->NextPar()) {
    const int from = par == start ? startIndex : 0;
    const int to = par == end ? endIndex : par->CharCount;
    // Both bounds are clamped to the paragraph, so an end index outside the text cannot ask for an
    // object that is not there.
    for (int i = std::max(from, 0); i < std::min(to, par->CharCount); ++i)
      if (const qz::TQZTextObj* object = par->ObjectAt(i)) {
        if (object->ObjType == qzobjMergeField) result |= 0x100;
        if (object->ObjType == qzobjHyperlink) result |= 0x200;
        if (object->ObjType == qzobjImage) result |= 0x400;
      }
    if (par == end) break;
  }
  // Tables, rows and cells between the ends.
  bool metTablePart = false;
  for (const TParagraph* par = start; par != nullptr; par = par->NextPar()) {
    if (par->IsTable()) result |= 8;
    // A start that is itself a row cell does not count, so a selection that stays in one cell ends
    // at the return below without the cell bits.
    if (par->IsRow() || (par != start && IsRowCell(par))) metTablePart = true;
    if (par == end) break;
  }
  if (!metTablePart) return result;
  if (start->Parent == nullptr && end->Parent == nullptr) result |= 8;
  // The range runs from the very start of the first sibling to the very end of the last one, which
  // sets 8 and 0x20 together.
  if (start->PrevSibling == nullptr && startIndex == 0 && end->NextSibling == nullptr &&
      endIndex >= end->CharCount)
    result |= 0x28;
  bool cellPassed = false;
  for (const TParagraph* par = start; par != nullptr; par = par->NextPar()) {
    if (IsRowCell(par)) {
      cellPassed = true;
      if (par->HasState(parstate::HorzMerged)) result |= 0x40;
      if (par->HasState(parstate::VertMerged)) result |= 0x80;
      // Bit 4 is set only when the range reaches the last cell of a row and that cell has no
      // children.
      if (par->NextSibling == nullptr && !par->HasChildren()) result |= 4;
    }
    if (par == end) break;
  }
  // Takes back the 8 set above when the walk met no cell of a row.
  if (!cellPassed) result &= ~std::uint32_t{8};
  return result;
}

qz::TQZAbstractCharAttrInterface* TQZRTFDataCursor::GetCurrentAttrInterface() const {
  // A collapsed selection is enough to choose the selection's attributes. The cursor keeps
  // ownership of the object returned.
  if (HasSelection(false)) return selectionAttr_.get();
  return writingModeAttr_.get();
}

qz::TQZTextObj* TQZRTFDataCursor::GetCaretTextObj() const {
  return ActivePar != nullptr ? ActivePar->ObjectAt(CaretPos) : nullptr;
}

qz::TQZTextObj* TQZRTFDataCursor::GetTextObjBeforeCaret() const {
  return ActivePar != nullptr && CaretPos > 0 ? ActivePar->ObjectAt(CaretPos - 1) : nullptr;
}

qz::TQZTextObj* TQZRTFDataCursor::GetTextObjBeforeSel() const {
  int index = 0;
  const TParagraph* start = GetSelStart(index);
  // At index 0 the answer is null; the previous paragraph is not searched.
  return start != nullptr && index > 0 ? start->ObjectAt(index - 1) : nullptr;
}

qz::TQZTextObj* TQZRTFDataCursor::GetTextObjAfterSel() const {
  int index = 0;
  const TParagraph* end = GetSelEnd(index);
  return end != nullptr ? end->ObjectAt(index) : nullptr;
}

qz::TQZTextObj* TQZRTFDataCursor::GetSelectedTextObj() const {
  int startIndex = 0, endIndex = 0;
  const TParagraph* start = GetSelStart(startIndex);
  const TParagraph* end = GetSelEnd(endIndex);
  if (start == nullptr || end == nullptr) return nullptr;
  // Exactly one selected position is answered by its object, with no look at pair numbers.
  if (start == end && endIndex - startIndex == 1) return start->ObjectAt(startIndex);
  if (endIndex <= 0) return nullptr;
  qz::TQZTextObj* first = start->ObjectAt(startIndex);
  // The end index is exclusive, so the last selected object sits one before it. For a range from 2
  // to 6, the objects at 2 and 5 must share a PairNumber, and the first of them is returned.
  const qz::TQZTextObj* last = end->ObjectAt(endIndex - 1);
  if (first != nullptr && last != nullptr && first->PairNumber == last->PairNumber) return first;
  return nullptr;
}

int TQZRTFDataCursor::GetCaretLineIndex() const {
  return ActivePar != nullptr ? ActivePar->LineOfPos(CaretPos, CaretAtLineEnd) : 0;
}

int TQZRTFDataCursor::GetAnchorColumn() const {
  return SelAnchorPar != nullptr ? SelAnchorPar->ColumnInLine(SelAnchorPos) : 0;
}

int TQZRTFDataCursor::GetMovingEndColumn() const {
  return SelEndPar != nullptr ? SelEndPar->ColumnInLine(SelEndPos) : 0;
}

void TQZRTFDataCursor::SetAnchorColumn(int column) {
  // The old position goes in with the column, so the new one is worked out from the line where the
  // anchor already is, in the same paragraph.
  if (SelAnchorPar != nullptr) SelAnchorPos = SelAnchorPar->PosInLine(SelAnchorPos, column);
}

void TQZRTFDataCursor::SetMovingEndColumn(int column) {
  if (SelEndPar != nullptr) SelEndPos = SelEndPar->PosInLine(SelEndPos, column);
}

void TQZRTFDataCursor::EnableForms() {
  // An unmatched call leaves the counter alone, so that the next pair still works.
  if (FormsLock <= 0) throw pw::Exception("DisableForms/EnableForms calls do not match");
  --FormsLock;
}

void TQZRTFDataCursor::LockSelection(bool lock) {
  // Locking also leaves select mode, and unlocking does not bring it back.
  if (lock) SelectMode = false;
  SelectionLocked = lock;
}

void TQZRTFDataCursor::SetSelectMode(bool on) {
  // Repeating the current mode changes nothing, so a second call with true keeps the anchor
  // already set.
  if (on == SelectMode) return;
  if (on) {
    SelAnchorPar = ActivePar;
    SelAnchorPos = CaretPos;
    // The moving end stays null until something sets it, so HasSelection sees no text selection
    // right after the mode is turned on.
    SelEndPar = nullptr;
    SelEndPos = 0;
    Reversed = false;
  }
  SelectMode = on;
  WordExtension = WordExtensionState();
}

std::int32_t TQZRTFDataCursor::NewHotRangeId() {
  ++HotId;
  // The record is rebuilt from its old StartIndex alone; nothing else of the previous range is
  // carried over.
  HotRange = HotRangeRecord{HotRange.StartIndex};
  return HotId;
}

// ---------------------------------------------------------------- markers

int TQZRTFDataCursor::PushMarker() {
  // Without a block or an active paragraph an empty marker is pushed, so each push adds one entry
  // and a later pop stays matched.
  if (block_ != nullptr && ActivePar != nullptr) return PushMarkerAt(ActivePar, CaretPos);
  return PushMarkerAt(nullptr, 0);
}

int TQZRTFDataCursor::PushMarkerAt(TParagraph* par, int index) {
  // Evens out the two lists first. With three positions and one block, the new block would
  // otherwise land at index 1 while its position lands at index 3.
  markerBlocks_.resize(SavedPositions.size());
  if (SavedPositions.size() == SavedPositions.capacity()) SavedPositions.reserve(SavedPositions.size() + 10);
  if (par == nullptr) {
    SavedPositions.push_back(TQZTextPos());
    markerBlocks_.push_back(nullptr);
  } else {
    SavedPositions.push_back({par, std::max(index, 0)});
    markerBlocks_.push_back(par->DataBlock());
    // Flags the paragraph as holding a saved position. CutMarkers does not clear the flag, so it
    // alone does not prove that a marker still exists.
    par->IncludeState(parstate::SavedPos);
  }
  // The count after the push is also the number of the new marker, as numbers start at 1.
  return MarkerCount();
}

void TQZRTFDataCursor::CutMarkers(int number) {
  // Numbers outside 1 to the count are ignored. Otherwise the marker goes together with those
  // above it: with five markers, cutting 3 leaves two.
  if (number <= 0 || number - 1 >= MarkerCount()) return;
  SavedPositions.resize(static_cast<std::size_t>(number - 1));
  // The block list may be the shorter one, and the minimum keeps this call from lengthening it.
  markerBlocks_.resize(std::min(markerBlocks_.size(), SavedPositions.size()));
}

bool TQZRTFDataCursor::GotoMarker(bool pop, int number) {
  // Negative numbers count from the top: with four markers, -1 becomes 4 and -4 becomes 1, while
  // -5 becomes 0 and is refused.
  if (number < 0) number += MarkerCount() + 1;
  if (number <= 0 || number > MarkerCount()) return false;
  const std::size_t k = static_cast<std::size_t>(number - 1);
  // Copied before the pop, which would remove the entry from the list.
  const TQZTextPos marker = SavedPositions[k];
  // Positions saved by the model without a block beside them take their paragraph's.
  const qz::TQZRTFDataBlock* block =
      k < markerBlocks_.size() ? markerBlocks_[k] : marker.Par != nullptr ? marker.Par->DataBlock() : nullptr;
  // The pop happens before the checks below, so the marker is gone even when the move then fails.
  if (pop) CutMarkers(number);
  // An empty marker restores the state without a block, and that counts as success.
  if (block == nullptr && marker.Par == nullptr) {
    SetRTFDataBlock(nullptr);
    return true;
  }
  // The document is asked for the block before the paragraph is dereferenced here. A paragraph
  // that now belongs to another block is refused as well.
  if (marker.Par == nullptr || block == nullptr || !document_->ContainsBlock(block) ||
      marker.Par->DataBlock() != block)
    return false;
  // The block is switched first, because the saved position is a place inside it.
  SetRTFDataBlock(static_cast<TQZRTFDataBlock*>(const_cast<qz::TQZRTFDataBlock*>(block)));
  return MoveTo(marker.Par, marker.Pos, true, 0);
}

}  // namespace qz::doc
