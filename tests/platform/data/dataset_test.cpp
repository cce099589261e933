// The dataset state machine over the in-memory test dataset: navigation with BOF and EOF,
// editing with its events and states, calculated fields, bookmarks, Locate and Lookup,
// filtering, and the buffer window that data links follow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "platform/data/data_error.h"
#include "platform/data/data_source.h"
#include "platform/data/field_kinds.h"
#include "tests/support/memory_dataset.h"

namespace pw {
namespace {

using ::testing::ElementsAre;
using testing::TMemoryDataSet;

// Gives short state names for the event log; a state without a case here shows as "other".
const char* StateName(TDataSetState s) {
  switch (s) {
    case TDataSetState::dsInactive: return "inactive";
    case TDataSetState::dsBrowse: return "browse";
    case TDataSetState::dsEdit: return "edit";
    case TDataSetState::dsInsert: return "insert";
    case TDataSetState::dsSetKey: return "setkey";
    case TDataSetState::dsCalcFields: return "calc";
    case TDataSetState::dsFilter: return "filter";
    default: return "other";
  }
}

// A people list: ID, Name, Notes (memo), Born (date), Active (Boolean).
class DataSetTest : public ::testing::Test {
 protected:
  // Fills the rows through Append and Post, so IDs 1 to 5 follow the order of the names, and First
  // must then return from the last row. ID is marked as required, which the failed-post test
  // relies on; the small b of bob matters to the Locate tests.
  void SetUp() override {
    ds.AddColumn("ID", TFieldType::ftInteger, 0, true);
    ds.AddColumn("Name", TFieldType::ftString, 20);
    ds.AddColumn("Notes", TFieldType::ftMemo);
    ds.AddColumn("Born", TFieldType::ftDate);
    ds.AddColumn("Active", TFieldType::ftBoolean);
    ds.Open();
    const char* names[] = {"Ann", "bob", "Carl", "Dora", "Eve"};
    for (int i = 0; i < 5; ++i) {
      ds.Append();
      ds.FieldByName("ID")->SetAsInteger(i + 1);
      ds.FieldByName("Name")->SetAsString(names[i]);
      ds.Post();
    }
    ds.First();
  }

  std::string Name() { return ds.FieldByName("Name")->AsString(); }
  // Reads the stored rows directly, with values[1] being the Name column. This neither moves the
  // cursor nor shows an edit that has not been posted.
  std::vector<std::string> AllNames() {
    std::vector<std::string> out;
    for (const auto& row : ds.Rows()) out.push_back(row.values[1] ? row.values[1]->c_str() : "<null>");
    return out;
  }

  // Records every dataset event and every state a data source sees.
  void RecordEvents() {
    // Builds a handler that logs the given name. The name is captured by value, since the handler
    // runs long after this call has returned.
    auto on = [this](const char* name) { return [this, name](TDataSet*) { log.push_back(name); }; };
    ds.BeforeInsert = on("BeforeInsert");
    ds.AfterInsert = on("AfterInsert");
    ds.BeforeEdit = on("BeforeEdit");
    ds.AfterEdit = on("AfterEdit");
    ds.BeforePost = on("BeforePost");
    ds.AfterPost = on("AfterPost");
    ds.BeforeCancel = on("BeforeCancel");
    ds.AfterCancel = on("AfterCancel");
    ds.BeforeDelete = on("BeforeDelete");
    ds.AfterDelete = on("AfterDelete");
    ds.BeforeScroll = on("BeforeScroll");
    ds.AfterScroll = on("AfterScroll");
    ds.OnNewRecord = on("OnNewRecord");
    // Linked before OnStateChange is assigned, so the linking itself is not logged through that
    // handler.
    source.SetDataSet(&ds);
    source.OnStateChange = [this](TDataSource* s) { log.push_back(std::string("state:") + StateName(s->State())); };
  }

