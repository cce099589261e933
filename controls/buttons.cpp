// Buttons: styles, state changes from mouse and properties, and painting (outline, fill,
// section, glyph, caption, corner smoothing).
#include "controls/buttons.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/gfx/device_context.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/image_list.h"
#include "platform/ui/menus.h"

namespace qex {

using pw::TBrushStyle;
using pw::TMessage;
using pw::TRect;
using pw::TRegion;

// ---- button styles ----

TqexBaseButtonStyle::TqexBaseButtonStyle(TqexBaseButton* owner) : TqexGradientDraw(owner), ownerButton_(owner) {}
// The style holds a plain pointer to its button; the button owns the style, not the reverse.
TqexBaseButtonStyle::~TqexBaseButtonStyle() { ownerButton_ = nullptr; }

// As in the setters below, an unchanged value returns before Changed(), so setting the same value
// again causes no further work.
void TqexBaseButtonStyle::SetFontColor(TColor value) {
  if (fontColor_ == value) return;
  fontColor_ = value;
  Changed();
}

void TqexBaseButtonStyle::SetSolidColor(TColor value) {
  if (solidColor_ == value) return;
  solidColor_ = value;
  Changed();
}

void TqexBaseButtonStyle::SetBorderColor(TColor value) {
  if (borderColor_ == value) return;
  borderColor_ = value;
  Changed();
}

void TqexBaseButtonStyle::SetBorderStyle(pw::TBorderStyle value) {
  if (borderStyle_ == value) return;
  borderStyle_ = value;
  Changed();
}

void TqexBaseButtonStyle::SetTransparent(bool value) {
  if (transparent_ == value) return;
  transparent_ = value;
  Changed();
}

// An index of -1 makes PaintButton fall back to the button's own image index.
void TqexBaseButtonStyle::SetImageIndexValue(int value) {
  if (imageIndex_ == value) return;
  imageIndex_ = value;
  Changed();
}

// Compares the gradient settings and each property set above. PaintButton uses it to find states
// that would look alike, so a new property that affects the look has to be added here too.
bool TqexBaseButtonStyle::SameStyle(const TqexBaseButtonStyle& o) const {
  return Direction() == o.Direction() && ColorFrom() == o.ColorFrom() && ColorTo() == o.ColorTo() &&
         fontColor_ == o.fontColor_ && solidColor_ == o.solidColor_ && borderColor_ == o.borderColor_ &&
         borderStyle_ == o.borderStyle_ && transparent_ == o.transparent_ && imageIndex_ == o.imageIndex_;
}

// ---- features ----

void TFeatures::Changed() {
  // The button's destructor clears owner_, so a late change no longer reaches a button that is
  // being destroyed.
  if (owner_) owner_->Invalidate();
}

void TFeatures::SetSectionType(TSectionTypes value) {
  if (sectionType_ == value) return;
  sectionType_ = value;
  // Selecting a section type gives the section a usable width if it had none; a width already set
  // is kept.
  if (sectionWidth_ <= 0) sectionWidth_ = 15;
  Changed();
}

// The free notification lets the button's Notification clear this pointer when the menu is
// destroyed first. The old menu is deregistered before the new one is registered. Removing the
// menu also drops the section width to 0, while setting one restores 15 only if the width was 0.
void TFeatures::SetDropDownMenu(pw::TPopupMenu* value) {
  if (dropDownMenu_ && owner_) owner_->RemoveFreeNotification(dropDownMenu_);
  dropDownMenu_ = value;
  if (dropDownMenu_ && owner_) owner_->FreeNotification(dropDownMenu_);
  if (!value)
    sectionWidth_ = 0;
  else if (sectionWidth_ == 0)
    sectionWidth_ = 15;
  Changed();
}

// The stored width ends up as 0 or within 15 to 30: 8 becomes 15, 40 becomes 30 and -3 becomes 0.
// The early return compares the value as passed in, before this adjustment.
void TFeatures::SetSectionWidth(int value) {
  if (sectionWidth_ == value) return;
  if (value > 30)
    value = 30;
  else if (value >= 1 && value <= 14)
    value = 15;
  else if (value < 0)
    value = 0;
  sectionWidth_ = value;
  Changed();
}

void TFeatures::SetFlatCheckBox(bool value) {
  if (flatCheckBox_ == value) return;
  flatCheckBox_ = value;
  Changed();
}

// These types keep down_ between clicks. stCBNone is among them although it draws no box and, as
// TakesSpace shows, reserves no room for one.
bool TFeatures::IsToggle() const {
  return sectionType_ == TSectionTypes::stCBBoth || sectionType_ == TSectionTypes::stCBChecked ||
         sectionType_ == TSectionTypes::stCBUnchecked || sectionType_ == TSectionTypes::stCBNone;
}

// The types whose section narrows the area in which a left or right layout centres glyph and
// caption.
bool TFeatures::TakesSpace() const {
  return sectionType_ == TSectionTypes::stDDSplit || sectionType_ == TSectionTypes::stCBBoth ||
         sectionType_ == TSectionTypes::stCBChecked || sectionType_ == TSectionTypes::stCBUnchecked;
}

// ---- TqexBaseButton ----

TqexBaseButton::TqexBaseButton(pw::TComponent* owner)
    : TCustomControl(owner),
      features_(std::make_unique<TFeatures>(this)),
      glyph_(std::make_unique<pw::TBitmap>()),
      disabledStyle_(std::make_unique<TqexBaseButtonStyle>(this)) {
  // A paint consists of several passes over the same pixels; double buffering keeps the
  // intermediate ones off the screen.
  SetDoubleBuffered(true);
  SetTabStop(false);
}

TqexBaseButton::~TqexBaseButton() {
  // Cleared first, because features_ calls back into its owner on changes.
  features_->owner_ = nullptr;
  // This pointer never owns a style. It refers to disabledStyle_ or to a style held by the derived
  // class.
  currentStyle_ = nullptr;
}

void TqexBaseButton::Loaded() {
  // The disabled look is fixed here, so colours given to this style before loading are
  // overwritten.
  disabledStyle_->SetColorFrom(0x808080);
  disabledStyle_->SetColorTo(0xFFFFFF);
  disabledStyle_->SetFontColor(0x808080);
  effectiveRounding_ = cornerRounding_;
  TCustomControl::Loaded();
  loaded_ = true;
  Invalidate();
}

void TqexBaseButton::Paint() {
  // At run time nothing is drawn until Loaded has set the disabled colours and the rounding; the
  // designer paints at once.
  if (!loaded_ && !IsDesigning()) return;
  PaintButton();
}

// The order of the tests is the priority: disabled beats down, down beats hover, and up is what
// remains. Call this after changing down_ or mouseInside_, since it only reads them.
void TqexBaseButton::PickCurrentStyle() {
  if (!Enabled())
    currentStyle_ = disabledStyle_.get();
  else if (down_)
    currentStyle_ = GetStyleDown();
  else if (mouseInside_)
    currentStyle_ = GetStyleOver();
  else
    currentStyle_ = GetStyleUp();
}

void TqexBaseButton::SetCornerRounding(int value) {
  // A rounding outside 0 to 10 is ignored, not clamped, so the previous value stays.
  if (value == cornerRounding_ || value < 0 || value > 10) return;
  cornerRounding_ = value;
  effectiveRounding_ = value;
  Invalidate();
}

void TqexBaseButton::SetLayout(TGlyphPosition value) {
  if (layout_ == value) return;
  layout_ = value;
  Invalidate();
}

void TqexBaseButton::SetDown(bool value) {
  if (down_ == value) return;
  down_ = value;
  PickCurrentStyle();
  Invalidate();
}

void TqexBaseButton::SetGlyph(const pw::TBitmap& value) {
  if (!glyph_) glyph_ = std::make_unique<pw::TBitmap>();
  glyph_->Assign(value);
  Invalidate();
}

void TqexBaseButton::SetImages(pw::TCustomImageList* value) {
  if (images_ == value) return;
  if (images_) RemoveFreeNotification(images_);
  images_ = value;
  // Registered so that Notification can null images_ when the list is destroyed before the button.
  if (images_) FreeNotification(images_);
  Invalidate();
}

void TqexBaseButton::SetImageIndex(int value) {
  if (imageIndex_ == value) return;
  imageIndex_ = value;
  Invalidate();
}

void TqexBaseButton::Notification(pw::TComponent* component, pw::TOperation operation) {
  TCustomControl::Notification(component, operation);
  if (operation != pw::TOperation::opRemove) return;
  if (component == images_) images_ = nullptr;
  // Written directly instead of through SetDropDownMenu, which would try to deregister from the
  // component now going away. The section width therefore stays as it was.
  if (component == features_->dropDownMenu_) features_->dropDownMenu_ = nullptr;
}

void TqexBaseButton::Click() {
  // The inherited click comes first, so its handling is done before the form receives a modal
  // result. A result of 0 leaves the form alone.
  TCustomControl::Click();
  if (Enabled() && modalResult_ != 0)
    if (pw::TCustomForm* form = ParentForm()) form->SetModalResult(modalResult_);
}

void TqexBaseButton::MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  if (!Enabled()) return;
  TCustomControl::MouseDown(button, shift, x, y);
  // A toggle flips on press, not on release. The pressed style is shown in either case, and
  // MouseUp then settles on the style that fits the new state.
  if (features_->IsToggle()) down_ = !down_;
  currentStyle_ = GetStyleDown();
  // Repainted before the popup below, so that the button already looks pressed when the menu
  // opens.
  Repaint();
  const TSectionTypes type = features_->SectionType();
  // stDDButton opens the menu from anywhere on the button, stDDSplit only from its section. With a
  // width of 100 and a section of 15, x must be 86 or more, which is just right of the divider
  // PaintSection draws at 85.
  if (type == TSectionTypes::stDDButton ||
      (type == TSectionTypes::stDDSplit && x > Width() - features_->SectionWidth())) {
    if (features_->DropDownMenu()) {
      const pw::TPoint p = pw::Application().CursorPos();
      features_->DropDownMenu()->Popup(p.X, p.Y);
    }
  }
}

