// The command dispatcher of TQZCustomRichText and its command states: ExecuteCommand with its
// groups and modes, ApplyToolValue, the enabled and checked words and their push to the toolbar
// and the actions; the toolbar base and the editor action.
#include "richtext/editor/editor_commands.h"

#include <cmath>
#include <exception>

#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messages.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/security_modes.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/undo_stack.h"
#include "richtext/editor/editor_clipboard.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/editor/editor_options.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/selection_attr.h"
#include "richtext/model/ui_strings.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

constexpr std::uint32_t qzKeepCellsWhenCombiningCells = 1u << 13;   // EditOptionsEx
constexpr std::uint32_t qzAllowSplitOfCombinedCellsOnly = 1u << 14;  // EditOptionsEx
constexpr int kCellsSelected = 4;       // selection contents: cells or rows
constexpr int kCombinedSelected = 0x40;  // selection contents: a combined cell
constexpr int kWholeTextSelected = 0x20;  // selection contents: everything
constexpr int kMergedHorizontally = 12;  // cell state: continues a horizontal merge
// Both numbers are compared with what NumberModeOfStyle returns for a paragraph's style, not with
// TQZNumberStyle values such as qz_bullet. Bullets continues a list only for the first one, while
// Numbering steps over both.
constexpr int kBulletNumberMode = 24, kCircleNumberMode = 19;

// One state word covers 256 group numbers, so the word index is group / 256: group 768 uses word
// 3, and so does 800. Groups from 4096 up and negative ones have no word, so this test must come
// before any access to CommandDisabled or CommandChecked.
bool GroupInWords(int group) { return group >= 0 && group / 256 < 16; }
// Item 1 is bit 0 and item 32 is bit 31. Anything else gives 0, so setting or clearing it changes
// nothing and testing it finds nothing, without an invalid shift.
std::uint32_t ItemBit(int item) { return item >= 1 && item <= 32 ? 1u << (item - 1) : 0; }

// The numbering mode of the style that numbers a paragraph; 0 when it has none.
int NumberModeOf(TQZRTFProps* props, TParagraph* par) {
  // Null properties or a null paragraph count as not numbered, so the list searches can pass on
  // what they have, including the null props they use when the cursor has no document.
  if (props == nullptr || par == nullptr) return 0;
  std::int32_t level = 0;
  bool restart = false;
  const TQZRTFNumberingStyle* style = props->NumberStyles().GetParNumberStyle(par, level, restart);
  return style != nullptr ? NumberModeOfStyle(style->Style()) : 0;
}

// Such paragraphs are gaps between list items: Bullets and Numbering look past them when they
// search backwards for a list to continue. An empty paragraph that carries a number style is not a
// gap and ends or feeds the search.
bool IsEmptyUnnumbered(TParagraph* par) { return par->CharCount == 0 && !par->HasAttr(attr::NumberStyle); }

}  // namespace

// ---------------------------------------------------------------- the toolbar base

TQZCustomToolCtrl::~TQZCustomToolCtrl() {
  // The editor may have been given another toolbar in the meantime, so its pointer is cleared only
  // while it still refers to this one.
  if (editor_ != nullptr && editor_->ToolBar() == this) editor_->SetToolBar(nullptr);
}

// The free notification moves with the pointer: it is withdrawn from the old editor before the new
// one is stored, and Notification relies on it to clear editor_ when the editor is destroyed. The
// callback runs even when the same editor is set again. The editor's own toolbar pointer is not
// touched here.
void TQZCustomToolCtrl::SetRTFEdit(TQZCustomRichText* editor) {
  if (editor_ != nullptr) RemoveFreeNotification(editor_);
  editor_ = editor;
  if (editor_ != nullptr) FreeNotification(editor_);
  if (RTFEditChanged) RTFEditChanged(this, editor);
}

void TQZCustomToolCtrl::Notification(pw::TComponent* component, pw::TOperation operation) {
  pw::TComponent::Notification(component, operation);
  if (operation == pw::TOperation::opRemove && component == editor_) editor_ = nullptr;
}

// ---------------------------------------------------------------- the editor action

TScrivloBasicCustomAction::TScrivloBasicCustomAction(pw::TComponent* owner, int group, int item)
    : pw::TCustomAction(owner), group_(group), item_(item) {}

// Withdraws the free notification, so an editor that outlives the action keeps no reference to it.
TScrivloBasicCustomAction::~TScrivloBasicCustomAction() { SetRTFEdit(nullptr); }

// UpdateAttributeStates calls this for each editor action on each refresh, so an unchanged editor
// returns at once instead of removing and requesting the notification again.
void TScrivloBasicCustomAction::SetRTFEdit(TQZCustomRichText* editor) {
  if (editor == editor_) return;
  if (editor_ != nullptr) RemoveFreeNotification(editor_);
  editor_ = editor;
  if (editor_ != nullptr) FreeNotification(editor_);
}

// The request is the opposite of what the action shows: a checked action asks for off, an
// unchecked one for on. ExecuteCommand writes its answer into the local mode, where it is dropped;
// the visible state comes back through Update. With an editor attached the result is true even if
// the command did nothing.
bool TScrivloBasicCustomAction::Execute() {
  if (editor_ == nullptr) return pw::TCustomAction::Execute();
  std::uint8_t mode = Checked() ? kQZCmdOff : kQZCmdOn;
  editor_->ExecuteCommand(this, mode, AnsiString(), group_, item_, 0);
  return true;
}

bool TScrivloBasicCustomAction::Update() {
  if (editor_ == nullptr || IsDesigning()) return false;
  // Groups outside the state words would read as enabled and unchecked, so actions with such
  // numbers keep the state they have.
  const bool known = group_ >= 0 && group_ < 4096 && item_ >= 1 && item_ <= 31;
  if (!known) return true;
  const bool enabled = editor_->IsCommandEnabled(group_, item_);
  // Copy, cut, paste and select all depend on the focus as well. While the editor is unfocused or
  // the command is disabled, the action gives up its shortcut, so it does not take the keystroke
  // from another control. The shortcut captured by Loaded returns once the action is usable again.
  if (group_ == kQZCmdEdit && item_ <= 4) {
    const bool usable = editor_->Focused() && enabled;
    SetEnabled(usable);
    SetChecked(editor_->IsCommandChecked(group_, item_));
    if (!usable)
      SetShortCut(pw::scNone);
    else if (savedShortCut_ != pw::scNone && savedShortCut_ != ShortCut())
      SetShortCut(savedShortCut_);
    return true;
  }
  SetEnabled(enabled);
  SetChecked(editor_->IsCommandChecked(group_, item_));
  return true;
}

