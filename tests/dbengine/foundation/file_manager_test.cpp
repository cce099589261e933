// The file layer's table, share rules, lock list and streams, on memory files.
#include "dbengine/foundation/file_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/strings_list.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn {
namespace {

class MemoryFiles : public ::testing::Test {
 protected:
  // The message of the engine error the call raises, "" when it raises none.
  template <typename F>
  static std::string ErrorOf(F&& call) {
    return testing::EngineErrorOf(call, 600);
  }

  void WriteText(TKVNFileStream& stream, const std::string& text) {
    ASSERT_EQ(static_cast<std::int32_t>(text.size()),
              stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size())));
  }

  TKVNEnvironment environment_;
  TKVNMemoryFileManager manager_{&environment_};
};

TEST_F(MemoryFiles, OpenCountsAndShareRules) {
  manager_.CreateFile("/m/a.dat", false, false, false).reset();
  ASSERT_EQ(1, manager_.FileCount());  // a memory file stays in the table when closed
  auto first = manager_.OpenFile("/m/a.dat", false, false, false);
  auto second = manager_.OpenFile("/M/A.DAT", false, false, false);
  EXPECT_EQ(2, first->File()->OpenCount());
  EXPECT_EQ(first->File(), second->File());
  EXPECT_EQ("File manager error (Access denied to the file /m/a.dat)",
            ErrorOf([&] { manager_.OpenFile("/m/a.dat", true, false, false); }));
  EXPECT_EQ(2, first->File()->OpenCount());
  second.reset();
  first.reset();
  auto exclusive = manager_.OpenFile("/m/a.dat", true, false, false);
  EXPECT_EQ("File manager error (Access denied to the file /m/a.dat)",
            ErrorOf([&] { manager_.OpenFile("/m/a.dat", false, false, false); }));
  EXPECT_EQ("File manager error (Access denied to the file /m/a.dat)",
            ErrorOf([&] { manager_.CreateFile("/m/a.dat", false, false, false); }));
  EXPECT_EQ(1, exclusive->File()->OpenCount());
  EXPECT_EQ("File manager error (File /m/b.dat not found)",
            ErrorOf([&] { manager_.OpenFile("/m/b.dat", false, false, false); }));
  EXPECT_EQ(1, manager_.FileCount());
}

TEST_F(MemoryFiles, TemporaryFileGoesAtItsLastClose) {
  auto first = manager_.CreateFile("/m/t.tmp", false, true, false);
  WriteText(*first, "scratch");
  auto second = manager_.OpenFile("/m/t.tmp", false, false, false);
  first.reset();
  EXPECT_TRUE(manager_.FileExists("/m/t.tmp"));
  second.reset();
  EXPECT_FALSE(manager_.FileExists("/m/t.tmp"));
  EXPECT_EQ(0, manager_.FileCount());
}

TEST_F(MemoryFiles, CreateEmptiesAClosedFile) {
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  WriteText(*stream, "0123456789");
  stream.reset();
  stream = manager_.CreateFile("/m/a.dat", false, false, false);
  EXPECT_EQ(0, stream->GetSize());
  EXPECT_EQ(0, static_cast<TKVNMemoryFile*>(stream->File())->BlockCount());
}

TEST_F(MemoryFiles, ReadsStopAtTheEnd) {
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  std::vector<char> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  ASSERT_EQ(1000, stream->WriteBuffer(data.data(), 1000));
  stream->SetPosition(950);
  char buffer[100] = {};
  EXPECT_EQ(50, stream->ReadBuffer(buffer, 100));
  EXPECT_EQ(1000, stream->GetPosition());
  EXPECT_EQ(0, std::memcmp(buffer, data.data() + 950, 50));
  stream->SetPosition(1200);
  EXPECT_EQ(0, stream->ReadBuffer(buffer, 10));
  stream->Seek(kSeekFromEnd, -1005);
  EXPECT_EQ(0, stream->ReadBuffer(buffer, 10));
  TKVNBytes bytes(8);
  stream->SetPosition(0);
  EXPECT_EQ(4, stream->ReadBytes(bytes, 4, 10));  // never past the array's end
  EXPECT_EQ(static_cast<std::uint8_t>(data[3]), bytes[7]);
}

