// The editor's mail merge: the document's merge over the shown block or over every block, the
// bodies first, with the editor's handler answering each field.
#include <vector>

#include "richtext/document/data_block.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/mail_merge.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

// Runs a mail merge over a list of blocks and reports a content change at most once, after the
// last block. The public entry points only fill in defaults and pass down to one worker, which
// switches undo and protection off, collects the blocks and merges them in turn. Field values come
// back through the handler, which the worker reaches by a callback. A handler that is not set
// leaves the contents as they were passed in.
void TQZCustomRtfEdit::DoMailMergeGetText(const AnsiString& fieldName, doc::TQZMMInsertTextContents* contents) {
  if (OnMailMergeGetText) OnMailMergeGetText(this, fieldName, contents);
}

void TQZCustomRtfEdit::MergeText(const AnsiString& sourceFilter, bool allBlocks) {
  MergeTextOptions(sourceFilter, {}, allBlocks);
}

void TQZCustomRtfEdit::MergeTextOptions(const AnsiString& sourceFilter, const AnsiString& nameFilter, bool allBlocks) {
  MergeTextInBlocks(sourceFilter, nameFilter, doc::qzobjMergeField, allBlocks);
}

void TQZCustomRtfEdit::MergeTextInBlocks(const AnsiString& sourceFilter, const AnsiString& nameFilter,
                                         std::uint8_t objType, bool allBlocks) {
  BeforeChange();
  doc::TQZRTFDataCollection* document = GetRTFData();
  if (document == nullptr) return;
  paint::TQZRTFEnginePaint& engine = Engine();
  doc::TQZRTFDataCursor& cursor = document->GetCursor();
  // A flag left set by an earlier merge would end this one after its first block.
  document->MailMergeAbort = false;
  document->MergingEngine = &engine;
  document->DisableUndo();
  engine.DisableProtection();
  const int marker = cursor.PushMarker();
  // Undo and protection come back, and the caret returns, however the merge ends.
  struct Restore {
    doc::TQZRTFDataCollection* document;
    paint::TQZRTFEnginePaint& engine;
    doc::TQZRTFDataCursor& cursor;
    int marker;
    // Runs after ContentChanged below, so that call still sees undo off and MergingEngine set.
    ~Restore() {
      cursor.HideSelection();
      cursor.GotoMarker(true, marker);
      engine.EnableProtection();
      document->EnableUndo();
      document->MergingEngine = nullptr;
    }
  } restore{document, engine, cursor, marker};

  std::vector<doc::TQZRTFDataBlock*> blocks;
  if (allBlocks) {
    for (int i = 0; i < document->BlockCount(); ++i)
      if (document->Block(i)->GetKind() == doc::qzIsBody) blocks.push_back(document->Block(i));
    // Second pass for the rest: blocks ordered header, body, footer, body are merged as 1, 3, 0,
    // 2. Loaded bodies, deleted blocks and blocks without a paragraph are left out.
    for (int i = 0; i < document->BlockCount(); ++i) {
      doc::TQZRTFDataBlock* block = document->Block(i);
      const doc::TQZPagePropertyKind kind = block->GetKind();
      if (kind != doc::qzIsBody && kind != doc::qzIsLoadedBody && kind != doc::qzIsDeleted &&
          block->FirstPar != nullptr)
        blocks.push_back(block);
    }
  } else {
    auto* shown = static_cast<doc::TQZRTFDataBlock*>(engine.GetActiveBlock());
    if (shown == nullptr) shown = static_cast<doc::TQZRTFDataBlock*>(engine.GetBodyBlock());
    if (shown != nullptr) blocks.push_back(shown);
  }

  const doc::TQZMailMergeGetTextEvent answer = [this](pw::TObject*, const AnsiString& name,
                                                      doc::TQZMMInsertTextContents* contents) {
    DoMailMergeGetText(name, contents);
  };
  bool changed = false;
  for (doc::TQZRTFDataBlock* block : blocks) {
    // The list holds plain pointers taken before the merge, so each is checked against the
    // document before it is used.
    if (!document->ContainsBlock(block)) continue;
    if (doc::MergeFields(block, this, false, answer, nameFilter, sourceFilter, nullptr, nullptr, {}, objType, 0))
      changed = true;
    // Tested after the block, so changes made before an abort still reach ContentChanged.
    if (document->MailMergeAbort) break;
  }
  if (changed) ContentChanged();
}

}  // namespace qz::editor
