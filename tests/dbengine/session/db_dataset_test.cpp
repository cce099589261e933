// Datasets bound to a database by name: the usage flags that find, open, register and release
// the database, the rules of the name setters, a database's close taking its datasets with it,
// and opening on a cursor made elsewhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/foundation/cursor.h"
#include "dbengine/session/db_dataset.h"
#include "tests/dbengine/session/component_test_support.h"

namespace kvn::testing {
namespace {

// Opens a table of its database, as the table component does.
class TableOnDatabase : public TKVNDBDataSet {
 public:
  // The name is only kept here; the table itself is opened when CreateHandle runs during Open.
  explicit TableOnDatabase(std::string table) : table_(std::move(table)) {}
  // Closing here, and not in a base destructor, lets virtual calls made by Close still reach this
  // class, whose members are then still alive.
  ~TableOnDatabase() override { Close(); }
  using TKVNDBDataSet::OpeningOnCursor;

 protected:
  // Supplies the cursor the dataset works on and passes its ownership to the caller. The handed
  // cursor has to be tried first: otherwise OpenOnCursor would end up on the whole table, three
  // rows where the last test expects the two of its query.
  std::unique_ptr<TKVNCursor> CreateHandle() override {
    if (OpeningOnCursor()) return TakeHandedCursor();
    return std::unique_ptr<TKVNCursor>(DBHandle()->OpenTable(table_));
  }

