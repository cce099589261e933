/*
 * Builds, opens, closes and tears down what one local session works with, and hands out managers
 * for the databases and stores its configuration names. Opening makes the session objects from the
 * settings, then opens the lock file, the configuration, the log and a private Configuration
 * database; closing starts with the databases and ends with the lock file. Configuration objects
 * and the tables Databases and Stores are tied by a handle number kept in each object, where 0
 * means no manager, so code that removes a manager must reset that number too. Opening a database
 * or store needs a logged-in user, and its failures are logged before they are passed on.
 */
#include "dbengine/session/local_session_manager.h"

#include <exception>
#include <string>
#include <utility>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/system_information.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/local/routine_services.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/session/cached_updates_manager.h"
#include "dbengine/session/config_information_tables.h"
#include "dbengine/session/config_statements.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_store_manager.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/validator.h"
#include "platform/core/number_text.h"

namespace kvn {

namespace {

// Routine bodies of this session: transactions with their table lists, time-outs and flush
// requests go to the local database that runs them.
class TKVNSessionRoutineServices : public TKVNLocalRoutineServices {
 public:
  using TKVNLocalRoutineServices::TKVNLocalRoutineServices;

  // The caller only knows the services interface, so the type is tested at run time; a database
  // that is not a local manager gets the base class's handling. Commit and Rollback choose the
  // same way, so one transaction stays on one path from start to end.
  void StartTransaction(TKVNDatabaseServices& database,
                        const std::vector<std::string>& table_names,
                        std::int32_t timeout) override {
    if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(&database))
      local->StartTransaction(table_names, timeout);
    else
      TKVNLocalRoutineServices::StartTransaction(database, table_names, timeout);
  }
  void Commit(TKVNDatabaseServices& database, bool flush) override {
    if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(&database))
      local->Commit(flush, false);
    else
      TKVNLocalRoutineServices::Commit(database, flush);
  }
  void Rollback(TKVNDatabaseServices& database) override {
    if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(&database))
      local->Rollback();
    else
      TKVNLocalRoutineServices::Rollback(database);
  }
};

}  // namespace

namespace {

constexpr const char* kConfigurationDatabaseName = "Configuration";
// Compared with StoreType(): a store of this kind gets no manager here and cannot be the target of
// a local operation.
constexpr std::int32_t kStoreKindRemote = 2;

// Runs on every way out of a scope.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  // A copy would run the action a second time, for instance ending one read twice.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// 1306 "Error with the %s %s (%s)".
[[noreturn]] void ThrowStoreError(TKVNStore* store, const std::string& message) {
  throw EKVNException(1306, FormatText("Error with the %s %s (%s)",
                                       {store->GetKindName(), store->GetName(), message}));
}

// The manager the object's stored handle names in the table, or a new one made, registered
// and remembered in the object.
template <typename Manager, typename Make>
Manager* ManagerOf(TKVNHandleObjects& table, TKVNPrivilegedConfigObject& object, Make make) {
  // Handle 0 means no manager was made yet. A handle the table no longer knows is treated the same
  // way and is overwritten below. The static_cast relies on the caller passing the table that
  // holds this kind of manager.
  if (object.ManagerHandle() != 0) {
    if (TKVNHandleObject* found = table.Find(object.ManagerHandle()))
      return static_cast<Manager*>(found);
  }
  // The unique_ptr keeps the new manager until the table and the object both know it, so a failing
  // Add does not leak it. After release() it is reached through the table and the stored handle.
  std::unique_ptr<Manager> manager = make();
  table.Add(manager.get(), false);
  object.SetManagerHandle(manager->Handle());
  return manager.release();
}

}  // namespace

