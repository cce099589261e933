// Aggregates of the local evaluator, accumulated into the result row as the query step drives
// them: per group, per row, NULL handling, DISTINCT, collations, exact sums and range errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "query_test_support.h"

namespace kvn::test {
namespace {

using Cell = std::optional<std::string>;

// Runs a validated query over one group whose rows give the one named column these values.
std::vector<std::string> OneGroup(const std::string& sql, const char* column,
                                  const std::vector<Cell>& cells) {
  ItemsRun run(sql);
  EXPECT_EQ(run.error, "") << sql;
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed validation is
  // recorded above and leaves here, before the select list is used.
  if (!run.error.empty()) return {};
  LocalSession local;
  GroupRun group(local.evaluator, local.context, run.SelectList());
  ItemsRow row;
  group.BeginGroup();
  for (const Cell& cell : cells) {
    // The one row is reused, so it is cleared first; a nullopt cell stands for NULL.
    row.Clear().Set(column, cell);
    group.Add(row.Values());
  }
  return group.EndGroup();
}

std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : "|") + value;
  return text;
}

// The raising cases further down leave expected empty, because they never compare a result.
struct GroupCase {
  const char* sql;
  const char* column;
  std::vector<Cell> cells;
  const char* expected;  // the visible columns joined by "|"
};

TEST(LocalAggregates, OneGroupFollowsTheRulesOfEachAggregate) {
  // Some results worth working out: AVG(qty) of 1 and 2 is 1, as the integer average drops the
  // half; AVG(amount) divides 7.00 by the 3 non-NULL rows, giving 2.33. STDDEV(qty) has mean 5 and
  // squared deviations adding up to 32, divided by 7 (one less than the count), whose root is
  // 2.138. Among values equal under the collation, MIN keeps the first met, so "a" then "A" gives
  // "a" and the reverse order gives "A".
  const std::vector<GroupCase> cases = {
      {"SELECT COUNT(qty) FROM Items", "qty", {std::nullopt, std::nullopt}, "0"},
      {"SELECT COUNT(*) FROM Items", "qty", {std::nullopt, std::nullopt, "3"}, "3"},
      {"SELECT COUNT(DISTINCT qty) FROM Items", "qty", {"1", "2", "1", std::nullopt, "2"}, "2"},
      {"SELECT COUNT(DISTINCT name_ci) FROM Items", "name_ci", {"a", "A", "b"}, "2"},
      {"SELECT COUNT(DISTINCT name) FROM Items", "name", {"a", "A", "b"}, "3"},
      {"SELECT LIST(name) FROM Items", "name", {"a", std::nullopt, "b"}, "a,b"},
      {"SELECT LIST(name, '; ') FROM Items", "name", {"a", "b", "c"}, "a; b; c"},
      {"SELECT LIST(DISTINCT name) FROM Items", "name", {"b", "a", "b"}, "b,a"},
      {"SELECT MAX(name) FROM Items", "name", {"B", "a"}, "a"},
      {"SELECT MAX(name_ci) FROM Items", "name_ci", {"B", "a"}, "B"},
      {"SELECT MIN(name_ci) FROM Items", "name_ci", {"b", "a", "A"}, "a"},
      {"SELECT MIN(name_ci) FROM Items", "name_ci", {"A", "a"}, "A"},
      {"SELECT MAX(qty) FROM Items", "qty", {std::nullopt, std::nullopt}, "NULL"},
      {"SELECT MIN(qty), MAX(qty) FROM Items", "qty", {"5", std::nullopt, "-3", "9"}, "-3|9"},
      {"SELECT SUM(amount) FROM Items", "amount", {"1.25", std::nullopt, "2.10"}, "3.35"},
      {"SELECT SUM(qty) FROM Items", "qty", {std::nullopt, std::nullopt}, "NULL"},
      {"SELECT SUM(DISTINCT qty) FROM Items", "qty", {"2", "2", "3"}, "5"},
      {"SELECT SUM(small) FROM Items", "small", {"32767", "32767", "2"}, "65536"},
      {"SELECT SUM(ratio) FROM Items", "ratio", {"0.5", "0.25"}, "0.75"},
      {"SELECT AVG(qty) FROM Items", "qty", {"1", "2"}, "1"},
      {"SELECT AVG(amount) FROM Items", "amount", {"1.00", "2.00", std::nullopt, "4.00"},
       "2.33"},
      {"SELECT STDDEV(small) FROM Items", "small", {"200", "200"}, "0"},
      {"SELECT STDDEV(qty) FROM Items", "qty", {"2", "4", "4", "4", "5", "5", "7", "9"},
       "2.1380899352994"},
      {"SELECT SUM(qty) + 1 FROM Items", "qty", {"2", "3"}, "6"},
  };
  for (const GroupCase& c : cases)
    EXPECT_EQ(Joined(OneGroup(c.sql, c.column, c.cells)), c.expected) << c.sql;
}

