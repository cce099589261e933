// The server's side of one connection. The thread performs the handshake that binds the
// connection to a server session (connect creates one, reconnect takes an existing one up
// again), then receives requests and runs each against that session until the client goes,
// the session time-out passes or the server stops:
//
//   waiting (handshake mode, no session) --connect/reconnect--> bound --request--> running
//   (session held; callbacks to the client, nested requests without a second hold) --reply-->
//   bound ... --client gone, time-out, logout, server stop--> ended: the session is detached.
//
// Every failure of a request becomes an error reply; only a failed handshake, a lost or silent
// client and a logout end the connection.
#ifndef DBENGINE_CLIENTSERVER_SERVER_THREAD_H
#define DBENGINE_CLIENTSERVER_SERVER_THREAD_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "dbengine/clientserver/comms_manager.h"
#include "dbengine/clientserver/socket_wrapper.h"
#include "dbengine/foundation/engine_threads.h"

namespace kvn {

class EKVNException;
class TKVNCompressionManager;
class TKVNServerEngineManager;
class TKVNServerSessionManager;
class TKVNServerThread;

// Request and reply codes of the handshake and the session.
inline constexpr std::int32_t kReplyOK = 0;
inline constexpr std::int32_t kConnectCode = 2;
inline constexpr std::int32_t kLogoutCode = 4;
inline constexpr std::int32_t kReconnectCode = 5;
inline constexpr std::int32_t kServerNameCode = 300;
inline constexpr std::int32_t kServerDescriptionCode = 301;
inline constexpr std::int32_t kPingCode = 800;
inline constexpr std::int32_t kProgressCallbackCode = 9001;
inline constexpr std::int32_t kStatusCallbackCode = 9002;
inline constexpr std::int32_t kLogCallbackCode = 9003;
inline constexpr std::int32_t kDebugPauseCallbackCode = 9004;
inline constexpr std::int32_t kDebugEndCallbackCode = 9005;
inline constexpr std::int32_t kCallbackAnswerCode = 9999;

// Errors of the handshake and the connection.
inline constexpr std::int32_t kErrorCannotConnect = 1100;
inline constexpr std::int32_t kErrorConnectionLost = 1101;
inline constexpr std::int32_t kErrorClientLost = 1102;
inline constexpr std::int32_t kErrorUnknownRequest = 1103;
inline constexpr std::int32_t kErrorAddressBlocked = 1104;
inline constexpr std::int32_t kErrorEncryptionRequired = 1105;
inline constexpr std::int32_t kErrorSessionGone = 1107;

// The engine's version and build as the handshake sends them, and the version from which
// error replies carry a line and a column.
inline constexpr std::int64_t kWireEngineVersion = 20500;
inline constexpr std::int32_t kWireEngineBuild = 9;
inline constexpr std::int64_t kVersionWithErrorPosition = 10900;
// The edition text both sides send; it is kept, never tested.
inline constexpr const char* kEditionText = "Client/Server Edition";

class TKVNServerCommsManager : public TKVNCommsManager {
 public:
  TKVNServerCommsManager(TKVNEnvironment& environment, TKVNServerThread* thread,
                         TKVNCompressionManager& compression,
                         const TKVNEngineManagerSettings& settings);

 protected:
  void DoTimeout(bool& go_on) override;
  void DoSendProgress(std::int32_t bytes, std::int32_t percent) override;
  void DoReceiveProgress(std::int32_t bytes, std::int32_t percent) override;
  void RaiseError(const std::string& message) override;

 private:
  TKVNServerThread* thread_;
};

class TKVNServerThread : public TKVNServerClientThread {
 public:
  // Created suspended; the server's thread factory sets the priority and resumes it.
  TKVNServerThread(TKVNServerEngineManager* engine, TKVNServerClientSocketWrapper* connection);
  ~TKVNServerThread() override;

  void Terminate() override;

