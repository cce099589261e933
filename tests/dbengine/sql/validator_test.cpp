// The validator's frame against a compiled expression whose hooks know the manual's two tables
// (Contents, Documents) and a few more, count what is opened and released, and print nodes
// for messages: binding through scopes, outer queries, variables, parameters, cursors,
// statements and labels; generated parameter declarations; the true-test rewrite of filters;
// Unvalidate releasing what validation acquired; the message forms.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "dbengine/sql/validator_nodes.h"
#include "parse_error_helpers.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::Unwrapped;

// One column of the fake catalog. BindName copies type and sub_type onto a column node that
// resolves to this entry, so these values are what the tests later read back as DataType.
struct ColumnDef {
  const char* name;
  std::int32_t type;
  std::int32_t sub_type;
};

struct TableDef {
  const char* name;
  std::vector<ColumnDef> columns;
};

// The list is a function-local static, built on the first call and never changed. The pointers
// that FindTable and FindColumn hand out into it therefore stay valid for the whole run.
const std::vector<TableDef>& Tables() {
  static const std::vector<TableDef> tables = {
      {"Contents",
       {{"_ID", kTypeInteger, 0},
        {"_Book", kTypeCharacter, 0},
        {"_Chapter", kTypeCharacter, 0},
        {"_Page", kTypeCharacter, 0},
        {"_Title", kTypeCharacter, 0},
        {"_Link", kTypeInteger, 0},
        {"_Sort", kTypeInteger, 0},
        {"_Developer", kTypeBoolean, 0}}},
      {"Documents",
       {{"_fkContents", kTypeInteger, 0},
        {"_fkUser", kTypeCharacter, 0},
        {"_Document", kTypeLargeObject, kSubTypeClob}}},
      {"Customers", {{"ID", kTypeInteger, 0}, {"Name", kTypeCharacter, 0}}},
      {"Orders", {{"ID", kTypeInteger, 0}, {"CustomerID", kTypeInteger, 0}, {"Paid", kTypeBoolean, 0}}},
  };
  return tables;
}

// Looks a table up without regard to letter case. An unknown name gives null, and FindColumn
// accepts that null, so the two can be chained without a check in between.
const TableDef* FindTable(const std::string& name) {
  for (const TableDef& table : Tables()) {
    if (EqualsIgnoreCase(table.name, name)) return &table;
  }
  return nullptr;
}

const ColumnDef* FindColumn(const TableDef* table, const std::string& name) {
  // An unknown table counts as a table without columns. TableHasColumn and BindName rely on this
  // when they pass the result of FindTable straight in.
  if (table == nullptr) return nullptr;
  for (const ColumnDef& column : table->columns) {
    if (EqualsIgnoreCase(column.name, name)) return &column;
  }
  return nullptr;
}

// The hooks of a session's compiled expression, answered from the tables above. A filter
// expression names its table in filter_table, as a cursor filter's hooks would.
class FakeExpression : public TKVNCompiledExpr {
 public:
  std::string filter_table;
  std::map<const TKVNExprToken*, int> held;  // OpenQualifiedDatabase minus Close, per node
  int opened = 0;
  int closed = 0;
  int entered = 0;
  int left = 0;
  std::vector<std::string> column_refs;
  std::vector<std::string> function_refs;
  std::vector<std::string> table_refs;

  // Each node is checked on its own, since the sum alone could hide a mistake: one entry opened
  // but not closed (+1) and another closed twice (-1) add up to 0. A failed check names the node
  // and lets the loop go on.
  int Balance() const {
    int sum = 0;
    for (const auto& [node, count] : held) {
      EXPECT_EQ(0, count) << "node " << node->Name;
      sum += count;
    }
    return sum;
  }

  // The lookup uses the entry's table name, not its alias, and only the fake tables count. An
  // entry with any other name, such as a derived table's, is reported as having no columns.
  bool TableHasColumn(const TKVNExprToken* table, const TKVNExprToken* column) override {
    return FindColumn(FindTable(table->Name), column->Name) != nullptr;
  }
    // The base class answers first. filter_table steps in only when that answer is empty and the
    // node stands outside any query, so a column inside a query can't be taken for one of the
    // filter's table.
    void GetTableName(const TKVNExprToken* node, std::string& name) override {
    TKVNCompiledExpr::GetTableName(node, name);
    if (name.empty() && EnclosingQuery(node) == nullptr) name = filter_table;
  }
  // Stands in for the catalog, choosing by the kind passed in. FROM entries must name a known
  // table unless they are derived, columns get their type, collation names and function calls get
  // fixed values, and other kinds pass through untouched.
  void BindName(TKVNExprToken* node, std::uint8_t kind) override {
    switch (kind) {
      case kKindFromEntry:
        if (!IsDerivedTableEntry(node) && FindTable(node->Name) == nullptr)
          RaiseError("unknown table " + node->Name, node->Line, node->Column);
        break;
      case kKindColumnRef: {
        // A column of a derived table is typed integer without a look at the subquery's select
        // list. Tests that use such columns can therefore check binding but not the type.
        if (node->Bound != nullptr && IsDerivedTableEntry(node->Bound)) {
          node->SetDataType(kTypeInteger);
          break;
        }
        // A bound column takes its table from the entry it is bound to. An unbound one falls back
        // on GetTableName, which is how a filter works: for _Sort with filter_table Contents, the
        // entry {"_Sort", kTypeInteger, 0} is found and the node becomes an integer.
        std::string table = node->Bound != nullptr ? node->Bound->Name : std::string();
        if (table.empty()) GetTableName(node, table);
        const ColumnDef* column = FindColumn(FindTable(table), node->Name);
        if (column == nullptr) {
          RaiseError("unknown column " + node->Name, node->Line, node->Column);
          return;
        }
        node->SetDataType(column->type);
        node->SetSubType(column->sub_type);
        break;
      }
      case kKindCollationName:
        // An arbitrary marker value. CollateNameIsBoundAndGivesTheCollation looks for this same 7
        // on the select expression, so the two must change together.
        node->Collation = 7;
        break;
      case kKindFunctionCall:
        node->SetDataType(kTypeInteger);
        break;
      default:
        break;
    }
  }
  // held is keyed by the node's address and starts at 0, so a node that is closed without having
  // been opened ends at -1. Several Unvalidate tests skip validation and read only closed, where
  // that doesn't matter.
  void OpenQualifiedDatabase(TKVNExprToken* node) override {
    ++opened;
    ++held[node];
  }
  void CloseQualifiedDatabase(TKVNExprToken* node) override {
    ++closed;
    --held[node];
  }
  void EnterDatabase(TKVNExprToken*) override { ++entered; }
  void LeaveDatabase(TKVNExprToken*) override { ++left; }
  void AddColumnReference(TKVNExprToken* node) override { column_refs.push_back(node->Name); }
  void AddFunctionReference(TKVNExprToken* node) override {
    function_refs.push_back(std::to_string(node->Code));
  }
  void AddTableReference(TKVNExprToken* node) override { table_refs.push_back(node->Name); }
  // Messages quote whatever Print returns, so the expected strings in the tests follow Print's
  // format and not the original SQL text. The flags are ignored.
  void BuildText(const TKVNExprToken* node, bool, std::string& text, bool, bool) override {
    text = Print(node);
  }

