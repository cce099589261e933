// The session component: settings, connect and disconnect, the login hook, the database list
// and automatic session names.
#include "dbengine/session/session_component.h"

#include <algorithm>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/local_session_manager.h"

namespace kvn {

namespace {

// Sessions of the same owner, other than session.
template <typename Visit>
void ForEachSibling(const TKVNSession* session, Visit visit) {
  // A component without an owner has no siblings, so visit is not called for it. The constructor,
  // SetAutoSessionName and UpdateAutoSessionNames then pass without comparing anything.
  pw::TComponent* owner = session->Owner();
  if (owner == nullptr) return;
  // The owner's list is walked live by index, so visit must not add or remove components: a
  // removal would shift the rest down and one would be skipped. An exception from visit ends the
  // walk, which is how the callers refuse.
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (owner->Components(i) != session) visit(owner->Components(i));
}

}  // namespace

// The three factories are static, so one installation serves every session in the process. An
// empty one is legal: OpenDatabase and a local session fall back to the built-in classes, while a
// remote session fails with the connection error.
TKVNTemporaryDatabaseFactory TKVNSession::TemporaryDatabaseFactory;
TKVNRemoteSessionFactory TKVNSession::RemoteSessionFactory;
TKVNLocalSessionFactory TKVNSession::LocalSessionFactory;

// A new session is refused beside an auto-named one of the same owner, which has to stay the only
// session there. SetAutoSessionName checks the same rule from the other side.
TKVNSession::TKVNSession(pw::TComponent* owner) : pw::TComponent(owner) {
  ForEachSibling(this, [](pw::TComponent* sibling) {
    auto* other = dynamic_cast<TKVNSession*>(sibling);
    if (other != nullptr && other->AutoSessionName()) pw::DatabaseError(kAutoSessionExistsText);
  });
  // The engine's settings are copied once, as starting values. Later changes to the engine do not
  // reach this session's fields, and changes to the fields do not reach the engine.
  TKVNEngineInstance& engine = TKVNEngine::Instance();
  local_signature_ = engine.Signature();
  local_encryption_password_ = engine.EncryptionPassword();
  local_large_file_support_ = engine.LargeFileSupport();
  local_standard_null_behavior_ = engine.StandardNullBehavior();
  local_config_memory_ = engine.ConfigMemory();
  local_config_path_ = engine.ConfigPath();
  local_config_name_ = engine.ConfigName();
  local_config_extension_ = engine.ConfigExtension();
  local_lock_extension_ = engine.LockExtension();
  local_log_extension_ = engine.LogExtension();
  local_max_log_file_size_ = engine.MaxLogFileSize();
  local_log_categories_ = engine.LogCategories();
  local_catalog_name_ = engine.CatalogName();
  local_catalog_extension_ = engine.CatalogExtension();
  local_backup_extension_ = engine.BackupExtension();
  local_update_extension_ = engine.UpdateExtension();
  local_table_extension_ = engine.TableExtension();
  local_table_index_extension_ = engine.TableIndexExtension();
  local_table_blob_extension_ = engine.TableBlobExtension();
  local_table_publish_extension_ = engine.TablePublishExtension();
  local_temp_tables_path_ = engine.TempTablesPath();
  // Signature and encryption password are copied a second time, so the local and remote values can
  // be changed independently afterwards.
  remote_signature_ = engine.Signature();
  remote_encryption_password_ = engine.EncryptionPassword();
  // Registration comes last, so a constructor that throws earlier leaves no entry for a half-built
  // session in the engine's list. SetSessionName searches that list for duplicate names.
  engine.AddSession(this);
}

// Disconnecting comes first, while the database list and the settings still exist. Virtual event
// dispatchers called from here run in this class's version, because the derived part of the object
// is already destroyed.
TKVNSession::~TKVNSession() {
  try {
    SetConnected(false);
  } catch (...) {
    // The session goes anyway; its manager goes with it.
  }
  // Temporary databases are the session's own and go with it.
  for (std::int32_t i = DatabaseCount() - 1; i >= 0; --i)
    if (databases_[static_cast<std::size_t>(i)]->Temporary)
      delete databases_[static_cast<std::size_t>(i)];
  // Only temporary databases are deleted. The others belong to someone else, so the session just
  // drops its pointers to them.
  databases_.clear();
  if (auto_session_name_) TKVNEngine::FreeAutoSessionNumber(auto_session_number_);
  TKVNEngine::RemoveSession(this);
}

// ---- Connect and disconnect

void TKVNSession::SetConnected(bool value) {
  // While properties are being loaded the other settings may not have arrived yet, so the wish to
  // connect is only noted and Loaded carries it out.
  if (IsLoading()) {
    streamed_connected_ = value;
    return;
  }
  if (value && !Connected())
    Connect();
  else if (!value && Connected())
    Disconnect();
}

void TKVNSession::Loaded() {
  // The base class finishes first. The automatic name is then passed to the siblings before the
  // connection opens, so that they already refer to this session by its current name when it does.
  pw::TComponent::Loaded();
  if (auto_session_name_) UpdateAutoSessionNames();
  if (streamed_connected_) {
    SetConnected(true);
    streamed_connected_ = false;
  }
}

// The guard of the setters. Connected() only tests for a session manager, and ConnectSteps stores
// that before logging in, so settings are already refused inside an OnLogin handler but still
// accepted in BeforeConnect.
void TKVNSession::CheckInactive() const {
  if (Connected()) pw::DatabaseError(kSessionOpenText);
}

// Connects on demand, so a plain request for the manager can fire the connect events, run the
// login and throw whatever Connect throws. The session keeps ownership of the returned pointer,
// which is invalid after Disconnect.
TKVNSessionManager* TKVNSession::GetSessionManager() {
  if (!Connected()) Connect();
  return session_manager_.get();
}

std::unique_ptr<TKVNSessionManager> TKVNSession::CreateSessionManager(TKVNEngineManager* engine) {
  if (session_type_ == TKVNSessionType::stRemote) {
    // The factory gets the session itself as well as the engine, so it can read the remote
    // settings from it. Without a factory the error names the host, or the address when the host
    // is empty.
    if (RemoteSessionFactory) return RemoteSessionFactory(*this, engine);
    throw EKVNException(
        1100, FormatText("A connection to the server at '%s' cannot be established ('%s')",
                         {remote_host_.empty() ? remote_address_ : remote_host_,
                          "The client/server transport is not available"}));
  }
  if (LocalSessionFactory) return LocalSessionFactory(*this, engine);
  return std::make_unique<TKVNLocalSessionManager>(engine, true);
}

// Runs between the creation of the manager and OpenSession, so the session is opened and logged in
// with these values in force. The first group goes to both kinds of manager.
void TKVNSession::ApplySettings(TKVNSessionManager& manager) {
  manager.KeepTablesOpen = keep_tables_open_;
  manager.RecordLockProtocol = static_cast<std::uint8_t>(record_lock_protocol_);
  manager.RecordLockRetryCount = record_lock_retry_count_;
  manager.RecordLockWaitTime = record_lock_wait_time_;
  manager.RecordChangeDetection = record_change_detection_;
  manager.ForceBufferFlush = force_buffer_flush_;
  manager.SetProgressTimeInterval(progress_time_interval_);
  // The engine-level settings apply only to a manager derived from TKVNLocalSessionManager, and
  // only when the engine allows sessions their own. Otherwise the local_ fields stay unused,
  // whatever the setters stored in them.
  auto* local = dynamic_cast<TKVNLocalSessionManager*>(&manager);
  if (local == nullptr || !TKVNEngine::Instance().UseLocalSessionEngineSettings()) return;
  TKVNEngineManagerSettings& s = local->Settings();
  s.SetSignature(local_signature_);
  s.SetEncryptionPassword(local_encryption_password_);
  s.SetLargeFileSupport(local_large_file_support_);
  s.SetStandardNullBehavior(local_standard_null_behavior_);
  s.SetConfigMemory(local_config_memory_);
  s.SetConfigPath(local_config_path_);
  s.SetConfigName(local_config_name_);
  s.SetConfigExtension(local_config_extension_);
  s.SetLockExtension(local_lock_extension_);
  s.SetLogExtension(local_log_extension_);
  s.SetMaxLogFileSize(local_max_log_file_size_);
  s.SetLogCategories(LogCategoryBits(local_log_categories_));
  s.SetCatalogName(local_catalog_name_);
  s.SetCatalogExtension(local_catalog_extension_);
  s.SetBackupExtension(local_backup_extension_);
  s.SetUpdateExtension(local_update_extension_);
  s.SetTableExtension(local_table_extension_);
  s.SetTableIndexExtension(local_table_index_extension_);
  s.SetTableBlobExtension(local_table_blob_extension_);
  s.SetTablePublishExtension(local_table_publish_extension_);
  s.SetTempTablesPath(local_temp_tables_path_);
}

// The order matters: the manager must exist before it takes settings, and the login hook must be
// in place before Login. A throw at any step is cleaned up by Connect, which calls Disconnect.
void TKVNSession::ConnectSteps() {
  TKVNEngineManager* engine = TKVNEngine::GetEngineManager();
  session_manager_ = CreateSessionManager(engine);
  ApplySettings(*session_manager_);
  // The identity joins computer name and process number, so process 4312 on a computer named HOST
  // gives "HOST:4312". Two sessions of one process share it and differ by session name.
  std::string identity = engine->Environment().GetComputerName() + ":" +
                         std::to_string(engine->Environment().GetProcessID());
  session_manager_->OpenSession(identity, session_name_, session_description_);
  // The hook captures this. That holds because the session owns the manager that keeps the hook.
  auto hook = [this](std::string& user, std::string& password, bool& go_on) {
    bool handled = false;
    DoLogin(handled, user, password, go_on);
    return handled;
  };
  // The local manager takes go_on separately from the handled result. The other event has a single
  // bool, so the two are merged: a handler that answers but sets go_on to false yields true &&
  // false, which reads as no login.
  if (auto* local = dynamic_cast<TKVNLocalSessionManager*>(session_manager_.get()))
    local->OnLoginPrompt = hook;
  else
    session_manager_->Events.OnLogin = [hook](std::string& user, std::string& password) {
      bool go_on = true;
      return hook(user, password, go_on) && go_on;
    };
  session_manager_->Login(login_user_, login_password_);
}

void TKVNSession::Connect() {
  // This combination is refused before the engine is activated or any event fires, so the refusal
  // has no side effects.
  if (TKVNEngine::Instance().EngineType() == TKVNEngineType::etServer &&
      session_type_ == TKVNSessionType::stRemote)
    pw::DatabaseError(kRemoteWithServerText);
  Engine().SetActive(true);
  DoBeforeConnect();
  // Tested after BeforeConnect on purpose of order: the handler can still supply the name, since
  // settings are open until the manager exists.
  if (session_name_.empty()) pw::DatabaseError(kSessionNameMissingText);
  // AfterConnect is inside the try, so an exception from its handler also undoes a connection that
  // had succeeded. The checks above are outside it, as there is nothing to undo yet.
  try {
    EngineCall(TKVNAbortOutcome::Abort, [&] { ConnectSteps(); });
    DoAfterConnect();
  } catch (...) {
    // The caller hears why the connect failed, not why the cleanup did.
    try {
      Disconnect();
    } catch (...) {
    }
    throw;
  }
}

// Also serves as the cleanup of a failed Connect, so it must cope with a missing manager. The
// disconnect events fire in that case too, even when AfterConnect was never reached.
void TKVNSession::Disconnect() {
  DoBeforeDisconnect();
  for (std::int32_t i = DatabaseCount() - 1; i >= 0; --i) {
    // Closing one database may take others off the list. With five entries, if closing index 4
    // leaves only two, indexes 3 and 2 are skipped and the walk goes on at 1.
    if (i >= DatabaseCount()) continue;
    TKVNSessionDatabase* database = databases_[static_cast<std::size_t>(i)];
    if (database->Temporary) {
      // Taken off the list before deletion, so the list holds no dangling pointer while the
      // destructor runs.
      RemoveDatabase(database);
      delete database;
    } else {
      database->Close();
    }
  }
  // The databases are closed above while the manager still exists, because closing them may need
  // it. Logout precedes CloseSession, and reset is what turns Connected() false, so
  // AfterDisconnect sees a disconnected session.
  if (session_manager_ != nullptr) {
    EngineCall(TKVNAbortOutcome::Ignore, [&] {
      session_manager_->Logout();
      session_manager_->CloseSession();
    });
    session_manager_.reset();
  }
  DoAfterDisconnect();
}

// ---- Events

void TKVNSession::DoBeforeConnect() {
  if (BeforeConnect) BeforeConnect(this);
}
void TKVNSession::DoAfterConnect() {
  if (AfterConnect) AfterConnect(this);
}
void TKVNSession::DoBeforeDisconnect() {
  if (BeforeDisconnect) BeforeDisconnect(this);
}
void TKVNSession::DoAfterDisconnect() {
  if (AfterDisconnect) AfterDisconnect(this);
}
// Without a handler the answer is forced to false, whatever the caller passed in, so an unattended
// session does not stay connected after a timeout.
void TKVNSession::DoRemoteTimeout(bool& stay_connected) {
  if (OnRemoteTimeout)
    OnRemoteTimeout(this, stay_connected);
  else
    stay_connected = false;
}
// handled tells the caller whether anyone was asked. Without a handler go_on and stop_asking keep
// the caller's values.
void TKVNSession::DoRemoteReconnect(bool& handled, bool& go_on, bool& stop_asking) {
  handled = static_cast<bool>(OnRemoteReconnect);
  if (handled) OnRemoteReconnect(this, go_on, stop_asking);
}
void TKVNSession::DoRemoteSendProgress(std::int32_t num_bytes, std::int32_t percent_done) {
  if (OnRemoteSendProgress) OnRemoteSendProgress(this, num_bytes, percent_done);
}
void TKVNSession::DoRemoteReceiveProgress(std::int32_t num_bytes, std::int32_t percent_done) {
  if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(this, num_bytes, percent_done);
}
void TKVNSession::DoRemoteTrace(const TKVNRemoteTrace& trace) {
  if (OnRemoteTrace) OnRemoteTrace(this, trace);
}
// Without a handler go_on keeps the value the caller gave it, so the caller must set it before the
// call.
void TKVNSession::DoProgress(std::int32_t percent_done, bool& go_on) {
  if (OnProgress) OnProgress(this, percent_done, go_on);
}
void TKVNSession::DoStatusMessage(const std::string& text) {
  if (OnStatusMessage) OnStatusMessage(this, text);
}
void TKVNSession::DoLogMessage(const std::string& text) {
  if (OnLogMessage) OnLogMessage(this, text);
}

void TKVNSession::DoLogin(bool& handled, std::string& user_name, std::string& password,
                          bool& go_on) {
  // No login dialog is installed in this system: without a handler nobody answers.
  handled = static_cast<bool>(OnLogin);
  // The handler edits user name and password in place. Without one, both and go_on stay as they
  // came and handled is false.
  if (handled) OnLogin(this, user_name, password, go_on);
}

// ---- The database list

void TKVNSession::AddDatabase(TKVNSessionDatabase* database) { databases_.push_back(database); }

// Only unlists the database and deletes nothing. A database that is not listed is ignored, so
// calling it twice does no harm.
void TKVNSession::RemoveDatabase(TKVNSessionDatabase* database) {
  auto found = std::find(databases_.begin(), databases_.end(), database);
  if (found != databases_.end()) databases_.erase(found);
}

// Names are compared without regard to case, so "Sales" finds "SALES". With several matches the
// one added first wins.
TKVNSessionDatabase* TKVNSession::FindDatabase(const std::string& name) const {
  for (TKVNSessionDatabase* database : databases_)
    if (EqualsIgnoreCase(database->DatabaseName(), name)) return database;
  return nullptr;
}

// Each successful call adds one reference, which the caller gives back through CloseDatabase. An
// unknown name gets a temporary database that lives in the list until its last reference is closed
// or the session disconnects.
TKVNSessionDatabase* TKVNSession::OpenDatabase(const std::string& name) {
  SetConnected(true);
  TKVNSessionDatabase* database = FindDatabase(name);
  bool created = false;
  if (database == nullptr) {
    database = TemporaryDatabaseFactory ? TemporaryDatabaseFactory(this, name)
                                        : NewTemporaryDatabase(this, name);
    database->Temporary = true;
    created = true;
    // The new component may already have put itself on the list. Looking it up by name first
    // prevents a second entry, which would be left dangling since RemoveDatabase erases just one.
    if (FindDatabase(name) != database) AddDatabase(database);
  }
  try {
    database->Open();
  } catch (...) {
    // A database made in this call is discarded when it cannot open, while one that was listed
    // before stays. The count is raised only after this point, so a failed open leaves no
    // reference.
    if (created) {
      RemoveDatabase(database);
      delete database;
    }
    throw;
  }
  ++database->ReferenceCount;
  return database;
}

void TKVNSession::CloseDatabase(TKVNSessionDatabase* database) {
  // The count stops at 0, so a surplus call does not make it negative. After two OpenDatabase
  // calls it is 2: the first close leaves 1 and returns, the second reaches 0 and goes on unless
  // KeepConnection holds the database open.
  if (database->ReferenceCount > 0) --database->ReferenceCount;
  if (database->ReferenceCount > 0 || database->KeepConnection()) return;
  if (!database->Temporary) {
    database->Close();
  } else if (!database->IsDestroying()) {
    RemoveDatabase(database);
    delete database;
  }
}

// ---- Automatic session names

void TKVNSession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  if (value) {
    // Both refusals come before the number is allocated, so a refused call uses up no number.
    CheckInactive();
    ForEachSibling(this, [](pw::TComponent* sibling) {
      if (dynamic_cast<TKVNSession*>(sibling) != nullptr) pw::DatabaseError(kOnlyAutoSessionText);
    });
    auto_session_number_ = TKVNEngine::AllocAutoSessionNumber();
    auto_session_name_ = true;
    MakeAutoSessionName();
  } else {
    // Switching off returns the number, and -1 marks that none is held. The session name keeps its
    // last automatic value and can be set by hand again.
    TKVNEngine::FreeAutoSessionNumber(auto_session_number_);
    auto_session_number_ = -1;
    auto_session_name_ = false;
  }
}

