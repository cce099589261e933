// The maker's lookup edits: TluBaseClass, a flat masked edit with a small gradient button at
// its right edge that starts a lookup (DoLookup), and TluButton, that button. The edit has
// the flat edit's look (frame in BorderColor, BorderColorHot under the mouse, ColorEditing
// while focused); the button shows while the edit has the focus or the mouse, and hides
// when both have left. Ctrl+A, C, D, V and X select all, copy, clear, paste and cut.
#ifndef CONTROLS_LOOKUP_EDIT_H
#define CONTROLS_LOOKUP_EDIT_H

#include <functional>
#include <memory>

#include "controls/flat_edit.h"
#include "platform/core/alignment.h"
#include "platform/core/variant.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/mask_edit.h"

namespace qex {

enum class TAfterLookupMode { alInternal, alExternal };

using TAfterLookupEvent =
    std::function<void(pw::TObject* sender, const pw::Variant& key, const pw::Variant& data, TAfterLookupMode mode)>;
using TDrawCaptionEvent = std::function<void(pw::TCanvas& drawOn, pw::TRect& area)>;

class TluBaseClass;

class TluButton : public pw::TCustomControl {
 public:
  explicit TluButton(TluBaseClass* owner);
  ~TluButton() override;

  TColor ColorBegin() const { return colorBegin_; }
  void SetColorBegin(TColor value);
  TColor ColorEnd() const { return colorEnd_; }
  void SetColorEnd(TColor value);
  TColor HotColorBegin() const { return hotColorBegin_; }
  void SetHotColorBegin(TColor value) { hotColorBegin_ = value; }
  TColor HotColorEnd() const { return hotColorEnd_; }
  void SetHotColorEnd(TColor value) { hotColorEnd_ = value; }
  // Repaints on a change only: the edit sets it each time it paints its border.
  void SetFrameColor(TColor value);
  bool Hot() const { return hot_; }
  bool IsDown() const { return !up_; }
  // The width always follows the height.
  void SetBounds(int left, int top, int width, int height) override;
  void Click() override;

  TDrawCaptionEvent OnDrawCaption;

 protected:
  void Paint() override;
  void WMEraseBkgnd(pw::TMessage& m) override;
  void CMEnter(pw::TMessage& m) override;
  void CMExit(pw::TMessage& m) override;
  void CMMouseEnter(pw::TMessage& m) override;
  void CMMouseLeave(pw::TMessage& m) override;
  void MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;
  void MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;

 private:
  void SwapColors();

  TluBaseClass* owner_;
  TColor colorBegin_ = 0x800000;
  TColor colorEnd_ = 0xFFFF00;
  TColor hotColorBegin_ = 0x0000FF;
  TColor hotColorEnd_ = 0xFFFFFF;
  TColor frameColor_ = 0xC0C0C0;
  pw::TBitmap bitmap_;
  bool up_ = true;
  bool hot_ = false;
  bool justClicked_ = false;
};

class TluBaseClass : public TqexFlatControl<pw::TCustomMaskEdit> {
 public:
  explicit TluBaseClass(pw::TComponent* owner);
  ~TluBaseClass() override;

  pw::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(pw::TAlignment value);
  bool LookupAllowed() const { return lookupAllowed_; }
  void SetLookupAllowed(bool value);
  TColor ButtonColor() const { return buttonColor_; }
  void SetButtonColor(TColor value);
  TColor ButtonColorHot() const { return buttonColorHot_; }
  void SetButtonColorHot(TColor value);
  TColor ButtonGradientTo() const { return buttonGradientTo_; }
  void SetButtonGradientTo(TColor value);
  TluButton* Button() const { return button_; }

  void SetBounds(int left, int top, int width, int height) override;
  // Empties the text and the lookup's key and data.
  void Clear();
  // Starts the lookup; the base has none.
  virtual void DoLookup() {}
  // A double click on the edit itself does nothing here (OnDblClick does not fire).
  void DblClick() override {}

  pw::Variant LookupKey;
  pw::Variant LookupData;

  TRightClickEvent OnRightClick;
  pw::TNotifyEvent OnLookup;
  pw::TNotifyEvent BeforeLookup;
  TAfterLookupEvent AfterLookup;
  pw::TNotifyEvent OnClear;

 protected:
  pw::TRect TextArea() const override;
  void DrawFlatBorder() override;
  void CMEnter(pw::TMessage& m) override;
  void CMExit(pw::TMessage& m) override;
  void CMMouseEnter(pw::TMessage& m) override;
  void CMMouseLeave(pw::TMessage& m) override;
  void KeyDown(std::uint16_t& key, pw::TShiftState shift) override;
  void KeyPress(char& key) override;
  void WMRButtonDown(pw::TMessage& m) override;

 private:
  void PlaceButton();
  // The button saw the mouse go: the border cools, and the button hides unless the mouse
  // went back into the edit.
  void ButtonMouseLeft(bool hideButton);

  TluButton* button_ = nullptr;
  pw::TAlignment alignment_ = pw::TAlignment::taLeftJustify;
  bool lookupAllowed_ = true;
  TColor buttonColor_ = 0xC0C0C0;
  TColor buttonColorHot_ = 0x0000FF;
  TColor buttonGradientTo_ = 0xFFFFFF;

  friend class TluButton;
};

}  // namespace qex

#endif  // CONTROLS_LOOKUP_EDIT_H
