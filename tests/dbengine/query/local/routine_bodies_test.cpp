// Stored procedures and functions run through their bodies on a session with the Items table:
// loops with LEAVE and ITERATE, EXCEPTION and FINALLY parts, RETURN, recursion through CALL,
// cursors over prepared statements (FETCH orientations, changes through the cursor), EXECUTE
// IMMEDIATE, result cursors, and the statement hook, progress and stop requests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/query/local/routine_services.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/query/local/view_manager.h"
#include "dbengine/query/routine_values.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_token.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace kvn::testing {
namespace {

// Builds a session whose Items table holds six rows, stores routine texts in its default schema
// and compares what their bodies leave behind: parameter values, raised errors, table rows or
// callback messages. Tests first add a routine with Add or AddProcedure, then take one of two
// paths. Run and Prepared go through the routine services and a procedure object with bound
// parameters, while RunInSession and CallFunction open the routine's manager and hand its body
// tree straight to the session's evaluator. The second path lets a test edit the tree beforehand
// and see the callbacks set on the session's context. Expected texts depend on the inserted rows,
// so a change to them reaches many tests.
class RoutineBodiesTest : public TableManagerTest {
 protected:
  RoutineBodiesTest() : session_(files_, folder_.Path()) {
    GrantRowChanges(session_,
                    *session_.catalog.FindBaseTable(nullptr, "Items", false, true, nullptr));
    // The rows are _ID 1 to 6, _N 1, 2, 0, 1, 2, 0 and _C c1 to c6. Cursor tests rely on exactly
    // these, for example on the _ID sum of 21.
    for (int i = 1; i <= 6; ++i)
      session_.Insert("Items", {{"_ID", std::to_string(i)},
                                {"_N", std::to_string(i % 3)},
                                {"_C", "c" + std::to_string(i)}});
  }

  // Takes either the procedure list or the function list, so both kinds of routine are set up by
  // the same steps. The name passed in has to match the one inside the text, because lookups use
  // the list's name while calls inside a body use the written one.
  template <typename List>
  void Add(List& list, const std::string& name, const std::string& text) {
    auto* routine = static_cast<TKVNRoutine*>(list.NewObject());
    routine->SetName(name);
    routine->Body()->SetText(text);
    // The number comes from the schema's Routines list, not from the list passed in.
    routine->SetRoutineNumber(session_.catalog.DefaultSchema()->Routines()->Count() + 1);
    test::TestConfig::Added(list, routine);
    // The catalog's parameter list, as CREATE PROCEDURE fills it from the text; calls are
    // checked against it.
    routine->Body()->Prepare();
    // Both definitions are read from the parsed Tree, so they have to stand between Prepare and
    // Unprepare.
    routine->DefineParams(routine->Body()->Tree);
    routine->DefineResult(routine->Body()->Tree);
    routine->Body()->Unprepare();
  }

  void AddProcedure(const std::string& name, const std::string& text) {
    Add(*session_.catalog.DefaultSchema()->Procedures(), name, text);
  }

  // Binds the parameters before returning, so that callers can set inputs through Params()
  // straight away. Tests that need the procedure after a failed run use this instead of Run.
  std::unique_ptr<TKVNRoutineProcedure> Prepared(const std::string& name) {
    TKVNLocalRoutineServices services(session_.evaluator);
    auto procedure = services.PrepareProcedure(session_.database, name);
    procedure->BindParams();
    return procedure;
  }

  // Runs the procedure with the integer inputs and answers its parameters as text.
  std::vector<std::string> Run(const std::string& name, const std::vector<int>& inputs = {}) {
    auto procedure = Prepared(name);
    // Inputs go to parameters by position, so a procedure's IN parameters have to be declared
    // before its OUT ones.
    for (std::size_t i = 0; i < inputs.size(); ++i)
      procedure->Params().Param(static_cast<std::int32_t>(i))->SetAsInteger(inputs[i]);
    procedure->Execute();
    std::vector<std::string> values;
    // Every parameter is answered, inputs included: Fact run with 6 gives "6" and "720", not just
    // the result.
    for (std::int32_t i = 0; i < procedure->Params().Count(); ++i) {
      TKVNParamValue* param = procedure->Params().Param(i);
      values.push_back(param->IsNull() ? "NULL" : param->AsString());
    }
    return values;
  }