void TKVNSession::MakeAutoSessionName() {
  // The flag lets SetSessionName accept this one write, as it otherwise refuses to rename an
  // auto-named session. It is cleared on the error path too, or later manual names would slip
  // through.
  applying_auto_name_ = true;
  try {
    // The number is shown one higher than stored: component "Main" with number 0 becomes "Main_1".
    SetSessionName(FormatText("%s_%s", {Name(), std::to_string(auto_session_number_ + 1)}));
  } catch (...) {
    applying_auto_name_ = false;
    throw;
  }
  applying_auto_name_ = false;
  UpdateAutoSessionNames();
}

void TKVNSession::UpdateAutoSessionNames() {
  ForEachSibling(this, [this](pw::TComponent* sibling) {
    // Siblings that do not implement TKVNSessionNameUser are passed over, and so are those whose
    // name differs only in case, which spares them a needless change.
    auto* user = dynamic_cast<TKVNSessionNameUser*>(sibling);
    if (user != nullptr && !EqualsIgnoreCase(user->SessionName(), session_name_))
      user->SetSessionName(session_name_);
  });
}

void TKVNSession::SetName(const std::string& name) {
  // The component name must be stored first, because MakeAutoSessionName builds the session name
  // from Name().
  pw::TComponent::SetName(name);
  if (auto_session_name_) MakeAutoSessionName();
}

