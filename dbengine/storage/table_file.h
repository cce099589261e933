// TKVNTableFileManager: one file of an open table (rows, indexes, BLOBs or published
// updates): a fixed header, equal-sized blocks numbered from 1 after the kind's data start,
// a free list threaded through the blocks' first four bytes, and the block cache every block
// passes through (block_cache.cpp).
//
// Header (little-endian, 54 bytes, then the kind's extension up to the kind's header size):
//   0 structure version u32 | 4 signature digest [16] | 20 character set i32 (0)
//   24 encrypted u8 | 25 password digest [16] | 41 update counter i32
//   45 free-list head i32 | 49 next block number i32 | 53 write in progress u8
//
// The write protocol (WriteHeader) that makes an interrupted write visible:
//
//   clean --(1) header with write-in-progress 1 and counter + 1--> writing
//   writing --(2) FlushCache writes the dirty blocks--> written
//   written --(3) header with write-in-progress 0--> clean
//
// A file left in "writing" or "written" keeps the byte set, and only a repair opens it. With a
// flush to disk asked for, each step reaches the disk before the next begins, so a crash can
// never leave the byte clear over blocks that did not land. A table writing several files
// takes step 1 on each of them before step 2 on any (TKVNTableManager::WriteFilesTogether), so
// that a crash between two files still leaves a byte set. Internal and temporary tables
// skip step 1 and never move the counter.
//
// Transaction modes: 0 shared use (dirty blocks written at every header write), 1 exclusive
// lock held (dirty blocks stay cached until room is needed or the header is written), 2 inside
// a transaction (written at commit, dropped at rollback).
#ifndef DBENGINE_STORAGE_TABLE_FILE_H
#define DBENGINE_STORAGE_TABLE_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/storage/table_file_buffer.h"
#include "dbengine/storage/table_file_owner.h"

namespace kvn {

// The owner given for a released BLOB chain whose row's version is no longer known.
inline constexpr std::int32_t kAnyBlobOwner = -1;

class TKVNFileStream;
class TKVNStream;
class TKVNWriteBehind;

// The corruption message of a block missing from the cache; %s names the block's kind.
inline constexpr const char* kCannotFindInCache = "Cannot find %s during retrieval from cache";

inline constexpr std::int32_t kCommonHeaderSize = 54;
inline constexpr std::int32_t kWriteInProgressOffset = 53;
inline constexpr std::int32_t kSystemTableDataStart = 1024;
// Flushed runs of consecutive blocks end once they pass this many bytes.
inline constexpr std::int32_t kFlushRunBytes = 1048576;
// Slots of a cache's block table before its first blocks; they grow with the blocks cached.
inline constexpr std::int32_t kInitialBlockSlots = 32;
// Pieces of a file in a backup stream.
inline constexpr std::int32_t kBackupPieceSize = 65536;

// The cache's counters, in the order the statistics show them.
struct TKVNTableFileStatistics {
  std::int64_t Hits = 0;
  std::int64_t Misses = 0;
  std::int64_t Reads = 0;
  std::int64_t BytesRead = 0;
  std::int64_t Writes = 0;
  std::int64_t BytesWritten = 0;
};

class TKVNTableFileManager {
 public:
  explicit TKVNTableFileManager(TKVNTableFileOwner* table);
  virtual ~TKVNTableFileManager();
  TKVNTableFileManager(const TKVNTableFileManager&) = delete;
  TKVNTableFileManager& operator=(const TKVNTableFileManager&) = delete;