// The square of 200 is 40000, already past the 16-bit limit of 32767, so the three rows reach
// 120000 only if the squares are accumulated in a wider type.
TEST(LocalAggregates, SumOfSquaresOfSmallIntegersIsKeptInTheHiddenColumn) {
  ItemsRun run("SELECT STDDEV(small) FROM Items");
  ASSERT_EQ(run.error, "");
  LocalSession local;
  GroupRun group(local.evaluator, local.context, run.SelectList());
  ItemsRow row;
  group.BeginGroup();
  for (int i = 0; i < 3; ++i) group.Add(row.Set("small", "200").Values());
  group.EndGroup();
  // Hidden columns after the STDDEV: SUM, sum of squares, COUNT.
  ASSERT_EQ(run.SelectList()->ItemCount(), 4);
  // Result values sit one place after their select list index: Item(0) is Value(1), so the hidden
  // columns are Value(2) to Value(4).
  EXPECT_EQ(group.Result().Value(3)->AsFloat(), 120000.0);
  EXPECT_EQ(group.Result().Value(2)->AsLargeInt(), 600);
  EXPECT_EQ(group.Result().Value(4)->AsInteger(), 3);
}

TEST(LocalAggregates, EveryGroupStartsAfresh) {
  ItemsRun run("SELECT COUNT(DISTINCT qty), LIST(DISTINCT name), SUM(qty) FROM Items");
  ASSERT_EQ(run.error, "");
  LocalSession local;
  GroupRun group(local.evaluator, local.context, run.SelectList());
  ItemsRow row;
  // Both passes share one GroupRun and must agree. A sum carried over would show 8 in the second
  // pass, and remembered DISTINCT values would change the count or the list.
  for (int pass = 0; pass < 2; ++pass) {
    group.BeginGroup();
    for (const char* qty : {"1", "2", "1"}) group.Add(row.Set("qty", qty).Set("name", "x").Values());
    EXPECT_EQ(Joined(group.EndGroup()), "2|x|4") << "group " << pass + 1;
  }
}

// Each case passes its limit narrowly: 2^62 twice is 2^63, one above the largest 64-bit integer;
// the negative pair ends one below the smallest; and 922337203685478.00 held with four decimals is
// 9223372036854780000, above 9223372036854775807.
TEST(LocalAggregates, ASumLeavingItsTypeRaisesInsteadOfWrapping) {
  const std::vector<GroupCase> cases = {
      {"SELECT SUM(big) FROM Items", "big", {"4611686018427387904", "4611686018427387904"}, ""},
      {"SELECT SUM(big) FROM Items", "big", {"-9223372036854775807", "-2"}, ""},
      {"SELECT SUM(amount) FROM Items", "amount", {"922337203685477.00", "1.00"}, ""},
  };
  for (const GroupCase& c : cases) {
    try {
      // The error may come from adding a row or from ending the group; both happen inside this
      // call, and the returned texts do not matter.
      OneGroup(c.sql, c.column, c.cells);
      ADD_FAILURE() << c.sql << " did not raise";
    } catch (const EKVNException& error) {
      EXPECT_EQ(error.ErrorCode(), 1011) << c.sql;
      // Only the fixed part of the message is compared, since the value and the type name around
      // it differ by case.
      EXPECT_NE(error.ErrorMsg().find("out of the range of permissible values"),
                std::string::npos)
          << error.ErrorMsg();
    }
  }
}

TEST(LocalAggregates, AnIntegerSumOfSmallIntegersRaisesPastItsRange) {
  ItemsRun run("SELECT SUM(small) FROM Items");
  ASSERT_EQ(run.error, "");
  // The row count below is worked out from the 32-bit limit, so it means nothing unless the sum
  // has this type.
  ASSERT_EQ(run.SelectList()->Item(0)->DataType, kTypeInteger);
  LocalSession local;
  GroupRun group(local.evaluator, local.context, run.SelectList());
  ItemsRow row;
  row.Set("small", "32767");
  group.BeginGroup();
  // 2147483647 / 32767 is 65538 rows, which add up to 2147483646, just one short of the limit; any
  // further row must raise.
  const std::int64_t rows_that_fit = INT32_MAX / 32767;
  for (std::int64_t i = 0; i < rows_that_fit; ++i) group.Add(row.Values());
  // The running sum is read from the result row while the group is still open, proving that the
  // last fitting row was accepted.
  EXPECT_EQ(group.Result().Value(1)->AsLargeInt(), rows_that_fit * 32767);
  try {
    group.Add(row.Values());
    ADD_FAILURE() << "the sum wrapped";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1011);
  }
}

