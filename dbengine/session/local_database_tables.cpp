// Tables, statements and transactions of a local database.
#include <algorithm>
#include <exception>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/query/local/view_manager.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/routine_values.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_script_manager.h"
#include "dbengine/session/local_session_manager.h"

namespace kvn {

namespace {

// Holds the catalog's read lock while the object lives.
class CatalogReadScope {
 public:
  // If BeginRead throws, the object never exists and the destructor does not run, so EndRead is
  // called only for a lock that was really taken.
  explicit CatalogReadScope(TKVNCatalogManager& manager) : manager_(manager) {
    manager_.BeginRead();
  }
  ~CatalogReadScope() {
    // The scope may end while another exception is passing through; one escaping a destructor then
    // would terminate the process, so a failure of EndRead is dropped.
    try {
      manager_.EndRead();
    } catch (...) {
    }
  }
  // A copy would call EndRead a second time for a single BeginRead.
  CatalogReadScope(const CatalogReadScope&) = delete;
  CatalogReadScope& operator=(const CatalogReadScope&) = delete;

 private:
  TKVNCatalogManager& manager_;
};

}  // namespace

// Returning the call's result directly lets one template serve operations that yield a pointer and
// those that yield void. The exception is rethrown unchanged, so callers still see its original
// type.
template <typename Operation>
auto TKVNLocalDatabaseManager::Logged(std::int32_t code, Operation&& operation)
    -> decltype(operation()) {
  try {
    return operation();
  } catch (...) {
    session_->LogException(std::current_exception(), code);
    throw;
  }
}

// ---- Tables

TKVNSchemaObjectManager* TKVNLocalDatabaseManager::OpenObjectForCursor(
    const std::string& schema_name, const std::string& name, bool exclusive) {
  // Held until the function returns, so the lookup, the opening and the refresh all happen under
  // one read lock.
  CatalogReadScope read(*catalog_manager_);
  TKVNSchema* schema = catalog_->GetSchema(schema_name, true);
  TKVNVirtualTable* object =
      catalog_->FindTable(schema, name, true, true, session_->CurrentUser());
  const std::uint8_t lock_kind = exclusive ? kLockExclusive : kLockShared;
  TKVNSchemaObjectManager* manager = nullptr;
  if (auto* table = dynamic_cast<TKVNBaseTable*>(object)) {
    // The flag is only ever raised here: a table already marked read-only stays so in a writable
    // database.
    if (!table->ReadOnly() && database_->ReadOnly()) table->SetReadOnly(true);
    manager = table_managers_->OpenObject(table, lock_kind);
  } else if (dynamic_cast<TKVNView*>(object) != nullptr) {
    manager = view_managers_->OpenObject(object, lock_kind);
  } else {
    // Reached for another kind of object and also for a null one, since dynamic_cast of null gives
    // null. No manager has been opened, so there is no use to give back.
    return nullptr;
  }
  // Internal objects go out without the check for changes, and so do views, whose manager fails
  // the cast below.
  if (object->Internal()) return manager;
  if (auto* table = dynamic_cast<TKVNTableManager*>(manager)) {
    try {
      table->RefreshIfChanged(false);
    } catch (...) {
      // OpenObject has already counted a use, and the caller never receives the manager when this
      // throws, so the use is given back here.
      manager->Close(false, true);
      throw;
    }
  }
  return manager;
}

TKVNCursor* TKVNLocalDatabaseManager::OpenTable(const std::string& schema_name,
                                                const std::string& name, bool read_only,
                                                bool exclusive) {
  // The return type has to be spelled out: the body returns both nullptr and a TKVNCursor*, from
  // which the compiler could not deduce a single type.
  return Logged(kOperationOpenTable, [&]() -> TKVNCursor* {
    RequireOpen(OperationText("OPEN TABLE %s", name));
    auto* manager =
        dynamic_cast<TKVNVirtualTableManager*>(OpenObjectForCursor(schema_name, name, exclusive));
    if (manager == nullptr) return nullptr;
    return CursorOn(*manager, name, read_only, true, exclusive);
  });
}

// A table's cursor takes over the use counted by opening the table; a view's cursor counts a
// use of its own.
TKVNCursor* TKVNLocalDatabaseManager::CursorOn(TKVNVirtualTableManager& manager,
                                               const std::string& name, bool read_only,
                                               bool indexed, bool exclusive) {
  std::unique_ptr<TKVNCursor> cursor;
  try {
    cursor = manager.OpenCursor(name, read_only, indexed, exclusive);
  } catch (...) {
    // No cursor exists to take over the use counted by OpenObjectForCursor, so it is returned
    // before the error goes on.
    manager.Close(false, true);
    throw;
  }
  // A null cursor cannot take over the table's use either, hence the second condition. Should
  // Close throw, the cursor is still owned by the unique_ptr and is freed.
  if (dynamic_cast<TKVNTableManager*>(&manager) == nullptr || cursor == nullptr)
    manager.Close(false, true);
  return cursor.release();
}

// Differs from OpenTable in three ways: the cursor is opened with indexed false, the object is
// always opened shared, and a failure is not logged here under kOperationOpenTable, only passed
// on.
TKVNCursor* TKVNLocalDatabaseManager::OpenTableForTransfer(const std::string& schema_name,
                                                           const std::string& name,
                                                           bool read_only) {
  RequireOpen(OperationText("OPEN TABLE %s", name));
  auto* manager =
      dynamic_cast<TKVNVirtualTableManager*>(OpenObjectForCursor(schema_name, name, false));
  if (manager == nullptr) return nullptr;
  return CursorOn(*manager, name, read_only, false, false);
}

// ---- Statements

TKVNStatementManager* TKVNLocalDatabaseManager::PrepareStatement(const std::string& text) {
  return PrepareStatementEx(text, {});
}

TKVNLocalStatementManager* TKVNLocalDatabaseManager::PrepareStatementEx(
    const std::string& text, std::function<void()> method) {
  return Logged(kOperationPrepareStatement, [&]() -> TKVNLocalStatementManager* {
    // The operation text can end up in an error message, so the statement passes through
    // HidePasswordValues first.
    RequireOpen(OperationText("PREPARE STATEMENT %s", HidePasswordValues(text)));
    // Created before the read scope, so that when Prepare fails the read lock is let go first and
    // the half-prepared statement is freed after it. On success release() hands ownership to the
    // caller.
    auto statement = std::make_unique<TKVNDatabaseStatementManager>(*this, *session_->Evaluator());
    statement->Method = std::move(method);
    {
      // The statement is bound against the catalog as it is now: a table another session
      // changed since this one last read the catalog is seen with its new structure, not
      // with the one its files no longer have.
      CatalogReadScope read(*catalog_manager_);
      statement->Prepare(text);
    }
    return statement.release();
  });
}

// Any result cursor is discarded. Locals are destroyed in reverse order, so the cursor goes before
// the statement that produced it.
void TKVNLocalDatabaseManager::ExecuteStatement(const std::string& text) {
  std::unique_ptr<TKVNStatementManager> statement(PrepareStatement(text));
  std::unique_ptr<TKVNCursor> cursor(statement->Execute());
}

TKVNProcedureManager* TKVNLocalDatabaseManager::PrepareProcedure(const std::string& name) {
  return Logged(kOperationPrepareProcedure, [&]() -> TKVNProcedureManager* {
    const std::string operation = OperationText("PREPARE PROCEDURE %s", name);
    RequireOpen(operation);
    TKVNLocalExprEvaluator& evaluator = *session_->Evaluator();
    if (!evaluator.RoutineServices)
      throw EKVNException(700, FormatText("The %s cannot be prepared by this engine", {operation}));
    std::unique_ptr<TKVNRoutineProcedure> procedure =
        evaluator.RoutineServices->PrepareProcedure(*this, name);
    // The parameters are bound before the manager is built, because CreateParams and Execute work
    // on this same procedure object and neither binds them.
    procedure->BindParams();
    return new TKVNLocalProcedureManager(*this, std::move(procedure));
  });
}

// ---- TKVNLocalProcedureManager

void ReportToSession(TKVNEvaluatorContext& context, TKVNLocalDatabaseManager& database) {
  // The callbacks below capture this bare pointer, so the context must not be run after the
  // session is gone.
  TKVNLocalSessionManager* session = database.Session();
  context.SetDatabase(&database);
  context.OnProgress = [session](std::int32_t percent, bool& go_on) {
    // The session's answer is handed back through go_on, which is how a progress handler can ask
    // the run to stop.
    go_on = session->ForceProgressPercent(percent);
  };
  context.OnStatusMessage = [session](const std::string& text, bool flag) {
    // The qualified name selects the base class's version directly, bypassing any override in the
    // local session; the log callback does the same.
    session->TKVNSessionManager::StatusMessage(text, flag);
  };
  context.OnLogMessage = [session](const std::string& text) {
    session->TKVNSessionManager::LogMessage(text);
  };
}

TKVNLocalProcedureManager::TKVNLocalProcedureManager(
    TKVNLocalDatabaseManager& database, std::unique_ptr<TKVNRoutineProcedure> procedure)
    : database_(database), procedure_(std::move(procedure)) {
  ReportToSession(context_, database_);
  TKVNLocalSessionManager* session = database_.Session();
  session->Procedures.Add(this, false);
  database_.Procedures.AddExisting(this);
}

// Undoes the two registrations in reverse order. Both the database and its session must therefore
// outlive the procedure manager.
TKVNLocalProcedureManager::~TKVNLocalProcedureManager() {
  database_.Procedures.RemoveExisting(this);
  database_.Session()->Procedures.Remove(this, false);
}

std::unique_ptr<TKVNParamValues> TKVNLocalProcedureManager::CreateParams() {
  auto params = std::make_unique<TKVNReferencedParamValues>();
  TKVNParamValues& own = procedure_->Params();
  // Entries keep the procedure's own order, so position i in the returned list corresponds to
  // parameter i of the procedure.
  for (std::int32_t i = 0; i < own.Count(); ++i) params->Add(own.Value(i));
  return params;
}

TKVNCursor* TKVNLocalProcedureManager::Execute() {
  TKVNLocalSessionManager& session = *database_.Session();
  const std::string description = procedure_->Description();
  // Cleared first, so that a nested call, which conclude leaves untimed, reports 0 and not the
  // time of an earlier run.
  execution_time_ = 0;
  if (!Nested) {
    session.ReportExecutionStatus(kStatusStart, description, 0, false, 0, false);
    session.BeginProgress();
  }
  // The run's end, complete or not: progress closed, the time taken and the status with it.
  const auto conclude = [&](std::int32_t phase) {
    if (Nested) return;
    // Progress is closed before the elapsed time is read, so the figure stored and reported
    // belongs to the run that has just ended.
    session.EndProgress();
    execution_time_ = session.GetLastElapsed();
    session.ReportExecutionStatus(phase, description, 0, false, execution_time_, true);
  };
  std::unique_ptr<TKVNCursor> cursor;
  try {
    // Both settings are copied at every run, so changing Nested or DiscardResultCursor between two
    // calls of Execute takes effect on the next one.
    procedure_->DiscardResultCursor = DiscardResultCursor;
    procedure_->Callbacks = Nested ? nullptr : &context_;
    cursor = procedure_->Execute();
  } catch (...) {
    try {
      conclude(kStatusNotCompleted);
    } catch (...) {
      // A handler of the closing message failed; the procedure's own failure goes on.
    }
    // The inner handler has finished by now, so current_exception() is again the procedure's
    // failure and not that of the closing message.
    session.LogException(std::current_exception(), kOperationExecuteProcedure);
    throw;
  }
  // Stands outside the try so that a failing status handler does not lead to a second conclusion
  // with kStatusNotCompleted. The unique_ptr frees the cursor in that case.
  conclude(kStatusDone);
  return cursor.release();
}

TKVNScriptManager* TKVNLocalDatabaseManager::PrepareScript(const std::string& text) {
  return Logged(kOperationPrepareScript, [&]() -> TKVNScriptManager* {
    const std::string operation = OperationText("PREPARE SCRIPT %s", HidePasswordValues(text));
    RequireOpen(operation);
    auto script = std::make_unique<TKVNLocalScriptManager>(*this);
    script->Prepare(text);
    return script.release();
  });
}

// ---- Transactions

std::vector<TKVNBaseTable*> TKVNLocalDatabaseManager::TransactionTables() const {
  // The result is a copy of the list's pointers, so callers can go on walking it whatever happens
  // to the catalog's list.
  std::vector<TKVNBaseTable*> tables;
  TKVNReferencedTables& list = *catalog_->DefaultSchema()->TransactionTables();
  for (std::int32_t i = 0; i < list.Count(); ++i) tables.push_back(list.GetTable(i));
  return tables;
}

// Compares counts only, which is enough while the list holds distinct base tables of the default
// schema. With 3 base tables, a list of A, A, B would also count 3, so duplicates must be removed
// before this is asked. A database without tables gives 0 == 0 and counts as covered.
bool TKVNLocalDatabaseManager::TransactionCoversDatabase() const {
  TKVNSchema& schema = *catalog_->DefaultSchema();
  return schema.TransactionTables()->Count() == schema.BaseTables()->Count();
}

// The timeout applies to each lock separately: three tables with 1000 ms may wait up to 3000 ms in
// all. Either all the locks are held on return or, after an exception, those taken here have been
// released.
void TKVNLocalDatabaseManager::LockTransactionTables(std::uint8_t lock_kind,
                                                     std::int32_t timeout) {
  if (TransactionCoversDatabase()) {
    lock_manager_->LockObject(*database_, lock_kind, timeout);
    return;
  }
  const std::vector<TKVNBaseTable*> tables = TransactionTables();
  std::size_t locked = 0;
  try {
    for (; locked < tables.size(); ++locked)
      lock_manager_->LockObject(*tables[locked], lock_kind, timeout);
  } catch (...) {
    // locked is the number of locks obtained. If the table at index 2 fails, locked is 2 and the
    // loop releases index 1, then 0, leaving the failed one alone.
    while (locked > 0) {
      try {
        lock_manager_->UnlockObject(*tables[--locked], lock_kind);
      } catch (...) {
      }
    }
    throw;
  }
}

void TKVNLocalDatabaseManager::UnlockTransactionTables(std::uint8_t lock_kind) {
  // Goes by the lock actually held instead of asking TransactionCoversDatabase again, so the
  // release matches what was taken even if the number of base tables has changed since.
  if ((database_->LockHeld() & LockHeldBit(lock_kind)) != 0) {
    lock_manager_->UnlockObject(*database_, lock_kind);
    return;
  }
  const std::vector<TKVNBaseTable*> tables = TransactionTables();
  std::exception_ptr failure;
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
    // Skipping tables without this lock lets the method run after only part of the locks were
    // taken.
    if (((*table)->LockHeld() & LockHeldBit(lock_kind)) == 0) continue;
    try {
      lock_manager_->UnlockObject(**table, lock_kind);
    } catch (...) {
      // The first failure is remembered and the loop goes on, so one table's error does not leave
      // the remaining tables locked.
      if (failure == nullptr) failure = std::current_exception();
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);
}

void TKVNLocalDatabaseManager::ForEachTransactionManager(
    const std::function<void(TKVNTableManager&)>& action) {
  std::int32_t position = 0;
  TKVNSchemaObjectManager* manager = nullptr;
  while (table_managers_->FindNext(position, manager)) {
    auto* table = dynamic_cast<TKVNTableManager*>(manager);
    // Only open managers are walked, so a listed table that has not been opened is passed over. An
    // exception from action ends the walk at that table.
    if (table == nullptr || (table->BaseTable()->State() & 1) == 0) continue;
    action(*table);
  }
}

void TKVNLocalDatabaseManager::StartTransaction(const std::vector<std::string>& table_names,
                                                std::int32_t timeout) {
  Logged(kOperationStartTransaction, [&] {
    const std::string operation = OperationText("START TRANSACTION ON %s", database_->GetName());
    RequireOpen(operation);
    RequireNoTransaction(operation);
    CatalogReadScope read(*catalog_manager_);
    TKVNSchema& schema = *catalog_->DefaultSchema();
    TKVNReferencedTables& list = *schema.TransactionTables();
    // Starts from an empty list, since the tables are appended below and leftovers would be locked
    // as well.
    list.Clear();
    try {
      if (table_names.empty()) {
        for (std::int32_t i = 0; i < schema.BaseTables()->Count(); ++i)
          list.Add(schema.BaseTables()->Item(i));
      } else {
        for (const std::string& name : table_names)
          list.Add(catalog_->FindBaseTable(&schema, name, false, true, session_->CurrentUser()));
      }
      // The order set here is the order of locking. Naming tables 7, 2, 7 gives 2, 7, 7 and then
      // 2, 7, so table 2 is locked first and 7 once.
      list.SortByNumber();
      list.RemoveDuplicates();
      LockTransactionTables(kLockTransaction, timeout);
      // Set only after every lock is held, and before the managers start to queue changes.
      database_->SetBusyBit1();
      ForEachTransactionManager([](TKVNTableManager& table) { table.StartTransaction(true); });
    } catch (...) {
      // Separates the two kinds of failure. Before the transaction was marked,
      // LockTransactionTables has already returned its own locks and only the list needs clearing;
      // afterwards the managers are rolled back, the mark removed and the locks released. Errors
      // of this cleanup are dropped so that the original one reaches the caller.
      if (InTransaction()) {
        try {
          ForEachTransactionManager([](TKVNTableManager& table) { table.RollbackTransaction(); });
        } catch (...) {
        }
        database_->ClearBusyBit1();
        try {
          UnlockTransactionTables(kLockTransaction);
        } catch (...) {
        }
      }
      // Cleared last, because UnlockTransactionTables reads the list to find the tables to unlock.
      list.Clear();
      throw;
    }
  });
}

// Every step runs even when an earlier one fails, and the first failure is thrown at the end. By
// then the busy bit and the list are cleared, so a new transaction can be started.
void TKVNLocalDatabaseManager::EndTransaction() {
  std::exception_ptr failure;
  database_->ClearBusyBit1();
  try {
    UnlockTransactionTables(kLockTransaction);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (!session_->KeepTablesOpen) table_managers_->CloseUnused();
  } catch (...) {
    if (failure == nullptr) failure = std::current_exception();
  }
  // Must follow the unlocking, which takes its tables from this list.
  catalog_->DefaultSchema()->TransactionTables()->Clear();
  if (failure != nullptr) std::rethrow_exception(failure);
}

void TKVNLocalDatabaseManager::Commit(bool force_flush, bool keep_transaction) {
  Logged(kOperationCommit, [&] {
    const std::string operation = OperationText("COMMIT ON %s", database_->GetName());
    RequireOpen(operation);
    RequireTransaction(operation);
    const bool flush = force_flush || session_->ForceBufferFlush;
    // Taken on top of the transaction lock and held only while the changes are written. The
    // timeout of -1 means it waits without limit.
    LockTransactionTables(kLockWrite, -1);
    try {
      ForEachTransactionManager([&](TKVNTableManager& table) { table.CommitTransaction(flush); });
    } catch (...) {
      try {
        UnlockTransactionTables(kLockWrite);
      } catch (...) {
      }
      // EndTransaction is not reached, so the busy bit, the table list and the transaction lock
      // stay in place and the caller can still call Rollback.
      throw;
    }
    UnlockTransactionTables(kLockWrite);
    // Only the write locks have been released at this point; the transaction locks and the list
    // carry over into the continued transaction.
    if (keep_transaction) {
      // The next changes queue again until the next commit.
      ForEachTransactionManager([](TKVNTableManager& table) { table.StartTransaction(true); });
      return;
    }
    EndTransaction();
  });
}

void TKVNLocalDatabaseManager::Rollback() {
  Logged(kOperationRollback, [&] {
    const std::string operation = OperationText("ROLLBACK ON %s", database_->GetName());
    RequireOpen(operation);
    RequireTransaction(operation);
    // A failed table rollback is held back until EndTransaction has run; otherwise the locks and
    // the busy bit would outlive the transaction. When both steps fail, the rollback's error is
    // the one thrown.
    std::exception_ptr failure;
    try {
      ForEachTransactionManager([](TKVNTableManager& table) { table.RollbackTransaction(); });
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      EndTransaction();
    } catch (...) {
      if (failure == nullptr) failure = std::current_exception();
    }
    if (failure != nullptr) std::rethrow_exception(failure);
  });
}

}  // namespace kvn
