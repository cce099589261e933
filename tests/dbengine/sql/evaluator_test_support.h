// Evaluator tests: an expression parsed by the real parser, typed by the real validator (with
// the session's standard-NULL setting) through a small compiled expression over one table T,
// then evaluated by an evaluator that gives T's columns and the "?" parameters the values a
// test sets; its result shown as text ("NULL" for a null value), its 1011-style error code, or
// the validator's message. TypeByHand types, roughly as validation would, only texts validation
// refuses on purpose (NULL literals where a typed operand is needed, empty single characters,
// multi-field intervals scaled, branches without a common type), so the evaluator's handling
// of them, reachable through columns and parameters, still runs.
#ifndef TESTS_DBENGINE_SQL_EVALUATOR_TEST_SUPPORT_H
#define TESTS_DBENGINE_SQL_EVALUATOR_TEST_SUPPORT_H

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "parse_error_helpers.h"
#include "platform/core/float_math.h"
#include "tree_builders.h"
#include "type_fixture.h"

namespace kvn::test {

inline void CopyType(TKVNExprToken& to, const TKVNExprToken* from) {
  if (from == nullptr) return;
  to.SetDataType(from->DataType);
  to.SetSubType(from->SubType);
  to.SetScale(from->Scale);
  to.Length = from->Length;
  to.Collation = from->Collation;
}

inline bool IsNumberType(std::int32_t type) {
  return type >= kTypeSmallInt && type <= kTypeDecimal;
}

// The type of "+", "-", "*", "/" on two numbers: the widest of the two.
inline void NumberResult(TKVNExprToken& node, const TKVNExprToken& left,
                         const TKVNExprToken& right) {
  const std::int32_t a = left.DataType;
  const std::int32_t b = right.DataType;
  if (a == kTypeFloat || b == kTypeFloat) {
    node.SetDataType(kTypeFloat);
  } else if (a == kTypeDecimal || b == kTypeDecimal) {
    node.SetDataType(kTypeDecimal);
    node.SetScale(4);
  } else {
    node.SetDataType(a == kTypeBigInt || b == kTypeBigInt ? kTypeBigInt : kTypeInteger);
  }
}

// The first typed branch among the items, from index first.
inline const TKVNExprToken* FirstTyped(const TKVNExprToken& node, std::int32_t first) {
  for (std::int32_t i = first; i < node.ItemCount(); ++i)
    if (node.Item(i) != nullptr && node.Item(i)->DataType != 0) return node.Item(i);
  return nullptr;
}

// Types the tree children first, roughly as validation would; a node that already has a type
// keeps it. NULL literals stay untyped, as validation leaves them.
inline void TypeByHand(TKVNExprToken* node) {
  if (node == nullptr) return;
  TypeByHand(node->Left());
  TypeByHand(node->Right());
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) TypeByHand(node->Item(i));
  TKVNExprToken* left = node->Left();
  TKVNExprToken* right = node->Right();
  switch (node->Kind) {
    case kKindBinary: {
      if (node->Code == kOpDateDifference) return;
      if (IsComparisonCode(node->Code) || node->Code == kOpAnd || node->Code == kOpOr) {
        node->SetDataType(kTypeBoolean);
        return;
      }
      const std::int32_t a = left->DataType;
      const std::int32_t b = right->DataType;
      if (IsNumberType(a) && IsNumberType(b)) {
        NumberResult(*node, *left, *right);
      } else if (a == kTypeCharacter || a == kTypeLargeObject || a == kTypeBytes) {
        CopyType(*node, left);
        node->SetSubType(0);
        node->Length = left->Length + right->Length;
      } else if (a == kTypeDate && b == kTypeDate) {
        node->SetDataType(kTypeDayTimeInterval);
        node->SetSubType(kQualifierDay);
      } else if (a == kTypeTime && b == kTypeTime) {
        node->SetDataType(kTypeDayTimeInterval);
        node->SetSubType(kQualifierHour | kQualifierMinute | kQualifierSecond | kQualifierMSecond);
      } else if (a == kTypeTimestamp && b == kTypeTimestamp) {
        node->SetDataType(kTypeDayTimeInterval);
        node->SetSubType(248);
      } else if (a == kTypeDate && b == kTypeDayTimeInterval) {
        node->SetDataType(kTypeTimestamp);
      } else if (a != 0) {
        CopyType(*node, left);
      } else {
        CopyType(*node, right);
      }
      return;
    }
    case kKindUnary:
      if (node->Code == kOpNot)
        node->SetDataType(kTypeBoolean);
      else
        CopyType(*node, left);
      return;
    case kKindPredicate:
      node->SetDataType(kTypeBoolean);
      return;
    case kKindFunctionCall:
      break;
    default:
      return;
  }
  if (node->Code == 28) {  // CAST: the target type of the type node
    const TKVNExprToken* type = node->Item(1);
    node->SetDataType(type->DataType);
    node->SetSubType(type->SubType);
    if (type->DataType == kTypeDecimal)
      node->SetScale(type->Item(1) != nullptr ? std::stoi(type->Item(1)->Text) : 0);
    else if (type->ItemCount() > 0 && type->Item(0) != nullptr &&
             type->Item(0)->Kind == kKindConstant)
      node->SetLength(std::stoi(type->Item(0)->Text));
    return;
  }
  if (node->DataType != 0) return;
  switch (node->Code) {
    case 18: case 73: case 88: case 105: case 107: case 23: case 91:
      CopyType(*node, node->Item(0));
      return;
    case 63:  // CASE: the first typed result
      CopyType(*node, FirstTyped(*node->Item(1), 0));
      return;
    case 30: case 76:
      CopyType(*node, FirstTyped(*node, 0));
      return;
    case 64: case 65:
      CopyType(*node, FirstTyped(*node, 1));
      return;
    case 29: case 62:
      node->SetDataType(kTypeBigInt);
      return;
    case 96: case 99:
      node->SetDataType(kTypeFloat);
      return;
    case 93: case 36:
      node->SetDataType(kTypeInteger);
      return;
    case 17: case 49:
      node->SetDataType(kTypeBoolean);
      return;
    default:
      node->SetDataType(kTypeCharacter);
      return;
  }
}


