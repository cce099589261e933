// The table file base: header bytes, the write protocol under crashes and flushes, change
// detection between processes, encipherment, header checks, verification, copies on disk and
// backup pieces.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/memory_stream.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/published_updates_file.h"
#include "tests/dbengine/storage/storage_test_support.h"

namespace kvn::testing {
namespace {

// The tables here take this as BlockBytes, and the expected file sizes follow from it: three
// blocks end at the data start plus 3 * 512 bytes.
constexpr std::int32_t kBlockSize = 512;

// A disk file that reports every transfer and flush of the table file, and can kill its own
// process just before a chosen write.
class WatchedFile : public TKVNOSFile {
 public:
  // The log may be null, and then nothing is recorded. The kill number counts from 1, because the
  // write count is raised before it is compared, so 0 turns the kill off.
  WatchedFile(TKVNFileManager* manager, std::vector<std::string>* log, int kill_before_write)
      : TKVNOSFile(manager), log_(log), kill_before_write_(kill_before_write) {}

  // WriteBuffer is told no offset, so the position is remembered here. Writes do not advance it: a
  // write is judged by the last seek before it.
  std::int64_t Seek(TKVNFileStream& stream, std::int32_t origin, std::int64_t offset) override {
    const std::int64_t at = TKVNOSFile::Seek(stream, origin, offset);
    position_ = at;
    return at;
  }
  std::int32_t WriteBuffer(TKVNFileStream& stream, const void* source,
                           std::int32_t count) override {
    // SIGKILL cannot be caught, so no destructor or handler gets to tidy the file. The chosen
    // write is lost whole, while those before it are already with the kernel and stay readable
    // after the process is gone.
    if (++writes_ == kill_before_write_) ::kill(::getpid(), SIGKILL);
    if (log_ != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(source);
      // A write at offset 0 is taken for the header. The length test comes first so that the
      // marker byte is read only when the buffer reaches that far.
      if (position_ == 0)
        log_->push_back(count > kWriteInProgressOffset && bytes[kWriteInProgressOffset] != 0
                            ? "header, writing"
                            : "header, clean");
      else
        log_->push_back("blocks");
    }
    return TKVNOSFile::WriteBuffer(stream, source, count);
  }
  void Flush() override {
    // The flush is logged before it runs, as writes are, so the log holds the order in which the
    // steps were asked for.
    if (log_ != nullptr) log_->push_back("flush");
    TKVNOSFile::Flush();
  }

 private:
  std::vector<std::string>* log_;
  int kill_before_write_;
  int writes_ = 0;
  std::int64_t position_ = 0;
};

// Hands out watched files for a table to work on. The file objects share one log, which the test
// owns and must keep alive, but each counts its own writes, so the kill number applies to each
// file object by itself.
class WatchedFileManager : public TKVNOSFileManager {
 public:
  WatchedFileManager(TKVNEnvironment* environment, std::vector<std::string>* log,
                     int kill_before_write)
      : TKVNOSFileManager(environment), log_(log), kill_before_write_(kill_before_write) {}
  std::unique_ptr<TKVNFile> CreateFileObject() override {
    return std::make_unique<WatchedFile>(this, log_, kill_before_write_);
  }

