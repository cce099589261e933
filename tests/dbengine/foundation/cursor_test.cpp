/*
 * Tests a cursor base class through FakeCursor, a small implementation over a vector of people
 * whose moves only change a position and two edge flags. Rows flow from that vector through GetRow
 * into a cursor row, and from there into key values, stream bytes and filter decisions. Columns
 * are numbered in three ways: index definitions count from 1 with the hidden RowID as 1, row
 * values count from 0 with RowID as 0, and mapped positions count from 0 without RowID. B is
 * therefore 3, 2 and 1.
 */
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "tests/dbengine/foundation/error_code_support.h"
#include "tests/dbengine/foundation/row_test_support.h"

namespace kvn {
namespace {

using testing::FakeTable;

// The hidden RowID comes first, and the order of these calls sets the numbers that the index
// definitions and GetRow use, so a column put before another shifts them.
std::unique_ptr<FakeTable> PeopleTable() {
  auto table = std::make_unique<FakeTable>();
  table->Add("RowID", kTypeInteger, 0, 0).hidden = true;
  table->Add("A", kTypeCharacter, kSubTypeVarying, 10);
  table->Add("B", kTypeInteger, 0, 0);
  table->Add("Notes", kTypeLargeObject, kSubTypeClob, 0);
  return table;
}

struct Person {
  std::string a;
  std::int32_t b;
};

// A cursor over rows held in a vector, moving as the engine's navigators do: a move off either
// end leaves the edge row current and sets BOF or EOF.
class FakeCursor : public TKVNCursor {
 public:
  explicit FakeCursor(std::vector<Person> people, bool read_only = false)
      : TKVNCursor("People", false, read_only, PeopleTable()), people_(std::move(people)) {
    // The row is made after the columns are built, and CurrentRow is set before FirstRow, whose
    // skip over rejected rows works on the current row. CurrentRow only borrows the row that
    // own_row_ holds.
    BuildColumns();
    own_row_ = CreateRow();
    CurrentRow = own_row_.get();
    FirstRow();
  }
  std::int32_t position = 0;
  bool bof = false;
  bool eof = false;
  std::int32_t rows_read = 0;
  std::vector<Person> people_;

  // Stands on the row at that position with neither flag set.
  void Goto(std::int32_t to) {
    position = to;
    bof = eof = people_.empty();
  }
  std::int32_t Last() const { return static_cast<std::int32_t>(people_.size()) - 1; }

