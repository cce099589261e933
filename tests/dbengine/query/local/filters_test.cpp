// Cursor filters over a table written through the open table manager. The main check builds
// random condition trees (comparisons, BETWEEN, IN, LIKE with and without a prefix, IS NULL,
// CONTAINS with words and patterns, AND, OR, NOT, constants) over random rows, lets the filter
// choose its indexes and evaluate, and compares the bitmap with an answer assembled row by row,
// with standard NULL behaviour on and off, fresh and restricting candidates. Seeds are fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/sparse_bitmap.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/query/local/filters.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_rewrites.h"
#include "tests/dbengine/query/local/local_table_fixture.h"

namespace kvn::testing {
namespace {

TKVNBaseTable* AddNotes(TKVNCatalog& catalog) {
  TKVNBaseTable* notes = AddScanTable(
      catalog, "Notes",
      {{"_U", kTypeInteger, 0, 0}, {"_C", kTypeCharacter, kSubTypeVarying, 12}});
  // _C compares byte by byte too: its prefix patterns are tested row by row.
  notes->Columns()->FindColumn("_C", true)->SetCollation(kCollationBinary);
  test::AddManualIndex(*notes, "ByNU", kIndexTypeNormal, {"_N", "_U"});
  return notes;
}

TKVNBaseTable* BuildNotes(TKVNCatalog& catalog) { return FinishTable(catalog, AddNotes(catalog)); }

// The notes with one more index, whose key goes on from _N to the two columns no index of
// their own leads with, _U and _C.
TKVNBaseTable* BuildNotesKeyedOnThree(TKVNCatalog& catalog) {
  TKVNBaseTable* notes = AddNotes(catalog);
  test::AddManualIndex(*notes, "ByNUC", kIndexTypeNormal, {"_N", "_U", "_C"});
  return FinishTable(catalog, notes);
}

struct NoteRow {
  bool live = true;
  std::optional<std::int32_t> n, d, u;
  std::optional<std::string> t, w, c;
};

const char* const kFilterVocabulary[] = {"alpha", "beta", "gamma", "manual", "page", "pages",
                                   "pager", "the",  "ab",    "Alpha",  "BETA", "word"};

constexpr ColumnInfo kN{"_N", kTypeInteger, 0, 0};
constexpr ColumnInfo kD{"_D", kTypeInteger, 0, 0};
constexpr ColumnInfo kU{"_U", kTypeInteger, 0, 0};
constexpr ColumnInfo kT{"_T", kTypeCharacter, kSubTypeVarying, 12};
constexpr ColumnInfo kC{"_C", kTypeCharacter, kSubTypeVarying, 12};
constexpr ColumnInfo kW{"_W", kTypeCharacter, kSubTypeVarying, 200};

// The filters' view of a bare table: its manager and one evaluator.
class TableCursor : public TKVNFilterCursor {
 public:
  TableCursor(TKVNTableManager& table, TKVNLocalExprEvaluator& evaluator)
      : table_(table), evaluator_(evaluator) {}
  TKVNTableManager& FilterTable() override { return table_; }
  TKVNLocalExprEvaluator& FilterEvaluator() override { return evaluator_; }
  std::string FilterTableName() override { return "Notes"; }
  TKVNExprParser* FilterParser() override { return parser; }
  TKVNExprValidater* FilterValidator() override { return validator; }

  TKVNExprParser* parser = nullptr;
  TKVNExprValidater* validator = nullptr;

 private:
  TKVNTableManager& table_;
  TKVNLocalExprEvaluator& evaluator_;
};

class FiltersTest : public LocalTableTest {
 protected:
  FiltersTest() : LocalTableTest(BuildNotes) {}
  explicit FiltersTest(TKVNBaseTable* (*build)(TKVNCatalog&)) : LocalTableTest(build) {}

  void Fill(std::uint32_t seed, std::int32_t count) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return Chance(random, percent); };
    auto number = [&] { return SmallNumber(random); };
    auto text = [&]() -> std::optional<std::string> {
      if (chance(15)) return std::nullopt;
      return RandomText(random);
    };
    for (std::int32_t i = 0; i < count; ++i) {
      NoteRow row;
      row.n = number();
      row.d = number();
      row.u = number();
      row.t = text();
      row.c = text();
      if (!chance(10)) row.w = RandomWords(random, kFilterVocabulary, 5);
      Insert(row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (chance(12)) Delete(static_cast<std::int32_t>(i + 1));
  }

  static std::string RandomText(std::mt19937& random) {
    static const char kLetters[] = {'a', 'b', 'B', 'c'};
    return RandomLetters(random, kLetters, 4);
  }

  void Insert(const NoteRow& row) {
    DocumentRow values(*table_);
    values.Set("_ID", std::to_string(rows_.size() + 1));
    auto number = [](const std::optional<std::int32_t>& v) {
      return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
    };
    values.Set("_N", number(row.n));
    values.Set("_D", number(row.d));
    values.Set("_U", number(row.u));
    values.Set("_T", row.t);
    values.Set("_C", row.c);
    values.Set("_W", row.w);
    InsertNext(values, rows_.size());
    rows_.push_back(row);
  }

  void Delete(std::int32_t n) {
    DeleteRow(n);
    rows_[static_cast<std::size_t>(n - 1)].live = false;
  }

  bool IsNullIn(const NoteRow& row, const std::string& column) const {
    if (column == "_N") return !row.n;
    if (column == "_D") return !row.d;
    if (column == "_U") return !row.u;
    if (column == "_T") return !row.t;
    if (column == "_C") return !row.c;
    if (column == "_W") return !row.w;
    return false;
  }

  std::vector<std::int32_t> LiveRows() const {
    std::vector<std::int32_t> live;
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].live) live.push_back(static_cast<std::int32_t>(i + 1));
    return live;
  }

  // ---- Trees

  TKVNExprToken* Constant(const ColumnInfo& info,
                          const std::optional<std::string>& text) const override {
    auto* constant = new TKVNExprToken();
    constant->Kind = kKindConstant;
    constant->Text = text.value_or("NULL");
    constant->DataType = text.has_value() ? info.data_type : 0;
    constant->SubType = text.has_value() ? info.sub_type : 0;
    if (text.has_value() && info.data_type == kTypeCharacter)
      constant->Length = static_cast<std::int32_t>(text->size());
    return constant;
  }
  static TKVNExprToken* Not(TKVNExprToken* operand) {
    auto* node = new TKVNExprToken();
    node->Kind = kKindUnary;
    node->Code = kOpNot;
    node->DataType = kTypeBoolean;
    node->SetLeft(operand);
    return node;
  }

  // A random condition of at most depth levels of AND, OR and NOT.
  TKVNExprToken* RandomCondition(std::mt19937& random, int depth, std::string& text) {
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    if (depth > 0 && chance(55)) {
      if (chance(15)) {
        std::string inner;
        TKVNExprToken* operand = RandomCondition(random, depth - 1, inner);
        text = "NOT (" + inner + ")";
        return Not(operand);
      }
      const std::uint8_t code = chance(50) ? kOpAnd : kOpOr;
      std::string left_text, right_text;
      TKVNExprToken* left = RandomCondition(random, depth - 1, left_text);
      TKVNExprToken* right = RandomCondition(random, depth - 1, right_text);
      text = "(" + left_text + (code == kOpAnd ? " AND " : " OR ") + right_text + ")";
      return Binary(code, left, right);
    }
    return RandomLeaf(random, text);
  }

