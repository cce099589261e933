// Scripts of a local database run to their end: blocks, variables, parameters, cursors and
// errors, the result cursor handed out, and the debugger's controls refused outside a debug
// run. The debug runs themselves are in the threaded tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_script_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

// Every test starts from an open database whose table Log holds the rows (1, a), (2, b) and (3,
// c). The expected sums and texts further down are worked out from these three rows.
class Scripts : public ::testing::Test {
 protected:
  Scripts() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    // The cast to a reference throws std::bad_cast on a manager of another type, so database_
    // can't end up null. It is a plain pointer that the fixture doesn't delete.
    database_ = &dynamic_cast<TKVNLocalDatabaseManager&>(
        *session_->OpenDatabase("Manual", kOpenShared));
    RunStatement(*database_, "CREATE TABLE Log (N INTEGER, T VARCHAR(10))");
    RunStatement(*database_, "INSERT INTO Log VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  }
  std::unique_ptr<TKVNLocalScriptManager> Script(const std::string& text) {
    // The caller owns the prepared script. Text that doesn't compile already fails in
    // PrepareScript, before any Execute.
    return std::unique_ptr<TKVNLocalScriptManager>(
        dynamic_cast<TKVNLocalScriptManager*>(database_->PrepareScript(text)));
  }

  // Members are destroyed in reverse order, so session_ goes before the setup_ that opened it.
  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* database_ = nullptr;
};

TEST_F(Scripts, BlocksVariablesCursorsAndParametersRun) {
  auto script = Script(
      "SCRIPT (IN Factor INTEGER, OUT Total INTEGER, OUT Texts VARCHAR(20))\n"
      "BEGIN\n"
      "  DECLARE c CURSOR FOR s;\n"
      "  DECLARE n INTEGER;\n"
      "  DECLARE t VARCHAR(10);\n"
      "  SET Total = 0, Texts = '';\n"
      "  PREPARE s FROM 'SELECT N, T FROM Log ORDER BY N';\n"
      "  OPEN c;\n"
      "  FETCH FIRST FROM c INTO n, t;\n"
      "  WHILE NOT EOF(c) DO\n"
      "    BEGIN\n"
      "      DECLARE twice INTEGER DEFAULT n * Factor;\n"
      "      SET Total = Total + twice, Texts = Texts || t;\n"
      "    END;\n"
      "    FETCH NEXT FROM c INTO n, t;\n"
      "  END WHILE;\n"
      "  CLOSE c;\n"
      "END");
  ASSERT_EQ(3, script->Params().Count());
  // Factor 2 gives 2 + 4 + 6 = 12 and factor 10 gives 10 + 20 + 30 = 60, which is 6 * factor. The
  // second pass runs the same prepared script, so it also shows that Total and Texts start afresh
  // and that twice takes its default anew in each round of the loop.
  for (int factor : {2, 10}) {
    script->Params().Value(0)->SetAsInteger(factor);
    script->Execute();
    EXPECT_EQ(std::to_string(6 * factor), script->Params().Value(1)->AsString());
    EXPECT_EQ("abc", script->Params().Value(2)->AsString());
  }
  // Cursor c is declared without WITH RETURN and closed by the script, so nothing is left to hand
  // out.
  EXPECT_EQ(nullptr, script->GetCursor());
}

TEST_F(Scripts, AResultCursorIsHandedOut) {
  auto script = Script(
      "SCRIPT () BEGIN DECLARE c CURSOR WITH RETURN FOR s; "
      "PREPARE s FROM 'SELECT T FROM Log WHERE N > 1 ORDER BY N'; OPEN c; END");
  script->Execute();
  ASSERT_NE(nullptr, script->GetCursor());
  EXPECT_EQ((std::vector<std::string>{"b", "c"}), Rows(*script->GetCursor()));
}

TEST_F(Scripts, ErrorsPropagateOrAreHandledInTheScript) {
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  auto failing = Script("SCRIPT () BEGIN RAISE ERROR CODE 1234 MESSAGE 'boom'; END");
  EXPECT_EQ("1234 boom", ErrorOf([&] { failing->Execute(); }));
  // This has to stop the test when nothing was recorded, because back() on an empty vector is
  // undefined.
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(0u, status.back().find("The execution of the script did not complete"));
  auto handled = Script(
      "SCRIPT (OUT Code INTEGER) BEGIN SET Code = 0; "
      "RAISE ERROR CODE 1234 MESSAGE 'boom'; SET Code = 1; EXCEPTION SET Code = ERRORCODE(); "
      "END");
  handled->Execute();
  // Code would be 1 if the script had gone on after RAISE; 1234 shows the jump to the EXCEPTION
  // part.
  EXPECT_EQ("1234", handled->Params().Value(0)->AsString());
  // A script that does not compile is refused with its position.
  EXPECT_EQ(0u, ErrorOf([&] { Script("SCRIPT () BEGIN SET x = ; END"); }).find("700 "));
}

TEST_F(Scripts, DebuggerControlsNeedADebugRun) {
  auto script = Script("SCRIPT ()\nBEGIN\n  DECLARE i INTEGER;\n  SET i = 1;\nEND");
  for (const auto& control : std::vector<std::function<void()>>{
           [&] { script->Resume(); }, [&] { script->Pause(); }, [&] { script->StepOver(); },
           [&] { script->StepInto(); }, [&] { script->Stop(); }})
    EXPECT_EQ("701 Debugger error (Debugger not active)", ErrorOf(control));
  EXPECT_FALSE(script->SetBreakpointAt(2));
  EXPECT_TRUE(script->SetBreakpointAt(4));
  // The script is never executed here, so i has no data and its Kind is -1, while its name is
  // already known from the prepared text.
  EXPECT_EQ(-1, script->VariableData("i").Kind);
  EXPECT_EQ((std::vector<std::string>{"i"}), script->GetVariableNames());
}

}  // namespace
}  // namespace kvn::testing
