// The value of a FROM entry: the cursor on its table, or on the result of its view or derived
// table, opened on first evaluation and refreshed on the later ones.
#include <typeinfo>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/local/view_manager.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {

namespace {

// Turns a FROM entry into a cursor and keeps it usable from one evaluation to the next.
// OpenOrRefresh is the driver: the first call runs Open, which finds the catalog object and takes
// one of three ways, for a stored view, a derived table or a base table. Both kinds of view get
// their cursor at once from RunView, while a base table only sets cursor_due_, so that
// ReadInIndexOrder can still pick an index before MakeTableCursor builds the cursor. Open also
// takes a hold on the database, which its own catch block or the destructor gives back.
constexpr std::int32_t kErrorCursor = 1000;

}  // namespace

// The exact class is tested first, so the class tree is searched only for other classes; null
// falls through to dynamic_cast, which answers null.
TKVNCursorValue* AsCursorValue(TKVNValue* value) {
  if (value != nullptr && typeid(*value) == typeid(TKVNTableCursorValue))
    return static_cast<TKVNTableCursorValue*>(value);
  return dynamic_cast<TKVNCursorValue*>(value);
}

TKVNTableCursorValue* AsTableCursorValue(TKVNValue* value) {
  if (value != nullptr && typeid(*value) == typeid(TKVNTableCursorValue))
    return static_cast<TKVNTableCursorValue*>(value);
  return dynamic_cast<TKVNTableCursorValue*>(value);
}

TKVNLocalCursor* AsLocalCursor(TKVNCursor* cursor) {
  if (cursor != nullptr && typeid(*cursor) == typeid(TKVNIndexedLocalCursor))
    return static_cast<TKVNIndexedLocalCursor*>(cursor);
  // typeid matches the exact class only, so an indexed cursor would not pass this test although it
  // converts to TKVNLocalCursor.
  if (cursor != nullptr && typeid(*cursor) == typeid(TKVNLocalCursor))
    return static_cast<TKVNLocalCursor*>(cursor);
  return dynamic_cast<TKVNLocalCursor*>(cursor);
}

TKVNTableCursorValue::TKVNTableCursorValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& entry)
    : evaluator_(evaluator), entry_(entry) {}

