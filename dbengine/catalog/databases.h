// Databases as the configuration stores them: the container of each database with its folder,
// its in-memory and encrypted-catalog settings and its default collation. Invariants: the
// catalog of an open database is never owned by its container and never stored with it.
#ifndef DBENGINE_CATALOG_DATABASES_H
#define DBENGINE_CATALOG_DATABASES_H

#include <cstdint>
#include <functional>
#include <string>

#include "dbengine/catalog/privileges.h"

namespace kvn {

class TKVNCatalog;
class TKVNBaseTable;

class TKVNDatabaseContainer : public TKVNPrivilegedConfigObject {
 public:
  explicit TKVNDatabaseContainer(TKVNConfig* root) : TKVNPrivilegedConfigObject(root) {}
  TKVNDatabaseContainer(TKVNConfig* root, TKVNUser* owner)
      : TKVNPrivilegedConfigObject(root, owner) {}

  std::string GetKindName() const override { return "database"; }
  std::string GetParentName() const override { return ""; }
  std::string GetParentKindName() const override { return ""; }
  // Inside the configuration's open-database hooks: the stored tables of the default schema
  // register their references to the object; 100 when the catalog was not read.
  void RegisterReference(TKVNConfigObject* object) override;
  // Inside the catalog-update hooks; a failure cancels the update and passes on, so that a
  // rename or drop never reports success while the catalog keeps the old name.
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  void DropReference(TKVNConfigObject* object) override;
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  void Assign(const TKVNConfigObject& other) override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;
  // Write and transaction locks and use counts are passed on to the tables of the current
  // transaction.
  void SetLockHeld(std::uint8_t lock_type) override;
  void ClearLockHeld(std::uint8_t lock_type) override;
  void IncUseCount() override;
  void DecUseCount() override;
  void SetBusyBit1();
  void ClearBusyBit1();
  // 100 "The catalog was not read properly".
  void RaiseCatalogNotRead() const;
  // Select, Create, Alter, Drop, Maintain, Backup and Restore.
  void GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;
  // Select.
  void GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;

  const std::string& Path() const { return path_; }
  // The database's folder: the stored path as written, taken from the configuration folder
  // when it is relative.
  std::string GetFolder(const std::string& configuration_folder) const;
  // Whether a folder named in SQL is a plain name: no separator, no "." or "..", not empty.
  static bool IsFolderName(const std::string& name);
  // The catalog while the database is open; not owned.
  TKVNCatalog* Catalog() const { return catalog_; }
  void SetCatalog(TKVNCatalog* catalog) { catalog_ = catalog; }
  bool InMemory() const { return in_memory_; }
  bool EncryptedCatalog() const { return encrypted_catalog_; }
  std::int32_t DefaultCollation() const { return default_collation_; }
  std::int32_t Reserved() const { return reserved_; }
  // Set only on the two built-in databases: kept in memory, each session has its own copy.
  bool SessionPrivate() const { return session_private_; }
  void SetSessionPrivate(bool value) { session_private_ = value; }

  // Paths are compared exactly: folders that differ in letter case are different folders.
  void SetPath(const std::string& path);
  void SetInMemory(bool value) { SetField(in_memory_, value); }
  void SetEncryptedCatalog(bool value) { SetField(encrypted_catalog_, value); }
  void SetDefaultCollation(std::int32_t value) { SetField(default_collation_, value); }
  void SetReserved(std::int32_t value) { SetField(reserved_, value); }

 private:
  // Runs the change on the catalog's stored tables inside the catalog-update hooks.
  void UpdateCatalog(const std::function<void(TKVNConfigObjects&)>& change);
  // The action on each table of the default schema's current transaction; none while closed.
  void ForEachTransactionTable(const std::function<void(TKVNBaseTable&)>& action) const;

  std::string path_;  // empty for a database kept in memory
  bool in_memory_ = false;
  bool encrypted_catalog_ = false;
  std::int32_t default_collation_ = 0;  // binary
  std::int32_t reserved_ = 4096;        // stored and copied, read by nothing
  bool session_private_ = false;        // not stored
  TKVNCatalog* catalog_ = nullptr;      // not owned, not stored
};

class TKVNDatabaseContainers : public TKVNPrivilegedConfigObjects {
 public:
  using TKVNPrivilegedConfigObjects::TKVNPrivilegedConfigObjects;

  std::string GetKindName() const override { return "database"; }
  std::string GetParentName() const override { return ""; }
  std::string GetParentKindName() const override { return ""; }
  TKVNConfigObject* CreateObject() override;
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override;
  std::int32_t GetMaxCount() const override { return 4096; }
  std::string GetSystemTableName() const override { return "Databases"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNDatabaseContainer* GetDatabase(std::int32_t index) const {
    return static_cast<TKVNDatabaseContainer*>(Item(index));
  }
};

class TKVNDatabasePrivileges : public TKVNPrivileges {
 public:
  using TKVNPrivileges::TKVNPrivileges;
  std::string GetSystemTableName() const override { return "DatabasePrivileges"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_DATABASES_H