  // A plain rendering for messages and comparisons. Constants appear without quotes ('x' prints as
  // x), no parentheses are added, and a node without a name, such as a row value, prints as an
  // empty string.
  static std::string Print(const TKVNExprToken* node) {
    if (node == nullptr) return "";
    switch (node->Kind) {
      case kKindConstant:
        return node->Text;
      case kKindDynamicParameter:
        return "?";
      case kKindBinary: {
        // Indexed directly by the operator code, so the order has to match the numbering of the
        // operator constants. The table covers codes 0 to 15, and a binary node with a higher code
        // would read past its end.
        static const char* const kSigns[] = {"", "+", "AND", "/", "=", ">=", ">", "<=",
                                             "<", "MOD", "*", "<>", "-", "NOT", "OR", "-"};
        return Print(node->Left()) + " " + kSigns[node->Code] + " " + Print(node->Right());
      }
      case kKindUnary:
        return (node->Code == kOpNot ? "NOT " : "-") + Print(node->Left());
      default:
        // SchemaName holds the qualifier when there is one, which is why a column written as
        // x._Title shows up in a message with its prefix.
        return node->SchemaName.empty() ? node->Name : node->SchemaName + "." + node->Name;
    }
  }
};

// One expression with its own parser and validator, as a session holds them.
struct Fixture {
  explicit Fixture(std::string_view text) { expression.SetText(text); }

  // The tree is stored in the expression, where the validator finds it, and also returned so that
  // a test can keep pointers to nodes before validation and look at the same nodes afterwards.
  TKVNExprToken* ParseQuery() {
    parser.Initialize(expression);
    expression.Tree = parser.ParseStatement(kSessionStatementOptions | kSubqueryParameters |
                                            kAllowRowValues);
    return expression.Tree;
  }
  TKVNExprToken* ParseExpression(std::int32_t options = kAllowParameters | kAllowRowValues) {
    parser.Initialize(expression);
    // The table qualifier option is added whatever the caller passes, so names like c._Title parse
    // in standalone expressions too.
    expression.Tree = parser.ParseExpression(options | kAllowTableQualifier);
    return expression.Tree;
  }
  TKVNExprToken* ParseBlock() {
    parser.Initialize(expression);
    expression.Tree = parser.ParseBeginBlock(kScriptOptions);
    return expression.Tree;
  }

  void Validate() {
    // One of the Parse methods has to run first, or Tree has to be set by hand. Tests that need
    // FilterMode, ExpectedType or NewParameterCode make these two calls themselves and set the
    // field in between.
    validator.SetExpression(&expression);
    validator.Validate();
  }
  // The validator's message without the expression's wrapping.
  std::string ErrorOf(const std::function<void()>& run) {
    // Checks the error code as well as returning the message. If nothing is thrown, the failure is
    // recorded and an empty string comes back, so the test continues to its next check. An
    // exception of another type passes through to the test framework.
    try {
      run();
    } catch (const EKVNException& e) {
      EXPECT_EQ(kSyntaxErrorCode, e.ErrorCode());
      return Unwrapped(e.ErrorMsg());
    }
    ADD_FAILURE() << "no error";
    return {};
  }
  std::string ValidateError() {
    return ErrorOf([&] { Validate(); });
  }

  // Members are destroyed in reverse order, so the parser and the validator, which both work on
  // this expression, are gone before it is.
  FakeExpression expression;
  TKVNExprParser parser;
  TKVNExprValidater validator{false};
};

TKVNExprToken* SelectExpression(const TKVNExprToken* query, int index) {
  // Each entry of the select list is a wrapper whose item 0 is the expression itself. The tree is
  // read at the time of the call, so after validation this returns the node that stands there
  // then.
  return query->Item(kQuerySelectList)->Item(index)->Item(0);
}

TKVNExprToken* FromItem(const TKVNExprToken* query, int index) {
  return query->Item(kQueryFrom)->Item(index);
}

using test::WhereCondition;

// The statements of a block (item 1).
TKVNExprToken* BlockStatement(const TKVNExprToken* block, int index) {
  return block->Item(kBlockStatements)->Item(index);
}

// A routine node of the kind around a parsed body: [parameters, nil, nil, nil, nil, body].
TKVNExprToken* Routine(std::uint8_t kind, const std::string& name, TKVNExprToken* body) {
  TKVNExprToken* routine = test::Node(kind);
  routine->Name = name;
  routine->AddItem(test::Container());
  // Fills slots 1 to 4 with null so that the body lands at index kRoutineBody, where the validator
  // looks for it. The empty slots also let a test put a module in later with SetItem.
  for (int i = 1; i < kRoutineBody; ++i) routine->AddItem(nullptr);
  routine->AddItem(body);
  return routine;
}

// ---- Columns ----

TEST(ValidatorColumns, UnqualifiedColumnsBindToTheEntryThatHasThem) {
  // Each of the four columns exists in just one of the two tables, so the column name alone
  // decides the entry it binds to.
  Fixture f("SELECT _Title, _Document FROM Contents, Documents WHERE _ID = _fkContents");
  TKVNExprToken* query = f.ParseQuery();
  f.Validate();
  EXPECT_EQ(FromItem(query, 0), SelectExpression(query, 0)->Bound);
  EXPECT_EQ(FromItem(query, 1), SelectExpression(query, 1)->Bound);
  EXPECT_EQ(kTypeLargeObject, SelectExpression(query, 1)->DataType);
  // The equality of the two tables is the condition of the join between them.
  const TKVNExprToken* where = FromItem(query, 0)->Item(kFromJoins)->Item(0)->Item(0);
  EXPECT_EQ(FromItem(query, 0), where->Left()->Bound);
  EXPECT_EQ(FromItem(query, 1), where->Right()->Bound);
  // Each column is reported once, in the order of the walk: the select list first, then the
  // condition, left side before right.
  EXPECT_EQ((std::vector<std::string>{"_Title", "_Document", "_ID", "_fkContents"}),
            f.expression.column_refs);
  EXPECT_EQ((std::vector<std::string>{"Contents", "Documents"}), f.expression.table_refs);
}

TEST(ValidatorColumns, QualifierTriesTheAliasFirstAndTheTableNameSecond) {
  // _Title exists only in Contents, which is the second entry. The alias c picks that entry
  // although the first one carries Contents as its alias.
  Fixture by_alias("SELECT c._Title FROM Documents Contents, Contents c");
  TKVNExprToken* query = by_alias.ParseQuery();
  by_alias.Validate();
  EXPECT_EQ(FromItem(query, 1), SelectExpression(query, 0)->Bound);

  // Contents is the alias of the first entry; phase 1 takes it before the table's name.
  Fixture alias_wins("SELECT Contents._fkUser FROM Documents Contents, Contents c");
  query = alias_wins.ParseQuery();
  alias_wins.Validate();
  // _fkUser is a column of Documents. Had the qualifier been matched against table names first, it
  // would have led to entry 1, whose table has no such column.
  EXPECT_EQ(FromItem(query, 0), SelectExpression(query, 0)->Bound);

  // No entry has Contents as its alias here, so the second phase matches the table name, and the
  // name stays usable although the table was given the alias c.
  Fixture by_name("SELECT Contents._Title FROM Contents c");
  query = by_name.ParseQuery();
  by_name.Validate();
  EXPECT_EQ(FromItem(query, 0), SelectExpression(query, 0)->Bound);
  EXPECT_EQ(kTypeCharacter, SelectExpression(query, 0)->DataType);

  Fixture unknown("SELECT x._Title FROM Contents c");
  unknown.ParseQuery();
  EXPECT_EQ("Expected column name expression but instead found x._Title",
            unknown.ValidateError());
}