void TqexBaseButton::MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  if (!Enabled()) return;
  TCustomControl::MouseUp(button, shift, x, y);
  // Only a toggle keeps the pressed look after release. Other types return to the hover or up
  // style, depending on where the mouse is.
  if (features_->IsToggle() && down_)
    currentStyle_ = GetStyleDown();
  else if (mouseInside_)
    currentStyle_ = GetStyleOver();
  else
    currentStyle_ = GetStyleUp();
  Repaint();
}

void TqexBaseButton::CMMouseEnter(TMessage& m) {
  TCustomControl::CMMouseEnter(m);
  // Set before PickCurrentStyle, which reads it to choose the hover style.
  mouseInside_ = true;
  PickCurrentStyle();
  Invalidate();
}

void TqexBaseButton::CMMouseLeave(TMessage& m) {
  TCustomControl::CMMouseLeave(m);
  mouseInside_ = false;
  PickCurrentStyle();
  Invalidate();
}

void TqexBaseButton::CMEnabledChanged(TMessage& m) {
  TCustomControl::CMEnabledChanged(m);
  PickCurrentStyle();
  Invalidate();
}

void TqexBaseButton::CMFontChanged(TMessage&) {
  SetParentFont(false);
  Invalidate();
}

void TqexBaseButton::CMTextChanged(TMessage& m) {
  TCustomControl::CMTextChanged(m);
  Invalidate();
}

