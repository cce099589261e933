// The dataset over engine cursors of a real database on disk: the type map, bookmark widths
// and bytes for the index kinds, reading and moving through rows, editing, inserting and
// deleting rows that a new session reads back, bookmarks compared and followed, and
// bookmarks and record buffers with forged bytes refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/engine_component.h"
#include "platform/core/byte_order.h"
#include "platform/data/data_error.h"
#include "tests/dbengine/session/dataset_test_support.h"

namespace kvn::testing {
namespace {

using pw::TFieldType;

// Returns the message of the std::exception thrown by the action, or a marker text when none is
// thrown. Tests compare with the expected message, or with the marker where it is enough that
// something was raised.
std::string DatasetErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Every row of the dataset from the first, the named fields joined by "|".
std::vector<std::string> Walk(pw::TDataSet& dataset, const std::vector<std::string>& names) {
  std::vector<std::string> rows;
  dataset.First();
  while (!dataset.Eof()) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A null field is written as the word NULL, so it can be told from an empty string in the
      // joined text.
      pw::TField* field = dataset.FieldByName(names[i]);
      text += (i > 0 ? "|" : "") + (field->IsNull() ? std::string("NULL") : field->AsString());
    }
    rows.push_back(text);
    dataset.Next();
  }
  return rows;
}

TEST(DataSetTypeMap, EngineTypesGiveTheFieldTypesAndSizes) {
  struct Case {
    std::int32_t type, sub_type, length, scale;
    bool identity;
    TFieldType field;
    int size;
  };
  // The size follows the kind of type: the length for character and byte types (40 gives 40), the
  // scale for decimals (2 gives 2), and 0 for the others. Type numbers 0 and 15 give ftUnknown.
  // The identity flag turns an integer column into ftAutoInc.
  const Case cases[] = {
      {0, 0, 0, 0, false, TFieldType::ftUnknown, 0},
      {15, 0, 0, 0, false, TFieldType::ftUnknown, 0},
      {kTypeCharacter, kSubTypeVarying, 40, 0, false, TFieldType::ftString, 40},
      {kTypeCharacter, kSubTypeFixed, 6, 0, false, TFieldType::ftFixedChar, 6},
      {kTypeCharacter, kSubTypeGuid, 38, 0, false, TFieldType::ftGuid, 38},
      {kTypeBytes, kSubTypeVarying, 10, 0, false, TFieldType::ftVarBytes, 10},
      {kTypeBytes, kSubTypeFixed, 8, 0, false, TFieldType::ftBytes, 8},
      {kTypeLargeObject, kSubTypeBlob, 0, 0, false, TFieldType::ftBlob, 0},
      {kTypeLargeObject, kSubTypeClob, 0, 0, false, TFieldType::ftMemo, 0},
      {kTypeBoolean, 0, 0, 0, false, TFieldType::ftBoolean, 0},
      {kTypeSmallInt, 0, 0, 0, false, TFieldType::ftSmallint, 0},
      {kTypeInteger, 0, 0, 0, false, TFieldType::ftInteger, 0},
      {kTypeInteger, 0, 0, 0, true, TFieldType::ftAutoInc, 0},
      {kTypeBigInt, 0, 0, 0, false, TFieldType::ftLargeint, 0},
      {kTypeFloat, 0, 0, 0, false, TFieldType::ftFloat, 0},
      {kTypeDecimal, 0, 0, 2, false, TFieldType::ftBCD, 2},
      {kTypeDate, 0, 0, 0, false, TFieldType::ftDate, 0},
      {kTypeTime, 0, 0, 0, false, TFieldType::ftTime, 0},
      {kTypeTimestamp, 0, 0, 0, false, TFieldType::ftDateTime, 0},
      {kTypeYearMonthInterval, 2, 0, 0, false, TFieldType::ftInteger, 0},
      {kTypeDayTimeInterval, 128, 0, 0, false, TFieldType::ftLargeint, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.sub_type));
    EXPECT_EQ(c.field, FieldTypeOfEngineType(c.type, c.sub_type, c.identity));
    EXPECT_EQ(c.size, FieldSizeOfEngineType(c.type, c.sub_type, c.length, c.scale));
  }
}

