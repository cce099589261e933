// Typed input: characters from the keyboard or an input method become edits at the caret.
// Text is inserted (or overwritten) with the writing attributes; backspace (8) and delete (127)
// delete and join, return (13) and form feed (12) split, break pages and add table rows.
// Every call is one undo step that restores text, attributes and caret, and ends by asking for
// a full reformat, a partial reformat of the pages around the caret, or only a repaint.
// Protection suppresses an edit silently; the runs after it still go.
#include <algorithm>
#include <climits>
#include <string>

#include "platform/core/code_page.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_routines.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

using fmt::QZProtect;
using fmt::QZRule;

// These masks are tested with Has against the engine's option fields. They are plain bit
// positions, so each must match the field named in its remark; a mask tested against another field
// would compile and read an unrelated bit.
constexpr std::uint32_t qzObjectDeletion = 1u << 11;            // edit options
constexpr std::uint32_t qzNoEditOutsideTable = 1u << 15;        // edit options
constexpr std::uint32_t qzBreakTableOnReturnInRow = 1u << 16;   // edit options
constexpr std::uint32_t qzDisableSpeedReformat = 1u << 30;      // format options
constexpr std::uint8_t qzemAutoSizeHeight = 1u << 3;            // edit box modes
constexpr std::uint16_t kViewExUnderlineWebLinks = 1u << 13;    // view options ex
// A state value handed to HasState and ExcludeState as it is, like the parstate values, and not a
// mask for Has.
constexpr int kStateNoPageBreakMark = 3;                        // a page break shown at the end
constexpr std::uint8_t kTypingCaption = 1;

// With several bits ORed together the answer is true as soon as one of them is set, which
// InputString uses to test three edit box modes at once.
bool Has(std::uint32_t set, std::uint32_t bit) { return (set & bit) != 0; }
// Depends on the order of the paragraph types: whatever is numbered from ptGroup to ptFooter
// counts as a band, so a type added between them becomes one too.
bool IsBand(const TParagraph* par) { return par->ParType >= ptGroup && par->ParType <= ptFooter; }
// The search starts at the parent, so a group paragraph does not count as being inside itself;
// DeleteAtCaret tests that case separately.
bool InGroupBand(const TParagraph* par) {
  for (const TParagraph* p = par->Parent; p != nullptr; p = p->Parent)
    if (p->ParType == ptGroup) return true;
  return false;
}
// Null gives false, so callers can pass the result of ObjectAt without checking whether there is
// an object.
bool IsMergeField(const qz::TQZTextObj* object) { return object != nullptr && object->ObjType == doc::qzobjMergeField; }
bool IsOpeningMergeField(const qz::TQZTextObj* object) {
  return IsMergeField(object) && (object->Mode & kQZObjModeOpening) != 0;
}
bool IsClosingMergeField(const qz::TQZTextObj* object) {
  return IsMergeField(object) && (object->Mode & kQZObjModeClosing) != 0;
}
// Only blanks and objects: a list item that looks empty.
bool LooksEmpty(const TParagraph* par) {
  for (int i = 0; i < par->CharCount; ++i)
    if (!par->IsBlankAt(i) && !par->HasObjectAt(i)) return false;
  // A paragraph with no characters passes the loop at once, so this test is what keeps containers
  // with children from looking empty.
  return par->FirstChild == nullptr;
}
// Centred or right-aligned by the paragraph's own value, written left to right.
bool OwnAlignmentOff(TParagraph* par) {
  // HasAttr comes first so that a missing value reads as 0. Once backspace or delete has removed
  // the attribute the answer is false, and the next key press goes on to the text.
  const std::int32_t alignment = par->HasAttr(attr::Alignment) ? par->GetAttrDef(attr::Alignment, 0) : 0;
  return (alignment == 1 || alignment == 2) && !par->HasState(parstate::RightToLeft);
}

// Records one typed call as one undo step: a group opened with the caret, the block's
// recording switched on when the engine asks for undo, both restored on every path out.
class TypingUndo {
 public:
  // With undo off and no request to activate it, the object does nothing. A nested one, as made
  // when InputString handles pending input, finds Undo already set and puts that same value back,
  // so the outer step goes on recording.
  TypingUndo(doc::TQZRTFDataCollection* document, doc::TQZRTFDataBlock* block, bool activate)
      : document_(document), block_(block), saved_(block->Undo) {
    on_ = block->Undo != 0 || activate;
    // Snap looks at the block's Undo and not at this object, so the flag has to be up before the
    // runs start or their snapshots would be skipped.
    if (on_ && block->Undo == 0) block->Undo = 1;
    if (on_) {
      document_->BeginUndoGroup();
      SaveCaret();
    }
  }
  // The group is closed while recording is still on; only then does the block get its earlier
  // value back.
  ~TypingUndo() {
    if (on_) document_->EndUndoGroup();
    block_->Undo = saved_;
  }
  TypingUndo(const TypingUndo&) = delete;
  TypingUndo& operator=(const TypingUndo&) = delete;
  void SaveCaret() {
    if (on_) Save(document_->GetCursor().ActivePar, doc::qzusCaret);
  }

  void Save(TParagraph* par, int kind) {
    if (on_ && par != nullptr) document_->UndoSave(par, kind, 0, nullptr, kTypingCaption);
  }

 private:
  doc::TQZRTFDataCollection* document_;
  doc::TQZRTFDataBlock* block_;
  std::uint8_t saved_;
  // Decided once in the constructor, so the destructor closes exactly the group that was opened
  // even though DeleteAtCaret sets the block's Undo to 0 for a while.
  bool on_ = false;
};

