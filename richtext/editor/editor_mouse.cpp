// Mouse input of the editor: presses place the caret or anchor a selection, moves with the left
// button extend it (or start dragging the selection, editor_drag.cpp), releases finish it, and
// the pointer near an edge while selecting scrolls the view. The middle button pans.
// Clicks and double clicks are in editor_mouse_click.cpp.
#include <climits>
#include <cstdlib>

#include "platform/ui/application.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

// How long a press after an object selection or a drag selection leaves the selection alone.
constexpr std::int64_t kClickLockMs = 300;

constexpr std::uint16_t kQZCursorPreview = 1u << 12;  // view options ex

bool ShiftHeld(pw::TShiftState shift) { return shift.Contains(pw::TShiftStateItem::ssShift); }

// Where the selection's moving end goes while selecting with the pointer beside the text: to the
// end of its line when the selection runs forward and the pointer is below the text (area 2, the
// footer, or 5, the body below the page's last line), to the start of its line when it runs
// backward and the pointer is in the top margin (area 1). Without a selection the caret is the
// moving end of a forward one. False when the pointer's place moves nothing.
bool SelectingLineEdge(const doc::TQZRTFDataCursor& cursor, int area, TParagraph*& par, int& pos) {
  par = cursor.SelEndPar;
  pos = cursor.SelEndPos;
  bool backward = cursor.Reversed;
  if (cursor.SelAnchorPar == nullptr || par == nullptr) {
    par = cursor.ActivePar;
    pos = cursor.CaretPos;
    backward = false;
  }
  if (par == nullptr) return false;
  if (!backward && (area == 2 || area == 5))
    pos = par->PosInLine(pos, INT_MAX);
  else if (backward && area == 1)
    pos = par->PosInLine(pos, 0);
  else
    return false;
  return true;
}

}  // namespace

std::int64_t TQZCustomRtfEdit::NowMs() const { return pw::Application().Clock().NowMs(); }

bool TQZCustomRtfEdit::InLineSelectionZone() const {
  return (DownHitFlags & (paint::kHitLeftOfText | paint::kHitRightOfLine)) != 0;
}

bool TQZCustomRtfEdit::SetMouseDownPoint(int x, int y, bool nearest) {
  HitClientPoint = pw::TPoint{x, y};
  HitOutsideText = false;
  HitPar = nullptr;
  HitPos = 0;
  HitBlock = nullptr;
  HitFlags = 0;
  HitGrip = 0;
  int pageX = 0, pageY = 0;
  HitPageIndex = engine_->ScreenToPage(x, y, nearest, false, pageX, pageY);
  HitPagePoint = pw::TPoint{pageX, pageY};
  HitArea = HitPageIndex < 0 ? 0 : engine_->ScreenToPageArea(x, y);
  MouseTextObj = nullptr;
  if (HitPageIndex >= 0 && engine_->HasDocument()) {
    paint::TQZRTFEnginePaint::PageHit hit;
    engine_->HitTest(HitPageIndex, pageX, pageY, true, 0, hit);
    HitPar = hit.Par;
    HitPos = hit.Pos;
    HitBlock = hit.Block;
    HitFlags = hit.Flags;
    HitGrip = hit.Grip;
    MouseTextObj = hit.Object;
    if (MouseTextObj == nullptr) MouseTextObj = SelectedPositionedObjectAt(x, y);
  }
  HitOutsideText = HitPar == nullptr;
  return HitPageIndex >= 0;
}

// The page's image search passes over the selected object, and a positioned one has no place
// in a line where the line search could find it: its own rectangle answers for it instead.
qz::TQZTextObj* TQZCustomRtfEdit::SelectedPositionedObjectAt(int x, int y) {
  auto* selected = dynamic_cast<doc::TQZTextObj*>(GetTextCursor()->GetSelectedTextObj());
  if (selected == nullptr || selected->GetPositionMode() == 0) return nullptr;
  int left = 0, top = 0, height = 0, width = 0;
  if (!engine_->GetObjectScreenRect(selected, left, -1, height, width, top)) return nullptr;
  const bool inside = x >= left && x < left + width && y >= top && y < top + height;
  return inside ? selected : nullptr;
}