  TKVNServerEngineManager* Engine() const { return engine_; }
  std::int32_t SessionID() const { return session_id_.load(); }
  void SetSessionID(std::int32_t id) { session_id_.store(id); }
  const std::string& RemoteAddress() const { return remote_address_; }
  const std::string& ClientIdentity() const { return client_identity_; }
  const std::string& SessionName() const { return session_name_; }
  const std::string& SessionDescription() const { return session_description_; }
  std::int32_t ClientThreadID() const { return client_thread_id_; }
  bool Encrypted() const { return encrypted_; }
  std::int64_t ClientVersion() const { return client_version_; }
  TKVNServerCommsManager& Comms() { return *comms_; }

  // Closes the socket of the connection being served; callable from any thread, and the
  // thread serving it ends the connection.
  void CloseConnection();

  // The session's question for credentials, put to the client (9000). The password field of
  // the question stays empty: the server never sends a password back.
  bool LoginCallback(std::string& user, std::string& password, bool& go_on);
  // The other questions and reports a running request puts to its client. None lets an
  // exception out; without an answer progress stops and the reports are lost.
  void ProgressCallback(std::int32_t percent, bool& go_on);
  // Whether the client is still there, without a message.
  void ConnectedCallback(std::int32_t percent, bool& go_on);
  void StatusMessageCallback(const std::string& text);
  void LogMessageCallback(const std::string& text);
  // A paused script, with the error that paused it when there is one; the waiting connection
  // thread is let go afterwards when signal is set, and always after the end.
  void DebugPauseCallback(std::int32_t position, const EKVNException* error, bool signal);
  void DebugEndCallback(bool flag);
  // Waits without a limit until the debugger hands the connection back (or the thread is
  // told to end).
  void WaitForDebugger();
  void SignalDebugger();

  virtual void DoReceiveTimeout(bool& go_on);
  virtual void DoSendProgress(std::int32_t bytes, std::int32_t percent);
  virtual void DoReceiveProgress(std::int32_t bytes, std::int32_t percent);
  [[noreturn]] virtual void DoConnectionError(const std::string& message);

 protected:
  void ServeClient() override;
  virtual void DispatchRequest(std::int32_t code, bool nested);

 private:
  void StartConnection();
  void EndConnection();
  // False when nothing arrived within the session time-out.
  bool ReceiveRequest();
  void HandleRequest();
  void DropConnection();
  bool ConnectSession();
  bool ReconnectSession();
  // The client's fields common to connect and reconnect, then the encryption and address
  // rules; false when the connection is refused (the reply is composed).
  bool ReadClientAndAdmit(TKVNCommsMemoryStream& request, bool with_description,
                          std::int32_t operation);
  void ServeSessionRequest(std::int32_t code, TKVNServerSessionManager& session, bool& freed);
  void ServeLogin(TKVNServerSessionManager& session);
  void ServeLogout(TKVNServerSessionManager& session, bool& freed);
  // The requests on databases, transactions, statements, procedures, scripts and cursors;
  // false for a code it does not serve or a handle the session does not hold.
  bool ServeEngineRequest(std::int32_t code, TKVNServerSessionManager& session);
  void ComposeErrorReply(std::int32_t code, const std::string& message, std::int32_t line,
                         std::int32_t column);
  void SendErrorReply(const std::exception& error);
  void SendUnknownRequest();
  void SendEmptyReply();
  // Waits for the client's answer to a callback, serving the requests that come first; false
  // when the connection ended.
  bool WaitForCallbackReply();
  // Sends the callback composed after BeginMessage and waits for its answer; false when there
  // was none.
  bool AskClient();
  // A status or log message; the answer says nothing.
  void ReportText(std::int32_t code, const std::string& text);

  TKVNServerEngineManager* engine_;
  std::atomic<std::int32_t> session_id_{0};
  std::unique_ptr<TKVNEvent> callback_event_;
  std::unique_ptr<TKVNCompressionManager> compression_;
  std::unique_ptr<TKVNServerCommsManager> comms_;
  bool disconnect_after_reply_ = false;
  std::int64_t client_version_ = 0;
  std::int32_t client_build_ = 0;
  std::string client_edition_;
  std::string remote_address_;
  std::string client_identity_;
  std::string session_name_;
  std::string session_description_;
  std::int32_t client_thread_id_ = 0;
  bool encrypted_ = false;
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_SERVER_THREAD_H
