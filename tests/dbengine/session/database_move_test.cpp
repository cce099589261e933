// ALTER DATABASE moving a database with rows, BLOBs, indexes and a text index: to another
// folder, into memory and back, into and out of an enciphered catalog; after each move the
// database verifies clean with the same rows and nothing is left where it was. A move that
// cannot finish (a file where the folder should be, a folder holding another database, the
// process killed part way) leaves the database usable in its old place with its rows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/catalog/databases.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

namespace fs = std::filesystem;

class DatabaseMove : public ::testing::Test {
 protected:
  DatabaseMove() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    session_->Events.OnLogMessage = [this](const std::string& text) { log_.push_back(text); };
    Manual("CREATE TABLE Items (ID INTEGER, Txt VARCHAR(40), Body CLOB, PRIMARY KEY (ID))");
    Manual("CREATE INDEX ByTxt ON Items (Txt)");
    Manual("CREATE TEXT INDEX Words ON Items (Txt)");
    Manual("CREATE TABLE Notes (NID INTEGER, Txt VARCHAR(20), PRIMARY KEY (NID))");
    for (int id = 1; id <= 40; ++id) {
      const std::string n = std::to_string(id);
      Manual("INSERT INTO Items VALUES (" + n + ", 'item number " + n + (id % 7 == 0 ? " lucky" : "") +
             "', REPEAT('body" + n + " ', " + std::to_string(2000 + 50 * id) + "))");
      Manual("INSERT INTO Notes VALUES (" + n + ", 'note " + n + "')");
    }
    rows_ = Rows();
  }

  void Config(const std::string& sql) { RunInConfiguration(*session_, sql); }
  void Manual(const std::string& sql) {
    auto& manager = dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase("Manual"));
    struct CloseAfter {
      TKVNLocalDatabaseManager& manager;
      ~CloseAfter() { manager.Close(false); }
    } close_after{manager};
    RunStatement(manager, sql);
  }
  std::vector<std::string> Select(TKVNLocalSessionManager& session, const std::string& sql) {
    auto& manager = dynamic_cast<TKVNLocalDatabaseManager&>(*session.OpenDatabase("Manual"));
    struct CloseAfter {
      TKVNLocalDatabaseManager& manager;
      ~CloseAfter() { manager.Close(false); }
    } close_after{manager};
    return SelectRows(manager, sql);
  }
  // The rows of both tables, the BLOBs' lengths, and what the indexes find.
  std::vector<std::string> Rows(TKVNLocalSessionManager& session) {
    std::vector<std::string> rows =
        Select(session, "SELECT ID, Txt, LENGTH(Body), SUBSTRING(Body FROM 1 FOR 12) FROM Items "
                        "ORDER BY ID");
    for (const char* sql : {"SELECT NID, Txt FROM Notes ORDER BY NID",
                            "SELECT ID FROM Items WHERE Txt CONTAINS 'lucky' ORDER BY ID",
                            "SELECT ID FROM Items WHERE Txt = 'item number 12'"})
      for (const std::string& row : Select(session, sql)) rows.push_back(row);
    return rows;
  }
  std::vector<std::string> Rows() { return Rows(*session_); }

  // Every table verified, with nothing found: the log holds its start and end lines alone.
  void ExpectVerifiesClean() {
    log_.clear();
    for (const char* table : {"Items", "Notes"}) Manual(std::string("VERIFY TABLE ") + table);
    EXPECT_EQ(4U, log_.size()) << ::testing::PrintToString(log_);
    for (const std::string& line : log_)
      EXPECT_EQ(0U, line.find("Verification of the table ")) << line;
  }
  // What the configuration file names, as a session that reads it afresh sees it.
  std::string StoredPlace() {
    auto other = setup_.Open("Other");
    other->Login("Administrator", kAdminPassword);
    auto* manual = static_cast<TKVNDatabaseContainer*>(other->Config()->Databases()->FindByName("Manual", true));
    return manual->InMemory() ? "memory" : manual->Path();
  }

  fs::path Folder(const std::string& name) const { return fs::path(setup_.folder.Path()) / name; }
  static bool Holds(const fs::path& file, const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find(text) != std::string::npos;
  }
  fs::path CatalogIn(const std::string& folder) const {
    for (const auto& entry : fs::directory_iterator(Folder(folder)))
      if (entry.path().extension() == ".KVNCat") return entry.path();
    return {};
  }

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  std::vector<std::string> log_;
  std::vector<std::string> rows_;
};

