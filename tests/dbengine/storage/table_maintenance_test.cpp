// VERIFY and REPAIR of Documents over damaged files (a partial last block, a free-list loop, an
// interrupted write, missing index keys, bad BLOB references, a missing index file): the exact
// log lines, the repair, and a clean verification afterwards with the rows intact. Then the
// copies into a work copy: OPTIMIZE in index order and ALTER's column changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/table_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kVersionIndex = 1;

// Bytes of a file on disk, read and written whole.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
void PutInt(std::string& bytes, std::size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

class TableMaintenanceTest : public TableManagerTest {
 public:
  std::string Path(const std::string& extension) {
    return folder_.Path() + "/Documents" + extension;
  }

 protected:

  // Documents with rows 1..count, row n holding _fkContents n and the CLOB "word<n>".
  void Populate(int count, const std::vector<int>& deleted = {}) {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    for (int n = 1; n <= count; ++n) {
      DocumentRow row(table);
      row.Set("_fkContents", std::to_string(n)).Set("_Document", "word" + std::to_string(n));
      row.Insert();
    }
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
    session.documents->SetRepairing();
    TKVNTableManager& table = session.Open(kLockExclusive);
    step(table);
    session.Close(table);
    std::vector<std::string> lines;
    for (std::string line : session.host.session.LogMessages) {
      if (line.rfind("Verification of the", 0) == 0) continue;
      for (std::size_t at; (at = line.find(folder_.Path())) != std::string::npos;)
        line.replace(at, folder_.Path().size(), "<folder>");
      lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> Verify(bool repair) {
    return OnRepairOpen([&](TKVNTableManager& table) { EXPECT_TRUE(table.VerifyTable(repair, false)); });
  }

  // Every live row's _fkContents and CLOB text, in row order, read through a plain open.
  std::vector<std::string> Contents() {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    std::vector<std::string> rows;
    DocumentRow row(table);
    for (std::int32_t n = 1; n <= table.GetBlockCount(); ++n) {
      row.Load(n);
      if (row.Buffer().GetState() != kRowLive) continue;
      rows.push_back(row.Get("_fkContents").value_or("NULL") + ":" +
                     row.Get("_Document").value_or("NULL"));
    }
    session.Close(table);
    return rows;
  }
};

struct DamageCase {
  const char* name;
  std::vector<int> deleted;
  std::function<void(TableMaintenanceTest&)> damage;
  std::vector<std::string> found;  // "%s" stands for "Not Fixed" or "Fixed"
  std::vector<std::string> rows;   // what the rows hold after the repair
};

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
  const std::string rows_file = "Verification error for the Documents table file <folder>/Documents.KVNTbl";
  const std::vector<DamageCase> cases = {
      {"partial last row block", {},
       [](TableMaintenanceTest& t) {
         WriteFile(t.Path(".KVNTbl"), ReadFile(t.Path(".KVNTbl")) + std::string(10, 'x'));
       },
       {rows_file + " (Invalid row boundary detected) - %s"},
       {"1:word1", "2:word2", "3:word3"}},
      {"write-in-progress marker", {},
       [](TableMaintenanceTest& t) {
         std::string bytes = ReadFile(t.Path(".KVNTbl"));
         bytes[53] = 1;
         WriteFile(t.Path(".KVNTbl"), bytes);
       },
       {rows_file + " (Write interrupted) - %s"},
       {"1:word1", "2:word2", "3:word3"}},
      {"free-list loop", {1, 2},
       [](TableMaintenanceTest& t) {
         // Row 2 was freed last: the list runs 2 -> 1 -> end; 1 now links back to 2.
         std::string bytes = ReadFile(t.Path(".KVNTbl"));
         PutInt(bytes, 16384, 2);
         WriteFile(t.Path(".KVNTbl"), bytes);
       },
       {rows_file + " (Recursive next row pointer (2)) - %s"},
       {"3:word3"}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Path(".KVNTbl").c_str());
    std::remove(Path(".KVNIdx").c_str());
    std::remove(Path(".KVNBlb").c_str());
    Populate(3, c.deleted);
    c.damage(*this);
    EXPECT_EQ(Filled(c.found, "Not Fixed"), Verify(false));
    EXPECT_EQ(Filled(c.found, "Fixed"), Verify(true));
    EXPECT_EQ(std::vector<std::string>{}, Verify(false));
    EXPECT_EQ(c.rows, Contents());
  }
}

TEST_F(TableMaintenanceTest, AnInterruptedWriteRefusesAPlainOpen) {
  Populate(1);
  std::string bytes = ReadFile(Path(".KVNTbl"));
  bytes[53] = 1;
  WriteFile(Path(".KVNTbl"), bytes);
  TableSession session(files_, folder_.Path());
  EXPECT_EQ("A write operation did not complete and a repair is required",
            EngineErrorOf([&] { session.Open(); }, 100));
}

TEST_F(TableMaintenanceTest, MissingIndexKeysAreReportedThenTheIndexIsRebuilt) {
  Populate(3);
  {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open(kLockExclusive);
    DocumentRow row(table);
    row.Load(2);
    table.DeleteKey(row.Values(), 2, kVersionIndex);
    session.Close(table);
  }
  const std::vector<std::string> found = {
      "Verification error for the index Version in the Documents table (Missing index key "
      "for the row 2) - Not Fixed"};
  EXPECT_EQ(found, Verify(false));
  // VERIFY leaves the index as it was.
  EXPECT_EQ(found, Verify(false));
  EXPECT_EQ((std::vector<std::string>{
                "Verification error for the index Version in the Documents table (Missing "
                "index key for the row 2) - Fixed"}),
            Verify(true));
  EXPECT_EQ(std::vector<std::string>{}, Verify(false));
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
    auto damage = [&](std::int32_t n, const std::function<void(TKVNRowValue&)>& change) {
      TKVNRowsetRow* row = table.GetRow(n, false);
      TKVNRowsetRowValues values(&table);
      values.BindRow(row);
      change(*values.RowValue(column));
      row->MarkChanged();
      table.ReleaseRow(row);
    };
    damage(1, [](TKVNRowValue& v) { v.SetBlobBlock(999); });
    damage(2, [](TKVNRowValue& v) { v.SetBlobSize(v.GetBlobSize() + 5); });
    // Row 3's chain is tagged with another row's version.
    TKVNRowsetRow* third = table.GetRow(3, false);
    TKVNRowsetRowValues values(&table);
    values.BindRow(third);
    const std::int32_t first = values.RowValue(column)->GetBlobBlock();
    table.ReleaseRow(third);
    TKVNBlobBlock* block = table.GetBlobManager()->GetBlobBlock(first, false, 1);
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
  EXPECT_EQ(Filled(found, "Not Fixed"), Verify(false));
  EXPECT_EQ(Filled(found, "Fixed"), Verify(true));
  EXPECT_EQ(std::vector<std::string>{}, Verify(false));
  // The unreachable value became empty; the others read back whole.
  EXPECT_EQ((std::vector<std::string>{"1:", "2:word2", "3:word3"}), Contents());
}

TEST_F(TableMaintenanceTest, AMissingIndexFileIsAnErrorUntilARepairMakesItAnew) {
  Populate(2);
  ASSERT_EQ(0, std::remove(Path(".KVNIdx").c_str()));
  {
    TableSession session(files_, folder_.Path());
    const std::string message = EngineErrorOf([&] { session.Open(); }, 601);
    EXPECT_NE(std::string::npos, message.find("Documents.KVNIdx is missing")) << message;
  }
  const std::vector<std::string> repaired = Verify(true);
  ASSERT_FALSE(repaired.empty());
  EXPECT_EQ("The table file <folder>/Documents.KVNIdx was not present on disk and was "
            "automatically created",
            repaired.front());
  EXPECT_EQ(std::vector<std::string>{}, Verify(false));
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  EXPECT_EQ((std::vector<std::int32_t>{1}), RowsWithKey(table, kVersionIndex, {"1", "!"}));
  EXPECT_EQ((std::vector<std::int32_t>{1, 2}), RowsWithKey(table, 2, {"word"}));
  session.Close(table);
}

}  // namespace
}  // namespace kvn::testing
