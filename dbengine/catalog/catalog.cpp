// The catalog root: its fixed schemas, id counter, stream form, lock regions, table lookups and
// table numbers, and the manager of the catalog file.
#include "dbengine/catalog/catalog.h"

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/numeric_routines.h"

namespace kvn {

namespace {

constexpr std::int32_t kInformationSchemaID = 3;
// FindDefaultSchema searches by this id, and LoadFromStream refuses a body whose default schema
// carries another one, so changing it would make catalogs stored with id 4 unreadable.
constexpr std::int32_t kDefaultSchemaID = 4;

// The unique_ptr holds the schema while the setters and Add run, so an exception in them does not
// leak it. After Add the list is the owner, and the pointer returned is only a reference into it.
TKVNSchema* AddSchema(TKVNSchemas& schemas, const std::string& name,
                      const std::string& description, bool system) {
  auto schema = std::unique_ptr<TKVNSchema>(static_cast<TKVNSchema*>(schemas.NewObject()));
  if (system) schema->SetSystem(true);
  schema->SetName(name);
  schema->SetDescription(description);
  schemas.Add(schema.get());
  return schema.release();
}

}  // namespace

TKVNCatalog::TKVNCatalog(TKVNConfig* root) : TKVNLockableConfigObject(root) {
  // The id counter starts at 2, so the first two ids NextObjectID gives are 3 and 4, matching the
  // fixed ids of the two schemas. Information must be added first, also because FindDefaultSchema
  // takes item 0 for it.
  SetID(1);
  schemas_ = std::make_unique<TKVNSchemas>(root, this);
  schemas_->SetParent(this);
  information_schema_ = AddSchema(*schemas_, "Information", "Information Schema", true);
  default_schema_ = AddSchema(*schemas_, "Default", "Default Schema", false);
  // Cleared last, because handing out ids sets the flag and a catalog just built has no changes to
  // save.
  modified_ = false;
}

// Unprepare runs while the catalog's members are still alive; the list itself is freed afterwards,
// when schemas_ is destroyed.
TKVNCatalog::~TKVNCatalog() {
  if (schemas_ != nullptr) schemas_->Unprepare();
}

// Only the default schema follows the flag; Information keeps the state the constructor gave it.
// SetTemporary works the same way.
void TKVNCatalog::SetInternal(bool flag) {
  TKVNLockableConfigObject::SetInternal(flag);
  default_schema_->SetInternal(flag);
}

void TKVNCatalog::SetTemporary(bool flag) {
  TKVNLockableConfigObject::SetTemporary(flag);
  default_schema_->SetTemporary(flag);
}

std::int64_t TKVNCatalog::MemorySize() const {
  return TKVNLockableConfigObject::MemorySize() + schemas_->MemorySize();
}

std::int32_t TKVNCatalog::CountObjects() const {
  return TKVNLockableConfigObject::CountObjects() + schemas_->CountObjects();
}

// Resets the default schema but not the Information schema, and this body leaves the version and
// the id counter as they are.
void TKVNCatalog::Reset() {
  TKVNLockableConfigObject::Reset();
  default_schema_->Reset();
}

// An object of another class passes on only what the base class copies. For a catalog, the id
// counter comes along with the schemas, so that ids given out later continue after those in the
// copy. The schema pointers are looked up again because the list's contents may have been
// replaced.
void TKVNCatalog::Assign(const TKVNConfigObject& other) {
  TKVNLockableConfigObject::Assign(other);
  const auto* catalog = dynamic_cast<const TKVNCatalog*>(&other);
  if (catalog == nullptr) return;
  version_ = catalog->version_;
  next_id_ = catalog->next_id_;
  schemas_->Assign(*catalog->schemas_);
  FindDefaultSchema();
}

// The id counter is left out: two catalogs with the same version and schemas are equal even if one
// has used up more ids. An object that is not a catalog is judged by the base comparison alone.
bool TKVNCatalog::Equals(const TKVNConfigObject& other) const {
  if (!TKVNLockableConfigObject::Equals(other)) return false;
  const auto* catalog = dynamic_cast<const TKVNCatalog*>(&other);
  return catalog == nullptr ||
         (version_ == catalog->version_ && schemas_->Equals(*catalog->schemas_));
}

// The order of the fields must stay the one LoadFromStream reads. The modified flag is cleared
// only after the last write, so an exception on the way leaves the catalog marked.
void TKVNCatalog::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  stream.WriteCurrency(version_);
  stream.WriteInt32(next_id_);
  schemas_->SaveToStream(stream, structure_only);
  modified_ = false;
}

