// POSIX files for the engine's storage layer: flock share modes, open-file-description range
// locks, positioned reads and writes, mappings of a file's head, and the folder calls. errno
// always survives the clean-up a failed call does before it returns.
#include "platform/sys/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace pw {
namespace {

// Closes fd without letting close() change errno.
void CloseKeepingError(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// Takes the share lock of an opener; a conflict reads as EBUSY, as a sharing violation does.
bool TakeShareLock(int fd, bool exclusive) {
  while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) errno = EBUSY;
    return false;
  }
  return true;
}

void FillFacts(const struct statx& st, FileFacts& facts) {
  facts.IsDirectory = S_ISDIR(st.stx_mode);
  facts.ReadOnly = (st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  facts.Size = static_cast<std::int64_t>(st.stx_size);
  facts.ModifiedSeconds = st.stx_mtime.tv_sec;
  facts.ModifiedNanoseconds = static_cast<std::int32_t>(st.stx_mtime.tv_nsec);
  if ((st.stx_mask & STATX_BTIME) != 0) {
    facts.CreatedSeconds = st.stx_btime.tv_sec;
    facts.CreatedNanoseconds = static_cast<std::int32_t>(st.stx_btime.tv_nsec);
  } else {
    facts.CreatedSeconds = facts.ModifiedSeconds;
    facts.CreatedNanoseconds = facts.ModifiedNanoseconds;
  }
}

bool StatX(int dirfd, const char* path, int flags, FileFacts& facts) {
  struct statx st {};
  if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
  FillFacts(st, facts);
  return true;
}

bool SetRangeLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length < 1) {
    errno = EINVAL;
    return false;
  }
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;  // required to be 0 for open-file-description locks
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Opens path only to learn whether someone holds it: returns a descriptor holding the
// exclusive share lock, -1 with EBUSY when an opener holds the file, or -2 when the file
// cannot be opened for the test (then the caller goes ahead unchecked; errno tells why).
int HoldUnshared(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -2;
  if (!TakeShareLock(fd, true)) {
    CloseKeepingError(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int OpenFileHandle(const std::string& path, bool create, bool read_only, bool exclusive) {
  const int flags = (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC | (create ? O_CREAT : 0);
  for (int attempt = 1;; ++attempt) {
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      CloseKeepingError(fd);
      return -1;
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      errno = EISDIR;
      return -1;
    }
    if (!TakeShareLock(fd, exclusive)) {
      CloseKeepingError(fd);
      return -1;
    }
    // A file removed or renamed by its last holder between the open and the share lock is no
    // longer the file of that name: lock files would stop meeting there.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino) {
      ::close(fd);
      if (attempt < 3) continue;
      errno = EBUSY;
      return -1;
    }
    // Truncating a file that is already empty is not only useless: the file system then
    // writes the file's data back on its last close, which a short-lived temporary table pays
    // for again when its files are deleted.
    if (create && named.st_size != 0 && ::ftruncate(fd, 0) != 0) {
      CloseKeepingError(fd);
      return -1;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return fd;
  }
}

bool CloseFileHandle(int fd) { return ::close(fd) == 0; }

std::int32_t ReadFileAt(int fd, void* buffer, std::int32_t count, std::int64_t offset) {
  if (count < 0 || offset < 0) {
    errno = EINVAL;
    return -1;
  }
  std::int32_t done = 0;
  auto* target = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::pread(fd, target + done, static_cast<std::size_t>(count - done),
                              offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

std::int32_t WriteFileAt(int fd, const void* buffer, std::int32_t count, std::int64_t offset) {
  if (count < 0 || offset < 0) {
    errno = EINVAL;
    return -1;
  }
  std::int32_t done = 0;
  const auto* source = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(fd, source + done, static_cast<std::size_t>(count - done),
                               offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

bool SetFileHandleSize(int fd, std::int64_t size) {
  if (size < 0) {
    errno = EINVAL;
    return false;
  }
  return ::ftruncate(fd, size) == 0;
}

bool ReserveFileSpace(int fd, std::int64_t size) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return false;
  if (size <= facts.st_size) return true;
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(size) > limit.rlim_cur) {
    errno = EFBIG;
    return false;
  }
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, facts.st_size, size - facts.st_size) == 0) return true;
  return errno == EOPNOTSUPP || errno == ENOSYS;
}

bool FlushFileHandle(int fd) { return ::fsync(fd) == 0; }

void StartFileWriteBack(int fd, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0) return;
  const int saved = errno;
  ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
  errno = saved;
}

bool GetFileHandleFacts(int fd, FileFacts& facts) {
  return StatX(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, facts);
}

bool GetPathFacts(const std::string& path, FileFacts& facts) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  return StatX(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, facts);
}

bool LockFileRange(int fd, bool read_only, std::int64_t offset, std::int64_t length) {
  return SetRangeLock(fd, read_only ? F_RDLCK : F_WRLCK, offset, length);
}

bool UnlockFileRange(int fd, std::int64_t offset, std::int64_t length) {
  return SetRangeLock(fd, F_UNLCK, offset, length);
}

bool MappingFollowsWrites(int fd) {
  struct statfs facts {};
  int done;
  do {
    done = ::fstatfs(fd, &facts);
  } while (done != 0 && errno == EINTR);
  if (done != 0) return false;
  errno = 0;
  switch (static_cast<unsigned long>(facts.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    case OVERLAYFS_SUPER_MAGIC: {
      // A writable descriptor was opened after the file was copied up to the upper layer,
      // where every writer's pages are.
      const int mode = ::fcntl(fd, F_GETFL);
      if (mode < 0) return false;
      return (mode & O_ACCMODE) != O_RDONLY;
    }
    default:
      return false;
  }
}

const void* MapFileHead(int fd, std::int64_t length) {
  if (length < 1) {
    errno = EINVAL;
    return nullptr;
  }
  void* head = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
  return head == MAP_FAILED ? nullptr : head;
}

bool UnmapFileHead(const void* head, std::int64_t length) {
  return ::munmap(const_cast<void*>(head), static_cast<std::size_t>(length)) == 0;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  const int held = HoldUnshared(from);
  if (held == -1) return false;
  if (held == -2 && errno == ENOENT) return false;
  bool done = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
  if (!done && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the no-replace flag: a hard link fails on an existing target.
    done = ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
  }
  if (held >= 0) CloseKeepingError(held);
  return done;
}

bool DeleteFileUnshared(const std::string& path) {
  const int held = HoldUnshared(path);
  if (held == -1) return false;
  if (held == -2 && errno == ENOENT) return false;
  const bool done = ::unlink(path.c_str()) == 0;
  if (held >= 0) CloseKeepingError(held);
  return done;
}

bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names) {
  const std::string where = folder.empty() ? std::string(".") : folder;
  DIR* dir = ::opendir(where.c_str());
  if (dir == nullptr) return false;
  const std::string prefix = where.back() == '/' ? where : where + '/';
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      is_folder = ::stat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_folder) names.push_back(name);
    errno = 0;  // readdir reports its own failure only through errno
  }
  const int saved = errno;
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  errno = saved;
  return saved == 0;
}

bool CreateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::string CreatePrivateFolder(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

}  // namespace pw
