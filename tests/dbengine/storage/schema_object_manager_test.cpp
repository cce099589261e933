// Open-object managers of a database: open, keep open and close under the object locks of the
// database's lock file (a second lock manager on the same file plays another session), undo of
// failed opens, the numbered lists and the checks in front of row changes.
#include "dbengine/storage/schema_object_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/os_file.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/storage/rows_file.h"
#include "dbengine/storage/virtual_table_manager.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/dbengine/storage/rows_test_support.h"
#include "tests/dbengine/storage/table_manager_test_support.h"
#include "tests/support/row_layout_double.h"
#include "tests/support/session_services_double.h"

namespace kvn::testing {
namespace {

// One session's database manager, with the engine's plain evaluator: these managers need no
// local one.
class HostDouble : public TableHostDouble {
 public:
  using TableHostDouble::TableHostDouble;
  TKVNExprEvaluator& GetEvaluator() override { return plain_evaluator; }

  // Public so that a test can compare its address with the evaluator that an opened manager hands
  // out.
  TKVNExprEvaluator plain_evaluator{false};
};

// What a probe manager is told to do and what it did: steps are logged by name, and the
// "files" it holds are counted so that a test sees whether everything opened was released.
struct ProbeScript {
  // Returned by CanStayOpen at each call, so a test may change the answer between two opens of the
  // same object.
  bool StayOpen = false;
  // Files are numbered from 1. With 3 here and a FileCount of 3, two files are already counted
  // open when the third one throws, which gives the undo something to release.
  int FailOpenFilesAt = 0;  // the n-th file fails to open (601); 0: none fails
  int FileCount = 3;
  // Activate logs its name before it throws, so a failed activation still appears in Log.
  bool FailActivate = false;
  bool FailCloseFiles = false;
  // Shared by every manager made from this script, in call order. Tests clear it midway to look at
  // a single open or close.
  std::vector<std::string> Log;
  // Goes up by one for each file opened and back to 0 in CloseFiles. A value above 0 after a
  // failed open means that files were left behind.
  int FilesOpen = 0;
  // Opened again from inside OpenReferencedTables, as a table referring to itself is.
  std::function<void()> OnOpenReferenced;
};

class ProbeManager : public TKVNSchemaObjectManager {
 public:
  // The script is held by reference, not copied. It outlives the manager, so a test can still read
  // the log after a failed open has destroyed the manager that wrote it.
  ProbeManager(TKVNObjectManagerHost* host, TKVNPrivilegedConfigObject* object,
               ProbeScript& script)
      : TKVNSchemaObjectManager(host, object), script_(script) {}

  bool CanStayOpen() override { return script_.StayOpen; }
  void OpenFiles() override {
    script_.Log.push_back("OpenFiles");
    for (int n = 1; n <= script_.FileCount; ++n) {
      if (n == script_.FailOpenFilesAt)
        throw EKVNException(601, "The file \"Documents.KVNIdx\" cannot be opened");
      ++script_.FilesOpen;
    }
  }
  void RefreshOnReopen() override { script_.Log.push_back("RefreshOnReopen"); }
  void OpenReferencedTables() override {
    if (script_.OnOpenReferenced) {
      // The step is moved into a local before it runs, because it opens the same object again. The
      // member is then not the function being executed if control comes back through this manager.
      auto step = std::move(script_.OnOpenReferenced);
      step();
    }
  }
  void Activate() override {
    script_.Log.push_back("Activate");
    if (script_.FailActivate) throw EKVNException(1304, "bind failed");
  }
  void Deactivate() override { script_.Log.push_back("Deactivate"); }
  // The count drops to 0 before the scripted error is thrown. A failing close therefore still
  // counts as having released its files, and the test can look at what the base class does with
  // the error.
  void CloseFiles() override {
    script_.Log.push_back("CloseFiles");
    script_.FilesOpen = 0;
    if (script_.FailCloseFiles) throw EKVNException(602, "The file cannot be closed");
  }

 private:
  ProbeScript& script_;
};

class ProbeManagers : public TKVNSchemaObjectManagers {
 public:
  ProbeManagers(TKVNObjectManagerHost* host, ProbeScript& script)
      : TKVNSchemaObjectManagers(host), script_(script) {}
  // The factory through which the list gets its managers. All of them write to the one script of
  // this list, so a second list with a separate log needs a script of its own.
  std::unique_ptr<TKVNSchemaObjectManager> CreateManager(
      TKVNObjectManagerHost* host, TKVNPrivilegedConfigObject* object) override {
    return std::make_unique<ProbeManager>(host, object, script_);
  }

 private:
  ProbeScript& script_;
};

// One session of the test: its catalog (held-lock bits are per session, as each process has
// its own catalog), its database manager and its list of table managers.
struct SessionSide {
  // The two sides of a test share the configuration and the file manager but each build their own
  // catalog. The lock file name is what brings their lock managers together: both sides must be
  // given the same one to see each other's locks.
  SessionSide(test::TestConfig& config, TKVNFileManager& files, const std::string& lock_file)
      : catalog(&config), host(files, lock_file), managers(&host, script) {
    test::BuildManualCatalog(catalog);
  }
  // Looked up by name at each call. Within one session this gives the same catalog object, so
  // flags, grants and lock bits set through one call are seen through the next.
  TKVNBaseTable* Documents() {
    return catalog.FindBaseTable(nullptr, "Documents", false, true, nullptr);
  }

  // The order of these members matters. The managers are built from the host and the script, so
  // both come before them, and at the end the managers are destroyed first, while the host, the
  // script and the catalog still exist.
  TKVNCatalog catalog;
  HostDouble host;
  ProbeScript script;
  ProbeManagers managers;
};

class SchemaObjectManagerTest : public ::testing::Test {
 protected:
  std::string LockFile() const { return folder_.File("Manual.KVNLck"); }
  // Whether another session could take the table exclusively right now.
  bool OtherCanLockExclusively() {
    // A fresh session starts with no lock bits set in its own catalog, so only the shared lock
    // file can make the request below fail.
    SessionSide other(config_, files_, LockFile());
    try {
      other.host.GetLockManager().LockObject(*other.Documents(), kLockExclusive, 0);
    } catch (const EKVNException&) {
      // Any engine error counts as a refusal here; the tests that care about the code or the text
      // ask the lock manager themselves.
      return false;
    }
    // The lock is given back at once, so that asking the question does not block the opens that a
    // test makes afterwards.
    other.host.GetLockManager().UnlockObject(*other.Documents(), kLockExclusive);
    return true;
  }