  // The kind's own answers.
  virtual std::string GetExtension() const = 0;
  virtual std::int32_t GetDataStart() const = 0;
  virtual std::int32_t GetHeaderSize() const { return kCommonHeaderSize; }
  virtual std::string GetBlockKindName() const = 0;
  virtual std::unique_ptr<TKVNTableFileBuffer> CreateBuffer() = 0;
  // A buffer for a block about to be cached: CreateBuffer's, as Reset leaves it. A kind whose
  // buffers are made with Reset's fields already gives it without the call.
  virtual std::unique_ptr<TKVNTableFileBuffer> CreateResetBuffer();
  virtual std::int32_t GetCacheBlockCount() const = 0;
  virtual std::int32_t GetBlockSize() const = 0;
  virtual std::int32_t GetBufferSize() const { return GetBlockSize(); }
  // 407 when one more block would take the file past the file manager's largest size.
  virtual void CheckFileSize();
  // 407 "The %s %s is full (%s)".
  [[noreturn]] void RaiseFileFull() const;

  // Header.
  virtual void ReadHeader(bool check);
  virtual void WriteHeader(bool flush_to_disk);
  // WriteHeader in two halves, so that a table can mark all its files before it writes any:
  // BeginWrite stores the header with the write-in-progress byte set (false when the file
  // has nothing to write); EndWrite writes the blocks, then the header with the byte clear.
  bool BeginWrite(bool flush_to_disk);
  // Before BeginWrite: room for every block the write will put past the file's end, so that a
  // full disk fails the write before any of it lands.
  void ReserveRoom();
  void EndWrite(bool flush_to_disk);
  virtual void ReloadHeader();
  virtual void InitHeader();
  // InitHeader before an operation on the file on disk. An open file is left as it is: it has
  // its name, and its header in memory is what its next reads and writes go by (an index
  // file's roots of its trees among it).
  void InitClosedHeader() {
    if (!IsOpen()) InitHeader();
  }
  virtual void ReadHeaderFields();
  virtual void CheckHeader();
  virtual void WriteHeaderFields(bool bump);
  virtual void CopyHeaderFrom(const TKVNTableFileManager& other) {}
  // The counter moved on by one when the file holds a change not yet written. Inline: every
  // row a fill inserts bumps each file of its table.
  void BumpUpdateCounter() {
    parsed_header_current_ = false;
    if (header_changed_ || dirty_count_ > 0) IncWrapByOne(update_counter_);
  }
  void IncNextBlock() {
    ++next_block_;
    header_changed_ = true;
  }

  // 601 "The %s %s is corrupt (%s)".
  [[noreturn]] virtual void RaiseCorrupt(const std::string& message) const;

  // Open and close; OpenFile creates a missing file.
  virtual void OpenFile();
  virtual void OpenStream();
  virtual void CloseFile();
  // The stream let go (cache dropped, nothing written), so that the file can be replaced on
  // disk while its users stay; ReopenStream opens the file under its name again and reads the
  // header.
  void ReleaseStream();
  void ReopenStream();
  // True when another process changed the file; its cached blocks are then gone.
  virtual bool RefreshIfChanged();
  // True when the header on disk holds the bytes the fields in memory came from, read without
  // the table's read lock: the cached blocks are then the file as it is. A header read short
  // answers false, for the read under the lock to report.
  bool HeaderUnchangedOnDisk();
  // True when the file is open and the fields in memory are those last parsed from disk, with
  // nothing of this session's waiting: no header change, no changed block, no transaction.
  // Asked on every move of a cursor over a cached table, so defined where the callers see it.
  bool HeaderCurrentInMemory() const {
    return IsOpen() && parsed_header_current_ && !header_changed_ && dirty_count_ == 0 &&
           transaction_mode_ == 0;
  }
  // True when the next header write has something to store: a header change or changed blocks.
  bool HasChangesToWrite() const { return IsOpen() && (header_changed_ || dirty_count_ > 0); }
  virtual bool CheckForChanges();
  virtual bool Refresh();
  virtual void StartTransaction();
  virtual void CommitTransaction(bool flush_to_disk, bool trim_cache);
  // The end of a commit whose header and blocks were written already.
  void EndTransaction(bool trim_cache);
  virtual void RollbackTransaction();
  // For a transaction that appends many blocks (a bulk fill): from now to its end, blocks past
  // the count the header on disk holds may be written out before the commit when the cache is
  // full of changes, and their buffers reused, instead of the cache growing by one buffer per
  // block. Nothing on disk counts them until the commit writes the header; a rollback drops
  // them from the cache and cuts them off the file. Ignored unless the file has nothing
  // unwritten and no savepoint; a savepoint taken later ends it. With room, the cache first
  // grows to hold that many blocks as it would without early writes, and only once it is that
  // large and full of changes are the new ones written out: a transaction of moderate size
  // keeps every block it made cached.
  void WriteNewBlocksEarly(std::int32_t room = 0);
  bool WritesNewBlocksEarly() const { return early_from_ != 0; }
  // Inside a transaction (mode 2): the state a failed statement goes back to. A savepoint
  // keeps the header fields and a copy of every block changed so far; a block still unchanged
  // is the disk's, which a transaction does not write before its commit. Savepoints nest.
  void PushSavepoint();
  // The changes since the newest savepoint dropped, the header and blocks it kept restored.
  void RollbackToSavepoint();
  // The newest savepoint forgotten; its changes stay with the transaction.
  void PopSavepoint();