  TKVNExprToken* RandomLeaf(std::mt19937& random, std::string& text) {
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    auto shown = [](const std::optional<std::string>& v) {
      return v ? "'" + *v + "'" : std::string("NULL");
    };
    auto number = [&]() -> std::optional<std::string> {
      if (chance(8)) return std::nullopt;
      return std::to_string(static_cast<int>(random() % 23) - 6);
    };
    auto word = [&]() -> std::optional<std::string> {
      if (chance(8)) return std::nullopt;
      return RandomText(random);
    };
    static const std::uint8_t kComparisons[] = {kOpEqual, kOpGreaterOrEqual, kOpGreater,
                                                kOpLessOrEqual, kOpLess, kOpNotEqual};
    static const char* const kPatterns[] = {"a%", "ab%", "%", "b%", "B%", "a_%", "%a",
                                            "a%b", "_", "", "ab", "%b%", "c%", "a%%"};
    static const char* const kSearches[] = {"alpha", "alpha beta", "page*", "*ag*", "the",
                                            "", "manual pager", "ALPHA", "gam* word"};
    const int kind = static_cast<int>(random() % 100);
    if (kind < 5) {
      // A condition without columns: evaluated once.
      const std::optional<std::string> a = number(), b = number();
      text = shown(a) + " = " + shown(b);
      return Binary(kOpEqual, Constant(kN, a), Constant(kN, b));
    }
    if (kind < 45) {
      const ColumnInfo* columns[] = {&kN, &kD, &kU, &kT, &kC};
      const ColumnInfo& info = *columns[random() % std::size(columns)];
      auto value = [&] { return info.data_type == kTypeCharacter ? word() : number(); };
      const std::uint8_t code = kComparisons[random() % std::size(kComparisons)];
      const auto v = value();
      text = std::string(info.name) + " op" + std::to_string(code) + " " + shown(v);
      return Comparison(code, info, v);
    }
    if (kind < 70) {
      const ColumnInfo* columns[] = {&kN, &kD, &kU, &kT};
      const ColumnInfo& info = *columns[random() % std::size(columns)];
      auto value = [&] { return info.data_type == kTypeCharacter ? word() : number(); };
      static const std::uint8_t kCodes[] = {kPredBetween, kPredNotBetween, kPredIn,
                                            kPredNotIn,   kPredIsNull,     kPredIsNotNull};
      const std::uint8_t code = kCodes[random() % std::size(kCodes)];
      std::vector<std::optional<std::string>> items;
      if (code == kPredBetween || code == kPredNotBetween) items = {value(), value()};
      if (code == kPredIn || code == kPredNotIn) {
        const int count = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < count; ++i) items.push_back(value());
      }
      text = std::string(info.name) + " pred" + std::to_string(code);
      for (const auto& item : items) text += " " + shown(item);
      return Predicate(code, info, items);
    }
    if (kind < 85) {
      const ColumnInfo& info = chance(70) ? kT : kC;
      const std::uint8_t code = chance(60) ? kPredLike : kPredNotLike;
      // NULL patterns are the scans' own tests: untyped, as here without a validator, the
      // evaluator cannot read them as text.
      const std::optional<std::string> pattern = kPatterns[random() % std::size(kPatterns)];
      text = std::string(info.name) + (code == kPredLike ? " LIKE " : " NOT LIKE ") + shown(pattern);
      return Predicate(code, info, {pattern});
    }
    const std::uint8_t code = chance(75) ? kPredContains : kPredDoesNotContain;
    const std::string search = kSearches[random() % std::size(kSearches)];
    text = std::string("_W ") + (code == kPredContains ? "CONTAINS '" : "NOT CONTAINS '") +
           search + "'";
    return Predicate(code, kW, {search});
  }

  // ---- The answer row by row

  // The rows on which the evaluator answers TRUE for the node.
  using LocalTableTest::RowByRow;
  TKVNSparseBitmap* RowByRow(TKVNExprToken& node, TKVNLocalExprEvaluator& evaluator) {
    auto* bitmap = new TKVNSparseBitmap();
    RowByRow(node, evaluator, kFilterModeFresh, *bitmap);
    return bitmap;
  }

  // What the optimised tree selects, assembled from the row-by-row answers of its parts: a
  // part that an index answers keeps the index's reading of NULL (without standard NULLs a
  // NULL value meets only "=" and IS NULL; NOT CONTAINS keeps rows without text), AND and OR
  // above indexed parts combine sets, everything else is the evaluator's answer for the row.
  std::unique_ptr<TKVNSparseBitmap> Expected(TKVNExprToken& node,
                                             TKVNLocalExprEvaluator& evaluator) {
    const bool and_or = node.Kind == kKindBinary && (node.Code == kOpAnd || node.Code == kOpOr);
    if (ExprHasColumnRef(&node) && and_or && node.OptimizeLevel > 0) {
      auto left = Expected(*node.Left(), evaluator);
      auto right = Expected(*node.Right(), evaluator);
      if (node.Code == kOpAnd)
        left->AndWith(*right);
      else
        left->OrWith(*right);
      return left;
    }
    std::unique_ptr<TKVNSparseBitmap> rows(RowByRow(node, evaluator));
    if (!ExprHasColumnRef(&node) || node.OptimizeLevel == 0 || node.IndexNumber < 0) return rows;
    TKVNExprToken* column = node.Kind == kKindPredicate ? node.Item(0) : node.Left();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const std::int32_t n = static_cast<std::int32_t>(i + 1);
      if (!rows_[i].live || !IsNullIn(rows_[i], column->Name)) continue;
      if (node.Kind == kKindPredicate && node.Code == kPredDoesNotContain)
        rows->Include(n);
      else if (!evaluator.StandardNull && node.Code != kOpEqual && node.Code != kPredIsNull)
        rows->Exclude(n, false);
    }
    return rows;
  }

  std::vector<NoteRow> rows_;
};

// The filter made as a cursor makes it: tree set, NOT pushed down, prepared, optimised.
std::unique_ptr<TKVNExprFilter> MakeFilter(TKVNFilterCursor& cursor, TKVNExprToken* tree,
                                           bool use_costs, bool normalize = true) {
  auto filter = std::make_unique<TKVNExprFilter>(&cursor);
  filter->Expression().SetTree(tree);
  if (normalize) filter->Expression().Tree = PushNotDown(filter->Expression().Tree, false);
  filter->Expression().UseCosts = use_costs;
  filter->Prepare(-1);
  filter->Optimize();
  return filter;
}

// A filter made from the tree (which it copies) and added to the list as a query's own.
TKVNLocalFilter* AddFilter(TKVNLocalFilters& list, TKVNFilterCursor& cursor,
                           TKVNExprToken* tree) {
  TKVNLocalFilter* filter = MakeFilter(cursor, tree, false).release();
  FreeTree(tree);
  list.Add(filter, true);
  return filter;
}

void Evaluate(TKVNTableManager& table, TKVNExprFilter& filter, TKVNSparseBitmap& bitmap,
              std::int32_t mode) {
  table.RefreshIfChanged(false);
  filter.EvaluateNode(bitmap, *filter.Expression().Tree, mode);
  table.Unlock(kLockRead);
}

TEST_F(FiltersTest, RandomConditionTreesMatchTheRowByRowAnswer) {
  Fill(20261213, 300);
  std::mt19937 random(51);
  const std::vector<std::int32_t> live = LiveRows();
  // Roots by level: the trees must reach every way of evaluating.
  std::int32_t levels[3] = {0, 0, 0};
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    TKVNExprToken* tree = RandomCondition(random, 3, text);
    const bool use_costs = round % 3 == 0;
    // Candidates for the restricting evaluation, as earlier filters leave them: a random half
    // of the live rows.
    TKVNSparseBitmap candidates;
    candidates.SetUpperBound(table_->GetBlockCount());
    for (std::int32_t n : live)
      if (random() % 2 == 0) candidates.Include(n);
    for (bool standard_null : {true, false}) {
      TKVNLocalExprEvaluator evaluator(standard_null, session_.host.session);
      TableCursor cursor(*table_, evaluator);
      try {
        auto filter = MakeFilter(cursor, tree, use_costs);
        ++levels[std::clamp(filter->Level(), 0, 2)];
        auto expected = Expected(*filter->Expression().Tree, evaluator);
        TKVNSparseBitmap fresh;
        fresh.SetUpperBound(table_->GetBlockCount());
        Evaluate(*table_, *filter, fresh, kFilterModeFresh);
        const std::string label = "round " + std::to_string(round) + ": " + text +
                                  (standard_null ? " (standard NULL)" : " (NULL not standard)");
        EXPECT_EQ(Members(fresh), Members(*expected)) << label;
        TKVNSparseBitmap restricted;
        restricted.Assign(candidates);
        Evaluate(*table_, *filter, restricted, kFilterModeRestrict);
        expected->AndWith(candidates);
        EXPECT_EQ(Members(restricted), Members(*expected)) << label << " restricted";
      } catch (const std::exception& error) {
        ADD_FAILURE() << "round " << round << ": " << text << ": " << error.what();
      }
    }
    FreeTree(tree);
    if (HasFailure()) break;
  }
  EXPECT_GT(levels[0], 300);
  EXPECT_GT(levels[1], 300);
  EXPECT_GT(levels[2], 300);
}

