// Index pages: entries stay in collation order with each key's rows by "__RowID" through
// inserts, deletes, splits and merges for every kind of key; the in-page searches land where
// the tree's descent needs them; pages survive the file and damaged pages are refused.
#include "dbengine/storage/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "tests/dbengine/storage/index_test_support.h"
#include "tests/dbengine/storage/manual_index_layouts.h"
#include "tests/dbengine/storage/storage_test_support.h"

namespace kvn::testing {
namespace {

class Counters : public TKVNIndexEntryCounters {
 public:
  void AddLeafEntries(std::int32_t delta) override { Leaf += delta; }
  void AddInteriorEntries(std::int32_t delta) override { Interior += delta; }
  std::int32_t Leaf = 0;
  std::int32_t Interior = 0;
};

// A file of pages of one index.
class PageFile final : public TKVNTableFileManager {
 public:
  PageFile(TKVNTableFileOwner* table, const TKVNIndexKeyLayout* layout)
      : TKVNTableFileManager(table), layout_(layout) {}
  ~PageFile() override { CloseOnDestroy(); }
  std::string GetExtension() const override {
    return Table()->FileExtension(TKVNTableFileKind::Index);
  }
  std::int32_t GetDataStart() const override { return DataStartFor(8192); }
  std::int32_t GetHeaderSize() const override { return 56; }
  std::string GetBlockKindName() const override { return "index page"; }
  std::unique_ptr<TKVNTableFileBuffer> CreateBuffer() override {
    return std::make_unique<TKVNIndexPage>(this, layout_, &counters);
  }
  std::int32_t GetCacheBlockCount() const override { return 16; }
  std::int32_t GetBlockSize() const override { return Table()->BlockSize(TKVNTableFileKind::Index); }
  Counters counters;

 private:
  const TKVNIndexKeyLayout* layout_;
};


class IndexPages : public StorageTest, public ::testing::WithParamInterface<KeyKind> {
 protected:
  IndexPages() : layout_(LayoutOf(GetParam())) {}

  // With a room, the page's bytes come with it from runs, as a file's cached pages do, with
  // room bytes in all for them.
  std::unique_ptr<TKVNIndexPage> NewPage(std::uint8_t type, std::int32_t room = 0) {
    std::unique_ptr<TKVNIndexPage> page =
        room == 0 ? std::make_unique<TKVNIndexPage>(&file_, &layout_, &counters_)
                  : TKVNTableFileBuffer::MakeWithBytes<TKVNIndexPage>(
                        &file_, room, runs_, [] { return 4; }, &TKVNBufferRuns::Clear,
                        file_.GetBlockSize(), &layout_, &counters_);
    page->Reset();
    page->SetPageType(type);
    return page;
  }
  // Inserts the entry and adds it to the expected list unless the page may ignore it.
  void Insert(TKVNIndexPage& page, const Entry& entry, std::vector<Entry>& expected) {
    Search search(layout_, entry);
    TKVNIndexKey cursor(&layout_, &page);
    page.InsertEntry(*search, entry.Row, cursor);
    expected.push_back(entry);
  }
  // The page's start array, row total and used bytes as they follow its changes, against the
  // same read afresh from its key entries.
  void ExpectStartsAsDerived(TKVNIndexPage& page) {
    std::unique_ptr<TKVNIndexPage> derived = NewPage(page.GetPageType());
    derived->AssignPage(page);
    derived->SetLayout(&layout_);
    ASSERT_EQ(page.GetKeyCount(), derived->GetKeyCount());
    for (std::int32_t k = 0; k <= page.GetKeyCount(); ++k)
      EXPECT_EQ(derived->KeyStart(k), page.KeyStart(k)) << "key " << k;
    EXPECT_EQ(derived->GetRowEntryTotal(), page.GetRowEntryTotal());
    EXPECT_EQ(derived->UsedBytes(), page.UsedBytes());
  }
  void ExpectOrdered(const std::vector<Entry>& entries) {
    for (std::size_t i = 1; i < entries.size(); ++i)
      EXPECT_TRUE(Before(layout_, entries[i - 1], entries[i]))
          << ::testing::PrintToString(entries[i - 1]) << " then "
          << ::testing::PrintToString(entries[i]);
  }
  std::vector<Entry> Sorted(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(),
              [&](const Entry& a, const Entry& b) { return Before(layout_, a, b); });
    return entries;
  }
  bool Unique(const Entry& entry, const std::vector<Entry>& have) {
    if (GetParam().IndexType != kIndexPrimaryKeyType) return true;
    return std::none_of(have.begin(), have.end(),
                        [&](const Entry& e) { return CompareKeys(layout_, e, entry) == 0; });
  }

  TKVNIndexKeyLayout layout_;
  Counters counters_;
  PageFile file_{&table_, &layout_};
  TKVNBufferRuns runs_;
};

TEST_P(IndexPages, InsertsAndDeletesKeepKeysInOrderAndRowsByRowID) {
  table_.BlockBytes = 16384;
  std::unique_ptr<TKVNIndexPage> page = NewPage(kPageLeaf);
  EntryMaker maker(GetParam(), layout_, 7);
  std::vector<Entry> expected;
  while (expected.size() < 120) {
    Entry entry = maker.Make();
    if (Unique(entry, expected)) Insert(*page, entry, expected);
  }
  std::vector<Entry> read = ReadPage(layout_, *page);
  EXPECT_EQ(Sorted(expected), read);
  ExpectOrdered(read);
  ExpectStartsAsDerived(*page);
  EXPECT_EQ(120, counters_.Leaf);
  EXPECT_EQ(120, page->GetRowEntryTotal());
  if (!layout_.IsPrimary()) {
    EXPECT_LT(page->GetKeyCount(), 120);  // equal keys are kept once
  }

  // Every third entry found by its key and row ID and deleted.
  std::vector<Entry> kept;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i % 3 != 0) {
      kept.push_back(expected[i]);
      continue;
    }
    Search search(layout_, expected[i]);
    TKVNIndexKey cursor(&layout_);
    ASSERT_EQ(0, page->SearchExactRow(cursor, *search, false));
    ASSERT_EQ(expected[i].Row, cursor.GetRowNumber());
    page->DeleteEntry(cursor);
  }
  EXPECT_EQ(Sorted(kept), ReadPage(layout_, *page));
  ExpectStartsAsDerived(*page);
  EXPECT_EQ(80, counters_.Leaf);
  EXPECT_EQ(static_cast<std::int32_t>(page->UsedBytes()),
            page->GetHeaderSize() + page->GetKeyCount() * page->GetEntrySize() +
                page->GetRowEntryTotal() * page->GetRowEntrySize());
}

