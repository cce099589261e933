// The table component over a database on disk: opening Contents and Documents through the
// viewer's database component, the active index chosen by name and by field names, searches
// by key that leave the current row alone when nothing matches, key ranges, editing in
// dsSetKey, inserts, edits and deletes posted through the table with their refusals, a key
// violation reaching the caller as the engine's error, a detail table following its master,
// and the field and index definitions read without opening the table.
#include "dbengine/session/table_component.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/session_component.h"
#include "platform/data/data_error.h"
#include "platform/data/data_source.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/served_components_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using kvn::testing::RefusalOf;
using kvn::testing::Rows;
using pw::TDataSetState;

// The session "wuz" and the viewer's database component "wuz" on the database Manual, the
// manual's tables with five entries of Contents (two books, and in Help a start page with two
// pages below it) and a table Users with keys.
class TableComponent : public kvn::testing::ServedComponents {
 protected:
  void SetUp() override {
    ServedComponents::SetUp();
    WriteManualTables({"(1, 'Help', 'Main', '', 'Start', 0, 1, TRUE)",
                       "(2, 'Help', 'Main', 'Grid', 'The grid', 1, 2, FALSE)",
                       "(3, 'Help', 'Main', 'Chart', 'The chart', 1, 1, FALSE)",
                       "(4, 'Admin', 'Users', '', 'Users', 0, 2, TRUE)",
                       "(5, 'Admin', 'Users', 'List', 'The list', 4, 1, FALSE)"});
    // Users: a primary key on _ID and a unique key on _Name.
    Run("CREATE TABLE Users (_ID INTEGER, _Name VARCHAR(40) COLLATE ANSI_CI, "
        "CONSTRAINT __PrimaryKey PRIMARY KEY (_ID), CONSTRAINT Names UNIQUE (_Name))");
  }
  void TearDown() override {
    tables.clear();
    ServedComponents::TearDown();
  }

  // A closed table of the viewer's database.
  TKVNTable& Table(const std::string& name) {
    tables.push_back(std::make_unique<TKVNTable>());
    TKVNTable& table = *tables.back();
    table.SetSessionName("wuz");
    table.SetDatabaseName("wuz");
    table.SetTableName(name);
    return table;
  }
  TKVNTable& Contents() { return Table("Contents"); }

  // The _ID of every row from the current one to the end.
  static std::vector<int> IdsFromHere(TKVNTable& table) {
    std::vector<int> ids;
    for (; !table.Eof(); table.Next()) ids.push_back(table.FieldByName("_ID")->AsInteger());
    return ids;
  }
  static std::vector<int> Ids(TKVNTable& table) {
    table.First();
    return IdsFromHere(table);
  }
  static int Id(TKVNTable& table) { return table.FieldByName("_ID")->AsInteger(); }

  std::vector<std::unique_ptr<TKVNTable>> tables;
};

TEST_F(TableComponent, OpensOnThePrimaryIndexWithTheTablesFieldsAndRows) {
  TKVNTable& contents = Contents();
  contents.Open();
  EXPECT_EQ(8, contents.FieldCount());
  EXPECT_EQ("_Book", contents.Fields()[1]->FieldName());
  EXPECT_EQ(5, contents.RecordCount());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Ids(contents));
  EXPECT_EQ(1, contents.IndexFieldCount());
  EXPECT_EQ("_ID", contents.GetIndexField(0)->FieldName());
  EXPECT_TRUE(contents.IsIndexField(contents.FieldByName("_ID")));
  EXPECT_FALSE(contents.IsIndexField(contents.FieldByName("_Title")));
  EXPECT_TRUE(contents.CanModify());
  EXPECT_EQ("2.05 Build 9", TKVNTable::EngineVersion());
}

TEST_F(TableComponent, TheTableNameIsSplitAtItsFirstDotIntoQualifierAndName) {
  TKVNTable& qualified = Table("Default.Contents");
  qualified.Open();
  EXPECT_EQ(5, qualified.RecordCount());
  // The information tables are a schema of their own, and their cursors are read-only.
  TKVNTable& information = Table("Information.Tables");
  information.Open();
  EXPECT_TRUE(information.ReadOnly());
  EXPECT_FALSE(information.CanModify());
  EXPECT_TRUE(information.Locate("Name", "Contents", {}));
  // The qualifier names a schema the database doesn't have: the engine refuses it.
  TKVNTable& unknown = Table("Elsewhere.Contents");
  EXPECT_EQ(0u, RefusalOf([&] { unknown.Open(); }).find("EKVNError"));
  EXPECT_FALSE(unknown.Active());
}