TEST_F(FiltersTest, EachConditionTakesTheIndexOfItsColumn) {
  Fill(5, 40);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  // (first, second) = (a, b), both columns' values written as the column's constants.
  auto row_value = [&](const ColumnInfo& first, const ColumnInfo& second, const std::string& a,
                       const std::string& b) {
    auto* left = new TKVNExprToken();
    left->Kind = kKindRowValue;
    left->AddItem(Column(first));
    left->AddItem(Column(second));
    auto* right = new TKVNExprToken();
    right->Kind = kKindRowValue;
    right->AddItem(Constant(first, a));
    right->AddItem(Constant(second, b));
    return Binary(kOpEqual, left, right);
  };
  const struct {
    const char* label;
    std::function<TKVNExprToken*()> tree;
    std::int32_t level;
    const char* index;  // of the root; empty for none
    std::int32_t prefix_flag, prefix_length;
  } cases[] = {
      {"_N = 3", [&] { return Comparison(kOpEqual, kN, "3"); }, 2, "Notes.ByN", 0, 0},
      {"_D > 1", [&] { return Comparison(kOpGreater, kD, "1"); }, 2, "Notes.ByD", 0, 0},
      {"_U = 3", [&] { return Comparison(kOpEqual, kU, "3"); }, 0, "", 0, 0},
      {"_T LIKE 'ab%'", [&] { return Predicate(kPredLike, kT, {"ab%"}); }, 2, "Notes.ByT", 1, 2},
      {"_T LIKE 'ab%%'", [&] { return Predicate(kPredLike, kT, {"ab%%"}); }, 2, "Notes.ByT", 1, 2},
      {"_T LIKE '%'", [&] { return Predicate(kPredLike, kT, {"%"}); }, 2, "Notes.ByT", 1, 0},
      {"_T LIKE 'a_%'", [&] { return Predicate(kPredLike, kT, {"a_%"}); }, 2, "Notes.ByT", 0, 0},
      {"_T LIKE 'a%b'", [&] { return Predicate(kPredLike, kT, {"a%b"}); }, 2, "Notes.ByT", 0, 0},
      {"_T NOT LIKE 'b%'", [&] { return Predicate(kPredNotLike, kT, {"b%"}); }, 2, "Notes.ByT", 1, 1},
      {"_C LIKE 'a%'", [&] { return Predicate(kPredLike, kC, {"a%"}); }, 0, "", 0, 0},
      {"_W CONTAINS 'alpha'", [&] { return Predicate(kPredContains, kW, {"alpha"}); }, 2,
       "Notes.Words", 0, 0},
      {"_N IN (1, 2)", [&] { return Predicate(kPredIn, kN, {"1", "2"}); }, 2, "Notes.ByN", 0, 0},
      {"(_N, _U) = (1, 2)", [&] { return row_value(kN, kU, "1", "2"); }, 2, "Notes.ByNU", 0, 0},
      // Every column of the row must lead the key in order, not only the first: ByN and ByNU
      // begin with _N, but none goes on with _D.
      {"(_N, _D) = (1, 2)", [&] { return row_value(kN, kD, "1", "2"); }, 0, "", 0, 0},
      {"_N = 1 AND _U = 2",
       [&] { return Binary(kOpAnd, Comparison(kOpEqual, kN, "1"), Comparison(kOpEqual, kU, "2")); },
       1, "", 0, 0},
      {"_N = 1 OR _U = 2",
       [&] { return Binary(kOpOr, Comparison(kOpEqual, kN, "1"), Comparison(kOpEqual, kU, "2")); },
       0, "", 0, 0},
      {"_U = 2 OR _W CONTAINS 'alpha'",
       [&] {
         return Binary(kOpOr, Comparison(kOpEqual, kU, "2"),
                       Predicate(kPredContains, kW, {"alpha"}));
       },
       1, "", 0, 0},
      {"_N = 1 OR _D = 2",
       [&] { return Binary(kOpOr, Comparison(kOpEqual, kN, "1"), Comparison(kOpEqual, kD, "2")); },
       2, "", 0, 0},
  };
  for (const auto& c : cases) {
    TKVNExprToken* tree = c.tree();
    auto filter = MakeFilter(cursor, tree, true);
    FreeTree(tree);
    const TKVNExprToken& root = *filter->Expression().Tree;
    EXPECT_EQ(filter->Level(), c.level) << c.label;
    const bool leaf = !(root.Kind == kKindBinary && (root.Code == kOpAnd || root.Code == kOpOr));
    if (leaf) {
      EXPECT_EQ(root.IndexName, c.index) << c.label;
      EXPECT_EQ(LikePrefixFlag(root) ? 1 : 0, c.prefix_flag) << c.label;
      if (root.Kind == kKindPredicate && (root.Code == kPredLike || root.Code == kPredNotLike)) {
        EXPECT_EQ(root.PartialLength, c.prefix_length) << c.label;
      }
      // A single column is named for the plan; a row of columns is not.
      const bool row = root.Left() != nullptr && root.Left()->Kind == kKindRowValue;
      if (c.level == 0 && !row) {
        EXPECT_FALSE(root.UnindexedColumns.empty()) << c.label;
      }
      if (c.level == 0) {
        EXPECT_EQ(root.IndexNumber, -1) << c.label;
      }
      // Estimates stay within the table.
      EXPECT_GE(root.RowEstimate, 0) << c.label;
      EXPECT_LE(root.RowEstimate, table_->GetRowCount()) << c.label;
    }
  }
}

// A node the optimiser leaves alone (here a NOT that no normalisation pushed down) is tested
// row by row, inside an AND whose other side an index answers.
TEST_F(FiltersTest, AnUnhandledNodeIsTestedRowByRow) {
  Fill(9, 120);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  TKVNExprToken* tree = Binary(kOpAnd, Comparison(kOpGreaterOrEqual, kN, "0"),
                               Not(Predicate(kPredIsNull, kU, {})));
  auto filter = MakeFilter(cursor, tree, false, false);
  FreeTree(tree);
  ASSERT_EQ(filter->Level(), 1);
  TKVNExprToken& root = *filter->Expression().Tree;
  std::unique_ptr<TKVNSparseBitmap> expected(RowByRow(root, evaluator));
  ASSERT_GT(expected->Count(), 0);
  TKVNSparseBitmap found;
  found.SetUpperBound(table_->GetBlockCount());
  Evaluate(*table_, *filter, found, kFilterModeFresh);
  EXPECT_EQ(Members(found), Members(*expected));
  // Alone, fresh: not every row of the table, only those the evaluator accepts.
  TKVNSparseBitmap alone;
  alone.SetUpperBound(table_->GetBlockCount());
  table_->RefreshIfChanged(false);
  filter->EvaluateNode(alone, *root.Right(), kFilterModeFresh);
  table_->Unlock(kLockRead);
  std::unique_ptr<TKVNSparseBitmap> by_row(RowByRow(*root.Right(), evaluator));
  EXPECT_EQ(Members(alone), Members(*by_row));
}

TEST_F(FiltersTest, ConstantConditionsReadNoRowOrTakeEveryRow) {
  Fill(4, 50);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  const std::vector<std::int32_t> live = LiveRows();
  for (const auto& [left, right, rows] :
       std::vector<std::tuple<const char*, const char*, bool>>{
           {"1", "1", true}, {"1", "2", false}, {"1", nullptr, false}}) {
    TKVNExprToken* tree = Binary(kOpEqual, Constant(kN, left),
                                 Constant(kN, right ? std::optional<std::string>(right)
                                                    : std::nullopt));
    auto filter = MakeFilter(cursor, tree, false);
    FreeTree(tree);
    TKVNSparseBitmap fresh;
    fresh.SetUpperBound(table_->GetBlockCount());
    fresh.Include(2);  // a fresh evaluation does not keep what the bitmap held
    Evaluate(*table_, *filter, fresh, kFilterModeFresh);
    EXPECT_EQ(Members(fresh), rows ? live : std::vector<std::int32_t>{}) << left;
    TKVNSparseBitmap restricted;
    restricted.SetUpperBound(table_->GetBlockCount());
    restricted.Include(live[0]);
    restricted.Include(live[1]);
    Evaluate(*table_, *filter, restricted, kFilterModeRestrict);
    const std::vector<std::int32_t> kept{live[0], live[1]};
    EXPECT_EQ(Members(restricted), rows ? kept : std::vector<std::int32_t>{});
  }
}

TEST_F(FiltersTest, MinAndMaxKeepOneRow) {
  Fill(12, 150);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  std::mt19937 random(3);
  for (const auto& [code, info] :
       std::vector<std::pair<std::uint8_t, ColumnInfo>>{{kFuncMin, kN}, {kFuncMax, kN},
                                                        {kFuncMin, kD}, {kFuncMax, kD}}) {
    auto* call = new TKVNExprToken();
    call->Kind = kKindFunctionCall;
    call->Code = code;
    call->DataType = kTypeInteger;
    call->AddItem(Column(info));
    auto filter = MakeFilter(cursor, call, false);
    FreeTree(call);
    const bool of_n = info.name == std::string("_N");
    auto value_of = [&](std::int32_t n) {
      const NoteRow& row = rows_[static_cast<std::size_t>(n - 1)];
      return of_n ? row.n : row.d;
    };
    for (int pass = 0; pass < 2; ++pass) {
      TKVNSparseBitmap bitmap;
      bitmap.SetUpperBound(table_->GetBlockCount());
      std::vector<std::int32_t> pool;
      for (std::int32_t n : LiveRows())
        if (pass == 0 || random() % 3 == 0) pool.push_back(n);
      if (pass == 1)
        for (std::int32_t n : pool) bitmap.Include(n);
      Evaluate(*table_, *filter, bitmap, pass == 0 ? kFilterModeFresh : kFilterModeRestrict);
      std::optional<std::int32_t> best;
      for (std::int32_t n : pool)
        if (auto v = value_of(n))
          if (!best || (code == kFuncMin ? *v < *best : *v > *best)) best = v;
      ASSERT_EQ(bitmap.Count(), 1) << info.name << " pass " << pass;
      std::int32_t row = 0;
      bitmap.FindNext(row);
      EXPECT_EQ(value_of(row), best) << info.name << " pass " << pass;
      EXPECT_NE(std::find(pool.begin(), pool.end(), row), pool.end());
    }
  }
}

