// A published table's change records: built for each row change and appended to its log,
// copied out of the log into an update file, and replayed from an update file into the table.
//
// A change record (integers little-endian, a string an int32 length and its bytes):
//   origin count i32 | origin ids: count strings, the last the id of the table that logged it
//   operation i32 (1 insert, 2 update, 3 delete) | timestamp i64
//   update and delete: key count i32, per primary-key column: name, type i32, sub-type i32,
//                      the value the row held before the change in its stream form
//   insert and update: value count i32, per column: name, type i32, sub-type i32, value
//
// Records come back from update files of other databases: every count and length is held
// against the bytes left in the record before it is used.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/storage/published_updates_file.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

constexpr std::int32_t kRecordInsert = 1;
constexpr std::int32_t kRecordUpdate = 2;
constexpr std::int32_t kRecordDelete = 3;
// The fewest bytes a column entry takes: an empty name, the two type codes and a null byte.
constexpr std::int32_t kSmallestEntry = 4 + 4 + 4 + 1;
// The largest record an update file may hold, stored or inflated.
constexpr std::int32_t kMaxUpdateRecordSize = 256 * 1024 * 1024;

// Reads a change record, refusing any field that runs past the record's end.
class RecordReader {
 public:
  RecordReader(TKVNMemoryStream& record, TKVNTableManager& table)
      : record_(record), table_(table) {}

  std::int32_t Int32() {
    Need(4);
    return record_.ReadInt32();
  }
  std::int64_t Int64() {
    Need(8);
    return record_.ReadInt64();
  }
  std::string Text() {
    const std::int32_t length = Int32();
    if (length < 0) Refuse();
    Need(length);
    return record_.ReadStringFixed(length);
  }
  // A count of entries of at least entry_size bytes each.
  std::int32_t Count(std::int32_t entry_size) {
    const std::int32_t count = Int32();
    if (count < 0 || count > record_.GetRemaining() / entry_size) Refuse();
    return count;
  }
  void Value(TKVNValue& value) {
    Need(1);
    value.LoadFromStream(record_);
  }
  [[noreturn]] void Refuse() {
    table_.RaiseLoadUpdatesError(
        FormatText("Error reading the %s %s from the update file",
                   {table_.TableKindName(), table_.TableName()}));
  }

 private:
  void Need(std::int32_t bytes) {
    if (record_.GetRemaining() < bytes) Refuse();
  }
  TKVNMemoryStream& record_;
  TKVNTableManager& table_;
};

std::int32_t PrimaryIndexOf(const TKVNBaseTable& table) {
  const TKVNIndexes& indexes = *table.Indexes();
  for (std::int32_t i = 0; i < indexes.Count(); ++i)
    if (indexes.GetIndex(i)->IndexType() == kIndexTypePrimaryKey) return i;
  return -1;
}

void WriteEntry(TKVNMemoryStream& record, TKVNColumn& column, TKVNValue& value) {
  const std::string name = column.GetName();
  record.WriteInt32(static_cast<std::int32_t>(name.size()));
  record.WriteBuffer(name.data(), static_cast<std::int32_t>(name.size()));
  record.WriteInt32(column.DataType());
  record.WriteInt32(column.SubType());
  value.SaveToStream(record);
}

}  // namespace

void TKVNTableManager::RaiseSaveUpdatesError(const std::string& message) {
  throw EKVNException(1304, FormatText("Error saving updates for the %s %s (%s)",
                                       {"database",
                                        DatabaseManager()->GetDatabase().GetDatabaseName(),
                                        message}));
}

void TKVNTableManager::RaiseLoadUpdatesError(const std::string& message) {
  throw EKVNException(1305, FormatText("Error loading the updates for the %s %s (%s)",
                                       {"database",
                                        DatabaseManager()->GetDatabase().GetDatabaseName(),
                                        message}));
}

