// What the pointer shows and asks while it hovers: hot styles and hints over links, fields and
// text objects, web links, the context menu, and the word events a right press raises (the
// spell checker's hook first, then OnMouseDownWord), which may replace the word or its
// attributes.
#include <algorithm>

#include "platform/core/code_page.h"
#include "platform/ui/application.h"
#include "platform/ui/menus.h"
#include "richtext/document/character_attr.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/char_paint_attr.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

// Tested first in UpdateHotStyles: with this bit set there is no character under the pointer to
// light up, so the hot area is cleared before any object or style is looked at.
constexpr std::uint16_t kHitBeyondLine = 4096;
constexpr std::uint16_t kHitNonTextLine = 8192;
constexpr std::uint32_t kWebLinkBit = 1u << 30;
// The attribute word of a character is treated in two parts: these low 24 bits, and the 8 bits
// above them, which include kWebLinkBit. DoMouseDownWord compares the low part on its own to
// decide whether the whole word or only the upper part is written back.
constexpr std::uint32_t kLowAttrBits = 0x00FFFFFF;
constexpr const char* kTocFieldName = "__TOC__";

// The run of characters around pos for which the test holds: [first, last).
template <typename Test>
void RunAround(const TParagraph* par, int pos, const Test& test, int& first, int& last) {
  // The test is not applied to pos before walking left, only to its neighbours. With the test true
  // for 3 to 6 and pos 5, first stops at 3 and last at 7, so the length is last - first = 4. When
  // the test fails at pos itself, last stays at pos.
  first = pos;
  while (first > 0 && test(first - 1)) --first;
  last = pos;
  while (last < par->CharCount && test(last)) ++last;
}

// Whether the character at pos carries the style (bit k of both the style mask and the
// switched-on styles).
bool CharHasStyleAt(TParagraph* par, int pos, int style) {
  // Positions outside the paragraph and paragraphs without character attributes answer no, so
  // callers may pass any index; RunAround and the word scan rely on this instead of checking for
  // themselves.
  if (pos < 0 || pos >= par->CharCount || !par->HasCharAttrs() || par->Props() == nullptr) return false;
  TQZAttrRecord record;
  par->Props()->AttrCache().GetCharAttr(par->CharAttr[static_cast<std::size_t>(pos)], record);
  const std::uint32_t bit = 1u << style;
  // Both records are needed: the mask says the style is specified at all, the other that it is
  // switched on. A style present in the mask but not in CharStyleON is explicitly off and counts
  // as not carried.
  return record.Has(attr::CharStyleMask) && (record.Get(attr::CharStyleMask) & bit) != 0 &&
         record.Has(attr::CharStyleON) && (record.Get(attr::CharStyleON) & bit) != 0;
}

}  // namespace

void TQZCustomRtfEdit::SetPopupMenu(pw::TPopupMenu* menu) {
  // The editor only keeps a pointer to the menu, so it asks to be told when the menu is freed. The
  // old registration is dropped before the new one is made, which also leaves exactly one in place
  // when the same menu is set again.
  if (PopupMenu != nullptr) PopupMenu->RemoveFreeNotification(this);
  PopupMenu = menu;
  if (menu != nullptr) menu->FreeNotification(this);
}

// ---------------------------------------------------------------- hot styles and hints

bool TQZCustomRtfEdit::SetHotArea(TParagraph* par, int first, int last, int tag) {
  doc::TQZRTFDataCursor* cursor = GetTextCursor();
  const auto& range = cursor->HotRange;
  // A null paragraph means "no hot area", and then the indexes play no part in the comparison.
  // When nothing changes the method returns without Invalidate, so moving the mouse within one run
  // causes no repaint.
  const bool same = par != nullptr ? range.FirstPar == par && range.StartIndex == first && range.EndIndex == last
                                   : range.FirstPar == nullptr;
  if (same) return false;
  // The engine takes the end index before the start index, the reverse of this method's own
  // parameters. The range is half open and lies in a single paragraph.
  engine_->SetHotRange(par, par, tag, last, first);
  Invalidate();
  return true;
}

