// Disk files: creation, share modes between openers, read-only files, renames, deletes,
// listings, folders, the shared position and byte-range locks per open file.
#include "dbengine/foundation/os_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/strings_list.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn {
namespace {

using testing::ChildProcess;
using testing::TempFolder;

// Gives each test its own folder, environment and manager, so no open files or locks carry over
// between tests.
class DiskFiles : public ::testing::Test {
 protected:
  // Runs the call expecting engine error 600 and returns the message, which tests compare in full
  // or just against the empty string.
  template <typename F>
  static std::string ErrorOf(F&& call) {
    return testing::EngineErrorOf(call, 600);
  }

  // Writes past the manager, so the file exists on disk without an entry in its table. The
  // temporary stream closes at the end of the statement, which puts the bytes on disk before the
  // caller goes on.
  static void WriteDiskFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Moves the position to the start and then past the bytes read. Other streams on the same file
  // object see that move.
  static std::string ReadAll(TKVNFileStream& stream) {
    std::string text(static_cast<std::size_t>(stream.GetSize()), '\0');
    stream.SetPosition(0);
    const std::int32_t n = stream.ReadBuffer(text.data(), static_cast<std::int32_t>(text.size()));
    // A negative count from a failed read is clamped to 0, because cast to an unsigned size it
    // would ask for a huge string.
    text.resize(static_cast<std::size_t>(std::max(n, 0)));
    return text;
  }