// Only the settings exist after construction: they start as the engine's and can then be changed
// through Settings(). CreateSessionObjects reads them, so changes to names, paths or file modes
// have to come before it runs.
TKVNLocalSessionManager::TKVNLocalSessionManager(TKVNEngineManager* engine,
                                                 bool build_information_tables, bool lock_now)
    : TKVNEngineSessionManager(engine, lock_now),
      settings_(std::make_unique<TKVNLocalSessionEngineManagerSettings>(engine, this)),
      build_information_tables_(build_information_tables) {
  settings_->Assign(&engine->Settings());
}

// No exception may leave a destructor, so each stage swallows its own. Virtual calls made here
// reach this class's versions, not those of a derived class, which therefore has to close the
// session in its own destructor if it overrides the closing steps.
TKVNLocalSessionManager::~TKVNLocalSessionManager() {
  try {
    CloseSession();
  } catch (...) {
  }
  // A session that could not log out still gives back its files.
  try {
    // The session can still be open here when Logout threw, because CloseSession then never got as
    // far as the configuration. A failing CloseConfiguration is already handled inside
    // CloseSession.
    if (IsOpen) {
      CloseConfiguration();
      TKVNSessionManager::CloseSession();
    }
  } catch (...) {
  }
  // Harmless after a normal close: the pointers are already null by then and resetting them again
  // does nothing.
  FreeSessionObjects();
}

std::int32_t TKVNLocalSessionManager::SessionSlot() const {
  return lock_manager_ != nullptr && lock_manager_->IsOpen() ? lock_manager_->GetSessionSlot()
                                                             : 0;
}

// ---- Session objects and the configuration ---------------------------------------------------

void TKVNLocalSessionManager::CheckConfigPath() {
  // A path made only of blanks counts as empty. A configuration in memory needs no path.
  if (!settings_->ConfigMemory() && pw::TrimText(settings_->ConfigPath()).empty())
    RaiseConfigError("The configuration path is empty");
}

void TKVNLocalSessionManager::RaiseConfigError(const std::string& message) {
  throw EKVNException(409, message);
}

// Needs config_ and file_manager_ to be set already, which is why CreateSessionObjects calls it
// after both.
std::unique_ptr<TKVNConfigLockManager> TKVNLocalSessionManager::CreateConfigLockManager() {
  return std::make_unique<TKVNConfigLockManager>(config_.get(), this, file_manager_);
}

