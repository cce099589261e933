// Cached updates of a table cursor in a real local session: begin copies the rows into the
// hidden cache session, changes made through the cache cursor are logged there and reach the
// table only on apply, in one table update; cancel forgets them; a cursor without a usable
// primary key is refused with 1307; an apply that fails leaves the table as it was and the
// changes still pending.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/session/cached_updates_manager.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

// The database Manual with the tables Items (_ID primary key, _Name), Pairs (primary key over
// _A and _B) and Loose (no primary key), each holding rows.
class CachedUpdates : public ::testing::Test {
 protected:
  // The tables are built through the catalog objects and not by CREATE TABLE, inside one
  // BeginUpdate/EndUpdate pair. The rows come afterwards through SQL, so the INSERT statements
  // find finished tables.
  CachedUpdates() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    // The cast to a reference throws std::bad_cast for another kind of database, so a wrong setup
    // stops here and not in a later test. manual_ only points at the database; the fixture never
    // deletes it.
    manual_ = &dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase("Manual"));
    TKVNCatalog& catalog = *manual_->Catalog();
    manual_->CatalogManager()->BeginUpdate();
    TKVNUser* creator = session_->CurrentUser();
    struct Shape {
      const char* name;
      std::vector<test::ManualColumn> columns;
      std::vector<std::string> key;
    };
    const Shape shapes[] = {
        {"Items", {{"_ID", kTypeInteger, 0, 0}, {"_Name", kTypeCharacter, kSubTypeVarying, 20}},
         {"_ID"}},
        {"Pairs", {{"_A", kTypeInteger, 0, 0}, {"_B", kTypeInteger, 0, 0}}, {"_A", "_B"}},
        {"Loose", {{"_Name", kTypeCharacter, kSubTypeVarying, 20}}, {}},
    };
    // A table gets its columns and key index before it joins the schema, and the checksum is taken
    // after both, so it is computed on the finished structure.
    for (const Shape& shape : shapes) {
      TKVNBaseTable* table = test::AddManualTable(catalog, shape.name, shape.columns);
      // Loose has an empty key list and gets no index, which the 1307 test depends on. Pairs gets
      // a single index over its two columns.
      if (!shape.key.empty())
        test::AddManualIndex(*table, "__PrimaryKey", kIndexTypePrimaryKey, shape.key);
      test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
      table->UpdateStructureCRC();
      table->GrantAllPrivileges(creator, creator);
    }
    manual_->CatalogManager()->EndUpdate();
    for (const char* text :
         {"INSERT INTO Items (_ID, _Name) VALUES (1, 'one')",
          "INSERT INTO Items (_ID, _Name) VALUES (2, 'two')",
          "INSERT INTO Items (_ID, _Name) VALUES (3, 'three')",
          "INSERT INTO Pairs (_A, _B) VALUES (1, 1)", "INSERT INTO Loose (_Name) VALUES ('x')"})
      manual_->ExecuteStatement(text);
  }

  // The fixture keeps ownership and hands out a reference. When a second cursor makes the vector
  // grow, the unique_ptrs move but the cursors do not, so earlier references hold until cursors_
  // is cleared.
  TKVNLocalCursor& Open(const std::string& table) {
    cursors_.emplace_back(manual_->OpenTable(table));
    return dynamic_cast<TKVNLocalCursor&>(*cursors_.back());
  }
  TKVNCachedUpdatesManager& Cache() { return *session_->CachedUpdatesManager(); }
  // Reads through a new statement each time, so the result shows the stored table and not what a
  // cache cursor holds. Rows come back as joined values such as "1|one". The cursor is declared
  // after its statement and is therefore freed before it.
  std::vector<std::string> Table(const std::string& text = "SELECT _ID, _Name FROM Items ORDER BY _ID") {
    std::unique_ptr<TKVNStatementManager> statement(manual_->PrepareStatement(text));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return Rows(*cursor);
  }

  // Changes made through a cursor as the dataset layer makes them.
  static void Insert(TKVNCursor& cursor, std::int32_t id, const std::string& name) {
    // Row values are numbered from 1: Value(1) is _ID and Value(2) is _Name. The row is
    // initialized before the values are set.
    std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
    cursor.InitializeRow(*row);
    row->RowValues().Value(1)->SetAsInteger(id);
    row->RowValues().Value(2)->SetAsString(name);
    cursor.InsertRow(*row);
  }
  // Scans from the first row, reading with false while it searches, and reads the match once more
  // with true before handing it out to be changed or deleted. An id that is not found is reported
  // with ADD_FAILURE, which marks the test as failed without ending it.
  static std::unique_ptr<TKVNCursorRow> Fetch(TKVNCursor& cursor, std::int32_t id) {
    std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
    for (cursor.FirstRow(); !cursor.GetEOF(); cursor.NextAcceptedRow()) {
      cursor.GetCurrentRow(*row, false);
      if (row->RowValues().Value(1)->AsInteger() == id) {
        cursor.GetCurrentRow(*row, true);
        return row;
      }
    }
    ADD_FAILURE() << "no row " << id;
    return row;
  }
  // Sets _Name alone, so an update logged this way carries no new _ID. The log test expects
  // exactly that.
  static void Update(TKVNCursor& cursor, std::int32_t id, const std::string& name) {
    std::unique_ptr<TKVNCursorRow> row = Fetch(cursor, id);
    row->RowValues().Value(2)->SetAsString(name);
    cursor.UpdateRow(*row);
  }
  static void Delete(TKVNCursor& cursor, std::int32_t id) {
    std::unique_ptr<TKVNCursorRow> row = Fetch(cursor, id);
    cursor.DeleteRow(*row);
  }

  // Members are destroyed in reverse order, so the engine in setup_ outlives the session and the
  // cursors opened on it.
  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* manual_ = nullptr;
  // Freed by the database when the session closes, like any cursor a caller leaves.
  std::vector<std::unique_ptr<TKVNCursor>> cursors_;

 public:
  // Clears the cursors while their session still exists, then frees the session, all before setup_
  // goes as a member.
  ~CachedUpdates() override {
    cursors_.clear();
    session_.reset();
  }
};

