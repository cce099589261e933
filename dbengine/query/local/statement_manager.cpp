/*
 * Takes one SQL text through prepare, run and release against one database, reusing the validated
 * tree of an earlier SELECT where that is possible. Prepare takes a kept tree or builds a new one,
 * binds its parameters and makes a query or change manager for it; Execute runs that manager, or
 * hands the tree to the evaluator when there is none. Unprepare gives the tree back to the kept
 * statements if it qualifies, and Prepare and the destructor both go through it. Prepare, run and
 * release each install the same context, so names resolve in the statement's own database. The
 * parameter list, the managers and the lists of visited nodes point into the tree and must be let
 * go before it is.
 */
#include "dbengine/query/local/statement_manager.h"

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/query/evaluator_values.h"
#include "dbengine/query/statement_handlers.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {

namespace {

constexpr std::int32_t kOperationExecute = 251;
constexpr std::int32_t kOperationFree = 252;

// Every dynamic parameter reference of the tree takes its type from its parameter again.
void RefreshParameterType(TKVNExprToken& node) {
  // A token of this kind whose value is of another class, or not there yet, is passed over.
  if (node.Kind == kKindDynamicParameter)
    if (auto* reference = dynamic_cast<TKVNDynamicParamReferenceValue*>(node.Value.get()))
      reference->RefreshType();
}

// The run count of every subquery's manager back to 0: a new statement run starts.
void ResetRunCount(TKVNExprToken& node) {
  if (node.Kind == kKindQuery)
    if (auto* query = dynamic_cast<TKVNQueryManagerValue*>(node.Value.get()))
      query->Manager().RunCount = 0;
}

// Whether a node keeps the tree from serving the next prepare of its text (see Keepable):
// it names another database, a schema, a derived table or a routine.
bool BarsKeeping(const TKVNExprToken& node) {
  // These bar keeping on whatever node they appear; the test below concerns FROM entries alone, so
  // a schema name on another kind of node does not count.
  if (!node.DatabaseName.empty() || node.Kind == kKindRoutineCall ||
      (node.Kind == kKindFunctionCall && node.Code == kFuncUserDefined))
    return true;
  return node.Kind == kKindFromEntry &&
         (node.Code == kFromDerivedTable || !node.SchemaName.empty());
}

// Whether the validated tree of a SELECT may serve the next prepare of its text: every table it
// reads is a stored base table of this database, found under its name as it is now (a temporary
// table made since under the same name hides it), and it names no other database, derived
// table, view, routine or information table, for which validation opens or makes objects.
bool Keepable(const TKVNDatabaseStatement::TVisitedNodes* nodes, const TKVNCatalog& catalog) {
  // No lists means that AfterPrepare found something other than a query or met a node that bars
  // keeping.
  if (nodes == nullptr) return false;
  for (TKVNExprToken* entry : nodes->Entries) {
    // The lookup goes by name at the time of the call, so a kept tree is judged against the tables
    // as they are now, not as they were when it was validated.
    const TKVNVirtualTable* table = catalog.FindEntryTable(entry, nullptr);
    if (table == nullptr || !table->IsBaseTable() || table->Temporary() || table->Internal() ||
        table->System())
      return false;
  }
  return true;
}

// The floating divisor keeps the fraction: 250 milliseconds become 0.25, where an integer division
// would give 0.
std::string Seconds(std::int32_t milliseconds) { return FloatToText(milliseconds / 1000.0); }

}  // namespace

std::int32_t TKVNDatabaseStatement::ParseOptions() const {
  return kSessionStatementOptions | kAllowRowValues;
}

// Collects the nodes that later steps need, so that they need not walk the tree: Execute uses the
// parameters and queries, Keepable the FROM entries. The lists are stored only for a SELECT
// without a barring node; for anything else they stay unset, which makes Keepable refuse the tree
// and Execute walk it in full.
void TKVNDatabaseStatement::AfterPrepare() {
  TKVNCatalogStatement::AfterPrepare();
  visited_nodes_.reset();
  if (Tree == nullptr || Tree->Kind != kKindQuery) return;
  TVisitedNodes nodes;
  bool keepable = true;
  ForEachExprNode(Tree, [&](TKVNExprToken& node) {
    // The walk is not broken off here, so once a node has barred keeping the remaining ones are
    // merely skipped.
    if (!keepable) return;
    if (BarsKeeping(node)) {
      keepable = false;
    } else if (node.Kind == kKindDynamicParameter) {
      nodes.Parameters.push_back(&node);
    } else if (node.Kind == kKindQuery) {
      nodes.Queries.push_back(&node);
    } else if (node.Kind == kKindFromEntry) {
      nodes.Entries.push_back(&node);
    }
  });
  // A partly filled set is dropped, since Execute would take it for complete and miss parameters
  // and subqueries.
  if (keepable) visited_nodes_ = std::move(nodes);
}