  // Declaration order matters: the manager holds a pointer to the environment, so it is built
  // after it and destroyed before it, and the folder outlives both.
  TempFolder folder_;
  TKVNEnvironment environment_;
  TKVNOSFileManager manager_{&environment_};
};

TEST_F(DiskFiles, CreateWriteReopenRead) {
  const std::string name = folder_.File("Table.KVNTbl");
  auto stream = manager_.CreateFile(name, false, false, false);
  ASSERT_EQ(11, stream->WriteBuffer("hello world", 11));
  EXPECT_EQ(11, stream->GetSize());
  stream->Flush();
  stream.reset();
  EXPECT_EQ(0, manager_.FileCount());  // a disk file leaves the table at its last close
  EXPECT_TRUE(manager_.FileExists(name));
  stream = manager_.OpenFile(name, false, false, false);
  EXPECT_EQ("hello world", ReadAll(*stream));
  EXPECT_FALSE(stream->GetReadOnly());
  stream->SetSize(5);
  // The read above left the position at 11; after the cut it must sit at the new end, not beyond
  // it.
  EXPECT_EQ(5, stream->GetPosition());
  EXPECT_EQ("hello", ReadAll(*stream));
  // Creating again empties the file.
  stream.reset();
  stream = manager_.CreateFile(name, false, false, false);
  EXPECT_EQ(0, stream->GetSize());
}

// A disk file keeps no storage of its own to fill: the caller is told to write a buffer.
TEST_F(DiskFiles, AWriteInPlaceIsLeftToABuffer) {
  auto stream = manager_.CreateFile(folder_.File("Table.KVNTbl"), false, false, false);
  // Records whether the callback ran. The refusal is the -1 result, and it must come without a
  // call to the filler and without moving the position or the size.
  bool filled = false;
  EXPECT_EQ(-1, stream->WriteInPlace(8, [&filled](std::uint8_t*, std::int32_t, std::int32_t) {
    filled = true;
  }));
  EXPECT_FALSE(filled);
  EXPECT_EQ(0, stream->GetPosition());
  EXPECT_EQ(0, stream->GetSize());
}

// The position lives in the file object that one manager hands to both streams. Six bytes written
// through the first put the second at 6; moving the second to 2 makes the first read 'c' and
// leaves both at 3.
TEST_F(DiskFiles, OpenersOfOneFileShareThePosition) {
  const std::string name = folder_.File("shared.dat");
  auto first = manager_.CreateFile(name, false, false, false);
  auto second = manager_.OpenFile(name, false, false, false);
  ASSERT_EQ(6, first->WriteBuffer("abcdef", 6));
  EXPECT_EQ(6, second->GetPosition());
  second->SetPosition(2);
  char c = 0;
  ASSERT_EQ(1, first->ReadBuffer(&c, 1));
  EXPECT_EQ('c', c);
  // A seek to before the start returns -1 and leaves the position at 3.
  EXPECT_EQ(-1, first->Seek(kSeekFromStart, -1));
  EXPECT_EQ(3, first->GetPosition());
}

TEST_F(DiskFiles, APositionalReadLeavesTheSharedPositionWhereItWas) {
  const std::string name = folder_.File("shared.dat");
  auto first = manager_.CreateFile(name, false, false, false);
  auto second = manager_.OpenFile(name, false, false, false);
  ASSERT_EQ(10, first->WriteBuffer("abcdefghij", 10));
  second->SetPosition(3);
  char buffer[8] = {};
  // The arguments are buffer, count and offset: four bytes from offset 5 are "fghi". The shared
  // position stays at 3, which is why the plain read at the end of the test yields 'd'.
  EXPECT_EQ(4, first->ReadBufferAt(buffer, 4, 5));
  EXPECT_EQ("fghi", std::string(buffer, 4));
  EXPECT_EQ(3, first->GetPosition());
  EXPECT_EQ(2, second->ReadBufferAt(buffer, 8, 8));  // stops at the end
  EXPECT_EQ("ij", std::string(buffer, 2));
  // An offset past the end is an empty read that returns 0, not an error.
  EXPECT_EQ(0, second->ReadBufferAt(buffer, 4, 20));
  ASSERT_EQ(1, second->ReadBuffer(buffer, 1));
  EXPECT_EQ('d', buffer[0]);
}

TEST_F(DiskFiles, ShareModesHoldBetweenManagers) {
  // Two managers stand for two engines: each has its own descriptor of the file.
  TKVNOSFileManager other(&environment_);
  const std::string name = folder_.File("x.dat");
  // The second argument asks for exclusive use. The other manager's open is then refused with the
  // system's busy message, although it asks for shared access itself.
  auto exclusive = manager_.CreateFile(name, true, false, false);
  const std::string refused = ErrorOf([&] { other.OpenFile(name, false, false, false); });
  EXPECT_EQ("File manager error (Cannot open file " + name +
                " (OS Error: " + SystemErrorMessage(EBUSY) + "))",
            refused);
  // A refused open must not leave an entry behind in the table.
  EXPECT_EQ(0, other.FileCount());
  // A refused creating open must not empty the file its holder is using.
  ASSERT_EQ(4, exclusive->WriteBuffer("data", 4));
  EXPECT_NE("", ErrorOf([&] { other.CreateFile(name, false, false, false); }));
  EXPECT_EQ(4, exclusive->GetSize());
  // Closing the exclusive stream releases the hold, after which two shared openers from different
  // managers can coexist.
  exclusive.reset();
  auto shared = manager_.OpenFile(name, false, false, false);
  auto shared_other = other.OpenFile(name, false, false, false);
  EXPECT_EQ("data", ReadAll(*shared_other));
}

TEST_F(DiskFiles, MissingFileCannotBeOpened) {
  const std::string name = folder_.File("missing.dat");
  EXPECT_EQ("File manager error (Cannot open file " + name + " (OS Error: " +
                SystemErrorMessage(ENOENT) + "))",
            ErrorOf([&] { manager_.OpenFile(name, false, false, false); }));
  EXPECT_EQ(0, manager_.FileCount());
  // Creating a file does not create its parent folder, so the missing "no" folder is reported as
  // ENOENT.
  EXPECT_EQ("File manager error (Cannot create file " + folder_.File("no/such.dat") +
                " (OS Error: " + SystemErrorMessage(ENOENT) + "))",
            ErrorOf([&] { manager_.CreateFile(folder_.File("no/such.dat"), false, false, false); }));
}

TEST_F(DiskFiles, ReadOnlyAttributeGivesReadOnlyStreams) {
  const std::string name = folder_.File("frozen.dat");
  WriteDiskFile(name, "frozen");
  // Mode 0444 has no write bit for anybody, which marks the file read-only even when the test runs
  // as root, whom the mode bits alone would not stop from writing.
  ASSERT_EQ(0, ::chmod(name.c_str(), 0444));
  auto stream = manager_.OpenFile(name, false, false, false);
  EXPECT_TRUE(stream->GetReadOnly());
  EXPECT_TRUE(stream->File()->ReadOnlyOpen());
  EXPECT_EQ("frozen", ReadAll(*stream));
  EXPECT_EQ("File manager error (Access denied to the file " + name + ")",
            ErrorOf([&] { stream->WriteBuffer("x", 1); }));
}

// A file whose mode lets its reader read but not write, while the write bits of others are
// set (so it is no read-only file): the read/write open is refused and the read-only one
// succeeds. Root may write anything, so the check runs in a child that gave up root.
TEST_F(DiskFiles, ReadOnlyFallbackRefusesWrites) {
  const std::string name = folder_.File("guarded.dat");
  WriteDiskFile(name, "guarded");
  // The child must still be able to enter the folder after it has given up root.
  ASSERT_EQ(0, ::chmod(folder_.Path().c_str(), 0755));
  // 0464 lets the owner and others read but not write, while the group may write. A child that
  // dropped root counts as other, and one started by an ordinary user is the owner, so both can
  // read but not write.
  ASSERT_EQ(0, ::chmod(name.c_str(), 0464));
  ChildProcess child([&](ChildProcess&) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Results travel as exit codes, so a value from 10 to 16 names the step that failed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
    TKVNEnvironment environment;
    TKVNOSFileManager manager(&environment);
    auto stream = manager.OpenFile(name, false, false, false);
    if (!stream->File()->ReadOnlyOpen()) return 11;
    if (!stream->GetReadOnly() || !stream->ReadOnly()) return 12;
    if (ReadAll(*stream) != "guarded") return 13;
    try {
      stream->WriteBuffer("x", 1);
      return 14;
    } catch (const EKVNException& e) {
      if (e.ErrorCode() != 600) return 15;
    }
    // Opening the file again while the first stream is still open must give a read-only stream as
    // well.
    auto later = manager.OpenFile(name, false, false, false);
    return later->ReadOnly() ? 0 : 16;
  });
  EXPECT_EQ(0, child.Wait());
}