  // The procedure's body run in the session's own context; its parameters as text.
  std::vector<std::string> RunInSession(
      const std::string& name,
      const std::function<void(TKVNExprToken&)>& change = [](TKVNExprToken&) {}) {
    // The result of the lookup is used without a null check, so the procedure has to be added
    // first.
    auto* procedure = static_cast<TKVNProcedure*>(
        session_.catalog.DefaultSchema()->Procedures()->FindByName(name, true));
    auto* manager = static_cast<TKVNRoutineManager*>(
        session_.database.RoutineManagers().OpenObject(procedure, kLockShared));
    TKVNExprToken& routine = *manager->BodyTree();
    // The change is made on the tree that is about to run, after it was parsed, so it can hold
    // forms the grammar would not accept.
    change(routine);
    std::vector<std::string> values;
    try {
      session_.evaluator.ExecuteRoutineBody(routine);
    } catch (...) {
      // The manager was opened with a shared lock, so it is closed on the error path too before
      // the exception goes on to the test.
      manager->Close(false, true);
      throw;
    }
    // Item 0 of the routine's tree is its parameter list. The values are copied to text before the
    // manager is closed, because they belong to nodes of the tree it supplied.
    TKVNExprToken* parameters = routine.Item(0);
    for (std::int32_t i = 0; parameters != nullptr && i < parameters->ItemCount(); ++i) {
      TKVNValue* value = parameters->Item(i)->Value.get();
      values.push_back(value == nullptr || value->IsNull() ? "NULL" : value->AsString());
    }
    manager->Close(false, true);
    return values;
  }

  // A function's result for an integer argument: its body run with the parameter set.
  std::string CallFunction(const std::string& name, const std::string& text, int argument) {
    Add(*session_.catalog.DefaultSchema()->Functions(), name, text);
    auto* function = static_cast<TKVNFunction*>(
        session_.catalog.DefaultSchema()->Functions()->FindByName(name, true));
    auto* manager = static_cast<TKVNRoutineManager*>(
        session_.database.RoutineManagers().OpenObject(function, kLockShared));
    TKVNExprToken& routine = *manager->BodyTree();
    TKVNExprToken& parameter = *routine.Item(0)->Item(0);
    // The token's value has to be created before the argument can be stored in it; the same holds
    // for the result below.
    session_.evaluator.InitTokenValue(parameter);
    parameter.Value->SetAsInteger(argument);
    TKVNExprToken& declared_result = *routine.Item(2)->Item(0);
    session_.evaluator.InitTokenValue(declared_result);
    // Starting from NULL makes a body that ends without RETURN distinguishable from one that
    // returned a number.
    declared_result.Value->SetIsNull(true);
    session_.evaluator.ExecuteRoutineBody(routine);
    TKVNValue& result = *declared_result.Value;
    // The text is taken before Close because result refers to a value inside the manager's tree.
    std::string text_result = result.IsNull() ? "NULL" : result.AsString();
    manager->Close(false, true);
    return text_result;
  }

  // Joins the rows with spaces, in _ID order, so that a whole table state is compared as one
  // string such as "1|c1 2|c2".
  std::string ItemsTexts() {
    std::string all;
    for (const std::string& row : Rows(*std::unique_ptr<TKVNCursor>(Select())))
      all += (all.empty() ? "" : " ") + row;
    return all;
  }

  // The caller owns the returned cursor. The statement manager is kept in a member so that it
  // outlives this call, and the next call replaces it, so an earlier cursor should be gone by
  // then.
  TKVNCursor* Select() {
    statement_ = std::make_unique<TKVNLocalStatementManager>(session_.evaluator, session_.database);
    statement_->Prepare("SELECT _ID, _C FROM Items ORDER BY _ID");
    return statement_->Execute();
  }

