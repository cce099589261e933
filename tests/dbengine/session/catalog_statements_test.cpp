// Catalog statements run as SQL through a database on disk: tables and indexes made by CREATE
// keep their definition and rows in a new engine; a failed catalog write or index build
// leaves the catalog file and the tables' files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

namespace fs = std::filesystem;

// Columns of every kind the sample manual's script uses, a primary key, a secondary index
// and a text index.
constexpr const char* kCreateTopics =
    "CREATE TABLE Topics (_ID INTEGER, _Title VARCHAR(40), _Shown BOOLEAN, _Body CLOB, "
    "PRIMARY KEY (_ID))";

// One engine on a configuration folder with the database Manual in its subfolder "manual".
class CatalogStatements : public ::testing::Test {
 protected:
  // Works as the Administrator on an empty database Manual. A test that needs fewer rights logs
  // out and in again on the same session.
  CatalogStatements() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    manual_ = &Manual(*session_);
  }

  // Static, so that Reader can use it with its own session. The repair test also calls it again
  // after closing the database, because the earlier pointer must not be used any further.
  static TKVNLocalDatabaseManager& Manual(TKVNLocalSessionManager& session) {
    return dynamic_cast<TKVNLocalDatabaseManager&>(*session.OpenDatabase("Manual", kOpenShared));
  }
  std::string ManualFile(const std::string& name) const {
    return setup_.folder.File("manual/" + name);
  }

  // The overloads that take a database let the same statement run in this session or through a
  // Reader; the shorter ones use manual_.
  static void Run(TKVNLocalDatabaseManager& database, const std::string& text) { RunStatement(database, text); }
  void Run(const std::string& text) { Run(*manual_, text); }
  static std::vector<std::string> Select(TKVNLocalDatabaseManager& database, const std::string& text) {
    return SelectRows(database, text);
  }
  std::vector<std::string> Select(const std::string& text) { return Select(*manual_, text); }

  // Gives nullptr for a name the catalog does not hold, which the tests use to see that a table is
  // gone. Temporary tables of the session are found as well.
  TKVNBaseTable* Table(const std::string& name) const {
    return manual_->Catalog()->FindBaseTable(nullptr, name, true, false, nullptr);
  }
  // The index names of the table, in the catalog's order.
  std::vector<std::string> IndexNames(const std::string& table_name) const {
    std::vector<std::string> names;
    // The table must exist: the result of Table is used here without a check.
    TKVNIndexes& indexes = *Table(table_name)->Indexes();
    for (std::int32_t i = 0; i < indexes.Count(); ++i) names.push_back(indexes.Item(i)->Name());
    return names;
  }
  // The next catalog write fails as a full disk would make it fail.
  void FailNextCatalogWrite() {
    // Arms a handler that fires once. It puts the earlier handler back before it throws, so the
    // next save fails and the ones after it work again. A statement refused before it saves leaves
    // the handler armed for a later one.
    TKVNDatabaseCatalogManager& catalog = *manual_->CatalogManager();
    auto keep = catalog.BeforeSave;
    catalog.BeforeSave = [&catalog, keep](TKVNLockableConfigObject* root) {
      // Putting the old handler back frees this one: nothing of it is used afterwards.
      const auto previous = keep;
      catalog.BeforeSave = previous;
      if (previous) previous(root);
      // The type is std::runtime_error and not EKVNException, so a test can tell this failure from
      // a refusal by the engine itself.
      throw std::runtime_error("No space left on the device");
    };
  }
  // A second engine and session on the same configuration, reading the files afresh.
  struct Reader {
    explicit Reader(const std::string& path) {
      // The path is set before the session opens, so the new engine works on the same folder as
      // the fixture's engine.
      engine.Settings().SetConfigPath(path);
      session = std::make_unique<TKVNLocalSessionManager>(&engine, false);
      session->OpenSession("HOST:101", "Reader", "");
      session->Login("Administrator", kAdminPassword);
      database = &Manual(*session);
    }
    // The engine is declared first and so destroyed last, after the session that holds a pointer
    // to it.
    TKVNEngineManager engine;
    std::unique_ptr<TKVNLocalSessionManager> session;
    TKVNLocalDatabaseManager* database = nullptr;
  };

  static void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // engine looks. Binary mode keeps them unchanged, and an existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    // Read in binary so that two states of a file can be compared byte for byte. A file that
    // cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* manual_ = nullptr;
};

TEST_F(CatalogStatements, ATableWithItsIndexesMadeBySqlKeepsItsRowsInANewEngine) {
  std::vector<std::string> status;
  // Recording begins before the first statement, so the list holds two messages, start and
  // success, for each of the three.
  RecordStatus(*session_, status);
  Run(kCreateTopics);
  Run("CREATE INDEX ByTitle ON Topics (_Title)");
  Run("CREATE TEXT INDEX BodyWords ON Topics (_Body)");
  EXPECT_EQ((std::vector<std::string>{"Creating the table Topics...",
                                      "The table Topics was created successfully",
                                      "Creating the index ByTitle...",
                                      "The index ByTitle was created successfully",
                                      "Creating the index BodyWords...",
                                      "The index BodyWords was created successfully"}),
            status);
  // The rows go in with the higher _ID first, so that neither ordered query can be right merely by
  // returning them in the order of insertion.
  Run("INSERT INTO Topics VALUES (2, 'Printing', TRUE, 'How pages are printed')");
  Run("INSERT INTO Topics VALUES (1, 'Editing', FALSE, 'How text is edited')");
  EXPECT_EQ((std::vector<std::string>{"2|Printing|TRUE", "1|Editing|FALSE"}),
            Select("SELECT _ID, _Title, _Shown FROM Topics ORDER BY _Title DESC"));
  // The word stands inside the text 'How text is edited', so only row 1 matches.
  EXPECT_EQ((std::vector<std::string>{"1"}),
            Select("SELECT _ID FROM Topics WHERE _Body CONTAINS 'edited'"));
  ASSERT_NE(nullptr, Table("Topics"));
  EXPECT_EQ(1, Table("Topics")->TableNumber());
  // Three indexes: the primary key, ByTitle and BodyWords.
  EXPECT_EQ(3u, IndexNames("Topics").size()) << ::testing::PrintToString(IndexNames("Topics"));

  // The first session stays open here. The second engine can only know the table from the files,
  // so this shows that the definition, the rows and the text index were all written.
  Reader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"1|Editing|How text is edited", "2|Printing|How pages are printed"}),
            Select(*reader.database, "SELECT _ID, _Title, _Body FROM Topics ORDER BY _ID"));
  EXPECT_EQ((std::vector<std::string>{"2"}),
            Select(*reader.database, "SELECT _ID FROM Topics WHERE _Body CONTAINS 'printed'"));
  TKVNBaseTable* stored =
      reader.database->Catalog()->FindBaseTable(nullptr, "Topics", false, true, nullptr);
  // Equal checksums show that the structure read from the catalog file is the one held in memory
  // by the engine that made it.
  EXPECT_EQ(Table("Topics")->StructureCRC(), stored->StructureCRC());
  EXPECT_NE(nullptr, stored->Indexes()->FindByName("ByTitle", false));
}

TEST_F(CatalogStatements, SecondTableTakesTheNextNumberAndADuplicateNameChangesNothing) {
  Run(kCreateTopics);
  Run("CREATE TABLE Notes (_ID INTEGER, _Text VARCHAR(20))");
  EXPECT_EQ(2, Table("Notes")->TableNumber());
  // The whole catalog file is kept, so the comparison after the refused statement would show even
  // a rewrite with other bytes.
  const std::string catalog_before = ReadFile(ManualFile("KVNDatabase.KVNCat"));
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  EXPECT_NE("", EngineErrorOf([&] { Run("CREATE TABLE Notes (_Other INTEGER)"); }, 400));
  EXPECT_EQ(catalog_before, ReadFile(ManualFile("KVNDatabase.KVNCat")));
  // The first message is the start of the creation, the second its failure.
  ASSERT_EQ(2u, status.size());
  EXPECT_EQ("The creation of the table Notes did not complete", status[1]);
  // The existing Notes must not have taken over the column of the refused definition.
  EXPECT_EQ(nullptr, Table("Notes")->Columns()->FindByName("_Other", false));
}