TEST_F(FiltersTest, ListsKeepKindOrderAndFindFiltersById) {
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  TKVNLocalFilters list(&cursor);
  auto* range = new TKVNRangeFilter(&cursor);
  auto* seq = new TKVNSeqRangeFilter(&cursor);
  TKVNExprToken* indexed_tree = Comparison(kOpEqual, kN, "1");
  TKVNExprToken* row_tree = Comparison(kOpEqual, kU, "1");
  TKVNLocalFilter* indexed = MakeFilter(cursor, indexed_tree, false).release();
  TKVNLocalFilter* by_row = MakeFilter(cursor, row_tree, false).release();
  FreeTree(indexed_tree);
  FreeTree(row_tree);
  list.Add(seq, true);
  list.Add(by_row, true);
  list.Add(indexed, true);
  list.Add(range, true);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Capacity(), 8);
  // Kinds ascending; the indexed condition before the one tested row by row.
  EXPECT_EQ(list.Item(0), range);
  EXPECT_EQ(list.Item(1), indexed);
  EXPECT_EQ(list.Item(2), by_row);
  EXPECT_EQ(list.Item(3), seq);
  EXPECT_EQ(seq->Handle(), 1);
  EXPECT_EQ(range->Handle(), 4);
  // Found filters know their place and whether an active one below level 2 follows.
  EXPECT_EQ(list.Find(indexed->Handle()), indexed);
  EXPECT_EQ(indexed->Position(), 1);
  EXPECT_FALSE(indexed->ReevaluateFollowing());
  by_row->SetActive(true);
  list.Find(indexed->Handle());
  EXPECT_TRUE(indexed->ReevaluateFollowing());
  try {
    list.Find(99);
    ADD_FAILURE() << "an unknown id was found";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1001);
    EXPECT_EQ(error.ErrorMsg(), "A filter error occurred (Filter not found)");
  }
  list.Remove(by_row);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(2), seq);
  // A query filter sharing its query's tree leaves it behind, outer references made plain.
  TKVNExprToken* shared = Comparison(kOpEqual, kN, "1");
  shared->Left()->Kind = kKindOuterColumnRef;
  auto* query_filter = new TKVNQueryFilter(&cursor, false);
  query_filter->Expression().SetTree(shared);
  EXPECT_EQ(query_filter->Expression().Tree, shared);
  list.Add(query_filter, true);
  list.Remove(query_filter);
  EXPECT_EQ(shared->Left()->Kind, kKindColumnRef);
  FreeTree(shared);
}

// Filters selecting under 2 percent of the table give the active index a range from the
// lowest to the highest key of their rows; at 2 percent or more there is no such range.
TEST_F(FiltersTest, AVerySelectiveCursorGetsAKeyRangeOnItsIndex) {
  Fill(17, 300);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  for (const auto& [low, high] : std::vector<std::pair<int, int>>{{101, 104}, {10, 60}}) {
    TKVNCursorFilters filters(&cursor);
    filters.ActiveIndex = kByN;
    filters.Level(0).IndexNumber = kByN;
    TKVNExprToken* tree = Predicate(kPredBetween, kN, {std::to_string(low), std::to_string(high)});
    // The condition is on _ID, which holds the row number.
    tree->Item(0)->Name = "_ID";
    tree->Item(0)->Ordinal = base_table_->Columns()->FindColumn("_ID", true)->Position();
    TKVNLocalFilter* filter = MakeFilter(cursor, tree, false).release();
    FreeTree(tree);
    filters.Level(0).QueryFilters.Add(filter, true);
    filters.Activate(filters.Level(0).QueryFilters, filter->Handle());
    ASSERT_TRUE(filters.Filtered());
    std::vector<std::int32_t> expected;
    std::optional<std::int32_t> lowest, highest;
    for (std::int32_t n = low; n <= high; ++n) {
      const NoteRow& row = rows_[static_cast<std::size_t>(n - 1)];
      if (!row.live) continue;
      expected.push_back(n);
      if (row.n && (!lowest || *row.n < *lowest)) lowest = row.n;
      if (row.n && (!highest || *row.n > *highest)) highest = row.n;
    }
    EXPECT_EQ(Members(filters.Bitmap()), expected);
    EXPECT_EQ(filters.FilteredRowCount(), static_cast<std::int32_t>(expected.size()));
    TKVNRangeFilter& combined = filters.Level(0).CombinedRange;
    const bool selective = 100.0 * static_cast<double>(expected.size()) / table_->GetBlockCount() < 1.5;
    EXPECT_EQ(combined.Active(), selective) << low;
    if (selective) {
      ASSERT_TRUE(combined.RangeSet());
      // Keys of rows with a NULL _N sort first; the highest key holds the highest value.
      EXPECT_EQ(combined.EndValues()->Value(0)->AsInteger(), *highest);
      const bool null_first = std::any_of(expected.begin(), expected.end(), [&](std::int32_t n) {
        return !rows_[static_cast<std::size_t>(n - 1)].n;
      });
      if (!null_first) {
        EXPECT_EQ(combined.StartValues()->Value(0)->AsInteger(), *lowest);
      }
    }
    filters.Deactivate(filters.Level(0).QueryFilters, filter->Handle());
    EXPECT_FALSE(filters.Filtered());
    EXPECT_FALSE(combined.Active());
  }
}

TEST_F(FiltersTest, ASequenceRangeKeepsThePositionsInIndexOrder) {
  Fill(21, 80);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  TKVNCursorFilters filters(&cursor);
  filters.ActiveIndex = kByN;
  filters.Level(0).IndexNumber = kByN;
  // Index order of ByN: NULL first, then by value, equal values by row.
  std::vector<std::int32_t> order = LiveRows();
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    const auto& x = rows_[static_cast<std::size_t>(a - 1)].n;
    const auto& y = rows_[static_cast<std::size_t>(b - 1)].n;
    if (!x || !y) return !x && y;
    return *x < *y;
  });
  filters.SetSequenceRange(3, 9);
  ASSERT_TRUE(filters.Filtered());
  std::vector<std::int32_t> expected(order.begin() + 2, order.begin() + 9);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Members(filters.Bitmap()), expected);
  EXPECT_EQ(filters.FilteredRowCount(), 7);
  EXPECT_TRUE(filters.Level(0).CombinedRange.Active());
  filters.CancelSequenceRange();
  EXPECT_FALSE(filters.Filtered());
}