// One change of each kind, three in all, is followed through the cache, the table and the log.
// Until the apply the cache shows the new rows while the table still shows the old ones.
TEST_F(CachedUpdates, ChangesReachTheTableOnlyWhenApplied) {
  TKVNLocalCursor& items = Open("Items");
  TKVNCursor* cache = items.StartCachedUpdates();
  ASSERT_NE(nullptr, cache);
  EXPECT_EQ(cache, items.CacheCursor());
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three"}), Rows(*cache));
  // Copying three rows into the cache counts as no change; the log starts empty.
  EXPECT_EQ(0, Cache().PendingUpdates(*cache));

  Insert(*cache, 4, "four");
  Update(*cache, 2, "TWO");
  Delete(*cache, 3);
  EXPECT_EQ(3, Cache().PendingUpdates(*cache));
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|TWO", "4|four"}), Rows(*cache));
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three"}), Table());

  items.ApplyCachedUpdates(false);
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|TWO", "4|four"}), Table());
  // The cursor that was open before the apply sees the new rows without being opened again.
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|TWO", "4|four"}), Rows(items));
  // A successful apply empties the log, which is why the second apply below has nothing left to
  // do.
  EXPECT_EQ(0, Cache().PendingUpdates(*cache));
  // Applying again changes nothing.
  items.ApplyCachedUpdates(false);
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|TWO", "4|four"}), Table());
}

TEST_F(CachedUpdates, CancelForgetsTheChangesSoThatApplyChangesNothing) {
  TKVNLocalCursor& items = Open("Items");
  TKVNCursor* cache = items.StartCachedUpdates();
  Update(*cache, 1, "ONE");
  Delete(*cache, 2);
  items.CancelCachedUpdates();
  EXPECT_EQ(0, Cache().PendingUpdates(*cache));
  // With the log emptied by the cancel, this apply has no update of row 1 and no delete of row 2
  // to make.
  items.ApplyCachedUpdates(false);
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three"}), Table());
}

TEST_F(CachedUpdates, ASecondBeginReloadsTheRowsAndKeepsTheLoggedChanges) {
  TKVNLocalCursor& items = Open("Items");
  TKVNCursor* cache = items.StartCachedUpdates();
  Update(*cache, 1, "ONE");
  // This row goes straight to the table, past the cache, so only a reload can bring it into the
  // cache cursor.
  manual_->ExecuteStatement("INSERT INTO Items (_ID, _Name) VALUES (5, 'five')");
  // The second begin returns the same cursor, so the pointer kept from the first one stays usable.
  EXPECT_EQ(cache, items.StartCachedUpdates());
  // The reload shows the table's own "one" again although the change to "ONE" is still logged: the
  // rows in the cache and the log are separate.
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three", "5|five"}), Rows(*cache));
  EXPECT_EQ(1, Cache().PendingUpdates(*cache));
  items.ApplyCachedUpdates(false);
  // The apply works from the logged change and not from the cached rows, so row 1 becomes "ONE"
  // even though the cache showed "one" just before.
  EXPECT_EQ((std::vector<std::string>{"1|ONE", "2|two", "3|three", "5|five"}), Table());
}

