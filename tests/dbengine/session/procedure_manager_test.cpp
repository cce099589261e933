// Stored procedures called on their own through a database on disk: IN, OUT and INOUT
// parameters, the status messages that announce and conclude each run with its time, the
// body's progress and messages reaching the session, failures logged under their operation,
// nested calls that stay quiet, and a result set handed back and read as rows by a query.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/session/query_component.h"
#include "tests/dbengine/session/component_test_support.h"

namespace kvn::testing {
namespace {

// The text of what the call raised, as the exception shows it.
std::string WhatProcedureRaised(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  // The marker makes a call that raised nothing fail the comparison with a readable text.
  return "(nothing raised)";
}

// CountPages is made for every test, and the session's status messages are gathered in statuses.
// Further tests create procedures of their own after recording has begun and still compare exact
// lists, so creating one must add no status message.
class ProcedureCalls : public ManualComponents {
 protected:
  void SetUp() override {
    ManualComponents::SetUp();
    // The body prepares its SELECT at run time and binds book to the question mark. Its three
    // parameters cover the three directions: book goes in, pages comes out, and tag goes in and
    // returns with '!' added.
    viewer->Execute(
        "CREATE PROCEDURE CountPages (IN book VARCHAR(20), OUT pages INTEGER, "
        "INOUT tag VARCHAR(20)) BEGIN DECLARE c CURSOR FOR s; DECLARE n INTEGER; "
        "PREPARE s FROM 'SELECT COUNT(*) FROM Contents WHERE _Book = ?'; OPEN c USING book; "
        "FETCH FIRST FROM c INTO n; CLOSE c; SET pages = n, tag = tag || '!'; END");
    RecordStatus(Local(), statuses);
  }

  TKVNLocalDatabaseManager& ManualDB() {
    return dynamic_cast<TKVNLocalDatabaseManager&>(*viewer->Handle());
  }
  // The caller owns the manager. A manager of another class would come back as null, since this is
  // a pointer cast, and the first test checks for that.
  std::unique_ptr<TKVNLocalProcedureManager> PrepareCall(const std::string& name) {
    TKVNProcedureManager* procedure = ManualDB().PrepareProcedure(name);
    return std::unique_ptr<TKVNLocalProcedureManager>(
        dynamic_cast<TKVNLocalProcedureManager*>(procedure));
  }
  // The time is kept in milliseconds, and dividing by 1000.0 keeps the fraction: 1500 becomes 1.5.
  // Call this after the run whose message is compared, because each expected text is built from
  // that run's own time.
  static std::string Seconds(TKVNProcedureManager& procedure) {
    return FloatToText(procedure.GetExecutionTime() / 1000.0);
  }

