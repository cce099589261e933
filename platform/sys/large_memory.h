// Memory for caches that grow to many megabytes piece after piece: whole 2 MiB pages mapped
// from the system, zeroed, and offered to it for large pages, so that filling them takes one
// fault per 2 MiB instead of one per 4 KiB. Given back to the system when freed.
#ifndef PLATFORM_SYS_LARGE_MEMORY_H
#define PLATFORM_SYS_LARGE_MEMORY_H

#include <cstddef>

namespace pw {

// The size of a large page; large memory comes in whole ones, starting on a boundary of one.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// bytes (a whole number of large pages), every one of them zero; std::bad_alloc when the
// system has none.
void* AllocateLargeMemory(std::size_t bytes);
// Memory that AllocateLargeMemory gave for the same bytes, back to the system.
void FreeLargeMemory(void* memory, std::size_t bytes) noexcept;

}  // namespace pw

#endif  // PLATFORM_SYS_LARGE_MEMORY_H
