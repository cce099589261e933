// Cursor filters over a table written through the open table manager. The main check builds
// random condition trees (comparisons, BETWEEN, IN, LIKE with and without a prefix, IS NULL,
// CONTAINS with words and patterns, AND, OR, NOT, constants) over random rows, lets the filter
// choose its indexes and evaluate, and compares the bitmap with an answer assembled row by row,
// with standard NULL behaviour on and off, fresh and restricting candidates. Seeds are fixed.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kByN = 1;
constexpr std::int32_t kByD = 2;
constexpr std::int32_t kByT = 3;
constexpr std::int32_t kWords = 4;

TKVNBaseTable* BuildNotes(TKVNCatalog& catalog) {
  TKVNBaseTable* notes = test::AddManualTable(catalog, "Notes",
                                              {{"_ID", kTypeInteger, 0, 0},
                                               {"_N", kTypeInteger, 0, 0},
                                               {"_D", kTypeInteger, 0, 0},
                                               {"_T", kTypeCharacter, kSubTypeVarying, 12},
                                               {"_W", kTypeCharacter, kSubTypeVarying, 200},
                                               {"_U", kTypeInteger, 0, 0},
                                               {"_C", kTypeCharacter, kSubTypeVarying, 12}});
  // _T and _C compare byte by byte: prefix patterns on _T go through a key range, those on
  // the unindexed _C row by row.
  notes->Columns()->FindColumn("_T", true)->SetCollation(kCollationBinary);
  notes->Columns()->FindColumn("_C", true)->SetCollation(kCollationBinary);
  test::AddManualIndex(*notes, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
  test::AddManualIndex(*notes, "ByN", kIndexTypeNormal, {"_N"});
  test::AddManualIndex(*notes, "ByD", kIndexTypeNormal, {"_D"})
      ->Columns()
      ->GetIndexColumn(0)
      ->SetDescending(true);
  test::AddManualIndex(*notes, "ByT", kIndexTypeNormal, {"_T"});
  test::AddManualIndex(*notes, "Words", kIndexTypeText, {"_W"});
  test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), notes);
  notes->UpdateStructureCRC();
  return notes;
}

struct NoteRow {
  bool live = true;
  std::optional<std::int32_t> n, d, u;
  std::optional<std::string> t, w, c;
};

const char* const kVocabulary[] = {"alpha", "beta", "gamma", "manual", "page", "pages",
                                   "pager", "the",  "ab",    "Alpha",  "BETA", "word"};

struct ColumnInfo {
  const char* name;
  std::int32_t data_type, sub_type, length;
};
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

 private:
  TKVNTableManager& table_;
  TKVNLocalExprEvaluator& evaluator_;
};

std::vector<std::int32_t> Members(const TKVNSparseBitmap& bitmap) {
  std::vector<std::int32_t> rows;
  for (std::int32_t n = 0; bitmap.FindNext(n);) rows.push_back(n);
  return rows;
}

class FiltersTest : public TableManagerTest {
 protected:
  FiltersTest()
      : catalog_(&config_),
        host_(files_, folder_.Path() + "/Manual.KVNLck"),
        managers_(&host_, &storage_) {
    config_.Parser = &parser_;
    config_.Validator = &validator_;
    config_.Builder = &builder_;
    storage_.Files = &files_;
    storage_.Folder = folder_.Path() + "/";
    storage_.Signature.DigestString("test signature");
    storage_.DefaultSignature.DigestString("default signature");
    storage_.Password.DigestString("test password");
    notes_ = BuildNotes(catalog_);
    table_ = static_cast<TKVNTableManager*>(managers_.OpenObject(notes_, kLockShared));
  }
  ~FiltersTest() override { managers_.CloseAll(); }

  void Fill(std::uint32_t seed, std::int32_t count) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    auto number = [&]() -> std::optional<std::int32_t> {
      if (chance(15)) return std::nullopt;
      return static_cast<std::int32_t>(random() % 21) - 5;
    };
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
      if (!chance(10)) {
        std::string words;
        const int n = static_cast<int>(random() % 5);
        for (int w = 0; w < n; ++w)
          words += std::string(w > 0 ? " " : "") + kVocabulary[random() % std::size(kVocabulary)];
        row.w = words;
      }
      Insert(row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (chance(12)) Delete(static_cast<std::int32_t>(i + 1));
  }