TEST_P(IndexPages, AnOverflowingPageSplitsIntoTwoThatFitAndMergesBack) {
  table_.BlockBytes = 256;
  // Pages of their own memory, and pages with their bytes in a run: with room for a page
  // alone, the entry that overflows it moves the bytes out; with room for an entry more, they
  // stay.
  for (const std::int32_t room : {0, 256, 256 + 64}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "room " << room);
      std::unique_ptr<TKVNIndexPage> page = NewPage(kPageLeaf, room);
      EntryMaker maker(GetParam(), layout_, seed);
      std::vector<Entry> expected;
      while (!page->Overflows()) {
        Entry entry = maker.Make();
        if (Unique(entry, expected)) Insert(*page, entry, expected);
      }
      if (room == 256) {
        EXPECT_TRUE(page->Bytes().GetOwnsMemory());
      }
      if (room > 256) {
        EXPECT_FALSE(page->Bytes().GetOwnsMemory());
      }
      std::unique_ptr<TKVNIndexPage> right = NewPage(kPageLeaf, room);
      page->SplitInto(*right);
      EXPECT_FALSE(page->Overflows());
      EXPECT_FALSE(right->Overflows());
      EXPECT_EQ(256, page->Bytes().GetSize());
      // Each half's starts, row total and used bytes are those its own key entries count.
      for (TKVNIndexPage* half : {page.get(), right.get()}) {
        std::int32_t rows = 0;
        for (std::int32_t k = 0; k < half->GetKeyCount(); ++k) {
          ASSERT_EQ(rows, half->KeyStart(k)) << seed << " key " << k;
          rows += half->KeyRowCountAt(k);
        }
        EXPECT_EQ(rows, half->KeyStart(half->GetKeyCount())) << seed;
        EXPECT_EQ(rows, half->GetRowEntryTotal()) << seed;
        EXPECT_EQ(half->GetHeaderSize() + half->GetKeyCount() * half->GetEntrySize() +
                      rows * half->GetRowEntrySize(),
                  half->UsedBytes())
            << seed;
      }
      // The bytes after each page's entries are zero, as the file keeps them: none of the moved
      // entries linger in the page they left.
      for (TKVNIndexPage* half : {page.get(), right.get()}) {
        const std::uint8_t* data = half->Data();
        for (std::int64_t i = half->UsedBytes(); i < half->Bytes().GetSize(); ++i)
          ASSERT_EQ(0, data[i]) << seed << " byte " << i;
      }
      std::vector<Entry> left_entries = ReadPage(layout_, *page);
      std::vector<Entry> right_entries = ReadPage(layout_, *right);
      ASSERT_FALSE(left_entries.empty());
      ASSERT_FALSE(right_entries.empty());
      std::vector<Entry> both = left_entries;
      both.insert(both.end(), right_entries.begin(), right_entries.end());
      EXPECT_EQ(Sorted(expected), both) << seed;
      EXPECT_LE(std::abs(static_cast<int>(left_entries.size() - right_entries.size())),
                static_cast<int>(expected.size()) / 2);

      // Merging back: a key split between the pages becomes one key again.
      std::int32_t shared = 0;
      if (!layout_.IsPrimary() &&
          CompareKeys(layout_, left_entries.back(), right_entries.front()) == 0) {
        shared = 1;
        TKVNIndexKey last(&layout_, page.get());
        last.ToLast();
        last.SetKeyRowCount(last.GetKeyRowCount() + right->KeyRowCountAt(0));
      }
      ASSERT_TRUE(page->FitsWith(*right) || page->UsedBytes() + right->UsedBytes() > 256);
      right->MergeInto(*page, shared);
      EXPECT_EQ(0, right->GetKeyCount());
      for (std::int64_t i = right->GetHeaderSize(); i < right->Bytes().GetSize(); ++i)
        ASSERT_EQ(0, right->Data()[i]) << seed << " byte " << i;
      EXPECT_EQ(Sorted(expected), ReadPage(layout_, *page)) << seed;
    }
  }
}

TEST_P(IndexPages, PagesRoundTripThroughTheFile) {
  table_.BlockBytes = 1024;
  std::vector<Entry> expected;
  auto file = Open<PageFile>(table_, &layout_);
  {
    auto* page = static_cast<TKVNIndexPage*>(file->AllocateBlock());
    page->SetPageType(kPageLeaf);
    page->SetPreviousLeaf(7);
    page->SetLink(9);
    EntryMaker maker(GetParam(), layout_, 11);
    while (expected.size() < 25) {
      Entry entry = maker.Make();
      if (Unique(entry, expected)) Insert(*page, entry, expected);
    }
    ASSERT_FALSE(page->Overflows());
    file->ReleaseBlock(page);
    file->WriteHeader(true);
  }
  Close(table_, file);
  file = Open<PageFile>(table_, &layout_);
  bool refreshed = false;
  auto* page = static_cast<TKVNIndexPage*>(file->GetBlock(1, false, refreshed, 0, 0));
  EXPECT_EQ(kPageLeaf, page->GetPageType());
  EXPECT_EQ(7, page->GetPreviousLeaf());
  EXPECT_EQ(9, page->GetLink());
  EXPECT_EQ(Sorted(expected), ReadPage(layout_, *page));
  file->ReleaseBlock(page);
  Close(table_, file);
}

// Entries arriving in key order: each one the page appends leaves it byte for byte as the
// general insert leaves another page; one that does not fit, or that sorts before the page's
// last entry, is refused with the page unchanged.
TEST_P(IndexPages, AppendsInOrderLeaveThePageAsInsertsDo) {
  table_.BlockBytes = 256;
  for (unsigned seed : {4u, 5u}) {
    EntryMaker maker(GetParam(), layout_, seed);
    std::vector<Entry> entries;
    while (entries.size() < 200) {
      Entry entry = maker.Make();
      if (Unique(entry, entries)) entries.push_back(entry);
    }
    entries = Sorted(entries);
    std::unique_ptr<TKVNIndexPage> inserted = NewPage(kPageLeaf);
    std::unique_ptr<TKVNIndexPage> appended = NewPage(kPageLeaf);
    auto same_bytes = [](TKVNIndexPage& a, TKVNIndexPage& b) {
      return a.Bytes().GetSize() == b.Bytes().GetSize() &&
             std::equal(a.Data(), a.Data() + a.Bytes().GetSize(), b.Data());
    };
    std::vector<Entry> placed;
    Insert(*inserted, entries[0], placed);
    {
      Search search(layout_, entries[0]);
      TKVNIndexKey cursor(&layout_, appended.get());
      EXPECT_FALSE(appended->AppendEntry(*search, entries[0].Row, cursor));  // no last key
      appended->InsertEntry(*search, entries[0].Row, cursor);
    }
    std::size_t next = 1;
    for (; next < entries.size(); ++next) {
      const Entry& entry = entries[next];
      Search search(layout_, entry);
      TKVNIndexKey cursor(&layout_);
      const std::vector<std::uint8_t> before(appended->Data(),
                                             appended->Data() + appended->Bytes().GetSize());
      if (!appended->AppendEntry(*search, entry.Row, cursor)) {
        // Refused only for want of room.
        const bool new_key = layout_.IsPrimary() ||
                             CompareKeys(layout_, entry, entries[next - 1]) != 0;
        const std::int32_t needed =
            new_key ? appended->GetEntrySize() + appended->GetRowEntrySize()
                    : appended->GetRowEntrySize();
        EXPECT_GT(appended->UsedBytes() + needed, 256) << ::testing::PrintToString(entry);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), appended->Data()));
        break;
      }
      EXPECT_EQ(entry, EntryOf(layout_, cursor));
      TKVNIndexKey place(&layout_, inserted.get());
      inserted->InsertEntry(*search, entry.Row, place);
      placed.push_back(entry);
      ASSERT_TRUE(same_bytes(*inserted, *appended)) << ::testing::PrintToString(entry);
      EXPECT_EQ(place.KeyPosition(), cursor.KeyPosition());
      EXPECT_EQ(place.RowPosition(), cursor.RowPosition());
    }
    ASSERT_LT(next, entries.size()) << "the page never filled";
    EXPECT_EQ(placed, ReadPage(layout_, *appended));
    EXPECT_EQ(inserted->UsedBytes(), appended->UsedBytes());
    EXPECT_EQ(inserted->GetRowEntryTotal(), appended->GetRowEntryTotal());
    EXPECT_EQ(2 * static_cast<std::int32_t>(placed.size()), counters_.Leaf);
    // The first entry again sorts before the end (or repeats it with a lower row ID).
    Search first(layout_, entries[0]);
    TKVNIndexKey cursor(&layout_);
    const std::vector<std::uint8_t> before(appended->Data(),
                                           appended->Data() + appended->Bytes().GetSize());
    EXPECT_FALSE(appended->AppendEntry(*first, entries[0].Row + 5000, cursor));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), appended->Data()));
    counters_.Leaf = 0;
  }
}

// A separator is read once from its child's first key, on another page, for both the search
// and the write: in random order with repeated keys, each lands where an insert of the key's
// values puts it, and the pages match byte for byte.
TEST_P(IndexPages, AKeyReadOnceFromAnotherPageIsPlacedAndWrittenAsItsValuesAre) {
  table_.BlockBytes = 16384;
  EntryMaker maker(GetParam(), layout_, 11);
  std::unique_ptr<TKVNIndexPage> source = NewPage(kPageLeaf);
  std::unique_ptr<TKVNIndexPage> by_values = NewPage(kPageInterior);
  std::unique_ptr<TKVNIndexPage> by_key = NewPage(kPageInterior);
  std::vector<Entry> placed;
  while (placed.size() < 80) {
    Entry entry = maker.Make();
    if (!Unique(entry, placed)) continue;
    Search search(layout_, entry);
    TKVNIndexKey child(&layout_, source.get());
    source->InsertEntry(*search, entry.Row, child);
    placed.push_back(entry);
    TKVNIndexKey place(&layout_, by_values.get());
    by_values->InsertEntry(child, entry.Row, place);
    TKVNIndexKey read_place(&layout_, by_key.get());
    const TKVNSoughtKey first(layout_, child, 0, false);
    by_key->InsertEntry(first, entry.Row, read_place);
    EXPECT_EQ(place.KeyPosition(), read_place.KeyPosition()) << ::testing::PrintToString(entry);
    EXPECT_EQ(place.RowPosition(), read_place.RowPosition()) << ::testing::PrintToString(entry);
    ASSERT_EQ(by_values->Bytes().GetSize(), by_key->Bytes().GetSize());
    ASSERT_TRUE(std::equal(by_values->Data(), by_values->Data() + by_values->Bytes().GetSize(),
                           by_key->Data()))
        << ::testing::PrintToString(entry);
  }
  EXPECT_EQ(Sorted(placed), ReadPage(layout_, *by_key));
  EXPECT_EQ(160, counters_.Interior);
}

