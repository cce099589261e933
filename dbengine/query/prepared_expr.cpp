// The prepared form's steps. Each node becomes a step of the shape its type asks for: a truth
// value (FALSE, TRUE, NULL), a whole number, a float or characters; a node a native step can't
// take exactly as the evaluator would becomes a step that asks the evaluator and reads the
// node's value. Operands are evaluated in the evaluator's order (both operands of a binary
// operator, even when the first is NULL), so errors and NULLs come out as they would there.
#include "dbengine/query/prepared_expr.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/pattern_match.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/evaluator_support.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn::prepared {

// The row the steps read in place (nil when columns go through their node values), and what
// installs the evaluator's context before a node first goes to the evaluator (nil when the
// caller has installed it).
struct Frame {
  const std::uint8_t* row = nullptr;
  TKVNPreparedExpr::ContextEntry* entry = nullptr;
};

enum class Truth : std::uint8_t { kFalse, kTrue, kNull };

inline Truth TruthOf(bool value) { return value ? Truth::kTrue : Truth::kFalse; }

// What ColumnTestsOf gathers from a condition's steps: the column tests in the order met, and
// the logic that joins them, each node by its index, its operands' nodes made before it.
struct TestsBuilder {
  enum class Op : std::uint8_t { kTest, kConstant, kAnd, kOr, kNot };
  struct Node {
    Op op = Op::kConstant;
    std::int32_t a = 0;  // the test's number, or the first operand's node
    std::int32_t b = 0;  // the second operand's node
    Truth value = Truth::kNull;
  };

  // The node's index; -1 when no more tests are taken.
  std::int32_t Add(const Node& node) {
    nodes.push_back(node);
    return static_cast<std::int32_t>(nodes.size()) - 1;
  }
  std::int32_t AddTest(TKVNColumnTests::Test test) {
    if (tests.count_ == TKVNColumnTests::kMostTests) return -1;
    tests.tests_[tests.count_] = std::move(test);
    return Add({Op::kTest, static_cast<std::int32_t>(tests.count_++), 0, Truth::kNull});
  }
  // The node's truth value for the tests' truth values given, as the steps answer: AND, OR
  // and NOT as the And, Or and Not steps below combine their operands.
  Truth Of(std::int32_t index, const Truth* truths) const {
    const Node& node = nodes[static_cast<std::size_t>(index)];
    switch (node.op) {
      case Op::kTest: return truths[node.a];
      case Op::kConstant: return node.value;
      case Op::kNot: {
        const Truth operand = Of(node.a, truths);
        return operand == Truth::kNull ? Truth::kNull : TruthOf(operand == Truth::kFalse);
      }
      case Op::kAnd: return Joined(Of(node.a, truths), Of(node.b, truths), Truth::kFalse);
      case Op::kOr: return Joined(Of(node.a, truths), Of(node.b, truths), Truth::kTrue);
    }
    return Truth::kNull;
  }
  // Two operands joined by AND (decisive FALSE) or OR (decisive TRUE): the decisive value if
  // either is it, else NULL if either is NULL, else the other value.
  static Truth Joined(Truth left, Truth right, Truth decisive) {
    if (left == decisive || right == decisive) return decisive;
    if (left == Truth::kNull || right == Truth::kNull) return Truth::kNull;
    return decisive == Truth::kFalse ? Truth::kTrue : Truth::kFalse;
  }

  TKVNColumnTests& tests;
  std::vector<Node> nodes;
};

class Step {
 public:
  virtual ~Step() = default;
  // Runs the step for its NULL-ness alone (IS NULL).
  virtual bool RunIsNull(const Frame& frame) = 0;
};

class BoolStep : public Step {
 public:
  virtual Truth Run(const Frame& frame) = 0;
  bool RunIsNull(const Frame& frame) override { return Run(frame) == Truth::kNull; }
  // The step as a node of column tests (TKVNColumnTests), its index in the builder; -1 when
  // it is not one (every step but the few below).
  virtual std::int32_t Describe(TestsBuilder&) const { return -1; }
};

// Each answers false for NULL and leaves the value untouched then.
class IntStep : public Step {
 public:
  virtual bool Run(const Frame& frame, std::int64_t& value) = 0;
  bool RunIsNull(const Frame& frame) override {
    std::int64_t value = 0;
    return !Run(frame, value);
  }
};

class FloatStep : public Step {
 public:
  virtual bool Run(const Frame& frame, double& value) = 0;
  bool RunIsNull(const Frame& frame) override {
    double value = 0;
    return !Run(frame, value);
  }
};

class TextStep : public Step {
 public:
  virtual bool Run(const Frame& frame, std::string_view& text) = 0;
  bool RunIsNull(const Frame& frame) override {
    std::string_view text;
    return !Run(frame, text);
  }
};

enum class Shape { kBool, kInt, kFloat, kText, kOther };

Shape ShapeOf(const TKVNExprToken& node) {
  switch (node.DataType) {
    case kTypeBoolean: return Shape::kBool;
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: return Shape::kInt;
    case kTypeFloat: return Shape::kFloat;
    case kTypeCharacter: return Shape::kText;
    default: return Shape::kOther;
  }
}

// ---- Through the evaluator ----

// The node evaluated by the evaluator, its value read in the step's shape.
class NodeValue {
 public:
  NodeValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
      : evaluator_(evaluator), node_(node) {}

 protected:
  // Kept out of line: the native steps that fall back on it stay lean.
  [[gnu::noinline]] TKVNValue& Evaluated(const Frame& frame) {
    if (frame.entry != nullptr) frame.entry->Enter();
    evaluator_.Evaluate(node_);
    return *node_.Value;
  }

  TKVNLocalExprEvaluator& evaluator_;
  TKVNExprToken& node_;
};

class EvaluatedBool final : public BoolStep, NodeValue {
 public:
  using NodeValue::NodeValue;
  Truth Run(const Frame& frame) override {
    TKVNValue& value = Evaluated(frame);
    return value.IsNull() ? Truth::kNull : TruthOf(value.AsBoolean());
  }
};

class EvaluatedInt final : public IntStep, NodeValue {
 public:
  using NodeValue::NodeValue;
  bool Run(const Frame& frame, std::int64_t& result) override {
    TKVNValue& value = Evaluated(frame);
    if (value.IsNull()) return false;
    result = value.AsLargeInt();
    return true;
  }
};

class EvaluatedFloat final : public FloatStep, NodeValue {
 public:
  using NodeValue::NodeValue;
  bool Run(const Frame& frame, double& result) override {
    TKVNValue& value = Evaluated(frame);
    if (value.IsNull()) return false;
    result = value.AsFloat();
    return true;
  }
};

class EvaluatedText final : public TextStep, NodeValue {
 public:
  using NodeValue::NodeValue;
  bool Run(const Frame& frame, std::string_view& text) override {
    TKVNValue& value = Evaluated(frame);
    if (value.IsNull()) return false;
    text = eval::TextOf(value, scratch_);
    return true;
  }

 private:
  std::string scratch_;
};

class EvaluatedOther final : public Step, NodeValue {
 public:
  using NodeValue::NodeValue;
  bool RunIsNull(const Frame& frame) override { return Evaluated(frame).IsNull(); }
};

// ---- Columns of the current row ----

// A column read in place: the has-value byte at the column's offset, the data after it.
class ColumnStep : public NodeValue {
 public:
  ColumnStep(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
      : NodeValue(evaluator, node) {}
  virtual ~ColumnStep() = default;
  TKVNExprToken& Node() const { return node_; }
  // The has-value byte's offset in a row read in place, the declared length and whether the
  // characters are of fixed length, as the last Bind took them.
  std::int32_t Offset() const { return offset_; }
  std::int32_t Length() const { return length_; }
  bool Fixed() const { return fixed_; }
  // Whether the layout's column is one this step reads in place; takes its place if so.
  bool Bind(const TKVNColumnLayout& column) {
    if (column.Computed() || column.DataType() != node_.DataType) return false;
    if (node_.DataType == kTypeCharacter && column.SubType() != kSubTypeVarying &&
        column.SubType() != kSubTypeFixed && column.SubType() != kSubTypeGuid)
      return false;
    offset_ = column.Offset();
    length_ = column.Length();
    fixed_ = column.SubType() != kSubTypeVarying;
    return true;
  }

 protected:
  // The column's value through the evaluator. It is read twice (for NULL, then for its data):
  // a reference to a value of its own type is followed once, not for each read.
  TKVNValue& EvaluatedColumn(const Frame& frame) { return Evaluated(frame).ReadTarget(); }
  bool Present(const Frame& frame) const { return frame.row[offset_] != 0; }
  template <typename T>
  T Data(const Frame& frame) const {
    T value;
    std::memcpy(&value, frame.row + offset_ + 1, sizeof(T));
    return value;
  }

  std::int32_t offset_ = 0;
  std::int32_t length_ = 0;
  bool fixed_ = false;
};

class IntColumn final : public IntStep, public ColumnStep {
 public:
  using ColumnStep::ColumnStep;
  bool Run(const Frame& frame, std::int64_t& value) override {
    if (frame.row == nullptr) {
      TKVNValue& read = EvaluatedColumn(frame);
      if (read.IsNull()) return false;
      value = read.AsLargeInt();
      return true;
    }
    if (!Present(frame)) return false;
    switch (width_) {
      case Width::kSmallInt: value = Data<std::int16_t>(frame); break;
      case Width::kInteger: value = Data<std::int32_t>(frame); break;
      default: value = Data<std::int64_t>(frame); break;
    }
    return true;
  }
  // The read over a row in place of a column stored as T, the type of the node's width.
  template <typename T>
  [[gnu::always_inline]] bool InPlaceAs(const Frame& frame, std::int64_t& value) const {
    if (!Present(frame)) return false;
    value = Data<T>(frame);
    return true;
  }

 private:
  enum class Width : std::uint8_t { kSmallInt, kInteger, kBigInt };
  static Width WidthOf(std::int32_t type) {
    switch (type) {
      case kTypeSmallInt: return Width::kSmallInt;
      case kTypeInteger: return Width::kInteger;
      default: return Width::kBigInt;
    }
  }

