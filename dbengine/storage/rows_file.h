// TKVNRowsetManager: the rows file of a table, one fixed-size block per row in physical order.
// Its header adds the table-wide counters (row count, last row ID, last version, last written,
// one identity counter per column); every block starts with a 17-byte row header:
//   0 link i32 (next free row, else 0) | 4 state u8 | 5 version i32 | 9 update counter i32
//   13 reserved i32 | 17 the row buffer, whose first column is "__RowID"
//
// A row's life:
//   live (0) --DeleteRow--> deleted (1, on the free list)
//   deleted --AllocateRow--> taken (4, in memory only) --InsertRow--> live
// The version of a row never changes while it lives and tags its BLOB chains; the update
// counter starts at 1 and grows with every update and the delete. Row locks are one-byte
// operating-system locks beyond any row the file can hold, so they never block row I/O and
// conflict between any two openers of the file, in one process or two.
#ifndef DBENGINE_STORAGE_ROWS_FILE_H
#define DBENGINE_STORAGE_ROWS_FILE_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/navigator_progress.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/storage/table_file.h"

namespace kvn {

class TKVNCompiledExpr;

inline constexpr std::int32_t kRowsBaseHeaderSize = 75;
inline constexpr std::int32_t kRowsDataStart = 16384;
inline constexpr std::int32_t kRowsMinCacheBlocks = 256;
// The row states of a block.
inline constexpr std::uint8_t kRowLive = 0;
inline constexpr std::uint8_t kRowDeleted = 1;
inline constexpr std::uint8_t kRowTaken = 4;

// The counter, which holds the last value drawn, of a sequence whose first value is the seed:
// one increment before it. A seed of 0 is what every column without START WITH holds, and such a
// sequence has always begun at the increment, so its counter starts at 0. A seed whose step back
// would leave the 32-bit range is taken as the counter itself.
std::int32_t StartingIdentityCounter(std::int32_t seed, std::int32_t increment);

// What the rows file needs to know of one column beyond its place in the row.
struct TKVNRowsetColumnRule {
  bool Identity = false;
  std::int32_t Seed = 0;
  std::int32_t Increment = 1;
  std::int32_t FormerPosition = -1;  // in the table before a rebuild; -1 for a new column
  bool RestartIdentity = false;      // the rebuild starts the identity over
};

// The open table as its rows file sees it: the file owner's answers, the row layout and
// column rules, and the table's BLOB and expression services that row values reach through.
class TKVNRowsetTable : public TKVNTableFileOwner {
 public:
  virtual TKVNRowLayout& RowColumns() = 0;
  virtual TKVNRowsetColumnRule ColumnRule(std::int32_t column) const = 0;
  // False only when no column is an identity column, so a row written moves no counter.
  virtual bool HasIdentityColumns() const { return true; }
  // The identity counters moved: the table's identity columns count as modified.
  virtual void IdentityCountersRaised() = 0;
  // The BLOB of the row version owner that starts at block, into target.
  virtual void ReadBlob(std::int32_t owner, std::int32_t block, bool compressed,
                        TKVNMemoryStream& target) = 0;
  // Stores source for owner; block below 1 starts a new chain. size is what was stored.
  virtual void WriteBlob(std::int32_t owner, std::int32_t& block, std::int32_t& size,
                         std::int32_t compression_level, TKVNMemoryStream& source) = 0;
  // The chain at block is no longer named by the row of version owner.
  virtual void ReleaseBlob(std::int32_t owner, std::int32_t block) {}
  // The chain at block is named by a row written now: a release of it is withdrawn, as when
  // a failed change is undone by writing the row's old values back.
  virtual void KeepBlob(std::int32_t block) {}
  // A computed column's expression evaluated with row as the current row.
  virtual void EvaluateExpr(TKVNRowValues& row, TKVNExpr* expression, TKVNValue& result) = 0;
};

class TKVNRowsetManager;

// One row block in the cache, or a navigator's private copy of one.
class TKVNRowsetRow final : public TKVNTableFileBuffer {
 public:
  explicit TKVNRowsetRow(TKVNTableFileManager* file) : TKVNTableFileBuffer(file) {}
  // Over bytes allocated with the row (TKVNTableFileBuffer::MakeWithBytes).
  TKVNRowsetRow(TKVNTableFileManager* file, std::uint8_t* memory, std::int32_t size)
      : TKVNTableFileBuffer(file, memory, size) {}
  // A row holds nothing but its fields and bytes that are not its own: one made in a run
  // (TKVNBufferRuns) is freed with the run, without its destructor.
  static constexpr bool kFreedWithItsRun = true;

