// A statement compiled against a catalog with one table, Items (_ID, _N, _C), and, when it is a
// definition, maintenance or administration statement, run by the evaluator's statement
// handlers against operations that record every call and make the objects the Begin operations
// give. The handlers read every clause the parser and validator let through, fill objects and
// apply defaults. Refusals are the engine's own errors. A finding is a crash, a sanitizer
// report, or any other exception leaving the engine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/statement_handlers.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/statement_codes.h"
#include "dbengine/sql/validator.h"
#include "tests/fuzz/items_catalog.h"
#include "tests/dbengine/query/local/statement_operations_double.h"

namespace {

using namespace kvn;

class FuzzSession : public TKVNSessionServices {
 public:
  explicit FuzzSession(TKVNSessionStatementOperations& operations) : operations_(operations) {}
  std::string GetCurrentUserName() override { return "Administrator"; }
  std::string GetComputerName() override { return "FUZZ"; }
  void StatusMessage(const std::string&) override {}
  void LogMessage(const std::string&) override {}
  void PushCurrentUser(const std::string&) override {}
  void PopCurrentUser() override {}
  void LogException(std::int32_t, std::int32_t, const std::string&) override {}
  TKVNSessionStatementOperations* StatementOperations() override { return &operations_; }

 private:
  TKVNSessionStatementOperations& operations_;
};

class FuzzDatabase : public TKVNDatabaseServices {
 public:
  FuzzDatabase(TKVNCatalog& catalog, TKVNDatabaseStatementOperations& operations)
      : catalog_(catalog), operations_(operations) {}
  std::string GetDatabaseName() override { return "Manual"; }
  bool InTransaction() override { return false; }
  bool TableInTransaction(const std::string&) override { return false; }
  void Close() override {}
  TKVNCatalog* GetCatalog() override { return &catalog_; }
  TKVNDatabaseStatementOperations* StatementOperations() override { return &operations_; }

 private:
  TKVNCatalog& catalog_;
  TKVNDatabaseStatementOperations& operations_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kvn::fuzzing::ItemsCatalog items;
  TKVNConfig& config = items.config;
  TKVNCatalog& catalog = items.catalog;
  kvn::testing::OperationsRecord record;
  kvn::testing::DatabaseOperationsDouble database_operations(record, config, catalog);
  kvn::testing::SessionOperationsDouble session_operations(record, config);
  FuzzSession session(session_operations);
  FuzzDatabase database(catalog, database_operations);
  TKVNLocalExprEvaluator evaluator(true, session);
  TKVNEvaluatorContext context;
  context.SetDatabase(&database);
  TKVNContextScope scope(evaluator, context);
  TKVNDatabaseStatement statement(nullptr);
  try {
    statement.SetCatalog(&catalog);
    statement.SetText(text);
    statement.Prepare();
    TKVNExprToken* tree = statement.Tree;
    if (tree != nullptr && tree->Kind == kKindStatement) evaluator.ExecuteStatement(*tree);
  } catch (const EKVNException&) {
  }
  try {
    statement.Unprepare();
  } catch (const EKVNException&) {
  }
  return 0;
}
