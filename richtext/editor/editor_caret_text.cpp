// The editor's interface over the document cursor and the paint engine: the caret and the
// selection, the characters and the word around the caret, typed text, paragraph attributes and
// the stack of saved writing attributes. Most operations are thin: they name the cursor or
// engine operation they use and add the update codes the editor needs afterwards. Operations
// that need a caret paragraph answer 0, -1, false, nothing or the empty text without one.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/code_page.h"
#include "platform/core/exception.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/selection_attr.h"
#include "richtext/model/style_collection.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

constexpr char16_t kParagraphEnd = 13;
// The control characters that typed text handles as edits rather than as text.
bool IsTypedControl(char16_t ch) { return ch == 13 || ch == 12 || ch == 127 || ch == 8 || ch == 9; }

// Selection contents bits (the cursor's selection description).
constexpr std::uint32_t kSelCellsOrRows = 4;
// Outweighs kSelCellsOrRows in DeleteSelection: contents of 12 (both bits) are deleted, contents
// of 4 alone only while a cut is running.
constexpr std::uint32_t kSelWholeParagraphs = 8;
// Edit option: a paragraph style replaces the attributes set by hand.
constexpr std::uint32_t kQZClearAttrOnStyleChange = 1u << 4;

}  // namespace

// ---------------------------------------------------------------- access to the parts

doc::TQZRTFDataCollection* TQZCustomRtfEdit::GetRTFData() { return Engine().GetDocument(); }

doc::TQZRTFDataCursor* TQZCustomRtfEdit::GetTextCursor() { return Engine().GetCursor(); }

qz::TQZRTFDataBlock* TQZCustomRtfEdit::GetBody() {
  doc::TQZRTFDataCollection* document = Engine().HasDocument() ? Engine().GetDocument() : nullptr;
  qz::TQZRTFDataBlock* body = document != nullptr ? document->FindBlock(doc::qzIsBody, doc::qzraOnAllPages, "*", 0)
                                                  : nullptr;
  // A missing body is reported by exception, so callers can use the result without a null test.
  // The same exception covers an editor with no document yet.
  if (body == nullptr) throw pw::Exception(kQZNoBody);
  return body;
}

// Null without a document or without its property store. Callers must test for it, as
// GetStyleNameAtCaret does.
TQZRTFStyleCollection* TQZCustomRtfEdit::GetStyleCollection() {
  doc::TQZRTFDataCollection* document = Engine().HasDocument() ? Engine().GetDocument() : nullptr;
  return document != nullptr && document->Props != nullptr ? &document->Props->Styles() : nullptr;
}

// An InputCodePage of 0 means that none was set, and the system's ANSI code page stands in. Typed
// 8-bit text and the text handed out by GetCaretLineText and GetWordAtCaret go through this one
// choice, so both directions agree.
std::uint32_t TQZCustomRtfEdit::CodePage() {
  return Engine().InputCodePage != 0 ? Engine().InputCodePage : pw::SystemAnsiCodePage();
}

// ---------------------------------------------------------------- caret and selection

bool TQZCustomRtfEdit::CheckHasBody() {
  paint::TQZRTFEnginePaint& engine = Engine();
  // The setup goes in three steps that build on each other: the engine's active block, the
  // cursor's block taken from it, then a caret in that block. Each step fills in just what is
  // missing, so an existing caret stays where it is and repeated calls are harmless to it.
  if (engine.GetActiveBlock() == nullptr) {
    engine.SetActiveBlock(engine.GetBodyBlock());
    if (!HandleAllocated()) BodyCreatedWithoutWindow = true;
  }
  doc::TQZRTFDataCursor& cursor = *engine.GetCursor();
  if (cursor.Block() == nullptr) cursor.SetRTFDataBlock(static_cast<doc::TQZRTFDataBlock*>(engine.GetActiveBlock()));
  // The block can still be null here when the engine had none to give, so it is tested again. Only
  // a newly placed caret asks for a reformat and a repaint.
  if (cursor.Block() != nullptr && cursor.ActivePar == nullptr) {
    cursor.PlaceCaret(cursor.Block()->GetFirstPar(), 0);
    PostDelayedUpdate(QZUPD_REFORMAT);
    PostDelayedUpdate(QZUPD_REPAINT);
  }
  // Posted on every call, even when nothing had to be set up. The answer tells whether a caret
  // paragraph exists now; callers have to check it before they use ActivePar.
  PostDelayedUpdate(QZUPD_UNDOSTATE);
  return cursor.ActivePar != nullptr;
}

