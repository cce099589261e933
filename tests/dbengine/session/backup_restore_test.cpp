// BACKUP DATABASE and RESTORE DATABASE through SQL in real local sessions over databases on
// disk: a backup taken while another session commits rows restores into a new folder with
// exactly the rows committed before it began, and a backup cut short or with damaged header
// fields is refused with every file of the database restored into left byte for byte as it was,
// and a restore killed part way leaves the database as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/catalog/databases.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/database_files_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kRestoreError = 1301;
constexpr int kNotesPerTransaction = 5;

std::int32_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKVNException& e) {
    return e.ErrorCode();
  }
  return 0;
}

class BackupRestore : public ::testing::Test {
 protected:
  BackupRestore() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    TKVNDatabaseContainer* copy = AddDatabase(*session_, "Copy", session_->CurrentUser());
    session_->ConfigManager()->BeginUpdate();
    copy->SetPath("copy");
    session_->ConfigManager()->EndUpdate();
    Config("CREATE STORE Backups AS LOCAL PATH 'backups'");
    session_->Events.OnLogMessage = [this](const std::string& text) { log_.push_back(text); };
    Manual(
        "CREATE TABLE Items (ID INTEGER, Txt VARCHAR(40), Body CLOB, PRIMARY KEY (ID)) "
        "ENCRYPTED");
    Manual("CREATE INDEX ByTxt ON Items (Txt)");
    Manual("CREATE TEXT INDEX Words ON Items (Txt)");
    Manual("CREATE TABLE Notes (NID INTEGER, Txt VARCHAR(20), PRIMARY KEY (NID))");
    for (int id = 1; id <= 60; ++id)
      Manual("INSERT INTO Items VALUES (" + std::to_string(id) + ", 'item number " +
             std::to_string(id) + "', REPEAT('body" + std::to_string(id) + " ', " +
             std::to_string(4 * id) + "))");
  }

  void Config(const std::string& sql) { RunInConfiguration(*session_, sql); }
  // Runs the statement in the named database, opened for it alone.
  void In(const std::string& database, const std::string& sql) {
    RowsIn(*session_, database, sql);
  }
  std::vector<std::string> Rows(const std::string& database, const std::string& sql) {
    return RowsIn(*session_, database, sql);
  }
  void Manual(const std::string& sql) { In("Manual", sql); }

  // Every table verified, with nothing found: the log holds its start and end lines alone.
  void ExpectVerifiesClean(const std::string& database) {
    log_.clear();
    for (const char* table : {"Items", "Notes"}) In(database, std::string("VERIFY TABLE ") + table);
    EXPECT_EQ(4U, log_.size()) << ::testing::PrintToString(log_);
    for (const std::string& line : log_)
      EXPECT_EQ(0U, line.find("Verification of the table ")) << line;
  }

  fs::path Folder(const std::string& name) const { return fs::path(setup_.folder.Path()) / name; }
  std::map<std::string, std::string> FolderBytes(const std::string& name) const {
    return testing::FolderBytes(Folder(name));
  }

  static constexpr const char* kItems = "SELECT ID, Txt, LENGTH(Body) FROM Items ORDER BY ID";

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  std::vector<std::string> log_;
};

// Commits kNotesPerTransaction notes at a time in a session of its own until told to stop.
class NoteWriter {
 public:
  explicit NoteWriter(SessionEngine& setup) : setup_(setup) {
    thread_ = std::thread([this] { Write(); });
    while (committed_ < 2 * kNotesPerTransaction && !failed_) std::this_thread::yield();
  }
  ~NoteWriter() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Committed() const { return committed_; }
  bool Failed() const { return failed_; }

 private:
  void Write() {
    try {
      auto session = setup_.Open("Writer");
      session->Login("Administrator", kAdminPassword);
      auto& database =
          dynamic_cast<TKVNLocalDatabaseManager&>(*session->OpenDatabase("Manual"));
      int next = 1;
      while (!stop_ && next < 2000) {
        try {
          database.StartTransaction({"Notes"}, -1);
        } catch (const EKVNException&) {
          // The backup holds the table; the writer tries again, as a user would.
          std::this_thread::yield();
          continue;
        }
        for (int i = 0; i < kNotesPerTransaction; ++i, ++next)
          RunStatement(database, "INSERT INTO Notes VALUES (" + std::to_string(next) + ", 'n')");
        database.Commit();
        committed_ = next - 1;
      }
      database.Close(false);
    } catch (...) {
      failed_ = true;
    }
  }

  SessionEngine& setup_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int> committed_{0};
};

