/*
 * Checks the small byte, hash and object helpers against fixed answers: comparison, rounding,
 * hashing, bounded copies and fills, freeing through a variable, and an abort that carries text.
 * The tests share no state. The copy test is a chain, though: its steps expect the array as the
 * earlier ones left it, so their order matters.
 */
#include "dbengine/foundation/common_routines.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvn {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CommonRoutines, CompareBytesOrdersUnsignedThenByLength) {
  struct Case {
    Bytes a, b;
    int expected;
  } cases[] = {
      {{1, 2}, {1, 2, 0}, -1}, {{0xFF}, {1, 0}, 1},  {{1, 2, 0}, {1, 2}, 1},
      {{}, {}, 0},             {{}, {0}, -1},        {{0x80}, {0x7F}, 1},
      {{5, 6, 7}, {5, 6, 7}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, CompareBytes(c.a, c.b));
}

TEST(CommonRoutines, RoundUpToMultiple) {
  EXPECT_EQ(64, RoundUpToMultiple(64, 64));
  EXPECT_EQ(128, RoundUpToMultiple(65, 64));
  EXPECT_EQ(0, RoundUpToMultiple(0, 32));
  EXPECT_EQ(32, RoundUpToMultiple(1, 32));
}

// MurmurHash2 of the four bytes with the engine's seed.
TEST(CommonRoutines, HashIntegerIsMurmurHash2OfTheFourBytes) {
  auto reference = [](std::uint32_t x) {
    const std::uint32_t m = 0x5BD1E995;
    std::uint32_t h = 0xC58F1A7F;
    std::uint32_t k = x * m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
  };
  for (std::int32_t x : {0, 1, -1, 12345, 2147483647})
    EXPECT_EQ(reference(static_cast<std::uint32_t>(x)), HashInteger(x)) << x;
  EXPECT_NE(HashInteger(1), HashInteger(2));
}

TEST(CommonRoutines, CopyAndZeroStayInsideTheArray) {
  Bytes target(6, 9);
  const std::uint8_t source[] = {1, 2, 3, 4};
  // Arguments are source, source offset, target, count, target offset: three bytes from offset 1
  // (2, 3, 4) land at offsets 2 to 4.
  CopyToBytes(source, 1, target, 3, 2);
  EXPECT_EQ((Bytes{9, 9, 2, 3, 4, 9}), target);
  CopyToBytes(source, 0, target, 0, 0);
  Bytes empty;
  // An empty target is left alone even for a count of 4, while a non-empty one that is too short
  // throws: 3 + 4 passes the size of 6.
  CopyToBytes(source, 0, empty, 4, 0);
  EXPECT_TRUE(empty.empty());
  EXPECT_THROW(CopyToBytes(source, 0, target, 4, 3), std::out_of_range);

  ZeroBytes(target, 1, 2);
  EXPECT_EQ((Bytes{9, 0, 0, 3, 4, 9}), target);
  EXPECT_THROW(ZeroBytes(target, 5, 2), std::out_of_range);
  std::vector<std::uint16_t> words(3, 7);
  ZeroWords(words, 2, 1);
  EXPECT_EQ((std::vector<std::uint16_t>{7, 7, 0}), words);
  std::vector<std::uint32_t> longs(2, 7);
  ZeroLongWords(longs, 0, -1);
  EXPECT_EQ((std::vector<std::uint32_t>{7, 7}), longs);
}

TEST(CommonRoutines, FreeAndNilClearsTheVariableFirst) {
  struct Watcher {
    Watcher*& variable;
    bool* result;
    ~Watcher() { *result = variable == nullptr; }
  };
  bool cleared = false;
  Watcher* w = nullptr;
  // The first member binds to w itself, not to its value, so the destructor sees whether w was
  // already null when the delete ran.
  w = new Watcher{w, &cleared};
  FreeAndNilObject(w);
  EXPECT_EQ(nullptr, w);
  EXPECT_TRUE(cleared);
}

TEST(CommonRoutines, RaiseAbortCarriesTheMessage) {
  try {
    RaiseAbort("not a backup file");
    FAIL();
  } catch (const EKVNAbortException& e) {
    EXPECT_EQ("not a backup file", e.Message());
  }
}

}  // namespace
}  // namespace kvn