// Runs the setup on each call and may still answer null. GetActiveParagraph is the variant that
// throws instead.
TParagraph* TQZCustomRtfEdit::GetCurrentParagraph() {
  CheckHasBody();
  return GetTextCursor()->ActivePar;
}

TParagraph* TQZCustomRtfEdit::GetActiveParagraph() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // The setup is skipped when there is a caret paragraph, so the usual call posts no update codes.
  if (cursor.ActivePar == nullptr) CheckHasBody();
  if (cursor.ActivePar == nullptr) throw pw::Exception(kQZNoActiveParagraph);
  return cursor.ActivePar;
}

void TQZCustomRtfEdit::SetActiveParagraph(TParagraph* par) { GetTextCursor()->SetActivePar(par); }

TParagraph* TQZCustomRtfEdit::GetFirstParagraph() {
  // CheckHasBody stands first so that its setup runs before the document is asked for. The method
  // gives up only when there is neither a caret paragraph nor a document.
  if (!CheckHasBody() && !Engine().HasDocument()) return nullptr;
  return Engine().GetBodyBlock()->FirstPar;
}

int TQZCustomRtfEdit::GetCaretPosInPar() { return GetTextCursor()->CaretPos; }

void TQZCustomRtfEdit::SetCaretPosInPar(int position) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.ActivePar != nullptr) cursor.MoveTo(cursor.ActivePar, position, true, 0);
}

int TQZCustomRtfEdit::GetCPPosition() { return GetTextCursor()->GetCharPosition(); }

void TQZCustomRtfEdit::SetCPPosition(int position) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // Placing the caret before CheckHasBody means that its own caret step finds nothing left to do,
  // and so does not post the reformat and repaint that go with it.
  if (cursor.Block() != nullptr && cursor.ActivePar == nullptr) cursor.PlaceCaret(cursor.Block()->GetFirstPar(), 0);
  if (!CheckHasBody()) return;
  if (cursor.Block() == nullptr) cursor.SetRTFDataBlock(static_cast<doc::TQZRTFDataBlock*>(Engine().GetActiveBlock()));
  // Select mode is ended before the move, so that the jump is a plain caret move. The character
  // attributes are read last because they depend on where the caret has arrived.
  cursor.SetSelectMode(false);
  cursor.SetCharPosition(position);
  cursor.ReadCaretCharAttr();
}

int TQZCustomRtfEdit::GetSelStartPos() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // Without a selection the start is the caret itself and GetSelLength answers 0, so the two
  // always describe a range together: a caret at 12 gives start 12, length 0.
  return cursor.HasSelection(false) ? cursor.GetSelCharStart() : cursor.GetCharPosition();
}

int TQZCustomRtfEdit::GetSelLength() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  return cursor.HasSelection(false) ? cursor.GetSelLength() : 0;
}

bool TQZCustomRtfEdit::HasSelection() { return GetTextCursor()->HasSelection(true); }

void TQZCustomRtfEdit::SetSelection(int start, int length, bool repaint) {
  // The old selection and a selected object are dropped first, so nothing of them is left beside
  // the new range.
  ClearSelection();
  GetTextCursor()->SelectCharRange(start, length);
  if (repaint) Repaint();
}

// The length is the largest 32-bit value and so reaches past the end of any document; no character
// count is needed beforehand. No repaint is asked for, so beyond the invalidation in
// ClearSelection the drawing is left to the caller.
void TQZCustomRtfEdit::SelectAll() { SetSelection(0, 2147483647, false); }

bool TQZCustomRtfEdit::ClearSelection() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // A selected object is merely let go, not deleted; its resize guide goes with it.
  if (cursor.SelectedObject != nullptr) {
    Engine().SetResizeGuide(0, 0);
    cursor.SelectedObject = nullptr;
  }
  // The answer covers the text selection alone: letting go of an object does not make it true. The
  // buffered picture still shows the old marking, so it is declared invalid along with the window.
  const bool hidden = cursor.HideSelection();
  if (hidden) {
    Invalidate();
    Engine().BufferValid = false;
  }
  return hidden;
}