// The caret to the last hit point; with extend the selection's moving end follows it. True when
// the caret moved; placed tells whether the point gave the caret a place at all.
bool TQZCustomRtfEdit::PlaceCaretAtHit(bool extend, bool* placedOut) {
  if (placedOut != nullptr) *placedOut = false;
  if (HitPageIndex < 0) return false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const bool wasDown = engine_->LeftButtonDown;
  engine_->LeftButtonDown = false;  // the engine places no caret while the button is held
  const bool placed =
      engine_->SetCursorToPagePoint(HitPageIndex, HitPagePoint.X, IsOnlyBodyEditable(), HitPagePoint.Y);
  engine_->LeftButtonDown = wasDown;
  if (placedOut != nullptr) *placedOut = placed;
  if (!placed) return false;
  if (extend && cursor.SelectMode && cursor.ActivePar != nullptr)
    cursor.ExtendSelection(cursor.ActivePar, cursor.CaretPos, engine_->AltKeyDown ? 0 : 1);
  return cursor.Moved;
}

bool TQZCustomRtfEdit::MoveCaretToPoint(int x, int y, bool extend) {
  if (!engine_->HasDocument()) return false;
  if (!SetMouseDownPoint(x, y, false) || HitPar == nullptr) return false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (!extend) cursor.SetSelectMode(false);
  PlaceCaretAtHit(extend);
  Caret().UpdatePosition();
  return cursor.ActivePar == HitPar || HitPar->DataBlock() != cursor.Block();
}

void TQZCustomRtfEdit::SelectRow() { GetTextCursor()->SelectCaretRow(false); }

void TQZCustomRtfEdit::SelectCell() { GetTextCursor()->SelectCell(false); }

// ---------------------------------------------------------------- press

void TQZCustomRtfEdit::MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  if (button == pw::TMouseButton::mbMiddle) {
    if ((GetEditOptions() & QZOpt(qzNoVertScrollingOpt)) == 0) {
      PanAnchorX = x;
      PanAnchorY = y;
      MouseDownPoint = pw::TPoint{x, y};
      MiddleButtonScrolling = true;
      pw::Application().SetScreenCursor(pw::crSizeNS);
      ScreenCursorChanged = true;
    }
    TCustomControl::MouseDown(button, shift, x, y);
    return;
  }
  if (InMouseDown) return;
  paint::FlagGuard guard(InMouseDown);
  if (!engine_->HasDocument()) {
    TCustomControl::MouseDown(button, shift, x, y);
    return;
  }
  qz::TQZTextObj* hoveredObject = MouseTextObj;
  MouseDownPoint = pw::TPoint{x, y};
  SelectingByMouse = false;
  TextDragStarted = false;
  LastMouseButton = button == pw::TMouseButton::mbLeft ? 0 : button == pw::TMouseButton::mbRight ? 1 : 2;
  SetMouseDownPoint(x, y, false);
  ForgetObjectBehindText(shift);
  if (GetShowMergeFieldNames() && MouseTextObj != nullptr && MouseTextObj->ObjType == doc::qzobjMergeField &&
      GetTextCursor()->FieldSelection && !ShiftHeld(shift))
    GetTextCursor()->HideSelection();
  if (MouseTextObj != nullptr && OnTextObjectMouseDown) {
    FireObjectMouseEvent(OnTextObjectMouseDown, button, shift, x, y);
    if (MouseActionCancelled) {
      if (ScreenCursorChanged && pw::Application().ScreenCursor() != Cursor()) {
        pw::Application().SetScreenCursor(pw::crDefault);
        ScreenCursorChanged = false;
      }
      return;
    }
  }
  DownHitFlags = HitFlags;
  if (GripSizing && hoveredObject != nullptr) {
    // The press on a grip of the selected object acts on that object.
    MouseTextObj = hoveredObject;
    HitGrip = GripIndex;
  }
  auto* pressedImage = dynamic_cast<doc::TQZTextObj*>(MouseTextObj);
  if (button == pw::TMouseButton::mbRight && (GetEditOptionsEx() & kQZDontTriggerPopupInContextEvent) != 0 &&
      GraphicPopupMenu != nullptr && pressedImage != nullptr && pressedImage->ObjType == qzobjImage &&
      pressedImage->GetObjRef() != nullptr) {
    ShowPopupMenu(GraphicPopupMenu, pw::TPoint{x, y});
  } else {
    TCustomControl::MouseDown(button, shift, x, y);
  }
  if ((GetEditOptionsEx() & kQZDontTriggerPopupInContextEvent) != 0 && MouseTextObj == nullptr && HitPar != nullptr &&
      !HitPar->HasObjectAt(HitPos) && !DoMouseDownWord(HitPar, HitPos, button, shift, x, y))
    return;

  doc::TQZRTFDataCollection* document = GetRTFData();
  if (auto* undo = dynamic_cast<doc::TQZDocumentUndo*>(document->UndoRecorder)) undo->UndoBreak();
  if (!Focused() && Enabled() && CanFocus()) SetFocus();

  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const std::int64_t now = NowMs();
  if (!MouseActionCancelled) {
    if (HitPageIndex < 0 && engine_->LayoutMode < paint::qzlayPageGap) {
      // Below the end of the text on the screen the caret goes to the end of the text.
      const long double textBottom =
          static_cast<long double>(engine_->DesktopHeight - engine_->VertScrollPos) * engine_->ZoomFactor;
      if (y > textBottom) SetCPPosition(INT_MAX);
    } else if (MouseTextObj != nullptr) {
      PressObject(x, y);
    } else if (button == pw::TMouseButton::mbLeft) {
      if (cursor.SelectedObject != nullptr) {
        ClearSelection();
        Invalidate();
      }
      if (!ObjectPressed) {
        if (ShiftHeld(shift)) {
          cursor.SetSelectMode(true);
          SelectingByMouse = true;
          LastSelectionTick = 0;
        } else if (now > ClickLockUntil &&
                   (!InLineSelectionZone() || (LastSelectionTick != 0 && now - LastSelectionTick > 500))) {
          cursor.SetSelectMode(false);
          if (InLineSelectionZone()) ClearSelection();
          LastSelectionTick = 0;
        }
      }
      // A press on an armed table border starts its drag; some borders place no caret.
      const bool borderPress = ResizeMode != 0 && StartBorderResize(x);
      if (!borderPress && PlaceCaretAtHit(ShiftHeld(shift))) {
        Caret().UpdatePosition();
        AddTypedChar(0);
      }
      if (ShiftHeld(shift)) Invalidate();
    }
  }
  engine_->LeftButtonDown = button == pw::TMouseButton::mbLeft;
  if (engine_->LeftButtonDown && (GetEditOptions() & QZOpt(qzNoAutoScroll)) == 0) SetMouseCapture(true);
}

