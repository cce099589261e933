#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/sql/computed_row_expr.h"
#include "evaluator_test_support.h"
#include "tests/dbengine/foundation/error_code_support.h"
#include "tests/dbengine/foundation/row_test_support.h"

namespace kvn {
namespace {

// A column's computed expression as the catalog keeps it: it owns its tree.
class ColumnExpression : public TKVNExpr {
 public:
  explicit ColumnExpression(std::string_view text) : parsed_(text) { SetTree(parsed_.Root()); }
  std::string GetDescription() const override { return "computed expression of the column"; }

 private:
  test::Evaluated parsed_;  // parsed and validated against the evaluator tests' table T
};

std::string Evaluate(TKVNExpr& expression, test::RowEvaluator& evaluator) {
  evaluator.Evaluate(*expression.Tree);
  return test::Show(*expression.Tree->Value);
}

TEST(ComputedRowValueExpr, SharesTheColumnTreeAndNamesItselfAfterTheColumnExpression) {
  ColumnExpression column("c_int * 2");
  test::RowEvaluator evaluator(true);
  evaluator.row["c_int"] = "4";
  {
    TKVNComputedRowValueExpr first(column);
    EXPECT_EQ(first.Tree, column.Tree);
    EXPECT_FALSE(first.OwnsTree());
    EXPECT_EQ(first.GetDescription(), "computed expression of the column");
    EXPECT_EQ(Evaluate(first, evaluator), "8");

    // Another assignment only lets go of the tree it had; the column's stays whole.
    ColumnExpression other("c_int + 1");
    first.Assign(other);
    EXPECT_EQ(first.Tree, other.Tree);
    EXPECT_EQ(Evaluate(first, evaluator), "5");
  }
  // Gone without freeing the column's tree.
  ASSERT_NE(column.Tree, nullptr);
  EXPECT_EQ(Evaluate(column, evaluator), "8");
  TKVNComputedRowValueExpr unassigned;
  EXPECT_EQ(unassigned.GetDescription(), "expression");
}

// Row values whose computed columns run their expressions through the evaluator, with the
// row's columns standing in for T's c_int and c_var20.
class EvaluatedRow : public TKVNRowValues {
 public:
  explicit EvaluatedRow(TKVNRowLayout* columns) : TKVNRowValues(columns), evaluator(true) {
    CreateValues();
  }
  void ReadBlob(std::int32_t, TKVNMemoryStream&, bool) override {}
  void WriteBlob(bool, std::int32_t&, std::int32_t&, std::int32_t, TKVNMemoryStream&) override {}
  void EvaluateExpr(TKVNExpr* expression, TKVNValue& result) override {
    ++evaluations;
    expressions.push_back(expression);
    evaluator.row["c_int"] = Text(0);
    evaluator.row["c_var20"] = Text(1);
    evaluator.Evaluate(*expression->Tree);
    result.Assign(*expression->Tree->Value);
  }
  std::optional<std::string> Text(std::int32_t index) {
    if (Value(index)->IsNull()) return std::nullopt;
    return Value(index)->AsString();
  }
  std::int32_t evaluations = 0;
  std::vector<TKVNExpr*> expressions;
  test::RowEvaluator evaluator;
};

// Count INTEGER, Name VARCHAR(20), Twice computed as c_int * 2, Short VARCHAR(3) computed as
// c_var20.
class ComputedRowTest : public ::testing::Test {
 protected:
  ComputedRowTest() : twice("c_int * 2"), short_name("c_var20") {
    table.Add("Count", kTypeInteger, 0, 0).dependents = {2};
    table.Add("Name", kTypeCharacter, kSubTypeVarying, 20).dependents = {3};
    Computed(table.Add("Twice", kTypeInteger, 0, 0), twice);
    Computed(table.Add("Short", kTypeCharacter, kSubTypeVarying, 3), short_name);
    buffer.SetSize(table.RowSize());
    row = std::make_unique<EvaluatedRow>(&table);
    row->SetRowBuffer(&buffer);
    row->SetAllNull();
  }
  static void Computed(testing::FakeColumn& column, const ColumnExpression& expression) {
    column.computed = true;
    column.row_value_expr = [&expression] {
      return std::make_shared<TKVNComputedRowValueExpr>(expression);
    };
  }

