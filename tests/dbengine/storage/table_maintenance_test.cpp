// VERIFY and REPAIR of Documents over damaged files (a partial last block, a free-list loop, an
// interrupted write, missing index keys, bad BLOB references, a missing index file): the exact
// log lines, the repair, and a clean verification afterwards with the rows intact. Then the
// copies into a work copy: OPTIMIZE in index order and ALTER's column changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/index_page.h"
#include "dbengine/storage/table_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {
namespace {

// Position of the Version index in Documents, as passed to DeleteKey and RowsWithKey. Positions
// count from 0.
constexpr std::int32_t kVersionIndex = 1;

// Bytes of a file on disk, read and written whole.
std::string ReadFile(const std::string& path) {
  // Binary mode keeps every byte as stored. A file that can't be opened gives an empty string
  // instead of an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::string& bytes) {
  // Truncation matters when the new content is shorter, as in the case that cuts the BLOB file
  // inside its last block: without it the old tail would stay.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
// Overwrites four bytes in place, lowest byte first, and never lengthens the string, so at + 3 has
// to lie inside it. 16714680 is 0x00FF0BB8 and is written as B8 0B FF 00.
void PutInt(std::string& bytes, std::size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Fixture for tests that write Documents, damage its closed files byte by byte and open them
// again. Path and MarkWriteInterrupted are public because the damage functions reach them through
// a plain TableMaintenanceTest reference, which does not give a derived test class access to
// protected members.
class TableMaintenanceTest : public TableManagerTest {
 public:
  std::string Path(const std::string& extension) {
    return folder_.Path() + "/Documents" + extension;
  }
  // The rows file's header as a write cut off leaves it.
  void MarkWriteInterrupted() {
    std::string bytes = ReadFile(Path(".KVNTbl"));
    // The marker is a single byte of the header. The row count follows directly at offset 54, so
    // writing more than one byte here would damage that too.
    bytes[53] = 1;
    WriteFile(Path(".KVNTbl"), bytes);
  }

 protected:

  // Documents with rows 1..count, row n holding _fkContents n and the CLOB "word<n>".
  void Populate(int count, const std::vector<int>& deleted = {}) {
    // Each helper uses a session of its own and closes the table before it returns, so that the
    // tests can edit the files between two opens.
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    for (int n = 1; n <= count; ++n) {
      DocumentRow row(table);
      row.Set("_fkContents", std::to_string(n)).Set("_Document", "word" + std::to_string(n));
      row.Insert();
    }
    // The order of the list matters: the row deleted last becomes the head of the free list, so
    // {1, 2} leaves 2 -> 1 -> end.
    for (int n : deleted) {
      DocumentRow row(table);
      row.Load(n).Delete(n);
    }
    session.Close(table);
  }

  // Runs the step on Documents opened exclusively for a repair; returns the log lines of the
  // step without the start and end lines, the folder written as "<folder>".
  std::vector<std::string> OnRepairOpen(const std::function<void(TKVNTableManager&)>& step) {
    TableSession session(files_, folder_.Path());
    // This has to come before Open, because a file with the write-in-progress marker is refused
    // when it is opened without it.
    session.documents->SetRepairing();
    TKVNTableManager& table = session.Open(kLockExclusive);
    step(table);
    session.Close(table);
    std::vector<std::string> lines;
    // The line is taken by value because the folder is replaced inside it; the session's own log
    // stays as it was.
    for (std::string line : session.host.session.LogMessages) {
      // rfind with position 0 tests only for a prefix. It drops the start and end lines and keeps
      // every other message, including the notice that a file was created.
      if (line.rfind("Verification of the", 0) == 0) continue;
      // Repeats until the folder no longer occurs, so a line that names it twice is handled too.
      // The folder differs between runs, and the expected lines could not be written down with it.
      for (std::size_t at; (at = line.find(folder_.Path())) != std::string::npos;)
        line.replace(at, folder_.Path().size(), "<folder>");
      lines.push_back(line);
    }
    return lines;
  }
  // VerifyTable is expected to return true even when it finds damage; what it found shows only in
  // the log lines. It returns false when the progress callback stops it, which a later test
  // covers.
  std::vector<std::string> Verify(bool repair) {
    return OnRepairOpen(
        [&](TKVNTableManager& table) { EXPECT_TRUE(table.VerifyTable(repair, false)); });
  }

  // Every live row's _fkContents and CLOB text, in row order, read through a plain open.
  std::vector<std::string> Contents() {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    std::vector<std::string> rows;
    DocumentRow row(table);
    // The block count takes in deleted rows as well, so each row is loaded first and skipped if it
    // isn't live.
    for (std::int32_t n = 1; n <= table.GetBlockCount(); ++n) {
      row.Load(n);
      if (row.Buffer().GetState() != kRowLive) continue;
      // NULL and the empty string stay distinguishable: row 1 gives "1:NULL" for a NULL text and
      // "1:" for an empty one.
      rows.push_back(row.Get("_fkContents").value_or("NULL") + ":" +
                     row.Get("_Document").value_or("NULL"));
    }
    session.Close(table);
    return rows;
  }
};

// One kind of damage, with what VERIFY must log and what must be left after the repair. The same
// lines serve for both modes, since only the ending differs.
struct DamageCase {
  const char* name;
  // Rows deleted after the insert and before the damage, in this order.
  std::vector<int> deleted;
  // Runs on the files after Populate has closed them.
  std::function<void(TableMaintenanceTest&)> damage;
  std::vector<std::string> found;  // "%s" stands for "Not Fixed" or "Fixed"
  std::vector<std::string> rows;   // what the rows hold after the repair
};

// Fills the first "%s" of each line and passes a line without one through unchanged: "(Write
// interrupted) - %s" with "Fixed" becomes "(Write interrupted) - Fixed".
std::vector<std::string> Filled(const std::vector<std::string>& lines, const char* fixed) {
  std::vector<std::string> out;
  for (std::string line : lines) {
    const std::size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, fixed);
    out.push_back(line);
  }
  return out;
}

TEST_F(TableMaintenanceTest, DamagedFilesAreReportedExactlyAndRepaired) {
  const std::string rows_file =
      "Verification error for the Documents table file <folder>/Documents.KVNTbl";
  const std::vector<DamageCase> cases = {
      {"partial last row block", {},
       [](TableMaintenanceTest& t) {
         // Ten bytes after the last whole block are too few for another row, so the file no longer
         // ends on a row boundary.
         WriteFile(t.Path(".KVNTbl"), ReadFile(t.Path(".KVNTbl")) + std::string(10, 'x'));
       },
       {rows_file + " (Invalid row boundary detected) - %s"},
       {"1:word1", "2:word2", "3:word3"}},
      {"write-in-progress marker", {},
       [](TableMaintenanceTest& t) { t.MarkWriteInterrupted(); },
       {rows_file + " (Write interrupted) - %s"},
       {"1:word1", "2:word2", "3:word3"}},
      {"free-list loop", {1, 2},
       [](TableMaintenanceTest& t) {
         // Row 2 was freed last: the list runs 2 -> 1 -> end; 1 now links back to 2.
         std::string bytes = ReadFile(t.Path(".KVNTbl"));
         // Row 1's block starts at offset 16384 and begins with its link to the next free row.
         // With 2 written there the list runs 2 -> 1 -> 2, and the message names the pointer that
         // leads back, 2.
         PutInt(bytes, 16384, 2);
         WriteFile(t.Path(".KVNTbl"), bytes);
       },
       {rows_file + " (Recursive next row pointer (2)) - %s"},
       {"3:word3"}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without fresh files Populate would add to the previous case's rows, and the row numbers in
    // the expected lines would no longer fit.
    std::remove(Path(".KVNTbl").c_str());
    std::remove(Path(".KVNIdx").c_str());
    std::remove(Path(".KVNBlb").c_str());
    Populate(3, c.deleted);
    c.damage(*this);
    // The order of the four checks carries the test. The plain pass must report and not mend, or
    // the repair after it would find nothing to log as Fixed; the third pass shows that the repair
    // reached the files, and the contents show that the live rows survived it.
    EXPECT_EQ(Filled(c.found, "Not Fixed"), Verify(false));
    EXPECT_EQ(Filled(c.found, "Fixed"), Verify(true));
    EXPECT_EQ(std::vector<std::string>{}, Verify(false));
    EXPECT_EQ(c.rows, Contents());
  }
}

TEST_F(TableMaintenanceTest, AnInterruptedWriteRefusesAPlainOpen) {
  Populate(1);
  MarkWriteInterrupted();
  // This session opens without SetRepairing, unlike OnRepairOpen, which gets past the same marker.
  TableSession session(files_, folder_.Path());
  EXPECT_EQ("A write operation did not complete and a repair is required",
            EngineErrorOf([&] { session.Open(); }, 100));
}

TEST_F(TableMaintenanceTest, AFileClaimingEncipheredBlocksOfAPlainTableIsRefused) {
  Populate(1);
  std::string bytes = ReadFile(Path(".KVNIdx"));
  // Only this header byte changes. The blocks stay as they were, so it is the claim alone that
  // disagrees with the catalog.
  bytes[24] = 1;
  WriteFile(Path(".KVNIdx"), bytes);
  // Both rounds ask for the exclusive lock, so the repairing flag is all that differs between
  // them: a repair open does not get past this mismatch, although it does get past an interrupted
  // write.
  for (bool repairing : {false, true}) {
    TableSession session(files_, folder_.Path());
    if (repairing) session.documents->SetRepairing();
    EXPECT_EQ("There is an error in the metadata for the table Documents (The encryption status "
              "does not match the encryption status in the configuration or catalog)",
              EngineErrorOf([&] { session.Open(kLockExclusive); }, 100));
  }
}

TEST_F(TableMaintenanceTest, MissingIndexKeysAreReportedThenTheIndexIsRebuilt) {
  Populate(3);
  {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open(kLockExclusive);
    DocumentRow row(table);
    row.Load(2);
    // Takes one key out of one index while the row itself stays. The row has to be loaded first,
    // because the key is made from its values.
    table.DeleteKey(row.Values(), 2, kVersionIndex);
    session.Close(table);
  }
  const std::vector<std::string> found = {
      "Verification error for the index Version in the Documents table (Missing index key "
      "for the row 2) - Not Fixed"};
  // Running the same check twice shows that a pass without repair leaves the index alone; a silent
  // rebuild would make the second list empty.
  EXPECT_EQ(found, Verify(false));
  // VERIFY leaves the index as it was.
  EXPECT_EQ(found, Verify(false));
  EXPECT_EQ((std::vector<std::string>{
                "Verification error for the index Version in the Documents table (Missing "
                "index key for the row 2) - Fixed"}),
            Verify(true));
  EXPECT_EQ(std::vector<std::string>{}, Verify(false));
  // A clean verification says that no key is missing; this lookup shows in addition that the
  // rebuilt index leads from the key to row 2.
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  EXPECT_EQ((std::vector<std::int32_t>{2}), RowsWithKey(table, kVersionIndex, {"2", "!"}));
  session.Close(table);
}

TEST_F(TableMaintenanceTest, BadBlobReferencesAreReportedAndMended) {
  Populate(3);
  {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open(kLockExclusive);
    DocumentRow probe(table);
    const std::int32_t column = probe.Position("_Document");
    // Changes the BLOB reference inside the row and nothing else. It works on the cached row
    // instead of going through Update, so the chain in the BLOB file stays as it was. MarkChanged
    // marks the buffer as one to be written, and each GetRow is paired with a ReleaseRow.
    auto damage = [&](std::int32_t n, const std::function<void(TKVNRowValue&)>& change) {
      TKVNRowsetRow* row = table.GetRow(n, false);
      TKVNRowsetRowValues values(&table);
      values.BindRow(row);
      change(*values.RowValue(column));
      row->MarkChanged();
      table.ReleaseRow(row);
    };
    // Three short values take nowhere near 999 blocks, so the reference points past the end of the
    // BLOB file.
    damage(1, [](TKVNRowValue& v) { v.SetBlobBlock(999); });
    // The size kept in the row is 8 here, not the five letters of "word2", which is why the
    // message below gives 13.
    damage(2, [](TKVNRowValue& v) { v.SetBlobSize(v.GetBlobSize() + 5); });
    // Row 3's chain is tagged with another row's version.
    TKVNRowsetRow* third = table.GetRow(3, false);
    TKVNRowsetRowValues values(&table);
    values.BindRow(third);
    // The row is needed only to learn where its chain starts. It is released unchanged, since the
    // damage for row 3 goes into the BLOB block itself.
    const std::int32_t first = values.RowValue(column)->GetBlobBlock();
    table.ReleaseRow(third);
    TKVNBlobBlock* block = table.GetBlobManager()->GetBlobBlock(first, false, 1);
    // The owner in the block is compared with the version of the row that refers to it. 77 does
    // not match row 3, and the message quotes it.
    block->SetOwner(77);
    block->MarkChanged();
    table.GetBlobManager()->ReleaseBlobBlock(block);
    session.Close(table);
  }
  const std::string prefix = "Verification error for the column _Document in the Documents table (";
  const std::vector<std::string> found = {
      prefix + "Invalid BLOB block number in the row 1 (999)) - %s",
      prefix + "Invalid BLOB size in the row 2 (13)) - %s",
      prefix + "Invalid BLOB row version in the row 3 (77)) - %s"};
  // Row 3's value reads as empty while its chain is tagged for another row: the repair lets
  // the chain go rather than take another row's bytes for it.
  EXPECT_EQ((std::vector<std::string>{"1:", "2:word2", "3:"}), Contents());
  // Contents was read once before this pass. Row 2 already gives its whole text there despite the
  // wrong size, so the repair has to correct the size without touching the chain.
  EXPECT_EQ(Filled(found, "Not Fixed"), Verify(false));
  EXPECT_EQ(Filled(found, "Fixed"), Verify(true));
  EXPECT_EQ(std::vector<std::string>{}, Verify(false));
  // The unreachable values read as empty as before; the others read back whole.
  EXPECT_EQ((std::vector<std::string>{"1:", "2:word2", "3:"}), Contents());
}

TEST_F(TableMaintenanceTest, AnEmptiedValueStaysEmptyAndAChangedOneLeavesNothingToFind) {
  Populate(3);
  {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    DocumentRow row(table);
    // Three changes that could leave blocks behind: a value emptied, one made longer and the same
    // one made shorter again. Blocks still in use without a row, or sizes left over from the
    // longer text, would show up in the verification below.
    row.Load(1).Set("_Document", "").Update(1);
    row.Load(2).Set("_Document", "abcdefghij").Update(2);
    row.Load(2).Set("_Document", "xyz").Update(2);
    session.Close(table);
  }
  {
    // A row written before empty values let their chain go still names it, with size 0.
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open(kLockExclusive);
    DocumentRow probe(table);
    TKVNRowsetRow* row = table.GetRow(3, false);
    TKVNRowsetRowValues values(&table);
    values.BindRow(row);
    // Sets only the size in the row; the block number stays, so the row goes on naming a chain it
    // has no bytes in. VERIFY has to accept that state.
    values.RowValue(probe.Position("_Document"))->SetBlobSize(0);
    row->MarkChanged();
    table.ReleaseRow(row);
    session.Close(table);
  }
  const std::vector<std::string> rows = {"1:", "2:xyz", "3:"};
  EXPECT_EQ(rows, Contents());
  EXPECT_EQ(std::vector<std::string>{}, Verify(false));
  // The repair must have nothing to log either, and the rows must read the same after it as
  // before.
  EXPECT_EQ(std::vector<std::string>{}, Verify(true));
  EXPECT_EQ(rows, Contents());
}

// Letters that compress to little less than themselves, so that a value takes several blocks.
std::string Scattered(std::size_t length) {
  std::string text;
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>('a' + (seed >> 16) % 26);
  }
  return text;
}

// Damages a chain of several blocks in five ways. The log lines differ from case to case, so they
// are not compared word for word; what counts is that each damage is noticed, that one repair
// mends everything and that the neighbouring rows are unharmed.
TEST_F(TableMaintenanceTest, DamagedChainsAreFoundAndOneRepairLeavesEveryRowReadable) {
  const std::string long_text = Scattered(6000);
  struct Case {
    const char* name;
    // Given the file's bytes, the offset of row 2's first block and the block size.
    std::function<void(std::string&, std::size_t, std::size_t)> damage;
  };
  // The first three cases flip a bit instead of writing a value, which changes the byte whatever
  // it held before. The fourth writes 0 over the link in the block's first four bytes, so the
  // chain ends there and loses the rest of its blocks.
  const std::vector<Case> cases = {
      {"used count of the first block",
       [](std::string& bytes, std::size_t at, std::size_t) { bytes[at + 13] ^= 0x40; }},
      {"used count raised beyond the block",
       [](std::string& bytes, std::size_t at, std::size_t) { bytes[at + 14] ^= 0x10; }},
      {"total size of the first block",
       [](std::string& bytes, std::size_t at, std::size_t) { bytes[at + 10] ^= 0x04; }},
      {"link of the first block",
       [](std::string& bytes, std::size_t at, std::size_t) { PutInt(bytes, at, 0); }},
      {"file cut inside the last block",
       [](std::string& bytes, std::size_t, std::size_t size) {
         // Taking half a block off the end leaves the last block incomplete, while those before it
         // stay whole.
         bytes.resize(bytes.size() - size / 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* extension : {".KVNTbl", ".KVNIdx", ".KVNBlb"}) std::remove(Path(extension).c_str());
    Populate(3);
    std::size_t at = 0;
    std::size_t block_size = 0;
    {
      TableSession session(files_, folder_.Path());
      TKVNTableManager& table = session.Open();
      DocumentRow row(table);
      row.Load(2).Set("_Document", long_text).Update(2);
      // Loaded again after the update, so that the reference read below is the one stored for the
      // long text and not the one for "word2".
      row.Load(2);
      const std::int32_t first = row.Values().RowValue(row.Position("_Document"))->GetBlobBlock();
      TKVNBlobManager& blobs = *table.GetBlobManager();
      block_size = static_cast<std::size_t>(blobs.GetBlockSize());
      // Blocks are numbered from 1, so block 1 starts right at the data start and block 3 lies two
      // block sizes behind it.
      at = static_cast<std::size_t>(blobs.GetDataStart()) + (first - 1) * block_size;
      // Makes sure the long text really spreads over several blocks. In a chain of one block,
      // clearing the link would damage nothing.
      ASSERT_GT(blobs.GetBlockCount(), 4);
      session.Close(table);
    }
    // Read only now that the session has closed the table, so that the string holds the finished
    // file.
    std::string bytes = ReadFile(Path(".KVNBlb"));
    c.damage(bytes, at, block_size);
    WriteFile(Path(".KVNBlb"), bytes);

    EXPECT_NE(std::vector<std::string>{}, Verify(false));
    const std::vector<std::string> repaired = Verify(true);
    EXPECT_NE(std::vector<std::string>{}, repaired);
    // " - Fixed" has eight characters. A line with "Not Fixed" ends in "ot Fixed" and fails the
    // comparison.
    for (const std::string& line : repaired)
      EXPECT_EQ(" - Fixed", line.substr(line.size() - 8)) << line;
    // One repair is enough, and a clean verification means that every row reads.
    EXPECT_EQ(std::vector<std::string>{}, Verify(true));
    EXPECT_EQ(std::vector<std::string>{}, Verify(false));
    const std::vector<std::string> rows = Contents();
    // An assertion that ends the test, because the checks below index into the list.
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ("1:word1", rows[0]);
    // Either outcome is accepted, the value given up or kept whole, but not a part of it. The
    // message is cut to 40 characters to keep 6000 letters out of the output.
    EXPECT_TRUE(rows[1] == "2:" || rows[1] == "2:" + long_text) << rows[1].substr(0, 40);
    EXPECT_EQ("3:word3", rows[2]);
  }
}

TEST_F(TableMaintenanceTest, ADamagedRowCountIsFoundAndNeverCountsMoreThanTheFileHolds) {
  Populate(3);
  std::string bytes = ReadFile(Path(".KVNTbl"));
  // The stored row count takes four bytes from offset 54. The value is far beyond the three rows
  // present.
  PutInt(bytes, 54, 16714680);
  WriteFile(Path(".KVNTbl"), bytes);
  {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    // The open succeeds and gives the real number. The file keeps the wrong one, since the
    // verification below still reports 16714680 after this session has closed the table.
    EXPECT_EQ(3, table.GetRowCount());
    session.Close(table);
  }
  const std::string line =
      "Verification error for the Documents table file <folder>/Documents.KVNTbl (Invalid row "
      "count (16714680)) - %s";
  EXPECT_EQ(Filled({line}, "Not Fixed"), Verify(false));
  EXPECT_EQ(Filled({line}, "Fixed"), Verify(true));
  EXPECT_EQ(std::vector<std::string>{}, Verify(false));
}

// A table whose session answers the progress with a stop once it has answered go_on times;
// everything else goes to the table's own session.
class StoppingSession : public TKVNStorageSession {
 public:
  // Keeps a reference only, so the wrapped session has to outlive this one.
  explicit StoppingSession(TKVNStorageSession& session) : session_(session) {}
  void StatusMessage(const std::string& text) override { session_.StatusMessage(text); }
  // The percentage plays no part. With go_on at 2 the answers are yes, yes, no; with 0 the first
  // answer is already no, and it stays no as the counter sinks below zero. To let a later run
  // through, go_on has to be set again.
  bool ProgressPercent(std::int32_t) override { return go_on-- > 0; }
  void LogMessage(const std::string& text) override { session_.LogMessage(text); }
  // Records the detail before passing it on, which lets a test see how far a verification got
  // before it was stopped.
  void ReportVerifyStatus(std::int32_t stage, const std::string& table_kind,
                          const std::string& table_name, const std::string& detail) override {
    Details.push_back(detail);
    session_.ReportVerifyStatus(stage, table_kind, table_name, detail);
  }
  void WriteLogEvent(std::int32_t category, std::int32_t operation, const std::string& text,
                     std::int32_t error_code) override {
    session_.WriteLogEvent(category, operation, text, error_code);
  }
  int go_on = 0;
  // Grows over all runs on the same table, so it has to be checked before another run starts.
  std::vector<std::string> Details;

 private:
  TKVNStorageSession& session_;
};

// A table manager that puts a StoppingSession in front of its own session, so that code asking the
// table for its session gets the stopping one.
class StoppingTable : public TKVNTableManager {
 public:
  using TKVNTableManager::TKVNTableManager;
  // The wrapper is made at the first call and returned by each later one, so the counter and the
  // recorded details carry on between calls. The qualified call to the base is needed: a plain
  // Session() would come back here without end.
  TKVNStorageSession& Session() override {
    if (!stopping) stopping = std::make_unique<StoppingSession>(TKVNTableManager::Session());
    return *stopping;
  }
  // Null until Session() has run once.
  std::unique_ptr<StoppingSession> stopping;
};

// Opens tables as StoppingTable. Overriding the creation step is what makes the cast in the test
// below valid.
class StoppingTables : public TKVNTableManagers {
 public:
  using TKVNTableManagers::TKVNTableManagers;
  std::unique_ptr<TKVNSchemaObjectManager> CreateManager(
      TKVNObjectManagerHost* host, TKVNPrivilegedConfigObject* object) override {
    return std::make_unique<StoppingTable>(host, static_cast<TKVNBaseTable*>(object), Storage(),
                                           this);
  }
};

TEST_F(TableMaintenanceTest, ARepairStoppedInTheRowsFileSaysSoAndRebuildsNothing) {
  Populate(3);
  // An interrupted write, after which a repair rebuilds every index.
  MarkWriteInterrupted();
  TableSession session(files_, folder_.Path());
  session.documents->SetRepairing();
  // A second set of managers over the same host and storage. The table opened through it belongs
  // to this set and not to the session's own, so the test closes it here as well.
  StoppingTables tables(&session.host, &session.storage);
  auto& table =
      *static_cast<StoppingTable*>(tables.OpenObject(session.documents, kLockExclusive));
  // Makes sure the wrapper exists before the test reaches for it directly. go_on is still 0, so
  // the first question about progress stops the repair.
  table.Session();
  // False means stopped before the end, in contrast to a repair that finished and logged damage.
  EXPECT_FALSE(table.VerifyTable(true, false));
  // Nothing after the rows file: no contents check, no index rebuilt.
  EXPECT_EQ(std::vector<std::string>{"Verifying rows (structure-only)"}, table.stopping->Details);
  // Let through, the repair goes all the way.
  table.stopping->go_on = 1 << 20;
  EXPECT_TRUE(table.VerifyTable(true, false));
  table.Close(false, true);
  tables.CloseAll();
}

TEST_F(TableMaintenanceTest, AMissingIndexFileIsAnErrorUntilARepairMakesItAnew) {
  Populate(2);
  // Checks that there was a file to remove; otherwise the error below could come from a wrong
  // path.
  ASSERT_EQ(0, std::remove(Path(".KVNIdx").c_str()));
  {
    TableSession session(files_, folder_.Path());
    const std::string message = EngineErrorOf([&] { session.Open(); }, 601);
    // Only part of the message is compared, as the full text contains the folder.
    EXPECT_NE(std::string::npos, message.find("Documents.KVNIdx is missing")) << message;
  }
  const std::vector<std::string> repaired = Verify(true);
  // front() on an empty list is undefined, so the test has to end here if nothing was logged.
  ASSERT_FALSE(repaired.empty());
  EXPECT_EQ("The table file <folder>/Documents.KVNIdx was not present on disk and was "
            "automatically created",
            repaired.front());
  EXPECT_EQ(std::vector<std::string>{}, Verify(false));
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  EXPECT_EQ((std::vector<std::int32_t>{1}), RowsWithKey(table, kVersionIndex, {"1", "!"}));
  // Index 2 finds both rows under "word", although their texts are "word1" and "word2". Both
  // indexes have to be filled again, not just present.
  EXPECT_EQ((std::vector<std::int32_t>{1, 2}), RowsWithKey(table, 2, {"word"}));
  session.Close(table);
}

}  // namespace
}  // namespace kvn::testing

namespace kvn::testing {
namespace {

// Position of ByName in Items, after the primary key at 0. When a test removes ByName, the index
// behind it takes over this position.
constexpr std::int32_t kByName = 1;

// The log without the warnings of the work copy's files being made.
std::vector<std::string> WithoutCreatedFiles(const std::vector<std::string>& log) {
  std::vector<std::string> kept;
  for (const std::string& line : log)
    if (line.find("was not present on disk") == std::string::npos) kept.push_back(line);
  return kept;
}

// Items (_ID primary key, _Name with an ordinary index, _Amount as text) and, when asked, a
// work copy of it named ItemsWork with the columns given, each with the position of its
// source column (-1 for a new one).
struct ItemsSession : TableSession {
  // Builds the catalog from nothing each time. Only the files carry over from one session to the
  // next, so a test that opens them again has to describe the tables the same way first.
  ItemsSession(TKVNFileManager& files, const std::string& folder) : TableSession(files, folder) {
    items = test::AddManualTable(catalog, "Items",
                                 {{"_ID", kTypeInteger, 0, 0},
                                  {"_Name", kTypeCharacter, kSubTypeVarying, 20},
                                  {"_Amount", kTypeCharacter, kSubTypeVarying, 10}});
    test::AddManualIndex(*items, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
    test::AddManualIndex(*items, "ByName", kIndexTypeNormal, {"_Name"});
    Finish(*items);
  }

  struct WorkColumn {
    test::ManualColumn Column;
    std::int32_t Source;
  };
  // Adds ItemsWork to the catalog; its files come with the first open. Call it once per session. A
  // caller that adds an index or changes a setting afterwards has to call UpdateStructureCRC
  // again, since the checksum is taken at the end of this method.
  TKVNBaseTable* AddWorkCopy(const std::vector<WorkColumn>& columns, const std::string& key,
                             bool unique_name) {
    std::vector<test::ManualColumn> plain;
    for (const WorkColumn& c : columns) plain.push_back(c.Column);
    work = test::AddManualTable(catalog, "ItemsWork", plain);
    // Column 0 is there before any column is added and is mapped to itself. The columns given
    // start at 1, and their sources count the same way: 1 is _ID, 2 is _Name and 3 is _Amount.
    work->Columns()->GetColumn(0)->SetCopyPosition(0);
    for (std::size_t i = 0; i < columns.size(); ++i)
      work->Columns()
          ->GetColumn(static_cast<std::int32_t>(i) + 1)
          ->SetCopyPosition(columns[i].Source);
    test::AddManualIndex(*work, "__PrimaryKey", kIndexTypePrimaryKey, {key});
    // The index comes first because the constraint looks it up by name as the index that enforces
    // it.
    if (unique_name) {
      test::AddManualIndex(*work, "UniqueName", kIndexTypeUnique, {"_Name"});
      auto* constraint = static_cast<TKVNConstraint*>(work->GetConstraints()->NewObject());
      constraint->SetName("NameOnce");
      constraint->SetConstraintType(kConstraintUnique);
      constraint->KeyColumns()->AddColumn(work->Columns()->FindColumn("_Name", true));
      constraint->SetEnforcingIndex(
          static_cast<TKVNIndex*>(work->Indexes()->FindByName("UniqueName", true)));
      test::TestConfig::Added(*work->GetConstraints(), constraint);
    }
    work->SetIsWorkingCopy(true);
    Finish(*work);
    return work;
  }

  // Goes through the session's own managers, so Items and its work copy can be open side by side.
  // Exclusive is the default because the copying tests need it; reading back passes a shared lock.
  TKVNTableManager& OpenTable(TKVNBaseTable* table, std::uint8_t lock = kLockExclusive) {
    return *static_cast<TKVNTableManager*>(managers.OpenObject(table, lock));
  }

  // Puts the table into the default schema and takes the checksum of its structure. It has to come
  // after the columns and indexes, or the checksum would describe an unfinished table.
  void Finish(TKVNBaseTable& table) {
    test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), &table);
    table.UpdateStructureCRC();
  }

  TKVNBaseTable* items = nullptr;
  // Null until AddWorkCopy has run.
  TKVNBaseTable* work = nullptr;
};

class TableCopyTest : public TableManagerTest {
 protected:
  std::string Path(const std::string& name) { return folder_.Path() + "/" + name; }

  // Items with the rows (_ID, _Name, _Amount), then the rows of the IDs deleted.
  void PopulateItems(const std::vector<std::vector<std::string>>& rows,
                     const std::vector<int>& deleted = {}) {
    ItemsSession session(files_, folder_.Path());
    TKVNTableManager& table = session.OpenTable(session.items, kLockShared);
    for (const auto& r : rows) {
      DocumentRow row(table);
      row.Set("_ID", r[0]).Set("_Name", r[1]);
      row.Set("_Amount", r[2] == "NULL" ? std::nullopt : std::optional<std::string>(r[2]));
      row.Insert();
    }
    for (int n : deleted) {
      DocumentRow row(table);
      row.Load(n).Delete(n);
    }
    session.Close(table);
  }

  // Every live row of the table as "row ID|values by column name", in row order.
  std::vector<std::string> Rows(TKVNTableManager& table, const std::vector<std::string>& columns) {
    std::vector<std::string> rows;
    DocumentRow row(table);
    for (std::int32_t n = 1; n <= table.GetBlockCount(); ++n) {
      row.Load(n);
      if (row.Buffer().GetState() != kRowLive) continue;
      // The row ID comes first, so a copy that renumbers its rows shows up even when all the
      // values are right.
      std::string text = row.Get("__RowID").value_or("NULL") + "|";
      for (const std::string& c : columns) text += row.Get(c).value_or("NULL") + ",";
      rows.push_back(text);
    }
    return rows;
  }
};

TEST_F(TableCopyTest, OptimizeOrdersTheRowsByTheIndexAndKeepsTheirRowIDs) {
  PopulateItems({{"1", "pear", "5"}, {"2", "apple", "6"}, {"3", "fig", "7"}, {"4", "kiwi", "8"}},
                {3});
  auto add_work_copy = [](ItemsSession& session) {
    session.AddWorkCopy({{{"_ID", kTypeInteger, 0, 0}, 1},
                         {{"_Name", kTypeCharacter, kSubTypeVarying, 20}, 2},
                         {{"_Amount", kTypeCharacter, kSubTypeVarying, 10}, 3}},
                        "_ID", false);
    test::AddManualIndex(*session.work, "ByName", kIndexTypeNormal, {"_Name"});
    // Taken again because ByName was added after AddWorkCopy had already computed the checksum.
    session.work->UpdateStructureCRC();
  };
  {
    ItemsSession session(files_, folder_.Path());
    add_work_copy(session);
    TKVNTableManager& table = session.OpenTable(session.items);
    TKVNTableManager& work = session.OpenTable(session.work);
    EXPECT_TRUE(table.OptimizeInto(work, kByName));
    // Four rows were inserted and one deleted. The copy has three blocks, so the deleted row is
    // left out and does not travel along as a free block.
    EXPECT_EQ(3, work.GetBlockCount());
    const std::vector<std::string> log = WithoutCreatedFiles(session.host.session.LogMessages);
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(0u, log[0].rfind("Optimization of the table Items started at ", 0)) << log[0];
    EXPECT_EQ(0u, log[1].rfind("Optimization of the table Items ended at ", 0)) << log[1];
    session.Close(work);
    session.Close(table);
  }
  // The copy is read back through a new session, so the checks rest on what reached the files. By
  // name the order is apple, kiwi, pear, while the row IDs 2, 4 and 1 stay with their rows.
  ItemsSession session(files_, folder_.Path());
  add_work_copy(session);
  TKVNTableManager& work = session.OpenTable(session.work, kLockShared);
  EXPECT_EQ((std::vector<std::string>{"2|apple,6,", "4|kiwi,8,", "1|pear,5,"}),
            Rows(work, {"_Name", "_Amount"}));
  // Index entries have to give the new row numbers: pear had row 1 in Items and is row 3 in the
  // copy, and _ID 4 has moved to row 2.
  EXPECT_EQ((std::vector<std::int32_t>{3}), RowsWithKey(work, kByName, {"pear"}));
  EXPECT_EQ((std::vector<std::int32_t>{2}), RowsWithKey(work, 0, {"4"}));
  // The row ID counter came along: a new row follows the highest ID ever given.
  DocumentRow fresh(work);
  fresh.Set("_ID", "9").Set("_Name", "plum");
  fresh.Insert();
  // Row IDs up to 4 were given out, so the next is 5, although the copy holds only three rows.
  EXPECT_EQ("5", fresh.Get("__RowID"));
  session.Close(work);
}

TEST_F(TableCopyTest, AlterAddsMovesDropsAndRetypesColumnsKeepingTheData) {
  PopulateItems({{"1", "pear", "12"}, {"2", "apple", "-7"}, {"3", "fig", "NULL"}}, {2});
  // The new row takes the block freed by row 2. That is why row ID 4 stands between 1 and 3 in the
  // expected rows.
  PopulateItems({{"4", "plum", "30"}});
  // _Amount becomes an integer in front, _Name goes, _Extra is new.
  const std::vector<ItemsSession::WorkColumn> altered = {
      {{"_Amount", kTypeInteger, 0, 0}, 3},
      {{"_ID", kTypeInteger, 0, 0}, 1},
      {{"_Extra", kTypeInteger, 0, 0}, -1}};
  {
    ItemsSession session(files_, folder_.Path());
    session.AddWorkCopy(altered, "_ID", false);
    TKVNTableManager& table = session.OpenTable(session.items);
    TKVNTableManager& work = session.OpenTable(session.work);
    // Each value goes by its copy position and is converted on the way: the text "12" from column
    // 3 becomes the integer 12 in column 1. A NULL stays NULL, and _Extra, with no source and no
    // default, is NULL in every row.
    EXPECT_TRUE(table.CopyRowsInto(work));
    session.Close(work);
    session.Close(table);
  }
  // The work copy read back from its files: the deleted row left no gap.
  ItemsSession session(files_, folder_.Path());
  session.AddWorkCopy(altered, "_ID", false);
  TKVNTableManager& work = session.OpenTable(session.work, kLockShared);
  EXPECT_EQ((std::vector<std::string>{"1|12,1,NULL,", "4|30,4,NULL,", "3|NULL,3,NULL,"}),
            Rows(work, {"_Amount", "_ID", "_Extra"}));
  // The primary key still works on _ID although that column is now second: key 4 leads to row 2.
  EXPECT_EQ((std::vector<std::int32_t>{2}), RowsWithKey(work, 0, {"4"}));
  session.Close(work);
}

struct FailedAlterCase {
  const char* name;
  std::vector<std::vector<std::string>> rows;
  // Whether the work copy gets a unique index on _Name that Items does not have.
  bool unique_name;
  // Start of the only log line expected. What follows it is left open.
  std::string logged;
};

TEST_F(TableCopyTest, AFailingAlterNamesTheRowAndLeavesTheTableFilesAlone) {
  // In the first case rows 2 and 3 both hold text that is no number; row 2 is named because the
  // copy stops at the first failure. In the second, "Pear" collides with "pear", so the new unique
  // key takes no notice of case, and the later row is the one named.
  const std::vector<FailedAlterCase> cases = {
      {"unconvertible value",
       {{"1", "pear", "12"}, {"2", "apple", "many"}, {"3", "fig", "x"}},
       false,
       "The alteration could not complete due to an error with the row 2 (The value for the "
       "_Amount column could not be converted ("},
      {"duplicate for a new unique key",
       {{"1", "pear", "1"}, {"2", "apple", "2"}, {"3", "Pear", "3"}},
       true,
       "The alteration could not complete due to an error with the row 3 ("},
  };
  for (const FailedAlterCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name :
         {"Items.KVNTbl", "Items.KVNIdx", "ItemsWork.KVNTbl", "ItemsWork.KVNIdx"})
      std::remove(Path(name).c_str());
    PopulateItems(c.rows);
    // Both files are kept as bytes, which shows even a changed header that a comparison of rows
    // would miss.
    const std::string rows_before = ReadFile(Path("Items.KVNTbl"));
    const std::string index_before = ReadFile(Path("Items.KVNIdx"));
    ItemsSession session(files_, folder_.Path());
    session.AddWorkCopy({{{"_ID", kTypeInteger, 0, 0}, 1},
                         {{"_Name", kTypeCharacter, kSubTypeVarying, 20}, 2},
                         {{"_Amount", kTypeInteger, 0, 0}, 3}},
                        "_ID", c.unique_name);
    TKVNTableManager& table = session.OpenTable(session.items);
    TKVNTableManager& work = session.OpenTable(session.work);
    EXPECT_THROW(table.CopyRowsInto(work), EKVNException);
    // What the database manager does then: the work copy's files go.
    session.Close(work);
    // The work copy is closed before its files are deleted, and Items is closed before its files
    // are compared, so that anything written on closing is part of the comparison.
    work.DeleteFiles();
    session.Close(table);
    const std::vector<std::string> log = WithoutCreatedFiles(session.host.session.LogMessages);
    ASSERT_EQ(1u, log.size()) << ::testing::PrintToString(log);
    EXPECT_EQ(0u, log[0].rfind(c.logged, 0)) << log[0];
    EXPECT_EQ(rows_before, ReadFile(Path("Items.KVNTbl")));
    EXPECT_EQ(index_before, ReadFile(Path("Items.KVNIdx")));
    // A file that is gone cannot be opened, so the stream is not good.
    EXPECT_FALSE(std::ifstream(Path("ItemsWork.KVNTbl")).good());
  }
}

}  // namespace
}  // namespace kvn::testing