// This direction is not the inverse of the one above. Several field types share an engine type,
// such as ftWord and ftAutoInc, which both give kTypeInteger, and ftFmtMemo has no counterpart and
// gives 0 for both numbers.
TEST(DataSetTypeMap, FieldTypesGiveEngineTypesSubTypesAndDirections) {
  struct Case {
    TFieldType field;
    std::int32_t type, sub_type;
  };
  const Case cases[] = {
      {TFieldType::ftString, kTypeCharacter, 0},    {TFieldType::ftFixedChar, kTypeCharacter, 130},
      {TFieldType::ftGuid, kTypeCharacter, 140},    {TFieldType::ftBytes, kTypeBytes, 130},
      {TFieldType::ftVarBytes, kTypeBytes, 0},      {TFieldType::ftMemo, kTypeLargeObject, 150},
      {TFieldType::ftGraphic, kTypeLargeObject, 0}, {TFieldType::ftWord, kTypeInteger, 0},
      {TFieldType::ftAutoInc, kTypeInteger, 0},     {TFieldType::ftCurrency, kTypeFloat, 0},
      {TFieldType::ftDateTime, kTypeTimestamp, 0},  {TFieldType::ftFmtMemo, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(pw::FieldTypeName(c.field));
    EXPECT_EQ(c.type, EngineTypeOfFieldType(c.field));
    EXPECT_EQ(c.sub_type, EngineSubTypeOfFieldType(c.field));
  }
  // Directions 1 to 4 are known. The values just outside, 0 and 5, must give ptUnknown and not a
  // neighbouring kind.
  EXPECT_EQ(pw::TParamType::ptInput, ParamTypeOfEngineDirection(1));
  EXPECT_EQ(pw::TParamType::ptResult, ParamTypeOfEngineDirection(4));
  EXPECT_EQ(pw::TParamType::ptUnknown, ParamTypeOfEngineDirection(0));
  EXPECT_EQ(pw::TParamType::ptUnknown, ParamTypeOfEngineDirection(5));
  // Describing parameters needs no database or open cursor, so a bare dataset will do. The
  // out-of-range direction 9 still adds the parameter, with its name kept and its type unknown.
  TKVNDataSet dataset;
  pw::TParams params;
  dataset.AddParamDescription("Book", 3, params);
  dataset.AddParamDescription("Page", 9, params);
  ASSERT_EQ(2, params.Count());
  EXPECT_EQ(pw::TParamType::ptInputOutput, params[0].ParamType);
  EXPECT_EQ(pw::TParamType::ptUnknown, params[1].ParamType);
  EXPECT_EQ("Page", params[1].Name);
}

// Four rows, two of them with a special job: row 2 has a null _Page for the bookmark's null byte,
// and rows 3 and 4 share _Link 2 and _Sort 1, so that an index on those columns has equal keys.
// Several tests also rely on the _ID values running from 1 to 4 without a gap.
class DataSetOnDisk : public ::testing::Test {
 protected:
  DataSetOnDisk() {
    db.Run("INSERT INTO Contents (_ID, _Book, _Chapter, _Page, _Title, _Link, _Sort) "
           "VALUES (1, 'Help', 'Main', 'Grid', 'The grid', 0, 1)");
    db.Run("INSERT INTO Contents (_ID, _Book, _Chapter, _Page, _Title, _Link, _Sort) "
           "VALUES (2, 'Help', 'Main', NULL, 'Main form', 0, 2)");
    db.Run("INSERT INTO Contents (_ID, _Book, _Chapter, _Page, _Title, _Link, _Sort) "
           "VALUES (3, 'Help', 'Diary', 'Day', 'A day', 2, 1)");
    db.Run("INSERT INTO Contents (_ID, _Book, _Chapter, _Page, _Title, _Link, _Sort) "
           "VALUES (4, 'Help', 'Diary', 'Week', 'A week', 2, 1)");
  }

  ManualDatabase db;
};

TEST_F(DataSetOnDisk, OpensWithFieldsOfTheColumnsAndReadsEveryRowInKeyOrder) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  ASSERT_EQ(8, contents.FieldCount());  // the row id column is hidden
  EXPECT_EQ(TFieldType::ftInteger, contents.FieldByName("_ID")->DataType());
  EXPECT_EQ(TFieldType::ftString, contents.FieldByName("_Title")->DataType());
  EXPECT_EQ(100, contents.FieldByName("_Title")->Size());
  EXPECT_EQ(TFieldType::ftBoolean, contents.FieldByName("_Developer")->DataType());
  // Field numbers count from 1 in column order, and the hidden row id column does not shift them.
  EXPECT_EQ(1, contents.FieldByName("_ID")->FieldNo());
  EXPECT_EQ(8, contents.FieldByName("_Developer")->FieldNo());
  EXPECT_EQ((std::vector<std::string>{"1|The grid", "2|Main form", "3|A day", "4|A week"}),
            Walk(contents, {"_ID", "_Title"}));
  EXPECT_EQ(4, contents.RecordCount());
  EXPECT_TRUE(contents.CanModify());
}

