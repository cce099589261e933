// Keyboard input: key-downs move the caret, select and run the editing hot keys; typed
// characters go into the text through the engine's input routine. Neither handler edits the
// text itself. While further key-downs wait in the queue (and no mouse message does), typed
// characters collect in the engine's pending input, at most 10 of them, so that a fast typist
// or auto-repeat costs one measuring and repaint per batch.
// The typed-character ring remembers the last 40 characters typed; automatic hyperlinks are
// detected from it ("www." "https://" "mailto:" and addresses with "@").
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/form.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/object_environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

using pw::TShiftState;
using pw::TShiftStateItem;

// EditOptionsEx elements read by the keys.
constexpr std::uint32_t kKeyDisableAutoCharsetSelection = 1u << 8;
// Takes precedence over WantTabs in KeyDown: Tab goes to the next field and Ctrl+Tab to the
// previous one.
constexpr std::uint32_t kKeyTabMovesToNextEditField = 1u << 10;
// While this is clear, TabKey selects the cell it arrives in, unless that cell is empty.
constexpr std::uint32_t kKeyDontSelectCellOnSpreadsheetMovement = 1u << 24;
// The state bit a group paragraph toggles with Enter in a read-only editor.
constexpr int kGroupToggleState = 25;
// Given to InputString, one for each character to delete after the caret.
constexpr char kDeleteChar = 127;

// Takes an element number, not a mask; the kKey constants above are masks already and are tested
// with & directly.
bool HasOpt(std::uint32_t set, int element) { return (set & QZOpt(element)) != 0; }
bool Has(TShiftState shift, TShiftStateItem item) { return shift.Contains(item); }
// The modifier keys held are exactly these (mouse buttons do not count).
bool Exactly(TShiftState shift, TShiftState wanted) {
  // The product of two shift states is their intersection, which drops the mouse buttons.
  const TShiftState keys{TShiftStateItem::ssShift, TShiftStateItem::ssAlt, TShiftStateItem::ssCtrl};
  return shift * keys == wanted;
}

// Does nothing without a document or when its recorder is not a TQZDocumentUndo; the cast of a
// null recorder is null too.
void BreakUndo(doc::TQZRTFDataCollection* document) {
  if (document == nullptr) return;
  if (auto* undo = dynamic_cast<doc::TQZDocumentUndo*>(document->UndoRecorder)) undo->UndoBreak();
}

// '.', ':', '/' and '@' are not separators, so a word read back from the ring can be a whole
// address.
bool IsSeparatorForWord(unsigned char ch) {
  return ch <= 32 || ch == '!' || ch == '(' || ch == ')' || ch == ',' || ch == '?';
}

// Changes ASCII letters only, leaving bytes of the code page above 127 as they are.
std::string Lower(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

}  // namespace

// ---------------------------------------------------------------- the typed-character ring

void TQZCustomRtfEdit::AddTypedChar(char ch) {
  // typedIndex_ is the 1-based slot of the newest character, 0 before the first one. A backspace
  // empties that slot and steps back, wrapping from 1 to the last slot: after "ww" in slots 1 and
  // 2 it clears slot 2 and leaves the index at 1.
  if (ch == 8) {
    if (typedIndex_ > 0) typedChars_[typedIndex_ - 1] = 0;
    typedIndex_ = typedIndex_ <= 1 ? kTypedRingSize : typedIndex_ - 1;
    return;
  }
  // From the last slot the index goes round to 1, overwriting the oldest character. A stored 0 is
  // a barrier that GetLastTypedChars never looks past.
  typedIndex_ = typedIndex_ >= kTypedRingSize ? 1 : typedIndex_ + 1;
  typedChars_[typedIndex_ - 1] = ch;
}

AnsiString TQZCustomRtfEdit::GetLastTypedChars(int n) const {
  // A positive n asks for up to n characters whatever they are; a negative one for up to -n
  // characters of the current word. After "see bob@host", -40 gives "bob@host".
  const bool wordMode = n < 0;
  const std::size_t wanted = static_cast<std::size_t>(std::abs(n));
  std::string found;
  int index = typedIndex_;
  if (index == 0) return {};
  // The count over k ends the walk after one full round, since a full ring need not hold a 0.
  for (int k = 0; k < kTypedRingSize && found.size() < wanted; ++k) {
    const char ch = typedChars_[index - 1];
    if (ch == 0) break;
    if (wordMode && IsSeparatorForWord(static_cast<unsigned char>(ch))) break;
    found.push_back(ch);
    index = index == 1 ? kTypedRingSize : index - 1;
  }
  // The walk went from the newest character to the oldest.
  std::reverse(found.begin(), found.end());
  return found;
}

