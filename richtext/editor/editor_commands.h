// The numbers by which toolbars and actions name the editor's commands (a group, a multiple of
// 256, and an item 1..32 in it), the toolbar interface the editor pushes its states to, and the
// editor action that runs one command and shows its enabled and checked state.
//
// A toggle's round trip: the action passes mode 6 while unchecked and 7 while checked; the
// dispatcher flips the item's checked bit, runs the on or off column, and the state refresh
// that ends every command recomputes the bit from the document and pushes it back.
#ifndef RICHTEXT_EDITOR_EDITOR_COMMANDS_H
#define RICHTEXT_EDITOR_EDITOR_COMMANDS_H

#include <cstdint>
#include <functional>

#include "platform/core/ansi_string.h"
#include "platform/ui/actions.h"

namespace qz::editor {

class TQZCustomRichText;
using pw::AnsiString;

// Command groups.
constexpr int kQZCmdCharStyles = 256;
constexpr int kQZCmdAlignment = 512;
constexpr int kQZCmdEdit = 768;
constexpr int kQZCmdFile = 1024;
constexpr int kQZCmdPrintView = 1280;
constexpr int kQZCmdRecords = 1536;  // for data-aware editors; this editor ignores it
constexpr int kQZCmdParFlags = 1792;
constexpr int kQZCmdTables = 2048;
constexpr int kQZCmdLists = 2304;
constexpr int kQZCmdInsert = 2560;
constexpr int kQZCmdToolValues = 2816;  // combo values through ApplyToolValue

// Modes of ExecuteCommand.
constexpr std::uint8_t kQZCmdNone = 0;
constexpr std::uint8_t kQZCmdOn = 6;   // run, or switch the toggle on
constexpr std::uint8_t kQZCmdOff = 7;  // switch the toggle off

// Tool-value kinds of ApplyToolValue and SetValue.
constexpr std::uint8_t kQZToolFont = 1, kQZToolFontSize = 2, kQZToolTextColor = 3, kQZToolTextBGColor = 4,
                       kQZToolStyle = 5, kQZToolParColor = 10, kQZToolAlignment = 11, kQZToolStyle2 = 12;

// A group's word with every item disabled.
constexpr std::uint32_t kQZAllItemsDisabled = 0x0FFFFFFF;

// Character style bits of the commands (TOneWrtStyle ordinals as bits).
constexpr std::uint16_t afsBoldBit = 0x1, afsItalicBit = 0x2, afsUnderlineBit = 0x4, afsStrikeOutBit = 0x8,
                        afsSuperBit = 0x10, afsSubBit = 0x20, afsHiddenBit = 0x40, afsUppercaseBit = 0x80,
                        afsSmallCapsBit = 0x100, afsProtectedBit = 0x2000;

// The toolbar side: what the editor calls to show its states and values.
class TQZCustomToolCtrl : public pw::TComponent {
 public:
  using TNotifyRTFEditChangedEvent = std::function<void(pw::TObject* sender, TQZCustomRichText* editor)>;

  explicit TQZCustomToolCtrl(pw::TComponent* owner) : pw::TComponent(owner) {}
  ~TQZCustomToolCtrl() override;

  // Links the toolbar to an editor (none unlinks) and fires RTFEditChanged.
  virtual void SetRTFEdit(TQZCustomRichText* editor);
  virtual void EndValueUpdate() {}
  virtual void SelectIcon(std::uint8_t kind, int group, int item) = 0;
  virtual void SetIconEnabled(std::uint8_t kind, int group, int item, bool enabled) = 0;
  virtual void DeselectIcon(std::uint8_t kind, int group, int item) = 0;
  virtual void SetValue(std::uint8_t kind, const AnsiString& text, int value) = 0;

  TQZCustomRichText* RTFEdit() const { return editor_; }
  TNotifyRTFEditChangedEvent RTFEditChanged;

 protected:
  void Notification(pw::TComponent* component, pw::TOperation operation) override;

 private:
  TQZCustomRichText* editor_ = nullptr;  // not owned
};

// An editor action: runs its group and item on the bound editor and shows the editor's state
// of that item. Copy, cut, paste and select all keep their shortcut only while the editor has
// the focus, so that the keys reach other controls otherwise.
class TScrivloBasicCustomAction : public pw::TCustomAction {
 public:
  TScrivloBasicCustomAction(pw::TComponent* owner, int group, int item);
  ~TScrivloBasicCustomAction() override;

  int Group() const { return group_; }
  int Item() const { return item_; }
  TQZCustomRichText* RTFEdit() const { return editor_; }
  virtual void SetRTFEdit(TQZCustomRichText* editor);
  pw::TShortCut SavedShortCut() const { return savedShortCut_; }

  // Mode 6 while unchecked, 7 while checked; false without an editor.
  bool Execute() override;
  bool Update() override;

 protected:
  void Loaded() override;
  void Notification(pw::TComponent* component, pw::TOperation operation) override;

 private:
  int group_;
  int item_;
  TQZCustomRichText* editor_ = nullptr;  // not owned
  pw::TShortCut savedShortCut_ = pw::scNone;
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_EDITOR_COMMANDS_H
