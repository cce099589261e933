// The index file's B+-trees: random inserts and deletes of every kind of key against an ordered
// oracle, navigation within ranges and by sequence number from every kind of start, the trees'
// life back to empty, index maintenance, estimates, and damaged pages that verification marks
// and navigation refuses.
#include "dbengine/storage/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "tests/dbengine/storage/index_file_double.h"
#include "tests/dbengine/storage/index_test_support.h"
#include "tests/dbengine/storage/storage_test_support.h"

namespace kvn::testing {
namespace {

struct Less {
  const TKVNIndexKeyLayout* Layout;
  bool operator()(const Entry& a, const Entry& b) const { return Before(*Layout, a, b); }
};
using Oracle = std::multimap<Entry, int, Less>;

std::vector<Entry> Keys(const Oracle& oracle) {
  std::vector<Entry> keys;
  for (const auto& [entry, unused] : oracle) keys.push_back(entry);
  return keys;
}

// A navigator over a range of key values, or bounded to the entries of one key, as a cursor
// sets them.
class RangeNavigator : public TKVNIndexNavigator {
 public:
  using TKVNIndexNavigator::TKVNIndexNavigator;
  bool HasKeyFilter() override { return Filter != nullptr; }
  int CompareWithKeyFilter(TKVNKeyValues& key) override {
    return Filter == nullptr ? 0 : key.Compare(*Filter, 0, false);
  }
  bool HasRange() override { return Start != nullptr; }
  TKVNKeyValues* GetRangeStart() override { return Start; }
  TKVNKeyValues* GetRangeEnd() override { return End; }
  int CompareWithRange(TKVNKeyValues& key) override {
    if (Start == nullptr) return 0;
    if (key.Compare(*Start, 0, false) < 0) return -1;
    if (key.Compare(*End, 0, false) > 0) return 1;
    return 0;
  }
  TKVNKeyValues* Start = nullptr;
  TKVNKeyValues* End = nullptr;
  TKVNKeyValues* Filter = nullptr;
};

class IndexFileTest : public StorageTest {
 protected:
  IndexFileTest() {
    index_table_.BlockBytes = 512;
    index_table_.BufferBytes = 4 << 20;
    // Changes are made under the table's exclusive lock, as the open table makes them.
    index_table_.HeldLocks = LockHeldBit(2);
  }

  TKVNIndexKeyLayout& AddLayout(const KeyKind& kind) {
    index_table_.Layouts.push_back(LayoutOf(kind));
    index_table_.Layouts.back().Name = "Index" + std::to_string(index_table_.Layouts.size());
    return index_table_.Layouts.back();
  }
  // The file is not listed with the table: these tests are its only user, so no block miss
  // should look for changes by another process (which would drop the header's changes).
  void OpenFile() {
    file_ = std::make_unique<TKVNIndexManager>(&index_table_);
    file_->OpenFile();
  }
  void Reopen() {
    file_->WriteHeader(true);
    file_.reset();
    OpenFile();
  }

  bool Insert(TKVNIndexNavigator& navigator, const TKVNIndexKeyLayout& layout, const Entry& e) {
    Search search(layout, e);
    bool refreshed = false;
    return navigator.InsertKey(*search, e.Row, refreshed);
  }
  bool Delete(TKVNIndexNavigator& navigator, const TKVNIndexKeyLayout& layout, const Entry& e) {
    Search search(layout, e);
    bool refreshed = false;
    return navigator.DeleteKey(*search, refreshed);
  }
  std::vector<Entry> ScanForward(TKVNIndexNavigator& navigator, const TKVNIndexKeyLayout& layout) {
    std::vector<Entry> entries;
    bool stop = false;
    if (!navigator.First()) return entries;
    do entries.push_back(EntryOf(layout, navigator.CurrentKey()));
    while (navigator.Next(stop));
    EXPECT_TRUE(navigator.IsEOF());
    return entries;
  }
  std::vector<Entry> ScanBackward(TKVNIndexNavigator& navigator,
                                  const TKVNIndexKeyLayout& layout) {
    std::vector<Entry> entries;
    bool stop = false;
    if (!navigator.Last()) return entries;
    do entries.push_back(EntryOf(layout, navigator.CurrentKey()));
    while (navigator.Prior(stop));
    std::reverse(entries.begin(), entries.end());
    EXPECT_TRUE(navigator.IsBOF());
    return entries;
  }
  // Verification findings, and whether it completed.
  std::vector<std::string> Verify(bool& errors) {
    file_->WriteHeader(true);
    index_table_.session.Messages.clear();
    errors = false;
    EXPECT_TRUE(file_->Verify(errors, false));
    return index_table_.session.Messages;
  }
  std::int32_t FreeListLength() {
    std::int32_t count = 0;
    for (std::int32_t n = file_->GetFreeListHead(); n != 0 && count <= file_->GetBlockCount();
         ++count) {
      TKVNTableFileBuffer* page = file_->GetPage(n);
      n = page->GetLink();
      file_->ReleasePage(static_cast<TKVNIndexPage*>(page));
    }
    return count;
  }

  IndexTable index_table_{files_, folder_.Path()};
  std::unique_ptr<TKVNIndexManager> file_;
};

class IndexTrees : public IndexFileTest, public ::testing::WithParamInterface<KeyKind> {};

// Under the sanitizers every page access costs tens of times more, so the oracle runs a tenth
// of the keys there (the memory checks see the same code paths); the full run is the normal
// build's.
#if defined(PAGEWELL_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
constexpr std::int32_t kOracleScale = 10;
#else
constexpr std::int32_t kOracleScale = 1;
#endif

// The tree against the oracle after every batch: both scans, the header's count, and a clean
// verification; then every key deleted leaves an empty tree with all its pages free.
TEST_P(IndexTrees, RandomInsertsAndDeletesMatchAnOrderedOracle) {
  const TKVNIndexKeyLayout& layout = AddLayout(GetParam());
  // The smallest cache, so that pages leave it and are read back throughout.
  index_table_.BufferBytes = 0;
  OpenFile();
  TKVNIndexNavigator navigator(file_.get(), 0);
  Oracle oracle(Less{&layout});
  std::vector<Entry> live;
  EntryMaker maker(GetParam(), layout, 45);
  std::mt19937 random(7);
  TKVNIndexNavigator* current = &navigator;  // the reopened file's navigator once reopened
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::vector<Entry> expected = Keys(oracle);
    ASSERT_EQ(expected, ScanForward(*current, layout));
    ASSERT_EQ(expected, ScanBackward(*current, layout));
    EXPECT_EQ(static_cast<std::int32_t>(oracle.size()), file_->Entry(0).LeafEntries);
    EXPECT_EQ(static_cast<std::int32_t>(oracle.size()), current->GetRowCount());
    bool errors = false;
    EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
    EXPECT_FALSE(errors);
  };
  std::int32_t inserted = 0;
  while (inserted < 100000 / kOracleScale) {
    for (int i = 0; i < 10000 / kOracleScale; ++i) {
      Entry entry = maker.Make();
      if (oracle.find(entry) != oracle.end()) continue;  // a primary key met again
      ASSERT_TRUE(Insert(navigator, layout, entry));
      oracle.emplace(entry, 0);
      live.push_back(entry);
      ++inserted;
    }
    for (int i = 0; i < 3000 / kOracleScale; ++i) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, live.size() - 1)(random);
      ASSERT_TRUE(Delete(navigator, layout, live[at]));
      oracle.erase(oracle.find(live[at]));
      live[at] = live.back();
      live.pop_back();
    }
    check("after a batch");
  }
  if (kOracleScale == 1) {
    EXPECT_GT(file_->Entry(0).InteriorPages, 0);  // at least three levels
  }
  Reopen();
  TKVNIndexNavigator reopened(file_.get(), 0);
  current = &reopened;
  ASSERT_EQ(Keys(oracle), ScanForward(reopened, layout));
  check("reopened");

  std::shuffle(live.begin(), live.end(), random);
  while (!live.empty()) {
    const std::size_t batch = std::min<std::size_t>(live.size(), 20000 / kOracleScale);
    for (std::size_t i = 0; i < batch; ++i) {
      ASSERT_TRUE(Delete(reopened, layout, live.back()));
      oracle.erase(oracle.find(live.back()));
      live.pop_back();
    }
    check("deleting");
  }
  EXPECT_EQ(TKVNIndexHeaderEntry{}, file_->Entry(0));
  EXPECT_EQ(file_->GetBlockCount(), FreeListLength());
  bool stop = false;
  EXPECT_FALSE(reopened.First());
  EXPECT_TRUE(reopened.IsBOF() && reopened.IsEOF());
  EXPECT_FALSE(reopened.Next(stop));
}

