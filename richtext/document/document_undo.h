// The document's undo snapshots: before the text changes, a TScrivloUndoObject saves what the
// change will touch (a paragraph's text, a paragraph with its children, the whole block, a
// deleted paragraph, a moved paragraph, the caret) on the document's undo stack, found again
// later by its path in the block. TQZDocumentUndo is the document's side of it: it takes the
// snapshots the paragraphs ask for (as the document's undo recorder), groups them, and undoes
// and redoes them. With the redo option, restoring a snapshot first saves the opposite one.
//
// Invariants:
//  1. Snapshots never merge through the stack; UndoSave itself skips a snapshot when the
//     newest entry already saved the same paragraph in the same way.
//  2. An entry's copies belong to no block: freeing them touches no live paragraph.
//  3. Restoring records nothing but the opposite snapshot: the paragraph operations it uses
//     run with undo off.
#ifndef RICHTEXT_DOCUMENT_DOCUMENT_UNDO_H
#define RICHTEXT_DOCUMENT_DOCUMENT_UNDO_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "richtext/document/data_collection.h"
#include "richtext/document/undo_stack.h"

namespace qz::doc {

class TQZDocumentUndo;

// Snapshot kinds.
enum TQZUndoSnapshotKind : std::uint8_t {
  qzusCaret = 1,         // caret paragraph path, caret position, block
  qzusParText = 2,       // text and attributes, style id, section id, caret position
  qzusBlock = 3,         // every top-level paragraph of the block
  qzusParTree = 4,       // a paragraph with its children, state, kind and values
  qzusParAttrs = 5,      // attributes and tabs without text, style id, section id, state, values
  qzusParState = 6,
  qzusStyleId = 7,
  qzusStyle = 8,         // never taken
  qzusNewPar = 9,        // a new paragraph: deleted again
  qzusRemovedPar = 10,   // a deleted paragraph or row: inserted again
  qzusObjectText = 11,   // the description of a text object
  qzusMovedDown = 12,    // a paragraph swapped with its next sibling
};

// The caption of the opposite snapshots taken while restoring.
constexpr std::uint8_t kQZRedoCaption = 18;

class TScrivloUndoObject : public TQZUndoObject {
 public:
  TScrivloUndoObject(TQZDocumentUndo* owner, TQZRTFDataBlock* block, std::uint8_t kind, std::uint8_t caption);
  ~TScrivloUndoObject() override;

  void Apply() override;
  bool CanMerge(const TQZUndoObject*) const override { return false; }

  TQZDocumentUndo* UndoOwner;          // the document's side, not owned
  TQZRTFDataBlock* Block;              // compared with the document's blocks only
  std::int32_t BlockNumber;            // the block's running number
  std::unique_ptr<TParagraph, void (*)(TParagraph*)> Copy;      // the paragraph without children
  std::unique_ptr<TParagraph, void (*)(TParagraph*)> TreeCopy;  // a chain of copies
  std::int32_t TopIndex = 0, PreorderIndex = 0, SecondIndex = 0;
  TParagraph* Destination = nullptr;   // compared only: the paragraph it was taken for
  std::int32_t SavedPosition = 0;
  std::int32_t StyleId = 0, SectionId = 0;
  std::string SavedText;               // kind 11
  std::uint64_t SavedState = 0;
  std::uint8_t ParKind = 0;
  std::int32_t Values[4] = {0, 0, 0, 0};
  std::uint8_t Kind;
  std::uint8_t Caption;
};

// (document, stack)
using TQZUndoChangeEvent = std::function<void(TQZRTFDataCollection* document, TQZUndoStack* stack)>;
// (document, restored paragraph, entry, saved position)
using TQZAfterUndoRestoreEvent = std::function<void(TQZRTFDataCollection* document, TParagraph* par,
                                                    TScrivloUndoObject* entry, std::int32_t position)>;

class TQZDocumentUndo : public TQZUndoRecorder {
 public:
  explicit TQZDocumentUndo(TQZRTFDataCollection* document);
  ~TQZDocumentUndo() override;
  TQZDocumentUndo(const TQZDocumentUndo&) = delete;
  TQZDocumentUndo& operator=(const TQZDocumentUndo&) = delete;

  TQZRTFDataCollection* Document() const { return document_; }
  // The external stack when set, else the own one (made on demand with a link).
  TQZUndoStack* GetUndoStack();
  // An external stack (shared with other documents); none returns to the own stack.
  void SetExternalStack(TQZUndoStack* stack);

  // The paragraph model's requests (the document forwards them while undo is on).
  void Save(TParagraph* par, int kind, int param, void* extra, int group) override;
  void BeginGroup() override { BeginUndoGroup(); }
  void EndGroup() override { EndUndoGroup(); }

  // One snapshot; pos is read by kind 11 only, caption numbers the user action.
  void UndoSave(TParagraph* par, int kind, bool isRedo, int pos, int caption);
  bool Undo();  // true when something was applied
  bool Redo();
  void BeginUndoBlockChange(int caption);
  void EndUndoBlockChange();
  void UndoSaveBlockTree();
  void UndoBreak();
  void UndoNewEntry();
  void BeginUndoGroup();
  bool EndUndoGroup();
  void UndoSaveTable(int caption);
  void ClearUndo();
  void ReportUndoChange();
  bool IsOff() const;

  bool RedoOption = false;        // restoring first saves the opposite snapshot
  std::int32_t ClearLock = 0;     // ClearUndo does nothing while above 0
  TQZUndoChangeEvent OnUndoChange;
  TQZAfterUndoRestoreEvent OnAfterRestore;

 private:
  friend class TScrivloUndoObject;
  bool Locked();
  bool Undoing();
  bool Redoing();
  void FreeRedo();
  void Restore(TScrivloUndoObject& entry);
  std::unique_ptr<TScrivloUndoObject> CaretEntry(int caption);  // none without caret

  TQZRTFDataCollection* document_;           // not owned
  TQZUndoStack* external_ = nullptr;         // not owned
  std::unique_ptr<TQZUndoStack> own_;
  bool offFlag_ = false;                     // set by a block change
  std::int32_t groupDepth_ = 0;
  bool pushToRedo_ = false;
  bool inRedo_ = false;
  bool inUndo_ = false;
  bool stop_ = false;                        // the current redo step changed text
  bool undoDone_ = false;
  bool needsReformat_ = false;
  std::unique_ptr<TScrivloUndoObject> pendingCaret_;  // the caret for redo, until an entry applies
  int applied_ = 0;                          // entries applied, counted for Undo's answer
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_DOCUMENT_UNDO_H