TEST_F(TableComponent, OpeningRefusesAMissingOrUnknownTable) {
  TKVNTable& nameless = Table("");
  EXPECT_EQ("Missing table name", RefusalOf([&] { nameless.Open(); }));
  EXPECT_EQ("Missing table name", RefusalOf([&] { nameless.UpdateIndexDefs(); }));
  EXPECT_EQ("Missing table name", RefusalOf([&] { nameless.InitFieldDefs(); }));
  TKVNTable& missing = Table("Missing");
  EXPECT_EQ("EKVNError 401", RefusalOf([&] { missing.Open(); }));
  EXPECT_FALSE(missing.Active());
  // Nothing holds the database for the tables that failed.
  EXPECT_EQ(0, nameless.DBFlags());
  EXPECT_EQ(0, missing.DBFlags());
}

TEST_F(TableComponent, TheIndexIsChosenByNameOrByFieldNamesAndAnEmptyNameIsThePrimaryIndex) {
  TKVNTable& contents = Contents();
  contents.SetIndexName("Parent");
  contents.Open();
  // _Link then _Sort.
  EXPECT_EQ((std::vector<int>{1, 4, 3, 2, 5}), Ids(contents));
  EXPECT_EQ("Parent", contents.IndexName());
  EXPECT_EQ("", contents.IndexFieldNames());
  EXPECT_EQ(2, contents.IndexFieldCount());

  contents.SetIndexFieldNames("_Book;_Chapter");
  EXPECT_EQ("", contents.IndexName());
  EXPECT_EQ("_Book;_Chapter", contents.IndexFieldNames());
  EXPECT_EQ(3, contents.IndexFieldCount());
  // Book, chapter, then page with case ignored: Admin/Users '' and List, then Help/Main '',
  // Chart, Grid.
  EXPECT_EQ((std::vector<int>{4, 5, 1, 3, 2}), Ids(contents));

  contents.SetIndexName("");
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Ids(contents));
  contents.SetIndexFieldNames("_Link");
  EXPECT_EQ((std::vector<int>{1, 4, 3, 2, 5}), Ids(contents));
  contents.SetIndexFieldNames("");
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Ids(contents));
}

TEST_F(TableComponent, SwitchingTheIndexKeepsTheCurrentRowAndItsBookmarksWork) {
  TKVNTable& contents = Contents();
  contents.Open();
  contents.MoveBy(2);
  ASSERT_EQ(3, Id(contents));
  contents.SetIndexName("Codes");
  EXPECT_EQ(3, Id(contents));
  // The bookmark now carries the three character keys and the row id.
  pw::TBookmark chart = contents.GetBookmark();
  contents.Last();
  EXPECT_EQ(2, Id(contents));
  contents.GotoBookmark(chart);
  EXPECT_EQ(3, Id(contents));
  EXPECT_EQ((std::vector<int>{3, 2}), IdsFromHere(contents));
}

TEST_F(TableComponent, AnIndexNoneFitsIsRefusedAndTheTableStaysAsItWas) {
  TKVNTable& contents = Contents();
  contents.Open();
  contents.Next();
  EXPECT_EQ("No index for fields '_Title'",
            RefusalOf([&] { contents.SetIndexFieldNames("_Title"); }));
  EXPECT_EQ("", contents.IndexFieldNames());
  EXPECT_EQ(2, Id(contents));
  EXPECT_EQ(0u, RefusalOf([&] { contents.SetIndexName("Nowhere"); }).find("EKVNError"));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Ids(contents));
  TKVNTable& closed = Contents();
  closed.SetIndexFieldNames("_Developer");
  EXPECT_EQ("No index for fields '_Developer'", RefusalOf([&] { closed.Open(); }));
  EXPECT_FALSE(closed.Active());
}

TEST_F(TableComponent, FindKeyGoesToTheRowOrLeavesTheCurrentRowWhereItWas) {
  TKVNTable& contents = Contents();
  contents.Open();
  EXPECT_TRUE(contents.FindKey({4}));
  EXPECT_EQ("Users", contents.FieldByName("_Title")->AsString());
  contents.Prior();
  EXPECT_EQ(3, Id(contents));

  EXPECT_FALSE(contents.FindKey({99}));
  EXPECT_EQ(3, Id(contents));
  EXPECT_EQ(TDataSetState::dsBrowse, contents.State());
  // The cursor is back under the current row for the next move.
  contents.Next();
  EXPECT_EQ(4, Id(contents));
  EXPECT_FALSE(contents.FindKey({0}));
  contents.Prior();
  EXPECT_EQ(3, Id(contents));
}

