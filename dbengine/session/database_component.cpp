// The database component: binding to a session by name, the name rules, open and close of
// the engine database, transactions and Execute.
#include "dbengine/session/database_component.h"

#include <memory>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/session/db_dataset.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/query_component.h"
#include "platform/core/code_page.h"
#include "platform/data/data_error.h"
#include "platform/data/dataset.h"

namespace kvn {

namespace {

// An auto-named session among the owner's components binds the databases made beside it.
TKVNSession* AutoSessionOf(pw::TComponent* owner) {
  if (owner == nullptr) return nullptr;
  // Components are scanned in index order and the first auto-named session wins, so with two of
  // them the later one is never considered.
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TKVNSession*>(owner->Components(i));
    if (session != nullptr && session->AutoSessionName()) return session;
  }
  return nullptr;
}

}  // namespace

// The new database is owned by the session, yet the constructor may bind it elsewhere if that
// session itself owns an auto-named one; the comparison below corrects this. The unique_ptr frees
// the object if a setter throws, for instance on a name already taken.
TKVNSessionDatabase* NewTemporaryDatabase(TKVNSession* session, const std::string& name) {
  auto database = std::make_unique<TKVNDatabase>(session);
  if (database->Session() != session) database->SetSessionName(session->SessionName());
  database->SetDatabaseName(name);
  database->SetDatabase(name);
  database->SetKeepConnection(session->KeepConnections());
  return database.release();
}

// The binding falls through three choices: an auto-named session beside the component, the owner
// itself if it is a session, then the default session. A null owner fails both casts and so ends
// at the default.
TKVNDatabase::TKVNDatabase(pw::TComponent* owner) : TKVNSessionDatabase(owner) {
  TKVNSession* session = AutoSessionOf(owner);
  if (session == nullptr) session = dynamic_cast<TKVNSession*>(owner);
  if (session == nullptr) session = &DefaultSession();
  session_name_ = session->SessionName();
  Join(session);
  keep_connection_ = true;
}

TKVNDatabase::~TKVNDatabase() {
  try {
    // Closing comes before Leave because DoDisconnect reaches the engine through session_. No
    // exception may escape a destructor, hence the catch-all.
    Close();
  } catch (...) {
    // The component goes anyway; the session closes what is left of the engine database.
  }
  Leave();
}

// ---- Session binding and names

void TKVNDatabase::Join(TKVNSession* session) {
  session_ = session;
  session_component_ = session;
  // Recorded now so that Notification can tell later which session went without asking the dying
  // session.
  bound_to_default_ = session == &DefaultSession();
  session->AddDatabase(this);
  FreeNotification(session);
}

void TKVNDatabase::Leave() {
  // Notification may already have cleared the binding, in which case there is nothing to undo.
  if (session_ == nullptr) return;
  session_->RemoveDatabase(this);
  RemoveFreeNotification(session_component_);
  session_ = nullptr;
  session_component_ = nullptr;
}

// Resolves session_name_ and moves the component to that session if it differs. With connect
// false, a name that finds no session leaves the present binding in place; DoConnect resolves it
// again through GetSession.
void TKVNDatabase::BindSession(bool connect) {
  if (IsDestroying()) return;
  TKVNSession* session = connect ? TKVNEngine::GetSession(session_name_)
                                 : TKVNEngine::FindSession(session_name_);
  if (session != nullptr && session != session_) {
    Leave();
    Join(session);
  }
  try {
    // The check runs after the move because names must be unique within the session now bound. If
    // "Sales" moves to a session that already holds "sales" in use, the component stays in the new
    // session with its name cleared, and the error goes on to the caller.
    ValidateName(database_name_);
  } catch (...) {
    database_name_.clear();
    throw;
  }
  if (connect && session_ != nullptr) session_->SetConnected(true);
}

// This check can change the session: a clash with an unreferenced temporary database deletes that
// database and lets the name pass. Empty names are never compared, so several unnamed databases
// can coexist.
void TKVNDatabase::ValidateName(const std::string& name) {
  if (name.empty() || session_ == nullptr) return;
  for (std::int32_t i = 0; i < session_->DatabaseCount(); ++i) {
    TKVNSessionDatabase* other = session_->Databases(i);
    if (other == this || !EqualsIgnoreCase(other->DatabaseName(), name)) continue;
    if (!other->Temporary || other->ReferenceCount > 0)
      pw::DatabaseErrorFmt(kDatabaseNameExistsText, {name});
    // An unused temporary database gives way.
    session_->RemoveDatabase(other);
    delete other;
    // Stop here, since the removal has changed the list being indexed.
    return;
  }
}

