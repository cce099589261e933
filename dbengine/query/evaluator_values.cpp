// The local evaluator's node values. Reference values find their target through the bound
// node at every access and never keep it; owning values type themselves from their node in
// the order data type, sub-type, declared length, scale, collation.
#include "dbengine/query/evaluator_values.h"

#include <algorithm>
#include <string>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/query_values.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

namespace {

// Used by the values that own data. Unlike TypeReference it also takes the declared length, which
// a reference never sets on itself.
template <typename Value>
void TypeFromNode(Value& value, const TKVNExprToken& node) {
  value.SetDataType(node.DataType);
  value.SetSubType(node.SubType);
  value.SetLength(node.Length);
  value.SetScale(node.Scale);
  value.SetCollation(node.Collation);
}

// A reference's own type attributes: those of what it refers to, its collation chosen apart.
void TypeReference(TKVNValue& value, std::int32_t data_type, std::int32_t sub_type,
                   std::int32_t scale, std::int32_t collation) {
  value.SetDataType(data_type);
  value.SetSubType(sub_type);
  value.SetScale(scale);
  value.SetCollation(collation);
}

// The collation is a separate argument because callers differ: column and aggregate references
// pass their own node's, a select column reference passes that of the item it is bound to.
void TypeReferenceFromNode(TKVNValue& value, const TKVNExprToken& from, std::int32_t collation) {
  TypeReference(value, from.DataType, from.SubType, from.Scale, collation);
}

// A missing row and a position outside 0 to Count() - 1 both give nullptr, and a slot in range may
// be null too. The callers turn all of these into NoValue().
TKVNValue* ValueAt(TKVNValues* row, std::int32_t position) {
  if (row == nullptr || position < 0 || position >= row->Count()) return nullptr;
  return row->Value(position);
}

}  // namespace

// A node that is not one of the four parameter kinds gets 0, the same answer GetDirection gives
// when the bound value is not a parameter.
std::int32_t ParamDirection(const TKVNExprToken& node) {
  switch (node.Code) {
    case kParamIn: return kDirectionIn;
    case kParamOut: return kDirectionOut;
    case kParamInOut: return kDirectionInOut;
    case kParamResult: return kDirectionResult;
    default: return 0;
  }
}

// ---- Parameters ----

TKVNRoutineParamValue::TKVNRoutineParamValue(TKVNExprToken& node) : node_(&node) {
  SetName(node.Name);
  SetDirection(ParamDirection(node));
  TypeFromNode(*this, node);
}

// Creates the bound node's value on first use. Callers should fetch it anew for each access and
// not keep the reference, because the node may be given another value object. An unbound node
// yields the shared none_ member.
TKVNValue& TKVNNodeReferenceValue::BoundValue() {
  TKVNExprToken* bound = node_->Bound;
  if (bound == nullptr) return none_;
  if (!bound->Value) evaluator_->InitTokenValue(*bound);
  return *bound->Value;
}

TKVNRoutineParamReferenceValue::TKVNRoutineParamReferenceValue(TKVNLocalExprEvaluator& evaluator,
                                                               TKVNExprToken& node)
    : TKVNNodeReferenceValue(evaluator, node) {
  // The types come from the parameter's value and not from its node, so constructing the reference
  // may already create that value. Only the collation is the referring node's own.
  TKVNValue& parameter = BoundValue();
  TypeReference(*this, parameter.DataType(), parameter.SubType(), parameter.Scale(),
                node.Collation);
}

// Copies the type the parameter has now, so it must be called again after the parameter's type
// changes. The collation is left as it was.
void TKVNDynamicParamReferenceValue::RefreshType() {
  TKVNValue& parameter = BoundValue();
  SetDataType(parameter.DataType());
  SetSubType(parameter.SubType());
  SetScale(parameter.Scale());
}

std::int32_t TKVNDynamicParamReferenceValue::GetDirection() {
  auto* parameter = dynamic_cast<TKVNParamValue*>(&BoundValue());
  return parameter != nullptr ? parameter->Direction() : 0;
}

