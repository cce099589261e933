// The engine instance of a process: its settings (changed only while the engine is closed),
// its environment and four file managers, the table of every session of the process and the
// source of unique timestamps, which strictly increase even when the clock stands still or
// goes back. The engine session manager registers itself in the session table for its life.
#ifndef DBENGINE_FOUNDATION_ENGINE_MANAGER_H
#define DBENGINE_FOUNDATION_ENGINE_MANAGER_H
#include <cstdint>
#include <memory>
#include <string>
#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/engine_threads.h"
#include "dbengine/foundation/handle_objects.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "platform/core/currency.h"
namespace kvn {
class TKVNEngineManager;
// Naming the types is enough for the unique_ptr members below, because the engine's constructor
// and destructor are defined in the .cpp file, which includes the full definitions.
class TKVNEnvironment;
class TKVNFileManager;
class TKVNMemoryFileManager;
class TKVNEngineOSFileManager;
class TKVNEngineLargeOSFileManager;
class TKVNEngineSessionManager;

// Log categories, bits of LogCategories.
inline constexpr std::uint32_t kLogInformation = 1u << 0;
inline constexpr std::uint32_t kLogWarning = 1u << 1;
inline constexpr std::uint32_t kLogError = 1u << 2;

// The setters share one pattern: an equal value returns at once, a different one raises 408 while
// the engine is open, and only then is the field written. The text getters return references to
// the fields, so a reference kept across a setter shows the new value.
class TKVNEngineManagerSettings {
 public:
  explicit TKVNEngineManagerSettings(TKVNEngineManager* engine);
  virtual ~TKVNEngineManagerSettings() = default;
  // Copying is left to Assign, which checks that the engine is closed and keeps each object tied
  // to its own engine.
  TKVNEngineManagerSettings(const TKVNEngineManagerSettings&) = delete;
  TKVNEngineManagerSettings& operator=(const TKVNEngineManagerSettings&) = delete;

  // An override must raise something and not return, since CheckEngineClosed and the setters
  // behind it rely on control not coming back.
  [[noreturn]] virtual void RaiseEngineOpen(const std::string& operation);
  virtual void CheckEngineClosed(const std::string& operation);

  // The current signature's digest or the default one's: files and peers made under the
  // default signature stay readable after it changed.
  bool IsValidSignature(const TKVNDigest& digest) const;
  void Assign(const TKVNEngineManagerSettings* other);

  bool StandardNullBehavior() const { return standard_null_behavior_; }
  bool LargeFileSupport() const { return large_file_support_; }
  bool ExclusiveFileAccess() const { return exclusive_file_access_; }
  const std::string& Signature() const { return signature_; }
  const TKVNDigest& SignatureDigest() const { return signature_digest_; }
  const TKVNDigest& DefaultSignatureDigest() const { return default_signature_digest_; }
  const std::string& EncryptionPassword() const { return encryption_password_; }
  const TKVNDigest& PasswordDigest() const { return password_digest_; }
  // What a new configuration gives its Administrator user.
  const std::string& AdministratorPassword() const { return administrator_password_; }
  bool ConfigMemory() const { return config_memory_; }
  bool ConfigPrivate() const { return config_private_; }
  const std::string& ConfigPath() const { return config_path_; }
  const std::string& ConfigName() const { return config_name_; }
  const std::string& ConfigExtension() const { return config_extension_; }
  const std::string& LockExtension() const { return lock_extension_; }
  const std::string& LogExtension() const { return log_extension_; }
  std::int32_t MaxLogFileSize() const { return max_log_file_size_; }
  std::uint32_t LogCategories() const { return log_categories_; }
  const std::string& CatalogName() const { return catalog_name_; }
  const std::string& CatalogExtension() const { return catalog_extension_; }
  const std::string& TableExtension() const { return table_extension_; }
  const std::string& TableIndexExtension() const { return table_index_extension_; }
  const std::string& TableBlobExtension() const { return table_blob_extension_; }
  const std::string& TablePublishExtension() const { return table_publish_extension_; }
  // Has no setter and is not copied by Assign, so it keeps its initial value for the object's
  // life.
  const std::string& OldExtension() const { return old_extension_; }
  const std::string& BackupExtension() const { return backup_extension_; }
  const std::string& UpdateExtension() const { return update_extension_; }
  const std::string& TempTablesPath() const { return temp_tables_path_; }

