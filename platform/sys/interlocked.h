// Atomic operations on plain 32-bit counters that several threads share, and yielding the
// processor between tries of a lock-free loop.
#ifndef PLATFORM_SYS_INTERLOCKED_H
#define PLATFORM_SYS_INTERLOCKED_H

#include <cstdint>

namespace pw {

// Stores exchange into *target when it holds comparand; returns what *target held before.
std::int32_t InterlockedCompareExchange(std::int32_t* target, std::int32_t exchange,
                                        std::int32_t comparand);

// Gives up the rest of the thread's time slice (a sleep of 0 ms) or sleeps ms milliseconds.
void Sleep(std::uint32_t ms);

}  // namespace pw

#endif  // PLATFORM_SYS_INTERLOCKED_H