TEST_F(TableComponent, FindKeyWithFewerValuesSearchesOnTheLeadingColumns) {
  TKVNTable& contents = Contents();
  contents.SetIndexName("Codes");
  contents.Open();
  struct Case {
    std::vector<pw::Variant> key;
    bool found;
    int id;  // the current row afterwards
  };
  const std::vector<Case> cases = {
      {{"Help"}, true, 1},
      {{"Help", "Main", "grid"}, true, 2},  // the index ignores case
      {{"Admin", "Users", "List"}, true, 5},
      {{"Admin", "Main"}, false, 5},
      {{"Help", "Main", ""}, true, 1},
      {{"Nobody"}, false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.found, contents.FindKey(c.key)) << c.key[0].AsString();
    EXPECT_EQ(c.id, Id(contents)) << c.key[0].AsString();
  }
  EXPECT_EQ("Field index out of range", RefusalOf([&] {
              contents.FindKey({"Help", "Main", "", "extra"});
            }));
}

TEST_F(TableComponent, KeyOperationsNeedAnIndexWithColumns) {
  // Documents has no primary key of its own: the engine's on the row numbers is active, and
  // its one column is no field to search by.
  TKVNTable& documents = Table("Documents");
  documents.Open();
  EXPECT_EQ(1, documents.IndexFieldCount());
  const std::string row_number = "Cannot access index field '__RowID'";
  EXPECT_EQ(row_number, RefusalOf([&] { documents.FindKey({1}); }));
  EXPECT_EQ(row_number, RefusalOf([&] { documents.GetIndexField(0); }));
  EXPECT_EQ("Field index out of range", RefusalOf([&] { documents.GetIndexField(1); }));
  documents.SetIndexName("Version");
  EXPECT_EQ(2, documents.IndexFieldCount());
  EXPECT_FALSE(documents.FindKey({1, "Administrator"}));
}

TEST_F(TableComponent, SetKeyEditsTheLookupBufferAndCancelPutsItBack) {
  TKVNTable& contents = Contents();
  contents.Open();
  ASSERT_TRUE(contents.FindKey({2}));
  contents.Last();
  contents.SetKey();
  EXPECT_EQ(TDataSetState::dsSetKey, contents.State());
  // The key buffer starts cleared and takes the value; the record is not touched.
  EXPECT_TRUE(contents.FieldByName("_ID")->IsNull());
  contents.FieldByName("_ID")->SetAsInteger(3);
  EXPECT_TRUE(contents.Modified());
  contents.Cancel();
  EXPECT_EQ(TDataSetState::dsBrowse, contents.State());
  EXPECT_EQ(5, Id(contents));
  EXPECT_TRUE(contents.GotoKey());
  EXPECT_EQ(2, Id(contents));

  contents.EditKey();
  EXPECT_EQ(2, contents.FieldByName("_ID")->AsInteger());
  contents.FieldByName("_ID")->SetAsInteger(3);
  contents.Post();
  EXPECT_EQ(TDataSetState::dsBrowse, contents.State());
  EXPECT_TRUE(contents.GotoKey());
  EXPECT_EQ(3, Id(contents));
  // Leaving key editing through a navigation posts the key.
  contents.SetKey();
  contents.FieldByName("_ID")->SetAsInteger(5);
  contents.First();
  EXPECT_TRUE(contents.GotoKey());
  EXPECT_EQ(5, Id(contents));
}

