// Gradient bands, keyed bitmap drawing and the style objects.
#include "controls/gradient_draw.h"

#include <algorithm>

#include "platform/core/mul_div.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"

namespace qex {

using pw::TBrushStyle;
using pw::TRect;

// Splits the rectangle into n equal bands along the direction and fills what the integer division
// leaves over with the last colour. For a height of 10 and 4 colours, n is 4 and each band 2 high,
// covering rows 0 to 7; rows 8 and 9 are the rest. A red difference of 90 gives steps of 0, 30, 60
// and 90.
void PaintGradientBands(pw::TCanvas& canvas, const TRect& rect, TColor startColor, TColor endColor,
                        TSMGradientDirection direction, std::uint8_t colors) {
  if (direction == TSMGradientDirection::fdNone || rect.IsEmpty()) return;
  if (colors < 2) {
    canvas.Brush().SetColor(startColor);
    canvas.FillRect(rect);
    return;
  }
  // System colours must be resolved to RGB before their channels can be taken apart.
  const TColor s = pw::ColorToRGB(startColor), e = pw::ColorToRGB(endColor);
  const bool reversed = direction == TSMGradientDirection::fdBottomToTop || direction == TSMGradientDirection::fdRightToLeft;
  // A reversed direction swaps the end colours, so the bands can always be laid from the top or
  // left.
  const TColor first = reversed ? e : s, last = reversed ? s : e;
  const int dr = pw::GetRValue(last) - pw::GetRValue(first);
  const int dg = pw::GetGValue(last) - pw::GetGValue(first);
  const int db = pw::GetBValue(last) - pw::GetBValue(first);
  const bool vertical = direction == TSMGradientDirection::fdTopToBottom || direction == TSMGradientDirection::fdBottomToTop;
  const int length = vertical ? rect.Height() : rect.Width();
  // At least 2, because the colour steps divide by n - 1. A length of 1 then gives a band of 0,
  // and the rest alone paints the single row or column.
  const int n = std::max(2, std::min<int>(colors, length));
  const int band = length / n;
  canvas.Pen().SetStyle(pw::TPenStyle::psSolid);
  canvas.Pen().SetMode(pw::TPenMode::pmCopy);
  if (band > 0) {
    for (int i = 0; i < n; ++i) {
      const TColor c = pw::RGB(pw::GetRValue(first) + pw::MulDiv(i, dr, n - 1), pw::GetGValue(first) + pw::MulDiv(i, dg, n - 1),
                               pw::GetBValue(first) + pw::MulDiv(i, db, n - 1));
      canvas.Brush().SetColor(c);
      if (vertical)
        canvas.FillRect(pw::Rect(rect.Left, rect.Top + i * band, rect.Right, rect.Top + (i + 1) * band));
      else
        canvas.FillRect(pw::Rect(rect.Left + i * band, rect.Top, rect.Left + (i + 1) * band, rect.Bottom));
    }
  }
  const int rest = length % n;
  if (rest > 0) {
    canvas.Brush().SetColor(reversed ? startColor : endColor);
    if (vertical)
      canvas.FillRect(pw::Rect(rect.Left, rect.Bottom - rest, rect.Right, rect.Bottom));
    else
      canvas.FillRect(pw::Rect(rect.Right - rest, rect.Top, rect.Right, rect.Bottom));
  }
}

TColor ToPaletteColor(TColor color) { return pw::ColorToRGB(color) | 0x02000000; }

void DrawBitmapKeyed(pw::TCanvas& canvas, int x, int y, pw::TBitmap& bitmap, TColor keyColor) {
  // The zero sizes of an empty bitmap do no harm here, as the called function returns on Empty
  // first.
  DrawBitmapRectKeyed(canvas, bitmap, keyColor, x, y, bitmap.Width(), bitmap.Height(), 0, 0, bitmap.Width(),
                      bitmap.Height());
}

void DrawBitmapRectKeyed(pw::TCanvas& canvas, pw::TBitmap& bitmap, TColor keyColor, int dstX, int dstY, int dstW,
                         int dstH, int srcX, int srcY, int srcW, int srcH) {
  if (bitmap.Empty()) return;
  pw::DeviceContext* dc = canvas.Handle();
  if (!dc) return;
  // A missing target size falls back to the whole bitmap's, not to srcW or srcH.
  if (dstW <= 0) dstW = bitmap.Width();
  if (dstH <= 0) dstH = bitmap.Height();
  // One bad source dimension discards the whole source rectangle, its offset included.
  if (srcW <= 0 || srcH <= 0) {
    srcX = srcY = 0;
    srcW = bitmap.Width();
    srcH = bitmap.Height();
  }
  // COLORONCOLOR drops pixels when shrinking instead of blending them, so key-coloured pixels keep
  // their exact value and still match the key.
  if (!bitmap.Monochrome()) dc->SetStretchBltMode(pw::COLORONCOLOR);
  // The bitmap's canvas must not report changes while it is only read; the handler comes
  // back on every way out.
  pw::TCanvas& source = bitmap.Canvas();
  struct Silence {
    pw::TCanvas& canvas;
    std::function<void()> saved;
    ~Silence() { canvas.OnChange = std::move(saved); }
  } silence{source, std::move(source.OnChange)};
  // A moved-from std::function has an unspecified state, so the handler is cleared explicitly.
  source.OnChange = nullptr;
  // clNone means no transparency: a plain stretch using the canvas's CopyMode. It has to be tested
  // before the key is turned into RGB.
  if (keyColor == pw::clNone) {
    dc->StretchBlt(dstX, dstY, dstW, dstH, bitmap.DC(), srcX, srcY, srcW, srcH, canvas.CopyMode());
    return;
  }
  TColor key = keyColor;
  // clDefault takes the key from the bottom-left pixel.
  if (key == pw::clDefault) key = bitmap.Pixel(0, bitmap.Height() - 1);
  // In a monochrome bitmap white is the transparent colour, whatever key the caller passed.
  key = bitmap.Monochrome() ? pw::clWhite : pw::ColorToRGB(key);
  BlitWithColourKey(*dc, dstX, dstY, dstW, dstH, bitmap.DC(), srcX, srcY, srcW, srcH, key, nullptr);
}

void BlitWithColourKey(pw::DeviceContext& dest, int dstX, int dstY, int dstW, int dstH, const pw::DeviceContext& src,
                       int srcX, int srcY, int srcW, int srcH, TColor keyRGB, const void*) {
  // The mask removes the high byte that ToPaletteColor sets, leaving the plain RGB value: 0x0000FF
  // becomes 0x020000FF and then 0x0000FF again.
  dest.TransparentBlt(dstX, dstY, dstW, dstH, src, srcX, srcY, srcW, srcH, ToPaletteColor(keyRGB) & 0xFFFFFF);
}

// ---- styles ----

TqexGradientDraw::TqexGradientDraw(pw::TControl* owner) : ownerControl_(owner) {}
TqexGradientDraw::~TqexGradientDraw() { ownerControl_ = nullptr; }

void TqexGradientDraw::Changed() {
  // A style without an owner control is allowed; its changes are stored and nothing is repainted.
  if (ownerControl_) ownerControl_->Invalidate();
}

void TqexGradientDraw::SetDirection(TSMGradientDirection value) {
  // Setting the same value again returns early here and in the colour setters, which spares the
  // owner a repaint.
  if (direction_ == value) return;
  direction_ = value;
  Changed();
}

void TqexGradientDraw::SetColorFrom(TColor value) {
  if (colorFrom_ == value) return;
  colorFrom_ = value;
  Changed();
}

void TqexGradientDraw::SetColorTo(TColor value) {
  if (colorTo_ == value) return;
  colorTo_ = value;
  Changed();
}

}  // namespace qex
