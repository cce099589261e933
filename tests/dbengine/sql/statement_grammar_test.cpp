/*
 * Checks how the parser turns INSERT, UPDATE, DELETE and transaction statements into trees of
 * TKVNExprToken nodes, and which message, line and column it reports for text it refuses. Data
 * statements go through Parse or StatementError, transaction statements through ParseProcedural or
 * ProceduralError; the first of each pair yields a tree for an OwnedTree, the second a ParseError.
 * DataQuery, TargetTable and WhereComparison then walk the tree by item number, relying on an
 * absent clause leaving a null or empty item instead of shifting the later ones. Some tests drive
 * the parser of a Statement directly to reach a single clause.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "parse_error_helpers.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::ErrorOf;
using test::OwnedTree;
using test::ParseError;
using test::Unwrapped;

using test::Statement;

// Hands back a raw tree, which callers put straight into an OwnedTree. The default options are the
// session's; tests pass others to show which permissions a clause depends on.
TKVNExprToken* Parse(std::string_view text, std::int32_t options = kSessionStatementOptions) {
  return test::ParseStatementText(text, options);
}

// The counterpart of Parse for text that must be refused: it gives the message and position to
// compare instead of a tree.
ParseError StatementError(std::string_view text, std::int32_t options = kSessionStatementOptions,
                          char terminator = ';') {
  return test::StatementErrorOf(text, options, terminator);
}

// A transaction statement read by its procedural routine.
TKVNExprToken* ParseProcedural(std::string_view text, std::int32_t options) {
  // Takes the route of a procedural statement step by step: register the statements, look up the
  // code of the leading word, then fetch the parser method for that code. Registration stands
  // before the lookup, and the parser must still be at the first word when the code is read.
  Statement statement(text);
  statement.parser.RegisterDataStatements();
  const auto routine = statement.parser.ProceduralRoutine(statement.parser.ProceduralCode());
  // Calling through a null member pointer is undefined behaviour, so an unknown word is recorded
  // as a test failure and the call below is not reached.
  if (routine == nullptr) {
    ADD_FAILURE() << "no routine for " << text;
    return nullptr;
  }
  // The routine is a pointer to a member function, so it runs on the same parser object that has
  // already taken in the text.
  TKVNExprToken* tree = (statement.parser.*routine)(options);
  // The end check gets its own copy of the pointer, so tree still holds the routine's result
  // whatever the call does to its argument. The check itself is what refuses trailing text:
  // "ROLLBACK NOW" passes the routine and fails here with "Expected end of expression but instead
  // found NOW".
  TKVNExprToken* checked = tree;
  statement.parser.ExpectEndOfExpression(checked);
  return tree;
}

// The parse runs inside the lambda so that ErrorOf can catch what it raises and return it as
// message, line and column.
ParseError ProceduralError(std::string_view text, std::int32_t options = kProcedureOptions) {
  return ErrorOf([&] { return ParseProcedural(text, options); });
}

// A column's qualifier is kept in SchemaName: x.b has Name "b" and SchemaName "x". Leaving table
// out still checks something, namely that the column has no qualifier.
void ExpectColumn(const TKVNExprToken* node, const std::string& name,
                  const std::string& table = "") {
  // ASSERT_NE leaves only this helper, not the calling test, but it does keep a null node from
  // being dereferenced below.
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(kKindColumnRef, node->Kind);
  EXPECT_EQ(name, node->Name);
  EXPECT_EQ(table, node->SchemaName);
}

// Constants are compared by their text, whatever their type: the number 5 is "5" and the literal
// 'It''s new' is "It's new", without outer quotes and with the doubled quote reduced to one. The
// type is therefore needed to tell the number 5 from the string '5'.
void ExpectConstant(const TKVNExprToken* node, const std::string& text, std::int32_t type) {
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(kKindConstant, node->Kind);
  EXPECT_EQ(text, node->Text);
  EXPECT_EQ(type, node->DataType);
}

// An empty container is not the same as a null item. For a flag such as NO FLUSH it means that the
// words were given, while null means they were not; in a query node it is a list that exists but
// has no entries.
void ExpectEmptyContainer(const TKVNExprToken* node) {
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(kKindContainer, node->Kind);
  EXPECT_EQ(kCodePlain, node->Code);
  EXPECT_EQ(0, node->ItemCount());
}

// The statement node over its query node; checks the layout the three statements share.
const TKVNExprToken* DataQuery(const OwnedTree& tree, std::uint8_t code, int items) {
  // The layout is a statement node with one query node below it. INSERT passes 7 for items, UPDATE
  // and DELETE pass 8, the extra one being the WHERE holder. Items 2 to 4 differ between the
  // statements and are left to the tests: targets, values, and the source query of an INSERT. The
  // result points into the tree, so callers keep the OwnedTree in a named variable.
  EXPECT_EQ(kKindStatement, tree->Kind);
  EXPECT_EQ(code, tree->Code);
  EXPECT_EQ(1, tree->ItemCount());
  const TKVNExprToken* query = tree->Item(0);
  EXPECT_EQ(kKindQuery, query->Kind);
  EXPECT_EQ(items, query->ItemCount());
  ExpectEmptyContainer(query->Item(0));
  ExpectEmptyContainer(query->Item(1));
  // Item 5 stays null in all three statements, but it must be there, since the FROM container
  // comes after it at a fixed position.
  EXPECT_EQ(nullptr, query->Item(5));
  return query;
}

// The one FROM entry of item 6: the target table with its three standard items.
const TKVNExprToken* TargetTable(const TKVNExprToken* query, const std::string& name) {
  // The target table is stored as a FROM entry even for INSERT and UPDATE, whose text has no FROM.
  // The entry is returned so that a test can also check its CorrelationName.
  const TKVNExprToken* from = query->Item(kQueryFrom);
  EXPECT_EQ(kKindContainer, from->Kind);
  EXPECT_EQ(1, from->ItemCount());
  const TKVNExprToken* table = from->Item(0);
  EXPECT_EQ(kKindFromEntry, table->Kind);
  EXPECT_EQ(kCodePlain, table->Code);
  EXPECT_EQ(name, table->Name);
  EXPECT_EQ(3, table->ItemCount());
  EXPECT_EQ(nullptr, table->Item(0));
  ExpectEmptyContainer(table->Item(1));
  ExpectEmptyContainer(table->Item(2));
  return table;
}

// The condition of an "a = b" WHERE holder.
const TKVNExprToken* WhereComparison(const TKVNExprToken* query) {
  // Call this only for a statement that has a WHERE clause, because without one the item is null.
  // The holder is a container around a single condition, and that condition must be an equality at
  // the top: "a = 1 AND b = 2" would fail the operator check.
  const TKVNExprToken* where = query->Item(kQueryWhere);
  EXPECT_EQ(kKindContainer, where->Kind);
  EXPECT_EQ(1, where->ItemCount());
  const TKVNExprToken* condition = where->Item(0);
  EXPECT_EQ(kKindBinary, condition->Kind);
  EXPECT_EQ(kOpEqual, condition->Code);
  return condition;
}

// INSERT, UPDATE and DELETE give a statement node, whereas SELECT and TABLE give the query node
// itself as the root, with code 0. Code that handles a parsed statement has to look at Kind before
// it reads Code. Two of the texts mix letter case to show that keywords are matched without regard
// to it.
TEST(StatementGrammar, StatementWordsDispatch) {
  struct Case {
    const char* text;
    std::uint8_t kind;
    std::uint8_t code;
  } cases[] = {
      {"INSERT INTO t VALUES 1", kKindStatement, kStmtInsert},
      {"insert into t values 1", kKindStatement, kStmtInsert},
      {"UPDATE t SET a = 1", kKindStatement, kStmtUpdate},
      {"Delete From t", kKindStatement, kStmtDelete},
      {"SELECT a FROM t", kKindQuery, 0},
      {"TABLE t", kKindQuery, 0},
  };
  for (const Case& c : cases) {
    OwnedTree tree(Parse(c.text));
    EXPECT_EQ(c.kind, tree->Kind) << c.text;
    EXPECT_EQ(c.code, tree->Code) << c.text;
  }
}

TEST(StatementGrammar, Terminator) {
  // Optional unless required, and only blanks and comments may follow it.
  for (const char* text :
       {"DELETE FROM t", "DELETE FROM t;", "DELETE FROM t ; -- done\n", "DELETE FROM t; /* x */"}) {
    OwnedTree tree(Parse(text));
    EXPECT_EQ(kStmtDelete, tree->Code) << text;
  }
  // The flag only turns the terminator from optional into required, so text that has one parses as
  // before. The refusal of "DELETE FROM t" under the same flag is checked in StatementErrors.
  OwnedTree required(Parse("DELETE FROM t;", kSessionStatementOptions | kRequireTerminator));
  EXPECT_EQ(kStmtDelete, required->Code);

  // A terminator of the owner's choosing.
  Statement own("DELETE FROM t ! ", '!');
  // The parser is called directly because Parse has no argument for the terminator character. The
  // blank after "!" is part of the case: it must not count as further text.
  OwnedTree tree(own.parser.ParseStatement(kSessionStatementOptions | kRequireTerminator));
  EXPECT_EQ(kStmtDelete, tree->Code);
}

