// Open-object managers: while a database is open, each table, view or routine in use has one
// manager that counts its users, holds the object's lock in the database's lock file, opens
// what the object needs on first use and closes it after the last, unless it is kept open.
// The database manager keeps one numbered list of them per kind of object; the catalog object
// remembers the number of its manager.
//
//   created --Open--> opened, activated (count >= 1) --Close (count 0, keep open)-->
//   opened, deactivated (count 0) --Open--> opened, activated again
//   opened --Close (count 0, not kept open; or forced)--> closed (lock released)
//
// A failed first open leaves the manager closed with everything it had opened released.
#ifndef DBENGINE_STORAGE_SCHEMA_OBJECT_MANAGER_H
#define DBENGINE_STORAGE_SCHEMA_OBJECT_MANAGER_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/foundation/handle_objects.h"

namespace kvn {

class TKVNCursor;
class TKVNDatabaseServices;
class TKVNEvaluatorContext;
class TKVNExprEvaluator;
class TKVNLockManager;
class TKVNPrivilegedConfigObject;
class TKVNSessionServices;
class TKVNVirtualTableManager;

inline constexpr std::int32_t kObjectManagerCapacity = 4096;
// State bit of a catalog object inside a database transaction.
inline constexpr std::uint8_t kObjectInTransaction = 1;

// The session's settings that open tables follow (the session component's defaults).
struct TKVNTableSessionSettings {
  std::int32_t RecordLockRetryCount = 15;  // tries after the first before a row lock fails
  std::int32_t RecordLockWaitTime = 100;   // milliseconds between two tries
  bool RecordChangeDetection = false;      // a changed row's update counter raises 1008
  bool OptimisticLocking = false;          // the row is locked only while it is written
  bool KeepTablesOpen = false;
  bool ForceBufferFlush = false;           // every header write goes to the disk itself
};

// What the managers ask of the database manager that keeps their lists. The session services
// give the current user for privilege checks; table files reach the session through their own
// owner interface, which the table manager serves from the same session.
class TKVNObjectManagerHost {
 public:
  virtual ~TKVNObjectManagerHost() = default;

  virtual TKVNLockManager& GetLockManager() = 0;
  virtual TKVNSessionServices& GetSession() = 0;
  virtual TKVNDatabaseServices& GetDatabase() = 0;
  // The session's one evaluator.
  virtual TKVNExprEvaluator& GetEvaluator() = 0;
  // A new cursor on the table, opened; the query engine's local and indexed cursors live above
  // storage, so the database manager makes them.
  virtual std::unique_ptr<TKVNCursor> MakeCursor(TKVNVirtualTableManager& table,
                                                 const std::string& name, bool read_only,
                                                 bool indexed, bool exclusive) = 0;
  virtual const TKVNTableSessionSettings& GetTableSettings() {
    static const TKVNTableSessionSettings defaults;
    return defaults;
  }
  // A timestamp later than every one this process issued before; 0 where the host keeps no
  // engine clock (such a host publishes nothing).
  virtual std::int64_t NextUniqueTimestamp() { return 0; }
};

class TKVNSchemaObjectManager : public TKVNHandleObject {
 public:
  TKVNSchemaObjectManager(TKVNObjectManagerHost* database_manager,
                          TKVNPrivilegedConfigObject* catalog_object);
  ~TKVNSchemaObjectManager() override;

  // Hooks of the object's kind; the base does nothing and does not stay open.
  virtual bool CanStayOpen() { return false; }
  virtual void OpenFiles() {}
  // Reopened while unused: pick up what other processes changed.
  virtual void RefreshOnReopen() {}
  virtual void OpenReferencedTables() {}
  // Binds the object's expressions to the evaluator.
  virtual void Activate() {}
  virtual void Deactivate() {}
  virtual void CloseReferencedTables() {}
  virtual void CloseFiles() {}
  // Not kept open any more, then closed by force.
  virtual void Release();

  // Opens on first use (or reuses a kept-open object) and counts the user.
  virtual TKVNSchemaObjectManager* Open(bool open_referenced);
  // Uncounts a user; the last one (or force) deactivates, and closes unless kept open.
  virtual void Close(bool force, bool close_referenced);

  // Takes the object lock of a kind (0 none, 1 shared, 2 exclusive) with no time-out; false
  // when nothing needed taking. An exclusive lock on a kept-open, unused object first gives up
  // this session's own shared lock.
  bool Lock(std::uint8_t lock_kind);
  void Unlock(std::uint8_t lock_kind);
  // A span of reads under one read lock (3). The first read inside it takes the lock and
  // brings the files up to date as any read does; its Unlock(3), and that of every read after
  // it, keeps the lock, so that those reads find it held and cost no lock calls or header
  // reads. The outermost end gives the lock back, unless it was held before the span began.
  // Other processes' writes wait for the end of the span; the first read after it sees them.
  void BeginReadSpan();
  void EndReadSpan();
  // Whether a span of reads is open: Unlock(3) then keeps the lock and changes nothing.
  bool InReadSpan() const { return read_span_ > 0; }
  // A read that found the files unchanged since they were last read and took no read lock
  // yet: the cached blocks are the table as it is. It lasts, like the lock it stands for,
  // until Unlock(3) ends the read.
  bool ReadDeferred() const { return read_deferred_; }
  // A read lock taken for another table's read, with the files found changed on disk and not
  // read again (the cached blocks may be in use): the first block that must come from disk
  // reads them first. It lasts until Unlock(3) ends the read.
  bool RefreshDue() const { return refresh_due_; }
  void SaveKeepOpen() { saved_keep_open_ = keep_open_; }
  void RestoreKeepOpen() { keep_open_ = saved_keep_open_; }
  // 503 unless the session's current user holds the privilege on the object.
  void CheckPrivilege(std::int32_t privilege, const std::string& operation);