// A cursor's lower level with nothing active lets every row through: the rows of the cursor
// are those of the levels that restrict, whichever of them restricts and however (a condition,
// a sequence range on the index, or both levels at once); with no level restricting, a fixed
// bitmap holds every row.
TEST_F(FiltersTest, AnEmptyLevelLetsTheOtherLevelsRowsThrough) {
  Fill(41, 120);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  auto live_where = [&](const std::function<bool(const NoteRow&)>& keep) {
    std::vector<std::int32_t> rows;
    for (std::int32_t n : LiveRows())
      if (keep(rows_[static_cast<std::size_t>(n - 1)])) rows.push_back(n);
    return rows;
  };
  auto add_condition = [&](TKVNLocalFilters& list, TKVNExprToken* tree) {
    TKVNLocalFilter* filter = MakeFilter(cursor, tree, false).release();
    FreeTree(tree);
    list.Add(filter, true);
    return filter->Handle();
  };
  enum class Upper { kCondition, kSequence, kBoth };
  for (const Upper upper : {Upper::kCondition, Upper::kSequence, Upper::kBoth}) {
    const std::string label = std::to_string(static_cast<int>(upper));
    TKVNCursorFilters filters(&cursor);
    filters.PushLevel(kByN);
    filters.ActiveIndex = kByN;
    std::vector<std::int32_t> expected;
    if (upper == Upper::kSequence) {
      // The first five keys of ByN: NULL first, then by value, equal values by row.
      std::vector<std::int32_t> order = LiveRows();
      std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        const auto& x = rows_[static_cast<std::size_t>(a - 1)].n;
        const auto& y = rows_[static_cast<std::size_t>(b - 1)].n;
        if (!x || !y) return !x && y;
        return *x < *y;
      });
      expected.assign(order.begin(), order.begin() + 5);
      std::sort(expected.begin(), expected.end());
      filters.SetSequenceRange(1, 5);
    } else {
      TKVNLocalFilters& list = filters.Top().QueryFilters;
      const std::int32_t id = add_condition(list, Comparison(kOpLessOrEqual, kN, "4"));
      filters.Activate(list, id);
      expected = live_where([](const NoteRow& row) { return row.n && *row.n <= 4; });
      if (upper == Upper::kBoth) {
        TKVNLocalFilters& lower = filters.Level(0).UserFilters;
        const std::int32_t low = add_condition(lower, Comparison(kOpGreaterOrEqual, kN, "1"));
        filters.Activate(lower, low);
        expected = live_where([](const NoteRow& row) { return row.n && *row.n >= 1 && *row.n <= 4; });
      }
    }
    ASSERT_TRUE(filters.Filtered()) << label;
    ASSERT_FALSE(expected.empty()) << label;
    EXPECT_EQ(Members(filters.Bitmap()), expected) << label;
    EXPECT_EQ(filters.FilteredRowCount(), static_cast<std::int32_t>(expected.size())) << label;
    for (std::int32_t n = 1; n <= table_->GetBlockCount(); ++n)
      EXPECT_EQ(filters.RowInBitmap(n), std::binary_search(expected.begin(), expected.end(), n))
          << label << " row " << n;
    if (upper == Upper::kCondition) {
      // A filter worked out when the table had more rows holds a row past the table's end;
      // the cursor's rows still end with the table.
      TKVNLocalFilter& filter = *filters.Top().QueryFilters.Item(0);
      const std::int32_t end = table_->GetBlockCount();
      filter.Bitmap().SetUpperBound(end + 8);
      filter.Bitmap().Include(end + 5);
      filters.Rebuild();
      EXPECT_EQ(Members(filters.Bitmap()), expected);
      EXPECT_EQ(filters.FilteredRowCount(), static_cast<std::int32_t>(expected.size()));
    }
  }
  TKVNCursorFilters fixed(&cursor);
  fixed.PushLevel(-1);
  fixed.SetFixedBitmap(true);
  fixed.Rebuild();
  EXPECT_EQ(fixed.FilteredRowCount(), table_->GetBlockCount());
  EXPECT_TRUE(fixed.RowInBitmap(table_->GetBlockCount()));
}

// A row changed through the cursor joins or leaves the bitmap as its new values say.
TEST_F(FiltersTest, ChangedRowsJoinAndLeaveTheBitmap) {
  Fill(25, 40);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  TKVNCursorFilters filters(&cursor);
  TKVNExprToken* tree = Comparison(kOpEqual, kN, "100");
  TKVNLocalFilter* filter = MakeFilter(cursor, tree, false).release();
  FreeTree(tree);
  filters.Top().UserFilters.Add(filter, true);
  filters.Activate(filters.Top().UserFilters, filter->Handle());
  EXPECT_EQ(filters.FilteredRowCount(), 0);
  const std::int32_t n = LiveRows().front();
  DocumentRow row(*table_);
  row.Load(n);
  row.Set("_N", "100");
  row.Update(n);
  filters.RowChanged(n, false, row.Values());
  EXPECT_EQ(Members(filters.Bitmap()), std::vector<std::int32_t>{n});
  EXPECT_TRUE(filters.RowMatches(row.Values()));
  EXPECT_TRUE(filters.RowInBitmap(n));
  // A new row (in a freed place or beyond the bound the filter last saw).
  DocumentRow inserted(*table_);
  inserted.Set("_ID", "999").Set("_N", "100");
  const std::int32_t last = inserted.Insert();
  inserted.Load(last);
  filters.RowChanged(last, false, inserted.Values());
  std::vector<std::int32_t> both{n, last};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(Members(filters.Bitmap()), both);
  filters.RowChanged(n, true, row.Values());
  EXPECT_EQ(Members(filters.Bitmap()), std::vector<std::int32_t>{last});
  // In fixed-bitmap mode row changes leave the bitmaps alone.
  filters.SetFixedBitmap(true);
  filters.RowChanged(last, true, inserted.Values());
  EXPECT_TRUE(filters.RowInBitmap(last));
}

// A lookup takes the rows of an equality on an index key (or of an AND of equalities that make
// up a key) straight from the index, tests them against a row-by-row condition behind it, and
// keeps them as lists until the filters' bitmaps are read. The cursor and the filters end with
// the rows Activate gives them: for a key with rows, one without, and NULL under either rule
// (without standard NULLs it finds more rows than a lookup tests one by one); rows changed
// afterwards join or leave them as they do after Activate.
TEST_F(FiltersTest, ALookupGivesTheRowsActivateGives) {
  Fill(52, 600);
  const std::optional<std::string> keys[] = {"3", "77", std::nullopt};
  for (const bool standard_null : {true, false}) {
    TKVNLocalExprEvaluator evaluator(standard_null, session_.host.session);
    TableCursor cursor(*table_, evaluator);
    enum class Shape { kEqual, kEqualThenTest, kKeyOfTwo };
    for (const Shape shape : {Shape::kEqual, Shape::kEqualThenTest, Shape::kKeyOfTwo}) {
      const bool behind = shape == Shape::kEqualThenTest;
      const bool pair = shape == Shape::kKeyOfTwo;
      for (const std::optional<std::string>& key : keys) {
        const std::string label = key.value_or("NULL") +
                                  (standard_null ? " standard" : " not standard") +
                                  (behind ? " then _U > 0" : "") + (pair ? " and _U = 1" : "");
        auto passes = [&](const NoteRow& row) {
          const bool equal =
              key ? row.n && std::to_string(*row.n) == *key : !row.n && !standard_null;
          return equal && (!behind || (row.u && *row.u > 0)) && (!pair || row.u == 1);
        };
        std::vector<std::int32_t> expected;
        for (std::int32_t n : LiveRows())
          if (passes(rows_[static_cast<std::size_t>(n - 1)])) expected.push_back(n);

        // The same filters on two cursors: activated one way and the other.
        TKVNCursorFilters activated(&cursor);
        TKVNCursorFilters looked_up(&cursor);
        std::vector<TKVNLocalFilter*> keyed;
        for (TKVNCursorFilters* filters : {&activated, &looked_up}) {
          TKVNLocalFilters& list = filters->Top().QueryFilters;
          auto add = [&](TKVNExprToken* tree) { return AddFilter(list, cursor, tree); };
          TKVNExprToken* equal = Comparison(kOpEqual, kN, key);
          keyed.push_back(add(pair ? Binary(kOpAnd, equal, Comparison(kOpEqual, kU, "1"))
                                   : equal));
          ASSERT_EQ(keyed.back()->Level(), pair ? kLevelPartlyIndexed : kLevelIndexed);
          if (behind) {
            TKVNLocalFilter* test = add(Comparison(kOpGreater, kU, "0"));
            ASSERT_EQ(test->Level(), kLevelRowByRow);
            filters->Activate(list, test->Handle());
          }
        }
        activated.Activate(activated.Top().QueryFilters, keyed[0]->Handle());
        auto look_up = [&] {
          return looked_up.ActivateForLookup(looked_up.Top().QueryFilters, keyed[1]->Handle());
        };
        ASSERT_TRUE(look_up()) << label;
        auto all_rows = [](TKVNCursorFilters& filters) {
          std::vector<std::vector<std::int32_t>> rows = {Members(filters.Bitmap())};
          TKVNLocalFilters& list = filters.Top().QueryFilters;
          for (std::int32_t i = 0; i < list.Count(); ++i)
            rows.push_back(Members(list.Item(i)->Bitmap()));
          return rows;
        };
        EXPECT_EQ(Members(looked_up.Bitmap()), expected) << label;
        EXPECT_EQ(looked_up.FilteredRowCount(), static_cast<std::int32_t>(expected.size()))
            << label;
        // The rows the cursor moves over are listed while the bitmap is the lookup's.
        if (const std::vector<std::int32_t>* listed = looked_up.LookupRows()) {
          EXPECT_EQ(*listed, expected) << label;
        }
        EXPECT_EQ(all_rows(looked_up), all_rows(activated)) << label;

        // After another lookup the first live row outside takes this key (and _U 1), and the
        // first row inside (if any) another key.
        ASSERT_TRUE(look_up()) << label;
        std::vector<std::int32_t> changed;
        for (std::int32_t n : LiveRows())
          if (!std::binary_search(expected.begin(), expected.end(), n)) {
            changed.push_back(n);
            break;
          }
        if (!expected.empty()) changed.push_back(expected.front());
        for (std::int32_t n : changed) {
          NoteRow& note = rows_[static_cast<std::size_t>(n - 1)];
          const bool joins = n == changed.front();
          if (joins) {
            note.n = key ? std::optional<std::int32_t>(std::stoi(*key)) : std::nullopt;
            note.u = 1;
          } else {
            note.n = -99;
          }
          DocumentRow row(*table_);
          row.Load(n);
          row.Set("_N", joins ? key : std::optional<std::string>("-99"));
          if (joins) row.Set("_U", std::string("1"));
          row.Update(n);
          for (TKVNCursorFilters* filters : {&activated, &looked_up})
            filters->RowChanged(n, false, row.Values());
          std::erase(expected, n);
          if (passes(note))
            expected.insert(std::upper_bound(expected.begin(), expected.end(), n), n);
        }
        EXPECT_EQ(Members(looked_up.Bitmap()), expected) << label;
        EXPECT_EQ(all_rows(looked_up), all_rows(activated)) << label;
        EXPECT_EQ(looked_up.LookupRows(), nullptr) << label;
      }
    }
  }
}

