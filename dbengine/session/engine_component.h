// The application's door to the engine: one engine instance per process that holds every
// engine setting, starts and stops the engine manager, keeps the list of session components
// and hands out automatic session numbers; the TKVNEngine components that all show that one
// instance; EKVNError, the form in which every engine failure reaches the application; and
// the engine-call rule that the components wrap around each call into the engine.
//
//   stopped --SetActive(true)--> started --SetActive(false)--> stopped
//   (a failed start fires BeforeStop and AfterStop and stays stopped)
//
// While started every setting is read-only; a setter given the value it already holds does
// nothing, not even the started check.
#ifndef DBENGINE_SESSION_ENGINE_COMPONENT_H
#define DBENGINE_SESSION_ENGINE_COMPONENT_H

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_threads.h"
#include "platform/core/date_time.h"
#include "platform/core/enum_set.h"
#include "platform/data/data_error.h"
#include "platform/ui/component.h"

namespace kvn {

class TKVNEngineManager;
class TKVNSession;

enum class TKVNEngineType { etClient, etServer };
enum class TKVNLogCategory { lcInformation, lcWarning, lcError };
using TKVNLogCategories = pw::TSet<TKVNLogCategory>;
// The categories as the engine manager takes them: bit 0 information, 1 warning, 2 error.
inline std::uint32_t LogCategoryBits(TKVNLogCategories categories) {
  return static_cast<std::uint32_t>(categories.Bits());
}
enum class TKVNServerSessionEventType { seOpen, seConnect, seLogin, seLogout, seDisconnect, seClose };

// What OnServerSessionEvent is told of one server session; read-only for the handler.
struct TKVNServerSession {
  std::int32_t SessionID = 0;  // handle number in the engine's session table
  std::string SessionName;
  std::string SessionDescription;
  pw::TDateTime Created = 0;
  pw::TDateTime LastConnected = 0;  // a client connection last attached or detached
  bool Connected = false;
  bool Encrypted = false;
  std::string RemoteAddress;
  std::string UserName;  // empty before login
  std::string ClientIdentity;
};

// UserObject is kept by the server session from one event to the next (nullptr at first).
using TKVNServerSessionEvent =
    std::function<void(pw::TObject* sender, TKVNServerSessionEventType event_type,
                       const TKVNServerSession& session, pw::TObject*& user_object)>;

// An engine failure as the application sees it. The message is the failure's own (an engine
// exception's carries its number prefix); ErrorMsg is the plain text.
class EKVNError : public pw::EDatabaseError {
 public:
  // An engine exception gives its number, plain message and position; anything else 9999,
  // its message, and no position.
  explicit EKVNError(const std::exception& error);

  std::int32_t ErrorCode() const { return error_code_; }
  const std::string& ErrorMsg() const { return error_msg_; }
  std::int32_t ErrorLine() const { return error_line_; }
  std::int32_t ErrorColumn() const { return error_column_; }

 private:
  std::int32_t error_code_ = 0;
  std::string error_msg_;
  std::int32_t error_line_ = 0;
  std::int32_t error_column_ = 0;
};

// What an engine operation does when a progress or login handler asked the engine to stop:
// raise the silent abort, simply end, or give a negative result.
enum class TKVNAbortOutcome { Abort, Ignore, None };

// The engine-call rule for the failure in flight: a stop request ends as the outcome says
// (returns for Ignore and None), an EKVNError passes as it is, any other standard exception
// becomes EKVNError, and other exception objects pass unchanged.
void HandleEngineFailure(TKVNAbortOutcome outcome, const std::exception_ptr& failure);

// Runs call under the engine-call rule; false when a stop request ended it (outcome Ignore or
// None), true when it ran to the end.
template <typename Call>
bool EngineCall(TKVNAbortOutcome outcome, Call&& call) {
  try {
    call();
    return true;
  } catch (...) {
    HandleEngineFailure(outcome, std::current_exception());
    return false;
  }
}

// The texts of the components' own refusals.
inline constexpr const char* kEngineStartedText =
    "Cannot perform this operation when the engine has been started";
inline constexpr const char* kInvalidSessionNameText = "Session name '%s' is not valid";

// Builds the engine manager of a type; tests and the server install their own.
using TKVNEngineManagerFactory =
    std::function<std::unique_ptr<TKVNEngineManager>(TKVNEngineType type)>;

class TKVNEngineInstance;

// How the client/server layer, which lies above this one, makes the server engine manager and
// hands it the instance's Server settings before it opens; empty until that layer is installed.
struct TKVNServerEngineHooks {
  std::function<std::unique_ptr<TKVNEngineManager>()> Create;
  std::function<void(TKVNEngineManager& manager, TKVNEngineInstance& instance)> Configure;
};

class TKVNEngineInstance {
 public:
  TKVNEngineInstance();
  ~TKVNEngineInstance();
  TKVNEngineInstance(const TKVNEngineInstance&) = delete;
  TKVNEngineInstance& operator=(const TKVNEngineInstance&) = delete;