  TMemoryDataSet ds;
  TDataSource source;
  std::vector<std::string> log;
};

TEST_F(DataSetTest, NavigatesWithBofAndEof) {
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ("Ann", Name());
  // Four steps from the first row reach the fifth. Standing on the last record is not yet EOF;
  // that takes a further move that finds nothing.
  for (int i = 0; i < 4; ++i) ds.Next();
  EXPECT_EQ("Eve", Name());
  EXPECT_FALSE(ds.Eof());
  ds.Next();  // past the last record: EOF, the record stays
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ("Eve", Name());
  ds.Prior();
  EXPECT_EQ("Dora", Name());
  EXPECT_FALSE(ds.Eof());
  // Last, unlike arriving there by Next, sets EOF at once.
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ("Eve", Name());
  // MoveBy returns the signed number of records really moved. From Eve, -3 leads to bob; from bob,
  // -5 can move just one.
  EXPECT_EQ(-3, ds.MoveBy(-3));
  EXPECT_EQ("bob", Name());
  EXPECT_EQ(-1, ds.MoveBy(-5));  // only one record before
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ("Ann", Name());
  EXPECT_EQ(0, ds.MoveBy(-1));
  // Of the ten steps asked for, four exist between Ann and Eve.
  EXPECT_EQ(4, ds.MoveBy(10));
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(5, ds.RecordCount());
}

TEST_F(DataSetTest, EmptyDataSetIsBothBofAndEof) {
  TMemoryDataSet empty;
  empty.AddColumn("A", TFieldType::ftInteger);
  empty.Open();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Bof());
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(0, empty.MoveBy(1));
  EXPECT_TRUE(empty.FieldByName("A")->IsNull());
  EXPECT_EQ(0, empty.FieldByName("A")->AsInteger());
  // Delete has no record to work on and throws, whereas Edit below turns into an insert.
  EXPECT_THROW(empty.Delete(), EDatabaseError);
  empty.Edit();  // an empty dataset edits by inserting
  EXPECT_EQ(TDataSetState::dsInsert, empty.State());
  empty.FieldByName("A")->SetAsInteger(7);
  empty.Post();
  EXPECT_FALSE(empty.IsEmpty());
  EXPECT_EQ(7, empty.FieldByName("A")->AsInteger());
}

TEST_F(DataSetTest, ClosedDataSetRefusesWork) {
  ds.Close();
  EXPECT_EQ(TDataSetState::dsInactive, ds.State());
  EXPECT_THROW(ds.Next(), EDatabaseError);
  EXPECT_EQ(0, ds.FieldCount());  // default fields go with the cursor
  ds.Open();
  EXPECT_EQ(5, ds.FieldCount());
  EXPECT_EQ("Ann", Name());
  // A named dataset puts its name in front of the error text.
  ds.Name = "People";
  ds.Close();
  try {
    ds.First();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("People: Cannot perform this operation on a closed dataset", e.Message());
  }
}

TEST_F(DataSetTest, EditAndPostFollowTheEventOrder) {
  RecordEvents();
  ds.Next();
  // Drops the scroll events of the Next above, leaving those of the edit.
  log.clear();
  ds.Edit();
  EXPECT_EQ(TDataSetState::dsEdit, ds.State());
  ds.FieldByName("Name")->SetAsString("Bob");
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  // The state changes between each Before and After event: BeforePost still runs in the edit
  // state, while AfterPost already finds the dataset browsing.
  EXPECT_THAT(log, ElementsAre("BeforeEdit", "state:edit", "AfterEdit", "BeforePost", "state:browse",
                               "AfterPost"));
  EXPECT_EQ("Bob", Name());
  // Checks the stored row as well, not just the value the field shows.
  EXPECT_EQ("Bob", AllNames()[1]);
}

TEST_F(DataSetTest, CancelRestoresTheRecordAndAnUnchangedEditCancelsOnScroll) {
  RecordEvents();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Zed");
  ds.Cancel();
  EXPECT_EQ("Ann", Name());
  EXPECT_EQ(TDataSetState::dsBrowse, ds.State());

  ds.Edit();
  log.clear();
  ds.Next();  // nothing modified: the edit is cancelled, not posted
  // The cancel finishes, with its events, before the scroll begins.
  EXPECT_THAT(log, ElementsAre("BeforeCancel", "state:browse", "AfterCancel", "BeforeScroll", "AfterScroll"));
  EXPECT_EQ("bob", Name());

  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Bobby");
  ds.Next();  // modified: posted on the way
  EXPECT_EQ("Carl", Name());
  EXPECT_EQ("Bobby", AllNames()[1]);
}

TEST_F(DataSetTest, InsertPutsTheRecordBeforeTheCurrentOne) {
  RecordEvents();
  ds.MoveBy(2);  // Carl
  log.clear();
  ds.Insert();
  // OnNewRecord runs after the change to the insert state and before AfterInsert, so a handler can
  // fill in default values while the fields are writable.
  EXPECT_THAT(log, ElementsAre("BeforeInsert", "BeforeScroll", "state:insert", "OnNewRecord",
                               "AfterInsert", "AfterScroll"));
  EXPECT_TRUE(ds.FieldByName("Name")->IsNull());
  ds.FieldByName("ID")->SetAsInteger(9);
  ds.FieldByName("Name")->SetAsString("Bea");
  ds.Post();
  // After the post the new record stays current, with Carl, before whom it was inserted, next in
  // line.
  EXPECT_EQ("Bea", Name());
  EXPECT_THAT(AllNames(), ElementsAre("Ann", "bob", "Bea", "Carl", "Dora", "Eve"));
  ds.Next();
  EXPECT_EQ("Carl", Name());

  ds.Insert();
  ds.FieldByName("Name")->SetAsString("dropped");
  ds.Cancel();  // back on the record it was put before
  EXPECT_EQ("Carl", Name());
  EXPECT_EQ(6, ds.RecordCount());

  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(10);
  ds.FieldByName("Name")->SetAsString("Zoe");
  ds.Post();
  EXPECT_EQ("Zoe", AllNames().back());
  // The appended record is the last one, so a step forward meets the end.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
}

TEST_F(DataSetTest, DeleteMovesToTheNextRecord) {
  RecordEvents();
  ds.Next();
  log.clear();
  ds.Delete();
  // No state entry appears, because a delete starts and ends in the browse state. AfterDelete
  // comes before AfterScroll.
  EXPECT_THAT(log, ElementsAre("BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"));
  EXPECT_EQ("Carl", Name());
  ds.Last();
  ds.Delete();  // the last record: its predecessor becomes current
  EXPECT_EQ("Dora", Name());
  EXPECT_THAT(AllNames(), ElementsAre("Ann", "Carl", "Dora"));
  while (!ds.IsEmpty()) ds.Delete();
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
}

TEST_F(DataSetTest, AFailedPostKeepsTheEditState) {
  ds.Insert();
  ds.FieldByName("Name")->SetAsString("Nobody");
  try {
    ds.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("Field 'ID' must have a value", e.Message());
  }
  // A failed post loses nothing: the dataset is still inserting and the typed values remain, so
  // the record can be corrected and posted again.
  EXPECT_EQ(TDataSetState::dsInsert, ds.State());
  EXPECT_EQ("Nobody", Name());

  int calls = 0;
  // The handler steers Post through action: daRetry posts again, daAbort ends it with EAbort. It
  // may change fields first, as here, where the missing ID becomes 42.
  ds.OnPostError = [&](TDataSet*, EDatabaseError&, TDataAction& action) {
    // The counter limits the retry to one, so a correction that did not help could not loop for
    // ever.
    if (++calls == 1) {
      ds.FieldByName("ID")->SetAsInteger(42);  // fix it and try again
      action = TDataAction::daRetry;
    }
  };
  ds.FieldByName("ID")->Clear();
  ds.Post();
  EXPECT_EQ(1, calls);
  EXPECT_EQ(42, ds.FieldByName("ID")->AsInteger());

  // The caller now gets EAbort in place of the database error.
  ds.OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = TDataAction::daAbort; };
  ds.Insert();
  EXPECT_THROW(ds.Post(), EAbort);
}

