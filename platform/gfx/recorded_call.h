// Inside the drawing layer only: the scope every recording-capable drawing call of a device
// context opens first. When the context records into a metafile and no other recorded call
// is running, the call is appended with the drawing state it starts in; calls it makes in
// turn (a text call filling its background, say) belong to it and are not recorded again.
#ifndef PLATFORM_GFX_RECORDED_CALL_H
#define PLATFORM_GFX_RECORDED_CALL_H

#include <type_traits>
#include <utility>

#include "platform/gfx/device_context.h"

namespace pw {

class DeviceContext::CallScope {
 public:
  // `call` is either the call to record (taking the context to play on) or a maker that
  // returns it, for calls whose recording is costly (copies keep their source pixels).
  template <class F>
  CallScope(DeviceContext& dc, F&& call) : dc_(dc) {
    if (dc_.recorder_ && dc_.callDepth_ == 0) {
      if constexpr (std::is_invocable_v<F&, DeviceContext&>)
        dc_.RecordCall(RecordedCall(std::forward<F>(call)));
      else
        dc_.RecordCall(call());
    }
    ++dc_.callDepth_;
  }
  ~CallScope() { --dc_.callDepth_; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  DeviceContext& dc_;
};

}  // namespace pw

#endif  // PLATFORM_GFX_RECORDED_CALL_H
