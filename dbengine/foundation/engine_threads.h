// The engine's concurrency pieces: its own thread class, the auto-reset event, the timer
// that fires on a thread of its own, the critical section, and the spinning reader/writer
// word with the counter routines it is built on.
//
// A thread's life:
//   created suspended (no OS thread) --Resume--> running (Started) --Terminate--> asked to
//   stop --Execute returns--> Finished --> freed (by its owner after WaitFor, or by itself
//   with FreeOnTerminate).
// A thread created not suspended starts in AfterConstruction, once the most derived object
// is complete, so that Execute never sees a half-built object (NewThread does both steps).
#ifndef DBENGINE_FOUNDATION_ENGINE_THREADS_H
#define DBENGINE_FOUNDATION_ENGINE_THREADS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace pw {
class CriticalSection;
class Event;
class OsThread;
}  // namespace pw

namespace kvn {

// Raises "Thread error: <system text> (<code>)" for a non-zero OS error code.
void CheckThreadError(std::int32_t error_code);

class TKVNThread {
 public:
  using TNotifyEvent = std::function<void(TKVNThread*)>;

  explicit TKVNThread(bool create_suspended);
  // A running thread is asked to stop and waited for. A derived class whose Execute uses its
  // own members must stop the thread in its own destructor, before those members go.
  virtual ~TKVNThread();
  TKVNThread(const TKVNThread&) = delete;
  TKVNThread& operator=(const TKVNThread&) = delete;

  // Starts a thread created not suspended; called once the object is complete.
  void AfterConstruction();

  // Starts a thread created suspended once its suspend count returns to 0.
  void Resume();
  virtual void Terminate();
  // Waits without time limit for the thread's end; returns its exit code.
  std::int32_t WaitFor();

  // Priority index 0..6: idle, lowest, below normal, normal, above normal, highest, time
  // critical. Applied at once when the OS thread exists, else when it starts.
  void SetPriority(std::uint8_t priority);
  std::uint8_t Priority() const { return priority_; }

  bool Handle() const;  // whether an OS thread belongs to the object
  std::uint32_t ThreadID() const { return thread_id_; }
  bool CreateSuspended() const { return create_suspended_; }
  bool Suspended() const { return suspended_; }
  std::int32_t SuspendCount() const { return suspend_count_; }
  bool Terminated() const { return terminated_.load(); }
  bool Started() const { return started_; }
  bool Finished() const { return finished_.load(); }
  bool FreeOnTerminate() const { return free_on_terminate_; }
  void SetFreeOnTerminate(bool value) { free_on_terminate_ = value; }
  std::int32_t ReturnValue() const { return return_value_; }
  void SetReturnValue(std::int32_t value) { return_value_ = value; }

  TNotifyEvent OnTerminate;

 protected:
  // Calls OnTerminate on the thread when it is assigned.
  virtual void DoTerminate();
  virtual void Execute() = 0;

 private:
  static std::int32_t ThreadProc(void* thread);
  void StartThread();
  void ApplyPriority();

  std::unique_ptr<pw::OsThread> handle_;
  // Holds the new thread back until StartThread has done its bookkeeping, so that a thread
  // that frees itself never races with it.
  std::unique_ptr<pw::Event> start_gate_;
  std::uint32_t thread_id_ = 0;
  std::uint8_t priority_ = 3;
  bool create_suspended_;
  bool suspended_;
  std::int32_t suspend_count_;
  std::atomic<bool> terminated_{false};
  bool free_on_terminate_ = false;
  bool started_ = false;
  std::atomic<bool> finished_{false};
  std::int32_t return_value_ = 0;
};

// Creates a thread of type T and, unless it was created suspended, starts it.
template <typename T, typename... Args>
T* NewThread(Args&&... args) {
  T* thread = new T(std::forward<Args>(args)...);
  thread->AfterConstruction();
  return thread;
}

class TKVNEvent {
 public:
  TKVNEvent();
  ~TKVNEvent();
  TKVNEvent(const TKVNEvent&) = delete;
  TKVNEvent& operator=(const TKVNEvent&) = delete;