// The lists hold plain pointers to nodes of the tree, so they go before the nodes do.
void TKVNDatabaseStatement::FreeTree() {
  visited_nodes_.reset();
  TKVNCatalogStatement::FreeTree();
}

// The row count takes precedence over the time: with_rows prints both, whatever with_time says.
// Executed with 3 rows in 1500 milliseconds speaks of 3 rows affected in 1.5 seconds. While
// executing, the counts and both flags are ignored.
std::string ExecutionStatusText(TKVNExecutionStatus status, const std::string& description,
                                bool with_rows, std::int32_t rows, bool with_time,
                                std::int32_t milliseconds) {
  switch (status) {
    case TKVNExecutionStatus::Executing:
      return FormatText("Executing the %s...", {description});
    case TKVNExecutionStatus::Executed:
      if (with_rows)
        return FormatText("The %s was executed successfully, %s rows were affected in %s seconds",
                          {description, std::to_string(rows), Seconds(milliseconds)});
      if (with_time)
        return FormatText("The %s was executed successfully in %s seconds",
                          {description, Seconds(milliseconds)});
      return FormatText("The %s was executed successfully", {description});
    case TKVNExecutionStatus::NotCompleted:
      if (with_rows)
        return FormatText(
            "The execution of the %s did not complete, %s rows were affected in %s seconds",
            {description, std::to_string(rows), Seconds(milliseconds)});
      if (with_time)
        return FormatText("The execution of the %s did not complete and was stopped at %s seconds",
                          {description, Seconds(milliseconds)});
      return FormatText("The execution of the %s did not complete", {description});
  }
  return {};
}

TKVNLocalStatementManager::TKVNLocalStatementManager(TKVNLocalExprEvaluator& evaluator,
                                                     TKVNDatabaseServices& database)
    : evaluator_(evaluator), database_(database) {
  context_.SetDatabase(&database);
}

TKVNLocalStatementManager::~TKVNLocalStatementManager() {
  try {
    Unprepare();
  } catch (...) {
    // An exception must not leave a destructor, so a failed release is only logged.
    LogStatementFailure(evaluator_.Session(), kOperationFree);
  }
}

std::unique_ptr<TKVNParamValues> TKVNLocalStatementManager::CreateParams() {
  return std::make_unique<TKVNReferencedParamValues>();
}

TKVNExprToken* TKVNLocalStatementManager::Tree() const {
  return statement_ != nullptr ? statement_->Tree : nullptr;
}

// Null when the database has no query services or these hold no kept statements; callers then work
// without reuse.
TKVNKeptStatements* TKVNLocalStatementManager::Kept() const {
  TKVNQueryServices* services = database_.QueryServices();
  return services != nullptr ? services->KeptStatements.get() : nullptr;
}