void TScrivloBasicCustomAction::Loaded() {
  pw::TCustomAction::Loaded();
  // Must follow the inherited call and come before an Update that clears the shortcut, as this is
  // the copy Update restores from.
  savedShortCut_ = ShortCut();
}

void TScrivloBasicCustomAction::Notification(pw::TComponent* component, pw::TOperation operation) {
  pw::TCustomAction::Notification(component, operation);
  if (operation == pw::TOperation::opRemove && component == editor_) editor_ = nullptr;
}

// ---------------------------------------------------------------- the state words

void TQZCustomRichText::SetCommandEnabled(int group, int item, bool enabled) {
  // A set bit means disabled, so a word of zero has all its items enabled. An item of 0 or less
  // addresses the whole word, which affects each group sharing it. Groups without a word return
  // here and do not reach the toolbar.
  if (!GroupInWords(group)) return;
  std::uint32_t& word = CommandDisabled[group / 256];
  if (item > 0)
    word = enabled ? word & ~ItemBit(item) : word | ItemBit(item);
  else
    word = enabled ? 0 : kQZAllItemsDisabled;
  if (toolBar_ != nullptr) toolBar_->SetIconEnabled(0, group, item, enabled);
}

void TQZCustomRichText::SetCommandChecked(int group, int item, bool checked) {
  // The toolbar is told before the range test, so buttons of groups that have no state word still
  // follow the call, unlike in SetCommandEnabled.
  if (toolBar_ != nullptr) {
    if (checked)
      toolBar_->SelectIcon(0, group, item);
    else
      toolBar_->DeselectIcon(0, group, item);
  }
  if (!GroupInWords(group)) return;
  std::uint32_t& word = CommandChecked[group / 256];
  word = checked ? word | ItemBit(item) : word & ~ItemBit(item);
}

bool TQZCustomRichText::IsCommandEnabled(int group, int item) const {
  // Commands without a state bit count as enabled; IsCommandChecked answers the other way and
  // reports them as not checked.
  return !GroupInWords(group) || (CommandDisabled[group / 256] & ItemBit(item)) == 0;
}

bool TQZCustomRichText::IsCommandChecked(int group, int item) const {
  return GroupInWords(group) && (CommandChecked[group / 256] & ItemBit(item)) != 0;
}

// ---------------------------------------------------------------- ExecuteCommand

void TQZCustomRichText::ExecuteCommand(pw::TObject* sender, std::uint8_t& mode, const AnsiString& text, int group,
                                       int item, int /*index*/) {
  // Kept in a member because InsertCommand reads its text from there rather than from a parameter.
  // It is valid for the duration of one command, since finish clears it.
  CommandText = text;
  bool handled = false;
  // Runs after success and after an exception alike. A handler sets handled for momentary
  // commands, whose button must not stay pressed, and the checked bit is then cleared in the word
  // and on the toolbar. The refresh follows and rewrites the states that can be read from the
  // document; UpdateActions makes it reach the actions too.
  const auto finish = [&] {
    if (handled) SetCommandChecked(group, item, false);
    UpdateActions = true;
    UpdateAttributeStates();
    UpdateActions = false;
    CommandText.clear();
  };
  try {
    if (mode != kQZCmdNone) {
      // The bit is flipped before the command runs, as a button does when pressed. Commands with a
      // state in the document get the true value from the refresh in finish; for others, such as
      // the spell check switch (edit item 13), this flip is the state.
      if (GroupInWords(group)) CommandChecked[group / 256] ^= ItemBit(item);
      int switchValue = 2;
      // Table commands carry on and off in the border arguments, 1 for on and 2 for off, because 0
      // is what SetBorders gets for the sides a command does not address. The mode itself becomes
      // kQZCmdOn, so releasing a border button also reaches TableCommand.
      if (group == kQZCmdTables) {
        switchValue = mode == kQZCmdOn ? 1 : 2;
        mode = kQZCmdOn;
      }
      if (mode == kQZCmdOn || mode == kQZCmdOff) {
        switch (group) {
          case kQZCmdCharStyles:
            CharStyleCommand(mode, item);
            break;
          case kQZCmdAlignment:
            if (mode == kQZCmdOn && CanEdit()) {
              // Indexed by item, with a filler at 0: items 1, 2, 3 and 4 set alignments 0, 2, 3
              // and 1. UpdateCommandStates holds the inverse, so both must change together.
              static constexpr int kAlignmentOfItem[] = {-1, 0, 2, 3, 1};
              if (item >= 1 && item <= 4) {
                setMode_->SetAlignment(kAlignmentOfItem[item]);
                UpdateCommandStates();
                DoChange();
              }
            }
            break;
          case kQZCmdEdit:
            EditCommand(mode, item, handled);
            break;
          case kQZCmdFile:
            FileCommand(mode, item, handled);
            break;
          case kQZCmdPrintView:
            PrintViewCommand(mode, item, handled);
            break;
          case kQZCmdParFlags:
            if (CanEdit() && (item == 1 || item == 2)) {
              const int on = mode == kQZCmdOn ? 1 : 0;
              if (item == 1)
                setMode_->SetParProtected(on);
              else
                setMode_->SetParKeep(on);
              DoChange();
            }
            break;
          case kQZCmdTables:
            TableCommand(sender, mode, item, switchValue, handled);
            break;
          case kQZCmdLists:
            ListCommand(mode, item, handled);
            break;
          case kQZCmdInsert:
            InsertCommand(mode, item, handled);
            break;
          default:
            break;  // record navigation and unknown groups only flip the checked bit
        }
      }
    }
  } catch (...) {
    // The states are refreshed and CommandText is cleared before the exception goes on to the
    // caller, so a failed command does not leave its flipped bit or its text behind for handled or
    // document-backed states.
    finish();
    throw;
  }
  finish();
}

