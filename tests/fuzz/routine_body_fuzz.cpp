// A stored procedure's text, as a catalog file holds it, compiled against a catalog with one
// table, Items (_ID, _N, _C), and its body run by the evaluator's procedural statements. Every
// run is bounded: after 2,000 statements and conditions the statement hook stops the body, so
// loops that never end are no finding. Statements that need a database (PREPARE, CALL,
// transactions) are refused with the engine's own errors. A finding is a crash, a sanitizer
// report, any other exception leaving the engine, or a run that leaves values on the
// evaluator's stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/validator.h"
#include "tests/fuzz/items_catalog.h"

namespace {

using namespace kvn;

constexpr std::int32_t kStatementBudget = 2000;

class FuzzSession : public TKVNSessionServices {
 public:
  std::string GetCurrentUserName() override { return "Administrator"; }
  std::string GetComputerName() override { return "FUZZ"; }
  void StatusMessage(const std::string&) override {}
  void LogMessage(const std::string&) override {}
  void PushCurrentUser(const std::string&) override {}
  void PopCurrentUser() override {}
  void LogException(std::int32_t, std::int32_t, const std::string&) override {}
};

class FuzzDatabase : public TKVNDatabaseServices {
 public:
  explicit FuzzDatabase(TKVNCatalog& catalog) : catalog_(catalog) {}
  std::string GetDatabaseName() override { return "Manual"; }
  bool InTransaction() override { return false; }
  bool TableInTransaction(const std::string&) override { return false; }
  void Close() override {}
  TKVNCatalog* GetCatalog() override { return &catalog_; }

 private:
  TKVNCatalog& catalog_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kvn::fuzzing::ItemsCatalog items;
  TKVNCatalog& catalog = items.catalog;
  TKVNProcedures& procedures = *catalog.DefaultSchema()->Procedures();
  auto* procedure = static_cast<TKVNRoutine*>(procedures.NewObject());
  procedure->SetName("Fuzzed");
  procedures.Add(procedure);
  FuzzSession session;
  FuzzDatabase database(catalog);
  TKVNLocalExprEvaluator evaluator(true, session);
  TKVNEvaluatorContext context;
  context.SetDatabase(&database);
  std::int32_t statements = 0;
  context.OnStatement = [&](TKVNExprToken&, const EKVNException*) {
    if (++statements >= kStatementBudget) context.RunState = kRunStateStopped;
  };
  TKVNContextScope scope(evaluator, context);
  try {
    procedure->Body()->SetText(std::string(text));
    procedure->Body()->Prepare();
    TKVNExprToken* routine = procedure->Body()->Tree;
    if (routine != nullptr) {
      evaluator.Prepare(routine);
      try {
        evaluator.ExecuteRoutineBody(*routine);
      } catch (const EKVNException&) {
      }
      if (evaluator.ValueStackCount() != 0) std::abort();
      evaluator.Unprepare(routine);
    }
  } catch (const EKVNException&) {
  }
  try {
    procedure->Body()->Unprepare();
  } catch (const EKVNException&) {
  }
  return 0;
}
