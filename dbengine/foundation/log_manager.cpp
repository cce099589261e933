// The log manager: the record form of an event, the circular file's header and records, and
// the locking protocol of writers and readers.
#include "dbengine/foundation/log_manager.h"

#include <algorithm>
#include <cstring>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/message_format.h"
#include "platform/sys/system_info.h"

namespace kvn {
namespace {

// Turns events into fixed-size records and keeps them in a circular file shared between processes.
// WriteEvent drives a write: BeginWrite takes the transaction lock and rereads the header,
// SerializeEvent fills record_, and CommitWrite stores the record and then the header. A reader
// brackets its work with BeginRead and EndRead; FirstEvent starts at the record the header names
// and NextEvent carries on from there, both fed by ReadChunk. Both sides rely on next_record_,
// which is only as fresh as the last ReadHeader, so the header is read again once the lock is
// held.
constexpr std::int32_t kUpdateError = 101;
constexpr std::int32_t kMustBeOpen = 402;
constexpr std::int32_t kChunkSize = TKVNLogManager::kChunkRecords * TKVNLogManager::kRecordSize;
// Bytes of a record that are not string characters: eight numbers and the Boolean (41) and
// the seven 4-byte string lengths (28).
constexpr std::int32_t kFixedRecordBytes = 69;

// Gives the number of bytes of the text that will be stored, without cutting it yet, so that
// SerializeEvent can add up all lengths before it writes anything.
std::int32_t CutLength(const std::string& text, std::int32_t maximum) {
  return std::min(static_cast<std::int32_t>(text.size()), maximum);
}

void WriteCut(TKVNMemoryStream& record, const std::string& text, std::int32_t length) {
  record.WriteString(text.substr(0, static_cast<std::size_t>(length)), 0, false);
}

// The maximum is enforced again on reading because the length comes from the file: a damaged
// record may claim more than SerializeEvent would ever have stored.
std::string ReadCut(TKVNMemoryStream& record, std::int32_t maximum) {
  std::string text = record.ReadString(false);
  if (static_cast<std::int32_t>(text.size()) > maximum) text.resize(static_cast<std::size_t>(maximum));
  return text;
}

// Records count from 1, so record 1 lies at 4 and record 3 at 4 + 2 x 512 = 1028. The product is
// formed in 64 bits so that a high record number cannot overflow it.
std::int64_t RecordOffset(std::int32_t record) {
  return TKVNLogManager::kHeaderSize +
         static_cast<std::int64_t>(record - 1) * TKVNLogManager::kRecordSize;
}

}  // namespace

std::string LogCategoryName(std::int32_t category) {
  switch (category) {
    case kLogCategoryInformation:
      return "Information";
    case kLogCategoryWarning:
      return "Warning";
    case kLogCategoryError:
      return "Error";
    default:
      return {};
  }
}

// The range test comes before the shift because shifting a 32-bit value by 32 or more, or by a
// negative count, is undefined. A set of 5 holds 0 and 2; a number outside 0 to 31 is in no set.
bool InBitSet(std::uint32_t set, std::int32_t n) {
  return n >= 0 && n < 32 && (set & (1u << n)) != 0;
}

void AddToBitSet(std::uint32_t& set, std::int32_t n) {
  if (n >= 0 && n < 32) set |= 1u << n;
}

// ---------------------------------------------------------------------------------------------
// Records

void TKVNLogManager::SerializeEvent(const TKVNLogEvent& event, TKVNMemoryStream& record) {
  const std::int32_t product = CutLength(event.ProductType, TKVNLogEvent::kMaxProductType);
  const std::int32_t user = CutLength(event.User, TKVNLogEvent::kMaxUser);
  const std::int32_t process = CutLength(event.Process, TKVNLogEvent::kMaxProcess);
  const std::int32_t session = CutLength(event.SessionName, TKVNLogEvent::kMaxSessionName);
  const std::int32_t session_description =
      CutLength(event.SessionDescription, TKVNLogEvent::kMaxSessionDescription);
  const std::int32_t address = CutLength(event.IPAddress, TKVNLogEvent::kMaxIPAddress);
  // The other texts fit with room to spare, so only the description ever gives way; a record
  // that ran past 512 bytes would be cut and its last string would swallow the next record.
  const std::int32_t room = kRecordSize - kFixedRecordBytes - product - user - process - session -
                            session_description - address;
  // With every other text at its maximum (176 bytes in all) the room is 512 - 69 - 176 = 267
  // bytes, so a 300-byte description loses 33. It is kept whole when the other texts take 143
  // bytes or fewer.
  const std::int32_t description =
      std::min(CutLength(event.Description, TKVNLogEvent::kMaxDescription), room);

  record.SetSize(kRecordSize);
  // The buffer is reused from event to event; without the clearing, the tail of a longer earlier
  // record would be written to the file behind a shorter one.
  std::memset(record.GetMemory(), 0, kRecordSize);
  record.SetPosition(0);
  // The order and width of these writes are the file format. ParseEvent must read the same fields
  // in the same order, and a changed or added field also changes kFixedRecordBytes.
  record.WriteInt32(event.Category);
  record.WriteInt32(event.Function);
  record.WriteInt32(event.ErrorCode);
  WriteCut(record, event.Description, description);
  record.WriteInt64(event.LogTimeStamp);
  record.WriteCurrency(event.Version);
  record.WriteInt32(event.Build);
  WriteCut(record, event.ProductType, product);
  WriteCut(record, event.User, user);
  WriteCut(record, event.Process, process);
  record.WriteInt32(event.ThreadID);
  record.WriteInt32(event.SessionID);
  WriteCut(record, event.SessionName, session);
  WriteCut(record, event.SessionDescription, session_description);
  WriteCut(record, event.IPAddress, address);
  record.WriteBoolean(event.Encrypted);
  record.SetPosition(kRecordSize);
}

void TKVNLogManager::ParseEvent(TKVNMemoryStream& record, TKVNLogEvent& event) {
  // The record is read from a copy of its own 512 bytes, so that a damaged length can never
  // reach into the record after it.
  TKVNMemoryStream one;
  one.SetSize(kRecordSize);
  const std::int64_t start = record.GetPosition();
  const std::int32_t available =
      std::clamp<std::int32_t>(record.GetRemaining(), 0, kRecordSize);
  if (available > 0) std::memcpy(one.GetMemory(), record.GetMemory() + start, available);
  one.SetPosition(0);
  event.Category = one.ReadInt32();
  event.Function = one.ReadInt32();
  event.ErrorCode = one.ReadInt32();
  event.Description = ReadCut(one, TKVNLogEvent::kMaxDescription);
  event.LogTimeStamp = one.ReadInt64();
  event.Version = one.ReadCurrency();
  event.Build = one.ReadInt32();
  event.ProductType = ReadCut(one, TKVNLogEvent::kMaxProductType);
  event.User = ReadCut(one, TKVNLogEvent::kMaxUser);
  event.Process = ReadCut(one, TKVNLogEvent::kMaxProcess);
  event.ThreadID = one.ReadInt32();
  event.SessionID = one.ReadInt32();
  event.SessionName = ReadCut(one, TKVNLogEvent::kMaxSessionName);
  event.SessionDescription = ReadCut(one, TKVNLogEvent::kMaxSessionDescription);
  event.IPAddress = ReadCut(one, TKVNLogEvent::kMaxIPAddress);
  event.Encrypted = one.ReadBoolean();
  // The position moves by a full record whatever the strings inside it claimed, so the next call
  // starts on a record boundary.
  record.SetPosition(start + kRecordSize);
}

// ---------------------------------------------------------------------------------------------
// TKVNLogManager

TKVNLogManager::TKVNLogManager(TKVNLockableObject* owner, TKVNFileManager* file_manager,
                               TKVNLockManager* lock_manager)
    : owner_(owner), lock_manager_(lock_manager), file_manager_(file_manager) {
  header_.SetCapacity(kHeaderSize);
  chunk_.SetCapacity(kChunkSize);
  record_.SetCapacity(kRecordSize);
}

// In a destructor the virtual CloseLogFile resolves to this class's version, so a derived class
// that overrides it has to call Close in its own destructor.
TKVNLogManager::~TKVNLogManager() { Close(); }

void TKVNLogManager::RaiseUpdateError(const std::string& reason) const {
  throw EKVNException(kUpdateError, FormatText("There was an error updating the %s %s (%s)",
                                               {owner_->GetKindName(), owner_->GetName(), reason}));
}

void TKVNLogManager::RaiseReadOnly() const { RaiseUpdateError("The file is read-only"); }

// A newly created file stays empty here: ReadHeader takes a file shorter than the header as a log
// whose next record is 1, and the first committed write adds the header.
void TKVNLogManager::OpenLogFile() {
  const std::string name = GetLogFileName();
  if (!file_manager_->FileExists(name)) {
    try {
      log_file_ = file_manager_->CreateFile(name, false, false, false);
      return;
    } catch (const pw::Exception&) {
      // Another session of the process may have made the file in the meantime.
      if (!file_manager_->FileExists(name)) throw;
    }
  }
  log_file_ = file_manager_->OpenFile(name, false, false, false);
  // The flag is only ever raised here. An owner already marked read-only stays so, even when the
  // file itself could be written.
  if (!owner_->GetReadOnly()) owner_->SetReadOnly(log_file_->GetReadOnly());
}

void TKVNLogManager::CloseLogFile() { log_file_.reset(); }

void TKVNLogManager::Open() {
  if (is_open_) return;
  OpenLogFile();
  // Set after the file is open, so that a failed OpenLogFile leaves the log closed and Open can be
  // tried again.
  is_open_ = true;
}

void TKVNLogManager::Close() {
  if (!is_open_) return;
  is_open_ = false;
  CloseLogFile();
}

void TKVNLogManager::CloseAndDelete() {
  Close();
  file_manager_->DeleteFile(GetLogFileName());
}

// The limit is applied by the next WriteRecord, not here. At the minimum of 262,144 bytes the file
// holds 511 records, since record 512 would end at 4 + 512 x 512 = 262,148.
void TKVNLogManager::SetMaxLogFileSize(std::int32_t size) {
  max_log_file_size_ = std::max(size, kMinMaxLogFileSize);
}

void TKVNLogManager::NotifyChange() {
  if (OnChange) OnChange(owner_);
}

// The division drops a partly written last record. The cap of 0x7FFFFFFE leaves room for the + 1
// that ReadHeader adds to the result.
std::int32_t TKVNLogManager::RecordsInFile() const {
  const std::int64_t size = log_file_->GetSize();
  if (size < kHeaderSize) return 0;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>((size - kHeaderSize) / kRecordSize, 0x7FFFFFFE));
}

