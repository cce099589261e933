// The engine's virtual file system. A TKVNFileManager keeps a table of TKVNFile objects sorted
// by name (case-insensitively, trailing blanks ignored); every opener of a name gets its own
// TKVNFileStream over the one shared file object. The base classes keep the bookkeeping (open
// counts, sizes, positions, timestamps and an in-memory byte-range lock list); memory files
// and operating-system files supply the storage.
//
// A file object's life in the table:
//   absent --CreateFile/OpenFile--> open (OpenCount > 0) --last CloseFile--> freed, or kept
//   closed in the table by a memory-based or exclusive-access manager (never a Temporary
//   file, whose contents go at its last close) --CreateFile/OpenFile--> open again.
// Locking order: the manager's section before a file's. A failed manager operation leaves
// the table and its file objects as they were.
// A byte-range lock belongs to the stream that took it, as an open file description's lock
// does between processes: only that stream unlocks it, and it goes when that stream closes,
// whoever else keeps the file open.
#ifndef DBENGINE_FOUNDATION_FILE_MANAGER_H
#define DBENGINE_FOUNDATION_FILE_MANAGER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/foundation/engine_threads.h"
#include "dbengine/foundation/stream.h"

namespace kvn {

class TKVNEnvironment;
class TKVNFileManager;
class TKVNFileStream;
class TKVNStringsList;

// Makes the count bytes of a write that start from bytes into it, at target.
using TKVNByteFiller =
    std::function<void(std::uint8_t* target, std::int32_t from, std::int32_t count)>;

struct TKVNFileLock {
  std::int64_t StartOffset = 0;
  std::int64_t EndOffset = 0;  // inclusive: start + length - 1
  std::int64_t Length = 0;
  const TKVNFileStream* Owner = nullptr;  // the stream that took it
};

class TKVNFile {
 public:
  static constexpr std::int32_t kLockCapacityStep = 1024;

  explicit TKVNFile(TKVNFileManager* manager);
  virtual ~TKVNFile();
  TKVNFile(const TKVNFile&) = delete;
  TKVNFile& operator=(const TKVNFile&) = delete;

  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t size);
  // Makes sure the storage can grow to size bytes before they are written; files in memory
  // always can.
  virtual void Reserve(std::int64_t size) {}
  virtual std::int64_t GetCreatedOn();
  virtual std::int64_t GetModifiedOn();
  // A stream on the file emptied for a creating open.
  virtual std::unique_ptr<TKVNFileStream> CreateStream();
  // A stream that is read-only when the file is or the caller asks.
  virtual std::unique_ptr<TKVNFileStream> OpenStream(bool read_only);
  virtual void CloseStream();
  virtual void Rename(const std::string& new_name);
  virtual void DeleteContents();
  virtual void Flush();
  // Starts the disk writes of length bytes from offset without waiting for them; files in
  // memory have none to start.
  virtual void StartWriteBack(std::int64_t /*offset*/, std::int64_t /*length*/) {}
  // Reads and writes at the stream's position, which they advance; they return the count
  // moved (reads stop at the end of the file). The Bytes forms stay inside the array.
  virtual std::int32_t ReadBytes(TKVNFileStream& stream, TKVNBytes& target, std::int32_t offset,
                                 std::int32_t count);
  virtual std::int32_t ReadBuffer(TKVNFileStream& stream, void* target, std::int32_t count);
  // Reads from offset and leaves every position where it was.
  virtual std::int32_t ReadBufferAt(TKVNFileStream& stream, void* target, std::int32_t count,
                                    std::int64_t offset);
  // Whether the count bytes from offset are the expected ones, as comparing what ReadBufferAt
  // reads there would say; a short read answers false.
  virtual bool HoldsBytesAt(TKVNFileStream& stream, const void* expected, std::int32_t count,
                            std::int64_t offset);
  virtual std::int32_t WriteBytes(TKVNFileStream& stream, const TKVNBytes& source,
                                  std::int32_t offset, std::int32_t count);
  virtual std::int32_t WriteBuffer(TKVNFileStream& stream, const void* source,
                                   std::int32_t count);
  // A write of count bytes as WriteBuffer's, whose bytes fill makes straight in the file's own
  // storage, stretch after stretch in order; it must make every byte it is given. -1, with
  // nothing done, where the file keeps no storage to fill: the caller writes a buffer then.
  virtual std::int32_t WriteInPlace(TKVNFileStream&, std::int32_t, const TKVNByteFiller&) {
    return -1;
  }
  // Origins kSeekFrom...; returns the new position.
  virtual std::int64_t Seek(TKVNFileStream& stream, std::int32_t origin, std::int64_t offset);
  // Adds offset .. offset + length - 1 to the lock list for the owner; false when it overlaps
  // a held range, whoever holds it, or, unless the owner passes claims, a range another owner
  // has claimed.
  virtual bool LockRegion(std::int64_t offset, std::int64_t length,
                          const TKVNFileStream* owner);
  // Removes the owner's lock that starts at offset; false when the owner holds none there.
  virtual bool UnlockRegion(std::int64_t offset, const TKVNFileStream* owner);
  // Removes every lock and claim the owner holds, as its closing does.
  void ReleaseLocksOf(const TKVNFileStream* owner);
  // A claim is an exclusive locker's turn to wait: while it stands, no other owner's new lock
  // overlapping the range is granted in this process, so the held ranges there drain and
  // short shared locks taken one after another cannot keep the claimant out for ever. A
  // claim is no lock and never reaches other processes. False when the range overlaps
  // another owner's claim (the first claimant goes first); an owner has one claim at a time.
  bool ClaimRegion(std::int64_t offset, std::int64_t length, const TKVNFileStream* owner);
  void DropClaim(const TKVNFileStream* owner);

