// The session manager of a session that works against a database server. It keeps the
// connection settings, makes the connect, reconnect, login and logout exchanges, and runs
// every request as one exchange under the session lock, answering the server's callbacks
// while the reply is pending:
//
//   created --OpenSession (connect)--> open --Login--> logged in (pinging while idle)
//   --Logout (closes the socket)--> open, not connected --CloseSession--> created
//
// A lost connection leaves the session not connected; the next request reconnects to the same
// server session and logs in again with the credentials of the last login. A request is sent
// again after a reconnect only when it failed while it was being sent: one whose reply was lost
// may have run, and fails with the connection error.
#ifndef DBENGINE_CLIENTSERVER_REMOTE_SESSION_MANAGER_H
#define DBENGINE_CLIENTSERVER_REMOTE_SESSION_MANAGER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/clientserver/comms_manager.h"
#include "dbengine/foundation/engine_manager.h"

namespace kvn {

class TKVNCachedUpdatesManager;
class TKVNClientSocket;
class TKVNCompressionManager;
class TKVNExprBuilder;
class TKVNExprParser;
class TKVNExprValidater;
class TKVNMemoryStream;
class TKVNRemoteExprEvaluator;
class TKVNRemoteSessionManager;
class TKVNThreadTimer;

// One traced message. Its stream form: the timestamp as int64, the five numbers as int32 in
// the order below, then the text.
class TKVNRemoteSessionTrace {
 public:
  virtual ~TKVNRemoteSessionTrace() = default;

  std::int64_t Timestamp = 0;
  std::int32_t Elapsed = 0;  // ms
  std::int32_t Compression = 0;
  std::int32_t RequestCode = 0;
  std::int32_t ReplyCode = -1;  // -1 in the trace of a request
  std::int32_t MessageSize = 0;
  std::string Text;

  virtual void Assign(const TKVNRemoteSessionTrace& other);
  // Every field but the text.
  virtual bool Equals(const TKVNRemoteSessionTrace& other) const;
  virtual void SaveToStream(TKVNMemoryStream& stream) const;
  virtual void LoadFromStream(TKVNMemoryStream& stream);
  std::string GetRequestName() const;
};

// The engine's settings as the session took them; refused changes while the session is open.
class TKVNRemoteSessionEngineManagerSettings : public TKVNEngineManagerSettings {
 public:
  TKVNRemoteSessionEngineManagerSettings(TKVNEngineManager* engine,
                                         TKVNRemoteSessionManager* session);
  void CheckEngineClosed(const std::string& operation) override;

 private:
  TKVNRemoteSessionManager* session_;
};

class TKVNRemoteCommsManager : public TKVNCommsManager {
 public:
  TKVNRemoteCommsManager(TKVNRemoteSessionManager* session, TKVNCompressionManager& compression);

 protected:
  void DoTimeout(bool& go_on) override;
  void DoSendProgress(std::int32_t bytes, std::int32_t percent) override;
  void DoReceiveProgress(std::int32_t bytes, std::int32_t percent) override;
  void RaiseError(const std::string& message) override;

 private:
  TKVNRemoteSessionManager* session_;
};

class TKVNRemoteSessionManager : public TKVNEngineSessionManager {
 public:
  using TTimeoutEvent = std::function<void(bool& stay_connected)>;
  // handled tells whether anyone answered.
  using TReconnectEvent = std::function<void(bool& handled, bool& go_on, bool& stop_asking)>;
  using TProgressEvent = std::function<void(std::int32_t bytes, std::int32_t percent)>;
  using TTraceEvent = std::function<void(const TKVNRemoteSessionTrace& trace)>;

  explicit TKVNRemoteSessionManager(TKVNEngineManager* engine, bool lock_now = false);
  ~TKVNRemoteSessionManager() override;

  // Connection settings, kept while the session is closed.
  std::string Host;
  std::string Address = "127.0.0.1";
  std::int32_t Port = 12010;
  std::string Service;
  bool Encrypted = false;
  TKVNRemoteSessionEngineManagerSettings& Settings() { return *settings_; }
  std::int32_t Compression() const { return compression_level_; }
  void SetCompression(std::int32_t level);
  std::int32_t TimeLimit() const { return time_limit_; }
  void SetTimeout(std::int32_t seconds);
  bool Ping() const { return ping_; }
  void SetPing(bool value);
  std::int32_t PingInterval() const { return ping_interval_; }
  void SetPingInterval(std::int32_t seconds);
  bool Trace = false;

  TTimeoutEvent OnRemoteTimeout;
  TReconnectEvent OnRemoteReconnect;
  TProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
  TTraceEvent OnRemoteTrace;

  bool IsConnected() const { return connected_.load(); }
  bool IsLoggedIn() const { return logged_in_.load(); }
  std::int32_t ServerSessionID() const { return server_session_id_; }
  std::int64_t ServerVersion() const { return server_version_; }
  std::int32_t ServerBuild() const { return server_build_; }
  const std::string& ServerEdition() const { return server_edition_; }
  std::int32_t ClientThreadID() const { return client_thread_id_; }
  std::int32_t LockAttempts() const { return lock_attempts_; }
  std::string GetUserName();