// Table T of the type fixture plus a case-insensitive text column c_ci and a Decimal of scale 4
// c_dec4; every other text column compares binary.
inline const TypedColumn* FindEvalColumn(const std::string& name, std::int32_t& collation) {
  static constexpr TypedColumn kCaseInsensitive = {"c_ci", kTypeCharacter, 0, 20, 0};
  static constexpr TypedColumn kDecimal4 = {"c_dec4", kTypeDecimal, 0, 0, 4};
  collation = kCollationBinary;
  if (EqualsIgnoreCase(name, kCaseInsensitive.name)) {
    collation = kCollationCaseInsensitive;
    return &kCaseInsensitive;
  }
  if (EqualsIgnoreCase(name, kDecimal4.name)) return &kDecimal4;
  return FindTypedColumn(name);
}

class EvalExpression : public TypedExpression {
 public:
  const TypedColumn* FindColumn(const std::string& name, std::int32_t& collation) override {
    return FindEvalColumn(name, collation);
  }
  void BindName(TKVNExprToken* node, std::uint8_t kind) override {
    TypedExpression::BindName(node, kind);
    if (kind == kKindCollationName) node->Collation = kCollationCaseInsensitive;
  }
};

// Gives column references the values of the row a test sets (by column name, nullopt for
// NULL) and "?" parameters theirs (by the ordinal of their declaration), as the local
// evaluator gives them the current row's and the statement's values.
class RowEvaluator : public TKVNExprEvaluator {
 public:
  explicit RowEvaluator(bool standard_null) : TKVNExprEvaluator(standard_null) {}
  void InitTokenValue(TKVNExprToken& node) override {
    TKVNExprEvaluator::InitTokenValue(node);
    const std::optional<std::string>* given = nullptr;
    if (node.Kind == kKindColumnRef) {
      const auto found = row.find(Lower(node.Name));
      if (found != row.end()) given = &found->second;
    } else if (node.Kind == kKindDynamicParameter && node.Bound != nullptr &&
               node.Bound->Ordinal < static_cast<std::int32_t>(parameters.size())) {
      given = &parameters[static_cast<std::size_t>(node.Bound->Ordinal)];
    }
    if (given == nullptr) return;
    if (given->has_value())
      node.Value->SetAsString(**given);
    else
      node.Value->SetIsNull(true);
  }
  static std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  }
  std::map<std::string, std::optional<std::string>> row;
  std::vector<std::optional<std::string>> parameters;
};

enum class Typing { kValidated, kByHand };