  QuerySession session_;
  // Declared after session_, so it is destroyed first; it was built on the session's evaluator and
  // database.
  std::unique_ptr<TKVNLocalStatementManager> statement_;
};

struct FlowCase {
  // Becomes part of the gtest name, so it has to be unique and made of letters and digits.
  const char* name;
  const char* body;  // of PROCEDURE P(OUT r INTEGER)
  // Compared as text, the form in which Run answers parameters.
  const char* result;
};

class ControlFlowTest : public RoutineBodiesTest,
                        public ::testing::WithParamInterface<FlowCase> {};

// Every case can reuse the name P because gtest builds a new fixture, and with it a new session,
// for each one.
TEST_P(ControlFlowTest, GivesTheExpectedResult) {
  AddProcedure("P", std::string("PROCEDURE P(OUT r INTEGER) ") + GetParam().body);
  EXPECT_EQ(Run("P"), (std::vector<std::string>{GetParam().result}));
}

// Most results encode the path taken as digits. In the first case passes i = 1 and 2 each append j
// = 1 and 2, giving 1212, and i = 3 leaves before appending. In the WHILE case r is 3 when ITERATE
// runs at i = 3; one more pass makes both 4, and the next test of the condition ends the loop. In
// the re-raise case the inner handler leaves r = 1, so the outer one computes 1 * 10000 + 777 =
// 10777.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ControlFlowTest,
    ::testing::Values(
        // LEAVE naming the outer loop ends both; ITERATE naming it ends the inner pass only.
        FlowCase{"LeaveOuterEndsBothLoops",
                 "BEGIN DECLARE i, j INTEGER DEFAULT 0; SET r = 0; "
                 "outer1: LOOP SET i = i + 1; SET j = 0; "
                 "inner1: LOOP SET j = j + 1; IF j > 2 THEN LEAVE inner1; END IF; "
                 "IF i = 3 THEN LEAVE outer1; END IF; SET r = r * 10 + j; END LOOP inner1; "
                 "END LOOP outer1; END",
                 "1212"},
        FlowCase{"IterateOuterEndsInnerPass",
                 "BEGIN DECLARE i, j INTEGER DEFAULT 0; SET r = 0; "
                 "outer1: LOOP SET i = i + 1; IF i > 3 THEN LEAVE outer1; END IF; SET j = 0; "
                 "inner1: LOOP SET j = j + 1; IF j = 2 THEN ITERATE outer1; END IF; "
                 "SET r = r * 10 + i; END LOOP inner1; END LOOP outer1; END",
                 "123"},
        // The ITERATE pass runs although the condition is FALSE by then.
        FlowCase{"WhileIterateSkipsTheCondition",
                 "BEGIN DECLARE i INTEGER DEFAULT 0; SET r = 0; "
                 "w: WHILE i < 3 DO SET i = i + 1; SET r = r + 1; "
                 "IF i = 3 AND r < 10 THEN ITERATE w; END IF; END WHILE w; END",
                 "4"},
        FlowCase{"RepeatRunsUntilTrue",
                 "BEGIN SET r = 0; REPEAT SET r = r + 2; UNTIL r >= 7 END REPEAT; END", "8"},
        FlowCase{"CaseTakesFirstTrueBranch",
                 "BEGIN DECLARE k INTEGER DEFAULT 2; CASE k WHEN 1 THEN SET r = 10; "
                 "WHEN 2 THEN SET r = 20; ELSE SET r = 30; END CASE; END",
                 "20"},
        FlowCase{"ArrayDefaultFillsEveryElement",
                 "BEGIN DECLARE a INTEGER ARRAY[3] DEFAULT 7; SET a[2] = 1; "
                 "SET r = a[1] * 100 + a[2] * 10 + a[3]; END",
                 "717"},
        FlowCase{"NestedBlockDeclarationsShadowAndComeBack",
                 "BEGIN DECLARE v INTEGER DEFAULT 1; BEGIN DECLARE v INTEGER DEFAULT 5; "
                 "SET r = v; END; SET r = r * 10 + v; END",
                 "51"},
        FlowCase{"ExceptionPartHandlesTheRaisedError",
                 "BEGIN SET r = 0; RAISE ERROR CODE 1234 MESSAGE 'boom'; SET r = 1; "
                 "EXCEPTION SET r = ERRORCODE(); END",
                 "1234"},
        // RAISE without arguments passes the handled error on with its own code.
        FlowCase{"RaiseInHandlerReRaisesWithItsCode",
                 "BEGIN SET r = 0; BEGIN RAISE ERROR CODE 777 MESSAGE 'inner'; "
                 "EXCEPTION SET r = 1; RAISE; END; EXCEPTION SET r = r * 10000 + ERRORCODE(); "
                 "END",
                 "10777"},
        FlowCase{"FinallyTokenEndsTheLoop",
                 "BEGIN SET r = 0; l: LOOP BEGIN SET r = r + 1; FINALLY "
                 "IF r = 3 THEN LEAVE l; END IF; END; END LOOP l; END",
                 "3"}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// FINALLY adds 40 to the 1 set before the error, and the error still reaches the caller with its
// code and text unchanged. The OUT parameter stays readable after Execute has thrown, which is why
// the procedure is held here rather than run through Run.
TEST_F(RoutineBodiesTest, FinallyRunsWhileTheErrorLeavesTheBlock) {
  AddProcedure("P",
               "PROCEDURE P(OUT r INTEGER) BEGIN SET r = 1; "
               "RAISE ERROR CODE 555 MESSAGE 'stop'; FINALLY SET r = r + 40; END");
  auto procedure = Prepared("P");
  EXPECT_EQ(EngineErrorOf([&] { procedure->Execute(); }, 555),
            "stop");
  EXPECT_EQ(procedure->Params().Param(0)->AsInteger(), 41);
}

TEST_F(RoutineBodiesTest, UnhandledErrorUndeclaresEveryBlockOnTheWayOut) {
  AddProcedure("P",
               "PROCEDURE P() BEGIN DECLARE a INTEGER; BEGIN DECLARE b, c INTEGER; "
               "RAISE ERROR CODE 42 MESSAGE 'x'; END; END");
  auto procedure = Prepared("P");
  // Taken after preparing, so that only what the run itself leaves on the value stack counts. The
  // error starts in the inner block with a, b and c declared, and both blocks have to remove
  // theirs on the way out.
  const std::int32_t before = session_.evaluator.ValueStackCount();
  EXPECT_EQ(EngineErrorOf([&] { procedure->Execute(); }, 42),
            "x");
  EXPECT_EQ(session_.evaluator.ValueStackCount(), before);
}

// With 4 the RETURN gives 4 * 2 = 8. With 9 the unlabelled LEAVE ends the block before RETURN, and
// the result keeps the NULL that CallFunction set.
TEST_F(RoutineBodiesTest, FunctionReturnsItsExpressionUnlessLeaveEndsTheBlock) {
  const char* text =
      " (IN n INTEGER) RETURNS INTEGER BEGIN IF n > 5 THEN LEAVE; END IF; "
      "RETURN n * 2; END";
  EXPECT_EQ(CallFunction("Twice", std::string("FUNCTION Twice") + text, 4), "8");
  EXPECT_EQ(CallFunction("Again", std::string("FUNCTION Again") + text, 9), "NULL");
}

// Each level reads n again after its CALL has returned, so a run that shared n or sub with the
// inner one would multiply wrong numbers. The last step is 6 * 120 = 720.
TEST_F(RoutineBodiesTest, RecursiveCallsKeepEachRunsValues) {
  AddProcedure("Fact",
               "PROCEDURE Fact(IN n INTEGER, OUT r INTEGER) BEGIN DECLARE sub INTEGER; "
               "IF n <= 1 THEN SET r = 1; ELSE CALL Fact(n - 1, sub); SET r = n * sub; "
               "END IF; END");
  EXPECT_EQ(Run("Fact", {6}), (std::vector<std::string>{"6", "720"}));
}

// Bump turns a from 4 into 5 and sets b to 10, so r is 5 * 100 + 10 = 510. Without the INOUT value
// copied back, a would still be 4 and r would be 410.
TEST_F(RoutineBodiesTest, CallPassesOutAndInOutParameters) {
  AddProcedure("Bump", "PROCEDURE Bump(INOUT v INTEGER, OUT w INTEGER) BEGIN SET v = v + 1; "
                       "SET w = v * 2; END");
  AddProcedure("P", "PROCEDURE P(OUT r INTEGER) BEGIN DECLARE a INTEGER DEFAULT 4; "
                    "DECLARE b INTEGER; CALL Bump(a, b); SET r = a * 100 + b; END");
  EXPECT_EQ(Run("P"), (std::vector<std::string>{"510"}));
}

// The code 321 stays that of the inner error, while the message is wrapped with the caller's
// position and keeps the original in parentheses. Column 26 is where the name Fails begins in the
// text of P.
TEST_F(RoutineBodiesTest, ErrorInACalledProcedureNamesTheCaller) {
  AddProcedure("Fails", "PROCEDURE Fails() BEGIN RAISE ERROR CODE 321 MESSAGE 'deep'; END");
  AddProcedure("P", "PROCEDURE P() BEGIN CALL Fails(); END");
  auto procedure = Prepared("P");
  EXPECT_EQ(EngineErrorOf([&] { procedure->Execute(); }, 321),
            "An error occurred with the P routine at line 1 and column 26 (deep)");
}

// EOF is tested before each row is used, and it becomes true only when a FETCH NEXT finds no
// further row. If it were already true on the last row, c6 and its 6 would be missing from the
// results.
TEST_F(RoutineBodiesTest, CursorLoopReadsEveryRow) {
  AddProcedure("P",
               "PROCEDURE P(OUT total INTEGER, OUT texts VARCHAR(60)) BEGIN "
               "DECLARE c CURSOR FOR s; DECLARE id INTEGER; DECLARE t VARCHAR(10); "
               "PREPARE s FROM 'SELECT _ID, _C FROM Items ORDER BY _ID'; OPEN c; "
               "SET total = 0; SET texts = ''; FETCH FIRST FROM c INTO id, t; "
               "WHILE NOT EOF(c) DO SET total = total + id; SET texts = texts || t; "
               "FETCH NEXT FROM c INTO id, t; END WHILE; CLOSE c; END");
  EXPECT_EQ(Run("P"), (std::vector<std::string>{"21", "c1c2c3c4c5c6"}));
}

// FIRST and NEXT lead to row 2, and RELATIVE 2 to row 4. RELATIVE 5 would pass the end: EOF
// becomes true and the cursor stands on row 6, so PRIOR reads c5. The column list picks _C by
// name, although _ID comes first in the SELECT.
TEST_F(RoutineBodiesTest, FetchRelativeMovesAndStopsAtTheEnds) {
  AddProcedure("P",
               "PROCEDURE P(OUT a INTEGER, OUT b INTEGER, OUT e BOOLEAN, OUT named VARCHAR(10)) "
               "BEGIN DECLARE c CURSOR FOR s; DECLARE x, y INTEGER; DECLARE t VARCHAR(10); "
               "PREPARE s FROM 'SELECT _ID, _C FROM Items ORDER BY _ID'; OPEN c; "
               "FETCH FIRST FROM c; FETCH NEXT FROM c INTO x; FETCH RELATIVE 2 FROM c INTO y; "
               "FETCH RELATIVE 5 FROM c; SET e = EOF(c); "
               "FETCH PRIOR FROM c ('_C') INTO t; SET a = x, b = y, named = t; END");
  EXPECT_EQ(Run("P"), (std::vector<std::string>{"2", "4", "TRUE", "c5"}));
}

// The grammar writes no negative count; the tree is given one as a stored body could hold it.
TEST_F(RoutineBodiesTest, FetchRelativeBackwardsStopsAtTheFirstRow) {
  AddProcedure("P",
               "PROCEDURE P(OUT a INTEGER, OUT b INTEGER) BEGIN DECLARE c CURSOR FOR s; "
               "DECLARE x, y INTEGER; PREPARE s FROM 'SELECT _ID FROM Items ORDER BY _ID'; "
               "OPEN c; FETCH NEXT FROM c; FETCH NEXT FROM c; FETCH RELATIVE 7 FROM c INTO x; "
               "FETCH RELATIVE 9 FROM c INTO y; SET a = x, b = y; END");
  // A std::function rather than auto, because the lambda calls itself through the captured name.
  // The counts 7 and 9 serve as markers that occur nowhere else in the body, so exactly those two
  // constants become -2 and -5.
  std::function<void(TKVNExprToken&)> negate = [&](TKVNExprToken& node) {
    if (node.Kind == kKindConstant && (node.Text == "7" || node.Text == "9")) {
      node.Text = node.Text == "7" ? "-2" : "-5";
      // Clearing the value together with the text keeps a value made from the old number from
      // being used.
      node.Value.reset();
    }
    for (std::int32_t i = 0; i < node.ItemCount(); ++i)
      if (node.Item(i) != nullptr) negate(*node.Item(i));
  };
  // From the third row two back is the first; five more back stop there.
  EXPECT_EQ(RunInSession("P", negate), (std::vector<std::string>{"1", "1"}));
}

// Both messages give the position of the failing statement, not of the name in it: FETCH begins at
// column 69 and EXECUTE at column 51. Rewording either procedure text shifts these numbers.
TEST_F(RoutineBodiesTest, ClosedCursorAndUnpreparedStatementAreRefused) {
  AddProcedure("Closed",
               "PROCEDURE Closed() BEGIN DECLARE c CURSOR FOR s; DECLARE x INTEGER; "
               "FETCH NEXT FROM c INTO x; END");
  auto closed = Prepared("Closed");
  EXPECT_EQ(EngineErrorOf([&] { closed->Execute(); }, 1000),
            "An error occurred with the cursor c at line 1 and column 69 (An attempt "
                    "was made to access a closed cursor)");
  AddProcedure("Unprepared", "PROCEDURE Unprepared() BEGIN DECLARE s STATEMENT; EXECUTE s; END");
  auto unprepared = Prepared("Unprepared");
  EXPECT_EQ(EngineErrorOf([&] { unprepared->Execute(); }, 900),
            "An error occurred with the statement at line 1 and column 51 (An attempt "
                    "was made to execute the unprepared statement s)");
}

TEST_F(RoutineBodiesTest, FetchIntoMoreTargetsThanColumnsIsRefused) {
  AddProcedure("P",
               "PROCEDURE P() BEGIN DECLARE c CURSOR FOR s; DECLARE x, y INTEGER; "
               "PREPARE s FROM 'SELECT _ID FROM Items'; OPEN c; FETCH FROM c INTO x, y; END");
  auto procedure = Prepared("P");
  // Caught by hand because only part of the message is compared; the position around it is left
  // open.
  try {
    procedure->Execute();
    FAIL() << "the FETCH was not refused";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1000);
    EXPECT_NE(error.ErrorMsg().find("The number of columns in the cursor does not match the "
                                    "source or target values for the FETCH"),
              std::string::npos)
        << error.ErrorMsg();
  }
}

// The UPDATE comes without a FETCH and changes row 1, since OPEN already stands on the first row.
// NEXT then moves to row 2, which DELETE removes. The inserted _ID 9 lies outside the cursor's
// WHERE condition but still lands in Items.
TEST_F(RoutineBodiesTest, CursorChangesRowsOfItsTable) {
  AddProcedure("P",
               "PROCEDURE P() BEGIN DECLARE c CURSOR FOR s; "
               "PREPARE s FROM 'SELECT * FROM Items WHERE _ID <= 3 ORDER BY _ID'; OPEN c; "
               "UPDATE c SET '_C' = 'first'; FETCH NEXT FROM c; DELETE FROM c; "
               "INSERT INTO c ('_ID', '_N', '_C') VALUES (9, 0, 'nine'); END");
  Run("P");
  EXPECT_EQ(ItemsTexts(), "1|first 3|c3 4|c4 5|c5 6|c6 9|nine");
}

// USING arguments fill the question marks in order: 'changed' goes to _C and id, here 2, to the
// _ID condition.
TEST_F(RoutineBodiesTest, ExecuteImmediateRunsWithArgumentsAndPositionsItsErrors) {
  AddProcedure("P",
               "PROCEDURE P(IN id INTEGER) BEGIN "
               "EXECUTE IMMEDIATE 'UPDATE Items SET _C = ? WHERE _ID = ?' USING 'changed', id; "
               "END");
  Run("P", {2});
  EXPECT_EQ(ItemsTexts(), "1|c1 2|changed 3|c3 4|c4 5|c5 6|c6");

  AddProcedure("Bad", "PROCEDURE Bad() BEGIN\nEXECUTE IMMEDIATE 'SELECT FROM'; END");
  auto bad = Prepared("Bad");
  try {
    bad->Execute();
    FAIL() << "the text was not refused";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorLine(), 2);
    EXPECT_EQ(error.ErrorColumn(), 19);
    // rfind with position 0 tests for a prefix, which leaves the parser's own wording in the
    // parentheses out of the comparison.
    EXPECT_EQ(error.ErrorMsg().rfind("An error occurred with the statement at line 2 and column "
                                     "19 (",
                                     0),
              0u)
        << error.ErrorMsg();
  }
}