// Keys that arrive in index order are looked for from the end of their leaf first; the tree
// comes out the same whether the keys keep coming in order, turn back, or repeat the last key
// with later rows.
TEST_P(IndexTrees, KeysArrivingInOrderOrTurningBackMatchAnOrderedOracle) {
  const TKVNIndexKeyLayout& layout = AddLayout(GetParam());
  index_table_.BufferBytes = 0;
  OpenFile();
  TKVNIndexNavigator navigator(file_.get(), 0);
  Oracle oracle(Less{&layout});
  EntryMaker maker(GetParam(), layout, 46);
  std::vector<Entry> entries;
  Oracle seen(Less{&layout});
  while (entries.size() < static_cast<std::size_t>(6000 / kOracleScale)) {
    Entry entry = maker.Make();
    if (seen.find(entry) != seen.end()) continue;
    seen.emplace(entry, 0);
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(), Less{&layout});
  const std::size_t turn = entries.size() * 2 / 3;
  auto add = [&](const Entry& entry) {
    ASSERT_TRUE(Insert(navigator, layout, entry));
    oracle.emplace(entry, 0);
  };
  for (std::size_t i = 0; i < turn; ++i) add(entries[i]);
  for (std::size_t i = entries.size(); i-- > turn;) add(entries[i]);
  ASSERT_EQ(Keys(oracle), ScanForward(navigator, layout));
  // Every key again in order after the first third was taken out: in front of the tree's
  // last key until the taken keys are back.
  for (std::size_t i = 0; i < turn / 2; ++i) {
    ASSERT_TRUE(Delete(navigator, layout, entries[i]));
    oracle.erase(oracle.find(entries[i]));
  }
  for (std::size_t i = 0; i < turn / 2; ++i) add(entries[i]);
  const std::vector<Entry> expected = Keys(oracle);
  EXPECT_EQ(expected, ScanForward(navigator, layout));
  EXPECT_EQ(expected, ScanBackward(navigator, layout));
  EXPECT_EQ(static_cast<std::int32_t>(oracle.size()), file_->Entry(0).LeafEntries);
  bool errors = false;
  EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
  EXPECT_FALSE(errors);
}

// A walk that steps inside its leaf through NextInPage, reading each row number on the way,
// meets the entries, rows and end flags of a walk by Next alone, and ends where it ends.
TEST_P(IndexTrees, StepsInsideALeafReadTheRowsOfTheGeneralWalk) {
  const TKVNIndexKeyLayout& layout = AddLayout(GetParam());
  OpenFile();
  TKVNIndexNavigator navigator(file_.get(), 0);
  Oracle oracle(Less{&layout});
  EntryMaker maker(GetParam(), layout, 47);
  while (oracle.size() < static_cast<std::size_t>(3000 / kOracleScale)) {
    Entry entry = maker.Make();
    if (oracle.find(entry) != oracle.end()) continue;
    ASSERT_TRUE(Insert(navigator, layout, entry));
    oracle.emplace(entry, 0);
  }
  const std::vector<Entry> expected = Keys(oracle);
  TKVNIndexNavigator general(file_.get(), 0);
  ASSERT_TRUE(navigator.First());
  ASSERT_TRUE(general.First());
  std::size_t at = 0;
  std::size_t in_page = 0;
  for (bool more = true; more;) {
    ASSERT_LT(at, expected.size());
    ASSERT_EQ(expected[at], EntryOf(layout, navigator.CurrentKey()));
    ASSERT_EQ(expected[at].Row, navigator.GetCurrentRow());
    ++at;
    std::int32_t row = -1;
    bool stop = false;
    more = general.Next(stop);
    if (navigator.NextInPage(row)) {
      ++in_page;
      ASSERT_TRUE(more);
      ASSERT_EQ(general.GetCurrentRow(), row);
    } else {
      EXPECT_EQ(-1, row);
      ASSERT_EQ(more, navigator.Next(stop));
    }
    ASSERT_EQ(general.IsBOF(), navigator.IsBOF());
    ASSERT_EQ(general.IsEOF(), navigator.IsEOF());
  }
  EXPECT_EQ(expected.size(), at);
  EXPECT_GT(in_page, at / 2);
}

