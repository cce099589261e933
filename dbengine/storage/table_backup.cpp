// A table's part of a backup: its files, each as one section of pieces, in a fixed order.
#include "dbengine/catalog/tables.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/published_updates_file.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

// The order here is the order in which BackupTable writes the sections; a published table without
// blob columns gives Rows, Index, PublishedUpdates.
std::vector<TKVNTableFileKind> TKVNTableManager::BackupFileKinds() const {
  std::vector<TKVNTableFileKind> kinds{TKVNTableFileKind::Rows, TKVNTableFileKind::Index};
  if (HasBlobColumns()) kinds.push_back(TKVNTableFileKind::Blob);
  if (base_table_->Published()) kinds.push_back(TKVNTableFileKind::PublishedUpdates);
  return kinds;
}

// A file that is not open adds nothing here, whereas BackupTable raises an error for it.
std::int64_t TKVNTableManager::GetTotalFileSize(bool include_publish) {
  std::int64_t total = 0;
  auto add = [&](TKVNTableFileManager* file) {
    if (file != nullptr) total += file->GetFileSize();
  };
  add(rows_.get());
  add(indexes_.get());
  if (HasBlobColumns()) add(blobs_.get());
  if (include_publish && base_table_->Published()) add(publish_.get());
  return total;
}

bool TKVNTableManager::BackupTable(TKVNStream& target, std::int64_t& bytes_done,
                                   bool include_updates, std::int32_t compression_level,
                                   std::int64_t total_bytes,
                                   const std::function<bool(std::int32_t)>& progress) {
  // Holds a reference to the member pointer and nulls it on every way out, an early false or an
  // exception included, since the pointer must not outlive the caller's progress function.
  struct ProgressWhileCopying {
    const std::function<bool(std::int32_t)>*& held;
    ~ProgressWhileCopying() { held = nullptr; }
  } progress_while_copying{backup_progress_};
  backup_progress_ = &progress;
  for (TKVNTableFileKind kind : BackupFileKinds()) {
    TKVNTableFileManager* file = nullptr;
    bool skip_data = false;
    switch (kind) {
      case TKVNTableFileKind::Rows: file = rows_.get(); break;
      case TKVNTableFileKind::Index: file = indexes_.get(); break;
      case TKVNTableFileKind::Blob: file = blobs_.get(); break;
      case TKVNTableFileKind::PublishedUpdates:
        file = publish_.get();
        // Without updates the file still goes through SaveToStream, only flagged, so the sequence
        // of kinds stays the same.
        skip_data = !include_updates;
        break;
    }
    // Checked file by file, so earlier files may already have been saved to the target when this
    // raises.
    if (file == nullptr) RaiseBackupError("The table's files are not open");
    // The same bytes_done is handed from file to file; a false result ends the backup with the
    // remaining files unsaved.
    if (!file->SaveToStream(target, bytes_done, skip_data, compression_level, total_bytes))
      return false;
  }
  return true;
}

}  // namespace kvn