TEST_F(CatalogStatements, LeftoverFilesOfTheSameNameBecomeOldCopiesAndTheNewTableStartsEmpty) {
  // The folder has to be there already: writing a file does not create it.
  ASSERT_TRUE(fs::exists(setup_.folder.File("manual")));
  // The contents are plain text, so the files are put aside by name and cannot have been read as a
  // table.
  WriteFile(ManualFile("Notes.KVNTbl"), "rows of a table dropped long ago");
  WriteFile(ManualFile("Notes.KVNIdx"), "its keys");
  Run("CREATE TABLE Notes (_ID INTEGER, _Text VARCHAR(20))");
  EXPECT_EQ("rows of a table dropped long ago", ReadFile(ManualFile("Notes.KVNTbl.Old")));
  EXPECT_EQ("its keys", ReadFile(ManualFile("Notes.KVNIdx.Old")));
  EXPECT_TRUE(Select("SELECT _ID FROM Notes").empty());
  // The insert shows that the table's new files are in use and not the copies set aside.
  Run("INSERT INTO Notes VALUES (1, 'one')");
  EXPECT_EQ((std::vector<std::string>{"1|one"}), Select("SELECT _ID, _Text FROM Notes"));
}

TEST_F(CatalogStatements, ACreateTableWhoseCatalogWriteFailsLeavesCatalogAndFilesAsTheyWere) {
  Run(kCreateTopics);
  // With a leftover file present the statement has two things to undo, the new table and the move
  // of the leftover to its .Old name. The checks below cover both.
  WriteFile(ManualFile("Notes.KVNTbl"), "leftover rows");
  const std::string catalog_before = ReadFile(ManualFile("KVNDatabase.KVNCat"));
  FailNextCatalogWrite();
  EXPECT_THROW(Run("CREATE TABLE Notes (_ID INTEGER)"), std::runtime_error);
  EXPECT_EQ(nullptr, Table("Notes"));
  EXPECT_EQ(catalog_before, ReadFile(ManualFile("KVNDatabase.KVNCat")));
  EXPECT_EQ("leftover rows", ReadFile(ManualFile("Notes.KVNTbl")));
  EXPECT_FALSE(fs::exists(ManualFile("Notes.KVNTbl.Old")));
  // The catalog is usable afterwards and the name is free.
  Run("CREATE TABLE Notes (_ID INTEGER)");
  // The handler has already put itself out of use, so the repeated CREATE and this INSERT meet a
  // working catalog.
  Run("INSERT INTO Notes VALUES (7)");
  EXPECT_EQ((std::vector<std::string>{"7"}), Select("SELECT _ID FROM Notes"));
  Reader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"7"}), Select(*reader.database, "SELECT _ID FROM Notes"));
}

TEST_F(CatalogStatements, AnIndexOnRowsIsBuiltAndAFailedCatalogWriteLeavesNoIndex) {
  Run(kCreateTopics);
  // Rows 1 and 2 share a title on purpose: a secondary index must accept equal keys, and _ID
  // decides their order in the queries.
  Run("INSERT INTO Topics VALUES (1, 'Same', TRUE, NULL)");
  Run("INSERT INTO Topics VALUES (2, 'Same', TRUE, NULL)");
  Run("INSERT INTO Topics VALUES (3, 'Other', FALSE, NULL)");
  const std::vector<std::string> indexes_before = IndexNames("Topics");
  const std::uint32_t checksum_before = Table("Topics")->StructureCRC();

  // The index is built on three existing rows before the catalog write fails, so the finished
  // index has to be taken away again. Names, checksum and a sorted read are compared with the
  // state before.
  FailNextCatalogWrite();
  EXPECT_THROW(Run("CREATE INDEX ByTitle ON Topics (_Title)"), std::runtime_error);
  EXPECT_EQ(indexes_before, IndexNames("Topics"));
  EXPECT_EQ(checksum_before, Table("Topics")->StructureCRC());
  EXPECT_EQ((std::vector<std::string>{"3|Other", "1|Same", "2|Same"}),
            Select("SELECT _ID, _Title FROM Topics ORDER BY _Title, _ID"));

  // The same name works now, which it would not if the failed attempt had left an index behind.
  Run("CREATE INDEX ByTitle ON Topics (_Title)");
  // This row arrives after the build, so the Reader's result needs both the keys made from old
  // rows and the key added later.
  Run("INSERT INTO Topics VALUES (4, 'Again', TRUE, NULL)");
  Reader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"4|Again", "3|Other", "1|Same", "2|Same"}),
            Select(*reader.database, "SELECT _ID, _Title FROM Topics ORDER BY _Title, _ID"));
  std::unique_ptr<TKVNCursor> cursor(reader.database->OpenTable("Topics"));
  ASSERT_NE(nullptr, cursor);
}

TEST_F(CatalogStatements, CreatingNeedsTheCreatePrivilegeAndAWritableOpenDatabase) {
  // The user and the table are made while the Administrator is logged in; Reader receives no
  // grant.
  AddUser(*session_, "Reader", "Reader1");
  TKVNLocalSessionManager& session = *session_;
  Run(kCreateTopics);
  session.Logout();
  session.Login("Reader", "Reader1");
  // Beyond the code 503 the message must name the refused operation, so the statement text is
  // searched for in it.
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { Run("CREATE TABLE Notes (_ID INTEGER)"); }, 503)
                .find("(CREATE TABLE Notes)"));
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { Run("CREATE INDEX ByTitle ON Topics (_Title)"); }, 503)
                .find("(CREATE INDEX ByTitle ON Topics)"));
  EXPECT_EQ(nullptr, Table("Notes"));
}

TEST_F(CatalogStatements, ATemporaryTableIsTheSessionsAndNeverReachesTheCatalogFile) {
  // Taken before the temporary table exists and compared after a row went in, so neither the
  // definition nor the insert may touch the catalog file.
  const std::string catalog_before = ReadFile(ManualFile("KVNDatabase.KVNCat"));
  Run("CREATE TEMPORARY TABLE Scratch (_ID INTEGER, _Text VARCHAR(10))");
  Run("INSERT INTO Scratch VALUES (1, 'a')");
  EXPECT_EQ((std::vector<std::string>{"1|a"}), Select("SELECT _ID, _Text FROM Scratch"));
  EXPECT_TRUE(Table("Scratch")->Temporary());
  EXPECT_EQ(catalog_before, ReadFile(ManualFile("KVNDatabase.KVNCat")));
  // Another engine on the same folder must not find the table, since it belongs to the session
  // that made it.
  Reader reader(setup_.folder.Path());
  EXPECT_EQ(nullptr,
            reader.database->Catalog()->FindBaseTable(nullptr, "Scratch", true, false, nullptr));
}

// Topics with three rows and the index ByTitle, for the statements on existing tables.
class CatalogStatementsOnTopics : public CatalogStatements {
 protected:
  // The base constructor has already opened Manual, so statements can run here. ByTitle is made on
  // the empty table and filled by the inserts.
  CatalogStatementsOnTopics() {
    Run(kCreateTopics);
    Run("CREATE INDEX ByTitle ON Topics (_Title)");
    Run("INSERT INTO Topics VALUES (1, 'Editing', TRUE, 'How text is edited')");
    Run("INSERT INTO Topics VALUES (2, 'Printing', TRUE, 'How pages are printed')");
    Run("INSERT INTO Topics VALUES (3, 'Fonts', FALSE, NULL)");
  }

