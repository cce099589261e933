// TKVNExprEvaluator computes the value of a validated tree: every node owns a value typed like
// the node, and evaluating a node evaluates its operands first and stores its result in that
// value through the converting setters. Dispatch is one table look-up by code; every entry is
// filled at construction, and entries of virtual operations call the actual class's override.
// Whatever needs a session, cursor, catalog or query is a virtual operation that the base
// leaves empty. Integer and Decimal arithmetic that leaves its range raises 1011.
#ifndef DBENGINE_SQL_EVALUATOR_H
#define DBENGINE_SQL_EVALUATOR_H

#include <array>
#include <cstdint>
#include <memory>

namespace kvn {

class TKVNContainedValue;
class TKVNEvaluatorContext;
class TKVNExprToken;
class TKVNValue;
class TKVNValues;

class TKVNExprEvaluator {
 public:
  using THandler = void (TKVNExprEvaluator::*)(TKVNExprToken& node);
  // Operator codes 1..16, predicates 17..26 (code - 91), functions 27..117 (code + 10).
  static constexpr std::int32_t kHandlerCount = 117;

  explicit TKVNExprEvaluator(bool standard_null);
  virtual ~TKVNExprEvaluator();
  TKVNExprEvaluator(const TKVNExprEvaluator&) = delete;
  TKVNExprEvaluator& operator=(const TKVNExprEvaluator&) = delete;

  // The result is in node.Value afterwards.
  void Evaluate(TKVNExprToken& node);
  virtual void EvaluateExpr(TKVNExprToken* node);
  void Prepare(TKVNExprToken* tree);
  // Frees every value of the tree; the next evaluation creates and parses them again.
  void Unprepare(TKVNExprToken* tree);

  // Nil for the entries that have no handler (the CASE lists, EXTRACT and TRIM before their
  // part is known).
  THandler Handler(std::int32_t index) const;
  // Whether some node of the tree is a query or table, or reaches one of the virtual
  // operations below that the base leaves empty: the base alone would give it no value.
  static bool NeedsMoreThanTheBase(const TKVNExprToken& tree);

  // A null operand makes most results null when set; when clear it takes part with its
  // cleared data.
  bool StandardNull;

  virtual std::unique_ptr<TKVNValue> CreateValue(TKVNExprToken& node);
  virtual void InitTokenValue(TKVNExprToken& node);
  virtual void EvaluateRowValue(TKVNExprToken& node);
  virtual void EvaluateQuery(TKVNExprToken& node);
  // Column i of the current row of a query evaluated before; nil when there is none.
  virtual TKVNValue* QueryColumnValue(TKVNExprToken& query, std::int32_t i);
  virtual void EvaluateTable(TKVNExprToken& node);
  virtual void CallUserFunction(TKVNExprToken& node);
  virtual void AggregateCount(TKVNExprToken& node);
  virtual void AggregateList(TKVNExprToken& node);
  virtual void AggregateMax(TKVNExprToken& node);
  virtual void AggregateMin(TKVNExprToken& node);
  virtual void AggregateSum(TKVNExprToken& node);
  virtual void AggregateSumSquare(TKVNExprToken& node);
  virtual void EvaluateInQuery(TKVNExprToken& tested, std::int32_t partial_length,
                               TKVNExprToken& predicate, TKVNExprToken& query);
  virtual void EvaluateExists(TKVNExprToken& query, TKVNExprToken& function);
  virtual void EvaluateContains(TKVNExprToken& tested, TKVNExprToken& search,
                                TKVNExprToken& predicate);
  virtual void ExceptionFunction(TKVNExprToken& node);
  virtual void FunctionAborted(TKVNExprToken& node);
  virtual void CursorFunction(TKVNExprToken& node);
  virtual void FunctionRowsAffected(TKVNExprToken& node);
  virtual void FunctionCardinality(TKVNExprToken& node);
  virtual void FunctionCurrentComputer(TKVNExprToken& node);
  virtual void FunctionCurrentDatabase(TKVNExprToken& node);
  virtual void FunctionCurrentUser(TKVNExprToken& node);
  virtual void FunctionCurrentVersion(TKVNExprToken& node);
  virtual void FunctionInTransaction(TKVNExprToken& node);
  virtual void FunctionLoadingUpdates(TKVNExprToken& node);
  virtual void FunctionOperation(TKVNExprToken& node);
  virtual void PrepareToken(TKVNExprToken& node);
  virtual void PrepareTokenTree(TKVNExprToken& node);
  virtual void FreeTokenTreeValues(TKVNExprToken& node);
  virtual void FreeTokenValue(TKVNExprToken& node);

