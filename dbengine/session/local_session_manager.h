// TKVNLocalSessionManager: the engine-side object behind one local session. It owns the
// configuration (users, roles, databases, stores ...) kept in the configuration file, the lock
// file through which every session of every process sharing that configuration coordinates,
// and the log file; it logs a user in, checks what the current user may do, writes log events
// and sends status messages to its owner. It is the session that tables, cursors and the
// evaluator run in (TKVNSessionServices).
//
//   created --OpenSession--> open, no user --Login--> logged in --Logout--> open, no user
//   open --CloseSession (logs out first)--> created
//
// The session's byte in the lock file (its slot) is held from OpenSession to CloseSession.
// Internal work runs as another user between PushCurrentUser and PopCurrentUser; log events
// still name the logged-in user then. A session is used by one thread at a time.
#ifndef DBENGINE_SESSION_LOCAL_SESSION_MANAGER_H
#define DBENGINE_SESSION_LOCAL_SESSION_MANAGER_H

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/session/session_files.h"

namespace kvn {

class TKVNCachedUpdatesManager;
class TKVNCompressionManager;
class TKVNConfigStatementOperations;
class TKVNConfig;
class TKVNConfigInformationTables;
class TKVNConfigObject;
class TKVNDatabaseContainer;
class TKVNEvaluatorContext;
class TKVNExprBuilder;
class TKVNExprParser;
class TKVNExprValidater;
class TKVNLocalDatabaseManager;
class TKVNLocalExprEvaluator;
class TKVNLog;
struct TKVNMigratorListing;
class TKVNPrivilegedConfigObject;
class TKVNStore;
class TKVNUser;

// Operation codes of the log events a session writes itself.
inline constexpr std::int32_t kOperationUseObject = 1;
inline constexpr std::int32_t kOperationLogin = 3;
inline constexpr std::int32_t kOperationLogout = 4;
inline constexpr std::int32_t kOperationOpenDatabase = 33;
inline constexpr std::int32_t kOperationOpenStore = 38;
inline constexpr std::int32_t kOperationPrepareJob = 93;
inline constexpr std::int32_t kOperationExecuteJob = 94;

// Lock kinds for opening a database.
inline constexpr std::uint8_t kOpenNoLock = 0;
inline constexpr std::uint8_t kOpenShared = 1;
inline constexpr std::uint8_t kOpenExclusive = 2;

// Phases of a status message.
inline constexpr std::int32_t kStatusStart = 0;
inline constexpr std::int32_t kStatusNotCompleted = 1;
inline constexpr std::int32_t kStatusDone = 2;

// The login attempts a session allows, whatever the base's login-attempts setting says.
inline constexpr std::int32_t kMaxLoginAttempts = 3;

// The product type written into every log event.
inline constexpr const char* kLogProductType = "Local";

// The text with the value of every PASSWORD clause ('...' or "...") replaced by '***', so that
// statement texts can go into log events and messages without the secrets they carry.
std::string HidePasswordValues(const std::string& text);

class TKVNLocalSessionManager : public TKVNEngineSessionManager, public TKVNSessionServices {
 public:
  // The owner's login question with the "continue" answer: returns whether a handler
  // answered; the handler may change the user name and password and clear go_on to abort.
  using TLoginEvent =
      std::function<bool(std::string& user, std::string& password, bool& go_on)>;

  TKVNLocalSessionManager(TKVNEngineManager* engine, bool build_information_tables,
                          bool lock_now = false);
  // Closes the session first.
  ~TKVNLocalSessionManager() override;

  // --- Settings, objects and files -----------------------------------------------------------
  TKVNLocalSessionEngineManagerSettings& Settings() { return *settings_; }
  bool ObjectsCreated() const { return objects_created_; }
  bool BuildInformationTables() const { return build_information_tables_; }
  TKVNConfig* Config() const { return config_.get(); }
  TKVNSessionConfigManager* ConfigManager() const { return config_manager_.get(); }
  TKVNConfigLockManager* LockManager() const { return lock_manager_.get(); }
  TKVNLocalLogManager* LogManager() const { return log_manager_.get(); }
  TKVNLog* LogObject() const { return log_.get(); }
  TKVNFileManager* FileManager() const { return file_manager_; }
  TKVNCompressionManager* CompressionManager() const { return compression_manager_.get(); }
  TKVNExprParser* Parser() const { return parser_.get(); }
  TKVNExprValidater* Validator() const { return validator_.get(); }
  TKVNExprBuilder* Builder() const { return builder_.get(); }
  TKVNLocalExprEvaluator* Evaluator() const { return evaluator_.get(); }
  TKVNEvaluatorContext* EvaluatorContext() const { return evaluator_context_.get(); }
  // The slot this session holds in the configuration's lock file; 0 while closed.
  std::int32_t SessionSlot() const;
  // The session's handle id in the engine's session table.
  std::int32_t SessionID() const { return Handle(); }