  std::int32_t GetHeaderSize() const override { return kRowHeaderSize; }
  void WriteFields(TKVNMemoryStream& bytes) override;
  // WriteTo without the calls through the bytes' stream: what it writes and leaves is the same.
  void WriteRowTo(std::uint8_t* target, std::int32_t size);
  void ReadFields(TKVNMemoryStream& bytes) override;
  // Counters cleared; a deleted row becomes a taken one; the bytes stay.
  void Reset() override;
  // As a row just made (TKVNRowsetManager::CreateRow): no number, live, bytes zeroed.
  void Clear();
  // Buffer Assign plus the row header fields. Inline: a navigator takes every row it moves
  // to through here.
  void AssignRow(const TKVNRowsetRow& other) {
    TKVNTableFileBuffer::Assign(other);
    state_ = other.state_;
    version_ = other.version_;
    update_counter_ = other.update_counter_;
    reserved_ = other.reserved_;
  }
  bool SameRow(const TKVNRowsetRow& other) const;

  std::uint8_t GetState() const { return state_; }
  void SetState(std::uint8_t state) { SetField(state_, state); }
  std::int32_t GetVersion() const { return version_; }
  void SetVersion(std::int32_t version) { SetField(version_, version); }
  std::int32_t GetUpdateCounter() const { return update_counter_; }
  void SetUpdateCounter(std::int32_t counter) { SetField(update_counter_, counter); }
  std::int32_t IncUpdateCounter();
  std::int32_t GetReserved() const { return reserved_; }
  // The "__RowID" at bytes 18 to 21; 0 when the block is too small to hold it.
  std::int32_t GetRowID();

 private:
  // The header fields in their stored form at target (kRowHeaderSize bytes).
  void StoreFields(std::uint8_t* target) const;

  std::uint8_t state_ = kRowLive;
  std::int32_t version_ = 0;
  std::int32_t update_counter_ = 0;
  std::int32_t reserved_ = 0;
};

// A table's column values over one row block.
class TKVNRowsetRowValues : public TKVNRowValues {
 public:
  explicit TKVNRowsetRowValues(TKVNRowsetTable* table);

  // The values read and write the block's bytes; BLOBs belong to the block's version.
  void BindRow(TKVNRowsetRow* row);
  TKVNRowsetRow* BoundRow() const { return row_; }
  // The version BLOBs are written and read for, until the next BindRow.
  void SetBlobOwner(std::int32_t owner) { blob_owner_ = owner; }
  std::int32_t BlobOwner() const { return blob_owner_; }

  void ReadBlob(std::int32_t block, TKVNMemoryStream& target, bool compressed) override;
  void WriteBlob(bool flag, std::int32_t& block, std::int32_t& size,
                 std::int32_t compression_level, TKVNMemoryStream& source) override;
  void EvaluateExpr(TKVNExpr* expression, TKVNValue& result) override;

 private:
  TKVNRowsetTable* table_;  // not owned
  TKVNRowsetRow* row_ = nullptr;
  std::int32_t blob_owner_ = 0;
};

class TKVNRowsetManager final : public TKVNTableFileManager {
 public:
  explicit TKVNRowsetManager(TKVNRowsetTable* table);
  ~TKVNRowsetManager() override;

