// The script debugger: the script runs on the debug thread of its manager while this thread
// sets breakpoints, waits for the pauses the session reports, reads the variables of the
// paused script and releases it, steps it or stops it. Run under ThreadSanitizer with the
// other threaded tests.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_script_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

// Line numbers count from the SCRIPT line.
constexpr const char* kCountingScript =
    "SCRIPT (IN Limit INTEGER, OUT Total INTEGER)\n"      // 1
    "BEGIN\n"                                             // 2
    "  DECLARE i INTEGER DEFAULT 0;\n"                    // 3
    "  DECLARE a INTEGER ARRAY[3] DEFAULT 7;\n"           // 4
    "  DECLARE c CURSOR FOR s;\n"                         // 5
    "  SET Total = 0;\n"                                  // 6
    "  WHILE i < Limit DO\n"                              // 7
    "    SET i = i + 1;\n"                                // 8
    "    SET Total = Total + i;\n"                        // 9
    "  END WHILE;\n"                                      // 10
    "  PREPARE s FROM 'SELECT N FROM Log ORDER BY N';\n"  // 11
    "  OPEN c;\n"                                         // 12
    "  SET a[2] = Total;\n"                               // 13
    "END";

// What the session reported from the debug thread.
class DebugEvents {
 public:
  // Both handlers capture this object and are called on the debug thread, so it has to stay alive
  // while a run can still report. Assigning them replaces the handlers set before.
  void Attach(TKVNLocalSessionManager& session) {
    session.Events.OnScriptDebugPause = [this](std::int32_t line, const std::exception* error,
                                               bool by_debugger) {
      std::lock_guard<std::mutex> lock(mutex_);
      pauses_.push_back(std::to_string(line) + (error != nullptr ? " error" : "") +
                        (by_debugger ? "" : " reported"));
      changed_.notify_all();
    };
    // Nothing sets the end flag back, so one object serves one run.
    session.Events.OnScriptDebugEnd = [this](std::int32_t stopped, std::int32_t) {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      stopped_ = stopped != 0;
      changed_.notify_all();
    };
  }
  // The pause number n (from 1), waited for.
  std::string Pause(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate looks at the count and not at the wake-up, so a pause reported before this
    // call is found at once. n must be at least 1. The time-out text cannot be mistaken for a
    // pause, as those begin with a line number.
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return pauses_.size() >= n; }))
      return "no pause";
    // Returned as a copy made under the lock, since a later push_back on the debug thread may move
    // the strings.
    return pauses_[n - 1];
  }
  // Whether the run ended stopped; waited for.
  bool EndedStopped() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A time-out is recorded as a failure here, because the false returned after it would
    // otherwise satisfy a test that expects a normal end.
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [&] { return ended_; }));
    return stopped_;
  }
  std::size_t PauseCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_.size();
  }

 private:
  // Guards the list and both flags, which the debug thread writes and the test thread reads.
  std::mutex mutex_;
  std::condition_variable changed_;
  // Only appended to, so pause n keeps its place at index n - 1.
  std::vector<std::string> pauses_;
  bool ended_ = false;
  bool stopped_ = false;
};

class ScriptDebugger : public ::testing::Test {
 protected:
  ScriptDebugger() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    // The cast to a reference throws on another type, so the pointer is never left null by it.
    database_ = &dynamic_cast<TKVNLocalDatabaseManager&>(
        *session_->OpenDatabase("Manual", kOpenShared));
    RunStatement(*database_, "CREATE TABLE Log (N INTEGER)");
    RunStatement(*database_, "INSERT INTO Log VALUES (1), (2), (3)");
  }
  // The caller owns the result. The tests keep it in a local, which is destroyed before the
  // fixture's database and session.
  std::unique_ptr<TKVNLocalScriptManager> Script(const std::string& text) {
    return std::unique_ptr<TKVNLocalScriptManager>(
        dynamic_cast<TKVNLocalScriptManager*>(database_->PrepareScript(text)));
  }
  // Joins the fields as kind, name, line, type, count and value with one space between them; an
  // empty field therefore shows as two spaces in a row, as the missing type does in "3 c 5  0 Not
  // Prepared".
  std::string Data(TKVNLocalScriptManager& script, const std::string& name) {
    const TKVNVariableData data = script.VariableData(name);
    return std::to_string(data.Kind) + " " + data.Name + " " + std::to_string(data.Line) + " " +
           data.Type + " " + std::to_string(data.Count) + " " + data.Value;
  }

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* database_ = nullptr;
  DebugEvents events_;
};