  // Names the configuration statements set and the information tables read.
  std::string BackupsStore;
  std::string FilesStore;
  std::string UpdatesStore;
  std::string MigratorName;
  // What the migrator listed when it was set; the migrator information tables show it.
  std::unique_ptr<TKVNMigratorListing> MigratorListing;

  void OpenSession(const std::string& client_identity, const std::string& session_name,
                   const std::string& description) override;
  void CloseSession() override;
  virtual void OpenConfiguration();
  virtual void CloseConfiguration();
  void CreateSessionObjects();
  void FreeSessionObjects();
  // The session's cursor cache, made with the session objects and open while the
  // configuration is.
  virtual std::unique_ptr<TKVNCachedUpdatesManager> CreateCachedUpdatesManager();
  TKVNCachedUpdatesManager* CachedUpdatesManager() const { return cached_updates_.get(); }
  TKVNCursorCache* CursorCache() override;
  // 409 "The configuration path is empty" unless the configuration is in memory or has a path.
  virtual void CheckConfigPath();
  [[noreturn]] virtual void RaiseConfigError(const std::string& message);
  virtual std::unique_ptr<TKVNConfigLockManager> CreateConfigLockManager();
  // Where the Configuration database of this session lives (in memory): client identity,
  // session id, session name and "Configuration", joined by "\".
  std::string ConfigurationDatabasePath() const;
  // The manager of the session's Configuration database, open while the configuration is.
  TKVNLocalDatabaseManager* ConfigurationDatabase() const { return configuration_database_; }
  // The information tables made in it when the session builds them; none otherwise.
  TKVNConfigInformationTables* ConfigInformationTables() const {
    return information_tables_.get();
  }

  // --- Databases and stores -------------------------------------------------------------------
  // The base form opens with a shared lock.
  TKVNDatabaseManager* OpenDatabase(const std::string& name) override;
  virtual TKVNDatabaseManager* OpenDatabase(const std::string& name, std::uint8_t lock_kind);
  TKVNStoreManager* OpenStore(const std::string& name, bool open_flag,
                              bool local_target_only) override;
  // The open-or-new manager of a database or store of the configuration (not opened).
  TKVNDatabaseManager* GetLocalDatabaseManager(TKVNDatabaseContainer* database);
  TKVNStoreManager* GetStoreManager(TKVNStore* store);
  // The managers of a database and of a store: a local database manager on the file layer of
  // the database (memory for in-memory and session-private ones); a local store manager on the
  // session's file layer for a local store (a store on a server needs the mixed session).
  virtual std::unique_ptr<TKVNDatabaseManager> CreateDatabaseManager(
      TKVNDatabaseContainer* database);
  virtual std::unique_ptr<TKVNStoreManager> CreateStoreManager(TKVNStore* store);
  // Opens a database's manager with the lock kind of OpenDatabase.
  virtual void OpenDatabaseManager(TKVNDatabaseManager& manager, std::uint8_t lock_kind);
  // 1306 "Error with the %s %s (%s)".
  [[noreturn]] virtual void RaiseStoreError(TKVNStore* store, const std::string& message);
  [[noreturn]] virtual void RaiseRemoteStoreTarget(TKVNStore* store);
  [[noreturn]] virtual void RaiseStoreReadError(TKVNStore* store, const std::string& file_name);
  [[noreturn]] virtual void RaiseStoreWriteError(TKVNStore* store, const std::string& file_name);
  using TKVNSessionManager::RaiseStoreError;
  // The server's sessions give these their work.
  virtual void DisconnectSession(std::int32_t /*session_id*/) {}
  virtual void RemoveSession(std::int32_t /*session_id*/) {}

  std::string GetCollationName(std::int32_t collation) override;
  std::int32_t GetTicks() override;
  std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) override;

  // --- Login, current user and privileges -----------------------------------------------------
  // The owner's login question; when none is set, the base's OnLogin is asked (continue stays
  // true). Returns whether anyone answered.
  TLoginEvent OnLoginPrompt;
  virtual bool DoLoginPrompt(std::string& user, std::string& password, bool& go_on);

