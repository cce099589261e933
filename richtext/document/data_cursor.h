// TQZRTFDataCursor: the caret and the selection of a document, as far as the document and its
// blocks need them: the block and engine of the caret, the caret paragraph and the selection
// anchor, and the lock a block holds while it empties itself. Movement, selection building and
// editing through the cursor build on this class.
// Invariants: the caret paragraph, when set, belongs to the cursor's block; no selection
// (anchor none) unless a caret paragraph is set.
#ifndef RICHTEXT_DOCUMENT_DATA_CURSOR_H
#define RICHTEXT_DOCUMENT_DATA_CURSOR_H

#include <memory>

#include "richtext/model/document_services.h"

namespace qz::doc {

class TQZRTFDataBlock;
class TQZRTFDataCollection;

class TQZRTFDataCursor : public qz::TQZRTFDataCursor {
 public:
  explicit TQZRTFDataCursor(TQZRTFDataCollection* document);
  ~TQZRTFDataCursor() override;
  TQZRTFDataCursor(const TQZRTFDataCursor&) = delete;
  TQZRTFDataCursor& operator=(const TQZRTFDataCursor&) = delete;

  qz::TQZRTFDataBlock* GetRTFDataBlock() override;
  TQZRTFDataBlock* Block() const { return block_; }
  // Moves the cursor into another block (none: out of every block): the caret and the
  // selection are forgotten and 1020 is broadcast with the new block.
  void SetRTFDataBlock(TQZRTFDataBlock* block);
  qz::TQZRTFEngineBasis* GetRTFEngine() override { return engine_; }
  void SetRTFEngine(qz::TQZRTFEngineBasis* engine) { engine_ = engine; }

  // Drops the selection marks and the anchor; 1008 and 1000 go to the engines.
  void HideSelection();
  // The caret paragraph and anchor are forgotten (no notification).
  void ForgetCaret();
  // Forgets the caret, the selection ends and the whole-paragraph marker where they lie in
  // the block: its paragraphs are about to go.
  void ForgetParagraphsOf(const qz::TQZRTFDataBlock* block);

  TParagraph* WholeParMarker = nullptr;  // a paragraph selected as a whole
  qz::TQZTextObj* SelectedObject = nullptr;  // the text object chosen by a click
  qz::TQZTextObj* SizedObject = nullptr;     // the text object being resized

  // A counted lock held while a block empties itself.
  void Lock() { ++RepairLock; }
  void Unlock() { --RepairLock; }

  void IterateSelection(void* sender, std::uint32_t options, const TQZTextRange* range,
                        const TQZIterTextProc& onText, const TQZIterCharProc& onChar,
                        const TQZIterParProc& onPar) override;
  void ApplyChangeList(bool flagA, bool flagB, const TQZTextRange* range, int count, int highIndex,
                       const TQZChangeRecord* list, int final) override;
  int BorderCarryCount() const override;

 private:
  TQZRTFDataCollection* document_;           // not owned
  TQZRTFDataBlock* block_ = nullptr;         // not owned
  qz::TQZRTFEngineBasis* engine_ = nullptr;  // not owned
  // The attribute views of the caret and the selection (the base class points at them).
  std::unique_ptr<qz::TQZTAttrEmulator> emulator_;
  std::unique_ptr<qz::TQZCursorCharAttrInterface> caretAttr_;
  std::unique_ptr<qz::TQZSelectedTextAttrInterface> selectionAttr_;
  std::unique_ptr<qz::TQZCurrentWritingmodeAttrInterface> writingModeAttr_;
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_DATA_CURSOR_H