// The checks run from the most specific to the widest and the first match ends the method: web
// link, text object, merge field, protected run, hidden run, then an enclosing link, field or
// bookmark. Moving a check changes which hot area and which hint win where several apply.
void TQZCustomRtfEdit::UpdateHotStyles() {
  if (MouseActionCancelled || HitPar == nullptr || (HitFlags & kHitBeyondLine) != 0) {
    SetHotArea(nullptr, 0, 0, 0);
    return;
  }
  TParagraph* par = HitPar;
  const int pos = HitPos;
  if (OnTestForLinkEvent || (engine_->GetViewOptionsEx() & paint::qzUnderlineWebLinks) != 0) {
    if (!GetWebLinkAt(par, pos).empty()) {
      pw::Application().SetScreenCursor(HyperLinkCursor);
      // Records that the screen cursor was replaced, so that later code, such as PressObject,
      // knows it has to put the default back.
      ScreenCursorChanged = true;
      return;
    }
  }
  doc::TQZRTFDataCollection* document = GetRTFData();
  // A hint needs both the flag in the display attributes and an assigned handler. The object
  // passed on is null for hidden text, since a hidden run has no object of its own.
  const auto hint = [&](const doc::TCharacterAttr* attrs, qz::TQZTextObj* object) {
    if (attrs->OnHintEventIsActive && OnActivateHint) OnActivateHint(this, object, par, pos);
  };
  auto* t = dynamic_cast<doc::TQZTextObj*>(par->ObjectAt(pos));
  const doc::TCharacterAttr* fieldObject = document->DisplayAttr(doc::qzdkFieldObject);
  const doc::TCharacterAttr* insertPoint = document->DisplayAttr(doc::qzdkInsertPoint);
  if (t != nullptr && t->ObjType == doc::qzobjTextObject && !fieldObject->GetHidden()) {
    // Text objects may be picked up and moved as a whole.
    if ((GetEditOptionsEx() & kQZTextObjectMoving) != 0 && MouseTextObj != nullptr && !DrawFrame().Active())
      StartObjectFrame(MouseTextObj, HitClientPoint.X, HitClientPoint.Y);
    if (fieldObject->HotStyleIsActive) SetHotArea(par, pos, pos + 1, doc::qzdkFieldObject);
    hint(fieldObject, t);
    return;
  }
  if (t != nullptr && t->ObjType == doc::qzobjMergeField && !insertPoint->GetHidden()) {
    // The table of contents field gets no hot area here and is skipped again in the search for
    // enclosing fields below, but its hint is still raised.
    if (insertPoint->HotStyleIsActive && !t->NameMatches(kTocFieldName))
      SetHotArea(par, pos, pos + 1, doc::qzdkInsertPoint);
    hint(insertPoint, t);
    return;
  }
  // Protected and hidden text light up as whole runs.
  const doc::TCharacterAttr* protectedAttr = document->DisplayAttr(doc::qzdkProtected);
  if (protectedAttr->HotStyleIsActive && !protectedAttr->GetHidden() && CharHasStyleAt(par, pos, afsProtected)) {
    int first = pos, last = pos;
    RunAround(par, pos, [par](int i) { return CharHasStyleAt(par, i, afsProtected); }, first, last);
    SetHotArea(par, first, last, doc::qzdkProtected);
    return;
  }
  const doc::TCharacterAttr* hiddenAttr = document->DisplayAttr(doc::qzdkHidden);
  // Hidden text qualifies through its hint alone as well, whereas the protected run above depends
  // on its hot style and raises no hint.
  if (!hiddenAttr->GetHidden() &&
      (hiddenAttr->HotStyleIsActive || (hiddenAttr->OnHintEventIsActive && OnActivateHint)) &&
      CharHasStyleAt(par, pos, afsHidden)) {
    int first = pos, last = pos;
    RunAround(par, pos, [par](int i) { return CharHasStyleAt(par, i, afsHidden); }, first, last);
    SetHotArea(par, first, last, doc::qzdkHidden);
    hint(hiddenAttr, nullptr);
    return;
  }
  if ((HitFlags & kHitNonTextLine) != 0) return;
  // The innermost link, field or bookmark around the character: its hot area spans the pair.
  const struct {
    std::uint8_t type;
    int kind;
  } enclosing[] = {{qz::qzobjHyperlink, doc::qzdkHyperlink},
                   {doc::qzobjMergeField, doc::qzdkAutomatic},
                   {qzobjBookmark, doc::qzdkBookmark}};
  // The order of the array decides between kinds, not the nesting: a hyperlink around the
  // character wins over a field, and a field over a bookmark, even if the bookmark lies closer.
  for (const auto& e : enclosing) {
    auto* opening = dynamic_cast<doc::TQZTextObj*>(FindOpeningObject(par, pos, e.type));
    // A pair opened in an earlier paragraph is passed over, because the hot area below starts at
    // the position of the opening object in this paragraph.
    if (opening == nullptr || opening->OwnerPar != par) continue;
    if (e.type == doc::qzobjMergeField && opening->NameMatches(kTocFieldName)) continue;
    const doc::TCharacterAttr* attrs = document->DisplayAttr(e.kind);
    // FindClosingPos receives the paragraph end as its starting values and reports the closing
    // object through them. If that lies in another paragraph, the area is cut at the end of this
    // one. An opening object at 4 and a closing one at 9 give the range 4 to 10, both objects
    // included.
    TParagraph* endPar = par;
    int endPos = par->CharCount;
    opening->FindClosingPos(endPar, endPos);
    if (endPar != par) endPos = par->CharCount;
    if (attrs->HotStyleIsActive) SetHotArea(par, par->ObjectPos(opening), endPos + 1, e.kind);
    if (e.type == qz::qzobjHyperlink) {
      pw::Application().SetScreenCursor(HyperLinkCursor);
      ScreenCursorChanged = true;
    }
    hint(attrs, opening);
    return;
  }
  SetHotArea(nullptr, 0, 0, 0);
}

