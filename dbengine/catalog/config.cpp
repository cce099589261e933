// The configuration root: the id counter, the stored version, the built-in users and roles,
// the list of all authorizations, lock-number allocation and the root's lock regions.
#include "dbengine/catalog/config.h"

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/numeric_routines.h"

namespace kvn {

// Builds the configuration root in memory, with its lists and built-in objects, and moves its
// stored state to and from a stream. The constructor makes the lists first and then adds the
// built-in objects in an order that fixes their ids. A later LoadFromStream replaces the version
// and the id counter and hands the stream from list to list, in the order SaveToStream wrote them.
// NextID and SetVersion raise the modified flag, which a completed load or save clears. Most other
// methods combine results from the lists or pass an event to an optional hook.
TKVNConfigSettings ConfigSettingsOf(const TKVNEngineManagerSettings& engine) {
  // AdministratorName is not taken from the engine, so it keeps its default, "Administrator".
  TKVNConfigSettings settings;
  settings.AdministratorPassword = engine.AdministratorPassword();
  settings.StoreSignature = engine.Signature();
  settings.StoreEncryptionPassword = engine.EncryptionPassword();
  settings.ModulesFolder = engine.ConfigPath();
  return settings;
}

TKVNConfig::TKVNConfig(const TKVNConfigSettings& settings)
    : TKVNLockableConfigObject(nullptr),
      modules_folder_(settings.ModulesFolder),
      store_signature_(settings.StoreSignature),
      store_encryption_password_(settings.StoreEncryptionPassword) {
  // The root's id is set directly and does not come from NextID; the counter starts at 2, so the
  // first id drawn is 3.
  SetID(1);
  data_types_ = std::make_unique<TKVNDataTypes>(this);
  collations_ = std::make_unique<TKVNCollations>(this);
  text_filters_ = std::make_unique<TKVNTextFilters>(this);
  word_generators_ = std::make_unique<TKVNWordGenerators>(this);
  migrators_ = std::make_unique<TKVNMigrators>(this);
  authorizations_ = std::make_unique<TKVNAuthorizations>(this);
  users_ = std::make_unique<TKVNUsers>(this);
  roles_ = std::make_unique<TKVNRoles>(this);
  databases_ = std::make_unique<TKVNDatabaseContainers>(this);
  jobs_ = std::make_unique<TKVNJobs>(this);
  stores_ = std::make_unique<TKVNStores>(this);
  modules_ = std::make_unique<TKVNModules>(this);
  // The lists have unrelated pointer types, and the casts give the braces the one element type
  // that the loop needs.
  for (TKVNConfigObject* list : {static_cast<TKVNConfigObject*>(data_types_.get()),
                                 static_cast<TKVNConfigObject*>(collations_.get()),
                                 static_cast<TKVNConfigObject*>(text_filters_.get()),
                                 static_cast<TKVNConfigObject*>(word_generators_.get()),
                                 static_cast<TKVNConfigObject*>(migrators_.get()),
                                 static_cast<TKVNConfigObject*>(authorizations_.get()),
                                 static_cast<TKVNConfigObject*>(users_.get()),
                                 static_cast<TKVNConfigObject*>(roles_.get()),
                                 static_cast<TKVNConfigObject*>(databases_.get()),
                                 static_cast<TKVNConfigObject*>(jobs_.get()),
                                 static_cast<TKVNConfigObject*>(stores_.get()),
                                 static_cast<TKVNConfigObject*>(modules_.get())})
    list->SetParent(this);

  // Made first, so that the built-in objects get the ids that stored objects refer to:
  // Default 3, System 4, Administrators 5, Public 6, Administrator 8.
  auto generator = std::make_unique<TKVNWordGenerator>(this);
  // The unique_ptr lets go only after Add has returned, so an exception before that still frees
  // the object. The raw member kept afterwards does not own it. The same pattern is used for the
  // users and roles below.
  generator->SetName("Default");
  generator->SetDescription("Default Word Generator");
  generator->SetSystem(true);
  word_generators_->Add(generator.get());
  default_word_generator_ = generator.release();

  auto system_user = std::make_unique<TKVNUser>(this);
  system_user->SetName(kSystemUserName);
  system_user->SetDescription("System User");
  system_user->SetSystem(true);
  // The number is chosen before the user joins the list, so its own number cannot influence the
  // search. With no users yet this gives 1; the Administrator below then gets 2.
  system_user->SetLockNumber(FirstFreeUserNumber());
  users_->Add(system_user.get());
  system_user_ = system_user.release();

  // The order of these two calls matters: Administrators takes id 5 and Public id 6, and swapping
  // them would swap the ids that stored objects refer to.
  administrators_role_ = AddSystemRole(kAdministratorsRoleName, "Administrators Role");
  public_role_ = AddSystemRole(kPublicRoleName, "Public Role");

  auto administrator = std::make_unique<TKVNUser>(this);
  administrator->SetName(settings.AdministratorName);
  administrator->SetDescription("Administrator User");
  administrator->SetPassword(settings.AdministratorPassword);
  administrator->SetLockNumber(FirstFreeUserNumber());
  // The role is granted before the user is added, so the grant takes id 7 and the user id 8.
  // Adding the user first would change both.
  administrator->GrantRole(system_user_, administrators_role_);
  users_->Add(administrator.get());
  administrator.release();

  configuration_database_ = AddSystemDatabase("Configuration", "Configuration Database");
  // Holders of the Public role may only select from this database, while in the cursor cache below
  // they get all privileges.
  configuration_database_->SetReadOnly(true);
  configuration_database_->GrantSystemPrivileges();
  configuration_database_->Grant(system_user_, public_role_, kPrivilegeSelect);
  databases_->Add(configuration_database_);
  cursor_cache_database_ = AddSystemDatabase("__Cursor__Cache", "Cached Cursors Database");
  cursor_cache_database_->GrantSystemPrivileges();
  cursor_cache_database_->GrantAllPrivileges(system_user_, public_role_);
  databases_->Add(cursor_cache_database_);
}

// Not yet in the list: the grants draw their ids before the database is added.
TKVNDatabaseContainer* TKVNConfig::AddSystemDatabase(const std::string& name,
                                                     const std::string& description) {
  // The container is constructed with system_user_, so this must not be called before the
  // constructor has set that member.
  auto database = std::make_unique<TKVNDatabaseContainer>(this, system_user_);
  database->SetName(name);
  database->SetDescription(description);
  database->SetSystem(true);
  database->SetSessionPrivate(true);
  // Ownership passes to the caller, who configures the database and then hands it to databases_.
  return database.release();
}

// An object of another class is ignored without an error. The modified flag, hooks and SQL
// services are left as they are, so a caller that wants the result saved must set the flag itself.
void TKVNConfig::Assign(const TKVNConfigObject& other) {
  const auto* config = dynamic_cast<const TKVNConfig*>(&other);
  if (config == nullptr) return;
  version_ = config->version_;
  next_id_ = config->next_id_;
}

namespace {
// Calling an empty std::function throws, so an event without an installed hook is dropped here. An
// exception from the hook itself reaches the caller.
template <typename Hook, typename... Args>
void Fire(const Hook& hook, Args... args) {
  if (hook) hook(args...);
}
}  // namespace

void TKVNConfig::OpenDatabase(TKVNDatabaseContainer* database) { Fire(OnOpenDatabase, database); }
void TKVNConfig::CloseDatabase(TKVNDatabaseContainer* database) {
  Fire(OnCloseDatabase, database);
}
// Starts a bracket that EndCatalogUpdate or CancelCatalogUpdate finishes. Nothing is recorded
// here, so pairing the calls is up to the caller.
void TKVNConfig::BeginCatalogUpdate(TKVNDatabaseContainer* database) {
  Fire(OnBeginCatalogUpdate, database);
}
void TKVNConfig::EndCatalogUpdate(TKVNDatabaseContainer* database) {
  Fire(OnEndCatalogUpdate, database);
}
void TKVNConfig::CancelCatalogUpdate(TKVNDatabaseContainer* database) {
  Fire(OnCancelCatalogUpdate, database);
}
void TKVNConfig::ModuleLoading(TKVNModule* module) { Fire(OnModuleLoading, module); }
void TKVNConfig::ModuleLoadFailed(TKVNModule* module, std::int32_t code) {
  Fire(OnModuleLoadFailed, module, code);
}
void TKVNConfig::ModuleUnloaded(TKVNModule* module) { Fire(OnModuleUnloaded, module); }

// Unlike AddSystemDatabase, this adds the object before returning it, so the result is already
// owned by roles_ and must not be deleted by the caller.
TKVNRole* TKVNConfig::AddSystemRole(const std::string& name, const std::string& description) {
  auto role = std::make_unique<TKVNRole>(this);
  role->SetName(name);
  role->SetDescription(description);
  role->SetSystem(true);
  roles_->Add(role.get());
  return role.release();
}

// Roles before users before the authorizations that refer to both.
TKVNConfig::~TKVNConfig() {
  // The resets are explicit because members would otherwise be destroyed in reverse order of
  // declaration, which would free modules_ first. A reset also nulls the pointer before it deletes
  // the list, so the null tests in FindUser and RebuildAuthorizations hold even for calls made
  // during destruction.
  stores_.reset();
  jobs_.reset();
  databases_.reset();
  roles_.reset();
  users_.reset();
  authorizations_.reset();
  migrators_.reset();
  word_generators_.reset();
  text_filters_.reset();
  collations_.reset();
  data_types_.reset();
  // Last: text filters, word generators, migrators and external routines close their handles
  // in the libraries of their modules as they go.
  modules_.reset();
}

// Migrators, authorizations, data types and collations are not reset here.
void TKVNConfig::Reset() {
  TKVNLockableConfigObject::Reset();
  text_filters_->Reset();
  word_generators_->Reset();
  users_->Reset();
  roles_->Reset();
  databases_->Reset();
  jobs_->Reset();
  stores_->Reset();
  modules_->Reset();
}

void TKVNConfig::Validate() {
  TKVNLockableConfigObject::Validate();
  users_->Validate();
  roles_->Validate();
  databases_->Validate();
  jobs_->Validate();
  stores_->Validate();
}

std::int64_t TKVNConfig::MemorySize() const {
  // The size of the base class is subtracted because the base call already accounts for that part
  // of the object.
  return TKVNLockableConfigObject::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNConfig) - sizeof(TKVNLockableConfigObject)) +
         authorizations_->MemorySize() + users_->MemorySize() + roles_->MemorySize() +
         stores_->MemorySize() + text_filters_->MemorySize() + word_generators_->MemorySize() +
         migrators_->MemorySize() + modules_->MemorySize() + databases_->MemorySize() +
         jobs_->MemorySize() + data_types_->MemorySize() + collations_->MemorySize();
}

