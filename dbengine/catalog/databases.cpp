// Database containers: their stored form with its version gates, lock regions and privileges,
// and the definitions of the "Databases" and "DatabasePrivileges" information tables.
#include "dbengine/catalog/databases.h"

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {

namespace {

// Holds one database's stored settings and passes calls about its tables on to the catalog
// attached while that database is open. Reference changes go first to the base object, then to the
// default schema's stored tables between paired configuration hooks, while lock, use-count and
// busy calls go straight to the tables of the current transaction. The shared state is catalog_:
// when it is null those direct calls stop at the container, and the hooks are expected to attach
// it for the others. Saving and loading must keep one field order, and two fields depend on the
// version.
constexpr pw::Currency kEncryptedCatalogVersion = 10600;  // present when newer

}  // namespace

std::int64_t TKVNDatabaseContainer::MemorySize() const {
  return TKVNPrivilegedConfigObject::MemorySize() + static_cast<std::int64_t>(path_.size()) +
         (catalog_ != nullptr ? catalog_->MemorySize() : 0);
}

std::int32_t TKVNDatabaseContainer::CountObjects() const {
  return TKVNPrivilegedConfigObject::CountObjects() +
         (catalog_ != nullptr ? catalog_->CountObjects() : 0);
}

void TKVNDatabaseContainer::RaiseCatalogNotRead() const {
  RaiseMetadataError("The catalog was not read properly", 0, 0);
}

// Without a session that reads catalogs (no hooks installed) a database whose catalog is not
// loaded has nothing to pass the call to; with one, the hook must have read it.
void TKVNDatabaseContainer::RegisterReference(TKVNConfigObject* object) {
  TKVNPrivilegedConfigObject::RegisterReference(object);
  TKVNConfig* root = Root();
  if (catalog_ == nullptr && (root == nullptr || !root->OnOpenDatabase)) return;
  // The hook may attach the catalog, so catalog_ is tested again inside the try block, where a
  // failure still reaches CloseDatabase.
  if (root != nullptr) root->OpenDatabase(this);
  try {
    if (catalog_ == nullptr) RaiseCatalogNotRead();
    catalog_->DefaultSchema()->BaseTables()->RegisterReference(object);
  } catch (...) {
    if (root != nullptr) root->CloseDatabase(this);
    throw;
  }
  if (root != nullptr) root->CloseDatabase(this);
}

// Once BeginCatalogUpdate has returned, a catalog that is still missing or an exception from the
// change leads to CancelCatalogUpdate and then to the caller. EndCatalogUpdate is reached only
// after the change ran through.
void TKVNDatabaseContainer::UpdateCatalog(
    const std::function<void(TKVNConfigObjects&)>& change) {
  TKVNConfig* root = Root();
  if (catalog_ == nullptr && (root == nullptr || !root->OnBeginCatalogUpdate)) return;
  if (root != nullptr) root->BeginCatalogUpdate(this);
  try {
    if (catalog_ == nullptr) RaiseCatalogNotRead();
    change(*catalog_->DefaultSchema()->BaseTables());
  } catch (...) {
    if (root != nullptr) root->CancelCatalogUpdate(this);
    throw;
  }
  if (root != nullptr) root->EndCatalogUpdate(this);
}

void TKVNDatabaseContainer::UpdateReferenceName(TKVNConfigObject* object,
                                                const std::string& new_name) {
  TKVNPrivilegedConfigObject::UpdateReferenceName(object, new_name);
  UpdateCatalog([&](TKVNConfigObjects& list) { list.UpdateReferenceName(object, new_name); });
}

void TKVNDatabaseContainer::DropReference(TKVNConfigObject* object) {
  TKVNPrivilegedConfigObject::DropReference(object);
  UpdateCatalog([&](TKVNConfigObjects& list) { list.DropReference(object); });
}

void TKVNDatabaseContainer::ForEachTransactionTable(
    const std::function<void(TKVNBaseTable&)>& action) const {
  if (catalog_ == nullptr) return;
  const TKVNReferencedTables& tables = *catalog_->DefaultSchema()->TransactionTables();
  for (std::int32_t i = 0; i < tables.Count(); ++i) action(*tables.GetTable(i));
}

void TKVNDatabaseContainer::SetLockHeld(std::uint8_t lock_type) {
  TKVNPrivilegedConfigObject::SetLockHeld(lock_type);
  // Other lock types stay on the container alone. ClearLockHeld has to test for the same two
  // types, or the tables would keep a mark that nothing here removes.
  if (lock_type == kLockWrite || lock_type == kLockTransaction)
    ForEachTransactionTable([&](TKVNBaseTable& table) { table.SetLockHeld(lock_type); });
}

void TKVNDatabaseContainer::ClearLockHeld(std::uint8_t lock_type) {
  TKVNPrivilegedConfigObject::ClearLockHeld(lock_type);
  if (lock_type == kLockWrite || lock_type == kLockTransaction)
    ForEachTransactionTable([&](TKVNBaseTable& table) { table.ClearLockHeld(lock_type); });
}

void TKVNDatabaseContainer::IncUseCount() {
  TKVNPrivilegedConfigObject::IncUseCount();
  ForEachTransactionTable([](TKVNBaseTable& table) { table.IncUseCount(); });
}

void TKVNDatabaseContainer::DecUseCount() {
  TKVNPrivilegedConfigObject::DecUseCount();
  ForEachTransactionTable([](TKVNBaseTable& table) { table.DecUseCount(); });
}

void TKVNDatabaseContainer::SetBusyBit1() {
  TKVNPrivilegedConfigObject::SetBusyBit1();
  ForEachTransactionTable([](TKVNBaseTable& table) { table.SetBusyBit1(); });
}

void TKVNDatabaseContainer::ClearBusyBit1() {
  // This is SetBusyBit1 in reverse: the tables go first, so the container's bit stays set for as
  // long as their bits are being changed.
  ForEachTransactionTable([](TKVNBaseTable& table) { table.ClearBusyBit1(); });
  TKVNPrivilegedConfigObject::ClearBusyBit1();
}

std::string TKVNDatabaseContainer::GetFolder(const std::string& configuration_folder) const {
  if (!IsRelativePath(path_)) return path_;
  return AddTrailingBackslash(configuration_folder) + path_;
}

bool TKVNDatabaseContainer::IsFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Together these tests keep the name a single path component; the colon rules out a drive prefix
  // such as "C:sales". A dot inside a name is allowed, so "sales.old" passes although ".." does
  // not.
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find(':') == std::string::npos;
}

// The catalog pointer and the session-private flag are left alone, since they belong to the
// running container and not to its stored form.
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

// structure_only reaches only the base part; the fields here are written in full and without a
// version test, in the order LoadFromStream expects.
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
  // The flag is read only above 10600, so at exactly 10600 the next bytes are already reserved_
  // and the flag keeps its earlier value. The collation gate below uses >= instead; changing
  // either comparison would misread streams of the boundary version.
  if (GetVersion() > kEncryptedCatalogVersion) encrypted_catalog_ = stream.ReadBoolean();
  reserved_ = stream.ReadInt32();
  if (GetVersion() >= kVersion204) default_collation_ = stream.ReadInt32();
}

// No field of the database enters the lookup, so every container gives the same range for one lock
// type. GetLockLength must pass the same arguments, because offset and length describe one region.
std::int32_t TKVNDatabaseContainer::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Database, 0, lock_type).Offset;
}

std::int32_t TKVNDatabaseContainer::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Database, 0, lock_type).Length;
}

// Grant is called once per privilege, so a call that raises keeps the later ones from being made.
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
  if (path == path_) return;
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