// ---------------------------------------------------------------- automatic hyperlinks

// Characters still waiting in the type-ahead go into the text before anything looks at the
// text before the caret or moves the caret over it.
void TQZCustomRtfEdit::FlushPendingInput() {
  paint::TQZRTFEnginePaint& engine = Engine();
  if (engine.PendingInput.empty()) return;
  // Adds no text of its own; the call is there for the characters that wait.
  engine.InputString(AnsiString(), true, engine.InputCodePage);
  DoChange();
  PostCaretUpdate();
}

void TQZCustomRtfEdit::OpenAutoHyperlink(int n) {
  if (!Engine().HasDocument()) return;
  // n counts characters in the text, so those still waiting must be in before the caret moves back
  // over them.
  FlushPendingInput();
  if (GetHyperlinkAtCaret() != nullptr) return;
  doc::TQZRTFDataCollection* document = GetRTFData();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  cursor.InsertMode = true;
  // For "www" the caret goes back 3 to place the opening mark, then forward 3 to place the closing
  // one. The character that triggered the detection is not in the text yet.
  cursor.MoveLeft(n, false);
  doc::TQZObjectEnv env(document);
  auto* opening = static_cast<doc::TQZTextObj*>(env.InsertTextObjAtCursor(qz::qzobjHyperlink, true, false));
  if (opening == nullptr) return;
  // CloseAutoHyperlink finishes only links that carry this mode.
  opening->Mode |= doc::kQZObjModeSourceIsText;
  cursor.MoveRight(n, false);
  auto* closing = static_cast<doc::TQZTextObj*>(env.InsertTextObjAtCursor(qz::qzobjHyperlink, true, true));
  // The shared number makes the two marks a pair.
  if (closing != nullptr) closing->SetPairNumber(opening->NewPairNumber());
  // Puts the caret back before the closing mark, so that what is typed next falls inside the link.
  cursor.MoveLeft(1, false);
  if (cursor.ActivePar != nullptr) cursor.ActivePar->MarkChanged();
  autoLinkOpen_ = true;
  ContentChanged();
}

void TQZCustomRtfEdit::CloseAutoHyperlink() {
  const bool wasOpen = autoLinkOpen_;
  // Cleared before any work, so each opened link is closed at most once, even when the checks
  // below give up.
  autoLinkOpen_ = false;
  if (!wasOpen || !Engine().HasDocument()) return;
  FlushPendingInput();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const qz::TQZTextObj* atCaret = cursor.GetCaretTextObj();
  auto* link = static_cast<doc::TQZTextObj*>(GetHyperlinkAtCaret());
  // The caret must still stand at a hyperlink mark of an automatic link. If it was moved
  // elsewhere, the link stays as it is.
  if (atCaret == nullptr || atCaret->ObjType != qz::qzobjHyperlink || link == nullptr ||
      (link->Mode & doc::kQZObjModeSourceIsText) == 0)
    return;
  const pw::WideString text = link->GetEmbeddedText();
  // 160 is the no-break space. An empty text counts as blank too, so a link whose text was deleted
  // is removed.
  const bool blank = std::all_of(text.begin(), text.end(), [](char16_t ch) { return ch <= 32 || ch == 160; });
  if (blank) {
    RemoveHyperlink(false);
    return;
  }
  TParagraph* par = cursor.ActivePar;
  const int pos = cursor.CaretPos;
  if (par != nullptr && pos > 0) {
    const char16_t before = par->CharAt(pos - 1);
    if (before == ',' || before == '.' || before == '!' || before == '?' || before == ')' || before == ']' ||
        before == '}') {
      par->SwapChars(pos - 1, pos);
      par->MarkChanged();
    }
  }
  // Passes the closing mark, or the punctuation just moved behind it, so that further typing is
  // outside the link.
  cursor.StepForward();
  ContentChanged();
}

void TQZCustomRtfEdit::DetectHyperlink(char key) {
  // Runs before key is added to the ring or the text, so each pattern is compared without its last
  // character.
  if (key == '.') {
    if (Lower(GetLastTypedChars(3)) == "www") {
      OpenAutoHyperlink(3);
    } else {
      // "bob@host" followed by '.' opens a link 8 characters back, in front of the 'b'.
      const std::string word = GetLastTypedChars(-40);
      if (word.find('@') != std::string::npos) OpenAutoHyperlink(static_cast<int>(word.size()));
    }
  } else if (key == '/') {
    // Seven characters cover the longest pattern. The size checks matter because the ring may give
    // fewer, and size() - 6 would then wrap round.
    const std::string last = Lower(GetLastTypedChars(7));
    if (last == "https:/") {
      OpenAutoHyperlink(7);
    } else if (last.size() >= 6 && (last.substr(last.size() - 6) == "http:/" || last.substr(last.size() - 6) == "link:/")) {
      OpenAutoHyperlink(6);
    } else if (last.size() >= 5 && last.substr(last.size() - 5) == "ftp:/") {
      OpenAutoHyperlink(5);
    }
  } else if (key == ':') {
    if (Lower(GetLastTypedChars(6)) == "mailto") OpenAutoHyperlink(6);
  }
}

