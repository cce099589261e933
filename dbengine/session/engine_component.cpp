// The engine instance, the engine components that show it, EKVNError and the engine-call
// rule. The built-in secrets come from engine_defaults.cpp, where each is written once.
#include "dbengine/session/engine_component.h"

#include <algorithm>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/engine_defaults.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/session/session_component.h"

namespace kvn {

namespace {

// SetMaxLogFileSize raises smaller values to this one: 100000 is stored as 262144.
constexpr std::int32_t kMinMaxLogFileSize = 262144;

TKVNEngineInstance* g_instance = nullptr;  // exists while any engine component does
std::int32_t g_engine_count = 0;           // live engine components

// The unit's own objects: the global engine component, then the default session.
struct ComponentsUnit {
  TKVNEngine* engine;
  TKVNSession* default_session;

  // The engine component must come first, because its constructor creates g_instance. With that
  // pointer still null, a call to TKVNEngine::Instance() from here would enter
  // ComponentsUnitInstance again while its static object is being built.
  ComponentsUnit() {
    engine = new TKVNEngine(nullptr);
    default_session = new TKVNSession(nullptr);
    default_session->SetSessionName("Default");
    default_session->SetSessionDescription("Auto-Created Default Session");
  }
  // Freeing the last engine component stops the engine and frees every session, the
  // default one included.
  ~ComponentsUnit() { delete engine; }
};

// Built on the first call, which may come from Instance, Engine or DefaultSession, and destroyed
// at program exit.
ComponentsUnit& ComponentsUnitInstance() {
  static ComponentsUnit unit;
  return unit;
}

}  // namespace

// ---- EKVNError and the engine-call rule

EKVNError::EKVNError(const std::exception& error) : pw::EDatabaseError(error.what()) {
  // An engine exception hands over its number, bare message and position. Another exception gets
  // kForeignErrorCode and its what() text, with line and column left at their initial values.
  if (const auto* engine = dynamic_cast<const EKVNException*>(&error)) {
    error_code_ = engine->ErrorCode();
    error_msg_ = engine->ErrorMsg();
    error_line_ = engine->ErrorLine();
    error_column_ = engine->ErrorColumn();
  } else {
    error_code_ = kForeignErrorCode;
    error_msg_ = error.what();
  }
}

// Rethrows the stored failure to sort it by type. An engine abort becomes the application's silent
// abort for the Abort outcome; for the other outcomes this returns normally, so the caller goes on
// with what its variables held. Other standard exceptions leave as EKVNError, and a type not
// derived from std::exception passes through unchanged.
void HandleEngineFailure(TKVNAbortOutcome outcome, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const EKVNAbortException&) {
    if (outcome == TKVNAbortOutcome::Abort) pw::Abort();
  } catch (const EKVNError&) {
    // Already in the application's form: wrapping it again would lose its number.
    throw;
  } catch (const std::exception& error) {
    throw EKVNError(error);
  }
}

// ---- TKVNEngineInstance

TKVNEngineInstance::TKVNEngineInstance() {
  // The manager has to exist before SetDefaults, which asks its environment for the temporary
  // path.
  engine_manager_ = MakeEngineManager(TKVNEngineType::etClient);
  SetDefaults();
}

// An exception must not leave a destructor, so a failed stop is swallowed and the sessions are
// freed regardless.
TKVNEngineInstance::~TKVNEngineInstance() {
  try {
    SetActive(false);
  } catch (...) {
    // The sessions and the manager go anyway.
  }
  FreeSessions();
}

// One set for the whole process. Create is used by MakeEngineManager and Configure by
// StartEngineManager, both for the server type only and only when assigned.
TKVNServerEngineHooks TKVNEngineInstance::ServerEngineHooks;

// An installed factory takes precedence for both engine types; after it come the server hooks, and
// last the plain manager.
std::unique_ptr<TKVNEngineManager> TKVNEngineInstance::MakeEngineManager(TKVNEngineType type) {
  if (engine_manager_factory_) return engine_manager_factory_(type);
  // Without the client/server layer both types run the plain engine manager and the server
  // settings are only kept.
  if (type == TKVNEngineType::etServer && ServerEngineHooks.Create)
    return ServerEngineHooks.Create();
  return std::make_unique<TKVNEngineManager>();
}

