// Constraint checks and triggers of the open table on the manual's Documents table and its
// parent Contents: every refusal with its exact error and nothing written, the parent row
// locked while a child refers to it (against a second session), and the triggers of each
// event fired in order with ABORT, RETRY and ERROR outcomes.
//
// Trigger bodies are parsed and bound by the catalog and run through the procedural
// statements (ABORT, RETRY, SET on the rows, RAISE); the evaluator below also records each run
// and runs the test's step for the trigger before the body.
#include "dbengine/storage/table_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/statement_codes.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {
namespace {

// The session's evaluator with trigger bodies run as far as the tests need them.
class TriggerBodies : public TKVNLocalExprEvaluator {
 public:
  using TKVNLocalExprEvaluator::TKVNLocalExprEvaluator;

  // The run is recorded before the step is called, so a step that throws still leaves its entry in
  // Runs, and the exception leaves before the base class runs the parsed body. The user name is
  // read at the moment of the run, which is how the tests see that a body ran as System while the
  // session belonged to Editor.
  void ExecuteRoutineBody(TKVNExprToken& routine) override {
    Runs.push_back(routine.Name + " as " + Session().GetCurrentUserName());
    if (auto step = Steps.find(routine.Name); step != Steps.end()) step->second(*Context());
    TKVNLocalExprEvaluator::ExecuteRoutineBody(routine);
  }

  // One entry for each run, in the order of firing, such as "First as System". A body that runs
  // again after a RETRY is listed again. Nothing here empties the list, so a test that looks at a
  // second change clears it first.
  std::vector<std::string> Runs;
  // Keyed by the name the routine carries, which is the trigger's name in these tests. The steps
  // capture locals of the test by reference, so those locals must live until the last change that
  // can fire the trigger.
  std::map<std::string, std::function<void(TKVNEvaluatorContext&)>> Steps;
};

// The session's database manager with that evaluator.
class CheckedHost : public TableHostDouble {
 public:
  using TableHostDouble::TableHostDouble;
  TKVNExprEvaluator& GetEvaluator() override { return bodies; }

  // Built on the session of the base class, which is constructed before this member and so already
  // exists.
  TriggerBodies bodies{true, session};
};

// Index numbers of the two tables.
constexpr std::int32_t kDocumentKey = 0;
// The index over _fkContents alone. ExpectNothingLeft searches it with the single value 7 to count
// the keys that documents hold for that entry.
constexpr std::int32_t kDocumentEntry = 3;
constexpr std::int32_t kContentsKey = 0;

// Name and type are set first, then fill completes the constraint, and only then is it handed to
// Added with the table's collection. A fill may therefore rely on the type, and the constraint is
// not added half filled.
template <typename Fill>
TKVNConstraint* AddConstraint(TKVNBaseTable& table, const std::string& name, std::int32_t type,
                              Fill&& fill) {
  auto* constraint = static_cast<TKVNConstraint*>(table.GetConstraints()->NewObject());
  constraint->SetName(name);
  constraint->SetConstraintType(type);
  fill(*constraint);
  return test::TestConfig::Added(*table.GetConstraints(), constraint);
}

// The columns and the index are looked up in the table by name, so both must have been added
// before the key. The order of the columns is the order of the key's parts, as in the message
// "Duplicate key 7,ANNA found".
TKVNConstraint* AddKey(TKVNBaseTable& table, const std::string& name, std::int32_t type,
                       const std::string& index, const std::vector<std::string>& columns) {
  return AddConstraint(table, name, type, [&](TKVNConstraint& c) {
    for (const std::string& column : columns)
      c.KeyColumns()->AddColumn(table.Columns()->FindColumn(column, true));
    c.SetEnforcingIndex(static_cast<TKVNIndex*>(table.Indexes()->FindByName(index, true)));
  });
}

// A foreign key of the table's column to the target's key, with its source entry.
TKVNConstraint* AddForeignKey(TKVNBaseTable& table, const std::string& name,
                              const std::string& column, TKVNBaseTable& target,
                              TKVNConstraint& target_key) {
  // The index gets its name from the constraint: EntryOfDocument is enforced by
  // EntryOfDocumentIndex. It is added first because the constraint below finds it by that name.
  const std::string index = name + "Index";
  test::AddManualIndex(table, index, kIndexTypeForeignKey, {column});
  TKVNConstraint* foreign = AddConstraint(table, name, kConstraintForeignKey, [&](TKVNConstraint& c) {
    c.KeyColumns()->AddColumn(table.Columns()->FindColumn(column, true));
    c.SetEnforcingIndex(static_cast<TKVNIndex*>(table.Indexes()->FindByName(index, true)));
    c.SetTargetTable(&target);
    c.SetTargetConstraint(&target_key);
  });
  // The reference is recorded at both ends. The foreign key names its target table and key, and
  // this entry in the target key's own list names the referring table and constraint. For
  // ParentEntry both ends lie in Contents.
  auto* source = static_cast<TKVNSourceConstraint*>(target_key.SourceConstraints()->NewObject());
  source->SetTable(&table);
  source->SetConstraint(foreign);
  test::TestConfig::Added(*target_key.SourceConstraints(), source);
  return foreign;
}

// One session of the database: Contents (_ID primary key, _Title, _Link referring to another
// entry of Contents) and Documents with a primary key on _ID, the unique version
// (_fkContents, _fkUser), the foreign key _fkContents to Contents, a check on _Key and a
// NOT NULL document.
struct CheckedSession : SessionBasis<CheckedHost> {
  // The parent comes first: contents_key must be set before either foreign key is added, because
  // AddForeignKey writes a source entry into it. Both tables are prepared only after the
  // constraints of both are in place, since the two refer to each other.
  CheckedSession(TKVNFileManager& files, const std::string& folder)
      : SessionBasis(files, folder) {
    contents = test::AddManualTable(catalog, "Contents",
                                    {{"_ID", kTypeInteger, 0, 0},
                                     {"_Title", kTypeCharacter, kSubTypeVarying, 100},
                                     {"_Link", kTypeInteger, 0, 0}});
    test::AddManualIndex(*contents, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
    test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), contents);
    contents_key = AddKey(*contents, "EntryKey", kConstraintPrimaryKey, "__PrimaryKey", {"_ID"});
    AddForeignKey(*contents, "ParentEntry", "_Link", *contents, *contents_key);