// ---------------------------------------------------------------- key-down

void TQZCustomRtfEdit::ReadCaretAttributes() {
  if (Engine().HasDocument()) GetTextCursor()->ReadCaretCharAttr();
}

void TQZCustomRtfEdit::FinishMove() {
  GetTextCursor()->ReadCaretCharAttr();
  BreakUndo(GetRTFData());
  AddTypedChar(0);
}

void TQZCustomRtfEdit::HotKeyUndo(bool redo) {
  if (!CanEdit()) return;
  // DoChange follows only when something was really undone or redone.
  if (redo ? Redo() : Undo()) DoChange();
}

bool TQZCustomRtfEdit::WantsKey(std::uint16_t key) const {
  // Tab is wanted for either use: as input, or for moving between edit fields.
  if (key == pw::VK_TAB) return WantTabs || (GetEditOptionsEx() & kKeyTabMovesToNextEditField) != 0;
  return key == pw::VK_LEFT || key == pw::VK_RIGHT || key == pw::VK_UP || key == pw::VK_DOWN;
}

void TQZCustomRtfEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  // KeyPress is given no modifiers and reads them from here.
  LastKeyShift = shift;
  if (key != pw::VK_SHIFT && key != pw::VK_CONTROL) {
    // A key ends a table border drag: the guide goes and the border is disarmed.
    if (Engine().ResizeGuideMode() != 0) Engine().SetResizeGuide(0, 0);
    ResizeActive = false;
    DisarmBorder();
  }
  // key goes by reference, so the switch below acts on whatever value the base class leaves in it.
  fmt::TQZCustomRTFControl::KeyDown(key, shift);
  if (DialogActive || !Engine().HasDocument()) return;
  paint::TQZRTFEnginePaint& engine = Engine();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const std::uint32_t options = GetEditOptions();
  const bool extend = Has(shift, TShiftStateItem::ssShift);
  const bool ctrl = Has(shift, TShiftStateItem::ssCtrl);
  const bool alt = Has(shift, TShiftStateItem::ssAlt);
  // A move without Shift drops the selection before the caret goes anywhere.
  const auto unselect = [&] {
    if (!extend) ClearSelection();
  };
  bool arrow = false, pageKey = false;
  switch (key) {
    case pw::VK_BACK:
      // Plain Backspace is left to KeyPress, which gets it as character 8. Alt+Shift is redo only
      // with the redo hot key on; with it off, the combination falls through to undo.
      if (alt && extend && HasOpt(options, qzActivateRedoHotkey)) {
        HotKeyUndo(true);
      } else if (alt) {
        if (HasOpt(options, qzActivateUndoHotkey)) HotKeyUndo(false);
      } else if (ctrl) {
        DeleteWordBeforeCaret();
      }
      break;
    case pw::VK_TAB:
      if (Exactly(shift, {TShiftStateItem::ssCtrl, TShiftStateItem::ssShift})) {
        PostDelayedUpdate(QZUPD_KEY51);
      } else if ((GetEditOptionsEx() & kKeyTabMovesToNextEditField) != 0) {
        AnsiString name;
        if (ctrl)
          PrevEditField(false, name);
        else
          NextEditField(false, name);
      } else if (WantTabs) {
        // The link has to end first, or the tab would be typed into it.
        CloseAutoHyperlink();
        TabKey(shift);
      }
      break;
    case pw::VK_RETURN:
      EnterKey(shift);
      break;
    case pw::VK_ESCAPE:
      CloseAutoHyperlink();
      // Escape in a header or another block leads back to the body.
      if (!ShowsBody()) {
        ShowBody();
        PostCaretUpdate();
      }
      break;
    case pw::VK_SPACE:
      if (Exactly(shift, {TShiftStateItem::ssCtrl})) {
        PostDelayedUpdate(QZUPD_KEY50);
      } else if (Exactly(shift, {TShiftStateItem::ssShift}) ||
                 Exactly(shift, {TShiftStateItem::ssCtrl, TShiftStateItem::ssShift})) {
        if (CanEdit()) {
          CloseAutoHyperlink();
          // With Ctrl held as well this is the no-break space. KeyPress enters a space only when
          // no modifier was down, so the space is not entered twice.
          engine.InputString(ctrl ? AnsiString(1, '\xA0') : AnsiString(" "), true, engine.InputCodePage);
          DoChange();
          PostCaretUpdate();
          BreakUndo(GetRTFData());
        }
      }
      break;
    case pw::VK_PRIOR:
    case pw::VK_NEXT:
      // Set before the combinations are sorted out, so the slave editor's timer at the end starts
      // even when the caret stays put.
      pageKey = true;
      if (alt || (ctrl && extend)) break;
      if (Exactly(shift, {TShiftStateItem::ssCtrl})) {
        // Goes through the scroll bar's handler instead of MoveCursor, scrolling the view by a
        // page.
        pw::TMessage message{pw::WM_VSCROLL, static_cast<pw::WPARAM>(key == pw::VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN), 0, 0};
        WMVScroll(message);
        AddTypedChar(0);
        break;
      }
      unselect();
      // The codes for MoveCursor follow the keys: 0 and 1 for Home and End, 2 and 3 for the page
      // keys, 4 and 5 for Home and End with Ctrl, 6 and 7 for Left and Right, 8 and 9 for Up and
      // Down, 10 and 11 for Left and Right with Ctrl.
      MoveCursor(key == pw::VK_PRIOR ? 2 : 3, extend);
      cursor.ReadCaretCharAttr();
      BreakUndo(GetRTFData());
      AddTypedChar(0);
      break;
    case pw::VK_END:
    case pw::VK_HOME:
      pageKey = true;
      HomeEndKey(key, shift);
      break;
    case pw::VK_LEFT:
    case pw::VK_RIGHT:
      arrow = true;
      unselect();
      engine.CheckCursorParagraphWords();
      if (ctrl)
        MoveCursor(key == pw::VK_LEFT ? 10 : 11, extend);
      else
        MoveCursor(key == pw::VK_LEFT ? 6 : 7, extend);
      FinishMove();
      break;
    case pw::VK_UP:
    case pw::VK_DOWN: {
      arrow = true;
      unselect();
      engine.CheckCursorParagraphWords();
      const bool down = key == pw::VK_DOWN;
      TParagraph* par = cursor.ActivePar;
      // On the last line of a cell's last paragraph the caret goes to the line end instead of
      // leaving the cell.
      const bool cellEnd = down && par != nullptr && par->ParentCell() != nullptr && cursor.CaretPos < par->CharCount &&
                           par->LineOfPos(cursor.CaretPos, cursor.CaretAtLineEnd) >= par->LastLineIndex() &&
                           par->FirstChild == nullptr && (par->IsCell() || par->NextSibling == nullptr);
      if (cellEnd) {
        MoveCursor(1, extend);
      } else if (!MoveCursor(down ? 9 : 8, extend) && extend) {
        // With no line to go to, Shift+Down still extends the selection to the end of the line and
        // Shift+Up to its start.
        MoveCursor(down ? 1 : 0, true);
      }
      FinishMove();
      break;
    }
    case pw::VK_INSERT:
      if (extend) {
        if (CanEdit()) {
          PasteFromClipboard();
          DoChange();
        }
      } else if (ctrl) {
        CopyToClipboard();
      } else {
        InsertKey();
      }
      break;
    case pw::VK_DELETE:
      if (CanEdit()) {
        BreakUndo(GetRTFData());
        // Shift+Delete cuts a selection and does nothing without one. Ctrl+Delete cuts it too, but
        // without one deletes the word after the caret.
        if (extend) {
          if (HasSelection()) CutToClipboard();
        } else if (ctrl) {
          if (HasSelection())
            CutToClipboard();
          else
            DeleteWordAfterCaret();
        } else {
          engine.InputString(AnsiString(1, kDeleteChar), true, 0);
        }
        DoChange();
        PostCaretUpdate();
      }
      break;
    case pw::VK_SUBTRACT:
    case pw::VK_OEM_MINUS:
      if (Exactly(shift, {TShiftStateItem::ssCtrl})) {
        ToggleHyphenMark();
        // A zero key marks the key-down as used up.
        key = 0;
      }
      break;
    case 'Y':
      if (Exactly(shift, {TShiftStateItem::ssCtrl}) && HasOpt(options, qzActivateRedoHotkey)) HotKeyUndo(true);
      break;
    case 'Z':
      if (Exactly(shift, {TShiftStateItem::ssCtrl, TShiftStateItem::ssShift})) {
        if (HasOpt(options, qzActivateRedoHotkey)) HotKeyUndo(true);
      } else if (Exactly(shift, {TShiftStateItem::ssCtrl}) && HasOpt(options, qzActivateUndoHotkey)) {
        HotKeyUndo(false);
        // The ring no longer matches the text before the caret once typing has been taken back.
        AddTypedChar(0);
      }
      break;
    case 'A':
      if (Exactly(shift, {TShiftStateItem::ssCtrl})) SelectAll();
      break;
    default:
      break;
  }
  if (arrow) {
    // A selection needs its changed area painted now; otherwise it is enough to place the caret at
    // once, without waiting for a posted update.
    if (cursor.HasSelection(true)) {
      Update();
    } else {
      Caret().UpdatePosition();
      Caret().ApplyPosition();
      AddTypedChar(0);
    }
  }
  // The page keys, Home and End can change what is in view, so the slave editor is given a delayed
  // repaint, unless it is being destroyed.
  if (pageKey && SlaveEditor() != nullptr && !SlaveEditor()->destroying_) SlaveEditor()->StartRepaintTimer(QZUPD_REPAINTTIMER);
}

