// PUBLISH, SAVE UPDATES and LOAD UPDATES through SQL between two databases on disk: changes
// made on either side arrive on the other and never come back to where they started; damaged
// update files are refused with the target left as it was; and a load killed part way leaves
// the target either as it was or fully loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/databases.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/storage/backup_file.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/database_files_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kSaveUpdatesError = 1304;
constexpr std::int32_t kLoadUpdatesError = 1305;

class Publishing : public ::testing::Test {
 protected:
  Publishing() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    TKVNDatabaseContainer* copy = AddDatabase(*session_, "Copy", session_->CurrentUser());
    session_->ConfigManager()->BeginUpdate();
    copy->SetPath("copy");
    session_->ConfigManager()->EndUpdate();
    Config("CREATE STORE Updates AS LOCAL PATH 'updates'");
    session_->Events.OnLogMessage = [this](const std::string& text) { log_.push_back(text); };
    for (const char* database : {"Manual", "Copy"}) {
      In(database,
         "CREATE TABLE Items (ID INTEGER, Txt VARCHAR(40), Qty INTEGER, PRIMARY KEY (ID))");
      for (int id = 1; id <= 5; ++id)
        In(database, "INSERT INTO Items VALUES (" + std::to_string(id) + ", 'item " +
                         std::to_string(id) + "', " + std::to_string(10 * id) + ")");
    }
  }

  void Config(const std::string& sql) { RunInConfiguration(*session_, sql); }
  // The engine error's code and message of the configuration statement; 0 when it succeeded.
  std::pair<std::int32_t, std::string> Refusal(const std::string& sql) {
    try {
      Config(sql);
    } catch (const EKVNException& e) {
      return {e.ErrorCode(), e.ErrorMsg()};
    }
    return {0, ""};
  }
  void In(const std::string& database, const std::string& sql) {
    auto& manager = dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase(database));
    struct CloseAfter {
      TKVNLocalDatabaseManager& manager;
      ~CloseAfter() { manager.Close(false); }
    } close_after{manager};
    RunStatement(manager, sql);
  }
  std::vector<std::string> Items(const std::string& database) {
    auto& manager = dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase(database));
    struct CloseAfter {
      TKVNLocalDatabaseManager& manager;
      ~CloseAfter() { manager.Close(false); }
    } close_after{manager};
    return SelectRows(manager, "SELECT ID, Txt, Qty FROM Items ORDER BY ID");
  }
  void Save(const std::string& database, const std::string& name) {
    Config("SAVE UPDATES FOR DATABASE " + database + " AS " + name + " TO STORE Updates");
  }
  void Load(const std::string& database, const std::string& name, const std::string& tail = "") {
    Config("LOAD UPDATES FOR DATABASE " + database + " FROM " + name + " IN STORE Updates" +
           tail);
  }
  fs::path Folder(const std::string& name) const { return fs::path(setup_.folder.Path()) / name; }
  fs::path UpdateFile(const std::string& name) const {
    return Folder("updates") / (name + ".KVNUpd");
  }
  std::map<std::string, std::string> FolderBytes(const std::string& name) const {
    return testing::FolderBytes(Folder(name));
  }

  // The table verified with nothing found: the log holds its start and end lines alone.
  void ExpectVerifiesClean(const std::string& database) {
    log_.clear();
    In(database, "VERIFY TABLE Items");
    EXPECT_EQ(2U, log_.size()) << ::testing::PrintToString(log_);
    for (const std::string& line : log_)
      EXPECT_EQ(0U, line.find("Verification of the table ")) << line;
  }

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  std::vector<std::string> log_;
};

