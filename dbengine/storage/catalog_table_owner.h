// What a table file takes from the table's definition in the catalog: its name and kind word,
// block and cache sizes per file, encryption, structure checksum, the flags that place and
// name the files, and the repair and rebuild state. The open table adds the session, the
// folder, the engine settings and the locks it holds.
#ifndef DBENGINE_STORAGE_CATALOG_TABLE_OWNER_H
#define DBENGINE_STORAGE_CATALOG_TABLE_OWNER_H

#include <cstdint>
#include <string>

#include "dbengine/storage/table_file_owner.h"

namespace kvn {

class TKVNBaseTable;

class TKVNCatalogTableFileOwner : public TKVNTableFileOwner {
 public:
  explicit TKVNCatalogTableFileOwner(TKVNBaseTable* table) : table_(table) {}

  TKVNBaseTable* BaseTable() const { return table_; }

  std::string TableName() const override;
  std::string TableKindName() const override;
  std::uint32_t StructureChecksum() const override;
  // Rows: the row size; index: the page size; BLOB and published updates: their block sizes.
  std::int32_t BlockSize(TKVNTableFileKind kind) const override;
  // The table's buffer size of that file.
  std::int32_t BufferSize(TKVNTableFileKind kind) const override;
  bool IsEncrypted() const override;
  bool IsSystem() const override;
  bool IsInternal() const override;
  bool IsTemporary() const override;
  bool IsReadOnly() const override;
  void SetReadOnly(bool read_only) override;
  bool IsRepairing() const override;
  bool IsRestructuring() const override;

 private:
  TKVNBaseTable* table_;  // the catalog's table; not owned
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_CATALOG_TABLE_OWNER_H