// Two rules fix the positions. An unexpected token is reported where it starts, so the second
// DELETE in "DELETE FROM t; DELETE FROM s" is at column 16. When the text runs out, the position
// is its last character, not the one after it: "DELETE FROM t" with a required terminator gives
// column 13, and two blanks give column 2.
TEST(StatementGrammar, StatementErrors) {
  // Both the "Expected" and the "Missing" message spell out this whole list in this order, so a
  // statement word that is added, removed or moved changes the expected text here too.
  const std::string words =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, "
      "SET BACKUPS, MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, "
      "PUBLISH, UNPUBLISH, SAVE, LOAD, SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";
  // The message is a std::string because several cases build it by concatenation. A const char*
  // into such a temporary would dangle as soon as the array was initialised.
  struct Case {
    const char* text;
    std::int32_t options;
    std::string message;
    int line;
    int column;
  } cases[] = {
      {"FETCH c", kSessionStatementOptions, "Expected " + words + " but instead found FETCH", 1, 1},
      {"\"INSERT\" INTO t VALUES 1", kSessionStatementOptions,
       "Expected " + words + " but instead found \"INSERT\"", 1, 1},
      {"  ", kSessionStatementOptions, "Missing " + words, 1, 2},
      {"DELETE FROM t; DELETE FROM s", kSessionStatementOptions,
       "Expected end of expression but instead found DELETE", 1, 16},
      // x is the table's correlation name; what follows it cannot be anything.
      {"DELETE FROM t x\n  y", kSessionStatementOptions,
       "Expected end of expression but instead found y", 2, 3},
      {"DELETE FROM t", kSessionStatementOptions | kRequireTerminator, "Missing ;", 1, 13},
      {"SELECT a FROM t", kSessionStatementOptions & ~kAllowQueries,
       "Invalid expression SELECT found, query expression not allowed", 1, 1},
      {"TABLE t", 0, "Invalid expression TABLE found, query expression not allowed", 1, 1},
  };
  for (const Case& c : cases) {
    const ParseError e = StatementError(c.text, c.options);
    EXPECT_EQ(c.message, e.message) << c.text;
    EXPECT_EQ(c.line, e.line) << c.text;
    EXPECT_EQ(c.column, e.column) << c.text;
  }
}

