// TKVNConfig: the root of the configuration. It hands out the ids of all configuration objects,
// keeps the stored version and the modified flag, owns the text filters, word generators,
// migrators, users, roles, databases,
// jobs, stores and modules with the list of all authorizations, makes the built-in
// objects every configuration has in a fixed order so that they get the same ids in every
// process, and reads and writes the body of the configuration file. The data types and
// collations it lists are made by the session in memory and are never stored. Invariants: the
// authorizations list always holds every user followed by every role; built-in objects marked
// System are never stored.
#ifndef DBENGINE_CATALOG_CONFIG_H
#define DBENGINE_CATALOG_CONFIG_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/lockable_config_object.h"
#include "dbengine/foundation/engine_defaults.h"

namespace kvn {

class TKVNAuthorizations;
class TKVNCollations;
class TKVNDatabaseContainer;
class TKVNDataTypes;
class TKVNExprBuilder;
class TKVNExprParser;
class TKVNExprValidater;
class TKVNDatabaseContainers;
class TKVNJobs;
class TKVNModule;
class TKVNRole;
class TKVNRoles;
class TKVNMigrators;
class TKVNModules;
class TKVNStores;
class TKVNTextFilters;
class TKVNWordGenerator;
class TKVNWordGenerators;
class TKVNUser;
class TKVNUsers;

// The built-in user objects are found by: never stored, recreated with every configuration.
inline constexpr const char* kSystemUserName = "System";
inline constexpr const char* kAdministratorsRoleName = "Administrators";
inline constexpr const char* kPublicRoleName = "Public";

// What a site may change about the built-in objects.
struct TKVNConfigSettings {
  std::string AdministratorName = "Administrator";
  // The password the Administrator user starts with in a configuration that stores none.
  std::string AdministratorPassword = DefaultAdministratorPassword();
  // The engine's signature and encryption password, which a new store starts with.
  std::string StoreSignature = DefaultSignature();
  std::string StoreEncryptionPassword = DefaultEncryptionPassword();
  // The only folder module libraries load from: the engine's configuration folder.
  std::string ModulesFolder;
};

class TKVNEngineManagerSettings;

// The settings of a configuration that belongs to the engine with these settings.
TKVNConfigSettings ConfigSettingsOf(const TKVNEngineManagerSettings& engine);

class TKVNConfig : public TKVNLockableConfigObject {
 public:
  explicit TKVNConfig(const TKVNConfigSettings& settings = {});
  ~TKVNConfig() override;

  pw::Currency GetVersion() const override { return version_; }
  bool GetModified() const override { return modified_; }
  void SetModified(bool flag) override { modified_ = flag; }
  bool HasName() const override { return false; }
  std::string GetKindName() const override { return "configuration"; }
  void Reset() override;
  void Validate() override;
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  // The version and the id counter; the lists stay this root's own, so nothing is shared.
  void Assign(const TKVNConfigObject& other) override;
  // Read and write: offset 4097, length 4096; transaction: offset 4096, length 1.
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;
  // The body of the configuration file: the version, the id counter, then every list in a
  // fixed order. Older versions lack the later lists.
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  // Advances the id counter (after 2147483647 it restarts at 1) and marks the root modified.
  std::int32_t NextID();
  std::int32_t LastID() const { return next_id_; }
  void SetVersion(pw::Currency version);
  // The smallest n >= 1 that no user has as its lock number.
  std::int32_t FirstFreeUserNumber() const;
  // The engine's signature and encryption password, the defaults of a new store.
  const std::string& StoreSignature() const { return store_signature_; }
  const std::string& StoreEncryptionPassword() const { return store_encryption_password_; }
  // The smallest n >= 1 that no store has as its lock number.
  std::int32_t FirstFreeStoreNumber() const;
  // The smallest n >= 1 that no job has as its lock number.
  std::int32_t FirstFreeJobNumber() const;
  // Module file paths are taken inside this folder and never leave it.
  const std::string& ModulesFolder() const { return modules_folder_; }
  void SetModulesFolder(const std::string& folder) { modules_folder_ = folder; }
  // The smallest n >= 1 that no module has as its number.
  std::int32_t FirstFreeModuleNumber() const;
  // "System", or a holder of the "Administrators" role.
  bool IsAdministrator(const TKVNUser* user) const;
  // The user of that name, ignoring case; none when the configuration has no such user.
  TKVNUser* FindUser(const std::string& name) const;
  // Every user, then every role.
  void RebuildAuthorizations();

  // The lists whose objects may refer to users and roles, in the order they are told of a
  // rename or drop.
  virtual std::vector<TKVNConfigObjects*> AuthorizationReferrers() const;