namespace kvn::testing {
namespace {

TEST_F(TableCopyTest, AnIndexAddedToAnOpenTableIsBuiltAndARemovedOneLeavesTheOthersWorking) {
  PopulateItems({{"1", "pear", "5"}, {"2", "apple", "6"}, {"3", "fig", "5"}}, {2});
  {
    ItemsSession session(files_, folder_.Path());
    TKVNTableManager& table = session.OpenTable(session.items);
    // The catalog gets the index first, at position 2, and AddIndex then builds it from the rows
    // already in the table.
    test::AddManualIndex(*session.items, "ByAmount", kIndexTypeNormal, {"_Amount"});
    ASSERT_TRUE(table.AddIndex(2, false));
    EXPECT_EQ((std::vector<std::int32_t>{1, 3}), RowsWithKey(table, 2, {"5"}));
    // The amount 6 belonged to the deleted row 2, so building the index must pass over rows that
    // aren't live.
    EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, 2, {"6"}));
    // The ordinary index goes; the new one moves into its place.
    ASSERT_TRUE(table.RemoveIndex(kByName, true));
    EXPECT_EQ((std::vector<std::int32_t>{1, 3}), RowsWithKey(table, kByName, {"5"}));
    EXPECT_EQ((std::vector<std::int32_t>{3}), RowsWithKey(table, 0, {"3"}));
    // What the database manager does with the catalog: the index goes, the checksum follows.
    std::unique_ptr<TKVNConfigObject> dropped(session.items->Indexes()->Item(kByName));
    session.items->Indexes()->Delete(kByName);
    session.items->UpdateStructureCRC();
    // The open table still carries the checksum of the structure with ByName. It gets the new one
    // before closing, so that the files fit the catalog the next session builds.
    table.SetStructureChecksum(session.items->StructureCRC());
    session.Close(table);
    EXPECT_FALSE(std::ifstream(Path("Items.KVNIdx.Old")).good());
  }
  ItemsSession session(files_, folder_.Path());
  // A new session starts with ByName again, so the catalog is brought to the state the files were
  // left in before the table is opened.
  std::unique_ptr<TKVNConfigObject> dropped(session.items->Indexes()->Item(kByName));
  session.items->Indexes()->Delete(kByName);
  test::AddManualIndex(*session.items, "ByAmount", kIndexTypeNormal, {"_Amount"});
  session.items->UpdateStructureCRC();
  TKVNTableManager& table = session.OpenTable(session.items);
  EXPECT_EQ((std::vector<std::int32_t>{1, 3}), RowsWithKey(table, kByName, {"5"}));
  EXPECT_TRUE(table.VerifyTable(false, false));
  // The log also holds the start and end lines of the verification, so it is searched for the word
  // instead of being compared with an empty list.
  EXPECT_EQ(std::string::npos,
            ::testing::PrintToString(session.host.session.LogMessages).find("error"));
  session.Close(table);
}