// In a two-part name the first part is taken as a database unless it is Information or Default in
// any letter case, in which case it is the schema and keeps its spelling. Thus "Sales.Orders"
// fills DatabaseName and "DEFAULT.Orders" fills SchemaName, although both need only
// kAllowSchemaQualifier. A three-part name needs kAllowDatabaseQualifier as well.
TEST(StatementGrammar, StatementTableName) {
  struct Case {
    const char* text;
    std::int32_t options;
    const char* database;
    const char* schema;
    const char* name;
  } cases[] = {
      {"Orders", 0, "", "", "Orders"},
      {"\"Order Lines\"", 0, "", "", "Order Lines"},
      {"Sales.Orders", kAllowSchemaQualifier, "Sales", "", "Orders"},
      {"information.Tables", kAllowSchemaQualifier, "", "information", "Tables"},
      {"DEFAULT.Orders", kAllowSchemaQualifier, "", "DEFAULT", "Orders"},
      {"Sales.Default.Orders", kAllowSchemaQualifier | kAllowDatabaseQualifier, "Sales", "Default",
       "Orders"},
  };
  // The second argument is the database already known for the statement; it is empty here so that
  // DatabaseName shows only what the text gave. The token check at the end proves that the whole
  // name was consumed, including the part after the last dot.
  for (const Case& c : cases) {
    Statement statement(c.text);
    OwnedTree node(statement.parser.ParseStatementTableName(c.options, ""));
    EXPECT_EQ(kKindStatementTableName, node->Kind) << c.text;
    EXPECT_EQ(c.database, node->DatabaseName) << c.text;
    EXPECT_EQ(c.schema, node->SchemaName) << c.text;
    EXPECT_EQ(c.name, node->Name) << c.text;
    EXPECT_EQ(kTokenEnd, statement.parser.TokenKind()) << c.text;
  }
  // The database of the statement is kept unless the name gives one.
  Statement preset("Orders");
  OwnedTree node(preset.parser.ParseStatementTableName(0, "Shop"));
  EXPECT_EQ("Shop", node->DatabaseName);

  // A qualifier that is not allowed is reported at the dot that introduces it, not at the name:
  // column 6 in "Sales.Orders", and the second dot, column 4, in "a.b.c". A string literal is no
  // substitute for a quoted name, which is why 'c' is refused.
  struct ErrorCase {
    const char* text;
    std::int32_t options;
    const char* message;
    int column;
  } errors[] = {
      {"Sales.Orders", 0, "Invalid expression . found, schema qualifier not allowed", 6},
      {"a.b.c", kAllowSchemaQualifier, "Invalid expression . found, database qualifier not allowed",
       4},
      {"1", kAllowSchemaQualifier, "Expected table name but instead found 1", 1},
      {"a.", kAllowSchemaQualifier, "Missing table name", 2},
      {"a.b.'c'", kAllowSchemaQualifier | kAllowDatabaseQualifier,
       "Expected table name but instead found 'c'", 5},
  };
  for (const ErrorCase& c : errors) {
    Statement statement(c.text);
    const ParseError e =
        ErrorOf([&] { return statement.parser.ParseStatementTableName(c.options, ""); });
    EXPECT_EQ(c.message, e.message) << c.text;
    EXPECT_EQ(1, e.line) << c.text;
    EXPECT_EQ(c.column, e.column) << c.text;
  }
}