std::string KindName(const ::testing::TestParamInfo<KeyKind>& info) { return info.param.Name; }

INSTANTIATE_TEST_SUITE_P(EveryKeyKind, IndexPages, ::testing::ValuesIn(KeyKinds()), KindName);

class ManualIndexPages : public StorageTest {};

TEST_F(ManualIndexPages, TheManualsIndexesFillAndSplitPagesOfTheirTablesPageSize) {
  for (ManualIndexLayout& manual : ManualIndexLayouts()) {
    const TKVNIndexKeyLayout& layout = manual.Layout;
    table_.BlockBytes = manual.PageSize;
    PageFile file(&table_, &layout);
    Counters counters;
    TKVNIndexPage page(&file, &layout, &counters);
    page.Reset();
    const KeyKind kind{"manual", layout.Type, {}};
    EntryMaker maker(kind, layout, 5);
    std::vector<Entry> expected;
    while (!page.Overflows()) {
      const Entry entry = maker.Make();
      if (layout.IsPrimary() &&
          std::any_of(expected.begin(), expected.end(),
                      [&](const Entry& e) { return CompareKeys(layout, e, entry) == 0; }))
        continue;
      Search search(layout, entry);
      TKVNIndexKey cursor(&layout, &page);
      page.InsertEntry(*search, entry.Row, cursor);
      expected.push_back(entry);
    }
    EXPECT_GT(expected.size(), 4u) << layout.Name;
    TKVNIndexPage right(&file, &layout, &counters);
    right.Reset();
    right.SetPageType(kPageLeaf);
    page.SetPageType(kPageLeaf);
    page.SplitInto(right);
    EXPECT_FALSE(page.Overflows() || right.Overflows()) << layout.Name;
    std::vector<Entry> both = ReadPage(layout, page);
    const std::vector<Entry> upper = ReadPage(layout, right);
    both.insert(both.end(), upper.begin(), upper.end());
    std::sort(expected.begin(), expected.end(),
              [&](const Entry& a, const Entry& b) { return Before(layout, a, b); });
    EXPECT_EQ(expected, both) << layout.Name;
  }
}

// ---------------------------------------------------------------------------------------------
// One integer key per test, on pages built by hand.

class IntegerPages : public StorageTest {
 protected:
  IntegerPages() {
    table_.BlockBytes = 512;
    layout_.Name = "ByNumber";
    layout_.AddPart("Number", kTypeInteger, 0, 0, 4, 0, false);
    primary_.Name = "ByID";
    primary_.Type = kIndexPrimaryKeyType;
    primary_.AddPart("ID", kTypeInteger, 0, 0, 4, 0, false);
  }
  static Entry Row(std::int64_t number, std::int32_t row_id) {
    Entry entry;
    entry.Key.push_back(Cell{false, number, ""});
    entry.RowID = row_id;
    entry.Row = 100 + row_id;
    return entry;
  }
  // A row under a NULL key.
  static Entry NullKey(std::int32_t row_id) {
    Entry entry = Row(0, row_id);
    entry.Key[0].Null = true;
    return entry;
  }
  // The widest whole numbers.
  static constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
  static constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
  std::unique_ptr<TKVNIndexPage> Page(const TKVNIndexKeyLayout& layout, std::uint8_t type,
                                      const std::vector<Entry>& entries) {
    auto page = std::make_unique<TKVNIndexPage>(&file_, &layout, &counters_);
    page->Reset();
    page->SetPageType(type);
    for (const Entry& entry : entries) {
      Search search(layout, entry);
      TKVNIndexKey cursor(&layout, page.get());
      page->InsertEntry(*search, entry.Row, cursor);
    }
    return page;
  }

  TKVNIndexKeyLayout layout_;
  TKVNIndexKeyLayout primary_;
  Counters counters_;
  PageFile file_{&table_, &layout_};
};

TEST_F(IntegerPages, SearchesLandWhereTheDescentNeedsThem) {
  // Keys 10 (rows 1), 20 (rows 2, 4, 6), 30 (row 8); entry positions 0 .. 4.
  const std::vector<Entry> entries = {Row(20, 4), Row(10, 1), Row(30, 8), Row(20, 6), Row(20, 2)};
  std::unique_ptr<TKVNIndexPage> leaf = Page(layout_, kPageLeaf, entries);
  std::unique_ptr<TKVNIndexPage> interior = Page(layout_, kPageInterior, entries);

  enum Kind { First, Last, ExactRow, UniqueExact, After };
  struct Case {
    const char* name;
    Kind kind;
    std::int64_t number;
    std::int32_t row_id;
    int leaf_result;
    std::int32_t leaf_entry;
    std::int32_t interior_entry;
  };
  const Case cases[] = {
      {"first of 20", First, 20, 0, 0, 1, 0},
      {"first of 25", First, 25, 0, 1, 4, 3},
      {"first of 5", First, 5, 0, 1, 0, 0},
      {"first of 35", First, 35, 0, -1, 4, 4},
      {"last of 20", Last, 20, 0, 1, 3, 3},
      {"last of 15", Last, 15, 0, -1, 0, 0},
      {"exact 20 row 4", ExactRow, 20, 4, 0, 2, 2},
      {"exact 20 row 5", ExactRow, 20, 5, 1, 3, 2},
      {"exact 20 row 7", ExactRow, 20, 7, 1, 4, 3},
      {"exact 20 row 1", ExactRow, 20, 1, 1, 1, 0},
      {"unique 30", UniqueExact, 30, 0, 0, 4, 4},
      {"after 20", After, 20, 0, 1, 4, 3},
  };
  for (const Case& c : cases) {
    for (TKVNIndexPage* page : {leaf.get(), interior.get()}) {
      Search search(layout_, Row(c.number, c.row_id));
      TKVNIndexKey cursor(&layout_);
      int result = 0;
      switch (c.kind) {
        case First: result = page->SearchFirst(cursor, *search, false); break;
        case Last: result = page->SearchLast(cursor, *search, false); break;
        case ExactRow: result = page->SearchExactRow(cursor, *search, false); break;
        case UniqueExact: result = page->SearchUniqueExact(cursor, *search, false); break;
        case After: result = page->SearchAfterPartial(cursor, *search, 0, false); break;
      }
      const bool is_leaf = page == leaf.get();
      EXPECT_EQ(is_leaf ? c.leaf_entry : c.interior_entry, cursor.EntryIndex())
          << c.name << (is_leaf ? " in a leaf" : " in an interior page");
      if (is_leaf) {
        EXPECT_EQ(c.leaf_result, result) << c.name;
      }
    }
  }
}

