/*
 * Fills the information tables of a session's Configuration database with rows taken from the
 * session's configuration, event log and file stores. The table manager's Open decides whether the
 * rows it holds will do; if not, it calls FillConfigInformationTable, which switches to the System
 * user and hands a row writer to a ConfigFiller. The filler picks a listing by the table's kind
 * and asks the visibility object, built for the user who opened the table, which rows to write.
 * The Building and Filling flags of the session's information tables are shared state that keeps
 * fills from nesting.
 */
#include "dbengine/session/config_information_fillers.h"

#include <string>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/operation_codes.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/value.h"
#include "dbengine/session/config_information_tables.h"
#include "dbengine/session/information_table_rows.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/session/local_store_manager.h"
#include "dbengine/storage/rows_file.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

using ConfigTable = TKVNConfigInformationTable;

// Databases() compares this name without regard to case to leave the database out of its listing.
constexpr const char* kCursorCacheDatabaseName = "__Cursor__Cache";

// Indexed directly by a job's ScheduleType, 0 to 8. The order has to agree with the case numbers
// in Jobs(): entry 2 is "Weekly", and case 2 there writes the weekdays.
const char* const kScheduleNames[] = {"Once",          "Daily",         "Weekly",
                                      "Monthly",       "Every X Days",  "Every X Weeks",
                                      "Hourly",        "Every X Hours", "Every X Minutes"};
// Starts at index 0 while jobs number their weekdays from 1, so Jobs() subtracts one: day 3 is
// entry 2, "Wednesday".
const char* const kWeekdayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",
                                   "May",     "June",     "July",      "August",
                                   "September", "October", "November", "December"};
// The empty first entry lets a rank of 1 to 5 serve as the index without a shift: 1 gives "First"
// and 5 gives "Last". Jobs() tests for a rank above 0 before it reads here.
const char* const kRankNames[] = {"", "First", "Second", "Third", "Fourth", "Last"};

using ConfigTableRows = TKVNInformationTableRows;

// Holds what one fill needs, by reference: the session, its configuration and the row writer must
// outlive it. It is made for a single Run and then dropped. Each row is written between Begin and
// Post, and a column that is not set in between stays NULL.
class ConfigFiller {
 public:
  // The configuration is dereferenced at once, so the session must already have one. The viewer is
  // passed separately because the session's current user is System by the time this runs; a null
  // viewer is treated as one who is no administrator.
  ConfigFiller(TKVNLocalSessionManager& session, TKVNUser* viewer, ConfigTableRows& rows)
      : session_(session),
        config_(*session.Config()),
        visibility_(&config_, viewer),
        rows_(rows) {}

  void Run(ConfigTable table);

 private:
  bool Administrator() const { return visibility_.ViewerIsAdministrator(); }
  void Named(TKVNConfigObjects& list, bool module_names);
  void MigratorParams(const TKVNMigratorListing& listing);
  void Privileges(TKVNPrivilegedConfigObjects& list, bool databases);
  void LogEvents();
  void Files();
  void StoreFiles(const std::string& store, std::int32_t kind);
  void Users();
  void Roles();
  void UserRoles();
  void Databases();
  void Jobs();
  void Stores();

  TKVNLocalSessionManager& session_;
  TKVNConfig& config_;
  TKVNInformationVisibility visibility_;
  ConfigTableRows& rows_;
};

