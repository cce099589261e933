// The server's request table above the session requests: each handler reads its fields in the
// order the remote managers write them, runs the session's own manager and composes the reply.
// Objects are named by the numbers under which the session registered them; a number the
// session does not hold is answered as an unknown request, and every count read from the
// client is checked against the bytes that are left before anything is read for it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/clientserver/remote_cursor.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/clientserver/server_sessions.h"
#include "dbengine/clientserver/server_thread.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/catalog/config_object.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/strings_list.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_store_manager.h"
#include "dbengine/session/session_files.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"
#include "dbengine/storage/catalog_row_layout.h"
#include "platform/core/date_time.h"

namespace kvn {

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

// The engine's answer to an operation it does not carry out.
constexpr std::int32_t kErrorNotAvailable = 202;

// Raised by a handler whose handle or field the session cannot serve; answered with 1103.
struct TUnknownRequest {};

// Room taken ahead in a reply for bytes about to be written, up to 16 MB: past that the reply
// grows as the bytes come.
void ReserveRoom(TKVNMemoryStream& reply, std::int64_t bytes) {
  constexpr std::int64_t kMostReserved = 16 << 20;
  const std::int64_t wanted = reply.GetPosition() + std::clamp<std::int64_t>(bytes, 0, kMostReserved);
  if (wanted > reply.GetCapacity()) reply.SetCapacity(static_cast<std::int32_t>(wanted));
}

template <typename T>
T& Registered(TKVNServerSessionManager& session, TKVNHandleObjects& table, std::int32_t handle) {
  if (!table.Exists(handle)) throw TUnknownRequest{};
  TKVNHandleObject* found = table.Find(handle);
  auto* object = dynamic_cast<T*>(found);
  if (object == nullptr || session.ClientObjects.count(found) == 0) throw TUnknownRequest{};
  return *object;
}

// An object handed to the client; its number goes into the reply.
std::int32_t HandOut(TKVNServerSessionManager& session, TKVNHandleObject& object) {
  session.ClientObjects.insert(&object);
  return object.Handle();
}

// An object the client freed.
template <typename T>
void Free(TKVNServerSessionManager& session, T& object) {
  session.ClientObjects.erase(&object);
  session.CursorsOutOfStep.erase(&object);
  delete &object;
}

// What a close freed with the database (its statements and cursors) is the client's no more:
// another object may take its memory later.
void ForgetFreedObjects(TKVNServerSessionManager& session) {
  std::set<const TKVNHandleObject*> alive;
  for (TKVNHandleObjects* table : {&session.Databases, &session.Stores, &session.Statements,
                                   &session.Procedures, &session.Scripts, &session.Cursors}) {
    std::int32_t n = 0;
    TKVNHandleObject* object = nullptr;
    while (table->FindNext(n, object)) alive.insert(object);
  }
  for (auto i = session.ClientObjects.begin(); i != session.ClientObjects.end();)
    i = alive.count(*i) != 0 ? std::next(i) : session.ClientObjects.erase(i);
  for (auto i = session.CursorsOutOfStep.begin(); i != session.CursorsOutOfStep.end();)
    i = alive.count(*i) != 0 ? std::next(i) : session.CursorsOutOfStep.erase(i);
}

// One of the client's opens of a database or store undone; the engine's own opens stay.
template <typename T>
void CloseOnce(TKVNServerSessionManager& session, T& object) {
  session.ClientObjects.erase(session.ClientObjects.find(&object));
  try {
    object.Close();
  } catch (...) {
    ForgetFreedObjects(session);
    throw;
  }
  ForgetFreedObjects(session);
}

// A count of items each at least min_size bytes long, checked against what is left.
std::int32_t ReadCount(TKVNMemoryStream& request, std::int32_t min_size) {
  const std::int32_t count = request.ReadInt32();
  if (count < 0 || static_cast<std::int64_t>(count) * min_size > request.GetRemaining())
    throw TUnknownRequest{};
  return count;
}

// PARAMS into the parameters a prepare made: the client may change values and types, never
// how many there are, as the compiled statement holds each one by reference.
void ReadParams(TKVNMemoryStream& request, TKVNParamValues& params) {
  const std::int64_t start = request.GetPosition();
  const std::int32_t count = ReadCount(request, 4);
  if (count != params.Count()) throw TUnknownRequest{};
  request.SetPosition(start);
  params.LoadFromStream(request);
}

// A select item's expression as text the client parses over its own copy of the table's
// columns: its column references without their table and database names.
std::string RowExprText(const TKVNExprToken& expression) {
  const TKVNNodeHolder copy(CopyTree(&expression));
  const std::function<void(TKVNExprToken*)> strip = [&](TKVNExprToken* node) {
    if (node == nullptr) return;
    if (node->Kind == kKindColumnRef) {
      node->DatabaseName.clear();
      node->SchemaName.clear();
    }
    strip(node->Left());
    strip(node->Right());
    for (std::int32_t i = 0; i < node->ItemCount(); ++i) strip(node->Item(i));
  };
  strip(copy.Get());
  TKVNExprBuilder builder;
  builder.BuildExpression(copy.Get());
  return builder.GetText();
}

// COLUMNS: the table columns in their catalog form, then one computed column per select item
// a live result computes from each row, which the client computes as it computes the table's
// own. An item the client cannot compute (one that asks what only a session knows, such as
// its user or its database) has no such form, and its cursor is refused as one of no catalog
// table is.
void WriteTableColumns(TKVNMemoryStream& reply, TKVNCursor& cursor) {
  auto* layout = dynamic_cast<TKVNCatalogRowLayout*>(&cursor.TableColumns());
  if (layout == nullptr)
    throw EKVNException(kErrorUnknownRequest,
                        "An invalid or unknown request was sent to the server");
  const std::int32_t table_count = layout->TKVNCatalogRowLayout::ColumnCount();
  TKVNColumns items(nullptr, nullptr);
  // Read with the table's columns, so written in their form.
  if (table_count > 0 && layout->CatalogColumn(0)->OwnerList() != nullptr)
    items.SetListVersion(layout->CatalogColumn(0)->OwnerList()->GetCatalogVersion());
  for (std::int32_t i = table_count; i < layout->ColumnCount(); ++i) {
    auto* item = dynamic_cast<TKVNComputedCursorColumn*>(layout->GetColumn(i));
    const TKVNExpr* expression = item != nullptr ? item->Expression() : nullptr;
    if (expression == nullptr || expression->Tree == nullptr ||
        TKVNExprEvaluator::NeedsMoreThanTheBase(*expression->Tree))
      throw EKVNException(kErrorUnknownRequest,
                          "An invalid or unknown request was sent to the server");
    auto* column = static_cast<TKVNColumn*>(items.NewObject());
    column->SetID(item->ObjectID());
    column->SetName(item->Name());
    column->SetDataType(item->DataType());
    column->SetSubType(item->SubType());
    column->SetLength(item->Length());
    column->SetScale(item->Scale());
    column->SetCollation(item->Collation());
    column->SetComputed(true);
    column->ComputedExpr()->SetText(RowExprText(*expression->Tree));
    items.Readmit(column);
  }
  reply.WriteInt32(layout->ColumnCount());
  for (std::int32_t i = 0; i < table_count; ++i)
    layout->CatalogColumn(i)->SaveToStream(reply, false);
  for (std::int32_t i = 0; i < items.Count(); ++i)
    items.GetColumn(i)->SaveToStream(reply, false);
}

// A cursor an execution handed back stays the session's until the client frees it or the
// session ends: one that did not register itself is registered now, or freed.
TKVNCursor* Adopted(TKVNServerSessionManager& session, TKVNCursor* cursor) {
  if (cursor == nullptr || cursor->Handle() != 0) return cursor;
  std::unique_ptr<TKVNCursor> owned(cursor);
  session.Cursors.Add(cursor, false);
  return owned.release();
}

// CURSOR OPENED, or a single 0 without a cursor.
void WriteCursorOpened(TKVNMemoryStream& reply, TKVNServerSessionManager& session,
                       TKVNCursor* cursor) {
  if (cursor == nullptr) {
    reply.WriteInt32(0);
    return;
  }
  reply.WriteInt32(HandOut(session, *cursor));
  reply.WriteString(cursor->Name(), 0, false);
  reply.WriteBoolean(cursor->ReadOnly());
  reply.WriteBoolean(cursor->OpenOption());
  WriteTableColumns(reply, *cursor);
  WriteCursorColumns(reply, *cursor);
  WriteCursorIndexes(reply, *cursor);
  WriteCursorState(reply, *cursor);
}

// The session's owner events pointed at the client for one request, as its flags ask, and
// put back however the request ends.
class TCallbackScope {
 public:
  TCallbackScope(TKVNServerSessionManager& session, TKVNServerThread& thread, bool progress,
                 bool status, bool log, bool debugger = false)
      : session_(session), saved_(session.Events) {
    TKVNSessionEvents& events = session.Events;
    if (progress)
      events.OnProgress = [&thread](std::int32_t percent, bool& go_on) {
        thread.ProgressCallback(percent, go_on);
      };
    else
      events.OnProgress = [&thread](std::int32_t percent, bool& go_on) {
        thread.ConnectedCallback(percent, go_on);
      };
    events.OnStatusMessage = nullptr;
    if (status)
      events.OnStatusMessage = [&thread](const std::string& text) {
        thread.StatusMessageCallback(text);
      };
    events.OnLogMessage = nullptr;
    if (log)
      events.OnLogMessage = [&thread](const std::string& text) {
        thread.LogMessageCallback(text);
      };
    events.OnScriptDebugPause = nullptr;
    events.OnScriptDebugEnd = nullptr;
    if (debugger) {
      events.OnScriptDebugPause = [&thread](std::int32_t position, const std::exception* error,
                                            bool) {
        thread.DebugPauseCallback(position, dynamic_cast<const EKVNException*>(error), true);
      };
      events.OnScriptDebugEnd = [&thread](std::int32_t first, std::int32_t) {
        thread.DebugEndCallback(first != 0);
      };
    }
  }
  ~TCallbackScope() { session_.Events = saved_; }
  TCallbackScope(const TCallbackScope&) = delete;
  TCallbackScope& operator=(const TCallbackScope&) = delete;