  TKVNCriticalSection& Section() { return section_; }
  void EnterSection() { section_.Enter(); }
  void LeaveSection() { section_.Leave(); }

  TKVNFileManager* Manager() const { return manager_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnlyOpen() const { return read_only_open_; }
  bool ReadOnly() const { return read_only_; }
  bool Temporary() const { return temporary_; }
  bool Hidden() const { return hidden_; }
  const std::string& FileName() const { return file_name_; }
  std::int32_t OpenCount() const { return open_count_; }
  std::int32_t LockCount() const { return static_cast<std::int32_t>(locks_.size()); }
  std::int32_t LockCapacity() const { return lock_capacity_; }
  const TKVNFileLock& LockAt(std::int32_t index) const {
    return locks_.at(static_cast<std::size_t>(index));
  }

 protected:
  // The lock that the owner holds from offset, or nil.
  const TKVNFileLock* FindLock(std::int64_t offset, const TKVNFileStream* owner) const;
  // Forgets every lock, as closing the last handle of a file does.
  void ClearLocks() { locks_.clear(); }
  static void SetStreamPosition(TKVNFileStream& stream, std::int64_t position);

  TKVNCriticalSection section_;  // guards every field below and the file's storage
  bool exclusive_ = false;       // opened for one opener alone
  bool read_only_open_ = false;  // the storage is open for reading only
  bool read_only_ = false;       // streams on the file are read-only
  bool temporary_ = false;       // contents deleted at the last close
  bool hidden_ = false;
  std::string file_name_;        // full path; the key of the manager's table
  std::int64_t size_ = 0;
  std::int64_t created_on_ = 0;  // engine timestamps, local time
  std::int64_t modified_on_ = 0;
  std::int32_t open_count_ = 0;  // streams open on the file

 private:
  friend class TKVNFileManager;

  TKVNFileManager* manager_;  // owner
  std::int32_t lock_capacity_ = 2048;  // entries the list may hold before it grows
  std::vector<TKVNFileLock> locks_;    // sorted by StartOffset; ranges never overlap
  std::vector<TKVNFileLock> claims_;   // one per claiming owner; ranges never overlap

  bool ClaimedByOther(std::int64_t offset, std::int64_t end, const TKVNFileStream* owner) const;
};

// One opener's view of a file. Freeing the stream closes the file through its manager, so a
// stream must go before its manager.
class TKVNFileStream : public TKVNStream {
 public:
  explicit TKVNFileStream(TKVNFile* file);
  ~TKVNFileStream() override;