  // The node's type, kept in the step: a read in place then touches the step alone.
  const Width width_ = WidthOf(node_.DataType);
};

class FloatColumn final : public FloatStep, public ColumnStep {
 public:
  using ColumnStep::ColumnStep;
  bool Run(const Frame& frame, double& value) override {
    if (frame.row == nullptr) {
      TKVNValue& read = EvaluatedColumn(frame);
      if (read.IsNull()) return false;
      value = read.AsFloat();
      return true;
    }
    if (!Present(frame)) return false;
    value = Data<double>(frame);
    return true;
  }
};

class BoolColumn final : public BoolStep, public ColumnStep {
 public:
  using ColumnStep::ColumnStep;
  Truth Run(const Frame& frame) override {
    if (frame.row == nullptr) {
      TKVNValue& read = EvaluatedColumn(frame);
      return read.IsNull() ? Truth::kNull : TruthOf(read.AsBoolean());
    }
    if (!Present(frame)) return Truth::kNull;
    return TruthOf(frame.row[offset_ + 1] != 0);
  }
  std::int32_t Describe(TestsBuilder& builder) const override { return DescribeAs(builder, 0, 1); }
  // The column as a test that answers when_false and when_true for its values.
  std::int32_t DescribeAs(TestsBuilder& builder, std::uint8_t when_false,
                          std::uint8_t when_true) const {
    TKVNColumnTests::Test test;
    test.kind = TKVNColumnTests::Kind::kTruth;
    test.offset = offset_;
    test.answers[0] = when_false;
    test.answers[1] = when_true;
    return builder.AddTest(std::move(test));
  }
};

class TextColumn final : public TextStep, public ColumnStep {
 public:
  using ColumnStep::ColumnStep;
  bool Run(const Frame& frame, std::string_view& text) override {
    if (frame.row == nullptr) {
      TKVNValue& read = EvaluatedColumn(frame);
      if (read.IsNull()) return false;
      text = eval::TextOf(read, scratch_);
      return true;
    }
    return InPlace(frame, text);
  }
  // The read over a row in place.
  [[gnu::always_inline]] bool InPlace(const Frame& frame, std::string_view& text) const {
    if (!Present(frame)) return false;
    const char* data = reinterpret_cast<const char*>(frame.row + offset_ + 1);
    if (fixed_) {
      text = std::string_view(data, static_cast<std::size_t>(length_));
    } else {
      std::uint16_t count = 0;
      std::memcpy(&count, data, sizeof(count));
      text = std::string_view(data + 2, std::min<std::size_t>(count, static_cast<std::size_t>(length_)));
    }
    return true;
  }

 private:
  std::string scratch_;
};

// Whether a step's operand is a column whose read is the step's own: over a row not in place,
// read through the column's node, the step runs out of line, so that over a row in place it
// calls nothing and keeps no frame of its own.
template <typename Operand>
inline constexpr bool kOwnColumn = std::is_base_of_v<ColumnStep, Operand>;

// A condition over one operand, run by Derived's Compute: where the operand's column read is
// the step's own and the row is not in place, Compute runs out of line.
template <typename Derived, typename Operand>
class OwnColumnCondition : public BoolStep {
 public:
  Truth Run(const Frame& frame) final {
    if constexpr (kOwnColumn<Operand>)
      if (frame.row == nullptr) return RunOutOfLine(frame);
    return static_cast<Derived*>(this)->Compute(frame);
  }

 private:
  [[gnu::noinline]] Truth RunOutOfLine(const Frame& frame) {
    return static_cast<Derived*>(this)->Compute(frame);
  }
};

// ---- Constants ----

class IntConstant final : public IntStep {
 public:
  explicit IntConstant(std::int64_t value) : value_(value) {}
  std::int64_t Value() const { return value_; }
  bool Run(const Frame&, std::int64_t& value) override {
    value = value_;
    return true;
  }

 private:
  std::int64_t value_;
};

class FloatConstant final : public FloatStep {
 public:
  explicit FloatConstant(double value) : value_(value) {}
  bool Run(const Frame&, double& value) override {
    value = value_;
    return true;
  }

 private:
  double value_;
};

class TextConstant final : public TextStep {
 public:
  explicit TextConstant(std::string text) : text_(std::move(text)) {}
  bool Run(const Frame&, std::string_view& text) override {
    text = text_;
    return true;
  }

 private:
  std::string text_;
};

// ---- Operators ----

// "+", "-", "*" of two whole numbers: computed in 64 bits, the overflow caught, then held to
// 32 bits when both operands are SmallInt or Integer, and to the node's own type. Out of range
// the node goes to the evaluator, which raises the range error as it always does. Over a
// column and a constant, the usual shape, the operands' own reads are the step's (calls of
// final classes).
template <typename Left, typename Right>
class IntArithmetic final : public IntStep, NodeValue {
 public:
  IntArithmetic(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node,
                std::unique_ptr<Left> left, std::unique_ptr<Right> right, bool both_int)
      : NodeValue(evaluator, node),
        left_(std::move(left)),
        right_(std::move(right)),
        code_(node.Code) {
    switch (node.DataType) {
      case kTypeSmallInt: low_ = INT16_MIN; high_ = INT16_MAX; break;
      case kTypeInteger: low_ = INT32_MIN; high_ = INT32_MAX; break;
      default: low_ = INT64_MIN; high_ = INT64_MAX; break;
    }
    if (both_int) {
      low_ = std::max<std::int64_t>(low_, INT32_MIN);
      high_ = std::min<std::int64_t>(high_, INT32_MAX);
    }
  }
  bool Run(const Frame& frame, std::int64_t& value) override {
    if constexpr (kOwnColumn<Left>)
      if (frame.row == nullptr) return RunOutOfLine(frame, value);
    return Compute(frame, value);
  }

 private:
  [[gnu::always_inline]] bool Compute(const Frame& frame, std::int64_t& value) {
    std::int64_t a = 0;
    std::int64_t b = 0;
    const bool left_present = left_->Run(frame, a);
    const bool right_present = right_->Run(frame, b);
    if (!left_present || !right_present) return false;
    std::int64_t result = 0;
    bool overflow = false;
    switch (code_) {
      case kOpAdd: overflow = __builtin_add_overflow(a, b, &result); break;
      case kOpSubtract: overflow = __builtin_sub_overflow(a, b, &result); break;
      default: overflow = __builtin_mul_overflow(a, b, &result); break;
    }
    if (overflow || result < low_ || result > high_) return OutOfRange(frame, value);
    value = result;
    return true;
  }
  [[gnu::noinline]] bool RunOutOfLine(const Frame& frame, std::int64_t& value) {
    return Compute(frame, value);
  }

 public:
  // The range a result must keep to: beyond it the node goes to the evaluator.
  std::int64_t Low() const { return low_; }
  std::int64_t High() const { return high_; }

 private:
  [[gnu::noinline]] bool OutOfRange(const Frame& frame, std::int64_t& value) {
    TKVNValue& evaluated = Evaluated(frame);  // raises the range error
    value = evaluated.AsLargeInt();
    return !evaluated.IsNull();
  }

  std::unique_ptr<Left> left_;
  std::unique_ptr<Right> right_;
  std::uint8_t code_;
  std::int64_t low_ = 0;
  std::int64_t high_ = 0;
};

// A whole-number column plus or minus a constant ("_ID - 1"), the commonest computed item, as
// a sum with the column's width part of the step's type: over a row in place the column is read
// and the sum taken with no choice made for the operator or the width. A difference is the sum
// with the constant's negation, which overflows where the difference does. Over a row not in
// place, and for a sum out of the range the arithmetic keeps to, the step runs as that general
// arithmetic, which sends the node to the evaluator there.
template <typename Stored>
class ColumnPlusConstant final : public IntStep {
 public:
  using General = IntArithmetic<IntColumn, IntConstant>;
  ColumnPlusConstant(std::unique_ptr<General> general, const IntColumn& column,
                     std::int64_t addend)
      : general_(std::move(general)),
        column_(column),
        addend_(addend),
        low_(general_->Low()),
        high_(general_->High()) {}
  // The sum as a caller reads it over a row in place.
  void Describe(TKVNColumnSum& sum) const {
    sum.offset = column_.Offset();
    sum.size = static_cast<std::int32_t>(sizeof(Stored));
    sum.addend = addend_;
    sum.low = low_;
    sum.high = high_;
  }
  bool Run(const Frame& frame, std::int64_t& value) override {
    if (frame.row == nullptr) return general_->Run(frame, value);
    std::int64_t stored = 0;
    if (!column_.InPlaceAs<Stored>(frame, stored)) return false;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(stored, addend_, &sum) || sum < low_ || sum > high_)
      return general_->Run(frame, value);
    value = sum;
    return true;
  }

 private:
  std::unique_ptr<General> general_;
  const IntColumn& column_;  // held by general_
  std::int64_t addend_;
  std::int64_t low_;
  std::int64_t high_;
};

// The step for column (+|-) constant: a ColumnPlusConstant where the operator adds or
// subtracts a constant that can be negated, the general arithmetic otherwise.
inline std::unique_ptr<IntStep> ColumnWithConstant(
    std::unique_ptr<IntArithmetic<IntColumn, IntConstant>> general, const IntColumn& column,
    const TKVNExprToken& node, std::int64_t constant) {
  std::int64_t addend = constant;
  if (node.Code == kOpSubtract) {
    if (constant == INT64_MIN) return general;
    addend = -constant;
  } else if (node.Code != kOpAdd) {
    return general;
  }
  switch (column.Node().DataType) {
    case kTypeSmallInt:
      return std::make_unique<ColumnPlusConstant<std::int16_t>>(std::move(general), column, addend);
    case kTypeInteger:
      return std::make_unique<ColumnPlusConstant<std::int32_t>>(std::move(general), column, addend);
    default:
      return std::make_unique<ColumnPlusConstant<std::int64_t>>(std::move(general), column, addend);
  }
}

class IntAsFloat final : public FloatStep {
 public:
  explicit IntAsFloat(std::unique_ptr<IntStep> step) : step_(std::move(step)) {}
  bool Run(const Frame& frame, double& value) override {
    std::int64_t whole = 0;
    if (!step_->Run(frame, whole)) return false;
    value = static_cast<double>(whole);
    return true;
  }

 private:
  std::unique_ptr<IntStep> step_;
};

class FloatArithmetic final : public FloatStep {
 public:
  FloatArithmetic(std::uint8_t code, std::unique_ptr<FloatStep> left,
                  std::unique_ptr<FloatStep> right)
      : code_(code), left_(std::move(left)), right_(std::move(right)) {}
  bool Run(const Frame& frame, double& value) override {
    double a = 0;
    double b = 0;
    const bool left_present = left_->Run(frame, a);
    const bool right_present = right_->Run(frame, b);
    if (!left_present || !right_present) return false;
    switch (code_) {
      case kOpAdd: value = a + b; break;
      case kOpSubtract: value = a - b; break;
      default: value = a * b; break;
    }
    return true;
  }

 private:
  std::uint8_t code_;
  std::unique_ptr<FloatStep> left_;
  std::unique_ptr<FloatStep> right_;
};