void TQZCustomRichText::CharStyleCommand(std::uint8_t& mode, int item) {
  const bool on = mode == kQZCmdOn;
  // A refused edit changes nothing and reports no change, but the caller still sets the mode to
  // kQZCmdNone, so the command counts as consumed.
  const auto styles = [&](std::uint16_t bits, bool value) {
    if (!CanEdit()) return;
    setMode_->SetStyles(bits, value);
    DoChange();
  };
  switch (item) {
    case 1:
      if (!on) return;  // releasing "normal" leaves the mode byte to the caller
      // Clears the bits of 0xFBF, which are 0 to 5 and 7 to 11. Bit 6 is left out, so that style
      // survives a reset to normal.
      styles(0xFBF, false);
      break;
    case 2: styles(afsBoldBit, on); break;
    case 3: styles(afsItalicBit, on); break;
    case 4: styles(afsUnderlineBit, on); break;
    case 6: styles(afsStrikeOutBit, on); break;
    case 5:
      mode = kQZCmdNone;
      if (on) OpenDialog(qzEditHyperlink);
      break;
    case 7:
      if (on && CanEdit()) {
        // Superscript and subscript exclude each other, so the opposite bit is cleared before the
        // wanted one is set; item 8 mirrors this.
        setMode_->SetStyles(afsSubBit, false);
        setMode_->SetStyles(afsSuperBit, true);
        DoChange();
      } else if (!on) {
        styles(afsSuperBit, false);
      }
      break;
    case 8:
      if (on && CanEdit()) {
        setMode_->SetStyles(afsSuperBit, false);
        setMode_->SetStyles(afsSubBit, true);
        DoChange();
      } else if (!on) {
        styles(afsSubBit, false);
      }
      break;
    case 9:
      if (on && CanEdit()) {
        // An "on" request toggles from HiddenOn instead of setting the style outright, so pressing
        // it over hidden text makes the text visible. UpdateAttributeStates sets HiddenOn again
        // from the actual styles, which keeps the toggle in step with the caret.
        setMode_->SetStyles(afsHiddenBit, !HiddenOn);
        HiddenOn = !HiddenOn;
        DoChange();
      } else if (!on) {
        styles(afsHiddenBit, false);
      }
      break;
    case 10:
      mode = kQZCmdNone;
      if (on && CanEdit()) {
        OpenDialog(qzdiaInsertCode);
        DoChange();
      }
      break;
    case 11: styles(afsProtectedBit, on); break;
    case 12: styles(afsUppercaseBit, on); break;
    case 13: styles(afsSmallCapsBit, on); break;
    // Unknown items leave the mode as it was, which tells the caller that nobody took the command;
    // the known ones fall out of the switch to the line that resets it.
    default: return;
  }
  mode = kQZCmdNone;
}

void TQZCustomRichText::EditCommand(std::uint8_t& mode, int item, bool& handled) {
  const bool on = mode == kQZCmdOn;
  switch (item) {
    case 1:
      if (!on) return;
      // Copy does not ask CanEdit, unlike cut and paste below, because it leaves the document as
      // it is.
      CopyToClipboard();
      handled = true;
      mode = kQZCmdNone;
      return;
    case 2:
    case 3:
      if (!on) return;
      if (CanEdit()) {
        if (item == 2)
          CutToClipboard();
        else
          PasteFromClipboard();
        DoChange();
      }
      // Set even when editing is refused, so the button pops up again after a cut or paste that
      // did nothing.
      handled = true;
      mode = kQZCmdNone;
      return;
    case 4:
      // Select all works as a switch, and releasing it collapses the selection to the start of the
      // text. Handled stays false because its checked state is meant to last; DoEditStateChanged
      // sets it from the selection contents.
      if (on)
        SelectAll();
      else
        SetSelection(0, 0, false);
      mode = kQZCmdNone;
      return;
    case 5:
      SetSelection(0, 0, false);
      mode = kQZCmdNone;
      return;
    default:
      break;
  }
  // Tested before the "on" check below because this is a switch with two directions: 2 starts the
  // mode, 3 ends it. The refreshes do not write its checked bit, so the flip made by
  // ExecuteCommand is what keeps the button pressed.
  if (item == 13) {
    if (on) {
      SpellCheckMode(2);
    } else {
      SpellCheckMode(3);
      mode = kQZCmdNone;
    }
    return;
  }
  if (!on) return;
  switch (item) {
    case 6: handled = true; OpenDialog(qzdiaFind); break;
    case 7:
      handled = true;
      if (!GetReadonly()) OpenDialog(qzdiaReplace);
      break;
    case 8: handled = true; SpellCheckMode(0); break;
    case 9: Undo(); handled = true; break;
    case 10: handled = true; OpenDialog(qzStartFindNext); break;
    case 11:
      // Without a selection nothing is deleted and the command is not reported as handled.
      if (HasSelection()) {
        DeleteSelection(false);
        handled = true;
      }
      break;
    case 12: Redo(); handled = true; break;
    case 14: handled = true; SpellCheckMode(1); break;
    case 15: SpellCheckMode(4); handled = true; break;
    default: break;
  }
}

void TQZCustomRichText::FileCommand(std::uint8_t& mode, int item, bool& handled) {
  if (mode != kQZCmdOn || item < 2 || item > 5) return;
  // Both results are set before a dialog opens, so cancelling one still releases the button and
  // consumes the command.
  handled = true;
  mode = kQZCmdNone;
  switch (item) {
    case 2:
      if (OpenDialog(qzdiaCanClose)) OpenDialog(qzStartNewDocument);
      break;
    case 3: OpenDialog(qzdiaLoad); break;
    case 4: OpenDialog(qzdiaSaveAs); break;  // the save-as dialog even when a file name is known
    case 5:
      // The order matters: the close query comes first, then the save, and each must return true
      // before the new document replaces the current one. A failed or cancelled save therefore
      // leaves the text in place.
      if (OpenDialog(qzdiaCanClose) && OpenDialog(qzStartSave)) OpenDialog(qzStartNewDocument);
      break;
    default: break;
  }
}

