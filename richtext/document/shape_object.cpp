/*
 * Draws simple shapes with an optional caption and paints bitmaps turned about the centre of a
 * rectangle. Paint fills the background, sets pen and brush from the object, fits the figure
 * inside the pen's width and puts the caption on top. QZShapeClass supplies the class object
 * through which a factory creates such shapes. For turned pictures, QZRotationFor works out the
 * size before the turn and the matrix, and QZPaintRotated stretches the bitmap to that size and
 * draws it through cairo with that matrix.
 */
#include "richtext/document/shape_object.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/text_obj.h"

namespace qz::doc {

void TQZOCustomShape::Paint(pw::TCanvas* canvas, const pw::TRect& rect) {
  if (canvas == nullptr) return;
  if (!Transparent) {
    canvas->Brush().SetStyle(pw::TBrushStyle::bsSolid);
    canvas->Brush().SetColor(Color);
    canvas->FillRect(rect);
  }
  canvas->Pen().SetColor(Pen.Color());
  canvas->Pen().SetWidth(Pen.Width());
  canvas->Pen().SetStyle(Pen.Style());
  canvas->Brush().SetColor(Brush.Color());
  canvas->Brush().SetStyle(Brush.Style());
  const int p = Pen.Width();
  int left = rect.Left + p / 2, top = rect.Top + p / 2;
  // Moves the figure inwards so that a thick pen stays in the rectangle. With a 100 pixel wide box
  // at 0 and a pen of 4, left is 2, width is 97 and right is 99.
  int width = rect.Width() - p + (p > 0 ? 1 : 0), height = rect.Height() - p + (p > 0 ? 1 : 0);
  const int m = std::min(width, height);
  // These shapes take the shorter side for both directions and are centred in what is left of the
  // longer one.
  if (Shape == TShapeType::stSquare || Shape == TShapeType::stRoundSquare || Shape == TShapeType::stCircle) {
    left += (width - m) / 2;
    top += (height - m) / 2;
    width = height = m;
  }
  const int right = left + width, bottom = top + height;
  switch (Shape) {
    case TShapeType::stRectangle: case TShapeType::stSquare:
      canvas->Rectangle(left, top, right, bottom);
      break;
    case TShapeType::stRoundRect: case TShapeType::stRoundSquare:
      canvas->RoundRect(left, top, right, bottom, m / 4, m / 4);
      break;
    case TShapeType::stEllipse: case TShapeType::stCircle:
      canvas->Ellipse(left, top, right, bottom);
      break;
    // Lines run through the last pixel of the box (right - 1), so that the pen stays inside.
    case TShapeType::stParenteseLeft:
      // The left side stays open; the upright runs along the right edge. The next case mirrors
      // this.
      canvas->Polyline({{left, top}, {right - 1, top}, {right - 1, bottom - p}, {left, bottom - p}});
      break;
    case TShapeType::stParenteseRight:
      canvas->Polyline({{right - 1, top}, {left, top}, {left, bottom - p}, {right - 1, bottom - p}});
      break;
  }
  if (!Caption.empty()) {
    const int inset = canvas->TextWidth("A") / 2;
    const pw::TRect box{left + inset, top, right - inset, bottom};
    // A clear brush keeps the caption from painting over the figure behind it.
    canvas->Brush().SetStyle(pw::TBrushStyle::bsClear);
    const pw::TSize size = canvas->TextExtent(Caption);
    AnsiString text = Caption;
    // Too long for the box: shortened with an ellipsis.
    while (text.size() > 1 && canvas->TextWidth(text + "...") > box.Width()) text.pop_back();
    if (text != Caption) text += "...";
    const int x = box.Left + (box.Width() - canvas->TextWidth(text)) / 2;
    canvas->TextRect(box, x, box.Top + (box.Height() - size.cy) / 2, text);
  }
}

namespace {

class ShapeClass : public TQZObjectClass {
 public:
  AnsiString ClassName() const override { return "TQZOShape"; }
  // Hands a new object to the caller, who owns it.
  TQZObject* Create(TQZRTFDataCollection* document) const override { return new TQZOShape(document); }
};

}  // namespace

const TQZObjectClass* QZShapeClass() {
  // One shared instance for the whole process; callers must not delete it.
  static const ShapeClass cls;
  return &cls;
}

TQZRotation QZRotationFor(const pw::TRect& rect, int degrees, int naturalW, int naturalH) {
  TQZRotation r;
  const int w = rect.Width(), h = rect.Height();
  const int cx = (rect.Left + rect.Right) / 2, cy = (rect.Top + rect.Bottom) / 2;
  r.DrawRect = {0, 0, w, h};
  int drawW = w, drawH = h;
  if ((degrees == 90 || degrees == 270) && naturalW > 0 && naturalH > 0) {
    // The natural size fitted into the turned box (h wide, w high).
    const double scale = std::min(static_cast<double>(h) / naturalW, static_cast<double>(w) / naturalH);
    // Example: a 200 x 100 picture in a box 100 wide and 50 high has scale min(50 / 200, 100 /
    // 100) = 0.25. It is drawn 50 x 25 and covers 25 x 50 after the turn.
    drawW = static_cast<int>(naturalW * scale);
    drawH = static_cast<int>(naturalH * scale);
    r.DrawRect = {0, 0, drawW, drawH};
  }
  const double a = degrees * M_PI / 180.0;
  // Rounding to 12 decimals turns the tiny remainder of cos(90 degrees) into a true 0, so quarter
  // turns stay aligned with the pixel grid.
  const double c = std::round(std::cos(a) * 1e12) / 1e12, s = std::round(std::sin(a) * 1e12) / 1e12;
  r.XX = c;
  r.YX = s;
  r.XY = -s;
  r.YY = c;
  // Chosen so that the middle of the drawn picture, (drawW / 2, drawH / 2), lands on (cx, cy).
  r.X0 = cx - c * (drawW / 2) + s * (drawH / 2);
  r.Y0 = cy - c * (drawH / 2) - s * (drawW / 2);
  return r;
}

void QZPaintRotated(pw::TCanvas& canvas, const pw::TRect& rect, int degrees, pw::TBitmap& bitmap) {
  if (degrees == 0) {
    canvas.StretchDraw(rect, bitmap);
    return;
  }
  pw::DeviceContext* dc = canvas.Handle();
  if (dc == nullptr || bitmap.Empty()) return;
  const TQZRotation r = QZRotationFor(rect, degrees, bitmap.Width(), bitmap.Height());
  pw::TBitmap fitted(std::max(1, r.DrawRect.Width()), std::max(1, r.DrawRect.Height()));
  fitted.Canvas().StretchDraw(r.DrawRect, bitmap);
  // Earlier canvas drawing must reach the surface before cairo draws on it directly; the surface
  // is marked dirty at the end for the same reason in the other direction.
  dc->Flush();
  cairo_t* cr = cairo_create(dc->Surface());
  cairo_translate(cr, dc->WindowOrigin().X, dc->WindowOrigin().Y);
  cairo_matrix_t m;
  cairo_matrix_init(&m, r.XX, r.YX, r.XY, r.YY, r.X0, r.Y0);
  // The matrix must be in place before the source is set, because cairo ties a source to the
  // coordinates valid at that moment.
  cairo_transform(cr, &m);
  cairo_set_source_surface(cr, fitted.Surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, r.DrawRect.Width(), r.DrawRect.Height());
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_mark_dirty(dc->Surface());
}

}  // namespace qz::doc
