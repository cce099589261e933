// Taking, skipping, grouping and restoring the document's undo snapshots.
#include "richtext/document/document_undo.h"

#include <algorithm>

#include "richtext/document/data_block.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/paragraph.h"

namespace qz::doc {

namespace {

// State bits that describe the moment, not the paragraph: they never travel with a copy.
constexpr std::uint64_t kTransientState =
    (std::uint64_t{1} << parstate::Changed) | (std::uint64_t{1} << parstate::MustWrap) |
    (std::uint64_t{1} << parstate::Selected) | (std::uint64_t{1} << parstate::CellSelected) |
    (std::uint64_t{1} << parstate::SavedPos);

// Deleter for an entry's copies. The links are cut on both sides before each delete, so every
// paragraph dies alone, and next is read first because it is gone afterwards. A null chain does
// nothing.
void FreeChain(TParagraph* first) {
  while (first != nullptr) {
    TParagraph* next = first->NextSibling;
    first->NextSibling = nullptr;
    if (next != nullptr) next->PrevSibling = nullptr;
    delete first;
    first = next;
  }
}

using ParCopy = std::unique_ptr<TParagraph, void (*)(TParagraph*)>;

// Takes a chain (or the paragraph alone, with `last`) out of every block.
void Detach(TParagraph* first, const TParagraph* last = nullptr) {
  // The test against last comes after the work, so last itself is detached too. Without last the
  // walk runs to the end of the chain. Each paragraph keeps its own Props while it loses its
  // owner.
  for (TParagraph* p = first; p != nullptr; p = p->NextSibling) {
    p->Parent = nullptr;
    p->SetOwnerDeep(nullptr, p->Props());
    if (p == last) break;
  }
}

// Walks the siblings and recurses into the children of each. A null child chain ends the
// recursion.
void DropStateDeep(TParagraph* first, std::uint64_t bits) {
  for (TParagraph* p = first; p != nullptr; p = p->NextSibling) {
    p->State &= ~bits;
    DropStateDeep(p->FirstChild, bits);
  }
}

// A copy of the paragraph, with its children when asked, in no block.
TParagraph* CopyOf(const TParagraph* par, bool withText, bool withChildren) {
  // The caller owns the result. With children, par is passed as the end of the chain too, so its
  // following siblings stay out of the copy. Without children the kind, state and style id are set
  // one by one around AssignPar.
  TParagraph* copy = nullptr;
  if (withChildren) {
    copy = TParagraph::CopyChain(par, withText, par, true);
  } else {
    copy = new TParagraph(par->Props(), nullptr);
    copy->ParType = par->ParType;
    copy->State = par->State;
    copy->AssignPar(par, withText, 0);
    copy->SetStyleID(par->GetStyleID());
  }
  Detach(copy);
  return copy;
}

// The array needs four slots, and their order must match RestoreValues. A new value means changing
// both functions and the size of Values in the entry.
void SaveValues(const TParagraph* par, std::int32_t* values) {
  values[0] = par->NumberValue;
  values[1] = par->PageHint;
  values[2] = par->CustomTag;
  values[3] = par->LayoutWidth;
}

void RestoreValues(TParagraph* par, const std::int32_t* values) {
  par->NumberValue = values[0];
  par->PageHint = values[1];
  par->CustomTag = values[2];
  par->LayoutWidth = values[3];
}

// Restores run with the document's undo off, so that the paragraph operations they use
// record nothing of their own.
class UndoOff {
 public:
  // UndoSave holds this guard while it copies, and Restore holds it while it changes paragraphs.
  // The destructor also runs when either of them throws, so undo cannot stay off by accident.
  explicit UndoOff(TQZRTFDataCollection* document) : document_(document) {
    document_->DisableUndo();
    document_->ApplyingUndo = true;
  }
  ~UndoOff() {
    document_->ApplyingUndo = false;
    document_->EnableUndo();
  }
  // A copied guard would run the destructor twice and call EnableUndo once more than DisableUndo.
  UndoOff(const UndoOff&) = delete;
  UndoOff& operator=(const UndoOff&) = delete;

