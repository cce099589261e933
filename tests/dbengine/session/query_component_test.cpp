// The query component over a real database on disk, with the manual's own statements: the
// parameter scan, a page found by book, chapter and page, a parameter named twice, a CONTAINS
// search, a 1 MB CLOB inserted and updated, rows affected, values that flow back, errors in
// the engine's words, and values that stay values whatever text they hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/query_component.h"
#include "tests/dbengine/session/served_components_support.h"

namespace kvn::testing {
namespace {

// Runs queries against a small Contents table and checks what they return, what they change and
// what state they leave behind. SetUp rewrites the table before each test, so a test may delete or
// alter records freely. A test builds its query with Query, sets parameters by name, then opens or
// executes it. Rows are read back through Column on the same query, or through Select when the
// stored data itself is in question. Refused calls go through RefusalOf, which gives the error as
// text, or "no refusal" when nothing was thrown.
class QueryComponent : public ServedComponents {
 protected:
  void SetUp() override {
    ServedComponents::SetUp();
    // The expected results below depend on these rows. The last three values are _Link, _Sort and
    // a flag: records 2 and 3 have _Link 1, records 1 and 2 have _Sort 1. Changing a row here
    // shifts counts and orders in many tests.
    WriteManualTables({"(1, 'Help', 'Main', '', 'Start', 0, 1, TRUE)",
                       "(2, 'Help', 'Main', 'Grid', 'The grid', 1, 1, FALSE)",
                       "(3, 'Help', 'Main', 'Chart', 'The chart', 1, 2, FALSE)"});
  }

  // The query comes back with its text set but neither prepared nor opened, so a test can still
  // set parameters, events or RequestSensitive first. The caller owns it.
  std::unique_ptr<TKVNQuery> Query(const std::string& sql) {
    auto query = std::make_unique<TKVNQuery>();
    query->SetSessionName("wuz");
    query->SetDatabaseName("wuz");
    query->SetSQL(sql);
    return query;
  }

  // The first field of every record, from the first record on.
  static std::vector<std::string> Column(TKVNQuery& query) {
    // Starting with First makes the walk repeatable on an open query, but it leaves the query at
    // Eof. Call First again before working on a record.
    std::vector<std::string> values;
    for (query.First(); !query.Eof(); query.Next())
      values.push_back(query.Fields()[0]->AsString());
    return values;
  }