  // Verification: false when the user cancelled; findings go to the session's log.
  virtual bool Verify(bool& errors_found, bool repair);
  virtual bool VerifyFile(bool& errors_found, bool repair);
  virtual bool VerifyBlocks(bool& errors_found, bool repair) { return true; }
  // object_kind/object_name name an object inside the file (an index); empty for none.
  virtual void RaiseVerifyError(const std::string& message, const std::string& object_kind,
                                const std::string& object_name, bool repair);

  // Files on disk; each works on a closed file, except that the old copy is also kept,
  // restored and deleted beside the table's own open file, whose header stays as it is and
  // whose own stream carries the bytes.
  virtual void RenameFile(const std::string& new_table_name);
  virtual void KeepOldCopy(bool move);
  virtual void RestoreOldCopy(bool move);
  virtual void DeleteOldCopy();
  virtual void DeleteFile();
  virtual void ResetFile();
  // The other open file's bytes written over this open file's, in pieces of at most
  // piece_size bytes; progress hears the bytes done and the total after each piece and
  // answers whether to go on. False when stopped. The caller reads the header again.
  bool CopyContentsFrom(TKVNTableFileManager& source, std::int32_t piece_size,
                        const std::function<bool(std::int64_t, std::int64_t)>& progress);

  // The file into and out of a backup stream, in length-prefixed pieces; false when the user
  // cancelled.
  // The bytes of the file on disk; 0 while it is closed.
  std::int64_t GetFileSize() const;
  virtual bool SaveToStream(TKVNStream& target, std::int64_t& bytes_done, bool skip_data,
                            std::int32_t compression_level, std::int64_t total_bytes);
  virtual bool LoadFromStream(TKVNStream& source, std::int64_t& bytes_done,
                              std::int32_t compression_level, std::int64_t total_bytes);

