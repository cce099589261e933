// The configuration statements of a local session: CREATE, ALTER, DROP and RENAME of databases,
// users, roles, jobs, stores, modules, text filters, word generators and migrators; GRANT and
// REVOKE of roles and of privileges on databases and stores; the SET statements that choose
// the session's stores and migrator; COPY, RENAME and DELETE FILE in a store; and the
// preparation and run of a job.
//
// Every operation checks, in this order and before anything else, that a user is logged in,
// that the user is an administrator (ALTER USER of oneself excepted) and that the
// configuration may be written. It then holds the configuration's update lock until the
// configuration file is written (end) or re-read (cancel), so that a failure never leaves a
// half-changed configuration in memory. Objects in use elsewhere (a logged-in user, a store or
// job) are locked exclusively around the change, which fails with 300 while another session
// holds them. Status messages tell the start, the end and a failure that came after the start.
#ifndef DBENGINE_SESSION_CONFIG_STATEMENTS_H
#define DBENGINE_SESSION_CONFIG_STATEMENTS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/query/statement_operations.h"

namespace kvn {

class TKVNConfigObjects;
class TKVNEvaluatorContext;
class TKVNLocalSessionManager;
class TKVNLocalDatabaseManager;
class TKVNLockableConfigObject;
class TKVNStoreManager;

class TKVNConfigStatementOperations : public TKVNSessionStatementOperations {
 public:
  explicit TKVNConfigStatementOperations(TKVNLocalSessionManager& session);

  TKVNConfig& Configuration() override;
  void WriteLogEvent(std::int32_t category, std::int32_t operation, const std::string& text,
                     std::int32_t error_code) override;
  [[noreturn]] void RaiseObjectError(const TKVNConfigObject& object,
                                     const std::string& message) override;
  bool IsValidModule(TKVNModule& module) override;
  void CheckModuleType(TKVNModule& module, std::int32_t kind) override;

  TKVNDatabaseContainer* BeginCreateDatabase(const std::string& name) override;
  void CommitCreateDatabase(TKVNDatabaseContainer& database) override;
  void CancelCreateDatabase(TKVNDatabaseContainer& database) override;
  TKVNDatabaseContainer* BeginAlterDatabase(const std::string& name) override;
  void CommitAlterDatabase(TKVNDatabaseContainer& database,
                           TKVNDatabaseContainer& working_copy) override;
  void CancelAlterDatabase(TKVNDatabaseContainer& database,
                           TKVNDatabaseContainer* working_copy) override;
  void DropDatabase(const std::string& name, bool keep_contents) override;
  void RenameDatabase(const std::string& old_name, const std::string& new_name) override;

  TKVNUser* BeginCreateUser(const std::string& name) override;
  void CommitCreateUser(TKVNUser& user) override;
  void CancelCreateUser(TKVNUser& user) override;
  TKVNUser* BeginAlterUser(const std::string& name) override;
  void CommitAlterUser(TKVNUser& user) override;
  void CancelAlterUser(TKVNUser& user) override;
  void DropUser(const std::string& name) override;
  void RenameUser(const std::string& old_name, const std::string& new_name) override;

  TKVNRole* BeginCreateRole(const std::string& name) override;
  void CommitCreateRole(TKVNRole& role) override;
  void CancelCreateRole(TKVNRole& role) override;
  TKVNRole* BeginAlterRole(const std::string& name) override;
  void CommitAlterRole(TKVNRole& role) override;
  void CancelAlterRole(TKVNRole& role) override;
  void DropRole(const std::string& name) override;
  void RenameRole(const std::string& old_name, const std::string& new_name) override;
  void GrantRole(const std::string& grantee, const std::string& role) override;
  void RevokeRole(const std::string& grantee, const std::string& role) override;
  void GrantPrivilege(const std::string& grantee, const std::string& object_name,
                      std::int32_t privilege, std::int32_t object_type) override;
  void RevokePrivilege(const std::string& grantee, const std::string& object_name,
                       std::int32_t privilege, std::int32_t object_type) override;

  TKVNJob* BeginCreateJob(const std::string& name) override;
  void CommitCreateJob(TKVNJob& job) override;
  void CancelCreateJob(TKVNJob& job) override;
  TKVNJob* BeginAlterJob(const std::string& name) override;
  void CommitAlterJob(TKVNJob& job) override;
  void CancelAlterJob(TKVNJob& job) override;
  void DropJob(const std::string& name) override;
  void RenameJob(const std::string& old_name, const std::string& new_name) override;

