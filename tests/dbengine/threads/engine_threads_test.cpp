/*
 * Exercises the engine's thread class, its event and its timer with real threads. Small subclasses
 * record what ran and on which thread, and the tests read those records once WaitFor or an event
 * shows that the work is done. Threads are mostly created suspended, so that a test can set them
 * up before Resume lets Execute run.
 */
#include "dbengine/foundation/engine_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/core/exception.h"
#include "platform/sys/event.h"
#include "platform/sys/system_info.h"

namespace kvn {
namespace {

// Long enough never to be reached on a working machine; the waits end as soon as the
// awaited thing happens.
constexpr std::uint32_t kPatience = 20000;

// Records what happened on the thread.
class Probe : public TKVNThread {
 public:
  explicit Probe(bool create_suspended, int payload = 0)
      : TKVNThread(create_suspended), payload_(payload) {
    // Keeps both the object passed in and the calling thread's id, so tests can check that the
    // handler runs on the ending thread itself.
    OnTerminate = [this](TKVNThread* thread) {
      terminated_with_ = thread;
      on_terminate_thread_ = pw::GetCurrentThreadId();
    };
  }
  // Execute uses members of this class, so the thread must end before they are destroyed. The
  // Started check matters because WaitFor throws on a thread that never started, and an exception
  // leaving a destructor ends the program.
  ~Probe() override {
    if (Started() && !Finished()) WaitFor();
  }

  std::atomic<int> runs{0};
  std::atomic<int> seen_payload{-1};
  // These fields are not atomic: the thread writes the first three and tests read them only after
  // WaitFor, while raise_ is set before Resume.
  std::uint32_t execute_thread_ = 0;
  std::uint32_t on_terminate_thread_ = 0;
  TKVNThread* terminated_with_ = nullptr;
  bool raise_ = false;

 protected:
  void Execute() override {
    ++runs;
    seen_payload = payload_;
    execute_thread_ = pw::GetCurrentThreadId();
    SetReturnValue(payload_ + 1);
    // Thrown after the return value is set, so a payload of 6 must still give 7 from WaitFor.
    if (raise_) throw std::runtime_error("failed on the thread");
  }

 private:
  int payload_;
};

TEST(EngineThread, SuspendedAndNeverResumedNeverRuns) {
  auto* probe = new Probe(true);
  EXPECT_TRUE(probe->Suspended());
  EXPECT_EQ(1, probe->SuspendCount());
  EXPECT_FALSE(probe->Handle());
  EXPECT_EQ(3, probe->Priority());
  delete probe;  // only memory to free
}

TEST(EngineThread, ResumeStartsOnceAndWaitForGivesTheReturnValue) {
  Probe probe(true, 41);
  probe.Resume();
  // The suspend count is already 0 here, so this call must not start a second run; the check that
  // runs equals 1 covers it.
  probe.Resume();
  EXPECT_FALSE(probe.Suspended());
  EXPECT_EQ(0, probe.SuspendCount());
  EXPECT_TRUE(probe.Started());
  EXPECT_EQ(42, probe.WaitFor());
  EXPECT_EQ(1, probe.runs);
  EXPECT_EQ(42, probe.WaitFor());  // a second wait finds the same end
  EXPECT_EQ(probe.ThreadID(), probe.execute_thread_);
  EXPECT_NE(pw::GetCurrentThreadId(), probe.execute_thread_);
  EXPECT_EQ(&probe, probe.terminated_with_);
  EXPECT_EQ(probe.execute_thread_, probe.on_terminate_thread_);
  EXPECT_TRUE(probe.Finished());
}

TEST(EngineThread, TerminatedBeforeItRunsSkipsExecuteButNotDoTerminate) {
  Probe probe(true);
  probe.Terminate();
  probe.Resume();
  probe.WaitFor();
  // Execute is skipped, yet the handler must still be called: terminated_with_ starts as null and
  // only the handler sets it.
  EXPECT_EQ(0, probe.runs);
  EXPECT_EQ(&probe, probe.terminated_with_);
}

TEST(EngineThread, ExceptionInExecuteStillEndsTheThreadOrderly) {
  Probe probe(true, 6);
  probe.raise_ = true;
  probe.Resume();
  EXPECT_EQ(7, probe.WaitFor());
  EXPECT_TRUE(probe.Finished());
  EXPECT_EQ(&probe, probe.terminated_with_);
}

// Started right after construction, the thread sees the derived object's members.
TEST(EngineThread, NotSuspendedStartsWhenTheObjectIsComplete) {
  // Were the thread started from the base constructor, Execute could run before payload_ is
  // initialised; seeing 99 shows that it starts later.
  Probe* probe = NewThread<Probe>(false, 99);
  EXPECT_FALSE(probe->Suspended());
  EXPECT_EQ(0, probe->SuspendCount());
  EXPECT_EQ(100, probe->WaitFor());
  EXPECT_EQ(99, probe->seen_payload);
  probe->Resume();  // nothing to resume
  EXPECT_EQ(1, probe->runs);
  delete probe;
}

class SelfFreeing : public TKVNThread {
 public:
  SelfFreeing(pw::Event& gone, std::atomic<int>& alive)
      : TKVNThread(true), gone_(gone), alive_(alive) {
    ++alive_;
    SetFreeOnTerminate(true);
  }
  // The count drops before the signal, so a test woken by the last signal already reads 0. No
  // member is used after signalling.
  ~SelfFreeing() override {
    --alive_;
    gone_.Signal();
  }