// Makes the objects once; further calls return at once until FreeSessionObjects clears the flag.
// The order follows the dependencies, since later objects take raw pointers to earlier ones. If a
// step throws, everything made so far is freed and the same exception goes on, so the session
// never keeps half a set.
void TKVNLocalSessionManager::CreateSessionObjects() {
  if (objects_created_) return;
  try {
    CheckConfigPath();
    evaluator_ =
        std::make_unique<TKVNLocalExprEvaluator>(settings_->StandardNullBehavior(), *this);
    // Queries and the tables they name run through the local query engine.
    InstallQueryValueMakers(*evaluator_);
    evaluator_->RoutineServices = std::make_unique<TKVNSessionRoutineServices>(*evaluator_);
    evaluator_context_ = std::make_unique<TKVNEvaluatorContext>();
    // The owner's answer travels back through go_on, which is how a long evaluation learns that it
    // should stop.
    evaluator_context_->OnProgress = [this](std::int32_t percent, bool& go_on) {
      go_on = ForceProgressPercent(percent);
    };
    evaluator_context_->OnStatusMessage = [this](const std::string& text, bool flag) {
      TKVNSessionManager::StatusMessage(text, flag);
    };
    evaluator_context_->OnLogMessage = [this](const std::string& text) {
      TKVNSessionManager::LogMessage(text);
    };
    // The evaluator gets a plain pointer while evaluator_context_ keeps ownership, so the context
    // has to be detached before it is freed; FreeSessionObjects does that with RestoreContext.
    evaluator_->SwapContext(evaluator_context_.get());
    compression_manager_ = std::make_unique<TKVNCompressionManager>();
    parser_ = std::make_unique<TKVNExprParser>();
    validator_ = std::make_unique<TKVNExprValidater>(settings_->StandardNullBehavior());
    builder_ = std::make_unique<TKVNExprBuilder>();

    config_ = std::make_unique<TKVNConfig>(ConfigSettingsOf(*settings_));
    // The configuration borrows the parser, validator and builder. They have to outlive it, so
    // FreeSessionObjects resets them after config_.
    config_->Parser = parser_.get();
    config_->Validator = validator_.get();
    config_->Builder = builder_.get();
    InstallConfigCallbacks();

    // Fetched before the lock, configuration and log managers are made, because each of them is
    // given this pointer.
    file_manager_ =
        Engine()->GetFileManager(settings_->ConfigMemory(), settings_->LargeFileSupport());

    config_->DataTypes()->Fill();
    config_->Collations()->Fill(Engine()->Environment());

    lock_manager_ = CreateConfigLockManager();
    // The name is the configuration name plus the extension: "main" with ".lck" gives "main.lck".
    // Sessions that are to coordinate need the same name and extension, or they would lock
    // different files.
    lock_manager_->SetLockFileName(settings_->ConfigName() + settings_->LockExtension());

    config_manager_ = std::make_unique<TKVNSessionConfigManager>(
        config_.get(), this, file_manager_, lock_manager_.get());
    // The first load happens in OpenConfiguration before the information tables exist and before a
    // user is logged in, so the login test keeps it from asking for a refill.
    config_manager_->AfterLoadOrSave = [this](TKVNLockableConfigObject*) {
      if (IsLoggedIn()) InformationTablesChanged(false);
    };
    // The databases' kept statements go before the configuration is read again or changed.
    config_manager_->BeforeLoad = [this](TKVNLockableConfigObject*) { DropKeptStatements(); };
    config_manager_->BeforeUpdate = config_manager_->BeforeLoad;
    // A configuration last saved under a different engine version is stamped with the running one
    // just before it is written; an equal version is left alone.
    config_manager_->BeforeSave = [this](TKVNLockableConfigObject*) {
      if (config_->GetVersion() != Engine()->EngineVersion())
        config_->SetVersion(Engine()->EngineVersion());
    };

    log_ = std::make_unique<TKVNLog>(config_.get());
    log_manager_ = std::make_unique<TKVNLocalLogManager>(log_.get(), this, file_manager_,
                                                         lock_manager_.get());
    log_manager_->SetLogFileName(settings_->ConfigName() + settings_->LogExtension());
    log_manager_->SetMaxLogFileSize(settings_->MaxLogFileSize());
    // Passing true marks only the log as changed, so the tables built from the configuration need
    // no refill for each new event.
    log_manager_->OnChange = [this](TKVNLockableObject*) {
      if (IsLoggedIn()) InformationTablesChanged(true);
    };

    log_event_ = std::make_unique<TKVNLogEvent>();
    // These public fields are not touched by FreeSessionObjects, so a session opened again would
    // otherwise start with the stores and migrator set in its previous life.
    BackupsStore.clear();
    FilesStore.clear();
    UpdatesStore.clear();
    MigratorName.clear();
    MigratorListing.reset();
    cached_updates_ = CreateCachedUpdatesManager();
    objects_created_ = true;
  } catch (...) {
    FreeSessionObjects();
    throw;
  }
}