// The snapshot a run takes before it changes a paragraph's state or attributes (the paragraph
// operations take their own).
void Snap(doc::TQZRTFDataCollection* document, TParagraph* par, int kind) {
  // The switch is read from the paragraph's own block, so setting that block's Undo to 0 silences
  // every Snap on its paragraphs.
  auto* block = par != nullptr ? static_cast<doc::TQZRTFDataBlock*>(par->DataBlock()) : nullptr;
  if (block != nullptr && block->Undo != 0) document->UndoSave(par, kind, 0, nullptr, kTypingCaption);
}

}  // namespace

// Returns the protection bits that apply to input at pos. The caller passes in implied the bit it
// is about to test, which is added when the preceding text may not be overwritten: characters ask
// with qzNoInsertChar, a return with qzNoInsertPar. So a return after such text is refused even if
// only qzNoOverwrite is set there.
std::uint8_t TQZRTFEnginePaint::InputProtection(TParagraph* par, int pos, std::uint8_t implied) {
  // A read-only block takes nothing, whatever the rules say about neighbouring text.
  if (auto* block = static_cast<doc::TQZRTFDataBlock*>(par->DataBlock()); block != nullptr && block->Readonly)
    return fmt::kQZAllProtected;
  // Also true at position 0 of an empty paragraph, so the two rules below are applied there before
  // the paragraph start case is reached.
  const bool atEnd = pos >= par->CharCount;
  // Walks back to the nearest paragraph with text, passing over cells if asked, and reads the
  // protection of its last character. Running out of paragraphs means nothing stands before, hence
  // no protection.
  const auto previousText = [&](TParagraph* p, bool skipCells) -> std::uint8_t {
    while (p != nullptr && (p->CharCount == 0 || (skipCells && p->IsCell()))) p = p->PrevPar();
    if (p == nullptr) return 0;
    // Text that ends with a closing merge field does not pass its protection on to the paragraph
    // after it.
    if (skipCells && IsClosingMergeField(p->ObjectAt(p->CharCount - 1))) return 0;
    std::uint8_t protection = GetProtection(p, p->CharCount - 1, false);
    if ((protection & QZProtect(fmt::qzNoOverwrite)) != 0) protection |= implied;
    return protection;
  };
  // Tested before the next rule, so it wins when both are set. The walk starts with the paragraph
  // itself; if that is empty, the text of an earlier one decides.
  if (Has(ProtectedProp, QZRule(fmt::ppNoEditAfterProtection)) && atEnd) return previousText(par, false);
  if (Has(ProtectedProp, QZRule(fmt::ppInsertBetweenProtectedPar)) && atEnd) return 0;
  // At a paragraph start the text before it decides; elsewhere the engine's own answer for
  // the position (text between protected characters is closed).
  if (pos == 0) return previousText(par->PrevPar(), true) | GetProtection(par, 0, false);
  return GetProtection(par, pos, false);
}

