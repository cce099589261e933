#include "dbengine/query/local/cached_changes.h"

#include <string>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/value.h"

namespace kvn {

std::vector<std::int32_t> PrimaryKeyPositions(TKVNCursor& cursor) {
  std::vector<std::int32_t> positions;
  for (const TKVNCursorIndex& index : cursor.Indexes()) {
    if ((index.Type & ~kCaseInsensitiveBit) != kIndexPrimaryKey) continue;
    for (const TKVNCursorIndexColumn& column : index.Columns)
      positions.push_back(cursor.TableColumns().IndexOfID(column.ColumnID));
    break;
  }
  return positions;
}

bool IsUsableRowKey(const std::vector<std::int32_t>& key) {
  return key.size() > 1 || (key.size() == 1 && key[0] > 0);
}

void CopyTableValues(TKVNCursorRow& source, TKVNCursorRow& target, TKVNRowLayout& target_layout) {
  const std::int32_t count = target_layout.ColumnCount();
  for (std::int32_t p = 1; p < count; ++p) {
    const TKVNColumnLayout& column = *target_layout.GetColumn(p);
    if (column.Computed() || column.ReadOnly()) continue;
    target.RowValues().Value(p)->Assign(*source.RowValues().Value(p));
  }
}

namespace {

// The cursor on the row whose primary key equals the key of the given row; false when it has
// none.
bool LocateByKey(TKVNCursor& cursor, const std::vector<std::int32_t>& key, TKVNCursorRow& row,
                 TKVNCursorRow& probe) {
  for (cursor.FirstRow(); !cursor.GetEOF(); cursor.NextAcceptedRow()) {
    cursor.GetCurrentRow(probe, false);
    bool equal = true;
    for (std::int32_t p : key) {
      const std::int32_t collation = cursor.TableColumns().GetColumn(p)->Collation();
      if (probe.RowValues().Value(p)->Compare(*row.RowValues().Value(p), 0, collation, false) !=
          0) {
        equal = false;
        break;
      }
    }
    if (equal) return true;
  }
  return false;
}

std::string KeyText(TKVNCursorRow& row, const std::vector<std::int32_t>& key) {
  std::string text;
  for (std::int32_t p : key) {
    if (!text.empty()) text += ", ";
    TKVNValue& value = *row.RowValues().Value(p);
    text += value.IsNull() ? "NULL" : value.AsString();
  }
  return text;
}

}  // namespace

void ApplyCachedChanges(TKVNCursor& cursor, const std::vector<TKVNCachedChange>& changes) {
  const std::vector<std::int32_t> key = PrimaryKeyPositions(cursor);
  std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
  std::unique_ptr<TKVNCursorRow> probe = cursor.CreateRow();
  for (const TKVNCachedChange& change : changes) {
    if (change.Operation == kChangeInsert) {
      cursor.InitializeRow(*row);
      CopyTableValues(*change.After, *row, cursor.TableColumns());
      cursor.InsertRow(*row);
      continue;
    }
    if (!LocateByKey(cursor, key, *change.Before, *probe)) {
      // A row deleted meanwhile needs no delete.
      if (change.Operation == kChangeDelete) continue;
      throw EKVNException(1305, FormatText("No row found in the %s %s with the primary key "
                                           "values of %s",
                                           {"table", cursor.Name(), KeyText(*change.Before, key)}));
    }
    // Fetched for editing as the dataset layer fetches: the row it stands on, then locked
    // or checked by the session's protocol.
    cursor.GetCurrentRow(*row, false);
    cursor.GetCurrentRow(*row, true);
    if (change.Operation == kChangeUpdate) {
      CopyTableValues(*change.After, *row, cursor.TableColumns());
      cursor.UpdateRow(*row);
    } else {
      cursor.DeleteRow(*row);
    }
  }
}

namespace {

void SaveChangedRow(TKVNCursorRow& row, bool with_blobs, TKVNMemoryStream& target) {
  row.SaveToStreamEx(target, true);
  TKVNRowValues& values = row.RowValues();
  std::vector<std::int32_t> blobs;
  if (with_blobs) {
    for (std::int32_t column : values.Columns()->BlobColumns())
      if (values.Columns()->GetColumn(column)->DataType() == kTypeLargeObject &&
          !values.Value(column)->IsNull())
        blobs.push_back(column);
  }
  target.WriteInt32(static_cast<std::int32_t>(blobs.size()));
  for (std::int32_t column : blobs) {
    values.RowValue(column)->LoadBlob();
    TKVNMemoryStream* data = values.RowValue(column)->GetRowBlobStream();
    const auto length = static_cast<std::int32_t>(data != nullptr ? data->GetSize() : 0);
    target.WriteInt32(column);
    target.WriteInt32(length);
    if (length > 0) target.WriteBuffer(data->GetMemory(), length);
  }
}

}  // namespace

void SaveCachedChanges(const std::vector<TKVNCachedChange>& changes, TKVNMemoryStream& target) {
  target.WriteInt32(static_cast<std::int32_t>(changes.size()));
  for (const TKVNCachedChange& change : changes) {
    target.WriteByte(static_cast<std::uint8_t>(change.Operation));
    if (change.Before) SaveChangedRow(*change.Before, false, target);
    if (change.After) SaveChangedRow(*change.After, true, target);
  }
}

}  // namespace kvn