  std::int64_t GetPosition() const override;
  void SetPosition(std::int64_t position) override;
  std::int64_t GetSize() const override;
  // A position beyond the new size is pulled back to it.
  void SetSize(std::int64_t size) override;
  // Room for the file to grow to size bytes, set aside before a write that needs it.
  void Reserve(std::int64_t size);
  std::int64_t Seek(std::int32_t origin, std::int64_t offset) override;
  std::int32_t ReadBytes(TKVNBytes& bytes, std::int32_t offset, std::int32_t n) override;
  std::int32_t ReadBuffer(void* buffer, std::int32_t n) override;
  // Reads n bytes from offset without moving the stream's position or the file's shared one.
  std::int32_t ReadBufferAt(void* buffer, std::int32_t n, std::int64_t offset);
  // Writes through a read-only stream raise the manager's access error.
  std::int32_t WriteBytes(const TKVNBytes& bytes, std::int32_t offset, std::int32_t n) override;
  std::int32_t WriteBuffer(const void* buffer, std::int32_t n) override;
  // The file's WriteInPlace, refused on a read-only stream as a write is.
  std::int32_t WriteInPlace(std::int32_t n, const TKVNByteFiller& fill);

  void Flush();
  // The file's StartWriteBack: a hint that makes nothing durable before Flush.
  void StartWriteBack(std::int64_t offset, std::int64_t length) {
    file_->StartWriteBack(offset, length);
  }
  // Locks (or unlocks) a byte range without waiting; true when it succeeded.
  bool LockRegion(bool lock, std::int64_t offset, std::int64_t length);
  // The file's ClaimRegion and DropClaim for this stream.
  bool ClaimRegion(std::int64_t offset, std::int64_t length);
  void DropClaim();
  // Whether the stream's next locks are granted over other owners' claims.
  bool PassesClaims() const { return passes_claims_; }
  void SetPassesClaims(bool passes) { passes_claims_ = passes; }
  const std::string& GetFileName() const { return file_->FileName(); }
  // Whether the file is read-only (also when it could only be opened for reading).
  bool GetReadOnly() const { return file_->ReadOnly(); }
  std::int64_t GetCreatedOn() const { return file_->GetCreatedOn(); }
  std::int64_t GetModifiedOn() const { return file_->GetModifiedOn(); }
  // Bracket a seek and the read or write after it, since openers of one file may share a
  // position.
  void EnterFileSection() { file_->EnterSection(); }
  void LeaveFileSection() { file_->LeaveSection(); }

  TKVNFile* File() const { return file_; }
  // The stream's own position; operating-system files keep one shared position instead.
  std::int64_t Position() const { return position_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return read_only_; }

 private:
  friend class TKVNFile;
  void CheckWritable() const;

  TKVNFile* file_;  // not owned; closed through its manager when the stream goes
  std::int64_t position_ = 0;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool passes_claims_ = false;
};

// Follows a long write that goes forward through a file and starts the disk writes of every
// stretch it leaves behind, so that the flush at its end waits for the last stretch only
// instead of the whole file. A target that is not a file is left alone.
class TKVNWriteBehind {
 public:
  static constexpr std::int64_t kStretch = 4 * 1024 * 1024;

  explicit TKVNWriteBehind(TKVNStream& target);
  // The same for writes that begin at from, wherever the target's position is now.
  TKVNWriteBehind(TKVNStream& target, std::int64_t from);
  // After a write: starts the writes of what the target's position has passed, once that is
  // a stretch or more.
  void Wrote();

 private:
  TKVNFileStream* file_;  // null when the target is not a file
  std::int64_t started_;  // the bytes before this offset have had their writes started
};

class TKVNFileManager {
 public:
  static constexpr std::int32_t kTableCapacityStep = 128;