// A look-up that asks only whether some row holds the condition answers as the rows Activate
// finds say, for a key alone, a key beside a test of the rows it finds and a key of two
// columns, a NULL key under both rules, and leaves the cursor's filters and bitmap as they
// were. With another filter active it answers nothing, and changes nothing either.
TEST_F(FiltersTest, ALookupForAnyRowAnswersAsActivateFindsAndChangesNothing) {
  Fill(52, 600);
  const std::optional<std::string> keys[] = {"3", "77", std::nullopt};
  for (const bool standard_null : {true, false}) {
    TKVNLocalExprEvaluator evaluator(standard_null, session_.host.session);
    TableCursor cursor(*table_, evaluator);
    // The key alone, beside a test of the rows it finds, and as the first of a key of two.
    const std::pair<const char*, std::function<TKVNExprToken*()>> shapes[] = {
        {"", nullptr},
        {"and _U > 0", [&] { return Comparison(kOpGreater, kU, "0"); }},
        {"and _U = 1", [&] { return Comparison(kOpEqual, kU, "1"); }}};
    for (const auto& [beside, make_beside] : shapes) {
      for (const std::optional<std::string>& key : keys) {
        const std::string label =
            key.value_or("NULL") + (standard_null ? " standard " : " ") + beside;
        TKVNCursorFilters activated(&cursor);
        TKVNCursorFilters looked_up(&cursor);
        std::vector<TKVNLocalFilter*> keyed;
        for (TKVNCursorFilters* filters : {&activated, &looked_up}) {
          TKVNExprToken* equal = Comparison(kOpEqual, kN, key);
          TKVNExprToken* tree = make_beside ? Binary(kOpAnd, equal, make_beside()) : equal;
          TKVNLocalFilter* filter = MakeFilter(cursor, tree, false).release();
          FreeTree(tree);
          filters->Top().QueryFilters.Add(filter, true);
          keyed.push_back(filter);
        }
        activated.Activate(activated.Top().QueryFilters, keyed[0]->Handle());
        const bool any = !Members(activated.Bitmap()).empty();
        const std::uint64_t version = looked_up.BitmapVersion();
        EXPECT_EQ(looked_up.LookupFindsRow(looked_up.Top().QueryFilters, keyed[1]->Handle()),
                  std::optional<bool>(any))
            << label;
        EXPECT_EQ(looked_up.BitmapVersion(), version) << label;
        EXPECT_FALSE(looked_up.Filtered()) << label;
        EXPECT_FALSE(keyed[1]->Active()) << label;

        TKVNExprToken* other_tree = Comparison(kOpGreater, kU, "4");
        TKVNLocalFilter* other = MakeFilter(cursor, other_tree, false).release();
        FreeTree(other_tree);
        looked_up.Top().QueryFilters.Add(other, true);
        looked_up.Activate(looked_up.Top().QueryFilters, other->Handle());
        const std::vector<std::int32_t> rows = Members(looked_up.Bitmap());
        const std::uint64_t other_version = looked_up.BitmapVersion();
        EXPECT_EQ(looked_up.LookupFindsRow(looked_up.Top().QueryFilters, keyed[1]->Handle()),
                  std::nullopt)
            << label;
        EXPECT_EQ(looked_up.BitmapVersion(), other_version) << label;
        EXPECT_EQ(Members(looked_up.Bitmap()), rows) << label;
      }
    }
  }
}

// Lookups follow one another with nothing reading the cursor bitmap in between, while rows
// join and leave the key unseen by the filters (as another cursor's changes are): whenever
// the bitmap is read, through its members or a row test, it holds the last lookup's rows as
// Activate finds them, also after a lookup of too many rows to keep as a list and after one
// that comes back to a few.
TEST_F(FiltersTest, TheBitmapReadAfterLookupsHoldsTheLastLookupsRows) {
  Fill(71, 400);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  TKVNCursorFilters activated(&cursor);
  TKVNCursorFilters looked_up(&cursor);
  std::vector<TKVNLocalFilter*> keyed;
  for (TKVNCursorFilters* filters : {&activated, &looked_up}) {
    TKVNExprToken* tree = Comparison(kOpEqual, kN, "3");
    TKVNLocalFilter* filter = MakeFilter(cursor, tree, false).release();
    FreeTree(tree);
    filters->Top().QueryFilters.Add(filter, true);
    keyed.push_back(filter);
  }
  auto key_rows = [&] {
    std::vector<std::int32_t> rows;
    for (std::int32_t n : LiveRows())
      if (rows_[static_cast<std::size_t>(n - 1)].n == 3) rows.push_back(n);
    return rows;
  };
  // Rows outside the key join it (moved > 0) or rows of the key leave it (moved < 0).
  auto move_rows = [&](std::int32_t moved) {
    const std::vector<std::int32_t> inside = key_rows();
    for (std::int32_t n : LiveRows()) {
      if (moved == 0) break;
      const bool in_key = std::binary_search(inside.begin(), inside.end(), n);
      if (in_key != (moved < 0)) continue;
      const std::int32_t value = moved > 0 ? 3 : -99;
      rows_[static_cast<std::size_t>(n - 1)].n = value;
      DocumentRow row(*table_);
      row.Load(n);
      row.Set("_N", std::to_string(value));
      row.Update(n);
      moved += moved > 0 ? -1 : 1;
    }
  };
  const struct {
    std::int32_t moved;
    bool read;
  } steps[] = {{0, false}, {2, false}, {1, true}, {-1, false}, {0, true},  {90, false},
               {0, true},  {-80, false}, {0, true}, {-5, false}, {3, false}, {0, true}};
  std::int32_t step = 0;
  for (const auto& each : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    move_rows(each.moved);
    ASSERT_TRUE(looked_up.ActivateForLookup(looked_up.Top().QueryFilters, keyed[1]->Handle()));
    if (!each.read) continue;
    const std::vector<std::int32_t> expected = key_rows();
    activated.Activate(activated.Top().QueryFilters, keyed[0]->Handle());
    ASSERT_EQ(Members(activated.Bitmap()), expected);
    // A row test reads the bitmap first, then its members.
    for (std::int32_t n : LiveRows())
      EXPECT_EQ(looked_up.RowInBitmap(n), std::binary_search(expected.begin(), expected.end(), n))
          << n;
    EXPECT_EQ(Members(looked_up.Bitmap()), expected);
    EXPECT_EQ(looked_up.FilteredRowCount(), static_cast<std::int32_t>(expected.size()));
    // Both ways of finishing a lookup are taken: the rows kept as a list, or too many for one.
    EXPECT_EQ(looked_up.LookupRows() != nullptr, expected.size() <= 64) << expected.size();
    // The filter's own rows, kept as a list from lookup to lookup over longer and shorter
    // lists, are the last lookup's as well.
    EXPECT_EQ(Members(keyed[1]->Bitmap()), expected);
  }
}

