// Creation of the Configuration database's information tables and the row visibility of their
// fillers.
#include "dbengine/session/config_information_tables.h"

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/system_information.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/text_filters.h"

namespace kvn {

namespace {

using InfoTable = TKVNConfigInformationTable;

constexpr const char* kPrimaryKeyName = "__PrimaryKey";

// The enumerator's value is the index into collections_. CreateInformationTables counts from 0 up
// to kConfigInformationTableCount with the same values, so the enumerators must run from 0 without
// gaps.
std::size_t CollectionSlot(InfoTable table) { return static_cast<std::size_t>(table); }

// Adds the object to the list, or frees it when the list refuses it.
template <typename Object>
Object* AddOrFree(TKVNConfigObjects& list, Object* object) {
  try {
    list.Add(object);
  } catch (...) {
    delete object;
    throw;
  }
  return object;
}

// The generated primary key on the first column (the row id): a hidden constraint and the
// hidden index that enforces it, both named "__PrimaryKey".
void AddRowIDPrimaryKey(TKVNBaseTable& table) {
  // Column 0 is the row id only because AddInformationTable adds that column first and calls this
  // before the collection defines its own columns.
  TKVNColumn* row_id = table.Columns()->GetColumn(0);
  auto* constraint = static_cast<TKVNConstraint*>(table.GetConstraints()->NewObject());
  constraint->SetHidden(true);
  constraint->SetConstraintType(kConstraintPrimaryKey);
  constraint->SetName(kPrimaryKeyName);
  constraint->KeyColumns()->AddColumn(row_id);
  AddOrFree(*table.GetConstraints(), constraint);

  // The index and the constraint point at each other. The index learns its owner while it is
  // built, and the constraint learns its index last, once the table's list has accepted it.
  auto* index = static_cast<TKVNIndex*>(table.Indexes()->NewObject());
  index->SetHidden(true);
  index->SetName(kPrimaryKeyName);
  index->SetIndexType(kIndexTypePrimaryKey);
  index->SetOwnerConstraint(constraint);
  auto* part = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
  part->SetColumn(row_id);
  AddOrFree(*index->Columns(), part);
  AddOrFree(*table.Indexes(), index);
  constraint->SetEnforcingIndex(index);
}

}  // namespace

// Builds the whole table before tables.Add puts it in the list. Until that call succeeds the table
// belongs to this function, which frees it on any failure; afterwards it belongs to the list.
TKVNBaseTable* AddInformationTable(TKVNConfig* config, TKVNBaseTables& tables,
                                   std::int32_t table_number, TKVNConfigObjects& collection,
                                   bool admin) {
  TKVNBaseTable* table = nullptr;
  try {
    table = static_cast<TKVNBaseTable*>(tables.NewObjectFor(config->SystemUser()));
    table->SetSystem(true);
    table->SetReadOnly(true);
    table->SetName(collection.GetSystemTableName());
    table->SetStoredName(collection.GetSystemTableName());
    table->SetTableNumber(table_number);
    // The order matters here: the row id must be the first column, the key is built on it, and the
    // collection's own columns follow.
    table->AddRowIDColumn();
    AddRowIDPrimaryKey(*table);
    table->GrantSystemPrivileges();
    // An administrators' table goes without this grant. That is what makes the Select check in the
    // table manager's Open refuse other users.
    if (!admin) table->Grant(config->SystemUser(), config->PublicRole(), kPrivilegeSelect);
    collection.DefineSystemTable(*table);
    tables.Add(table);
  } catch (...) {
    delete table;
    throw;
  }
  return table;
}

// ---- Lists that only define a table

void TKVNMigratorParams::DefineSystemTable(TKVNSystemTableDefinition& table) {
  // ConfigFiller::MigratorParams sets its columns by these names, so a column renamed here has to
  // be renamed there as well.
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoVarChar("Mode", 15, true),
                          InfoVarChar("Type", 30, true), InfoVarChar("Collation", 40, true),
                          InfoInteger("Length"), InfoInteger("Precision"), InfoInteger("Scale"),
                          InfoVarChar("DefaultValue", 60, false), InfoInteger("OrdinalPos")},
                         {"Name"});
}

// Serves the tables, views, functions and procedures of a migrator alike. They differ only in the
// table name given to the constructor.
void TKVNMigratorNames::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table, {InfoVarChar("Name", 40, true)}, {"Name"});
}

// ---- Which tables are for administrators and which are refilled at every open

