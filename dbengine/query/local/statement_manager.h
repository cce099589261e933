// A prepared SQL statement of a local database: its compiled text, its parameter values (the
// values of the statement's "?" parameters, bound by reference so that what a caller sets is
// what the run reads) and the executor of its kind. Parameters are values bound into the
// compiled tree; a value never becomes SQL text, so it cannot change what the statement does.
#ifndef DBENGINE_QUERY_LOCAL_STATEMENT_MANAGER_H
#define DBENGINE_QUERY_LOCAL_STATEMENT_MANAGER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/query/local/dml_managers.h"
#include "dbengine/query/local/kept_statements.h"
#include "dbengine/query/local/query_manager.h"

namespace kvn {

class TKVNCatalog;
class TKVNDatabaseServices;

// The compiled text of a prepared statement, bound to the database's catalog: statements,
// queries and procedural parts allowed.
class TKVNDatabaseStatement : public TKVNCatalogStatement {
 public:
  using TKVNCatalogStatement::TKVNCatalogStatement;

  // The nodes of a validated SELECT that every run and every later prepare of its text visit:
  // found by one walk of the tree as validation leaves it and kept with it until the tree is
  // freed. Such a tree gains and loses no node while it is bound (the optimiser only moves
  // operands), so that the lists stay whole. Whether the tables it reads are stored ones is
  // left to the catalog, asked at each prepare.
  struct TVisitedNodes {
    std::vector<TKVNExprToken*> Parameters;  // dynamic parameter references
    std::vector<TKVNExprToken*> Queries;     // the query nodes, the root among them
    std::vector<TKVNExprToken*> Entries;     // the FROM entries, each naming a table
  };
  // The lists of the tree as it now is; none for a tree of another shape (another statement,
  // another database or schema named, a derived table, a routine or function of the user),
  // whose nodes a run walks over instead.
  const TVisitedNodes* VisitedNodes() const {
    return visited_nodes_ ? &*visited_nodes_ : nullptr;
  }

  void AfterPrepare() override;
  void FreeTree() override;

 protected:
  std::int32_t ParseOptions() const override;

 private:
  std::optional<TVisitedNodes> visited_nodes_;
};

// The execution status texts of a statement or procedure, sent as status messages.
enum class TKVNExecutionStatus { Executing, Executed, NotCompleted };
std::string ExecutionStatusText(TKVNExecutionStatus status, const std::string& description,
                                bool with_rows, std::int32_t rows, bool with_time,
                                std::int32_t milliseconds);

class TKVNLocalStatementManager : public TKVNStatementManager {
 public:
  // database: the open database the statement belongs to (its catalog names the objects).
  TKVNLocalStatementManager(TKVNLocalExprEvaluator& evaluator, TKVNDatabaseServices& database);
  ~TKVNLocalStatementManager() override;

  // Compiles the text and makes the executor of its kind; errors propagate and leave the
  // manager unprepared.
  void Prepare(const std::string& text);
  bool Prepared() const { return statement_ != nullptr; }

  std::unique_ptr<TKVNParamValues> CreateParams() override;
  bool GetSensitive() override;
  std::string GetExecutionPlan() override;
  std::int32_t GetRowsAffected() override;
  std::int32_t GetExecutionTime() override;
  // The SELECT's cursor (the caller frees it), none for the others.
  TKVNCursor* Execute() override;

  // Requests passed to the executors before each run.
  bool RequestSensitive = false;
  bool Constrained = false;
  bool GeneratePlan = false;
  std::string StatementName = "Result";

  TKVNExprToken* Tree() const;
  TKVNQueryManager* Query() const { return query_.get(); }
  TKVNDataChangeManager* DataChange() const { return change_.get(); }

 private:
  void BindParams(TKVNExprToken* parameters);
  void Unprepare();
  // The database's kept statements, none when it keeps none.
  TKVNKeptStatements* Kept() const;
  TKVNExecutionManager* Executor() const;

  TKVNLocalExprEvaluator& evaluator_;
  TKVNDatabaseServices& database_;
  TKVNEvaluatorContext context_;
  std::unique_ptr<TKVNDatabaseStatement> statement_;
  std::unique_ptr<TKVNQueryManager> query_;
  std::unique_ptr<TKVNDataChangeManager> change_;
  std::int32_t execution_time_ = 0;
  // Set when the statement may be kept for its text once it is let go.
  bool keepable_ = false;
  std::string text_;
  TKVNKeptStatements::TStamp stamp_;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_STATEMENT_MANAGER_H
