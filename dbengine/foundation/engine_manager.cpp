// The engine instance: settings with their defaults (the built-in secrets come from
// engine_defaults.cpp, where each is written once), the file managers, the session table under its
// reader/writer section and the unique timestamps under their own section.
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_defaults.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/os_file.h"
#include "platform/sys/interlocked.h"
namespace kvn {
namespace {
const char* const kModifyEngine = "MODIFY ENGINE";
constexpr std::int32_t kMinLogFileSize = 262144;
constexpr std::int32_t kSessionCapacity = 4096;
constexpr std::uint32_t kReadSleepMs = 1;
constexpr std::uint32_t kWriteSleepMs = 2;
}  // namespace

// Works with a null engine too: the signature, password and digests still get their starting
// values, but the temp tables path keeps its empty default. When there is an engine, its
// environment must already exist, because the last line of the body asks it for the temp path.
TKVNEngineManagerSettings::TKVNEngineManagerSettings(TKVNEngineManager* engine)
    : engine_(engine),
      signature_(DefaultSignature()),
      encryption_password_(DefaultEncryptionPassword()),
      administrator_password_(DefaultAdministratorPassword()) {
  signature_digest_.DigestString(signature_);
  // Both digests start equal. SetSignature recomputes only the current one, so from then on this
  // copy is what keeps the default signature accepted by IsValidSignature.
  default_signature_digest_.Assign(signature_digest_);
  password_digest_.DigestString(encryption_password_);
  if (engine_ != nullptr) temp_tables_path_ = engine_->Environment().GetTempPath();
}

// Ends in the operation's name in brackets, so every setter that passes kModifyEngine produces a
// message ending in "(MODIFY ENGINE)". The number is 408 whichever operation was refused.
void TKVNEngineManagerSettings::RaiseEngineOpen(const std::string& operation) {
  throw EKVNException(408, FormatText("The %s %s cannot be open when performing this operation (%s)",
                                      {"Kelvarin", "engine", operation}));
}

void TKVNEngineManagerSettings::CheckEngineClosed(const std::string& operation) {
  // Settings built without an engine have nothing to be open, so the check passes and they can be
  // changed at will.
  if (engine_ != nullptr && engine_->IsOpen()) RaiseEngineOpen(operation);
}

bool TKVNEngineManagerSettings::IsValidSignature(const TKVNDigest& digest) const {
  // Both comparisons always run, so the time taken says nothing about which matched.
  bool current = digest.IsEqual(signature_digest_);
  bool fallback = digest.IsEqual(default_signature_digest_);
  return current | fallback;
}

// Copies every setting that has a setter. A null source or the object itself is a silent no-op,
// even on an open engine. The open check comes before the first copy, so a refusal leaves all
// fields as they were. The engine link stays this object's own, so later checks still ask the same
// engine.
void TKVNEngineManagerSettings::Assign(const TKVNEngineManagerSettings* other) {
  if (other == nullptr || other == this) return;
  CheckEngineClosed(kModifyEngine);
  TKVNEngineManager* engine = engine_;
  standard_null_behavior_ = other->standard_null_behavior_;
  large_file_support_ = other->large_file_support_;
  exclusive_file_access_ = other->exclusive_file_access_;
  signature_ = other->signature_;
  // The digests are copied along with the text they were made from; copying only the text would
  // leave IsValidSignature and PasswordDigest answering for the old values.
  signature_digest_.Assign(other->signature_digest_);
  default_signature_digest_.Assign(other->default_signature_digest_);
  encryption_password_ = other->encryption_password_;
  password_digest_.Assign(other->password_digest_);
  administrator_password_ = other->administrator_password_;
  config_memory_ = other->config_memory_;
  config_private_ = other->config_private_;
  config_path_ = other->config_path_;
  config_name_ = other->config_name_;
  config_extension_ = other->config_extension_;
  lock_extension_ = other->lock_extension_;
  log_extension_ = other->log_extension_;
  max_log_file_size_ = other->max_log_file_size_;
  log_categories_ = other->log_categories_;
  catalog_name_ = other->catalog_name_;
  catalog_extension_ = other->catalog_extension_;
  table_extension_ = other->table_extension_;
  table_index_extension_ = other->table_index_extension_;
  table_blob_extension_ = other->table_blob_extension_;
  table_publish_extension_ = other->table_publish_extension_;
  backup_extension_ = other->backup_extension_;
  update_extension_ = other->update_extension_;
  temp_tables_path_ = other->temp_tables_path_;
  engine_ = engine;
}

// Setting a name that differs only in case changes nothing and raises nothing, open engine or not:
// with ".KVNCfg" stored, ".kvncfg" returns at the first line and the stored spelling stays. A real
// difference needs a closed engine.
void TKVNEngineManagerSettings::SetName(std::string& field, const std::string& value) {
  if (EqualsIgnoreCase(field, value)) return;
  CheckEngineClosed(kModifyEngine);
  field = value;
}

// The exact-comparison twin of SetName. Comparing first means that repeating the present value is
// allowed while the engine is open; only a real change can raise 408.
template <typename T>
void TKVNEngineManagerSettings::SetPlain(T& field, const T& value) {
  if (field == value) return;
  CheckEngineClosed(kModifyEngine);
  field = value;
}

void TKVNEngineManagerSettings::SetStandardNullBehavior(bool value) {
  SetPlain(standard_null_behavior_, value);
}
void TKVNEngineManagerSettings::SetLargeFileSupport(bool value) {
  SetPlain(large_file_support_, value);
}
void TKVNEngineManagerSettings::SetExclusiveFileAccess(bool value) {
  SetPlain(exclusive_file_access_, value);
}
// Compared exactly, unlike the names, because a change of case alone gives a different digest.
// Text and digest change together after the check, and the default signature's digest is left
// alone.
void TKVNEngineManagerSettings::SetSignature(const std::string& value) {
  if (signature_ == value) return;
  CheckEngineClosed(kModifyEngine);
  signature_ = value;
  signature_digest_.DigestString(signature_);
}
// Follows the same order as SetSignature: compare, check, store, then digest the new text, so that
// PasswordDigest never lags behind EncryptionPassword once the call returns.
void TKVNEngineManagerSettings::SetEncryptionPassword(const std::string& value) {
  if (encryption_password_ == value) return;
  CheckEngineClosed(kModifyEngine);
  encryption_password_ = value;
  password_digest_.DigestString(encryption_password_);
}
// No digest is kept for this one, so the plain setter is enough; its comparison is exact and a
// change of case counts as a change.
void TKVNEngineManagerSettings::SetAdministratorPassword(const std::string& value) {
  SetPlain(administrator_password_, value);
}
void TKVNEngineManagerSettings::SetConfigMemory(bool value) { SetPlain(config_memory_, value); }
void TKVNEngineManagerSettings::SetConfigPrivate(bool value) { SetPlain(config_private_, value); }
void TKVNEngineManagerSettings::SetConfigPath(const std::string& value) {
  SetName(config_path_, value);
}
void TKVNEngineManagerSettings::SetConfigName(const std::string& value) {
  SetName(config_name_, value);
}
void TKVNEngineManagerSettings::SetConfigExtension(const std::string& value) {
  SetName(config_extension_, value);
}
void TKVNEngineManagerSettings::SetLockExtension(const std::string& value) {
  SetName(lock_extension_, value);
}
void TKVNEngineManagerSettings::SetLogExtension(const std::string& value) {
  SetName(log_extension_, value);
}
void TKVNEngineManagerSettings::SetMaxLogFileSize(std::int32_t value) {
  // The limit is applied before the comparison. A request for 100,000 becomes 262,144, and if that
  // is already stored the call does nothing, even on an open engine.
  SetPlain(max_log_file_size_, value < kMinLogFileSize ? kMinLogFileSize : value);
}
void TKVNEngineManagerSettings::SetLogCategories(std::uint32_t value) {
  // The bits are stored as given; a value of 0 turns off all the categories, and bits outside the
  // three defined ones are kept as well.
  SetPlain(log_categories_, value);
}
void TKVNEngineManagerSettings::SetCatalogName(const std::string& value) {
  SetName(catalog_name_, value);
}
void TKVNEngineManagerSettings::SetCatalogExtension(const std::string& value) {
  SetName(catalog_extension_, value);
}
void TKVNEngineManagerSettings::SetTableExtension(const std::string& value) {
  SetName(table_extension_, value);
}
void TKVNEngineManagerSettings::SetTableIndexExtension(const std::string& value) {
  SetName(table_index_extension_, value);
}
void TKVNEngineManagerSettings::SetTableBlobExtension(const std::string& value) {
  SetName(table_blob_extension_, value);
}
void TKVNEngineManagerSettings::SetTablePublishExtension(const std::string& value) {
  SetName(table_publish_extension_, value);
}
void TKVNEngineManagerSettings::SetBackupExtension(const std::string& value) {
  SetName(backup_extension_, value);
}
void TKVNEngineManagerSettings::SetUpdateExtension(const std::string& value) {
  SetName(update_extension_, value);
}
void TKVNEngineManagerSettings::SetTempTablesPath(const std::string& value) {
  SetName(temp_tables_path_, value);
}

TKVNEngineManager::TKVNEngineManager()
    : environment_(std::make_unique<TKVNEnvironment>()),
      memory_file_manager_(std::make_unique<TKVNMemoryFileManager>(environment_.get())),
      config_memory_file_manager_(std::make_unique<TKVNMemoryFileManager>(environment_.get())),
      sessions_(std::make_unique<TKVNHandleObjects>(kSessionCapacity, true)),
      last_timestamp_(CurrentTimestampValue(false)) {
  // Made in the body, after environment_, because the settings constructor calls back into this
  // engine for its temp path. is_open_ is still false here, so the settings can be changed
  // straight away.
  settings_ = std::make_unique<TKVNEngineManagerSettings>(this);
  CreateFileManagers();
}

// By the time this runs, a derived engine's part is already gone, so Close reaches this class's
// DoClose and not an override. A derived engine that needs its own DoClose to run must call Close
// from its own destructor.
TKVNEngineManager::~TKVNEngineManager() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot pass the failure on; the sessions are freed below regardless.
  }
  // Sessions still registered unregister themselves as they go: the table must still be there.
  ClearSessions();
  // The order below is deliberate and differs from the order the members would be destroyed in by
  // themselves. The OS file managers hold callbacks that read settings_, so they go before it, and
  // the file managers were all given the environment's pointer, so it goes last.
  sessions_.reset();
  large_os_file_manager_.reset();
  os_file_manager_.reset();
  config_memory_file_manager_.reset();
  memory_file_manager_.reset();
  settings_.reset();
  environment_.reset();
}

