// Metafiles: an ordered list of recorded drawing calls (each with the drawing state it was
// made in) and comment records, which plays back onto any device context, at the device
// coordinates it was recorded in or stretched from its frame onto a rectangle. Comments
// are kept byte for byte; playing one onto a context passes it to that context's GdiComment,
// so that a metafile played into another metafile carries its comments along.
#ifndef PLATFORM_GFX_METAFILE_H
#define PLATFORM_GFX_METAFILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace pw {

class DeviceContext;
struct MetafileFrameMap;
struct MetafileSource;

class TMetafile {
 public:
  using Call = std::function<void(DeviceContext&, const MetafileFrameMap*)>;

  TMetafile() = default;

  // The frame in device units of the recording: (0, 0) to (Width, Height).
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetSize(int width, int height);
  // True when nothing was recorded.
  bool Empty() const { return records_.empty(); }
  void Clear();

  // The size in hundredths of a millimetre: as read from a file, else the pixel size at 96
  // pixels per inch.
  int MMWidth() const;
  int MMHeight() const;
  void SetMMSize(int width, int height);
  // Whether the stream form is an enhanced metafile (else a Windows metafile).
  bool Enhanced() const { return enhanced_; }
  void SetEnhanced(bool value) { enhanced_ = value; }
  // What a metafile read from a file was read from; nullptr for a recorded one.
  const std::shared_ptr<const MetafileSource>& Source() const { return source_; }
  void SetSource(std::shared_ptr<const MetafileSource> source);

  std::size_t RecordCount() const { return records_.size(); }
  bool IsComment(std::size_t index) const;
  // The bytes of a comment record; empty for a drawing call.
  const std::vector<std::uint8_t>& CommentData(std::size_t index) const;
  // Every comment, in recording order.
  std::vector<std::vector<std::uint8_t>> Comments() const;

  // Plays every record in order at the device coordinates it was recorded in; the
  // context's own clip region still narrows the drawing.
  void Play(DeviceContext& dc) const;
  // Plays the frame stretched onto a rectangle in the context's logical coordinates;
  // nothing for an empty frame or rectangle.
  void Play(DeviceContext& dc, const TRect& dest) const;

  // Called by a recording device context.
  void AddCall(Call call);
  void AddComment(const void* data, std::size_t size);

 private:
  struct Record {
    Call call;                       // empty for a comment
    std::vector<std::uint8_t> data;  // the comment's bytes
  };
  void PlayRecords(DeviceContext& dc, const MetafileFrameMap* map) const;

  int width_ = 0, height_ = 0;
  int mmWidth_ = -1, mmHeight_ = -1;  // -1: from the pixel size
  bool enhanced_ = true;
  std::vector<Record> records_;
  std::shared_ptr<const MetafileSource> source_;  // one record plays it
};

// A canvas that records into a metafile: the metafile is emptied first, and every drawing
// call and comment made through the canvas (or its device context) is appended to it until
// the canvas is destroyed. The calls are also drawn on a scratch surface of the metafile's
// size, which nobody reads.
class TMetafileCanvas : public TCanvas {
 public:
  explicit TMetafileCanvas(TMetafile& metafile);
  ~TMetafileCanvas() override;

 private:
  cairo_surface_t* surface_;
  std::unique_ptr<DeviceContext> context_;
};

}  // namespace pw

#endif  // PLATFORM_GFX_METAFILE_H
