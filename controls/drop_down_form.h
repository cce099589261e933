// TfmDropDown: the base of the forms that drop down under an edit the way a combo box drops
// its list. It is a borderless pop-up that takes no activation: it opens at a screen point
// below its anchor (above it when the work area has no room below), optionally rolls down,
// and holds its caller in a message loop of its own until the user clicks outside it, presses
// Esc, the form is closed, or the application loses activation. Meanwhile the parent form's
// window is hooked so that it keeps its active caption and ignores activation notices.
//
//   hidden --DropDownAt--> placed, parent hooked (Dropping) --[roll-down]--> shown,
//   loop running --outside click | Esc | WM_DROPDOWNCLOSE | CM_DEACTIVATE | quit-->
//   hidden, parent unhooked and focused
//
// The window has a one-pixel frame (painted by the form) and a one-pixel margin inside it;
// descendants place their controls at kContentInset.
#ifndef CONTROLS_DROP_DOWN_FORM_H
#define CONTROLS_DROP_DOWN_FORM_H

#include <cstdint>

#include "platform/ui/form.h"
#include "platform/ui/window_handle.h"

namespace pw {
struct TMsg;
}

namespace qex {

enum class TDropDownPosition { ddpBelow, ddpAbove };

constexpr std::uint32_t WM_DROPDOWNCLOSE = 0x8027;

class TfmDropDown : public pw::TForm {
 public:
  explicit TfmDropDown(pw::TComponent* owner);
  ~TfmDropDown() override;

  bool AnimateDropDown() const { return animateDropDown_; }
  void SetAnimateDropDown(bool value) { animateDropDown_ = value; }
  int AnimationResolution() const { return animationResolution_; }
  // Values below 1 are stored as 1.
  void SetAnimationResolution(int value);
  TDropDownPosition DropDownPosition() const { return dropDownPosition_; }
  bool DropShadow() const { return dropShadow_; }
  void SetDropShadow(bool value) { dropShadow_ = value; }
  int RollDownSpeed() const { return rollDownSpeed_; }
  void SetRollDownSpeed(int value) { rollDownSpeed_ = value; }
  bool Sizable() const { return sizable_; }
  void SetSizable(bool value) { sizable_ = value; }

  // Shows the form with its top-left corner at the screen point and returns when the
  // drop-down has closed. A negative width or height keeps the form's own.
  void DropDownAt(pw::TCustomForm* parentForm, int x, int y, int width, int height);
  // Ends the drop-down from inside (posts WM_DROPDOWNCLOSE to the form).
  void PostDropDownClose();
  // No window system here draws shadows under pop-ups: DropShadow is kept but not shown.
  static bool DropShadowSupported() { return false; }
  // The roll-down of a form height at a resolution: the strip step and the frame count.
  static int RollDownFrames(int height, int resolution, int& step);

  static constexpr int kContentInset = 2;

 protected:
  // A drop-down opened without a click (by a key or the pointer resting on an item) has no
  // opening click whose release must be let through.
  void SetExpectOpeningClick(bool value) { expectOpeningClick_ = value; }
  // True when the loop takes the message (it is then not dispatched).
  virtual bool ExamineMessage(pw::TMsg& msg);
  void DoClose(pw::TCloseAction& action) override;
  void WndProc(pw::TMessage& m) override;
  void PaintWindow(pw::DeviceContext& dc) override;
  void WMLButtonDown(pw::TMessage& m) override;
  void WMLButtonUp(pw::TMessage& m) override;
  void WMMouseMove(pw::TMessage& m) override;

 private:
  pw::LRESULT HitTest(int x, int y) const;
  void HookParentWindow(pw::TCustomForm* parent);
  void UnhookParentWindow(pw::TCustomForm* parent);
  void ParentHookProc(pw::TMessage& m);
  void AnimateRollDown();
  void RunDropDownLoop();
  bool ExamineMouseButton(pw::TMsg& msg);
  bool ExamineKey(pw::TMsg& msg);

  bool animateDropDown_ = false;
  int animationResolution_ = 16;
  TDropDownPosition dropDownPosition_ = TDropDownPosition::ddpBelow;
  bool dropShadow_ = false;
  int rollDownSpeed_ = 10;
  bool sizable_ = true;

  bool firstClickPending_ = false;  // the release of the opening click is not an outside click
  bool mouseDownInside_ = false;    // a press on the form is held: its release may land outside
  bool dropping_ = false;           // from DropDownAt's start until the form shows
  pw::TWndMethod savedParentWndProc_;  // empty when the parent is not hooked
  bool loopEnded_ = false;
  bool expectOpeningClick_ = true;
  pw::LRESULT sizing_ = 0;          // the edge being dragged, 0 when none
  pw::TPoint sizeFrom_;             // screen point where the sizing drag began
  pw::TRect sizeBounds_;            // the form's bounds then
};

}  // namespace qex

#endif  // CONTROLS_DROP_DOWN_FORM_H
