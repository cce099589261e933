// The rows file: row blocks on disk, the free list, versions and update counters, the walk in
// physical order, verification and repair of damaged files, and row locks between openers.
#include "dbengine/storage/rows_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/numeric_routines.h"
#include "platform/sys/large_memory.h"
#include "tests/dbengine/storage/rows_test_support.h"
#include "tests/dbengine/storage/storage_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kName = 1;
constexpr std::int32_t kSeq = 2;
constexpr std::int32_t kDoc = 3;

// The table of these tests: an ID, a name, an identity column from 100 and a BLOB.
void DefineItems(RowsDefinition& table) {
  table.Layout.Add("__RowID", kTypeInteger, 0, 0);
  table.Layout.Add("Name", kTypeCharacter, kSubTypeVarying, 20);
  table.Layout.Add("Seq", kTypeInteger, 0, 0);
  table.Layout.Add("Doc", kTypeLargeObject, kSubTypeClob, 0);
  table.Rules[kSeq] = {true, 100, 1, -1, false};
}

class RowsFile : public StorageTest {
 protected:
  RowsFile() { DefineItems(table_); }
  ~RowsFile() override {
    incoming_.reset();
    navigator_.reset();
    if (rows_) Close(table_, rows_);
  }

  void OpenRows() {
    rows_ = Open<TKVNRowsetManager>(table_);
    navigator_ = std::make_unique<TKVNRowsetNavigator>(rows_.get());
    scratch_ = rows_->CreateRow();
    incoming_ = std::make_unique<TKVNRowsetRowValues>(&table_);
    incoming_->BindRow(scratch_.get());
  }
  void CloseRows() {
    incoming_.reset();
    navigator_.reset();
    Close(table_, rows_);
  }
  void Reopen() {
    CloseRows();
    OpenRows();
  }
  // The rows file closed and its file removed, for a test that writes one file after another.
  void CloseAndRemoveRows() {
    const std::string name = rows_->GetFileName();
    CloseRows();
    std::remove(name.c_str());
  }
  // The incoming values of a row; an id of 0 takes the next one.
  TKVNRowsetRowValues& Values(const std::string& name, std::int32_t id = 0) {
    incoming_->SetAllNull();
    incoming_->Value(0)->SetAsInteger(id != 0 ? id : rows_->NextRowID());
    incoming_->Value(kName)->SetAsString(name);
    incoming_->Value(kSeq)->SetAsInteger(rows_->NextIdentityValue(kSeq));
    return *incoming_;
  }
  std::int32_t Insert(const std::string& name, std::int32_t id = 0) {
    std::int32_t number = 0;
    std::int32_t counter = 0;
    navigator_->InsertRow(rows_->NextVersion(), Values(name, id), number, counter);
    EXPECT_EQ(1, counter);
    return number;
  }
  std::int32_t Delete(std::int32_t number) {
    std::int32_t counter = 0;
    navigator_->DeleteRow(number, counter);
    return counter;
  }
  struct Seen {
    std::uint8_t State;
    std::int32_t Link, Version, Counter, ID;
    std::string Name;
  };
  Seen RowAt(std::int32_t n) {
    TKVNRowsetRow* row = rows_->GetRow(n);
    TKVNRowsetRowValues values(&table_);
    values.BindRow(row);
    Seen seen{row->GetState(),         row->GetLink(),
              row->GetVersion(),       row->GetUpdateCounter(),
              row->GetRowID(),         values.Value(kName)->AsString()};
    rows_->ReleaseRow(row);
    return seen;
  }
  // The free list from its head, at most limit long.
  std::vector<std::int32_t> FreeList(std::int32_t limit = 20) {
    std::vector<std::int32_t> list;
    for (std::int32_t n = rows_->GetFreeListHead(); n != 0 && limit-- > 0; n = RowAt(n).Link)
      list.push_back(n);
    return list;
  }
  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    bool refreshed = false;
    for (bool on = navigator_->First(refreshed); on; on = navigator_->Next(refreshed))
      names.push_back(std::to_string(navigator_->GetCurrentRow()) + ":" +
                      navigator_->CurrentValues().Value(kName)->AsString());
    return names;
  }
  std::int64_t BlockOffset(std::int32_t n) const {
    return kRowsDataStart + std::int64_t{n - 1} * table_.Layout.RowSize();
  }
  // A verification holds the table exclusively: its block misses look for no other writer,
  // so the header it mends in memory is not read back from the disk.
  std::vector<std::string> Verify(bool repair, bool& errors) {
    table_.session.Messages.clear();
    errors = false;
    Forget(table_, rows_.get());
    EXPECT_TRUE(rows_->Verify(errors, repair));
    table_.Files.push_back(rows_.get());
    return table_.session.Messages;
  }

  RowsTable table_{files_, folder_.Path()};
  std::unique_ptr<TKVNRowsetManager> rows_;
  std::unique_ptr<TKVNRowsetNavigator> navigator_;
  std::unique_ptr<TKVNRowsetRow> scratch_;
  std::unique_ptr<TKVNRowsetRowValues> incoming_;
};

TEST_F(RowsFile, HeaderAndBlocksHaveTheirOnDiskLayout) {
  table_.BufferBytes = 4096;
  OpenRows();
  EXPECT_EQ(folder_.File("Items.KVNTbl"), rows_->GetFileName());
  EXPECT_EQ(96, rows_->GetHeaderSize());  // 75 + 4 x 4 columns, rounded up to 8
  EXPECT_EQ(256, rows_->GetBucketCount());  // 4096 / row size is below the minimum
  // The counter holds the last value issued: one step before the seed, the first value.
  EXPECT_EQ(99, rows_->GetIdentityCounter(kSeq));
  Insert("alpha");
  Insert("beta", 40);
  rows_->WriteHeader(true);

  const std::vector<std::uint8_t> bytes = FileBytes(rows_->GetFileName());
  ASSERT_EQ(static_cast<std::size_t>(BlockOffset(3)), bytes.size());
  EXPECT_EQ(2, Int32At(bytes, 54));                  // row count
  EXPECT_EQ(40, Int32At(bytes, 58));                 // last row ID
  EXPECT_EQ(2, Int32At(bytes, 62));                  // last version
  EXPECT_EQ(101, Int32At(bytes, 75 + 4 * kSeq));     // identity counter of Seq
  const std::size_t second = static_cast<std::size_t>(BlockOffset(2));
  EXPECT_EQ(0, Int32At(bytes, second));              // link
  EXPECT_EQ(kRowLive, bytes[second + 4]);            // state
  EXPECT_EQ(2, Int32At(bytes, second + 5));          // version
  EXPECT_EQ(1, Int32At(bytes, second + 9));          // update counter
  EXPECT_EQ(1, bytes[second + 17]);                  // "__RowID" has a value
  EXPECT_EQ(40, Int32At(bytes, second + 18));

  Reopen();
  EXPECT_EQ(2, rows_->GetRowCount());
  EXPECT_EQ(40, rows_->GetLastRowID());
  EXPECT_EQ(2, rows_->GetLastVersion());
  EXPECT_EQ(101, rows_->GetIdentityCounter(kSeq));
  EXPECT_EQ(102, rows_->NextIdentityValue(kSeq));
  EXPECT_EQ("beta", RowAt(2).Name);
}