// Takes effect at once by rebuilding the manager for the current type. No setting is lost with the
// old manager, since the values are held in this instance and handed over at each start.
void TKVNEngineInstance::SetEngineManagerFactory(TKVNEngineManagerFactory factory) {
  CheckNotStarted();
  engine_manager_factory_ = std::move(factory);
  engine_manager_.reset();
  engine_manager_ = MakeEngineManager(engine_type_);
}

// Apart from the engine type, the values are assigned directly, without the started check that the
// setters make. The caller has to stop the engine first, as the TKVNEngine constructor does.
void TKVNEngineInstance::SetDefaults() {
  SetEngineType(TKVNEngineType::etClient);
  StoreActive = true;
  use_local_session_engine_settings_ = false;
  signature_ = DefaultSignature();
  encryption_password_ = DefaultEncryptionPassword();
  administrator_password_ = DefaultAdministratorPassword();
  config_memory_ = false;
  config_path_.clear();
  config_name_ = "KVNConfig";
  config_extension_ = ".KVNCfg";
  lock_extension_ = ".KVNLck";
  log_extension_ = ".KVNLog";
  max_log_file_size_ = 1048576;
  log_categories_ = {TKVNLogCategory::lcInformation, TKVNLogCategory::lcWarning,
                     TKVNLogCategory::lcError};
  catalog_name_ = "KVNDatabase";
  catalog_extension_ = ".KVNCat";
  backup_extension_ = ".KVNBkp";
  update_extension_ = ".KVNUpd";
  large_file_support_ = false;
  exclusive_file_access_ = false;
  standard_null_behavior_ = true;
  table_extension_ = ".KVNTbl";
  table_index_extension_ = ".KVNIdx";
  table_blob_extension_ = ".KVNBlb";
  table_publish_extension_ = ".KVNPbl";
  temp_tables_path_ = engine_manager_->Environment().GetTempPath();
  server_name_ = "KVNSrvr";
  server_description_ = "Kelvarin Server";
  server_address_.clear();
  server_port_ = 12010;
  server_thread_cache_size_ = 10;
  server_encrypted_only_ = false;
  server_session_timeout_ = 180;
  server_dead_session_interval_ = 30;
  server_dead_session_expiration_ = 300;
  server_max_dead_sessions_ = 64;
  server_authorized_addresses_ = {"127.0.0.1"};
  server_run_jobs_ = true;
  BeforeStart = BeforeStop = AfterStart = AfterStop = nullptr;
  BeforeStartSender = BeforeStopSender = AfterStartSender = AfterStopSender = nullptr;
  OnServerSessionEvent = nullptr;
  ServerSessionEventSender = nullptr;
}

// There is no separate flag: the engine counts as started while its manager is open. For that
// reason engine_manager_ must not be null when a setter runs its check.
bool TKVNEngineInstance::GetActive() const { return engine_manager_->IsOpen(); }

// The setters built on SetText, SetExtension, SetNumber and SetFlag call this after their
// comparison, so assigning an unchanged value is accepted on a started engine.
void TKVNEngineInstance::CheckNotStarted() const {
  if (GetActive()) pw::DatabaseError(kEngineStartedText);
}

void TKVNEngineInstance::FireEvent(const pw::TNotifyEvent& event, pw::TObject* sender) {
  if (event) event(sender);
}