  TKVNStore* BeginCreateStore(const std::string& name) override;
  void CommitCreateStore(TKVNStore& store) override;
  void CancelCreateStore(TKVNStore& store) override;
  TKVNStore* BeginAlterStore(const std::string& name) override;
  void CommitAlterStore(TKVNStore& store) override;
  void CancelAlterStore(TKVNStore& store) override;
  void DropStore(const std::string& name, bool keep_contents) override;
  void RenameStore(const std::string& old_name, const std::string& new_name) override;

  TKVNModule* BeginCreateModule(const std::string& name) override;
  void CommitCreateModule(TKVNModule& module) override;
  void CancelCreateModule(TKVNModule& module) override;
  TKVNModule* BeginAlterModule(const std::string& name) override;
  void CommitAlterModule(TKVNModule& module) override;
  void CancelAlterModule(TKVNModule& module) override;
  void DropModule(const std::string& name) override;
  void RenameModule(const std::string& old_name, const std::string& new_name) override;

  TKVNTextFilter* BeginCreateTextFilter(const std::string& name) override;
  void CommitCreateTextFilter(TKVNTextFilter& filter) override;
  void CancelCreateTextFilter(TKVNTextFilter& filter) override;
  TKVNTextFilter* BeginAlterTextFilter(const std::string& name) override;
  void CommitAlterTextFilter(TKVNTextFilter& filter) override;
  void CancelAlterTextFilter(TKVNTextFilter& filter) override;
  void DropTextFilter(const std::string& name) override;
  void RenameTextFilter(const std::string& old_name, const std::string& new_name) override;

  TKVNWordGenerator* BeginCreateWordGenerator(const std::string& name) override;
  void CommitCreateWordGenerator(TKVNWordGenerator& generator) override;
  void CancelCreateWordGenerator(TKVNWordGenerator& generator) override;
  TKVNWordGenerator* BeginAlterWordGenerator(const std::string& name) override;
  void CommitAlterWordGenerator(TKVNWordGenerator& generator) override;
  void CancelAlterWordGenerator(TKVNWordGenerator& generator) override;
  void DropWordGenerator(const std::string& name) override;
  void RenameWordGenerator(const std::string& old_name, const std::string& new_name) override;

  TKVNMigrator* BeginCreateMigrator(const std::string& name) override;
  void CommitCreateMigrator(TKVNMigrator& migrator) override;
  void CancelCreateMigrator(TKVNMigrator& migrator) override;
  TKVNMigrator* BeginAlterMigrator(const std::string& name) override;
  void CommitAlterMigrator(TKVNMigrator& migrator) override;
  void CancelAlterMigrator(TKVNMigrator& migrator) override;
  void DropMigrator(const std::string& name) override;
  void RenameMigrator(const std::string& old_name, const std::string& new_name) override;
  void SetMigrator(const std::string& name,
                   const std::vector<TKVNParameterAssignment>& parameters) override;

  void BackupDatabase(const std::string& database, const std::string& backup_name,
                      const std::string& store, const std::vector<std::string>& tables,
                      const std::string& description, std::int32_t compression,
                      bool include_catalog, bool catalog_only,
                      bool include_published_updates) override;
  void RestoreDatabase(const std::string& database, const std::string& backup_name,
                       const std::string& store, const std::vector<std::string>& tables,
                       bool include_catalog, bool catalog_only,
                       bool reset_published_tables) override;
  void PublishDatabase(const std::string& database, const std::vector<std::string>& tables,
                       bool by_row) override;
  void UnpublishDatabase(const std::string& database,
                         const std::vector<std::string>& tables) override;
  void SaveUpdates(const std::string& database, const std::string& updates_name,
                   bool if_not_empty, std::int32_t compression, const std::string& description,
                   const std::vector<std::string>& tables, const std::string& store) override;
  void LoadUpdates(const std::string& database, const std::string& updates_name,
                   bool ignore_missing, const std::vector<std::string>& tables,
                   const std::string& store) override;
  void SetBackupsStore(const std::string& store) override;
  void SetUpdatesStore(const std::string& store) override;
  void SetFilesStore(const std::string& store) override;