// The new page of a split is filled whole by the split. Here its memory last held the pages of
// another index, which the file let go of when it closed; every page of the second index still
// reads back with nothing but zeros past its entries, and the tree holds every key.
TEST_P(IndexTrees, NewPagesOfSplitsHoldOnlyZerosPastTheirEntries) {
  const TKVNIndexKeyLayout& first = AddLayout(GetParam());
  const TKVNIndexKeyLayout& second = AddLayout(GetParam());
  OpenFile();
  auto fill = [&](std::int32_t index, const TKVNIndexKeyLayout& layout, Oracle& oracle) {
    TKVNIndexNavigator navigator(file_.get(), index);
    EntryMaker maker(GetParam(), layout, 3 + static_cast<unsigned>(index));
    for (std::int32_t i = 0; i < 4000; ++i) {
      const Entry entry = maker.Make();
      if (oracle.find(entry) != oracle.end()) continue;  // a primary key met again
      ASSERT_TRUE(Insert(navigator, layout, entry));
      oracle.emplace(entry, 0);
    }
  };
  Oracle first_keys(Less{&first});
  fill(0, first, first_keys);
  const std::int32_t first_blocks = file_->GetBlockCount();
  Reopen();
  Oracle oracle(Less{&second});
  fill(1, second, oracle);
  ASSERT_EQ(0, file_->GetFreeListHead());
  Reopen();
  file_->SetCurrentIndex(1);
  ASSERT_GT(file_->GetBlockCount() - first_blocks, 10);  // many splits
  for (std::int32_t n = first_blocks + 1; n <= file_->GetBlockCount(); ++n) {
    TKVNIndexPage* page = file_->GetPage(n);
    const std::uint8_t* data = page->Data();
    const auto size = static_cast<std::int32_t>(page->Bytes().GetSize());
    std::int32_t stray = 0;
    for (std::int32_t at = page->UsedBytes(); at < size; ++at) stray += data[at] != 0 ? 1 : 0;
    EXPECT_EQ(0, stray) << "page " << n;
    file_->ReleasePage(page);
  }
  TKVNIndexNavigator reopened(file_.get(), 1);
  EXPECT_EQ(Keys(oracle), ScanForward(reopened, second));
  bool errors = false;
  EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
  EXPECT_FALSE(errors);
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexTrees, ::testing::ValuesIn(KeyKinds()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A navigator finds one key after another from wherever the last find left it: ascending,
// descending and scattered, on keys present and absent, while another navigator inserts and
// deletes keys (some splitting or merging leaves) between the finds. Each find settles on the
// first entry at or after the key, as the oracle says; a twin navigator given the key read
// once as a sought key settles on the same entry. Every kind of key has its own index in the
// one file.
TEST_F(IndexFileTest, FindsOneAfterAnotherSettleOnTheFirstEntryAtOrAfterTheKey) {
  std::vector<const KeyKind*> kinds;
  for (const KeyKind& kind : KeyKinds())
    if (kind.IndexType != kIndexTextType) {  // a text index is sought by words
      AddLayout(kind);
      kinds.push_back(&kind);
    }
  OpenFile();
  for (std::size_t number = 0; number < kinds.size(); ++number) {
    const KeyKind& kind = *kinds[number];
    SCOPED_TRACE(kind.Name);
    const TKVNIndexKeyLayout& layout = index_table_.Layouts[number];
    const auto index = static_cast<std::int32_t>(number);
    TKVNIndexNavigator finder(file_.get(), index);
    TKVNIndexNavigator twin(file_.get(), index);
    TKVNIndexNavigator changer(file_.get(), index);
    Oracle oracle(Less{&layout});
    EntryMaker maker(kind, layout, 47);
    auto make_new = [&] {
      for (;;) {
        Entry entry = maker.Make();
        if (oracle.find(entry) == oracle.end()) return entry;
      }
    };
    for (int i = 0; i < 3000; ++i) {
      const Entry entry = make_new();
      ASSERT_TRUE(Insert(changer, layout, entry));
      oracle.emplace(entry, 0);
    }
    ASSERT_GT(file_->Entry(index).LeafPages, 10);
    // Keys sought: half of them present, half made afresh (mostly absent).
    std::vector<Entry> sought;
    std::mt19937 random(11);
    const std::vector<Entry> present = Keys(oracle);
    std::uniform_int_distribution<std::size_t> pick(0, present.size() - 1);
    for (int i = 0; i < 400; ++i) {
      sought.push_back(present[pick(random)]);
      sought.push_back(maker.Make());
    }
    std::vector<Entry> ascending = sought;
    std::sort(ascending.begin(), ascending.end(), Less{&layout});
    const std::vector<Entry> descending(ascending.rbegin(), ascending.rend());
    const std::vector<std::pair<const char*, const std::vector<Entry>*>> orders = {
        {"ascending", &ascending}, {"descending", &descending}, {"scattered", &sought}};
    // The oracle's keys in order, changed in step with it: copying them all again after each
    // change took most of the test's time under the sanitizers.
    std::vector<Entry> entries = Keys(oracle);
    const auto place = [&](Oracle::const_iterator at) {
      return entries.begin() + std::distance(oracle.cbegin(), at);
    };
    for (const auto& [name, keys] : orders) {
      SCOPED_TRACE(name);
      for (std::size_t i = 0; i < keys->size(); ++i) {
        // Every seventh find follows a change near the key: an insert, and a delete of the
        // entry the last find settled on.
        if (i % 7 == 3) {
          const Entry entry = make_new();
          ASSERT_TRUE(Insert(changer, layout, entry));
          entries.insert(place(oracle.emplace(entry, 0)), entry);
          if (finder.HasCurrent()) {
            const Entry last = EntryOf(layout, finder.CurrentKey());
            const auto at = oracle.find(last);
            if (at != oracle.end() && oracle.size() > 1) {
              ASSERT_TRUE(Delete(changer, layout, last));
              entries.erase(place(at));
              oracle.erase(at);
            }
          }
        }
        Entry key = (*keys)[i];
        key.RowID = 0;
        Search search(layout, key);
        bool refreshed = false;
        const int result = finder.FindRow(*search, 0, refreshed, false);
        ASSERT_FALSE(refreshed);
        const TKVNSoughtKey sought(layout, *search, 0, false);
        ASSERT_EQ(result, twin.FindRow(sought, refreshed)) << i;
        ASSERT_FALSE(refreshed);
        ASSERT_EQ(EntryOf(layout, finder.CurrentKey()), EntryOf(layout, twin.CurrentKey())) << i;
        const auto at = std::partition_point(entries.begin(), entries.end(), [&](const Entry& e) {
          return CompareKeys(layout, e, key) < 0;
        });
        if (at == entries.end()) {
          ASSERT_EQ(-1, result) << i;
          ASSERT_EQ(entries.back(), EntryOf(layout, finder.CurrentKey())) << i;
          continue;
        }
        ASSERT_EQ(CompareKeys(layout, *at, key) == 0 ? 0 : 1, result) << i;
        ASSERT_EQ(*at, EntryOf(layout, finder.CurrentKey())) << i;
        // The walk goes on from there in both directions.
        bool stop = false;
        if (at + 1 != entries.end()) {
          ASSERT_TRUE(finder.Next(stop));
          ASSERT_EQ(*(at + 1), EntryOf(layout, finder.CurrentKey())) << i;
          ASSERT_TRUE(finder.Prior(stop));
        }
        if (at != entries.begin()) {
          ASSERT_TRUE(finder.Prior(stop));
          ASSERT_EQ(*(at - 1), EntryOf(layout, finder.CurrentKey())) << i;
        }
      }
    }
    ASSERT_EQ(Keys(oracle), entries);
  }
  bool errors = false;
  EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
  EXPECT_FALSE(errors);
}

// Finds of the keys in ascending order go from the leaf of the last find to the next one
// without a descent from the root: over all the keys of a tree of many leaves, they fetch
// about one page a find and one more a leaf, each settling on its key. Primary keys, whose
// values seldom repeat, of two parts and of one in descending order.
TEST_F(IndexFileTest, AscendingFindsStepFromLeafToLeaf) {
  const std::vector<std::string> names = {"PrimaryKey", "PrimaryKeyDescending"};
  std::vector<const KeyKind*> kinds;
  for (const KeyKind& kind : KeyKinds())
    if (std::find(names.begin(), names.end(), kind.Name) != names.end()) {
      AddLayout(kind);
      kinds.push_back(&kind);
    }
  ASSERT_EQ(names.size(), kinds.size());
  OpenFile();
  for (std::size_t number = 0; number < kinds.size(); ++number) {
    SCOPED_TRACE(kinds[number]->Name);
    const TKVNIndexKeyLayout& layout = index_table_.Layouts[number];
    const auto index = static_cast<std::int32_t>(number);
    TKVNIndexNavigator changer(file_.get(), index);
    TKVNIndexNavigator finder(file_.get(), index);
    Oracle oracle(Less{&layout});
    EntryMaker maker(*kinds[number], layout, 29);
    while (oracle.size() < 3000) {
      const Entry entry = maker.Make();
      if (oracle.find(entry) != oracle.end()) continue;
      ASSERT_TRUE(Insert(changer, layout, entry));
      oracle.emplace(entry, 0);
    }
    const std::int64_t leaves = file_->Entry(index).LeafPages;
    ASSERT_GT(leaves, 10);
    const std::vector<Entry> keys = Keys(oracle);
    const TKVNTableFileStatistics before = file_->Statistics();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Entry key = keys[i];
      key.RowID = 0;
      Search search(layout, key);
      bool refreshed = false;
      ASSERT_EQ(0, finder.FindRow(*search, 0, refreshed, false)) << i;
      ASSERT_FALSE(refreshed);
      ASSERT_EQ(CompareKeys(layout, EntryOf(layout, finder.CurrentKey()), key), 0) << i;
    }
    const TKVNTableFileStatistics& after = file_->Statistics();
    const std::int64_t fetched = after.Hits + after.Misses - before.Hits - before.Misses;
    EXPECT_LE(fetched, static_cast<std::int64_t>(keys.size()) + 2 * leaves + 8);
  }
}

// The pages of a tree level by level from the root, each page's entries in order; interior
// entries without their child numbers, which depend on where pages were allocated.
std::vector<std::vector<std::vector<Entry>>> TreeLevels(TKVNIndexManager& file, std::int32_t index,
                                                        const TKVNIndexKeyLayout& layout) {
  file.SetCurrentIndex(index);
  std::vector<std::vector<std::vector<Entry>>> levels;
  std::vector<std::int32_t> pages;
  if (file.GetRoot() != 0) pages.push_back(file.GetRoot());
  while (!pages.empty()) {
    std::vector<std::vector<Entry>> level;
    std::vector<std::int32_t> children;
    for (std::int32_t n : pages) {
      TKVNIndexPage* page = file.GetPage(n);
      std::vector<Entry> entries = ReadPage(layout, *page);
      if (!page->IsLeaf()) {
        for (std::int32_t j = 0; j < page->GetRowEntryTotal(); ++j)
          children.push_back(page->RowNumberAt(j));
        for (Entry& entry : entries) entry.Row = 0;
      }
      level.push_back(std::move(entries));
      file.ReleasePage(page);
    }
    levels.push_back(std::move(level));
    pages = std::move(children);
  }
  return levels;
}

// One order in which a sorted run of entries arrives.
struct ArrivalOrder {
  const char* Name;
  std::function<std::vector<Entry>(std::vector<Entry>)> Arrange;
};

std::vector<ArrivalOrder> ArrivalOrders() {
  return {
      {"Ascending", [](std::vector<Entry> sorted) { return sorted; }},
      {"Descending",
       [](std::vector<Entry> sorted) {
         std::reverse(sorted.begin(), sorted.end());
         return sorted;
       }},
      // Mostly in order, every seventh entry a step back, and a stretch from the middle that
      // comes last (in front of the tree's last key).
      {"MostlyAscending",
       [](std::vector<Entry> sorted) {
         for (std::size_t i = 7; i < sorted.size(); i += 7) std::swap(sorted[i - 1], sorted[i]);
         const auto from = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 3);
         std::rotate(from, from + static_cast<std::ptrdiff_t>(sorted.size() / 10), sorted.end());
         return sorted;
       }},
      // Every other entry first, then the rest in order, each between two already there.
      {"Interleaved",
       [](std::vector<Entry> sorted) {
         std::vector<Entry> arranged;
         for (const std::size_t start : {std::size_t{0}, std::size_t{1}})
           for (std::size_t i = start; i < sorted.size(); i += 2) arranged.push_back(sorted[i]);
         return arranged;
       }},
      // One key for every entry (other than in a primary key), with rising row IDs.
      {"OneKey",
       [](std::vector<Entry> sorted) {
         if (sorted.empty() || sorted.front().RowID == 0) return sorted;
         for (std::size_t i = 0; i < sorted.size(); ++i) {
           sorted[i].Key = sorted.front().Key;
           sorted[i].RowID = static_cast<std::int32_t>(i) + 1;
         }
         return sorted;
       }},
  };
}

class IndexArrivals
    : public IndexFileTest,
      public ::testing::WithParamInterface<std::tuple<KeyKind, ArrivalOrder>> {
 protected:
  // The parameter's entries, made from the seed, go into the first index by insert(navigator,
  // layout, entry), one navigator taking them all, and into the second by two navigators
  // taking turns, so that each insert follows a change by the other one, each key placed by a
  // descent from the root: both trees are the same, page by page.
  template <typename InsertOne>
  void ExpectTheTreeDescentsBuild(std::uint32_t seed, InsertOne insert) {
    const auto& [kind, order] = GetParam();
    const TKVNIndexKeyLayout& inserted = AddLayout(kind);
    const TKVNIndexKeyLayout& descended = AddLayout(kind);
    index_table_.BufferBytes = 0;
    OpenFile();
    EntryMaker maker(kind, inserted, seed);
    std::vector<Entry> entries;
    Oracle seen(Less{&inserted});
    while (entries.size() < static_cast<std::size_t>(2000 / kOracleScale)) {
      Entry entry = maker.Make();
      if (seen.find(entry) != seen.end()) continue;
      seen.emplace(entry, 0);
      entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), Less{&inserted});
    entries = order.Arrange(entries);
    Oracle oracle(Less{&inserted});
    TKVNIndexNavigator inserter(file_.get(), 0);
    TKVNIndexNavigator first(file_.get(), 1);
    TKVNIndexNavigator second(file_.get(), 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      ASSERT_TRUE(insert(inserter, inserted, entries[i]));
      ASSERT_TRUE(Insert(i % 2 == 0 ? first : second, descended, entries[i]));
      oracle.emplace(entries[i], 0);
    }
    EXPECT_EQ(Keys(oracle), ScanForward(inserter, inserted));
    EXPECT_EQ(Keys(oracle), ScanBackward(inserter, inserted));
    const auto levels = TreeLevels(*file_, 0, inserted);
    EXPECT_EQ(TreeLevels(*file_, 1, descended), levels);
    EXPECT_GE(levels.size(), 2u);
    // The same counts; the roots are different pages.
    TKVNIndexHeaderEntry counts = file_->Entry(0);
    counts.Root = file_->Entry(1).Root;
    EXPECT_EQ(file_->Entry(1), counts);
    bool errors = false;
    EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
    EXPECT_FALSE(errors);
  }
};

// A navigator that keeps appending to the tree's last leaf builds the same tree as keys that
// are each placed by a descent from the root.
TEST_P(IndexArrivals, AppendingToTheLastLeafBuildsTheTreeADescentBuilds) {
  ExpectTheTreeDescentsBuild(47, [this](TKVNIndexNavigator& navigator,
                                        const TKVNIndexKeyLayout& layout, const Entry& entry) {
    return Insert(navigator, layout, entry);
  });
}