    documents = BuildDocuments(catalog);
    documents->Columns()->FindColumn("_Document", true)->SetNotNull(true);
    documents->Columns()->Validate();
    AddKey(*documents, "DocumentKey", kConstraintPrimaryKey, "__PrimaryKey", {"_ID"});
    AddKey(*documents, "DocumentVersion", kConstraintUnique, "Version", {"_fkContents", "_fkUser"});
    AddForeignKey(*documents, "EntryOfDocument", "_fkContents", *contents, *contents_key);
    // _Key follows from _fkContents. Documents of the entries 7 and 8 stay below the limit, while
    // a document of entry 100 reaches it and is refused, so the tests choose the entry to trip
    // this check.
    check = AddConstraint(*documents, "KeyInRange", kConstraintCheck, [](TKVNConstraint& c) {
      c.CheckExpr()->SetText("_Key < 100000");
    });
    for (TKVNBaseTable* table : {contents, documents}) {
      table->Prepare();
      table->UpdateStructureCRC();
    }
    // The tests change rows as the system user, who needs its grants like anyone else.
    host.session.UserName = kSystemUserName;
    for (std::int32_t privilege : {kPrivilegeInsert, kPrivilegeUpdate, kPrivilegeDelete})
      documents->Grant(config.User(kSystemUserName), config.User(kSystemUserName), privilege);
  }

  // The caller gets a reference to the manager that the session's managers hold, and does not own
  // it. The test of a referring table that is not open avoids this path and goes through
  // GetManager, Lock and Open(false), to have Contents open alone.
  TKVNTableManager& Open(TKVNBaseTable* table) {
    return *static_cast<TKVNTableManager*>(managers.OpenObject(table, kLockShared));
  }
  // A trigger of Documents with its body statements and WHEN condition.
  TKVNTrigger* AddTrigger(const std::string& name, std::int32_t time, std::int32_t event,
                          const std::string& statements, const std::string& condition = "") {
    // The statements are wrapped into a whole trigger text: "ABORT;" for Drafts becomes the line
    // TRIGGER "Drafts", then BEGIN, the statement and END. Empty statements give an empty body, so
    // such a trigger does only what its entry in Steps does. An empty condition lets the trigger
    // fire for every row of its event.
    auto* trigger = static_cast<TKVNTrigger*>(documents->Triggers()->NewObject());
    trigger->SetName(name);
    trigger->SetActionTime(time);
    trigger->SetEventType(event);
    trigger->Body()->SetText("TRIGGER \"" + name + "\"\r\nBEGIN\r\n" + statements + "\r\nEND");
    trigger->Condition()->SetText(condition);
    test::TestConfig::Added(*documents->Triggers(), trigger);
    // Prepared after it was added to the table's triggers. A table that is already open does not
    // have the new trigger bound; the fixture's Reopen sees to that.
    trigger->Prepare();
    return trigger;
  }

  TKVNBaseTable* contents = nullptr;
  TKVNBaseTable* documents = nullptr;
  TKVNConstraint* contents_key = nullptr;
  // Kept so that a test can give the check its own error code and message.
  TKVNConstraint* check = nullptr;
};

// Returns the row number, not the _ID. With the entries 7 and 8 already stored, adding the entry
// with _ID 1 returns 3. A link left out is stored as NULL and refers to nothing.
std::int32_t AddEntry(TKVNTableManager& contents, const std::string& id,
                      const std::optional<std::string>& link = std::nullopt) {
  DocumentRow entry(contents);
  entry.Set("_ID", id).Set("_Title", "Entry " + id).Set("_Link", link);
  return entry.Insert();
}

