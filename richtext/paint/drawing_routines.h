// Drawing routines shared by the paint engine, the editor and the user interface: border
// sides in every border line type, box frames, outline rectangles, pattern lines, gradient
// and grey shadings, background pictures; and the metafile markers that tell a later reader
// of a metafile what a stretch of drawing is. Coordinates are device units; twips become
// MulDiv(twips, resolution, 1440). Nothing raises; an empty rectangle, a picture without
// size or a border of type 1 draws nothing.
#ifndef RICHTEXT_PAINT_DRAWING_ROUTINES_H
#define RICHTEXT_PAINT_DRAWING_ROUTINES_H

#include <cstddef>
#include <cstdint>

#include "platform/core/ansi_string.h"
#include "platform/core/colors.h"
#include "platform/gfx/geometry.h"

namespace pw {
class DeviceContext;
class TCanvas;
class TPicture;
}  // namespace pw

namespace qz {

using pw::AnsiString;

// Every marker record starts with a 28-byte header: code, this tag, the rectangle (left, top,
// right, bottom) and the length of what follows, all little-endian 32-bit integers.
constexpr std::int32_t kGdiCommentTag = 120269;
constexpr std::size_t kGdiCommentHeaderSize = 28;
// An object marker adds two references, a kind value, a 12-byte name and two zero words.
constexpr std::size_t kGdiCommentObjectSize = 60;
constexpr std::size_t kGdiCommentNameSize = 12;

// The codes the engine marks its drawing with.
constexpr std::int32_t kMarkTextObjectText = 501;      // a text, after kMarkTextObjectRect
constexpr std::int32_t kMarkTextObjectClose = 502;     // follows kMarkTextObjectOpen
constexpr std::int32_t kMarkTextObjectOpen = 507;
constexpr std::int32_t kMarkMappingSaved = 520;        // empty rectangle
constexpr std::int32_t kMarkMappingRestored = 521;     // empty rectangle
constexpr std::int32_t kMarkParagraphStart = 604;      // empty rectangle
constexpr std::int32_t kMarkParagraphEnd = 605;        // empty rectangle
constexpr std::int32_t kMarkPageData = 606;            // data block of a page
constexpr std::int32_t kMarkPictureName = 2001;        // name made from kMarkPictureNamePrefix
constexpr std::int32_t kMarkTextObjectRect = 2501;
constexpr std::int32_t kMarkPictureData = 3001;        // follows kMarkPictureName
constexpr std::int32_t kMarkTableStructure = 3013;     // objects "Table", "TR", "TD", kind 0
constexpr std::int32_t kMarkLayoutBox = 3014;          // objects "Layout" (4, 12), "TD" and "P" (8)
constexpr std::int32_t kMarkAttachedText = 3015;       // text of a layout box or page
constexpr const char* kMarkPictureNamePrefix = "ScrivloJIF_";

// Border line types with a drawing of their own (the others are bands, see DrawBorderLine).
constexpr int kBorderSingle = 0;
constexpr int kBorderNone = 1;
constexpr int kBorderShadowed = 3;
constexpr int kBorderDotted = 5;

// Sides of a box.
constexpr int kSideLeft = 0;
constexpr int kSideTop = 1;
constexpr int kSideRight = 2;
constexpr int kSideBottom = 3;

// A text marker: the header and the text bytes, after one leading and one trailing double
// quote are taken off the text.
void WriteGdiCommentText(pw::DeviceContext& dc, std::int32_t code, const pw::TRect& rect,
                         const AnsiString& text);
// An object marker: references (0 when none), kind value, a name of at most 11 characters
// and the text bytes; the length field is the text length + 32.
void WriteGdiCommentObject(pw::DeviceContext& dc, std::int32_t code, std::int32_t kind,
                           const AnsiString& text, const AnsiString& name, const pw::TRect& rect,
                           std::int32_t referenceA = 0, std::int32_t referenceB = 0);
// A data marker: the header and `length` bytes of data.
void WriteGdiCommentData(pw::DeviceContext& dc, std::int32_t code, const pw::TRect& rect,
                         std::size_t length, const void* data);

// One side (kSideLeft..kSideBottom) of the box (left, top, width, height) in a border line
// type, thickness in twips. The four "drawn" flags tell which other sides of the box are
// drawn too, so that the inner band of a double line is shortened where two sides meet; the
// keep flags leave the inner band of the bottom side at full length at that end. Thin mode
// draws single and dotted lines of up to 15 twips one unit wide.
void DrawBorderLine(pw::TCanvas& canvas, bool thin, int type, int thickness, int resolutionX,
                    int resolutionY, pw::TColor colour, int left, int top, int width, int height,
                    int side, bool leftDrawn, bool topDrawn, bool rightDrawn, bool bottomDrawn,
                    bool keepBottomLeft, bool keepBottomRight);

// A frame around (x, y, width, height): flags bits 1 and 2 pick the width (bit 1 one point,
// bit 2 two, both three), bit 3 adds a shadow along the right and bottom edges, and any of
// bits 0..2 draws the frame itself, outside the box or centred on its edge.
void DrawBoxFrame(pw::TCanvas& canvas, int x, int y, int width, int height, unsigned flags,
                  int resolution, pw::TColor colour, bool strokeOutside);

// An unfilled rectangle; the canvas's pen and brush style come back as they were.
void DrawOutlineRect(pw::TCanvas& canvas, int x, int y, pw::TColor colour, int penWidth,
                     int height, int width);

// A line of dots (type 1), dashes (type 0) or dots and dashes by turns (type 2), in steps
// of resolution / density units (at least 2), drawn with the canvas's pen.
void DrawPatternLine(pw::TCanvas& canvas, int resolution, pw::TPoint from, pw::TPoint to,
                     int type, int density);

// Strips of one unit from colour 1 to colour 2, left to right or top to bottom.
void GradientFill(pw::DeviceContext& dc, const pw::TRect& rect, pw::TColor colour1,
                  bool horizontal, pw::TColor colour2);

// The picture in tiles from the rectangle's top-left corner, at its own size when the scale
// is within 0.01 of 1, else stretched by the scale. Tiles are not clipped to the rectangle.
void DrawBackgroundPicture(pw::TCanvas& canvas, const pw::TRect& rect, pw::TPicture& picture,
                           double scale);

// The background of a shaded area: the picture when there is one (a metafile over the
// colour, a bitmap tiled from the canvas origin when `tile` is set, else stretched), else
// grey strips that darken by `amount` levels across the rectangle (or to its middle and back
// when mirrored).
void PaintShadedBackground(pw::TCanvas& canvas, const pw::TRect& rect, int amount, bool reverse,
                           pw::TColor colour, bool tile, pw::TPicture* picture, bool mirror,
                           bool horizontal);

}  // namespace qz

#endif  // RICHTEXT_PAINT_DRAWING_ROUTINES_H