TEST_F(RoutineBodiesTest, ResultCursorStaysOpenForTheCaller) {
  AddProcedure("Listing",
               "PROCEDURE Listing() BEGIN DECLARE c CURSOR WITH RETURN FOR s; "
               "PREPARE s FROM 'SELECT _C FROM Items WHERE _ID > 4 ORDER BY _ID'; OPEN c; END");
  auto procedure = Prepared("Listing");
  // Has to be set before Execute for the cursor declared WITH RETURN to be handed over. The body
  // opens it without closing it, and the caller then owns it and reads the rows with _ID 5 and 6.
  procedure->DiscardResultCursor = false;
  std::unique_ptr<TKVNCursor> cursor = procedure->Execute();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"c5", "c6"}));
}

// The loop has no LEAVE, so the stop request is what ends the body, and it does so without an
// error: RunInSession returns normally with the value reached. Calls 3 to 19 of the hook belong to
// the 17 passes that ran.
TEST_F(RoutineBodiesTest, HookSeesStatementsAndStopEndsTheBody) {
  AddProcedure("P",
               "PROCEDURE P(OUT r INTEGER) BEGIN SET r = 0; LOOP SET r = r + 1; END LOOP; END");
  std::int32_t seen = 0;
  session_.context.OnStatement = [&](TKVNExprToken&, const EKVNException*) {
    if (++seen == 20) session_.context.RunState = kRunStateStopped;
  };
  const std::vector<std::string> result = RunInSession("P");
  EXPECT_EQ(seen, 20);
  // The hook saw SET and LOOP, then one SET per pass; the twentieth did not run.
  EXPECT_EQ(result, (std::vector<std::string>{"17"}));
}