TEST_F(Publishing, TwoDatabasesPublishingToEachOtherExchangeTheirChangesWithoutLoops) {
  Config("PUBLISH DATABASE Manual");
  Config("PUBLISH DATABASE Copy BY ROW");
  In("Manual", "INSERT INTO Items VALUES (6, 'item 6', 60)");
  In("Manual", "UPDATE Items SET Txt = 'changed on Manual' WHERE ID = 2");
  In("Manual", "DELETE FROM Items WHERE ID = 3");
  Save("Manual", "FromManual");
  Load("Copy", "FromManual");
  ASSERT_EQ(Items("Manual"), Items("Copy"));
  EXPECT_EQ(std::vector<std::string>({"1|item 1|10", "2|changed on Manual|20", "4|item 4|40",
                                      "5|item 5|50", "6|item 6|60"}),
            Items("Copy"));

  // Copy logged the loaded changes under Manual's id as well as its own: sent back, they are
  // passed over (the insert of 6 would be refused as a duplicate otherwise), and only Copy's
  // own change is applied.
  In("Copy", "UPDATE Items SET Qty = 41 WHERE ID = 4");
  Save("Copy", "FromCopy");
  Load("Manual", "FromCopy");
  EXPECT_EQ(Items("Copy"), Items("Manual"));
  // A file loaded into the database it came from applies nothing.
  In("Manual", "DELETE FROM Items WHERE ID = 6");
  Load("Manual", "FromManual");
  EXPECT_EQ(4U, Items("Manual").size());

  // Manual's log holds Copy's update of 4 as loaded (with Copy's id, so Copy passes over it)
  // and Manual's own delete of 6, which is all that reaches Copy.
  Save("Manual", "Again");
  In("Copy", "INSERT INTO Items VALUES (7, 'item 7', 70)");
  Load("Copy", "Again");
  EXPECT_EQ(std::vector<std::string>({"1|item 1|10", "2|changed on Manual|20", "4|item 4|41",
                                      "5|item 5|50", "7|item 7|70"}),
            Items("Copy"));
  // The saved changes left the log: with IF NOT EMPTY nothing is written.
  Config("SAVE UPDATES FOR DATABASE Manual AS Empty TO STORE Updates IF NOT EMPTY");
  EXPECT_FALSE(fs::exists(UpdateFile("Empty")));

  // UNPUBLISH stops the logging and drops the log.
  Config("UNPUBLISH DATABASE Manual");
  EXPECT_FALSE(fs::exists(Folder("manual") / "Items.KVNPbl"));
  In("Manual", "INSERT INTO Items VALUES (8, 'item 8', 80)");
  const auto refused = Refusal("SAVE UPDATES FOR DATABASE Manual AS Late TO STORE Updates");
  EXPECT_EQ(kSaveUpdatesError, refused.first);
  EXPECT_NE(std::string::npos, refused.second.find("The table Items is not published"))
      << refused.second;
  EXPECT_FALSE(fs::exists(UpdateFile("Late")));

  // An update file's name is a name inside its store, never a path.
  Config("PUBLISH DATABASE Manual");
  In("Manual", "INSERT INTO Items VALUES (9, 'item 9', 90)");
  EXPECT_NE(0, Refusal("SAVE UPDATES FOR DATABASE Manual AS \"../Out\" TO STORE Updates").first);
  EXPECT_FALSE(fs::exists(Folder("Out.KVNUpd")));
  fs::copy_file(UpdateFile("FromManual"), Folder("Out.KVNUpd"));
  EXPECT_NE(0, Refusal("LOAD UPDATES FOR DATABASE Copy FROM \"../Out\" IN STORE Updates").first);
}

// A table's LOAD triggers run around each loaded change: the triggers that run meanwhile see
// that a load is going on, a BEFORE LOAD trigger's ABORT passes over a record, and an ERROR
// LOAD trigger that takes a refused change lets the load go on.
TEST_F(Publishing, LoadTriggersRunAroundEachLoadedChange) {
  Config("PUBLISH DATABASE Manual");
  In("Copy", "CREATE TABLE Seen (ID INTEGER, Kind VARCHAR(10), Loading BOOLEAN)");
  const std::string note = "EXECUTE IMMEDIATE 'INSERT INTO Seen VALUES (?, ?, ?)' USING ";
  In("Copy", "CREATE TRIGGER Noted AFTER LOAD UPDATE ON Items BEGIN " + note +
                 "OldRow.ID, 'after', LOADINGUPDATES(); END");
  In("Copy", "CREATE TRIGGER Inserted AFTER INSERT ON Items BEGIN " + note +
                 "NewRow.ID, 'insert', LOADINGUPDATES(); END");
  In("Copy", "CREATE TRIGGER Taken ERROR LOAD UPDATE ON Items BEGIN " + note +
                 "OldRow.ID, 'error', LOADINGUPDATES(); END");
  In("Copy", "CREATE TRIGGER Skipped BEFORE LOAD UPDATE ON Items WHEN OldRow.ID = 7 BEGIN "
             "ABORT; END");
  In("Copy", "INSERT INTO Items VALUES (8, 'already here', 0)");
  for (int id = 6; id <= 8; ++id)
    In("Manual", "INSERT INTO Items VALUES (" + std::to_string(id) + ", 'item " +
                     std::to_string(id) + "', " + std::to_string(10 * id) + ")");
  In("Manual", "UPDATE Items SET Qty = 21 WHERE ID = 2");
  Save("Manual", "FromManual");
  Load("Copy", "FromManual");

  // 6 inserted, 7 passed over, 8 refused as a duplicate and taken, 2 updated.
  EXPECT_EQ(std::vector<std::string>({"1|item 1|10", "2|item 2|21", "3|item 3|30", "4|item 4|40",
                                      "5|item 5|50", "6|item 6|60", "8|already here|0"}),
            Items("Copy"));
  auto& copy = dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase("Copy"));
  const std::vector<std::string> seen =
      SelectRows(copy, "SELECT ID, Kind, Loading FROM Seen ORDER BY ID, Kind");
  copy.Close(false);
  EXPECT_EQ(std::vector<std::string>({"2|after|TRUE", "6|after|TRUE", "6|insert|TRUE",
                                      "8|error|TRUE", "8|insert|FALSE"}),
            seen);
}