bool TQZCustomRtfEdit::HomeEndKey(std::uint16_t key, TShiftState shift) {
  if (Has(shift, TShiftStateItem::ssAlt)) return false;
  const bool extend = Has(shift, TShiftStateItem::ssShift);
  const bool ctrl = Has(shift, TShiftStateItem::ssCtrl);
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (!extend) ClearSelection();
  TParagraph* par = cursor.ActivePar;
  const bool end = key == pw::VK_END;
  // Ctrl+Shift+End from the very start of the text, or Ctrl+Shift+Home from its very end, covers
  // everything, so it becomes SelectAll. The caret then goes to that end without extending.
  if (ctrl && extend && par != nullptr &&
      (end ? cursor.CaretPos == 0 && par->IsFirstInBlock()
           : cursor.CaretPos >= par->CharCount - 1 && par->NextPar() == nullptr)) {
    SelectAll();
    MoveCursor(end ? 5 : 4, false);
  } else if (ctrl) {
    MoveCursor(end ? 5 : 4, extend);
  } else {
    MoveCursor(end ? 1 : 0, extend);
  }
  cursor.ReadCaretCharAttr();
  BreakUndo(GetRTFData());
  PostCaretUpdate();
  AddTypedChar(0);
  return true;
}

void TQZCustomRtfEdit::DeleteWordBeforeCaret() {
  if (!CanEdit()) return;
  paint::TQZRTFEnginePaint& engine = Engine();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const auto charBefore = [&]() -> unsigned {
    // At the start of a paragraph 13 is returned, which is neither a blank nor above 32, so both
    // loops below stop there.
    if (cursor.ActivePar == nullptr || cursor.CaretPos <= 0) return 13;
    return cursor.ActivePar->CharAt(cursor.CaretPos - 1) & 0xFFu;
  };
  bool deleted = false;
  unsigned c = charBefore();
  // Blanks go first, then the word before them: "one two  " with the caret at its end becomes "one
  // ". Each loop also ends when the engine refuses to delete.
  while ((c == 9 || c == 32 || c == 160) && engine.DeleteBeforeCaret()) {
    deleted = true;
    c = charBefore();
  }
  while (c > 32 && engine.DeleteBeforeCaret()) {
    deleted = true;
    c = charBefore();
  }
  if (deleted) {
    if (cursor.ActivePar != nullptr) cursor.ActivePar->MarkChanged();
    DoChange();
    ContentChanged();
    return;
  }
  engine.InputString(AnsiString(), false, 0);
  // Nothing was deleted, as at the start of a paragraph. The caret steps back and the character it
  // passed is deleted from the front, which joins the two paragraphs.
  if (cursor.StepBackward()) {
    engine.InputString(AnsiString(1, kDeleteChar), true, 0);
    DoChange();
    PostCaretUpdate();
  }
}

