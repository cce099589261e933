// A compiled expression over one table T with a column of every type, two user functions and a
// text index, for tests that run the parser and then the validator's type and function rules.
// Column names say their type: c_char10 is a fixed Char(10), c_daymin an Interval Day To
// Minute. Nodes print as their text, name or a short call form in messages.
#ifndef TESTS_DBENGINE_SQL_TYPE_FIXTURE_H
#define TESTS_DBENGINE_SQL_TYPE_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "parse_error_helpers.h"
#include "tree_builders.h"

namespace kvn::test {

struct TypedColumn {
  const char* name;
  std::int32_t type;
  std::int32_t sub_type;
  std::int32_t length;
  std::int32_t scale;
};

inline constexpr TypedColumn kTypedColumns[] = {
    {"c_var20", 1, 0, 20, 0},   {"c_char10", 1, 130, 10, 0},  {"c_char5", 1, 130, 5, 0},
    {"c_guid", 1, 140, 38, 0},  {"c_varbyte", 2, 0, 8, 0},    {"c_byte", 2, 130, 4, 0},
    {"c_clob", 3, 150, 0, 0},   {"c_blob", 3, 0, 0, 0},       {"c_bool", 4, 0, 0, 0},
    {"c_small", 5, 0, 0, 0},    {"c_int", 6, 0, 0, 0},        {"c_big", 7, 0, 0, 0},
    {"c_float", 8, 0, 0, 0},    {"c_dec", 9, 0, 0, 2},        {"c_date", 10, 0, 0, 0},
    {"c_time", 11, 0, 0, 0},    {"c_stamp", 12, 0, 0, 0},     {"c_month", 13, 2, 0, 0},
    {"c_year", 13, 4, 0, 0},    {"c_ytm", 13, 6, 0, 0},       {"c_day", 14, 128, 0, 0},
    {"c_hour", 14, 64, 0, 0},   {"c_minute", 14, 32, 0, 0},   {"c_daymin", 14, 224, 0, 0},
    {"c_hoursec", 14, 112, 0, 0},
};

inline const TypedColumn* FindTypedColumn(const std::string& name) {
  for (const TypedColumn& column : kTypedColumns) {
    if (EqualsIgnoreCase(column.name, name)) return &column;
  }
  return nullptr;
}

class TypedExpression : public TKVNCompiledExpr {
 public:
  int opened = 0;
  int parameters_handed_out = 0;

  void GetTableName(const TKVNExprToken* node, std::string& name) override {
    TKVNCompiledExpr::GetTableName(node, name);
    if (name.empty()) name = "T";
  }
  // T's column of that name and its collation; nil when T has none.
  virtual const TypedColumn* FindColumn(const std::string& name, std::int32_t& collation) {
    const TypedColumn* column = FindTypedColumn(name);
    collation = column != nullptr && column->type == kTypeCharacter ? 3 : 0;
    return column;
  }
  bool TableHasColumn(const TKVNExprToken*, const TKVNExprToken* column) override {
    std::int32_t collation = 0;
    return FindColumn(column->Name, collation) != nullptr;
  }
  void BindName(TKVNExprToken* node, std::uint8_t kind) override {
    if (kind == kKindColumnRef) {
      std::int32_t collation = 0;
      const TypedColumn* column = FindColumn(node->Name, collation);
      if (column == nullptr) {
        RaiseError("unknown column " + node->Name, node->Line, node->Column);
        return;
      }
      node->DataType = column->type;
      node->SubType = column->sub_type;
      node->Length = column->length;
      node->Scale = column->scale;
      node->Collation = collation;
    } else if (kind == kKindCollationName) {
      node->Collation = 5;
    } else if (kind == kKindFunctionCall) {
      node->DataType = EqualsIgnoreCase(node->Name, "Greet") ? kTypeCharacter : kTypeInteger;
    }
  }
  bool HasTextIndex(const TKVNExprToken* node) override {
    return EqualsIgnoreCase(node->Name, "c_clob");
  }
  void OpenQualifiedDatabase(TKVNExprToken*) override { ++opened; }
  // Twice (Integer); Greet (VarChar, Integer).
  TKVNExprToken* GetFunctionParam(const std::string& name, std::int32_t index) override {
    std::int32_t type = 0;
    if (EqualsIgnoreCase(name, "Twice") && index == 0) type = kTypeInteger;
    if (EqualsIgnoreCase(name, "Greet") && index == 0) type = kTypeCharacter;
    if (EqualsIgnoreCase(name, "Greet") && index == 1) type = kTypeInteger;
    if (type == 0) return nullptr;
    auto* parameter = new TKVNExprToken();
    parameter->Kind = kKindParameterDeclaration;
    parameter->DataType = type;
    ++parameters_handed_out;
    return parameter;
  }
  void BuildText(const TKVNExprToken* node, bool, std::string& text, bool, bool) override {
    text = Print(node);
  }

