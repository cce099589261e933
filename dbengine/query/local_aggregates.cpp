// Aggregates, IN and EXISTS of the local evaluator. An aggregate's accumulator is its node's
// value, which reaches the result row being built; the query step starts every group with a
// NULL result row and calls the aggregate once per source row. Integer, Decimal and interval
// sums are range-checked: a sum that leaves the result type's range raises 1011, never wraps.
#include <string>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/query/evaluator_values.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/query_values.h"
#include "dbengine/sql/evaluator_support.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

namespace {


// Both tests are needed: the star arrives as a column reference node, and an argument of another
// kind that happens to be named "*" must still be evaluated.
bool IsCountAll(const TKVNExprToken* argument) {
  return argument != nullptr && argument->Kind == kKindColumnRef && argument->Name == "*";
}

}  // namespace

// Gives the row's contribution, or null when the row must be skipped: no argument, a NULL value,
// or a value DISTINCT has already met. With DISTINCT, the rows 5, NULL, 5 yield 5, null, null.
// Each call evaluates the argument and may add to the distinct set, so an aggregate calls it once
// per row. The returned pointer refers to the argument's own value.
TKVNValue* TKVNLocalExprEvaluator::AggregateArgument(TKVNExprToken& node) {
  TKVNExprToken* argument = node.Item(0);
  if (argument == nullptr) return nullptr;
  TKVNValue& value = Operand(*argument);
  if (value.IsNull()) return nullptr;
  if (node.Option == kAggregateDistinct) {
    auto* accumulator = dynamic_cast<TKVNAggregateFunctionReferenceValue*>(node.Value.get());
    if (accumulator != nullptr && !accumulator->AddDistinct(value)) return nullptr;
  }
  return &value;
}

// The rows NULL, 7, 7 take the accumulator from NULL to 0, then 1, then 2.
void TKVNLocalExprEvaluator::AggregateCount(TKVNExprToken& node) {
  TKVNValue& accumulator = *node.Value;
  // The star test comes first so that the "*" node is never evaluated as if it were a real column.
  if (!IsCountAll(node.Item(0)) && AggregateArgument(node) == nullptr) {
    // COUNT of only NULLs is 0, not NULL.
    if (accumulator.IsNull()) accumulator.SetAsInteger(0);
    return;
  }
  const std::int64_t counted = accumulator.IsNull() ? 0 : accumulator.AsLargeInt();
  accumulator.SetAsLargeInt(counted + 1);
}

// Joins the values in the order the rows arrive. The first one is stored bare, so 'a', NULL, 'b'
// with the separator ';' gives 'a;b'. If every row is skipped the result stays NULL.
void TKVNLocalExprEvaluator::AggregateList(TKVNExprToken& node) {
  TKVNValue* argument = AggregateArgument(node);
  std::string separator = ",";
  // Evaluated for each row, skipped ones included; the separator put before a value is the one
  // computed on that value's own row.
  if (TKVNExprToken* separator_node = node.Item(1)) separator = Operand(*separator_node).AsString();
  if (argument == nullptr) return;
  TKVNValue& accumulator = *node.Value;
  if (accumulator.IsNull())
    accumulator.SetAsString(argument->AsString());
  else
    accumulator.SetAsString(accumulator.AsString() + separator + argument->AsString());
}

// The first value is taken without a comparison, as a NULL accumulator means nothing has been kept
// yet. Later ones replace it only when strictly greater under the argument's collation, so among
// equal values the earliest stays.
void TKVNLocalExprEvaluator::AggregateMax(TKVNExprToken& node) {
  TKVNValue* argument = AggregateArgument(node);
  if (argument == nullptr) return;
  TKVNValue& accumulator = *node.Value;
  if (accumulator.IsNull() ||
      argument->Compare(accumulator, 0, node.Item(0)->Collation, false) == 1)
    accumulator.Assign(*argument);
}

// Mirror of AggregateMax: only a strictly smaller value replaces the one kept.
void TKVNLocalExprEvaluator::AggregateMin(TKVNExprToken& node) {
  TKVNValue* argument = AggregateArgument(node);
  if (argument == nullptr) return;
  TKVNValue& accumulator = *node.Value;
  if (accumulator.IsNull() ||
      argument->Compare(accumulator, 0, node.Item(0)->Collation, false) == -1)
    accumulator.Assign(*argument);
}