inline Truth Compared(std::uint8_t code, int r) {
  switch (code) {
    case kOpEqual: return TruthOf(r == 0);
    case kOpNotEqual: return TruthOf(r != 0);
    case kOpGreaterOrEqual: return TruthOf(r >= 0);
    case kOpGreater: return TruthOf(r > 0);
    case kOpLessOrEqual: return TruthOf(r <= 0);
    default: return TruthOf(r < 0);
  }
}

template <typename Operand, typename Number>
class Comparison final : public BoolStep {
 public:
  Comparison(std::uint8_t code, std::unique_ptr<Operand> left, std::unique_ptr<Operand> right)
      : code_(code), left_(std::move(left)), right_(std::move(right)) {}
  Truth Run(const Frame& frame) override {
    Number a{};
    Number b{};
    const bool left_present = left_->Run(frame, a);
    const bool right_present = right_->Run(frame, b);
    if (!left_present || !right_present) return Truth::kNull;
    return Compared(code_, a < b ? -1 : (b < a ? 1 : 0));
  }

 private:
  std::uint8_t code_;
  std::unique_ptr<Operand> left_;
  std::unique_ptr<Operand> right_;
};

// Two character operands under the left operand's collation, cut at the partial length as
// the evaluator compares them.
class TextComparison final : public BoolStep {
 public:
  TextComparison(std::uint8_t code, std::unique_ptr<TextStep> left,
                 std::unique_ptr<TextStep> right, std::int32_t collation,
                 std::int32_t partial_length)
      : code_(code),
        left_(std::move(left)),
        right_(std::move(right)),
        collation_(collation),
        partial_length_(partial_length) {}
  Truth Run(const Frame& frame) override {
    std::string_view a;
    std::string_view b;
    const bool left_present = left_->Run(frame, a);
    const bool right_present = right_->Run(frame, b);
    if (!left_present || !right_present) return Truth::kNull;
    const int r = CollationCompareBuffers(
        collation_, a.data() != nullptr ? a.data() : "", static_cast<std::int32_t>(a.size()),
        b.data() != nullptr ? b.data() : "", static_cast<std::int32_t>(b.size()), false,
        partial_length_);
    return Compared(code_, r);
  }

 private:
  std::uint8_t code_;
  std::unique_ptr<TextStep> left_;
  std::unique_ptr<TextStep> right_;
  std::int32_t collation_;
  std::int32_t partial_length_;
};

// Characters against a constant text under a collation of no locale, as the binary compare
// answers. Uncut by a partial length, trailing blanks count for nothing: the constant's are cut
// once, and a case-sensitive compare (or one with the empty text, where case can't matter)
// comes down to one memcmp and the lengths; one without case reads the text's characters
// upper-cased against the constant's, upper-cased once. The answer of each order is worked
// out once. Over a column the column's read is the step's own (a call of the final class), not
// a step of its own.
// The order of characters against a constant cut of its trailing blanks, as the binary
// collation gives it with trailing blanks counting for nothing: below 0, 0 or above 0. With
// upper the constant is upper-cased through it and the characters are read so; without, the
// bytes are compared as they are.
[[gnu::always_inline]] inline int OrderAgainstCut(std::string_view a, const std::string& constant,
                                                  const char* upper) {
  auto length = static_cast<std::int32_t>(a.size());
  const auto constant_length = static_cast<std::int32_t>(constant.size());
  // Only a text that ends in a blank has blanks to cut.
  if (length > 0 && a[a.size() - 1] == ' ') length = BufferLengthWithoutBlanks(a.data(), length);
  if (upper != nullptr)
    return CompareFoldedWithUpper(a.data(), length, constant.data(), constant_length, upper);
  const std::int32_t common = std::min(length, constant_length);
  const int order =
      common > 0 ? std::memcmp(a.data(), constant.data(), static_cast<std::size_t>(common)) : 0;
  if (order != 0) return order;
  return length - constant_length;
}

template <typename Operand>
class TextAgainstConstant final : public BoolStep {
 public:
  TextAgainstConstant(std::uint8_t code, std::unique_ptr<Operand> left, std::string constant,
                      bool ignore_case, std::int32_t partial_length)
      : left_(std::move(left)),
        constant_(std::move(constant)),
        ignore_case_(ignore_case),
        partial_length_(partial_length),
        answers_{Compared(code, -1), Compared(code, 0), Compared(code, 1)} {
    if (partial_length_ <= 0) {
      constant_.resize(static_cast<std::size_t>(
          BufferLengthWithoutBlanks(constant_.data(), static_cast<std::int32_t>(constant_.size()))));
      // Without case the constant's characters are compared upper-cased: that is done once.
      if (ignore_case_) {
        upper_ = UpCaseLatin1Table();
        for (char& c : constant_) c = upper_[static_cast<unsigned char>(c)];
      }
    }
    direct_ = partial_length_ <= 0 && (!ignore_case_ || constant_.empty());
  }
  Truth Run(const Frame& frame) override {
    std::string_view a;
    if (!left_->Run(frame, a)) return Truth::kNull;
    if (!direct_ && upper_ == nullptr) {
      return Answer(BinaryCompareBuffers(a.data() != nullptr ? a.data() : "",
                                         static_cast<std::int32_t>(a.size()), constant_.data(),
                                         static_cast<std::int32_t>(constant_.size()),
                                         partial_length_, ignore_case_));
    }
    return Answer(OrderAgainstCut(a, constant_, direct_ ? nullptr : upper_));
  }
  // Over a text column's own read and uncut by a partial length, a test of the column.
  std::int32_t Describe(TestsBuilder& builder) const override {
    if constexpr (std::is_same_v<Operand, TextColumn>) {
      if (!direct_ && upper_ == nullptr) return -1;
      TKVNColumnTests::Test test;
      test.upper = direct_ ? nullptr : upper_;
      // Where before and after answer alike, only equal or not counts.
      const bool equality = answers_[0] == answers_[2];
      test.kind = equality ? TKVNColumnTests::Kind::kEqual : TKVNColumnTests::Kind::kText;
      test.offset = left_->Offset();
      test.length = left_->Length();
      test.fixed = left_->Fixed();
      for (std::size_t i = 0; i < 3; ++i) test.answers[i] = static_cast<std::uint8_t>(answers_[i]);
      test.constant = constant_;
      return builder.AddTest(std::move(test));
    } else {
      return -1;
    }
  }

 private:
  Truth Answer(int order) const { return answers_[order < 0 ? 0 : (order == 0 ? 1 : 2)]; }

  std::unique_ptr<Operand> left_;
  std::string constant_;
  bool ignore_case_;
  bool direct_ = false;
  std::int32_t partial_length_;
  // The upper-case table when the constant is compared without case and uncut; nil otherwise.
  const char* upper_ = nullptr;
  Truth answers_[3];  // for the text ordering before, as or after the constant
};

// Characters against a constant of blanks alone (as a rule the empty text), uncut by a partial
// length. Trailing blanks count for nothing, so the text orders as the constant when it holds
// blanks alone and after it otherwise: no character is compared, and only a text that ends in
// a blank is looked through. Over a column the column's read is the step's own.
template <typename Operand>
class TextAgainstBlank final : public OwnColumnCondition<TextAgainstBlank<Operand>, Operand> {
 public:
  TextAgainstBlank(std::uint8_t code, std::unique_ptr<Operand> left)
      : left_(std::move(left)), when_blank_(Compared(code, 0)), when_filled_(Compared(code, 1)) {}

 private:
  friend class OwnColumnCondition<TextAgainstBlank<Operand>, Operand>;
  [[gnu::always_inline]] Truth Compute(const Frame& frame) {
    std::string_view a;
    if (!left_->Run(frame, a)) return Truth::kNull;
    if (a.empty()) return when_blank_;
    if (a.back() != ' ') return when_filled_;
    return EndingInBlank(a);
  }
  [[gnu::noinline]] Truth EndingInBlank(std::string_view a) const {
    return BufferLengthWithoutBlanks(a.data(), static_cast<std::int32_t>(a.size())) == 0
               ? when_blank_
               : when_filled_;
  }

 public:
  // Over a text column's own read, a test of the column.
  std::int32_t Describe(TestsBuilder& builder) const override {
    if constexpr (std::is_same_v<Operand, TextColumn>) {
      TKVNColumnTests::Test test;
      test.kind = TKVNColumnTests::Kind::kBlank;
      test.offset = left_->Offset();
      test.length = left_->Length();
      test.fixed = left_->Fixed();
      test.answers[0] = static_cast<std::uint8_t>(when_filled_);
      test.answers[1] = static_cast<std::uint8_t>(when_blank_);
      return builder.AddTest(std::move(test));
    } else {
      return -1;
    }
  }

 private:

  std::unique_ptr<Operand> left_;
  Truth when_blank_;
  Truth when_filled_;
};

// A chain of one operator, AND or OR, nested either way, whose operands are all text columns
// tested against blanks as TextAgainstBlank tests them. Over a row in place no operand reads
// anything but the row's bytes, so the chain's answer is the operator's over all operands'
// answers in any order: the operands are tested in one loop, without a step for each, and the
// first that decides the chain (FALSE for AND, TRUE for OR) ends it. Over a row not in place the
// chain runs as its steps, each through the evaluator in the evaluator's order.
class BlankTestChain final : public BoolStep {
 public:
  struct Test {
    const TextColumn* column;
    Truth when_blank;
    Truth when_filled;
  };

  BlankTestChain(std::unique_ptr<BoolStep> steps, std::vector<Test> tests, bool conjunction)
      : steps_(std::move(steps)),
        tests_(std::move(tests)),
        decisive_(conjunction ? Truth::kFalse : Truth::kTrue),
        otherwise_(conjunction ? Truth::kTrue : Truth::kFalse) {}
  const std::vector<Test>& Tests() const { return tests_; }
  // The chain's answer when each test's text is as told: nil for NULL, else blank or not.
  template <typename IsBlank>
  Truth Answer(IsBlank&& is_blank) const {
    bool null = false;
    for (std::size_t i = 0; i < tests_.size(); ++i) {
      const std::optional<bool> blank = is_blank(i);
      const Truth truth =
          !blank ? Truth::kNull : (*blank ? tests_[i].when_blank : tests_[i].when_filled);
      if (truth == decisive_) return decisive_;
      null = null || truth == Truth::kNull;
    }
    return null ? Truth::kNull : otherwise_;
  }
  Truth Run(const Frame& frame) override {
    if (frame.row == nullptr) return steps_->Run(frame);
    bool null = false;
    for (const Test& test : tests_) {
      std::string_view a;
      Truth truth = Truth::kNull;
      if (test.column->InPlace(frame, a)) {
        if (a.empty() || (a.back() == ' ' && BufferLengthWithoutBlanks(
                                                 a.data(), static_cast<std::int32_t>(a.size())) == 0))
          truth = test.when_blank;
        else
          truth = test.when_filled;
      }
      if (truth == decisive_) return decisive_;
      null = null || truth == Truth::kNull;
    }
    return null ? Truth::kNull : otherwise_;
  }
  // The chain's answer is its steps' (over a row in place as over any other).
  std::int32_t Describe(TestsBuilder& builder) const override { return steps_->Describe(builder); }