// Keys placed in the leaf of the key before wherever they fall inside it (InsertKeyInOrder)
// build the same tree as keys that are each placed by a descent from the root, whatever order
// they come in.
TEST_P(IndexArrivals, KeysPlacedInTheLeafBeforeBuildTheTreeADescentBuilds) {
  ExpectTheTreeDescentsBuild(53, [](TKVNIndexNavigator& navigator,
                                    const TKVNIndexKeyLayout& layout, const Entry& entry) {
    Search search(layout, entry);
    bool refreshed = false;
    return navigator.InsertKeyInOrder(*search, entry.Row, refreshed);
  });
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndOrders, IndexArrivals,
    ::testing::Combine(::testing::ValuesIn(KeyKinds()), ::testing::ValuesIn(ArrivalOrders())),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + std::get<1>(info.param).Name;
    });

class WholeNumberArrivals
    : public IndexFileTest,
      public ::testing::WithParamInterface<std::tuple<KeyKind, ArrivalOrder>> {};

// Keys given to the navigator as bare whole numbers, each placed the general way wherever that
// path declines, build the very tree that the general insert builds alone. Every thirtieth key
// comes through a second navigator, whose change leaves the first one's tail stale.
TEST_P(WholeNumberArrivals, NumbersAppendedBareBuildTheTreeTheGeneralInsertBuilds) {
  const auto& [kind, order] = GetParam();
  const TKVNIndexKeyLayout& bare = AddLayout(kind);
  const TKVNIndexKeyLayout& general = AddLayout(kind);
  index_table_.BufferBytes = 0;
  OpenFile();
  // Distinct numbers, now and then a repeat of the one before under the next row ID or a
  // NULL (not in a primary key); later parts the same in every key.
  const bool primary = bare.IsPrimary();
  std::vector<Entry> entries;
  for (std::int32_t i = 0; entries.size() < static_cast<std::size_t>(2000 / kOracleScale); ++i) {
    const std::int32_t row = i + 1;
    Entry entry;
    Cell first{false, std::int64_t{i} * 3 - 3000, ""};
    if (!primary && i % 97 == 50) first.Null = true;
    if (!primary && i % 11 == 10) first = entries.back().Key[0];
    entry.Key.push_back(first);
    for (std::size_t p = 1; p < bare.Parts.size(); ++p)
      entry.Key.push_back(IsText(bare.Parts[p]) ? Cell{false, 0, "k"} : Cell{false, 0, ""});
    entry.Row = 1000 + row;
    entry.RowID = primary ? 0 : row;
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(), Less{&bare});
  entries = order.Arrange(entries);
  TKVNIndexNavigator appender(file_.get(), 0);
  TKVNIndexNavigator other(file_.get(), 0);
  TKVNIndexNavigator inserter(file_.get(), 1);
  std::size_t taken = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    bool refreshed = false;
    if (i % 30 == 29) {
      ASSERT_TRUE(Insert(other, bare, entry));
    } else if (!entry.Key[0].Null &&
               appender.InsertWholeNumber(static_cast<std::int32_t>(entry.Key[0].Number),
                                          entry.RowID, entry.Row, refreshed)) {
      ASSERT_FALSE(refreshed);
      ++taken;
    } else {
      ASSERT_TRUE(Insert(appender, bare, entry));
    }
    ASSERT_TRUE(Insert(inserter, general, entry));
  }
  const TKVNIndexKeyLayout& layout = bare;
  const bool whole_keys = !layout.IsPrimary() && layout.Parts.size() == 1 &&
                          layout.Parts[0].DataType == kTypeInteger &&
                          !layout.Parts[0].Descending;
  // Ascending arrivals of distinct ascending numbers mostly go the bare way.
  if (whole_keys && std::string(order.Name) == "Ascending") {
    EXPECT_GT(taken, entries.size() / 2);
  }
  if (!whole_keys) {
    EXPECT_EQ(0u, taken);
  }
  EXPECT_EQ(TreeLevels(*file_, 1, general), TreeLevels(*file_, 0, bare));
  TKVNIndexHeaderEntry counts = file_->Entry(0);
  counts.Root = file_->Entry(1).Root;
  EXPECT_EQ(file_->Entry(1), counts);
  EXPECT_EQ(ScanForward(inserter, general), ScanForward(appender, bare));
  bool errors = false;
  EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
  EXPECT_FALSE(errors);
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndOrders, WholeNumberArrivals,
    ::testing::Combine(::testing::Values(KeyKinds()[0], KeyKinds()[1], KeyKinds()[6]),
                       ::testing::ValuesIn(ArrivalOrders())),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + std::get<1>(info.param).Name;
    });

class GatheredNumbers
    : public IndexFileTest,
      public ::testing::WithParamInterface<std::tuple<KeyKind, ArrivalOrder>> {};

// Keys given as bare whole numbers with gathering, which holds back those that follow an
// append to the last leaf until the leaf is full or anything else uses the file, leave the
// file as the same keys each appended at once: the same bytes on disk, header counts and cache
// counters. In between come another navigator's inserts into the index, inserts into a second
// index, row counts, finds and header writes, and a cache so small that allocating a page
// writes out what is changed.
TEST_P(GatheredNumbers, LeaveTheFileAsKeysAppendedOneAtATime) {
  const auto& [kind, order] = GetParam();
  const TKVNIndexKeyLayout& layout = AddLayout(kind);
  const TKVNIndexKeyLayout& second = AddLayout(kind);
  index_table_.BufferBytes = 0;
  const bool primary = layout.IsPrimary();
  std::vector<Entry> entries;
  for (std::int32_t i = 0; entries.size() < static_cast<std::size_t>(3000 / kOracleScale); ++i) {
    Entry entry;
    Cell first{false, std::int64_t{i} * 3 - 3000, ""};
    if (!primary && i % 89 == 40) first.Null = true;
    if (!primary && i % 13 == 12) first = entries.back().Key[0];
    entry.Key.push_back(first);
    for (std::size_t p = 1; p < layout.Parts.size(); ++p)
      entry.Key.push_back(IsText(layout.Parts[p]) ? Cell{false, 0, "k"} : Cell{false, 0, ""});
    entry.Row = 1000 + i;
    entry.RowID = primary ? 0 : i + 1;
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(), Less{&layout});
  entries = order.Arrange(entries);

  struct Outcome {
    std::vector<std::uint8_t> Bytes;
    TKVNIndexHeaderEntry First, Second;
    std::vector<std::int64_t> Counters;
    std::vector<std::int32_t> RowCounts;
    std::vector<Entry> Scan;
    std::size_t MostGathered = 0;
  };
  auto run = [&](bool gather) {
    Outcome outcome;
    OpenFile();
    {
      TKVNIndexNavigator appender(file_.get(), 0);
      TKVNIndexNavigator other(file_.get(), 0);
      TKVNIndexNavigator finder(file_.get(), 0);
      TKVNIndexNavigator inserter(file_.get(), 1);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        bool refreshed = false;
        if (i % 97 == 96) {
          EXPECT_TRUE(Insert(other, layout, entry));
        } else if (entry.Key[0].Null ||
                   !appender.InsertWholeNumber(static_cast<std::int32_t>(entry.Key[0].Number),
                                               entry.RowID, entry.Row, refreshed, gather)) {
          EXPECT_TRUE(Insert(appender, layout, entry));
        }
        outcome.MostGathered = std::max(outcome.MostGathered, appender.GatheredCount());
        if (i % 131 == 130) {
          EXPECT_TRUE(Insert(inserter, second, entry));
        }
        if (i % 211 == 210) outcome.RowCounts.push_back(finder.GetRowCount());
        if (i % 223 == 222) {
          Search search(layout, entry);
          bool found_refreshed = false;
          EXPECT_EQ(0, finder.FindKey(*search, found_refreshed));
          EXPECT_EQ(entry.Row, finder.GetCurrentRow());
        }
        if (i % 307 == 306) file_->WriteHeader(false);
      }
      const TKVNTableFileStatistics& counted = file_->Statistics();
      outcome.Counters = {counted.Hits,  counted.Misses, counted.Reads,
                          counted.BytesRead, counted.Writes, counted.BytesWritten};
      outcome.Scan = ScanForward(finder, layout);
    }
    outcome.First = file_->Entry(0);
    outcome.Second = file_->Entry(1);
    bool errors = false;
    EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
    EXPECT_FALSE(errors);
    const std::string name = file_->GetFileName();
    file_->CloseFile();
    outcome.Bytes = FileBytes(name);
    file_->DeleteFile();
    file_.reset();
    return outcome;
  };
  const Outcome single = run(false);
  const Outcome gathered = run(true);
  EXPECT_EQ(0u, single.MostGathered);
  const bool whole_keys = !layout.IsPrimary() && !layout.Parts[0].Descending;
  // Ascending numbers gather most of every leaf's keys; keys of other kinds never gather.
  if (whole_keys && std::string(order.Name) == "Ascending") {
    EXPECT_GT(gathered.MostGathered, 8u);
  }
  if (!whole_keys) {
    EXPECT_EQ(0u, gathered.MostGathered);
  }
  EXPECT_EQ(entries.size(), single.Scan.size());
  EXPECT_EQ(single.Scan, gathered.Scan);
  EXPECT_EQ(single.RowCounts, gathered.RowCounts);
  EXPECT_EQ(single.First, gathered.First);
  EXPECT_EQ(single.Second, gathered.Second);
  EXPECT_EQ(single.Counters, gathered.Counters);
  EXPECT_EQ(single.Bytes, gathered.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndOrders, GatheredNumbers,
    ::testing::Combine(::testing::Values(KeyKinds()[0], KeyKinds()[1], KeyKinds()[6]),
                       ::testing::ValuesIn(ArrivalOrders())),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + std::get<1>(info.param).Name;
    });

