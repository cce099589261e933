// ALTER TABLE and OPTIMIZE TABLE through SQL on a database on disk: key constraints added over
// the rows (refused over duplicates with the table's files untouched), dropped and changed;
// check constraints and NOT NULL tried against the existing rows; identity columns restarted;
// and a statement prepared before OPTIMIZE reading the optimised files. A second engine reads
// the files afresh after each change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

namespace fs = std::filesystem;

// Drives ALTER TABLE and OPTIMIZE TABLE through one session and judges each result in up to three
// ways: by the rows and errors that session sees, by the raw bytes of the database folder, and by
// what a second engine makes of the same folder. The fixture builds Topics with rows that break
// certain constraints and pass others, so a test mostly needs to choose its statement. Refusals
// run from tables of cases through one helper that compares the folder before and after each
// attempt. Successful changes are followed by further inserts and lookups, so that a constraint or
// index which exists in name alone would show.
constexpr std::int32_t kAlterConstraintViolated = 1004;

// One row of a table of refusals. The name serves as the trace label, and the reason is searched
// for as a plain substring, so it may be cut anywhere in the message.
struct RefusedAlteration {
  const char* name;
  const char* statement;
  std::int32_t code;
  const char* reason;  // part of the error's message
};

// One engine on a configuration folder with the database Manual, and the table Topics with
// three rows, two of them sharing a title.
class AlterTableSteps : public ::testing::Test {
 protected:
  // The rows are picked for what they break. Rows 1 and 3 share 'Editing', so UNIQUE (_Title)
  // fails; row 2 has NULL pages, so NOT NULL on _Pages fails; the ids run from 1 to 3, so CHECK
  // (_ID < 3) fails on row 3 while CHECK (_ID < 10) passes. Changing a row here changes the
  // outcome of tests below.
  AlterTableSteps() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    manual_ = &ManualOf(*session_);
    Run("CREATE TABLE Topics (_ID INTEGER, _Title VARCHAR(40), _Pages INTEGER, "
        "PRIMARY KEY (_ID))");
    Run("CREATE INDEX ByPages ON Topics (_Pages)");
    Run("INSERT INTO Topics VALUES (1, 'Editing', 4)");
    Run("INSERT INTO Topics VALUES (2, 'Printing', NULL)");
    Run("INSERT INTO Topics VALUES (3, 'Editing', 9)");
  }

  // Opens shared, because the tests keep manual_ open while a FreshReader opens the same database.
  // The cast is to a reference, so a manager of another type throws std::bad_cast instead of
  // giving a null pointer.
  static TKVNLocalDatabaseManager& ManualOf(TKVNLocalSessionManager& session) {
    return dynamic_cast<TKVNLocalDatabaseManager&>(*session.OpenDatabase("Manual", kOpenShared));
  }
  std::string ManualFile(const std::string& name) const {
    return setup_.folder.File("manual/" + name);
  }
  // Takes the database as an argument so that the same helper serves the fixture's own session and
  // a FreshReader; the overload without it goes to manual_.
  static void Run(TKVNLocalDatabaseManager& database, const std::string& text) { RunStatement(database, text); }
  void Run(const std::string& text) { Run(*manual_, text); }
  static std::vector<std::string> Select(TKVNLocalDatabaseManager& database, const std::string& text) {
    return SelectRows(database, text);
  }
  std::vector<std::string> Select(const std::string& text) { return Select(*manual_, text); }

  static TKVNBaseTable* TableOf(TKVNLocalDatabaseManager& database, const std::string& name) {
    return database.Catalog()->FindBaseTable(nullptr, name, true, false, nullptr);
  }
  // The index names of the table, in the catalog's order.
  static std::vector<std::string> IndexNamesOf(TKVNLocalDatabaseManager& database,
                                               const std::string& table) {
    std::vector<std::string> names;
    TKVNIndexes& indexes = *TableOf(database, table)->Indexes();
    for (std::int32_t i = 0; i < indexes.Count(); ++i) names.push_back(indexes.Item(i)->Name());
    return names;
  }
  // Reads in binary mode so that no byte is translated. A file that cannot be opened gives an
  // empty string, not an error, so a missing file shows up as a failed comparison with non-empty
  // bytes.
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every file of the database folder with its bytes, the files a table keeps old copies of
  // included.
  std::vector<std::pair<std::string, std::string>> FolderBytes() const {
    // Names are kept beside the bytes, so a file added, removed or renamed makes two snapshots
    // differ just as changed contents do.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(setup_.folder.File("manual")))
      files.emplace_back(entry.path().filename().string(), Bytes(entry.path().string()));
    // The order in which a directory is iterated is unspecified; without the sort, two snapshots
    // of an unchanged folder could compare unequal.
    std::sort(files.begin(), files.end());
    return files;
  }
  // Counts in the default schema's list of temporary tables, where a working copy left behind by
  // an alteration would be found.
  std::size_t TemporaryTableCount() const {
    return static_cast<std::size_t>(manual_->Catalog()->DefaultSchema()->TemporaryTables()->Count());
  }
  // Each alteration is refused with its error and reason, and neither the folder's bytes nor a
  // working copy show that it was tried.
  void ExpectEachRefusedLeavingTheFilesAsTheyWere(const std::vector<RefusedAlteration>& cases) {
    for (const RefusedAlteration& c : cases) {
      SCOPED_TRACE(c.name);
      // Taken anew for each case, so a failure is pinned to the statement that caused it and not
      // to an earlier one in the list.
      const auto before = FolderBytes();
      const std::string message = EngineErrorOf([&] { Run(c.statement); }, c.code);
      // The code alone would not tell the cases apart, since they share one error code; the text
      // shows which constraint or column was the cause.
      EXPECT_NE(std::string::npos, message.find(c.reason)) << message;
      EXPECT_EQ(before, FolderBytes());
      EXPECT_EQ(0u, TemporaryTableCount());
    }
  }

  // A second engine and session on the same configuration, reading the files afresh.
  struct FreshReader {
    // The configuration path is set before the session manager is built on the engine, and the
    // login comes before the database is opened.
    explicit FreshReader(const std::string& path) {
      engine.Settings().SetConfigPath(path);
      session = std::make_unique<TKVNLocalSessionManager>(&engine, false);
      session->OpenSession("HOST:102", "Reader", "");
      session->Login("Administrator", kAdminPassword);
      database = &ManualOf(*session);
    }
    // Declared before the session, which is given a pointer to it: members are destroyed in
    // reverse order, so the session goes while its engine still exists.
    TKVNEngineManager engine;
    std::unique_ptr<TKVNLocalSessionManager> session;
    TKVNLocalDatabaseManager* database = nullptr;
  };

  // Must stay ahead of session_, which is opened from it, so that the session is destroyed first.
  // manual_ is a plain pointer obtained through the session and is not deleted here.
  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* manual_ = nullptr;
};

