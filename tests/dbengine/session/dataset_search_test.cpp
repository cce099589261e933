// Filters, searches and BLOB streams of the dataset over a real database on disk: the Filter
// text and the OnFilterRecord handler selecting rows, a FindRecord that filters for one
// search only, Locate and Lookup on the compound key of Documents, and the page text of a
// CLOB column written and read through the BLOB stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/blob_stream.h"
#include "dbengine/session/engine_component.h"
#include "platform/core/stream.h"
#include "platform/data/data_error.h"
#include "platform/data/field_kinds.h"
#include "tests/dbengine/session/dataset_test_support.h"

namespace kvn::testing {
namespace {

// Runs the action and hands back the text of the std::exception it throws. When nothing is thrown
// it returns a fixed marker, so a test that expects a message fails on the comparison instead of
// passing unnoticed. Something thrown that is not a std::exception goes through to the test
// framework.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Collects one column as text by walking from First to Eof, so it moves the dataset and leaves it
// at the end. Code that looks at the current row afterwards has to position the dataset again or
// rely on a call that does.
std::vector<std::string> Column(pw::TDataSet& dataset, const std::string& name) {
  std::vector<std::string> values;
  for (dataset.First(); !dataset.Eof(); dataset.Next())
    values.push_back(dataset.FieldByName(name)->AsString());
  return values;
}

// The rows are chosen so that conditions cut them differently: _Link = 2 gives rows 3 and 4, _Sort
// = 1 gives 1 and 3, _Sort = 2 gives 2 and 4, and both _Link = 2 and _Sort = 2 leave row 4 alone.
// The expected lists in the tests rest on these values, so changing a row here changes them.
class DataSetSearch : public ::testing::Test {
 protected:
  DataSetSearch() {
    const char* rows[] = {
        "1, 'Help', 'Main', 'Grid', 'The grid', 0, 1",
        "2, 'Help', 'Main', 'Chart', 'the chart', 0, 2",
        "3, 'Help', 'Diary', 'Day', 'A day', 2, 1",
        "4, 'Help', 'Diary', 'Week', 'A week', 2, 2",
        "5, 'Tour', 'Start', 'Welcome', 'Welcome', 0, 3",
    };
    for (const char* values : rows)
      db.Run(std::string("INSERT INTO Contents (_ID, _Book, _Chapter, _Page, _Title, _Link, "
                         "_Sort) VALUES (") + values + ")");
    // The four Documents rows share two _fkContents values, so neither key column finds a row by
    // itself. 'bob' occurs under both 1 and 2, and 'bob' and 'boris' share the prefix 'bo' so that
    // partial keys and LIKE have something to tell apart.
    db.Run("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (1, '', 'original')");
    db.Run("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (1, 'bob', 'mine')");
    db.Run("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (2, 'bob', 'his')");
    // A NULL document, as opposed to an empty one, gives the stream test a BLOB field that starts
    // out null.
    db.Run("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (2, 'boris', NULL)");
    // The handler receives an exception_ptr, which has to be rethrown to get at its text. It
    // collects the messages in shown, where a test can check an error that the dataset reported
    // instead of letting it out to the caller.
    SetApplicationExceptionHandler([this](const std::exception_ptr& error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        shown.push_back(e.what());
      }
    });
  }
  // The handler captures this, so it is taken out here, before the members it writes to are
  // destroyed and before another test starts.
  ~DataSetSearch() override { SetApplicationExceptionHandler(nullptr); }