 private:
  TKVNServerSessionManager& session_;
  TKVNSessionEvents saved_;
};

struct TWanted {
  bool Progress = false;
  bool Status = false;
  bool Log = false;
};

TWanted ReadWanted(TKVNMemoryStream& request) {
  TWanted wanted;
  wanted.Progress = request.ReadBoolean();
  wanted.Status = request.ReadBoolean();
  wanted.Log = request.ReadBoolean();
  return wanted;
}

class TRequestServer {
 public:
  TRequestServer(TKVNServerThread& thread, TKVNServerSessionManager& session)
      : thread_(thread),
        session_(session),
        comms_(thread.Comms()),
        request_(comms_.GetCurrentStream()),
        version_(thread.ClientVersion()) {}

  bool Serve(std::int32_t code);

 private:
  TKVNMemoryStream& BeginReply() {
    comms_.BeginMessage(kReplyOK);
    return comms_.GetCurrentStream();
  }
  void EndReply() { comms_.EncodeMessage(); }
  void EmptyReply() {
    BeginReply();
    EndReply();
  }

  TKVNDatabaseManager& Database() {
    return Registered<TKVNDatabaseManager>(session_, session_.Databases, request_.ReadInt32());
  }
  TKVNLocalStatementManager& Statement() {
    return Registered<TKVNLocalStatementManager>(session_, session_.Statements,
                                                 request_.ReadInt32());
  }
  TKVNProcedureManager& Procedure() {
    return Registered<TKVNProcedureManager>(session_, session_.Procedures, request_.ReadInt32());
  }
  TKVNScriptManager& Script() {
    return Registered<TKVNScriptManager>(session_, session_.Scripts, request_.ReadInt32());
  }