TEST_F(AlterTableSteps, AConstraintTheRowsBreakIsRefusedAndTheFilesStayAsTheyWere) {
  // Made without a primary key, so that two rows with the code 7 can go in and later stand in the
  // way of NoteKey.
  Run("CREATE TABLE Notes (_Code INTEGER, _Text VARCHAR(20))");
  Run("INSERT INTO Notes VALUES (7, 'first')");
  Run("INSERT INTO Notes VALUES (7, 'second')");
  // Row 3 breaks the check, row 2 the NOT NULL, and rows 1 and 3 the unique key. The last case
  // also adds a column in the same statement, so its refusal has to take back a change that would
  // have succeeded alone.
  const std::vector<RefusedAlteration> cases = {
      {"unique key over duplicates", "ALTER TABLE Topics ADD CONSTRAINT TitleOnce UNIQUE (_Title)",
       kAlterConstraintViolated, "TitleOnce for the table Topics has been violated (Duplicate key"},
      {"primary key over duplicates",
       "ALTER TABLE Notes ADD CONSTRAINT NoteKey PRIMARY KEY (_Code)", kAlterConstraintViolated,
       "Duplicate key"},
      {"check the rows break", "ALTER TABLE Topics ADD CONSTRAINT FewTopics CHECK (_ID < 3)",
       kAlterConstraintViolated, "Check expression evaluated to False"},
      {"NOT NULL over a NULL", "ALTER TABLE Topics ALTER COLUMN _Pages AS INTEGER NOT NULL",
       kAlterConstraintViolated, "The column _Pages in the table Topics cannot be NULL"},
      {"check beside a new column",
       "ALTER TABLE Topics ADD COLUMN _Extra INTEGER, ADD CONSTRAINT FewTopics CHECK (_ID < 3)",
       kAlterConstraintViolated, "Check expression evaluated to False"},
  };
  ExpectEachRefusedLeavingTheFilesAsTheyWere(cases);
  // Nothing of the refused definitions stayed: the rows still go in as before.
  Run("INSERT INTO Topics VALUES (4, 'Editing', 1)");
  // A third row with the code 7 is accepted, which it would not be if any part of NoteKey had been
  // kept.
  Run("INSERT INTO Notes VALUES (7, 'third')");
  EXPECT_EQ((std::vector<std::string>{"1|Editing", "3|Editing", "4|Editing"}),
            Select("SELECT _ID, _Title FROM Topics WHERE _Title = 'Editing' ORDER BY _ID"));
  Run("VERIFY TABLE Topics");
  Run("VERIFY TABLE Notes");
}