// Data types and collations are left out of this count, although MemorySize includes them.
std::int32_t TKVNConfig::CountObjects() const {
  return TKVNLockableConfigObject::CountObjects() + authorizations_->CountObjects() +
         users_->CountObjects() + roles_->CountObjects() + stores_->CountObjects() +
         text_filters_->CountObjects() + word_generators_->CountObjects() +
         migrators_->CountObjects() + modules_->CountObjects() +
         databases_->CountObjects() + jobs_->CountObjects();
}

// Offset and length come from the same region lookup, so a caller must pass the same lock_type to
// both methods to get a matching pair.
std::int32_t TKVNConfig::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Configuration, 0, lock_type).Offset;
}

std::int32_t TKVNConfig::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Configuration, 0, lock_type).Length;
}

namespace {

// Stream versions that added sections to the configuration body.
constexpr pw::Currency kMigratorsVersion = 10200;  // present when newer
// Tested with >=, unlike the migrators version: a stream at exactly 10200 has no migrators
// section, while one at exactly 20000 has stores but no modules.
constexpr pw::Currency kStoresVersion = 20000;
constexpr pw::Currency kModulesVersion = 20400;

}  // namespace

// The order here is the file format, and LoadFromStream must read in the same order.
// Authorizations, data types and collations are not written. The structure_only argument is
// ignored.
void TKVNConfig::SaveToStream(TKVNMemoryStream& stream, bool /*structure_only*/) {
  stream.WriteCurrency(version_);
  // Storing the counter lets a later process continue after the last id handed out instead of
  // issuing it again.
  stream.WriteInt32(next_id_);
  text_filters_->SaveToStream(stream, false);
  word_generators_->SaveToStream(stream, false);
  migrators_->SaveToStream(stream, false);
  users_->SaveToStream(stream, false);
  roles_->SaveToStream(stream, false);
  databases_->SaveToStream(stream, false);
  jobs_->SaveToStream(stream, false);
  stores_->SaveToStream(stream, false);
  modules_->SaveToStream(stream, false);
  // Cleared after the last list is written, so an exception on the way leaves the flag as it was.
  modified_ = false;
}