// A parsed expression, validated (or typed by hand), and its evaluator. A text starting with
// SELECT is read as a query over T whose WHERE condition (without one, its first select
// expression) is evaluated, so that "?" have a query to be declared in. A validation that
// fails leaves its message in refusal, and Run raises it.
struct Evaluated {
  explicit Evaluated(std::string_view text, bool standard_null = true,
                     Typing typing = Typing::kValidated)
      : validator(standard_null), evaluator(standard_null) {
    expression.SetText(text);
    parser.Initialize(expression);
    if (text.substr(0, 6) == "SELECT") {
      expression.Tree = parser.ParseStatement(kSessionStatementOptions | kSubqueryParameters |
                                              kAllowRowValues);
    } else {
      expression.Tree = parser.ParseExpression(kAllowParameters | kAllowRowValues |
                                               kAllowQueries | kAllowAggregates |
                                               kAllowContains | kAllowTableQualifier);
    }
    tree.root = expression.Tree;
    if (typing == Typing::kByHand) {
      TypeByHand(Root());
      return;
    }
    validator.SetExpression(&expression);
    try {
      validator.Validate();
    } catch (const EKVNException& e) {
      EXPECT_EQ(kSyntaxErrorCode, e.ErrorCode());
      refusal = Unwrapped(e.ErrorMsg());
    }
  }
  // The evaluated node: the root, or a query's WHERE condition or first select expression. A
  // condition on T alone has moved from WHERE into T's own condition list.
  TKVNExprToken* Root() const {
    TKVNExprToken* root = expression.Tree;
    if (root == nullptr || root->Kind != kKindQuery) return root;
    if (TKVNExprToken* condition = WhereCondition(root)) {
      const TKVNExprToken* placed = root->Item(kQueryFrom)->Item(0)->Item(kFromConditions);
      EXPECT_GE(1, placed->ItemCount()) << "only one condition is evaluated";
      return condition;
    }
    return root->Item(kQuerySelectList)->Item(0)->Item(0);
  }
  Evaluated& Set(const std::string& column, std::optional<std::string> value) {
    evaluator.row[RowEvaluator::Lower(column)] = std::move(value);
    return *this;
  }
  TKVNValue& Run() {
    if (!refusal.empty()) throw EKVNException(kSyntaxErrorCode, refusal);
    evaluator.Evaluate(*Root());
    return *Root()->Value;
  }
  // The root of the tree, for tests that adjust a node before running.
  struct TreeView {
    TKVNExprToken* root = nullptr;
    TKVNExprToken* operator->() const { return root; }
  };

  EvalExpression expression;
  TKVNExprParser parser;
  TKVNExprValidater validator;
  RowEvaluator evaluator;
  TreeView tree;
  std::string refusal;  // the validator's message, empty when the tree validated
};

inline std::string Show(TKVNValue& value) { return value.IsNull() ? "NULL" : value.AsString(); }

// The result as text, "invalid: <message>" when validation refuses the text, "error N" for an
// engine error at evaluation, "math error" for the float library's.
inline std::string Eval(std::string_view text, bool standard_null = true,
                        Typing typing = Typing::kValidated) {
  try {
    Evaluated e(text, standard_null, typing);
    if (!e.refusal.empty()) return "invalid: " + e.refusal;
    return Show(e.Run());
  } catch (const EKVNException& error) {
    return "error " + std::to_string(error.ErrorCode());
  } catch (const pw::EMathError&) {
    return "math error";
  }
}

struct Case {
  const char* expression;
  const char* expected;
};

// Column values of T's row, by name; nullopt is NULL.
using RowValues = std::vector<std::pair<const char*, std::optional<std::string>>>;

// Eval with T's row holding the given values (and "?" the given parameters, in order).
inline std::string EvalRow(std::string_view text, const RowValues& row, bool standard_null = true,
                           const std::vector<std::optional<std::string>>& parameters = {}) {
  try {
    Evaluated e(text, standard_null);
    if (!e.refusal.empty()) return "invalid: " + e.refusal;
    for (const auto& [column, value] : row) e.Set(column, value);
    e.evaluator.parameters = parameters;
    return Show(e.Run());
  } catch (const EKVNException& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
}

inline void ExpectAllOnRow(const std::vector<Case>& cases, const RowValues& row,
                           bool standard_null = true) {
  for (const Case& c : cases)
    EXPECT_EQ(EvalRow(c.expression, row, standard_null), c.expected)
        << c.expression << (standard_null ? " (standard NULL)" : " (NULL as cleared data)");
}

inline void ExpectAll(const std::vector<Case>& cases, bool standard_null = true) {
  for (const Case& c : cases)
    EXPECT_EQ(Eval(c.expression, standard_null), c.expected)
        << c.expression << (standard_null ? " (standard NULL)" : " (NULL as cleared data)");
}

// Texts that validation refuses on purpose: the refusal is checked, then the tree is typed by
// hand and evaluated, so the evaluator's rules still meet the operands (null ones above all)
// that only columns and parameters bring after validation.
inline void ExpectRefusedThenByHand(const std::vector<Case>& cases, bool standard_null = true) {
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.expression, standard_null).rfind("invalid: ", 0), 0u)
        << c.expression << " validated";
    EXPECT_EQ(Eval(c.expression, standard_null, Typing::kByHand), c.expected)
        << c.expression << (standard_null ? " (standard NULL)" : " (NULL as cleared data)");
  }
}

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_SQL_EVALUATOR_TEST_SUPPORT_H
