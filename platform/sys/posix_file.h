// Files as the engine's storage layer needs them, on POSIX descriptors. Share modes are
// whole-file flock locks taken at open (shared for a sharing opener, exclusive for one that
// shares with nobody), so two openers conflict whether they live in one process or two.
// Byte-range locks are open-file-description locks: they belong to the descriptor's open
// file, never to the process, and never wait. Every call that fails returns false (or -1)
// with errno telling why; nothing here throws.
#ifndef PLATFORM_SYS_POSIX_FILE_H
#define PLATFORM_SYS_POSIX_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pw {

// What the file system says about a path or a descriptor.
struct FileFacts {
  bool IsDirectory = false;
  // No write permission for anyone: the read-only attribute of the platform.
  bool ReadOnly = false;
  std::int64_t Size = 0;
  // Seconds and nanoseconds since 1970-01-01 UTC; the birth time where the file system keeps
  // one, else the last modification.
  std::int64_t CreatedSeconds = 0;
  std::int32_t CreatedNanoseconds = 0;
  std::int64_t ModifiedSeconds = 0;
  std::int32_t ModifiedNanoseconds = 0;
};

// Opens path for reading (read_only) or reading and writing. create makes the file when it is
// missing and empties it once the share lock is held, so a refused open never truncates a
// file someone else has open. A share conflict fails with EBUSY. Returns the descriptor, or -1.
int OpenFileHandle(const std::string& path, bool create, bool read_only, bool exclusive);
bool CloseFileHandle(int fd);

// Move count bytes at offset, retrying short transfers; return the bytes moved (fewer at the
// end of the file), or -1.
std::int32_t ReadFileAt(int fd, void* buffer, std::int32_t count, std::int64_t offset);
std::int32_t WriteFileAt(int fd, const void* buffer, std::int32_t count, std::int64_t offset);

bool SetFileHandleSize(int fd, std::int64_t size);
// Makes sure the file can grow to size bytes before anything is written there: the disk's
// blocks are set aside (the file's size stays as it is) and the process's file-size limit is
// checked. Fails with ENOSPC or EFBIG; a file system that cannot set blocks aside counts as
// success, as the writes will then find out.
bool ReserveFileSpace(int fd, std::int64_t size);
bool FlushFileHandle(int fd);
// Starts the disk writes of length bytes from offset without waiting for them, so that the
// flush that ends a long write finds little left to do. Only a hint: it makes nothing durable,
// and where it fails the bytes simply wait for the flush.
void StartFileWriteBack(int fd, std::int64_t offset, std::int64_t length);
bool GetFileHandleFacts(int fd, FileFacts& facts);
// False with ENOENT when nothing is there.
bool GetPathFacts(const std::string& path, FileFacts& facts);

// Locks or unlocks bytes offset .. offset + length - 1 of the descriptor's open file without
// waiting. The caller says whether the descriptor is read-only: such a descriptor takes a
// shared lock, a writable one an exclusive lock. A length below 1 or a negative offset fails
// with EINVAL.
bool LockFileRange(int fd, bool read_only, std::int64_t offset, std::int64_t length);
bool UnlockFileRange(int fd, std::int64_t offset, std::int64_t length);

// Whether a shared mapping of the descriptor's file shows at once every write made to the
// file through any descriptor, as the one page cache of a local file system does. False with
// errno 0 on network, user-space and unknown file systems (their pages may lag behind the
// file), and for a read-only descriptor of an overlay file, which may keep mapping the lower
// layer's copy after a writer copied the file up; false with errno when the file system
// cannot be asked.
bool MappingFollowsWrites(int fd);
// Maps bytes 0 .. length - 1 of the descriptor's file for reading, shared; null when the
// mapping fails. Touching a mapped page that lies wholly past the end of the file raises
// SIGBUS: map only bytes the file holds, and unmap before the file shrinks below them.
const void* MapFileHead(int fd, std::int64_t length);
bool UnmapFileHead(const void* head, std::int64_t length);

// Renames a file; fails with EEXIST when the target exists and with EBUSY while any opener
// holds the file (in this process or another).
bool MoveFileNoReplace(const std::string& from, const std::string& to);
// Removes a file; fails with EBUSY while any opener holds it.
bool DeleteFileUnshared(const std::string& path);

// Names (without the folder) of the entries of a folder that are not folders themselves,
// in byte order.
bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names);
bool CreateFolder(const std::string& path);
// Makes a new folder that only its owner may enter, named by prefix followed by six random
// characters (prefix holds the parent folder); returns its path, or empty.
std::string CreatePrivateFolder(const std::string& prefix);
bool RemoveFolder(const std::string& path);

}  // namespace pw

#endif  // PLATFORM_SYS_POSIX_FILE_H
