/*
 * Carries the client end of a database session over one socket, turning calls such as opening a
 * database or logging in into encoded messages and their replies. A request takes the session
 * lock, makes sure of a connection, writes into the comms manager's single current message and
 * then waits, while callbacks from the server are answered through that same message. Because the
 * buffer is shared, callback data is copied out before a handler runs, and a pending request is
 * saved around a reconnect. The comms manager reports timeouts, progress and transport errors back
 * to the session, which asks the owner's events or raises. The ping timer works on the same lock
 * and connection, and three atomic flags hold the connected, logged-in and pinging states.
 */
#include "dbengine/clientserver/remote_session_manager.h"

#include <algorithm>

#include "dbengine/clientserver/custom_socket.h"
#include "dbengine/clientserver/remote_evaluator.h"
#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/clientserver/server_thread.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/operation_codes.h"
#include "dbengine/session/cached_updates_manager.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/validator.h"
#include "platform/core/exception.h"

namespace kvn {

namespace {

// The pause between two tries for the session lock. With the default 19 attempts a caller waits
// roughly 190 ms before giving up.
constexpr std::uint32_t kClientLockWaitMs = 10;
constexpr const char* kConnectionLostText =
    "The connection to the server at '%s' has been lost ('%s')";
constexpr const char* kTimedOutText = "Timed out while receiving stream";
constexpr const char* kReconnectCancelledText = "The reconnection was cancelled";

// Credentials leave memory as soon as they are not needed.
void Wipe(std::string& text) {
  // Overwritten first, because clear() only resets the length and can leave the characters in the
  // buffer.
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

// A database or store the session opened, closed on the client, then on the server while it
// can be reached, and freed. Closing never fails: the server closes what it still holds with
// the session at the latest.
template <typename Remote, typename Manager>
void CloseOpened(TKVNRemoteSessionManager& session, TKVNHandleObjects& table, Manager*& manager,
                 std::int32_t code) {
  // A null manager is accepted and nothing happens, so closing through a pointer that was already
  // closed and nulled does no harm.
  if (manager == nullptr) return;
  auto* remote = dynamic_cast<Remote*>(manager);
  try {
    // The client side closes while the server handle is still open, since what the manager holds
    // is released through it. If this throws, the close request is skipped, but the manager is
    // still removed and freed below.
    manager->Close();
    if (remote != nullptr && session.CanSendRequests())
      RunRemoteRequest(
          session, code, {},
          [&](TKVNMemoryStream& request) { request.WriteInt32(remote->ServerHandle()); },
          nullptr);
  } catch (...) {
  }
  // Taken out of the table before the delete, so the table never holds a pointer to freed memory.
  // Nulling the caller's pointer afterwards makes a second close a no-op.
  table.Remove(manager, false);
  delete manager;
  manager = nullptr;
}

// Every manager of the table closed with close, which takes it out of the table.
template <typename Manager, typename Close>
void CloseEvery(TKVNHandleObjects& table, Close close) noexcept {
  // Works through the table by closing whatever the search finds first. The loop ends only because
  // close removes its object; a close that left it in the table would be handed the same object
  // again.
  std::int32_t n = 0;
  TKVNHandleObject* object = nullptr;
  while (table.FindNext(n, object)) {
    // An unchecked cast: the table passed in must hold nothing but objects of the Manager type.
    auto* manager = static_cast<Manager*>(object);
    close(manager);
    // The search starts over after each close, because the table has just changed and the old
    // position no longer fits it.
    n = 0;
  }
}

}  // namespace

// ---- The trace of one message

void TKVNRemoteSessionTrace::Assign(const TKVNRemoteSessionTrace& other) {
  Timestamp = other.Timestamp;
  Elapsed = other.Elapsed;
  Compression = other.Compression;
  RequestCode = other.RequestCode;
  ReplyCode = other.ReplyCode;
  MessageSize = other.MessageSize;
  Text = other.Text;
}

bool TKVNRemoteSessionTrace::Equals(const TKVNRemoteSessionTrace& other) const {
  return Timestamp == other.Timestamp && Elapsed == other.Elapsed &&
         Compression == other.Compression && RequestCode == other.RequestCode &&
         ReplyCode == other.ReplyCode && MessageSize == other.MessageSize;
}

// The write order is the format. LoadFromStream has to read the same fields in the same order, so
// a change here needs the same change there.
void TKVNRemoteSessionTrace::SaveToStream(TKVNMemoryStream& stream) const {
  stream.WriteInt64(Timestamp);
  stream.WriteInt32(Elapsed);
  stream.WriteInt32(Compression);
  stream.WriteInt32(RequestCode);
  stream.WriteInt32(ReplyCode);
  stream.WriteInt32(MessageSize);
  stream.WriteString(Text, 0, false);
}

void TKVNRemoteSessionTrace::LoadFromStream(TKVNMemoryStream& stream) {
  Timestamp = stream.ReadInt64();
  Elapsed = stream.ReadInt32();
  Compression = stream.ReadInt32();
  RequestCode = stream.ReadInt32();
  ReplyCode = stream.ReadInt32();
  MessageSize = stream.ReadInt32();
  Text = stream.ReadString(false);
}

// Also gives a useful name for the trace of a reply, since TraceReceive fills RequestCode with the
// code of the request being answered.
std::string TKVNRemoteSessionTrace::GetRequestName() const { return OperationName(RequestCode); }

// ---- Settings and transport

TKVNRemoteSessionEngineManagerSettings::TKVNRemoteSessionEngineManagerSettings(
    TKVNEngineManager* engine, TKVNRemoteSessionManager* session)
    : TKVNEngineManagerSettings(engine), session_(session) {}

// Refuses a change by raising while the session is open. Settings without a session are not
// refused here.
void TKVNRemoteSessionEngineManagerSettings::CheckEngineClosed(const std::string& operation) {
  if (session_ != nullptr && session_->IsOpen) RaiseEngineOpen(operation);
}

TKVNRemoteCommsManager::TKVNRemoteCommsManager(TKVNRemoteSessionManager* session,
                                               TKVNCompressionManager& compression)
    : TKVNCommsManager(session->Engine()->Environment(), compression, session->Settings()),
      session_(session) {}

// During the connect and reconnect handshake a timeout gives up without asking anyone. Outside it
// the owner's handler may set go_on to keep waiting; a false go_on makes ReceiveReply return
// false, which its callers turn into a lost connection.
void TKVNRemoteCommsManager::DoTimeout(bool& go_on) {
  go_on = false;
  if (!HandshakeMode()) session_->DoRemoteTimeout(go_on);
}

void TKVNRemoteCommsManager::DoSendProgress(std::int32_t bytes, std::int32_t percent) {
  session_->DoRemoteSendProgress(bytes, percent);
}

void TKVNRemoteCommsManager::DoReceiveProgress(std::int32_t bytes, std::int32_t percent) {
  session_->DoRemoteReceiveProgress(bytes, percent);
}

// The same transport error has two meanings: in a handshake no connection came about, later an
// existing one broke. Both calls throw, so control does not come back to the comms manager.
void TKVNRemoteCommsManager::RaiseError(const std::string& message) {
  if (HandshakeMode()) session_->RaiseCannotConnect(message);
  session_->ConnectionLost(message);
}

// ---- TKVNRemoteSessionManager

TKVNRemoteSessionManager::TKVNRemoteSessionManager(TKVNEngineManager* engine, bool lock_now)
    : TKVNEngineSessionManager(engine, lock_now),
      settings_(std::make_unique<TKVNRemoteSessionEngineManagerSettings>(engine, this)) {
  settings_->Assign(&engine->Settings());
}

TKVNRemoteSessionManager::~TKVNRemoteSessionManager() {
  // A destructor must not let an exception out. Virtual calls made from here resolve to this
  // class, so overrides of CloseConnection or Disconnect in a derived class no longer take part.
  try {
    CloseSession();
  } catch (...) {
    // The session goes anyway.
  }
  // Needed besides the call in CloseSession, which returns early when the session is not open.
  ForgetCredentials();
}

// The level is kept for the comms manager that the next open creates, and is passed on at once
// only while connected.
void TKVNRemoteSessionManager::SetCompression(std::int32_t level) {
  compression_level_ = level;
  if (comms_ != nullptr && IsConnected()) comms_->SetCompressionLevel(level);
}

// The number of lock attempts is worked out from the limit in OpenSession, so a change made while
// the session is open affects the waiting for replies but not the waiting for the lock.
void TKVNRemoteSessionManager::SetTimeout(std::int32_t seconds) {
  time_limit_ = seconds;
  if (comms_ != nullptr && IsConnected()) comms_->SetTimeLimit(seconds);
}

void TKVNRemoteSessionManager::SetPing(bool value) {
  if (value == ping_) return;
  if (!value) StopPing();
  // Set before StartPing, which returns at once while ping_ is false.
  ping_ = value;
  if (value) StartPing();
}

void TKVNRemoteSessionManager::SetPingInterval(std::int32_t seconds) {
  ping_interval_ = seconds;
  // Rearms a running timer with the new interval. Without a login, or with pinging off, this does
  // nothing and the interval is picked up by the next StartPing.
  StartPing();
}

// user_name_ is filled before the server has accepted the login and stays after a logout, so it is
// shown only while logged in.
std::string TKVNRemoteSessionManager::GetUserName() {
  return IsLoggedIn() ? user_name_ : std::string();
}

std::string TKVNRemoteSessionManager::GetCurrentUserName() { return GetUserName(); }

std::int32_t TKVNRemoteSessionManager::GetTicks() {
  return static_cast<std::int32_t>(Engine()->Environment().GetTickCount());
}

// Subtracts as unsigned so that the result stays right when the 32-bit tick count wraps, where
// signed subtraction would overflow. From 2147483640 to -2147483640 the unsigned values are
// 2147483640 and 2147483656, which gives 16.
std::int32_t TKVNRemoteSessionManager::ElapsedTicks(std::int32_t start, std::int32_t end) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(end) -
                                   static_cast<std::uint32_t>(start));
}