  TKVNCursor& Cursor() {
    return Registered<TKVNCursor>(session_, session_.Cursors, request_.ReadInt32());
  }

  void ReadBatchSize();
  // A size of bytes that follow in the request: from 0 up to what is left.
  std::int32_t ReadSize();
  void Sync(TKVNCursor& cursor);
  void ReadKeyValues(TKVNCursorRow& row);
  bool ServeCursor(std::int32_t code);
  bool ServeRowChange(std::int32_t code);
  void ReadBlob();
  void LocateRow();
  void LoadCursor();
  void SaveCursor();
  void ApplyCachedUpdates();
  void StoreRequest(std::int32_t code);
  void MovedReply(TKVNCursor& cursor, bool backward, bool refresh_first = false);
  // The reply of a search: the cursor's state and batch, and whether the row was found.
  void FoundReply(TKVNCursor& cursor, bool found);
  void WriteRowBatch(TKVNMemoryStream& reply, TKVNCursor& cursor, bool backward,
                     bool refresh_first);
  void OpenDatabase();
  void OpenTable();
  void StartTransaction();
  void Prepared(TKVNParamsManager& manager);
  void ExecuteStatement();
  void ExecuteProcedure();
  void ExecuteScript();
  void DebugScript();
  void ScriptCursor();
  void ScriptAction(std::int32_t code);
  void Breakpoint(std::int32_t code);
  void VariableNames();
  void VariableData();
  void ServerTime(bool utc);

  TKVNServerThread& thread_;
  TKVNServerSessionManager& session_;
  TKVNCommsManager& comms_;
  TKVNMemoryStream& request_;
  std::int64_t version_;
};

bool TRequestServer::Serve(std::int32_t code) {
  switch (code) {
    case kOpenDatabaseCode:
      OpenDatabase();
      return true;
    case kCloseDatabaseCode:
      CloseOnce(session_, Database());
      EmptyReply();
      return true;
    case kStartTransactionCode:
      StartTransaction();
      return true;
    case kCommitCode: {
      // Whatever the client asks, a commit through a server flushes and ends the transaction.
      TKVNDatabaseManager& database = Database();
      if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(&database))
        local->Commit(true, false);
      else
        database.Commit();
      EmptyReply();
      return true;
    }
    case kRollbackCode:
      Database().Rollback();
      EmptyReply();
      return true;
    case kOpenTableCode:
      OpenTable();
      return true;
    case kOpenStoreCode: {
      const std::string name = request_.ReadString(false);
      const std::uint8_t lock_kind = request_.ReadByte();
      if (lock_kind > 2) throw TUnknownRequest{};
      // A store on another server is reached through this one.
      TKVNStoreManager* store = session_.OpenStore(name, lock_kind != 0, false);
      BeginReply().WriteInt32(HandOut(session_, *store));
      EndReply();
      return true;
    }
    case kCloseStoreCode:
      CloseOnce(session_,
                Registered<TKVNStoreManager>(session_, session_.Stores, request_.ReadInt32()));
      EmptyReply();
      return true;
    case kFreeCursorCode:
      Free(session_, Registered<TKVNCursor>(session_, session_.Cursors, request_.ReadInt32()));
      EmptyReply();
      return true;
    case kPrepareStatementCode: {
      TKVNDatabaseManager& database = Database();
      Prepared(*database.PrepareStatement(request_.ReadString(false)));
      return true;
    }
    case kExecuteStatementCode:
      ExecuteStatement();
      return true;
    case kFreeStatementCode:
      Free(session_, Statement());
      EmptyReply();
      return true;
    case kPrepareProcedureCode: {
      TKVNDatabaseManager& database = Database();
      Prepared(*database.PrepareProcedure(request_.ReadString(false)));
      return true;
    }
    case kExecuteProcedureCode:
      ExecuteProcedure();
      return true;
    case kFreeProcedureCode:
      Free(session_, Procedure());
      EmptyReply();
      return true;
    case kServerDateTimeCode:
      ServerTime(false);
      return true;
    case kServerUTCDateTimeCode:
      ServerTime(true);
      return true;
    case kPrepareScriptCode: {
      TKVNDatabaseManager& database = Database();
      Prepared(*database.PrepareScript(request_.ReadString(false)));
      return true;
    }
    case kExecuteScriptCode:
      ExecuteScript();
      return true;
    case kFreeScriptCode:
      Free(session_, Script());
      EmptyReply();
      return true;
    case kDebugScriptCode:
      DebugScript();
      return true;
    case kScriptCursorCode:
      ScriptCursor();
      return true;
    case kSetBreakpointCode:
    case kIsBreakpointCode:
    case kRemoveBreakpointCode:
      Breakpoint(code);
      return true;
    case kPauseScriptCode:
    case kStepOverScriptCode:
    case kStepIntoScriptCode:
    case kResumeScriptCode:
    case kStopScriptCode:
      ScriptAction(code);
      return true;
    case kScriptVariableNamesCode:
      VariableNames();
      return true;
    case kScriptVariableDataCode:
      VariableData();
      return true;
    case kListStoreFilesCode:
    case kBeginReadFileCode:
    case kReadFileCode:
    case kCancelReadFileCode:
    case kEndReadFileCode:
    case kBeginWriteFileCode:
    case kWriteFileCode:
    case kCancelWriteFileCode:
    case kEndWriteFileCode:
    case kCopyStoreFileCode:
    case kRenameStoreFileCode:
    case kDeleteStoreFileCode:
      StoreRequest(code);
      return true;
    default:
      return ServeCursor(code) || ServeRowChange(code);
  }
}

