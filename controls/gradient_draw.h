// Drawing routines and style objects shared by the maker's buttons and data grid: banded
// two-colour gradients in four directions, bitmaps drawn with a transparent key colour, and
// the style classes whose setters repaint the control that owns them (only on a change).
#ifndef CONTROLS_GRADIENT_DRAW_H
#define CONTROLS_GRADIENT_DRAW_H

#include <cstdint>

#include "platform/gfx/canvas.h"
#include "platform/core/colors.h"
#include "platform/gfx/geometry.h"
#include "platform/ui/component.h"
#include "platform/ui/control.h"

namespace pw {
class TBitmap;
class DeviceContext;
}  // namespace pw

namespace qex {

using pw::TColor;

enum class TSMGradientDirection : std::uint8_t {
  fdNone = 0,
  fdTopToBottom = 1,
  fdBottomToTop = 2,
  fdLeftToRight = 3,
  fdRightToLeft = 4
};

// Fills rect with at most colors bands from start to end colour in the direction given.
void PaintGradientBands(pw::TCanvas& canvas, const pw::TRect& rect, TColor startColor, TColor endColor,
                        TSMGradientDirection direction, std::uint8_t colors);
// ColorToRGB with the palette-relative flag (0x02000000) added.
TColor ToPaletteColor(TColor color);
// The whole bitmap at (x, y) at its own size, leaving out pixels of the key colour.
void DrawBitmapKeyed(pw::TCanvas& canvas, int x, int y, pw::TBitmap& bitmap, TColor keyColor);
// A rectangle of the bitmap stretched onto the destination rectangle, leaving out the key
// colour (clNone: an opaque copy; clDefault: the bitmap's bottom-left pixel).
void DrawBitmapRectKeyed(pw::TCanvas& canvas, pw::TBitmap& bitmap, TColor keyColor, int dstX, int dstY, int dstW,
                         int dstH, int srcX, int srcY, int srcW, int srcH);
// The keyed copy under DrawBitmapRectKeyed. The palette is accepted for the original's
// signature; colours here are true colours, so it is not used.
void BlitWithColourKey(pw::DeviceContext& dest, int dstX, int dstY, int dstW, int dstH, const pw::DeviceContext& src,
                       int srcX, int srcY, int srcW, int srcH, TColor keyRGB, const void* palette);

class TqexBaseButton;

class TqexGradientDraw : public pw::TPersistent {
 public:
  explicit TqexGradientDraw(pw::TControl* owner);
  ~TqexGradientDraw() override;

  TSMGradientDirection Direction() const { return direction_; }
  void SetDirection(TSMGradientDirection value);
  TColor ColorFrom() const { return colorFrom_; }
  void SetColorFrom(TColor value);
  TColor ColorTo() const { return colorTo_; }
  void SetColorTo(TColor value);

 protected:
  // Repaints the owner control, when there is one.
  void Changed();

 private:
  pw::TControl* ownerControl_;
  TSMGradientDirection direction_ = TSMGradientDirection::fdTopToBottom;
  TColor colorFrom_ = 0xFFFFFF;
  TColor colorTo_ = 0xDDDDDD;
};

class TqexBaseButtonStyle : public TqexGradientDraw {
 public:
  explicit TqexBaseButtonStyle(TqexBaseButton* owner);
  ~TqexBaseButtonStyle() override;

  TColor FontColor() const { return fontColor_; }
  void SetFontColor(TColor value);
  TColor SolidColor() const { return solidColor_; }
  void SetSolidColor(TColor value);
  TColor BorderColor() const { return borderColor_; }
  void SetBorderColor(TColor value);
  pw::TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(pw::TBorderStyle value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  int ImageIndex() const { return imageIndex_; }

  // Same look: direction, both colours, font, solid and border colours, border style,
  // transparency and image index.
  bool SameStyle(const TqexBaseButtonStyle& other) const;

 protected:
  void SetImageIndexValue(int value);

 private:
  TqexBaseButton* ownerButton_;
  TColor fontColor_ = 0x000000;
  TColor solidColor_ = 0x808080;
  TColor borderColor_ = 0x000000;
  pw::TBorderStyle borderStyle_ = pw::TBorderStyle::bsSingle;
  bool transparent_ = false;
  int imageIndex_ = -1;
};

class TqexButtonStyle : public TqexBaseButtonStyle {
 public:
  using TqexBaseButtonStyle::TqexBaseButtonStyle;
  void SetImageIndex(int value) { SetImageIndexValue(value); }
};

class TqexPGButtonStyle : public TqexBaseButtonStyle {
 public:
  using TqexBaseButtonStyle::TqexBaseButtonStyle;
};

}  // namespace qex

#endif  // CONTROLS_GRADIENT_DRAW_H