std::string TKVNRemoteSessionManager::GetCollationName(std::int32_t collation) {
  return Engine()->GetCollationName(collation);
}

TKVNDatabaseManager* TKVNRemoteSessionManager::OpenDatabase(const std::string& name) {
  return OpenDatabase(name, 1);
}

TKVNDatabaseManager* TKVNRemoteSessionManager::OpenDatabase(const std::string& name,
                                                            std::uint8_t lock_kind) {
  // The server opens the database first, and its reply carries the handle the client's manager is
  // built with. CloseOpened later sends the manager's server handle back to close it.
  std::int32_t handle = 0;
  RunRemoteRequest(
      *this, kOpenDatabaseCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteString(name, 0, false);
        request.WriteByte(lock_kind);
      },
      [&](TKVNMemoryStream& reply) { handle = reply.ReadInt32(); });
  auto database = std::make_unique<TKVNRemoteDatabaseManager>(*this, handle);
  Databases.Add(database.get(), false);
  database->Open();
  // The caller gets a plain pointer that must be given back through CloseDatabase, or is deleted
  // when the session closes; deleting it directly would leave it in the table.
  return database.release();
}

void TKVNRemoteSessionManager::CloseDatabase(TKVNDatabaseManager*& database) {
  CloseOpened<TKVNRemoteDatabaseManager>(*this, Databases, database, kCloseDatabaseCode);
}