// Short listings are written in place and longer ones have a method of their own. Each case
// returns, and a value without a case falls out of the switch and adds no rows.
void ConfigFiller::Run(ConfigTable table) {
  switch (table) {
    case ConfigTable::DataTypes: {
      TKVNDataTypes& types = *config_.DataTypes();
      for (std::int32_t i = 0; i < types.Count(); ++i) {
        TKVNDataType& type = *types.GetDataType(i);
        rows_.Begin();
        rows_.Text("Name", type.Name());
        rows_.TextIfSet("Description", type.Description());
        rows_.Integer("BinarySize", type.BinarySize());
        rows_.Post();
      }
      return;
    }
    case ConfigTable::Collations: {
      TKVNCollations& collations = *config_.Collations();
      for (std::int32_t i = 0; i < collations.Count(); ++i) {
        rows_.Begin();
        rows_.Text("Name", collations.Item(i)->Name());
        rows_.TextIfSet("Description", collations.Item(i)->Description());
        rows_.Post();
      }
      return;
    }
    case ConfigTable::Modules: {
      // The library is not loaded to describe it: its version texts are read from the file,
      // and its kind and character set, which only the loaded library can tell, stay NULL.
      TKVNModules& modules = *config_.Modules();
      for (std::int32_t i = 0; i < modules.Count(); ++i) {
        auto& module = *static_cast<TKVNModule*>(modules.Item(i));
        // Comes before the row is written because FileVersion and FileDescription are taken from
        // the module just below.
        module.ReadVersionTexts();
        rows_.Begin();
        rows_.Text("Name", module.Name());
        rows_.TextIfSet("Description", module.Description());
        rows_.TextIfSet("FilePath", module.FilePath());
        rows_.TextIfSet("FileVersion", module.FileVersion());
        rows_.TextIfSet("FileDescription", module.FileDescription());
        rows_.Post();
      }
      return;
    }
    case ConfigTable::TextFilters: {
      TKVNConfigObjects& filters = *config_.TextFilters();
      for (std::int32_t i = 0; i < filters.Count(); ++i) {
        auto& filter = *static_cast<TKVNTextFilter*>(filters.Item(i));
        rows_.Begin();
        rows_.Text("Name", filter.Name());
        rows_.TextIfSet("Description", filter.Description());
        rows_.TextIfSet("Type", filter.FilterType());
        rows_.TextIfSet("ModuleName", filter.ModuleName());
        rows_.Post();
      }
      return;
    }
    // Named() casts the items to TKVNModuleReferrer, so only lists whose items derive from that
    // class may be passed to it.
    case ConfigTable::WordGenerators: return Named(*config_.WordGenerators(), true);
    case ConfigTable::Migrators: return Named(*config_.Migrators(), true);
    case ConfigTable::MigratorParams:
    case ConfigTable::MigratorTables:
    case ConfigTable::MigratorViews:
    case ConfigTable::MigratorFunctions:
    case ConfigTable::MigratorProcedures: {
      // The lists the migrator gave when it was set: the module is not loaded again here. A
      // migrator named in the session must still exist.
      if (session_.MigratorName.empty()) return;
      config_.Migrators()->FindByName(session_.MigratorName, true);
      const TKVNMigratorListing* listing = session_.MigratorListing.get();
      // No listing means there is nothing to show: the table is left empty and no error is raised.
      if (listing == nullptr) return;
      if (table == ConfigTable::MigratorParams) return MigratorParams(*listing);
      // Picks one of the four name lists by the table asked for and binds to it without copying.
      // Only the four name tables get this far, since MigratorParams has returned above, so the
      // last branch can stand for the procedures.
      const std::vector<std::string>& names =
          table == ConfigTable::MigratorTables  ? listing->Tables
          : table == ConfigTable::MigratorViews ? listing->Views
          : table == ConfigTable::MigratorFunctions ? listing->Functions
                                                    : listing->Procedures;
      for (const std::string& name : names) {
        rows_.Begin();
        rows_.Text("Name", name);
        rows_.Post();
      }
      return;
    }
    case ConfigTable::LogEvents: return LogEvents();
    // The number is the file kind that StoreFiles looks for, 1 for backups and 2 for updates. It
    // also selects the file extension and the columns that are written.
    case ConfigTable::Backups: return StoreFiles(session_.BackupsStore, 1);
    case ConfigTable::Updates: return StoreFiles(session_.UpdatesStore, 2);
    case ConfigTable::Files: return Files();
    case ConfigTable::ServerSessions:
    case ConfigTable::ServerSessionLocks:
    case ConfigTable::ServerSessionStatistics:
      // A local engine serves no sessions.
      return;
    case ConfigTable::Users: return Users();
    case ConfigTable::Roles: return Roles();
    case ConfigTable::UserRoles: return UserRoles();
    case ConfigTable::Databases: return Databases();
    // The flag tells Privileges which visibility test to use, and with true it casts the items to
    // TKVNDatabaseContainer. It must therefore be true only for the list of databases.
    case ConfigTable::DatabasePrivileges: return Privileges(*config_.Databases(), true);
    case ConfigTable::Jobs: return Jobs();
    case ConfigTable::Stores: return Stores();
    case ConfigTable::StorePrivileges: return Privileges(*config_.Stores(), false);
  }
}

