// The store of kept vector memory: a vector let go of comes back empty with its memory, only
// small vectors are kept and only as many as there is room for, and a vector with memory of
// its own keeps it.
#include "dbengine/foundation/kept_vectors.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvn {
namespace {

#if defined(PAGEWELL_ADDRESS_SANITIZER)
constexpr bool kKeeps = false;
#else
constexpr bool kKeeps = true;
#endif

// Each test uses its own store (its own element type), so that none sees another's vectors.
template <int Store>
struct Element {
  int value;
};

TEST(KeptVectors, AVectorLetGoOfGivesItsMemoryToTheNext) {
  using E = Element<1>;
  using Store = TKVNKeptVectors<E, 4, 16>;
  std::vector<E> first(5, E{7});
  first.reserve(12);
  const E* memory = first.data();
  Store::Keep(first);
  std::vector<E> second;
  Store::Take(second);
  if (!kKeeps) {
    EXPECT_EQ(5u, first.size());
    EXPECT_EQ(0u, second.capacity());
    return;
  }
  EXPECT_EQ(0u, first.capacity());
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(memory, second.data());
  EXPECT_GE(second.capacity(), 12u);
  // The store is empty again.
  std::vector<E> third;
  Store::Take(third);
  EXPECT_EQ(0u, third.capacity());
}

TEST(KeptVectors, LargeVectorsAndVectorsWithoutMemoryAreNotKept) {
  using E = Element<2>;
  using Store = TKVNKeptVectors<E, 4, 16>;
  std::vector<E> large(17, E{1});
  Store::Keep(large);
  EXPECT_EQ(17u, large.size());
  std::vector<E> none;
  Store::Keep(none);
  std::vector<E> taker;
  Store::Take(taker);
  EXPECT_EQ(0u, taker.capacity());
}

TEST(KeptVectors, AVectorWithMemoryOfItsOwnTakesNone) {
  using E = Element<3>;
  using Store = TKVNKeptVectors<E, 4, 16>;
  std::vector<E> kept(3, E{1});
  const E* memory = kept.data();
  Store::Keep(kept);
  std::vector<E> own(2, E{9});
  const E* own_memory = own.data();
  Store::Take(own);
  EXPECT_EQ(own_memory, own.data());
  EXPECT_EQ(2u, own.size());
  EXPECT_EQ(9, own[1].value);
  std::vector<E> empty;
  Store::Take(empty);
  EXPECT_EQ(kKeeps ? memory : nullptr, empty.data());
}

TEST(KeptVectors, NoMoreThanCountAreKept) {
  using E = Element<4>;
  using Store = TKVNKeptVectors<E, 2, 16>;
  std::vector<std::vector<E>> lists(3, std::vector<E>(4, E{1}));
  for (std::vector<E>& list : lists) Store::Keep(list);
  // The third found no room and still holds its elements.
  EXPECT_EQ(4u, lists[2].size());
  int taken = 0;
  for (int i = 0; i < 3; ++i) {
    std::vector<E> taker;
    Store::Take(taker);
    if (taker.capacity() > 0) ++taken;
  }
  EXPECT_EQ(kKeeps ? 2 : 0, taken);
}

}  // namespace
}  // namespace kvn
