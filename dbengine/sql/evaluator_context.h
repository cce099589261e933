// TKVNEvaluatorContext: where the session's one evaluator runs for the time a component works
// through it (which database, which row is current, which result row is being built, which
// callbacks to call). The component installs its context, works, and reinstalls the one it
// displaced on every way out (TKVNLocalExprEvaluator::SwapContext and RestoreContext).
#ifndef DBENGINE_SQL_EVALUATOR_CONTEXT_H
#define DBENGINE_SQL_EVALUATOR_CONTEXT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kvn {

class EKVNException;
class TKVNConfigObject;
class TKVNDatabaseServices;
class TKVNExprToken;
class TKVNValues;

inline constexpr std::uint8_t kRunStateStopped = 3;
// The row change a trigger runs for, as the evaluator reports it (not the catalog's trigger
// event codes).
inline constexpr std::uint8_t kOperationInsert = 0;
inline constexpr std::uint8_t kOperationUpdate = 1;
inline constexpr std::uint8_t kOperationDelete = 2;

class TKVNEvaluatorContext {
 public:
  // Home and current database both become the database.
  void SetDatabase(TKVNDatabaseServices* database);
  // USE: only the current one.
  void SetCurrentDatabase(TKVNDatabaseServices* database);
  // A current database other than the home one is closed; the home one becomes current again
  // also when closing fails.
  void RestoreDatabase();

  TKVNDatabaseServices* HomeDatabase = nullptr;
  TKVNDatabaseServices* CurrentDatabase = nullptr;  // unqualified names resolve here
  std::function<void(std::int32_t percent, bool& go_on)> OnProgress;
  std::function<void(const std::string& text, bool flag)> OnStatusMessage;
  std::function<void(const std::string& text)> OnLogMessage;
  // Before each statement of a routine body, and again when it fails.
  std::function<void(TKVNExprToken& statement, const EKVNException* error)> OnStatement;
  bool Aborted = false;
  std::uint8_t RunState = 0;  // kRunStateStopped stops statement lists and loops at once
  bool Debugging = false;
  // The error caught by the innermost exception block (ERRORCODE, ERRORMSG, RAISE).
  std::shared_ptr<EKVNException> LastError;
  bool RetryRequested = false;
  bool LoadingUpdates = false;
  std::uint8_t TriggerOperation = 0;  // kOperationInsert, kOperationUpdate, kOperationDelete
  TKVNConfigObject* DefaultTable = nullptr;  // of CONTAINS columns bound to no table source
  // The row plain column references read: the row a filter tests, or whose computed columns,
  // defaults or constraints are evaluated.
  TKVNValues* CurrentRow = nullptr;
  // The result row being built: select-column and aggregate references read and write it.
  TKVNValues* ResultRow = nullptr;
};

}  // namespace kvn

#endif  // DBENGINE_SQL_EVALUATOR_CONTEXT_H