TEST_F(MemoryFiles, APositionalReadLeavesThePositionWhereItWas) {
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  WriteText(*stream, "abcdefghij");
  stream->SetPosition(3);
  char buffer[8] = {};
  EXPECT_EQ(4, stream->ReadBufferAt(buffer, 4, 5));
  EXPECT_EQ("fghi", std::string(buffer, 4));
  EXPECT_EQ(3, stream->GetPosition());
  EXPECT_EQ(2, stream->ReadBufferAt(buffer, 8, 8));  // stops at the end
  EXPECT_EQ("ij", std::string(buffer, 2));
  EXPECT_EQ(0, stream->ReadBufferAt(buffer, 4, 20));
  EXPECT_EQ(3, stream->GetPosition());
}

TEST_F(MemoryFiles, BlocksGrowAndShrink) {
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  auto* file = static_cast<TKVNMemoryFile*>(stream->File());
  stream->SetPosition(16384);
  const char one = 'x';
  ASSERT_EQ(1, stream->WriteBuffer(&one, 1));
  EXPECT_EQ(2, file->BlockCount());
  EXPECT_EQ(16385, stream->GetSize());
  stream->SetSize(40000);
  EXPECT_EQ(3, file->BlockCount());
  stream->SetSize(100);
  EXPECT_EQ(3, file->BlockCount());
  EXPECT_EQ(100, stream->GetPosition());
  stream->SetSize(0);
  EXPECT_EQ(0, file->BlockCount());
  EXPECT_EQ(0, file->AllocatedSize());
}

TEST_F(MemoryFiles, BytesCutOffDoNotComeBack) {
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  WriteText(*stream, std::string(3000, 'o'));
  stream->SetSize(10);
  stream->SetPosition(2000);
  WriteText(*stream, "end");
  std::string back(2003, '?');
  stream->SetPosition(0);
  ASSERT_EQ(2003, stream->ReadBuffer(back.data(), 2003));
  EXPECT_EQ(std::string(10, 'o') + std::string(1990, '\0') + "end", back);
}