TEST_F(DataSetOnDisk, MovingPastTheLastRowReportsTheEndAndRecNoStaysZero) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  EXPECT_EQ(1, contents.FieldByName("_ID")->AsInteger());
  // RecNo stays 0 on whichever row is current, because no sequence field has been set.
  EXPECT_EQ(0, contents.RecNo());
  contents.Next();
  EXPECT_EQ(2, contents.FieldByName("_ID")->AsInteger());
  EXPECT_EQ(0, contents.RecNo());
  // MoveBy returns how many rows it really moved. From row 2 it goes 2 rows to row 4, and being on
  // the last row is not yet Eof. The next attempt moves 0 rows and sets Eof.
  EXPECT_EQ(2, contents.MoveBy(2));
  EXPECT_EQ(4, contents.FieldByName("_ID")->AsInteger());
  EXPECT_FALSE(contents.Eof());
  EXPECT_EQ(0, contents.MoveBy(1));
  EXPECT_TRUE(contents.Eof());
  // The engine cursor is now past the last row while the dataset still shows row 4. Prior has to
  // make up for that difference and go to row 3, not back onto row 4.
  EXPECT_TRUE(contents.Cursor()->GetEOF());
  EXPECT_EQ(4, contents.FieldByName("_ID")->AsInteger());
  contents.Prior();
  EXPECT_EQ(3, contents.FieldByName("_ID")->AsInteger());
  contents.First();
  // The same at the other end: a move before the first row counts 0, sets Bof and leaves row 1
  // current.
  EXPECT_EQ(0, contents.MoveBy(-1));
  EXPECT_TRUE(contents.Bof());
  EXPECT_EQ(1, contents.FieldByName("_ID")->AsInteger());
}

TEST_F(DataSetOnDisk, AnEmptyTableOpensEmpty) {
  TableDataSet tags(db.database, "Tags");
  tags.Open();
  EXPECT_TRUE(tags.IsEmpty());
  EXPECT_EQ(0, tags.RecordCount());
  // With no record, a field can still be read and is null, and the bookmark is an empty vector.
  // Code that keeps bookmarks has to allow for that.
  EXPECT_TRUE(tags.FieldByName("_Code")->IsNull());
  EXPECT_TRUE(tags.GetBookmark().empty());
}

// ---- Bookmarks