void TKVNEngineManager::CreateFileManagers() {
  // Assigning frees any manager made by an earlier call, so pointers from GetOSFileManager must
  // not be kept across a second call.
  os_file_manager_ = CreateOSFileManager();
  large_os_file_manager_ = CreateLargeOSFileManager();
}

std::unique_ptr<TKVNEngineOSFileManager> TKVNEngineManager::CreateOSFileManager() {
  // The callback reads the setting each time it is called, not once at creation, so a later
  // SetExclusiveFileAccess takes effect without a new manager. It captures this, so the manager
  // must not outlive the engine.
  return std::make_unique<TKVNEngineOSFileManager>(
      environment_.get(), [this] { return settings_->ExclusiveFileAccess(); });
}

std::unique_ptr<TKVNEngineLargeOSFileManager> TKVNEngineManager::CreateLargeOSFileManager() {
  return std::make_unique<TKVNEngineLargeOSFileManager>(
      environment_.get(), [this] { return settings_->ExclusiveFileAccess(); });
}

// Does nothing when already open. IsOpen stays false while DoOpen runs, so DoOpen may still change
// settings; it turns true only after DoOpen has succeeded.
void TKVNEngineManager::Open() {
  if (is_open_) return;
  try {
    DoOpen();
  } catch (...) {
    // DoClose is called directly because Close would return at once while is_open_ is false. An
    // override of DoClose must therefore cope with an engine that is only partly opened. If it
    // raises here, its exception replaces the one from DoOpen.
    DoClose();
    throw;
  }
  is_open_ = true;
}