// ---------------------------------------------------------------- move

void TQZCustomRtfEdit::MouseMove(pw::TShiftState shift, int x, int y) {
  if (InMouseDown) return;
  const bool middleDown = shift.Contains(pw::TShiftStateItem::ssMiddle);
  if (MiddleButtonScrolling) {
    if (middleDown) {
      if (TestVertAutoScroll(x, y)) return;
    } else {
      MiddleButtonScrolling = false;
      AutoScrollRepeat = false;
      pw::Application().SetScreenCursor(pw::crDefault);
      ScreenCursorChanged = false;
      Invalidate();
    }
  }
  if (middleDown) {
    TCustomControl::MouseMove(shift, x, y);
    return;
  }
  const bool sizingObject = GripSizing && DrawFrame().Active();
  if ((SelectingByMouse || engine_->LeftButtonDown) && (GetEditOptions() & QZOpt(qzNoAutoScroll)) == 0 &&
      !sizingObject) {
    if (TestAutoScroll(x, y)) return;
  }
  AutoScrollRepeat = false;
  AutoScrollStep = 1;
  if (!engine_->HasDocument()) {
    TCustomControl::MouseMove(shift, x, y);
    return;
  }
  if (!SetMouseDownPoint(x, y, false)) SetMouseDownPoint(x, y, true);
  // While its frame is dragged, the object stays the one the mouse works on.
  if (engine_->LeftButtonDown && DrawFrame().Active()) MouseTextObj = DrawFrame().Object;

  if (ResizeActive && engine_->LeftButtonDown) {
    TrackBorderResize(x, y);
    TCustomControl::MouseMove(shift, x, y);
    // The border drag places no caret, but beside the text the selection still follows.
    if (!MouseActionCancelled && (GetEditOptionsEx() & kQZDisableSelection) == 0 && !ObjectClickHandled)
      MoveSelectingEndToLineEdge();
    return;
  }
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (!engine_->LeftButtonDown) {
    if ((engine_->GetViewOptionsEx() & kQZCursorPreview) != 0 && HitPar != nullptr) {
      // A dotted caret shows where a click would place the caret; the timer erases it.
      engine_->DrawCaretMark(4, HitPar, 0, 0, &Canvas(), HitPos);
      StartDropMarkTimer();
    }
    // A frame that hovering started on a text object ends when the pointer leaves the object.
    if (DrawFrame().Active() && DrawFrame().Object != MouseTextObj) DrawFrame().SetActive(false);
    if (MouseTextObj != nullptr && !cursor.FieldSelection) {
      HoverObject(shift, x, y);
    } else {
      GripSizing = false;
      if (!MouseActionCancelled && HitPar != nullptr) HoverTableBorder(shift);
    }
    UpdateHotStyles();
  }

  if (engine_->LeftButtonDown && !MouseActionCancelled && DrawFrame().Active()) {
    TrackObjectFrame(x, y);
    if (sizingObject) {  // sizing leaves the caret where it is
      TCustomControl::MouseMove(shift, x, y);
      return;
    }
  } else if (engine_->LeftButtonDown && !MouseActionCancelled) {
    const bool still = std::abs(x - MouseDownPoint.X) <= 1 && std::abs(y - MouseDownPoint.Y) <= 1;
    auto* under = dynamic_cast<doc::TQZTextObj*>(MouseTextObj);
    auto* field = HitPar != nullptr ? dynamic_cast<doc::TQZTextObj*>(HitPar->ObjectAt(HitPos)) : nullptr;
    if (!SelectingByMouse && !still && GetShowMergeFieldNames() && field != nullptr &&
        field->ObjType == doc::qzobjMergeField) {
      // With the names shown a field is one unit: the move selects it whole and offers it
      // for dragging.
      if (field->IsClosingTag() && field->GetOpeningObj() != nullptr)
        field = dynamic_cast<doc::TQZTextObj*>(field->GetOpeningObj());
      if (field != nullptr) {
        cursor.MoveToTextObj(field);
        cursor.SelectTextObj(field);
        Invalidate();
        TryStartTextDrag(x, y);
      }
      SelectingByMouse = true;
      TCustomControl::MouseMove(shift, x, y);
      return;
    }
    if (!SelectingByMouse && !still && under != nullptr && under == cursor.GetSelectedTextObj() &&
        (GetEditOptions() & QZOpt(qzObjectMoving)) != 0 && (under->Mode & 8192) == 0 &&
        StartObjectFrame(under, MouseDownPoint.X, MouseDownPoint.Y)) {
      // A drag of the selected object moves its frame; the caret marks where it goes.
      TrackObjectFrame(x, y);
    } else if (!SelectingByMouse && !still) {
      if (TryStartTextDrag(x, y)) {
        SelectingByMouse = true;
        TCustomControl::MouseMove(shift, x, y);
        return;
      }
      cursor.SetSelectMode(true);
      SelectingByMouse = true;
    }
  }
  TCustomControl::MouseMove(shift, x, y);

  // Selecting by dragging: the caret follows the pointer.
  if (!MouseActionCancelled && engine_->LeftButtonDown && (GetEditOptionsEx() & kQZDisableSelection) == 0 &&
      !ObjectClickHandled) {
    if (ObjectPressed && cursor.SelectMode) cursor.SetSelectMode(false);
    // Above or below the text, outside every line, the point gives the caret no place of its own
    // (the hit test only names the nearest line).
    const bool besideText = (HitArea == 1 || HitArea == 2 || HitArea == 5) &&
                            (HitPar == nullptr || (HitFlags & (paint::kHitLeftOfText | paint::kHitRightOfLine)) != 0);
    bool placed = false;
    if (HitPageIndex >= 0 && !besideText && PlaceCaretAtHit(cursor.SelectMode, &placed)) {
      Caret().UpdatePosition();
      AddTypedChar(0);
      Invalidate();
    }
    if (!placed) MoveSelectingEndToLineEdge();
    if (cursor.SelectMode) ClickLockUntil = NowMs() + kClickLockMs;
  }
}