// Splits the bytes into text runs and control characters, applies them in order, then decides once
// how much to lay out again. Returns false when there is no document, block or caret paragraph.
// Input refused by a read-only block or by protection still returns true. With measure false the
// edits are made but no layout or repaint is requested here.
bool TQZRTFEnginePaint::InputString(const pw::AnsiString& text, bool measure, std::uint32_t codePage) {
  doc::TQZRTFDataCollection* document = Document();
  if (document == nullptr) return false;
  document->TypedText = true;
  doc::TQZRTFDataCursor* cursor = GetCursor();
  doc::TQZRTFDataBlock* block = cursor->Block();
  if (block == nullptr || block->FirstPar == nullptr) return false;
  // The runs raise these two members and the layout decision at the end reads them, so they must
  // start out false for each call.
  typingStructureChanged_ = false;
  typingPageBreakRemoved_ = false;
  // Typed characters change the caret paragraph alone, unless they replace a selection.
  const bool wholeBuffer = cursor->HasSelection(false);
  // The runs only ever raise this flag and never lower it, so a block with a single top-level
  // paragraph keeps it set for the whole call.
  bool needsReformat = block->FirstPar->NextSibling == nullptr;
  if (codePage != 0) {
    // The charset is looked up again only when the code page changes. A page without one gives a
    // negative number, is stored as 1 and reaches the writing attributes as -1.
    if (codePage != typedCodePage_) {
      typedCodePage_ = codePage;
      const int charset = CodePageToCharset(codePage);
      typedCharset_ = charset < 0 ? 1 : charset;
    }
    if (document->WritingAttr != nullptr) document->WritingAttr->SetCharset(typedCharset_ == 1 ? -1 : typedCharset_);
  }
  if (cursor->ActivePar == nullptr) return false;
  // A read-only block refuses typing silently, as protection does; its selection stays too.
  if (block->Readonly) return true;
  // Created after the read-only test, so a refused key opens no undo group, and outside the try
  // block, so the group stays open while the handler runs and is closed when the exception leaves.
  TypingUndo undo(document, block, Has(EditOptions, qzActivateUndo));
  // The lines the buffer shows before the key, for the rows a reformat of the paragraph changes.
  const bool rowsNotedBefore = typedRows_ != nullptr;
  if (measure && !wholeBuffer) NoteTypedRows(cursor->ActivePar);
  try {
    // Waiting input goes in ahead of the new text. It is swapped out first, so the inner call
    // finds PendingInput empty and does not call itself again. If there is new text, the inner
    // call skips measuring and this one measures once for both.
    if (!PendingInput.empty()) {
      pw::AnsiString pending;
      pending.swap(PendingInput);
      InputString(pending, measure && text.empty(), InputCodePage);
    }
    if (text.size() == 1 && (text[0] == '\n' || text[0] == '\r' || text[0] == '\f')) needsReformat = true;
    // If there is no code page, or the conversion fails or yields nothing, the bytes are converted
    // with AnsiToWide instead, so the run is not lost.
    const auto textRun = [&](std::string_view bytes) {
      pw::WideString wide;
      if (codePage == 0 || !pw::MultiByteToWide(codePage, bytes, wide) || wide.empty()) wide = pw::AnsiToWide(bytes);
      TypeText(wide, measure, needsReformat);
    };
    // The result tells whether the character was a control code. The single character case needs
    // it to send anything else to textRun; the loop below calls this only for the four codes and
    // ignores it.
    const auto controlRun = [&](char ch) {
      switch (static_cast<std::uint8_t>(ch)) {
        case 8: TypeBackspace(needsReformat); return true;
        case 127: TypeDelete(needsReformat); return true;
        case 12: TypeReturn(true, needsReformat); return true;
        case 13: TypeReturn(false, needsReformat); return true;
        default: return false;
      }
    };
    if (text.size() == 1) {
      if (!controlRun(text[0])) textRun(text);
    } else {
      // start marks the first byte not yet handled. For "ab\rcd" the return at index 2 first sends
      // "ab" and then splits, start becomes 3, and "cd" is sent after the loop. Text must go out
      // before the control code, as each run works at the caret the previous one left.
      std::size_t start = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<std::uint8_t>(text[i]);
        if (ch == 8 || ch == 12 || ch == 13 || ch == 127) {
          if (i > start) textRun(std::string_view(text).substr(start, i - start));
          controlRun(text[i]);
          start = i + 1;
        } else if (ch == 10) {
          needsReformat = true;  // a soft line break stays in the text
        }
      }
      if (start < text.size()) textRun(std::string_view(text).substr(start));
    }

    if (measure) {
      // A deletion leaves its paragraph to be measured again; its lines may now break elsewhere.
      TParagraph* caret = cursor->ActivePar;
      if (caret != nullptr && caret->HasState(parstate::Changed) && !caret->IsTable() && !caret->IsRow()) {
        // Taken before InitializePar measures the paragraph, as the comparison below needs the old
        // count. WordWrap is asked only if the count did not change.
        const int lines = caret->LineCount();
        InitializePar(block, caret, 0);
        if (!needsReformat) needsReformat = caret->LineCount() != lines || caret->WordWrap(false, 0, 0) != 0;
      }
      pw::TControl* editor = GetEditorControl();
      // When one of these holds, no page range is worked out and the whole text is announced as
      // changed, even if no run asked for a reformat.
      const bool full = typingStructureChanged_ || typingPageBreakRemoved_ ||
                        Has(EditBoxModes, qzemAutoSizeWidth | qzemAutoSizeHeight | qzemLimitTextWidth) ||
                        LayoutMode == qzlayNormal || LayoutMode == qzWordWrapView ||
                        Has(document->FormatOptions, qzDisableSpeedReformat) || block->Kind != doc::qzIsBody;
      // Only the caret paragraph wraps again: the reformat finds the rows that changed. An edit
      // box lays out its partial updates whole, outside the typed rows.
      const bool rowsKept = needsReformat && typedRows_ != nullptr && !typingStructureChanged_ &&
                            !typingPageBreakRemoved_ && caret == typedRows_->Par &&
                            (full || EditBoxModes == 0);
      // Rows an earlier key left to the reformat cannot be found any more.
      if (!rowsKept && rowsNotedBefore) ForgetTypedRows();
      if (!rowsKept) DropTypedRows();
      if (needsReformat && editor != nullptr && !rowsKept) editor->Invalidate();
      if (full) {
        document->BroadcastNotify(doc::qznTextChanged, nullptr, nullptr);
      } else if (needsReformat && caret != nullptr) {
        // The outermost table around the caret is laid out as a whole.
        TParagraph* table = caret->OutermostTable();
        TParagraph* reference = table != nullptr ? table : caret;
        // The page range to lay out again. With ReformatPagesBefore 1, ReformatPagesAfter 2 and a
        // paragraph lying wholly on page 5, it runs from 5 - 1 = 4 to 5 + 2 + 1 = 8. For a table
        // the end is taken from the paragraph that follows it; without one it is INT_MAX, so
        // everything after the start is included.
        const int first = std::max(reference->PageOfLine(0) - ReformatPagesBefore, 0);
        int last = 0;
        if (table == nullptr)
          last = caret->PageOfLine(caret->LastLineIndex()) + ReformatPagesAfter + 1;
        else
          last = table->NextSibling != nullptr ? table->NextSibling->PageOfLine(0) + ReformatPagesAfter + 1 : INT_MAX;
        // A range that covers nearly everything is turned into a full reformat: with 6 pages,
        // first 1 and last 4 already qualify. Both limits are then set to -1 so that no earlier
        // range remains.
        if (first <= 1 && last >= block->GetPageCount() - 2) {
          document->PartialReformatFirst = document->PartialReformatLast = -1;
          document->BroadcastNotify(doc::qznTextChanged, nullptr, nullptr);
        } else {
          // The notification carries no arguments, so the range has to be in the document before
          // it is sent.
          document->PartialReformatFirst = first;
          document->PartialReformatLast = last;
          document->BroadcastNotify(doc::qznPartialReformat, nullptr, nullptr);
        }
      } else {
        // The lines stay where they were, but what they show changed: the buffer's rows of the
        // typed paragraph are drawn again, or the window shows the text as it was.
        PaintCacheValid = false;
        // After a replaced selection more than one paragraph may look different, so the row
        // repaint is not even tried. When it is tried and reports failure, the whole buffer is
        // drawn again as well.
        if (wholeBuffer || !RepaintParagraphRows(caret)) {
          BufferValid = false;
          if (editor != nullptr) editor->Invalidate();
        }
      }
    }
  } catch (...) {
    // An edit that stopped halfway leaves noted rows and layout unreliable: the rows are
    // forgotten, a full reformat is requested and the caret goes to the start of the body. The
    // cursor has to be switched to the body block before it can be placed there. The exception
    // then goes on to the caller.
    if (typedRows_ != nullptr) ForgetTypedRows();
    document->BroadcastNotify(doc::qznTextChanged, nullptr, nullptr);
    if (doc::TQZRTFDataBlock* body = static_cast<doc::TQZRTFDataBlock*>(GetBodyBlock());
        body != nullptr && body->FirstPar != nullptr) {
      if (cursor->Block() != body) cursor->SetRTFDataBlock(body);
      cursor->PlaceCaret(body->FirstPar, 0);
    }
    throw;
  }
  return true;
}