  // The rows are listed by title, Editing, Fonts, Printing, and not by _ID. A query compared with
  // this list has to order by _Title.
  static const std::vector<std::string>& AllTopics() {
    static const std::vector<std::string> rows{"1|Editing", "3|Fonts", "2|Printing"};
    return rows;
  }
  // The table's files in the database folder, by name.
  std::vector<std::string> FilesOf(const std::string& table) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(setup_.folder.File("manual"))) {
      const std::string name = entry.path().filename().string();
      // A name counts when it starts with the table name and a dot. The dot keeps out tables whose
      // names merely begin alike, and .Old copies are included.
      if (name.rfind(table + ".", 0) == 0) names.push_back(name);
    }
    // A directory is listed in no fixed order, so the names are sorted to make two lists
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(CatalogStatementsOnTopics, DropTableRemovesTheTableAndItsFilesForEveryone) {
  ASSERT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  Run("DROP TABLE Topics");
  EXPECT_EQ((std::vector<std::string>{"Dropping the table Topics...",
                                      "The table Topics was dropped successfully"}),
            status);
  EXPECT_EQ(nullptr, Table("Topics"));
  // No file may remain, not even a copy with the ending .Old.
  EXPECT_EQ(std::vector<std::string>{}, FilesOf("Topics"));
  EngineErrorOf([&] { Select("SELECT _ID FROM Topics"); }, 700);
  Reader reader(setup_.folder.Path());
  EXPECT_EQ(nullptr,
            reader.database->Catalog()->FindBaseTable(nullptr, "Topics", true, false, nullptr));
  // The name is free again, for a table that starts empty.
  Run("CREATE TABLE Topics (_ID INTEGER)");
  // An old file taken up again would show here as rows in the new table.
  EXPECT_TRUE(Select("SELECT _ID FROM Topics").empty());
}

TEST_F(CatalogStatementsOnTopics, ADropWhoseCatalogWriteFailsKeepsTheTableWithItsRows) {
  // Files and catalog bytes are noted first. After the failed write both must match, and the rows
  // must be readable here and in a new engine.
  const std::vector<std::string> files_before = FilesOf("Topics");
  const std::string catalog_before = ReadFile(ManualFile("KVNDatabase.KVNCat"));
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  FailNextCatalogWrite();
  EXPECT_THROW(Run("DROP TABLE Topics"), std::runtime_error);
  ASSERT_EQ(2u, status.size());
  EXPECT_EQ("The drop of the table Topics did not complete", status[1]);
  EXPECT_EQ(catalog_before, ReadFile(ManualFile("KVNDatabase.KVNCat")));
  EXPECT_EQ(files_before, FilesOf("Topics"));
  ASSERT_NE(nullptr, Table("Topics"));
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  Reader reader(setup_.folder.Path());
  EXPECT_EQ(AllTopics(),
            Select(*reader.database, "SELECT _ID, _Title FROM Topics ORDER BY _Title"));
}

// Three ways to fail are tried around one rename that succeeds: the catalog write, a file in the
// way, and a name already taken. After the first two the table must still be complete under its
// old name.
TEST_F(CatalogStatementsOnTopics, RenameTableMovesTheFilesAndAFailedWriteMovesThemBack) {
  const std::vector<std::string> files_before = FilesOf("Topics");
  FailNextCatalogWrite();
  EXPECT_THROW(Run("RENAME TABLE Topics TO Pages"), std::runtime_error);
  EXPECT_EQ(files_before, FilesOf("Topics"));
  EXPECT_EQ(std::vector<std::string>{}, FilesOf("Pages"));
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  // A leftover file of the new name stops the move part way: what moved comes back.
  WriteFile(ManualFile("Pages.KVNIdx"), "leftover");
  // Any exception will do here; what matters is that the files are all back and the rows can be
  // read.
  EXPECT_ANY_THROW(Run("RENAME TABLE Topics TO Pages"));
  EXPECT_EQ(files_before, FilesOf("Topics"));
  // The leftover was not made by the rename, so taking the rename back must not remove it.
  EXPECT_EQ(std::vector<std::string>{"Pages.KVNIdx"}, FilesOf("Pages"));
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  // The obstacle is removed, so that the following rename can succeed.
  fs::remove(ManualFile("Pages.KVNIdx"));

  Run("RENAME TABLE Topics TO Pages");
  EXPECT_EQ(std::vector<std::string>{}, FilesOf("Topics"));
  // As many files exist under the new name as there were under the old one, so none was lost on
  // the way.
  EXPECT_EQ(files_before.size(), FilesOf("Pages").size());
  EXPECT_EQ(nullptr, Table("Topics"));
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Pages ORDER BY _Title"));
  Reader reader(setup_.folder.Path());
  EXPECT_EQ(AllTopics(),
            Select(*reader.database, "SELECT _ID, _Title FROM Pages ORDER BY _Title"));
  // A name in use is refused before anything moves.
  Run("CREATE TABLE Notes (_ID INTEGER)");
  EngineErrorOf([&] { Run("RENAME TABLE Pages TO Notes"); }, 400);
  // Error 400 for the taken name must come before any file of Pages is moved.
  EXPECT_EQ(files_before.size(), FilesOf("Pages").size());
}

TEST_F(CatalogStatementsOnTopics, DropAndRenameIndexChangeTheCatalogOnlyWhenItIsWritten) {
  const std::uint32_t checksum_before = Table("Topics")->StructureCRC();
  FailNextCatalogWrite();
  EXPECT_THROW(Run("DROP INDEX ByTitle FROM Topics"), std::runtime_error);
  EXPECT_EQ(checksum_before, Table("Topics")->StructureCRC());
  EXPECT_NE(nullptr, Table("Topics")->Indexes()->FindByName("ByTitle", false));
  // The copy of the index file that serves to undo the drop must be gone once it has been used.
  EXPECT_FALSE(fs::exists(ManualFile("Topics.KVNIdx.Old")));
  Run("VERIFY TABLE Topics");
  // A new row after the failed drop shows that the index is still maintained. Bookmarks has to
  // come first by title.
  Run("INSERT INTO Topics VALUES (4, 'Bookmarks', FALSE, NULL)");
  EXPECT_EQ((std::vector<std::string>{"4|Bookmarks", "1|Editing", "3|Fonts", "2|Printing"}),
            Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));

  // The index goes under its new name from here on, so the drop below has to find TitleOrder.
  Run("RENAME INDEX ByTitle ON Topics TO TitleOrder");
  EXPECT_EQ(nullptr, Table("Topics")->Indexes()->FindByName("ByTitle", false));
  Run("DROP INDEX TitleOrder FROM Topics");
  EXPECT_EQ(nullptr, Table("Topics")->Indexes()->FindByName("TitleOrder", false));
  // The primary key still finds the rows it held before the drop.
  EXPECT_EQ((std::vector<std::string>{"3|Fonts"}),
            Select("SELECT _ID, _Title FROM Topics WHERE _ID = 3"));
  EXPECT_FALSE(fs::exists(ManualFile("Topics.KVNIdx.Old")));
  // Dropping the index a second time gives 401, the code for a name that is not found.
  EngineErrorOf([&] { Run("DROP INDEX TitleOrder FROM Topics"); }, 401);
  Reader reader(setup_.folder.Path());
  // The order by title still holds without the index, since the index is not needed for a correct
  // result.
  EXPECT_EQ((std::vector<std::string>{"4|Bookmarks", "1|Editing", "3|Fonts", "2|Printing"}),
            Select(*reader.database, "SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  Run(*reader.database, "VERIFY TABLE Topics");
  EXPECT_EQ((std::vector<std::string>{"3|Fonts"}),
            Select(*reader.database, "SELECT _ID, _Title FROM Topics WHERE _ID = 3"));
}

TEST_F(CatalogStatementsOnTopics, EmptyVerifyAndRepairReportTheirStatus) {
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  Run("VERIFY TABLE Topics");
  // The steps between report their own progress.
  std::erase_if(status, [](const std::string& text) { return text.find(" - ") != std::string::npos; });
  EXPECT_EQ((std::vector<std::string>{"Verifying the table Topics...",
                                      "The table Topics was verified successfully"}),
            status);
  // A lost index file is made anew by the repair from the rows it finds.
  manual_->Close(true);
  // The file is removed while the database is closed, so the engine meets the loss when it opens
  // the table again.
  fs::remove(ManualFile("Topics.KVNIdx"));
  manual_ = &Manual(*session_);
  // Even a query that needs no particular index fails while the index file is missing; only the
  // repair makes the table readable.
  EXPECT_THROW(Select("SELECT _ID FROM Topics"), EKVNException);
  Run("REPAIR TABLE Topics");
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  // The repairing bit must be cleared when the repair is done, or the table would still count as
  // being repaired.
  EXPECT_EQ(0, Table("Topics")->State() & TKVNPrivilegedConfigObject::kStateRepairing);

  // Messages of the verify and the repair are dropped, so the list below belongs to EMPTY TABLE
  // alone.
  status.clear();
  Run("EMPTY TABLE Topics");
  // Progress lines contain " - " and are taken out, leaving the message at the start and the one
  // at the end.
  std::erase_if(status, [](const std::string& text) { return text.find(" - ") != std::string::npos; });
  EXPECT_EQ((std::vector<std::string>{"Emptying the table Topics...",
                                      "The table Topics was emptied successfully"}),
            status);
  EXPECT_TRUE(Select("SELECT _ID FROM Topics").empty());
}

TEST_F(CatalogStatementsOnTopics, DroppingAndEmptyingNeedTheirPrivileges) {
  // Reader gets no grant of any kind, so each of the four statements must stop with 503 and the
  // table must still be there.
  AddUser(*session_, "Reader", "Reader1");
  session_->Logout();
  session_->Login("Reader", "Reader1");
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { Run("DROP TABLE Topics"); }, 503).find("(DROP TABLE Topics)"));
  EngineErrorOf([&] { Run("EMPTY TABLE Topics"); }, 503);
  EngineErrorOf([&] { Run("DROP INDEX ByTitle FROM Topics"); }, 503);
  EngineErrorOf([&] { Run("REPAIR TABLE Topics"); }, 503);
  EXPECT_NE(nullptr, Table("Topics"));
}

