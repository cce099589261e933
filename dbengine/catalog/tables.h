// Tables: the schema-object base with its own version, the virtual table (shared with views)
// that owns columns, indexes and triggers and holds the table number, and the base table with
// the storage settings table files are built from and the structure checksum that ties those
// files to the catalog. Also the schema's lists of tables. Invariants: a table's number (1 to
// 4096) is unique in its database and selects its lock regions; RowSize is the columns' row
// size rounded up to 8 once the table is validated; block sizes are multiples of 8.
#ifndef DBENGINE_CATALOG_TABLES_H
#define DBENGINE_CATALOG_TABLES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog_objects.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/information_tables.h"

namespace kvn {

class TKVNConstraint;
class TKVNConstraintColumns;
class TKVNConstraints;
class TKVNSchema;
class TKVNTriggers;

class TKVNPrivilegedSchemaObject : public TKVNPrivilegedCatalogObject {
 public:
  using TKVNPrivilegedCatalogObject::TKVNPrivilegedCatalogObject;

  void Assign(const TKVNConfigObject& other) override;
  // The object versions only.
  bool Equals(const TKVNConfigObject& other) const override;
  // The privileged form, then the object version (in the structure form too).
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  // Catalogs before 2.04 keep the object version elsewhere.
  void LoadFromStream(TKVNMemoryStream& stream) override;

  pw::Currency Version() const { return version_; }
  void SetVersion(pw::Currency version);
  // The schema whose list holds the object; nullptr outside one.
  TKVNSchema* GetSchema() const;

 protected:
  void SetLoadedVersion(pw::Currency version) { version_ = version; }

 private:
  pw::Currency version_ = kVersion100;
};

class TKVNVirtualTable : public TKVNPrivilegedSchemaObject, public TKVNTableLink {
 public:
  TKVNVirtualTable(TKVNConfig* root, TKVNCatalogLink* catalog);
  TKVNVirtualTable(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner);
  ~TKVNVirtualTable() override;

  // Each also on the columns and indexes.
  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  // A working copy's stored name is generated and need not be an identifier.
  bool ChecksIdentifier() const override { return !is_working_copy_; }
  std::string GetKindName() const override { return "table or view"; }
  // The default schema's combined list of tables and views.
  void CollectDependents() override;
  void RenameInDependents(const std::string& new_name) override;
  // Each: the privileged object's, then the columns and indexes.
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  // The privileged object's, then the indexes (a dropped word generator).
  void DropReference(TKVNConfigObject* object) override;
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  void Reset() override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  // The schema-object form, the columns, indexes and triggers, then the table number. The
  // structure form holds the schema-object part, the columns and the indexes; a working
  // copy writes no index count and leaves out key indexes whose constraint it lacks.
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  void Validate() override;
  void Prepare() override;
  void Unprepare() override;
  // Shared and exclusive: 12289 + (n - 1) * 4096, read and write: 16793601 + (n - 1) * 4096,
  // both 4096 long; transaction: the byte 16789505 + (n - 1).
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;

  // TKVNTableLink
  TKVNColumns* Columns() const override { return columns_.get(); }
  TKVNIndexes* Indexes() const override { return indexes_.get(); }
  bool IsBaseTable() const override { return false; }
  std::int32_t IndexPageSize() const override { return 0; }
  TKVNConfigObjects* Constraints() const override { return nullptr; }
  bool IsWorkingCopy() const override { return is_working_copy_; }

  std::int32_t TableNumber() const { return table_number_; }
  void SetTableNumber(std::int32_t number);
  void SetIsWorkingCopy(bool flag) { is_working_copy_ = flag; }
  TKVNTriggers* Triggers() const { return triggers_.get(); }
  // The hidden INTEGER column "__RowID", added to the columns.
  void AddRowIDColumn();

 private:
  void MakeLists();
  void SaveIndexStructure(TKVNMemoryStream& stream);

  std::unique_ptr<TKVNColumns> columns_;
  std::unique_ptr<TKVNIndexes> indexes_;
  std::unique_ptr<TKVNTriggers> triggers_;
  std::int32_t table_number_ = 0;  // 1..4096 once numbered
  bool is_working_copy_ = false;   // never stored
};

// Bits of TKVNBaseTable::AlterationFlags.
inline constexpr std::int32_t kAlterEncryption = 3;
inline constexpr std::int32_t kAlterIndexPageSize = 0x11;
inline constexpr std::int32_t kAlterBlobBlockSize = 5;
inline constexpr std::int32_t kAlterPublishing = 0x21;

class TKVNBaseTable : public TKVNVirtualTable, public TKVNSystemTableDefinition {
 public:
  TKVNBaseTable(TKVNConfig* root, TKVNCatalogLink* catalog);
  TKVNBaseTable(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner);
  ~TKVNBaseTable() override;