 private:
  std::unique_ptr<BoolStep> steps_;
  std::vector<Test> tests_;
  Truth decisive_;
  Truth otherwise_;
};

// Two truth values: FALSE orders before TRUE.
class TruthComparison final : public BoolStep {
 public:
  TruthComparison(std::uint8_t code, std::unique_ptr<BoolStep> left,
                  std::unique_ptr<BoolStep> right)
      : code_(code), left_(std::move(left)), right_(std::move(right)) {}
  Truth Run(const Frame& frame) override {
    const Truth a = left_->Run(frame);
    const Truth b = right_->Run(frame);
    if (a == Truth::kNull || b == Truth::kNull) return Truth::kNull;
    const int order = static_cast<int>(a == Truth::kTrue) - static_cast<int>(b == Truth::kTrue);
    return Compared(code_, order);
  }

 private:
  std::uint8_t code_;
  std::unique_ptr<BoolStep> left_;
  std::unique_ptr<BoolStep> right_;
};

// A truth value against a constant one, the answer for each of the operand's values worked
// out once. Over a column the column's read is the step's own.
template <typename Operand>
class TruthAgainstConstant final
    : public OwnColumnCondition<TruthAgainstConstant<Operand>, Operand> {
 public:
  TruthAgainstConstant(std::uint8_t code, std::unique_ptr<Operand> left, bool constant)
      : left_(std::move(left)),
        when_false_(Compared(code, -static_cast<int>(constant))),
        when_true_(Compared(code, 1 - static_cast<int>(constant))) {}

 private:
  friend class OwnColumnCondition<TruthAgainstConstant<Operand>, Operand>;
  [[gnu::always_inline]] Truth Compute(const Frame& frame) {
    const Truth a = left_->Run(frame);
    if (a == Truth::kNull) return Truth::kNull;
    return a == Truth::kTrue ? when_true_ : when_false_;
  }

 public:
  // Over a truth-value column's own read, a test of the column.
  std::int32_t Describe(TestsBuilder& builder) const override {
    if constexpr (std::is_same_v<Operand, BoolColumn>)
      return left_->DescribeAs(builder, static_cast<std::uint8_t>(when_false_),
                               static_cast<std::uint8_t>(when_true_));
    else
      return -1;
  }

 private:

  std::unique_ptr<Operand> left_;
  Truth when_false_;
  Truth when_true_;
};

class TruthConstant final : public BoolStep {
 public:
  explicit TruthConstant(bool value) : value_(TruthOf(value)) {}
  Truth Run(const Frame&) override { return value_; }
  std::int32_t Describe(TestsBuilder& builder) const override {
    return builder.Add({TestsBuilder::Op::kConstant, 0, 0, value_});
  }

 private:
  Truth value_;
};

// IF(condition, then, else): only the chosen branch runs, the else branch when the condition
// is FALSE or NULL. Over whole numbers both branches are no wider than the node's own type, so
// taking a branch's value never leaves the node's range; over characters the node is a varying
// text of no declared limit, and the chosen branch's characters are the node's as they are
// (the evaluator assigns them without cutting or padding). A condition that is a chain of blank
// tests and a branch that is a constant are held as their own classes, whose runs are then
// called straight (MakeChoice).
template <typename Step, typename Value, typename Condition = BoolStep, typename Then = Step,
          typename Else = Step>
class Choice final : public Step {
 public:
  Choice(std::unique_ptr<Condition> condition, std::unique_ptr<Then> then_step,
         std::unique_ptr<Else> else_step)
      : condition_(std::move(condition)),
        then_(std::move(then_step)),
        else_(std::move(else_step)) {}
  bool Run(const Frame& frame, Value& value) override {
    if (condition_->Run(frame) == Truth::kTrue) return then_->Run(frame, value);
    return else_->Run(frame, value);
  }

 private:
  std::unique_ptr<Condition> condition_;
  std::unique_ptr<Then> then_;
  std::unique_ptr<Else> else_;
};

// The step as a To when it is one (ownership passes to the result); nil otherwise, the step
// left as it was.
template <typename To, typename From>
std::unique_ptr<To> StepAs(std::unique_ptr<From>& step) {
  auto* as = dynamic_cast<To*>(step.get());
  if (as == nullptr) return nullptr;
  step.release();
  return std::unique_ptr<To>(as);
}

template <typename Step, typename Value, typename Constant, typename Condition, typename Then>
std::unique_ptr<Step> ChoiceWithElse(std::unique_ptr<Condition> condition,
                                     std::unique_ptr<Then> then_step,
                                     std::unique_ptr<Step> else_step) {
  if (auto constant = StepAs<Constant>(else_step))
    return std::make_unique<Choice<Step, Value, Condition, Then, Constant>>(
        std::move(condition), std::move(then_step), std::move(constant));
  return std::make_unique<Choice<Step, Value, Condition, Then, Step>>(
      std::move(condition), std::move(then_step), std::move(else_step));
}

template <typename Step, typename Value, typename Constant, typename Condition>
std::unique_ptr<Step> ChoiceWithThen(std::unique_ptr<Condition> condition,
                                     std::unique_ptr<Step> then_step,
                                     std::unique_ptr<Step> else_step) {
  if (auto constant = StepAs<Constant>(then_step))
    return ChoiceWithElse<Step, Value, Constant>(std::move(condition), std::move(constant),
                                                 std::move(else_step));
  return ChoiceWithElse<Step, Value, Constant>(std::move(condition), std::move(then_step),
                                               std::move(else_step));
}

// The IF over the three steps, each of a class of its own where it is one of those above.
template <typename Step, typename Value, typename Constant>
std::unique_ptr<Step> MakeChoice(std::unique_ptr<BoolStep> condition,
                                 std::unique_ptr<Step> then_step,
                                 std::unique_ptr<Step> else_step) {
  if (auto chain = StepAs<BlankTestChain>(condition))
    return ChoiceWithThen<Step, Value, Constant>(std::move(chain), std::move(then_step),
                                                 std::move(else_step));
  return ChoiceWithThen<Step, Value, Constant>(std::move(condition), std::move(then_step),
                                               std::move(else_step));
}

// IF over whole numbers whose condition is a chain of blank tests and whose branches are each a
// constant or such an IF in turn. Over a row in place nothing but the tested columns' bytes
// decides its answer, and each column only by its state: NULL, blank (empty or blanks alone) or
// filled. The answer for every combination of the distinct columns' states is worked out once,
// by the chains' and the IF's own rules; a row then reads each column once and looks its answer
// up, however many tests name the column and whichever branches the IFs take. Over a row not
// in place the IF runs as its steps, through the evaluator in the evaluator's order.
class BlankChoice final : public IntStep {
 public:
  // The most distinct columns: the table holds three to that power answers.
  static constexpr std::size_t kMostColumns = 5;

  // The IF's step general, over these condition and branch steps (which general holds), as a
  // BlankChoice where they are of those kinds; general as it is otherwise.
  static std::unique_ptr<IntStep> Over(std::unique_ptr<IntStep> general,
                                       const BoolStep& condition, const IntStep& then_step,
                                       const IntStep& else_step) {
    const auto* chain = dynamic_cast<const BlankTestChain*>(&condition);
    if (chain == nullptr) return general;
    std::vector<const TextColumn*> columns;
    for (const BlankTestChain::Test& test : chain->Tests()) Add(columns, *test.column);
    if (!AddColumnsOf(columns, then_step) || !AddColumnsOf(columns, else_step) ||
        columns.size() > kMostColumns)
      return general;
    std::size_t count = 1;
    for (std::size_t i = 0; i < columns.size(); ++i) count *= 3;
    // Where each test's column and each branch's columns stand among the columns.
    std::vector<std::size_t> tested;
    for (const BlankTestChain::Test& test : chain->Tests())
      tested.push_back(PositionOf(columns, *test.column));
    const Branch then_branch(then_step, columns);
    const Branch else_branch(else_step, columns);
    std::vector<std::int64_t> answers(count);
    std::vector<std::uint8_t> states(columns.size());
    for (std::size_t index = 0; index < count; ++index) {
      std::size_t rest = index;
      for (std::uint8_t& state : states) {
        state = static_cast<std::uint8_t>(rest % 3);
        rest /= 3;
      }
      const Truth truth = chain->Answer([&](std::size_t test) -> std::optional<bool> {
        const std::uint8_t state = states[tested[test]];
        if (state == kNull) return std::nullopt;
        return state == kBlank;
      });
      answers[index] = (truth == Truth::kTrue ? then_branch : else_branch).Answer(states);
    }
    return std::make_unique<BlankChoice>(std::move(general), std::move(columns),
                                         std::move(answers));
  }

  BlankChoice(std::unique_ptr<IntStep> general, std::vector<const TextColumn*> columns,
              std::vector<std::int64_t> answers)
      : general_(std::move(general)), columns_(std::move(columns)), answers_(std::move(answers)) {}

  bool Run(const Frame& frame, std::int64_t& value) override {
    if (frame.row == nullptr) return general_->Run(frame, value);
    std::size_t index = 0;
    for (std::size_t i = columns_.size(); i-- > 0;)
      index = index * 3 + StateOf(*columns_[i], frame);
    value = answers_[index];
    return true;
  }

 private:
  // A column's state, the digit of its place in a table index.
  static constexpr std::uint8_t kNull = 0;
  static constexpr std::uint8_t kBlank = 1;
  static constexpr std::uint8_t kFilled = 2;
  static_assert(kNull == 0 && kBlank == 1 && kFilled == 2, "the states BlankStateAt reads");