TEST_F(CatalogStatementsOnTopics, EmptyLeavesNoRowOfAnotherTableReferringToNothing) {
  Run("CREATE TABLE Notes (_ID INTEGER, _Topic INTEGER, PRIMARY KEY (_ID), "
      "CONSTRAINT OfTopic FOREIGN KEY (_Topic) REFERENCES Topics (_ID))");
  // A NULL key refers to no topic and would not stop the emptying. The next row, 11, refers to
  // topic 2 and is the one that does.
  Run("INSERT INTO Notes VALUES (10, NULL)");
  Run("INSERT INTO Notes VALUES (11, 2)");
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  // The message has to name the constraint OfTopic, so that a user can see which reference stands
  // in the way.
  const std::string refusal = EngineErrorOf([&] { Run("EMPTY TABLE Topics"); }, 1004);
  EXPECT_NE(std::string::npos, refusal.find("OfTopic")) << refusal;
  EXPECT_NE(std::string::npos,
            refusal.find("Foreign keys exist which refer to the primary or unique key"))
      << refusal;
  EXPECT_EQ("The empty of the table Topics did not complete", status.back());
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));

  // Without the pass the rows go, and the notes stay as they were.
  Run("EMPTY TABLE Topics IGNORE CONSTRAINTS");
  EXPECT_EQ("The table Topics was emptied successfully", status.back());
  EXPECT_TRUE(Select("SELECT _ID FROM Topics").empty());
  // Note 11 still holds 2 although topic 2 is gone: IGNORE CONSTRAINTS neither deletes nor changes
  // the referring rows.
  EXPECT_EQ((std::vector<std::string>{"10|NULL", "11|2"}),
            Select("SELECT _ID, _Topic FROM Notes ORDER BY _ID"));
}

TEST_F(CatalogStatementsOnTopics, EmptyWithoutReferringRowsGoesAheadSelfReferencesIncluded) {
  // Notes whose foreign keys are all NULL refer to nothing.
  Run("CREATE TABLE Notes (_ID INTEGER, _Topic INTEGER, PRIMARY KEY (_ID), "
      "CONSTRAINT OfTopic FOREIGN KEY (_Topic) REFERENCES Topics (_ID))");
  Run("INSERT INTO Notes VALUES (10, NULL)");
  // Sections refer to each other: all of them go together.
  Run("CREATE TABLE Sections (_ID INTEGER, _Parent INTEGER, PRIMARY KEY (_ID), "
      "CONSTRAINT InSection FOREIGN KEY (_Parent) REFERENCES Sections (_ID))");
  // The rows form a chain, 3 to 2 to 1, inside one table. Since every referring row goes in the
  // same step, the references do not stop the emptying.
  Run("INSERT INTO Sections VALUES (1, NULL)");
  Run("INSERT INTO Sections VALUES (2, 1)");
  Run("INSERT INTO Sections VALUES (3, 2)");
  Run("EMPTY TABLE Topics");
  Run("EMPTY TABLE Sections");
  EXPECT_TRUE(Select("SELECT _ID FROM Topics").empty());
  EXPECT_TRUE(Select("SELECT _ID FROM Sections").empty());
  // The note with the NULL key is left as it was.
  EXPECT_EQ((std::vector<std::string>{"10|NULL"}), Select("SELECT _ID, _Topic FROM Notes"));
}

// DELETE on the table is enough for a plain EMPTY, as the last step shows, but not for skipping
// the constraints. That is refused with 502, not the 503 of a missing table privilege.
TEST_F(CatalogStatementsOnTopics, IgnoringConstraintsNeedsAnAdministratorWhateverTheGrants) {
  AddUser(*session_, "Reader", "Reader1");
  Run("GRANT DELETE ON TABLE Topics TO Reader");
  session_->Logout();
  session_->Login("Reader", "Reader1");
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { Run("EMPTY TABLE Topics IGNORE CONSTRAINTS"); }, 502)
                .find("(EMPTY TABLE Topics)"));
  // The refusal comes before any row is removed.
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  Run("EMPTY TABLE Topics");
  EXPECT_TRUE(Select("SELECT _ID FROM Topics").empty());
}

TEST_F(CatalogStatementsOnTopics, ViewsAndRoutinesAreMadeUsedRenamedAndDropped) {
  // Fonts has _Shown FALSE, so the view begins with rows 1 and 2.
  Run("CREATE VIEW Shown AS SELECT _ID, _Title FROM Topics WHERE _Shown = TRUE");
  Run("CREATE FUNCTION Twice (a INTEGER) RETURNS INTEGER BEGIN DECLARE r INTEGER; "
      "SET r = a * 2; RETURN r; END");
  Run("CREATE PROCEDURE Hide (IN a INTEGER) BEGIN "
      "EXECUTE IMMEDIATE 'UPDATE Topics SET _Shown = FALSE WHERE _ID = ?' USING a; END");
  EXPECT_EQ((std::vector<std::string>{"1|Editing", "2|Printing"}),
            Select("SELECT _ID, _Title FROM Shown ORDER BY _ID"));
  {
    // The block frees the procedure before the view is read again and before the procedure is
    // dropped later on.
    std::unique_ptr<TKVNProcedureManager> hide(manual_->PrepareProcedure("Hide"));
    // Parameters are numbered from 0, unlike row values, which start at 1. Passing 1 hides topic
    // 1, so the view is left with Printing.
    hide->Params().Param(0)->SetAsInteger(1);
    hide->Execute();
  }
  EXPECT_EQ((std::vector<std::string>{"2|Printing"}),
            Select("SELECT _ID, _Title FROM Shown ORDER BY _ID"));
  // A table and a view share their names.
  EngineErrorOf([&] { Run("CREATE VIEW Topics AS SELECT _ID FROM Topics"); }, 400);
  // Renaming is checked like creating: a view cannot take the name of a table.
  EngineErrorOf([&] { Run("RENAME VIEW Shown TO Topics"); }, 400);

  Run("RENAME VIEW Shown TO Visible");
  Run("RENAME FUNCTION Twice TO Double");
  Reader reader(setup_.folder.Path());
  // The stored view reads the changed _Shown of topic 1, so both the new name and the update have
  // reached the files.
  EXPECT_EQ((std::vector<std::string>{"2|Printing"}),
            Select(*reader.database, "SELECT _ID, _Title FROM Visible ORDER BY _ID"));
  EXPECT_NE(nullptr,
            reader.database->Catalog()->DefaultSchema()->Functions()->FindByName("Double", false));
  const TKVNSchema& schema = *manual_->Catalog()->DefaultSchema();
  // Functions and procedures share one numbering: the function was made first and has 1, the
  // procedure has 2. The rename to Double did not change the number.
  EXPECT_EQ(1, static_cast<TKVNRoutine*>(schema.Functions()->FindByName("Double", true))
                   ->RoutineNumber());
  EXPECT_EQ(2, static_cast<TKVNRoutine*>(schema.Procedures()->FindByName("Hide", true))
                   ->RoutineNumber());

  Run("DROP VIEW Visible");
  Run("DROP FUNCTION Double");
  Run("DROP PROCEDURE Hide");
  EngineErrorOf([&] { Run("DROP VIEW Visible"); }, 401);
  // A new engine is needed, because the first Reader loaded the catalog before the drops.
  Reader again(setup_.folder.Path());
  const TKVNSchema& stored = *again.database->Catalog()->DefaultSchema();
  EXPECT_EQ(0, stored.Views()->Count());
  EXPECT_EQ(0, stored.Functions()->Count());
  EXPECT_EQ(0, stored.Procedures()->Count());
}