// Takes things apart users first, owners last, and works on a half-built set as well, since
// CreateSessionObjects calls it after a failure. It closes no files itself; CloseConfiguration has
// to run before it when the configuration is open.
void TKVNLocalSessionManager::FreeSessionObjects() {
  cached_updates_.reset();
  // Managers first: they hold the configuration, the lock manager and the log object.
  log_event_.reset();
  log_manager_.reset();
  log_.reset();
  config_manager_.reset();
  lock_manager_.reset();
  // The current user points into the configuration's user list, so it is forgotten before config_
  // goes. Setting the count to 0 empties the user stack, although the vector keeps its slots.
  current_user_ = nullptr;
  current_user_id_ = 0;
  user_stack_count_ = 0;
  config_.reset();
  builder_.reset();
  validator_.reset();
  parser_.reset();
  compression_manager_.reset();
  // The test covers a failure before the evaluator was made. The context has to be detached while
  // both objects still exist.
  if (evaluator_ != nullptr) evaluator_->RestoreContext(nullptr);
  evaluator_context_.reset();
  evaluator_.reset();
  // Only forgotten, not deleted, because the engine owns it.
  file_manager_ = nullptr;
  objects_created_ = false;
}

// FindNext keeps its position in n, so the walk starts with n at 0. Managers that are not local
// are passed over. IsOpen is not tested, so visit can also meet a manager that was made but not
// opened.
template <typename Visit>
void TKVNLocalSessionManager::ForEachLocalDatabase(const Visit& visit) {
  std::int32_t n = 0;
  TKVNHandleObject* object = nullptr;
  while (Databases.FindNext(n, object))
    if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(object)) visit(*local);
}

void TKVNLocalSessionManager::InstallConfigCallbacks() {
  // A database or store the configuration drops takes its manager with it, and so does a
  // table, view or routine that a database's catalog drops.
  config_->OnObjectRemoved = [this](TKVNConfigObject* object) {
    auto* privileged = dynamic_cast<TKVNPrivilegedConfigObject*>(object);
    // Objects without privileges of their own, and those no manager was ever made for, need no
    // clean-up.
    if (privileged == nullptr || privileged->ManagerHandle() == 0) return;
    TKVNHandleObjects* table = nullptr;
    if (dynamic_cast<TKVNDatabaseContainer*>(object) != nullptr)
      table = &Databases;
    else if (dynamic_cast<TKVNStore*>(object) != nullptr)
      table = &Stores;
    // Neither a database nor a store, so the object belongs to some database's catalog. Which one
    // is not known here, so every local database is offered it.
    if (table == nullptr) {
      ForEachLocalDatabase(
          [privileged](TKVNLocalDatabaseManager& local) { local.ReleaseRemovedObject(*privileged); });
      return;
    }
    TKVNHandleObject* manager = table->Find(privileged->ManagerHandle());
    // The handle is cleared before the manager goes, so the object never names a deleted manager.
    privileged->SetManagerHandle(0);
    if (manager == nullptr) return;
    // Remove with false only takes the entry out of the table and leaves the manager alive; the
    // next line frees it. Doing it in this order keeps a dangling pointer out of the table.
    table->Remove(manager, false);
    delete manager;
  };
}

std::unique_ptr<TKVNCachedUpdatesManager> TKVNLocalSessionManager::CreateCachedUpdatesManager() {
  return std::make_unique<TKVNCachedUpdatesManager>(Engine(), this);
}

// Gives null until OpenConfiguration has opened the cache and again after it is closed, so callers
// have to allow for a session without one.
TKVNCursorCache* TKVNLocalSessionManager::CursorCache() {
  return cached_updates_ != nullptr && cached_updates_->IsOpen() ? cached_updates_.get() : nullptr;
}

// Client identity "app", session id 7 and session name "main" give app\7\main\Configuration. The
// id is the session's handle in the engine, which keeps two sessions with equal names apart. The
// names have to be set first, so this is called only after the base OpenSession.
std::string TKVNLocalSessionManager::ConfigurationDatabasePath() const {
  return AddTrailingSeparator(ClientIdentity, '\\') +
         AddTrailingSeparator(std::to_string(SessionID()), '\\') +
         AddTrailingSeparator(SessionName, '\\') + kConfigurationDatabaseName;
}