  ManualDatabase db;
  std::vector<std::string> shown;  // what reached the application's handler
};

// ---- Filters

TEST_F(DataSetSearch, TheFilterTextSelectsRowsWhileFilteredIsOn) {
  TableDataSet contents(db.database, "Contents");
  // Setting the text before Open has no effect on the rows until SetFiltered(true), as the full
  // list of five below shows.
  contents.SetFilterText("_Link = 2");
  contents.Open();
  EXPECT_EQ(0, contents.FilterHandle());  // not filtered yet: no handle
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), Column(contents, "_ID"));
  // Column has just left the dataset at the end, so finding row 3 current after this call proves
  // that switching the filter on repositions the dataset to the first accepted row.
  contents.SetFiltered(true);
  EXPECT_NE(0, contents.FilterHandle());
  EXPECT_EQ(3, contents.FieldByName("_ID")->AsInteger());  // repositioned to the first
  EXPECT_EQ((std::vector<std::string>{"3", "4"}), Column(contents, "_ID"));
  // A new text takes effect while Filtered stays on: _Sort = 1 accepts rows 1 and 3, and row 4,
  // which the old text let through, is gone.
  contents.SetFilterText("_Sort = 1");
  EXPECT_EQ((std::vector<std::string>{"1", "3"}), Column(contents, "_ID"));
  contents.SetFiltered(false);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), Column(contents, "_ID"));
}

TEST_F(DataSetSearch, NewFilterOptionsMakeANewHandleAndGoToTheFirstRow) {
  TableDataSet contents(db.database, "Contents");
  contents.SetFilterText("_Title LIKE 'A%'");
  contents.SetFiltered(true);
  contents.Open();
  const std::int32_t first = contents.FilterHandle();
  ASSERT_NE(0, first);
  // Steps off the first accepted row, from 3 to 4, so that the jump back to 3 after the option
  // change can be seen.
  contents.Next();
  EXPECT_EQ(4, contents.FieldByName("_ID")->AsInteger());
  // Ignoring case adds no row here, because 'A day' and 'A week' are the only titles that begin
  // with either form of the letter. The change shows in the handle and the position, not in the
  // rows.
  contents.SetFilterOptions(pw::TFilterOptions{}.Include(pw::TFilterOption::foCaseInsensitive));
  EXPECT_NE(first, contents.FilterHandle());
  EXPECT_EQ(3, contents.FieldByName("_ID")->AsInteger());
  EXPECT_EQ((std::vector<std::string>{"3", "4"}), Column(contents, "_ID"));
  // The same options again keep the handle.
  const std::int32_t second = contents.FilterHandle();
  contents.SetFilterOptions(contents.FilterOptions());
  EXPECT_EQ(second, contents.FilterHandle());
}

// The handler reads the candidate row through the same FieldByName calls as ordinary code. That
// works because the dataset is in dsFilter state during the call, and the fields then give the
// values of the row being judged instead of the current one.
TEST_F(DataSetSearch, OnFilterRecordSeesEachRowThroughTheFilterBuffer) {
  TableDataSet contents(db.database, "Contents");
  std::vector<std::string> seen;
  contents.SetOnFilterRecord([&](pw::TDataSet* dataset, bool& accept) {
    EXPECT_EQ(pw::TDataSetState::dsFilter, dataset->State());
    seen.push_back(dataset->FieldByName("_Page")->AsString());
    accept = dataset->FieldByName("_Sort")->AsInteger() == 2;
  });
  contents.SetFiltered(true);
  contents.Open();
  EXPECT_EQ((std::vector<std::string>{"2", "4"}), Column(contents, "_ID"));
  // "Grid" is the page of row 1, which has _Sort 1 and is turned down. Finding it in seen shows
  // that the handler is asked about rejected rows too, not just about those that end up in the
  // list.
  EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), "Grid"));
  // With a Filter text too, both must accept.
  contents.SetFilterText("_Link = 2");
  EXPECT_EQ((std::vector<std::string>{"4"}), Column(contents, "_ID"));
  // Removing the handler leaves the Filter text in force, so row 3, which the handler rejected for
  // its _Sort of 1, comes back beside row 4.
  contents.SetOnFilterRecord(nullptr);
  EXPECT_EQ((std::vector<std::string>{"3", "4"}), Column(contents, "_ID"));
}