TEST_F(MemoryFiles, WritesAcrossBlocksReadBack) {
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  std::vector<std::uint8_t> data(50000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
  stream->SetPosition(10000);
  ASSERT_EQ(50000, stream->WriteBuffer(data.data(), 50000));
  std::vector<std::uint8_t> back(50000);
  stream->SetPosition(10000);
  ASSERT_EQ(50000, stream->ReadBuffer(back.data(), 50000));
  EXPECT_EQ(data, back);
}

// A small file takes a short block that grows as writes reach past it; what was written before
// a growth, the zeros between, bytes cut off and the blocks that follow all stay right.
TEST_F(MemoryFiles, ShortLastBlockGrowsWithTheFile) {
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  auto* file = static_cast<TKVNMemoryFile*>(stream->File());
  WriteText(*stream, "head");
  EXPECT_EQ(1, file->BlockCount());
  EXPECT_EQ(TKVNMemoryFile::kSmallestBlock, file->AllocatedSize());
  stream->SetPosition(3000);
  WriteText(*stream, "mid");
  EXPECT_EQ(4096, file->AllocatedSize());
  stream->SetSize(3001);  // cuts "id" off inside the short block
  stream->SetPosition(20000);
  WriteText(*stream, "tail");  // past the first block: it is filled out, a second one begins
  EXPECT_EQ(2, file->BlockCount());
  EXPECT_EQ(16384 + 4096, file->AllocatedSize());
  std::string back(20004, '?');
  stream->SetPosition(0);
  ASSERT_EQ(20004, stream->ReadBuffer(back.data(), 20004));
  std::string expected(20004, '\0');
  expected.replace(0, 4, "head");
  expected[3000] = 'm';
  expected.replace(20000, 4, "tail");
  EXPECT_EQ(expected, back);
  stream->SetSize(40000);
  EXPECT_EQ(3, file->BlockCount());
  EXPECT_EQ(2 * 16384 + 8192, file->AllocatedSize());
}

// A file emptied and written again takes memory that likely held its old bytes: every byte the
// writes skip over or the size takes in reads as zero, whether in a fresh block, a short block
// grown in place or a block added after a gap.
TEST_F(MemoryFiles, BytesNoWriteCoveredReadAsZeroInMemoryTakenAgain) {
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  auto* file = static_cast<TKVNMemoryFile*>(stream->File());
  WriteText(*stream, std::string(40000, '\xAB'));
  stream->SetSize(0);
  ASSERT_EQ(0, file->BlockCount());
  stream->SetPosition(20000);
  WriteText(*stream, "tail");  // a whole first block and a short second one
  EXPECT_EQ(16384 + 4096, file->AllocatedSize());
  stream->SetSize(30000);  // the short block grows in place
  stream->SetPosition(36000);
  WriteText(*stream, "end");  // a third block after a gap
  EXPECT_EQ(3, file->BlockCount());
  std::string back(36003, '?');
  stream->SetPosition(0);
  ASSERT_EQ(36003, stream->ReadBuffer(back.data(), 36003));
  std::string expected(36003, '\0');
  expected.replace(20000, 4, "tail");
  expected.replace(36000, 3, "end");
  EXPECT_EQ(expected, back);
  stream->SetSize(50000);  // the short third block grows to a whole one, a fourth begins
  std::string rest(50000 - 36003, '?');
  ASSERT_EQ(static_cast<std::int32_t>(rest.size()),
            stream->ReadBuffer(rest.data(), static_cast<std::int32_t>(rest.size())));
  EXPECT_EQ(std::string(rest.size(), '\0'), rest);
}

// Bytes cut off stay in memory until the file grows over them again. Whatever order of cuts,
// growths and writes with gaps comes, the file reads as a plain copy kept beside it in which a
// cut drops the bytes and a growth brings zeros.
TEST_F(MemoryFiles, CutBytesReadAsZeroAfterAnyMixOfCutsAndGrowths) {
  struct Step {
    bool set_size;       // otherwise a write of text at position
    std::int64_t value;  // the size, or the write's position
    std::string text;
  };
  const std::vector<Step> steps = {
      {false, 0, std::string(30000, 'a')},
      {true, 20000, ""},              // a cut inside the second block
      {true, 5000, ""},               // a second cut below the first
      {true, 8000, ""},               // a growth over part of what both cut
      {false, 12000, "bb"},           // a write after a gap, short of what was cut
      {true, 100, ""},                // a cut that leaves stale bytes below earlier ones
      {false, 100, std::string(50, 'c')},  // a write from the size: no gap
      {false, 25000, "dd"},           // a write past every cut, after a long gap
      {true, 40000, ""},              // a growth past the allocated end
      {true, 1, ""},
      {false, 16384, "ee"},           // a gap across a block boundary
      {true, 0, ""},                  // every block goes
      {false, 3000, "ff"},
  };
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  std::string model;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.set_size) {
      stream->SetSize(step.value);
      model.resize(static_cast<std::size_t>(step.value), '\0');
    } else {
      stream->SetPosition(step.value);
      WriteText(*stream, step.text);
      const auto at = static_cast<std::size_t>(step.value);
      if (model.size() < at + step.text.size()) model.resize(at + step.text.size(), '\0');
      model.replace(at, step.text.size(), step.text);
    }
    ASSERT_EQ(static_cast<std::int64_t>(model.size()), stream->GetSize()) << "step " << i;
    std::string back(model.size(), '?');
    stream->SetPosition(0);
    ASSERT_EQ(static_cast<std::int32_t>(back.size()),
              stream->ReadBuffer(back.data(), static_cast<std::int32_t>(back.size())));
    ASSERT_EQ(model, back) << "step " << i;
  }
}

