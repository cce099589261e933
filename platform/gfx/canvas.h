// The class library's drawing objects: font, pen and brush objects with change
// notification, and the canvas that selects them into a device context before each drawing
// call. A canvas either gets its context from outside (SetHandle) or makes it on demand
// (CreateHandle in a descendant, as a control's canvas does).
#ifndef PLATFORM_GFX_CANVAS_H
#define PLATFORM_GFX_CANVAS_H

#include <functional>
#include <string>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/enum_set.h"
#include "platform/core/colors.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/geometry.h"

namespace pw {

class TBitmap;
class TPicture;

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

constexpr int kScreenPixelsPerInch = 96;

// Base of the drawing objects: OnChange fires after every change.
class TGraphicsObject {
 public:
  virtual ~TGraphicsObject() = default;
  std::function<void()> OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange();
  }
};

class TFont : public TGraphicsObject {
 public:
  TFont() = default;
  TFont(const TFont& other) : TGraphicsObject(), data_(other.data_), color_(other.color_) {}
  TFont& operator=(const TFont&) = delete;

  // Copies every property (not the handlers) and notifies once.
  void Assign(const TFont& other);
  bool SameAs(const TFont& other) const { return data_ == other.data_ && color_ == other.color_; }

  const std::string& Name() const { return data_.Name; }
  void SetName(const std::string& name);
  int Height() const { return data_.Height; }
  void SetHeight(int height);
  // Points at the screen's 96 pixels per inch.
  int Size() const;
  void SetSize(int points);
  TFontStyles Style() const;
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  const FontData& Data() const { return data_; }

 private:
  FontData data_{"MS Sans Serif", -11};
  TColor color_ = clWindowText;
};

class TPen : public TGraphicsObject {
 public:
  TColor Color() const { return data_.Color; }
  void SetColor(TColor c);
  int Width() const { return data_.Width; }
  void SetWidth(int w);
  TPenStyle Style() const { return data_.Style; }
  void SetStyle(TPenStyle s);
  TPenMode Mode() const { return data_.Mode; }
  void SetMode(TPenMode m);
  const PenData& Data() const { return data_; }

 private:
  PenData data_;
};

class TBrush : public TGraphicsObject {
 public:
  TColor Color() const { return data_.Color; }
  void SetColor(TColor c);
  TBrushStyle Style() const { return data_.Style; }
  void SetStyle(TBrushStyle s);
  const BrushData& Data() const { return data_; }

 private:
  BrushData data_;
};

class TCanvas {
 public:
  TCanvas();
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont& Font() { return font_; }
  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }

  // The device context, made on demand; nullptr when none can be had.
  DeviceContext* Handle();
  void SetHandle(DeviceContext* dc);
  bool HandleAllocated() const { return dc_ != nullptr; }

  TColor Pixel(int x, int y);
  void SetPixel(int x, int y, TColor c);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);
  void Rectangle(int left, int top, int right, int bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int left, int top, int right, int bottom, int w, int h);
  void Ellipse(int left, int top, int right, int bottom);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void DrawFocusRect(const TRect& r);
  void TextOut(int x, int y, const AnsiString& text);
  // Text clipped to r.
  void TextRect(const TRect& r, int x, int y, const AnsiString& text);
  // UTF-16 text placed by one advance per unit (DeviceContext::ExtTextOutW); the brush
  // decides the background mode as for every other call.
  void ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text,
                   const std::vector<int>& advances);
  TSize TextExtent(const AnsiString& text);
  int TextWidth(const AnsiString& text) { return TextExtent(text).cx; }
  int TextHeight(const AnsiString& text) { return TextExtent(text).cy; }
  // The whole bitmap at its own size; a transparent bitmap leaves out its transparent colour.
  void Draw(int x, int y, TBitmap& bitmap);
  void StretchDraw(const TRect& r, TBitmap& bitmap);
  // A picture of either kind (defined with the picture): a bitmap as above, a metafile
  // played from its frame onto the rectangle.
  void Draw(int x, int y, TPicture& picture);
  void StretchDraw(const TRect& r, TPicture& picture);
  void CopyRect(const TRect& dst, TCanvas& src, const TRect& srcRect);
  std::uint32_t CopyMode() const { return copyMode_; }
  void SetCopyMode(std::uint32_t rop) { copyMode_ = rop; }

  // Fired around every drawing call (OnChanging before, OnChange after).
  std::function<void()> OnChanging;
  std::function<void()> OnChange;

 protected:
  // Descendants that make their context on demand override this (and FreeHandle).
  virtual void CreateHandle() {}
  void Changing();
  void Changed();
  // Selects the font, pen and brush into the context; false when there is no context.
  bool RequiredState();

  DeviceContext* dc_ = nullptr;

 private:
  TFont font_;
  TPen pen_;
  TBrush brush_;
  std::uint32_t copyMode_ = SRCCOPY;
};

}  // namespace pw

#endif  // PLATFORM_GFX_CANVAS_H