// _Link is in neither Customers nor Documents, so the search goes out two levels to Contents. Both
// subqueries crossed on the way get kQueryMarked, while the outermost query keeps kCodePlain
// because the column is its own.
TEST(ValidatorColumns, ColumnOfAnOuterQueryMarksEveryQueryOnTheWayCorrelated) {
  Fixture f(
      "SELECT _Title FROM Contents WHERE _ID IN (SELECT _fkContents FROM Documents WHERE "
      "_fkUser IN (SELECT Name FROM Customers WHERE ID = _Link))");
  TKVNExprToken* query = f.ParseQuery();
  f.Validate();
  TKVNExprToken* middle = WhereCondition(query)->Item(1);
  ASSERT_EQ(kKindQuery, middle->Kind);
  TKVNExprToken* inner = WhereCondition(middle)->Item(1);
  ASSERT_EQ(kKindQuery, inner->Kind);
  const TKVNExprToken* link = WhereCondition(inner)->Right();
  EXPECT_EQ(FromItem(query, 0), link->Bound);
  EXPECT_EQ(kQueryMarked, inner->Code);
  EXPECT_EQ(kQueryMarked, middle->Code);
  EXPECT_EQ(kCodePlain, query->Code);
  // A column of the inner query's own table leaves the queries as they are.
  Fixture own("SELECT _Title FROM Contents WHERE _ID IN (SELECT _fkContents FROM Documents)");
  query = own.ParseQuery();
  own.Validate();
  // kQueryNested is the code of a subquery that refers to nothing outside itself. Together with
  // the case above, this shows that only an outer reference changes it.
  EXPECT_EQ(kQueryNested, WhereCondition(query)->Item(1)->Code);
}

// A bare star belongs to no single entry, so it stays unbound and no column reference is reported.
// With the qualifier d there is one entry to bind to, found through its alias.
TEST(ValidatorColumns, StarIsBoundOnlyWithATableQualifier) {
  Fixture plain("SELECT * FROM Contents");
  TKVNExprToken* query = plain.ParseQuery();
  plain.Validate();
  EXPECT_EQ(nullptr, SelectExpression(query, 0)->Bound);
  EXPECT_TRUE(plain.expression.column_refs.empty());

  Fixture qualified("SELECT d.* FROM Contents, Documents d");
  query = qualified.ParseQuery();
  qualified.Validate();
  EXPECT_EQ(FromItem(query, 1), SelectExpression(query, 0)->Bound);
}

TEST(ValidatorColumns, AnUnknownNameWithoutATableIsNamedByWhereItStands) {
  // Outside any query the name could only have been a variable.
  Fixture alone("Foo + 1");
  alone.ParseExpression();
  EXPECT_EQ(
      "Expected array variable name, array variable element name, or variable name expression "
      "but instead found Foo",
      alone.ValidateError());

  // A query whose FROM list names no table fails on that before any column is looked up.
  Fixture f("");
  // The query is built by hand to get an empty FROM list. The expected message ends in a blank
  // because the node it quotes prints as an empty string.
  TKVNExprToken* query = test::Query();
  f.expression.Tree = query;
  test::AddSelectColumn(query, test::Column("Foo"));
  EXPECT_EQ("Expected table name but instead found ", f.ValidateError());

  // A filter's hooks name its table; the name is then the hook's to bind.
  Fixture filter("_Sort + 1");
  // Must be set before validation, since BindName reads it while the column is being bound. This
  // is the same kind of expression as Foo + 1 above, but with a table name available the column is
  // typed instead of refused.
  filter.expression.filter_table = "Contents";
  TKVNExprToken* sum = filter.ParseExpression();
  filter.Validate();
  EXPECT_EQ(kKindColumnRef, sum->Left()->Kind);
  EXPECT_EQ(kTypeInteger, sum->Left()->DataType);
}

TEST(ValidatorColumns, RowReferenceThatTheHookLeavesUnboundIsRefused) {
  // The hook turns the column into a catalog column reference but sets no Bound. That is the case
  // under test: after the hook has run, the validator must notice the missing binding and refuse
  // the node.
  struct RowExpression : FakeExpression {
    void ResolveRowReference(TKVNExprToken* node) override { node->Kind = kKindCatalogColumnRef; }
  };
  TKVNExprValidater validator(false);
  RowExpression expression;
  expression.filter_table = "Contents";
  expression.Tree = test::Column("_Sort");
  validator.SetExpression(&expression);
  try {
    validator.Validate();
    FAIL();
  } catch (const EKVNException& e) {
    EXPECT_EQ(
        "Invalid expression _Sort found, the column reference must be prefaced with a row "
        "identifier",
        Unwrapped(e.ErrorMsg()));
  }
}

TEST(ValidatorColumns, CollateNameIsBoundAndGivesTheCollation) {
  Fixture f("SELECT _Title COLLATE ANSI_NOCASE FROM Contents");
  TKVNExprToken* query = f.ParseQuery();
  f.Validate();
  EXPECT_EQ(7, SelectExpression(query, 0)->Collation);
}

// ---- Blocks: variables, parameters, cursors, statements, labels ----

TEST(ValidatorBlocks, ColumnNamesInABlockAreVariablesFirst) {
  // Two blocks that both declare a, with different types, and an array that only the outer block
  // declares. The type found on each reference shows which declaration was reached.
  Fixture f(
      "BEGIN DECLARE a INTEGER; DECLARE arr VARCHAR(20) ARRAY[5];\n"
      "SET a = arr[a];\n"
      "BEGIN DECLARE a BOOLEAN; SET a = arr; END;\n"
      "END");
  TKVNExprToken* block = f.ParseBlock();
  // ValidateNode is called on single nodes instead of validating the whole tree, so each check
  // depends only on how that one name is bound. SetExpression still has to come first.
  f.validator.SetExpression(&f.expression);
  TKVNExprToken* outer_set = BlockStatement(block, 0)->Item(0);
  TKVNExprToken* target = outer_set->Left();
  TKVNExprToken* element = outer_set->Right();
  f.validator.ValidateNode(target);
  f.validator.ValidateNode(element);
  const TKVNExprToken* outer_a = block->Item(kBlockDeclarations)->Item(0)->Item(0)->Item(0);
  EXPECT_EQ(kKindTargetVariable, target->Kind);
  EXPECT_EQ(outer_a, target->Bound);
  EXPECT_EQ(kTypeInteger, target->DataType);
  // The array is declared as VARCHAR(20) ARRAY[5]. With a subscript the node becomes one element
  // and takes the element's type; without one, as in the inner SET, it becomes a reference to the
  // whole array.
  EXPECT_EQ(kKindSubscriptedTarget, element->Kind);
  EXPECT_EQ(kTypeCharacter, element->DataType);
  // The subscript is a variable as well.
  EXPECT_EQ(kKindTargetVariable, element->Item(0)->Item(0)->Kind);

  TKVNExprToken* inner_set = BlockStatement(BlockStatement(block, 1), 0)->Item(0);
  f.validator.ValidateNode(inner_set->Left());
  f.validator.ValidateNode(inner_set->Right());
  EXPECT_EQ(kTypeBoolean, inner_set->Left()->DataType);  // the inner a hides the outer one
  // The inner block has no arr, so the search continues in the outer block's declarations.
  EXPECT_EQ(kKindArrayReference, inner_set->Right()->Kind);
}