TEST_F(DiskFiles, RenameRules) {
  const std::string a = folder_.File("a.dat"), b = folder_.File("b.dat"), c = folder_.File("c.dat");
  WriteDiskFile(a, "A");
  WriteDiskFile(b, "B");
  // An existing target is an error and is not replaced, unlike the plain POSIX rename.
  EXPECT_EQ("File manager error (Cannot rename the file " + a + " to " + b + " (OS Error: " +
                SystemErrorMessage(EEXIST) + "))",
            ErrorOf([&] { manager_.RenameFile(a, b); }));
  {
    TKVNOSFileManager other(&environment_);
    // An opener in another manager is enough to block the rename.
    auto held = other.OpenFile(a, false, false, false);
    EXPECT_NE("", ErrorOf([&] { manager_.RenameFile(a, c); }));
    // With the file also open in this manager the refusal changes to "Access denied", without a
    // system error. The block then ends and closes both streams, so the rename below can go
    // through.
    auto open_here = manager_.OpenFile(a, false, false, false);
    EXPECT_EQ("File manager error (Access denied to the file " + a + ")",
              ErrorOf([&] { manager_.RenameFile(a, c); }));
  }
  manager_.RenameFile(a, c);
  EXPECT_FALSE(manager_.FileExists(a));
  auto stream = manager_.OpenFile(c, false, false, false);
  EXPECT_EQ("A", ReadAll(*stream));
}