// Centres glyph and caption as one block and returns the top left point of each. For a width of
// 100, a split section of 15, a glyph 16 wide and a caption 40 wide, w is 84 and the block 58, so
// the glyph starts at 42 - 29 = 13 and the text at 13 + 16 + 2 = 31.
TGlyphTextLayout TqexBaseButton::LayoutGlyphAndText(int width, int height, TGlyphPosition layout,
                                                    const TFeatures& features, int gw, int gh, int tw, int th) {
  // The gap of 2 exists only between two things; a glyph or caption alone is centred without it.
  const int g = (gw > 0 || gh > 0) && (tw > 0 || th > 0) ? 2 : 0;
  const double w = features.TakesSpace() ? width - features.SectionWidth() - 1 : width;
  // Rounds toward zero, also for content larger than the button: 25 - 26.5 gives -1, not -2.
  auto trunc = [](double v) { return static_cast<int>(std::trunc(v)); };
  TGlyphTextLayout l;
  switch (layout) {
    case TGlyphPosition::gpLeft:
    case TGlyphPosition::gpRight:
      if (layout == TGlyphPosition::gpLeft) {
        l.GlyphX = trunc(w / 2.0 - (gw + tw + g) / 2.0);
        l.TextX = l.GlyphX + gw + g;
      } else {
        l.TextX = trunc(w / 2.0 - (gw + tw + g) / 2.0);
        l.GlyphX = l.TextX + tw + g;
      }
      l.GlyphY = trunc(height / 2.0 - gh / 2.0);
      l.TextY = trunc(height / 2.0 - th / 2.0);
      break;
    case TGlyphPosition::gpTop:
    case TGlyphPosition::gpBottom:
      l.GlyphX = trunc(width / 2.0 - gw / 2.0);
      l.TextX = trunc(width / 2.0 - tw / 2.0);
      if (layout == TGlyphPosition::gpTop) {
        l.GlyphY = trunc(height / 2.0 - (gh + th + g) / 2.0);
        l.TextY = l.GlyphY + gh + g;
      } else {
        l.TextY = trunc(height / 2.0 - (gh + th + g) / 2.0);
        l.GlyphY = l.TextY + th + g;
      }
      break;
  }
  return l;
}