// The result type picks the arithmetic. Integer, Decimal and interval additions are done in 128
// bits so that the addition itself cannot overflow before the Fit function checks it: 2147483647 +
// 1 reaches FitInt32 as 2147483648. The sum stays NULL until a row contributes.
void TKVNLocalExprEvaluator::AggregateSum(TKVNExprToken& node) {
  TKVNValue* argument = AggregateArgument(node);
  if (argument == nullptr) return;
  TKVNValue& sum = *node.Value;
  const bool first = sum.IsNull();
  switch (node.DataType) {
    case kTypeSmallInt:
    case kTypeInteger:
      sum.SetAsInteger(eval::FitInt32(
          static_cast<__int128>(first ? 0 : sum.AsLargeInt()) + argument->AsLargeInt(), sum));
      return;
    case kTypeBigInt:
      sum.SetAsLargeInt(eval::FitInt64(
          static_cast<__int128>(first ? 0 : sum.AsLargeInt()) + argument->AsLargeInt(), sum));
      return;
    // Floating point has no range check here; the addition follows the rules of double.
    case kTypeFloat:
      sum.SetAsFloat((first ? 0.0 : sum.AsFloat()) + argument->AsFloat());
      return;
    // Works on the scaled images: 1.50 + 2.25 is 15000 + 22500 = 37500, which reads as 3.75.
    case kTypeDecimal:
      sum.SetAsDecimal(eval::FitDecimal(
          static_cast<__int128>(first ? 0 : sum.AsDecimal()) + argument->AsDecimal(), sum));
      return;
    case kTypeYearMonthInterval:
      sum.SetAsYearMonthInterval(
          eval::FitInt32(static_cast<__int128>(first ? 0 : sum.AsYearMonthInterval()) +
                             argument->AsYearMonthInterval(),
                         sum));
      return;
    case kTypeDayTimeInterval:
      sum.SetAsDayTimeInterval(
          eval::FitInt64(static_cast<__int128>(first ? 0 : sum.AsDayTimeInterval()) +
                             argument->AsDayTimeInterval(),
                         sum));
      return;
    default:
      return;
  }
}

// Chooses by the argument's type, unlike AggregateSum, and accumulates as Float whatever that type
// is. The values 3 and 4 give 9, then 25. An argument of a type not listed adds nothing.
void TKVNLocalExprEvaluator::AggregateSumSquare(TKVNExprToken& node) {
  TKVNValue* argument = AggregateArgument(node);
  if (argument == nullptr) return;
  switch (argument->DataType()) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
    case kTypeFloat:
    case kTypeDecimal: {
      TKVNValue& sum = *node.Value;
      const double x = argument->AsFloat();
      sum.SetAsFloat((sum.IsNull() ? 0.0 : sum.AsFloat()) + x * x);
      return;
    }
    default:
      return;
  }
}

// Answers IN by a search in the subquery's result: the tested value is written into the search
// values and the cursor looks for a matching row. The tested node is not evaluated here, so its
// value must be current before the call.
void TKVNLocalExprEvaluator::EvaluateInQuery(TKVNExprToken& tested, std::int32_t partial_length,
                                             TKVNExprToken& predicate, TKVNExprToken& query) {
  TKVNValue& result = *predicate.Value;
  TKVNQueryValue* source = QueryValueOf(query);
  TKVNCursor* cursor = source != nullptr ? source->GetResultCursor() : nullptr;
  if (cursor == nullptr) {
    result.SetAsBoolean(false);
    return;
  }
  TKVNValues& search = source->SearchValues(*cursor);
  // A row value fills one search value per item, stopping at the shorter of the two lists; (1, 2)
  // sets search values 0 and 1. This has to precede LocateRow, which reads them.
  if (tested.Kind == kKindRowValue) {
    for (std::int32_t i = 0; i < tested.ItemCount() && i < search.Count(); ++i)
      if (TKVNExprToken* item = tested.Item(i)) search.Value(i)->Assign(*item->Value);
  } else if (search.Count() > 0) {
    search.Value(0)->Assign(*tested.Value);
  }
  // The tested side's collation alone decides whether case counts.
  const bool ignore_case = (tested.Collation & kCaseInsensitiveBit) != 0;
  result.SetAsBoolean(
      cursor->LocateRow(source->SearchColumns(*cursor), search, ignore_case, partial_length));
}

// Needs to know only whether a row exists, so no column value is read. A node without a query
// value answers false.
void TKVNLocalExprEvaluator::EvaluateExists(TKVNExprToken& query, TKVNExprToken& function) {
  TKVNQueryValue* source = QueryValueOf(query);
  function.Value->SetAsBoolean(source != nullptr && source->HasRow());
}

}  // namespace kvn