// A foreign key added by ALTER is kept by its target's key while the referencing table is
// being altered; once the alter is over, the same session must find the altered table itself
// through that key, whether the target was made before the referencing table or after it.
TEST_F(AlterTableSteps, AForeignKeyAddedByAlterHoldsInTheSessionThatAddedIt) {
  struct Case {
    const char* name;
    const char* target;
  };
  // Topics exists from the fixture, so it precedes Notes; Shelves is created inside the loop after
  // Notes. Both targets hold a row with _ID 1, so the statements that follow suit either.
  for (const Case& c : {Case{"target made before", "Topics"}, Case{"target made after", "Shelves"}}) {
    SCOPED_TRACE(c.name);
    // Held as std::string so that the comparisons with "Shelves" below compare text and not
    // pointers.
    const std::string target = c.target;
    Run("CREATE TABLE Notes (_NID INTEGER, _Topic INTEGER, PRIMARY KEY (_NID))");
    if (target == "Shelves") {
      Run("CREATE TABLE Shelves (_ID INTEGER, PRIMARY KEY (_ID))");
      Run("INSERT INTO Shelves VALUES (1)");
    }
    Run("ALTER TABLE Notes ADD FOREIGN KEY (_Topic) REFERENCES " + target + " (_ID)");
    Run("INSERT INTO Notes VALUES (1, 1)");
    // Tries the key from the referencing side: no target row has the id 99. The delete further
    // down tries it from the other side, on row 1, which the note just inserted refers to.
    const std::string missing = EngineErrorOf([&] { Run("INSERT INTO Notes VALUES (2, 99)"); },
                                              kAlterConstraintViolated);
    EXPECT_NE(std::string::npos, missing.find("does not match any existing")) << missing;
    const std::string referenced =
        EngineErrorOf([&] { Run("DELETE FROM " + target + " WHERE _ID = 1"); },
                      kAlterConstraintViolated);
    EXPECT_NE(std::string::npos, referenced.find("Foreign keys exist which refer")) << referenced;
    // One row shows that the refused insert left nothing and that the refused delete did not take
    // the note with it.
    EXPECT_EQ((std::vector<std::string>{"1|1"}), Select("SELECT _NID, _Topic FROM Notes"));
    // The referencing table goes before its target, and both must be gone before the next pass,
    // which creates Notes again under the same name.
    Run("DROP TABLE Notes");
    if (target == "Shelves") Run("DROP TABLE Shelves");
  }
}