  // Each member uses those above it: the file manager takes the environment, and the session takes
  // the configuration, the files and a lock file path inside the folder. Moving the session up
  // would make it read members that are not built yet.
  TempFolder folder_;
  TKVNEnvironment environment_;
  TKVNOSFileManager files_{&environment_};
  test::TestConfig config_;
  SessionSide me_{config_, files_, LockFile()};
};

// Follows the open count from 2 to 1 to 0. Only the step to 0 may deactivate, close the files and
// unlock, so the log at the end holds each of the four steps once although there were two opens
// and two closes.
TEST_F(SchemaObjectManagerTest, TwoOpensNeedTwoClosesBeforeFilesCloseAndTheSharedLockGoes) {
  TKVNBaseTable* documents = me_.Documents();
  TKVNSchemaObjectManager* first = me_.managers.OpenObject(documents, kLockShared);
  TKVNSchemaObjectManager* second = me_.managers.OpenObject(documents, kLockShared);
  ASSERT_EQ(first, second);
  EXPECT_EQ(2, first->OpenCount());
  // A number of 0 means that the object has no manager. The list writes the real number, which
  // starts at 1, into the catalog object and finds the manager again through it.
  EXPECT_NE(0, documents->ManagerHandle());
  EXPECT_EQ(kLockShared, documents->LockHeld());
  EXPECT_EQ(documents->Name(), first->CatalogObject()->Name());
  // The manager's evaluations run in the session's database.
  EXPECT_EQ(&me_.host.database, first->EvaluatorContext()->HomeDatabase);
  EXPECT_EQ(&me_.host.plain_evaluator, first->Evaluator());
  EXPECT_FALSE(OtherCanLockExclusively());

  // With one user left, nothing but the count changes: all 3 files stay open and the shared lock
  // stays held.
  first->Close(false, true);
  EXPECT_TRUE(first->Opened());
  EXPECT_EQ(1, first->OpenCount());
  EXPECT_EQ(3, me_.script.FilesOpen);

  first->Close(false, true);
  EXPECT_FALSE(first->Opened());
  EXPECT_FALSE(first->Activated());
  EXPECT_EQ(0, me_.script.FilesOpen);
  EXPECT_EQ(0, documents->LockHeld());
  EXPECT_TRUE(OtherCanLockExclusively());
  EXPECT_EQ((std::vector<std::string>{"OpenFiles", "Activate", "Deactivate", "CloseFiles"}),
            me_.script.Log);
  // Closed managers stay registered until the object is released.
  EXPECT_EQ(1, me_.managers.Count());
  me_.managers.ReleaseObject(documents);
  EXPECT_EQ(0, documents->ManagerHandle());
  EXPECT_EQ(0, me_.managers.Count());
}

// A manager that may stay open has a state between open and closed: not activated and with no
// users, yet with its files and its shared lock still held. The test enters this state, reuses it
// twice and ends it with CloseAll.
TEST_F(SchemaObjectManagerTest, KeptOpenObjectIsReusedThroughARefreshAndClosedByCloseAll) {
  me_.script.StayOpen = true;
  TKVNBaseTable* documents = me_.Documents();
  TKVNSchemaObjectManager* manager = me_.managers.OpenObject(documents, kLockShared);
  manager->Close(false, true);
  EXPECT_TRUE(manager->Opened());
  EXPECT_FALSE(manager->Activated());
  EXPECT_EQ(kLockShared, documents->LockHeld());
  EXPECT_EQ(3, me_.script.FilesOpen);

  me_.managers.CloseUnused();  // kept open: nothing closes
  EXPECT_TRUE(manager->Opened());

  // Clearing the log here shows that the reopen does not run OpenFiles again; it only refreshes
  // the files that are already open and activates.
  me_.script.Log.clear();
  EXPECT_EQ(manager, me_.managers.OpenObject(documents, kLockShared));
  EXPECT_EQ(1, manager->OpenCount());
  EXPECT_EQ((std::vector<std::string>{"RefreshOnReopen", "Activate"}), me_.script.Log);
  manager->Close(false, true);

  // Inside a database transaction the files are not refreshed.
  documents->SetBusyBit1();
  me_.script.Log.clear();
  // Open and close run in one go after the log was cleared, so Activate and Deactivate are both
  // expected and the missing entry is RefreshOnReopen.
  me_.managers.OpenObject(documents, kLockShared)->Close(false, true);
  documents->ClearBusyBit1();
  EXPECT_EQ((std::vector<std::string>{"Activate", "Deactivate"}), me_.script.Log);

  // Unlike CloseUnused, which left the table alone above, CloseAll also closes managers that are
  // kept open, and their shared lock goes with the files.
  me_.managers.CloseAll();
  EXPECT_FALSE(manager->Opened());
  EXPECT_EQ(0, me_.script.FilesOpen);
  EXPECT_EQ(0, documents->LockHeld());
}

// The unused but open table still holds the session's own shared lock, which would stand in the
// way of the exclusive one. The open has to drop the first lock before it takes the second, and
// LockHeld must then show the exclusive bit alone.
TEST_F(SchemaObjectManagerTest, KeptOpenTableGivesUpItsSharedLockForAnExclusiveOpen) {
  me_.script.StayOpen = true;
  TKVNBaseTable* documents = me_.Documents();
  TKVNSchemaObjectManager* manager = me_.managers.OpenObject(documents, kLockShared);
  manager->Close(false, true);

  TKVNSchemaObjectManager* exclusive = me_.managers.OpenObject(documents, kLockExclusive);
  EXPECT_EQ(manager, exclusive);
  EXPECT_EQ(kLockExclusive, documents->LockHeld());
  // Held exclusively, the table no longer stays open after its last user.
  EXPECT_FALSE(manager->KeepOpen());
  manager->Close(false, true);
  EXPECT_FALSE(manager->Opened());
  EXPECT_EQ(0, documents->LockHeld());
  EXPECT_TRUE(OtherCanLockExclusively());
}

// A refused lock on a table that was already open is treated differently from a failed first open:
// the manager stays registered with its files open and a count of 0, so a later open can still use
// it.
TEST_F(SchemaObjectManagerTest, RefusedExclusiveLockLeavesAKeptOpenTableOpenAndUnused) {
  me_.script.StayOpen = true;
  TKVNBaseTable* documents = me_.Documents();
  TKVNSchemaObjectManager* manager = me_.managers.OpenObject(documents, kLockShared);
  manager->Close(false, true);

  SessionSide other(config_, files_, LockFile());
  // This open is never closed in the test, so the other session's shared lock is in place when the
  // exclusive request is made.
  other.managers.OpenObject(other.Documents(), kLockShared);
  const std::string error =
      EngineErrorOf([&] { me_.managers.OpenObject(documents, kLockExclusive); }, 300);
  EXPECT_NE(std::string::npos, error.find("exclusive")) << error;
  EXPECT_TRUE(manager->Opened());
  EXPECT_EQ(0, manager->OpenCount());
  EXPECT_EQ(documents->ManagerHandle(), manager->Handle());
  // The shared lock was given up for the exclusive attempt and is not held after the refusal. The
  // files are thus open without a shared lock, and a later open has to take one again.
  EXPECT_EQ(0, documents->LockHeld() & LockHeldBit(kLockShared));
}

// Each failure must undo exactly what had been started and must also remove the manager from its
// list, so that the object ends as if it had never been opened: number 0, no lock bit and no file
// counted open.
TEST_F(SchemaObjectManagerTest, FailedOpensReleaseWhatTheyOpenedAndTheManager) {
  struct Case {
    const char* name;
    int fail_open_files_at;
    bool fail_activate;
    std::int32_t code;
    std::vector<std::string> log;
  };
  // CloseFiles is expected even when the very first file failed, and Deactivate even when Activate
  // itself threw. Overrides of these two steps must therefore cope with work that was only partly
  // done. If opening the files fails, neither Activate nor Deactivate runs.
  const Case cases[] = {
      {"first file", 1, false, 601, {"OpenFiles", "CloseFiles"}},
      {"part-way", 3, false, 601, {"OpenFiles", "CloseFiles"}},
      {"activation", 0, true, 1304, {"OpenFiles", "Activate", "Deactivate", "CloseFiles"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case gives an empty log and an object without a manager, so no case
    // depends on the one before it.
    SessionSide side(config_, files_, LockFile());
    side.script.FailOpenFilesAt = c.fail_open_files_at;
    side.script.FailActivate = c.fail_activate;
    TKVNBaseTable* documents = side.Documents();
    EngineErrorOf([&] { side.managers.OpenObject(documents, kLockShared); }, c.code);
    EXPECT_EQ(c.log, side.script.Log);
    EXPECT_EQ(0, side.script.FilesOpen);
    EXPECT_EQ(0, documents->ManagerHandle());
    EXPECT_EQ(0, side.managers.Count());
    EXPECT_EQ(0, documents->LockHeld());
    EXPECT_TRUE(OtherCanLockExclusively());
  }
}

// The error from closing the files reaches the caller, but only after the manager has finished its
// own part: the count is 0, the manager is closed and the lock is gone from the lock file.
// Otherwise one failed close would keep other sessions out.
TEST_F(SchemaObjectManagerTest, FailingCloseStillLeavesTheManagerClosedAndUnlocked) {
  TKVNBaseTable* documents = me_.Documents();
  TKVNSchemaObjectManager* manager = me_.managers.OpenObject(documents, kLockExclusive);
  me_.script.FailCloseFiles = true;
  EngineErrorOf([&] { manager->Close(false, true); }, 602);
  EXPECT_FALSE(manager->Opened());
  EXPECT_EQ(0, manager->OpenCount());
  EXPECT_EQ(0, documents->LockHeld());
  EXPECT_TRUE(OtherCanLockExclusively());
}

TEST_F(SchemaObjectManagerTest, ObjectOpenedAgainWhileOpeningIsCountedWithoutLockingTwice) {
  TKVNBaseTable* documents = me_.Documents();
  // Runs from OpenReferencedTables, that is, while the outer open of the same object is still
  // under way.
  me_.script.OnOpenReferenced = [&] { me_.managers.OpenObject(documents, kLockExclusive); };
  // The exclusive request from inside the open would be refused against the session's own
  // shared lock if it were taken.
  TKVNSchemaObjectManager* manager = me_.managers.OpenObject(documents, kLockShared);
  // One count belongs to the outer open and one to the nested one. The log shows that the nested
  // open repeated neither OpenFiles nor Activate.
  EXPECT_EQ(2, manager->OpenCount());
  EXPECT_EQ(kLockShared, documents->LockHeld());
  EXPECT_EQ((std::vector<std::string>{"OpenFiles", "Activate"}), me_.script.Log);
}

TEST_F(SchemaObjectManagerTest, RoutineIsOpenedUnderItsOwnLockApartFromTables) {
  TKVNProcedure publish(&config_, &me_.catalog);
  publish.SetName("Publish");
  publish.SetRoutineNumber(1);  // the same number as a table: the regions still differ
  ProbeScript routine_script;
  // A second list on the same host: routines and tables number their managers separately but take
  // their locks through the same lock manager.
  ProbeManagers routines(&me_.host, routine_script);
  TKVNSchemaObjectManager* manager = routines.OpenObject(&publish, kLockShared);
  // Succeeds although number 1 is already locked shared for the procedure. If both kinds of object
  // used one region of the lock file, this exclusive request would meet that shared lock.
  me_.managers.OpenObject(me_.Documents(), kLockExclusive);
  EXPECT_EQ(kLockShared, publish.LockHeld());

  SessionSide other(config_, files_, LockFile());
  // The other session needs its own procedure object, because the held-lock bits are kept in the
  // object. Name and number are the same, so both objects stand for the same lock.
  TKVNProcedure their_publish(&config_, &other.catalog);
  their_publish.SetName("Publish");
  their_publish.SetRoutineNumber(1);
  TKVNLockManager& their_locks = other.host.GetLockManager();
  EXPECT_EQ("Cannot lock the procedure Publish for exclusive access",
            EngineErrorOf([&] { their_locks.LockObject(their_publish, kLockExclusive, 0); }, 300));
  manager->Close(false, true);
  EXPECT_EQ(0, publish.LockHeld());
  EXPECT_TRUE(their_locks.LockObject(their_publish, kLockExclusive, 0));
  their_locks.UnlockObject(their_publish, kLockExclusive);
}

TEST_F(SchemaObjectManagerTest, ListHoldsAtMost4096ManagersAndReusesFreedNumbers) {
  std::vector<std::unique_ptr<TKVNPrivilegedConfigObject>> objects;
  // The bound is inclusive on purpose: it makes one object more than the list can hold, and that
  // last one is the extra used below.
  for (int i = 0; i <= kObjectManagerCapacity; ++i)
    objects.push_back(std::make_unique<TKVNPrivilegedConfigObject>(&config_));
  // Numbers are handed out from 1 without gaps, so the object at index 0 gets 1 and the last one
  // that fits gets 4096.
  for (int i = 0; i < kObjectManagerCapacity; ++i)
    ASSERT_EQ(i + 1, me_.managers.GetManager(objects[i].get())->Handle());

  TKVNPrivilegedConfigObject* extra = objects.back().get();
  // Caught as std::exception, because only the text is checked here and not an engine error code.
  try {
    me_.managers.GetManager(extra);
    FAIL() << "a full list registered another manager";
  } catch (const std::exception& error) {
    EXPECT_STREQ("Handle objects container capacity (4096) exceeded", error.what());
  }
  // A refused registration leaves no trace: the object keeps number 0 and the list keeps its
  // count.
  EXPECT_EQ(0, extra->ManagerHandle());
  EXPECT_EQ(kObjectManagerCapacity, me_.managers.Count());

  // The object at index 99 held number 100. Once it is released, 100 is the only free number, so
  // the extra object must receive exactly that one.
  me_.managers.ReleaseObject(objects[99].get());
  EXPECT_EQ(100, me_.managers.GetManager(extra)->Handle());
  EXPECT_EQ(100, extra->ManagerHandle());
  // The same object finds the same manager.
  EXPECT_EQ(me_.managers.GetManager(objects[5].get()), me_.managers.GetManager(objects[5].get()));
}

// The first object still carries number 1 from a list that no longer exists, while the current
// list has given number 1 to the second object. A lookup by number alone would return the wrong
// manager, so the list must also compare the manager's object. The first object then gets a new
// manager with number 2.
TEST_F(SchemaObjectManagerTest, NumberLeftFromAnEarlierListFindsNoOtherObjectsManager) {
  TKVNPrivilegedConfigObject first(&config_), second(&config_);
  {
    ProbeManagers earlier(&me_.host, me_.script);
    earlier.GetManager(&first);
  }
  ASSERT_EQ(1, first.ManagerHandle());  // the earlier list is gone; the number stays
  TKVNSchemaObjectManager* theirs = me_.managers.GetManager(&second);
  ASSERT_EQ(1, theirs->Handle());
  TKVNSchemaObjectManager* mine = me_.managers.GetManager(&first);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(&first, mine->CatalogObject());
  EXPECT_EQ(2, first.ManagerHandle());
}

// ---- the virtual-table manager's checks and row operations

// A row-holding object whose row-data steps only record that they ran.
class TableProbe : public TKVNVirtualTableManager {
 public:
  using TKVNVirtualTableManager::TKVNVirtualTableManager;

  TKVNRowsetManager* GetRowsManager() override { return nullptr; }
  TKVNIndexManager* GetIndexManager() override { return nullptr; }
  TKVNBlobManager* GetBlobManager() override { return nullptr; }
  TKVNPublishedUpdatesManager* GetPublishManager() override { return nullptr; }
  std::int32_t GetRowCount() override { return 0; }
  std::int32_t GetBlockCount() override { return 0; }
  std::int32_t GetRowSize() override { return 0; }
  std::int32_t GetUpdateCounter() override { return 0; }
  std::int32_t GetRowCacheCount() override { return 0; }
  bool IsEncrypted() override { return false; }
  // The row number is set only after DataStep returns, so a 7 in the caller's variable proves that
  // the step completed without an error.
  void InsertRowData(TKVNRowValues&, std::int32_t& row_number, bool, std::int32_t&,
                     std::int32_t&) override {
    DataStep("InsertRowData");
    row_number = 7;
  }
  void UpdateRowData(TKVNRowValues&, std::int32_t, std::int32_t&, std::int32_t) override {
    DataStep("UpdateRowData");
  }
  void DeleteRowData(TKVNRowValues&, std::int32_t, std::int32_t&, std::int32_t) override {
    DataStep("DeleteRowData");
  }
  // The name is recorded before the step fails, so failed attempts show up in Steps as well. With
  // FailData at 2 the first two calls throw and the third one succeeds.
  void DataStep(const std::string& name) {
    Steps.push_back(name);
    if (FailData > 0) {
      --FailData;
      throw EKVNException(1003, "The row violates the primary key");
    }
  }
  bool RefreshIfChanged(bool) override { return false; }
  void BeginBulkUpdate() override {}
  void FlushBulkUpdate() override {}
  void EndBulkUpdate() override {}
  void CancelBulkUpdate() override {}
  void FlushHeaders() override {}
  void CheckRowStatus(std::int32_t, std::int32_t, bool, bool, std::int32_t) override {
    Steps.push_back("CheckRowStatus");
  }
  bool LockRow(TKVNCursor*, std::int32_t, std::int32_t, bool, bool, std::int32_t,
               std::int32_t) override {
    Steps.push_back("LockRow");
    return true;
  }
  void CheckRowVisible(std::int32_t, std::int32_t) override {}
  void UnlockRow(std::int32_t) override { Steps.push_back("UnlockRow"); }
  void UnlockAllRows() override {}
  std::unique_ptr<TKVNRowsetRow> CreateRowBuffer() override { return nullptr; }
  // Logged so that a test can tell whether the manager read the row at all; the plain probe has no
  // rows to return.
  TKVNRowsetRow* GetRow(std::int32_t, bool) override {
    Steps.push_back("GetRow");
    return nullptr;
  }
  void ReleaseRow(TKVNRowsetRow*) override {}
  bool AddIndex(std::int32_t, bool) override { return false; }
  void DropIndex(std::int32_t) override {}
  bool BuildIndex(std::int32_t) override { return false; }
  void RestoreIndexFile() override {}
  bool RemoveIndex(std::int32_t, bool) override { return false; }
  void ReadBlob(std::int32_t, std::int32_t, bool, TKVNMemoryStream&) override {}
  void WriteBlob(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t,
                 TKVNMemoryStream&) override {}
  void ReadLoggedUpdate(std::int32_t&, TKVNMemoryStream&, bool) override {}
  void WriteLoggedUpdate(TKVNMemoryStream&, std::int32_t) override {}

  // The data step fails this many more times.
  int FailData = 0;
  // What the triggers do, step by step: "Before", "After" or "Error" mapped to what the
  // trigger list answers: "abort", "retry", "fail" (an engine error), "silent" (no trigger
  // fired) or "" (fired, nothing asked).
  std::map<std::string, std::vector<std::string>> Script;
  // One list for data steps, row locks and triggers together, so comparing it checks their order
  // relative to each other and not only that each of them ran.
  std::vector<std::string> Steps;

  // BEFORE and AFTER triggers have no way to ask for a retry, so that answer ends in a local; only
  // the error triggers pass it on to the caller.
  void RunBeforeTriggers(TKVNRowValues* old_row, TKVNRowValues* new_row, bool& abort,
                         std::int32_t operation, std::int32_t event) override {
    bool retry = false;
    Fire("Before", old_row, new_row, abort, retry, operation, event);
  }
  void RunAfterTriggers(TKVNRowValues* old_row, TKVNRowValues* new_row, bool& abort,
                        std::int32_t operation, std::int32_t event) override {
    bool retry = false;
    Fire("After", old_row, new_row, abort, retry, operation, event);
  }
  bool RunErrorTriggers(const EKVNException& error, TKVNRowValues* old_row, bool& abort,
                        bool& retry, std::int32_t operation, std::int32_t event,
                        TKVNRowValues* new_row) override {
    // The error code belongs in the log entry, so this method writes the entry itself. It then
    // passes Fire an empty step, which suppresses a second entry, and names the answer list
    // separately.
    Steps.push_back("Error " + std::to_string(error.ErrorCode()));
    return Fire("", old_row, new_row, abort, retry, operation, event, "Error");
  }

 private:
  // Records the call, takes the next scripted answer and turns it into the two flags. The result
  // tells whether a trigger fired at all: false only for "silent". Entries show which row images
  // were passed, so an insert gives "Before new" and an update with an old image gives "Before old
  // new".
  bool Fire(const std::string& step, TKVNRowValues* old_row, TKVNRowValues* new_row,
            bool& abort, bool& retry, std::int32_t operation, std::int32_t event,
            const std::string& list = "") {
    const std::string name = list.empty() ? step : list;
    if (!step.empty())
      Steps.push_back(step + (old_row != nullptr ? " old" : "") + (new_row != nullptr ? " new" : ""));
    EXPECT_EQ(operation, event);
    abort = retry = false;
    // A name without a script gets an empty list here, and an empty list leaves the answer at "",
    // which means fired with nothing asked. Cases therefore list only the answers that differ from
    // this.
    std::vector<std::string>& answers = Script[name];
    std::string answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.erase(answers.begin());
    }
    // The answer has already been removed from its list, so a run that is repeated after this
    // error continues with the next answer.
    if (answer == "fail") throw EKVNException(1004, name + " trigger failed");
    abort = answer == "abort";
    retry = answer == "retry";
    return answer != "silent";
  }
};

class VirtualTableManagerTest : public SchemaObjectManagerTest {
 protected:
  // The session runs as a user who starts without grants on the table, so each test has to grant
  // what it needs and the privilege checks are really exercised.
  VirtualTableManagerTest() {
    me_.host.session.UserName = "Editor";
    editor_ = config_.AddUser("Editor");
    table_ = std::make_unique<TableProbe>(&me_.host, me_.Documents());
    layout_.Add("_fkContents", kTypeInteger);
    layout_.Add("_fkUser", kTypeCharacter, kSubTypeVarying, 40);
  }
  void Grant(std::int32_t privilege) {
    me_.Documents()->Grant(config_.User(kSystemUserName), editor_, privilege);
  }
  // Action time and event together decide to which of the table's trigger lists the trigger
  // belongs, so both are set before it is handed over as added.
  void AddTrigger(std::int32_t time, std::int32_t event) {
    TKVNBaseTable* documents = me_.Documents();
    auto* trigger = static_cast<TKVNTrigger*>(documents->Triggers()->NewObject());
    trigger->SetName("T" + std::to_string(documents->Triggers()->Count()));
    trigger->SetActionTime(time);
    trigger->SetEventType(event);
    test::TestConfig::Added(*documents->Triggers(), trigger);
  }

  TKVNUser* editor_ = nullptr;
  // Declared in the derived fixture, so it is destroyed before the session in the base fixture
  // whose host and table it points to.
  std::unique_ptr<TableProbe> table_;
  RowLayoutDouble layout_;  // rows as the probe's data steps would get them
};

TEST_F(VirtualTableManagerTest, RowChangesAreCheckedForWritabilityThenPrivilege) {
  struct Case {
    const char* operation;
    bool read_only;
    bool system;
    bool granted;
    std::int32_t code;  // 0: the change runs
    const char* message;
  };
  // The third case fixes the order of the checks: the user has no DELETE privilege and the table
  // is read-only, and the read-only error 403 is the one reported, not 503.
  const Case cases[] = {
      {"INSERT", false, false, true, 0, ""},
      {"UPDATE", true, false, true, 403,
       "The table Documents is read-only and this operation cannot be performed (UPDATE)"},
      {"DELETE", true, false, false, 403,
       "The table Documents is read-only and this operation cannot be performed (DELETE)"},
      {"UPDATE", true, true, true, 0, ""},  // a read-only system table takes its changes
      {"INSERT", false, false, false, 503,
       "The current user does not have the proper privileges to perform this operation "
       "(INSERT)"},
      {"DELETE", false, false, false, 503,
       "The current user does not have the proper privileges to perform this operation "
       "(DELETE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + (c.read_only ? " read-only" : "") +
                 (c.system ? " system" : "") + (c.granted ? " granted" : ""));
    TKVNBaseTable* documents = me_.Documents();
    // All cases work on the same catalog table, so both flags and all three privileges are set
    // anew each time; otherwise a grant from an earlier case would let a later one through.
    documents->SetReadOnly(c.read_only);
    documents->SetSystem(c.system);
    documents->Revoke(editor_, kPrivilegeInsert);
    documents->Revoke(editor_, kPrivilegeUpdate);
    documents->Revoke(editor_, kPrivilegeDelete);
    // Privilege answers are cached, and an answer from the previous case could otherwise outlive
    // the revokes above.
    documents->ClearPrivilegeCache();
    const std::string operation = c.operation;
    const std::int32_t privilege = operation == "INSERT"   ? kPrivilegeInsert
                                   : operation == "UPDATE" ? kPrivilegeUpdate
                                                           : kPrivilegeDelete;
    if (c.granted) Grant(privilege);
    RowValuesDouble row(layout_);
    // An update without a modified value stops early, so one value is marked to let the UPDATE
    // cases get as far as the data step.
    row.RowValue(1)->SetModified(true);
    table_->Steps.clear();
    std::int32_t row_number = 3, counter = 1, version = 1;
    auto run = [&] {
      if (operation == "INSERT") return table_->InsertRow(row, row_number, false, counter, version);
      if (operation == "UPDATE") return table_->UpdateRow(nullptr, row, counter, version, 3);
      return table_->DeleteRow(nullptr, row, counter, version, 3);
    };
    if (c.code == 0) {
      EXPECT_TRUE(run());
      // Without triggers only the row-data step runs; a delete locks its row first, an update
      // finds it locked already.
      const std::vector<std::string> steps =
          operation == "INSERT"   ? std::vector<std::string>{"InsertRowData"}
          : operation == "UPDATE" ? std::vector<std::string>{"CheckRowStatus", "UpdateRowData"}
                                  : std::vector<std::string>{"LockRow", "DeleteRowData",
                                                             "UnlockRow"};
      EXPECT_EQ(steps, table_->Steps);
    } else {
      EXPECT_EQ(c.message, EngineErrorOf(run, c.code));
      // A refused change must not have locked, checked or written anything.
      EXPECT_TRUE(table_->Steps.empty());
    }
  }
}

// The same call is made twice: without the privilege it fails with 503 even though there is
// nothing to change, and with it the result is false. In neither case is the row's status checked
// or its data step run.
TEST_F(VirtualTableManagerTest, UpdateWithoutAModifiedValueDoesNothingPastTheChecks) {
  RowValuesDouble row(layout_);
  std::int32_t counter = 1;
  // The checks still come first.
  EngineErrorOf([&] { table_->UpdateRow(nullptr, row, counter, 1, 3); }, 503);
  Grant(kPrivilegeUpdate);
  EXPECT_FALSE(table_->UpdateRow(nullptr, row, counter, 1, 3));
  EXPECT_TRUE(table_->Steps.empty());
}

// One trigger of each time is attached, so all three lists are consulted and the script alone
// decides the outcome. The cases cover the paths from a trigger's answer to the result: stop, run
// again, swallow the error or let it go on.
TEST_F(VirtualTableManagerTest, TriggerOutcomesDecideWhetherTheInsertRunsAgainOrEnds) {
  Grant(kPrivilegeInsert);
  for (std::int32_t time : {kTriggerBefore, kTriggerAfter, kTriggerError})
    AddTrigger(time, kTriggerInsert);
  struct Case {
    const char* name;
    int fail_data;
    std::map<std::string, std::vector<std::string>> script;
    std::int32_t code;  // the error that goes on; 0: none
    // The expected result of InsertRow. It follows whether the row was written, not whether all
    // went well: an AFTER trigger that aborts or fails still leaves true, because the row is
    // already there.
    bool done;
    std::vector<std::string> steps;
  };
  // An error trigger that fires without asking for anything swallows the error and the insert
  // returns false; if none fires, the original 1003 goes on. An error raised by a BEFORE or AFTER
  // trigger is offered to the error triggers too, while one raised by an error trigger replaces
  // the original, so 1004 goes on instead of 1003.
  const Case cases[] = {
      {"plain", 0, {}, 0, true, {"Before new", "InsertRowData", "After new"}},
      {"before aborts", 0, {{"Before", {"abort"}}}, 0, false, {"Before new"}},
      {"after aborts", 0, {{"After", {"abort"}}}, 0, true,
       {"Before new", "InsertRowData", "After new"}},
      {"no error trigger fires", 1, {{"Error", {"silent"}}}, 1003, false,
       {"Before new", "InsertRowData", "Error 1003"}},
      {"error taken", 1, {}, 0, false, {"Before new", "InsertRowData", "Error 1003"}},
      {"error trigger aborts", 1, {{"Error", {"abort"}}}, 0, false,
       {"Before new", "InsertRowData", "Error 1003"}},
      // RETRY runs the whole change again, BEFORE triggers included.
      {"retry", 2, {{"Error", {"retry", "retry"}}}, 0, true,
       {"Before new", "InsertRowData", "Error 1003", "Before new", "InsertRowData",
        "Error 1003", "Before new", "InsertRowData", "After new"}},
      {"before trigger fails", 0, {{"Before", {"fail"}}}, 0, false,
       {"Before new", "Error 1004"}},
      // The row was written before the AFTER trigger failed.
      {"after trigger fails", 0, {{"After", {"fail"}}}, 0, true,
       {"Before new", "InsertRowData", "After new", "Error 1004"}},
      {"error trigger fails", 1, {{"Error", {"fail"}}}, 1004, false,
       {"Before new", "InsertRowData", "Error 1003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table_->Steps.clear();
    // Set again for each case, so that no failure or answer left unused by one case reaches the
    // next.
    table_->FailData = c.fail_data;
    table_->Script = c.script;
    RowValuesDouble row(layout_);
    // Starts at 0, so a change to 7 can only come from the data step.
    std::int32_t row_number = 0, counter = 0, version = 0;
    auto insert = [&] { return table_->InsertRow(row, row_number, false, counter, version); };
    if (c.code != 0)
      EngineErrorOf(insert, c.code);
    else
      EXPECT_EQ(c.done, insert());
    EXPECT_EQ(c.steps, table_->Steps);
    // The row number comes back from the row-data step that completed.
    EXPECT_EQ(c.code == 0 && c.done ? 7 : 0, row_number);
  }
}

// The table has triggers, but none for INSERT. The error trigger for DELETE must not take the
// insert's 1003, which therefore reaches the caller, and the BEFORE trigger for UPDATE must leave
// no entry.
TEST_F(VirtualTableManagerTest, OnlyTheOperationsOwnTriggerListsRun) {
  Grant(kPrivilegeInsert);
  AddTrigger(kTriggerBefore, kTriggerUpdate);
  AddTrigger(kTriggerError, kTriggerDelete);
  RowValuesDouble row(layout_);
  std::int32_t row_number = 0, counter = 0, version = 0;
  EXPECT_TRUE(table_->InsertRow(row, row_number, false, counter, version));
  table_->FailData = 1;
  EngineErrorOf([&] { table_->InsertRow(row, row_number, false, counter, version); }, 1003);
  EXPECT_EQ((std::vector<std::string>{"InsertRowData", "InsertRowData"}), table_->Steps);
}

// The raising methods differ in code and wording but all put the kind and the name of the object
// into the text, here "table Documents".
TEST_F(VirtualTableManagerTest, RowAndLockErrorsNameTheObject) {
  struct Case {
    std::function<void()> raise;
    std::int32_t code;
    const char* message;
  };
  const Case cases[] = {
      {[&] { table_->RaiseCannotLockRow(); }, 1005, "Cannot lock the row in the table Documents"},
      {[&] { table_->RaiseCannotUnlockRow(); }, 1006,
       "Cannot unlock the row in the table Documents"},
      {[&] { table_->RaiseRowDeleted(); }, 1007,
       "The row has been deleted since last cached for the table Documents"},
      {[&] { table_->RaiseRowModified(); }, 1008,
       "The row has been modified since last cached for the table Documents"},
      {[&] { table_->RaiseRowNotVisible(); }, 1010,
       "The row is no longer visible in the table Documents"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, EngineErrorOf(c.raise, c.code));
}

TEST_F(VirtualTableManagerTest, CursorsOfAReadOnlyObjectAreReadOnly) {
  table_->OpenCursor("Pages", false, true, false);
  // Set after the probe was built and after its first cursor, so the manager has to ask the object
  // at each opening. The second call does not request a read-only cursor; the object's flag alone
  // makes it one. The two calls also differ in the flag that shows up as "indexed".
  me_.Documents()->SetReadOnly(true);
  table_->OpenCursor("Pages", false, false, false);
  EXPECT_EQ((std::vector<std::string>{"Pages writable indexed", "Pages read-only"}),
            me_.host.CursorRequests);
}

// Without triggers nobody could read an old image, so a push neither reads the row nor adds a
// stack entry. The matching pop must cope with a stack that is still empty.
TEST_F(VirtualTableManagerTest, TableWithoutTriggersKeepsNoOldRowImage) {
  table_->CreateTriggerStack();
  table_->PushTriggerState(3);
  EXPECT_EQ(nullptr, table_->TriggerState());
  EXPECT_EQ(0, table_->TriggerStack()->Count());
  EXPECT_TRUE(table_->Steps.empty());  // the row was never read
  table_->PopTriggerState();
  table_->FreeTriggerStack();
}

// A table probe whose rows come from a real rows file.
class RowsTableProbe : public TableProbe {
 public:
  // The rows manager is borrowed: the fixture owns it and must keep it alive for as long as the
  // probe is used.
  RowsTableProbe(TKVNObjectManagerHost* host, TKVNVirtualTable* table, TKVNRowsetManager* rows)
      : TableProbe(host, table), rows_(rows) {}
  TKVNRowsetManager* GetRowsManager() override { return rows_; }
  std::unique_ptr<TKVNRowsetRow> CreateRowBuffer() override { return rows_->CreateRow(); }
  // Reads from the file but, unlike the base probe, does not log, so the expected step lists
  // contain no GetRow. The data steps are still the recording ones, so updates and deletes never
  // touch the stored row.
  TKVNRowsetRow* GetRow(std::int32_t row_number, bool) override {
    return rows_->GetRow(row_number);
  }
  void ReleaseRow(TKVNRowsetRow* row) override { rows_->ReleaseRow(row); }

 private:
  TKVNRowsetManager* rows_;
};

class TriggerStateTest : public SchemaObjectManagerTest {
 protected:
  TriggerStateTest() {
    // The leading columns of Documents, laid out as the catalog lays them out.
    rows_table_.Layout.Add("__RowID", kTypeInteger, 0, 0);
    rows_table_.Layout.Add("_fkContents", kTypeInteger, 0, 0);
    rows_table_.Layout.Add("_fkUser", kTypeCharacter, kSubTypeVarying, 40);
    // Created only after the layout is complete, since the rows manager works from the table it is
    // given.
    rows_ = std::make_unique<TKVNRowsetManager>(&rows_table_);
    rows_table_.Files.push_back(rows_.get());
    rows_->OpenFile();
  }
  ~TriggerStateTest() override {
    // The table's file list holds a plain pointer to the rows manager, so it is emptied before the
    // manager is destroyed.
    rows_table_.Files.clear();
    rows_.reset();
  }

  // Writes a real row through the navigator and returns the number it was stored under, which the
  // tests then pass to PushTriggerState or to the row changes.
  std::int32_t Insert(std::int32_t contents, const std::string& user) {
    std::unique_ptr<TKVNRowsetRow> scratch = rows_->CreateRow();
    TKVNRowsetRowValues values(&rows_table_);
    values.BindRow(scratch.get());
    // Every column starts as null, so a row never shows values left in the scratch buffer.
    values.SetAllNull();
    values.Value(0)->SetAsInteger(rows_->NextRowID());
    values.Value(1)->SetAsInteger(contents);
    values.Value(2)->SetAsString(user);
    std::int32_t number = 0, counter = 0;
    TKVNRowsetNavigator(rows_.get()).InsertRow(rows_->NextVersion(), values, number, counter);
    return number;
  }
  // Registers a BEFORE UPDATE trigger that declares one column of the old row as read. These
  // declarations decide which columns are copied into the old image.
  void AddTriggerReadingOldRow(const std::string& column) {
    TKVNBaseTable* documents = me_.Documents();
    auto* trigger = static_cast<TKVNTrigger*>(documents->Triggers()->NewObject());
    trigger->SetName("Audit" + column);
    trigger->SetActionTime(kTriggerBefore);
    trigger->SetEventType(kTriggerUpdate);
    trigger->OldRowColumns()->Add(documents->Columns()->FindColumn(column, true));
    test::TestConfig::Added(*documents->Triggers(), trigger);
  }

  // Declared before the rows manager, which is built with its address.
  RowsTable rows_table_{files_, folder_.Path()};
  std::unique_ptr<TKVNRowsetManager> rows_;
};

// Pushes an image for one row and then for another, as happens when a trigger changes a second row
// of the same table, and checks that popping brings back the first image unchanged.
TEST_F(TriggerStateTest, ImageHoldsOnlyTheColumnsTriggersReadAndNestsPerRowOperation) {
  const std::int32_t first = Insert(5, "Editor");
  const std::int32_t second = Insert(6, "Author");
  AddTriggerReadingOldRow("_fkUser");
  RowsTableProbe table(&me_.host, me_.Documents(), rows_.get());
  table.CreateTriggerStack();

  table.PushTriggerState(first);
  TKVNTriggerState* outer = table.TriggerState();
  ASSERT_NE(nullptr, outer);
  EXPECT_EQ("Editor", outer->OldRowValues().Value(2)->AsString());
  EXPECT_TRUE(outer->OldRowValues().Value(1)->IsNull());  // no trigger reads it

  // A trigger that changes another row of the table gets an image of its own.
  table.PushTriggerState(second);
  EXPECT_NE(outer, table.TriggerState());
  EXPECT_EQ("Author", table.TriggerState()->OldRowValues().Value(2)->AsString());
  EXPECT_EQ(2, table.TriggerStack()->Count());  // no image, then the outer one
  table.PopTriggerState();
  // The same object returns, not a new copy of the row: the outer image waited on the stack while
  // the inner one was current.
  ASSERT_EQ(outer, table.TriggerState());
  EXPECT_EQ("Editor", outer->OldRowValues().Value(2)->AsString());
  table.PopTriggerState();
  EXPECT_EQ(nullptr, table.TriggerState());
  EXPECT_EQ(0, table.TriggerStack()->Count());
  table.FreeTriggerStack();
}

TEST_F(TriggerStateTest, UpdateAndDeleteLockTheRowAndHandTheTriggersItsOldImage) {
  const std::int32_t row = Insert(5, "Editor");
  // Only UPDATE has a trigger, which is why the delete cases expect no "Before" entry.
  AddTriggerReadingOldRow("_fkUser");  // BEFORE UPDATE
  RowsTableProbe table(&me_.host, me_.Documents(), rows_.get());
  table.CreateTriggerStack();
  me_.host.session.UserName = "Editor";
  TKVNUser* editor = config_.AddUser("Editor");
  for (std::int32_t privilege : {kPrivilegeUpdate, kPrivilegeDelete})
    me_.Documents()->Grant(config_.User(kSystemUserName), editor, privilege);
  struct Case {
    const char* name;
    bool update;
    bool optimistic;
    int fail_data;
    std::vector<std::string> steps;
  };
  // A pessimistic update relies on a lock taken earlier and only checks the row's status. An
  // optimistic one locks at the moment of the change and unlocks afterwards, also when the data
  // step fails. A delete takes and releases its own lock under either setting, so it is tried with
  // both.
  const Case cases[] = {
      {"pessimistic update", true, false, 0,
       {"CheckRowStatus", "Before old new", "UpdateRowData"}},
      {"optimistic update", true, true, 0,
       {"LockRow", "Before old new", "UpdateRowData", "UnlockRow"}},
      {"failing optimistic update", true, true, 1,
       {"LockRow", "Before old new", "UpdateRowData", "UnlockRow"}},
      {"delete", false, false, 0, {"LockRow", "DeleteRowData", "UnlockRow"}},
      {"failing delete", false, true, 1, {"LockRow", "DeleteRowData", "UnlockRow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Changed on the host while the probe already exists, so the setting has to be read at each
    // row change.
    me_.host.settings.OptimisticLocking = c.optimistic;
    table.Steps.clear();
    table.FailData = c.fail_data;
    RowValuesDouble values(rows_table_.Layout);
    values.RowValue(2)->SetAsString("Author");
    values.RowValue(2)->SetModified(true);
    std::int32_t counter = 1;
    auto change = [&] {
      return c.update ? table.UpdateRow(nullptr, values, counter, 1, row)
                      : table.DeleteRow(nullptr, values, counter, 1, row);
    };
    if (c.fail_data > 0)
      EngineErrorOf(change, 1003);
    else
      EXPECT_TRUE(change());
    EXPECT_EQ(c.steps, table.Steps);
    // The image went with the change, also when it failed.
    EXPECT_EQ(nullptr, table.TriggerState());
    EXPECT_EQ(0, table.TriggerStack()->Count());
  }
  table.FreeTriggerStack();
}

}  // namespace
}  // namespace kvn::testing