// The last leaf a navigator appended to is taken from its tree by another navigator's
// deletes and becomes the last leaf of another index; a key after everything there must still
// go to the navigator's own index.
TEST_F(IndexFileTest, ALastLeafThatChangedTreesIsNotAppendedTo) {
  const KeyKind ints{"Ints", kNormal, {{kTypeInteger, 0, 0, false}}};
  const TKVNIndexKeyLayout& own = AddLayout(ints);
  const TKVNIndexKeyLayout& other = AddLayout(ints);
  OpenFile();
  TKVNIndexNavigator appender(file_.get(), 0);
  TKVNIndexNavigator deleter(file_.get(), 0);
  TKVNIndexNavigator filler(file_.get(), 1);
  Oracle own_keys(Less{&own});
  Oracle other_keys(Less{&other});
  auto add = [&](TKVNIndexNavigator& navigator, const TKVNIndexKeyLayout& layout,
                 Oracle& oracle, std::int32_t value, std::int32_t id) {
    const Entry entry{{Cell{false, value, ""}}, id, id};
    ASSERT_TRUE(Insert(navigator, layout, entry));
    oracle.emplace(entry, 0);
  };
  add(filler, other, other_keys, 1000, 1);
  std::int32_t id = 1;
  for (; file_->Entry(0).LeafPages < 6; ++id) add(appender, own, own_keys, id, id);
  // One more after the split, into the new last leaf, which the appender now keeps.
  add(appender, own, own_keys, id, id);
  ++id;
  ASSERT_TRUE(appender.Last());
  const std::int32_t last_leaf = appender.CurrentPage().GetNumber();
  // Emptying the last leaf merges it into its neighbour and frees it.
  const std::int32_t leaves = file_->Entry(0).LeafPages;
  while (file_->Entry(0).LeafPages == leaves) {
    const Entry entry = std::prev(own_keys.end())->first;
    ASSERT_TRUE(Delete(deleter, own, entry));
    own_keys.erase(std::prev(own_keys.end()));
  }
  ASSERT_EQ(last_leaf, file_->GetFreeListHead());
  for (std::int32_t n = 1001; file_->Entry(1).LeafPages < 2; ++n) add(filler, other, other_keys, n, n);
  ASSERT_TRUE(filler.Last());
  ASSERT_EQ(last_leaf, filler.CurrentPage().GetNumber());

  add(appender, own, own_keys, 5000, id);
  EXPECT_EQ(Keys(own_keys), ScanForward(appender, own));
  EXPECT_EQ(Keys(other_keys), ScanForward(filler, other));
  bool errors = false;
  EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
  EXPECT_FALSE(errors);
}

// A run of one key over several leaves puts that key into the parent once per leaf; a key
// after the run belongs after the run's last leaf, not into its first one, where the leaves'
// order would break and later deletes would miss keys.
TEST_F(IndexFileTest, AKeyAfterARunOverSeveralLeavesGoesAfterTheRun) {
  const TKVNIndexKeyLayout& layout = AddLayout({"Ints", kNormal, {{kTypeInteger, 0, 0, false}}});
  OpenFile();
  TKVNIndexNavigator navigator(file_.get(), 0);
  Oracle oracle(Less{&layout});
  auto add = [&](const Entry& entry) {
    ASSERT_TRUE(Insert(navigator, layout, entry));
    oracle.emplace(entry, 0);
  };
  for (std::int32_t id = 1; id <= 200; ++id) add(Entry{{Cell{false, 4, ""}}, id, id});
  ASSERT_GT(file_->Entry(0).LeafPages, 2);
  const Entry after{{Cell{false, 5, ""}}, 300, 300};
  add(after);
  EXPECT_EQ(Keys(oracle), ScanForward(navigator, layout));

  Search search(layout, after);
  bool refreshed = false;
  EXPECT_EQ(0, navigator.FindRow(*search, 0, refreshed, false));
  EXPECT_EQ(after, EntryOf(layout, navigator.CurrentKey()));
  // Deleting the run from its start merges its leaves; the later key stays found.
  for (std::int32_t id = 1; id <= 200; ++id)
    ASSERT_TRUE(Delete(navigator, layout, Entry{{Cell{false, 4, ""}}, id, id}));
  ASSERT_TRUE(Delete(navigator, layout, after));
  EXPECT_EQ(TKVNIndexHeaderEntry{}, file_->Entry(0));
}

// Navigation over an index of spread keys: even values only, so that odd ones fall between
// keys, and about four rows per value, so that many start on a duplicate run.
class IndexNavigation : public IndexFileTest {
 protected:
  void SetUp() override {
    layout_ = &AddLayout({"Spread", kNormal, {{kTypeInteger, 0, 0, false}}});
    oracle_ = Oracle(Less{layout_});
    OpenFile();
    navigator_ = std::make_unique<RangeNavigator>(file_.get(), 0);
    std::mt19937 random(3);
    for (std::int32_t id = 1; id <= 20000; ++id) {
      Entry entry{{Cell{false, 2 * std::uniform_int_distribution<std::int64_t>(1, 2500)(random), ""}},
                  id, 5000 + id};
      ASSERT_TRUE(Insert(*navigator_, *layout_, entry));
      oracle_.emplace(entry, 0);
    }
    keys_ = Keys(oracle_);
  }
  Entry Value(std::int64_t v) const { return Entry{{Cell{false, v, ""}}, 0, 0}; }
  // Oracle position of the first key at or after v.
  std::size_t LowerBound(std::int64_t v) const {
    return static_cast<std::size_t>(
        std::partition_point(keys_.begin(), keys_.end(),
                             [&](const Entry& e) { return e.Key[0].Number < v; }) -
        keys_.begin());
  }

  const TKVNIndexKeyLayout* layout_ = nullptr;
  std::unique_ptr<RangeNavigator> navigator_;
  Oracle oracle_{Less{nullptr}};
  std::vector<Entry> keys_;
};

// The kinds of start: before the first key, between keys, on a duplicate run, on the last
// key, past the last.
const std::vector<std::pair<const char*, std::int64_t>> kStarts = {
    {"before the first", -5}, {"between keys", 1001}, {"on a duplicate run", 2000},
    {"on the last", 5000},    {"past the last", 6001}};

TEST_F(IndexNavigation, FindRowSettlesOnTheFirstKeyAtOrAfterTheValues) {
  for (const auto& [name, v] : kStarts) {
    SCOPED_TRACE(name);
    Search search(*layout_, Value(v));
    bool refreshed = false;
    const int result = navigator_->FindRow(*search, 0, refreshed, false);
    const std::size_t at = LowerBound(v);
    if (at == keys_.size()) {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(keys_.back(), EntryOf(*layout_, navigator_->CurrentKey()));
      continue;
    }
    EXPECT_EQ(keys_[at].Key[0].Number == v ? 0 : 1, result);
    EXPECT_EQ(keys_[at], EntryOf(*layout_, navigator_->CurrentKey()));
    // From there forwards and backwards, one step each way across leaves.
    bool stop = false;
    std::size_t position = at;
    for (int i = 0; i < 100 && navigator_->Next(stop); ++i)
      ASSERT_EQ(keys_[++position], EntryOf(*layout_, navigator_->CurrentKey()));
    for (int i = 0; i < 200 && navigator_->Prior(stop); ++i)
      ASSERT_EQ(keys_[--position], EntryOf(*layout_, navigator_->CurrentKey()));
  }
}

// Finds of every value in ascending order, each bounded to its own key as a locate bounds it:
// a value missing between one leaf's last key and the next leaf's first leaves the navigator
// on the earlier leaf's last entry, whether the find starts from the last find's leaf or
// descends from the root.
TEST_F(IndexNavigation, BoundedFindsStopWhereAFindFromTheRootStops) {
  const std::int64_t last = keys_.back().Key[0].Number;
  std::size_t refused = 0;
  for (std::int64_t v = 1; v <= last + 1; ++v) {
    Search search(*layout_, Value(v));
    navigator_->Filter = &*search;
    bool refreshed = false;
    const int result = navigator_->FindRow(*search, 0, refreshed, false);
    ASSERT_FALSE(refreshed);
    RangeNavigator root(file_.get(), 0);
    root.Filter = &*search;
    ASSERT_EQ(root.FindRow(*search, 0, refreshed, false), result) << v;
    ASSERT_EQ(EntryOf(*layout_, root.CurrentKey()), EntryOf(*layout_, navigator_->CurrentKey()))
        << v;
    if (result < 0 && v < last) ++refused;
  }
  navigator_->Filter = nullptr;
  EXPECT_GT(refused, 0u);
}

TEST_F(IndexNavigation, RangesWalkForwardsAndBackwardsFromEveryKindOfStart) {
  for (const auto& [start_name, from] : kStarts) {
    for (const auto& [end_name, to] : kStarts) {
      if (to < from) continue;
      SCOPED_TRACE(std::string(start_name) + " to " + end_name);
      Search start(*layout_, Value(from));
      Search end(*layout_, Value(to));
      navigator_->Start = &*start;
      navigator_->End = &*end;
      const std::vector<Entry> expected(keys_.begin() + static_cast<std::ptrdiff_t>(LowerBound(from)),
                                        keys_.begin() + static_cast<std::ptrdiff_t>(LowerBound(to + 1)));
      EXPECT_EQ(expected, ScanForward(*navigator_, *layout_));
      EXPECT_EQ(expected, ScanBackward(*navigator_, *layout_));
      navigator_->Start = navigator_->End = nullptr;
    }
  }
}

