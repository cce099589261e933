// Threads on std::thread. The running thread keeps the shared state alive, so that the owner
// may go away (or free itself from the thread) while the thread still finishes.
#include "platform/sys/os_thread.h"

#include <sys/resource.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "platform/sys/system_info.h"

namespace pw {

struct OsThread::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool has_id = false;
  bool ended = false;
  std::uint32_t id = 0;
  std::int32_t exit_code = 0;
};

std::int32_t OsThread::Start(Procedure procedure, void* argument) {
  if (state_ != nullptr) return EINVAL;
  auto state = std::make_shared<State>();
  try {
    thread_ = std::thread([state, procedure, argument] {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->id = GetCurrentThreadId();
        state->has_id = true;
      }
      state->changed.notify_all();
      std::int32_t code = procedure(argument);
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->exit_code = code;
        state->ended = true;
      }
      state->changed.notify_all();
    });
  } catch (const std::system_error& e) {
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  state_ = state;
  std::unique_lock<std::mutex> lock(state->mutex);
  state->changed.wait(lock, [&] { return state->has_id; });
  id_ = state->id;
  return 0;
}

std::int32_t OsThread::Wait() {
  if (state_ == nullptr) return 0;
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->ended; });
  return state_->exit_code;
}

std::int32_t OsThread::SetPriority(int priority) {
  if (state_ == nullptr) return EINVAL;
  int nice = priority <= -15 ? 19 : priority >= 15 ? -19 : -5 * priority;
  // Holding the lock while the thread has not ended keeps its id from being reused meanwhile.
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->ended) return 0;
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(id_), nice) == 0) return 0;
  int error = errno;
  return error == EACCES || error == EPERM ? 0 : error;
}

void OsThread::Close() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  state_.reset();
  id_ = 0;
}

}  // namespace pw
