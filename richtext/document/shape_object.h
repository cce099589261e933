// Simple drawn shapes inside documents (rectangles, squares, rounded ones, ellipses, circles
// and brackets, with an optional caption), and the geometry of pictures painted rotated.
#ifndef RICHTEXT_DOCUMENT_SHAPE_OBJECT_H
#define RICHTEXT_DOCUMENT_SHAPE_OBJECT_H

#include <cstdint>

#include "platform/core/colors.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/geometry.h"
#include "richtext/document/embedded_object.h"

namespace qz::doc {

enum class TShapeType : std::uint8_t {
  stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle, stParenteseLeft, stParenteseRight
};

class TQZOCustomShape : public TQZObject {
 public:
  using TQZObject::TQZObject;
  AnsiString ClassName() const override { return "TQZOCustomShape"; }
  void Paint(pw::TCanvas* canvas, const pw::TRect& rect) override;

  pw::TPen Pen;
  pw::TBrush Brush;
  pw::TColor Color = pw::clWhite;
  AnsiString Caption;
  TShapeType Shape = TShapeType::stRectangle;
  bool Transparent = false;
};

class TQZOShape : public TQZOCustomShape {
 public:
  using TQZOCustomShape::TQZOCustomShape;
  AnsiString ClassName() const override { return "TQZOShape"; }
};

const TQZObjectClass* QZShapeClass();

// Where a picture of natural size naturalW x naturalH goes when painted into rect turned by
// degrees: drawRect is what it is drawn into before the turn, and (xx, yx, xy, yy, x0, y0)
// the turn (x' = xx x + xy y + x0, y' = yx x + yy y + y0), about the rectangle's centre.
struct TQZRotation {
  pw::TRect DrawRect;
  double XX = 1, YX = 0, XY = 0, YY = 1, X0 = 0, Y0 = 0;
};
TQZRotation QZRotationFor(const pw::TRect& rect, int degrees, int naturalW, int naturalH);

// Paints the bitmap into rect turned by degrees (0 paints it stretched, unturned).
void QZPaintRotated(pw::TCanvas& canvas, const pw::TRect& rect, int degrees, pw::TBitmap& bitmap);

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_SHAPE_OBJECT_H