TEST_F(CachedUpdates, ACursorWithoutAUsablePrimaryKeyIsRefusedWith1307) {
  TKVNLocalCursor& loose = Open("Loose");
  const std::string message = EngineErrorOf([&] { loose.StartCachedUpdates(); }, 1307);
  EXPECT_EQ("Error caching updates for the cursor Loose (Cursor does not have access to a "
            "primary key for the underlying table, view, or query)",
            message);
  EXPECT_EQ(nullptr, loose.CacheCursor());
  // Nothing was made in the cache.
  TKVNCatalog& cache_catalog = *Cache().CacheSession().CacheDatabase()->Catalog();
  // The refusal must not leave a half-made cache table, so the count of temporary tables in the
  // cache database stays at zero.
  EXPECT_EQ(0, cache_catalog.DefaultSchema()->TemporaryTables()->Count());
  // The failure is logged under the begin's operation code.
  bool logged = false;
  // One matching line is enough. The spaces around the two numbers keep them from matching inside
  // longer ones.
  for (const std::string& line : EventLines(*session_))
    logged |= line.find(" 242 1307 ") != std::string::npos;
  EXPECT_TRUE(logged);

  // A result without the key column has none either; a key over two columns is enough.
  std::unique_ptr<TKVNStatementManager> statement(
      manual_->PrepareStatement("SELECT _Name FROM Items"));
  std::unique_ptr<TKVNCursor> names(statement->Execute());
  EngineErrorOf([&] { names->StartCachedUpdates(); }, 1307);
  TKVNLocalCursor& pairs = Open("Pairs");
  TKVNCursor* cache = pairs.StartCachedUpdates();
  ASSERT_NE(nullptr, cache);
  // The cache session keeps no cache of its own.
  EXPECT_EQ("Error caching updates for the cursor " + cache->Name() +
                " (The session cannot cache updates)",
            EngineErrorOf([&] { cache->StartCachedUpdates(); }, 1307));
}

// The update of row 1 is logged before the insert that fails, so the table can only read "1|one"
// afterwards if the work already done was taken back.
TEST_F(CachedUpdates, AFailedApplyLeavesTheTableAsItWasAndTheChangesPending) {
  TKVNLocalCursor& items = Open("Items");
  TKVNCursor* cache = items.StartCachedUpdates();
  Update(*cache, 1, "ONE");
  Insert(*cache, 9, "nine");
  // Another writer takes the key meanwhile: the second change cannot be made.
  manual_->ExecuteStatement("INSERT INTO Items (_ID, _Name) VALUES (9, 'theirs')");
  EXPECT_THROW(items.ApplyCachedUpdates(false), EKVNException);
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three", "9|theirs"}), Table());
  EXPECT_EQ(2, Cache().PendingUpdates(*cache));

  // A row changed in the cache that is gone from the table fails the same way.
  manual_->ExecuteStatement("DELETE FROM Items WHERE _ID = 9");
  // The log now holds the update of 1, the insert of 9 and the update of 2. Key 9 has been freed,
  // so this time it is the last change that fails, and neither "ONE" nor row 9 may remain in the
  // table.
  Update(*cache, 2, "TWO");
  manual_->ExecuteStatement("DELETE FROM Items WHERE _ID = 2");
  EXPECT_EQ("Error loading the updates for the database Manual (No row found in the table "
            "Items with the primary key values of 2)",
            EngineErrorOf([&] { items.ApplyCachedUpdates(false); }, 1305));
  EXPECT_EQ((std::vector<std::string>{"1|one", "3|three"}), Table());
  EXPECT_EQ(3, Cache().PendingUpdates(*cache));
}

