// The 26 read-only information tables of a session's Configuration database: what each one is
// called, which list defines its columns, whether only administrators may select from it and
// whether every open refills it; their creation in the Configuration catalog; and the rule by
// which a filler decides which rows a viewing user sees. The tables hold no files and are made
// empty and unfilled; the session fills them on demand.
#ifndef DBENGINE_SESSION_CONFIG_INFORMATION_TABLES_H
#define DBENGINE_SESSION_CONFIG_INFORMATION_TABLES_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/config_objects.h"

namespace kvn {

class TKVNBaseTable;
class TKVNBaseTables;
class TKVNCatalog;
class TKVNConfig;
class TKVNDatabaseContainer;
class TKVNPrivilege;
class TKVNPrivilegedConfigObject;
class TKVNRole;
class TKVNUser;

// The tables in the order they are created; each names the session operation that fills it.
enum class TKVNConfigInformationTable : std::int32_t {
  DataTypes,
  Collations,
  Modules,
  TextFilters,
  WordGenerators,
  Migrators,
  MigratorParams,
  MigratorTables,
  MigratorViews,
  MigratorFunctions,
  MigratorProcedures,
  LogEvents,
  Backups,
  ServerSessions,
  ServerSessionLocks,
  ServerSessionStatistics,
  Updates,
  Users,
  Roles,
  UserRoles,
  Databases,
  DatabasePrivileges,
  Jobs,
  Stores,
  Files,
  StorePrivileges,
};
inline constexpr std::int32_t kConfigInformationTableCount = 26;

// The parameters of the session's migrator.
class TKVNMigratorParams : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;
  std::string GetKindName() const override { return "migrator parameter"; }
  std::string GetSystemTableName() const override { return "MigratorParams"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

// The names of one kind of object that the session's migrator lists (tables, views,
// functions or procedures).
class TKVNMigratorNames : public TKVNConfigObjects {
 public:
  TKVNMigratorNames(TKVNConfig* root, std::string table_name)
      : TKVNConfigObjects(root), table_name_(std::move(table_name)) {}
  std::string GetKindName() const override { return "migrator object"; }
  std::string GetSystemTableName() const override { return table_name_; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

 private:
  std::string table_name_;
};

// One information table as the session keeps it.
struct TKVNConfigInformationEntry {
  TKVNBaseTable* Table = nullptr;  // in the Configuration catalog
  TKVNConfigInformationTable Filler = TKVNConfigInformationTable::DataTypes;
  TKVNConfigObjects* Collection = nullptr;  // the list that defined its columns
  bool Admin = false;    // no Select for Public
  bool Refresh = false;  // refilled at every open or refresh
  bool Filled = false;
  const TKVNUser* FilledFor = nullptr;  // the viewer the rows were chosen for
};

class TKVNConfigInformationTables {
 public:
  explicit TKVNConfigInformationTables(TKVNConfig* config);
  ~TKVNConfigInformationTables();
  TKVNConfigInformationTables(const TKVNConfigInformationTables&) = delete;
  TKVNConfigInformationTables& operator=(const TKVNConfigInformationTables&) = delete;

  // The update bracket of the Configuration catalog; each table is made inside one. Unset
  // brackets do nothing.
  std::function<void()> OnBeginCatalogUpdate;
  std::function<void()> OnEndCatalogUpdate;
  std::function<void()> OnCancelCatalogUpdate;

  // Makes the 26 tables in the catalog of the Configuration database, which is writable only
  // meanwhile. The caller runs it as the System user.
  void CreateInformationTables(TKVNDatabaseContainer* configuration_database,
                               TKVNCatalog& catalog);
  // One table: under the catalog's update bracket, a system read-only table with the next
  // table number, a row id and primary key, the system privileges, Select for Public unless
  // admin, and the collection's columns and indexes. A failure frees the half-made table.
  TKVNBaseTable* CreateInformationTable(TKVNCatalog& catalog, TKVNConfigObjects& collection,
                                        bool admin, bool refresh,
                                        TKVNConfigInformationTable filler);
  // Forgets the tables (their catalog frees them).
  void Clear() { entries_.clear(); }

  bool Building() const { return building_; }
  // A fill is running in the session: no other starts meanwhile.
  bool Filling() const { return filling_; }
  void SetFilling(bool filling) { filling_ = filling; }
  // Every table, or the log's table only, is filled again at its next open.
  void MarkStale(bool log_only);
  std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
  TKVNConfigInformationEntry& Entry(std::int32_t index) {
    return entries_[static_cast<std::size_t>(index)];
  }
  // The entry of a table, nullptr for a table that is not one of these.
  TKVNConfigInformationEntry* Find(const TKVNBaseTable* table);
  TKVNConfigInformationEntry* Find(TKVNConfigInformationTable filler);
  // The list that defines the table's columns.
  TKVNConfigObjects& CollectionOf(TKVNConfigInformationTable filler);

 private:
  TKVNConfig* config_;
  bool building_ = false;
  bool filling_ = false;
  std::vector<TKVNConfigInformationEntry> entries_;
  // The lists that only define information tables; the others are the configuration's.
  std::vector<std::unique_ptr<TKVNConfigObjects>> own_lists_;
  std::array<TKVNConfigObjects*, kConfigInformationTableCount> collections_{};
};

// A system read-only information table added to the list with the number: a row id and the
// primary key on it, the system privileges, Select for Public unless admin, and the
// collection's columns and indexes. A failure frees the half-made table.
TKVNBaseTable* AddInformationTable(TKVNConfig* config, TKVNBaseTables& tables,
                                   std::int32_t table_number, TKVNConfigObjects& collection,
                                   bool admin);

// Whether the table is for administrators only and whether it is refilled at every open.
bool IsAdminInformationTable(TKVNConfigInformationTable table);
bool IsRefreshInformationTable(TKVNConfigInformationTable table);

// Which rows of the information tables a viewing user sees. Administrators (System or a
// holder of Administrators) see every row, except that the Configuration and cursor-cache
// databases are never listed.
class TKVNInformationVisibility {
 public:
  TKVNInformationVisibility(TKVNConfig* config, TKVNUser* viewer);

  bool ViewerIsAdministrator() const { return administrator_; }
  // Users: only the viewer's own row.
  bool ShowsUser(const TKVNUser* user) const;
  // UserRoles: only the viewer's role grants.
  bool ShowsUserRoles(const TKVNUser* user) const;
  // Roles: only roles the viewer holds.
  bool ShowsRole(const TKVNRole* role) const;
  // Databases and Stores: objects the viewer may select or execute.
  bool ShowsDatabase(TKVNDatabaseContainer* database) const;
  bool ShowsStore(TKVNPrivilegedConfigObject* store) const { return ShowsObject(store); }
  // Any privileged object: the viewer may select or execute it.
  bool ShowsObject(TKVNPrivilegedConfigObject* object) const;
  // DatabasePrivileges and StorePrivileges: of a shown object, grants made to the viewer or
  // to a role the viewer holds.
  bool ShowsGrant(TKVNPrivilege* grant) const;
  // Jobs: nothing.
  bool ShowsJobs() const { return administrator_; }

 private:
  TKVNConfig* config_;
  TKVNUser* viewer_;
  bool administrator_;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_CONFIG_INFORMATION_TABLES_H