  // The session manager's operations.
  std::string GetCurrentUserName() override;
  std::int32_t GetTicks() override;
  std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) override;
  void OpenSession(const std::string& client_identity, const std::string& session_name,
                   const std::string& description) override;
  void CloseSession() override;
  void Login(const std::string& user, const std::string& password) override;
  void Logout() override;
  std::string GetCollationName(std::int32_t collation) override;
  // A shared open; the manager is the session's until CloseDatabase.
  TKVNDatabaseManager* OpenDatabase(const std::string& name) override;
  // Lock kinds: 0 none, 1 shared, 2 exclusive.
  virtual TKVNDatabaseManager* OpenDatabase(const std::string& name, std::uint8_t lock_kind);
  // Frees what the database holds (each with its free request), closes it on the server and
  // frees the manager; never raises.
  void CloseDatabase(TKVNDatabaseManager*& database) override;
  // The open flag travels as the lock kind (shared or none); the manager is the session's until
  // CloseStore.
  TKVNStoreManager* OpenStore(const std::string& name, bool open_flag, bool check_flag) override;
  // Closes it on the server and frees the manager; never raises.
  void CloseStore(TKVNStoreManager*& store) override;

  // The request pattern: BeginRequest (the session lock with the lock attempts, 10 ms apart,
  // and a connection), the request written into Comms() after BeginMessage and encoded,
  // ExchangeRequest, CheckReply, the reply read, EndRequest (also on failure).
  void BeginRequest();
  void EndRequest();
  void ExchangeRequest(const std::string& trace_text = {});
  void SendRequest(const std::string& trace_text = {});
  void CheckReply();
  void EnsureConnected();
  // Whether a request can be made at all: the session is open with its connection objects.
  bool CanSendRequests() const { return IsOpen && comms_ != nullptr; }
  TKVNRemoteCommsManager& Comms() { return *comms_; }

  // Made when the session opens and freed when it closes; nil while it is closed. The cache
  // session of the cached-updates manager is open while the connection is.
  TKVNExprParser* Parser() const { return parser_.get(); }
  TKVNExprValidater* Validator() const { return validator_.get(); }
  TKVNExprBuilder* Builder() const { return builder_.get(); }
  TKVNRemoteExprEvaluator* Evaluator() const { return evaluator_.get(); }
  TKVNCachedUpdatesManager* CachedUpdatesManager() const { return cached_updates_.get(); }

  virtual void DoRemoteTimeout(bool& go_on);
  virtual void DoRemoteSendProgress(std::int32_t bytes, std::int32_t percent);
  virtual void DoRemoteReceiveProgress(std::int32_t bytes, std::int32_t percent);
  virtual void DoRemoteTrace(const TKVNRemoteSessionTrace& trace);
  // Whether a handler answered.
  virtual bool DoRemoteReconnect(bool& go_on, bool& stop_asking);
  [[noreturn]] virtual void RaiseCannotConnect(const std::string& message);
  // Drops the connection, then raises 1101 (or the silent abort with its text).
  [[noreturn]] virtual void ConnectionLost(const std::string& message, bool abort = false);
  virtual void OpenConnection();
  virtual void CloseConnection();
  // Detaches the transport and closes the socket.
  void Disconnect() override;

 private:
  void CreateConnectionObjects();
  void FreeConnectionObjects();
  std::string ServerText() const;
  void OpenSocket();
  void Connect();
  void Reconnect();
  void ReconnectOrFail();
  // The login exchange after a reconnect, with the credentials of the last login.
  void LoginAgain();
  // False when the wait for the reply was given up.
  bool ReceiveReply();
  void AnswerCallback(std::int32_t code);
  void WriteClientFields(TKVNMemoryStream& stream);
  void TraceSend(const std::string& text);
  void TraceReceive();
  void StartPing();
  void StopPing();
  void PingTimer();
  void ForgetCredentials();
  void CloseDatabases() noexcept;
  void CloseStores() noexcept;

  std::unique_ptr<TKVNRemoteSessionEngineManagerSettings> settings_;
  std::int32_t compression_level_ = 0;
  std::int32_t time_limit_ = 180;
  bool ping_ = true;
  std::int32_t ping_interval_ = 60;
  std::atomic<bool> connected_{false};
  std::atomic<bool> logged_in_{false};
  std::atomic<bool> pinging_{false};
  bool stop_asking_ = false;
  std::int32_t server_session_id_ = 0;
  std::int64_t server_version_ = 0;
  std::int32_t server_build_ = 0;
  std::string server_edition_;
  std::int32_t client_thread_id_ = 0;
  std::int32_t lock_attempts_ = 19;
  std::string user_name_;
  // What the last login succeeded with, for the login after a reconnect; kept in memory only.
  std::string login_user_;
  std::string login_password_;
  std::int32_t last_request_code_ = 0;

  std::unique_ptr<TKVNRemoteSessionTrace> trace_;
  std::unique_ptr<TKVNClientSocket> socket_;
  std::unique_ptr<TKVNCompressionManager> compression_;
  std::unique_ptr<TKVNRemoteCommsManager> comms_;
  std::unique_ptr<TKVNExprParser> parser_;
  std::unique_ptr<TKVNExprValidater> validator_;
  std::unique_ptr<TKVNExprBuilder> builder_;
  std::unique_ptr<TKVNRemoteExprEvaluator> evaluator_;
  std::unique_ptr<TKVNThreadTimer> ping_timer_;
  std::unique_ptr<TKVNCachedUpdatesManager> cached_updates_;
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_REMOTE_SESSION_MANAGER_H
