// The application: the one message queue of the process (main thread), window timers on a
// clock that tests can drive, the forms, routing of raw input to the control it concerns
// (capture, mouse enter and leave, keyboard focus), painting of invalid forms, and the
// message loop with its nested runs (modal forms).
//
// One turn of the loop takes, in this order: a posted message; else a paint of an invalid
// form; else a due timer. After each turn, contexts of control canvases are released and
// what was drawn is presented to the screen.
#ifndef PLATFORM_UI_APPLICATION_H
#define PLATFORM_UI_APPLICATION_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/component.h"
#include "platform/ui/control.h"
#include "platform/ui/messages.h"

namespace pw {

class TCustomForm;
class TControlCanvas;

// Milliseconds for timers and message times.
class TClock {
 public:
  virtual ~TClock() = default;
  virtual std::int64_t NowMs() const = 0;
  // A clock that only moves when told can jump to the next timer instead of waiting.
  virtual bool CanAdvance() const { return false; }
  virtual void AdvanceTo(std::int64_t) {}
};

class TSteadyClock : public TClock {
 public:
  std::int64_t NowMs() const override;
};

class TManualClock : public TClock {
 public:
  std::int64_t NowMs() const override { return now_; }
  bool CanAdvance() const override { return true; }
  void AdvanceTo(std::int64_t ms) override {
    if (ms > now_) now_ = ms;
  }
  void Advance(std::int64_t ms) { now_ += ms; }

 private:
  std::int64_t now_ = 0;
};

using TMessageEvent = std::function<void(TMsg& msg, bool& handled)>;
// A loop of its own (the drop-down form's) looks at each posted message before it is
// dispatched, in place of OnMessage; true when it took the message (then it is not dispatched).
using TMessageFilter = std::function<bool(TMsg& msg)>;
// A help request (command, its data): the handler sets callHelp to false when it answered the
// request itself, so that no help system of the platform is started.
using THelpEvent = std::function<bool(std::uint16_t command, std::intptr_t data, bool& callHelp)>;

// Help commands of a help request.
constexpr std::uint16_t HELP_CONTEXT = 0x0001;
constexpr std::uint16_t HELP_COMMAND = 0x0102;
constexpr std::uint16_t HELP_KEY = 0x0101;

class TApplication {
 public:
  TApplication();
  ~TApplication();

  TWindowBackend& Backend() { return *backend_; }
  // Replaces the backend; forms that are shown move to the new one.
  void SetBackend(std::unique_ptr<TWindowBackend> backend);
  TClock& Clock() { return *clock_; }
  // The clock is not owned; nullptr goes back to the steady clock.
  void SetClock(TClock* clock);