 private:
  std::vector<std::string>* log_;
  int kill_before_write_;
};

// Runs body in a forked child; the child's exit status (or killing signal) comes back.
int InChild(const std::function<void()>& body) {
  // The child gets a copy of the parent's memory, so what body changes there, captured variables
  // included, never reaches the parent. Only files on disk and the exit status carry results
  // across.
  const pid_t child = ::fork();
  if (child == 0) {
    // An exception must not escape, or the child would unwind into the parent's test code and run
    // on as a second test process. It becomes exit status 3, and _exit also skips the exit
    // handlers and stream buffers inherited from the parent.
    try {
      body();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // This is the raw wait status, so callers take it apart with WIFSIGNALED, WTERMSIG, WIFEXITED
  // and WEXITSTATUS. A body that returned normally gives exit status 0.
  return status;
}

// The fixture's own table gets its block size here. The size is a setting of the table double, so
// a test that makes another table, in this process or in a child, has to set BlockBytes again
// before it opens the file.
class TableFile : public StorageTest {
 protected:
  TableFile() { table_.BlockBytes = kBlockSize; }

  std::unique_ptr<PlainFile> OpenPlain(TableDouble& on) { return Open<PlainFile>(on, 16); }
  std::unique_ptr<PlainFile> OpenPlain() { return OpenPlain(table_); }
  std::string FileName() const { return folder_.File("Items.KVNTbl"); }

  // Changes the block in the cache; a later commit or header write brings it to disk. The pointer
  // is valid for use only until ReleaseBlock. GetBlock returns null when it finds that another
  // process has changed the file, which the assertion reports before the block is touched.
  static void SetBlock(PlainFile& file, std::int32_t n, std::int32_t value) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = file.GetBlock(n, false, refreshed, 0, 0);
    ASSERT_NE(nullptr, block);
    PutValue(*block, value);
    file.ReleaseBlock(block);
  }
  static std::int32_t GetBlockValue(PlainFile& file, std::int32_t n) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = file.GetBlock(n, false, refreshed, 0, 0);
    EXPECT_NE(nullptr, block);
    // gtest's ASSERT macros work only in functions returning void, so a missing block is reported
    // by the expectation above and 0 is returned to let the test go on.
    if (block == nullptr) return 0;
    const std::int32_t value = ValueOf(*block);
    file.ReleaseBlock(block);
    return value;
  }
  // A committed file of count blocks holding 10, 20, ...
  void MakeFile(std::int32_t count) {
    // Opens the file, creating it if needed, fills the blocks and closes it again, so that tests
    // can damage the bytes or open it anew. MakeFile(3) leaves blocks holding 10, 20 and 30, and 4
    // as the next block number.
    auto file = OpenPlain();
    for (std::int32_t n = 1; n <= count; ++n) SetBlock(*file, n, n * 10);
    file->CommitTransaction(true, false);
    Close(table_, file);
  }
  // Reads the counter at offset 41 from the disk, not from an open file's memory, so it shows only
  // what has been written. It has meaning only while the header is not enciphered.
  std::int32_t StoredCounter() const { return Int32At(FileBytes(FileName()), 41); }
};

TEST_F(TableFile, ANewFileHoldsOnlyItsHeaderWithTheCommonFieldsInPlace) {
  auto file = OpenPlain();
  const std::vector<std::uint8_t> bytes = FileBytes(FileName());
  ASSERT_EQ(static_cast<std::size_t>(kPlainHeaderSize), bytes.size());
  EXPECT_EQ(static_cast<std::int32_t>(table_.Checksum), Int32At(bytes, 0));
  EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.begin() + 20,
                         table_.SignatureDigest().GetDigest().begin()));
  EXPECT_EQ(0, Int32At(bytes, 20));
  EXPECT_EQ(0, bytes[24]);
  EXPECT_TRUE(std::equal(bytes.begin() + 25, bytes.begin() + 41,
                         table_.PasswordDigest().GetDigest().begin()));
  EXPECT_EQ(1, Int32At(bytes, 41));  // the creating write
  EXPECT_EQ(0, Int32At(bytes, 45));
  // Offset 49 holds the number of the next block, one more than the blocks in the file, so an
  // empty file stores 1 and a file of three blocks stores 4.
  EXPECT_EQ(1, Int32At(bytes, 49));
  EXPECT_EQ(0, bytes[53]);
  ASSERT_EQ(1u, table_.session.Events.size());
  EXPECT_EQ(1, table_.session.Events[0].Category);
  EXPECT_EQ(123, table_.session.Events[0].Operation);
  EXPECT_EQ(
      "The table file " + FileName() + " was not present on disk and was automatically created",
      table_.session.Events[0].Text);

  // The first block lands at the data start, not after the header.
  SetBlock(*file, 1, 5);
  // This header write also brings the changed block out, as the size below shows. Block 1 begins
  // at kPlainDataStart, so the bytes between the header's end and that point belong to the file
  // too.
  file->WriteHeader(false);
  EXPECT_EQ(static_cast<std::size_t>(kPlainDataStart + kBlockSize), FileBytes(FileName()).size());
}

TEST_F(TableFile, EachCommitWithChangesRaisesTheCounterOnceAndWrapsToOne) {
  MakeFile(2);
  auto file = OpenPlain();
  const std::int32_t before = StoredCounter();
  SetBlock(*file, 1, 1);
  file->CommitTransaction(false, false);
  SetBlock(*file, 2, 2);
  file->CommitTransaction(false, false);
  file->CommitTransaction(false, false);  // nothing changed: no write at all
  // Three commits ran but only two had changes. The counter is how other processes notice a
  // commit, so an empty one must leave it alone or they would drop their caches for nothing.
  EXPECT_EQ(before + 2, StoredCounter());
  Close(table_, file);

  // This is the highest 32-bit signed value, and adding one would overflow. The next commit has to
  // store 1, not 0 or a negative number. The file is closed while it is poked, so the open below
  // reads the new value.
  const std::int32_t highest = 2147483647;
  PokeBytes(FileName(), 41, &highest, 4);
  file = OpenPlain();
  SetBlock(*file, 1, 3);
  file->CommitTransaction(false, false);
  EXPECT_EQ(1, StoredCounter());
}

// A bump inside a transaction moves the counter by one only while the file holds a change
// not yet written, and from the top it starts again at 1, as a commit's raise does.
TEST_F(TableFile, ABumpMovesTheCounterOnlyWithAChangeHeldAndWrapsToOne) {
  MakeFile(2);
  const std::int32_t highest = 2147483647;
  PokeBytes(FileName(), 41, &highest, 4);
  auto file = OpenPlain();
  ASSERT_EQ(highest, file->GetUpdateCounter());
  file->BumpUpdateCounter();  // nothing changed since the header was read
  EXPECT_EQ(highest, file->GetUpdateCounter());
  SetBlock(*file, 1, 7);
  file->BumpUpdateCounter();
  EXPECT_EQ(1, file->GetUpdateCounter());
  // The change to block 1 is still unwritten, so a second bump counts as well: from the top value
  // the counter goes to 1 and then to 2.
  file->BumpUpdateCounter();
  EXPECT_EQ(2, file->GetUpdateCounter());
  // Written: nothing held any more, and the counter stays where the write left it.
  file->CommitTransaction(false, false);
  // The test takes whatever value the commit left instead of a fixed one, because the point is
  // only that a bump after it, with nothing held, changes nothing.
  const std::int32_t written = file->GetUpdateCounter();
  file->BumpUpdateCounter();
  EXPECT_EQ(written, file->GetUpdateCounter());
  Close(table_, file);
}

