// Attribute changes through the cursor: a change list laid over the selection (or a given
// range, or every selected cell), and the attributes at the caret read into the document's
// writing attributes so that the editor shows them and typed text takes them.
#include <algorithm>
#include <climits>
#include <vector>

#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/selection_attr.h"

namespace qz::doc {
namespace {

constexpr std::uint8_t kAttrCaption = 4;
// Bit tested in the result of GetProtection: set, it keeps a character's attributes from being
// changed and, under kRuleDontUseAttrOfProtected, from being picked up at the caret.
constexpr std::uint8_t kNoOverwrite = 0x01;
constexpr std::uint32_t kRuleDontProtectAttributes = 1u << 15;
constexpr std::uint32_t kRuleDontUseAttrOfProtected = 1u << 16;

}  // namespace

// Picks one target in this order: the given range when startPar is set, else the selected cells,
// else the selection. A null endPar keeps the range within startPar. The two bool arguments are
// ignored.
void TQZRTFDataCursor::ApplyAttrChanges(bool, bool, TParagraph* startPar, int startIndex, TParagraph* endPar,
                                        int endIndex, const TQZChangeRecord* list, int count, int highIndex) {
  // highIndex is the index of the last record, so -1 stands for an empty list.
  if (list == nullptr || highIndex < 0) return;
  // A negative count takes the whole list: highIndex 2 gives 3 records.
  if (count < 0) count = highIndex + 1;
  // The list holds highIndex + 1 records: a larger count must not read past them.
  const std::vector<TQZChangeRecord> records(list, list + std::min(count, highIndex + 1));
  // A count of 0 ends here, before an undo group is opened or a notification goes out.
  if (records.empty()) return;
  // A list made up only of word-bit records opens no undo group.
  const bool undo = engine_ != nullptr && (engine_->EditOptions & qzActivateUndo) != 0 &&
                    document_->UndoRecorder != nullptr &&
                    std::any_of(records.begin(), records.end(), [](const TQZChangeRecord& r) { return r.Kind != qzchOrWordBits && r.Kind != qzchClearWordBits; });
  if (undo) document_->UndoRecorder->BeginGroup();
  try {
    if (startPar != nullptr) {
      ApplyAttrChangesTo(startPar, startIndex, endPar != nullptr ? endPar : startPar, endIndex, records, false);
    } else if (SelectedCellCount > 0) {
      // Each cell is walked from itself to its last descendant, so nested paragraphs are reached
      // too. In cell mode the indexes don't matter, as each paragraph is taken in full.
      for (TParagraph* cell : GetSelectedCells(true, false))
        ApplyAttrChangesTo(cell, 0, cell->LastDescendant() != nullptr ? cell->LastDescendant() : cell, INT_MAX,
                           records, true);
    } else {
      int si = 0, ei = 0;
      TParagraph* s = GetSelStart(si);
      TParagraph* e = GetSelEnd(ei);
      if (s != nullptr && e != nullptr) ApplyAttrChangesTo(s, si, e, ei, records, false);
    }
  } catch (...) {
    // The group is closed before the exception travels on, so that BeginGroup keeps its matching
    // EndGroup.
    if (undo) document_->UndoRecorder->EndGroup();
    throw;
  }
  if (undo) document_->UndoRecorder->EndGroup();
  document_->BroadcastNotify(qznTextChanged, nullptr, nullptr);
  if (SelectionAttr != nullptr) SelectionAttr->MarkForReread();
}

// Walks from startPar along NextPar up to and including endPar, which must therefore lie at or
// after startPar; otherwise the walk runs on until NextPar answers null. Character records rewrite
// attribute words, paragraph records go to the paragraph's own style.
void TQZRTFDataCursor::ApplyAttrChangesTo(TParagraph* startPar, int startIndex, TParagraph* endPar, int endIndex,
                                          const std::vector<TQZChangeRecord>& records, bool cellMode) {
  bool cacheChanges = false, flagChanges = false, clearing = false;
  std::vector<TQZChangeRecord> parRecords;
  for (const TQZChangeRecord& record : records) {
    cacheChanges = cacheChanges || IsCharKind(record.Kind);
    flagChanges = flagChanges || (record.Kind == qzchOrWordBits || record.Kind == qzchClearWordBits);
    clearing = clearing || record.Kind == qzchClearCharIndexes;
    // qzchClearCharIndexes stays out of the paragraph list because it is carried out on the
    // attribute words and the end mark.
    if (IsParKind(record.Kind) && record.Kind != qzchClearCharIndexes) parRecords.push_back(record);
  }
  const bool charChanges = cacheChanges || flagChanges || clearing;
  const std::uint32_t rules = engine_ != nullptr ? engine_->ProtectionRules() : 0;
  // A positive ProtectionOffCount suspends protection, and kRuleDontProtectAttributes lifts it for
  // attributes even where selected text is protected.
  const bool protect = rules != 0 && (rules & kRuleProtectSelectedTextToo) != 0 &&
                       (rules & kRuleDontProtectAttributes) == 0 && engine_->ProtectionOffCount() <= 0;
  const bool undo = engine_ != nullptr && (engine_->EditOptions & qzActivateUndo) != 0 &&
                    document_->UndoRecorder != nullptr && (cacheChanges || clearing || !parRecords.empty());
  const auto isProtected = [&](TParagraph* par, int index) {
    return protect && (engine_->GetProtection(par, index, true) & kNoOverwrite) != 0;
  };
  for (TParagraph* par = startPar; par != nullptr; par = par->NextPar()) {
    const bool first = par == startPar, last = par == endPar;
    // In a cell selection only the paragraphs marked whole change.
    if (cellMode && !par->HasState(parstate::Selected)) {
      // The end has to be tested before skipping, or an unmarked endPar would let the walk run
      // past the range.
      if (last) break;
      continue;
    }
    const int from = first && !cellMode ? std::clamp(startIndex, 0, par->CharCount) : 0;
    // With 10 characters, a range from 3 to 50 inside one paragraph becomes 3 to 10; paragraphs
    // between the two ends are taken whole.
    const int to = last && !cellMode ? std::clamp(endIndex, 0, par->CharCount) : par->CharCount;
    // A selection that spans several paragraphs and stops at index 0 of a non-empty last one
    // leaves that paragraph's attributes alone.
    const bool parChanges = !parRecords.empty() && TakesParChanges(par) &&
                            (!last || to > 0 || par->CharCount == 0 || cellMode || par == startPar);
    // The protection found at the first position decides for the whole paragraph, its paragraph
    // attributes included. An empty paragraph is asked with -1, for its end mark.
    if (!isProtected(par, par->CharCount == 0 ? -1 : from) && (charChanges || parChanges)) {
      // The snapshot must precede the first write, since it holds the state that undo returns to.
      if (undo) document_->UndoRecorder->Save(par, cacheChanges ? qzusParText : qzusParAttrs, 0, nullptr, kAttrCaption);
      if (cacheChanges) par->MarkChanged();
      if (par->CharCount == 0) {
        // An empty paragraph keeps what its next typed characters take in its end mark.
        if (cacheChanges || clearing) TransformAttrWord(par, par->EndMarkAttr, records);
      } else if (charChanges && to > from && par->EnsureCharAttrs()) {
        // Protected characters further along are passed over one by one, while their neighbours
        // still change.
        for (int i = from; i < to; ++i)
          if (!isProtected(par, i)) TransformAttrWord(par, par->CharAttr[static_cast<std::size_t>(i)], records);
        // Clearing from the paragraph's start also drops the attribute index in the end mark and
        // keeps its flag bits.
        if (clearing && from == 0) par->EndMarkAttr &= kQZAttrFlagMask;
      }
      if (parChanges)
        par->TQZTextStyle::ApplyChangeList(parRecords.data(), static_cast<int>(parRecords.size()) - 1,
                                           static_cast<int>(parRecords.size()));
      if (parChanges || charChanges) par->MarkTextChanged();
    }
    if (last) break;
  }
}

void TQZRTFDataCursor::ReadCaretCharAttr() {
  TParagraph* par = ActivePar;
  if (par == nullptr || document_->WritingAttr == nullptr) return;
  // At the end of the text the caret stands behind the last character, so that one is read: 5
  // characters and caret 5 give index 4.
  const int index = std::clamp(CaretPos, 0, std::max(par->CharCount - 1, 0));
  // While the caret stays exactly at the locked position, the writing attributes are left as they
  // are; at any other position they are read again.
  if (AttrLockPar != nullptr && AttrLockPar == par && AttrLockPos == CaretPos) return;
  const std::uint32_t rules = engine_ != nullptr ? engine_->ProtectionRules() : 0;
  const bool skipProtected = (rules & kRuleDontUseAttrOfProtected) != 0;
  TQZAttrRecord record;
  // Between the halves of an empty pair the caret writes with the opening half's attributes.
  const qz::TQZTextObj* object = par->ObjectAt(CaretPos);
  if (object != nullptr && (object->Mode & kQZObjModeClosing) != 0 && CaretPos > 0 &&
      par->ObjectAt(CaretPos - 1) != nullptr && (par->ObjectAt(CaretPos - 1)->Mode & kQZObjModeOpening) != 0) {
    // Masking out the flag bits leaves the bare attribute index.
    document_->WritingAttr->SetCharAttrIndex(par->AttrWordAt(CaretPos - 1) & ~kQZAttrFlagMask);
  } else if (par->CharCount > 0 || (par->EndMarkAttr & ~kQZAttrFlagMask) == 0) {
    TQZSkipCharTest skip;
    if (skipProtected && engine_ != nullptr)
      skip = [](qz::TQZRTFEngineBasis* engine, TParagraph* p, int i, int) {
        return (engine->GetProtection(p, i, true) & kNoOverwrite) != 0;
      };
    par->GetCharAttrAt(index, record, skip, engine_);
    // The record read from the text becomes an index in the attribute cache, or 0 when the
    // document has no property store.
    document_->WritingAttr->SetCharAttrIndex(document_->Props != nullptr ? document_->Props->AttrCache().AddCharAttr(record) : 0);
  } else {
    // Reached only for an empty paragraph whose end mark holds a nonzero index; that index is what
    // typed text takes.
    document_->WritingAttr->SetCharAttrIndex(par->EndMarkAttr & ~kQZAttrFlagMask);
  }
  if (SelectionAttr != nullptr) SelectionAttr->MarkForReread();
}

// Remembers the caret's present place for the test in ReadCaretCharAttr. Unlocking sets the
// paragraph to null, which makes that test fail.
void TQZRTFDataCursor::LockCharAttrPosition(bool lock) {
  AttrLockPar = lock ? ActivePar : nullptr;
  AttrLockPos = lock ? CaretPos : 0;
}

}  // namespace qz::doc
