// Pictures and other text objects under the mouse: a press selects an object (or, on a grip of
// the selected one, starts sizing it), a drag of a selected object moves its outline frame, and
// the release gives the object its new size or place as one undo step.
//
//   selected --press on a grip--> sizing --move--> frame follows the grip --release--> new size
//   selected --press, move 2 px--> moving --move--> frame follows the pointer --release--> new place
// The frame is hidden and the mouse object forgotten on every way out of the release.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/mul_div.h"
#include "platform/ui/application.h"
#include "platform/ui/nonclient.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/object_environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

// After a selection ClickLockUntil is set this far ahead: selected at 1000 ms, the lock ends at
// 1300 ms.
constexpr std::int64_t kObjectClickLockMs = 300;
// At 1440 twips to the inch this is a fortieth of an inch. HoverObject compares both sides with
// it, so an object thin in just one direction counts as small too.
constexpr std::int32_t kMinCursorObjectTwips = 36;  // smaller objects show the grip cursors
constexpr std::uint32_t kModeBehindText = 131072;
constexpr std::int32_t kWrapNone = 3;
constexpr std::uint32_t kModePositionLocked = 8192;
constexpr std::uint32_t kModeAnchorBits = 1024 | 2048;  // cleared when the object is placed anew
constexpr std::uint32_t kModePositioned = 64 | 128;

// Cursors of grips 1 to 8 (top-left, then clockwise).
constexpr pw::TCursor kGripCursors[9] = {pw::crDefault, pw::crSizeNWSE, pw::crSizeNS, pw::crSizeNESW, pw::crSizeWE,
                                         pw::crSizeNWSE, pw::crSizeNS, pw::crSizeNESW, pw::crSizeWE};

// GetKeyState returns a negative value while the key is down. The live key is asked in addition to
// the shift state that came with the mouse message.
bool AnyShiftDown() { return pw::Application().GetKeyState(pw::VK_SHIFT) < 0; }

doc::TQZTextObj* AsDocObject(qz::TQZTextObj* object) { return dynamic_cast<doc::TQZTextObj*>(object); }

}  // namespace

// Lets a press go through a picture lying behind the text. Holding Shift keeps the picture as the
// target, and so does its being selected already; inline pictures and those with another wrap mode
// are not affected. It has to run before MouseTextObj is used for the press.
void TQZCustomRtfEdit::ForgetObjectBehindText(pw::TShiftState shift) {
  doc::TQZTextObj* object = AsDocObject(MouseTextObj);
  if (object == nullptr || AnyShiftDown() || shift.Contains(pw::TShiftStateItem::ssShift)) return;
  if (object->ObjType == qzobjImage && (object->Mode & kModePositioned) != 0 &&
      (object->Mode & kModeBehindText) != 0 && object->Wrap() == kWrapNone &&
      (object->Mode & doc::kQZObjModeSelected) == 0 && HitFlags == 0)
    MouseTextObj = nullptr;
}

void TQZCustomRtfEdit::FireObjectMouseEvent(const TTextObjectMouseEvent& event, pw::TMouseButton button,
                                            pw::TShiftState shift, int x, int y) {
  if (!event || MouseTextObj == nullptr) return;
  int left = 0, top = 0, height = 0, width = 0;
  // Handlers get the pointer relative to the top left corner of the object: x 130 over an object
  // starting at 100 is passed as 30. If the object has no rectangle on the screen, the coordinates
  // stay as they came in.
  if (engine_->GetObjectScreenRect(MouseTextObj, left, -1, height, width, top)) {
    x -= left;
    y -= top;
  }
  event(this, MouseTextObj, MouseTextObj->GetObjRef(), button, shift, x, y);
}

