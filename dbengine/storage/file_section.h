// Holds a file stream's section for a scope: a seek and the transfer after it must not
// interleave with another opener's, since the openers of a file share its position.
#ifndef DBENGINE_STORAGE_FILE_SECTION_H
#define DBENGINE_STORAGE_FILE_SECTION_H

#include "dbengine/foundation/file_manager.h"

namespace kvn {

class FileSectionGuard {
 public:
  explicit FileSectionGuard(TKVNFileStream& stream) : stream_(stream) {
    stream_.EnterFileSection();
  }
  ~FileSectionGuard() { stream_.LeaveFileSection(); }
  FileSectionGuard(const FileSectionGuard&) = delete;
  FileSectionGuard& operator=(const FileSectionGuard&) = delete;

 private:
  TKVNFileStream& stream_;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_FILE_SECTION_H