// One million rows through the evaluator against the same sums, counts and extremes computed
// in plain C++; Decimal sums are exact to the last cent.
TEST(LocalAggregates, AMillionRowsAgreeWithAPlainComputation) {
  ItemsRun run(
      "SELECT COUNT(*), COUNT(qty), SUM(qty), MIN(qty), MAX(qty), SUM(amount), AVG(amount), "
      "SUM(ratio), MAX(big) FROM Items");
  ASSERT_EQ(run.error, "");
  LocalSession local;
  GroupRun group(local.evaluator, local.context, run.SelectList());
  ItemsRow row;
  TKVNValues& values = row.Values();
  // The column values are looked up once and overwritten in place for each row, which avoids a
  // name lookup and text conversion a million times over.
  TKVNValue& qty = *values.Value(ItemsColumnIndex("qty"));
  TKVNValue& amount = *values.Value(ItemsColumnIndex("amount"));
  TKVNValue& ratio = *values.Value(ItemsColumnIndex("ratio"));
  TKVNValue& big = *values.Value(ItemsColumnIndex("big"));

  // The fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937_64 random(20261212);
  std::int64_t count = 0, count_qty = 0, sum_qty = 0;
  // Starting at the opposite extremes lets the first non-NULL value replace both.
  std::int32_t min_qty = INT32_MAX, max_qty = INT32_MIN;
  std::int64_t sum_cents = 0, max_big = INT64_MIN;
  double sum_ratio = 0;
  group.BeginGroup();
  constexpr int kRows = 1'000'000;
  for (int i = 0; i < kRows; ++i) {
    ++count;
    // About one row in ten has a NULL qty; it counts for COUNT(*) but stays out of the other qty
    // aggregates.
    if (random() % 10 == 0) {
      qty.SetIsNull(true);
    } else {
      // Values run from -1000000 to 1000000, so the total can outgrow 32 bits and is compared as a
      // 64-bit integer.
      const auto value = static_cast<std::int32_t>(random() % 2'000'001) - 1'000'000;
      qty.SetAsInteger(value);
      ++count_qty;
      sum_qty += value;
      min_qty = std::min(min_qty, value);
      max_qty = std::max(max_qty, value);
    }
    const auto cents = static_cast<std::int64_t>(random() % 200'000'001) - 100'000'000;
    amount.SetAsDecimal(cents * 100);  // the image carries four decimals
    sum_cents += cents;
    // Multiples of 1/1024 are exact in a double, and the total stays below 10^12 such units, well
    // within 2^53. No addition rounds, which is why the sums can be compared for equality.
    const double fraction = static_cast<double>(random() % 1'000'000) / 1024.0;
    ratio.SetAsFloat(fraction);
    sum_ratio += fraction;
    // The shift clears the top bit, so the value fits a signed 64-bit integer and is never
    // negative. Only MAX is taken of this column, as a sum would soon overflow.
    const auto wide = static_cast<std::int64_t>(random() >> 1);
    big.SetAsLargeInt(wide);
    max_big = std::max(max_big, wide);
    group.Add(values);
  }
  group.EndGroup();
  // Reads the typed value of the expression under a select item, counted from 0, instead of its
  // text.
  auto column = [&](int i) -> TKVNValue& { return *run.SelectList()->Item(i)->Item(0)->Value; };
  EXPECT_EQ(column(0).AsLargeInt(), count);
  EXPECT_EQ(column(1).AsLargeInt(), count_qty);
  EXPECT_EQ(column(2).AsLargeInt(), sum_qty);
  EXPECT_EQ(column(3).AsInteger(), min_qty);
  EXPECT_EQ(column(4).AsInteger(), max_qty);
  EXPECT_EQ(column(5).AsDecimal(), sum_cents * 100);
  // The amount is never NULL, so the count of all rows is the right divisor.
  const double exact_average = static_cast<double>(sum_cents) / 100.0 / static_cast<double>(count);
  // The average is kept to whole cents, so it may differ from the exact quotient by up to half a
  // cent.
  EXPECT_NEAR(static_cast<double>(column(6).AsDecimal()) / 10000.0, exact_average, 0.005);
  EXPECT_EQ(column(7).AsFloat(), sum_ratio);
  EXPECT_EQ(column(8).AsLargeInt(), max_big);
}

}  // namespace
}  // namespace kvn::test