// The constructor leaves two entries in Contents that all the tests build on: _ID 7 in row 1 and
// _ID 8 in row 2. Calls such as Load, Delete and the row locks take the row number, while foreign
// keys and messages speak of the _ID.
class TableConstraintsTest : public TableManagerTest {
 protected:
  TableConstraintsTest() {
    contents_ = &session_.Open(session_.contents);
    documents_ = &session_.Open(session_.documents);
    AddEntry(*contents_, "7");
    AddEntry(*contents_, "8");
  }

  // A document row: entry, user, text.
  std::unique_ptr<DocumentRow> Document(const std::optional<std::string>& entry,
                                        const std::optional<std::string>& user,
                                        const std::optional<std::string>& text = "words") {
    // _ID is not set here. The first document stored this way ends up with _ID 1, which the tests
    // of duplicate primary keys rely on. The row is only filled; nothing is written until the
    // caller inserts it.
    auto row = std::make_unique<DocumentRow>(*documents_);
    row->Set("_fkContents", entry).Set("_fkUser", user).Set("_Document", text);
    return row;
  }
  // Nothing of a refused change stays behind: no row, no key, no lock.
  void ExpectNothingLeft(std::int32_t documents, std::int32_t entry_keys) {
    // The arguments are what must be there after the refusal: all documents, and the documents of
    // entry 7. After one stored document for entry 7 the call is (1, 1). The locks are looked for
    // in Contents, because a check of the foreign key locks the parent row there.
    EXPECT_EQ(documents, documents_->GetRowCount());
    EXPECT_EQ(entry_keys, static_cast<std::int32_t>(
                              RowsWithKey(*documents_, kDocumentEntry, {"7"}).size()));
    EXPECT_EQ(0, contents_->HeldRowLocks().Count());
    EXPECT_EQ(0, contents_->ReferencedRowLocks().Count());
  }

  // The tables lie in the fixture's temporary folder. A test that builds another CheckedSession
  // over the same folder gets a second session on the same rows.
  CheckedSession session_{files_, folder_.Path()};
  TKVNTableManager* contents_ = nullptr;
  TKVNTableManager* documents_ = nullptr;
};

TEST_F(TableConstraintsTest, InsertRefusalsGiveTheirExactErrorsAndWriteNothing) {
  // This document, with _ID 1, entry 7 and user anna, is what the primary key and unique cases
  // below collide with.
  ASSERT_EQ(1, Document("7", "anna")->Insert());
  struct Case {
    const char* name;
    std::optional<std::string> id, entry, user, text;
    std::int32_t code;
    const char* message;
  };
  // The unique case gives the user as ANNA against the stored anna: the key compares equal in
  // spite of the case, and the message quotes the value of the refused row. The NOT NULL case is
  // the one that leaves the text out.
  const Case cases[] = {
      {"NOT NULL", std::nullopt, "8", "bob", std::nullopt, 1004,
       "The column _Document in the table Documents cannot be NULL"},
      {"primary key", "1", "8", "bob", "x", 1004,
       "The primary key constraint DocumentKey for the table Documents has been violated "
       "(Duplicate key 1 found)"},
      {"unique", std::nullopt, "7", "ANNA", "x", 1004,
       "The unique constraint DocumentVersion for the table Documents has been violated "
       "(Duplicate key 7,ANNA found)"},
      {"foreign key", std::nullopt, "99", "bob", "x", 1004,
       "The foreign key constraint EntryOfDocument for the table Documents has been violated "
       "(The foreign key 99 does not match any existing primary or unique key in the table "
       "Contents)"},
      {"check", std::nullopt, "100", "bob", "x", 1004,
       "The check constraint KeyInRange for the table Documents has been violated (Check "
       "expression evaluated to False)"},
  };
  // The check's parent row must exist for the check to be the one that refuses.
  AddEntry(*contents_, "100");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DocumentRow> row = Document(c.entry, c.user, c.text);
    // Only the primary key case brings its own _ID; the others leave it as Document made it.
    if (c.id.has_value()) row->Set("_ID", c.id);
    EXPECT_EQ(c.message, EngineErrorOf([&] { row->Insert(); }, c.code));
    ExpectNothingLeft(1, 1);
  }
}