TEST_F(DataSetOnDisk, APrimaryKeyBookmarkIsTheNullByteAndTheInteger) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  ASSERT_EQ("__PrimaryKey", contents.Cursor()->GetActiveIndexName());
  // One null byte and a four-byte integer make 5. The primary key is unique, so no row id is
  // added, unlike in the bookmarks of the Codes, ByCode and Parent indexes.
  EXPECT_EQ(5, contents.BookmarkSize);
  contents.Next();
  const pw::TBookmark bookmark = contents.GetBookmark();
  // The dataset is on row 2: a null byte of 0, then the integer 2 with its lowest byte first.
  EXPECT_EQ((pw::TBookmark{0, 2, 0, 0, 0}), bookmark);
}

TEST_F(DataSetOnDisk, AVaryingTextIndexTakesItsDataSizePerColumnThenTheRowID) {
  TableDataSet contents(db.database, "Contents", "Codes");
  contents.Open();
  // Three VarChar(40) columns of data size 42, then the row id.
  ASSERT_EQ(3 * 42 + 4, contents.BookmarkSize);
  // Row 2 is the one with a null _Page, so its bookmark shows both values of the null byte.
  ASSERT_TRUE(contents.Locate("_ID", 2, {}));
  const pw::TBookmark bookmark = contents.GetBookmark();
  ASSERT_EQ(130u, bookmark.size());
  // Each column has a slot of 42 bytes: the null byte, up to 40 characters and a terminating zero.
  // The slots start at 0, 42 and 84, their texts one byte later at 1 and 43, and the row id
  // follows at 126.
  EXPECT_EQ(0, bookmark[0]);
  EXPECT_EQ("Help", std::string(reinterpret_cast<const char*>(&bookmark[1])));
  EXPECT_EQ(0, bookmark[42]);
  EXPECT_EQ("Main", std::string(reinterpret_cast<const char*>(&bookmark[43])));
  EXPECT_EQ(1, bookmark[84]);  // the null _Page
  EXPECT_NE(0, pw::LoadLE<std::int32_t>(&bookmark[126]));  // the row id
}

TEST_F(DataSetOnDisk, AFixedTextIndexTakesTwoBytesMoreThanItsLengthThenTheRowID) {
  db.Run("INSERT INTO Tags (_ID, _Code) VALUES (1, 'ab')");
  TableDataSet tags(db.database, "Tags", "ByCode");
  tags.Open();
  // The length of 6 with the null byte and the terminator gives 8, and the row id adds 4, which
  // makes 12.
  EXPECT_EQ(6 + 2 + 4, tags.BookmarkSize);
  const pw::TBookmark bookmark = tags.GetBookmark();
  ASSERT_EQ(12u, bookmark.size());
  EXPECT_EQ(0, bookmark[0]);
  // The text is shorter than the column, so just its two characters are compared and the bytes
  // after them are left open.
  EXPECT_EQ(0, std::memcmp(&bookmark[1], "ab", 2));
}

TEST_F(DataSetOnDisk, BookmarksCompareByKeyThenByRowIDAndEmptyOnesLast) {
  TableDataSet contents(db.database, "Contents", "Parent");
  contents.Open();
  // Parent orders by _Link, _Sort: 1 (0,1), 2 (0,2), then 3 and 4 both (2,1).
  std::vector<pw::TBookmark> marks;
  // Visits the rows in the order of the Parent index, so marks[0] to marks[3] belong to rows 1 and
  // 2 and then the two with equal keys.
  for (contents.First(); !contents.Eof(); contents.Next()) marks.push_back(contents.GetBookmark());
  ASSERT_EQ(4u, marks.size());
  const pw::TBookmark none;
  // An empty bookmark equals another empty one and sorts after a real one, whichever side it is
  // passed on.
  EXPECT_EQ(0, contents.CompareBookmarks(none, none));
  EXPECT_EQ(1, contents.CompareBookmarks(none, marks[0]));
  EXPECT_EQ(-1, contents.CompareBookmarks(marks[0], none));
  EXPECT_EQ(-1, contents.CompareBookmarks(marks[0], marks[1]));
  EXPECT_EQ(1, contents.CompareBookmarks(marks[2], marks[1]));
  EXPECT_EQ(0, contents.CompareBookmarks(marks[3], marks[3]));
  // Equal keys: the smaller row id first.
  const std::int32_t id2 = pw::LoadLE<std::int32_t>(&marks[2][10]);
  const std::int32_t id3 = pw::LoadLE<std::int32_t>(&marks[3][10]);
  ASSERT_NE(id2, id3);
  // The expected sign is worked out from the ids read above, so the test does not depend on which
  // of the two rows got the smaller id.
  EXPECT_EQ(id2 < id3 ? -1 : 1, contents.CompareBookmarks(marks[2], marks[3]));
}