void ConfigFiller::Named(TKVNConfigObjects& list, bool module_names) {
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    auto& object = *static_cast<TKVNModuleReferrer*>(list.Item(i));
    rows_.Begin();
    rows_.Text("Name", object.Name());
    rows_.TextIfSet("Description", object.Description());
    // A system object gets its row without a module name, so the column reads NULL for it.
    if (module_names && !object.System()) rows_.TextIfSet("ModuleName", object.ModuleName());
    rows_.Post();
  }
}

void ConfigFiller::MigratorParams(const TKVNMigratorListing& listing) {
  // May be null when the migrator gave no parameters; the loop condition tests for that on each
  // turn, so the table is then simply empty.
  const TKVNParamValues* params = listing.Params.get();
  for (std::int32_t i = 0; params != nullptr && i < params->Count(); ++i) {
    TKVNParamValue* param = params->Param(i);
    if (param == nullptr) continue;
    const std::int32_t type = param->DataType();
    rows_.Begin();
    rows_.Text("Name", param->Name());
    rows_.Text("Mode", ParamModeName(param->Direction()));
    rows_.Text("Type", DataTypeName(type, param->SubType()));
    // A large object counts as text only with the CLOB subtype. Such a parameter gets a collation
    // like a character one but no length, which is kept for the character and bytes types.
    const bool clob = type == kTypeLargeObject && param->SubType() == kSubTypeClob;
    if (type == kTypeCharacter || clob)
      rows_.Text("Collation", session_.GetCollationName(param->Collation()));
    if (type == kTypeCharacter || type == kTypeBytes) rows_.Integer("Length", param->DeclaredLength());
    // The type tests from here on exclude one another: integer types report a scale alone, floats
    // a fixed precision alone, and decimals a fixed precision with the parameter's own scale.
    if (type == kTypeSmallInt || type == kTypeInteger || type == kTypeBigInt)
      rows_.Integer("Scale", param->Scale());
    if (type == kTypeFloat) rows_.Integer("Precision", 16);
    if (type == kTypeDecimal) {
      rows_.Integer("Precision", 19);
      rows_.Integer("Scale", param->Scale());
    }
    // Tested so that a parameter without a default reads as NULL and not as some text made from a
    // null value.
    if (!param->IsNull()) rows_.Text("DefaultValue", param->AsString());
    rows_.Post();
  }
}

// Two filters apply in turn: the viewer must be allowed to see the object, and then each single
// grant on it. A viewer who can see a database may thus get only some of its grants, or none.
void ConfigFiller::Privileges(TKVNPrivilegedConfigObjects& list, bool databases) {
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    auto* object = static_cast<TKVNPrivilegedConfigObject*>(list.Item(i));
    if (databases) {
      if (!visibility_.ShowsDatabase(static_cast<TKVNDatabaseContainer*>(object))) continue;
    } else if (!visibility_.ShowsStore(object)) {
      continue;
    }
    TKVNPrivileges& grants = *object->Privileges();
    for (std::int32_t j = 0; j < grants.Count(); ++j) {
      TKVNPrivilege& grant = *grants.Grant(j);
      // A grant whose grantee cannot be resolved is skipped first, as there would be no one to
      // name in GrantedTo.
      if (grant.GetGrantee() == nullptr || !visibility_.ShowsGrant(&grant)) continue;
      rows_.Begin();
      rows_.Text("Name", object->Name());
      rows_.Text("Privilege", PrivilegeName(grant.Privilege()));
      rows_.Text("GrantedTo", grant.GranteeName());
      rows_.Text("GrantedBy", grant.GrantorName());
      rows_.Post();
    }
  }
}