TEST_F(Publishing, ByColumnCarriesTheChangedColumnsAndByRowEveryColumn) {
  struct Case {
    const char* mode;
    std::string row;  // Copy's row 1 after the load
  };
  for (const Case& c : std::vector<Case>{{"BY COLUMN", "1|renamed|11"}, {"BY ROW", "1|renamed|10"}}) {
    SCOPED_TRACE(c.mode);
    Config(std::string("PUBLISH DATABASE Manual ") + c.mode);
    In("Manual", "UPDATE Items SET Txt = 'renamed' WHERE ID = 1");
    Save("Manual", "Renamed");
    In("Copy", "UPDATE Items SET Qty = 11 WHERE ID = 1");
    Load("Copy", "Renamed");
    EXPECT_EQ(c.row, Items("Copy").front());
    Config("UNPUBLISH DATABASE Manual");
    In("Manual", "UPDATE Items SET Txt = 'item 1' WHERE ID = 1");
    In("Copy", "UPDATE Items SET Txt = 'item 1', Qty = 10 WHERE ID = 1");
  }
}

TEST_F(Publishing, ChangesOfTwoTablesApplyInTheirOrderAndTablesChoosesAmongThem) {
  for (const char* database : {"Manual", "Copy"})
    In(database,
       "CREATE TABLE Moves (MID INTEGER, Item INTEGER, PRIMARY KEY (MID), "
       "FOREIGN KEY (Item) REFERENCES Items (ID))");
  Config("PUBLISH DATABASE Manual");
  // Each table's changes alone, one table after the other, break the foreign key: only the
  // changes of both tables in the order they were made load.
  In("Manual", "INSERT INTO Items VALUES (6, 'item 6', 60)");
  In("Manual", "INSERT INTO Moves VALUES (1, 6)");
  In("Manual", "DELETE FROM Moves WHERE MID = 1");
  In("Manual", "DELETE FROM Items WHERE ID = 6");
  In("Manual", "INSERT INTO Items VALUES (7, 'item 7', 70)");
  In("Manual", "INSERT INTO Moves VALUES (2, 7)");
  Save("Manual", "Both");
  Load("Copy", "Both");
  EXPECT_EQ(Items("Manual"), Items("Copy"));
  const std::string moves = "SELECT MID, Item FROM Moves ORDER BY MID";
  auto moves_of = [&](const std::string& database) {
    auto& manager = dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase(database));
    std::vector<std::string> rows = SelectRows(manager, moves);
    manager.Close(false);
    return rows;
  };
  EXPECT_EQ(std::vector<std::string>({"2|7"}), moves_of("Copy"));

  // TABLES leaves the other tables' changes in the file alone.
  In("Manual", "UPDATE Items SET Txt = 'seven' WHERE ID = 7");
  In("Manual", "INSERT INTO Moves VALUES (3, 7)");
  Save("Manual", "More");
  Load("Copy", "More", " TABLES Items");
  EXPECT_EQ(Items("Manual"), Items("Copy"));
  EXPECT_EQ(std::vector<std::string>({"2|7"}), moves_of("Copy"));
}