TEST_F(CatalogStatementsOnTopics, TriggersGoWhereTheyAreAskedAndFireOnTheirTable) {
  Run("CREATE TABLE Changes (_ID INTEGER, _Note VARCHAR(20))");
  // The inner statement is a string inside SQL, so its quotes are doubled. The _ID of the new row
  // is handed over through the ? parameter.
  Run("CREATE TRIGGER First AFTER INSERT ON Topics BEGIN "
      "EXECUTE IMMEDIATE 'INSERT INTO Changes VALUES (?, ''first'')' USING NewRow._ID; END");
  // AT 0 places this trigger before First, although it is made later.
  Run("CREATE TRIGGER Second AFTER INSERT ON Topics AT 0 BEGIN "
      "EXECUTE IMMEDIATE 'INSERT INTO Changes VALUES (?, ''second'')' USING NewRow._ID; END");
  // Position 99 is far beyond the end of the list, and the trigger simply becomes the last one.
  Run("CREATE TRIGGER Last AFTER UPDATE ON Topics AT 99 BEGIN END");
  // Takes the database as an argument, so that the order can be compared between this session and
  // a new engine.
  auto names = [&](TKVNLocalDatabaseManager& database) {
    std::vector<std::string> list;
    TKVNTriggers& triggers = *database.Catalog()
                                  ->FindBaseTable(nullptr, "Topics", false, true, nullptr)
                                  ->Triggers();
    for (std::int32_t i = 0; i < triggers.Count(); ++i) list.push_back(triggers.Item(i)->Name());
    return list;
  };
  EXPECT_EQ((std::vector<std::string>{"Second", "First", "Last"}), names(*manual_));
  Run("INSERT INTO Topics VALUES (9, 'Tables', TRUE, NULL)");
  // Sorted by _Note, the result shows that both triggers fired once but says nothing about their
  // order.
  EXPECT_EQ((std::vector<std::string>{"9|first", "9|second"}),
            Select("SELECT _ID, _Note FROM Changes ORDER BY _Note"));

  // Second moves from the front to the end: Second, First, Last becomes First, Last, Second. Its
  // body is replaced in the same statement, so later rows carry 'moved'.
  Run("ALTER TRIGGER Second AFTER INSERT ON Topics AT 3 BEGIN "
      "EXECUTE IMMEDIATE 'INSERT INTO Changes VALUES (?, ''moved'')' USING NewRow._ID; END");
  Run("RENAME TRIGGER Last ON Topics TO Final");
  EXPECT_EQ((std::vector<std::string>{"First", "Final", "Second"}), names(*manual_));
  Run("DROP TRIGGER First FROM Topics");
  // First is dropped and Final reacts to updates only, so the insert leaves the single row written
  // by Second.
  Run("INSERT INTO Topics VALUES (10, 'Lists', TRUE, NULL)");
  EXPECT_EQ((std::vector<std::string>{"10|moved"}),
            Select("SELECT _ID, _Note FROM Changes WHERE _ID = 10"));
  Reader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"Final", "Second"}), names(*reader.database));

  // Disabled for this catalog in memory only: the catalog file has no place for the flag.
  const std::string catalog_before = ReadFile(ManualFile("KVNDatabase.KVNCat"));
  // While the trigger is disabled the insert of topic 11 must leave no row in Changes, and the
  // catalog file must keep its bytes. After enabling, topic 12 is recorded again.
  Run("DISABLE TRIGGER Second ON Topics");
  Run("INSERT INTO Topics VALUES (11, 'Notes', TRUE, NULL)");
  EXPECT_TRUE(Select("SELECT _ID FROM Changes WHERE _ID = 11").empty());
  EXPECT_EQ(catalog_before, ReadFile(ManualFile("KVNDatabase.KVNCat")));
  Run("ENABLE TRIGGER Second ON Topics");
  Run("INSERT INTO Topics VALUES (12, 'Marks', TRUE, NULL)");
  EXPECT_EQ((std::vector<std::string>{"12"}), Select("SELECT _ID FROM Changes WHERE _ID = 12"));
}

TEST_F(CatalogStatementsOnTopics, AlterTableConvertsTheRowsAndKeepsTheOldFilesAsCopies) {
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  // One statement adds a column and drops another, so each row has to be converted to the new
  // layout.
  Run("ALTER TABLE Topics ADD COLUMN _Pages INTEGER DEFAULT 1, DROP COLUMN _Shown");
  std::erase_if(status, [](const std::string& text) { return text.find(" - ") != std::string::npos; });
  EXPECT_EQ((std::vector<std::string>{"Altering the table Topics...",
                                      "The table Topics was altered successfully"}),
            status);
  // Unlike a drop or an index change, a successful ALTER TABLE leaves the former table file behind
  // with the ending .Old.
  EXPECT_TRUE(fs::exists(ManualFile("Topics.KVNTbl.Old")));
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  // Rows that existed before the column was added are given its default, 1.
  EXPECT_EQ((std::vector<std::string>{"1|1", "2|1", "3|1"}),
            Select("SELECT _ID, _Pages FROM Topics ORDER BY _ID"));
  EXPECT_EQ(nullptr, Table("Topics")->Columns()->FindByName("_Shown", false));
  // The temporary tables are counted to make sure that no work table of the conversion stays in
  // the catalog.
  EXPECT_EQ(0, manual_->Catalog()->DefaultSchema()->TemporaryTables()->Count());
  // _Pages is not given here, so the default has to serve new rows too; the Reader expects
  // "4|Bookmarks|1".
  Run("INSERT INTO Topics (_ID, _Title) VALUES (4, 'Bookmarks')");
  Run("VERIFY TABLE Topics");
  Reader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"1|Editing|1", "2|Printing|1", "3|Fonts|1",
                                      "4|Bookmarks|1"}),
            Select(*reader.database, "SELECT _ID, _Title, _Pages FROM Topics ORDER BY _ID"));
}

TEST_F(CatalogStatementsOnTopics, AnAlterationThatCannotBeWrittenLeavesTheTableAsItWas) {
  // The whole table file is kept for comparison, as the failed statement must leave the original
  // bytes in place and not an equivalent rewrite.
  const std::string rows_before = ReadFile(ManualFile("Topics.KVNTbl"));
  FailNextCatalogWrite();
  EXPECT_THROW(Run("ALTER TABLE Topics ADD COLUMN _Pages INTEGER"), std::runtime_error);
  EXPECT_EQ(nullptr, Table("Topics")->Columns()->FindByName("_Pages", false));
  EXPECT_EQ(rows_before, ReadFile(ManualFile("Topics.KVNTbl")));
  EXPECT_EQ(0, manual_->Catalog()->DefaultSchema()->TemporaryTables()->Count());
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  // Checks that the table is consistent within itself after the failure, beyond the rows that the
  // query above returned.
  Run("VERIFY TABLE Topics");
  // Nothing of the work copy stays in the folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(setup_.folder.File("manual")))
    names.push_back(entry.path().filename().string());
  // Files of the database may begin only with "Topics." or "KVNDatabase.", so a work file under
  // another name is reported by its name.
  for (const std::string& name : names)
    EXPECT_TRUE(name.rfind("Topics.", 0) == 0 || name.rfind("KVNDatabase.", 0) == 0) << name;
}