  TKVNObjectManagerHost* DatabaseManager() const { return database_manager_; }
  TKVNPrivilegedConfigObject* CatalogObject() const { return catalog_object_; }
  TKVNExprEvaluator* Evaluator() const { return evaluator_; }
  TKVNEvaluatorContext* EvaluatorContext() const { return evaluator_context_.get(); }
  bool Activated() const { return activated_; }
  bool Opened() const { return opened_; }
  bool Opening() const { return opening_; }
  bool Closing() const { return closing_; }
  std::int32_t OpenCount() const { return open_count_; }
  bool KeepOpen() const { return keep_open_; }
  void SetKeepOpen(bool keep_open) { keep_open_ = keep_open; }

 protected:
  void SetReadDeferred(bool deferred) { read_deferred_ = deferred; }
  void SetRefreshDue(bool due) { refresh_due_ = due; }

 private:
  // Activate; on failure Deactivate and leave the object deactivated.
  void ActivateOrUndo();
  // After a failed first open: everything it opened is closed again.
  void UndoFirstOpen() noexcept;

  TKVNObjectManagerHost* database_manager_;      // not owned
  TKVNPrivilegedConfigObject* catalog_object_;  // not owned
  TKVNExprEvaluator* evaluator_;                // the session's; not owned
  std::unique_ptr<TKVNEvaluatorContext> evaluator_context_;  // bound to the database
  bool activated_ = false;
  bool opened_ = false;
  bool opening_ = false;  // re-entry guard of Open
  bool closing_ = false;  // re-entry guard of Close
  std::int32_t open_count_ = 0;
  bool keep_open_ = false;
  bool saved_keep_open_ = false;  // keep open before a transaction set it
  std::int32_t read_span_ = 0;    // nesting of BeginReadSpan
  bool span_found_lock_ = false;  // the read lock was held when the outermost span began
  bool read_deferred_ = false;    // see ReadDeferred
  bool refresh_due_ = false;      // see RefreshDue
};

// The database's managers of one kind of object, numbered 1..capacity; the list owns them.
class TKVNSchemaObjectManagers {
 public:
  explicit TKVNSchemaObjectManagers(TKVNObjectManagerHost* database_manager);
  virtual ~TKVNSchemaObjectManagers();
  TKVNSchemaObjectManagers(const TKVNSchemaObjectManagers&) = delete;
  TKVNSchemaObjectManagers& operator=(const TKVNSchemaObjectManagers&) = delete;

  // A new manager of the list's kind for the object.
  virtual std::unique_ptr<TKVNSchemaObjectManager> CreateManager(
      TKVNObjectManagerHost* database_manager, TKVNPrivilegedConfigObject* catalog_object) = 0;
  virtual std::int32_t GetCapacity() const { return kObjectManagerCapacity; }

  // The object's registered manager, or null.
  TKVNSchemaObjectManager* Registered(const TKVNPrivilegedConfigObject* catalog_object);
  // The object's registered manager, or a new one registered under the lowest free number;
  // opens nothing. A full list raises and registers nothing.
  TKVNSchemaObjectManager* GetManager(TKVNPrivilegedConfigObject* catalog_object);
  // How every caller opens a table, view or routine: lock of the kind, then Open. A failed
  // open leaves no unused manager registered.
  TKVNSchemaObjectManager* OpenObject(TKVNPrivilegedConfigObject* catalog_object,
                                      std::uint8_t lock_kind);
  // Unregisters, releases and frees the object's manager (DROP, ALTER, RENAME).
  void ReleaseObject(TKVNPrivilegedConfigObject* catalog_object);
  // Closes every unused manager (after COMMIT and ROLLBACK).
  void CloseUnused();
  // Closes every manager, kept open or not (the database closes).
  void CloseAll();
  // The next registered manager above position (0 starts), in handle order.
  bool FindNext(std::int32_t& position, TKVNSchemaObjectManager*& manager);

  TKVNObjectManagerHost* DatabaseManager() const { return database_manager_; }
  std::int32_t Count();

 private:
  TKVNHandleObjects& Handles();
  // Runs the step on every registered manager; the first error goes on after all had theirs.
  template <typename Step>
  void ForEachManager(Step step);

  TKVNObjectManagerHost* database_manager_;  // not owned
  // Made on first use, so that the list's own capacity applies.
  std::unique_ptr<TKVNHandleObjects> handles_;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_SCHEMA_OBJECT_MANAGER_H
