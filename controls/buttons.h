// The maker's push buttons: TqexBaseButton (shared behaviour: rounded, gradient-filled
// face, glyph and caption, an optional right-hand section that is a drop-down arrow, a
// drop-down button or a check box, a modal result), TqexButton (three styles, glyph or
// image-list image) and TqexPGButton (a predefined tick or cross glyph).
//
// Styles: Created (nothing painted at run time) --Loaded--> up / hot / down / disabled.
// The current style is chosen again on mouse enter and leave, on Enabled and Down changes
// (PickCurrentStyle), and set directly by mouse presses and releases.
#ifndef CONTROLS_BUTTONS_H
#define CONTROLS_BUTTONS_H

#include <memory>

#include "controls/gradient_draw.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/control.h"

namespace pw {
class TCustomImageList;
class TPopupMenu;
}  // namespace pw

namespace qex {

enum class TGlyphPosition { gpLeft, gpRight, gpTop, gpBottom };
enum class TSectionTypes { stStandard, stDDSplit, stDDButton, stCBBoth, stCBChecked, stCBUnchecked, stCBNone };
enum class TqexPGBtnKind { pgTick, pgCross };

class TFeatures : public pw::TPersistent {
 public:
  explicit TFeatures(TqexBaseButton* owner) : owner_(owner) {}

  TSectionTypes SectionType() const { return sectionType_; }
  void SetSectionType(TSectionTypes value);
  pw::TPopupMenu* DropDownMenu() const { return dropDownMenu_; }
  void SetDropDownMenu(pw::TPopupMenu* value);
  int SectionWidth() const { return sectionWidth_; }
  void SetSectionWidth(int value);
  bool FlatCheckBox() const { return flatCheckBox_; }
  void SetFlatCheckBox(bool value);

  // The section's type makes the button a toggle (each press flips Down).
  bool IsToggle() const;
  // The section takes its width away from the space that centres glyph and caption.
  bool TakesSpace() const;

 private:
  void Changed();
  TqexBaseButton* owner_;
  TSectionTypes sectionType_ = TSectionTypes::stStandard;
  pw::TPopupMenu* dropDownMenu_ = nullptr;
  int sectionWidth_ = 0;
  bool flatCheckBox_ = true;

  friend class TqexBaseButton;
};

// Where glyph and caption go (client coordinates).
struct TGlyphTextLayout {
  int GlyphX = 0, GlyphY = 0, TextX = 0, TextY = 0;
};

class TqexBaseButton : public pw::TCustomControl {
 public:
  explicit TqexBaseButton(pw::TComponent* owner);
  ~TqexBaseButton() override;