// Replaces the selection, then inserts or overwrites at the caret according to InsertMode.
// needsReformat is raised when the line count changes or the text wraps differently, and is
// otherwise left as the caller passed it. Empty text still deletes the selection.
void TQZRTFEnginePaint::TypeText(std::u16string_view text, bool measure, bool& needsReformat) {
  doc::TQZRTFDataCollection* document = Document();
  doc::TQZRTFDataCursor* cursor = GetCursor();
  lastInputPar_ = cursor->ActivePar;
  {
    // The inner braces end the guard right after the deletion, so the insertion below runs outside
    // it.
    FlagGuard deleting(typingDeleting_);
    cursor->DeleteSelection(false, true);
  }
  // Read only now, because deleting a selection can leave the caret in another paragraph than
  // before.
  TParagraph* par = cursor->ActivePar;
  if (par == nullptr || par->IsTable() || par->IsRow() || text.empty()) return;
  cursor->CaretAtLineEnd = false;
  const int pos = std::clamp(cursor->CaretPos, 0, par->CharCount);
  const std::uint8_t protection = InputProtection(par, pos, QZProtect(fmt::qzNoInsertChar));
  // The line count before the edit, compared after measuring; it has to be taken before the text
  // changes.
  const int lines = par->LineCount();
  int end = pos;
  if (cursor->InsertMode) {
    if ((protection & QZProtect(fmt::qzNoInsertChar)) != 0) return;
    // Without writing attributes the text is inserted with an empty record.
    TQZAttrRecord record = document->WritingAttr != nullptr ? document->WritingAttr->Record() : TQZAttrRecord();
    // Typing next to protected text is not protected itself.
    if (protection != 0)
      record.Set(attr::CharStyleON, static_cast<std::uint16_t>(record.Get(attr::CharStyleON) & ~(1u << afsProtected)));
    // Must be tested before the insertion, after which CharCount is no longer 0.
    if (par->CharCount == 0 || ShowMergeFieldNames) needsReformat = true;
    end = par->InsertTextWithAttr(pos, text, record);
  } else {
    if ((protection & QZProtect(fmt::qzNoOverwrite)) != 0) return;
    end = par->OverwriteText(pos, text, document->GetWritingAttrIndex());
  }
  doc::TQZRTFDataBlock* block = cursor->Block();
  if (measure) {
    // The paragraph is measured whole: the quick re-wrap below needs every advance.
    WordCheck.TypingPar = par;
    InitializePar(block, par, 0);
    if (par->LineCount() != lines) needsReformat = true;
  }
  // InsertTextWithAttr and OverwriteText return the position behind the new text, and the caret
  // goes there.
  cursor->CaretPos = std::clamp(end, 0, par->CharCount);
  if (measure && !needsReformat) {
    if (Has(EditBoxModes, qzemAutoSizeWidth) || ShowMergeFieldNames)
      needsReformat = true;
    else if (par->WordWrap(false, 0, 0) != 0)
      needsReformat = true;
  }
}