TEST_F(TableComponent, ARangeKeepsTheRowsBetweenItsKeysUntilItIsCancelled) {
  TKVNTable& contents = Contents();
  contents.SetIndexName("Parent");
  contents.Open();
  auto bound = [&](int link, int sort) {
    contents.FieldByName("_Link")->SetAsInteger(link);
    contents.FieldByName("_Sort")->SetAsInteger(sort);
  };
  contents.SetRangeStart();
  bound(1, 0);
  contents.SetRangeEnd();
  bound(1, 99);
  contents.ApplyRange();
  EXPECT_EQ((std::vector<int>{3, 2}), Ids(contents));
  // The same range again leaves the cursor and the current row alone.
  contents.First();
  contents.Next();
  contents.ApplyRange();
  EXPECT_EQ(2, Id(contents));
  EXPECT_FALSE(contents.FindKey({4}));
  EXPECT_EQ(2, Id(contents));
  EXPECT_TRUE(contents.FindKey({1, 1}));
  EXPECT_EQ(3, Id(contents));

  contents.CancelRange();
  EXPECT_EQ(3, Id(contents));
  EXPECT_EQ((std::vector<int>{1, 4, 3, 2, 5}), Ids(contents));
  EXPECT_TRUE(contents.FindKey({4}));
  EXPECT_EQ(5, Id(contents));
  // Applying the range that was cancelled sets it again.
  contents.ApplyRange();
  EXPECT_EQ((std::vector<int>{3, 2}), Ids(contents));

  // Both ends belong to the range; a range whose start lies past its end holds nothing.
  contents.SetRangeStart();
  bound(0, 2);
  contents.SetRangeEnd();
  bound(1, 1);
  contents.ApplyRange();
  EXPECT_EQ((std::vector<int>{4, 3}), Ids(contents));
  contents.SetRangeStart();
  bound(4, 1);
  contents.SetRangeEnd();
  bound(0, 0);
  contents.ApplyRange();
  EXPECT_TRUE(contents.IsEmpty());
}

TEST_F(TableComponent, CancellingTheEditOfARangeBoundKeepsTheBoundAsItWas) {
  TKVNTable& contents = Contents();
  contents.SetIndexName("Codes");
  contents.Open();
  auto bound = [&](const char* book, const char* chapter, const char* page) {
    contents.FieldByName("_Book")->SetAsString(book);
    contents.FieldByName("_Chapter")->SetAsString(chapter);
    contents.FieldByName("_Page")->SetAsString(page);
  };
  contents.SetRangeStart();
  bound("Help", "Main", "");
  contents.SetRangeEnd();
  bound("Help", "Main", "zzz");
  contents.ApplyRange();
  EXPECT_EQ((std::vector<int>{1, 3, 2}), Ids(contents));
  contents.SetRangeEnd();
  bound("Help", "Main", "D");
  contents.Cancel();
  contents.ApplyRange();
  EXPECT_EQ((std::vector<int>{1, 3, 2}), Ids(contents));
  // Switching the index drops the range.
  contents.SetIndexName("");
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Ids(contents));
}

TEST_F(TableComponent, InsertEditAndDeleteArePostedThroughTheTable) {
  TKVNTable& contents = Contents();
  contents.Open();
  contents.Append();
  contents.FieldByName("_ID")->SetAsInteger(6);
  contents.FieldByName("_Book")->SetAsString("Help");
  contents.FieldByName("_Chapter")->SetAsString("Main");
  contents.FieldByName("_Page")->SetAsString("Tasks");
  contents.FieldByName("_Title")->SetAsString("The tasks");
  contents.FieldByName("_Link")->SetAsInteger(1);
  contents.FieldByName("_Sort")->SetAsInteger(3);
  contents.Post();
  EXPECT_EQ(6, Id(contents));
  EXPECT_EQ(6, contents.RecordCount());

  ASSERT_TRUE(contents.FindKey({2}));
  contents.Edit();
  contents.FieldByName("_Title")->SetAsString("The data grid");
  contents.Post();
  ASSERT_TRUE(contents.FindKey({3}));
  contents.Delete();
  EXPECT_EQ(4, Id(contents));
  EXPECT_EQ((std::vector<std::string>{"1|Start", "2|The data grid", "4|Users", "5|The list",
                                      "6|The tasks"}),
            Select("SELECT _ID, _Title FROM Contents ORDER BY _ID"));

  // Fields are written only while editing.
  EXPECT_EQ("Table is not in edit or insert mode",
            RefusalOf([&] { contents.FieldByName("_Title")->SetAsString("x"); }));
}

