// The shared find and replace dialogs and the editor's handlers behind them. A search starts
// at the caret and goes through the document cursor's text finder; a miss asks OnTextNotFound
// once whether to go on from the other end, then says "Text not found". Replace replaces the
// match the last search selected and moves on; Replace All replaces inside the selection, or
// in the whole document, in one undo group, and reports the count. Protected matches are
// skipped and never counted.
#include "richtext/editor/find_replace.h"

#include <string>

#include "controls/buttons.h"
#include "platform/core/code_page.h"
#include "platform/ui/application.h"
#include "platform/ui/edit.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/message_box.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_finder.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/ui_strings.h"

namespace qz::editor {
namespace {

// Passed to FindDialog or ReplaceDialog as the text, this marker stands for the editor's current
// selection and is not itself searched for. The comparison in TakeFindText is exact, so a longer
// string that merely contains it is taken literally.
constexpr char kSelectedText[] = "@SELECTED@";
constexpr std::size_t kSelectedTextLength = 60;
// Bit tested in the result of GetProtection; FindUnprotected passes over a match whose first
// character carries it.
constexpr std::uint8_t kNoDeleteChar = 0x10;

// The dialogs live until the program ends. The reaper is made after the application object,
// so it frees them while the application still stands.
TQZFindDialog* sharedFind = nullptr;
TQZReplaceDialog* sharedReplace = nullptr;

// Calling Application() in the constructor makes sure the application object exists before the
// reaper is complete. Static objects are destroyed in reverse order of construction, so the
// destructor here runs first. Deleting a dialog that was never created is harmless, since its
// pointer is still null.
struct DialogReaper {
  DialogReaper() { pw::Application(); }
  ~DialogReaper() {
    delete sharedFind;
    delete sharedReplace;
  }
};

// The function-local static is constructed on the first call and later calls do nothing, so both
// dialog openers can call this before they create their dialog.
void KeepUntilExit() { static DialogReaper reaper; }

}  // namespace

TQZFindDialog* SharedFindDialog() { return sharedFind; }
TQZReplaceDialog* SharedReplaceDialog() { return sharedReplace; }

// ---------------------------------------------------------------- the find dialog

TQZFindDialog::TQZFindDialog(pw::TComponent* owner) : pw::TForm(owner) {
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetText("Find");
  SetBounds(0, 0, 360, 120);
  AddLabel("Find what:", 8, 12, 84);
  findEdit_ = new pw::TEdit(this);
  findEdit_->SetParent(this);
  findEdit_->SetBounds(96, 8, 166, 22);
  wholeWord_ = AddBox("Match whole word only", 8, 44, 170);
  matchCase_ = AddBox("Match case", 8, 68, 170);
  up_ = AddBox("Up", 184, 44, 70);
  down_ = AddBox("Down", 184, 68, 70);
  // The direction boxes work as a pair: exactly one is checked.
  up_->OnClick = [this](pw::TObject*) {
    up_->SetChecked(true);
    down_->SetChecked(false);
  };
  down_->OnClick = [this](pw::TObject*) {
    down_->SetChecked(true);
    up_->SetChecked(false);
  };
  findNext_ = AddButton("Find Next", 270, 8);
  // The action is stored before the handler runs, because the editor reads it back through
  // Options() inside that call.
  findNext_->OnClick = [this](pw::TObject*) {
    SetAction(frFindNext);
    if (OnFind) OnFind(this);
  };
  cancel_ = AddButton("Cancel", 270, 36);
  cancel_->OnClick = [this](pw::TObject*) { CloseDialog(); };
  SetOptions(frDown);
  // Built in code as a form reader would build it: the buttons paint only once loaded.
  EndLoading();
}

TQZFindDialog::~TQZFindDialog() {
  // Whichever way a shared dialog is destroyed, its global pointer is cleared here. The reaper
  // then finds null instead of deleting it twice, and the next FindDialog or ReplaceDialog creates
  // a new one. The replace dialog passes through this base destructor too, hence both tests.
  if (sharedFind == this) sharedFind = nullptr;
  if (sharedReplace == this) sharedReplace = nullptr;
}

pw::TPanel* TQZFindDialog::AddLabel(const char* caption, int left, int top, int width) {
  auto* label = new pw::TPanel(this);
  label->SetParent(this);
  label->SetBevelOuter(pw::TPanelBevel::bvNone);
  label->SetCaption(caption);
  label->SetBounds(left, top, width, 18);
  return label;
}

pw::TCheckBox* TQZFindDialog::AddBox(const char* caption, int left, int top, int width) {
  auto* box = new pw::TCheckBox(this);
  box->SetParent(this);
  box->SetCaption(caption);
  box->SetBounds(left, top, width, 20);
  return box;
}

qex::TqexButton* TQZFindDialog::AddButton(const char* caption, int left, int top) {
  auto* button = new qex::TqexButton(this);
  button->SetParent(this);
  button->SetCaption(caption);
  button->SetBounds(left, top, 80, 24);
  return button;
}

bool TQZFindDialog::Execute() {
  Show();
  return true;
}

void TQZFindDialog::CloseDialog() {
  // A hidden dialog is left alone, so OnClose does not run again when one dialog's opener closes
  // the other as a precaution.
  if (Visible()) Close();
}

void TQZFindDialog::DoClose(pw::TCloseAction& action) {
  pw::TForm::DoClose(action);
  // Set after the base class has had its say, so hiding wins over any other close action. The form
  // object and its texts survive for the next Execute.
  action = pw::TCloseAction::caHide;
  if (OnClose) OnClose(this);
}

AnsiString TQZFindDialog::FindText() const { return findEdit_->Text(); }
void TQZFindDialog::SetFindText(const AnsiString& text) { findEdit_->SetText(text); }

// The Up box is not read: an upward search is expressed by frDown being absent. Find Next with
// Down and Match case checked gives 0x08 | 0x01 | 0x04 = 0x0D.
TFindOptions TQZFindDialog::Options() const {
  TFindOptions options = action_;
  if (down_->Checked()) options |= frDown;
  if (wholeWord_->Checked()) options |= frWholeWord;
  if (matchCase_->Checked()) options |= frMatchCase;
  return options;
}

// Boxes whose bits are missing are unchecked, so a call replaces the whole state rather than
// adding to it. The last line keeps just the button bits, which means SetOptions(frDown) or
// SetOptions(0) also forgets the button pressed last.
void TQZFindDialog::SetOptions(TFindOptions options) {
  down_->SetChecked((options & frDown) != 0);
  up_->SetChecked((options & frDown) == 0);
  wholeWord_->SetChecked((options & frWholeWord) != 0);
  matchCase_->SetChecked((options & frMatchCase) != 0);
  action_ = options & (frFindNext | frReplace | frReplaceAll);
}

// ---------------------------------------------------------------- the replace dialog

TQZReplaceDialog::TQZReplaceDialog(pw::TComponent* owner) : TQZFindDialog(owner) {
  SetText("Replace");
  SetBounds(0, 0, 360, 150);
  // The replace dialog has no direction of its own.
  UpBox().SetVisible(false);
  DownBox().SetVisible(false);
  // The boxes move down from 44 and 68 to free the row at 36 for the replacement text.
  WholeWordBox().SetBounds(8, 72, 170, 20);
  MatchCaseBox().SetBounds(8, 96, 170, 20);
  AddLabel("Replace with:", 8, 40, 84);
  replaceEdit_ = new pw::TEdit(this);
  replaceEdit_->SetParent(this);
  replaceEdit_->SetBounds(96, 36, 166, 22);
  replace_ = AddButton("Replace", 270, 36);
  replace_->OnClick = [this](pw::TObject*) {
    SetAction(frReplace);
    if (OnReplace) OnReplace(this);
  };
  replaceAll_ = AddButton("Replace All", 270, 64);
  replaceAll_->OnClick = [this](pw::TObject*) {
    SetAction(frReplace | frReplaceAll);
    if (OnReplace) OnReplace(this);
  };
  // The base constructor put Cancel at top 36, where Replace now sits; with steps of 28 the column
  // becomes 8, 36, 64, 92.
  CancelButton().SetBounds(270, 92, 80, 24);
  // The base constructor called EndLoading before these two buttons existed, so each has to be
  // finished by itself or it would not paint.
  replace_->EndLoading();
  replaceAll_->EndLoading();
}

// frDown is added by force because ReplaceDialog calls SetOptions(0), which leaves the hidden Down
// box unchecked.
TFindOptions TQZReplaceDialog::Options() const { return TQZFindDialog::Options() | frDown; }

AnsiString TQZReplaceDialog::ReplaceText() const { return replaceEdit_->Text(); }
void TQZReplaceDialog::SetReplaceText(const AnsiString& text) { replaceEdit_->SetText(text); }

// ---------------------------------------------------------------- the editor's side

namespace {

// The dialog's find text by the rule of FindDialog and ReplaceDialog.
void TakeFindText(TQZCustomRichText& editor, TQZFindDialog& dialog, const AnsiString& text) {
  // An empty text keeps what the dialog already holds, so reopening it offers the previous search
  // again.
  if (text.empty()) return;
  if (text == kSelectedText) {
    AnsiString selected;
    editor.GetSelText(selected);
    dialog.SetFindText(selected.substr(0, kSelectedTextLength));
  } else {
    dialog.SetFindText(text);
  }
}

// The handlers capture the bare editor pointer, so they must not outlive the editor;
// TQZFindDialogLink removes them, and recognises its own by the Editor field set here. Pass
// replace as true only with a TQZReplaceDialog, because the cast below is unchecked.
void PointAt(TQZCustomRichText* editor, TQZFindDialog* dialog, bool replace) {
  if (dialog == nullptr) return;
  dialog->Editor = editor;
  dialog->OnFind = [editor](pw::TObject* sender) { editor->FindNext(sender); };
  dialog->OnClose = [editor](pw::TObject* sender) { editor->FindDialogClose(sender); };
  if (replace)
    static_cast<TQZReplaceDialog*>(dialog)->OnReplace = [editor](pw::TObject* sender) { editor->ReplaceNext(sender); };
}

void ShowNotFound() { pw::MessageBox(GetUIStringText(meTextNotFound), "", pw::MB_OK); }

// The next match forwards whose first character is not protected against deletion.
bool FindUnprotected(doc::TQZTextFinder& finder, qz::TQZRTFEngineBasis* engine, const AnsiString& text) {
  // Each FindNext moves the finder on, so a protected match is stepped over and the loop ends at
  // the first usable match or at a miss. Without an engine there is no protection to ask about and
  // the first match counts.
  while (finder.FindNext(text)) {
    const TQZTextPos start = finder.FoundStart();
    if (engine == nullptr || (engine->GetProtection(start.Par, start.Pos, false) & kNoDeleteChar) == 0) return true;
  }
  return false;
}

// Opens an undo group of the document for its lifetime.
class ReplaceUndoGroup {
 public:
  explicit ReplaceUndoGroup(doc::TQZRTFDataCollection* document) : document_(document) {
    if (document_ != nullptr) document_->BeginUndoGroup();
  }
  // Closing the group in the destructor keeps BeginUndoGroup and EndUndoGroup paired even if a
  // replacement throws.
  ~ReplaceUndoGroup() {
    if (document_ != nullptr) document_->EndUndoGroup();
  }
  ReplaceUndoGroup(const ReplaceUndoGroup&) = delete;
  ReplaceUndoGroup& operator=(const ReplaceUndoGroup&) = delete;