TEST_F(TableFile, ADurableCommitReachesTheDiskStepByStep) {
  std::vector<std::string> log;
  WatchedFileManager watched(&environment_, &log, 0);
  TableDouble table(watched, folder_.Path());
  table.BlockBytes = kBlockSize;
  auto file = OpenPlain(table);
  SetBlock(*file, 1, 1);
  // Creating the file has already written a header, so the log is emptied to leave only the steps
  // of the commit.
  log.clear();
  file->CommitTransaction(true, false);
  // The order is what makes an interrupted commit detectable. The marker must be on disk before a
  // block changes, and the blocks before the header is called clean. Without the flushes in
  // between, a power loss could leave half the blocks written under a header that shows nothing
  // wrong.
  EXPECT_EQ((std::vector<std::string>{"header, writing", "flush", "blocks", "flush",
                                      "header, clean", "flush"}),
            log);
  log.clear();
  SetBlock(*file, 1, 2);
  file->CommitTransaction(false, false);
  // Without the durable flag the writes keep their order but nothing is flushed. That still covers
  // a killed process, since the kernel holds its finished writes, but not a machine that loses
  // power.
  EXPECT_EQ((std::vector<std::string>{"header, writing", "blocks", "header, clean"}), log);
  Close(table, file);
}

TEST_F(TableFile, TemporaryAndInternalTablesSkipTheMarkerAndKeepTheirCounter) {
  struct Case {
    const char* what;
    bool internal, temporary;
  };
  for (const Case& c : {Case{"temporary", false, true}, Case{"internal", true, false}}) {
    std::vector<std::string> log;
    WatchedFileManager watched(&environment_, &log, 0);
    TableDouble table(watched, folder_.Path(), c.what);
    table.BlockBytes = kBlockSize;
    table.Internal = c.internal;
    table.Temporary = c.temporary;
    auto file = OpenPlain(table);
    EXPECT_TRUE(table.session.Events.empty()) << c.what;
    const std::int32_t counter = file->GetUpdateCounter();
    SetBlock(*file, 1, 1);
    log.clear();
    // The commit asks for durability, yet the log below shows no marker and no flush, and the
    // counter stays put. The one header written is already the clean one.
    file->CommitTransaction(true, false);
    EXPECT_EQ((std::vector<std::string>{"blocks", "header, clean"}), log) << c.what;
    EXPECT_EQ(counter, file->GetUpdateCounter()) << c.what;
    Close(table, file);
  }
}

TEST_F(TableFile, SystemTablesStartTheirDataAt1024) {
  struct Case {
    std::function<std::unique_ptr<TKVNTableFileManager>()> open;
    std::int32_t ordinary;
  };
  // The cases hold functions that open a file, not open files, so each file object is made after
  // table_.System has been set for the pass. The casts bring the different managers to one return
  // type.
  const std::vector<Case> cases = {
      {[&] { return std::unique_ptr<TKVNTableFileManager>(OpenPlain()); }, kPlainDataStart},
      {[&] { return std::unique_ptr<TKVNTableFileManager>(Open<TKVNBlobManager>(table_)); },
       kBlobDataStart},
      {[&] {
         return std::unique_ptr<TKVNTableFileManager>(Open<TKVNPublishedUpdatesManager>(table_));
       },
       kPublishedUpdatesDataStart},
  };
  for (bool system : {false, true}) {
    table_.System = system;
    for (const Case& c : cases) {
      auto file = c.open();
      EXPECT_EQ(system ? 1024 : c.ordinary, file->GetDataStart());
      // Forget is given the bare pointer, so the unique_ptr still owns the file object and
      // destroys it at the end of this round.
      Forget(table_, file.get());
    }
  }
}

TEST_F(TableFile, AChangedExtensionSettingNamesTheFileAnew) {
  auto blobs = Open<TKVNBlobManager>(table_);
  EXPECT_EQ(folder_.File("Items.KVNBlb"), blobs->GetFileName());
  // The file is closed before the setting changes. The same object then opens under the new
  // extension, which shows that the name is worked out again at the open and not kept from
  // construction.
  blobs->CloseFile();
  table_.BlobExtension = ".Blobs";
  blobs->OpenFile();
  EXPECT_EQ(folder_.File("Items.Blobs"), blobs->GetFileName());
  EXPECT_TRUE(std::filesystem::exists(folder_.File("Items.Blobs")));
  Close(table_, blobs);
}