bool TQZCustomRichText::PrintForbidden() {
  return doc::QZSecurityModeActive(doc::TQZSecurityModes::FromBits(SecurityOptions),
                                   static_cast<int>(doc::TQZSecurityMode::qzSecNoPrintDialog));
}

void TQZCustomRichText::PrintViewCommand(std::uint8_t& mode, int item, bool& handled) {
  const bool on = mode == kQZCmdOn;
  if (item == 3 || item == 4) {
    const std::uint8_t kind = item == 3 ? paint::qzAutoZoomWidth : paint::qzAutoZoomFullPage;
    if (on) {
      // Asking for the auto zoom that is already active switches it off, so the same button works
      // as a toggle. Only the release branch also goes back to 100 %.
      SetAutoZoom(GetAutoZoom() == kind ? static_cast<std::uint8_t>(paint::qzAutoZoomOff) : kind);
      mode = kQZCmdNone;
    } else {
      SetAutoZoom(paint::qzAutoZoomOff);
      SetZooming(100);
    }
    // The checked bits of items 3 and 4 are taken from the zoom mode itself here, which corrects
    // the blind flip and releases the other of the two buttons.
    UpdateCommandStates();
    return;
  }
  if (!on) return;
  switch (item) {
    case 1:
    case 2:
    case 9:
      // Tested again at execution, since a caller can reach this without a button or action that
      // shows the disabled state. The return comes before handled and mode are set, so a forbidden
      // print stays unconsumed.
      if (PrintForbidden()) return;
      handled = true;
      mode = kQZCmdNone;
      OpenDialog(item == 1 ? qzStartPrint : item == 2 ? qzdiaPrinterSetup : qzdiaPrint);
      return;
    case 5:
    case 6:
      ZoomStep(item == 5);
      mode = kQZCmdNone;
      handled = true;
      UpdateCommandStates();
      Engine().ScrollToCursor();
      return;
    case 7:
    case 8:
      PageStep(item == 7);
      mode = kQZCmdNone;
      handled = true;
      return;
    default:
      return;
  }
}

// Steps of 50 above 200 %, 20 from 100 to 200 % and 10 below 100 %, landing on a multiple of
// the step; 10 % and 1000 % are the ends.
void TQZCustomRichText::ZoomStep(bool in) {
  // Auto zoom is ended first, because the step sets a fixed percentage.
  SetAutoZoom(paint::qzAutoZoomOff);
  const int zoom = GetZooming();
  const int step = zoom > 200 ? 50 : zoom >= 100 ? 20 : 10;
  int next = 0;
  // Integer division rounds down to a multiple of the step. From 100, (100 + 20 + 1) / 20 * 20
  // gives 120; from 210, (210 + 50 + 1) / 50 * 50 gives 250. The extra 1 treats a zoom one short
  // of a multiple as that multiple: 249 goes to 300, not 250. Outwards, 210 gives 160 / 50 * 50 =
  // 150, and 100 gives 80.
  if (in)
    next = zoom >= 999 ? 1000 : (zoom + step + 1) / step * step;
  else
    next = zoom <= 10 ? 10 : (zoom - step) / step * step;
  SetZooming(next);
}

void TQZCustomRichText::PageStep(bool next) {
  const int delta = next ? 1 : -1;
  // Without a caret the view itself moves, and going back from the first page stays at page 0.
  // With a caret the page it stands on is the base, and a step past either end is ignored: with 5
  // pages, next from index 4 would be 5 and does nothing.
  if ((GetEditOptionsEx() & qzDisableCaret) != 0) {
    int page = GetTopPage() + delta;
    if (page < 0) page = 0;
    SetTopPage(page);
    return;
  }
  const int page = GetCaretPageIndex() + delta;
  if (page >= 0 && page < GetDisplayPageCount()) GotoPage(page);
}

void TQZCustomRichText::TableCommand(pw::TObject* sender, std::uint8_t& mode, int item, int switchValue,
                                     bool& handled) {
  if (!CanEdit()) return;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const int sw = switchValue;
  switch (item) {
    case 1:
      handled = true;
      TableSizeDialog(sender);
      Invalidate();
      break;
    case 2: setMode_->SetBorders(2, 2, 2, 2, 2); handled = true; break;
    // The position of sw selects the side: items 3, 4, 6 and 5 use arguments one to four. Items 5
    // and 6 are not in argument order, and UpdateCommandStates reads border bits 1, 2, 4 and 8
    // back in the same crossed order.
    case 3: setMode_->SetBorders(sw, 0, 0, 0, 0); break;
    case 4: setMode_->SetBorders(0, sw, 0, 0, 0); break;
    case 6: setMode_->SetBorders(0, 0, sw, 0, 0); break;
    case 5: setMode_->SetBorders(0, 0, 0, sw, 0); break;
    case 7: cursor.SelectCaretRow(false); handled = true; break;
    case 8:
      // A negative key state means the key is down, so holding Ctrl inserts above the caret row
      // instead of below.
      if (pw::Application().GetKeyState(pw::VK_CONTROL) < 0)
        InsertRowAbove();
      else
        InsertRowBelow();
      Engine().ScrollToCursor();
      handled = true;
      break;
    case 9:
      // A protected row stays, yet the command still counts as handled so that its button is
      // released.
      if (!CaretRowProtected()) DeleteRow();
      Engine().ScrollToCursor();
      handled = true;
      break;
    case 10: DeleteColumn(); handled = true; break;
    case 11: InsertColumn(); handled = true; break;
    case 12: cursor.SelectTableColumn(false); handled = true; break;
    case 13: SplitCells(false); handled = true; break;
    case 14: CombineCells(); handled = true; break;
    case 15: setMode_->SetBorders(1, 1, 1, 1, 1); handled = true; break;
    case 16: SetInnerBorders(sw == 1, -1, 0); break;
    case 17: SetOuterBorders(sw == 1, -1, 0); break;
    default: break;
  }
  // Reached by each item once editing is allowed, including row and column selection and unknown
  // items, so these report a change as well.
  mode = kQZCmdNone;
  DoChange();
}

