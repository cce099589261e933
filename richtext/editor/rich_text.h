// TQZCustomRichText and TQZRichText: the editor control as forms place it, driven by toolbars
// and actions. Every command arrives through ExecuteCommand (group, item, mode) or, for combo
// values, ApplyToolValue; the editor keeps per command an enabled and a checked bit, recomputes
// them from the document whenever the caret, selection, attributes, undo stack or zoom change,
// and pushes them to the linked toolbar and the actions of its action list. Attributes are read
// and changed only through the set-mode control.
//
// Files: the dispatcher and the states in editor_commands.cpp; the set-mode control in
// set_mode_control.cpp; the shared find and replace dialogs in find_replace.cpp.
#ifndef RICHTEXT_EDITOR_RICH_TEXT_H
#define RICHTEXT_EDITOR_RICH_TEXT_H

#include <cstdint>
#include <functional>
#include <memory>

#include "richtext/editor/editor_commands.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/find_replace.h"
#include "richtext/editor/set_mode_control.h"

namespace pw {
class TActionList;
}

namespace qz::editor {

// Asked when a search reaches the end; setting tryFromStart searches once more from the start
// (the end when searching backwards).
using TQZOnTextNotFound = std::function<void(pw::TObject* sender, bool& tryFromStart)>;

class TQZCustomRichText : public TQZCustomRtfEdit {
 public:
  // (editor, its set-mode control)
  using TQZNotifyAttrEvent = std::function<void(pw::TObject* sender, TQZSetModeControl* setMode)>;

  explicit TQZCustomRichText(pw::TComponent* owner);
  ~TQZCustomRichText() override;

  TQZSetModeControl& SetMode() { return *setMode_; }

  // Runs a command; mode 0 only refreshes the states. A command carried out completely sets
  // mode to 0. The states are refreshed and the text emptied on every way out.
  virtual void ExecuteCommand(pw::TObject* sender, std::uint8_t& mode, const AnsiString& text, int group, int item,
                              int index);
  // Applies a toolbar combo value (font, size, colours, style, paragraph colour, alignment).
  virtual void ApplyToolValue(pw::TObject* sender, std::uint8_t& kind, const AnsiString& text, int value);
  void UpdateCommandStates() override;
  void UpdateAttributeStates() override;
  void DoEditStateChanged() override;
  virtual void DoEditStateChanged(bool selectionMarked, bool clipboardNotEmpty, int stateBits);
  void DoUndoStateChanged() override;
  void AttachDocument(doc::TQZRTFDataCollection* document) override;
  void DetachDocument() override;

  // Item <= 0 enables or disables the whole group.
  void SetCommandEnabled(int group, int item, bool enabled);
  void SetCommandChecked(int group, int item, bool checked);
  bool IsCommandEnabled(int group, int item) const;
  bool IsCommandChecked(int group, int item) const;

  // The toolbar and the action list the states go to (forgotten when they are freed).
  TQZCustomToolCtrl* ToolBar() const { return toolBar_; }
  void SetToolBar(TQZCustomToolCtrl* toolBar);
  pw::TActionList* ActionList() const { return actionList_; }
  void SetActionList(pw::TActionList* list);

  // Per group (index group / 256): bit item-1 set = item disabled, or checked.
  std::uint32_t CommandDisabled[16] = {};
  std::uint32_t CommandChecked[16] = {};
  AnsiString CommandText;     // the text of the command in progress
  bool UpdateActions = false;  // the state refresh also asks the actions to update
  bool HiddenOn = false;       // the attributes where the user is carry hidden text
  TQZNotifyAttrEvent OnCharacterAttrChange;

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

 protected:
  void Notification(pw::TComponent* component, pw::TOperation operation) override;

 private:
  void CharStyleCommand(std::uint8_t& mode, int item);
  void EditCommand(std::uint8_t& mode, int item, bool& handled);
  void FileCommand(std::uint8_t& mode, int item, bool& handled);
  void PrintViewCommand(std::uint8_t& mode, int item, bool& handled);
  void TableCommand(pw::TObject* sender, std::uint8_t& mode, int item, int switchValue, bool& handled);
  void ListCommand(std::uint8_t& mode, int item, bool& handled);
  void InsertCommand(std::uint8_t& mode, int item, bool& handled);
  void Bullets();
  void Numbering();
  void ZoomStep(bool in);
  void PageStep(bool next);
  void ParColorToolValue(int value);
  bool PrintForbidden();

  std::unique_ptr<TQZSetModeControl> setMode_;
  TQZCustomToolCtrl* toolBar_ = nullptr;   // not owned
  pw::TActionList* actionList_ = nullptr;  // not owned
  TQZFindDialogLink findDialogLink_{this};
};

class TQZRichText : public TQZCustomRichText {
 public:
  explicit TQZRichText(pw::TComponent* owner);
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_RICH_TEXT_H