// The header's size is worked out once per open: a file made after the layout gained columns
// has the larger header, and the next open reads and compares it at that size.
TEST_F(RowsFile, EachOpenSizesTheHeaderForTheLayoutOfThatOpen) {
  OpenRows();
  EXPECT_EQ(96, rows_->GetHeaderSize());
  const std::string name = rows_->GetFileName();
  rows_->CloseFile();
  std::remove(name.c_str());
  table_.Layout.Add("Extra", kTypeInteger, 0, 0);
  table_.Layout.Add("Spare", kTypeInteger, 0, 0);
  table_.Rules[5] = {true, 7, 1, -1, false};

  rows_->OpenFile();
  EXPECT_EQ(104, rows_->GetHeaderSize());  // 75 + 4 x 6 columns, rounded up to 8
  rows_->CloseFile();
  EXPECT_EQ(6, Int32At(FileBytes(name), 75 + 4 * 5));
  rows_->OpenFile();
  EXPECT_EQ(104, rows_->GetHeaderSize());
  EXPECT_EQ(6, rows_->GetIdentityCounter(5));
  EXPECT_TRUE(rows_->HeaderUnchangedOnDisk());
}

// The row block size is taken once per open, as the header size is: a block made after the
// layout grew between two opens of the same file object has the new size, in the cache and in
// the file.
TEST_F(RowsFile, EachOpenTakesTheRowSizeOfThatOpen) {
  OpenRows();
  const std::int32_t before = table_.Layout.RowSize();
  EXPECT_EQ(before, rows_->GetBlockSize());
  Insert("alpha");
  const std::string name = rows_->GetFileName();
  rows_->CloseFile();
  std::remove(name.c_str());
  table_.Layout.Add("Extra", kTypeCharacter, kSubTypeVarying, 40);
  const std::int32_t after = table_.Layout.RowSize();
  ASSERT_GT(after, before);

  rows_->OpenFile();
  EXPECT_EQ(after, rows_->GetBlockSize());
  TKVNRowsetRow* row = rows_->AllocateRow();
  EXPECT_EQ(1, row->GetNumber());
  EXPECT_EQ(after, row->Bytes().GetSize());
  row->MarkChanged();
  rows_->ReleaseRow(row);
  rows_->WriteHeader(false);
  EXPECT_EQ(static_cast<std::size_t>(rows_->GetDataStart() + after), FileBytes(name).size());
}

TEST_F(RowsFile, DeletedBlocksAreReusedLastFreedFirstWithFreshCounters) {
  OpenRows();
  for (const char* name : {"a", "b", "c", "d"}) Insert(name);

  std::int32_t counter = 0;
  navigator_->UpdateRow(Values("b2", RowAt(2).ID), 2, counter);
  navigator_->UpdateRow(Values("b3", RowAt(2).ID), 2, counter);
  EXPECT_EQ(3, counter);
  EXPECT_EQ(2, RowAt(2).Version);  // updates keep the version
  EXPECT_EQ("b3", RowAt(2).Name);

  EXPECT_EQ(4, Delete(2));  // the delete counts as a change too
  EXPECT_EQ(2, Delete(4));
  EXPECT_EQ(2, rows_->GetRowCount());
  EXPECT_EQ((std::vector<std::int32_t>{4, 2}), FreeList());
  EXPECT_EQ(kRowDeleted, RowAt(2).State);
  EXPECT_EQ("b3", RowAt(2).Name);  // the bytes stay until the block is reused

  EXPECT_EQ(4, Insert("e"));
  EXPECT_EQ(2, Insert("f"));
  EXPECT_EQ(5, Insert("g"));  // the free list is empty: a new block at the end
  const Seen reused = RowAt(2);
  EXPECT_EQ(kRowLive, reused.State);
  EXPECT_EQ(6, reused.Version);
  EXPECT_EQ(1, reused.Counter);
  EXPECT_EQ("f", reused.Name);
  EXPECT_EQ(0, rows_->GetFreeListHead());
  EXPECT_EQ(5, rows_->GetRowCount());
  EXPECT_EQ(5, rows_->GetBlockCount());

  // Deleting the only row of a table leaves block 1 alone on the list.
  for (std::int32_t n = 5; n >= 1; --n) Delete(n);
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5}), FreeList());
  rows_->WriteHeader(true);
  Reopen();
  EXPECT_EQ(0, rows_->GetRowCount());
  EXPECT_EQ(1, Insert("h"));
}

// A new file's counter makes the seed the first value issued; a seed of 0, what a column
// without START WITH holds, begins at the increment.
TEST_F(RowsFile, ANewFilesIdentityIssuesItsSeedFirst) {
  struct Case {
    std::int32_t seed;
    std::int32_t increment;
    std::int32_t first;
    std::int32_t second;
  };
  const Case cases[] = {{100, 1, 100, 101}, {1, 1, 1, 2},    {0, 1, 1, 2},
                        {0, 5, 5, 10},      {10, -2, 10, 8}, {-3, 2, -3, -1},
                        {kMaxCounter, 1, kMaxCounter, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed << ", increment " << c.increment);
    table_.Rules[kSeq] = {true, c.seed, c.increment, -1, false};
    OpenRows();
    EXPECT_EQ(c.first, rows_->NextIdentityValue(kSeq));
    EXPECT_EQ(c.second, rows_->NextIdentityValue(kSeq));
    CloseAndRemoveRows();
  }
}

TEST_F(RowsFile, CountersFollowExplicitIDsIdentityValuesAndWrapAtTheTop) {
  OpenRows();
  Insert("a", 50);
  EXPECT_EQ(50, rows_->GetLastRowID());
  Insert("b", 7);  // a smaller ID leaves the counter
  EXPECT_EQ(50, rows_->GetLastRowID());

  // An identity value given above the counter raises it.
  TKVNRowsetRowValues& values = Values("c");
  values.Value(kSeq)->SetAsInteger(500);
  std::int32_t number = 0;
  std::int32_t counter = 0;
  navigator_->InsertRow(rows_->NextVersion(), values, number, counter);
  EXPECT_EQ(500, rows_->GetIdentityCounter(kSeq));
  EXPECT_EQ(501, rows_->NextIdentityValue(kSeq));

  rows_->SetIdentityCounter(kSeq, kMaxCounter);
  EXPECT_EQ(1, rows_->NextIdentityValue(kSeq));
  table_.Rules[kSeq].Increment = 5;
  rows_->SetIdentityCounter(kSeq, kMaxCounter - 2);
  EXPECT_EQ(5, rows_->NextIdentityValue(kSeq));  // never past the top into negatives
  rows_->SetLastRowID(kMaxCounter);
  EXPECT_EQ(1, rows_->NextRowID());
  rows_->SetLastVersion(kMaxCounter);
  EXPECT_EQ(1, rows_->NextVersion());

  // A row's update counter restarts at 1 past the top as well, and from there counts on.
  {
    TKVNPinnedRow row(*rows_, rows_->GetRow(1));
    row->SetUpdateCounter(kMaxCounter - 1);
  }
  for (const std::int32_t expected : {kMaxCounter, 1, 2}) {
    navigator_->UpdateRow(Values("a", 50), 1, counter);
    EXPECT_EQ(expected, counter);
    EXPECT_EQ(expected, RowAt(1).Counter);
  }
}

TEST_F(RowsFile, EmptyingTheFileKeepsTheLastVersion) {
  OpenRows();
  Insert("a");
  Insert("b");
  rows_->ResetFile();
  rows_->WriteHeader(true);
  EXPECT_EQ(0, rows_->GetBlockCount());
  EXPECT_EQ(0, rows_->GetRowCount());
  EXPECT_EQ(2, rows_->GetLastVersion());
  EXPECT_EQ(static_cast<std::size_t>(kRowsDataStart), FileBytes(rows_->GetFileName()).size());
  EXPECT_EQ(1, Insert("c"));
  EXPECT_EQ(3, RowAt(1).Version);
}

