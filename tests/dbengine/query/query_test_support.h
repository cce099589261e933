// Local evaluator tests: SQL over one table Items, parsed by the real parser and typed by the
// real validator, with column references bound to their position in Items' rows (as the
// catalog binds them); Items' rows are row values over a row buffer. GroupRun stands in for
// the query step's grouping: each group starts with a result row of NULLs (position 0 is the
// row id's place), every source row is offered to the select columns that accumulate, and
// the others are evaluated once when the group ends.
#ifndef TESTS_DBENGINE_QUERY_QUERY_TEST_SUPPORT_H
#define TESTS_DBENGINE_QUERY_QUERY_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/expr_codes.h"
#include "tests/dbengine/sql/type_fixture.h"
#include "tests/support/row_layout_double.h"
#include "tests/support/session_services_double.h"

namespace kvn::test {

struct ItemsColumn {
  TypedColumn column;
  std::int32_t collation;
};

inline constexpr ItemsColumn kItemsColumns[] = {
    {{"grp", kTypeInteger, 0, 0, 0}, 0},
    {{"qty", kTypeInteger, 0, 0, 0}, 0},
    {{"small", kTypeSmallInt, 0, 0, 0}, 0},
    {{"big", kTypeBigInt, 0, 0, 0}, 0},
    {{"amount", kTypeDecimal, 0, 0, 2}, 0},
    {{"ratio", kTypeFloat, 0, 0, 0}, 0},
    {{"name", kTypeCharacter, kSubTypeVarying, 20, 0}, kCollationBinary},
    {{"name_ci", kTypeCharacter, kSubTypeVarying, 20, 0}, kCollationCaseInsensitive},
};

inline std::int32_t ItemsColumnIndex(std::string_view name) {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kItemsColumns)); ++i)
    if (EqualsIgnoreCase(kItemsColumns[i].column.name, std::string(name))) return i;
  return -1;
}

// Items: every query names it; its columns bind to their positions in the row.
class ItemsExpression : public TypedExpression {
 public:
  const TypedColumn* FindColumn(const std::string& name, std::int32_t& collation) override {
    const std::int32_t index = ItemsColumnIndex(name);
    if (index < 0) return nullptr;
    collation = kItemsColumns[index].collation;
    return &kItemsColumns[index].column;
  }
  void BindName(TKVNExprToken* node, std::uint8_t kind) override {
    TypedExpression::BindName(node, kind);
    if (kind == kKindColumnRef) node->Ordinal = ItemsColumnIndex(node->Name);
  }
};

inline std::unique_ptr<testing::RowLayoutDouble> ItemsLayout() {
  auto layout = std::make_unique<testing::RowLayoutDouble>();
  for (const ItemsColumn& c : kItemsColumns)
    layout->Add(c.column.name, c.column.type, c.column.sub_type, c.column.length, c.column.scale,
                c.collation);
  return layout;
}

// A row of Items: values by column name as text, nullopt for NULL; unnamed columns NULL.
class ItemsRow {
 public:
  ItemsRow() : layout_(ItemsLayout()), values_(*layout_) {}
  ItemsRow& Set(std::string_view column, const std::optional<std::string>& value) {
    TKVNValue& target = *values_.Value(ItemsColumnIndex(column));
    if (value.has_value())
      target.SetAsString(*value);
    else
      target.SetIsNull(true);
    return *this;
  }
  ItemsRow& Clear() {
    values_.SetAllNull();
    return *this;
  }
  TKVNRowValues& Values() { return values_; }
  testing::RowLayoutDouble& Layout() { return *layout_; }

 private:
  std::unique_ptr<testing::RowLayoutDouble> layout_;
  testing::RowValuesDouble values_;
};