// A search that ends on a key before the values, the page's last, moves onto that key's last
// row: in an interior page its later rows name the children after its first one.
TEST_F(IntegerPages, ASearchPastTheLastKeyEndsOnItsLastRow) {
  // Keys 10 (row 1), 20 (rows 2, 4, 6); entry positions 0 .. 3.
  const std::vector<Entry> entries = {Row(10, 1), Row(20, 2), Row(20, 4), Row(20, 6)};
  std::unique_ptr<TKVNIndexPage> leaf = Page(layout_, kPageLeaf, entries);
  std::unique_ptr<TKVNIndexPage> interior = Page(layout_, kPageInterior, entries);
  enum Kind { First, ExactRow, After };
  for (const auto& [name, kind] : {std::pair{"first", First}, std::pair{"exact row", ExactRow},
                                   std::pair{"after", After}}) {
    for (TKVNIndexPage* page : {leaf.get(), interior.get()}) {
      Search search(layout_, Row(25, 0));
      TKVNIndexKey cursor(&layout_);
      int result = 0;
      switch (kind) {
        case First: result = page->SearchFirst(cursor, *search, false); break;
        case ExactRow: result = page->SearchExactRow(cursor, *search, false); break;
        case After: result = page->SearchAfterPartial(cursor, *search, 0, false); break;
      }
      EXPECT_EQ(-1, result) << name;
      EXPECT_EQ(3, cursor.EntryIndex())
          << name << (page == leaf.get() ? " in a leaf" : " in an interior page");
    }
  }
}

TEST_F(IntegerPages, ThePrimaryKeyRefusesADuplicateAndOtherIndexesTheSameRowTwice) {
  std::unique_ptr<TKVNIndexPage> primary = Page(primary_, kPageRootLeaf, {Row(5, 1), Row(9, 2)});
  EXPECT_EQ(9, primary->GetEntrySize());  // key slot and row number; no row entries
  TKVNIndexKey cursor(&primary_);
  Search again(primary_, Row(9, 3));
  EXPECT_EQ("The table Items is corrupt (The index ByID contains duplicate keys)",
            EngineErrorOf([&] { primary->InsertEntry(*again, 103, cursor); }, 601));
  EXPECT_EQ(2, primary->GetKeyCount());

  std::unique_ptr<TKVNIndexPage> normal = Page(layout_, kPageLeaf, {Row(5, 1), Row(9, 2)});
  TKVNIndexKey normal_cursor(&layout_);
  Search same_row(layout_, Row(9, 2));
  EXPECT_EQ("The table Items is corrupt (The index ByNumber contains duplicate keys)",
            EngineErrorOf([&] { normal->InsertEntry(*same_row, 102, normal_cursor); }, 601));
  Search other_row(layout_, Row(9, 3));
  normal->InsertEntry(*other_row, 103, normal_cursor);
  EXPECT_EQ(2, normal->GetKeyCount());
  EXPECT_EQ(3, normal->GetRowEntryTotal());

  // A text index takes a word met twice in one row once.
  TKVNIndexKeyLayout words;
  words.Name = "Words";
  words.Type = kIndexTextType;
  words.SetTextWord("Body", 30, 0);
  EXPECT_EQ(32, words.KeySize);  // the catalog's WordLength + 2
  std::unique_ptr<TKVNIndexPage> text = Page(words, kPageLeaf, {});
  for (const char* word : {"manual", "page", "manual"}) {
    Entry entry;
    entry.Key.push_back(Cell{false, 0, word});
    entry.RowID = 4;
    Search search(words, entry);
    TKVNIndexKey text_cursor(&words);
    text->InsertEntry(*search, 40, text_cursor);
  }
  EXPECT_EQ(2, text->GetRowEntryTotal());
}

TEST_F(IntegerPages, ASplitInsideOneKeyPutsItInBothPagesWithItsRowsDivided) {
  std::vector<Entry> entries;
  for (std::int32_t id = 1; id <= 70; ++id) entries.push_back(Row(7, id));
  std::unique_ptr<TKVNIndexPage> page = Page(layout_, kPageLeaf, entries);
  ASSERT_TRUE(page->Overflows());  // 11 + 7 + 70 x 8 bytes
  std::unique_ptr<TKVNIndexPage> right = Page(layout_, kPageLeaf, {});
  page->SplitInto(*right);
  EXPECT_EQ(1, page->GetKeyCount());
  EXPECT_EQ(1, right->GetKeyCount());
  EXPECT_EQ(35, page->KeyRowCountAt(0));
  EXPECT_EQ(35, right->KeyRowCountAt(0));
  EXPECT_EQ(35, page->RowIDAt(34));
  EXPECT_EQ(36, right->RowIDAt(0));
  EXPECT_EQ(70, counters_.Leaf);  // entries move, none are added or lost
  // Each page reads its own share of the key's rows, and nothing lies past them.
  for (TKVNIndexPage* half : {page.get(), right.get()}) {
    EXPECT_EQ(35, half->GetRowEntryTotal());
    EXPECT_EQ(half->GetHeaderSize() + 7 + 35 * 8, half->UsedBytes());
    for (std::int64_t i = half->UsedBytes(); i < half->Bytes().GetSize(); ++i)
      ASSERT_EQ(0, half->Data()[i]) << "byte " << i;
  }

  TKVNIndexKey last(&layout_, page.get());
  last.ToLast();
  last.SetKeyRowCount(70);
  right->MergeInto(*page, 1);
  EXPECT_EQ(1, page->GetKeyCount());
  EXPECT_EQ(70, page->GetRowEntryTotal());
  for (std::int32_t i = 0; i < 70; ++i) ASSERT_EQ(i + 1, page->RowIDAt(i));
}

TEST_F(IntegerPages, RootInteriorEntriesAreNotCountedAndEmptyingShrinksThePage) {
  std::unique_ptr<TKVNIndexPage> root = Page(layout_, kPageRootInterior, {Row(1, 1), Row(2, 2)});
  EXPECT_EQ(0, counters_.Leaf + counters_.Interior);
  std::unique_ptr<TKVNIndexPage> interior = Page(layout_, kPageInterior, {Row(1, 1)});
  EXPECT_EQ(1, counters_.Interior);
  std::unique_ptr<TKVNIndexPage> root_leaf = Page(layout_, kPageRootLeaf, {Row(1, 1)});
  EXPECT_EQ(11, root_leaf->GetHeaderSize());
  EXPECT_EQ(1, counters_.Leaf);
  EXPECT_EQ(7, interior->GetHeaderSize());
  EXPECT_TRUE(interior->Underfull());

  TKVNIndexKey cursor(&layout_, root_leaf.get());
  root_leaf->DeleteEntry(cursor);
  EXPECT_EQ(0, root_leaf->GetKeyCount());
  EXPECT_EQ(0, counters_.Leaf);
  Search search(layout_, Row(1, 1));
  EXPECT_EQ("The table Items is corrupt (The index page is empty)",
            EngineErrorOf([&] { root_leaf->SearchFirst(cursor, *search, false); }, 601));
}

TEST_F(IntegerPages, AnAppendMayFillThePageToItsLastByte) {
  // Entry 7 bytes, row entry 8: nine keys and one more row under the last fill the page.
  table_.BlockBytes = 11 + 9 * 15 + 8;
  std::unique_ptr<TKVNIndexPage> page = Page(layout_, kPageLeaf, {Row(1, 1)});
  auto append = [&](const Entry& entry) {
    Search search(layout_, entry);
    TKVNIndexKey cursor(&layout_);
    return page->AppendEntry(*search, entry.Row, cursor);
  };
  for (std::int32_t n = 2; n <= 9; ++n) EXPECT_TRUE(append(Row(n, n))) << n;
  EXPECT_FALSE(append(Row(10, 10)));  // a new key needs 15 bytes, 8 are left
  EXPECT_FALSE(append(Row(9, 9)));    // the same row ID again
  EXPECT_TRUE(append(Row(9, 11)));
  EXPECT_EQ(page->PageSize(), page->UsedBytes());
  EXPECT_FALSE(page->Overflows());
  EXPECT_FALSE(append(Row(9, 12)));
  std::vector<Entry> expected;
  for (std::int32_t n = 1; n <= 9; ++n) expected.push_back(Row(n, n));
  expected.push_back(Row(9, 11));
  EXPECT_EQ(expected, ReadPage(layout_, *page));
}