// Sets next_record_ from the file, falling back to 1 when the header is absent or cannot be read
// in full. For a file of 10 records the values 1 to 11 are accepted: 11 means that the next write
// appends, a lower value that it overwrites the oldest record. Without an open file next_record_
// stays as it was.
void TKVNLogManager::ReadHeader() {
  if (log_file_ == nullptr) return;
  log_file_->EnterFileSection();
  try {
    std::int32_t next = 1;
    if (log_file_->GetSize() >= kHeaderSize) {
      header_.SetSize(kHeaderSize);
      log_file_->Seek(kSeekFromStart, 0);
      if (log_file_->ReadBuffer(header_.GetMemory(), kHeaderSize) == kHeaderSize) {
        header_.SetPosition(0);
        next = header_.ReadInt32();
      }
      // A header that points outside the records the file holds cannot say which record is
      // the oldest; the log then starts again from its first record.
      if (next < 1 || next > RecordsInFile() + 1) next = 1;
    }
    next_record_ = next;
  } catch (...) {
    log_file_->LeaveFileSection();
    throw;
  }
  log_file_->LeaveFileSection();
}

void TKVNLogManager::WriteHeader() {
  header_.SetSize(kHeaderSize);
  header_.SetPosition(0);
  header_.WriteInt32(next_record_);
  log_file_->EnterFileSection();
  try {
    log_file_->Seek(kSeekFromStart, 0);
    const std::int32_t written = log_file_->WriteBuffer(header_.GetMemory(), kHeaderSize);
    // The throw happens inside the try block, so the file section is left on this path too.
    if (written != kHeaderSize) RaiseUpdateError(SystemErrorMessage(pw::GetLastError()));
    log_file_->Flush();
  } catch (...) {
    log_file_->LeaveFileSection();
    throw;
  }
  log_file_->LeaveFileSection();
}