  bool PostMessage(HWND hwnd, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(HWND hwnd, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
  // Raw input for a form's window (client coordinates for mouse messages).
  void PostInput(HWND form, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
  // Typed text the ANSI characters of WM_CHAR cannot carry (an input method's result, a key
  // of another script): raw input WM_IME_COMPOSITION with GCS_RESULTSTR for the form's focused
  // control, whose WParam names the text for CompositionText while the message is handled.
  void PostInputText(HWND form, std::u16string text);
  // The finished text of the WM_IME_COMPOSITION with that WParam; empty once it was handled.
  std::u16string CompositionText(WPARAM id) const;
  void DispatchMessage(TMsg& msg);
  // Whether a message in first..last waits in the queue for the window (0: for any window; raw
  // input waits under its form's window); nothing is removed.
  bool PeekMessage(HWND hwnd, std::uint32_t first, std::uint32_t last) const;
  // Takes the messages in first..last for the window (0: for any window) out of the queue;
  // their number.
  int RemoveMessages(HWND hwnd, std::uint32_t first, std::uint32_t last);
  // The first waiting message in first..last for the window (0: any window), or none; it stays
  // in the queue.
  const TMsg* FindMessage(HWND hwnd, std::uint32_t first, std::uint32_t last) const;
  // One turn of the loop; false when there was nothing to do.
  bool ProcessMessage(const TMessageFilter& filter = nullptr);
  // Turns of the loop until nothing is left to do now.
  void ProcessMessages();
  // One turn, waiting for something to do when there is nothing.
  void HandleMessage(const TMessageFilter& filter = nullptr);
  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  void ResetTerminated() { terminated_ = false; }

  // Window timers: WM_TIMER with the id in WParam every interval milliseconds.
  std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, unsigned intervalMs);
  bool KillTimer(HWND hwnd, std::uintptr_t id);

  void AddForm(TCustomForm* form);
  void RemoveForm(TCustomForm* form);
  const std::vector<TCustomForm*>& Forms() const { return forms_; }
  TCustomForm* ActiveForm() const { return activeForm_; }
  void SetActiveForm(TCustomForm* form);
  TCustomForm* MainForm() const { return mainForm_; }
  void SetMainForm(TCustomForm* form) { mainForm_ = form; }
  void PushModal(TCustomForm* form);
  void PopModal(TCustomForm* form);
  TCustomForm* ModalForm() const { return modal_.empty() ? nullptr : modal_.back(); }

  TPoint CursorPos() const { return cursorPos_; }
  void SetCursorPos(TPoint p) { cursorPos_ = p; }
  // The high bit (negative) when the key is down.
  std::int16_t GetKeyState(int vk) const;
  void SetKeyDown(int vk, bool down);
  TControl* CaptureControl() const { return capture_; }
  void SetCaptureControl(TControl* control);
  TControl* MouseControl() const { return mouseControl_; }
  TCursor ScreenCursor() const { return screenCursor_; }
  void SetScreenCursor(TCursor cursor);
  TCursor CurrentCursor() const { return currentCursor_; }

  // A control is going away: the capture and the mouse tracking forget it.
  void ControlDestroyed(TControl* control);
  void RegisterCanvas(TControlCanvas* canvas);
  void UnregisterCanvas(TControlCanvas* canvas);

  // Help requests of the program go to OnHelp; the platform has no help system of its own,
  // so a request nobody answers returns false.
  bool HelpCommand(std::uint16_t command, std::intptr_t data);
  bool HelpContext(int context) { return HelpCommand(HELP_CONTEXT, context); }
  bool HelpKeyword(const std::string& keyword);

  // Sees every posted message (raw input included) before it is dispatched.
  TMessageEvent OnMessage;
  TNotifyEvent OnIdle;
  THelpEvent OnHelp;

 private:
  struct Timer {
    unsigned interval = 0;
    std::int64_t due = 0;
  };
  void RouteInput(TMsg& msg);
  void UpdateMouseControl(TControl* control);
  void UpdateCursor(TControl* control);
  bool PaintForms();
  bool TakeDueTimer(TMsg& msg);
  std::int64_t NextTimerDue() const;
  void AfterMessage();
  void Idle();

  std::unique_ptr<TWindowBackend> backend_;
  std::unique_ptr<TClock> steady_;
  TClock* clock_ = nullptr;
  std::deque<TMsg> queue_;
  std::map<std::pair<HWND, std::uintptr_t>, Timer> timers_;
  std::vector<TCustomForm*> forms_;
  std::vector<TCustomForm*> modal_;
  TCustomForm* activeForm_ = nullptr;
  TCustomForm* mainForm_ = nullptr;
  TPoint cursorPos_;
  bool keys_[256] = {};
  TControl* capture_ = nullptr;
  TControl* mouseControl_ = nullptr;
  TCursor screenCursor_ = crDefault;
  TCursor currentCursor_ = crDefault;
  std::set<TControlCanvas*> canvases_;
  bool terminated_ = false;
  std::map<WPARAM, std::u16string> compositions_;  // typed text by the WParam of its message
  WPARAM nextComposition_ = 0;
};

// The application of the process.
TApplication& Application();

// The innermost control of the form under a point of its client area (the form itself when
// no child is there).
TControl* FormControlAt(TCustomForm* form, TPoint p, bool allowDisabled);

// The window under a point of the screen: the innermost visible, enabled windowed control of
// the topmost shown form there (the active form is on top, then the latest shown); 0 when
// no form of the program lies under the point.
HWND WindowFromPoint(TPoint screen);

// A component that fires OnTimer every Interval milliseconds while Enabled.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned value);
  void SetOnTimer(TNotifyEvent handler);

 private:
  void UpdateTimer();
  HWND handle_ = 0;
  bool enabled_ = true;
  unsigned interval_ = 1000;
  TNotifyEvent onTimer_;
};

}  // namespace pw

#endif  // PLATFORM_UI_APPLICATION_H