TEST_F(TableFile, AProcessKilledInsideTheWriteLeavesTheMarkerAndTheFileIsRefused) {
  // Writes of one commit: 1 the header marking the write, 2 the blocks, 3 the clean header.
  for (int kill_before : {2, 3}) {
    // Each round needs a file with known values and no marker, so it is made here and removed at
    // the end of the round.
    MakeFile(3);
    const int status = InChild([&] {
      // The count starts with this new file object, and opening an existing file writes nothing,
      // so the numbers refer to the commit's own writes.
      WatchedFileManager killing(&environment_, nullptr, kill_before);
      TableDouble table(killing, folder_.Path());
      table.BlockBytes = kBlockSize;
      PlainFile file(&table, 16);
      file.OpenFile();
      SetBlock(file, 2, 99);
      file.CommitTransaction(true, false);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << kill_before;
    EXPECT_EQ(SIGKILL, WTERMSIG(status));
    // Both kills leave the marker set. Before write 2 the header is marked and block 2 still holds
    // 20; before write 3 block 2 is already 99. The header cannot tell the two apart, so both need
    // a repair.
    EXPECT_EQ(1, FileBytes(FileName())[kWriteInProgressOffset]);

    EXPECT_EQ("A write operation did not complete and a repair is required",
              EngineErrorOf([&] { OpenPlain(); }, 100));

    // An ordinary open refuses a marked file, so the table has to be put in repair mode before the
    // file can be opened for Verify.
    table_.Repairing = true;
    auto file = OpenPlain();
    bool errors = false;
    // The return value says that the check ran to its end, and errors says whether it found
    // something. A successful run can therefore report damage, as it does here.
    ASSERT_TRUE(file->Verify(errors, true));
    EXPECT_TRUE(errors);
    ASSERT_FALSE(table_.session.Messages.empty());
    EXPECT_EQ("Verification error for the Items table file " + FileName() +
                  " (Write interrupted) - Fixed",
              table_.session.Messages.front());
    // The repair has to be written out before closing. The ordinary open that follows would be
    // refused again if the marker were still on disk.
    file->WriteHeader(true);
    Close(table_, file);
    table_.Repairing = false;
    table_.session.Messages.clear();
    file = OpenPlain();
    // Block 1 was not part of the cut-off commit, so it holds 10 after either kill. Block 2 may be
    // 20 or 99 depending on the kill, so it is not checked.
    EXPECT_EQ(10, GetBlockValue(*file, 1));
    Close(table_, file);
    std::filesystem::remove(FileName());
  }
}

TEST_F(TableFile, AnotherProcessesCommitDropsTheCachedBlocks) {
  MakeFile(4);
  auto file = OpenPlain();
  EXPECT_EQ(20, GetBlockValue(*file, 2));
  const int status = InChild([&] {
    // The child builds its own file manager and table, so it works from the file on disk as
    // another process would, not from the blocks its inherited copy of the parent's memory has
    // cached.
    TKVNOSFileManager files(&environment_);
    TableDouble table(files, folder_.Path());
    table.BlockBytes = kBlockSize;
    PlainFile other(&table, 16);
    other.OpenFile();
    SetBlock(other, 2, 222);
    other.CommitTransaction(true, false);
  });
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));

  // A miss asks the table first: the block is not served from a stale cache.
  bool refreshed = false;
  // A null result with refreshed set is not an error: the file changed, the cache was emptied and
  // the new header taken over. The caller has to ask again, as the read of block 2 below does, and
  // then gets 222.
  EXPECT_EQ(nullptr, file->GetBlock(3, false, refreshed, 0, 0));
  EXPECT_TRUE(refreshed);
  EXPECT_EQ(0, file->GetCachedBlockCount());
  EXPECT_EQ(222, GetBlockValue(*file, 2));

  // A cached block is dropped at the table's next use.
  const int second = InChild([&] {
    TKVNOSFileManager files(&environment_);
    TableDouble table(files, folder_.Path());
    table.BlockBytes = kBlockSize;
    PlainFile other(&table, 16);
    other.OpenFile();
    SetBlock(other, 2, 333);
    other.CommitTransaction(true, false);
  });
  ASSERT_EQ(0, WEXITSTATUS(second));
  // Block 2 is in the cache with 222, so the check has to come before the read. The second check,
  // after it, finds nothing new because the first one took over the new header.
  EXPECT_TRUE(file->CheckForChanges());
  EXPECT_EQ(333, GetBlockValue(*file, 2));
  EXPECT_FALSE(file->CheckForChanges());
}

