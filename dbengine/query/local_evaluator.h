// TKVNLocalExprEvaluator: the expression evaluator of a local session. The session makes one;
// every local component evaluates through it inside its own context (SwapContext, work,
// RestoreContext on every way out). Over the base evaluator it gives nodes the values that
// reach rows, parameters, variables and arrays, accumulates aggregates into the result row
// being built, answers IN and EXISTS from sub-query cursors and reads session and cursor state.
// Trees evaluated row after row are best run through a TKVNPreparedExpr (prepared_expr.h).
#ifndef DBENGINE_QUERY_LOCAL_EVALUATOR_H
#define DBENGINE_QUERY_LOCAL_EVALUATOR_H

#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "dbengine/sql/evaluator.h"

namespace kvn {

class EKVNException;
class TKVNBaseTable;
class TKVNConfigObject;
class TKVNCursor;
class TKVNCursorValue;
class TKVNEvaluatorContext;
class TKVNParamValues;
class TKVNQueryValue;
class TKVNRoutineServices;
class TKVNSessionServices;
class TKVNStatementValue;

class TKVNLocalExprEvaluator : public TKVNExprEvaluator {
 public:
  // The query and cursor steps of the local engine make the values of sub-queries (kind 39)
  // and table sources (kind 51); without a maker such nodes get plain values.
  using TQueryValueMaker =
      std::function<std::unique_ptr<TKVNQueryValue>(TKVNLocalExprEvaluator&, TKVNExprToken&)>;
  using TCursorValueMaker =
      std::function<std::unique_ptr<TKVNCursorValue>(TKVNLocalExprEvaluator&, TKVNExprToken&)>;

  TKVNLocalExprEvaluator(bool standard_null, TKVNSessionServices& session);
  ~TKVNLocalExprEvaluator() override;

  TKVNSessionServices& Session() const { return *session_; }
  // Nil until a caller installs one.
  TKVNEvaluatorContext* Context() const { return context_; }
  TKVNEvaluatorContext* SwapContext(TKVNEvaluatorContext* context) override;
  void RestoreContext(TKVNEvaluatorContext* context) override;
  // The holder's value is pushed and a fresh row variable takes the row.
  void BindRowVariable(TKVNExprToken& holder, TKVNValues* row) override;
  void UnbindRowVariable(TKVNExprToken& holder) override;
  // RunState, RetryRequested and Aborted cleared, the body block (the routine's last item)
  // run, then the home database is current again, on every way out.
  void ExecuteRoutineBody(TKVNExprToken& routine) override;

  // ---- Routine bodies (routine_bodies.cpp). A control token is none while the flow goes
  // on, else the LEAVE, ITERATE, RAISE or RETRY node that stopped it; its Bound node is the
  // labelled loop or block it aims at.
  TKVNExprToken* ExecuteBlock(TKVNExprToken& block);
  // reraise is set when a RAISE without arguments asks the enclosing EXCEPTION part to pass
  // the exception it handles on.
  TKVNExprToken* ExecuteStatementList(TKVNExprToken& list, bool& reraise);
  TKVNExprToken* ExecuteBodyStatement(TKVNExprToken& statement);
  // The condition evaluated between the statement hook's calls; answers whether it is TRUE.
  bool EvaluateCondition(TKVNExprToken& condition);
  // Each declaration pushes the values of its names and gives them new ones; undeclaring
  // gives the pushed ones back. A declaration that fails is undone before its error goes on.
  void DeclareItem(TKVNExprToken& declaration);
  void UndeclareItem(TKVNExprToken& declaration);
  void DeclareAll(TKVNExprToken* declarations);
  void UndeclareAll(TKVNExprToken* declarations);
  // A WITH RETURN target's statement value: with hand_out its open cursor is given to the
  // caller and the value stays, closed; without, the value is freed and nothing returned.
  std::unique_ptr<TKVNCursor> ReleaseStatementValue(TKVNExprToken* target, bool hand_out);
  // What the procedural statements ask of the local engine (statements, procedures); the
  // query step installs it. Without it PREPARE, OPEN, EXECUTE and CALL fail with 900.
  std::unique_ptr<TKVNRoutineServices> RoutineServices;
  // A definition, maintenance or administration statement (node kind 23, codes 211-250) run
  // by its handler against the context's current database and the session; a failure is
  // logged with the statement's operation code and goes on unchanged.
  virtual void ExecuteStatement(TKVNExprToken& statement);