TEST_F(TableConstraintsTest, NullsPassWhereTheyReferToNothing) {
  // A foreign key with a NULL part refers to nothing; a check that is NULL passes (_Key is
  // NULL with _fkContents).
  EXPECT_EQ(1, Document(std::nullopt, "anna")->Insert());
  // A unique key with one non-NULL part is still unique.
  EXPECT_EQ("The unique constraint DocumentVersion for the table Documents has been violated "
            "(Duplicate key NULL,anna found)",
            EngineErrorOf([&] { Document(std::nullopt, "anna")->Insert(); }, 1004));
  // One whose parts are all NULL may occur any number of times.
  EXPECT_EQ(2, Document(std::nullopt, "bob")->Insert());
  // Both rows have a NULL entry, so clearing the user turns the keys NULL,anna and NULL,bob into
  // NULL,NULL twice. The second update would be refused if a key of NULLs alone counted as a
  // duplicate.
  for (std::int32_t n : {1, 2}) {
    DocumentRow row(*documents_);
    row.Load(n).Set("_fkUser", std::nullopt);
    EXPECT_NO_THROW(row.Update(n)) << n;
  }
  // A primary key part that is NULL is refused.
  std::unique_ptr<DocumentRow> row = Document("7", "carl");
  // CheckConstraints is then called directly on these values, so the constraint alone is tested
  // and no row is written, whatever the outcome.
  row->Set("_ID", std::nullopt);
  EXPECT_EQ("The primary key constraint DocumentKey for the table Documents has been violated "
            "(NULL values are not allowed in a primary key)",
            EngineErrorOf(
                [&] { documents_->CheckConstraints(row->Values(), 0, kCheckInsert, false); },
                1004));
  // skip leaves key and check tests out (the alteration's foreign-key pass); the parent row
  // stays locked until the caller's change is done.
  EXPECT_NO_THROW(documents_->CheckConstraints(row->Values(), 0, kCheckInsert, true));
  // The lock is on entry 7, which the row refers to. An insert gives it back itself, but here the
  // test is the caller and must release it; the call goes to Documents although the lock is
  // counted in Contents.
  EXPECT_EQ(1, contents_->ReferencedRowLocks().Count());
  documents_->ReleaseForeignKeyLocks();
  EXPECT_EQ(0, contents_->ReferencedRowLocks().Count());
  EXPECT_EQ(0, contents_->HeldRowLocks().Count());
}

TEST_F(TableConstraintsTest, AForeignKeyIntoATableBeingAlteredIsLeftForTheAlteration) {
  // The flag stands for an alteration of Contents in progress. Entry 99 does not exist, so a
  // normal check would refuse the row; instead it passes and the flag asserted below is set on
  // Documents. The _ID is filled in because the primary key is still checked in this call.
  session_.contents->SetIsWorkingCopy(true);
  std::unique_ptr<DocumentRow> row = Document("99", "anna");
  row->Set("_ID", "1");
  EXPECT_NO_THROW(documents_->CheckConstraints(row->Values(), 0, kCheckInsert, false));
  EXPECT_TRUE(session_.documents->TableManagerFlag());
  // The alteration's own pass checks the key.
  EXPECT_EQ("The foreign key constraint EntryOfDocument for the table Documents has been "
            "violated (The foreign key 99 does not match any existing primary or unique key in "
            "the table Contents)",
            EngineErrorOf(
                [&] { documents_->CheckConstraints(row->Values(), 0, kCheckInsert, true); },
                1004));
  // Undone in turn: Contents stops being a working copy, and then ResetReferences clears the flag
  // that the postponed check left on Documents.
  session_.contents->SetIsWorkingCopy(false);
  session_.documents->ResetReferences();
  EXPECT_FALSE(session_.documents->TableManagerFlag());
}

TEST_F(TableConstraintsTest, OwnErrorMessagesReplaceTheStandardOnes) {
  session_.documents->Columns()->FindColumn("_Document", true)->SetErrorMessage(
      "Every document needs its text");
  // The check gets a code as well as a message, while the column above gets a message only. So the
  // check's error carries 20001, and the column's error arrives with code 0.
  session_.check->SetErrorCode(20001);
  session_.check->SetErrorMessage("The key is out of range");
  AddEntry(*contents_, "100");
  try {
    Document("7", "anna", std::nullopt)->Insert();
    FAIL() << "a NULL document was taken";
  } catch (const EKVNException& error) {
    // The exception is examined by hand because the text of what() itself matters here: with code
    // 0 it must be the bare message.
    EXPECT_EQ(0, error.ErrorCode());
    EXPECT_STREQ("Every document needs its text", error.what()) << "no number prefix";
  }
  EXPECT_EQ("The key is out of range",
            EngineErrorOf([&] { Document("100", "anna")->Insert(); }, 20001));
  ExpectNothingLeft(0, 0);
}

TEST_F(TableConstraintsTest, UpdatesCheckOnlyKeysThatChange) {
  ASSERT_EQ(1, Document("7", "anna")->Insert());
  ASSERT_EQ(2, Document("8", "bob")->Insert());
  DocumentRow second(*documents_);
  second.Load(2);
  // The text alone changes: no key is looked up, so the row's own keys do not count.
  second.Set("_Document", "other words");
  EXPECT_NO_THROW(second.Update(2));
  // Row 1 holds 7,anna, so this key differs from it only in case and still collides. Each attempt
  // starts with a fresh Load, so that the values of the refused one before do not mix into it.
  second.Load(2).Set("_fkContents", "7").Set("_fkUser", "Anna");
  EXPECT_EQ("The unique constraint DocumentVersion for the table Documents has been violated "
            "(Duplicate key 7,Anna found)",
            EngineErrorOf([&] { second.Update(2); }, 1004));
  second.Load(2).Set("_fkContents", "99");
  EXPECT_EQ("The foreign key constraint EntryOfDocument for the table Documents has been "
            "violated (The foreign key 99 does not match any existing primary or unique key in "
            "the table Contents)",
            EngineErrorOf([&] { second.Update(2); }, 1004));
  second.Load(2).Set("_ID", "1");
  EXPECT_EQ("The primary key constraint DocumentKey for the table Documents has been violated "
            "(Duplicate key 1 found)",
            EngineErrorOf([&] { second.Update(2); }, 1004));
  // Read from the table again through a new row, since second still carries the refused values.
  EXPECT_EQ("8", DocumentRow(*documents_).Load(2).Get("_fkContents"));
}