// Changes of several tables stamped alike load referenced tables first: a dependent row
// before its parent's would break the foreign key. The tables' ids put the dependent first,
// and Kids reach Parents only through Mids.
TEST_F(Publishing, OfChangesStampedAlikeAReferencedTablesComesFirst) {
  for (const char* database : {"Manual", "Copy"}) {
    In(database, "CREATE TABLE Kids (KID INTEGER, Mid INTEGER, PRIMARY KEY (KID))");
    In(database, "CREATE TABLE Parents (PID INTEGER, PRIMARY KEY (PID))");
    In(database,
       "CREATE TABLE Mids (MID INTEGER, Parent INTEGER, PRIMARY KEY (MID), "
       "FOREIGN KEY (Parent) REFERENCES Parents (PID))");
    In(database, "ALTER TABLE Kids ADD FOREIGN KEY (Mid) REFERENCES Mids (MID)");
  }
  Config("PUBLISH DATABASE Manual");
  In("Manual", "INSERT INTO Parents VALUES (1)");
  In("Manual", "INSERT INTO Mids VALUES (1, 1)");
  In("Manual", "INSERT INTO Kids VALUES (1, 1)");
  Config("SAVE UPDATES FOR DATABASE Manual AS Alike TO STORE Updates COMPRESSION 0");

  // Every record's timestamp made the same. Each part holds one record, stored as it is: its
  // size, the one origin id, the operation, then the timestamp.
  std::string bytes = ReadBytes(UpdateFile("Alike"));
  TKVNMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  TKVNBackupHeader header;
  header.UpdateFile = true;
  ASSERT_TRUE(header.ReadFrom(stream, static_cast<std::int64_t>(bytes.size())));
  std::vector<std::string> stamped;
  for (const TKVNBackupTableEntry& entry : header.Tables) {
    if (entry.Size == 0) continue;
    stamped.push_back(entry.Name);
    const auto at = static_cast<std::size_t>(entry.Offset) + 8;
    std::uint32_t id_length = 0;
    for (std::size_t i = 4; i-- > 0;)
      id_length = id_length << 8 | static_cast<unsigned char>(bytes[at + i]);
    const std::size_t timestamp_at = at + 4 + id_length + 4;
    bytes.replace(timestamp_at, 8, std::string("\x01\x02\x03\x04\x05\x06\x07\x00", 8));
  }
  ASSERT_EQ(std::vector<std::string>({"Kids", "Parents", "Mids"}), stamped);
  WriteBytes(UpdateFile("Alike"), bytes);

  Load("Copy", "Alike");
  auto& copy = dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase("Copy"));
  EXPECT_EQ(std::vector<std::string>({"1|1|1"}),
            SelectRows(copy, "SELECT KID, MID, PID FROM Kids, Mids, Parents "
                             "WHERE Kids.Mid = MID AND Mids.Parent = PID"));
  copy.Close(false);
}

