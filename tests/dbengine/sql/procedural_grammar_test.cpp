/*
 * Checks the parser's procedural language: block bodies, and the function, procedure, script, job
 * and trigger texts that wrap them. A test hands a text and a set of option bits to a parse
 * helper, then either walks the returned token tree by item position or compares the message, line
 * and column of the syntax error. Meaning lies in position, so an absent clause is expected as a
 * null item or an empty list, not as a shift of the later items. Trees go into an OwnedTree, while
 * failing parses run inside ErrorOf, which turns the exception into a ParseError.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/keyword_tables.h"
#include "dbengine/sql/parse_options.h"
#include "parse_error_helpers.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::ErrorOf;
using test::OwnedTree;
using test::ParseError;

// Adds the RETURN permission for tests that call ParseBeginBlock directly. Tests that go through
// ParseFunction pass kFunctionOptions alone and still get their RETURN accepted.
constexpr std::int32_t kFunctionBody = kFunctionOptions | kAllowReturn;

// Keeps an expression and the parser initialized on it together for the length of one parse.
// Unlike Statement in the helpers it leaves the expression's Terminator at its default. The
// expression is declared first, so the parser is destroyed before it.
struct Body {
  explicit Body(std::string_view text) {
    expression.SetText(text);
    parser.Initialize(expression);
  }
  TKVNCompiledExpr expression;
  TKVNExprParser parser;
};

// Returns a tree that outlives the local Body, since expression and parser are gone by the time a
// test reads the nodes. The caller takes the tree over, through OwnedTree or through ErrorOf,
// which frees it if the parse unexpectedly succeeds.
TKVNExprToken* ParseBody(std::string_view text, std::int32_t options = kScriptOptions) {
  Body body(text);
  return body.parser.ParseBeginBlock(options);
}

// The trace puts the parsed text into any failure reported from here. A text that parses without
// error yields an empty message with line and column 0, so the caller's comparisons fail too.
ParseError BodyError(std::string_view text, std::int32_t options = kScriptOptions) {
  SCOPED_TRACE(text);
  return ErrorOf([&] { return ParseBody(text, options); });
}

// The statements (item 1) of a block.
const TKVNExprToken* Statements(const TKVNExprToken* block) {
  // A block has four fixed slots: 0 the declarations, 1 the statements, 2 a closing RETURN, 3 the
  // EXCEPTION or FINALLY section. EXPECT is used because gtest's ASSERT macros return without a
  // value and so compile only in void functions.
  EXPECT_EQ(kKindCompound, block->Kind);
  EXPECT_EQ(4, block->ItemCount());
  EXPECT_EQ(kKindStatementList, block->Item(1)->Kind);
  return block->Item(1);
}

void ExpectProcedural(const TKVNExprToken* node, std::uint8_t code, int line = 0) {
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(kKindProcedural, node->Kind);
  EXPECT_EQ(code, node->Code);
  if (line != 0) {
    EXPECT_EQ(line, node->Line);
  }
}

// Pins the slots of a DECLARE node: 0 the names, 1 the data type, 2 the array length, 3 the
// default. The names a and b share one declaration, so the type and the default are held once for
// both.
TEST(ProceduralGrammar, BeginBlockHoldsDeclarationsStatementsAndNils) {
  OwnedTree tree(ParseBody(
      "BEGIN\n  DECLARE a, b INTEGER DEFAULT 1;\n  DECLARE s STATEMENT;\n"
      "  DECLARE v INTEGER ARRAY [10];\n  SET a = 2, b = a + 1;\nEND"));
  EXPECT_EQ(168, tree->Code);
  EXPECT_EQ("", tree->Name);
  const TKVNExprToken* declarations = tree->Item(0);
  ASSERT_EQ(3, declarations->ItemCount());

  const TKVNExprToken* variables = declarations->Item(0);
  ExpectProcedural(variables, 183, 2);
  ASSERT_EQ(4, variables->ItemCount());
  ASSERT_EQ(2, variables->Item(0)->ItemCount());
  EXPECT_EQ(kKindDeclaredVariable, variables->Item(0)->Item(1)->Kind);
  EXPECT_EQ("b", variables->Item(0)->Item(1)->Name);
  EXPECT_EQ(kKindDataType, variables->Item(1)->Kind);
  // No ARRAY clause leaves slot 2 null, and DEFAULT 1 still lands in slot 3. The declaration of v
  // below is the mirror case, with [10] in slot 2 and a null default.
  EXPECT_EQ(nullptr, variables->Item(2));
  ASSERT_NE(nullptr, variables->Item(3));

  // DECLARE s STATEMENT has neither type nor default, so its node stops after the name list
  // instead of carrying null slots.
  const TKVNExprToken* statement = declarations->Item(1);
  EXPECT_EQ(1, statement->ItemCount());
  EXPECT_EQ(kKindDeclaredStatementName, statement->Item(0)->Item(0)->Kind);

  const TKVNExprToken* array = declarations->Item(2);
  EXPECT_EQ(kKindArrayVariable, array->Item(0)->Item(0)->Kind);
  ASSERT_NE(nullptr, array->Item(2));
  EXPECT_EQ(nullptr, array->Item(3));

  const TKVNExprToken* statements = Statements(tree.root);
  ASSERT_EQ(1, statements->ItemCount());
  // One SET with two assignments stays one statement with two items. Each item is a pair with the
  // target on the left and the value on the right, so for b = a + 1 the left is b and the right is
  // the binary a + 1.
  const TKVNExprToken* set = statements->Item(0);
  ExpectProcedural(set, 202, 5);
  ASSERT_EQ(2, set->ItemCount());
  EXPECT_EQ("b", set->Item(1)->Left()->Name);
  EXPECT_EQ(kKindBinary, set->Item(1)->Right()->Kind);
  // No RETURN and no handler section: both slots exist and are null, so a reader can test them
  // without looking at the item count.
  EXPECT_EQ(nullptr, tree->Item(2));
  EXPECT_EQ(nullptr, tree->Item(3));
}

// Covers labels on loops and on a nested block, with and without the label repeated after the END.
// END LOOP outer and END REPEAT inner repeat it, while the block called named ends in a bare END.
TEST(ProceduralGrammar, LabelledLoopsNestWithLeaveAndIterate) {
  OwnedTree tree(ParseBody(
      "BEGIN\n"
      "  outer: LOOP\n"
      "    WHILE x < 3 DO SET x = x + 1; LEAVE outer; END WHILE;\n"
      "    inner: REPEAT ITERATE inner; UNTIL x > 5 END REPEAT inner;\n"
      "    named: BEGIN LEAVE; END;\n"
      "  END LOOP outer;\n"
      "END"));
  const TKVNExprToken* loop = Statements(tree.root)->Item(0);
  ExpectProcedural(loop, 193, 2);
  EXPECT_EQ("outer", loop->Name);
  ASSERT_EQ(1, loop->ItemCount());
  const TKVNExprToken* body = loop->Item(0);
  // The body of a loop is a compound node of the same four-slot shape as a BEGIN block, which is
  // why Statements works on both. Code 0 marks this implicit list, and 168 marks a block written
  // with BEGIN.
  EXPECT_EQ(0, body->Code);
  const TKVNExprToken* inside = Statements(body);
  ASSERT_EQ(3, inside->ItemCount());

  const TKVNExprToken* loop_while = inside->Item(0);
  ExpectProcedural(loop_while, 210, 3);
  EXPECT_EQ("", loop_while->Name);
  // The parts follow the order of the source: WHILE has its condition in item 0 and its body in
  // item 1, REPEAT has the body first and the UNTIL condition second. LOOP has no condition and so
  // a single item.
  ASSERT_EQ(2, loop_while->ItemCount());
  const TKVNExprToken* while_body = Statements(loop_while->Item(1));
  ASSERT_EQ(2, while_body->ItemCount());
  // LEAVE and ITERATE carry the label they aim at as their Name. LEAVE outer sits in the WHILE yet
  // names the LOOP around it; the LEAVE without a label in the last block has an empty Name.
  ExpectProcedural(while_body->Item(1), 192);
  EXPECT_EQ("outer", while_body->Item(1)->Name);

  const TKVNExprToken* repeat = inside->Item(1);
  ExpectProcedural(repeat, 198, 4);
  EXPECT_EQ("inner", repeat->Name);
  ASSERT_EQ(2, repeat->ItemCount());
  ExpectProcedural(Statements(repeat->Item(0))->Item(0), 191);
  EXPECT_EQ("inner", Statements(repeat->Item(0))->Item(0)->Name);

  const TKVNExprToken* nested = inside->Item(2);
  EXPECT_EQ(kKindCompound, nested->Kind);
  EXPECT_EQ(168, nested->Code);
  EXPECT_EQ("named", nested->Name);
  EXPECT_EQ("", Statements(nested)->Item(0)->Name);
}

// IF and CASE share one shape: two parallel lists, conditions in item 0 and blocks in item 1,
// where the entries at the same index belong together.
TEST(ProceduralGrammar, IfAndCaseBuildConditionAndBlockLists) {
  OwnedTree tree(ParseBody(
      "BEGIN IF a = 1 THEN SET b = 1; ELSEIF a = 2 THEN SET b = 2; SET c = 3; ELSE ABORT; "
      "END IF; CASE x WHEN 1 THEN SET y = 1; WHEN 2 THEN SET y = 2; END CASE; "
      "CASE WHEN x > 1 THEN ABORT; ELSE ABORT; END CASE; END"));
  const TKVNExprToken* statements = Statements(tree.root);
  const TKVNExprToken* branch = statements->Item(0);
  ExpectProcedural(branch, 189);
  EXPECT_EQ(163, branch->Item(0)->Code);
  EXPECT_EQ(164, branch->Item(1)->Code);
  // IF, ELSEIF and ELSE give three entries: a = 1, a = 2 and null. The null condition is how ELSE
  // is told apart, and it keeps both lists the same length.
  ASSERT_EQ(3, branch->Item(0)->ItemCount());
  EXPECT_EQ(nullptr, branch->Item(0)->Item(2));
  ASSERT_EQ(3, branch->Item(1)->ItemCount());
  // The ELSEIF branch holds SET b = 2 and SET c = 3, so a branch takes statements up to the next
  // ELSEIF, ELSE or END.
  EXPECT_EQ(2, Statements(branch->Item(1)->Item(1))->ItemCount());

  const TKVNExprToken* selected = statements->Item(1);
  ExpectProcedural(selected, 180);
  const TKVNExprToken* conditions = selected->Item(0);
  EXPECT_EQ(26, conditions->Code);
  EXPECT_EQ(27, selected->Item(1)->Code);
  // CASE x WHEN 1 WHEN 2 is rewritten while parsing into the conditions x = 1 and x = 2, so it
  // looks like a searched CASE afterwards. Without an ELSE there is no null entry, and the count
  // stays at two.
  ASSERT_EQ(2, conditions->ItemCount());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(kKindBinary, conditions->Item(i)->Kind);
    EXPECT_EQ(kOpEqual, conditions->Item(i)->Code);
    EXPECT_EQ("x", conditions->Item(i)->Left()->Name);
  }
  // Each comparison has its own node for x. A node shared by two parents would break the rule that
  // a tree can be freed from its root.
  EXPECT_NE(conditions->Item(0)->Left(), conditions->Item(1)->Left());

  const TKVNExprToken* searched = statements->Item(2);
  // CASE WHEN x > 1 ... ELSE keeps the written condition as it is, and ELSE again adds a null one.
  ASSERT_EQ(2, searched->Item(0)->ItemCount());
  EXPECT_EQ(kOpGreater, searched->Item(0)->Item(0)->Code);
  EXPECT_EQ(nullptr, searched->Item(0)->Item(1));
}

// FETCH has three slots: 0 the direction, 1 the cursor, 2 the list of pairs with a column on the
// left and a target variable on the right.
TEST(ProceduralGrammar, FetchPairsColumnsWithTargets) {
  OwnedTree tree(ParseBody(
      "BEGIN FETCH NEXT FROM c INTO a, b; FETCH FROM c (p, q) INTO x, y[2], z; "
      "FETCH ABSOLUTE 5 FROM c; END"));
  const TKVNExprToken* statements = Statements(tree.root);
  const TKVNExprToken* next = statements->Item(0);
  ExpectProcedural(next, 187);
  // The direction node is there even when no direction is written. NEXT gives Option 1, and the
  // plain FETCH FROM c below gives 0.
  EXPECT_EQ(1, next->Item(0)->Option);
  EXPECT_EQ(kKindCursorName, next->Item(1)->Kind);
  ASSERT_EQ(2, next->Item(2)->ItemCount());
  for (int i = 0; i < 2; ++i) {
    // Without a column list the targets are still stored as pairs, each with a null column.
    EXPECT_EQ(nullptr, next->Item(2)->Item(i)->Left());
    EXPECT_EQ(kKindTargetVariable, next->Item(2)->Item(i)->Right()->Kind);
  }

  const TKVNExprToken* columns = statements->Item(1)->Item(2);
  EXPECT_EQ(0, statements->Item(1)->Item(0)->Option);
  // The targets set the number of pairs. Columns (p, q) against targets x, y[2], z make p with x,
  // q with y[2], and null with z; fewer columns than targets is no syntax error.
  ASSERT_EQ(3, columns->ItemCount());
  EXPECT_EQ("p", columns->Item(0)->Left()->Name);
  EXPECT_EQ("q", columns->Item(1)->Left()->Name);
  EXPECT_EQ(nullptr, columns->Item(2)->Left());
  EXPECT_EQ(kKindSubscriptedTarget, columns->Item(1)->Right()->Kind);
  EXPECT_EQ("z", columns->Item(2)->Right()->Name);

  const TKVNExprToken* absolute = statements->Item(2);
  EXPECT_EQ(5, absolute->Item(0)->Option);
  // The position written after ABSOLUTE is held as an item below the direction node. With no INTO
  // the whole pair list is null, not empty.
  EXPECT_EQ(1, absolute->Item(0)->ItemCount());
  EXPECT_EQ(nullptr, absolute->Item(2));
}

// Runs through the cursor and dynamic statements in one body, so their codes can be compared in
// source order.
TEST(ProceduralGrammar, CursorStatementsAndDeclarations) {
  OwnedTree tree(ParseBody(
      "BEGIN DECLARE c INSENSITIVE CURSOR WITH RETURN FOR s; DECLARE d CURSOR FOR s; "
      "OPEN c USING 1, 2; CLOSE c; REFRESH c; DELETE FROM c; "
      "INSERT INTO c (a) VALUES (1, 2); UPDATE c SET a = 1; "
      "PREPARE s FROM 'SELECT 1'; EXECUTE s; EXECUTE IMMEDIATE 'x'; UNPREPARE s; "
      "USE; USE db; CALL p(1); RAISE ERROR CODE 1 MESSAGE 'x'; END"));
  // The path goes from the declaration list to the first DECLARE, to its name list, to the cursor
  // node itself. All of the cursor's details hang on that node, not on the DECLARE.
  const TKVNExprToken* first = tree->Item(0)->Item(0)->Item(0)->Item(0);
  EXPECT_EQ(kKindCursorDeclaration, first->Kind);
  // INSENSITIVE gives Option 2, and the second cursor, without such a word, gives 1. Item 0 is
  // non-null for WITH RETURN and null without it, while the statement name stays in item 1 in
  // either case.
  EXPECT_EQ(2, first->Option);
  ASSERT_EQ(2, first->ItemCount());
  EXPECT_NE(nullptr, first->Item(0));
  EXPECT_EQ(kKindDeclaredStatementName, first->Item(1)->Kind);
  const TKVNExprToken* second = tree->Item(0)->Item(1)->Item(0)->Item(0);
  EXPECT_EQ(1, second->Option);
  EXPECT_EQ(nullptr, second->Item(0));

  const TKVNExprToken* statements = Statements(tree.root);
  // One code per statement from OPEN to RAISE. EXECUTE and EXECUTE IMMEDIATE differ (185 and 186),
  // whereas USE with and without a database name share 209. A statement added to the text needs
  // its code here and a new count in both places that say 14.
  const std::uint8_t codes[] = {194, 181, 197, 184, 190, 208, 195, 185, 186, 207, 209, 209, 179, 196};
  ASSERT_EQ(14, statements->ItemCount());
  for (int i = 0; i < 14; ++i) ExpectProcedural(statements->Item(i), codes[i]);
  // The USING values are a list in item 1. EXECUTE s, which has no USING, gets an empty list there
  // and not a null.
  EXPECT_EQ(2, statements->Item(0)->Item(1)->ItemCount());
  EXPECT_EQ(0, statements->Item(7)->Item(1)->ItemCount());
  const TKVNExprToken* insert = statements->Item(4)->Item(1);
  // INSERT pairs columns with values the way FETCH does: (a) against (1, 2) gives a with 1 and
  // null with 2, so the values set the count.
  ASSERT_EQ(2, insert->ItemCount());
  EXPECT_EQ(nullptr, insert->Item(1)->Left());
  // USE without a name keeps its slot with a null in it.
  EXPECT_EQ(nullptr, statements->Item(10)->Item(0));
  EXPECT_EQ(kKindDatabaseName, statements->Item(11)->Item(0)->Kind);
  EXPECT_EQ(kKindRoutineCall, statements->Item(12)->Item(0)->Kind);
}

// SET LOG MESSAGE, SET PROGRESS and SET STATUS MESSAGE each have a code of their own, although all
// begin with the word SET. SET v[2] = 1 is an ordinary assignment under 202.
TEST(ProceduralGrammar, SetFormsReadTheirValue) {
  OwnedTree tree(ParseBody(
      "BEGIN SET LOG MESSAGE TO 'a' || 'b'; SET PROGRESS TO 50; SET STATUS MESSAGE TO x; "
      "SET v[2] = 1; END"));
  const TKVNExprToken* statements = Statements(tree.root);
  const std::uint8_t codes[] = {203, 204, 205, 202};
  for (int i = 0; i < 4; ++i) {
    ExpectProcedural(statements->Item(i), codes[i]);
    EXPECT_EQ(1, statements->Item(i)->ItemCount());
  }
  // The subscripted target is the left side of the assignment pair, as a plain variable would be.
  EXPECT_NE(nullptr, statements->Item(3)->Item(0)->Left());
}

// Under kLegacyNames the column of a cursor UPDATE is a constant whose Text is the name, not a
// column reference.
TEST(ProceduralGrammar, LegacyCursorColumnsBecomeNames) {
  OwnedTree tree(ParseBody("BEGIN UPDATE c SET a = 1; END", kScriptOptions | kLegacyNames));
  // From the UPDATE statement the path takes item 1, the assignment list, then the first
  // assignment, then its left side.
  const TKVNExprToken* column = Statements(tree.root)->Item(0)->Item(1)->Item(0)->Left();
  EXPECT_EQ(kKindConstant, column->Kind);
  EXPECT_EQ("a", column->Text);
}

// Covers block slots 2 and 3, which the other tree tests mostly see as null.
TEST(ProceduralGrammar, ReturnFinallyAndExceptionSections) {
  OwnedTree function(ParseBody("BEGIN SET r = 1; RETURN r + 1; END", kFunctionBody));
  // RETURN is not among the statements: SET r = 1 stays in slot 1, and RETURN r + 1 goes to slot 2
  // with its expression as the single item.
  ExpectProcedural(function->Item(2), 200);
  EXPECT_EQ(1, function->Item(2)->ItemCount());
  // A branch list takes a RETURN at its end, but not as its first word, where it is read as
  // a label.
  OwnedTree branch(ParseBody("BEGIN IF a THEN ABORT; RETURN 1; END IF; END", kFunctionBody));
  // Reads from the IF to its block list, to the THEN block, to slot 2. An implicit branch block
  // therefore stores its RETURN just as a BEGIN block does.
  ExpectProcedural(Statements(branch.root)->Item(0)->Item(1)->Item(0)->Item(2), 200);

  OwnedTree handled(ParseBody("BEGIN ABORT; EXCEPTION RAISE; BEGIN RAISE; END; END"));
  const TKVNExprToken* handlers = handled->Item(3);
  ASSERT_NE(nullptr, handlers);
  // Option tells the two kinds of section apart, 1 for EXCEPTION and 0 for FINALLY, since both use
  // slot 3.
  EXPECT_EQ(1, handlers->Option);
  ASSERT_EQ(2, handlers->ItemCount());
  // A bare RAISE has a null item where RAISE ERROR would hold its details. The second handler
  // statement shows that a block nested in a handler may use RAISE as well.
  EXPECT_EQ(nullptr, handlers->Item(0)->Item(0));

  OwnedTree finally(ParseBody("BEGIN ABORT; FINALLY ABORT; ABORT; END"));
  EXPECT_EQ(0, finally->Item(3)->Option);
  EXPECT_EQ(2, finally->Item(3)->ItemCount());

  // RETRY needs the options of an error trigger; under kScriptOptions the same text is an error,
  // as the error table in the next test shows.
  OwnedTree retry(ParseBody("BEGIN RETRY; END", kErrorTriggerOptions));
  ExpectProcedural(Statements(retry.root)->Item(0), 199);
}

TEST(ProceduralGrammar, ErrorsNameTheFaultWithLineAndColumn) {
  // The message lists the statement words in the parser's own order, so this text changes whenever
  // a word is added or moved. FOR is not among them.
  const std::string words =
      "BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, "
      "COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";
  // The message names the semicolon and not RAISE, because RAISE ERROR is allowed anywhere and the
  // parser knows a bare RAISE only when it reaches the terminator. In BEGIN RAISE; that is column
  // 12.
  const std::string no_handling =
      "Invalid expression ; found, exception handling statements and functions not allowed";
  // The options are part of each case because they alone decide some outcomes: RETURN is refused
  // in a procedure and USE is refused there too, though other options accept both. The members are
  // std::string since some messages are put together at run time.
  struct Case {
    std::string text;
    std::int32_t options;
    std::string message;
    int line;
    int column;
  };
  const Case cases[] = {
      {"BEGIN foo; END", kScriptOptions, "Expected : but instead found ;", 1, 10},
      {"BEGIN\n  lbl: IF a THEN ABORT; END IF; END", kScriptOptions,
       "Expected BEGIN, LOOP, REPEAT, WHILE, FOR but instead found IF", 2, 8},
      {"BEGIN FOR x; END", kScriptOptions, "Expected " + words + " but instead found FOR", 1, 7},
      {"BEGIN IF a THEN DECLARE x INTEGER; END IF; END", kScriptOptions,
       "Invalid expression DECLARE found, declarations not allowed", 1, 17},
      {"BEGIN ABORT; DECLARE x INTEGER; END", kScriptOptions,
       "Invalid expression DECLARE found, declarations not allowed", 1, 14},
      {"BEGIN ABORT; RETURN 1; END", kProcedureOptions,
       "Invalid expression RETURN found, RETURN statement not allowed", 1, 14},
      {"BEGIN IF a THEN ABORT; RETURN 1; END IF; END", kProcedureOptions,
       "Invalid expression RETURN found, RETURN statement not allowed", 1, 24},
      {"BEGIN RETURN 1; ABORT; END", kFunctionBody, "Expected END but instead found ABORT", 1,
       17},
      {"BEGIN RAISE; END", kScriptOptions, no_handling, 1, 12},
      {"BEGIN IF a THEN RETURN 1; END IF; END", kFunctionBody, "Expected : but instead found 1", 1,
       24},
      {"BEGIN RETRY; END", kScriptOptions,
       "Invalid expression RETRY found, exception handling statements and functions not allowed",
       1, 7},
      {"BEGIN\n  outer: LOOP ABORT; END LOOP other;\nEND", kScriptOptions,
       "Expected outer but instead found other", 2, 31},
      {"BEGIN DECLARE c CURSOR WITH RETURN FOR s; END", kFunctionBody,
       "Invalid expression WITH found, result cursor declarations not allowed", 1, 24},
      {"BEGIN USE db; END", kProcedureOptions,
       "Invalid expression USE found, database operations not allowed", 1, 7},
      {"BEGIN ABORT; END x", kScriptOptions, "Expected end of expression but instead found x", 1,
       18},
      {"BEGIN WHILE a DO ABORT; END LOOP; END", kScriptOptions,
       "Expected WHILE but instead found LOOP", 1, 29},
      {"BEGIN ABORT END", kScriptOptions, "Expected ; but instead found END", 1, 13},
      {"BEGIN\n  SET a = 1;\n", kScriptOptions, "Missing label name", 3, 1},
      {"BEGIN IF a ABORT; END IF; END", kScriptOptions, "Expected THEN but instead found ABORT",
       1, 12},
      {"BEGIN RAISE ERROR 1; END", kScriptOptions, "Expected CODE but instead found 1", 1, 19},
      {"BEGIN SET PROGRESS 5; END", kScriptOptions, "Expected TO but instead found 5", 1, 20},
      {"BEGIN DECLARE c CURSOR WITHOUT FOR s; END", kScriptOptions,
       "Expected RETURN but instead found FOR", 1, 32},
      {"BEGIN FETCH c; END", kScriptOptions, "Expected FROM but instead found c", 1, 13},
      {"BEGIN OPEN 1; END", kScriptOptions, "Expected cursor name but instead found 1", 1, 12},
      {"BEGIN CASE x ABORT; END CASE; END", kScriptOptions,
       "Expected WHEN but instead found ABORT", 1, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParseError error = BodyError(c.text, c.options);
    EXPECT_EQ(c.message, error.message);
    EXPECT_EQ(c.line, error.line);
    EXPECT_EQ(c.column, error.column);
  }
}

// Shows that job and trigger nodes have the same six slots as the routines, with the body block in
// item 5.
TEST(ProceduralGrammar, JobAndTriggerTextsHoldTheirBody) {
  {
    Body body("JOB nightly BEGIN USE db; END");
    OwnedTree job(body.parser.ParseJob(kJobOptions));
    EXPECT_EQ(kKindJobName, job->Kind);
    EXPECT_EQ("nightly", job->Name);
    ASSERT_EQ(6, job->ItemCount());
    // A job takes no parameters, but item 0 is still an empty list and not null. Items 1 to 4 have
    // nothing to hold for this text.
    EXPECT_EQ(0, job->Item(0)->ItemCount());
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(nullptr, job->Item(i));
    EXPECT_EQ(168, job->Item(5)->Code);
  }
  {
    Body body("TRIGGER t BEGIN RETRY; END");
    OwnedTree trigger(body.parser.ParseTrigger(kErrorTriggerOptions));
    EXPECT_EQ(kKindTriggerName, trigger->Kind);
    // The trigger text declares no row names, yet item 1 holds two row holders, told apart by
    // Option 0 and 1.
    const TKVNExprToken* rows = trigger->Item(1);
    ASSERT_EQ(2, rows->ItemCount());
    EXPECT_EQ(kKindTriggerRowHolder, rows->Item(0)->Kind);
    EXPECT_EQ(0, rows->Item(0)->Option);
    EXPECT_EQ(1, rows->Item(1)->Option);
    EXPECT_EQ(199, Statements(trigger->Item(5))->Item(0)->Code);
  }
  // The leading word is checked by the parser of each kind, so a valid start of another kind of
  // routine is refused at once.
  Body wrong("PROCEDURE p BEGIN END");
  EXPECT_EQ("Expected TRIGGER but instead found PROCEDURE",
            ErrorOf([&] { return wrong.parser.ParseTrigger(kTriggerOptions); }).message);
  // RequireEndOfText: nothing may follow the body's END.
  EXPECT_EQ("Expected end of expression but instead found ;",
            BodyError("BEGIN ABORT; END;", kTriggerOptions).message);
}

// A stored routine text read by the routine parser of its kind.
template <typename Routine>
TKVNExprToken* ParseRoutine(std::string_view text, Routine routine, std::int32_t options) {
  // The routine is a member pointer, which lets one helper serve the function, procedure and
  // script parsers. In the call below, the parentheses around the .* expression are needed because
  // a call binds tighter than .*.
  Body body(text);
  return (body.parser.*routine)(options);
}

// Fixes the six slots of a routine: 0 the parameters, 2 the result, 4 the external module name, 5
// the body. A routine has a body or a module, and the unused one of the two is null.
TEST(ProceduralGrammar, FunctionTextsHoldResultAndBodyOrModule) {
  OwnedTree body(ParseRoutine("FUNCTION \"Twice\" (IN a INTEGER, OUT b INTEGER) RETURNS "
                              "DECIMAL(10,2)\r\nBEGIN\r\n  SET b = a;\r\n  RETURN a * 2;\r\nEND",
                              &TKVNExprParser::ParseFunction, kFunctionOptions));
  EXPECT_EQ(kKindFunction, body->Kind);
  // The quotes of the name are dropped, and its letter case is kept.
  EXPECT_EQ("Twice", body->Name);
  ASSERT_EQ(6, body->ItemCount());
  ASSERT_EQ(2, body->Item(0)->ItemCount());
  EXPECT_EQ(169, body->Item(0)->Item(1)->Code);
  EXPECT_EQ(nullptr, body->Item(1));
  // The result is stored like a parameter, in a list of its own, under the name Result and with
  // code 173, so its data type is found in item 0 as for a parameter.
  const TKVNExprToken* result = body->Item(2)->Item(0);
  EXPECT_EQ(kKindParameterDeclaration, result->Kind);
  EXPECT_EQ(173, result->Code);
  EXPECT_EQ("Result", result->Name);
  EXPECT_EQ(kTypeDecimal, result->Item(0)->DataType);
  EXPECT_EQ(nullptr, body->Item(3));
  EXPECT_EQ(nullptr, body->Item(4));
  // The text uses CR LF line ends, and each pair counts as one line: header 1, BEGIN 2, SET 3,
  // RETURN 4.
  ExpectProcedural(body->Item(5)->Item(2), 200, 4);

  OwnedTree external(ParseRoutine("FUNCTION f RETURNS INTEGER EXTERNAL NAME \"mods\"",
                                  &TKVNExprParser::ParseFunction, kFunctionOptions));
  // Leaving out the parentheses gives an empty parameter list, so code that walks the parameters
  // needs no null check.
  EXPECT_EQ(0, external->Item(0)->ItemCount());
  EXPECT_EQ(kKindModuleName, external->Item(4)->Kind);
  EXPECT_EQ("mods", external->Item(4)->Name);
  EXPECT_EQ(nullptr, external->Item(5));
}

// A cursor declared WITH RETURN is accepted in a procedure body; the error tables refuse the same
// clause in a function.
TEST(ProceduralGrammar, ProcedureAndScriptTexts) {
  OwnedTree procedure(ParseRoutine(
      "PROCEDURE p (INOUT n INTEGER) BEGIN DECLARE c CURSOR WITH RETURN FOR s; OPEN c; END",
      &TKVNExprParser::ParseProcedure, kProcedureOptions));
  EXPECT_EQ(kKindProcedure, procedure->Kind);
  ASSERT_EQ(6, procedure->ItemCount());
  // INOUT has code 166, next to 169 for OUT in the function test.
  EXPECT_EQ(166, procedure->Item(0)->Item(0)->Code);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(nullptr, procedure->Item(i));
  EXPECT_EQ(168, procedure->Item(5)->Code);

  OwnedTree external(ParseRoutine("PROCEDURE p EXTERNAL NAME m", &TKVNExprParser::ParseProcedure,
                                  kProcedureOptions));
  EXPECT_EQ("m", external->Item(4)->Name);
  EXPECT_EQ(nullptr, external->Item(5));

  OwnedTree script(ParseRoutine("SCRIPT (IN a INTEGER, OUT b INTEGER)\nBEGIN\n  USE db;\n"
                                "  SET b = a;\nEND",
                                &TKVNExprParser::ParseScript, kScriptOptions));
  EXPECT_EQ(kKindScript, script->Kind);
  // A script has no name in its text, so Name stays empty and the node takes the position of the
  // text's start.
  EXPECT_EQ("", script->Name);
  EXPECT_EQ(1, script->Line);
  EXPECT_EQ(1, script->Column);
  ASSERT_EQ(6, script->ItemCount());
  EXPECT_EQ(2, script->Item(0)->ItemCount());
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(nullptr, script->Item(i));
  ASSERT_EQ(2, Statements(script->Item(5))->ItemCount());
  ExpectProcedural(Statements(script->Item(5))->Item(0), 209, 3);

  // The smallest script: no parameters, and a body without any statement is valid.
  OwnedTree bare(ParseRoutine("SCRIPT BEGIN END", &TKVNExprParser::ParseScript, kScriptOptions));
  EXPECT_EQ(0, bare->Item(0)->ItemCount());
}

TEST(ProceduralGrammar, RoutineTextErrors) {
  using Routine = TKVNExprToken* (TKVNExprParser::*)(std::int32_t);
  // The parser routine is part of each case, because the same text can be right for one kind of
  // routine and wrong for another.
  struct Case {
    const char* text;
    Routine routine;
    std::int32_t options;
    const char* message;
    int line;
    int column;
  };
  // Short local names of one pointer type keep the table below readable.
  const Routine function = &TKVNExprParser::ParseFunction;
  const Routine procedure = &TKVNExprParser::ParseProcedure;
  const Routine script = &TKVNExprParser::ParseScript;
  const Routine job = &TKVNExprParser::ParseJob;
  const Case cases[] = {
      {"PROCEDURE p BEGIN END", function, kFunctionOptions,
       "Expected FUNCTION but instead found PROCEDURE", 1, 1},
      {"FUNCTION f BEGIN END", procedure, kProcedureOptions,
       "Expected PROCEDURE but instead found FUNCTION", 1, 1},
      {"BEGIN END", script, kScriptOptions, "Expected SCRIPT but instead found BEGIN", 1, 1},
      {"", job, kJobOptions, "Missing JOB", 1, 1},
      {"FUNCTION f (a INTEGER) BEGIN RETURN a; END", function, kFunctionOptions,
       "Expected RETURNS but instead found BEGIN", 1, 24},
      {"FUNCTION f RETURNS INTEGER\nBEGIN\n  RETURN 1;\nEND;", function, kFunctionOptions,
       "Expected end of expression but instead found ;", 4, 4},
      {"FUNCTION f RETURNS INTEGER EXTERNAL NAME m x", function, kFunctionOptions,
       "Expected end of expression but instead found x", 1, 44},
      {"FUNCTION f RETURNS INTEGER BEGIN DECLARE c CURSOR WITH RETURN FOR s; END", function,
       kFunctionOptions, "Invalid expression WITH found, result cursor declarations not allowed",
       1, 51},
      {"PROCEDURE p BEGIN RETURN 1; END", procedure, kProcedureOptions,
       "Invalid expression RETURN found, RETURN statement not allowed", 1, 19},
      {"PROCEDURE p EXTERNAL \"m\" ", procedure, kProcedureOptions,
       "Expected NAME but instead found \"m\"", 1, 22},
      {"PROCEDURE p (a) BEGIN END", procedure, kProcedureOptions,
       "Expected data type but instead found )", 1, 15},
      {"PROCEDURE \"p\" (IN a INTEGER BEGIN END", procedure, kProcedureOptions,
       "Expected ) but instead found BEGIN", 1, 29},
      {"SCRIPT (a INTEGER) ABORT; ", script, kScriptOptions,
       "Expected BEGIN but instead found ABORT", 1, 20},
      {"SCRIPT BEGIN ABORT; END; ", script, kScriptOptions,
       "Expected end of expression but instead found ;", 1, 24},
      {"JOB j (a INTEGER) BEGIN END", job, kJobOptions, "Expected BEGIN but instead found (", 1,
       7},
      {"JOB 'j' BEGIN END", job, kJobOptions, "Expected job name but instead found 'j'", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case gets a fresh parser, so an error in one text cannot affect the next.
    Body body(c.text);
    const ParseError error = ErrorOf([&] { return (body.parser.*c.routine)(c.options); });
    EXPECT_EQ(c.message, error.message);
    EXPECT_EQ(c.line, error.line);
    EXPECT_EQ(c.column, error.column);
  }
}

// A branch or loop body is an implicit block without a label of its own, so a label written right
// after THEN, ELSE or DO has to be passed on to the first statement inside.
TEST(ProceduralGrammar, ABranchLabelBelongsToItsFirstStatement) {
  OwnedTree tree(ParseBody(
      "BEGIN\n"
      "  IF a THEN lp: LOOP LEAVE lp; END LOOP lp; ELSE inner: BEGIN ABORT; END; END IF;\n"
      "  WHILE b DO w: WHILE c DO ITERATE w; END WHILE w; ABORT; END WHILE;\n"
      "END"));
  const TKVNExprToken* branch = Statements(tree.root)->Item(0);
  // From the IF to its block list, to the THEN block, to that block's statements; the LOOP
  // labelled lp is the first of them.
  const TKVNExprToken* then_list = Statements(branch->Item(1)->Item(0));
  ExpectProcedural(then_list->Item(0), 193, 2);
  EXPECT_EQ("lp", then_list->Item(0)->Name);
  EXPECT_EQ("", branch->Item(1)->Item(0)->Name);  // the implicit list keeps no label
  const TKVNExprToken* else_block = Statements(branch->Item(1)->Item(1))->Item(0);
  // A BEGIN after ELSE does not replace the implicit block but becomes the first statement in it,
  // so there are two compound nodes, one inside the other, and the inner one has the label.
  EXPECT_EQ(168, else_block->Code);
  EXPECT_EQ("inner", else_block->Name);

  const TKVNExprToken* outer = Statements(tree.root)->Item(1);
  const TKVNExprToken* loop_body = Statements(outer->Item(1));
  ASSERT_EQ(2, loop_body->ItemCount());
  EXPECT_EQ("w", loop_body->Item(0)->Name);
  EXPECT_EQ("", loop_body->Item(1)->Name);  // only the first statement takes the label
}

// FOR is in the list of words allowed after a label, so the label check lets it pass. The
// statement step that follows has no routine for it and reports the full word list, which leaves
// FOR out.
TEST(ProceduralGrammar, ForIsTakenAsAStatementWordThatNoRoutineReads) {
  const std::string words =
      "BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, "
      "COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";
  const ParseError labelled = BodyError("BEGIN\n  each: FOR x IN c DO ABORT; END FOR each;\nEND");
  EXPECT_EQ("Expected " + words + " but instead found FOR", labelled.message);
  EXPECT_EQ(2, labelled.line);
  // The column is that of FOR, not of the label: two blanks, each:, a blank, then FOR at 9.
  EXPECT_EQ(9, labelled.column);
  const ParseError branch = BodyError("BEGIN IF a THEN l: FOR x; END IF; END");
  EXPECT_EQ("Expected " + words + " but instead found FOR", branch.message);
  EXPECT_EQ(20, branch.column);
}

// Shows which expressions in a column list the legacy option turns into names. A column a and a
// call f() become character constants with the bare name, the string 'x' keeps its text, and b + 1
// stays a binary expression.
TEST(ProceduralGrammar, LegacyColumnsOfFetchAndInsertBecomeNames) {
  OwnedTree tree(ParseBody(
      "BEGIN FETCH FROM c (a, f(), 'x', b + 1) INTO p, q, r, s; INSERT INTO c (a) VALUES (1); END",
      kScriptOptions | kLegacyNames));
  const TKVNExprToken* pairs = Statements(tree.root)->Item(0)->Item(2);
  ASSERT_EQ(4, pairs->ItemCount());
  EXPECT_EQ(kKindConstant, pairs->Item(0)->Left()->Kind);
  EXPECT_EQ(kTypeCharacter, pairs->Item(0)->Left()->DataType);
  EXPECT_EQ("a", pairs->Item(0)->Left()->Text);
  EXPECT_EQ(kKindConstant, pairs->Item(1)->Left()->Kind);
  EXPECT_EQ("f", pairs->Item(1)->Left()->Text);
  EXPECT_EQ("x", pairs->Item(2)->Left()->Text);
  EXPECT_EQ(kKindBinary, pairs->Item(3)->Left()->Kind);
  const TKVNExprToken* insert = Statements(tree.root)->Item(1)->Item(1);
  EXPECT_EQ(kKindConstant, insert->Item(0)->Left()->Kind);

  // Without kLegacyNames the same place holds a real column reference, which proves that the
  // option makes the change.
  OwnedTree current(ParseBody("BEGIN FETCH FROM c (a) INTO p; END"));
  EXPECT_EQ(kKindColumnRef, Statements(current.root)->Item(0)->Item(2)->Item(0)->Left()->Kind);
}

// ERRORCODE and ERRORMSG are accepted in a handler, also in an IF condition and in the branch
// below it, so the permission carries into nested statements. Outside a handler the function word
// itself is the fault, at column 15.
TEST(ProceduralGrammar, ExceptionFunctionsOnlyInHandlers) {
  OwnedTree tree(ParseBody(
      "BEGIN ABORT; EXCEPTION IF ERRORCODE() = 1 THEN SET m = ERRORMSG(); END IF; END"));
  ASSERT_NE(nullptr, tree->Item(3));
  ExpectProcedural(tree->Item(3)->Item(0), 189);
  const ParseError outside = BodyError("BEGIN SET m = ERRORMSG(); END");
  EXPECT_EQ("Invalid expression ERRORMSG found, exception handling statements and functions "
            "not allowed",
            outside.message);
  EXPECT_EQ(15, outside.column);
}

// Leaves out one required word at a time, so each fixed word of the statement grammar is named in
// a message.
TEST(ProceduralGrammar, StatementErrorsOfEveryFixedWord) {
  struct Case {
    const char* text;
    const char* message;
    int column;
  };
  // Each body is "BEGIN " + the statement + " END"; the column counts from BEGIN.
  const Case cases[] = {
      {"IF a THEN ABORT; END;", "Expected IF but instead found ;", 27},
      {"IF a THEN ABORT; ELSE ABORT;", "Missing IF", 38},
      {"CASE WHEN a ABORT; END CASE;", "Expected THEN but instead found ABORT", 19},
      {"CASE WHEN a THEN ABORT; END;", "Expected CASE but instead found ;", 34},
      {"LOOP ABORT; END;", "Expected LOOP but instead found ;", 22},
      {"REPEAT ABORT; END REPEAT;", "Expected UNTIL but instead found END", 21},
      {"REPEAT ABORT; UNTIL a END;", "Expected REPEAT but instead found ;", 32},
      {"WHILE a ABORT; END WHILE;", "Expected DO but instead found ABORT", 15},
      {"LOOP ABORT; END LOOP x;", "Expected ; but instead found x", 28},
      {"DECLARE c SENSITIVE FOR s;", "Expected CURSOR but instead found FOR", 27},
      {"DECLARE c CURSOR s;", "Expected FOR but instead found s", 24},
      {"DECLARE c CURSOR WITH FOR s;", "Expected RETURN but instead found FOR", 29},
      {"DECLARE c CURSOR FOR 1;", "Expected statement name but instead found 1", 28},
      {"DECLARE 1 INTEGER;", "Expected variable name but instead found 1", 15},
      {"DECLARE a, 2 INTEGER;", "Expected variable name but instead found 2", 18},
      {"DECLARE a b;", "Expected data type but instead found b", 17},
      {"DECLARE a INTEGER ARRAY 5;", "Expected [ but instead found 5", 31},
      {"DECLARE a INTEGER ARRAY [1 + 2];", "Expected ] but instead found +", 34},
      {"DECLARE a INTEGER DEFAULT;", "Expected expression but instead found ;", 32},
      {"RAISE ERROR CODE 1 'x';", "Expected MESSAGE but instead found 'x'", 26},
      {"SET LOG 'x';", "Expected MESSAGE but instead found 'x'", 15},
      {"SET STATUS MESSAGE 'x';", "Expected TO but instead found 'x'", 26},
      {"SET a 1;", "Expected = but instead found 1", 13},
      {"SET a = 1 b = 2;", "Expected ; but instead found b", 17},
      {"START WORK;", "Expected TRANSACTION but instead found WORK", 13},
      {"PREPARE s 'x';", "Expected FROM but instead found 'x'", 17},
      {"PREPARE 's' FROM 'x';", "Expected statement name but instead found 's'", 15},
      {"EXECUTE;", "Expected statement name but instead found ;", 14},
      {"EXECUTE s USING;", "Expected expression but instead found ;", 22},
      {"UNPREPARE 1;", "Expected statement name but instead found 1", 17},
      {"DELETE c;", "Expected FROM but instead found c", 14},
      {"FETCH NEXT c;", "Expected FROM but instead found c", 18},
      {"FETCH FROM c (a);", "Expected INTO but instead found ;", 23},
      {"FETCH FROM c (a INTO x;", "Expected ) but instead found INTO", 23},
      {"FETCH FROM c INTO 1;", "Expected variable name but instead found 1", 25},
      {"FETCH FROM c INTO x[1;", "Expected ] but instead found ;", 28},
      {"INSERT c VALUES (1);", "Expected INTO but instead found c", 14},
      {"INSERT INTO c (a) (1);", "Expected VALUES but instead found (", 25},
      {"INSERT INTO c VALUES 1;", "Expected ( but instead found 1", 28},
      {"INSERT INTO c VALUES (1;", "Expected ) but instead found ;", 30},
      {"UPDATE c a = 1;", "Expected SET but instead found a", 16},
      {"UPDATE c SET a 1;", "Expected = but instead found 1", 22},
      {"OPEN c USING 1,;", "Expected expression but instead found ;", 22},
      {"CLOSE;", "Expected cursor name but instead found ;", 12},
      {"REFRESH 'c';", "Expected cursor name but instead found 'c'", 15},
      {"USE 'db';", "Expected database name but instead found 'db'", 11},
      {"CALL;", "Expected procedure name but instead found ;", 11},
      {"CALL p(1;", "Expected ) but instead found ;", 15},
      {"COMMIT NO;", "Expected FLUSH but instead found ;", 16},
      {"ITERATE 1;", "Expected ; but instead found 1", 15},
      // No label rule word: SELECT is taken as a label.
      {"SELECT a FROM t;", "Expected : but instead found a", 14},
      {"\"SET\" a = 1;", "Expected : but instead found a", 13},
      {"lbl: SET a = 1;", "Expected BEGIN, LOOP, REPEAT, WHILE, FOR but instead found SET", 12},
      {"lbl LOOP ABORT; END LOOP;", "Expected : but instead found LOOP", 11},
      {"BEGIN ABORT; END", "Expected ; but instead found END", 24},
      {"BEGIN ABORT; FINALLY ABORT; EXCEPTION ABORT; END;",
       "Expected END but instead found EXCEPTION", 35},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("BEGIN ") + c.text + " END";
    SCOPED_TRACE(text);
    const ParseError error = BodyError(text);
    EXPECT_EQ(c.message, error.message);
    EXPECT_EQ(1, error.line);
    EXPECT_EQ(c.column, error.column);
  }
}

TEST(ProceduralGrammar, EveryProceduralWordHasARoutine) {
  // No text is set and Initialize is not called, because the routine is looked up by the keyword's
  // code alone. A word in the table without a routine would be recognized but have nothing to
  // parse it.
  TKVNExprParser parser;
  for (const TKVNKeyword& keyword : ProceduralKeywords())
    EXPECT_NE(nullptr, parser.ProceduralRoutine(keyword.Code)) << keyword.Word;
  // The codes no word leads to are read inside other statements.
  for (int code : {186, 188, 200, 203, 204, 205})
    EXPECT_EQ(nullptr, parser.ProceduralRoutine(static_cast<std::uint8_t>(code))) << code;
}

// Calls the statement parser directly, past the label step that makes SELECT a label in a block
// body. Here the query word itself is refused at column 1, and the expected message quotes the
// text up to its first blank.
TEST(ProceduralGrammar, QueriesAreNoProceduralStatements) {
  for (const char* text : {"SELECT a FROM t", "TABLE t"}) {
    Body body(text);
    const ParseError error = ErrorOf([&] {
      return body.parser.ParseProceduralStatement(kScriptOptions, std::string());
    });
    EXPECT_EQ("Expected BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, "
              "LEAVE, USE, START, COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, "
              "FETCH, INSERT, UPDATE, DELETE but instead found " +
                  std::string(text).substr(0, std::string(text).find(' ')),
              error.message);
    EXPECT_EQ(1, error.column);
  }
}

// A statement spread over several lines keeps the line of its first word: SET is on 2 although its
// value is on 3, and the IF is on 4 although THEN follows on 5.
TEST(ProceduralGrammar, StatementsTakeTheLineTheyBeginOn) {
  OwnedTree tree(ParseBody("BEGIN\n  SET a =\n    1;\n  IF a\n  THEN\n    ABORT;\n  END IF;\nEND"));
  const TKVNExprToken* statements = Statements(tree.root);
  ExpectProcedural(statements->Item(0), 202, 2);
  ExpectProcedural(statements->Item(1), 189, 4);
  // The ABORT in the branch has its own line, 6, and does not take over the line of the IF around
  // it.
  ExpectProcedural(Statements(statements->Item(1)->Item(1)->Item(0))->Item(0), 178, 6);
}

// Inside a handler the word list grows by RAISE, placed after DECLARE. The test searches for that
// part of the message only, so the rest of the list is left to the tests that compare it in full.
TEST(ProceduralGrammar, RaiseInExceptionSectionListsRaiseAmongWords) {
  const ParseError error = BodyError("BEGIN ABORT; EXCEPTION FOR; END");
  EXPECT_NE(std::string::npos, error.message.find("BEGIN, DECLARE, RAISE, SET"));
}

}  // namespace
}  // namespace kvn