  // Every setting back to its default, except ServerBlockedAddresses and ServerJobCategory;
  // the engine type goes first, which is refused while started when it changes.
  void SetDefaults();

  bool GetActive() const;
  void SetActive(bool value);
  void CheckNotStarted() const;
  TKVNEngineManager* EngineManager() const { return engine_manager_.get(); }

  // Replaces how engine managers are made; an empty factory restores the built-in one. The
  // current manager is replaced at once (refused while started).
  void SetEngineManagerFactory(TKVNEngineManagerFactory factory);
  static TKVNServerEngineHooks ServerEngineHooks;

  bool StoreActive = true;
  pw::TNotifyEvent BeforeStart, BeforeStop, AfterStart, AfterStop;
  // The components that assigned the events, handed to them as Sender.
  pw::TObject* BeforeStartSender = nullptr;
  pw::TObject* BeforeStopSender = nullptr;
  pw::TObject* AfterStartSender = nullptr;
  pw::TObject* AfterStopSender = nullptr;
  TKVNServerSessionEvent OnServerSessionEvent;
  pw::TObject* ServerSessionEventSender = nullptr;

  TKVNEngineType EngineType() const { return engine_type_; }
  bool UseLocalSessionEngineSettings() const { return use_local_session_engine_settings_; }
  const std::string& Signature() const { return signature_; }
  const std::string& EncryptionPassword() const { return encryption_password_; }
  const std::string& AdministratorPassword() const { return administrator_password_; }
  bool ConfigMemory() const { return config_memory_; }
  const std::string& ConfigPath() const { return config_path_; }
  const std::string& ConfigName() const { return config_name_; }
  const std::string& ConfigExtension() const { return config_extension_; }
  const std::string& LockExtension() const { return lock_extension_; }
  const std::string& LogExtension() const { return log_extension_; }
  std::int32_t MaxLogFileSize() const { return max_log_file_size_; }
  TKVNLogCategories LogCategories() const { return log_categories_; }
  const std::string& CatalogName() const { return catalog_name_; }
  const std::string& CatalogExtension() const { return catalog_extension_; }
  const std::string& BackupExtension() const { return backup_extension_; }
  const std::string& UpdateExtension() const { return update_extension_; }
  bool LargeFileSupport() const { return large_file_support_; }
  bool ExclusiveFileAccess() const { return exclusive_file_access_; }
  bool StandardNullBehavior() const { return standard_null_behavior_; }
  const std::string& TableExtension() const { return table_extension_; }
  const std::string& TableIndexExtension() const { return table_index_extension_; }
  const std::string& TableBlobExtension() const { return table_blob_extension_; }
  const std::string& TablePublishExtension() const { return table_publish_extension_; }
  const std::string& TempTablesPath() const { return temp_tables_path_; }
  const std::string& ServerName() const { return server_name_; }
  const std::string& ServerDescription() const { return server_description_; }
  const std::string& ServerAddress() const { return server_address_; }
  std::int32_t ServerPort() const { return server_port_; }
  std::int32_t ServerThreadCacheSize() const { return server_thread_cache_size_; }
  bool ServerEncryptedOnly() const { return server_encrypted_only_; }
  std::int32_t ServerSessionTimeout() const { return server_session_timeout_; }
  std::int32_t ServerDeadSessionInterval() const { return server_dead_session_interval_; }
  std::int32_t ServerDeadSessionExpiration() const { return server_dead_session_expiration_; }
  std::int32_t ServerMaxDeadSessions() const { return server_max_dead_sessions_; }
  const std::vector<std::string>& ServerAuthorizedAddresses() const {
    return server_authorized_addresses_;
  }
  const std::vector<std::string>& ServerBlockedAddresses() const {
    return server_blocked_addresses_;
  }
  bool ServerRunJobs() const { return server_run_jobs_; }
  const std::string& ServerJobCategory() const { return server_job_category_; }