void ConfigFiller::LogEvents() {
  TKVNLogManager& log = *session_.LogManager();
  log.BeginRead();
  // Ends the read of the log on every way out, also when writing a row throws. It is set up after
  // BeginRead, so a BeginRead that throws is not followed by an EndRead.
  struct EndRead {
    TKVNLogManager& log;
    ~EndRead() { log.EndRead(); }
  } end_read{log};
  TKVNLogEvent event;
  // One event record is reused for the whole walk. Each row has to be written in full before
  // NextEvent overwrites the record.
  for (bool more = log.FirstEvent(event); more; more = log.NextEvent(event)) {
    rows_.Begin();
    rows_.Text("Category", LogCategoryName(event.Category));
    rows_.Text("Function", OperationName(event.Function));
    // Other categories leave ErrorCode NULL, so that a code of 0 cannot be mistaken for a recorded
    // error.
    if (event.Category == kLogCategoryError) rows_.Integer("ErrorCode", event.ErrorCode);
    rows_.TextIfSet("Description", event.Description);
    rows_.Timestamp("LogTimeStamp", event.LogTimeStamp);
    rows_["Version"].SetAsDecimal(event.Version);
    rows_.Integer("Build", event.Build);
    rows_.Text("ProductType", event.ProductType);
    rows_.TextIfSet("User", event.User);
    rows_.Text("Process", event.Process);
    rows_.Integer("ThreadID", event.ThreadID);
    rows_.Integer("SessionID", event.SessionID);
    rows_.TextIfSet("SessionName", event.SessionName);
    rows_.TextIfSet("SessionDescription", event.SessionDescription);
    rows_.TextIfSet("IPAddress", event.IPAddress);
    rows_.Boolean("Encrypted", event.Encrypted);
    rows_.Post();
  }
}

// Backup and update files: the store's files that were identified as such.
void ConfigFiller::StoreFiles(const std::string& store, std::int32_t kind) {
  // A session that has named no store for these files gets an empty table, not an error.
  if (store.empty()) return;
  TKVNStoreManager* manager = session_.OpenStore(store, true, false);
  // The store is closed on both ways out: after the last row, and before an exception from the
  // listing or from a row is passed on.
  try {
    const std::string extension = kind == 1 ? session_.Settings().BackupExtension()
                                            : session_.Settings().UpdateExtension();
    manager->ListFiles("*" + extension);
    for (std::int32_t i = 0; i < manager->Files->Count(); ++i) {
      const TKVNStoreFile& file = manager->Files->File(i);
      // The name pattern alone does not decide. A file that merely ends in the right extension but
      // was not identified as this kind is left out.
      if (file.Kind != kind) continue;
      rows_.Begin();
      // Cuts the extension off the end. With an extension of ".bak", "Sales.bak" has 9 characters
      // less 4, which leaves "Sales". The pattern given to ListFiles ends in the same extension,
      // so the name is at least that long.
      rows_.Text("Name", file.Name.substr(0, file.Name.size() - extension.size()));
      rows_.TextIfSet("Description", file.Description);
      rows_.Text("DatabaseName", file.DatabaseName);
      rows_.TextIfSet("DatabasePath", file.DatabasePath);
      rows_.Timestamp("CreatedOn", file.CreatedOn);
      rows_.Text("CreatedBy", file.CreatedBy);
      rows_.Integer("CompressionLevel", file.CompressionLevel);
      rows_.Big("Size", file.Size);
      // Only the backup listing writes the two catalog columns; for updates they must not be
      // touched.
      if (kind == 1) {
        rows_.Boolean("IncludesCatalog", file.IncludesCatalog);
        rows_["CatalogVersion"].SetAsDecimal(file.CatalogVersion);
      }
      rows_.Integer("NumTables", file.NumTables);
      std::string tables;
      // Keeps the part of each entry before its first tab and ends it with a line break, so
      // "Orders" followed by a tab and more text becomes one line "Orders". An entry without a tab
      // is taken whole, because substr accepts npos as a length.
      for (const std::string& table : file.Tables) tables += table.substr(0, table.find('\t')) + "\n";
      rows_.TextIfSet("Tables", tables);
      rows_.Post();
    }
  } catch (...) {
    manager->Close();
    throw;
  }
  manager->Close();
}

