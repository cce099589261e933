#include "dbengine/foundation/sparse_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kvn {
namespace {

std::set<int> Members(const TKVNSparseBitmap& b) {
  std::set<int> out;
  for (std::int32_t p = 0; b.FindNext(p);) out.insert(p);
  return out;
}

void IncludeAll(TKVNSparseBitmap& b, std::initializer_list<int> values) {
  for (int v : values) b.Include(v);
}

// Counts how many objects are alive, so that ownership faults show as wrong counts.
struct Tracked : TKVNSparseBitmapObject {
  explicit Tracked(int& alive) : alive_(alive) { ++alive_; }
  ~Tracked() override { --alive_; }
  int& alive_;
};

TEST(SparseBitmap, EmptyBitmap) {
  TKVNSparseBitmap b;
  b.SetUpperBound(100);
  EXPECT_EQ(0, b.Count());
  std::int32_t p = 0;
  EXPECT_FALSE(b.FindNext(p));
  p = 0;
  ASSERT_TRUE(b.FindNextMissing(p));
  EXPECT_EQ(1, p);
  p = 50;
  EXPECT_FALSE(b.FindPrior(p));
  EXPECT_EQ(1, b.CountRun(0, 10));
  EXPECT_EQ(1, b.CountRunBackward(10, 10));
}

TEST(SparseBitmap, NeighboursInDifferentLeaves) {
  TKVNSparseBitmap b;
  b.SetUpperBound(1000);
  IncludeAll(b, {256, 257});
  std::int32_t p = 256;
  ASSERT_TRUE(b.FindNext(p));
  EXPECT_EQ(257, p);
  EXPECT_EQ(2, b.CountRun(255, 10));
  EXPECT_EQ(1, b.CountRun(255, 1));
  p = 257;
  ASSERT_TRUE(b.FindPrior(p));
  EXPECT_EQ(256, p);
  b.Include(255);
  EXPECT_EQ(3, b.CountRunBackward(258, 10));
  b.Include(254);
  b.Exclude(254, false);
  EXPECT_EQ(3, b.CountRunBackward(258, 10));
}

// A run that fills a leaf to its end and goes on in the next leaf counts on; one that ends
// inside a leaf stops there even when the next leaf starts with a member.
TEST(SparseBitmap, RunsCrossLeafEndsOnlyWhenTheLeafIsFullToItsEnd) {
  TKVNSparseBitmap b;
  b.SetUpperBound(100000);
  for (int v = 250; v <= 256; ++v) b.Include(v);
  b.Include(258);
  EXPECT_EQ(7, b.CountRun(249, 100));
  for (int v = 10; v <= 12; ++v) b.Include(v);
  b.Include(257);
  EXPECT_EQ(3, b.CountRun(9, 100));
  EXPECT_EQ(9, b.CountRun(249, 100));
  // Across an inner node's end (65536 | 65537).
  for (int v = 65530; v <= 65540; ++v) b.Include(v);
  EXPECT_EQ(11, b.CountRun(65529, 100));
  EXPECT_EQ(11, b.CountRunBackward(65541, 100));
}

TEST(SparseBitmap, MissingValueRightAfterAFullLeafIsFoundInTheNextLeaf) {
  TKVNSparseBitmap b;
  b.SetUpperBound(1000);
  for (int v = 1; v <= 260; ++v) b.Include(v);
  std::int32_t p = 256;
  ASSERT_TRUE(b.FindNextMissing(p));
  EXPECT_EQ(261, p);
  p = 0;
  ASSERT_TRUE(b.FindNextMissing(p));
  EXPECT_EQ(261, p);
  p = 1000;
  EXPECT_FALSE(b.FindNextMissing(p));

  // The leaf before the position is empty, the next one starts with members.
  TKVNSparseBitmap c;
  c.SetUpperBound(100000);
  IncludeAll(c, {513, 514, 65537});
  p = 512;
  ASSERT_TRUE(c.FindNextMissing(p));
  EXPECT_EQ(515, p);
  p = 65536;
  ASSERT_TRUE(c.FindNextMissing(p));
  EXPECT_EQ(65538, p);
}

TEST(SparseBitmap, EmptiedLeavesAreFreedOrKeptForReuse) {
  TKVNSparseBitmap freeing(true);
  freeing.Include(1000);
  EXPECT_EQ(4, freeing.NodeCount());
  freeing.Exclude(1000, false);
  EXPECT_EQ(1, freeing.NodeCount());
  EXPECT_FALSE(freeing.IsSet(1000));

  TKVNSparseBitmap keeping(false);
  keeping.SetUpperBound(2000);
  keeping.Include(1000);
  keeping.Exclude(1000, false);
  EXPECT_EQ(4, keeping.NodeCount());
  EXPECT_EQ(0, keeping.Count());
  std::int32_t p = 0;
  EXPECT_FALSE(keeping.FindNext(p));
  keeping.Include(999);
  EXPECT_EQ(4, keeping.NodeCount());
  EXPECT_EQ((std::set<int>{999}), Members(keeping));
}

TEST(SparseBitmap, InvertStaysWithinUpperBound) {
  TKVNSparseBitmap b;
  b.SetUpperBound(5);
  IncludeAll(b, {1, 3});
  b.Invert();
  EXPECT_EQ((std::set<int>{2, 4, 5}), Members(b));
  EXPECT_FALSE(b.IsSet(6));
  b.IncludeAll();
  EXPECT_EQ(5, b.Count());
}

// Members above UpperBound are dropped by a set operation and stay dropped when their node
// is reached again.
TEST(SparseBitmap, SetOperationsDropMembersAboveUpperBoundForGood) {
  for (bool free_children : {true, false}) {
    TKVNSparseBitmap b(free_children);
    b.Include(300);
    b.Include(70000);
    b.SetUpperBound(100);
    b.Invert();
    EXPECT_EQ(100, b.Count());
    b.Include(301);
    b.Include(70001);
    EXPECT_FALSE(b.IsSet(300));
    EXPECT_FALSE(b.IsSet(70000));
    EXPECT_EQ(102, b.Count());
  }
}

TEST(SparseBitmap, PointOperationsIgnoreNumbersBelowOne) {
  TKVNSparseBitmap b;
  b.SetUpperBound(10);
  b.Include(0);
  b.Include(-5);
  b.Exclude(0, true);
  EXPECT_EQ(0, b.Count());
  EXPECT_FALSE(b.IsSet(0));
  b.Include(INT_MAX);
  EXPECT_TRUE(b.IsSet(INT_MAX));
  std::int32_t p = INT_MAX;
  EXPECT_FALSE(b.FindPrior(p));
  b.SetUpperBound(INT_MAX);
  p = 0;
  ASSERT_TRUE(b.FindNext(p));
  EXPECT_EQ(INT_MAX, p);
  EXPECT_EQ(1, b.CountRun(INT_MAX - 1, 5));
}

TEST(SparseBitmap, ObjectsFollowTheirMembers) {
  int alive = 0;
  {
    TKVNSparseBitmap locks(true, true);
    locks.SetUpperBound(INT_MAX);
    auto* a = new Tracked(alive);
    auto* b = new Tracked(alive);
    locks.IncludeWithObject(7, a, true);
    locks.IncludeWithObject(300, b, true);
    TKVNSparseBitmapObject* found = nullptr;
    ASSERT_TRUE(locks.GetObject(7, found));
    EXPECT_EQ(a, found);
    std::int32_t p = 7;
    ASSERT_TRUE(locks.FindNextWithObject(p, found));
    EXPECT_EQ(300, p);
    EXPECT_EQ(b, found);

    // Attaching the same object again keeps it; replacing frees the old one when asked.
    locks.IncludeWithObject(7, a, true);
    EXPECT_EQ(2, alive);
    locks.IncludeWithObject(7, new Tracked(alive), true);
    EXPECT_EQ(2, alive);

    // Excluding without freeing detaches: the caller takes the object over.
    locks.Exclude(300, false);
    EXPECT_EQ(2, alive);
    delete b;
    locks.Include(300);
    ASSERT_TRUE(locks.GetObject(300, found));
    EXPECT_EQ(nullptr, found);

    locks.Exclude(7, true);
    EXPECT_EQ(0, alive);
    locks.IncludeWithObject(8, new Tracked(alive), false);
    locks.IncludeWithObject(9, new Tracked(alive), false);
    locks.Clear();
    EXPECT_EQ(0, alive);
    locks.IncludeWithObject(10, new Tracked(alive), false);
  }
  EXPECT_EQ(0, alive);
}

TEST(SparseBitmap, AndWithLetsGoOfObjectsOfRemovedMembers) {
  int alive = 0;
  TKVNSparseBitmap locks(true, true);
  locks.SetUpperBound(1000);
  locks.IncludeWithObject(5, new Tracked(alive), true);
  locks.IncludeWithObject(6, new Tracked(alive), true);
  TKVNSparseBitmap keep;
  keep.Include(6);
  locks.AndWith(keep);
  EXPECT_EQ(1, alive);
  locks.Include(5);
  TKVNSparseBitmapObject* found = nullptr;
  ASSERT_TRUE(locks.GetObject(5, found));
  EXPECT_EQ(nullptr, found);
}

TEST(SparseBitmap, AssignSharesObjectReferences) {
  int alive = 0;
  Tracked shared(alive);
  TKVNSparseBitmap source(true, false);
  source.SetUpperBound(5000);
  source.IncludeWithObject(4000, &shared, false);
  source.Include(1);
  TKVNSparseBitmap copy(false, false);
  IncludeAll(copy, {2, 70000});
  copy.Assign(source);
  EXPECT_EQ(5000, copy.UpperBound());
  EXPECT_EQ((std::set<int>{1, 4000}), Members(copy));
  TKVNSparseBitmapObject* found = nullptr;
  ASSERT_TRUE(copy.GetObject(4000, found));
  EXPECT_EQ(&shared, found);
  EXPECT_FALSE(copy.IsSet(70000));
  copy.Include(70001);
  EXPECT_FALSE(copy.IsSet(70000));
}

// Values concentrated around leaf and inner-node ends, with a few far out.
std::vector<int> RandomValues(std::mt19937& rng, int count, int upper) {
  std::vector<int> values;
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> any(1, upper);
  std::uniform_int_distribution<int> near(-6, 6);
  const int ends[] = {256, 512, 65536, 131072, 8388608};
  std::uniform_int_distribution<int> which(0, static_cast<int>(std::size(ends)) - 1);
  while (static_cast<int>(values.size()) < count) {
    int v = 0;
    if (kind(rng) < 5) {
      const int end = ends[which(rng)];
      v = end + near(rng);
    } else {
      v = any(rng);
    }
    if (v >= 1 && v <= upper) values.push_back(v);
  }
  return values;
}

void ExpectSame(const std::set<int>& oracle, const TKVNSparseBitmap& b, unsigned seed) {
  ASSERT_EQ(static_cast<int>(oracle.size()), b.Count()) << seed;
  ASSERT_EQ(oracle, Members(b)) << seed;
}

TEST(SparseBitmap, MatchesASetOnRandomData) {
  constexpr int kUpper = 9000000;
  for (unsigned seed : {11u, 12u, 13u, 14u, 15u}) {
    std::mt19937 rng(seed);
    TKVNSparseBitmap a(seed % 2 == 0), b;
    a.SetUpperBound(kUpper);
    b.SetUpperBound(kUpper);
    std::set<int> sa, sb;
    for (int v : RandomValues(rng, 3000, kUpper)) a.Include(v), sa.insert(v);
    for (int v : RandomValues(rng, 3000, kUpper)) b.Include(v), sb.insert(v);
    ExpectSame(sa, a, seed);

    // Excluding a third of the members.
    std::vector<int> doomed(sa.begin(), sa.end());
    std::shuffle(doomed.begin(), doomed.end(), rng);
    doomed.resize(doomed.size() / 3);
    for (int v : doomed) a.Exclude(v, false), sa.erase(v);
    ExpectSame(sa, a, seed);

    std::set<int> backwards;
    for (std::int32_t p = kUpper + 1; a.FindPrior(p);) backwards.insert(p);
    EXPECT_EQ(sa, backwards) << seed;

    std::uniform_int_distribution<int> position(0, kUpper - 1);
    std::vector<int> starts = RandomValues(rng, 400, kUpper - 1);
    for (int i = 0; i < 100; ++i) starts.push_back(position(rng));
    for (int p0 : starts) {
      ASSERT_EQ(sa.count(p0) > 0, a.IsSet(p0)) << p0;
      std::int32_t p = p0;
      int missing = p0 + 1;
      while (sa.count(missing)) ++missing;
      ASSERT_TRUE(a.FindNextMissing(p));
      ASSERT_EQ(missing, p) << p0;

      int run = 0;
      while (run < 20 && sa.count(p0 + 1 + run)) ++run;
      ASSERT_EQ(run > 0 ? run : 1, a.CountRun(p0, 20)) << p0;
      int back = 0;
      while (back < 20 && p0 - 1 - back >= 1 && sa.count(p0 - 1 - back)) ++back;
      ASSERT_EQ(back > 0 ? back : 1, a.CountRunBackward(p0, 20)) << p0;
    }

    TKVNSparseBitmap both, either;
    both.Assign(a);
    both.AndWith(b);
    either.Assign(a);
    either.OrWith(b);
    std::set<int> sboth, seither(sa);
    for (int v : sa)
      if (sb.count(v)) sboth.insert(v);
    seither.insert(sb.begin(), sb.end());
    ExpectSame(sboth, both, seed);
    ExpectSame(seither, either, seed);

    // A bound that cuts through leaves and inner nodes.
    for (int bound : {65540, 300, 8388607}) {
      TKVNSparseBitmap cut;
      cut.Assign(a);
      cut.SetUpperBound(bound);
      cut.OrWith(b);
      std::set<int> scut;
      for (int v : seither)
        if (v <= bound) scut.insert(v);
      ExpectSame(scut, cut, seed);
    }
  }
}

// A search from any start, member or not: from the start of a leaf or its last place, on to
// a later member of the same word, the same leaf or another leaf or node, past a leaf that
// holds members only before the start, and past a leaf emptied (freed or kept in place).
TEST(SparseBitmap, FindNextFromEveryStartMatchesASet) {
  constexpr int kUpper = 70000;
  const std::set<int> members = {1,   2,   31,  32,  33,  64,    255,   256,   257,  300,
                                 511, 769, 800, 1000, 65535, 65536, 65537, 65792, 69000};
  for (std::int32_t root_level : {0, 1}) {
    for (bool free_children : {true, false}) {
      TKVNSparseBitmap b(free_children, false, root_level);
      b.SetUpperBound(kUpper);
      for (int v : members) b.Include(v);
      b.Include(600);  // its leaf (513..768) is emptied again
      b.Exclude(600, false);
      for (std::int32_t start = 0; start < kUpper; ++start) {
        const auto next = members.upper_bound(start);
        std::int32_t p = start;
        const bool found = b.FindNext(p);
        ASSERT_EQ(next != members.end(), found) << start << " " << root_level << free_children;
        if (found) {
          ASSERT_EQ(*next, p) << start << " " << root_level << free_children;
        }
      }
      std::int32_t p = kUpper;
      EXPECT_FALSE(b.FindNext(p));
    }
  }
}

// A walk by StepNext meets the members FindNext meets, while members are included, excluded,
// cleared and combined between its steps (each of which may drop the leaf it steps in), and
// from starts away from the last member it stepped to.
TEST(SparseBitmap, StepNextMatchesASetAcrossChanges) {
  constexpr int kUpper = 70000;
  for (std::int32_t root_level : {0, 1}) {
    for (bool free_children : {true, false}) {
      std::mt19937 rng(static_cast<unsigned>(31 + root_level * 2 + free_children));
      TKVNSparseBitmap b(free_children, false, root_level);
      b.SetUpperBound(kUpper);
      std::set<int> members;
      auto include = [&](int v) { b.Include(v), members.insert(v); };
      for (int v : RandomValues(rng, 600, kUpper)) include(v);
      for (int v = 200; v <= 800; ++v) include(v);
      for (int step = 0; step < 4000; ++step) {
        std::int32_t p = static_cast<std::int32_t>(rng() % 8 == 0 ? rng() % kUpper : 0);
        const auto next = members.upper_bound(p);
        ASSERT_EQ(next != members.end(), b.StepNext(p)) << step;
        if (next == members.end()) {
          p = 0;
        } else {
          ASSERT_EQ(*next, p) << step;
          // On from there, as a cursor does, with a change now and then.
          for (int move = 0; move < 20; ++move) {
            switch (rng() % 16) {
              case 0: include(static_cast<int>(rng() % kUpper) + 1); break;
              case 1: include(std::min(kUpper, p + 1 + static_cast<int>(rng() % 40))); break;
              case 2: {
                const int gone = p + static_cast<int>(rng() % 3);
                b.Exclude(gone, false), members.erase(gone);
                break;
              }
              default: break;
            }
            const auto after = members.upper_bound(p);
            const bool found = b.StepNext(p);
            ASSERT_EQ(after != members.end(), found) << step << " " << move;
            if (!found) break;
            ASSERT_EQ(*after, p) << step << " " << move;
          }
        }
        if (step % 1000 == 999) {
          // Emptied, or cut down to the members of another bitmap, and filled again.
          if (step % 2000 == 999) {
            b.Clear(), members.clear();
          } else {
            TKVNSparseBitmap half(true, false, root_level);
            half.SetUpperBound(kUpper);
            for (std::int32_t v = 1; v <= kUpper; v += 2) half.Include(v);
            b.AndWith(half);
            for (auto it = members.begin(); it != members.end();)
              it = *it % 2 == 0 ? members.erase(it) : std::next(it);
          }
          for (int v : RandomValues(rng, 300, kUpper)) include(v);
        }
      }
    }
  }
}

// A walk by StepNext from before the first number, and a step from each member and from the
// number before it, meet what FindNext meets: members next to each other, at a leaf's last
// bit and the next leaf's first, across gaps, and in both trees' shapes.
TEST(SparseBitmap, StepNextAgreesWithFindNextAtNeighboursAndLeafEnds) {
  const std::vector<std::vector<int>> cases = {
      {1, 2, 3},
      {255, 256, 257, 258},
      {1, 2, 255, 256, 257, 300, 511, 512, 513, 767, 768},
      {256, 512, 768},
      {5, 7, 9, 254, 256, 259},
      {999, 1000},
  };
  for (std::int32_t root_level : {0, 1}) {
    for (const std::vector<int>& members : cases) {
      SCOPED_TRACE(::testing::PrintToString(members) + " root level " +
                   std::to_string(root_level));
      TKVNSparseBitmap b(true, false, root_level);
      b.SetUpperBound(1000);
      for (int v : members) b.Include(v);
      std::vector<int> walked;
      for (std::int32_t p = -3; b.StepNext(p);) walked.push_back(p);
      EXPECT_EQ(walked, members);
      for (int start : members) {
        for (std::int32_t from : {start - 1, start}) {
          std::int32_t expected = from;
          const bool found = b.FindNext(expected);
          std::int32_t stepped = from;
          ASSERT_EQ(found, b.StepNext(stepped)) << from;
          if (found) {
            EXPECT_EQ(expected, stepped) << from;
          }
        }
      }
    }
  }
}

// StepIsSet answers as the set does over a walk of nearby numbers with jumps, while members
// are included (into the leaf it last tested, too), excluded, cleared and combined between its
// tests and StepNext moves the last leaf; the members stay those of the set.
TEST(SparseBitmap, StepIsSetMatchesASetAcrossChanges) {
  constexpr int kUpper = 70000;
  for (std::int32_t root_level : {0, 1}) {
    for (bool free_children : {true, false}) {
      SCOPED_TRACE(root_level * 2 + free_children);
      std::mt19937 rng(static_cast<unsigned>(57 + root_level * 2 + free_children));
      TKVNSparseBitmap b(free_children, false, root_level);
      b.SetUpperBound(kUpper);
      std::set<int> members;
      auto include = [&](int v) { b.Include(v), members.insert(v); };
      auto near = [&](int v, int spread) {
        return std::clamp(v + static_cast<int>(rng() % (2 * spread + 1)) - spread, 1, kUpper);
      };
      for (int v : RandomValues(rng, 2000, kUpper)) include(v);
      for (int v = 300; v <= 900; ++v) include(v);
      int v = 1;
      for (int step = 0; step < 30000; ++step) {
        v = rng() % 64 == 0 ? static_cast<int>(rng() % kUpper) + 1 : near(v, 3);
        ASSERT_EQ(b.StepIsSet(v), members.count(v) > 0) << step << " " << v;
        switch (rng() % 16) {
          case 0: include(near(v, 4)); break;
          case 1: {
            const int gone = near(v, 2);
            b.Exclude(gone, false), members.erase(gone);
            break;
          }
          case 2: {
            std::int32_t p = near(v, 300);
            const auto next = members.upper_bound(p);
            ASSERT_EQ(b.StepNext(p), next != members.end()) << step;
            break;
          }
          default: break;
        }
        if (step % 5000 == 4999) {
          if (step % 10000 == 4999) {
            b.Clear(), members.clear();
          } else {
            TKVNSparseBitmap half(true, false, root_level);
            half.SetUpperBound(kUpper);
            for (std::int32_t h = 1; h <= kUpper; h += 2) half.Include(h);
            b.AndWith(half);
            for (auto it = members.begin(); it != members.end();)
              it = *it % 2 == 0 ? members.erase(it) : std::next(it);
          }
          for (int r : RandomValues(rng, 1000, kUpper)) include(r);
        }
      }
      EXPECT_EQ(Members(b), members);
    }
  }
}

// Each change of the members may take away or refill the leaf the last step stood in: the
// steps and tests after it, whose quick answers read that leaf, answer as the searches of the
// tree do. Every change is made with the last leaf in a leaf it frees or empties.
TEST(SparseBitmap, StepsAfterEachChangeAnswerAsTheSearches) {
  constexpr int kUpper = 2000;
  const std::vector<int> start = {3, 4, 5, 6, 255, 256, 257, 258, 600, 601, 1500};
  const std::vector<std::pair<const char*, std::function<void(TKVNSparseBitmap&)>>> changes = {
      {"exclude", [](TKVNSparseBitmap& b) { b.Exclude(5, false), b.Exclude(6, false); }},
      {"clear", [](TKVNSparseBitmap& b) { b.Clear(); }},
      {"clear and refill", [](TKVNSparseBitmap& b) { b.Clear(), b.Include(700), b.Include(7); }},
      {"and", [](TKVNSparseBitmap& b) {
         TKVNSparseBitmap other(true, false, 0);
         other.SetUpperBound(kUpper);
         other.Include(257), other.Include(1500);
         b.AndWith(other);
       }},
      {"or", [](TKVNSparseBitmap& b) {
         TKVNSparseBitmap other(true, false, 0);
         other.SetUpperBound(kUpper);
         for (int v = 7; v < 40; ++v) other.Include(v);
         b.OrWith(other);
       }},
      {"clear, then or into another leaf", [](TKVNSparseBitmap& b) {
         b.Clear();
         TKVNSparseBitmap other(true, false, 0);
         other.SetUpperBound(kUpper);
         other.Include(513), other.Include(514);
         b.OrWith(other);
       }},
      {"invert", [](TKVNSparseBitmap& b) { b.Invert(); }},
      {"include all", [](TKVNSparseBitmap& b) { b.IncludeAll(); }},
      {"assign", [](TKVNSparseBitmap& b) {
         TKVNSparseBitmap other(true, false, 0);
         other.SetUpperBound(kUpper);
         other.Include(4), other.Include(900);
         b.Assign(other);
       }},
      {"assign into another leaf", [](TKVNSparseBitmap& b) {
         TKVNSparseBitmap other(true, false, 0);
         other.SetUpperBound(kUpper);
         other.Include(513), other.Include(514);
         b.Assign(other);
       }},
      {"assign values in the leaf", [](TKVNSparseBitmap& b) { b.AssignValues({5, 9, 10}); }},
      {"assign values elsewhere", [](TKVNSparseBitmap& b) { b.AssignValues({1200, 1201}); }},
  };
  for (std::int32_t root_level : {0, 1}) {
    for (bool free_children : {true, false}) {
      for (const auto& [what, change] : changes) {
        SCOPED_TRACE(std::string(what) + " root level " + std::to_string(root_level) +
                     (free_children ? " freeing" : " keeping"));
        TKVNSparseBitmap b(free_children, false, root_level);
        b.SetUpperBound(kUpper);
        for (int v : start) b.Include(v);
        // The last leaf is the first one, the walk standing at 4, before the change.
        std::int32_t p = 0;
        ASSERT_TRUE(b.StepNext(p));
        ASSERT_TRUE(b.StepNext(p));
        ASSERT_EQ(p, 4);
        change(b);
        const std::set<int> members = Members(b);
        for (std::int32_t from : {-1, 0, 2, 3, 4, 5, 254, 255, 256, 599, 1499, kUpper}) {
          const auto next = members.upper_bound(from);
          for (bool dense : {true, false}) {
            std::int32_t stepped = from;
            ASSERT_EQ(dense ? b.StepNextDense(stepped) : b.StepNext(stepped),
                      next != members.end())
                << from << " dense " << dense;
            if (next != members.end()) {
              EXPECT_EQ(stepped, *next) << from << " dense " << dense;
            }
          }
        }
        for (std::int32_t v = -1; v <= kUpper + 1; ++v)
          ASSERT_EQ(b.StepIsSet(v), members.count(v) > 0) << v;
        for (bool dense : {true, false}) {
          std::vector<int> walked;
          for (std::int32_t q = 0; dense ? b.StepNextDense(q) : b.StepNext(q);) walked.push_back(q);
          EXPECT_EQ(walked, std::vector<int>(members.begin(), members.end())) << dense;
        }
      }
    }
  }
}

// A walk by StepNextDense, the step a scan takes, meets the members the set holds, in a bitmap
// dense in places and sparse in others, with members included and excluded between its steps
// (next to the walk, too) and walks begun from anywhere.
TEST(SparseBitmap, DenseStepMatchesASetAcrossChanges) {
  constexpr int kUpper = 5000;
  for (std::int32_t root_level : {0, 1}) {
    for (bool free_children : {true, false}) {
      SCOPED_TRACE(root_level * 2 + free_children);
      std::mt19937 rng(static_cast<unsigned>(83 + root_level * 2 + free_children));
      TKVNSparseBitmap b(free_children, false, root_level);
      b.SetUpperBound(kUpper);
      std::set<int> members;
      auto include = [&](int v) { b.Include(v), members.insert(v); };
      for (int v = 1; v <= 700; ++v)
        if (rng() % 5 != 0) include(v);
      for (int v : RandomValues(rng, 200, kUpper)) include(v);
      for (int walk = 0; walk < 300; ++walk) {
        std::int32_t p = walk % 3 == 0 ? static_cast<std::int32_t>(rng() % kUpper) : 0;
        for (int step = 0; step < 400; ++step) {
          switch (rng() % 24) {
            case 0: include(std::min(kUpper, p + 1 + static_cast<int>(rng() % 3))); break;
            case 1: {
              const int gone = p + 1 + static_cast<int>(rng() % 2);
              b.Exclude(gone, false), members.erase(gone);
              break;
            }
            case 2: include(static_cast<int>(rng() % kUpper) + 1); break;
            default: break;
          }
          const auto next = members.upper_bound(p);
          const bool found = b.StepNextDense(p);
          ASSERT_EQ(found, next != members.end()) << walk << " " << step;
          if (!found) break;
          ASSERT_EQ(p, *next) << walk << " " << step;
        }
        if (walk % 100 == 99) b.Clear(), members.clear();
        if (members.size() < 100)
          for (int v = 1 + static_cast<int>(rng() % 4000); v % 600 != 0; ++v) include(v);
      }
    }
  }
}

// A dense step over a gap finds the next member in the rest of the word when it lies there,
// and goes on to the search when the gap runs to the word's end, over the next words, to the
// leaf's end or past the upper bound: from every number of a leaf, it answers as the walk by
// StepNext does. Each case is a leaf (257..512, the walk's leaf) with gaps at word edges.
TEST(SparseBitmap, DenseStepOverGapsAnswersAsStepNext) {
  struct Case {
    const char* what;
    std::vector<int> members;
    int upper;
  };
  const std::vector<Case> cases = {
      {"gap of one inside a word", {257, 258, 260, 261}, 2000},
      {"gap to the last bit of a word", {257, 288, 289}, 2000},
      {"gap to the first bit of the next word", {257, 289, 290}, 2000},
      {"gap over whole words", {260, 400, 401}, 2000},
      {"gap to the leaf's last number", {257, 511, 512}, 2000},
      {"gap into the next leaf", {257, 300, 513, 514}, 2000},
      {"gap into a leaf further on", {257, 1500}, 2000},
      {"nothing after the gap", {257, 258, 300}, 2000},
      {"member beyond the upper bound", {257, 290, 320}, 300},
      {"every number", {}, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> members = c.members;
    if (members.empty())
      for (int v = 257; v <= 600; ++v) members.push_back(v);
    for (std::int32_t from = 256; from <= 600; ++from) {
      TKVNSparseBitmap dense(true, false, 0), general(true, false, 0);
      for (TKVNSparseBitmap* b : {&dense, &general}) {
        b->SetUpperBound(2000);
        for (int v : members) b->Include(v);
        b->SetUpperBound(c.upper);
        // The walk stands in the leaf of 257, as a scan's does.
        std::int32_t first = 256;
        ASSERT_TRUE(b->StepNext(first));
      }
      std::int32_t p = from, q = from;
      std::vector<int> by_dense, by_general;
      while (dense.StepNextDense(p)) by_dense.push_back(p);
      while (general.StepNext(q)) by_general.push_back(q);
      ASSERT_EQ(by_dense, by_general) << from;
    }
  }
}

// A word of 32 members lands as the same members one by one would: at the start and the end
// of a leaf, in a leaf made for it or one in use, and none beyond the end of the tree's range.
TEST(SparseBitmap, IncludeWordMatchesIncludingBitByBit) {
  const std::uint32_t words[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0xF0F0000Fu};
  for (std::int32_t root_level : {0, 2, 3}) {
    const int range = root_level == 3 ? 256 : root_level == 2 ? 65536 : 1 << 20;
    for (int first : {1, 33, 225, 257, 481, 65505}) {
      for (std::uint32_t bits : words) {
        TKVNSparseBitmap by_word(true, false, root_level), by_bit(true, false, root_level);
        by_word.SetUpperBound(range);
        by_bit.SetUpperBound(range);
        // A member already in the leaf before the word comes.
        by_word.Include(first + 3);
        by_bit.Include(first + 3);
        by_word.IncludeWord(first, bits);
        for (int i = 0; i < 32; ++i)
          if (((bits >> i) & 1u) != 0) by_bit.Include(first + i);
        EXPECT_EQ(Members(by_bit), Members(by_word)) << root_level << " " << first << " " << bits;
        EXPECT_EQ(by_bit.Count(), by_word.Count()) << root_level << " " << first << " " << bits;
      }
    }
  }
}

// One bitmap given the members of one small set after another (as a join target's filter is
// for every outer row): it holds exactly the last set's members, an emptied place comes back
// without its old members, and a bitmap that frees its emptied nodes keeps no more of them than
// a fresh copy.
TEST(SparseBitmap, AssignOverEarlierMembersKeepsOnlyTheNewOnes) {
  constexpr int kUpper = 9000000;
  for (const bool free_children : {true, false}) {
    std::mt19937 rng(free_children ? 31 : 32);
    std::uniform_int_distribution<int> size(0, 6);
    TKVNSparseBitmap target(free_children);
    std::set<int> previous;
    for (int round = 0; round < 200; ++round) {
      TKVNSparseBitmap source;
      source.SetUpperBound(kUpper);
      std::set<int> members;
      for (int v : RandomValues(rng, size(rng), kUpper)) source.Include(v), members.insert(v);
      target.Assign(source);
      ExpectSame(members, target, static_cast<unsigned>(round));
      if (free_children) {
        TKVNSparseBitmap fresh;
        fresh.Assign(source);
        ASSERT_EQ(fresh.NodeCount(), target.NodeCount()) << round;
      }
      // A value next to a member of the set before reaches that member's old place again.
      const int extra = previous.empty() ? 1 + round : std::min(*previous.begin() + 1, kUpper);
      target.Include(extra);
      members.insert(extra);
      ExpectSame(members, target, static_cast<unsigned>(round));
      previous = members;
    }
  }
}

// A bitmap that keeps its emptied nodes (a cursor's), cleared and filled again round after
// round with members spread over several words, leaves and inner nodes: it holds exactly the
// new members, no earlier one survives a clear, and the kept tree never shrinks.
TEST(SparseBitmap, ClearedKeptTreeHoldsOnlyTheNewMembers) {
  constexpr int kUpper = 9000000;
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> size(0, 40);
  TKVNSparseBitmap target(false);
  target.SetUpperBound(kUpper);
  std::int32_t nodes = target.NodeCount();
  for (int round = 0; round < 200; ++round) {
    target.Clear();
    ASSERT_EQ(0, target.Count()) << round;
    ASSERT_EQ(nodes, target.NodeCount()) << round;
    std::set<int> members;
    for (const int v : RandomValues(rng, size(rng), kUpper)) {
      target.Include(v);
      members.insert(v);
    }
    ExpectSame(members, target, static_cast<unsigned>(round));
    ASSERT_LE(nodes, target.NodeCount()) << round;
    nodes = target.NodeCount();
  }
}

// A bitmap that frees its emptied nodes, cleared or cut down and filled again round after
// round (the nodes it lets go of come back at other levels and places): it holds exactly the
// new members, no object of an earlier member comes back with a reused node, every owned object
// is freed once, and its tree is no larger than a fresh bitmap's with the same members.
TEST(SparseBitmap, RefilledBitmapReusesNoEarlierMembersOrObjects) {
  constexpr int kUpper = 9000000;
  std::mt19937 rng(33);
  std::uniform_int_distribution<int> size(0, 8);
  std::uniform_int_distribution<int> how(0, 3);
  int alive = 0;
  {
    TKVNSparseBitmap target(true, true);
    target.SetUpperBound(kUpper);
    for (int round = 0; round < 300; ++round) {
      const std::vector<int> values = RandomValues(rng, size(rng), kUpper);
      switch (how(rng)) {
        case 0:
          target.Clear();
          break;
        case 1: {  // every member removed one by one
          for (const int v : Members(target)) target.Exclude(v, true);
          break;
        }
        case 2: {  // an intersection with nothing
          TKVNSparseBitmap none;
          target.AndWith(none);
          break;
        }
        default: {  // a copy of nothing
          TKVNSparseBitmap none;
          target.Assign(none);
          target.SetUpperBound(kUpper);
          break;
        }
      }
      ASSERT_EQ(0, alive) << round;
      std::set<int> members;
      bool with_object = false;
      for (const int v : values) {
        if (members.insert(v).second && (with_object = !with_object))
          target.IncludeWithObject(v, new Tracked(alive), true);
        else
          target.Include(v);
      }
      ExpectSame(members, target, static_cast<unsigned>(round));
      int attached = 0;
      for (const int v : members) {
        TKVNSparseBitmapObject* found = nullptr;
        ASSERT_TRUE(target.GetObject(v, found)) << round;
        if (found != nullptr) ++attached;
      }
      ASSERT_EQ(alive, attached) << round;
      TKVNSparseBitmap fresh;
      for (const int v : members) fresh.Include(v);
      ASSERT_EQ(fresh.NodeCount(), target.NodeCount()) << round;
    }
  }
  EXPECT_EQ(0, alive);
}

TEST(SparseBitmap, BitmapsMadeAfterOthersWentHoldOnlyTheirOwnMembersAndObjects) {
  // The nodes of a bitmap that went serve the next ones the thread makes, whatever their
  // options: each new bitmap holds its own members and objects only, frees the objects it
  // owns and leaves the others alone.
  constexpr int kUpper = 9000000;
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> size(0, 40);
  std::uniform_int_distribution<int> option(0, 1);
  std::uniform_int_distribution<int> level(0, 3);
  int alive = 0;
  for (int round = 0; round < 200; ++round) {
    const bool free_children = option(rng) == 1, owns_objects = option(rng) == 1;
    const int root_level = level(rng);
    const int upper = root_level == 0 ? kUpper : 256 << (8 * (3 - root_level));
    std::vector<std::unique_ptr<Tracked>> held;  // the objects of a bitmap that owns none
    {
      TKVNSparseBitmap b(free_children, owns_objects, root_level);
      b.SetUpperBound(upper);
      std::set<int> members, with_objects;
      for (const int v : RandomValues(rng, size(rng), upper)) {
        if (!members.insert(v).second) continue;
        if (members.size() % 2 == 0) {
          b.Include(v);
          continue;
        }
        auto* object = new Tracked(alive);
        if (!owns_objects) held.emplace_back(object);
        b.IncludeWithObject(v, object, true);
        with_objects.insert(v);
      }
      ExpectSame(members, b, static_cast<unsigned>(round));
      for (const int v : members) {
        TKVNSparseBitmapObject* found = nullptr;
        ASSERT_TRUE(b.GetObject(v, found)) << round;
        ASSERT_EQ(found != nullptr, with_objects.count(v) == 1) << round;
      }
      TKVNSparseBitmap fresh(free_children, owns_objects, root_level);
      for (const int v : members) fresh.Include(v);
      ASSERT_EQ(fresh.NodeCount(), b.NodeCount()) << round;
      // Half the members go, their objects freed where the bitmap owns them.
      int left = static_cast<int>(members.size());
      for (auto it = members.begin(); it != members.end(); ++it)
        if (std::distance(members.begin(), it) % 2 == 0) b.Exclude(*it, true), --left;
      ASSERT_EQ(left, b.Count()) << round;
    }
    ASSERT_EQ(static_cast<int>(held.size()), alive) << round;
    held.clear();
    ASSERT_EQ(0, alive) << round;
  }
}

TEST(SparseBitmap, InvertMatchesASetAcrossNodeEnds) {
  std::mt19937 rng(21);
  constexpr int kUpper = 140000;  // three level-2 nodes, the last one cut inside a leaf
  TKVNSparseBitmap b(false);
  b.SetUpperBound(kUpper);
  std::set<int> members;
  for (int v : RandomValues(rng, 2000, kUpper)) b.Include(v), members.insert(v);
  b.Invert();
  ASSERT_EQ(kUpper - static_cast<int>(members.size()), b.Count());
  for (int v = 1; v <= kUpper; ++v) ASSERT_NE(members.count(v) > 0, b.IsSet(v)) << v;
  b.Invert();
  EXPECT_EQ(members, Members(b));
}

// A bitmap nothing was ever put into takes part in every operation, from either side and at
// every root level, exactly as a bitmap whose members were all taken out again.
TEST(SparseBitmap, NeverFilledBitmapActsAsAnEmptiedOne) {
  enum class Step { kAndIntoFilled, kAndFilledIn, kOrFilledIn, kOrIntoFilled, kAssignOverFilled,
                    kAssignFilledIn, kInvert, kIncludeAll, kExcludeAndClear };
  const Step steps[] = {Step::kAndIntoFilled, Step::kAndFilledIn,      Step::kOrFilledIn,
                        Step::kOrIntoFilled,  Step::kAssignOverFilled, Step::kAssignFilledIn,
                        Step::kInvert,        Step::kIncludeAll,       Step::kExcludeAndClear};
  constexpr int kBound = 70000;  // past a leaf and an inner node of the deeper levels
  // The state after the step: the members of the bitmap the step changed, its node count,
  // the objects still alive, and what the searches find from the start and the end.
  struct Outcome {
    std::set<int> members;
    int nodes, alive, missing, prior, run;
  };
  auto run = [&](int level, Step step, bool emptied) {
    int alive = 0;
    // Only the filled bitmap owns its objects: the other may come to share them.
    TKVNSparseBitmap empty(true, false, level), filled(true, true, level);
    empty.SetUpperBound(kBound);
    filled.SetUpperBound(kBound);
    if (emptied) {
      empty.Include(300);
      empty.Exclude(300, false);
    }
    for (int v : {1, 255, 256, 257, 65536, 65537, kBound}) {
      // A value past the root level's range is not taken, nor is its object.
      auto* object = new Tracked(alive);
      filled.IncludeWithObject(v, object, true);
      if (!filled.IsSet(v)) delete object;
    }
    TKVNSparseBitmap* changed = &empty;
    switch (step) {
      case Step::kAndIntoFilled:
        filled.AndWith(empty);
        changed = &filled;
        break;
      case Step::kAndFilledIn:
        empty.AndWith(filled);
        break;
      case Step::kOrFilledIn:
        empty.OrWith(filled);
        break;
      case Step::kOrIntoFilled:
        filled.OrWith(empty);
        changed = &filled;
        break;
      case Step::kAssignOverFilled:
        filled.Assign(empty);
        changed = &filled;
        break;
      case Step::kAssignFilledIn:
        empty.Assign(filled);
        break;
      case Step::kInvert:
        empty.Invert();
        break;
      case Step::kIncludeAll:
        empty.IncludeAll();
        break;
      case Step::kExcludeAndClear:
        empty.Exclude(5, true);
        empty.Clear();
        break;
    }
    Outcome out{Members(*changed), changed->NodeCount(), alive, 0, kBound, 0};
    EXPECT_EQ(static_cast<int>(out.members.size()), changed->Count());
    if (!changed->FindNextMissing(out.missing)) out.missing = -1;
    if (!changed->FindPrior(out.prior)) out.prior = -1;
    out.run = changed->CountRun(0, 300);
    // Either takes members afterwards as any other bitmap.
    empty.Include(3);
    EXPECT_TRUE(empty.IsSet(3));
    return out;
  };
  for (int level = 0; level <= 3; ++level) {
    for (Step step : steps) {
      SCOPED_TRACE(::testing::Message() << "level " << level << " step " << static_cast<int>(step));
      const Outcome never = run(level, step, false), emptied = run(level, step, true);
      EXPECT_EQ(emptied.members, never.members);
      EXPECT_EQ(emptied.nodes, never.nodes);
      EXPECT_EQ(emptied.alive, never.alive);
      EXPECT_EQ(emptied.missing, never.missing);
      EXPECT_EQ(emptied.prior, never.prior);
      EXPECT_EQ(emptied.run, never.run);
    }
  }
}

// Assigning a bitmap that never had a member empties the target: the objects it owned are
// freed and it takes the other's upper bound.
TEST(SparseBitmap, AssigningANeverFilledBitmapFreesOwnedObjects) {
  int alive = 0;
  TKVNSparseBitmap owner(true, true);
  owner.SetUpperBound(1000);
  owner.IncludeWithObject(7, new Tracked(alive), false);
  owner.IncludeWithObject(900, new Tracked(alive), false);
  ASSERT_EQ(2, alive);
  TKVNSparseBitmap never;
  never.SetUpperBound(50);
  owner.Assign(never);
  EXPECT_EQ(0, alive);
  EXPECT_EQ(0, owner.Count());
  EXPECT_EQ(50, owner.UpperBound());
  TKVNSparseBitmapObject* found = nullptr;
  EXPECT_FALSE(owner.GetObject(7, found));
  EXPECT_EQ(nullptr, found);
}

// A bitmap cleared round after round, after members in one leaf only, in several leaves, or
// after set operations, copies, removals and searches, at every root level, freeing or keeping
// its nodes, with owned objects: after each clear nothing of the earlier members or their
// objects is left, and the refilled bitmap answers every search as a set with its members.
TEST(SparseBitmap, ClearAfterFewOrManyMembersLeavesNothingBehind) {
  enum class Fill { kOneLeaf, kOneLeafAfterSearch, kSeveralLeaves, kOrWith, kInvert, kIncludeAll,
                    kAssign, kAndWith, kExcludeSome };
  const Fill fills[] = {Fill::kOneLeaf, Fill::kOneLeafAfterSearch, Fill::kSeveralLeaves,
                        Fill::kOrWith,  Fill::kInvert,             Fill::kIncludeAll,
                        Fill::kAssign,  Fill::kAndWith,            Fill::kExcludeSome};
  const int ranges[] = {9000000, 9000000, 65536, 256};  // within each root level's range
  for (int level = 0; level <= 3; ++level) {
    for (const bool free_children : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "level " << level << " free " << free_children);
      const int upper = ranges[level];
      std::mt19937 rng(static_cast<unsigned>(level * 2 + free_children));
      std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(fills)) - 1);
      std::uniform_int_distribution<int> size(1, 6);
      std::uniform_int_distribution<int> any(1, upper);
      std::uniform_int_distribution<int> in_leaf(0, 255);
      int alive = 0;
      TKVNSparseBitmap b(free_children, true, level);
      b.SetUpperBound(upper);
      std::set<int> members;
      for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::set<int> before = members;
        b.Clear();
        members.clear();
        ASSERT_EQ(0, alive);
        ASSERT_EQ(0, b.Count());
        for (const int v : before) ASSERT_FALSE(b.IsSet(v)) << v;
        if (free_children) {
          TKVNSparseBitmap fresh(true, false, level);
          fresh.Include(1);
          fresh.Exclude(1, false);
          ASSERT_EQ(fresh.NodeCount(), b.NodeCount());
        }
        const Fill fill = fills[pick(rng)];
        const int leaf_base = (any(rng) - 1) / 256 * 256;
        auto add = [&](int v) {
          if (v < 1 || v > upper) return;
          if (members.insert(v).second && v % 2 == 0)
            b.IncludeWithObject(v, new Tracked(alive), true);
          else
            b.Include(v);
        };
        // Members put in another bitmap, which this one then takes.
        auto fill_other = [&](TKVNSparseBitmap& other) {
          for (int n = size(rng); n > 0; --n) {
            const int v = any(rng);
            other.Include(v);
            members.insert(v);
          }
        };
        switch (fill) {
          case Fill::kOneLeafAfterSearch: {
            // Searches that make a leaf the last one before anything is put in.
            std::int32_t p = 0;
            ASSERT_FALSE(b.StepNext(p));
            ASSERT_FALSE(b.StepIsSet(leaf_base + 1));
            [[fallthrough]];
          }
          case Fill::kOneLeaf:
            for (int n = size(rng); n > 0; --n) add(leaf_base + 1 + in_leaf(rng));
            break;
          case Fill::kSeveralLeaves:
            for (int n = size(rng); n > 0; --n) add(leaf_base + 1 + in_leaf(rng));
            for (int n = size(rng); n > 0; --n) add(any(rng));
            break;
          case Fill::kOrWith: {
            add(leaf_base + 1 + in_leaf(rng));
            TKVNSparseBitmap other(true, false, level);
            fill_other(other);
            b.OrWith(other);
            break;
          }
          case Fill::kInvert:
          case Fill::kIncludeAll: {
            // Over a short bound, so that the model stays small.
            b.SetUpperBound(std::min(upper, 600));
            add(3);
            if (fill == Fill::kInvert) {
              b.Invert();
              members.erase(3);
              for (int v = 1; v <= std::min(upper, 600); ++v)
                if (v != 3) members.insert(v);
            } else {
              b.IncludeAll();
              for (int v = 1; v <= std::min(upper, 600); ++v) members.insert(v);
            }
            b.SetUpperBound(upper);
            break;
          }
          case Fill::kAssign: {
            TKVNSparseBitmap other(true, false, level);
            other.SetUpperBound(upper);
            fill_other(other);
            b.Assign(other);
            break;
          }
          case Fill::kAndWith: {
            for (int n = size(rng); n > 0; --n) add(any(rng));
            TKVNSparseBitmap other(true, false, level);
            for (const int v : members) other.Include(v);
            const int dropped = *members.begin();
            other.Exclude(dropped, false);
            b.AndWith(other);
            members.erase(dropped);
            break;
          }
          case Fill::kExcludeSome:
            for (int n = size(rng); n > 0; --n) add(leaf_base + 1 + in_leaf(rng));
            for (int n = size(rng); n > 0; --n) add(any(rng));
            for (const int v : std::set<int>(members))
              if (in_leaf(rng) % 2 == 0) b.Exclude(v, true), members.erase(v);
            break;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(members, b, static_cast<unsigned>(round)));
        std::set<int> backwards;
        for (std::int32_t p = upper + 1; b.FindPrior(p);) backwards.insert(p);
        ASSERT_EQ(members, backwards);
        std::int32_t missing = 0;
        int expected_missing = 1;
        while (members.count(expected_missing) > 0) ++expected_missing;
        ASSERT_EQ(expected_missing <= upper, b.FindNextMissing(missing));
        if (expected_missing <= upper) {
          ASSERT_EQ(expected_missing, missing);
        }
        // The stepping searches go over every leaf, so they are left out of every other
        // round: the clear must also hold after changes alone.
        if (round % 2 == 1) continue;
        for (const int v : members) ASSERT_TRUE(b.StepIsSet(v)) << v;
        std::set<int> stepped;
        for (std::int32_t p = 0; b.StepNext(p);) stepped.insert(p);
        ASSERT_EQ(members, stepped);
      }
      b.Clear();
      EXPECT_EQ(0, alive);
    }
  }
}