void TQZCustomRichText::ListCommand(std::uint8_t& mode, int item, bool& handled) {
  if (!CanEdit()) return;
  if (mode == kQZCmdOff) {
    if (item == 1 || item == 2) {
      const int first = setMode_->GetIndentFirst();
      // A negative first-line indent is the hanging room for the number. Folding it into the left
      // indent keeps the first line where it was and pulls the rest level with it: left 720 and
      // first -360 become 360 and 0.
      if (first < 0) {
        setMode_->SetIndentLeft(setMode_->GetIndentLeft() + first);
        setMode_->SetIndentFirst(0);
      }
      setMode_->SetNumberStyleNr(0);
      DoChange();
    } else if (item == 5) {
      setMode_->SetIsOutline(false);
      DoChange();
    }
    return;
  }
  switch (item) {
    case 1: Bullets(); break;
    case 2: Numbering(); break;
    case 3:
    case 4: {
      int number = 0;
      // Numbered text changes its list level and its indent; text without a number gets the indent
      // alone. These items act on "on" and are momentary, hence handled.
      if (setMode_->GetAttr(attr::NumberStyle, number)) {
        if (item == 3)
          setMode_->IncNumberLevel();
        else
          setMode_->DecNumberLevel();
      }
      if (item == 3)
        setMode_->IndentIncrease();
      else
        setMode_->IndentDecrease();
      handled = true;
      DoChange();
      break;
    }
    case 5:
      setMode_->SetIsOutline(true);
      DoChange();
      break;
    default:
      break;
  }
}

namespace {

// The paragraph a list continues from: the one before the selection start (with a non-empty
// selection) or before the caret paragraph.
TParagraph* ListReferencePar(doc::TQZRTFDataCursor& cursor) {
  // Starts from the same paragraph as ListTargetPar and steps one back, so the result is null when
  // the list would begin at the first paragraph or no paragraph is active.
  TParagraph* start = cursor.ActivePar;
  if (cursor.HasSelection(true)) {
    int index = 0;
    start = cursor.GetSelStart(index);
  }
  return start != nullptr ? start->PrevPar() : nullptr;
}

// The first paragraph the command applies to. Numbering puts a restart mark on this one alone,
// whereas the style goes to the whole selection.
TParagraph* ListTargetPar(doc::TQZRTFDataCursor& cursor) {
  if (cursor.HasSelection(true)) {
    int index = 0;
    return cursor.GetSelStart(index);
  }
  return cursor.ActivePar;
}

qz::TQZAbstractCharParAttrInterface* CurrentInterface(doc::TQZRTFDataCursor& cursor) {
  // The cast gives both branches a common type, which the conditional operator needs. With a
  // selection, attributes go to the selected text; otherwise they go to the writing mode at the
  // caret.
  return cursor.HasSelection(false) ? static_cast<qz::TQZAbstractCharParAttrInterface*>(cursor.SelectionAttr)
                                    : cursor.WritingModeAttr;
}

}  // namespace

void TQZCustomRichText::Bullets() {
  // The style and indent changes are grouped so that they are undone together; BeginUndoGroup
  // needs its EndUndoGroup before DoChange.
  BeginUndoGroup();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TQZRTFProps* props = cursor.Document() != nullptr ? cursor.Document()->Props : nullptr;
  TParagraph* found = nullptr;
  // Only the nearest paragraph that is not an empty gap decides. A bullet item followed by an
  // empty line is continued, while ordinary text in between ends the loop with found still null
  // and a new bullet style is set.
  for (TParagraph* par = ListReferencePar(cursor); par != nullptr; par = par->PrevPar()) {
    if (IsEmptyUnnumbered(par)) continue;
    if (NumberModeOf(props, par) == kBulletNumberMode) found = par;
    break;
  }
  if (found != nullptr) {
    qz::TQZAbstractCharParAttrInterface* target = CurrentInterface(cursor);
    // The earlier item's style number is reused so both belong to one list, and a leftover level
    // is removed so that the paragraph is not treated as an outline level.
    target->DelParAttr(attr::NumberLevel);
    target->SetParAttr(attr::NumberStyle, found->GetAttrDef(attr::NumberStyle, 0));
  } else {
    setMode_->SetNumberKind(qz_bullet);
  }
  setMode_->SetIndentStep(QZGlobals().DefaultNumberIndent);
  EndUndoGroup();
  DoChange();
}