  // Block cache (block_cache.cpp).
  virtual void FlushCache();
  // The count whole blocks one after another from target, each block_size bytes, as each
  // block's WriteTo writes it; a kind whose blocks are all of one class writes them directly.
  virtual void WriteBlocksTo(TKVNTableFileBuffer* const* blocks, std::size_t count,
                             std::uint8_t* target, std::int32_t block_size);
  // Block n pinned, or nil with refreshed set when another process changed the table (the
  // cache is then gone and the caller starts over). direction: 0 none, 1 forward, 2 backward.
  // Inline for the common case, a cached block with its fields parsed that is the oldest or
  // sits in a direct table: it only moves to the newest end, as FetchBlock moves it.
  TKVNTableFileBuffer* GetBlock(std::int32_t n, bool read_ahead, bool& refreshed,
                                std::int32_t count, std::int32_t direction) {
    if (n != next_block_) {
      TKVNTableFileBuffer* buffer = oldest_;
      // A direct table holds no number below 1 (slot 0 stays empty), nor one past its size.
      if (buffer == nullptr || buffer->number_ != n)
        buffer = direct_slots_ && static_cast<std::size_t>(n) < slots_.size()
                     ? slots_[static_cast<std::size_t>(n)]
                     : nullptr;
      if (buffer != nullptr && buffer->fields_parsed_) {
        refreshed = false;
        if (buffer != newest_) MoveToNewest(buffer);
        ++statistics_.Hits;
        ++buffer->pin_count_;
        return buffer;
      }
    }
    return FetchBlock(n, read_ahead, refreshed, count, direction);
  }
  // Inline: every block taken is released, and most releases only drop the pin.
  void ReleaseBlock(TKVNTableFileBuffer* buffer) {
    if (buffer == nullptr) return;
    if (buffer->pin_count_ > 0) --buffer->pin_count_;
    if (buffer->changed_) {
      if (!buffer->queued_) QueueChanged(buffer);
    } else if (buffer->pin_count_ == 0 && buffer->cached_) {
      NoteReusable(buffer);
    }
  }
  std::int32_t GetReadAheadCount() const { return bucket_count_ / 4; }
  void DropCache(bool changed_only);
  // Pins held across calls on cached blocks given up before the cache drops its buffers.
  virtual void LetGoOfHeldBlocks() {}
  void TrimCache(bool to_peak);
  void ResetStatistics() { statistics_ = {}; }

  // Allocation and freeing of blocks, shared by the kinds: the allocated block comes pinned
  // and reset, from the free list or as a new block at the end.
  TKVNTableFileBuffer* AllocateBlock();
  void FreeBlock(TKVNTableFileBuffer* buffer);

  // A damaged header's count below 1 holds no blocks.
  std::int32_t GetBlockCount() const { return next_block_ > 0 ? next_block_ - 1 : 0; }
  // The blocks of the count that the file really holds, for walks over every block.
  std::int32_t GetBlocksInFile() const;
  std::int32_t GetNextFreeBlock() const {
    return free_list_head_ != 0 ? free_list_head_ : next_block_;
  }
  void SetFreeListHead(std::int32_t n);
  std::string GetFileName() const;
  std::string GetOldFileName() const;
  bool FileExists() const;
  bool IsOpen() const { return stream_ != nullptr; }

  TKVNTableFileOwner* Table() const { return table_; }
  std::uint32_t GetStructureVersion() const { return structure_version_; }
  bool GetEncrypted() const { return encrypted_; }
  std::int32_t GetUpdateCounter() const { return update_counter_; }
  // Moves on, to a number no file of this process had before, whenever what the file holds
  // may have changed other than by a bump of its counter: the header read again (a rollback
  // puts the counter back), the cache dropped.
  std::uint64_t GetReloadStamp() const { return reload_stamp_; }
  // The last stamp any file of this process took: while it stays, no file's stamp moved.
  static std::uint64_t LastReloadStamp();
  std::int32_t GetFreeListHead() const { return free_list_head_; }
  std::int32_t GetNextBlock() const { return next_block_; }
  bool GetWriteInProgress() const { return write_in_progress_; }
  bool GetHeaderChanged() const { return header_changed_; }
  // The header is written at the next flush or close even when no block changed.
  void MarkHeaderChangedForWrite() { header_changed_ = true; }
  std::uint8_t GetTransactionMode() const { return transaction_mode_; }
  const TKVNTableFileStatistics& Statistics() const { return statistics_; }
  std::int32_t GetCachedBlockCount() const { return cached_count_; }
  std::int32_t GetBucketCount() const { return bucket_count_; }
  std::int32_t GetDirtyCount() const { return dirty_count_; }
  std::int32_t GetLargestDirtyCount() const { return largest_dirty_count_; }
  // The cached buffer of block n, or nil; no pin, no LRU move.
  TKVNTableFileBuffer* FindCached(std::int32_t n) const;
  // Cached block numbers from the least to the most recently used.
  std::vector<std::int32_t> CachedInUseOrder() const;