// Works through special cases, each of which uses up the key, and otherwise moves the caret left
// and deletes forward with DeleteAtCaret. Joining paragraphs needs no code of its own here: when
// the move lands at the end of the previous paragraph, DeleteAtCaret takes its joining branch.
void TQZRTFEnginePaint::TypeBackspace(bool& needsReformat) {
  doc::TQZRTFDataCollection* document = Document();
  doc::TQZRTFDataCursor* cursor = GetCursor();
  bool deleted = false;
  {
    FlagGuard deleting(typingDeleting_);
    deleted = cursor->DeleteSelection(false, true);
  }
  lastInputPar_ = nullptr;
  if (deleted) {
    needsReformat = true;
    return;
  }
  TParagraph* par = cursor->ActivePar;
  if (par == nullptr) return;
  // Earlier runs of the same input may have moved the caret since the undo step was opened, and
  // MoveLeft below will move it again.
  Snap(document, par, doc::qzusCaret);
  const int pos = cursor->CaretPos;
  // The page break before the paragraph goes first; the paragraphs stay apart.
  if (pos == 0 && par->HasState(parstate::PageBreak)) {
    Snap(document, par, doc::qzusParState);
    par->ExcludeState(parstate::PageBreak);
    typingPageBreakRemoved_ = true;
    needsReformat = true;
    return;
  }
  // Comes after the page break test, so keys peel off one thing at a time: at the start of a
  // centred paragraph with a page break, the first backspace removes the break, the second the
  // alignment, and the third goes on to the join.
  if (pos == 0 && OwnAlignmentOff(par)) {
    Snap(document, par, doc::qzusParAttrs);
    par->DelAttr(attr::Alignment);
    par->MarkChanged();
    needsReformat = true;
    document->BroadcastNotify(doc::qznCaretMoved, par, nullptr);
    return;
  }
  // A field is a pair of objects, and the plain deletion is not used right away when the partner
  // is found. An insert point lets the caret jump to its opening mark with nothing deleted;
  // another field with names shown is selected, so the next key press acts on the whole selection.
  // In other cases the code falls through.
  if (pos > 0 && IsClosingMergeField(par->ObjectAt(pos - 1))) {
    TParagraph* openPar = nullptr;
    int openIndex = 0;
    if (doc::FindObjectPartner(par, pos - 1, openPar, openIndex)) {
      const bool insertPoint = Has(ProtectedProp, QZRule(fmt::ppIsInsertpoint));
      if (insertPoint && (ShowMergeFieldNames || Has(ProtectedProp, QZRule(fmt::ppIsMergedText)))) {
        cursor->PlaceCaret(openPar, openIndex);
        document->BroadcastNotify(doc::qznCaretMoved, openPar, nullptr);
        return;
      }
      if (ShowMergeFieldNames && !insertPoint) {
        cursor->PlaceCaret(openPar, openIndex);
        cursor->SelectTextObj(openPar->ObjectAt(openIndex));
        needsReformat = true;
        return;
      }
    }
  }
  // Protection is asked at the new position, which is the character about to go. If it is
  // protected, nothing is deleted but the caret stays where it moved.
  if (cursor->MoveLeft(1, false) && cursor->ActivePar != nullptr &&
      (GetProtection(cursor->ActivePar, cursor->CaretPos, false) & QZProtect(fmt::qzNoDeleteChar)) == 0)
    DeleteAtCaret(needsReformat);
}

// The forward counterpart of TypeBackspace: special cases at the caret come first, and
// DeleteAtCaret does the ordinary character deletion and the join with the next paragraph.
void TQZRTFEnginePaint::TypeDelete(bool& needsReformat) {
  doc::TQZRTFDataCollection* document = Document();
  doc::TQZRTFDataCursor* cursor = GetCursor();
  cursor->CaretAtLineEnd = false;
  lastInputPar_ = nullptr;
  bool deleted = false;
  {
    FlagGuard deleting(typingDeleting_);
    deleted = cursor->DeleteSelection(false, true);
  }
  if (deleted) {
    needsReformat = true;
    return;
  }
  if (cursor->ActivePar == nullptr) cursor->SetCharPosition(0);
  TParagraph* par = cursor->ActivePar;
  if (par == nullptr) return;
  const int pos = cursor->CaretPos;
  // Narrower than in TypeBackspace: with text in the paragraph the key is meant for what follows
  // the caret, so the alignment goes only from an empty paragraph outside a cell.
  if (pos == 0 && par->CharCount == 0 && !par->IsCell() && OwnAlignmentOff(par)) {
    Snap(document, par, doc::qzusParAttrs);
    par->DelAttr(attr::Alignment);
    par->MarkChanged();
    document->BroadcastNotify(doc::qznCaretMoved, par, nullptr);
    return;
  }
  if (IsOpeningMergeField(par->ObjectAt(pos))) {
    TParagraph* closePar = nullptr;
    int closeIndex = 0;
    const bool insertPoint = Has(ProtectedProp, QZRule(fmt::ppIsInsertpoint));
    if (doc::FindObjectPartner(par, pos, closePar, closeIndex)) {
      if (insertPoint && (ShowMergeFieldNames || Has(ProtectedProp, QZRule(fmt::ppIsMergedText)))) {
        // closeIndex is the closing mark itself, so one more position puts the caret behind the
        // field.
        cursor->PlaceCaret(closePar, closeIndex + 1);
        needsReformat = true;
        return;
      }
      if (ShowMergeFieldNames && !insertPoint) {
        cursor->SelectTextObj(par->ObjectAt(pos));
        needsReformat = true;
        return;
      }
    }
  }
  TParagraph* next = par->NextPar();
  // A page break at the end of the paragraph, whether marked on it or on the next one, uses up the
  // key. The paragraphs stay separate and only a further delete can join them.
  if (pos >= par->CharCount && par->HasState(kStateNoPageBreakMark)) {
    Snap(document, par, doc::qzusParState);
    par->ExcludeState(kStateNoPageBreakMark);
    typingPageBreakRemoved_ = true;
    needsReformat = true;
  } else if (pos >= par->CharCount && next != nullptr && next->HasState(parstate::PageBreak)) {
    Snap(document, next, doc::qzusParState);
    next->ExcludeState(parstate::PageBreak);
    typingPageBreakRemoved_ = true;
    needsReformat = true;
  } else if (pos < par->CharCount || next != nullptr) {
    if ((GetProtection(par, pos, false) & QZProtect(fmt::qzNoDeleteChar)) == 0) DeleteAtCaret(needsReformat);
  } else if ((par->ParType == ptGroup && par->CharCount == 0) ||
             (par->ParType != ptGroup && par->Parent != nullptr && par->Parent->ParType == ptGroup)) {
    // The end of the last paragraph: an empty group band, or a paragraph inside one, goes.
    if ((GetProtection(par, pos, false) & QZProtect(fmt::qzNoDeleteChar)) == 0) {
      doc::TQZRTFDataBlock* block = cursor->Block();
      // The caret paragraph itself is removed here, so the caret must be placed anew: on the
      // paragraph DeletePar returns, or on the block's first one if there is none.
      TParagraph* follow = par->DeletePar();
      typingStructureChanged_ = true;
      needsReformat = true;
      cursor->PlaceCaret(follow != nullptr ? follow : block->FirstPar, 0);
    }
  }
  if (cursor->ActivePar != nullptr && Has(GetViewOptionsEx(), kViewExUnderlineWebLinks))
    cursor->ActivePar->MarkChanged();
}