  bool GetBOF() override { return bof; }
  bool GetEOF() override { return eof; }
  bool GetRanged() override { return false; }
  TKVNKeyValues* GetRangeStartValues() override { return nullptr; }
  TKVNKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetFiltered() override { return static_cast<bool>(RowFilter); }
  double GetFilterTime() override { return 0; }
  std::int32_t GetRowID() override { return position + 1; }
  bool SetToRowID(std::int32_t row_id) override {
    // Row ids are positions plus one, so this undoes GetRowID; if the filter rejects that row, the
    // cursor may end on another and the answer is false.
    Goto(row_id - 1);
    return SkipRejectedRows(0);
  }
  std::int32_t GetRowCount() override { return static_cast<std::int32_t>(people_.size()); }
  std::int32_t GetTotalRowCount() override { return GetRowCount(); }
  void GetRow(TKVNCursorRow& row) override {
    ++rows_read;
    if (people_.empty()) {
      row.Clear();
      return;
    }
    const Person& person = people_.at(static_cast<std::size_t>(position));
    row.RowID = position + 1;
    row.RowValues().Value(0)->SetAsInteger(position + 1);
    row.RowValues().Value(1)->SetAsString(person.a);
    row.RowValues().Value(2)->SetAsInteger(person.b);
    // Loading isn't an edit: without this, the values set above would count as modified.
    row.RowValues().ClearModified();
  }
  void NextRow() override {
    // Goto clears both flags, so stepping away from an edge ends BOF or EOF; a step past the last
    // row keeps the position and sets only EOF.
    if (position < Last())
      Goto(position + 1);
    else
      eof = true;
  }
  void PriorRow() override {
    if (position > 0)
      Goto(position - 1);
    else
      bof = true;
  }
  void ReadBlob(std::int32_t, std::int32_t, bool, TKVNMemoryStream&) override {}
  void WriteBlob(bool, std::int32_t&, std::int32_t&, std::int32_t, TKVNMemoryStream&) override {}
  void EvaluateRowExpr(TKVNExpr*, TKVNRowValues&, TKVNValue&) override {}
  bool FirstRow() override {
    Goto(0);
    return SkipRejectedRows(1);
  }
  bool LastRow() override {
    Goto(Last());
    // The 2 makes the skip look backward first, since nothing lies after the last row.
    return SkipRejectedRows(2);
  }
  bool Refresh() override { return false; }
  void GetCurrentRow(TKVNCursorRow& row, bool) override { GetRow(row); }
  // Changes, searches, ranges, filters, streams and cached updates are the implementations'
  // own; these tests don't reach them.
  bool InsertRow(TKVNCursorRow&) override { return false; }
  bool UpdateRow(TKVNCursorRow&) override { return false; }
  bool DeleteRow(TKVNCursorRow&) override { return false; }
  void CancelRow(TKVNCursorRow&) override {}
  void Flush() override {}
  bool SetToBookmark(TKVNKeyValues&) override { return false; }
  bool SetToSequence(std::int32_t) override { return false; }
  bool SetToRowValues(TKVNRowValues&) override { return false; }
  bool LocateRow(const TKVNMappedCursorColumns&, const TKVNValues&, bool,
                 std::int32_t) override {
    return false;
  }
  bool FindKey(TKVNKeyValues&, bool, bool) override { return false; }
  void SetRange(TKVNKeyValues&, TKVNKeyValues&) override {}
  void CancelRange() override {}
  void SetSequenceRange(std::int32_t, std::int32_t) override {}
  void CancelSequenceRange() override {}
  std::int32_t CreateFilter(const std::string&, bool, bool, bool) override { return 0; }
  void DropFilter(std::int32_t) override {}
  void ActivateFilter(std::int32_t) override {}
  void DeactivateFilter(std::int32_t) override {}
  void LoadFromStream(TKVNStream&, std::int32_t) override {}
  void SaveToStream(TKVNStream&, bool) override {}
  void Empty(bool) override {}
  TKVNCursor* StartCachedUpdates() override { return nullptr; }
  void ApplyCachedUpdates(bool) override {}
  void CancelCachedUpdates() override {}