// ---- Setters

void TKVNSession::SetText(std::string& field, const std::string& value, bool ignore_case) {
  // Equality is tested before CheckInactive, so writing the current value again is accepted on an
  // open session. With ignore_case a change of case alone counts as no change: "Data" stays when
  // "data" is given.
  if (ignore_case ? EqualsIgnoreCase(field, value) : field == value) return;
  CheckInactive();
  field = value;
}

void TKVNSession::SetFlag(bool& field, bool value) {
  if (field == value) return;
  CheckInactive();
  field = value;
}

void TKVNSession::SetNumber(std::int32_t& field, std::int32_t value) {
  if (field == value) return;
  CheckInactive();
  field = value;
}

void TKVNSession::SetSessionName(const std::string& value) {
  if (value == session_name_) return;
  if (auto_session_name_ && !applying_auto_name_) pw::DatabaseError(kOpenAutoSessionText);
  CheckInactive();
  // An empty name is exempt from the duplicate check, so several sessions can be unnamed at once;
  // Connect refuses them until they get one. Other names must be unique, ignoring case, among all
  // sessions of the engine, not just those of one owner.
  if (!value.empty()) {
    TKVNEngineInstance& engine = TKVNEngine::Instance();
    for (std::int32_t i = 0; i < engine.SessionCount(); ++i) {
      TKVNSession* other = engine.Sessions(i);
      if (other != this && EqualsIgnoreCase(other->SessionName(), value))
        pw::DatabaseErrorFmt(kSessionNameExistsText, {value});
    }
  }
  session_name_ = value;
}