// A file manager whose largest rows file the test sets.
class SizedRowFiles : public TKVNOSFileManager {
 public:
  using TKVNOSFileManager::TKVNOSFileManager;
  std::int64_t MaxRowFileSize() const override { return Most; }
  std::int64_t Most = 0;
};

// A new block that would end past the largest rows file is refused as the file being full,
// and taken once the limit allows it; a file opened again weighs its blocks against the limit
// it finds then.
TEST_F(RowsFile, ANewBlockPastTheLargestRowsFileIsRefusedAsTheFileBeingFull) {
  SizedRowFiles files(&environment_);
  RowsTable table(files, folder_.Path());
  DefineItems(table);
  table.Identities = false;
  const std::int64_t block = table.Layout.RowSize();
  auto blocks = [&](std::int64_t n) { return kRowsDataStart + n * block; };
  std::unique_ptr<TKVNRowsetManager> rows = Open<TKVNRowsetManager>(table);
  // The row number inserted, or 0 when the file is full.
  auto insert = [&]() -> std::int32_t {
    std::unique_ptr<TKVNRowsetRow> scratch = rows->CreateRow();
    TKVNRowsetRowValues values(&table);
    values.BindRow(scratch.get());
    values.SetAllNull();
    values.Value(0)->SetAsInteger(rows->NextRowID());
    TKVNRowsetNavigator navigator(rows.get());
    std::int32_t number = 0;
    std::int32_t counter = 0;
    try {
      navigator.InsertRow(rows->NextVersion(), values, number, counter);
    } catch (const EKVNException& error) {
      EXPECT_EQ(407, error.ErrorCode());
      return 0;
    }
    return number;
  };

  files.Most = blocks(3) + block / 2;
  EXPECT_EQ(1, insert());
  EXPECT_EQ(2, insert());
  EXPECT_EQ(3, insert());
  EXPECT_EQ(0, insert());
  EXPECT_EQ(3, rows->GetBlockCount());
  files.Most = blocks(5);
  EXPECT_EQ(4, insert());
  rows->WriteHeader(true);

  // Opened again under a lower limit, the fifth block no longer fits.
  rows->CloseFile();
  files.Most = blocks(4);
  rows->OpenFile();
  EXPECT_EQ(4, rows->GetBlockCount());
  EXPECT_EQ(0, insert());
  rows->CloseFile();
  files.Most = blocks(6);
  rows->OpenFile();
  EXPECT_EQ(5, insert());
  EXPECT_EQ(6, insert());
  EXPECT_EQ(0, insert());
  Close(table, rows);
}

TEST_F(RowsFile, AReusedBlockLetsGoOfTheDeletedRowsChainAndWritesItsOwn) {
  OpenRows();
  TKVNRowsetRowValues& values = Values("with text");
  values.Value(kDoc)->SetAsString("first document");
  std::int32_t number = 0;
  std::int32_t counter = 0;
  navigator_->InsertRow(rows_->NextVersion(), values, number, counter);
  ASSERT_EQ(1u, table_.Blobs.size());
  EXPECT_EQ(1, table_.Blobs.at(1).first);  // owned by version 1
  Delete(number);

  TKVNRowsetRowValues& next = Values("again");
  next.Value(kDoc)->SetAsString("second");
  navigator_->InsertRow(rows_->NextVersion(), next, number, counter);
  // The old chain is only let go (it is freed once the new row is written), and the new
  // row's value goes to a chain of its own.
  ASSERT_EQ(2u, table_.Blobs.size());
  EXPECT_EQ("first document", table_.Blobs.at(1).second);
  EXPECT_EQ(2, table_.Blobs.at(2).first);
  EXPECT_EQ("second", table_.Blobs.at(2).second);
  EXPECT_EQ((std::vector<std::pair<std::int32_t, std::int32_t>>{{kAnyBlobOwner, 1}}),
            table_.Released);

  bool refreshed = false;
  ASSERT_TRUE(navigator_->SetToRow(number, refreshed));
  EXPECT_EQ("second", navigator_->CurrentValues().Value(kDoc)->AsString());
}

// With no identity counter to raise, a row goes into a new block as a copy of its bytes. The
// file is the one the general insert writes through the write values: blocks, BLOB owners and
// header counters alike, with a freed block reused on the general way in both.
TEST_F(RowsFile, RowsCopiedIntoNewBlocksMakeTheFileTheGeneralInsertMakes) {
  struct Written {
    std::vector<std::uint8_t> Blocks;
    std::map<std::int32_t, std::pair<std::int32_t, std::string>> Blobs;
    std::vector<std::int32_t> Header;  // row count, last row ID, last version, identity counter
    std::vector<std::string> Rows;
  };
  auto write = [&](bool identities) {
    table_.Identities = identities;
    table_.Blobs.clear();
    table_.NextBlob = 1;
    OpenRows();
    Insert("alpha");
    Insert("beta", 40);
    TKVNRowsetRowValues& values = Values("gamma");
    values.Value(kDoc)->SetAsString("a document");
    std::int32_t number = 0;
    std::int32_t counter = 0;
    navigator_->InsertRow(rows_->NextVersion(), values, number, counter);
    Delete(1);
    Insert("delta");  // into the freed block
    Insert("epsilon");
    rows_->WriteHeader(true);
    const std::string name = rows_->GetFileName();
    const std::vector<std::uint8_t> bytes = FileBytes(name);
    Written written{{bytes.begin() + kRowsDataStart, bytes.end()},
                    table_.Blobs,
                    {rows_->GetRowCount(), rows_->GetLastRowID(), rows_->GetLastVersion(),
                     rows_->GetIdentityCounter(kSeq)},
                    Walk()};
    CloseAndRemoveRows();
    return written;
  };
  const Written general = write(true);
  const Written copied = write(false);
  EXPECT_EQ((std::vector<std::string>{"1:delta", "2:beta", "3:gamma", "4:epsilon"}), copied.Rows);
  EXPECT_EQ(general.Rows, copied.Rows);
  EXPECT_EQ(general.Header, copied.Header);
  EXPECT_EQ(general.Blobs, copied.Blobs);
  ASSERT_EQ(1u, copied.Blobs.size());
  EXPECT_EQ(3, copied.Blobs.begin()->second.first);  // owned by the version that wrote it
  EXPECT_EQ(general.Blocks, copied.Blocks);
}

