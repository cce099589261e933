// The rows of one fill of an information table: a buffer bound to the table, reset to all NULL
// for every row, with the hidden row id counted from 1, and the columns set by name.
#ifndef DBENGINE_SESSION_INFORMATION_TABLE_ROWS_H
#define DBENGINE_SESSION_INFORMATION_TABLE_ROWS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/value.h"
#include "dbengine/storage/rows_file.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

class TKVNInformationTableRows {
 public:
  explicit TKVNInformationTableRows(TKVNTableManager& table)
      : table_(table), buffer_(table.CreateRowBuffer()), values_(&table) {
    values_.BindRow(buffer_.get());
  }

  void Begin() {
    values_.SetAllNull();
    values_.Value(0)->SetAsInteger(++row_id_);
  }
  TKVNValue& operator[](const char* column) {
    TKVNColumn* found = table_.BaseTable()->Columns()->FindColumn(column, true);
    return *values_.Value(found->Position());
  }
  void Text(const char* column, const std::string& text) { (*this)[column].SetAsString(text); }
  // Only a text that is set; an empty one stays NULL.
  void TextIfSet(const char* column, const std::string& text) {
    if (!text.empty()) Text(column, text);
  }
  void Integer(const char* column, std::int32_t value) { (*this)[column].SetAsInteger(value); }
  void Big(const char* column, std::int64_t value) { (*this)[column].SetAsLargeInt(value); }
  void Boolean(const char* column, bool value) { (*this)[column].SetAsBoolean(value); }
  // Only a time that is set; 0 stays NULL.
  void Timestamp(const char* column, std::int64_t value) {
    if (value != 0) (*this)[column].SetAsTimestamp(value);
  }
  void Post() {
    std::int32_t row_number = 0;
    std::int32_t update_counter = 0;
    std::int32_t row_version = 0;
    // The data step of an insert: the privilege checks of the storage read the logged-in
    // user, not the System user the fill runs as, and the tables have no triggers.
    table_.InsertRowData(values_, row_number, false, update_counter, row_version);
  }

 private:
  TKVNTableManager& table_;
  std::unique_ptr<TKVNRowsetRow> buffer_;
  TKVNRowsetRowValues values_;
  std::int32_t row_id_ = 0;
};

// Empties the table and writes its rows anew in one bulk update, cancelled when fill throws.
inline void RefillInformationTable(TKVNTableManager& table,
                                   const std::function<void(TKVNInformationTableRows&)>& fill) {
  table.BeginBulkUpdate();
  try {
    table.EmptyTable(true);
    TKVNInformationTableRows rows(table);
    fill(rows);
    table.EndBulkUpdate();
  } catch (...) {
    try {
      table.CancelBulkUpdate();
    } catch (...) {
      // The fill's own failure is the one to report.
    }
    throw;
  }
}

}  // namespace kvn

#endif  // DBENGINE_SESSION_INFORMATION_TABLE_ROWS_H