  TKVNUsers* Users() const { return users_.get(); }
  TKVNRoles* Roles() const { return roles_.get(); }
  TKVNAuthorizations* Authorizations() const { return authorizations_.get(); }
  TKVNStores* Stores() const { return stores_.get(); }
  TKVNTextFilters* TextFilters() const { return text_filters_.get(); }
  // Filled by the session that opens the configuration; never stored.
  TKVNDataTypes* DataTypes() const { return data_types_.get(); }
  TKVNCollations* Collations() const { return collations_.get(); }
  TKVNWordGenerators* WordGenerators() const { return word_generators_.get(); }
  TKVNMigrators* Migrators() const { return migrators_.get(); }
  TKVNModules* Modules() const { return modules_.get(); }
  TKVNDatabaseContainers* Databases() const { return databases_.get(); }
  TKVNJobs* Jobs() const { return jobs_.get(); }
  TKVNWordGenerator* DefaultWordGenerator() const { return default_word_generator_; }
  TKVNUser* SystemUser() const { return system_user_; }
  TKVNRole* AdministratorsRole() const { return administrators_role_; }
  TKVNRole* PublicRole() const { return public_role_; }
  TKVNDatabaseContainer* ConfigurationDatabase() const { return configuration_database_; }
  TKVNDatabaseContainer* CursorCacheDatabase() const { return cursor_cache_database_; }

  // Called by the merge-load of any configuration list before it frees an object that the
  // stream no longer holds.
  std::function<void(TKVNConfigObject*)> OnObjectRemoved;
  // The database's catalog must be read and held until the matching close, which follows
  // also on failure.
  std::function<void(TKVNDatabaseContainer*)> OnOpenDatabase;
  std::function<void(TKVNDatabaseContainer*)> OnCloseDatabase;
  // A bracket on the catalog file around passing a rename or drop into the catalog.
  std::function<void(TKVNDatabaseContainer*)> OnBeginCatalogUpdate;
  std::function<void(TKVNDatabaseContainer*)> OnEndCatalogUpdate;
  std::function<void(TKVNDatabaseContainer*)> OnCancelCatalogUpdate;
  std::function<void(TKVNModule*)> OnModuleLoading;
  std::function<void(TKVNModule*, std::int32_t)> OnModuleLoadFailed;
  std::function<void(TKVNModule*)> OnModuleUnloaded;

  // The session's SQL services, with which the catalogs' expressions are parsed, bound and
  // written back as text; set by the session that owns the configuration. Not owned.
  TKVNExprParser* Parser = nullptr;
  TKVNExprValidater* Validator = nullptr;
  TKVNExprBuilder* Builder = nullptr;

  // Each fires its hook when one is installed.
  void OpenDatabase(TKVNDatabaseContainer* database);
  void CloseDatabase(TKVNDatabaseContainer* database);
  void BeginCatalogUpdate(TKVNDatabaseContainer* database);
  void EndCatalogUpdate(TKVNDatabaseContainer* database);
  void CancelCatalogUpdate(TKVNDatabaseContainer* database);
  void ModuleLoading(TKVNModule* module);
  void ModuleLoadFailed(TKVNModule* module, std::int32_t code);
  void ModuleUnloaded(TKVNModule* module);

 private:
  // A stream that ends before a section is cut short: reading on would drop stored objects.
  void CheckSectionPresent(const TKVNMemoryStream& stream, std::size_t bytes) const;
  TKVNRole* AddSystemRole(const std::string& name, const std::string& description);
  TKVNDatabaseContainer* AddSystemDatabase(const std::string& name,
                                           const std::string& description);

  std::string modules_folder_;            // where module libraries load from
  std::string store_signature_;           // what a new store starts with
  std::string store_encryption_password_;
  std::int32_t next_id_ = 2;              // the last id handed out; the root itself is 1
  pw::Currency version_ = kEngineVersion; // stored version
  bool modified_ = false;
  std::unique_ptr<TKVNDataTypes> data_types_;
  std::unique_ptr<TKVNCollations> collations_;
  std::unique_ptr<TKVNTextFilters> text_filters_;
  std::unique_ptr<TKVNWordGenerators> word_generators_;
  std::unique_ptr<TKVNMigrators> migrators_;
  std::unique_ptr<TKVNAuthorizations> authorizations_;
  std::unique_ptr<TKVNUsers> users_;
  std::unique_ptr<TKVNRoles> roles_;
  std::unique_ptr<TKVNDatabaseContainers> databases_;
  std::unique_ptr<TKVNJobs> jobs_;
  std::unique_ptr<TKVNStores> stores_;
  std::unique_ptr<TKVNModules> modules_;
  TKVNWordGenerator* default_word_generator_ = nullptr;  // in word_generators_
  TKVNUser* system_user_ = nullptr;         // in users_
  TKVNRole* administrators_role_ = nullptr; // in roles_
  TKVNRole* public_role_ = nullptr;         // in roles_
  TKVNDatabaseContainer* configuration_database_ = nullptr;  // in databases_
  TKVNDatabaseContainer* cursor_cache_database_ = nullptr;   // in databases_
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_CONFIG_H