// The only place where the stored settings reach the manager. A value changed after this would
// have no effect until the next start, which is why the setters refuse changes while the engine
// runs.
void TKVNEngineInstance::StartEngineManager() {
  TKVNEngineManagerSettings& s = engine_manager_->Settings();
  s.SetSignature(signature_);
  s.SetEncryptionPassword(encryption_password_);
  s.SetAdministratorPassword(administrator_password_);
  s.SetLargeFileSupport(large_file_support_);
  s.SetExclusiveFileAccess(exclusive_file_access_);
  s.SetStandardNullBehavior(standard_null_behavior_);
  s.SetConfigMemory(config_memory_);
  s.SetConfigPath(config_path_);
  s.SetConfigName(config_name_);
  s.SetConfigExtension(config_extension_);
  s.SetLockExtension(lock_extension_);
  s.SetLogExtension(log_extension_);
  s.SetMaxLogFileSize(max_log_file_size_);
  s.SetLogCategories(LogCategoryBits(log_categories_));
  s.SetCatalogName(catalog_name_);
  s.SetCatalogExtension(catalog_extension_);
  s.SetBackupExtension(backup_extension_);
  s.SetUpdateExtension(update_extension_);
  s.SetTableExtension(table_extension_);
  s.SetTableIndexExtension(table_index_extension_);
  s.SetTableBlobExtension(table_blob_extension_);
  s.SetTablePublishExtension(table_publish_extension_);
  s.SetTempTablesPath(temp_tables_path_);
  // The server layer adds its settings after the common ones and before the manager opens.
  if (engine_type_ == TKVNEngineType::etServer && ServerEngineHooks.Configure)
    ServerEngineHooks.Configure(*engine_manager_, *this);
  engine_manager_->Open();
}

// Asking for the state the engine is already in does nothing and fires no events.
void TKVNEngineInstance::SetActive(bool value) {
  if (value) {
    if (GetActive()) return;
    FireEvent(BeforeStart, BeforeStartSender);
    try {
      StartEngineManager();
    } catch (const std::exception& error) {
      // A failed start still fires both stop events, so handlers can undo what BeforeStart set up.
      // AfterStart is not fired in that case.
      FireEvent(BeforeStop, BeforeStopSender);
      FireEvent(AfterStop, AfterStopSender);
      throw EKVNError(error);
    }
    FireEvent(AfterStart, AfterStartSender);
  } else {
    if (!GetActive()) return;
    FireEvent(BeforeStop, BeforeStopSender);
    // The sessions are disconnected while the manager is still open, and only then is it closed.
    DisconnectSessions();
    EngineCall(TKVNAbortOutcome::Ignore, [&] { engine_manager_->Close(); });
    FireEvent(AfterStop, AfterStopSender);
  }
}

// The type decides which manager is built, so the old one is replaced. The started check has to
// come before the reset, because it asks the old manager.
void TKVNEngineInstance::SetEngineType(TKVNEngineType value) {
  if (value == engine_type_) return;
  CheckNotStarted();
  engine_manager_.reset();
  engine_type_ = value;
  engine_manager_ = MakeEngineManager(value);
}

// Names and paths are passed with ignore_case, the signature and the passwords without it. Where
// case is ignored, a value differing only in case changes nothing: "kvnconfig" over "KVNConfig"
// keeps the old spelling.
void TKVNEngineInstance::SetText(std::string& field, const std::string& value,
                                 bool ignore_case) {
  if (ignore_case ? EqualsIgnoreCase(field, value) : EqualsCaseSensitive(field, value)) return;
  CheckNotStarted();
  field = value;
}

// The dot is added after the comparison. "abc" is stored as ".abc", and giving "abc" again counts
// as a change, which raises on a started engine.
void TKVNEngineInstance::SetExtension(std::string& field, const std::string& value) {
  if (EqualsIgnoreCase(field, value)) return;
  CheckNotStarted();
  // An empty extension stays empty: there is no first character to test.
  field = (value.empty() || value[0] == '.') ? value : "." + value;
}

// A value below the minimum is raised without an error. With a minimum of 30, a value of 5 is
// stored as 30, and a second 5 still differs from the field and goes through the started check
// again.
void TKVNEngineInstance::SetNumber(std::int32_t& field, std::int32_t value, std::int32_t minimum) {
  // As the extensions, the given value is compared before it is raised to the minimum.
  if (field == value) return;
  CheckNotStarted();
  field = std::max(value, minimum);
}

void TKVNEngineInstance::SetFlag(bool& field, bool value) {
  if (field == value) return;
  CheckNotStarted();
  field = value;
}

