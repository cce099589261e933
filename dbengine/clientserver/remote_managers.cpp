/*
 * Turns calls on the client's database, statement, procedure, script and store managers into
 * requests to a server, and its replies into cursors, output values and plain results. Requests go
 * through RunRemoteRequest, which takes one callback to write the fields and one to read the
 * reply; only the free request is built separately. The fields carry no names, so both sides
 * depend on their order, and the server's version decides whether some of them are present.
 * Prepared managers enter a table of their database when constructed, and leave it and free the
 * server's object when destroyed.
 */
#include "dbengine/clientserver/remote_managers.h"

#include <algorithm>

#include "dbengine/clientserver/remote_cursor.h"
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/clientserver/server_thread.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/strings_list.h"
#include "dbengine/session/local_session_manager.h"

namespace kvn {

// Two nested try blocks undo things in reverse order: a failed exchange ends the progress run
// first and the request after it. Both callbacks work on the stream of the session's comms
// manager, so they must finish before EndRequest. Results reach the callers through variables the
// callbacks capture, which are returned once the request has ended.
void RunRemoteRequest(TKVNRemoteSessionManager& session, std::int32_t code,
                      const std::string& trace_text,
                      const std::function<void(TKVNMemoryStream&)>& write,
                      const std::function<void(TKVNMemoryStream&)>& read, bool with_progress) {
  // Stands outside the try: if it throws, no request was begun and EndRequest must not run.
  session.BeginRequest();
  try {
    TKVNRemoteCommsManager& comms = session.Comms();
    comms.BeginMessage(code);
    // An empty callback means a request without fields. Whatever is written has to be in the
    // stream before EncodeMessage finishes the message.
    if (write) write(comms.GetCurrentStream());
    comms.EncodeMessage();
    if (with_progress) session.BeginProgress();
    try {
      session.ExchangeRequest(trace_text);
    } catch (...) {
      if (with_progress) session.EndProgress();
      throw;
    }
    if (with_progress) session.EndProgress();
    // Comes before the read callback, so an error reply is raised instead of being parsed as
    // result fields.
    session.CheckReply();
    if (read) read(comms.GetCurrentStream());
  } catch (...) {
    session.EndRequest();
    throw;
  }
  session.EndRequest();
}

// Statement, procedure and script runs and Debug all embed these three booleans in their requests,
// so a change of order or number here changes the layout of all four.
void TKVNRemoteCallbackFlags::Write(TKVNMemoryStream& request) const {
  request.WriteBoolean(ProgressWanted);
  request.WriteBoolean(StatusWanted);
  request.WriteBoolean(LogWanted);
}

// ---- TKVNRemoteDatabaseManager

TKVNRemoteDatabaseManager::TKVNRemoteDatabaseManager(TKVNRemoteSessionManager& session,
                                                     std::int32_t server_handle)
    : session_(session), server_handle_(server_handle) {}

// Objects in the database's tables reach the session through this manager, so closing has to
// happen while it is still whole. An exception leaving a destructor would end the program.
TKVNRemoteDatabaseManager::~TKVNRemoteDatabaseManager() {
  try {
    Close();
  } catch (...) {
    // What the tables free swallows its own errors.
  }
}

TKVNCursor* TKVNRemoteDatabaseManager::OpenTable(const std::string& name) {
  // Only the first dot splits: "a.b" opens b with qualifier a, and "a.b.c" opens "b.c" with
  // qualifier a. Without a dot the qualifier is empty. Both ways ask for a table that is neither
  // read-only nor exclusive.
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return OpenTable("", name, false, false);
  return OpenTable(name.substr(0, dot), name.substr(dot + 1), false, false);
}

// The cursor is built inside the read callback, while the reply is still the current stream, and
// ReadRemoteCursor goes on from the position that the handle and the optional flag leave.
TKVNCursor* TKVNRemoteDatabaseManager::OpenTable(const std::string& qualifier,
                                                 const std::string& name, bool read_only,
                                                 bool exclusive) {
  TKVNCursor* cursor = nullptr;
  RunRemoteRequest(
      session_, kOpenTableCode, name,
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(server_handle_);
        request.WriteString(qualifier, 0, false);
        request.WriteString(name, 0, false);
        request.WriteBoolean(read_only);
        request.WriteBoolean(exclusive);
      },
      [&](TKVNMemoryStream& reply) {
        const std::int32_t handle = reply.ReadInt32();
        // The version test must come first: an older server sends no such boolean, and reading one
        // would take a byte of the cursor's data and shift everything after it. For such a server
        // the flag is false.
        const bool opened_read_only =
            session_.ServerVersion() >= kVersionWithOpenedReadOnly && reply.ReadBoolean();
        cursor = ReadRemoteCursor(*this, reply, handle, name, opened_read_only, exclusive, true);
      });
  return cursor;
}