  // The node's value goes onto the stack and the node is left without one; popping frees the
  // node's current value and gives it back the pushed one. A routine running again while an
  // earlier run is active keeps the earlier run's declarations this way.
  void PushTokenValue(TKVNExprToken& node);
  void PopTokenValue(TKVNExprToken& node);
  std::int32_t ValueStackCount() const { return static_cast<std::int32_t>(value_stack_.size()); }

  void EvaluateItems(TKVNExprToken& node);
  void CopyArgumentsToParams(TKVNExprToken& arguments, TKVNParamValues& params);
  void CopyParamsToArguments(TKVNExprToken& arguments, TKVNParamValues& params);
  void CallStatementHook(TKVNExprToken& node, const EKVNException* error);
  // The table a CONTAINS column belongs to: the context's default table for an unbound column,
  // else its table source's table or view in the current database's catalog (temporary ones
  // first; an unknown schema or table raises). Nil when there is nothing to look in.
  TKVNConfigObject* FindTableOfColumn(const TKVNExprToken& node) const;

  TQueryValueMaker QueryValueMaker;
  TCursorValueMaker CursorValueMaker;
  // CREATE TABLE .. AS query WITH DATA: fills the committed table with the query's rows (the
  // query step installs it). Without one such a statement fails after the table was made.
  std::function<void(TKVNLocalExprEvaluator&, TKVNBaseTable& table, TKVNExprToken& query)>
      TableQueryFiller;

  void InitTokenValue(TKVNExprToken& node) override;
  void EvaluateQuery(TKVNExprToken& node) override;
  TKVNValue* QueryColumnValue(TKVNExprToken& query, std::int32_t i) override;
  void EvaluateTable(TKVNExprToken& node) override;
  void CallUserFunction(TKVNExprToken& node) override;
  void AggregateCount(TKVNExprToken& node) override;
  void AggregateList(TKVNExprToken& node) override;
  void AggregateMax(TKVNExprToken& node) override;
  void AggregateMin(TKVNExprToken& node) override;
  void AggregateSum(TKVNExprToken& node) override;
  void AggregateSumSquare(TKVNExprToken& node) override;
  void EvaluateInQuery(TKVNExprToken& tested, std::int32_t partial_length,
                       TKVNExprToken& predicate, TKVNExprToken& query) override;
  void EvaluateExists(TKVNExprToken& query, TKVNExprToken& function) override;
  // Per row, through the column's text index: every search word must be among the words of
  // the row's text, or, when a search word holds "*", every search word must match some word
  // of the row as a pattern. A column without a text index, or not of a base table, gives
  // FALSE.
  void EvaluateContains(TKVNExprToken& tested, TKVNExprToken& search,
                        TKVNExprToken& predicate) override;
  void ExceptionFunction(TKVNExprToken& node) override;
  void FunctionAborted(TKVNExprToken& node) override;
  void CursorFunction(TKVNExprToken& node) override;
  void FunctionCardinality(TKVNExprToken& node) override;
  void FunctionCurrentComputer(TKVNExprToken& node) override;
  void FunctionCurrentDatabase(TKVNExprToken& node) override;
  void FunctionCurrentUser(TKVNExprToken& node) override;
  void FunctionCurrentVersion(TKVNExprToken& node) override;
  void FunctionInTransaction(TKVNExprToken& node) override;
  void FunctionLoadingUpdates(TKVNExprToken& node) override;
  void FunctionOperation(TKVNExprToken& node) override;
  void PrepareToken(TKVNExprToken& node) override;

 private:
  // The aggregate's argument evaluated and kept (DISTINCT included); nil when the row is
  // skipped.
  TKVNValue* AggregateArgument(TKVNExprToken& node);
  // The value of the node-value table for the node's kind; nil where the base rule holds.
  std::unique_ptr<TKVNValue> CreateNodeValue(TKVNExprToken& node);

