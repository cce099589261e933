// TQZUndoStack: a general undo/redo history. Entries (TQZUndoObject and subclasses) know how
// to apply themselves; the stack orders them in an undo and a redo list (newest last), groups
// the entries of one user action under one group level, drops entries that repeat the newest
// one, keeps at most MaxCount groups, and tells each source before and after its entries run.
//
// Invariants:
//  1. An entry with an owner lies in exactly the list its redo flag names; freeing it removes
//     it from there.
//  2. Every entry that applying pushes gets the group level counter, which Undo and Redo raise
//     before they apply anything: one undone group becomes one redo group and back.
//  3. A shared object lives in the owned-object list while some entry holds it and is freed
//     with the last one.
//
//      idle --Undo--> undoing (entries applied, newest first) --done/raise--> idle
//      idle --Redo--> redoing --done/raise--> idle
//  An entry's Apply may call Undo again (nested); it then applies checkpoints too and does not
//  repeat the link notifications.
#ifndef RICHTEXT_DOCUMENT_UNDO_STACK_H
#define RICHTEXT_DOCUMENT_UNDO_STACK_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace pw {
class TMemoryStream;
}

namespace qz::doc {

class TQZUndoStack;
class TQZUndoObject;

// Operations of an entry; the value indexes the table of captions.
enum TQZUndoOperation : std::uint8_t {
  qzuoChange = 0,
  qzuoCheckpoint = 1,   // a marker, not applied by a plain Undo and not a group
  qzuoChange2 = 2,
  qzuoDeletion = 3,
  qzuoInput = 4,
  qzuoTextChange = 5,   // applied through OnUndoStringAction
  qzuoIntChange = 6,    // applied through OnUndoIntegerAction
  qzuoStreamChange = 7, // applied through OnUndoStreamAction
  qzuoSetPosition = 8,  // caret positions of documents
};

// Sources are compared by identity only; a document, a component or an entry itself.
using TQZUndoSource = void*;

using TQZUndoActionEvent =
    std::function<void(TQZUndoStack* stack, TQZUndoSource source, TQZUndoObject*& undoObj)>;
using TQZApplyStringUndoEvent =
    std::function<void(TQZUndoStack* stack, TQZUndoSource source, TQZUndoObject*& undoObj,
                       std::int32_t id, const std::string& value)>;
using TQZApplyIntegerUndoEvent =
    std::function<void(TQZUndoStack* stack, TQZUndoSource source, TQZUndoObject*& undoObj,
                       std::int32_t id, std::int32_t value)>;
using TQZApplyStreamUndoEvent =
    std::function<void(TQZUndoStack* stack, TQZUndoSource source, TQZUndoObject*& undoObj,
                       std::int32_t id, pw::TMemoryStream* value)>;
using TQZUndoManagerNotifyEvent = std::function<void(TQZUndoStack* sender, TQZUndoSource source)>;
using TQZUndoLinkQuery = std::function<int(TQZUndoStack* sender, TQZUndoSource source)>;

// What a source hears around the application of its entries.
class TQZUndoManagerLink {
 public:
  explicit TQZUndoManagerLink(TQZUndoSource source) : Source(source) {}

  TQZUndoSource Source;
  TQZUndoLinkQuery OnQuery;                  // set by the source; the stack never calls it
  TQZUndoManagerNotifyEvent OnBeforeApply;
  TQZUndoManagerNotifyEvent OnAfterApply;
  bool Notified = false;                     // before-apply ran in the current Undo/Redo
};

// One entry of the history.
class TQZUndoObject : public pw::TObject {
 public:
  TQZUndoObject() = default;
  TQZUndoObject(TQZUndoOperation operation, TQZUndoSource source, std::int32_t id = 0);
  // Leaves the list it lies in. Only Push files an entry, so it is always found there.
  ~TQZUndoObject() override;
  TQZUndoObject(const TQZUndoObject&) = delete;
  TQZUndoObject& operator=(const TQZUndoObject&) = delete;

  virtual std::string GetCaption() const;  // the name of the operation
  virtual void Apply();
  // True when newEntry would restore nothing this entry does not already restore.
  virtual bool CanMerge(const TQZUndoObject* newEntry) const;

  TQZUndoStack* Owner() const { return owner_; }
  std::int32_t GroupLevel() const { return groupLevel_; }
  bool IsRedo() const { return redo_; }

  // A shared object: the stack keeps it while some entry holds it.
  pw::TObject* SharedObject() const { return shared_; }
  void SetSharedObject(pw::TObject* object);

  TQZUndoSource Source = nullptr;
  std::int32_t Element = 0;
  std::int32_t ID = 0;
  TQZUndoOperation Operation = qzuoChange;
  std::string StringValue;
  std::int32_t IntegerValue = 0;
  std::unique_ptr<pw::TObject> OwnedObject;
  std::unique_ptr<pw::TMemoryStream> StreamValue;
  // Applies the entry in place of the stack's events (called with the entry as source);
  // setting undoObj to null ends the application there.
  TQZUndoActionEvent OnApply;