AnsiString TQZCustomRtfEdit::GetWebLinkAt(TParagraph* par, int posInPar) {
  if (par == nullptr || posInPar < 0 || posInPar >= par->CharCount) return {};
  int first = posInPar, last = posInPar;
  // The link bit in the attribute words takes precedence; the event is asked only if the character
  // lacks it or underlining of web links is off. Either way an empty result means there is no link
  // here.
  if ((engine_->GetViewOptionsEx() & paint::qzUnderlineWebLinks) != 0 && (par->AttrWordAt(posInPar) & kWebLinkBit) != 0) {
    RunAround(par, posInPar, [par](int i) { return (par->AttrWordAt(i) & kWebLinkBit) != 0; }, first, last);
  } else if (OnTestForLinkEvent) {
    RunAround(par, posInPar, [par](int i) { return !par->IsWordBreakAt(i); }, first, last);
    if (first < last && par->IsWordBreakAt(first)) ++first;
    if (first >= last) return {};
    int length = last - first;
    bool isLink = false;
    // The handler may narrow or shift the word through first and length, so both are clamped
    // afterwards. In a paragraph of 20 characters, first 15 with length 10 gives 15 to 20, and a
    // negative length gives an empty text.
    OnTestForLinkEvent(this, par, first, length, isLink);
    if (!isLink) return {};
    first = std::clamp(first, 0, par->CharCount);
    last = std::clamp(first + length, first, par->CharCount);
  } else {
    return {};
  }
  std::u16string text;
  for (int i = first; i < last; ++i) text.push_back(par->CharAt(i));
  return pw::WideToAnsi(text);
}

// ---------------------------------------------------------------- the context menu

