// Large memory from anonymous private mappings. The system's mappings start on 4 KiB
// boundaries; one large page more is mapped and the parts before the first boundary of a
// large page and after the end are given back, so that every large page lies whole inside.
#include "platform/sys/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace pw {

void* AllocateLargeMemory(std::size_t bytes) {
  const std::size_t mapped = bytes + kLargePageBytes;
  void* start = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (at + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
  const std::size_t head = aligned - at;
  if (head > 0) ::munmap(start, head);
  const std::size_t tail = mapped - head - bytes;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  // Only advice: a system without large pages gives small ones, zeroed all the same.
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLargeMemory(void* memory, std::size_t bytes) noexcept {
  if (memory != nullptr) ::munmap(memory, bytes);
}

}  // namespace pw
