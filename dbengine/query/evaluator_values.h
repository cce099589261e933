// The values the local evaluator gives the nodes whose value is not a plain computed result.
// Owning values (parameters, variables, arrays, row value constructors) hold their data;
// reference values hold nothing and forward every raw accessor to the value they find at the
// moment of access through the bound node, so that a reference always reads the current row,
// the current result row and the variable as it is now (a routine running again gets fresh
// declarations, and its references follow them).
#ifndef DBENGINE_QUERY_EVALUATOR_VALUES_H
#define DBENGINE_QUERY_EVALUATOR_VALUES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/value.h"
#include "dbengine/foundation/value_lists.h"

namespace kvn {

class TKVNCursorValue;
class TKVNExprToken;
class TKVNLocalExprEvaluator;

// Parameter directions.
inline constexpr std::int32_t kDirectionIn = 1;
inline constexpr std::int32_t kDirectionOut = 2;
inline constexpr std::int32_t kDirectionInOut = 3;
inline constexpr std::int32_t kDirectionResult = 4;

// The direction a parameter declaration's code gives; 0 for any other code.
std::int32_t ParamDirection(const TKVNExprToken& node);

// A parameter of a routine body, owning its data, named and directed by its declaration.
class TKVNRoutineParamValue : public TKVNParamValue {
 public:
  explicit TKVNRoutineParamValue(TKVNExprToken& node);
  TKVNExprToken& Node() const { return *node_; }

 private:
  TKVNExprToken* node_;
};

// A "?" or named parameter of a prepared statement.
class TKVNDynamicParamValue : public TKVNRoutineParamValue {
 public:
  using TKVNRoutineParamValue::TKVNRoutineParamValue;
};

// What every reference value of the evaluator keeps: the evaluator and its node.
class TKVNNodeReferenceValue : public TKVNReferenceValue {
 public:
  TKVNNodeReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
      : evaluator_(&evaluator), node_(&node) {}
  TKVNExprToken& Node() const { return *node_; }

 protected:
  // The value of the node's bound node, created first when it has none yet; NoValue when
  // the node is bound to nothing.
  TKVNValue& BoundValue();
  TKVNLocalExprEvaluator& Evaluator() const { return *evaluator_; }
  // What a reference answers when there is no value to refer to: a null value of its own.
  TKVNValue& NoValue() { return none_; }

 private:
  TKVNLocalExprEvaluator* evaluator_;
  TKVNExprToken* node_;
  TKVNContainedValue none_;
};

class TKVNRoutineParamReferenceValue : public TKVNNodeReferenceValue {
 public:
  // Data type, sub-type and scale of the parameter, the collation of the node.
  TKVNRoutineParamReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node);
  TKVNValue& GetReferencedValue() override { return BoundValue(); }
};

class TKVNDynamicParamReferenceValue : public TKVNRoutineParamReferenceValue {
 public:
  using TKVNRoutineParamReferenceValue::TKVNRoutineParamReferenceValue;
  // Once preparation has settled the parameter's type.
  void RefreshType();
  std::int32_t GetDirection();
};

// A declared variable of a routine body, and an element of an array variable. It refuses a
// longer text or byte string than its declared length, and a value stored into it that does
// not fit is refused under the variable's name.
class TKVNVariableValue : public TKVNContainedValue {
 public:
  explicit TKVNVariableValue(TKVNExprToken& node);
  void RaiseTruncationError(const std::string& text, bool value_flag) override;
  void RaiseRangeError(const std::string& text, bool value_flag) override;
  void RaiseConversionError(const std::string& text, bool value_flag) override;

 private:
  TKVNExprToken* node_;  // the declaration
};

// The elements of an array variable, each created on first use. Size is the array's size;
// the list itself (Count) reaches only as far as elements were made.
class TKVNArrayValues : public TKVNValues {
 public:
  TKVNArrayValues(TKVNExprToken& node, std::int32_t count);
  TKVNValue* CreateValue(std::int32_t index) override;
  // The new size; elements beyond it are freed.
  void SetCount(std::int32_t count) override;
  std::int32_t Size() const { return size_; }
  // 0-based; Existing answers nil for an element not made yet, Element makes it.
  TKVNValue* Existing(std::int32_t index) const;
  TKVNValue& Element(std::int32_t index);
  void Drop(std::int32_t index);

 private:
  TKVNExprToken* node_;
  std::int32_t size_ = 0;
};

class TKVNArrayValuesValue : public TKVNContainedValue {
 public:
  // Sized by the value of the declaration's size expression, evaluated by the declaration.
  TKVNArrayValuesValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node);
  // Another array: its count and its existing elements; anything else fills every position.
  void Assign(TKVNValue& source) override;
  // Positions 1..count; the element is made on first use.
  TKVNValue& GetElement(std::int32_t index);
  // The highest position whose element exists, 0 when none.
  std::int32_t GetCardinality() const;
  [[noreturn]] void RaiseIndexError(std::int32_t index);
  TKVNArrayValues& Elements() { return *elements_; }

 private:
  TKVNExprToken* node_;
  std::unique_ptr<TKVNArrayValues> elements_;
};