// A key of one whole number is appended by writing its entry whole rather than over zeros:
// the row entries moved past the new key leave their bytes where it goes, and every byte of
// it must still be the one an insert writes. Per layout, keys appended after a NULL, extreme
// numbers, repeated keys and a last key that is NULL give the bytes an insert gives.
TEST_F(IntegerPages, AWholeNumberKeyAppendedIsWrittenAsAnInsertWritesIt) {
  table_.BlockBytes = 4096;
  struct Case {
    const char* name;
    std::int32_t type;
    bool descending;
    std::vector<Entry> entries;  // in the layout's order
  };
  const std::vector<Case> cases = {
      {"ascending", kNormal, false,
       {NullKey(1), Row(kLowest, 2), Row(-1, 3), Row(0, 4), Row(0, 9), Row(7, 5), Row(kHighest, 6)}},
      {"descending", kNormal, true,
       {Row(kHighest, 1), Row(7, 2), Row(7, 3), Row(0, 4), Row(kLowest, 5), NullKey(6), NullKey(8)}},
      {"primary key", kIndexPrimaryKeyType, false,
       {NullKey(1), Row(kLowest, 2), Row(-5, 3), Row(0, 4), Row(12, 5), Row(kHighest, 6)}},
      {"primary key descending", kIndexPrimaryKeyType, true,
       {Row(kHighest, 1), Row(3, 2), Row(0, 3), Row(kLowest, 4), NullKey(5)}},
  };
  for (const Case& c : cases) {
    TKVNIndexKeyLayout layout;
    layout.Name = "Numbers";
    layout.Type = c.type;
    layout.AddPart("Number", kTypeInteger, 0, 0, 4, 0, c.descending);
    // The first key under many rows (other indexes), so that every append moves row bytes
    // across the new key's place.
    std::vector<Entry> entries;
    const std::int32_t first_rows = c.type == kIndexPrimaryKeyType ? 1 : 30;
    for (std::int32_t n = 0; n < first_rows; ++n) {
      entries.push_back(c.entries.front());
      entries.back().RowID = 1000 + n;
      entries.back().Row = 2000 + n;
    }
    std::unique_ptr<TKVNIndexPage> inserted = Page(layout, kPageLeaf, entries);
    std::unique_ptr<TKVNIndexPage> appended = Page(layout, kPageLeaf, entries);
    for (std::size_t i = 1; i < c.entries.size(); ++i) {
      const Entry& entry = c.entries[i];
      Search search(layout, entry);
      TKVNIndexKey cursor(&layout);
      ASSERT_TRUE(appended->AppendEntry(*search, entry.Row, cursor))
          << c.name << " " << ::testing::PrintToString(entry);
      TKVNIndexKey place(&layout, inserted.get());
      inserted->InsertEntry(*search, entry.Row, place);
      Entry expected = entry;
      if (layout.IsPrimary()) expected.RowID = 0;
      EXPECT_EQ(expected, EntryOf(layout, cursor)) << c.name;
      EXPECT_EQ(place.KeyPosition(), cursor.KeyPosition()) << c.name;
      ASSERT_EQ(inserted->Bytes().GetSize(), appended->Bytes().GetSize()) << c.name;
      ASSERT_TRUE(std::equal(inserted->Data(), inserted->Data() + inserted->Bytes().GetSize(),
                             appended->Data()))
          << c.name << " " << ::testing::PrintToString(entry);
    }
    EXPECT_EQ(ReadPage(layout, *inserted), ReadPage(layout, *appended)) << c.name;
  }
}

// The append of one whole number straight from the number takes a key only where the general
// append would take it, and leaves the very bytes and counts that one leaves; everywhere else
// it declines with the page untouched. Each case runs both on two copies of one page, the
// general append then following a decline so that the copies stay alike.
TEST_F(IntegerPages, AWholeNumberAppendedFromTheNumberMatchesTheGeneralAppend) {
  struct Case {
    const char* name;
    KeyKind kind;
    std::uint8_t type;
    std::int32_t block_bytes;
    std::vector<Entry> first;   // the page's entries before the appends
    std::vector<Entry> appends;
    std::int32_t taken;         // appends the whole-number path takes
  };
  const KeyKind ints{"Ints", kNormal, {{kTypeInteger, 0, 0, false}}};
  const std::vector<Case> cases = {
      {"ascending", ints, kPageLeaf, 4096, {Row(5, 1)},
       // Greater keys go; an equal key under a greater row ID, a smaller key and an equal row
       // are the general append's to take or refuse.
       {Row(6, 2), Row(7, 3), Row(7, 4), Row(6, 5), Row(kHighest - 1, 6), Row(kHighest, 7),
        Row(kHighest, 6), Row(kLowest, 8)},
       4},
      {"negative numbers", ints, kPageRootLeaf, 4096, {Row(kLowest, 1)},
       {Row(kLowest + 1, 2), Row(-1, 3), Row(0, 4), Row(1, 5)}, 4},
      {"after a NULL key", ints, kPageLeaf, 4096, {NullKey(1), NullKey(2)},
       {Row(kLowest, 3), Row(3, 4)}, 1},
      {"empty page", ints, kPageLeaf, 4096, {}, {Row(1, 1)}, 0},
      {"interior page", ints, kPageInterior, 4096, {Row(1, 1)}, {Row(2, 2)}, 0},
      // Entry 7 bytes, row entry 8: room for nine keys; the last row then fills the page.
      {"page filling up", ints, kPageLeaf, 11 + 9 * 15 + 8, {Row(1, 1)},
       {Row(2, 2), Row(3, 3), Row(4, 4), Row(5, 5), Row(6, 6), Row(7, 7), Row(8, 8), Row(9, 9),
        Row(10, 10), Row(9, 11), Row(9, 12)},
       8},
      {"descending", {"Desc", kNormal, {{kTypeInteger, 0, 0, true}}}, kPageLeaf, 4096,
       {Row(9, 1)}, {Row(8, 2), Row(10, 3)}, 0},
      {"primary key", {"ID", kIndexPrimaryKeyType, {{kTypeInteger, 0, 0, false}}}, kPageLeaf,
       4096, {Row(1, 1)}, {Row(2, 2)}, 0},
      {"big integer", {"Big", kNormal, {{kTypeBigInt, 0, 0, false}}}, kPageLeaf, 4096,
       {Row(1, 1)}, {Row(2, 2)}, 0},
  };
  for (const Case& c : cases) {
    table_.BlockBytes = c.block_bytes;
    const TKVNIndexKeyLayout layout = LayoutOf(c.kind);
    std::unique_ptr<TKVNIndexPage> fast = Page(layout, c.type, c.first);
    std::unique_ptr<TKVNIndexPage> general = Page(layout, c.type, c.first);
    auto bytes = [](TKVNIndexPage& page) {
      return std::vector<std::uint8_t>(page.Data(), page.Data() + page.Bytes().GetSize());
    };
    std::int32_t taken = 0;
    for (const Entry& entry : c.appends) {
      const std::string what = std::string(c.name) + " " + ::testing::PrintToString(entry);
      Search search(layout, entry);
      TKVNIndexKey cursor(&layout);
      const std::vector<std::uint8_t> before = bytes(*fast);
      const std::int32_t leaf_entries = counters_.Leaf;
      const bool whole = fast->AppendWholeNumber(static_cast<std::int32_t>(entry.Key[0].Number),
                                                 entry.RowID, entry.Row);
      const bool appended = general->AppendEntry(*search, entry.Row, cursor);
      if (whole) {
        ++taken;
        EXPECT_TRUE(appended) << what;
        EXPECT_EQ(leaf_entries + 2, counters_.Leaf) << what;
      } else {
        EXPECT_EQ(before, bytes(*fast)) << what;
        EXPECT_EQ(leaf_entries + (appended ? 1 : 0), counters_.Leaf) << what;
        if (appended) {
          ASSERT_TRUE(fast->AppendEntry(*search, entry.Row, cursor)) << what;
        }
      }
      ASSERT_EQ(bytes(*general), bytes(*fast)) << what;
      EXPECT_EQ(general->UsedBytes(), fast->UsedBytes()) << what;
      EXPECT_EQ(general->GetRowEntryTotal(), fast->GetRowEntryTotal()) << what;
      for (std::int32_t k = 0; k <= fast->GetKeyCount(); ++k)
        EXPECT_EQ(general->KeyStart(k), fast->KeyStart(k)) << what << " key " << k;
    }
    EXPECT_EQ(c.taken, taken) << c.name;
    EXPECT_EQ(ReadPage(layout, *general), ReadPage(layout, *fast)) << c.name;
  }
}

// Values on the stack that key values refer to without owning them.
struct Unreferenced {
  TKVNKeyValues& Values;
  ~Unreferenced() { Values.ClearReferences(); }
};