TEST_F(IndexNavigation, SequencePositionsCountFromTheNearerEnd) {
  const auto count = static_cast<std::int32_t>(keys_.size());
  for (std::int32_t n : {1, 2, count / 2, count / 2 + 1, count - 1, count}) {
    SCOPED_TRACE(n);
    bool refreshed = false;
    navigator_->SetToSequence(n, refreshed);
    EXPECT_FALSE(refreshed);
    EXPECT_EQ(keys_[static_cast<std::size_t>(n - 1)], EntryOf(*layout_, navigator_->CurrentKey()));
  }
  bool refreshed = false;
  navigator_->SetToSequence(count + 10, refreshed);
  EXPECT_EQ(keys_.back(), EntryOf(*layout_, navigator_->CurrentKey()));
  EXPECT_TRUE(navigator_->IsEOF());
}

TEST_F(IndexNavigation, FindKeyAndKeyExistsNeedTheRowToo) {
  const Entry& some = keys_[777];
  Search exact(*layout_, some);
  bool refreshed = false;
  EXPECT_EQ(0, navigator_->FindKey(*exact, refreshed));
  EXPECT_EQ(some, EntryOf(*layout_, navigator_->CurrentKey()));
  EXPECT_TRUE(navigator_->KeyExists(*exact, some.Row, refreshed));
  EXPECT_FALSE(navigator_->KeyExists(*exact, some.Row + 1, refreshed));
  Entry other_row = some;
  other_row.RowID = 999999;
  Search missing(*layout_, other_row);
  EXPECT_FALSE(navigator_->KeyExists(*missing, some.Row, refreshed));
  EXPECT_THROW(Delete(*navigator_, *layout_, other_row), EKVNException);
}

// A find leaves its navigator on the entry it settled on, which the navigator reads until it
// moves on, whatever another navigator or the file does in between: keys inserted beside it
// (splitting its leaf), the entries before it deleted, the cache flushed or dropped.
TEST_F(IndexNavigation, AFoundEntryStaysReadableWhateverComesBeforeItIsRead) {
  struct Between {
    const char* Name;
    std::function<void()> Before;  // before the find
    std::function<void(std::size_t)> After;  // after it, given the entry's place in keys_
  };
  const auto nothing = [] {};
  const std::vector<Between> cases = {
      {"keys inserted beside it", nothing,
       [&](std::size_t at) {
         for (std::int32_t i = 0; i < 40; ++i)
           ASSERT_TRUE(Insert(*navigator_, *layout_,
                              Entry{{keys_[at].Key[0]}, 30000 + i, 40000 + i}));
       }},
      {"the entries before it deleted", nothing,
       [&](std::size_t at) {
         ASSERT_TRUE(Delete(*navigator_, *layout_, keys_[at - 1]));
         ASSERT_TRUE(Delete(*navigator_, *layout_, keys_[at - 2]));
       }},
      {"the cache flushed", nothing, [&](std::size_t) { file_->FlushCache(); }},
      // Flushed first, so that dropping the cache loses no change.
      {"the cache dropped", [&] { file_->FlushCache(); },
       [&](std::size_t) { file_->DropCache(false); }},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Between& between = cases[c];
    SCOPED_TRACE(between.Name);
    const std::size_t at = 2000 + 4000 * c;
    const Entry found = keys_[at];
    TKVNIndexNavigator finder(file_.get(), 0);
    between.Before();
    bool refreshed = false;
    Search exact(*layout_, found);
    ASSERT_EQ(0, finder.FindKey(*exact, refreshed));
    Search first(*layout_, Value(found.Key[0].Number + 1));
    ASSERT_EQ(1, finder.FindRow(*first, 0, refreshed, false));
    const Entry next = EntryOf(*layout_, finder.CurrentKey());
    ASSERT_EQ(0, finder.FindKey(*exact, refreshed));
    between.After(at);
    EXPECT_EQ(found, EntryOf(*layout_, finder.CurrentKey()));
    EXPECT_EQ(found.Row, finder.GetCurrentRow());
    // Where nothing changed the index, the walk goes on from there.
    bool stop = false;
    if (c >= 2) {
      ASSERT_TRUE(finder.Next(stop));
      EXPECT_EQ(keys_[at + 1], EntryOf(*layout_, finder.CurrentKey()));
    }
    // A later find settles anew on the index as it is now.
    ASSERT_EQ(1, finder.FindRow(*first, 0, refreshed, false));
    EXPECT_EQ(next, EntryOf(*layout_, finder.CurrentKey()));
  }
  bool errors = false;
  EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
  EXPECT_FALSE(errors);
}

// A walk from either end of the index stands on its entries as a find does, on the leaves as
// the cache holds them, within its first leaf or leaves further on; whatever another navigator
// or the file does before the walker reads again, it reads the entry it stands on, and where
// nothing changed the index it walks on from there.
TEST_F(IndexNavigation, AWalkFromAnEndStaysOnItsEntryWhateverComesBetweenItsSteps) {
  struct Between {
    const char* Name;
    bool Forward;
    std::size_t Steps;  // from the end; some hundreds reach leaves further on
    bool Changes;
    std::function<void()> Before;            // before the walk
    std::function<void(std::size_t)> After;  // after its steps, given its place in keys_
  };
  const auto nothing = [] {};
  const auto flush = [&](std::size_t) { file_->FlushCache(); };
  // Flushed first, so that dropping the cache loses no change.
  const auto drop = [&](std::size_t) { file_->DropCache(false); };
  // The changes go into the oracle too, for the walks of the cases after them.
  std::int32_t next_row = 30000;
  const auto insert_beside = [&](std::size_t at) {
    for (std::int32_t i = 0; i < 40; ++i, ++next_row) {
      const Entry entry{{keys_[at].Key[0]}, next_row, 10000 + next_row};
      ASSERT_TRUE(Insert(*navigator_, *layout_, entry));
      oracle_.emplace(entry, 0);
    }
  };
  const auto delete_before = [&](std::size_t at) {
    for (const std::size_t gone : {at - 1, at - 2}) {
      ASSERT_TRUE(Delete(*navigator_, *layout_, keys_[gone]));
      oracle_.erase(keys_[gone]);
    }
  };
  const std::vector<Between> cases = {
      {"the cache flushed", true, 2, false, nothing, flush},
      {"the cache flushed, leaves on", false, 700, false, nothing, flush},
      {"the cache dropped", false, 2, false, [&] { file_->FlushCache(); }, drop},
      {"the cache dropped, leaves on", true, 700, false, [&] { file_->FlushCache(); }, drop},
      {"keys inserted beside it", true, 2, true, nothing, insert_beside},
      {"keys inserted beside it, leaves on", true, 1400, true, nothing, insert_beside},
      {"the entries before it deleted", false, 2, true, nothing, delete_before},
      {"the entries before it deleted, leaves on", false, 1400, true, nothing, delete_before},
  };
  for (const Between& between : cases) {
    SCOPED_TRACE(between.Name);
    keys_ = Keys(oracle_);
    const std::size_t last = keys_.size() - 1;
    TKVNIndexNavigator walker(file_.get(), 0);
    between.Before();
    bool stop = false;
    std::size_t at = between.Forward ? 0 : last;
    ASSERT_TRUE(between.Forward ? walker.First() : walker.Last());
    // The first step forward as a cursor takes it inside its leaf.
    if (between.Forward) {
      ASSERT_TRUE(walker.NextInPage());
      ++at;
    }
    while (at != (between.Forward ? between.Steps : last - between.Steps)) {
      ASSERT_TRUE(between.Forward ? walker.Next(stop) : walker.Prior(stop));
      between.Forward ? ++at : --at;
    }
    const Entry standing = keys_[at];
    ASSERT_EQ(standing, EntryOf(*layout_, walker.CurrentKey()));
    between.After(at);
    EXPECT_EQ(standing, EntryOf(*layout_, walker.CurrentKey()));
    EXPECT_EQ(standing.Row, walker.GetCurrentRow());
    if (between.Changes) continue;
    ASSERT_TRUE(between.Forward ? walker.Next(stop) : walker.Prior(stop));
    EXPECT_EQ(keys_[between.Forward ? at + 1 : at - 1], EntryOf(*layout_, walker.CurrentKey()));
  }
  bool errors = false;
  EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
  EXPECT_FALSE(errors);
}

TEST_F(IndexNavigation, EstimatesGrowWithTheKeysAndStayNearTheirPositions) {
  std::int64_t before_last = -1;
  std::int64_t up_to_last = -1;
  const std::int64_t per_leaf = file_->AverageLeafEntries();
  ASSERT_GT(per_leaf, 0);
  const auto count = static_cast<std::int64_t>(keys_.size());
  for (std::int64_t v = -2; v <= 5002; v += 97) {
    Search search(*layout_, Value(v));
    bool refreshed = false;
    const std::int64_t before = navigator_->EstimateKeysBefore(*search, 0, refreshed, false);
    const std::int64_t up_to = navigator_->EstimateKeysUpTo(*search, 0, refreshed, false);
    EXPECT_GE(before, before_last) << v;
    EXPECT_GE(up_to, up_to_last) << v;
    EXPECT_GE(up_to + per_leaf, before) << v;
    EXPECT_LE(up_to, 3 * count) << v;
    before_last = before;
    up_to_last = up_to;
  }
  // The leaf pages that hold n keys, at least one.
  EXPECT_EQ(512, file_->EstimateIndexBytes(0));
  EXPECT_EQ(512, file_->EstimateIndexBytes(per_leaf));
  EXPECT_EQ(2 * 512, file_->EstimateIndexBytes(per_leaf + 1));
  EXPECT_EQ(3 * 512, file_->EstimateIndexBytes(3 * per_leaf));
}