void TQZCustomRtfEdit::ShowPopupMenu(pw::TComponent* menu, pw::TPoint client) {
  auto* popup = dynamic_cast<pw::TPopupMenu*>(menu);
  if (popup == nullptr) return;
  const pw::TPoint screen = ClientToScreen(client);
  popup->Popup(screen.X, screen.Y);
}

void TQZCustomRtfEdit::WMContextMenu(pw::TMessage& message) {
  // The pair -1, -1 is how Windows reports a context menu asked for from the keyboard. It must
  // pass unconverted, since DoContextPopup recognises it by these values; real screen points may
  // also be negative on a monitor left of or above the main one.
  pw::TPoint point{pw::GET_X_LPARAM(message.LParam), pw::GET_Y_LPARAM(message.LParam)};
  if (point.X != -1 || point.Y != -1) point = ScreenToClient(point);
  bool handled = false;
  DoContextPopup(point, handled);
  if (handled) {
    message.Result = 1;
    return;
  }
  TCustomControl::WMContextMenu(message);
}

void TQZCustomRtfEdit::DoContextPopup(pw::TPoint mousePos, bool& handled) {
  handled = false;
  pw::TPoint point = mousePos;
  if (mousePos.X == -1 && mousePos.Y == -1) {
    // Asked from the keyboard: the menu opens at the caret.
    doc::TQZRTFDataCursor* cursor = engine_->HasDocument() ? GetTextCursor() : nullptr;
    int x = 0, y = 0, record = -1;
    // GetCharacterWindowPos reports the vertical position before the horizontal one, hence y ahead
    // of x in the call.
    if (cursor != nullptr && cursor->ActivePar != nullptr &&
        engine_->GetCharacterWindowPos(nullptr, cursor->ActivePar, 2, y, x, record, cursor->CaretPos))
      point = pw::TPoint{x, y};
  }
  // The option turns off only the picture menu and the word events of this block. The general
  // PopupMenu further down is still offered.
  if ((GetEditOptionsEx() & kQZDontTriggerPopupInContextEvent) == 0 && engine_->HasDocument()) {
    MouseDownPoint = point;
    SelectingByMouse = false;
    SetMouseDownPoint(point.X, point.Y, false);
    auto* image = dynamic_cast<doc::TQZTextObj*>(MouseTextObj);
    if (GraphicPopupMenu != nullptr && image != nullptr && image->ObjType == qzobjImage &&
        image->GetObjRef() != nullptr) {
      ShowPopupMenu(GraphicPopupMenu, point);
      handled = true;
    } else if (MouseTextObj == nullptr && HitPar != nullptr && !HitPar->HasObjectAt(HitPos)) {
      // A false result means that a word handler aborted the action. That counts as handled, so
      // PopupMenu does not open on top of whatever the handler showed.
      if (!DoMouseDownWord(HitPar, HitPos, pw::TMouseButton::mbRight, {}, point.X, point.Y)) handled = true;
    }
  }
  if (!handled && PopupMenu != nullptr) {
    ShowPopupMenu(PopupMenu, point);
    handled = true;
  }
}

// ---------------------------------------------------------------- word events