TEST_F(DataSetSearch, AFailingFilterHandlerIsShownAndTheRowKept) {
  TableDataSet contents(db.database, "Contents");
  contents.SetOnFilterRecord([](pw::TDataSet* dataset, bool& accept) {
    // Row 3 throws before accept is assigned. Rows 1 and 2 are rejected by the comparison and 4
    // and 5 accepted, so row 3 in the result comes from the treatment of the error.
    if (dataset->FieldByName("_ID")->AsInteger() == 3) throw pw::Exception("no verdict");
    accept = dataset->FieldByName("_ID")->AsInteger() > 2;
  });
  contents.SetFiltered(true);
  contents.Open();
  EXPECT_EQ((std::vector<std::string>{"3", "4", "5"}), Column(contents, "_ID"));
  ASSERT_FALSE(shown.empty());
  // Just the first message is compared, since the handler may run more than once for row 3 while
  // the dataset opens and is walked.
  EXPECT_EQ("no verdict", shown.front());
}

TEST_F(DataSetSearch, FilteredWithoutTextOrHandlerOnlyGoesToTheFirstRecord) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  // Starts from row 5, so the move to row 1 is caused by SetFiltered. With nothing to filter by,
  // no handle is made and the count stays at five.
  contents.Last();
  contents.SetFiltered(true);
  EXPECT_EQ(0, contents.FilterHandle());
  EXPECT_EQ(1, contents.FieldByName("_ID")->AsInteger());
  EXPECT_EQ(5, contents.RecordCount());
}

TEST_F(DataSetSearch, SavedFilterStateComesBackWhole) {
  TableDataSet contents(db.database, "Contents");
  contents.SetFilterText("_Link = 2");
  contents.SetFiltered(true);
  contents.Open();
  const std::int32_t handle = contents.FilterHandle();
  // Saving also clears: the text, the flag and the handle all read as unset until they are
  // restored. The handle compared after RestoreFilterState is the same number as before, so the
  // filter is put aside and not built anew.
  contents.SaveFilterState();
  EXPECT_FALSE(contents.Filtered());
  EXPECT_EQ("", contents.Filter());
  EXPECT_EQ(0, contents.FilterHandle());
  contents.RestoreFilterState();
  EXPECT_TRUE(contents.Filtered());
  EXPECT_EQ("_Link = 2", contents.Filter());
  EXPECT_EQ(handle, contents.FilterHandle());
  // Unlike SaveFilterState followed by a restore, this drops the filter from the open dataset, and
  // the walk sees five rows again.
  contents.ClearFilterState();
  EXPECT_FALSE(contents.Filtered());
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), Column(contents, "_ID"));
}

// ---- FindRecord

TEST_F(DataSetSearch, FindRecordSearchesWithTheFilterAndLeavesTheRowsUnfiltered) {
  TableDataSet contents(db.database, "Contents");
  // Rows 2 and 4 match. Filtered is left off throughout, so the text serves the Find calls alone.
  contents.SetFilterText("_Book = 'Help' AND _Sort = 2");
  contents.Open();
  ASSERT_TRUE(contents.FindFirst());
  EXPECT_EQ(2, contents.FieldByName("_ID")->AsInteger());
  ASSERT_TRUE(contents.FindNext());
  EXPECT_EQ(4, contents.FieldByName("_ID")->AsInteger());
  // There is no match after row 4. The call answers false and the dataset stays on row 4, from
  // where FindPrior then goes back to row 2.
  EXPECT_FALSE(contents.FindNext());
  EXPECT_EQ(4, contents.FieldByName("_ID")->AsInteger());
  ASSERT_TRUE(contents.FindPrior());
  EXPECT_EQ(2, contents.FieldByName("_ID")->AsInteger());
  ASSERT_TRUE(contents.FindLast());
  EXPECT_EQ(4, contents.FieldByName("_ID")->AsInteger());
  EXPECT_FALSE(contents.Filtered());
  // The row filter must be off the engine cursor once a search is over. Otherwise the plain Next
  // below would skip row 5, whose book is 'Tour', and report the end instead.
  EXPECT_EQ(nullptr, contents.Cursor()->RowFilter);
  contents.Next();
  EXPECT_EQ(5, contents.FieldByName("_ID")->AsInteger());
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), Column(contents, "_ID"));
}