void TKVNEngineInstance::SetUseLocalSessionEngineSettings(bool value) {
  SetFlag(use_local_session_engine_settings_, value);
}
void TKVNEngineInstance::SetSignature(const std::string& value) {
  SetText(signature_, value, false);
}
void TKVNEngineInstance::SetEncryptionPassword(const std::string& value) {
  SetText(encryption_password_, value, false);
}
void TKVNEngineInstance::SetAdministratorPassword(const std::string& value) {
  SetText(administrator_password_, value, false);
}
void TKVNEngineInstance::SetConfigMemory(bool value) { SetFlag(config_memory_, value); }
void TKVNEngineInstance::SetConfigPath(const std::string& value) {
  SetText(config_path_, value, true);
}
void TKVNEngineInstance::SetConfigName(const std::string& value) {
  SetText(config_name_, value, true);
}
void TKVNEngineInstance::SetConfigExtension(const std::string& value) {
  SetExtension(config_extension_, value);
}
void TKVNEngineInstance::SetLockExtension(const std::string& value) {
  SetExtension(lock_extension_, value);
}
void TKVNEngineInstance::SetLogExtension(const std::string& value) {
  SetExtension(log_extension_, value);
}
void TKVNEngineInstance::SetMaxLogFileSize(std::int32_t value) {
  SetNumber(max_log_file_size_, value, kMinMaxLogFileSize);
}
void TKVNEngineInstance::SetLogCategories(TKVNLogCategories value) {
  if (value == log_categories_) return;
  CheckNotStarted();
  log_categories_ = value;
}
void TKVNEngineInstance::SetCatalogName(const std::string& value) {
  SetText(catalog_name_, value, true);
}
void TKVNEngineInstance::SetCatalogExtension(const std::string& value) {
  SetExtension(catalog_extension_, value);
}
void TKVNEngineInstance::SetBackupExtension(const std::string& value) {
  SetExtension(backup_extension_, value);
}
void TKVNEngineInstance::SetUpdateExtension(const std::string& value) {
  SetExtension(update_extension_, value);
}
void TKVNEngineInstance::SetLargeFileSupport(bool value) { SetFlag(large_file_support_, value); }
void TKVNEngineInstance::SetExclusiveFileAccess(bool value) {
  SetFlag(exclusive_file_access_, value);
}
void TKVNEngineInstance::SetStandardNullBehavior(bool value) {
  SetFlag(standard_null_behavior_, value);
}
void TKVNEngineInstance::SetTableExtension(const std::string& value) {
  SetExtension(table_extension_, value);
}
void TKVNEngineInstance::SetTableIndexExtension(const std::string& value) {
  SetExtension(table_index_extension_, value);
}
void TKVNEngineInstance::SetTableBlobExtension(const std::string& value) {
  SetExtension(table_blob_extension_, value);
}
void TKVNEngineInstance::SetTablePublishExtension(const std::string& value) {
  SetExtension(table_publish_extension_, value);
}
void TKVNEngineInstance::SetTempTablesPath(const std::string& value) {
  SetText(temp_tables_path_, value, true);
}
// The comparison here is exact, so unlike the catalog name a change of case alone is stored. The
// description and the address behave the same way.
void TKVNEngineInstance::SetServerName(const std::string& value) {
  if (value == server_name_) return;
  CheckNotStarted();
  server_name_ = value;
}
void TKVNEngineInstance::SetServerDescription(const std::string& value) {
  if (value == server_description_) return;
  CheckNotStarted();
  server_description_ = value;
}
void TKVNEngineInstance::SetServerAddress(const std::string& value) {
  if (value == server_address_) return;
  CheckNotStarted();
  server_address_ = value;
}
void TKVNEngineInstance::SetServerPort(std::int32_t value) {
  if (value == server_port_) return;
  CheckNotStarted();
  server_port_ = value;
}
void TKVNEngineInstance::SetServerThreadCacheSize(std::int32_t value) {
  SetNumber(server_thread_cache_size_, value, 1);
}
void TKVNEngineInstance::SetServerEncryptedOnly(bool value) {
  SetFlag(server_encrypted_only_, value);
}
void TKVNEngineInstance::SetServerSessionTimeout(std::int32_t value) {
  SetNumber(server_session_timeout_, value, 60);
}
void TKVNEngineInstance::SetServerDeadSessionInterval(std::int32_t value) {
  SetNumber(server_dead_session_interval_, value, 30);
}
void TKVNEngineInstance::SetServerDeadSessionExpiration(std::int32_t value) {
  SetNumber(server_dead_session_expiration_, value, 10);
}
void TKVNEngineInstance::SetServerMaxDeadSessions(std::int32_t value) {
  SetNumber(server_max_dead_sessions_, value, 1);
}
// Lists are not compared first, so on a started engine even an identical list raises.
void TKVNEngineInstance::SetServerAuthorizedAddresses(const std::vector<std::string>& lines) {
  CheckNotStarted();
  server_authorized_addresses_ = lines;
}
void TKVNEngineInstance::SetServerBlockedAddresses(const std::vector<std::string>& lines) {
  CheckNotStarted();
  server_blocked_addresses_ = lines;
}
void TKVNEngineInstance::SetServerRunJobs(bool value) { SetFlag(server_run_jobs_, value); }
void TKVNEngineInstance::SetServerJobCategory(const std::string& value) {
  SetText(server_job_category_, value, true);
}

