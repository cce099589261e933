#include "platform/sys/large_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pw {
namespace {

// Large memory starts on a large page's boundary, comes zeroed to its last byte, and each
// allocation is its own: writing one leaves another zeroed.
TEST(LargeMemory, ComesZeroedOnALargePageBoundaryAndEachAllocationIsItsOwn) {
  for (const std::size_t pages : {std::size_t{1}, std::size_t{3}}) {
    const std::size_t bytes = pages * kLargePageBytes;
    auto* first = static_cast<std::uint8_t*>(AllocateLargeMemory(bytes));
    auto* second = static_cast<std::uint8_t*>(AllocateLargeMemory(bytes));
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(first) % kLargePageBytes) << pages;
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(second) % kLargePageBytes) << pages;
    EXPECT_TRUE(std::all_of(first, first + bytes, [](std::uint8_t b) { return b == 0; }));
    std::memset(first, 0xA5, bytes);
    EXPECT_EQ(0xA5, first[bytes - 1]);
    EXPECT_TRUE(std::all_of(second, second + bytes, [](std::uint8_t b) { return b == 0; }));
    FreeLargeMemory(first, bytes);
    FreeLargeMemory(second, bytes);
  }
}

}  // namespace
}  // namespace pw
