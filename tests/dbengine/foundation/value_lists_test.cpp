// Value lists, key values and the object stack: ownership, capacity, assignment, comparison
// with collations, descending columns and partial keys, and the list stream.
#include "dbengine/foundation/value_lists.h"

#include <gtest/gtest.h>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/text_conversions.h"
#include "tests/dbengine/foundation/value_test_support.h"

namespace kvn {
namespace {

using testing::ConversionError;
using testing::MakeValue;
using testing::Outcome;

constexpr std::int32_t kEnglishUS = 1033;

// Counts the values alive, so that a test sees which ones a list freed.
int live_values = 0;

class CountedValue : public TKVNContainedValue {
 public:
  CountedValue() { ++live_values; }
  ~CountedValue() override { --live_values; }
};

// An owning list that makes Integer values for the positions a stream fills.
class IntegerList : public TKVNValues {
 public:
  TKVNValue* CreateValue(std::int32_t) override {
    auto* value = new CountedValue;
    value->SetDataType(kTypeInteger);
    return value;
  }
};

// Key values bound to a fixed index definition.
class TestKey : public TKVNKeyValues {
 public:
  std::vector<std::int32_t> collations;
  std::vector<bool> descending;
  std::int32_t row_id = 0;

  std::int32_t GetColumnCollation(std::int32_t i) override {
    return i < static_cast<std::int32_t>(collations.size()) ? collations[i] : 0;
  }
  bool IsColumnDescending(std::int32_t i) override {
    return i < static_cast<std::int32_t>(descending.size()) && descending[i];
  }
  std::int32_t GetRowID() const override { return row_id; }
  void SetRowID(std::int32_t id) override { row_id = id; }
};

TKVNValue* NewText(const std::string& text, std::int32_t collation = 0) {
  auto* value = new CountedValue;
  value->SetDataType(kTypeCharacter);
  value->SetCollation(collation);
  value->SetAsString(text);
  return value;
}

TKVNValue* NewInt(std::int32_t n) {
  auto* value = new CountedValue;
  value->SetDataType(kTypeInteger);
  value->SetAsInteger(n);
  return value;
}

class ValueListsTest : public ::testing::Test {
 protected:
  void SetUp() override { live_values = 0; }
  void TearDown() override { EXPECT_EQ(0, live_values) << "values leaked or freed twice"; }
};

TEST_F(ValueListsTest, OwningListsFreeTheirValues) {
  {
    TKVNValues list;
    EXPECT_TRUE(list.OwnsValues());
    list.Add(NewInt(1));
    list.Add(NewInt(2));
    EXPECT_EQ(2, live_values);
  }
  EXPECT_EQ(0, live_values);
  TKVNValues list;
  for (int i = 0; i < 9; ++i) list.Add(NewInt(i));
  EXPECT_EQ(16, list.Capacity());
  list.SetCapacity(3);  // shrinking below the count frees from the last down
  EXPECT_EQ(8, list.Capacity());
  EXPECT_EQ(8, list.Count());
  EXPECT_EQ(8, live_values);
  list.FreeValues();
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(0, live_values);
}

TEST_F(ValueListsTest, CountAndCapacityStayConsistent) {
  TKVNValues list;
  list.SetCount(20);  // room is made for a count beyond the capacity
  EXPECT_EQ(24, list.Capacity());
  EXPECT_EQ(nullptr, list.Value(19));
  list.SetCount(0);
  for (int i = 0; i < 10; ++i) list.Add(NewInt(i));
  list.SetCount(2);  // the values beyond the count still belong to the list
  list.SetCapacity(8);  // and those beyond the capacity are freed with the entries
  EXPECT_EQ(8, live_values);
  list.SetCount(4);
  EXPECT_EQ(3, list.Value(3)->AsInteger());
  // A referencing list never frees, whatever empties it.
  TestKey key;
  key.SetCount(2);
  key.SetValue(0, list.Value(0));
  key.SetValue(1, list.Value(1));
  key.FreeValues();
  key.SetCapacity(0);
  EXPECT_EQ(8, live_values);
}

TEST_F(ValueListsTest, DeleteAndClearReferencesFreeNothing) {
  TKVNValues list;
  TKVNValue* first = NewInt(1);
  TKVNValue* second = NewInt(2);
  list.Add(first);
  list.Add(second);
  TKVNValue* inserted = NewInt(0);
  list.Insert(0, inserted);
  EXPECT_EQ(inserted, list.Value(0));
  EXPECT_EQ(first, list.Value(1));
  list.Delete(0);
  EXPECT_EQ(3, live_values);  // the deleted value is the caller's now
  EXPECT_EQ(first, list.Value(0));
  EXPECT_EQ(nullptr, list.Value(2));
  list.ClearReferences();
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(3, live_values);
  TKVNValues empty;
  empty.Delete(0);
  EXPECT_EQ(0, empty.Count());
  delete inserted;
  delete first;
  delete second;
}

TEST_F(ValueListsTest, AssignByValueOrByReference) {
  TKVNValues owner;
  owner.Add(NewInt(1));
  owner.Add(NewInt(2));
  TKVNValues source;
  source.Add(NewInt(7));
  owner.Assign(source);
  EXPECT_EQ(7, owner.Value(0)->AsInteger());
  EXPECT_EQ(2, owner.Value(1)->AsInteger());  // beyond the common count nothing changes

  TestKey key;
  key.SetCount(1);
  key.Assign(owner);
  EXPECT_EQ(1, key.Count());
  EXPECT_EQ(owner.Value(0), key.Value(0));
  EXPECT_EQ(nullptr, key.Value(1));  // emptied from the key's own count on

  TestKey other;
  other.row_id = 42;
  other.SetCount(1);
  other.SetValue(0, owner.Value(1));
  key.Assign(other);
  EXPECT_EQ(42, key.row_id);
  EXPECT_EQ(owner.Value(1), key.Value(0));
}

TEST_F(ValueListsTest, CompareOverTheCommonPositions) {
  TKVNValues two;
  two.Add(NewText("abcd"));
  two.Add(NewInt(5));
  TKVNValues one;
  one.Add(NewText("abcx"));
  EXPECT_EQ(-1, two.Compare(one, 0, false));
  // The partial length applies at the other list's last position.
  EXPECT_EQ(0, two.Compare(one, 3, false));
  TKVNValues same;
  same.Add(NewText("abcd"));
  EXPECT_EQ(0, two.Compare(same, 0, false));

  // Text compares under the value's own collation; other types ignore the case flag.
  TKVNValues left, right;
  left.Add(NewText("abc", kEnglishUS | kCollationCaseInsensitive));
  left.Add(NewInt(1));
  right.Add(NewText("ABC"));
  right.Add(NewInt(2));
  EXPECT_EQ(-1, left.Compare(right, 0, false));
  TKVNValues lower, upper;
  lower.Add(NewText("abc"));
  upper.Add(NewText("ABC"));
  EXPECT_EQ(1, lower.Compare(upper, 0, false));
  EXPECT_EQ(0, lower.Compare(upper, 0, true));

  TKVNValues nulls, values;
  nulls.Add(MakeValue<CountedValue>(kTypeInteger).release());
  values.Add(NewInt(-100));
  EXPECT_EQ(-1, nulls.Compare(values, 0, false));
}

TEST_F(ValueListsTest, KeyCompareUsesTheIndexDefinition) {
  TKVNValues owner;
  owner.Add(NewText("abc"));
  owner.Add(NewInt(2));
  owner.Add(NewText("ABC"));
  owner.Add(NewInt(1));
  TestKey left, right;
  left.SetCount(2);
  left.SetValue(0, owner.Value(0));
  left.SetValue(1, owner.Value(1));
  right.SetCount(2);
  right.SetValue(0, owner.Value(2));
  right.SetValue(1, owner.Value(3));
  EXPECT_EQ(1, left.Compare(right, 0, false));  // binary: lower case after upper
  left.collations = {kEnglishUS | kCollationCaseInsensitive};
  EXPECT_EQ(1, left.Compare(right, 0, false));  // equal text, then 2 against 1
  left.descending = {false, true};
  EXPECT_EQ(-1, left.Compare(right, 0, false));
  left.collations = {kEnglishUS};
  left.descending = {true, false};
  EXPECT_EQ(1, left.Compare(right, 0, false));  // locale puts abc first, turned round

  // Partial keys: the partial length at the other's last position.
  TestKey partial;
  partial.SetCount(1);
  partial.SetValue(0, owner.Value(2));
  left.collations = {};
  left.descending = {};
  EXPECT_EQ(0, left.Compare(partial, 1, true));
  EXPECT_EQ(1, left.Compare(partial, 1, false));

  TestKey empty, other_empty;
  EXPECT_EQ(-1, empty.Compare(other_empty, 0, false));
  EXPECT_EQ(-1, empty.Compare(left, 0, false));
  EXPECT_EQ(-1, left.Compare(empty, 0, false));
  // Row ids take no part.
  left.row_id = 1;
  TestKey same;
  same.row_id = 2;
  same.SetCount(2);
  same.SetValue(0, owner.Value(0));
  same.SetValue(1, owner.Value(1));
  EXPECT_EQ(0, left.Compare(same, 0, false));
}

TEST_F(ValueListsTest, StreamRoundTripsByteForByte) {
  IntegerList list;
  list.Add(NewInt(5));
  list.Add(MakeValue<CountedValue>(kTypeInteger).release());
  list.Add(NewInt(-1));
  TKVNMemoryStream stream;
  list.SaveToStream(stream);
  EXPECT_EQ("03000000" "0005000000" "01" "00FFFFFFFF", testing::StreamHex(stream));

  IntegerList copy;
  stream.SetPosition(0);
  copy.LoadFromStream(stream);
  ASSERT_EQ(3, copy.Count());
  EXPECT_EQ(0, list.Compare(copy, 0, false));
  EXPECT_TRUE(copy.Value(1)->IsNull());
  TKVNMemoryStream again;
  copy.SaveToStream(again);
  EXPECT_EQ(testing::StreamHex(stream), testing::StreamHex(again));
}

TEST_F(ValueListsTest, ShorterStreamFreesTheSurplus) {
  IntegerList list;
  for (int i = 0; i < 20; ++i) list.Add(NewInt(i));
  TKVNMemoryStream stream;
  stream.WriteInt32(3);
  for (int i = 0; i < 3; ++i) {
    stream.WriteByte(0);
    stream.WriteInt32(100 + i);
  }
  stream.SetPosition(0);
  list.LoadFromStream(stream);
  EXPECT_EQ(3, list.Count());
  EXPECT_EQ(8, list.Capacity());
  EXPECT_EQ(3, live_values);
  EXPECT_EQ(102, list.Value(2)->AsInteger());
}

TEST_F(ValueListsTest, KeyStreamCarriesTheRowId) {
  TKVNValues owner;
  owner.Add(NewInt(9));
  TestKey key;
  key.row_id = 1234;
  key.SetCount(1);
  key.SetValue(0, owner.Value(0));
  TKVNMemoryStream stream;
  key.SaveToStream(stream);
  EXPECT_EQ("01000000" "0009000000" "D2040000", testing::StreamHex(stream));

  TKVNValues target_owner;
  target_owner.Add(NewInt(0));
  TestKey loaded;
  loaded.SetCount(1);
  loaded.SetValue(0, target_owner.Value(0));
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(1234, loaded.row_id);
  EXPECT_EQ(9, target_owner.Value(0)->AsInteger());
}

TEST_F(ValueListsTest, StreamCountsAreChecked) {
  IntegerList list;
  for (std::int32_t count : {-1, 1000000}) {
    TKVNMemoryStream stream;
    stream.WriteInt32(count);
    stream.WriteByte(1);
    stream.SetPosition(0);
    EXPECT_EQ(ConversionError(std::to_string(count)), Outcome([&] {
                list.LoadFromStream(stream);
                return std::string();
              }));
  }
  // A referencing list with no value at a position refuses instead of reading into nothing.
  TestKey key;
  TKVNMemoryStream stream;
  stream.WriteInt32(1);
  stream.WriteByte(1);
  stream.WriteInt32(0);
  stream.SetPosition(0);
  EXPECT_EQ(ConversionError("0"), Outcome([&] {
              key.LoadFromStream(stream);
              return std::string();
            }));
}

TEST_F(ValueListsTest, SetAllNull) {
  TKVNValues list;
  list.Add(NewInt(3));
  list.Add(NewText("x"));
  list.SetAllNull();
  EXPECT_TRUE(list.Value(0)->IsNull());
  EXPECT_TRUE(list.Value(1)->IsNull());
  EXPECT_EQ(0, list.Value(0)->GetInteger());
}

int live_objects = 0;

class State : public TKVNStackObject {
 public:
  explicit State(int id) : id(id) { ++live_objects; }
  ~State() override { --live_objects; }
  int id;
};

TEST(ObjectStack, PushPopAndClear) {
  live_objects = 0;
  {
    TKVNObjectStack stack;
    EXPECT_EQ(nullptr, stack.Pop());
    EXPECT_EQ(0, stack.Count());
    for (int i = 0; i < 9; ++i) stack.Push(new State(i));
    EXPECT_EQ(16, stack.Capacity());
    TKVNStackObject* top = stack.Pop();
    EXPECT_EQ(8, static_cast<State*>(top)->id);
    delete top;
    EXPECT_EQ(8, stack.Count());
    EXPECT_EQ(16, stack.Capacity());  // popping never shrinks
    stack.Clear();
    EXPECT_EQ(0, stack.Count());
    EXPECT_EQ(0, live_objects);
    stack.Push(new State(1));
  }
  EXPECT_EQ(0, live_objects);
}

}  // namespace
}  // namespace kvn