TEST_F(DataSetTest, WritesNeedAnEditStateAndAWritableDataSet) {
  try {
    ds.FieldByName("Name")->SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("Dataset not in edit or insert mode", e.Message());
  }
  // With a read-only field the dataset can still enter the edit state, and the write to that field
  // fails. With read-only data, below, Edit itself is refused.
  ds.FieldByName("Name")->ReadOnly = true;
  ds.Edit();
  EXPECT_THROW(ds.FieldByName("Name")->SetAsString("x"), EDatabaseError);
  EXPECT_FALSE(ds.FieldByName("Name")->CanModify());
  ds.Cancel();
  ds.ReadOnlyData = true;
  try {
    ds.Edit();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("Cannot modify a read-only dataset", e.Message());
  }
  EXPECT_THROW(ds.Insert(), EDatabaseError);
  EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST_F(DataSetTest, OldValueIsTheRecordBeforeTheEdit) {
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Anna");
  // During an edit OldValue gives the record as it was before Edit, while the field gives the
  // changed value.
  EXPECT_EQ("Ann", ds.FieldByName("Name")->OldValue().AsString());
  EXPECT_EQ("Anna", ds.FieldByName("Name")->AsString());
  ds.Post();
}

TEST_F(DataSetTest, OnValidateSeesTheNewValueAndCanRefuseIt) {
  TField* name = ds.FieldByName("Name");
  std::string seen;
  name->OnValidate = [&](TField* f) {
    // Within the handler the field already reads as the new value, although it has not been
    // accepted yet.
    seen = f->AsString();
    if (seen.empty()) throw EDatabaseError("Name needed");
  };
  ds.Edit();
  name->SetAsString("Anne");
  EXPECT_EQ("Anne", seen);
  EXPECT_THROW(name->SetAsString(""), EDatabaseError);
  // The refused value is dropped and the last accepted one returns: "Anne" from this edit, not the
  // stored "Ann".
  EXPECT_EQ("Anne", name->AsString());
  ds.Cancel();
}

TEST(DataSetCalcFields, AreComputedOnFetchAndAfterEachChange) {
  TMemoryDataSet ds;
  ds.AddColumn("First", TFieldType::ftString, 10);
  ds.AddColumn("Last", TFieldType::ftString, 10);
  // Creates the fields by hand before Open, because the two calculated ones have no column behind
  // them. Ownership passes to the dataset's field list, and the returned pointer is for use while
  // the dataset keeps the field.
  auto add = [&](std::unique_ptr<TField> f, const char* name, TFieldKind kind) {
    f->SetFieldName(name);
    f->SetFieldKind(kind);
    return ds.Fields().Add(std::move(f));
  };
  add(std::make_unique<TStringField>(10), "First", TFieldKind::fkData);
  add(std::make_unique<TStringField>(10), "Last", TFieldKind::fkData);
  TField* full = add(std::make_unique<TStringField>(21), "Full", TFieldKind::fkCalculated);
  TField* len = add(std::make_unique<TIntegerField>(), "Len", TFieldKind::fkCalculated);
  int calls = 0;
  std::vector<TDataSetState> states;
  // Runs in the dsCalcFields state, in which calculated fields can be written and data fields can
  // not. The states are collected to check this after the calls.
  ds.OnCalcFields = [&](TDataSet* d) {
    ++calls;
    states.push_back(d->State());
    const std::string f = d->FieldByName("First")->AsString() + " " + d->FieldByName("Last")->AsString();
    d->FieldByName("Full")->SetAsString(f);
    d->FieldByName("Len")->SetAsInteger(static_cast<int>(f.size()));
  };
  ds.Open();
  ds.Append();
  ds.FieldByName("First")->SetAsString("Ada");
  // Writing First is enough to recalculate, without a post. Last is still null and reads as empty
  // text, so the space stands at the end.
  EXPECT_EQ("Ada ", full->AsString());
  ds.FieldByName("Last")->SetAsString("Lovelace");
  EXPECT_EQ("Ada Lovelace", full->AsString());
  ds.Post();
  EXPECT_EQ("Ada Lovelace", full->AsString());
  // Three letters, a space and eight letters.
  EXPECT_EQ(12, len->AsInteger());
  // How many calculations take place is left open; the test asks for at least one, so that the
  // loop over states has something to check.
  EXPECT_GT(calls, 0);
  for (TDataSetState s : states) EXPECT_EQ(TDataSetState::dsCalcFields, s);
  // Outside the calculation a calculated field is not written.
  ds.Edit();
  EXPECT_FALSE(full->CanModify());
  ds.Cancel();
  // Data fields cannot be written from OnCalcFields.
  ds.OnCalcFields = [](TDataSet* d) { d->FieldByName("First")->SetAsString("x"); };
  // Refresh fetches the record again and so runs the handler, whose error comes out here.
  EXPECT_THROW(ds.Refresh(), EDatabaseError);
}

TEST_F(DataSetTest, BookmarksCompareAndReturn) {
  ds.Next();
  const TBookmark bob = ds.GetBookmark();
  ds.MoveBy(2);
  const TBookmark dora = ds.GetBookmark();
  ASSERT_EQ(4u, bob.size());
  // The sign gives the order of the records: bob is row 2 and Dora row 4.
  EXPECT_LT(ds.CompareBookmarks(bob, dora), 0);
  EXPECT_GT(ds.CompareBookmarks(dora, bob), 0);
  EXPECT_EQ(0, ds.CompareBookmarks(bob, bob));
  EXPECT_EQ(0, ds.CompareBookmarks({}, {}));
  // An empty bookmark sorts after one that has a value, and two empty ones are equal.
  EXPECT_EQ(1, ds.CompareBookmarks({}, bob));
  EXPECT_EQ(-1, ds.CompareBookmarks(bob, {}));
  ds.GotoBookmark(bob);
  EXPECT_EQ("bob", Name());
  EXPECT_TRUE(ds.BookmarkValid(dora));
  ds.GotoBookmark(dora);
  ds.Delete();
  // The bookmark of a deleted record does not pass to Eve, who takes its place as the current
  // record.
  EXPECT_FALSE(ds.BookmarkValid(dora));
  EXPECT_EQ("Eve", Name());
  ds.Insert();
  EXPECT_TRUE(ds.GetBookmark().empty());  // an unposted record has none
  ds.Cancel();
}

TEST_F(DataSetTest, LocateWithAndWithoutCase) {
  RecordEvents();
  log.clear();
  EXPECT_FALSE(ds.Locate("Name", Variant("BOB"), {}));
  EXPECT_EQ("Ann", Name());  // not found: the current record stays
  ds.Next();                 // and navigation goes on from it
  EXPECT_EQ("bob", Name());
  ds.First();
  // Field names match in any case, as "name" shows here; the option concerns the values.
  EXPECT_TRUE(ds.Locate("name", Variant("BOB"), {TLocateOption::loCaseInsensitive}));
  EXPECT_EQ("bob", Name());
  // With loPartialKey the beginning of the text is enough, so "Do" finds Dora.
  EXPECT_TRUE(ds.Locate("Name", Variant("Do"), {TLocateOption::loPartialKey}));
  EXPECT_EQ("Dora", Name());
  // Several fields are separated by semicolons, and the array holds their values in the same
  // order.
  EXPECT_TRUE(ds.Locate("ID;Name", VarArrayOf({Variant(3), Variant("Carl")}), {}));
  EXPECT_EQ("Carl", Name());
  // Both values must match in one row. ID 3 belongs to Carl and Dora has ID 4, so nothing is
  // found.
  EXPECT_FALSE(ds.Locate("ID;Name", VarArrayOf({Variant(3), Variant("Dora")}), {}));
  // A key without a value for the second field looks for a null there.
  EXPECT_TRUE(ds.Locate("ID;Notes", Variant(5), {}));
  EXPECT_EQ("Eve", Name());
  EXPECT_THROW(ds.Locate("", Variant(1), {}), EDatabaseError);
  EXPECT_THROW(ds.Locate("Nope", Variant(1), {}), EDatabaseError);
  // The calls that threw left the cursor on Eve, so one step back is Dora.
  ds.Prior();
  EXPECT_EQ("Dora", Name());
}

TEST_F(DataSetTest, LookupReadsWithoutMoving) {
  ds.Next();
  EXPECT_EQ("Dora", ds.Lookup("ID", Variant(4), "Name").AsString());
  // No match gives Null, not an exception.
  EXPECT_TRUE(ds.Lookup("ID", Variant(99), "Name").IsNull());
  // Several result fields come back as an array, in the order listed.
  const Variant both = ds.Lookup("Name", Variant("Eve"), "ID;Name");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(5, both[0].AsInteger());
  EXPECT_EQ("bob", Name());
  // Moves on from bob, which shows that the search left the real position alone and not merely the
  // displayed values.
  ds.Next();
  EXPECT_EQ("Carl", Name());
}

TEST_F(DataSetTest, FilterRecordSeesTheFilterState) {
  std::vector<TDataSetState> states;
  // Accepts odd IDs, so rows 1, 3 and 5 remain: Ann, Carl and Eve. While it runs, the fields show
  // the candidate row, not the current record.
  ds.SetOnFilterRecord([&](TDataSet* d, bool& accept) {
    states.push_back(d->State());
    accept = d->FieldByName("ID")->AsInteger() % 2 == 1;
  });
  ds.SetFiltered(true);
  std::vector<std::string> seen;
  for (ds.First(); !ds.Eof(); ds.Next()) seen.push_back(Name());
  EXPECT_THAT(seen, ElementsAre("Ann", "Carl", "Eve"));
  EXPECT_EQ(3, ds.RecordCount());
  // Without this check the loop below would pass even if the handler had never been called.
  ASSERT_FALSE(states.empty());
  for (TDataSetState s : states) EXPECT_EQ(TDataSetState::dsFilter, s);
  ds.SetFiltered(false);
  EXPECT_EQ(5, ds.RecordCount());
}

TEST_F(DataSetTest, RecNoCountsFromOne) {
  EXPECT_EQ(1, ds.RecNo());
  // Setting the number moves the cursor: record 4 is Dora.
  ds.SetRecNo(4);
  EXPECT_EQ("Dora", Name());
  EXPECT_EQ(4, ds.RecNo());
}

TEST_F(DataSetTest, BlobFieldsStreamTheirValue) {
  TField* notes = ds.FieldByName("Notes");
  EXPECT_TRUE(notes->IsNull());
  // DisplayText shows a marker in place of the content: (Memo) for null and, further down, (MEMO)
  // once there is a value.
  EXPECT_EQ("(Memo)", notes->DisplayText());
  EXPECT_EQ("", notes->AsString());
  EXPECT_THROW(notes->SetAsString("x"), EDatabaseError);  // not editing
  ds.Edit();
  const std::string text(10000, 'q');
  notes->SetAsString(text);
  // A memo write has to mark the record as modified like other writes, or a scroll would cancel
  // the edit instead of posting it.
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_EQ(text, notes->AsString());
  EXPECT_EQ("(MEMO)", notes->DisplayText());
  ds.Edit();
  notes->Clear();
  ds.Post();
  EXPECT_TRUE(notes->IsNull());
}

// ---- The buffer window and data links ----

class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> events;

 protected:
  // Asks for the state at the moment of the call, so the log shows what a control would find when
  // told.
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int distance) override { events.push_back("scrolled " + std::to_string(distance)); }
  void RecordChanged(TField* field) override {
    // A null field means that the record as a whole changed, logged as plain "record".
    events.push_back(field ? "record " + field->FieldName() : "record");
  }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "not editing"); }
};