// Unlike OpenTable, the caller knows neither name nor mode here, so the block carries them after
// the handle. A handle of 0 ends the block at once, and nothing more is read.
TKVNCursor* TKVNRemoteDatabaseManager::ReadCursorBlock(TKVNMemoryStream& reply) {
  const std::int32_t handle = reply.ReadInt32();
  if (handle == 0) return nullptr;
  const std::string name = reply.ReadString(false);
  const bool read_only = reply.ReadBoolean();
  const bool exclusive = reply.ReadBoolean();
  return ReadRemoteCursor(*this, reply, handle, name, read_only, exclusive, false);
}

// Statements, procedures and scripts are prepared alike: the database and the text (or the
// procedure's name) go; the server's handle and the parameters come back.
template <class Manager>
Manager* TKVNRemoteDatabaseManager::PrepareRemote(std::int32_t code, const std::string& text,
                                                  const std::string& trace) {
  // Declared outside the request on purpose: if loading the parameters throws, the manager is
  // destroyed only after RunRemoteRequest has ended the request, so the free request from its
  // destructor does not start in the middle of this one.
  std::unique_ptr<Manager> prepared;
  RunRemoteRequest(
      session_, code, trace,
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(server_handle_);
        request.WriteString(text, 0, false);
      },
      [&](TKVNMemoryStream& reply) {
        // The handle is the first field of the reply and must be taken before the parameters. The
        // constructor also registers the manager in the database's table.
        prepared = std::make_unique<Manager>(*this, reply.ReadInt32());
        prepared->Params().LoadFromStream(reply);
      });
  // Gives up the local ownership only after the whole request has succeeded; the caller gets a
  // plain pointer to a manager that is already registered.
  return prepared.release();
}

// A PASSWORD clause's literal stays out of the trace.
TKVNStatementManager* TKVNRemoteDatabaseManager::PrepareStatement(const std::string& text) {
  return PrepareRemote<TKVNRemoteStatementManager>(kPrepareStatementCode, text,
                                                    HidePasswordValues(text));
}

TKVNProcedureManager* TKVNRemoteDatabaseManager::PrepareProcedure(const std::string& name) {
  return PrepareRemote<TKVNRemoteProcedureManager>(kPrepareProcedureCode, name, name);
}

// The server receives the text unchanged; just the copy for the trace has password values hidden,
// as for statements.
TKVNScriptManager* TKVNRemoteDatabaseManager::PrepareScript(const std::string& text) {
  return PrepareRemote<TKVNRemoteScriptManager>(kPrepareScriptCode, text,
                                                 HidePasswordValues(text));
}

void TKVNRemoteDatabaseManager::StartTransaction(const std::vector<std::string>& table_names,
                                                 std::int32_t timeout) {
  RunRemoteRequest(
      session_, kStartTransactionCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(server_handle_);
        // The count tells the server how many names follow: two tables give 2 and two strings, an
        // empty list gives 0 and no strings.
        request.WriteInt32(static_cast<std::int32_t>(table_names.size()));
        for (const std::string& name : table_names) request.WriteString(name, 0, false);
        // Older servers do not expect this field, so for them the time-out is left out and has no
        // effect.
        if (session_.ServerVersion() >= kVersionWithTransactionTimeout)
          request.WriteInt32(timeout);
      },
      nullptr);
}

// With no read callback, the reply is still checked, so a commit that the server refuses is raised
// here as an exception.
void TKVNRemoteDatabaseManager::Commit(bool force_flush, bool keep_transaction) {
  RunRemoteRequest(
      session_, kCommitCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(server_handle_);
        request.WriteBoolean(force_flush);
        request.WriteBoolean(keep_transaction);
      },
      nullptr);
}