// A write made in place hands out the file's storage in stretches that end where its blocks
// do, keeps the size, position and zeros a buffer's write keeps, and refuses what it refuses.
TEST_F(MemoryFiles, AWriteInPlaceFillsTheStorageStretchByStretch) {
  auto stream = manager_.CreateFile("/m/a.dat", false, false, false);
  WriteText(*stream, "head");
  std::vector<std::pair<std::int32_t, std::int32_t>> stretches;
  const auto fill = [&stretches](std::uint8_t* target, std::int32_t from, std::int32_t count) {
    stretches.emplace_back(from, count);
    for (std::int32_t i = 0; i < count; ++i)
      target[i] = static_cast<std::uint8_t>('a' + (from + i) % 26);
  };
  stream->SetPosition(16000);
  ASSERT_EQ(17000, stream->WriteInPlace(17000, fill));
  EXPECT_EQ((std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 384}, {384, 16384},
                                                                  {16768, 232}}),
            stretches);
  EXPECT_EQ(33000, stream->GetPosition());
  EXPECT_EQ(33000, stream->GetSize());
  std::string back(33000, '?');
  stream->SetPosition(0);
  ASSERT_EQ(33000, stream->ReadBuffer(back.data(), 33000));
  std::string expected = "head" + std::string(15996, '\0');
  for (std::int32_t i = 0; i < 17000; ++i) expected += static_cast<char>('a' + i % 26);
  EXPECT_EQ(expected, back);

  // A write the file cannot take makes nothing, as a buffer's would write nothing.
  stretches.clear();
  stream->SetPosition(manager_.MaxFileSize() - 10);
  EXPECT_EQ(0, stream->WriteInPlace(20, fill));
  EXPECT_EQ(0, stream->WriteInPlace(0, fill));
  EXPECT_TRUE(stretches.empty());
  EXPECT_EQ(33000, stream->GetSize());

  auto reader = manager_.OpenFile("/m/a.dat", false, true, false);
  EXPECT_EQ("File manager error (Access denied to the file /m/a.dat)",
            ErrorOf([&] { reader->WriteInPlace(1, fill); }));
  EXPECT_TRUE(stretches.empty());
}

TEST_F(MemoryFiles, ReadOnlyStreamsRefuseWrites) {
  manager_.CreateFile("/m/a.dat", false, false, false).reset();
  auto stream = manager_.OpenFile("/m/a.dat", false, true, false);
  EXPECT_FALSE(stream->GetReadOnly());  // the file itself is not read-only
  EXPECT_TRUE(stream->ReadOnly());
  EXPECT_EQ("File manager error (Access denied to the file /m/a.dat)",
            ErrorOf([&] { stream->WriteBuffer("x", 1); }));
  EXPECT_EQ("File manager error (Access denied to the file /m/a.dat)",
            ErrorOf([&] { stream->SetSize(5); }));
  EXPECT_EQ(0, stream->GetSize());
}