TEST_F(TableConstraintsTest, AReferencedParentCannotBeDeletedOrRekeyed) {
  ASSERT_EQ(1, Document("7", "anna")->Insert());
  const char* refused =
      "The foreign key constraint EntryOfDocument for the table Documents has been violated "
      "(Foreign keys exist which refer to the primary or unique key 7 in the table Contents)";
  DocumentRow entry(*contents_);
  entry.Load(1);
  EXPECT_EQ(refused, EngineErrorOf([&] { entry.Delete(1); }, 1004));
  // The entry is loaded again and given a new key. The message is the same as for the delete and
  // names the old key 7, the one the document refers to, not the new key 70.
  entry.Load(1).Set("_ID", "70");
  EXPECT_EQ(refused, EngineErrorOf([&] { entry.Update(1); }, 1004));
  EXPECT_EQ(2, contents_->GetRowCount());
  // An entry nobody refers to goes; once its document went, the other does too.
  DocumentRow(*contents_).Load(2).Delete(2);
  // The order matters: the document must go before entry 7, which it refers to, while entry 8 in
  // row 2 could go at once.
  DocumentRow(*documents_).Load(1).Delete(1);
  EXPECT_NO_THROW(DocumentRow(*contents_).Load(1).Delete(1));
  EXPECT_EQ(0, contents_->GetRowCount());
}

TEST_F(TableConstraintsTest, ASelfReferencingRowIsTakenButCannotBeDeleted) {
  // The row is its own parent: the key it refers to is not in the table before this insert. It
  // becomes row 3, and the entry with _ID 2 that refers to it becomes row 4.
  EXPECT_EQ(3, AddEntry(*contents_, "1", "1"));
  EXPECT_EQ(4, AddEntry(*contents_, "2", "1"));
  EXPECT_EQ("The foreign key constraint ParentEntry for the table Contents has been violated "
            "(The foreign key 5 does not match any existing primary or unique key in the table "
            "Contents)",
            EngineErrorOf([&] { AddEntry(*contents_, "3", "5"); }, 1004));
  const char* refused =
      "The foreign key constraint ParentEntry for the table Contents has been violated "
      "(Foreign keys exist which refer to the primary or unique key 1 in the table Contents)";
  // Entry 1 refers to itself, and entry 2 to it.
  EXPECT_EQ(refused, EngineErrorOf([&] { DocumentRow(*contents_).Load(3).Delete(3); }, 1004));
  DocumentRow(*contents_).Load(4).Delete(4);
  // With row 4 gone, the reference left is the row's own _Link, and that alone still refuses the
  // delete.
  EXPECT_EQ(refused, EngineErrorOf([&] { DocumentRow(*contents_).Load(3).Delete(3); }, 1004));
}

TEST_F(TableConstraintsTest, TheReferringTableMustBeOpenToDeleteAParent) {
  // A second session over the same folder sees the two entries stored by the fixture. No document
  // exists, yet the delete must fail, because without Documents open nobody can tell whether one
  // refers to the entry.
  CheckedSession other(files_, folder_.Path());
  // Contents alone, without the tables that refer to it.
  TKVNSchemaObjectManager* manager = other.managers.GetManager(other.contents);
  manager->Lock(kLockShared);
  auto& contents = *static_cast<TKVNTableManager*>(manager->Open(false));
  EXPECT_EQ("The table Documents must be open in order to perform this operation (CHECK "
            "CONSTRAINT)",
            EngineErrorOf([&] { DocumentRow(contents).Load(1).Delete(1); }, 402));
  EXPECT_EQ(2, contents.GetRowCount());
}