TEST_F(BackupRestore, ABackupTakenWhileAnotherSessionWritesRestoresItsCommittedRows) {
  struct Case {
    const char* backup;   // the clauses after TO STORE Backups
    const char* restore;  // the clauses after IN STORE Backups
    bool notes;           // the backup holds Notes
  };
  const std::vector<Case> cases = {
      {"INCLUDE CATALOG", "INCLUDE CATALOG", true},
      {"COMPRESSION 0 INCLUDE CATALOG", "INCLUDE CATALOG", true},
      {"TABLES Items, Notes COMPRESSION 9", "", true},
      {"TABLES Items", "TABLES Items", false},
  };
  const std::vector<std::string> items = Rows("Manual", kItems);
  ASSERT_EQ(60U, items.size());
  // The new database's catalog comes first, from a backup of the catalog alone.
  Config("BACKUP DATABASE Manual AS Catalog TO STORE Backups INCLUDE CATALOG ONLY");
  Config("RESTORE DATABASE Copy FROM Catalog IN STORE Backups INCLUDE CATALOG ONLY");
  EXPECT_EQ(std::vector<std::string>{"0"}, Rows("Copy", "SELECT COUNT(*) FROM Items"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup);
    In("Copy", "DELETE FROM Notes");
    int before = 0;
    int after = 0;
    {
      NoteWriter writer(setup_);
      before = writer.Committed();
      Config(std::string("BACKUP DATABASE Manual AS Taken TO STORE Backups ") + c.backup);
      after = writer.Committed();
      writer.Stop();
      ASSERT_FALSE(writer.Failed());
    }
    Config(std::string("RESTORE DATABASE Copy FROM Taken IN STORE Backups ") + c.restore);
    EXPECT_EQ(items, Rows("Copy", kItems));
    const std::vector<std::string> notes = Rows("Copy", "SELECT COUNT(*), MIN(NID), MAX(NID) FROM Notes");
    const int count = std::stoi(notes.at(0).substr(0, notes.at(0).find('|')));
    if (c.notes) {
      // Whole transactions only, from the first on, none committed after the backup ended.
      EXPECT_EQ(0, count % kNotesPerTransaction) << notes.at(0);
      EXPECT_GE(count, before);
      EXPECT_LE(count, after);
      EXPECT_EQ("1|" + std::to_string(count), notes.at(0).substr(notes.at(0).find('|') + 1));
    } else {
      EXPECT_EQ(0, count);
    }
    ExpectVerifiesClean("Copy");
    Manual("DELETE FROM Notes");
  }
}

TEST_F(BackupRestore, ACutOrDamagedBackupIsRefusedAndTheDatabaseStaysAsItWas) {
  Manual("INSERT INTO Notes VALUES (1, 'one')");
  Config("BACKUP DATABASE Manual AS Whole TO STORE Backups COMPRESSION 0 INCLUDE CATALOG");
  Config("RESTORE DATABASE Copy FROM Whole IN STORE Backups INCLUDE CATALOG");
  // The database restored into differs from the backup, so that a half restore would show.
  In("Copy", "DELETE FROM Items WHERE ID > 30");
  In("Copy", "INSERT INTO Notes VALUES (2, 'two')");
  const std::map<std::string, std::string> kept = FolderBytes("copy");
  const std::vector<std::string> kept_items = Rows("Copy", kItems);

  Config("BACKUP DATABASE Manual AS Plain TO STORE Backups COMPRESSION 0");
  const std::string plain = ReadBytes(Folder("backups") / "Plain.KVNBkp");
  Config("BACKUP DATABASE Manual AS Packed TO STORE Backups COMPRESSION 6");
  const std::string packed = ReadBytes(Folder("backups") / "Packed.KVNBkp");
  auto expect_refused = [&](const std::string& bytes, const std::string& what) {
    WriteBytes(Folder("backups") / "Bad.KVNBkp", bytes);
    EXPECT_EQ(kRestoreError,
              CodeOf([&] { Config("RESTORE DATABASE Copy FROM Bad IN STORE Backups"); }))
        << what;
    ASSERT_EQ(kept, FolderBytes("copy")) << what;
  };
  for (const std::string* file : {&plain, &packed})
    for (std::size_t cut = 0; cut < file->size(); cut += 4096)
      expect_refused(file->substr(0, cut), "cut at " + std::to_string(cut));

  // Header of Plain: length, signature [16], description "", "Manual", "manual", created,
  // "Administrator", compression, catalog flag, catalog length, table count, then Items's
  // name, checksum, offset and size.
  const std::size_t count_at = 4 + 16 + 4 + (4 + 6) + (4 + 6) + 8 + (4 + 13) + 4 + 1 + 4;
  const std::size_t entry_at = count_at + 4 + (4 + 5);
  ASSERT_EQ("Items", plain.substr(count_at + 8, 5));
  const std::vector<std::pair<std::size_t, const char*>> damages = {
      {0, "header length"},          {4, "signature"},
      {19, "signature's last byte"}, {20, "description length"},
      {count_at - 9, "compression"}, {count_at, "table count"},
      {entry_at, "checksum"},        {entry_at + 4, "offset"},
      {entry_at + 12, "size"}};
  for (const auto& [at, what] : damages) {
    std::string damaged = plain;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    expect_refused(damaged, what);
  }
  EXPECT_EQ(kept_items, Rows("Copy", kItems));
  // The whole backup still restores over it.
  Config("RESTORE DATABASE Copy FROM Plain IN STORE Backups");
  EXPECT_EQ(Rows("Manual", kItems), Rows("Copy", kItems));
  ExpectVerifiesClean("Copy");
}

