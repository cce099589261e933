// Streams over the files the editor loads and saves; see the header for the rules they keep.
#include "richtext/editor/editor_file_stream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/core/exception.h"
#include "platform/sys/posix_file.h"

namespace qz::editor {
namespace {

[[noreturn]] void RaiseFileError(const char* what, const std::string& path, int error) {
  throw pw::Exception(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

// Works out the new position from the origin's base, holding it at 0 from below but not at the
// size from above. With size 100, soEnd and -20 give 80, while soCurrent from 10 with -30 gives 0.
std::int64_t SeekedPosition(std::int64_t position, std::int64_t size, std::int64_t offset,
                            pw::TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == pw::TSeekOrigin::soCurrent) base = position;
  if (origin == pw::TSeekOrigin::soEnd) base = size;
  return std::max<std::int64_t>(0, base + offset);
}

// The permission bits a new file gets from the process's file-creation mask. The mask is read
// from /proc, since asking umask() for it would change it for a moment under other threads.
mode_t NewFileMode() {
  // This mask applies when no Umask line can be read, so a new file then gets 0644.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) {
      // The value is octal text after the six characters of "Umask:", and strtoul skips the blank
      // before it. A mask of 0027 gives 0640 below.
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

// ---------------------------------------------------------------- both

TQZFileStream::~TQZFileStream() {
  // Also runs when a derived constructor throws, since this base is complete by then.
  if (fd_ >= 0) pw::CloseFileHandle(fd_);
}

std::int32_t TQZFileStream::Read(void* buffer, std::int32_t count) {
  // Seek may leave the position beyond the end, which reads as the end of the file.
  if (fd_ < 0 || count <= 0 || position_ >= size_) return 0;
  const std::int32_t got = pw::ReadFileAt(fd_, buffer, count, position_);
  if (got <= 0) return 0;
  position_ += got;
  return got;
}

std::int64_t TQZFileStream::Seek(std::int64_t offset, pw::TSeekOrigin origin) {
  position_ = SeekedPosition(position_, size_, offset, origin);
  return position_;
}

// ---------------------------------------------------------------- reading

TQZFileReadStream::TQZFileReadStream(const std::string& path) {
  fd_ = pw::OpenFileHandle(path, false, true, false);
  if (fd_ < 0) RaiseFileError("Cannot open file", path, errno);
  pw::FileFacts facts;
  if (!pw::GetFileHandleFacts(fd_, facts) || facts.IsDirectory) {
    // A directory can be opened for reading without an error, so errno says nothing here and the
    // code is chosen by hand.
    const int error = facts.IsDirectory ? EISDIR : errno;
    RaiseFileError("Cannot open file", path, error);  // the destructor closes the descriptor
  }
  // Taken once at opening; Read stops there even if the file grows later.
  size_ = facts.Size;
}

std::int32_t TQZFileReadStream::Write(const void*, std::int32_t) { return 0; }

void TQZFileReadStream::SetSize(std::int64_t) { throw pw::Exception("Stream write error"); }

// ---------------------------------------------------------------- saving

TQZFileSaveStream::TQZFileSaveStream(const std::string& path) : path_(path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "docs/a.txt" gives "docs/.a.txt.XXXXXX" and "a.txt" gives "./.a.txt.XXXXXX". Keeping to the
  // target's folder lets Commit rename without crossing file systems.
  std::string pattern = folder + (folder.back() == '/' ? "" : "/") + "." + name + ".XXXXXX";
  // Overwrites the six X's in place, so pattern holds the real name afterwards.
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) RaiseFileError("Cannot create file", path, errno);
  tempPath_ = pattern;
  struct stat existing {};
  // mkostemp creates the file for its owner alone, so the target's own permissions, or those of a
  // new file, are set here.
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
  ::fchmod(fd_, mode);
}

TQZFileSaveStream::~TQZFileSaveStream() {
  // A path still set means Commit did not succeed. The base destructor closes the descriptor
  // afterwards.
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

std::int32_t TQZFileSaveStream::Write(const void* buffer, std::int32_t count) {
  if (fd_ < 0 || failed_ || count <= 0) return 0;
  const std::int32_t put = pw::WriteFileAt(fd_, buffer, count, position_);
  // The mark stays: later writes return 0 and Commit refuses, so a file with a gap never replaces
  // the target.
  if (put < count) failed_ = true;
  if (put <= 0) return 0;
  position_ += put;
  size_ = std::max(size_, position_);
  return put;
}

void TQZFileSaveStream::SetSize(std::int64_t size) {
  if (fd_ < 0 || !pw::SetFileHandleSize(fd_, size)) {
    failed_ = true;
    return;
  }
  size_ = size;
  position_ = std::min(position_, size_);
}

bool TQZFileSaveStream::Commit() {
  if (fd_ < 0 || failed_) return false;
  // The data must reach the disk before the rename, or the target's name could point to a file not
  // fully written.
  const bool flushed = pw::FlushFileHandle(fd_);
  const bool closed = ::close(fd_) == 0;
  // Keeps the base destructor from closing the number again, and makes a second Commit return
  // false.
  fd_ = -1;
  if (!flushed || !closed || ::rename(tempPath_.c_str(), path_.c_str()) != 0) return false;
  // The temporary name is gone after the rename; an empty path tells the destructor to remove
  // nothing.
  tempPath_.clear();
  return true;
}

}  // namespace qz::editor