void TKVNDatabase::SetDatabaseName(const std::string& value) {
  // While loading, the name is stored unchecked; BindSession validates it once the session is
  // resolved.
  if (IsLoading()) {
    database_name_ = value;
    return;
  }
  if (EqualsIgnoreCase(value, database_name_)) return;
  CheckInactive();
  // Validation precedes the assignment, so a rejected name leaves the old one standing.
  ValidateName(value);
  database_name_ = value;
}

void TKVNDatabase::SetDatabase(const std::string& value) {
  if (EqualsIgnoreCase(value, database_)) return;
  CheckInactive();
  database_ = value;
}

void TKVNDatabase::SetKeepConnection(bool value) {
  keep_connection_ = value;
  // With references outstanding only the flag changes, and the connection stays open.
  if (!value && ReferenceCount == 0) Close();
}

void TKVNDatabase::SetSessionName(const std::string& value) {
  if (IsLoading()) {
    session_name_ = value;
    return;
  }
  if (value == session_name_) return;
  CheckInactive();
  // BindSession looks up session_name_, so the new name must be stored first.
  session_name_ = value;
  BindSession(false);
}

void TKVNDatabase::Loaded() {
  const bool connects = StreamedConnected();
  TKVNSessionDatabase::Loaded();
  // A component streamed as connected skips this, because DoConnect does its own binding with
  // BindSession(true).
  if (!connects) BindSession(false);
}

void TKVNDatabase::Notification(pw::TComponent* component, pw::TOperation operation) {
  TKVNSessionDatabase::Notification(component, operation);
  if (operation != pw::TOperation::opRemove || component != session_component_) return;
  // The session is half gone: nothing of it may be called any more.
  const bool was_default = bound_to_default_;
  // The fields are cleared directly instead of through Leave, which would call RemoveDatabase on
  // the departing session.
  session_ = nullptr;
  session_component_ = nullptr;
  handle_ = nullptr;  // the session's disconnect closed it
  in_transaction_ = false;
  ReferenceCount = 0;
  if (was_default || IsDestroying()) return;
  session_name_.clear();
  BindSession(false);
}

// ---- Open and close

void TKVNDatabase::CheckConnected() const {
  if (!Connected()) pw::DatabaseError(kDatabaseClosedText);
}

void TKVNDatabase::CheckInactive() const {
  if (Connected()) pw::DatabaseError(kDatabaseOpenText);
}

void TKVNDatabase::CheckDatabaseName() const {
  if (database_name_.empty()) pw::DatabaseError(kDatabaseNameMissingText);
}

void TKVNDatabase::DoConnect() {
  if (Connected()) return;
  CheckDatabaseName();
  // Binding may replace session_ and also connects it, so it must precede the use of the session
  // manager. The engine is given database_, while database_name_ serves only as the name within
  // the session.
  BindSession(true);
  EngineCall(TKVNAbortOutcome::Abort,
             [&] { handle_ = session_->GetSessionManager()->OpenDatabase(database_); });
}

void TKVNDatabase::DoDisconnect() {
  // A nested call made while the datasets are closing returns at once.
  if (!Connected() || closing_) return;
  closing_ = true;
  // The destructor resets the flag even when closing throws; otherwise every later disconnect
  // would return without doing anything.
  struct ClosingReset {
    bool& flag;
    ~ClosingReset() { flag = false; }
  } reset{closing_};
  // Datasets close first, while the engine handle still exists.
  CloseDataSets();
  if (handle_ != nullptr) {
    EngineCall(TKVNAbortOutcome::Ignore, [&] {
      TKVNDatabaseManager* handle = handle_;
      // Cleared before the engine call, so a failing CloseDatabase leaves no stale pointer. If the
      // session is no longer connected, the handle is merely dropped.
      handle_ = nullptr;
      if (session_ != nullptr && session_->Connected())
        session_->GetSessionManager()->CloseDatabase(handle);
    });
  }
  ReferenceCount = 0;
  in_transaction_ = false;
}

void TKVNDatabase::RegisterClient(pw::TDataSet* client) {
  TKVNSessionDatabase::RegisterClient(client);
}

void TKVNDatabase::UnRegisterClient(pw::TDataSet* client) {
  TKVNSessionDatabase::UnRegisterClient(client);
}

