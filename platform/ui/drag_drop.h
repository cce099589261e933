// Dragging of controls inside the process: a control starts a drag (BeginDrag), the pointer's
// moves go to the drag manager instead of the controls, the control under the pointer hears
// DragOver (enter, move, leave) and says whether it takes the drop, the release drops onto the
// control that last accepted, and the source always hears EndDrag (with no target when the
// drop went nowhere or Escape cancelled it). No data leaves the process: the target asks the
// source itself for what is dragged.
#ifndef PLATFORM_UI_DRAG_DROP_H
#define PLATFORM_UI_DRAG_DROP_H

#include <functional>

#include "platform/gfx/geometry.h"

namespace pw {

class TObject;
class TControl;

enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// (target, source, x, y in the target's client area, state, var accept)
using TDragOverEvent =
    std::function<void(TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept)>;
// (target, source, x, y)
using TDragDropEvent = std::function<void(TObject* sender, TObject* source, int x, int y)>;
// (source, target or none, x, y in the target's client area)
using TEndDragEvent = std::function<void(TObject* sender, TObject* target, int x, int y)>;
// (source, var the drag object; none: the source itself)
using TStartDragEvent = std::function<void(TObject* sender, TObject*& dragObject)>;

class TDragManager {
 public:
  bool Dragging() const { return source_ != nullptr; }
  TControl* Source() const { return source_; }
  // The control that accepted the pointer's last position; none when nobody did.
  TControl* Target() const { return accepted_ ? target_ : nullptr; }
  // Starts dragging the control (a running drag is cancelled first); the source hears
  // DoStartDrag and loses the mouse capture.
  void BeginDrag(TControl* source);
  // The pointer is at a screen point.
  void DragTo(TPoint screen);
  // The button went up at a screen point: the accepting control takes the drop.
  void Drop(TPoint screen);
  void Cancel();
  // A control is going away: a drag it takes part in forgets it.
  void ControlDestroyed(TControl* control);

 private:
  TControl* ControlAtScreen(TPoint screen) const;
  void Finish(TControl* target, TPoint screen);
  TControl* source_ = nullptr;
  TControl* target_ = nullptr;
  bool accepted_ = false;
};

// The drag manager of the process.
TDragManager& DragManager();

}  // namespace pw

#endif  // PLATFORM_UI_DRAG_DROP_H