void TKVNCatalog::LoadFromStream(TKVNMemoryStream& stream) {
  if (stream.GetRemaining() < static_cast<std::int32_t>(sizeof(pw::Currency)))
    RaiseMetadataError("The stream data is truncated or invalid", 0, 0);
  // Read into a local first, so that a version CheckVersion refuses does not replace the one the
  // catalog has.
  const pw::Currency version = stream.ReadCurrency();
  CheckVersion(version);
  version_ = version;
  // Room is required for the counter and at least one more 32-bit value from the schemas' part:
  // with 4 to 7 bytes left the counter alone would fit, yet the body is refused.
  if (stream.GetRemaining() < 2 * static_cast<std::int32_t>(sizeof(std::int32_t)))
    RaiseMetadataError("The stream data is truncated or invalid", 0, 0);
  next_id_ = stream.ReadInt32();
  // A failed load can leave the list partly replaced, so the schema pointers are set again before
  // the original error goes on to the caller.
  try {
    schemas_->LoadFromStream(stream);
  } catch (...) {
    FindDefaultSchema();
    throw;
  }
  FindDefaultSchema();
  // Catches a default schema that was found only by its name: one stored as "Default" with id 7
  // gets this far and is refused here.
  if (default_schema_->ID() != kDefaultSchemaID)
    RaiseMetadataError("The stream data is truncated or invalid", 0, 0);
  modified_ = false;
}

// A damaged body may have dropped the default schema or given it another id: the pointer
// never dangles, and a stand-in takes its place until the catalog is read again.
void TKVNCatalog::FindDefaultSchema() {
  information_schema_ = static_cast<TKVNSchema*>(schemas_->Item(0));
  // The id decides first; the name counts only when no schema has id 4.
  auto* schema = static_cast<TKVNSchema*>(schemas_->FindByID(kDefaultSchemaID, false));
  if (schema == nullptr) schema = static_cast<TKVNSchema*>(schemas_->FindByName("Default", false));
  if (schema == nullptr) {
    auto stand_in = std::unique_ptr<TKVNSchema>(static_cast<TKVNSchema*>(schemas_->NewObject()));
    stand_in->SetName("Default");
    stand_in->SetDescription("Default Schema");
    stand_in->SetInternal(true);
    schemas_->Insert(1, stand_in.get());
    schema = stand_in.release();
  }
  default_schema_ = schema;
}

void TKVNCatalog::Validate() {
  TKVNLockableConfigObject::Validate();
  schemas_->Validate();
}

// Offset and length come from the same LockRegionOf entry, so the two methods must go on passing
// the same kind and number.
std::int32_t TKVNCatalog::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Catalog, 0, lock_type).Offset;
}

std::int32_t TKVNCatalog::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Catalog, 0, lock_type).Length;
}

// Advances before returning, so a counter at 2 yields 3. The flag is set because the counter is
// part of the stored form.
std::int32_t TKVNCatalog::NextObjectID() {
  IncWrap(next_id_, 1);
  modified_ = true;
  return next_id_;
}

TKVNConfigObjects* TKVNCatalog::DefaultTablesAndViews() const {
  return default_schema_ != nullptr ? default_schema_->VirtualTables() : nullptr;
}

// An unknown database name raises in the lookup; a known database whose catalog is not loaded
// raises the container's own error instead.
TKVNCatalogLink* TKVNCatalog::DatabaseCatalog(const std::string& database) {
  if (Root() == nullptr) RaiseMetadataError("The catalog was not read properly", 0, 0);
  auto* container =
      static_cast<TKVNDatabaseContainer*>(Root()->Databases()->FindByName(database, true));
  if (container->Catalog() == nullptr) container->RaiseCatalogNotRead();
  return container->Catalog();
}

// Passes no user, so no privilege rule narrows the search, and temporary tables hide stored ones.
TKVNTableLink* TKVNCatalog::FindSourceTable(const std::string& schema,
                                            const std::string& table) {
  return FindTable(GetSchema(schema, true), table, true, true, nullptr);
}

// Setting the version already held does not mark the catalog modified.
void TKVNCatalog::SetVersion(pw::Currency version) {
  if (version == version_) return;
  version_ = version;
  modified_ = true;
}