void TKVNDatabase::CloseDataSets() {
  // The count is read afresh on each pass and the last entry taken, since closing one dataset may
  // unlist it or others.
  while (DataSetCount() > 0) {
    pw::TDataSet* data_set = DataSets(DataSetCount() - 1);
    if (auto* db_data_set = dynamic_cast<TKVNDBDataSet*>(data_set)) {
      db_data_set->CloseDataSet();
    } else {
      // Pending edits are discarded, not posted.
      if (pw::IsEditState(data_set->State())) data_set->Cancel();
      data_set->Close();
    }
    // A dataset that stays listed after closing would be closed forever.
    UnRegisterClient(data_set);
  }
}

// ---- Statements

std::int32_t TKVNDatabase::Execute(const std::string& sql, const pw::TParams* params,
                                   TKVNQuery* query) {
  // A query passed in is closed, reconfigured and left holding this statement; without one, a
  // temporary lives until the return. The query is tied to this database by session and database
  // name, not by pointer.
  Open();
  std::unique_ptr<TKVNQuery> temporary;
  if (query == nullptr) {
    temporary = std::make_unique<TKVNQuery>();
    query = temporary.get();
  }
  query->Close();
  query->SetSessionName(session_name_);
  query->SetDatabaseName(database_name_);
  query->SetSQL(sql);
  query->SetRequestSensitive(true);
  if (params != nullptr) query->Params() = *params;
  // A caller's own query keeps its handlers. Capturing this is sound because the temporary ends
  // with this call, and go_on travels by reference so the handler's answer reaches the query.
  if (temporary != nullptr) {
    // The database's handlers hear the statement's run as their own.
    if (OnProgress)
      query->OnProgress = [this](pw::TDataSet*, std::int32_t percent, bool& go_on) {
        OnProgress(this, percent, go_on);
      };
    if (OnStatusMessage)
      query->OnStatusMessage = [this](pw::TDataSet*, const std::string& text) {
        OnStatusMessage(this, text);
      };
    if (OnLogMessage)
      query->OnLogMessage = [this](pw::TDataSet*, const std::string& text) {
        OnLogMessage(this, text);
      };
  }
  query->ExecSQL();
  return query->RowsAffected();
}

// ---- Transactions

void TKVNDatabase::StartTransaction(const std::vector<std::string>& tables,
                                    std::int32_t timeout) {
  CheckConnected();
  if (in_transaction_) pw::DatabaseErrorFmt(kActiveTransactionText, {database_name_});
  EngineCall(TKVNAbortOutcome::Abort, [&] {
    // Only a local manager receives the table list and timeout; for any other manager both are
    // ignored.
    if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(handle_))
      local->StartTransaction(tables, timeout);
    else
      handle_->StartTransaction();
  });
  // Set only after the engine call returns, so a start that throws leaves no transaction marked.
  in_transaction_ = true;
}

void TKVNDatabase::StartTransaction(const std::vector<TKVNConstElement>& tables,
                                    std::int32_t timeout) {
  // All elements are converted before anything starts. One that is neither string type raises an
  // error with its zero-based position: a bad second element is reported as 1.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (const auto* name = std::get_if<std::string>(&tables[i]))
      names.push_back(*name);
    else if (const auto* wide = std::get_if<std::u16string>(&tables[i]))
      names.push_back(pw::WideToAnsi(*wide));
    else
      pw::DatabaseErrorFmt(kInvalidTableNameText, {std::to_string(i)});
  }
  StartTransaction(names, timeout);
}

void TKVNDatabase::Commit(bool force_flush) {
  CheckConnected();
  EndTransaction(true, force_flush);
}

void TKVNDatabase::Rollback() {
  CheckConnected();
  EndTransaction(false, false);
}

// Shared end of Commit and Rollback. The force_flush choice reaches only a local manager's Commit.
void TKVNDatabase::EndTransaction(bool commit, bool force_flush) {
  if (handle_ == nullptr || !in_transaction_)
    pw::DatabaseErrorFmt(kNoActiveTransactionText, {database_name_});
  EngineCall(TKVNAbortOutcome::Ignore, [&] {
    auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(handle_);
    if (!commit)
      handle_->Rollback();
    else if (local != nullptr)
      local->Commit(force_flush, false);
    else
      handle_->Commit();
  });
  // If the engine call throws, the flag stays set, so Rollback can still be called after a failed
  // Commit.
  in_transaction_ = false;
}

}  // namespace kvn