// A whole row written into a block the cache makes for it is taken into the buffer as it is
// made, in place of the zeros the row copy would write over: the block must come out as the
// copy into a zeroed buffer makes it (InsertRow's way), in the cache and on disk, whatever the
// size of the bytes the row comes from. Only the bytes past the row header are the row's;
// past its end the block stays zeroed, and a longer row stops at the block's end.
TEST_F(RowsFile, AWholeRowInANewlyMadeBlockIsTheRowTheCopyMakes) {
  RowsTable table(files_, folder_.Path());
  table.Layout.Add("__RowID", kTypeInteger, 0, 0);
  table.Layout.Add("Name", kTypeCharacter, kSubTypeVarying, 40);
  table.Identities = false;
  struct Case {
    const char* Name;
    std::int32_t Extra;  // the row's bytes against the block's size
  };
  const std::int32_t block = table.Layout.RowSize();
  const Case cases[] = {
      {"as long as the block", 0},
      {"shorter than the block", -9},
      {"one byte past the header", kRowHeaderSize + 1 - block},
      {"within the header", kRowHeaderSize - 5 - block},
      {"longer than the block", 16},
  };
  std::unique_ptr<TKVNRowsetManager> rows = Open<TKVNRowsetManager>(table);
  TKVNRowsetNavigator navigator(rows.get());
  std::vector<std::uint8_t> expected_file;
  for (const Case& c : cases) {
    const std::int32_t size = block + c.Extra;
    std::unique_ptr<TKVNRowsetRow> source =
        TKVNTableFileBuffer::MakeWithBytes<TKVNRowsetRow>(rows.get(), size);
    for (std::int32_t i = 0; i < size; ++i)
      source->Data()[i] = static_cast<std::uint8_t>(0x41 + i % 50);
    TKVNRowsetRowValues values(&table);
    values.BindRow(source.get());
    const std::int32_t version = rows->NextVersion();
    std::int32_t whole = 0;
    std::int32_t copied = 0;
    std::int32_t counter = 0;
    navigator.InsertWholeRow(version, values, whole, counter);
    EXPECT_EQ(1, counter) << c.Name;
    navigator.InsertRow(version, values, copied, counter);
    EXPECT_EQ(1, counter) << c.Name;
    TKVNTableFileBuffer* made = rows->FindCached(whole);
    TKVNTableFileBuffer* general = rows->FindCached(copied);
    ASSERT_NE(nullptr, made);
    ASSERT_NE(nullptr, general);
    const auto bytes = [](TKVNTableFileBuffer* buffer) {
      return std::vector<std::uint8_t>(buffer->Data(), buffer->Data() + buffer->Bytes().GetSize());
    };
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(block), 0);
    for (std::int32_t i = kRowHeaderSize; i < std::min(size, block); ++i)
      expected[static_cast<std::size_t>(i)] = source->Data()[i];
    EXPECT_EQ(expected, bytes(made)) << c.Name;
    EXPECT_EQ(bytes(general), bytes(made)) << c.Name;
    const auto fields = [](TKVNTableFileBuffer* buffer) {
      const auto& row = static_cast<TKVNRowsetRow&>(*buffer);
      return std::vector<std::int32_t>{row.GetState(), row.GetVersion(), row.GetUpdateCounter(),
                                       row.GetReserved(), row.GetLink()};
    };
    EXPECT_EQ(fields(general), fields(made)) << c.Name;
    EXPECT_TRUE(made->GetChanged() && made->GetQueued()) << c.Name;
    expected_file.insert(expected_file.end(), expected.begin(), expected.end());
    expected_file.insert(expected_file.end(), expected.begin(), expected.end());
    for (std::size_t at = expected_file.size() - 2 * expected.size(); at < expected_file.size();
         at += expected.size()) {
      expected_file[at + 4] = kRowLive;
      for (std::size_t k = 0; k < 4; ++k)
        expected_file[at + 5 + k] = static_cast<std::uint8_t>(version >> (8 * k));
      expected_file[at + 9] = 1;
    }
  }
  EXPECT_EQ(10, rows->GetRowCount());
  rows->WriteHeader(true);
  const std::vector<std::uint8_t> file = FileBytes(rows->GetFileName());
  EXPECT_EQ(expected_file, std::vector<std::uint8_t>(file.begin() + kRowsDataStart, file.end()));
  Close(table, rows);
}

// A new block refused because the file is full leaves no row behind: the next buffer made for
// the cache is zeroed, not filled with the refused row's bytes.
TEST_F(RowsFile, AWholeRowRefusedForAFullFileLeavesTheNextBlockZeroed) {
  SizedRowFiles files(&environment_);
  RowsTable table(files, folder_.Path());
  DefineItems(table);
  table.Identities = false;
  std::unique_ptr<TKVNRowsetManager> rows = Open<TKVNRowsetManager>(table);
  files.Most = kRowsDataStart + table.Layout.RowSize() / 2;
  std::unique_ptr<TKVNRowsetRow> source = rows->CreateRow();
  std::memset(source->Data(), 0x5A, static_cast<std::size_t>(source->Bytes().GetSize()));
  TKVNRowsetRowValues values(&table);
  values.BindRow(source.get());
  TKVNRowsetNavigator navigator(rows.get());
  std::int32_t number = 0;
  std::int32_t counter = 0;
  try {
    navigator.InsertWholeRow(rows->NextVersion(), values, number, counter);
    ADD_FAILURE() << "the row was taken";
  } catch (const EKVNException& error) {
    EXPECT_EQ(407, error.ErrorCode());
  }
  EXPECT_EQ(0, rows->GetBlockCount());
  std::unique_ptr<TKVNTableFileBuffer> made = rows->CreateResetBuffer();
  EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::size_t>(made->Bytes().GetSize()), 0),
            std::vector<std::uint8_t>(made->Data(), made->Data() + made->Bytes().GetSize()));
  made.reset();
  Close(table, rows);
}

// A row block's buffer is made with the row's bytes in its own allocation, or taken over
// from a block the cache let go of, or from a freed row. Whichever buffer a row lands in, it
// holds that row alone: long and short names in turn would leave a longer row's tail in a
// reused buffer, and the file and the walk would differ from those of a cache that never
// let a buffer go.
TEST_F(RowsFile, RowsInFreshOrReusedBlockBuffersMakeTheSameFile) {
  struct Case {
    const char* Name;
    bool Identities;           // false: rows are copied into new blocks whole
    std::int32_t BufferBytes;  // 0: the smallest cache, which evicts once flushed
    std::int32_t FlushEvery;   // rows between header writes (0: only at the end)
    std::int32_t Rows;         // rows inserted, every seventh deleting the one of three before
  };
  // A cache that takes 29,400 rows without a flush makes its later buffers in runs of large
  // pages, whose pieces come zeroed; a small one that is flushed never does.
  const Case cases[] = {
      {"fresh buffers, copied rows", false, 1 << 20, 0, 700},
      {"reused buffers, copied rows", false, 0, 25, 700},
      {"fresh buffers, general insert", true, 1 << 20, 0, 700},
      {"reused buffers, general insert", true, 0, 25, 700},
      {"fresh buffers in large runs, copied rows", false, 1 << 24, 0, 29400},
      {"reused buffers of a small cache, copied rows", false, 1 << 16, 245, 29400},
      {"fresh buffers in large runs, general insert", true, 1 << 24, 0, 29400},
  };
  struct Written {
    std::vector<std::uint8_t> Blocks;
    std::vector<std::string> Rows;
  };
  auto write = [&](const Case& c) {
    table_.Identities = c.Identities;
    table_.BufferBytes = c.BufferBytes;
    OpenRows();
    std::vector<std::int32_t> numbers;
    for (std::int32_t i = 1; i <= c.Rows; ++i) {
      numbers.push_back(Insert(i % 2 != 0 ? "a name of twenty ch" : std::to_string(i)));
      if (i % 7 == 0) Delete(numbers[static_cast<std::size_t>(i - 4)]);  // the row of i - 3
      if (c.FlushEvery > 0 && i % c.FlushEvery == 0) rows_->WriteHeader(true);
    }
    EXPECT_EQ(c.Rows - c.Rows / 7, rows_->GetRowCount()) << c.Name;
    if (c.BufferBytes == 0) {
      EXPECT_LE(rows_->GetCachedBlockCount(), kRowsMinCacheBlocks) << c.Name;
    }
    const std::vector<std::string> walked = Walk();
    rows_->WriteHeader(true);
    const std::string name = rows_->GetFileName();
    const std::vector<std::uint8_t> bytes = FileBytes(name);
    CloseAndRemoveRows();
    return Written{{bytes.begin() + kRowsDataStart, bytes.end()}, walked};
  };
  std::map<std::int32_t, Written> references;  // the first case's of each row count
  for (const Case& c : cases) {
    const Written written = write(c);
    const auto [reference, first] = references.emplace(c.Rows, written);
    if (first) {
      // The row deleted last stays on the free list.
      ASSERT_EQ(static_cast<std::size_t>(c.Rows - c.Rows / 7 + 1), written.Rows.size());
      EXPECT_EQ("2:2", written.Rows[1]);
      continue;
    }
    EXPECT_EQ(reference->second.Rows, written.Rows) << c.Name;
    EXPECT_EQ(reference->second.Blocks, written.Blocks) << c.Name;
  }
}