void TKVNRemoteSessionManager::CloseDatabases() noexcept {
  CloseEvery<TKVNDatabaseManager>(
      Databases, [this](TKVNDatabaseManager*& database) { CloseDatabase(database); });
}

TKVNStoreManager* TKVNRemoteSessionManager::OpenStore(const std::string& name, bool open_flag,
                                                      bool) {
  // Same course as OpenDatabase: server first, then a client manager built on the returned handle
  // and entered in Stores until CloseStore.
  std::int32_t handle = 0;
  RunRemoteRequest(
      *this, kOpenStoreCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteString(name, 0, false);
        request.WriteByte(open_flag ? 1 : 0);
      },
      [&](TKVNMemoryStream& reply) { handle = reply.ReadInt32(); });
  auto store = std::make_unique<TKVNRemoteStoreManager>(*this, handle);
  Stores.Add(store.get(), false);
  store->Open(open_flag);
  return store.release();
}

void TKVNRemoteSessionManager::CloseStore(TKVNStoreManager*& store) {
  CloseOpened<TKVNRemoteStoreManager>(*this, Stores, store, kCloseStoreCode);
}

void TKVNRemoteSessionManager::CloseStores() noexcept {
  CloseEvery<TKVNStoreManager>(Stores, [this](TKVNStoreManager*& store) { CloseStore(store); });
}

// ---- Open and close

void TKVNRemoteSessionManager::CreateConnectionObjects() {
  try {
    // Order matters where one object uses another: the comms manager takes the compression manager
    // by reference, so that one must exist first. The ping timer is made here but enabled only by
    // StartPing after a login.
    trace_ = std::make_unique<TKVNRemoteSessionTrace>();
    socket_ = std::make_unique<TKVNClientSocket>();
    compression_ = std::make_unique<TKVNCompressionManager>();
    comms_ = std::make_unique<TKVNRemoteCommsManager>(this, *compression_);
    comms_->SetEncrypted(Encrypted);
    comms_->SetCompressionLevel(compression_level_);
    comms_->SetTimeLimit(time_limit_);
    const bool standard_null = settings_->StandardNullBehavior();
    parser_ = std::make_unique<TKVNExprParser>();
    validator_ = std::make_unique<TKVNExprValidater>(standard_null);
    builder_ = std::make_unique<TKVNExprBuilder>();
    evaluator_ = std::make_unique<TKVNRemoteExprEvaluator>(standard_null);
    ping_timer_ = std::make_unique<TKVNThreadTimer>();
    cached_updates_ = std::make_unique<TKVNCachedUpdatesManager>(Engine(), this);
  } catch (...) {
    // A failure halfway frees what was already made, so the session has either all of these
    // objects or none.
    FreeConnectionObjects();
    throw;
  }
}