// Does nothing on an open session. The session objects come first, so a bad setting fails before
// the base session is opened. If the configuration cannot be opened, everything is undone and the
// caller gets the original error.
void TKVNLocalSessionManager::OpenSession(const std::string& client_identity,
                                          const std::string& session_name,
                                          const std::string& description) {
  if (IsOpen) return;
  CreateSessionObjects();
  TKVNSessionManager::OpenSession(client_identity, session_name, description);
  try {
    OpenConfiguration();
  } catch (...) {
    // A second failure during the clean-up is dropped so that it cannot replace the one that
    // explains why the open failed.
    try {
      CloseConfiguration();
    } catch (...) {
    }
    TKVNSessionManager::CloseSession();
    FreeSessionObjects();
    throw;
  }
}

// Logs out first, while the configuration, log and lock files are still open. Whether or not
// CloseConfiguration succeeds, the base session is closed and the objects are freed; a failure is
// passed on only after that.
void TKVNLocalSessionManager::CloseSession() {
  if (!IsOpen) return;
  Logout();
  try {
    CloseConfiguration();
  } catch (...) {
    TKVNSessionManager::CloseSession();
    FreeSessionObjects();
    throw;
  }
  TKVNSessionManager::CloseSession();
  FreeSessionObjects();
}

void TKVNLocalSessionManager::OpenConfiguration() {
  // The lock file opens first because the configuration manager and the log manager were both
  // built on this lock manager.
  lock_manager_->Open();
  config_manager_->Activate();
  log_manager_->Open();
  // Every session has its own in-memory Configuration database, so two sessions of one
  // process never meet in it.
  TKVNDatabaseContainer* database = config_->ConfigurationDatabase();
  // Without a Configuration database the session is still open, but it has no information tables
  // and its cursor cache stays closed. The same holds below when the manager is not a local one.
  if (database == nullptr) return;
  database->SetPath(ConfigurationDatabasePath());
  auto* manager = dynamic_cast<TKVNLocalDatabaseManager*>(GetLocalDatabaseManager(database));
  if (manager == nullptr) return;
  manager->Open(kOpenShared);
  // A borrowed pointer: the manager is registered in Databases, so CloseConfiguration sets this to
  // null before it clears that table.
  configuration_database_ = manager;
  if (build_information_tables_) {
    information_tables_ = std::make_unique<TKVNConfigInformationTables>(config_.get());
    TKVNCatalogManager& catalog = *manager->CatalogManager();
    // The three callbacks hold a reference to the catalog manager of the Configuration database
    // and may be called only while that database manager lives.
    information_tables_->OnBeginCatalogUpdate = [&catalog] { catalog.BeginUpdate(); };
    information_tables_->OnEndCatalogUpdate = [&catalog] { catalog.EndUpdate(); };
    information_tables_->OnCancelCatalogUpdate = [&catalog] { catalog.CancelUpdate(); };
    information_tables_->CreateInformationTables(database, *manager->Catalog());
  }
  if (cached_updates_ != nullptr) cached_updates_->Open();
}

void TKVNLocalSessionManager::DropKeptStatements() noexcept {
  ForEachLocalDatabase([](TKVNLocalDatabaseManager& local) { local.DropKeptStatements(); });
}

// Works in two passes. The first releases the prepared objects of all databases, and only then
// does the second close any of them. Stores follow the databases, and the Configuration database
// comes last. An exception ends the walk and is recorded by CloseConfiguration.
void TKVNLocalSessionManager::CloseDatabaseManagers() {
  std::int32_t n = 0;
  TKVNHandleObject* object = nullptr;
  while (Databases.FindNext(n, object)) {
    auto* database = static_cast<TKVNDatabaseManager*>(object);
    if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(database)) {
      // A local manager releases its own objects; for the other kinds the four tables are cleared
      // by hand below.
      local->ReleasePreparedObjects();
      continue;
    }
    database->Scripts.Clear();
    database->Procedures.Clear();
    database->Statements.Clear();
    database->Cursors.Clear();
  }
  // Every database by force, the Configuration database last: the others' information tables
  // may still read the configuration's.
  n = 0;
  // The position was set back to 0 because the first pass ran it to the end; without that this
  // loop would find nothing.
  while (Databases.FindNext(n, object)) {
    if (object == configuration_database_) continue;
    if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(object))
      local->Close(true);
    else
      static_cast<TKVNDatabaseManager*>(object)->Close();
  }
  n = 0;
  while (Stores.FindNext(n, object)) static_cast<TKVNStoreManager*>(object)->Close();
  if (configuration_database_ != nullptr) {
    configuration_database_->Close(true);
    // The session's private copy goes with the session.
    configuration_database_->DeleteDatabaseFiles(false);
  }
}