void TQZCustomRichText::Numbering() {
  BeginUndoGroup();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TQZRTFProps* props = cursor.Document() != nullptr ? cursor.Document()->Props : nullptr;
  TParagraph* reference = ListReferencePar(cursor);
  // Pressing the command on numbered text removes the number. The comparison relies on the order
  // of TQZNumberStyle: qz_none must not sort above qz_bullet, or plain text would take this
  // branch.
  if (setMode_->GetNumberKind() > qz_bullet) {
    setMode_->SetNumberKind(qz_none);
  } else {
    std::int32_t ownStyle = 0;
    // A first choice, which the search below may replace: the directly preceding paragraph's style
    // if it has one and no level, otherwise plain 1, 2, 3. It stands when the search finds nothing
    // usable.
    if (reference != nullptr && reference->GetAttr(attr::NumberStyle, ownStyle) &&
        !reference->HasAttr(attr::NumberLevel))
      setMode_->SetNumberStyleNr(ownStyle);
    else
      setMode_->SetNumberKind(qz_1);
    // Walks back over gaps and over top-level bullets or circles to the first other paragraph,
    // numbered or not, and remembers whether bullets lay between. Bulleted paragraphs with a level
    // other than 0 stop the search.
    bool bulletPassed = false;
    TParagraph* found = nullptr;
    for (TParagraph* par = reference; par != nullptr; par = par->PrevPar()) {
      if (IsEmptyUnnumbered(par)) continue;
      const int numberMode = NumberModeOf(props, par);
      if ((numberMode == kBulletNumberMode || numberMode == kCircleNumberMode) &&
          par->GetAttrDef(attr::NumberLevel, 0) == 0) {
        bulletPassed = true;
        continue;
      }
      found = par;
      break;
    }
    // Ctrl reverses the decision. For a numbered item, then a bullet, then the caret, the number
    // restarts at 1 by default and continues with Ctrl held; without the bullet it is the other
    // way round.
    if (pw::Application().GetKeyState(pw::VK_CONTROL) < 0) bulletPassed = !bulletPassed;
    TParagraph* target = ListTargetPar(cursor);
    if (found != nullptr && target != nullptr) {
      qz::TQZAbstractCharParAttrInterface* current = CurrentInterface(cursor);
      // An old restart mark must go first, or the paragraph would start anew even where the list
      // is to be continued.
      current->DelParAttr(attr::NumberStart);
      current->BeginUpdate();
      if (!found->IsEmpty()) {
        const bool restart = bulletPassed;
        std::int32_t number = 0;
        if (found->GetAttr(attr::NumberStyle, number)) {
          current->SetParAttr(attr::NumberStyle, number);
          if (restart) target->SetAttr(attr::NumberStart, 1);
          std::int32_t level = 0;
          // The level follows the continued item, and its absence is copied too, so a level left
          // from earlier formatting cannot put the paragraph in a different place of the list.
          if (found->GetAttr(attr::NumberLevel, level))
            current->SetParAttr(attr::NumberLevel, level);
          else
            current->DelParAttr(attr::NumberLevel);
        } else if (!restart) {
          // The nearest paragraph is ordinary text, so no list is being continued and counting
          // starts at 1.
          target->SetAttr(attr::NumberStart, 1);
        }
      }
      current->EndUpdate();
    }
  }
  setMode_->SetIndentStep(QZGlobals().DefaultNumberIndent);
  EndUndoGroup();
  DoChange();
}

void TQZCustomRichText::InsertCommand(std::uint8_t& mode, int item, bool& handled) {
  if (mode != kQZCmdOn || !CanEdit()) return;
  // Set ahead of the switch, so an unknown item is consumed too. The text and field inserted below
  // come from CommandText, which ExecuteCommand has filled.
  mode = kQZCmdNone;
  handled = true;
  switch (item) {
    case 1: CreateTextObject(CommandText, AnsiString()); break;
    case 2: InsertMergeField(CommandText, CommandText, AnsiString(), 0, 0); break;
    case 3: OpenDialog(qzEditHyperlink); break;
    default: break;
  }
}

// ---------------------------------------------------------------- ApplyToolValue

void TQZCustomRichText::ApplyToolValue(pw::TObject* /*sender*/, std::uint8_t& kind, const AnsiString& text,
                                       int value) {
  // A refused value leaves kind unchanged, while one that got through returns with kind 0; the
  // caller can tell the two apart by it.
  if (kind == 0 || !CanEdit() || GetReadonly()) return;
  switch (kind) {
    case kQZToolFont: setMode_->SetFontName(text); break;
    case kQZToolFontSize: setMode_->SetFontSize(value); break;
    case kQZToolTextColor: setMode_->SetTextColor(value); break;
    case kQZToolTextBGColor: setMode_->SetBGColor(value); break;
    case kQZToolStyle:
    case kQZToolStyle2:
      // The style box mixes style names with entries that are commands, told apart by their text
      // in the current UI language. They are compared before the name is applied, so a style with
      // the same name as such an entry cannot be chosen here. The undefined entry and empty text
      // remove the style.
      if (text.empty() || text == GetUIStringText(meUndefinedStyle))
        setMode_->SetStyleName(AnsiString());
      else if (text == GetUIStringText(meEditCurrStyle))
        OpenDialog(qzdiaEditCurrentStyle);
      else if (text == GetUIStringText(meCreateNewStyle))
        OpenDialog(qzdiaCreateNewStyle);
      else
        setMode_->SetStyleName(text);
      break;
    case kQZToolParColor: ParColorToolValue(value); break;
    case kQZToolAlignment:
      // Takes the alignment value directly, not an item number: 1 here is what alignment item 4
      // sets in ExecuteCommand.
      if (value >= 0 && value <= 3) setMode_->SetAlignment(value);
      break;
    default:
      break;
  }
  kind = 0;
  DoChange();
  UpdateActions = true;
  UpdateAttributeStates();
  UpdateActions = false;
}

// A paragraph colour is a solid shading (type 0, value 100 %) in that colour.
void TQZCustomRichText::ParColorToolValue(int value) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (!cursor.HasSelection(true)) {
    // Comes before ActivePar is read, as the code below uses that paragraph without a null test.
    if (!CheckHasBody()) return;
    TParagraph* par = cursor.ActivePar;
    if (value != 0) {
      par->SetAttr(attr::ShadingType, 0);
      // An existing shading strength is kept, for example 40 stays 40; only a missing or zero one
      // becomes 100, since the colour would not show at 0 %. Colour 0 means no colour and removes
      // all four attributes.
      if (par->GetAttrDef(attr::ShadingValue, 0) == 0) par->SetAttr(attr::ShadingValue, 100);
      par->SetAttr(attr::FGColor, value);
      par->SetAttr(attr::BGColor, value);
    } else {
      par->DelAttrs({attr::ShadingValue, attr::ShadingType, attr::BGColor, attr::FGColor});
    }
    // The attributes were written to the paragraph directly, past the attribute interfaces, so the
    // change mark and the repaint have to be requested here.
    par->MarkChanged();
    Invalidate();
    return;
  }
  qz::TQZSelectedTextAttrInterface* selection = cursor.SelectionAttr;
  // Read before the update block begins, so it reflects the shading the selection had and not the
  // changes made below.
  const bool noShading = setMode_->GetShadingValue() == 0;
  selection->BeginUpdate();
  if (value != 0) {
    selection->SetParAttr(attr::ShadingType, 0);
    if (noShading) selection->SetParAttr(attr::ShadingValue, 100);
    selection->SetParAttr(attr::FGColor, value);
    selection->SetParAttr(attr::BGColor, value);
  } else {
    selection->DelParAttr(attr::ShadingValue);
    selection->DelParAttr(attr::ShadingType);
    selection->DelParAttr(attr::BGColor);
    selection->DelParAttr(attr::FGColor);
  }
  selection->EndUpdate();
}