void TKVNRemoteSessionManager::FreeConnectionObjects() {
  // Frees in the reverse order of creation, so that no object outlives one it refers to, such as
  // the comms manager with its reference to the compression manager.
  cached_updates_.reset();
  // The ping thread goes before what it uses.
  ping_timer_.reset();
  evaluator_.reset();
  builder_.reset();
  validator_.reset();
  parser_.reset();
  comms_.reset();
  compression_.reset();
  socket_.reset();
  trace_.reset();
}

void TKVNRemoteSessionManager::OpenSession(const std::string& client_identity,
                                           const std::string& session_name,
                                           const std::string& description) {
  TKVNEngineSessionManager::OpenSession(client_identity, session_name, description);
  client_thread_id_ = static_cast<std::int32_t>(Engine()->Environment().GetThreadID());
  // The limit plus a tenth, divided by ten in whole numbers: 180 gives (180 + 18) / 10 = 19. A
  // limit of 5 gives 0, which is why the lock calls raise the count to at least 1.
  lock_attempts_ = (time_limit_ + time_limit_ / 10) / 10;
  try {
    CreateConnectionObjects();
    OpenConnection();
  } catch (...) {
    try {
      // Undone before the objects are freed, because closing uses them. It also copes with objects
      // that were never made: the timer and the cache are tested for null, and Disconnect returns
      // when nothing is connected.
      CloseConnection();
    } catch (...) {
    }
    TKVNEngineSessionManager::CloseSession();
    FreeConnectionObjects();
    // Rethrows the error that made the open fail; one raised by CloseConnection has already been
    // swallowed by the inner handler.
    throw;
  }
}

void TKVNRemoteSessionManager::CloseSession() {
  // Makes a repeated close harmless, including the one from the destructor.
  if (!IsOpen) return;
  // While the connection is there, so that the server frees what they hold.
  CloseDatabases();
  CloseStores();
  TKVNEngineSessionManager::CloseSession();
  try {
    CloseConnection();
  } catch (...) {
    // Closing never fails.
  }
  FreeConnectionObjects();
  ForgetCredentials();
}

void TKVNRemoteSessionManager::OpenConnection() {
  Connect();
  if (cached_updates_ != nullptr) cached_updates_->Open();
}

void TKVNRemoteSessionManager::CloseConnection() {
  StopPing();
  // The cache session goes even when the server is out of reach.
  if (cached_updates_ != nullptr) cached_updates_->Close();
  // Cleared only after StopPing, which does nothing once the session counts as logged out and
  // would leave the timer running.
  logged_in_.store(false);
  Disconnect();
}

void TKVNRemoteSessionManager::ForgetCredentials() {
  Wipe(login_user_);
  Wipe(login_password_);
}

// ---- Connecting

std::string TKVNRemoteSessionManager::ServerText() const { return Host.empty() ? Address : Host; }

// Disconnects before throwing, so the caller finds the session not connected. When OpenSocket
// failed, connected_ is still false and the disconnect has nothing to do.
void TKVNRemoteSessionManager::RaiseCannotConnect(const std::string& message) {
  Disconnect();
  throw EKVNException(kErrorCannotConnect,
                      FormatText("A connection to the server at '%s' cannot be established ('%s')",
                                 {ServerText(), message}));
}

void TKVNRemoteSessionManager::ConnectionLost(const std::string& message, bool abort) {
  const std::string text = FormatText(kConnectionLostText, {ServerText(), message});
  // The abort is thrown at once and leaves the connection state as it is; only the ordinary error
  // below disconnects first.
  if (abort) throw EKVNAbortException(text);
  Disconnect();
  throw EKVNException(kErrorConnectionLost, text);
}

void TKVNRemoteSessionManager::Disconnect() {
  // connected_ is set only once the socket is open and the comms manager attached, so past this
  // test both objects exist.
  if (!connected_.load()) return;
  // Detached before the socket closes, so the comms manager does not stay attached to a closed
  // one.
  comms_->Detach();
  try {
    socket_->Close();
  } catch (...) {
    // The socket is gone either way.
  }
  connected_.store(false);
}