  bool ManualReset() const { return false; }
  void Signal();
  // True exactly when the wait ended with the event signalled (0xFFFFFFFF: no time limit).
  bool WaitFor(std::uint32_t timeout_ms);

 private:
  std::unique_ptr<pw::Event> event_;
};

class TKVNCriticalSection {
 public:
  TKVNCriticalSection();
  ~TKVNCriticalSection();
  TKVNCriticalSection(const TKVNCriticalSection&) = delete;
  TKVNCriticalSection& operator=(const TKVNCriticalSection&) = delete;

  void Enter();
  void Leave();

 private:
  std::unique_ptr<pw::CriticalSection> section_;
};

// Holds a critical section for the life of the guard.
class SectionGuard {
 public:
  explicit SectionGuard(TKVNCriticalSection& section) : section_(section) { section_.Enter(); }
  ~SectionGuard() { section_.Leave(); }
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;

 private:
  TKVNCriticalSection& section_;
};

class TKVNThreadTimer;

// The thread of a timer: waits Interval ms on its event, firing the timer at each time-out,
// until the event is signalled.
class TKVNTimerThread : public TKVNThread {
 public:
  TKVNTimerThread(TKVNThreadTimer* timer, std::int32_t interval);
  ~TKVNTimerThread() override;

  // Wakes the thread (starting it first when it never ran) so that it ends.
  void SignalStop();

 protected:
  void Execute() override;

 private:
  TKVNEvent event_;
  TKVNThreadTimer* timer_;
  std::int32_t interval_;
};

// A timer whose OnTimer runs on a thread of its own every Interval ms while Enabled. Every
// change of a property replaces the thread; so a change must not come from OnTimer itself.
class TKVNThreadTimer {
 public:
  using TNotifyEvent = std::function<void(TKVNThreadTimer*)>;

  TKVNThreadTimer() = default;
  ~TKVNThreadTimer();
  TKVNThreadTimer(const TKVNThreadTimer&) = delete;
  TKVNThreadTimer& operator=(const TKVNThreadTimer&) = delete;

  std::int32_t Interval() const { return interval_; }
  void SetInterval(std::int32_t value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  void SetOnTimer(TNotifyEvent value);
  // Whether a timer thread runs.
  bool HasThread() const { return thread_ != nullptr; }

 private:
  friend class TKVNTimerThread;
  void DoTimer();
  void StopThread();
  void StartThreadWhenWanted();

  std::int32_t interval_ = 1000;
  TKVNTimerThread* thread_ = nullptr;
  TNotifyEvent on_timer_;
  bool enabled_ = false;
};

// Reader/writer routines over a plain 32-bit counter: 0 free, n > 0 held by n readers, -1
// held by one writer. Spin locks without a queue: readers keep coming in while readers hold
// the word, so a waiting writer can starve. 0xFFFFFFFF attempts wait without bound.
inline constexpr std::uint32_t kWaitWithoutBound = 0xFFFFFFFF;
bool TryBeginReadCounter(std::int32_t& counter, std::uint32_t attempts, std::uint32_t sleep_ms);
bool TryBeginWriteCounter(std::int32_t& counter, std::uint32_t attempts, std::uint32_t sleep_ms);
// False, changing nothing, when the counter isn't held that way.
bool EndReadCounter(std::int32_t& counter);
bool EndWriteCounter(std::int32_t& counter);

class TKVNReadWriteSection {
 public:
  bool BeginRead(std::uint32_t sleep_ms) {
    return TryBeginReadCounter(counter_, kWaitWithoutBound, sleep_ms);
  }
  bool BeginWrite(std::uint32_t sleep_ms) {
    return TryBeginWriteCounter(counter_, kWaitWithoutBound, sleep_ms);
  }
  bool EndRead() { return EndReadCounter(counter_); }
  bool EndWrite() { return EndWriteCounter(counter_); }

 private:
  std::int32_t counter_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_ENGINE_THREADS_H