bool IsAdminInformationTable(InfoTable table) {
  // The answer has two effects: the table is created without Select for Public, and opening it
  // checks the privilege before any row is read.
  switch (table) {
    case InfoTable::LogEvents:
    case InfoTable::ServerSessions:
    case InfoTable::ServerSessionLocks:
    case InfoTable::ServerSessionStatistics:
    case InfoTable::Jobs:
      return true;
    default:
      return false;
  }
}

bool IsRefreshInformationTable(InfoTable table) {
  // These lists reflect files in stores or server sessions, which can change without the
  // configuration changing, so waiting for MarkStale would not do. LogEvents is absent because
  // Open tests for it by name.
  switch (table) {
    case InfoTable::Backups:
    case InfoTable::ServerSessions:
    case InfoTable::ServerSessionLocks:
    case InfoTable::ServerSessionStatistics:
    case InfoTable::Updates:
    case InfoTable::Files:
      return true;
    default:
      return false;
  }
}

// ---- TKVNConfigInformationTables

TKVNConfigInformationTables::TKVNConfigInformationTables(TKVNConfig* config) : config_(config) {
  // Used for lists that the configuration does not hold itself: own_lists_ keeps the object, and
  // collections_ points to it. The slots set without it point to lists of the configuration, which
  // must outlive this object.
  auto own = [this](InfoTable table, TKVNConfigObjects* list) {
    own_lists_.emplace_back(list);
    collections_[CollectionSlot(table)] = list;
  };
  collections_[CollectionSlot(InfoTable::DataTypes)] = config->DataTypes();
  collections_[CollectionSlot(InfoTable::Collations)] = config->Collations();
  collections_[CollectionSlot(InfoTable::Modules)] = config->Modules();
  collections_[CollectionSlot(InfoTable::TextFilters)] = config->TextFilters();
  collections_[CollectionSlot(InfoTable::WordGenerators)] = config->WordGenerators();
  collections_[CollectionSlot(InfoTable::Migrators)] = config->Migrators();
  own(InfoTable::MigratorParams, new TKVNMigratorParams(config));
  own(InfoTable::MigratorTables, new TKVNMigratorNames(config, "MigratorTables"));
  own(InfoTable::MigratorViews, new TKVNMigratorNames(config, "MigratorViews"));
  own(InfoTable::MigratorFunctions, new TKVNMigratorNames(config, "MigratorFunctions"));
  own(InfoTable::MigratorProcedures, new TKVNMigratorNames(config, "MigratorProcedures"));
  own(InfoTable::LogEvents, new TKVNLogEvents(config));
  own(InfoTable::Backups, new TKVNBackups(config));
  own(InfoTable::ServerSessions, new TKVNServerSessions(config));
  own(InfoTable::ServerSessionLocks, new TKVNServerSessionLocks(config));
  own(InfoTable::ServerSessionStatistics, new TKVNServerStatistics(config));
  own(InfoTable::Updates, new TKVNUpdates(config));
  collections_[CollectionSlot(InfoTable::Users)] = config->Users();
  collections_[CollectionSlot(InfoTable::Roles)] = config->Roles();
  own(InfoTable::UserRoles, new TKVNUserRoles(config));
  collections_[CollectionSlot(InfoTable::Databases)] = config->Databases();
  own(InfoTable::DatabasePrivileges, new TKVNDatabasePrivileges(config));
  collections_[CollectionSlot(InfoTable::Jobs)] = config->Jobs();
  collections_[CollectionSlot(InfoTable::Stores)] = config->Stores();
  own(InfoTable::Files, new TKVNStoreFiles(config));
  own(InfoTable::StorePrivileges, new TKVNStorePrivileges(config));
}

TKVNConfigInformationTables::~TKVNConfigInformationTables() = default;

// Dereferences the slot without a test, so the constructor has to set one for each table kind. A
// new kind needs its line there.
TKVNConfigObjects& TKVNConfigInformationTables::CollectionOf(InfoTable filler) {
  return *collections_[CollectionSlot(filler)];
}

void TKVNConfigInformationTables::CreateInformationTables(
    TKVNDatabaseContainer* configuration_database, TKVNCatalog& catalog) {
  // Ends the building state and makes the database read-only again on every way out, also when
  // creating one of the tables throws.
  struct Restore {
    TKVNConfigInformationTables* self;
    TKVNDatabaseContainer* database;
    ~Restore() {
      self->building_ = false;
      if (database != nullptr) database->SetReadOnly(true);
    }
  } restore{this, configuration_database};
  // While this is set, the table managers neither check privileges nor fill, so the tables can be
  // opened during creation.
  building_ = true;
  if (configuration_database != nullptr) configuration_database->SetReadOnly(false);
  for (std::int32_t i = 0; i < kConfigInformationTableCount; ++i) {
    auto filler = static_cast<InfoTable>(i);
    CreateInformationTable(catalog, CollectionOf(filler), IsAdminInformationTable(filler),
                           IsRefreshInformationTable(filler), filler);
  }
}

