// One table opened through the table managers of a session in a temporary folder, for the
// local query tests: storage signed and keyed, the table's manager opened shared, and the
// pieces of condition trees the tests build over its columns.
#ifndef TESTS_DBENGINE_QUERY_LOCAL_LOCAL_TABLE_FIXTURE_H
#define TESTS_DBENGINE_QUERY_LOCAL_LOCAL_TABLE_FIXTURE_H

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/sparse_bitmap.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_codes.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {

// A column the trees name, with the type its constants take; index is the one over it where a
// test scans it directly.
struct ColumnInfo {
  const char* name;
  std::int32_t data_type, sub_type, length;
  std::int32_t index = -1;
};

// Index numbers of the table AddScanTable makes.
constexpr std::int32_t kPrimary = 0;
constexpr std::int32_t kByN = 1;
constexpr std::int32_t kByD = 2;
constexpr std::int32_t kByT = 3;
constexpr std::int32_t kWords = 4;

// The table the scans read: _ID, integers _N and _D, a text _T, words _W, then the extra
// columns; the primary key on _ID, ByN, ByD (descending), ByT and the text index Words. _T
// compares byte by byte, so that its prefix patterns go through a key range; _W keeps the
// case-insensitive collation of the manual's texts. The test adds its own indexes, then
// calls FinishTable.
inline TKVNBaseTable* AddScanTable(TKVNCatalog& catalog, const std::string& name,
                                   const std::vector<test::ManualColumn>& extra) {
  std::vector<test::ManualColumn> columns = {{"_ID", kTypeInteger, 0, 0},
                                             {"_N", kTypeInteger, 0, 0},
                                             {"_D", kTypeInteger, 0, 0},
                                             {"_T", kTypeCharacter, kSubTypeVarying, 12},
                                             {"_W", kTypeCharacter, kSubTypeVarying, 200}};
  columns.insert(columns.end(), extra.begin(), extra.end());
  TKVNBaseTable* table = test::AddManualTable(catalog, name, columns);
  table->Columns()->FindColumn("_T", true)->SetCollation(kCollationBinary);
  test::AddManualIndex(*table, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
  test::AddManualIndex(*table, "ByN", kIndexTypeNormal, {"_N"});
  test::AddManualIndex(*table, "ByD", kIndexTypeNormal, {"_D"})
      ->Columns()
      ->GetIndexColumn(0)
      ->SetDescending(true);
  test::AddManualIndex(*table, "ByT", kIndexTypeNormal, {"_T"});
  test::AddManualIndex(*table, "Words", kIndexTypeText, {"_W"});
  return table;
}

inline TKVNBaseTable* FinishTable(TKVNCatalog& catalog, TKVNBaseTable* table) {
  test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
  table->UpdateStructureCRC();
  return table;
}

// True with the given chance in percent.
inline bool Chance(std::mt19937& random, int percent) { return static_cast<int>(random() % 100) < percent; }

// A number from -5 to 15, or NULL one time in about seven.
inline std::optional<std::int32_t> SmallNumber(std::mt19937& random) {
  if (Chance(random, 15)) return std::nullopt;
  return static_cast<std::int32_t>(random() % 21) - 5;
}

// Up to lengths - 1 characters drawn from letters.
template <std::size_t N>
std::string RandomLetters(std::mt19937& random, const char (&letters)[N], int lengths) {
  std::string text;
  const int length = static_cast<int>(random() % static_cast<unsigned>(lengths));
  for (int i = 0; i < length; ++i) text += letters[random() % N];
  return text;
}

// Up to counts - 1 words of the vocabulary, separated by spaces.
template <std::size_t N>
std::string RandomWords(std::mt19937& random, const char* const (&vocabulary)[N], int counts) {
  std::string text;
  const int words = static_cast<int>(random() % static_cast<unsigned>(counts));
  for (int w = 0; w < words; ++w) text += std::string(w > 0 ? " " : "") + vocabulary[random() % N];
  return text;
}

inline std::vector<std::int32_t> Members(const TKVNSparseBitmap& bitmap) {
  std::vector<std::int32_t> rows;
  for (std::int32_t n = 0; bitmap.FindNext(n);) rows.push_back(n);
  return rows;
}

class LocalTableTest : public TableManagerTest {
 protected:
  // build adds the table to the catalog; its manager is then open shared.
  explicit LocalTableTest(TKVNBaseTable* (*build)(TKVNCatalog&)) {
    session_.SignStorage();
    base_table_ = build(session_.catalog);
    table_ = static_cast<TKVNTableManager*>(
        session_.managers.OpenObject(base_table_, kLockShared));
  }

  // Inserts the row whose values are set as row number written + 1.
  void InsertNext(DocumentRow& values, std::size_t written) {
    const std::int32_t n = values.Insert();
    ASSERT_EQ(n, static_cast<std::int32_t>(written + 1));
  }

  void DeleteRow(std::int32_t n) {
    DocumentRow values(*table_);
    values.Load(n);
    values.Delete(n);
  }

  // ---- Trees

  // Constants differ between the tests: some carry their value ready, some leave it to the
  // evaluator.
  virtual TKVNExprToken* Constant(const ColumnInfo& info,
                                  const std::optional<std::string>& text) const = 0;

  TKVNExprToken* Column(const ColumnInfo& info) {
    auto* column = new TKVNExprToken();
    column->Kind = kKindColumnRef;
    column->Name = info.name;
    column->DataType = info.data_type;
    column->SubType = info.sub_type;
    column->Length = info.length;
    TKVNColumn* bound = base_table_->Columns()->FindColumn(info.name, true);
    column->Collation = bound->Collation();
    column->Ordinal = bound->Position();
    return column;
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

  // The rows on which the evaluator answers TRUE, through the per-row test.
  void RowByRow(TKVNExprToken& node, TKVNLocalExprEvaluator& evaluator, std::int32_t mode,
                TKVNSparseBitmap& bitmap) {
    TKVNEvaluatorContext context;
    context.DefaultTable = base_table_;
    TKVNContextScope scope(evaluator, context);
    bitmap.SetUpperBound(table_->GetBlockCount());
    TKVNFilterRowsetNavigator rows(*table_);
    table_->RefreshIfChanged(false);
    rows.TestRows(bitmap, mode, evaluator, node);
    table_->Unlock(kLockRead);
  }

  SessionBasis<> session_{files_, folder_.Path()};
  TKVNBaseTable* base_table_ = nullptr;
  TKVNTableManager* table_ = nullptr;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_LOCAL_LOCAL_TABLE_FIXTURE_H