// The argument of ApplyCachedUpdates is the mode: false makes an update of a missing row an error,
// true passes over it. The same log is applied both ways, which works because the failed apply
// keeps its three changes pending.
TEST_F(CachedUpdates, TheModeDecidesWhetherAnUpdateOfARowDeletedMeanwhileFailsTheApply) {
  TKVNLocalCursor& items = Open("Items");
  TKVNCursor* cache = items.StartCachedUpdates();
  Update(*cache, 2, "TWO");
  Delete(*cache, 3);
  Insert(*cache, 7, "seven");
  manual_->ExecuteStatement("DELETE FROM Items WHERE _ID = 2");
  manual_->ExecuteStatement("DELETE FROM Items WHERE _ID = 3");
  EXPECT_EQ("Error loading the updates for the database Manual (No row found in the table "
            "Items with the primary key values of 2)",
            EngineErrorOf([&] { items.ApplyCachedUpdates(false); }, 1305));
  EXPECT_EQ((std::vector<std::string>{"1|one"}), Table());
  EXPECT_EQ(3, Cache().PendingUpdates(*cache));
  // Skipping missing rows: the update is passed over, the delete needs none, the insert is
  // made.
  items.ApplyCachedUpdates(true);
  EXPECT_EQ((std::vector<std::string>{"1|one", "7|seven"}), Table());
  EXPECT_EQ((std::vector<std::string>{"1|one", "7|seven"}), Rows(items));
  EXPECT_EQ(0, Cache().PendingUpdates(*cache));
}

// The third of four changes is refused, after an update and a delete have been made and before the
// last update. Mode true forgives missing rows only; a duplicate key still fails the apply.
TEST_F(CachedUpdates, AnApplyRefusedPartWayNamesTheCauseAndChangesNothing) {
  TKVNLocalCursor& items = Open("Items");
  TKVNCursor* cache = items.StartCachedUpdates();
  Update(*cache, 1, "ONE");
  Delete(*cache, 3);
  Insert(*cache, 9, "nine");
  Update(*cache, 2, "TWO");
  manual_->ExecuteStatement("INSERT INTO Items (_ID, _Name) VALUES (9, 'theirs')");
  // The same duplicate is provoked directly to get the engine's own wording, which the apply must
  // then quote inside its message.
  std::string duplicate;
  try {
    manual_->ExecuteStatement("INSERT INTO Items (_ID, _Name) VALUES (9, 'again')");
  } catch (const EKVNException& error) {
    duplicate = error.ErrorMsg();
  }
  // An empty text would mean that the direct insert was accepted, and the comparison below would
  // then prove nothing.
  ASSERT_NE("", duplicate);
  EXPECT_EQ("Error loading the updates for the database Manual (Unknown error occurred with "
            "the table Items (" + duplicate + "))",
            EngineErrorOf([&] { items.ApplyCachedUpdates(true); }, 1305));
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three", "9|theirs"}), Table());
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three", "9|theirs"}), Rows(items));
  EXPECT_EQ(4, Cache().PendingUpdates(*cache));
}

// The log is what a server is sent: per change an int32 length and the change record, the
// key before the change for an update or a delete, and only the values the change gave.
TEST_F(CachedUpdates, TheLogCarriesEachChangeWithTheValuesItGaveAlone) {
  TKVNLocalCursor& items = Open("Items");
  TKVNCursor* cache = items.StartCachedUpdates();
  Insert(*cache, 4, "four");
  Update(*cache, 2, "TWO");
  Delete(*cache, 3);
  TKVNMemoryStream log;
  Cache().SaveUpdates(*cache, log);
  // Saving leaves the position behind the written bytes, so reading has to start again from zero.
  log.SetPosition(0);
  // Strings are stored as an int32 length followed by that many bytes.
  const auto text = [&] { return log.ReadStringFixed(log.ReadInt32()); };
  // Name=value entries; the type codes are those of the columns.
  const auto entries = [&] {
    std::string listed;
    const std::int32_t count = log.ReadInt32();
    for (std::int32_t i = 0; i < count; ++i) {
      const std::string name = text();
      const std::int32_t type = log.ReadInt32();
      // This field is not checked, but it has to be read to reach the value behind it.
      log.ReadInt32();
      TKVNContainedValue value;
      // The type is set before loading, because the stream holds the value in the form of that
      // type.
      value.SetDataType(type);
      value.LoadFromStream(log);
      listed += (listed.empty() ? "" : " ") + name + "=" + value.AsString();
    }
    return listed;
  };
  std::vector<std::string> records;
  std::string origin;
  while (log.GetRemaining() > 0) {
    const std::int64_t end = log.ReadInt32() + log.GetPosition();
    ASSERT_EQ(1, log.ReadInt32());
    const std::string id = text();
    // Each record carries the id of its origin, and all records of one log must name the same one.
    EXPECT_TRUE(origin.empty() || origin == id);
    origin = id;
    const std::int32_t operation = log.ReadInt32();
    log.ReadInt64();
    std::string record = std::to_string(operation);
    // By the expected records below, 1 is an insert, 2 an update and 3 a delete. An insert has no
    // earlier key and a delete has no new values, so those parts are absent and must not be read.
    if (operation != 1) record += " key " + entries();
    if (operation != 3) record += " values " + entries();
    EXPECT_EQ(end, log.GetPosition());
    records.push_back(record);
  }
  EXPECT_FALSE(origin.empty());
  EXPECT_EQ((std::vector<std::string>{"1 values _ID=4 _Name=four", "2 key _ID=2 values _Name=TWO",
                                      "3 key _ID=3"}),
            records);
}

