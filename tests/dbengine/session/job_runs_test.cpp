// Jobs made by SQL, then prepared and run by the session as a job runner would: the body runs
// in the Configuration database as the current user, changes a table of another database, and
// the run's time is written into the configuration file; failures go to the log only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/config_statements.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

// "CREATE JOB <name> RUN AS <user> ..." due once in a wide window, with the body given.
std::string JobRunsCreateText(const std::string& name, const std::string& user,
                              const std::string& body) {
  return "CREATE JOB " + name + " RUN AS " + user +
         " FROM DATE '2026-01-01' TO DATE '2030-12-31' ONCE BETWEEN TIME '00:00:00' AND "
         "TIME '23:59:59' BEGIN " +
         body + " END DESCRIPTION 'Counts a visit'";
}

// The body that adds the visit numbered n to the manual's Visits table.
std::string JobRunsVisitBody(int n) {
  return "USE Manual; EXECUTE IMMEDIATE 'INSERT INTO Visits VALUES (" + std::to_string(n) +
         ", ''job'')';";
}

// What a fresh session reads of a job from the configuration file.
struct JobRunsStored {
  bool found = false;
  std::int64_t last_run = 0;
  std::string definition;
};

class JobRuns : public ::testing::Test {
 protected:
  JobRuns() {
    session_ = engine_.Open("Main");
    session_->Login("Administrator", kAdminPassword);
    AddUser(*session_, "Ann", "Door");
    AddManualDatabase(*session_);
    manual_ = dynamic_cast<TKVNLocalDatabaseManager*>(session_->OpenDatabase("Manual"));
    Execute("CREATE TABLE Visits (_ID INTEGER, _By VARCHAR(20), PRIMARY KEY (_ID))");
  }
  ~JobRuns() override { manual_->Close(false); }

