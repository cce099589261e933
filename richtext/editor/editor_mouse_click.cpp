// Clicks and double clicks of the editor. A left release runs Click, which looks at the
// window's queue for a second press (without removing anything but the pointer's waiting
// moves) for at most the double-click time, 300 ms at most: a key or a move ends the wait as
// a single click. A second press within one pixel of the first is a double click: it selects
// the word, and on a selected word the sentence; in the zone left of the lines it selects the
// line, then the paragraph.
#include <algorithm>
#include <cstdlib>

#include "platform/core/code_page.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/char_paint_attr.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

// The system's double-click time; the wait never goes beyond 300 ms of it.
constexpr std::int64_t kDoubleClickTimeMs = 500;
constexpr std::int64_t kMaxClickWaitMs = 300;
// The first part of the wait, in which only a key ends it.
constexpr std::int64_t kKeyWaitMs = 100;
constexpr std::uint8_t kHyperlinkType = 2;
constexpr int kGroupFoldZoneTwips = 300;  // a double click this close to the page's left edge folds
constexpr int kStateCollapsed = 25;

// Waits until the deadline or until the test holds; true when it held. A clock that only moves
// when told is moved to the deadline (the wait takes that long); a real one waits for input.
template <typename Test>
bool WaitFor(std::int64_t deadline, const Test& test) {
  pw::TApplication& app = pw::Application();
  for (;;) {
    if (test()) return true;
    const std::int64_t now = app.Clock().NowMs();
    if (now >= deadline) return false;
    if (app.Clock().CanAdvance()) {
      app.Clock().AdvanceTo(deadline);
    } else {
      app.Backend().WaitForEvents(static_cast<int>(std::min<std::int64_t>(deadline - now, 10)));
    }
  }
}

}  // namespace

void TQZCustomRtfEdit::ClickWait(bool& secondPress, bool& buttonUp) {
  secondPress = false;
  pw::TApplication& app = pw::Application();
  // Raw input waits under its form's window.
  pw::TCustomForm* form = ParentForm();
  const pw::HWND queue = form != nullptr ? form->Handle() : 0;
  app.RemoveMessages(queue, pw::WM_MOUSEMOVE, pw::WM_MOUSEMOVE);
  const std::int64_t wait = std::min(kDoubleClickTimeMs, kMaxClickWaitMs);
  const std::int64_t start = NowMs();
  const auto keyWaiting = [&] { return app.PeekMessage(queue, pw::WM_KEYDOWN, pw::WM_KEYDOWN + 9); };
  if (WaitFor(start + kKeyWaitMs, keyWaiting)) return;
  if (wait <= kKeyWaitMs) return;
  const pw::TMsg* press = nullptr;
  bool single = false;
  WaitFor(start + wait, [&] {
    if (keyWaiting() || app.PeekMessage(queue, pw::WM_MOUSEMOVE, pw::WM_MOUSEMOVE)) {
      single = true;
      return true;
    }
    press = app.FindMessage(queue, pw::WM_LBUTTONDOWN, pw::WM_LBUTTONDOWN);
    return press != nullptr;
  });
  if (single || press == nullptr) return;
  secondPress = true;
  buttonUp = false;
  // Where the second press happened, in this control's client area.
  pw::TPoint at{pw::GET_X_LPARAM(press->lParam), pw::GET_Y_LPARAM(press->lParam)};
  if (form != nullptr) at = ScreenToClient(form->ClientToScreen(at));
  SecondPressPoint = at;
  app.RemoveMessages(queue, pw::WM_MOUSEFIRST, pw::WM_MOUSELAST);
}