TEST_F(DataSetSearch, FindRecordWithNoMatchStaysWhereItWas) {
  TableDataSet contents(db.database, "Contents");
  contents.SetFilterText("_Sort = 9");
  contents.Open();
  // Moves to row 2 first, because a failed FindFirst that wrongly went to the first row could not
  // be told from one that stayed if the dataset were still on row 1.
  contents.Next();
  EXPECT_FALSE(contents.FindFirst());
  EXPECT_EQ(2, contents.FieldByName("_ID")->AsInteger());
}

// ---- Locate and Lookup

TEST_F(DataSetSearch, LocateOnTheCompoundKeyTakesArraysSingleValuesAndPartialKeys) {
  TableDataSet documents(db.database, "Documents", "Version");
  documents.Open();
  // id and user are compared only when found is true. For a miss the loop checks that the dataset
  // has not moved, so those entries are placeholders.
  struct Case {
    pw::Variant values;
    pw::TLocateOptions options;
    bool found;
    std::int32_t id;
    std::string user;
  };
  using pw::TLocateOption;
  const Case cases[] = {
      {pw::VarArrayOf({pw::Variant(2), pw::Variant("bob")}), {}, true, 2, "bob"},
      {pw::VarArrayOf({pw::Variant(1), pw::Variant("bob")}), {}, true, 1, "bob"},
      // The key column's collation ignores case by itself.
      {pw::VarArrayOf({pw::Variant(2), pw::Variant("BOB")}), {}, true, 2, "bob"},
      {pw::VarArrayOf({pw::Variant(2), pw::Variant("BOB")}),
       pw::TLocateOptions{}.Include(TLocateOption::loCaseInsensitive), true, 2, "bob"},
      {pw::VarArrayOf({pw::Variant(2), pw::Variant("bor")}),
       pw::TLocateOptions{}.Include(TLocateOption::loPartialKey), true, 2, "boris"},
      {pw::VarArrayOf({pw::Variant(3), pw::Variant("bob")}), {}, false, 0, ""},
      // One value: the second key column is looked for as null.
      {pw::Variant(2), {}, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    // Puts the dataset back on a row with _fkContents 1 before each case. The cases that miss ask
    // for 2 or 3, so a wrong move would show in the check for 1.
    documents.First();
    EXPECT_EQ(c.found, documents.Locate("_fkContents;_fkUser", c.values, c.options));
    if (c.found) {
      EXPECT_EQ(c.id, documents.FieldByName("_fkContents")->AsInteger());
      EXPECT_EQ(c.user, documents.FieldByName("_fkUser")->AsString());
    } else {
      EXPECT_EQ(1, documents.FieldByName("_fkContents")->AsInteger());  // not moved
    }
  }
  db.Run("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (3, NULL, 'x')");
  // The row was inserted by a separate statement while this dataset was open, so it is refreshed
  // before the search. The single value 3 then leaves _fkUser to be matched as null, which this
  // row satisfies and the rows under 2, with 'bob' and 'boris', did not.
  documents.Refresh();
  EXPECT_TRUE(documents.Locate("_fkContents;_fkUser", pw::Variant(3), {}));
  EXPECT_TRUE(documents.FieldByName("_fkUser")->IsNull());
}

TEST_F(DataSetSearch, LocateRefusesAnEmptyFieldListAndAnUnknownField) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  // A list of blanks counts as empty, and Lookup raises the same message as Locate. For an unknown
  // field the test requires the field's name in the message and leaves the wording open.
  EXPECT_EQ("No fields specified for locate",
            ErrorOf([&] { contents.Locate("  ", pw::Variant(1), {}); }));
  EXPECT_EQ("No fields specified for locate",
            ErrorOf([&] { contents.Lookup("", pw::Variant(1), "_Title"); }));
  const std::string error = ErrorOf([&] { contents.Locate("_Nothing", pw::Variant(1), {}); });
  EXPECT_NE(std::string::npos, error.find("_Nothing")) << error;
}