TEST_F(TableFile, UnchangedChecksKeepTheCacheAndEveryLaterCommitIsStillSeen) {
  // Checks that find the header's bytes as they were keep the cached blocks; a commit by
  // another process, before or after one of this file's own, is still seen, enciphered or
  // not, and so is a header write that left the marker of an unfinished write behind.
  for (const bool enciphered : {false, true}) {
    SCOPED_TRACE(enciphered ? "enciphered" : "plain");
    table_.Encrypted = enciphered;
    MakeFile(4);
    auto file = OpenPlain();
    EXPECT_EQ(20, GetBlockValue(*file, 2));
    const std::int32_t cached = file->GetCachedBlockCount();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(file->CheckForChanges());
    EXPECT_EQ(cached, file->GetCachedBlockCount());

    // Runs one whole commit in another process, with the same encipherment setting so that the
    // child can read the file. The assertions leave only this lambda when they fail, not the test.
    auto commit_elsewhere = [&](std::int32_t value) {
      const int status = InChild([&] {
        TKVNOSFileManager files(&environment_);
        TableDouble table(files, folder_.Path());
        table.BlockBytes = kBlockSize;
        table.Encrypted = enciphered;
        PlainFile other(&table, 16);
        other.OpenFile();
        SetBlock(other, 2, value);
        other.CommitTransaction(true, false);
      });
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(0, WEXITSTATUS(status));
    };
    EXPECT_TRUE(file->HeaderUnchangedOnDisk());
    commit_elsewhere(222);
    // Asking whether the header is unchanged only compares. It does not take over the new header,
    // so CheckForChanges still reports the commit afterwards.
    EXPECT_FALSE(file->HeaderUnchangedOnDisk());
    EXPECT_TRUE(file->CheckForChanges());
    EXPECT_EQ(222, GetBlockValue(*file, 2));
    EXPECT_TRUE(file->HeaderUnchangedOnDisk());
    EXPECT_FALSE(file->CheckForChanges());

    // This file's own commit writes a header it did not read; the next one from elsewhere
    // must not pass for it.
    SetBlock(*file, 3, 303);
    file->CommitTransaction(true, false);
    EXPECT_FALSE(file->CheckForChanges());
    EXPECT_EQ(303, GetBlockValue(*file, 3));
    EXPECT_TRUE(file->HeaderUnchangedOnDisk());
    commit_elsewhere(444);
    EXPECT_FALSE(file->HeaderUnchangedOnDisk());
    EXPECT_TRUE(file->CheckForChanges());
    EXPECT_EQ(444, GetBlockValue(*file, 2));
    // The other process read the file after this one's commit and changed only block 2, so block 3
    // keeps 303 and neither commit undoes the other.
    EXPECT_EQ(303, GetBlockValue(*file, 3));
    EXPECT_FALSE(file->CheckForChanges());

    // A header left marked by an interrupted write is refused at every check, not only the
    // first.
    Close(table_, file);
    file = OpenPlain();
    EXPECT_FALSE(file->CheckForChanges());
    const int killed = InChild([&] {
      // Killed before its second write, the child leaves a marked header and no changed block: the
      // smallest trace an interrupted commit can leave.
      WatchedFileManager killing(&environment_, nullptr, 2);
      TableDouble table(killing, folder_.Path());
      table.BlockBytes = kBlockSize;
      table.Encrypted = enciphered;
      PlainFile other(&table, 16);
      other.OpenFile();
      SetBlock(other, 2, 555);
      other.CommitTransaction(true, false);
    });
    ASSERT_TRUE(WIFSIGNALED(killed));
    EXPECT_FALSE(file->HeaderUnchangedOnDisk());
    // The check is made twice because a refused header must not be remembered as the known one. If
    // it were, the second check would find it unchanged and let the table go on.
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ("A write operation did not complete and a repair is required",
                EngineErrorOf([&] { file->CheckForChanges(); }, 100));
    Close(table_, file);
    // The next round opens with the other encipherment setting, so it has to start from a new
    // file.
    std::filesystem::remove(FileName());
  }
}

TEST_F(TableFile, EncipheredBlocksRoundTripAndAnotherPasswordIsRefused) {
  table_.Encrypted = true;
  table_.BlockBytes = 516;  // the last 4 bytes of a block are no whole group: they stay plain
  auto file = OpenPlain();
  for (std::int32_t n = 1; n <= 3; ++n) {
    bool refreshed = false;
    TKVNTableFileBuffer* block = file->GetBlock(n, false, refreshed, 0, 0);
    // The three blocks get the same content, so that their enciphered bytes can be compared with
    // each other below.
    PutValue(*block, 0x41414141);
    std::memcpy(block->Data() + 512, "TAIL", 4);
    file->ReleaseBlock(block);
  }
  file->CommitTransaction(true, false);
  Close(table_, file);

  const std::vector<std::uint8_t> bytes = FileBytes(FileName());
  EXPECT_NE(1, Int32At(bytes, 49));  // the header is enciphered too
  // Each block is its own chain from the zero vector, so equal blocks encipher alike.
  for (std::int32_t n = 1; n <= 3; ++n) {
    // Blocks count from 1 and follow each other without gaps, so block 2 starts 516 bytes after
    // the data start and block 3 starts 1032 bytes after it.
    const std::size_t at = kPlainDataStart + (n - 1) * 516;
    // The test value lies 4 bytes into a block, so this looks at the very place where it would
    // stand if the block were stored in plain form.
    EXPECT_NE(0x41414141, Int32At(bytes, at + 4));
    EXPECT_TRUE(std::equal(bytes.begin() + kPlainDataStart, bytes.begin() + kPlainDataStart + 516,
                           bytes.begin() + static_cast<std::ptrdiff_t>(at)));
    EXPECT_EQ(0, std::memcmp(bytes.data() + at + 512, "TAIL", 4));
  }

  file = OpenPlain();
  // Three blocks make 4 the next number. Reading it back shows that the header was deciphered
  // correctly, before a block is read.
  EXPECT_EQ(4, file->GetNextBlock());
  for (std::int32_t n = 1; n <= 3; ++n) EXPECT_EQ(0x41414141, GetBlockValue(*file, n));
  Close(table_, file);

  // Only the password changes; the file on disk stays the same. The open must fail with an error
  // about the password, so that no blocks are deciphered with the wrong key.
  table_.SetPassword("another password");
  EXPECT_EQ(
      "There is an error in the metadata for the table Items (The encryption password does "
      "not match the default or current engine encryption password, which may be caused by "
      "the character set not matching the character set in use by the engine)",
      EngineErrorOf([&] { OpenPlain(); }, 100));
}