// A flush writes the rows file's blocks through the file's own loop over its rows; each block
// it writes must come out as the block's general WriteTo writes it: the same bytes, header
// fields included (live, deleted and linked, updated rows), and the block left written and
// off the dirty list with its bytes at the same position.
TEST_F(RowsFile, TheRowsLoopWritesEachBlockAsTheGeneralWriteDoes) {
  struct Written {
    std::vector<std::uint8_t> Image;
    std::vector<std::string> After;  // per block: changed, queued, position of the bytes
  };
  const auto write = [&](bool general) {
    OpenRows();
    std::vector<std::int32_t> numbers;
    for (std::int32_t i = 1; i <= 12; ++i)
      numbers.push_back(Insert(i % 3 == 0 ? "twenty characters ok" : std::to_string(i)));
    Delete(numbers[3]);
    Delete(numbers[7]);  // its link names the row deleted before it
    std::int32_t counter = 0;
    navigator_->UpdateRow(Values("changed", numbers[5]), numbers[5], counter);
    std::vector<TKVNTableFileBuffer*> blocks;
    for (const std::int32_t n : numbers) {
      TKVNTableFileBuffer* block = rows_->FindCached(n);
      EXPECT_NE(nullptr, block);
      EXPECT_TRUE(block->GetChanged() && block->GetQueued()) << n;
      blocks.push_back(block);
    }
    const std::int32_t size = rows_->GetBlockSize();
    Written written;
    written.Image.assign(blocks.size() * static_cast<std::size_t>(size), 0xEE);
    if (general)
      rows_->TKVNTableFileManager::WriteBlocksTo(blocks.data(), blocks.size(),
                                                 written.Image.data(), size);
    else
      rows_->WriteBlocksTo(blocks.data(), blocks.size(), written.Image.data(), size);
    for (TKVNTableFileBuffer* block : blocks)
      written.After.push_back(std::to_string(block->GetChanged()) + "," +
                              std::to_string(block->GetQueued()) + "," +
                              std::to_string(block->Bytes().GetPosition()));
    CloseAndRemoveRows();
    return written;
  };
  const Written general = write(true);
  const Written rows = write(false);
  EXPECT_EQ(general.Image, rows.Image);
  EXPECT_EQ(general.After, rows.After);
  const std::size_t size = general.Image.size() / 12;
  // The image is the rows' own: the eighth row is deleted and names the fourth.
  EXPECT_EQ(kRowDeleted, general.Image[7 * size + 4]);
  EXPECT_EQ(4, Int32At(general.Image, 7 * size));
  EXPECT_EQ(2, Int32At(general.Image, 5 * size + 9));  // the updated row's counter
  EXPECT_EQ("0,0,17", general.After[0]);
}

// A row buffer for a block about to be cached is made with the fields Reset would leave, without
// the call: it must come out as the general way makes it (a buffer made, then reset), field for
// field and byte for byte, and a row inserted into it keeps its header fields when it is read
// back from the cache before any write, where fields taken as unparsed would be read again
// from bytes that do not hold them yet.
TEST_F(RowsFile, ARowMadeForTheCacheIsTheRowMadeAndResetTheGeneralWay) {
  OpenRows();
  const auto fields = [](TKVNTableFileBuffer& buffer) {
    auto& row = static_cast<TKVNRowsetRow&>(buffer);
    std::string seen = std::to_string(row.GetState()) + "," + std::to_string(row.GetVersion()) +
                       "," + std::to_string(row.GetUpdateCounter()) + "," +
                       std::to_string(row.GetReserved()) + "," + std::to_string(row.GetLink()) +
                       "," + std::to_string(row.GetNumber()) + "," +
                       std::to_string(row.GetChanged()) + "," + std::to_string(row.GetQueued()) +
                       "," + std::to_string(row.GetPinCount()) + ",";
    seen.append(reinterpret_cast<const char*>(row.Data()),
                static_cast<std::size_t>(row.Bytes().GetSize()));
    return seen;
  };
  // Rows made before and after others were inserted and freed, from fresh runs and later ones.
  for (std::int32_t round = 0; round < 3; ++round) {
    std::unique_ptr<TKVNTableFileBuffer> general = rows_->TKVNTableFileManager::CreateResetBuffer();
    std::unique_ptr<TKVNTableFileBuffer> made = rows_->CreateResetBuffer();
    ASSERT_EQ(rows_->GetBlockSize(), made->Bytes().GetSize());
    EXPECT_EQ(fields(*general), fields(*made)) << round;
    EXPECT_EQ(std::string(static_cast<std::size_t>(rows_->GetBlockSize()), '\0'),
              fields(*made).substr(fields(*made).size() -
                                   static_cast<std::size_t>(rows_->GetBlockSize())));
    for (std::int32_t i = 0; i < 40; ++i) Insert("row " + std::to_string(i));
    Delete(3 + round);
  }
  // The first three take the freed blocks, the others new ones.
  for (std::int32_t i = 0; i < 6; ++i) {
    if (i == 3) {
      EXPECT_EQ(0, rows_->GetFreeListHead());
    }
    const std::int32_t version = rows_->GetLastVersion() + 1;
    const std::int32_t number = Insert("late " + std::to_string(i));
    const Seen seen = RowAt(number);
    EXPECT_EQ(version, seen.Version) << i;
    EXPECT_EQ(1, seen.Counter) << i;
    EXPECT_EQ(kRowLive, seen.State) << i;
    EXPECT_EQ("late " + std::to_string(i), seen.Name);
  }
}

// Buffers taken from runs: the pieces of a run lie one after another, each its own; a run goes
// with its last piece, with every other run of its maker by FreeAll, or, once its maker is
// gone, still with its last piece. The count of pieces held, which lets a cache that holds them
// all free them together, follows each of these.
TEST(BufferRuns, PiecesGoWithTheirRunOneByOneOrAllTogether) {
  constexpr std::size_t kSize = 40;
  constexpr std::size_t kStride = 48;  // kSize rounded up to the alignment new gives
  struct Piece {
    std::uint8_t* Memory;
    TKVNBufferRun* Run;
  };
  const auto take = [](TKVNBufferRuns& runs, std::size_t size, std::int32_t count) {
    Piece piece{};
    piece.Memory =
        static_cast<std::uint8_t*>(runs.Take(size, [count] { return count; }, piece.Run));
    // Every byte is the piece's own: a neighbour's would be overwritten.
    std::memset(piece.Memory, 0x11, size);
    return piece;
  };
  auto runs = std::make_unique<TKVNBufferRuns>();
  std::vector<Piece> pieces;
  for (int i = 0; i < 7; ++i) pieces.push_back(take(*runs, kSize, 3));
  EXPECT_EQ(7, runs->Held());
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const bool starts_run = i % 3 == 0;
    EXPECT_EQ(starts_run, pieces[i].Run != pieces[i - 1].Run) << i;
    if (!starts_run) {
      EXPECT_EQ(pieces[i - 1].Memory + kStride, pieces[i].Memory) << i;
    }
  }
  // Another size starts a run of its own.
  pieces.push_back(take(*runs, kSize + kStride, 3));
  EXPECT_NE(pieces[6].Run, pieces[7].Run);
  // The first run goes with its pieces, the others with FreeAll, the one carved among them.
  for (std::size_t i = 0; i < 3; ++i) TKVNBufferRuns::ReleasePiece(pieces[i].Run);
  EXPECT_EQ(5, runs->Held());
  runs->FreeAll();
  EXPECT_EQ(0, runs->Held());
  // A maker that freed all starts over; its runs outlive it until their last piece goes.
  pieces.clear();
  for (int i = 0; i < 5; ++i) pieces.push_back(take(*runs, kSize, 2));
  TKVNBufferRuns::ReleasePiece(pieces[0].Run);
  EXPECT_EQ(4, runs->Held());
  runs.reset();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::memset(pieces[i].Memory, 0x22, kSize);
    TKVNBufferRuns::ReleasePiece(pieces[i].Run);
  }
}