// ---------------------------------------------------------------- the state refreshes

void TQZCustomRichText::UpdateCommandStates() {
  // Still set on return, so the action loop in UpdateAttributeStates sees it; ExecuteCommand and
  // ApplyToolValue clear it afterwards.
  UpdateActions = true;
  const std::uint8_t autoZoom = GetAutoZoom();
  SetCommandChecked(kQZCmdPrintView, 3, autoZoom == paint::qzAutoZoomWidth);
  SetCommandChecked(kQZCmdPrintView, 4, autoZoom == paint::qzAutoZoomFullPage);

  // Without a document the cursor, caret and cell all stay null, and the table items below come
  // out disabled apart from item 1, which needs no cell.
  doc::TQZRTFDataCursor* cursor = Engine().HasDocument() ? GetTextCursor() : nullptr;
  TParagraph* caret = cursor != nullptr ? cursor->ActivePar : nullptr;
  TParagraph* cell = caret != nullptr ? caret->ParentCell() : nullptr;
  const bool readonly = GetReadonly();
  // Already false for read-only text, so the items that depend on it need no test of their own.
  const bool inTable = !readonly && cell != nullptr;
  const std::uint32_t contents = cursor != nullptr ? cursor->GetSelectionContents() : 0;
  const bool nonEmptySelection = cursor != nullptr && cursor->HasSelection(true);

  const std::uint32_t editOptions = GetEditOptions();
  SetCommandEnabled(kQZCmdTables, 1,
                    !readonly && ((editOptions & QZOpt(qzAllowCreateTableInTable)) != 0 || !inTable));
  bool split = false, combine = false;
  if (inTable) {
    // By default any cell can be split. With the option set, a selection must contain a combined
    // cell (bit 0x40); without a selection, the caret cell counts as combined when its right
    // neighbour continues a horizontal merge.
    if ((GetEditOptionsEx() & qzAllowSplitOfCombinedCellsOnly) == 0)
      split = true;
    else if (nonEmptySelection)
      split = (contents & kCombinedSelected) != 0;
    else
      split = cell->NextSibling != nullptr && cell->NextSibling->HasState(kMergedHorizontally);
    combine = (contents & kCellsSelected) != 0;
  }
  SetCommandEnabled(kQZCmdTables, 13, split);
  SetCommandEnabled(kQZCmdTables, 14, combine);
  for (int item : {7, 8, 12, 9, 10, 11, 15, 16}) SetCommandEnabled(kQZCmdTables, item, inTable);

  std::int32_t flags = 0;
  // Inside a table the borders belong to the cell, so the paragraph's own flags are not consulted.
  // A lookup that finds nothing counts as no borders. Flags of 5, for instance, check items 3 and
  // 6.
  if (cell != nullptr) {
    if (!cell->GetAttrInherited(attr::BorderFlags, flags)) flags = 0;
  } else if (caret != nullptr && !caret->GetAttrInherited(attr::BorderFlags, flags)) {
    flags = 0;
  }
  SetCommandChecked(kQZCmdTables, 3, (flags & 1) != 0);
  SetCommandChecked(kQZCmdTables, 4, (flags & 2) != 0);
  SetCommandChecked(kQZCmdTables, 6, (flags & 4) != 0);
  SetCommandChecked(kQZCmdTables, 5, (flags & 8) != 0);
  // One side stands for the whole here, bit 1 for item 17 and bit 4 for item 16. That says nothing
  // about a selection of several cells, so with one the previous state is kept.
  if (!nonEmptySelection) {
    SetCommandChecked(kQZCmdTables, 17, (flags & 1) != 0);
    SetCommandChecked(kQZCmdTables, 16, (flags & 4) != 0);
  }

  if (cursor != nullptr) {
    SetCommandChecked(kQZCmdLists, 5, setMode_->GetIsOutline());
    const TQZRTFNumberingStyle* style = setMode_->GetNumberStyle();
    const TQZNumberStyle kind = style != nullptr ? style->Style() : qz_none;
    // Circles count as bullets for the buttons. The next line depends on the numbered kinds
    // sorting after qz_circle.
    SetCommandChecked(kQZCmdLists, 1, kind == qz_bullet || kind == qz_circle);
    SetCommandChecked(kQZCmdLists, 2, kind > qz_circle);
    const int alignment = setMode_->GetAlignment();
    SetCommandChecked(kQZCmdAlignment, 1, alignment == 0);
    SetCommandChecked(kQZCmdAlignment, 2, alignment == 2);
    SetCommandChecked(kQZCmdAlignment, 4, alignment == 1);
    SetCommandChecked(kQZCmdAlignment, 3, alignment == 3);
  }
  if (toolBar_ != nullptr && caret != nullptr) {
    std::int32_t foreground = 0, background = 0;
    caret->GetShadingColors(foreground, background);
    // The background colour wins, and the foreground is shown when the background is 0.
    // ParColorToolValue writes the same value to both.
    toolBar_->SetValue(kQZToolParColor, AnsiString(), background != 0 ? background : foreground);
  }
}

