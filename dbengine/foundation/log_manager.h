// The engine's event log: one circular file beside the configuration that the sessions of
// every process write to and read back, oldest first. The file is a 4-byte header holding the
// number of the next record to write (1-based), then 512-byte records; record n lies at
// 4 + (n - 1) x 512. Once a record would end beyond MaxLogFileSize the file is cut there and
// reused from record 1. A record is written before the header that counts it, so a crash
// loses at most the event being written.
//
// Writers serialise on the log object's transaction lock (type 5) and write under its write
// lock (type 4), which keeps out every reader's read lock (type 3). All transfers run inside
// the file's section because openers share the file position.
#ifndef DBENGINE_FOUNDATION_LOG_MANAGER_H
#define DBENGINE_FOUNDATION_LOG_MANAGER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/foundation/memory_stream.h"
#include "platform/core/currency.h"

namespace kvn {

class TKVNFileManager;
class TKVNFileStream;
class TKVNLockManager;
class TKVNLockableObject;

inline constexpr std::int32_t kLogCategoryInformation = 0;
inline constexpr std::int32_t kLogCategoryWarning = 1;
inline constexpr std::int32_t kLogCategoryError = 2;

// "Information", "Warning", "Error"; empty for any other category.
std::string LogCategoryName(std::int32_t category);
// Bit n of a 32-bit set (the LogCategories setting is one over the categories).
bool InBitSet(std::uint32_t set, std::int32_t n);
void AddToBitSet(std::uint32_t& set, std::int32_t n);

// One event, in the order its fields are stored. Strings longer than their maximum are cut
// when written.
struct TKVNLogEvent {
  static constexpr std::int32_t kMaxDescription = 300;
  static constexpr std::int32_t kMaxProductType = 10;
  static constexpr std::int32_t kMaxUser = 30;
  static constexpr std::int32_t kMaxProcess = 30;
  static constexpr std::int32_t kMaxSessionName = 30;
  static constexpr std::int32_t kMaxSessionDescription = 60;
  static constexpr std::int32_t kMaxIPAddress = 16;

  std::int32_t Category = 0;
  std::int32_t Function = 0;   // operation code
  std::int32_t ErrorCode = 0;  // 0 when none
  std::string Description;
  std::int64_t LogTimeStamp = 0;  // engine timestamp
  pw::Currency Version{};
  std::int32_t Build = 0;
  std::string ProductType;
  std::string User;
  std::string Process;
  std::int32_t ThreadID = 0;
  std::int32_t SessionID = 0;
  std::string SessionName;
  std::string SessionDescription;
  std::string IPAddress;
  bool Encrypted = false;
};

class TKVNLogManager {
 public:
  static constexpr std::int32_t kRecordSize = 512;
  static constexpr std::int32_t kHeaderSize = 4;
  static constexpr std::int32_t kChunkRecords = 63;
  static constexpr std::int32_t kDefaultMaxLogFileSize = 1048576;
  static constexpr std::int32_t kMinMaxLogFileSize = 262144;

  using TChangeEvent = std::function<void(TKVNLockableObject*)>;

  TKVNLogManager(TKVNLockableObject* owner, TKVNFileManager* file_manager,
                 TKVNLockManager* lock_manager);
  virtual ~TKVNLogManager();
  TKVNLogManager(const TKVNLogManager&) = delete;
  TKVNLogManager& operator=(const TKVNLogManager&) = delete;

  virtual std::string GetLogFileName() const { return log_file_name_; }
  // 101 "There was an error updating the %s %s (The file is read-only)".
  [[noreturn]] virtual void RaiseReadOnly() const;
  virtual void OpenLogFile();
  virtual void CloseLogFile();

  void Open();
  void Close();
  // Close, then delete the file.
  void CloseAndDelete();

  // Appends one record; 101 before anything is locked when the log is read-only.
  void WriteEvent(const TKVNLogEvent& event);
  // Bracket reading; nested pairs take the read lock once.
  void BeginRead();
  void EndRead();
  // Positions at the oldest record and reads it; false when the log is empty.
  bool FirstEvent(TKVNLogEvent& event);
  // The record after the last one read; false at the end.
  bool NextEvent(TKVNLogEvent& event);

  void SetLogFileName(const std::string& name) { log_file_name_ = name; }
  std::int32_t MaxLogFileSize() const { return max_log_file_size_; }
  void SetMaxLogFileSize(std::int32_t size);  // never below 262,144
  TChangeEvent OnChange;

  TKVNLockableObject* Owner() const { return owner_; }
  TKVNFileStream* LogFile() const { return log_file_.get(); }
  std::int32_t NextRecord() const { return next_record_; }
  std::int32_t ReadRecord() const { return read_record_; }
  bool Wrapped() const { return wrapped_; }
  bool IsOpen() const { return is_open_; }
  bool Writing() const { return writing_; }
  std::int32_t ReadNesting() const { return read_nesting_; }

  // The 512-byte record of an event; Description is shortened so that the record holds every
  // field.
  static void SerializeEvent(const TKVNLogEvent& event, TKVNMemoryStream& record);
  // Reads one record from the 512 bytes at the record stream's position, never beyond them.
  static void ParseEvent(TKVNMemoryStream& record, TKVNLogEvent& event);

 private:
  // 101 "There was an error updating the %s %s (reason)" for the log object.
  [[noreturn]] void RaiseUpdateError(const std::string& reason) const;
  void ReadHeader();
  void WriteHeader();
  // ReadHeader; tells OnChange and returns true when the next record moved.
  bool RefreshHeader();
  void BeginWrite();
  void CommitWrite();
  void EndWrite();
  void WriteRecord();
  bool ReadChunk();
  // The records the file holds in full.
  std::int32_t RecordsInFile() const;
  void NotifyChange();

  TKVNLockableObject* owner_;      // the configuration's log object; not owned
  TKVNLockManager* lock_manager_;  // not owned
  TKVNFileManager* file_manager_;  // not owned
  std::string log_file_name_;
  std::unique_ptr<TKVNFileStream> log_file_;
  std::int32_t max_log_file_size_ = kDefaultMaxLogFileSize;
  std::int32_t next_record_ = 1;  // next record to write, as the header last said
  std::int32_t read_record_ = 1;  // next record the reader fetches
  bool wrapped_ = false;          // the reader has passed the end of the file
  TKVNMemoryStream header_;       // 4 bytes
  TKVNMemoryStream chunk_;        // up to 63 records read at once
  TKVNMemoryStream record_;       // one record
  bool is_open_ = false;
  bool writing_ = false;          // between BeginWrite and CommitWrite or EndWrite
  std::int32_t read_nesting_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_LOG_MANAGER_H