  std::string GetExtension() const override;
  // Against the file manager's largest rows file.
  void CheckFileSize() override;
  std::int32_t GetDataStart() const override { return DataStartFor(kRowsDataStart); }
  std::int32_t GetHeaderSize() const override;
  void InitHeader() override;
  void ReadHeaderFields() override;
  void WriteHeaderFields(bool bump) override;
  // Row ID, version and the identity counters of columns that stay identity columns.
  void CopyHeaderFrom(const TKVNTableFileManager& other) override;
  std::string GetBlockKindName() const override { return "row"; }
  std::unique_ptr<TKVNTableFileBuffer> CreateBuffer() override;
  // A row just made holds Reset's fields: a live row with no counters and no link.
  std::unique_ptr<TKVNTableFileBuffer> CreateResetBuffer() override;
  // Every buffer the file caches is a row made in its runs by CreateBuffer: when the cache
  // holds all that the runs hold, they go together.
  bool FreeCachedBuffersWhole(std::int32_t count) noexcept override;
  // Every cached block of the file is a row: each goes through WriteRowTo.
  void WriteBlocksTo(TKVNTableFileBuffer* const* blocks, std::size_t count,
                     std::uint8_t* target, std::int32_t block_size) override;
  std::int32_t GetCacheBlockCount() const override;
  std::int32_t GetBlockSize() const override;
  bool VerifyBlocks(bool& errors_found, bool repair) override;
  // Empties the file but keeps the last version, so that no BLOB chain is ever owned twice.
  void ResetFile() override;

  // A row buffer outside the cache.
  virtual std::unique_ptr<TKVNRowsetRow> CreateRow();
  // Row n pinned; the second form gives nil with refreshed set when another process changed
  // the table. n must lie within the block count.
  virtual TKVNRowsetRow* GetRow(std::int32_t n);
  virtual TKVNRowsetRow* GetRowReadAhead(std::int32_t n, bool read_ahead, bool& refreshed,
                                         std::int32_t count, std::int32_t direction);
  // A deleted row from the free list (taken) or a new block at the end (live), pinned.
  virtual TKVNRowsetRow* AllocateRow();
  // AllocateBlock while no block is free: the new block at the end, pinned. When a buffer is
  // made for it, its bytes past the row header are taken from row's (zeros past row's end) in
  // place of zeros, and filled is set; a buffer the cache already had comes as AllocateBlock
  // gives it, filled cleared.
  // Inline: a result table being written takes every row's block through here.
  [[gnu::always_inline]] TKVNRowsetRow* AllocateNewRow(const TKVNMemoryStream* row,
                                                       bool& filled) {
    // With no free block, AllocateBlock makes at most one buffer, the new block's: it takes
    // the row's bytes, and its taking them tells that it was made. A failure leaves no row
    // behind for a later buffer to take.
    new_row_bytes_ = row;
    TKVNTableFileBuffer* block = nullptr;
    try {
      block = AllocateBlock();
    } catch (...) {
      new_row_bytes_ = nullptr;
      throw;
    }
    filled = new_row_bytes_ == nullptr;
    new_row_bytes_ = nullptr;
    return static_cast<TKVNRowsetRow*>(block);
  }
  // Pushes the row on the free list.
  virtual void FreeRow(TKVNRowsetRow* row);
  virtual void ReleaseRow(TKVNRowsetRow* row) { ReleaseBlock(row); }

  void SetLastRowID(std::int32_t n);
  void SetLastVersion(std::int32_t n);
  // The counter stepped by one (restarting at 1 past the largest), the header marked changed.
  // Inline: every inserted row draws both.
  std::int32_t NextRowID() { return StepCounterByOne(last_row_id_); }
  std::int32_t NextVersion() { return StepCounterByOne(last_version_); }
  std::int32_t NextIdentityValue(std::int32_t column);
  void SetIdentityCounter(std::int32_t column, std::int32_t value);
  // The counter of a sequence that starts over: the next value drawn is the column's seed.
  void RestartIdentityCounter(std::int32_t column);
  // Every identity counter raised to the row's value of its column.
  void RaiseIdentityCounters(TKVNRowValues& values);
  void SetRowCount(std::int32_t n);
  void IncRowCount();
  void DecRowCount();
  // One-byte locks at the file manager's largest rows-file size + n; false when held elsewhere.
  bool LockRow(std::int32_t n);
  bool UnlockRow(std::int32_t n);

  TKVNRowsetTable* RowsetTable() const { return table_; }
  // The header's count of live rows, never more than the file has blocks: a damaged header
  // may claim any number, which VERIFY reports and REPAIR sets right.
  std::int32_t GetRowCount() const { return std::clamp(row_count_, 0, GetBlockCount()); }
  std::int32_t GetLastRowID() const { return last_row_id_; }
  std::int32_t GetLastVersion() const { return last_version_; }
  std::int64_t GetLastWritten() const { return last_written_; }
  std::int32_t GetIdentityCounter(std::int32_t column) const;
  std::int32_t GetColumnCount() const;