  void SetEngineType(TKVNEngineType value);
  void SetUseLocalSessionEngineSettings(bool value);
  // The secrets compare with regard to case.
  void SetSignature(const std::string& value);
  void SetEncryptionPassword(const std::string& value);
  // What a new configuration gives its Administrator user.
  void SetAdministratorPassword(const std::string& value);
  void SetConfigMemory(bool value);
  // Names and paths compare without regard to case; extensions get a leading ".".
  void SetConfigPath(const std::string& value);
  void SetConfigName(const std::string& value);
  void SetConfigExtension(const std::string& value);
  void SetLockExtension(const std::string& value);
  void SetLogExtension(const std::string& value);
  void SetMaxLogFileSize(std::int32_t value);  // at least 262144
  void SetLogCategories(TKVNLogCategories value);
  void SetCatalogName(const std::string& value);
  void SetCatalogExtension(const std::string& value);
  void SetBackupExtension(const std::string& value);
  void SetUpdateExtension(const std::string& value);
  void SetLargeFileSupport(bool value);
  void SetExclusiveFileAccess(bool value);
  void SetStandardNullBehavior(bool value);
  void SetTableExtension(const std::string& value);
  void SetTableIndexExtension(const std::string& value);
  void SetTableBlobExtension(const std::string& value);
  void SetTablePublishExtension(const std::string& value);
  void SetTempTablesPath(const std::string& value);
  // The server's name, description and address compare exactly.
  void SetServerName(const std::string& value);
  void SetServerDescription(const std::string& value);
  void SetServerAddress(const std::string& value);
  void SetServerPort(std::int32_t value);
  void SetServerThreadCacheSize(std::int32_t value);        // at least 1
  void SetServerEncryptedOnly(bool value);
  void SetServerSessionTimeout(std::int32_t value);         // at least 60
  void SetServerDeadSessionInterval(std::int32_t value);    // at least 30
  void SetServerDeadSessionExpiration(std::int32_t value);  // at least 10
  void SetServerMaxDeadSessions(std::int32_t value);        // at least 1
  // The address lists are checked and copied whole, even when unchanged.
  void SetServerAuthorizedAddresses(const std::vector<std::string>& lines);
  void SetServerBlockedAddresses(const std::vector<std::string>& lines);
  void SetServerRunJobs(bool value);
  void SetServerJobCategory(const std::string& value);

  // The session list, guarded by its lock.
  void AddSession(TKVNSession* session);
  void RemoveSession(TKVNSession* session);
  // An empty name gives the default session; else the first of that name (ignoring case);
  // nullptr when none.
  TKVNSession* FindSession(const std::string& name);
  TKVNSession* GetSession(const std::string& name);
  std::int32_t SessionCount();
  TKVNSession* Sessions(std::int32_t index);
  void DisconnectSessions();
  void FreeSessions();
  // The lowest free number, from 0.
  std::int32_t AllocAutoSessionNumber();
  void FreeAutoSessionNumber(std::int32_t number);

