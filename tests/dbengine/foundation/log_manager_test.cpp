// The circular log file: record layout, wrapping, reading oldest first, the locks of readers
// and writers, read-only logs, damaged files, and two processes writing one log.
#include "dbengine/foundation/log_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/os_file.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn {
namespace {

using testing::ChildProcess;
using testing::EngineErrorOf;
using testing::LogSession;
using testing::TempFolder;
using testing::TestLockManager;
using testing::TestObject;

// Only the error code and the description vary between calls, so a test can tell events apart by
// code alone. The fixed values are distinct enough that a field read from the wrong place shows up
// in the layout test.
TKVNLogEvent Event(std::int32_t error_code, const std::string& description = "event") {
  TKVNLogEvent event;
  event.Category = kLogCategoryWarning;
  event.Function = 33;
  event.ErrorCode = error_code;
  event.Description = description;
  event.LogTimeStamp = 63000000000000;
  event.Version = 20500;
  event.Build = 7;
  event.ProductType = "Local";
  event.User = "Administrator";
  event.Process = "pagewell";
  event.ThreadID = 11;
  event.SessionID = 12;
  event.SessionName = "wuz";
  event.SessionDescription = "manual";
  event.IPAddress = "127.0.0.1";
  event.Encrypted = true;
  return event;
}

// The error codes of every event, read oldest first.
std::vector<std::int32_t> ReadCodes(TKVNLogManager& log) {
  // The whole walk runs between one BeginRead and one EndRead, so on a writable log no other
  // session can write between two events. An empty log makes FirstEvent answer false at once and
  // gives an empty vector.
  std::vector<std::int32_t> codes;
  TKVNLogEvent event;
  log.BeginRead();
  for (bool found = log.FirstEvent(event); found; found = log.NextEvent(event))
    codes.push_back(event.ErrorCode);
  log.EndRead();
  return codes;
}

// Both ends are included: Range(1, 511) has 511 values. The tests use it as the expected result of
// ReadCodes.
std::vector<std::int32_t> Range(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> values;
  for (std::int32_t i = from; i <= to; ++i) values.push_back(i);
  return values;
}

class LogFile : public ::testing::Test {
 protected:
  // The raw bytes of the log file.
  std::vector<std::uint8_t> Raw() {
    // Opens the file a second time through the file manager, so the bytes are seen as stored and
    // not as the log manager interprets them.
    auto stream = files_.OpenFile(kLogName, false, true, false);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream->GetSize()));
    stream->ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
  }

  // Writes past the log manager and without its locks, to plant damage. Offset 0 is the header;
  // record 1 starts at offset 4.
  void Patch(std::int64_t offset, std::int32_t value) {
    auto stream = files_.OpenFile(kLogName, false, false, false);
    stream->SetPosition(offset);
    stream->WriteInteger(value);
  }

  static constexpr const char* kLogName = "/m/KVNConfig.KVNLog";
  // Declaration order matters from here on: files_ takes the address of environment_, session_ is
  // built on files_, and the three references bind to parts of session_. Members are destroyed in
  // reverse, so the session goes before the files it uses.
  TKVNEnvironment environment_;
  TKVNMemoryFileManager files_{&environment_};
  static constexpr const char* kLockName = "/m/KVNConfig.KVNLck";
  LogSession session_{files_, kLockName, kLogName};
  TestObject& log_object_ = session_.log_object;
  TestLockManager& locks_ = session_.locks;
  TKVNLogManager& log_ = session_.log;
};