TEST_F(DataSetTest, ALinkFollowsTheActiveRecord) {
  RecordingLink link;
  source.SetDataSet(&ds);
  link.SetDataSource(&source);
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(0, link.ActiveRecord());
  link.events.clear();
  ds.Next();  // the one-record window moves on by one
  EXPECT_THAT(link.events, ElementsAre("scrolled 1"));
  // The window holds one row, so the active index stays 0 while the record behind it changes.
  EXPECT_EQ(0, link.ActiveRecord());
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Rob");
  ds.Post();
  // The first entry is still that of Next. Edit gives "editing" and "record", the write gives
  // "record Name", and Post gives "not editing" and then "changed".
  EXPECT_THAT(link.events, ElementsAre("scrolled 1", "editing", "record", "record Name", "not editing", "changed"));
  ds.Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ("inactive", link.events.back());
}

TEST_F(DataSetTest, AGridSizedLinkScrollsItsWindow) {
  RecordingLink grid;
  source.SetDataSet(&ds);
  // The size is asked for before the link is attached, and the dataset takes it over on attaching,
  // as BufferCount shows.
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  EXPECT_EQ(3, ds.BufferCount());
  EXPECT_EQ(3, grid.RecordCount());
  // Reads the visible rows by pointing the link at each in turn, without moving the dataset's
  // cursor. The active row must be put back at the end, or Name would go on reading the last row
  // visited.
  auto window = [&] {
    std::vector<std::string> rows;
    const int active = grid.ActiveRecord();
    for (int i = 0; i < grid.RecordCount(); ++i) {
      grid.SetActiveRecord(i);
      rows.push_back(Name());
    }
    grid.SetActiveRecord(active);
    return rows;
  };
  EXPECT_THAT(window(), ElementsAre("Ann", "bob", "Carl"));
  grid.events.clear();
  ds.Next();
  ds.Next();
  EXPECT_EQ(2, grid.ActiveRecord());
  ds.Next();  // past the window: it scrolls one row
  // The distance tells how far the rows shifted, not how far the cursor moved: two moves within
  // the window give 0, the third shifts it by 1.
  EXPECT_THAT(grid.events, ElementsAre("scrolled 0", "scrolled 0", "scrolled 1"));
  EXPECT_EQ(2, grid.ActiveRecord());
  EXPECT_THAT(window(), ElementsAre("bob", "Carl", "Dora"));
  EXPECT_EQ("Dora", Name());
  // From Dora three back is Ann, above the window, so the window moves up and the active row
  // becomes its first.
  ds.MoveBy(-3);
  EXPECT_EQ(0, grid.ActiveRecord());
  EXPECT_THAT(window(), ElementsAre("Ann", "bob", "Carl"));
  ds.Last();
  EXPECT_THAT(window(), ElementsAre("Carl", "Dora", "Eve"));
  EXPECT_EQ(2, grid.ActiveRecord());
  // A taller grid shows more rows around the same record.
  grid.SetBufferCount(5);
  EXPECT_THAT(window(), ElementsAre("Ann", "bob", "Carl", "Dora", "Eve"));
  EXPECT_EQ("Eve", Name());
  // A smaller window must keep the active record. Eve is the last of the five, so the two rows
  // kept are Dora and Eve.
  grid.SetBufferCount(2);
  EXPECT_THAT(window(), ElementsAre("Dora", "Eve"));
  EXPECT_EQ("Eve", Name());
  // Moving about must still work after the buffers were resized in both directions.
  ds.First();
  ds.Next();
  EXPECT_EQ("bob", Name());
}