TEST_F(AlterTableSteps, AUniqueKeyAddedOverUniqueRowsRefusesALaterDuplicateAndGoesWithItsDrop) {
  // Leaves the titles Editing, Printing and Fonts, each once, so the unique key can be added.
  Run("UPDATE Topics SET _Title = 'Fonts' WHERE _ID = 3");
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  Run("ALTER TABLE Topics ADD CONSTRAINT TitleOnce UNIQUE (_Title)");
  // The step's message may stand anywhere among the recorded ones, whereas the message of success
  // has to be the last.
  EXPECT_NE(status.end(), std::find(status.begin(), status.end(),
                                    "Altering the table Topics - Adding Unique TitleOnce..."))
      << ::testing::PrintToString(status);
  EXPECT_EQ("The table Topics was altered successfully", status.back());
  EXPECT_EQ((std::vector<std::string>{"PrimaryKey", "ByPages", "TitleOnce"}),
            IndexNamesOf(*manual_, "Topics"));
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { Run("INSERT INTO Topics VALUES (4, 'Fonts', 2)"); },
                          kAlterConstraintViolated)
                .find("Duplicate key"));
  // The other indexes came along with the table's index file.
  EXPECT_EQ((std::vector<std::string>{"3|Fonts"}),
            Select("SELECT _ID, _Title FROM Topics WHERE _Pages = 9"));
  // Looks a row up by the column of the new index, with a title that was in the table before the
  // index was built.
  EXPECT_EQ((std::vector<std::string>{"2|Printing"}),
            Select("SELECT _ID, _Title FROM Topics WHERE _Title = 'Printing'"));
  Run("VERIFY TABLE Topics");
  {
    // The block ends this reader before the constraint is dropped, so the second engine does not
    // have the table open during the next alteration.
    FreshReader reader(setup_.folder.Path());
    EXPECT_EQ((std::vector<std::string>{"PrimaryKey", "ByPages", "TitleOnce"}),
              IndexNamesOf(*reader.database, "Topics"));
    // Row 1 already holds 'Editing'. The error returned by the second engine shows that the key is
    // enforced from what was stored, not just from the first session's memory.
    EngineErrorOf([&] { Run(*reader.database, "INSERT INTO Topics VALUES (5, 'Editing', 2)"); },
                  kAlterConstraintViolated);
    Run(*reader.database, "VERIFY TABLE Topics");
  }

  // Cleared so that the search below sees the messages of the drop alone.
  status.clear();
  Run("ALTER TABLE Topics DROP CONSTRAINT TitleOnce");
  EXPECT_NE(status.end(), std::find(status.begin(), status.end(),
                                    "Altering the table Topics - Dropping Unique TitleOnce..."))
      << ::testing::PrintToString(status);
  EXPECT_EQ((std::vector<std::string>{"PrimaryKey", "ByPages"}), IndexNamesOf(*manual_, "Topics"));
  // The very row refused while TitleOnce stood; it now goes in and gives 'Fonts' to two rows.
  Run("INSERT INTO Topics VALUES (4, 'Fonts', 2)");
  EXPECT_EQ((std::vector<std::string>{"3|Fonts", "4|Fonts"}),
            Select("SELECT _ID, _Title FROM Topics WHERE _Title = 'Fonts' ORDER BY _ID"));
  Run("VERIFY TABLE Topics");
  FreshReader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"PrimaryKey", "ByPages"}),
            IndexNamesOf(*reader.database, "Topics"));
  // Row 4 went in after the drop, so finding it by its pages shows that ByPages is still kept up
  // to date.
  EXPECT_EQ((std::vector<std::string>{"4|Fonts"}),
            Select(*reader.database, "SELECT _ID, _Title FROM Topics WHERE _Pages = 2"));
  Run(*reader.database, "VERIFY TABLE Topics");
}

TEST_F(AlterTableSteps, APrimaryKeyReplacesTheGeneratedOneAndAChangedKeyIsBuiltAgain) {
  Run("CREATE TABLE Notes (_Code INTEGER, _Text VARCHAR(20))");
  // Inserted with the higher code first, so the order of the new key differs from the order in
  // which the rows were stored.
  Run("INSERT INTO Notes VALUES (20, 'second')");
  Run("INSERT INTO Notes VALUES (10, 'first')");
  Run("ALTER TABLE Notes ADD CONSTRAINT NoteKey PRIMARY KEY (_Code)");
  // NoteKey has to be the single index: one left over from before the alteration would appear in
  // this list.
  EXPECT_EQ((std::vector<std::string>{"NoteKey"}), IndexNamesOf(*manual_, "Notes"));
  EngineErrorOf([&] { Run("INSERT INTO Notes VALUES (10, 'again')"); }, kAlterConstraintViolated);
  Run("VERIFY TABLE Notes");

  // A unique key narrowed to fewer columns: its index is built again with every row checked.
  Run("ALTER TABLE Notes ADD CONSTRAINT TextOnce UNIQUE (_Text, _Code)");
  // Accepted because ('first', 30) differs from ('first', 10) over both columns. Over _Text alone
  // the two rows are duplicates, which is what makes the narrowing below fail.
  Run("INSERT INTO Notes VALUES (30, 'first')");
  const auto before = FolderBytes();
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { Run("ALTER TABLE Notes ALTER CONSTRAINT TextOnce AS UNIQUE (_Text)"); },
                          kAlterConstraintViolated)
                .find("Duplicate key"));
  EXPECT_EQ(before, FolderBytes());
  // Leaves 'first' in one row, so the same ALTER that was just refused can now succeed.
  Run("DELETE FROM Notes WHERE _Code = 30");
  Run("ALTER TABLE Notes ALTER CONSTRAINT TextOnce AS UNIQUE (_Text)");
  EngineErrorOf([&] { Run("INSERT INTO Notes VALUES (40, 'first')"); }, kAlterConstraintViolated);
  // Uses the code 40 again, which is free because the refused insert before it left no row.
  Run("INSERT INTO Notes VALUES (40, 'third')");
  Run("VERIFY TABLE Notes");
  FreshReader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"10|first", "20|second", "40|third"}),
            Select(*reader.database, "SELECT _Code, _Text FROM Notes ORDER BY _Code"));
  EXPECT_EQ((std::vector<std::string>{"20"}),
            Select(*reader.database, "SELECT _Code FROM Notes WHERE _Text = 'second'"));
  // The code 50 is new, so the text 'third', held by row 40, is the one value that can clash.
  EngineErrorOf([&] { Run(*reader.database, "INSERT INTO Notes VALUES (50, 'third')"); },
                kAlterConstraintViolated);
  Run(*reader.database, "VERIFY TABLE Notes");
}

