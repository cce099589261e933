// The server's jobs: the check starts due jobs of its category on threads of their own, each
// creating its role in the configuration; jobs that cannot be prepared are marked and
// left alone, failing ones are tried again, running ones are not started twice, and stopping
// the server waits for a running job. The check is called directly: its timer fires once a
// minute.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/session/session_files.h"
#include "tests/dbengine/clientserver/server_fixtures.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using testing::ServerTest;
using testing::WaitUntil;

class ServerJobs : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer();
    admin_ = OpenLocal("Admin");
    testing::AddUser(*admin_, "Ann", "Door");
  }
  void TearDown() override {
    admin_.reset();
    ServerTest::TearDown();
  }

  // A session of the server's own process, logged in as the administrator.
  std::unique_ptr<TKVNLocalSessionManager> OpenLocal(const std::string& name) {
    auto session = std::make_unique<TKVNLocalSessionManager>(server_.get(), false);
    session->OpenSession("HOST:100", name, name + " session");
    session->Login("Administrator", AdministratorPassword());
    return session;
  }

  // "CREATE JOB <name> RUN AS <user> ..." due at once, with the body given.
  static std::string JobText(const std::string& name, const std::string& user,
                             const std::string& body, const std::string& category = "",
                             const std::string& schedule = "ONCE") {
    return "CREATE JOB " + name + " RUN AS " + user +
           " FROM DATE '2000-01-01' TO DATE '2200-12-31' " + schedule +
           " BETWEEN TIME '00:00:00' AND TIME '23:59:59' " +
           (category.empty() ? "" : "CATEGORY '" + category + "' ") + "BEGIN " + body + " END";
  }
  // A job due at once that creates the role Visit<n>.
  void CreateJob(const std::string& name, const std::string& user, int n,
                 const std::string& category = "") {
    Configure(JobText(name, user, "EXECUTE IMMEDIATE 'CREATE ROLE Visit" + std::to_string(n) + "';",
                      category));
  }
  void Configure(const std::string& sql) { testing::RunInConfiguration(*admin_, sql); }

  // The roles the jobs made, in order of number.
  std::vector<std::string> Visits() {
    std::vector<std::string> visits;
    admin_->ConfigManager()->BeginRead();
    for (int n = 1; n <= 3; ++n)
      if (admin_->Config()->Roles()->FindByName("Visit" + std::to_string(n), false) != nullptr)
        visits.push_back("Visit" + std::to_string(n));
    admin_->ConfigManager()->EndRead();
    return visits;
  }

  // Runs the check and waits for the jobs it started.
  void CheckJobsAndWait() {
    server_->CheckJobs();
    ASSERT_TRUE(WaitUntil([this] { return server_->RunningJobThreads() == 0; }));
  }

  // The job as the server's job check sees it, with its marks.
  TKVNJob* FindJob(const std::string& name) {
    TKVNServerSystemSessionManager& session = *server_->JobSession();
    session.ConfigManager()->BeginRead();
    auto* job = static_cast<TKVNJob*>(session.Config()->Jobs()->FindByName(name, true));
    session.ConfigManager()->EndRead();
    return job;
  }

  std::size_t FailuresLogged() {
    const std::vector<std::string> lines = testing::EventLines(*admin_);
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& line) {
          return line.rfind("2 93 ", 0) == 0 || line.rfind("2 94 ", 0) == 0;
        }));
  }

  // The events the runs of the job wrote, which name it.
  std::vector<TKVNLogEvent> EventsOf(const std::string& job) {
    std::vector<TKVNLogEvent> events;
    for (const TKVNLogEvent& event : testing::LogEvents(*admin_))
      if (event.Description.find(job) != std::string::npos) events.push_back(event);
    return events;
  }

  std::unique_ptr<TKVNLocalSessionManager> admin_;
};

TEST_F(ServerJobs, ADueJobRunsOnceAndItsEffectIsInTheConfiguration) {
  CreateJob("Stamp", "Administrator", 1);
  CheckJobsAndWait();
  EXPECT_EQ((std::vector<std::string>{"Visit1"}), Visits());
  TKVNJob* job = FindJob("Stamp");
  EXPECT_NE(0, job->LastRun());
  EXPECT_FALSE(job->Running());
  // Once run, a job due once is not due again.
  CheckJobsAndWait();
  EXPECT_EQ((std::vector<std::string>{"Visit1"}), Visits());
  EXPECT_EQ(0u, FailuresLogged());
}

// The run's session is a session of its own, named after the job, with the run-as user as its
// user; the mark is cleared and the next minute finds the job due again.
TEST_F(ServerJobs, AJobDueEveryMinuteRunsAsItsUserInItsOwnSession) {
  testing::AddUser(*admin_, "Carl", "Key", true);
  Configure(JobText("Tick", "Carl", "EXECUTE IMMEDIATE 'CREATE ROLE Visit1';", "",
                    "EVERY 1 MINUTES"));
  CheckJobsAndWait();
  EXPECT_EQ((std::vector<std::string>{"Visit1"}), Visits());
  TKVNJob* job = FindJob("Tick");
  EXPECT_FALSE(job->Running());
  ASSERT_NE(0, job->LastRun());
  EXPECT_TRUE(job->IsDue(job->LastRun() + 60000));
  const std::vector<TKVNLogEvent> runs = EventsOf("Tick");
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(0, runs[0].Category);
  EXPECT_EQ(94, runs[0].Function);
  EXPECT_EQ("Carl", runs[0].User);
  EXPECT_EQ("Tick", runs[0].SessionName);
  EXPECT_NE(server_->JobSession()->SessionID(), runs[0].SessionID);
  EXPECT_EQ(0u, FailuresLogged());
}