TEST_F(DataSetOnDisk, GotoBookmarkReturnsToTheRowAndADeletedRowsBookmarkIsNotValid) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  contents.Next();
  contents.Next();
  const pw::TBookmark third = contents.GetBookmark();
  contents.First();
  EXPECT_TRUE(contents.BookmarkValid(third));
  contents.GotoBookmark(third);
  EXPECT_EQ(3, contents.FieldByName("_ID")->AsInteger());
  // Deletes the row the bookmark names. The bookmark is still well formed, but its key leads to no
  // row, so BookmarkValid must now say no.
  contents.Delete();
  EXPECT_FALSE(contents.BookmarkValid(third));
  EXPECT_EQ(3, contents.RecordCount());
}

TEST_F(DataSetOnDisk, ForgedBookmarksAreRefused) {
  TableDataSet contents(db.database, "Contents", "Codes");
  contents.Open();
  // Codes orders by book, chapter and page, so the first row is Help, Diary, Day, which is row 3.
  // That is why the last check of this test expects 3 and not 1.
  const pw::TBookmark good = contents.GetBookmark();
  ASSERT_EQ(130u, good.size());
  auto forged = [&](std::size_t at, std::uint8_t byte) {
    pw::TBookmark b = good;
    b[at] = byte;
    return b;
  };
  pw::TBookmark unterminated = good;
  // Fills bytes 1 to 41, the whole text part of the first slot. Without a zero there, a reader
  // that trusted the text to end would run on into the second column, which starts at 42.
  std::memset(&unterminated[1], 'x', 41);  // no end to the first text inside its slot
  const std::vector<pw::TBookmark> bad = {
      pw::TBookmark(good.begin(), good.end() - 1),  // one byte short
      [&] { pw::TBookmark b = good; b.push_back(0); return b; }(),
      forged(0, 2),  // a null byte that is neither 0 nor 1
      forged(42, 0xFF),
      unterminated,
  };
  // The three ways in treat a malformed bookmark differently: BookmarkValid answers false without
  // raising, while CompareBookmarks and GotoBookmark raise an error.
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(contents.BookmarkValid(bad[i]));
    EXPECT_EQ("Invalid bookmark", DatasetErrorOf([&] { contents.CompareBookmarks(bad[i], good); }));
    EXPECT_EQ("Invalid bookmark", DatasetErrorOf([&] { contents.GotoBookmark(bad[i]); }));
  }
  // A well-formed key of no row is simply not found.
  pw::TBookmark absent = good;
  // Turns "Help" into "Zelp". The layout stays correct, so this is an ordinary key without a row
  // and not a malformed bookmark.
  absent[1] = 'Z';
  EXPECT_FALSE(contents.BookmarkValid(absent));
  // After the refusals the dataset must still be able to follow a good bookmark.
  contents.GotoBookmark(good);
  EXPECT_EQ(3, contents.FieldByName("_ID")->AsInteger());
}

