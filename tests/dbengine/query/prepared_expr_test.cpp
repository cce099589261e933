// The prepared form against the evaluator it stands for: the same conditions and expressions
// over the same rows give the same values, NULLs and errors, whether the row is read in place
// or through the node values.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/query/prepared_expr.h"
#include "query_test_support.h"

namespace kvn::test {
namespace {

// The value as text or the error's number.
template <typename Run>
std::string Outcome(TKVNExprToken& root, Run&& run) {
  try {
    run();
    return Shown(*root.Value);
  } catch (const EKVNException& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
}

const char* const kExpressions[] = {
    "qty * small + 5 > 1000 AND name LIKE 'a%c%' AND qty <> 7",
    "qty + small",
    "qty * qty",
    "big * qty - 3",
    "big + big",
    "small * small",
    "ratio * 2 + qty",
    "ratio > 0.5 OR qty < 0",
    "NOT (qty >= small)",
    "qty = small OR name IS NULL",
    "name IS NOT NULL AND big IS NULL",
    "name NOT LIKE '%b_'",
    "name_ci LIKE 'A%'",
    "name",
    "name = name_ci",
    "qty > 2.5",
    "amount * 2 > 1",
    "(qty > 0 AND small > 0) OR (ratio < 1 AND NOT (big > 0))",
    "name <> '' AND name_ci = 'abc'",
    "name < name_ci OR name >= 'b'",
    "name_ci > 'AB' AND name_ci <= 'CAB'",
    "name_ci = name",
    "NOT (name = 'a') OR qty IS NULL",
    "IF(name <> '' AND qty > 0, 0, IF(name_ci = 'ABC', 2, 4))",
    "IF(name = 'abc', big, qty) + 1",
    "IF(ratio > 1, small, qty) * 70000",
    "IF(name IS NULL, small, small - 1)",
    "IF(qty > small, qty, 2147483647) + 1",
    "(qty > 0) = (small > 0) OR (name = 'a') <> FALSE",
    "(big < 0) = TRUE AND (ratio > 1) <> (name_ci IS NULL)",
    "NOT (name = name_ci) = FALSE",
    "name = '' OR name_ci <> ''",
    "name > '' AND '' < name_ci",
    "name_ci >= '' AND name <= ''",
    "qty - 1",
    "qty * 100000",
    "small - 1",
    "big - 1",
    "1 - big",
    "qty + 1",
    "small * 300",
    "big + 1",
    "IF(name <> '' AND qty = 0, 0, IF(name_ci <> '' AND small = 0, 2, IF(big > 0, 3, 4)))",
    "CAST(name AS VARCHAR(2))",
    "CAST(name_ci AS VARCHAR(20))",
    "CAST(name_ci AS VARCHAR(3)) = 'ABC'",
    "CAST(name AS VARCHAR(2)) = 'ab' OR CAST(name_ci AS VARCHAR(1)) >= name",
    "CAST('abcdef' AS VARCHAR(3))",
    "CAST(qty AS VARCHAR(3))",
    "CAST(name AS CHAR(3))",
    "IF(name <> '', name_ci, '')",
    "IF(qty > 0, name, 'a text longer than any name')",
    "IF(small > 0 OR name = 'a', name, name_ci) = 'abc'",
    "CAST(IF(name <> '' OR qty > 0, name_ci, '') AS VARCHAR(1))",
    "CAST(IF(big > 0, name, NULL) AS VARCHAR(2))",
    "CAST(CAST(name AS VARCHAR(3)) AS VARCHAR(2))",
    "name = 'ab '",
    "name_ci = 'ABC  ' OR name_ci < 'B'",
    "name >= '  ' AND name < 'ac'",
    "CAST(name AS VARCHAR(2)) > 'ab'",
    "name_ci <> 'a' AND name_ci >= ''",
    "name < '' OR name_ci < '   ' OR IF(name > '  ', name_ci <= ' ', name <> '')",
    "name_ci = '\xc9T\xc9' OR (name_ci > '\xe9t' AND name <> 'abc') OR name_ci <= '\xc9T'",
    "qty < 0 AND small > 0 AND qty * qty > 0",
    "name = 'abc' AND (small < 0 AND (big IS NOT NULL AND ratio > 1)) AND qty <> 3",
    "IF(name <> '' AND name_ci = '' AND qty > 0, 0, IF(name_ci <> '' AND small = 0, 2, 4))",
    "IF(name_ci = '' AND name > 'b' AND big > 0, 'yes', IF(qty > 0, 'no', name))",
    // Chains of one operator, nested either way, whose operands may be NULL or raise an error:
    // the first operand that decides stops the chain before the error.
    "name IS NULL OR qty > 3 OR small < 0 OR big = 1",
    "(qty > 0 OR small > 0) OR (name = 'a' OR (big > 0 OR ratio > 1))",
    "qty > 0 AND (small > 0 AND (name <> 'a' AND big > 0)) AND ratio < 2",
    "small > 0 AND qty * 100000 > 1 AND name IS NOT NULL",
    "small < 0 OR qty * 100000 > 1 OR name IS NULL",
    "(qty > 0 AND small > 0 AND big > 0) OR (name = 'abc' AND name_ci <> '' AND ratio > 1)",
    "NOT (qty > 0 OR small > 0 OR name IS NULL) AND big IS NOT NULL AND ratio > 1",
    // Chains of one operator whose operands all test a text column against blanks, NULLs,
    // blanks alone and texts ending in a blank among the rows.
    "name <> '' AND name_ci = '' AND name >= '  '",
    "name = '' OR (name_ci <> '  ' OR (name < '' OR name_ci > ''))",
    "(name_ci = '' AND name <> '') AND (name_ci <= ' ' AND name > '')",
    "name_ci < '' OR name = ' ' OR name_ci >= ''",
    "IF(name <> '' AND name_ci = '' AND name <> ' ', 0, IF(name_ci <> '' AND name = '', 2, 4))",
    "NOT (name = '' AND name_ci = '') OR (name IS NULL AND name_ci <> '')",
    // IFs over whole numbers whose conditions are such chains and whose branches are constants
    // or such IFs in turn, nested either way and naming a column in several tests, and beside
    // an IF whose branch is no constant; each row's answer follows from whether each text is
    // NULL, blank or filled.
    "IF(name = '' OR name_ci = '', IF(name <> '', 1, 2), IF(name_ci = ' ' AND name >= '', 3, 4))",
    "IF(name_ci > '', -1, IF(name <= ' ', 9223372036854775807, IF(name < '' OR name_ci = '', 5, 6)))",
    "IF(name <> '' AND name_ci = '', IF(name_ci IS NULL, 7, 8), IF(name = '', 1, 2))",
    "IF(name <> '', qty, IF(name_ci = '', 1, 2))",
    "IF(name = '', 1, 2) + small",
};

std::optional<std::string> MaybeNull(std::mt19937& random, std::string value) {
  if (random() % 6 == 0) return std::nullopt;
  return value;
}

void FillRandomRow(std::mt19937& random, ItemsRow& row) {
  static const char* const kWords[] = {"abc", "ac", "Abcd", "bab", "cab", "a",   "",
                                       "xbz", "  ", "ab ", "\xe9t\xc9", "\xc9T"};
  constexpr auto kWordCount = static_cast<unsigned>(std::size(kWords));
  const auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::to_string(low + static_cast<std::int64_t>(random() % (high - low + 1)));
  };
  row.Clear();
  row.Set("qty", MaybeNull(random, random() % 20 == 0 ? "2147483647" : pick(-60000, 60000)));
  row.Set("small", MaybeNull(random, random() % 20 == 0 ? "-32768" : pick(-200, 200)));
  row.Set("big", MaybeNull(random, random() % 10 == 0 ? "9223372036854775807" : pick(-9, 9)));
  row.Set("ratio", MaybeNull(random, std::to_string(static_cast<double>(random() % 400) / 100)));
  row.Set("amount", MaybeNull(random, pick(-500, 500) + ".25"));
  row.Set("name", MaybeNull(random, kWords[random() % kWordCount]));
  row.Set("name_ci", MaybeNull(random, kWords[random() % kWordCount]));
}

// A current row that is a plain value list of Items' columns, whose columns are read through
// their node values rather than in place.
class PlainItemsRow {
 public:
  PlainItemsRow() {
    for (const ItemsColumn& c : kItemsColumns) {
      auto* value = new TKVNContainedValue();
      value->SetDataType(c.column.type);
      value->SetSubType(c.column.sub_type);
      value->SetLength(c.column.length);
      value->SetScale(c.column.scale);
      values_.Add(value);
    }
  }
  // The same values as the row's.
  void CopyOf(ItemsRow& row) {
    for (std::int32_t i = 0; i < values_.Count(); ++i) {
      TKVNValue& from = *row.Values().Value(i);
      if (from.IsNull())
        values_.Value(i)->SetIsNull(true);
      else
        values_.Value(i)->Assign(from);
    }
  }
  TKVNValues& Values() { return values_; }