  // The server engine manager's report of an event of one of its sessions, with a record of
  // the session's details made for this call and the slot in which the session keeps the
  // handler's object.
  void DoServerSessionEvent(TKVNServerSessionEventType event_type,
                            const TKVNServerSession& session, pw::TObject*& user_object);

 private:
  void SetText(std::string& field, const std::string& value, bool ignore_case);
  void SetExtension(std::string& field, const std::string& value);
  void SetNumber(std::int32_t& field, std::int32_t value, std::int32_t minimum);
  void SetFlag(bool& field, bool value);
  void FireEvent(const pw::TNotifyEvent& event, pw::TObject* sender);
  // Steps 2 to 4 of a start: the settings into the engine manager, then open it.
  void StartEngineManager();
  std::unique_ptr<TKVNEngineManager> MakeEngineManager(TKVNEngineType type);

  std::unique_ptr<TKVNEngineManager> engine_manager_;
  TKVNEngineManagerFactory engine_manager_factory_;  // empty: the built-in managers
  TKVNEngineType engine_type_ = TKVNEngineType::etClient;
  bool use_local_session_engine_settings_ = false;
  std::string signature_;
  std::string encryption_password_;
  std::string administrator_password_;
  bool config_memory_ = false;
  std::string config_path_;
  std::string config_name_;
  std::string config_extension_;
  std::string lock_extension_;
  std::string log_extension_;
  std::int32_t max_log_file_size_ = 0;
  TKVNLogCategories log_categories_;
  std::string catalog_name_;
  std::string catalog_extension_;
  std::string backup_extension_;
  std::string update_extension_;
  std::vector<TKVNSession*> sessions_;
  TKVNCriticalSection session_list_lock_;  // the session list and the auto numbers
  std::vector<bool> auto_session_numbers_;
  bool large_file_support_ = false;
  bool exclusive_file_access_ = false;
  bool standard_null_behavior_ = true;
  std::string table_extension_;
  std::string table_index_extension_;
  std::string table_blob_extension_;
  std::string table_publish_extension_;
  std::string temp_tables_path_;
  std::string server_name_;
  std::string server_description_;
  std::string server_address_;
  std::int32_t server_port_ = 0;
  std::int32_t server_thread_cache_size_ = 0;
  bool server_encrypted_only_ = false;
  std::int32_t server_session_timeout_ = 0;
  std::int32_t server_dead_session_interval_ = 0;
  std::int32_t server_dead_session_expiration_ = 0;
  std::int32_t server_max_dead_sessions_ = 0;
  std::vector<std::string> server_authorized_addresses_;
  std::vector<std::string> server_blocked_addresses_;
  bool server_run_jobs_ = true;
  std::string server_job_category_;
};

// A component that shows the one engine instance: every property reads and writes the
// instance's setting of the same name, so all engine components show the same values.
class TKVNEngine : public pw::TComponent {
 public:
  explicit TKVNEngine(pw::TComponent* owner);
  ~TKVNEngine() override;

  static TKVNEngineInstance& Instance();
  // The instance's engine manager, from which sessions make their session managers.
  static TKVNEngineManager* GetEngineManager();

  // While the component is being loaded the value is only remembered (and false applied);
  // Loaded applies it.
  bool Active() const { return Instance().GetActive(); }
  void SetActive(bool value);
  static std::string EngineVersion() { return "2.05 Build 9"; }