TEST_F(LogFile, FirstEventIsRecordOne) {
  log_.WriteEvent(Event(404, "Cannot open"));
  EXPECT_EQ(2, log_.NextRecord());
  const std::vector<std::uint8_t> raw = Raw();
  // A 4-byte header and one record. A record takes its full 512 bytes however short its texts are.
  ASSERT_EQ(4u + 512u, raw.size());
  TKVNMemoryStream bytes;
  bytes.WriteBuffer(raw.data(), static_cast<std::int32_t>(raw.size()));
  bytes.SetPosition(0);
  // The header holds the number of the record that the next write will fill, so it is 2 after the
  // first event. The reads that follow must keep the exact order of the stored fields, since
  // nothing in the record names them.
  EXPECT_EQ(2, bytes.ReadInt32());
  EXPECT_EQ(kLogCategoryWarning, bytes.ReadInt32());
  EXPECT_EQ(33, bytes.ReadInt32());
  EXPECT_EQ(404, bytes.ReadInt32());
  EXPECT_EQ("Cannot open", bytes.ReadString(false));
  EXPECT_EQ(63000000000000, bytes.ReadInt64());
  EXPECT_EQ(20500, bytes.ReadCurrency());
  EXPECT_EQ(7, bytes.ReadInt32());
  EXPECT_EQ("Local", bytes.ReadString(false));
  EXPECT_EQ("Administrator", bytes.ReadString(false));
  EXPECT_EQ("pagewell", bytes.ReadString(false));
  EXPECT_EQ(11, bytes.ReadInt32());
  EXPECT_EQ(12, bytes.ReadInt32());
  EXPECT_EQ("wuz", bytes.ReadString(false));
  EXPECT_EQ("manual", bytes.ReadString(false));
  EXPECT_EQ("127.0.0.1", bytes.ReadString(false));
  EXPECT_TRUE(bytes.ReadBoolean());
  while (bytes.GetRemaining() > 0) ASSERT_EQ(0, bytes.ReadByte());
  // A finished write must leave neither a lock nor a use of the log object behind, or other
  // sessions would stay shut out.
  EXPECT_EQ(0, log_object_.LockHeld());
  EXPECT_EQ(0, log_object_.UseCount());
}

TEST_F(LogFile, EventsReadBackWithEveryField) {
  // A log that has never been written reads as empty and raises no error.
  EXPECT_EQ((std::vector<std::int32_t>{}), ReadCodes(log_));
  const TKVNLogEvent written = Event(1, "first");
  log_.WriteEvent(written);
  TKVNLogEvent read;
  log_.BeginRead();
  ASSERT_TRUE(log_.FirstEvent(read));
  EXPECT_FALSE(log_.NextEvent(read));
  log_.EndRead();
  // The failed NextEvent above may have touched the event, so a second read fetches the first
  // event afresh before the fields are compared.
  log_.BeginRead();
  ASSERT_TRUE(log_.FirstEvent(read));
  log_.EndRead();
  EXPECT_EQ(written.Category, read.Category);
  EXPECT_EQ(written.Description, read.Description);
  EXPECT_EQ(written.LogTimeStamp, read.LogTimeStamp);
  EXPECT_EQ(written.Version, read.Version);
  EXPECT_EQ(written.User, read.User);
  EXPECT_EQ(written.SessionDescription, read.SessionDescription);
  EXPECT_EQ(written.IPAddress, read.IPAddress);
  EXPECT_EQ(written.Encrypted, read.Encrypted);
}

TEST_F(LogFile, WrapsAfterItsMaximumAndReadsOldestFirst) {
  log_.SetMaxLogFileSize(1000);
  // A maximum that is too small is raised to 262144 bytes. After the 4-byte header that leaves
  // room for 511 whole records, since 512 * 512 is already 262144.
  EXPECT_EQ(262144, log_.MaxLogFileSize());
  for (std::int32_t i = 1; i <= 511; ++i) log_.WriteEvent(Event(i));
  // The file is full, yet the header says 512, one past the last record. Wrapping is left to the
  // next write, so reading still starts at record 1.
  EXPECT_EQ(512, log_.NextRecord());
  EXPECT_EQ(4u + 511u * 512u, Raw().size());
  EXPECT_EQ(Range(1, 511), ReadCodes(log_));
  // Event 512 finds no room for a record 512 and overwrites record 1. The header becomes 2, which
  // is now also the oldest record, and the file keeps its size.
  log_.WriteEvent(Event(512));
  EXPECT_EQ(2, log_.NextRecord());
  EXPECT_EQ(4u + 511u * 512u, Raw().size());
  EXPECT_EQ(Range(2, 512), ReadCodes(log_));
  // Further events overwrite the oldest; reading crosses several 63-record chunks and the
  // end of the file exactly once.
  for (std::int32_t i = 513; i <= 600; ++i) log_.WriteEvent(Event(i));
  // Events 512 to 600 are 89 events and fill records 1 to 89. Record 90 is next and still holds
  // event 90, the oldest one left.
  EXPECT_EQ(90, log_.NextRecord());
  EXPECT_EQ(Range(90, 600), ReadCodes(log_));
}

