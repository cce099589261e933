// The local evaluator: its node-value factory, contexts and value stack, the preparation hook,
// and the functions that read session, context, cursor and array state. Aggregates, IN and
// EXISTS are in local_aggregates.cpp, CONTAINS in local_contains.cpp.
#include "dbengine/query/local_evaluator.h"

#include <string>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/query/evaluator_values.h"
#include "dbengine/query/query_values.h"
#include "dbengine/query/routine_values.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {

namespace {

// Node kinds the evaluator gives values of their own that the tree's code list leaves unnamed.
constexpr std::uint8_t kKindSelectReference = kKindOrderItem;  // once resolved to a select item

// Function codes of engine state.
constexpr std::uint8_t kFuncBof = 24;
constexpr std::uint8_t kFuncColumnCount = 31;
constexpr std::uint8_t kFuncColumnName = 32;
constexpr std::uint8_t kFuncEof = 46;
constexpr std::uint8_t kFuncErrorCode = 47;
constexpr std::uint8_t kFuncRowCount = 89;

// The engine version 2.05 as a Decimal image.
constexpr pw::Currency kEngineVersionImage = 20500;

// Function codes whose node gets an aggregate value in CreateNodeValue. The DISTINCT filter in
// AggregateArgument works only on that value class, so an aggregate whose code is absent here
// would count repeated values.
bool HoldsResultRowValue(std::uint8_t code) {
  return code == kFuncAvg || code == kFuncCount || code == kFuncList || code == kFuncMax ||
         code == kFuncMin || code == kFuncStdDev || code == kFuncSum || code == kFuncSumOfSquares;
}

// The name comes from the cursor argument, but the position reported is that of the function call.
// Since it never returns, CursorFunction can use its cursor pointer freely after the check.
[[noreturn]] void RaiseClosedCursor(const TKVNExprToken& cursor, const TKVNExprToken& function) {
  throw EKVNException(
      1000, FormatText("An error occurred with the cursor %s at line %s and column %s (%s)",
                       {cursor.Name, std::to_string(function.Line),
                        std::to_string(function.Column),
                        "An attempt was made to access a closed cursor"}));
}

}  // namespace

// The session is kept by address and read by the CURRENT_ functions, so it must outlive the
// evaluator.
TKVNLocalExprEvaluator::TKVNLocalExprEvaluator(bool standard_null, TKVNSessionServices& session)
    : TKVNExprEvaluator(standard_null), session_(&session) {}

TKVNLocalExprEvaluator::~TKVNLocalExprEvaluator() = default;

// Installs a context and returns the one it replaced, which the caller keeps and later gives to
// RestoreContext. Nested runs thus unwind in reverse order. Null is allowed: the functions here
// test the context before reading it.
TKVNEvaluatorContext* TKVNLocalExprEvaluator::SwapContext(TKVNEvaluatorContext* context) {
  TKVNEvaluatorContext* installed = context_;
  context_ = context;
  return installed;
}

void TKVNLocalExprEvaluator::RestoreContext(TKVNEvaluatorContext* context) { context_ = context; }

// The old value is set aside first because InitTokenValue leaves a node that already has a value
// alone; without the push, a nested binding would redirect the outer row variable instead of
// getting its own. The row is held by bare pointer and must stay alive while bound. Each call
// needs a matching UnbindRowVariable.
void TKVNLocalExprEvaluator::BindRowVariable(TKVNExprToken& holder, TKVNValues* row) {
  PushTokenValue(holder);
  InitTokenValue(holder);
  if (auto* variable = dynamic_cast<TKVNRowVariableValue*>(holder.Value.get()))
    variable->Row = row;
}

void TKVNLocalExprEvaluator::UnbindRowVariable(TKVNExprToken& holder) { PopTokenValue(holder); }