// Chooses by the kind of paragraph and the caret position between a plain split, a paragraph
// before a table, a new row, a divided table and a page break in a table. The branches only set
// made or caretTarget; the caret is placed in one spot at the end. If neither is set, it stays
// where it is.
void TQZRTFEnginePaint::TypeReturn(bool formFeed, bool& needsReformat) {
  doc::TQZRTFDataCollection* document = Document();
  doc::TQZRTFDataCursor* cursor = GetCursor();
  doc::TQZRTFDataBlock* block = cursor->Block();
  // Raised before anything is decided, so when InputString measures it takes the full reformat
  // path for each return or form feed.
  typingStructureChanged_ = true;
  // Return on an empty list item ends the list and keeps the visual indent.
  if (TParagraph* par = cursor->ActivePar;
      par != nullptr && LooksEmpty(par) && par->HasAttr(attr::NumberStyle) && par->GetAttrDef(attr::NumberStyle, 0) != 0) {
    Snap(document, par, doc::qzusParAttrs);
    par->DelAttr(attr::NumberStyle);
    par->DelAttr(attr::NumberLevel);
    if (par->HasAttr(attr::IndentLeft)) {
      const std::int32_t left = par->GetAttrDef(attr::IndentLeft, 0);
      const std::int32_t first = par->GetAttrDef(attr::IndentFirst, 0);
      if (first == left) {
        par->DelAttr(attr::IndentLeft);
        par->DelAttr(attr::IndentFirst);
      } else {
        // Both values are folded into one: with a left indent of 720 and a first line indent of
        // -360 the first line began at 360, so the left indent becomes 360 and the first line
        // value is removed.
        par->SetAttr(attr::IndentLeft, first + left);
        par->DelAttr(attr::IndentFirst);
      }
    }
    par->MarkChanged();
  }
  lastInputPar_ = nullptr;
  {
    FlagGuard deleting(typingDeleting_);
    cursor->DeleteSelection(false, true);
  }
  TParagraph* par = cursor->ActivePar;
  if (par == nullptr || block == nullptr) return;
  const int pos = std::clamp(cursor->CaretPos, 0, par->CharCount);
  if ((InputProtection(par, pos, QZProtect(fmt::qzNoInsertPar)) & QZProtect(fmt::qzNoInsertPar)) != 0) return;

  TParagraph* made = nullptr;       // a new paragraph the caret goes to
  TParagraph* caretTarget = nullptr;  // another place the caret goes to
  TParagraph* row = par->IsCell() ? par->Parent : nullptr;
  TParagraph* table = row != nullptr ? row->Parent : nullptr;
  // A group paragraph is not split. The new paragraph becomes the first child of the sibling
  // before it, or goes directly before it if there is no such sibling.
  if (par->ParType == ptGroup) {
    made = new TParagraph(block);
    if (par->PrevSibling != nullptr)
      par->PrevSibling->InsertFirstChild(made);
    else
      par->InsertBefore(made);
    Snap(document, made, doc::qzusNewPar);
  } else if (pos == 0 && table != nullptr && par->PrevSibling == nullptr && row->PrevSibling == nullptr &&
             !Has(EditOptions, qzNoEditOutsideTable) &&
             (table->PrevSibling == nullptr || table->PrevSibling->IsTable() || IsBand(table->PrevSibling))) {
    // This is the start of the first cell of the first row, with nothing but a table or a band, or
    // nothing at all, before the table. A return here opens a paragraph above the table; elsewhere
    // in a cell it splits the text.
    made = new TParagraph(block);
    table->InsertBefore(made);
    Snap(document, made, doc::qzusNewPar);
  } else if (par->IsRow()) {
    if (!Has(EditOptions, qzBreakTableOnReturnInRow)) {
      TParagraph* copy = par->Duplicate(false, false, false, false);
      if (formFeed) copy->IncludeState(parstate::PageBreak);
      Snap(document, copy, doc::qzusNewPar);
      caretTarget = copy->FirstChild;
    } else if (par->NextSibling != nullptr && par->Parent != nullptr) {
      TParagraph* oldTable = par->Parent;
      // The rows after the caret row are recorded in a loop of their own, because unlinking them
      // changes the sibling chain this loop follows. With rows A, B, C, D and the caret in B, rows
      // C and D move and A and B stay.
      for (TParagraph* moved = par->NextSibling; moved != nullptr; moved = moved->NextSibling)
        Snap(document, moved, doc::qzusRemovedPar);
      TParagraph* newTable = TParagraph::CreateTable(oldTable);
      while (par->NextSibling != nullptr) newTable->AppendChild(par->NextSibling->Unlink());
      Snap(document, newTable, doc::qzusNewPar);
      caretTarget = newTable->FirstCell();
    }
  } else if (formFeed && par->ParentTable() != nullptr) {
    // A form feed in a table breaks the page before its row, or before the whole table at
    // its first or a header row; a second one takes the break away.
    TParagraph* breakRow = par->OutermostRow();
    TParagraph* owner = breakRow != nullptr ? breakRow->Parent : nullptr;
    if (breakRow != nullptr && owner != nullptr) {
      TParagraph* target =
          breakRow->HasState(parstate::HeaderRow) || breakRow->PrevSibling == nullptr ? owner : breakRow;
      // Looks for a break on the target or anything inside it by following document order until
      // the first paragraph outside. One found anywhere means this form feed removes breaks
      // instead of adding one.
      bool any = false;
      for (TParagraph* p = target; p != nullptr; p = p->NextPar()) {
        if (p != target && !p->IsDescendantOf(target)) break;
        any = any || p->HasState(parstate::PageBreak);
      }
      // The whole subtree is saved because removal clears the state on all descendants, and
      // setting it touches the first cell as well as the target.
      Snap(document, target, doc::qzusParTree);
      if (any) {
        target->ExcludeStateDeep(parstate::PageBreak);
      } else {
        target->IncludeState(parstate::PageBreak);
        if (TParagraph* cell = target->FirstCell()) cell->IncludeState(parstate::PageBreak);
      }
    }
  } else {
    // Must be worked out before the split: afterwards the paragraph ends at pos in any case and
    // the test would hold everywhere.
    const bool cellEnd = par->IsCell() && pos >= par->CharCount;
    made = par->SplitAt(pos, false);
    if (made != nullptr) {
      if (!formFeed && cellEnd) {
        // Relies on the border attributes being numbered without gaps from BorderTypeL to
        // BorderFlags; an unrelated attribute placed in that range would be deleted too.
        for (int id = attr::BorderTypeL; id <= attr::BorderFlags; ++id) made->DelAttr(id);
      } else {
        InitializePar(block, made, 0);
      }
      if (formFeed) made->IncludeState(parstate::PageBreak);
    }
  }
  if (made != nullptr) {
    cursor->CaretAtLineEnd = true;
    cursor->PlaceCaret(made, 0);
    // An empty paragraph has no character to hold attributes, so its end mark takes the writing
    // attributes.
    if (made->CharCount == 0) made->EndMarkAttr = document->GetWritingAttrIndex();
  } else if (caretTarget != nullptr) {
    cursor->PlaceCaret(caretTarget, 0);
  }
  if ((made != nullptr || caretTarget != nullptr) && !cursor->NoManualChange)
    document->BroadcastNotify(doc::qznCaretMoved, cursor->ActivePar, nullptr);
  needsReformat = true;
}