 private:
  doc::TQZRTFDataCollection* document_;
};

// Clears the finder's stop position on every way out of the replace handler.
class StopPositionGuard {
 public:
  explicit StopPositionGuard(doc::TQZTextFinder& finder) : finder_(finder) {}
  ~StopPositionGuard() { finder_.SetStopPosition(nullptr, 0); }
  StopPositionGuard(const StopPositionGuard&) = delete;
  StopPositionGuard& operator=(const StopPositionGuard&) = delete;

 private:
  doc::TQZTextFinder& finder_;
};

}  // namespace

TQZFindDialogLink::~TQZFindDialogLink() {
  // The cast gives both list elements the same type, which the braced list needs. A dialog that
  // has since been pointed at another editor is left untouched.
  for (TQZFindDialog* dialog : {static_cast<TQZFindDialog*>(sharedFind), static_cast<TQZFindDialog*>(sharedReplace)})
    if (dialog != nullptr && dialog->Editor == editor_) {
      dialog->Editor = nullptr;
      dialog->OnFind = nullptr;
      dialog->OnClose = nullptr;
    }
  // OnReplace exists only in the derived class, so it is cleared outside the loop. A null Editor
  // shows that the loop has just detached this dialog, or that it was detached before.
  if (sharedReplace != nullptr && sharedReplace->Editor == nullptr) sharedReplace->OnReplace = nullptr;
}

void TQZCustomRichText::ActivateEditor(bool active) {
  TQZCustomRtfEdit::ActivateEditor(active);
  // An editor being destroyed must not hook itself into the shared dialogs again, since the
  // handlers would then lead to a dead object.
  if (Destroying()) return;
  UpdateRulers();
  PointAt(this, sharedFind, false);
  PointAt(this, sharedReplace, true);
}

bool TQZCustomRichText::FindDialog(const AnsiString& text) {
  if (sharedReplace != nullptr) sharedReplace->CloseDialog();
  if (sharedFind == nullptr) {
    KeepUntilExit();
    sharedFind = new TQZFindDialog(nullptr);
  }
  TakeFindText(*this, *sharedFind, text);
  PointAt(this, sharedFind, false);
  sharedFind->SetOptions(frDown);
  return sharedFind->Execute();
}

bool TQZCustomRichText::ReplaceDialog(const AnsiString& text) {
  if (sharedFind != nullptr) sharedFind->CloseDialog();
  if (sharedReplace == nullptr) {
    KeepUntilExit();
    sharedReplace = new TQZReplaceDialog(nullptr);
  }
  TakeFindText(*this, *sharedReplace, text);
  PointAt(this, sharedReplace, true);
  sharedReplace->SetOptions(0);
  // Forgetting the last match makes the first press of Replace search afresh instead of taking the
  // current selection for a found match; -1 equals no valid selection start.
  FoundFlag = false;
  LastFoundPos = -1;
  return sharedReplace->Execute();
}

void TQZCustomRichText::FindDialogClose(pw::TObject*) { CancelMouseAction(); }

void TQZCustomRichText::FindNext(pw::TObject* sender) {
  auto* dialog = dynamic_cast<TQZFindDialog*>(sender);
  if (dialog == nullptr) return;
  doc::TQZTextFinder& finder = GetTextCursor()->Finder();
  // The finder belongs to the cursor and is also used by ReplaceNext, so filter and end conditions
  // are reset before each search.
  finder.AttrFilter().Clear();
  finder.EndAtWord = false;
  finder.EndAtBlank = false;
  const int start = GetCPPosition();
  finder.SetFoundPosition(start);
  const TFindOptions options = dialog->Options();
  const bool down = (options & frDown) != 0;
  // A downward search from position 0 already covers the whole text, so it counts as wrapped and a
  // miss goes straight to the message.
  bool wrapped = down && start == 0;
  finder.Wildcard = u'*';
  const AnsiString text = dialog->FindText();
  finder.FindText = pw::AnsiToWide(text);  // an empty find text finds nothing
  for (;;) {
    finder.WholeWords = (options & frWholeWord) != 0;
    finder.CaseSensitive = (options & frMatchCase) != 0;
    if (down ? finder.FindNext(text) : finder.FindPrevious(text)) {
      const int position = finder.GetFoundPosition();
      const int length = finder.GetFoundLength();
      SetSelection(position, length, false);
      // The caret goes to the far side of the match in the search direction, because the next
      // search starts from it. For a match at 10 of length 5, Down leaves it at 15 and Up at 10.
      SetCPPosition(down ? position + length : position);
      PostCaretUpdate();
      FoundFlag = true;
      LastFoundPos = position;
      CancelMouseAction();
      return;
    }
    if (wrapped || !OnTextNotFound) break;
    bool tryFromStart = false;
    OnTextNotFound(this, tryFromStart);
    // Declining to go on ends the search without the message, as the handler has already told of
    // the miss.
    if (!tryFromStart) {
      CancelMouseAction();
      return;
    }
    // Set before the second pass, so OnTextNotFound is asked at most once and the loop runs at
    // most twice.
    wrapped = true;
    if (down)
      finder.PrepareForward();
    else
      finder.PrepareBackward();
  }
  ShowNotFound();
  CancelMouseAction();
}

void TQZCustomRichText::ReplaceNext(pw::TObject* sender) {
  auto* dialog = dynamic_cast<TQZFindDialog*>(sender);
  if (dialog == nullptr) return;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  doc::TQZTextFinder& finder = cursor.Finder();
  StopPositionGuard stopGuard(finder);
  const TFindOptions options = dialog->Options();
  auto* replaceDialog = dynamic_cast<TQZReplaceDialog*>(dialog);
  const AnsiString findText = dialog->FindText();
  const AnsiString replaceText = replaceDialog != nullptr ? replaceDialog->ReplaceText() : AnsiString();
  // Counted in wide characters because it is added to text positions; in a multibyte code page the
  // ANSI string can be longer.
  const int replaceLength = static_cast<int>(pw::AnsiToWide(replaceText).size());
  qz::TQZRTFEngineBasis* engine = cursor.GetRTFEngine();

  int s = GetSelStartPos();
  int n = GetSelLength();
  finder.Wildcard = u'*';
  finder.WholeWords = (options & frWholeWord) != 0;
  finder.CaseSensitive = (options & frMatchCase) != 0;
  finder.FindText = pw::AnsiToWide(findText);

  // The match the last search selected is replaced, and the next one selected.
  if (FoundFlag && s == LastFoundPos) {
    if ((options & frReplaceAll) == 0 && HasSelection()) {
      InsertANSIText(replaceText);
      // Searching resumes behind the inserted text, so a replacement that contains the find text
      // is not matched again: "a" at 10 replaced by "aa" resumes at 12. If protection refused the
      // insertion, nothing was added and the position is not shifted.
      if (!cursor.ProtectionHit) finder.SetFoundPosition(s + replaceLength);
      if (FindUnprotected(finder, engine, findText)) {
        FoundFlag = true;
        LastFoundPos = finder.GetFoundPosition();
        SetSelection(LastFoundPos, finder.GetFoundLength(), false);
      } else {
        ShowNotFound();
      }
      return;
    }
    // For Replace All the selected match is not a range to search in. Zeroing n turns the request
    // into one for the whole document.
    s = 0;
    n = 0;
  }
  if (replaceDialog == nullptr) return;

  finder.AttrFilter().Clear();
  finder.EndAtWord = false;
  finder.EndAtBlank = false;
  int start = 0;
  if (n <= 0) {
    start = GetCPPosition();
    finder.SetFoundPosition(start);
  } else {
    start = s;
    finder.SetFoundPosition(start);
    finder.SetStopCharPosition(s + n);  // the search stays inside the selection
  }
  if ((options & frReplaceAll) == 0) {
    if (!FindUnprotected(finder, engine, findText)) {
      ShowNotFound();
      return;
    }
    FoundFlag = true;
    LastFoundPos = finder.GetFoundPosition();
    SetSelection(LastFoundPos, finder.GetFoundLength(), false);
    // Zero sends the match just selected into the replacement block below, so a single press both
    // finds and replaces.
    n = 0;
  }
  int replaced = 0;
  int r = 0;
  // A selection made by the user has n above 0 and is skipped here under Replace All: it bounds
  // the search and must not be overwritten as a whole.
  if (n == 0 && HasSelection()) {
    start = GetSelStartPos();
    InsertANSIText(replaceText);
    if (!cursor.ProtectionHit) {
      r = replaceLength;
      ++replaced;
    }
    SetSelection(start, r, false);
    finder.SetFoundPosition(start + r);
    DoChange();
  }
  if ((options & frReplaceAll) != 0) {
    ReplaceUndoGroup group(GetRTFData());
    finder.Wildcard = u'*';
    // With a selection the finder stays at the start set above, and moving it to the document's
    // start would leave the range.
    if (n == 0) finder.PrepareForward();
    // Added to the count, since the block above may already have replaced the selected match.
    replaced += finder.ReplaceAll(findText, replaceText);
    ReformatAll(true, true);
    DoChange();
    if (replaced == 0) {
      ShowNotFound();
    } else {
      AnsiString message = GetUIStringText(meTextFoundAndReplaced);
      const std::size_t at = message.find("%d");
      if (at != AnsiString::npos) message.replace(at, 2, std::to_string(replaced));
      pw::MessageBox(message, "", pw::MB_OK);
    }
  }
  // r is the length just inserted, or 0 if nothing was: a match at 10 replaced by three characters
  // leaves the caret at 13.
  SetCPPosition((options & frDown) != 0 ? start + r : start);
  finder.SetFoundPosition(start);
}

}  // namespace qz::editor