 private:
  std::unique_ptr<TKVNCursorRow> own_row_;
};

using testing::ErrorCodeOf;

TEST(CursorRow, StreamRoundTripsWithItsModifiedFlags) {
  FakeCursor cursor({{"Ann", 3}});
  TKVNCursorRow& row = *cursor.CurrentRow;
  cursor.GetRow(row);
  row.State = 2;
  row.Attributes[0] = 11;
  row.Attributes[2] = 33;
  row.RowValues().Value(2)->SetAsInteger(4);
  TKVNMemoryStream stream;
  row.SaveToStreamEx(stream, true);
  std::int32_t row_size = cursor.TableColumns().RowSize();
  // The fixed head is 17 bytes: a four-byte row id, one byte of state and three four-byte
  // attributes, at offsets 5, 9 and 13. The flagged form adds four bytes, and the table has four
  // columns. The byte checks below expect the low byte first.
  ASSERT_EQ(stream.GetSize(), 17 + (row_size - 17) + 4);
  EXPECT_EQ(stream.GetMemory()[0], 1);   // row id
  EXPECT_EQ(stream.GetMemory()[4], 2);   // state
  EXPECT_EQ(stream.GetMemory()[5], 11);  // first attribute
  EXPECT_EQ(stream.GetMemory()[13], 33);

  auto copy = cursor.CreateRow();
  stream.SetPosition(0);
  copy->LoadFromStreamEx(stream, true);
  EXPECT_EQ(copy->RowID, 1);
  EXPECT_EQ(copy->State, 2);
  EXPECT_EQ(copy->Attributes[2], 33);
  EXPECT_EQ(copy->RowValues().Value(1)->AsString(), "Ann");
  EXPECT_EQ(copy->RowValues().Value(2)->AsInteger(), 4);
  EXPECT_FALSE(copy->RowValues().RowValue(1)->Modified());
  EXPECT_TRUE(copy->RowValues().RowValue(2)->Modified());

  // Without the flags nothing follows the row, and nothing loads as modified.
  TKVNMemoryStream plain;
  row.SaveToStream(plain);
  EXPECT_EQ(plain.GetSize(), row_size);
  plain.SetPosition(0);
  // The copy still has B marked from the load before, so this load must clear the mark itself.
  copy->LoadFromStream(plain);
  EXPECT_FALSE(copy->RowValues().RowValue(2)->Modified());
}

class CursorIndexTest : public ::testing::Test {
 protected:
  CursorIndexTest() : cursor({{"Ann", 3}, {"bob", 5}, {"Cy", 7}}) {
    // These take positions 0, 1 and 2 in the list. The text index stands first, so choosing a
    // default has something to pass over; ByA sorts by A without case, then by B descending.
    cursor.Indexes().push_back({"ByText", kIndexText, false, {{2, 0, false}}});
    cursor.Indexes().push_back({"ByA", kIndexNormal, false, {{2, kCaseInsensitiveBit, false}, {3, 0, true}}});
    cursor.Indexes().push_back({"ByB", kIndexUnique, false, {{3, 0, false}}});
  }
  FakeCursor cursor;
};

TEST_F(CursorIndexTest, SetActiveIndexIgnoresPositionsOutsideTheListAndTheCurrentOne) {
  for (std::int32_t position : {-1, 3, 99}) {
    cursor.SetActiveIndex(position);
    EXPECT_EQ(cursor.GetActiveIndex(), -1);
  }
  cursor.SetActiveIndex(2);
  EXPECT_EQ(cursor.GetActiveIndexName(), "ByB");
  EXPECT_TRUE(cursor.NotPrimaryKey());
  ASSERT_EQ(cursor.BookmarkColumns().size(), 1u);
  EXPECT_EQ(cursor.CurrentRow->BookmarkValues().Count(), 1);
  // An active index can't be turned off with -1: it counts as outside the list.
  cursor.SetActiveIndex(-1);
  EXPECT_EQ(cursor.GetActiveIndex(), 2);
}

TEST_F(CursorIndexTest, ActiveIndexByName) {
  // No primary key: an empty name takes the first normal index.
  cursor.SetActiveIndexName("");
  EXPECT_EQ(cursor.GetActiveIndexName(), "ByA");
  cursor.SetActiveIndexName("byb ");
  EXPECT_EQ(cursor.GetActiveIndex(), 2);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetActiveIndexName("Missing"); }), 401);
  EXPECT_EQ(cursor.GetActiveIndex(), 2);
  // The primary key is last in the list, at 3, and still wins over ByA at 1.
  cursor.Indexes().push_back({"Key", kIndexPrimaryKey, false, {{3, 0, false}}});
  cursor.SetActiveIndexName("");
  EXPECT_EQ(cursor.GetActiveIndexName(), "Key");
  EXPECT_FALSE(cursor.NotPrimaryKey());

  FakeCursor text_only({{"Ann", 3}});
  text_only.Indexes().push_back({"ByText", kIndexText, false, {{2, 0, false}}});
  text_only.SetActiveIndexName("");
  EXPECT_EQ(text_only.GetActiveIndex(), -1);
}

TEST_F(CursorIndexTest, RowKeyValuesFollowTheActiveIndex) {
  TKVNCursorRow& row = *cursor.CurrentRow;
  cursor.GetRow(row);
  // With no active index there are no key columns, whatever count is asked for; with ByA the 5 is
  // cut to its two columns.
  cursor.GetRowKeyValues(row, 5);
  EXPECT_EQ(row.KeyValues().Count(), 0);
  cursor.SetActiveIndex(1);
  cursor.GetRowKeyValues(row, 5);
  ASSERT_EQ(row.KeyValues().Count(), 2);
  EXPECT_EQ(row.KeyValues().Value(0)->AsString(), "Ann");
  EXPECT_EQ(row.KeyValues().Value(1)->AsInteger(), 3);
  EXPECT_EQ(row.KeyValues().GetColumnCollation(0), kCaseInsensitiveBit);
  EXPECT_TRUE(row.KeyValues().IsColumnDescending(1));
  EXPECT_EQ(row.KeyValues().GetRowID(), 1);
  cursor.GetRowKeyValues(row, 1);
  EXPECT_EQ(row.KeyValues().Count(), 1);
  cursor.Indexes().push_back({"Key", kIndexPrimaryKey, false, {{3, 0, false}}});
  cursor.SetActiveIndex(3);
  // Under a primary key index the key carries row id 0, whereas under ByA it held the row's id, 1.
  EXPECT_EQ(row.KeyValues().GetRowID(), 0);
}