  int CornerRounding() const { return cornerRounding_; }
  void SetCornerRounding(int value);
  TGlyphPosition Layout() const { return layout_; }
  void SetLayout(TGlyphPosition value);
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int value) { modalResult_ = value; }
  TFeatures& Features() { return *features_; }
  bool Down() const { return down_; }
  void SetDown(bool value);
  pw::TBitmap& Glyph() { return *glyph_; }
  void SetGlyph(const pw::TBitmap& value);
  pw::TCustomImageList* Images() const { return images_; }
  void SetImages(pw::TCustomImageList* value);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);

  bool MouseInside() const { return mouseInside_; }
  TqexBaseButtonStyle* CurrentStyle() const { return currentStyle_; }
  TqexBaseButtonStyle& DisabledStyle() { return *disabledStyle_; }
  int EffectiveRounding() const { return effectiveRounding_; }
  int OutlineWidth() const { return outlineWidth_; }
  bool IsLoaded() const { return loaded_; }

  virtual TqexBaseButtonStyle* GetStyleOver() = 0;
  virtual TqexBaseButtonStyle* GetStyleDown() = 0;
  virtual TqexBaseButtonStyle* GetStyleUp() = 0;

  void Click() override;

  // Places glyph (gw x gh, 0 x 0 for none) and caption (tw x th, 0 x 0 for none) on a
  // button of the given size.
  static TGlyphTextLayout LayoutGlyphAndText(int width, int height, TGlyphPosition layout, const TFeatures& features,
                                             int gw, int gh, int tw, int th);

 protected:
  void Loaded() override;
  void Paint() override;
  void PickCurrentStyle();
  void MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;
  void MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;
  void CMMouseEnter(pw::TMessage& m) override;
  void CMMouseLeave(pw::TMessage& m) override;
  void CMEnabledChanged(pw::TMessage& m) override;
  void CMFontChanged(pw::TMessage& m) override;
  void CMTextChanged(pw::TMessage& m) override;
  // The focused button shows a dotted frame inside its edge.
  void CMEnter(pw::TMessage& m) override;
  void CMExit(pw::TMessage& m) override;
  void Notification(pw::TComponent* component, pw::TOperation operation) override;
  void SetCurrentStyle(TqexBaseButtonStyle* style) { currentStyle_ = style; }

 private:
  void PaintButton();
  void PaintFill(TqexBaseButtonStyle& style, const pw::TRect& area, const pw::TRegion& clip);
  void PaintSection();
  void PaintSplitArrow();
  void PaintSectionCheckBox();
  void SmoothCorners();

  int cornerRounding_ = 5;
  TGlyphPosition layout_ = TGlyphPosition::gpLeft;
  int modalResult_ = 0;
  std::unique_ptr<TFeatures> features_;
  bool down_ = false;
  std::unique_ptr<pw::TBitmap> glyph_;
  pw::TCustomImageList* images_ = nullptr;
  int imageIndex_ = -1;
  bool mouseInside_ = false;
  TqexBaseButtonStyle* currentStyle_ = nullptr;
  int outlineWidth_ = 0;
  std::unique_ptr<TqexBaseButtonStyle> disabledStyle_;
  int effectiveRounding_ = 5;
  bool loaded_ = false;

  friend class TFeatures;
};

class TqexButton : public TqexBaseButton {
 public:
  explicit TqexButton(pw::TComponent* owner);
  ~TqexButton() override;
  TqexButtonStyle& StyleOver() { return *styleOver_; }
  TqexButtonStyle& StyleDown() { return *styleDown_; }
  TqexButtonStyle& StyleUp() { return *styleUp_; }
  TqexBaseButtonStyle* GetStyleOver() override { return styleOver_.get(); }
  TqexBaseButtonStyle* GetStyleDown() override { return styleDown_.get(); }
  TqexBaseButtonStyle* GetStyleUp() override { return styleUp_.get(); }

 private:
  std::unique_ptr<TqexButtonStyle> styleOver_, styleDown_, styleUp_;
};

class TqexPGButton : public TqexBaseButton {
 public:
  explicit TqexPGButton(pw::TComponent* owner);
  ~TqexPGButton() override;
  TqexPGButtonStyle& StyleOver() { return *styleOver_; }
  TqexPGButtonStyle& StyleDown() { return *styleDown_; }
  TqexPGButtonStyle& StyleUp() { return *styleUp_; }
  TqexBaseButtonStyle* GetStyleOver() override { return styleOver_.get(); }
  TqexBaseButtonStyle* GetStyleDown() override { return styleDown_.get(); }
  TqexBaseButtonStyle* GetStyleUp() override { return styleUp_.get(); }
  TqexPGBtnKind PredefinedGlyph() const { return predefinedGlyph_; }
  void SetPredefinedGlyph(TqexPGBtnKind value);

 private:
  void ApplyPredefinedGlyph();
  std::unique_ptr<TqexPGButtonStyle> styleOver_, styleDown_, styleUp_;
  TqexPGBtnKind predefinedGlyph_ = TqexPGBtnKind::pgTick;
};

// Registers the program's button bitmaps ("DBBPOST", "DBBCANCEL"); runs once.
void RegisterButtonGlyphs();

}  // namespace qex

#endif  // CONTROLS_BUTTONS_H
