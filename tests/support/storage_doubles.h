// Test doubles for table storage: a session that records the status texts, log messages and
// log events it is given and answers progress as told, a table definition in plain fields, and
// an open table over a definition whose engine settings and locks are plain fields. Header-only, so
// that any test or benchmark program can use them without linking more than the storage library.
#ifndef TESTS_SUPPORT_STORAGE_DOUBLES_H
#define TESTS_SUPPORT_STORAGE_DOUBLES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/storage/table_file.h"
#include "dbengine/storage/table_file_owner.h"

namespace kvn::testing {

class RecordingSession : public TKVNStorageSession {
 public:
  struct LogEvent {
    std::int32_t Category;
    std::int32_t Operation;
    std::string Text;
    std::int32_t ErrorCode;
  };

  void StatusMessage(const std::string& text) override { Statuses.push_back(text); }
  bool ProgressPercent(std::int32_t percent) override {
    Percents.push_back(percent);
    return CancelAfter < 0 || static_cast<std::int32_t>(Percents.size()) <= CancelAfter;
  }
  void LogMessage(const std::string& text) override { Messages.push_back(text); }
  void ReportVerifyStatus(std::int32_t stage, const std::string& table_kind,
                          const std::string& table_name, const std::string& detail) override {
    Statuses.push_back(
        FormatText("%s the %s %s - %s", {"Verifying", table_kind, table_name, detail}));
  }
  void WriteLogEvent(std::int32_t category, std::int32_t operation, const std::string& text,
                     std::int32_t error_code) override {
    Events.push_back({category, operation, text, error_code});
  }

  std::vector<std::string> Statuses;
  std::vector<std::string> Messages;
  std::vector<std::int32_t> Percents;
  std::vector<LogEvent> Events;
  std::int32_t CancelAfter = -1;  // progress answers false after this many calls; -1 never
};

inline TKVNDigest DigestOf(const std::string& text) {
  TKVNDigest digest;
  digest.DigestString(text);
  return digest;
}

// A table definition held in plain fields, over the owner interface a file kind asks for.
template <typename Owner = TKVNTableFileOwner>
class TableDefinitionDoubleOf : public Owner {
 public:
  explicit TableDefinitionDoubleOf(std::string name = "Items") : name_(std::move(name)) {}

  std::string TableName() const override { return name_; }
  std::string TableKindName() const override { return "table"; }
  std::uint32_t StructureChecksum() const override { return Checksum; }
  std::int32_t BlockSize(TKVNTableFileKind kind) const override { return BlockBytes; }
  std::int32_t BufferSize(TKVNTableFileKind kind) const override { return BufferBytes; }
  bool IsEncrypted() const override { return Encrypted; }
  bool IsSystem() const override { return System; }
  bool IsInternal() const override { return Internal; }
  bool IsTemporary() const override { return Temporary; }
  bool IsReadOnly() const override { return ReadOnly; }
  void SetReadOnly(bool read_only) override { ReadOnly = read_only; }
  bool IsRepairing() const override { return Repairing; }
  bool IsRestructuring() const override { return Restructuring; }

  std::uint32_t Checksum = 0x12345678;
  std::int32_t BlockBytes = 512;
  std::int32_t BufferBytes = 32768;
  bool Encrypted = false, System = false, Internal = false, Temporary = false;
  bool ReadOnly = false, Repairing = false, Restructuring = false;

 private:
  std::string name_;
};

// An open table over a definition: the session, the folder, the engine settings and the
// locks as plain fields. Every file it opens should be listed in Files, so that a block miss
// asks them all whether another process changed the table.
template <typename Definition>
class OpenTableDouble : public Definition {
 public:
  template <typename... Args>
  OpenTableDouble(TKVNFileManager& files, std::string folder, Args&&... definition)
      : Definition(std::forward<Args>(definition)...), files_(files), folder_(std::move(folder)) {}

  TKVNStorageSession& Session() override { return session; }
  TKVNFileManager& FileManager() override { return files_; }
  std::string FolderPath() const override { return folder_.empty() ? "" : folder_ + "/"; }
  std::string FileExtension(TKVNTableFileKind kind) const override {
    switch (kind) {
      case TKVNTableFileKind::Rows:
        return ".KVNTbl";
      case TKVNTableFileKind::Index:
        return ".KVNIdx";
      case TKVNTableFileKind::Blob:
        return BlobExtension;
      case TKVNTableFileKind::PublishedUpdates:
        return ".KVNPbl";
    }
    return {};
  }
  std::string OldCopyExtension() const override { return ".Old"; }
  bool IsRestoring() const override { return Restoring; }
  bool HoldsLock(std::uint8_t lock_type) const override {
    return (HeldLocks & LockHeldBit(lock_type)) != 0;
  }
  const TKVNDigest& SignatureDigest() const override { return signature_; }
  const TKVNDigest& DefaultSignatureDigest() const override { return default_signature_; }
  const TKVNDigest& PasswordDigest() const override { return password_; }
  bool RefreshIfChanged() override {
    // As a table manager: held exclusively or changed in a transaction, the files are written
    // by no other process, and reading a header again would throw away the counters of the
    // change in hand.
    if (HoldsLock(kLockExclusive) || HoldsLock(kLockTransaction)) return false;
    bool changed = false;
    for (TKVNTableFileManager* file : Files)
      if (file->IsOpen() && file->RefreshIfChanged()) changed = true;
    return changed;
  }
  void RaiseLastTimestamp(std::int64_t timestamp) override {
    if (timestamp > LastTimestamp) LastTimestamp = timestamp;
  }
  [[noreturn]] void RaiseMetadataError(const std::string& message) override {
    throw EKVNException(100, FormatText("There is an error in the metadata for the %s %s (%s)",
                                        {this->TableKindName(), this->TableName(), message}));
  }
  [[noreturn]] void RaiseWriteIncomplete() override {
    throw EKVNException(100, "A write operation did not complete and a repair is required");
  }
  [[noreturn]] void RaiseBackupError(const std::string& message) override {
    throw EKVNException(
        1300, FormatText("Error backing up the %s %s (%s)", {"database", "Tests", message}));
  }
  [[noreturn]] void RaiseRestoreError(const std::string& message) override {
    throw EKVNException(
        1301, FormatText("Error restoring the %s %s (%s)", {"database", "Tests", message}));
  }

  void SetSignature(const std::string& text) { signature_ = DigestOf(text); }
  void SetPassword(const std::string& text) { password_ = DigestOf(text); }

  RecordingSession session;
  std::vector<TKVNTableFileManager*> Files;
  std::string BlobExtension = ".KVNBlb";
  bool Restoring = false;
  std::uint8_t HeldLocks = 0;  // held-lock bits
  std::int64_t LastTimestamp = 0;

 private:
  TKVNFileManager& files_;
  std::string folder_;
  TKVNDigest signature_ = DigestOf("test signature");
  TKVNDigest default_signature_ = DigestOf("test default signature");
  TKVNDigest password_ = DigestOf("test password");
};

using TableDefinitionDouble = TableDefinitionDoubleOf<>;
using TableDouble = OpenTableDouble<TableDefinitionDouble>;

}  // namespace kvn::testing

#endif  // TESTS_SUPPORT_STORAGE_DOUBLES_H
