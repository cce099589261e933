// Files on disk. A TKVNOSFile holds one descriptor for all openers in the process and one
// file position that they share (so a seek and the read or write after it go inside the
// file's section). Share modes hold between all openers, in this process or another.
// Byte-range locks belong to the open file, as the lock file needs: a range is first entered
// in the file's in-memory list, which refuses a second holder inside the process, and then
// locked in the operating system, which refuses holders of other open files. Under exclusive
// file access only the list is used. Closing the descriptor drops every lock of the file.
#ifndef DBENGINE_FOUNDATION_OS_FILE_H
#define DBENGINE_FOUNDATION_OS_FILE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/foundation/file_manager.h"

namespace kvn {

class TKVNOSFile : public TKVNFile {
 public:
  explicit TKVNOSFile(TKVNFileManager* manager) : TKVNFile(manager) {}
  ~TKVNOSFile() override;

  std::int64_t GetSize() override;
  // Also moves the shared position to the new size.
  void SetSize(std::int64_t size) override;
  void Reserve(std::int64_t size) override;
  std::int64_t GetCreatedOn() override;
  std::int64_t GetModifiedOn() override;
  std::unique_ptr<TKVNFileStream> CreateStream() override;
  // The first opener opens the file for reading and writing, or for reading only when the
  // file is read-only or refuses writers; either way the file then reports ReadOnly.
  std::unique_ptr<TKVNFileStream> OpenStream(bool read_only) override;
  void CloseStream() override;
  // Fails while the new name exists or any opener holds the file.
  void Rename(const std::string& new_name) override;
  void DeleteContents() override;
  void Flush() override;
  void StartWriteBack(std::int64_t offset, std::int64_t length) override;
  // -1 when the operating system refused the transfer.
  std::int32_t ReadBuffer(TKVNFileStream& stream, void* target, std::int32_t count) override;
  // Reads without reading or moving the shared position. Bytes inside the file's head are
  // copied from a shared mapping of it where the file system keeps that current, without a
  // system call and, once it is mapped, without the section; others take one positional read
  // outside the section (the descriptor stays open while the caller's stream is).
  std::int32_t ReadBufferAt(TKVNFileStream& stream, void* target, std::int32_t count,
                            std::int64_t offset) override;
  // Bytes inside the mapped head are compared where they lie; others as read.
  bool HoldsBytesAt(TKVNFileStream& stream, const void* expected, std::int32_t count,
                    std::int64_t offset) override;
  std::int32_t WriteBuffer(TKVNFileStream& stream, const void* source,
                           std::int32_t count) override;
  // Moves the shared position; a target before the start leaves it and returns -1.
  std::int64_t Seek(TKVNFileStream& stream, std::int32_t origin, std::int64_t offset) override;
  bool LockRegion(std::int64_t offset, std::int64_t length,
                  const TKVNFileStream* owner) override;
  bool UnlockRegion(std::int64_t offset, const TKVNFileStream* owner) override;

  bool HandleOpen() const { return handle_ >= 0; }

 private:
  bool OpenHandle(bool create);
  void CloseHandle();
  // Whether count bytes from offset lie inside what a mapping of the head covers.
  static bool InsideHead(std::int64_t offset, std::int32_t count) {
    return offset >= 0 && offset < kHeadBytes && count <= kHeadBytes - offset;
  }
  // Whether bytes 0 .. end - 1 can be copied from the mapped head, mapping it on first need.
  // Inside the section.
  bool HeadHolds(std::int64_t end);
  // The mapped head when it holds bytes 0 .. end - 1, kept from being unmapped until
  // UnpinHead; null, keeping nothing, when it is not mapped or holds fewer bytes. Outside the
  // section: every move of a live cursor compares the table's header here.
  const char* PinHead(std::int64_t end);
  void UnpinHead() { head_readers_.fetch_sub(1, std::memory_order_release); }
  // HoldsBytesAt where the head was not pinned: mapped in the section, or read. Apart, so that
  // the pinned compare, asked on every move of a live cursor, needs no frame for the section.
  bool HoldsBytesUnpinned(TKVNFileStream& stream, const void* expected, std::int32_t count,
                          std::int64_t offset);
  // Inside the section; waits for the readers that pinned the head.
  void ReleaseHead();
  // The file's creation or modification time as an engine timestamp; 0 when unknown.
  std::int64_t FileTime(bool created);

  // The bytes of the file that a mapping of its head covers at most.
  static constexpr std::int64_t kHeadBytes = 4096;

  int handle_ = -1;               // the descriptor; -1 while closed
  std::int64_t file_pointer_ = 0;  // the position all openers share
  // Read-only shared mapping of kHeadBytes from 0, or null. Set and cleared inside the
  // section; read outside it only between PinHead and UnpinHead.
  std::atomic<const void*> head_{nullptr};
  std::atomic<std::int64_t> head_length_{0};  // bytes of the mapping that the file holds
  std::atomic<std::int32_t> head_readers_{0};  // pins of the mapping not yet given back
  std::int8_t head_mappable_ = -1;  // whether the descriptor's file system allows it; -1 unknown
};

class TKVNOSFileManager : public TKVNFileManager {
 public:
  explicit TKVNOSFileManager(TKVNEnvironment* environment) : TKVNFileManager(environment) {}

  bool IsMemoryBased() const override { return false; }
  bool CaseSensitiveNames() const override { return true; }
  std::unique_ptr<TKVNFile> CreateFileObject() override;
  // Lists the folder of the pattern on disk; the table is not consulted.
  void ListFiles(std::string_view pattern, bool with_extension, TKVNStringsList& target) override;
  // In the table, or anything at that path on disk.
  bool FileExists(const std::string& name) override;
  // 0 for a folder or a missing file.
  std::int64_t GetFileCreatedOn(const std::string& name) override;
  std::int64_t GetFileModifiedOn(const std::string& name) override;
  bool DirectoryExists(const std::string& path) override;
  // Creates every missing level of the path; true when the folder exists afterwards.
  bool ForceDirectories(const std::string& path) override;
  bool RemoveDirectory(const std::string& path) override;
};

// The engine's disk files: exclusive access as the engine's ExclusiveFileAccess setting says
// at the moment of asking, and the engine's size limits.
class TKVNEngineOSFileManager : public TKVNOSFileManager {
 public:
  TKVNEngineOSFileManager(TKVNEnvironment* environment,
                          std::function<bool()> exclusive_file_access);

  bool IsExclusiveAccess() const override;
  std::int64_t MaxRowFileSize() const override { return 4000000000; }
  std::int64_t MaxFileSize() const override { return 4000000000; }

 private:
  std::function<bool()> exclusive_file_access_;
};

class TKVNEngineLargeOSFileManager : public TKVNEngineOSFileManager {
 public:
  using TKVNEngineOSFileManager::TKVNEngineOSFileManager;

  std::int64_t MaxRowFileSize() const override { return 128000000000; }
  std::int64_t MaxFileSize() const override { return 1000000000000; }
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_OS_FILE_H