// Search values of an entry with every number a BigInt: against integer parts each
// comparison converts, which the key's general value-by-value comparison does.
class BigIntSearch {
 public:
  BigIntSearch(const TKVNIndexKeyLayout& layout, const Entry& entry) : values_(&layout) {
    for (const Cell& cell : entry.Key) {
      auto value = std::make_unique<TKVNContainedValue>();
      value->SetDataType(kTypeBigInt);
      if (cell.Null)
        value->SetIsNull(true);
      else
        value->SetAsLargeInt(cell.Number);
      values_.Add(value.get());
      owned_.push_back(std::move(value));
    }
  }
  ~BigIntSearch() { values_.ClearReferences(); }
  TKVNIndexKeyValues& operator*() { return values_; }

 private:
  TKVNIndexKeyValues values_;
  std::vector<std::unique_ptr<TKVNContainedValue>> owned_;
};

// A row estimate reads its values once for all the pages of its descent; its figures are
// those of the general comparison. Every key of trees of several levels is sought, so every
// page edge is, with values between keys, before and past them, NULL, and leading parts alone.
TEST_F(IndexFileTest, EstimatesAreThoseOfTheGeneralComparison) {
  const std::vector<KeyKind> kinds = {
      {"Primary", kIndexPrimaryKeyType, {{kTypeInteger, 0, 0, false}}},
      {"Normal", kNormal, {{kTypeInteger, 0, 0, false}}},
      {"Descending", kNormal, {{kTypeInteger, 0, 0, true}}},
      {"TwoParts", kNormal, {{kTypeInteger, 0, 0, false}, {kTypeInteger, 0, 0, true}}},
      {"PrimaryTwoParts",
       kIndexPrimaryKeyType,
       {{kTypeInteger, 0, 0, false}, {kTypeInteger, 0, 0, false}}},
  };
  for (const KeyKind& kind : kinds) AddLayout(kind);
  OpenFile();
  std::mt19937 random(11);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    SCOPED_TRACE(kinds[k].Name);
    const TKVNIndexKeyLayout& layout = index_table_.Layouts[k];
    const auto index = static_cast<std::int32_t>(k);
    TKVNIndexNavigator navigator(file_.get(), index);
    const bool two = layout.Parts.size() == 2;
    std::vector<Entry> entries;
    for (std::int32_t id = 1; id <= 1500; ++id) {
      Entry entry;
      if (layout.IsPrimary()) {
        entry.Key.push_back(Cell{false, two ? 3 * (id / 4) : 3 * id, ""});
        if (two) entry.Key.push_back(Cell{false, id % 4, ""});
      } else {
        const std::int64_t first = 3 * std::uniform_int_distribution<std::int64_t>(0, 300)(random);
        entry.Key.push_back(id % 50 == 0 ? Cell{} : Cell{false, first, ""});
        if (two) entry.Key.push_back(Cell{false, id % 5, ""});
      }
      entry.RowID = id;
      entry.Row = 5000 + id;
      ASSERT_TRUE(Insert(navigator, layout, entry));
      entries.push_back(entry);
    }
    ASSERT_GT(file_->Entry(index).LeafPages, 1);
    std::vector<Entry> sought;
    for (const Entry& entry : entries) {
      sought.push_back(entry);
      if (entry.Key[0].Null) continue;
      for (std::int64_t delta : {-1, 1}) {
        Entry near = entry;
        near.Key[0].Number += delta;
        sought.push_back(near);
      }
      if (two) sought.push_back(Entry{{entry.Key[0]}, 0, 0});
    }
    for (std::int64_t v : {-10, 100000}) sought.push_back(Entry{{Cell{false, v, ""}}, 0, 0});
    sought.push_back(Entry{{Cell{}}, 0, 0});
    for (const Entry& entry : sought) {
      Search fast(layout, entry);
      BigIntSearch general(layout, entry);
      bool refreshed = false;
      EXPECT_EQ(navigator.EstimateKeysBefore(*general, 0, refreshed, false),
                navigator.EstimateKeysBefore(*fast, 0, refreshed, false))
          << ::testing::PrintToString(entry);
      EXPECT_EQ(navigator.EstimateKeysUpTo(*general, 0, refreshed, false),
                navigator.EstimateKeysUpTo(*fast, 0, refreshed, false))
          << ::testing::PrintToString(entry);
      EXPECT_FALSE(refreshed);
    }
  }
}

TEST_F(IndexFileTest, OneLeafIsExactAndItsSplitMakesThreeLinkedPages) {
  const TKVNIndexKeyLayout& layout = AddLayout({"Ints", kNormal, {{kTypeInteger, 0, 0, false}}});
  OpenFile();
  TKVNIndexNavigator navigator(file_.get(), 0);
  std::int32_t id = 0;
  ASSERT_TRUE(Insert(navigator, layout, Entry{{Cell{false, 10, ""}}, ++id, 100}));
  const std::int32_t root = file_->Entry(0).Root;
  EXPECT_EQ(1, file_->Entry(0).LeafPages);
  for (std::int64_t v = 20; file_->Entry(0).Root == root; v += 10)
    ASSERT_TRUE(Insert(navigator, layout, Entry{{Cell{false, v, ""}}, ++id, 100 + id}));
  const TKVNIndexHeaderEntry entry = file_->Entry(0);
  EXPECT_EQ(2, entry.LeafPages);
  EXPECT_EQ(0, entry.InteriorPages);
  EXPECT_EQ(id, entry.LeafEntries);
  TKVNIndexPage* top = file_->GetPage(entry.Root);
  EXPECT_EQ(kPageRootInterior, top->GetPageType());
  EXPECT_EQ(2, top->GetRowEntryTotal());
  TKVNIndexKey cursor(&layout, top);
  const std::int32_t left = cursor.GetRowNumber();
  cursor.NextEntry();
  const std::int32_t right = cursor.GetRowNumber();
  file_->ReleasePage(top);
  TKVNIndexPage* left_page = file_->GetPage(left);
  TKVNIndexPage* right_page = file_->GetPage(right);
  EXPECT_EQ(kPageLeaf, left_page->GetPageType());
  EXPECT_EQ(right, left_page->GetLink());
  EXPECT_EQ(0, left_page->GetPreviousLeaf());
  EXPECT_EQ(left, right_page->GetPreviousLeaf());
  EXPECT_EQ(0, right_page->GetLink());
  file_->ReleasePage(left_page);
  file_->ReleasePage(right_page);
}

// The smallest cache serves two indexes whose entries differ in size, so that pages keep being
// read into buffers that last held a page of the other index.
TEST_F(IndexFileTest, APageReadIntoABufferOfAnotherIndexReadsAsItsOwn) {
  index_table_.BufferBytes = 0;
  const TKVNIndexKeyLayout& narrow = AddLayout({"Ints", kNormal, {{kTypeInteger, 0, 0, false}}});
  const TKVNIndexKeyLayout& wide =
      AddLayout({"Names", kNormal, {{kTypeCharacter, kSubTypeFixed, 40, false}}});
  OpenFile();
  ASSERT_EQ(kIndexMinCacheBlocks, file_->GetBucketCount());
  TKVNIndexNavigator one(file_.get(), 0);
  TKVNIndexNavigator two(file_.get(), 1);
  Oracle narrow_keys(Less{&narrow});
  Oracle wide_keys(Less{&wide});
  for (std::int32_t id = 1; id <= 1000; ++id) {
    const Entry number{{Cell{false, (id * 7919) % 1009, ""}}, id, id};
    const Entry name{{Cell{false, 0, "name" + std::to_string((id * 631) % 1013)}}, id, id};
    ASSERT_TRUE(Insert(one, narrow, number));
    ASSERT_TRUE(Insert(two, wide, name));
    narrow_keys.emplace(number, 0);
    wide_keys.emplace(name, 0);
  }
  EXPECT_EQ(Keys(narrow_keys), ScanForward(one, narrow));
  EXPECT_EQ(Keys(wide_keys), ScanBackward(two, wide));
  bool errors = false;
  EXPECT_EQ(std::vector<std::string>{}, Verify(errors));
  EXPECT_FALSE(errors);
}

TEST_F(IndexFileTest, TextIndexesToleratesAWordTwiceAndAMissingWord) {
  const TKVNIndexKeyLayout& layout = AddLayout({"Words", kIndexTextType, {}});
  OpenFile();
  TKVNIndexNavigator navigator(file_.get(), 0);
  const Entry word{{Cell{false, 0, "guide"}}, 4, 40};
  ASSERT_TRUE(Insert(navigator, layout, word));
  ASSERT_TRUE(Insert(navigator, layout, word));
  EXPECT_EQ(1, file_->Entry(0).LeafEntries);
  EXPECT_TRUE(Delete(navigator, layout, Entry{{Cell{false, 0, "page"}}, 4, 40}));
  EXPECT_TRUE(Delete(navigator, layout, word));
  EXPECT_TRUE(Delete(navigator, layout, word));
  EXPECT_EQ(0, file_->Entry(0).Root);
}