void TKVNRemoteSessionManager::OpenSocket() {
  try {
    socket_->SetPort(Port);
    socket_->SetHost(Host);
    socket_->SetAddress(Address);
    socket_->SetService(Service);
    socket_->Open();
  } catch (const std::exception& error) {
    // Keeps the text of the socket's error as the reason within the cannot-connect error.
    RaiseCannotConnect(error.what());
  }
}

// The fields that open both the connect and the reconnect message. Their order is part of the wire
// format, and a change here alters both.
void TKVNRemoteSessionManager::WriteClientFields(TKVNMemoryStream& stream) {
  stream.WriteInt64(kWireEngineVersion);
  stream.WriteInt32(kWireEngineBuild);
  stream.WriteString(kEditionText, 0, false);
  stream.WriteBoolean(Encrypted);
  stream.WriteString(ClientIdentity, 0, false);
  stream.WriteString(SessionName, 0, false);
}

void TKVNRemoteSessionManager::Connect() {
  if (IsConnected()) return;
  // A fresh connection forgets an earlier answer to stop asking, so the owner can be asked about
  // reconnecting again.
  stop_asking_ = false;
  server_session_id_ = 0;
  OpenSocket();
  comms_->Attach(&socket_->Wrapper());
  // Set before the handshake, not after it: Disconnect returns early while the flag is false, and
  // a failed handshake would then leave the socket open.
  connected_.store(true);
  comms_->SetHandshakeMode(true);
  try {
    comms_->BeginMessage(kConnectCode);
    TKVNCommsMemoryStream& request = comms_->GetCurrentStream();
    WriteClientFields(request);
    request.WriteString(SessionDescription, 0, false);
    request.WriteInt32(client_thread_id_);
    request.WriteBoolean(KeepTablesOpen);
    request.WriteByte(RecordLockProtocol);
    request.WriteInt32(RecordLockRetryCount);
    request.WriteInt32(RecordLockWaitTime);
    request.WriteBoolean(RecordChangeDetection);
    request.WriteBoolean(ForceBufferFlush);
    request.WriteInt32(GetProgressTimeInterval());
    request.WriteInt32(LoginAttempts);
    comms_->EncodeMessage();
    SendRequest();
    if (!ReceiveReply()) ConnectionLost(kTimedOutText);
    CheckReply();
    TKVNCommsMemoryStream& reply = comms_->GetCurrentStream();
    server_version_ = reply.ReadInt64();
    server_build_ = reply.ReadInt32();
    server_edition_ = reply.ReadString(false);
    // Kept for Reconnect, which sends it so that the server can find the same session again.
    server_session_id_ = reply.ReadInt32();
  } catch (...) {
    // Handshake mode must end on both ways out, or later transport errors would be reported as
    // failures to connect and timeouts would not reach the owner.
    comms_->SetHandshakeMode(false);
    Disconnect();
    throw;
  }
  comms_->SetHandshakeMode(false);
}

void TKVNRemoteSessionManager::Reconnect() {
  if (IsConnected()) return;
  OpenSocket();
  // The handshake is written into the same current message as the caller's request, so that
  // request is put aside and restored on success and failure alike. If OpenSocket throws, nothing
  // has been saved yet and there is nothing to restore.
  comms_->SaveCurrentMessage();
  try {
    comms_->Attach(&socket_->Wrapper());
    connected_.store(true);
    comms_->SetHandshakeMode(true);
    comms_->BeginMessage(kReconnectCode);
    TKVNCommsMemoryStream& request = comms_->GetCurrentStream();
    WriteClientFields(request);
    request.WriteInt32(client_thread_id_);
    request.WriteInt32(server_session_id_);
    comms_->EncodeMessage();
    SendRequest();
    if (!ReceiveReply()) ConnectionLost(kTimedOutText);
    CheckReply();
    // Ended before the login, so a transport failure during the login counts as a lost connection
    // and a timeout may ask the owner.
    comms_->SetHandshakeMode(false);
    if (IsLoggedIn()) LoginAgain();
  } catch (...) {
    comms_->SetHandshakeMode(false);
    Disconnect();
    comms_->RestoreCurrentMessage();
    throw;
  }
  comms_->RestoreCurrentMessage();
}