  static std::string RandomText(std::mt19937& random) {
    static const char kLetters[] = {'a', 'b', 'B', 'c'};
    std::string text;
    const int length = static_cast<int>(random() % 4);
    for (int i = 0; i < length; ++i) text += kLetters[random() % std::size(kLetters)];
    return text;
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
    const std::int32_t n = values.Insert();
    ASSERT_EQ(n, static_cast<std::int32_t>(rows_.size() + 1));
    rows_.push_back(row);
  }

  void Delete(std::int32_t n) {
    DocumentRow values(*table_);
    values.Load(n);
    values.Delete(n);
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

  TKVNExprToken* Column(const ColumnInfo& info) {
    auto* column = new TKVNExprToken();
    column->Kind = kKindColumnRef;
    column->Name = info.name;
    column->DataType = info.data_type;
    column->SubType = info.sub_type;
    column->Length = info.length;
    TKVNColumn* bound = notes_->Columns()->FindColumn(info.name, true);
    column->Collation = bound->Collation();
    column->Ordinal = bound->Position();
    return column;
  }
  static TKVNExprToken* Constant(const ColumnInfo& info, const std::optional<std::string>& text) {
    auto* constant = new TKVNExprToken();
    constant->Kind = kKindConstant;
    constant->Text = text.value_or("NULL");
    constant->DataType = text.has_value() ? info.data_type : 0;
    constant->SubType = text.has_value() ? info.sub_type : 0;
    if (text.has_value() && info.data_type == kTypeCharacter)
      constant->Length = static_cast<std::int32_t>(text->size());
    return constant;
  }
  static TKVNExprToken* Binary(std::uint8_t code, TKVNExprToken* left, TKVNExprToken* right) {
    auto* node = new TKVNExprToken();
    node->Kind = kKindBinary;
    node->Code = code;
    node->DataType = kTypeBoolean;
    node->SetLeft(left);
    node->SetRight(right);
    return node;
  }
  TKVNExprToken* Comparison(std::uint8_t code, const ColumnInfo& info,
                            const std::optional<std::string>& value) {
    return Binary(code, Column(info), Constant(info, value));
  }
  TKVNExprToken* Predicate(std::uint8_t code, const ColumnInfo& info,
                           const std::vector<std::optional<std::string>>& items) {
    auto* node = new TKVNExprToken();
    node->Kind = kKindPredicate;
    node->Code = code;
    node->DataType = kTypeBoolean;
    node->AddItem(Column(info));
    for (const auto& item : items) node->AddItem(Constant(info, item));
    return node;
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
  TKVNSparseBitmap* RowByRow(TKVNExprToken& node, TKVNLocalExprEvaluator& evaluator) {
    auto* bitmap = new TKVNSparseBitmap();
    TKVNEvaluatorContext context;
    context.DefaultTable = notes_;
    TKVNContextScope scope(evaluator, context);
    bitmap->SetUpperBound(table_->GetBlockCount());
    TKVNFilterRowsetNavigator rows(*table_);
    table_->RefreshIfChanged(false);
    rows.TestRows(*bitmap, kFilterModeFresh, evaluator, node);
    table_->Unlock(kLockRead);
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

  TKVNExprParser parser_;
  TKVNExprValidater validator_{false};
  TKVNExprBuilder builder_;
  test::TestConfig config_;
  TKVNCatalog catalog_;
  TableHostDouble host_;
  TKVNTableStorage storage_;
  TKVNTableManagers managers_;
  TKVNBaseTable* notes_ = nullptr;
  TKVNTableManager* table_ = nullptr;
  std::vector<NoteRow> rows_;
};

// The filter made as a cursor makes it: tree set, NOT pushed down, prepared, optimised.
std::unique_ptr<TKVNExprFilter> MakeFilter(TKVNFilterCursor& cursor, TKVNExprToken* tree,
                                           bool use_costs) {
  auto filter = std::make_unique<TKVNExprFilter>(&cursor);
  filter->Expression().SetTree(tree);
  filter->Expression().Tree = PushNotDown(filter->Expression().Tree, false);
  filter->Expression().UseCosts = use_costs;
  filter->Prepare(-1);
  filter->Optimize();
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
      TKVNLocalExprEvaluator evaluator(standard_null, host_.session);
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

}  // namespace
}  // namespace kvn::testing
