/*
 * Runs the request loop of one client connection: a message is received, decoded and dispatched by
 * its code, the reply is composed in the comms manager, and HandleRequest sends it. Except for
 * connect, reconnect and ping, a request needs a session, which the engine locks for its duration.
 * While such a request runs, the server can question the client through the callbacks, which reuse
 * the same comms manager and serve other requests nested until the answer arrives. An ordinary
 * exception becomes an error reply, while a failure in receiving or sending drops the connection.
 */
#include "dbengine/clientserver/server_thread.h"

#include "dbengine/clientserver/server_engine_manager.h"
#include "dbengine/clientserver/server_sessions.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/operation_codes.h"
#include "platform/core/guid.h"

namespace kvn {

namespace {

// Longest user name or password a login request is read with; anything longer is taken as
// credentials nobody has, so that the session asks the client instead.
constexpr std::int32_t kMaxCredentialLength = 40;

// A string whose int32 length lies in 0..limit; otherwise the position stays and ok clears.
std::string ReadGuardedString(TKVNMemoryStream& stream, bool& ok) {
  // The length is only peeked at: the position goes back so that ReadString can read the prefix
  // again itself. The remaining bytes therefore include the 4 of the prefix, and a length of 40
  // needs 44 bytes left, while 41 is refused whatever follows.
  const std::int64_t start = stream.GetPosition();
  const std::int32_t length = stream.ReadInt32();
  stream.SetPosition(start);
  if (length < 0 || length > kMaxCredentialLength || stream.GetRemaining() < 4 + length) {
    ok = false;
    return {};
  }
  return stream.ReadString(false);
}

}  // namespace

// ---- TKVNServerCommsManager

TKVNServerCommsManager::TKVNServerCommsManager(TKVNEnvironment& environment,
                                               TKVNServerThread* thread,
                                               TKVNCompressionManager& compression,
                                               const TKVNEngineManagerSettings& settings)
    : TKVNCommsManager(environment, compression, settings), thread_(thread) {}

// The comms manager has no policy of its own: timeouts, progress and errors go to the thread that
// owns it.
void TKVNServerCommsManager::DoTimeout(bool& go_on) { thread_->DoReceiveTimeout(go_on); }

void TKVNServerCommsManager::DoSendProgress(std::int32_t bytes, std::int32_t percent) {
  thread_->DoSendProgress(bytes, percent);
}

void TKVNServerCommsManager::DoReceiveProgress(std::int32_t bytes, std::int32_t percent) {
  thread_->DoReceiveProgress(bytes, percent);
}

void TKVNServerCommsManager::RaiseError(const std::string& message) {
  thread_->DoConnectionError(message);
}

// ---- TKVNServerThread

TKVNServerThread::TKVNServerThread(TKVNServerEngineManager* engine,
                                   TKVNServerClientSocketWrapper* connection)
    : TKVNServerClientThread(true, connection),
      engine_(engine),
      callback_event_(std::make_unique<TKVNEvent>()),
      compression_(std::make_unique<TKVNCompressionManager>()) {
  // Built in the body because it takes the compression manager by reference, which must exist
  // first. The base is told to create the thread suspended, so Execute does not run before this is
  // in place.
  comms_ = std::make_unique<TKVNServerCommsManager>(engine->Environment(), this, *compression_,
                                                    engine->Settings());
  comms_->SetTimeLimit(engine->ServerSessionTimeout);
  comms_->SetAdoptPeerLevel(true);
}

TKVNServerThread::~TKVNServerThread() = default;

// WaitForDebugger blocks without a time limit, so setting the terminate flag alone would not wake
// a thread that waits there, and whoever waits for this thread to end would hang.
void TKVNServerThread::Terminate() {
  callback_event_->Signal();
  TKVNServerClientThread::Terminate();
}

// Clearing go_on gives up the wait: ReceiveRequest and WaitForCallbackReply both take a false
// go_on as the end of the connection.
void TKVNServerThread::DoReceiveTimeout(bool& go_on) { go_on = false; }
void TKVNServerThread::DoSendProgress(std::int32_t, std::int32_t) {}
void TKVNServerThread::DoReceiveProgress(std::int32_t, std::int32_t) {}

// Transport errors become exceptions, so they unwind out of a send or receive at whatever depth it
// was called.
void TKVNServerThread::DoConnectionError(const std::string& message) {
  throw EKVNException(kErrorClientLost,
                      FormatText("The client connection has been lost ('%s')", {message}));
}

// Closes the socket but leaves the connection object and the comms manager attached, so callers
// further up the stack can still test IsOpen. The object itself is deleted later by
// ReleaseConnection.
void TKVNServerThread::CloseConnection() {
  if (TKVNServerClientSocketWrapper* connection = Connection()) {
    try {
      connection->Close(connection->Handle());
    } catch (...) {
      // A socket that cannot be closed is gone already.
    }
  }
}

void TKVNServerThread::DropConnection() {
  CloseConnection();
  comms_->Detach();
}

// Called by Execute once per connection, so a cached thread comes through here again with another
// client. Exceptions from the loop stop here as a dropped connection; one that reached Execute
// would cost the thread its place in the cache.
void TKVNServerThread::ServeClient() {
  if (Terminated() || Connection() == nullptr || !Connection()->IsOpen()) return;
  StartConnection();
  try {
    while (!Terminated() && Connection()->IsOpen()) {
      if (!ReceiveRequest()) {
        DropConnection();
        break;
      }
      HandleRequest();
    }
  } catch (...) {
    DropConnection();
  }
  EndConnection();
}

// Clears what an earlier connection on this cached thread may have left behind. Handshake mode
// starts on and encryption off, because the client states its wishes only in its connect or
// reconnect request. Session ID 0 means that no session is bound.
void TKVNServerThread::StartConnection() {
  comms_->SetHandshakeMode(true);
  comms_->SetEncrypted(false);
  comms_->Attach(Connection());
  session_id_.store(0);
  disconnect_after_reply_ = false;
  remote_address_ = Connection()->GetPeerAddress();
  client_identity_.clear();
  session_description_.clear();
  client_thread_id_ = 0;
  encrypted_ = false;
  client_version_ = 0;
}

// Reached however the loop ended, often after DropConnection, so closing and detaching must
// tolerate being done twice. The session is handed back to the engine by DisconnectSession, not
// freed here.
void TKVNServerThread::EndConnection() {
  comms_->SetHandshakeMode(false);
  disconnect_after_reply_ = false;
  try {
    if (const std::int32_t id = session_id_.load(); id != 0) engine_->DisconnectSession(id, this);
  } catch (...) {
    // The engine has logged it; the connection ends anyway.
  }
  session_id_.store(0);
  CloseConnection();
  comms_->Detach();
}

bool TKVNServerThread::ReceiveRequest() {
  bool go_on = true;
  comms_->ReceiveMessage(go_on);
  return go_on;
}

// Dispatching only composes the reply; sending is done here, once the session lock has been
// released. A ping gets no reply and so also leaves handshake mode on, which ends after the first
// reply sent on a connection that stays.
void TKVNServerThread::HandleRequest() {
  const std::int32_t code = comms_->DecodeMessage().Code();
  DispatchRequest(code, false);
  if (Terminated() || Connection() == nullptr || !Connection()->IsOpen() || code == kPingCode)
    return;
  comms_->SendMessage();
  // A refused client is dropped only after the send, so that it still receives the reason.
  if (disconnect_after_reply_) {
    DropConnection();
    return;
  }
  comms_->SetHandshakeMode(false);
}

// Nested is true when the call comes from WaitForCallbackReply, with an outer request still
// holding the session. The nested call then neither asks for the lock nor releases it, as the
// outer call will do that itself.
void TKVNServerThread::DispatchRequest(std::int32_t code, bool nested) {
  try {
    // While a request waits for the client's answer to a callback, the session is that
    // request's: nothing may bind, log in or free it under the request's feet.
    if (nested && (code == kConnectCode || code == kReconnectCode || code == kLoginCode)) {
      SendUnknownRequest();
      return;
    }
    // Only the socket is closed: WaitForCallbackReply sees that and returns false, the outer
    // request finishes on a session that still exists, and EndConnection disconnects it
    // afterwards.
    if (nested && code == kLogoutCode) {
      CloseConnection();
      return;
    }
    switch (code) {
      case kConnectCode:
        if (!ConnectSession()) disconnect_after_reply_ = true;
        return;
      case kReconnectCode:
        if (!ReconnectSession()) disconnect_after_reply_ = true;
        return;
      case kPingCode:
        return;
      default:
        break;
    }
    TKVNServerSessionManager* session = engine_->LockSessionForRequest(session_id_.load(), !nested);
    if (session == nullptr) {
      SendUnknownRequest();
      return;
    }
    // Set through the reference once logout has freed the session, so that neither path below
    // unlocks an object that is gone. It is declared outside the try so that the handler can read
    // it too.
    bool freed = false;
    try {
      ServeSessionRequest(code, *session, freed);
    } catch (...) {
      if (!nested && !freed) session->UnlockSession();
      throw;
    }
    if (!nested && !freed) session->UnlockSession();
  } catch (const std::exception& error) {
    // The connection survives a failed request: the client gets the error as its reply and may
    // send the next one.
    SendErrorReply(error);
  }
}

// Reads the fields in the order of the wire format, which connect and reconnect share except for
// the description. All are read before any check, so on success the stream stands at what follows,
// such as the session ID that ReconnectSession reads. On false an error reply is already composed.
bool TKVNServerThread::ReadClientAndAdmit(TKVNCommsMemoryStream& request, bool with_description,
                                          std::int32_t operation) {
  client_version_ = request.ReadInt64();
  client_build_ = request.ReadInt32();
  client_edition_ = request.ReadString(false);
  encrypted_ = request.ReadBoolean();
  client_identity_ = request.ReadString(false);
  session_name_ = request.ReadString(false);
  if (with_description) session_description_ = request.ReadString(false);
  client_thread_id_ = request.ReadInt32();
  // Must come before the refusals below, so that their replies follow the mode the client
  // announced.
  comms_->SetEncrypted(encrypted_);
  // The encryption rule comes first, so a blocked clear client learns what it lacks.
  if (engine_->ServerEncryptedOnly && !encrypted_) {
    const std::string text = "An encrypted connection is required";
    engine_->LogServerEvent(kLogCategoryError, operation, text, kErrorEncryptionRequired);
    ComposeErrorReply(kErrorEncryptionRequired, text, 0, 0);
    return false;
  }
  if (!engine_->IsAddressAllowed(remote_address_)) {
    const std::string text = FormatText("The IP address %s is blocked", {remote_address_});
    engine_->LogServerEvent(kLogCategoryError, operation, text, kErrorAddressBlocked);
    ComposeErrorReply(kErrorAddressBlocked, text, 0, 0);
    return false;
  }
  return true;
}

// CreateServerSession hands the session over locked, so both the normal path and the inner handler
// unlock it. The request has to be read in full before BeginMessage, after which the current
// stream is the reply.
bool TKVNServerThread::ConnectSession() {
  TKVNCommsMemoryStream& request = comms_->GetCurrentStream();
  try {
    if (!ReadClientAndAdmit(request, true, kOperationConnectSession)) return false;
    TKVNServerSessionManager* session = engine_->CreateServerSession(this, request);
    try {
      comms_->BeginMessage(kReplyOK);
      TKVNCommsMemoryStream& reply = comms_->GetCurrentStream();
      reply.WriteInt64(kWireEngineVersion);
      reply.WriteInt32(kWireEngineBuild);
      reply.WriteString(kEditionText, 0, false);
      reply.WriteInt32(session->SessionID());
      comms_->EncodeMessage();
    } catch (...) {
      session->UnlockSession();
      throw;
    }
    session->UnlockSession();
    return true;
  } catch (const std::exception& error) {
    // Handled here and not left to DispatchRequest, because the false result is what makes the
    // caller end the connection after the reply.
    engine_->LogServerError(error, kOperationConnectSession);
    SendErrorReply(error);
    return false;
  }
}

bool TKVNServerThread::ReconnectSession() {
  TKVNCommsMemoryStream& request = comms_->GetCurrentStream();
  try {
    if (!ReadClientAndAdmit(request, false, kOperationReconnectSession)) return false;
    const std::int32_t id = request.ReadInt32();
    // On success the reply is empty, as the client already knows the ID it sent.
    if (engine_->ReattachSession(this, id)) {
      SendEmptyReply();
      return true;
    }
    const std::string text = FormatText("The session ID %s is no longer present on the server",
                                        {std::to_string(id)});
    engine_->LogServerEvent(kLogCategoryError, kOperationReconnectSession, text,
                            kErrorSessionGone);
    ComposeErrorReply(kErrorSessionGone, text, 0, 0);
    return false;
  } catch (const std::exception& error) {
    engine_->LogServerError(error, kOperationReconnectSession);
    SendErrorReply(error);
    return false;
  }
}

void TKVNServerThread::ServeSessionRequest(std::int32_t code, TKVNServerSessionManager& session,
                                           bool& freed) {
  // A session taken up by a new connection serves nothing but a login until its user has
  // proved it is the same again.
  if (session.LoginPending() && code != kLoginCode && code != kLogoutCode)
    session.RaiseLoginRequired(OperationName(code));
  // Cases compose a reply without sending it. Codes not listed go to ServeEngineRequest, whose
  // false result means that it does not know the code either.
  switch (code) {
    case kLoginCode:
      ServeLogin(session);
      break;
    case kLogoutCode:
      ServeLogout(session, freed);
      break;
    case kServerNameCode:
      comms_->BeginMessage(kReplyOK);
      comms_->GetCurrentStream().WriteString(engine_->ServerName, 0, false);
      comms_->EncodeMessage();
      break;
    case kServerDescriptionCode:
      comms_->BeginMessage(kReplyOK);
      comms_->GetCurrentStream().WriteString(engine_->ServerDescription, 0, false);
      comms_->EncodeMessage();
      break;
    default:
      if (!ServeEngineRequest(code, session)) SendUnknownRequest();
      break;
  }
}

void TKVNServerThread::ServeLogin(TKVNServerSessionManager& session) {
  TKVNCommsMemoryStream& request = comms_->GetCurrentStream();
  bool ok = true;
  std::string user = ReadGuardedString(request, ok);
  std::string password = ok ? ReadGuardedString(request, ok) : std::string();
  // One unreadable field discards both. With a user name of length 41, say, the position stays
  // before it, so the password cannot be located and is not read; a fresh GUID then stands for
  // both.
  if (!ok) user = password = pw::GUIDToString(pw::CreateGUID());
  // The prompt runs on this thread in the middle of the login and reuses the comms streams, which
  // is why both credentials were copied into strings beforehand.
  session.OnLoginPrompt = [this](std::string& name, std::string& secret, bool& go_on) {
    return LoginCallback(name, secret, go_on);
  };
  if (session.LoginPending()) {
    if (!session.ConfirmLogin(user, password)) {
      // Whoever could not prove the session's login loses the connection, and the session
      // waits for its own client again.
      disconnect_after_reply_ = true;
      // The exception is caught just to log it under the session, then goes on to DispatchRequest,
      // which turns it into the reply. The pending mark stays set, since the line that clears it
      // is skipped.
      try {
        session.RaiseLoginFailed("The user name or password is incorrect");
      } catch (const EKVNException& error) {
        session.LogException(error, kOperationLogin);
        throw;
      }
    }
    session.SetLoginPending(false);
  } else {
    session.Login(user, password);
  }
  SendEmptyReply();
}

// The session is freed last, as the steps before it still use it. If one of them throws, freed is
// still false and DispatchRequest unlocks the session as usual.
void TKVNServerThread::ServeLogout(TKVNServerSessionManager& session, bool& freed) {
  session.Logout();
  session.DetachClientThread();
  session.CloseSession();
  engine_->FreeHeldSession(&session);
  freed = true;
}

void TKVNServerThread::ComposeErrorReply(std::int32_t code, const std::string& message,
                                         std::int32_t line, std::int32_t column) {
  comms_->BeginMessage(code);
  TKVNCommsMemoryStream& reply = comms_->GetCurrentStream();
  reply.WriteString(message, 0, false);
  // The two position fields go only to clients whose version knows them. Before a connect or
  // reconnect request has been read, the version counts as 0.
  if (client_version_ >= kVersionWithErrorPosition) {
    reply.WriteInt32(line);
    reply.WriteInt32(column);
  }
  comms_->EncodeMessage();
}

void TKVNServerThread::SendErrorReply(const std::exception& error) {
  // Engine errors keep their own code and position; any other exception is sent as 9999 with
  // position 0, 0.
  if (const auto* engine_error = dynamic_cast<const EKVNException*>(&error))
    ComposeErrorReply(engine_error->ErrorCode(), engine_error->ErrorMsg(),
                      engine_error->ErrorLine(), engine_error->ErrorColumn());
  else
    ComposeErrorReply(9999, error.what(), 0, 0);
}

void TKVNServerThread::SendUnknownRequest() {
  ComposeErrorReply(kErrorUnknownRequest, "An invalid or unknown request was sent to the server",
                    0, 0);
}

void TKVNServerThread::SendEmptyReply() {
  comms_->BeginMessage(kReplyOK);
  comms_->EncodeMessage();
}

// Serves whatever the client sends until its answer comes. True means that the current stream
// holds that answer, ready to be read. A timeout, a transport error or termination drops the
// connection and gives false, so the outer request must be able to go on without an answer.
bool TKVNServerThread::WaitForCallbackReply() {
  try {
    while (!Terminated() && Connection() != nullptr && Connection()->IsOpen()) {
      bool go_on = true;
      comms_->ReceiveMessage(go_on);
      if (!go_on) break;
      const std::int32_t code = comms_->DecodeMessage().Code();
      if (code == kLoginAnswerCode || code == kCallbackAnswerCode) return true;
      DispatchRequest(code, true);
      if (!Connection()->IsOpen()) return false;
      // Nested replies are sent here, since HandleRequest sends only the reply of the outer
      // request.
      if (code != kPingCode) comms_->SendMessage();
    }
  } catch (...) {
    // Falls through to drop the connection.
  }
  DropConnection();
  return false;
}

bool TKVNServerThread::LoginCallback(std::string& user, std::string& password, bool& go_on) {
  try {
    comms_->BeginMessage(kLoginPromptCode);
    TKVNCommsMemoryStream& question = comms_->GetCurrentStream();
    question.WriteString(user, 0, false);
    question.WriteString("", 0, false);
    question.WriteBoolean(go_on);
    if (!AskClient()) return false;
    // Fetched anew, because the current stream is now the client's answer and no longer the
    // question. The fields must be read in the order the client writes them.
    TKVNCommsMemoryStream& answer = comms_->GetCurrentStream();
    const bool handled = answer.ReadBoolean();
    user = answer.ReadString(false);
    password = answer.ReadString(false);
    go_on = answer.ReadBoolean();
    return handled;
  } catch (...) {
    go_on = false;
    return false;
  }
}

// Expects a message begun and filled by the caller, and overwrites the current stream with the
// answer.
bool TKVNServerThread::AskClient() {
  comms_->EncodeMessage();
  comms_->SendMessage();
  return WaitForCallbackReply();
}

void TKVNServerThread::ProgressCallback(std::int32_t percent, bool& go_on) {
  try {
    comms_->BeginMessage(kProgressCallbackCode);
    comms_->GetCurrentStream().WriteInt32(percent);
    // The answer is read only if one came; a lost client counts as a wish to stop.
    go_on = AskClient() && comms_->GetCurrentStream().ReadBoolean();
  } catch (...) {
    go_on = false;
  }
}

// Sends nothing to the client: it judges by the local state of the thread and socket.
void TKVNServerThread::ConnectedCallback(std::int32_t, bool& go_on) {
  go_on = !Terminated() && Connection() != nullptr && Connection()->IsOpen();
}

void TKVNServerThread::StatusMessageCallback(const std::string& text) {
  ReportText(kStatusCallbackCode, text);
}

void TKVNServerThread::LogMessageCallback(const std::string& text) {
  ReportText(kLogCallbackCode, text);
}

// Waits for the answer although its content is ignored, as it would otherwise turn up later as the
// next request.
void TKVNServerThread::ReportText(std::int32_t code, const std::string& text) {
  try {
    comms_->BeginMessage(code);
    comms_->GetCurrentStream().WriteString(text, 0, false);
    AskClient();
  } catch (...) {
    // A report that does not arrive changes nothing for the request.
  }
}

void TKVNServerThread::DebugPauseCallback(std::int32_t position, const EKVNException* error,
                                          bool signal) {
  try {
    comms_->BeginMessage(kDebugPauseCallbackCode);
    TKVNCommsMemoryStream& question = comms_->GetCurrentStream();
    question.WriteInt32(position);
    if (error != nullptr) {
      question.WriteInt32(error->ErrorCode());
      question.WriteString(error->ErrorMsg(), 0, false);
      question.WriteInt32(error->ErrorLine());
      question.WriteInt32(error->ErrorColumn());
    } else {
      // A lone code 0 means no error; no text, line or column follows it.
      question.WriteInt32(0);
    }
    AskClient();
  } catch (...) {
    // The script goes on as if the client had answered.
  }
  // Outside the try, so that a thread in WaitForDebugger is released even if the client could not
  // be reached.
  if (signal) SignalDebugger();
}

void TKVNServerThread::DebugEndCallback(bool flag) {
  try {
    comms_->BeginMessage(kDebugEndCallbackCode);
    comms_->GetCurrentStream().WriteBoolean(flag);
    AskClient();
  } catch (...) {
    // As for a pause.
  }
  SignalDebugger();
}

// Returns after SignalDebugger or Terminate without telling which, so a caller that must stop on
// termination has to check Terminated itself.
void TKVNServerThread::WaitForDebugger() { callback_event_->WaitFor(0xFFFFFFFFu); }

void TKVNServerThread::SignalDebugger() { callback_event_->Signal(); }

}  // namespace kvn
