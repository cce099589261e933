// A vertical splitter bar of the UI pack: dragging it with the left button moves it and
// resizes the control it stands beside (its Target) by the same distance, never below
// MinSize; OnMoved follows every move.
#ifndef PLATFORM_PACKS_SPLITTER_H
#define PLATFORM_PACKS_SPLITTER_H

#include "platform/ui/control.h"

namespace pw {

class TSplitter : public TCustomControl {
 public:
  explicit TSplitter(TComponent* owner);

  TControl* Target() const { return target_; }
  // The control left of the bar, which the bar resizes.
  void SetTarget(TControl* value) { target_ = value; }
  int MinSize() const { return min_size_; }
  void SetMinSize(int value) { min_size_ = value; }
  TNotifyEvent OnMoved;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  TControl* target_ = nullptr;
  int min_size_ = 30;
  bool dragging_ = false;
  int grab_x_ = 0;  // where in the bar the drag started
};

}  // namespace pw

#endif  // PLATFORM_PACKS_SPLITTER_H