TEST_F(DataSetSearch, LookupAnswersWithoutMovingTheDataSet) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  contents.Next();
  int scrolls = 0;
  // Counts scroll events from here on. Lookup has to search the table without the dataset
  // reporting a move, so the count must still be zero after three lookups.
  contents.AfterScroll = [&](pw::TDataSet*) { ++scrolls; };
  EXPECT_EQ("A week", contents.Lookup("_Book;_Chapter;_Page",
                                      pw::VarArrayOf({pw::Variant("Help"), pw::Variant("Diary"),
                                                      pw::Variant("Week")}),
                                      "_Title")
                          .AsString());
  // Two result fields give an array in the order they were named, here 'Tour' and 3 from row 5,
  // while one field gives a plain value. A key that is not found gives null and raises nothing.
  const pw::Variant both = contents.Lookup("_ID", pw::Variant(5), "_Book;_Sort");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ("Tour", both[0].AsString());
  EXPECT_EQ(3, both[1].AsInteger());
  EXPECT_TRUE(contents.Lookup("_ID", pw::Variant(42), "_Title").IsNull());
  EXPECT_EQ(0, scrolls);
  EXPECT_EQ(pw::TDataSetState::dsBrowse, contents.State());
  EXPECT_EQ(2, contents.FieldByName("_ID")->AsInteger());
  // Going on to row 3 shows that the engine cursor is still in step with the dataset. A cursor
  // left where the last lookup ended would give another row.
  contents.Next();
  EXPECT_EQ(3, contents.FieldByName("_ID")->AsInteger());
}

// ---- BLOB stream

TEST_F(DataSetSearch, APageTextWrittenThroughTheStreamIsReadBackByANewDataSet) {
  // The markup is 52 bytes, so the page has 5052 in all, far more than the other document texts in
  // these tests.
  const std::string page = "<!Scrivlo_Format V=610/><div>Auto created Grid</div>" +
                           std::string(5000, 'x');
  {
    TableDataSet documents(db.database, "Documents", "Version");
    documents.Open();
    ASSERT_TRUE(documents.Locate("_fkContents;_fkUser",
                                 pw::VarArrayOf({pw::Variant(2), pw::Variant("boris")}), {}));
    auto* field = dynamic_cast<pw::TBlobField*>(documents.FieldByName("_Document"));
    ASSERT_NE(nullptr, field);
    EXPECT_TRUE(field->IsNull());
    // Counts change notices. The count is still 0 after both writes and 1 once the stream is gone,
    // so the field reports one change for the whole text, made when the stream is destroyed.
    int changes = 0;
    field->OnChange = [&](pw::TField*) { ++changes; };
    documents.Edit();
    {
      // The stream lives in a block of its own because it has to be destroyed before Post. The
      // second write carries on at byte 30, where the first stopped.
      std::unique_ptr<pw::TStream> stream = documents.CreateBlobStream(field, pw::TBlobStreamMode::bmWrite);
      stream->WriteBuffer(page.data(), 30);
      stream->WriteBuffer(page.data() + 30, static_cast<std::int32_t>(page.size() - 30));
      EXPECT_EQ(0, changes);
    }
    EXPECT_TRUE(field->Modified);
    EXPECT_EQ(1, changes);
    documents.Post();
    EXPECT_EQ(page, field->AsString());
  }
  // The first dataset is already gone, so the text read here comes from the posted row and not
  // from an edit buffer.
  TableDataSet documents(db.database, "Documents", "Version");
  documents.Open();
  ASSERT_TRUE(documents.Locate("_fkContents;_fkUser",
                               pw::VarArrayOf({pw::Variant(2), pw::Variant("boris")}), {}));
  pw::TField* field = documents.FieldByName("_Document");
  std::unique_ptr<pw::TStream> stream = documents.CreateBlobStream(field, pw::TBlobStreamMode::bmRead);
  EXPECT_EQ(static_cast<std::int64_t>(page.size()), stream->Size());
  std::string head(29, '\0');
  stream->SetPosition(0);
  EXPECT_EQ(29, stream->Read(head.data(), 29));
  EXPECT_EQ("<!Scrivlo_Format V=610/><div>", head);
  // Four bytes before the end of 5052 is position 5048. The read of 8 that follows gets the 4
  // bytes that are left and returns that number, without raising an error.
  EXPECT_EQ(static_cast<std::int64_t>(page.size() - 4), stream->Seek(-4, pw::TSeekOrigin::soEnd));
  std::string tail(8, '\0');
  EXPECT_EQ(4, stream->Read(tail.data(), 8));
  EXPECT_EQ("xxxx", tail.substr(0, 4));
  // The condition picks (1, 'bob') and (2, 'boris') and leaves out (2, 'bob'), so the query shows
  // the new text in its row and the neighbour's document unchanged.
  EXPECT_EQ(std::vector<std::string>({"1|bob|mine", "2|boris|" + page}),
            db.Select("SELECT _fkContents, _fkUser, _Document FROM Documents "
                      "WHERE _fkUser LIKE 'bo%' AND _fkContents IN (1, 2) AND "
                      "(_fkContents = 1 OR _fkUser = 'boris') ORDER BY _fkContents"));
}