// Each Add call appends exactly one item whether or not its clause is present, and null stands for
// an absent one. Six calls and the name list therefore give seven items, and a clause can be found
// by its number. The calls have to follow the order of the clauses in the text, because the parser
// only moves forward.
TEST(StatementGrammar, SharedClauses) {
  Statement statement("DESCRIPTION 'x' READONLY KEEP CONTENTS a, \"b c\" VERSION");
  TKVNExprParser& parser = statement.parser;
  OwnedTree node(parser.NewNode(kKindStatement, 0));
  parser.AddOptionClause(node.root, "DESCRIPTION", 0);
  parser.AddOptionClause(node.root, "TIMEOUT", 0);
  parser.AddBooleanClause(node.root, "READONLY", "READWRITE");
  parser.AddBooleanClause(node.root, "ENCRYPTED", "UNENCRYPTED");
  parser.AddFlagClause(node.root, {"KEEP", "CONTENTS"});
  parser.AddFlagClause(node.root, {"IGNORE", "CONSTRAINTS"});
  // The list goes on only after a comma, so it ends at "b c" and leaves the word VERSION unread.
  node->AddItem(parser.ParseNameList(kKindColumnName, "column name"));
  ASSERT_EQ(7, node->ItemCount());
  ExpectConstant(node->Item(0), "x", kTypeCharacter);
  EXPECT_EQ(nullptr, node->Item(1));
  // Of the two words of a boolean clause the first is stored as TRUE and the second as FALSE. With
  // null for neither, a reader can tell an explicit READWRITE from a clause that was left out.
  ExpectConstant(node->Item(2), "TRUE", kTypeBoolean);
  EXPECT_EQ(nullptr, node->Item(3));
  ExpectEmptyContainer(node->Item(4));
  EXPECT_EQ(nullptr, node->Item(5));
  const TKVNExprToken* names = node->Item(6);
  ASSERT_EQ(2, names->ItemCount());
  EXPECT_EQ(kKindColumnName, names->Item(0)->Kind);
  EXPECT_EQ("a", names->Item(0)->Name);
  EXPECT_EQ("b c", names->Item(1)->Name);

  Statement second("READWRITE");
  OwnedTree flags(second.parser.NewNode(kKindStatement, 0));
  second.parser.AddBooleanClause(flags.root, "READONLY", "READWRITE");
  ExpectConstant(flags->Item(0), "FALSE", kTypeBoolean);

  // A comma commits the list to another name, so a trailing one is an error. The message is built
  // from the description passed in, here "view name".
  EXPECT_EQ("Missing view name", ErrorOf([] {
                                   Statement s("a,");
                                   return s.parser.ParseNameList(kKindViewName, "view name");
                                 }).message);
}