// Works as StoreFiles does, with the same early return and the same closing on failure, but lists
// whatever the store holds: there is no test of the kind, and names keep their extensions.
void ConfigFiller::Files() {
  if (session_.FilesStore.empty()) return;
  TKVNStoreManager* manager = session_.OpenStore(session_.FilesStore, true, false);
  try {
    manager->ListFiles("*");
    for (std::int32_t i = 0; i < manager->Files->Count(); ++i) {
      const TKVNStoreFile& file = manager->Files->File(i);
      rows_.Begin();
      rows_.Text("Name", file.Name);
      rows_.Timestamp("CreatedOn", file.CreatedOn);
      rows_.Timestamp("ModifiedOn", file.ModifiedOn);
      rows_.Big("Size", file.Size);
      rows_.Post();
    }
  } catch (...) {
    manager->Close();
    throw;
  }
  manager->Close();
}

void ConfigFiller::Users() {
  TKVNUsers& users = *config_.Users();
  for (std::int32_t i = 0; i < users.Count(); ++i) {
    auto* user = static_cast<TKVNUser*>(users.Item(i));
    // An administrator gets a row for each user; anyone else gets only their own.
    if (!visibility_.ShowsUser(user)) continue;
    rows_.Begin();
    rows_.Text("Name", user->Name());
    // The Password column stays NULL for every viewer: passwords are never shown.
    rows_.Timestamp("PasswordLastChanged", user->PasswordLastChanged());
    rows_.TextIfSet("Description", user->Description());
    rows_.TextIfSet("Attributes", user->Attributes());
    rows_.Post();
  }
}

void ConfigFiller::Roles() {
  TKVNRoles& roles = *config_.Roles();
  for (std::int32_t i = 0; i < roles.Count(); ++i) {
    auto* role = static_cast<TKVNRole*>(roles.Item(i));
    if (!visibility_.ShowsRole(role)) continue;
    rows_.Begin();
    rows_.Text("Name", role->Name());
    rows_.TextIfSet("Description", role->Description());
    rows_.TextIfSet("Attributes", role->Attributes());
    rows_.Post();
  }
}

void ConfigFiller::UserRoles() {
  TKVNUsers& users = *config_.Users();
  for (std::int32_t i = 0; i < users.Count(); ++i) {
    auto* user = static_cast<TKVNUser*>(users.Item(i));
    // Decided once per user, before the user's roles are walked: whoever may see the user sees all
    // of the roles granted to that user.
    if (!visibility_.ShowsUserRoles(user)) continue;
    TKVNUserRoles& granted = *user->Roles();
    for (std::int32_t j = 0; j < granted.Count(); ++j) {
      TKVNUserRole& entry = *granted.Entry(j);
      // An entry whose role cannot be resolved has no name to show and is passed over.
      if (entry.GetRole() == nullptr) continue;
      rows_.Begin();
      rows_.Text("Name", entry.GetRole()->Name());
      rows_.Text("GrantedTo", user->Name());
      rows_.Text("GrantedBy", entry.GrantorName());
      rows_.Post();
    }
  }
}