// Moves the value onto a stack shared by all nodes and leaves the node empty. Entries do not
// record their node, so pops must mirror pushes: after pushing A then B, pop B then A, or the
// values change places.
void TKVNLocalExprEvaluator::PushTokenValue(TKVNExprToken& node) {
  value_stack_.push_back(std::move(node.Value));
  node.Value.reset();
}

// Destroys the node's current value and puts back the saved one. With nothing saved, the node
// keeps what it has.
void TKVNLocalExprEvaluator::PopTokenValue(TKVNExprToken& node) {
  if (value_stack_.empty()) return;
  node.Value = std::move(value_stack_.back());
  value_stack_.pop_back();
}

// Evaluates in item order and passes over empty slots.
void TKVNLocalExprEvaluator::EvaluateItems(TKVNExprToken& node) {
  for (std::int32_t i = 0; i < node.ItemCount(); ++i)
    if (TKVNExprToken* item = node.Item(i)) Evaluate(*item);
}

// Run before a call, with CopyParamsToArguments as its counterpart afterwards. Parameters and
// arguments pair up by position, and arguments beyond the last parameter are ignored. The values
// are read as they stand, so the arguments must already be evaluated.
void TKVNLocalExprEvaluator::CopyArgumentsToParams(TKVNExprToken& arguments,
                                                   TKVNParamValues& params) {
  for (std::int32_t i = 0; i < params.Count(); ++i) {
    TKVNParamValue* param = params.Param(i);
    if (param == nullptr) continue;
    TKVNExprToken* argument = arguments.Item(i);
    if (argument == nullptr || !argument->Value) {
      // Reached before the direction test, so a parameter without an argument becomes NULL
      // whatever its direction.
      param->SetIsNull(true);
      continue;
    }
    const std::int32_t direction = param->Direction();
    // Out and result parameters keep their present content; their values travel only on the way
    // back.
    if (direction != kDirectionIn && direction != kDirectionInOut) continue;
    TKVNValue& value = *argument->Value;
    // A parameter with no type yet takes the argument's whole description before the value is
    // assigned. One that already has a type keeps it.
    if (param->DataType() == 0) {
      param->SetDataType(value.DataType());
      param->SetSubType(value.SubType());
      auto* contained = dynamic_cast<TKVNContainedValue*>(&value);
      // A contained value knows its own declared length; for other values the length written on
      // the argument's node is used.
      param->SetLength(contained != nullptr ? contained->DeclaredLength() : argument->Length);
      param->SetScale(value.Scale());
      param->SetCollation(value.Collation());
    }
    param->Assign(value);
  }
}

// Brings results back after a call. An In parameter is not copied, an InOut one has travelled both
// ways, and an argument without a value object is passed over.
void TKVNLocalExprEvaluator::CopyParamsToArguments(TKVNExprToken& arguments,
                                                   TKVNParamValues& params) {
  for (std::int32_t i = 0; i < params.Count(); ++i) {
    TKVNParamValue* param = params.Param(i);
    TKVNExprToken* argument = arguments.Item(i);
    if (param == nullptr || argument == nullptr || !argument->Value) continue;
    const std::int32_t direction = param->Direction();
    if (direction == kDirectionOut || direction == kDirectionInOut ||
        direction == kDirectionResult)
      argument->Value->Assign(*param);
  }
}

// Does nothing unless a context with a statement hook is installed. The error pointer is handed on
// unchanged.
void TKVNLocalExprEvaluator::CallStatementHook(TKVNExprToken& node, const EKVNException* error) {
  if (context_ != nullptr && context_->OnStatement) context_->OnStatement(node, error);
}

// ---- Node values ----