// Item 2 holds the target columns and item 3 one entry per element of VALUES, so the text gives
// four entries: three rows and a bare parameter. Their widths differ from the two listed columns
// and the statement still parses, so the grammar does not compare the counts; code that uses the
// tree cannot assume that they match.
TEST(StatementGrammar, InsertValues) {
  OwnedTree tree(Parse("INSERT INTO t (a, x.b) VALUES (1, 'a'), (2, ?), (3), ?"));
  const TKVNExprToken* query = DataQuery(tree, kStmtInsert, 7);
  TargetTable(query, "t");
  const TKVNExprToken* columns = query->Item(2);
  ASSERT_EQ(2, columns->ItemCount());
  ExpectColumn(columns->Item(0), "a");
  ExpectColumn(columns->Item(1), "b", "x");
  const TKVNExprToken* values = query->Item(3);
  ASSERT_EQ(4, values->ItemCount());
  const TKVNExprToken* first = values->Item(0);
  EXPECT_EQ(kKindRowValue, first->Kind);
  ASSERT_EQ(2, first->ItemCount());
  ExpectConstant(first->Item(0), "1", kTypeInteger);
  ExpectConstant(first->Item(1), "a", kTypeCharacter);
  EXPECT_EQ(kKindDynamicParameter, values->Item(1)->Item(1)->Kind);
  // One element in parentheses is still a row, not a parenthesised constant.
  const TKVNExprToken* single = values->Item(2);
  EXPECT_EQ(kKindRowValue, single->Kind);
  ASSERT_EQ(1, single->ItemCount());
  EXPECT_EQ(0, single->Item(0)->Parenthesized);
  EXPECT_EQ(kKindDynamicParameter, values->Item(3)->Kind);
  // Item 4 is for the source query, which a VALUES insert does not have.
  EXPECT_EQ(nullptr, query->Item(4));

  // Without a column list the list stays empty; VALUES takes parameters whatever the options.
  OwnedTree bare(Parse("INSERT INTO t VALUES (?)", 0));
  const TKVNExprToken* bare_query = DataQuery(bare, kStmtInsert, 7);
  ExpectEmptyContainer(bare_query->Item(2));
  EXPECT_EQ(kKindRowValue, bare_query->Item(3)->Item(0)->Kind);
}

// With a query as the source, item 4 is filled and the values in item 3 are an empty container,
// not null. To tell the two forms of INSERT apart, test item 4 for null.
TEST(StatementGrammar, InsertFromQuery) {
  OwnedTree plain(Parse("INSERT INTO t SELECT a FROM s"));
  const TKVNExprToken* query = DataQuery(plain, kStmtInsert, 7);
  ExpectEmptyContainer(query->Item(3));
  const TKVNExprToken* source = query->Item(4);
  ASSERT_NE(nullptr, source);
  EXPECT_EQ(kKindQuery, source->Kind);
  EXPECT_EQ(0, source->Parenthesized);

  OwnedTree parenthesized(Parse("INSERT INTO t (a, b) (SELECT a, b FROM s)"));
  const TKVNExprToken* outer = DataQuery(parenthesized, kStmtInsert, 7);
  EXPECT_EQ(2, outer->Item(2)->ItemCount());
  ASSERT_NE(nullptr, outer->Item(4));
  EXPECT_EQ(kKindQuery, outer->Item(4)->Kind);
  // Parentheses around the source add no node of their own; they are only counted on the query
  // node.
  EXPECT_EQ(1, outer->Item(4)->Parenthesized);
}

// The cases cover each point where the statement can break off or go wrong. TABLE is worth noting:
// it starts a statement on its own, yet it is not accepted as the source of an INSERT, where only
// VALUES or SELECT may follow the table.
TEST(StatementGrammar, InsertErrors) {
  struct Case {
    const char* text;
    const char* message;
    int column;
  } cases[] = {
      {"INSERT t VALUES 1", "Expected INTO but instead found t", 8},
      {"INSERT INTO t TABLE s", "Expected VALUES, SELECT but instead found TABLE", 15},
      {"INSERT INTO t", "Missing VALUES, SELECT", 13},
      // Without a column list the first "(" opens the column list, so SELECT is a column.
      {"INSERT INTO t (SELECT a FROM s)", "Expected ) but instead found a", 23},
      {"INSERT INTO t SELECT a INTO x FROM s",
       "Invalid expression INTO found, INTO clause not allowed", 24},
      {"INSERT INTO t (x.a) VALUES 1", "", 0},  // qualified columns are allowed
      {"INSERT INTO t (a VALUES 1", "Expected ) but instead found VALUES", 18},
      {"INSERT INTO t VALUES (1, 2", "Missing )", 26},
      {"INSERT INTO 5 VALUES 1", "Expected table name but instead found 5", 13},
  };
  for (const Case& c : cases) {
    // An empty message marks text that must parse. It sits among the errors to show where the
    // limit lies, and it has to skip the comparison below because there is no error to compare.
    if (c.message[0] == '\0') {
      OwnedTree tree(Parse(c.text));
      EXPECT_EQ(kStmtInsert, tree->Code) << c.text;
      continue;
    }
    const ParseError e = StatementError(c.text);
    EXPECT_EQ(c.message, e.message) << c.text;
    EXPECT_EQ(1, e.line) << c.text;
    EXPECT_EQ(c.column, e.column) << c.text;
  }
}