// Selecting with the pointer below or above the text, where it gives the caret no place: the
// moving end goes to its line's end or start (SelectingLineEdge).
void TQZCustomRtfEdit::MoveSelectingEndToLineEdge() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* par = nullptr;
  int pos = 0;
  if (!SelectingLineEdge(cursor, HitArea, par, pos)) return;
  if (!cursor.MoveTo(par, pos, true, 0)) return;
  if (cursor.SelectMode && cursor.ActivePar != nullptr) cursor.ExtendSelection(cursor.ActivePar, cursor.CaretPos, 0);
  Caret().UpdatePosition();
  Invalidate();
}

// ---------------------------------------------------------------- release

void TQZCustomRtfEdit::MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  if (button == pw::TMouseButton::mbMiddle && MiddleButtonScrolling) {
    AutoScrollRepeat = false;
    pw::Application().SetScreenCursor(pw::crDefault);
    ScreenCursorChanged = false;
    MiddleButtonScrolling = false;
  }
  // Releasing the left button ends the scrolling that selecting beyond an edge started.
  if (button == pw::TMouseButton::mbLeft) AutoScrollRepeat = false;
  MouseDownPoint = pw::TPoint{x, y};
  SelectingByMouse = false;
  LastMouseButton = button == pw::TMouseButton::mbLeft ? 0 : button == pw::TMouseButton::mbRight ? 1 : 2;
  if (engine_->HasDocument()) SetMouseDownPoint(x, y, false);
  if (InMouseDown) {
    TCustomControl::MouseUp(button, shift, x, y);
    return;
  }
  if (engine_->LeftButtonDown && (GetEditOptions() & QZOpt(qzNoAutoScroll)) == 0) SetMouseCapture(false);
  const bool objectPressed = ObjectPressed;
  ObjectPressed = false;
  if (!engine_->HasDocument()) {
    TCustomControl::MouseUp(button, shift, x, y);
    engine_->LeftButtonDown = false;
    ResizeActive = false;
    DisarmBorder();
    return;
  }
  const bool borderRelease = button == pw::TMouseButton::mbLeft && ResizeMode != 0;
  if (borderRelease) FinishBorderResize(shift, x, y);
  if (ObjectClickHandled) {
    ObjectClickHandled = false;
  } else {
    if (OnClickHotText && HitPar != nullptr) {
      if (qz::TQZTextObj* hot = FindEnclosingObjects(HitPar, HitPos, 1, ClickableCodes, nullptr))
        OnClickHotText(this, HitPar, HitPos, x, y, button, shift, hot);
    }
    FireObjectMouseEvent(OnTextObjectMouseUp, button, shift, x, y);
    if (ScreenCursorChanged || DrawFrame().Active()) {
      pw::Application().SetScreenCursor(pw::crDefault);
      ScreenCursorChanged = false;
      if (DrawFrame().Active()) FinishObjectFrame();
    }
    const bool cancelled = MouseActionCancelled;
    MouseActionCancelled = false;
    TCustomControl::MouseUp(button, shift, x, y);
    engine_->LeftButtonDown = false;
    const bool selectionAllowed = (GetEditOptionsEx() & kQZDisableSelection) == 0;
    doc::TQZRTFDataCursor& cursor = *GetTextCursor();
    if (!objectPressed && !cancelled && button == pw::TMouseButton::mbLeft && selectionAllowed && ShiftHeld(shift) &&
        cursor.ActivePar != nullptr) {
      cursor.ExtendSelection(cursor.ActivePar, cursor.CaretPos, 0);
      Invalidate();
    }
    if (selectionAllowed && !objectPressed) PostDelayedUpdate(QZUPD_SELECTION);
  }
  CleanupMouseUp();
}