std::unique_ptr<TKVNValue> TKVNLocalExprEvaluator::CreateNodeValue(TKVNExprToken& node) {
  // A null result is not a failure: it tells InitTokenValue to let the base evaluator create the
  // value.
  switch (node.Kind) {
    case kKindArrayVariable:
      return std::make_unique<TKVNArrayValuesValue>(*this, node);
    case kKindArrayReference:
      return std::make_unique<TKVNArrayValuesReferenceValue>(*this, node);
    case kKindSubscriptedTarget:
      return std::make_unique<TKVNArrayElementReferenceValue>(*this, node);
    case kKindColumnRef:
    case kKindOuterColumnRef:
    case kKindCatalogColumnRef:
      return std::make_unique<TKVNColumnReferenceValue>(*this, node);
    case kKindCursorName:
      return std::make_unique<TKVNCursorReferenceValue>(*this, node);
    case kKindCursorDeclaration:
      return std::make_unique<TKVNDeclaredCursorValue>(node);
    case kKindDeclaredStatementName:
      return std::make_unique<TKVNStatementValue>(*this, node);
    case kKindGeneratedParameter:
      return std::make_unique<TKVNDynamicParamValue>(node);
    case kKindDynamicParameter:
      return std::make_unique<TKVNDynamicParamReferenceValue>(*this, node);
    // Only aggregates need an accumulator that reaches the result row; other functions take the
    // base evaluator's plain value.
    case kKindFunctionCall:
      if (HoldsResultRowValue(node.Code))
        return std::make_unique<TKVNAggregateFunctionReferenceValue>(*this, node);
      return nullptr;
    case kKindParameterDeclaration:
      return std::make_unique<TKVNRoutineParamValue>(node);
    case kKindParameterReference:
      return std::make_unique<TKVNRoutineParamReferenceValue>(*this, node);
    // The concrete query value is built through a replaceable maker, so this evaluator needs no
    // knowledge of its class. Without a maker the node falls back to the base value, and
    // QueryValueOf then finds no query in it.
    case kKindQuery:
      return QueryValueMaker ? QueryValueMaker(*this, node) : nullptr;
    case kKindRowValue:
      return std::make_unique<TKVNRowValueValue>(node);
    case kKindTriggerRowHolder:
      return std::make_unique<TKVNRowVariableValue>(node);
    case kKindSelectReference:
      // The same kind code also marks an ordinary order item. Only a node bound to a select item
      // can refer to that item's value.
      return node.Bound != nullptr ? std::make_unique<TKVNSelectColumnReferenceValue>(*this, node)
                                   : nullptr;
    case kKindStatementName:
      return std::make_unique<TKVNStatementReferenceValue>(*this, node);
    case kKindFromEntry:
      return CursorValueMaker ? CursorValueMaker(*this, node) : nullptr;
    case kKindDeclaredVariable:
      return std::make_unique<TKVNVariableValue>(node);
    case kKindTargetVariable:
      return std::make_unique<TKVNVariableReferenceValue>(*this, node);
    default:
      return nullptr;
  }
}

// Does nothing for a node that already has a value, so it may be called repeatedly without losing
// state such as an open cursor or an accumulator.
void TKVNLocalExprEvaluator::InitTokenValue(TKVNExprToken& node) {
  if (node.Value) return;
  std::unique_ptr<TKVNValue> value = CreateNodeValue(node);
  if (value)
    node.Value = std::move(value);
  else
    TKVNExprEvaluator::InitTokenValue(node);
}

// Creates values early for two kinds of node only: dynamic parameters and queries that stand on
// their own. A query directly under a FROM entry is left out, since the entry itself carries the
// cursor value made by CursorValueMaker.
void TKVNLocalExprEvaluator::PrepareToken(TKVNExprToken& node) {
  if (node.Kind == kKindDynamicParameter) {
    InitTokenValue(node);
  } else if (node.Kind == kKindQuery &&
             (node.Parent() == nullptr || node.Parent()->Kind != kKindFromEntry)) {
    InitTokenValue(node);
  }
}