TEST_F(AlterTableSteps, ACheckTheRowsKeepIsAddedWithoutTouchingTheFilesAndGuardsLaterRows) {
  // The ids 1, 2 and 3 all pass, so the rows are no obstacle.
  Run("ALTER TABLE Topics ADD CONSTRAINT FewTopics CHECK (_ID < 10)");
  // Only the catalog changed: no file was converted, none kept as an old copy.
  EXPECT_FALSE(fs::exists(ManualFile("Topics.KVNTbl.Old")));
  EXPECT_EQ(0u, TemporaryTableCount());
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { Run("INSERT INTO Topics VALUES (12, 'Marks', 1)"); },
                          kAlterConstraintViolated)
                .find("FewTopics"));
  Run("INSERT INTO Topics VALUES (5, 'Marks', 1)");
  FreshReader reader(setup_.folder.Path());
  // The id 11 fails the check in an engine that did not run the ALTER, so the check must have come
  // from the stored catalog. The list below holds neither 11 nor the 12 refused earlier.
  EngineErrorOf([&] { Run(*reader.database, "INSERT INTO Topics VALUES (11, 'Marks', 1)"); },
                kAlterConstraintViolated);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "5"}),
            Select(*reader.database, "SELECT _ID FROM Topics ORDER BY _ID"));
}

// A check dropped in the same statement does not spare the rows the new check or NOT NULL.
TEST_F(AlterTableSteps, ACheckAddedWhereAnotherIsDroppedIsTriedOnTheRows) {
  // The rows pass this check, which gives the statements below something to drop.
  Run("ALTER TABLE Topics ADD CONSTRAINT FewTopics CHECK (_ID < 10)");
  // Covers both orders of drop and add, since the outcome must not depend on which is written
  // first. Row 3 breaks _ID < 3 in the first two cases, and row 2 has the NULL in the third.
  const std::vector<RefusedAlteration> cases = {
      {"check swapped for one the rows break",
       "ALTER TABLE Topics DROP CONSTRAINT FewTopics, ADD CONSTRAINT FewerTopics CHECK (_ID < 3)",
       kAlterConstraintViolated, "FewerTopics for the table Topics has been violated (Check"},
      {"check added before the other is dropped",
       "ALTER TABLE Topics ADD CONSTRAINT FewerTopics CHECK (_ID < 3), DROP CONSTRAINT FewTopics",
       kAlterConstraintViolated, "FewerTopics for the table Topics has been violated (Check"},
      {"check dropped beside NOT NULL over a NULL",
       "ALTER TABLE Topics DROP CONSTRAINT FewTopics, ALTER COLUMN _Pages AS INTEGER NOT NULL",
       kAlterConstraintViolated, "The column _Pages in the table Topics cannot be NULL"},
  };
  ExpectEachRefusedLeavingTheFilesAsTheyWere(cases);
  // The old check still stands and the new one never came.
  EngineErrorOf([&] { Run("INSERT INTO Topics VALUES (12, 'Marks', 1)"); },
                kAlterConstraintViolated);
  // The id 5 passes the old check (_ID < 10) but would break the refused one (_ID < 3), so its
  // acceptance shows that FewerTopics is absent.
  Run("INSERT INTO Topics VALUES (5, 'Marks', 1)");

  // A swap the rows pass goes through: the new check guards later rows, the old one is gone.
  Run("ALTER TABLE Topics DROP CONSTRAINT FewTopics, ADD CONSTRAINT NamedTopics "
      "CHECK (_Title <> '')");
  // The id 12 was refused a few statements earlier by FewTopics; it now goes in because that check
  // was dropped.
  Run("INSERT INTO Topics VALUES (12, 'Marks', 1)");
  // The id 13 would have broken the old check as well, so the message has to name NamedTopics to
  // show which check refused the row.
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { Run("INSERT INTO Topics VALUES (13, '', 1)"); },
                          kAlterConstraintViolated)
                .find("NamedTopics"));
  FreshReader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "5", "12"}),
            Select(*reader.database, "SELECT _ID FROM Topics ORDER BY _ID"));
}