// A key of one whole number is searched by reading each stored number straight from its slot.
// The same number given as a wider whole number is compared by the values themselves: every
// search form must land on the same entry with the same answer either way, per layout, in a
// leaf and in an interior page, over NULL keys, extreme numbers and keys of many rows.
TEST_F(IntegerPages, WholeNumberSearchesLandAsTheValuesOwnComparisonDoes) {
  table_.BlockBytes = 4096;
  struct Case {
    const char* name;
    std::int32_t type;
    bool descending;
    std::vector<Entry> entries;
  };
  const std::vector<Case> cases = {
      {"ascending", kNormal, false,
       {NullKey(1), NullKey(3), Row(kLowest, 2), Row(-1, 4), Row(0, 5), Row(0, 9), Row(0, 7),
        Row(7, 6), Row(12, 8), Row(kHighest, 10)}},
      {"descending", kNormal, true,
       {Row(kHighest, 1), Row(7, 2), Row(7, 3), Row(0, 4), Row(kLowest, 5), NullKey(6), NullKey(8)}},
      {"primary key", kIndexPrimaryKeyType, false,
       {NullKey(1), Row(kLowest, 2), Row(-5, 3), Row(0, 4), Row(3, 9), Row(12, 5), Row(kHighest, 6)}},
      {"primary key descending", kIndexPrimaryKeyType, true,
       {Row(kHighest, 1), Row(3, 2), Row(0, 3), Row(kLowest, 4), NullKey(5)}},
  };
  const std::int64_t numbers[] = {kLowest, kLowest + 1, -6, -5, -1, 0, 1, 3, 6, 7, 8, 12, kHighest - 1, kHighest};
  enum Form { First, UniqueExact, AfterPartial, AfterUnique, ExactRow, ExactRowFromEnd };
  const Form forms[] = {First, UniqueExact, AfterPartial, AfterUnique, ExactRow, ExactRowFromEnd};
  for (const Case& c : cases) {
    TKVNIndexKeyLayout layout;
    layout.Name = "Numbers";
    layout.Type = c.type;
    layout.AddPart("Number", kTypeInteger, 0, 0, 4, 0, c.descending);
    std::unique_ptr<TKVNIndexPage> leaf = Page(layout, kPageLeaf, c.entries);
    std::unique_ptr<TKVNIndexPage> interior = Page(layout, kPageInterior, c.entries);
    for (const std::int64_t number : numbers) {
      for (const std::int32_t row_id : {0, 4, 6, 11}) {
        Search narrow(layout, Row(number, row_id));
        TKVNContainedValue wide_number;
        wide_number.SetDataType(kTypeBigInt);
        wide_number.SetAsLargeInt(number);
        TKVNIndexKeyValues wide(&layout);
        Unreferenced unreferenced{wide};
        wide.Add(&wide_number);
        wide.SetRowID(row_id);
        const TKVNSoughtKey read(layout, *narrow, 0, false);
        const TKVNSoughtKey compared(layout, wide, 0, false);
        std::int64_t seen = 0;
        ASSERT_TRUE(read.SoleWholeNumber(seen)) << c.name;
        ASSERT_FALSE(compared.SoleWholeNumber(seen)) << c.name;
        for (TKVNIndexPage* page : {leaf.get(), interior.get()}) {
          for (const Form form : forms) {
            auto search = [&](const TKVNSoughtKey& sought, TKVNIndexKey& cursor) {
              switch (form) {
                case First: return page->SearchFirstPartial(cursor, sought);
                case UniqueExact: return page->SearchUniqueExact(cursor, sought);
                case AfterPartial: return page->SearchAfterPartial(cursor, sought);
                case AfterUnique: return page->SearchAfterUnique(cursor, sought);
                case ExactRow: return page->SearchExactRow(cursor, sought, false);
                case ExactRowFromEnd: return page->SearchExactRow(cursor, sought, true);
              }
              return 0;
            };
            TKVNIndexKey by_slot(&layout);
            TKVNIndexKey by_values(&layout);
            const int slot_result = search(read, by_slot);
            const int values_result = search(compared, by_values);
            const std::string where = std::string(c.name) + " number " + std::to_string(number) +
                                      " row " + std::to_string(row_id) + " form " +
                                      std::to_string(form) + (page == leaf.get() ? " leaf" : " interior");
            EXPECT_EQ(values_result, slot_result) << where;
            EXPECT_EQ(by_values.EntryIndex(), by_slot.EntryIndex()) << where;
          }
        }
      }
    }
  }
}

// A new key's parts go into the page as the cursor's own values store them: a fixed text padded
// with blanks, a text cut to its slot, a NULL as no value, a value of another type converted.
TEST_F(IntegerPages, NewKeysStoreTheirPartsAsTheKeysValuesWould) {
  struct Case {
    const char* name;
    PartSpec part;
    std::int32_t source_type;
    const char* text;  // the value as text; nullptr for NULL
  };
  const std::vector<Case> cases = {
      {"integer", {kTypeInteger, 0, 0, false}, kTypeInteger, "-7"},
      {"null integer", {kTypeInteger, 0, 0, false}, kTypeInteger, nullptr},
      {"small integer", {kTypeSmallInt, 0, 0, false}, kTypeSmallInt, "-300"},
      {"big integer", {kTypeBigInt, 0, 0, true}, kTypeBigInt, "1099511627776"},
      {"float", {kTypeFloat, 0, 0, false}, kTypeFloat, "2.5"},
      {"boolean", {kTypeBoolean, 0, 0, false}, kTypeBoolean, "TRUE"},
      {"date", {kTypeDate, 0, 0, false}, kTypeDate, "2024-02-29"},
      {"timestamp", {kTypeTimestamp, 0, 0, false}, kTypeTimestamp, "2024-02-29 10:11:12"},
      {"short fixed text", {kTypeCharacter, kSubTypeFixed, 4, false}, kTypeCharacter, "ab"},
      {"long fixed text", {kTypeCharacter, kSubTypeFixed, 4, false}, kTypeCharacter, "abcdef"},
      {"empty text", {kTypeCharacter, kSubTypeVarying, 8, false}, kTypeCharacter, ""},
      {"text with blanks", {kTypeCharacter, kSubTypeVarying, 8, false}, kTypeCharacter, "ab  "},
      {"long text", {kTypeCharacter, kSubTypeVarying, 8, true}, kTypeCharacter, "abcdefghijk"},
      {"mixed case accented text", {kTypeCharacter, kSubTypeVarying, 8, false}, kTypeCharacter,
       "\xC9t\xE9 aB"},
      {"mixed case fixed text", {kTypeCharacter, kSubTypeFixed, 6, true}, kTypeCharacter,
       "aB\xE9"},
      {"null text", {kTypeCharacter, kSubTypeVarying, 8, false}, kTypeCharacter, nullptr},
      {"integer into big integer", {kTypeBigInt, 0, 0, false}, kTypeInteger, "12"},
      {"text into integer", {kTypeInteger, 0, 0, false}, kTypeCharacter, "42"},
  };
  for (const Case& c : cases) {
    for (std::int32_t type : {kNormal, kIndexPrimaryKeyType}) {
      const KeyKind kind{c.name, type, {{kTypeInteger, 0, 0, false}, c.part}};
      const TKVNIndexKeyLayout layout = LayoutOf(kind);
      TKVNContainedValue number;
      number.SetDataType(kTypeInteger);
      number.SetAsLargeInt(3);
      TKVNContainedValue value;
      value.SetDataType(c.source_type);
      if (c.source_type == kTypeCharacter) value.SetSubType(kSubTypeVarying);
      if (c.text == nullptr)
        value.SetIsNull(true);
      else
        value.SetAsString(c.text);
      TKVNIndexKeyValues values(&layout);
      const Unreferenced values_kept{values};
      values.Add(&number);
      values.Add(&value);
      values.SetRowID(5);
      // The same entry as the first of a page and appended after another key.
      TKVNContainedValue lower;
      lower.SetDataType(kTypeInteger);
      lower.SetAsLargeInt(1);
      TKVNIndexKeyValues first(&layout);
      const Unreferenced first_kept{first};
      first.Add(&lower);
      first.SetRowID(4);
      // Inserted from the values, inserted from a sought key that read them (as a descent
      // places its key), and appended.
      enum class Way { kValues, kSought, kAppended };
      for (Way way : {Way::kValues, Way::kSought, Way::kAppended}) {
        const bool append = way == Way::kAppended;
        auto page = std::make_unique<TKVNIndexPage>(&file_, &layout, &counters_);
        page->Reset();
        page->SetPageType(kPageLeaf);
        TKVNIndexKey cursor(&layout, page.get());
        if (append) {
          page->InsertEntry(first, 9, cursor);
          EXPECT_TRUE(page->AppendEntry(values, 10, cursor)) << c.name;
        } else if (way == Way::kSought) {
          page->InsertEntry(first, 9, cursor);
          const TKVNSoughtKey sought(layout, values, 0, false);
          page->InsertEntry(sought, 10, cursor);
        } else {
          page->InsertEntry(values, 10, cursor);
        }
        // The key built again through the cursor's values on zeroed bytes.
        const std::vector<std::uint8_t> written(page->Data(),
                                                page->Data() + page->Bytes().GetSize());
        std::fill_n(page->Data() + cursor.KeyOffset(), layout.KeySize, 0);
        cursor.Value(0)->Assign(number);
        cursor.Value(1)->Assign(value);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), page->Data()))
            << c.name << (append ? ", appended" : "") << (way == Way::kSought ? ", sought" : "")
            << (type == kNormal ? "" : ", primary key");
      }
    }
  }
}

