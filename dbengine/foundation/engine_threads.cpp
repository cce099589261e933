// Engine threads, events, critical sections, timers and the reader/writer counter routines.
// The thread procedure waits at a start gate until StartThread is done with the object, and
// touches the object no more once it has set Finished (unless it frees it itself).
#include "dbengine/foundation/engine_threads.h"

#include <atomic>
#include <cerrno>
#include <string>

#include "dbengine/foundation/message_format.h"
#include "platform/core/exception.h"
#include "platform/sys/critical_section.h"
#include "platform/sys/event.h"
#include "platform/sys/interlocked.h"
#include "platform/sys/os_thread.h"
#include "platform/sys/system_info.h"

namespace kvn {
namespace {

// Values handed to the system for the priority indexes 0..6.
constexpr int kPriorities[] = {-15, -2, -1, 0, 1, 2, 15};

}  // namespace

void CheckThreadError(std::int32_t error_code) {
  if (error_code == 0) return;
  throw pw::Exception(FormatText("Thread error: %s (%s)",
                                 {pw::SystemErrorMessage(error_code), std::to_string(error_code)}));
}

TKVNThread::TKVNThread(bool create_suspended)
    : start_gate_(std::make_unique<pw::Event>()),
      create_suspended_(create_suspended),
      suspended_(create_suspended),
      suspend_count_(create_suspended ? 1 : 0) {}

TKVNThread::~TKVNThread() {
  if (handle_ != nullptr && started_ && !finished_.load()) {
    Terminate();
    WaitFor();
  }
  handle_.reset();
}

void TKVNThread::AfterConstruction() {
  if (!create_suspended_ && !started_) StartThread();
}

void TKVNThread::Resume() {
  if (suspend_count_ <= 0) return;
  if (--suspend_count_ > 0) return;
  // Cleared before the start: a thread that frees itself may be gone once it runs.
  suspended_ = false;
  if (!started_) StartThread();
}

void TKVNThread::Terminate() { terminated_.store(true); }

std::int32_t TKVNThread::WaitFor() {
  if (handle_ == nullptr) CheckThreadError(EINVAL);
  return handle_->Wait();
}

void TKVNThread::SetPriority(std::uint8_t priority) {
  if (priority > 6) priority = 6;
  priority_ = priority;
  if (started_) ApplyPriority();
}

bool TKVNThread::Handle() const { return handle_ != nullptr; }

void TKVNThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

void TKVNThread::StartThread() {
  auto handle = std::make_unique<pw::OsThread>();
  CheckThreadError(handle->Start(&TKVNThread::ThreadProc, this));
  handle_ = std::move(handle);
  thread_id_ = handle_->Id();
  started_ = true;
  try {
    ApplyPriority();
  } catch (...) {
    start_gate_->Signal();
    throw;
  }
  start_gate_->Signal();
}

void TKVNThread::ApplyPriority() { CheckThreadError(handle_->SetPriority(kPriorities[priority_])); }

std::int32_t TKVNThread::ThreadProc(void* argument) {
  auto* thread = static_cast<TKVNThread*>(argument);
  thread->start_gate_->WaitFor(pw::INFINITE);
  try {
    if (!thread->terminated_.load()) thread->Execute();
  } catch (...) {
    // The thread ends the same way whether Execute returned or raised.
  }
  bool free_thread = thread->free_on_terminate_;
  std::int32_t result = thread->return_value_;
  try {
    thread->DoTerminate();
  } catch (...) {
  }
  thread->finished_.store(true);
  if (free_thread) delete thread;
  return result;
}

TKVNEvent::TKVNEvent() : event_(std::make_unique<pw::Event>()) {}
TKVNEvent::~TKVNEvent() = default;
void TKVNEvent::Signal() { event_->Signal(); }
bool TKVNEvent::WaitFor(std::uint32_t timeout_ms) { return event_->WaitFor(timeout_ms); }

TKVNCriticalSection::TKVNCriticalSection() : section_(std::make_unique<pw::CriticalSection>()) {}
TKVNCriticalSection::~TKVNCriticalSection() = default;
void TKVNCriticalSection::Enter() { section_->Enter(); }
void TKVNCriticalSection::Leave() { section_->Leave(); }

TKVNTimerThread::TKVNTimerThread(TKVNThreadTimer* timer, std::int32_t interval)
    : TKVNThread(true), timer_(timer), interval_(interval) {
  SetPriority(2);
  SetFreeOnTerminate(false);
}

TKVNTimerThread::~TKVNTimerThread() {
  // Execute waits on event_, which goes before the base destructor would stop the thread.
  if (Started() && !Finished()) {
    Terminate();
    event_.Signal();
    WaitFor();
  }
}

void TKVNTimerThread::SignalStop() {
  while (Suspended()) Resume();
  event_.Signal();
}

void TKVNTimerThread::Execute() {
  while (!Terminated()) {
    bool signalled = event_.WaitFor(static_cast<std::uint32_t>(interval_));
    if (Terminated()) break;
    if (signalled)
      Terminate();
    else
      timer_->DoTimer();
  }
}

TKVNThreadTimer::~TKVNThreadTimer() {
  enabled_ = false;
  StopThread();
}

// Each setter stops the running thread before it changes anything the thread reads, and
// starts a new one afterwards.
void TKVNThreadTimer::SetInterval(std::int32_t value) {
  if (value == interval_) return;
  StopThread();
  interval_ = value;
  StartThreadWhenWanted();
}

void TKVNThreadTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  StopThread();
  enabled_ = value;
  StartThreadWhenWanted();
}