  TKVNEngineType EngineType() const { return Instance().EngineType(); }
  void SetEngineType(TKVNEngineType v) { Instance().SetEngineType(v); }
  bool UseLocalSessionEngineSettings() const {
    return Instance().UseLocalSessionEngineSettings();
  }
  void SetUseLocalSessionEngineSettings(bool v) { Instance().SetUseLocalSessionEngineSettings(v); }
  const std::string& Signature() const { return Instance().Signature(); }
  void SetSignature(const std::string& v) { Instance().SetSignature(v); }
  const std::string& EncryptionPassword() const { return Instance().EncryptionPassword(); }
  void SetEncryptionPassword(const std::string& v) { Instance().SetEncryptionPassword(v); }
  const std::string& AdministratorPassword() const { return Instance().AdministratorPassword(); }
  void SetAdministratorPassword(const std::string& v) { Instance().SetAdministratorPassword(v); }
  bool LargeFileSupport() const { return Instance().LargeFileSupport(); }
  void SetLargeFileSupport(bool v) { Instance().SetLargeFileSupport(v); }
  bool ExclusiveFileAccess() const { return Instance().ExclusiveFileAccess(); }
  void SetExclusiveFileAccess(bool v) { Instance().SetExclusiveFileAccess(v); }
  bool StandardNullBehavior() const { return Instance().StandardNullBehavior(); }
  void SetStandardNullBehavior(bool v) { Instance().SetStandardNullBehavior(v); }
  bool ConfigMemory() const { return Instance().ConfigMemory(); }
  void SetConfigMemory(bool v) { Instance().SetConfigMemory(v); }
  const std::string& ConfigPath() const { return Instance().ConfigPath(); }
  void SetConfigPath(const std::string& v) { Instance().SetConfigPath(v); }
  const std::string& ConfigName() const { return Instance().ConfigName(); }
  void SetConfigName(const std::string& v) { Instance().SetConfigName(v); }
  const std::string& ConfigExtension() const { return Instance().ConfigExtension(); }
  void SetConfigExtension(const std::string& v) { Instance().SetConfigExtension(v); }
  const std::string& LockExtension() const { return Instance().LockExtension(); }
  void SetLockExtension(const std::string& v) { Instance().SetLockExtension(v); }
  const std::string& LogExtension() const { return Instance().LogExtension(); }
  void SetLogExtension(const std::string& v) { Instance().SetLogExtension(v); }
  std::int32_t MaxLogFileSize() const { return Instance().MaxLogFileSize(); }
  void SetMaxLogFileSize(std::int32_t v) { Instance().SetMaxLogFileSize(v); }
  TKVNLogCategories LogCategories() const { return Instance().LogCategories(); }
  void SetLogCategories(TKVNLogCategories v) { Instance().SetLogCategories(v); }
  const std::string& CatalogName() const { return Instance().CatalogName(); }
  void SetCatalogName(const std::string& v) { Instance().SetCatalogName(v); }
  const std::string& CatalogExtension() const { return Instance().CatalogExtension(); }
  void SetCatalogExtension(const std::string& v) { Instance().SetCatalogExtension(v); }
  const std::string& BackupExtension() const { return Instance().BackupExtension(); }
  void SetBackupExtension(const std::string& v) { Instance().SetBackupExtension(v); }
  const std::string& UpdateExtension() const { return Instance().UpdateExtension(); }
  void SetUpdateExtension(const std::string& v) { Instance().SetUpdateExtension(v); }
  const std::string& TableExtension() const { return Instance().TableExtension(); }
  void SetTableExtension(const std::string& v) { Instance().SetTableExtension(v); }
  const std::string& TableIndexExtension() const { return Instance().TableIndexExtension(); }
  void SetTableIndexExtension(const std::string& v) { Instance().SetTableIndexExtension(v); }
  const std::string& TableBlobExtension() const { return Instance().TableBlobExtension(); }
  void SetTableBlobExtension(const std::string& v) { Instance().SetTableBlobExtension(v); }
  const std::string& TablePublishExtension() const { return Instance().TablePublishExtension(); }
  void SetTablePublishExtension(const std::string& v) { Instance().SetTablePublishExtension(v); }
  const std::string& TempTablesPath() const { return Instance().TempTablesPath(); }
  void SetTempTablesPath(const std::string& v) { Instance().SetTempTablesPath(v); }
  const std::string& ServerName() const { return Instance().ServerName(); }
  void SetServerName(const std::string& v) { Instance().SetServerName(v); }
  const std::string& ServerDescription() const { return Instance().ServerDescription(); }
  void SetServerDescription(const std::string& v) { Instance().SetServerDescription(v); }
  const std::string& ServerAddress() const { return Instance().ServerAddress(); }
  void SetServerAddress(const std::string& v) { Instance().SetServerAddress(v); }
  std::int32_t ServerPort() const { return Instance().ServerPort(); }
  void SetServerPort(std::int32_t v) { Instance().SetServerPort(v); }
  std::int32_t ServerThreadCacheSize() const { return Instance().ServerThreadCacheSize(); }
  void SetServerThreadCacheSize(std::int32_t v) { Instance().SetServerThreadCacheSize(v); }
  bool ServerEncryptedOnly() const { return Instance().ServerEncryptedOnly(); }
  void SetServerEncryptedOnly(bool v) { Instance().SetServerEncryptedOnly(v); }
  std::int32_t ServerSessionTimeout() const { return Instance().ServerSessionTimeout(); }
  void SetServerSessionTimeout(std::int32_t v) { Instance().SetServerSessionTimeout(v); }
  std::int32_t ServerDeadSessionInterval() const { return Instance().ServerDeadSessionInterval(); }
  void SetServerDeadSessionInterval(std::int32_t v) { Instance().SetServerDeadSessionInterval(v); }
  std::int32_t ServerDeadSessionExpiration() const {
    return Instance().ServerDeadSessionExpiration();
  }
  void SetServerDeadSessionExpiration(std::int32_t v) {
    Instance().SetServerDeadSessionExpiration(v);
  }
  std::int32_t ServerMaxDeadSessions() const { return Instance().ServerMaxDeadSessions(); }
  void SetServerMaxDeadSessions(std::int32_t v) { Instance().SetServerMaxDeadSessions(v); }
  const std::vector<std::string>& ServerAuthorizedAddresses() const {
    return Instance().ServerAuthorizedAddresses();
  }
  void SetServerAuthorizedAddresses(const std::vector<std::string>& v) {
    Instance().SetServerAuthorizedAddresses(v);
  }
  const std::vector<std::string>& ServerBlockedAddresses() const {
    return Instance().ServerBlockedAddresses();
  }
  void SetServerBlockedAddresses(const std::vector<std::string>& v) {
    Instance().SetServerBlockedAddresses(v);
  }
  bool ServerRunJobs() const { return Instance().ServerRunJobs(); }
  void SetServerRunJobs(bool v) { Instance().SetServerRunJobs(v); }
  const std::string& ServerJobCategory() const { return Instance().ServerJobCategory(); }
  void SetServerJobCategory(const std::string& v) { Instance().SetServerJobCategory(v); }
  bool StoreActive() const { return Instance().StoreActive; }
  void SetStoreActive(bool v) { Instance().StoreActive = v; }