TEST_F(IntegerPages, APageWhoseCountsCannotFitReadsAsEmpty) {
  auto file = Open<PageFile>(table_, &layout_);
  {
    auto* page = static_cast<TKVNIndexPage*>(file->AllocateBlock());
    page->SetPageType(kPageLeaf);
    for (const Entry& entry : {Row(3, 1), Row(4, 2)}) {
      Search search(layout_, entry);
      TKVNIndexKey cursor(&layout_, page);
      page->InsertEntry(*search, entry.Row, cursor);
    }
    file->ReleaseBlock(page);
    file->WriteHeader(true);
  }
  const std::string name = file->GetFileName();
  Close(table_, file);
  struct Damage {
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // Key count 60000; a key's row count of 65535; a page type of 9.
  for (const Damage& damage : {Damage{9, {0x60, 0xEA}}, Damage{11 + 4, {0xFF, 0xFF}},
                               Damage{4, {9}}}) {
    file = Open<PageFile>(table_, &layout_);
    file->DropCache(false);
    Close(table_, file);
    std::vector<std::uint8_t> original = FileBytes(name);
    PokeBytes(name, 8192 + damage.offset, damage.bytes.data(), damage.bytes.size());
    file = Open<PageFile>(table_, &layout_);
    bool refreshed = false;
    auto* page = static_cast<TKVNIndexPage*>(file->GetBlock(1, false, refreshed, 0, 0));
    EXPECT_EQ(0, page->GetKeyCount()) << damage.offset;
    TKVNIndexKey cursor(&layout_);
    Search search(layout_, Row(3, 1));
    EXPECT_NE("", EngineErrorOf([&] { page->SearchExactRow(cursor, *search, false); }, 601));
    file->ReleaseBlock(page);
    Close(table_, file);
    PokeBytes(name, 0, original.data(), original.size());
  }
}

// ---------------------------------------------------------------------------------------------
// Keys of two texts (varying and fixed) under one collation around a descending integer: the
// page keeps them in the order the collation gives, and a search lands on the first key that
// does not sort before the values, for whole keys, leading parts, leading characters and
// values of another type than the part's.

struct CollatedKey {
  Cell Name, Number, Code;
};

class CollatedPages : public StorageTest, public ::testing::WithParamInterface<std::int32_t> {
 protected:
  static constexpr std::int32_t kNameLength = 8;
  static constexpr std::int32_t kCodeLength = 3;

  CollatedPages() {
    table_.BlockBytes = 4096;
    layout_.Name = "ByName";
    const std::int32_t collation = GetParam();
    layout_.AddPart("Name", kTypeCharacter, kSubTypeVarying, kNameLength, kNameLength + 2,
                    collation, false);
    layout_.AddPart("Number", kTypeInteger, 0, 0, 4, 0, true);
    layout_.AddPart("Code", kTypeCharacter, kSubTypeFixed, kCodeLength, kCodeLength, collation,
                    false);
  }

  // The stored form of a part: a fixed text is kept padded with blanks.
  static Cell Stored(const Cell& cell, std::int32_t part) {
    Cell stored = cell;
    if (part == 2 && !stored.Null) stored.Text.resize(kCodeLength, ' ');
    return stored;
  }

  // The comparison the index must follow, worked out on plain values: NULL first, texts under
  // the collation (leading characters only where partial applies to the last sought part),
  // the number descending.
  int Expected(const CollatedKey& stored, const std::vector<Cell>& sought, std::int32_t partial,
               bool ignore_case) const {
    const Cell* cells[] = {&stored.Name, &stored.Number, &stored.Code};
    for (std::size_t i = 0; i < sought.size(); ++i) {
      const Cell x = Stored(*cells[i], static_cast<std::int32_t>(i));
      const Cell& y = sought[i];
      int result = 0;
      if (x.Null || y.Null) {
        result = x.Null == y.Null ? 0 : (x.Null ? -1 : 1);
      } else if (i == 1) {
        result = x.Number < y.Number ? -1 : (x.Number == y.Number ? 0 : 1);
      } else {
        const std::int32_t limit = i + 1 == sought.size() ? partial : 0;
        result = CollationCompare(GetParam(), x.Text, y.Text, ignore_case, limit);
      }
      if (result != 0) return i == 1 ? -result : result;
    }
    return 0;
  }

  // Search values of the leading parts; the number as a BigInt (which the comparison converts)
  // when asked.
  class Sought {
   public:
    Sought(const TKVNIndexKeyLayout& layout, const std::vector<Cell>& cells, bool big_number)
        : values_(&layout) {
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const TKVNIndexKeyPart& part = layout.Parts[i];
        auto value = std::make_unique<TKVNContainedValue>();
        const bool number = part.DataType != kTypeCharacter;
        value->SetDataType(number && big_number ? kTypeBigInt : part.DataType);
        value->SetSubType(part.SubType);
        if (!number) value->SetLength(part.Length);
        if (cells[i].Null)
          value->SetIsNull(true);
        else if (number)
          value->SetAsLargeInt(cells[i].Number);
        else
          value->SetAsString(cells[i].Text);
        values_.Add(value.get());
        owned_.push_back(std::move(value));
      }
    }
    ~Sought() { values_.ClearReferences(); }
    TKVNIndexKeyValues& operator*() { return values_; }

   private:
    TKVNIndexKeyValues values_;
    std::vector<std::unique_ptr<TKVNContainedValue>> owned_;
  };

  static Cell Text(const char* text) { return text == nullptr ? Cell{} : Cell{false, 0, text}; }
  static Cell Number(std::int64_t n) { return Cell{false, n, ""}; }

  // Texts whose order is easy to get wrong: empty, prefixes, case, accents (Latin-1), trailing
  // blanks, the longest the slot keeps, NULL; numbers at the ends of their range.
  static std::vector<CollatedKey> Keys() {
    const char* names[] = {"", "a", "A", "ab", "aB", "abc", "abcdefgh", "b", "e", "E",
                           "\xE9", "\xC9", "a  ", "ea", nullptr};
    const Cell numbers[] = {Cell{}, Number(INT_MIN), Number(-5), Number(0), Number(7),
                            Number(INT_MAX)};
    const char* codes[] = {"", "x", "xy", "xyz", "X", nullptr};
    std::vector<CollatedKey> keys;
    std::size_t n = 0;
    for (const char* name : names)
      for (int copy = 0; copy < 3; ++copy, ++n)
        keys.push_back({Text(name), numbers[(n * 5) % std::size(numbers)],
                        Text(codes[(n * 7) % std::size(codes)])});
    return keys;
  }

  // A root leaf holding the keys, key i with row ID i + 1 on row 100 + i.
  std::unique_ptr<TKVNIndexPage> RootLeafOf(const std::vector<CollatedKey>& keys) {
    auto page = std::make_unique<TKVNIndexPage>(&file_, &layout_, &counters_);
    page->Reset();
    page->SetPageType(kPageRootLeaf);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Sought values(layout_, {keys[i].Name, keys[i].Number, keys[i].Code}, false);
      (*values).SetRowID(static_cast<std::int32_t>(i + 1));
      TKVNIndexKey cursor(&layout_, page.get());
      page->InsertEntry(*values, static_cast<std::int32_t>(100 + i), cursor);
    }
    return page;
  }

  TKVNIndexKeyLayout layout_;
  Counters counters_;
  PageFile file_{&table_, &layout_};
};