  std::vector<std::string> statuses;
};

TEST_F(ProcedureCalls, OutValuesComeBackAndTheRunIsAnnouncedWithItsTime) {
  auto procedure = PrepareCall("CountPages");
  ASSERT_NE(nullptr, procedure);
  TKVNParamValues& params = procedure->Params();
  ASSERT_EQ(3, params.Count());
  params.Param(0)->SetAsString("Help");
  params.Param(2)->SetAsString("seen");
  // Execute passes ownership of any result cursor to the caller, so it is held in a unique_ptr
  // even where null is expected.
  std::unique_ptr<TKVNCursor> none(procedure->Execute());
  EXPECT_EQ(nullptr, none) << "the procedure declares no result";
  EXPECT_EQ(3, params.Param(1)->AsInteger());
  EXPECT_EQ("seen!", params.Param(2)->AsString());
  EXPECT_GE(procedure->GetExecutionTime(), 0);
  EXPECT_EQ((std::vector<std::string>{
                "Executing the procedure...",
                "The procedure was executed successfully in " + Seconds(*procedure) + " seconds"}),
            statuses);

  // A second run with other values: the same parameters, nothing of the first left over.
  statuses.clear();
  // The OUT parameter is left alone and must fall from 3 to 0 by the run itself. The INOUT one is
  // set again because it still holds 'seen!'.
  params.Param(0)->SetAsString("Nowhere");
  params.Param(2)->SetAsString("again");
  std::unique_ptr<TKVNCursor> still_none(procedure->Execute());
  EXPECT_EQ(0, params.Param(1)->AsInteger());
  EXPECT_EQ("again!", params.Param(2)->AsString());
  EXPECT_EQ(2u, statuses.size());
}

TEST_F(ProcedureCalls, AResultSetIsHandedBackAndReadAsRows) {
  // WITH RETURN and the lack of a CLOSE are what hand the result back: the cursor is still open
  // when the body ends.
  viewer->Execute(
      "CREATE PROCEDURE Pages (IN book VARCHAR(20)) BEGIN "
      "DECLARE c CURSOR WITH RETURN FOR s; "
      "PREPARE s FROM 'SELECT _ID, _Title FROM Contents WHERE _Book = ? ORDER BY _ID DESC'; "
      "OPEN c USING book; END");
  auto procedure = PrepareCall("Pages");
  procedure->Params().Param(0)->SetAsString("Help");
  std::unique_ptr<TKVNCursor> cursor(procedure->Execute());
  ASSERT_NE(nullptr, cursor);
  TKVNQuery rows;
  // The query gets its session, database and open flag before it takes over the cursor. After the
  // move the local pointer is empty and the query holds the rows.
  rows.SetSessionName("wuz");
  rows.SetDatabaseName("wuz");
  rows.SetDBFlag(kDBFlagOpen, true);
  rows.OpenOnCursor(std::move(cursor));
  ASSERT_TRUE(rows.Active());
  std::vector<std::string> read;
  for (rows.First(); !rows.Eof(); rows.Next())
    read.push_back(rows.FieldByName("_ID")->AsString() + " " +
                   rows.FieldByName("_Title")->AsString());
  // The descending order shows that the rows arrive as the procedure's own SELECT sorted them.
  EXPECT_EQ((std::vector<std::string>{"3 The chart", "2 The grid", "1 Start"}), read);
  // The first result is closed before the same procedure runs again.
  rows.Close();

  // Asked to discard it, the run frees the result and hands back nothing.
  procedure->DiscardResultCursor = true;
  std::unique_ptr<TKVNCursor> discarded(procedure->Execute());
  EXPECT_EQ(nullptr, discarded);
}

TEST_F(ProcedureCalls, AFailedRunIsReportedAsNotCompletedAndLogged) {
  viewer->Execute("CREATE PROCEDURE Fails () BEGIN RAISE ERROR CODE 321 MESSAGE 'deep'; END");
  auto procedure = PrepareCall("Fails");
  // Deleting the result frees a cursor should the call return one after all; deleting null does
  // nothing.
  EXPECT_EQ("Kelvarin Error #321 deep",
            WhatProcedureRaised([&] { delete procedure->Execute(); }));
  // A failed run is timed too, so its closing message can be matched exactly.
  EXPECT_EQ((std::vector<std::string>{"Executing the procedure...",
                                      "The execution of the procedure did not complete and was "
                                      "stopped at " +
                                          Seconds(*procedure) + " seconds"}),
            statuses);
  // The log may hold other events, so the test looks for one that has both the operation 261 and
  // the error code 321.
  bool logged = false;
  for (const TKVNLogEvent& event : LogEvents(Local()))
    logged = logged || (event.Function == 261 && event.ErrorCode == 321);
  EXPECT_TRUE(logged) << "logged under the procedure's execute operation";
}

TEST_F(ProcedureCalls, TheBodysMessagesAndProgressReachTheSession) {
  viewer->Execute(
      "CREATE PROCEDURE Busy (OUT stopped BOOLEAN) BEGIN SET STATUS MESSAGE TO 'halfway'; "
      "SET LOG MESSAGE TO 'noted'; SET PROGRESS TO 50; SET stopped = ABORTED(); END");
  std::vector<std::int32_t> percents;
  // Answering false asks for a stop. It does not end the run: the body learns of it through
  // ABORTED(), returns TRUE in its OUT parameter and finishes, which is why the closing message
  // still reports success.
  Local().Events.OnProgress = [&percents](std::int32_t percent, bool& go_on) {
    percents.push_back(percent);
    go_on = false;
  };
  std::vector<std::string> logs;
  Local().Events.OnLogMessage = [&logs](const std::string& text) { logs.push_back(text); };
  auto procedure = PrepareCall("Busy");
  std::unique_ptr<TKVNCursor> none(procedure->Execute());
  EXPECT_TRUE(procedure->Params().Param(0)->AsBoolean()) << "the stop answer reaches the body";
  // Other percentages may be reported as well, so only the presence of 50 is required.
  EXPECT_NE(percents.end(), std::find(percents.begin(), percents.end(), 50));
  EXPECT_EQ(std::vector<std::string>{"noted"}, logs);
  // The entries are read by index next, so a wrong count must end the test here.
  ASSERT_EQ(3u, statuses.size());
  EXPECT_EQ("Executing the procedure...", statuses[0]);
  EXPECT_EQ("halfway", statuses[1]);
  EXPECT_EQ("The procedure was executed successfully in " + Seconds(*procedure) + " seconds",
            statuses[2]);
}

TEST_F(ProcedureCalls, NestedCallsReportNothingOfTheirOwn) {
  // CountPages writes to its third argument, so Outer has to pass a variable there. The page count
  // travels through Outer's own OUT parameter.
  viewer->Execute(
      "CREATE PROCEDURE Outer (OUT pages INTEGER) BEGIN DECLARE t VARCHAR(20); SET t = ''; "
      "CALL CountPages('Help', pages, t); END");
  auto outer = PrepareCall("Outer");
  std::unique_ptr<TKVNCursor> none(outer->Execute());
  EXPECT_EQ(3, outer->Params().Param(0)->AsInteger());
  EXPECT_EQ((std::vector<std::string>{
                "Executing the procedure...",
                "The procedure was executed successfully in " + Seconds(*outer) + " seconds"}),
            statuses)
      << "only the outer call announces itself";

  statuses.clear();
  auto quiet = PrepareCall("CountPages");
  // Setting Nested by hand gives a direct call the same silence as one made by CALL, while its OUT
  // values still come back.
  quiet->Nested = true;
  quiet->Params().Param(0)->SetAsString("Help");
  std::unique_ptr<TKVNCursor> also_none(quiet->Execute());
  EXPECT_EQ(3, quiet->Params().Param(1)->AsInteger());
  // What the body's own statements report may pass; nothing about the procedure does.
  for (const std::string& status : statuses)
    EXPECT_EQ(std::string::npos, status.find("procedure")) << status;
  // A nested run keeps no time of its own.
  EXPECT_EQ(0, quiet->GetExecutionTime());
}

}  // namespace
}  // namespace kvn::testing