TEST_F(TableFile, DamagedOrTruncatedHeadersGiveTheEnginesErrors) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::int32_t code;
    std::string message;
  };
  // Returns a function that overwrites four bytes at the offset. Both values are captured by copy,
  // because the function is called long after this one has returned.
  auto poke32 = [](std::int64_t offset, std::int32_t value) {
    return [offset, value](const std::string& path) { PokeBytes(path, offset, &value, 4); };
  };
  const std::string corrupt = "The table Items is corrupt (";
  const std::string metadata = "There is an error in the metadata for the table Items (";
  // The offsets follow the header: 0 the structure checksum, 4 to 19 the signature, 20 the
  // character set, 45 the free list, 49 the next block. A next block of -5 is reported as -6 rows,
  // since the count is one less, and a free list starting at 9 points past the three blocks there
  // are.
  const std::vector<Case> cases = {
      {"empty file", [](const std::string& p) { std::filesystem::resize_file(p, 0); }, 601,
       corrupt + "Error reading header from disk)"},
      {"cut inside the header", [](const std::string& p) { std::filesystem::resize_file(p, 30); },
       601, corrupt + "Error reading header from disk)"},
      {"structure", poke32(0, 7), 100,
       metadata + "The internal structure does not match the structure in the catalog)"},
      {"signature", poke32(8, 7), 100,
       metadata + "The signature does not match the default or current engine signature)"},
      {"character set", poke32(20, 1), 100,
       metadata + "The character set does not match the character set in use by the engine)"},
      {"negative block count", poke32(49, -5), 601, corrupt + "Invalid total row count (-6))"},
      {"free list beyond the blocks", poke32(45, 9), 601,
       corrupt + "Invalid free row list pointer (9))"},
      {"negative free list", poke32(45, -1), 601, corrupt + "Invalid free row list pointer (-1))"},
  };
  for (const Case& c : cases) {
    MakeFile(3);
    c.damage(FileName());
    EXPECT_EQ(c.message, EngineErrorOf([&] { OpenPlain(); }, c.code)) << c.what;
    // A failed open must not leave the file registered with the table, or the table would keep a
    // pointer to an object that is gone.
    EXPECT_TRUE(table_.Files.empty()) << c.what;
    std::filesystem::remove(FileName());
  }
}

TEST_F(TableFile, AHeaderClaimingBlocksBeyondTheFileFailsWhenOneIsRead) {
  MakeFile(2);
  // A next block of 1001 claims 1000 blocks where the file has two. The open accepts that, and
  // block 1 reads normally; the error comes only when a block that is not there is asked for.
  const std::int32_t claimed = 1001;
  PokeBytes(FileName(), 49, &claimed, 4);
  auto file = OpenPlain();
  EXPECT_EQ(10, GetBlockValue(*file, 1));
  bool refreshed = false;
  const std::string message =
      EngineErrorOf([&] { file->GetBlock(500, true, refreshed, 4, 1); }, 601);
  EXPECT_NE(std::string::npos, message.find("Error reading rows into cache")) << message;
  // Under the exclusive lock a short read is taken, and the blocks past the end read as zeros.
  table_.HeldLocks = LockHeldBit(kLockExclusive);
  TKVNTableFileBuffer* block = file->GetBlock(2, true, refreshed, 4, 1);
  EXPECT_EQ(20, ValueOf(*block));
  file->ReleaseBlock(block);
  block = file->GetBlock(3, false, refreshed, 0, 0);
  EXPECT_EQ(0, ValueOf(*block));
  file->ReleaseBlock(block);
}