TEST_P(CollatedPages, KeysKeepTheCollationsOrderAndSearchesLandOnTheFirstKeyNotBefore) {
  const std::vector<CollatedKey> keys = Keys();
  std::unique_ptr<TKVNIndexPage> page = RootLeafOf(keys);
  ASSERT_FALSE(page->Overflows());

  // The entries by key, then row ID (keys equal under the collation share one key entry).
  std::vector<std::int32_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    const CollatedKey& y = keys[static_cast<std::size_t>(b)];
    return Expected(keys[static_cast<std::size_t>(a)], {Stored(y.Name, 0), y.Number,
                                                        Stored(y.Code, 2)}, 0, false) < 0;
  });
  ASSERT_EQ(static_cast<std::int32_t>(keys.size()), page->GetRowEntryTotal());
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(order[i] + 1, page->RowIDAt(static_cast<std::int32_t>(i))) << "entry " << i;

  struct Form {
    std::size_t parts;
    std::int32_t partial;
    bool ignore_case;
    bool big_number;
  };
  std::vector<Form> forms = {{3, 0, false, false}, {3, 0, false, true}, {2, 0, false, false},
                             {2, 0, false, true},  {1, 0, false, false}, {1, 1, false, false},
                             {1, 2, false, false}, {3, 2, false, false}};
  // Ignoring case keeps the order of a case-blind collation only.
  if ((GetParam() & kCollationCaseInsensitive) != 0) {
    forms.push_back({3, 0, true, false});
    forms.push_back({1, 1, true, false});
  }
  std::vector<std::vector<Cell>> sought;
  for (const CollatedKey& key : keys) sought.push_back({key.Name, key.Number, key.Code});
  // Values that are on no key: past the slot's length, between keys, past every key.
  sought.push_back({Text("abcdefghz"), Number(0), Text("x")});
  sought.push_back({Text("aa"), Number(1), Text("")});
  sought.push_back({Text("zz"), Number(INT_MIN), Text("zzz")});
  sought.push_back({Text("a"), Cell{}, Text("q")});
  // Texts too long for a search to upper-case ahead: the whole first one, and the last after
  // a name and number that a key has.
  sought.push_back({Cell{false, 0, std::string(300, 'A')}, Number(0), Text("x")});
  const auto upper_e = std::find_if(keys.begin(), keys.end(), [](const CollatedKey& key) {
    return !key.Name.Null && key.Name.Text == "E";
  });
  sought.push_back({upper_e->Name, upper_e->Number, Cell{false, 0, std::string(300, 'X')}});
  for (const Form& form : forms) {
    for (const std::vector<Cell>& full : sought) {
      std::vector<Cell> cells(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(form.parts));
      // Leading characters are sought as a prefix search seeks them: as many as the text has.
      if (form.partial > 0) {
        Cell& last = cells.back();
        if (last.Null || last.Text.size() < static_cast<std::size_t>(form.partial)) continue;
        last.Text.resize(static_cast<std::size_t>(form.partial));
        // A prefix ending in a blank is no order: "a" and "a  " are one key, yet differ on it.
        if (last.Text.back() == ' ') continue;
      }
      std::size_t first = order.size();
      int expected = -1;
      for (std::size_t i = 0; i < order.size(); ++i) {
        const int result = Expected(keys[static_cast<std::size_t>(order[i])], cells, form.partial,
                                    form.ignore_case);
        if (result >= 0) {
          first = i;
          expected = result;
          break;
        }
      }
      Sought values(layout_, cells, form.big_number);
      TKVNIndexKey cursor(&layout_);
      const int result = page->SearchFirstPartial(cursor, *values, form.partial, form.ignore_case);
      const std::string what = ::testing::PrintToString(Entry{cells, 0, 0}) + " parts " +
                               std::to_string(form.parts) + " partial " +
                               std::to_string(form.partial) +
                               (form.ignore_case ? " ignoring case" : "") +
                               (form.big_number ? " as BigInt" : "");
      EXPECT_EQ(expected, result) << what;
      EXPECT_EQ(first == order.size() ? order.size() - 1 : first,
                static_cast<std::size_t>(cursor.EntryIndex()))
          << what;
    }
  }
}

// The search past the values, as a row estimate's upper end makes it: it lands on the first
// entry whose key sorts after the values (leading characters only under a partial length),
// the comparison saying so; past every key it stays on the last entry with that key's
// comparison. One sought key answers for the page, as one answers for every page of a descent.
TEST_P(CollatedPages, AfterSearchesLandOnTheFirstKeyPastTheValues) {
  const std::vector<CollatedKey> keys = Keys();
  std::unique_ptr<TKVNIndexPage> page = RootLeafOf(keys);
  ASSERT_FALSE(page->Overflows());
  // The keys in entry order.
  std::vector<const CollatedKey*> entries;
  for (std::int32_t i = 0; i < page->GetRowEntryTotal(); ++i)
    entries.push_back(&keys[static_cast<std::size_t>(page->RowIDAt(i) - 1)]);

  struct Form {
    std::size_t parts;
    std::int32_t partial;
    bool ignore_case;
    bool big_number;
  };
  std::vector<Form> forms = {{3, 0, false, false}, {3, 0, false, true}, {2, 0, false, false},
                             {2, 0, false, true},  {1, 0, false, false}, {1, 1, false, false},
                             {1, 2, false, false}};
  if ((GetParam() & kCollationCaseInsensitive) != 0) {
    forms.push_back({3, 0, true, false});
    forms.push_back({1, 0, true, false});
    forms.push_back({1, 1, true, false});
  }
  std::vector<std::vector<Cell>> sought;
  for (const CollatedKey& key : keys) sought.push_back({key.Name, key.Number, key.Code});
  sought.push_back({Text("aa"), Number(1), Text("")});
  sought.push_back({Text("a "), Number(-5), Text("x ")});
  sought.push_back({Text("A"), Number(INT_MAX), Text("xyz")});
  sought.push_back({Text("zz"), Number(INT_MIN), Text("zzz")});
  sought.push_back({Cell{}, Cell{}, Cell{}});
  sought.push_back({Cell{false, 0, std::string(300, 'a')}, Number(0), Text("x")});
  for (const Form& form : forms) {
    for (const std::vector<Cell>& full : sought) {
      std::vector<Cell> cells(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(form.parts));
      if (form.partial > 0) {
        Cell& last = cells.back();
        if (last.Null || last.Text.size() < static_cast<std::size_t>(form.partial)) continue;
        last.Text.resize(static_cast<std::size_t>(form.partial));
        if (last.Text.back() == ' ') continue;
      }
      std::size_t first = entries.size();
      for (std::size_t i = 0; i < entries.size() && first == entries.size(); ++i)
        if (Expected(*entries[i], cells, form.partial, form.ignore_case) > 0) first = i;
      Sought values(layout_, cells, form.big_number);
      const TKVNSoughtKey key(layout_, *values, form.partial, form.ignore_case);
      TKVNIndexKey cursor(&layout_);
      const int result = page->SearchAfterPartial(cursor, key);
      const std::string what = ::testing::PrintToString(Entry{cells, 0, 0}) + " parts " +
                               std::to_string(form.parts) + " partial " +
                               std::to_string(form.partial) +
                               (form.ignore_case ? " ignoring case" : "") +
                               (form.big_number ? " as BigInt" : "");
      if (first == entries.size()) {
        EXPECT_EQ(Expected(*entries.back(), cells, form.partial, form.ignore_case), result)
            << what;
        EXPECT_EQ(entries.size() - 1, static_cast<std::size_t>(cursor.EntryIndex())) << what;
      } else {
        EXPECT_GT(result, 0) << what;
        EXPECT_EQ(first, static_cast<std::size_t>(cursor.EntryIndex())) << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Collations, CollatedPages,
                         ::testing::Values(kCollationBinary, kCollationCaseInsensitive, 1033,
                                           1033 | kCollationCaseInsensitive,
                                           1033 | kCollationAccentInsensitive),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                           return "Collation" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace kvn::testing