 private:
  // Raises 601 unless 1 <= n <= the block count.
  void CheckRowNumber(std::int32_t n) const;
  // A row buffer of the file's block size from the file's runs, its bytes zeroed, or past the
  // row header taken from row's (zeros past row's end) when row is given.
  std::unique_ptr<TKVNRowsetRow> MakeRow(const TKVNMemoryStream* row = nullptr);
  std::int32_t StepCounterByOne(std::int32_t& counter) {
    MarkHeaderChanged();
    return IncWrapByOne(counter);
  }

  TKVNRowsetTable* table_;  // not owned
  std::int32_t row_count_ = 0;
  std::int32_t last_row_id_ = 0;
  std::int32_t last_version_ = 0;
  std::uint8_t reserved_ = 0;
  std::int64_t last_written_ = 0;             // engine timestamp of the last header write
  std::vector<std::int32_t> identity_counters_;  // one per column
  // The highest block number known to end within the largest rows file, 0 until worked out:
  // the block size, data start and largest size it comes from stay as they are while the
  // file is open (see CheckFileSize).
  std::int32_t blocks_that_fit_ = 0;
  // The header's size for the row layout, 0 until worked out: the layout's columns stay as
  // they are while the file is open, and every open starts over (InitHeader). Every read
  // of a shared table compares the header on disk at this size.
  mutable std::int32_t header_size_ = 0;
  // The row block size, 0 until asked for: it stays as it is while the file is open (as
  // blocks_that_fit_ takes it), and every block made, read or written asks for it.
  mutable std::int32_t block_size_ = 0;
  TKVNBufferRuns buffer_runs_;                   // memory of the cached row buffers
  // The row whose bytes the next reset buffer made takes, for AllocateNewRow only; nil once
  // taken, and outside that call.
  const TKVNMemoryStream* new_row_bytes_ = nullptr;
};

// A row block taken from the rows file's cache, released on every way out.
class TKVNPinnedRow {
 public:
  TKVNPinnedRow(TKVNRowsetManager& rows, TKVNRowsetRow* row) : rows_(rows), row_(row) {}
  ~TKVNPinnedRow() { rows_.ReleaseRow(row_); }
  TKVNPinnedRow(const TKVNPinnedRow&) = delete;
  TKVNPinnedRow& operator=(const TKVNPinnedRow&) = delete;
  TKVNRowsetRow* operator->() const { return row_; }
  TKVNRowsetRow* get() const { return row_; }

 private:
  TKVNRowsetManager& rows_;
  TKVNRowsetRow* row_;
};

// Walks the rows in physical order and inserts, updates and deletes them. Every read may
// answer refreshed (another process changed the table, the cache is gone): the caller then
// starts its operation over. The base accepts every row, deleted ones too; cursors and
// filters override RowAcceptable.
class TKVNRowsetNavigator : public TKVNNavigator {
 public:
  explicit TKVNRowsetNavigator(TKVNRowsetManager* rows);
  ~TKVNRowsetNavigator() override;

  std::int32_t GetRowCount() override { return rows_->GetRowCount(); }
  void ClearCurrent() override { ClearPosition(); }
  std::int32_t GetCurrentRowNumber() override { return current_->GetNumber(); }
  bool Next(bool& refreshed) override;
  bool Prior(bool& refreshed) override;
  bool First() override;
  bool Last() override;
  bool First(bool& refreshed);
  bool Last(bool& refreshed);

  void ClearPosition();
  std::int32_t GetCurrentRow() { return current_->GetNumber(); }
  // 0 when a row equal to values was found (it is then current), 1 otherwise.
  std::int32_t FindRow(TKVNValues& values, std::int32_t partial_length, bool& refreshed,
                       bool ignore_case);
  // Positions on block n (clamped to the file, with BOF or EOF set beyond its ends). Inline
  // for a row the file holds, as cursors ask for every row they step to: the block is taken
  // and copied without a frame of its own. The row after the current one is read as Next
  // reads it, with the blocks after it, so that an index whose entries follow the rows (a
  // result table read in its order) reads the file in runs, not a block at a time.
  [[gnu::always_inline]] bool SetToRow(std::int32_t n, bool& refreshed) {
    refreshed = false;
    if (n < 1 || n > rows_->GetBlockCount()) return SetToRowOutside(n, refreshed);
    const bool onward = n == current_->GetNumber() + 1;
    auto* block = static_cast<TKVNRowsetRow*>(
        rows_->GetBlock(n, onward, refreshed, onward ? rows_->GetReadAheadCount() : 0,
                        onward ? kForward : kNoDirection));
    if (block == nullptr) return false;
    TKVNPinnedRow pinned(*rows_, block);
    TakeCurrent(block);
    SetBOF(false).SetEOF(false);
    return true;
  }
  void SetToSequence(std::int32_t) {}