TEST(ValidatorBlocks, UnknownAndMisusedVariables) {
  Fixture f(
      "BEGIN DECLARE a INTEGER; DECLARE arr INTEGER ARRAY[3];\n"
      "SET a = b; SET a = a[1]; SET a = arr + 1; END");
  TKVNExprToken* block = f.ParseBlock();
  f.validator.SetExpression(&f.expression);
  // Validates only the right side of one SET statement. Each error ends the validation it occurs
  // in, so every faulty statement needs a run of its own.
  const auto error_of = [&](int index) {
    return f.ErrorOf([&] { f.validator.ValidateNode(BlockStatement(block, index)->Item(0)->Right()); });
  };
  EXPECT_EQ(
      "Expected array variable name, array variable element name, or variable name expression "
      "but instead found b",
      error_of(0));
  // A subscript on a plain variable binds nothing; a required binding then fails.
  TKVNExprToken* subscripted = BlockStatement(block, 1)->Item(0)->Right();
  subscripted->Kind = kKindSubscriptedTarget;
  EXPECT_EQ("Invalid expression a found, the referenced variable does not exist", error_of(1));
  EXPECT_EQ("Invalid expression arr found, array references not allowed", error_of(2));

  // Outside a query there is no parameter list that could take a generated declaration, so the
  // question mark has nothing to bind to. Inside a query the same node would get a declaration.
  Fixture outside("? + 1");
  outside.ParseExpression();
  EXPECT_EQ("Invalid expression ? found, the referenced dynamic parameter does not exist",
            outside.ValidateError());
}

// Amount is not declared in the block, so the lookup moves on to the parameters of the enclosing
// procedure. The declaration is spelled AMOUNT while the text says Amount, which shows that the
// match ignores letter case.
TEST(ValidatorBlocks, RoutineParametersAfterVariables) {
  Fixture f("BEGIN DECLARE a INTEGER; SET a = Amount + a; END");
  TKVNExprToken* body = f.ParseBlock();
  TKVNExprToken* procedure = Routine(kKindProcedure, "Tally", body);
  TKVNExprToken* amount = test::Node(kKindParameterDeclaration, kParamIn);
  amount->Name = "AMOUNT";
  amount->SetDataType(kTypeDecimal);
  amount->SetScale(2);
  procedure->Item(kRoutineParameters)->AddItem(amount);
  f.expression.Tree = procedure;
  f.validator.SetExpression(&f.expression);
  TKVNExprToken* sum = BlockStatement(body, 0)->Item(0)->Right();
  f.validator.ValidateNode(sum->Left());
  EXPECT_EQ(kKindParameterReference, sum->Left()->Kind);
  EXPECT_EQ(amount, sum->Left()->Bound);
  EXPECT_EQ(kTypeDecimal, sum->Left()->DataType);
  // The scale comes from the declaration along with the type. Without it, the reference would not
  // carry the two decimals that the parameter was declared with.
  EXPECT_EQ(2, sum->Left()->Scale);

  // The node already has the kind of a parameter reference, so a parameter is the only thing it
  // may bind to. It is added to the body because the search for the routine starts from the node's
  // place in the tree.
  TKVNExprToken* missing = test::Node(kKindParameterReference);
  missing->Name = "Rate";
  body->Item(kBlockStatements)->AddItem(missing);
  EXPECT_EQ("Invalid expression Rate found, the referenced parameter does not exist",
            f.ErrorOf([&] { f.validator.ValidateNode(missing); }));
}

// The cursor is declared for q, and q itself is declared nowhere else. EXECUTE q therefore binds
// to the statement node held as item 1 of the cursor's declaration, while EXECUTE s binds to an
// ordinary statement declaration.
TEST(ValidatorBlocks, CursorsAndStatementsBindToTheirDeclarations) {
  Fixture f(
      "BEGIN DECLARE s STATEMENT; DECLARE c CURSOR FOR q;\n"
      "OPEN c; EXECUTE s; EXECUTE q; CLOSE d; EXECUTE z; END");
  TKVNExprToken* block = f.ParseBlock();
  f.validator.SetExpression(&f.expression);
  const TKVNExprToken* declarations = block->Item(kBlockDeclarations);
  const TKVNExprToken* s = declarations->Item(0)->Item(0)->Item(0);
  const TKVNExprToken* c = declarations->Item(1)->Item(0)->Item(0);
  ASSERT_EQ(kKindCursorDeclaration, c->Kind);
  // The first three statements must bind without an error. The last two, CLOSE d and EXECUTE z,
  // name nothing declared and are checked one at a time below.
  for (int i = 0; i < 3; ++i) f.validator.ValidateNode(BlockStatement(block, i)->Item(0));
  EXPECT_EQ(c, BlockStatement(block, 0)->Item(0)->Bound);
  EXPECT_EQ(s, BlockStatement(block, 1)->Item(0)->Bound);
  EXPECT_EQ(c->Item(1), BlockStatement(block, 2)->Item(0)->Bound);
  EXPECT_EQ("Invalid expression d found, the referenced cursor does not exist",
            f.ErrorOf([&] { f.validator.ValidateNode(BlockStatement(block, 3)->Item(0)); }));
  EXPECT_EQ("Invalid expression z found, the referenced statement does not exist",
            f.ErrorOf([&] { f.validator.ValidateNode(BlockStatement(block, 4)->Item(0)); }));
}

