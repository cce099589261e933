// One operating-system thread running a procedure with an argument, as the engine's thread
// class needs it: the id is known when Start returns, any number of callers may wait for the
// end and read the exit code, and the thread may free the object that owns it (Close on the
// thread itself lets it run to its end on its own).
#ifndef PLATFORM_SYS_OS_THREAD_H
#define PLATFORM_SYS_OS_THREAD_H

#include <cstdint>
#include <memory>
#include <thread>

namespace pw {

class OsThread {
 public:
  // Runs on the new thread; its result is the thread's exit code.
  using Procedure = std::int32_t (*)(void* argument);

  OsThread() = default;
  ~OsThread() { Close(); }
  OsThread(const OsThread&) = delete;
  OsThread& operator=(const OsThread&) = delete;

  // Creates the thread; 0 on success, else the error code. The id is set on return.
  std::int32_t Start(Procedure procedure, void* argument);
  bool Started() const { return state_ != nullptr; }
  std::uint32_t Id() const { return id_; }

  // Waits without time limit for the procedure's end and returns its exit code.
  std::int32_t Wait();
  // Applies a priority of -15 (idle) .. 15 (time critical) as a nice value; 0 or the error
  // code. A raise that the process has no right to is left at normal priority.
  std::int32_t SetPriority(int priority);

  // Releases the thread: joins it once it has ended, or lets it go when called on itself.
  void Close();

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the running thread
  std::thread thread_;
  std::uint32_t id_ = 0;
};

}  // namespace pw

#endif  // PLATFORM_SYS_OS_THREAD_H
