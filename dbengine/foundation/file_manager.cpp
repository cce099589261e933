// The file layer's bookkeeping: the name table of TKVNFileManager, the shared TKVNFile with
// its in-memory byte-range lock list, and TKVNFileStream, which forwards every operation to
// its file under the file's section.
#include "dbengine/foundation/file_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/pattern_match.h"
#include "dbengine/foundation/strings_list.h"

namespace kvn {
namespace {

// Manages a table of files sorted by name, the streams opened on them, and the locks that those
// streams hold. The manager finds or makes a TKVNFile, and the file makes a stream that points
// back to it and counts as one opening; the stream's destructor gives up its locks and reports the
// close, which may destroy the file. Each stream has its own position, while size, locks and
// claims are shared through the file. The manager's methods take the manager's section first and
// the file's inside it. Sections are entered again by the thread that holds them, so they must
// allow nesting.
constexpr std::int32_t kFileManagerError = 600;

// The count of a transfer of count bytes at offset that stays inside an array of size bytes.
std::int32_t CountInside(std::size_t size, std::int32_t offset, std::int32_t count) {
  // With size 10, offset 8 and count 5 the result is 2. A negative offset, or one at or past the
  // end, gives 0, which the callers treat as nothing to transfer.
  if (offset < 0 || count <= 0 || static_cast<std::size_t>(offset) >= size) return 0;
  return static_cast<std::int32_t>(
      std::min<std::size_t>(static_cast<std::size_t>(count), size - static_cast<std::size_t>(offset)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKVNFile

TKVNFile::TKVNFile(TKVNFileManager* manager) : manager_(manager) {
  created_on_ = CurrentTimestampValue(false);
  // Copied rather than read from the clock again, so that a new file has two equal times.
  modified_on_ = created_on_;
}

TKVNFile::~TKVNFile() = default;

std::int64_t TKVNFile::GetSize() {
  SectionGuard guard(section_);
  return size_;
}

void TKVNFile::SetSize(std::int64_t size) {
  SectionGuard guard(section_);
  // A negative size counts as 0. Stream positions are not adjusted here; TKVNFileStream::SetSize
  // does that for the stream it is called on.
  size_ = std::max<std::int64_t>(size, 0);
}

std::int64_t TKVNFile::GetCreatedOn() {
  SectionGuard guard(section_);
  return created_on_;
}

std::int64_t TKVNFile::GetModifiedOn() {
  SectionGuard guard(section_);
  return modified_on_;
}

std::unique_ptr<TKVNFileStream> TKVNFile::CreateStream() {
  SectionGuard guard(section_);
  // The stream is made before the count and the size change, so a failure here leaves the file as
  // it was. Setting size_ to 0 afterwards is what empties a file that is created again under an
  // existing name.
  std::unique_ptr<TKVNFileStream> stream = manager_->CreateFileStream(this);
  stream->exclusive_ = exclusive_;
  stream->read_only_ = false;
  ++open_count_;
  size_ = 0;
  return stream;
}

std::unique_ptr<TKVNFileStream> TKVNFile::OpenStream(bool read_only) {
  SectionGuard guard(section_);
  std::unique_ptr<TKVNFileStream> stream = manager_->CreateFileStream(this);
  stream->exclusive_ = exclusive_;
  // Either side is enough: a read-only file gives read-only streams whatever the caller asked for.
  stream->read_only_ = read_only_ || read_only;
  ++open_count_;
  return stream;
}

void TKVNFile::CloseStream() {
  SectionGuard guard(section_);
  // The floor at 0 keeps a surplus close from making the count negative, which would make a file
  // opened later look closed.
  if (open_count_ > 0) --open_count_;
}

// Changes the name only. The manager's table is sorted by this name, so RenameFile has to move the
// entry to its new place afterwards.
void TKVNFile::Rename(const std::string& new_name) {
  SectionGuard guard(section_);
  file_name_ = new_name;
}

void TKVNFile::DeleteContents() {}

void TKVNFile::Flush() {}

std::int32_t TKVNFile::ReadBytes(TKVNFileStream& stream, TKVNBytes& target, std::int32_t offset,
                                 std::int32_t count) {
  count = CountInside(target.size(), offset, count);
  if (count == 0) return 0;
  return ReadBuffer(stream, target.data() + offset, count);
}

std::int32_t TKVNFile::ReadBuffer(TKVNFileStream& stream, void* target, std::int32_t count) {
  SectionGuard guard(section_);
  const std::int64_t position = stream.position_;
  // A position at or past the end yields 0 rather than an error. Otherwise the count is cut to
  // what lies before the end: size 100, position 90 and count 20 give 10, and the position moves
  // to 100.
  if (count <= 0 || position < 0 || position >= size_) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size_ - position));
  stream.position_ += n;
  return n;
}

std::int32_t TKVNFile::ReadBufferAt(TKVNFileStream& stream, void* target, std::int32_t count,
                                   std::int64_t offset) {
  // Held over all the steps, so that no other thread using this stream sees or moves the borrowed
  // position in between.
  SectionGuard guard(section_);
  const std::int64_t kept = Seek(stream, kSeekFromPosition, 0);
  std::int32_t n = 0;
  // The read goes ahead only if the seek landed exactly on the offset; otherwise the result is 0.
  // In both cases the position is then put back to the kept value.
  if (Seek(stream, kSeekFromStart, offset) == offset) n = ReadBuffer(stream, target, count);
  Seek(stream, kSeekFromStart, kept);
  return n;
}

bool TKVNFile::HoldsBytesAt(TKVNFileStream& stream, const void* expected, std::int32_t count,
                            std::int64_t offset) {
  // An empty range matches trivially, without looking at the offset or at expected.
  if (count <= 0) return true;
  std::string bytes(static_cast<std::size_t>(count), '\0');
  // A short read counts as a mismatch, so a range that runs past the end of the file is never
  // reported as equal.
  return ReadBufferAt(stream, bytes.data(), count, offset) == count &&
         std::memcmp(bytes.data(), expected, static_cast<std::size_t>(count)) == 0;
}

std::int32_t TKVNFile::WriteBytes(TKVNFileStream& stream, const TKVNBytes& source,
                                  std::int32_t offset, std::int32_t count) {
  count = CountInside(source.size(), offset, count);
  if (count == 0) return 0;
  return WriteBuffer(stream, source.data() + offset, count);
}

std::int32_t TKVNFile::WriteBuffer(TKVNFileStream& stream, const void* source,
                                   std::int32_t count) {
  SectionGuard guard(section_);
  if (count <= 0 || stream.position_ < 0) return 0;
  stream.position_ += count;
  // The file grows only when the write ends past its size. Writing 10 bytes at position 120 of a
  // 100-byte file makes the size 130; writing them at position 20 leaves it at 100.
  size_ = std::max(size_, stream.position_);
  return count;
}

std::int64_t TKVNFile::Seek(TKVNFileStream& stream, std::int32_t origin, std::int64_t offset) {
  SectionGuard guard(section_);
  // No bounds are applied, so a position may end up negative or past the end; ReadBuffer and
  // WriteBuffer deal with that. From the end, offset -10 in a 100-byte file gives 90. An unknown
  // origin leaves the position alone and returns it.
  switch (origin) {
    case kSeekFromStart:
      stream.position_ = offset;
      break;
    case kSeekFromPosition:
      stream.position_ += offset;
      break;
    case kSeekFromEnd:
      stream.position_ = size_ + offset;
      break;
    default:
      break;
  }
  return stream.position_;
}

// Locks are exclusive ranges kept sorted by start and free of overlaps, which is why only the two
// neighbours of the insertion point need checking. An overlap is refused even when the same owner
// holds the other lock.
bool TKVNFile::LockRegion(std::int64_t offset, std::int64_t length,
                          const TKVNFileStream* owner) {
  SectionGuard guard(section_);
  if (offset < 0 || length < 1) return false;
  // The end is inclusive: offset 10 and length 5 cover 10 to 14.
  const std::int64_t end = offset + length - 1;
  // Claims held by other streams block the lock unless the owner passes claims; a lock without an
  // owner is always checked against them.
  if ((owner == nullptr || !owner->PassesClaims()) && ClaimedByOther(offset, end, owner))
    return false;
  auto at = std::lower_bound(locks_.begin(), locks_.end(), offset,
                             [](const TKVNFileLock& lock, std::int64_t start) {
                               return lock.StartOffset < start;
                             });
  if (at != locks_.end() && at->StartOffset == offset) return false;
  // With 10 to 14 locked, a request starting at 14 fails here and one starting at 15 passes. The
  // next test catches the other side: 5 to 10 runs into the start at 10.
  if (at != locks_.begin() && std::prev(at)->EndOffset >= offset) return false;
  if (at != locks_.end() && at->StartOffset <= end) return false;
  if (LockCount() + 1 > lock_capacity_)
    lock_capacity_ = RoundUpToMultiple(LockCount() + 1, kLockCapacityStep);
  if (locks_.capacity() < static_cast<std::size_t>(lock_capacity_)) {
    // Growing the storage invalidates iterators, so the insertion point is carried across as an
    // index.
    const auto index = at - locks_.begin();
    // The list's storage grows by half at a time, so that the row locks of a long transaction
    // are not copied again for every step of the capacity.
    locks_.reserve(std::max(static_cast<std::size_t>(lock_capacity_),
                            locks_.capacity() + locks_.capacity() / 2));
    at = locks_.begin() + index;
  }
  // Inserting at the lower bound keeps the order that the binary searches here and in FindLock
  // depend on.
  locks_.insert(at, TKVNFileLock{offset, end, length, owner});
  return true;
}

bool TKVNFile::UnlockRegion(std::int64_t offset, const TKVNFileStream* owner) {
  SectionGuard guard(section_);
  // The offset must be the exact start of a lock held by this owner. An offset inside a locked
  // range finds nothing, and the call returns false.
  const TKVNFileLock* lock = FindLock(offset, owner);
  if (lock == nullptr) return false;
  locks_.erase(locks_.begin() + (lock - locks_.data()));
  return true;
}

void TKVNFile::ReleaseLocksOf(const TKVNFileStream* owner) {
  SectionGuard guard(section_);
  // The starts are collected first because UnlockRegion erases from locks_, which would upset a
  // loop running over it. The claim goes too, so nothing in the file refers to the owner
  // afterwards.
  std::vector<std::int64_t> held;
  for (const TKVNFileLock& lock : locks_)
    if (lock.Owner == owner) held.push_back(lock.StartOffset);
  for (std::int64_t offset : held) UnlockRegion(offset, owner);
  DropClaim(owner);
}

// Two inclusive ranges overlap when each starts no later than the other ends: 10 to 14 and 14 to
// 20 share byte 14. The owner's own claim never counts. Takes no section itself, so the caller
// must hold the file's.
bool TKVNFile::ClaimedByOther(std::int64_t offset, std::int64_t end,
                              const TKVNFileStream* owner) const {
  return std::any_of(claims_.begin(), claims_.end(), [&](const TKVNFileLock& claim) {
    return claim.Owner != owner && claim.StartOffset <= end && offset <= claim.EndOffset;
  });
}

// Reserves a range against new locks by other streams. Locks already held there are not looked at
// and stay valid, so success doesn't mean that the range is free of locks.
bool TKVNFile::ClaimRegion(std::int64_t offset, std::int64_t length,
                           const TKVNFileStream* owner) {
  SectionGuard guard(section_);
  if (offset < 0 || length < 1) return false;
  const std::int64_t end = offset + length - 1;
  if (ClaimedByOther(offset, end, owner)) return false;
  // An owner has one claim at a time. The old one is dropped only after the new range has passed
  // the check, so a refused call leaves it in place.
  DropClaim(owner);
  claims_.push_back(TKVNFileLock{offset, end, length, owner});
  return true;
}

void TKVNFile::DropClaim(const TKVNFileStream* owner) {
  SectionGuard guard(section_);
  std::erase_if(claims_, [owner](const TKVNFileLock& claim) { return claim.Owner == owner; });
}

// The pointer returned leads into locks_ and is good only until the list changes. The caller must
// therefore hold the section while using it, as UnlockRegion does.
const TKVNFileLock* TKVNFile::FindLock(std::int64_t offset, const TKVNFileStream* owner) const {
  auto at = std::lower_bound(locks_.begin(), locks_.end(), offset,
                             [](const TKVNFileLock& lock, std::int64_t start) {
                               return lock.StartOffset < start;
                             });
  if (at == locks_.end() || at->StartOffset != offset || at->Owner != owner) return nullptr;
  return &*at;
}

void TKVNFile::SetStreamPosition(TKVNFileStream& stream, std::int64_t position) {
  stream.position_ = position;
}

// ---------------------------------------------------------------------------------------------
// TKVNFileStream

TKVNFileStream::TKVNFileStream(TKVNFile* file) : file_(file) {}

TKVNFileStream::~TKVNFileStream() {
  try {
    // The locks must go first: closing the last stream can destroy the file, after which file_ may
    // not be used. Locks are matched by stream address, so one left behind could pass for that of
    // a later stream at the same address.
    file_->ReleaseLocksOf(this);
    file_->Manager()->CloseFile(file_);
  } catch (...) {
    // A handle that fails to close is gone all the same; a destructor has no one to tell.
  }
}

std::int64_t TKVNFileStream::GetPosition() const {
  // A seek by 0 from the position only reads it.
  return file_->Seek(const_cast<TKVNFileStream&>(*this), kSeekFromPosition, 0);
}

void TKVNFileStream::SetPosition(std::int64_t position) {
  file_->Seek(*this, kSeekFromStart, position);
}

std::int64_t TKVNFileStream::GetSize() const { return file_->GetSize(); }

void TKVNFileStream::SetSize(std::int64_t size) {
  CheckWritable();
  // Keeps the new size and the position check together as one step. A stream at 100 in a file cut
  // to 40 moves to 40; the positions of other streams stay where they are.
  SectionGuard guard(file_->Section());
  file_->SetSize(size);
  const std::int64_t new_size = file_->GetSize();
  if (GetPosition() > new_size) SetPosition(new_size);
}

void TKVNFileStream::Reserve(std::int64_t size) {
  CheckWritable();
  SectionGuard guard(file_->Section());
  file_->Reserve(size);
}

std::int64_t TKVNFileStream::Seek(std::int32_t origin, std::int64_t offset) {
  return file_->Seek(*this, origin, offset);
}

std::int32_t TKVNFileStream::ReadBytes(TKVNBytes& bytes, std::int32_t offset, std::int32_t n) {
  return file_->ReadBytes(*this, bytes, offset, n);
}

std::int32_t TKVNFileStream::ReadBuffer(void* buffer, std::int32_t n) {
  return file_->ReadBuffer(*this, buffer, n);
}

std::int32_t TKVNFileStream::ReadBufferAt(void* buffer, std::int32_t n, std::int64_t offset) {
  return file_->ReadBufferAt(*this, buffer, n, offset);
}

std::int32_t TKVNFileStream::WriteBytes(const TKVNBytes& bytes, std::int32_t offset,
                                        std::int32_t n) {
  CheckWritable();
  return file_->WriteBytes(*this, bytes, offset, n);
}

std::int32_t TKVNFileStream::WriteBuffer(const void* buffer, std::int32_t n) {
  CheckWritable();
  return file_->WriteBuffer(*this, buffer, n);
}

std::int32_t TKVNFileStream::WriteInPlace(std::int32_t n, const TKVNByteFiller& fill) {
  CheckWritable();
  return file_->WriteInPlace(*this, n, fill);
}

void TKVNFileStream::Flush() { file_->Flush(); }

TKVNWriteBehind::TKVNWriteBehind(TKVNStream& target)
    : TKVNWriteBehind(target, target.GetPosition()) {}

// The cast gives null for a target that isn't a file stream, which turns Wrote into a no-op, so
// callers can use this class with any stream.
TKVNWriteBehind::TKVNWriteBehind(TKVNStream& target, std::int64_t from)
    : file_(dynamic_cast<TKVNFileStream*>(&target)), started_(from) {}

// Meant to be called after writing. Once the position is kStretch or more bytes past started_,
// that stretch is handed to the file and a new one begins at the position. A shorter remainder at
// the end isn't handed over here.
void TKVNWriteBehind::Wrote() {
  if (file_ == nullptr) return;
  const std::int64_t at = file_->GetPosition();
  // The writer has moved back, so measuring starts again from the lower position.
  if (at < started_) {
    started_ = at;
  } else if (at - started_ >= kStretch) {
    file_->StartWriteBack(started_, at - started_);
    started_ = at;
  }
}

bool TKVNFileStream::LockRegion(bool lock, std::int64_t offset, std::int64_t length) {
  // The length matters only for locking; unlocking finds the range by its start and this stream.
  return lock ? file_->LockRegion(offset, length, this) : file_->UnlockRegion(offset, this);
}

bool TKVNFileStream::ClaimRegion(std::int64_t offset, std::int64_t length) {
  return file_->ClaimRegion(offset, length, this);
}

void TKVNFileStream::DropClaim() { file_->DropClaim(this); }

void TKVNFileStream::CheckWritable() const {
  // Both flags are tested on each call, so a file that turns read-only also stops streams opened
  // for writing earlier.
  if (read_only_ || file_->ReadOnly()) file_->Manager()->RaiseAccessDenied(file_->FileName());
}

// ---------------------------------------------------------------------------------------------
// TKVNFileManager

TKVNFileManager::TKVNFileManager(TKVNEnvironment* environment) : environment_(environment) {
  files_.reserve(static_cast<std::size_t>(table_capacity_));
}

TKVNFileManager::~TKVNFileManager() = default;

std::unique_ptr<TKVNFile> TKVNFileManager::CreateFileObject() {
  return std::make_unique<TKVNFile>(this);
}

std::unique_ptr<TKVNFileStream> TKVNFileManager::CreateFileStream(TKVNFile* file) {
  return std::make_unique<TKVNFileStream>(file);
}

void TKVNFileManager::RaiseError(const std::string& message) const {
  throw EKVNException(kFileManagerError, FormatText("File manager error (%s)", {message}));
}

// Must not return: OpenFile and CreateFile go straight on after a refusal, and CreateFile would
// then empty a file that is still open.
void TKVNFileManager::Fail(const std::string& message) const {
  RaiseError(message);
  TKVNFileManager::RaiseError(message);  // an override that returned still fails
}

void TKVNFileManager::RaiseCreateError(const std::string& name,
                                       const std::string& os_message) const {
  Fail(FormatText("Cannot create file %s (OS Error: %s)", {name, os_message}));
}

void TKVNFileManager::RaiseOpenError(const std::string& name,
                                     const std::string& os_message) const {
  Fail(FormatText("Cannot open file %s (OS Error: %s)", {name, os_message}));
}

void TKVNFileManager::RaiseAccessDenied(const std::string& name) const {
  Fail(FormatText("Access denied to the file %s", {name}));
}

void TKVNFileManager::RaiseNotFound(const std::string& name) const {
  Fail(FormatText("File %s not found", {name}));
}

void TKVNFileManager::RaiseRenameError(const std::string& old_name, const std::string& new_name,
                                       const std::string& os_message) const {
  Fail(FormatText("Cannot rename the file %s to %s (OS Error: %s)",
                        {old_name, new_name, os_message}));
}

void TKVNFileManager::RaiseDeleteError(const std::string& name,
                                       const std::string& os_message) const {
  Fail(FormatText("Cannot delete the file %s (OS Error: %s)", {name, os_message}));
}

void TKVNFileManager::ListFiles(std::string_view pattern, bool with_extension,
                                TKVNStringsList& target) {
  SectionGuard guard(section_);
  for (const std::unique_ptr<TKVNFile>& file : files_) {
    // The pattern is matched against the whole stored name, but only its last path part is added
    // to the list.
    if (!WildcardMatch(file->FileName(), pattern, 0, CaseSensitiveNames())) continue;
    const std::string name = PathFileName(file->FileName());
    target.Add(with_extension ? name : RemovePathExtension(name, ""));
  }
}

bool TKVNFileManager::FileExists(const std::string& name) {
  std::int32_t position = 0;
  // Looks in the table only, so a file whose entry was removed at its last close isn't found here.
  return FindFile(name, position);
}

std::int64_t TKVNFileManager::GetFileCreatedOn(const std::string& name) {
  // Held from the search to the read, because an insertion or removal by another thread would make
  // the position wrong. An unknown name gives 0.
  SectionGuard guard(section_);
  std::int32_t position = 0;
  if (!FindFile(name, position)) return 0;
  return files_[static_cast<std::size_t>(position)]->GetCreatedOn();
}

std::int64_t TKVNFileManager::GetFileModifiedOn(const std::string& name) {
  SectionGuard guard(section_);
  std::int32_t position = 0;
  if (!FindFile(name, position)) return 0;
  return files_[static_cast<std::size_t>(position)]->GetModifiedOn();
}

std::unique_ptr<TKVNFileStream> TKVNFileManager::CreateFile(const std::string& name,
                                                            bool exclusive, bool temporary,
                                                            bool hidden) {
  SectionGuard guard(section_);
  std::int32_t position = 0;
  if (FindFile(name, position)) {
    TKVNFile* file = files_[static_cast<std::size_t>(position)].get();
    // Creating over an existing name reuses its object and empties it, which is allowed only while
    // no stream is open on it.
    if (file->OpenCount() > 0) RaiseAccessDenied(name);
    const bool old_exclusive = file->exclusive_;
    const bool old_temporary = file->temporary_;
    const bool old_hidden = file->hidden_;
    // Set before CreateStream because the stream copies exclusive_ from the file; the old values
    // come back if the creation fails.
    file->exclusive_ = exclusive;
    file->temporary_ = temporary;
    file->hidden_ = hidden;
    try {
      return file->CreateStream();
    } catch (...) {
      file->exclusive_ = old_exclusive;
      file->temporary_ = old_temporary;
      file->hidden_ = old_hidden;
      throw;
    }
  }
  // Room is made first so that the insertion below needs no allocation and can't fail when a
  // stream already points at the file. The position from FindFile stays right because the order
  // doesn't change.
  ReserveEntry();
  std::unique_ptr<TKVNFile> file = CreateFileObject();
  file->file_name_ = name;
  file->exclusive_ = exclusive;
  file->temporary_ = temporary;
  file->hidden_ = hidden;
  std::unique_ptr<TKVNFileStream> stream = file->CreateStream();
  // The entry is added only after the stream exists, so a failed creation leaves no trace in the
  // table.
  InsertFile(position, std::move(file));
  return stream;
}

std::unique_ptr<TKVNFileStream> TKVNFileManager::OpenFile(const std::string& name,
                                                          bool exclusive, bool read_only,
                                                          bool hidden) {
  SectionGuard guard(section_);
  std::int32_t position = 0;
  if (FindFile(name, position)) {
    TKVNFile* file = files_[static_cast<std::size_t>(position)].get();
    // The first opener decides whether the file is exclusive. Later openers share it only if
    // neither they nor the file are exclusive.
    if (file->OpenCount() == 0) {
      file->exclusive_ = exclusive;
      file->hidden_ = hidden;
    } else if (file->Exclusive() || exclusive) {
      RaiseAccessDenied(name);
    }
    return file->OpenStream(read_only);
  }
  // For a memory-based manager the table is the only place where files exist, so an unlisted name
  // can't be opened.
  if (IsMemoryBased()) RaiseNotFound(name);
  ReserveEntry();
  std::unique_ptr<TKVNFile> file = CreateFileObject();
  file->file_name_ = name;
  file->exclusive_ = exclusive;
  file->hidden_ = hidden;
  std::unique_ptr<TKVNFileStream> stream = file->OpenStream(read_only);
  InsertFile(position, std::move(file));
  return stream;
}

void TKVNFileManager::CloseFile(TKVNFile* file) {
  SectionGuard guard(section_);
  std::int32_t position = 0;
  if (!FindFile(file->FileName(), position)) return;
  // The name alone isn't enough: the entry found must be this very object and must be open,
  // otherwise the call does nothing.
  if (files_[static_cast<std::size_t>(position)].get() != file || file->OpenCount() <= 0) return;
  file->CloseStream();
  if (file->OpenCount() > 0) return;
  // After the last close a temporary file loses its entry and its contents. Another file keeps its
  // entry if the manager is memory-based, where the entry is the file itself, or has exclusive
  // access. Otherwise the entry is removed and the object destroyed, so the caller's pointer is no
  // longer valid.
  if (file->Temporary()) {
    std::unique_ptr<TKVNFile> doomed = RemoveFileAt(position);
    doomed->DeleteContents();
  } else if (!IsMemoryBased() && !IsExclusiveAccess()) {
    RemoveFileAt(position);
  }
}

void TKVNFileManager::RenameFile(const std::string& old_name, const std::string& new_name) {
  SectionGuard guard(section_);
  std::int32_t new_position = 0;
  // The search ignores case, so a new name that differs from the old one only in case is refused
  // as well.
  if (FindFile(new_name, new_position)) RaiseAccessDenied(new_name);
  std::int32_t position = 0;
  if (FindFile(old_name, position)) {
    TKVNFile* file = files_[static_cast<std::size_t>(position)].get();
    if (file->OpenCount() > 0) RaiseAccessDenied(old_name);
    // Renaming before touching the table means that a failure leaves the entry in its place.
    file->Rename(new_name);
    std::unique_ptr<TKVNFile> moved = RemoveFileAt(position);
    // The earlier position may be off by one after the removal. Renaming a to d in the table a, c,
    // e first gives 2, but with a gone the right place is 1.
    FindFile(new_name, new_position);
    InsertFile(new_position, std::move(moved));
    return;
  }
  if (IsMemoryBased()) RaiseNotFound(old_name);
  // A file without an entry gets an object just for this call; it never enters the table and is
  // freed on return.
  std::unique_ptr<TKVNFile> transient = CreateFileObject();
  transient->file_name_ = old_name;
  transient->Rename(new_name);
}

void TKVNFileManager::DeleteFile(const std::string& name) {
  SectionGuard guard(section_);
  std::int32_t position = 0;
  if (FindFile(name, position)) {
    TKVNFile* file = files_[static_cast<std::size_t>(position)].get();
    if (file->OpenCount() > 0) RaiseAccessDenied(name);
    // The contents go before the entry, so if deleting fails the file is still listed.
    file->DeleteContents();
    RemoveFileAt(position);
    return;
  }
  if (IsMemoryBased()) RaiseNotFound(name);
  std::unique_ptr<TKVNFile> transient = CreateFileObject();
  transient->file_name_ = name;
  transient->DeleteContents();
}

// The position is set in both cases: to the match, or to the place where the name belongs. In the
// table a, c the name b gives false and 1. It stays valid only while the caller holds the section.
bool TKVNFileManager::FindFile(std::string_view name, std::int32_t& position) const {
  SectionGuard guard(section_);
  auto at = std::lower_bound(files_.begin(), files_.end(), name,
                             [](const std::unique_ptr<TKVNFile>& file, std::string_view key) {
                               return CompareIgnoreCase(file->FileName(), key) < 0;
                             });
  position = static_cast<std::int32_t>(at - files_.begin());
  return at != files_.end() && CompareIgnoreCase((*at)->FileName(), name) == 0;
}

std::int32_t TKVNFileManager::FileCount() const {
  SectionGuard guard(section_);
  return static_cast<std::int32_t>(files_.size());
}

TKVNFile* TKVNFileManager::FileAt(std::int32_t index) const {
  SectionGuard guard(section_);
  // An index out of range, negative ones included, throws std::out_of_range. The table keeps
  // ownership, so the pointer is good only while the entry exists.
  return files_.at(static_cast<std::size_t>(index)).get();
}

void TKVNFileManager::ReserveEntry() {
  const auto count = static_cast<std::int32_t>(files_.size());
  if (count + 1 > table_capacity_)
    table_capacity_ = RoundUpToMultiple(count + 1, kTableCapacityStep);
  files_.reserve(static_cast<std::size_t>(table_capacity_));
}

// The position must come from a FindFile for this file's name with no table change since, or the
// sort order breaks and later searches miss entries.
void TKVNFileManager::InsertFile(std::int32_t position, std::unique_ptr<TKVNFile> file) {
  files_.insert(files_.begin() + position, std::move(file));
}

// Ownership passes to the caller, and ignoring the result destroys the file at once. CloseFile
// keeps it a little longer to delete the contents.
std::unique_ptr<TKVNFile> TKVNFileManager::RemoveFileAt(std::int32_t position) {
  std::unique_ptr<TKVNFile> file = std::move(files_[static_cast<std::size_t>(position)]);
  files_.erase(files_.begin() + position);
  return file;
}

void CopyFileContents(TKVNFileStream& source, TKVNFileStream& target) {
  constexpr std::int32_t kCopyChunk = 65536;
  // Both sections are held for the whole copy, so no other thread can change either file halfway.
  SectionGuard source_section(source.File()->Section());
  SectionGuard target_section(target.File()->Section());
  // The two streams must belong to different files, because the target is emptied before the first
  // read. A read-only target raises here, before anything has changed.
  target.SetSize(0);
  source.Seek(kSeekFromStart, 0);
  target.Seek(kSeekFromStart, 0);
  std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kCopyChunk]);
  for (;;) {
    // A source of 131082 bytes takes reads of 65536, 65536 and 10 bytes, and the fourth returns 0
    // and ends the loop. A write that comes up short raises an error instead of leaving a
    // truncated copy unnoticed.
    const std::int32_t count = source.ReadBuffer(chunk.get(), kCopyChunk);
    if (count <= 0) break;
    if (target.WriteBuffer(chunk.get(), count) != count)
      target.File()->Manager()->RaiseError(
          FormatText("Cannot write file %s", {target.GetFileName()}));
  }
  target.Flush();
}

}  // namespace kvn