// A reader that takes no read lock (the log is read-only) still starts from the header.
TEST_F(LogFile, ReadOnlyLogReadsOldestFirst) {
  log_.SetMaxLogFileSize(262144);
  // One event more than fits, so the oldest is in record 2. A reader that ignored the header and
  // began at record 1 would return 512 first.
  for (std::int32_t i = 1; i <= 512; ++i) log_.WriteEvent(Event(i));
  TestObject reader_object{"log", "KVNConfig", TKVNLockRegionKind::Log};
  // Set before Open, so that the manager opens the log as read-only from the start.
  reader_object.SetReadOnly(true);
  TKVNLogManager reader(&reader_object, &files_, &locks_);
  reader.SetLogFileName(kLogName);
  reader.Open();
  EXPECT_EQ(Range(2, 512), ReadCodes(reader));
  EXPECT_EQ(0, reader_object.LockHeld());
}

TEST_F(LogFile, LongDescriptionsAreCut) {
  TKVNLogEvent event = Event(1, std::string(400, 'd'));
  // The other texts are emptied so that space is not what limits the description: 69 bytes of
  // numbers and lengths plus 300 characters fit easily in 512. The cut at 300 is therefore the
  // description's own maximum.
  event.ProductType = event.User = event.Process = event.SessionName = "";
  event.SessionDescription = event.IPAddress = "";
  log_.WriteEvent(event);
  TKVNLogEvent read;
  log_.BeginRead();
  ASSERT_TRUE(log_.FirstEvent(read));
  log_.EndRead();
  EXPECT_EQ(std::string(300, 'd'), read.Description);
}

TEST_F(LogFile, AFullRecordNeverSpillsIntoTheNext) {
  // Each text is longer than its maximum. With all the others at their limits the description gets
  // only what is left, 267 characters instead of 300, and the record is filled to its last byte.
  TKVNLogEvent big = Event(1, std::string(400, 'd'));
  big.ProductType = std::string(20, 'p');
  big.User = std::string(40, 'u');
  big.Process = std::string(40, 'r');
  big.SessionName = std::string(40, 's');
  big.SessionDescription = std::string(80, 'e');
  big.IPAddress = std::string(30, 'i');
  log_.WriteEvent(big);
  log_.WriteEvent(Event(2, "second"));
  TKVNLogEvent read;
  log_.BeginRead();
  ASSERT_TRUE(log_.FirstEvent(read));
  // 512 bytes less 69 of numbers and lengths less 176 of the other texts at their maxima.
  EXPECT_EQ(std::string(267, 'd'), read.Description);
  EXPECT_EQ(std::string(10, 'p'), read.ProductType);
  EXPECT_EQ(std::string(30, 'u'), read.User);
  EXPECT_EQ(std::string(60, 'e'), read.SessionDescription);
  EXPECT_EQ(std::string(16, 'i'), read.IPAddress);
  // The flag is the last byte of the record, so it would be the first thing lost if the texts took
  // one byte too many.
  EXPECT_TRUE(read.Encrypted);
  ASSERT_TRUE(log_.NextEvent(read));
  EXPECT_EQ(2, read.ErrorCode);
  EXPECT_EQ("second", read.Description);
  EXPECT_FALSE(log_.NextEvent(read));
  log_.EndRead();
}

TEST_F(LogFile, DamagedLengthsStayInsideTheirRecord) {
  log_.WriteEvent(Event(1, "one"));
  log_.WriteEvent(Event(2, "two"));
  // Three integers of 4 bytes come before the description, hence 12 bytes into the record. The
  // huge length must be cut to the 300 maximum, and the next event must still be found at its own
  // place.
  Patch(4 + 12, 0x7FFFFFFF);  // the description length of record 1
  TKVNLogEvent read;
  log_.BeginRead();
  ASSERT_TRUE(log_.FirstEvent(read));
  EXPECT_EQ(300u, read.Description.size());
  ASSERT_TRUE(log_.NextEvent(read));
  EXPECT_EQ(2, read.ErrorCode);
  EXPECT_EQ("two", read.Description);
  log_.EndRead();
}

