// TQZCustomRichText and TQZRichText: the editor control as forms place it, the classes the
// manual's viewer and dialogs name. They add the shared find and replace dialogs to what
// TQZCustomRtfEdit gives (find_replace.cpp).
#ifndef RICHTEXT_EDITOR_RICH_TEXT_H
#define RICHTEXT_EDITOR_RICH_TEXT_H

#include <functional>

#include "richtext/editor/editor_control.h"
#include "richtext/editor/find_replace.h"

namespace qz::editor {

// Asked when a search reaches the end; setting tryFromStart searches once more from the start
// (the end when searching backwards).
using TQZOnTextNotFound = std::function<void(pw::TObject* sender, bool& tryFromStart)>;

class TQZCustomRichText : public TQZCustomRtfEdit {
 public:
  explicit TQZCustomRichText(pw::TComponent* owner);

  // ---- find and replace (find_replace.cpp)
  // The shared find and replace dialogs take this editor over as well.
  void ActivateEditor(bool active) override;
  // Shows the shared dialog for this editor: an empty text keeps the dialog's find text,
  // "@SELECTED@" takes the first 60 characters of the selected text.
  bool FindDialog(const AnsiString& text);
  bool ReplaceDialog(const AnsiString& text);
  void FindNext(pw::TObject* sender);     // the dialogs' find handler
  void ReplaceNext(pw::TObject* sender);  // the replace dialog's replace handler
  void FindDialogClose(pw::TObject* sender);
  TQZOnTextNotFound OnTextNotFound;
  bool FoundFlag = false;    // the last search of this editor succeeded
  int LastFoundPos = 0;      // absolute position of the last match; -1 right after ReplaceDialog

 private:
  TQZFindDialogLink findDialogLink_{this};
};

class TQZRichText : public TQZCustomRichText {
 public:
  explicit TQZRichText(pw::TComponent* owner);
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_RICH_TEXT_H
