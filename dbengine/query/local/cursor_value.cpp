/*
 * Ties a table reference to a live cursor. OpenOrRefresh gets database and cursor from the source
 * and fills a row buffer, which GetReferencedValue then reads, so a read before the first open
 * ends in CheckOpen's error. A failed open or the destructor gives everything back.
 */
#include "dbengine/query/local/cursor_value.h"

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

TKVNCursorValue::TKVNCursorValue(TKVNLocalExprEvaluator& evaluator,
                                 TKVNExprToken& table_reference, TKVNTableCursorSource& source)
    : evaluator_(evaluator), reference_(table_reference), source_(source) {}

TKVNCursorValue::~TKVNCursorValue() {
  // Row and cursor go before the database closes; left to member destruction, they would outlive
  // that call.
  row_.reset();
  cursor_.reset();
  if (database_ != nullptr) {
    try {
      database_->Close();
    } catch (...) {
      // A destructor cannot report; the database's use ends either way.
    }
  }
}

void TKVNCursorValue::OpenOrRefresh() {
  if (cursor_) {
    cursor_->Refresh();
  } else {
    // Outside the try, since a failure here leaves no database to close.
    TKVNDatabaseServices& database = source_.OpenDatabase(reference_.DatabaseName);
    try {
      cursor_ = source_.OpenTableCursor(database, reference_.SchemaName, reference_.Name);
      if (!cursor_) throw EKVNException(1000, "The table's cursor could not be opened");
      row_ = cursor_->CreateRow();
    } catch (...) {
      row_.reset();
      cursor_.reset();
      database.Close();
      throw;
    }
    // Recorded only once cursor and row both exist; until then the handler above does the closing,
    // so the destructor cannot close a second time.
    database_ = &database;
    // As a value it is its first column.
    if (!cursor_->Columns().empty()) {
      TKVNColumnLayout& first =
          *cursor_->TableColumns().GetColumn(cursor_->TableColumnOf(cursor_->Columns().front()));
      SetDataType(first.DataType());
      SetSubType(first.SubType());
      SetScale(first.Scale());
      SetCollation(first.Collation());
    }
  }
  cursor_->FirstRow();
  cursor_->GetCurrentRow(*row_, false);
}

void TKVNCursorValue::CheckOpen() {
  // The cursor is never held without its row after an open, so this test covers both.
  if (cursor_) return;
  const std::string& name =
      reference_.CorrelationName.empty() ? reference_.Name : reference_.CorrelationName;
  throw EKVNException(1000, FormatText("An error occurred with the cursor %s at line %s and "
                                       "column %s (%s)",
                                       {name, std::to_string(reference_.Line),
                                        std::to_string(reference_.Column),
                                        "An attempt was made to access a closed cursor"}));
}

TKVNValue& TKVNCursorValue::GetReferencedValue() {
  CheckOpen();
  const std::vector<TKVNCursorColumn>& columns = cursor_->Columns();
  if (columns.empty()) throw EKVNException(1000, "The cursor has no columns");
  // Row values are indexed by table column, hence the mapping from the cursor's own first column.
  return *row_->RowValues().Value(cursor_->TableColumnOf(columns.front()));
}

}  // namespace kvn
