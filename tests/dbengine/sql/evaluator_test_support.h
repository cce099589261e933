// Evaluator tests: an expression parsed by the real parser, typed by hand the way validation
// types it (TypeByHand stands in for the validator until it is joined to the evaluator), then
// evaluated; its result shown as text ("NULL" for a null value) or its 1011-style error code.
#ifndef TESTS_DBENGINE_SQL_EVALUATOR_TEST_SUPPORT_H
#define TESTS_DBENGINE_SQL_EVALUATOR_TEST_SUPPORT_H

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"
#include "platform/core/float_math.h"
#include "tree_builders.h"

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

// A parsed, hand-typed expression and its evaluator.
struct Evaluated {
  explicit Evaluated(std::string_view text, bool standard_null = true)
      : evaluator(standard_null) {
    expression.SetText(text);
    parser.Initialize(expression);
    tree.root = parser.ParseDisjunction(kAllowRowValues | kAllowQueries);
    parser.ExpectEndOfExpression(tree.root);
    TypeByHand(tree.root);
  }
  TKVNValue& Run() {
    evaluator.Evaluate(*tree.root);
    return *tree.root->Value;
  }
  TKVNCompiledExpr expression;
  TKVNExprParser parser;
  OwnedTree tree;
  TKVNExprEvaluator evaluator;
};

inline std::string Show(TKVNValue& value) { return value.IsNull() ? "NULL" : value.AsString(); }

// The result as text, or "error N" for an engine error, "math error" for the float library's.
inline std::string Eval(std::string_view text, bool standard_null = true) {
  try {
    Evaluated e(text, standard_null);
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

inline void ExpectAll(const std::vector<Case>& cases, bool standard_null = true) {
  for (const Case& c : cases)
    EXPECT_EQ(Eval(c.expression, standard_null), c.expected)
        << c.expression << (standard_null ? " (standard NULL)" : " (NULL as cleared data)");
}

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_SQL_EVALUATOR_TEST_SUPPORT_H