// ---- Variables and arrays ----

TKVNVariableValue::TKVNVariableValue(TKVNExprToken& node)
    : TKVNContainedValue(true), node_(&node) {
  TypeFromNode(*this, node);
}

// A value being stored that does not fit is refused under the variable's name; the variable's
// own data read as another type is the plain value error.
void TKVNVariableValue::RaiseTruncationError(const std::string& text, bool value_flag) {
  // With value_flag false the base class gets to raise its plain error first; the error naming the
  // variable is reached only when that call returns or the flag is true.
  if (!value_flag) TKVNContainedValue::RaiseTruncationError(text, value_flag);
  RaiseValueError("variable", node_->Name, kTruncationReason);
}

void TKVNVariableValue::RaiseRangeError(const std::string& text, bool value_flag) {
  if (!value_flag) TKVNContainedValue::RaiseRangeError(text, value_flag);
  // The reason is built from the variable's own type, so the message describes the range of the
  // target and not that of the refused value.
  RaiseValueError("variable", node_->Name, RangeReason(data_type_, sub_type_));
}

void TKVNVariableValue::RaiseConversionError(const std::string& text, bool value_flag) {
  if (!value_flag) TKVNContainedValue::RaiseConversionError(text, value_flag);
  RaiseValueError("variable", node_->Name, kConversionReason);
}

// The list holds only the elements made so far (Count); the array's size is kept apart, so
// that a large declared size costs nothing until its positions are used.
TKVNArrayValues::TKVNArrayValues(TKVNExprToken& node, std::int32_t count) : node_(&node) {
  SetCount(count);
}

TKVNValue* TKVNArrayValues::CreateValue(std::int32_t) { return new TKVNVariableValue(*node_); }

// Growing only records the new size: with 3 elements made, SetCount(1000) leaves the list at 3.
// Shrinking frees what falls outside: with 10 made, SetCount(4) deletes positions 4 to 9. A
// negative count becomes 0.
void TKVNArrayValues::SetCount(std::int32_t count) {
  size_ = std::max(count, 0);
  if (TKVNValues::Count() <= size_) return;
  for (std::int32_t i = size_; i < TKVNValues::Count(); ++i) {
    delete Value(i);
    // The slot is emptied before the list is shortened, so that the list never holds a pointer to
    // a deleted element.
    SetValue(i, nullptr);
  }
  TKVNValues::SetCount(size_);
}

// Looks without creating. A position beyond the list and one that was skipped both give nullptr,
// which lets Assign and GetCardinality tell used positions from unused ones.
TKVNValue* TKVNArrayValues::Existing(std::int32_t index) const {
  return index >= 0 && index < TKVNValues::Count() ? Value(index) : nullptr;
}

// Makes the element on demand, lengthening the list just far enough to hold it. The index is
// zero-based and is not checked against the declared size, so callers must keep it within 0 to
// Size() - 1, as GetElement and Assign do.
TKVNValue& TKVNArrayValues::Element(std::int32_t index) {
  if (index >= TKVNValues::Count()) TKVNValues::SetCount(index + 1);
  TKVNValue* value = Value(index);
  if (value == nullptr) {
    value = CreateValue(index);
    SetValue(index, value);
  }
  return *value;
}

// Empties the slot but keeps the list's length, so later positions do not move. The next Element
// call for this index makes a fresh variable.
void TKVNArrayValues::Drop(std::int32_t index) {
  if (TKVNValue* value = Existing(index)) {
    delete value;
    SetValue(index, nullptr);
  }
}