bool TKVNLogManager::RefreshHeader() {
  const std::int32_t old_next = next_record_;
  ReadHeader();
  if (next_record_ == old_next) return false;
  NotifyChange();
  return true;
}

// Both checks come before the lock, so a refused write leaves nothing to release. The header is
// read only under the transaction lock, because another process may have added records since this
// one last looked.
void TKVNLogManager::BeginWrite() {
  if (owner_->GetReadOnly()) RaiseReadOnly();
  if (log_file_ == nullptr)
    throw EKVNException(kMustBeOpen,
                        FormatText("The %s %s must be open in order to perform this operation (%s)",
                                   {owner_->GetKindName(), owner_->GetName(), "Write Event"}));
  if (writing_) return;
  lock_manager_->LockObject(*owner_, kLockTransaction, -1);
  try {
    ReadHeader();
  } catch (...) {
    // WriteEvent calls BeginWrite outside its try block, so a failure here has to give the lock
    // back itself.
    lock_manager_->UnlockObject(*owner_, kLockTransaction);
    throw;
  }
  writing_ = true;
}

void TKVNLogManager::WriteRecord() {
  // The test asks where the next record would end. With the default limit of 1,048,576, record
  // 2047 still fits, but 2048 would end at 1,048,580, so the file is cut after record 2047 and
  // writing goes on at record 1. The cut also removes records left beyond that point from a time
  // when the limit was higher.
  if (static_cast<std::int64_t>(next_record_) * kRecordSize + kHeaderSize > max_log_file_size_) {
    log_file_->SetSize(RecordOffset(next_record_));
    next_record_ = 1;
  }
  log_file_->EnterFileSection();
  std::int32_t written = 0;
  try {
    log_file_->Seek(kSeekFromStart, RecordOffset(next_record_));
    written = log_file_->WriteBuffer(record_.GetMemory(), kRecordSize);
  } catch (...) {
    log_file_->LeaveFileSection();
    throw;
  }
  log_file_->LeaveFileSection();
  if (written != kRecordSize) RaiseUpdateError(SystemErrorMessage(pw::GetLastError()));
  // Advanced in memory before the header is stored. Should a later step fail, the next BeginWrite
  // takes the number from the file again, so the uncounted record is simply overwritten.
  ++next_record_;
  // OnChange runs while the transaction and write locks are held and before the header is written,
  // so an exception from the handler keeps the event from being counted.
  NotifyChange();
}