TEST_F(CatalogStatementsOnTopics, OptimizeRewritesTheRowsInIndexOrder) {
  // A row is deleted first, so the rewrite has one row fewer to carry over than the file once
  // held.
  Run("DELETE FROM Topics WHERE _ID = 2");
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  Run("OPTIMIZE TABLE Topics USING ByTitle");
  std::erase_if(status, [](const std::string& text) { return text.find(" - ") != std::string::npos; });
  EXPECT_EQ((std::vector<std::string>{"Optimizing the table Topics...",
                                      "The table Topics was optimized successfully"}),
            status);
  // The rewritten table file replaces the old one, which is kept as a copy, as after ALTER TABLE.
  EXPECT_TRUE(fs::exists(ManualFile("Topics.KVNTbl.Old")));
  EXPECT_EQ((std::vector<std::string>{"1|Editing", "3|Fonts"}),
            Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
  Run("VERIFY TABLE Topics");
  // Without USING no index is named, and the statement must still succeed.
  Run("OPTIMIZE TABLE Topics");
  // An index that does not exist gives 401, and the table has to stay readable for the checks that
  // follow.
  EngineErrorOf([&] { Run("OPTIMIZE TABLE Topics USING Nothing"); }, 401);
  Reader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"1|Editing", "3|Fonts"}),
            Select(*reader.database, "SELECT _ID, _Title FROM Topics ORDER BY _ID"));
}

TEST_F(CatalogStatementsOnTopics, AlterIndexRebuildsTheIndexOnItsNewColumns) {
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  // Only the direction changes, so a wrong rebuild would show in the order of titles and not in
  // the set of rows.
  Run("ALTER INDEX ByTitle ON Topics (_Title DESC)");
  std::erase_if(status, [](const std::string& text) { return text.find(" - ") != std::string::npos; });
  EXPECT_EQ((std::vector<std::string>{"Altering the index ByTitle...",
                                      "The index ByTitle was altered successfully"}),
            status);
  // The copy of the index file serves only while the statement runs; nothing of it may be left
  // afterwards.
  EXPECT_FALSE(fs::exists(ManualFile("Topics.KVNIdx.Old")));
  Run("INSERT INTO Topics VALUES (4, 'Bookmarks', FALSE, NULL)");
  EXPECT_EQ((std::vector<std::string>{"2|Printing", "3|Fonts", "1|Editing", "4|Bookmarks"}),
            Select("SELECT _ID, _Title FROM Topics ORDER BY _Title DESC"));
  Run("VERIFY TABLE Topics");
  // The primary key lives beside the altered index, so a lookup by _ID checks that the rebuild
  // kept it.
  EXPECT_EQ((std::vector<std::string>{"1|Editing"}),
            Select("SELECT _ID, _Title FROM Topics WHERE _ID = 1"));
  const std::string index_before = ReadFile(ManualFile("Topics.KVNIdx"));
  FailNextCatalogWrite();
  EXPECT_THROW(Run("ALTER INDEX ByTitle ON Topics (_ID)"), std::runtime_error);
  EXPECT_FALSE(fs::exists(ManualFile("Topics.KVNIdx.Old")));
  // Compared inside EXPECT_TRUE, so a difference is reported without printing the binary contents
  // of both files.
  EXPECT_TRUE(index_before == ReadFile(ManualFile("Topics.KVNIdx")));
  Run("VERIFY TABLE Topics");
  Reader reader(setup_.folder.Path());
  Run(*reader.database, "VERIFY TABLE Topics");
  // The descending order is still that of the first, successful ALTER; the failed change to _ID
  // must not show.
  EXPECT_EQ((std::vector<std::string>{"2|Printing", "3|Fonts", "1|Editing", "4|Bookmarks"}),
            Select(*reader.database, "SELECT _ID, _Title FROM Topics ORDER BY _Title DESC"));
  // Rows are still found through each index, in this session and in another one.
  const struct {
    const char* query;
    std::vector<std::string> rows;
  } lookups[] = {
      {"SELECT _ID, _Title FROM Topics WHERE _Title = 'Fonts'", {"3|Fonts"}},
      {"SELECT _ID, _Title FROM Topics WHERE _ID = 3", {"3|Fonts"}},
      {"SELECT _ID FROM Topics WHERE _Title >= 'F' ORDER BY _Title DESC", {"2", "3"}},
  };
  // Each query runs in both engines. For _Title >= 'F', Fonts and Printing qualify, and in
  // descending order that gives 2 before 3.
  for (const auto& lookup : lookups) {
    EXPECT_EQ(lookup.rows, Select(lookup.query)) << lookup.query;
    EXPECT_EQ(lookup.rows, Select(*reader.database, lookup.query)) << lookup.query;
  }
}

// An index file keeps its old copy from the disk: no change of the table may wait in its cache
// then. A table this session holds exclusively, whose changes do wait there, refuses ALTER and
// DROP INDEX until it is let go; its keys are then written and found through every index.
TEST_F(CatalogStatementsOnTopics, AnIndexChangeWaitsForTheTablesExclusiveHoldToEnd) {
  {
    // Opened with the last argument true, the cursor holds the table exclusively until the block
    // ends.
    std::unique_ptr<TKVNCursor> held(manual_->OpenTable("", "Topics", false, true));
    std::unique_ptr<TKVNCursorRow> row = held->CreateRow();
    held->InitializeRow(*row);
    row->RowValues().Value(1)->SetAsInteger(4);
    row->RowValues().Value(2)->SetAsString("Bookmarks");
    held->InsertRow(*row);
    for (const char* statement :
         {"ALTER INDEX ByTitle ON Topics (_ID)", "DROP INDEX ByTitle FROM Topics"})
      EngineErrorOf([&] { Run(statement); }, 300);
  }
  // The hold has ended, so the statement now gets as far as the catalog write. The
  // std::runtime_error shows that it was no longer the hold that stopped it.
  FailNextCatalogWrite();
  EXPECT_THROW(Run("ALTER INDEX ByTitle ON Topics (_ID)"), std::runtime_error);
  FailNextCatalogWrite();
  EXPECT_THROW(Run("DROP INDEX ByTitle FROM Topics"), std::runtime_error);
  EXPECT_FALSE(fs::exists(ManualFile("Topics.KVNIdx.Old")));
  Run("VERIFY TABLE Topics");
  Reader reader(setup_.folder.Path());
  // The row inserted under the hold is looked up by title and by _ID, so a key missing from either
  // index would be noticed, in memory or on disk.
  for (TKVNLocalDatabaseManager* database : {manual_, reader.database}) {
    EXPECT_EQ(std::vector<std::string>{"4|Bookmarks"},
              Select(*database, "SELECT _ID, _Title FROM Topics WHERE _Title = 'Bookmarks'"));
    EXPECT_EQ(std::vector<std::string>{"4|Bookmarks"},
              Select(*database, "SELECT _ID, _Title FROM Topics WHERE _ID = 4"));
  }
}

TEST_F(CatalogStatementsOnTopics, GrantAndRevokeOnATableReachTheCatalogFile) {
  TKVNUser* reader_user = AddUser(*session_, "Reader", "Reader1");
  // FindGrant gives a position, or a negative number when there is no such grant, hence the test
  // for at least 0.
  auto granted = [&](TKVNLocalDatabaseManager& database, const TKVNUser* user) {
    return database.Catalog()
               ->FindBaseTable(nullptr, "Topics", false, true, nullptr)
               ->FindGrant(user, kPrivilegeMaintain) >= 0;
  };
  Run("GRANT MAINTAIN ON TABLE Topics TO Reader");
  EXPECT_TRUE(granted(*manual_, reader_user));
  {
    // The block ends this second engine before the REVOKE; a new one reads the file afterwards.
    Reader reader(setup_.folder.Path());
    // The user has to come from the Reader's own configuration, since each engine has its own
    // objects for the same users.
    EXPECT_TRUE(granted(*reader.database,
                        static_cast<TKVNUser*>(
                            reader.session->Config()->Users()->FindByName("Reader", true))));
  }
  Run("REVOKE MAINTAIN ON TABLE Topics FROM Reader");
  EXPECT_FALSE(granted(*manual_, reader_user));
  session_->Logout();
  session_->Login("Reader", "Reader1");
  // Reader may not grant, not even to itself. The message names the privilege, the table and the
  // user concerned.
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { Run("GRANT MAINTAIN ON TABLE Topics TO Reader"); }, 502)
                .find("(GRANT Maintain ON Topics TO Reader)"));
  Reader reader(setup_.folder.Path());
  EXPECT_FALSE(granted(*reader.database,
                       static_cast<TKVNUser*>(
                           reader.session->Config()->Users()->FindByName("Reader", true))));
}