// A page read into the cache after an index is added to or removed from the open table has the
// room a page of the table opened afresh with those indexes has: a full page and its widest entry.
TEST_F(TableCopyTest, PagesReadAfterTheIndexesChangeHaveTheRoomOfAFreshOpen) {
  PopulateItems({{"1", "pear", "5"}, {"2", "apple", "6"}});
  ItemsSession session(files_, folder_.Path());
  auto page_room = [](TKVNTableManager& table) {
    TKVNIndexManager& file = *table.GetIndexManager();
    // The header is written before the cache is dropped. With the cache empty, GetPage has to read
    // page 1 anew and give it a buffer of the size that fits the present indexes, instead of
    // handing back one made earlier.
    file.WriteHeader(false);
    file.DropCache(false);
    TKVNIndexPage* page = file.GetPage(1);
    const std::int32_t room = page->Bytes().GetCapacity();
    file.ReleasePage(page);
    return room;
  };
  TKVNTableManager* table = &session.OpenTable(session.items);
  const std::int32_t narrow = page_room(*table);
  test::AddManualIndex(*session.items, "ByNameAndAmount", kIndexTypeNormal, {"_Name", "_Amount"});
  ASSERT_TRUE(table->AddIndex(2, false));
  const std::int32_t wide = page_room(*table);
  // The key over two columns is wider than either key that was there, so a page needs more room
  // for its widest entry.
  EXPECT_LT(narrow, wide);
  table->Close(true, true);
  // The pointer has to be set again, since the manager it named has just been closed.
  table = &session.OpenTable(session.items);
  EXPECT_EQ(wide, page_room(*table));
  ASSERT_TRUE(table->RemoveIndex(2, true));
  // Removing the widest index brings the room back to what it was at the start.
  EXPECT_EQ(narrow, page_room(*table));
  std::unique_ptr<TKVNConfigObject> dropped(session.items->Indexes()->Item(2));
  session.items->Indexes()->Delete(2);
  session.Close(*table);
}

}  // namespace
}  // namespace kvn::testing