void TKVNTableManager::BuildLoggedUpdate(TKVNRowValues& row, std::int32_t row_number,
                                         std::int32_t operation, TKVNMemoryStream& record) {
  record.Clear();
  if (publish_ == nullptr || !base_table_->Published() || !update_logging_) return;
  const std::int32_t origins =
      loading_ids_ != nullptr ? static_cast<std::int32_t>(loading_ids_->size()) : 0;
  record.WriteInt32(origins + 1);
  auto write_text = [&](const std::string& text) {
    record.WriteInt32(static_cast<std::int32_t>(text.size()));
    record.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
  };
  for (std::int32_t i = 0; i < origins; ++i) write_text((*loading_ids_)[static_cast<std::size_t>(i)]);
  write_text(base_table_->PublishID());
  record.WriteInt32(operation == kCheckInsert   ? kRecordInsert
                    : operation == kCheckUpdate ? kRecordUpdate
                                                : kRecordDelete);
  const std::int64_t timestamp = DatabaseManager()->NextUniqueTimestamp();
  publish_->SetLastLogged(timestamp);
  record.WriteInt64(timestamp);
  TKVNColumns& columns = *base_table_->Columns();
  if (operation != kCheckInsert) {
    const std::int32_t primary = PrimaryIndexOf(*base_table_);
    TKVNIndex* index = primary >= 0 ? base_table_->Indexes()->GetIndex(primary) : nullptr;
    const std::int32_t parts = index != nullptr ? index->Columns()->Count() : 0;
    std::unique_ptr<TKVNRowsetRow> stored = CreateRowBuffer();
    TKVNRowsetRowValues stored_values(this);
    if (parts > 0) LoadRowInto(row_number, *stored, stored_values, false);
    record.WriteInt32(parts);
    for (std::int32_t i = 0; i < parts; ++i) {
      TKVNColumn* column = index->Columns()->GetIndexColumn(i)->FindColumn();
      if (column == nullptr) RaiseMetadataError("The primary key names a column the table lacks");
      WriteEntry(record, *column, *stored_values.Value(column->Position()));
    }
  }
  if (operation == kCheckDelete) return;
  const std::int64_t count_at = record.GetPosition();
  record.WriteInt32(0);
  std::int32_t count = 0;
  const bool every_column = base_table_->PublishMode() == 1;
  for (std::int32_t i = 0; i < columns.Count(); ++i) {
    auto* column = static_cast<TKVNColumn*>(columns.Item(i));
    if (column->Hidden()) continue;
    TKVNRowValue& value = *row.RowValue(column->Position());
    if (!every_column && !value.Modified()) continue;
    WriteEntry(record, *column, value);
    ++count;
  }
  const std::int64_t end = record.GetPosition();
  record.SetPosition(count_at);
  record.WriteInt32(count);
  record.SetPosition(end);
}

void TKVNTableManager::LogRowChange(TKVNRowValues& row, std::int32_t row_number,
                                    std::int32_t operation, TKVNMemoryStream* built) {
  TKVNMemoryStream own;
  TKVNMemoryStream& record = built != nullptr ? *built : own;
  try {
    if (built == nullptr) BuildLoggedUpdate(row, row_number, operation, record);
    if (record.GetSize() > 0) WriteLoggedUpdate(record, base_table_->PublishCompression());
  } catch (...) {
    record.Clear();
    throw;
  }
  record.Clear();
}

std::int64_t TKVNTableManager::GetPublishFileSize() {
  if (publish_ == nullptr || !base_table_->Published()) return 0;
  return static_cast<std::int64_t>(publish_->GetBlockSize()) * publish_->GetBlockCount();
}

void TKVNTableManager::ForEachLoggedUpdate(
    const std::function<void(std::int32_t blocks)>& visit) {
  if (publish_ == nullptr || !base_table_->Published())
    RaiseSaveUpdatesError(
        FormatText("The %s %s is not published", {TableKindName(), TableName()}));
  try {
    const std::int32_t count = publish_->GetBlockCount();
    for (std::int32_t block = 1; block <= count;) {
      const std::int32_t first = block;
      ReadLoggedUpdate(block, *update_stream_, base_table_->PublishCompression() > 0);
      if (update_stream_->GetSize() == 0) break;
      visit(std::max(block, first + 1) - first);
    }
  } catch (const EKVNException& error) {
    update_stream_->Clear();
    compression_stream_->Clear();
    if (error.ErrorCode() == 1304) throw;
    RaiseSaveUpdatesError(FormatText("Unknown error occurred with the %s %s (%s)",
                                     {TableKindName(), TableName(), error.ErrorMsg()}));
  }
  update_stream_->Clear();
}

bool TKVNTableManager::SaveUpdates(TKVNStream& target, std::int64_t& bytes_done,
                                   std::int32_t level, std::int64_t total,
                                   const std::function<bool(std::int32_t)>& progress) {
  bool go_on = true;
  const std::int64_t block_size = publish_ != nullptr ? publish_->GetBlockSize() : 0;
  ForEachLoggedUpdate([&](std::int32_t blocks) {
    TKVNMemoryStream* written = update_stream_.get();
    if (level > 0) {
      compression_->SetLevel(level);
      update_stream_->SetPosition(0);
      compression_stream_->Clear();
      compression_->Compress(*update_stream_, *compression_stream_);
      written = compression_stream_.get();
    }
    const auto size = static_cast<std::int32_t>(written->GetSize());
    if (target.WriteInteger(size) != 4 || target.WriteBuffer(written->GetMemory(), size) != size)
      RaiseSaveUpdatesError(FormatText("Error writing the %s %s to the update file",
                                       {TableKindName(), TableName()}));
    compression_stream_->Clear();
    bytes_done += block_size * blocks;
    go_on = progress(total > 0 ? static_cast<std::int32_t>(bytes_done * 100 / total) : 100);
  });
  return go_on;
}