void TQZCustomRtfEdit::DeleteWordAfterCaret() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* par = cursor.ActivePar;
  if (par == nullptr) return;
  const int p = cursor.CaretPos;
  int i = p;
  // Decides which blanks go with the word, so that one gap remains. In "one two three" a caret at
  // 4 deletes "two " and a caret at 3 deletes " two"; both leave "one three". A caret at 1, inside
  // "one", deletes just "ne".
  const bool blankBefore = par->IsBlankAt(p - 1);
  const auto skip = [&](bool blanks) {
    while (i < par->CharCount && par->IsBlankAt(i) == blanks) ++i;
  };
  if (par->IsBlankAt(i)) {
    skip(true);
    if (!blankBefore) skip(false);
  } else {
    skip(false);
    if (blankBefore) skip(true);
  }
  // At the end of the paragraph i equals p, and the one character still sent makes this an
  // ordinary Delete.
  Engine().InputString(AnsiString(static_cast<std::size_t>(std::max(i - p, 1)), kDeleteChar), true, 0);
}

void TQZCustomRtfEdit::TabKey(TShiftState shift) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* par = cursor.ActivePar;
  // Ctrl+Tab is left out, so it can still put a tab character into a cell.
  if (!Exactly(shift, {TShiftStateItem::ssCtrl}) && HasOpt(GetEditOptions(), qzSpreadsheetCursorMovement) &&
      par != nullptr && par->ParentTable() != nullptr) {
    TParagraph* cell = par->ParentCell();
    if (cell == nullptr) return;
    const bool noOutside = HasOpt(GetEditOptions(), qzNoEditOutsideTable);
    TParagraph* table = cell->ParentTable();
    TParagraph* target = nullptr;
    if (Exactly(shift, {TShiftStateItem::ssShift})) {
      target = cell->PrevCellAcrossRows();
      if (target == nullptr && !noOutside && table != nullptr) target = table->PrevSibling;
    } else if (HasOpt(GetEditOptions(), qzAutoInsertRow) && cell->NextCellAcrossRows() == nullptr && CanEdit()) {
      InsertRowBelow();
      DoChange();
    } else {
      target = cell->NextCellAcrossRows();
      // Behind the last cell the caret goes to the paragraph after the table, unless editing
      // outside tables is turned off. Shift+Tab does the same at the front.
      if (target == nullptr && !noOutside && table != nullptr) target = table->NextSibling;
    }
    if (target != nullptr && cursor.MoveTo(target, 0, true, 0)) {
      cursor.HideSelection();
      cursor.ReadCaretCharAttr();
      if ((GetEditOptionsEx() & kKeyDontSelectCellOnSpreadsheetMovement) == 0 && !target->IsEmpty())
        cursor.SelectCell(false);
      PostCaretUpdate();
    }
    return;
  }
  if (GetReadonly()) return;
  BreakUndo(GetRTFData());
  Engine().InputString(AnsiString(1, '\t'), true, 0);
  DoChange();
  PostCaretUpdate();
}