class TKVNArrayValuesReferenceValue : public TKVNNodeReferenceValue {
 public:
  TKVNArrayValuesReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node);
  TKVNValue& GetReferencedValue() override { return BoundValue(); }
  void Assign(TKVNValue& source) override;
  std::int32_t GetCardinality();
  TKVNArrayValuesValue& Array();
};

// name[index]: the index expression is evaluated at every access.
class TKVNArrayElementReferenceValue : public TKVNNodeReferenceValue {
 public:
  TKVNArrayElementReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node);
  TKVNValue& GetReferencedValue() override;

 private:
  TKVNExprToken* index_;
};

// A use of a declared variable, cursor or statement.
class TKVNDeclarationReferenceValue : public TKVNNodeReferenceValue {
 public:
  // Collation from the node (variables) or from the declaration (cursors, statements).
  TKVNDeclarationReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node,
                                bool collation_from_node);
  TKVNValue& GetReferencedValue() override { return BoundValue(); }
  void Assign(TKVNValue& source) override;
};

class TKVNVariableReferenceValue : public TKVNDeclarationReferenceValue {
 public:
  TKVNVariableReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
      : TKVNDeclarationReferenceValue(evaluator, node, true) {}
};

class TKVNCursorReferenceValue : public TKVNDeclarationReferenceValue {
 public:
  TKVNCursorReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
      : TKVNDeclarationReferenceValue(evaluator, node, false) {}
};

class TKVNStatementReferenceValue : public TKVNDeclarationReferenceValue {
 public:
  TKVNStatementReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
      : TKVNDeclarationReferenceValue(evaluator, node, false) {}
};

// OldRow or NewRow of a trigger body: never read as a scalar; its columns read Row.
class TKVNRowVariableValue : public TKVNReferenceValue {
 public:
  explicit TKVNRowVariableValue(TKVNExprToken& node);
  TKVNValue& GetReferencedValue() override { return none_; }
  TKVNValues* Row = nullptr;  // set by the trigger machinery; nil when there is no such row

 private:
  TKVNContainedValue none_;
};

// A parenthesised list of expressions; each item's own value holds the data.
class TKVNRowValueValue : public TKVNContainedValue {
 public:
  explicit TKVNRowValueValue(TKVNExprToken& node);
  void Clear() override;
  void Assign(TKVNValue& source) override;
  // Item by item, the first difference decides; -1 against anything but a row or query value.
  int Compare(TKVNValue& other, std::int32_t partial_length, std::int32_t collation,
              bool ignore_case) override;

 private:
  TKVNExprToken* node_;
};

class TKVNColumnReferenceValue : public TKVNNodeReferenceValue {
 public:
  TKVNColumnReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node);
  // By the node's kind: the context's current row, the cursor row of the bound table source,
  // or the row of OldRow or NewRow.
  TKVNValue& GetReferencedValue() override;
  [[noreturn]] void RaiseRowNotAvailable(const std::string& row_name);

 private:
  // The bound node's value seen as what the reference reads through: a table source's cursor
  // value or a row variable. Worked out again only when the bound node holds another value
  // object (a new preparation, or a row variable pushed for a nested trigger).
  template <typename Source>
  struct BoundSource {
    TKVNValue* seen = nullptr;
    Source* source = nullptr;
  };
  template <typename Source>
  Source* BoundAs(BoundSource<Source>& known);

  BoundSource<TKVNCursorValue> cursor_source_;
  BoundSource<TKVNRowVariableValue> row_source_;
};

class TKVNSelectColumnReferenceValue : public TKVNNodeReferenceValue {
 public:
  TKVNSelectColumnReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node);
  TKVNValue& GetReferencedValue() override;
};

// The accumulator of one aggregate call lives in the result row being built, at its select
// column's place; the object keeps only the set of values seen in the group for DISTINCT.
class TKVNAggregateFunctionReferenceValue : public TKVNNodeReferenceValue {
 public:
  TKVNAggregateFunctionReferenceValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node);
  TKVNValue& GetReferencedValue() override;

  // Whether the value is new in the group (to be accumulated). A NULL accumulator marks the
  // start of a group, which drops the set of the previous one.
  bool AddDistinct(TKVNValue& value);
  void SetDistinctCapacity(std::int32_t capacity);  // rounded up to 256s, never shrinks
  void ClearDistinct();
  bool FindDistinct(TKVNValue& value, std::int32_t& position);
  void InsertDistinct(std::int32_t position, std::unique_ptr<TKVNContainedValue> copy);
  std::int32_t DistinctCount() const { return static_cast<std::int32_t>(distinct_.size()); }
  std::int32_t DistinctCapacity() const { return distinct_capacity_; }
  // The values seen, exchanged with a set kept elsewhere: a grouped query meets its groups'
  // rows interleaved and keeps one set per group.
  void SwapDistinct(std::vector<std::unique_ptr<TKVNContainedValue>>& values) {
    distinct_.swap(values);
  }

 private:
  std::vector<std::unique_ptr<TKVNContainedValue>> distinct_;  // sorted
  std::int32_t distinct_capacity_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_EVALUATOR_VALUES_H