TEST_F(DiskFiles, DeleteRules) {
  const std::string a = folder_.File("a.dat");
  WriteDiskFile(a, "A");
  {
    // The block limits how long the other manager holds the file: inside it the delete fails as
    // busy, after it the delete succeeds.
    TKVNOSFileManager other(&environment_);
    auto held = other.OpenFile(a, false, false, false);
    EXPECT_EQ("File manager error (Cannot delete the file " + a + " (OS Error: " +
                  SystemErrorMessage(EBUSY) + "))",
              ErrorOf([&] { manager_.DeleteFile(a); }));
  }
  manager_.DeleteFile(a);
  EXPECT_FALSE(manager_.FileExists(a));
  // Deleting a file that is already gone is an error, not a silent success.
  EXPECT_EQ("File manager error (Cannot delete the file " + a + " (OS Error: " +
                SystemErrorMessage(ENOENT) + "))",
            ErrorOf([&] { manager_.DeleteFile(a); }));
}

TEST_F(DiskFiles, TemporaryFileLeavesTheDisk) {
  const std::string name = folder_.File("work.tmp");
  // The third argument marks the file as temporary. The mark belongs to the file, not to the
  // creating stream: closing the creator keeps the file while the second stream is open, and the
  // last close removes it.
  auto first = manager_.CreateFile(name, false, true, false);
  auto second = manager_.OpenFile(name, false, false, false);
  first.reset();
  EXPECT_EQ(0, ::access(name.c_str(), F_OK));
  second.reset();
  EXPECT_NE(0, ::access(name.c_str(), F_OK));
}

TEST_F(DiskFiles, ListsTheFolderOnDisk) {
  for (const char* name : {"One.KVNTbl", "Two.KVNTbl", "Two.KVNIdx", "three.kvntbl"})
    WriteDiskFile(folder_.File(name), "");
  // A folder whose name matches the mask must stay out of the listing.
  ASSERT_EQ(0, ::mkdir(folder_.File("Dir.KVNTbl").c_str(), 0755));
  TKVNStringsList list;
  // With false the extension is cut from the names. Matching respects case, so "three.kvntbl" is
  // left out.
  manager_.ListFiles(folder_.File("*.KVNTbl"), false, list);
  EXPECT_EQ((TKVNStringsArray{"One", "Two"}), list.Strings());
  list.Clear();
  manager_.ListFiles(folder_.File("T*"), true, list);
  // Names come back sorted: "Two.KVNIdx" precedes "Two.KVNTbl" although it was created later.
  EXPECT_EQ((TKVNStringsArray{"Two.KVNIdx", "Two.KVNTbl"}), list.Strings());
  list.Clear();
  // A folder that does not exist gives an empty list rather than an error.
  manager_.ListFiles(folder_.File("none/*"), true, list);
  EXPECT_EQ(0, list.Count());
}

TEST_F(DiskFiles, FactsAboutFilesAndFolders) {
  const std::string name = folder_.File("a.dat");
  EXPECT_FALSE(manager_.FileExists(name));
  // A missing file has the time 0, and so does a folder when asked for its creation time below.
  EXPECT_EQ(0, manager_.GetFileModifiedOn(name));
  WriteDiskFile(name, "A");
  EXPECT_TRUE(manager_.FileExists(name));
  const std::int64_t now = CurrentTimestampValue(false);
  const std::int64_t modified = manager_.GetFileModifiedOn(name);
  EXPECT_LE(std::abs(now - modified), 60000);
  EXPECT_LE(std::abs(now - manager_.GetFileCreatedOn(name)), 60000);
  EXPECT_EQ(0, manager_.GetFileCreatedOn(folder_.Path()));
  EXPECT_TRUE(manager_.DirectoryExists(folder_.Path()));
  EXPECT_FALSE(manager_.DirectoryExists(name));
  auto stream = manager_.OpenFile(name, false, false, false);
  // The stream must report the same time as the lookup by name, to the last unit.
  EXPECT_EQ(modified, stream->GetModifiedOn());
}