// The list holds plain pointers. A session has to be taken out through RemoveSession before it is
// gone; those still listed when the instance goes are deleted by FreeSessions.
void TKVNEngineInstance::AddSession(TKVNSession* session) {
  SectionGuard guard(session_list_lock_);
  sessions_.push_back(session);
}

// A session that is not in the list is ignored, so a second removal changes nothing.
void TKVNEngineInstance::RemoveSession(TKVNSession* session) {
  SectionGuard guard(session_list_lock_);
  auto found = std::find(sessions_.begin(), sessions_.end(), session);
  if (found != sessions_.end()) sessions_.erase(found);
}

// An empty name means the default session and is answered without searching the list. Other names
// are compared without regard to case, and the earliest added match wins. The lock covers the
// search only, so it does not keep the returned session alive.
TKVNSession* TKVNEngineInstance::FindSession(const std::string& name) {
  if (name.empty()) return &DefaultSession();
  SectionGuard guard(session_list_lock_);
  for (TKVNSession* session : sessions_)
    if (EqualsIgnoreCase(session->SessionName(), name)) return session;
  return nullptr;
}

// Like FindSession, but an unknown name raises instead of giving null.
TKVNSession* TKVNEngineInstance::GetSession(const std::string& name) {
  TKVNSession* session = FindSession(name);
  if (session == nullptr) pw::DatabaseErrorFmt(kInvalidSessionNameText, {name});
  return session;
}

std::int32_t TKVNEngineInstance::SessionCount() {
  SectionGuard guard(session_list_lock_);
  return static_cast<std::int32_t>(sessions_.size());
}

// An index outside the list, a negative one included, raises std::out_of_range from at().
TKVNSession* TKVNEngineInstance::Sessions(std::int32_t index) {
  SectionGuard guard(session_list_lock_);
  return sessions_.at(static_cast<std::size_t>(index));
}

void TKVNEngineInstance::DisconnectSessions() {
  // A session's disconnect may change the list; walk it by index from the end.
  for (std::int32_t i = SessionCount() - 1; i >= 0; --i) {
    // One disconnect may remove several sessions. If the list shrinks from five to two after index
    // 4, then 3 and 2 are skipped and the walk goes on at 1.
    if (i >= SessionCount()) continue;
    Sessions(i)->SetConnected(false);
  }
}

// The index is clamped to what is left after each deletion. If freeing index 3 of four sessions
// leaves only two, the next index is min(2, 1) = 1. The loop depends on each session removing
// itself from the list as it is destroyed.
void TKVNEngineInstance::FreeSessions() {
  // Each session leaves the list while it is freed.
  for (std::int32_t i = SessionCount() - 1; i >= 0; i = std::min(i - 1, SessionCount() - 1))
    delete Sessions(i);
}

// Gives the lowest free number and grows the table only when none is free. With 0 and 2 in use the
// result is 1; with 0, 1 and 2 in use a slot is added and the result is 3.
std::int32_t TKVNEngineInstance::AllocAutoSessionNumber() {
  SectionGuard guard(session_list_lock_);
  auto free_slot = std::find(auto_session_numbers_.begin(), auto_session_numbers_.end(), false);
  auto number = static_cast<std::size_t>(free_slot - auto_session_numbers_.begin());
  if (number == auto_session_numbers_.size()) auto_session_numbers_.push_back(false);
  auto_session_numbers_[number] = true;
  return static_cast<std::int32_t>(number);
}