void TQZCustomRtfEdit::EnterKey(TShiftState shift) {
  doc::TQZRTFDataCollection* document = GetRTFData();
  TParagraph* par = GetTextCursor()->ActivePar;
  // In a read-only editor Enter on a group paragraph switches its state and lays the text out
  // again.
  if (GetReadonly() && par != nullptr && par->ParType == ptGroup && document->HasCustomPaint()) {
    if (par->HasState(kGroupToggleState))
      par->ExcludeState(kGroupToggleState);
    else
      par->IncludeState(kGroupToggleState);
    ReformatAll(true, false);
    Invalidate();
  }
  if (!WantReturns || !CanEdit()) return;
  CloseAutoHyperlink();
  // 13 counts as a separator and matches no pattern, so no link is detected across the line end.
  AddTypedChar(13);
  BreakUndo(document);
  char ch = 13;
  // Shift is tested first, so Ctrl+Shift+Enter gives 10 as well.
  if (Has(shift, TShiftStateItem::ssShift))
    ch = 10;
  else if (Has(shift, TShiftStateItem::ssCtrl))
    ch = 12;
  Engine().InputString(AnsiString(1, ch), true, 0);
  DoChange();
  PostCaretUpdate();
}

void TQZCustomRtfEdit::InsertKey() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* par = cursor.ActivePar;
  // On a group paragraph the key adds an empty paragraph after it and moves the caret there,
  // instead of switching the typing mode.
  if (CanEdit() && par != nullptr && par->ParType == ptGroup) {
    auto* added = new TParagraph(cursor.Block());
    par->InsertAfter(added);
    ContentChanged();
    DoChange();
    cursor.MoveTo(added, 0, true, 0);
  } else {
    const bool alwaysInsert = HasOpt(GetEditOptions(), qzAlwaysInsert);
    // With qzAlwaysInsert the mode can still go from overwriting to inserting, but not back.
    if (!(cursor.InsertMode && alwaysInsert)) {
      cursor.InsertMode = !cursor.InsertMode;
      DoEditStateChanged();
    }
  }
  PostCaretUpdate();
}

void TQZCustomRtfEdit::ToggleHyphenMark() {
  if (!CanEdit() || (GetFormatOptions() & fmt::qzUseHyphenation) == 0) return;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* par = cursor.ActivePar;
  if (par == nullptr || cursor.CaretPos >= par->CharCount) return;
  if (QZIsWordDelimiter(par->CharAt(cursor.CaretPos), cursor.CaretPos)) return;
  // The line below indexes CharAttr, so the attributes must exist first.
  if (!par->EnsureCharAttrs()) return;
  // The exclusive or sets the mark on one press and takes it away on the next.
  par->CharAttr[static_cast<std::size_t>(cursor.CaretPos)] ^= kQZSoftHyphenMark;
  par->MarkChanged();
  // The layout is redone only when wrapping this paragraph reports a change; otherwise the repaint
  // at the end is enough.
  if (par->WordWrap(false, 0, 0) != 0) Engine().Reformat(false, false);
  DoChange();
  Engine().Repaint();
}