void TQZCustomRtfEdit::Click() {
  if (!engine_->HasDocument()) {
    TCustomControl::Click();
    return;
  }
  if (SelectingByMouse || InMouseDown) return;
  const bool selectionAllowed = (GetEditOptionsEx() & kQZDisableSelection) == 0;
  const pw::TPoint point = ScreenToClient(pw::Application().CursorPos());
  bool buttonUp = pw::Application().GetKeyState(pw::VK_LBUTTON) >= 0;
  doc::TQZRTFDataCursor* cursor = GetTextCursor();
  if (cursor != nullptr && selectionAllowed && buttonUp && cursor->HasSelection(false)) {
    paint::TQZRTFEnginePaint::PageHit hit;
    int pageX = 0, pageY = 0;
    const int record = engine_->ScreenToPage(point.X, point.Y, false, false, pageX, pageY);
    if (record >= 0) engine_->HitTest(record, pageX, pageY, true, 0, hit);
    if (hit.Par == nullptr && MouseTextObj == nullptr) {
      ClearSelection();
      Invalidate();
      buttonUp = false;
    }
  }
  bool secondPress = false;
  ClickWait(secondPress, buttonUp);
  if (!secondPress) buttonUp = true;
  if (cursor != nullptr && buttonUp && selectionAllowed && !secondPress && cursor->HasSelection(true) &&
      MouseTextObj == nullptr && !InLineSelectionZone()) {
    ClearSelection();
    Invalidate();
  }
  const bool doubleClick = secondPress && std::abs(SecondPressPoint.X - MouseDownPoint.X) <= 1 &&
                           std::abs(SecondPressPoint.Y - MouseDownPoint.Y) <= 1;
  const TTextObjectClickEvent& objectEvent = doubleClick ? OnTextObjectDblClick : OnTextObjectClick;
  if ((!secondPress || doubleClick) && objectEvent) {
    qz::TQZTextObj* object = MouseTextObj;
    if (object == nullptr && !HitTestObject(HitClientPoint.X, HitClientPoint.Y, object)) object = nullptr;
    if (object != nullptr && object != LastMovedObject) {
      bool ignore = false;
      objectEvent(this, object, object->GetObjRef(), ignore);
      if (ignore) {
        ObjectClickHandled = true;
        return;
      }
    }
  }
  LastMovedObject = nullptr;
  if (secondPress) {
    if (doubleClick) DoDblClick(HitPageIndex, HitPagePoint.X, HitPagePoint.Y);
  } else if (cursor != nullptr) {
    if (selectionAllowed && NowMs() > ClickLockUntil && cursor->GetSelectedTextObj() == nullptr) ClearSelection();
    DoClick(HitPageIndex, HitPagePoint.X, HitPagePoint.Y);
  }
  if (selectionAllowed) PostDelayedUpdate(QZUPD_SELECTION);
}

void TQZCustomRtfEdit::DoHyperLinkEvent(qz::TQZTextObj* link) {
  if (!HyperLinkEvent || link == nullptr) return;
  auto* object = static_cast<doc::TQZTextObj*>(link);
  HyperLinkEvent(this, pw::WideToAnsi(object->GetEmbeddedText()), object->GetSource(), 0);
}

// The hyperlink under the last hit point fires the link event; without one, a web link in the
// text there fires it with the link as both text and address. True when an event fired.
bool TQZCustomRtfEdit::FireLinkAtHit() {
  if (!HyperLinkEvent) return false;
  if (qz::TQZTextObj* link = GetTextObjectAtPoint(HitClientPoint.X, HitClientPoint.Y, kHyperlinkType)) {
    DoHyperLinkEvent(link);
    return true;
  }
  if (HitPar == nullptr || (!OnTestForLinkEvent && (engine_->GetViewOptionsEx() & paint::qzUnderlineWebLinks) == 0))
    return false;
  const AnsiString web = GetWebLinkAt(HitPar, HitPos);
  if (web.empty()) return false;
  HyperLinkEvent(this, web, web, 0);
  return true;
}

void TQZCustomRtfEdit::DoClick(int pageNo, int x, int y) {
  bool ignore = false;
  if (OnClick) OnClick(this, pageNo, x, y, ignore);
  if (ignore) return;
  const bool handled = OneClickHyperlink && FireLinkAtHit();
  if (!handled && !Focused() && CanFocus()) SetFocus();
}

void TQZCustomRtfEdit::DoClickCreateHeaderFooter(std::uint8_t kind, doc::TQZPagePropertyRange& range) {
  if (OnClickCreateHeaderFooter) OnClickCreateHeaderFooter(this, kind, range);
}