TEST_F(TableConstraintsTest, TheParentRowIsLockedForTheChangeOrTheTransaction) {
  CheckedSession other(files_, folder_.Path());
  // Without retries a lock held elsewhere is refused at once. Both sessions need this, since each
  // of them meets a lock of the other in this test.
  other.host.settings.RecordLockRetryCount = 0;
  session_.host.settings.RecordLockRetryCount = 0;
  TKVNTableManager& their_contents = other.Open(other.contents);
  // Tests a lock by taking it and giving it back straight away, so a successful probe does not
  // stand in the way of the steps that follow.
  auto they_can_lock = [&](std::int32_t row) {
    if (!their_contents.AcquireRowLock(&their_contents, row, 1)) return false;
    their_contents.ReleaseRowLock(row);
    return true;
  };
  // Outside a transaction the lock lasts as long as the change.
  ASSERT_EQ(1, Document("7", "anna")->Insert());
  EXPECT_TRUE(they_can_lock(1));
  // Inside one the parent stays locked until COMMIT.
  session_.contents->SetBusyBit1();
  contents_->StartTransaction(true);
  ASSERT_EQ(2, Document("7", "bob")->Insert());
  // The list of referenced rows is empty as after any insert, yet the row is still locked: inside
  // the transaction the lock outlives the change that took it. Row 2 stays free, so only the
  // parent referred to is held.
  EXPECT_EQ(0, contents_->ReferencedRowLocks().Count());
  EXPECT_TRUE(contents_->IsRowLocked(1, true));
  EXPECT_FALSE(they_can_lock(1));
  EXPECT_TRUE(they_can_lock(2));
  // The commit runs under the write lock. Lock tells whether this call took it, and only then is
  // it released here.
  const bool write = contents_->Lock(kLockWrite);
  contents_->CommitTransaction(true);
  if (write) contents_->Unlock(kLockWrite);
  session_.contents->ClearBusyBit1();
  EXPECT_TRUE(they_can_lock(1));
  // A parent that another session holds cannot be referred to meanwhile.
  ASSERT_TRUE(their_contents.AcquireRowLock(&their_contents, 2, 1));
  EXPECT_EQ("The foreign key constraint EntryOfDocument for the table Documents has been "
            "violated (Cannot lock the matching primary or unique key 8 in the table Contents)",
            EngineErrorOf([&] { Document("8", "anna")->Insert(); }, 1004));
  their_contents.ReleaseRowLock(2);
  // Both stored documents, anna's and bob's, belong to entry 7, hence two rows and two keys. The
  // same insert then succeeds as row 3, so the refused one used up no row number.
  ExpectNothingLeft(2, 2);
  EXPECT_EQ(3, Document("8", "anna")->Insert());
}

// ---- triggers

class TableTriggersTest : public TableConstraintsTest {
 protected:
  // Both tables closed and opened again, so that the triggers added since are bound.
  void Reopen() {
    // The pointers are set anew from Open. The tests call this after adding their triggers and
    // before building rows, because a DocumentRow is made for the manager that documents_ points
    // to at that time.
    contents_->Close(false, true);
    documents_->Close(false, true);
    contents_ = &session_.Open(session_.contents);
    documents_ = &session_.Open(session_.documents);
  }
  // Calls InsertRow directly for its result: true when the row was stored, false when an ABORT or
  // an error trigger ended the insert without an error. An error that goes on is thrown. The
  // number, counter and version handed back are not needed.
  bool Insert(DocumentRow& row) {
    std::int32_t number = 0, counter = 0, version = 0;
    return documents_->InsertRow(row.Values(), number, false, counter, version);
  }
  TriggerBodies& Bodies() { return session_.host.bodies; }
};

TEST_F(TableTriggersTest, TriggersFireInOrderAsTheSystemUserAndAbortEndsTheList) {
  session_.AddTrigger("First", kTriggerBefore, kTriggerInsert, "");
  session_.AddTrigger("Drafts", kTriggerBefore, kTriggerInsert, "ABORT;",
                      "NewRow._fkUser = 'draft'");
  session_.AddTrigger("Third", kTriggerBefore, kTriggerInsert, "");
  session_.AddTrigger("Audit", kTriggerAfter, kTriggerInsert, "");
  session_.AddTrigger("OnDelete", kTriggerBefore, kTriggerDelete, "");
  Reopen();
  // Editor gets the right to insert while the session still runs as the system user; only then is
  // the session's user changed.
  session_.documents->Grant(session_.config.User(kSystemUserName),
                            session_.config.AddUser("Editor"), kPrivilegeInsert);
  session_.host.session.UserName = "Editor";
  std::vector<std::uint8_t> operations;
  Bodies().Steps["First"] = [&](TKVNEvaluatorContext& context) {
    operations.push_back(context.TriggerOperation);
  };
  std::unique_ptr<DocumentRow> kept = Document("7", "anna");
  EXPECT_TRUE(Insert(*kept));
  // Drafts is missing because its condition is false for anna, and OnDelete because it belongs to
  // another event. Both are bound to the table all the same.
  EXPECT_EQ((std::vector<std::string>{"First as System", "Third as System", "Audit as System"}),
            Bodies().Runs);
  EXPECT_EQ(std::vector<std::uint8_t>{kOperationInsert}, operations);
  EXPECT_EQ("Editor", session_.host.session.UserName) << "the user comes back";

  Bodies().Runs.clear();
  std::unique_ptr<DocumentRow> draft = Document("8", "draft");
  EXPECT_FALSE(Insert(*draft)) << "an ABORT is no error";
  // The condition of Drafts now holds and its ABORT ends the insert, so neither Third, next in the
  // list, nor the AFTER trigger Audit runs.
  EXPECT_EQ((std::vector<std::string>{"First as System", "Drafts as System"}), Bodies().Runs);
  EXPECT_EQ(1, documents_->GetRowCount());
}