// A run planned at half a large page or more is made of whole large pages, with every piece
// that fits carved from it: each piece comes zeroed, and the next run starts only after the
// last of them. A smaller plan takes its memory from new, which does not zero it.
TEST(BufferRuns, ARunPlannedAtHalfALargePageOrMoreComesZeroedInWholeLargePages) {
  constexpr std::size_t kSize = 512;
  const auto planned = [](std::size_t bytes) {
    return static_cast<std::int32_t>(bytes / kSize);
  };
  struct Case {
    const char* Name;
    std::int32_t Count;  // pieces the run is planned for
    bool Large;
  };
  const Case cases[] = {
      {"a plan under half a large page", planned(pw::kLargePageBytes / 2) - 1, false},
      {"half a large page", planned(pw::kLargePageBytes / 2), true},
      {"three and a half large pages", planned(pw::kLargePageBytes * 7 / 2), true},
  };
  for (const Case& c : cases) {
    TKVNBufferRuns runs;
    TKVNBufferRun* first = nullptr;
    auto* memory = static_cast<std::uint8_t*>(runs.Take(kSize, [&] { return c.Count; }, first));
    EXPECT_EQ(c.Large, TKVNBufferRuns::Zeroed(first)) << c.Name;
    if (!c.Large) {
      TKVNBufferRuns::ReleasePiece(first);
      continue;
    }
    // Whole large pages, as many as the plan fills: the pieces run to the end of the last.
    const std::size_t pages = std::max<std::size_t>(
        static_cast<std::size_t>(c.Count) * kSize / pw::kLargePageBytes, 1);
    const auto start = reinterpret_cast<std::uintptr_t>(first);
    EXPECT_EQ(0u, start % pw::kLargePageBytes) << c.Name;
    std::vector<std::uint8_t*> pieces{memory};
    for (TKVNBufferRun* run = first; run == first;) {
      EXPECT_TRUE(std::all_of(memory, memory + kSize, [](std::uint8_t b) { return b == 0; }))
          << c.Name << " piece " << pieces.size();
      std::memset(memory, 0x5A, kSize);
      memory = static_cast<std::uint8_t*>(runs.Take(kSize, [&] { return c.Count; }, run));
      pieces.push_back(memory);
      if (run != first) TKVNBufferRuns::ReleasePiece(run);
    }
    pieces.pop_back();
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(pieces.back()) + kSize,
              start + pages * pw::kLargePageBytes)
        << c.Name;
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(pieces.back()) + 2 * kSize,
              start + pages * pw::kLargePageBytes)
        << c.Name;
    EXPECT_EQ(static_cast<std::int64_t>(pieces.size()), runs.Held()) << c.Name;
    for (std::size_t i = 0; i < pieces.size(); ++i) TKVNBufferRuns::ReleasePiece(first);
  }
}

// A cache dropped whole frees its row buffers run by run only while its runs hold nothing else:
// a row buffer the file made outside its cache keeps its memory, and its run, through the
// drops of the file's closes and past the file's end; the rows written read back whole.
TEST_F(RowsFile, ARowBufferHeldOutsideTheCacheOutlivesTheCacheDroppedWhole) {
  OpenRows();
  for (std::int32_t i = 1; i <= 5; ++i) Insert("row " + std::to_string(i));
  std::unique_ptr<TKVNTableFileBuffer> outside = rows_->CreateBuffer();
  const auto size = static_cast<std::size_t>(outside->Bytes().GetSize());
  ASSERT_GT(size, 0u);
  std::memset(outside->Data(), 0x5A, size);
  rows_->WriteHeader(true);
  Reopen();
  EXPECT_EQ("row 3", RowAt(3).Name);
  CloseRows();
  std::memset(outside->Data(), 0xA5, size);
  EXPECT_EQ(0xA5, outside->Data()[size - 1]);
  outside.reset();
}

// Cached row buffers share their memory a run at a time, and leave the cache in any order: a
// commit trims the oldest of a transaction that outgrew the cache, a rollback drops the changed
// ones from among those kept. Every row read afterwards, cached or read back, is the row
// written, and the file reopened holds them all.
TEST_F(RowsFile, RowBuffersLeavingTheCacheInAnyOrderLeaveTheOthersWhole) {
  table_.BufferBytes = 0;  // the smallest cache
  OpenRows();
  const auto name_of = [](std::int32_t i) { return "row " + std::to_string(i); };
  rows_->StartTransaction();
  for (std::int32_t i = 1; i <= 600; ++i) ASSERT_EQ(i, Insert(name_of(i)));
  EXPECT_EQ(600, rows_->GetCachedBlockCount());  // changed blocks stay until the commit
  rows_->CommitTransaction(false, true);
  ASSERT_EQ(kRowsMinCacheBlocks, rows_->GetCachedBlockCount());
  ASSERT_EQ(nullptr, rows_->FindCached(600 - kRowsMinCacheBlocks));
  ASSERT_NE(nullptr, rows_->FindCached(600 - kRowsMinCacheBlocks + 1));

  rows_->StartTransaction();
  for (std::int32_t n = 400; n <= 600; n += 3) {
    std::int32_t counter = 0;
    navigator_->UpdateRow(Values("changed", n), n, counter);
  }
  for (std::int32_t i = 601; i <= 650; ++i) Insert(name_of(i));
  rows_->RollbackTransaction();
  EXPECT_EQ(601, rows_->GetNextBlock());
  EXPECT_EQ(nullptr, rows_->FindCached(400));
  ASSERT_NE(nullptr, rows_->FindCached(401));

  for (std::int32_t n = 1; n <= 600; ++n) {
    const Seen seen = RowAt(n);
    ASSERT_EQ(name_of(n), seen.Name) << n;
    ASSERT_EQ(n, seen.ID) << n;
  }
  Reopen();
  const std::vector<std::string> walked = Walk();
  ASSERT_EQ(600u, walked.size());
  for (std::int32_t n = 1; n <= 600; ++n)
    EXPECT_EQ(std::to_string(n) + ":" + name_of(n), walked[static_cast<std::size_t>(n - 1)]);
}