// Look-ups made again row after row with another number in the key's equality (as an outer
// row's value stands there in a join) answer, once their finds would have paid for a walk over
// the table's keys, from the rows of every number gathered in one walk of the index: the rows
// a find gives for a key of one column, of a descending one, of a column with a constant
// beside it in one key, and of one sought with the constant of a filter behind, for numbers
// with rows, without, and NULL under either rule. A row changed under the gathered rows, or
// another value in the constant's place, leaves them stale: the look-ups find their rows
// again, then gather them anew.
TEST_F(FiltersTest, LookUpsRowAfterRowAnswerFromTheirKeysRowsGatheredOnce) {
  Fill(88, 640);
  enum class Shape { kOne, kDescending, kKeyOfTwo, kBehind };
  const struct {
    Shape shape;
    const char* label;
  } shapes[] = {{Shape::kOne, "_N = v"},
                {Shape::kDescending, "_D = v"},
                {Shape::kKeyOfTwo, "_N = v AND _U = 1"},
                {Shape::kBehind, "_N = v, then _U = 1"}};
  for (const bool standard_null : {true, false}) {
    TKVNLocalExprEvaluator evaluator(standard_null, session_.host.session);
    TableCursor cursor(*table_, evaluator);
    for (const auto& each : shapes) {
      const std::string label = std::string(each.label) + (standard_null ? " standard" : "");
      const bool on_d = each.shape == Shape::kDescending;
      const bool with_u = each.shape == Shape::kKeyOfTwo || each.shape == Shape::kBehind;
      TKVNCursorFilters filters(&cursor);
      TKVNLocalFilters& list = filters.Top().QueryFilters;
      TKVNExprToken* equal = Comparison(kOpEqual, on_d ? kD : kN, "0");
      auto* keyed = static_cast<TKVNExprFilter*>(AddFilter(
          list, cursor,
          each.shape == Shape::kKeyOfTwo ? Binary(kOpAnd, equal, Comparison(kOpEqual, kU, "1"))
                                         : equal));
      if (each.shape == Shape::kBehind) {
        TKVNLocalFilter* behind = AddFilter(list, cursor, Comparison(kOpEqual, kU, "1"));
        filters.Activate(list, behind->Handle());
      }
      // The first look-up makes the equality's value, which each later one is given anew.
      ASSERT_TRUE(filters.ActivateForLookup(list, keyed->Handle())) << label;
      TKVNExprToken* tree = keyed->Expression().Tree;
      TKVNValue& sought = *(tree->Left()->Kind == kKindBinary ? tree->Left() : tree)->Right()->Value;
      std::int32_t u = 1;
      auto look_up = [&](const std::optional<std::int32_t>& v) {
        sought.SetIsNull(!v);
        if (v) sought.SetInteger(*v);
        const std::string at = label + " v " + (v ? std::to_string(*v) : "NULL");
        ASSERT_TRUE(filters.ActivateForLookup(list, keyed->Handle())) << at;
        std::vector<std::int32_t> expected;
        for (std::int32_t n : LiveRows()) {
          const NoteRow& row = rows_[static_cast<std::size_t>(n - 1)];
          const std::optional<std::int32_t>& column = on_d ? row.d : row.n;
          const bool equal = v ? column == v : !column && !standard_null;
          if (equal && (!with_u || row.u == u)) expected.push_back(n);
        }
        EXPECT_EQ(Members(filters.Bitmap()), expected) << at;
      };
      const std::int32_t finds = table_->GetRowCount();
      for (std::int32_t i = 0; i < finds / 8; ++i)
        look_up(i % 13 == 12 ? std::nullopt : std::optional<std::int32_t>(i * 7 % 31 - 8));
      EXPECT_TRUE(keyed->KeyRowsGathered()) << label;

      // The first live row outside v 5 moves into it.
      for (std::int32_t n : LiveRows()) {
        NoteRow& note = rows_[static_cast<std::size_t>(n - 1)];
        if ((on_d ? note.d : note.n) == 5 && (!with_u || note.u == 1)) continue;
        (on_d ? note.d : note.n) = 5;
        note.u = 1;
        DocumentRow row(*table_);
        row.Load(n);
        row.Set(on_d ? "_D" : "_N", std::string("5"));
        row.Set("_U", std::string("1"));
        row.Update(n);
        break;
      }
      look_up(5);
      EXPECT_FALSE(keyed->KeyRowsGathered()) << label;
      for (std::int32_t i = 0; i < finds / 8; ++i) look_up(i % 9 - 2);
      EXPECT_TRUE(keyed->KeyRowsGathered()) << label;
      look_up(5);
      if (each.shape != Shape::kKeyOfTwo) continue;
      // Another value in the key's constant's place.
      u = 2;
      auto other = std::make_unique<TKVNContainedValue>();
      other->SetDataType(kTypeInteger);
      other->SetIsNull(false);
      other->SetInteger(u);
      tree->Right()->Right()->Value = std::move(other);
      look_up(5);
      EXPECT_FALSE(keyed->KeyRowsGathered()) << label;
      for (std::int32_t i = 0; i < finds / 8; ++i) look_up(i % 9 - 2);
      EXPECT_TRUE(keyed->KeyRowsGathered()) << label;
    }
  }
}

// A lookup on a key equality with a row-by-row equality behind it whose column follows the
// key's in an index (_N, _U in ByNU) seeks both in one key: the cursor and the filter behind
// end with the rows Activate gives them, and the lookup's filter with those same rows, as the
// sign that nothing was left to test. An equality on a column no index pairs with the key's
// (_C) is tested as before, the lookup's filter keeping its key's rows. Once the filter behind
// is dropped, the lookup's filter holds its key's rows again.
// A rolled back transaction puts the table's update counters back, and the next one's change
// brings the same counters back with other rows: rows gathered in the first are stale then.
TEST_F(FiltersTest, KeyRowsGatheredInARolledBackTransactionAnswerNoMore) {
  Fill(61, 480);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  TKVNCursorFilters filters(&cursor);
  TKVNLocalFilters& list = filters.Top().QueryFilters;
  auto* keyed = static_cast<TKVNExprFilter*>(AddFilter(list, cursor, Comparison(kOpEqual, kN, "0")));
  ASSERT_TRUE(filters.ActivateForLookup(list, keyed->Handle()));
  TKVNValue& sought = *keyed->Expression().Tree->Right()->Value;
  auto look_up = [&](std::int32_t v) {
    sought.SetIsNull(false);
    sought.SetInteger(v);
    const std::string at = "v " + std::to_string(v);
    ASSERT_TRUE(filters.ActivateForLookup(list, keyed->Handle())) << at;
    std::vector<std::int32_t> expected;
    for (std::int32_t n : LiveRows())
      if (rows_[static_cast<std::size_t>(n - 1)].n == v) expected.push_back(n);
    EXPECT_EQ(Members(filters.Bitmap()), expected) << at;
  };
  // Numbers the filled rows never hold.
  constexpr std::int32_t kFirst = 1000, kSecond = 1001;
  // Each insert takes the same free row.
  const std::vector<NoteRow> filled = rows_;
  auto insert = [&](std::int32_t v) {
    DocumentRow values(*table_);
    values.Set("_ID", std::to_string(v));
    values.Set("_N", std::to_string(v));
    const auto n = static_cast<std::size_t>(values.Insert());
    if (n > rows_.size()) rows_.resize(n);
    NoteRow row;
    row.n = v;
    rows_[n - 1] = row;
  };
  session_.BeginTableTransaction(*base_table_, *table_);
  insert(kFirst);
  for (std::int32_t i = 0; i < table_->GetRowCount() / 8; ++i) look_up(i % 2 ? kFirst : i % 9);
  EXPECT_TRUE(keyed->KeyRowsGathered());
  session_.RollbackTableTransaction(*base_table_, *table_);
  rows_ = filled;

  session_.BeginTableTransaction(*base_table_, *table_);
  insert(kSecond);
  look_up(kSecond);
  look_up(kFirst);
  session_.CommitTableTransaction(*base_table_, *table_);
}

TEST_F(FiltersTest, ALookupSeeksTheEqualitiesBehindItWhereAnIndexPairsThem) {
  Fill(64, 600);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  const struct {
    const ColumnInfo* column;
    const char* value;
    bool joint;
  } cases[] = {{&kU, "1", true}, {&kU, "-7", true}, {&kC, "a", false}};
  for (const char* key : {"3", "77"}) {
    for (const auto& c : cases) {
      const std::string label = std::string("_N = ") + key + " then " + c.column->name + " = " + c.value;
      auto value_of = [&](const NoteRow& row) -> std::optional<std::string> {
        if (c.column == &kU) return row.u ? std::optional<std::string>(std::to_string(*row.u)) : std::nullopt;
        return row.c;
      };
      std::vector<std::int32_t> key_rows, expected;
      for (std::int32_t n : LiveRows()) {
        const NoteRow& row = rows_[static_cast<std::size_t>(n - 1)];
        if (!row.n || std::to_string(*row.n) != key) continue;
        key_rows.push_back(n);
        if (value_of(row) == std::optional<std::string>(c.value)) expected.push_back(n);
      }
      TKVNCursorFilters activated(&cursor);
      TKVNCursorFilters looked_up(&cursor);
      std::vector<TKVNLocalFilter*> keyed, behind;
      for (TKVNCursorFilters* filters : {&activated, &looked_up}) {
        TKVNLocalFilters& list = filters->Top().QueryFilters;
        auto add = [&](TKVNExprToken* tree) { return AddFilter(list, cursor, tree); };
        keyed.push_back(add(Comparison(kOpEqual, kN, key)));
        behind.push_back(add(Comparison(kOpEqual, *c.column, c.value)));
        ASSERT_EQ(behind.back()->Level(), kLevelRowByRow) << label;
        filters->Activate(list, behind.back()->Handle());
      }
      activated.Activate(activated.Top().QueryFilters, keyed[0]->Handle());
      ASSERT_TRUE(looked_up.ActivateForLookup(looked_up.Top().QueryFilters, keyed[1]->Handle()))
          << label;
      EXPECT_EQ(Members(activated.Bitmap()), expected) << label;
      EXPECT_EQ(Members(looked_up.Bitmap()), expected) << label;
      EXPECT_EQ(Members(behind[1]->Bitmap()), Members(behind[0]->Bitmap())) << label;
      EXPECT_EQ(Members(keyed[1]->Bitmap()), c.joint ? expected : key_rows) << label;

      activated.Drop(activated.Top().QueryFilters, behind[0]->Handle());
      looked_up.Drop(looked_up.Top().QueryFilters, behind[1]->Handle());
      EXPECT_EQ(Members(activated.Bitmap()), key_rows) << label;
      EXPECT_EQ(Members(looked_up.Bitmap()), key_rows) << label;
      EXPECT_EQ(Members(keyed[1]->Bitmap()), key_rows) << label;
    }
  }
}