 protected:
  void SetNextBlock(std::int32_t n);
  void SetUpdateCounter(std::int32_t n) {
    update_counter_ = n;
    parsed_header_current_ = false;
  }
  void MarkHeaderChanged() { header_changed_ = true; }
  // Cache hits of blocks that a kind used without taking them from the cache again.
  void CountCacheHits(std::int64_t n) { statistics_.Hits += n; }
  // The kinds call this when they set header fields in memory without marking the header
  // changed (a copy of another file's header state).
  void ForgetParsedHeader() { parsed_header_current_ = false; }
  TKVNMemoryStream& HeaderStream() { return header_; }
  TKVNFileStream* Stream() const { return stream_.get(); }
  // Verification status and progress of the kinds' block walks.
  TKVNStorageSession& Session() const { return table_->Session(); }
  // The data start of the kind for an ordinary table, or of a system table.
  std::int32_t DataStartFor(std::int32_t ordinary) const;
  // CloseFile for the kinds' destructors: a failure there is left to the write-in-progress
  // byte on disk, since a destructor cannot raise.
  void CloseOnDestroy() noexcept;
  // 601 for a block number outside the file (below 1, or past its blocks where the kind
  // checks that): kept out of the callers, whose checks run on every block they get.
  [[noreturn]] void RaiseInvalidNumber() const;
  // Called just before a block's header fields are parsed from its bytes. A kind whose blocks
  // parse differently by the file's state of the moment binds the buffer to that state here:
  // the cache hands out buffers that last held other blocks, still bound as those were.
  virtual void BindBuffer(TKVNTableFileBuffer& buffer) {}
  // For a kind's CreateResetBuffer: a buffer just made holds every field Reset sets but the
  // parsed mark, which it is given here.
  static void MarkMadeAsReset(TKVNTableFileBuffer& buffer) { buffer.fields_parsed_ = true; }
  // Frees the count cached buffers, which the cache drops all together, in one go when the kind
  // made each of them in its runs; false leaves them to be freed one by one.
  virtual bool FreeCachedBuffersWhole(std::int32_t count) noexcept { return false; }