TKVNBaseTable* TKVNConfigInformationTables::CreateInformationTable(
    TKVNCatalog& catalog, TKVNConfigObjects& collection, bool admin, bool refresh,
    InfoTable filler) {
  // The callbacks are optional. After a begin, a failure to add the table leads to the cancel
  // callback and success to the end callback, so a listener sees the update closed.
  if (OnBeginCatalogUpdate) OnBeginCatalogUpdate();
  TKVNBaseTable* table = nullptr;
  try {
    table = AddInformationTable(config_, *catalog.DefaultSchema()->BaseTables(),
                                catalog.NextTableNumber(), collection, admin);
  } catch (...) {
    if (OnCancelCatalogUpdate) OnCancelCatalogUpdate();
    throw;
  }
  // The entry starts as not filled, so the first open fills the table. It is added before the end
  // callback, so code run from there can already find the table.
  entries_.push_back({table, filler, &collection, admin, refresh, false});
  if (OnEndCatalogUpdate) OnEndCatalogUpdate();
  return table;
}

// Compares by identity, not by name, and returns null for a table that is not an information
// table. Callers use that null as their test.
TKVNConfigInformationEntry* TKVNConfigInformationTables::Find(const TKVNBaseTable* table) {
  for (TKVNConfigInformationEntry& entry : entries_)
    if (entry.Table == table) return &entry;
  return nullptr;
}

TKVNConfigInformationEntry* TKVNConfigInformationTables::Find(InfoTable filler) {
  for (TKVNConfigInformationEntry& entry : entries_)
    if (entry.Filler == filler) return &entry;
  return nullptr;
}

// ---- Row visibility

TKVNInformationVisibility::TKVNInformationVisibility(TKVNConfig* config, TKVNUser* viewer)
    : config_(config),
      viewer_(viewer),
      administrator_(viewer != nullptr && config->IsAdministrator(viewer)) {}

bool TKVNInformationVisibility::ShowsUser(const TKVNUser* user) const {
  // Without a viewer only the administrator flag could show anything, and that flag is false when
  // there is no viewer. The null test also keeps a null user from matching a null viewer.
  return administrator_ || (viewer_ != nullptr && user == viewer_);
}

bool TKVNInformationVisibility::ShowsUserRoles(const TKVNUser* user) const {
  return ShowsUser(user);
}

bool TKVNInformationVisibility::ShowsRole(const TKVNRole* role) const {
  return administrator_ || (viewer_ != nullptr && viewer_->HasRole(role));
}

bool TKVNInformationVisibility::ShowsDatabase(TKVNDatabaseContainer* database) const {
  // Comes before the administrator test, so these two databases, and with them their grants, are
  // hidden from everyone.
  if (database == config_->ConfigurationDatabase() || database == config_->CursorCacheDatabase())
    return false;
  return ShowsStore(database);
}

bool TKVNInformationVisibility::ShowsObject(TKVNPrivilegedConfigObject* object) const {
  return administrator_ || (viewer_ != nullptr && object->CanSelectOrExecute(viewer_));
}

// Shows a viewer the grants made to them directly or through a role they hold. If Select is
// granted to a role "Clerks", its members see the grant and other users do not.
bool TKVNInformationVisibility::ShowsGrant(TKVNPrivilege* grant) const {
  if (administrator_) return true;
  if (viewer_ == nullptr) return false;
  TKVNAuthorization* grantee = grant->GetGrantee();
  if (grantee == viewer_) return true;
  // Gives null when the grantee is not a role. At this point that means it is some other user,
  // whose grants stay hidden.
  auto* role = dynamic_cast<TKVNRole*>(grantee);
  return role != nullptr && viewer_->HasRole(role);
}

// Clears flags only; the old rows stay in the table until its next open fills it again. With
// log_only just the LogEvents entry is marked, so a new log event does not force the other tables
// to be refilled.
void TKVNConfigInformationTables::MarkStale(bool log_only) {
  for (TKVNConfigInformationEntry& entry : entries_)
    if (!log_only || entry.Filler == TKVNConfigInformationTable::LogEvents) entry.Filled = false;
}

}  // namespace kvn