TEST_F(CursorIndexTest, ContainedKeysAreTypedLikeTheirColumns) {
  cursor.SetActiveIndex(1);
  // The active index must be set first, since the keys take their number, types and collations
  // from it.
  TKVNContainedCursorKeyValues keys(&cursor);
  ASSERT_EQ(keys.Count(), 2);
  EXPECT_EQ(keys.Value(0)->DataType(), kTypeCharacter);
  EXPECT_EQ(keys.Value(0)->Collation(), kCaseInsensitiveBit);
  EXPECT_EQ(keys.Value(1)->DataType(), kTypeInteger);
  EXPECT_TRUE(keys.IsColumnDescending(1));
  keys.SetRowID(12);
  EXPECT_EQ(keys.GetRowID(), 12);
  keys.Value(0)->SetAsString("ann");
  keys.Value(1)->SetAsInteger(3);
  TKVNCursorRow& row = *cursor.CurrentRow;
  cursor.GetRow(row);
  cursor.GetRowKeyValues(row, -1);
  // The keys match because "ann" equals "Ann" under the case-insensitive collation. Their row ids,
  // 12 and 1, differ, and a compare called this way leaves them out.
  EXPECT_EQ(row.KeyValues().Compare(keys, 0, false), 0);

  TKVNContainedCursorColumnValues located(&cursor, *cursor.MapColumnNames("B;A"));
  ASSERT_EQ(located.Count(), 2);
  EXPECT_EQ(located.Value(0)->DataType(), kTypeInteger);
  EXPECT_EQ(located.Value(1)->DataType(), kTypeCharacter);
}

// A range kept as a copy of a row's key: the copy's values stay its own, so it outlives the
// row's and frees only what it made.
TEST_F(CursorIndexTest, ContainedKeysCopyTheValuesTheyAreGiven) {
  cursor.SetActiveIndex(1);
  TKVNCursorRow& row = *cursor.CurrentRow;
  cursor.GetRow(row);
  cursor.GetRowKeyValues(row, -1);
  auto keys = std::make_unique<TKVNContainedCursorKeyValues>(&cursor);
  TKVNValue* own = keys->Value(0);
  keys->Assign(row.KeyValues());
  // Assign copies into the value objects that the keys already had, so the pointer taken before it
  // stays good.
  EXPECT_EQ(keys->Value(0), own);
  EXPECT_EQ(keys->Value(0)->AsString(), "Ann");
  EXPECT_EQ(keys->Value(1)->AsInteger(), 3);
  EXPECT_EQ(keys->GetRowID(), row.KeyValues().GetRowID());
  // The row moves on to bob while the copy must still say Ann. After the reset the row's own
  // values must still work, which fails if the two shared an object.
  cursor.NextRow();
  cursor.GetRow(row);
  EXPECT_EQ(keys->Value(0)->AsString(), "Ann");
  keys.reset();
  cursor.GetRowKeyValues(row, -1);
  EXPECT_EQ(row.KeyValues().Value(0)->AsString(), "bob");
}