// Deletes forward from the caret: a selection, a character or object, the boundary to the next
// paragraph, or an empty paragraph. Returns true only if something was removed; protection, a
// refused object or a failed join gives false.
bool TQZRTFEnginePaint::DeleteAtCaret(bool& needsReformat) {
  doc::TQZRTFDataCollection* document = Document();
  doc::TQZRTFDataCursor* cursor = document != nullptr ? GetCursor() : nullptr;
  TParagraph* par = cursor != nullptr ? cursor->ActivePar : nullptr;
  doc::TQZRTFDataBlock* block = cursor != nullptr ? cursor->Block() : nullptr;
  if (par == nullptr || block == nullptr || block->Readonly) return false;
  // A report band is saved whole: its paragraphs hang on one another.
  const bool band = par->ParType == ptGroup || InGroupBand(par);
  const std::uint8_t savedUndo = block->Undo;
  if (band) {
    // The order matters: Snap records nothing once Undo is 0. The zero then keeps the single
    // operations from being recorded on top of the saved block, and the guard below restores the
    // value on every return.
    Snap(document, par, doc::qzusBlock);
    block->Undo = 0;
  }
  struct RestoreUndo {
    doc::TQZRTFDataBlock* block;
    std::uint8_t value;
    ~RestoreUndo() { block->Undo = value; }
  } restore{block, savedUndo};
  document->TypedText = true;
  FlagGuard deleting(typingDeleting_);

  if (cursor->DeleteSelection(false, true)) {
    needsReformat = true;
    return true;
  }
  bool result = false;
  par = cursor->ActivePar;
  if (par != nullptr && !par->IsTable() && !par->IsRow()) {
    const int pos = std::clamp(cursor->CaretPos, 0, par->CharCount);
    TParagraph* next = par->NextPar();
    if ((par->CharCount > 0 || par->IsCell() || par->FirstChild != nullptr) && pos >= par->CharCount &&
        next != nullptr) {
      // Position -1 is used where the paragraph as a whole is concerned and not one of its
      // characters.
      std::uint8_t protection = GetProtection(next, -1, false);
      if (Has(ProtectedProp, QZRule(fmt::ppNoEditAfterProtection)) && par->CharCount > 0) {
        std::uint8_t own = GetProtection(par, par->CharCount - 1, false);
        // Under this rule a last character that may not be overwritten also protects the paragraph
        // end, so the text after it cannot be pulled up against it.
        if ((own & QZProtect(fmt::qzNoOverwrite)) != 0) own |= QZProtect(fmt::qzNoDeletePar);
        protection |= own;
      }
      if ((protection & QZProtect(fmt::qzNoDeletePar)) == 0 && document->CanCombinePar(next, next->ParType) &&
          par->CombineWithNext()) {
        needsReformat = true;
        typingStructureChanged_ = true;
        result = true;
      }
    } else if (pos < par->CharCount) {
      if ((GetProtection(par, pos, false) & QZProtect(fmt::qzNoDeleteChar)) == 0) {
        if (qz::TQZTextObj* object = par->ObjectAt(pos)) {
          // The handler is asked only if the option or the missing object reference already allows
          // the deletion, so it can refuse one but not permit one.
          bool allowed = Has(EditOptions, qzObjectDeletion) || object->GetObjRef() == nullptr;
          if (allowed && OnTextObjectDelete) OnTextObjectDelete(this, object, allowed);
          if (!allowed) return false;
          int at = pos;
          TParagraph* partnerPar = nullptr;
          int partnerIndex = 0;
          // Paired objects go together, while the text between them stays. If the partner is
          // earlier in the same paragraph, its removal shifts this one: with the opening mark at 3
          // and the closing one at 7, deleting 3 moves the closing mark to 6. A partner further
          // on, or in another paragraph, leaves the index alone.
          if (doc::FindObjectPartner(par, pos, partnerPar, partnerIndex)) {
            partnerPar->DeleteChar(partnerIndex);
            if (partnerPar == par && partnerIndex < at) --at;
          }
          par->DeleteChar(at);
          par->MarkTextChanged();
          cursor->PlaceCaret(par, at);
          needsReformat = true;
        } else {
          par->DeleteChar(pos);
          par->MarkTextChanged();  // measured again: the lines may break elsewhere now
          CheckParagraphWords(par, 0, 0);
          if (OnDeleteChar) OnDeleteChar(this, par, block);
        }
        result = true;
      }
    } else if (par->CharCount == 0 && !par->IsCell() && par->FirstChild == nullptr) {
      // The next sibling is used here and not the next paragraph in document order, so the last
      // empty paragraph of its parent is not removed.
      TParagraph* follow = par->NextSibling;
      if (follow != nullptr && (GetProtection(par, -1, false) & QZProtect(fmt::qzNoDeletePar)) == 0 &&
          document->CanCombinePar(par, par->ParType)) {
        // An empty band is kept and the empty paragraph after it goes instead. The caret need not
        // move, as its own paragraph survives.
        if (IsBand(par) && follow->IsEmpty()) {
          Snap(document, follow, doc::qzusRemovedPar);
          follow->DeletePar();
        } else {
          // The empty paragraph's page break and section pass to the one taking its place.
          Snap(document, follow, doc::qzusParState);
          if (par->HasState(parstate::PageBreak)) follow->IncludeState(parstate::PageBreak);
          if (par->HasState(parstate::NewSection)) {
            follow->IncludeState(parstate::NewSection);
            follow->SectionID = par->SectionID;
          }
          // The states above are copied first because the paragraph is gone after this call. A
          // table or row holds no caret text itself, so the caret goes to its first cell.
          par->DeletePar();
          TParagraph* target = follow->IsTable() || follow->IsRow() ? follow->FirstCell() : follow;
          cursor->PlaceCaret(target != nullptr ? target : follow, 0);
        }
        typingStructureChanged_ = true;
        needsReformat = true;
        result = true;
      }
    }
  }
  if (cursor->ActivePar == nullptr && block->FirstPar != nullptr) cursor->PlaceCaret(block->GetFirstPar(), 0);
  return result;
}

