// Recording and playing metafiles, and the recording side of device contexts: the comment
// call, the state snapshot of a recorded call, the source pixels a recorded copy keeps, and
// playing one recorded call with its state mapped onto another context.
#include "platform/gfx/metafile.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gfx/device_context.h"
#include "platform/gfx/metafile_source.h"

namespace pw {
namespace {

// Maps v from one span to another, rounding halves up for negative values too, because floor is
// used and not truncation. With v = 50 in a span of 100 from 0, onto a span of 25 from 10, 12.5 +
// 0.5 floors to 13 and the result is 23. fromExtent must not be zero.
int Scale(int v, int from, int fromExtent, int to, int toExtent) {
  return to + static_cast<int>(std::floor(static_cast<double>(v - from) * toExtent / fromExtent + 0.5));
}

}  // namespace

void TMetafile::SetSize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
}

// The pixel size and the enhanced flag stay; the -1 values make MMWidth and MMHeight follow the
// pixel size again.
void TMetafile::Clear() {
  records_.clear();
  source_.reset();
  mmWidth_ = mmHeight_ = -1;
}

int TMetafile::MMWidth() const { return mmWidth_ >= 0 ? mmWidth_ : width_ * 2540 / 96; }
int TMetafile::MMHeight() const { return mmHeight_ >= 0 ? mmHeight_ : height_ * 2540 / 96; }

void TMetafile::SetMMSize(int width, int height) {
  mmWidth_ = std::max(0, width);
  mmHeight_ = std::max(0, height);
}

void TMetafile::SetSource(std::shared_ptr<const MetafileSource> source) {
  records_.clear();
  source_ = std::move(source);
  if (!source_) return;
  // The whole file becomes one record that shares ownership of the source. It draws only with a
  // map, which Play(dc) supplies by playing onto the frame.
  records_.push_back({[src = source_](DeviceContext& dc, const MetafileFrameMap* map) {
                        if (map) PlayMetafileSource(*src, dc, *map);
                      },
                      {}});
}

bool TMetafile::IsComment(std::size_t index) const {
  // An empty function is what marks a comment, so AddCall must not be given one.
  return index < records_.size() && !records_[index].call;
}

const std::vector<std::uint8_t>& TMetafile::CommentData(std::size_t index) const {
  static const std::vector<std::uint8_t> kNone;
  return IsComment(index) ? records_[index].data : kNone;
}

std::vector<std::vector<std::uint8_t>> TMetafile::Comments() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const Record& r : records_)
    if (!r.call) out.push_back(r.data);
  return out;
}

void TMetafile::AddCall(Call call) { records_.push_back({std::move(call), {}}); }

void TMetafile::AddComment(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  records_.push_back({Call(), std::vector<std::uint8_t>(bytes, bytes + size)});
}

void TMetafile::Play(DeviceContext& dc) const {
  // A metafile read from a file has no recorded device coordinates: it plays onto its frame.
  if (source_)
    Play(dc, Rect(0, 0, width_, height_));
  else
    PlayRecords(dc, nullptr);
}

void TMetafile::Play(DeviceContext& dc, const TRect& dest) const {
  const MetafileFrameMap map{Rect(0, 0, width_, height_), dest};
  if (map.Frame.IsEmpty() || dest.IsEmpty()) return;
  PlayRecords(dc, &map);
}

void TMetafile::PlayRecords(DeviceContext& dc, const MetafileFrameMap* map) const {
  if (dc.Recorder() == this) {
    // Played into itself: the records appended while playing must not disturb the walk.
    const TMetafile before = *this;
    // The copy has another address than the recorder, so this nested call goes straight to the
    // loop.
    before.PlayRecords(dc, map);
    return;
  }
  for (const Record& r : records_) {
    if (r.call)
      r.call(dc, map);
    else
      dc.GdiComment(r.data.size(), r.data.data());
  }
}

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, metafile.Width()),
                                          std::max(1, metafile.Height()))),
      context_(std::make_unique<DeviceContext>(surface_)) {
  // Emptied before the recorder is attached. The context records through a pointer, so the
  // metafile has to outlive the canvas.
  metafile.Clear();
  context_->SetRecorder(&metafile);
  SetHandle(context_.get());
}