// Returns the node's value as a query value, or null if it has none or one of another class.
// Callers depend on that null to skip the work.
TKVNQueryValue* TKVNLocalExprEvaluator::QueryValueOf(TKVNExprToken& query) {
  TKVNValue* value = query.Value.get();
  if (value == nullptr) return nullptr;
  // Remembers the exact class of the last successful cast. An identical class must convert the
  // same way, so the cheaper static_cast is valid; a different one goes through dynamic_cast and,
  // if that succeeds, replaces the remembered class.
  if (query_value_type_ != nullptr && typeid(*value) == *query_value_type_)
    return static_cast<TKVNQueryValue*>(value);
  auto* found = dynamic_cast<TKVNQueryValue*>(value);
  if (found != nullptr) query_value_type_ = &typeid(*value);
  return found;
}

void TKVNLocalExprEvaluator::EvaluateQuery(TKVNExprToken& node) {
  if (TKVNQueryValue* query = QueryValueOf(node)) query->Execute();
}

// Reads a column of the result without calling Execute itself, and gives null when the node holds
// no query value.
TKVNValue* TKVNLocalExprEvaluator::QueryColumnValue(TKVNExprToken& query, std::int32_t i) {
  TKVNQueryValue* value = QueryValueOf(query);
  return value != nullptr ? value->ResultColumnValue(i) : nullptr;
}

// Opens the source's cursor; a node whose value is not a cursor value is left alone.
void TKVNLocalExprEvaluator::EvaluateTable(TKVNExprToken& node) {
  if (auto* source = dynamic_cast<TKVNCursorValue*>(node.Value.get())) source->OpenCursor();
}

// Arguments are evaluated even when no routine service or database is present, in which case the
// node's value stays as it was. The call receives bare pointers to values owned by the item nodes,
// with null for an empty item or one without a value, so positions are kept.
void TKVNLocalExprEvaluator::CallUserFunction(TKVNExprToken& node) {
  EvaluateItems(node);
  if (!RoutineServices || context_ == nullptr || context_->CurrentDatabase == nullptr) return;
  std::vector<TKVNValue*> arguments;
  for (std::int32_t i = 0; i < node.ItemCount(); ++i)
    arguments.push_back(node.Item(i) != nullptr ? node.Item(i)->Value.get() : nullptr);
  RoutineServices->CallExternalFunction(*context_->CurrentDatabase, node.Name, arguments,
                                        *node.Value);
}

// ---- Engine state ----

void TKVNLocalExprEvaluator::ExceptionFunction(TKVNExprToken& node) {
  // With no context or no error recorded, the code reads as 0 and the message as an empty string.
  const EKVNException* error = context_ != nullptr ? context_->LastError.get() : nullptr;
  if (node.Code == kFuncErrorCode)
    node.Value->SetAsInteger(error != nullptr ? error->ErrorCode() : 0);
  else
    node.Value->SetAsString(error != nullptr ? error->ErrorMsg() : std::string());
}

void TKVNLocalExprEvaluator::FunctionAborted(TKVNExprToken& node) {
  node.Value->SetAsBoolean(context_ != nullptr && context_->Aborted);
}