  void SetStandardNullBehavior(bool value);
  void SetLargeFileSupport(bool value);
  void SetExclusiveFileAccess(bool value);
  void SetSignature(const std::string& value);
  void SetEncryptionPassword(const std::string& value);
  void SetAdministratorPassword(const std::string& value);
  void SetConfigMemory(bool value);
  void SetConfigPrivate(bool value);
  void SetConfigPath(const std::string& value);
  void SetConfigName(const std::string& value);
  void SetConfigExtension(const std::string& value);
  void SetLockExtension(const std::string& value);
  void SetLogExtension(const std::string& value);
  void SetMaxLogFileSize(std::int32_t value);  // at least 262,144
  void SetLogCategories(std::uint32_t value);
  void SetCatalogName(const std::string& value);
  void SetCatalogExtension(const std::string& value);
  void SetTableExtension(const std::string& value);
  void SetTableIndexExtension(const std::string& value);
  void SetTableBlobExtension(const std::string& value);
  void SetTablePublishExtension(const std::string& value);
  void SetBackupExtension(const std::string& value);
  void SetUpdateExtension(const std::string& value);
  void SetTempTablesPath(const std::string& value);

 private:
  // Names, paths and extensions: unchanged when equal ignoring case and trailing blanks.
  void SetName(std::string& field, const std::string& value);
  template <typename T>
  void SetPlain(T& field, const T& value);

  // Not owned. Null is allowed and means that no engine can block a change.
  TKVNEngineManager* engine_;
  bool standard_null_behavior_ = true;
  bool large_file_support_ = false;
  bool exclusive_file_access_ = false;
  std::string signature_;
  // Digest of signature_; any code that writes the text must renew this as well, as SetSignature
  // and Assign do.
  TKVNDigest signature_digest_;
  // Set once in the constructor from the built-in signature; afterwards only Assign replaces it,
  // with the other object's copy.
  TKVNDigest default_signature_digest_;
  std::string encryption_password_;
  TKVNDigest password_digest_;
  std::string administrator_password_;
  bool config_memory_ = false;
  bool config_private_ = false;
  std::string config_path_;
  std::string config_name_ = "KVNConfig";
  std::string config_extension_ = ".KVNCfg";
  std::string lock_extension_ = ".KVNLck";
  std::string log_extension_ = ".KVNLog";
  // 1,048,576 is four times the smallest size that SetMaxLogFileSize lets through.
  std::int32_t max_log_file_size_ = 1048576;
  // 1 | 2 | 4 = 7, so all three categories start switched on.
  std::uint32_t log_categories_ = kLogInformation | kLogWarning | kLogError;
  std::string catalog_name_ = "KVNDatabase";
  std::string catalog_extension_ = ".KVNCat";
  std::string table_extension_ = ".KVNTbl";
  std::string table_index_extension_ = ".KVNIdx";
  std::string table_blob_extension_ = ".KVNBlb";
  std::string table_publish_extension_ = ".KVNPbl";
  std::string old_extension_ = ".Old";
  std::string backup_extension_ = ".KVNBkp";
  std::string update_extension_ = ".KVNUpd";
  // Starts as the environment's temp path when the settings belong to an engine.
  std::string temp_tables_path_;
};

class TKVNEngineManager {
 public:
  TKVNEngineManager();
  virtual ~TKVNEngineManager();
  TKVNEngineManager(const TKVNEngineManager&) = delete;
  TKVNEngineManager& operator=(const TKVNEngineManager&) = delete;

  // The base constructor reaches only its own factories: a derived engine whose factories
  // differ calls this again from its constructor.
  void CreateFileManagers();

  // Both calls may be repeated without effect. A derived engine normally adds its work in DoOpen
  // and DoClose, which leaves the handling of is_open_ and of failures to these two.
  virtual void Open();
  virtual void Close();

  // Still false while DoOpen runs and still true while DoClose runs.
  bool IsOpen() const { return is_open_; }
  pw::Currency EngineVersion() const { return 20500; }
  std::int32_t EngineBuild() const { return 9; }
  TKVNEnvironment& Environment() { return *environment_; }
  TKVNEngineManagerSettings& Settings() { return *settings_; }