 protected:
  void Execute() override {}

 private:
  pw::Event& gone_;
  std::atomic<int>& alive_;
};

TEST(EngineThread, FreeOnTerminateFreesTheObjectOnItsThread) {
  pw::Event gone;
  std::atomic<int> alive{0};
  // No pointer is kept, because each object deletes itself; the wait in the loop lets one finish
  // before the next is made.
  for (int i = 0; i < 20; ++i) {
    (new SelfFreeing(gone, alive))->Resume();
    ASSERT_TRUE(gone.WaitFor(kPatience));
  }
  EXPECT_EQ(0, alive);
}

TEST(EngineThread, PrioritiesApplyBeforeAndAfterTheStart) {
  Probe probe(true);
  probe.SetPriority(2);
  probe.Resume();
  probe.SetPriority(0);
  probe.SetPriority(6);  // a raise the process may not be allowed: left at normal
  probe.WaitFor();
  // Reports the priority last asked for, even if the system did not grant it.
  EXPECT_EQ(6, probe.Priority());
}

TEST(EngineThread, ThreadErrorsCarryTheSystemTextAndCode) {
  EXPECT_NO_THROW(CheckThreadError(0));
  try {
    CheckThreadError(11);
    FAIL();
  } catch (const pw::Exception& e) {
    EXPECT_EQ("Thread error: " + pw::SystemErrorMessage(11) + " (11)", e.Message());
  }
  // A thread that was never resumed has no end to wait for, so WaitFor throws instead of blocking.
  Probe never(true);
  EXPECT_THROW(never.WaitFor(), pw::Exception);
}

TEST(EngineEvent, AutoResetsAfterOneWait) {
  TKVNEvent event;
  EXPECT_FALSE(event.ManualReset());
  EXPECT_FALSE(event.WaitFor(0));
  event.Signal();
  // An event holds a state, not a count: two signals before a wait satisfy one wait, and the next
  // one times out.
  event.Signal();
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_FALSE(event.WaitFor(1));
}

class Signaller : public TKVNThread {
 public:
  explicit Signaller(TKVNEvent& event) : TKVNThread(true), event_(event) {}

 protected:
  void Execute() override { event_.Signal(); }

 private:
  TKVNEvent& event_;
};

TEST(EngineEvent, WakesAWaiterOnAnotherThread) {
  TKVNEvent event;
  Signaller signaller(event);
  signaller.Resume();
  EXPECT_TRUE(event.WaitFor(kPatience));
  // The event can wake this thread while Execute is still returning, so wait for its end before
  // the locals are destroyed.
  signaller.WaitFor();
}

TEST(ThreadTimer, FiresOnItsOwnThread) {
  // Declared before the timer and so destroyed after it, since the handler uses these by reference
  // on the timer's thread.
  pw::Event fired;
  std::atomic<std::uint32_t> timer_thread{0};
  std::atomic<int> ticks{0};
  TKVNThreadTimer timer;
  timer.SetInterval(5);
  timer.SetOnTimer([&](TKVNThreadTimer*) {
    timer_thread = pw::GetCurrentThreadId();
    // Signals on the third tick, which shows that the timer repeats.
    if (++ticks == 3) fired.Signal();
  });
  EXPECT_FALSE(timer.HasThread());
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.HasThread());
  ASSERT_TRUE(fired.WaitFor(kPatience));
  EXPECT_NE(0u, timer_thread.load());
  EXPECT_NE(pw::GetCurrentThreadId(), timer_thread.load());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.HasThread());
}

// The thread exists only while the timer is enabled, has a nonzero interval and has a handler; the
// steps below add or remove one condition at a time.
TEST(ThreadTimer, NoThreadWithoutIntervalOrHandler) {
  TKVNThreadTimer timer;
  EXPECT_EQ(1000, timer.Interval());
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.HasThread());  // no OnTimer
  timer.SetOnTimer([](TKVNThreadTimer*) {});
  EXPECT_TRUE(timer.HasThread());
  timer.SetInterval(0);
  EXPECT_FALSE(timer.HasThread());
  timer.SetInterval(50);
  EXPECT_TRUE(timer.HasThread());
  timer.SetOnTimer(nullptr);
  EXPECT_FALSE(timer.HasThread());
}

TEST(ThreadTimer, ChangingTheHandlerWhileItFiresIsSafe) {
  std::atomic<int> first{0}, second{0};
  pw::Event second_fired;
  TKVNThreadTimer timer;
  timer.SetInterval(1);
  timer.SetEnabled(true);
  // How many ticks reach these handlers depends on timing, so first is not checked; what counts is
  // that the last handler set gets called.
  for (int i = 0; i < 20; ++i) timer.SetOnTimer([&](TKVNThreadTimer*) { ++first; });
  timer.SetOnTimer([&](TKVNThreadTimer*) {
    ++second;
    second_fired.Signal();
  });
  ASSERT_TRUE(second_fired.WaitFor(kPatience));
  // The destructor stops the thread.
}

}  // namespace
}  // namespace kvn