// The cursor comes from the declaration the argument is bound to, not from the argument's own
// value. An unbound argument, or a declaration without a cursor, raises 1000 before the function
// code is looked at.
void TKVNLocalExprEvaluator::CursorFunction(TKVNExprToken& node) {
  TKVNExprToken* argument = node.Item(0);
  if (argument == nullptr) return;
  Evaluate(*argument);
  TKVNCursorValue* declared = nullptr;
  if (TKVNExprToken* declaration = argument->Bound) {
    // Makes sure the declaration has a value to ask; an existing one, with its cursor, is kept.
    InitTokenValue(*declaration);
    declared = dynamic_cast<TKVNCursorValue*>(declaration->Value.get());
  }
  TKVNCursor* cursor = declared != nullptr ? declared->GetCursor() : nullptr;
  if (cursor == nullptr) RaiseClosedCursor(*argument, node);
  TKVNValue& result = *node.Value;
  switch (node.Code) {
    case kFuncBof: result.SetAsBoolean(cursor->GetBOF()); return;
    case kFuncEof: result.SetAsBoolean(cursor->GetEOF()); return;
    case kFuncColumnCount:
      result.SetAsInteger(static_cast<std::int32_t>(cursor->Columns().size()));
      return;
    // Positions count from 1. With three columns, 3 reads element 2 of the list, while 0 and 4
    // give an empty string. A missing position leaves n at 0 and ends the same way.
    case kFuncColumnName: {
      TKVNExprToken* position = node.Item(1);
      std::int64_t n = 0;
      if (position != nullptr) n = Operand(*position).AsLargeInt();
      const auto count = static_cast<std::int64_t>(cursor->Columns().size());
      result.SetAsString(n >= 1 && n <= count
                             ? cursor->Columns()[static_cast<std::size_t>(n - 1)].Name
                             : std::string());
      return;
    }
    case kFuncRowCount: result.SetAsInteger(cursor->GetRowCount()); return;
    default: return;  // SENSITIVE: the statement's answer, kept by the statement value
  }
}

// Sets a result only when the argument's value is an array reference; otherwise the node's value
// is left untouched.
void TKVNLocalExprEvaluator::FunctionCardinality(TKVNExprToken& node) {
  TKVNExprToken* argument = node.Item(0);
  if (argument == nullptr) return;
  auto* array = dynamic_cast<TKVNArrayValuesReferenceValue*>(&Operand(*argument));
  if (array != nullptr) node.Value->SetAsInteger(array->GetCardinality());
}

void TKVNLocalExprEvaluator::FunctionCurrentComputer(TKVNExprToken& node) {
  node.Value->SetAsString(session_->GetComputerName());
}

// Gives an empty string, not NULL, when no database is current.
void TKVNLocalExprEvaluator::FunctionCurrentDatabase(TKVNExprToken& node) {
  TKVNDatabaseServices* database = context_ != nullptr ? context_->CurrentDatabase : nullptr;
  node.Value->SetAsString(database != nullptr ? database->GetDatabaseName() : std::string());
}

void TKVNLocalExprEvaluator::FunctionCurrentUser(TKVNExprToken& node) {
  node.Value->SetAsString(session_->GetCurrentUserName());
}

void TKVNLocalExprEvaluator::FunctionCurrentVersion(TKVNExprToken& node) {
  // A Decimal image holds the number times 10000, so 20500 reads as 2.05.
  node.Value->SetAsDecimal(kEngineVersionImage);
}

// Without an argument it asks about the whole database, with one about that table alone. The
// argument is taken as a name and never evaluated, with the node's text standing in when its name
// is empty. No current database means false.
void TKVNLocalExprEvaluator::FunctionInTransaction(TKVNExprToken& node) {
  TKVNDatabaseServices* database = context_ != nullptr ? context_->CurrentDatabase : nullptr;
  const TKVNExprToken* table = node.Item(0);
  bool in_transaction = false;
  if (database != nullptr)
    in_transaction = table == nullptr ? database->InTransaction()
                                      : database->TableInTransaction(
                                            table->Name.empty() ? table->Text : table->Name);
  node.Value->SetAsBoolean(in_transaction);
}

void TKVNLocalExprEvaluator::FunctionLoadingUpdates(TKVNExprToken& node) {
  node.Value->SetAsBoolean(context_ != nullptr && context_->LoadingUpdates);
}

// Outside the three row operations, or without a context, the node's value is not set here.
void TKVNLocalExprEvaluator::FunctionOperation(TKVNExprToken& node) {
  if (context_ == nullptr) return;
  switch (context_->TriggerOperation) {
    case kOperationInsert: node.Value->SetAsString("Insert"); return;
    case kOperationUpdate: node.Value->SetAsString("Update"); return;
    case kOperationDelete: node.Value->SetAsString("Delete"); return;
    default: return;
  }
}

}  // namespace kvn