void TKVNLocalStatementManager::Prepare(const std::string& text) {
  // The previous statement is released first and may be kept by that, so preparing the same text
  // again can take up the tree just given back.
  Unprepare();
  TKVNKeptStatements* kept = Kept();
  TKVNCatalog* catalog = database_.GetCatalog();
  // The statement sees the tables and routines its user may read or run; the others are
  // missing to it. Administrators see every object.
  TKVNConfig* config = catalog != nullptr ? catalog->Root() : nullptr;
  TKVNUser* user =
      config != nullptr ? config->FindUser(evaluator_.Session().GetCurrentUserName()) : nullptr;
  // Administrators are represented by a null user, so a tree bound for one of them matches another
  // in the comparison below.
  if (config != nullptr && config->IsAdministrator(user)) user = nullptr;
  std::unique_ptr<TKVNDatabaseStatement> statement;
  bool keepable = false;
  if (kept != nullptr && catalog != nullptr) {
    // The stamp is read before anything is validated and stored for Unprepare, which files the
    // tree under the state it was prepared in rather than a later one.
    stamp_ = kept->Stamp();
    statement = kept->Take(text, stamp_);
    // A temporary table made since under a name the statement reads hides the stored one;
    // a statement bound for another user may name what this one may not see.
    keepable = statement != nullptr && statement->User == user &&
               Keepable(statement->VisitedNodes(), *catalog);
    // A tree that does not fit is destroyed, not put back, and the text is prepared anew below.
    if (!keepable) statement.reset();
  }
  if (statement == nullptr) {
    statement = std::make_unique<TKVNDatabaseStatement>(nullptr);
    statement->User = user;
    statement->SetCatalog(catalog);
    statement->SetText(text);
    statement->Prepare();
    keepable = kept != nullptr && catalog != nullptr &&
               Keepable(statement->VisitedNodes(), *catalog);
  }
  TKVNExprToken* root = statement->Tree;
  // Stored before the managers are made, because Unprepare does nothing while statement_ is null
  // and could not clean up after a failure below. The root pointer stays valid, as only ownership
  // moves.
  statement_ = std::move(statement);
  text_ = text;
  keepable_ = keepable;
  try {
    TKVNContextScope scope(evaluator_, context_);
    // Queries and row changes get a manager, which Executor finds later; other statements leave
    // both null and run through the evaluator.
    if (root->Kind == kKindQuery) {
      BindParams(root->Item(kQueryParameters));
      query_ = std::make_unique<TKVNQueryManager>(evaluator_, root);
      query_->Prepare();
    } else if (root->Kind == kKindStatement &&
               (root->Code == kStmtInsert || root->Code == kStmtUpdate ||
                root->Code == kStmtDelete)) {
      BindParams(root->Item(0)->Item(kQueryParameters));
      if (root->Code == kStmtInsert)
        change_ = std::make_unique<TKVNInsertManager>(evaluator_, root);
      else if (root->Code == kStmtUpdate)
        change_ = std::make_unique<TKVNUpdateManager>(evaluator_, root);
      else
        change_ = std::make_unique<TKVNDeleteManager>(evaluator_, root);
      change_->Prepare();
    } else if (root->Kind == kKindStatement && root->Code == kStmtCreate &&
               root->Option == kObjectTable && root->Item(1) != nullptr &&
               root->Item(1)->Item(0) != nullptr) {
      // CREATE TABLE .. AS query: the query's parameters are the statement's.
      BindParams(root->Item(1)->Item(0)->Item(kQueryParameters));
    } else {
      // Null leaves the list empty, so no references from elsewhere remain.
      BindParams(nullptr);
    }
  } catch (...) {
    // A tree whose preparation failed halfway must not serve a later prepare, so Unprepare
    // destroys it instead of keeping it.
    keepable_ = false;
    Unprepare();
    throw;
  }
}

// Fills the statement's parameter list with pointers to the values of the parameter tokens, in the
// order of the tokens. Nothing is copied here and the tokens go on owning the values, so the list
// must be cleared before the tree is released. A null argument gives an empty list.
void TKVNLocalStatementManager::BindParams(TKVNExprToken* parameters) {
  TKVNParamValues& params = Params();
  params.ClearReferences();
  for (std::int32_t i = 0; parameters != nullptr && i < parameters->ItemCount(); ++i) {
    TKVNExprToken* parameter = parameters->Item(i);
    if (parameter == nullptr) continue;
    // Evaluated before its value is taken, so that the pointer added is the one the token holds
    // afterwards.
    evaluator_.Evaluate(*parameter);
    params.Add(parameter->Value.get());
  }
}

// Releases in order of dependence: the references to token values, then the managers built on the
// tree, then what the evaluator bound to it, and last the tree itself. Calling it with nothing
// prepared has no effect.
void TKVNLocalStatementManager::Unprepare() {
  if (statement_ == nullptr) return;
  Params().ClearReferences();
  {
    TKVNContextScope scope(evaluator_, context_);
    change_.reset();
    query_.reset();
    evaluator_.Unprepare(statement_->Tree);
  }
  // Moved out first, so the manager already counts as unprepared when the tree is handed on; a
  // tree that is not kept is destroyed on return.
  std::unique_ptr<TKVNDatabaseStatement> statement = std::move(statement_);
  TKVNKeptStatements* kept = Kept();
  if (keepable_ && kept != nullptr) kept->Keep(text_, stamp_, std::move(statement));
  keepable_ = false;
}