TEST_F(DataSetOnDisk, ARecordBufferNamingNoRowReadsNothingAndTakesNothing) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  ASSERT_EQ(1, contents.FieldByName("_ID")->AsInteger());
  pw::TRecordBuffer buffer = contents.ActiveBuffer();
  // The record buffer starts with a 32-bit number that tells which row it stands for. The test
  // overwrites it, so the original is kept to put back at the end.
  const std::int32_t own = pw::LoadLE<std::int32_t>(buffer);
  // A negative number, one beyond the few rows there are, and the largest positive value, which
  // would overflow if it were increased or multiplied.
  for (std::int32_t forged : {-1, 4096, 0x7FFFFFFF}) {
    SCOPED_TRACE(forged);
    pw::StoreLE<std::int32_t>(buffer, forged);
    EXPECT_TRUE(contents.FieldByName("_ID")->IsNull());
    EXPECT_EQ(nullptr, contents.RowOf(buffer));
    // Reading gives null, but Edit has to raise, since there is no row to change. The state must
    // still be dsBrowse afterwards, or the dataset would be left in an edit without a record.
    EXPECT_EQ("Invalid record buffer", DatasetErrorOf([&] { contents.Edit(); }));
    EXPECT_EQ(pw::TDataSetState::dsBrowse, contents.State());
  }
  pw::StoreLE<std::int32_t>(buffer, own);
  EXPECT_EQ(1, contents.FieldByName("_ID")->AsInteger());
}

// ---- Editing

TEST_F(DataSetOnDisk, EditPostInsertAndDeleteReachTheTableFiles) {
  {
    // The dataset is confined to this block so that it is closed before the session it belongs to
    // is ended below.
    TableDataSet contents(db.database, "Contents");
    contents.Open();
    ASSERT_TRUE(contents.Locate("_ID", 2, {}));
    contents.Edit();
    contents.FieldByName("_Title")->SetAsString("Main window");
    contents.Post();
    EXPECT_EQ("Main window", contents.FieldByName("_Title")->AsString());

    contents.Append();
    contents.FieldByName("_ID")->SetAsInteger(5);
    contents.FieldByName("_Book")->SetAsString("Help");
    contents.FieldByName("_Title")->SetAsString("Added");
    contents.Post();
    // After Post the new record is the current one, and RecordCount includes it at once.
    EXPECT_EQ(5, contents.FieldByName("_ID")->AsInteger());
    EXPECT_EQ(5, contents.RecordCount());

    ASSERT_TRUE(contents.Locate("_ID", 1, {}));
    contents.Delete();
    // After deleting row 1 the dataset moves on to the row that followed it. That leaves 2, 3, 4
    // and 5, which makes four rows.
    EXPECT_EQ(2, contents.FieldByName("_ID")->AsInteger());
    EXPECT_EQ(4, contents.RecordCount());

    contents.Edit();
    contents.FieldByName("_Title")->SetAsString("Dropped");
    // Cancel brings back the title posted earlier in this block, not the one the fixture inserted.
    contents.Cancel();
    EXPECT_EQ("Main window", contents.FieldByName("_Title")->AsString());
  }
  // A new engine and session read the files.
  db.session.reset();
  TKVNEngineManager engine;
  engine.Settings().SetConfigPath(db.setup.folder.Path());
  // The session keeps a pointer to the engine, so the engine is declared first and destroyed last.
  TKVNLocalSessionManager session(&engine, false);
  session.OpenSession("HOST:101", "Again", "");
  session.Login("Administrator", kAdminPassword);
  auto& again = dynamic_cast<TKVNLocalDatabaseManager&>(*session.OpenDatabase("Manual"));
  TableDataSet contents(&again, "Contents");
  contents.Open();
  EXPECT_EQ((std::vector<std::string>{"2|Main window", "3|A day", "4|A week", "5|Added"}),
            Walk(contents, {"_ID", "_Title"}));
}

TEST_F(DataSetOnDisk, OldValuesShowTheRowAsItWasBeforeTheEdit) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  contents.Edit();
  contents.FieldByName("_Title")->SetAsString("Changed");
  // The field itself already holds "Changed". OldValue goes on giving the row as it was when Edit
  // was called, and it cannot be set from outside, even in edit state.
  EXPECT_EQ("The grid", contents.FieldByName("_Title")->OldValue().AsString());
  EXPECT_EQ("Field '_Title' cannot be modified", DatasetErrorOf([&] {
              contents.SetOldValue(contents.FieldByName("_Title"), pw::Variant("x"));
            }));
  contents.Cancel();
}