// The engine counts as open until DoClose has finished, so settings stay locked while sessions are
// being freed.
void TKVNEngineManager::Close() {
  if (!is_open_) return;
  try {
    DoClose();
  } catch (...) {
    // A failed close still leaves the engine marked closed: a second Close does nothing, and Open
    // can be tried again.
    is_open_ = false;
    throw;
  }
  is_open_ = false;
}

void TKVNEngineManager::DoClose() { ClearSessions(); }

void TKVNEngineManager::RaiseSessionLockError(std::int32_t session_id) {
  throw EKVNException(506, FormatText("Cannot lock the session manager (ID: %s)",
                                      {std::to_string(session_id)}));
}

void TKVNEngineManager::BeginReadSessions() { sessions_section_.BeginRead(kReadSleepMs); }
void TKVNEngineManager::EndReadSessions() { sessions_section_.EndRead(); }
void TKVNEngineManager::BeginWriteSessions() { sessions_section_.BeginWrite(kWriteSleepMs); }
void TKVNEngineManager::EndWriteSessions() { sessions_section_.EndWrite(); }

// Adding can move the table's arrays, hence the write side. The handler gives it back if Add
// raises; otherwise later readers and writers would wait on a section that nobody will leave.
void TKVNEngineManager::AddSession(TKVNEngineSessionManager* session, bool lock_now) {
  BeginWriteSessions();
  try {
    sessions_->Add(session, lock_now);
  } catch (...) {
    EndWriteSessions();
    throw;
  }
  EndWriteSessions();
}

