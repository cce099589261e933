// Triggers on the manual's Contents table: the event lists, OldRow and NewRow bound per event
// in body, condition and CREATE TRIGGER statement, the columns they read, a renamed column
// reaching their texts, the stream form with its version gate, and validation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/validator.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"

namespace kvn::test {
namespace {

// Tests triggers on Contents, from creation through binding and storage to validation. New makes a
// trigger through the table's list without adding it, for tests that bind or validate it alone,
// and Add also puts it in the list, where the event lists pick it up. Prepare binds the body and
// condition to the rows that the event has, and from then on the trigger knows which columns it
// reads. The dependents and rename checks build on that, so they prepare first.
class Triggers : public ManualCatalogTest {
 protected:
  Triggers() { contents = Table("Contents"); }

  TKVNTriggers& List() { return *contents->Triggers(); }

  // A trigger with its body statements and condition, not yet added.
  TKVNTrigger* New(const std::string& name, std::int32_t time, std::int32_t event,
                   const std::string& statements, const std::string& condition = "") {
    // The trigger belongs to the caller until it is added, so tests that never add it hold it in a
    // unique_ptr.
    auto* trigger = static_cast<TKVNTrigger*>(List().NewObject());
    trigger->SetName(name);
    trigger->SetActionTime(time);
    trigger->SetEventType(event);
    trigger->Body()->SetText("TRIGGER \"" + name + "\"\r\nBEGIN\r\n" + statements + "\r\nEND");
    trigger->Condition()->SetText(condition);
    return trigger;
  }
  TKVNTrigger* Add(const std::string& name, std::int32_t time, std::int32_t event,
                   const std::string& statements, const std::string& condition = "") {
    return TestConfig::Added(List(), New(name, time, event, statements, condition));
  }

  TKVNColumn* Column(const std::string& name) { return contents->Columns()->FindColumn(name, true); }