bool TQZCustomRtfEdit::DeleteSelection(bool flag) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.SelectedObject != nullptr) {
    Engine().SetResizeGuide(0, 0);
    cursor.SelectedObject = nullptr;
  }
  doc::TQZRTFDataBlock* block = cursor.Block();
  if (block == nullptr) return false;
  bool deleted = false;
  const std::uint32_t contents = cursor.GetSelectionContents();
  // Selected cells or rows are left standing by an ordinary delete, which then returns false,
  // though ContentChanged still runs. During a cut they are deleted like any other contents.
  if (InCutToClipboard || (contents & kSelCellsOrRows) == 0 || (contents & kSelWholeParagraphs) != 0) {
    const auto undoBefore = block->Undo;
    // With undo enabled in the edit options, a block whose own undo value is 0 gets 1 for the
    // length of this deletion, so that the deletion can be recorded.
    if ((Engine().EditOptions & qzActivateUndo) != 0 && block->Undo == 0) block->Undo = 1;
    // Puts the block's undo value back when the scope ends, also when DeleteSelection throws. The
    // block therefore has to outlive the deletion.
    struct RestoreUndo {
      doc::TQZRTFDataBlock* block;
      decltype(block->Undo) value;
      ~RestoreUndo() { block->Undo = value; }
    } restore{block, undoBefore};
    deleted = cursor.DeleteSelection(flag, true);
    Engine().BufferValid = false;
  }
  ContentChanged();
  return deleted;
}

bool TQZCustomRtfEdit::MoveCursor(std::uint8_t code, bool select) { return Engine().MoveCursor(code, select); }

// The answer tells whether the step was made. The paste relies on this pair: it steps back, reads
// the last pasted character and steps forward again before it decides on a blank.
bool TQZCustomRtfEdit::CPMoveNext() { return GetTextCursor()->StepForward(); }
bool TQZCustomRtfEdit::CPMoveBack() { return GetTextCursor()->StepBackward(); }
void TQZCustomRtfEdit::CPMoveDown() { GetTextCursor()->MoveDown(); }
void TQZCustomRtfEdit::CPMoveUp() { GetTextCursor()->MoveUp(); }

int TQZCustomRtfEdit::GetCaretLineNumber() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* caret = cursor.ActivePar;
  if (caret == nullptr || cursor.Block() == nullptr) return 0;
  // Line numbers count from 0 through the whole block. With paragraphs of 3 and 2 lines before the
  // caret paragraph and the caret in its second line (index 1), the result is 5 + 1 = 6. A
  // negative index, when no line is known, counts as the first line.
  return FirstLineNumber(caret) + std::max(cursor.GetCaretLineIndex(), 0);
}

int TQZCustomRtfEdit::FirstLineNumber(const TParagraph* par) {
  doc::TQZRTFDataBlock* block = GetTextCursor()->Block();
  if (block == nullptr) return 0;
  int number = 0;
  // Sums the lines of the paragraphs before the given one, so the cost grows with its distance
  // from the start. A paragraph that is not in this block, or null, yields the line count of the
  // whole block.
  for (TParagraph* p = block->FirstPar; p != nullptr && p != par; p = p->NextPar()) number += p->LineCount();
  return number;
}

int TQZCustomRtfEdit::GetCaretPageLineNumber() {
  const int line = GetCaretLineNumber();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.ActivePar == nullptr) return line;
  // CaretAtLineEnd goes along because a position at a line break can belong to the end of one line
  // or the start of the next, and the two may lie on different pages.
  const int record = Engine().FindPageRecordOfPos(cursor.ActivePar, cursor.CaretPos, cursor.CaretAtLineEnd);
  TParagraph* first = nullptr;
  int firstPos = 0;
  // Without a page record or a first text position, the number within the whole block is returned
  // instead of one within the page.
  if (record < 0 || !Engine().GetPageFirstTextPos(record, first, firstPos) || first == nullptr) return line;
  return line - (FirstLineNumber(first) + std::max(first->LineOfPos(firstPos, false), 0));
}

// ---------------------------------------------------------------- text at the caret

