/*
 * Pins down a bitmap whose positions run from 1 to its size and whose bits are kept in 32-bit
 * words. The searches and run extensions take the position by reference: it goes in as the place
 * to start beside and comes out as the position reached, so a loop can feed it straight back. Much
 * of the checking concerns the last word, where bits above the size must be neither counted nor
 * found. Fixed cases come first; the last test replays the operations on random data beside a
 * std::set that serves as the model.
 */
#include "dbengine/foundation/bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace kvn {
namespace {

TKVNBitmap Full(std::int32_t size) {
  TKVNBitmap b(size);
  b.SetAll();
  return b;
}

// The word count is the size divided by 32, rounded up, and the capacity is that count rounded up
// to a multiple of 8: 257 bits need 9 words, hence 288 rounded bits and a capacity of 16. The
// last-word field is the remainder, so 0 stands for a full last word as well as for an empty
// bitmap.
TEST(Bitmap, SizeFieldsFollowTheBitCount) {
  struct Case {
    std::int32_t size, words, rounded, last, capacity;
  } cases[] = {{0, 0, 0, 0, 0}, {1, 1, 32, 1, 8}, {32, 1, 32, 0, 8},
               {256, 8, 256, 0, 8}, {257, 9, 288, 1, 16}, {4096, 128, 4096, 0, 128}};
  for (const auto& c : cases) {
    TKVNBitmap b(c.size);
    EXPECT_EQ(c.words, b.WordCount()) << c.size;
    EXPECT_EQ(c.rounded, b.RoundedSize()) << c.size;
    EXPECT_EQ(c.last, b.LastWordBits()) << c.size;
    EXPECT_EQ(c.capacity, b.Capacity()) << c.size;
  }
}

TEST(Bitmap, ShrinkingDropsBitsForGood) {
  TKVNBitmap b(256);
  b.SetAll();
  b.SetSize(100);
  EXPECT_EQ(100, b.Count());
  // Growing again must bring in clear bits: positions 101 to 256 were set before the shrink, so
  // stale words would push the count above 100.
  b.SetSize(256);
  EXPECT_EQ(100, b.Count());
  EXPECT_TRUE(b.IsSet(100));
  EXPECT_FALSE(b.IsSet(101));
  EXPECT_FALSE(b.IsSet(256));
}

TEST(Bitmap, FindNextClearSkipsFullWordsAndStopsAtSize) {
  TKVNBitmap b = Full(4096);
  std::int32_t p = 0;
  EXPECT_FALSE(b.FindNextClear(p));
  b.Exclude(4096);
  p = 0;
  ASSERT_TRUE(b.FindNextClear(p));
  EXPECT_EQ(4096, p);

  // The clear bits above Size in the last word are no positions.
  TKVNBitmap odd = Full(40);
  p = 0;
  EXPECT_FALSE(odd.FindNextClear(p));
}

TEST(Bitmap, FindPriorSetSearchesBelowThePosition) {
  TKVNBitmap b(256);
  std::int32_t p = 1;
  EXPECT_FALSE(b.FindPriorSet(p));
  b.Include(256);
  p = 257;
  ASSERT_TRUE(b.FindPriorSet(p));
  EXPECT_EQ(256, p);
  p = 256;
  // The search is strictly below p, so bit 256 is not found from 256. The next search reuses p as
  // it stands, which needs a failed search to leave it above 1.
  EXPECT_FALSE(b.FindPriorSet(p));
  b.Include(1);
  ASSERT_TRUE(b.FindPriorSet(p));
  EXPECT_EQ(1, p);
}

TEST(Bitmap, ExtendRunTakesSetBitsUpToMax) {
  TKVNBitmap b(256);
  for (int n = 30; n <= 70; ++n) b.Include(n);  // across two word boundaries
  std::int32_t p = 29, count = 0;
  ASSERT_TRUE(b.ExtendRun(p, count, 1000));
  EXPECT_EQ(70, p);
  EXPECT_EQ(41, count);

  // The count comes in as 5 and the limit of 10 applies to the total, so five bits, 30 to 34, are
  // taken.
  p = 29;
  count = 5;
  ASSERT_TRUE(b.ExtendRun(p, count, 10));
  EXPECT_EQ(34, p);
  EXPECT_EQ(10, count);

  p = 70;
  count = 0;
  EXPECT_FALSE(b.ExtendRun(p, count, 10));
  EXPECT_EQ(70, p);

  TKVNBitmap full = Full(256);
  p = 250;
  count = 0;
  ASSERT_TRUE(full.ExtendRun(p, count, 100));
  EXPECT_EQ(256, p);
  EXPECT_EQ(6, count);

  // Backward, p starts one above the run and ends on its lowest bit: 70 down to 30 is 41 bits.
  p = 71;
  count = 0;
  ASSERT_TRUE(b.ExtendRunBackward(p, count, 1000));
  EXPECT_EQ(30, p);
  EXPECT_EQ(41, count);
  p = 257;
  count = 0;
  ASSERT_TRUE(full.ExtendRunBackward(p, count, 1000));
  EXPECT_EQ(1, p);
  EXPECT_EQ(256, count);
}

TEST(Bitmap, SetOperationsLeaveBitsAboveSizeClear) {
  TKVNBitmap a(40), b(40);
  a.Invert();
  EXPECT_EQ(40, a.Count());
  b.SetAll();
  // The operand also has bits 41 to 64 set, in the word where this bitmap ends, so a plain
  // word-wise OR would raise the count to 64.
  b.OrWith(Full(64));
  EXPECT_EQ(40, b.Count());
  a.Exclude(3);
  b.AndWith(a);
  EXPECT_EQ(39, b.Count());
  b.ClearAll();
  EXPECT_TRUE(b.IsEmpty());
  b.Assign(a);
  EXPECT_EQ(40, b.Size());
  EXPECT_EQ(39, b.Count());
  EXPECT_FALSE(b.IsSet(3));
}

// Every set bit is visited once, in ascending order, and none is left set: the first and last
// bits, both ends of a word, and the bits of a last word the size ends inside.
TEST(Bitmap, ClearAllVisitingVisitsEachSetBitOnceInOrder) {
  for (const std::int32_t size : {1, 32, 33, 256, 300}) {
    TKVNBitmap b(size);
    std::vector<std::int32_t> expected;
    for (std::int32_t n = 1; n <= size; ++n) {
      if (n == 1 || n == size || n % 32 == 0 || n % 32 == 1 || n % 7 == 3) {
        b.Include(n);
        expected.push_back(n);
      }
    }
    std::vector<std::int32_t> visited;
    b.ClearAllVisiting([&](std::int32_t n) { visited.push_back(n); });
    EXPECT_EQ(expected, visited) << size;
    EXPECT_TRUE(b.IsEmpty()) << size;
    EXPECT_EQ(size, b.Size());
  }
  TKVNBitmap empty(64);
  int calls = 0;
  empty.ClearAllVisiting([&](std::int32_t) { ++calls; });
  EXPECT_EQ(0, calls);
}

// Every operation against a std::set on random bitmaps of sizes that end inside a word.
TEST(Bitmap, MatchesASetOnRandomData) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    std::int32_t size = std::uniform_int_distribution<int>(1, 700)(rng);
    TKVNBitmap a(size), b(size);
    std::set<int> sa, sb;
    std::uniform_int_distribution<int> pick(1, size);
    for (int i = 0; i < size / 2; ++i) {
      int x = pick(rng), y = pick(rng);
      a.Include(x), sa.insert(x);
      b.Include(y), sb.insert(y);
    }
    // Draws may repeat, so the model's size is the expected count, not the number of draws.
    ASSERT_EQ(static_cast<int>(sa.size()), a.Count());