// ---------------------------------------------------------------- key-press

bool TQZCustomRtfEdit::TypeAheadAllowed() const {
  const pw::TApplication& app = pw::Application();
  // Raw input waits under the form's window, messages posted to the editor under its own.
  const pw::TCustomForm* form = const_cast<TQZCustomRtfEdit*>(this)->ParentForm();
  const auto waiting = [&](std::uint32_t first, std::uint32_t last) {
    return app.PeekMessage(const_cast<TQZCustomRtfEdit*>(this)->Handle(), first, last) ||
           (form != nullptr && app.PeekMessage(const_cast<pw::TCustomForm*>(form)->Handle(), first, last));
  };
  // Waiting pays only if another key-down will follow to bring the characters in. A waiting mouse
  // message rules it out, since a click has to find the text complete.
  return waiting(pw::WM_KEYDOWN, pw::WM_KEYDOWN) && !waiting(pw::WM_MOUSEFIRST, pw::WM_MOUSEWHEEL);
}

void TQZCustomRtfEdit::DoAfterCompleteWord(char& lastChar) {
  struct Reset {
    bool& flag;
    // Clears the flag even when the handler throws.
    ~Reset() { flag = false; }
  } reset{WordUpToCaret};
  WordUpToCaret = true;
  // KeyPress tests this after the call, so it must reflect this handler alone.
  WordReplaced = false;
  if (AfterCompleteWordEvent) AfterCompleteWordEvent(this, lastChar);
}

void TQZCustomRtfEdit::KeyPress(char& key) {
  fmt::TQZCustomRTFControl::KeyPress(key);
  WordReplaced = false;
  // Must precede the input of the space, which would otherwise land inside the link.
  if (autoLinkOpen_ && key == ' ') CloseAutoHyperlink();
  if (!Engine().HasDocument()) return;
  paint::TQZRTFEnginePaint& engine = Engine();
  bool inputDone = false;
  // Whatever happens below, characters still waiting are shown once no further key waits.
  struct Flush {
    TQZCustomRtfEdit& editor;
    bool& inputDone;
    ~Flush() {
      paint::TQZRTFEnginePaint& e = editor.Engine();
      // inputDone is also set when the key has just joined the waiting characters; they then stay,
      // because another key-down is known to be in the queue.
      if (inputDone || e.PendingInput.empty()) return;
      e.InputString(AnsiString(), true, e.InputCodePage);
      editor.DoChange();
      editor.PostCaretUpdate();
    }
  } flush{*this, inputDone};
  // A plain char may be signed, and characters from 128 up would then fall under the test for
  // control codes.
  const auto ch = static_cast<unsigned char>(key);
  // Ctrl+C, and Ctrl+X as a copy, stay available in a read-only editor.
  if (DialogActive || (GetReadonly() && ch != 3 && ch != 24)) return;
  // A negative key state means the key is down. The clipboard codes below are ignored with Shift
  // held.
  const bool shiftDown = pw::Application().GetKeyState(pw::VK_SHIFT) < 0;
  if (ch < 32) {
    switch (ch) {
      case 3:
        if (!shiftDown) {
          CopyToClipboard();
          key = 0;
          PostCaretUpdate();
        }
        break;
      case 8:
        // Backspace with Alt or Ctrl was dealt with in KeyDown already.
        if (LastKeyShift.Contains(TShiftStateItem::ssAlt) || LastKeyShift.Contains(TShiftStateItem::ssCtrl) ||
            !CanEdit())
          break;
        if (!engine.PendingInput.empty()) {
          // A character still waiting never reached the text, so dropping it is enough. inputDone
          // stays false, and Flush enters the rest: "ab" waiting becomes "a", which goes in on
          // return.
          engine.PendingInput.pop_back();
        } else {
          engine.InputString(AnsiString(1, '\b'), true, 0);
          inputDone = true;
        }
        DoChange();
        PostCaretUpdate();
        AddTypedChar(8);
        key = 0;
        break;
      case 22:
        if (!shiftDown && CheckHasBody() && CanEdit()) {
          PasteFromClipboard();
          DoChange();
          key = 0;
          DoChange();
          PostCaretUpdate();
        }
        break;
      case 24:
        if (!shiftDown) {
          if (CanEdit()) {
            CutToClipboard();
            engine.Repaint();
            DoChange();
          } else {
            CopyToClipboard();
          }
          key = 0;
          PostCaretUpdate();
        }
        break;
      case 27:
        CloseAutoHyperlink();
        ClearSelection();
        engine.LeftButtonDown = false;
        break;
      default:
        break;
    }
    return;
  }
  const bool detect = HasOpt(GetEditOptions(), qzAutoDetectHyperlinks);
  if (detect && (key == '.' || key == '/' || key == ':')) {
    DetectHyperlink(key);
  } else if (QZIsWordDelimiter(ch, 0) && key != 127) {
    // The handler must find the whole word in the text before the caret.
    FlushPendingInput();
    DoAfterCompleteWord(key);
    if (WordReplaced && key == ' ') {
      // The replaced word no longer matches the ring. The space is entered here, after the new
      // word, and the last branch skips it because WordReplaced is set.
      AddTypedChar(0);
      engine.InputString(AnsiString(" "), true, engine.InputCodePage);
      inputDone = true;
      DoChange();
      BreakUndo(GetRTFData());
    }
  }
  // These characters end a link and so stay outside it. '.' and '?' may belong to the address;
  // CloseAutoHyperlink moves one out if it turns out to be the last character.
  if (autoLinkOpen_ && (key == '!' || key == ')' || key == ',' || key == '>')) CloseAutoHyperlink();
  AddTypedChar(key);
  // Read again, since key may have changed since ch was taken.
  const auto typed = static_cast<unsigned char>(key);
  if (typed < 32 || typed == 127 || !CanEdit() || !CheckHasBody()) return;
  // Comes before InputCodePage is used below, so the character is entered with the updated code
  // page.
  if ((GetEditOptionsEx() & kKeyDisableAutoCharsetSelection) == 0) engine.UpdateInputCodePage();
  if (typed > 32) {
    // The size limit makes sure that held-down keys still appear in steps instead of only at the
    // end.
    if (engine.PendingInput.size() < kMaxPendingInput && TypeAheadAllowed()) {
      engine.PendingInput.push_back(key);
    } else {
      engine.InputString(AnsiString(1, key), true, engine.InputCodePage);
      DoChange();
      PostCaretUpdate();
    }
    inputDone = true;
  } else if (!WordReplaced && LastKeyShift.Empty()) {
    CloseAutoHyperlink();
    engine.InputString(AnsiString(" "), true, engine.InputCodePage);
    inputDone = true;
    DoChange();
    PostCaretUpdate();
    // Each typed space ends an undo step, so typing is undone about a word at a time.
    BreakUndo(GetRTFData());
  }
}

