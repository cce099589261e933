// The find and replace dialogs that all editors of the program share: modeless forms with the
// find text (and replace text), the whole-word and case boxes, the direction (find only) and
// the buttons that hand the request to the editor that opened or last activated them.
//
//   none --first FindDialog/ReplaceDialog--> hidden --Execute--> shown --Cancel/CloseDialog-->
//   hidden (OnClose runs); a dialog lives until the program ends.
//
// The editor's side (FindDialog, ReplaceDialog, FindNext, ReplaceNext) is in find_replace.cpp
// with the members of TQZCustomRichText.
#ifndef RICHTEXT_EDITOR_FIND_REPLACE_H
#define RICHTEXT_EDITOR_FIND_REPLACE_H

#include <cstdint>

#include "platform/core/ansi_string.h"
#include "platform/ui/form.h"

namespace pw {
class TCheckBox;
class TEdit;
class TPanel;
}  // namespace pw
namespace qex {
class TqexButton;
}

namespace qz::editor {

using pw::AnsiString;

class TQZCustomRichText;

// Options of the dialogs (the bits the platform's dialogs use).
using TFindOptions = std::uint32_t;
constexpr TFindOptions frDown = 0x01;
constexpr TFindOptions frWholeWord = 0x02;
constexpr TFindOptions frMatchCase = 0x04;
constexpr TFindOptions frFindNext = 0x08;
constexpr TFindOptions frReplace = 0x10;
constexpr TFindOptions frReplaceAll = 0x20;

class TQZFindDialog : public pw::TForm {
 public:
  explicit TQZFindDialog(pw::TComponent* owner);
  ~TQZFindDialog() override;

  // Shows the dialog without waiting for it; true.
  bool Execute();
  // Hides the dialog; OnClose runs.
  void CloseDialog();

  AnsiString FindText() const;
  void SetFindText(const AnsiString& text);
  // The boxes as option bits, with the button that was pressed last.
  virtual TFindOptions Options() const;
  void SetOptions(TFindOptions options);

  pw::TNotifyEvent OnFind;
  pw::TNotifyEvent OnClose;  // the dialog's close handler
  TQZCustomRichText* Editor = nullptr;  // the editor the handlers lead to

  pw::TEdit& FindEdit() const { return *findEdit_; }
  pw::TCheckBox& WholeWordBox() const { return *wholeWord_; }
  pw::TCheckBox& MatchCaseBox() const { return *matchCase_; }
  pw::TCheckBox& UpBox() const { return *up_; }
  pw::TCheckBox& DownBox() const { return *down_; }
  qex::TqexButton& FindNextButton() const { return *findNext_; }
  qex::TqexButton& CancelButton() const { return *cancel_; }

 protected:
  void DoClose(pw::TCloseAction& action) override;
  // Sets the last pressed button's bit (frFindNext, frReplace, frReplaceAll) alone.
  void SetAction(TFindOptions action) { action_ = action; }
  pw::TPanel* AddLabel(const char* caption, int left, int top, int width);
  pw::TCheckBox* AddBox(const char* caption, int left, int top, int width);
  qex::TqexButton* AddButton(const char* caption, int left, int top);

 private:
  pw::TEdit* findEdit_ = nullptr;     // owned by the form, as every control below
  pw::TCheckBox* wholeWord_ = nullptr;
  pw::TCheckBox* matchCase_ = nullptr;
  pw::TCheckBox* up_ = nullptr;
  pw::TCheckBox* down_ = nullptr;
  qex::TqexButton* findNext_ = nullptr;
  qex::TqexButton* cancel_ = nullptr;
  TFindOptions action_ = 0;
  bool closing_ = false;
};

class TQZReplaceDialog : public TQZFindDialog {
 public:
  explicit TQZReplaceDialog(pw::TComponent* owner);

  AnsiString ReplaceText() const;
  void SetReplaceText(const AnsiString& text);
  // The replace dialog has no direction: it always searches down.
  TFindOptions Options() const override;

  pw::TNotifyEvent OnReplace;

  pw::TEdit& ReplaceEdit() const { return *replaceEdit_; }
  qex::TqexButton& ReplaceButton() const { return *replace_; }
  qex::TqexButton& ReplaceAllButton() const { return *replaceAll_; }

 private:
  pw::TEdit* replaceEdit_ = nullptr;
  qex::TqexButton* replace_ = nullptr;
  qex::TqexButton* replaceAll_ = nullptr;
};

// Held by each editor: when the editor goes, the shared dialogs' handlers that lead to it go.
class TQZFindDialogLink {
 public:
  explicit TQZFindDialogLink(TQZCustomRichText* editor) : editor_(editor) {}
  ~TQZFindDialogLink();
  TQZFindDialogLink(const TQZFindDialogLink&) = delete;
  TQZFindDialogLink& operator=(const TQZFindDialogLink&) = delete;

 private:
  TQZCustomRichText* editor_;  // the editor that holds the link
};

// The shared dialogs: none before first use.
TQZFindDialog* SharedFindDialog();
TQZReplaceDialog* SharedReplaceDialog();

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_FIND_REPLACE_H