 private:
  std::string table_;
};

using DBDataSet = ManualComponents;

TEST_F(DBDataSet, OpeningUsesTheNamedDatabaseAndClosingReleasesIt) {
  // The database starts out closed, so the Connected check further down can only hold if opening
  // the dataset opened it too.
  viewer->Close();
  TableOnDatabase contents("Contents");
  contents.SetSessionName("wuz");
  // Written in other case than elsewhere in these tests; that viewer is still found shows that the
  // lookup by name ignores case.
  contents.SetDatabaseName("WUZ");
  contents.Open();
  EXPECT_EQ(viewer.get(), contents.DatabaseInUse());
  EXPECT_TRUE(viewer->Connected());
  EXPECT_EQ(1, viewer->ReferenceCount);
  ASSERT_EQ(1, viewer->DataSetCount());
  EXPECT_EQ(&contents, viewer->DataSets(0));
  // The flags are a bit mask, so 1 means that flag 0 alone is set, the one an open dataset holds.
  EXPECT_EQ(1, contents.DBFlags());
  EXPECT_EQ(3, contents.RecordCount());
  contents.Close();
  EXPECT_EQ(nullptr, contents.DatabaseInUse());
  EXPECT_EQ(0, viewer->ReferenceCount);
  EXPECT_EQ(0, viewer->DataSetCount());
  EXPECT_TRUE(viewer->Connected()) << "KeepConnection keeps it open";
}

TEST_F(DBDataSet, ANameNoComponentHasOpensATemporaryDatabase) {
  TableOnDatabase contents("Contents");
  contents.SetSessionName("wuz");
  contents.SetDatabaseName("Manual");
  contents.Open();
  ASSERT_NE(nullptr, contents.DatabaseInUse());
  EXPECT_NE(viewer.get(), contents.DatabaseInUse());
  EXPECT_TRUE(contents.DatabaseInUse()->Temporary);
  EXPECT_EQ(3, contents.RecordCount());
}

TEST_F(DBDataSet, UsageFlagsCountOnceEachAndReportTheirPreviousState) {
  TableOnDatabase contents("Contents");
  contents.SetSessionName("wuz");
  contents.SetDatabaseName("wuz");
  // The result is the state before the call: false for a flag newly set, true when it was set
  // already.
  EXPECT_FALSE(contents.SetDBFlag(1, true));
  EXPECT_TRUE(contents.SetDBFlag(1, true));
  EXPECT_FALSE(contents.SetDBFlag(5, true));
  EXPECT_EQ(1, viewer->ReferenceCount) << "one reference for any number of flags";
  EXPECT_FALSE(contents.SetDBFlag(8, true)) << "only flags 0 to 7 exist";
  EXPECT_FALSE(contents.SetDBFlag(-1, true));
  // Flag 1 gives 0x02 and flag 5 gives 0x20; the refused numbers 8 and -1 left no bit behind.
  EXPECT_EQ(0x22, contents.DBFlags());
  // Flag 5 still holds the database after this, and only clearing that last flag releases it and
  // drops the reference.
  EXPECT_TRUE(contents.SetDBFlag(1, false));
  EXPECT_NE(nullptr, contents.DatabaseInUse());
  EXPECT_TRUE(contents.SetDBFlag(5, false));
  EXPECT_EQ(nullptr, contents.DatabaseInUse());
  EXPECT_EQ(0, viewer->ReferenceCount);
}

TEST_F(DBDataSet, NamesChangeOnlyWhileNoDatabaseIsInUse) {
  TableOnDatabase contents("Contents");
  contents.SetSessionName("wuz");
  contents.SetDatabaseName("wuz");
  contents.SetDatabaseName("WUZ");  // the same name: nothing happens
  // The dataset is still closed here; a usage flag alone is enough to lock the name.
  contents.SetDBFlag(1, true);
  EXPECT_EQ("Cannot perform this operation on an open database",
            RefusalOf([&] { contents.SetDatabaseName("other"); }));
  EXPECT_EQ("wuz", contents.DatabaseName());
  contents.SetDBFlag(1, false);
  contents.Open();
  // An open dataset also has its database in use, yet the refusal names the dataset, so that check
  // takes precedence.
  EXPECT_EQ(pw::db_text::SDataSetOpen, RefusalOf([&] { contents.SetDatabaseName("other"); }));
  EXPECT_EQ(pw::db_text::SDataSetOpen, RefusalOf([&] { contents.SetSessionName("other"); }));
  contents.Close();
  // The setters accept names that nothing answers to; they are looked up at Open, which then fails
  // and must leave no usage flag set.
  contents.SetDatabaseName("other");
  contents.SetSessionName("nowhere");
  EXPECT_EQ("Session name 'nowhere' is not valid", RefusalOf([&] { contents.Open(); }));
  EXPECT_FALSE(contents.Active());
  EXPECT_EQ(0, contents.DBFlags());
}

TEST_F(DBDataSet, ClosingTheDatabaseClosesItsDatasetsCancellingAnEdit) {
  TableOnDatabase contents("Contents");
  contents.SetSessionName("wuz");
  contents.SetDatabaseName("wuz");
  contents.Open();
  // The changed title is never posted, so the stored titles read at the end must be the old ones.
  contents.Edit();
  contents.FieldByName("_Title")->SetAsString("dropped");
  viewer->Close();
  EXPECT_FALSE(contents.Active());
  EXPECT_EQ(nullptr, contents.DatabaseInUse());
  EXPECT_EQ(0, viewer->ReferenceCount);
  EXPECT_EQ((std::vector<std::string>{"Start", "The grid", "The chart"}),
            Select("SELECT _Title FROM Contents ORDER BY _ID"));
}

TEST_F(DBDataSet, CloseDataSetCancelsTheInsertInHand) {
  TableOnDatabase contents("Contents");
  contents.SetSessionName("wuz");
  contents.SetDatabaseName("wuz");
  contents.Open();
  // The new row is likewise unposted, and the table must keep its three rows.
  contents.Append();
  contents.FieldByName("_ID")->SetAsInteger(9);
  contents.CloseDataSet();
  EXPECT_FALSE(contents.Active());
  EXPECT_EQ(3u, Select("SELECT _ID FROM Contents").size());
}

TEST_F(DBDataSet, OpenOnCursorOpensOnTheHandedCursorAndNoneOnlyReleases) {
  TableOnDatabase contents("Contents");
  contents.SetSessionName("wuz");
  contents.SetDatabaseName("wuz");
  // Set by hand to give OpenOnCursor a flag to clear; without a cursor it opens nothing and gives
  // the database back.
  contents.SetDBFlag(kDBFlagOpen, true);
  contents.OpenOnCursor(nullptr);
  EXPECT_EQ(0, contents.DBFlags());
  EXPECT_FALSE(contents.Active());

  // PrepareStatement is called on the handle, so the database is opened explicitly before it is
  // used.
  viewer->Open();
  std::unique_ptr<TKVNStatementManager> statement(
      viewer->Handle()->PrepareStatement("SELECT _ID, _Title FROM Contents WHERE _ID > 1"));
  contents.OpenOnCursor(std::unique_ptr<TKVNCursor>(statement->Execute()));
  EXPECT_TRUE(contents.Active());
  // The mark lasts only for the opening itself, so a later plain Open would go to the table again.
  EXPECT_FALSE(contents.OpeningOnCursor());
  EXPECT_EQ(2, contents.FieldCount());
  EXPECT_EQ(2, contents.RecordCount());
  // Locals are destroyed in reverse order, the statement before the dataset; closing here ends the
  // use of the cursor while its statement still exists.
  contents.Close();
}

}  // namespace
}  // namespace kvn::testing