TEST_F(MemoryFiles, RenameAndDelete) {
  manager_.CreateFile("/m/b.dat", false, false, false).reset();
  manager_.CreateFile("/m/c.dat", false, false, false).reset();
  EXPECT_EQ("File manager error (Access denied to the file /m/c.dat)",
            ErrorOf([&] { manager_.RenameFile("/m/b.dat", "/m/c.dat"); }));
  manager_.RenameFile("/m/b.dat", "/m/z.dat");
  EXPECT_EQ("/m/c.dat", manager_.FileAt(0)->FileName());
  EXPECT_EQ("/m/z.dat", manager_.FileAt(1)->FileName());
  EXPECT_EQ("File manager error (File /m/q.dat not found)",
            ErrorOf([&] { manager_.RenameFile("/m/q.dat", "/m/r.dat"); }));
  {
    auto open = manager_.OpenFile("/m/c.dat", false, false, false);
    EXPECT_EQ("File manager error (Access denied to the file /m/c.dat)",
              ErrorOf([&] { manager_.RenameFile("/m/c.dat", "/m/d.dat"); }));
    EXPECT_EQ("File manager error (Access denied to the file /m/c.dat)",
              ErrorOf([&] { manager_.DeleteFile("/m/c.dat"); }));
  }
  manager_.DeleteFile("/m/c.dat");
  EXPECT_FALSE(manager_.FileExists("/m/c.dat"));
  EXPECT_EQ("File manager error (File /m/c.dat not found)",
            ErrorOf([&] { manager_.DeleteFile("/m/c.dat"); }));
}

TEST_F(MemoryFiles, TableStaysSortedIgnoringCaseAndTrailingBlanks) {
  for (const char* name : {"/m/b", "/m/D", "/m/a", "/m/C"})
    manager_.CreateFile(name, false, false, false).reset();
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < manager_.FileCount(); ++i)
    names.push_back(manager_.FileAt(i)->FileName());
  EXPECT_EQ((std::vector<std::string>{"/m/a", "/m/b", "/m/C", "/m/D"}), names);
  std::int32_t position = -1;
  EXPECT_TRUE(manager_.FindFile("/M/c  ", position));
  EXPECT_EQ(2, position);
  EXPECT_FALSE(manager_.FindFile("/m/bb", position));
  EXPECT_EQ(2, position);
}

TEST_F(MemoryFiles, TableGrowsBySteps) {
  EXPECT_EQ(512, manager_.TableCapacity());
  for (int i = 0; i < 513; ++i)
    manager_.CreateFile("/m/f" + std::to_string(i), false, false, false).reset();
  EXPECT_EQ(640, manager_.TableCapacity());
}

TEST_F(MemoryFiles, ListsByWildcard) {
  for (const char* name : {"/m/One.KVNTbl", "/m/Two.KVNTbl", "/m/Two.KVNIdx", "/n/Three.KVNTbl"})
    manager_.CreateFile(name, false, false, false).reset();
  TKVNStringsList list;
  manager_.ListFiles("/m/*.KVNTbl", false, list);
  EXPECT_EQ((TKVNStringsArray{"One", "Two"}), list.Strings());
  list.Clear();
  manager_.ListFiles("/m/*", true, list);
  EXPECT_EQ((TKVNStringsArray{"One.KVNTbl", "Two.KVNIdx", "Two.KVNTbl"}), list.Strings());
  list.Clear();
  manager_.ListFiles("/m/*.kvntbl", false, list);  // listings compare case-sensitively
  EXPECT_EQ(0, list.Count());
}

TEST_F(MemoryFiles, LockListRefusesOverlaps) {
  auto stream = manager_.CreateFile("/m/lock", false, false, false);
  TKVNFile* file = stream->File();
  EXPECT_TRUE(stream->LockRegion(true, 0, 10));
  EXPECT_TRUE(stream->LockRegion(true, 10, 5));  // touching ranges are fine
  EXPECT_FALSE(stream->LockRegion(true, 5, 10));
  EXPECT_FALSE(stream->LockRegion(true, 10, 1));  // same start
  EXPECT_FALSE(stream->LockRegion(true, 14, 3));  // overlaps the end of (10, 5)
  EXPECT_FALSE(stream->LockRegion(true, 20, 0));
  EXPECT_TRUE(stream->LockRegion(true, 15, 1));
  EXPECT_TRUE(stream->LockRegion(false, 10, 5));
  ASSERT_EQ(2, file->LockCount());
  EXPECT_EQ(0, file->LockAt(0).StartOffset);
  EXPECT_EQ(9, file->LockAt(0).EndOffset);
  EXPECT_EQ(15, file->LockAt(1).StartOffset);
  EXPECT_FALSE(stream->LockRegion(false, 10, 5));
  EXPECT_FALSE(stream->LockRegion(true, 5, 5));
  EXPECT_TRUE(stream->LockRegion(true, 10, 5));
}