TKVNArrayValuesValue::TKVNArrayValuesValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
    : TKVNContainedValue(true), node_(&node) {
  std::int32_t size = 0;
  // The node is one name in a list of names; its grandparent is the declaration, whose third item
  // is the size expression. Arrays declared together thus share that expression. Without one the
  // size is 0 and every index is refused until an array assignment resizes it.
  const TKVNExprToken* names = node.Parent();
  const TKVNExprToken* declaration = names != nullptr ? names->Parent() : nullptr;
  if (TKVNExprToken* size_node = declaration != nullptr ? declaration->Item(2) : nullptr) {
    // An already evaluated size is reused, so the expression runs once for all names of the
    // declaration.
    if (!size_node->Value) evaluator.Evaluate(*size_node);
    size = size_node->Value->AsInteger();
  }
  elements_ = std::make_unique<TKVNArrayValues>(node, size);
  TypeFromNode(*this, node);
}

void TKVNArrayValuesValue::Assign(TKVNValue& source) {
  TKVNArrayValuesValue* other = dynamic_cast<TKVNArrayValuesValue*>(&source);
  if (auto* reference = dynamic_cast<TKVNArrayValuesReferenceValue*>(&source))
    other = &reference->Array();
  // An array assigned to itself, directly or through a reference, has nothing to copy.
  if (other == this) return;
  if (other != nullptr) {
    // The target takes the source's size as well as its elements. Positions the source never used
    // are dropped here, so both arrays end with the same cardinality.
    elements_->SetCount(other->elements_->Size());
    for (std::int32_t i = 0; i < elements_->Size(); ++i) {
      if (TKVNValue* element = other->elements_->Existing(i))
        elements_->Element(i).Assign(*element);
      else
        elements_->Drop(i);
    }
    return;
  }
  // A source that is not an array is stored in every position. This makes all elements, so the
  // cardinality becomes the full size.
  for (std::int32_t i = 0; i < elements_->Size(); ++i) elements_->Element(i).Assign(source);
}

// Indexes are one-based: index 1 is list position 0. The element is made by the access, so even
// reading a position that was never used makes it count in GetCardinality.
TKVNValue& TKVNArrayValuesValue::GetElement(std::int32_t index) {
  if (index < 1 || index > elements_->Size()) RaiseIndexError(index);
  return elements_->Element(index - 1);
}

// Gives the highest used index, not the number of used elements. With only indexes 1 and 3 made in
// an array of size 10, the result is 3.
std::int32_t TKVNArrayValuesValue::GetCardinality() const {
  for (std::int32_t i = std::min(elements_->Count(), elements_->Size()); i > 0; --i)
    if (elements_->Existing(i - 1) != nullptr) return i;
  return 0;
}

void TKVNArrayValuesValue::RaiseIndexError(std::int32_t index) {
  RaiseValueError("array", node_->Name,
                  FormatText("The value %s is out of the range of permissible index values",
                             {std::to_string(index)}));
}

TKVNArrayValuesReferenceValue::TKVNArrayValuesReferenceValue(TKVNLocalExprEvaluator& evaluator,
                                                             TKVNExprToken& node)
    : TKVNNodeReferenceValue(evaluator, node) {
  const TKVNExprToken* bound = node.Bound != nullptr ? node.Bound : &node;
  TypeReferenceFromNode(*this, *bound, node.Collation);
}

TKVNArrayValuesValue& TKVNArrayValuesReferenceValue::Array() {
  auto* array = dynamic_cast<TKVNArrayValuesValue*>(&BoundValue());
  if (array == nullptr) RaiseValueError("array", Node().Name, kConversionReason);
  return *array;
}

void TKVNArrayValuesReferenceValue::Assign(TKVNValue& source) { Array().Assign(source); }

std::int32_t TKVNArrayValuesReferenceValue::GetCardinality() { return Array().GetCardinality(); }

TKVNArrayElementReferenceValue::TKVNArrayElementReferenceValue(TKVNLocalExprEvaluator& evaluator,
                                                               TKVNExprToken& node)
    : TKVNNodeReferenceValue(evaluator, node) {
  // Only the index expression's node is remembered here. It belongs to the parse tree, which must
  // outlive this value.
  const TKVNExprToken* holder = node.Item(0);
  index_ = holder != nullptr ? holder->Item(0) : nullptr;
  const TKVNExprToken* bound = node.Bound != nullptr ? node.Bound : &node;
  TypeReferenceFromNode(*this, *bound, node.Collation);
}