 private:
  TKVNValues values_;
};

// The text run over random rows through the evaluator and through the prepared form gives the
// same outcome row by row, with each row read in place and then read through the node values;
// partial_length, when given, is the root comparison's, as a filter's pattern with a wildcard
// sets it.
void ExpectAgreementRowByRow(const char* text, std::int32_t partial_length = 0) {
  ItemsRun generic_run(text);
  ItemsRun prepared_run(text);
  ASSERT_EQ(generic_run.error, "") << text;
  generic_run.Root()->PartialLength = partial_length;
  prepared_run.Root()->PartialLength = partial_length;
  LocalSession local;
  local.evaluator.Prepare(generic_run.Root());
  TKVNPreparedExpr prepared(local.evaluator, *prepared_run.Root());
  std::mt19937 random(7);
  ItemsRow row;
  PlainItemsRow plain;
  for (int i = 0; i < 400; ++i) {
    FillRandomRow(random, row);
    plain.CopyOf(row);
    for (const bool in_place : {true, false}) {
      local.context.CurrentRow = in_place ? &row.Values() : &plain.Values();
      const char* read = in_place ? ", in place" : ", through the node values";
      const std::string expected = Outcome(*generic_run.Root(), [&] {
        local.evaluator.Evaluate(*generic_run.Root());
      });
      const std::string got = Outcome(*prepared_run.Root(), [&] { prepared.Evaluate(); });
      ASSERT_EQ(got, expected) << text << ", row " << i << read;
      if (prepared_run.Root()->DataType == kTypeBoolean && expected.rfind("error", 0) != 0) {
        EXPECT_EQ(prepared.IsTrue(), expected == "TRUE") << text << ", row " << i << read;
      }
    }
  }
}

TEST(PreparedExpr, AgreesWithTheEvaluatorRowByRow) {
  for (const char* text : kExpressions) ExpectAgreementRowByRow(text);
}

// A text compared with a constant under a partial length compares only that many characters,
// blanks included, in the column's case rule.
TEST(PreparedExpr, TextAgainstAConstantAgreesUnderAPartialLength) {
  struct Case {
    const char* text;
    std::int32_t partial_length;
  };
  const Case cases[] = {
      {"name = 'ab'", 2},       {"name <> 'ab '", 3}, {"name_ci = 'AB'", 1},
      {"name_ci <> 'abcd'", 3}, {"name < 'b'", 1},    {"name = ''", 2},
  };
  for (const Case& c : cases) ExpectAgreementRowByRow(c.text, c.partial_length);
}

// Items with a truth-value column after its own, for conditions that test one.
constexpr TypedColumn kFlagColumn{"flag", kTypeBoolean, 0, 0, 0};
constexpr auto kFlagIndex = static_cast<std::int32_t>(std::size(kItemsColumns));

class FlagsExpression : public ItemsExpression {
 public:
  const TypedColumn* FindColumn(const std::string& name, std::int32_t& collation) override {
    if (!EqualsIgnoreCase(name, kFlagColumn.name))
      return ItemsExpression::FindColumn(name, collation);
    collation = 0;
    return &kFlagColumn;
  }
  void BindName(TKVNExprToken* node, std::uint8_t kind) override {
    ItemsExpression::BindName(node, kind);
    if (kind == kKindColumnRef && EqualsIgnoreCase(node->Name, kFlagColumn.name))
      node->Ordinal = kFlagIndex;
  }
};

struct FlagsRun {
  explicit FlagsRun(std::string_view text) : validator(true) {
    expression.SetText(text);
    parser.Initialize(expression);
    expression.Tree = parser.ParseExpression(kAllowParameters | kAllowRowValues);
    validator.SetExpression(&expression);
    validator.Validate();
  }
  FlagsExpression expression;
  TKVNExprParser parser;
  TKVNExprValidater validator;
};

// Enters nothing: the tests' context is installed already.
class NoEntry final : public TKVNPreparedExpr::ContextEntry {
 public:
  void Enter() override {}
};

// A condition over a row in place that comes down to tests of the row's own columns answers
// through those tests as the evaluator and the prepared form do, over rows with NULLs, empty
// texts, texts of blanks alone or ending in blanks, and letters that differ only in case; a
// row shorter than the columns read is left to the prepared form. A condition with any other
// node, or with more tests than are taken, does not come down to them.
TEST(PreparedExpr, ColumnTestsAnswerAsTheConditionInPlace) {
  struct Case {
    const char* text;
    bool tests;
  };
  const Case cases[] = {
      {"NOT flag OR name_ci = 'ab'", true},
      {"flag", true},
      {"NOT flag", true},
      {"flag = FALSE OR name = 'abc'", true},
      {"flag <> TRUE AND name_ci <> 'AB '", true},
      {"NOT (flag AND name >= 'b')", true},
      {"name_ci < 'B' OR name_ci > 'CAB'", true},
      {"name_ci = '\xc9T\xc9' OR name = '\xe9t\xc9'", true},
      {"name = '' OR name_ci <> ''", true},
      {"(name = 'ab ' OR flag) AND NOT (name_ci = '' AND flag = FALSE)", true},
      {"name = 'abc' AND name_ci = 'ABC' AND flag AND name <> 'a' AND name_ci <> 'b' AND "
       "NOT flag",
       true},
      {"name = 'abc' AND name_ci = 'ABC' AND flag AND name <> 'a' AND name_ci <> 'b' AND "
       "name > 'c' AND NOT flag",
       false},
      {"flag OR qty > 0", false},
      {"flag OR name IS NULL", false},
      {"name LIKE 'a%' OR NOT flag", false},
      {"flag = (name = 'a')", false},
  };
  static const char* const kWords[] = {"abc", "ABC", "ab", "ab ", "Ab", "",  "  ",
                                       "b",   "cab", "CAB", "\xe9t\xc9", "\xc9T\xc9"};
  std::unique_ptr<testing::RowLayoutDouble> layout = ItemsLayout();
  layout->Add(kFlagColumn.name, kTypeBoolean);
  testing::RowValuesDouble row(*layout);
  NoEntry entry;
  for (const Case& c : cases) {
    FlagsRun generic_run(c.text);
    FlagsRun prepared_run(c.text);
    LocalSession local;
    local.evaluator.Prepare(generic_run.expression.Tree);
    TKVNPreparedExpr prepared(local.evaluator, *prepared_run.expression.Tree);
    local.context.CurrentRow = &row;
    std::mt19937 random(11);
    TKVNColumnTests tests;
    for (int i = 0; i < 300; ++i) {
      row.SetAllNull();
      for (const char* column : {"name", "name_ci"}) {
        if (random() % 5 != 0)
          row.Value(ItemsColumnIndex(column))->SetAsString(kWords[random() % std::size(kWords)]);
      }
      if (random() % 4 != 0) row.Value(kFlagIndex)->SetAsBoolean(random() % 2 == 0);
      local.evaluator.Evaluate(*generic_run.expression.Tree);
      const std::string expected = Shown(*generic_run.expression.Tree->Value);
      // The first row binds the prepared form's columns to the row's layout.
      ASSERT_EQ(prepared.IsTrue(), expected == "TRUE") << c.text << ", row " << i;
      ASSERT_TRUE(prepared.ConditionInPlaceOver(&row)) << c.text;
      if (i == 0) {
        ASSERT_EQ(prepared.ColumnTestsOf(tests), c.tests) << c.text;
        if (!c.tests) break;
        bool holds = false;
        EXPECT_FALSE(tests.HoldsAt(row.Buffer().GetMemory(), 0, holds)) << c.text;
      }
      const TKVNMemoryStream& bytes = row.Buffer();
      bool holds = false;
      ASSERT_TRUE(tests.HoldsAt(bytes.GetMemory(), bytes.GetSize(), holds)) << c.text;
      EXPECT_EQ(holds, expected == "TRUE") << c.text << ", row " << i << ": " << expected;
      EXPECT_EQ(prepared.IsTrueInPlace(bytes, entry), holds) << c.text << ", row " << i;
    }
    local.evaluator.Unprepare(generic_run.expression.Tree);
  }
}

TEST(PreparedExpr, RunsNativelyWhereItCanAndReadsOtherRowsThroughTheNodes) {
  ItemsRun run("qty * small + 5 > 1000 AND name LIKE 'a%c%' AND qty <> 7");
  ASSERT_EQ(run.error, "");
  LocalSession local;
  TKVNPreparedExpr prepared(local.evaluator, *run.Root());
  EXPECT_EQ(prepared.NativeStepCount(), 14);

  // A current row that is a plain value list: the columns are read through their values.
  PlainItemsRow plain_row;
  TKVNValues& plain = plain_row.Values();
  plain.Value(ItemsColumnIndex("qty"))->SetAsInteger(100);
  plain.Value(ItemsColumnIndex("small"))->SetAsInteger(20);
  plain.Value(ItemsColumnIndex("name"))->SetAsString("abc");
  local.context.CurrentRow = &plain;
  EXPECT_TRUE(prepared.IsTrue());
  plain.Value(ItemsColumnIndex("name"))->SetAsString("bc");
  EXPECT_FALSE(prepared.IsTrue());

  // Back on a row buffer, then on one whose layout differs: the columns follow each.
  ItemsRow row;
  row.Set("qty", "100").Set("small", "20").Set("name", "abc");
  local.context.CurrentRow = &row.Values();
  EXPECT_TRUE(prepared.IsTrue());
  testing::RowLayoutDouble other;
  other.Add("grp", kTypeInteger);
  other.Add("qty", kTypeBigInt);  // another type at qty's place: read through the values
  for (std::int32_t i = 2; i < static_cast<std::int32_t>(std::size(kItemsColumns)); ++i) {
    const ItemsColumn& c = kItemsColumns[i];
    other.Add(c.column.name, c.column.type, c.column.sub_type, c.column.length, c.column.scale,
              c.collation);
  }
  testing::RowValuesDouble other_row(other);
  other_row.Value(1)->SetAsLargeInt(100);
  other_row.Value(ItemsColumnIndex("small"))->SetAsInteger(20);
  other_row.Value(ItemsColumnIndex("name"))->SetAsString("axc");
  local.context.CurrentRow = &other_row;
  EXPECT_TRUE(prepared.IsTrue());
}

// Text comparisons, IF over whole numbers or texts and CAST of text to VARCHAR run natively;
// an IF whose condition is no truth value, and a CAST from another type or to a fixed width,
// are left to the evaluator whole.
TEST(PreparedExpr, TextComparisonsAndWholeNumberChoicesRunNatively) {
  struct Case {
    const char* text;
    std::int32_t native;
  };
  const Case cases[] = {
      {"name <> ''", 3},
      {"name_ci = name", 3},
      {"IF(name <> '' AND qty > 0, 0, IF(name_ci = 'ABC', 2, 4))", 15},
      {"IF(qty, 1, 2)", 0},
      {"IF(qty > 0, big, 1)", 6},
      {"CAST(name AS VARCHAR(2))", 2},
      {"IF(name <> '', name_ci, '')", 6},
      {"CAST(IF(name <> '', name_ci, '') AS VARCHAR(9))", 7},
      {"CAST(qty AS VARCHAR(3))", 0},
      {"CAST(name AS CHAR(3))", 0},
  };
  for (const Case& c : cases) {
    ItemsRun run(c.text);
    ASSERT_EQ(run.error, "") << c.text;
    LocalSession local;
    TKVNPreparedExpr prepared(local.evaluator, *run.Root());
    EXPECT_EQ(prepared.NativeStepCount(), c.native) << c.text;
  }
}

// What a row column holds after a run: its bytes and marks, or the error's number.
template <typename Run>
std::string ColumnOutcome(testing::RowValuesDouble& row, Run&& run) {
  row.SetAllNull();
  try {
    run();
  } catch (const EKVNException& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
  TKVNRowValue& column = *row.RowValue(0);
  const TKVNMemoryStream& buffer = row.Buffer();
  return std::string(reinterpret_cast<const char*>(buffer.GetMemory()),
                     static_cast<std::size_t>(buffer.GetSize())) +
         (column.Modified() ? "M" : "-") + (column.PreviousModified() ? "P" : "-") +
         (row.Modified ? "R" : "-");
}

// A prepared item handed to a row column leaves the column as the evaluator's value assigned to
// it would: in a column of the root's own type (whole numbers, floats, truth values and text
// stored straight from the steps, NULLs among them), in text columns too short for the value
// (varying ones refuse it, fixed ones cut it) and in columns of other types (converted).
TEST(PreparedExpr, EvaluateIntoLeavesTheColumnAsAssigningTheRootsValueWould) {
  struct Column {
    std::int32_t type;
    std::int32_t sub_type;
    std::int32_t length;
  };
  for (const char* text : kExpressions) {
    ItemsRun generic_run(text);
    ItemsRun prepared_run(text);
    ASSERT_EQ(generic_run.error, "") << text;
    const TKVNExprToken& root = *prepared_run.Root();
    const Column columns[] = {{root.DataType, root.SubType, root.Length},
                              {kTypeCharacter, kSubTypeVarying, 2},
                              {kTypeCharacter, kSubTypeFixed, 3},
                              {kTypeSmallInt, 0, 0},
                              {kTypeBigInt, 0, 0}};
    for (const Column& c : columns) {
      LocalSession local;
      local.evaluator.Prepare(generic_run.Root());
      TKVNPreparedExpr prepared(local.evaluator, *prepared_run.Root());
      testing::RowLayoutDouble layout;
      layout.Add("out", c.type, c.sub_type, c.length);
      testing::RowValuesDouble expected_row(layout);
      testing::RowValuesDouble got_row(layout);
      std::mt19937 random(11);
      ItemsRow row;
      local.context.CurrentRow = &row.Values();
      for (int i = 0; i < 200; ++i) {
        FillRandomRow(random, row);
        const std::string expected = ColumnOutcome(expected_row, [&] {
          local.evaluator.Evaluate(*generic_run.Root());
          TKVNValue& value = *generic_run.Root()->Value;
          TKVNValue& column = *expected_row.Value(0);
          column.Assign(value.DataType() == column.DataType() ? value.ReadTarget() : value);
        });
        const std::string got = ColumnOutcome(
            got_row, [&] { prepared.EvaluateInto(nullptr, *got_row.RowValue(0)); });
        ASSERT_EQ(got, expected) << text << ", column type " << c.type << "(" << c.length
                                 << "), row " << i;
      }
    }
  }
}

// A CAST to VARCHAR(n) whose text goes straight into a column of its own type: text within n
// bytes as it is, longer text cut at n (blanks and a character of several bytes too), NULL
// and the empty text, over a column, an IF and an operand only the evaluator runs. The column
// ends as the evaluator's value assigned to it would leave it, in the CAST's own type and in
// narrower varying and fixed columns.
TEST(PreparedExpr, CastTextIntoAColumnIsCutOrRefusedAsTheEvaluatorDoes) {
  const char* const expressions[] = {
      "CAST(name AS VARCHAR(5))",
      "CAST(IF(qty > 0, name, name_ci) AS VARCHAR(5))",
      "CAST(UPPER(name) AS VARCHAR(5))",
      "CAST(name AS VARCHAR(20))",
  };
  const std::optional<std::string> texts[] = {
      std::nullopt, "", "abcd", "abcde", "abcdef", "abc  ", "abcde   ", "ab   x", "   ",
      "abcd\xc3\xa9", "a\xc3\xa9", "\xe2\x82\xac\xe2\x82\xac", "abcdefghijklmnopqrst",
  };
  struct Column {
    std::int32_t sub_type;
    std::int32_t length;  // 0: the CAST's own length
  };
  const Column columns[] = {{kSubTypeVarying, 0}, {kSubTypeVarying, 4}, {kSubTypeFixed, 4},
                            {kSubTypeFixed, 8}};
  for (const char* text : expressions) {
    for (const Column& c : columns) {
      ItemsRun generic_run(text);
      ItemsRun prepared_run(text);
      ASSERT_EQ(generic_run.error, "") << text;
      LocalSession local;
      local.evaluator.Prepare(generic_run.Root());
      TKVNPreparedExpr prepared(local.evaluator, *prepared_run.Root());
      testing::RowLayoutDouble layout;
      layout.Add("out", kTypeCharacter, c.sub_type,
                 c.length != 0 ? c.length : prepared_run.Root()->Length);
      testing::RowValuesDouble expected_row(layout);
      testing::RowValuesDouble got_row(layout);
      ItemsRow row;
      local.context.CurrentRow = &row.Values();
      for (const std::optional<std::string>& name : texts) {
        row.Clear();
        row.Set("qty", "1").Set("name", name);
        const std::string expected = ColumnOutcome(expected_row, [&] {
          local.evaluator.Evaluate(*generic_run.Root());
          TKVNValue& value = *generic_run.Root()->Value;
          expected_row.Value(0)->Assign(value.ReadTarget());
        });
        const std::string got = ColumnOutcome(
            got_row, [&] { prepared.EvaluateInto(nullptr, *got_row.RowValue(0)); });
        EXPECT_EQ(got, expected) << text << ", column (" << c.sub_type << ", " << c.length
                                 << "), text " << name.value_or("NULL");
      }
    }
  }
}

// Which trees read nothing but the current row.
TEST(PreparedExpr, ReadsOnlyTheRowTellsRowTreesFromOthers) {
  struct Case {
    const char* text;
    bool row_only;
  };
  const Case cases[] = {
      {"IF(name <> '' AND qty > 0, 0, IF(name_ci = 'ABC', 2, 4))", true},
      {"qty * small + 5 > 1000 AND name LIKE 'a%c%'", true},
      {"name IS NULL OR NOT (qty BETWEEN 1 AND 5)", true},
      {"UPPER(name) = 'A'", false},
      {"IFNULL(qty, 0, qty) > 1", false},
      {"CAST(IF(name <> '', name_ci, '') AS VARCHAR(2)) = 'ab'", true},
      {"CAST(UPPER(name) AS VARCHAR(2))", false},
  };
  for (const Case& c : cases) {
    ItemsRun run(c.text);
    ASSERT_EQ(run.error, "") << c.text;
    EXPECT_EQ(TKVNPreparedExpr::ReadsOnlyTheRow(*run.Root()), c.row_only) << c.text;
  }
}

TEST(PreparedExpr, WithoutStandardNullsEverythingGoesThroughTheEvaluator) {
  ItemsRun run("qty + 1 > 0", false);
  ASSERT_EQ(run.error, "");
  LocalSession local(false);
  TKVNPreparedExpr prepared(local.evaluator, *run.Root());
  EXPECT_EQ(prepared.NativeStepCount(), 0);
  ItemsRow row;
  local.context.CurrentRow = &row.Values();
  prepared.Evaluate();  // a NULL qty takes part as 0
  EXPECT_EQ(Shown(*run.Root()->Value), "TRUE");
}

}  // namespace
}  // namespace kvn::test
