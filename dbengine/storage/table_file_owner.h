// What a table file asks of the open table that owns it and of the session behind that table.
// The open table knows the table's definition, the engine settings and the locks it holds;
// the table files know only their own bytes. Keeping the two apart lets a file be driven by
// any owner: the open table of the engine, a tool, or a test.
#ifndef DBENGINE_STORAGE_TABLE_FILE_OWNER_H
#define DBENGINE_STORAGE_TABLE_FILE_OWNER_H

#include <cstdint>
#include <string>

namespace kvn {

class TKVNDigest;
class TKVNFileManager;

// The four files of a table.
enum class TKVNTableFileKind { Rows, Index, Blob, PublishedUpdates };

// The session calls a table file makes while it verifies, backs up or creates files.
class TKVNStorageSession {
 public:
  virtual ~TKVNStorageSession() = default;

  virtual void StatusMessage(const std::string& text) = 0;
  // False when the user cancelled the work in hand.
  virtual bool ProgressPercent(std::int32_t percent) = 0;
  virtual void LogMessage(const std::string& text) = 0;
  // Verification status of a table: stage 0 started (with the step's detail), 1 did not
  // complete, 2 done.
  virtual void ReportVerifyStatus(std::int32_t stage, const std::string& table_kind,
                                  const std::string& table_name, const std::string& detail) = 0;
  // A log event: category (information, warning, error), operation code, text, error number.
  virtual void WriteLogEvent(std::int32_t category, std::int32_t operation, const std::string& text,
                             std::int32_t error_code) = 0;
};

class TKVNTableFileOwner {
 public:
  virtual ~TKVNTableFileOwner() = default;

  virtual TKVNStorageSession& Session() = 0;
  // The file manager of the table's folder.
  virtual TKVNFileManager& FileManager() = 0;

  virtual std::string TableName() const = 0;
  // The kind word of error messages ("table").
  virtual std::string TableKindName() const = 0;
  // Where the table's files lie, ending in a path separator (or empty).
  virtual std::string FolderPath() const = 0;
  // The engine setting that names the kind's extension (".KVNBlb", ...).
  virtual std::string FileExtension(TKVNTableFileKind kind) const = 0;
  virtual std::string OldCopyExtension() const = 0;

  // The table's structure checksum in the catalog.
  virtual std::uint32_t StructureChecksum() const = 0;
  // The kind's block size and cache memory in bytes, from the table's definition.
  virtual std::int32_t BlockSize(TKVNTableFileKind kind) const = 0;
  virtual std::int32_t BufferSize(TKVNTableFileKind kind) const = 0;

  virtual bool IsEncrypted() const = 0;
  virtual bool IsSystem() const = 0;    // system tables start their data at 1024
  virtual bool IsInternal() const = 0;  // engine work tables
  virtual bool IsTemporary() const = 0;
  virtual bool IsReadOnly() const = 0;
  virtual void SetReadOnly(bool read_only) = 0;
  virtual bool IsRepairing() const = 0;      // a repair runs on the table
  virtual bool IsRestructuring() const = 0;  // the table is being rebuilt
  virtual bool IsRestoring() const = 0;      // the table comes from a backup
  // Whether the open table holds a lock of a type (2 exclusive, 5 transaction).
  virtual bool HoldsLock(std::uint8_t lock_type) const = 0;

  // The digests of the engine's current and default signatures and encryption password.
  virtual const TKVNDigest& SignatureDigest() const = 0;
  virtual const TKVNDigest& DefaultSignatureDigest() const = 0;
  virtual const TKVNDigest& PasswordDigest() const = 0;

  // Asks every file of the table whether another process changed it; true when one did,
  // after which their caches are gone.
  virtual bool RefreshIfChanged() = 0;
  // Keeps engine timestamps above one found in a file.
  virtual void RaiseLastTimestamp(std::int64_t timestamp) = 0;

  // 100 "There is an error in the metadata for the %s %s (%s)".
  [[noreturn]] virtual void RaiseMetadataError(const std::string& message) = 0;
  // 100 "A write operation did not complete and a repair is required".
  [[noreturn]] virtual void RaiseWriteIncomplete() = 0;
  // The database's backup error (1300) and restore error (1301) with a detail text.
  [[noreturn]] virtual void RaiseBackupError(const std::string& message) = 0;
  [[noreturn]] virtual void RaiseRestoreError(const std::string& message) = 0;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_TABLE_FILE_OWNER_H