void TKVNRemoteDatabaseManager::Rollback() {
  RunRemoteRequest(
      session_, kRollbackCode, {},
      [&](TKVNMemoryStream& request) { request.WriteInt32(server_handle_); }, nullptr);
}

// ---- TKVNRemoteObject

TKVNRemoteObject::TKVNRemoteObject(TKVNRemoteDatabaseManager& database,
                                   std::int32_t server_handle, TKVNHandleObjects& table,
                                   TKVNHandleObject& self, std::int32_t free_code)
    : database_(database),
      server_handle_(server_handle),
      table_(table),
      self_(self),
      free_code_(free_code) {
  // The table gets the handle-object side of the same object. The managers here list that base
  // before TKVNRemoteObject, so it is constructed earlier and destroyed later, and self_ is valid
  // in both the constructor and the destructor.
  table_.Add(&self_, false);
}

// Runs after the derived manager's own members are gone, so it may use nothing but the fields of
// this class. The database must outlive the object, since FreeOnServer asks it for the session.
TKVNRemoteObject::~TKVNRemoteObject() {
  table_.Remove(&self_, false);
  FreeOnServer();
}

// Repeats the steps of RunRemoteRequest with two differences: the lock is tried a limited number
// of times, and errors end here. An exception that escaped a noexcept function would terminate the
// program.
void TKVNRemoteObject::FreeOnServer() noexcept {
  TKVNRemoteSessionManager& session = database_.Session();
  if (!session.CanSendRequests()) return;
  try {
    // The lower bound of 1 guarantees one try and keeps a negative setting from becoming a huge
    // unsigned number: -1 would turn into 4294967295 attempts. When the lock is not obtained the
    // function returns without EndRequest, because there is nothing to release.
    if (!session.TryLockSession(static_cast<std::uint32_t>(std::max(session.LockAttempts(), 1)),
                                10))
      return;
  } catch (...) {
    return;
  }
  try {
    // Inside the try, so that a failed connection still reaches the EndRequest below and the lock
    // taken above is given back.
    session.EnsureConnected();
    TKVNRemoteCommsManager& comms = session.Comms();
    comms.BeginMessage(free_code_);
    comms.GetCurrentStream().WriteInt32(server_handle_);
    comms.EncodeMessage();
    session.ExchangeRequest();
    session.CheckReply();
  } catch (...) {
    // The server frees what its session holds when the session ends.
  }
  try {
    session.EndRequest();
  } catch (...) {
  }
}

// ---- TKVNRemoteStatementManager

TKVNRemoteStatementManager::TKVNRemoteStatementManager(TKVNRemoteDatabaseManager& database,
                                                       std::int32_t server_handle)
    : TKVNRemoteObject(database, server_handle, database.Statements, *this, kFreeStatementCode) {}

std::unique_ptr<TKVNParamValues> TKVNRemoteStatementManager::CreateParams() {
  return std::make_unique<TKVNParamValues>();
}

// The options stay in force for later runs until they are set again. RequestPlan is not among them
// and keeps its value.
void TKVNRemoteStatementManager::SetRunOptions(const TKVNStatementRunOptions& options) {
  RequestSensitive = options.RequestSensitive;
  Constrained = options.Constrained;
  Callbacks.ProgressWanted = options.ProgressWanted;
  Callbacks.StatusWanted = options.StatusWanted;
  Callbacks.LogWanted = options.LogWanted;
}

// A run that fails throws before the reply is read, so plan, affected rows and time still describe
// the run before. A statement without a result cursor returns null, because its cursor block has
// handle 0.
TKVNCursor* TKVNRemoteStatementManager::Execute() {
  TKVNRemoteSessionManager& session = Database().Session();
  TKVNCursor* cursor = nullptr;
  RunRemoteRequest(
      session, kExecuteStatementCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        request.WriteBoolean(RequestSensitive);
        request.WriteBoolean(Constrained);
        request.WriteBoolean(RequestPlan);
        request.WriteInt32(0);
        Callbacks.Write(request);
        Params().SaveToStream(request);
      },
      [&](TKVNMemoryStream& reply) {
        // Output values come first in the reply, but only from servers new enough to send them;
        // without the test the fields below would be read from the wrong position.
        if (session.ServerVersion() >= kVersionWithExecutionResults)
          Params().LoadOutputValues(reply);
        sensitive_ = reply.ReadBoolean();
        plan_ = reply.ReadString(false);
        rows_affected_ = reply.ReadInt32();
        execution_time_ = reply.ReadInt32();
        cursor = Database().ReadCursorBlock(reply);
      },
      Callbacks.ProgressWanted);
  return cursor;
}