  // Each also on the constraints.
  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  std::int32_t CountObjects() const override;
  void Prepare() override;
  void Unprepare() override;
  // "temporary table" for an internal or temporary table that is not a working copy.
  std::string GetKindName() const override;
  void ResetReferences() override;
  // The privileged object's; then the columns and indexes of the working copy while there is
  // one (401 when it is missing), else of the table itself.
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  void Validate() override;
  // Select, Insert, Update, Delete, Create, Alter and Drop.
  void GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;
  // Select, Insert, Update and Delete.
  void GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;

  // TKVNTableLink
  bool IsBaseTable() const override { return true; }
  std::int32_t IndexPageSize() const override { return index_page_size_; }
  TKVNConfigObjects* Constraints() const override;

  TKVNConstraints* GetConstraints() const { return constraints_.get(); }

  // TKVNSystemTableDefinition
  void SetStorage(std::int32_t blob_block_size, std::int32_t row_buffer_size,
                  std::int32_t index_buffer_size, std::int32_t blob_buffer_size) override;
  void AddColumn(const std::string& name, std::int32_t data_type, std::int32_t sub_type,
                 std::int32_t length, std::int32_t scale, std::int32_t collation) override;
  void AddIndex(const std::string& name, std::int32_t index_type,
                const std::vector<std::string>& columns) override;

  // 100 "The compression <n> is invalid".
  void RaiseInvalidPublishCompression() const;
  // 100 "No candidate keys exist in the <table> table for the foreign key columns [<a>,<b>]".
  void RaiseNoCandidateKey(TKVNConstraintColumns& target_columns) const;

  // The key a foreign key over these target columns stands on: the first primary-key or unique
  // constraint over exactly these columns, in order, each of the same data type; raises
  // RaiseNoCandidateKey when there is none.
  TKVNConstraint* FindCandidateKey(TKVNConstraintColumns& target_columns) const;

  // Each stores a changed value and marks the catalog modified.
  void SetEncrypted(bool flag);
  // Rounded up to a multiple of 8.
  void SetIndexPageSize(std::int32_t size);
  void SetBlobBlockSize(std::int32_t size);
  void SetPublishBlockSize(std::int32_t size);
  // Raised to the minimum: 4096, or 8192 for the index buffer.
  void SetMaxRowBufferSize(std::int32_t size);
  void SetMaxIndexBufferSize(std::int32_t size);
  void SetMaxBlobBufferSize(std::int32_t size);
  void SetMaxPublishBufferSize(std::int32_t size);
  void SetPublishCompression(std::int32_t level);
  void SetPublishMode(std::int32_t mode);
  // On: the current time and a new publication id; off: both cleared.
  void SetPublished(bool flag);
  // Stores the value and marks modified even when it is the same.
  void SetStructureCRC(std::uint32_t crc);
  // The CRC-32 of the structure form.
  void UpdateStructureCRC();
  // A new publication id, for a published table only.
  void NewPublishID();
  // NewPublishID for every table of the list (a restored copy publishes under new ids).
  static void NewPublishIDs(const TKVNConfigObjects& tables);
  // Raises the index page size to the index's required page size rounded up to 4096.
  void AdjustIndexPageSize(const TKVNIndex& index);
  void SetHasWorkingCopy(bool flag) { has_working_copy_ = flag; }
  void SetAlterationFlags(std::int32_t flags) { alteration_flags_ = flags; }
  void SetForeignKeysChanged(bool flag) { foreign_keys_changed_ = flag; }
  // The open table's mark that a foreign key could not be checked while its target was being
  // altered: the alteration checks every row again.
  void SetTableManagerFlag(bool flag) { table_manager_flag_ = flag; }

  // The alteration flags the storage settings of an ALTER give: encryption alone decides
  // when it changes.
  static std::int32_t CompareStorageForAlter(const TKVNBaseTable& new_table,
                                             const TKVNBaseTable& old_table);

  bool HasWorkingCopy() const { return has_working_copy_; }
  std::uint32_t StructureCRC() const { return structure_crc_; }
  bool Encrypted() const { return encrypted_; }
  std::int32_t RowSize() const { return row_size_; }
  std::int32_t BlobBlockSize() const { return blob_block_size_; }
  std::int32_t PublishBlockSize() const { return publish_block_size_; }
  std::int32_t MaxRowBufferSize() const { return max_row_buffer_size_; }
  std::int32_t MaxIndexBufferSize() const { return max_index_buffer_size_; }
  std::int32_t MaxBlobBufferSize() const { return max_blob_buffer_size_; }
  std::int32_t MaxPublishBufferSize() const { return max_publish_buffer_size_; }
  std::int32_t PublishCompression() const { return publish_compression_; }
  bool Published() const { return published_; }
  std::int64_t PublishedOn() const { return published_on_; }
  const std::string& PublishID() const { return publish_id_; }
  std::int32_t PublishMode() const { return publish_mode_; }
  std::int32_t AlterationFlags() const { return alteration_flags_; }
  bool ForeignKeysChanged() const { return foreign_keys_changed_; }
  bool TableManagerFlag() const { return table_manager_flag_; }