void TKVNTableManager::CopyLoggedUpdatesToStream(TKVNStream& target) {
  TKVNTableRead read(*this);
  std::int64_t written = 0;
  ForEachLoggedUpdate([&](std::int32_t) {
    const auto size = static_cast<std::int32_t>(update_stream_->GetSize());
    if (written + size + 4 > std::numeric_limits<std::int32_t>::max() ||
        target.WriteInteger(size) != 4 ||
        target.WriteBuffer(update_stream_->GetMemory(), size) != size)
      RaiseSaveUpdatesError(FormatText("Error writing the %s %s to the update file",
                                       {TableKindName(), TableName()}));
    written += size + 4;
  });
}

std::int32_t TKVNTableManager::CountLoggedUpdates() {
  TKVNTableRead read(*this);
  std::int32_t count = 0;
  ForEachLoggedUpdate([&](std::int32_t) { ++count; });
  return count;
}

void TKVNTableManager::ClearPublishLog() {
  if (publish_ == nullptr || !base_table_->Published()) return;
  ObjectLock write(*this, kLockWrite);
  publish_->ResetFile();
  publish_->WriteHeader(true);
}

void TKVNTableManager::RequirePrimaryKey() {
  if (PrimaryIndexOf(*base_table_) < 0)
    RaiseLoadUpdatesError(FormatText("No primary key constraint present in the %s %s",
                                     {TableKindName(), TableName()}));
}