TEST_F(TableFile, VerifyReportsAndRepairsTheFileAgainstItsHeader) {
  MakeFile(3);
  {
    std::ofstream tail(FileName(), std::ios::binary | std::ios::app);
    // Seven bytes after the last block do not make a whole block, which gives the row boundary
    // finding. The free list start poked in below, 7 in a file of three blocks, gives the second
    // one.
    tail << "partial";
  }
  const std::int32_t free_head = 7;
  PokeBytes(FileName(), 45, &free_head, 4);
  table_.Repairing = true;  // the damaged free list would refuse an ordinary open
  // The pass without repair goes first and must leave the damage alone: the second pass has to
  // find the same two errors, this time reported as fixed.
  for (bool repair : {false, true}) {
    table_.session.Messages.clear();
    auto file = OpenPlain();
    bool errors = false;
    EXPECT_TRUE(file->Verify(errors, repair));
    EXPECT_TRUE(errors);
    const std::string start = "Verification error for the Items table file " + FileName() + " (";
    const std::string end = repair ? ") - Fixed" : ") - Not Fixed";
    EXPECT_EQ((std::vector<std::string>{start + "Invalid row boundary detected" + end,
                                        start + "Invalid free row list pointer (7)" + end}),
              table_.session.Messages);
    if (repair) file->WriteHeader(true);
    Close(table_, file);
  }
  table_.Repairing = false;
  // The stray tail is gone and the three blocks are still there. Repair mode is off again, so the
  // open below also shows that the free list is valid.
  EXPECT_EQ(static_cast<std::size_t>(kPlainDataStart + 3 * kBlockSize),
            FileBytes(FileName()).size());
  auto file = OpenPlain();
  // The flag starts as true, so the false expected below proves that Verify sets it even when it
  // finds nothing.
  bool errors = true;
  EXPECT_TRUE(file->Verify(errors, false));
  EXPECT_FALSE(errors);
}

TEST_F(TableFile, ResetEmptiesTheFileAtTheNextWrite) {
  MakeFile(5);
  auto file = OpenPlain();
  EXPECT_FALSE(file->CheckForChanges());
  EXPECT_TRUE(file->HeaderUnchangedOnDisk());
  file->ResetFile();
  // The open file counts as empty at once, while its size on disk is checked only after the header
  // has been written.
  EXPECT_EQ(1, file->GetNextBlock());
  file->WriteHeader(true);
  // An emptied file keeps its length up to the data start, unlike a newly created one, which ends
  // right after its header.
  EXPECT_EQ(static_cast<std::size_t>(kPlainDataStart), FileBytes(FileName()).size());
  // The header this process wrote into the emptied file is checked as it lies there now.
  EXPECT_FALSE(file->CheckForChanges());
  EXPECT_TRUE(file->HeaderUnchangedOnDisk());
  SetBlock(*file, 1, 4);
  file->WriteHeader(true);
  Close(table_, file);
  file = OpenPlain();
  EXPECT_EQ(2, file->GetNextBlock());
  EXPECT_EQ(4, GetBlockValue(*file, 1));
}

TEST_F(TableFile, RenameAndOldCopiesWorkOnTheClosedFile) {
  MakeFile(2);
  // This object is never opened. Copying, renaming and deleting work on file names, and the table
  // is opened through a second object in between.
  PlainFile file(&table_, 16);
  // With false the file is copied and the original stays in place; with true, as used further
  // down, it is moved away, so that the table file is missing until it is restored.
  file.KeepOldCopy(false);
  EXPECT_EQ(FileBytes(FileName()), FileBytes(FileName() + ".Old"));
  {
    auto open = OpenPlain();
    SetBlock(*open, 1, 555);
    open->CommitTransaction(true, false);
    Close(table_, open);
  }
  file.RestoreOldCopy(false);
  // Reads block 1 straight from the disk, 4 bytes past the data start, where the test value lies.
  // The old 10 is back in place of 555.
  EXPECT_EQ(10, Int32At(FileBytes(FileName()), kPlainDataStart + 4));

  file.KeepOldCopy(true);
  EXPECT_FALSE(std::filesystem::exists(FileName()));
  file.RestoreOldCopy(true);
  EXPECT_TRUE(std::filesystem::exists(FileName()));
  EXPECT_FALSE(std::filesystem::exists(FileName() + ".Old"));

  file.RenameFile("Renamed");
  EXPECT_TRUE(std::filesystem::exists(folder_.File("Renamed.KVNTbl")));
  EXPECT_FALSE(std::filesystem::exists(FileName()));
  file.RenameFile("Again");  // from the new name
  EXPECT_TRUE(std::filesystem::exists(folder_.File("Again.KVNTbl")));
  file.DeleteFile();
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Again.KVNTbl")));
  file.RenameFile("Missing");  // a missing file is skipped
}