// Answering false through go_on does not end the body by itself: the next statement still runs and
// sees the request as ABORTED() being TRUE. The shared texts list also checks that the callbacks
// come in statement order.
TEST_F(RoutineBodiesTest, ProgressAnswerAbortsAndMessagesReachTheCallbacks) {
  AddProcedure("P",
               "PROCEDURE P(OUT r BOOLEAN) BEGIN SET STATUS MESSAGE TO 'working'; "
               "SET LOG MESSAGE TO 'logged'; SET PROGRESS TO 50; SET r = ABORTED(); END");
  std::vector<std::string> texts;
  // The callbacks go on the evaluator's own context, which is why the body is run with
  // RunInSession.
  session_.evaluator.Context()->OnStatusMessage = [&](const std::string& t, bool) {
    texts.push_back("status " + t);
  };
  session_.evaluator.Context()->OnLogMessage = [&](const std::string& t) {
    texts.push_back("log " + t);
  };
  session_.evaluator.Context()->OnProgress = [&](std::int32_t percent, bool& go_on) {
    texts.push_back("progress " + std::to_string(percent));
    go_on = false;
  };
  EXPECT_EQ(RunInSession("P"), (std::vector<std::string>{"TRUE"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"status working", "log logged", "progress 50"}));
}

}  // namespace
}  // namespace kvn::testing