TKVNValue& TKVNArrayElementReferenceValue::GetReferencedValue() {
  auto* array = dynamic_cast<TKVNArrayValuesValue*>(&BoundValue());
  if (array == nullptr) RaiseValueError("array", Node().Name, kConversionReason);
  // Without an index expression the index stays 0, which GetElement refuses as out of range.
  std::int32_t index = 0;
  if (index_ != nullptr) {
    // Evaluated at each access, so that an index depending on a variable follows its changes.
    Evaluator().Evaluate(*index_);
    index = index_->Value->AsInteger();
  }
  return array->GetElement(index);
}

TKVNDeclarationReferenceValue::TKVNDeclarationReferenceValue(TKVNLocalExprEvaluator& evaluator,
                                                             TKVNExprToken& node,
                                                             bool collation_from_node)
    : TKVNNodeReferenceValue(evaluator, node) {
  const TKVNExprToken* bound = node.Bound != nullptr ? node.Bound : &node;
  // The flag chooses whose collation applies: the referring node's, or the one the declaration was
  // made with.
  TypeReferenceFromNode(*this, *bound, collation_from_node ? node.Collation : bound->Collation);
}

// Stored under the declaration's own type, so that its length limit and errors apply.
void TKVNDeclarationReferenceValue::Assign(TKVNValue& source) { BoundValue().Assign(source); }

// ---- Rows ----

TKVNRowVariableValue::TKVNRowVariableValue(TKVNExprToken&) {}

// The row stores no field data itself. Its fields are the values of the node's items, which Clear,
// Assign and Compare work on directly.
TKVNRowValueValue::TKVNRowValueValue(TKVNExprToken& node) : node_(&node) {
  TypeFromNode(*this, node);
}

void TKVNRowValueValue::Clear() {
  for (std::int32_t i = 0; i < node_->ItemCount(); ++i) {
    TKVNExprToken* item = node_->Item(i);
    if (item != nullptr && item->Value) item->Value->Clear();
  }
}

// Copies field by field by position, from another row's items or a query's result columns. A field
// without a counterpart keeps its old value, and a source that is neither row nor query changes
// nothing.
void TKVNRowValueValue::Assign(TKVNValue& source) {
  auto* row = dynamic_cast<TKVNRowValueValue*>(&source);
  auto* query = dynamic_cast<TKVNQueryValue*>(&source);
  if (row == nullptr && query == nullptr) return;
  for (std::int32_t i = 0; i < node_->ItemCount(); ++i) {
    TKVNExprToken* item = node_->Item(i);
    if (item == nullptr || !item->Value) continue;
    TKVNValue* from = nullptr;
    if (row != nullptr) {
      TKVNExprToken* other = row->node_->Item(i);
      from = other != nullptr ? other->Value.get() : nullptr;
    } else {
      from = query->ResultColumnValue(i);
    }
    if (from != nullptr) item->Value->Assign(*from);
  }
}

// The first differing field decides: (1, 5) against (1, 7) compares equal on the first field and
// returns the result of 5 against 7. Operands that cannot be matched up give -1, so they never
// count as equal. The length and collation arguments are ignored in favour of the node's or
// query's own.
int TKVNRowValueValue::Compare(TKVNValue& other, std::int32_t, std::int32_t, bool ignore_case) {
  auto* row = dynamic_cast<TKVNRowValueValue*>(&other);
  auto* query = dynamic_cast<TKVNQueryValue*>(&other);
  if ((row == nullptr && query == nullptr) || node_->ItemCount() == 0) return -1;
  const std::int32_t collation = query != nullptr ? query->Collation() : node_->Collation;
  for (std::int32_t i = 0; i < node_->ItemCount(); ++i) {
    TKVNExprToken* item = node_->Item(i);
    if (item == nullptr || !item->Value) continue;
    TKVNValue* against = nullptr;
    if (row != nullptr) {
      TKVNExprToken* other_item = row->node_->Item(i);
      against = other_item != nullptr ? other_item->Value.get() : nullptr;
    } else {
      against = query->ResultColumnValue(i);
    }
    if (against == nullptr) return -1;
    const int result = item->Value->Compare(*against, node_->PartialLength, collation, ignore_case);
    if (result != 0) return result;
  }
  return 0;
}