TMetafileCanvas::~TMetafileCanvas() {
  // The handle is detached before its context goes, and the context goes before the surface it
  // draws on.
  SetHandle(nullptr);
  context_.reset();
  cairo_surface_destroy(surface_);
}

bool DeviceContext::GdiComment(std::size_t size, const void* data) {
  if (!data && size > 0) return false;
  if (recorder_) recorder_->AddComment(data, size);
  return true;
}

void DeviceContext::RecordCall(RecordedCall call) {
  // The state is copied now, so later changes to the context do not reach this call. recorder_
  // must be set; it is not tested here.
  recorder_->AddCall([state = s_, call = std::move(call)](DeviceContext& dc, const MetafileFrameMap* map) {
    dc.PlayRecorded(state, map, call);
  });
}

std::shared_ptr<DeviceContext> DeviceContext::SnapshotOf(const TRect& surfaceRect) const {
  const int w = std::max(0, surfaceRect.Width()), h = std::max(0, surfaceRect.Height());
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, w), std::max(1, h));
  cairo_t* cr = cairo_create(copy);
  // White first, so that any part of the rectangle outside the source surface is white in the
  // snapshot.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_surface_flush(surface_);
  cairo_set_source_surface(cr, surface_, -surfaceRect.Left, -surfaceRect.Top);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto snapshot = std::make_shared<DeviceContext>(copy);
  cairo_surface_destroy(copy);
  return snapshot;
}

void DeviceContext::PlayRecorded(const State& recorded, const MetafileFrameMap* map,
                                 const RecordedCall& call) {
  State played = recorded;
  if (map) {
    // Recorded logical -> recorded device -> frame onto the destination's device rectangle.
    const TPoint a = LPtoDP({map->Dest.Left, map->Dest.Top});
    const TPoint b = LPtoDP({map->Dest.Right, map->Dest.Bottom});
    // The corners are sorted because a flipped mapping can swap them. LPtoDP needs this context's
    // own state, so the mapping must happen before s_ is exchanged below.
    const TRect d = Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
    const TRect& f = map->Frame;
    if (d.IsEmpty() || f.IsEmpty()) return;
    played.mapMode = MM_ANISOTROPIC;
    // Multiplying the extents puts the frame-to-destination ratio on top of the recorded scale
    // without division. With both recorded extents 100, a frame 200 wide and a destination 50
    // wide, they become 20000 and 5000, a scale of 1/4.
    played.windowExt = {recorded.windowExt.cx * f.Width(), recorded.windowExt.cy * f.Height()};
    played.viewportExt = {recorded.viewportExt.cx * d.Width(), recorded.viewportExt.cy * d.Height()};
    played.viewportOrg = {Scale(recorded.viewportOrg.X, f.Left, f.Width(), d.Left, d.Width()),
                          Scale(recorded.viewportOrg.Y, f.Top, f.Height(), d.Top, d.Height())};
    if (recorded.hasClip) {
      // Each edge is scaled by itself, so rectangles that shared an edge still meet and leave no
      // gap.
      TRegion clip;
      for (const TRect& r : recorded.clip.Rects())
        clip = clip.Union(TRegion(Rect(Scale(r.Left, f.Left, f.Width(), d.Left, d.Width()),
                                       Scale(r.Top, f.Top, f.Height(), d.Top, d.Height()),
                                       Scale(r.Right, f.Left, f.Width(), d.Left, d.Width()),
                                       Scale(r.Bottom, f.Top, f.Height(), d.Top, d.Height()))));
      played.clip = clip;
    }
  }
  // Clip regions are in device coordinates, so the context's own one can be intersected directly
  // and keeps narrowing what is played.
  if (s_.hasClip) {
    played.clip = played.hasClip ? played.clip.Intersect(s_.clip) : s_.clip;
    played.hasClip = true;
  }
  State own = std::exchange(s_, played);
  // Puts the own state back even when the call throws. If this context is recording too,
  // RecordCall copies the mapped state that is in place during the call.
  struct Restore {
    DeviceContext& dc;
    State& own;
    ~Restore() { dc.s_ = std::move(own); }
  } restore{*this, own};
  call(*this);
}

}  // namespace pw