TEST_F(TableComponent, AKeyViolationIsTheEnginesErrorAndTheInsertStaysInHand) {
  viewer->Execute("INSERT INTO Users (_ID, _Name) VALUES (1, 'Ann')");
  TKVNTable& users = Table("Users");
  users.Open();
  struct Case {
    int id;
    const char* name;
  };
  for (const Case& c : {Case{1, "Bob"}, Case{2, "Ann"}}) {
    users.Insert();
    users.FieldByName("_ID")->SetAsInteger(c.id);
    users.FieldByName("_Name")->SetAsString(c.name);
    try {
      users.Post();
      ADD_FAILURE() << "a second row with " << c.id << " or " << c.name << " was posted";
    } catch (const EKVNError& error) {
      EXPECT_EQ(1004, error.ErrorCode());
      EXPECT_NE(std::string::npos, error.ErrorMsg().find("Duplicate key")) << error.ErrorMsg();
      // The message is the engine's own.
      EXPECT_NE(std::string::npos, error.Message().find(error.ErrorMsg())) << error.Message();
    }
    EXPECT_EQ(TDataSetState::dsInsert, users.State());
    EXPECT_EQ(c.name, users.FieldByName("_Name")->AsString());
    users.Cancel();
  }
  // Corrected, an insert goes through.
  users.Insert();
  users.FieldByName("_ID")->SetAsInteger(2);
  users.FieldByName("_Name")->SetAsString("Bob");
  users.Post();
  EXPECT_EQ(2, users.RecordCount());
  EXPECT_EQ((std::vector<std::string>{"1|Ann", "2|Bob"}),
            Select("SELECT _ID, _Name FROM Users ORDER BY _ID"));
}

TEST_F(TableComponent, AReadOnlyTableRefusesChangesAndSettingsWaitForTheTableToClose) {
  TKVNTable& contents = Contents();
  contents.SetReadOnly(true);
  contents.Open();
  EXPECT_TRUE(contents.ReadOnly());
  EXPECT_FALSE(contents.CanModify());
  EXPECT_EQ("Cannot modify a read-only dataset", RefusalOf([&] { contents.Edit(); }));
  EXPECT_EQ("Cannot modify a read-only dataset", RefusalOf([&] { contents.Delete(); }));
  const std::string open = "Cannot perform this operation on an open dataset";
  EXPECT_EQ(open, RefusalOf([&] { contents.SetReadOnly(false); }));
  EXPECT_EQ(open, RefusalOf([&] { contents.SetExclusive(true); }));
  EXPECT_EQ(open, RefusalOf([&] { contents.SetTableName("Documents"); }));
  // Setting what a property already holds is no change.
  EXPECT_EQ("no refusal", RefusalOf([&] { contents.SetTableName("Contents"); }));
  contents.Close();
  contents.SetReadOnly(false);
  contents.Open();
  EXPECT_TRUE(contents.CanModify());
}

TEST_F(TableComponent, ADetailTableFollowsTheCurrentRowOfItsMaster) {
  TKVNTable& master = Contents();
  TKVNTable& detail = Contents();
  pw::TDataSource master_source;
  master_source.SetDataSet(&master);
  detail.SetIndexName("Parent");
  detail.SetMasterSource(&master_source);
  detail.SetMasterFields("_ID");
  master.Open();
  detail.Open();
  EXPECT_EQ((std::vector<int>{3, 2}), Ids(detail));
  detail.Next();
  master.Next();  // 2: no pages below it
  EXPECT_TRUE(detail.IsEmpty());
  ASSERT_TRUE(master.FindKey({4}));
  EXPECT_EQ((std::vector<int>{5}), Ids(detail));

  // A new detail row takes the master's key into the index field.
  detail.Append();
  EXPECT_EQ(4, detail.FieldByName("_Link")->AsInteger());
  detail.Cancel();

  std::vector<pw::TField*> masters;
  std::vector<pw::TField*> details;
  detail.GetDetailLinkFields(masters, details);
  ASSERT_EQ(1u, masters.size());
  EXPECT_EQ("_ID", masters[0]->FieldName());
  ASSERT_EQ(2u, details.size());
  EXPECT_EQ("_Link", details[0]->FieldName());

  // A master that closes lets the detail show every row.
  master.Close();
  EXPECT_EQ(5, static_cast<int>(Ids(detail).size()));

  pw::TDataSource detail_source;
  detail_source.SetDataSet(&detail);
  EXPECT_EQ("Circular data links are not allowed",
            RefusalOf([&] { master.SetMasterSource(&detail_source); }));
  EXPECT_EQ("Circular data links are not allowed",
            RefusalOf([&] { detail.SetMasterSource(&detail_source); }));
  detail.Close();
  detail.SetMasterSource(nullptr);
}