TEST_F(TableFile, BackupPiecesRestoreTheSameBytes) {
  // More than two pieces of 64 KB, then more than one write's run of them.
  for (std::int32_t blocks : {300, 2200}) {
    MakeFile(blocks);
    const std::vector<std::uint8_t> original = FileBytes(FileName());
    const auto size = static_cast<std::int64_t>(original.size());
    for (std::int32_t level : {0, 6}) {
      auto file = OpenPlain();
      TKVNMemoryStream backup;
      std::int64_t done = 0;
      ASSERT_TRUE(file->SaveToStream(backup, done, false, level, size));
      EXPECT_EQ(size, done);
      EXPECT_EQ(100, table_.session.Percents.back());
      // The file is changed and committed after the backup, so the restore has to bring the old
      // bytes back and cannot pass by leaving the file as it is.
      SetBlock(*file, 1, 1);
      file->CommitTransaction(true, false);

      backup.SetPosition(0);
      // The progress total is carried by the caller and added to by each call, so it starts from 0
      // again for the restore.
      done = 0;
      ASSERT_TRUE(file->LoadFromStream(backup, done, level, size));
      Close(table_, file);
      EXPECT_EQ(original, FileBytes(FileName())) << level << " " << blocks;
    }
  }

  auto file = OpenPlain();
  TKVNMemoryStream empty;
  std::int64_t done = 0;
  ASSERT_TRUE(file->SaveToStream(empty, done, true, 0, 1));
  // With the third argument true no file content is written, only the zero length that ends a
  // section, which takes four bytes.
  EXPECT_EQ(4, empty.GetSize());
  // The session now asks to cancel at the first chance. SaveToStream reports that by returning
  // false, not by an error.
  table_.session.CancelAfter = 1;
  TKVNMemoryStream partial;
  EXPECT_FALSE(file->SaveToStream(partial, done, false, 0, 1));
}

// An uncompressed section is the file cut into whole pieces in order, each behind its length,
// only the last one short, then a zero; the same bytes whether it goes to memory or to a file.
// The file here spans more pieces than are gathered for one write.
TEST_F(TableFile, AnUncompressedSectionIsTheFileInWholePiecesBehindTheirLengths) {
  MakeFile(2200);
  const std::vector<std::uint8_t> original = FileBytes(FileName());
  // These two checks guard the test's premise. If the piece size or the block count changed, the
  // file might no longer have more than 17 pieces or a short last one, and the comparison would
  // prove less.
  ASSERT_GT(original.size(), 17u * kBackupPieceSize);
  ASSERT_NE(0u, original.size() % kBackupPieceSize);
  std::vector<std::uint8_t> expected;
  auto add_length = [&](std::size_t length) {
    // The length goes out with its lowest byte first: 65536 becomes the bytes 0, 0, 1, 0.
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  };
  for (std::size_t at = 0; at < original.size(); at += kBackupPieceSize) {
    const std::size_t length = std::min<std::size_t>(kBackupPieceSize, original.size() - at);
    add_length(length);
    expected.insert(expected.end(), original.begin() + static_cast<std::ptrdiff_t>(at),
                    original.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  add_length(0);

  auto file = OpenPlain();
  TKVNMemoryStream memory;
  std::int64_t done = 0;
  // Both saves add to the same progress count, so the total is twice the file's size and done must
  // equal it after the second one.
  const auto total = 2 * static_cast<std::int64_t>(original.size());
  ASSERT_TRUE(file->SaveToStream(memory, done, false, 0, total));
  EXPECT_EQ(expected, std::vector<std::uint8_t>(memory.GetMemory(),
                                                memory.GetMemory() + memory.GetSize()));
  const std::string section = folder_.File("Section.bin");
  {
    // The inner block destroys the stream before the file is read back below, so that the
    // comparison sees the finished section.
    std::unique_ptr<TKVNFileStream> target = files_.CreateFile(section, true, false, false);
    ASSERT_TRUE(file->SaveToStream(*target, done, false, 0, total));
  }
  EXPECT_EQ(expected, FileBytes(section));
  EXPECT_EQ(total, done);
  Close(table_, file);
}

TEST_F(TableFile, ATruncatedOrLyingBackupIsARestoreError) {
  MakeFile(2);
  auto file = OpenPlain();
  TKVNMemoryStream backup;
  std::int64_t done = 0;
  ASSERT_TRUE(file->SaveToStream(backup, done, false, 0, 1));
  const std::string expected = "Error restoring the database Tests (Error reading the file " +
                               FileName() + " from the backup)";
  struct Case {
    const char* what;
    std::function<void(TKVNMemoryStream&)> damage;
  };
  // Cutting at 100 bytes ends the stream inside the first piece, and dropping the last four bytes
  // removes the closing zero. The other two replace the length at the start of the section with
  // one larger than the stream and with a negative one. The same restore error is expected each
  // time.
  const std::vector<Case> cases = {
      {"cut in the piece", [](TKVNMemoryStream& s) { s.SetSize(100); }},
      {"no end mark", [](TKVNMemoryStream& s) { s.SetSize(s.GetSize() - 4); }},
      {"length beyond the stream",
       [](TKVNMemoryStream& s) {
         s.SetPosition(0);
         s.WriteInt32(0x7FFFFFF0);
       }},
      {"negative length",
       [](TKVNMemoryStream& s) {
         s.SetPosition(0);
         s.WriteInt32(-4);
       }},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so the backup stays whole for the next one.
    TKVNMemoryStream copy;
    copy.WriteBuffer(backup.GetMemory(), static_cast<std::int32_t>(backup.GetSize()));
    c.damage(copy);
    copy.SetPosition(0);
    std::int64_t loaded = 0;
    EXPECT_EQ(expected, EngineErrorOf([&] { file->LoadFromStream(copy, loaded, 0, 1); }, 1301))
        << c.what;
  }
}

}  // namespace
}  // namespace kvn::testing