void TKVNRemoteSessionManager::LoginAgain() {
  comms_->BeginMessage(kLoginCode);
  TKVNCommsMemoryStream& request = comms_->GetCurrentStream();
  request.WriteString(login_user_, 0, false);
  request.WriteString(login_password_, 0, false);
  comms_->EncodeMessage();
  // Sent without ExchangeRequest, which would answer a failed send with another reconnect from
  // inside this one.
  SendRequest();
  if (!ReceiveReply()) ConnectionLost(kTimedOutText);
  CheckReply();
}

bool TKVNRemoteSessionManager::DoRemoteReconnect(bool& go_on, bool& stop_asking) {
  bool handled = false;
  if (OnRemoteReconnect) OnRemoteReconnect(handled, go_on, stop_asking);
  return handled;
}

// Decides whether to reconnect. A ping does not ask the owner; without a handler, or when it
// leaves the question unhandled, one reconnect is tried. If the handler answers with go_on false
// and stop_asking true, the current request fails with the connection error, and later ones hit
// the first line and abort without asking until Connect clears the flag.
void TKVNRemoteSessionManager::ReconnectOrFail() {
  if (stop_asking_) ConnectionLost(kReconnectCancelledText, true);
  bool go_on = true;
  if (!pinging_.load()) {
    if (!DoRemoteReconnect(go_on, stop_asking_)) {
      Reconnect();
      return;
    }
  }
  if (!go_on) ConnectionLost(kReconnectCancelledText);
  stop_asking_ = false;
  Reconnect();
}

void TKVNRemoteSessionManager::EnsureConnected() {
  if (!IsConnected()) ReconnectOrFail();
}

// ---- Requests

void TKVNRemoteSessionManager::BeginRequest() {
  LockSession(static_cast<std::uint32_t>(std::max(lock_attempts_, 1)), kClientLockWaitMs);
  try {
    // A failed connection gives the lock back here, so callers owe an EndRequest only after
    // BeginRequest has returned normally.
    EnsureConnected();
  } catch (...) {
    UnlockSession();
    throw;
  }
}

void TKVNRemoteSessionManager::EndRequest() { UnlockSession(); }

void TKVNRemoteSessionManager::SendRequest(const std::string& trace_text) {
  // Remembered so that TraceReceive can pair what arrives with the request it belongs to.
  last_request_code_ = comms_->GetCurrentStream().Code();
  comms_->SendMessage();
  TraceSend(trace_text);
}

void TKVNRemoteSessionManager::ExchangeRequest(const std::string& trace_text) {
  // Allows one resend per exchange. If the first send fails, ReconnectOrFail brings back the
  // connection and Reconnect restores the encoded request, which the next round sends; a second
  // failed send is thrown to the caller.
  bool resent = false;
  for (;;) {
    bool sent = false;
    try {
      SendRequest(trace_text);
      sent = true;
      if (!ReceiveReply()) ConnectionLost(kTimedOutText);
      return;
    } catch (const EKVNException&) {
      // Only a request that never left may go again: one whose reply was lost may have run.
      if (sent || resent) throw;
      resent = true;
      ReconnectOrFail();
    }
  }
}

// Reads messages until one is not a callback. The callback codes form one closed range from the
// login prompt to the debug end, so a code outside it is taken as the final reply, and a new
// callback code must lie inside it.
bool TKVNRemoteSessionManager::ReceiveReply() {
  for (;;) {
    bool go_on = true;
    comms_->ReceiveMessage(go_on);
    if (!go_on) return false;
    const std::int32_t code = comms_->DecodeMessage().Code();
    TraceReceive();
    if (code < kLoginPromptCode || code > kDebugEndCallbackCode) return true;
    AnswerCallback(code);
  }
}