void TKVNThreadTimer::SetOnTimer(TNotifyEvent value) {
  StopThread();
  on_timer_ = std::move(value);
  StartThreadWhenWanted();
}

void TKVNThreadTimer::DoTimer() {
  if (on_timer_) on_timer_(this);
}

void TKVNThreadTimer::StopThread() {
  if (thread_ == nullptr) return;
  thread_->SignalStop();
  thread_->WaitFor();
  delete thread_;
  thread_ = nullptr;
}

void TKVNThreadTimer::StartThreadWhenWanted() {
  if (interval_ == 0 || !enabled_ || !on_timer_) return;
  thread_ = new TKVNTimerThread(this, interval_);
  thread_->Resume();
}

namespace {

// Up to attempts tries of take (unbounded for kWaitWithoutBound), sleeping between tries
// while the word is held the other way. A try lost to another taker is repeated at once.
template <typename TryTake>
bool TakeCounter(std::uint32_t attempts, std::uint32_t sleep_ms, TryTake try_take) {
  bool unbounded = attempts == kWaitWithoutBound;
  while (unbounded || attempts > 0) {
    bool lost_race = false;
    if (try_take(lost_race)) return true;
    if (lost_race) continue;
    if (unbounded || attempts > 1) pw::Sleep(sleep_ms);
    if (!unbounded) --attempts;
  }
  return false;
}

}  // namespace

bool TryBeginReadCounter(std::int32_t& counter, std::uint32_t attempts, std::uint32_t sleep_ms) {
  std::atomic_ref<std::int32_t> word(counter);
  return TakeCounter(attempts, sleep_ms, [&](bool& lost_race) {
    std::int32_t c = word.load(std::memory_order_relaxed);
    if (c < 0) return false;  // a writer holds it
    lost_race = pw::InterlockedCompareExchange(&counter, c + 1, c) != c;
    return !lost_race;
  });
}

bool TryBeginWriteCounter(std::int32_t& counter, std::uint32_t attempts, std::uint32_t sleep_ms) {
  std::atomic_ref<std::int32_t> word(counter);
  return TakeCounter(attempts, sleep_ms, [&](bool& lost_race) {
    if (word.load(std::memory_order_relaxed) != 0) return false;
    lost_race = pw::InterlockedCompareExchange(&counter, -1, 0) != 0;
    return !lost_race;
  });
}

bool EndReadCounter(std::int32_t& counter) {
  std::atomic_ref<std::int32_t> word(counter);
  for (;;) {
    std::int32_t c = word.load(std::memory_order_relaxed);
    if (c <= 0) return false;
    if (pw::InterlockedCompareExchange(&counter, c - 1, c) == c) return true;
    pw::Sleep(0);
  }
}

bool EndWriteCounter(std::int32_t& counter) {
  std::atomic_ref<std::int32_t> word(counter);
  if (word.load(std::memory_order_relaxed) != -1) return false;
  // Only the writer holds the word, so a plain release store gives it free.
  word.store(0, std::memory_order_release);
  return true;
}

}  // namespace kvn