// SAVE UPDATES answers a stop only once a table's changes are all written: a stop that a later
// report of the same table takes back is no stop. A stopped or killed save leaves no file that
// loads and every log as it was, so that the next save carries all the changes.
TEST_F(Publishing, AStoppedOrKilledSaveLeavesTheLogsAndNoFileThatLoads) {
  for (const char* database : {"Manual", "Copy"})
    In(database, "CREATE TABLE Notes (NID INTEGER, Txt VARCHAR(20), PRIMARY KEY (NID))");
  Config("PUBLISH DATABASE Manual");
  // Reports: the start, Items' three records, then Notes' two.
  In("Manual", "INSERT INTO Items VALUES (6, 'item 6', 60)");
  In("Manual", "UPDATE Items SET Qty = 21 WHERE ID = 2");
  In("Manual", "DELETE FROM Items WHERE ID = 3");
  In("Manual", "INSERT INTO Notes VALUES (1, 'one')");
  In("Manual", "INSERT INTO Notes VALUES (2, 'two')");
  const auto logs = FolderBytes("manual");
  session_->SetProgressTimeInterval(0);
  struct Case {
    const char* name;
    std::function<bool(int)> go_on;  // the answer to the n-th report
    bool saved;
  };
  const std::vector<Case> cases = {
      {"stopped from Items' first record on", [](int n) { return n < 2; }, false},
      {"stopped at Items' last record alone", [](int n) { return n != 4; }, false},
      {"stopped at the last record", [](int n) { return n != 6; }, false},
      {"stopped at Items' first record, then going on", [](int n) { return n != 2; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int reports = 0;
    session_->Events.OnProgress = [&](std::int32_t, bool& go_on) { go_on = c.go_on(++reports); };
    Save("Manual", "Stopped");
    session_->Events.OnProgress = nullptr;
    EXPECT_EQ(c.saved, fs::exists(UpdateFile("Stopped")));
    if (c.saved) break;
    EXPECT_EQ(logs, FolderBytes("manual"));
  }
  Load("Copy", "Stopped");
  EXPECT_EQ(Items("Manual"), Items("Copy"));
  // The save that went through emptied the logs: more changes for the kills.
  In("Manual", "INSERT INTO Items VALUES (7, 'item 7', 70)");
  In("Manual", "INSERT INTO Notes VALUES (3, 'three')");
  const auto again = FolderBytes("manual");

  // A save killed at any report leaves the logs, and a file that does not load.
  const std::vector<std::string> copy_rows = Items("Copy");
  for (int kill_at = 1; kill_at <= 4; ++kill_at) {
    SCOPED_TRACE("killed at report " + std::to_string(kill_at));
    ASSERT_EQ(ChildEnd::Killed,
              RunKilledAtReport(setup_.folder.Path(),
                                "SAVE UPDATES FOR DATABASE Manual AS Killed TO STORE Updates",
                                kill_at));
    EXPECT_EQ(again, FolderBytes("manual"));
    ASSERT_TRUE(fs::exists(UpdateFile("Killed")));
    EXPECT_EQ(kLoadUpdatesError,
              Refusal("LOAD UPDATES FOR DATABASE Copy FROM Killed IN STORE Updates").first);
    EXPECT_EQ(copy_rows, Items("Copy"));
  }
  Save("Manual", "Whole");
  Load("Copy", "Whole");
  EXPECT_EQ(Items("Manual"), Items("Copy"));
}

// A cursor's cached updates applied to a published table are logged as its own changes are.
// Only what the cached changes gave is made again: an insert leaves the table's defaults to
// the columns it did not give, and an update made by column carries the one column it changed,
// so that a change of another column made meanwhile in the other database stays.
TEST_F(Publishing, CachedUpdatesAppliedToAPublishedTableTravelAsTheirChanges) {
  for (const char* database : {"Manual", "Copy"}) {
    In(database,
       "CREATE TABLE Parts (PID INTEGER, Txt VARCHAR(20), Qty INTEGER DEFAULT 5, "
       "PRIMARY KEY (PID))");
    for (const char* values : {"(1, 'one', 10)", "(2, 'two', 20)", "(3, 'three', 30)"})
      In(database, std::string("INSERT INTO Parts VALUES ") + values);
  }
  Config("PUBLISH DATABASE Manual");
  auto& manual = dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase("Manual"));
  {
    std::unique_ptr<TKVNCursor> parts(manual.OpenTable("Parts"));
    TKVNCursor& cache = *parts->StartCachedUpdates();
    // Positions 1 to 3 hold PID, Txt and Qty.
    std::unique_ptr<TKVNCursorRow> row = cache.CreateRow();
    cache.InitializeRow(*row);
    row->RowValues().Value(1)->SetAsInteger(4);
    row->RowValues().Value(2)->SetAsString("four");
    cache.InsertRow(*row);
    auto fetch = [&](std::int32_t id) {
      for (cache.FirstRow(); !cache.GetEOF(); cache.NextAcceptedRow()) {
        cache.GetCurrentRow(*row, false);
        if (row->RowValues().Value(1)->AsInteger() == id) break;
      }
      cache.GetCurrentRow(*row, true);
    };
    fetch(1);
    row->RowValues().Value(2)->SetAsString("renamed");
    cache.UpdateRow(*row);
    fetch(3);
    cache.DeleteRow(*row);
    parts->ApplyCachedUpdates(false);
  }
  const std::string select = "SELECT PID, Txt, Qty FROM Parts ORDER BY PID";
  EXPECT_EQ(std::vector<std::string>({"1|renamed|10", "2|two|20", "4|four|5"}),
            SelectRows(manual, select));
  manual.Close(false);
  Save("Manual", "Cached");
  In("Copy", "UPDATE Parts SET Qty = 11 WHERE PID = 1");
  Load("Copy", "Cached");
  auto& copy = dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase("Copy"));
  EXPECT_EQ(std::vector<std::string>({"1|renamed|11", "2|two|20", "4|four|5"}),
            SelectRows(copy, select));
  copy.Close(false);
}