TKVNTableCursorValue::~TKVNTableCursorValue() {
  try {
    cursor_due_ = false;
    // The cursor goes first, since it was built over the table or view query released after it.
    cursor_.reset();
    view_query_.reset();
    // For a derived table table_ is the view query's ResultTable, not something opened here;
    // base_table_open_ is then false and Close is skipped.
    if (table_ != nullptr && base_table_open_) table_->Close(false, true);
    table_ = nullptr;
    view_manager_ = nullptr;
    if (database_ != nullptr) {
      if (TKVNQueryServices* services = database_->QueryServices()) services->ReleaseDatabase();
      database_ = nullptr;
    }
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

// A cursor that is due but not yet made counts as open.
void TKVNTableCursorValue::CheckOpen() {
  if (cursor_ != nullptr || cursor_due_) return;
  throw EKVNException(
      kErrorCursor,
      FormatText("An error occurred with the cursor %s at line %s and column %s (%s)",
                 {entry_.Name, IntToText(entry_.Line), IntToText(entry_.Column),
                  "An attempt was made to access a closed cursor"}));
}

void TKVNTableCursorValue::Open() {
  TKVNEvaluatorContext* context = evaluator_.Context();
  TKVNDatabaseServices* current = context != nullptr ? context->CurrentDatabase : nullptr;
  TKVNQueryServices& services = QueryServicesOf(current);
  TKVNDatabaseServices* database = nullptr;
  if (!entry_.DatabaseName.empty()) {
    database = services.OpenDatabase(entry_.DatabaseName);
  } else {
    services.UseDatabase();
    database = current;
  }
  database_ = database;
  // From here on the database is held, so every failure must release it. A throw from OpenDatabase
  // or UseDatabase happens before database_ is set, and the destructor then releases nothing.
  try {
    TKVNQueryServices& home = QueryServicesOf(database);
    auto* catalog = dynamic_cast<TKVNCatalog*>(database->GetCatalog());
    auto* object = dynamic_cast<TKVNVirtualTable*>(entry_.CatalogObject);
    // The name is looked up only when the entry carries no usable catalog object already.
    if (object == nullptr && catalog != nullptr)
      object = catalog->FindQueryTable(catalog->GetSchemaOf(&entry_, true), entry_.Name, true,
                                       true, nullptr);
    if (object == nullptr)
      throw EKVNException(401, FormatText("The %s %s does not exist", {"table or view", entry_.Name}));
    // A base table is no view, and is told so without searching its class tree.
    auto* view = object->IsBaseTable() ? nullptr : dynamic_cast<TKVNView*>(object);
    if (view != nullptr && !view->IsDerivedTableView()) {
      view_manager_ = dynamic_cast<TKVNViewManager*>(home.ViewManagers().OpenObject(view, kLockShared));
      table_ = view_manager_;
      // Set for a stored view too: it marks that table_ came from OpenObject and has to be closed.
      base_table_open_ = true;
      RunView();
    } else if (view != nullptr) {
      view->Prepare();
      view_query_ =
          std::make_unique<TKVNViewQueryManager>(evaluator_, *view, view->Definition()->Tree);
      // An updateable view's columns are its table's: its rows come from a live cursor there.
      view_query_->RequestSensitive = view->Updateable();
      view_query_->Prepare();
      RunView();
      // Taken only after RunView has executed the query.
      table_ = view_query_->ResultTable;
      if (view_query_->Sensitive != view->Updateable())
        throw EKVNException(kErrorQuery,
                            FormatText("An error occurred with the %s %s (%s)",
                                       {"view", view->Name(),
                                        "The view's rows cannot be read in its column order"}));
    } else {
      auto* base = static_cast<TKVNBaseTable*>(object);
      auto* manager =
          dynamic_cast<TKVNTableManager*>(home.TableManagers().OpenObject(base, kLockShared));
      table_ = manager;
      base_table_open_ = true;
      // No cursor yet: the index may still be chosen, and MakeTableCursor does the rest.
      cursor_due_ = manager != nullptr;
    }
  } catch (...) {
    cursor_due_ = false;
    cursor_.reset();
    view_query_.reset();
    if (table_ != nullptr && base_table_open_) table_->Close(false, true);
    // This flag and the pointers are cleared so that the destructor does not close the table or
    // release the database a second time.
    base_table_open_ = false;
    table_ = nullptr;
    view_manager_ = nullptr;
    QueryServicesOf(database).ReleaseDatabase();
    database_ = nullptr;
    throw;
  }
}

// Null for a base table, which is how OpenOrRefresh tells a view to run again from a cursor to
// refresh.
TKVNQueryManager* TKVNTableCursorValue::ViewQuery() const {
  if (view_manager_ != nullptr) return view_manager_->QueryManager();
  return view_query_.get();
}

namespace {

// The target of an INSERT, UPDATE or DELETE: its view's rows are changed through the cursor.
bool IsChangeTarget(const TKVNExprToken& entry) {
  // Climbs exactly three levels, from entry to FROM list to query to statement, so only an entry
  // of the statement's own query qualifies.
  const TKVNExprToken* from = entry.Parent();
  const TKVNExprToken* query = from != nullptr ? from->Parent() : nullptr;
  const TKVNExprToken* statement = query != nullptr ? query->Parent() : nullptr;
  return statement != nullptr && statement->Kind == kKindStatement &&
         (statement->Code == kStmtInsert || statement->Code == kStmtUpdate ||
          statement->Code == kStmtDelete);
}

}  // namespace

void TKVNTableCursorValue::RunView() {
  // The cursor of the previous run is dropped before the query is run again.
  cursor_.reset();
  if (view_manager_ != nullptr) {
    cursor_ = view_manager_->OpenCursor(entry_.Name, !IsChangeTarget(entry_), false, false);
    return;
  }
  TKVNCursor* cursor = nullptr;
  bool executed = false;
  view_query_->Execute(true, entry_.Name, true, false, cursor, executed, false);
  // Execute hands the cursor back as a raw pointer; cursor_ owns it from here.
  cursor_.reset(cursor);
}

// Answers whether the rows will come in the order of this index. Views refuse. Before the cursor
// exists the last request wins; afterwards the order is fixed, so with index 2 in use, asking for
// 2 gives true and for 3 false.
bool TKVNTableCursorValue::ReadInIndexOrder(std::int32_t index) {
  if (view_manager_ != nullptr || view_query_ != nullptr) return false;
  if (cursor_ != nullptr) return ordered_index_ == index;
  ordered_index_ = index;
  return true;
}

void TKVNTableCursorValue::MakeTableCursor() {
  // Valid only while cursor_due_ is set, which Open does just for a base table with a non-null
  // manager.
  auto* manager = static_cast<TKVNTableManager*>(table_);
  // The statement reads the entry's rows by table column position: the cursor columns a
  // client would see are not built.
  if (ordered_index_ >= 0) {
    auto ordered = std::make_unique<TKVNIndexedLocalCursor>(*manager, evaluator_, entry_.Name,
                                                            false, false, false);
    // Must precede ReadFirstRow below, so that the first row read is the first in index order.
    ordered->SetActiveIndex(ordered_index_);
    cursor_ = std::move(ordered);
  } else {
    cursor_ = std::make_unique<TKVNLocalCursor>(*manager, evaluator_, entry_.Name, false, false,
                                                false);
  }
  cursor_due_ = false;
  ReadFirstRow();
}

void TKVNTableCursorValue::OpenOrRefresh() {
  if (cursor_due_) return;  // the cursor, once made, starts fresh on the first row
  if (cursor_ == nullptr) {
    Open();
    // A base table's first row is read by MakeTableCursor instead.
    if (cursor_due_) return;
  } else if (ViewQuery() != nullptr) {
    // A view's query is executed again, which replaces the cursor; only a base table's cursor is
    // refreshed in place.
    RunView();
  } else {
    cursor_->Refresh();
  }
  ReadFirstRow();
}

void TKVNTableCursorValue::ReadFirstRow() {
  if (cursor_ == nullptr) return;
  cursor_->FirstRow();
  if (cursor_->CurrentRow != nullptr) {
    // With no rows the current row is cleared, so that values of an earlier evaluation are not
    // read as this one's.
    if (cursor_->GetEOF())
      cursor_->CurrentRow->Clear();
    else
      cursor_->GetCurrentRow(*cursor_->CurrentRow, false);
  }
}

}  // namespace kvn