    std::set<int> seen;
    for (std::int32_t p = 0; a.FindNextSet(p);) seen.insert(p);
    EXPECT_EQ(sa, seen) << seed;

    std::set<int> missing;
    for (std::int32_t p = 0; a.FindNextClear(p);) missing.insert(p);
    EXPECT_EQ(size - static_cast<int>(sa.size()), static_cast<int>(missing.size()));
    for (int m : missing) EXPECT_FALSE(sa.count(m));

    std::set<int> backwards;
    for (std::int32_t p = size + 1; a.FindPriorSet(p);) backwards.insert(p);
    EXPECT_EQ(sa, backwards);

    for (int start : {0, size / 3, size / 2}) {
      std::int32_t p = start, count = 0;
      // The result is ignored because the run may be empty; the count then stays 0, as the model's
      // does.
      a.ExtendRun(p, count, 1 << 30);
      int expected = 0;
      while (sa.count(start + expected + 1)) ++expected;
      EXPECT_EQ(expected, count);
    }

    TKVNBitmap both;
    both.Assign(a);
    both.AndWith(b);
    TKVNBitmap either;
    either.Assign(a);
    either.OrWith(b);
    TKVNBitmap inverse;
    inverse.Assign(a);
    inverse.Invert();
    for (int n = 1; n <= size; ++n) {
      ASSERT_EQ(sa.count(n) && sb.count(n), both.IsSet(n)) << n;
      ASSERT_EQ(sa.count(n) || sb.count(n), either.IsSet(n)) << n;
      ASSERT_EQ(!sa.count(n), inverse.IsSet(n)) << n;
    }
    EXPECT_EQ(size, either.Count() + [&] {
      TKVNBitmap rest;
      rest.Assign(either);
      rest.Invert();
      return rest.Count();
    }());
  }
}

}  // namespace
}  // namespace kvn