TEST_F(RowsFile, TheNavigatorWalksEveryBlockInPhysicalOrder) {
  OpenRows();
  EXPECT_TRUE(Walk().empty());
  EXPECT_TRUE(navigator_->IsBOF() && navigator_->IsEOF());
  bool refreshed = false;
  EXPECT_FALSE(navigator_->Last(refreshed));
  TKVNRowsetRowValues& probe = Values("x");
  EXPECT_EQ(1, navigator_->FindRow(probe, 0, refreshed, false));

  for (const char* name : {"a", "b", "c", "d"}) Insert(name);
  Delete(3);  // the base walk accepts deleted rows too
  EXPECT_EQ((std::vector<std::string>{"1:a", "2:b", "3:c", "4:d"}), Walk());
  EXPECT_TRUE(navigator_->IsEOF());
  EXPECT_EQ(4, navigator_->GetCurrentRow());

  ASSERT_TRUE(navigator_->Last(refreshed));
  std::vector<std::int32_t> back{navigator_->GetCurrentRow()};
  while (navigator_->Prior(refreshed)) back.push_back(navigator_->GetCurrentRow());
  EXPECT_EQ((std::vector<std::int32_t>{4, 3, 2, 1}), back);
  EXPECT_TRUE(navigator_->IsBOF());
  EXPECT_FALSE(refreshed);

  struct Case {
    std::int32_t n, row;
    bool bof, eof, result;
  };
  // The first and the last row, each right after a move beyond its end, clear that end.
  for (const Case& c : {Case{-5, 1, true, false, false}, Case{1, 1, false, false, true},
                        Case{0, 1, true, false, false}, Case{2, 2, false, false, true},
                        Case{9, 4, false, true, false}, Case{4, 4, false, false, true},
                        Case{5, 4, false, true, false}, Case{1, 1, false, false, true}}) {
    EXPECT_EQ(c.result, navigator_->SetToRow(c.n, refreshed)) << c.n;
    EXPECT_EQ(c.row, navigator_->GetCurrentRow()) << c.n;
    EXPECT_EQ(c.bof, navigator_->IsBOF()) << c.n;
    EXPECT_EQ(c.eof, navigator_->IsEOF()) << c.n;
  }
}

TEST_F(RowsFile, FindRowSkipsDeletedRowsAndMatchesPartialKeys) {
  OpenRows();
  for (const char* name : {"apple", "berry", "cherry"}) Insert(name);
  const std::int32_t berry_id = RowAt(2).ID;
  Delete(2);
  Insert("blueberry");  // reuses block 2
  Insert("berry");      // block 4

  TKVNRowsetRowValues key(&table_);
  auto key_row = rows_->CreateRow();
  key.BindRow(key_row.get());
  key.SetAllNull();
  key.SetCount(2);
  key.Value(0)->SetAsInteger(0);
  bool refreshed = false;
  // Only the columns the key holds count; the ID of the deleted berry no longer matches.
  key.Value(0)->SetAsInteger(berry_id);
  key.Value(kName)->SetAsString("berry");
  EXPECT_EQ(1, navigator_->FindRow(key, 0, refreshed, false));
  EXPECT_TRUE(navigator_->IsEOF());

  key.Value(0)->SetAsInteger(RowAt(4).ID);
  EXPECT_EQ(0, navigator_->FindRow(key, 0, refreshed, false));
  EXPECT_EQ(4, navigator_->GetCurrentRow());
  key.Value(0)->SetAsInteger(RowAt(3).ID);
  key.Value(kName)->SetAsString("CHE");
  EXPECT_EQ(0, navigator_->FindRow(key, 3, refreshed, true));
  EXPECT_EQ(3, navigator_->GetCurrentRow());
  EXPECT_FALSE(navigator_->IsBOF() || navigator_->IsEOF());
}

TEST_F(RowsFile, TheCurrentRowIsCopiedAgainOnlyWhenItsBlockChanged) {
  OpenRows();
  Insert("a");
  Insert("b");
  bool refreshed = false;
  ASSERT_TRUE(navigator_->SetToRow(2, refreshed));
  EXPECT_EQ("b", navigator_->CurrentValues().Value(kName)->AsString());

  // Another row takes block 2: the navigator sees a new version and copies it.
  Delete(2);
  Insert("c");
  ASSERT_TRUE(navigator_->SetToRow(2, refreshed));
  EXPECT_EQ("c", navigator_->CurrentValues().Value(kName)->AsString());
  EXPECT_EQ(3, navigator_->CurrentRow().GetVersion());

  // Same block, version and counter: the copy is kept as it is.
  navigator_->CurrentValues().Value(kName)->SetAsString("local");
  ASSERT_TRUE(navigator_->SetToRow(2, refreshed));
  EXPECT_EQ("local", navigator_->CurrentValues().Value(kName)->AsString());
}

TEST_F(RowsFile, ClearingThePositionLeavesAFreshRowAndTheBlockUntouched) {
  OpenRows();
  Insert("a");
  Insert("b");
  bool refreshed = false;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(navigator_->SetToRow(2, refreshed));
    navigator_->CurrentValues().Value(kName)->SetAsString("local");
    navigator_->ClearPosition();
    EXPECT_EQ(0, navigator_->GetCurrentRow()) << round;
    EXPECT_EQ(0, navigator_->CurrentRow().GetVersion()) << round;
    EXPECT_EQ(0, navigator_->CurrentRow().GetUpdateCounter()) << round;
    EXPECT_EQ(0, navigator_->CurrentRow().GetLink()) << round;
    EXPECT_EQ(kRowLive, navigator_->CurrentRow().GetState()) << round;
    EXPECT_FALSE(navigator_->CurrentRow().GetChanged()) << round;
    for (std::int32_t i = 0; i <= kDoc; ++i)
      EXPECT_TRUE(navigator_->CurrentValues().Value(i)->IsNull()) << round << " " << i;
    // The local change went with the copy: the row is read again from its block.
    EXPECT_EQ("b", RowAt(2).Name) << round;
    ASSERT_TRUE(navigator_->SetToRow(2, refreshed));
    EXPECT_EQ("b", navigator_->CurrentValues().Value(kName)->AsString()) << round;
    navigator_->ClearPosition();
  }
  EXPECT_EQ((std::vector<std::string>{"1:a", "2:b"}), Walk());
}

TEST_F(RowsFile, AnotherProcessChangingTheFileMakesTheWalkStartOver) {
  OpenRows();
  Insert("a");
  Insert("b");
  rows_->WriteHeader(true);
  RowsTable other_table(files_, folder_.Path());
  DefineItems(other_table);
  auto other = Open<TKVNRowsetManager>(other_table);
  {
    TKVNRowsetNavigator writer(other.get());
    TKVNRowsetRowValues& values = Values("from elsewhere");
    std::int32_t number = 0;
    std::int32_t counter = 0;
    writer.InsertRow(other->NextVersion(), values, number, counter);
    other->WriteHeader(true);
  }
  rows_->DropCache(false);  // the next read is a miss, which asks for changes
  bool refreshed = false;
  EXPECT_FALSE(navigator_->First(refreshed));
  EXPECT_TRUE(refreshed);
  EXPECT_EQ((std::vector<std::string>{"1:a", "2:b", "3:from elsewhere"}), Walk());
  Close(other_table, other);
}

TEST_F(RowsFile, VerifyRepairsAFreeListCycleAndListsEachDeletedRowOnce) {
  OpenRows();
  for (const char* name : {"a", "b", "c", "d", "e"}) Insert(name);
  Delete(2);
  Delete(4);
  rows_->WriteHeader(true);
  // Block 2 ends the list; make it point back at block 4.
  const std::int32_t loop = 4;
  PokeBytes(rows_->GetFileName(), BlockOffset(2), &loop, 4);
  Reopen();

  bool errors = false;
  std::vector<std::string> messages = Verify(false, errors);
  EXPECT_TRUE(errors);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("Verification error for the Items table file " + rows_->GetFileName() +
                " (Recursive next row pointer (4)) - Not Fixed",
            messages[0]);
  EXPECT_EQ("Verifying the table Items - Verifying rows (structure-only)",
            table_.session.Statuses.back());

  messages = Verify(true, errors);
  EXPECT_TRUE(errors);
  EXPECT_EQ(1u, messages.size());
  EXPECT_NE(std::string::npos, messages[0].find("- Fixed"));
  rows_->WriteHeader(true);
  Reopen();
  std::vector<std::int32_t> list = FreeList();
  std::sort(list.begin(), list.end());
  EXPECT_EQ((std::vector<std::int32_t>{2, 4}), list);
  EXPECT_TRUE(Verify(false, errors).empty());
  EXPECT_FALSE(errors);
  EXPECT_EQ(4, Insert("f"));  // both freed blocks are reused
  EXPECT_EQ(2, Insert("g"));
}