 private:
  void ResetTransactionMode();
  // The header's bytes read from disk; then parsed into the fields, deciphered first when the
  // table is enciphered, and checked when asked.
  void ReadHeaderImage();
  // False when the file gave fewer bytes than the header's size.
  bool ReadWholeHeaderImage();
  void ParseHeaderImage(bool check);
  // True when the bytes just read are those the fields in memory came from.
  bool HeaderImageUnchanged() const;
  // The header stream enciphered when the table is, written at offset 0.
  void WriteHeaderStream(bool bump, bool flush_to_disk);
  void FlushToDisk();
  // Cache internals (block_cache.cpp).
  // The capacity from the kind's cache size; the block table is made on first use.
  void SizeBuckets();
  // The slot of block n in the block table, or of the empty slot where it would go.
  std::size_t SlotOf(std::int32_t n) const;
  // FindCached for the cache's own paths.
  TKVNTableFileBuffer* LookUp(std::int32_t n) const;
  // Room in the block table for block n, one more buffer cached when adds is set: a direct
  // table grows to hold the number or becomes a hashed one, a hashed one doubles once half
  // full. Raises only before anything changed.
  void MakeRoomFor(std::int32_t n, bool adds);
  // A buffer into the block table, room made for it, and out of it again.
  void AddToTable(TKVNTableFileBuffer* buffer);
  void GrowTable();
  // The cached buffers hashed into a new table of size slots.
  void RehashTable(std::size_t size);
  TKVNTableFileBuffer* ObtainBuffer(std::int32_t n);
  // A buffer the kind makes for block n, reset, into the table and the newest end of the order.
  TKVNTableFileBuffer* CacheNewBuffer(std::int32_t n);
  // GetBlock's general path: every case, the inline one's too.
  TKVNTableFileBuffer* FetchBlock(std::int32_t n, bool read_ahead, bool& refreshed,
                                  std::int32_t count, std::int32_t direction);
  // A cached buffer other than the newest moved to the newest end of the LRU order: Unlink
  // and LinkNewest for a buffer known to have a newer neighbour.
  void MoveToNewest(TKVNTableFileBuffer* buffer) {
    TKVNTableFileBuffer* newer = buffer->newer_;
    TKVNTableFileBuffer* older = buffer->older_;
    if (reuse_from_ == buffer) reuse_from_ = newer;
    buffer->use_stamp_ = ++use_clock_;
    newer->older_ = older;
    if (older != nullptr)
      older->newer_ = newer;
    else
      oldest_ = newer;
    buffer->older_ = newest_;
    buffer->newer_ = nullptr;
    newest_->newer_ = buffer;
    newest_ = buffer;
  }
  // A cached buffer that may have just become clean and unpinned: the search for a buffer to
  // reuse starts no later than it.
  void NoteReusable(TKVNTableFileBuffer* buffer) {
    if (reuse_from_ == nullptr || buffer->use_stamp_ < reuse_from_->use_stamp_)
      reuse_from_ = buffer;
  }
  // GetBlock for a block the cache does not hold yet, or the next new block: unpinned, its
  // fields maybe not parsed; nil with refreshed set as GetBlock.
  TKVNTableFileBuffer* LoadBlock(std::int32_t n, bool read_ahead, bool& refreshed,
                                 std::int32_t count, std::int32_t direction);
  // The next new block at the file's end taken into the cache, unpinned and reset: there is
  // nothing on disk to read for it.
  TKVNTableFileBuffer* TakeNewBlock();
  // The block's header fields parsed from its bytes, bound to the file's state first.
  void ParseFields(TKVNTableFileBuffer& buffer);
  // A changed buffer released for the first time since it was written joins the dirty blocks.
  void QueueChanged(TKVNTableFileBuffer* buffer);
  // QueueChanged for a list that is full: it grows first.
  void GrowDirtyList(TKVNTableFileBuffer* buffer);
  void ReadRun(std::int32_t n, std::int32_t count, bool backward);
  // Where block n starts in the file.
  std::int64_t BlockOffset(std::int32_t n) const {
    return GetDataStart() + static_cast<std::int64_t>(n - 1) * GetBlockSize();
  }
  void Unlink(TKVNTableFileBuffer* buffer);
  void LinkNewest(TKVNTableFileBuffer* buffer);
  void RemoveFromTable(TKVNTableFileBuffer* buffer, const char* message);
  // Writes the queued blocks first .. end - 1, which follow one another; write_behind starts
  // the disk writes of what the runs before it left behind.
  void FlushRun(std::size_t first, std::size_t end, TKVNWriteBehind& write_behind);
  void TruncateToDataStart();
  void ClearDirtyList();
  // A buffer about to be freed leaves the LRU order, the dirty list and the counts.
  void ForgetBuffer(TKVNTableFileBuffer* buffer);
  // Frees every cached buffer, or the changed ones only.
  void FreeBuffers(bool changed_only);
  // The first count blocks of the dirty list (at least one), sorted by number, written in
  // runs; written counts those that reached the file.
  void WriteQueuedRuns(std::size_t count, std::size_t& written);
  // No new block goes out early now: none may, or they have not yet filled their room.
  bool NewBlocksWaitInCache() const { return early_from_ == 0 || cached_count_ < early_room_; }
  // Writes the changed, unpinned blocks numbered from early_from_ on and takes them off the
  // dirty list; false when there were none.
  bool WriteOutNewBlocks();
  // After a rollback of a transaction that wrote blocks early: the unpinned buffers past the
  // count go, and the file is cut back to its size when the header last counted its blocks.
  void DropBlocksWrittenEarly();