// ---- TKVNRemoteProcedureManager

TKVNRemoteProcedureManager::TKVNRemoteProcedureManager(TKVNRemoteDatabaseManager& database,
                                                       std::int32_t server_handle)
    : TKVNRemoteObject(database, server_handle, database.Procedures, *this, kFreeProcedureCode) {}

std::unique_ptr<TKVNParamValues> TKVNRemoteProcedureManager::CreateParams() {
  return std::make_unique<TKVNParamValues>();
}

TKVNCursor* TKVNRemoteProcedureManager::Execute() {
  TKVNRemoteSessionManager& session = Database().Session();
  TKVNCursor* cursor = nullptr;
  RunRemoteRequest(
      session, kExecuteProcedureCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        // Servers before this version take the handle alone. The callback flags and the parameters
        // are left out together, as one optional tail of the request.
        if (session.ServerVersion() >= kVersionWithProcedureParams) {
          Callbacks.Write(request);
          Params().SaveToStream(request);
        }
      },
      [&](TKVNMemoryStream& reply) {
        // Read whatever the version, unlike in a statement's reply; here just the execution time
        // depends on it.
        Params().LoadOutputValues(reply);
        if (session.ServerVersion() >= kVersionWithExecutionResults)
          execution_time_ = reply.ReadInt32();
        cursor = Database().ReadCursorBlock(reply);
      },
      Callbacks.ProgressWanted);
  return cursor;
}

// ---- TKVNRemoteScriptManager

TKVNRemoteScriptManager::TKVNRemoteScriptManager(TKVNRemoteDatabaseManager& database,
                                                 std::int32_t server_handle)
    : TKVNRemoteObject(database, server_handle, database.Scripts, *this, kFreeScriptCode) {}

std::unique_ptr<TKVNParamValues> TKVNRemoteScriptManager::CreateParams() {
  return std::make_unique<TKVNParamValues>();
}

// Shared by Execute and GetCursor, whose replies differ in one field: GetCursor passes true
// because its reply has the execution time for every server version, while after Execute an older
// server leaves it out.
TKVNCursor* TKVNRemoteScriptManager::ReadResults(TKVNMemoryStream& reply, bool always_timed) {
  Params().LoadOutputValues(reply);
  if (always_timed || Database().Session().ServerVersion() >= kVersionWithExecutionResults)
    execution_time_ = reply.ReadInt32();
  return Database().ReadCursorBlock(reply);
}

void TKVNRemoteScriptManager::Execute() {
  TKVNCursor* cursor = nullptr;
  RunRemoteRequest(
      Database().Session(), kExecuteScriptCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        Callbacks.Write(request);
        Params().SaveToStream(request);
      },
      [&](TKVNMemoryStream& reply) { cursor = ReadResults(reply, false); },
      Callbacks.ProgressWanted);
  // The result cursor is in the database's cursor table, which frees it; GetCursor asks the
  // server for it again.
  (void)cursor;
}

// Returns once the server has accepted the run, not when the script is done, so there are no
// results to read here; GetCursor fetches them later.
void TKVNRemoteScriptManager::Debug() {
  TKVNRemoteSessionManager& session = Database().Session();
  RunRemoteRequest(
      session, kDebugScriptCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        Callbacks.Write(request);
        request.WriteBoolean(DebuggerEventsWanted);
        if (session.ServerVersion() >= kVersionWithDebugOption) request.WriteBoolean(DebugOption);
        Params().SaveToStream(request);
      },
      nullptr);
  // The progress run has to outlast this call, so it is opened here by hand and not through
  // with_progress, which would close it after the exchange. It starts only after the request
  // succeeded, and debugging_ keeps a second Debug from opening another one.
  if (Callbacks.ProgressWanted && !debugging_) {
    session.BeginProgress();
    debugging_ = true;
  }
}