  void Execute(const std::string& sql) {
    std::unique_ptr<TKVNStatementManager> statement(manual_->PrepareStatement(sql));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
  }
  std::vector<std::string> Visits() {
    std::unique_ptr<TKVNStatementManager> statement(
        manual_->PrepareStatement("SELECT _ID, _By FROM Visits ORDER BY _ID"));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return Rows(*cursor);
  }
  TKVNConfigStatementOperations& Jobs() {
    return static_cast<TKVNConfigStatementOperations&>(*session_->StatementOperations());
  }
  JobRunsStored StoredJob(const std::string& name) {
    auto reader = engine_.Open("Reader");
    reader->Login("Administrator", kAdminPassword);
    reader->ConfigManager()->BeginRead();
    JobRunsStored stored;
    if (auto* job = static_cast<TKVNJob*>(reader->Config()->Jobs()->FindByName(name, false))) {
      stored.found = true;
      stored.last_run = job->LastRun();
      stored.definition = job->Definition();
    }
    reader->ConfigManager()->EndRead();
    return stored;
  }
  bool Logged(const std::string& line) {
    const std::vector<std::string> lines = EventLines(*session_);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  SessionEngine engine_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* manual_ = nullptr;
};

TEST_F(JobRuns, APreparedJobChangesATableAndRecordsItsRun) {
  RunInConfiguration(*session_, JobRunsCreateText("Stamp", "Administrator", JobRunsVisitBody(1)));
  TKVNJob* job = Jobs().PrepareJob("Stamp");
  ASSERT_NE(nullptr, job);
  EXPECT_TRUE(job->Body().Prepared());
  Jobs().ExecuteJob(*job);
  EXPECT_EQ((std::vector<std::string>{"1|job"}), Visits());
  EXPECT_TRUE(Logged("0 94 0 Job: Stamp Description: Counts a visit"));
  // The body is compiled for one run only; its text stays.
  EXPECT_FALSE(job->Body().Prepared());
  EXPECT_EQ(0u, job->Definition().find("JOB \"Stamp\""));
  const JobRunsStored stored = StoredJob("Stamp");
  ASSERT_TRUE(stored.found);
  EXPECT_NE(0, stored.last_run);
  EXPECT_EQ(job->LastRun(), stored.last_run);

  // A second run prepares again and runs again.
  RunInConfiguration(*session_, "ALTER JOB Stamp RUN AS Administrator FROM DATE '2026-01-01' "
                                "TO DATE '2030-12-31' ONCE BETWEEN TIME '00:00:00' AND TIME "
                                "'23:59:59' BEGIN " + JobRunsVisitBody(2) + " END");
  job = Jobs().PrepareJob("Stamp");
  ASSERT_NE(nullptr, job);
  Jobs().ExecuteJob(*job);
  EXPECT_EQ((std::vector<std::string>{"1|job", "2|job"}), Visits());
}

TEST_F(JobRuns, WithoutAdministratorRightsTheJobIsNeitherPreparedNorRun) {
  RunInConfiguration(*session_, JobRunsCreateText("Stamp", "Ann", JobRunsVisitBody(1)));
  // The runner makes the job's user current.
  session_->PushCurrentUser("Ann");
  EXPECT_EQ(nullptr, Jobs().PrepareJob("Stamp"));
  session_->PopCurrentUser();
  EXPECT_TRUE(Logged("2 93 502 Administrator privileges are required to perform this "
                     "operation (PREPARE JOB Stamp)"));

  TKVNJob* job = Jobs().PrepareJob("Stamp");
  ASSERT_NE(nullptr, job);
  session_->PushCurrentUser("Ann");
  EXPECT_NO_THROW(Jobs().ExecuteJob(*job));
  session_->PopCurrentUser();
  EXPECT_TRUE(Logged("2 94 502 Administrator privileges are required to perform this "
                     "operation (EXECUTE JOB Stamp)"));
  EXPECT_FALSE(Logged("0 94 0 Job: Stamp Description: Counts a visit"));
  EXPECT_TRUE(Visits().empty());
  EXPECT_EQ(0, StoredJob("Stamp").last_run);
}

TEST_F(JobRuns, AFailingRunIsLoggedAndLeavesTheLastRunAlone) {
  Execute("INSERT INTO Visits VALUES (1, 'desk')");
  // The key is taken: the insert fails inside the body.
  RunInConfiguration(*session_, JobRunsCreateText("Stamp", "Administrator", JobRunsVisitBody(1)));
  TKVNJob* job = Jobs().PrepareJob("Stamp");
  ASSERT_NE(nullptr, job);
  EXPECT_NO_THROW(Jobs().ExecuteJob(*job));
  bool failure_logged = false;
  for (const std::string& line : EventLines(*session_))
    failure_logged = failure_logged || line.rfind("2 94 ", 0) == 0;
  EXPECT_TRUE(failure_logged);
  EXPECT_EQ((std::vector<std::string>{"1|desk"}), Visits());
  EXPECT_EQ(0, job->LastRun());
  EXPECT_EQ(0, StoredJob("Stamp").last_run);
  EXPECT_FALSE(job->Body().Prepared());
}

TEST_F(JobRuns, AnUnknownJobIsLoggedAndAnswersNothing) {
  EXPECT_EQ(nullptr, Jobs().PrepareJob("Nowhere"));
  EXPECT_TRUE(Logged("2 93 401 The job Nowhere does not exist"));
}

TEST_F(JobRuns, ARenamedJobRunsUnderItsNewNameOnly) {
  RunInConfiguration(*session_, JobRunsCreateText("Stamp", "Administrator", JobRunsVisitBody(7)));
  RunInConfiguration(*session_, "RENAME JOB Stamp TO Tally");
  EXPECT_EQ(nullptr, Jobs().PrepareJob("Stamp"));
  EXPECT_TRUE(Logged("2 93 401 The job Stamp does not exist"));
  TKVNJob* job = Jobs().PrepareJob("Tally");
  ASSERT_NE(nullptr, job);
  Jobs().ExecuteJob(*job);
  EXPECT_EQ((std::vector<std::string>{"7|job"}), Visits());
  EXPECT_TRUE(Logged("0 94 0 Job: Tally Description: Counts a visit"));
  // The stored body names the job by its new name, so it compiles in a fresh session too.
  const JobRunsStored stored = StoredJob("Tally");
  ASSERT_TRUE(stored.found);
  EXPECT_EQ(0u, stored.definition.find("JOB \"Tally\""));
  EXPECT_EQ(std::string::npos, stored.definition.find("Stamp"));
  EXPECT_FALSE(StoredJob("Stamp").found);
}

}  // namespace
}  // namespace kvn::testing