void ConfigFiller::Databases() {
  TKVNDatabaseContainers& databases = *config_.Databases();
  for (std::int32_t i = 0; i < databases.Count(); ++i) {
    TKVNDatabaseContainer* database = databases.GetDatabase(i);
    // The two names are left out whoever asks, administrators included. ShowsDatabase then drops
    // the configuration's own two databases by identity, and those the viewer may not see.
    if (EqualsIgnoreCase(database->Name(), "Configuration") ||
        EqualsIgnoreCase(database->Name(), kCursorCacheDatabaseName) ||
        !visibility_.ShowsDatabase(database))
      continue;
    rows_.Begin();
    rows_.Text("Name", database->Name());
    rows_.TextIfSet("Description", database->Description());
    rows_.TextIfSet("Attributes", database->Attributes());
    // A system database is listed without its path, which then reads as NULL.
    if (!database->System()) rows_.TextIfSet("Path", database->Path());
    rows_.Boolean("InMemory", database->InMemory());
    rows_.Boolean("EncryptedCatalog", database->EncryptedCatalog());
    rows_.TextIfSet("DefaultCollation", session_.GetCollationName(database->DefaultCollation()));
    rows_.Post();
  }
}

void ConfigFiller::Jobs() {
  // All or nothing: jobs are not filtered one by one, so a viewer who may not see them gets an
  // empty table.
  if (!visibility_.ShowsJobs()) return;
  TKVNJobs& jobs = *config_.Jobs();
  for (std::int32_t i = 0; i < jobs.Count(); ++i) {
    auto& job = *static_cast<TKVNJob*>(jobs.Item(i));
    rows_.Begin();
    rows_.Text("Name", job.Name());
    rows_.TextIfSet("Description", job.Description());
    rows_.TextIfSet("Attributes", job.Attributes());
    rows_["Version"].SetAsDecimal(job.JobVersion());
    rows_.TextIfSet("Category", job.Category());
    // The run-as user by name; a job whose user is gone names no one (it does not run).
    if (config_.Users()->FindByName(job.UserName(), false) != nullptr)
      rows_.Text("UserName", job.UserName());
    // A date of 0 means that none was set. The column is then left NULL instead of showing the
    // date that 0 would stand for.
    if (job.StartDate() != 0) rows_["StartDate"].SetAsDate(job.StartDate());
    if (job.EndDate() != 0) rows_["EndDate"].SetAsDate(job.EndDate());
    const std::int32_t type = job.ScheduleType();
    // Guards the array of nine names. A schedule type out of range leaves Type NULL, and the
    // switch below then writes no schedule details either.
    if (type >= 0 && type < 9) rows_.Text("Type", kScheduleNames[type]);
    std::string days;
    // Builds a comma-separated list in calendar order: with days 1 and 3 set the result is
    // "Monday,Wednesday". The comma goes in front of every name but the first, so none trails. The
    // months are joined the same way.
    for (std::int32_t d = 1; d <= 7; ++d)
      if (job.Day(d)) days += (days.empty() ? "" : ",") + std::string(kWeekdayNames[d - 1]);
    std::string months;
    for (std::int32_t m = 1; m <= 12; ++m)
      if (job.Month(m)) months += (months.empty() ? "" : ",") + std::string(kMonthNames[m - 1]);
    // Writes only the columns that mean something for the schedule type, by its index in
    // kScheduleNames. Types 0, 1 and 6, "Once", "Daily" and "Hourly", need no more than the dates
    // and times written outside the switch.
    switch (type) {
      case 2: rows_.TextIfSet("Days", days); break;
      case 3:
        // A monthly job runs either on a ranked weekday or on a numbered day. Rank 5 with weekday
        // 5 gives "Last Friday" in DayOfMonth; a rank of 0, or either value out of range, falls
        // back to DayNumber. The bounds also protect the two array reads.
        if (job.WeekdayRank() > 0 && job.WeekdayRank() <= 5 && job.RankWeekday() >= 1 &&
            job.RankWeekday() <= 7)
          rows_.Text("DayOfMonth", std::string(kRankNames[job.WeekdayRank()]) + " " +
                                       kWeekdayNames[job.RankWeekday() - 1]);
        else
          rows_.Integer("DayNumber", job.DayNumber());
        rows_.TextIfSet("Months", months);
        break;
      case 4:
      case 7:
      case 8: rows_.Integer("Interval", job.Interval()); break;
      case 5:
        rows_.Integer("Interval", job.Interval());
        rows_.TextIfSet("Days", days);
        break;
      default: break;
    }
    rows_["StartTime"].SetAsTime(job.StartTime());
    rows_["EndTime"].SetAsTime(job.EndTime());
    rows_.TextIfSet("Definition", job.Definition());
    rows_.Timestamp("LastRun", job.LastRun());
    rows_.Post();
  }
}