// True means the frame is running and remembers the object; on false nothing was started, and
// PressObject goes on to an ordinary selection.
bool TQZCustomRtfEdit::StartObjectFrame(qz::TQZTextObj* object, int x, int y) {
  int left = 0, top = 0, height = 0, width = 0;
  if (object == nullptr) return false;
  if (!engine_->GetObjectScreenRect(object, left, -1, height, width, top)) {
    // An object drawn as text (no picture on the page) is framed by its character cell.
    TParagraph* par = object->OwnerPar;
    const int pos = par != nullptr ? par->ObjectPos(object) : -1;
    int record = -1, bottom = 0, right = 0, unused = 0;
    // A picture without a screen rectangle gets no frame at all. For other objects the right edge
    // is taken from the left edge of the next character, so all three positions must be available.
    if (pos < 0 || object->ObjType == qzobjImage ||
        !engine_->GetCharacterWindowPos(nullptr, par, 2, top, left, record, pos) ||
        !engine_->GetCharacterWindowPos(nullptr, par, 3, bottom, unused, record, pos) ||
        !engine_->GetCharacterWindowPos(nullptr, par, 2, unused, right, record, pos + 1))
      return false;
    // The next character may already stand on the following line, which makes right - left
    // negative; the frame then still gets a width of one pixel.
    width = std::max(right - left, 1);
    height = std::max(bottom - top, 1);
  }
  TQZDrawFrameVar& frame = DrawFrame();
  frame.Start(&Canvas(), object, left, top, width, height);
  // Keeps where inside the object it was taken hold of: a press at 130 on an object starting at
  // 100 stores 30.
  frame.OffsetX = x - left;
  frame.OffsetY = y - top;
  return true;
}

void TQZCustomRtfEdit::PressObject(int x, int y) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  qz::TQZTextObj* object = MouseTextObj;
  // MouseTextObj must be set when this is called, as it is used without a check further down. A
  // press on a grip of the selected object only starts the frame: no selection events fire and the
  // selection stays. GripSizing comes from the last HoverObject.
  if (object == cursor.GetSelectedTextObj() && GripSizing && StartObjectFrame(object, x, y)) {
    ObjectPressed = object->ObjType == qzobjImage;
    return;
  }
  const std::int64_t now = NowMs();
  if (object->ObjType == qzobjImage) {
    // The edit option gives the default answer and BeforeObjectSelection may turn it either way,
    // so a handler can also allow a selection that the option forbids.
    bool ignore = (GetEditOptions() & QZOpt(qzObjectSelecting)) == 0;
    if (BeforeObjectSelection) BeforeObjectSelection(this, object, ignore);
    if (!ignore) {
      if (ScreenCursorChanged) {
        pw::Application().SetScreenCursor(pw::crDefault);
        ScreenCursorChanged = false;
      }
      if (BeforeObjectSelection) BeforeObjectSelection(this, object, ignore);
    }
    if (!ignore) {
      // The embedded object may refuse to show a frame, and then stays unselected.
      auto* embedded = dynamic_cast<doc::TQZObject*>(object->GetObjRef());
      if (embedded != nullptr) {
        // Cleared first so that the value read afterwards is the object's answer to the setter and
        // not a true left from before.
        embedded->AllowFrame = false;
        embedded->SetAllowFrame(true);
      }
      if (embedded == nullptr || embedded->AllowFrame) {
        cursor.MoveToTextObj(object);
        cursor.SelectTextObj(object);
        // Taken again from the cursor, which has the final say on what is selected. The result may
        // be null, which is why ObjectPressed at the end checks for it.
        MouseTextObj = cursor.GetSelectedTextObj();
        if (AfterObjectSelection) AfterObjectSelection(this, object);
        ClickLockUntil = now + kObjectClickLockMs;
        Invalidate();
      }
    }
  } else {
    TParagraph* par = object->OwnerPar;
    const int pos = par != nullptr ? par->ObjectPos(object) : -1;
    // The caret belongs directly behind the object, at pos + 1. If it is there already the move is
    // left out.
    if (pos >= 0 && !(cursor.ActivePar == par && cursor.CaretPos == pos + 1)) cursor.MoveToTextObj(object);
    bool ignore = (GetEditOptionsEx() & kQZTextObjectSelecting) == 0;
    if (BeforeObjectSelection) BeforeObjectSelection(this, object, ignore);
    if (!ignore) {
      cursor.SelectTextObj(object);
      if (AfterObjectSelection) AfterObjectSelection(this, object);
      DoChangeSelection();
      ClickLockUntil = now + kObjectClickLockMs;
      Invalidate();
    }
  }
  ObjectPressed = MouseTextObj != nullptr && MouseTextObj->ObjType == qzobjImage;
}

