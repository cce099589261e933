// The cursor stream: the rows of a cursor in a binary form that another cursor over a table with
// the same column names inserts again. Chunks of a 32-bit length and that many bytes: the
// engine's signature digest and version, then the column names, then whole rows in the value
// stream form, about 64 KB to a chunk. A reader refuses a stream signed by another engine and
// any chunk cut short, and then inserts none of its rows.
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/stream.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

// A row chunk is closed as soon as it outgrows this after a row.
constexpr std::int32_t kStreamChunkBytes = 65536;
// The longest chunk a reader takes.
constexpr std::int32_t kStreamMaxChunkBytes = 262144;
// 2.05 as a currency image.
constexpr std::int64_t kStreamEngineVersion = 20500;

constexpr const char* kStreamWriteFailed = "The stream data could not be written";
constexpr const char* kStreamTruncated = "The stream data is truncated or invalid";

// The table columns a stream carries: every one but the row identity of a result table, which
// the inserting table gives anew.
std::vector<std::int32_t> StreamColumns(TKVNRowLayout& columns) {
  std::vector<std::int32_t> listed;
  for (std::int32_t c = 0; c < columns.ColumnCount(); ++c)
    if (!EqualsIgnoreCase(columns.GetColumn(c)->Name(), kRowIDColumnName)) listed.push_back(c);
  return listed;
}

// Whether the row of the listed columns' value forms lies whole in what remains of the chunk;
// a writer never splits a row.
bool RowFits(const TKVNMemoryStream& chunk, TKVNRowLayout& columns,
             const std::vector<std::int32_t>& listed) {
  const std::uint8_t* bytes = chunk.GetMemory();
  std::int64_t at = chunk.GetPosition();
  const std::int64_t end = chunk.GetSize();
  for (std::int32_t c : listed) {
    if (at + 1 > end) return false;
    if (bytes[at++] != 0) continue;  // NULL: the flag alone
    std::int64_t width = 0;
    switch (columns.GetColumn(c)->DataType()) {
      case kTypeCharacter:
      case kTypeBytes:
      case kTypeLargeObject: {
        if (at + 4 > end) return false;
        std::int32_t length = 0;
        std::memcpy(&length, bytes + at, 4);
        width = 4 + (length > 0 ? length : 0);
        break;
      }
      case kTypeBoolean: width = 1; break;
      case kTypeSmallInt: width = 2; break;
      case kTypeInteger:
      case kTypeDate:
      case kTypeTime:
      case kTypeYearMonthInterval: width = 4; break;
      default: width = 8; break;
    }
    at += width;
    if (at > end) return false;
  }
  return true;
}

}  // namespace

void TKVNLocalCursor::SaveToStream(TKVNStream& target, bool with_length) {
  Logged(241, [&] {
    TKVNMemoryStream chunk;
    chunk.SetCapacity(kStreamChunkBytes + 4096);
    std::int64_t length_at = 0;
    std::int64_t total = 0;
    if (with_length) {
      length_at = target.GetPosition();
      if (target.WriteInteger(0) != 4) RaiseStreamError(kStreamWriteFailed);
    }
    auto write_chunk = [&] {
      const auto size = static_cast<std::int32_t>(chunk.GetSize());
      if (target.WriteInteger(size) != 4 ||
          (size > 0 && target.WriteBuffer(chunk.GetMemory(), size) != size))
        RaiseStreamError(kStreamWriteFailed);
      total += size + 4;
      chunk.Clear();
    };

    table_.SignatureDigest().SaveToStream(chunk);
    chunk.WriteInt64(kStreamEngineVersion);
    write_chunk();
    TKVNRowLayout& columns = TableColumns();
    const std::vector<std::int32_t> listed = StreamColumns(columns);
    chunk.WriteInt32(static_cast<std::int32_t>(listed.size()));
    for (std::int32_t c : listed)
      chunk.WriteString(columns.GetColumn(c)->Name(), 0, false);
    write_chunk();

    std::unique_ptr<TKVNCursorRow> row = CreateRow();
    FirstRow();
    while (!GetEOF()) {
      GetCurrentRow(*row, false);
      for (std::int32_t c : listed) row->RowValues().Value(c)->SaveToStream(chunk);
      if (chunk.GetSize() > kStreamChunkBytes) write_chunk();
      NextAcceptedRow();
    }
    if (chunk.GetSize() > 0) write_chunk();

    if (with_length) {
      const std::int64_t end = target.GetPosition();
      target.SetPosition(length_at);
      if (target.WriteInteger(static_cast<std::int32_t>(total)) != 4)
        RaiseStreamError(kStreamWriteFailed);
      target.SetPosition(end);
    }
    SkipRejectedRows(1);
  });
}