  // Every Begin needs its End on each way out, early returns and exceptions included;
  // LockSessionByID shows the pattern. Don't sleep while holding a side, as that holds up threads
  // adding or removing sessions.
  void BeginReadSessions();
  void EndReadSessions();
  void BeginWriteSessions();
  void EndWriteSessions();
  void AddSession(TKVNEngineSessionManager* session, bool lock_now);
  void RemoveSession(TKVNEngineSessionManager* session, bool unlock);
  void LockSessionHandle(TKVNEngineSessionManager* session, std::uint32_t attempts,
                         std::uint32_t wait_ms);
  bool TryLockSessionHandle(TKVNEngineSessionManager* session, std::uint32_t attempts,
                            std::uint32_t wait_ms);
  void UnlockSessionHandle(TKVNEngineSessionManager* session);
  // True with a locked session when lock is set, which the caller must later unlock; false for an
  // unknown id or another client's session; error 506 when it stays busy through all attempts.
  bool LockSessionByID(std::int32_t id, TKVNEngineSessionManager*& session,
                       std::int32_t client_thread_id, const std::string& session_name,
                       const std::string& client_identity, bool disconnect_when_busy,
                       std::uint32_t wait_ms, std::uint32_t attempts, bool lock);
  // Start with id 0, as SessionCount does, and pass id back unchanged until the result is false.
  // With lock set, each returned session other than except_id must be unlocked by the caller.
  bool NextSession(std::int32_t& id, TKVNEngineSessionManager*& session, std::uint32_t wait_ms,
                   std::uint32_t attempts, bool lock, std::int32_t except_id);
  void ClearSessions();
  std::int32_t SessionCount();

  std::string GetCollationName(std::int32_t collation) const;
  // The three getters return pointers that the engine still owns: they must not be deleted, and
  // they end with the engine at the latest.
  TKVNFileManager* GetFileManager(bool config_in_memory, bool large_files);
  TKVNFileManager* GetDatabaseFileManager(bool in_memory, const std::string& database,
                                          bool large_files);
  TKVNFileManager* GetOSFileManager(bool large_files);

  std::int64_t NextUniqueTimestamp();
  // For timestamps that did not come from NextUniqueTimestamp: once one is reported here, every
  // later unique value is greater than it.
  void RaiseLastTimestamp(std::int64_t timestamp);
  std::int64_t LastTimestamp();

 protected:
  // An override must return a manager whose full type is known where it is defined. It takes
  // effect only when CreateFileManagers is called after the base constructor has finished.
  virtual std::unique_ptr<TKVNEngineOSFileManager> CreateOSFileManager();
  virtual std::unique_ptr<TKVNEngineLargeOSFileManager> CreateLargeOSFileManager();
  virtual void DoOpen() {}
  // Frees the sessions. An override that does not call this one leaves them registered until the
  // engine's destructor clears them. It also runs after a failed DoOpen.
  virtual void DoClose();
  // Must not return: the retry loops in LockSessionByID and NextSession count on it to end them
  // once the attempts are used up.
  [[noreturn]] virtual void RaiseSessionLockError(std::int32_t session_id);
  // The current local timestamp; engines under test may stand the clock still.
  virtual std::int64_t CurrentTimestamp();

 private:
  bool is_open_ = false;
  std::unique_ptr<TKVNEnvironment> environment_;
  std::unique_ptr<TKVNMemoryFileManager> memory_file_manager_;
  std::unique_ptr<TKVNMemoryFileManager> config_memory_file_manager_;
  std::unique_ptr<TKVNEngineOSFileManager> os_file_manager_;
  std::unique_ptr<TKVNEngineLargeOSFileManager> large_os_file_manager_;
  std::unique_ptr<TKVNEngineManagerSettings> settings_;
  std::unique_ptr<TKVNHandleObjects> sessions_;
  // Guards the layout of sessions_: the write side for adding and removing, the read side for
  // finding sessions and for locking or unlocking their handles.
  TKVNReadWriteSection sessions_section_;
  // Set to the current time by the constructor, so even an overridden clock that stands at an
  // earlier time yields values after the engine's creation. Read and written only under
  // timestamp_section_ from then on.
  std::int64_t last_timestamp_ = 0;
  TKVNCriticalSection timestamp_section_;
};

// Ties registration to object lifetime: the constructor adds the session to the engine's table and
// the destructor takes it out. The lock calls are passed to the engine, because the lock must be
// reached through the table and its read side.
class TKVNEngineSessionManager : public TKVNSessionManager {
 public:
  // The engine must not be null and must outlive the session, whose destructor still calls it.
  TKVNEngineSessionManager(TKVNEngineManager* engine, bool lock_now);
  ~TKVNEngineSessionManager() override;
  TKVNEngineManager* Engine() const { return engine_; }
  // Handed to the table's Remove by the destructor, so it has to be set before the session is
  // deleted.
  bool UnlockOnRemove = false;
  void LockSession(std::uint32_t attempts, std::uint32_t wait_ms) override;
  bool TryLockSession(std::uint32_t attempts, std::uint32_t wait_ms) override;
  void UnlockSession() override;
  // LockSessionByID compares this with the caller's client_thread_id when an identity is given; an
  // override is needed for a session to match anything other than 0.
  virtual std::int32_t GetClientThreadID() { return 0; }

 private:
  TKVNEngineManager* engine_;
};

}  // namespace kvn
#endif  // DBENGINE_FOUNDATION_ENGINE_MANAGER_H