void TKVNSession::SetForceBufferFlush(bool value) { SetFlag(force_buffer_flush_, value); }
void TKVNSession::SetKeepConnections(bool value) { SetFlag(keep_connections_, value); }
void TKVNSession::SetKeepTablesOpen(bool value) { SetFlag(keep_tables_open_, value); }
void TKVNSession::SetRecordLockProtocol(TKVNRecordLockProtocol value) {
  if (value == record_lock_protocol_) return;
  CheckInactive();
  record_lock_protocol_ = value;
}
void TKVNSession::SetRecordLockRetryCount(std::int32_t value) {
  // The value is limited before it is compared, so -5 given to a session whose count is 0 counts
  // as no change and passes even while connected.
  SetNumber(record_lock_retry_count_, std::max(value, 0));
}
void TKVNSession::SetRecordLockWaitTime(std::int32_t value) {
  SetNumber(record_lock_wait_time_, std::max(value, 0));
}
void TKVNSession::SetRecordChangeDetection(bool value) {
  SetFlag(record_change_detection_, value);
}
void TKVNSession::SetLoginUser(const std::string& value) { SetText(login_user_, value, false); }
void TKVNSession::SetLoginPassword(const std::string& value) {
  SetText(login_password_, value, false);
}
void TKVNSession::SetProgressTimeInterval(std::int32_t value) {
  // A request for 50 is stored as 100, and the comparison with the current value uses the 100.
  SetNumber(progress_time_interval_, std::max(value, 100));
}
void TKVNSession::SetSessionDescription(const std::string& value) {
  SetText(session_description_, value, false);
}
void TKVNSession::SetSessionType(TKVNSessionType value) {
  if (value == session_type_) return;
  CheckInactive();
  session_type_ = value;
}
void TKVNSession::SetLocalSignature(const std::string& value) {
  // Signatures and passwords are compared exactly, so a change of case alone is stored. The path,
  // name and extension setters below ignore case.
  SetText(local_signature_, value, false);
}
void TKVNSession::SetLocalEncryptionPassword(const std::string& value) {
  SetText(local_encryption_password_, value, false);
}
void TKVNSession::SetLocalLargeFileSupport(bool value) {
  SetFlag(local_large_file_support_, value);
}
void TKVNSession::SetLocalStandardNullBehavior(bool value) {
  SetFlag(local_standard_null_behavior_, value);
}
void TKVNSession::SetLocalConfigMemory(bool value) { SetFlag(local_config_memory_, value); }
void TKVNSession::SetLocalConfigPath(const std::string& value) {
  SetText(local_config_path_, value, true);
}
void TKVNSession::SetLocalConfigName(const std::string& value) {
  SetText(local_config_name_, value, true);
}
void TKVNSession::SetLocalConfigExtension(const std::string& value) {
  SetText(local_config_extension_, value, true);
}
void TKVNSession::SetLocalLockExtension(const std::string& value) {
  SetText(local_lock_extension_, value, true);
}
void TKVNSession::SetLocalLogExtension(const std::string& value) {
  SetText(local_log_extension_, value, true);
}
void TKVNSession::SetLocalMaxLogFileSize(std::int32_t value) {
  SetNumber(local_max_log_file_size_, value);
}
void TKVNSession::SetLocalLogCategories(TKVNLogCategories value) {
  // The three shared helpers do not cover this type, so the same sequence is written out: compare,
  // refuse when connected, store.
  if (value == local_log_categories_) return;
  CheckInactive();
  local_log_categories_ = value;
}
void TKVNSession::SetLocalCatalogName(const std::string& value) {
  SetText(local_catalog_name_, value, true);
}
void TKVNSession::SetLocalCatalogExtension(const std::string& value) {
  SetText(local_catalog_extension_, value, true);
}
void TKVNSession::SetLocalBackupExtension(const std::string& value) {
  SetText(local_backup_extension_, value, true);
}
void TKVNSession::SetLocalUpdateExtension(const std::string& value) {
  SetText(local_update_extension_, value, true);
}
void TKVNSession::SetLocalTableExtension(const std::string& value) {
  SetText(local_table_extension_, value, true);
}
void TKVNSession::SetLocalTableIndexExtension(const std::string& value) {
  SetText(local_table_index_extension_, value, true);
}
void TKVNSession::SetLocalTableBlobExtension(const std::string& value) {
  SetText(local_table_blob_extension_, value, true);
}
void TKVNSession::SetLocalTablePublishExtension(const std::string& value) {
  SetText(local_table_publish_extension_, value, true);
}
void TKVNSession::SetLocalTempTablesPath(const std::string& value) {
  SetText(local_temp_tables_path_, value, true);
}