  TKVNBaseTable* contents = nullptr;
};

TEST_F(Triggers, EventListsKeepTheTablesFiringOrder) {
  // The triggers differ in time and event so that each list can be told apart. The one for all
  // events must show up in the insert, update, delete and load lists, but just for its own action
  // time.
  TKVNTrigger* first = Add("First", kTriggerBefore, kTriggerInsert, "");
  TKVNTrigger* all = Add("Every", kTriggerBefore, kTriggerAll, "");
  TKVNTrigger* after = Add("After", kTriggerAfter, kTriggerUpdate, "");
  TKVNTrigger* load = Add("Load", kTriggerError, kTriggerLoadUpdate, "");
  auto names = [&](std::int32_t time, std::int32_t event_list) {
    std::vector<TKVNTrigger*> found;
    // The list only refers to triggers of the table. Collecting the pointers lets a check compare
    // identity and order at once.
    TKVNReferencedTriggers* list = List().EventList(time, event_list);
    for (std::int32_t i = 0; i < list->Count(); ++i) found.push_back(list->GetTrigger(i));
    return found;
  };
  // "First" was added before "Every", so it also fires first.
  EXPECT_EQ((std::vector<TKVNTrigger*>{first, all}), names(kTriggerBefore, kInsertTriggers));
  EXPECT_EQ(std::vector<TKVNTrigger*>{all}, names(kTriggerBefore, kUpdateTriggers));
  EXPECT_EQ(std::vector<TKVNTrigger*>{all}, names(kTriggerBefore, kDeleteTriggers));
  EXPECT_EQ(std::vector<TKVNTrigger*>{all}, names(kTriggerBefore, kLoadTriggers));
  EXPECT_EQ(std::vector<TKVNTrigger*>{after}, names(kTriggerAfter, kUpdateTriggers));
  // A trigger for load updates goes into the load list.
  EXPECT_EQ(std::vector<TKVNTrigger*>{load}, names(kTriggerError, kLoadTriggers));
  EXPECT_TRUE(names(kTriggerAfter, kInsertTriggers).empty());

  // Removal also takes the trigger out of the event lists. It has to come before the delete, or
  // those lists would hold a pointer to a destroyed object.
  List().RemoveObject(all);
  delete all;
  EXPECT_EQ(std::vector<TKVNTrigger*>{first}, names(kTriggerBefore, kInsertTriggers));
  EXPECT_TRUE(names(kTriggerBefore, kLoadTriggers).empty());
}

TEST_F(Triggers, RowsAreBoundAsTheEventHasThem) {
  const std::string unbound = "the column reference must be prefaced with a row identifier";
  const struct {
    std::int32_t event;
    const char* statements;
    const char* condition;
    const char* error;  // nullptr: binds
  } cases[] = {
      {kTriggerInsert, "SET NewRow._Sort = NewRow._Link;", "NewRow._Sort > 0", nullptr},
      {kTriggerInsert, "SET NewRow._Sort = OldRow._Link;", "", "line 3 and column 20"},
      {kTriggerInsert, "SET NewRow._Sort = 1;", "OldRow._Sort > 0", "line 1 and column 1"},
      {kTriggerDelete, "IF OldRow._Sort > 0 THEN RAISE ERROR CODE 1 MESSAGE 'm'; END IF;", "",
       nullptr},
      {kTriggerDelete, "IF NewRow._Sort > 0 THEN RAISE ERROR CODE 1 MESSAGE 'm'; END IF;", "",
       "line 3 and column 4"},
      {kTriggerUpdate, "SET NewRow._Sort = OldRow._Sort + 1;", "OldRow._Link <> NewRow._Link",
       nullptr},
      {kTriggerAll, "SET NewRow._Sort = OldRow._Sort;", "", nullptr},
      {kTriggerLoadUpdate, "SET NewRow._Sort = OldRow._Sort;", "", nullptr},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TKVNTrigger> trigger(New("T", kTriggerBefore, c.event, c.statements, c.condition));
    if (c.error == nullptr) {
      EXPECT_NO_THROW(trigger->Prepare()) << c.statements << " / " << c.condition;
      continue;
    }
    // The message must hold both the place and the reason, since code 700 alone would also fit
    // other errors in the text.
    const std::string message = EngineErrorOf([&] { trigger->Prepare(); }, 700);
    EXPECT_NE(std::string::npos, message.find(c.error)) << message;
    EXPECT_NE(std::string::npos, message.find(unbound)) << message;
  }
}

TEST_F(Triggers, TheTextsRecordTheColumnsTheyReadAndFollowARename) {
  // The body reads OldRow._Sort twice and the condition adds OldRow._Link, which makes two columns
  // for OldRow. NewRow comes to the same two, _Sort and _Link, taken from body and condition
  // together.
  TKVNTrigger* trigger = Add("Renumber", kTriggerBefore, kTriggerUpdate,
                             "SET NewRow._Sort = OldRow._Sort + NewRow._Link + OldRow._Sort;",
                             "NewRow._Sort <> OldRow._Link");
  // The column lists are filled by binding the texts, so they can be checked only after Prepare.
  trigger->Prepare();
  ASSERT_EQ(2, trigger->OldRowColumns()->Count());
  EXPECT_EQ(Column("_Link"), trigger->OldRowColumns()->Item(0)) << "sorted by id, once each";
  EXPECT_EQ(Column("_Sort"), trigger->OldRowColumns()->Item(1));
  ASSERT_EQ(2, trigger->NewRowColumns()->Count());

  // The dependents are gathered on demand, so this call has to precede the lookup.
  Column("_Sort")->BuildDependents();
  TKVNSelectedConfigObjects& dependents = *Column("_Sort")->GetDependents();
  EXPECT_EQ(trigger, dependents.FindByID(trigger->ID(), false)) << "beside the index on it";

  // Cleared so that the flag checked at the end comes from the rename.
  catalog.SetModified(false);
  // Rewrites each mention of the column in body and condition. _Link, the line breaks and the rest
  // of the text stay as they were written.
  Column("_Sort")->RenameInDependents("_Order");
  EXPECT_EQ("TRIGGER \"Renumber\"\r\nBEGIN\r\nSET NewRow._Order = OldRow._Order + NewRow._Link + "
            "OldRow._Order;\r\nEND",
            trigger->Body()->SQLText());
  EXPECT_EQ("NewRow._Order <> OldRow._Link", trigger->Condition()->SQLText());
  EXPECT_TRUE(catalog.GetModified());
}

TEST_F(Triggers, ACreateTriggerStatementBindsItsRowsToTheTriggersTable) {
  // The rows of a CREATE TRIGGER text follow the table after ON and the event before it, in the
  // WHEN condition as in the body. The last case has the right row for an update but names a
  // column that Contents lacks, so it fails too.
  const struct {
    const char* text;
    bool binds;
  } cases[] = {
      {"CREATE TRIGGER T BEFORE INSERT ON Contents WHEN NewRow._Sort > 1 BEGIN SET "
       "NewRow._Title = NewRow._Book; END",
       true},
      {"CREATE TRIGGER T BEFORE INSERT ON Contents BEGIN SET NewRow._Title = OldRow._Book; END",
       false},
      {"CREATE TRIGGER T AFTER DELETE ON Contents BEGIN IF OldRow._ID > 0 THEN RAISE ERROR CODE "
       "1 MESSAGE OldRow._Title; END IF; END",
       true},
      {"CREATE TRIGGER T AFTER DELETE ON Contents BEGIN IF NewRow._ID > 0 THEN RAISE ERROR CODE "
       "1 MESSAGE 'm'; END IF; END",
       false},
      {"CREATE TRIGGER T BEFORE UPDATE ON Contents BEGIN SET NewRow._Nope = 1; END", false},
  };
  for (const auto& c : cases) {
    TKVNCatalogStatement statement(nullptr);
    // The catalog is set before Prepare because the name Contents has to be looked up in it.
    statement.SetCatalog(&catalog);
    statement.SetText(c.text);
    if (c.binds)
      EXPECT_NO_THROW(statement.Prepare()) << c.text;
    else
      EXPECT_NE("", EngineErrorOf([&] { statement.Prepare(); }, 700)) << c.text;
  }
}

TEST_F(Triggers, UpdateColumnsAndTextsRoundTripAndDisablingIsNotStored) {
  TKVNTrigger* trigger = New("Touch", kTriggerAfter, kTriggerUpdate, "SET NewRow._Sort = 1;",
                             "NewRow._Sort > 0");
  // _Title goes in before _Link, and _Link is expected at position 1 after loading, so the order
  // of the column list is kept.
  trigger->Columns()->AddColumn(Column("_Title"));
  trigger->Columns()->AddColumn(Column("_Link"));
  TestConfig::Added(List(), trigger);
  // Disabled after it was added, yet the loaded trigger is enabled. Equals still holds between the
  // two, so it does not compare this state.
  trigger->SetEnabled(false);

  TKVNMemoryStream stream;
  catalog.SaveToStream(stream, false);
  stream.SetPosition(0);
  TKVNCatalog read(&config);
  read.LoadFromStream(stream);
  EXPECT_EQ(0, stream.GetRemaining());
  TKVNBaseTable* table = read.FindBaseTable(nullptr, "Contents", false, true, nullptr);
  ASSERT_EQ(1, table->Triggers()->Count());
  TKVNTrigger* loaded = table->Triggers()->GetTrigger(0);
  EXPECT_TRUE(loaded->Equals(*trigger));
  EXPECT_TRUE(loaded->Enabled());
  ASSERT_EQ(2, loaded->Columns()->Count());
  EXPECT_EQ("_Link", loaded->Columns()->GetTriggerColumn(1)->GetColumn()->Name());
  EXPECT_EQ(kEngineVersion, loaded->Version());
  // Loading fills the event lists as adding does, with the loaded trigger itself and not a copy.
  EXPECT_EQ(loaded, table->Triggers()->EventList(kTriggerAfter, kUpdateTriggers)->GetTrigger(0));
}

TEST_F(Triggers, ATriggerOfAnOlderCatalogKeepsItsVersionUntilChanged) {
  Add("Old", kTriggerBefore, kTriggerInsert, "SET NewRow._Sort = 1;");
  catalog.SetVersion(20300);
  TKVNMemoryStream stream;
  catalog.SaveToStream(stream, false);
  stream.SetPosition(0);
  TKVNCatalog read(&config);
  read.LoadFromStream(stream);
  EXPECT_EQ(0, stream.GetRemaining()) << "written as it is read back";
  TKVNTrigger* loaded =
      read.FindBaseTable(nullptr, "Contents", false, true, nullptr)->Triggers()->GetTrigger(0);
  // The trigger takes the version of the catalog it was loaded with, here 2.03.
  EXPECT_EQ(20300, loaded->Version());
  loaded->Prepare();
  EXPECT_TRUE(loaded->Body()->Prepared());
  // A change stamps the trigger with its catalog's current version. As that is still 2.03, the
  // number stays the same here.
  loaded->SetActionTime(kTriggerAfter);
  EXPECT_EQ(20300, loaded->Version()) << "the catalog's version, still 2.03";
  // With the catalog raised to the engine's version, the next change carries that version over to
  // the trigger.
  read.SetVersion(kEngineVersion);
  loaded->SetEventType(kTriggerDelete);
  EXPECT_EQ(kEngineVersion, loaded->Version());
}

TEST_F(Triggers, ValidationRefusesUnknownTimesAndEventsAndStrayColumnLists) {
  // The text ends in an open parenthesis, which the message of each case closes.
  const std::string metadata = "There is an error in the metadata for the trigger T in the table "
                               "Contents (";
  const struct {
    std::int32_t time, event;
    bool columns;
    const char* message;
  } cases[] = {
      {0, kTriggerInsert, false, "The trigger action time is invalid)"},
      {4, kTriggerInsert, false, "The trigger action time is invalid)"},
      {kTriggerBefore, 0, false, "The trigger action type is invalid)"},
      {kTriggerBefore, 6, false, "The trigger action type is invalid)"},
      {kTriggerBefore, kTriggerAll, true,
       "The trigger column list is only allowed for UPDATE triggers)"},
  };
  for (const auto& c : cases) {
    // The setters used by New take the numbers 0, 4 and 6 as given; it is Validate that refuses
    // them.
    std::unique_ptr<TKVNTrigger> trigger(New("T", c.time, c.event, ""));
    // A column list is refused for a trigger on all events, even though those include updates.
    if (c.columns) trigger->Columns()->AddColumn(Column("_Sort"));
    EXPECT_EQ(metadata + c.message, EngineErrorOf([&] { trigger->Validate(); }, 100));
  }
}

TEST(TriggerTexts, InformationTablesAndCodes) {
  EXPECT_EQ("Error", TriggerActionTimeText(kTriggerError));
  EXPECT_EQ("All", TriggerEventText(kTriggerAll));
  // A load update has no text of its own and gives an empty one.
  EXPECT_EQ("", TriggerEventText(kTriggerLoadUpdate));
  EXPECT_EQ(146, TriggerCode(kTriggerBefore, kTriggerInsert));
  EXPECT_EQ(139, TriggerCode(kTriggerAfter, kTriggerAll));
  EXPECT_EQ(158, TriggerCode(kTriggerError, kTriggerLoadUpdate));
  // 6 is no known event, and the lookup answers with 0 instead of an error.
  EXPECT_EQ(0, TriggerCode(kTriggerError, 6));
  RecordingTable table;
  // The definition needs neither a configuration nor a catalog, so both may be null here.
  TKVNTriggers(nullptr, nullptr).DefineSystemTable(table);
  // Stops the test on a different count, because the next line reads position 7 directly.
  ASSERT_EQ(9u, table.columns.size());
  EXPECT_EQ("Enabled", table.columns[7].Name);
}

}  // namespace
}  // namespace kvn::test