 private:
  void RaiseBelowMinimum(const char* what, std::int32_t minimum) const;
  void RaiseNotMultiple(const char* what, std::int32_t multiple) const;
  void MakeConstraints();
  // The table whose lists take reference bookkeeping: the working copy while there is one.
  TKVNBaseTable& ReferenceTarget();

  std::unique_ptr<TKVNConstraints> constraints_;
  bool has_working_copy_ = false;
  std::uint32_t structure_crc_ = 0;
  bool encrypted_ = false;
  std::int32_t row_size_ = 0;
  std::int32_t index_page_size_ = 4096;
  std::int32_t blob_block_size_ = 512;
  std::int32_t publish_block_size_ = 512;
  std::int32_t max_row_buffer_size_ = 32768;
  std::int32_t max_index_buffer_size_ = 65536;
  std::int32_t max_blob_buffer_size_ = 32768;
  std::int32_t max_publish_buffer_size_ = 32768;
  std::int32_t publish_compression_ = 0;
  bool published_ = false;
  std::int64_t published_on_ = 0;  // engine timestamp
  std::string publish_id_;         // braced GUID text while published
  std::int32_t publish_mode_ = 0;
  bool table_manager_flag_ = false;  // never stored
  bool foreign_keys_changed_ = false;
  std::int32_t alteration_flags_ = 0;
};

// The schema's stored tables.
class TKVNBaseTables : public TKVNPrivilegedCatalogObjects {
 public:
  using TKVNPrivilegedCatalogObjects::TKVNPrivilegedCatalogObjects;

  std::string GetKindName() const override { return "table"; }
  TKVNConfigObject* CreateObject() override;
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override;
  // A name must be unique among the schema's tables and temporary tables.
  void CheckUnique(const TKVNConfigObject& object) override;
  // Refuses a table past the schema's 4096 tables and views before it is added.
  void Add(TKVNConfigObject* object) override;
  // The schema rebuilds its combined list.
  void Changed() override;
  std::string GetSystemTableName() const override { return "Tables"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNBaseTable* GetTable(std::int32_t index) const {
    return static_cast<TKVNBaseTable*>(Item(index));
  }

 protected:
  TKVNBaseTables(TKVNConfig* root, TKVNCatalogLink* catalog, bool owns_objects)
      : TKVNPrivilegedCatalogObjects(root, catalog, owns_objects) {}
  TKVNSchema* Schema() const;

 private:
  bool checking_ = false;  // guards the mutual uniqueness checks
};

// A session's temporary tables; never stored and never marking the catalog modified.
class TKVNTemporaryTables : public TKVNBaseTables {
 public:
  using TKVNBaseTables::TKVNBaseTables;

  std::string GetKindName() const override { return "temporary table"; }
  void SetModified(bool) override {}
  void CheckUnique(const TKVNConfigObject& object) override;
  void Add(TKVNConfigObject* object) override { TKVNConfigObjects::Add(object); }
  void Changed() override {}
  std::string GetSystemTableName() const override { return "TemporaryTables"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

 private:
  bool checking_ = false;
};

// Tables linked to one another (by foreign keys, or in a transaction); refers, owns nothing.
class TKVNReferencedTables : public TKVNBaseTables {
 public:
  TKVNReferencedTables(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNBaseTables(root, catalog, false) {}

  std::string GetKindName() const override { return "referenced table"; }
  void SetModified(bool) override {}
  void Add(TKVNConfigObject* object) override { TKVNConfigObjects::Add(object); }
  void Changed() override {}
  std::string GetSystemTableName() const override { return ""; }

  void SortByNumber();
  void SortByID();
  // Of neighbours with equal ids, keeps the first.
  void RemoveDuplicates();
};

// The schema's base tables followed by its views; refers, owns nothing.
class TKVNVirtualTables : public TKVNPrivilegedCatalogObjects {
 public:
  TKVNVirtualTables(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNPrivilegedCatalogObjects(root, catalog, false) {}

  std::string GetKindName() const override { return "table or view"; }
  std::int32_t GetMaxCount() const override { return 4096; }

  TKVNVirtualTable* GetTable(std::int32_t index) const {
    return static_cast<TKVNVirtualTable*>(Item(index));
  }
};

// A plain selection of tables and views.
class TKVNReferencedVirtualTables : public TKVNSelectedConfigObjects {
 public:
  using TKVNSelectedConfigObjects::TKVNSelectedConfigObjects;
};

// The grants on a table.
class TKVNTablePrivileges : public TKVNPrivileges {
 public:
  using TKVNPrivileges::TKVNPrivileges;
  std::string GetSystemTableName() const override { return "TablePrivileges"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_TABLES_H
