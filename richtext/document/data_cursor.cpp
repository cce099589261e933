// The cursor's block, engine, caret and selection anchor as the document drives them.
#include "richtext/document/data_cursor.h"

#include "platform/core/exception.h"

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_finder.h"
#include <algorithm>
#include <vector>

#include "richtext/model/attr_interfaces.h"
#include "richtext/model/property_store.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/selection_attr.h"

namespace qz::doc {

// Ties a document's cursor to one block, keeps its caret and selection ends valid, and walks
// ranges of text to apply attribute changes. Switching blocks clears the old selection first, then
// places the caret and notifies the document. ApplyChangeList sorts its records and runs on
// IterateSelection, whose paragraph callback saves undo and changes paragraph attributes before
// the character callback passes each attribute word to TransformAttrWord. The constructor creates
// the four attribute views, which this class owns while the base class holds plain pointers to
// them.
TQZRTFDataCursor::TQZRTFDataCursor(TQZRTFDataCollection* document)
    : document_(document),
      emulator_(std::make_unique<qz::TQZTAttrEmulator>(this)),
      caretAttr_(std::make_unique<qz::TQZCursorCharAttrInterface>(this)),
      selectionAttr_(std::make_unique<qz::TQZSelectedTextAttrInterface>(this)),
      writingModeAttr_(std::make_unique<qz::TQZCurrentWritingmodeAttrInterface>(this)) {
  Owner = document;
  Emulator = emulator_.get();
  CaretAttr = caretAttr_.get();
  SelectionAttr = selectionAttr_.get();
  WritingModeAttr = writingModeAttr_.get();
}

// Defined here because the header only forward-declares TQZTextFinder, and destroying the
// unique_ptr to it needs the complete type.
TQZRTFDataCursor::~TQZRTFDataCursor() = default;

TQZTextFinder& TQZRTFDataCursor::Finder() {
  if (finder_ == nullptr) finder_ = std::make_unique<TQZTextFinder>(this);
  return *finder_;
}

int TQZRTFDataCursor::BorderCarryCount() const { return writingModeAttr_->BorderCarry; }

qz::TQZRTFDataBlock* TQZRTFDataCursor::GetRTFDataBlock() { return block_; }

// Resets the pointers only: selection marks on the paragraphs stay, unlike with HideSelection.
void TQZRTFDataCursor::ForgetCaret() {
  ActivePar = nullptr;
  CaretPos = 0;
  SelAnchorPar = nullptr;
  SelAnchorPos = 0;
  SelEndPar = nullptr;
  SelEndPos = 0;
}

// Call this while the paragraphs still exist, since the test asks each remembered paragraph for
// its block.
void TQZRTFDataCursor::ForgetParagraphsOf(const qz::TQZRTFDataBlock* block) {
  const auto inBlock = [block](const TParagraph* par) { return par != nullptr && par->DataBlock() == block; };
  if (inBlock(ActivePar)) {
    ActivePar = nullptr;
    CaretPos = 0;
  }
  // A text selection needs both ends, so losing one drops the other as well.
  if (inBlock(SelAnchorPar) || inBlock(SelEndPar)) {
    SelAnchorPar = SelEndPar = nullptr;
    SelAnchorPos = SelEndPos = 0;
  }
  if (inBlock(WholeParMarker)) WholeParMarker = nullptr;
  if (inBlock(CellRef)) {
    CellRef = nullptr;
    SelectedCellCount = 0;
  }
  if (inBlock(FoundStart.Par) || inBlock(FoundEnd.Par)) FoundStart = FoundEnd = TQZTextPos();
  // Markers keep their numbers; one whose paragraph went can no longer be gone to.
  for (TQZTextPos& saved : SavedPositions)
    if (inBlock(saved.Par)) saved = TQZTextPos();
}

void TQZRTFDataCursor::SetRTFDataBlock(TQZRTFDataBlock* block) {
  // Setting the current block again asks no handler, sends no notification and keeps caret and
  // selection.
  if (block == block_) return;
  if (block == nullptr) {
    ForgetCaret();
    WholeParMarker = nullptr;
    SelectedObject = nullptr;
    block_ = nullptr;
    document_->BroadcastNotify(qznCursorBlockChanged, nullptr, nullptr);
    return;
  }
  // The handler is asked before anything changes, so a veto leaves the cursor exactly where it
  // was. Leaving all blocks, above, cannot be vetoed.
  if (document_->OnBlockChange) {
    bool veto = false;
    document_->OnBlockChange(document_, block, veto);
    if (veto) return;
  }
  if (!document_->ContainsBlock(block)) throw pw::Exception("Text buffer corrupted!");
  // Must run before block_ changes, because it clears the marks by walking the paragraphs of
  // block_.
  HideSelection();
  WholeParMarker = nullptr;
  SelectedObject = nullptr;
  block_ = block;
  // A caret that already lies in the new block keeps its place.
  if (ActivePar == nullptr || ActivePar->DataBlock() != block) {
    TParagraph* first = block->GetFirstPar();
    // The caret goes into the table's first cell; if there is none, it stays on the table
    // paragraph itself.
    if (first != nullptr && first->IsTable())
      if (TParagraph* cell = first->FirstCell()) first = cell;
    ActivePar = first;
    CaretPos = 0;
  }
  document_->BroadcastNotify(qznCursorBlockChanged, block, nullptr);
}

TParagraph* TQZRTFDataCursor::GetBlockFirstPar() const {
  return block_ != nullptr ? block_->FirstPar : nullptr;
}

// The position may equal CharCount, behind the last character: with 5 characters, 9 becomes 5 and
// -1 becomes 0. The caller must pass a paragraph of the cursor's block, as that is not checked
// here.
void TQZRTFDataCursor::PlaceCaret(TParagraph* par, int pos) {
  ActivePar = par;
  CaretPos = par != nullptr ? std::clamp(pos, 0, par->CharCount) : 0;
}

bool TQZRTFDataCursor::HideSelection() {
  Reversed = false;
  FieldSelection = false;
  bool had = false;
  // A lone anchor without a moving end does not count as a selection: it is reset below, but
  // silently and with a false result.
  if (block_ != nullptr && (SelectedCellCount > 0 || (SelAnchorPar != nullptr && SelEndPar != nullptr) ||
                            WholeParMarker != nullptr)) {
    // The whole block is walked, not just the range between the ends, so no mark depends on the
    // ends still being right.
    for (TParagraph* par = block_->FirstPar; par != nullptr; par = par->NextPar()) {
      par->ExcludeState(parstate::Selected);
      par->ExcludeState(parstate::CellSelected);
    }
    had = true;
  }
  SelAnchorPar = nullptr;
  SelAnchorPos = 0;
  SelEndPar = nullptr;
  SelEndPos = 0;
  SelectedCellCount = 0;
  WholeParMarker = nullptr;
  SelectMode = false;
  // Sent after the fields are reset, so listeners already find the selection gone.
  if (had) {
    document_->BroadcastNotify(qznRepaint, nullptr, nullptr);
    document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
  }
  return had;
}

// For each paragraph onPar comes first, then onText once for the covered piece, then onChar for
// each character in it. ApplyChangeList relies on this order to save undo before any character
// changes.
void TQZRTFDataCursor::IterateSelection(void* sender, std::uint32_t options,
                                        const TQZTextRange* range, const TQZIterTextProc& onText,
                                        const TQZIterCharProc& onChar, const TQZIterParProc& onPar) {
  TQZTextRange walk;
  if (range != nullptr) {
    walk = *range;
  } else {
    // Without an explicit range the selection is walked, with the caret standing in for a moving
    // end that is not set.
    if (SelAnchorPar == nullptr) return;
    walk = {SelAnchorPar, SelAnchorPos, SelEndPar != nullptr ? SelEndPar : ActivePar,
            SelEndPar != nullptr ? SelEndPos : CaretPos};
    // The anchor may lie after the other end.
    const auto follows = [](const TParagraph* from, const TParagraph* to) {
      for (const TParagraph* p = from; p != nullptr; p = p->NextPar())
        if (p == to) return true;
      return false;
    };
    // In one paragraph the positions decide: 8 to 3 becomes 3 to 8. Across paragraphs the ends
    // swap only if the start is reachable from the end and not the other way round, so unrelated
    // ends stay as they are. An explicit range is never reordered and must come in document order.
    const bool swap = walk.StartPar == walk.EndPar ? walk.StartPos > walk.EndPos
                                                   : !follows(walk.StartPar, walk.EndPar) &&
                                                         follows(walk.EndPar, walk.StartPar);
    if (swap) {
      std::swap(walk.StartPar, walk.EndPar);
      std::swap(walk.StartPos, walk.EndPos);
    }
  }
  if (walk.StartPar == nullptr) return;
  // An end that the walk never meets (none, or in another block) ends it with the block.
  for (TParagraph* par = walk.StartPar; par != nullptr; par = par->NextPar()) {
    const bool last = par == walk.EndPar;
    const int from = par == walk.StartPar ? std::clamp(walk.StartPos, 0, par->CharCount) : 0;
    // For paragraphs of 10, 4 and 6 characters, a range from 7 in the first to 2 in the third
    // covers 7 to 10, 0 to 4 and 0 to 2.
    const int to = last ? std::clamp(walk.EndPos, 0, par->CharCount) : par->CharCount;
    // Called for empty pieces too. The bounds are already computed, so the callback must not
    // change the paragraph's length.
    if (onPar) onPar(par);
    if (to > from) {
      if (onText) onText(par, from, to - from);
      // The callback receives a reference to the stored attribute word and can change it in place.
      if (onChar && par->EnsureCharAttrs())
        for (int i = from; i < to; ++i) onChar(par, i, par->CharAttr[static_cast<std::size_t>(i)]);
    }
    if (last) break;
  }
}

bool IsCharKind(std::uint8_t kind) {
  return (kind >= qzchClearCharAttrs && kind <= qzchIncCharAttr) || kind == qzchRemoveBaseCharAttrs;
}
bool IsWordKind(std::uint8_t kind) {
  return kind == qzchOrWordBits || kind == qzchClearWordBits || kind == qzchClearCharIndexes;
}
// qzchClearCharIndexes passes both this test and IsWordKind, so such a record acts on the
// characters and on the paragraph.
bool IsParKind(std::uint8_t kind) {
  return !IsCharKind(kind) && kind != qzchOrWordBits && kind != qzchClearWordBits;
}
// Tables, rows and report bands carry no paragraph attributes of their own to change.
bool TakesParChanges(const TParagraph* par) {
  switch (par->ParType) {
    case ptTable: case ptRow: case ptGroup: case ptHeader: case ptData: case ptFooter:
      return false;
    default:
      return true;
  }
}


// A word combines flag bits, under kQZAttrFlagMask, with an index into the attribute cache in the
// remaining bits. Records apply in list order, which matters: setting bit 4 and then clearing it
// leaves it off, while the reverse leaves it on.
void TQZRTFDataCursor::TransformAttrWord(TParagraph* par, std::uint32_t& word,
                                         const std::vector<TQZChangeRecord>& records) {
  TQZRTFProps* props = document_->Props;
  TQZStoredCharAttrInterface work(document_);
  for (std::size_t i = 0; i < records.size();) {
    const TQZChangeRecord& record = records[i];
    if (record.Kind == qzchOrWordBits) {
      word |= static_cast<std::uint32_t>(record.Y);
    } else if (record.Kind == qzchClearWordBits) {
      word &= ~static_cast<std::uint32_t>(record.Y);
    } else if (record.Kind == qzchClearCharIndexes) {
      // Only the flags survive; the index part becomes 0.
      word &= kQZAttrFlagMask;
    } else if (IsCharKind(record.Kind) && props != nullptr) {
      // A run of attribute kinds goes through the cache once.
      std::size_t end = i;
      while (end < records.size() && IsCharKind(records[end].Kind)) ++end;
      // With two attribute records, a word-bit record and another attribute record, the first pass
      // takes records 0 and 1, and record 3 gets a pass of its own after the bits have changed.
      TQZAttrRecord attrs;
      props->AttrCache().GetCharAttr(word & ~kQZAttrFlagMask, attrs);
      work.SetAttrRecord(attrs);
      for (std::size_t k = i; k < end; ++k) {
        if (records[k].Kind == qzchRemoveBaseCharAttrs) {
          // Drops from the characters what the base style defines itself and keeps their other
          // attributes; without a base style nothing changes.
          if (const TQZTextStyle* base = par->GetBaseStyle())
            for (int id = 1; id < kQZCharAttrCount; ++id)
              if (base->HasAttr(id)) work.DelCharAttr(id);
        } else {
          // An increment of a value the characters leave to the paragraph starts from what the
          // paragraph gives them.
          const TQZChangeRecord& change = records[k];
          int current = 0;
          // If the paragraph gives 24 and the characters have no value of their own, 24 is stored
          // first and the increment then works on it.
          if (change.Kind == qzchIncCharAttr && change.Z >= 1 && change.Z <= kQZCharAttrCount &&
              change.X <= 65535 && !work.GetCharAttr(change.Z, current))
            work.SetCharAttr(change.Z, std::clamp(par->GetAttrInheritedDef(change.Z, change.Y), 0, 65535));
          QZApplyCharChanges(work, &change, 1, document_->DefaultAttr);
        }
      }
      const std::uint32_t index = work.GetCharAttrIndex();
      // The flags are put back around the new index, since the cache lookup was made without them.
      if (index != (word & ~kQZAttrFlagMask)) word = index | (word & kQZAttrFlagMask);
      i = end;
      continue;
    }
    // Also steps over attribute kinds when the document has no Props, leaving the word unchanged
    // for them.
    ++i;
  }
}

void TQZRTFDataCursor::ApplyChangeList(bool, bool, const TQZTextRange* range, int count,
                                       int highIndex, const TQZChangeRecord* list, int) {
  // The smaller of count and highIndex + 1 wins: highIndex 2 with count 5 takes three records,
  // with count 2 only the first two.
  if (list == nullptr || highIndex < 0 || count <= 0) return;
  // The list holds highIndex + 1 records: a larger count must not read past them.
  const std::vector<TQZChangeRecord> records(list, list + std::min(count, highIndex + 1));
  std::vector<TQZChangeRecord> parRecords;
  bool charKinds = false;
  for (const TQZChangeRecord& record : records) {
    if (IsParKind(record.Kind)) parRecords.push_back(record);
    if (IsCharKind(record.Kind) || IsWordKind(record.Kind)) charKinds = true;
  }
  const qz::TQZRTFEngineBasis* engine = GetRTFEngine();
  // Without an engine, or with one that keeps no undo, the changes are made unrecorded.
  const bool keepUndo = engine != nullptr && engine->KeepsUndo;
  const auto applyToWord = [&](TParagraph* par, std::uint32_t& word) { TransformAttrWord(par, word, records); };
  if (keepUndo) document_->BeginUndoGroup();
  try {
    IterateSelection(
        this, 0, range, TQZIterTextProc(),
        [&](TParagraph* par, int, std::uint32_t& word) {
          if (charKinds) applyToWord(par, word);
        },
        [&](TParagraph* par) {
          const bool parChanges = !parRecords.empty() && TakesParChanges(par);
          // A table or row that is given only paragraph kinds is skipped entirely, with neither an
          // undo entry nor a change mark.
          if (!charKinds && !parChanges) return;
          // Character changes need the paragraph's text state saved; purely paragraph changes need
          // only its attributes.
          if (keepUndo) document_->UndoSave(par, charKinds ? qzUndoParText : qzUndoParAttrs, 0, nullptr, 0);
          if (parChanges)
            par->TQZTextStyle::ApplyChangeList(parRecords.data(), static_cast<int>(parRecords.size()) - 1,
                                               static_cast<int>(parRecords.size()));
          par->MarkChanged();
        });
  } catch (...) {
    // Closes the group before the exception goes on, so begin and end stay balanced.
    if (keepUndo) document_->EndUndoGroup();
    throw;
  }
  if (keepUndo) document_->EndUndoGroup();
}

}  // namespace qz::doc