TEST_F(Publishing, ConflictingChangesFollowTheirRules) {
  Config("PUBLISH DATABASE Manual BY ROW");
  In("Manual", "UPDATE Items SET Txt = 'moved' WHERE ID = 1");
  In("Manual", "DELETE FROM Items WHERE ID = 2");
  Save("Manual", "Changes");
  const std::string missing_update_text =
      "No row found in the table Items with the primary key values of 1";
  struct Case {
    const char* name;
    std::function<void()> prepare;  // on Copy, before the load
    const char* tail;
    std::int32_t code;
    const char* message;  // part of the refusal
    std::vector<std::string> rows;  // Copy's rows afterwards
  };
  const std::vector<std::string> unchanged_but_1 = {"2|item 2|20", "3|item 3|30", "4|item 4|40",
                                                    "5|item 5|50"};
  const std::vector<Case> cases = {
      {"an update of a missing row is refused and nothing is applied",
       [&] { In("Copy", "DELETE FROM Items WHERE ID = 1"); }, "", kLoadUpdatesError,
       missing_update_text.c_str(), unchanged_but_1},
      {"IGNORE MISSING UPDATES passes over it; the delete still applies",
       [&] { In("Copy", "DELETE FROM Items WHERE ID = 1"); }, " IGNORE MISSING UPDATES", 0, "",
       {"3|item 3|30", "4|item 4|40", "5|item 5|50"}},
      {"a delete of a missing row is passed over",
       [&] { In("Copy", "DELETE FROM Items WHERE ID = 2"); }, "", 0, "",
       {"1|moved|10", "3|item 3|30", "4|item 4|40", "5|item 5|50"}},
      {"a column of another data type is refused",
       [&] {
         In("Copy", "DROP TABLE Items");
         In("Copy", "CREATE TABLE Items (ID INTEGER, Txt INTEGER, Qty INTEGER, PRIMARY KEY (ID))");
         In("Copy", "INSERT INTO Items VALUES (1, 1, 1)");
       },
       "", kLoadUpdatesError,
       "Invalid or mismatched metadata for the column Txt in the table Items in the update file",
       {}},
      {"a column the target lacks is passed over, one it adds stays",
       [&] {
         In("Copy", "DROP TABLE Items");
         In("Copy",
            "CREATE TABLE Items (ID INTEGER, Txt VARCHAR(40), Extra INTEGER, PRIMARY KEY (ID))");
         In("Copy", "INSERT INTO Items VALUES (1, 'one', 5)");
         In("Copy", "INSERT INTO Items VALUES (2, 'two', 6)");
       },
       "", 0, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const auto before = FolderBytes("copy");
    const auto outcome = Refusal("LOAD UPDATES FOR DATABASE Copy FROM Changes IN STORE Updates" +
                                 std::string(c.tail));
    EXPECT_EQ(c.code, outcome.first) << outcome.second;
    EXPECT_NE(std::string::npos, outcome.second.find(c.message)) << outcome.second;
    if (c.code != 0) {
      EXPECT_EQ(before, FolderBytes("copy"));
    }
    if (!c.rows.empty()) {
      EXPECT_EQ(c.rows, Items("Copy"));
    }
    // Back to the five rows for the next case.
    In("Copy", "DROP TABLE Items");
    In("Copy", "CREATE TABLE Items (ID INTEGER, Txt VARCHAR(40), Qty INTEGER, PRIMARY KEY (ID))");
    for (int id = 1; id <= 5; ++id)
      In("Copy", "INSERT INTO Items VALUES (" + std::to_string(id) + ", 'item " +
                     std::to_string(id) + "', " + std::to_string(10 * id) + ")");
  }
  // The added column kept its value and the one the target lacks was passed over.
  In("Copy", "DROP TABLE Items");
  In("Copy", "CREATE TABLE Items (ID INTEGER, Txt VARCHAR(40), Extra INTEGER, PRIMARY KEY (ID))");
  In("Copy", "INSERT INTO Items VALUES (1, 'one', 5)");
  In("Copy", "INSERT INTO Items VALUES (2, 'two', 6)");
  Load("Copy", "Changes");
  auto& copy = dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase("Copy"));
  EXPECT_EQ(std::vector<std::string>({"1|moved|5"}),
            SelectRows(copy, "SELECT ID, Txt, Extra FROM Items ORDER BY ID"));
  copy.Close(false);
}