  // The state as the blank test reads the column over a row in place.
  [[gnu::always_inline]] static std::size_t StateOf(const TextColumn& column,
                                                    const Frame& frame) {
    return BlankStateAt(frame.row, column.Offset(), column.Length(), column.Fixed(),
                        [](const char* text, std::size_t size) -> std::size_t {
                          return BufferLengthWithoutBlanks(
                                     text, static_cast<std::int32_t>(size)) == 0
                                     ? kBlank
                                     : kFilled;
                        });
  }
  // Columns of one tree that read the same column of the row are bound to the same place.
  static std::size_t PositionOf(const std::vector<const TextColumn*>& columns,
                                const TextColumn& column) {
    std::size_t i = 0;
    while (columns[i]->Node().Ordinal != column.Node().Ordinal) ++i;
    return i;
  }
  static void Add(std::vector<const TextColumn*>& columns, const TextColumn& column) {
    for (const TextColumn* known : columns)
      if (known->Node().Ordinal == column.Node().Ordinal) return;
    columns.push_back(&column);
  }
  // Whether the branch is a constant or a BlankChoice, whose columns are then added.
  static bool AddColumnsOf(std::vector<const TextColumn*>& columns, const IntStep& branch) {
    if (dynamic_cast<const IntConstant*>(&branch) != nullptr) return true;
    const auto* choice = dynamic_cast<const BlankChoice*>(&branch);
    if (choice == nullptr) return false;
    for (const TextColumn* column : choice->columns_) Add(columns, *column);
    return true;
  }
  // A branch of the IF being fused: a constant, or a BlankChoice whose columns stand at these
  // places among the fused IF's columns.
  class Branch {
   public:
    Branch(const IntStep& step, const std::vector<const TextColumn*>& columns)
        : constant_(dynamic_cast<const IntConstant*>(&step)) {
      if (constant_ != nullptr) return;
      choice_ = &static_cast<const BlankChoice&>(step);
      for (const TextColumn* column : choice_->columns_)
        places_.push_back(PositionOf(columns, *column));
    }
    // The branch's answer when the fused IF's columns are in these states.
    std::int64_t Answer(const std::vector<std::uint8_t>& states) const {
      if (constant_ != nullptr) return constant_->Value();
      std::size_t index = 0;
      for (std::size_t i = places_.size(); i-- > 0;) index = index * 3 + states[places_[i]];
      return choice_->answers_[index];
    }

   private:
    const IntConstant* constant_;
    const BlankChoice* choice_ = nullptr;
    std::vector<std::size_t> places_;
  };

  std::unique_ptr<IntStep> general_;
  std::vector<const TextColumn*> columns_;  // distinct, the first at the index's lowest digit
  std::vector<std::int64_t> answers_;       // by the columns' states

 public:
  // The table as the columns are bound now.
  void Describe(TKVNBlankTable& table) const {
    table.count = columns_.size();
    for (std::size_t i = 0; i < columns_.size(); ++i)
      table.columns[i] = {columns_[i]->Offset(), columns_[i]->Length(), columns_[i]->Fixed()};
    table.answers = answers_.data();
  }
};

static_assert(BlankChoice::kMostColumns == TKVNBlankTable::kMostColumns);


// CAST of characters AS VARCHAR(n): the operand's characters cut at n, as the CAST's own
// value stores them (it cuts without a truncation error); NULL stays NULL.
class TextCast final : public TextStep {
 public:
  TextCast(std::unique_ptr<TextStep> operand, std::int32_t length)
      : operand_(std::move(operand)), length_(static_cast<std::size_t>(length)) {}
  bool Run(const Frame& frame, std::string_view& text) override {
    if (!operand_->Run(frame, text)) return false;
    if (text.size() > length_) text = text.substr(0, length_);
    return true;
  }

 private:
  std::unique_ptr<TextStep> operand_;
  std::size_t length_;
};

class And final : public BoolStep {
 public:
  And(std::unique_ptr<BoolStep> left, std::unique_ptr<BoolStep> right)
      : left_(std::move(left)), right_(std::move(right)) {}
  std::int32_t Describe(TestsBuilder& builder) const override {
    const std::int32_t left = left_->Describe(builder);
    if (left < 0) return -1;
    const std::int32_t right = right_->Describe(builder);
    if (right < 0) return -1;
    return builder.Add({TestsBuilder::Op::kAnd, left, right, Truth::kNull});
  }
  Truth Run(const Frame& frame) override {
    const Truth left = left_->Run(frame);
    if (left == Truth::kTrue) return right_->Run(frame);
    if (left == Truth::kFalse) return Truth::kFalse;
    return right_->Run(frame) == Truth::kFalse ? Truth::kFalse : Truth::kNull;
  }

 private:
  std::unique_ptr<BoolStep> left_;
  std::unique_ptr<BoolStep> right_;
};

class Or final : public BoolStep {
 public:
  Or(std::unique_ptr<BoolStep> left, std::unique_ptr<BoolStep> right)
      : left_(std::move(left)), right_(std::move(right)) {}
  std::int32_t Describe(TestsBuilder& builder) const override {
    const std::int32_t left = left_->Describe(builder);
    if (left < 0) return -1;
    const std::int32_t right = right_->Describe(builder);
    if (right < 0) return -1;
    return builder.Add({TestsBuilder::Op::kOr, left, right, Truth::kNull});
  }
  Truth Run(const Frame& frame) override {
    const Truth left = left_->Run(frame);
    if (left == Truth::kFalse) return right_->Run(frame);
    if (left == Truth::kTrue) return Truth::kTrue;
    return right_->Run(frame) == Truth::kTrue ? Truth::kTrue : Truth::kNull;
  }

 private:
  std::unique_ptr<BoolStep> left_;
  std::unique_ptr<BoolStep> right_;
};

class Not final : public BoolStep {
 public:
  explicit Not(std::unique_ptr<BoolStep> operand) : operand_(std::move(operand)) {}
  std::int32_t Describe(TestsBuilder& builder) const override {
    const std::int32_t operand = operand_->Describe(builder);
    if (operand < 0) return -1;
    return builder.Add({TestsBuilder::Op::kNot, operand, 0, Truth::kNull});
  }
  Truth Run(const Frame& frame) override {
    const Truth operand = operand_->Run(frame);
    if (operand == Truth::kNull) return Truth::kNull;
    return TruthOf(operand == Truth::kFalse);
  }

 private:
  std::unique_ptr<BoolStep> operand_;
};

class NullTest final : public BoolStep {
 public:
  NullTest(std::unique_ptr<Step> operand, bool is_null)
      : operand_(std::move(operand)), is_null_(is_null) {}
  Truth Run(const Frame& frame) override {
    return TruthOf(operand_->RunIsNull(frame) == is_null_);
  }

 private:
  std::unique_ptr<Step> operand_;
  bool is_null_;
};

class Like final : public BoolStep {
 public:
  Like(std::unique_ptr<TextStep> value, std::string pattern, std::int32_t collation, bool negated)
      : value_(std::move(value)),
        pattern_(collation, std::move(pattern), '%', '_', 0),
        negated_(negated) {}
  Truth Run(const Frame& frame) override {
    std::string_view text;
    if (!value_->Run(frame, text)) return Truth::kNull;
    return TruthOf(pattern_.Matches(text) != negated_);
  }

 private:
  std::unique_ptr<TextStep> value_;
  TKVNLikePattern pattern_;
  bool negated_;
};

// ---- Choosing the steps ----

class Compiler {
 public:
  Compiler(TKVNLocalExprEvaluator& evaluator, std::vector<ColumnStep*>& columns)
      : evaluator_(evaluator), columns_(columns) {}
  std::int32_t NativeSteps() const { return native_; }

  std::unique_ptr<Step> Any(TKVNExprToken& node) {
    switch (ShapeOf(node)) {
      case Shape::kBool: return Bool(node);
      case Shape::kInt: return Int(node);
      case Shape::kFloat: return Float(node);
      case Shape::kText: return Text(node);
      default: return std::make_unique<EvaluatedOther>(evaluator_, node);
    }
  }

  std::unique_ptr<BoolStep> Bool(TKVNExprToken& node) {
    if (std::unique_ptr<BoolStep> step = NativeBool(node)) {
      ++native_;
      return step;
    }
    return std::make_unique<EvaluatedBool>(evaluator_, node);
  }

  std::unique_ptr<IntStep> Int(TKVNExprToken& node) {
    if (std::unique_ptr<IntStep> step = NativeInt(node)) {
      ++native_;
      return step;
    }
    return std::make_unique<EvaluatedInt>(evaluator_, node);
  }

  std::unique_ptr<FloatStep> Float(TKVNExprToken& node) {
    if (ShapeOf(node) == Shape::kInt) return std::make_unique<IntAsFloat>(Int(node));
    if (std::unique_ptr<FloatStep> step = NativeFloat(node)) {
      ++native_;
      return step;
    }
    return std::make_unique<EvaluatedFloat>(evaluator_, node);
  }

  std::unique_ptr<TextStep> Text(TKVNExprToken& node) {
    if (std::unique_ptr<TextStep> step = NativeText(node)) {
      ++native_;
      return step;
    }
    return std::make_unique<EvaluatedText>(evaluator_, node);
  }

 private:
  static bool IsPlainColumn(const TKVNExprToken& node) {
    return node.Kind == kKindColumnRef && node.Ordinal >= 0;
  }
  bool IsValueConstant(TKVNExprToken& node) {
    if (node.Kind != kKindConstant || node.IsNullConstant()) return false;
    evaluator_.InitTokenValue(node);
    return !node.Value->IsNull();
  }
  static bool IsBinary(const TKVNExprToken& node) {
    return node.Kind == kKindBinary && node.Left() != nullptr && node.Right() != nullptr;
  }
  static bool IsArithmetic(const TKVNExprToken& node) {
    return IsBinary(node) &&
           (node.Code == kOpAdd || node.Code == kOpSubtract || node.Code == kOpMultiply);
  }

  template <typename Column>
  std::unique_ptr<Column> MakeColumn(TKVNExprToken& node) {
    auto column = std::make_unique<Column>(evaluator_, node);
    columns_.push_back(column.get());
    return column;
  }

  std::unique_ptr<BoolStep> NativeBool(TKVNExprToken& node) {
    if (IsPlainColumn(node) && node.DataType == kTypeBoolean) return MakeColumn<BoolColumn>(node);
    if (node.DataType == kTypeBoolean && IsValueConstant(node))
      return std::make_unique<TruthConstant>(node.Value->AsBoolean());
    if (node.Kind == kKindBinary && (node.Code == kOpAnd || node.Code == kOpOr) &&
        IsBinary(node)) {
      std::vector<TKVNExprToken*> leaves;
      const bool chain = BlankTestLeaves(node, node.Code, nullptr) &&
                         BlankTestLeaves(node, node.Code, &leaves);
      const std::size_t first_column = columns_.size();
      auto left = Bool(*node.Left());
      auto right = Bool(*node.Right());
      std::unique_ptr<BoolStep> step;
      if (node.Code == kOpAnd)
        step = std::make_unique<And>(std::move(left), std::move(right));
      else
        step = std::make_unique<Or>(std::move(left), std::move(right));
      if (chain) return BlankChain(std::move(step), leaves, first_column, node.Code == kOpAnd);
      return step;
    }
    if (node.Kind == kKindUnary && node.Code == kOpNot && node.Left() != nullptr)
      return std::make_unique<Not>(Bool(*node.Left()));
    if (IsBinary(node) && IsComparisonCode(node.Code)) return NativeComparison(node);
    if (node.Kind == kKindPredicate) return NativePredicate(node);
    return nullptr;
  }