// A bitmap given a lookup's few rows again and again (mostly in the leaf of the last ones, at
// times one in another leaf, none, or a number below 1), between members with objects,
// removals, intersections and walks that move or forget its last leaf, at every root level,
// freeing or keeping its nodes: it holds what a clear and includes leave in a twin, in as many
// nodes, with as many objects alive.
TEST(SparseBitmap, AssignValuesLeavesWhatAClearAndIncludesLeave) {
  const int ranges[] = {9000000, 9000000, 65536, 256};  // within each root level's range
  for (int level = 0; level <= 3; ++level) {
    for (const bool free_children : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "level " << level << " free " << free_children);
      const int upper = ranges[level];
      std::mt19937 rng(static_cast<unsigned>(100 + level * 2 + free_children));
      std::uniform_int_distribution<int> any(1, upper);
      std::uniform_int_distribution<int> in_leaf(0, 255);
      std::uniform_int_distribution<int> size(0, 4);
      std::uniform_int_distribution<int> step(0, 9);
      int alive = 0;
      int twin_alive = 0;
      {
        TKVNSparseBitmap b(free_children, true, level);
        TKVNSparseBitmap twin(free_children, true, level);
        b.SetUpperBound(upper);
        twin.SetUpperBound(upper);
        std::set<int> members;
        int leaf_base = 0;
        for (int round = 0; round < 600; ++round) {
          SCOPED_TRACE(::testing::Message() << "round " << round);
          const int what = step(rng);
          if (what < 6) {
            if (what == 0) leaf_base = (any(rng) - 1) / 256 * 256;
            std::vector<std::int32_t> values;
            for (int n = size(rng); n > 0; --n) {
              const int v = what == 1 && n == 1 ? any(rng) : leaf_base + 1 + in_leaf(rng);
              if (v <= upper) values.push_back(v);
            }
            if (what == 2 && !values.empty()) values.back() = 0;
            b.AssignValues(values);
            twin.Clear();
            for (const int v : values) twin.Include(v);
            members.clear();
            for (const int v : values)
              if (v >= 1) members.insert(v);
          } else if (what == 6) {
            const int v = leaf_base + 1 + in_leaf(rng);
            if (v <= upper) {
              b.IncludeWithObject(v, new Tracked(alive), true);
              twin.IncludeWithObject(v, new Tracked(twin_alive), true);
              members.insert(v);
            }
          } else if (what == 7) {
            if (!members.empty()) {
              const int v = *members.begin();
              b.Exclude(v, true);
              twin.Exclude(v, true);
              members.erase(v);
            }
          } else if (what == 8) {
            std::int32_t p = 0;
            while (b.StepNext(p)) {
            }
            b.StepIsSet(any(rng));
          } else {
            TKVNSparseBitmap keep(true, false, level);
            keep.SetUpperBound(upper);
            for (const int v : members)
              if (v % 3 != 0) keep.Include(v);
            b.AndWith(keep);
            twin.AndWith(keep);
            std::erase_if(members, [](int v) { return v % 3 == 0; });
          }
          ExpectSame(members, b, static_cast<unsigned>(round));
          ExpectSame(members, twin, static_cast<unsigned>(round));
          ASSERT_EQ(twin.NodeCount(), b.NodeCount());
          ASSERT_EQ(twin_alive, alive);
        }
      }
      EXPECT_EQ(0, alive);
      EXPECT_EQ(0, twin_alive);
    }
  }
}

}  // namespace
}  // namespace kvn