// With Limit 3 the loop runs three times and Total ends as 1 + 2 + 3 = 6. The numbers given to
// Pause count all stops of the run, so adding or removing a stop shifts the later ones.
TEST_F(ScriptDebugger, StopsAtBreakpointsStepsAndShowsVariables) {
  // Attached before Debug, so that the first pause cannot be missed.
  events_.Attach(*session_);
  auto script = Script(kCountingScript);
  // Parameters are indexed in the order of the SCRIPT line: 0 is Limit, 1 is Total.
  script->Params().Value(0)->SetAsInteger(3);
  EXPECT_TRUE(script->SetBreakpointAt(9));
  EXPECT_TRUE(script->IsBreakpoint(9));
  EXPECT_FALSE(script->SetBreakpointAt(10));  // END WHILE is no statement
  script->Debug();
  ASSERT_EQ("9", events_.Pause(1));
  EXPECT_EQ("0 i 3 INTEGER 0 1", Data(*script, "i"));
  EXPECT_EQ("1 a 4 INTEGER 3 [7, 7, 7]", Data(*script, "a"));
  EXPECT_EQ("3 c 5  0 Not Prepared", Data(*script, "c"));
  EXPECT_EQ("4 s 5  0 Not Prepared", Data(*script, "s"));
  // An unknown name is answered with kind -1 and empty fields, not with an exception.
  EXPECT_EQ("-1  0  0 ", Data(*script, "nothing"));
  // The parameters are not in the list; the statement s is, although only the cursor's declaration
  // names it.
  EXPECT_EQ((std::vector<std::string>{"i", "a", "c", "s"}), script->GetVariableNames());
  // One step at a time: the loop's condition, then its first statement.
  script->StepOver();
  ASSERT_EQ("7", events_.Pause(2));
  script->StepInto();
  ASSERT_EQ("8", events_.Pause(3));
  EXPECT_EQ("0 i 3 INTEGER 0 1", Data(*script, "i"));
  // On to the breakpoint again, then to the end without it.
  script->Resume();
  ASSERT_EQ("9", events_.Pause(4));
  EXPECT_EQ("0 i 3 INTEGER 0 2", Data(*script, "i"));
  EXPECT_TRUE(script->RemoveBreakpointAt(9));
  script->SetBreakpointAt(13);
  script->Resume();
  ASSERT_EQ("13", events_.Pause(5));
  const std::string cursor = Data(*script, "c");
  EXPECT_EQ(0u, cursor.find("3 c 5  3 Sensitive=")) << cursor;
  EXPECT_NE(std::string::npos, cursor.find(", EOF=FALSE")) << cursor;
  EXPECT_EQ("4 s 5  3 SELECT N FROM Log ORDER BY N", Data(*script, "s"));
  script->Resume();
  // Waits for the end of the run, so the checks below see its final state.
  EXPECT_FALSE(events_.EndedStopped());
  EXPECT_FALSE(script->Debugging());
  EXPECT_EQ("6", script->Params().Value(1)->AsString());
  EXPECT_EQ("701 Debugger error (Debugger not active)", ErrorOf([&] { script->Resume(); }));
}

// The script's loop has no end of its own, so only Stop can finish the run.
TEST_F(ScriptDebugger, StoppingMidRunEndsTheRunAndLeavesNoLock) {
  events_.Attach(*session_);
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  auto script = Script(
      "SCRIPT ()\nBEGIN\n  DECLARE c CURSOR FOR s;\n  DECLARE i INTEGER DEFAULT 0;\n"
      "  PREPARE s FROM 'SELECT N FROM Log';\n  OPEN c;\n"
      "  WHILE TRUE DO\n    SET i = i + 1;\n  END WHILE;\nEND");
  script->Debug();
  // Where this request catches the script depends on timing, so the test checks that a pause came
  // and not at which line.
  script->Pause();
  const std::string pause = events_.Pause(1);
  ASSERT_NE("no pause", pause);
  script->Stop();
  EXPECT_TRUE(events_.EndedStopped());
  EXPECT_FALSE(script->Debugging());
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(0u, status.back().find("The execution of the script did not complete")) << status.back();
  // The script's cursor is gone with its run: the table can be dropped.
  EXPECT_EQ("none", ErrorOf([&] { RunStatement(*database_, "DROP TABLE Log"); }));
}

TEST_F(ScriptDebugger, WithoutAHandlerTheRunNeverPausesAndErrorsAreReported) {
  auto script = Script(kCountingScript);
  script->Params().Value(0)->SetAsInteger(4);
  script->SetBreakpointAt(9);
  bool ended = false;
  std::mutex mutex;
  std::condition_variable done;
  session_->Events.OnScriptDebugEnd = [&](std::int32_t, std::int32_t) {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    done.notify_all();
  };
  script->Debug();
  {
    std::unique_lock<std::mutex> lock(mutex);
    // A run held at the breakpoint would have nobody to release it, and this wait would time out.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return ended; }));
  }
  EXPECT_EQ("10", script->Params().Value(1)->AsString());

  // An error ends a debug run: shown as a stop at the error when pausing on errors, else
  // reported after the run.
  for (bool pause_on_errors : {true, false}) {
    SCOPED_TRACE(pause_on_errors);
    // A new object for each round, as the pauses and the end flag of the first would satisfy the
    // waits of the second.
    DebugEvents events;
    events.Attach(*session_);
    auto failing = Script(
        "SCRIPT ()\nBEGIN\n  DECLARE i INTEGER DEFAULT 0;\n"
        "  SET i = CAST('x' AS INTEGER);\n  SET i = 1;\nEND");
    // Set before Debug, so that it holds from the run's first statement.
    failing->PauseOnErrors.store(pause_on_errors);
    failing->Debug();
    if (pause_on_errors) {
      ASSERT_EQ("4 error", events.Pause(1));
      failing->Resume();
    } else {
      // Nothing is held in this case, so no Resume follows; the line number in front is left
      // unchecked.
      const std::string reported = events.Pause(1);
      EXPECT_NE(std::string::npos, reported.find(" error reported")) << reported;
    }
    // A run ended by an error counts as stopped in both cases.
    EXPECT_TRUE(events.EndedStopped());
  }
}

}  // namespace
}  // namespace kvn::testing