TEST_F(DataSetOnDisk, FieldsTakeValuesOnlyInEditStatesAndReadOnlyFieldsNever) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  pw::TField* title = contents.FieldByName("_Title");
  EXPECT_EQ("Table is not in edit or insert mode", DatasetErrorOf([&] { title->SetAsString("x"); }));
  // The flag is set while browsing and tested in edit state, because outside of it the message
  // about the state would come first and hide the one about the field.
  title->ReadOnly = true;
  contents.Edit();
  EXPECT_EQ("Field '_Title' cannot be modified", DatasetErrorOf([&] { title->SetAsString("x"); }));
  contents.Cancel();
  EXPECT_EQ("The grid", title->AsString());
}

TEST_F(DataSetOnDisk, ARequiredFieldLeftEmptyStopsThePostBeforeTheTable) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  // Required is set on the field object alone, as the table itself accepts a null title. The
  // refusal therefore comes from the dataset's own check.
  contents.FieldByName("_Title")->Required = true;
  contents.Append();
  contents.FieldByName("_ID")->SetAsInteger(9);
  EXPECT_EQ("Field '_Title' must have a value", DatasetErrorOf([&] { contents.Post(); }));
  // The failed Post keeps the insert open with the values entered so far, so the user can fill in
  // the title. Cancel is needed to give the record up, and the count is then still 4.
  EXPECT_EQ(pw::TDataSetState::dsInsert, contents.State());
  EXPECT_EQ(9, contents.FieldByName("_ID")->AsInteger());
  contents.Cancel();
  EXPECT_EQ(4, contents.RecordCount());
}

TEST_F(DataSetOnDisk, AFailedPostKeepsTheRecordInItsEditState) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  contents.Append();
  // The key 2 is taken, so this Post passes the dataset's checks and fails in the engine, with an
  // EKVNError.
  contents.FieldByName("_ID")->SetAsInteger(2);  // the primary key of an existing row
  contents.FieldByName("_Title")->SetAsString("Twice");
  bool engine_error = false;
  try {
    contents.Post();
  } catch (const EKVNError&) {
    engine_error = true;
  }
  EXPECT_TRUE(engine_error);
  EXPECT_EQ(pw::TDataSetState::dsInsert, contents.State());
  EXPECT_EQ("Twice", contents.FieldByName("_Title")->AsString());
  // The same pending record is corrected and posted again. The title entered before the failure
  // must still be in it, as the query below finds "6|Twice".
  contents.FieldByName("_ID")->SetAsInteger(6);
  contents.Post();
  EXPECT_EQ((std::vector<std::string>{"6|Twice"}),
            db.Select("SELECT _ID, _Title FROM Contents WHERE _ID = 6"));
}

TEST_F(DataSetOnDisk, DeletingTheLastRowsLeavesTheNewLastRowThenNothing) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  // Deleting the last row has no following row to move to, so the one before it becomes current: 4
  // goes and 3 is shown, then 2, then 1. The Delete after the loop removes row 1 and leaves the
  // dataset empty.
  for (int expected : {3, 2, 1}) {
    contents.Last();
    contents.Delete();
    EXPECT_EQ(expected, contents.FieldByName("_ID")->AsInteger());
  }
  contents.Delete();
  EXPECT_TRUE(contents.IsEmpty());
  EXPECT_EQ(0, contents.RecordCount());
}