 private:
  TQZRTFDataCollection* document_;
};

}  // namespace

// ---------------------------------------------------------------- the entry

TScrivloUndoObject::TScrivloUndoObject(TQZDocumentUndo* owner, TQZRTFDataBlock* block, std::uint8_t kind,
                                       std::uint8_t caption)
    : TQZUndoObject(kind == qzusCaret ? qzuoSetPosition : qzuoChange, owner->Document(), caption),
      UndoOwner(owner),
      Block(block),
      BlockNumber(block != nullptr ? block->RunningNumber() : 0),
      Copy(nullptr, FreeChain),
      TreeCopy(nullptr, FreeChain),
      Kind(kind),
      Caption(caption) {}

TScrivloUndoObject::~TScrivloUndoObject() = default;

// Called by the stack for one entry. ContainsBlock only needs the pointer, so it must come before
// RunningNumber, which reads the block. The number then catches a new block that happens to sit at
// the address of a deleted one.
void TScrivloUndoObject::Apply() {
  TQZDocumentUndo* undo = UndoOwner;
  TQZRTFDataCollection* document = undo != nullptr ? undo->Document() : nullptr;
  if (document == nullptr || Block == nullptr || !document->ContainsBlock(Block) ||
      Block->RunningNumber() != BlockNumber)
    return;
  // Sends the opposite snapshots to the other side: an undo pushes them to the redo entries, a
  // redo pushes them to the undo entries.
  const bool redoing = undo->Redoing();
  undo->pushToRedo_ = !redoing;
  // A caret entry leaves stop_ alone, so the loop in Redo goes on until an entry of another kind
  // has been applied.
  if (Kind != qzusCaret) undo->stop_ = true;
  ++undo->applied_;
  try {
    undo->Restore(*this);
  } catch (...) {
    undo->pushToRedo_ = undo->inRedo_;
    throw;
  }
  // After a redo this leaves pushToRedo_ true. The next UndoSave outside an undo or redo clears it
  // before choosing a side.
  undo->pushToRedo_ = undo->inRedo_;
}

// ---------------------------------------------------------------- the document's side

TQZDocumentUndo::TQZDocumentUndo(TQZRTFDataCollection* document) : document_(document) {}

// The document must still be alive here. Entries on an external stack point back to this object,
// and that stack lives on, so they and the document's links are removed. The own stack goes with
// its unique_ptr.
TQZDocumentUndo::~TQZDocumentUndo() {
  if (document_->UndoRecorder == this) document_->UndoRecorder = nullptr;
  if (external_ != nullptr) {
    external_->ClearFor(document_);
    external_->RemoveLinks(document_);
  }
}

// The hooks capture this, which holds because the stack they belong to is a member of this object.
TQZUndoStack* TQZDocumentUndo::GetUndoStack() {
  if (external_ != nullptr) return external_;
  if (!own_) {
    own_ = std::make_unique<TQZUndoStack>(nullptr);
    TQZUndoManagerLink* link = own_->AddLink(document_);
    link->OnQuery = [](TQZUndoStack*, TQZUndoSource) { return 0; };
    link->OnBeforeApply = [this](TQZUndoStack*, TQZUndoSource) {
      needsReformat_ = false;
      document_->GetCursor().HideSelection();
    };
    // Restoring only sets needsReformat_, so a group of several entries is announced once. Undo
    // and Redo test the same flag afterwards, and whichever comes first clears it.
    link->OnAfterApply = [this](TQZUndoStack*, TQZUndoSource) {
      if (needsReformat_) {
        needsReformat_ = false;
        document_->BroadcastNotify(qznTextChanged, nullptr, nullptr);
      }
      ReportUndoChange();
    };
  }
  return own_.get();
}

// Switching loses history: the document's entries leave the old external stack, and the own stack
// is destroyed when an external one is set. Passing null makes the next GetUndoStack build a new,
// empty own stack.
void TQZDocumentUndo::SetExternalStack(TQZUndoStack* stack) {
  if (stack == external_) return;
  if (external_ != nullptr) external_->ClearFor(document_);
  external_ = stack;
  if (external_ != nullptr) own_.reset();
}

bool TQZDocumentUndo::Locked() { return GetUndoStack()->IsLocked(document_); }
// The flag covers calls through Undo, and the stack's answer covers an undo started on the stack
// directly, as can happen when it is shared. Redoing works the same way.
bool TQZDocumentUndo::Undoing() { return inUndo_ || GetUndoStack()->IsUndoing(); }
bool TQZDocumentUndo::Redoing() { return inRedo_ || GetUndoStack()->IsRedoing(); }
bool TQZDocumentUndo::IsOff() const { return offFlag_ || document_->UndoDisabled(); }

void TQZDocumentUndo::FreeRedo() {
  // The loop relies on a deleted entry taking itself off the stack, as nothing else here lowers
  // RedoCount.
  TQZUndoStack* stack = GetUndoStack();
  while (stack->RedoCount() > 0) delete stack->RedoItem(stack->RedoCount() - 1);
}

// Entry point for the paragraph model. The group number becomes the caption, and the side is left
// to pushToRedo_.
void TQZDocumentUndo::Save(TParagraph* par, int kind, int param, void*, int group) {
  UndoSave(par, kind, false, param, group);
}

void TQZDocumentUndo::UndoSave(TParagraph* par, int kind, bool isRedo, int pos, int caption) {
  TQZUndoStack* stack = GetUndoStack();
  // A change made outside undo and redo makes the redo entries stale, so they are dropped before
  // anything new is saved. undoDone_ says that an undo or redo ran since the last snapshot.
  if (!Undoing() && !Redoing()) {
    if (undoDone_ || stack->RedoCount() > 0) {
      stack->BreakMerge();
      FreeRedo();
    }
    undoDone_ = false;
    pushToRedo_ = false;
  }
  const bool toRedo = isRedo || pushToRedo_;
  TQZRTFDataCursor& cursor = document_->GetCursor();
  // The cast gives null when the newest entry is of another type, and the callers then treat it as
  // no match.
  const auto newest = [&](bool redo) -> TScrivloUndoObject* {
    if (redo) return stack->RedoCount() > 0 ? dynamic_cast<TScrivloUndoObject*>(stack->RedoItem(stack->RedoCount() - 1)) : nullptr;
    return stack->UndoCount() > 0 ? dynamic_cast<TScrivloUndoObject*>(stack->UndoItem(stack->UndoCount() - 1)) : nullptr;
  };
  const auto entryFor = [&](TQZRTFDataBlock* block, std::uint8_t k) {
    return std::make_unique<TScrivloUndoObject>(this, block, k, static_cast<std::uint8_t>(caption));
  };
  // A caret request ignores par. It is skipped when the newest entry was taken for the caret's
  // paragraph with a nonzero position: after a text snapshot at position 5 nothing is added, while
  // after one at position 0 a caret entry is pushed.
  if (kind == qzusCaret) {
    TParagraph* caret = cursor.ActivePar;
    if (caret == nullptr || cursor.Block() == nullptr) return;
    if (const TScrivloUndoObject* last = newest(toRedo);
        last != nullptr && last->Destination == caret && last->SavedPosition != 0)
      return;
    stack->MergeOrPush(toRedo, CaretEntry(caption).release());
    return;
  }
  if (kind == qzusStyle || par == nullptr || kind < qzusCaret || kind > qzusMovedDown) return;
  if (IsOff() || Locked()) return;
  auto* block = static_cast<TQZRTFDataBlock*>(par->DataBlock());
  if (block == nullptr || !document_->ContainsBlock(block)) return;
  // Repeated changes to one paragraph share the first snapshot, which holds the oldest state:
  // three insertions in a row need one qzusParText entry. Only entries that set Destination can
  // match, so tree, new and removed paragraph snapshots are always taken. Redo snapshots are not
  // compared.
  switch (kind) {
    case qzusParText: case qzusParTree: case qzusParAttrs: case qzusParState: case qzusStyleId:
    case qzusNewPar: case qzusRemovedPar:
      if (!toRedo) {
        const TScrivloUndoObject* last = stack->GetLast(false) != nullptr ? newest(false) : nullptr;
        if (last != nullptr && last->Kind == kind && last->Destination == par) return;
      }
      break;
    default:
      break;
  }
  auto entry = entryFor(block, static_cast<std::uint8_t>(kind));
  // The snapshot's own copying must not ask for snapshots of its own.
  UndoOff off(document_);
  switch (kind) {
    case qzusParText:
      entry->Copy.reset(CopyOf(par, true, false));
      entry->StyleId = par->GetStyleID();
      entry->SectionId = par->SectionID;
      // The value -1 means that the caret was elsewhere, and Restore then leaves it alone.
      entry->SavedPosition = par == cursor.ActivePar ? cursor.CaretPos : -1;
      entry->Destination = par;
      break;
    // Here par only leads to the block. The null end makes the copy run through the last top-level
    // paragraph.
    case qzusBlock:
      entry->TreeCopy.reset(TParagraph::CopyChain(block->FirstPar, true, nullptr, true));
      Detach(entry->TreeCopy.get());
      DropStateDeep(entry->TreeCopy.get(), (std::uint64_t{1} << parstate::Selected) |
                                               (std::uint64_t{1} << parstate::CellSelected));
      break;
    // Copy holds the paragraph itself and TreeCopy its children. The children lose their transient
    // bits now, while the paragraph's own are filtered out in Restore.
    case qzusParTree:
      entry->Copy.reset(CopyOf(par, true, false));
      if (par->FirstChild != nullptr) {
        entry->TreeCopy.reset(TParagraph::CopyChain(par->FirstChild, true, nullptr, true));
        Detach(entry->TreeCopy.get());
        DropStateDeep(entry->TreeCopy.get(), kTransientState);
      }
      entry->SavedState = par->State;
      entry->ParKind = par->ParType;
      SaveValues(par, entry->Values);
      break;
    case qzusParAttrs:
      entry->Copy.reset(CopyOf(par, false, false));
      entry->StyleId = par->GetStyleID();
      entry->SectionId = par->SectionID;
      entry->SavedState = par->State;
      SaveValues(par, entry->Values);
      // A cell gets no Destination, so a second attribute snapshot of the same cell is not
      // skipped.
      if (!par->IsCell()) entry->Destination = par;
      break;
    case qzusParState:
      entry->SavedState = par->State;
      if (!par->IsCell()) entry->Destination = par;
      break;
    case qzusStyleId:
      entry->StyleId = par->GetStyleID();
      entry->Destination = par;
      break;
    case qzusRemovedPar: {
      TParagraph* saved = par;
      // A row alone in its table goes with its table.
      if (saved->IsRow() && saved->Parent != nullptr && saved->Parent->IsTable() &&
          saved->PrevSibling == nullptr && saved->NextSibling == nullptr)
        saved = saved->Parent;
      entry->Copy.reset(CopyOf(saved, true, true));
      entry->StyleId = saved->GetStyleID();
      entry->SectionId = saved->SectionID;
      SaveValues(saved, entry->Values);
      // The saved path names the place to insert after, not the removed paragraph, which can no
      // longer be found by then.
      if (saved->PrevSibling != nullptr) {
        block->GetParPath(saved->PrevSibling, entry->TopIndex, entry->PreorderIndex, entry->SecondIndex);
      } else {
        block->GetParPath(saved, entry->TopIndex, entry->PreorderIndex, entry->SecondIndex);
        // Without a previous sibling the path steps back by one at its deepest level in use.
        // Preorder 3 becomes 2; with preorder 1, second index 2 becomes 1; with neither, top index
        // 1 becomes 0, which Restore reads as before the first paragraph.
        if (entry->PreorderIndex >= 2)
          --entry->PreorderIndex;
        else if (entry->SecondIndex > 0)
          --entry->SecondIndex;
        else
          --entry->TopIndex;
      }
      break;
    }
    case qzusObjectText: {
      const auto* object = dynamic_cast<const TQZTextObj*>(par->ObjectAt(pos));
      // Nothing has been pushed yet, so the unique_ptr frees the unfinished entry.
      if (object == nullptr) return;
      entry->SavedText = object->GetDescription(false);
      // For this kind the position is the index of the object in the paragraph, not a caret
      // position.
      entry->SavedPosition = pos;
      break;
    }
    default:
      break;
  }
  // A block snapshot needs no path, and a removed paragraph has worked out its own above.
  if (kind != qzusBlock && kind != qzusRemovedPar)
    block->GetParPath(par, entry->TopIndex, entry->PreorderIndex, entry->SecondIndex);
  // From here the stack owns the entry.
  stack->MergeOrPush(toRedo, entry.release());
}

// Builds the entry without pushing it, so that Undo can hold it back until something is really
// undone.
std::unique_ptr<TScrivloUndoObject> TQZDocumentUndo::CaretEntry(int caption) {
  TQZRTFDataCursor& cursor = document_->GetCursor();
  if (cursor.ActivePar == nullptr || cursor.Block() == nullptr) return nullptr;
  auto entry = std::make_unique<TScrivloUndoObject>(this, cursor.Block(), qzusCaret, static_cast<std::uint8_t>(caption));
  entry->Destination = cursor.ActivePar;
  entry->SavedPosition = cursor.CaretPos;
  cursor.Block()->GetParPath(cursor.ActivePar, entry->TopIndex, entry->PreorderIndex, entry->SecondIndex);
  return entry;
}

void TQZDocumentUndo::Restore(TScrivloUndoObject& entry) {
  // The caret from before the undo joins the redo group of the first entry undone, so that
  // redoing the group puts the caret back after the text.
  if (pendingCaret_ && Undoing()) GetUndoStack()->Push(true, pendingCaret_.release());
  TQZRTFDataBlock* block = entry.Block;
  TQZRTFDataCursor& cursor = document_->GetCursor();
  TParagraph* par = nullptr;
  if (entry.Kind != qzusBlock) {
    // The path is looked up afresh because the paragraph may have been replaced since the
    // snapshot. Note that the second index goes before the preorder index here, unlike in
    // GetParPath.
    par = block->FindParByPath(entry.TopIndex, entry.SecondIndex, entry.PreorderIndex);
    const bool beforeFirst = entry.Kind == qzusRemovedPar && entry.TopIndex == 0;
    if (par == nullptr && !beforeFirst) return;
  }
  // The opposite snapshot must be taken before the change and before the guard below, since
  // UndoSave takes none of these while undo is off. It passes false for isRedo because Apply has
  // already chosen the side. A removed paragraph has to wait until it exists again.
  if (RedoOption) {
    switch (entry.Kind) {
      case qzusParText: case qzusParTree: case qzusParAttrs: case qzusParState: case qzusStyleId:
      case qzusMovedDown:
        UndoSave(par, entry.Kind, false, 0, kQZRedoCaption);
        break;
      case qzusObjectText:
        UndoSave(par, entry.Kind, false, entry.SavedPosition, kQZRedoCaption);
        break;
      case qzusBlock:
        if (block->FirstPar != nullptr) UndoSave(block->FirstPar, qzusBlock, false, 0, kQZRedoCaption);
        break;
      case qzusNewPar:
        UndoSave(par, qzusRemovedPar, false, 0, kQZRedoCaption);
        break;
      default:
        break;
    }
  }
  TParagraph* restored = par;
  {
    // The guard ends with this scope, so undo is on again for the snapshot taken after it.
    UndoOff off(document_);
    switch (entry.Kind) {
      case qzusCaret:
        if (cursor.Block() != block) cursor.SetRTFDataBlock(block);
        cursor.PlaceCaret(par, entry.SavedPosition);
        break;
      case qzusParText:
        par->AssignPar(entry.Copy.get(), true, 0);
        par->SetStyleID(entry.StyleId);
        par->SectionID = entry.SectionId;
        par->MarkTextChanged();
        if (entry.SavedPosition >= 0 && cursor.ActivePar == par) cursor.PlaceCaret(par, entry.SavedPosition);
        break;
      case qzusBlock: {
        block->Clear(true);
        // A copy of the copy goes into the block, and the entry keeps its own, which it frees
        // later.
        TParagraph* chain = TParagraph::CopyChain(entry.TreeCopy.get(), true, nullptr, true);
        for (TParagraph* p = chain; p != nullptr; p = p->NextSibling) {
          p->Parent = nullptr;
          p->SetOwnerDeep(block, p->Props());
          p->MarkTextChanged();
        }
        block->FirstPar = chain;
        // If the cursor is left without a paragraph, it goes to the start of the block, or into
        // the first cell when the block starts with a table.
        if (cursor.Block() == block && cursor.ActivePar == nullptr && chain != nullptr) {
          TParagraph* first = chain->IsTable() && chain->FirstCell() != nullptr ? chain->FirstCell() : chain;
          cursor.PlaceCaret(first, 0);
        }
        restored = chain;
        break;
      }
      case qzusParTree: {
        par->AssignPar(entry.Copy.get(), true, 0);
        par->InsertFirstChild(nullptr);
        if (entry.TreeCopy)
          par->AddChild(TParagraph::CopyChain(entry.TreeCopy.get(), true, nullptr, true));
        par->SetParType(entry.ParKind);
        // The lasting bits come from the snapshot and the transient ones from the paragraph as it
        // is now. A paragraph selected when saved but not selected now stays unselected.
        par->State = (entry.SavedState & ~kTransientState) | (par->State & kTransientState);
        RestoreValues(par, entry.Values);
        par->MarkTextChanged();
        break;
      }
      case qzusParAttrs:
        par->State = entry.SavedState;
        par->AssignPar(entry.Copy.get(), false, 0);
        par->AssignTabs(entry.Copy.get());
        RestoreValues(par, entry.Values);
        par->SetStyleID(entry.StyleId);
        par->MarkChanged();
        break;
      case qzusParState:
        par->State = entry.SavedState;
        break;
      case qzusStyleId:
        par->SetStyleID(entry.StyleId);
        par->MarkChanged();
        break;
      case qzusNewPar: {
        // The caret must leave the paragraph and its children before they are deleted. It goes to
        // the end of the previous paragraph, or to none if there is no such paragraph.
        if (cursor.ActivePar != nullptr && (cursor.ActivePar == par || cursor.ActivePar->IsDescendantOf(par))) {
          TParagraph* previous = par->PrevPar();
          cursor.PlaceCaret(previous, previous != nullptr ? previous->CharCount : 0);
        }
        // Keeps the deleted paragraph from reaching OnAfterRestore.
        restored = nullptr;
        par->DeletePar();
        break;
      }
      case qzusRemovedPar: {
        TParagraph* copy = TParagraph::CopyChain(entry.Copy.get(), true, entry.Copy.get(), true);
        if (par == nullptr) {
          if (block->FirstPar != nullptr)
            block->FirstPar->InsertBefore(copy);
          else {
            // An empty block has no paragraph to insert next to, so the copy gets its owner by
            // hand and becomes the first one.
            copy->SetOwnerDeep(block, copy->Props());
            block->FirstPar = copy;
          }
        } else if (par->IsTable() && copy->IsRow()) {
          // When a table's first row was removed, the path leads to the table itself, so the row
          // goes back in as its first child.
          par->InsertFirstChild(copy);
        } else {
          par->InsertAfter(copy);
        }
        copy->MarkTextChanged();
        restored = copy;
        break;
      }
      case qzusObjectText:
        // The object at that index is checked again, and if it is no longer a text object nothing
        // changes.
        if (auto* object = dynamic_cast<TQZTextObj*>(par->ObjectAt(entry.SavedPosition))) {
          object->SetDescription(entry.SavedText);
          par->MarkTextChanged();
        }
        break;
      case qzusMovedDown:
        // The swap undoes itself through the position. With A, B the path names place 1; after the
        // move B stands there, and swapping it with its next sibling gives A, B again.
        par->SwapWithNext();
        break;
      default:
        break;
    }
  }
  if (RedoOption && entry.Kind == qzusRemovedPar && restored != nullptr)
    UndoSave(restored, qzusNewPar, false, 0, kQZRedoCaption);
  // A caret entry sets no flag here, so restoring only the caret does not announce a text change.
  switch (entry.Kind) {
    case qzusParText: case qzusParTree: case qzusParAttrs: case qzusParState: case qzusStyleId:
    case qzusObjectText: case qzusBlock:
      needsReformat_ = true;
      document_->RequestReformat(false);
      break;
    case qzusNewPar: case qzusRemovedPar: case qzusMovedDown:
      needsReformat_ = true;
      break;
    default:
      break;
  }
  if (OnAfterRestore) OnAfterRestore(document_, restored, &entry, entry.SavedPosition);
}

bool TQZDocumentUndo::Undo() {
  TQZUndoStack* stack = GetUndoStack();
  if (stack->IsLocked(document_)) return false;
  inUndo_ = true;
  // The counter is compared at the end, so the answer tells whether an entry got past the checks
  // in Apply.
  const int before = applied_;
  try {
    if (RedoOption) {
      stack->BreakMerge();
      // Taken before anything changes. The first Restore moves it to the redo side; if none runs,
      // it is freed below.
      pendingCaret_ = CaretEntry(kQZRedoCaption);
    }
    stack->Undo();
  } catch (...) {
    inUndo_ = false;
    pendingCaret_.reset();
    throw;
  }
  inUndo_ = false;
  pendingCaret_.reset();
  if (needsReformat_) {
    needsReformat_ = false;
    document_->BroadcastNotify(qznTextChanged, nullptr, nullptr);
  }
  // Makes the next ordinary UndoSave drop the redo entries and break merging.
  undoDone_ = true;
  return applied_ != before;
}

bool TQZDocumentUndo::Redo() {
  TQZUndoStack* stack = GetUndoStack();
  if (stack->IsLocked(document_)) return false;
  inRedo_ = true;
  stop_ = false;
  const int before = applied_;
  bool answer = false;
  try {
    // Steps that only move the caret are passed over. If the next step is a caret and the one
    // after it a text change, the first Redo places the caret and the second sets stop_ and ends
    // the loop.
    do {
      answer = stack->Redo();
    } while (answer && !stop_);
  } catch (...) {
    inRedo_ = false;
    throw;
  }
  inRedo_ = false;
  if (needsReformat_) {
    needsReformat_ = false;
    document_->BroadcastNotify(qznTextChanged, nullptr, nullptr);
  }
  undoDone_ = true;
  ReportUndoChange();
  // The walk ends when the stack has no more entries, so its last answer says nothing about
  // whether a step was redone.
  return applied_ != before;
}

// One snapshot of the whole block stands for every change up to EndUndoBlockChange. offFlag_ is
// set last, because UndoSave would refuse the snapshot if it were already on. Without a caret
// there is no snapshot, but recording still stops.
void TQZDocumentUndo::BeginUndoBlockChange(int caption) {
  if (Locked()) return;
  try {
    if (TParagraph* caret = document_->GetCursor().ActivePar) UndoSave(caret, qzusBlock, false, 0, caption);
  } catch (const std::exception&) {
    // The change goes ahead without its snapshot.
  }
  offFlag_ = true;
}

void TQZDocumentUndo::EndUndoBlockChange() {
  // Must be cleared first, as ReportUndoChange stays silent while it is set.
  offFlag_ = false;
  ReportUndoChange();
}

void TQZDocumentUndo::UndoSaveBlockTree() {
  if (IsOff() || Locked()) return;
  GetUndoStack()->BreakMerge();
  if (TParagraph* caret = document_->GetCursor().ActivePar) UndoSave(caret, qzusBlock, false, 0, 1);
}

void TQZDocumentUndo::UndoBreak() {
  if (IsOff() || Locked()) return;
  GetUndoStack()->BreakUnlessGrouped();
}

// Clearing Destination on the newest entry stops UndoSave from matching it, so the next change to
// the same paragraph gets its own snapshot and its own undo step.
void TQZDocumentUndo::UndoNewEntry() {
  if (IsOff() || Locked()) return;
  TQZUndoStack* stack = GetUndoStack();
  stack->BreakMerge();
  if (stack->UndoCount() > 0)
    if (auto* newest = dynamic_cast<TScrivloUndoObject*>(stack->UndoItem(stack->UndoCount() - 1)))
      newest->Destination = nullptr;
}

void TQZDocumentUndo::BeginUndoGroup() {
  if (IsOff() || Locked()) return;
  GetUndoStack()->BeginGroup();
  ++groupDepth_;
}

// The depth goes down even when undo is off, and is held at 0 because BeginUndoGroup does not
// count in that case. Only the outermost end reports: from depth 2 the first call is silent and
// the second reports.
bool TQZDocumentUndo::EndUndoGroup() {
  bool result = false;
  if (!IsOff() && !Locked()) result = GetUndoStack()->EndGroup();
  --groupDepth_;
  if (groupDepth_ <= 0) {
    groupDepth_ = 0;
    ReportUndoChange();
  }
  return result;
}

// Saves the outermost table, so a change in a nested table is covered too. The caret is saved
// first and is therefore undone last, once the table's content is back.
void TQZDocumentUndo::UndoSaveTable(int caption) {
  TParagraph* caret = document_->GetCursor().ActivePar;
  if (caret == nullptr) return;
  TParagraph* table = caret->OutermostTable();
  if (table == nullptr) return;
  BeginUndoGroup();
  UndoSave(caret, qzusCaret, false, 0, caption);
  UndoSave(table, qzusParTree, false, 0, caption);
  EndUndoGroup();
}

// The own stack is emptied whole, but only when nothing locks it. On an external stack only this
// document's entries go, as other documents may share it.
void TQZDocumentUndo::ClearUndo() {
  if (ClearLock > 0) return;
  if (external_ == nullptr) {
    TQZUndoStack* stack = GetUndoStack();
    if (stack->LockCount() == 0) stack->Clear();
  } else if (!external_->IsLocked(document_)) {
    external_->ClearFor(document_);
  }
  ReportUndoChange();
}

// Silent during a block change, which reports once at its end. The cursor engine is told even when
// no OnUndoChange handler is set.
void TQZDocumentUndo::ReportUndoChange() {
  if (offFlag_) return;
  if (OnUndoChange) OnUndoChange(document_, GetUndoStack());
  document_->NotifyCursorEngine(qznUndoStateChanged, nullptr);
}

}  // namespace qz::doc