TEST_F(RowsFile, VerifyFindsDamagedRowsAndCountersWithoutReadingOutsideTheFile) {
  OpenRows();
  for (const char* name : {"a", "b", "c"}) Insert(name);
  Delete(3);
  rows_->WriteHeader(true);
  const std::string name = rows_->GetFileName();
  const std::int32_t outside = 900;
  const std::int32_t negative = -3;
  const std::int32_t duplicate_id = RowAt(1).ID;
  PokeBytes(name, BlockOffset(1), &outside, 4);         // a live row pointing outside the file
  PokeBytes(name, BlockOffset(2) + 5, &negative, 4);    // version
  PokeBytes(name, BlockOffset(2) + 9, &negative, 4);    // update counter
  PokeBytes(name, BlockOffset(2) + 18, &duplicate_id, 4);
  PokeBytes(name, BlockOffset(3), &outside, 4);         // the free list leaves the file
  const std::int32_t wrong_count = 7;
  PokeBytes(name, 54, &wrong_count, 4);
  Reopen();

  bool errors = false;
  std::vector<std::string> found;
  for (const std::string& message : Verify(false, errors))
    found.push_back(message.substr(message.find('(') + 1));
  const std::string tail = ")) - Not Fixed";
  EXPECT_EQ((std::vector<std::string>{"Invalid next free row pointer (900" + tail,
                                      "Invalid next row pointer (900" + tail,
                                      "Invalid row 2 version (-3" + tail,
                                      "Invalid row 2 update counter (-3" + tail,
                                      "Invalid row 2 ID (" + std::to_string(duplicate_id) + tail,
                                      "Invalid row count (7" + tail}),
            found);

  Verify(true, errors);
  rows_->WriteHeader(true);
  Reopen();
  EXPECT_TRUE(Verify(false, errors).empty());
  EXPECT_EQ(2, rows_->GetRowCount());
  EXPECT_EQ(1, RowAt(2).Counter);
  EXPECT_NE(duplicate_id, RowAt(2).ID);
  EXPECT_EQ((std::vector<std::int32_t>{3}), FreeList());
}

TEST_F(RowsFile, DamagedPointersRaiseCorruptionInsteadOfLoopingOrOverwritingRows) {
  OpenRows();
  Insert("a");
  Insert("b");
  Delete(1);
  rows_->WriteHeader(true);
  const std::string name = rows_->GetFileName();
  // The free-list head names live row 2.
  const std::int32_t live = 2;
  PokeBytes(name, 45, &live, 4);
  Reopen();
  EXPECT_EQ("The table Items is corrupt (Invalid next free row pointer (2))",
            EngineErrorOf([&] { Insert("c"); }, 601));
  EXPECT_EQ("b", RowAt(2).Name);

  // A block count beyond the file's blocks fails at the read.
  const std::int32_t next_block = 9;
  PokeBytes(name, 45, &live, 4);
  PokeBytes(name, 49, &next_block, 4);
  Reopen();
  bool refreshed = false;
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { navigator_->SetToRow(8, refreshed); }, 601).find("Error reading rows"));
  EXPECT_EQ("The table Items is corrupt (Invalid row number specified for retrieval from cache)",
            EngineErrorOf([&] { rows_->GetRow(9); }, 601));
  std::int32_t counter = 0;
  EXPECT_EQ("The table Items is corrupt (Invalid row 1 state (1))",
            EngineErrorOf([&] { navigator_->DeleteRow(1, counter); }, 601));
}

TEST_F(RowsFile, ARepairOpensAHeaderWithANegativeBlockCountAndMendsIt) {
  OpenRows();
  Insert("a");
  rows_->WriteHeader(true);
  const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  PokeBytes(rows_->GetFileName(), 49, &lowest, 4);
  table_.Repairing = true;
  Reopen();
  EXPECT_EQ(0, rows_->GetBlockCount());
  EXPECT_TRUE(Walk().empty());
  bool errors = false;
  const std::vector<std::string> messages = Verify(true, errors);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(std::string::npos, messages[0].find("Invalid total row count (-2147483649)"));
  rows_->WriteHeader(true);
  table_.Repairing = false;
  Reopen();
  EXPECT_EQ((std::vector<std::string>{"1:a"}), Walk());
}

// ---------------------------------------------------------------------------------------------
// Row locks

class RowLocks : public RowsFile {
 protected:
  // A second opener with a file manager of its own: another open file description, as another
  // session of this process or another process has.
  std::unique_ptr<TKVNRowsetManager> OpenElsewhere(TKVNOSFileManager& files, RowsTable& table) {
    DefineItems(table);
    auto rows = std::make_unique<TKVNRowsetManager>(&table);
    rows->OpenFile();
    return rows;
  }
};

TEST_F(RowLocks, LockBytesLieBeyondTheLargestRowsFileAndBlockEveryOtherOpener) {
  OpenRows();
  Insert("a");
  rows_->WriteHeader(true);
  ASSERT_TRUE(rows_->LockRow(1));
  EXPECT_FALSE(rows_->LockRow(1));  // one holder per row, even within one opener
  EXPECT_TRUE(rows_->LockRow(2));
  TKVNFile* file = files_.FileAt(0);
  ASSERT_EQ(2, file->LockCount());
  EXPECT_EQ(files_.MaxRowFileSize() + 1, file->LockAt(0).StartOffset);
  EXPECT_EQ(1, file->LockAt(0).Length);

  TKVNOSFileManager other_files(&environment_);
  RowsTable other_table(other_files, folder_.Path());
  std::unique_ptr<TKVNRowsetManager> other = OpenElsewhere(other_files, other_table);
  EXPECT_FALSE(other->LockRow(1));
  EXPECT_TRUE(other->LockRow(3));
  EXPECT_FALSE(rows_->LockRow(3));
  // Row I/O is not blocked by any of it.
  EXPECT_EQ("a", RowAt(1).Name);
  EXPECT_TRUE(rows_->UnlockRow(1));
  EXPECT_TRUE(other->LockRow(1));
  EXPECT_FALSE(rows_->UnlockRow(5));
}

TEST_F(RowLocks, ALockHeldByAnotherProcessIsReleasedWhenItDies) {
  OpenRows();
  Insert("a");
  rows_->WriteHeader(true);
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the file anew: an inherited descriptor would share the parent's locks.
    TKVNOSFileManager child_files(&environment_);
    RowsTable child_table(child_files, folder_.Path());
    DefineItems(child_table);
    TKVNRowsetManager child_rows(&child_table);
    child_rows.OpenFile();
    const char answer = child_rows.LockRow(1) ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(1, read(ready[0], &answer, 1));
  close(ready[0]);
  EXPECT_EQ('y', answer);
  EXPECT_FALSE(rows_->LockRow(1));
  EXPECT_TRUE(rows_->LockRow(2));

  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(rows_->LockRow(1));
}

}  // namespace
}  // namespace kvn::testing