void TKVNRemoteSessionManager::AnswerCallback(std::int32_t code) {
  // Everything is read into locals before the lock is released, because a handler that uses the
  // session would overwrite the current message.
  TKVNCommsMemoryStream& question = comms_->GetCurrentStream();
  std::string user;
  std::string password;
  bool go_on = true;
  std::string text;
  std::int32_t percent = 0;
  std::int32_t position = 0;
  std::int32_t error_code = 0;
  std::int32_t line = 0;
  std::int32_t column = 0;
  bool flag = false;
  switch (code) {
    case kLoginPromptCode:
      user = question.ReadString(false);
      password = question.ReadString(false);
      go_on = question.ReadBoolean();
      break;
    case kProgressCallbackCode:
      percent = question.ReadInt32();
      break;
    case kStatusCallbackCode:
    case kLogCallbackCode:
      text = question.ReadString(false);
      break;
    case kDebugPauseCallbackCode:
      position = question.ReadInt32();
      error_code = question.ReadInt32();
      // The text, line and column are in the message only when the error code is not 0, so reading
      // them otherwise would run past its content.
      if (error_code != 0) {
        text = question.ReadString(false);
        line = question.ReadInt32();
        column = question.ReadInt32();
      }
      break;
    default:
      flag = question.ReadBoolean();
      break;
  }
  // The owner's handler may use the session itself meanwhile.
  bool handled = false;
  UnlockSession();
  try {
    switch (code) {
      case kLoginPromptCode:
        handled = DoLogin(user, password);
        go_on = handled;
        break;
      case kProgressCallbackCode:
        go_on = DoProgress(percent);
        break;
      case kStatusCallbackCode:
        DoStatusMessage(text);
        break;
      case kLogCallbackCode:
        DoLogMessage(text);
        break;
      case kDebugPauseCallbackCode:
        if (error_code != 0) {
          const EKVNException error(error_code, text, line, column);
          DoScriptDebugPause(position, &error, false);
        } else {
          DoScriptDebugPause(position, nullptr, false);
        }
        break;
      default:
        DoScriptDebugEnd(flag ? 1 : 0, 0);
        break;
    }
  } catch (...) {
    // The lock is retaken on failure too, since the callers still unlock once as the exception
    // passes through, as Login does with EndRequest.
    LockSession(static_cast<std::uint32_t>(std::max(lock_attempts_, 1)), kClientLockWaitMs);
    Wipe(password);
    throw;
  }
  LockSession(static_cast<std::uint32_t>(std::max(lock_attempts_, 1)), kClientLockWaitMs);
  if (code == kLoginPromptCode) {
    comms_->BeginMessage(kLoginAnswerCode);
    TKVNCommsMemoryStream& answer = comms_->GetCurrentStream();
    answer.WriteBoolean(handled);
    answer.WriteString(user, 0, false);
    answer.WriteString(password, 0, false);
    answer.WriteBoolean(go_on);
    user_name_ = user;
    // An answered prompt replaces the stored credentials, so a login after a reconnect uses what
    // the owner entered and not what was first passed to Login.
    if (handled) {
      login_user_ = user;
      login_password_ = password;
    }
    Wipe(password);
  } else {
    comms_->BeginMessage(kCallbackAnswerCode);
    // Only the progress callback can tell the server to stop; the others are answered with true.
    comms_->GetCurrentStream().WriteBoolean(code == kProgressCallbackCode ? go_on : true);
  }
  comms_->EncodeMessage();
  // Sent without SendRequest, so last_request_code_ still names the request whose reply is
  // pending.
  comms_->SendMessage();
  TraceSend("");
}

// Returns only for an OK reply, with the stream left at the reply's data for the caller to read.
// Any other code becomes the code of the exception.
void TKVNRemoteSessionManager::CheckReply() {
  TKVNCommsMemoryStream& reply = comms_->GetCurrentStream();
  const std::int32_t code = reply.Code();
  if (code == kReplyOK) return;
  // On an encrypted session this code gets a fixed text, and the message in the reply is not read.
  if (code == 501 && Encrypted)
    throw EKVNException(501, FormatText("Login failed (%s)",
                                        {"The user name or password is incorrect"}));
  const std::string message = reply.ReadString(false);
  std::int32_t line = 0;
  std::int32_t column = 0;
  // The position is read only from a server new enough to send it. The version comes from the last
  // successful connect reply and is 0 before the first.
  if (server_version_ >= kVersionWithErrorPosition) {
    line = reply.ReadInt32();
    column = reply.ReadInt32();
  }
  throw EKVNException(code, message, line, column);
}

// ---- Login, logout and ping

void TKVNRemoteSessionManager::Login(const std::string& user, const std::string& password) {
  BeginRequest();
  try {
    comms_->BeginMessage(kLoginCode);
    TKVNCommsMemoryStream& request = comms_->GetCurrentStream();
    request.WriteString(user, 0, false);
    request.WriteString(password, 0, false);
    comms_->EncodeMessage();
    user_name_ = user;
    // Stored before the exchange, because a login prompt answered within it may replace them.
    // Storing them afterwards would undo the owner's correction. If the login fails they are
    // wiped.
    login_user_ = user;
    login_password_ = password;
    ExchangeRequest();
    CheckReply();
    // Must precede StartPing, which does nothing while the session is not logged in.
    logged_in_.store(true);
    StartPing();
  } catch (...) {
    ForgetCredentials();
    EndRequest();
    throw;
  }
  EndRequest();
}