TEST_F(TableTriggersTest, AnErrorTriggerSeesTheErrorAndItsRetryRunsTheInsertAgain) {
  session_.AddTrigger("Before", kTriggerBefore, kTriggerInsert, "");
  session_.AddTrigger("Fix", kTriggerError, kTriggerInsert, "RETRY;");
  Reopen();
  std::unique_ptr<DocumentRow> row = Document("99", "anna");
  std::vector<std::string> seen;
  Bodies().Steps["Fix"] = [&](TKVNEvaluatorContext& context) {
    // The step runs inside the error trigger, where LastError holds the refusal of the insert.
    // Changing row reaches the retry because Insert passed this row's own values. So the first
    // attempt fails with entry 99, and the second one stores entry 7.
    seen.push_back(std::to_string(context.LastError->ErrorCode()) + " " +
                   context.LastError->ErrorMsg());
    // The error trigger mends the row it was given before it asks for the retry.
    row->Set("_fkContents", "7");
  };
  EXPECT_TRUE(Insert(*row));
  EXPECT_EQ((std::vector<std::string>{"Before as System", "Fix as System", "Before as System"}),
            Bodies().Runs);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("1004 The foreign key constraint EntryOfDocument for the table Documents has been "
            "violated (The foreign key 99 does not match any existing primary or unique key in "
            "the table Contents)",
            seen[0]);
  EXPECT_EQ("7", DocumentRow(*documents_).Load(1).Get("_fkContents"));
}