  // Whether the node is a comparison that NativeComparison makes a TextAgainstBlank over a
  // text column's own read.
  bool IsBlankTestOfColumn(TKVNExprToken& node) {
    if (!IsBinary(node) || !IsComparisonCode(node.Code) || node.PartialLength > 0) return false;
    TKVNExprToken& left = *node.Left();
    TKVNExprToken& right = *node.Right();
    if (!IsPlainColumn(left) || left.DataType != kTypeCharacter ||
        right.DataType != kTypeCharacter || CollationLocale(left.Collation) != 0 ||
        !IsValueConstant(right))
      return false;
    std::string scratch;
    const std::string_view constant = eval::TextOf(*right.Value, scratch);
    return BufferLengthWithoutBlanks(constant.data(), static_cast<std::int32_t>(constant.size())) ==
           0;
  }
  // The operands of a chain of the operator code, in order, when they are all such tests
  // (without leaves, only whether they are).
  bool BlankTestLeaves(TKVNExprToken& node, std::uint8_t code,
                       std::vector<TKVNExprToken*>* leaves) {
    if (node.Kind == kKindBinary && node.Code == code && IsBinary(node))
      return BlankTestLeaves(*node.Left(), code, leaves) &&
             BlankTestLeaves(*node.Right(), code, leaves);
    if (!IsBlankTestOfColumn(node)) return false;
    if (leaves != nullptr) leaves->push_back(&node);
    return true;
  }
  // The chain over the steps just made for its leaves, whose column steps are the ones made
  // since first_column, one for each leaf in order; the steps as they are if they are not.
  std::unique_ptr<BoolStep> BlankChain(std::unique_ptr<BoolStep> steps,
                                       const std::vector<TKVNExprToken*>& leaves,
                                       std::size_t first_column, bool conjunction) {
    if (columns_.size() - first_column != leaves.size()) return steps;
    std::vector<BlankTestChain::Test> tests;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      const auto* column = dynamic_cast<const TextColumn*>(columns_[first_column + i]);
      if (column == nullptr || &column->Node() != leaves[i]->Left()) return steps;
      tests.push_back({column, Compared(leaves[i]->Code, 0), Compared(leaves[i]->Code, 1)});
    }
    return std::make_unique<BlankTestChain>(std::move(steps), std::move(tests), conjunction);
  }

  // Only operands of one kind compare natively: the evaluator reads a value of another type
  // in the left operand's type, which a native comparison would not do.
  std::unique_ptr<BoolStep> NativeComparison(TKVNExprToken& node) {
    TKVNExprToken& left = *node.Left();
    TKVNExprToken& right = *node.Right();
    const bool narrow_left = left.DataType == kTypeSmallInt || left.DataType == kTypeInteger;
    const bool narrow_right = right.DataType == kTypeSmallInt || right.DataType == kTypeInteger;
    if ((narrow_left && narrow_right) ||
        (left.DataType == kTypeBigInt && right.DataType == kTypeBigInt))
      return std::make_unique<Comparison<IntStep, std::int64_t>>(node.Code, Int(left), Int(right));
    if (left.DataType == kTypeFloat && right.DataType == kTypeFloat)
      return std::make_unique<Comparison<FloatStep, double>>(node.Code, Float(left),
                                                             Float(right));
    if (left.DataType == kTypeBoolean && right.DataType == kTypeBoolean &&
        IsValueConstant(right)) {
      ++native_;  // the constant, folded into the step
      const bool constant = right.Value->AsBoolean();
      if (IsPlainColumn(left)) {
        ++native_;
        return std::make_unique<TruthAgainstConstant<BoolColumn>>(
            node.Code, MakeColumn<BoolColumn>(left), constant);
      }
      return std::make_unique<TruthAgainstConstant<BoolStep>>(node.Code, Bool(left), constant);
    }
    if (left.DataType == kTypeBoolean && right.DataType == kTypeBoolean)
      return std::make_unique<TruthComparison>(node.Code, Bool(left), Bool(right));
    if (left.DataType == kTypeCharacter && right.DataType == kTypeCharacter &&
        CollationLocale(left.Collation) == 0 && IsValueConstant(right)) {
      ++native_;  // the constant, folded into the step
      std::string scratch;
      std::string constant(eval::TextOf(*right.Value, scratch));
      const bool ignore_case = (left.Collation & kCollationCaseInsensitive) != 0;
      if (node.PartialLength <= 0 &&
          BufferLengthWithoutBlanks(constant.data(), static_cast<std::int32_t>(constant.size())) ==
              0) {
        if (IsPlainColumn(left)) {
          ++native_;
          return std::make_unique<TextAgainstBlank<TextColumn>>(node.Code,
                                                                MakeColumn<TextColumn>(left));
        }
        return std::make_unique<TextAgainstBlank<TextStep>>(node.Code, Text(left));
      }
      if (IsPlainColumn(left)) {
        ++native_;
        return std::make_unique<TextAgainstConstant<TextColumn>>(
            node.Code, MakeColumn<TextColumn>(left), std::move(constant), ignore_case,
            node.PartialLength);
      }
      return std::make_unique<TextAgainstConstant<TextStep>>(
          node.Code, Text(left), std::move(constant), ignore_case, node.PartialLength);
    }
    if (left.DataType == kTypeCharacter && right.DataType == kTypeCharacter)
      return std::make_unique<TextComparison>(node.Code, Text(left), Text(right), left.Collation,
                                              node.PartialLength);
    return nullptr;
  }

  std::unique_ptr<BoolStep> NativePredicate(TKVNExprToken& node) {
    TKVNExprToken* tested = node.Item(0);
    if (tested == nullptr) return nullptr;
    if (node.Code == kPredIsNull || node.Code == kPredIsNotNull) {
      if (TKVNExprToken* constant = node.Item(1)) evaluator_.InitTokenValue(*constant);
      return std::make_unique<NullTest>(Any(*tested), node.Code == kPredIsNull);
    }
    if (node.Code == kPredLike || node.Code == kPredNotLike) {
      TKVNExprToken* pattern = node.Item(1);
      // A character large object is read through the evaluator, which loads it; its row
      // holds no characters to read in place.
      const bool clob = tested->DataType == kTypeLargeObject && tested->SubType == kSubTypeClob;
      const bool plain_pattern = pattern != nullptr && node.Item(2) == nullptr &&
                                 (ShapeOf(*tested) == Shape::kText || clob) &&
                                 pattern->DataType == kTypeCharacter && IsValueConstant(*pattern);
      if (!plain_pattern) return nullptr;
      std::string scratch;
      std::string text(eval::TextOf(*pattern->Value, scratch));
      std::unique_ptr<TextStep> value =
          clob ? std::make_unique<EvaluatedText>(evaluator_, *tested) : Text(*tested);
      return std::make_unique<Like>(std::move(value), std::move(text), tested->Collation,
                                    node.Code == kPredNotLike);
    }
    return nullptr;
  }

  // Whole-number types by width: SmallInt, Integer, BigInt.
  static int WholeWidth(const TKVNExprToken& node) {
    switch (node.DataType) {
      case kTypeSmallInt: return 1;
      case kTypeInteger: return 2;
      default: return 3;
    }
  }
  // IF(condition, then, else) with a truth-valued condition and both branches of one shape.
  static bool IsChoiceOf(const TKVNExprToken& node, Shape branches) {
    if (node.Kind != kKindFunctionCall || node.Code != eval::kFnIf || node.ItemCount() != 3)
      return false;
    const TKVNExprToken* condition = node.Item(0);
    const TKVNExprToken* then_item = node.Item(1);
    const TKVNExprToken* else_item = node.Item(2);
    if (condition == nullptr || then_item == nullptr || else_item == nullptr) return false;
    return ShapeOf(*condition) == Shape::kBool && ShapeOf(*then_item) == branches &&
           ShapeOf(*else_item) == branches;
  }
  static bool IsWholeChoice(const TKVNExprToken& node) {
    return IsChoiceOf(node, Shape::kInt) && WholeWidth(*node.Item(1)) <= WholeWidth(node) &&
           WholeWidth(*node.Item(2)) <= WholeWidth(node);
  }

  std::unique_ptr<IntStep> NativeInt(TKVNExprToken& node) {
    if (IsPlainColumn(node)) return MakeColumn<IntColumn>(node);
    if (IsWholeChoice(node)) {
      auto condition = Bool(*node.Item(0));
      auto then_step = Int(*node.Item(1));
      auto else_step = Int(*node.Item(2));
      const BoolStep& condition_step = *condition;
      const IntStep& then_branch = *then_step;
      const IntStep& else_branch = *else_step;
      return BlankChoice::Over(
          MakeChoice<IntStep, std::int64_t, IntConstant>(std::move(condition),
                                                         std::move(then_step),
                                                         std::move(else_step)),
          condition_step, then_branch, else_branch);
    }
    if (IsValueConstant(node)) return std::make_unique<IntConstant>(node.Value->AsLargeInt());
    if (IsArithmetic(node) && ShapeOf(*node.Left()) == Shape::kInt &&
        ShapeOf(*node.Right()) == Shape::kInt) {
      const auto narrow = [](const TKVNExprToken& operand) {
        return operand.DataType == kTypeSmallInt || operand.DataType == kTypeInteger;
      };
      const bool both_int = narrow(*node.Left()) && narrow(*node.Right());
      if (IsPlainColumn(*node.Left()) && IsValueConstant(*node.Right())) {
        native_ += 2;
        auto column = MakeColumn<IntColumn>(*node.Left());
        const IntColumn& column_step = *column;
        const std::int64_t constant = node.Right()->Value->AsLargeInt();
        return ColumnWithConstant(
            std::make_unique<IntArithmetic<IntColumn, IntConstant>>(
                evaluator_, node, std::move(column), std::make_unique<IntConstant>(constant),
                both_int),
            column_step, node, constant);
      }
      auto left = Int(*node.Left());
      auto right = Int(*node.Right());
      return std::make_unique<IntArithmetic<IntStep, IntStep>>(
          evaluator_, node, std::move(left), std::move(right), both_int);
    }
    return nullptr;
  }

  std::unique_ptr<FloatStep> NativeFloat(TKVNExprToken& node) {
    if (IsPlainColumn(node)) return MakeColumn<FloatColumn>(node);
    if (IsValueConstant(node)) return std::make_unique<FloatConstant>(node.Value->AsFloat());
    const auto numeric = [](const TKVNExprToken& operand) {
      const Shape shape = ShapeOf(operand);
      return shape == Shape::kInt || shape == Shape::kFloat;
    };
    if (IsArithmetic(node) && numeric(*node.Left()) && numeric(*node.Right())) {
      auto left = Float(*node.Left());
      auto right = Float(*node.Right());
      return std::make_unique<FloatArithmetic>(node.Code, std::move(left), std::move(right));
    }
    return nullptr;
  }

  // Varying characters with no limit of their own: a value of that type holds any text as it
  // is given.
  static bool IsUnlimitedText(const TKVNExprToken& node) {
    return node.DataType == kTypeCharacter && node.SubType == kSubTypeVarying;
  }
  static bool IsTextChoice(const TKVNExprToken& node) {
    return IsUnlimitedText(node) && IsChoiceOf(node, Shape::kText);
  }
  // CAST(characters AS VARCHAR(n)) without a format clause.
  static bool IsTextCast(const TKVNExprToken& node) {
    if (node.Kind != kKindFunctionCall || node.Code != eval::kFnCast || node.Length <= 0 ||
        !IsUnlimitedText(node))
      return false;
    for (std::int32_t i = 2; i < node.ItemCount(); ++i)
      if (node.Item(i) != nullptr) return false;
    const TKVNExprToken* operand = node.Item(0);
    return operand != nullptr && ShapeOf(*operand) == Shape::kText;
  }

  std::unique_ptr<TextStep> NativeText(TKVNExprToken& node) {
    if (IsPlainColumn(node)) return MakeColumn<TextColumn>(node);
    if (IsValueConstant(node)) {
      std::string scratch;
      return std::make_unique<TextConstant>(std::string(eval::TextOf(*node.Value, scratch)));
    }
    if (IsTextChoice(node)) {
      auto condition = Bool(*node.Item(0));
      auto then_step = Text(*node.Item(1));
      auto else_step = Text(*node.Item(2));
      return MakeChoice<TextStep, std::string_view, TextConstant>(
          std::move(condition), std::move(then_step), std::move(else_step));
    }
    if (IsTextCast(node)) return std::make_unique<TextCast>(Text(*node.Item(0)), node.Length);
    return nullptr;
  }

  TKVNLocalExprEvaluator& evaluator_;
  std::vector<ColumnStep*>& columns_;
  std::int32_t native_ = 0;
};

}  // namespace kvn::prepared