// The face of a style over area: the parent's background and content showing through, a
// gradient, or (when clip is empty) a solid rounded rectangle.
void TqexBaseButton::PaintFill(TqexBaseButtonStyle& style, const TRect& area, const TRegion& clip) {
  pw::TCanvas& canvas = Canvas();
  pw::DeviceContext* dc = canvas.Handle();
  if (!dc) return;
  // The clip region and the shifted origin set below must not reach later drawing; RestoreDC at
  // the end undoes both.
  const int saved = dc->SaveDC();
  dc->SelectClipRgn(&clip);
  if (style.Transparent()) {
    if (pw::TWinControl* parent = Parent()) {
      // Makes the parent draw in its own coordinates: for a button at (40, 10), the parent's point
      // (45, 12) lands on the button's (5, 2). The background is requested before the content,
      // which goes on top of it.
      dc->SetWindowOrg(Left(), Top());
      parent->Perform(pw::WM_ERASEBKGND, reinterpret_cast<pw::WPARAM>(dc));
      parent->Perform(pw::WM_PAINT, reinterpret_cast<pw::WPARAM>(dc));
    }
  } else if (style.Direction() != TSMGradientDirection::fdNone) {
    PaintGradientBands(canvas, area, style.ColorFrom(), style.ColorTo(), style.Direction(), 255);
  } else {
    canvas.Brush().SetColor(style.SolidColor());
    canvas.FillRect(area);
  }
  dc->RestoreDC(saved);
}