// The write lock is taken on top of the transaction lock, just for the transfer, so readers are
// kept out only briefly. On failure only the write lock is released here; the transaction lock is
// left to EndWrite, which WriteEvent calls.
void TKVNLogManager::CommitWrite() {
  lock_manager_->LockObject(*owner_, kLockWrite, -1);
  try {
    WriteRecord();
    WriteHeader();
  } catch (...) {
    lock_manager_->UnlockObject(*owner_, kLockWrite);
    throw;
  }
  lock_manager_->UnlockObject(*owner_, kLockWrite);
  lock_manager_->UnlockObject(*owner_, kLockTransaction);
  writing_ = false;
}

void TKVNLogManager::EndWrite() {
  writing_ = false;
  lock_manager_->UnlockObject(*owner_, kLockTransaction);
}

void TKVNLogManager::WriteEvent(const TKVNLogEvent& event) {
  BeginWrite();
  try {
    SerializeEvent(event, record_);
    CommitWrite();
  } catch (...) {
    EndWrite();
    throw;
  }
}

void TKVNLogManager::BeginRead() {
  const bool outermost = read_nesting_ == 0;
  const bool taken = lock_manager_->LockObject(*owner_, kLockRead, -1);
  // Counted after the lock call, so that a failed lock leaves the nesting unchanged.
  ++read_nesting_;
  if (!outermost) return;
  // The outermost read always learns where the oldest record is, also when a stronger lock
  // (or a read-only log) meant no read lock had to be taken.
  try {
    RefreshHeader();
  } catch (...) {
    --read_nesting_;
    if (taken) lock_manager_->UnlockObject(*owner_, kLockRead);
    throw;
  }
}