TEST_F(DataSetTest, DisabledControlsHearOneChangeAtTheEnd) {
  RecordingLink link;
  source.SetDataSet(&ds);
  link.SetDataSource(&source);
  link.events.clear();
  ds.DisableControls();
  ds.Next();
  ds.Next();
  ds.Edit();
  // Both moves and the change to the edit state are held back.
  EXPECT_TRUE(link.events.empty());
  // The edit ends before the controls are enabled again, so the link has no new state to hear of,
  // just one "changed" for both moves.
  ds.Cancel();
  ds.EnableControls();
  EXPECT_THAT(link.events, ElementsAre("changed"));
  EXPECT_EQ("Carl", Name());
}

TEST_F(DataSetTest, ADisabledSourceTellsNothing) {
  RecordingLink link;
  source.SetDataSet(&ds);
  link.SetDataSource(&source);
  source.SetEnabled(false);
  // The link is inactive although the dataset itself stays open.
  EXPECT_FALSE(link.Active());
  link.events.clear();
  ds.Next();
  EXPECT_TRUE(link.events.empty());
  source.SetEnabled(true);
  // Enabling the source reports "active" alone; the move missed meanwhile is not replayed.
  EXPECT_THAT(link.events, ElementsAre("active"));
}

TEST_F(DataSetTest, AutoEditThroughTheLink) {
  RecordingLink link;
  source.SetDataSet(&ds);
  link.SetDataSource(&source);
  // Edit on the link asks the dataset to start editing and returns whether it may be changed.
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(TDataSetState::dsEdit, ds.State());
  ds.Cancel();
  source.AutoEdit = false;
  // With AutoEdit off the link cannot start an edit, so the dataset stays in the browse state.
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(TDataSetState::dsBrowse, ds.State());
}

