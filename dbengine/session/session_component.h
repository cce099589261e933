// TKVNSession: the component through which the application opens an engine session, locally
// over a configuration folder or remotely with a server. It keeps the session's settings,
// makes the session manager at connect time and hands it the settings in a fixed order, logs
// in, and lists the database components of the session.
//
//   disconnected --Connect--> connected (the session manager exists) --Disconnect--> disconnected
//   (a failure after the manager was made disconnects again before it goes on)
//
// Settings are refused while connected, except the remote line settings, which a connected
// remote session passes on at once; a setter given its current value does nothing.
#ifndef DBENGINE_SESSION_SESSION_COMPONENT_H
#define DBENGINE_SESSION_SESSION_COMPONENT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/engine_component.h"
#include "platform/data/custom_connection.h"
#include "platform/ui/component.h"

namespace kvn {

class TKVNSessionManager;
class TKVNSession;

enum class TKVNSessionType { stLocal, stRemote };
enum class TKVNRecordLockProtocol { lpPessimistic, lpOptimistic };

// What a remote session reports of one traced message.
struct TKVNRemoteTrace {
  pw::TDateTime Timestamp = 0;
  std::int32_t Duration = 0;  // ms to send or receive
  std::int32_t Compression = 0;
  std::int32_t RequestCode = 0;
  std::string RequestName;
  std::int32_t ReplyCode = -1;  // -1 for a request
  std::int32_t MessageSize = 0;
  std::string Text;  // empty for a reply
};

using TKVNSessionLoginEvent = std::function<void(pw::TObject* sender, std::string& user_name,
                                                 std::string& password, bool& go_on)>;
using TKVNRemoteTimeoutEvent = std::function<void(pw::TObject* sender, bool& stay_connected)>;
using TKVNRemoteReconnectEvent =
    std::function<void(pw::TObject* sender, bool& go_on, bool& stop_asking)>;
using TKVNRemoteProgressEvent =
    std::function<void(pw::TObject* sender, std::int32_t num_bytes, std::int32_t percent_done)>;
using TKVNRemoteTraceEvent =
    std::function<void(pw::TObject* sender, const TKVNRemoteTrace& trace)>;
using TKVNSessionProgressEvent =
    std::function<void(pw::TObject* sender, std::int32_t percent_done, bool& go_on)>;
using TKVNStatusMessageEvent =
    std::function<void(pw::TObject* sender, const std::string& status_message)>;
using TKVNLogMessageEvent =
    std::function<void(pw::TObject* sender, const std::string& log_message)>;

// What a session needs of a database component it lists (a connection that it opens and
// closes); the database component derives from it.
class TKVNSessionDatabase : public pw::TCustomConnection {
 public:
  using pw::TCustomConnection::TCustomConnection;

  virtual std::string DatabaseName() const = 0;
  virtual bool KeepConnection() const = 0;

  std::int32_t ReferenceCount = 0;
  bool Temporary = false;  // made by the session's OpenDatabase, owned by the session
};

// Datasets and databases that follow an auto-named session's name.
class TKVNSessionNameUser {
 public:
  virtual ~TKVNSessionNameUser() = default;
  virtual std::string SessionName() const = 0;
  virtual void SetSessionName(const std::string& name) = 0;
};

// Makes the temporary database component of a name for OpenDatabase in place of the database
// component (tests set their own).
using TKVNTemporaryDatabaseFactory =
    std::function<TKVNSessionDatabase*(TKVNSession* session, const std::string& name)>;

// Makes the session manager of a remote session; the client/server layer installs it.
using TKVNRemoteSessionFactory =
    std::function<std::unique_ptr<TKVNSessionManager>(TKVNSession& session,
                                                      TKVNEngineManager* engine)>;
// Makes the session manager of a local session, which then reaches stores on a server too;
// the client/server layer installs it.
using TKVNLocalSessionFactory = TKVNRemoteSessionFactory;

// The texts of the session's own refusals.
inline constexpr const char* kSessionOpenText = "Cannot perform this operation on an open session";
inline constexpr const char* kRemoteWithServerText =
    "Cannot connect a remote session with the server engine";
inline constexpr const char* kSessionNameMissingText = "Session name is missing";
inline constexpr const char* kOpenAutoSessionText =
    "Cannot perform this operation on the open auto-session";
inline constexpr const char* kSessionNameExistsText = "Session name '%s' already exists";
inline constexpr const char* kOnlyAutoSessionText =
    "The open auto-session can be the only open session";
inline constexpr const char* kAutoSessionExistsText = "This auto-session already exists";

class TKVNSession : public pw::TComponent {
 public:
  explicit TKVNSession(pw::TComponent* owner);
  ~TKVNSession() override;