TEST_F(DatabaseMove, TheRowsFollowEveryMove) {
  struct Step {
    const char* clauses;
    const char* place;   // as the configuration names it afterwards
    const char* before;  // the folder that must be gone afterwards, or ""
    int enciphered;      // the catalog's names hidden (1) or readable (0); -1 in memory
  };
  const Step steps[] = {
      {"PATH 'moved'", "moved", "manual", 0},
      {"PATH 'moved' ENCRYPTED CATALOG", "moved", "", 1},
      {"PATH 'second' ENCRYPTED CATALOG", "second", "moved", 1},
      {"IN MEMORY", "memory", "second", -1},
      {"IN MEMORY UNENCRYPTED CATALOG", "memory", "", -1},
      {"PATH 'third' ENCRYPTED CATALOG", "third", "", 1},
      {"PATH 'third' UNENCRYPTED CATALOG", "third", "", 0},
      {"PATH 'Third' DESCRIPTION 'in case'", "third", "", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.clauses);
    Config(std::string("ALTER DATABASE Manual ") + step.clauses);
    EXPECT_EQ(step.place, StoredPlace());
    EXPECT_EQ(rows_, Rows());
    ExpectVerifiesClean();
    if (*step.before != 0) {
      EXPECT_FALSE(fs::exists(Folder(step.before)));
    }
    if (step.enciphered >= 0) {
      const fs::path catalog = CatalogIn(step.place);
      ASSERT_FALSE(catalog.empty());
      EXPECT_EQ(step.enciphered == 0, Holds(catalog, "ByTxt"));
    }
    // Another session finds the database where it went.
    auto other = setup_.Open("Reader");
    other->Login("Administrator", kAdminPassword);
    if (step.enciphered >= 0) {
      EXPECT_EQ(rows_, Rows(*other));
    }
  }
  // Changes made after the moves stay.
  Manual("DELETE FROM Notes WHERE NID > 30");
  EXPECT_EQ(30U, Select(*session_, "SELECT NID FROM Notes").size());
}

