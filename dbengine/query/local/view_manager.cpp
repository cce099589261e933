// Open views and routines: the view's query executor and the forwarding of row operations to
// the table manager behind the view's result; the binding of routine bodies.
#include "dbengine/query/local/view_manager.h"

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/query/local_evaluator.h"

namespace kvn {

// ---- TKVNViewManager

TKVNViewManager::TKVNViewManager(TKVNObjectManagerHost* database_manager, TKVNView* view)
    : TKVNVirtualTableManager(database_manager, view), view_(view) {}

TKVNViewManager::~TKVNViewManager() {
  try {
    query_.reset();
    bound_query_.reset();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

// The view's query needs the local evaluator. The cast also gives null for a session with no
// evaluator, so both cases end in an exception that names the view.
TKVNLocalExprEvaluator& TKVNViewManager::LocalEvaluator() {
  auto* evaluator = dynamic_cast<TKVNLocalExprEvaluator*>(Evaluator());
  if (evaluator == nullptr)
    throw EKVNException(kErrorNoQueryServices,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {"view", view_->Name(), "The session has no local evaluator"}));
  return *evaluator;
}

// Prepares the view, picks or binds its query's tree and makes the executor, which Activate later
// prepares. The view's own Prepare stands outside the try block, so a failure there runs none of
// the undoing below.
void TKVNViewManager::OpenFiles() {
  view_->Prepare();
  try {
    TKVNLocalExprEvaluator& evaluator = LocalEvaluator();
    TKVNContextScope scope(evaluator, *EvaluatorContext());
    TKVNExprToken* tree = view_->Definition()->Tree;
    if (!view_->IsDerivedTableView()) {
      // The catalog's tree stays as stored (unbound); the query runs from a bound copy.
      bound_query_ = std::make_unique<TKVNCatalogQuery>(nullptr);
      // The view's own catalog is used if it is a TKVNCatalog, otherwise that of the context's
      // current database. Both the catalog and the text must be in place before Prepare.
      auto* catalog = dynamic_cast<TKVNCatalog*>(view_->Catalog());
      TKVNDatabaseServices* database = EvaluatorContext()->CurrentDatabase;
      if (catalog == nullptr && database != nullptr)
        catalog = database->GetCatalog();
      bound_query_->SetCatalog(catalog);
      bound_query_->SetText(view_->Definition()->SQLText());
      bound_query_->Prepare();
      tree = bound_query_->Tree;
    }
    // For a derived table view this is the definition's own tree, otherwise the bound copy's, so
    // in the second case bound_query_ must outlive query_.
    query_ = std::make_unique<TKVNViewQueryManager>(evaluator, *view_, tree);
    query_->RequestSensitive = true;
    query_->Constrained = view_->WithCheck();
  } catch (...) {
    query_.reset();
    bound_query_.reset();
    view_->Unprepare();
    throw;
  }
}

// Needs a successful OpenFiles, as query_ is used without a check. Finding no stored table is no
// error here: base_table_ is then null and Base throws at the first row operation.
void TKVNViewManager::Activate() {
  TKVNContextScope scope(LocalEvaluator(), *EvaluatorContext());
  query_->Prepare();
  query_->PrepareResult(true);
  // Through views over views down to the table that holds the rows.
  TKVNVirtualTableManager* table = query_->ResultTable;
  // For view A over view B over table T, the first pass goes from B to T, and T, not being a view,
  // ends the loop. A nested view without an executor gives null, which ends it too.
  while (auto* view = dynamic_cast<TKVNViewManager*>(table))
    table = view->QueryManager() != nullptr ? view->QueryManager()->ResultTable : nullptr;
  base_table_ = dynamic_cast<TKVNTableManager*>(table);
}

// The pointer is dropped before the result table closes, so no row operation can reach a closed
// table through it. The executor stays until CloseFiles and may already be missing, hence the
// check.
void TKVNViewManager::Deactivate() {
  base_table_ = nullptr;
  if (query_ != nullptr) query_->CloseResultTable();
}

void TKVNViewManager::CloseFiles() {
  // The executor goes before the tree whose values it ran on.
  query_.reset();
  // Only the bound copy is unprepared here. A derived table view has none, and its definition's
  // tree is left as it is.
  if (bound_query_ != nullptr && bound_query_->Tree != nullptr)
    LocalEvaluator().Unprepare(bound_query_->Tree);
  bound_query_.reset();
  view_->Unprepare();
}

// Runs the view's query for a cursor the caller owns. A local cursor also counts as a user of the
// view until ReleaseView is called; any other kind is returned without that count.
std::unique_ptr<TKVNCursor> TKVNViewManager::OpenCursor(const std::string& name, bool read_only,
                                                        bool indexed, bool /*exclusive*/) {
  TKVNCursor* made = nullptr;
  {
    TKVNContextScope scope(LocalEvaluator(), *EvaluatorContext());
    bool executed = false;
    query_->Execute(true, name, read_only || view_->ReadOnly(), indexed, made, executed, false);
  }
  std::unique_ptr<TKVNCursor> cursor(made);
  if (auto* local = dynamic_cast<TKVNLocalCursor*>(cursor.get())) {
    local->PushLevel();
    // Counted as a user before it is recorded: the cursor releases what it recorded.
    Open(false);
    try {
      local->AddReferencedView(this);
    } catch (...) {
      // The cursor has not recorded the view and so will not release it; the use counted by Open
      // is given back here.
      Close(false, true);
      throw;
    }
  }
  return cursor;
}

std::string TKVNViewManager::ViewName() const { return view_->Name(); }

void TKVNViewManager::ReleaseView() { Close(false, true); }

// The row operations forwarded below go through this check. base_table_ is set only from Activate
// to Deactivate, and only if the chain of views ends in a TKVNTableManager; otherwise the caller
// gets an exception instead of a null reference.
TKVNTableManager& TKVNViewManager::Base() {
  if (base_table_ == nullptr)
    throw EKVNException(kErrorQuery,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {"view", view_->Name(), "The view has no rows to work on"}));
  return *base_table_;
}

TKVNRowsetManager* TKVNViewManager::GetRowsManager() { return Base().GetRowsManager(); }
TKVNIndexManager* TKVNViewManager::GetIndexManager() { return Base().GetIndexManager(); }
TKVNBlobManager* TKVNViewManager::GetBlobManager() { return Base().GetBlobManager(); }
TKVNPublishedUpdatesManager* TKVNViewManager::GetPublishManager() {
  return Base().GetPublishManager();
}
// Counts and sizes come straight from the stored table's manager; the view's query is not applied
// to them, so its selection does not lower the row count.
std::int32_t TKVNViewManager::GetRowCount() { return Base().GetRowCount(); }
std::int32_t TKVNViewManager::GetBlockCount() { return Base().GetBlockCount(); }
std::int32_t TKVNViewManager::GetRowSize() { return Base().GetRowSize(); }
std::int32_t TKVNViewManager::GetUpdateCounter() { return Base().GetUpdateCounter(); }
std::int32_t TKVNViewManager::GetRowCacheCount() { return Base().GetRowCacheCount(); }
bool TKVNViewManager::IsEncrypted() { return Base().IsEncrypted(); }
TKVNColumns* TKVNViewManager::GetColumns() { return Base().GetColumns(); }
TKVNIndexes* TKVNViewManager::GetIndexes() { return Base().GetIndexes(); }

// row_number, update_counter and row_version are references handed on, so what the base manager
// writes to them reaches the caller. Of these numbers, updates and deletes return only the counter
// that way and take row_version by value.
void TKVNViewManager::InsertRowData(TKVNRowValues& row, std::int32_t& row_number, bool copying,
                                    std::int32_t& update_counter, std::int32_t& row_version) {
  Base().InsertRowData(row, row_number, copying, update_counter, row_version);
}
void TKVNViewManager::UpdateRowData(TKVNRowValues& row, std::int32_t row_number,
                                    std::int32_t& update_counter, std::int32_t row_version) {
  Base().UpdateRowData(row, row_number, update_counter, row_version);
}
void TKVNViewManager::DeleteRowData(TKVNRowValues& row, std::int32_t row_number,
                                    std::int32_t& update_counter, std::int32_t row_version) {
  Base().DeleteRowData(row, row_number, update_counter, row_version);
}
bool TKVNViewManager::RefreshIfChanged(bool system_table) {
  return Base().RefreshIfChanged(system_table);
}
// Base is looked up at each call, so a bulk update begun here must be ended or cancelled before
// Deactivate; after it these calls throw.
void TKVNViewManager::BeginBulkUpdate() { Base().BeginBulkUpdate(); }
void TKVNViewManager::FlushBulkUpdate() { Base().FlushBulkUpdate(); }
void TKVNViewManager::EndBulkUpdate() { Base().EndBulkUpdate(); }
void TKVNViewManager::CancelBulkUpdate() { Base().CancelBulkUpdate(); }
void TKVNViewManager::FlushHeaders() { Base().FlushHeaders(); }
void TKVNViewManager::CheckRowStatus(std::int32_t row_number, std::int32_t row_version,
                                     bool detect_changes, bool skip_change_check,
                                     std::int32_t update_counter) {
  Base().CheckRowStatus(row_number, row_version, detect_changes, skip_change_check,
                        update_counter);
}
bool TKVNViewManager::LockRow(TKVNCursor* cursor, std::int32_t row_number,
                              std::int32_t lock_value, bool detect_changes,
                              bool skip_change_check, std::int32_t update_counter,
                              std::int32_t row_version) {
  return Base().LockRow(cursor, row_number, lock_value, detect_changes, skip_change_check,
                        update_counter, row_version);
}
void TKVNViewManager::CheckRowVisible(std::int32_t row_number, std::int32_t expected_row_number) {
  Base().CheckRowVisible(row_number, expected_row_number);
}
void TKVNViewManager::UnlockRow(std::int32_t row_number) { Base().UnlockRow(row_number); }
void TKVNViewManager::UnlockAllRows() { Base().UnlockAllRows(); }
std::unique_ptr<TKVNRowsetRow> TKVNViewManager::CreateRowBuffer() {
  return Base().CreateRowBuffer();
}
TKVNRowsetRow* TKVNViewManager::GetRow(std::int32_t row_number, bool read_ahead) {
  return Base().GetRow(row_number, read_ahead);
}
void TKVNViewManager::ReleaseRow(TKVNRowsetRow* row) { Base().ReleaseRow(row); }
bool TKVNViewManager::AddIndex(std::int32_t index_number, bool skip_build) {
  return Base().AddIndex(index_number, skip_build);
}
void TKVNViewManager::DropIndex(std::int32_t index_number) { Base().DropIndex(index_number); }
bool TKVNViewManager::BuildIndex(std::int32_t index_number) {
  return Base().BuildIndex(index_number);
}
void TKVNViewManager::RestoreIndexFile() { Base().RestoreIndexFile(); }
bool TKVNViewManager::RemoveIndex(std::int32_t index_number, bool keep_copy) {
  return Base().RemoveIndex(index_number, keep_copy);
}
// The inherited version runs first, so an exception from it leaves the stored rows untouched by
// this call; the result returned is the base manager's.
bool TKVNViewManager::EmptyTable(bool skip_checks) {
  TKVNVirtualTableManager::EmptyTable(skip_checks);
  return Base().EmptyTable(skip_checks);
}
void TKVNViewManager::ReadBlob(std::int32_t owner_version, std::int32_t first_block,
                               bool decompress, TKVNMemoryStream& target) {
  Base().ReadBlob(owner_version, first_block, decompress, target);
}
void TKVNViewManager::WriteBlob(std::int32_t owner_version, std::int32_t& first_block,
                                std::int32_t& stored_size, std::int32_t compression_level,
                                TKVNMemoryStream& source) {
  Base().WriteBlob(owner_version, first_block, stored_size, compression_level, source);
}
void TKVNViewManager::ReadLoggedUpdate(std::int32_t& block_number, TKVNMemoryStream& target,
                                       bool decompress) {
  Base().ReadLoggedUpdate(block_number, target, decompress);
}
void TKVNViewManager::WriteLoggedUpdate(TKVNMemoryStream& stream,
                                        std::int32_t compression_level) {
  Base().WriteLoggedUpdate(stream, compression_level);
}

// ---- TKVNRoutineManager

TKVNRoutineManager::TKVNRoutineManager(TKVNObjectManagerHost* database_manager,
                                       TKVNRoutine* routine)
    : TKVNSchemaObjectManager(database_manager, routine), routine_(routine) {}

TKVNRoutineManager::~TKVNRoutineManager() = default;

// Null for a body that is not bound, even when the catalog holds its tree: before OpenFiles, after
// CloseFiles and for external routines.
TKVNExprToken* TKVNRoutineManager::BodyTree() const {
  return body_bound_ && routine_->Body() != nullptr ? routine_->Body()->Tree : nullptr;
}

void TKVNRoutineManager::OpenFiles() {
  // Bodies are bound with the rights of the system, whoever calls first.
  TKVNSessionServices& session = DatabaseManager()->GetSession();
  session.PushCurrentUser(kSystemUserName);
  // The guard pops the user on every way out, early returns and exceptions included. It is made
  // after the push, so a push that throws is not popped.
  struct PopUser {
    TKVNSessionServices& session;
    ~PopUser() { session.PopCurrentUser(); }
  } pop{session};
  routine_->Prepare();
  if (routine_->Implementation() == kRoutineExternal) {
    try {
      routine_->OpenExternal();
    } catch (...) {
      routine_->Unprepare();
      throw;
    }
    return;
  }
  TKVNExprToken* tree = routine_->Body() != nullptr ? routine_->Body()->Tree : nullptr;
  if (tree == nullptr) return;
  try {
    TKVNContextScope scope(*Evaluator(), *EvaluatorContext());
    Evaluator()->Prepare(tree);
    // Set only once Prepare has returned, so a tree whose binding failed is never offered by
    // BodyTree or unprepared by CloseFiles.
    body_bound_ = true;
  } catch (...) {
    routine_->Unprepare();
    throw;
  }
}

void TKVNRoutineManager::CloseFiles() {
  if (body_bound_) {
    // Cleared first, so that if Unprepare throws, BodyTree no longer gives out the tree and a
    // second close does not unprepare it again.
    body_bound_ = false;
    if (TKVNExprToken* tree = routine_->Body() != nullptr ? routine_->Body()->Tree : nullptr)
      Evaluator()->Unprepare(tree);
  }
  if (routine_->Implementation() == kRoutineExternal) routine_->CloseExternal();
  routine_->Unprepare();
}

// ---- The lists

std::unique_ptr<TKVNSchemaObjectManager> TKVNViewManagers::CreateManager(
    TKVNObjectManagerHost* database_manager, TKVNPrivilegedConfigObject* catalog_object) {
  // The cast is unchecked: this list may be given only catalog objects that are views.
  return std::make_unique<TKVNViewManager>(database_manager, static_cast<TKVNView*>(catalog_object));
}

std::unique_ptr<TKVNSchemaObjectManager> TKVNRoutineManagers::CreateManager(
    TKVNObjectManagerHost* database_manager, TKVNPrivilegedConfigObject* catalog_object) {
  // As for views, the object must really be a TKVNRoutine, since the cast does not check it.
  return std::make_unique<TKVNRoutineManager>(database_manager,
                                              static_cast<TKVNRoutine*>(catalog_object));
}

}  // namespace kvn