TEST_F(LogFile, DamagedHeaderStartsAgainFromRecordOne) {
  for (std::int32_t i = 1; i <= 3; ++i) log_.WriteEvent(Event(i));
  // Three records exist, so 4 is the highest number the header may hold; 5 would leave a gap. Each
  // bad value sends the write to record 1, which sets the header to 2 and leaves the file at three
  // records.
  for (std::int32_t bad : {99999, 0, -5, 5}) {
    Patch(0, bad);
    log_.WriteEvent(Event(10));
    EXPECT_EQ(2, log_.NextRecord()) << bad;
    EXPECT_EQ(4u + 3u * 512u, Raw().size()) << bad;
  }
  Patch(0, 4);  // one past the last record is a sound header
  log_.WriteEvent(Event(4));
  EXPECT_EQ(5, log_.NextRecord());
  // Record 1 holds the 10 from the last round of the loop. The header points past the end of the
  // file, so reading starts at record 1 and not at a wrapped position.
  EXPECT_EQ((std::vector<std::int32_t>{10, 2, 3, 4}), ReadCodes(log_));
}

TEST_F(LogFile, ReadersNestAndKeepWritersOut) {
  LogSession other(files_, kLockName, kLogName);
  TestObject& log_twin = other.log_object;
  TKVNLogManager& other_log = other.log;
  // Few tries and no wait between them, so the refused write below fails quickly.
  log_twin.SetRetries(2, 0);

  // Only the outermost pair takes and releases the lock. The first EndRead lowers the nesting but
  // must keep the lock, as the reader is still at work.
  log_.BeginRead();
  log_.BeginRead();
  EXPECT_EQ(2, log_.ReadNesting());
  EXPECT_EQ(4, log_object_.LockHeld());
  EXPECT_EQ("Cannot lock the log KVNConfig for write access",
            EngineErrorOf([&] { other_log.WriteEvent(Event(1)); }, 300));
  EXPECT_EQ(0, log_twin.LockHeld());  // the failed write released its transaction lock
  EXPECT_FALSE(other_log.Writing());
  log_.EndRead();
  EXPECT_EQ(4, log_object_.LockHeld());
  log_.EndRead();
  EXPECT_EQ(0, log_object_.LockHeld());
  other_log.WriteEvent(Event(1));
  // The other session's write moved the header; the next outermost read learns of it.
  std::int32_t changes = 0;
  log_.OnChange = [&](TKVNLockableObject* owner) {
    EXPECT_EQ(&log_object_, owner);
    ++changes;
  };
  EXPECT_EQ((std::vector<std::int32_t>{1}), ReadCodes(log_));
  EXPECT_EQ(1, changes);
  // A session's own write raises OnChange as well, once.
  log_.WriteEvent(Event(2));
  EXPECT_EQ(2, changes);
}

TEST_F(LogFile, ReadOnlyLogRefusesWritesBeforeLocking) {
  log_object_.SetReadOnly(true);
  // The refusal must come before anything is taken, which the zero use count and the zero lock
  // confirm.
  EXPECT_EQ("There was an error updating the log KVNConfig (The file is read-only)",
            EngineErrorOf([&] { log_.WriteEvent(Event(1)); }, 101));
  EXPECT_EQ(0, log_object_.UseCount());
  EXPECT_EQ(0, log_object_.LockHeld());
}

TEST(LogRace, SessionThatLosesTheRaceToCreateOpensTheLog) {
  TKVNEnvironment environment;
  testing::LateFileManager<TKVNMemoryFileManager> files(&environment);
  LogSession first(files, "/m/KVNConfig.KVNLck", "/m/KVNConfig.KVNLog");
  // The event is in the file before the second session starts. Had that session created the file
  // anew instead of opening it, the event would be missing from the last check.
  first.log.WriteEvent(Event(1));
  files.AnswerLate("/m/KVNConfig.KVNLog");
  LogSession second(files, "/m/KVNConfig.KVNLck", "/m/KVNConfig.KVNLog");
  EXPECT_EQ(0, files.stale_answers);
  EXPECT_FALSE(second.log_object.GetReadOnly());
  // Both sessions must share one underlying file, not two files under the same name.
  EXPECT_EQ(first.log.LogFile()->File(), second.log.LogFile()->File());
  EXPECT_EQ((std::vector<std::int32_t>{1}), ReadCodes(second.log));
}