  void CopyFileInStore(const std::string& source_file, const std::string& source_store,
                       const std::string& target_file, const std::string& target_store) override;
  void RenameFileInStore(const std::string& store, const std::string& old_name,
                         const std::string& new_name) override;
  void DeleteFileInStore(const std::string& store, const std::string& file_name) override;

  void ResetSessionStatistics() override;

  // Jobs run as the session's current user, whom the caller chooses (a job runner makes it the
  // job's run-as user); both need an administrator. PrepareJob compiles the job's body in the
  // Configuration database and answers the job, or nullptr once a failure is logged under
  // operation 93. ExecuteJob runs a prepared body (preparing it first when it is not) under the
  // job's exclusive lock, unprepares it, and then stores the job's last-run time; a failure is
  // logged under operation 94 and goes no further, and leaves the last-run time as it was.
  TKVNJob* PrepareJob(const std::string& name);
  void ExecuteJob(TKVNJob& job);

 private:
  // L, A (unless admin is false) and W with the operation text.
  void CheckLAW(const std::string& operation, bool admin = true);
  // CheckModifiable, skipped while the System user is current.
  void CheckModifiableStar(const TKVNConfigObject& object) const;
  // The exclusive lock of an object through the session's lock manager; true when taken.
  bool LockExclusive(TKVNLockableConfigObject& object);
  void UnlockExclusive(TKVNLockableConfigObject& object);

  // The two-step frame: begin under the update lock with a new object (made by make), or the
  // stored one, and its start status; commit adds it when new, writes the configuration and
  // sends the done status; cancel sends the not-completed status, frees a new object never
  // added and re-reads the configuration.
  TKVNConfigObject* BeginCreate(const std::string& operation, TKVNConfigObjects& list,
                                const std::string& name,
                                const std::function<TKVNConfigObject*()>& make,
                                const std::function<void(TKVNConfigObject&)>& prepare);
  void CommitCreate(TKVNConfigObjects& list, TKVNConfigObject& object,
                    const std::function<void(TKVNConfigObject&)>& after_add = {});
  void CancelCreate(TKVNConfigObjects& list, TKVNConfigObject& object);
  // exclusive: X held from begin to commit or cancel.
  TKVNConfigObject* BeginAlter(const std::string& operation, TKVNConfigObjects& list,
                               const std::string& name, bool exclusive, bool admin = true);
  void CommitAlter(TKVNConfigObject& object);
  void CancelAlter(TKVNConfigObject& object);
  // DROP: find; start; steps; remove; end; done; the object freed once the file is written.
  void DropObject(const std::string& operation, TKVNConfigObjects& list,
                  const std::string& name, const std::function<void(TKVNConfigObject&)>& steps,
                  bool lock_remove = false);
  // RENAME: find; start; steps (which set the name); end; done.
  void RenameObject(const std::string& operation, TKVNConfigObjects& list,
                    const std::string& old_name, const std::string& new_name,
                    const std::function<void(TKVNConfigObject&)>& steps);
  // Runs work under the configuration's update lock: written at the end, re-read on failure.
  void UnderUpdate(const std::function<void()>& work);
  // The session's store name of a SET statement.
  void SetStoreName(const std::string& store, std::string& target, const char* setting,
                    std::int32_t information_table);
  // Runs work on an opened store, closed on every way out.
  void WithStore(const std::string& name, const std::function<void(TKVNStoreManager&)>& work);

  [[noreturn]] void RaiseNotAvailable(const std::string& operation) const;
  // The manager of a database the current user may see, not opened.
  TKVNLocalDatabaseManager& DatabaseManagerFor(const std::string& operation,
                                               const std::string& database);
  // Work on a whole database between the start and end status messages of its kind; work
  // answers whether it completed.
  template <typename Work>
  void ReportedDatabaseWork(void (TKVNLocalSessionManager::*report)(std::int32_t,
                                                                    const std::string&,
                                                                    const std::string&),
                            const std::string& database, const Work& work);
  // The job's body parsed and validated, its nodes given values by the evaluator in the
  // Configuration database, then the databases its validation opened closed again. A failure
  // leaves the body unprepared.
  void CompileJobBody(TKVNJob& job);
  // The evaluator's context for a job: the session's hooks, at home in the Configuration
  // database.
  void InitJobContext(TKVNEvaluatorContext& context) const;

  TKVNLocalSessionManager& session_;
  bool alter_locked_ = false;  // X taken by the pending ALTER
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_CONFIG_STATEMENTS_H