namespace kvn {

using prepared::Frame;
using prepared::Truth;

TKVNPreparedExpr::TKVNPreparedExpr(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& root)
    : evaluator_(evaluator), root_(root) {
  evaluator_.Prepare(&root_);
  evaluator_.InitTokenValue(root_);
  if (!evaluator_.StandardNull) {
    step_ = std::make_unique<prepared::EvaluatedOther>(evaluator_, root_);
    return;
  }
  prepared::Compiler compiler(evaluator_, columns_);
  step_ = compiler.Any(root_);
  native_steps_ = compiler.NativeSteps();
  bool_root_ = dynamic_cast<prepared::BoolStep*>(step_.get());
  int_root_ = dynamic_cast<prepared::IntStep*>(step_.get());
  float_root_ = dynamic_cast<prepared::FloatStep*>(step_.get());
  text_root_ = dynamic_cast<prepared::TextStep*>(step_.get());
  value_root_ = bool_root_ != nullptr || int_root_ != nullptr || float_root_ != nullptr;
  auto* contained = dynamic_cast<TKVNContainedValue*>(root_.Value.get());
  if (contained != nullptr && contained->DataType() == kTypeCharacter &&
      contained->SubType() == kSubTypeVarying)
    varying_text_ = contained;
}

TKVNPreparedExpr::~TKVNPreparedExpr() = default;

bool TKVNPreparedExpr::ReadsOnlyTheRow(const TKVNExprToken& tree) { return Reads(tree, false); }

bool TKVNPreparedExpr::ReadsTheRowBesideSubQueries(const TKVNExprToken& tree) {
  return Reads(tree, true);
}

bool TKVNPreparedExpr::Reads(const TKVNExprToken& tree, bool sub_queries) {
  switch (tree.Kind) {
    case kKindColumnRef:
      // No subscript and no COLLATE of its own.
      return tree.Ordinal >= 0 && (tree.ItemCount() == 0 || tree.Item(0) == nullptr) &&
             (tree.ItemCount() < 2 || tree.Item(1) == nullptr) && tree.ItemCount() <= 2;
    case kKindQuery: return sub_queries;  // a step of its own through the evaluator
    case kKindConstant:
    case kKindBinary:
    case kKindUnary:
    case kKindPredicate: break;
    case kKindFunctionCall:
      // A CAST reads what its operand reads; its type node and format texts read nothing.
      if (tree.Code == eval::kFnCast)
        return tree.ItemCount() >= 2 && tree.Item(0) != nullptr &&
               tree.Item(1) != nullptr && tree.Item(1)->Kind == kKindDataType &&
               Reads(*tree.Item(0), sub_queries);
      if (tree.Code != eval::kFnIf) return false;
      break;
    default: return false;
  }
  if (tree.Left() != nullptr && !Reads(*tree.Left(), sub_queries)) return false;
  if (tree.Right() != nullptr && !Reads(*tree.Right(), sub_queries)) return false;
  for (std::int32_t i = 0; i < tree.ItemCount(); ++i) {
    const TKVNExprToken* item = tree.Item(i);
    if (item != nullptr && !Reads(*item, sub_queries)) return false;
  }
  return true;
}

bool TKVNPreparedExpr::ColumnsStillOfTheRow() const {
  for (const prepared::ColumnStep* column : columns_)
    if (column->Node().Kind != kKindColumnRef) return false;
  return true;
}

bool TKVNPreparedExpr::BindColumns(const TKVNRowLayout& layout) {
  extent_ = 0;
  for (prepared::ColumnStep* column : columns_) {
    const std::int32_t position = column->Node().Ordinal;
    if (position >= layout.ColumnCount()) return false;
    const TKVNColumnLayout* definition = layout.GetColumn(position);
    if (definition == nullptr || !column->Bind(*definition)) return false;
    extent_ = std::max<std::int64_t>(extent_, definition->Offset() + 1 + definition->DataSize());
  }
  return true;
}

TKVNValues* TKVNPreparedExpr::ContextRow() const {
  TKVNEvaluatorContext* context = evaluator_.Context();
  return context != nullptr ? context->CurrentRow : nullptr;
}

inline void TKVNPreparedExpr::ResolveRow(Frame& frame, TKVNValues* values) {
  // The row values and layout seen last time keep the columns bound as they were.
  if (values != seen_values_ || rows_ == nullptr || rows_->Columns() != seen_layout_) {
    if (columns_.empty() || values == nullptr) return;
    BindRow(values);
  }
  if (!in_place_) return;
  TKVNMemoryStream* buffer = rows_->RowBuffer();
  if (buffer == nullptr || buffer->GetSize() < extent_) return;
  frame.row = buffer->GetMemory();
}

void TKVNPreparedExpr::BindRow(TKVNValues* values) {
  if (values != seen_values_) {
    seen_values_ = values;
    rows_ = dynamic_cast<TKVNRowValues*>(values);
    seen_layout_ = nullptr;
  }
  if (rows_ == nullptr || rows_->Columns() == nullptr) {
    seen_layout_ = nullptr;
    in_place_ = false;
    return;
  }
  if (rows_->Columns() != seen_layout_) {
    seen_layout_ = rows_->Columns();
    in_place_ = BindColumns(*seen_layout_);
  }
}

void TKVNPreparedExpr::Evaluate() { EvaluateOn(nullptr); }

void TKVNPreparedExpr::EvaluateOn(TKVNValues* row) {
  Frame frame;
  ResolveRow(frame, row != nullptr ? row : ContextRow());
  TKVNValue& result = *root_.Value;
  if (prepared::BoolStep* condition = bool_root_) {
    const Truth truth = condition->Run(frame);
    if (truth == Truth::kNull)
      result.SetIsNull(true);
    else
      result.SetAsBoolean(truth == Truth::kTrue);
  } else if (prepared::IntStep* whole = int_root_) {
    std::int64_t value = 0;
    if (whole->Run(frame, value))
      result.SetAsLargeInt(value);
    else
      result.SetIsNull(true);
  } else if (prepared::FloatStep* number = float_root_) {
    double value = 0;
    if (number->Run(frame, value))
      result.SetAsFloat(value);
    else
      result.SetIsNull(true);
  } else if (prepared::TextStep* text = text_root_) {
    std::string_view value;
    if (text->Run(frame, value))
      result.SetAsString(value);
    else
      result.SetIsNull(true);
  } else {
    step_->RunIsNull(frame);  // the evaluator has written the root's value
  }
}

void TKVNPreparedExpr::EvaluateWholeInto(TKVNValues* row, TKVNRowValue& target,
                                         const TKVNWholeStore* store) {
  prepared::IntStep* whole = int_root_;
  if (root_.Value->DataType() != target.DataType()) {
    EvaluateIntoByShape(row, target);
    return;
  }
  Frame frame;
  ResolveRow(frame, row != nullptr ? row : ContextRow());
  std::int64_t value = 0;
  const bool present = whole->Run(frame, value);
  // A planned store refuses what StoreWhole would refuse, or a target whose type changed.
  if (!present || !(store != nullptr ? store->Store(value) : target.StoreWhole(value)))
    WholeThroughRoot(present, value, target);
}

bool TKVNPreparedExpr::ColumnSumOf(TKVNColumnSum& sum) const {
  using prepared::ColumnPlusConstant;
  if (const auto* narrow = dynamic_cast<const ColumnPlusConstant<std::int16_t>*>(int_root_))
    narrow->Describe(sum);
  else if (const auto* whole = dynamic_cast<const ColumnPlusConstant<std::int32_t>*>(int_root_))
    whole->Describe(sum);
  else if (const auto* wide = dynamic_cast<const ColumnPlusConstant<std::int64_t>*>(int_root_))
    wide->Describe(sum);
  else
    return false;
  return true;
}

bool TKVNPreparedExpr::BlankTableOf(TKVNBlankTable& table) const {
  const auto* choice = dynamic_cast<const prepared::BlankChoice*>(int_root_);
  if (choice == nullptr) return false;
  choice->Describe(table);
  return true;
}

std::int64_t TKVNPreparedExpr::InPlaceExtent(TKVNValues* values) {
  // A tree without columns reads no row: its steps run alike over any.
  if (columns_.empty() || values == nullptr) return -1;
  Frame frame;
  ResolveRow(frame, values);
  return in_place_ && seen_values_ == values ? extent_ : -1;
}

void TKVNPreparedExpr::EvaluateWholeAt(TKVNValues* values, const std::uint8_t* row,
                                       TKVNRowValue& target, const TKVNWholeStore& store,
                                       std::uint8_t* to, std::int64_t to_size) {
  if (root_.Value->DataType() != target.DataType()) {
    EvaluateIntoByShape(values, target);
    return;
  }
  Frame frame;
  frame.row = row;
  std::int64_t value = 0;
  const bool present = int_root_->Run(frame, value);
  if (!present || !store.StoreAt(to, to_size, value)) WholeThroughRoot(present, value, target);
}

void TKVNPreparedExpr::WholeThroughRoot(bool present, std::int64_t value, TKVNRowValue& target) {
  TKVNValue& result = *root_.Value;
  if (present)
    result.SetAsLargeInt(value);
  else
    result.SetIsNull(true);
  target.Assign(result.ReadTarget());
}

void TKVNPreparedExpr::EvaluateIntoByShape(TKVNValues* row, TKVNRowValue& target) {
  TKVNValue& result = *root_.Value;
  const bool same_type = result.DataType() == target.DataType();
  // A root of a native shape runs here and stores its present value in the target; what it
  // can't store there is written to the root's value, as EvaluateOn writes it. A whole number
  // comes here only for a target of another type.
  const bool text = text_root_ != nullptr && varying_text_ == &result;
  if (!same_type || (!value_root_ && !text)) {
    EvaluateOn(row);
  } else {
    Frame frame;
    ResolveRow(frame, row != nullptr ? row : ContextRow());
    if (prepared::BoolStep* condition = bool_root_) {
      const Truth truth = condition->Run(frame);
      if (truth == Truth::kNull) {
        result.SetIsNull(true);
      } else {
        if (target.StoreBoolean(truth == Truth::kTrue)) return;
        result.SetAsBoolean(truth == Truth::kTrue);
      }
    } else if (prepared::FloatStep* number = float_root_) {
      double value = 0;
      if (!number->Run(frame, value)) {
        result.SetIsNull(true);
      } else {
        if (target.StoreFloat(value)) return;
        result.SetAsFloat(value);
      }
    } else {
      std::string_view value;
      if (!text_root_->Run(frame, value)) {
        result.SetIsNull(true);
      } else {
        if (HeldAsGiven(value) && target.StoreText(value)) return;
        result.SetAsString(value);
      }
    }
  }
  target.Assign(same_type ? result.ReadTarget() : result);
}

// Inline in both: each read of a computed value passes here.
template <typename Target>
[[gnu::always_inline]] inline void TKVNPreparedExpr::IntoValue(TKVNValues* row, Target& target,
                                                               ContextEntry& entry) {
  const std::int32_t type = root_.Value->DataType();
  if (type != target.DataType() || !value_root_) {
    IntoValueThroughRoot(row, target, entry);
    return;
  }
  if (row == nullptr) entry.Enter();  // the row is the context's
  Frame frame;
  frame.entry = &entry;
  ResolveRow(frame, row != nullptr ? row : ContextRow());
  // A present value takes the target's NULL mark off as SetIsNull(false) does, without the
  // call: the mark is set only after a NULL.
  if (prepared::IntStep* whole = int_root_) {
    // A whole-number step stays within the root's type, so no narrowing below cuts it.
    std::int64_t value = 0;
    if (!whole->Run(frame, value)) {
      target.SetIsNull(true);
      return;
    }
    if (target.GetIsNull()) target.SetNullFlag(false);
    switch (type) {
      case kTypeSmallInt: target.SetSmallInt(static_cast<std::int16_t>(value)); break;
      case kTypeInteger: target.SetInteger(static_cast<std::int32_t>(value)); break;
      default: target.SetLargeInt(value); break;
    }
  } else if (prepared::BoolStep* condition = bool_root_) {
    const Truth truth = condition->Run(frame);
    if (truth == Truth::kNull) {
      target.SetIsNull(true);
      return;
    }
    if (target.GetIsNull()) target.SetNullFlag(false);
    target.SetBoolean(truth == Truth::kTrue);
  } else {
    double value = 0;
    if (!float_root_->Run(frame, value)) {
      target.SetIsNull(true);
      return;
    }
    if (target.GetIsNull()) target.SetNullFlag(false);
    target.SetFloat(value);
  }
}

void TKVNPreparedExpr::EvaluateIntoValue(TKVNValues* row, TKVNValue& target,
                                         ContextEntry& entry) {
  IntoValue(row, target, entry);
}

void TKVNPreparedExpr::EvaluateIntoValue(TKVNValues* row, TKVNContainedRowExprValue& target,
                                         ContextEntry& entry) {
  IntoValue(row, target, entry);
}

namespace {

// A run's entry through a row context: what the context installs lives in the run's own
// frame, entered once at the first node that goes to the evaluator and left when the run ends,
// also by an error.
class RowContextRun final : public TKVNPreparedExpr::ContextEntry {
 public:
  RowContextRun(TKVNPreparedExpr::RowContext& context, TKVNRowValues& row)
      : context_(context), row_(row) {}
  ~RowContextRun() {
    if (entered_) context_.Leave(space_);
  }
  RowContextRun(const RowContextRun&) = delete;
  RowContextRun& operator=(const RowContextRun&) = delete;
  void Enter() override {
    if (entered_) return;
    context_.Enter(row_, space_);
    entered_ = true;
  }