char16_t TQZCustomRtfEdit::GetCharAtCaret() {
  const doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const TParagraph* par = cursor.ActivePar;
  if (par == nullptr) return 0;
  // A caret behind the last character is a normal place and reads as the paragraph end: in "abc"
  // position 1 gives 'b' and position 3 gives 13. The answer 0 is kept for having no caret
  // paragraph.
  if (cursor.CaretPos < 0 || cursor.CaretPos >= par->CharCount) return kParagraphEnd;
  return par->Text[static_cast<std::size_t>(cursor.CaretPos)];
}

char16_t TQZCustomRtfEdit::GetCharBeforeCaret() {
  const doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const TParagraph* par = cursor.ActivePar;
  if (par == nullptr) return 0;
  // At position 0 the neighbour to the left is taken to be a paragraph end, in the first paragraph
  // too. In "abc" position 3 gives 'c'.
  if (cursor.CaretPos <= 0 || cursor.CaretPos > par->CharCount) return kParagraphEnd;
  return par->Text[static_cast<std::size_t>(cursor.CaretPos - 1)];
}

std::uint32_t TQZCustomRtfEdit::GetCharAttrAtCaret() {
  const doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const TParagraph* par = cursor.ActivePar;
  int pos = cursor.CaretPos;
  // At the end of a paragraph the search goes on to the first character of the next one that has
  // text, passing over empty paragraphs. With "abc", an empty paragraph and "de", a caret behind
  // 'c' reads the attribute of 'd'.
  while (par != nullptr && (pos < 0 || pos >= par->CharCount)) {
    par = par->NextPar();
    pos = 0;
  }
  if (par == nullptr || !par->HasCharAttrs()) return 0;
  return par->CharAttr[static_cast<std::size_t>(pos)];
}

void TQZCustomRtfEdit::SetCharAttrAtCaret(std::uint32_t value) {
  const doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* par = cursor.ActivePar;
  // Unlike the getter, this does not go on to later paragraphs: at a paragraph end nothing is
  // written, even though GetCharAttrAtCaret may have returned a value there.
  if (par == nullptr || cursor.CaretPos < 0 || cursor.CaretPos >= par->CharCount) return;
  // The attribute array is made on demand and must exist before it is indexed.
  if (!par->EnsureCharAttrs()) return;
  par->CharAttr[static_cast<std::size_t>(cursor.CaretPos)] = value;
  par->MarkChanged();
}

void TQZCustomRtfEdit::GetCaretLineText(AnsiString& text) {
  text.clear();
  const doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const TParagraph* par = cursor.ActivePar;
  if (par == nullptr) return;
  int from = 0, to = par->CharCount;
  // Line bounds are used only when the paragraph has lines and is not waiting to be wrapped again;
  // otherwise they may no longer fit the text, and the whole paragraph is returned.
  if (par->LineCount() > 0 && !par->HasState(parstate::MustWrap)) {
    const int line = std::max(cursor.GetCaretLineIndex(), 0);
    from = par->LineStart(line);
    // LineEnd is the last position of the line, hence the + 1: a line from 10 to 19 gives the
    // range 10 to 20. The limit keeps the range within the text.
    to = std::min(par->LineEnd(line) + 1, par->CharCount);
  }
  if (to <= from) return;
  pw::WideToMultiByte(CodePage(), std::u16string_view(par->Text.data() + from, static_cast<std::size_t>(to - from)),
                      text);
}

qz::TQZTextObj* TQZCustomRtfEdit::GetSelectedTextObj() { return GetTextCursor()->GetSelectedTextObj(); }