// Collects the output values, time and cursor of a run, and closes the progress run that Debug
// opened. Both the normal and the failing path do so and clear debugging_, so a second call does
// not end it twice and a later Debug can open a new one.
TKVNCursor* TKVNRemoteScriptManager::GetCursor() {
  TKVNRemoteSessionManager& session = Database().Session();
  TKVNCursor* cursor = nullptr;
  try {
    RunRemoteRequest(
        session, kScriptCursorCode, {},
        [&](TKVNMemoryStream& request) { request.WriteInt32(ServerHandle()); },
        [&](TKVNMemoryStream& reply) { cursor = ReadResults(reply, true); });
  } catch (...) {
    if (debugging_) session.EndProgress();
    debugging_ = false;
    throw;
  }
  if (debugging_) session.EndProgress();
  debugging_ = false;
  return cursor;
}

// The three breakpoint requests have the same layout, handle then line, and each is answered with
// a boolean. It has to exist in the reply for all three, though setting and removing ignore its
// value.
bool TKVNRemoteScriptManager::BreakpointRequest(std::int32_t code, std::int32_t line) {
  bool result = false;
  RunRemoteRequest(
      Database().Session(), code, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        request.WriteInt32(line);
      },
      [&](TKVNMemoryStream& reply) { result = reply.ReadBoolean(); });
  return result;
}

void TKVNRemoteScriptManager::SetBreakpoint(std::int32_t line) {
  BreakpointRequest(kSetBreakpointCode, line);
}

bool TKVNRemoteScriptManager::IsBreakpoint(std::int32_t line) {
  return BreakpointRequest(kIsBreakpointCode, line);
}

void TKVNRemoteScriptManager::RemoveBreakpoint(std::int32_t line) {
  BreakpointRequest(kRemoveBreakpointCode, line);
}

// Sends a run control that needs nothing but the script's handle. Returning means that the reply
// held no error; it carries no state of the script.
void TKVNRemoteScriptManager::Action(std::int32_t code) {
  RunRemoteRequest(
      Database().Session(), code, {},
      [&](TKVNMemoryStream& request) { request.WriteInt32(ServerHandle()); }, nullptr);
}

void TKVNRemoteScriptManager::Pause() { Action(kPauseScriptCode); }
void TKVNRemoteScriptManager::StepOver() { Action(kStepOverScriptCode); }
void TKVNRemoteScriptManager::StepInto() { Action(kStepIntoScriptCode); }
void TKVNRemoteScriptManager::Resume() { Action(kResumeScriptCode); }
void TKVNRemoteScriptManager::Stop() { Action(kStopScriptCode); }

std::vector<std::string> TKVNRemoteScriptManager::GetVariableNames() {
  std::vector<std::string> names;
  RunRemoteRequest(
      Database().Session(), kScriptVariableNamesCode, {},
      [&](TKVNMemoryStream& request) { request.WriteInt32(ServerHandle()); },
      [&](TKVNMemoryStream& reply) {
        TKVNStringsList list;
        list.LoadFromStream(reply);
        // Copied into a plain vector, because the list that decodes the reply lives only as long
        // as this callback.
        for (std::int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Item(i));
      });
  return names;
}

// Passes the record on as raw bytes, so the caller has to know its layout. An empty reply leaves
// the target as it was.
void TKVNRemoteScriptManager::GetVariableData(const std::string& name,
                                              TKVNMemoryStream& target) {
  RunRemoteRequest(
      Database().Session(), kScriptVariableDataCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(ServerHandle());
        request.WriteString(name, 0, false);
      },
      [&](TKVNMemoryStream& reply) {
        if (reply.GetRemaining() > 0) reply.WriteToStream(target, 0);
      });
}

// ---- Stores

TKVNRemoteStoreManager::TKVNRemoteStoreManager(TKVNRemoteSessionManager& session,
                                               std::int32_t server_handle)
    : session_(session), server_handle_(server_handle) {}

TKVNRemoteStoreManager::~TKVNRemoteStoreManager() { TKVNStoreManager::Close(); }

// Serves the operations whose fields are all strings. The names go without a count, so each code
// implies how many follow: two for copy and rename, one for delete, none for the end and cancel
// requests.
void TKVNRemoteStoreManager::Request(std::int32_t code, const std::vector<std::string>& names,
                                     const std::function<void(TKVNMemoryStream&)>& read) {
  RunRemoteRequest(
      session_, code, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(server_handle_);
        for (const std::string& name : names) request.WriteString(name, 0, false);
      },
      read);
}

