// System facts from POSIX and Linux calls; the tick counter is the steady clock in ms.
#include "platform/sys/system_info.h"

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace pw {

std::uint32_t GetTickCount() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // The cast keeps the low 32 bits: 4294967301 ms reads as 5. A difference of two readings, taken
  // as std::uint32_t, stays right across the wrap.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t GetCurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

std::string GetComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the array is offered and the array starts zeroed, so the name stays
  // terminated even if gethostname cuts it.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string result(name);
  if (result.size() > 15) result.resize(15);
  return result;
}

std::string GetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

// readlink cuts a long path without an error, so a result that fills the buffer may be incomplete:
// 256 bytes returned into 256 lead to a retry with 512.
std::string GetModuleFileName() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Ask right after the failing call, since later library calls may overwrite errno.
std::int32_t GetLastError() { return errno; }

std::string SystemErrorMessage(std::int32_t code) {
  char buffer[257];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  std::string result(text != nullptr ? text : "");
  if (result.size() > 256) result.resize(256);
  return result;
}

}  // namespace pw