// The row every cursor handed out keeps for what travels between client and server.
TKVNCursorRow& TransferRow(TKVNCursor& cursor) {
  auto* local = dynamic_cast<TKVNLocalCursor*>(&cursor);
  if (local == nullptr) throw TUnknownRequest{};
  return local->AllocateTransferRow();
}

void TRequestServer::ReadBatchSize() {
  const std::int32_t rows = request_.ReadInt32();
  if (rows < 1) throw TUnknownRequest{};
  session_.RowBatchSize = rows;
}

std::int32_t TRequestServer::ReadSize() {
  const std::int32_t size = request_.ReadInt32();
  if (size < 0 || size > request_.GetRemaining()) throw TUnknownRequest{};
  return size;
}

// Key values bound to the row's columns of the active index; fewer values make a partial key.
void TRequestServer::ReadKeyValues(TKVNCursorRow& row) {
  row.BuildBookmarkValues();
  row.BookmarkValues().LoadFromStream(request_);
  // The values keep no row id of their own but read the row's: without it a bookmark on an
  // index whose keys repeat names the first row of its key, not the client's.
  request_.SetPosition(request_.GetPosition() - 4);
  const std::int32_t row_id = request_.ReadInt32();
  if (row.RowValues().Count() > 0) row.RowValues().Value(0)->SetAsInteger(row_id);
}

// The client's position: its current row's bookmark and flags. A cursor that sent a batch
// since has moved on and goes back there; one still in step stays where it is.
void TRequestServer::Sync(TKVNCursor& cursor) {
  // Not the transfer row: a changed row the request carried before stays as the client sent it.
  std::unique_ptr<TKVNCursorRow> bookmark = cursor.CreateRow();
  TKVNCursorRow& row = *bookmark;
  ReadKeyValues(row);
  // Without an active index the bookmark is the row number alone.
  request_.SetPosition(request_.GetPosition() - 4);
  const std::int32_t row_number = request_.ReadInt32();
  const bool bof = request_.ReadBoolean();
  const bool eof = request_.ReadBoolean();
  if (session_.CursorsOutOfStep.erase(&cursor) == 0) return;
  // The row the client stands on, when it is still there: a bookmark on an index whose keys
  // repeat would reach the first row of the client's key instead.
  if (row_number > 0 && row.BookmarkValues().Count() > 0) {
    cursor.SetToRowID(row_number);
    if (cursor.GetRowID() == row_number) return;
  }
  if (row.BookmarkValues().Count() > 0) {
    cursor.SetToBookmark(row.BookmarkValues());
  } else if (row_number > 0) {
    cursor.SetToRowID(row_number);
  } else if (eof) {
    cursor.LastRow();
    cursor.NextAcceptedRow();
  } else {
    cursor.FirstRow();
    if (bof) cursor.PriorAcceptedRow();
  }
}

// ROW BATCH: the rows from the position a move reached, as many as the client asks per batch.
// Forward, the reached row comes first; backward, last, with the rows before it ahead of it.
void TRequestServer::WriteRowBatch(TKVNMemoryStream& reply, TKVNCursor& cursor, bool backward,
                                   bool refresh_first) {
  const bool bof = cursor.AtBOF();
  const bool eof = cursor.AtEOF();
  reply.WriteBoolean(bof);
  reply.WriteBoolean(eof);
  TKVNCursorRow& row = TransferRow(cursor);
  // The entries go straight into the reply after their length, which is filled in at the end.
  const std::int64_t length_at = reply.GetPosition();
  reply.WriteInt32(0);
  const std::int64_t first = reply.GetPosition();
  std::int64_t entry_length = 0;
  const std::int32_t wanted = session_.RowBatchSize;
  // A cursor without rows stands at both ends and has no row to read.
  if (!(bof && eof)) {
    std::int32_t rows = wanted;
    if (backward) {
      std::int32_t stepped = 0;
      while (stepped < wanted - 1) {
        cursor.PriorAcceptedRow();
        if (cursor.AtBOF()) break;
        ++stepped;
      }
      rows = stepped + 1;
    }
    for (std::int32_t read = 0; read < rows; ++read) {
      if (read > 0) {
        cursor.NextAcceptedRow();
        if (cursor.AtEOF()) break;
      }
      const std::int64_t start = reply.GetPosition();
      reply.WriteInt32(cursor.GetRowID());
      cursor.GetCurrentRow(row, refresh_first && read == 0);
      row.SaveToStream(reply);
      entry_length = reply.GetPosition() - start;
      // Every entry has the first one's length: the reply takes room for the whole batch at
      // once instead of growing with each row.
      if (read == 0)
        ReserveRoom(reply, entry_length * std::min(rows - 1, cursor.GetRowCount()));
    }
  }
  const std::int64_t end = reply.GetPosition();
  const auto length = static_cast<std::int32_t>(end - first);
  reply.SetPosition(length_at);
  reply.WriteInt32(length);
  reply.SetPosition(end);
  reply.WriteInt32(backward && entry_length > 0 ? length - static_cast<std::int32_t>(entry_length)
                                                : 0);
  session_.CursorsOutOfStep.insert(&cursor);
}

void TRequestServer::MovedReply(TKVNCursor& cursor, bool backward, bool refresh_first) {
  TKVNMemoryStream& reply = BeginReply();
  WriteCursorState(reply, cursor);
  WriteRowBatch(reply, cursor, backward, refresh_first);
  EndReply();
}