void TKVNLocalCursor::LoadFromStream(TKVNStream& source, std::int32_t size) {
  Logged(240, [&] {
    std::int64_t limit = size;
    if (limit <= 0) limit = source.GetSize() - source.GetPosition();
    CheckReadOnly();
    RunBulkChange([&] {
      std::int64_t consumed = 0;
      TKVNMemoryStream chunk;
      // Reads the next chunk into the buffer; false at the end of the stream. A chunk cut
      // short or with a length out of bounds is refused, whichever chunk it is: rows taken
      // from a damaged stream could be wrong rows.
      auto read_chunk = [&](bool header) {
        chunk.Clear();
        if (consumed >= limit) {
          if (header) RaiseStreamError(kStreamTruncated);
          return false;
        }
        std::int32_t length = 0;
        if (source.ReadInteger(length) != 4 || length < 0 || length > kStreamMaxChunkBytes ||
            consumed + 4 + length > limit)
          RaiseStreamError(kStreamTruncated);
        chunk.SetSize(length);
        chunk.SetPosition(0);
        if (length > 0 && source.ReadBuffer(chunk.GetMemory(), length) != length)
          RaiseStreamError(kStreamTruncated);
        consumed += static_cast<std::int64_t>(length) + 4;
        return true;
      };

      read_chunk(true);
      if (chunk.GetRemaining() < TKVNDigest::kDigestSize + 8) RaiseStreamError(kStreamTruncated);
      TKVNDigest digest;
      digest.LoadFromStream(chunk);
      if (!digest.IsEqual(table_.SignatureDigest()) &&
          !digest.IsEqual(table_.DefaultSignatureDigest()))
        RaiseStreamError("The stream signature is invalid");
      chunk.ReadInt64();  // the writer's version: any is read

      read_chunk(true);
      if (chunk.GetRemaining() < 4) RaiseStreamError(kStreamTruncated);
      const std::int32_t count = chunk.ReadInt32();
      // Every name takes at least its length.
      if (count < 1) RaiseStreamError("The stream column count is invalid");
      if (count > chunk.GetRemaining() / 4) RaiseStreamError(kStreamTruncated);
      TKVNRowLayout& columns = TableColumns();
      std::vector<std::int32_t> listed;
      for (std::int32_t i = 0; i < count; ++i) {
        if (chunk.GetRemaining() < 4) RaiseStreamError(kStreamTruncated);
        const std::int32_t name_length = chunk.ReadInt32();
        if (name_length < 0 || name_length > chunk.GetRemaining())
          RaiseStreamError(kStreamTruncated);
        chunk.SetPosition(chunk.GetPosition() - 4);
        const std::string name = chunk.ReadString(false);
        std::int32_t found = -1;
        for (std::int32_t c = 0; c < columns.ColumnCount() && found < 0; ++c)
          if (EqualsIgnoreCase(columns.GetColumn(c)->Name(), name)) found = c;
        if (found < 0)
          throw EKVNException(401, FormatText("The %s %s does not exist", {"column", name}));
        listed.push_back(found);
      }

      std::unique_ptr<TKVNCursorRow> row = CreateRow();
      while (read_chunk(false)) {
        while (chunk.GetRemaining() > 0) {
          if (!RowFits(chunk, columns, listed)) RaiseStreamError(kStreamTruncated);
          InitializeRow(*row);
          for (std::int32_t c : listed) row->RowValues().Value(c)->LoadFromStream(chunk);
          InsertRow(*row);
        }
      }
      ReadScope scope(*this);
      SyncWithTable(true);
      Resynchronise();
    });
    SkipRejectedRows(1);
  });
}

}  // namespace kvn