// Paints from back to front: outline, face, section, glyph, caption, corner repair and focus
// frame. It also sets effectiveRounding_ and outlineWidth_, which PaintSection,
// PaintSectionCheckBox and SmoothCorners read, so those are only meaningful when called from here.
void TqexBaseButton::PaintButton() {
  pw::TCanvas& canvas = Canvas();
  if (!canvas.Handle()) return;
  // No style may have been chosen yet, and the reference below needs one.
  if (!currentStyle_) PickCurrentStyle();
  TqexBaseButtonStyle& cs = *currentStyle_;
  const int w = Width(), h = Height();
  // Limits the rounding to 30 percent of the shorter side: a button of 80 by 25 with rounding 10
  // gets trunc(7.5) = 7.
  const int r = std::min(cornerRounding_, static_cast<int>(std::trunc(0.3 * std::min(w, h))));
  effectiveRounding_ = r;

  if (!IsDesigning()) {
    TqexBaseButtonStyle* over = GetStyleOver();
    TqexBaseButtonStyle* down = GetStyleDown();
    TqexBaseButtonStyle* up = GetStyleUp();
    // A hover style identical to the up style would give no feedback, so its gradient takes the
    // next direction in the enum. The change stays in the style, and the next paint finds the two
    // different and leaves them. Since cs refers to the same object, this paint already uses the
    // new direction.
    if (&cs == over && up->SameStyle(*over) && up->Direction() != TSMGradientDirection::fdRightToLeft)
      over->SetDirection(static_cast<TSMGradientDirection>(static_cast<int>(up->Direction()) + 1));
    else if (&cs == down && down->SameStyle(*over) && up->Direction() != TSMGradientDirection::fdRightToLeft)
      down->SetDirection(static_cast<TSMGradientDirection>(static_cast<int>(over->Direction()) + 1));
  }

  const int imageIndex = cs.ImageIndex() != -1 ? cs.ImageIndex() : imageIndex_;

  // A transparent or gradient face is filled through a clip region and has no border of its own,
  // so the outline is drawn first and the fill starts one pixel further in. A solid face gets its
  // border from RoundRect below, hence outlineWidth_ 0.
  if (cs.BorderStyle() == pw::TBorderStyle::bsSingle &&
      (cs.Transparent() || cs.Direction() != TSMGradientDirection::fdNone)) {
    canvas.Pen().SetColor(cs.BorderColor());
    canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.RoundRect(0, 0, w, h, r, r);
    outlineWidth_ = 1;
  } else {
    outlineWidth_ = 0;
  }
  const int b = outlineWidth_;
  if (cs.Transparent() || cs.Direction() != TSMGradientDirection::fdNone) {
    PaintFill(cs, ClientRect(), TRegion::CreateRoundRectRgn(b, b, w, h, r, r));
  } else {
    canvas.Brush().SetColor(cs.SolidColor());
    canvas.Pen().SetColor(cs.BorderColor());
    canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
    canvas.RoundRect(b, b, w - b, h - b, r, r);
  }

  const TSectionTypes type = features_->SectionType();
  if (type != TSectionTypes::stStandard) {
    // Only the hover style sets the section off from the face. This comes before the arrow and
    // check box, which its fill would otherwise cover.
    if (&cs == GetStyleOver()) PaintSection();
    if (type == TSectionTypes::stDDSplit)
      PaintSplitArrow();
    else if (type == TSectionTypes::stCBBoth || type == TSectionTypes::stCBChecked || type == TSectionTypes::stCBUnchecked)
      PaintSectionCheckBox();
  }

  // The font must be in place before TextExtent, because the measured caption also decides where
  // the glyph goes.
  canvas.Font().Assign(Font());
  canvas.Font().SetColor(cs.FontColor());
  const pw::AnsiString& caption = Caption();
  int tw = 0, th = 0;
  if (!caption.empty()) {
    const pw::TSize s = canvas.TextExtent(caption);
    tw = s.cx;
    th = s.cy;
  }
  // An index outside the list counts as no image. A glyph of the button's own takes precedence
  // over the list.
  const bool hasImage = imageIndex >= 0 && images_ && imageIndex < images_->Count();
  TGlyphTextLayout l;
  if (!glyph_->Empty() || hasImage) {
    pw::TBitmap bmp;
    bmp.SetTransparent(true);
    if (!Enabled()) bmp.SetMonochrome(true);
    if (!glyph_->Empty())
      bmp.SetSize(glyph_->Width(), glyph_->Height());
    else
      bmp.SetSize(images_->Width(), images_->Height());
    // A white ground gives defined colours to pixels that the picture leaves untouched.
    bmp.Canvas().Brush().SetColor(pw::clWhite);
    bmp.Canvas().FillRect(pw::Rect(0, 0, bmp.Width(), bmp.Height()));
    if (!glyph_->Empty())
      bmp.Canvas().Draw(0, 0, *glyph_);
    else
      images_->GetBitmap(imageIndex, bmp);
    l = LayoutGlyphAndText(w, h, layout_, *features_, bmp.Width(), bmp.Height(), tw, th);
    // The bottom left pixel names the transparent colour. Pixels of that colour are skipped
    // wherever they occur, inside the picture too. When disabled, the remaining ones are all
    // painted in one grey, leaving a silhouette.
    const TColor key = bmp.Pixel(0, bmp.Height() - 1);
    for (int row = 0; row < bmp.Height(); ++row)
      for (int col = 0; col < bmp.Width(); ++col) {
        const TColor p = bmp.Pixel(col, row);
        if (p != key) canvas.SetPixel(l.GlyphX + col, l.GlyphY + row, Enabled() ? p : 0x808080);
      }
  } else {
    // Without a picture the glyph size is zero, so the gap vanishes and the caption is centred
    // alone.
    l = LayoutGlyphAndText(w, h, layout_, *features_, 0, 0, tw, th);
  }

  if (!caption.empty()) {
    // Keeps the text output from filling the face behind the letters.
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.TextOut(l.TextX, l.TextY, caption);
  }

  // Works on finished pixels, so it has to follow the drawing above. The focus frame comes after
  // it and is not altered.
  if (cs.Direction() != TSMGradientDirection::fdNone) SmoothCorners();
  if (Focused()) canvas.DrawFocusRect(pw::Rect(3, 3, w - 3, h - 3));
}

