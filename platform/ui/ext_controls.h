// Plain controls of the class library that forms are laid out with: TPanel (a container with
// raised or lowered bevels, an optional one-pixel frame and a centred caption), TBevel (a
// painted box or line that takes no input) and TCheckBox (a box with a tick and a caption,
// toggled by a click or the space bar).
#ifndef PLATFORM_UI_EXT_CONTROLS_H
#define PLATFORM_UI_EXT_CONTROLS_H

#include "platform/ui/control.h"

namespace pw {

enum class TPanelBevel { bvNone, bvLowered, bvRaised };

// Draws the edges of r: top and left in topColor, bottom and right in bottomColor, width
// pixels deep; returns what lies inside them.
TRect Frame3D(DeviceContext& dc, const TRect& r, TColor topColor, TColor bottomColor, int width);

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* owner);
  TPanelBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel value);
  TPanelBevel BevelInner() const { return bevelInner_; }
  void SetBevelInner(TPanelBevel value);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int value);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);

 protected:
  void Paint() override;
  void CMTextChanged(TMessage& m) override;

 private:
  TPanelBevel bevelOuter_ = TPanelBevel::bvRaised;
  TPanelBevel bevelInner_ = TPanelBevel::bvNone;
  int bevelWidth_ = 1;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
};

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public TControl {
 public:
  explicit TBevel(TComponent* owner);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape value);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle value);

 protected:
  void WndProc(TMessage& m) override;

 private:
  void Paint(DeviceContext& dc);
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};

class TCheckBox : public TCustomControl {
 public:
  explicit TCheckBox(TComponent* owner);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  // Toggles the tick, then fires OnClick.
  void Click() override;

 protected:
  void Paint() override;
  void KeyPress(char& key) override;
  void CMTextChanged(TMessage& m) override;
  void CMEnter(TMessage& m) override;
  void CMExit(TMessage& m) override;

 private:
  bool checked_ = false;
};

}  // namespace pw

#endif  // PLATFORM_UI_EXT_CONTROLS_H