  // What the table storage asks of the session's evaluator around constraints and triggers;
  // the base keeps no context and runs no routine.
  // Installs the context and answers the one it displaced.
  virtual TKVNEvaluatorContext* SwapContext(TKVNEvaluatorContext* context);
  virtual void RestoreContext(TKVNEvaluatorContext* context);
  // Binds a trigger body's OldRow or NewRow holder to a row (none: the event has no such
  // row), keeping the holder's earlier binding until UnbindRowVariable gives it back.
  virtual void BindRowVariable(TKVNExprToken& holder, TKVNValues* row);
  virtual void UnbindRowVariable(TKVNExprToken& holder);
  // Runs a routine's body inside the installed context, its control flags cleared first.
  virtual void ExecuteRoutineBody(TKVNExprToken& routine);

 protected:
  // Evaluates the operand and answers its value; a constant whose value is made already is
  // not evaluated (nor its value initialised) again.
  TKVNValue& Operand(TKVNExprToken& node);
  // With StandardNull set and the value null: the node's result becomes null, answer true.
  bool NullResult(TKVNExprToken& node, TKVNValue& operand);

 private:
  void FillHandlers();
  // A prepared node's steps (TKVNExprToken::Step), run before its handler by code: whole
  // numbers of one type compared, or added, subtracted or multiplied into an Integer, their
  // data read where it lies in contained values. A step runs only over values made by an
  // evaluation before; false (nothing evaluated, or only operands that the handler may
  // evaluate again) where the values are not such.
  bool WholeCompareStep(TKVNExprToken& node);
  bool WholeArithmeticStep(TKVNExprToken& node);
  // A step's operand (a constant, a column or a step's result) as a contained whole number;
  // nil where it is not one.
  TKVNContainedValue* WholeOperand(TKVNExprToken& node);

  // Operators (evaluator.cpp).
  void OpAdd(TKVNExprToken& node);
  void OpSubtract(TKVNExprToken& node);
  void OpDateDifference(TKVNExprToken& node);
  void OpMultiply(TKVNExprToken& node);
  void OpDivide(TKVNExprToken& node);
  void OpMod(TKVNExprToken& node);
  void OpNegate(TKVNExprToken& node);
  void OpAnd(TKVNExprToken& node);
  void OpOr(TKVNExprToken& node);
  void OpNot(TKVNExprToken& node);
  void OpCompare(TKVNExprToken& node);
  void CompareRows(TKVNExprToken& node);
  // -1, 0 or 1 as the comparison operators order two operands.
  int CompareOperands(TKVNValue& left, TKVNValue& right, std::int32_t partial_length,
                      std::int32_t collation);
  // Evaluates both operands; true when the result was made null. Operands of one data type
  // come back as the values their data lies in (ReadTarget), read in that type only.
  bool BinaryOperands(TKVNExprToken& node, TKVNValue*& left, TKVNValue*& right);

  // Predicates (evaluator.cpp).
  void PredBetween(TKVNExprToken& node);
  void PredIn(TKVNExprToken& node);
  void PredNotIn(TKVNExprToken& node);
  void PredIsNull(TKVNExprToken& node);
  void PredLike(TKVNExprToken& node);
  void PredContains(TKVNExprToken& node);

  // Functions (evaluator_functions.cpp).
  void FnAborted(TKVNExprToken& node);
  void FnAbs(TKVNExprToken& node);
  void FnFloat(TKVNExprToken& node);  // the one-argument float functions
  void FnAtan2(TKVNExprToken& node);
  void FnAvg(TKVNExprToken& node);
  void FnCast(TKVNExprToken& node);
  void FnCeilingFloor(TKVNExprToken& node);
  void FnCoalesce(TKVNExprToken& node);
  void FnConcat(TKVNExprToken& node);
  void FnCurrentDateTime(TKVNExprToken& node);
  void FnCurrentGuid(TKVNExprToken& node);
  void FnExists(TKVNExprToken& node);
  void FnExtract(TKVNExprToken& node);
  void FnCase(TKVNExprToken& node);
  void FnIfNull(TKVNExprToken& node);
  void FnIf(TKVNExprToken& node);
  void FnLeftRight(TKVNExprToken& node);
  void FnLength(TKVNExprToken& node);
  void FnCaseMapping(TKVNExprToken& node);  // LOWER, UPPER
  void FnNullIf(TKVNExprToken& node);
  void FnOccursPosition(TKVNExprToken& node);
  void FnPi(TKVNExprToken& node);
  void FnPower(TKVNExprToken& node);
  void FnQuotedStr(TKVNExprToken& node);
  void FnRand(TKVNExprToken& node);
  void FnRepeat(TKVNExprToken& node);
  void FnReplace(TKVNExprToken& node);
  void FnRoundTruncate(TKVNExprToken& node);
  void FnRunSum(TKVNExprToken& node);
  void FnSign(TKVNExprToken& node);
  void FnStdDev(TKVNExprToken& node);
  void FnSubstring(TKVNExprToken& node);
  void FnTrim(TKVNExprToken& node);

  std::array<THandler, kHandlerCount + 1> handlers_{};  // entry 0 unused
  std::uint64_t random_state_;  // RAND's generator, seeded from the system at construction
};

}  // namespace kvn

#endif  // DBENGINE_SQL_EVALUATOR_H