// The slot is marked free and stays in the table for reuse. Negative numbers and numbers never
// handed out are ignored.
void TKVNEngineInstance::FreeAutoSessionNumber(std::int32_t number) {
  if (number < 0) return;
  SectionGuard guard(session_list_lock_);
  if (static_cast<std::size_t>(number) < auto_session_numbers_.size())
    auto_session_numbers_[static_cast<std::size_t>(number)] = false;
}

void TKVNEngineInstance::DoServerSessionEvent(TKVNServerSessionEventType event_type,
                                              const TKVNServerSession& session,
                                              pw::TObject*& user_object) {
  if (!OnServerSessionEvent) return;
  // Connection threads report at the same time: each call hands over its own record.
  pw::TObject* object = user_object;
  // The handler may replace the object it is given. The replacement reaches the caller only when
  // the handler returns; if it throws, user_object keeps its old value.
  OnServerSessionEvent(ServerSessionEventSender, event_type, session, object);
  user_object = object;
}

// ---- TKVNEngine

TKVNEngine::TKVNEngine(pw::TComponent* owner) : pw::TComponent(owner) {
  // The first engine component creates the instance and later ones share it, so a property set
  // through one shows in the others.
  if (g_instance == nullptr) {
    g_instance = new TKVNEngineInstance();
  } else if (IsDesigning() && g_engine_count == 1) {
    // A new engine component on a form being designed shows the defaults.
    g_instance->SetActive(false);
    g_instance->SetDefaults();
  }
  // Counted last, so an exception from creating the instance leaves the count unchanged.
  ++g_engine_count;
}

TKVNEngine::~TKVNEngine() {
  --g_engine_count;
  if (g_engine_count == 0) {
    TKVNEngineInstance* doomed = g_instance;
    // The sessions freed with the instance still reach it while it goes.
    delete doomed;
    // Cleared only after the deletion. With a null pointer, Instance() would turn to
    // ComponentsUnitInstance in the middle of the teardown.
    g_instance = nullptr;
  }
}

// Building the components unit creates an engine component, and its constructor sets g_instance.
// When the application has made an engine component first, the unit is not built here.
TKVNEngineInstance& TKVNEngine::Instance() {
  if (g_instance == nullptr) ComponentsUnitInstance();
  return *g_instance;
}

TKVNEngineManager* TKVNEngine::GetEngineManager() { return Instance().EngineManager(); }

// While a form loads, its properties arrive one by one and the setters refuse changes on a started
// engine. The wanted state is therefore kept aside, the engine is held stopped, and Loaded applies
// the state at the end.
void TKVNEngine::SetActive(bool value) {
  if (IsLoading()) {
    streamed_active_ = value;
    Instance().SetActive(false);
    return;
  }
  Instance().SetActive(value);
}

void TKVNEngine::Loaded() {
  pw::TComponent::Loaded();
  Instance().SetActive(streamed_active_);
  streamed_active_ = false;
}

// Events belong to the shared instance, so the engine component that assigns one last replaces the
// handler for all of them and becomes its sender. The other event setters below work the same way.
void TKVNEngine::SetBeforeStart(pw::TNotifyEvent event) {
  Instance().BeforeStart = std::move(event);
  Instance().BeforeStartSender = this;
}
void TKVNEngine::SetBeforeStop(pw::TNotifyEvent event) {
  Instance().BeforeStop = std::move(event);
  Instance().BeforeStopSender = this;
}
void TKVNEngine::SetAfterStart(pw::TNotifyEvent event) {
  Instance().AfterStart = std::move(event);
  Instance().AfterStartSender = this;
}
void TKVNEngine::SetAfterStop(pw::TNotifyEvent event) {
  Instance().AfterStop = std::move(event);
  Instance().AfterStopSender = this;
}
void TKVNEngine::SetOnServerSessionEvent(TKVNServerSessionEvent event) {
  Instance().OnServerSessionEvent = std::move(event);
  Instance().ServerSessionEventSender = this;
}

// Returns the unit's own engine component, not one the application created, and builds the unit if
// it does not exist yet.
TKVNEngine& Engine() { return *ComponentsUnitInstance().engine; }
TKVNSession& DefaultSession() { return *ComponentsUnitInstance().default_session; }

}  // namespace kvn