void TRequestServer::FoundReply(TKVNCursor& cursor, bool found) {
  TKVNMemoryStream& reply = BeginReply();
  WriteCursorState(reply, cursor);
  WriteRowBatch(reply, cursor, false, false);
  reply.WriteBoolean(found);
  EndReply();
}

// The cursor requests. Every field is read before the cursor moves, as the reply takes the
// request's place in the connection's stream.
bool TRequestServer::ServeCursor(std::int32_t code) {
  switch (code) {
    case kSetActiveIndexCode: {
      TKVNCursor& cursor = Cursor();
      const std::int32_t index = request_.ReadInt32();
      Sync(cursor);
      ReadBatchSize();
      if (index < -1 || index >= static_cast<std::int32_t>(cursor.Indexes().size()))
        throw TUnknownRequest{};
      cursor.SetActiveIndex(index);
      cursor.ResyncAcceptedRow();
      MovedReply(cursor, false);
      return true;
    }
    case kFirstRowCode:
    case kLastRowCode: {
      TKVNCursor& cursor = Cursor();
      ReadBatchSize();
      if (code == kFirstRowCode)
        cursor.FirstRow();
      else
        cursor.LastRow();
      MovedReply(cursor, code == kLastRowCode);
      return true;
    }
    case kNextRowCode:
    case kPriorRowCode: {
      TKVNCursor& cursor = Cursor();
      Sync(cursor);
      ReadBatchSize();
      if (code == kNextRowCode)
        cursor.NextAcceptedRow();
      else
        cursor.PriorAcceptedRow();
      MovedReply(cursor, code == kPriorRowCode);
      return true;
    }
    case kSetToSequenceCode:
    case kSetToRowCode: {
      TKVNCursor& cursor = Cursor();
      const std::int32_t number = request_.ReadInt32();
      ReadBatchSize();
      if (code == kSetToSequenceCode)
        cursor.SetToSequence(number);
      else
        cursor.SetToRowID(number);
      MovedReply(cursor, false);
      return true;
    }
    case kSetToBookmarkCode: {
      TKVNCursor& cursor = Cursor();
      TKVNCursorRow& row = TransferRow(cursor);
      ReadKeyValues(row);
      ReadBatchSize();
      const bool found = cursor.SetToBookmark(row.BookmarkValues());
      FoundReply(cursor, found);
      return true;
    }
    case kFindKeyCode: {
      TKVNCursor& cursor = Cursor();
      std::unique_ptr<TKVNCursorRow> key = cursor.CreateRow();
      ReadKeyValues(*key);
      const bool partial = request_.ReadBoolean();
      const bool ignore_case = request_.ReadBoolean();
      Sync(cursor);
      ReadBatchSize();
      const bool found = cursor.FindKey(key->BookmarkValues(), partial, ignore_case);
      FoundReply(cursor, found);
      return true;
    }
    case kSetRangeCode: {
      TKVNCursor& cursor = Cursor();
      std::unique_ptr<TKVNCursorRow> start = cursor.CreateRow();
      std::unique_ptr<TKVNCursorRow> end = cursor.CreateRow();
      ReadKeyValues(*start);
      ReadKeyValues(*end);
      Sync(cursor);
      ReadBatchSize();
      cursor.SetRange(start->BookmarkValues(), end->BookmarkValues());
      MovedReply(cursor, false);
      return true;
    }
    case kCancelRangeCode: {
      TKVNCursor& cursor = Cursor();
      Sync(cursor);
      ReadBatchSize();
      cursor.CancelRange();
      MovedReply(cursor, false);
      return true;
    }
    case kCreateFilterCode: {
      TKVNCursor& cursor = Cursor();
      const std::string text = request_.ReadString(false);
      const bool case_insensitive = request_.ReadBoolean();
      const bool no_partial_compare = request_.ReadBoolean();
      const bool expression = request_.ReadBoolean();
      const std::int32_t filter =
          cursor.CreateFilter(text, case_insensitive, expression, no_partial_compare);
      BeginReply().WriteInt32(filter);
      EndReply();
      return true;
    }
    case kDropFilterCode:
    case kActivateFilterCode:
    case kDeactivateFilterCode: {
      TKVNCursor& cursor = Cursor();
      const std::int32_t filter = request_.ReadInt32();
      Sync(cursor);
      ReadBatchSize();
      if (code == kDropFilterCode)
        cursor.DropFilter(filter);
      else if (code == kActivateFilterCode)
        cursor.ActivateFilter(filter);
      else
        cursor.DeactivateFilter(filter);
      MovedReply(cursor, false);
      return true;
    }
    case kRefreshCursorCode: {
      TKVNCursor& cursor = Cursor();
      Sync(cursor);
      ReadBatchSize();
      const bool changed = cursor.Refresh();
      TKVNMemoryStream& reply = BeginReply();
      if (version_ >= kVersionWithRefreshChanged) reply.WriteBoolean(changed);
      WriteCursorState(reply, cursor);
      WriteRowBatch(reply, cursor, false, false);
      EndReply();
      return true;
    }
    case kFlushCursorCode:
      Cursor().Flush();
      EmptyReply();
      return true;
    case kEmptyCursorCode: {
      TKVNCursor& cursor = Cursor();
      const bool option = request_.ReadBoolean();
      ReadBatchSize();
      cursor.Empty(option);
      MovedReply(cursor, false);
      return true;
    }
    case kUnlockAllRowsCode:
      Cursor().UnlockAllRows();
      EmptyReply();
      return true;
    case kInitializeRowCode: {
      TKVNCursor& cursor = Cursor();
      TKVNCursorRow& row = TransferRow(cursor);
      cursor.InitializeRow(row);
      row.SaveToStreamEx(BeginReply(), version_ >= kVersionWithInitializedModified);
      EndReply();
      return true;
    }
    case kGetCurrentRowCode: {
      TKVNCursor& cursor = Cursor();
      TransferRow(cursor).LoadFromStream(request_);
      Sync(cursor);
      ReadBatchSize();
      MovedReply(cursor, false, true);
      return true;
    }
    default:
      return false;
  }
}