  // values hold the new row with its "__RowID" filled; version comes from NextVersion.
  void InsertRow(std::int32_t version, TKVNRowValues& values, std::int32_t& row_number,
                 std::int32_t& update_counter);
  // InsertRow for a caller that knows the table has no identity column and the values no BLOB
  // column, whatever the row: the values go into a new block by InsertRow's copy without
  // asking either again. A deleted row waiting to be used again goes InsertRow's way.
  void InsertWholeRow(std::int32_t version, TKVNRowValues& values, std::int32_t& row_number,
                      std::int32_t& update_counter);
  void UpdateRow(TKVNRowValues& values, std::int32_t row_number, std::int32_t& update_counter);
  void DeleteRow(std::int32_t row_number, std::int32_t& update_counter);

  TKVNRowsetRow& CurrentRow() { return *current_; }
  TKVNRowsetRowValues& CurrentValues() { return *current_values_; }

 protected:
  // The row a step from row `from` in the direction reads next: the neighbour here; a
  // navigator that knows which rows it will refuse skips them without reading them. Beyond
  // the file's ends it answers count + 1 or 0.
  virtual std::int32_t NextCandidate(std::int32_t from, std::int32_t direction,
                                     std::int32_t count);

 private:
  // SetToRow for n outside 1 to the block count: clamped, with BOF or EOF set.
  bool SetToRowOutside(std::int32_t n, bool& refreshed);
  // The block copied into the current row unless it is the same version of the same row.
  void TakeCurrent(TKVNRowsetRow* block) {
    if (current_->GetNumber() == block->GetNumber() &&
        current_->GetVersion() == block->GetVersion() &&
        current_->GetUpdateCounter() == block->GetUpdateCounter())
      return;
    current_->AssignRow(*block);
    current_values_->SetBlobOwner(current_->GetVersion());
    // Clearing the flags also releases the BLOBs loaded for the former row, modified or not.
    current_values_->ClearModified();
  }
  // Block n (1 to the block count) with read-ahead in the direction; nil when refreshed.
  TKVNRowsetRow* Fetch(std::int32_t n, std::int32_t direction, bool& refreshed);
  // The block count; an empty file first clears the position with BOF and EOF set.
  std::int32_t CountOrClear();
  // Block n made the current row; false when refreshed.
  bool MoveTo(std::int32_t n, std::int32_t direction, bool& refreshed);
  // The incoming values' BLOBs written for the version.
  void WriteBlobsFor(TKVNRowValues& values, std::int32_t version);
  // InsertRow's two ways of filling the new block: the row's bytes copied (BLOB chains written
  // first where the values have BLOB columns), or the values assigned through write_values_.
  // Nil bytes: the block holds the row's bytes already (AllocateNewRow).
  void CopyIntoNewBlock(TKVNRowsetRow& block, std::int32_t version, TKVNRowValues& values,
                        const TKVNMemoryStream* bytes, bool with_blobs, std::int32_t& row_number,
                        std::int32_t& update_counter);
  void AssignIntoBlock(TKVNRowsetRow& block, std::int32_t version, TKVNRowValues& values,
                       std::int32_t& row_number, std::int32_t& update_counter);
  TKVNRowsetRowValues& ValuesIn(std::unique_ptr<TKVNRowsetRowValues>& slot);

  TKVNRowsetManager* rows_;                              // not owned
  std::unique_ptr<TKVNRowsetRow> current_;               // private copy, never cached
  std::unique_ptr<TKVNRowsetRowValues> current_values_;  // bound to current_
  std::unique_ptr<TKVNRowsetRowValues> write_values_;    // bound to the block being written
  std::unique_ptr<TKVNRowsetRowValues> compare_values_;  // bound to the block FindRow compares
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_ROWS_FILE_H