TEST_F(DataSetOnDisk, CopyOnAppendStartsTheNewRecordFromTheCurrentOne) {
  TableDataSet contents(db.database, "Contents");
  contents.CopyOnAppend = true;
  contents.Open();
  contents.Next();
  // Despite its name, CopyOnAppend works for Insert as well. The new record takes over the values
  // of row 2, and OldValue gives the copied title too, not a null.
  contents.Insert();
  EXPECT_EQ("Main form", contents.FieldByName("_Title")->AsString());
  EXPECT_EQ("Main form", contents.FieldByName("_Title")->OldValue().AsString());
  // The copied key is that of row 2 and would be refused as a duplicate, so the new record needs
  // an _ID of its own. _Link 0 and _Sort 2 in the query result show that the other columns were
  // copied.
  contents.FieldByName("_ID")->SetAsInteger(7);
  contents.Post();
  EXPECT_EQ((std::vector<std::string>{"7|Main form|0|2"}),
            db.Select("SELECT _ID, _Title, _Link, _Sort FROM Contents WHERE _ID = 7"));
}

TEST_F(DataSetOnDisk, ASequenceFieldMustBeAnInteger) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  EXPECT_FALSE(contents.IsSequenced());
  EXPECT_EQ("A sequence field must have an Integer field type",
            DatasetErrorOf([&] { contents.SetSequenceField("_Title"); }));
  EXPECT_NE("(nothing raised)", DatasetErrorOf([&] { contents.SetSequenceField("_Nothing"); }));
  contents.SetSequenceField("_Sort");
  EXPECT_TRUE(contents.IsSequenced());
  // With a sequence field set, RecNo is the value of that field in the current row, here the _Sort
  // of row 1, and no longer the fixed 0.
  EXPECT_EQ(1, contents.RecNo());
  int asked = 0;
  contents.SequenceHandler = [&](TKVNDataSet*, int rec_no) { asked = rec_no; };
  // Setting the number is passed to SequenceHandler, which has to do the renumbering. Here it just
  // records the 3 it was given.
  contents.SetRecNo(3);
  EXPECT_EQ(3, asked);
}


// Calls the record-level methods that the dataset's own navigation is built on, to check where the
// engine cursor stands after each call. If it were one row off, later reads in the other direction
// would skip or repeat a row.
TEST_F(DataSetOnDisk, TheNextRecordFromTheStartIsTheFirstRowAndTheCursorStaysOnIt) {
  TableDataSet contents(db.database, "Contents");
  contents.Open();
  TKVNCursor& cursor = *contents.Cursor();
  std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
  // Reads the _ID of the row under the engine cursor into a row of its own, independent of the
  // dataset's buffers and its current record.
  auto cursor_id = [&] {
    cursor.GetCurrentRow(*row, false);
    return row->RowValues().Value(1)->AsInteger();
  };
  pw::TRecordBuffer buffer = contents.TempBuffer();
  // Puts the cursor before the first row and not on it, so the first gmNext yields row 1 and the
  // second row 2. InternalLast likewise goes past the last row, and gmPrior from there yields row
  // 4.
  contents.InternalFirst();
  ASSERT_TRUE(cursor.AtBOF());
  EXPECT_EQ(pw::TGetResult::grOK, contents.GetRecord(buffer, pw::TGetMode::gmNext, false));
  EXPECT_EQ(1, cursor_id());
  EXPECT_EQ(pw::TGetResult::grOK, contents.GetRecord(buffer, pw::TGetMode::gmNext, false));
  EXPECT_EQ(2, cursor_id());
  EXPECT_EQ(pw::TGetResult::grOK, contents.GetRecord(buffer, pw::TGetMode::gmCurrent, false));
  contents.InternalLast();
  ASSERT_TRUE(cursor.AtEOF());
  EXPECT_EQ(pw::TGetResult::grOK, contents.GetRecord(buffer, pw::TGetMode::gmPrior, false));
  EXPECT_EQ(4, cursor_id());
  // From row 4 there is nothing further: the cursor goes to the end and stays there, and asking
  // for the current record then gives grEOF as well.
  EXPECT_EQ(pw::TGetResult::grEOF, contents.GetRecord(buffer, pw::TGetMode::gmNext, false));
  EXPECT_TRUE(cursor.AtEOF());
  EXPECT_EQ(pw::TGetResult::grEOF, contents.GetRecord(buffer, pw::TGetMode::gmCurrent, false));
}

}  // namespace
}  // namespace kvn::testing