void ConfigFiller::Stores() {
  TKVNStores& stores = *config_.Stores();
  for (std::int32_t i = 0; i < stores.Count(); ++i) {
    auto* store = static_cast<TKVNStore*>(stores.Item(i));
    if (!visibility_.ShowsStore(store)) continue;
    rows_.Begin();
    rows_.Text("Name", store->Name());
    rows_.TextIfSet("Description", store->Description());
    rows_.TextIfSet("Attributes", store->Attributes());
    // The connection columns are filled for remote stores alone and Path for local ones alone. A
    // store of neither type still gets a row, with just the columns set above.
    if (store->StoreType() == kStoreLocal) {
      rows_.Text("Type", "Local");
      if (!store->System()) rows_.TextIfSet("Path", store->Path());
    } else if (store->StoreType() == kStoreRemote) {
      // Password, Signature and EncryptionPassword stay NULL: secrets are never shown.
      rows_.Text("Type", "Remote");
      rows_.TextIfSet("Address", store->Address());
      rows_.TextIfSet("Host", store->Host());
      rows_.Integer("Port", store->Port());
      rows_.TextIfSet("Service", store->Service());
      rows_.TextIfSet("UserName", store->UserName());
      rows_.TextIfSet("RemoteStore", store->RemoteStore());
      rows_.Boolean("Encrypted", store->Encrypted());
      rows_.Integer("Compression", store->Compression());
      rows_.Integer("Timeout", store->Timeout());
      rows_.Boolean("Ping", store->Ping());
      rows_.Integer("PingInterval", store->PingInterval());
    }
    rows_.Post();
  }
}

// The manager of one Configuration information table.
class TKVNConfigInformationTableManager : public TKVNTableManager {
 public:
  // The session is kept by reference and used at each Open, so it must outlive this manager.
  TKVNConfigInformationTableManager(TKVNObjectManagerHost* host, TKVNBaseTable* table,
                                    const TKVNTableStorage* storage,
                                    TKVNSchemaObjectManagers* managers,
                                    TKVNLocalSessionManager& session)
      : TKVNTableManager(host, table, storage, managers), session_(session) {}