void TQZCustomRtfEdit::GetWordAtCaret(AnsiString& word) {
  word.clear();
  const doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // The word fields are reset before the first return, so they never keep the word of an earlier
  // call. ReplaceWordAtCaret works from WordStart and WordLength.
  WordAfterDelimiter = false;
  WordStart = cursor.CaretPos;
  WordLength = 0;
  const TParagraph* par = cursor.ActivePar;
  if (par == nullptr) return;
  const int caret = cursor.CaretPos;
  // Beyond the text counts as a delimiter, as the paragraph end does.
  const auto delimiter = [par](int at) { return at < 0 || at >= par->CharCount || par->IsWordDelimiterAt(at); };
  // With WordUpToCaret the search starts at the character before the caret and the word ends at
  // the caret. In "go home" with the caret at 5, this gives "ho"; without the flag it gives
  // "home".
  int s = WordUpToCaret ? caret - 1 : caret;
  if (s < 0) s = 0;
  // One step back over a delimiter finds the word that the caret stands directly behind: in "go
  // home" a caret at 2, on the blank, gives "go".
  if (delimiter(s) && s > 0) --s;
  while (s > 0 && !delimiter(s)) --s;
  // The walk to the left ended on a delimiter or at position 0. On a delimiter the word starts one
  // further on: in "go home" the walk from 5 stops at 2, and WordStart becomes 3.
  if (delimiter(s)) {
    WordAfterDelimiter = true;
    ++s;
    // An object right behind the delimiter is not counted as part of the word.
    if (s < par->CharCount && par->ObjectAt(s) != nullptr) ++s;
  }
  WordStart = s;
  int count = 0;
  while (s + count < par->CharCount && !delimiter(s + count) && (!WordUpToCaret || s + count < caret)) ++count;
  WordLength = count;
  if (count > 0)
    pw::WideToMultiByte(CodePage(), std::u16string_view(par->Text.data() + s, static_cast<std::size_t>(count)), word);
}

void TQZCustomRtfEdit::ReplaceWordAtCaret(const AnsiString& text) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* par = cursor.ActivePar;
  if (par == nullptr) return;
  AnsiString word;
  // Called for the fields it sets; the text itself is not used.
  GetWordAtCaret(word);
  par->ReplaceWithAnsi(WordStart, WordLength, text);
  cursor.PlaceCaret(par, WordStart + static_cast<int>(text.size()));
  // The paragraph's contents have changed, so it is initialized again before the posted reformat
  // lays it out.
  Engine().InitializePar(cursor.Block(), par, 0);
  WordReplaced = true;
  PostDelayedUpdate(QZUPD_REFORMAT);
}

void TQZCustomRtfEdit::InputText(const AnsiString& text) {
  if (!CheckHasBody()) return;
  Engine().InputString(text, true, CodePage());
  ContentChanged();
}

void TQZCustomRtfEdit::InputWideText(std::u16string_view text) {
  if (!CheckHasBody()) return;
  paint::TQZRTFEnginePaint& engine = Engine();
  std::size_t runStart = 0;
  // Inserts the ordinary characters collected since runStart as one piece. The copy is needed
  // because a string view is not zero-terminated and the engine is given a plain pointer. An empty
  // run inserts nothing.
  const auto flushRun = [&](std::size_t end) {
    if (end > runStart) {
      const std::u16string run(text.substr(runStart, end - runStart));
      engine.InsertWideText(run.c_str(), true);
    }
  };
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char16_t ch = text[k];
    if (!IsTypedControl(ch)) continue;
    flushRun(k);
    // Control characters go to the engine one at a time as typed input, where they act as edits.
    // They are all below 128, so the narrowing to char loses nothing.
    engine.InputString(AnsiString(1, static_cast<char>(ch)), true, CodePage());
    // A line feed after a carriage return belongs to the same line end and is skipped: "ab", 13,
    // 10, "cd" becomes the run "ab", one paragraph end and the run "cd". A line feed on its own is
    // no typed control and stays in its run.
    if (ch == 13 && k + 1 < text.size() && text[k + 1] == 10) ++k;
    // Set after the line feed has been skipped; otherwise it would open the next run.
    runStart = k + 1;
  }
  flushRun(text.size());
  ContentChanged();
}

// ---------------------------------------------------------------- attributes and styles

bool TQZCustomRtfEdit::GetParAttr(int id, int& value) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.HasSelection(true)) {
    // When the selection gives no value for the attribute, the caret paragraph answers instead,
    // with what it inherits included. False then means that neither of them has it.
    if (cursor.SelectionAttr->GetParAttr(id, value)) return true;
    TParagraph* par = cursor.ActivePar;
    std::int32_t inherited = 0;
    if (par != nullptr && par->GetAttrInherited(id, inherited)) {
      value = inherited;
      return true;
    }
    return false;
  }
  return cursor.WritingModeAttr->GetParAttr(id, value);
}