// Called from the session destructor, so it also runs once for each session that ClearSessions
// frees.
void TKVNEngineManager::RemoveSession(TKVNEngineSessionManager* session, bool unlock) {
  BeginWriteSessions();
  sessions_->Remove(session, unlock);
  EndWriteSessions();
}

void TKVNEngineManager::LockSessionHandle(TKVNEngineSessionManager* session,
                                          std::uint32_t attempts, std::uint32_t wait_ms) {
  // The error names the session by its handle, the same number that LockSessionByID takes as id.
  if (!TryLockSessionHandle(session, attempts, wait_ms)) RaiseSessionLockError(session->Handle());
}

// The table's arrays move when another thread adds a session, so even the lock counter is
// reached under the read side; waiting happens outside it, so adding and removing go on.
bool TKVNEngineManager::TryLockSessionHandle(TKVNEngineSessionManager* session,
                                             std::uint32_t attempts, std::uint32_t wait_ms) {
  // At least one try is made, even with attempts 0. With attempts 3 and wait_ms 100 there are up
  // to three tries and two sleeps, 200 ms in all, because a failure on the last try returns before
  // sleeping.
  for (std::uint32_t tries = 1;; ++tries) {
    BeginReadSessions();
    bool locked = sessions_->LockHandle(session, 1, 0);
    EndReadSessions();
    if (locked) return true;
    if (tries >= attempts) return false;
    pw::Sleep(wait_ms);
  }
}

void TKVNEngineManager::UnlockSessionHandle(TKVNEngineSessionManager* session) {
  // Unlocking also goes through the table, so it needs the read side for the same reason as
  // locking: another thread may be moving the arrays.
  BeginReadSessions();
  sessions_->UnlockHandle(session);
  EndReadSessions();
}

namespace {
// A caller that names its client must find its own session: same identity, name and thread.
bool SameClient(TKVNEngineSessionManager* session, std::int32_t client_thread_id,
                const std::string& session_name, const std::string& client_identity) {
  // Identity is compared exactly, the session name without regard to case. A session that does not
  // override GetClientThreadID reports 0 and so matches only a caller that passes 0.
  return session->ClientIdentity == client_identity &&
         EqualsIgnoreCase(session->SessionName, session_name) &&
         session->GetClientThreadID() == client_thread_id;
}
}  // namespace