// The cursor requests that change rows, search by values, move rows in and out as streams
// and read BLOBs.
bool TRequestServer::ServeRowChange(std::int32_t code) {
  switch (code) {
    case kReadBlobCode:
      ReadBlob();
      return true;
    case kSetToRowValuesCode: {
      TKVNCursor& cursor = Cursor();
      TKVNCursorRow& row = TransferRow(cursor);
      row.RowValues().LoadRowFromStream(request_, false);
      ReadBatchSize();
      cursor.SetToRowValues(row.RowValues());
      MovedReply(cursor, false);
      return true;
    }
    case kLocateRowCode:
      LocateRow();
      return true;
    case kLockRowCode:
    case kUnlockRowCode:
    case kCancelRowCode: {
      TKVNCursor& cursor = Cursor();
      TKVNCursorRow& row = TransferRow(cursor);
      row.LoadFromStream(request_);
      if (code == kLockRowCode) {
        // The two lock options of newer clients; the cursors lock rows without them.
        if (version_ >= kVersionWithLockOptions) {
          request_.ReadInt32();
          request_.ReadInt32();
        }
        cursor.LockRow(row);
      } else if (code == kUnlockRowCode) {
        cursor.UnlockRow(row);
      } else {
        cursor.CancelRow(row);
      }
      EmptyReply();
      return true;
    }
    case kInsertRowCode:
    case kUpdateRowCode:
    case kDeleteRowCode: {
      TKVNCursor& cursor = Cursor();
      TKVNCursorRow& row = TransferRow(cursor);
      row.LoadFromStreamEx(request_, code != kDeleteRowCode);
      if (code != kInsertRowCode) Sync(cursor);
      ReadBatchSize();
      if (code == kInsertRowCode)
        cursor.InsertRow(row);
      else if (code == kUpdateRowCode)
        cursor.UpdateRow(row);
      else
        cursor.DeleteRow(row);
      MovedReply(cursor, false);
      return true;
    }
    case kLoadFromStreamCode:
      LoadCursor();
      return true;
    case kSaveToStreamCode:
      SaveCursor();
      return true;
    case kApplyCachedUpdatesCode:
      ApplyCachedUpdates();
      return true;
    default:
      return false;
  }
}

// The BLOB with the cursor's own arguments of a BLOB read: the owner's version and the first
// block, as the row sent to the client holds them.
void TRequestServer::ReadBlob() {
  TKVNCursor& cursor = Cursor();
  const std::int32_t owner = request_.ReadInt32();
  const std::int32_t block = request_.ReadInt32();
  const bool option = request_.ReadBoolean();
  TKVNMemoryStream blob;
  cursor.ReadBlob(owner, block, option, blob);
  TKVNMemoryStream& reply = BeginReply();
  reply.WriteInt32(static_cast<std::int32_t>(blob.GetSize()));
  blob.SetPosition(0);
  if (blob.GetSize() > 0) blob.WriteToStream(reply, 0);
  EndReply();
}

void TRequestServer::LocateRow() {
  TKVNCursor& cursor = Cursor();
  TKVNMappedCursorColumns columns;
  columns.LoadFromStream(request_, static_cast<std::int32_t>(cursor.Columns().size()));
  TKVNContainedCursorColumnValues values(&cursor, columns);
  values.LoadFromStream(request_);
  const std::int32_t partial_length = request_.ReadInt32();
  if (partial_length < 0) throw TUnknownRequest{};
  const bool ignore_case = request_.ReadBoolean();
  Sync(cursor);
  ReadBatchSize();
  FoundReply(cursor, cursor.LocateRow(columns, values, ignore_case, partial_length));
}

// A cursor stream of the size given, or of the rest of the request for 0: then neither the
// client's position nor a batch size follows it.
void TRequestServer::LoadCursor() {
  TKVNCursor& cursor = Cursor();
  std::int32_t size = ReadSize();
  const bool to_the_end = size == 0;
  if (to_the_end) size = static_cast<std::int32_t>(request_.GetRemaining());
  TKVNMemoryStream data;
  if (size > 0) request_.WriteToStream(data, size);
  data.SetPosition(0);
  if (!to_the_end) {
    Sync(cursor);
    ReadBatchSize();
  }
  cursor.LoadFromStream(data, size);
  MovedReply(cursor, false);
}

void TRequestServer::SaveCursor() {
  TKVNCursor& cursor = Cursor();
  Sync(cursor);
  ReadBatchSize();
  // Written aside first: a failure halfway leaves no part of the stream in the reply.
  TKVNMemoryStream data;
  cursor.SaveToStream(data, true);
  TKVNMemoryStream& reply = BeginReply();
  data.SetPosition(0);
  if (data.GetSize() > 0) data.WriteToStream(reply, 0);
  WriteCursorState(reply, cursor);
  WriteRowBatch(reply, cursor, false, false);
  EndReply();
}

// The client's cached changes, made on the cursor's table as one change: all of them or none.
void TRequestServer::ApplyCachedUpdates() {
  TKVNCursor& cursor = Cursor();
  auto* local = dynamic_cast<TKVNLocalCursor*>(&cursor);
  if (local == nullptr) throw TUnknownRequest{};
  const bool option = request_.ReadBoolean();
  const std::int32_t size = ReadSize();
  const std::int64_t updates = request_.GetPosition();
  request_.SetPosition(updates + size);
  Sync(cursor);
  ReadBatchSize();
  const std::int64_t end = request_.GetPosition();
  request_.SetPosition(updates);
  local->ApplyUpdatesFromStream(request_, size, option);
  request_.SetPosition(end);
  MovedReply(cursor, false);
}

