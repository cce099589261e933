// The sessions a server runs. A client's work runs in a TKVNServerSessionManager, a local
// session (one that reaches stores on other servers too) bound to the client's connection
// that outlives it:
//
//   created (held by its creator) --OpenSession--> open --Attach--> connected --Login-->
//   logged in --Detach/Attach (any number of times)--> ... --Logout--> open --Close--> closed
//
// A connection that ends detaches its session; a session nobody is logged in to goes with it,
// a logged-in one waits for its client to come back, for a remove or for the dead-session
// check. A client that comes back on a new connection must log in again before the session
// serves it. System sessions (the server's log writer) belong to no client.
#ifndef DBENGINE_CLIENTSERVER_SERVER_SESSIONS_H
#define DBENGINE_CLIENTSERVER_SERVER_SESSIONS_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "dbengine/clientserver/mixed_managers.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/local_session_manager.h"
#include "platform/core/date_time.h"

namespace pw {
class TObject;
}

namespace kvn {

class TKVNServerEngineManager;
class TKVNServerThread;

// Operation codes of the log events the server writes.
inline constexpr std::int32_t kOperationConnectSession = 2;
inline constexpr std::int32_t kOperationReconnectSession = 5;
inline constexpr std::int32_t kOperationDisconnectSession = 6;
inline constexpr std::int32_t kOperationCloseSession = 7;
inline constexpr std::int32_t kOperationStartServer = 305;
inline constexpr std::int32_t kOperationStopServer = 306;
inline constexpr std::int32_t kOperationCheckDeadSessions = 307;

class TKVNServerSessionManager : public TKVNMixedSessionManager {
 public:
  // Registered in the engine's session table, held by the creator.
  explicit TKVNServerSessionManager(TKVNServerEngineManager* engine);
  ~TKVNServerSessionManager() override;

  void OpenSession(const std::string& client_identity, const std::string& session_name,
                   const std::string& description) override;
  void CloseSession() override;
  void Login(const std::string& user, const std::string& password) override;
  void Logout() override;
  // Drops the attached connection (from any thread); the binding stays until the connection's
  // own thread detaches.
  void Disconnect() override;
  std::int32_t GetClientThreadID() override;
  void FillLogEvent() override;
  // Another session by id: one's own gives 1108, one that is gone 1107; only an administrator
  // may reach another client's session.
  void DisconnectSession(std::int32_t session_id) override;
  void RemoveSession(std::int32_t session_id) override;
  std::unique_ptr<TKVNCachedUpdatesManager> CreateCachedUpdatesManager() override;

  [[noreturn]] void RaiseSessionGone(std::int32_t session_id);
  [[noreturn]] void RaiseOwnSession(std::int32_t session_id);

  // Binds or releases a connection; the caller holds the session.
  void AttachClientThread(TKVNServerThread* thread);
  void DetachClientThread();

  TKVNServerEngineManager* ServerEngine() const { return server_; }
  bool Connected();
  TKVNServerThread* ClientThread();
  const std::string& RemoteAddress() const { return remote_address_; }
  bool Encrypted() const { return encrypted_; }
  pw::TDateTime Created() const { return created_; }
  pw::TDateTime ConnectionChanged() const { return connection_changed_; }
  // Whole seconds since the connection was last attached or detached.
  std::int64_t SecondsSinceConnectionChanged() const;
  // Set when a new connection took the session up: until the client logs in again with the
  // logged-in user's credentials, nothing else is served.
  bool LoginPending() const { return login_pending_; }
  void SetLoginPending(bool value) { login_pending_ = value; }
  // What the engine component's handler keeps with the session between its events.
  pw::TObject* UserObject = nullptr;
  // The databases, stores, statements, procedures, scripts and cursors handed to the client,
  // a database or store once for each open the client made: a request names only these, never
  // what the engine made or opened for itself in the same tables. Used by the holder of the
  // session only.
  std::multiset<const TKVNHandleObject*> ClientObjects;
  // The client's cursors whose position moved on with the last row batch sent: the next
  // request that carries the client's position puts them back there first.
  std::set<const TKVNHandleObject*> CursorsOutOfStep;
  // The rows per batch the client last asked for; requests that ask none use it.
  std::int32_t RowBatchSize = 1;

 private:
  void Fire(TKVNServerSessionEventType kind);

  TKVNServerEngineManager* server_;
  pw::TDateTime created_;
  pw::TDateTime connection_changed_;
  std::chrono::steady_clock::time_point changed_at_;
  // Written by the holder of the session, read by threads that drop its connection.
  std::mutex thread_lock_;
  TKVNServerThread* thread_ = nullptr;
  std::string remote_address_;
  std::int32_t client_thread_id_ = 0;
  bool encrypted_ = false;
  bool login_pending_ = false;
};

// An internal session of the server: no client, no connection, no cursor cache.
class TKVNServerSystemSessionManager : public TKVNMixedSessionManager {
 public:
  // A job's session has the information tables, which its body may read.
  explicit TKVNServerSystemSessionManager(TKVNEngineManager* engine,
                                          bool information_tables = false);
  ~TKVNServerSystemSessionManager() override;

  std::unique_ptr<TKVNCachedUpdatesManager> CreateCachedUpdatesManager() override;
  void UseSystemUser();
  void UseUser(const std::string& user_name);
  void ClearUser();
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_SERVER_SESSIONS_H
