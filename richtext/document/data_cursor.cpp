// The cursor's block, engine, caret and selection anchor as the document drives them.
#include "richtext/document/data_cursor.h"

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/model/paragraph.h"

namespace qz::doc {

TQZRTFDataCursor::TQZRTFDataCursor(TQZRTFDataCollection* document) : document_(document) {
  Owner = document;
}

TQZRTFDataCursor::~TQZRTFDataCursor() = default;

qz::TQZRTFDataBlock* TQZRTFDataCursor::GetRTFDataBlock() { return block_; }

void TQZRTFDataCursor::ForgetCaret() {
  ActivePar = nullptr;
  CaretPos = 0;
  SelAnchorPar = nullptr;
  SelAnchorPos = 0;
  SelEndPar = nullptr;
  SelEndPos = 0;
}

void TQZRTFDataCursor::SetRTFDataBlock(TQZRTFDataBlock* block) {
  if (block == block_) return;
  ForgetCaret();
  WholeParMarker = nullptr;
  SelectedObject = nullptr;
  block_ = block;
  document_->BroadcastNotify(qznCursorBlockChanged, block, nullptr);
}

void TQZRTFDataCursor::HideSelection() {
  if (block_ != nullptr)
    for (TParagraph* par = block_->FirstPar; par != nullptr; par = par->NextParInDocument()) {
      par->ExcludeState(parstate::Selected);
      par->ExcludeState(parstate::CellSelected);
    }
  const bool had = SelAnchorPar != nullptr || WholeParMarker != nullptr;
  SelAnchorPar = nullptr;
  SelAnchorPos = 0;
  SelEndPar = nullptr;
  SelEndPos = 0;
  WholeParMarker = nullptr;
  if (had) {
    document_->BroadcastNotify(qznSelectionChanged, nullptr, nullptr);
    document_->BroadcastNotify(qznRepaint, nullptr, nullptr);
  }
}

void TQZRTFDataCursor::IterateSelection(void* sender, std::uint32_t options,
                                        const TQZTextRange* range, const TQZIterTextProc& onText,
                                        const TQZIterCharProc& onChar, const TQZIterParProc& onPar) {
  TQZTextRange walk;
  if (range != nullptr) {
    walk = *range;
  } else {
    if (SelAnchorPar == nullptr) return;
    walk = {SelAnchorPar, SelAnchorPos, SelEndPar != nullptr ? SelEndPar : ActivePar,
            SelEndPar != nullptr ? SelEndPos : CaretPos};
    // The anchor may lie after the other end.
    bool anchorFirst = walk.StartPar == walk.EndPar ? walk.StartPos <= walk.EndPos : false;
    if (walk.StartPar != walk.EndPar)
      for (TParagraph* p = walk.StartPar; p != nullptr; p = p->NextParInDocument())
        if (p == walk.EndPar) {
          anchorFirst = true;
          break;
        }
    if (!anchorFirst) {
      std::swap(walk.StartPar, walk.EndPar);
      std::swap(walk.StartPos, walk.EndPos);
    }
  }
  if (walk.StartPar == nullptr) return;
  for (TParagraph* par = walk.StartPar; par != nullptr; par = par->NextParInDocument()) {
    const bool last = par == walk.EndPar || walk.EndPar == nullptr;
    const int from = par == walk.StartPar ? std::min(walk.StartPos, par->CharCount) : 0;
    const int to = last && walk.EndPar != nullptr ? std::min(walk.EndPos, par->CharCount) : par->CharCount;
    if (onPar) onPar(par);
    if (to > from) {
      if (onText) onText(par, from, to - from);
      if (onChar && par->EnsureCharAttrs())
        for (int i = from; i < to; ++i) onChar(par, i, par->CharAttr[static_cast<std::size_t>(i)]);
    }
    if (last) break;
  }
}

void TQZRTFDataCursor::ApplyChangeList(bool, bool, const TQZTextRange*, int, int,
                                       const TQZChangeRecord*, int) {
  // Attribute changes through the cursor come with the cursor's editing operations.
}

}  // namespace qz::doc