// The store files, each request with the privilege its statement needs: Select to list and
// read, Create to write and copy, Alter to rename, Drop to delete. Reads, writes, cancels and
// ends work on the transfer a checked begin opened.
void TRequestServer::StoreRequest(std::int32_t code) {
  auto* store = dynamic_cast<TKVNLocalStoreManager*>(
      &Registered<TKVNStoreManager>(session_, session_.Stores, request_.ReadInt32()));
  if (store == nullptr) throw TUnknownRequest{};
  // Against the configuration as it stands now: a grant or revoke since the open counts.
  auto check = [&](std::int32_t privilege, const char* operation) {
    TKVNSessionConfigManager& config = *session_.ConfigManager();
    config.BeginRead();
    try {
      session_.CheckPrivilege(store->Store(), privilege, operation);
    } catch (...) {
      config.EndRead();
      throw;
    }
    config.EndRead();
  };
  switch (code) {
    case kListStoreFilesCode: {
      const std::string mask = request_.ReadString(false);
      check(kPrivilegeSelect, "List Store Files");
      store->ListFiles(mask);
      store->Files->SaveToStream(BeginReply());
      EndReply();
      return;
    }
    case kBeginReadFileCode: {
      const std::string name = request_.ReadString(false);
      check(kPrivilegeSelect, "Begin Reading File from Store");
      const std::int64_t size = store->BeginReadFile(name);
      BeginReply().WriteInt64(size);
      EndReply();
      return;
    }
    case kReadFileCode: {
      const std::int32_t wanted = request_.ReadInt32();
      if (wanted < 0) throw TUnknownRequest{};
      TKVNMemoryStream piece;
      const std::int32_t count = store->ReadFile(piece, std::min(wanted, kStoreReadPieceLimit));
      TKVNMemoryStream& reply = BeginReply();
      reply.WriteInt32(count);
      piece.SetPosition(0);
      if (count > 0) piece.WriteToStream(reply, 0);
      EndReply();
      return;
    }
    case kBeginWriteFileCode: {
      const std::string name = request_.ReadString(false);
      check(kPrivilegeCreate, "Begin Writing File to Store");
      store->BeginWriteFile(name);
      break;
    }
    case kWriteFileCode: {
      const std::int32_t size = ReadSize();
      const std::int32_t written = store->WriteFile(request_, size);
      BeginReply().WriteInt32(written);
      EndReply();
      return;
    }
    case kCancelReadFileCode:
      store->CancelReadFile();
      break;
    case kEndReadFileCode:
      store->EndReadFile();
      break;
    case kCancelWriteFileCode:
      store->CancelWriteFile();
      break;
    case kEndWriteFileCode:
      store->EndWriteFile();
      break;
    case kCopyStoreFileCode:
    case kRenameStoreFileCode: {
      const std::string name = request_.ReadString(false);
      const std::string new_name = request_.ReadString(false);
      if (code == kCopyStoreFileCode) {
        check(kPrivilegeCreate, "Copy File in Store");
        store->CopyFile(name, new_name);
      } else {
        check(kPrivilegeAlter, "Rename File in Store");
        store->RenameFile(name, new_name);
      }
      break;
    }
    default: {
      const std::string name = request_.ReadString(false);
      check(kPrivilegeDrop, "Delete File in Store");
      store->DeleteFile(name);
      break;
    }
  }
  EmptyReply();
}

void TRequestServer::OpenDatabase() {
  const std::string name = request_.ReadString(false);
  const std::uint8_t lock_kind = request_.ReadByte();
  if (lock_kind > 2) throw TUnknownRequest{};
  TKVNDatabaseManager* database = session_.OpenDatabase(name, lock_kind);
  BeginReply().WriteInt32(HandOut(session_, *database));
  EndReply();
}

void TRequestServer::OpenTable() {
  TKVNDatabaseManager& database = Database();
  const std::string qualifier = request_.ReadString(false);
  const std::string name = request_.ReadString(false);
  const bool read_only = request_.ReadBoolean();
  const bool exclusive = request_.ReadBoolean();
  TKVNCursor* cursor = nullptr;
  if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(&database))
    cursor = local->OpenTable(qualifier, name, read_only, exclusive);
  else
    cursor = database.OpenTable(qualifier.empty() ? name : qualifier + "." + name);
  cursor = Adopted(session_, cursor);
  TKVNMemoryStream& reply = BeginReply();
  reply.WriteInt32(HandOut(session_, *cursor));
  if (version_ >= kVersionWithOpenedReadOnly) reply.WriteBoolean(cursor->ReadOnly());
  WriteTableColumns(reply, *cursor);
  if (version_ >= kVersionWithTransactionTimeout) WriteCursorColumns(reply, *cursor);
  WriteCursorIndexes(reply, *cursor);
  WriteCursorState(reply, *cursor);
  EndReply();
}

void TRequestServer::StartTransaction() {
  TKVNDatabaseManager& database = Database();
  // Each name takes at least its length word.
  const std::int32_t count = ReadCount(request_, 4);
  std::vector<std::string> tables;
  tables.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) tables.push_back(request_.ReadString(false));
  const std::int32_t timeout =
      version_ >= kVersionWithTransactionTimeout ? request_.ReadInt32() : -1;
  if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(&database))
    local->StartTransaction(tables, timeout);
  else
    database.StartTransaction();
  EmptyReply();
}

void TRequestServer::Prepared(TKVNParamsManager& manager) {
  TKVNMemoryStream& reply = BeginReply();
  reply.WriteInt32(HandOut(session_, manager));
  manager.Params().SaveToStream(reply);
  EndReply();
}