TEST(ValidatorBlocks, LabelsBindToBlocksAndLoops) {
  Fixture f(
      "BEGIN\n"
      "LOOP LEAVE; END LOOP;\n"
      "outer: BEGIN ITERATE outer; END;\n"
      "lp: WHILE TRUE DO ITERATE lp; END WHILE lp;\n"
      "BEGIN LEAVE; END;\n"
      "LEAVE nowhere;\n"
      "LOOP ITERATE; END LOOP;\n"
      "END");
  TKVNExprToken* block = f.ParseBlock();
  f.validator.SetExpression(&f.expression);
  TKVNExprToken* loop = BlockStatement(block, 0);
  // The body of a LOOP is its item 0, while that of the WHILE further down is item 1.
  // BlockStatement then takes the statement from that body.
  TKVNExprToken* leave = BlockStatement(loop->Item(0), 0);
  f.validator.BindLabel(leave);
  EXPECT_EQ(loop, leave->Bound);

  TKVNExprToken* labelled = BlockStatement(block, 1);
  // The label is found, but it belongs to a plain BEGIN block. ITERATE needs something to repeat,
  // so finding the label is not enough.
  EXPECT_EQ("Invalid expression outer found, ITERATE not allowed in non-looping statement block",
            f.ErrorOf([&] { f.validator.BindLabel(BlockStatement(labelled, 0)); }));

  TKVNExprToken* loop_while = BlockStatement(block, 2);
  TKVNExprToken* iterate = BlockStatement(loop_while->Item(1), 0);
  f.validator.BindLabel(iterate);
  // The same ITERATE with a label is accepted here because lp names a WHILE loop. The binding goes
  // to the loop node itself, not to the block inside it.
  EXPECT_EQ(loop_while, iterate->Bound);

  TKVNExprToken* inner_block = BlockStatement(block, 3);
  TKVNExprToken* leave_block = BlockStatement(inner_block, 0);
  f.validator.BindLabel(leave_block);
  EXPECT_EQ(inner_block, leave_block->Bound);

  EXPECT_EQ("Invalid expression nowhere found, the referenced label does not exist",
            f.ErrorOf([&] { f.validator.BindLabel(BlockStatement(block, 4)); }));
  // An unlabelled ITERATE reaches the outer BEGIN block before any loop would.
  TKVNExprToken* plain_iterate = BlockStatement(BlockStatement(block, 5)->Item(0), 0);
  f.validator.BindLabel(plain_iterate);
  EXPECT_EQ(BlockStatement(block, 5), plain_iterate->Bound);

  TKVNExprToken* lone = test::Node(kKindProcedural, kProcLeave);
  // lone is in no expression's tree, so the test has to hold it itself. It has no parent either,
  // so no enclosing block can be found, and as it has no label name, the message shows two blanks
  // in a row.
  test::OwnedTree owned(lone);
  EXPECT_EQ("Invalid expression  found, ITERATE or LEAVE not allowed outside of block",
            f.ErrorOf([&] { f.validator.BindLabel(lone); }));
}

// RETRY stands inside a loop, inside an inner block, inside the outer block, and binds to the
// outer one. An unlabelled LEAVE at the same place would take the loop. The block is parsed with
// kErrorTriggerOptions instead of through ParseBlock.
TEST(ValidatorBlocks, RetryBindsToTheOutermostBlock) {
  Fixture f("BEGIN BEGIN LOOP RETRY; END LOOP; END; END");
  f.parser.Initialize(f.expression);
  TKVNExprToken* block = f.parser.ParseBeginBlock(kErrorTriggerOptions);
  f.expression.Tree = block;
  TKVNExprToken* retry = BlockStatement(BlockStatement(BlockStatement(block, 0), 0)->Item(0), 0);
  ASSERT_EQ(kProcRetry, retry->Code);
  f.validator.SetExpression(&f.expression);
  f.validator.BindLabel(retry);
  EXPECT_EQ(block, retry->Bound);
}

// ---- Dynamic parameters ----

TEST(ValidatorParameters, EveryQuestionMarkIsDeclaredInTheOutermostQuery) {
  Fixture f(
      "SELECT _Title FROM Contents WHERE _ID = ? AND _Link IN "
      "(SELECT _fkContents FROM Documents WHERE _fkUser = ?) AND _Sort = ?");
  TKVNExprToken* query = f.ParseQuery();
  f.Validate();
  // The middle question mark stands in the subquery, yet its declaration is expected here. The
  // order follows the text: _ID = ? is the first, _fkUser = ? the second and _Sort = ? the third.
  const TKVNExprToken* declarations = query->Item(kQueryParameters);
  ASSERT_EQ(3, declarations->ItemCount());
  for (int i = 0; i < 3; ++i) {
    const TKVNExprToken* declaration = declarations->Item(i);
    EXPECT_EQ(kKindGeneratedParameter, declaration->Kind);
    EXPECT_EQ(kParamIn, declaration->Code);
    // Ordinals count from 0 and names from 1, so the third parameter has ordinal 2 and the name
    // Parameter3.
    EXPECT_EQ(i, declaration->Ordinal);
    EXPECT_EQ("Parameter" + std::to_string(i + 1), declaration->Name);
  }
  // AND groups to the left, giving (A AND B) AND C. Right() is therefore _Sort = ?, and
  // Left()->Right() is the IN whose item 1 is the subquery. The subquery's own parameter list must
  // stay empty, although its question mark is bound.
  const TKVNExprToken* where = WhereCondition(query);
  EXPECT_EQ(declarations->Item(2), where->Right()->Right()->Bound);
  const TKVNExprToken* subquery = where->Left()->Right()->Item(1);
  EXPECT_EQ(0, subquery->Item(kQueryParameters)->ItemCount());
  EXPECT_EQ(declarations->Item(1), WhereCondition(subquery)->Right()->Bound);

  // A new validation numbers from 1 again, with the code the caller asks for.
  Fixture out("SELECT _Title FROM Contents WHERE _ID = ?");
  query = out.ParseQuery();
  out.validator.SetExpression(&out.expression);
  // Set after SetExpression and before Validate, so that it applies to the declarations this run
  // generates.
  out.validator.NewParameterCode = kParamOut;
  out.validator.Validate();
  EXPECT_EQ(kParamOut, query->Item(kQueryParameters)->Item(0)->Code);
  EXPECT_EQ("Parameter1", query->Item(kQueryParameters)->Item(0)->Name);
  // The counter holds the next free number, not the number of parameters. After Parameter1 it
  // stands at 2.
  EXPECT_EQ(2, out.validator.ParameterCounter);
}

// NOT takes a boolean, so the type of its operand is known and goes into the declaration. A minus
// sign fits several types and gives no single answer, so the parameter under it is refused, even
// though it is compared with an integer column.
TEST(ValidatorParameters, NotGivesBooleanAndNegationCannotInfer) {
  Fixture f("SELECT _Title FROM Contents WHERE NOT ?");
  TKVNExprToken* query = f.ParseQuery();
  f.Validate();
  const TKVNExprToken* declaration = query->Item(kQueryParameters)->Item(0);
  EXPECT_EQ(kTypeBoolean, declaration->DataType);
  EXPECT_EQ(kTypeBoolean, WhereCondition(query)->Left()->DataType);

  Fixture negated("SELECT _Title FROM Contents WHERE _Sort = -?");
  negated.ParseQuery();
  EXPECT_EQ("Invalid expression ? found, dynamic parameter type cannot be inferred",
            negated.ValidateError());

  Fixture row("");
  // A row value can't be negated. It is built by hand and has no name, which is why the message
  // shows nothing between "expression" and "found".
  row.expression.Tree =
      test::Unary(kOpNegate, test::Row({test::Constant("1"), test::Constant("2")}));
  EXPECT_EQ("Invalid expression  found, row values not allowed", row.ValidateError());
}

// ---- Filters ----

struct FilterCase {
  const char* text;
  const char* shown;  // the condition after validation
};

TEST(ValidatorFilters, BooleanAndIntegerLeavesOfConditionsBecomeTrueTests) {
  // Only a bare boolean or integer leaf gets "= TRUE". NOT, AND and OR are walked through: in the
  // second case the leaf below NOT is rewritten, not NOT itself. A comparison such as _Sort = 1 is
  // already a condition, and a character column is left alone.
  const FilterCase cases[] = {
      {"_Developer", "_Developer = TRUE"},
      {"_Developer OR NOT _Developer", "_Developer = TRUE OR NOT _Developer = TRUE"},
      {"_Sort AND _Title = 'x'", "_Sort = TRUE AND _Title = x"},
      {"_Sort = 1", "_Sort = 1"},
      {"_Title", "_Title"},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.text);
    Fixture f(c.text);
    f.expression.filter_table = "Contents";
    f.ParseExpression();
    f.validator.SetExpression(&f.expression);
    // Marks the root as a condition, since a standalone expression has no WHERE clause to do so.
    // It is set after SetExpression and before Validate.
    f.validator.FilterMode = 1;
    f.validator.Validate();
    EXPECT_EQ(c.shown, FakeExpression::Print(f.expression.Tree));
  }
}