  // The handlers of the procedural statements, by code (routine_bodies.cpp).
  using TBodyHandler = TKVNExprToken* (TKVNLocalExprEvaluator::*)(TKVNExprToken& statement);
  static TBodyHandler BodyHandler(std::uint8_t code);
  // The list run; left tells that a LEAVE aimed at the list's owner ended it.
  TKVNExprToken* RunStatementList(TKVNExprToken& list, bool& reraise, bool& left);
  TKVNExprToken* LoopStatement(TKVNExprToken& loop, TKVNExprToken& block,
                               TKVNExprToken* until, TKVNExprToken* condition);
  TKVNExprToken* DoAbort(TKVNExprToken& statement);
  TKVNExprToken* DoBranches(TKVNExprToken& statement);
  TKVNExprToken* DoCall(TKVNExprToken& statement);
  TKVNExprToken* DoClose(TKVNExprToken& statement);
  TKVNExprToken* DoCommit(TKVNExprToken& statement);
  TKVNExprToken* DoCursorDelete(TKVNExprToken& statement);
  TKVNExprToken* DoCursorInsert(TKVNExprToken& statement);
  TKVNExprToken* DoCursorUpdate(TKVNExprToken& statement);
  TKVNExprToken* DoExecute(TKVNExprToken& statement);
  TKVNExprToken* DoExecuteImmediate(TKVNExprToken& statement);
  TKVNExprToken* DoFetch(TKVNExprToken& statement);
  TKVNExprToken* DoItself(TKVNExprToken& statement);
  TKVNExprToken* DoLoop(TKVNExprToken& statement);
  TKVNExprToken* DoNothing(TKVNExprToken& statement);
  TKVNExprToken* DoPrepare(TKVNExprToken& statement);
  TKVNExprToken* DoRefresh(TKVNExprToken& statement);
  TKVNExprToken* DoRepeat(TKVNExprToken& statement);
  TKVNExprToken* DoRollback(TKVNExprToken& statement);
  TKVNExprToken* DoSet(TKVNExprToken& statement);
  TKVNExprToken* DoSetLogMessage(TKVNExprToken& statement);
  TKVNExprToken* DoSetProgress(TKVNExprToken& statement);
  TKVNExprToken* DoSetStatusMessage(TKVNExprToken& statement);
  TKVNExprToken* DoStartTransaction(TKVNExprToken& statement);
  TKVNExprToken* DoUnprepare(TKVNExprToken& statement);
  TKVNExprToken* DoUse(TKVNExprToken& statement);
  TKVNExprToken* DoWhile(TKVNExprToken& statement);
  // The statement value behind a cursor name or statement name node.
  TKVNStatementValue& StatementValueOf(TKVNExprToken& name);
  // The result value of the function that encloses the node; nil when there is none.
  TKVNValue* EnclosingResult(TKVNExprToken& node);

  TKVNSessionServices* session_;
  TKVNEvaluatorContext* context_ = nullptr;
  std::vector<std::unique_ptr<TKVNValue>> value_stack_;
  // The node's value as a query value; nil when it is none. The query nodes' values are of
  // one type or two, and a correlated query is evaluated for every outer row: a value of the
  // type last found to be a query value is one without a search of the class tree.
  TKVNQueryValue* QueryValueOf(TKVNExprToken& query);

  // The exact type of the query value QueryValueOf last found by a cast; nil before.
  const std::type_info* query_value_type_ = nullptr;
};

// Installs a context for the life of the object and reinstalls the displaced one on every way
// out; any evaluator (the base keeps no context, so nothing happens there).
class TKVNContextScope {
 public:
  TKVNContextScope(TKVNExprEvaluator& evaluator, TKVNEvaluatorContext& context)
      : evaluator_(evaluator), saved_(evaluator.SwapContext(&context)) {}
  ~TKVNContextScope() { evaluator_.RestoreContext(saved_); }
  TKVNContextScope(const TKVNContextScope&) = delete;
  TKVNContextScope& operator=(const TKVNContextScope&) = delete;

 private:
  TKVNExprEvaluator& evaluator_;
  TKVNEvaluatorContext* saved_;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_EVALUATOR_H