TEST_F(AlterTableSteps, AnIdentityIssuesItsStartValueFirst) {
  struct Sequence {
    const char* rule;
    std::vector<std::string> values;  // of three rows, in order
  };
  // Each value is the one before plus the increment: 7 with a step of 3 gives 7, 10, 13. Without a
  // rule the start and the step are both 1. The last case starts at the largest signed 32-bit
  // integer, and the sequence goes on at 1, neither turning negative nor failing.
  const std::vector<Sequence> sequences = {
      {"", {"1", "2", "3"}},
      {" (START WITH 1)", {"1", "2", "3"}},
      {" (START WITH 100)", {"100", "101", "102"}},
      {" (START WITH 10, INCREMENT BY 5)", {"10", "15", "20"}},
      {" (START WITH 7, INCREMENT BY 3)", {"7", "10", "13"}},
      {" (START WITH 2147483647)", {"2147483647", "1", "2"}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.rule);
    Run("CREATE TABLE Numbered (_No INTEGER GENERATED ALWAYS AS IDENTITY" +
        std::string(sequence.rule) + ", _Text VARCHAR(10))");
    for (const char* text : {"a", "b", "c"})
      Run(std::string("INSERT INTO Numbered (_Text) VALUES ('") + text + "')");
    // Ordered by the text, which follows the order of insertion. Ordering by _No would put 1 and 2
    // ahead of 2147483647 and hide the order in which the values were issued.
    EXPECT_EQ(sequence.values, Select("SELECT _No FROM Numbered ORDER BY _Text"));
    // Emptied, the table starts its sequence over.
    Run("EMPTY TABLE Numbered");
    Run("INSERT INTO Numbered (_Text) VALUES ('d')");
    EXPECT_EQ((std::vector<std::string>{sequence.values.front()}),
              Select("SELECT _No FROM Numbered WHERE _Text = 'd'"));
    // Each pass creates the table with another rule, so the name has to be free again.
    Run("DROP TABLE Numbered");
  }
  // A restarted sequence issues its new start value first.
  Run("CREATE TABLE Numbered (_No INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 1), "
      "_Text VARCHAR(10))");
  Run("INSERT INTO Numbered (_Text) VALUES ('a')");
  Run("ALTER TABLE Numbered ALTER COLUMN _No RESTART WITH 40");
  Run("INSERT INTO Numbered (_Text) VALUES ('b')");
  // The row issued 1 keeps its number, and the next gets 40 itself, not 40 plus the increment.
  EXPECT_EQ((std::vector<std::string>{"1|a", "40|b"}),
            Select("SELECT _No, _Text FROM Numbered ORDER BY _No"));
}

