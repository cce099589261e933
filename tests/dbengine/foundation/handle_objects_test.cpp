/*
 * Exercises a table that gives registered objects small numbers, finds them by number and frees
 * those it still holds when it is cleared or destroyed. An object that Remove has taken out
 * belongs to the caller again, which is why tests delete it themselves. The counter alive is
 * declared before the table in each test, because the table's destructor may still free items that
 * count it down.
 */
#include "dbengine/foundation/handle_objects.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/exception.h"

namespace kvn {
namespace {

// Counts live objects; one may remove a partner from its table while it is freed.
struct Item : TKVNHandleObject {
  explicit Item(int& alive, TKVNHandleObjects* table = nullptr, Item* partner = nullptr)
      : alive_(alive), table_(table), partner_(partner) {
    ++alive_;
  }
  ~Item() override {
    --alive_;
    // Remove gives true only if the partner was still registered; the table has then let go of it,
    // and this destructor must delete it.
    if (partner_ != nullptr && table_->Remove(partner_, true)) delete partner_;
  }
  int& alive_;
  TKVNHandleObjects* table_;
  Item* partner_;
};

// Removing a frees number 1, and the next Add takes it rather than 3. Count() is one above the
// number of objects: 3 for the two stored here.
TEST(HandleObjects, NumbersStartAtOneAndAreReused) {
  int alive = 0;
  TKVNHandleObjects table(256, false);
  auto* a = new Item(alive);
  auto* b = new Item(alive);
  table.Add(a, false);
  table.Add(b, false);
  EXPECT_EQ(1, a->Handle());
  EXPECT_EQ(2, b->Handle());
  EXPECT_TRUE(table.Remove(a, false));
  EXPECT_EQ(0, a->Handle());
  EXPECT_FALSE(table.Remove(a, false));
  auto* c = new Item(alive);
  table.Add(c, false);
  EXPECT_EQ(1, c->Handle());
  EXPECT_EQ(c, table.Find(1));
  EXPECT_EQ(3, table.Count());
  delete a;
}

TEST(HandleObjects, FindRefusesInvalidAndFreeNumbers) {
  int alive = 0;
  TKVNHandleObjects table(32, false);
  auto* a = new Item(alive);
  table.Add(a, false);
  EXPECT_EQ(nullptr, table.Find(0));
  EXPECT_EQ(nullptr, table.Find(33));
  EXPECT_EQ(nullptr, table.Find(2));
  EXPECT_FALSE(table.IsValidHandle(0));
  // Validity is a matter of range only, 1 to the capacity of 32; number 32 is valid although
  // nothing is stored there.
  EXPECT_TRUE(table.IsValidHandle(32));
  EXPECT_FALSE(table.IsValidHandle(33));
  table.Remove(a, false);
  EXPECT_EQ(nullptr, table.Find(1));
  delete a;
}

TEST(HandleObjects, FullTableRaisesWithItsCapacity) {
  int alive = 0;
  TKVNHandleObjects table(1024, false);
  for (int i = 0; i < 1024; ++i) table.Add(new Item(alive), false);
  EXPECT_EQ(1024, table.Count() - 1);
  // Lives on the stack, so it must never end up in the table, which would delete it; the refused
  // Add leaves its number at 0.
  Item extra(alive);
  try {
    table.Add(&extra, false);
    FAIL() << "no exception";
  } catch (const pw::Exception& e) {
    EXPECT_EQ("Handle objects container capacity (1024) exceeded", e.Message());
  }
  EXPECT_EQ(0, extra.Handle());
}

TEST(HandleObjects, ArraysGrowBySixteenthsOfTheCapacity) {
  int alive = 0;
  TKVNHandleObjects table(1024, false);
  EXPECT_EQ(64, table.GrowthStep());
  table.Add(new Item(alive), false);
  EXPECT_EQ(64, table.AllocatedLength());
  // With these 63 there are 64 objects, numbered 1 to 64. Number 0 is never given out, so 64 slots
  // are one too few and a second step of 64 makes 128.
  for (int i = 0; i < 63; ++i) table.Add(new Item(alive), false);
  EXPECT_EQ(128, table.AllocatedLength());
}

TEST(HandleObjects, FindNextWalksUsedNumbers) {
  int alive = 0;
  TKVNHandleObjects table(256, false);
  std::vector<Item*> items;
  for (int i = 0; i < 100; ++i) {
    items.push_back(new Item(alive));
    table.Add(items.back(), false);
  }
  // Indexes 0, 3, ... 99 hold numbers 1, 4, ... 100. Removing these 34 leaves 66, from 2 to 99.
  for (int i = 0; i < 100; i += 3) {
    table.Remove(items[i], false);
    delete items[i];
  }
  std::vector<int> seen;
  std::int32_t n = 0;
  TKVNHandleObject* object;
  while (table.FindNext(n, object)) {
    EXPECT_EQ(n, object->Handle());
    seen.push_back(n);
  }
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(66u, seen.size());
  EXPECT_EQ(2, seen.front());
  EXPECT_EQ(99, seen.back());
}

TEST(HandleObjects, ObjectsInTwoTablesKeepTheirNumber) {
  int alive = 0;
  TKVNHandleObjects owner(64, false), second(64, false);
  auto* a = new Item(alive);
  owner.Add(new Item(alive), false);
  owner.Add(a, false);
  second.AddExisting(a);
  EXPECT_EQ(a, second.Find(2));
  EXPECT_FALSE(second.Exists(1));
  // Taken out here so that only owner still holds the object when the tables are destroyed.
  second.RemoveExisting(a);
  EXPECT_EQ(2, a->Handle());
  EXPECT_EQ(nullptr, second.Find(2));
  EXPECT_EQ(a, owner.Find(2));
}

TEST(HandleObjects, LockCountersGuardNumbers) {
  int alive = 0;
  TKVNHandleObjects table(64, true);
  auto* a = new Item(alive);
  table.Add(a, true);
  EXPECT_FALSE(table.LockHandle(a, 1, 0));
  EXPECT_TRUE(table.UnlockHandle(a));
  EXPECT_FALSE(table.UnlockHandle(a));
  EXPECT_TRUE(table.LockHandle(a, 1, 0));
  // Removing with unlock frees the counter for the next holder of the number.
  EXPECT_TRUE(table.Remove(a, true));
  auto* b = new Item(alive);
  table.Add(b, true);
  EXPECT_EQ(1, b->Handle());
  delete a;

  TKVNHandleObjects plain(64, false);
  Item c(alive);
  plain.Add(&c, true);
  EXPECT_FALSE(plain.LockHandle(&c, 1, 0));
  plain.Remove(&c, false);
  // An unregistered number beyond anything stored has no counter.
  Item stray(alive);
  stray.SetHandle(50);
  EXPECT_FALSE(table.LockHandle(&stray, 1, 0));
  EXPECT_FALSE(table.UnlockHandle(&stray));
}

TEST(HandleObjects, ClearFreesEverythingEvenWhenDestructorsRemoveOthers) {
  int alive = 0;
  {
    TKVNHandleObjects table(64, true);
    // Created before its partner but registered last, as number 3, so it is still in the table
    // when the destructor of number 1 removes it.
    auto* late = new Item(alive);
    auto* first = new Item(alive, &table, late);
    table.Add(first, true);
    table.Add(new Item(alive), false);
    table.Add(late, true);
    table.Clear();
    EXPECT_EQ(0, alive);
    EXPECT_FALSE(table.Clearing());
    std::int32_t n = 0;
    TKVNHandleObject* object;
    EXPECT_FALSE(table.FindNext(n, object));
    table.Add(new Item(alive), false);
  }
  EXPECT_EQ(0, alive);
}

}  // namespace
}  // namespace kvn