  // Works in a fixed order: refuse those without the privilege, open the table, notice changes
  // made elsewhere, then refill if needed. Both flags are checked along the way because tables are
  // also opened while they are being created or filled, when these steps must not start again.
  TKVNSchemaObjectManager* Open(bool open_referenced) override {
    TKVNConfigInformationTables* tables = session_.ConfigInformationTables();
    TKVNConfigInformationEntry* entry = tables != nullptr ? tables->Find(BaseTable()) : nullptr;
    // Tables for administrators grant no Select to Public: others are refused before any row
    // is read.
    if (entry != nullptr && entry->Admin && !tables->Building() && !tables->Filling())
      CheckPrivilege(kPrivilegeSelect, "SELECT " + BaseTable()->Name());
    // The table has to be open before the fill, which writes its rows through this very manager.
    TKVNSchemaObjectManager* opened = TKVNTableManager::Open(open_referenced);
    // Worth doing only for a table that counts as filled, since an unfilled one is refilled in any
    // case. Reading the configuration may clear Filled, which is why the flag is tested again
    // further down and not remembered from here.
    if (entry != nullptr && entry->Filled && !tables->Building() && !tables->Filling()) {
      // A change another session wrote makes the tables stale as the file is read again.
      session_.ConfigManager()->BeginRead();
      session_.ConfigManager()->EndRead();
    }
    // The log grows with every failure: its table is read anew at every open.
    const bool always = entry != nullptr && (entry->Refresh ||
                                             entry->Filler == TKVNConfigInformationTable::LogEvents);
    // Three things call for a fill: the rows are missing or stale, the table is one that is
    // refreshed at every open, or the rows were chosen for another user. The last keeps one user
    // from reading rows picked for someone else. Filling is not tested because
    // FillConfigInformationTable returns at once in that case.
    if (entry != nullptr && !tables->Building() &&
        (!entry->Filled || always || entry->FilledFor != session_.CurrentUser())) {
      try {
        FillConfigInformationTable(session_, *this);
      } catch (...) {
        // Undoes the open that succeeded above, so the caller gets the exception without being
        // left with an open table.
        Close(false, open_referenced);
        throw;
      }
    }
    return opened;
  }

 private:
  TKVNLocalSessionManager& session_;
};

}  // namespace

// Only marks the tables; no rows are removed or read here. A marked table is filled anew at its
// next Open. Before the information tables exist there is nothing to mark.
void TKVNLocalSessionManager::InformationTablesChanged(bool log_only) {
  if (information_tables_ != nullptr) information_tables_->MarkStale(log_only);
}

std::unique_ptr<TKVNSchemaObjectManager> CreateConfigInformationTableManager(
    TKVNObjectManagerHost* host, TKVNBaseTable* table, const TKVNTableStorage* storage,
    TKVNSchemaObjectManagers* managers) {
  // Each test that fails returns null, which tells the caller that this is not an information
  // table. The table must belong to the session's own Configuration database and be registered
  // there, so a table of the same name in another database does not qualify.
  auto* database = dynamic_cast<TKVNLocalDatabaseManager*>(host);
  if (database == nullptr || table == nullptr) return nullptr;
  TKVNLocalSessionManager* session = database->Session();
  if (session == nullptr || session->ConfigurationDatabase() != database) return nullptr;
  TKVNConfigInformationTables* tables = session->ConfigInformationTables();
  if (tables == nullptr || tables->Find(table) == nullptr) return nullptr;
  return std::make_unique<TKVNConfigInformationTableManager>(host, table, storage, managers,
                                                             *session);
}

void FillConfigInformationTable(TKVNLocalSessionManager& session, TKVNTableManager& table) {
  TKVNConfigInformationTables* tables = session.ConfigInformationTables();
  TKVNConfigInformationEntry* entry = tables != nullptr ? tables->Find(table.BaseTable()) : nullptr;
  // Also ends a fill asked for while another is running, which leaves that one undisturbed.
  if (entry == nullptr || tables->Filling()) return;
  // The rows are chosen for the user who asked; the fill itself runs as System.
  TKVNUser* viewer = session.CurrentUser();
  tables->SetFilling(true);
  session.PushCurrentUser("System");
  // Puts back the user and the flag even when the refill throws. Without it the session would go
  // on as System, and later fills would return without doing anything.
  struct Restore {
    TKVNLocalSessionManager& session;
    TKVNConfigInformationTables& tables;
    ~Restore() {
      session.PopCurrentUser();
      tables.SetFilling(false);
    }
  } restore{session, *tables};
  table.SetKeepOpen(true);
  RefillInformationTable(table, [&](ConfigTableRows& rows) {
    ConfigFiller(session, viewer, rows).Run(entry->Filler);
  });
  // Set only once the refill has returned without an exception. FilledFor records the viewer and
  // not System, because Open compares it with the session's current user.
  entry->Filled = true;
  entry->FilledFor = viewer;
}

}  // namespace kvn