// Items 2 and 3 run in parallel: the target at one index receives the value at the same index. A
// row assignment counts as one pair, so "(a, b) = (1, ?)" gives a single entry on each side, both
// of them row values with two elements.
TEST(StatementGrammar, Update) {
  OwnedTree tree(Parse("UPDATE t x SET x.a = 1 WHERE x.b = 2"));
  const TKVNExprToken* query = DataQuery(tree, kStmtUpdate, 8);
  const TKVNExprToken* table = TargetTable(query, "t");
  EXPECT_EQ("x", table->CorrelationName);
  ASSERT_EQ(1, query->Item(2)->ItemCount());
  ExpectColumn(query->Item(2)->Item(0), "a", "x");
  ASSERT_EQ(1, query->Item(3)->ItemCount());
  ExpectConstant(query->Item(3)->Item(0), "1", kTypeInteger);
  EXPECT_EQ(nullptr, query->Item(4));
  const TKVNExprToken* condition = WhereComparison(query);
  ExpectColumn(condition->Left(), "b", "x");
  ExpectConstant(condition->Right(), "2", kTypeInteger);

  OwnedTree rows(Parse("UPDATE t SET (a, b) = (1, ?)"));
  const TKVNExprToken* row_query = DataQuery(rows, kStmtUpdate, 8);
  EXPECT_EQ("", TargetTable(row_query, "t")->CorrelationName);
  const TKVNExprToken* targets = row_query->Item(2)->Item(0);
  EXPECT_EQ(kKindRowValue, targets->Kind);
  ASSERT_EQ(2, targets->ItemCount());
  ExpectColumn(targets->Item(1), "b");
  const TKVNExprToken* values = row_query->Item(3)->Item(0);
  EXPECT_EQ(kKindRowValue, values->Kind);
  EXPECT_EQ(kKindDynamicParameter, values->Item(1)->Kind);
  EXPECT_EQ(nullptr, row_query->Item(kQueryWhere));
}

// Some messages follow from what was read before the error. In "UPDATE t a = 1" the word a is
// taken as the correlation name of t, so the complaint is about "=" at column 12 and not about a.
// Parameters are allowed as assigned values under any options, in WHERE only with
// kAllowParameters, and as a target not even with the session's options.
TEST(StatementGrammar, UpdateErrors) {
  struct Case {
    const char* text;
    std::int32_t options;
    const char* message;
    int line;
    int column;
  } cases[] = {
      {"UPDATE t a = 1", kSessionStatementOptions, "Expected SET but instead found =", 1, 12},
      {"UPDATE t SET a 1", kSessionStatementOptions, "Expected = but instead found 1", 1, 16},
      {"UPDATE t SET a = ?", 0, "", 0, 0},  // values take parameters whatever the options
      {"UPDATE t SET a = 1 WHERE b = ?", kSessionStatementOptions & ~kAllowParameters,
       "Invalid expression ? found, dynamic parameter references not allowed", 1, 30},
      {"UPDATE t\nSET a = 1,\n  b = ", kSessionStatementOptions, "Missing expression", 3, 6},
      {"UPDATE t SET ? = 1", kSessionStatementOptions,
       "Invalid expression ? found, dynamic parameter references not allowed", 1, 14},
  };
  for (const Case& c : cases) {
    // As in InsertErrors, an empty message means that the text must parse under the given options.
    if (c.message[0] == '\0') {
      OwnedTree tree(Parse(c.text, c.options));
      EXPECT_EQ(kStmtUpdate, tree->Code) << c.text;
      continue;
    }
    const ParseError e = StatementError(c.text, c.options);
    EXPECT_EQ(c.message, e.message) << c.text;
    EXPECT_EQ(c.line, e.line) << c.text;
    EXPECT_EQ(c.column, e.column) << c.text;
  }
}

TEST(StatementGrammar, Delete) {
  OwnedTree tree(Parse("DELETE FROM t AS y WHERE y.a = 'x'"));
  const TKVNExprToken* query = DataQuery(tree, kStmtDelete, 8);
  EXPECT_EQ("y", TargetTable(query, "t")->CorrelationName);
  // DELETE has neither targets nor values nor a source query, and here the items are null, unlike
  // the empty containers that INSERT leaves for a missing column list or missing values.
  for (int item = 2; item <= 4; ++item) EXPECT_EQ(nullptr, query->Item(item)) << item;
  ExpectColumn(WhereComparison(query)->Left(), "a", "y");

  OwnedTree all(Parse("DELETE FROM t"));
  EXPECT_EQ(nullptr, DataQuery(all, kStmtDelete, 8)->Item(kQueryWhere));

  // FILE is listed next to FROM because DELETE FILE is also a statement, so the first word alone
  // does not settle which one is meant.
  const ParseError e = StatementError("DELETE t");
  EXPECT_EQ("Expected FROM, FILE but instead found t", e.message);
  EXPECT_EQ(8, e.column);
}

