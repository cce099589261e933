// An open table for rows-file tests: columns laid out as the catalog lays them out, identity
// rules per column, and BLOBs kept in a map keyed by their first block with the owner that
// wrote them, so that tests see which row version a chain belongs to.
#ifndef TESTS_DBENGINE_STORAGE_ROWS_TEST_SUPPORT_H
#define TESTS_DBENGINE_STORAGE_ROWS_TEST_SUPPORT_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/data_types.h"
#include "dbengine/storage/rows_file.h"
#include "tests/dbengine/foundation/row_test_support.h"
#include "tests/support/storage_doubles.h"

namespace kvn::testing {

class RowsDefinition : public TKVNRowsetTable {
 public:
  explicit RowsDefinition(std::string name = "Items") : name_(std::move(name)) {}

  std::string TableName() const override { return name_; }
  std::string TableKindName() const override { return "table"; }
  std::uint32_t StructureChecksum() const override { return 0x600DF11E; }
  std::int32_t BlockSize(TKVNTableFileKind) const override { return Layout.RowSize(); }
  std::int32_t BufferSize(TKVNTableFileKind) const override { return BufferBytes; }
  bool IsEncrypted() const override { return false; }
  bool IsSystem() const override { return false; }
  bool IsInternal() const override { return false; }
  bool IsTemporary() const override { return false; }
  bool IsReadOnly() const override { return false; }
  void SetReadOnly(bool) override {}
  bool IsRepairing() const override { return Repairing; }
  bool IsRestructuring() const override { return false; }

  TKVNRowLayout& RowColumns() override { return Layout; }
  TKVNRowsetColumnRule ColumnRule(std::int32_t column) const override {
    auto found = Rules.find(column);
    return found == Rules.end() ? TKVNRowsetColumnRule{} : found->second;
  }
  bool HasIdentityColumns() const override { return Identities; }
  void IdentityCountersRaised() override { ++IdentityRaises; }
  void ReadBlob(std::int32_t owner, std::int32_t block, bool, TKVNMemoryStream& target) override {
    target.Clear();
    auto found = Blobs.find(block);
    if (found == Blobs.end() || found->second.first != owner) return;
    const std::string& data = found->second.second;
    target.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  }
  void WriteBlob(std::int32_t owner, std::int32_t& block, std::int32_t& size, std::int32_t,
                 TKVNMemoryStream& source) override {
    if (block < 1) block = NextBlob++;
    Blobs[block] = {owner, std::string(reinterpret_cast<const char*>(source.GetMemory()),
                                       static_cast<std::size_t>(source.GetSize()))};
    size = static_cast<std::int32_t>(source.GetSize());
  }
  void ReleaseBlob(std::int32_t owner, std::int32_t block) override {
    if (block > 0) Released.emplace_back(owner, block);
  }
  void EvaluateExpr(TKVNRowValues&, TKVNExpr*, TKVNValue& result) override {
    result.SetIsNull(true);
  }

  FakeTable Layout;
  std::map<std::int32_t, TKVNRowsetColumnRule> Rules;
  std::map<std::int32_t, std::pair<std::int32_t, std::string>> Blobs;  // block: owner, data
  std::int32_t NextBlob = 1;
  std::vector<std::pair<std::int32_t, std::int32_t>> Released;  // owner, first block
  std::int32_t IdentityRaises = 0;
  bool Identities = true;  // false: no row written moves an identity counter
  std::int32_t BufferBytes = 32768;
  bool Repairing = false;

 private:
  std::string name_;
};

using RowsTable = OpenTableDouble<RowsDefinition>;

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_STORAGE_ROWS_TEST_SUPPORT_H