  void Login(const std::string& user, const std::string& password) override;
  void Logout() override;
  // Whether the credentials name the user logged in now (nothing changes, nothing is logged):
  // a session taken up again by a new connection asks for them before it serves it.
  bool ConfirmLogin(const std::string& user, const std::string& password);
  virtual bool IsLoggedIn() const { return current_user_ != nullptr; }
  virtual void CheckLoggedIn(const std::string& operation);
  // 501 "Login failed (%s)".
  [[noreturn]] virtual void RaiseLoginFailed(const std::string& reason);
  // 500 "A user must be logged in in order to perform this operation (%s)".
  [[noreturn]] virtual void RaiseLoginRequired(const std::string& operation);
  // 502 "Administrator privileges are required to perform this operation (%s)".
  [[noreturn]] virtual void RaiseAdminRequired(const std::string& operation);
  // 403 "The %s %s is read-only and this operation cannot be performed (%s)".
  [[noreturn]] virtual void RaiseConfigReadOnly(const std::string& operation);
  // 503 "The current user does not have the proper privileges to perform this operation (%s)".
  [[noreturn]] virtual void RaiseNoPrivileges(const std::string& operation);
  void CheckAdministrator(const std::string& operation);
  void CheckConfigWritable(const std::string& operation);
  // Returns when the current user holds the privilege on the object, directly or by a role.
  void CheckPrivilege(TKVNPrivilegedConfigObject* object, std::int32_t privilege,
                      const std::string& operation);
  // Of the given user, or of the current one when none is given.
  bool IsSystemUser(const TKVNUser* user = nullptr) const;
  bool IsAdministrator(const TKVNUser* user = nullptr) const;
  // The logged-in user's name, also while internal work runs as another user.
  std::string GetUserName() const;
  TKVNUser* CurrentUser() const { return current_user_; }
  std::int32_t CurrentUserID() const { return current_user_id_; }
  void PushCurrentUser();
  void PopCurrentUser() override;
  TKVNUser* PeekSavedUser() const;
  // No check, no lock, no event.
  void SetCurrentUser(TKVNUser* user);
  std::int32_t UserStackDepth() const { return user_stack_count_; }

  // --- Log events and status messages ---------------------------------------------------------
  // One event, or nothing when its category is filtered out; 1008 and 1010 are warnings.
  void WriteLogEvent(std::int32_t category, std::int32_t operation, const std::string& text,
                     std::int32_t error_code);
  // An error event for the exception: an engine error with its plain message and number, any
  // other with its message and 9999. A failure to write the event never hides the exception
  // being logged.
  void LogException(const std::exception& error, std::int32_t operation);
  void LogException(const std::exception_ptr& error, std::int32_t operation);
  // Fills the session's part of the event (version to description).
  virtual void FillLogEvent();
  const TKVNLogEvent* LogEvent() const { return log_event_.get(); }

  // The status message of an execution: rows_known for SELECT, INSERT, UPDATE and DELETE.
  void ReportExecutionStatus(std::int32_t phase, const std::string& statement,
                             std::int64_t rows_affected, bool rows_known,
                             std::int32_t milliseconds, bool timed);
  // The object-status family: phase, object kind name and object name.
  void ReportCreateStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportAlterStatus(std::int32_t phase, const std::string& kind, const std::string& name,
                         const std::string& detail = {});
  void ReportDropStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportRenameStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportEmptyStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportVerifyStatus(std::int32_t phase, const std::string& kind, const std::string& name,
                          const std::string& detail = {});
  void ReportOptimizeStatus(std::int32_t phase, const std::string& kind,
                            const std::string& name);
  void ReportImportStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportExportStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportBackupStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportRestoreStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportMigrateStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportPublishStatus(std::int32_t phase, const std::string& kind, const std::string& name);
  void ReportUnpublishStatus(std::int32_t phase, const std::string& kind,
                             const std::string& name);
  void ReportSaveUpdatesStatus(std::int32_t phase, const std::string& kind,
                               const std::string& name);
  void ReportLoadUpdatesStatus(std::int32_t phase, const std::string& kind,
                               const std::string& name);
  // Files in a store: the store's kind name and name, and the file name.
  void ReportCopyFileStatus(std::int32_t phase, const std::string& kind,
                            const std::string& store, const std::string& file_name);
  void ReportRenameFileStatus(std::int32_t phase, const std::string& kind,
                              const std::string& store, const std::string& file_name);
  void ReportDeleteFileStatus(std::int32_t phase, const std::string& kind,
                              const std::string& store, const std::string& file_name);
  // Grants and revokes: the privilege or role, then the object or user it goes to.
  void ReportGrantPrivilegeStatus(std::int32_t phase, const std::string& privilege,
                                  const std::string& kind, const std::string& name);
  void ReportRevokePrivilegeStatus(std::int32_t phase, const std::string& privilege,
                                   const std::string& kind, const std::string& name);
  void ReportGrantRoleStatus(std::int32_t phase, const std::string& role_kind,
                             const std::string& role, const std::string& user_kind,
                             const std::string& user);
  void ReportRevokeRoleStatus(std::int32_t phase, const std::string& role_kind,
                              const std::string& role, const std::string& user_kind,
                              const std::string& user);
  void ReportSettingStatus(const std::string& setting);
  void ReportEnabled(const std::string& kind, const std::string& name);
  void ReportDisabled(const std::string& kind, const std::string& name);
  static std::string FixedText(bool fixed);