void TQZCustomRtfEdit::SetParAttr(int id, int value) {
  BeforeChange();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.HasSelection(false))
    cursor.SelectionAttr->SetParAttr(id, value);
  else
    cursor.WritingModeAttr->SetParAttr(id, value);
}

void TQZCustomRtfEdit::DelParAttr(int id) {
  BeforeChange();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.HasSelection(false))
    cursor.SelectionAttr->DelParAttr(id);
  else
    cursor.WritingModeAttr->DelParAttr(id);
}

void TQZCustomRtfEdit::ApplyStyle(const AnsiString& styleName) {
  doc::TQZRTFDataCollection* document = GetRTFData();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // The style change is an undo step of its own, not merged into the typing before it.
  if (auto* undo = dynamic_cast<doc::TQZDocumentUndo*>(document->UndoRecorder)) undo->UndoBreak();
  // Style number 0 means no style, so an empty name takes the style away.
  int id = 0;
  if (!styleName.empty() && document->Props != nullptr) {
    TQZRTFStyleCollection& styles = document->Props->Styles();
    TQZRTFStyleElement* element = styles.FindByName(styleName);
    // An unknown name creates a style of that name, so a mistyped name adds a new style to the
    // document instead of failing.
    if (element == nullptr) element = styles.AddStyle(styleName, 0);
    if (element != nullptr) id = element->ID();
  }
  const bool clearAttrs = (Engine().EditOptions & kQZClearAttrOnStyleChange) != 0;
  if (cursor.HasSelection(false)) {
    cursor.SelectionAttr->SetParStyle(id, clearAttrs, clearAttrs);
  } else {
    if (!styleName.empty()) {
      // The attributes set for writing are emptied, in the cursor's interface and in the document,
      // so that they do not lie over the new style in the text typed next. Taking a style away
      // reads them from the caret position instead.
      cursor.WritingModeAttr->ClearAttributes(true, true);
      if (document->WritingAttr != nullptr) document->WritingAttr->Clear();
    } else {
      cursor.ReadCaretCharAttr();
    }
    cursor.LockCharAttrPosition(true);
    cursor.WritingModeAttr->SetParStyle(id, clearAttrs, clearAttrs);
  }
  UpdateCommandStates();
  CursorMoved();
}

void TQZCustomRtfEdit::GetStyleNameAtCaret(AnsiString& name) {
  name.clear();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  int id = 0;
  if (cursor.HasSelection(false)) {
    // Without an answer from the selection the number is put back to 0, which leaves the name
    // empty below.
    if (!cursor.SelectionAttr->GetParStyleID(id)) id = 0;
  } else if (cursor.ActivePar != nullptr) {
    id = cursor.ActivePar->GetStyleID();
  } else if (!cursor.WritingModeAttr->GetParStyleID(id)) {
    id = 0;
  }
  TQZRTFStyleCollection* styles = GetStyleCollection();
  // Number 0 is not looked up, in keeping with ApplyStyle, where it means no style. A number
  // without a style element also leaves the name empty.
  if (id == 0 || styles == nullptr) return;
  if (const TQZRTFStyleElement* element = styles->FindByID(id)) name = element->Name();
}

void TQZCustomRtfEdit::PushCharAttr() {
  // The stack keeps the index of the writing attributes, not a copy of them. Text and caret
  // position are not saved.
  CharAttrStack.push_back(GetTextCursor()->WritingModeAttr->GetCharAttrIndex());
}

void TQZCustomRtfEdit::PopCharAttr() {
  // A pop without a matching push leaves the writing attributes as they are.
  if (CharAttrStack.empty()) return;
  GetTextCursor()->WritingModeAttr->SetCharAttrIndex(CharAttrStack.back());
  CharAttrStack.pop_back();
}

// ---------------------------------------------------------------- more of the parts

qz::TScrivloBasicEnviroment* TQZCustomRtfEdit::GetEnviroment() {
  doc::TQZRTFDataCollection* document = GetRTFData();
  qz::TScrivloBasicEnviroment* environment = document->Props != nullptr ? document->Props->GetEnviroment() : nullptr;
  // Throws where the style and number style getters answer null, so the result can be used without
  // a test.
  if (environment == nullptr) throw pw::Exception(kQZNoEnviroment);
  return environment;
}