void TQZCustomRichText::UpdateAttributeStates() {
  UpdateCommandStates();
  const bool hasDocument = Engine().HasDocument();
  const std::uint16_t styles = hasDocument ? setMode_->GetStyles() : 0;
  SetCommandChecked(kQZCmdCharStyles, 2, (styles & afsBoldBit) != 0);
  SetCommandChecked(kQZCmdCharStyles, 3, (styles & afsItalicBit) != 0);
  const int underlineMode = hasDocument ? setMode_->GetUnderlineMode() : 0;
  // Underline can come from the style bit or from an underline mode of its own; modes 1 to 199
  // show as pressed, 0 and 200 upwards do not.
  SetCommandChecked(kQZCmdCharStyles, 4, (styles & afsUnderlineBit) != 0 || (underlineMode > 0 && underlineMode < 200));
  SetCommandChecked(kQZCmdCharStyles, 6, (styles & afsStrikeOutBit) != 0);
  SetCommandChecked(kQZCmdCharStyles, 7, (styles & afsSuperBit) != 0);
  SetCommandChecked(kQZCmdCharStyles, 8, (styles & afsSubBit) != 0);
  SetCommandChecked(kQZCmdCharStyles, 12, (styles & afsUppercaseBit) != 0);
  SetCommandChecked(kQZCmdCharStyles, 13, (styles & afsSmallCapsBit) != 0);
  SetCommandChecked(kQZCmdCharStyles, 9, (styles & afsHiddenBit) != 0);
  SetCommandChecked(kQZCmdCharStyles, 11, (styles & afsProtectedBit) != 0);

  const bool noPrint = NoPrinterInstalled || PrintForbidden();
  // Same three items that PrintViewCommand blocks by security mode; the display additionally takes
  // a missing printer into account.
  for (int item : {1, 9, 2}) SetCommandEnabled(kQZCmdPrintView, item, !noPrint);

  // Brings the toggle used by character style item 9 back in line with the text at the caret or in
  // the selection.
  HiddenOn = (styles & afsHiddenBit) != 0;
  const bool nonEmptySelection = hasDocument && GetTextCursor()->HasSelection(true);
  // "Normal" shows pressed unless every one of the eight common styles is on.
  constexpr std::uint16_t kNormalMask = 0x207F;
  SetCommandChecked(kQZCmdCharStyles, 1, !nonEmptySelection && (styles & kNormalMask) != kNormalMask);

  if (toolBar_ != nullptr && hasDocument) {
    AnsiString fontName;
    double size = 0;
    if (nonEmptySelection) {
      qz::TQZSelectedTextAttrInterface* selection = GetTextCursor()->SelectionAttr;
      // Two blanks stand for a selection without one common font, so the toolbar gets a text that
      // is neither a font name nor empty.
      if (!selection->GetFontName(fontName) || fontName.empty()) fontName = "  ";
      if (!selection->GetFontSize(size)) size = 0;
    } else {
      fontName = setMode_->GetFontName();
      if (!GetTextCursor()->WritingModeAttr->GetFontSize(size)) size = 0;
    }
    // A size of 0 marks "not set here", so the effective size is asked for instead. The toolbar
    // takes whole numbers: 10.5 is passed as 11.
    if (size == 0) size = setMode_->GetFontSize();
    toolBar_->SetValue(kQZToolFont, fontName, 0);
    const AnsiString styleName = setMode_->GetStyleName();
    toolBar_->SetValue(kQZToolStyle, styleName, 0);
    toolBar_->SetValue(kQZToolStyle2, styleName, 0);
    toolBar_->EndValueUpdate();
    toolBar_->SetValue(kQZToolFontSize, AnsiString(), static_cast<int>(std::lround(size)));
    toolBar_->SetValue(kQZToolTextColor, AnsiString(), setMode_->GetTextColor());
    toolBar_->SetValue(kQZToolTextBGColor, AnsiString(), setMode_->GetBGColor());
  }
  if (actionList_ != nullptr) {
    for (int i = 0; i < actionList_->ActionCount(); ++i) {
      auto* action = dynamic_cast<TScrivloBasicCustomAction*>(actionList_->Actions(i));
      if (action == nullptr) continue;
      // Actions in the list are attached to this editor on each refresh and need no wiring of
      // their own. If editors share a list, its actions serve the one that refreshed last.
      action->SetRTFEdit(this);
      if (UpdateActions) action->Update();
    }
  }
  if (OnCharacterAttrChange) OnCharacterAttrChange(this, setMode_.get());
}

void TQZCustomRichText::DoEditStateChanged() {
  const bool hasDocument = Engine().HasDocument();
  const bool selectionMarked = hasDocument && GetTextCursor()->HasSelection(true);
  const int bits = hasDocument ? static_cast<int>(GetTextCursor()->GetSelectionContents()) : 0;
  // QZPastePossible looks at the clipboard, so the paste state is as fresh as the last call of
  // this method.
  DoEditStateChanged(selectionMarked, QZPastePossible(ClipboardOptions), bits);
}

void TQZCustomRichText::DoEditStateChanged(bool selectionMarked, bool clipboardNotEmpty, int stateBits) {
  TQZCustomRtfEdit::DoEditStateChanged();
  // The inherited handling has run by now. With neither toolbar nor actions the edit bits are left
  // as they were, so IsCommandEnabled does not follow the selection in that case.
  if (toolBar_ == nullptr && actionList_ == nullptr) return;
  try {
    SetCommandEnabled(kQZCmdEdit, 3, clipboardNotEmpty);
    // Cut, delete, clear selection and copy all need selected text. Paste above depends on the
    // clipboard alone; whether the text may be edited is tested when the command runs.
    for (int item : {2, 11, 5, 1}) SetCommandEnabled(kQZCmdEdit, item, selectionMarked);
    SetCommandChecked(kQZCmdEdit, 4, (stateBits & kWholeTextSelected) != 0);
  } catch (const std::exception&) {
    // A toolbar that fails to show a state must not stop the edit that changed it.
  }
}

void TQZCustomRichText::DoUndoStateChanged() {
  TQZCustomRtfEdit::DoUndoStateChanged();
  doc::TQZRTFDataCollection* document = Engine().HasDocument() ? GetRTFData() : nullptr;
  // No document, no recorder or a recorder of another class each lead to a null stack, which
  // disables both undo and redo. The words are updated even without a toolbar.
  auto* recorder = document != nullptr ? dynamic_cast<doc::TQZDocumentUndo*>(document->UndoRecorder) : nullptr;
  doc::TQZUndoStack* undo = recorder != nullptr ? recorder->GetUndoStack() : nullptr;
  SetCommandEnabled(kQZCmdEdit, 9, undo != nullptr && undo->HasUndo());
  SetCommandEnabled(kQZCmdEdit, 12, undo != nullptr && undo->HasRedo());
}

}  // namespace qz::editor