TEST_F(LogFile, CloseAndDeleteRemovesTheFile) {
  log_.WriteEvent(Event(1));
  log_.CloseAndDelete();
  EXPECT_FALSE(log_.IsOpen());
  EXPECT_FALSE(files_.FileExists(kLogName));
}

TEST(LogNames, CategoriesAndBitSets) {
  EXPECT_EQ("Information", LogCategoryName(0));
  EXPECT_EQ("Warning", LogCategoryName(1));
  EXPECT_EQ("Error", LogCategoryName(2));
  EXPECT_EQ("", LogCategoryName(3));
  std::uint32_t set = 0;
  AddToBitSet(set, 0);
  AddToBitSet(set, 2);
  // 40 lies outside a 32-bit set and must be ignored, since shifting by that much is undefined in
  // C++. Bits 0 and 2 give 1 + 4 = 5. Asking for -1 answers false for the same reason.
  AddToBitSet(set, 40);
  EXPECT_EQ(5u, set);
  EXPECT_TRUE(InBitSet(set, 2));
  EXPECT_FALSE(InBitSet(set, 1));
  EXPECT_FALSE(InBitSet(set, -1));
}

class DiskLog : public ::testing::Test {
 protected:
  std::string LockName() const { return folder_.File("KVNConfig.KVNLck"); }
  std::string LogName() const { return folder_.File("KVNConfig.KVNLog"); }

  TempFolder folder_;
  TKVNEnvironment environment_;
  TKVNOSFileManager files_{&environment_};
};

TEST_F(DiskLog, ReadOnlyFileMakesTheLogReadOnly) {
  { std::ofstream(LogName()) << ""; }
  // The file has to exist before its mode can be changed. Opening then falls back to read-only
  // instead of failing, and the empty file reads as a log without events.
  ASSERT_EQ(0, ::chmod(LogName().c_str(), 0444));
  LogSession session(files_, LockName(), LogName());
  TestObject& log_object = session.log_object;
  TKVNLogManager& log = session.log;
  EXPECT_TRUE(log_object.GetReadOnly());
  EXPECT_EQ("There was an error updating the log KVNConfig (The file is read-only)",
            EngineErrorOf([&] { log.WriteEvent(Event(1)); }, 101));
  EXPECT_EQ((std::vector<std::int32_t>{}), ReadCodes(log));
}

// Two processes write one log at the same time; every event lands once, each process's in
// its own order.
TEST_F(DiskLog, TwoProcessesWriteOneLog) {
  constexpr std::int32_t kEach = 60;
  // Each process builds its own environment, file manager and session, so the two meet only
  // through the files and their locks. The base keeps their codes apart: 1001 to 1060 and 2001 to
  // 2060.
  auto writer = [&](std::int32_t base) {
    TKVNEnvironment environment;
    TKVNOSFileManager files(&environment);
    LogSession session(files, LockName(), LogName());
    for (std::int32_t i = 1; i <= kEach; ++i) session.log.WriteEvent(Event(base + i));
  };
  {
    // Both writers must find the files there, or both would create them.
    TKVNOSFileManager files(&environment_);
    files.CreateFile(LockName(), false, false, false).reset();
    files.CreateFile(LogName(), false, false, false).reset();
  }
  ChildProcess child([&](ChildProcess& parent) {
    // The child waits for the letter so that both start writing at about the same time. Anything
    // else makes it return 1, which the check on Wait reports.
    if (parent.Receive() != 'g') return 1;
    writer(1000);
    return 0;
  });
  child.Send('g');
  writer(2000);
  // The child must have finished before the log is read, or some of its events could still be
  // missing.
  ASSERT_EQ(0, child.Wait());

  LogSession reader(files_, LockName(), LogName());
  const std::vector<std::int32_t> codes = ReadCodes(reader.log);
  ASSERT_EQ(static_cast<std::size_t>(2 * kEach), codes.size());
  std::vector<std::int32_t> child_codes, parent_codes;
  // How the two sequences interleave is left to chance, so the codes are split by writer and only
  // the order within each is checked.
  for (std::int32_t code : codes) (code < 2000 ? child_codes : parent_codes).push_back(code);
  EXPECT_EQ(Range(1001, 1000 + kEach), child_codes);
  EXPECT_EQ(Range(2001, 2000 + kEach), parent_codes);
}

}  // namespace
}  // namespace kvn