TKVNColumnReferenceValue::TKVNColumnReferenceValue(TKVNLocalExprEvaluator& evaluator,
                                                   TKVNExprToken& node)
    : TKVNNodeReferenceValue(evaluator, node) {
  TypeReferenceFromNode(*this, node, node.Collation);
}

// Remembers the outcome of the cast for the last bound value seen, a failed one included, since
// this runs for each column read. The cast is repeated only when the node has a different value
// object.
template <typename Source>
Source* TKVNColumnReferenceValue::BoundAs(BoundSource<Source>& known) {
  TKVNValue* bound = &BoundValue();
  if (bound != known.seen) {
    known.seen = bound;
    known.source = dynamic_cast<Source*>(bound);
  }
  return known.source;
}

TKVNValue& TKVNColumnReferenceValue::GetReferencedValue() {
  TKVNExprToken& node = Node();
  const std::int32_t position = node.Ordinal;
  TKVNEvaluatorContext* context = Evaluator().Context();
  TKVNValue* value = nullptr;
  // A row set in the context takes precedence over the cursor, but only for plain column
  // references. Outer references skip it and read from the cursor they are bound to.
  if (node.Kind == kKindColumnRef && context != nullptr && context->CurrentRow != nullptr) {
    value = ValueAt(context->CurrentRow, position);
  } else if (node.Kind == kKindColumnRef || node.Kind == kKindOuterColumnRef) {
    auto* source = BoundAs(cursor_source_);
    TKVNCursor* cursor = source != nullptr ? source->GetCursor() : nullptr;
    // The row being tested goes before the cursor's current row, so a condition sees the candidate
    // row's values.
    if (cursor != nullptr && cursor->RowUnderTest != nullptr)
      value = ValueAt(cursor->RowUnderTest, position);
    else if (cursor != nullptr && cursor->CurrentRow != nullptr)
      value = ValueAt(&cursor->CurrentRow->RowValues(), position);
  } else if (node.Kind == kKindCatalogColumnRef) {
    auto* row_name = BoundAs(row_source_);
    // A row name without a row is an error and not a null value. The message uses the node's
    // schema name, or the bound node's name when that is empty.
    if (row_name == nullptr || row_name->Row == nullptr)
      RaiseRowNotAvailable(!node.SchemaName.empty() || node.Bound == nullptr ? node.SchemaName
                                                                           : node.Bound->Name);
    value = ValueAt(row_name->Row, position);
  }
  return value != nullptr ? *value : NoValue();
}

void TKVNColumnReferenceValue::RaiseRowNotAvailable(const std::string& row_name) {
  const TKVNEvaluatorContext* context = Evaluator().Context();
  const std::uint8_t operation = context != nullptr ? context->TriggerOperation : 0xFF;
  const char* text = operation == kOperationInsert   ? "INSERT"
                     : operation == kOperationUpdate ? "UPDATE"
                     : operation == kOperationDelete ? "DELETE"
                                                   : "All";
  RaiseValueError("row", row_name,
                  FormatText("The row value cannot be referenced in an %s operation", {text}));
}