void TKVNRemoteSessionManager::Logout() {
  if (!IsLoggedIn()) return;
  StopPing();
  try {
    LockSession(static_cast<std::uint32_t>(std::max(lock_attempts_, 1)), kClientLockWaitMs);
  } catch (...) {
    return;
  }
  try {
    EnsureConnected();
    comms_->BeginMessage(kLogoutCode);
    comms_->EncodeMessage();
    // Cleared before the send, so a reconnect made just to deliver the logout does not log in
    // again first.
    logged_in_.store(false);
    try {
      // The logout is sent without waiting for a reply, and tried at most twice.
      SendRequest();
    } catch (const EKVNException&) {
      ReconnectOrFail();
      SendRequest();
    }
  } catch (...) {
    // Logging out never fails.
  }
  // Repeated because EnsureConnected may have thrown before the flag was cleared above.
  logged_in_.store(false);
  Disconnect();
  ForgetCredentials();
  UnlockSession();
}

void TKVNRemoteSessionManager::StartPing() {
  if (ping_timer_ == nullptr || !IsLoggedIn() || !ping_) return;
  ping_timer_->SetOnTimer([this](TKVNThreadTimer*) { PingTimer(); });
  // The timer is given milliseconds: the default 60 seconds become 60000.
  ping_timer_->SetInterval(ping_interval_ * 1000);
  ping_timer_->SetEnabled(true);
}

void TKVNRemoteSessionManager::StopPing() {
  if (ping_timer_ == nullptr || !IsLoggedIn()) return;
  ping_timer_->SetEnabled(false);
}

void TKVNRemoteSessionManager::PingTimer() {
  // One try without waiting: when a request holds the session, this ping is simply skipped until
  // the next tick.
  if (!TryLockSession(1, 0)) return;
  // While set, the owner's progress events stay silent and a lost connection is restored without
  // asking, as nobody requested this exchange.
  pinging_.store(true);
  try {
    EnsureConnected();
    comms_->BeginMessage(kPingCode);
    comms_->EncodeMessage();
    // Only sent; no reply is read for a ping.
    SendRequest();
  } catch (...) {
    // A ping that fails finds the connection lost; the next request reconnects.
  }
  // Cleared while the lock is still held, so the next request does not run with its events
  // suppressed.
  pinging_.store(false);
  UnlockSession();
}

// ---- Owner events and trace

void TKVNRemoteSessionManager::DoRemoteTimeout(bool& go_on) {
  // Without a handler, or with one that leaves go_on alone, the wait is given up.
  go_on = false;
  if (OnRemoteTimeout) OnRemoteTimeout(go_on);
}

void TKVNRemoteSessionManager::DoRemoteSendProgress(std::int32_t bytes, std::int32_t percent) {
  if (OnRemoteSendProgress && !pinging_.load()) OnRemoteSendProgress(bytes, percent);
}

void TKVNRemoteSessionManager::DoRemoteReceiveProgress(std::int32_t bytes, std::int32_t percent) {
  if (OnRemoteReceiveProgress && !pinging_.load()) OnRemoteReceiveProgress(bytes, percent);
}

void TKVNRemoteSessionManager::DoRemoteTrace(const TKVNRemoteSessionTrace& trace) {
  if (OnRemoteTrace) OnRemoteTrace(trace);
}

void TKVNRemoteSessionManager::TraceSend(const std::string& text) {
  if (!Trace || trace_ == nullptr) return;
  TKVNCommsMemoryStream& message = comms_->GetCurrentStream();
  // One trace object is reused for every message, so a handler that wants to keep the values must
  // copy them during the event.
  trace_->Timestamp = Engine()->NextUniqueTimestamp();
  trace_->Elapsed = comms_->GetSendElapsed();
  trace_->Compression = message.CompressionCode();
  trace_->RequestCode = message.Code();
  trace_->ReplyCode = -1;
  trace_->MessageSize = message.TotalSize();
  trace_->Text = text;
  DoRemoteTrace(*trace_);
}

void TKVNRemoteSessionManager::TraceReceive() {
  if (!Trace || trace_ == nullptr) return;
  TKVNCommsMemoryStream& message = comms_->GetCurrentStream();
  trace_->Timestamp = Engine()->NextUniqueTimestamp();
  trace_->Elapsed = comms_->GetReceiveElapsed();
  trace_->Compression = message.CompressionCode();
  // The code of the last request sent, so the trace of a callback also shows the request during
  // which it arrived.
  trace_->RequestCode = last_request_code_;
  trace_->ReplyCode = message.Code();
  trace_->MessageSize = static_cast<std::int32_t>(message.GetSize());
  // Emptied because the shared object may still hold the text of the request sent before.
  trace_->Text.clear();
  DoRemoteTrace(*trace_);
}

}  // namespace kvn