TEST_F(DiskFiles, ForceAndRemoveDirectories) {
  // The trailing slash is accepted when creating and when removing. Creating folders that already
  // exist counts as success, so the call can be repeated.
  const std::string deep = folder_.File("a/b/c/");
  EXPECT_TRUE(manager_.ForceDirectories(deep));
  EXPECT_TRUE(manager_.DirectoryExists(folder_.File("a/b/c")));
  EXPECT_TRUE(manager_.ForceDirectories(deep));
  EXPECT_TRUE(manager_.ForceDirectories("/"));
  EXPECT_TRUE(manager_.ForceDirectories(""));
  WriteDiskFile(folder_.File("f"), "");
  // "f" is a regular file, so no folder can be made beneath it.
  EXPECT_FALSE(manager_.ForceDirectories(folder_.File("f/g")));
  EXPECT_FALSE(manager_.RemoveDirectory(folder_.File("a/b")));  // not empty
  EXPECT_TRUE(manager_.RemoveDirectory(folder_.File("a/b/c/")));
  EXPECT_FALSE(manager_.DirectoryExists(folder_.File("a/b/c")));
}

TEST_F(DiskFiles, LocksBelongToTheOpenFile) {
  const std::string name = folder_.File("kvn.lock");
  TKVNOSFileManager other(&environment_);
  // The first two streams share one file object, while the third has its own through another
  // manager. Refusals therefore have to work both inside one object and between two.
  auto mine = manager_.CreateFile(name, false, false, true);
  auto same_file = manager_.OpenFile(name, false, false, true);
  auto theirs = other.OpenFile(name, false, false, true);
  EXPECT_TRUE(mine->LockRegion(true, 0, 1));
  // The second opener in this process shares the file object and is refused like a stranger.
  EXPECT_FALSE(same_file->LockRegion(true, 0, 1));
  EXPECT_FALSE(theirs->LockRegion(true, 0, 1));
  EXPECT_TRUE(theirs->LockRegion(true, 1, 1));
  // Bytes 0 to 4095 cover byte 0, held by this very stream, and byte 1, held by the other manager.
  EXPECT_FALSE(mine->LockRegion(true, 0, 4096));
  EXPECT_EQ(1, mine->File()->LockCount());  // the refused range left the list again
  // Only the taker unlocks, in this process as in another.
  EXPECT_FALSE(same_file->LockRegion(false, 0, 1));
  // Still refused, which shows that the failed unlock just above did not release the holder's
  // lock.
  EXPECT_FALSE(theirs->LockRegion(true, 0, 1));
  EXPECT_TRUE(mine->LockRegion(false, 0, 1));
  EXPECT_TRUE(theirs->LockRegion(true, 0, 1));
  // The lock was already given back and now belongs to the other manager, so a second unlock has
  // nothing to release and fails.
  EXPECT_FALSE(mine->LockRegion(false, 0, 1));
  // A closing stream's locks go, for this process and the other, though the file stays open.
  EXPECT_TRUE(same_file->LockRegion(true, 8, 2));
  EXPECT_FALSE(theirs->LockRegion(true, 8, 1));
  same_file.reset();
  EXPECT_TRUE(theirs->LockRegion(true, 8, 1));
  // Closing the last stream of a file drops its locks.
  theirs.reset();
  EXPECT_TRUE(mine->LockRegion(true, 0, 2));
}

// A read-only descriptor takes shared locks: they conflict with a writer's but not with one
// another.
TEST_F(DiskFiles, ReadOnlyOpenersTakeSharedLocks) {
  const std::string name = folder_.File("kvn.lock");
  auto writer = manager_.CreateFile(name, false, false, true);
  // The mode is checked at open, so the writer keeps its write access while later openers become
  // read-only.
  ASSERT_EQ(0, ::chmod(name.c_str(), 0444));
  TKVNOSFileManager reading(&environment_);
  TKVNOSFileManager also_reading(&environment_);
  auto reader = reading.OpenFile(name, false, false, true);
  auto other_reader = also_reading.OpenFile(name, false, false, true);
  ASSERT_TRUE(reader->File()->ReadOnlyOpen());
  ASSERT_TRUE(other_reader->File()->ReadOnlyOpen());
  EXPECT_TRUE(reader->LockRegion(true, 0, 4));
  // The two readers hold bytes 0 to 3 and 2 to 5, overlapping at 2 and 3. The writer asks for byte
  // 3, which both cover, and gets it after both have unlocked.
  EXPECT_TRUE(other_reader->LockRegion(true, 2, 4));
  EXPECT_FALSE(writer->LockRegion(true, 3, 1));
  EXPECT_TRUE(reader->LockRegion(false, 0, 4));
  EXPECT_TRUE(other_reader->LockRegion(false, 2, 4));
  EXPECT_TRUE(writer->LockRegion(true, 3, 1));
  // The conflict works the other way too: the writer's byte 3 lies inside the requested 0 to 3.
  EXPECT_FALSE(reader->LockRegion(true, 0, 4));
}

