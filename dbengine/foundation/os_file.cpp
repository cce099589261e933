// Disk files and their managers over the platform's POSIX file calls. An operating-system
// failure becomes a plain exception carrying the system's text for the thread's last error;
// the open, create, rename and delete paths turn it into the file manager's own messages.
#include "dbengine/foundation/os_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/pattern_match.h"
#include "dbengine/foundation/strings_list.h"
#include "platform/core/exception.h"
#include "platform/sys/posix_file.h"
#include "platform/sys/system_info.h"
#include "platform/sys/system_time.h"

namespace kvn {
namespace {

std::string LastErrorText() { return SystemErrorMessage(pw::GetLastError()); }

[[noreturn]] void RaiseOSError() { throw pw::Exception(LastErrorText()); }

std::int64_t FileTimeToTimestamp(std::int64_t seconds, std::int32_t nanoseconds) {
  const pw::TSystemTime local = pw::UnixTimeToSystemTime(seconds, nanoseconds, true);
  TKVNTimestampParts parts;
  parts.Year = local.Year;
  parts.Month = local.Month;
  parts.Day = local.Day;
  parts.Hour = local.Hour;
  parts.Minute = local.Minute;
  parts.Second = local.Second;
  parts.MSecond = local.Milliseconds;
  std::int64_t timestamp = 0;
  return EncodeTimestampValue(parts, false, timestamp) ? timestamp : 0;
}

std::int64_t FactsTime(const pw::FileFacts& facts, bool created) {
  return created ? FileTimeToTimestamp(facts.CreatedSeconds, facts.CreatedNanoseconds)
                 : FileTimeToTimestamp(facts.ModifiedSeconds, facts.ModifiedNanoseconds);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKVNOSFile

TKVNOSFile::~TKVNOSFile() {
  ReleaseHead();
  if (handle_ >= 0) pw::CloseFileHandle(handle_);
}

bool TKVNOSFile::OpenHandle(bool create) {
  // A creating open empties the file; the file system is asked again for the new descriptor.
  ReleaseHead();
  head_mappable_ = -1;
  handle_ = pw::OpenFileHandle(file_name_, create, read_only_open_, exclusive_);
  file_pointer_ = 0;
  return handle_ >= 0;
}

void TKVNOSFile::CloseHandle() {
  ReleaseHead();
  const int handle = std::exchange(handle_, -1);
  // The descriptor is gone even when close reports a failure, and its locks with it.
  ClearLocks();
  if (!pw::CloseFileHandle(handle)) RaiseOSError();
}

std::int64_t TKVNOSFile::GetSize() {
  SectionGuard guard(section_);
  pw::FileFacts facts;
  const bool known = handle_ >= 0 ? pw::GetFileHandleFacts(handle_, facts)
                                  : pw::GetPathFacts(file_name_, facts);
  return known ? facts.Size : 0;
}

void TKVNOSFile::SetSize(std::int64_t size) {
  SectionGuard guard(section_);
  if (handle_ < 0) return;
  file_pointer_ = size;
  // Mapped pages past the new end would fault when touched.
  if (size < head_length_.load(std::memory_order_relaxed)) ReleaseHead();
  if (!pw::SetFileHandleSize(handle_, size)) RaiseOSError();
}

void TKVNOSFile::Reserve(std::int64_t size) {
  SectionGuard guard(section_);
  if (handle_ >= 0 && !pw::ReserveFileSpace(handle_, size)) RaiseOSError();
}

std::int64_t TKVNOSFile::FileTime(bool created) {
  SectionGuard guard(section_);
  pw::FileFacts facts;
  const bool known = handle_ >= 0 ? pw::GetFileHandleFacts(handle_, facts)
                                  : pw::GetPathFacts(file_name_, facts);
  return known ? FactsTime(facts, created) : 0;
}

std::int64_t TKVNOSFile::GetCreatedOn() { return FileTime(true); }

std::int64_t TKVNOSFile::GetModifiedOn() { return FileTime(false); }

std::unique_ptr<TKVNFileStream> TKVNOSFile::CreateStream() {
  SectionGuard guard(section_);
  read_only_open_ = false;
  read_only_ = false;
  if (!OpenHandle(true)) Manager()->RaiseCreateError(file_name_, LastErrorText());
  return TKVNFile::CreateStream();
}

std::unique_ptr<TKVNFileStream> TKVNOSFile::OpenStream(bool read_only) {
  SectionGuard guard(section_);
  if (open_count_ == 0 && handle_ < 0) {
    read_only_open_ = false;
    read_only_ = false;
    pw::FileFacts facts;
    if (!pw::GetPathFacts(file_name_, facts)) {
      errno = ENOENT;
      Manager()->RaiseOpenError(file_name_, LastErrorText());
    }
    if (facts.ReadOnly) {
      read_only_open_ = true;
      read_only_ = true;
    }
    exclusive_ = Manager()->IsExclusiveAccess();
    if (!OpenHandle(false)) {
      if (read_only_open_) Manager()->RaiseOpenError(file_name_, LastErrorText());
      read_only_open_ = true;
      if (!OpenHandle(false)) Manager()->RaiseOpenError(file_name_, LastErrorText());
      // A file that refused writers is read-only for every stream on it, so writers learn of
      // it from the engine instead of losing their writes.
      read_only_ = true;
    }
  }
  return TKVNFile::OpenStream(read_only);
}

void TKVNOSFile::CloseStream() {
  SectionGuard guard(section_);
  TKVNFile::CloseStream();
  if (open_count_ == 0 && handle_ >= 0) CloseHandle();
}

void TKVNOSFile::Rename(const std::string& new_name) {
  SectionGuard guard(section_);
  if (!pw::MoveFileNoReplace(file_name_, new_name))
    Manager()->RaiseRenameError(file_name_, new_name, LastErrorText());
  TKVNFile::Rename(new_name);
}

void TKVNOSFile::DeleteContents() {
  SectionGuard guard(section_);
  ReleaseHead();
  if (!pw::DeleteFileUnshared(file_name_))
    Manager()->RaiseDeleteError(file_name_, LastErrorText());
}

void TKVNOSFile::Flush() {
  SectionGuard guard(section_);
  if (handle_ >= 0 && !pw::FlushFileHandle(handle_)) RaiseOSError();
}

void TKVNOSFile::StartWriteBack(std::int64_t offset, std::int64_t length) {
  SectionGuard guard(section_);
  if (handle_ >= 0) pw::StartFileWriteBack(handle_, offset, length);
}

std::int32_t TKVNOSFile::ReadBuffer(TKVNFileStream& stream, void* target, std::int32_t count) {
  SectionGuard guard(section_);
  if (count <= 0) return 0;
  if (handle_ < 0) return -1;
  const std::int32_t n = pw::ReadFileAt(handle_, target, count, file_pointer_);
  if (n > 0) file_pointer_ += n;
  return n;
}

// A pin counts itself before it looks at the head, and ReleaseHead takes the head away before
// it counts the pins (both in the one order of sequentially consistent operations): a reader
// either finds no head or is counted, and is waited for, before the head is unmapped. Inline:
// only this file pins, and the header compare of every cursor move does.
inline const char* TKVNOSFile::PinHead(std::int64_t end) {
  head_readers_.fetch_add(1, std::memory_order_seq_cst);
  const void* head = head_.load(std::memory_order_seq_cst);
  if (head != nullptr && end <= head_length_.load(std::memory_order_relaxed))
    return static_cast<const char*>(head);
  UnpinHead();
  return nullptr;
}

std::int32_t TKVNOSFile::ReadBufferAt(TKVNFileStream& stream, void* target, std::int32_t count,
                                     std::int64_t offset) {
  if (count <= 0) return 0;
  if (InsideHead(offset, count)) {
    if (const char* head = PinHead(offset + count)) {
      std::memcpy(target, head + offset, static_cast<std::size_t>(count));
      UnpinHead();
      return count;
    }
    // The section keeps the mapping from going while the bytes are copied.
    SectionGuard guard(section_);
    if (handle_ < 0) return -1;
    if (!HeadHolds(offset + count)) return pw::ReadFileAt(handle_, target, count, offset);
    std::memcpy(target, static_cast<const char*>(head_.load(std::memory_order_relaxed)) + offset,
                static_cast<std::size_t>(count));
    return count;
  }
  if (handle_ < 0) return -1;
  return pw::ReadFileAt(handle_, target, count, offset);
}

bool TKVNOSFile::HoldsBytesAt(TKVNFileStream& stream, const void* expected, std::int32_t count,
                              std::int64_t offset) {
  if (count > 0 && InsideHead(offset, count)) {
    // A compare that a write under way tears answers as a read so torn would: equal only when
    // every byte it saw was the expected one.
    if (const char* head = PinHead(offset + count)) {
      const bool same = std::memcmp(head + offset, expected, static_cast<std::size_t>(count)) == 0;
      UnpinHead();
      return same;
    }
  }
  return HoldsBytesUnpinned(stream, expected, count, offset);
}

bool TKVNOSFile::HoldsBytesUnpinned(TKVNFileStream& stream, const void* expected,
                                    std::int32_t count, std::int64_t offset) {
  if (count > 0 && InsideHead(offset, count)) {
    // The section keeps the mapping from going while the bytes are compared.
    SectionGuard guard(section_);
    if (handle_ >= 0 && HeadHolds(offset + count))
      return std::memcmp(static_cast<const char*>(head_.load(std::memory_order_relaxed)) + offset,
                         expected, static_cast<std::size_t>(count)) == 0;
  }
  return TKVNFile::HoldsBytesAt(stream, expected, count, offset);
}

// Every process shares the file system's one page cache of a local file, so the mapping shows
// what any process wrote through pwrite as a pread would, and may be torn by a write under way
// just as a pread may. A file is mapped only where it holds the bytes asked, and no process
// shrinks a file below its head while this one holds it open: other processes are kept from
// it by the share locks, and from restores and restructures by the exclusive object lock;
// this process drops the mapping before it shrinks the file or empties it in a creating open.
bool TKVNOSFile::HeadHolds(std::int64_t end) {
  if (head_.load(std::memory_order_relaxed) != nullptr)
    return end <= head_length_.load(std::memory_order_relaxed);
  if (head_mappable_ < 0) head_mappable_ = pw::MappingFollowsWrites(handle_) ? 1 : 0;
  if (head_mappable_ == 0) return false;
  pw::FileFacts facts;
  if (!pw::GetFileHandleFacts(handle_, facts) || facts.Size < end) return false;
  const void* head = pw::MapFileHead(handle_, kHeadBytes);
  if (head == nullptr) {
    head_mappable_ = 0;
    return false;
  }
  // The length goes first: a reader that pins the head reads it after the head.
  head_length_.store(std::min(facts.Size, kHeadBytes), std::memory_order_relaxed);
  head_.store(head, std::memory_order_release);
  return true;
}

void TKVNOSFile::ReleaseHead() {
  const void* head = head_.exchange(nullptr, std::memory_order_seq_cst);
  if (head == nullptr) return;
  // Pins last only as long as one compare or copy of the head's bytes.
  while (head_readers_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  pw::UnmapFileHead(head, kHeadBytes);
  head_length_.store(0, std::memory_order_relaxed);
}

std::int32_t TKVNOSFile::WriteBuffer(TKVNFileStream& stream, const void* source,
                                     std::int32_t count) {
  SectionGuard guard(section_);
  if (count <= 0) return 0;
  if (handle_ < 0) return -1;
  const std::int32_t n = pw::WriteFileAt(handle_, source, count, file_pointer_);
  if (n > 0) file_pointer_ += n;
  return n;
}

std::int64_t TKVNOSFile::Seek(TKVNFileStream& stream, std::int32_t origin, std::int64_t offset) {
  SectionGuard guard(section_);
  std::int64_t target = file_pointer_;
  switch (origin) {
    case kSeekFromStart:
      target = offset;
      break;
    case kSeekFromPosition:
      target = file_pointer_ + offset;
      break;
    case kSeekFromEnd:
      target = GetSize() + offset;
      break;
    default:
      return -1;
  }
  if (target < 0) return -1;
  file_pointer_ = target;
  return file_pointer_;
}

// The process's one descriptor holds the operating-system locks of all its streams; the
// list says which stream each belongs to.
bool TKVNOSFile::LockRegion(std::int64_t offset, std::int64_t length,
                            const TKVNFileStream* owner) {
  SectionGuard guard(section_);
  if (Manager()->IsExclusiveAccess()) return TKVNFile::LockRegion(offset, length, owner);
  if (handle_ < 0 || !TKVNFile::LockRegion(offset, length, owner)) return false;
  if (pw::LockFileRange(handle_, read_only_open_, offset, length)) return true;
  TKVNFile::UnlockRegion(offset, owner);
  return false;
}

bool TKVNOSFile::UnlockRegion(std::int64_t offset, const TKVNFileStream* owner) {
  SectionGuard guard(section_);
  if (Manager()->IsExclusiveAccess()) return TKVNFile::UnlockRegion(offset, owner);
  const TKVNFileLock* lock = FindLock(offset, owner);
  if (handle_ < 0 || lock == nullptr) return false;
  if (!pw::UnlockFileRange(handle_, lock->StartOffset, lock->Length)) return false;
  return TKVNFile::UnlockRegion(offset, owner);
}

// ---------------------------------------------------------------------------------------------
// Managers

std::unique_ptr<TKVNFile> TKVNOSFileManager::CreateFileObject() {
  return std::make_unique<TKVNOSFile>(this);
}

void TKVNOSFileManager::ListFiles(std::string_view pattern, bool with_extension,
                                  TKVNStringsList& target) {
  const std::size_t separator = pattern.rfind(kPathSeparator);
  std::string folder;
  if (separator == std::string_view::npos)
    folder = ".";
  else if (separator == 0)
    folder = "/";
  else
    folder = std::string(pattern.substr(0, separator));
  const std::string name_pattern = PathFileName(pattern);
  std::vector<std::string> names;
  pw::ListFolderFiles(folder, names);
  for (const std::string& name : names) {
    if (!WildcardMatch(name, name_pattern, 0, CaseSensitiveNames())) continue;
    target.Add(with_extension ? name : RemovePathExtension(name, ""));
  }
}

bool TKVNOSFileManager::FileExists(const std::string& name) {
  if (TKVNFileManager::FileExists(name)) return true;
  pw::FileFacts facts;
  return pw::GetPathFacts(name, facts);
}

std::int64_t TKVNOSFileManager::GetFileCreatedOn(const std::string& name) {
  pw::FileFacts facts;
  if (!pw::GetPathFacts(name, facts) || facts.IsDirectory) return 0;
  return FactsTime(facts, true);
}

std::int64_t TKVNOSFileManager::GetFileModifiedOn(const std::string& name) {
  pw::FileFacts facts;
  if (!pw::GetPathFacts(name, facts) || facts.IsDirectory) return 0;
  return FactsTime(facts, false);
}

bool TKVNOSFileManager::DirectoryExists(const std::string& path) {
  pw::FileFacts facts;
  return pw::GetPathFacts(path, facts) && facts.IsDirectory;
}

bool TKVNOSFileManager::ForceDirectories(const std::string& path) {
  if (path.empty()) return true;
  const std::string folder = RemoveTrailingBackslash(path);
  if (folder.empty() || DirectoryExists(folder)) return true;
  const std::string parent = PathDirectory(folder);
  if (parent != folder && !ForceDirectories(parent)) return false;
  return pw::CreateFolder(folder) || DirectoryExists(folder);
}

bool TKVNOSFileManager::RemoveDirectory(const std::string& path) {
  if (path.empty()) return true;
  return pw::RemoveFolder(RemoveTrailingBackslash(path));
}

TKVNEngineOSFileManager::TKVNEngineOSFileManager(TKVNEnvironment* environment,
                                                 std::function<bool()> exclusive_file_access)
    : TKVNOSFileManager(environment), exclusive_file_access_(std::move(exclusive_file_access)) {}

bool TKVNEngineOSFileManager::IsExclusiveAccess() const {
  return exclusive_file_access_ && exclusive_file_access_();
}

}  // namespace kvn