TEST(StatementGrammar, PositionsOfNodes) {
  OwnedTree tree(Parse("\n  UPDATE Contents\n  SET _Title = 'x'\n  WHERE _ID = 5"));
  EXPECT_EQ(2, tree->Line);
  EXPECT_EQ(3, tree->Column);
  const TKVNExprToken* table = tree->Item(0)->Item(kQueryFrom)->Item(0);
  EXPECT_EQ(2, table->Line);
  EXPECT_EQ(10, table->Column);
  const TKVNExprToken* where = tree->Item(0)->Item(kQueryWhere);
  EXPECT_EQ(4, where->Line);
  EXPECT_EQ(3, where->Column);
}

// The data statements the manual's windows run against their Contents and Documents tables
// (the query component turns their named parameters into "?").
TEST(StatementGrammar, ManualStatements) {
  // These texts also appear in kCorpusManualStatements; here their trees are checked in detail.
  // The first one keeps its carriage returns, to show that CR LF line ends count as blanks between
  // words.
  OwnedTree organiser(Parse("UPDATE Contents\r\nSET _Link = ?, _Sort = ?\r\nWHERE\r\n_ID = ?"));
  const TKVNExprToken* query = DataQuery(organiser, kStmtUpdate, 8);
  TargetTable(query, "Contents");
  ASSERT_EQ(2, query->Item(2)->ItemCount());
  ExpectColumn(query->Item(2)->Item(0), "_Link");
  ExpectColumn(query->Item(2)->Item(1), "_Sort");
  EXPECT_EQ(kKindDynamicParameter, query->Item(3)->Item(1)->Kind);
  ExpectColumn(WhereComparison(query)->Left(), "_ID");

  OwnedTree title(Parse("UPDATE Contents SET _Title = 'It''s new' WHERE _ID = 42"));
  const TKVNExprToken* title_query = DataQuery(title, kStmtUpdate, 8);
  ExpectConstant(title_query->Item(3)->Item(0), "It's new", kTypeCharacter);
  ExpectConstant(WhereComparison(title_query)->Right(), "42", kTypeInteger);

  OwnedTree code(Parse("UPDATE Contents SET _Chapter = 'NEW' WHERE _Chapter = 'OLD'"));
  ExpectColumn(DataQuery(code, kStmtUpdate, 8)->Item(2)->Item(0), "_Chapter");

  for (const char* text :
       {"DELETE FROM Contents WHERE _ID = 17", "DELETE FROM Documents WHERE _fkContents  = 17"}) {
    OwnedTree deleted(Parse(text));
    const TKVNExprToken* delete_query = DataQuery(deleted, kStmtDelete, 8);
    // The second text has two blanks before "=", which must make no difference to the condition.
    ExpectConstant(WhereComparison(delete_query)->Right(), "17", kTypeInteger);
  }

  OwnedTree contents(
      Parse("INSERT INTO Contents (_Book, _Chapter, _Page, _Link, _Title, _Sort, _Developer) "
            "VALUES ('B', 'C', 'P', 12, 'Title', 0, TRUE)"));
  const TKVNExprToken* insert = DataQuery(contents, kStmtInsert, 7);
  TargetTable(insert, "Contents");
  EXPECT_EQ(7, insert->Item(2)->ItemCount());
  ASSERT_EQ(1, insert->Item(3)->ItemCount());
  const TKVNExprToken* row = insert->Item(3)->Item(0);
  EXPECT_EQ(kKindRowValue, row->Kind);
  ASSERT_EQ(7, row->ItemCount());
  // TRUE in a row is a constant of boolean type and not a column of that name.
  ExpectConstant(row->Item(6), "TRUE", kTypeBoolean);

  OwnedTree document(
      Parse("INSERT INTO Documents (_fkContents, _Document, _fkUser) VALUES (?, ?, '!')"));
  const TKVNExprToken* document_query = DataQuery(document, kStmtInsert, 7);
  TargetTable(document_query, "Documents");
  ExpectConstant(document_query->Item(3)->Item(0)->Item(2), "!", kTypeCharacter);
}