void TQZCustomRtfEdit::HoverObject(pw::TShiftState shift, int x, int y) {
  FireObjectMouseEvent(OnTextObjectMouseMove, pw::TMouseButton::mbLeft, shift, x, y);
  if (MouseActionCancelled) return;
  doc::TQZTextObj* object = AsDocObject(MouseTextObj);
  const bool selected = object != nullptr && (object->Mode & doc::kQZObjModeSelected) != 0;
  pw::TCursor shape = TextObjectCursor;
  // Reset on every hover, so that a grip found earlier cannot turn the next press into a sizing
  // drag.
  GripSizing = false;
  // A large unselected object shows the plain object cursor, whatever HitGrip says. Selected
  // objects and small ones go on to the grip test, and only grips 1 to 8 arm sizing.
  if (object != nullptr && !selected && object->GetWidth() >= kMinCursorObjectTwips &&
      object->GetHeight() >= kMinCursorObjectTwips) {
    shape = TextObjectCursor;
  } else if (HitGrip >= 1 && HitGrip <= 8) {
    shape = kGripCursors[HitGrip];
    GripSizing = true;
    GripIndex = HitGrip;
  }
  pw::Application().SetScreenCursor(shape);
  ScreenCursorChanged = true;
}

void TQZCustomRtfEdit::TrackObjectFrame(int x, int y) {
  TQZDrawFrameVar& frame = DrawFrame();
  // The distance is measured from the press, not from the last mouse move, so rounding does not
  // build up during a long drag. A press at 100 and a pointer now at 130 give dx 30.
  const int dx = x - MouseDownPoint.X, dy = y - MouseDownPoint.Y;
  if (GripSizing) {
    frame.SizeBy(dx, dy, GripIndex, MouseDownPoint.X, MouseDownPoint.Y);
  } else if ((GetEditOptions() & QZOpt(qzObjectMoving)) != 0) {
    // Moving depends on the edit option, sizing does not. With the option off the frame stays
    // where it started.
    frame.MoveBy(dx, dy, MouseDownPoint.X, MouseDownPoint.Y);
  }
  LastMovedObject = frame.Object;
  pw::Application().SetScreenCursor(GripSizing ? kGripCursors[GripIndex] : crMultiDrag);
  ScreenCursorChanged = true;
}

// The object is anchored anew at a point of a page (twips from the paper corner), relative to
// the page, in the paragraph that starts nearest above the point.
bool TQZCustomRtfEdit::PlaceObjectAtPagePoint(qz::TQZTextObj* textObj, int record, int pageX, int pageY) {
  doc::TQZTextObj* object = AsDocObject(textObj);
  doc::TQZRTFDataCollection* document = GetRTFData();
  paint::DesktopPageRec* rec = nullptr;
  qz::TQZVirtPage* page = nullptr;
  // All refusals come before UndoSave, so a failed placement of this kind leaves no undo step
  // behind.
  if (object == nullptr || object->OwnerPar == nullptr || !engine_->GetPageRecord(record, rec, page)) return false;
  const qz::TQZRTFProps* props = document->Props;
  const int xRes = props != nullptr && props->XResolution > 0 ? props->XResolution : 1440;
  const int yRes = props != nullptr && props->YResolution > 0 ? props->YResolution : 1440;
  document->UndoSave(object->OwnerPar, doc::kQZUndoObjectProps, object->GetPosInPar(), nullptr, 0);
  object->Mode &= ~kModeAnchorBits;
  object->SetPositionMode(2);
  doc::TQZObjectEnv env(document);
  // The page point is turned from twips into the units of the document: 720 twips at a resolution
  // of 96 become 48. Page numbers count from 1 in the record and from 0 in the call, and a number
  // of 0 or less is passed as page 0.
  return env.MoveObjectToPagePosition(object, nullptr, object->Wrap(), pw::MulDiv(pageX, xRes, 1440),
                                      pw::MulDiv(pageY, yRes, 1440), rec->PageNumber > 0 ? rec->PageNumber - 1 : 0);
}

