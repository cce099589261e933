// Drawing objects and the canvas. Every drawing call of the canvas runs Changing, selects
// the objects into the context (RequiredState), draws, then runs Changed.
#include "platform/gfx/canvas.h"

#include "platform/gfx/bitmap.h"

namespace pw {

// Fonts, pens and brushes hold plain data and notify only when a setter really alters it. They
// never touch a device context; the canvas hands their data over afresh at each call, so a changed
// pen takes effect at the next drawing. Drawing calls are bracketed by the two canvas events,
// which is how a bitmap learns that its pixels changed. Without a context the calls draw nothing
// and the queries return fallback values.
void TFont::Assign(const TFont& other) {
  // Equal fonts cause no notification, which also covers assigning a font to itself.
  if (SameAs(other)) return;
  data_ = other.data_;
  color_ = other.color_;
  Changed();
}

void TFont::SetName(const std::string& name) {
  if (data_.Name == name) return;
  data_.Name = name;
  Changed();
}

void TFont::SetHeight(int height) {
  if (data_.Height == height) return;
  data_.Height = height;
  Changed();
}

int TFont::Size() const {
  // MulDiv rounding of -Height * 72 / 96.
  const long long num = -static_cast<long long>(data_.Height) * 72;
  // Division truncates toward zero, so half the divisor is added with the sign of the number.
  // Height -11 gives 792 + 48 = 840, and 840 / 96 is 8 points.
  return static_cast<int>((num >= 0 ? num + kScreenPixelsPerInch / 2 : num - kScreenPixelsPerInch / 2) /
                          kScreenPixelsPerInch);
}

void TFont::SetSize(int points) {
  const long long num = static_cast<long long>(points) * kScreenPixelsPerInch;
  // The inverse of Size, with 36 as half of 72: 8 points give 768 + 36 = 804, 804 / 72 is 11, so
  // the height is -11. SetHeight does the comparing and notifying.
  SetHeight(-static_cast<int>((num >= 0 ? num + 36 : num - 36) / 72));
}

TFontStyles TFont::Style() const {
  TFontStyles s;
  if (data_.Bold) s.Include(TFontStyle::fsBold);
  if (data_.Italic) s.Include(TFontStyle::fsItalic);
  if (data_.Underline) s.Include(TFontStyle::fsUnderline);
  if (data_.StrikeOut) s.Include(TFontStyle::fsStrikeOut);
  return s;
}

// All four flags change before the single notification, so a listener never sees a half-applied
// style.
void TFont::SetStyle(TFontStyles style) {
  if (style == Style()) return;
  data_.Bold = style.Contains(TFontStyle::fsBold);
  data_.Italic = style.Contains(TFontStyle::fsItalic);
  data_.Underline = style.Contains(TFontStyle::fsUnderline);
  data_.StrikeOut = style.Contains(TFontStyle::fsStrikeOut);
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TPen::SetColor(TColor c) {
  if (data_.Color == c) return;
  data_.Color = c;
  Changed();
}
void TPen::SetWidth(int w) {
  if (data_.Width == w) return;
  data_.Width = w;
  Changed();
}
void TPen::SetStyle(TPenStyle s) {
  if (data_.Style == s) return;
  data_.Style = s;
  Changed();
}
void TPen::SetMode(TPenMode m) {
  if (data_.Mode == m) return;
  data_.Mode = m;
  Changed();
}
void TBrush::SetColor(TColor c) {
  // The colour alone is not enough to return early: setting white on a clear brush that is already
  // white must still make it solid.
  if (data_.Color == c && data_.Style == TBrushStyle::bsSolid) return;
  data_.Color = c;
  // Giving a clear brush a colour makes it solid, as on the original.
  data_.Style = TBrushStyle::bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle s) {
  if (data_.Style == s) return;
  data_.Style = s;
  Changed();
}

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

DeviceContext* TCanvas::Handle() {
  // The base CreateHandle does nothing, so a plain canvas without a context answers nullptr, and
  // creation is tried again on the next call.
  if (!dc_) CreateHandle();
  return dc_;
}

// The pointer is borrowed and never freed here. Whoever sets it must replace it before the context
// goes away, as TBitmap does when it reallocates.
void TCanvas::SetHandle(DeviceContext* dc) { dc_ = dc; }

void TCanvas::Changing() {
  if (OnChanging) OnChanging();
}

void TCanvas::Changed() {
  if (OnChange) OnChange();
}

// Everything is selected every time, because the setters do not reach the context and others may
// have drawn on it in between. Callers may use dc_ directly only after this returns true.
bool TCanvas::RequiredState() {
  DeviceContext* dc = Handle();
  if (!dc) return false;
  dc->SelectPen(pen_.Data());
  dc->SelectBrush(brush_.Data());
  dc->SelectFont(font_.Data());
  dc->SetTextColor(font_.Color());
  dc->SetBkColor(brush_.Color());
  // A clear brush lets the background show between the strokes of text; other styles fill it with
  // the brush colour.
  dc->SetBkMode(brush_.Style() == TBrushStyle::bsClear ? TRANSPARENT : OPAQUE);
  return true;
}

TColor TCanvas::Pixel(int x, int y) {
  // Reading a pixel changes nothing, so neither event fires.
  if (!RequiredState()) return clNone;
  return dc_->GetPixel(x, y);
}

// Both events fire even when there is no context and nothing is drawn, so handlers can rely on
// them coming in pairs.
void TCanvas::SetPixel(int x, int y, TColor c) {
  Changing();
  if (RequiredState()) dc_->SetPixel(x, y, c);
  Changed();
}

// No events here, since moving draws nothing. The position is kept by the context, not the canvas,
// so it does not follow a switch to another handle.
void TCanvas::MoveTo(int x, int y) {
  if (RequiredState()) dc_->MoveTo(x, y);
}

void TCanvas::LineTo(int x, int y) {
  Changing();
  if (RequiredState()) dc_->LineTo(x, y);
  Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  Changing();
  if (RequiredState()) dc_->Polyline(points);
  Changed();
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  Changing();
  if (RequiredState()) dc_->Rectangle(left, top, right, bottom);
  Changed();
}

void TCanvas::RoundRect(int left, int top, int right, int bottom, int w, int h) {
  Changing();
  if (RequiredState()) dc_->RoundRect(left, top, right, bottom, w, h);
  Changed();
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) {
  Changing();
  if (RequiredState()) dc_->Ellipse(left, top, right, bottom);
  Changed();
}

void TCanvas::FillRect(const TRect& r) {
  Changing();
  // The brush is passed explicitly, so the fill does not depend on which brush the context has
  // selected.
  if (RequiredState()) dc_->FillRect(r, brush_.Data());
  Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  Changing();
  if (RequiredState()) dc_->FrameRect(r, brush_.Data());
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& r) {
  Changing();
  if (RequiredState()) dc_->DrawFocusRect(r);
  Changed();
}

void TCanvas::TextOut(int x, int y, const AnsiString& text) {
  Changing();
  if (RequiredState()) {
    dc_->TextOut(x, y, text);
    // Leaves the position at the end of the text: 30 pixels of text written at x = 10 move it to
    // 40, with y unchanged.
    dc_->MoveTo(x + dc_->GetTextExtent(text).cx, y);
  }
  Changed();
}

void TCanvas::TextRect(const TRect& r, int x, int y, const AnsiString& text) {
  Changing();
  if (RequiredState())
    dc_->ExtTextOut(x, y, ETO_CLIPPED | (brush_.Style() == TBrushStyle::bsClear ? 0u : ETO_OPAQUE), &r, text);
  Changed();
}

void TCanvas::ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text,
                          const std::vector<int>& advances) {
  Changing();
  if (RequiredState()) dc_->ExtTextOutW(x, y, options, rect, text, advances);
  Changed();
}

TSize TCanvas::TextExtent(const AnsiString& text) {
  // Measuring needs the canvas font selected, hence RequiredState. Without a context both width
  // and height are 0.
  if (!RequiredState()) return {};
  return dc_->GetTextExtent(text);
}

void TCanvas::Draw(int x, int y, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  // Source and target sizes match, so nothing is scaled: a 16 by 16 bitmap at (5, 7) covers (5, 7)
  // to (21, 23).
  StretchDraw(Bounds(x, y, bitmap.Width(), bitmap.Height()), bitmap);
}

void TCanvas::StretchDraw(const TRect& r, TBitmap& bitmap) {
  // Tested before Changing, so an empty bitmap raises no events at all.
  if (bitmap.Empty()) return;
  Changing();
  if (RequiredState()) {
    // The transparent route takes a key colour in place of a raster operation, so copyMode_
    // affects opaque bitmaps only.
    if (bitmap.Transparent())
      dc_->TransparentBlt(r.Left, r.Top, r.Width(), r.Height(), bitmap.DC(), 0, 0, bitmap.Width(),
                          bitmap.Height(), bitmap.TransparentColor());
    else
      dc_->StretchBlt(r.Left, r.Top, r.Width(), r.Height(), bitmap.DC(), 0, 0, bitmap.Width(),
                      bitmap.Height(), copyMode_);
  }
  Changed();
}

void TCanvas::CopyRect(const TRect& dst, TCanvas& src, const TRect& srcRect) {
  Changing();
  // Asking the source for its handle may create one. The source is only read, so its own events
  // stay silent.
  if (RequiredState() && src.Handle())
    dc_->StretchBlt(dst.Left, dst.Top, dst.Width(), dst.Height(), *src.Handle(), srcRect.Left,
                    srcRect.Top, srcRect.Width(), srcRect.Height(), copyMode_);
  Changed();
}

}  // namespace pw