void TqexBaseButton::CMEnter(pw::TMessage& m) {
  // The focus frame is part of PaintButton, so gaining focus needs a repaint, as does losing it in
  // CMExit.
  Invalidate();
  pw::TCustomControl::CMEnter(m);
}

void TqexBaseButton::CMExit(pw::TMessage& m) {
  Invalidate();
  pw::TCustomControl::CMExit(m);
}

void TqexBaseButton::PaintSection() {
  const TSectionTypes type = features_->SectionType();
  if (type != TSectionTypes::stDDSplit && type != TSectionTypes::stCBBoth && type != TSectionTypes::stCBChecked &&
      type != TSectionTypes::stCBUnchecked)
    return;
  TqexBaseButtonStyle& cs = *currentStyle_;
  const int w = Width(), h = Height(), b = outlineWidth_, r = effectiveRounding_;
  const int sw = features_->SectionWidth();
  // Starts one pixel right of the divider: with a width of 100 and a section of 15, the divider is
  // at 85 and the fill begins at 86.
  const TRect section = pw::Rect(w - sw + 1, b, w - b, h - b);
  // The section touches the right edge, so it is cut to the same rounded shape as the face;
  // otherwise it would fill the corners.
  const TRegion clip = TRegion(section).Intersect(TRegion::CreateRoundRectRgn(b, b, w, h, r, r));
  if (!clip.IsEmpty()) PaintFill(cs, section, clip);
  if (cs.BorderStyle() == pw::TBorderStyle::bsSingle) {
    pw::TCanvas& canvas = Canvas();
    canvas.Pen().SetColor(cs.BorderColor());
    canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
    canvas.Pen().SetWidth(1);
    canvas.MoveTo(w - sw, 0);
    canvas.LineTo(w - sw, h);
  }
}

void TqexBaseButton::PaintSplitArrow() {
  pw::TCanvas& canvas = Canvas();
  canvas.Pen().SetColor(pw::clBlack);
  canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
  const int bx = Width() - features_->SectionWidth() + 2, m = Height() / 2;
  // The first three points outline a small downward triangle, and the last two go back across it
  // to fill the inside. For a button of 100 by 24 with a section of 15, bx is 87 and m is 12, so
  // the corners are (90, 12), (94, 12) and (92, 14).
  canvas.Polyline({{bx + 3, m}, {bx + 7, m}, {bx + 5, m + 2}, {bx + 3, m}, {bx + 6, m + 2}});
  canvas.MoveTo(bx + 2, m - 1);
  canvas.LineTo(bx + 9, m - 1);
}

void TqexBaseButton::PaintSectionCheckBox() {
  const TSectionTypes type = features_->SectionType();
  // stCBChecked shows its box only while down and stCBUnchecked only while up; stCBBoth shows one
  // in both states.
  if ((type == TSectionTypes::stCBChecked && !down_) || (type == TSectionTypes::stCBUnchecked && down_)) return;
  const int sw = features_->SectionWidth();
  // The largest square that fits in the section inside the outline. With a button of 100 by 24, a
  // section of 15 and an outline of 1, s is 13, x is 86 and y is 5.
  const int s = std::min(sw, Height()) - 2 * outlineWidth_;
  const int x = Width() - sw + outlineWidth_, y = (Height() - s) / 2;
  unsigned state = pw::DFCS_BUTTONCHECK;
  if (down_) state |= pw::DFCS_CHECKED;
  if (features_->FlatCheckBox()) state |= pw::DFCS_FLAT;
  if (pw::DeviceContext* dc = Canvas().Handle()) pw::DrawFrameControl(*dc, pw::Rect(x, y, x + s, y + s), pw::DFC_BUTTON, state);
}