TEST_F(IndexFileTest, EmptyingAndDroppingFreeOnlyThatIndexsPages) {
  const KeyKind kind{"Ints", kNormal, {{kTypeInteger, 0, 0, false}}};
  const TKVNIndexKeyLayout& first = AddLayout(kind);
  const TKVNIndexKeyLayout& second = AddLayout(kind);
  OpenFile();
  TKVNIndexNavigator one(file_.get(), 0);
  TKVNIndexNavigator two(file_.get(), 1);
  Oracle oracle(Less{&second});
  for (std::int32_t id = 1; id <= 3000; ++id) {
    const Entry entry{{Cell{false, (id * 7919) % 3001, ""}}, id, id};
    ASSERT_TRUE(Insert(one, first, entry));
    ASSERT_TRUE(Insert(two, second, entry));
    oracle.emplace(entry, 0);
  }
  const std::int32_t blocks = file_->GetBlockCount();
  const TKVNIndexHeaderEntry kept = file_->Entry(1);

  ASSERT_TRUE(file_->EmptyIndex(0));
  EXPECT_EQ(TKVNIndexHeaderEntry{}, file_->Entry(0));
  EXPECT_EQ(kept, file_->Entry(1));
  EXPECT_EQ(Keys(oracle), ScanForward(two, second));
  const std::int32_t free_pages = FreeListLength();
  EXPECT_GT(free_pages, 0);
  // Its pages serve the next keys, of either index.
  for (std::int32_t id = 1; id <= 500; ++id)
    ASSERT_TRUE(Insert(one, first, Entry{{Cell{false, id, ""}}, id, id}));
  EXPECT_EQ(blocks, file_->GetBlockCount());
  bool errors = false;
  EXPECT_EQ(std::vector<std::string>{}, Verify(errors));

  // A page pinned elsewhere stays allocated when its index is dropped.
  const TKVNIndexHeaderEntry dropped = file_->Entry(0);
  ASSERT_GT(dropped.LeafPages, 1);  // under a root interior page, which counts nowhere
  TKVNIndexPage* pinned = file_->GetPage(dropped.Root);
  const std::int32_t before_drop = FreeListLength();
  ASSERT_TRUE(file_->DropIndex(0));
  // The pinned root keeps itself and what lies under it out of the free list.
  EXPECT_EQ(before_drop, FreeListLength());
  file_->ReleasePage(pinned);
  EXPECT_EQ(1, file_->IndexCount());
  EXPECT_EQ(kept, file_->Entry(0));
  index_table_.Layouts.pop_front();
  TKVNIndexNavigator moved(file_.get(), 0);
  EXPECT_EQ(Keys(oracle), ScanForward(moved, second));
  Reopen();
  EXPECT_EQ(kept, file_->Entry(0));
}

TEST_F(IndexFileTest, ACancelledDropKeepsTheIndex) {
  const TKVNIndexKeyLayout& layout = AddLayout({"Ints", kNormal, {{kTypeInteger, 0, 0, false}}});
  OpenFile();
  TKVNIndexNavigator navigator(file_.get(), 0);
  for (std::int32_t id = 1; id <= 2000; ++id)
    ASSERT_TRUE(Insert(navigator, layout, Entry{{Cell{false, id, ""}}, id, id}));
  file_->WriteHeader(true);
  const TKVNIndexHeaderEntry kept = file_->Entry(0);
  index_table_.session.CancelAfter = 0;
  EXPECT_FALSE(file_->DropIndex(0));
  EXPECT_EQ(1, file_->IndexCount());
  EXPECT_EQ(kept, file_->Entry(0));
}

// Damage done to a tree of three levels on disk: verification finds it and marks the index for
// rebuild; navigation over it raises the engine's error instead of looping or crashing.
// An int32 (or uint16) written at a byte offset of a page.
struct PagePoke {
  std::int32_t Page;
  std::int32_t Offset;
  std::int32_t Value;
  std::int32_t Width;
};

struct Damage {
  const char* Name;
  const char* Finding;
  std::function<std::vector<PagePoke>(TKVNIndexManager&, const TKVNIndexKeyLayout&)> Where;
};

// The leaves of the tree in chain order.
std::vector<std::int32_t> Leaves(TKVNIndexManager& file, const TKVNIndexKeyLayout& layout) {
  std::vector<std::int32_t> leaves;
  std::int32_t n = file.Entry(0).Root;
  while (true) {
    TKVNIndexPage* page = file.GetPage(n);
    const bool leaf = page->IsLeaf();
    const std::int32_t child = leaf ? 0 : TKVNIndexKey(&layout, page).GetRowNumber();
    file.ReleasePage(page);
    if (leaf) break;
    n = child;
  }
  while (n != 0) {
    leaves.push_back(n);
    TKVNIndexPage* page = file.GetPage(n);
    n = page->GetLink();
    file.ReleasePage(page);
  }
  return leaves;
}

// A leaf's link and its previous-leaf field.
constexpr std::int32_t kLinkOffset = 0;
constexpr std::int32_t kPreviousLeafOffset = 5;

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"BadCount", "key count",
       [](TKVNIndexManager& file, const TKVNIndexKeyLayout& layout) {
         return std::vector<PagePoke>{{Leaves(file, layout)[3], 9, 0x7fff, 2}};  // its key count
       }},
      {"BadChild", "key page pointer",
       [](TKVNIndexManager& file, const TKVNIndexKeyLayout&) {
         const std::int32_t page = file.Entry(0).Root;
         TKVNIndexPage* root = file.GetPage(page);
         const std::int32_t offset = root->RowOffset(0) + 4;  // the first child's number
         file.ReleasePage(root);
         return std::vector<PagePoke>{{page, offset, 999999, 4}};
       }},
      {"ChildLoopsToTheRoot", "recursive",
       [](TKVNIndexManager& file, const TKVNIndexKeyLayout& layout) {
         const std::int32_t root = file.Entry(0).Root;
         TKVNIndexPage* top = file.GetPage(root);
         const std::int32_t page = TKVNIndexKey(&layout, top).GetRowNumber();
         file.ReleasePage(top);
         TKVNIndexPage* interior = file.GetPage(page);
         const std::int32_t offset = interior->RowOffset(0) + 4;
         file.ReleasePage(interior);
         return std::vector<PagePoke>{{page, offset, root, 4}};
       }},
      {"LeafChainLoops", "next",
       [](TKVNIndexManager& file, const TKVNIndexKeyLayout& layout) {
         const std::vector<std::int32_t> leaves = Leaves(file, layout);
         // Its link, back to an earlier leaf.
         return std::vector<PagePoke>{{leaves[5], kLinkOffset, leaves[2], 4}};
       }},
      // A ring whose links agree both ways: the last leaf leads to the first, which names it
      // back as its previous leaf.
      {"LeafChainRing", "prior",
       [](TKVNIndexManager& file, const TKVNIndexKeyLayout& layout) {
         const std::vector<std::int32_t> leaves = Leaves(file, layout);
         return std::vector<PagePoke>{{leaves.back(), kLinkOffset, leaves.front(), 4},
                                  {leaves.front(), kPreviousLeafOffset, leaves.back(), 4}};
       }},
  };
  return damages;
}

class DamagedTrees : public IndexFileTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedTrees, VerifyMarksTheIndexAndNavigationRaises) {
  const TKVNIndexKeyLayout& layout = AddLayout({"Ints", kNormal, {{kTypeInteger, 0, 0, false}}});
  OpenFile();
  {
    TKVNIndexNavigator navigator(file_.get(), 0);
    for (std::int32_t id = 1; id <= 6000; ++id)
      ASSERT_TRUE(Insert(navigator, layout, Entry{{Cell{false, id * 3, ""}}, id, id}));
  }
  ASSERT_GT(file_->Entry(0).InteriorPages, 0);
  const std::vector<PagePoke> pokes = GetParam().Where(*file_, layout);
  Reopen();
  const std::string path = file_->GetFileName();  // with its folder
  file_.reset();
  for (const PagePoke& poke : pokes)
    PokeBytes(path,
              std::int64_t{kIndexDataStart} + std::int64_t{poke.Page - 1} * index_table_.BlockBytes +
                  poke.Offset,
              &poke.Value, static_cast<std::size_t>(poke.Width));
  OpenFile();

  bool errors = false;
  const std::vector<std::string> findings = Verify(errors);
  EXPECT_TRUE(errors);
  ASSERT_FALSE(findings.empty());
  EXPECT_NE(std::string::npos, findings.front().find(GetParam().Finding)) << findings.front();
  ASSERT_EQ(1u, index_table_.Rebuild.size());
  EXPECT_TRUE(index_table_.Rebuild[0]);

  TKVNIndexNavigator navigator(file_.get(), 0);
  auto walk = [&] {
    bool stop = false;
    std::int32_t steps = 0;
    if (navigator.First())
      while (navigator.Next(stop) && steps < 100000) ++steps;
    if (navigator.Last())
      while (navigator.Prior(stop) && steps < 200000) ++steps;
    for (std::int32_t v = 0; v <= 18000; v += 500) {
      Search search(layout, Entry{{Cell{false, v, ""}}, 0, 0});
      bool refreshed = false;
      navigator.FindRow(*search, 0, refreshed, false);
    }
    return steps;
  };
  try {
    const std::int32_t steps = walk();
    ADD_FAILURE() << "no error after " << steps << " steps";
  } catch (const EKVNException& error) {
    EXPECT_EQ(601, error.ErrorCode()) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedTrees, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kvn::testing
