// The rows kind of the table file: its header counters, row blocks and their allocation, the
// insert, update and delete of rows, the walk in physical order, row locks and the structural
// verification. A damaged file never makes a walk loop or read past the blocks the file holds:
// free-list walks remember what they visited, and a row number is used only once it has been
// checked against the block count.
#include "dbengine/storage/rows_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/numeric_routines.h"
#include "platform/core/byte_order.h"

namespace kvn {
namespace {

// "__RowID" is the first column: its has-value byte follows the row header.
constexpr std::int32_t kRowIDOffset = kRowHeaderSize + 1;

// The row's column bytes, after the block header, as row values assigned to the block copy them.
void CopyRowBytes(const TKVNMemoryStream& from, TKVNRowsetRow& block) {
  const std::int64_t n = std::min(block.Bytes().GetSize(), from.GetSize()) - kRowHeaderSize;
  if (n > 0)
    std::memmove(block.Data() + kRowHeaderSize, from.GetMemory() + kRowHeaderSize,
                 static_cast<std::size_t>(n));
}

// counter + step, restarting at step instead of passing the largest counter.
std::int32_t StepCounter(std::int32_t& counter, std::int32_t step) {
  if (step > 0 && counter > kMaxCounter - step) {
    counter = step;
    return counter;
  }
  return IncWrap(counter, step);
}

}  // namespace

std::int32_t StartingIdentityCounter(std::int32_t seed, std::int32_t increment) {
  if (seed == 0) return 0;
  const std::int64_t before = std::int64_t{seed} - increment;
  if (before < std::numeric_limits<std::int32_t>::min() || before > kMaxCounter) return seed;
  return static_cast<std::int32_t>(before);
}

// ---------------------------------------------------------------------------------------------
// TKVNRowsetRow

void TKVNRowsetRow::StoreFields(std::uint8_t* target) const {
  // The whole row header, as ReadFields takes it back: the link, the state byte, then
  // version, update counter and reserved, the numbers little-endian 32-bit.
  pw::StoreLE(target, GetLink());
  target[4] = state_;
  pw::StoreLE(target + 5, version_);
  pw::StoreLE(target + 9, update_counter_);
  pw::StoreLE(target + 13, reserved_);
}

void TKVNRowsetRow::WriteFields(TKVNMemoryStream& bytes) {
  // A cached block's bytes hold the header already: it is stored there as the write would.
  const std::int64_t at = bytes.GetPosition();
  if (at >= 0 && at + kRowHeaderSize <= bytes.GetSize()) {
    StoreFields(bytes.GetMemory() + at);
    bytes.SetPosition(at + kRowHeaderSize);
  } else {
    std::array<std::uint8_t, kRowHeaderSize> fields;
    StoreFields(fields.data());
    bytes.WriteBuffer(fields.data(), static_cast<std::int32_t>(fields.size()));
  }
  MarkWritten();
}

void TKVNRowsetRow::WriteRowTo(std::uint8_t* target, std::int32_t size) {
  // WriteTo with the header stored straight at the start of the bytes, which a row's bytes
  // always have room for; bytes too short for it go the general way.
  TKVNMemoryStream& bytes = Bytes();
  if (bytes.GetSize() < kRowHeaderSize) {
    WriteTo(target, size);
    return;
  }
  StoreFields(bytes.GetMemory());
  bytes.SetPosition(kRowHeaderSize);
  MarkWritten();
  CopyBytesTo(target, size);
}

void TKVNRowsetRow::ReadFields(TKVNMemoryStream& bytes) {
  TKVNTableFileBuffer::ReadFields(bytes);
  state_ = bytes.ReadByte();
  version_ = bytes.ReadInt32();
  update_counter_ = bytes.ReadInt32();
  reserved_ = bytes.ReadInt32();
}

void TKVNRowsetRow::Reset() {
  TKVNTableFileBuffer::Reset();
  version_ = 0;
  update_counter_ = 0;
  reserved_ = 0;
  state_ = state_ == kRowDeleted ? kRowTaken : kRowLive;
}

void TKVNRowsetRow::Clear() {
  ResetToUnnumbered();
  state_ = kRowLive;
  std::memset(Data(), 0, static_cast<std::size_t>(Bytes().GetSize()));
}

bool TKVNRowsetRow::SameRow(const TKVNRowsetRow& other) const {
  return Equals(other) && state_ == other.state_ && version_ == other.version_ &&
         update_counter_ == other.update_counter_ && reserved_ == other.reserved_;
}

std::int32_t TKVNRowsetRow::IncUpdateCounter() {
  IncWrapByOne(update_counter_);
  MarkChanged();
  return update_counter_;
}

std::int32_t TKVNRowsetRow::GetRowID() {
  if (Bytes().GetSize() < kRowIDOffset + 4) return 0;
  std::int32_t id = 0;
  std::memcpy(&id, Data() + kRowIDOffset, 4);
  return id;
}

// ---------------------------------------------------------------------------------------------
// TKVNRowsetRowValues

TKVNRowsetRowValues::TKVNRowsetRowValues(TKVNRowsetTable* table)
    : TKVNRowValues(&table->RowColumns()), table_(table) {
  CreateValues();
}

void TKVNRowsetRowValues::BindRow(TKVNRowsetRow* row) {
  row_ = row;
  blob_owner_ = row != nullptr ? row->GetVersion() : 0;
  SetRowBuffer(row != nullptr ? &row->Bytes() : nullptr);
}

void TKVNRowsetRowValues::ReadBlob(std::int32_t block, TKVNMemoryStream& target, bool compressed) {
  table_->ReadBlob(blob_owner_, block, compressed, target);
}

void TKVNRowsetRowValues::WriteBlob(bool, std::int32_t& block, std::int32_t& size,
                                    std::int32_t compression_level, TKVNMemoryStream& source) {
  table_->WriteBlob(blob_owner_, block, size, compression_level, source);
}

void TKVNRowsetRowValues::EvaluateExpr(TKVNExpr* expression, TKVNValue& result) {
  table_->EvaluateExpr(*this, expression, result);
}

// ---------------------------------------------------------------------------------------------
// TKVNRowsetManager: sizes and header

TKVNRowsetManager::TKVNRowsetManager(TKVNRowsetTable* table)
    : TKVNTableFileManager(table), table_(table) {}

TKVNRowsetManager::~TKVNRowsetManager() { CloseOnDestroy(); }

std::string TKVNRowsetManager::GetExtension() const {
  return table_->FileExtension(TKVNTableFileKind::Rows);
}

void TKVNRowsetManager::CheckFileSize() {
  // A new block below one already found to fit fits too, without asking the table and the
  // file manager for the sizes again.
  if (GetNextBlock() <= blocks_that_fit_) return;
  const std::int64_t start = GetDataStart();
  const std::int64_t block_size = GetBlockSize();
  const std::int64_t most = table_->FileManager().MaxRowFileSize();
  if (start + block_size * GetNextBlock() > most)
    throw EKVNException(407,
                        FormatText("The %s %s is full (%s)",
                                   {table_->TableKindName(), table_->TableName(), GetFileName()}));
  if (block_size > 0)
    blocks_that_fit_ = static_cast<std::int32_t>(std::min<std::int64_t>(
        (most - start) / block_size, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t TKVNRowsetManager::GetColumnCount() const { return table_->RowColumns().ColumnCount(); }

std::int32_t TKVNRowsetManager::GetHeaderSize() const {
  if (header_size_ == 0)
    header_size_ = RoundUpToMultiple(kRowsBaseHeaderSize + 4 * GetColumnCount(), 8);
  return header_size_;
}

std::int32_t TKVNRowsetManager::GetBlockSize() const {
  if (block_size_ == 0) block_size_ = table_->BlockSize(TKVNTableFileKind::Rows);
  return block_size_;
}

std::int32_t TKVNRowsetManager::GetCacheBlockCount() const {
  return std::max(table_->BufferSize(TKVNTableFileKind::Rows) / std::max(GetBlockSize(), 1),
                  kRowsMinCacheBlocks);
}

// Forced inline into both makers of row buffers: a new block of a file being filled takes one.
[[gnu::always_inline]] inline std::unique_ptr<TKVNRowsetRow> TKVNRowsetManager::MakeRow(
    const TKVNMemoryStream* row) {
  // A row block never changes size in the cache: its bytes come with the buffer. The buffers
  // come in runs (see TKVNBufferRuns::RunCount), whose size is worked out only when one
  // starts. A row's buffer is its block's size (the rows file keeps the base's
  // GetBufferSize), known once the first block was made.
  const std::int32_t size = block_size_ != 0 ? block_size_ : GetBufferSize();
  const auto count = [&] { return TKVNBufferRuns::RunCount(size, GetCachedBlockCount()); };
  if (row == nullptr)
    return TKVNTableFileBuffer::MakeWithBytes<TKVNRowsetRow>(this, size, buffer_runs_, count,
                                                             &TKVNBufferRuns::Clear);
  // The bytes the row copy of a new block (CopyRowBytes) leaves zeroed are zeroed, the rest
  // copied as it copies them: the block comes out as that copy makes it, without clearing
  // first what the copy writes over.
  return TKVNTableFileBuffer::MakeWithBytes<TKVNRowsetRow>(
      this, size, buffer_runs_, count, [row](std::uint8_t* bytes, std::size_t n, bool zeroed) {
        const auto header = static_cast<std::size_t>(kRowHeaderSize);
        const auto held = static_cast<std::size_t>(row->GetSize());
        const std::size_t end = std::min(n, held);
        if (end <= header) {
          TKVNBufferRuns::Clear(bytes, n, zeroed);
          return;
        }
        TKVNBufferRuns::Clear(bytes, header, zeroed);
        std::memcpy(bytes + header, row->GetMemory() + header, end - header);
        if (end < n) TKVNBufferRuns::Clear(bytes + end, n - end, zeroed);
      });
}

std::unique_ptr<TKVNTableFileBuffer> TKVNRowsetManager::CreateBuffer() { return MakeRow(); }

std::unique_ptr<TKVNTableFileBuffer> TKVNRowsetManager::CreateResetBuffer() {
  std::unique_ptr<TKVNRowsetRow> made = MakeRow(new_row_bytes_);
  // Taken once: only the buffer made for AllocateNewRow's block holds the row.
  new_row_bytes_ = nullptr;
  MarkMadeAsReset(*made);
  return made;
}

bool TKVNRowsetManager::FreeCachedBuffersWhole(std::int32_t count) noexcept {
  // A row made by CreateBuffer is cached at once and leaves the cache only to be deleted.
  // FreeAll drops a run's buffers without their destructors.
  static_assert(TKVNRowsetRow::kFreedWithItsRun,
                "a kind made in runs holds nothing beyond its piece");
  return buffer_runs_.FreeAllCached(count);
}

// Flattened: each row's write is taken into the loop.
[[gnu::flatten]] void TKVNRowsetManager::WriteBlocksTo(TKVNTableFileBuffer* const* blocks,
                                                      std::size_t count, std::uint8_t* target,
                                                      std::int32_t block_size) {
  // CreateBuffer makes every buffer the file caches.
  for (std::size_t i = 0; i < count; ++i, target += block_size)
    static_cast<TKVNRowsetRow*>(blocks[i])->WriteRowTo(target, block_size);
}

void TKVNRowsetManager::InitHeader() {
  header_size_ = 0;
  block_size_ = 0;
  TKVNTableFileManager::InitHeader();
  blocks_that_fit_ = 0;
  row_count_ = 0;
  last_row_id_ = 0;
  last_version_ = 0;
  reserved_ = 0;
  last_written_ = CurrentTimestampValue(false);
  const std::int32_t columns = GetColumnCount();
  identity_counters_.assign(static_cast<std::size_t>(columns), 0);
  for (std::int32_t i = 0; i < columns; ++i) {
    const TKVNRowsetColumnRule rule = table_->ColumnRule(i);
    if (rule.Identity)
      identity_counters_[static_cast<std::size_t>(i)] =
          StartingIdentityCounter(rule.Seed, rule.Increment);
  }
}

void TKVNRowsetManager::ReadHeaderFields() {
  TKVNTableFileManager::ReadHeaderFields();
  TKVNMemoryStream& header = HeaderStream();
  header.SetPosition(kCommonHeaderSize);
  row_count_ = header.ReadInt32();
  last_row_id_ = header.ReadInt32();
  last_version_ = header.ReadInt32();
  reserved_ = header.ReadByte();
  last_written_ = header.ReadInt64();
  identity_counters_.assign(static_cast<std::size_t>(GetColumnCount()), 0);
  for (std::int32_t& counter : identity_counters_) counter = header.ReadInt32();
}

void TKVNRowsetManager::WriteHeaderFields(bool bump) {
  last_written_ = CurrentTimestampValue(false);
  TKVNTableFileManager::WriteHeaderFields(bump);
  TKVNMemoryStream& header = HeaderStream();
  header.SetPosition(kCommonHeaderSize);
  header.WriteInt32(row_count_);
  header.WriteInt32(last_row_id_);
  header.WriteInt32(last_version_);
  header.WriteByte(reserved_);
  header.WriteInt64(last_written_);
  for (std::int32_t counter : identity_counters_) header.WriteInt32(counter);
}

void TKVNRowsetManager::CopyHeaderFrom(const TKVNTableFileManager& other) {
  const auto* rows = dynamic_cast<const TKVNRowsetManager*>(&other);
  if (rows == nullptr) return;
  ForgetParsedHeader();
  last_row_id_ = rows->last_row_id_;
  last_version_ = rows->last_version_;
  reserved_ = rows->reserved_;
  const auto former_count = static_cast<std::int32_t>(rows->identity_counters_.size());
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(identity_counters_.size()); ++i) {
    const TKVNRowsetColumnRule rule = table_->ColumnRule(i);
    const std::int32_t former = rule.FormerPosition;
    if (former < 0 || former >= former_count || rule.RestartIdentity || !rule.Identity ||
        !rows->table_->ColumnRule(former).Identity)
      continue;
    identity_counters_[static_cast<std::size_t>(i)] =
        rows->identity_counters_[static_cast<std::size_t>(former)];
  }
  MarkHeaderChanged();
}

void TKVNRowsetManager::ResetFile() {
  const std::int32_t last_version = last_version_;
  TKVNTableFileManager::ResetFile();
  last_version_ = last_version;
}

// ---------------------------------------------------------------------------------------------
// Counters

void TKVNRowsetManager::SetLastRowID(std::int32_t n) {
  if (last_row_id_ == n) return;
  last_row_id_ = n;
  MarkHeaderChanged();
}

void TKVNRowsetManager::SetLastVersion(std::int32_t n) {
  if (last_version_ == n) return;
  last_version_ = n;
  MarkHeaderChanged();
}

std::int32_t TKVNRowsetManager::GetIdentityCounter(std::int32_t column) const {
  if (column < 0 || column >= static_cast<std::int32_t>(identity_counters_.size())) return 0;
  return identity_counters_[static_cast<std::size_t>(column)];
}

std::int32_t TKVNRowsetManager::NextIdentityValue(std::int32_t column) {
  if (column < 0 || column >= static_cast<std::int32_t>(identity_counters_.size())) return 0;
  MarkHeaderChanged();
  return StepCounter(identity_counters_[static_cast<std::size_t>(column)],
                     table_->ColumnRule(column).Increment);
}

void TKVNRowsetManager::SetIdentityCounter(std::int32_t column, std::int32_t value) {
  if (column < 0 || column >= static_cast<std::int32_t>(identity_counters_.size())) return;
  std::int32_t& counter = identity_counters_[static_cast<std::size_t>(column)];
  if (counter == value) return;
  counter = value;
  MarkHeaderChanged();
}

void TKVNRowsetManager::RestartIdentityCounter(std::int32_t column) {
  const TKVNRowsetColumnRule rule = table_->ColumnRule(column);
  SetIdentityCounter(column, StartingIdentityCounter(rule.Seed, rule.Increment));
}

void TKVNRowsetManager::RaiseIdentityCounters(TKVNRowValues& values) {
  if (!table_->HasIdentityColumns()) return;
  bool raised = false;
  const std::int32_t columns =
      std::min(values.Count(), static_cast<std::int32_t>(identity_counters_.size()));
  for (std::int32_t i = 0; i < columns; ++i) {
    if (!table_->ColumnRule(i).Identity) continue;
    TKVNValue* value = values.Value(i);
    if (value == nullptr || value->IsNull()) continue;
    const std::int64_t v = value->AsLargeInt();
    std::int32_t& counter = identity_counters_[static_cast<std::size_t>(i)];
    if (v > counter && v <= kMaxCounter) {
      counter = static_cast<std::int32_t>(v);
      raised = true;
    }
  }
  if (raised) MarkHeaderChanged();
  table_->IdentityCountersRaised();
}

void TKVNRowsetManager::SetRowCount(std::int32_t n) {
  row_count_ = n;
  MarkHeaderChanged();
}

void TKVNRowsetManager::IncRowCount() { SetRowCount(row_count_ + 1); }

void TKVNRowsetManager::DecRowCount() { SetRowCount(row_count_ - 1); }

// ---------------------------------------------------------------------------------------------
// Rows

std::unique_ptr<TKVNRowsetRow> TKVNRowsetManager::CreateRow() {
  auto row = std::make_unique<TKVNRowsetRow>(this);
  row->Reset();
  return row;
}

void TKVNRowsetManager::CheckRowNumber(std::int32_t n) const {
  if (n < 1 || n > GetBlockCount()) RaiseInvalidNumber();
}

TKVNRowsetRow* TKVNRowsetManager::GetRowReadAhead(std::int32_t n, bool read_ahead, bool& refreshed,
                                                  std::int32_t count, std::int32_t direction) {
  CheckRowNumber(n);
  return static_cast<TKVNRowsetRow*>(GetBlock(n, read_ahead, refreshed, count, direction));
}

TKVNRowsetRow* TKVNRowsetManager::GetRow(std::int32_t n) {
  bool refreshed = false;
  TKVNRowsetRow* row = GetRowReadAhead(n, false, refreshed, 0, kNoDirection);
  if (row == nullptr)
    RaiseCorrupt(FormatText("Cannot find %s during retrieval from cache", {GetBlockKindName()}));
  return row;
}

TKVNRowsetRow* TKVNRowsetManager::AllocateRow() {
  const std::int32_t head = GetFreeListHead();
  if (head != 0) {
    // A free-list head that names a live row would hand that row's block to a new one.
    CheckRowNumber(head);
    bool deleted = false;
    {
      TKVNPinnedRow row(*this, GetRow(head));
      deleted = row->GetState() == kRowDeleted;
    }
    if (!deleted)
      RaiseCorrupt(FormatText("Invalid next free %s pointer (%s)",
                              {GetBlockKindName(), std::to_string(head)}));
  }
  return static_cast<TKVNRowsetRow*>(AllocateBlock());
}

void TKVNRowsetManager::FreeRow(TKVNRowsetRow* row) { FreeBlock(row); }

bool TKVNRowsetManager::LockRow(std::int32_t n) {
  if (!IsOpen()) return false;
  return Stream()->LockRegion(true, table_->FileManager().MaxRowFileSize() + n, 1);
}

bool TKVNRowsetManager::UnlockRow(std::int32_t n) {
  if (!IsOpen()) return false;
  return Stream()->LockRegion(false, table_->FileManager().MaxRowFileSize() + n, 1);
}

// ---------------------------------------------------------------------------------------------
// Verification

bool TKVNRowsetManager::VerifyBlocks(bool& errors_found, bool repair) {
  TKVNStorageSession& session = Session();
  session.ReportVerifyStatus(0, table_->TableKindName(), table_->TableName(),
                             "Verifying rows (structure-only)");
  const std::string word = GetBlockKindName();
  // A count the header claims beyond the file was reported by VerifyFile already.
  const std::int32_t count = GetBlocksInFile();
  auto finding = [&](const std::string& message) {
    errors_found = true;
    RaiseVerifyError(message, "", "", repair);
  };
  auto text = [](std::int64_t n) { return std::to_string(n); };
  auto fetch = [&](std::int32_t n) {
    bool refreshed = false;
    TKVNRowsetRow* row = static_cast<TKVNRowsetRow*>(
        GetBlock(n, true, refreshed, std::min(GetReadAheadCount(), count - n + 1), kForward));
    if (row == nullptr)
      RaiseCorrupt(FormatText("Cannot find %s during retrieval from cache", {word}));
    return row;
  };

  // Pass 1: the free list.
  bool rebuild = false;
  std::vector<bool> visited(static_cast<std::size_t>(count) + 1, false);
  for (std::int32_t n = GetFreeListHead(); n >= 1 && n <= count;) {
    visited[static_cast<std::size_t>(n)] = true;
    TKVNPinnedRow row(*this, fetch(n));
    if (row->GetState() != kRowDeleted) {
      finding(FormatText("Invalid next free %s pointer (%s)", {word, text(n)}));
      rebuild = repair;
      break;
    }
    const std::int32_t link = row->GetLink();
    if (link < 0 || link > count) {
      finding(FormatText("Invalid next free %s pointer (%s)", {word, text(link)}));
      if (repair) row->SetLink(0);
      rebuild = repair;
      break;
    }
    if (link != 0 && visited[static_cast<std::size_t>(link)]) {
      finding(FormatText("Recursive next %s pointer (%s)", {word, text(link)}));
      if (repair) row->SetLink(0);
      rebuild = repair;
      break;
    }
    n = link;
  }
  if (rebuild) SetFreeListHead(0);

  // Pass 2: every block.
  TKVNRowsetRowValues values(table_);
  const std::int32_t columns =
      std::min(values.Count(), static_cast<std::int32_t>(identity_counters_.size()));
  std::vector<std::int64_t> highest_identity(static_cast<std::size_t>(columns),
                                             std::numeric_limits<std::int64_t>::min());
  std::unordered_set<std::int32_t> ids;
  std::int32_t live = 0;
  std::int32_t highest_id = 0;
  std::int32_t highest_version = 0;
  for (std::int32_t n = 1; n <= count; ++n) {
    if (!session.ProgressPercent(static_cast<std::int32_t>(std::int64_t{n} * 100 / count)))
      return false;
    TKVNPinnedRow row(*this, fetch(n));
    if (row->GetState() == kRowDeleted) {
      if (rebuild) FreeRow(row.get());
    } else {
      ++live;
      const std::string number = text(n);
      if (row->GetLink() != 0) {
        finding(FormatText("Invalid next %s pointer (%s)", {word, text(row->GetLink())}));
        if (repair) row->SetLink(0);
      }
      if (row->GetVersion() < 0) {
        finding(FormatText("Invalid %s %s version (%s)", {word, number, text(row->GetVersion())}));
        if (repair) row->SetVersion(NextVersion());
      }
      if (row->GetUpdateCounter() < 0) {
        finding(FormatText("Invalid %s %s update counter (%s)",
                           {word, number, text(row->GetUpdateCounter())}));
        if (repair) row->SetUpdateCounter(1);
      }
      const std::int32_t id = row->GetRowID();
      if (id <= 0 || ids.count(id) != 0) {
        finding(FormatText("Invalid %s %s ID (%s)", {word, number, text(id)}));
        if (repair && row->Bytes().GetSize() >= kRowIDOffset + 4) {
          const std::int32_t fresh = NextRowID();
          row->Data()[kRowIDOffset - 1] = 1;
          std::memcpy(row->Data() + kRowIDOffset, &fresh, 4);
          row->MarkChanged();
          ids.insert(fresh);
          highest_id = std::max(highest_id, fresh);
        }
      } else {
        ids.insert(id);
        highest_id = std::max(highest_id, id);
      }
      values.BindRow(row.get());
      for (std::int32_t i = 0; i < columns; ++i) {
        if (!table_->ColumnRule(i).Identity) continue;
        TKVNValue* value = values.Value(i);
        if (value == nullptr || value->IsNull()) continue;
        highest_identity[static_cast<std::size_t>(i)] =
            std::max(highest_identity[static_cast<std::size_t>(i)], value->AsLargeInt());
      }
      values.BindRow(nullptr);
    }
    highest_version = std::max(highest_version, row->GetVersion());
  }

  if (row_count_ != live) {
    finding(FormatText("Invalid %s count (%s)", {word, text(row_count_)}));
    if (repair) SetRowCount(live);
  }
  if (last_row_id_ < highest_id) {
    finding(FormatText("Invalid last %s ID (%s)", {word, text(last_row_id_)}));
    if (repair) SetLastRowID(highest_id);
  }
  if (last_version_ < highest_version) {
    finding(FormatText("Invalid last %s version (%s)", {word, text(last_version_)}));
    if (repair) SetLastVersion(highest_version);
  }
  for (std::int32_t i = 0; i < columns; ++i) {
    const std::int64_t highest = highest_identity[static_cast<std::size_t>(i)];
    if (highest == std::numeric_limits<std::int64_t>::min() || highest > kMaxCounter) continue;
    if (identity_counters_[static_cast<std::size_t>(i)] < highest) {
      finding(FormatText("Invalid last %s identity value (%s)",
                         {word, text(identity_counters_[static_cast<std::size_t>(i)])}));
      if (repair) SetIdentityCounter(i, static_cast<std::int32_t>(highest));
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TKVNRowsetNavigator

TKVNRowsetNavigator::TKVNRowsetNavigator(TKVNRowsetManager* rows)
    : rows_(rows),
      current_(rows->CreateRow()),
      current_values_(std::make_unique<TKVNRowsetRowValues>(rows->RowsetTable())) {
  current_values_->BindRow(current_.get());
}

// Most navigators only read: the values for writing and for FindRow are made on first use.
TKVNRowsetRowValues& TKVNRowsetNavigator::ValuesIn(std::unique_ptr<TKVNRowsetRowValues>& slot) {
  if (slot == nullptr) slot = std::make_unique<TKVNRowsetRowValues>(rows_->RowsetTable());
  return *slot;
}

TKVNRowsetNavigator::~TKVNRowsetNavigator() = default;

void TKVNRowsetNavigator::ClearPosition() {
  current_values_->ReleaseBlobs();
  // The row is the navigator's own copy: it is cleared in place unless the file's rows
  // changed size since it was made.
  if (current_->Bytes().GetSize() == rows_->GetBufferSize())
    current_->Clear();
  else
    current_ = rows_->CreateRow();
  current_values_->BindRow(current_.get());
  current_values_->SetAllNull();
}

// Inline: every move of the navigator but SetToRow's ends here, and it is only used in this
// file.
inline TKVNRowsetRow* TKVNRowsetNavigator::Fetch(std::int32_t n, std::int32_t direction,
                                                 bool& refreshed) {
  // Every caller has just bounded n by the block count, so the cache is asked directly,
  // without the rows file checking the number again.
  const bool read_ahead = direction != kNoDirection;
  return static_cast<TKVNRowsetRow*>(rows_->GetBlock(
      n, read_ahead, refreshed, read_ahead ? rows_->GetReadAheadCount() : 0, direction));
}

bool TKVNRowsetNavigator::First() {
  bool refreshed = false;
  return First(refreshed);
}

bool TKVNRowsetNavigator::Last() {
  bool refreshed = false;
  return Last(refreshed);
}

std::int32_t TKVNRowsetNavigator::CountOrClear() {
  const std::int32_t count = rows_->GetBlockCount();
  if (count == 0) {
    ClearPosition();
    SetBOF(true).SetEOF(true);
  }
  return count;
}

[[gnu::always_inline]] inline bool TKVNRowsetNavigator::MoveTo(std::int32_t n,
                                                               std::int32_t direction,
                                                               bool& refreshed) {
  TKVNRowsetRow* block = Fetch(n, direction, refreshed);
  if (block == nullptr) return false;
  TKVNPinnedRow pinned(*rows_, block);
  TakeCurrent(block);
  return true;
}

bool TKVNRowsetNavigator::First(bool& refreshed) {
  refreshed = false;
  if (CountOrClear() == 0 || !MoveTo(1, kForward, refreshed)) return false;
  SetBOF(true).SetEOF(false);
  Resync(kForward, refreshed);
  return !refreshed && !IsEOF();
}

bool TKVNRowsetNavigator::Last(bool& refreshed) {
  refreshed = false;
  const std::int32_t count = CountOrClear();
  // Forward read-ahead from the last block reads that block alone.
  if (count == 0 || !MoveTo(count, kForward, refreshed)) return false;
  SetEOF(true).SetBOF(false);
  Resync(kBackward, refreshed);
  return !refreshed && !IsBOF();
}

bool TKVNRowsetNavigator::Next(bool& refreshed) {
  refreshed = false;
  const std::int32_t count = CountOrClear();
  if (count == 0) return false;
  const std::int32_t current = current_->GetNumber();
  const std::int32_t next = current >= count ? count + 1 : NextCandidate(current, kForward, count);
  if (next > count) {
    SetBOF(false).SetEOF(true);
    Resync(kBackward, refreshed);
    return false;
  }
  if (!MoveTo(next, kForward, refreshed)) return false;
  SetBOF(false).SetEOF(false);
  Resync(kForward, refreshed);
  return !refreshed && !IsEOF();
}

bool TKVNRowsetNavigator::Prior(bool& refreshed) {
  refreshed = false;
  const std::int32_t count = CountOrClear();
  if (count == 0) return false;
  // Beyond the end (a file that shrank) the walk back starts at the last row.
  const std::int32_t current = std::min(current_->GetNumber(), count + 1);
  const std::int32_t prior = current <= 1 ? 0 : NextCandidate(current, kBackward, count);
  if (prior < 1) {
    SetBOF(true).SetEOF(false);
    Resync(kForward, refreshed);
    return false;
  }
  if (!MoveTo(prior, kBackward, refreshed)) return false;
  SetBOF(false).SetEOF(false);
  Resync(kBackward, refreshed);
  return !refreshed && !IsBOF();
}

std::int32_t TKVNRowsetNavigator::NextCandidate(std::int32_t from, std::int32_t direction,
                                                std::int32_t) {
  return direction == kBackward ? from - 1 : from + 1;
}

bool TKVNRowsetNavigator::SetToRowOutside(std::int32_t n, bool& refreshed) {
  const std::int32_t count = rows_->GetBlockCount();
  if (CountOrClear() == 0 || !MoveTo(std::clamp(n, 1, count), kNoDirection, refreshed))
    return false;
  SetBOF(n <= 0).SetEOF(n > count);
  return false;
}

std::int32_t TKVNRowsetNavigator::FindRow(TKVNValues& values, std::int32_t partial_length,
                                          bool& refreshed, bool ignore_case) {
  refreshed = false;
  const std::int32_t count = CountOrClear();
  for (std::int32_t n = 1; n <= count; ++n) {
    TKVNRowsetRow* block = Fetch(n, kForward, refreshed);
    if (block == nullptr) return 1;
    TKVNPinnedRow pinned(*rows_, block);
    if (block->GetState() == kRowDeleted) continue;
    bool stop = false;
    if (!RowAcceptable(n, kForward, stop)) {
      if (stop) break;
      continue;
    }
    TKVNRowsetRowValues& compare = ValuesIn(compare_values_);
    compare.BindRow(block);
    const int result = compare.Compare(values, partial_length, ignore_case);
    compare.BindRow(nullptr);
    if (result == 0) {
      TakeCurrent(block);
      SetBOF(false).SetEOF(false);
      return 0;
    }
    if (n == count) {
      TakeCurrent(block);
      SetEOF(true);
    }
  }
  return 1;
}

void TKVNRowsetNavigator::WriteBlobsFor(TKVNRowValues& values, std::int32_t version) {
  auto* rowset = dynamic_cast<TKVNRowsetRowValues*>(&values);
  if (rowset == nullptr) {
    values.WriteBlobs(false);
  } else {
    const std::int32_t owner = rowset->BlobOwner();
    rowset->SetBlobOwner(version);
    try {
      rowset->WriteBlobs(false);
    } catch (...) {
      rowset->SetBlobOwner(owner);
      throw;
    }
    rowset->SetBlobOwner(owner);
  }
  // What the row names now stays, whatever was released before.
  for (std::int32_t column : values.Columns()->BlobColumns())
    rows_->RowsetTable()->KeepBlob(values.RowValue(column)->GetBlobBlock());
}

// Forced inline into InsertWholeRow, where the BLOB columns' step drops out.
[[gnu::always_inline]] inline void TKVNRowsetNavigator::CopyIntoNewBlock(
    TKVNRowsetRow& block, std::int32_t version, TKVNRowValues& values,
    const TKVNMemoryStream* bytes, bool with_blobs, std::int32_t& row_number,
    std::int32_t& update_counter) {
  row_number = block.GetNumber();
  block.SetVersion(version);
  update_counter = block.IncUpdateCounter();
  if (with_blobs) {
    values.UnshareBlobs();
    WriteBlobsFor(values, version);
  }
  if (bytes != nullptr) CopyRowBytes(*bytes, block);
  block.MarkChanged();
  rows_->SetLastRowID(std::max(rows_->GetLastRowID(), block.GetRowID()));
  rows_->SetLastVersion(version);
  rows_->IncRowCount();
}

void TKVNRowsetNavigator::InsertRow(std::int32_t version, TKVNRowValues& values,
                                    std::int32_t& row_number, std::int32_t& update_counter) {
  // With no free row, AllocateRow only takes the next new block: taken here without the
  // free-list check that finds nothing.
  TKVNPinnedRow block(*rows_, rows_->GetFreeListHead() == 0
                                  ? static_cast<TKVNRowsetRow*>(rows_->AllocateBlock())
                                  : rows_->AllocateRow());
  const TKVNRowValues* source = values.AsRowValues();
  if (source != nullptr && block->GetState() != kRowTaken &&
      !rows_->RowsetTable()->HasIdentityColumns()) {
    // A new block that takes row values whole, with no identity counter to read back: the
    // bytes are copied straight into it, without binding the write values to the block (and
    // clearing their flags on the way in and out) for a copy they would make the same way.
    // Without BLOB columns there is no chain to unshare or write.
    CopyIntoNewBlock(*block.get(), version, values, source->RowBuffer(),
                     !values.Columns()->BlobColumns().empty(), row_number, update_counter);
    return;
  }
  AssignIntoBlock(*block.get(), version, values, row_number, update_counter);
}

void TKVNRowsetNavigator::InsertWholeRow(std::int32_t version, TKVNRowValues& values,
                                         std::int32_t& row_number,
                                         std::int32_t& update_counter) {
  if (rows_->GetFreeListHead() != 0) {
    InsertRow(version, values, row_number, update_counter);
    return;
  }
  // Row values are their own AsRowValues: the copy reads their buffer as InsertRow's does. A
  // buffer made for the block holds the row's bytes already, copied the same way.
  bool filled = false;
  TKVNPinnedRow block(*rows_, rows_->AllocateNewRow(values.RowBuffer(), filled));
  if (block->GetState() != kRowTaken) {
    CopyIntoNewBlock(*block.get(), version, values, filled ? nullptr : values.RowBuffer(), false,
                     row_number, update_counter);
    return;
  }
  AssignIntoBlock(*block.get(), version, values, row_number, update_counter);
}

void TKVNRowsetNavigator::AssignIntoBlock(TKVNRowsetRow& block, std::int32_t version,
                                          TKVNRowValues& values, std::int32_t& row_number,
                                          std::int32_t& update_counter) {
  TKVNRowsetRowValues& written = ValuesIn(write_values_);
  written.BindRow(&block);
  row_number = block.GetNumber();
  block.SetVersion(version);
  written.SetBlobOwner(version);
  update_counter = block.IncUpdateCounter();
  if (block.GetState() == kRowTaken) {
    // The deleted row's BLOB chains are let go, to be freed once the new row is written.
    for (std::int32_t column : written.Columns()->BlobColumns())
      rows_->RowsetTable()->ReleaseBlob(kAnyBlobOwner, written.RowValue(column)->GetBlobBlock());
    written.SetAllNull();
    block.SetState(kRowLive);
  }
  values.UnshareBlobs();
  WriteBlobsFor(values, version);
  written.Assign(values);
  block.MarkChanged();
  rows_->SetLastRowID(std::max(rows_->GetLastRowID(), block.GetRowID()));
  rows_->SetLastVersion(version);
  rows_->RaiseIdentityCounters(written);
  rows_->IncRowCount();
  written.BindRow(nullptr);
}

void TKVNRowsetNavigator::UpdateRow(TKVNRowValues& values, std::int32_t row_number,
                                    std::int32_t& update_counter) {
  TKVNPinnedRow block(*rows_, rows_->GetRow(row_number));
  if (block->GetState() == kRowDeleted)
    rows_->RaiseCorrupt(FormatText("Invalid %s %s state (%s)",
                                   {rows_->GetBlockKindName(), std::to_string(row_number),
                                    std::to_string(block->GetState())}));
  update_counter = block->IncUpdateCounter();
  WriteBlobsFor(values, block->GetVersion());
  TKVNRowsetRowValues& written = ValuesIn(write_values_);
  written.BindRow(block.get());
  written.Assign(values);
  block->MarkChanged();
  written.BindRow(nullptr);
}

void TKVNRowsetNavigator::DeleteRow(std::int32_t row_number, std::int32_t& update_counter) {
  TKVNPinnedRow block(*rows_, rows_->GetRow(row_number));
  // A second delete would put the block on the free list twice: a cycle.
  if (block->GetState() == kRowDeleted)
    rows_->RaiseCorrupt(FormatText("Invalid %s %s state (%s)",
                                   {rows_->GetBlockKindName(), std::to_string(row_number),
                                    std::to_string(block->GetState())}));
  block->SetState(kRowDeleted);
  update_counter = block->IncUpdateCounter();
  rows_->FreeRow(block.get());
  rows_->DecRowCount();
}

}  // namespace kvn