  ColumnExpression twice;
  ColumnExpression short_name;
  testing::FakeTable table;
  TKVNMemoryStream buffer;
  std::unique_ptr<EvaluatedRow> row;
};

TEST_F(ComputedRowTest, EachValueEvaluatesItsColumnTreeOnceBetweenChanges) {
  row->Value(0)->SetAsInteger(21);
  EXPECT_EQ(row->Value(2)->AsInteger(), 42);
  EXPECT_EQ(row->Value(2)->AsInteger(), 42);
  EXPECT_EQ(row->evaluations, 1);
  ASSERT_EQ(row->expressions.size(), 1u);
  EXPECT_EQ(row->expressions[0]->Tree, twice.Tree);
  EXPECT_EQ(row->expressions[0]->GetDescription(), "computed expression of the column");

  row->Value(0)->SetAsInteger(5);
  EXPECT_EQ(row->Value(2)->AsInteger(), 10);
  EXPECT_EQ(row->evaluations, 2);

  // Clearing the row's marks takes the computed value's mark off, set when its column's input
  // changed, and makes it work its result out again; an unmarked one is made stale alike.
  auto& twice_value = static_cast<TKVNRowValue&>(*row->Value(2));
  EXPECT_TRUE(twice_value.Modified());
  row->ClearModified();
  EXPECT_FALSE(twice_value.Modified());
  EXPECT_EQ(row->Value(2)->AsInteger(), 10);
  EXPECT_EQ(row->evaluations, 3);
  row->ClearModified();
  EXPECT_FALSE(twice_value.Modified());
  EXPECT_EQ(row->Value(2)->AsString(), "10");
  EXPECT_EQ(row->evaluations, 4);

  // A second row over the same columns computes with its own expression over the same tree.
  TKVNMemoryStream other_buffer;
  other_buffer.SetSize(table.RowSize());
  EvaluatedRow other(&table);
  other.SetRowBuffer(&other_buffer);
  other.SetAllNull();
  other.Value(0)->SetAsInteger(1);
  EXPECT_EQ(other.Value(2)->AsInteger(), 2);
  EXPECT_NE(other.expressions[0], row->expressions[0]);
  EXPECT_EQ(other.expressions[0]->Tree, twice.Tree);
}

TEST_F(ComputedRowTest, TheResultIsLimitedToTheDeclaredLength) {
  struct Case {
    const char* name;
    const char* shown;  // nullptr: refused as truncation
  };
  const Case cases[] = {
      {"ab", "ab"},
      {"abc    ", "abc"},  // blanks beyond the length go silently
      {"abcd", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    row->Value(1)->SetAsString(c.name);
    if (c.shown == nullptr) {
      EXPECT_EQ(testing::ErrorCodeOf([&] { row->Value(3)->AsString(); }), 1011);
    } else {
      EXPECT_EQ(row->Value(3)->AsString(), c.shown);
    }
  }
}

// The text of a computed number is the text a plain value of the column's type holds for the
// same number, whichever width the column has; it is worked out once for the row, however the
// value is read, and again after the row changes.
TEST(ComputedRowText, IsThePlainValueTextOfEachTypeEvaluatedOncePerRow) {
  ColumnExpression less("c_int - 1");
  ColumnExpression name("c_var20");
  testing::FakeTable table;
  table.Add("Count", kTypeInteger, 0, 0).dependents = {2, 3, 4, 5, 6};
  table.Add("Name", kTypeCharacter, kSubTypeVarying, 20);
  const std::int32_t types[] = {kTypeSmallInt, kTypeInteger, kTypeBigInt, kTypeFloat,
                                kTypeDecimal};
  for (const std::int32_t type : types) {
    testing::FakeColumn& column = table.Add("Less", type, 0, 0);
    column.computed = true;
    column.row_value_expr = [&less] { return std::make_shared<TKVNComputedRowValueExpr>(less); };
  }
  testing::FakeColumn& copied = table.Add("Copied", kTypeCharacter, kSubTypeVarying, 20);
  copied.computed = true;
  copied.row_value_expr = [&name] { return std::make_shared<TKVNComputedRowValueExpr>(name); };
  TKVNMemoryStream buffer;
  buffer.SetSize(table.RowSize());
  EvaluatedRow row(&table);
  row.SetRowBuffer(&buffer);
  row.SetAllNull();
  row.Value(1)->SetAsString("Tree");

  const std::int32_t counts[] = {1, 0, -32767, 32768, 123457};
  std::int32_t evaluations = 0;
  for (const std::int32_t count : counts) {
    SCOPED_TRACE(count);
    row.Value(0)->SetAsInteger(count);
    for (std::int32_t i = 2; i < 7; ++i) {
      SCOPED_TRACE(i);
      TKVNValue& value = *row.Value(i);
      const std::int32_t type = value.DataType();
      if (type == kTypeSmallInt && (count - 1 < -32768 || count - 1 > 32767)) continue;
      const std::string text = value.AsString();
      EXPECT_EQ(value.AsString(), text);
      TKVNContainedValue plain;
      plain.SetDataType(type);
      plain.SetAsLargeInt(count - 1);
      EXPECT_EQ(text, plain.AsString());
      if (type == kTypeSmallInt || type == kTypeInteger || type == kTypeBigInt) {
        EXPECT_EQ(text, std::to_string(count - 1));
      }
      ++evaluations;
    }
    EXPECT_EQ(row.evaluations, evaluations);
  }
  EXPECT_EQ(row.Value(7)->AsString(), "Tree");
}

}  // namespace
}  // namespace kvn