TEST(ValidatorFilters, RewrittenNodeKeepsItsPlaceAndMovesItsContents) {
  Fixture f("_Developer AND _Sort > 1");
  f.expression.filter_table = "Contents";
  TKVNExprToken* root = f.ParseExpression();
  TKVNExprToken* leaf = root->Left();
  f.validator.SetExpression(&f.expression);
  f.validator.FilterMode = 1;
  f.validator.Validate();
  // The leaf object itself becomes the equality, and a new node below it takes over the column's
  // contents. The parent's pointer, and the one held by the test, thus stay valid but now refer to
  // the comparison.
  ASSERT_EQ(leaf, root->Left());
  EXPECT_EQ(kKindBinary, leaf->Kind);
  EXPECT_EQ(kOpEqual, leaf->Code);
  EXPECT_EQ(kTypeBoolean, leaf->DataType);
  // The column's two items must move with it, and the parent of the moved node must be the old
  // leaf. Items left behind would now hang on the equality, where they don't belong.
  EXPECT_EQ(0, leaf->ItemCount());
  const TKVNExprToken* column = leaf->Left();
  EXPECT_EQ(kKindColumnRef, column->Kind);
  EXPECT_EQ("_Developer", column->Name);
  EXPECT_EQ(leaf, column->Parent());
  EXPECT_EQ(2, column->ItemCount());
  const TKVNExprToken* constant = leaf->Right();
  EXPECT_EQ(kKindConstant, constant->Kind);
  EXPECT_EQ(kTypeBoolean, constant->DataType);
  EXPECT_EQ("TRUE", constant->Text);
}

TEST(ValidatorFilters, OnlyConditionsOfQueriesAreRewritten) {
  Fixture f(
      "SELECT _Developer FROM Contents c, Orders o WHERE _Developer AND (_Developer, Paid) = "
      "(TRUE, TRUE) AND ID IN (SELECT _Link FROM Contents WHERE Paid)");
  TKVNExprToken* query = f.ParseQuery();
  f.Validate();
  // The same column, _Developer, stands in the select list and in the WHERE clause. In the select
  // list it is a value and has to keep its kind.
  EXPECT_EQ(kKindColumnRef, SelectExpression(query, 0)->Kind);
  // The two conditions on c moved to c; the correlated IN stayed in WHERE.
  const TKVNExprToken* on_c = FromItem(query, 0)->Item(kFromConditions);
  const TKVNExprToken* first = on_c->Item(0);
  EXPECT_EQ("_Developer = TRUE", FakeExpression::Print(first));
  const TKVNExprToken* row = on_c->Item(1)->Left();
  EXPECT_EQ(kKindColumnRef, row->Item(0)->Kind);  // a row member is not a condition
  const TKVNExprToken* subquery = WhereCondition(query)->Item(1);
  // Contents has no Paid, so the name binds to Orders in the outer query. The rewrite still
  // applies, because what counts is that the column stands as a condition in the subquery's WHERE
  // clause.
  EXPECT_EQ("Paid = TRUE", FakeExpression::Print(WhereCondition(subquery)));
  // The mode has to be back at 0 once the query is done, or a later expression checked by the same
  // validator would be treated as a condition.
  EXPECT_EQ(0, f.validator.FilterMode);
}

TEST(ValidatorFilters, ScalarSubqueries) {
  Fixture f(
      "SELECT _Title FROM Contents WHERE _Sort = (SELECT MAX(_Sort) FROM Contents) AND _ID IN "
      "(SELECT _fkContents FROM Documents)");
  TKVNExprToken* query = f.ParseQuery();
  const TKVNExprToken* where = WhereCondition(query);
  // Whether a subquery is scalar depends on where it stands, and parsing alone is enough to tell.
  // The outermost query is not, the operand of "=" is, and the list of IN is not.
  EXPECT_FALSE(TKVNExprValidater::IsScalarSubquery(query));
  EXPECT_TRUE(TKVNExprValidater::IsScalarSubquery(where->Left()->Right()));
  EXPECT_FALSE(TKVNExprValidater::IsScalarSubquery(where->Right()->Item(1)));

  Fixture insert("INSERT INTO Contents (_ID) SELECT _fkContents FROM Documents");
  TKVNExprToken* statement = insert.ParseQuery();
  // The source query of an INSERT is nested in the statement but delivers rows, not one value, so
  // it doesn't count as scalar.
  EXPECT_FALSE(TKVNExprValidater::IsScalarSubquery(statement->Item(0)->Item(4)));
}

// ---- Rules and Validate ----

struct RecordingValidator : TKVNExprValidater {
  RecordingValidator() : TKVNExprValidater(true) {}
  // Used as a rule for both statements and functions. It gives the node a type and keeps its
  // address, so a test can tell which nodes the rule was called for and in what order.
  void Record(TKVNExprToken* node) {
    node->SetDataType(kTypeInteger);
    seen.push_back(node);
  }
  // What a user function's rule does in a filter.
  void TypeAndRewrite(TKVNExprToken* node) {
    // The type is set before the rewrite, while the node is still the function call. Afterwards
    // the same object is the comparison, and the call lives in the node below it.
    node->SetDataType(kTypeBoolean);
    RewriteAsTrueTest(node);
  }
  std::vector<TKVNExprToken*> seen;
};

TEST(ValidatorRules, FunctionRewrittenByItsRuleIsStillTheOneReported) {
  struct Recorder : FakeExpression {
    void AddFunctionReference(TKVNExprToken* node) override { reported.push_back(node); }
    std::vector<const TKVNExprToken*> reported;
  };
  RecordingValidator validator;
  // The tables start at the first code of their group, so the code is used as an offset. The cast
  // to the base class's rule type is valid only because the rule is called on an object that
  // really is a RecordingValidator.
  validator.FunctionRules[kFuncUserDefined - kFirstFunctionCode] =
      static_cast<TKVNValidationRule>(&RecordingValidator::TypeAndRewrite);
  Recorder expression;
  expression.Tree = test::Function(kFuncUserDefined, {});
  expression.Tree->Name = "IsOpen";
  validator.SetExpression(&expression);
  validator.FilterMode = 1;
  validator.Validate();
  // The rule has turned the root into "call = TRUE". The function must be reported once, and as
  // the moved node on the left; the old address would now name the equality.
  ASSERT_EQ(kKindBinary, expression.Tree->Kind);
  ASSERT_EQ(1u, expression.reported.size());
  EXPECT_EQ(expression.Tree->Left(), expression.reported[0]);
  EXPECT_EQ("IsOpen", expression.reported[0]->Name);
}