TEST_F(CursorIndexTest, ColumnNamesMapAndFindTheirIndex) {
  EXPECT_EQ(cursor.Columns().size(), 3u);  // the hidden row id isn't a cursor column
  auto mapped = cursor.MapColumnNames("A; B");
  EXPECT_EQ(mapped->Positions, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(ErrorCodeOf([&] { cursor.MapColumnNames("A;Nope"); }), 401);
  // The flag asks for a case-insensitive match on A: ByA fits with it and nothing fits without. An
  // empty column set takes the first normal index, as an empty index name does when there is no
  // primary key.
  EXPECT_EQ(cursor.FindIndexForColumns(*mapped, true), &cursor.Indexes()[1]);
  EXPECT_EQ(cursor.FindIndexForColumns(*mapped, false), nullptr);
  EXPECT_EQ(cursor.FindIndexForColumns(*cursor.MapColumnNames("B"), false), &cursor.Indexes()[2]);
  EXPECT_EQ(cursor.FindIndexForColumns(TKVNMappedCursorColumns{}, false), &cursor.Indexes()[1]);
  cursor.SetActiveIndex(1);
  EXPECT_EQ(cursor.GetActiveIndexColumns()->Positions, mapped->Positions);
}

TEST_F(CursorIndexTest, CurrentRowMatchesUnderTheCollationAndPartialLength) {
  cursor.SetActiveIndex(1);
  auto mapped = cursor.MapColumnNames("A");
  TKVNCursorRow& keys_row = *cursor.CurrentRow;
  // Changes only the buffer, not the stored row. The match with length 0 below fails, which it
  // would not if the buffer's "an" were compared with itself: the call reads "Ann" from the cursor
  // first.
  keys_row.RowValues().Value(1)->SetAsString("an");
  cursor.GetRowKeyValues(keys_row, 1);
  // The partial length counts the two characters of "an", so only the start of "Ann" is compared;
  // 0 asks for the whole value.
  std::int32_t partial = cursor.PartialKeyLength(keys_row.KeyValues());
  EXPECT_EQ(partial, 2);
  EXPECT_TRUE(cursor.CurrentRowMatches(*mapped, keys_row.KeyValues(), true, partial));
  EXPECT_FALSE(cursor.CurrentRowMatches(*mapped, keys_row.KeyValues(), true, 0));

  FakeCursor empty({});
  std::int32_t before = empty.rows_read;
  EXPECT_FALSE(empty.CurrentRowMatches(*empty.MapColumnNames("A"), keys_row.KeyValues(), true, 0));
  EXPECT_EQ(empty.rows_read, before);
}

TEST_F(CursorIndexTest, SkipRejectedRowsMovesToAnAcceptedRow) {
  // The filter looks at the current row, so the skip has to load a row there before it asks.
  cursor.RowFilter = [&](bool& accept) {
    accept = cursor.CurrentRow->RowValues().Value(2)->AsInteger() == 7;
  };
  cursor.Goto(0);
  // False means that the first row looked at was rejected, not that the search failed: the cursor
  // now stands on Cy, and a second call answers true.
  EXPECT_FALSE(cursor.SkipRejectedRows(0));
  EXPECT_EQ(cursor.position, 2);
  EXPECT_TRUE(cursor.SkipRejectedRows(0));
  // Backward first from the second row finds nothing before it, then turns forward.
  cursor.Goto(1);
  EXPECT_FALSE(cursor.SkipRejectedRows(2));
  EXPECT_EQ(cursor.position, 2);
}

// B = 2, 3, 4, 5, 6 with only odd B accepted: a rejected row at each end and between the two
// accepted ones.
TEST(Cursor, AcceptedRowNavigationSkipsRejectedRows) {
  enum class Op { kNext, kPrior, kResync };
  struct Case {
    const char* name;
    bool filtered;
    std::int32_t from;
    Op op;
    std::int32_t to;
    bool kept;  // the answer: the first row looked at was accepted
    bool at_bof;
    bool at_eof;
  };
  // Positions 1 and 3 are the accepted ones. Going next from 3 reaches 4, which is rejected, runs
  // off the end and turns back to 3, with EOF still reported.
  const Case cases[] = {
      {"next passes a rejected row", true, 1, Op::kNext, 3, false, false, false},
      {"next onto an accepted row", true, 0, Op::kNext, 1, true, false, false},
      {"next past the last accepted row comes back at EOF", true, 3, Op::kNext, 3, false, false,
       true},
      {"prior passes a rejected row", true, 3, Op::kPrior, 1, false, false, false},
      {"prior before the first accepted row comes back at BOF", true, 1, Op::kPrior, 1, false,
       true, false},
      {"resync on an accepted row stays", true, 3, Op::kResync, 3, true, false, false},
      {"resync looks forward first", true, 2, Op::kResync, 3, false, false, false},
      {"resync turns back at the end", true, 4, Op::kResync, 3, false, false, true},
      {"without a filter next just moves", false, 3, Op::kNext, 4, true, false, false},
      {"without a filter next at the last row sets EOF", false, 4, Op::kNext, 4, true, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCursor cursor({{"a", 2}, {"b", 3}, {"c", 4}, {"d", 5}, {"e", 6}});
    if (c.filtered) {
      cursor.RowFilter = [&cursor](bool& accept) {
        accept = cursor.CurrentRow->RowValues().Value(2)->AsInteger() % 2 == 1;
      };
    }
    // Goto sets the position without asking the filter, so a case can start on a rejected row.
    cursor.Goto(c.from);
    bool kept = c.op == Op::kNext    ? cursor.NextAcceptedRow()
                : c.op == Op::kPrior ? cursor.PriorAcceptedRow()
                                     : cursor.ResyncAcceptedRow();
    EXPECT_EQ(cursor.position, c.to);
    EXPECT_EQ(kept, c.kept);
    // Turning back from an end goes through Goto, which clears the fake's own flags, so AtBOF and
    // AtEOF can't rest on GetBOF and GetEOF alone.
    EXPECT_EQ(cursor.AtBOF(), c.at_bof);
    EXPECT_EQ(cursor.AtEOF(), c.at_eof);
  }
}

TEST(Cursor, NoAcceptedRowLeavesBothEndsSet) {
  FakeCursor cursor({{"a", 2}, {"b", 4}});
  cursor.RowFilter = [](bool& accept) { accept = false; };
  cursor.Goto(1);
  EXPECT_FALSE(cursor.NextAcceptedRow());
  EXPECT_TRUE(cursor.AtBOF());
  EXPECT_TRUE(cursor.AtEOF());
  // The forward search ends at position 1, the last row, and the backward one runs on to 0.
  EXPECT_EQ(cursor.position, 0);
}

TEST(Cursor, ReadOnlyFilterAndRowLocks) {
  FakeCursor cursor({{"Ann", 3}}, true);
  try {
    cursor.CheckReadOnly();
    FAIL();
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1000);
    EXPECT_NE(std::string(error.what()).find(
                  "An error occurred with the cursor People (An attempt was made to update a "
                  "read-only cursor)"),
              std::string::npos);
  }
  EXPECT_EQ(ErrorCodeOf([&] { cursor.RaiseFilterError("bad"); }), 1001);
  TKVNCursorRow& row = *cursor.CurrentRow;
  // Loads the row so that it carries id 1, the id under which the lock is then found.
  cursor.GetRow(row);
  cursor.LockRow(row);
  EXPECT_TRUE(cursor.IsRowLocked());
  TKVNRowLock* lock = nullptr;
  ASSERT_TRUE(cursor.RowLocks().FindRowLock(1, lock));
  EXPECT_EQ(lock->Owner, &cursor);
  cursor.UnlockRow(row);
  EXPECT_FALSE(cursor.IsRowLocked());
}

TEST(Cursor, InitializeRowCopyMakesANewRowOfTheCurrentData) {
  FakeCursor cursor({{"Ann", 3}});
  auto row = cursor.CreateRow();
  row->Attributes[1] = 9;
  cursor.InitializeRowCopy(*row);
  EXPECT_EQ(row->RowID, 0);
  EXPECT_EQ(row->Attributes[1], 0);
  // The hidden column is reset along with the row id, where GetRow would give 1. The data is kept,
  // and B is marked modified though nothing assigned it here.
  EXPECT_EQ(row->RowValues().Value(0)->AsInteger(), 0);
  EXPECT_EQ(row->RowValues().Value(1)->AsString(), "Ann");
  EXPECT_TRUE(row->RowValues().RowValue(2)->Modified());
}

}  // namespace
}  // namespace kvn