// Two managers stand for two processes. Bytes at the head of a file may be copied from a
// mapping of it; whatever the other process writes there shows at the next read.
TEST_F(DiskFiles, APositionalReadSeesTheOtherProcessesHeaderAtOnce) {
  TKVNOSFileManager other(&environment_);
  const std::string name = folder_.File("Table.KVNTbl");
  auto writer = manager_.CreateFile(name, false, false, false);
  ASSERT_EQ(5000, writer->WriteBuffer(std::string(5000, 'b').data(), 5000));
  auto reader = other.OpenFile(name, false, false, false);
  // An arbitrary position that the positional reads at offset 0 must leave alone; it is checked at
  // the end.
  reader->SetPosition(4321);
  // The three headers are 13 bytes long, so one fully replaces the last and stale bytes would show
  // up in the compare.
  for (const std::string header : {"first header.", "second header", "third header!"}) {
    writer->SetPosition(0);
    ASSERT_EQ(13, writer->WriteBuffer(header.data(), 13));
    char bytes[13] = {};
    ASSERT_EQ(13, reader->ReadBufferAt(bytes, 13, 0));
    EXPECT_EQ(header, std::string(bytes, 13));
  }
  EXPECT_EQ(4321, reader->GetPosition());
}

// Reads inside, across and past the mapped head give what a positional read of the disk gives,
// on a file longer than the head and on one shorter than it that grows while mapped.
TEST_F(DiskFiles, PositionalReadsAroundTheHeadGiveTheDisksBytes) {
  TKVNOSFileManager other(&environment_);
  const std::string name = folder_.File("Table.KVNTbl");
  auto writer = manager_.CreateFile(name, false, false, false);
  auto reader = other.OpenFile(name, false, false, false);
  // A copy in memory of what the file should hold. The write helper below applies the same change
  // to both, and reads are checked against this copy.
  std::string disk;
  auto write = [&](std::int64_t at, const std::string& text) {
    writer->SetPosition(at);
    ASSERT_EQ(static_cast<std::int32_t>(text.size()),
              writer->WriteBuffer(text.data(), static_cast<std::int32_t>(text.size())));
    const std::size_t end = static_cast<std::size_t>(at) + text.size();
    // A write beyond the end leaves a gap that reads as zeros, so the copy is padded the same way.
    if (disk.size() < end) disk.resize(end, '\0');
    disk.replace(static_cast<std::size_t>(at), text.size(), text);
  };
  struct Read {
    std::int64_t Offset;
    std::int32_t Count;
  };
  auto check = [&](const std::vector<Read>& reads) {
    for (const Read& read : reads) {
      SCOPED_TRACE(std::to_string(read.Offset) + "+" + std::to_string(read.Count) + " of " +
                   std::to_string(disk.size()));
      std::string bytes(static_cast<std::size_t>(read.Count), '?');
      const std::int32_t n = reader->ReadBufferAt(bytes.data(), read.Count, read.Offset);
      // substr cuts a count that runs past the end but throws for an offset beyond it, so such
      // offsets are given an empty result here.
      const std::string expected =
          read.Offset < static_cast<std::int64_t>(disk.size())
              ? disk.substr(static_cast<std::size_t>(read.Offset),
                            static_cast<std::size_t>(read.Count))
              : std::string();
      ASSERT_EQ(static_cast<std::int32_t>(expected.size()), n);
      EXPECT_EQ(expected, bytes.substr(0, expected.size()));
      // A compare answers as the read does: the disk's bytes match whole, and a single byte
      // changed at either end, or a read cut short, does not.
      std::string probe = disk.substr(0, static_cast<std::size_t>(read.Offset)) + expected;
      // Zeros stand in for bytes past the end of the file. The compare must refuse them: at offset
      // 4100 with count 100 the file has 14 bytes, and the 86 padded ones must not count as a
      // match.
      probe.resize(static_cast<std::size_t>(read.Offset + read.Count), '\0');
      const char* at = probe.data() + read.Offset;
      const bool whole = n == read.Count;
      EXPECT_EQ(whole, reader->File()->HoldsBytesAt(*reader, at, read.Count, read.Offset));
      for (const std::int64_t changed : {read.Offset, read.Offset + read.Count - 1}) {
        // Flipping the lowest bit is certain to change the byte. Testing the first and last byte
        // of the range catches a compare that starts late or stops early.
        std::string other = probe;
        other[static_cast<std::size_t>(changed)] ^= 1;
        EXPECT_FALSE(reader->File()->HoldsBytesAt(*reader, other.data() + read.Offset,
                                                  read.Count, read.Offset));
      }
    }
  };
  std::string text;
  for (int i = 0; i < 75; ++i) text += "<" + std::to_string(i) + ">";
  write(0, text);  // fewer bytes than the head holds
  const std::int64_t short_size = static_cast<std::int64_t>(disk.size());
  // The file has 290 bytes here: 10 pieces of 3 and 65 of 4. So offset 285 with count 20 gives 5
  // bytes, and offset 290 or beyond gives none.
  check({{0, 120},
         {10, 20},
         {0, static_cast<std::int32_t>(short_size)},
         {short_size - 5, 20},
         {short_size, 4},
         {4000, 200},
         {5000, 10}});
  write(short_size, std::string(300, 'g'));  // grows the file while it is mapped
  // These 24 bytes end the file at 4114 and leave zeros from 590 to 4089. The reads below cross
  // offset 4096, start exactly on it, or run past the end, as 0 with count 5000 does, returning
  // 4114 bytes.
  write(4090, "straddles the head's end");
  check({{0, 120}, {short_size - 5, 20}, {4080, 32}, {4095, 2}, {4096, 8}, {0, 4096},
         {0, 5000}, {4100, 100}});
}