  // Contents and user together identify a document for the update test. The row count is checked
  // with EXPECT, so a failed insert is reported and the test carries on.
  void InsertDocument(std::int32_t contents, const std::string& user, const std::string& text) {
    auto insert = Query(
        "INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (:C, :U, :D)");
    insert->ParamByName("C").SetAsInteger(contents);
    insert->ParamByName("U").SetAsString(user);
    insert->ParamByName("D").SetAsMemo(text);
    insert->ExecSQL();
    EXPECT_EQ(1, insert->RowsAffected());
  }
};

TEST_F(QueryComponent, TheScanTurnsNamedParametersIntoPlaceholdersAndPreparingTypesThem) {
  // Only two of the four colon names are parameters: ':NoParam' stands inside a string literal and
  // :Nor inside a comment, and both must pass through unchanged.
  auto query = Query(
      "SELECT _fkUser FROM Documents\n"
      "WHERE _fkContents = :DocID AND _fkUser = :UserID AND _fkUser <> ':NoParam' -- :Nor\n");
  // ASSERT rather than EXPECT, because the lines that follow index into the list.
  ASSERT_EQ(2, query->Params().Count());
  EXPECT_EQ("DocID", query->Params()[0].Name);
  EXPECT_EQ("UserID", query->Params()[1].Name);
  EXPECT_EQ(pw::TParamType::ptUnknown, query->Params()[0].ParamType);
  EXPECT_EQ(
      "SELECT _fkUser FROM Documents\n"
      "WHERE _fkContents = ? AND _fkUser = ? AND _fkUser <> ':NoParam' -- :Nor\n",
      query->ParsedText());
  // No value has been set yet, so the types can come only from the statement: _fkContents makes
  // the first parameter an integer and _fkUser makes the second a string.
  query->Prepare();
  EXPECT_TRUE(query->Prepared());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pw::TParamType::ptInput, query->Params()[i].ParamType);
  EXPECT_EQ(pw::TFieldType::ftInteger, query->Params()[0].DataType);
  EXPECT_EQ(pw::TFieldType::ftString, query->Params()[1].DataType);
  EXPECT_EQ("Parameter 'Missing' not found", RefusalOf([&] { query->ParamByName("Missing"); }));
}

TEST_F(QueryComponent, ScanningAgainKeepsTheValuesOfParametersOfTheSameName) {
  auto query = Query("SELECT _ID FROM Contents WHERE _Book = :Book");
  query->ParamByName("Book").SetAsString("Help");
  // The list is rebuilt for the new text. Book is matched by name and keeps its value, while Page
  // is new and starts out null.
  query->SetSQL("SELECT _ID FROM Contents WHERE _Book = :Book AND _Page = :Page");
  ASSERT_EQ(2, query->Params().Count());
  EXPECT_EQ("Help", query->ParamByName("Book").AsString());
  EXPECT_TRUE(query->ParamByName("Page").IsNull());
  // ParamCheck governs only the list, not the text. The list still holds Book and Page afterwards,
  // yet :Other is turned into a placeholder. The parsed text also ends in a newline that the given
  // text lacked.
  query->ParamCheck = false;
  query->SetSQL("SELECT _ID FROM Contents WHERE _ID = :Other");
  EXPECT_EQ(2, query->Params().Count()) << "without ParamCheck the list stays";
  EXPECT_EQ("SELECT _ID FROM Contents WHERE _ID = ?\n", query->ParsedText());
}

TEST_F(QueryComponent, APageIsFoundByBookChapterAndPage) {
  auto query = Query(
      "SELECT _ID, _Title FROM Contents WHERE _Book = :Book AND _Chapter = :Chapter AND "
      "_Page = :Page");
  // Prepared once, before the loop, so each case below runs the same statement with new values.
  query->Prepare();
  int scrolls = 0;
  query->AfterScroll = [&scrolls](pw::TDataSet*) { ++scrolls; };
  const struct {
    const char* page;
    std::vector<std::string> ids;
  } cases[] = {{"Grid", {"2"}}, {"Chart", {"3"}}, {"", {"1"}}, {"Missing", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    query->ParamByName("Book").SetAsString("Help");
    query->ParamByName("Chapter").SetAsString("Main");
    query->ParamByName("Page").SetAsString(c.page);
    query->Open();
    EXPECT_EQ(c.ids, Column(*query));
    query->Close();
    EXPECT_TRUE(query->Prepared()) << "closing keeps the statement";
  }
  // Opened without setting anything again: the values from the last case are still in the
  // parameters after Close.
  query->Open();
  EXPECT_EQ("Help", query->ParamByName("Book").AsString());
  // Just a lower bound, since the handler counts over several opens and over the walks made by
  // Column.
  EXPECT_GT(scrolls, 0);
}

TEST_F(QueryComponent, AParameterNamedTwiceGetsTheValueSetByNameInBothPlaces) {
  auto query = Query("SELECT _ID FROM Contents WHERE _Link = :L OR _ID = :L ORDER BY _ID");
  // Each occurrence has its own entry in the list, even though the names are equal. ParamByName
  // returns the first of them.
  ASSERT_EQ(2, query->Params().Count());
  EXPECT_EQ(&query->Params()[0], &query->ParamByName("L"));
  query->ParamByName("L").SetAsInteger(1);
  query->Open();
  // With 1 in both places, _Link = 1 gives records 2 and 3 and _ID = 1 gives record 1.
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Column(*query));
  query->Close();
  // A value given to the second occurrence itself is its own.
  query->Params()[1].SetAsInteger(3);
  // Now _Link is still compared with 1 but _ID with 3. Record 1 drops out, which shows that the
  // second place no longer takes the first one's value.
  query->Open();
  EXPECT_EQ((std::vector<std::string>{"2", "3"}), Column(*query));
}

TEST_F(QueryComponent, ContainsFindsTheDocumentsThatHoldAWord) {
  InsertDocument(1, "", "The grid shows rows and columns");
  InsertDocument(2, "", "A chart draws the rows as bars");
  InsertDocument(3, "Anne", "Nothing to see here");
  auto query = Query(
      "SELECT _fkContents FROM Documents WHERE _Document CONTAINS :Word ORDER BY _fkContents");
  // "rows" stands in the first two texts and "chart" in the second only. Document 3 holds none of
  // the words and must never appear.
  const struct {
    const char* word;
    std::vector<std::string> found;
  } cases[] = {{"rows", {"1", "2"}}, {"chart", {"2"}}, {"absent", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    query->ParamByName("Word").SetAsString(c.word);
    query->Open();
    EXPECT_EQ(c.found, Column(*query));
    query->Close();
  }
}

TEST_F(QueryComponent, AOneMegabyteClobIsInsertedUpdatedAndReadBackWhole) {
  std::string page(1 << 20, 'x');
  // Every 97th byte gets a letter that depends on its position, for instance 't' at 97 because 97
  // % 26 is 19. A plain run of 'x' would not show a block that was lost, repeated or stored in the
  // wrong order.
  for (std::size_t i = 0; i < page.size(); i += 97) page[i] = static_cast<char>('a' + i % 26);
  InsertDocument(2, "Anne", page);
  std::string changed = page;
  // Five characters replace five, so the length stays 1,048,576 and only the content comparison
  // can tell the update from the insert.
  changed.replace(500000, 5, "EDIT!");
  auto update = Query("UPDATE Documents SET _Document = :D WHERE _fkContents = :C AND "
                      "_fkUser = :U");
  update->ParamByName("D").SetAsMemo(changed);
  update->ParamByName("C").SetAsInteger(2);
  update->ParamByName("U").SetAsString("Anne");
  // The result of ExecSQL is not the row count: it is 0 here although one row changed. The count
  // has to be read from RowsAffected.
  EXPECT_EQ(0, update->ExecSQL());
  EXPECT_FALSE(update->Active());
  EXPECT_EQ(1, update->RowsAffected());
  auto read = Query("SELECT _Document FROM Documents WHERE _fkContents = :C");
  read->ParamByName("C").SetAsInteger(2);
  read->Open();
  ASSERT_EQ(1, read->RecordCount());
  const std::string stored = read->FieldByName("_Document")->AsString();
  EXPECT_EQ(changed.size(), stored.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a megabyte each.
  EXPECT_TRUE(stored == changed);
}

TEST_F(QueryComponent, ExecSqlReportsRowsAffectedAndLeavesTheQueryClosed) {
  auto query = Query("DELETE FROM Contents WHERE _Link = :Link");
  // Records 2 and 3 have _Link 1, hence two rows affected and only record 1 left.
  query->ParamByName("Link").SetAsInteger(1);
  query->ExecSQL();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared()) << "prepared for the run only";
  EXPECT_EQ(2, query->RowsAffected());
  EXPECT_GE(query->ExecutionTime(), 0.0);
  EXPECT_EQ(0, viewer->ReferenceCount) << "the database is released again";
  // The same query runs again without an explicit Prepare. Nothing matches any more, and the count
  // must drop to 0 instead of keeping the 2 of the first run.
  query->ParamByName("Link").SetAsInteger(1);
  query->ExecSQL();
  EXPECT_EQ(0, query->RowsAffected());
  EXPECT_EQ((std::vector<std::string>{"1"}), Select("SELECT _ID FROM Contents"));
}

TEST_F(QueryComponent, StoppingInOnProgressEndsExecSqlQuietlyAndTheRunsMessagesGoToTheQuery) {
  auto query = Query("DELETE FROM Contents");
  int reports = 0;
  // The handler refuses to go on at its first report, which ends the run.
  query->OnProgress = [&](pw::TDataSet* sender, std::int32_t, bool& go_on) {
    EXPECT_EQ(query.get(), sender);
    ++reports;
    go_on = false;
  };
  std::vector<std::string> statuses;
  query->OnStatusMessage = [&](pw::TDataSet*, const std::string& text) {
    statuses.push_back(text);
  };
  std::vector<std::string> sessions;
  SessionManager().Events.OnStatusMessage = [&](const std::string& text) {
    sessions.push_back(text);
  };
  // Stopping is not an error: ExecSQL returns normally, so the caller gets no exception to tell a
  // stopped run from a finished one.
  EXPECT_EQ("no refusal", RefusalOf([&] { query->ExecSQL(); }));
  EXPECT_GT(reports, 0);
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(0, query->DBFlags());
  EXPECT_FALSE(statuses.empty());
  EXPECT_TRUE(sessions.empty()) << "the run's messages go to the query only";
  // A message sent straight to the session shows two things: its handler was connected all along,
  // so the empty list above means something, and it receives messages again once the run is over.
  SessionManager().StatusMessage("after", false);
  EXPECT_EQ(std::vector<std::string>{"after"}, sessions);
}

TEST_F(QueryComponent, ExecSqlOfASelectOpensOnTheFirstRow) {
  auto query = Query("SELECT _Title FROM Contents WHERE _Link = 1 ORDER BY _Sort");
  // Unlike a DELETE or UPDATE, a SELECT leaves the query active after ExecSQL, and the database
  // stays in use until Close.
  query->ExecSQL();
  ASSERT_TRUE(query->Active());
  EXPECT_EQ("The grid", query->Fields()[0]->AsString());
  EXPECT_EQ(2, query->RecordCount());
  query->Close();
  EXPECT_EQ(0, viewer->ReferenceCount);
}

TEST_F(QueryComponent, ValuesOfInsertedColumnsFlowBackInTheColumnsType) {
  auto insert = Query(
      "INSERT INTO Contents (_ID, _Book, _Chapter, _Page, _Title, _Link, _Sort) "
      "VALUES (:ID, 'Help', 'Main', 'New', :Title, 1, 3)");
  // Given as text with leading zeros on purpose. The value that flows back is the column's
  // integer, so "0042" becomes "42", while the title returns as it was given.
  insert->ParamByName("ID").SetAsString("0042");
  insert->ParamByName("Title").SetAsString("New page");
  insert->ExecSQL();
  EXPECT_EQ(pw::TParamType::ptInputOutput, insert->ParamByName("ID").ParamType);
  EXPECT_EQ("42", insert->ParamByName("ID").AsString());
  EXPECT_EQ("New page", insert->ParamByName("Title").AsString());
  EXPECT_EQ((std::vector<std::string>{"42|New page"}),
            Select("SELECT _ID, _Title FROM Contents WHERE _Page = 'New'"));
}

TEST_F(QueryComponent, EngineErrorsArriveAsEKVNErrorWithTheEnginesWords) {
  // The stray parenthesis is on the second line of the text, and ErrorLine counts from 1, so 2 is
  // expected.
  auto syntax = Query("SELECT _ID\nFROM Contents WHERE )\nORDER BY _ID");
  try {
    syntax->Prepare();
    FAIL() << "a broken statement prepared";
  } catch (const EKVNError& error) {
    EXPECT_EQ(700, error.ErrorCode());
    EXPECT_EQ(2, error.ErrorLine());
    EXPECT_GT(error.ErrorColumn(), 0);
    EXPECT_NE(std::string::npos, error.Message().find(error.ErrorMsg()));
  }
  EXPECT_FALSE(syntax->Prepared());
  EXPECT_EQ(0, syntax->DBFlags()) << "a failed prepare releases the database";

  auto missing = Query("DELETE FROM Missing");
  // The first nine characters are the class name, so the test does not depend on the wording of
  // the engine's message.
  EXPECT_EQ("EKVNError", RefusalOf([&] { missing->ExecSQL(); }).substr(0, 9));
  // Record 3 would take the _ID that record 1 already has. The refused update must leave all three
  // records in place.
  auto duplicate = Query("UPDATE Contents SET _ID = :ID WHERE _ID = 3");
  duplicate->ParamByName("ID").SetAsInteger(1);
  EXPECT_EQ("EKVNError", RefusalOf([&] { duplicate->ExecSQL(); }).substr(0, 9));
  EXPECT_FALSE(duplicate->Active());
  EXPECT_EQ(3u, Select("SELECT _ID FROM Contents").size());
}

TEST_F(QueryComponent, TheQuerysOwnRefusals) {
  auto empty = Query("");
  EXPECT_EQ("No SQL statement specified", RefusalOf([&] { empty->Prepare(); }));
  EXPECT_EQ("No SQL statement specified", RefusalOf([&] { empty->ExecSQL(); }));
  EXPECT_EQ(0, empty->DBFlags());
  auto update = Query("UPDATE Contents SET _Sort = _Sort + 1");
  // An UPDATE gives no rows to open, so Open fails, but only after the statement has run. The
  // _Sort values go from 1, 1, 2 to 2, 2, 3, so a caller must not take this error to mean that
  // nothing changed.
  EXPECT_EQ("Error creating table handle", RefusalOf([&] { update->Open(); }));
  EXPECT_FALSE(update->Active());
  EXPECT_EQ(0, update->DBFlags());
  EXPECT_EQ((std::vector<std::string>{"2", "2", "3"}),
            Select("SELECT _Sort FROM Contents ORDER BY _ID"))
      << "the statement ran before the open failed";
  auto unnamed = Query("SELECT _ID FROM Contents");
  unnamed->SetDatabaseName("");
  EXPECT_NE("no refusal", RefusalOf([&] { unnamed->Open(); }));
}

TEST_F(QueryComponent, ParameterValuesNeverChangeWhatTheStatementDoes) {
  // Quotes, comment marks, statement ends, a parameter name and a wildcard: each would alter the
  // statement if the value were pasted into its text.
  const char* const values[] = {"' OR 1=1 --", "x'); DELETE FROM Contents; --",
                                "\"; DROP TABLE Contents --", ":L OR _ID = :L", "%' OR 'a'='a"};
  auto update = Query("UPDATE Contents SET _Title = :T WHERE _ID = :ID");
  auto find = Query("SELECT _ID FROM Contents WHERE _Title = :T");
  for (const char* value : values) {
    SCOPED_TRACE(value);
    update->ParamByName("T").SetAsString(value);
    update->ParamByName("ID").SetAsInteger(2);
    update->ExecSQL();
    EXPECT_EQ(1, update->RowsAffected());
    find->ParamByName("T").SetAsString(value);
    find->Open();
    // Each round overwrites the title of record 2, so exactly that record must match. A value that
    // widened the WHERE clause would bring in others.
    EXPECT_EQ((std::vector<std::string>{"2"}), Column(*find)) << "stored and found verbatim";
    find->Close();
  }
  EXPECT_EQ(3u, Select("SELECT _ID FROM Contents").size());
}

TEST_F(QueryComponent, ChangingTheTextClosesAndUnpreparesButTheSameTextDoesNothing) {
  auto query = Query("SELECT _ID FROM Contents\nORDER BY _ID");
  int unprepared = 0;
  query->AfterUnPrepare = [&unprepared](pw::TDataSet*) { ++unprepared; };
  query->Prepare();
  query->Open();
  // Identical text must not disturb an open query, so AfterUnPrepare stays silent.
  query->SetSQL("SELECT _ID FROM Contents\nORDER BY _ID");
  EXPECT_TRUE(query->Active());
  EXPECT_TRUE(query->Prepared());
  EXPECT_EQ(0, unprepared);
  // Lines are counted from 0 here, so 1 is the ORDER BY line. Changing one line has the same
  // effect as setting a whole new text.
  query->SetSQLLine(1, "ORDER BY _ID DESC");
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(1, unprepared);
  EXPECT_EQ(0, query->DBFlags());
  query->Open();
  EXPECT_EQ((std::vector<std::string>{"3", "2", "1"}), Column(*query));
  query->Close();
  query->SetRequestSensitive(true);
  EXPECT_FALSE(query->Prepared());
}

TEST_F(QueryComponent, AReadOnlyResultMakesTheQueryReadOnlyForLaterRunsToo) {
  auto query = Query("SELECT COUNT(*) AS n FROM Contents");
  query->Open();
  EXPECT_EQ("3", query->Fields()[0]->AsString());
  EXPECT_TRUE(query->ReadOnly());
  EXPECT_FALSE(query->CanModify());
  query->Close();
  // These are plain columns of one table, unlike the COUNT before them. ReadOnly nevertheless
  // stays set: neither Close nor a new text clears it.
  query->SetSQL("SELECT _ID, _Title FROM Contents");
  query->Open();
  EXPECT_TRUE(query->ReadOnly());
  EXPECT_FALSE(query->CanModify());
}

TEST_F(QueryComponent, AnEditableResultWritesThroughTheQuery) {
  auto query = Query("SELECT _ID, _Title FROM Contents WHERE _ID = :ID");
  // An editable result has to be requested before the query is opened.
  query->SetRequestSensitive(true);
  query->ParamByName("ID").SetAsInteger(3);
  query->Open();
  ASSERT_TRUE(query->CanModify());
  query->Edit();
  query->FieldByName("_Title")->SetAsString("Charts");
  query->Post();
  EXPECT_EQ((std::vector<std::string>{"Charts"}),
            Select("SELECT _Title FROM Contents WHERE _ID = 3"));
}

// A live result computes its other select items from each record, and its table's columns
// can still be edited through it.
TEST_F(QueryComponent, ALiveResultComputesItsItemsFromEachRecord) {
  // Records 2 and 3 qualify, so tmpID is 2 - 1 = 1 and 3 - 1 = 2.
  auto query = Query("SELECT _ID, (_ID - 1) AS tmpID, _Title FROM Contents WHERE _ID > 1");
  query->SetRequestSensitive(true);
  query->Open();
  ASSERT_TRUE(query->CanModify());
  std::vector<std::string> computed;
  for (query->First(); !query->Eof(); query->Next())
    computed.push_back(query->FieldByName("tmpID")->AsString());
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), computed);
  // The loop above ended at Eof, so the query must return to record 2 before Edit.
  query->First();
  query->Edit();
  query->FieldByName("_Title")->SetAsString("Charts");
  query->Post();
  // Still 2 - 1 after the post, since only the title was changed.
  EXPECT_EQ("1", query->FieldByName("tmpID")->AsString());
  EXPECT_EQ((std::vector<std::string>{"Charts"}),
            Select("SELECT _Title FROM Contents WHERE _ID = 2"));
}