bool TQZCustomRtfEdit::DoMouseDownWord(TParagraph* par, int posInPar, pw::TMouseButton button, pw::TShiftState shift,
                                       int x, int y) {
  // True means "carry on as usual", so it is also the answer when there is nobody to ask or no
  // word at the position. Past this point posInPar is a valid index of a character that is not a
  // delimiter.
  if ((!OnMouseDownWord && !WordHook) || par == nullptr || posInPar < 0 || posInPar >= par->CharCount ||
      par->IsWordDelimiterAt(posInPar))
    return true;
  // Hidden characters end the word: to the left those that take no room (hidden text not
  // shown), to the right every hidden one.
  const bool hiddenShown = !GetRTFData()->DisplayAttr(doc::qzdkHidden)->GetHidden();
  const auto hidden = [par](int i) { return CharHasStyleAt(par, i, afsHidden); };
  // In "one two" a press on the w at position 5 gives start 4 and end 7, a word of length 3.
  int start = posInPar;
  while (start > 0 && !par->IsWordDelimiterAt(start - 1) && (hiddenShown || !hidden(start - 1))) --start;
  int end = posInPar;
  while (end < par->CharCount && !par->IsWordDelimiterAt(end) && !hidden(end)) ++end;
  const int length = end - start;
  std::u16string wide;
  for (int i = start; i < end; ++i) wide.push_back(par->CharAt(i));
  const AnsiString oldText = pw::WideToAnsi(wide);
  AnsiString text = oldText;
  const std::uint32_t oldAttr = par->AttrWordAt(start);
  std::uint32_t charAttr = oldAttr;
  // Each paragraph before this one in its block counts with its end mark.
  int cpPos = start;
  if (qz::TQZRTFDataBlock* block = par->DataBlock())
    for (TParagraph* p = block->FirstPar; p != nullptr && p != par; p = p->NextPar()) cpPos += p->CharCount + 1;
  bool abort = false;
  // The event sees any text and attribute the hook has already put in, and is skipped if the hook
  // aborts. An abort does not discard replacements: the code below still applies them and only the
  // return value changes.
  if (WordHook) WordHook(this, button, shift, x, y, par, posInPar, cpPos, length, text, charAttr, abort);
  if (!abort && OnMouseDownWord)
    OnMouseDownWord(this, button, shift, x, y, par, posInPar, cpPos, length, text, charAttr, abort);
  MouseActionCancelled = false;
  doc::TQZRTFDataCollection* document = GetRTFData();
  bool changed = false;
  bool saved = false;
  int wordLength = length;
  if (text != oldText && BeforeChange()) {
    doc::TQZRTFDataCursor& cursor = *GetTextCursor();
    int selEndPos = 0;
    // Must be read before the text is replaced, as the comparison is with the old end of the word.
    // A selection ending there is stretched or shrunk with it: start 4 and a new word of 5 letters
    // move its end from 7 to 9.
    const bool selectionAtEnd = cursor.GetSelEnd(selEndPos) == par && selEndPos == end;
    if ((engine_->EditOptions & qzActivateUndo) != 0) {
      document->UndoSave(par, qzUndoParText, start, nullptr, 0);
      saved = true;
    }
    par->ReplaceWithAnsi(start, length, text);
    wordLength = static_cast<int>(text.size());
    if (selectionAtEnd) (cursor.Reversed ? cursor.SelAnchorPos : cursor.SelEndPos) = start + wordLength;
    changed = true;
  }
  if (charAttr != oldAttr && par->EnsureCharAttrs() && BeforeChange()) {
    // The undo copy has to be taken before the first change only. If the text replacement already
    // saved the paragraph, a second save would record the half-changed state as a further step.
    if (!saved && (engine_->EditOptions & qzActivateUndo) != 0) document->UndoSave(par, qzUndoParText, start, nullptr, 0);
    const bool lowChanged = (charAttr & kLowAttrBits) != (oldAttr & kLowAttrBits);
    for (int i = start; i < start + wordLength && i < par->CharCount; ++i) {
      std::uint32_t& word = par->CharAttr[static_cast<std::size_t>(i)];
      // When only the upper bits differ, each character keeps its own low bits, so a word with
      // mixed formatting survives being flagged. With oldAttr 0x00000003 and charAttr 0x40000003,
      // a character holding 0x00000005 becomes 0x40000005. A change in the low bits gives the
      // whole word one attribute.
      word = lowChanged ? charAttr : (word & kLowAttrBits) | (charAttr & ~kLowAttrBits);
    }
    changed = true;
  }
  if (changed) {
    par->MarkChanged();
    ContentChanged();
  }
  return !abort;
}

}  // namespace qz::editor