// Two sessions on one manager: each lock is its taker's, as between two processes.
TEST_F(MemoryFiles, LocksBelongToTheStreamThatTookThem) {
  auto first = manager_.CreateFile("/m/lock", false, false, false);
  auto second = manager_.OpenFile("/m/lock", false, false, false);
  EXPECT_TRUE(first->LockRegion(true, 0, 10));
  EXPECT_FALSE(second->LockRegion(false, 0, 10));  // not the second's to free
  EXPECT_FALSE(second->LockRegion(true, 0, 1));
  EXPECT_TRUE(second->LockRegion(true, 10, 5));
  EXPECT_TRUE(first->LockRegion(false, 0, 10));
  EXPECT_TRUE(second->LockRegion(true, 0, 1));
  // A closing stream's ranges go with it while the other keeps the file open.
  EXPECT_TRUE(first->LockRegion(true, 20, 5));
  first.reset();
  EXPECT_EQ(2, second->File()->LockCount());
  EXPECT_TRUE(second->LockRegion(true, 20, 5));
}

TEST_F(MemoryFiles, LockListGrowsBySteps) {
  auto stream = manager_.CreateFile("/m/lock", false, false, false);
  EXPECT_EQ(2048, stream->File()->LockCapacity());
  for (int i = 0; i < 2049; ++i) ASSERT_TRUE(stream->LockRegion(true, 2 * i, 1));
  EXPECT_EQ(3072, stream->File()->LockCapacity());
  for (int i = 0; i < 2049; ++i) ASSERT_TRUE(stream->LockRegion(false, 2 * i, 1));
  EXPECT_EQ(0, stream->File()->LockCount());
}

// Write-back starts behind a forward write a whole stretch at a time, from where the writing
// began, and never for what is not yet a stretch; a write moved back starts counting there.
TEST(WriteBehind, StartsEachStretchTheWriteHasPassed) {
  constexpr std::int64_t kStretch = TKVNWriteBehind::kStretch;
  TKVNEnvironment environment;
  testing::WriteBackNotingFiles files(&environment);
  auto stream = files.CreateFile("/m/long", false, false, false);
  const std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kStretch / 3 + 7), 1);
  const auto chunk_size = static_cast<std::int32_t>(chunk.size());
  stream->WriteBuffer(chunk.data(), 100);
  TKVNWriteBehind behind(*stream);
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(chunk_size, stream->WriteBuffer(chunk.data(), chunk_size));
    behind.Wrote();
  }
  // 100 + 7 chunks: a stretch is reached after the third chunk and again after the sixth.
  using Started = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ((Started{{100, 3 * chunk_size}, {100 + 3 * chunk_size, 3 * chunk_size}}),
            files.Started);

  files.Started.clear();
  stream->SetPosition(50);
  behind.Wrote();  // moved back: counting starts again at 50
  for (int i = 0; i < 3; ++i) {
    stream->WriteBuffer(chunk.data(), chunk_size);
    behind.Wrote();
  }
  EXPECT_EQ((Started{{50, 3 * chunk_size}}), files.Started);

  // A stream that is no file has nothing to start.
  TKVNMemoryStream memory;
  TKVNWriteBehind in_memory(memory);
  for (int i = 0; i < 4; ++i) {
    memory.WriteBuffer(chunk.data(), chunk_size);
    in_memory.Wrote();
  }
  EXPECT_EQ(1u, files.Started.size());
}

}  // namespace
}  // namespace kvn