TEST_F(QueryComponent, TheStatementGoesBeforeTheDatabaseClosesUnderIt) {
  auto query = Query("SELECT _ID FROM Contents");
  query->Prepare();
  query->Open();
  viewer->Close();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(0, query->DBFlags());
  // The test never reopens viewer itself: opening the query is enough to bring the database back
  // and prepare the statement anew.
  query->Open();
  EXPECT_EQ(3, query->RecordCount());
}

TEST_F(QueryComponent, AQueryFollowsItsMastersCurrentRecord) {
  auto master = Query("SELECT _ID FROM Contents ORDER BY _ID");
  pw::TDataSource source;
  source.SetDataSet(master.get());
  // The parameter is named after the master's _ID field and never set here. Its value comes from
  // the master's current record.
  auto detail = Query("SELECT _Title FROM Contents WHERE _Link = :_ID ORDER BY _Sort");
  detail->SetDataSource(&source);
  master->Open();
  detail->Open();
  EXPECT_EQ((std::vector<std::string>{"The grid", "The chart"}), Column(*detail));
  // No record has _Link 2, so the detail becomes empty. It follows the move by itself, with no
  // Close and Open in between.
  master->Next();
  EXPECT_TRUE(Column(*detail).empty());
  master->First();
  EXPECT_EQ(2, detail->RecordCount());
  // The detail already depends on the master, so letting the master follow the detail would close
  // a loop. The link is refused when it is set, not at the next open.
  pw::TDataSource back;
  back.SetDataSet(detail.get());
  EXPECT_EQ("Circular data links are not allowed",
            RefusalOf([&] { master->SetDataSource(&back); }));
  detail->Close();
  detail->SetDataSource(nullptr);
}