TEST(ValidatorRules, TablesAreAddressedByCodeAndFunctionsAreReported) {
  RecordingValidator validator;
  // The constructor argument true arrives in StandardNulls as 1.
  EXPECT_EQ(1, validator.StandardNulls);
  const auto rule = static_cast<TKVNValidationRule>(&RecordingValidator::Record);
  // One rule is installed in both tables, so a call of Record shows that the code led to the right
  // slot. Other entries, such as the one for ABS, are not touched.
  validator.StatementRules[kStmtInsert - kFirstStatementCode] = rule;
  validator.FunctionRules[kFuncUserDefined - kFirstFunctionCode] = rule;
  validator.FunctionRules[0] = nullptr;

  Fixture f("INSERT INTO Contents (_ID) VALUES (1)");
  TKVNExprToken* statement = f.ParseQuery();
  validator.SetExpression(&f.expression);
  validator.Validate();
  ASSERT_EQ(1u, validator.seen.size());
  EXPECT_EQ(statement, validator.seen[0]);

  Fixture call("Tally(1) + ABS(2)");
  TKVNExprToken* sum = call.ParseExpression();
  validator.SetExpression(&call.expression);
  validator.Validate();
  // The validator is reused, so seen still holds the INSERT from before and Tally is the second
  // entry. ABS runs by its own rule and is not recorded there, but both functions are reported to
  // the expression, hence two references.
  ASSERT_EQ(2u, validator.seen.size());
  EXPECT_EQ(sum->Left(), validator.seen[1]);
  EXPECT_EQ(2u, call.expression.function_refs.size());
  // A lookup can give null, so a caller has to test the rule before using it.
  EXPECT_EQ(nullptr, validator.FunctionRule(16));
  EXPECT_EQ(nullptr, validator.StatementRule(251));
}

TEST(ValidatorRules, RootMustBeAssignableToTheExpectedType) {
  Fixture f("_Sort + 1");
  f.expression.filter_table = "Contents";
  f.ParseExpression();
  f.validator.SetExpression(&f.expression);
  // Fails because the sum is an integer. The message offers NULL beside Date, and the text it
  // quotes is the whole root expression.
  f.validator.ExpectedType = kTypeDate;
  EXPECT_EQ("Expected NULL or Date expression but instead found _Sort + 1",
            f.ErrorOf([&] { f.validator.Validate(); }));
  // SetExpression leaves the expected type to the caller.
  f.validator.SetExpression(&f.expression);
  EXPECT_EQ(kTypeDate, f.validator.ExpectedType);
  // The root only has to be assignable to the expected type, not equal to it. An integer fits
  // BigInt, and the tree keeps its own type, as the last check shows. The same tree is validated
  // again here after a failed run.
  f.validator.ExpectedType = kTypeBigInt;
  f.validator.Validate();
  EXPECT_EQ(kTypeInteger, f.expression.Tree->DataType);
}

// The argument 12 is an integer where EXTRACT accepts only a date or a timestamp. This covers the
// type list message as a built-in rule raises it, while the message tests below build it directly.
TEST(ValidatorRules, TypeListMessageOfAFunctionArgument) {
  Fixture f("EXTRACT(WEEK FROM 12) = 1");
  f.ParseExpression();
  EXPECT_EQ("Expected Date or Timestamp expression but instead found 12", f.ValidateError());
}

// ---- Unvalidate ----

TEST(ValidatorUnvalidate, QueriesReleaseEveryEntryTheyOpened) {
  Fixture f(
      "SELECT _Title FROM Contents c, (SELECT _fkContents FROM Documents) d "
      "WHERE c._ID = d._fkContents AND _Link IN (SELECT ID FROM Customers)");
  f.ParseQuery();
  f.Validate();
  // The four entries are Contents, the derived table d, Documents inside d, and Customers in the
  // IN subquery. A derived table is opened and closed like a named one.
  EXPECT_EQ(4, f.expression.opened);
  f.validator.Unvalidate();
  EXPECT_EQ(4, f.expression.closed);
  EXPECT_EQ(0, f.expression.Balance());
}

TEST(ValidatorUnvalidate, DerivedTablesAndHavingAreWalked) {
  Fixture f(
      "SELECT _Title FROM (SELECT _Title FROM Contents) d GROUP BY _Title HAVING Twice(1) > 0");
  f.ParseQuery();
  // Nothing was validated, so nothing was opened. Unvalidate works on a tree that was only parsed,
  // and closed then shows how far its walk reaches.
  f.validator.SetExpression(&f.expression);
  f.validator.Unvalidate();
  EXPECT_EQ(3, f.expression.closed);  // d, Contents inside it, and the user function
}