TEST_F(DatabaseMove, AMoveThatCannotFinishLeavesTheDatabaseWhereItWas) {
  std::ofstream(Folder("blocked")) << "a file, not a folder";
  Config("CREATE DATABASE Other PATH 'other'");
  {
    auto other = setup_.Open("Other");
    other->Login("Administrator", kAdminPassword);
    other->OpenDatabase("Other")->Close();
  }
  const fs::path other_catalog = CatalogIn("other");
  ASSERT_FALSE(other_catalog.empty());
  const auto other_size = fs::file_size(other_catalog);
  struct Case {
    const char* clauses;
    const char* error;  // part of the message
  };
  const Case cases[] = {
      {"PATH 'blocked'", ""},
      {"PATH 'blocked/inside'", ""},
      {"PATH 'other'", "An error occurred with the database Manual (The folder "},
      {"PATH 'other' ENCRYPTED CATALOG", "already holds a database)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clauses);
    std::string message;
    try {
      Config(std::string("ALTER DATABASE Manual ") + c.clauses);
    } catch (const EKVNException& e) {
      message = e.what();
    }
    ASSERT_FALSE(message.empty());
    EXPECT_NE(std::string::npos, message.find(c.error)) << message;
    EXPECT_EQ("manual", StoredPlace());
    EXPECT_EQ(rows_, Rows());
    ExpectVerifiesClean();
    EXPECT_TRUE(fs::is_regular_file(Folder("blocked")));
    EXPECT_EQ(other_size, fs::file_size(other_catalog));
    // Only the other database's catalog besides its lock file.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Folder("other")))
      if (entry.path().extension() != ".KVNLck") files.push_back(entry.path().filename());
    EXPECT_EQ(std::vector<std::string>{other_catalog.filename()}, files);
  }
  Manual("INSERT INTO Notes VALUES (99, 'after')");
  EXPECT_EQ(41U, Select(*session_, "SELECT NID FROM Notes").size());
}

// The move run in a process of its own, killed as the files of the new folder appear one by
// one: each time the database opens where the configuration names it, whole.
TEST_F(DatabaseMove, AMoveKilledPartWayLeavesTheDatabaseUsable) {
  int kills = 0;
  bool finished = false;
  for (int kill_at = 1; kill_at < 20 && !finished; ++kill_at) {
    SCOPED_TRACE("killed at file " + std::to_string(kill_at));
    const std::string target = "moved" + std::to_string(kill_at);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The watcher sleeps until the folder changes and counts its files at each change, so
      // that the kernel wakes it as a file appears: a watcher that polled would be one more
      // busy thread on a loaded machine, and the copy would outrun it.
      const fs::path folder = Folder(target);
      std::atomic<bool> watching{false};
      std::thread watcher([&watching, folder, kill_at] {
        const int events = ::inotify_init1(IN_CLOEXEC);
        if (events < 0) ::_exit(3);
        ::inotify_add_watch(events, folder.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
        watching = true;
        bool in_folder = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
          std::error_code error;
          if (!in_folder && fs::is_directory(folder, error))
            in_folder = ::inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
          if (in_folder) {
            int files = 0;
            for (fs::directory_iterator it(folder, error), end; !error && it != end;
                 it.increment(error))
              ++files;
            if (files >= kill_at) ::kill(::getpid(), SIGKILL);
          }
          if (::read(events, buffer, sizeof buffer) < 0 && errno != EINTR) ::_exit(3);
        }
      });
      watcher.detach();
      while (!watching) std::this_thread::yield();
      // The mover gives way to the watcher on a busy machine. A nice value is the calling
      // thread's alone.
      ::setpriority(PRIO_PROCESS, 0, 19);
      TKVNEngineManager engine;
      engine.Settings().SetConfigPath(setup_.folder.Path());
      TKVNLocalSessionManager session(&engine, false);
      session.OpenSession("HOST:200", "Mover", "");
      session.Login("Administrator", kAdminPassword);
      try {
        RunInConfiguration(session, "ALTER DATABASE Manual PATH '" + target + "'");
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    finished = WIFEXITED(status);
    if (finished) {
      ASSERT_EQ(0, WEXITSTATUS(status));
    } else if (StoredPlace() == "manual") {
      ++kills;
    }
    EXPECT_EQ(finished ? target : std::string(), finished ? StoredPlace() : std::string());
    EXPECT_EQ(rows_, Rows());
    ExpectVerifiesClean();
  }
  EXPECT_TRUE(finished);
  // The kill comes from another thread, so on a loaded machine the copy may outrun it after
  // the first files; one kill before the configuration named the new place is what can be
  // relied on.
  EXPECT_GE(kills, 1);
}

TEST_F(DatabaseMove, NoSessionMayHaveTheDatabaseOpenWhileItMoves) {
  auto reader = setup_.Open("Reader");
  reader->Login("Administrator", kAdminPassword);
  TKVNDatabaseManager* open = reader->OpenDatabase("Manual");
  EXPECT_THROW(Config("ALTER DATABASE Manual PATH 'moved'"), EKVNException);
  EXPECT_EQ("manual", StoredPlace());
  EXPECT_FALSE(fs::exists(Folder("moved")));
  open->Close();
  Config("ALTER DATABASE Manual PATH 'moved'");
  EXPECT_EQ(rows_, Rows(*reader));
}

}  // namespace
}  // namespace kvn::testing