namespace kvn::testing {
namespace {

// Every logged update of the table's publish file as text, in log order.
std::vector<std::string> LoggedUpdatesOf(TKVNTableManager& table, bool decompress) {
  std::vector<std::string> found;
  TKVNMemoryStream update;
  const std::int32_t count = table.GetPublishManager()->GetBlockCount();
  for (std::int32_t block = 1; block != 0 && block <= count;) {
    std::int32_t at = block;
    table.ReadLoggedUpdate(at, update, decompress);
    // An update without content ends the walk as well, before it could be added as an empty text.
    if (update.GetSize() == 0) break;
    found.emplace_back(reinterpret_cast<const char*>(update.GetMemory()),
                       static_cast<std::size_t>(update.GetSize()));
    block = at;
  }
  return found;
}

TEST_F(TableCopyTest, PublishedUpdatesMoveIntoTheWorkCopyUnderItsCompression) {
  // The long runs of one letter compress well, which the size check at the end relies on. The last
  // update is short, so a small one goes through the copy too.
  const std::vector<std::string> updates = {std::string(300, 'a') + "first",
                                            std::string(500, 'b') + "second", "third"};
  auto published_copy = [](ItemsSession& session) {
    session.items->SetPublished(true);
    session.items->UpdateStructureCRC();
    session.AddWorkCopy({{{"_ID", kTypeInteger, 0, 0}, 1},
                         {{"_Name", kTypeCharacter, kSubTypeVarying, 20}, 2},
                         {{"_Amount", kTypeCharacter, kSubTypeVarying, 10}, 3}},
                        "_ID", false);
    session.work->SetPublished(true);
    // Set for the work copy alone, so the updates cannot simply be carried over as they lie in
    // Items.
    session.work->SetPublishCompression(6);
    session.work->UpdateStructureCRC();
  };
  {
    ItemsSession session(files_, folder_.Path());
    published_copy(session);
    TKVNTableManager& table = session.OpenTable(session.items);
    for (const std::string& text : updates) {
      TKVNMemoryStream update;
      update.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
      table.WriteLoggedUpdate(update, 0);
    }
    TKVNTableManager& work = session.OpenTable(session.work);
    EXPECT_TRUE(table.CopyPublishedUpdates(work));
    session.Close(work);
    session.Close(table);
  }
  ItemsSession session(files_, folder_.Path());
  published_copy(session);
  TKVNTableManager& work = session.OpenTable(session.work, kLockShared);
  EXPECT_EQ(updates, LoggedUpdatesOf(work, true));
  // They were stored compressed, as the work copy's setting asks.
  const std::vector<std::string> stored = LoggedUpdatesOf(work, false);
  ASSERT_EQ(3u, stored.size());
  // The first update has 305 bytes, 300 times 'a' and "first"; anything shorter in the file shows
  // that it was compressed.
  EXPECT_LT(stored[0].size(), updates[0].size());
  session.Close(work);
}

TEST_F(TableCopyTest, AlterInPlaceKeepsRowNumbersAndGivesNewColumnsTheirDefaults) {
  PopulateItems({{"1", "pear", "5"}, {"2", "apple", "6"}, {"3", "fig", "7"}}, {2});
  auto add_work_copy = [](ItemsSession& session) {
    session.AddWorkCopy({{{"_ID", kTypeInteger, 0, 0}, 1},
                         {{"_Name", kTypeCharacter, kSubTypeVarying, 20}, 2},
                         {{"_Amount", kTypeInteger, 0, 0}, 3},
                         {{"_Extra", kTypeInteger, 0, 0}, -1}},
                        "_ID", false);
    test::AddManualIndex(*session.work, "ByName", kIndexTypeNormal, {"_Name"});
    TKVNColumn* extra = session.work->Columns()->FindColumn("_Extra", true);
    // The default is set up before Validate runs over the columns, and the checksum is taken after
    // all of it.
    extra->SetHasDefault(true);
    extra->DefaultExpr()->SetText("42");
    session.work->Columns()->Validate();
    session.work->SetAlterationFlags(0x00000001 | 0x00000004 | 0x00000008 | 0x00000010);
    session.work->UpdateStructureCRC();
  };
  {
    ItemsSession session(files_, folder_.Path());
    add_work_copy(session);
    TKVNTableManager& table = session.OpenTable(session.items);
    TKVNTableManager& work = session.OpenTable(session.work);
    // The rows are changed first and the indexes follow. Row numbers do not move, so a key has to
    // lead to the same row as before.
    ASSERT_TRUE(table.AlterRowsInPlace(work));
    ASSERT_TRUE(table.AlterIndexes(work));
    // The deleted row keeps its block, giving three blocks for two live rows. CopyRowsInto and
    // OptimizeInto build the table up from its live rows instead.
    EXPECT_EQ(3, work.GetBlockCount());
    EXPECT_EQ(2, work.GetRowCount());
    session.Close(work);
    session.Close(table);
  }
  ItemsSession session(files_, folder_.Path());
  add_work_copy(session);
  // The alteration is finished, so this session opens the copy as an ordinary table. The helper
  // sets the flags, so they are cleared after it.
  session.work->SetAlterationFlags(0);
  TKVNTableManager& work = session.OpenTable(session.work, kLockShared);
  // The column is new, yet rows written long before it hold 42: the default goes into existing
  // rows, not only into later ones.
  EXPECT_EQ((std::vector<std::string>{"1|pear,5,42,", "3|fig,7,42,"}),
            Rows(work, {"_Name", "_Amount", "_Extra"}));
  EXPECT_EQ((std::vector<std::int32_t>{3}), RowsWithKey(work, kByName, {"fig"}));
  EXPECT_EQ((std::vector<std::int32_t>{1}), RowsWithKey(work, 0, {"1"}));
  // The free list came along: the deleted row's block is used again.
  DocumentRow fresh(work);
  fresh.Set("_ID", "9").Set("_Name", "plum");
  // Insert returns the row number, here 2, the block freed by apple. The row ID is a new one all
  // the same: 3 was the highest given, so it is 4.
  EXPECT_EQ(2, fresh.Insert());
  EXPECT_EQ("4", fresh.Get("__RowID"));
  session.Close(work);
}

}  // namespace
}  // namespace kvn::testing