TEST_F(DataSetTest, MasterLinkTellsTheDetailOfEachNewMasterRecord) {
  TMemoryDataSet detail;
  detail.AddColumn("PersonID", TFieldType::ftInteger);
  detail.Open();
  TMasterDataLink master(&detail);
  std::vector<int> seen;
  master.OnMasterChange = [&](TMasterDataLink* l) { seen.push_back(l->Fields()[0]->AsInteger()); };
  int disabled = 0;
  master.OnMasterDisable = [&](TMasterDataLink*) { ++disabled; };
  // The names are set before the source is attached, because the first notification comes on
  // attaching and its handler reads Fields()[0].
  master.SetFieldNames("ID");
  source.SetDataSet(&ds);
  master.SetDataSource(&source);
  // Starts the count afresh, so that what happened during the setup does not matter to the check
  // at the end.
  disabled = 0;
  ds.Next();
  ds.Next();
  ds.Edit();  // the record as a whole changes state: told
  ds.FieldByName("Name")->SetAsString("not a key");  // a non-key field: not told
  ds.Cancel();  // the record is read again: told
  // The values come from attaching (1), the two moves (2 and 3), Edit (3) and Cancel (3). A told
  // write to Name would add a sixth.
  EXPECT_THAT(seen, ElementsAre(1, 2, 3, 3, 3));
  ds.Close();
  // Closing the master tells the detail once that there is no master record any more.
  EXPECT_EQ(1, disabled);
}

TEST_F(DataSetTest, CircularLinksAreSeen) {
  source.SetDataSet(&ds);
  // The answer goes by the very dataset the source is attached to; another of the same type does
  // not count.
  EXPECT_TRUE(source.IsLinkedTo(&ds));
  TMemoryDataSet other;
  EXPECT_FALSE(source.IsLinkedTo(&other));
}

}  // namespace
}  // namespace pw
