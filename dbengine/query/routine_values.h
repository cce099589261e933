// The values a routine body keeps for its declared statements and cursors and for the
// procedures it calls. A statement value owns the prepared statement and the cursor its last
// run returned, with a row buffer holding that cursor's current row; a cursor declaration
// answers the cursor of its statement. A routine value owns the prepared procedure of a CALL.
// Statements and procedures come from the local engine through TKVNRoutineServices, which
// prepares them in the database the routine is working in.
#ifndef DBENGINE_QUERY_ROUTINE_VALUES_H
#define DBENGINE_QUERY_ROUTINE_VALUES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/query/query_values.h"

namespace kvn {

class TKVNCursor;
class TKVNCursorRow;
class TKVNDatabaseServices;
class TKVNEvaluatorContext;
class TKVNExprToken;
class TKVNLocalExprEvaluator;
class TKVNParamValues;
class TKVNProcedureManager;
class TKVNStatementManager;

// A procedure prepared for a routine body: its parameters, and a run that answers the result
// cursor the procedure left open (none when it has none).
class TKVNRoutineProcedure {
 public:
  virtual ~TKVNRoutineProcedure() = default;
  virtual TKVNParamValues& Params() = 0;
  // The routine node of the procedure's bound body.
  virtual TKVNExprToken& Routine() = 0;
  // The parameter values made again from the declarations' current values.
  virtual void BindParams() = 0;
  // The result cursor the procedure declared WITH RETURN, or none. A nested call discards
  // it; a caller that reads the procedure's rows clears DiscardResultCursor.
  virtual std::unique_ptr<TKVNCursor> Execute() = 0;
  // What the status messages call it: the description of the routine's definition.
  virtual std::string Description() { return "procedure"; }
  // A procedure of an engine module has no body: a run calls the module with the parameters.
  virtual bool External() const { return false; }
  bool DiscardResultCursor = true;
  // The context whose progress, status and log callbacks the run's own context takes (a
  // procedure called on its own reports through them to the session); none: a nested call,
  // whose body logs through the caller's callback only.
  TKVNEvaluatorContext* Callbacks = nullptr;
};

class TKVNRoutineServices {
 public:
  virtual ~TKVNRoutineServices() = default;
  // The text compiled in the database as a prepared statement; errors propagate.
  virtual std::unique_ptr<TKVNStatementManager> PrepareStatement(TKVNDatabaseServices& database,
                                                                 const std::string& text) = 0;
  // The requests of the next run: sensitivity, and the name its cursor is made under (empty:
  // the statement's own).
  virtual void SetRequests(TKVNStatementManager& statement, bool request_sensitive,
                           const std::string& cursor_name) = 0;
  // The function of the name called with the argument values when it lives in an engine
  // module, its answer in result; false for a function with an SQL body.
  virtual bool CallExternalFunction(TKVNDatabaseServices& /*database*/,
                                    const std::string& /*name*/,
                                    const std::vector<TKVNValue*>& /*arguments*/,
                                    TKVNValue& /*result*/) {
    return false;
  }
  // The stored procedure of the name, prepared for a nested call.
  virtual std::unique_ptr<TKVNRoutineProcedure> PrepareProcedure(TKVNDatabaseServices& database,
                                                                 const std::string& name) = 0;
  // Transactions of the database. An empty table list: every table; timeout -1: none. The
  // plain forms go through the database's manager interface, which knows neither a table
  // list nor a time-out (given either, START TRANSACTION refuses with 900); its commit
  // flushes as the session's setting says.
  virtual void StartTransaction(TKVNDatabaseServices& database,
                                const std::vector<std::string>& table_names, std::int32_t timeout);
  virtual void Commit(TKVNDatabaseServices& database, bool flush);
  virtual void Rollback(TKVNDatabaseServices& database);
  // USE: the session opens the database (closed again with TKVNDatabaseServices::Close).
  virtual TKVNDatabaseServices* OpenDatabase(TKVNLocalExprEvaluator& evaluator,
                                             const std::string& name);
};

// The value of a declared statement (PREPARE, EXECUTE, UNPREPARE) or of a cursor's statement
// (OPEN, FETCH, CLOSE ...).
class TKVNStatementValue : public TKVNContainedValue {
 public:
  TKVNStatementValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node);
  ~TKVNStatementValue() override;

  // Unprepares first; the text is prepared in the context's current database.
  void PrepareStatement(const std::string& text, std::int32_t line, std::int32_t column);
  // The previous cursor freed, the arguments (a list node, or nil) copied in, the statement
  // run, the output parameters copied back; a returned cursor stands on its first row, read
  // into the row buffer. Failures are raised again at the routine statement's position.
  void ExecuteStatement(TKVNExprToken* arguments, std::int32_t line, std::int32_t column);
  void Unprepare();
  void CloseCursor();
  // The open cursor given to the caller; the value stays without one.
  std::unique_ptr<TKVNCursor> ReleaseCursor();
  TKVNCursor* GetCursor() const { return cursor_.get(); }
  TKVNCursorRow* Row() const { return row_.get(); }
  bool Prepared() const { return statement_ != nullptr; }
  // The prepared statement and its text, for the script debugger; none while unprepared.
  TKVNStatementManager* Statement() const { return statement_.get(); }
  const std::string& Text() const { return text_; }

  // 900 for an unprepared statement; 1000 for a closed cursor or one without a current row.
  void CheckPrepared(std::int32_t line, std::int32_t column);
  void CheckCursorOpen(const TKVNExprToken& statement);
  void CheckActiveRow(const TKVNExprToken& statement);
  [[noreturn]] void RaiseCursorError(const TKVNExprToken& statement, const std::string& message);

  // The name the errors and the cursor carry: the cursor's for a cursor's statement.
  std::string Name() const;
  bool RequestSensitive = true;

 private:
  TKVNLocalExprEvaluator& evaluator_;
  TKVNExprToken* node_;
  std::unique_ptr<TKVNStatementManager> statement_;
  std::string text_;  // of statement_
  std::unique_ptr<TKVNCursor> cursor_;
  std::unique_ptr<TKVNCursorRow> row_;
};

// A cursor declaration: the cursor its statement has open (CURSOR functions read it).
class TKVNDeclaredCursorValue : public TKVNCursorValue {
 public:
  explicit TKVNDeclaredCursorValue(TKVNExprToken& node) : node_(&node) {}
  TKVNCursor* GetCursor() override;
  void OpenCursor() override {}

 private:
  TKVNExprToken* node_;
};

// The procedure a CALL runs, prepared on first use in the context's current database.
class TKVNRoutineValue : public TKVNContainedValue {
 public:
  TKVNRoutineValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& call);
  ~TKVNRoutineValue() override;

  void Prepare(const std::string& name);
  // The arguments are the CALL node's items; outputs are copied back into them.
  void Call();
  void Unprepare();
  bool Prepared() const { return procedure_ != nullptr; }

 private:
  TKVNLocalExprEvaluator& evaluator_;
  TKVNExprToken* call_;
  std::unique_ptr<TKVNRoutineProcedure> procedure_;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_ROUTINE_VALUES_H
