// Database containers: their stored form with its version gates, lock regions and privileges,
// and the definitions of the "Databases" and "DatabasePrivileges" information tables.
#include "dbengine/catalog/databases.h"

#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {

namespace {

constexpr pw::Currency kEncryptedCatalogVersion = 10600;  // present when newer

}  // namespace

std::int64_t TKVNDatabaseContainer::MemorySize() const {
  return TKVNPrivilegedConfigObject::MemorySize() + static_cast<std::int64_t>(path_.size());
}

void TKVNDatabaseContainer::Assign(const TKVNConfigObject& other) {
  TKVNPrivilegedConfigObject::Assign(other);
  const auto* database = dynamic_cast<const TKVNDatabaseContainer*>(&other);
  if (database == nullptr) return;
  path_ = database->path_;
  in_memory_ = database->in_memory_;
  encrypted_catalog_ = database->encrypted_catalog_;
  reserved_ = database->reserved_;
  default_collation_ = database->default_collation_;
}

void TKVNDatabaseContainer::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNPrivilegedConfigObject::SaveToStream(stream, structure_only);
  stream.WriteString(path_, 0, false);
  stream.WriteBoolean(in_memory_);
  stream.WriteBoolean(encrypted_catalog_);
  stream.WriteInt32(reserved_);
  stream.WriteInt32(default_collation_);
}

void TKVNDatabaseContainer::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNPrivilegedConfigObject::LoadFromStream(stream);
  path_ = stream.ReadString(false);
  in_memory_ = stream.ReadBoolean();
  if (GetVersion() > kEncryptedCatalogVersion) encrypted_catalog_ = stream.ReadBoolean();
  reserved_ = stream.ReadInt32();
  if (GetVersion() >= kVersion204) default_collation_ = stream.ReadInt32();
}

std::int32_t TKVNDatabaseContainer::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Database, 0, lock_type).Offset;
}

std::int32_t TKVNDatabaseContainer::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Database, 0, lock_type).Length;
}

void TKVNDatabaseContainer::GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) {
  for (std::int32_t privilege : {kPrivilegeSelect, kPrivilegeCreate, kPrivilegeAlter,
                                 kPrivilegeDrop, kPrivilegeMaintain, kPrivilegeBackup,
                                 kPrivilegeRestore})
    Grant(grantor, grantee, privilege);
}

void TKVNDatabaseContainer::GrantDefaultPrivileges(TKVNUser* grantor,
                                                   TKVNAuthorization* grantee) {
  Grant(grantor, grantee, kPrivilegeSelect);
}

void TKVNDatabaseContainer::SetPath(const std::string& path) {
  if (EqualsIgnoreCase(path, path_)) return;
  path_ = path;
  SetModified(true);
}

TKVNConfigObject* TKVNDatabaseContainers::CreateObject() {
  return new TKVNDatabaseContainer(Root());
}

TKVNPrivilegedConfigObject* TKVNDatabaseContainers::CreateObjectFor(TKVNUser* user) {
  return new TKVNDatabaseContainer(Root(), user);
}

void TKVNDatabaseContainers::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoClob("Attributes"),
       InfoVarChar("Path", 255, true), InfoBoolean("InMemory"), InfoBoolean("EncryptedCatalog"),
       InfoVarChar("DefaultCollation", 40, true), InfoDecimal("CatalogVersion", 2)},
      {"Name"});
}

void TKVNDatabasePrivileges::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineObjectPrivilegesTable(table);
}

}  // namespace kvn