void TKVNTableManager::ApplyUpdateRecord(TKVNMemoryStream& record, bool ignore_missing_rows) {
  record.SetPosition(0);
  RecordReader reader(record, *this);
  std::vector<std::string> origins;
  const std::int32_t origin_count = reader.Count(4);
  if (origin_count < 1) reader.Refuse();
  for (std::int32_t i = 0; i < origin_count; ++i) origins.push_back(reader.Text());
  // The change went through this table already, here or around a chain of databases.
  if (std::find(origins.begin(), origins.end(), base_table_->PublishID()) != origins.end() &&
      !base_table_->PublishID().empty())
    return;
  const std::int32_t operation = reader.Int32();
  if (operation < kRecordInsert || operation > kRecordDelete) reader.Refuse();
  reader.Int64();

  const std::int32_t primary = PrimaryIndexOf(*base_table_);
  if (primary < 0) RequirePrimaryKey();
  std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
  TKVNRowsetRowValues values(this);
  values.BindRow(buffer.get());
  for (std::int32_t i = 0; i < values.Count(); ++i) values.Value(i)->SetIsNull(true);
  TKVNColumns& columns = *base_table_->Columns();
  // One section of entries into the row values: an entry whose column the table lacks is
  // read and dropped, one of another data type refused.
  auto read_section = [&](TKVNRowValues& target) {
    const std::int32_t count = reader.Count(kSmallestEntry);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::string name = reader.Text();
      const std::int32_t data_type = reader.Int32();
      const std::int32_t sub_type = reader.Int32();
      TKVNColumn* column = nullptr;
      for (std::int32_t c = 0; c < columns.Count() && column == nullptr; ++c) {
        auto* candidate = static_cast<TKVNColumn*>(columns.Item(c));
        if (!candidate->Hidden() && candidate->MatchesName(name)) column = candidate;
      }
      if (data_type < kTypeCharacter || data_type > kTypeDayTimeInterval) reader.Refuse();
      if (column == nullptr) {
        TKVNContainedValue passed_over;
        passed_over.SetDataType(data_type);
        passed_over.SetSubType(sub_type);
        reader.Value(passed_over);
        continue;
      }
      if (column->DataType() != data_type)
        RaiseLoadUpdatesError(FormatText(
            "Invalid or mismatched metadata for the %s %s in the %s %s in the update file",
            {"column", column->GetName(), TableKindName(), TableName()}));
      reader.Value(*target.Value(column->Position()));
      target.RowValue(column->Position())->SetModified(true);
    }
  };

  TKVNEvaluatorContext& context = *EvaluatorContext();
  struct LoadingScope {
    TKVNTableManager& table;
    TKVNEvaluatorContext& context;
    bool was_loading;
    ~LoadingScope() {
      table.loading_ids_ = nullptr;
      context.LoadingUpdates = was_loading;
    }
  } loading{*this, context, context.LoadingUpdates};
  loading_ids_ = &origins;
  context.LoadingUpdates = true;

  // The record's first section: the new row's values of an insert, the key of an update or
  // a delete. The LOAD triggers see it as the old row and the row being written as the new.
  TKVNRowsetRowValues key(this);
  std::unique_ptr<TKVNRowsetRow> key_buffer = CreateRowBuffer();
  key.BindRow(key_buffer.get());
  for (std::int32_t i = 0; i < key.Count(); ++i) key.Value(i)->SetIsNull(true);
  read_section(key);
  const std::int64_t after_first_section = record.GetPosition();
  const std::uint8_t trigger_operation = operation == kRecordInsert   ? kOperationInsert
                                         : operation == kRecordUpdate ? kOperationUpdate
                                                                      : kOperationDelete;
  std::unique_ptr<TKVNRowsetRow> found = CreateRowBuffer();
  // Each pass reads the record again from after its first section; an insert starts from a
  // row of NULLs.
  const auto start_pass = [&] {
    record.SetPosition(after_first_section);
    if (operation != kRecordInsert) return;
    buffer = CreateRowBuffer();
    values.BindRow(buffer.get());
    for (std::int32_t i = 0; i < values.Count(); ++i) values.Value(i)->SetIsNull(true);
  };
  const auto change = [&] {
    std::int32_t update_counter = 0;
    std::int32_t row_number = 0;
    std::int32_t row_version = 0;
    if (operation == kRecordInsert) {
      for (std::int32_t i = 0; i < key.Count(); ++i) {
        if (!key.RowValue(i)->Modified()) continue;
        values.Value(i)->Assign(*key.Value(i));
        values.RowValue(i)->SetModified(true);
      }
      InsertRow(values, row_number, false, update_counter, row_version);
      return true;
    }
    // The row the key values name: loaded into the row values, which then take the new values
    // over it.
    if (!FindRowByKey(*found, key, false, primary)) {
      if (operation == kRecordUpdate && !ignore_missing_rows)
        RaiseLoadUpdatesError(
            FormatText("No row found in the %s %s with the primary key values of %s",
                       {TableKindName(), TableName(), KeyValuesToText(primary)}));
      return false;
    }
    row_number = IndexNavigator(primary).GetCurrentRow();
    LoadRowInto(row_number, *buffer, values, true);
    row_version = buffer->GetVersion();
    update_counter = GetUpdateCounter();
    if (operation == kRecordUpdate) {
      read_section(values);
      UpdateRow(nullptr, values, update_counter, row_version, row_number);
    } else {
      DeleteRow(nullptr, values, update_counter, row_version, row_number);
    }
    return true;
  };
  RunLoadChange(trigger_operation, &key, &values, start_pass, change);
}

void TKVNTableManager::ApplyUpdateRecordSafe(TKVNMemoryStream& record, bool ignore_missing_rows) {
  try {
    ApplyUpdateRecord(record, ignore_missing_rows);
  } catch (const EKVNException& error) {
    if (error.ErrorCode() == 1305) throw;
    RaiseLoadUpdatesError(FormatText("Unknown error occurred with the %s %s (%s)",
                                     {TableKindName(), TableName(), error.ErrorMsg()}));
  }
}

void TKVNTableManager::LoadUpdatesFromStream(TKVNStream& source, bool ignore_missing_rows,
                                             std::int64_t total) {
  const auto refuse = [&] {
    RaiseLoadUpdatesError(FormatText("Error reading the %s %s from the update file",
                                     {TableKindName(), TableName()}));
  };
  // Not the update stream: a published table builds the change it logs there while the
  // record is still being read.
  TKVNMemoryStream record;
  std::int64_t consumed = 0;
  while (consumed < total) {
    std::int32_t size = 0;
    if (total - consumed < 4 || source.ReadInteger(size) != 4 || size < 0 ||
        size > total - consumed - 4 || size > kMaxUpdateRecordSize)
      refuse();
    if (size > 0) {
      record.Clear();
      record.SetSizeForOverwrite(size);
      if (source.ReadBuffer(record.GetMemory(), size) != size) refuse();
      ApplyUpdateRecordSafe(record, ignore_missing_rows);
    }
    consumed += static_cast<std::int64_t>(size) + 4;
  }
}

}  // namespace kvn
