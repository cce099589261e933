// The undo stack: pushing, grouping, trimming, applying and freeing entries.
#include "richtext/document/undo_stack.h"

#include <algorithm>
#include <array>
#include <typeinfo>

#include "platform/core/memory_stream.h"

namespace qz::doc {

namespace {

// Indexed by the numeric value of the operation, so the order of the names must follow that of the
// operations.
constexpr std::array<const char*, 9> kOperationNames = {
    "Change", "Checkpoint", "Change", "Deletion", "Input",
    "Text Change", "Data Change", "Data Change", "Set Position"};

// Compares addresses without reading the entry, so it can be asked about one that may already be
// freed.
bool Contains(const std::vector<TQZUndoObject*>& list, const TQZUndoObject* entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

// Whether an entry opens a group after an entry of level `previous`: a plain ungrouped entry
// always does, any entry whose level differs does too.
bool StartsGroup(const TQZUndoObject* entry, std::int32_t previous) {
  return (entry->Operation != qzuoCheckpoint && entry->GroupLevel() == 0) ||
         entry->GroupLevel() != previous;
}

}  // namespace

// ---------------------------------------------------------------- TQZUndoObject

TQZUndoObject::TQZUndoObject(TQZUndoOperation operation, TQZUndoSource source, std::int32_t id)
    : Source(source), ID(id), Operation(operation) {}

// Deleting an entry is enough to take it off its stack: EntryDestroyed unlinks it and settles its
// shared object. Loops that delete the front entry until a list is empty rely on this. Entries
// detached by FreeDetached come here with neither owner nor shared object, and nothing more
// happens to them.
TQZUndoObject::~TQZUndoObject() {
  StreamValue.reset();
  OwnedObject.reset();
  StringValue.clear();
  if (owner_ != nullptr) {
    owner_->EntryDestroyed(this);
  } else {
    // Never pushed: nobody else took the shared object over.
    delete shared_;
  }
}

std::string TQZUndoObject::GetCaption() const {
  return Operation < kOperationNames.size() ? kOperationNames[Operation] : "";
}

// OnApply runs first and can end the step by setting undoObj to null. Then at most one handler for
// the kind of value runs, and last the general OnApplyUndoAction. Without a stack only OnApply is
// called.
void TQZUndoObject::Apply() {
  if (Operation == qzuoCheckpoint) return;
  TQZUndoObject* undoObj = this;
  if (OnApply) {
    OnApply(owner_, this, undoObj);
    if (undoObj == nullptr) return;
  }
  TQZUndoStack* stack = owner_;
  if (stack == nullptr) return;
  if (Operation == qzuoTextChange && stack->OnUndoStringAction) {
    stack->OnUndoStringAction(stack, Source, undoObj, ID, StringValue);
  } else if (Operation == qzuoIntChange && stack->OnUndoIntegerAction) {
    stack->OnUndoIntegerAction(stack, Source, undoObj, ID, IntegerValue);
  } else if (Operation == qzuoStreamChange && stack->OnUndoStreamAction && StreamValue) {
    // Rewound so that the handler reads the stored data from its start.
    StreamValue->SetPosition(0);
    stack->OnUndoStreamAction(stack, Source, undoObj, ID, StreamValue.get());
  }
  if (stack->OnApplyUndoAction && undoObj != nullptr) stack->OnApplyUndoAction(stack, Source, undoObj);
}

// Compares what the entries are about, not their values. The typeid test keeps entries of
// different derived classes apart even when all the fields agree.
bool TQZUndoObject::CanMerge(const TQZUndoObject* newEntry) const {
  return newEntry != nullptr && owner_ != nullptr && !owner_->break_ &&
         newEntry->Operation == Operation && newEntry->Element == Element &&
         newEntry->Source == Source && newEntry->ID == ID && typeid(*newEntry) == typeid(*this);
}

// Setting the same object again must do nothing, or it would be deleted while still referenced.
// Before the push the entry itself owns the object; afterwards the stack does, and the previous
// one is freed only if no other entry shares it.
void TQZUndoObject::SetSharedObject(pw::TObject* object) {
  if (object == shared_) return;
  pw::TObject* previous = shared_;
  shared_ = object;
  if (owner_ == nullptr) {
    delete previous;
    return;
  }
  owner_->ReleaseShared(previous, this);
  owner_->AdoptShared(object);
}

// ---------------------------------------------------------------- TQZUndoStack

TQZUndoStack::TQZUndoStack(pw::TComponent* owner) : pw::TComponent(owner) {}

TQZUndoStack::~TQZUndoStack() {
  // Clear reports a change, and the handler must not be called with a stack that is being
  // destroyed.
  OnChange = nullptr;
  Clear();
  links_.clear();
}

void TQZUndoStack::DoChange() {
  if (OnChange) OnChange(this);
}

void TQZUndoStack::Loaded() {
  pw::TComponent::Loaded();
  DoChange();
}

// Links are keyed by their source, so a component being removed takes its links with it.
void TQZUndoStack::Notification(pw::TComponent* component, pw::TOperation operation) {
  pw::TComponent::Notification(component, operation);
  if (operation == pw::TOperation::opRemove) RemoveLinks(component);
}

// Takes ownership of the entry. A plain push also trims the history to its limit and drops the
// redo entries, since they no longer follow from the present state.
bool TQZUndoStack::Push(bool isRedo, TQZUndoObject* entry) {
  if (entry == nullptr) return false;
  // EntryDestroyed and FreeDetached count down by the same test, so an entry's Operation must not
  // change while it is on the stack.
  if (entry->Operation == qzuoCheckpoint) ++checkpoints_;
  entry->owner_ = this;
  // Entries pushed while an undo or redo runs share its level, so that the whole step can be
  // reversed as one group.
  if (inUndo_ || inRedo_ || (grouping_ && !isRedo)) entry->groupLevel_ = groupLevel_;
  entry->redo_ = isRedo;
  if (isRedo) {
    redo_.push_back(entry);
  } else {
    if (maxCount_ > 0) {
      // Leave room for the entry only when it opens a group of its own.
      const std::int32_t newest = undo_.empty() ? 0 : undo_.back()->GroupLevel();
      // With a limit of 3 and three groups present, an entry opening a group trims to 2 and its
      // push makes 3 again; an entry joining the newest group trims to 3 and removes nothing.
      TrimTo(StartsGroup(entry, newest) ? maxCount_ - 1 : maxCount_);
    }
    // During a redo the handlers push new undo entries, and the redo entries still waiting must
    // survive that.
    if (!inRedo_) {
      while (!redo_.empty()) delete redo_.front();
    }
    undo_.push_back(entry);
    break_ = false;
  }
  AdoptShared(entry->shared_);
  DoChange();
  return true;
}

// False means the entry was merged and is already freed, or was null; the caller must not touch it
// afterwards. The older entry stays unchanged.
bool TQZUndoStack::MergeOrPush(bool isRedo, TQZUndoObject* entry) {
  TQZUndoObject* last = GetLast(isRedo);
  if (last != nullptr && last->CanMerge(entry)) {
    delete entry;
    return false;
  }
  return Push(isRedo, entry);
}

// A pending break answers none, which makes MergeOrPush push a separate entry.
TQZUndoObject* TQZUndoStack::GetLast(bool isRedo) const {
  if (break_) return nullptr;
  if (isRedo && !redo_.empty()) return redo_.back();
  return undo_.empty() ? nullptr : undo_.back();
}

void TQZUndoStack::BreakUnlessGrouped() {
  if (groupDepth_ == 0) break_ = true;
}

// Nested groups share the level of the outermost one, as only the step from depth 0 to 1 raises
// it.
void TQZUndoStack::BeginGroup() {
  if (++groupDepth_ == 1) {
    ++groupLevel_;
    DoChange();
  }
  // Set on nested calls too, because Undo, Redo, Clear and ClearFor switch grouping off without
  // changing the depth.
  grouping_ = true;
}

// Answers whether an outer group is still open. A call without a matching BeginGroup leaves the
// depth at 0.
bool TQZUndoStack::EndGroup() {
  if (groupDepth_ > 0) --groupDepth_;
  if (groupDepth_ == 0) {
    grouping_ = false;
    DoChange();
  }
  return groupDepth_ > 0;
}

// Applies the newest group of the list, newest entry first. An ungrouped entry (level 0) is
// applied alone; checkpoints that are not applied are freed on the way.
bool TQZUndoStack::ApplyNewestGroup(EntryList& list, bool nested, bool applyCheckpoints) {
  // The list must not be empty; Undo and Redo check this before calling.
  const std::int32_t level = list.back()->GroupLevel();
  bool applied = false;
  while (!list.empty() && list.back()->GroupLevel() == level) {
    TQZUndoObject* entry = list.back();
    const bool apply = nested || applyCheckpoints || entry->Operation != qzuoCheckpoint;
    if (apply) {
      if (entry->Source != nullptr) NotifyBefore(entry->Source);
      entry->Apply();
      applied = true;
    }
    // Applying may have freed the entry already (a handler that clears the history).
    if (Contains(list, entry)) delete entry;
    // For a level 0 checkpoint the two directions differ: an outermost Undo frees it and goes on
    // to the next entry, while Redo counts it as applied and stops here.
    if (level == 0 && apply) break;
  }
  return applied;
}

// A handler may call Undo again while one runs. The nested call keeps the group level and link
// marks of the outer one and leaves the after-notification to it. The result counts checkpoints as
// remaining entries, which HasUndo does not.
bool TQZUndoStack::Undo() {
  if (!undo_.empty()) {
    const bool nested = inUndo_;
    if (!nested) {
      ClearLinkMarks();
      // A fresh level keeps the entries pushed by the handlers apart from older groups.
      ++groupLevel_;
      grouping_ = false;
    }
    inUndo_ = true;
    try {
      ApplyNewestGroup(undo_, nested, false);
    } catch (...) {
      // The state is restored and the notified links get their after-call even when a handler
      // throws.
      inUndo_ = nested;
      if (!nested) NotifyAfter();
      throw;
    }
    inUndo_ = nested;
    if (!nested) NotifyAfter();
  }
  const bool remaining = !undo_.empty();
  if (!inUndo_) DoChange();
  return remaining;
}

bool TQZUndoStack::Redo() {
  if (!redo_.empty()) {
    if (!inRedo_) ClearLinkMarks();
    ++groupLevel_;
    grouping_ = false;
    // Tells Push to keep the remaining redo entries and to give new entries the level raised
    // above.
    inRedo_ = true;
    try {
      ApplyNewestGroup(redo_, false, true);
    } catch (...) {
      inRedo_ = false;
      NotifyAfter();
      throw;
    }
    inRedo_ = false;
    NotifyAfter();
  }
  const bool remaining = !redo_.empty();
  DoChange();
  return remaining;
}

bool TQZUndoStack::HasUndo() const {
  return std::any_of(undo_.begin(), undo_.end(),
                     [](const TQZUndoObject* e) { return e->Operation != qzuoCheckpoint; });
}

// Levels 0, 0, 2, 2, 0 of plain entries make four groups: each level 0 entry is one, and the two
// of level 2 are one together.
int TQZUndoStack::GroupCount() const {
  int count = 0;
  std::int32_t previous = 0;
  for (const TQZUndoObject* entry : undo_) {
    if (StartsGroup(entry, previous)) ++count;
    previous = entry->GroupLevel();
  }
  return count;
}

// Removes whole groups from the oldest end, so that no group is left half undoable. A negative
// number counts as 0.
void TQZUndoStack::TrimTo(int groups) {
  while (!undo_.empty() && GroupCount() > std::max(groups, 0)) {
    // The oldest entry and the rest of its group.
    std::int32_t previous = undo_.front()->GroupLevel();
    delete undo_.front();
    while (!undo_.empty() && !StartsGroup(undo_.front(), previous)) {
      previous = undo_.front()->GroupLevel();
      delete undo_.front();
    }
  }
}

// Zero or less means no limit and trims nothing.
void TQZUndoStack::SetMaxCount(int value) {
  maxCount_ = value;
  if (undo_.empty() || value <= 0) return;
  const int before = UndoCount();
  TrimTo(value);
  if (UndoCount() != before) DoChange();
}

// The list is put in its final state before the first entry is freed. The shared objects of the
// freed entries remain in owned_, so the caller has to clean that list up afterwards, as Clear and
// ClearFor do.
void TQZUndoStack::FreeDetached(EntryList& list, const std::function<bool(TQZUndoObject*)>& which) {
  EntryList doomed;
  EntryList kept;
  for (TQZUndoObject* entry : list) (which(entry) ? doomed : kept).push_back(entry);
  list.swap(kept);
  for (TQZUndoObject* entry : doomed) {
    if (entry->Operation == qzuoCheckpoint) --checkpoints_;
    // The owned-object list answers for the shared object from here on.
    entry->owner_ = nullptr;
    entry->shared_ = nullptr;
    delete entry;
  }
}

void TQZUndoStack::Clear() {
  const auto all = [](TQZUndoObject*) { return true; };
  FreeDetached(undo_, all);
  FreeDetached(redo_, all);
  std::vector<pw::TObject*> owned;
  // Swapped out first, so that owned_ is already empty while the objects are destroyed.
  owned.swap(owned_);
  for (pw::TObject* object : owned) delete object;
  locked_.clear();
  lockCount_ = 0;
  grouping_ = false;
  checkpoints_ = 0;
  groupLevel_ = 1;
  DoChange();
}

// Shared objects that entries of other sources still hold are kept. All locks of the source are
// dropped, however often it is listed.
void TQZUndoStack::ClearFor(TQZUndoSource source) {
  const auto ofSource = [source](TQZUndoObject* entry) { return entry->Source == source; };
  FreeDetached(undo_, ofSource);
  FreeDetached(redo_, ofSource);
  FreeUnusedOwnedObjects();
  locked_.erase(std::remove(locked_.begin(), locked_.end(), source), locked_.end());
  grouping_ = false;
  DoChange();
}

bool TQZUndoStack::SharedInUse(const pw::TObject* object, const TQZUndoObject* except) const {
  const auto holds = [&](const TQZUndoObject* e) { return e != except && e->shared_ == object; };
  return std::any_of(undo_.begin(), undo_.end(), holds) ||
         std::any_of(redo_.begin(), redo_.end(), holds);
}

void TQZUndoStack::FreeUnusedOwnedObjects() {
  std::vector<pw::TObject*> unused;
  std::vector<pw::TObject*> used;
  for (pw::TObject* object : owned_) (SharedInUse(object, nullptr) ? used : unused).push_back(object);
  owned_.swap(used);
  for (pw::TObject* object : unused) delete object;
}

// Each object is listed once, however many entries share it, so that it is deleted once.
void TQZUndoStack::AdoptShared(pw::TObject* object) {
  if (object != nullptr && std::find(owned_.begin(), owned_.end(), object) == owned_.end())
    owned_.push_back(object);
}

// Leaves the object alone while an entry other than the excepted one holds it. It comes off owned_
// before it is deleted, so that Clear cannot delete it again.
void TQZUndoStack::ReleaseShared(pw::TObject* object, const TQZUndoObject* except) {
  if (object == nullptr || SharedInUse(object, except)) return;
  owned_.erase(std::remove(owned_.begin(), owned_.end(), object), owned_.end());
  delete object;
}

void TQZUndoStack::EntryDestroyed(TQZUndoObject* entry) {
  if (entry->Operation == qzuoCheckpoint) --checkpoints_;
  EntryList& list = entry->redo_ ? redo_ : undo_;
  const auto it = std::find(list.begin(), list.end(), entry);
  if (it != list.end()) list.erase(it);
  ReleaseShared(entry->shared_, entry);
}

bool TQZUndoStack::IsLocked(TQZUndoSource source) const {
  return lockCount_ >= 1 || std::find(locked_.begin(), locked_.end(), source) != locked_.end();
}

// Takes out one occurrence of the source, where ClearFor removes them all.
void TQZUndoStack::UnlockSource(TQZUndoSource source) {
  const auto it = std::find(locked_.begin(), locked_.end(), source);
  if (it != locked_.end()) locked_.erase(it);
}

void TQZUndoStack::UnlockAll() {
  if (lockCount_ > 0) --lockCount_;
}

// A source has at most one link, so an earlier one is replaced and pointers to it become invalid.
// The stack owns the link; its address stays the same when the list grows.
TQZUndoManagerLink* TQZUndoStack::AddLink(TQZUndoSource source) {
  RemoveLinks(source);
  links_.push_back(std::make_unique<TQZUndoManagerLink>(source));
  return links_.back().get();
}

void TQZUndoStack::RemoveLinks(TQZUndoSource source) {
  std::erase_if(links_, [source](const auto& link) { return link->Source == source; });
}

void TQZUndoStack::ClearLinkMarks() {
  for (const auto& link : links_) link->Notified = false;
}

// Callbacks may add or remove links; the walk goes by index and re-reads the list each step.
void TQZUndoStack::NotifyBefore(TQZUndoSource source) {
  for (std::size_t i = 0; i < links_.size(); ++i) {
    TQZUndoManagerLink* link = links_[i].get();
    if (link->Source != source || link->Notified) continue;
    // Marked before the callbacks, so a nested step on the same source does not announce it twice.
    link->Notified = true;
    if (BeforeApply) BeforeApply(this, source);
    // BeforeApply may have removed the link, so its slot is compared again before the link is
    // used.
    if (i < links_.size() && links_[i].get() == link && link->OnBeforeApply)
      link->OnBeforeApply(this, source);
  }
}

void TQZUndoStack::NotifyAfter() {
  for (std::size_t i = 0; i < links_.size(); ++i) {
    TQZUndoManagerLink* link = links_[i].get();
    if (!link->Notified) continue;
    // Unmarked before the callbacks, so a nested walk does not repeat them.
    link->Notified = false;
    // Copied because OnAfterApply may remove the link, and AfterApply still needs the source.
    const TQZUndoSource source = link->Source;
    if (link->OnAfterApply) link->OnAfterApply(this, source);
    if (AfterApply) AfterApply(this, source);
  }
}

}  // namespace qz::doc
