#include "richtext/model/model_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace qz {
namespace {

struct Held {
  unsigned char* Block;
  std::size_t Bytes;
  unsigned char Mark;
};

void Fill(const Held& h) { std::memset(h.Block, h.Mark, h.Bytes); }

bool Intact(const Held& h) {
  for (std::size_t k = 0; k < h.Bytes; ++k)
    if (h.Block[k] != h.Mark) return false;
  return true;
}

// Sizes at and beside the edges of the size classes, up to near the largest pooled one.
constexpr std::size_t kSizes[] = {1, 15, 16, 17, 128, 129, 144, 145, 600, 1200, 4097, 16000};

TEST(ModelHeap, BlocksOfEverySizeKeepTheirBytesApartAndGoBackWhenFreed) {
  constexpr std::size_t kKept = 2;
  SetModelHeapKeptAreas(kKept);
  const ModelHeapUsage start = GetModelHeapUsage();
  std::vector<Held> held;
  // Enough blocks to fill more areas than are kept when empty, sizes interleaved so that slabs
  // of many classes share each area.
  for (int round = 0; round < 1500; ++round)
    for (const std::size_t bytes : kSizes) {
      Held h{static_cast<unsigned char*>(ModelHeapAllocate(bytes)), bytes,
             static_cast<unsigned char>(held.size() * 7 + 1)};
      Fill(h);
      held.push_back(h);
    }
  EXPECT_EQ(start.Blocks + held.size(), GetModelHeapUsage().Blocks);
  EXPECT_GT(GetModelHeapUsage().Areas, start.Areas + kKept + 2);
  for (const Held& h : held) ASSERT_TRUE(Intact(h)) << h.Bytes;

  // Every other block freed and taken again: freed blocks are handed out anew, and nothing
  // that stays is touched.
  for (std::size_t k = 0; k < held.size(); k += 2) ModelHeapFree(held[k].Block, held[k].Bytes);
  for (std::size_t k = 0; k < held.size(); k += 2) {
    held[k].Block = static_cast<unsigned char*>(ModelHeapAllocate(held[k].Bytes));
    held[k].Mark = static_cast<unsigned char>(~held[k].Mark);
    Fill(held[k]);
  }
  for (const Held& h : held) ASSERT_TRUE(Intact(h)) << h.Bytes;

  for (const Held& h : held) ModelHeapFree(h.Block, h.Bytes);
  const ModelHeapUsage end = GetModelHeapUsage();
  EXPECT_EQ(start.Blocks, end.Blocks);
  EXPECT_EQ(start.Bytes, end.Bytes);
  // A few empty areas are kept for the next document; the rest went back.
  EXPECT_LE(end.Areas, start.Areas + kKept);
  SetModelHeapKeptAreas(kModelHeapKeptAreas);
}

TEST(ModelHeap, LargerRequestsGoToTheOrdinaryHeap) {
  const ModelHeapUsage start = GetModelHeapUsage();
  void* block = ModelHeapAllocate(kMaxPooled + 1);
  std::memset(block, 1, kMaxPooled + 1);
  EXPECT_EQ(start.Blocks, GetModelHeapUsage().Blocks);
  ModelHeapFree(block, kMaxPooled + 1);
  ModelHeapFree(nullptr, 16);
}

TEST(ModelHeap, ArraysGrowAndShrinkThroughTheAllocator) {
  const ModelHeapUsage start = GetModelHeapUsage();
  {
    std::vector<std::uint32_t, ModelAllocator<std::uint32_t>> words;
    for (std::uint32_t k = 0; k < 10000; ++k) words.push_back(k);  // past kMaxPooled, too
    for (std::uint32_t k = 0; k < 10000; ++k) ASSERT_EQ(k, words[k]);
    words.resize(10);
    words.shrink_to_fit();
    EXPECT_EQ(start.Blocks + 1, GetModelHeapUsage().Blocks);
  }
  EXPECT_EQ(start.Blocks, GetModelHeapUsage().Blocks);
}

TEST(ModelHeap, ThreadsShareTheHeap) {
  const ModelHeapUsage start = GetModelHeapUsage();
  auto work = [](unsigned char mark) {
    std::vector<Held> held;
    for (int k = 0; k < 3000; ++k) {
      Held h{nullptr, static_cast<std::size_t>(k % 700 + 1), mark};
      h.Block = static_cast<unsigned char*>(ModelHeapAllocate(h.Bytes));
      Fill(h);
      held.push_back(h);
      if (k % 3 == 0) {
        ModelHeapFree(held.front().Block, held.front().Bytes);
        held.erase(held.begin());
      }
    }
    bool intact = true;
    for (const Held& h : held) {
      intact = intact && Intact(h);
      ModelHeapFree(h.Block, h.Bytes);
    }
    return intact;
  };
  bool first = false, second = false;
  std::thread a([&] { first = work(0x5A); });
  std::thread b([&] { second = work(0xA5); });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(start.Blocks, GetModelHeapUsage().Blocks);
}

}  // namespace
}  // namespace qz