TEST_F(QueryComponent, ExecuteRunsAStatementWithParametersThroughATemporaryQuery) {
  pw::TParams params;
  params.Add("Sort", pw::TParamType::ptInput).SetAsInteger(1);
  // Execute returns the number of rows changed. Records 1 and 2 have _Sort 1, so it is 2 and "The
  // chart" keeps its title.
  EXPECT_EQ(2, viewer->Execute("UPDATE Contents SET _Title = 'x' WHERE _Sort = :Sort", &params));
  EXPECT_EQ((std::vector<std::string>{"x", "x", "The chart"}),
            Select("SELECT _Title FROM Contents ORDER BY _ID"));
  // No session or database name is set on this query; Execute supplies the connection. The same
  // params serve a second statement.
  TKVNQuery kept;
  viewer->Execute("SELECT _ID FROM Contents WHERE _Sort = :Sort", &params, &kept);
  EXPECT_TRUE(kept.Active()) << "a given query stays open on the rows";
  EXPECT_EQ(2, kept.RecordCount());
}

TEST_F(QueryComponent, ProviderStatementsAndTransactionsRunOnTheDatasetsDatabase) {
  auto query = Query("SELECT _ID FROM Contents");
  EXPECT_FALSE(query->PSIsSQLBased());
  EXPECT_EQ('"', query->PSGetQuoteChar());
  EXPECT_FALSE(query->PSInTransaction());
  // The query itself is never opened in this test. The transaction belongs to the database it
  // names.
  query->PSStartTransaction();
  EXPECT_TRUE(query->PSInTransaction());
  pw::TParams params;
  params.Add("ID").SetAsInteger(2);
  EXPECT_EQ(1, query->PSExecuteStatement("DELETE FROM Contents WHERE _ID = :ID", &params));
  std::unique_ptr<TKVNQuery> rows;
  // The result is handed over as a query that the caller then owns. It sees two records because it
  // reads inside the transaction, after the delete.
  query->PSExecuteStatement("SELECT _ID FROM Contents", nullptr, &rows);
  ASSERT_NE(nullptr, rows);
  EXPECT_EQ(2, rows->RecordCount());
  // The result query is given up first, so that it is not still open when the transaction ends.
  rows.reset();
  // Passing false rolls back, so the deleted record returns and the count is 3 again.
  query->PSEndTransaction(false);
  EXPECT_FALSE(query->PSInTransaction());
  EXPECT_EQ(0, query->DBFlags());
  EXPECT_EQ(3u, Select("SELECT _ID FROM Contents").size()) << "rolled back";
  // Setting an unknown session name is accepted. The refusal comes at the first call that needs
  // the session.
  query->SetSessionName("nowhere");
  EXPECT_EQ("Session name 'nowhere' is not valid", RefusalOf([&] { query->PSInTransaction(); }));
}

}  // namespace
}  // namespace kvn::testing