void TKVNRemoteStoreManager::ListFiles(const std::string& file_mask) {
  Files->Clear();
  Request(kListStoreFilesCode, {file_mask},
          [&](TKVNMemoryStream& reply) { Files->LoadFromStream(reply); });
}

// Opens a file for reading on the server. ReadFile sends no name, so the server has to remember
// the file from here until EndReadFile or CancelReadFile. The size has 64 bits, while a single
// piece is limited to a 32-bit count.
std::int64_t TKVNRemoteStoreManager::BeginReadFile(const std::string& name) {
  std::int64_t size = 0;
  Request(kBeginReadFileCode, {name}, [&](TKVNMemoryStream& reply) { size = reply.ReadInt64(); });
  return size;
}

std::int32_t TKVNRemoteStoreManager::ReadFile(TKVNStream& stream, std::int32_t count) {
  std::int32_t received = 0;
  RunRemoteRequest(
      session_, kReadFileCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(server_handle_);
        request.WriteInt32(count);
      },
      [&](TKVNMemoryStream& reply) {
        received = reply.ReadInt32();
        // Checked before anything is written, so a bad length leaves the target stream untouched.
        // With a count of 4096, a length of 5000 is refused, and so is 100 when only 60 bytes
        // remain in the reply. A negative count is treated as 0, so only an empty piece is then
        // accepted.
        if (received < 0 || received > std::max(count, 0) || received > reply.GetRemaining())
          throw EKVNException(kErrorConnectionLost, "The file piece sent by the server is invalid");
        // Keeps a length of 0 from reaching WriteToStream; the caller just gets 0 back.
        if (received > 0) reply.WriteToStream(stream, received);
      });
  return received;
}

void TKVNRemoteStoreManager::CancelReadFile() { Request(kCancelReadFileCode, {}); }

void TKVNRemoteStoreManager::EndReadFile() { Request(kEndReadFileCode, {}); }

void TKVNRemoteStoreManager::BeginWriteFile(const std::string& name) {
  Request(kBeginWriteFileCode, {name});
}

std::int32_t TKVNRemoteStoreManager::WriteFile(TKVNStream& stream, std::int32_t count) {
  // The piece is read from the stream before the request begins, so a slow or failing stream does
  // not hold the session. The bound at 0 matters because a negative count cast to size_t would ask
  // for an enormous buffer.
  std::vector<char> piece(static_cast<std::size_t>(std::max(count, 0)));
  // The size sent is what the stream really gave: with a count of 8192 and 300 bytes left it is
  // 300. A negative answer from ReadBuffer counts as 0, and a size of 0 is still sent, without
  // data behind it.
  const std::int32_t size = count > 0 ? std::max(stream.ReadBuffer(piece.data(), count), 0) : 0;
  std::int32_t written = 0;
  RunRemoteRequest(
      session_, kWriteFileCode, {},
      [&](TKVNMemoryStream& request) {
        request.WriteInt32(server_handle_);
        request.WriteInt32(size);
        if (size > 0) request.WriteBuffer(piece.data(), size);
      },
      [&](TKVNMemoryStream& reply) { written = reply.ReadInt32(); });
  // This is the server's number and may differ from the size sent. The stream has by then moved
  // past the whole piece, so a caller that sees a smaller number has to reposition it to send the
  // rest.
  return written;
}

void TKVNRemoteStoreManager::CancelWriteFile() { Request(kCancelWriteFileCode, {}); }

void TKVNRemoteStoreManager::EndWriteFile() { Request(kEndWriteFileCode, {}); }

// Source name first, then the new one; the server tells them apart by position alone, as it does
// for RenameFile.
void TKVNRemoteStoreManager::CopyFile(const std::string& name, const std::string& new_name) {
  Request(kCopyStoreFileCode, {name, new_name});
}

void TKVNRemoteStoreManager::RenameFile(const std::string& name, const std::string& new_name) {
  Request(kRenameStoreFileCode, {name, new_name});
}

void TKVNRemoteStoreManager::DeleteFile(const std::string& name) {
  Request(kDeleteStoreFileCode, {name});
}

}  // namespace kvn