  explicit TKVNFileManager(TKVNEnvironment* environment);
  virtual ~TKVNFileManager();
  TKVNFileManager(const TKVNFileManager&) = delete;
  TKVNFileManager& operator=(const TKVNFileManager&) = delete;

  // When true the process is the only user of its files: byte-range locks live in the file
  // objects and closed files stay in the table.
  virtual bool IsExclusiveAccess() const { return false; }
  // When true files exist only as entries of the table.
  virtual bool IsMemoryBased() const { return true; }
  // How wildcard listings compare names; look-ups by name never care about case.
  virtual bool CaseSensitiveNames() const { return true; }
  virtual std::int64_t MaxRowFileSize() const { return 2000000000; }
  virtual std::int64_t MaxFileSize() const { return 2000000000; }
  virtual std::unique_ptr<TKVNFile> CreateFileObject();
  virtual std::unique_ptr<TKVNFileStream> CreateFileStream(TKVNFile* file);

  // EKVNException 600 "File manager error (message)", and the texts raised through it.
  [[noreturn]] virtual void RaiseError(const std::string& message) const;
  [[noreturn]] virtual void RaiseCreateError(const std::string& name,
                                             const std::string& os_message) const;
  [[noreturn]] virtual void RaiseOpenError(const std::string& name,
                                           const std::string& os_message) const;
  [[noreturn]] virtual void RaiseAccessDenied(const std::string& name) const;
  [[noreturn]] virtual void RaiseNotFound(const std::string& name) const;
  [[noreturn]] virtual void RaiseRenameError(const std::string& old_name,
                                             const std::string& new_name,
                                             const std::string& os_message) const;
  [[noreturn]] virtual void RaiseDeleteError(const std::string& name,
                                             const std::string& os_message) const;

  // Adds the names (without folder, and without extension unless asked) of the files whose
  // full path matches the "*" pattern.
  virtual void ListFiles(std::string_view pattern, bool with_extension, TKVNStringsList& target);
  virtual bool FileExists(const std::string& name);
  // Engine timestamps; 0 when the file is unknown.
  virtual std::int64_t GetFileCreatedOn(const std::string& name);
  virtual std::int64_t GetFileModifiedOn(const std::string& name);
  virtual bool DirectoryExists(const std::string& path) { return true; }
  virtual bool ForceDirectories(const std::string& path) { return true; }
  virtual bool RemoveDirectory(const std::string& path) { return true; }

  std::unique_ptr<TKVNFileStream> CreateFile(const std::string& name, bool exclusive,
                                             bool temporary, bool hidden);
  std::unique_ptr<TKVNFileStream> OpenFile(const std::string& name, bool exclusive,
                                           bool read_only, bool hidden);
  // Called by a stream that goes away.
  void CloseFile(TKVNFile* file);
  void RenameFile(const std::string& old_name, const std::string& new_name);
  void DeleteFile(const std::string& name);
  // Binary search of the table; when absent, position is where the name would go.
  bool FindFile(std::string_view name, std::int32_t& position) const;

  TKVNEnvironment* Environment() const { return environment_; }
  std::int32_t FileCount() const;
  std::int32_t TableCapacity() const { return table_capacity_; }
  TKVNFile* FileAt(std::int32_t index) const;

 protected:
  mutable TKVNCriticalSection section_;  // held for the whole of each manager operation

 private:
  [[noreturn]] void Fail(const std::string& message) const;
  // Makes room for one more entry, so that the insert after a successful open cannot fail.
  void ReserveEntry();
  void InsertFile(std::int32_t position, std::unique_ptr<TKVNFile> file);
  std::unique_ptr<TKVNFile> RemoveFileAt(std::int32_t position);

  TKVNEnvironment* environment_;  // not owned
  std::int32_t table_capacity_ = 512;
  std::vector<std::unique_ptr<TKVNFile>> files_;  // sorted by name
};

// Copies the whole of source over target, which is cut to the copied length; a short write
// raises the target manager's error, so a full disk never passes for a copy.
void CopyFileContents(TKVNFileStream& source, TKVNFileStream& target);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_FILE_MANAGER_H