qz::TQZTAttrEmulator* TQZCustomRtfEdit::GetAttrEmulator() { return GetTextCursor()->Emulator; }

qz::TQZCursorCharAttrInterface* TQZCustomRtfEdit::GetCursorCharAttr() { return GetTextCursor()->CaretAttr; }

TQZRTFNumberStyleCollection* TQZCustomRtfEdit::GetNumberStyleCollection() {
  doc::TQZRTFDataCollection* document = Engine().HasDocument() ? Engine().GetDocument() : nullptr;
  return document != nullptr && document->Props != nullptr ? &document->Props->NumberStyles() : nullptr;
}

std::uint32_t TQZCustomRtfEdit::GetPaletteColor(int index) { return Engine().GetPaletteColor(index, paint::kQZNoColor); }

void TQZCustomRtfEdit::GetFontName(int index, AnsiString& name) {
  doc::TQZRTFDataCollection* document = GetRTFData();
  name = document->Props != nullptr ? document->Props->GetFontName(index) : AnsiString();
}

// ---------------------------------------------------------------- cells and pages

void TQZCustomRtfEdit::ToggleCellSelection(TParagraph* cell, bool extend) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // No cell given means the caret's cell: the caret paragraph itself when it is a cell, else the
  // cell around it. Outside a table the method ends here without touching the selection.
  if (cell == nullptr && cursor.ActivePar != nullptr) cell = cursor.ActivePar->IsCell() ? cursor.ActivePar : cursor.ActivePar->ParentCell();
  TParagraph* table = cell != nullptr ? cell->ParentTable() : nullptr;
  if (table == nullptr) return;
  const TParagraph* anchorTable = cursor.SelAnchorPar != nullptr ? cursor.SelAnchorPar->ParentTable() : nullptr;
  // Cells are added or removed only within the table that holds the selection already. Any other
  // call drops the old selection and starts again with this one cell.
  if (!extend || anchorTable != table) {
    cursor.HideSelection();
    cell->IncludeStateDeep(parstate::Selected);
    cell->IncludeStateDeep(parstate::CellSelected);
  } else if (cell->HasState(parstate::CellSelected)) {
    // Both marks are set and cleared together, through everything in the cell. The rebuild below
    // looks at CellSelected on the cells alone.
    cell->ExcludeStateDeep(parstate::Selected);
    cell->ExcludeStateDeep(parstate::CellSelected);
  } else {
    cell->IncludeStateDeep(parstate::Selected);
    cell->IncludeStateDeep(parstate::CellSelected);
  }
  // The cell selection is rebuilt from the marks, row by row.
  cursor.SelectedCellCount = 0;
  // With the anchor empty, the first marked cell becomes the anchor and each later one moves the
  // end. If cells 2 and 4 of a row are marked, the range runs from 2 to 4 with a count of 2, so
  // the marks, not the range, tell which cells are selected.
  cursor.SelAnchorPar = cursor.SelEndPar = nullptr;
  cursor.SelAnchorPos = cursor.SelEndPos = 0;
  cursor.Reversed = false;
  for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling)
    for (TParagraph* c = row->FirstChild; c != nullptr; c = c->NextSibling) {
      if (!c->HasState(parstate::CellSelected)) continue;
      ++cursor.SelectedCellCount;
      if (cursor.SelAnchorPar == nullptr) cursor.SelAnchorPar = c;
      // For a cell with contents the end lies in its last inner paragraph, so that the range
      // covers all of it.
      cursor.SelEndPar = c->HasChildren() ? c->LastDescendant() : c;
      cursor.SelEndPos = cursor.SelEndPar->CharCount;
    }
  if (cursor.SelAnchorPar == nullptr) cursor.SelEndPar = nullptr;
  Repaint();
}

int TQZCustomRtfEdit::GetCaretPageIndex() {
  const doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* par = cursor.ActivePar;
  if (par == nullptr) return -1;
  const int record = Engine().FindPageRecordOfPos(par, cursor.CaretPos, cursor.CaretAtLineEnd);
  // Without a page record for the position, the page noted in the paragraph serves as an estimate.
  return record >= 0 ? record : par->PageHint;
}