// Removes one character within the caret paragraph and never joins paragraphs. It neither measures
// nor notifies, so layout and repaint are left to the caller. A selection is not looked at.
bool TQZRTFEnginePaint::DeleteBeforeCaret() {
  doc::TQZRTFDataCollection* document = Document();
  doc::TQZRTFDataCursor* cursor = document != nullptr ? GetCursor() : nullptr;
  TParagraph* par = cursor != nullptr ? cursor->ActivePar : nullptr;
  doc::TQZRTFDataBlock* block = cursor != nullptr ? cursor->Block() : nullptr;
  if (par == nullptr || block == nullptr || par->IsTable() || par->IsRow() || cursor->CaretPos <= 0) return false;
  const int pos = std::min(cursor->CaretPos, par->CharCount);
  // Stricter than TypeBackspace, which tests only qzNoDeleteChar. The undo step is opened after
  // this test, so a refusal leaves none behind.
  if ((GetProtection(par, pos - 1, false) & (QZProtect(fmt::qzNoOverwrite) | QZProtect(fmt::qzNoDeleteChar))) != 0)
    return false;
  TypingUndo undo(document, block, Has(EditOptions, qzActivateUndo));
  document->TypedText = true;
  // With the caret at 5 the character at index 4 goes and the caret ends at 4.
  par->DeleteChar(pos - 1);
  par->MarkTextChanged();
  cursor->CaretPos = pos - 1;
  return true;
}

// Inserts text that is already wide, as one undo step. Control codes are not interpreted as in
// InputString but go in with the text. The pointer must be null or end with a zero character; null
// counts as empty text, which still replaces the selection.
bool TQZRTFEnginePaint::InsertWideText(const char16_t* text, bool measure) {
  doc::TQZRTFDataCollection* document = Document();
  doc::TQZRTFDataCursor* cursor = document != nullptr ? GetCursor() : nullptr;
  doc::TQZRTFDataBlock* block = cursor != nullptr ? cursor->Block() : nullptr;
  if (cursor == nullptr || block == nullptr || cursor->ActivePar == nullptr) return false;
  document->TypedText = true;
  if (block->Readonly) return true;
  TypingUndo undo(document, block, Has(EditOptions, qzActivateUndo));
  bool needsReformat = false;
  // TypeText is told not to measure because that is done below, so the flag it fills in is not
  // used afterwards.
  TypeText(text != nullptr ? std::u16string_view(text) : std::u16string_view(), false, needsReformat);
  TParagraph* par = cursor->ActivePar;
  if (measure && par != nullptr && !par->IsTable() && !par->IsRow()) {
    // Measuring has to come before WordWrap, which works with the new advances. If the lines break
    // differently the whole text is announced as changed; there is no partial reformat on this
    // path.
    InitializePar(block, par, 0);
    if (Has(EditBoxModes, qzemAutoSizeWidth) || par->WordWrap(false, 0, 0) != 0)
      document->BroadcastNotify(doc::qznTextChanged, nullptr, nullptr);
    else
      PaintCacheValid = false;
    BufferValid = false;
    if (pw::TControl* editor = GetEditorControl()) editor->Invalidate();
  }
  return true;
}

}  // namespace qz::paint