  static TKVNTemporaryDatabaseFactory TemporaryDatabaseFactory;
  static TKVNRemoteSessionFactory RemoteSessionFactory;
  static TKVNLocalSessionFactory LocalSessionFactory;

  static std::string EngineVersion() { return TKVNEngine::EngineVersion(); }
  bool Connected() const { return session_manager_ != nullptr; }
  // While loading only remembered; else connects or disconnects when it changes.
  void SetConnected(bool value);
  void Connect();
  void Disconnect();
  // Connects first when disconnected.
  TKVNSessionManager* GetSessionManager();
  void CheckInactive() const;

  // Renames the component; an auto-named session follows the new name.
  void SetName(const std::string& name);

  bool AutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool value);
  std::int32_t AutoSessionNumber() const { return auto_session_number_; }
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool value);
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool value);
  bool KeepTablesOpen() const { return keep_tables_open_; }
  void SetKeepTablesOpen(bool value);
  TKVNRecordLockProtocol RecordLockProtocol() const { return record_lock_protocol_; }
  void SetRecordLockProtocol(TKVNRecordLockProtocol value);
  std::int32_t RecordLockRetryCount() const { return record_lock_retry_count_; }
  void SetRecordLockRetryCount(std::int32_t value);  // negative values become 0
  std::int32_t RecordLockWaitTime() const { return record_lock_wait_time_; }
  void SetRecordLockWaitTime(std::int32_t value);    // negative values become 0
  bool RecordChangeDetection() const { return record_change_detection_; }
  void SetRecordChangeDetection(bool value);
  const std::string& LoginUser() const { return login_user_; }
  void SetLoginUser(const std::string& value);
  const std::string& LoginPassword() const { return login_password_; }
  void SetLoginPassword(const std::string& value);
  std::int32_t ProgressTimeInterval() const { return progress_time_interval_; }
  void SetProgressTimeInterval(std::int32_t value);  // at least 100
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& value);
  const std::string& SessionDescription() const { return session_description_; }
  void SetSessionDescription(const std::string& value);
  TKVNSessionType SessionType() const { return session_type_; }
  void SetSessionType(TKVNSessionType value);

  const std::string& LocalSignature() const { return local_signature_; }
  void SetLocalSignature(const std::string& value);
  const std::string& LocalEncryptionPassword() const { return local_encryption_password_; }
  void SetLocalEncryptionPassword(const std::string& value);
  bool LocalLargeFileSupport() const { return local_large_file_support_; }
  void SetLocalLargeFileSupport(bool value);
  bool LocalStandardNullBehavior() const { return local_standard_null_behavior_; }
  void SetLocalStandardNullBehavior(bool value);
  bool LocalConfigMemory() const { return local_config_memory_; }
  void SetLocalConfigMemory(bool value);
  const std::string& LocalConfigPath() const { return local_config_path_; }
  void SetLocalConfigPath(const std::string& value);
  const std::string& LocalConfigName() const { return local_config_name_; }
  void SetLocalConfigName(const std::string& value);
  const std::string& LocalConfigExtension() const { return local_config_extension_; }
  void SetLocalConfigExtension(const std::string& value);
  const std::string& LocalLockExtension() const { return local_lock_extension_; }
  void SetLocalLockExtension(const std::string& value);
  const std::string& LocalLogExtension() const { return local_log_extension_; }
  void SetLocalLogExtension(const std::string& value);
  std::int32_t LocalMaxLogFileSize() const { return local_max_log_file_size_; }
  void SetLocalMaxLogFileSize(std::int32_t value);
  TKVNLogCategories LocalLogCategories() const { return local_log_categories_; }
  void SetLocalLogCategories(TKVNLogCategories value);
  const std::string& LocalCatalogName() const { return local_catalog_name_; }
  void SetLocalCatalogName(const std::string& value);
  const std::string& LocalCatalogExtension() const { return local_catalog_extension_; }
  void SetLocalCatalogExtension(const std::string& value);
  const std::string& LocalBackupExtension() const { return local_backup_extension_; }
  void SetLocalBackupExtension(const std::string& value);
  const std::string& LocalUpdateExtension() const { return local_update_extension_; }
  void SetLocalUpdateExtension(const std::string& value);
  const std::string& LocalTableExtension() const { return local_table_extension_; }
  void SetLocalTableExtension(const std::string& value);
  const std::string& LocalTableIndexExtension() const { return local_table_index_extension_; }
  void SetLocalTableIndexExtension(const std::string& value);
  const std::string& LocalTableBlobExtension() const { return local_table_blob_extension_; }
  void SetLocalTableBlobExtension(const std::string& value);
  const std::string& LocalTablePublishExtension() const {
    return local_table_publish_extension_;
  }
  void SetLocalTablePublishExtension(const std::string& value);
  const std::string& LocalTempTablesPath() const { return local_temp_tables_path_; }
  void SetLocalTempTablesPath(const std::string& value);

  std::int32_t RemoteCompression() const { return remote_compression_; }
  void SetRemoteCompression(std::int32_t value);  // kept within 0..9
  const std::string& RemoteSignature() const { return remote_signature_; }
  void SetRemoteSignature(const std::string& value);
  bool RemoteEncryption() const { return remote_encryption_; }
  void SetRemoteEncryption(bool value);
  const std::string& RemoteEncryptionPassword() const { return remote_encryption_password_; }
  void SetRemoteEncryptionPassword(const std::string& value);
  const std::string& RemoteHost() const { return remote_host_; }
  void SetRemoteHost(const std::string& value);
  const std::string& RemoteAddress() const { return remote_address_; }
  void SetRemoteAddress(const std::string& value);
  std::int32_t RemotePort() const { return remote_port_; }
  void SetRemotePort(std::int32_t value);
  const std::string& RemoteService() const { return remote_service_; }
  void SetRemoteService(const std::string& value);
  bool RemoteTrace() const { return remote_trace_; }
  void SetRemoteTrace(bool value);
  std::int32_t RemoteTimeout() const { return remote_timeout_; }
  void SetRemoteTimeout(std::int32_t value);       // at least 60
  bool RemotePing() const { return remote_ping_; }
  void SetRemotePing(bool value);
  std::int32_t RemotePingInterval() const { return remote_ping_interval_; }
  void SetRemotePingInterval(std::int32_t value);  // at least 30

  TKVNSessionLoginEvent OnLogin;
  TKVNRemoteTimeoutEvent OnRemoteTimeout;
  TKVNRemoteProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
  TKVNRemoteReconnectEvent OnRemoteReconnect;
  TKVNRemoteTraceEvent OnRemoteTrace;
  pw::TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TKVNSessionProgressEvent OnProgress;
  TKVNStatusMessageEvent OnStatusMessage;
  TKVNLogMessageEvent OnLogMessage;

  // The database list.
  TKVNSessionDatabase* OpenDatabase(const std::string& name);
  void CloseDatabase(TKVNSessionDatabase* database);
  TKVNSessionDatabase* FindDatabase(const std::string& name) const;
  void AddDatabase(TKVNSessionDatabase* database);
  void RemoveDatabase(TKVNSessionDatabase* database);
  std::int32_t DatabaseCount() const { return static_cast<std::int32_t>(databases_.size()); }
  TKVNSessionDatabase* Databases(std::int32_t index) const {
    return databases_[static_cast<std::size_t>(index)];
  }

  // Event dispatchers.
  virtual void DoBeforeConnect();
  virtual void DoAfterConnect();
  virtual void DoBeforeDisconnect();
  virtual void DoAfterDisconnect();
  virtual void DoRemoteTimeout(bool& stay_connected);
  virtual void DoRemoteReconnect(bool& handled, bool& go_on, bool& stop_asking);
  virtual void DoRemoteSendProgress(std::int32_t num_bytes, std::int32_t percent_done);
  virtual void DoRemoteReceiveProgress(std::int32_t num_bytes, std::int32_t percent_done);
  virtual void DoRemoteTrace(const TKVNRemoteTrace& trace);
  virtual void DoProgress(std::int32_t percent_done, bool& go_on);
  virtual void DoStatusMessage(const std::string& text);
  virtual void DoLogMessage(const std::string& text);
  // The login hook given to the session manager: the OnLogin handler answers when assigned;
  // without one nobody answers and the login fails.
  void DoLogin(bool& handled, std::string& user_name, std::string& password, bool& go_on);

 protected:
  void Loaded() override;
  // The session manager of the session type. A local session gets the local session manager
  // (the one that also reaches stores on a server when the client/server layer is installed);
  // a remote one the remote session manager, or the connection error when the client/server
  // layer is not installed.
  virtual std::unique_ptr<TKVNSessionManager> CreateSessionManager(TKVNEngineManager* engine);
  // Steps 6 and 7 of a connect: the settings into the new session manager.
  virtual void ApplySettings(TKVNSessionManager& manager);

 private:
  void SetText(std::string& field, const std::string& value, bool ignore_case);
  void SetFlag(bool& field, bool value);
  void SetNumber(std::int32_t& field, std::int32_t value);
  void MakeAutoSessionName();
  void UpdateAutoSessionNames();
  void ConnectSteps();

  std::unique_ptr<TKVNSessionManager> session_manager_;  // none while disconnected
  std::vector<TKVNSessionDatabase*> databases_;
  bool streamed_connected_ = false;   // Connected as read while loading
  std::int32_t auto_session_number_ = -1;
  bool applying_auto_name_ = false;   // set while the automatic name is written

  bool auto_session_name_ = false;
  bool force_buffer_flush_ = false;
  bool keep_connections_ = true;
  bool keep_tables_open_ = false;
  TKVNRecordLockProtocol record_lock_protocol_ = TKVNRecordLockProtocol::lpPessimistic;
  std::int32_t record_lock_retry_count_ = 15;
  std::int32_t record_lock_wait_time_ = 100;
  bool record_change_detection_ = false;
  std::string login_user_;
  std::string login_password_;
  std::int32_t progress_time_interval_ = 1000;
  std::string session_name_;
  std::string session_description_;
  TKVNSessionType session_type_ = TKVNSessionType::stLocal;
  std::string local_signature_;
  std::string local_encryption_password_;
  bool local_large_file_support_ = false;
  bool local_standard_null_behavior_ = true;
  bool local_config_memory_ = false;
  std::string local_config_path_;
  std::string local_config_name_;
  std::string local_config_extension_;
  std::string local_lock_extension_;
  std::string local_log_extension_;
  std::int32_t local_max_log_file_size_ = 0;
  TKVNLogCategories local_log_categories_;
  std::string local_catalog_name_;
  std::string local_catalog_extension_;
  std::string local_backup_extension_;
  std::string local_update_extension_;
  std::string local_table_extension_;
  std::string local_table_index_extension_;
  std::string local_table_blob_extension_;
  std::string local_table_publish_extension_;
  std::string local_temp_tables_path_;
  std::int32_t remote_compression_ = 0;
  std::string remote_signature_;
  bool remote_encryption_ = false;
  std::string remote_encryption_password_;
  std::string remote_host_;
  std::string remote_address_ = "127.0.0.1";
  std::int32_t remote_port_ = 12010;
  std::string remote_service_;
  bool remote_trace_ = false;
  std::int32_t remote_timeout_ = 180;
  bool remote_ping_ = true;
  std::int32_t remote_ping_interval_ = 60;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_SESSION_COMPONENT_H