void TQZCustomRtfEdit::CleanupMouseUp() {
  MouseActionCancelled = false;
  engine_->LeftButtonDown = false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.GetSelectedTextObj() != MouseTextObj) MouseTextObj = nullptr;
  LastSelectionTick = HasSelection() ? NowMs() : 0;
}

// ---------------------------------------------------------------- auto-scrolling

bool TQZCustomRtfEdit::TestAutoScroll(int x, int y) {
  if ((GetEditOptions() & QZOpt(qzNoAutoScroll)) != 0) return false;
  const int width = ClientWidth();
  const int height = ClientHeight();
  int code = 0;
  bool result = false;
  if (x < 2) {
    if (engine_->HorzScrollPos <= 0) return AutoScrollRepeat = false;
    AutoScrollStep = std::abs(x / 3) + 1;
    code = QZUPD_SCROLLLEFT;
    result = true;
  } else if (x > width - 4) {
    // The caller goes on moving the caret while this scroll runs.
    AutoScrollStep = (x - width) / 3 + 1;
    code = QZUPD_SCROLLRIGHT;
    result = false;
  } else if (y < 2) {
    AutoScrollStep = std::abs(y / 3) + 1;
    code = QZUPD_SCROLLUP;
    result = true;
  } else if (y > height - 4) {
    AutoScrollStep = (y - height) / 3 + 1;
    code = QZUPD_SCROLLDOWN;
    result = true;
  } else {
    return AutoScrollRepeat = false;
  }
  AutoScrollRepeat = result;
  PostDelayedUpdate(code);
  return result;
}

bool TQZCustomRtfEdit::TestVertAutoScroll(int x, int y) {
  (void)x;
  if ((GetEditOptions() & QZOpt(qzNoVertScrollingOpt)) != 0) return false;
  const int d = y - PanAnchorY;
  bool result = false;
  if (d < 10) {
    AutoScrollStep = std::abs(d / 10) + 1;
    PostDelayedUpdate(QZUPD_SCROLLUP);
    result = true;
  } else if (y > 10) {
    AutoScrollStep = d / 10 + 1;
    PostDelayedUpdate(QZUPD_SCROLLDOWN);
    result = true;
  }
  AutoScrollRepeat = result;
  return result;
}

}  // namespace qz::editor