TEST_F(CatalogStatementsOnTopics, AValueThatCannotBeConvertedFailsTheAlterationAndKeepsTheFiles) {
  const std::string rows_before = ReadFile(ManualFile("Topics.KVNTbl"));
  const std::string catalog_before = ReadFile(ManualFile("KVNDatabase.KVNCat"));
  // A try block is used here instead of EXPECT_THROW, because the message is examined for the
  // value that could not be converted.
  try {
    Run("ALTER TABLE Topics ALTER COLUMN _Title AS INTEGER");
    // Reached only when the statement did not throw; the failure is recorded and the checks below
    // still run.
    ADD_FAILURE() << "'Editing' became a number";
  } catch (const EKVNException& e) {
    EXPECT_NE(std::string::npos, e.ErrorMsg().find("Editing")) << e.ErrorMsg();
  }
  EXPECT_EQ(rows_before, ReadFile(ManualFile("Topics.KVNTbl")));
  EXPECT_EQ(catalog_before, ReadFile(ManualFile("KVNDatabase.KVNCat")));
  // The old files are set aside only by an alteration that succeeds, so no copy may exist here,
  // and no work table either.
  EXPECT_FALSE(fs::exists(ManualFile("Topics.KVNTbl.Old")));
  EXPECT_EQ(0, manual_->Catalog()->DefaultSchema()->TemporaryTables()->Count());
  EXPECT_EQ(AllTopics(), Select("SELECT _ID, _Title FROM Topics ORDER BY _Title"));
}

TEST_F(CatalogStatementsOnTopics, InsideATransactionOnlyTemporaryTablesChange) {
  // Made before the transaction starts, so that the statements inside it have a temporary table to
  // work on.
  Run("CREATE TEMPORARY TABLE Scratch (_ID INTEGER)");
  manual_->StartTransaction();
  // Changes to stored tables are refused with 404 while the transaction is open, for dropping as
  // for creating.
  EngineErrorOf([&] { Run("DROP TABLE Topics"); }, 404);
  EngineErrorOf([&] { Run("CREATE TABLE Notes (_ID INTEGER)"); }, 404);
  Run("RENAME TABLE Scratch TO Work");
  Run("EMPTY TABLE Work");
  Run("DROP TABLE Work");
  manual_->Rollback();
  // The temporary table was dropped inside the transaction, and the rollback does not bring it
  // back.
  EXPECT_EQ(nullptr, Table("Work"));
  EXPECT_NE(nullptr, Table("Topics"));
}

// A query's result table is reached by its own cursor alone, so reading it takes no read lock;
// a temporary table of the same shape, which every statement of the session reaches, still
// takes its lock for each read. Rows added to that table while the result is being read stay
// out of the result, and the table's next read sees them.
TEST_F(CatalogStatementsOnTopics, AResultIsReadWithoutALockBesideATemporaryTableOfItsShape) {
  Run("CREATE TEMPORARY TABLE Scratch (_ID INTEGER, _Title VARCHAR(40))");
  Run("INSERT INTO Scratch VALUES (9, 'Indexes')");
  std::unique_ptr<TKVNStatementManager> statement(
      manual_->PrepareStatement("SELECT _ID, _Title FROM Topics ORDER BY _Shown, _Title"));
  std::unique_ptr<TKVNCursor> cursor(statement->Execute());
  auto* local = dynamic_cast<TKVNLocalCursor*>(cursor.get());
  ASSERT_NE(nullptr, local);
  // The cast fails for a cursor that reads the stored table directly, so it proves that the query
  // was given a result table.
  auto* result = dynamic_cast<TKVNQueryResultTableManager*>(&local->Table());
  ASSERT_NE(nullptr, result) << "the rows come from a result table";
  ASSERT_TRUE(result->PrivateRows);

  std::unique_ptr<TKVNCursor> scratch_cursor(manual_->OpenTable("Scratch"));
  auto* scratch = dynamic_cast<TKVNLocalCursor*>(scratch_cursor.get());
  ASSERT_NE(nullptr, scratch);
  TKVNTableManager& scratch_table = scratch->Table();
  ASSERT_TRUE(scratch_table.BaseTable()->Temporary());
  // Both tables have the same columns, and Scratch is temporary too. Only the result table has its
  // rows marked as private, and this is the difference the lock checks rest on.
  ASSERT_FALSE(scratch_table.PrivateRows);

  std::vector<std::string> rows;
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  // Reads the current row without moving the cursor. TableColumnOf translates a cursor column into
  // the number of the value in the table's row, since the two need not agree.
  const auto read_row = [&] {
    cursor->GetCurrentRow(*row, false);
    std::string text;
    for (const auto& column : cursor->Columns())
      text += (text.empty() ? "" : "|") +
              row->RowValues().Value(cursor->TableColumnOf(column))->AsString();
    rows.push_back(text);
  };
  cursor->FirstRow();
  {
    // The scope stays open across two reads and the insert, so a lock taken for reading would
    // still be held when it is checked.
    TKVNLocalCursor::ReadScope read(*local);
    EXPECT_FALSE(result->HoldsLock(kLockRead));
    EXPECT_FALSE(result->ReadDeferred());
    read_row();
    // Three rows enter Scratch while the result is half read. They must not appear in the result,
    // nor disturb the position of its cursor.
    Run("INSERT INTO Scratch SELECT _ID, _Title FROM Topics");
    {
      // The inner scope takes the lock on Scratch and gives it back at its end, as the check after
      // the block confirms.
      TKVNLocalCursor::ReadScope scratch_read(*scratch);
      EXPECT_TRUE(scratch_table.HoldsLock(kLockRead)) << "a shared temporary table locks";
    }
    EXPECT_FALSE(scratch_table.HoldsLock(kLockRead));
    cursor->NextRow();
    read_row();
    EXPECT_FALSE(result->HoldsLock(kLockRead));
  }
  // Two rows were read inside the scope, so this loop moves on before each read and collects what
  // remains.
  for (cursor->NextRow(); !cursor->GetEOF(); cursor->NextRow()) read_row();
  EXPECT_FALSE(result->HoldsLock(kLockRead));
  // FALSE sorts before TRUE, so Fonts comes first; Editing and Printing follow by title.
  EXPECT_EQ((std::vector<std::string>{"3|Fonts", "1|Editing", "2|Printing"}), rows);
  EXPECT_EQ((std::vector<std::string>{"1|Editing", "2|Printing", "3|Fonts", "9|Indexes"}),
            Select("SELECT _ID, _Title FROM Scratch ORDER BY _ID"));
  // One row of its own and three copied ones make 4, seen by a cursor that was opened before the
  // copy.
  EXPECT_EQ(4, scratch->GetRowCount());
}

