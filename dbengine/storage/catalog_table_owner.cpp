// The catalog table's answers to its files.
#include "dbengine/storage/catalog_table_owner.h"

#include "dbengine/catalog/tables.h"

namespace kvn {

std::string TKVNCatalogTableFileOwner::TableName() const { return table_->Name(); }

std::string TKVNCatalogTableFileOwner::TableKindName() const { return table_->GetKindName(); }

std::uint32_t TKVNCatalogTableFileOwner::StructureChecksum() const {
  return table_->StructureCRC();
}

// The unit in which each file is divided; a block of the row file is one row, so its size follows
// the row size.
std::int32_t TKVNCatalogTableFileOwner::BlockSize(TKVNTableFileKind kind) const {
  switch (kind) {
    case TKVNTableFileKind::Rows:
      return table_->RowSize();
    case TKVNTableFileKind::Index:
      return table_->IndexPageSize();
    case TKVNTableFileKind::Blob:
      return table_->BlobBlockSize();
    case TKVNTableFileKind::PublishedUpdates:
      return table_->PublishBlockSize();
  }
  // Reached only for a value outside the four kinds; a new kind needs a case both here and in
  // BufferSize.
  return 0;
}

// A size in bytes, not blocks: the index file divides it by its block size, so 65536 over pages of
// 4096 gives 16 cached pages, unless its minimum is higher.
std::int32_t TKVNCatalogTableFileOwner::BufferSize(TKVNTableFileKind kind) const {
  switch (kind) {
    case TKVNTableFileKind::Rows:
      return table_->MaxRowBufferSize();
    case TKVNTableFileKind::Index:
      return table_->MaxIndexBufferSize();
    case TKVNTableFileKind::Blob:
      return table_->MaxBlobBufferSize();
    case TKVNTableFileKind::PublishedUpdates:
      return table_->MaxPublishBufferSize();
  }
  return 0;
}

bool TKVNCatalogTableFileOwner::IsEncrypted() const { return table_->Encrypted(); }

bool TKVNCatalogTableFileOwner::IsSystem() const { return table_->System(); }

bool TKVNCatalogTableFileOwner::IsInternal() const { return table_->Internal(); }

bool TKVNCatalogTableFileOwner::IsTemporary() const { return table_->Temporary(); }

bool TKVNCatalogTableFileOwner::IsReadOnly() const { return table_->GetReadOnly(); }

// Changes the catalog's table object itself, so the setting is not private to this owner.
void TKVNCatalogTableFileOwner::SetReadOnly(bool read_only) { table_->SetReadOnly(read_only); }

// The state is a set of bits, and only this one is tested: a table with both the repairing and
// restructuring bits set answers true here and in IsRestructuring.
bool TKVNCatalogTableFileOwner::IsRepairing() const {
  return (table_->State() & TKVNBaseTable::kStateRepairing) != 0;
}

bool TKVNCatalogTableFileOwner::IsRestructuring() const {
  return (table_->State() & TKVNBaseTable::kStateRestructuring) != 0;
}

}  // namespace kvn
