/*
 * Runs the concrete parts of the abstract session, database and store interfaces against in-memory
 * fakes. StoreSession hands out its FakeStore from OpenStore, and the inherited copy routines move
 * data in blocks between that store and a stream while the session records status texts and
 * percentages. The tests compare the bytes that arrive and the last status for copies that finish,
 * are stopped or fail. Others check the order in which a closing database frees its objects, and
 * the stream form of a store files list, including a damaged one.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {
namespace {

// A store whose files live in a map; a written file appears only when its writing ends.
class FakeStore : public TKVNStoreManager {
 public:
  // Finished files only; the content being written stays in writing until EndWriteFile.
  std::map<std::string, std::string> files;
  std::string reading;
  std::size_t read_position = 0;
  std::string writing_name;
  std::string writing;
  bool cancelled = false;

  void ListFiles(const std::string&) override {}
  // The returned size tells the copy how many bytes to expect. An unknown name makes at() throw.
  std::int64_t BeginReadFile(const std::string& name) override {
    reading = files.at(name);
    read_position = 0;
    return static_cast<std::int64_t>(reading.size());
  }
  std::int32_t ReadFile(TKVNStream& stream, std::int32_t count) override {
    // The last block is usually shorter than asked for, and a read at the end of the file returns
    // 0.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count),
                                          reading.size() - read_position);
    stream.WriteBuffer(reading.data() + read_position, static_cast<std::int32_t>(n));
    read_position += n;
    return static_cast<std::int32_t>(n);
  }
  void CancelReadFile() override { cancelled = true; }
  void EndReadFile() override {}
  void BeginWriteFile(const std::string& name) override {
    writing_name = name;
    writing.clear();
  }
  std::int32_t WriteFile(TKVNStream& stream, std::int32_t count) override {
    std::string part(static_cast<std::size_t>(count), '\0');
    // Only the n bytes really read are appended; the rest of part is zero filler that must not
    // reach the file.
    std::int32_t n = stream.ReadBuffer(part.data(), count);
    writing.append(part, 0, static_cast<std::size_t>(n));
    return n;
  }
  // Nothing was put into files yet, so dropping the buffer is enough, and an earlier file of that
  // name would stay as it was.
  void CancelWriteFile() override {
    cancelled = true;
    writing.clear();
  }
  void EndWriteFile() override { files[writing_name] = writing; }
  void CopyFile(const std::string&, const std::string&) override {}
  void RenameFile(const std::string&, const std::string&) override {}
  void DeleteFile(const std::string&) override {}
};

class StoreSession : public TKVNSessionManager {
 public:
  FakeStore store;
  std::vector<std::string> statuses;
  std::vector<std::int32_t> percents;
  int stop_after = -1;  // reports answered "go on" before the stop

  StoreSession() {
    // The handlers hold a pointer to this session, so it has to stay where it was built.
    Events.OnStatusMessage = [this](const std::string& text) { statuses.push_back(text); };
    Events.OnProgress = [this](std::int32_t percent, bool& go_on) {
      percents.push_back(percent);
      // The report is counted before the test: stop_after 0 stops at the first report, 1 at the
      // second, and -1 lets every report through.
      if (stop_after >= 0 && static_cast<int>(percents.size()) > stop_after) go_on = false;
    };
    // With no interval between reports, and a clock that moves on 10 ticks at each call, the
    // number of reports does not depend on how fast the test runs.
    SetProgressTimeInterval(0);
  }
  std::string GetCurrentUserName() override { return "Administrator"; }
  std::int32_t GetTicks() override { return ticks += 10; }
  std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) override { return end - start; }
  void LockSession(std::uint32_t, std::uint32_t) override {}
  bool TryLockSession(std::uint32_t, std::uint32_t) override { return true; }
  void UnlockSession() override {}
  void Login(const std::string&, const std::string&) override {}
  void Logout() override {}
  std::string GetCollationName(std::int32_t) override { return "ANSI"; }
  TKVNDatabaseManager* OpenDatabase(const std::string&) override { return nullptr; }
  // Every name leads to the same store. It is a member of the session, so the caller gets a
  // borrowed pointer and must not delete it.
  TKVNStoreManager* OpenStore(const std::string&, bool open_flag, bool) override {
    store.Open(open_flag);
    return &store;
  }
  std::int32_t ticks = 0;
};

// The repeating alphabet shows up blocks that are swapped or repeated: 65536 leaves 16 when
// divided by 26, so the second block starts with 'q' and not with 'a'.
std::string Filled(std::size_t size) {
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

TEST(StoreCopy, AStreamIsCopiedIntoAStoreFileWhole) {
  StoreSession session;
  std::string data = Filled(150000);
  TKVNMemoryStream source;
  source.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  // Writing left the position at the end of the stream; it goes back to the start so that the copy
  // begins with the first byte.
  source.SetPosition(0);
  session.SaveStreamToStoreFile("Backups", "copy.bin", source);
  EXPECT_EQ(session.store.files.at("copy.bin"), data);
  // The copy opened the store itself and must close it again.
  EXPECT_FALSE(session.store.IsOpen);
  EXPECT_EQ(session.statuses.front(), "Copying the file copy.bin in the store Backups...");
  EXPECT_EQ(session.statuses.back(),
            "The file copy.bin in the store Backups was copied successfully");
}

TEST(StoreCopy, ACancelledCopyIntoTheStoreLeavesNoPartialFile) {
  StoreSession session;
  // The first report is answered with "go on" and the second with a stop, so the copy is under way
  // when it ends. It must cancel the write, as EndWriteFile would store the partial content under
  // the file's name.
  session.stop_after = 1;
  std::string data = Filled(200000);
  TKVNMemoryStream source;
  source.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  source.SetPosition(0);
  session.SaveStreamToStoreFile("Backups", "copy.bin", source);
  EXPECT_EQ(session.store.files.count("copy.bin"), 0u);
  EXPECT_TRUE(session.store.cancelled);
  EXPECT_EQ(session.statuses.back(),
            "The copy of the file copy.bin in the store Backups did not complete");
}

TEST(StoreCopy, AStoreFileIsCopiedToAStreamAndAnEmptyOneWritesNothing) {
  StoreSession session;
  // 70000 bytes need two blocks, one of 65536 and one of 4464.
  session.store.files["big.bin"] = Filled(70000);
  session.store.files["empty.bin"] = "";
  TKVNMemoryStream target;
  session.SaveStoreFileToStream("Backups", "big.bin", target);
  ASSERT_EQ(target.GetSize(), 70000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.GetMemory()), 70000),
            session.store.files["big.bin"]);
  EXPECT_EQ(session.percents.back(), 100);

  TKVNMemoryStream empty;
  // Cleared so that the last status checked below belongs to the second copy. For an empty file
  // there is nothing to read, which must count as success and not as a failed read.
  session.statuses.clear();
  session.SaveStoreFileToStream("Backups", "empty.bin", empty);
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(session.statuses.back(),
            "The file empty.bin in the store Backups was copied successfully");
}

TEST(StoreCopy, StoppingAfterTheFirstBlockEndsWithoutAnError) {
  StoreSession session;
  session.stop_after = 0;
  session.store.files["big.bin"] = Filled(200000);
  TKVNMemoryStream target;
  session.SaveStoreFileToStream("Backups", "big.bin", target);
  // The first block was written before the stop was asked for, and it stays in the target: a
  // stream has no cancel that would take it back.
  EXPECT_EQ(target.GetSize(), 65536);
  EXPECT_EQ(session.statuses.back(),
            "The copy of the file big.bin in the store Backups did not complete");
}

// A store that hands out nothing while bytes remain.
struct ShortStore : FakeStore {
  // BeginReadFile is inherited and still announces the full size, so a copy that simply went on
  // until all bytes had arrived would never end.
  std::int32_t ReadFile(TKVNStream&, std::int32_t) override { return 0; }
};

TEST(StoreCopy, AFailingReadRaises1306AndCancelsTheRead) {
  struct ShortSession : StoreSession {
    ShortStore short_store;
    // Replaces the store of the base class, which stays unused here.
    TKVNStoreManager* OpenStore(const std::string&, bool, bool) override { return &short_store; }
  } session;
  session.short_store.files["big.bin"] = Filled(100);
  TKVNMemoryStream target;
  try {
    session.SaveStoreFileToStream("Backups", "big.bin", target);
    FAIL() << "a store that read nothing was taken as copied";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1306);
    EXPECT_NE(std::string(error.what()).find(
                  "Error with the store Backups (Error reading from the file big.bin)"),
              std::string::npos);
  }
  // The read must be cancelled and the closing status sent even though an exception leaves the
  // copy.
  EXPECT_TRUE(session.short_store.cancelled);
  EXPECT_EQ(session.statuses.back(),
            "The copy of the file big.bin in the store Backups did not complete");
}

TEST(SessionManager, EventsWithoutHandlers) {
  StoreSession session;
  // Drops the handlers that the constructor installed. Without a handler a login is refused, while
  // progress answers "go on" so that long operations still run to their end.
  session.Events = TKVNSessionEvents{};
  std::string user, password;
  EXPECT_FALSE(session.DoLogin(user, password));
  EXPECT_TRUE(session.DoProgress(50));
  EXPECT_EQ(session.RecordLockRetryCount, 15);
  EXPECT_EQ(session.RecordLockWaitTime, 100);
  EXPECT_EQ(session.LoginAttempts, 3);
}

// Records when it is freed, for the order in which a database lets go of its objects.
struct Recorded : TKVNHandleObject {
  // The log is borrowed and written to in the destructor, so it must outlive the object.
  Recorded(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  ~Recorded() override { log_->push_back(name_); }
  std::vector<std::string>* log_;
  std::string name_;
};

// Does nothing beyond making the abstract class constructible; the lists and Close come from the
// base class.
struct FakeDatabase : TKVNDatabaseManager {
  TKVNCursor* OpenTable(const std::string&) override { return nullptr; }
  TKVNStatementManager* PrepareStatement(const std::string&) override { return nullptr; }
  TKVNProcedureManager* PrepareProcedure(const std::string&) override { return nullptr; }
  TKVNScriptManager* PrepareScript(const std::string&) override { return nullptr; }
  void StartTransaction() override {}
  void Commit() override {}
  void Rollback() override {}
};

TEST(DatabaseManager, ClosingFreesScriptsProceduresStatementsThenCursors) {
  // Declared before the database so that it is destroyed after it.
  std::vector<std::string> freed;
  FakeDatabase database;
  database.Open();
  database.Cursors.Add(new Recorded(&freed, "cursor"), false);
  database.Statements.Add(new Recorded(&freed, "statement"), false);
  database.Procedures.Add(new Recorded(&freed, "procedure"), false);
  database.Scripts.Add(new Recorded(&freed, "script"), false);
  database.Close();
  // The database still exists at this point, so the objects were freed by Close and not by its
  // destructor.
  EXPECT_FALSE(database.IsOpen);
  EXPECT_EQ(freed, (std::vector<std::string>{"script", "procedure", "statement", "cursor"}));
}

TEST(StoreFilesList, StreamFormRoundTripsAndLoadingReplaces) {
  TKVNStoreFilesList list;
  TKVNMemoryStream empty;
  list.SaveToStream(empty);
  // Just the 4-byte count, which is 0.
  EXPECT_EQ(empty.GetSize(), 4);

  auto plain = std::make_unique<TKVNStoreFile>();
  plain->Name = "notes.txt";
  plain->Size = 12;
  plain->ModifiedOn = 77;
  auto backup = std::make_unique<TKVNStoreFile>();
  backup->Kind = 1;
  backup->Name = "Books.KVNBkp";
  backup->Description = "not streamed";
  backup->DatabaseName = "Books";
  backup->CatalogVersion = 31000;
  backup->SetTableCount(2);
  backup->Tables = {"Authors\t100", "Titles\t2048"};
  list.Add(std::move(plain));
  list.Add(std::move(backup));
  EXPECT_EQ(list.Capacity(), 64);
  TKVNMemoryStream stream;
  list.SaveToStream(stream);

  TKVNStoreFilesList copy;
  // Three entries beforehand make the difference visible: loading must leave 2, where appending
  // would leave 5.
  copy.Add(std::make_unique<TKVNStoreFile>());
  copy.Add(std::make_unique<TKVNStoreFile>());
  copy.Add(std::make_unique<TKVNStoreFile>());
  stream.SetPosition(0);
  copy.LoadFromStream(stream);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.File(0).Name, "notes.txt");
  EXPECT_EQ(copy.File(0).ModifiedOn, 77);
  EXPECT_EQ(copy.File(1).CatalogVersion, 31000);
  EXPECT_FALSE(copy.File(1).IncludesCatalog);
  // The description is not part of the stream form and comes back empty.
  EXPECT_EQ(copy.File(1).Description, "");
  EXPECT_EQ(copy.File(1).Tables[1], "Titles\t2048");
  // Reading took exactly the bytes that were written; a field read for one kind of file but not
  // written for it would leave the position off.
  EXPECT_EQ(stream.GetRemaining(), 0);
}

TEST(StoreFilesList, ADamagedTableCountIsRefused) {
  TKVNMemoryStream stream;
  // One file, written field by field in the order in which loading reads it, up to the table
  // count.
  stream.WriteInt32(1);
  stream.WriteInt32(2);
  stream.WriteString("u.KVNUpd", -1, false);
  stream.WriteString("Books", -1, false);
  stream.WriteString("", -1, false);
  stream.WriteInt64(0);
  stream.WriteString("Admin", -1, false);
  stream.WriteInt32(0);
  stream.WriteInt64(0);
  stream.WriteInt64(0);
  // A billion tables are announced but no bytes follow. Loading must throw instead of making room
  // for them.
  stream.WriteInt32(1000000000);
  stream.SetPosition(0);
  TKVNStoreFilesList list;
  EXPECT_THROW(list.LoadFromStream(stream), EKVNException);
}

}  // namespace
}  // namespace kvn