// The node has two items in every form, first the tables and then the timeout, and both are null
// for the bare statement.
TEST(StatementGrammar, StartTransaction) {
  OwnedTree plain(ParseProcedural("START TRANSACTION", kProcedureOptions));
  EXPECT_EQ(kKindProcedural, plain->Kind);
  EXPECT_EQ(kProcStartTransaction, plain->Code);
  ASSERT_EQ(2, plain->ItemCount());
  EXPECT_EQ(nullptr, plain->Item(0));
  EXPECT_EQ(nullptr, plain->Item(1));

  OwnedTree current(ParseProcedural("START TRANSACTION ON TABLES Customers, 'Orders' TIMEOUT 5",
                                    kProcedureOptions));
  // Table names are read as expressions, so a bare word becomes a column reference while a quoted
  // one becomes a string constant. With kLegacyNames, further down, the same bare word gives the
  // string constant instead.
  const TKVNExprToken* tables = current->Item(0);
  ASSERT_EQ(2, tables->ItemCount());
  ExpectColumn(tables->Item(0), "Customers");
  ExpectConstant(tables->Item(1), "Orders", kTypeCharacter);
  ExpectConstant(current->Item(1), "5", kTypeInteger);

  // An object stored before 2.04 names its tables bare: they read as table-name strings.
  OwnedTree legacy(ParseProcedural("START TRANSACTION ON TABLES Customers, Orders()",
                                   kProcedureOptions | kLegacyNames));
  const TKVNExprToken* names = legacy->Item(0);
  ASSERT_EQ(2, names->ItemCount());
  // A converted name must look just like a written string: the text is in Text, Name is cleared
  // and the parent is the list itself. The empty parentheses after Orders leave no trace.
  for (int i = 0; i < 2; ++i) {
    ExpectConstant(names->Item(i), i == 0 ? "Customers" : "Orders", kTypeCharacter);
    EXPECT_EQ("", names->Item(i)->Name);
    EXPECT_EQ(names, names->Item(i)->Parent());
  }
  // The converted node keeps the position of the word it came from; Customers starts at column 29.
  EXPECT_EQ(29, names->Item(0)->Column);
}

// COMMIT has one item, an empty container if NO FLUSH was given and null if not, so null means
// that the commit flushes. WORK is optional and is not recorded, which is why the first two texts
// must give equal trees despite their different wording and letter case.
TEST(StatementGrammar, CommitAndRollback) {
  OwnedTree with_work(ParseProcedural("COMMIT WORK NO FLUSH", kProcedureOptions));
  OwnedTree without(ParseProcedural("commit no flush", kProcedureOptions));
  EXPECT_EQ(kProcCommit, with_work->Code);
  ASSERT_EQ(1, with_work->ItemCount());
  ExpectEmptyContainer(with_work->Item(0));
  EXPECT_TRUE(TreesEqual(with_work.root, without.root));

  OwnedTree flushing(ParseProcedural("COMMIT", kProcedureOptions));
  ASSERT_EQ(1, flushing->ItemCount());
  EXPECT_EQ(nullptr, flushing->Item(0));

  for (const char* text : {"ROLLBACK", "ROLLBACK WORK"}) {
    OwnedTree rollback(ParseProcedural(text, kProcedureOptions));
    EXPECT_EQ(kKindProcedural, rollback->Kind);
    EXPECT_EQ(kProcRollback, rollback->Code);
    // ROLLBACK has no options, so unlike COMMIT it does not even reserve an empty place.
    EXPECT_EQ(0, rollback->ItemCount());
  }
}

// Columns follow the same rules as in StatementErrors: "COMMIT NO" breaks off at its last
// character, column 9, while "COMMIT NO WORK" points at the start of WORK, column 11. Once NO has
// been read, FLUSH is the only word that may follow.
TEST(StatementGrammar, TransactionErrors) {
  struct Case {
    const char* text;
    const char* message;
    int column;
  } cases[] = {
      {"COMMIT NO", "Missing FLUSH", 9},
      {"COMMIT NO WORK", "Expected FLUSH but instead found WORK", 11},
      {"START", "Missing TRANSACTION", 5},
      {"START WORK", "Expected TRANSACTION but instead found WORK", 7},
      {"START TRANSACTION ON Customers", "Expected TABLES but instead found Customers", 22},
      {"START TRANSACTION ON TABLES", "Missing expression", 27},
      {"START TRANSACTION TIMEOUT", "Missing expression", 25},
      {"ROLLBACK NOW", "Expected end of expression but instead found NOW", 10},
  };
  for (const Case& c : cases) {
    const ParseError e = ProceduralError(c.text);
    EXPECT_EQ(c.message, e.message) << c.text;
    EXPECT_EQ(1, e.line) << c.text;
    EXPECT_EQ(c.column, e.column) << c.text;
  }
}

}  // namespace
}  // namespace kvn