TEST_F(DataSetSearch, AStreamForWritingStartsEmptyAndNeedsAnEditState) {
  TableDataSet documents(db.database, "Documents", "Version");
  documents.Open();
  pw::TField* field = documents.FieldByName("_Document");
  EXPECT_EQ("original", field->AsString());
  // Both writing modes are refused while the dataset is browsing, when the stream is created and
  // not at its first write.
  EXPECT_EQ("Table is not in edit or insert mode", ErrorOf([&] {
              documents.CreateBlobStream(field, pw::TBlobStreamMode::bmWrite);
            }));
  EXPECT_EQ("Table is not in edit or insert mode", ErrorOf([&] {
              documents.CreateBlobStream(field, pw::TBlobStreamMode::bmReadWrite);
            }));
  {
    // Reading needs no edit state. Such a stream refuses Write with the field's message, even
    // though the field is not marked read-only at this point.
    std::unique_ptr<pw::TStream> reading = documents.CreateBlobStream(field, pw::TBlobStreamMode::bmRead);
    EXPECT_EQ("Field '_Document' cannot be modified",
              ErrorOf([&] { reading->Write("x", 1); }));
  }
  documents.Edit();
  {
    // Opening for writing discards the old value at once: the field is already null before a byte
    // is written. Cancel brings 'original' back, because the change was confined to the record
    // being edited.
    std::unique_ptr<pw::TStream> writing = documents.CreateBlobStream(field, pw::TBlobStreamMode::bmWrite);
    EXPECT_EQ(0, writing->Size());
    EXPECT_TRUE(field->IsNull());
  }
  documents.Cancel();
  EXPECT_EQ("original", field->AsString());
  field->ReadOnly = true;
  // The dataset is in edit state this time, so the refusal comes from the field's ReadOnly flag.
  documents.Edit();
  EXPECT_EQ("Field '_Document' cannot be modified", ErrorOf([&] {
              documents.CreateBlobStream(field, pw::TBlobStreamMode::bmWrite);
            }));
  documents.Cancel();
}

TEST_F(DataSetSearch, AStreamWithoutARecordReadsAndWritesNothing) {
  TableDataSet tags(db.database, "Tags");
  tags.Open();
  ASSERT_TRUE(tags.IsEmpty());
  // Built directly, not through CreateBlobStream, to ask HasValue. With no record behind it, Read
  // returns 0 bytes and a Seek to 10 stays at 0.
  TKVNBlobStream stream(tags.FieldByName("_Code"), &tags, pw::TBlobStreamMode::bmRead);
  EXPECT_FALSE(stream.HasValue());
  char byte = 0;
  EXPECT_EQ(0, stream.Read(&byte, 1));
  EXPECT_EQ(0, stream.Seek(10, pw::TSeekOrigin::soBeginning));
}

}  // namespace
}  // namespace kvn::testing