 private:
  friend class TQZUndoStack;
  TQZUndoStack* owner_ = nullptr;
  std::int32_t groupLevel_ = 0;  // 0 = not grouped
  bool redo_ = false;
  pw::TObject* shared_ = nullptr;
};

class TQZUndoStack : public pw::TComponent {
 public:
  explicit TQZUndoStack(pw::TComponent* owner);
  ~TQZUndoStack() override;

  // Appends an entry (the stack owns it from then on); false for null.
  virtual bool Push(bool isRedo, TQZUndoObject* entry);
  // Frees the entry and answers false when the newest entry can stand for it; else Push.
  bool MergeOrPush(bool isRedo, TQZUndoObject* entry);
  // The entry a new one would merge with: none while the break flag is set.
  TQZUndoObject* GetLast(bool isRedo) const;
  void BreakMerge() { break_ = true; }
  void BreakUnlessGrouped();
  void BeginGroup();
  bool EndGroup();  // whether a group is still open
  // Each applies the newest group (or the newest single entry) and answers whether entries
  // remain in its list.
  virtual bool Undo();
  virtual bool Redo();
  bool HasUndo() const;
  bool HasRedo() const { return !redo_.empty(); }
  int GroupCount() const;
  int GetMaxCount() const { return maxCount_; }
  void SetMaxCount(int value);  // trims to `value` groups when positive
  void Clear();
  void ClearFor(TQZUndoSource source);
  void FreeUnusedOwnedObjects();

  // The locks through which owners keep a source's entries from being applied.
  bool IsLocked(TQZUndoSource source) const;
  void LockSource(TQZUndoSource source) { locked_.push_back(source); }
  void UnlockSource(TQZUndoSource source);  // one occurrence
  void LockAll() { ++lockCount_; }
  void UnlockAll();
  int LockCount() const { return lockCount_; }

  TQZUndoManagerLink* AddLink(TQZUndoSource source);
  void RemoveLinks(TQZUndoSource source);

  int UndoCount() const { return static_cast<int>(undo_.size()); }
  int RedoCount() const { return static_cast<int>(redo_.size()); }
  TQZUndoObject* UndoItem(int i) const { return undo_[static_cast<std::size_t>(i)]; }
  TQZUndoObject* RedoItem(int i) const { return redo_[static_cast<std::size_t>(i)]; }
  int OwnedObjectCount() const { return static_cast<int>(owned_.size()); }
  int CheckpointCount() const { return checkpoints_; }
  std::int32_t GroupLevel() const { return groupLevel_; }
  bool IsGrouping() const { return grouping_; }
  bool IsUndoing() const { return inUndo_; }
  bool IsRedoing() const { return inRedo_; }

  TQZUndoActionEvent OnTakeSnapshot;  // for owners; the stack never fires it
  TQZUndoActionEvent OnApplyUndoAction;
  pw::TNotifyEvent OnChange;
  TQZApplyStringUndoEvent OnUndoStringAction;
  TQZApplyIntegerUndoEvent OnUndoIntegerAction;
  TQZApplyStreamUndoEvent OnUndoStreamAction;
  TQZUndoManagerNotifyEvent BeforeApply;
  TQZUndoManagerNotifyEvent AfterApply;

 protected:
  virtual void DoChange();
  void Loaded() override;
  void Notification(pw::TComponent* component, pw::TOperation operation) override;

 private:
  friend class TQZUndoObject;
  using EntryList = std::vector<TQZUndoObject*>;

  // Called by a dying entry: takes it out of its list and releases its shared object.
  void EntryDestroyed(TQZUndoObject* entry);
  void ReleaseShared(pw::TObject* object, const TQZUndoObject* except);
  bool SharedInUse(const pw::TObject* object, const TQZUndoObject* except) const;
  void AdoptShared(pw::TObject* object);
  // Frees whole groups from the oldest end until at most `groups` remain.
  void TrimTo(int groups);
  void FreeDetached(EntryList& list, const std::function<bool(TQZUndoObject*)>& which);
  bool ApplyNewestGroup(EntryList& list, bool nested, bool applyCheckpoints);
  void NotifyBefore(TQZUndoSource source);
  void NotifyAfter();
  void ClearLinkMarks();

  EntryList undo_;
  EntryList redo_;
  std::vector<pw::TObject*> owned_;      // shared objects of entries, owned here
  std::vector<TQZUndoSource> locked_;
  int lockCount_ = 0;
  std::vector<std::unique_ptr<TQZUndoManagerLink>> links_;
  int maxCount_ = -1;                    // groups kept; 0 or less: no limit
  std::int32_t groupLevel_ = 1;          // the level the next group gets
  int groupDepth_ = 0;
  bool grouping_ = false;
  bool break_ = false;                   // the next entry is not merged
  int checkpoints_ = 0;
  bool inUndo_ = false;
  bool inRedo_ = false;
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_UNDO_STACK_H