TEST_F(TableComponent, DefinitionsAreReadWithoutOpeningTheTable) {
  TKVNTable& contents = Contents();
  contents.UpdateIndexDefs();
  EXPECT_FALSE(contents.Active());
  EXPECT_EQ(0, contents.DBFlags());
  pw::TIndexDefs& defs = contents.IndexDefs();
  ASSERT_EQ(3, defs.Count());
  EXPECT_EQ("__PrimaryKey", defs[0].Name);
  EXPECT_EQ("_ID", defs[0].Fields);
  EXPECT_TRUE(defs[0].Options.Contains(pw::TIndexOption::ixPrimary));
  EXPECT_EQ("Codes", defs[1].Name);
  EXPECT_EQ("_Book;_Chapter;_Page", defs[1].Fields);
  EXPECT_TRUE(defs[1].Options.Contains(pw::TIndexOption::ixUnique));
  EXPECT_FALSE(defs[1].Options.Contains(pw::TIndexOption::ixPrimary));
  EXPECT_EQ("_Book;_Chapter;_Page", defs[1].CaseInsFields);
  EXPECT_EQ("", defs[1].DescFields);
  EXPECT_EQ("Parent", defs[2].Name);
  EXPECT_TRUE(defs[2].Options.Empty());
  EXPECT_EQ(8, contents.FieldDefs().Count());

  // A text index is not published.
  TKVNTable& documents = Table("Documents");
  documents.InitFieldDefs();
  EXPECT_FALSE(documents.Active());
  ASSERT_EQ(4, documents.FieldDefs().Count());
  EXPECT_EQ(pw::TFieldType::ftMemo, documents.FieldDefs()[3].DataType);
  documents.UpdateIndexDefs();
  ASSERT_EQ(1, documents.IndexDefs().Count());
  EXPECT_EQ("Version", documents.IndexDefs()[0].Name);
  // Key fields must be fields of the table: a closed table has none.
  EXPECT_EQ("", documents.PSGetKeyFields());
  documents.Open();
  EXPECT_EQ("_fkContents;_fkUser", documents.PSGetKeyFields());

  // A changed table name makes the definitions out of date.
  contents.SetTableName("Documents");
  EXPECT_FALSE(contents.IndexDefs().Updated);
  contents.UpdateIndexDefs();
  EXPECT_EQ(1, contents.IndexDefs().Count());
}

TEST_F(TableComponent, TheDefaultOrderIsTheIndexInUseElseThePrimaryIndex) {
  TKVNTable& contents = Contents();
  contents.Open();
  std::unique_ptr<pw::TIndexDef> order = contents.PSGetDefaultOrder();
  ASSERT_NE(nullptr, order);
  EXPECT_EQ("__PrimaryKey", order->Name);
  contents.SetIndexFieldNames("_Link;_Sort");
  order = contents.PSGetDefaultOrder();
  ASSERT_NE(nullptr, order);
  EXPECT_EQ("Parent", order->Name);
  // The primary index is not marked unique.
  EXPECT_EQ("_Book;_Chapter;_Page", contents.PSGetKeyFields());
  EXPECT_EQ("Contents", contents.PSGetTableName());
}

TEST_F(TableComponent, ProviderParametersBecomeARangeOnTheIndexFields) {
  TKVNTable& contents = Contents();
  contents.SetIndexName("Parent");
  pw::TParams params;
  params.Add("_Link", pw::TParamType::ptInput).SetValue(1);
  params.Add("_Sort", pw::TParamType::ptInput).SetValue(2);
  contents.PSSetParams(params);
  EXPECT_TRUE(contents.Active());
  EXPECT_EQ((std::vector<int>{2}), Ids(contents));
  contents.PSSetParams(pw::TParams());
  EXPECT_EQ(5, static_cast<int>(Ids(contents).size()));
}

TEST_F(TableComponent, FilterStateSavesTheRangeAndPutsItBack) {
  TKVNTable& contents = Contents();
  contents.SetIndexName("Parent");
  contents.Open();
  contents.SetRangeStart();
  contents.FieldByName("_Link")->SetAsInteger(0);
  contents.FieldByName("_Sort")->SetAsInteger(0);
  contents.SetRangeEnd();
  contents.FieldByName("_Link")->SetAsInteger(0);
  contents.FieldByName("_Sort")->SetAsInteger(9);
  contents.ApplyRange();
  ASSERT_EQ((std::vector<int>{1, 4}), Ids(contents));
  contents.SaveFilterState();
  contents.ClearFilterState();
  EXPECT_EQ(5, static_cast<int>(Ids(contents).size()));
  contents.RestoreFilterState();
  EXPECT_EQ((std::vector<int>{1, 4}), Ids(contents));
}

}  // namespace
}  // namespace kvn