// A temporary table's rows live in its files alone: each catalog statement of its session on
// it keeps them, with every index filled, and one that fails leaves the table as it was.
TEST_F(CatalogStatementsOnTopics, ATemporaryTableKeepsItsRowsThroughItsCatalogStatements) {
  // Each case describes statements before and after the rows go in, then perhaps one that must
  // fail. The checks after them are the same for all cases, so a new case needs only another
  // entry.
  const struct {
    const char* name;
    std::vector<std::string> before_rows;  // run on the empty table
    std::vector<std::string> after_rows;   // run once it holds its rows
    const char* failing;                   // a last statement that is refused, or nullptr
    const char* table;                     // the table's name afterwards
    bool text_index;                       // whether ByText is among its indexes afterwards
    bool write_fails = false;              // whether the failing statement's catalog write fails
  } cases[] = {
      {"create index", {}, {"CREATE INDEX ByText ON Scratch (_Text)"}, nullptr, "Scratch", true},
      {"create index before any row", {"CREATE INDEX ByText ON Scratch (_Text)"}, {}, nullptr,
       "Scratch", true},
      {"alter index",
       {},
       {"CREATE INDEX ByText ON Scratch (_Text)", "ALTER INDEX ByText ON Scratch (_Text DESC)"},
       nullptr, "Scratch", true},
      {"drop index",
       {},
       {"CREATE INDEX ByText ON Scratch (_Text)", "DROP INDEX ByText FROM Scratch"}, nullptr,
       "Scratch", false},
      {"rename table", {"CREATE INDEX ByText ON Scratch (_Text)"}, {"RENAME TABLE Scratch TO Work"},
       nullptr, "Work", true},
      {"alter table", {"CREATE INDEX ByText ON Scratch (_Text)"},
       {"ALTER TABLE Scratch ADD COLUMN _More INTEGER DEFAULT 1"}, nullptr, "Scratch", true},
      {"optimize table", {"CREATE INDEX ByText ON Scratch (_Text)"}, {"OPTIMIZE TABLE Scratch"},
       nullptr, "Scratch", true},
      {"failed create index", {}, {}, "CREATE INDEX ByMissing ON Scratch (_Missing)", "Scratch",
       false},
      {"failed alter index", {}, {"CREATE INDEX ByText ON Scratch (_Text)"},
       "ALTER INDEX ByText ON Scratch (_Missing)", "Scratch", true},
      {"failed rename table", {}, {}, "RENAME TABLE Scratch TO Topics", "Scratch", false},
      {"create index not written", {}, {}, "CREATE INDEX ByText ON Scratch (_Text)", "Scratch",
       false, true},
      {"alter index not written", {}, {"CREATE INDEX ByText ON Scratch (_Text)"},
       "ALTER INDEX ByText ON Scratch (_ID, _Text)", "Scratch", true, true},
  };
  // Every round creates the table anew and drops it at the end under its last name, so the next
  // round finds the name Scratch free.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run("CREATE TEMPORARY TABLE Scratch (_ID INTEGER, _Text VARCHAR(10), PRIMARY KEY (_ID))");
    for (const std::string& statement : c.before_rows) Run(statement);
    // The texts b, c, a do not follow the ids 1, 2, 3, so order by text differs from order by _ID
    // and a mixed-up index would show.
    Run("INSERT INTO Scratch VALUES (1, 'b')");
    Run("INSERT INTO Scratch VALUES (2, 'c')");
    Run("INSERT INTO Scratch VALUES (3, 'a')");
    for (const std::string& statement : c.after_rows) Run(statement);
    ASSERT_NE(nullptr, Table(c.table));
    if (c.failing != nullptr) {
      const std::vector<std::string> indexes_before = IndexNames(c.table);
      const std::uint32_t checksum_before = Table(c.table)->StructureCRC();
      // Armed directly before the failing statement. Armed any earlier, it would strike one of the
      // statements that must succeed.
      if (c.write_fails) FailNextCatalogWrite();
      // Any exception counts, because a refusal by the engine and the simulated full disk have
      // different types.
      EXPECT_ANY_THROW(Run(c.failing));
      EXPECT_EQ(indexes_before, IndexNames(c.table));
      EXPECT_EQ(checksum_before, Table(c.table)->StructureCRC());
    }
    const std::vector<std::string> indexes = IndexNames(c.table);
    EXPECT_EQ(c.text_index, std::find(indexes.begin(), indexes.end(), "ByText") != indexes.end());
    const std::string from = std::string(" FROM ") + c.table;
    // The columns are named because the ALTER TABLE case adds _More; a plain list of two values
    // would not fit that table. The row also checks that every index still takes new keys.
    Run("INSERT INTO " + std::string(c.table) + " (_ID, _Text) VALUES (4, 'd')");
    const struct {
      std::string query;
      std::vector<std::string> rows;
    } lookups[] = {
        {"SELECT _ID, _Text" + from + " ORDER BY _ID", {"1|b", "2|c", "3|a", "4|d"}},
        {"SELECT _ID" + from + " WHERE _ID = 2", {"2"}},
        {"SELECT _ID" + from + " WHERE _Text = 'a'", {"3"}},
        {"SELECT _ID" + from + " WHERE _Text = 'd'", {"4"}},
        {"SELECT _ID" + from + " WHERE _Text >= 'b' ORDER BY _Text DESC", {"4", "2", "1"}},
    };
    for (const auto& lookup : lookups) EXPECT_EQ(lookup.rows, Select(lookup.query)) << lookup.query;
    Run(std::string("VERIFY TABLE ") + c.table);
    // Three rows and the one added after the statements make 4, so none was lost or doubled.
    EXPECT_EQ((std::vector<std::string>{"4"}), Select("SELECT COUNT(*)" + from));
    Run(std::string("DROP TABLE ") + c.table);
  }
}

// An ALTER INDEX refused on a temporary table before it began keeps nothing of it: a later
// failed ALTER INDEX on a stored table leaves that table's index as it was.
TEST_F(CatalogStatementsOnTopics, AnAlterIndexRefusedOnATemporaryTableLeavesNothingBehind) {
  Run("CREATE TEMPORARY TABLE Scratch (_ID INTEGER, _Text VARCHAR(10), PRIMARY KEY (_ID))");
  Run("CREATE INDEX ByText ON Scratch (_Text)");
  {
    // The exclusive hold makes the ALTER INDEX below fail with 300 before it has begun its work.
    std::unique_ptr<TKVNCursor> held(manual_->OpenTable("", "Scratch", false, true));
    std::unique_ptr<TKVNCursorRow> row = held->CreateRow();
    held->InitializeRow(*row);
    row->RowValues().Value(1)->SetAsInteger(1);
    held->InsertRow(*row);
    EngineErrorOf([&] { Run("ALTER INDEX ByText ON Scratch (_ID)"); }, 300);
  }
  const std::vector<std::string> indexes = IndexNames("Topics");
  // Now the failure comes late, at the catalog write, and on a stored table. Undoing it must
  // restore the index of Topics and not act on anything from the refused statement on Scratch.
  FailNextCatalogWrite();
  EXPECT_THROW(Run("ALTER INDEX ByTitle ON Topics (_ID)"), std::runtime_error);
  EXPECT_EQ(indexes, IndexNames("Topics"));
  // The lookup by title goes wrong if ByTitle was left with the keys of _ID.
  EXPECT_EQ(std::vector<std::string>{"3|Fonts"},
            Select("SELECT _ID, _Title FROM Topics WHERE _Title = 'Fonts'"));
  Run("VERIFY TABLE Topics");
}

TEST_F(CatalogStatementsOnTopics, ATableWhoseSelectIsRevokedIsMissingToItsReaders) {
  AddUser(*session_, "Reader", "Reader1");
  Run("CREATE TABLE Notes (_ID INTEGER)");
  Run("INSERT INTO Notes VALUES (1)");
  // Reader had no grant of its own and could read Topics only through Public, so this takes the
  // table away from it.
  Run("REVOKE SELECT ON TABLE Topics FROM Public");
  // Read by the Administrator first, so that a statement kept for them is at hand.
  const std::string own = "SELECT _ID, _Title FROM Topics ORDER BY _Title";
  ASSERT_EQ(AllTopics(), Select(own));
  session_->Logout();
  session_->Login("Reader", "Reader1");
  // Topics is reached directly, in a subquery and in a join. The last two also name Notes, which
  // Reader may read, so the error must come from Topics.
  const std::vector<std::string> reads{own, "SELECT _ID FROM Notes WHERE _ID IN (SELECT _ID FROM Topics)",
                                       "SELECT N._ID FROM Notes N JOIN Topics T ON T._ID = N._ID"};
  for (const std::string& query : reads) {
    // The code is 700, as for a table that does not exist, and not a refusal for a missing
    // privilege.
    const std::string error = EngineErrorOf([&] { Select(query); }, 700);
    EXPECT_NE(std::string::npos, error.find("The table or view Topics does not exist")) << query;
  }
  // Public still reads the other table, and a grant to the reader gives Topics back.
  EXPECT_EQ((std::vector<std::string>{"1"}), Select("SELECT _ID FROM Notes"));
  session_->Logout();
  session_->Login("Administrator", kAdminPassword);
  Run("GRANT SELECT ON TABLE Topics TO Reader");
  session_->Logout();
  session_->Login("Reader", "Reader1");
  // The same query text now succeeds, so the earlier refusal was not kept along with the
  // statement.
  EXPECT_EQ(AllTopics(), Select(own));
}

}  // namespace
}  // namespace kvn::testing