TEST_F(AlterTableSteps, ARestartedIdentityCountsOnAsANewTableStartingThereWould) {
  Run("CREATE TABLE Counters (_No INTEGER GENERATED BY DEFAULT AS IDENTITY, _Text VARCHAR(10))");
  // Fresh is the yardstick: the values it issues from 100 are read back and compared with those of
  // Counters, so the test does not spell them out.
  Run("CREATE TABLE Fresh (_No INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 100), "
      "_Text VARCHAR(10))");
  Run("INSERT INTO Fresh (_Text) VALUES ('x')");
  Run("INSERT INTO Fresh (_Text) VALUES ('y')");
  const std::vector<std::string> fresh = Select("SELECT _No FROM Fresh ORDER BY _No");
  // Asserted and not merely expected, because fresh[0] and fresh[1] are read below and would be
  // out of range in a shorter list.
  ASSERT_EQ(2u, fresh.size());
  Run("INSERT INTO Counters (_Text) VALUES ('a')");
  Run("INSERT INTO Counters (_Text) VALUES ('b')");
  Run("ALTER TABLE Counters ALTER COLUMN _No RESTART WITH 100");
  Run("INSERT INTO Counters (_Text) VALUES ('c')");
  EXPECT_EQ((std::vector<std::string>{"1|a", "2|b", fresh[0] + "|c"}),
            Select("SELECT _No, _Text FROM Counters ORDER BY _No"));
  FreshReader reader(setup_.folder.Path());
  // The second engine has to continue from the stored counter: 'c' took the first value of Fresh,
  // so 'd' must get the second.
  Run(*reader.database, "INSERT INTO Counters (_Text) VALUES ('d')");
  EXPECT_EQ((std::vector<std::string>{fresh[1] + "|d"}),
            Select(*reader.database, "SELECT _No, _Text FROM Counters WHERE _Text = 'd'"));
  // The restart happened once: a later alteration leaves the counter where it is.
  Run("ALTER TABLE Counters ADD CONSTRAINT Short CHECK (_Text <> 'zzz')");
  Run("INSERT INTO Counters (_Text) VALUES ('e')");
  // The column has no unique key, so a repeated number would be stored without an error. Were the
  // restart applied again by the later ALTER, 'e' would get the same number as 'c' and four
  // distinct values would be left instead of five.
  EXPECT_EQ(5u, Select("SELECT DISTINCT _No FROM Counters").size());
}

TEST_F(AlterTableSteps, AStatementPreparedBeforeOptimizeReadsTheOptimisedFiles) {
  // Leaves row 1 with 4 pages and row 3 with 9, the rows that both prepared statements are
  // measured against.
  Run("DELETE FROM Topics WHERE _ID = 2");
  std::unique_ptr<TKVNStatementManager> listing(
      manual_->PrepareStatement("SELECT _ID, _Title FROM Topics ORDER BY _ID"));
  // Filters on the column of ByPages. Unlike the listing, this statement is not executed until
  // after OPTIMIZE, so the test covers one that has already read the old files and one that has
  // not.
  std::unique_ptr<TKVNStatementManager> by_pages(
      manual_->PrepareStatement("SELECT _ID FROM Topics WHERE _Pages = 9"));
  {
    // The cursor belongs to the caller, and the block releases it before OPTIMIZE replaces the
    // files.
    std::unique_ptr<TKVNCursor> cursor(listing->Execute());
    EXPECT_EQ((std::vector<std::string>{"1|Editing", "3|Editing"}), Rows(*cursor));
  }
  const std::string rows_before = Bytes(ManualFile("Topics.KVNTbl"));
  Run("OPTIMIZE TABLE Topics USING ByPages");
  // The old rows must survive unchanged under the .Old name while the table's own file has new
  // contents; otherwise the statements below might be reading the same file as before.
  EXPECT_EQ(rows_before, Bytes(ManualFile("Topics.KVNTbl.Old")));
  EXPECT_NE(rows_before, Bytes(ManualFile("Topics.KVNTbl")));
  {
    std::unique_ptr<TKVNCursor> cursor(listing->Execute());
    EXPECT_EQ((std::vector<std::string>{"1|Editing", "3|Editing"}), Rows(*cursor));
  }
  {
    std::unique_ptr<TKVNCursor> cursor(by_pages->Execute());
    EXPECT_EQ((std::vector<std::string>{"3"}), Rows(*cursor));
  }
  // Row 6 also has 9 pages, so the prepared lookup must return it beside row 3, which means it
  // sees rows written after the files were replaced.
  Run("INSERT INTO Topics VALUES (6, 'Styles', 9)");
  {
    std::unique_ptr<TKVNCursor> cursor(by_pages->Execute());
    EXPECT_EQ((std::vector<std::string>{"3", "6"}), Rows(*cursor));
  }
  FreshReader reader(setup_.folder.Path());
  EXPECT_EQ((std::vector<std::string>{"1|Editing", "3|Editing", "6|Styles"}),
            Select(*reader.database, "SELECT _ID, _Title FROM Topics ORDER BY _ID"));
  Run(*reader.database, "VERIFY TABLE Topics");
}

}  // namespace
}  // namespace kvn::testing