void TKVNLocalSessionManager::CloseConfiguration() {
  // Also undoes a half-done open: every step copes with what is missing.
  std::exception_ptr failure;
  // Each stage catches its own exception and the first one is kept. Later failures are dropped,
  // the remaining stages still run, and the kept one is rethrown at the end.
  try {
    CloseDatabaseManagers();
  } catch (...) {
    failure = std::current_exception();
  }
  // After the databases: their cursors free the cache cursors they kept.
  try {
    if (cached_updates_ != nullptr) cached_updates_->Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // Cleared ahead of the table so that ConfigurationDatabase() cannot return a manager that is
  // gone.
  configuration_database_ = nullptr;
  Databases.Clear();
  Stores.Clear();
  information_tables_.reset();
  if (config_ != nullptr) {
    try {
      config_->TextFilters()->CloseAll();
      config_->WordGenerators()->CloseAll();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    // The managers are gone but the configuration objects may live on. With the handles back at 0,
    // ManagerOf makes new managers instead of looking up old numbers, and the removal callback
    // finds nothing to delete.
    for (std::int32_t i = 0; i < config_->Databases()->Count(); ++i)
      config_->Databases()->GetDatabase(i)->SetManagerHandle(0);
    for (std::int32_t i = 0; i < config_->Stores()->Count(); ++i)
      static_cast<TKVNStore*>(config_->Stores()->Item(i))->SetManagerHandle(0);
  }
  // Both settings are needed. A configuration in memory that is not private is closed like one on
  // disk and its files are kept, so other sessions can go on using it.
  const bool private_memory = settings_->ConfigMemory() && settings_->ConfigPrivate();
  if (private_memory) {
    DeleteConfigurationFiles();
  } else {
    // The lock manager closes last because the other two work through it. Separate try blocks make
    // sure that the lock file is given up even when the configuration or the log fails to close.
    try {
      if (config_manager_ != nullptr) config_manager_->Deactivate();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    try {
      if (log_manager_ != nullptr) log_manager_->Close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    try {
      if (lock_manager_ != nullptr) lock_manager_->Close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TKVNLocalSessionManager::DeleteConfigurationFiles() {
  // A private in-memory configuration lives only as long as its session.
  if (config_manager_ != nullptr) {
    config_manager_->RemoveFile();
    // The backup may never have been written, so it is looked for first. Failing to delete it does
    // not stop the log and lock files from being removed.
    try {
      if (file_manager_ != nullptr && file_manager_->FileExists(config_manager_->GetBackupFileName()))
        file_manager_->DeleteFile(config_manager_->GetBackupFileName());
    } catch (...) {
    }
  }
  try {
    if (log_manager_ != nullptr) log_manager_->CloseAndDelete();
  } catch (...) {
  }
  // Goes last, as in the normal close, because the configuration and log managers use this lock
  // manager.
  if (lock_manager_ != nullptr) lock_manager_->CloseAndDelete();
}

// ---- Databases and stores ---------------------------------------------------------------------

TKVNDatabaseManager* TKVNLocalSessionManager::OpenDatabase(const std::string& name) {
  return OpenDatabase(name, kOpenShared);
}

std::unique_ptr<TKVNDatabaseManager> TKVNLocalSessionManager::CreateDatabaseManager(
    TKVNDatabaseContainer* database) {
  // The cursor cache keeps no information tables of its own.
  const bool wants_information_tables = !EqualsIgnoreCase(database->GetName(), "__Cursor__Cache");
  // The engine picks the file layer for each database, so one in memory and one on disk can be
  // open in the same session, whatever layer the configuration itself uses.
  TKVNFileManager* files = Engine()->GetDatabaseFileManager(
      database->InMemory(), database->GetName(), settings_->LargeFileSupport());
  return std::make_unique<TKVNLocalDatabaseManager>(database, wants_information_tables, this,
                                                    files);
}

void TKVNLocalSessionManager::OpenDatabaseManager(TKVNDatabaseManager& manager,
                                                  std::uint8_t lock_kind) {
  // Only a local manager takes the lock kind; for any other the value is ignored and its own Open
  // decides.
  if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(&manager))
    local->Open(lock_kind);
  else
    manager.Open();
}

std::unique_ptr<TKVNStoreManager> TKVNLocalSessionManager::CreateStoreManager(TKVNStore* store) {
  // Refused with error 1306 before anything is made, so the store's handle stays 0. A session that
  // can reach servers overrides this method.
  if (store->StoreType() == kStoreKindRemote)
    ThrowStoreError(store, "A store on a server needs a session that reaches the server");
  return std::make_unique<TKVNLocalStoreManager>(store, this, file_manager_);
}

TKVNDatabaseManager* TKVNLocalSessionManager::GetLocalDatabaseManager(
    TKVNDatabaseContainer* database) {
  // A database moved since its manager was made, by this session or another, gets a manager
  // for its new place once nothing here has the old one open.
  if (database->ManagerHandle() != 0) {
    auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(Databases.Find(database->ManagerHandle()));
    // An open manager is kept even when the definition has moved. Once it is closed, it leaves the
    // table, the handle goes back to 0 and it is deleted, so that ManagerOf below takes the path
    // that makes a new one. A handle the table does not know gives null here and is left to
    // ManagerOf.
    if (local != nullptr && !local->IsOpen && !local->FollowsDefinition()) {
      Databases.Remove(local, false);
      database->SetManagerHandle(0);
      delete local;
    }
  }
  return ManagerOf<TKVNDatabaseManager>(Databases, *database,
                                        [&] { return CreateDatabaseManager(database); });
}

TKVNStoreManager* TKVNLocalSessionManager::GetStoreManager(TKVNStore* store) {
  return ManagerOf<TKVNStoreManager>(Stores, *store, [&] { return CreateStoreManager(store); });
}

// The read on the configuration covers just the lookup by name; the manager is made and opened
// after it has ended. Every failure, a missing login included, is written to the log and then
// rethrown unchanged.
TKVNDatabaseManager* TKVNLocalSessionManager::OpenDatabase(const std::string& name,
                                                           std::uint8_t lock_kind) {
  try {
    CheckLoggedIn(FormatText("OPEN DATABASE %s", {name}));
    TKVNDatabaseContainer* database = nullptr;
    config_manager_->BeginRead();
    {
      // Ends the read on the way out of the block, also when the lookup throws, so a wrong name
      // does not leave the configuration held for reading.
      ScopeExit end_read([this] { config_manager_->EndRead(); });
      // A database the user may neither select nor execute is as missing as an unknown one.
      database = static_cast<TKVNDatabaseContainer*>(
          config_->Databases()->FindByNameFor(name, current_user_, true));
    }
    TKVNDatabaseManager* manager = GetLocalDatabaseManager(database);
    OpenDatabaseManager(*manager, lock_kind);
    return manager;
  } catch (...) {
    LogException(std::current_exception(), kOperationOpenDatabase);
    throw;
  }
}

TKVNStoreManager* TKVNLocalSessionManager::OpenStore(const std::string& name, bool open_flag,
                                                     bool local_target_only) {
  try {
    CheckLoggedIn(FormatText("OPEN STORE %s", {name}));
    TKVNStore* store = nullptr;
    config_manager_->BeginRead();
    {
      ScopeExit end_read([this] { config_manager_->EndRead(); });
      store = static_cast<TKVNStore*>(config_->Stores()->FindByNameFor(name, current_user_, true));
    }
    // Tested before GetStoreManager, so a refused remote store gets no manager and no handle.
    if (local_target_only && store->StoreType() == kStoreKindRemote)
      RaiseRemoteStoreTarget(store);
    TKVNStoreManager* manager = GetStoreManager(store);
    manager->Open(open_flag);
    return manager;
  } catch (...) {
    LogException(std::current_exception(), kOperationOpenStore);
    throw;
  }
}

void TKVNLocalSessionManager::RaiseStoreError(TKVNStore* store, const std::string& message) {
  ThrowStoreError(store, message);
}

void TKVNLocalSessionManager::StoreFailure(TKVNStore* store, const std::string& message) {
  RaiseStoreError(store, message);
  // An override that returns does not make the failure go away.
  ThrowStoreError(store, message);
}

void TKVNLocalSessionManager::RaiseRemoteStoreTarget(TKVNStore* store) {
  StoreFailure(store, "A remote store cannot be the target of a local operation");
}

// The text is built in two layers. For kind "Store", name "Main" and file "a.dat" the message
// reads: Error with the Store Main (Error reading from the file a.dat).
void TKVNLocalSessionManager::RaiseStoreReadError(TKVNStore* store,
                                                  const std::string& file_name) {
  StoreFailure(store, FormatText("Error reading from the file %s", {file_name}));
}

void TKVNLocalSessionManager::RaiseStoreWriteError(TKVNStore* store,
                                                   const std::string& file_name) {
  StoreFailure(store, FormatText("Error writing to the file %s", {file_name}));
}

std::string TKVNLocalSessionManager::GetCollationName(std::int32_t collation) {
  return Engine()->GetCollationName(collation);
}

std::int32_t TKVNLocalSessionManager::GetTicks() {
  // The counter is narrowed to a signed 32-bit number, so a later reading can be smaller than an
  // earlier one or negative. Measure spans with ElapsedTicks instead of comparing readings.
  return static_cast<std::int32_t>(Engine()->Environment().GetTickCount());
}

std::int32_t TKVNLocalSessionManager::ElapsedTicks(std::int32_t start, std::int32_t end) {
  return TKVNEnvironment::ElapsedTicks(start, end);
}

// ---- Services for tables, cursors and the evaluator ------------------------------------------

std::string TKVNLocalSessionManager::GetCurrentUserName() { return GetUserName(); }

std::string TKVNLocalSessionManager::GetComputerName() {
  return Engine()->Environment().GetComputerName();
}

void TKVNLocalSessionManager::StatusMessage(const std::string& text) {
  TKVNSessionManager::StatusMessage(text, false);
}

void TKVNLocalSessionManager::LogMessage(const std::string& text) {
  TKVNSessionManager::LogMessage(text);
}

void TKVNLocalSessionManager::PushCurrentUser(const std::string& user_name) {
  // The lookup comes before the push. An unknown name throws here with the stack and the current
  // user unchanged, so no PopCurrentUser is due for it.
  auto* user = static_cast<TKVNUser*>(config_->Users()->FindByName(user_name, true));
  PushCurrentUser();
  SetCurrentUser(user);
}

void TKVNLocalSessionManager::LogException(std::int32_t operation, std::int32_t error_code,
                                           const std::string& message) {
  try {
    WriteLogEvent(kLogCategoryError, operation, message, error_code);
  } catch (...) {
    // The failure being reported goes on; a log that cannot be written must not replace it.
  }
}

}  // namespace kvn
