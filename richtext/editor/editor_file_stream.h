// The files the editor loads and saves, as streams. A file that is read is held with a shared
// lock, so that nobody who wants it for himself alone can write it meanwhile. A file that is
// saved is written into a fresh file beside it, which takes the old file's place only once
// every byte is written: a save that fails half-way leaves the old file as it was.
#ifndef RICHTEXT_EDITOR_EDITOR_FILE_STREAM_H
#define RICHTEXT_EDITOR_EDITOR_FILE_STREAM_H

#include <cstdint>
#include <string>

#include "platform/core/stream.h"

namespace qz::editor {

// What both streams share: an open descriptor read from and sought in by position.
class TQZFileStream : public pw::TStream {
 public:
  TQZFileStream() = default;
  ~TQZFileStream() override;
  TQZFileStream(const TQZFileStream&) = delete;
  TQZFileStream& operator=(const TQZFileStream&) = delete;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, pw::TSeekOrigin origin) override;

 protected:
  int fd_ = -1;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

// Reads one file; raises pw::Exception ("Cannot open file ...") when it cannot be opened.
class TQZFileReadStream : public TQZFileStream {
 public:
  explicit TQZFileReadStream(const std::string& path);

  std::int32_t Write(const void* buffer, std::int32_t count) override;  // none: 0
  void SetSize(std::int64_t size) override;  // raises: the file is read only
};

// Writes a file through a temporary file in the same folder; Commit puts it in the file's
// place, the destructor throws an uncommitted one away. Raises pw::Exception ("Cannot create
// file ...") when the temporary file cannot be made.
class TQZFileSaveStream : public TQZFileStream {
 public:
  explicit TQZFileSaveStream(const std::string& path);
  ~TQZFileSaveStream() override;

  // Fewer bytes than asked (and a failed Commit) after the disk refused a write.
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  void SetSize(std::int64_t size) override;

  // Flushes and renames the written file over the target; false (the target untouched) when
  // a write failed or the rename was refused.
  bool Commit();

 private:
  std::string path_;
  std::string tempPath_;
  bool failed_ = false;
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_EDITOR_FILE_STREAM_H