void TRequestServer::ExecuteStatement() {
  TKVNLocalStatementManager& statement = Statement();
  statement.RequestSensitive = request_.ReadBoolean();
  statement.Constrained = request_.ReadBoolean();
  statement.GeneratePlan = request_.ReadBoolean();
  request_.ReadInt32();  // not used
  const TWanted wanted = ReadWanted(request_);
  ReadParams(request_, statement.Params());
  TKVNCursor* cursor = nullptr;
  {
    TCallbackScope callbacks(session_, thread_, wanted.Progress, wanted.Status, wanted.Log);
    cursor = Adopted(session_, statement.Execute());
  }
  TKVNMemoryStream& reply = BeginReply();
  if (version_ >= kVersionWithExecutionResults) statement.Params().SaveOutputValues(reply);
  reply.WriteBoolean(statement.GetSensitive());
  reply.WriteString(statement.GetExecutionPlan(), 0, false);
  reply.WriteInt32(statement.GetRowsAffected());
  reply.WriteInt32(statement.GetExecutionTime());
  WriteCursorOpened(reply, session_, cursor);
  EndReply();
}

void TRequestServer::ExecuteProcedure() {
  TKVNProcedureManager& procedure = Procedure();
  TWanted wanted;
  // An older client sends neither flags nor parameters: the run has no callbacks.
  const bool with_params = version_ >= kVersionWithProcedureParams;
  if (with_params) {
    wanted = ReadWanted(request_);
    ReadParams(request_, procedure.Params());
  }
  TKVNCursor* cursor = nullptr;
  {
    TCallbackScope callbacks(session_, thread_, wanted.Progress, wanted.Status, wanted.Log);
    cursor = Adopted(session_, procedure.Execute());
  }
  TKVNMemoryStream& reply = BeginReply();
  procedure.Params().SaveOutputValues(reply);
  if (version_ >= kVersionWithExecutionResults) reply.WriteInt32(procedure.GetExecutionTime());
  WriteCursorOpened(reply, session_, cursor);
  EndReply();
}

void TRequestServer::ExecuteScript() {
  TKVNScriptManager& script = Script();
  const TWanted wanted = ReadWanted(request_);
  ReadParams(request_, script.Params());
  {
    TCallbackScope callbacks(session_, thread_, wanted.Progress, wanted.Status, wanted.Log);
    script.Execute();
  }
  TKVNMemoryStream& reply = BeginReply();
  script.Params().SaveOutputValues(reply);
  if (version_ >= kVersionWithExecutionResults) reply.WriteInt32(script.GetExecutionTime());
  WriteCursorOpened(reply, session_, Adopted(session_, script.GetCursor()));
  EndReply();
}

void TRequestServer::DebugScript() {
  TKVNScriptManager& script = Script();
  const TWanted wanted = ReadWanted(request_);
  const bool debugger_events = request_.ReadBoolean();
  if (version_ >= kVersionWithDebugOption) request_.ReadBoolean();
  ReadParams(request_, script.Params());
  {
    TCallbackScope callbacks(session_, thread_, wanted.Progress, wanted.Status, wanted.Log,
                             debugger_events);
    script.Debug();
    thread_.WaitForDebugger();
  }
  EmptyReply();
}

void TRequestServer::ScriptCursor() {
  TKVNScriptManager& script = Script();
  TKVNCursor* cursor = Adopted(session_, script.GetCursor());
  TKVNMemoryStream& reply = BeginReply();
  script.Params().SaveOutputValues(reply);
  reply.WriteInt32(script.GetExecutionTime());
  WriteCursorOpened(reply, session_, cursor);
  EndReply();
}

void TRequestServer::ScriptAction(std::int32_t code) {
  TKVNScriptManager& script = Script();
  switch (code) {
    case kPauseScriptCode:
      script.Pause();
      break;
    case kStepOverScriptCode:
      script.StepOver();
      break;
    case kStepIntoScriptCode:
      script.StepInto();
      break;
    case kResumeScriptCode:
      script.Resume();
      break;
    default:
      script.Stop();
      break;
  }
  thread_.WaitForDebugger();
  EmptyReply();
}

void TRequestServer::Breakpoint(std::int32_t code) {
  TKVNScriptManager& script = Script();
  const std::int32_t line = request_.ReadInt32();
  bool result = true;
  if (code == kSetBreakpointCode)
    script.SetBreakpoint(line);
  else if (code == kIsBreakpointCode)
    result = script.IsBreakpoint(line);
  else
    script.RemoveBreakpoint(line);
  BeginReply().WriteBoolean(result);
  EndReply();
}

void TRequestServer::VariableNames() {
  TKVNScriptManager& script = Script();
  TKVNStringsList names;
  for (const std::string& name : script.GetVariableNames()) names.Add(name);
  names.SaveToStream(BeginReply());
  EndReply();
}

void TRequestServer::VariableData() {
  TKVNScriptManager& script = Script();
  const std::string name = request_.ReadString(false);
  TKVNMemoryStream data;
  script.GetVariableData(name, data);
  TKVNMemoryStream& reply = BeginReply();
  data.SetPosition(0);
  if (data.GetSize() > 0) data.WriteToStream(reply, 0);
  EndReply();
}

void TRequestServer::ServerTime(bool utc) {
  double days = pw::Now();
  if (utc) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    days = kUnixEpochDays +
           std::chrono::duration<double>(since_epoch).count() / (24.0 * 60.0 * 60.0);
  }
  BeginReply().WriteDouble(days);
  EndReply();
}

}  // namespace

bool TKVNServerThread::ServeEngineRequest(std::int32_t code, TKVNServerSessionManager& session) {
  try {
    return TRequestServer(*this, session).Serve(code);
  } catch (const TUnknownRequest&) {
    return false;
  }
}

}  // namespace kvn