  // --- What tables, cursors and the evaluator use of the session -----------------------------
  std::string GetCurrentUserName() override;
  std::string GetComputerName() override;
  using TKVNSessionManager::StatusMessage;
  void StatusMessage(const std::string& text) override;
  void LogMessage(const std::string& text) override;
  // The named user (the configuration's System user when the name is "System") becomes
  // current until PopCurrentUser; 401 for a name no user has.
  void PushCurrentUser(const std::string& user_name) override;
  void LogException(std::int32_t operation, std::int32_t error_code,
                    const std::string& message) override;
  TKVNHandleObjects* CursorHandles() override { return &Cursors; }
  // The configuration statements (config_statements.h), made on first use.
  TKVNSessionStatementOperations* StatementOperations() override;

 protected:
  // The configuration (all tables) or the log (LogEvents only) changed while a user was logged
  // in: the information tables of the Configuration database are refilled on their next read.
  virtual void InformationTablesChanged(bool log_only);
  // The event FillLogEvent fills, for sessions that add their own fields.
  TKVNLogEvent* MutableLogEvent() { return log_event_.get(); }

 private:
  // The sign-in or sign-out event, unless the log cannot be written.
  void WriteSignInEvent(std::int32_t operation);
  // The three forms of an object's status message.
  struct TStatusWords {
    const char* verb;
    const char* noun;
    const char* participle;
  };
  void ReportObjectStatus(const TStatusWords& words, std::int32_t phase,
                          const std::string& kind, const std::string& name,
                          const std::string& detail);
  void ReportFileStatus(const TStatusWords& words, std::int32_t phase, const std::string& kind,
                        const std::string& store, const std::string& file_name);
  void ReportGrantStatus(const TStatusWords& words, std::int32_t phase,
                         const std::string& first_kind, const std::string& first_name,
                         const std::string& second_kind, const std::string& second_name);
  // RaiseStoreError, raising even if an override of it returns.
  [[noreturn]] void StoreFailure(TKVNStore* store, const std::string& message);
  // One pass of the login loop: the matching user, or none.
  TKVNUser* FindLoginUser(const std::string& user, const std::string& password) const;
  void InstallConfigCallbacks();
  void CloseDatabaseManagers();
  // The statements every open database of the session keeps by their text, freed.
  void DropKeptStatements() noexcept;
  // Calls visit for every open database of this session that is a local one.
  template <typename Visit>
  void ForEachLocalDatabase(const Visit& visit);
  void DeleteConfigurationFiles();

  std::unique_ptr<TKVNLocalSessionEngineManagerSettings> settings_;
  bool objects_created_ = false;
  bool build_information_tables_;
  std::unique_ptr<TKVNEvaluatorContext> evaluator_context_;
  std::unique_ptr<TKVNLocalExprEvaluator> evaluator_;
  std::unique_ptr<TKVNCompressionManager> compression_manager_;
  std::unique_ptr<TKVNExprParser> parser_;
  std::unique_ptr<TKVNExprValidater> validator_;
  std::unique_ptr<TKVNExprBuilder> builder_;
  std::unique_ptr<TKVNConfig> config_;
  TKVNFileManager* file_manager_ = nullptr;  // one of the engine's; not owned
  std::unique_ptr<TKVNConfigLockManager> lock_manager_;
  std::unique_ptr<TKVNSessionConfigManager> config_manager_;
  std::unique_ptr<TKVNLog> log_;
  std::unique_ptr<TKVNLocalLogManager> log_manager_;
  std::unique_ptr<TKVNLogEvent> log_event_;
  TKVNLocalDatabaseManager* configuration_database_ = nullptr;  // in Databases
  std::unique_ptr<TKVNConfigInformationTables> information_tables_;
  std::unique_ptr<TKVNCachedUpdatesManager> cached_updates_;
  std::unique_ptr<TKVNConfigStatementOperations> statement_operations_;
  TKVNUser* current_user_ = nullptr;
  std::int32_t current_user_id_ = 0;
  std::vector<TKVNUser*> user_stack_;  // grown one slot at a time, never shrunk
  std::int32_t user_stack_count_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_LOCAL_SESSION_MANAGER_H