// The remote line settings never wait for a disconnect: a connected remote session takes
// them at once from its manager, which reads them when the transport exists.
void TKVNSession::SetRemoteCompression(std::int32_t value) {
  // Out-of-range values are moved to the nearest limit, not refused: 12 becomes 9 and -1 becomes
  // 0.
  remote_compression_ = std::clamp(value, 0, 9);
}
void TKVNSession::SetRemoteSignature(const std::string& value) {
  // Unlike compression, trace, timeout and ping, the signature, encryption, host, address, port
  // and service settings go through CheckInactive and so need a disconnected session.
  SetText(remote_signature_, value, false);
}
void TKVNSession::SetRemoteEncryption(bool value) { SetFlag(remote_encryption_, value); }
void TKVNSession::SetRemoteEncryptionPassword(const std::string& value) {
  SetText(remote_encryption_password_, value, false);
}
void TKVNSession::SetRemoteHost(const std::string& value) { SetText(remote_host_, value, false); }
void TKVNSession::SetRemoteAddress(const std::string& value) {
  SetText(remote_address_, value, false);
}
void TKVNSession::SetRemotePort(std::int32_t value) { SetNumber(remote_port_, value); }
void TKVNSession::SetRemoteService(const std::string& value) {
  SetText(remote_service_, value, false);
}
void TKVNSession::SetRemoteTrace(bool value) { remote_trace_ = value; }
// A value of 10 is stored as 60, with no connection check.
void TKVNSession::SetRemoteTimeout(std::int32_t value) { remote_timeout_ = std::max(value, 60); }
void TKVNSession::SetRemotePing(bool value) { remote_ping_ = value; }
void TKVNSession::SetRemotePingInterval(std::int32_t value) {
  remote_ping_interval_ = std::max(value, 30);
}

}  // namespace kvn
