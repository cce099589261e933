/*
 * Gives client sessions their connection handling and their server events, and lets the server's
 * internal sessions choose the user they run as. A client session wraps the inherited open, close,
 * login and logout, and reports each change to the server engine once the inherited step is done.
 * Attaching and detaching swap the bound connection thread under a mutex, because other threads
 * may drop the connection meanwhile; the remaining connection details are written outside that
 * mutex by whoever holds the session. Internal sessions have no connection and raise no events
 * here; they pick their user from the configuration under its read lock.
 */
#include "dbengine/clientserver/server_sessions.h"

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config_objects.h"
#include "dbengine/clientserver/server_engine_manager.h"
#include "dbengine/clientserver/server_thread.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/session/cached_updates_manager.h"
#include "dbengine/session/session_files.h"

namespace kvn {

// ---- TKVNServerSessionManager

TKVNServerSessionManager::TKVNServerSessionManager(TKVNServerEngineManager* engine)
    : TKVNMixedSessionManager(engine, true, true),
      server_(engine),
      created_(pw::Now()),
      connection_changed_(created_),
      changed_at_(std::chrono::steady_clock::now()) {}

TKVNServerSessionManager::~TKVNServerSessionManager() {
  // An exception leaving a destructor would end the process. The close still fires seClose, so the
  // server engine must outlive its sessions.
  try {
    CloseSession();
  } catch (...) {
    // The session goes anyway.
  }
}

void TKVNServerSessionManager::Fire(TKVNServerSessionEventType kind) {
  server_->DoServerSessionEvent(kind, this);
}

void TKVNServerSessionManager::OpenSession(const std::string& client_identity,
                                           const std::string& session_name,
                                           const std::string& description) {
  // Opening an open session is a no-op: the new identity, name and description are ignored and no
  // event fires.
  if (IsOpen) return;
  TKVNLocalSessionManager::OpenSession(client_identity, session_name, description);
  Fire(TKVNServerSessionEventType::seOpen);
}

void TKVNServerSessionManager::CloseSession() {
  if (!IsOpen) return;
  try {
    TKVNLocalSessionManager::CloseSession();
  } catch (...) {
    // Listeners hear of the close even when it fails; the caller then gets the original error.
    Fire(TKVNServerSessionEventType::seClose);
    throw;
  }
  Fire(TKVNServerSessionEventType::seClose);
}

void TKVNServerSessionManager::Login(const std::string& user, const std::string& password) {
  // A login that throws skips the event, so seLogin means the credentials were accepted.
  TKVNLocalSessionManager::Login(user, password);
  Fire(TKVNServerSessionEventType::seLogin);
}

void TKVNServerSessionManager::Logout() {
  if (!IsLoggedIn()) return;
  TKVNLocalSessionManager::Logout();
  Fire(TKVNServerSessionEventType::seLogout);
}

void TKVNServerSessionManager::Disconnect() {
  // Held during the call so that a detach cannot unbind the thread halfway. The pointer is not
  // cleared here, so Connected() stays true until the detach.
  std::lock_guard<std::mutex> guard(thread_lock_);
  if (thread_ != nullptr) thread_->CloseConnection();
}

// Zero until the first attach; a detach leaves the last value in place.
std::int32_t TKVNServerSessionManager::GetClientThreadID() { return client_thread_id_; }

bool TKVNServerSessionManager::Connected() {
  std::lock_guard<std::mutex> guard(thread_lock_);
  return thread_ != nullptr;
}

TKVNServerThread* TKVNServerSessionManager::ClientThread() {
  std::lock_guard<std::mutex> guard(thread_lock_);
  return thread_;
}

std::int64_t TKVNServerSessionManager::SecondsSinceConnectionChanged() const {
  // The steady clock keeps the age right when the system time is changed. Fractions are cut: a
  // detach at 100.0 s queried at 159.9 s gives 59.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                          changed_at_)
      .count();
}

void TKVNServerSessionManager::FillLogEvent() {
  TKVNLocalSessionManager::FillLogEvent();
  TKVNLogEvent* event = MutableLogEvent();
  event->ThreadID = client_thread_id_;
  event->IPAddress = remote_address_;
  event->Encrypted = encrypted_;
}

void TKVNServerSessionManager::RaiseSessionGone(std::int32_t session_id) {
  throw EKVNException(1107, FormatText("The session ID %s is no longer present on the server",
                                       {std::to_string(session_id)}));
}

void TKVNServerSessionManager::RaiseOwnSession(std::int32_t session_id) {
  throw EKVNException(1108,
                      FormatText("The current session ID %s cannot be disconnected or removed",
                                 {std::to_string(session_id)}));
}

void TKVNServerSessionManager::DisconnectSession(std::int32_t session_id) {
  // Tested before the rights, so one's own ID gives 1108 even to an administrator.
  if (session_id == SessionID()) RaiseOwnSession(session_id);
  CheckAdministrator("DISCONNECT SESSION " + std::to_string(session_id));
  if (!server_->DisconnectSession(session_id)) RaiseSessionGone(session_id);
}

void TKVNServerSessionManager::RemoveSession(std::int32_t session_id) {
  if (session_id == SessionID()) RaiseOwnSession(session_id);
  CheckAdministrator("REMOVE SESSION " + std::to_string(session_id));
  if (!server_->RemoveSession(session_id)) RaiseSessionGone(session_id);
}

std::unique_ptr<TKVNCachedUpdatesManager> TKVNServerSessionManager::CreateCachedUpdatesManager() {
  return nullptr;
}

void TKVNServerSessionManager::AttachClientThread(TKVNServerThread* thread) {
  {
    std::lock_guard<std::mutex> guard(thread_lock_);
    // Attaching the same thread again leaves the timestamps alone and writes no log entry.
    if (thread_ == thread) return;
    thread->SetSessionID(SessionID());
    thread_ = thread;
  }
  // Set outside the lock but before the log entry, since FillLogEvent copies these fields. The
  // mutex is not recursive: an event handler calling Connected() with it held would deadlock.
  remote_address_ = thread->RemoteAddress();
  client_thread_id_ = thread->ClientThreadID();
  encrypted_ = thread->Encrypted();
  connection_changed_ = pw::Now();
  changed_at_ = std::chrono::steady_clock::now();
  RestoreEvents();
  WriteLogEvent(kLogCategoryInformation, kOperationConnectSession, "", 0);
  Fire(TKVNServerSessionEventType::seConnect);
}

void TKVNServerSessionManager::DetachClientThread() {
  TKVNServerThread* thread = ClientThread();
  if (thread == nullptr) return;
  // Logged while the connection's details are still in place; encrypted_ is reset further down.
  WriteLogEvent(kLogCategoryInformation, kOperationDisconnectSession, "", 0);
  SuspendEvents();
  {
    // Closing, resetting the ID and unbinding form one step, so a concurrent Disconnect() finds
    // either the bound thread or null.
    std::lock_guard<std::mutex> guard(thread_lock_);
    thread->CloseConnection();
    thread->SetSessionID(0);
    thread_ = nullptr;
  }
  connection_changed_ = pw::Now();
  // From here SecondsSinceConnectionChanged() measures how long the session has been without a
  // client.
  changed_at_ = std::chrono::steady_clock::now();
  encrypted_ = false;
  Fire(TKVNServerSessionEventType::seDisconnect);
}

// ---- TKVNServerSystemSessionManager

TKVNServerSystemSessionManager::TKVNServerSystemSessionManager(TKVNEngineManager* engine,
                                                               bool information_tables)
    : TKVNMixedSessionManager(engine, information_tables, true) {
  // Held from its registration until it is whole: the dead-session check walks the engine's
  // sessions on its own thread, and job sessions are made while it runs.
  UnlockSession();
}

TKVNServerSystemSessionManager::~TKVNServerSystemSessionManager() {
  try {
    ClearUser();
    CloseSession();
  } catch (...) {
    // The session goes anyway.
  }
}

std::unique_ptr<TKVNCachedUpdatesManager>
TKVNServerSystemSessionManager::CreateCachedUpdatesManager() {
  return nullptr;
}

void TKVNServerSystemSessionManager::UseSystemUser() {
  ConfigManager()->BeginRead();
  SetCurrentUser(Config()->SystemUser());
  ConfigManager()->EndRead();
}

void TKVNServerSystemSessionManager::UseUser(const std::string& user_name) {
  // The read lock spans both the lookup and the assignment, so the user found is still the
  // configured one when it is set. A failure in either must release the lock before the error goes
  // on.
  ConfigManager()->BeginRead();
  try {
    SetCurrentUser(static_cast<TKVNUser*>(Config()->Users()->FindByName(user_name, true)));
  } catch (...) {
    ConfigManager()->EndRead();
    throw;
  }
  ConfigManager()->EndRead();
}

void TKVNServerSystemSessionManager::ClearUser() { SetCurrentUser(nullptr); }

}  // namespace kvn
