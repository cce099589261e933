// The headless backend: forms have no window anywhere; their back buffers are all there is.
// No input ever comes from it, so waiting returns at once (or sleeps out a timer's wait on a
// real clock).
#include <chrono>
#include <thread>

#include "platform/ui/backend.h"

namespace pw {
namespace {

class HeadlessBackend : public TWindowBackend {
 public:
  const char* Name() const override { return "headless"; }
  void CreateWindow(TCustomForm&) override {}
  void DestroyWindow(TCustomForm&) override {}
  void ShowWindow(TCustomForm&, bool) override {}
  void MoveWindow(TCustomForm&) override {}
  void SetTitle(TCustomForm&, const std::string&) override {}
  void Present(TCustomForm&, const TRect&) override {}
  bool WaitForEvents(int timeoutMs) override {
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  bool CanWait() const override { return false; }
  void SetCursor(TCursor) override {}
  TSize ScreenSize() const override { return {1280, 1024}; }
  void SetCapture(TCustomForm*) override {}
};

}  // namespace

std::unique_ptr<TWindowBackend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace pw