TEST_F(Publishing, ADamagedOrCutUpdateFileIsRefusedAndTheTargetStaysAsItWas) {
  Config("PUBLISH DATABASE Manual");
  for (int id = 6; id <= 12; ++id)
    In("Manual", "INSERT INTO Items VALUES (" + std::to_string(id) + ", 'new', 1)");
  In("Manual", "UPDATE Items SET Qty = 99 WHERE ID < 4");
  Config("SAVE UPDATES FOR DATABASE Manual AS Whole TO STORE Updates COMPRESSION 6");
  const std::string whole = ReadBytes(UpdateFile("Whole"));
  const auto before = FolderBytes("copy");
  const std::vector<std::string> rows = Items("Copy");
  std::vector<std::pair<std::string, std::string>> damaged;
  for (std::size_t cut = 0; cut < whole.size(); cut += 7)
    damaged.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
  // The header's length, the signature, the compression, the table count, the part's offset
  // and size, and the first record's length.
  const std::int32_t header_length = static_cast<unsigned char>(whole[0]) |
                                     static_cast<unsigned char>(whole[1]) << 8;
  const std::size_t table_entry = 4 + static_cast<std::size_t>(header_length) - 8 - 8 - 4 - 5;
  for (const auto& [at, name] : std::vector<std::pair<std::size_t, std::string>>{
           {1, "header length"},
           {5, "signature"},
           {4 + static_cast<std::size_t>(header_length) - 8 - 8 - 4 - 5 - 4 - 4, "compression"},
           {table_entry + 9 + 5, "part offset"},
           {table_entry + 17 + 5, "part size"},
           {4 + static_cast<std::size_t>(header_length) + 1, "first record length"},
           {4 + static_cast<std::size_t>(header_length) + 3, "first record length, high byte"}}) {
    std::string bytes = whole;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    damaged.emplace_back(name, bytes);
  }
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    WriteBytes(UpdateFile("Damaged"), bytes);
    const auto outcome = Refusal("LOAD UPDATES FOR DATABASE Copy FROM Damaged IN STORE Updates");
    EXPECT_EQ(kLoadUpdatesError, outcome.first) << outcome.second;
    EXPECT_EQ(rows, Items("Copy"));
    EXPECT_EQ(before, FolderBytes("copy"));
  }
  Load("Copy", "Whole");
  EXPECT_EQ(Items("Manual"), Items("Copy"));
}

TEST_F(Publishing, ALoadKilledPartWayLeavesTheTargetAsItWasOrFullyLoaded) {
  Config("PUBLISH DATABASE Manual");
  for (int id = 6; id <= 30; ++id)
    In("Manual", "INSERT INTO Items VALUES (" + std::to_string(id) + ", 'new', 1)");
  In("Manual", "UPDATE Items SET Qty = 7 WHERE ID < 4");
  In("Manual", "DELETE FROM Items WHERE ID = 5");
  Save("Manual", "Changes");
  const std::vector<std::string> before = Items("Copy");
  const std::vector<std::string> loaded = Items("Manual");
  bool finished = false;
  int kills = 0;
  for (int kill_at = 1; kill_at < 60 && !finished; ++kill_at) {
    SCOPED_TRACE("killed at report " + std::to_string(kill_at));
    const ChildEnd end = RunKilledAtReport(
        setup_.folder.Path(), "LOAD UPDATES FOR DATABASE Copy FROM Changes IN STORE Updates",
        kill_at);
    ASSERT_NE(ChildEnd::Failed, end);
    finished = end == ChildEnd::Completed;
    const std::vector<std::string> now = Items("Copy");
    ExpectVerifiesClean("Copy");
    if (finished || now == loaded) {
      // The last reports come after the commit: the load is whole.
      EXPECT_EQ(loaded, now);
      finished = true;
    } else {
      EXPECT_EQ(before, now);
      ++kills;
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GE(kills, 29) << "a kill at every record's report left the target as it was";
}

}  // namespace
}  // namespace kvn::testing