  // Each records this component as the event's Sender.
  void SetBeforeStart(pw::TNotifyEvent event);
  void SetBeforeStop(pw::TNotifyEvent event);
  void SetAfterStart(pw::TNotifyEvent event);
  void SetAfterStop(pw::TNotifyEvent event);
  void SetOnServerSessionEvent(TKVNServerSessionEvent event);

  // Forwarded to the instance for the session components.
  static void AddSession(TKVNSession* session) { Instance().AddSession(session); }
  static void RemoveSession(TKVNSession* session) { Instance().RemoveSession(session); }
  static TKVNSession* FindSession(const std::string& name) { return Instance().FindSession(name); }
  static TKVNSession* GetSession(const std::string& name) { return Instance().GetSession(name); }
  static std::int32_t AllocAutoSessionNumber() { return Instance().AllocAutoSessionNumber(); }
  static void FreeAutoSessionNumber(std::int32_t n) { Instance().FreeAutoSessionNumber(n); }

 protected:
  void Loaded() override;

 private:
  bool streamed_active_ = false;  // Active as read while loading
};

// The global engine component and the default session "Default", made together on first use
// and freed at the end of the process.
TKVNEngine& Engine();
TKVNSession& DefaultSession();

}  // namespace kvn

#endif  // DBENGINE_SESSION_ENGINE_COMPONENT_H