  TKVNTableFileOwner* table_;  // the open table; not owned
  std::string file_name_;      // table name + extension, no folder
  std::string extension_;
  std::unique_ptr<TKVNFileStream> stream_;  // nil while closed
  TKVNMemoryStream header_;                 // header-size bytes

  // The header fields in memory.
  std::uint32_t structure_version_ = 0;
  TKVNDigest signature_digest_;
  std::int32_t character_set_ = 0;
  bool encrypted_ = false;
  TKVNDigest password_digest_;
  std::int32_t next_block_ = 1;
  std::int32_t free_list_head_ = 0;
  std::int32_t update_counter_ = 0;
  bool write_in_progress_ = false;
  std::uint64_t reload_stamp_ = 0;
  void TakeReloadStamp();

  // Cache state.
  TKVNMemoryStream read_ahead_;       // the run being read
  std::int32_t in_flight_first_ = 0;  // block range of the run being read; 0 when none
  std::int32_t in_flight_last_ = -1;
  TKVNMemoryStream write_buffer_;          // the run being written
  TKVNTableFileBuffer* oldest_ = nullptr;  // least recently used end
  TKVNTableFileBuffer* newest_ = nullptr;  // most recently used end
  // Every buffer older than this one is changed or pinned (every cached buffer when nil), so
  // the search for a buffer to reuse starts here instead of at the oldest: a transaction's
  // changed blocks at the old end are passed once, not on every search. Moved back by
  // NoteReusable, forward by the search and by the buffer leaving its place.
  TKVNTableFileBuffer* reuse_from_ = nullptr;
  std::uint64_t use_clock_ = 0;  // the last use stamp given
  std::int32_t cached_count_ = 0;
  std::int32_t bucket_count_ = 0;  // the capacity in blocks
  // The cached buffers by block number, over a power-of-two number of slots; nil slots are
  // empty. Direct: block n in slot n, every cached number below the size. Hashed: open
  // addressing with linear probing, at most half of the slots taken. Owns the buffers.
  std::vector<TKVNTableFileBuffer*> slots_;
  // The table is direct; it starts so, and stays so while its numbers stay low (MakeRoomFor).
  bool direct_slots_ = true;
  // No cached buffer has a higher block number: a block past it (a new block at the file's
  // end) is known to be absent without a search. Zero while the table is empty.
  std::int32_t highest_cached_ = 0;
  std::int32_t dirty_count_ = 0;
  std::int32_t largest_dirty_count_ = 0;     // the most blocks one flush wrote
  std::vector<TKVNTableFileBuffer*> dirty_;  // modes 0 and 2: changed released buffers
  std::uint8_t transaction_mode_ = 0;
  TKVNTableFileStatistics statistics_;

  bool header_changed_ = false;    // the header in memory differs from the file
  std::string disk_header_;        // the header's bytes as last read from disk
  std::string parsed_header_;      // the bytes the header fields in memory were parsed from
  bool parsed_header_current_ = false;
  bool truncate_pending_ = false;  // the next flush first cuts the file to its data start

  struct Savepoint {
    bool active = false;  // taken in mode 2; in other modes changes reach the disk as they go
    std::string header;   // the header fields as WriteHeaderFields stores them
    bool header_changed = false;
    bool truncate_pending = false;
    // The changed blocks by number, each with its fields written into its bytes.
    std::vector<std::pair<std::int32_t, std::string>> blocks;
  };
  std::vector<Savepoint> savepoints_;

  // WriteNewBlocksEarly: the first block number that may be written before the commit (the
  // count on disk at the start or at the last write of the header), 0 when none may; its
  // room; the file's size then; and whether any was since.
  std::int32_t early_from_ = 0;
  std::int32_t early_room_ = 0;  // the blocks cached before any is written early
  std::int64_t early_file_size_ = 0;
  bool wrote_early_ = false;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_TABLE_FILE_H