// After this process empties the file the head is no longer mapped; reads and compares see
// the empty file and then the bytes written anew.
TEST_F(DiskFiles, PositionalReadsFollowTheFileThisProcessShrinks) {
  const std::string name = folder_.File("Table.KVNTbl");
  auto stream = manager_.CreateFile(name, false, false, false);
  // Valid while the stream is open; a disk file leaves the table at its last close, so this must
  // not be used after the reset further down.
  TKVNFile& file = *stream->File();
  ASSERT_EQ(200, stream->WriteBuffer(std::string(200, 'a').data(), 200));
  char bytes[100] = {};
  ASSERT_EQ(100, stream->ReadBufferAt(bytes, 100, 0));
  EXPECT_EQ(std::string(100, 'a'), std::string(bytes, 100));
  EXPECT_TRUE(file.HoldsBytesAt(*stream, std::string(100, 'a').data(), 100, 0));
  // Touching mapped pages beyond the end of a shortened file raises a bus error on POSIX systems,
  // so a mapping from the reads above must not be used after this cut.
  stream->SetSize(0);
  EXPECT_EQ(0, stream->ReadBufferAt(bytes, 100, 0));
  EXPECT_FALSE(file.HoldsBytesAt(*stream, std::string(100, 'a').data(), 100, 0));
  ASSERT_EQ(50, stream->WriteBuffer(std::string(50, 'b').data(), 50));
  // The 50 bytes present do match, but a compare reaching past the end must fail as a whole.
  EXPECT_FALSE(file.HoldsBytesAt(*stream, std::string(100, 'b').data(), 100, 0));
  EXPECT_TRUE(file.HoldsBytesAt(*stream, std::string(50, 'b').data(), 50, 0));
  ASSERT_EQ(50, stream->ReadBufferAt(bytes, 100, 0));
  EXPECT_EQ(std::string(50, 'b'), std::string(bytes, 50));
  // The position follows the cut to 30, so the next write lands on bytes 30 to 59 and the file
  // becomes 30 'b' and 30 'c'.
  stream->SetSize(30);
  EXPECT_FALSE(file.HoldsBytesAt(*stream, std::string(40, 'b').data(), 40, 0));
  ASSERT_EQ(30, stream->WriteBuffer(std::string(30, 'c').data(), 30));
  EXPECT_TRUE(file.HoldsBytesAt(*stream, (std::string(30, 'b') + std::string(30, 'c')).data(),
                                60, 0));
  // Cuts from 60 to 50 and reads, then cuts to 30, so that the same 40-byte read has to notice the
  // new end and return 30.
  stream->SetSize(50);
  ASSERT_EQ(40, stream->ReadBufferAt(bytes, 40, 0));
  stream->SetSize(30);
  EXPECT_EQ(30, stream->ReadBufferAt(bytes, 40, 0));
  stream->SetSize(0);
  EXPECT_EQ(0, stream->ReadBufferAt(bytes, 10, 0));
  // A creating open of the closed file empties it as well.
  ASSERT_EQ(50, stream->WriteBuffer(std::string(50, 'c').data(), 50));
  ASSERT_EQ(10, stream->ReadBufferAt(bytes, 10, 0));
  stream.reset();
  stream = manager_.CreateFile(name, false, false, false);
  EXPECT_EQ(0, stream->ReadBufferAt(bytes, 10, 0));
  ASSERT_EQ(3, stream->WriteBuffer("new", 3));
  ASSERT_EQ(3, stream->ReadBufferAt(bytes, 10, 0));
  EXPECT_EQ("new", std::string(bytes, 3));
}