TEST_F(ServerJobs, OnlyJobsOfTheServersCategoryRun) {
  CreateJob("Mine", "Administrator", 1, "Nightly");
  CreateJob("Other", "Administrator", 2, "Weekly");
  CreateJob("Plain", "Administrator", 3);
  server_->ServerJobCategory = "NIGHTLY";
  CheckJobsAndWait();
  EXPECT_EQ((std::vector<std::string>{"Visit1"}), Visits());
  server_->ServerJobCategory.clear();
  CheckJobsAndWait();
  EXPECT_EQ((std::vector<std::string>{"Visit1", "Visit2", "Visit3"}), Visits());
}

// Without administrator rights the job cannot be prepared; a job whose user was dropped is
// not run as anyone else.
TEST_F(ServerJobs, AJobThatCannotBePreparedIsMarkedAndNotStartedAgain) {
  CreateJob("Stamp", "Ann", 1);
  testing::AddUser(*admin_, "Bob", "Pass", true);
  CreateJob("Orphan", "Bob", 2);
  Configure("DROP USER Bob");
  CheckJobsAndWait();
  EXPECT_TRUE(Visits().empty());
  for (const char* name : {"Stamp", "Orphan"}) {
    TKVNJob* job = FindJob(name);
    EXPECT_TRUE(job->Unrunnable()) << name;
    EXPECT_FALSE(job->Running()) << name;
    EXPECT_EQ(0, job->LastRun()) << name;
  }
  const std::size_t failures = FailuresLogged();
  EXPECT_GE(failures, 2u);
  // The orphan says why it stays idle; it never ran as anyone.
  const std::vector<TKVNLogEvent> orphan = EventsOf("Orphan");
  ASSERT_EQ(1u, orphan.size());
  EXPECT_EQ(2, orphan[0].Category);
  EXPECT_EQ(94, orphan[0].Function);
  EXPECT_EQ(401, orphan[0].ErrorCode);
  EXPECT_EQ("The job Orphan does not run: its run-as user Bob does not exist",
            orphan[0].Description);
  CheckJobsAndWait();
  EXPECT_EQ(failures, FailuresLogged());
}

TEST_F(ServerJobs, AFailingJobClearsItsMarkAndRunsAtItsNextCheck) {
  // The role is there already: the job's statement fails.
  Configure("CREATE ROLE Visit1");
  CreateJob("Stamp", "Administrator", 1);
  CheckJobsAndWait();
  TKVNJob* job = FindJob("Stamp");
  EXPECT_FALSE(job->Running());
  EXPECT_FALSE(job->Unrunnable());
  EXPECT_EQ(0, job->LastRun());
  EXPECT_GE(FailuresLogged(), 1u);

  Configure("DROP ROLE Visit1");
  EXPECT_TRUE(Visits().empty());
  CheckJobsAndWait();
  EXPECT_EQ((std::vector<std::string>{"Visit1"}), Visits());
}

TEST_F(ServerJobs, AJobMarkedRunningIsNotStartedAgain) {
  CreateJob("Stamp", "Administrator", 1);
  TKVNJob* job = FindJob("Stamp");
  job->SetRunning(true);
  server_->CheckJobs();
  EXPECT_EQ(0, server_->RunningJobThreads());
  EXPECT_TRUE(Visits().empty());
  job->SetRunning(false);
  CheckJobsAndWait();
  EXPECT_EQ((std::vector<std::string>{"Visit1"}), Visits());
}

// The job is held at its exclusive lock by another session, so it is surely running while
// the check runs again and while the server stops.
TEST_F(ServerJobs, ARunningJobIsNotStartedTwiceAndStoppingWaitsForIt) {
  CreateJob("Stamp", "Administrator", 1);
  TKVNJob* job = FindJob("Stamp");
  std::unique_ptr<TKVNLocalSessionManager> blocker = OpenLocal("Blocker");
  blocker->ConfigManager()->BeginRead();
  auto* held = static_cast<TKVNJob*>(blocker->Config()->Jobs()->FindByName("Stamp", true));
  blocker->ConfigManager()->EndRead();
  ASSERT_TRUE(blocker->LockManager()->LockObject(*held, kLockExclusive, 0));

  server_->CheckJobs();
  EXPECT_EQ(1, server_->RunningJobThreads());
  EXPECT_TRUE(job->Running());
  server_->CheckJobs();
  EXPECT_EQ(1, server_->RunningJobThreads());

  admin_.reset();
  std::atomic<bool> closed{false};
  std::thread stopper([&] {
    server_->Close();
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(closed.load());
  EXPECT_EQ(1, server_->RunningJobThreads());
  // Its locks go with the session.
  blocker.reset();
  stopper.join();
  EXPECT_EQ(0, server_->RunningJobThreads());

  // The run got through before the stop went on: its role is there once the server is back.
  StartServer();
  admin_ = OpenLocal("Admin");
  EXPECT_EQ((std::vector<std::string>{"Visit1"}), Visits());
}

}  // namespace
}  // namespace kvn