  static std::string Print(const TKVNExprToken* node) {
    if (node == nullptr) return "";
    switch (node->Kind) {
      case kKindConstant: return node->Text;
      case kKindDynamicParameter: return "?";
      case kKindDataType:
        return DataTypeDeclaration(node->DataType, node->SubType, node->Length, node->Scale);
      case kKindBinary: return Print(node->Left()) + " op " + Print(node->Right());
      case kKindUnary: return "op " + Print(node->Left());
      case kKindFunctionCall:
      case kKindPredicate:
      case kKindRowValue: {
        std::string text = node->Name + "(";
        for (std::int32_t i = 0; i < node->ItemCount(); ++i)
          text += (i > 0 ? ", " : "") + Print(node->Item(i));
        return text + ")";
      }
      default: return node->Name;
    }
  }
};

// One parse and validation. Expressions are read with parameters, row values, aggregates,
// queries and CONTAINS allowed; a text starting with SELECT is read as a statement.
struct TypeRun {
  explicit TypeRun(std::string_view text, bool standard_nulls = true,
                   std::int32_t expected_type = 0, std::int32_t expected_sub_type = 0)
      : validator(standard_nulls) {
    expression.SetText(text);
    parser.Initialize(expression);
    if (text.substr(0, 6) == "SELECT") {
      expression.Tree = parser.ParseStatement(kSessionStatementOptions | kSubqueryParameters | kAllowRowValues |
                                              kAllowContains);
    } else {
      expression.Tree =
          parser.ParseExpression(kAllowParameters | kAllowRowValues | kAllowAggregates |
                                 kAllowQueries | kAllowContains | kAllowTableQualifier);
    }
    validator.SetExpression(&expression);
    validator.ExpectedType = expected_type;
    validator.ExpectedSubType = expected_sub_type;
    try {
      validator.Validate();
    } catch (const EKVNException& e) {
      EXPECT_EQ(kSyntaxErrorCode, e.ErrorCode());
      error = Unwrapped(e.ErrorMsg());
    }
  }

  TKVNExprToken* Root() const { return expression.Tree; }
  // The WHERE condition of a query; one on the single table T has moved to T's conditions.
  TKVNExprToken* Where() const { return WhereCondition(expression.Tree); }
  // The generated declaration of the query's n-th "?".
  const TKVNExprToken* Declaration(std::int32_t index) const {
    return expression.Tree->Item(kQueryParameters)->Item(index);
  }
  // The first select expression of a query, else the root.
  TKVNExprToken* Result() const {
    TKVNExprToken* root = expression.Tree;
    if (root != nullptr && root->Kind == kKindQuery)
      return root->Item(kQuerySelectList)->Item(0)->Item(0);
    return root;
  }

  TypedExpression expression;
  TKVNExprParser parser;
  TKVNExprValidater validator;
  std::string error;  // empty when the validation passed
};

// An expression and the attributes its root must end with.
struct ResultCase {
  const char* text;
  std::int32_t type;
  std::int32_t sub_type;
  std::int32_t length;
  std::int32_t scale;
};

inline void ExpectResults(std::initializer_list<ResultCase> cases) {
  for (const ResultCase& c : cases) {
    TypeRun run(c.text);
    ASSERT_EQ(run.error, "") << c.text;
    EXPECT_EQ(run.Root()->DataType, c.type) << c.text;
    EXPECT_EQ(run.Root()->SubType, c.sub_type) << c.text;
    EXPECT_EQ(run.Root()->Length, c.length) << c.text;
    EXPECT_EQ(run.Root()->Scale, c.scale) << c.text;
  }
}

// An expression and its validator message, empty when it passes.
struct MessageCase {
  const char* text;
  std::string message;
};

inline void ExpectMessages(std::initializer_list<MessageCase> cases) {
  for (const MessageCase& c : cases) EXPECT_EQ(TypeRun(c.text).error, c.message) << c.text;
}

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_SQL_TYPE_FIXTURE_H