bool TQZCustomRtfEdit::DblClickHeaderFooter() {
  if (!HitOutsideText || HitPageIndex < 0 || (HitArea != 1 && HitArea != 2)) return false;
  const bool offer = (GetEditOptionsEx() & kQZDblClickCreateHeaderFooter) != 0;
  const auto kind = static_cast<doc::TQZPagePropertyKind>(HitArea == 1 ? doc::qzIsHeader : doc::qzIsFooter);
  qz::TQZRTFDataBlock* block = engine_->GetPageBandBlock(kind, HitPageIndex);
  if (block != nullptr && block->Kind != kind) block = nullptr;
  if (block == nullptr && (kind == doc::qzIsHeader || offer)) {
    doc::TQZPagePropertyRange range = offer ? doc::qzraOnAllPages : doc::qzraIgnored;
    DoClickCreateHeaderFooter(kind, range);
    if (range != doc::qzraIgnored) block = GetRTFData()->GetOrAddBlock(kind, range, AnsiString());
  }
  if (block == nullptr) return false;
  SetActiveDataBlock(block);
  return true;
}

bool TQZCustomRtfEdit::ToggleGroupAtDblClick(int x) {
  TParagraph* par = GetTextCursor()->ActivePar;
  if (par == nullptr || par->ParType != ptGroup || x >= kGroupFoldZoneTwips || !GetRTFData()->HasCustomPaint())
    return false;
  if (par->HasState(kStateCollapsed))
    par->ExcludeState(kStateCollapsed);
  else
    par->IncludeState(kStateCollapsed);
  ReformatAll(true, false);
  Invalidate();
  return true;
}

bool TQZCustomRtfEdit::SelectMergeFieldAtDblClick() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  auto* field = dynamic_cast<doc::TQZTextObj*>(MouseTextObj);
  if (field != nullptr && field->ObjType == doc::qzobjMergeField) {
    if (field->IsClosingTag()) field = field->GetOpeningObj();
  } else {
    field = dynamic_cast<doc::TQZTextObj*>(GetMergeFieldAtCaret(false));
  }
  if (field == nullptr && GetShowMergeFieldNames() && cursor.ActivePar != nullptr && cursor.CaretPos > 0) {
    // Field names shown: the closing marker just before the caret stands for its field.
    auto* before = dynamic_cast<doc::TQZTextObj*>(cursor.ActivePar->ObjectAt(cursor.CaretPos - 1));
    if (before != nullptr && before->ObjType == doc::qzobjMergeField && before->IsClosingTag())
      field = before->GetOpeningObj();
  }
  if (field == nullptr) return false;
  cursor.MoveToTextObj(field);
  cursor.SelectTextObj(field);
  return true;
}

void TQZCustomRtfEdit::DoDblClick(int pageNo, int x, int y) {
  bool ignore = false;
  if (OnDblClick) OnDblClick(this, pageNo, x, y, ignore);
  if (ignore || (GetEditOptionsEx() & kQZDisableSelection) != 0 || !engine_->HasDocument()) return;
  if (DblClickHeaderFooter()) return;
  if (FireLinkAtHit()) return;
  if (ToggleGroupAtDblClick(x)) return;
  if (SelectingByMouse) return;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (InLineSelectionZone()) {
    if ((GetEditOptions() & QZOpt(qzSelectPageOnDblClick)) != 0) {
      engine_->SetMarkedPage(HitPageIndex);
    } else if (GetCaretRow() != nullptr) {
      if (cursor.HasSelection(false))
        SelectRow();
      else
        SelectCell();
    } else {
      int startPos = 0, endPos = 0;
      TParagraph* start = cursor.GetSelStart(startPos);
      TParagraph* end = cursor.GetSelEnd(endPos);
      if (cursor.HasSelection(true) && start == cursor.ActivePar && end == cursor.ActivePar)
        cursor.SelectParagraph(cursor.ActivePar);
      else
        cursor.SelectLine();
    }
  } else if (!engine_->EditFieldsOnly() && SelectMergeFieldAtDblClick()) {
    // The field was selected as one object.
  } else {
    cursor.SelectWordAt(cursor.ActivePar, cursor.CaretPos, true);
  }
  engine_->BufferValid = false;
  Invalidate();
}

}  // namespace qz::editor