// One statement or expression over Items, parsed and validated; error holds the message of
// either.
struct ItemsRun {
  explicit ItemsRun(std::string_view text, bool standard_null = true) : validator(standard_null) {
    expression.SetText(text);
    parser.Initialize(expression);
    try {
      if (text.substr(0, 6) == "SELECT")
        expression.Tree = parser.ParseStatement(kSessionStatementOptions | kSubqueryParameters |
                                                kAllowRowValues | kAllowContains);
      else
        expression.Tree =
            parser.ParseExpression(kAllowParameters | kAllowRowValues | kAllowAggregates |
                                   kAllowQueries | kAllowContains | kAllowTableQualifier);
      validator.SetExpression(&expression);
      validator.Validate();
    } catch (const EKVNException& e) {
      error = e.ErrorMsg();
    }
  }
  TKVNExprToken* Root() const { return expression.Tree; }
  TKVNExprToken* SelectList() const { return expression.Tree->Item(kQuerySelectList); }
  TKVNExprToken* Where() const { return WhereCondition(expression.Tree); }

  ItemsExpression expression;
  TKVNExprParser parser;
  TKVNExprValidater validator;
  std::string error;
};

inline std::string Shown(TKVNValue& value) { return value.IsNull() ? "NULL" : value.AsString(); }

// The grouping of the query step over a validated query's select list.
class GroupRun {
 public:
  GroupRun(TKVNLocalExprEvaluator& evaluator, TKVNEvaluatorContext& context,
           TKVNExprToken* select_list)
      : evaluator_(evaluator), context_(context), select_list_(select_list) {
    result_.Add(new TKVNContainedValue());  // the row id's place
    for (std::int32_t i = 0; i < select_list->ItemCount(); ++i) {
      const TKVNExprToken* column = select_list->Item(i);
      auto* value = new TKVNContainedValue();
      value->SetDataType(column->DataType);
      value->SetSubType(column->SubType);
      value->SetLength(column->Length);
      value->SetScale(column->Scale);
      value->SetCollation(column->Collation);
      result_.Add(value);
    }
    context_.ResultRow = &result_;
    evaluator_.Prepare(select_list_);
  }
  ~GroupRun() { evaluator_.Unprepare(select_list_); }

  void BeginGroup() { result_.SetAllNull(); }
  void Add(TKVNValues& row) {
    context_.CurrentRow = &row;
    for (std::int32_t i = 0; i < select_list_->ItemCount(); ++i) {
      TKVNExprToken* expression = select_list_->Item(i)->Item(0);
      if (Accumulates(*expression)) evaluator_.Evaluate(*expression);
    }
  }
  // The visible columns as text, in order.
  std::vector<std::string> EndGroup() {
    std::vector<std::string> shown;
    for (std::int32_t i = 0; i < select_list_->ItemCount(); ++i) {
      TKVNExprToken* column = select_list_->Item(i);
      TKVNExprToken* expression = column->Item(0);
      if (!Accumulates(*expression)) evaluator_.Evaluate(*expression);
      if (!TKVNExprValidater::IsHiddenColumn(column)) shown.push_back(Shown(*expression->Value));
    }
    return shown;
  }
  TKVNValues& Result() { return result_; }

 private:
  static bool Accumulates(const TKVNExprToken& expression) {
    if (expression.Kind != kKindFunctionCall) return false;
    switch (expression.Code) {
      case kFuncCount: case kFuncList: case kFuncMax: case kFuncMin: case kFuncSum:
      case kFuncSumOfSquares:
        return true;
      default:
        return false;
    }
  }

  TKVNLocalExprEvaluator& evaluator_;
  TKVNEvaluatorContext& context_;
  TKVNExprToken* select_list_;
  TKVNValues result_;
};

// A session, a database and an evaluator with a context installed for the test's life.
struct LocalSession {
  explicit LocalSession(bool standard_null = true)
      : database("Manual"), evaluator(standard_null, session), scope(evaluator, context) {
    context.SetDatabase(&database);
  }
  testing::SessionServicesDouble session;
  testing::DatabaseServicesDouble database;
  TKVNEvaluatorContext context;
  TKVNLocalExprEvaluator evaluator;
  TKVNContextScope scope;
};

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_QUERY_QUERY_TEST_SUPPORT_H