void TKVNLogManager::EndRead() {
  // A call without a matching BeginRead is ignored instead of driving the count below 0.
  if (read_nesting_ <= 0) return;
  --read_nesting_;
  if (read_nesting_ == 0) lock_manager_->UnlockObject(*owner_, kLockRead);
}

// Fetches up to 63 records in two passes: from the oldest record to the end of the file, then,
// once wrapped_ is set, from record 1 up to next_record_. With 10 records and next_record_ 5, the
// first call yields 5 to 10; the second finds nothing at 11, wraps, asks for 4 records and yields
// 1 to 4; the third wants 0 bytes and returns false. A log that never wrapped finds nothing in the
// first pass and starts at record 1.
bool TKVNLogManager::ReadChunk() {
  // Marks the old chunk as used up, so that after a false return NextEvent finds no stale record
  // in it.
  chunk_.SetPosition(chunk_.GetSize());
  for (;;) {
    std::int64_t wanted = kChunkSize;
    if (wrapped_)
      wanted = std::min<std::int64_t>(
          static_cast<std::int64_t>(next_record_ - read_record_) * kRecordSize, kChunkSize);
    if (wanted <= 0 || log_file_ == nullptr) return false;
    chunk_.SetSize(wanted);
    std::int32_t got = 0;
    log_file_->EnterFileSection();
    try {
      log_file_->Seek(kSeekFromStart, RecordOffset(read_record_));
      got = log_file_->ReadBuffer(chunk_.GetMemory(), static_cast<std::int32_t>(wanted));
    } catch (...) {
      log_file_->LeaveFileSection();
      throw;
    }
    log_file_->LeaveFileSection();
    // A record cut short by a crash is no record.
    const std::int32_t records = std::max(got, 0) / kRecordSize;
    if (records == 0) {
      chunk_.SetPosition(chunk_.GetSize());
      // Nothing read in the second pass means the file is shorter than expected; returning here
      // keeps the loop from wrapping again without end.
      if (wrapped_) return false;
      read_record_ = 1;
      wrapped_ = true;
      continue;
    }
    chunk_.SetSize(static_cast<std::int64_t>(records) * kRecordSize);
    chunk_.SetPosition(0);
    read_record_ += records;
    return true;
  }
}

// Takes no lock and does not read the header: call it between BeginRead and EndRead, whose
// outermost call refreshes next_record_.
bool TKVNLogManager::FirstEvent(TKVNLogEvent& event) {
  wrapped_ = false;
  read_record_ = next_record_;
  if (!ReadChunk()) return false;
  ParseEvent(chunk_, event);
  return true;
}

bool TKVNLogManager::NextEvent(TKVNLogEvent& event) {
  if (chunk_.GetRemaining() < kRecordSize && !ReadChunk()) return false;
  ParseEvent(chunk_, event);
  return true;
}

}  // namespace kvn