TEST_F(TableTriggersTest, ErrorTriggerOutcomes) {
  struct Case {
    const char* name;
    const char* statements;
    const char* condition;
    std::int32_t code;  // the error that goes on; 0: taken
  };
  const Case cases[] = {
      {"taken", "", "", 0},
      {"aborted", "ABORT;", "", 0},
      // A trigger whose condition is false did not fire: the error goes on.
      {"not fired", "", "NewRow._fkUser = 'someone else'", 1004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own folder and session, so the error trigger of one case is not there in
    // the next. The trigger is added before the table is opened, and so no reopening is needed.
    TempFolder folder;
    CheckedSession session(files_, folder.Path());
    session.AddTrigger("OnError", kTriggerError, kTriggerInsert, c.statements, c.condition);
    TKVNTableManager& documents = session.Open(session.documents);
    DocumentRow row(documents);
    // _fkUser is not set, so the condition of the last case does not hold. Entry 99 does not
    // exist, which makes the insert fail in every case.
    row.Set("_fkContents", "99").Set("_Document", "text");
    std::int32_t number = 0, counter = 0, version = 0;
    auto insert = [&] { return documents.InsertRow(row.Values(), number, false, counter, version); };
    if (c.code != 0)
      EngineErrorOf(insert, c.code);
    else
      EXPECT_FALSE(insert());
    EXPECT_EQ(0, documents.GetRowCount());
  }
}

TEST_F(TableTriggersTest, BodiesChangeTheNewRowAndAnErrorTriggerMendsItAndRetries) {
  // The BEFORE body works on the same new row in both attempts: "words" becomes "words!", the
  // insert fails on entry 99, Mend sets the entry to 7, and the retry makes it "words!!".
  session_.AddTrigger("Stamp", kTriggerBefore, kTriggerInsert,
                      "SET NewRow._Document = NewRow._Document || '!';");
  session_.AddTrigger("Mend", kTriggerError, kTriggerInsert,
                      "SET NewRow._fkContents = 7; RETRY;");
  Reopen();
  std::unique_ptr<DocumentRow> row = Document("99", "anna");
  EXPECT_TRUE(Insert(*row));
  EXPECT_EQ((std::vector<std::string>{"Stamp as System", "Mend as System", "Stamp as System"}),
            Bodies().Runs);
  DocumentRow stored(*documents_);
  stored.Load(1);
  EXPECT_EQ("7", stored.Get("_fkContents"));
  EXPECT_EQ("words!!", stored.Get("_Document")) << "the retried insert ran the BEFORE body again";
}

TEST_F(TableTriggersTest, AnErrorTriggerThatRaisesReplacesTheError) {
  session_.AddTrigger("Refuse", kTriggerError, kTriggerInsert,
                      "RAISE ERROR CODE 1500 MESSAGE 'No such entry';");
  Reopen();
  std::unique_ptr<DocumentRow> row = Document("99", "anna");
  // The insert itself fails with 1004 for entry 99; the caller must see only the code and message
  // raised by the trigger.
  EXPECT_EQ("No such entry", EngineErrorOf([&] { Insert(*row); }, 1500));
  EXPECT_EQ(0, documents_->GetRowCount());
  EXPECT_TRUE(session_.host.session.UserStack.empty()) << "the user stack is given back";
}

TEST_F(TableTriggersTest, AFailingTriggerIsLoggedAndReachesTheErrorTriggers) {
  session_.AddTrigger("Breaks", kTriggerBefore, kTriggerInsert, "");
  Reopen();
  // Thrown from the step, so it leaves the trigger as a failure of its body would.
  Bodies().Steps["Breaks"] = [](TKVNEvaluatorContext&) {
    throw EKVNException(1011, "An error occurred with the value 1");
  };
  std::unique_ptr<DocumentRow> row = Document("7", "anna");
  EngineErrorOf([&] { Insert(*row); }, 1011);
  // The log line repeats the code and text of the thrown error. The user and the user stack are
  // looked at as well, because they must be restored when the trigger ends with an exception too.
  EXPECT_EQ((std::vector<std::string>{"153 1011 An error occurred with the value 1"}),
            session_.host.session.LoggedErrors);
  EXPECT_EQ(kSystemUserName, session_.host.session.UserName);
  EXPECT_TRUE(session_.host.session.UserStack.empty()) << "the user stack is given back";
  EXPECT_EQ(0, documents_->GetRowCount());
}

TEST_F(TableTriggersTest, UpdateOfFiresOnlyForAListedColumnThatReallyChanged) {
  session_.AddTrigger("UserBefore", kTriggerBefore, kTriggerUpdate, "");
  session_.AddTrigger("UserAfter", kTriggerAfter, kTriggerUpdate, "");
  session_.AddTrigger("UserError", kTriggerError, kTriggerUpdate, "");
  // The column lists are filled in after the triggers were added but before Reopen, so the table
  // is opened with them in place.
  for (const char* name : {"UserBefore", "UserAfter", "UserError"}) {
    auto* trigger = static_cast<TKVNTrigger*>(session_.documents->Triggers()->FindByName(name, true));
    trigger->Columns()->AddColumn(session_.documents->Columns()->FindColumn("_fkUser", true));
  }
  Reopen();
  ASSERT_EQ(1, Document("7", "anna")->Insert());
  struct Case {
    const char* name;
    const char* column;
    const char* value;
    std::vector<std::string> runs;
  };
  // The cases run one after another on row 1, each on what the one before left: the text changes,
  // the user stays anna, then becomes bob.
  const Case cases[] = {
      {"another column", "_Document", "changed", {}},
      {"the same value", "_fkUser", "anna", {}},
      {"a new value", "_fkUser", "bob", {"UserBefore as System", "UserAfter as System"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bodies().Runs.clear();
    DocumentRow row(*documents_);
    row.Load(1).Set(c.column, c.value);
    // The column is marked as modified even when the value is the same. The case with anna thus
    // shows that the mark alone does not fire the trigger; the value must differ.
    row.Values().RowValue(row.Position(c.column))->SetModified(true);
    std::int32_t counter = row.Buffer().GetUpdateCounter();
    EXPECT_TRUE(documents_->UpdateRow(nullptr, row.Values(), counter, row.Version(), 1));
    EXPECT_EQ(c.runs, Bodies().Runs);
  }
  // An ERROR trigger with an OF list never fires on update: the error goes on.
  ASSERT_EQ(2, Document("8", "carl")->Insert());
  Bodies().Runs.clear();
  DocumentRow row(*documents_);
  // Row 1 now holds 7,bob after the last case, so this change of row 2 from 8,carl breaks the
  // unique version key with 1004. UserBefore has run by then, UserAfter is not reached and
  // UserError stays silent.
  row.Load(2).Set("_fkUser", "bob").Set("_fkContents", "7");
  std::int32_t counter = row.Buffer().GetUpdateCounter();
  EngineErrorOf([&] { documents_->UpdateRow(nullptr, row.Values(), counter, row.Version(), 2); },
                1004);
  EXPECT_EQ(std::vector<std::string>{"UserBefore as System"}, Bodies().Runs);
}

TEST_F(TableTriggersTest, ADeleteTriggerSeesTheOldRowAndCanKeepIt) {
  session_.AddTrigger("KeepLocked", kTriggerBefore, kTriggerDelete, "ABORT;",
                      "OldRow._fkUser = 'locked'");
  session_.AddTrigger("Gone", kTriggerAfter, kTriggerDelete, "");
  Reopen();
  ASSERT_EQ(1, Document("7", "locked")->Insert());
  ASSERT_EQ(2, Document("7", "free")->Insert());
  std::vector<std::uint8_t> operations;
  Bodies().Steps["Gone"] = [&](TKVNEvaluatorContext& context) {
    operations.push_back(context.TriggerOperation);
  };
  for (std::int32_t n : {1, 2}) {
    DocumentRow row(*documents_);
    row.Load(n);
    std::int32_t counter = row.Buffer().GetUpdateCounter();
    // Row 1 belongs to the user locked, so KeepLocked aborts and DeleteRow returns false without
    // an error. For row 2 the condition is false, and the delete goes through and fires Gone.
    EXPECT_EQ(n == 2, documents_->DeleteRow(nullptr, row.Values(), counter, row.Version(), n));
  }
  EXPECT_EQ((std::vector<std::string>{"KeepLocked as System", "Gone as System"}), Bodies().Runs);
  EXPECT_EQ(std::vector<std::uint8_t>{kOperationDelete}, operations);
  EXPECT_EQ(1, documents_->GetRowCount());
  EXPECT_EQ(0, documents_->HeldRowLocks().Count()) << "the delete's row lock went with it";
}

}  // namespace
}  // namespace kvn::testing