void TQZCustomRtfEdit::GotoPage(int pageIndex) {
  paint::TQZRTFEnginePaint& engine = Engine();
  if (pageIndex < 0 || pageIndex >= engine.DesktopPageCount()) return;
  engine.SetVertScrollPos(engine.GetPageTop(pageIndex));
  TParagraph* par = nullptr;
  int pos = 0;
  // A page without a text position is still scrolled to, and the caret then stays where it was.
  if (engine.GetPageFirstTextPos(pageIndex, par, pos)) {
    doc::TQZRTFDataCursor& cursor = *GetTextCursor();
    cursor.SetSelectMode(false);
    cursor.MoveTo(par, pos, true, 0);
  }
  Invalidate();
}

// Gives the caret's place in twips from the left and top edges of the paper, and the page's left
// margin separately. The three results are written only on success.
bool TQZCustomRtfEdit::CaretOnPage(int& x, int& y, int& leftMargin) {
  paint::TQZRTFEnginePaint& engine = Engine();
  const doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.ActivePar == nullptr) return false;
  const int index = engine.FindPageRecordOfPos(cursor.ActivePar, cursor.CaretPos, cursor.CaretAtLineEnd);
  paint::DesktopPageRec* record = nullptr;
  qz::TQZVirtPage* found = nullptr;
  if (index < 0 || !engine.GetPageRecord(index, record, found)) return false;
  const auto* page = dynamic_cast<const fmt::TQZVirtPage*>(found);
  int height = 0, width = 0, windowX = 0, windowY = 0;
  if (page == nullptr || !engine.GetCaretRect(cursor.ActivePar, cursor.CaretPos, cursor.CaretAtLineEnd, index, -1,
                                              true, height, width, windowY, windowX))
    return false;
  // Window pixels of the zoomed desktop back to twips of the paper.
  const long double pixelsPerTwip = engine.ScreenResolution * engine.ZoomFactor / 1440.0L;
  if (pixelsPerTwip <= 0) return false;
  // Takes off the page's place in the window, which is its desktop position less the scroll
  // position, then the offset of the paper in its record. For example 300 - (100 - 20) - 10 = 210
  // pixels.
  const int paperX = windowX - (record->Left - engine.HorzScrollPos) - record->XOffset;
  const int paperY = windowY - (record->Top - engine.VertScrollPos) - record->YOffset;
  x = static_cast<int>(std::lround(paperX / pixelsPerTwip));
  y = static_cast<int>(std::lround(paperY / pixelsPerTwip));
  leftMargin = page->LeftTW;
  return true;
}

int TQZCustomRtfEdit::GetCaretPageX() {
  int x = 0, y = 0, leftMargin = 0;
  // Measured from the left margin, so a caret left of it gives a negative value, while
  // GetCaretPageY measures from the top edge of the paper.
  return CaretOnPage(x, y, leftMargin) ? x - leftMargin : -1;
}

int TQZCustomRtfEdit::GetCaretPageY() {
  int x = 0, y = 0, leftMargin = 0;
  return CaretOnPage(x, y, leftMargin) ? y : -1;
}

pw::TRect TQZCustomRtfEdit::GetSelectionRect() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // Without a selection both ends are the caret, and the rectangle has no width but the caret's
  // height.
  int startIndex = cursor.CaretPos, endIndex = cursor.CaretPos;
  TParagraph* start = cursor.HasSelection(false) ? cursor.GetSelStart(startIndex) : cursor.ActivePar;
  TParagraph* end = cursor.HasSelection(false) ? cursor.GetSelEnd(endIndex) : cursor.ActivePar;
  if (start == nullptr || end == nullptr) return pw::TRect{};
  int height = 0, width = 0, top = 0, left = 0;
  int endHeight = 0, endTop = 0, right = 0;
  Engine().GetCaretRect(start, startIndex, false, -1, -1, true, height, width, top, left);
  Engine().GetCaretRect(end, endIndex, false, -1, -1, true, endHeight, width, endTop, right);
  // The end of a selection over several lines may lie left of its start: from 400 in the first
  // line to 120 in the third gives a rectangle from 120 to 400. Lines between may reach beyond
  // these sides.
  if (left > right) std::swap(left, right);
  return pw::Rect(left, top, right, endTop + endHeight);
}

}  // namespace qz::editor