TEST(ValidatorUnvalidate, CreateAndAlterWalkTheirQueriesAndBodies) {
  struct Case {
    const char* text;
    int closed;
  };
  // closed is the number of releases expected. The first view has one FROM entry and one user
  // function, which makes 2, and a CREATE TABLE with a plain column list has nothing to release.
  const Case cases[] = {
      {"CREATE VIEW v AS SELECT _Title FROM Contents WHERE _Link = Twice(1)", 2},
      {"ALTER VIEW v AS SELECT _Title FROM Contents", 1},
      {"CREATE TABLE t AS SELECT _Title, _Sort FROM Contents WITH DATA", 1},
      {"CREATE TABLE t (a INTEGER)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Fixture f(c.text);
    f.parser.Initialize(f.expression);
    f.expression.Tree = f.parser.ParseStatement(kCatalogStatementOptions);
    f.validator.SetExpression(&f.expression);
    f.validator.Unvalidate();
    EXPECT_EQ(c.closed, f.expression.closed);
  }

  // Routines and triggers: the body, and a trigger's WHEN condition.
  for (const std::int32_t object : {kObjectFunction, kObjectJob, kObjectProcedure, kObjectTrigger}) {
    SCOPED_TRACE(object);
    Fixture f("BEGIN CALL Store(1); END");
    f.parser.Initialize(f.expression);
    TKVNExprToken* body = f.parser.ParseBeginBlock(kScriptOptions);
    TKVNExprToken* statement = test::Node(kKindStatement, kStmtCreate);
    // The object type is given by Option, and the routine node below is the same for all four.
    // What differs in the result must therefore come from Option.
    statement->Option = object;
    statement->AddItem(Routine(kKindProcedure, "p", body));
    // Puts the WHEN container at item 4 for every object type, not only for triggers. CALL Store
    // in the body gives one release each time; the function in WHEN adds a second one for the
    // trigger alone.
    for (int i = 1; i < 4; ++i) statement->AddItem(nullptr);
    statement->AddItem(test::Container(
        kCodePlain, {test::Function(kFuncUserDefined, {test::Constant("1")})}));
    f.expression.Tree = statement;
    f.validator.SetExpression(&f.expression);
    f.validator.Unvalidate();
    EXPECT_EQ(object == kObjectTrigger ? 2 : 1, f.expression.closed);
  }
}

TEST(ValidatorUnvalidate, DataStatementsReleaseTheirTarget) {
  const char* const texts[] = {
      "DELETE FROM Contents WHERE _ID = 1",
      "INSERT INTO Contents (_ID) VALUES (1)",
      "INSERT INTO Contents (_ID) SELECT _fkContents FROM Documents",
      "UPDATE Contents SET _Sort = 1 WHERE _ID = 2",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Fixture f(text);
    TKVNExprToken* statement = f.ParseQuery();
    // In all four statements item 0 is a query-shaped node, and its first FROM entry is the table
    // being changed.
    TKVNExprToken* target = FromItem(statement->Item(0), 0);
    // Each prepare opens the target once (the statement's rule) and releases it once.
    for (int prepare = 0; prepare < 3; ++prepare) {
      // Opened by hand in place of the statement's rule. Three rounds on one tree show that
      // releasing it doesn't spoil the next round.
      f.expression.OpenQualifiedDatabase(target);
      f.validator.SetExpression(&f.expression);
      f.validator.Unvalidate();
      // Only the target is checked. Other entries, such as Documents in the INSERT's source query,
      // are not opened here, so a balance over all nodes would say nothing.
      EXPECT_EQ(0, f.expression.held[target]);
    }
  }
}

TEST(ValidatorUnvalidate, UserFunctionsCallsAndUseAreReleased) {
  // Calls are spread over the places the walk has to reach: a DEFAULT value, a loop body inside
  // THEN, the argument of a CALL inside ELSE, and RETURN. One branch left out would lower the
  // count.
  Fixture f(
      "BEGIN DECLARE a INTEGER DEFAULT Twice(1);\n"
      "USE Manual;\n"
      "IF a > 0 THEN LOOP SET a = Twice(a) + Halve(a); END LOOP; ELSE CALL Store(Twice(2)); END IF;\n"
      "RETURN Twice(3);\n"
      "END");
  f.parser.Initialize(f.expression);
  TKVNExprToken* body = f.parser.ParseBeginBlock(kScriptOptions | kAllowReturn);
  TKVNExprToken* routine = Routine(kKindScript, "", body);
  f.expression.Tree = routine;
  f.validator.SetExpression(&f.expression);
  f.validator.Unvalidate();
  EXPECT_EQ(6, f.expression.closed);  // five function calls and the CALL target
  // USE is undone through LeaveDatabase and is counted apart from the six releases above.
  EXPECT_EQ(1, f.expression.left);

  // An external routine has no body to walk.
  routine->SetItem(kRoutineModule, test::Node(kKindModuleName));
  // The counter would otherwise go on from 6. The body is still in its slot, so it is the module
  // set above that keeps the walk out of it.
  f.expression.closed = 0;
  f.validator.Unvalidate();
  EXPECT_EQ(0, f.expression.closed);
}

// Fact(1) calls the function that contains it, declared as FACT, so the names are compared without
// regard to case. Only Other(2) is released, which leaves a count of 1.
TEST(ValidatorUnvalidate, RecursiveCallIsNotReleased) {
  Fixture f("BEGIN RETURN Fact(1) + Other(2); END");
  f.parser.Initialize(f.expression);
  TKVNExprToken* body = f.parser.ParseBeginBlock(kFunctionOptions | kAllowReturn);
  f.expression.Tree = Routine(kKindFunction, "FACT", body);
  f.validator.SetExpression(&f.expression);
  f.validator.Unvalidate();
  EXPECT_EQ(1, f.expression.closed);
}

// ---- Messages ----

TKVNTypeSet Set(std::initializer_list<int> members) {
  // Also used for sets of node kinds, because KindListText and CheckKinds take the same set type
  // as the type lists.
  TKVNTypeSet set;
  for (int member : members) set.set(static_cast<std::size_t>(member));
  return set;
}

TEST(ValidatorMessages, TypeListsNameTheirMembersInOrder) {
  struct Case {
    TKVNTypeSet types;
    TKVNTypeSet sub_types;
    const char* text;
  };
  // Two names are joined by "or" alone; from three on, commas are used, with one before "or" as
  // well. The sub types decide which variants of a type are listed: the character type gives only
  // VarChar with {0}, but Char and GUID too with {0, 130, 140}.
  const Case cases[] = {
      {Set({kTypeDate, kTypeTimestamp}), Set({0}), "Date or Timestamp expression"},
      {Set({kTypeCharacter}), Set({0, 130, 140}), "Char, GUID, or VarChar expression"},
      {Set({kTypeBoolean}), Set({0}), "Boolean expression"},
      {Set({0, kTypeCharacter, kTypeLargeObject}), Set({0, 150}),
       "NULL, VarChar, CLOB, or BLOB expression"},
      {Set({kTypeBytes}), Set({130, 140}), "Byte or GUID expression"},
      {Set({kTypeSmallInt, kTypeInteger, kTypeBigInt, kTypeFloat, kTypeDecimal}), Set({0}),
       "SmallInt, Integer, BigInt, Float, or Decimal expression"},
      {Set({kTypeYearMonthInterval, kTypeDayTimeInterval}), Set({2, 6, 8, 16, 128, 248}),
       "Interval Month, Interval Year To Month, Interval Day, Interval Day To MSecond, Interval "
       "Second, or Interval MSecond expression"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, TKVNExprValidater::TypeListText(c.types, c.sub_types));
  }
}

TEST(ValidatorMessages, KindListsNameTheirKinds) {
  EXPECT_EQ("array variable name, array variable element name, or variable name expression",
            TKVNExprValidater::KindListText(Set({2, 3, 58})));
  EXPECT_EQ("column name or table name expression", TKVNExprValidater::KindListText(Set({31, 51})));
  // Two kinds in the set give a single name, so the text can be shorter than the set and the
  // number of names can't be taken as the number of kinds.
  EXPECT_EQ("query expression", TKVNExprValidater::KindListText(Set({39, 22})));
  EXPECT_EQ("binary operator, extended binary operator, function name, parameter name, row "
            "value, statement name, or unary operator expression",
            TKVNExprValidater::KindListText(Set({6, 24, 26, 35, 42, 48, 54})));
}

TEST(ValidatorMessages, ErrorsPointAtTheFirstNodeOfTheText) {
  Fixture f("\n  12 + 3");
  TKVNExprToken* sum = f.ParseExpression();
  f.validator.SetExpression(&f.expression);
  try {
    f.validator.RaiseTypeMismatch(sum->Left(), Set({kTypeDate, kTypeTimestamp}), Set({0}));
    FAIL();
  } catch (const EKVNException& e) {
    EXPECT_EQ(
        "An error was found in the expression at line 2 and column 3 (Expected Date or "
        "Timestamp expression but instead found 12)",
        e.ErrorMsg());
    EXPECT_EQ(2, e.ErrorLine());
    EXPECT_EQ(3, e.ErrorColumn());
  }
  // A binary node is reported where its text begins.
  EXPECT_EQ("Invalid expression 12 + 3 found, row values not allowed",
            f.ErrorOf([&] { f.validator.RaiseInvalid(sum, "row values not allowed"); }));
  try {
    f.validator.RaiseExpected(sum, "row value");
  } catch (const EKVNException& e) {
    // The sum is the node reported, but the position is that of 12, its leftmost operand, and not
    // column 6, where its own operator stands.
    EXPECT_EQ(2, e.ErrorLine());
    EXPECT_EQ(3, e.ErrorColumn());
    EXPECT_EQ("Expected row value but instead found 12 + 3", Unwrapped(e.ErrorMsg()));
  }
  // A matching kind has to pass without an error; an exception here would fail the test. The check
  // against a set follows, with a kind that is not in it.
  f.validator.CheckKind(sum, kKindBinary);
  EXPECT_EQ("Expected query or row value expression but instead found 12 + 3",
            f.ErrorOf([&] { f.validator.CheckKinds(sum, Set({39, 42})); }));
}

}  // namespace
}  // namespace kvn