 private:
  TKVNPreparedExpr::RowContext& context_;
  TKVNRowValues& row_;
  bool entered_ = false;
  alignas(std::max_align_t) std::byte space_[TKVNPreparedExpr::RowContext::kSpace];
};

}  // namespace

bool TKVNPreparedExpr::EvaluateOverRow(TKVNRowValues& row, TKVNContainedRowExprValue& target,
                                       RowContext& context) {
  RowContextRun run(context, row);
  IntoValue(&row, target, run);
  return true;
}

bool TKVNPreparedExpr::EvaluateOverRow(TKVNRowValues& row, TKVNValue& target,
                                       RowContext& context) {
  RowContextRun run(context, row);
  IntoValue(&row, target, run);
  return true;
}

void TKVNPreparedExpr::IntoValueThroughRoot(TKVNValues* row, TKVNValue& target,
                                            ContextEntry& entry) {
  entry.Enter();
  EvaluateOn(row);
  target.Assign(*root_.Value);
}

bool TKVNPreparedExpr::HeldAsGiven(std::string_view text) const {
  const TKVNContainedValue& value = *varying_text_;
  return !value.LimitsLength() || value.DeclaredLength() == 0 ||
         text.size() <= static_cast<std::size_t>(value.DeclaredLength());
}

bool TKVNPreparedExpr::IsTrue() {
  prepared::BoolStep* condition = bool_root_;
  if (condition == nullptr) {
    Evaluate();
    return !root_.Value->IsNull() && root_.Value->AsBoolean();
  }
  Frame frame;
  ResolveRow(frame, ContextRow());
  return condition->Run(frame) == Truth::kTrue;
}

bool TKVNPreparedExpr::ConditionInPlaceOver(const TKVNValues* values) const {
  return bool_root_ != nullptr && in_place_ && values != nullptr && values == seen_values_ &&
         rows_ != nullptr && rows_->Columns() == seen_layout_;
}

bool TKVNPreparedExpr::ColumnTestsOf(TKVNColumnTests& tests) const {
  if (bool_root_ == nullptr || !in_place_) return false;
  tests.count_ = 0;
  prepared::TestsBuilder builder{tests, {}};
  const std::int32_t root = bool_root_->Describe(builder);
  // A condition without tests is a constant, left to the steps.
  const std::size_t count = tests.count_;
  if (root < 0 || count == 0) return false;
  // The levels, each three times the one before, the last one for every combination.
  std::size_t levels[TKVNColumnTests::kMostTests];
  std::size_t at = 0;
  std::size_t size = 3;
  for (std::size_t i = 0; i < count; ++i, size *= 3) {
    levels[i] = at;
    at += size;
  }
  tests.decided_.assign(at, TKVNColumnTests::kOpen);
  for (std::size_t i = 0, scale = 1; i < count; ++i, scale *= 3) {
    tests.tests_[i].scale = scale;
    tests.tests_[i].decided = tests.decided_.data() + levels[i];
  }
  const std::size_t combinations = size / 3;
  std::uint8_t* last = tests.decided_.data() + levels[count - 1];
  Truth truths[TKVNColumnTests::kMostTests];
  for (std::size_t c = 0; c < combinations; ++c) {
    std::size_t rest = c;
    for (std::size_t i = 0; i < count; ++i, rest /= 3) truths[i] = static_cast<Truth>(rest % 3);
    last[c] = builder.Of(root, truths) == Truth::kTrue ? 1 : 0;
  }
  // A combination of the first i + 1 tests is decided where the three ways on from it, by
  // the next test's truth values, are all decided alike.
  for (std::size_t i = count - 1; i-- > 0;) {
    std::uint8_t* level = tests.decided_.data() + levels[i];
    const std::uint8_t* next = tests.decided_.data() + levels[i + 1];
    std::size_t width = 3;
    for (std::size_t j = 0; j < i; ++j) width *= 3;
    for (std::size_t p = 0; p < width; ++p) {
      const std::uint8_t a = next[p];
      if (a != TKVNColumnTests::kOpen && next[p + width] == a && next[p + 2 * width] == a)
        level[p] = a;
    }
  }
  tests.extent_ = extent_;
  return true;
}

std::size_t TKVNColumnTests::OrderedAnswer(const Test& test, const std::uint8_t* data,
                                           std::size_t size) {
  const int order = prepared::OrderAgainstCut(
      std::string_view(reinterpret_cast<const char*>(data), size), test.constant, test.upper);
  return test.answers[order < 0 ? 0 : (order == 0 ? 1 : 2)];
}

bool TKVNPreparedExpr::IsTrueInPlace(const TKVNMemoryStream& row, ContextEntry& entry) {
  Frame frame;
  frame.entry = &entry;
  if (row.GetSize() >= extent_) frame.row = row.GetMemory();
  return bool_root_->Run(frame) == Truth::kTrue;
}

}  // namespace kvn