TKVNSelectColumnReferenceValue::TKVNSelectColumnReferenceValue(
    TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
    : TKVNNodeReferenceValue(evaluator, node) {
  const TKVNExprToken* item = node.Bound != nullptr ? node.Bound : &node;
  TypeReferenceFromNode(*this, *item, item->Collation);
}

TKVNValue& TKVNSelectColumnReferenceValue::GetReferencedValue() {
  const TKVNEvaluatorContext* context = Evaluator().Context();
  const TKVNExprToken* item = Node().Bound;
  // The result row is offset by one from the select items: the item with ordinal 0 is read from
  // position 1.
  TKVNValue* value = context != nullptr && item != nullptr
                         ? ValueAt(context->ResultRow, item->Ordinal + 1)
                         : nullptr;
  return value != nullptr ? *value : NoValue();
}

// ---- Aggregates ----

TKVNAggregateFunctionReferenceValue::TKVNAggregateFunctionReferenceValue(
    TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
    : TKVNNodeReferenceValue(evaluator, node) {
  TypeReferenceFromNode(*this, node, node.Collation);
}

TKVNValue& TKVNAggregateFunctionReferenceValue::GetReferencedValue() {
  const TKVNEvaluatorContext* context = Evaluator().Context();
  // An aggregate finds its running result through its parent node, the item whose ordinal gives
  // the position in the result row.
  const TKVNExprToken* item = Node().Parent();
  TKVNValue* value = context != nullptr && item != nullptr
                         ? ValueAt(context->ResultRow, item->Ordinal + 1)
                         : nullptr;
  return value != nullptr ? *value : NoValue();
}

// Rounds up to a multiple of 256 and never shrinks: 1 gives 256, 257 gives 512.
void TKVNAggregateFunctionReferenceValue::SetDistinctCapacity(std::int32_t capacity) {
  constexpr std::int32_t kStep = 256;
  const std::int32_t rounded = (std::max(capacity, 0) + kStep - 1) / kStep * kStep;
  if (rounded <= distinct_capacity_) return;
  distinct_.reserve(static_cast<std::size_t>(rounded));
  distinct_capacity_ = rounded;
}

void TKVNAggregateFunctionReferenceValue::ClearDistinct() { distinct_.clear(); }

// Binary search over the sorted copies. On a miss, position is where the value must be inserted to
// keep the order: with 10, 20, 30 stored, 25 gives position 2. AddDistinct relies on this.
bool TKVNAggregateFunctionReferenceValue::FindDistinct(TKVNValue& value, std::int32_t& position) {
  std::int32_t low = 0;
  std::int32_t high = DistinctCount() - 1;
  while (low <= high) {
    const std::int32_t middle = low + (high - low) / 2;
    TKVNContainedValue& stored = *distinct_[static_cast<std::size_t>(middle)];
    const int result = stored.Compare(value, 0, stored.Collation(), false);
    if (result == 0) {
      position = middle;
      return true;
    }
    if (result < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  position = low;
  return false;
}

// Takes ownership of the copy. The position must come from a FindDistinct miss with no change in
// between, or the order its search needs is lost.
void TKVNAggregateFunctionReferenceValue::InsertDistinct(
    std::int32_t position, std::unique_ptr<TKVNContainedValue> copy) {
  if (DistinctCount() + 1 > distinct_capacity_) SetDistinctCapacity(DistinctCount() + 1);
  distinct_.insert(distinct_.begin() + position, std::move(copy));
}

bool TKVNAggregateFunctionReferenceValue::AddDistinct(TKVNValue& value) {
  // A null aggregate result while values are still remembered is taken as the start of a new
  // group, so the earlier group's values are forgotten before the search.
  if (GetReferencedValue().IsNull() && !distinct_.empty()) ClearDistinct();
  std::int32_t position = 0;
  if (FindDistinct(value, position)) return false;
  // An own copy is stored because the caller's value may hold something else by the next row. Its
  // type is set before Assign so that the data is stored under the same type, length and collation
  // as the original.
  auto copy = std::make_unique<TKVNContainedValue>();
  copy->SetDataType(value.DataType());
  copy->SetSubType(value.SubType());
  copy->SetLength(value.GetLength());
  copy->SetScale(value.Scale());
  copy->SetCollation(value.Collation());
  copy->Assign(value);
  InsertDistinct(position, std::move(copy));
  return true;
}

}  // namespace kvn