class FiltersKeyedOnThreeTest : public FiltersTest {
 protected:
  FiltersKeyedOnThreeTest() : FiltersTest(BuildNotesKeyedOnThree) {}
};

// A lookup on _N = key seeks the equalities with constants of the filters behind it in one key
// of ByNUC also where one filter ANDs several of them, as a join's WHERE makes it: such a filter
// is answered when the key takes every one of its equalities, and the lookup's filter then
// keeps only the rows they let through. A filter with an equality the key leaves over (a
// second one on _U), a condition beside its equalities, or a column that leaves a gap in the
// key (_C without _U) is tested as before. The cursor's rows are Activate's either way.
TEST_F(FiltersKeyedOnThreeTest, ALookupSeeksTheEqualitiesOfAConjunctionBehindIt) {
  Fill(65, 900);
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  // Values of a row of the key, so that the seeks find rows.
  std::string u, c;
  for (std::int32_t n : LiveRows()) {
    const NoteRow& row = rows_[static_cast<std::size_t>(n - 1)];
    if (row.n == 3 && row.u && row.c) {
      u = std::to_string(*row.u);
      c = *row.c;
      break;
    }
  }
  ASSERT_FALSE(u.empty());
  auto u_is = [&](const NoteRow& row) { return row.u && std::to_string(*row.u) == u; };
  auto c_is = [&](const NoteRow& row) { return row.c == std::optional<std::string>(c); };
  auto u_and_c = [&](const NoteRow& row) { return u_is(row) && c_is(row); };
  auto any = [](const NoteRow&) { return true; };
  auto both = [&](TKVNExprToken* left, TKVNExprToken* right) { return Binary(kOpAnd, left, right); };
  using Make = std::function<TKVNExprToken*()>;
  using Holds = std::function<bool(const NoteRow&)>;
  const struct {
    const char* label;
    std::vector<Make> behind;
    Holds holds;   // the rows the filters behind let through
    Holds sought;  // those the lookup's filter keeps beside its key's
  } cases[] = {
      {"_U = u AND _C = c",
       {[&] { return both(Comparison(kOpEqual, kU, u), Comparison(kOpEqual, kC, c)); }},
       u_and_c, u_and_c},
      {"_C = c AND _U = u AND _U = u",
       {[&] {
         return both(both(Comparison(kOpEqual, kC, c), Comparison(kOpEqual, kU, u)),
                     Comparison(kOpEqual, kU, u));
       }},
       u_and_c, any},
      {"_U = u AND _C <> c",
       {[&] { return both(Comparison(kOpEqual, kU, u), Comparison(kOpNotEqual, kC, c)); }},
       [&](const NoteRow& row) { return u_is(row) && row.c && *row.c != c; }, any},
      {"_C = c", {[&] { return Comparison(kOpEqual, kC, c); }}, c_is, any},
      {"_U = u, then _C = c AND _U = u",
       {[&] { return Comparison(kOpEqual, kU, u); },
        [&] { return both(Comparison(kOpEqual, kC, c), Comparison(kOpEqual, kU, u)); }},
       u_and_c, u_is},
  };
  for (const char* key : {"3", "77"}) {
    for (const auto& each : cases) {
      const std::string label = std::string("_N = ") + key + " then " + each.label;
      std::vector<std::int32_t> expected, kept;
      for (std::int32_t n : LiveRows()) {
        const NoteRow& row = rows_[static_cast<std::size_t>(n - 1)];
        if (!row.n || std::to_string(*row.n) != key) continue;
        if (each.holds(row)) expected.push_back(n);
        if (each.sought(row)) kept.push_back(n);
      }
      if (std::string(key) == "3") {
        EXPECT_FALSE(expected.empty()) << label;
      }
      TKVNCursorFilters activated(&cursor);
      TKVNCursorFilters looked_up(&cursor);
      std::vector<TKVNLocalFilter*> keyed;
      for (TKVNCursorFilters* filters : {&activated, &looked_up}) {
        TKVNLocalFilters& list = filters->Top().QueryFilters;
        keyed.push_back(AddFilter(list, cursor, Comparison(kOpEqual, kN, key)));
        for (const Make& make : each.behind) {
          TKVNLocalFilter* behind = AddFilter(list, cursor, make());
          ASSERT_EQ(behind->Level(), kLevelRowByRow) << label;
          filters->Activate(list, behind->Handle());
        }
      }
      activated.Activate(activated.Top().QueryFilters, keyed[0]->Handle());
      ASSERT_TRUE(looked_up.ActivateForLookup(looked_up.Top().QueryFilters, keyed[1]->Handle()))
          << label;
      EXPECT_EQ(Members(activated.Bitmap()), expected) << label;
      EXPECT_EQ(Members(looked_up.Bitmap()), expected) << label;
      EXPECT_EQ(Members(keyed[1]->Bitmap()), kept) << label;
    }
  }
}

// Filter texts as a cursor's user writes them: parsed with CONTAINS allowed, columns bound to
// the table, NOT pushed down, then optimised and evaluated.
TEST_F(FiltersTest, FilterTextsSelectWhatTheirRowsSay) {
  Fill(33, 200);
  const std::pair<const char*, std::int32_t> texts[] = {
      {"_N = 3 AND _W CONTAINS 'alpha'", 2},
      {"_T LIKE 'ab%' OR _U IS NULL", 0},
      {"NOT (_N BETWEEN 1 AND 5)", 2},
      {"_N IN (1, 2, 3) AND NOT _W CONTAINS 'page*'", 2},
      {"(_D < 0 OR _W CONTAINS 'manual') AND _C LIKE '%b%'", 1},
      {"_U > _N", 0},
      {"1 = 1", 0},
  };
  for (bool standard_null : {true, false}) {
    TKVNLocalExprEvaluator evaluator(standard_null, session_.host.session);
    TableCursor cursor(*table_, evaluator);
    cursor.parser = &session_.parser;
    cursor.validator = &session_.validator;
    for (const auto& [text, level] : texts) {
      TKVNExprFilter filter(&cursor);
      try {
        filter.Expression().SetText(text);
        filter.Expression().Prepare();
        ASSERT_NE(filter.Expression().Tree, nullptr) << text;
        filter.Expression().ApplyFilterOptions(false, false);
        filter.Prepare(-1);
        filter.Optimize();
        EXPECT_EQ(filter.Level(), level) << text;
        auto expected = Expected(*filter.Expression().Tree, evaluator);
        TKVNSparseBitmap found;
        found.SetUpperBound(table_->GetBlockCount());
        Evaluate(*table_, filter, found, kFilterModeFresh);
        EXPECT_EQ(Members(found), Members(*expected)) << text;
      } catch (const std::exception& error) {
        ADD_FAILURE() << text << ": " << error.what();
      }
    }
  }
  TKVNLocalExprEvaluator evaluator(true, session_.host.session);
  TableCursor cursor(*table_, evaluator);
  cursor.parser = &session_.parser;
  cursor.validator = &session_.validator;
  for (const char* text : {"_N = ", "_Missing = 1"}) {
    TKVNExprFilter filter(&cursor);
    filter.Expression().SetText(text);
    try {
      filter.Expression().Prepare();
      ADD_FAILURE() << text << " was prepared";
    } catch (const EKVNException& error) {
      EXPECT_EQ(error.ErrorCode(), 700) << text;
      EXPECT_NE(error.ErrorMsg().find("filter expression"), std::string::npos) << error.ErrorMsg();
    }
    EXPECT_EQ(filter.Expression().Tree, nullptr);
  }
}

}  // namespace
}  // namespace kvn::testing
