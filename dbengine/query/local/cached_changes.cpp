/*
 * Finds the primary key in a cursor's index list, judges whether it can identify rows, and copies
 * column values between rows.
 */
#include "dbengine/query/local/cached_changes.h"

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/value.h"

namespace kvn {

std::vector<std::int32_t> PrimaryKeyPositions(TKVNCursor& cursor) {
  std::vector<std::int32_t> positions;
  for (const TKVNCursorIndex& index : cursor.Indexes()) {
    // The case-insensitive bit is masked off, so a primary key matches with or without it.
    if ((index.Type & ~kCaseInsensitiveBit) != kIndexPrimaryKey) continue;
    for (const TKVNCursorIndexColumn& column : index.Columns)
      positions.push_back(cursor.TableColumns().IndexOfID(column.ColumnID));
    break;
  }
  return positions;
}

bool IsUsableRowKey(const std::vector<std::int32_t>& key) {
  // Position 0 is the row id: {} and {0} fail, {3} and {0, 3} pass.
  return key.size() > 1 || (key.size() == 1 && key[0] > 0);
}

void CopyTableValues(TKVNCursorRow& source, TKVNCursorRow& target, TKVNRowLayout& target_layout) {
  const std::int32_t count = target_layout.ColumnCount();
  // Positions come from the target's layout, so the source's columns must line up with them.
  for (std::int32_t p = 1; p < count; ++p) {
    const TKVNColumnLayout& column = *target_layout.GetColumn(p);
    if (column.Computed() || column.ReadOnly()) continue;
    target.RowValues().Value(p)->Assign(*source.RowValues().Value(p));
  }
}

}  // namespace kvn
