// One table opened through the table managers in a temporary folder, for the local query
// tests: the session's parser, validator and builder, storage signed and keyed, the table's
// manager opened shared, and the pieces of condition trees the tests build over its columns.
#ifndef TESTS_DBENGINE_QUERY_LOCAL_LOCAL_TABLE_FIXTURE_H
#define TESTS_DBENGINE_QUERY_LOCAL_LOCAL_TABLE_FIXTURE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

inline std::vector<std::int32_t> Members(const TKVNSparseBitmap& bitmap) {
  std::vector<std::int32_t> rows;
  for (std::int32_t n = 0; bitmap.FindNext(n);) rows.push_back(n);
  return rows;
}

class LocalTableTest : public TableManagerTest {
 protected:
  // build adds the table to the catalog; its manager is then open shared.
  explicit LocalTableTest(TKVNBaseTable* (*build)(TKVNCatalog&))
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
    base_table_ = build(catalog_);
    table_ = static_cast<TKVNTableManager*>(managers_.OpenObject(base_table_, kLockShared));
  }
  ~LocalTableTest() override { managers_.CloseAll(); }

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

  TKVNExprParser parser_;
  TKVNExprValidater validator_{false};
  TKVNExprBuilder builder_;
  test::TestConfig config_;
  TKVNCatalog catalog_;
  TableHostDouble host_;
  TKVNTableStorage storage_;
  TKVNTableManagers managers_;
  TKVNBaseTable* base_table_ = nullptr;
  TKVNTableManager* table_ = nullptr;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_LOCAL_LOCAL_TABLE_FIXTURE_H