// ---------------------------------------------------------------- what the keys use of other parts

void TQZCustomRtfEdit::RowInserted(TParagraph*) {}

bool TQZCustomRtfEdit::InsertRowBelow() {
  if (!Engine().HasDocument()) return false;
  doc::TQZRTFDataCollection* document = GetRTFData();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* row = cursor.ActivePar != nullptr ? cursor.ActivePar->ParentRow() : nullptr;
  ClearSelection();
  if (row == nullptr) return false;
  const bool undo = (Engine().EditOptions & qzActivateUndo) != 0;
  if (undo)
    if (auto* recorder = dynamic_cast<doc::TQZDocumentUndo*>(document->UndoRecorder)) recorder->UndoSaveTable(1);
  // Taken before the copy, which becomes the row's next sibling.
  TParagraph* next = row->NextSibling;
  // The table as a whole was saved above, so the copying itself must not be recorded a second
  // time.
  if (undo) document->DisableUndo();
  TParagraph* added = row->Duplicate(false, false, false, false);
  if (undo) document->EnableUndo();
  RowInserted(added);
  int index = 0;
  for (TParagraph* cell = added->FirstChild; cell != nullptr; cell = cell->NextSibling, ++index) {
    if (!cell->HasState(parstate::VertMerged)) continue;
    TParagraph* below = next != nullptr ? next->CellAt(index) : nullptr;
    // The copy inherits the vertical merge marks. One is kept only where the cell below is merged
    // as well, so the merged cell grows by a row. If the merge ended in the copied row, the new
    // cell becomes one of its own.
    if (below == nullptr || !below->HasState(parstate::VertMerged)) cell->ExcludeState(parstate::VertMerged);
  }
  // Reset before the paragraph changes, since the old position belongs to the old cell's text.
  cursor.CaretPos = 0;
  if (added->FirstChild != nullptr) cursor.SetActivePar(added->FirstChild);
  cursor.ReadCaretCharAttr();
  ContentChanged();
  return true;
}

}  // namespace qz::editor