void TKVNConfig::LoadFromStream(TKVNMemoryStream& stream) {
  CheckSectionPresent(stream, sizeof(pw::Currency) + sizeof(std::int32_t));
  const pw::Currency version = stream.ReadCurrency();
  CheckVersion(version);
  // Assigned directly and not through SetVersion, and only once CheckVersion has returned.
  version_ = version;
  // Replaces the value the counter reached while the constructor made the built-in objects.
  next_id_ = stream.ReadInt32();
  // Four bytes are the least a list section can start with. The test catches a stream that ends
  // between sections; it does not prove that the whole section is there.
  CheckSectionPresent(stream, sizeof(std::int32_t));
  text_filters_->LoadFromStream(stream);
  CheckSectionPresent(stream, sizeof(std::int32_t));
  word_generators_->LoadFromStream(stream);
  if (version > kMigratorsVersion) {
    CheckSectionPresent(stream, sizeof(std::int32_t));
    migrators_->LoadFromStream(stream);
  }
  CheckSectionPresent(stream, sizeof(std::int32_t));
  users_->LoadFromStream(stream);
  CheckSectionPresent(stream, sizeof(std::int32_t));
  roles_->LoadFromStream(stream);
  CheckSectionPresent(stream, sizeof(std::int32_t));
  databases_->LoadFromStream(stream);
  CheckSectionPresent(stream, sizeof(std::int32_t));
  jobs_->LoadFromStream(stream);
  if (version >= kStoresVersion) {
    CheckSectionPresent(stream, sizeof(std::int32_t));
    stores_->LoadFromStream(stream);
  }
  if (version >= kModulesVersion) {
    CheckSectionPresent(stream, sizeof(std::int32_t));
    modules_->LoadFromStream(stream);
  }
  // Comes last so that changes to the flag while the lists load, such as an id drawn through
  // NextID, do not leave a freshly loaded configuration marked as modified.
  modified_ = false;
}