void TQZCustomRtfEdit::FinishObjectFrame() {
  TQZDrawFrameVar& frame = DrawFrame();
  doc::TQZTextObj* object = AsDocObject(frame.Object);
  doc::TQZRTFDataCollection* document = GetRTFData();
  const auto finish = [&] {
    MouseTextObj = nullptr;
    frame.SetActive(false);
    GripSizing = false;
  };
  if (object == nullptr || object->OwnerPar == nullptr) {
    finish();
    return;
  }
  doc::TQZObjectEnv env(document);
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // At 96 pixels per inch and a zoom factor of 1, a frame 96 pixels wide comes back as 1440 twips.
  const long double pixelsPerTwip = engine_->ScreenResolution * engine_->ZoomFactor / 1440.0L;
  const auto resize = [&] {
    const int width = static_cast<int>(std::lround(frame.Width / pixelsPerTwip));
    // Odd grips are the corners. There the height dragged is dropped and computed from the new
    // width: 2000 by 1000 twips dragged to a width of 3000 gives a height of 1500. The product is
    // formed in 64 bits so that large sizes do not overflow.
    int height = static_cast<int>(std::lround(frame.Height / pixelsPerTwip));
    // At a corner the old ratio of the sides holds exactly.
    if (GripIndex % 2 == 1 && object->GetWidth() > 0)
      height = static_cast<int>(static_cast<std::int64_t>(width) * object->GetHeight() / object->GetWidth());
    env.SetObjectSize(object, width, height);
    if (OnTextObjectMove) OnTextObjectMove(this, object, object->GetObjRef());
  };
  bool changed = false;
  // The size change and the new place fall into one group and are undone together. Each exit below
  // has to close the group, the exception path included.
  document->BeginUndoGroup();
  try {
    // Objects with a position mode are placed by page coordinates; those in the text flow are
    // moved to a caret position instead. A negative record means the frame was not dropped on a
    // page, and the object then stays unchanged.
    if (object->GetPositionMode() != 0) {
      int pageX = 0, pageY = 0;
      const int record = engine_->ScreenToPage(frame.X, frame.Y, false, false, pageX, pageY);
      // An object of a header, footer or footnote counts from where its block sits on the page.
      int blockX = 0, blockY = 0;
      if (record >= 0 && engine_->GetObjectBlockOffset(object, blockX, blockY)) {
        pageX -= blockX;
        pageY -= blockY;
      }
      if (record >= 0 && BeforeChange()) {
        if (GripSizing) resize();
        // A locked position blocks only the placement, so such an object can still be sized. The
        // size is set first, and the placement then works with the object as resized.
        if ((object->Mode & kModePositionLocked) == 0 && PlaceObjectAtPagePoint(object, record, pageX, pageY)) {
          if (OnTextObjectMovePosition) OnTextObjectMovePosition(this, object, object->GetObjRef());
        }
        changed = true;
      }
    } else if (GripSizing) {
      if (BeforeChange()) {
        resize();
        changed = true;
      }
    } else if (cursor.ActivePar != nullptr && cursor.ActivePar->ParType == ptDiv && CanEdit() && BeforeChange()) {
      if (env.MoveObjectTo(object, cursor.ActivePar, cursor.CaretPos)) {
        if (OnTextObjectMovePosition) OnTextObjectMovePosition(this, object, object->GetObjRef());
        changed = true;
      }
    }
    // The outline goes before the reformat and repaint, so that it is not left over a page whose
    // layout has changed.
    frame.SetActive(false);
    if (changed) {
      ReformatAll(true, false);
      if (object->GetPositionMode() == 0 && !GripSizing) cursor.SelectTextObj(object);
      Invalidate();
      DoChange();
    }
  } catch (...) {
    // The group is closed and the mouse state reset before the exception travels on; otherwise
    // later edits would land in this group and the frame would stay active.
    document->EndUndoGroup();
    finish();
    throw;
  }
  document->EndUndoGroup();
  finish();
}

}  // namespace qz::editor
