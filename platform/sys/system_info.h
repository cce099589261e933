// Facts about the running system and process that the engine asks for: the millisecond tick
// counter, ids, the computer name, the temporary folder, the program file and the last error
// with its text. The tick counter is 32 bits wide and wraps, as callers expect.
#ifndef PLATFORM_SYS_SYSTEM_INFO_H
#define PLATFORM_SYS_SYSTEM_INFO_H

#include <cstdint>
#include <string>

namespace pw {

// Milliseconds since an arbitrary fixed start, from a clock that never goes back; wraps at 2^32.
std::uint32_t GetTickCount();

std::uint32_t GetCurrentProcessId();
// The kernel's id of the calling thread.
std::uint32_t GetCurrentThreadId();

// The host name, cut to 15 characters.
std::string GetComputerName();

// The temporary folder with a trailing "/": $TMPDIR when set, else "/tmp/".
std::string GetTempPath();

// The full path of the program file.
std::string GetModuleFileName();

// The calling thread's last error code (errno).
std::int32_t GetLastError();

// The system's message text for an error code, at most 256 characters.
std::string SystemErrorMessage(std::int32_t code);

}  // namespace pw

#endif  // PLATFORM_SYS_SYSTEM_INFO_H