TKVNExecutionManager* TKVNLocalStatementManager::Executor() const {
  if (query_ != nullptr) return query_.get();
  return change_.get();
}

bool TKVNLocalStatementManager::GetSensitive() {
  return query_ != nullptr && query_->Sensitive;
}

std::string TKVNLocalStatementManager::GetExecutionPlan() {
  TKVNExecutionManager* executor = Executor();
  return executor != nullptr ? executor->GetPlanText() : std::string();
}

std::int32_t TKVNLocalStatementManager::GetRowsAffected() {
  TKVNExecutionManager* executor = Executor();
  return executor != nullptr ? executor->Rows : 0;
}

// Without a manager the time is the one Execute noted from the database's services after the
// evaluator's run.
std::int32_t TKVNLocalStatementManager::GetExecutionTime() {
  TKVNExecutionManager* executor = Executor();
  return executor != nullptr ? executor->ExecutionTime : execution_time_;
}

TKVNCursor* TKVNLocalStatementManager::Execute() {
  TKVNSessionServices& session = evaluator_.Session();
  if (statement_ == nullptr)
    throw EKVNException(900, FormatText("An attempt was made to execute the unprepared statement %s",
                                        {StatementName}));
  const std::string description = statement_->GetDescription();
  TKVNExecutionManager* executor = Executor();
  // Only statements with a manager report their status, since the rows and time in the messages
  // come from it.
  const bool report = executor != nullptr;
  if (report)
    session.StatusMessage(
        ExecutionStatusText(TKVNExecutionStatus::Executing, description, false, 0, false, 0));
  TKVNCursor* cursor = nullptr;
  try {
    bool completed = true;
    {
      TKVNContextScope scope(evaluator_, context_);
      // Parameters may have been given values of other types since the last run, so types are
      // refreshed and subquery run counts cleared before each one.
      if (const TKVNDatabaseStatement::TVisitedNodes* nodes = statement_->VisitedNodes()) {
        for (TKVNExprToken* node : nodes->Parameters) RefreshParameterType(*node);
        for (TKVNExprToken* node : nodes->Queries) ResetRunCount(*node);
      } else {
        ForEachExprNode(statement_->Tree, [](TKVNExprToken& node) {
          RefreshParameterType(node);
          ResetRunCount(node);
        });
      }
      if (query_ != nullptr) {
        query_->RequestSensitive = RequestSensitive;
        query_->Constrained = Constrained;
        query_->GeneratePlan = GeneratePlan;
        bool executed = false;
        // The cursor comes back through the argument; for other statements it stays null. A false
        // result is no exception: the run is reported as not completed and the cursor is still
        // returned.
        completed = query_->Execute(true, StatementName, false, true, cursor, executed, true);
      } else if (change_ != nullptr) {
        change_->GeneratePlan = GeneratePlan;
        completed = change_->Execute();
      } else {
        // A statement of another kind may change what the kept statements were bound to,
        // also where no catalog update announces it (a temporary table or view).
        if (TKVNKeptStatements* kept = Kept()) kept->Drop();
        evaluator_.ExecuteStatement(*statement_->Tree);
        TKVNQueryServices* services = database_.QueryServices();
        execution_time_ = services != nullptr ? services->GetLastElapsed() : 0;
      }
    }
    // Still inside the try, so that an exception from the message also frees the cursor.
    if (report)
      session.StatusMessage(ExecutionStatusText(
          completed ? TKVNExecutionStatus::Executed : TKVNExecutionStatus::NotCompleted,
          description, true, executor->Rows, true, executor->ExecutionTime));
  } catch (...) {
    // The caller never receives the cursor when an exception leaves, so it is deleted here; it may
    // still be null, which delete accepts.
    delete cursor;
    if (report)
      session.StatusMessage(ExecutionStatusText(TKVNExecutionStatus::NotCompleted, description,
                                                true, executor->Rows, true,
                                                executor->ExecutionTime));
    LogStatementFailure(session, kOperationExecute);
    throw;
  }
  return cursor;
}

}  // namespace kvn
