// Inside the drawing layer only: a metafile read from a file, as the list of drawing
// operations its records stand for. Enhanced and Windows metafiles share the operations;
// what differs is how coordinates map (kept in Enhanced) and the frame. Object operations
// name table slots: a Windows metafile's lowest-free-slot rule is resolved while reading,
// so that both forms play the same way.
#ifndef PLATFORM_GFX_METAFILE_SOURCE_H
#define PLATFORM_GFX_METAFILE_SOURCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/geometry.h"

namespace pw {

class DeviceContext;
class TMetafile;
struct MetafileFrameMap;

enum class MetaOpKind : std::uint8_t {
  SetMapMode,       // A0 mode
  SetWindowOrg,     // A0, A1
  SetWindowExt,     // A0, A1
  SetViewportOrg,   // A0, A1
  SetViewportExt,   // A0, A1
  OffsetWindowOrg,  // A0, A1
  SetWorldTransform,     // X
  ModifyWorldTransform,  // X, A0 mode
  SaveDC,
  RestoreDC,        // A0 relative (negative) or absolute level
  SetBkMode,        // A0
  SetBkColor,       // A0 colour
  SetTextColor,     // A0 colour
  SetTextAlign,     // A0
  SetPolyFillMode,  // A0 1 alternate, 2 winding
  CreatePen,        // A0 slot, A1 style, A2 width, A3 colour
  CreateBrush,      // A0 slot, A1 style, A2 colour, A3 hatch
  CreateFont,       // A0 slot, A1 height, A2 width, A3 escapement, A4 weight, A5 bits
                    // (1 italic, 2 underline, 4 strike-out), Text face name
  CreateOther,      // A0 slot: a palette or pattern brush that nothing draws with
  CreateRegion,     // A0 slot, Points: two corners a rectangle, in logical units
  SelectClipRegion,  // A0 mode (1 and, 2 or, 3 xor, 4 difference, 5 copy), A1 the region's
                     // slot, or -1 with Points as in CreateRegion but in reference-device
                     // units; no slot and no points: the picture's own clip is dropped
  SelectObject,     // A0 slot, or 0x80000000 + a stock object number
  DeleteObject,     // A0 slot
  MoveTo,           // A0, A1
  LineTo,           // A0, A1
  Polyline,         // Points
  PolylineTo,       // Points, from the current position on
  PolyBezier,       // Points: start and groups of three
  PolyBezierTo,     // Points: groups of three, from the current position on
  Polygon,          // Points
  PolyPolygon,      // Points, Counts
  PolyPolyline,     // Points, Counts
  Rectangle,        // A0..A3 left, top, right, bottom
  RoundRect,        // A0..A3, A4 corner width, A5 corner height
  Ellipse,          // A0..A3
  Text,             // A0 x, A1 y, A2 options, A3..A6 rectangle, Text, Dx advances
  StretchDIB,       // A0..A3 destination x, y, w, h; A4..A7 source x, y, w, h; A8 raster
                    // operation; Dib a packed DIB (header, colours, bits)
  PatBlt,           // A0..A3 x, y, w, h; A8 raster operation
  AlphaBlend,       // as StretchDIB, with A8 the blend: byte 2 the constant alpha, byte 3 bit
                    // 0 the picture's own alpha
  IntersectClip,    // A0..A3
  ExcludeClip,      // A0..A3
  BeginPath,        // shapes until EndPath make a path instead of drawing
  EndPath,
  CloseFigure,
  FillPath,
  StrokePath,
  StrokeAndFillPath,
  AbortPath,        // the path is dropped (also when it becomes a clip path)
};

struct MetaOp {
  explicit MetaOp(MetaOpKind kind) : Kind(kind) {}
  MetaOpKind Kind;
  std::int32_t A[9] = {};
  std::vector<TPoint> Points;
  std::vector<std::int32_t> Counts;
  std::u16string Text;
  std::vector<std::int32_t> Dx;
  std::string Dib;
  double X[6] = {1, 0, 0, 1, 0, 0};  // eM11, eM12, eM21, eM22, eDx, eDy
};

struct MetafileSource {
  bool Enhanced = false;   // how the coordinates of the operations map
  std::string Bytes;       // the file as read (a Windows metafile without placeable header)
  std::vector<MetaOp> Ops;
  bool HasVector = false;  // any line, shape, curve or text record
  // Windows metafile: the window the picture's frame is (from the placeable header, else the
  // first window records, else the extent of the points).
  TRect Window;
  int Inch = 0;            // placeable header's units per inch; 0 without one
  // Enhanced metafile: the frame in reference-device units and the device's pixels per
  // millimetre, which fixed mapping modes need.
  double FrameLeft = 0, FrameTop = 0, FrameWidth = 1, FrameHeight = 1;
  double PixelsPerMMX = 96 / 25.4, PixelsPerMMY = 96 / 25.4;
};

// The coordinate mapping of an enhanced metafile (map mode, window and viewport, world
// transform) or of a Windows metafile (its window is its frame): what takes a logical point
// onto the picture's frame, which runs from 0 to 1 along each side.
struct MetafileMapping {
  explicit MetafileMapping(const MetafileSource& source);
  // Takes a mapping operation over; false for any other operation.
  bool Apply(const MetaOp& op);
  void ToFrame(double& x, double& y) const;

  const MetafileSource* Source;
  int MapMode = 1;
  double WindowOrgX = 0, WindowOrgY = 0, WindowExtX = 1, WindowExtY = 1;
  double ViewportOrgX = 0, ViewportOrgY = 0, ViewportExtX = 1, ViewportExtY = 1;
  double World[6] = {1, 0, 0, 1, 0, 0};
};

// The window an enhanced metafile gets when written as a Windows metafile: its size in
// hundredths of a millimetre, shrunk to 16-bit coordinates, with the units per inch that
// go with it; false for an empty size.
bool EnhancedWindow(const TMetafile& metafile, int& width, int& height, int& inch);

// Plays the operations onto the context, the picture's frame mapped onto map.Dest.
void PlayMetafileSource(const MetafileSource& source, DeviceContext& dc, const MetafileFrameMap& map);

}  // namespace pw

#endif  // PLATFORM_GFX_METAFILE_SOURCE_H
