// The table file base: header fields and their checks, the write protocol, change detection
// between processes, transaction modes, structural verification, copies of the file on disk
// and in backup streams. The block cache of the same object lives in block_cache.cpp.
#include "dbengine/storage/table_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>

#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/storage/backup_file.h"
#include "dbengine/storage/file_section.h"
#include "platform/core/byte_order.h"

namespace kvn {
namespace {

constexpr std::int32_t kOpenTableOperation = 123;

std::string RepairText(bool repair) { return repair ? "Fixed" : "Not Fixed"; }

// Copies the whole of source into target at their positions, in backup-sized pieces.
void CopyStream(TKVNFileStream& source, TKVNFileStream& target) {
  std::vector<std::uint8_t> piece(kBackupPieceSize);
  for (;;) {
    const std::int32_t got = source.ReadBuffer(piece.data(), kBackupPieceSize);
    if (got <= 0) break;
    if (target.WriteBuffer(piece.data(), got) != got)
      target.File()->Manager()->RaiseError("Error copying the file " + source.GetFileName());
  }
}

// Both sections, the other file's first.
void CopyWholeFile(TKVNFileStream& source, TKVNFileStream& target) {
  FileSectionGuard target_section(target);
  FileSectionGuard source_section(source);
  source.Seek(kSeekFromStart, 0);
  target.Seek(kSeekFromStart, 0);
  CopyStream(source, target);
  target.Flush();
}

// The session's progress after a piece of a backup or restore; false when cancelled.
bool CopyProgress(TKVNStorageSession& session, std::int64_t done, std::int64_t total) {
  return session.ProgressPercent(total > 0 ? static_cast<std::int32_t>(done * 100 / total) : 100);
}

// Runs the copy of one file into or out of a backup: its own error (1300 backing up, 1301
// restoring) passes unchanged, anything else becomes that error naming the file.
template <typename Copy>
bool GuardFileCopy(TKVNTableFileOwner& table, bool restoring, const std::string& name, Copy copy) {
  std::string message;
  try {
    return copy();
  } catch (const EKVNException& e) {
    if (e.ErrorCode() == (restoring ? 1301 : 1300)) throw;
    message = e.ErrorMsg();
  } catch (const std::exception& e) {
    message = e.what();
  }
  message = FormatText("Unknown error occurred with the file %s (%s)", {name, message});
  if (restoring) table.RaiseRestoreError(message);
  table.RaiseBackupError(message);
  // Reached only through an owner whose raiser returned.
  throw EKVNException(restoring ? 1301 : 1300, message);
}

}  // namespace

TKVNTableFileManager::TKVNTableFileManager(TKVNTableFileOwner* table)
    : table_(table), file_name_(table->TableName()) {}

TKVNTableFileManager::~TKVNTableFileManager() {
  // The kinds close the file in their own destructors, while their overrides still exist.
  DropCache(false);
}

void TKVNTableFileManager::CloseOnDestroy() noexcept {
  try {
    CloseFile();
  } catch (...) {
    stream_.reset();
  }
}

std::int32_t TKVNTableFileManager::DataStartFor(std::int32_t ordinary) const {
  return table_->IsSystem() ? kSystemTableDataStart : ordinary;
}

void TKVNTableFileManager::CheckFileSize() {
  const std::int64_t end = GetDataStart() + static_cast<std::int64_t>(GetBlockSize()) * next_block_;
  if (end > table_->FileManager().MaxFileSize()) RaiseFileFull();
}

void TKVNTableFileManager::RaiseFileFull() const {
  throw EKVNException(407, FormatText("The %s %s is full (%s)",
                                      {table_->TableKindName(), table_->TableName(), GetFileName()}));
}

void TKVNTableFileManager::RaiseCorrupt(const std::string& message) const {
  throw EKVNException(601, FormatText("The %s %s is corrupt (%s)",
                                      {table_->TableKindName(), table_->TableName(), message}));
}

std::string TKVNTableFileManager::GetFileName() const { return table_->FolderPath() + file_name_; }

std::string TKVNTableFileManager::GetOldFileName() const {
  return GetFileName() + table_->OldCopyExtension();
}

bool TKVNTableFileManager::FileExists() const {
  return !table_->IsInternal() && table_->FileManager().FileExists(GetFileName());
}

void TKVNTableFileManager::SetFreeListHead(std::int32_t n) {
  if (free_list_head_ == n) return;
  free_list_head_ = n;
  header_changed_ = true;
}

void TKVNTableFileManager::SetNextBlock(std::int32_t n) {
  if (next_block_ == n) return;
  next_block_ = n;
  header_changed_ = true;
}

void TKVNTableFileManager::ResetTransactionMode() {
  // A transaction's savepoints end with it, and so do its early writes.
  savepoints_.clear();
  early_from_ = 0;
  wrote_early_ = false;
  transaction_mode_ = table_->HoldsLock(kLockExclusive) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Header

void TKVNTableFileManager::InitHeader() {
  parsed_header_current_ = false;
  const std::string extension = GetExtension();
  if (!IsOpen() && extension != extension_) {
    file_name_ = extension_.empty() ? file_name_ + extension
                                    : ChangePathExtension(file_name_, extension_, extension);
    extension_ = extension;
  }
  header_.SetSize(GetHeaderSize());
  structure_version_ = table_->StructureChecksum();
  signature_digest_.Assign(table_->SignatureDigest());
  encrypted_ = table_->IsEncrypted();
  password_digest_.Assign(table_->PasswordDigest());
  if (encrypted_) {
    header_.SetEncryptionKey(password_digest_);
    read_ahead_.SetEncryptionKey(password_digest_);
    write_buffer_.SetEncryptionKey(password_digest_);
  }
  next_block_ = 1;
  free_list_head_ = 0;
  truncate_pending_ = false;
  ResetTransactionMode();
  ResetStatistics();
  SizeBuckets();
}

void TKVNTableFileManager::ReadHeaderFields() {
  header_.SetPosition(0);
  structure_version_ = header_.ReadUInt32();
  signature_digest_.LoadFromStream(header_);
  character_set_ = header_.ReadInt32();
  encrypted_ = header_.ReadBoolean();
  password_digest_.LoadFromStream(header_);
  update_counter_ = header_.ReadInt32();
  free_list_head_ = header_.ReadInt32();
  next_block_ = header_.ReadInt32();
  write_in_progress_ = header_.ReadBoolean();
}

void TKVNTableFileManager::WriteHeaderFields(bool bump) {
  parsed_header_current_ = false;
  structure_version_ = table_->StructureChecksum();
  encrypted_ = table_->IsEncrypted();
  if (bump) IncWrap(update_counter_, 1);
  header_.SetPosition(0);
  header_.WriteUInt32(structure_version_);
  signature_digest_.SaveToStream(header_);
  header_.WriteInt32(character_set_);
  header_.WriteBoolean(encrypted_);
  password_digest_.SaveToStream(header_);
  header_.WriteInt32(update_counter_);
  header_.WriteInt32(free_list_head_);
  header_.WriteInt32(next_block_);
  header_.WriteBoolean(write_in_progress_);
}

namespace {
std::atomic<std::uint64_t> last_reload_stamp{0};
}  // namespace

void TKVNTableFileManager::TakeReloadStamp() {
  reload_stamp_ = last_reload_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t TKVNTableFileManager::LastReloadStamp() {
  return last_reload_stamp.load(std::memory_order_relaxed);
}

void TKVNTableFileManager::ReadHeader(bool check) {
  ReadHeaderImage();
  ParseHeaderImage(check);
}

void TKVNTableFileManager::ReadHeaderImage() {
  if (!IsOpen() || !ReadWholeHeaderImage()) RaiseCorrupt("Error reading header from disk");
}

bool TKVNTableFileManager::ReadWholeHeaderImage() {
  const std::int32_t size = GetHeaderSize();
  disk_header_.resize(static_cast<std::size_t>(size));
  return stream_->ReadBufferAt(disk_header_.data(), size, 0) >= size;
}

void TKVNTableFileManager::ParseHeaderImage(bool check) {
  parsed_header_current_ = false;
  const std::int32_t size = GetHeaderSize();
  header_.SetSize(size);
  std::memcpy(header_.GetMemory(), disk_header_.data(), static_cast<std::size_t>(size));
  if (table_->IsEncrypted()) {
    header_.SetPosition(0);
    header_.Decrypt(size);
  }
  ReadHeaderFields();
  TakeReloadStamp();
  header_changed_ = false;
  if (check) CheckHeader();
  if (write_in_progress_ && !table_->IsRepairing()) table_->RaiseWriteIncomplete();
  if (!write_in_progress_) {
    parsed_header_.assign(disk_header_);
    parsed_header_current_ = true;
  }
}

bool TKVNTableFileManager::HeaderImageUnchanged() const {
  return HeaderCurrentInMemory() && parsed_header_ == disk_header_;
}

void TKVNTableFileManager::CheckHeader() {
  // A header that claims enciphered blocks of a plain table would have every block read
  // deciphered without a key.
  if (!table_->IsEncrypted() && encrypted_)
    table_->RaiseMetadataError(
        "The encryption status does not match the encryption status in the configuration or "
        "catalog");
  if (table_->IsEncrypted()) {
    if (!encrypted_)
      table_->RaiseMetadataError(
          "The encryption status does not match the encryption status in the configuration or "
          "catalog");
    if (!password_digest_.IsEqual(table_->PasswordDigest()))
      table_->RaiseMetadataError(
          "The encryption password does not match the default or current engine encryption "
          "password, which may be caused by the character set not matching the character set "
          "in use by the engine");
  }
  if (character_set_ != 0)
    table_->RaiseMetadataError(
        "The character set does not match the character set in use by the engine");
  if (!signature_digest_.IsEqual(table_->SignatureDigest()) &&
      !signature_digest_.IsEqual(table_->DefaultSignatureDigest()))
    table_->RaiseMetadataError(
        "The signature does not match the default or current engine signature");
  if (!table_->IsRestructuring() && structure_version_ != table_->StructureChecksum())
    table_->RaiseMetadataError(
        "The internal structure does not match the structure in the catalog");
  // Counters that address blocks must do so before any block is fetched by them; a repair
  // opens such a file to mend it.
  if (table_->IsRepairing()) return;
  if (next_block_ < 1)
    RaiseCorrupt(FormatText("Invalid total %s count (%s)",
                            {GetBlockKindName(), std::to_string(std::int64_t{next_block_} - 1)}));
  if (free_list_head_ < 0 || free_list_head_ >= next_block_)
    RaiseCorrupt(FormatText("Invalid free %s list pointer (%s)",
                            {GetBlockKindName(), std::to_string(free_list_head_)}));
}

void TKVNTableFileManager::WriteHeaderStream(bool bump, bool flush_to_disk) {
  WriteHeaderFields(bump);
  const std::int32_t size = GetHeaderSize();
  if (encrypted_) {
    header_.SetPosition(0);
    header_.Encrypt(size);
  }
  std::int32_t written = 0;
  {
    FileSectionGuard section(*stream_);
    if (stream_->Seek(kSeekFromStart, 0) == 0)
      written = stream_->WriteBuffer(header_.GetMemory(), size);
  }
  if (written < size) RaiseCorrupt("Error flushing header to disk");
  if (flush_to_disk) FlushToDisk();
}

void TKVNTableFileManager::FlushToDisk() {
  FileSectionGuard section(*stream_);
  stream_->Flush();
}

void TKVNTableFileManager::WriteHeader(bool flush_to_disk) {
  ReserveRoom();
  if (BeginWrite(flush_to_disk)) EndWrite(flush_to_disk);
}

void TKVNTableFileManager::ReserveRoom() {
  if (!IsOpen() || dirty_count_ == 0) return;
  FileSectionGuard section(*stream_);
  try {
    stream_->Reserve(GetDataStart() + static_cast<std::int64_t>(GetBlockSize()) * GetBlockCount());
  } catch (const pw::Exception&) {
    // The disk, or the process's file-size limit, has no room left for the blocks.
    RaiseFileFull();
  }
}

bool TKVNTableFileManager::BeginWrite(bool flush_to_disk) {
  if (!IsOpen() || (!header_changed_ && dirty_count_ == 0)) return false;
  FileSectionGuard section(*stream_);
  const bool scratch = table_->IsInternal() || table_->IsTemporary();
  if (!scratch) {
    write_in_progress_ = true;
    WriteHeaderStream(true, flush_to_disk);
  }
  return true;
}

void TKVNTableFileManager::EndWrite(bool flush_to_disk) {
  FileSectionGuard section(*stream_);
  const bool scratch = table_->IsInternal() || table_->IsTemporary();
  const bool durable = flush_to_disk && !scratch;
  const std::int64_t writes_before = statistics_.Writes;
  FlushCache();
  // Blocks written early count from this header on: they reach the disk before it as well.
  if (durable && (statistics_.Writes != writes_before || wrote_early_)) FlushToDisk();
  write_in_progress_ = false;
  WriteHeaderStream(false, durable);
  header_changed_ = false;
  // The header on disk now counts every block written so far: a rollback keeps them, and
  // only the blocks past this count may still go out before the commit.
  if (early_from_ != 0) {
    early_from_ = next_block_;
    early_file_size_ = stream_->GetSize();
  }
  wrote_early_ = false;
}

void TKVNTableFileManager::ReloadHeader() {
  ReadHeader(false);
  DropCache(true);
}

// ---------------------------------------------------------------------------------------------
// Open, close, change detection, transactions

void TKVNTableFileManager::OpenFile() {
  InitHeader();
  if (FileExists()) {
    OpenStream();
    return;
  }
  TKVNFileManager& files = table_->FileManager();
  const bool internal = table_->IsInternal();
  const bool scratch = internal || table_->IsTemporary();
  stream_ = files.CreateFile(GetFileName(), scratch, internal, false);
  if (!files.IsMemoryBased() && !scratch && !table_->IsRestoring())
    table_->Session().WriteLogEvent(
        kLogCategoryWarning, kOpenTableOperation,
        FormatText("The table file %s was not present on disk and was automatically created",
                   {GetFileName()}),
        0);
  InitHeader();
  header_changed_ = true;
  WriteHeader(!scratch);
}

void TKVNTableFileManager::OpenStream() {
  const bool read_only = table_->IsReadOnly();
  stream_ = table_->FileManager().OpenFile(GetFileName(), false, read_only, false);
  if (!read_only && stream_->GetReadOnly()) table_->SetReadOnly(true);
  try {
    InitHeader();
    ReadHeader(true);
  } catch (...) {
    stream_.reset();
    throw;
  }
}

void TKVNTableFileManager::CloseFile() {
  if (IsOpen() && transaction_mode_ == 1) WriteHeader(false);
  stream_.reset();
  DropCache(false);
}

void TKVNTableFileManager::ReleaseStream() {
  DropCache(false);
  stream_.reset();
}

void TKVNTableFileManager::ReopenStream() {
  DropCache(false);
  stream_.reset();
  const std::uint8_t mode = transaction_mode_;
  OpenStream();
  transaction_mode_ = mode;
}

bool TKVNTableFileManager::RefreshIfChanged() {
  // Every use of a table asks; the header on disk is read each time, but parsed again only
  // when its bytes moved.
  ReadHeaderImage();
  if (HeaderImageUnchanged()) return false;
  const std::int32_t before = update_counter_;
  const std::uint64_t stamp = reload_stamp_;
  ParseHeaderImage(false);
  // Bytes moved with the counter where it was (this process's own write, say): the cache
  // stays, and so does what was worked out from it.
  if (update_counter_ == before) {
    reload_stamp_ = stamp;
    return false;
  }
  DropCache(false);
  return true;
}

bool TKVNTableFileManager::HeaderUnchangedOnDisk() {
  // A writer changes the header before any block and bumps its counter, so bytes equal to
  // those last parsed say that no write began since; a read torn by a header being written
  // can only compare equal when it shows the old bytes whole. Nothing is parsed from the
  // bytes, so the file compares them where they lie when it can, and leaves the position
  // that the file's openers share alone.
  if (!HeaderCurrentInMemory()) return false;
  const std::int32_t size = GetHeaderSize();
  return parsed_header_.size() == static_cast<std::size_t>(size) &&
         stream_->File()->HoldsBytesAt(*stream_, parsed_header_.data(), size, 0);
}

bool TKVNTableFileManager::CheckForChanges() {
  return transaction_mode_ == 0 ? RefreshIfChanged() : false;
}

bool TKVNTableFileManager::Refresh() {
  const bool changed = RefreshIfChanged();
  ResetTransactionMode();
  return changed;
}

void TKVNTableFileManager::StartTransaction() {
  if (transaction_mode_ != 0)
    WriteHeader(false);
  else
    RefreshIfChanged();
  transaction_mode_ = 2;
  early_from_ = 0;
  wrote_early_ = false;
}

void TKVNTableFileManager::WriteNewBlocksEarly(std::int32_t room) {
  // Only with nothing unwritten is the count in memory the one on disk, below which every
  // block may be read by another session; a cut of the file waits for the commit, and a
  // savepoint rolls back to blocks read from disk again, which an early write would change.
  if (transaction_mode_ != 2 || !IsOpen() || header_changed_ || dirty_count_ != 0 ||
      truncate_pending_ || !savepoints_.empty())
    return;
  FileSectionGuard section(*stream_);
  early_file_size_ = stream_->GetSize();
  early_from_ = next_block_;
  early_room_ = room;
}

void TKVNTableFileManager::CommitTransaction(bool flush_to_disk, bool trim_cache) {
  WriteHeader(flush_to_disk);
  EndTransaction(trim_cache);
}

void TKVNTableFileManager::EndTransaction(bool trim_cache) {
  if (trim_cache) TrimCache(false);
  ResetTransactionMode();
}

void TKVNTableFileManager::RollbackTransaction() {
  ReadHeader(false);
  DropCache(true);
  if (wrote_early_) DropBlocksWrittenEarly();
  ResetTransactionMode();
}

// ---------------------------------------------------------------------------------------------
// Allocation

// AllocateBlock is in block_cache.cpp, beside the taking of a new block that it calls.

void TKVNTableFileManager::FreeBlock(TKVNTableFileBuffer* buffer) {
  buffer->SetLink(free_list_head_);
  SetFreeListHead(buffer->GetNumber());
}

// ---------------------------------------------------------------------------------------------
// Verification

bool TKVNTableFileManager::Verify(bool& errors_found, bool repair) {
  bool file_errors = false;
  bool block_errors = false;
  bool completed = VerifyFile(file_errors, repair);
  if (completed) completed = VerifyBlocks(block_errors, repair);
  errors_found = file_errors || block_errors;
  return completed;
}

void TKVNTableFileManager::RaiseVerifyError(const std::string& message,
                                            const std::string& object_kind,
                                            const std::string& object_name, bool repair) {
  std::string text;
  if (object_kind.empty())
    text = FormatText(
        "Verification error for the %s %s file %s (%s) - %s",
        {table_->TableName(), table_->TableKindName(), GetFileName(), message, RepairText(repair)});
  else
    text = FormatText("Verification error for the %s %s in the %s %s file %s (%s) - %s",
                      {object_kind, object_name, table_->TableName(), table_->TableKindName(),
                       GetFileName(), message, RepairText(repair)});
  table_->Session().LogMessage(text);
}

bool TKVNTableFileManager::VerifyFile(bool& errors_found, bool repair) {
  FileSectionGuard section(*stream_);
  const std::string word = GetBlockKindName();
  auto finding = [&](const std::string& message) {
    errors_found = true;
    RaiseVerifyError(message, "", "", repair);
  };
  if (write_in_progress_) {
    finding("Write interrupted");
    if (repair) {
      write_in_progress_ = false;
      header_changed_ = true;
    }
  }
  const std::int64_t size = stream_->GetSize();
  const std::int32_t data_start = GetDataStart();
  std::int32_t blocks = 0;
  if (size > data_start) {
    const std::int64_t block_size = GetBlockSize();
    const std::int64_t whole = (size - data_start) / block_size;
    blocks = static_cast<std::int32_t>(std::min<std::int64_t>(whole, INT32_MAX - 1));
    if ((size - data_start) % block_size != 0) {
      finding(FormatText("Invalid %s boundary detected", {word}));
      if (repair) stream_->SetSize(data_start + whole * block_size);
    }
    // Whole blocks past the count with no write under way are those a bulk change wrote out
    // early (WriteNewBlocksEarly) and never committed, cut off by a crash: no part of the
    // table. A repair takes them off the file rather than counting them in.
    if (!write_in_progress_ && next_block_ >= 1 && blocks > next_block_ - 1) {
      blocks = next_block_ - 1;
      if (repair) stream_->SetSize(data_start + static_cast<std::int64_t>(blocks) * block_size);
    }
  }
  if (next_block_ != blocks + 1) {
    finding(FormatText("Invalid total %s count (%s)", {word, std::to_string(std::int64_t{next_block_} - 1)}));
    if (repair) SetNextBlock(blocks + 1);
  }
  if (free_list_head_ < 0 || free_list_head_ >= next_block_ ||
      (blocks == 0 && free_list_head_ != 0)) {
    finding(
        FormatText("Invalid free %s list pointer (%s)", {word, std::to_string(free_list_head_)}));
    if (repair) SetFreeListHead(0);
  }
  return true;
}

std::int32_t TKVNTableFileManager::GetBlocksInFile() const {
  FileSectionGuard section(*stream_);
  const std::int64_t beyond = stream_->GetSize() - GetDataStart();
  if (beyond <= 0) return 0;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(beyond / GetBlockSize(), GetBlockCount()));
}

// ---------------------------------------------------------------------------------------------
// Files on disk

void TKVNTableFileManager::RenameFile(const std::string& new_table_name) {
  InitHeader();
  const std::string new_file_name = new_table_name + extension_;
  if (FileExists())
    table_->FileManager().RenameFile(GetFileName(), table_->FolderPath() + new_file_name);
  file_name_ = new_file_name;
}

void TKVNTableFileManager::KeepOldCopy(bool move) {
  InitClosedHeader();
  if (!FileExists()) return;
  TKVNFileManager& files = table_->FileManager();
  const std::string old_name = GetOldFileName();
  if (move) {
    if (files.FileExists(old_name)) files.DeleteFile(old_name);
    files.RenameFile(GetFileName(), old_name);
    return;
  }
  std::unique_ptr<TKVNFileStream> old_copy = files.CreateFile(old_name, true, false, false);
  // An open file is read through its own stream: a temporary table holds its files alone.
  std::unique_ptr<TKVNFileStream> reopened;
  if (!IsOpen()) reopened = files.OpenFile(GetFileName(), false, true, false);
  CopyWholeFile(IsOpen() ? *stream_ : *reopened, *old_copy);
}

void TKVNTableFileManager::RestoreOldCopy(bool move) {
  InitClosedHeader();
  TKVNFileManager& files = table_->FileManager();
  const std::string old_name = GetOldFileName();
  if (!files.FileExists(old_name)) return;
  if (move) {
    if (FileExists()) files.DeleteFile(GetFileName());
    files.RenameFile(old_name, GetFileName());
    return;
  }
  std::unique_ptr<TKVNFileStream> old_copy = files.OpenFile(old_name, true, true, false);
  std::unique_ptr<TKVNFileStream> reopened;
  if (!IsOpen())
    reopened = FileExists() ? files.OpenFile(GetFileName(), false, false, false)
                            : files.CreateFile(GetFileName(), false, false, false);
  TKVNFileStream& current = IsOpen() ? *stream_ : *reopened;
  {
    FileSectionGuard section(current);
    current.SetSize(0);
  }
  CopyWholeFile(*old_copy, current);
}

void TKVNTableFileManager::DeleteOldCopy() {
  InitClosedHeader();
  TKVNFileManager& files = table_->FileManager();
  if (files.FileExists(GetOldFileName())) files.DeleteFile(GetOldFileName());
}

void TKVNTableFileManager::DeleteFile() {
  InitHeader();
  if (FileExists()) table_->FileManager().DeleteFile(GetFileName());
}

bool TKVNTableFileManager::CopyContentsFrom(
    TKVNTableFileManager& source, std::int32_t piece_size,
    const std::function<bool(std::int64_t, std::int64_t)>& progress) {
  if (!IsOpen() || !source.IsOpen()) RaiseCorrupt("Error copying a file that is not open");
  DropCache(false);
  FileSectionGuard target_section(*stream_);
  FileSectionGuard source_section(*source.stream_);
  const std::int64_t total = source.stream_->GetSize();
  stream_->SetSize(0);
  source.stream_->Seek(kSeekFromStart, 0);
  stream_->Seek(kSeekFromStart, 0);
  std::vector<char> piece(static_cast<std::size_t>(std::max(piece_size, 1)));
  std::int64_t done = 0;
  while (done < total) {
    const auto wanted = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), total - done));
    if (source.stream_->ReadBuffer(piece.data(), wanted) != wanted)
      source.RaiseCorrupt("Error reading the file to copy");
    if (stream_->WriteBuffer(piece.data(), wanted) != wanted)
      RaiseCorrupt("Error writing the copied file");
    done += wanted;
    if (progress && !progress(done, total)) return false;
  }
  stream_->Flush();
  return true;
}

