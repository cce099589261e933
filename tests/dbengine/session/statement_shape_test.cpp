// The same SELECT text run again after its table changed, through SQL on a database on disk:
// a statement runs in the result table its session kept from the statement before, and that
// table must never hide a change of the table it reads (columns added or dropped, a key added
// or dropped, the table made anew with other columns).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

constexpr const char* kNotesQuery = "SELECT * FROM Notes WHERE _Code > 0";

class StatementShape : public ::testing::Test {
 protected:
  StatementShape() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    manual_ = &ManualOf(*session_);
  }

  static TKVNLocalDatabaseManager& ManualOf(TKVNLocalSessionManager& session) {
    return dynamic_cast<TKVNLocalDatabaseManager&>(*session.OpenDatabase("Manual", kOpenShared));
  }
  void Run(const std::string& text) { RunStatement(*manual_, text); }

  // The cursor's column names ("," between them), then its rows as Rows writes them.
  static std::vector<std::string> ShapeAndRows(TKVNLocalDatabaseManager& database,
                                               const std::string& text) {
    std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(text));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    if (cursor == nullptr) return {};
    std::string names;
    for (const TKVNCursorColumn& column : cursor->Columns())
      names += (names.empty() ? "" : ",") + column.Name;
    std::vector<std::string> answer{names};
    for (const std::string& row : Rows(*cursor)) answer.push_back(row);
    return answer;
  }
  std::vector<std::string> ShapeAndRows(const std::string& text) {
    return ShapeAndRows(*manual_, text);
  }
  std::int64_t Taken() const { return manual_->SpareResultsTaken; }

  // Notes without a key, its rows stored out of code order.
  void MakeNotes() {
    Run("CREATE TABLE Notes (_Code INTEGER, _Text VARCHAR(4))");
    Run("INSERT INTO Notes VALUES (3, 'ccc')");
    Run("INSERT INTO Notes VALUES (1, 'a')");
    Run("INSERT INTO Notes VALUES (2, 'bb')");
  }

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* manual_ = nullptr;
};

TEST_F(StatementShape, ARepeatedStatementRunsInTheKeptTableWithItsOwnRows) {
  MakeNotes();
  const std::vector<std::string> first = ShapeAndRows(kNotesQuery);
  EXPECT_EQ((std::vector<std::string>{"_Code,_Text", "3|ccc", "1|a", "2|bb"}), first);
  const std::int64_t taken = Taken();
  EXPECT_EQ(first, ShapeAndRows(kNotesQuery));
  EXPECT_EQ((std::vector<std::string>{"_Code,_Text", "3|ccc"}),
            ShapeAndRows("SELECT * FROM Notes WHERE _Code > 2"));
  EXPECT_EQ(Taken(), taken + 2) << "both later statements ran in the kept table";
}

// Each change comes between two runs of the same text; the second run answers with the
// table as it is now.
struct ShapeChange {
  const char* name;
  std::vector<const char*> statements;
  std::vector<std::string> after;
};

TEST_F(StatementShape, TheSameTextAfterAChangeOfItsTableSeesTheNewShape) {
  const std::vector<ShapeChange> changes = {
      {"a column added",
       {"ALTER TABLE Notes ADD COLUMN _Pages INTEGER DEFAULT 7"},
       {"_Code,_Text,_Pages", "3|ccc|7", "1|a|7", "2|bb|7"}},
      {"a column dropped", {"ALTER TABLE Notes DROP COLUMN _Text"}, {"_Code", "3", "1", "2"}},
      // A result column of the old length would cut the new text short, one of the old
      // type would give the old type's values.
      {"the table made anew with a longer text",
       {"DROP TABLE Notes", "CREATE TABLE Notes (_Code INTEGER, _Text VARCHAR(20))",
        "INSERT INTO Notes VALUES (4, 'a longer text')"},
       {"_Code,_Text", "4|a longer text"}},
      {"the table made anew with a column of another type",
       {"DROP TABLE Notes", "CREATE TABLE Notes (_Code DOUBLE PRECISION, _Text VARCHAR(4))",
        "INSERT INTO Notes VALUES (2.5, 'd')"},
       {"_Code,_Text", "2.5|d"}},
      // Without ORDER BY a result keeps the order of its table's key.
      {"a primary key added",
       {"ALTER TABLE Notes ADD CONSTRAINT NoteKey PRIMARY KEY (_Code)"},
       {"_Code,_Text", "1|a", "2|bb", "3|ccc"}},
      // The same changes made by altering the column in place, the stored rows converted.
      {"a text column lengthened",
       {"ALTER TABLE Notes ALTER COLUMN _Text AS VARCHAR(20)",
        "INSERT INTO Notes VALUES (4, 'a longer text')"},
       {"_Code,_Text", "3|ccc", "1|a", "2|bb", "4|a longer text"}},
      {"an integer column made a double",
       {"ALTER TABLE Notes ALTER COLUMN _Code AS DOUBLE PRECISION",
        "INSERT INTO Notes VALUES (2.5, 'd')"},
       {"_Code,_Text", "3|ccc", "1|a", "2|bb", "2.5|d"}},
      {"the table made anew",
       {"DROP TABLE Notes", "CREATE TABLE Notes (_Text VARCHAR(8), _Code INTEGER)",
        "INSERT INTO Notes VALUES ('new', 5)"},
       {"_Text,_Code", "new|5"}},
  };
  for (const ShapeChange& change : changes) {
    SCOPED_TRACE(change.name);
    MakeNotes();
    ShapeAndRows(kNotesQuery);
    ASSERT_EQ((std::vector<std::string>{"_Code,_Text", "3|ccc", "1|a", "2|bb"}),
              ShapeAndRows(kNotesQuery));
    for (const char* statement : change.statements) Run(statement);
    EXPECT_EQ(change.after, ShapeAndRows(kNotesQuery));
    EXPECT_EQ(change.after, ShapeAndRows(kNotesQuery)) << "and again in the kept table";
    Run("DROP TABLE Notes");
  }
}

TEST_F(StatementShape, AKeyDroppedGivesTheRowsInTheirStoredOrderAgain) {
  Run("CREATE TABLE Notes (_Code INTEGER, _Text VARCHAR(4), PRIMARY KEY (_Code))");
  Run("INSERT INTO Notes VALUES (3, 'ccc')");
  Run("INSERT INTO Notes VALUES (1, 'a')");
  const std::vector<std::string> keyed{"_Code,_Text", "1|a", "3|ccc"};
  EXPECT_EQ(keyed, ShapeAndRows(kNotesQuery));
  EXPECT_EQ(keyed, ShapeAndRows(kNotesQuery));
  const TKVNIndexes& indexes = *manual_->Catalog()->FindBaseTable(nullptr, "Notes", false, true,
                                                                  nullptr)->Indexes();
  const std::string key = indexes.GetIndex(0)->Name();
  Run("ALTER TABLE Notes DROP CONSTRAINT " + key);
  const std::vector<std::string> stored = ShapeAndRows(kNotesQuery);
  ASSERT_EQ(stored.size(), 3u);
  // With no key left the rows come as they are stored; the key's order must not be kept up
  // by a result table made while the key was there.
  Run("INSERT INTO Notes VALUES (2, 'bb')");
  const std::vector<std::string> after = ShapeAndRows(kNotesQuery);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after.back(), "2|bb") << "a new row comes last without a key";
}

}  // namespace
}  // namespace kvn::testing