// Each round looks the id up afresh, tries the lock once and then leaves the read side before
// sleeping, so a session removed during the wait ends the call with false instead of being used
// through an old pointer. False means no such id or another client's session, with session set to
// null in both cases; a session that stays busy raises instead.
bool TKVNEngineManager::LockSessionByID(std::int32_t id, TKVNEngineSessionManager*& session,
                                        std::int32_t client_thread_id,
                                        const std::string& session_name,
                                        const std::string& client_identity,
                                        bool disconnect_when_busy, std::uint32_t wait_ms,
                                        std::uint32_t attempts, bool lock) {
  std::uint32_t tries = 0;
  for (;;) {
    bool locked = false;
    BeginReadSessions();
    try {
      session = static_cast<TKVNEngineSessionManager*>(sessions_->Find(id));
      if (session == nullptr) {
        EndReadSessions();
        return false;
      }
      // Without lock this is a lookup only: one pass, no wait and no lock for the caller to give
      // back.
      if (!lock) {
        EndReadSessions();
        return true;
      }
      locked = sessions_->LockHandle(session, 1, 0);
      // The client is compared after the lock is taken, and a mismatch gives the lock back before
      // the pointer is cleared, since UnlockHandle needs it. An empty client_identity skips the
      // comparison.
      if (locked && !client_identity.empty() &&
          !SameClient(session, client_thread_id, session_name, client_identity)) {
        sessions_->UnlockHandle(session);
        session = nullptr;
        EndReadSessions();
        return false;
      }
      // A busy session is disconnected only for a caller that names no client or names this
      // session's own client. The loop then goes on trying for the lock; for any other caller it
      // simply waits.
      if (!locked && disconnect_when_busy &&
          (client_identity.empty() ||
           SameClient(session, client_thread_id, session_name, client_identity)))
        session->Disconnect();
    } catch (...) {
      EndReadSessions();
      throw;
    }
    EndReadSessions();
    if (locked) return true;
    pw::Sleep(wait_ms);
    // The sleep comes before this check, so there is one after the last try too: attempts 3 means
    // three tries and three sleeps before error 506. Attempts 0 behaves like 1.
    if (++tries >= attempts) RaiseSessionLockError(id);
  }
}

// One step of a walk over the sessions: id goes in as the last one visited and comes out as the
// one found. The table is not held between steps, so sessions may come and go during the walk.
bool TKVNEngineManager::NextSession(std::int32_t& id, TKVNEngineSessionManager*& session,
                                    std::uint32_t wait_ms, std::uint32_t attempts, bool lock,
                                    std::int32_t except_id) {
  session = nullptr;
  for (std::uint32_t round = 0; round < attempts;) {
    std::int32_t remembered = id;
    TKVNHandleObject* object = nullptr;
    BeginReadSessions();
    bool found = sessions_->FindNext(id, object);
    bool locked = true;
    // The session numbered except_id is returned without taking a lock on it, so the caller must
    // not unlock that one on its behalf.
    if (found && lock && id != except_id) locked = sessions_->LockHandle(object, 1, 0);
    EndReadSessions();
    if (!found) return false;
    if (locked) {
      session = static_cast<TKVNEngineSessionManager*>(object);
      return true;
    }
    std::int32_t failed = id;
    // FindNext has already moved id on to the busy session, so it is put back for the next round.
    // With id 4 and session 7 busy, id goes 4, 7, 4, and the next round finds 7 again; without
    // this the busy session would be skipped.
    id = remembered;
    pw::Sleep(wait_ms);
    // The error names the busy session, while id still holds the last one visited.
    if (++round >= attempts) RaiseSessionLockError(failed);
  }
  // Reached only with attempts 0, when the loop body never runs. A caller must not pass 0, or the
  // walk looks finished before it has begun.
  return false;
}