// The server's road: a log saved from one cursor's cache is loaded by another cursor of the
// table; bytes that do not read as changes change nothing.
TEST_F(CachedUpdates, ALogSavedFromOneCursorIsAppliedByAnother) {
  TKVNLocalCursor& items = Open("Items");
  TKVNCursor* cache = items.StartCachedUpdates();
  Insert(*cache, 4, "four");
  Update(*cache, 2, "TWO");
  TKVNMemoryStream log;
  Cache().SaveUpdates(*cache, log);
  const auto size = static_cast<std::int32_t>(log.GetSize());
  TKVNLocalCursor& other = Open("Items");
  // The cuts drop the last byte, drop five bytes, and keep only 3 bytes, which is less than the
  // int32 length that opens a record. In each case the whole log is refused, even when its first
  // change could be read in full.
  for (std::int32_t cut : {size - 1, size - 5, 3}) {
    SCOPED_TRACE(cut);
    log.SetPosition(0);
    EngineErrorOf([&] { other.ApplyUpdatesFromStream(log, cut, false); }, 1305);
    EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three"}), Table());
  }
  log.SetPosition(0);
  // A length one byte beyond the end of the stream fails with 1003, while a cut log inside the
  // stream gives 1305.
  EngineErrorOf([&] { other.ApplyUpdatesFromStream(log, size + 1, false); }, 1003);
  log.SetPosition(0);
  other.ApplyUpdatesFromStream(log, size, false);
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|TWO", "3|three", "4|four"}), Table());
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|TWO", "3|three", "4|four"}), Rows(other));
  // Applying the saved log through another cursor does not touch the log in the cache it came
  // from.
  EXPECT_EQ(2, Cache().PendingUpdates(*cache)) << "the cache's log is its own";
}

TEST_F(CachedUpdates, TwoCursorsOfOneNameGetTwoCacheTables) {
  TKVNLocalCursor& first = Open("Items");
  TKVNLocalCursor& second = Open("Items");
  TKVNCursor* first_cache = first.StartCachedUpdates();
  TKVNCursor* second_cache = second.StartCachedUpdates();
  EXPECT_NE(first_cache->Name(), second_cache->Name());
  Update(*first_cache, 1, "first");
  // The change made in the first cache must not show in the second, although both were filled from
  // the same table.
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three"}), Rows(*second_cache));
}

TEST_F(CachedUpdates, TheCacheSessionIsPrivateAndGoesWithItsOwner) {
  TKVNCachedUpdatesSessionManager& cache = Cache().CacheSession();
  EXPECT_TRUE(Cache().IsOpen());
  EXPECT_EQ("CacheManager", cache.SessionName);
  EXPECT_TRUE(cache.IsSystemUser());
  EXPECT_NE(nullptr, cache.CacheDatabase());
  // The cache session has no manager of its own, so a cursor inside it cannot start another cache.
  EXPECT_EQ(nullptr, cache.CachedUpdatesManager());
  // A cache is started so that the session has one to dispose of when it closes.
  Open("Items").StartCachedUpdates();
  // The cursors are freed first, so none is left open on a closed session.
  cursors_.clear();
  session_->CloseSession();
  EXPECT_EQ(nullptr, session_->CachedUpdatesManager());
}

}  // namespace
}  // namespace kvn::testing