// Gives nullptr when there is no parent or when the parent is not a database container.
TKVNDatabaseContainer* TKVNCatalog::GetDatabase() const {
  return dynamic_cast<TKVNDatabaseContainer*>(Parent());
}

// Gaps are filled: with 1, 2 and 4 in use the result is 3. Nothing is reserved, so a second call
// gives the same number until a table or view with it is in the list.
std::int32_t TKVNCatalog::NextTableNumber() const {
  return FirstFreeNumber<TKVNVirtualTable, &TKVNVirtualTable::TableNumber>(
      *default_schema_->VirtualTables());
}

std::int32_t TKVNCatalog::NextRoutineNumber() const {
  return FirstFreeNumber<TKVNRoutine, &TKVNRoutine::RoutineNumber>(
      *default_schema_->Routines());
}

// An empty name is answered before the lookup, so raise matters only for a name that is given.
TKVNSchema* TKVNCatalog::GetSchema(const std::string& name, bool raise) const {
  if (name.empty()) return default_schema_;
  return static_cast<TKVNSchema*>(schemas_->FindByName(name, raise));
}

TKVNVirtualTable* TKVNCatalog::FindTable(TKVNSchema* schema, const std::string& name,
                                         bool include_temporary, bool raise,
                                         const TKVNUser* user) const {
  if (schema == nullptr) schema = default_schema_;
  return static_cast<TKVNVirtualTable*>(
      FindIn(*schema, *schema->VirtualTables(), name, include_temporary, raise, user));
}

// FindIn may answer from the temporary tables as well as the stored ones, so the cast needs both
// lists to hold base tables.
TKVNBaseTable* TKVNCatalog::FindBaseTable(TKVNSchema* schema, const std::string& name,
                                          bool include_temporary, bool raise,
                                          const TKVNUser* user) const {
  if (schema == nullptr) schema = default_schema_;
  return static_cast<TKVNBaseTable*>(
      FindIn(*schema, *schema->BaseTables(), name, include_temporary, raise, user));
}

// The schema's temporary tables hide the stored ones; they are the session's own, so no user
// rule hides them.
TKVNPrivilegedConfigObject* TKVNCatalog::FindIn(TKVNSchema& schema,
                                                TKVNPrivilegedConfigObjects& stored,
                                                const std::string& name, bool include_temporary,
                                                bool raise, const TKVNUser* user) const {
  // This lookup must not raise, since a miss here only means that the stored list is searched
  // next; raise and user apply to that second search.
  if (include_temporary) {
    TKVNPrivilegedConfigObject* found =
        schema.TemporaryTables()->FindByNameFor(name, nullptr, false);
    if (found != nullptr) return found;
  }
  return stored.FindByNameFor(name, user, raise);
}

// The catalog file

TKVNCatalogManager::TKVNCatalogManager(TKVNCatalog* catalog,
                                       const TKVNDatabaseContainer* database,
                                       const std::string& folder, TKVNFileManager* file_manager,
                                       TKVNLockManager* lock_manager,
                                       const TKVNCatalogFileSettings& settings)
    : TKVNConfigObjectManager(catalog, file_manager, lock_manager),
      database_(database),
      folder_(folder),
      settings_(settings) {
  // With the default settings this is "KVNDatabase.KVNCat". The base class is given bare names;
  // the folder is put in front when a path is asked for.
  const std::string name = settings_.CatalogName + settings_.CatalogExtension;
  SetFileName(name);
  SetBackupFileName(name + kOldCopyExtension);
  // Called here and not from the base constructor: by now settings_ and database_ are set, and
  // virtual calls reach this class's overrides.
  InitHeader();
}

std::string TKVNCatalogManager::GetFileName() const {
  return AddTrailingBackslash(folder_) + TKVNConfigObjectManager::GetFileName();
}

std::string TKVNCatalogManager::GetBackupFileName() const {
  return AddTrailingBackslash(folder_) + TKVNConfigObjectManager::GetBackupFileName();
}

void TKVNCatalogManager::GetSignatureDigest(TKVNDigest& digest) const {
  digest.DigestString(settings_.Signature);
}

// Asks the database on each call, so a change of its setting takes effect at once; without a
// database the file counts as not encrypted.
bool TKVNCatalogManager::GetEncrypted() const {
  return database_ != nullptr && database_->EncryptedCatalog();
}

void TKVNCatalogManager::GetPasswordDigest(TKVNDigest& digest) const {
  digest.DigestString(settings_.EncryptionPassword);
}

}  // namespace kvn