void TKVNTableFileManager::ResetFile() {
  DropCache(false);
  const std::uint8_t mode = transaction_mode_;
  InitHeader();
  transaction_mode_ = mode;
  truncate_pending_ = true;
  header_changed_ = true;
}

// ---------------------------------------------------------------------------------------------
// Backup and restore

std::int64_t TKVNTableFileManager::GetFileSize() const {
  return stream_ != nullptr ? stream_->GetSize() : 0;
}

bool TKVNTableFileManager::SaveToStream(TKVNStream& target, std::int64_t& bytes_done,
                                        bool skip_data, std::int32_t compression_level,
                                        std::int64_t total_bytes) {
  const std::string name = GetFileName();
  auto write_failed = [&] {
    table_->RaiseBackupError(FormatText("Error writing the file %s to the backup", {name}));
  };
  return GuardFileCopy(*table_, false, name, [&] {
    FileSectionGuard section(*stream_);
    bool completed = true;
    if (!skip_data) {
      TKVNCompressionManager compressor;
      if (compression_level > 0) compressor.SetLevel(compression_level);
      TKVNMemoryStream piece;
      TKVNMemoryStream packed;
      // Pieces gather behind their lengths in one run, which goes to the backup in one write
      // once it holds kRunPieces of them; a piece kept as it is is read straight into its place.
      constexpr std::int32_t kRunPieces = 16;
      constexpr std::int32_t kRoom = kRunPieces * (4 + kBackupMaxPackedPiece);
      const auto run = std::make_unique_for_overwrite<std::uint8_t[]>(kRoom);
      std::int32_t run_size = 0;
      TKVNWriteBehind write_behind(target);
      auto write_run = [&] {
        if (run_size > 0 && target.WriteBuffer(run.get(), run_size) != run_size) write_failed();
        run_size = 0;
        write_behind.Wrote();
      };
      stream_->Seek(kSeekFromStart, 0);
      const std::int64_t size = stream_->GetSize();
      std::int64_t done_here = 0;
      std::int32_t pieces = 0;
      while (completed && done_here < size) {
        std::uint8_t* at = run.get() + run_size;
        std::int32_t got = 0;
        std::int32_t length = 0;
        if (compression_level > 0) {
          piece.SetSize(kBackupPieceSize);
          got = stream_->ReadBuffer(piece.GetMemory(), kBackupPieceSize);
          if (got > 0) {
            piece.SetSize(got);
            packed.Clear();
            piece.SetPosition(0);
            compressor.Compress(piece, packed);
            length = static_cast<std::int32_t>(packed.GetSize());
            if (length > kBackupMaxPackedPiece) write_failed();
            std::memcpy(at + 4, packed.GetMemory(), static_cast<std::size_t>(length));
          }
        } else {
          got = stream_->ReadBuffer(at + 4, kBackupPieceSize);
          length = got;
        }
        if (got <= 0) table_->RaiseBackupError(FormatText("Error reading the file %s", {name}));
        pw::StoreLE<std::int32_t>(at, length);
        run_size += 4 + length;
        if (++pieces == kRunPieces) {
          write_run();
          pieces = 0;
        }
        done_here += got;
        bytes_done += got;
        completed = CopyProgress(table_->Session(), bytes_done, total_bytes);
      }
      write_run();
    }
    if (target.WriteInteger(0) != 4) write_failed();
    return completed;
  });
}

bool TKVNTableFileManager::LoadFromStream(TKVNStream& source, std::int64_t& bytes_done,
                                          std::int32_t compression_level,
                                          std::int64_t total_bytes) {
  const std::string name = GetFileName();
  return GuardFileCopy(*table_, true, name, [&] {
    FileSectionGuard section(*stream_);
    stream_->SetSize(0);
    stream_->Seek(kSeekFromStart, 0);
    const std::int32_t read = ReadBackupSection(
        source, compression_level, [&](const std::uint8_t* bytes, std::int32_t count) {
          if (stream_->WriteBuffer(bytes, count) != count)
            table_->RaiseRestoreError(
                FormatText("Error writing the backup to the file %s", {name}));
          bytes_done += count;
          return CopyProgress(table_->Session(), bytes_done, total_bytes);
        });
    if (read < 0)
      table_->RaiseRestoreError(FormatText("Error reading the file %s from the backup", {name}));
    return read > 0;
  });
}

}  // namespace kvn