// Closes gaps between the rounded outline and the fill. Each column of a corner is walked from the
// outer edge inward; once a pixel of another colour has been met, a further background pixel is
// taken as a gap and gets the colour two columns nearer the middle.
void TqexBaseButton::SmoothCorners() {
  pw::TCanvas& canvas = Canvas();
  const int r = effectiveRounding_, w = Width(), h = Height();
  // With square corners, pixel (0, 0) belongs to the button itself and could not serve as the
  // background colour.
  if (r <= 0) return;
  const TColor background = canvas.Pixel(0, 0);
  for (int corner = 0; corner < 4; ++corner) {
    // Corners 0 to 3 are top left, top right, bottom left and bottom right.
    const bool left = corner == 0 || corner == 2, top = corner < 2;
    for (int i = 0; i < r; ++i) {
      const int x = left ? i : w - 1 - i;
      const int inner = left ? x + 2 : x - 2;
      bool met = false;
      for (int j = 0; j < r; ++j) {
        const int y = top ? j : h - 1 - j;
        const TColor p = canvas.Pixel(x, y);
        if (p != background)
          met = true;
        else if (met)
          canvas.SetPixel(x, y, canvas.Pixel(inner, y));
      }
    }
  }
}

// ---- TqexButton, TqexPGButton ----

TqexButton::TqexButton(pw::TComponent* owner)
    : TqexBaseButton(owner),
      styleOver_(std::make_unique<TqexButtonStyle>(this)),
      styleDown_(std::make_unique<TqexButtonStyle>(this)),
      styleUp_(std::make_unique<TqexButtonStyle>(this)) {
  // The base constructor runs before these styles exist, so the starting style can only be set
  // here.
  SetCurrentStyle(styleUp_.get());
}

// The styles are destroyed before the base class destructor runs, so the base must let go of its
// pointer now.
TqexButton::~TqexButton() { SetCurrentStyle(nullptr); }

TqexPGButton::TqexPGButton(pw::TComponent* owner)
    : TqexBaseButton(owner),
      styleOver_(std::make_unique<TqexPGButtonStyle>(this)),
      styleDown_(std::make_unique<TqexPGButtonStyle>(this)),
      styleUp_(std::make_unique<TqexPGButtonStyle>(this)) {
  // Called directly because SetPredefinedGlyph returns early for the value the button already has,
  // which would leave the default glyph unloaded.
  ApplyPredefinedGlyph();
  SetCurrentStyle(styleUp_.get());
}

TqexPGButton::~TqexPGButton() { SetCurrentStyle(nullptr); }

void TqexPGButton::SetPredefinedGlyph(TqexPGBtnKind value) {
  if (predefinedGlyph_ == value) return;
  predefinedGlyph_ = value;
  ApplyPredefinedGlyph();
  Invalidate();
}

void TqexPGButton::ApplyPredefinedGlyph() {
  // Must come before the load, which finds the bitmap by the name registered there.
  RegisterButtonGlyphs();
  Glyph().SetTransparent(true);
  // Every kind other than pgTick loads the cancel bitmap.
  Glyph().LoadFromResourceName(predefinedGlyph_ == TqexPGBtnKind::pgTick ? "DBBPOST" : "DBBCANCEL");
  Invalidate();
}

// ---- the button bitmaps ----

namespace {

// Sixteen rows of sixteen characters, matching the 16 passed to BitmapFromRows. A '#' is painted
// and the rest becomes white; the bottom left must stay '.', since PaintButton takes that pixel as
// the transparent colour.
const char* const kTickRows[] = {
    "................", "................", "................", "............##..",
    "...........###..", "..........###...", ".........###....", "..##....###.....",
    "..###..###......", "...#####........", "....###.........", ".....#..........",
    "................", "................", "................", "................",
};

const char* const kCrossRows[] = {
    "................", "................", "...##......##...", "...###....###...",
    "....###..###....", ".....######.....", "......####......", "......####......",
    ".....######.....", "....###..###....", "...###....###...", "...##......##...",
    "................", "................", "................", "................",
};

}  // namespace

void RegisterButtonGlyphs() {
  static std::once_flag once;
  // Each glyph change comes through here, possibly from several threads; the registration runs
  // once and later calls pass straight through.
  std::call_once(once, [] {
    pw::RegisterBitmapResource("DBBPOST", [](pw::TBitmap& b) {
      pw::BitmapFromRows(b, kTickRows, 16, [](char c) { return c == '#' ? pw::RGB(0, 128, 0) : pw::clWhite; });
    });
    pw::RegisterBitmapResource("DBBCANCEL", [](pw::TBitmap& b) {
      pw::BitmapFromRows(b, kCrossRows, 16, [](char c) { return c == '#' ? pw::RGB(192, 0, 0) : pw::clWhite; });
    });
  });
}

}  // namespace qex
