// TQZCustomRichText and TQZRichText: the editor control as forms place it, driven by toolbars
// and actions. Every command arrives through ExecuteCommand (group, item, mode) or, for combo
// values, ApplyToolValue; the editor keeps per command an enabled and a checked bit, recomputes
// them from the document whenever the caret, selection, attributes, undo stack or zoom change,
// and pushes them to the linked toolbar and the actions of its action list. Attributes are read
// and changed only through the set-mode control.
//
// Files: the dispatcher and the states in editor_commands.cpp; the set-mode control in
// set_mode_control.cpp; the shared find and replace dialogs in find_replace.cpp; the editor's
// own dialogs (print, save, open, font, picture, hyperlink, merge field) in
// rich_text_dialogs.cpp; the links to rulers and gutter in rich_text_links.cpp.
#ifndef RICHTEXT_EDITOR_RICH_TEXT_H
#define RICHTEXT_EDITOR_RICH_TEXT_H

#include <cstdint>
#include <functional>
#include <memory>

#include "richtext/editor/editor_commands.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/find_replace.h"
#include "richtext/editor/rich_text_links.h"
#include "richtext/editor/set_mode_control.h"

namespace pw {
class TActionList;
class TFont;
class TPrinter;
}  // namespace pw
namespace qz::doc {
class TQZObject;
}

namespace qz::editor {

// Asked when a search reaches the end; setting tryFromStart searches once more from the start
// (the end when searching backwards).
using TQZOnTextNotFound = std::function<void(pw::TObject* sender, bool& tryFromStart)>;

// Where a confirmed save-as dialog leads: the file name with the extension the chosen filter
// pair adds, and the format name to save with.
struct TQZSaveAsChoice {
  AnsiString FileName;
  AnsiString Format;
};
TQZSaveAsChoice QZChooseSaveAs(const AnsiString& filter, int filterIndex, const AnsiString& fileName,
                               const AnsiString& format);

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
  // The rulers and the gutter (rich_text_links.cpp), forgotten when they are freed.
  TQZRulerLink* QZRuler() const { return ruler_; }
  void SetQZRuler(TQZRulerLink* ruler);
  TQZRulerLink* VRuler() const { return vRuler_; }
  void SetVRuler(TQZRulerLink* ruler);
  TQZCustomGutter* QZGutter() const { return gutter_; }
  void SetQZGutter(TQZCustomGutter* gutter);
  // The gutter follows this editor; the rulers show the caret's page.
  virtual void UpdateRulers();
  void DelayedUpdate(int& code, int param) override;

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

  // ---- the editor's own dialogs (rich_text_dialogs.cpp): each runs when the application's
  // OnOpenDialog did not answer the request; false (none) when nothing was done. Empty
  // folder and filter arguments mean "not given".
  bool OpenDialog(TQZCustomRtfEditDialog kind) override;
  bool CanCloseDialog();
  bool SaveDialog(const AnsiString& folder, const AnsiString& filter);
  bool SaveAsDialog(const AnsiString& folder, const AnsiString& filter);
  bool LoadDialog(const AnsiString& folder, const AnsiString& filter);
  bool PrintDialog();
  // The printer's paper and orientation; on confirmation the page takes them.
  bool PrinterSetupDialog();
  bool FontDialog();
  // The paper and margins of the document's page header; false when the editor cannot edit,
  // the user cancels or a value is out of range (said in a message, nothing changed).
  bool PageSetupDialog();
  // The inserted picture object, none when nothing was inserted. Mode: text object mode
  // bits (0x40 placed relative to the paragraph, 0x80 on the page).
  doc::TQZObject* InsertPictureDialog(const AnsiString& filter, bool link, std::uint32_t mode,
                                      const AnsiString& folder);
  bool HyperlinkDialog(const AnsiString& text);
  qz::TQZTextObj* MergeFieldDialog(const AnsiString& text);
  // The 1-based pair of the filter whose text names "*" and the file name's extension (the
  // last file name's when empty); 0 when none does.
  int GetFilterIndex(const AnsiString& filter, const AnsiString& fileName);
  // The page takes the printer's paper size and orientation.
  void TakePrinterPageSize();
  // The font of the selection (or the writing attributes) for the font dialog.
  pw::TFont& GetSelectionFont();
  void SetSelectionFont(const pw::TFont& font);
  AnsiString DefaultIOFormat;      // the file dialogs' format; empty: the engine's
  AnsiString PictureDirectory;     // folder of the last picture the picture dialog inserted
  bool InFileDialog = false;       // the open dialog shows; another request is ignored
  qz::TQZTextObj* LastInsertedObject = nullptr;  // the picture dialog's last text object

  // The editor the pack's dialogs work on: the given one, else the editor that last had the
  // focus.
  static TQZCustomRtfEdit* EditorOrDefault(TQZCustomRtfEdit* editor);
  static bool HasEditorOrDefault(TQZCustomRtfEdit* editor) { return EditorOrDefault(editor) != nullptr; }

  // ---- the table-size picker of command 2048/1 (rich_text_dialogs.cpp): inserts a table of
  // the chosen size at the caret; false when nothing was chosen or inserted.
  bool TableSizeDialog(pw::TObject* sender);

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

  // The body becomes the cursor's block (and the shown one below layout mode 6).
  void MakeBodyCurrent();
  bool SaveAsFormatted(const AnsiString& fileName, const AnsiString& format);

  std::unique_ptr<TQZSetModeControl> setMode_;
  std::unique_ptr<pw::TFont> selectionFont_;
  TQZCustomToolCtrl* toolBar_ = nullptr;   // not owned
  pw::TActionList* actionList_ = nullptr;  // not owned
  TQZRulerLink* ruler_ = nullptr;          // not owned
  TQZRulerLink* vRuler_ = nullptr;         // not owned
  TQZCustomGutter* gutter_ = nullptr;      // not owned
  TQZFindDialogLink findDialogLink_{this};
};

class TQZRichText : public TQZCustomRichText {
 public:
  explicit TQZRichText(pw::TComponent* owner);
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_RICH_TEXT_H