TEST_F(BackupRestore, StoppedBackupLeavesNoFileAndRefusalsComeFirst) {
  session_->SetProgressTimeInterval(0);
  session_->Events.OnProgress = [](std::int32_t, bool& go_on) { go_on = false; };
  Config("BACKUP DATABASE Manual AS Stopped TO STORE Backups");
  EXPECT_FALSE(fs::exists(Folder("backups") / "Stopped.KVNBkp"));
  session_->Events.OnProgress = nullptr;
  EXPECT_EQ(kRestoreError, CodeOf([&] {
              Config("RESTORE DATABASE Copy FROM Stopped IN STORE Backups TABLES Items "
                     "INCLUDE CATALOG");
            }));
  Config("BACKUP DATABASE Manual AS NoCatalog TO STORE Backups");
  EXPECT_EQ(kRestoreError, CodeOf([&] {
              Config("RESTORE DATABASE Copy FROM NoCatalog IN STORE Backups INCLUDE CATALOG");
            }));
  // A backup name is a name inside the store, never a path.
  EXPECT_NE(0, CodeOf([&] { Config("BACKUP DATABASE Manual AS \"../Out\" TO STORE Backups"); }));
  EXPECT_FALSE(fs::exists(Folder("Out.KVNBkp")));
}

TEST_F(BackupRestore, TheBackupsTableListsBackupsReadFromTheirHeaders) {
  Config("BACKUP DATABASE Manual AS Nightly TO STORE Backups DESCRIPTION 'nightly' COMPRESSION 3");
  WriteBytes(Folder("backups") / "Broken.KVNBkp", std::string("\x40\0\0\0short", 9));
  WriteBytes(Folder("backups") / "Other.txt", "not a backup");
  // A session that builds the Configuration database's information tables.
  TKVNLocalSessionManager lister(&setup_.engine, true);
  lister.OpenSession("HOST:100", "Lister", "");
  lister.Login("Administrator", kAdminPassword);
  TKVNLocalDatabaseManager& configuration = *lister.ConfigurationDatabase();
  configuration.ExecuteStatement("SET BACKUPS STORE TO Backups");
  EXPECT_EQ((std::vector<std::string>{"Nightly|nightly|Manual|3|2|Items\nNotes\n"}),
            SelectRows(configuration,
                       "SELECT Name, Description, DatabaseName, CompressionLevel, NumTables, "
                       "Tables FROM Backups"));
}

// A restore killed at each of its progress reports in turn, in a process of its own, then the
// database opened again: it holds its rows from before or the backup's, never a mix.
TEST_F(BackupRestore, ARestoreKilledPartWayLeavesTheDatabaseAsItWas) {
  Config("BACKUP DATABASE Manual AS Whole TO STORE Backups INCLUDE CATALOG");
  Config("RESTORE DATABASE Copy FROM Whole IN STORE Backups INCLUDE CATALOG");
  const std::vector<std::string> restored = Rows("Copy", kItems);
  In("Copy", "DELETE FROM Items WHERE ID > 10");
  const std::vector<std::string> before = Rows("Copy", kItems);
  ASSERT_NE(before, restored);
  bool finished = false;
  int kills = 0;
  for (int kill_at = 1; kill_at < 40 && !finished; ++kill_at) {
    SCOPED_TRACE("killed at report " + std::to_string(kill_at));
    const ChildEnd end =
        RunKilledAtReport(setup_.folder.Path(), "RESTORE DATABASE Copy FROM Whole IN STORE Backups",
                          kill_at);
    ASSERT_NE(ChildEnd::Failed, end);
    finished = end == ChildEnd::Completed;
    if (!finished) ++kills;
    const std::vector<std::string> now = Rows("Copy", kItems);
    EXPECT_EQ(finished ? restored : before, now);
    ExpectVerifiesClean("Copy");
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(kills, 2);
}

}  // namespace
}  // namespace kvn::testing