// Passes a callable that returns true, so files are opened exclusively although the open calls in
// the test do not ask for it.
class ExclusiveManager : public TKVNEngineOSFileManager {
 public:
  explicit ExclusiveManager(TKVNEnvironment* environment)
      : TKVNEngineOSFileManager(environment, [] { return true; }) {}
};

TEST_F(DiskFiles, ExclusiveAccessKeepsFilesAndLocksInTheProcess) {
  ExclusiveManager exclusive(&environment_);
  EXPECT_EQ(4000000000, exclusive.MaxFileSize());
  const std::string name = folder_.File("own.dat");
  WriteDiskFile(name, "own");
  auto stream = exclusive.OpenFile(name, false, false, false);
  EXPECT_TRUE(stream->File()->Exclusive());
  EXPECT_NE("", ErrorOf([&] { manager_.OpenFile(name, false, false, false); }));
  EXPECT_TRUE(stream->LockRegion(true, 0, 10));
  // Byte 5 lies inside the range 0 to 9 that this same stream already holds, and overlapping locks
  // are refused even to their owner.
  EXPECT_FALSE(stream->LockRegion(true, 5, 1));
  // The pointer outlives the stream because this manager keeps closed files in its table. That
  // allows the lock count to be read after the close and the reopened file to be recognised as the
  // same object.
  TKVNFile* file = stream->File();
  stream.reset();
  EXPECT_EQ(1, exclusive.FileCount());  // closed, but kept in the table
  EXPECT_EQ(0, file->LockCount());
  stream = exclusive.OpenFile(name, false, false, false);
  EXPECT_EQ(file, stream->File());
  EXPECT_EQ("own", ReadAll(*stream));
}

TEST(EngineFileManagers, SizeLimits) {
  TKVNEnvironment environment;
  bool exclusive = false;
  // The lambda captures the flag by reference and the manager asks it again when queried, so
  // changing the variable later changes the answer without building a new manager.
  TKVNEngineLargeOSFileManager large(&environment, [&] { return exclusive; });
  EXPECT_EQ(128000000000, large.MaxRowFileSize());
  EXPECT_EQ(1000000000000, large.MaxFileSize());
  EXPECT_FALSE(large.IsExclusiveAccess());
  exclusive = true;
  EXPECT_TRUE(large.IsExclusiveAccess());
}

}  // namespace
}  // namespace kvn