void TKVNConfig::CheckSectionPresent(const TKVNMemoryStream& stream, std::size_t bytes) const {
  // Having exactly the requested number of bytes left is enough: with 4 requested, 4 pass and 3
  // raise the error.
  if (stream.GetRemaining() < static_cast<std::int32_t>(bytes))
    RaiseMetadataError("The stream data is truncated or invalid", 0, 0);
}

std::int32_t TKVNConfig::NextID() {
  // The counter moves first and the new value is returned, so next_id_ is the last id in use and
  // not the next free one. The flag is set so that the advance gets saved.
  IncWrap(next_id_, 1);
  modified_ = true;
  return next_id_;
}

void TKVNConfig::SetVersion(pw::Currency version) {
  // Setting the current version again leaves the modified flag alone and so causes no needless
  // save.
  if (version == version_) return;
  version_ = version;
  modified_ = true;
}

// The template arguments name the element class and the getter to compare. Gaps are reused: with
// numbers 1, 2 and 4 taken, the result is 3. The number is not reserved, so the object must join
// the list before the next search.
std::int32_t TKVNConfig::FirstFreeUserNumber() const { return FirstFreeNumber<TKVNUser, &TKVNUser::LockNumber>(*users_); }

std::int32_t TKVNConfig::FirstFreeStoreNumber() const {
  return FirstFreeNumber<TKVNStore, &TKVNStore::LockNumber>(*stores_);
}

std::int32_t TKVNConfig::FirstFreeJobNumber() const {
  return FirstFreeNumber<TKVNJob, &TKVNJob::LockNumber>(*jobs_);
}

std::int32_t TKVNConfig::FirstFreeModuleNumber() const {
  return FirstFreeNumber<TKVNModule, &TKVNModule::Number>(*modules_);
}

bool TKVNConfig::IsAdministrator(const TKVNUser* user) const {
  if (user == nullptr) return false;
  // The system user is recognised by its address and needs no role; other users qualify through
  // the role object this root created.
  return user == system_user_ || user->HasRole(administrators_role_);
}

TKVNUser* TKVNConfig::FindUser(const std::string& name) const {
  if (users_ == nullptr || name.empty()) return nullptr;
  return static_cast<TKVNUser*>(users_->FindByName(name, false));
}

void TKVNConfig::RebuildAuthorizations() {
  if (authorizations_ == nullptr) return;
  // Cleared first so that a repeated call does not list users and roles twice. A list that is
  // missing during construction or destruction is skipped: once roles_ is reset, for example, a
  // rebuild holds just the users.
  authorizations_->Clear();
  if (users_ != nullptr)
    for (std::int32_t i = 0; i < users_->Count(); ++i) authorizations_->Add(users_->Item(i));
  if (roles_ != nullptr)
    for (std::int32_t i = 0; i < roles_->Count(); ++i) authorizations_->Add(roles_->Item(i));
}

std::vector<TKVNConfigObjects*> TKVNConfig::AuthorizationReferrers() const {
  // The pointers remain owned by this root and must not outlive it. A new list whose objects refer
  // to users or roles has to be added here.
  return {users_.get(), roles_.get(), databases_.get(), stores_.get()};
}

}  // namespace kvn