// Takes no side of the session section itself, because each freed session calls RemoveSession,
// which enters the write side on its own.
void TKVNEngineManager::ClearSessions() { sessions_->Clear(); }

// Walks the whole table under one hold of the read side, so no session can be added or removed
// halfway through the count. The number may be out of date as soon as it is returned.
std::int32_t TKVNEngineManager::SessionCount() {
  std::int32_t count = 0;
  std::int32_t n = 0;
  TKVNHandleObject* object;
  BeginReadSessions();
  while (sessions_->FindNext(n, object)) ++count;
  EndReadSessions();
  return count;
}

std::string TKVNEngineManager::GetCollationName(std::int32_t collation) const {
  return BuildCollationName(*environment_, collation);
}

// config_in_memory takes precedence: large_files matters only when the configuration is on disk.
TKVNFileManager* TKVNEngineManager::GetFileManager(bool config_in_memory, bool large_files) {
  if (config_in_memory) return config_memory_file_manager_.get();
  return GetOSFileManager(large_files);
}

// in_memory is tested first, so it sends even a database named Configuration to the general memory
// manager. Otherwise the two reserved names, in whatever case, go to the configuration's memory
// manager and large_files is ignored; other names go to disk.
TKVNFileManager* TKVNEngineManager::GetDatabaseFileManager(bool in_memory,
                                                           const std::string& database,
                                                           bool large_files) {
  if (in_memory) return memory_file_manager_.get();
  if (EqualsIgnoreCase(database, "Configuration") || EqualsIgnoreCase(database, "__Cursor__Cache"))
    return config_memory_file_manager_.get();
  return GetOSFileManager(large_files);
}

TKVNFileManager* TKVNEngineManager::GetOSFileManager(bool large_files) {
  if (large_files) return large_os_file_manager_.get();
  return os_file_manager_.get();
}

std::int64_t TKVNEngineManager::CurrentTimestamp() { return CurrentTimestampValue(false); }

// Takes the clock when it is ahead and otherwise one more than the last value. With 1000 as the
// last value, a clock at 1000 gives 1001, a clock gone back to 990 then gives 1002, and a clock at
// 2000 gives 2000. Reading and storing under one guard keeps two threads from getting the same
// value.
std::int64_t TKVNEngineManager::NextUniqueTimestamp() {
  SectionGuard guard(timestamp_section_);
  std::int64_t now = CurrentTimestamp();
  last_timestamp_ = now > last_timestamp_ ? now : last_timestamp_ + 1;
  return last_timestamp_;
}

// Moves the floor up and never down. After a call with 5000, a clock at 3000 yields 5001 from
// NextUniqueTimestamp; a call with a value at or below the last one changes nothing.
void TKVNEngineManager::RaiseLastTimestamp(std::int64_t timestamp) {
  SectionGuard guard(timestamp_section_);
  if (timestamp > last_timestamp_) last_timestamp_ = timestamp;
}

std::int64_t TKVNEngineManager::LastTimestamp() {
  SectionGuard guard(timestamp_section_);
  return last_timestamp_;
}

TKVNEngineSessionManager::TKVNEngineSessionManager(TKVNEngineManager* engine, bool lock_now)
    : engine_(engine) {
  // If this raises, the constructor fails and the destructor does not run, so RemoveSession is not
  // called for a session that was not added. Once it returns, other threads can find the session.
  engine_->AddSession(this, lock_now);
}

TKVNEngineSessionManager::~TKVNEngineSessionManager() {
  engine_->RemoveSession(this, UnlockOnRemove);
}

void TKVNEngineSessionManager::LockSession(std::uint32_t attempts, std::uint32_t wait_ms) {
  engine_->LockSessionHandle(this, attempts, wait_ms);
}

bool TKVNEngineSessionManager::TryLockSession(std::uint32_t attempts, std::uint32_t wait_ms) {
  return engine_->TryLockSessionHandle(this, attempts, wait_ms);
}

void TKVNEngineSessionManager::UnlockSession() { engine_->UnlockSessionHandle(this); }

}  // namespace kvn
