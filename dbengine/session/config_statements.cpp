/*
 * Carries out a session's statements on configuration objects, such as CREATE, ALTER, DROP, RENAME
 * and GRANT; it also runs jobs, keeps session settings and passes database-wide and file work on
 * to the managers. A configuration change runs between BeginUpdate and EndUpdate, and a failure
 * goes to CancelUpdate, which re-reads the configuration and so replaces its objects. Creates and
 * alters are split: Begin returns with the update still open, so the caller must follow with
 * Commit, or with Cancel when it gives up or Commit throws. Alter remembers its exclusive lock in
 * one member, so there is room for one alter at a time.
 */
#include "dbengine/session/config_statements.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/session/config_information_tables.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/session/local_store_manager.h"

namespace kvn {

namespace {

// Carried by both errors this file builds itself, the one for an object and the one for the
// session, so only their text tells them apart.
constexpr std::int32_t kObjectErrorCode = 202;

// Compares addresses, not names. If a create fails because the name is taken, the list holds
// another object of that name, and a test by name would mistake it for the new one and leak the
// new one in CancelCreate.
bool ConfigListHolds(const TKVNConfigObjects& list, const TKVNConfigObject* object) {
  for (std::int32_t i = 0; i < list.Count(); ++i)
    if (list.Item(i) == object) return true;
  return false;
}

// Runs on every way out of a scope.
template <typename F>
class ConfigScopeExit {
 public:
  // The callable is moved in, so the guard owns it, but whatever the lambda captured by reference
  // must outlive the guard.
  explicit ConfigScopeExit(F f) : f_(std::move(f)) {}
  // Guards in one scope run in reverse order of declaration. A destructor is noexcept by default,
  // so an exception that escapes the callable ends the process; a callable whose failure is to be
  // survived must catch it itself.
  ~ConfigScopeExit() { f_(); }
  // A copy would run the callable a second time, for example unlocking the same object twice.
  ConfigScopeExit(const ConfigScopeExit&) = delete;
  ConfigScopeExit& operator=(const ConfigScopeExit&) = delete;

 private:
  F f_;
};

// The steps of dropping an object no other one follows: it may be changed and nothing refers
// to it.
void CheckDroppable(TKVNConfigObject& object) {
  // Both checks refuse by throwing. DropObject runs them before it takes the object out of its
  // list, so a refusal leaves the list as it was.
  object.CheckModifiable();
  object.CheckNotReferenced("dropped");
}

// The steps of renaming an object no other one follows: it may be changed, then takes the
// new name.
std::function<void(TKVNConfigObject&)> PlainRename(const std::string& new_name) {
  // The returned function keeps a reference to new_name, not a copy, so it must run while the
  // caller's string is alive. The rename methods pass their own parameter and run it before they
  // return.
  return [&new_name](TKVNConfigObject& object) {
    object.CheckModifiable();
    object.SetName(new_name);
  };
}

}  // namespace

TKVNSessionStatementOperations* TKVNLocalSessionManager::StatementOperations() {
  // Made at first use and owned by the session, which is also the object it refers back to. Later
  // calls return the same instance, so state kept between a Begin and its Commit or Cancel is
  // found again.
  if (statement_operations_ == nullptr)
    statement_operations_ = std::make_unique<TKVNConfigStatementOperations>(*this);
  return statement_operations_.get();
}

TKVNConfigStatementOperations::TKVNConfigStatementOperations(TKVNLocalSessionManager& session)
    : session_(session) {}

// Asked of the session on each call and dereferenced without a test, so the session must have its
// configuration by the time a statement runs.
TKVNConfig& TKVNConfigStatementOperations::Configuration() { return *session_.Config(); }

void TKVNConfigStatementOperations::WriteLogEvent(std::int32_t category, std::int32_t operation,
                                                  const std::string& text,
                                                  std::int32_t error_code) {
  session_.WriteLogEvent(category, operation, text, error_code);
}

void TKVNConfigStatementOperations::RaiseObjectError(const TKVNConfigObject& object,
                                                     const std::string& message) {
  // For kind "user", name "Clerk" and message "The user is logged in to this session" the text
  // reads: An error occurred with the user Clerk (The user is logged in to this session). It does
  // not return, which callers rely on.
  throw EKVNException(kObjectErrorCode,
                      FormatText("An error occurred with the %s %s (%s)",
                                 {object.GetKindName(), object.GetName(), message}));
}

// A library proves itself a module by accepting one of the kinds.
bool TKVNConfigStatementOperations::IsValidModule(TKVNModule& module) {
  return module.GetModuleType() != 0;
}

void TKVNConfigStatementOperations::CheckModuleType(TKVNModule& module, std::int32_t kind) {
  module.CheckModuleType(kind);
}

// ---- Checks, locks and the frames of the statements -------------------------------------------

void TKVNConfigStatementOperations::CheckLAW(const std::string& operation, bool admin) {
  // The order decides which refusal is seen first: not logged in, then not an administrator, then
  // configuration not writable. Callers run this before BeginUpdate, so a refusal here leaves no
  // update to cancel and no status report half done. With admin false only the middle test is
  // skipped.
  session_.CheckLoggedIn(operation);
  if (admin) session_.CheckAdministrator(operation);
  session_.CheckConfigWritable(operation);
}

void TKVNConfigStatementOperations::CheckModifiableStar(const TKVNConfigObject& object) const {
  // The System user passes without the check. BeginAlter and the module, text filter, word
  // generator and migrator steps call CheckModifiable directly instead, so there the System user
  // gets no exemption.
  if (!session_.IsSystemUser()) object.CheckModifiable();
}

bool TKVNConfigStatementOperations::LockExclusive(TKVNLockableConfigObject& object) {
  // The result says whether there is a lock to give back. Callers keep it and call UnlockExclusive
  // only when it was true.
  return session_.LockManager()->LockObject(object, kLockExclusive, -1);
}

void TKVNConfigStatementOperations::UnlockExclusive(TKVNLockableConfigObject& object) {
  session_.LockManager()->UnlockObject(object, kLockExclusive);
}

void TKVNConfigStatementOperations::RaiseNotAvailable(const std::string& operation) const {
  // The inner text is formatted first and becomes the part in brackets, for example: An error
  // occurred with the session S1 (RESET SESSION STATISTICS is not available in this engine).
  throw EKVNException(kObjectErrorCode,
                      FormatText("An error occurred with the %s %s (%s)",
                                 {"session", session_.SessionName,
                                  FormatText("%s is not available in this engine", {operation})}));
}

// Returns a named, prepared object that is not in its list yet, with the configuration update
// still open. Nothing owns the raw pointer until CommitCreate adds it or CancelCreate frees it, so
// forgetting both leaks the object and leaves the update open.
TKVNConfigObject* TKVNConfigStatementOperations::BeginCreate(
    const std::string& operation, TKVNConfigObjects& list, const std::string& name,
    const std::function<TKVNConfigObject*()>& make,
    const std::function<void(TKVNConfigObject&)>& prepare) {
  CheckLAW(operation);
  TKVNSessionConfigManager& manager = *session_.ConfigManager();
  manager.BeginUpdate();
  // Holds the object while naming, preparing or reporting may still throw; release() hands it over
  // once nothing more can fail here.
  std::unique_ptr<TKVNConfigObject> object;
  try {
    // An empty make falls back to the list's own NewObject. Among the callers here only CREATE
    // DATABASE passes one, because its object is made for the current user.
    object.reset(make != nullptr ? make() : list.NewObject());
    object->SetName(name);
    // The object already has its name but is not in the list, so a free number looked up during
    // preparation is found without the new object counting as taken.
    if (prepare) prepare(*object);
    session_.ReportCreateStatus(kStatusStart, object->GetKindName(), name);
  } catch (...) {
    // Freed while the configuration it was made from is still in place, since CancelUpdate
    // re-reads it. No closing status is due, because the start report is the last step of the try
    // block.
    object.reset();
    manager.CancelUpdate();
    throw;
  }
  return object.release();
}

// The list takes the object over, and after_add then works on a listed object while the update is
// still open, so both changes end in the same EndUpdate. If a step throws, the update stays open
// and CancelCreate has to follow.
void TKVNConfigStatementOperations::CommitCreate(
    TKVNConfigObjects& list, TKVNConfigObject& object,
    const std::function<void(TKVNConfigObject&)>& after_add) {
  list.Add(&object);
  if (after_add) after_add(object);
  session_.ConfigManager()->EndUpdate();
  session_.ReportCreateStatus(kStatusDone, object.GetKindName(), object.GetName());
}

void TKVNConfigStatementOperations::CancelCreate(TKVNConfigObjects& list,
                                                 TKVNConfigObject& object) {
  // Reported first, because the kind and name are read from the object, which the next steps free
  // or replace.
  session_.ReportCreateStatus(kStatusNotCompleted, object.GetKindName(), object.GetName());
  // An object that reached the list goes with the re-read; one that never did is freed here.
  if (!ConfigListHolds(list, &object)) delete &object;
  session_.ConfigManager()->CancelUpdate();
}

// Returns the object that is in the list, not a copy, with the update open. Changes made to it
// directly are undone only by the re-read in CancelAlter. The exclusive flag also takes the
// object's lock, which CommitAlter or CancelAlter gives back.
TKVNConfigObject* TKVNConfigStatementOperations::BeginAlter(const std::string& operation,
                                                            TKVNConfigObjects& list,
                                                            const std::string& name,
                                                            bool exclusive, bool admin) {
  CheckLAW(operation, admin);
  TKVNSessionConfigManager& manager = *session_.ConfigManager();
  manager.BeginUpdate();
  // Cleared before anything can throw, so a Cancel or Commit never unlocks on the strength of an
  // earlier alter.
  alter_locked_ = false;
  bool started = false;
  TKVNConfigObject* object = nullptr;
  try {
    // The true asks for an error when the name is unknown; the result is used below without a null
    // test.
    object = list.FindByName(name, true);
    session_.ReportAlterStatus(kStatusStart, object->GetKindName(), object->GetName());
    started = true;
    object->CheckModifiable();
    // The cast is unchecked, so exclusive may be true only for lists whose objects can be locked.
    // The callers here set it for users, jobs, stores and modules.
    if (exclusive)
      alter_locked_ = LockExclusive(static_cast<TKVNLockableConfigObject&>(*object));
  } catch (...) {
    // When the name was not found, object is still null and no start was reported, so there is
    // neither an object to describe nor a status to close. Otherwise the report must come before
    // CancelUpdate, whose re-read replaces the object.
    if (started)
      session_.ReportAlterStatus(kStatusNotCompleted, object->GetKindName(), object->GetName());
    manager.CancelUpdate();
    throw;
  }
  return object;
}

void TKVNConfigStatementOperations::CommitAlter(TKVNConfigObject& object) {
  // The flag is cleared before the unlock, so if the unlock or EndUpdate throws and CancelAlter
  // follows, the lock is not released a second time.
  if (alter_locked_) {
    alter_locked_ = false;
    UnlockExclusive(static_cast<TKVNLockableConfigObject&>(object));
  }
  session_.ConfigManager()->EndUpdate();
  session_.ReportAlterStatus(kStatusDone, object.GetKindName(), object.GetName());
}

void TKVNConfigStatementOperations::CancelAlter(TKVNConfigObject& object) {
  if (alter_locked_) {
    alter_locked_ = false;
    // A failing unlock is swallowed so that the status report and CancelUpdate still run; without
    // CancelUpdate the session would keep an open update.
    try {
      UnlockExclusive(static_cast<TKVNLockableConfigObject&>(object));
    } catch (...) {
    }
  }
  // Has to precede CancelUpdate, after which the reference may point to an object the re-read has
  // replaced.
  session_.ReportAlterStatus(kStatusNotCompleted, object.GetKindName(), object.GetName());
  session_.ConfigManager()->CancelUpdate();
}

// Runs a whole drop in one call. The steps hold the checks and side effects of the particular kind
// and run before the object leaves its list; once EndUpdate has succeeded the object belongs to
// this method, which tells the configuration and frees it.
void TKVNConfigStatementOperations::DropObject(
    const std::string& operation, TKVNConfigObjects& list, const std::string& name,
    const std::function<void(TKVNConfigObject&)>& steps, bool lock_remove) {
  CheckLAW(operation);
  TKVNSessionConfigManager& manager = *session_.ConfigManager();
  manager.BeginUpdate();
  TKVNConfigObject* object = nullptr;
  bool started = false;
  bool removed = false;
  bool locked = false;
  try {
    object = list.FindByName(name, true);
    session_.ReportDropStatus(kStatusStart, object->GetKindName(), object->GetName());
    started = true;
    // Whatever the steps refuse is thrown from here with the object still listed, so the handler
    // cancels the update and has nothing to free.
    steps(*object);
    // Unlike a lock taken inside the steps, which ends with them, this one is kept over the
    // removal and EndUpdate. It needs a lockable object, and here only DropJob asks for it.
    if (lock_remove) locked = LockExclusive(static_cast<TKVNLockableConfigObject&>(*object));
    list.RemoveObject(object);
    removed = true;
    manager.EndUpdate();
    if (locked) {
      // Cleared first so that the handler does not try the same unlock again.
      locked = false;
      UnlockExclusive(static_cast<TKVNLockableConfigObject&>(*object));
    }
  } catch (...) {
    if (locked) {
      try {
        UnlockExclusive(static_cast<TKVNLockableConfigObject&>(*object));
      } catch (...) {
      }
    }
    if (started)
      session_.ReportDropStatus(kStatusNotCompleted, object->GetKindName(), object->GetName());
    manager.CancelUpdate();
    // The re-read made the object anew from the file: the one taken out is no one's now.
    if (removed) delete object;
    throw;
  }
  // Both texts are copied because the last report comes after the object has been freed.
  const std::string kind = object->GetKindName();
  const std::string dropped_name = object->GetName();
  // Called only for a completed drop and before the delete, so the receiver still gets a valid
  // pointer but must not keep it.
  if (Configuration().OnObjectRemoved) Configuration().OnObjectRemoved(object);
  delete object;
  session_.ReportDropStatus(kStatusDone, kind, dropped_name);
}

// Finds the object by its old name, checks the new one and leaves the actual renaming to the
// steps, since some kinds also have a catalog, a body or followers to bring along.
void TKVNConfigStatementOperations::RenameObject(
    const std::string& operation, TKVNConfigObjects& list, const std::string& old_name,
    const std::string& new_name, const std::function<void(TKVNConfigObject&)>& steps) {
  CheckLAW(operation);
  TKVNSessionConfigManager& manager = *session_.ConfigManager();
  manager.BeginUpdate();
  TKVNConfigObject* object = nullptr;
  bool started = false;
  try {
    object = list.FindByName(old_name, true);
    session_.ReportRenameStatus(kStatusStart, object->GetKindName(), object->GetName());
    started = true;
    // Looks only in the object's own list. A kind that shares its names with another list has to
    // check that one in its steps, as users and roles do.
    list.CheckNameAvailable(object, new_name);
    steps(*object);
    manager.EndUpdate();
  } catch (...) {
    if (started)
      session_.ReportRenameStatus(kStatusNotCompleted, object->GetKindName(), old_name);
    manager.CancelUpdate();
    throw;
  }
  session_.ReportRenameStatus(kStatusDone, object->GetKindName(), old_name);
}

// Brackets work that needs no object handed back. The work must throw to have its changes
// discarded; returning normally means that they are kept. EndUpdate is inside the try, so its own
// failure is cancelled as well.
void TKVNConfigStatementOperations::UnderUpdate(const std::function<void()>& work) {
  TKVNSessionConfigManager& manager = *session_.ConfigManager();
  manager.BeginUpdate();
  try {
    work();
    manager.EndUpdate();
  } catch (...) {
    manager.CancelUpdate();
    throw;
  }
}

// ---- Databases -------------------------------------------------------------------------------

TKVNDatabaseContainer* TKVNConfigStatementOperations::BeginCreateDatabase(
    const std::string& name) {
  TKVNConfig& config = Configuration();
  return static_cast<TKVNDatabaseContainer*>(BeginCreate(
      FormatText("CREATE DATABASE %s", {name}), *config.Databases(), name,
      [&]() -> TKVNConfigObject* {
        // The current user is passed in at the moment the object is made, which the list's plain
        // NewObject offers no way to do.
        return config.Databases()->NewObjectFor(session_.CurrentUser());
      },
      [](TKVNConfigObject& object) {
        // Done before the database is listed, so it never stands in the configuration without the
        // system privileges.
        static_cast<TKVNDatabaseContainer&>(object).GrantSystemPrivileges();
      }));
}

void TKVNConfigStatementOperations::CommitCreateDatabase(TKVNDatabaseContainer& database) {
  CommitCreate(*Configuration().Databases(), database);
}

void TKVNConfigStatementOperations::CancelCreateDatabase(TKVNDatabaseContainer& database) {
  CancelCreate(*Configuration().Databases(), database);
}

TKVNDatabaseContainer* TKVNConfigStatementOperations::BeginAlterDatabase(
    const std::string& name) {
  return static_cast<TKVNDatabaseContainer*>(BeginAlter(
      FormatText("ALTER DATABASE %s", {name}), *Configuration().Databases(), name, false));
}

// Does not go through CommitAlter: the update is ended inside take_over, which the database
// manager may have to call between its file steps. BeginAlterDatabase took no object lock, so
// there is none to release. If anything here throws, the update is still the caller's to cancel.
void TKVNConfigStatementOperations::CommitAlterDatabase(TKVNDatabaseContainer& database,
                                                        TKVNDatabaseContainer& working_copy) {
  // Gives null when the database has no local manager; the change is then one to the configuration
  // alone.
  auto* manager =
      dynamic_cast<TKVNLocalDatabaseManager*>(session_.GetLocalDatabaseManager(&database));
  // Only files that really exist need care. A database with no path, or one whose folder was never
  // made, skips the exclusive open and the move. The null test comes first because the later terms
  // use the manager.
  const bool folder_exists = manager != nullptr && !manager->DatabasePath().empty() &&
                             session_.FileManager() != nullptr &&
                             manager->FileManager()->DirectoryExists(manager->DatabasePath());
  // The point at which the new settings become the stored ones: the working copy is copied over
  // the listed object and the update is ended. Each branch below uses it, either directly or by
  // handing it to the manager.
  auto take_over = [&] {
    database.Assign(working_copy);
    session_.ConfigManager()->EndUpdate();
  };
  if (!folder_exists) {
    take_over();
  } else {
    // With the stored path /data/Sales and the new path /data/sales, both on disk, the comparison
    // is true, the working copy gets /data/Sales back and no file moves. Changing between disk and
    // memory counts as a move even if the paths are equal.
    const bool same_place = working_copy.InMemory() == database.InMemory() &&
                            EqualsIgnoreCase(working_copy.Path(), database.Path());
    // The engine's files take no account of case, but this system's folders do: a path that
    // differs only in case keeps the folder the files are in.
    if (same_place) working_copy.SetPath(database.Path());
    // Nobody else may have the database open while its files change.
    manager->Open(kOpenExclusive);
    // Declared after the open has succeeded, so a failed open is not closed. A failing close is
    // swallowed, because by then the new settings may already be stored.
    ConfigScopeExit close([manager] {
      try {
        manager->Close(false);
      } catch (...) {
      }
    });
    // A change of place goes first, so MoveFiles gets the whole working copy, including a changed
    // encryption setting. ReencipherCatalog is for a database that stays where it is, and any
    // other change needs no file work.
    if (!same_place)
      manager->MoveFiles(working_copy, take_over, [&](const std::string& message) {
        // Lets the manager refuse with an error that names this database, without having to build
        // the message itself.
        RaiseObjectError(database, message);
      });
    else if (working_copy.EncryptedCatalog() != database.EncryptedCatalog())
      manager->ReencipherCatalog(working_copy, take_over);
    else
      take_over();
  }
  session_.ReportAlterStatus(kStatusDone, database.GetKindName(), database.GetName());
}

void TKVNConfigStatementOperations::CancelAlterDatabase(TKVNDatabaseContainer& database,
                                                        TKVNDatabaseContainer* /*working_copy*/) {
  // No lock was taken at the begin, so this only reports and cancels. The working copy is not
  // touched and stays with the caller.
  CancelAlter(database);
}

void TKVNConfigStatementOperations::DropDatabase(const std::string& name, bool keep_contents) {
  DropObject(FormatText("DROP DATABASE %s", {name}), *Configuration().Databases(), name,
             [&](TKVNConfigObject& object) {
               auto& database = static_cast<TKVNDatabaseContainer&>(object);
               // Stands before the file work, so a protected database is refused with its files
               // untouched.
               CheckModifiableStar(database);
               auto* manager = dynamic_cast<TKVNLocalDatabaseManager*>(
                   session_.GetLocalDatabaseManager(&database));
               // Runs before the database leaves its list. If it throws, the drop is cancelled and
               // the database stays configured.
               if (manager != nullptr) manager->DeleteDatabaseFiles(keep_contents);
             });
}

void TKVNConfigStatementOperations::RenameDatabase(const std::string& old_name,
                                                   const std::string& new_name) {
  RenameObject(FormatText("RENAME DATABASE %s TO %s", {old_name, new_name}),
               *Configuration().Databases(), old_name, new_name, [&](TKVNConfigObject& object) {
                 auto& database = static_cast<TKVNDatabaseContainer&>(object);
                 CheckModifiableStar(database);
                 auto* manager = dynamic_cast<TKVNLocalDatabaseManager*>(
                     session_.GetLocalDatabaseManager(&database));
                 // Under the database's exclusive lock when its files exist.
                 if (manager != nullptr) manager->RenameCatalog(new_name);
                 // Reached only if the catalog rename did not throw, so a failure there leaves
                 // both names unchanged. The name and the stored name are then changed together in
                 // the same update.
                 database.SetName(new_name);
                 database.SetStoredName(new_name);
               });
}

// ---- Users and roles -------------------------------------------------------------------------

TKVNUser* TKVNConfigStatementOperations::BeginCreateUser(const std::string& name) {
  TKVNConfig& config = Configuration();
  return static_cast<TKVNUser*>(BeginCreate(FormatText("CREATE USER %s", {name}),
                                            *config.Users(), name, {},
                                            [&](TKVNConfigObject& object) {
                                              // Looked up inside the open update and before the
                                              // user is listed, so the number is chosen from those
                                              // of the users already there.
                                              static_cast<TKVNUser&>(object).SetLockNumber(
                                                  config.FirstFreeUserNumber());
                                            }));
}

void TKVNConfigStatementOperations::CommitCreateUser(TKVNUser& user) {
  TKVNConfig& config = Configuration();
  // The grant is made after the user is listed and before EndUpdate, so no user is stored without
  // the Public role. If the grant fails, CancelCreateUser finds the user in the list and leaves it
  // to the re-read.
  CommitCreate(*config.Users(), user, [&](TKVNConfigObject&) {
    user.GrantRole(session_.CurrentUser(), config.PublicRole());
  });
}

void TKVNConfigStatementOperations::CancelCreateUser(TKVNUser& user) {
  CancelCreate(*Configuration().Users(), user);
}

TKVNUser* TKVNConfigStatementOperations::BeginAlterUser(const std::string& name) {
  // Users change their own password and description without administrator rights.
  const bool self = EqualsIgnoreCase(name, session_.GetUserName());
  return static_cast<TKVNUser*>(BeginAlter(FormatText("ALTER USER %s", {name}),
                                           *Configuration().Users(), name, !self, !self));
}

void TKVNConfigStatementOperations::CommitAlterUser(TKVNUser& user) { CommitAlter(user); }

void TKVNConfigStatementOperations::CancelAlterUser(TKVNUser& user) { CancelAlter(user); }

void TKVNConfigStatementOperations::DropUser(const std::string& name) {
  DropObject(FormatText("DROP USER %s", {name}), *Configuration().Users(), name,
             [&](TKVNConfigObject& object) {
               auto& user = static_cast<TKVNUser&>(object);
               CheckModifiableStar(user);
               // The session works as this user: freeing it would leave the session without
               // one. (Another session's login is refused by the lock below.)
               if (&user == session_.CurrentUser() || &user == session_.PeekSavedUser())
                 RaiseObjectError(user, "The user is logged in to this session");
               // Held until the steps end, so nobody else can use the user while the objects that
               // follow it are being told.
               const bool locked = LockExclusive(user);
               ConfigScopeExit unlock([&] {
                 if (locked) UnlockExclusive(user);
               });
               // Followers are told first, so the reference check judges what is left after they
               // have reacted. If it still refuses, the cancelled update re-reads the
               // configuration and takes back what the notification changed.
               user.NotifyDropped();
               user.CheckNotReferenced("dropped");
             });
}

void TKVNConfigStatementOperations::RenameUser(const std::string& old_name,
                                               const std::string& new_name) {
  RenameObject(FormatText("RENAME USER %s TO %s", {old_name, new_name}),
               *Configuration().Users(), old_name, new_name, [&](TKVNConfigObject& object) {
                 auto& user = static_cast<TKVNUser&>(object);
                 CheckModifiableStar(user);
                 // Grants look up their grantee by name alone among the authorizations, so a user
                 // must not take the name of a role. RenameObject has already checked the users.
                 Configuration().Roles()->CheckNameAvailable(nullptr, new_name);
                 const bool locked = LockExclusive(user);
                 ConfigScopeExit unlock([&] {
                   if (locked) UnlockExclusive(user);
                 });
                 // Sent while the user still has its old name, so a follower can compare the old
                 // name with the new one.
                 user.NotifyRenamed(new_name);
                 user.SetName(new_name);
               });
}

TKVNRole* TKVNConfigStatementOperations::BeginCreateRole(const std::string& name) {
  return static_cast<TKVNRole*>(BeginCreate(FormatText("CREATE ROLE %s", {name}),
                                            *Configuration().Roles(), name, {}, {}));
}

void TKVNConfigStatementOperations::CommitCreateRole(TKVNRole& role) {
  CommitCreate(*Configuration().Roles(), role);
}

void TKVNConfigStatementOperations::CancelCreateRole(TKVNRole& role) {
  CancelCreate(*Configuration().Roles(), role);
}

TKVNRole* TKVNConfigStatementOperations::BeginAlterRole(const std::string& name) {
  return static_cast<TKVNRole*>(
      BeginAlter(FormatText("ALTER ROLE %s", {name}), *Configuration().Roles(), name, false));
}

void TKVNConfigStatementOperations::CommitAlterRole(TKVNRole& role) { CommitAlter(role); }

void TKVNConfigStatementOperations::CancelAlterRole(TKVNRole& role) { CancelAlter(role); }

void TKVNConfigStatementOperations::DropRole(const std::string& name) {
  DropObject(FormatText("DROP ROLE %s", {name}), *Configuration().Roles(), name,
             [&](TKVNConfigObject& object) {
               CheckModifiableStar(object);
               // Same order as for a user: followers react first, and whatever still refers to the
               // role then stops the drop.
               object.NotifyDropped();
               object.CheckNotReferenced("dropped");
             });
}

void TKVNConfigStatementOperations::RenameRole(const std::string& old_name,
                                               const std::string& new_name) {
  RenameObject(FormatText("RENAME ROLE %s TO %s", {old_name, new_name}),
               *Configuration().Roles(), old_name, new_name, [&](TKVNConfigObject& object) {
                 CheckModifiableStar(object);
                 // The counterpart of the check in RenameUser, which keeps user and role names
                 // apart in both directions.
                 Configuration().Users()->CheckNameAvailable(nullptr, new_name);
                 object.NotifyRenamed(new_name);
                 object.SetName(new_name);
               });
}

// Both names are looked up inside the update, and the role goes to the user together with the
// current user as the one who granted it. Errors pass on to the caller after the closing status.
void TKVNConfigStatementOperations::GrantRole(const std::string& grantee,
                                              const std::string& role_name) {
  CheckLAW(FormatText("GRANT %s TO %s", {role_name, grantee}));
  TKVNConfig& config = Configuration();
  bool started = false;
  TKVNUser* user = nullptr;
  TKVNRole* role = nullptr;
  try {
    UnderUpdate([&] {
      user = static_cast<TKVNUser*>(config.Users()->FindByName(grantee, true));
      // Checked before the start is reported, so a refused user produces an error but no status
      // pair. GrantPrivilege reports the start first and so ends a refusal with a not-completed
      // status.
      CheckModifiableStar(*user);
      role = static_cast<TKVNRole*>(config.Roles()->FindByName(role_name, true));
      session_.ReportGrantRoleStatus(kStatusStart, role->GetKindName(), role->GetName(),
                                     user->GetKindName(), user->GetName());
      started = true;
      user->GrantRole(session_.CurrentUser(), role);
    });
  } catch (...) {
    // By now the update has been cancelled and the objects may have been replaced, so the report
    // uses the caller's names and fixed kind words instead of the pointers found above.
    if (started)
      session_.ReportGrantRoleStatus(kStatusNotCompleted, "role", role_name, "user", grantee);
    throw;
  }
  session_.ReportGrantRoleStatus(kStatusDone, "role", role_name, "user", grantee);
}

void TKVNConfigStatementOperations::RevokeRole(const std::string& grantee,
                                               const std::string& role_name) {
  CheckLAW(FormatText("REVOKE %s FROM %s", {role_name, grantee}));
  TKVNConfig& config = Configuration();
  bool started = false;
  try {
    UnderUpdate([&] {
      auto* user = static_cast<TKVNUser*>(config.Users()->FindByName(grantee, true));
      CheckModifiableStar(*user);
      auto* role = static_cast<TKVNRole*>(config.Roles()->FindByName(role_name, true));
      session_.ReportRevokeRoleStatus(kStatusStart, role->GetKindName(), role->GetName(),
                                      user->GetKindName(), user->GetName());
      started = true;
      // Needs no grantor, unlike the grant: the user and the role are enough to find what is taken
      // away.
      user->RevokeRole(role);
    });
  } catch (...) {
    if (started)
      session_.ReportRevokeRoleStatus(kStatusNotCompleted, "role", role_name, "user", grantee);
    throw;
  }
  session_.ReportRevokeRoleStatus(kStatusDone, "role", role_name, "user", grantee);
}

void TKVNConfigStatementOperations::GrantPrivilege(const std::string& grantee,
                                                   const std::string& object_name,
                                                   std::int32_t privilege,
                                                   std::int32_t object_type) {
  const std::string privilege_name = PrivilegeName(privilege);
  CheckLAW(FormatText("GRANT %s ON %s TO %s", {privilege_name, object_name, grantee}));
  TKVNConfig& config = Configuration();
  bool started = false;
  std::string kind = object_type == kGrantOnStore ? "store" : "database";
  try {
    UnderUpdate([&] {
      // One lookup serves users and roles, so the statement need not say which of them the grantee
      // is.
      auto* authorization =
          static_cast<TKVNAuthorization*>(config.Authorizations()->FindByName(grantee, true));
      // Any object_type other than kGrantOnStore means a database. The casts bring both lists to
      // their common base, so that the rest is the same for either kind.
      TKVNConfigObjects& list = object_type == kGrantOnStore
                                    ? static_cast<TKVNConfigObjects&>(*config.Stores())
                                    : static_cast<TKVNConfigObjects&>(*config.Databases());
      auto* object = static_cast<TKVNPrivilegedConfigObject*>(list.FindByName(object_name, true));
      // Copied into a string outside the lambda, so the closing reports need no access to the
      // object after the update has ended or been cancelled.
      kind = object->GetKindName();
      session_.ReportGrantPrivilegeStatus(kStatusStart, privilege_name, kind, object_name);
      started = true;
      CheckModifiableStar(*object);
      // kPrivilegeAll is not passed to Grant as a privilege; it selects a call of its own.
      if (privilege == kPrivilegeAll)
        object->GrantAllPrivileges(session_.CurrentUser(), authorization);
      else
        object->Grant(session_.CurrentUser(), authorization, privilege);
    });
  } catch (...) {
    if (started)
      session_.ReportGrantPrivilegeStatus(kStatusNotCompleted, privilege_name, kind, object_name);
    throw;
  }
  session_.ReportGrantPrivilegeStatus(kStatusDone, privilege_name, kind, object_name);
}

void TKVNConfigStatementOperations::RevokePrivilege(const std::string& grantee,
                                                    const std::string& object_name,
                                                    std::int32_t privilege,
                                                    std::int32_t object_type) {
  const std::string privilege_name = PrivilegeName(privilege);
  CheckLAW(FormatText("REVOKE %s ON %s FROM %s", {privilege_name, object_name, grantee}));
  TKVNConfig& config = Configuration();
  bool started = false;
  std::string kind = object_type == kGrantOnStore ? "store" : "database";
  try {
    UnderUpdate([&] {
      auto* authorization =
          static_cast<TKVNAuthorization*>(config.Authorizations()->FindByName(grantee, true));
      TKVNConfigObjects& list = object_type == kGrantOnStore
                                    ? static_cast<TKVNConfigObjects&>(*config.Stores())
                                    : static_cast<TKVNConfigObjects&>(*config.Databases());
      auto* object = static_cast<TKVNPrivilegedConfigObject*>(list.FindByName(object_name, true));
      kind = object->GetKindName();
      session_.ReportRevokePrivilegeStatus(kStatusStart, privilege_name, kind, object_name);
      started = true;
      CheckModifiableStar(*object);
      // Mirrors GrantPrivilege: the whole set has its own call, and a single privilege is taken
      // from this grantee on this object.
      if (privilege == kPrivilegeAll)
        object->RevokeAll(authorization);
      else
        object->Revoke(authorization, privilege);
    });
  } catch (...) {
    if (started)
      session_.ReportRevokePrivilegeStatus(kStatusNotCompleted, privilege_name, kind,
                                           object_name);
    throw;
  }
  session_.ReportRevokePrivilegeStatus(kStatusDone, privilege_name, kind, object_name);
}

// ---- Jobs ------------------------------------------------------------------------------------

TKVNJob* TKVNConfigStatementOperations::BeginCreateJob(const std::string& name) {
  TKVNConfig& config = Configuration();
  return static_cast<TKVNJob*>(BeginCreate(
      FormatText("CREATE JOB %s", {name}), *config.Jobs(), name, {},
      [&](TKVNConfigObject& object) {
        // Taken within the update while the job is still outside its list, like a user's number.
        static_cast<TKVNJob&>(object).SetLockNumber(config.FirstFreeJobNumber());
      }));
}

void TKVNConfigStatementOperations::CommitCreateJob(TKVNJob& job) {
  CommitCreate(*Configuration().Jobs(), job);
}

void TKVNConfigStatementOperations::CancelCreateJob(TKVNJob& job) {
  CancelCreate(*Configuration().Jobs(), job);
}

TKVNJob* TKVNConfigStatementOperations::BeginAlterJob(const std::string& name) {
  return static_cast<TKVNJob*>(
      BeginAlter(FormatText("ALTER JOB %s", {name}), *Configuration().Jobs(), name, true));
}

void TKVNConfigStatementOperations::CommitAlterJob(TKVNJob& job) { CommitAlter(job); }

void TKVNConfigStatementOperations::CancelAlterJob(TKVNJob& job) { CancelAlter(job); }

void TKVNConfigStatementOperations::DropJob(const std::string& name) {
  // The lock is requested through the last argument, not in the steps, so it covers the removal
  // and EndUpdate as well. A job being run holds the same exclusive lock, so the two cannot
  // overlap.
  DropObject(
      FormatText("DROP JOB %s", {name}), *Configuration().Jobs(), name,
      [&](TKVNConfigObject& object) {
        CheckModifiableStar(object);
        object.CheckNotReferenced("dropped");
      },
      true);
}

void TKVNConfigStatementOperations::RenameJob(const std::string& old_name,
                                              const std::string& new_name) {
  RenameObject(FormatText("RENAME JOB %s TO %s", {old_name, new_name}), *Configuration().Jobs(),
               old_name, new_name, [&](TKVNConfigObject& object) {
                 auto& job = static_cast<TKVNJob&>(object);
                 CheckModifiableStar(job);
                 const bool locked = LockExclusive(job);
                 ConfigScopeExit unlock([&] {
                   if (locked) UnlockExclusive(job);
                 });
                 // The job and its body are renamed in the same update and under the lock, so no
                 // run can find them with different names.
                 job.SetName(new_name);
                 job.RenameBody(new_name);
               });
}

// ---- Preparing and running jobs ----------------------------------------------------------------

void TKVNConfigStatementOperations::InitJobContext(TKVNEvaluatorContext& context) const {
  // Only these three callbacks are carried over from the session's own context, so progress and
  // messages of the job still reach the client. If the session has no context they stay unset.
  if (const TKVNEvaluatorContext* own = session_.EvaluatorContext()) {
    context.OnProgress = own->OnProgress;
    context.OnStatusMessage = own->OnStatusMessage;
    context.OnLogMessage = own->OnLogMessage;
  }
  // Names in the job's statements are resolved against the Configuration database, whichever
  // database the session has open.
  context.SetDatabase(session_.ConfigurationDatabase());
}

void TKVNConfigStatementOperations::CompileJobBody(TKVNJob& job) {
  // Stands outside the try, because until it has succeeded there is no evaluator work to undo.
  job.Prepare();
  TKVNJobRoutine& body = job.Body();
  TKVNLocalExprEvaluator& evaluator = *session_.Evaluator();
  try {
    TKVNEvaluatorContext context;
    InitJobContext(context);
    // Puts the job's own context in force for the preparation and ends with the try block, also
    // when Prepare throws.
    TKVNContextScope scope(evaluator, context);
    evaluator.Prepare(body.Tree);
    body.Unvalidate();
  } catch (...) {
    try {
      // Undoes the steps from the inside out: first the evaluator's work on the tree, then the
      // job's own preparation, so a failed compile does not leave a half-prepared job for the next
      // run.
      evaluator.Unprepare(body.Tree);
      body.Unvalidate();
      job.Unprepare();
    } catch (...) {
      // The failure to prepare is the one to report.
    }
    throw;
  }
}

// Failures are logged and answered with nullptr instead of being thrown, so the caller has to test
// the result. It changes nothing in the configuration and therefore uses a read bracket and no
// writable check.
TKVNJob* TKVNConfigStatementOperations::PrepareJob(const std::string& name) {
  try {
    const std::string operation = FormatText("PREPARE JOB %s", {name});
    session_.CheckLoggedIn(operation);
    session_.CheckAdministrator(operation);
    TKVNSessionConfigManager& manager = *session_.ConfigManager();
    manager.BeginRead();
    TKVNJob* job = nullptr;
    try {
      job = static_cast<TKVNJob*>(Configuration().Jobs()->FindByName(name, true));
      CompileJobBody(*job);
    } catch (...) {
      try {
        // EndRead is owed on the failing path too, but an error from it must not replace the one
        // that stopped the preparation.
        manager.EndRead();
      } catch (...) {
      }
      throw;
    }
    manager.EndRead();
    // Points to the job in the configuration's list, so it lasts only until the configuration is
    // next re-read.
    return job;
  } catch (...) {
    session_.LogException(std::current_exception(), kOperationPrepareJob);
    return nullptr;
  }
}

// Runs the job under its exclusive lock and ends normally even when the job fails; the failure is
// found only in the log. The steps are: log the start, compile if needed, execute, release the
// body, then record the time of the run.
void TKVNConfigStatementOperations::ExecuteJob(TKVNJob& job) {
  try {
    // Copied now because the job is looked up by name again after the run.
    const std::string name = job.GetName();
    const std::string operation = FormatText("EXECUTE JOB %s", {name});
    session_.CheckLoggedIn(operation);
    session_.CheckAdministrator(operation);
    const bool locked = LockExclusive(job);
    ConfigScopeExit unlock([&] {
      try {
        if (locked) UnlockExclusive(job);
      } catch (...) {
        // The lock goes with the session at the latest; the run's outcome stands.
      }
    });
    // Written before compiling, so the log shows the attempt even if the body cannot be prepared.
    session_.WriteLogEvent(kLogCategoryInformation, kOperationExecuteJob,
                           FormatText("Job: %s Description: %s", {name, job.Description()}), 0);
    // A job that PrepareJob has already compiled is run as it is; otherwise it is compiled here.
    if (!job.Body().Prepared() || job.Body().Tree == nullptr) CompileJobBody(job);
    {
      // The inner block ends before the update below, so the body is released and the job's
      // context is gone by the time the configuration is touched again.
      TKVNLocalExprEvaluator& evaluator = *session_.Evaluator();
      TKVNEvaluatorContext context;
      InitJobContext(context);
      TKVNContextScope scope(evaluator, context);
      // Declared after the context scope and so run before it ends: the tree is unprepared while
      // the context it ran in is still in force, whether the body finished or threw.
      ConfigScopeExit unprepare([&] {
        try {
          evaluator.Unprepare(job.Body().Tree);
          job.Unprepare();
        } catch (...) {
          // Freeing the body's values must not hide how the run went.
        }
      });
      evaluator.ExecuteRoutineBody(*job.Body().Tree);
    }
    // The job is looked up again: the update may have re-read the configuration.
    UnderUpdate([&] {
      // Reached only when the body has run to its end. A failing job jumps to the handler, is
      // logged and keeps its earlier last-run time.
      auto* stored = static_cast<TKVNJob*>(Configuration().Jobs()->FindByName(name, true));
      stored->SetLastRun(CurrentTimestampValue(false));
    });
  } catch (...) {
    session_.LogException(std::current_exception(), kOperationExecuteJob);
  }
}

// ---- Stores ----------------------------------------------------------------------------------

TKVNStore* TKVNConfigStatementOperations::BeginCreateStore(const std::string& name) {
  TKVNConfig& config = Configuration();
  return static_cast<TKVNStore*>(
      BeginCreate(FormatText("CREATE STORE %s", {name}), *config.Stores(), name, {},
                  [&](TKVNConfigObject& object) {
                    auto& store = static_cast<TKVNStore&>(object);
                    // Number and system privileges are both set before the store is listed, so it
                    // is never stored without them.
                    store.SetLockNumber(config.FirstFreeStoreNumber());
                    store.GrantSystemPrivileges();
                  }));
}

void TKVNConfigStatementOperations::CommitCreateStore(TKVNStore& store) {
  CommitCreate(*Configuration().Stores(), store);
}

void TKVNConfigStatementOperations::CancelCreateStore(TKVNStore& store) {
  CancelCreate(*Configuration().Stores(), store);
}

TKVNStore* TKVNConfigStatementOperations::BeginAlterStore(const std::string& name) {
  return static_cast<TKVNStore*>(
      BeginAlter(FormatText("ALTER STORE %s", {name}), *Configuration().Stores(), name, true));
}

void TKVNConfigStatementOperations::CommitAlterStore(TKVNStore& store) { CommitAlter(store); }

void TKVNConfigStatementOperations::CancelAlterStore(TKVNStore& store) { CancelAlter(store); }

void TKVNConfigStatementOperations::DropStore(const std::string& name, bool keep_contents) {
  DropObject(FormatText("DROP STORE %s", {name}), *Configuration().Stores(), name,
             [&](TKVNConfigObject& object) {
               auto& store = static_cast<TKVNStore&>(object);
               CheckModifiableStar(store);
               auto* manager =
                   dynamic_cast<TKVNLocalStoreManager*>(session_.GetStoreManager(&store));
               // The contents are dealt with while the store is still listed; an error here
               // cancels the drop and keeps the store. keep_contents is handed on unchanged for
               // the manager to act on.
               if (manager != nullptr) manager->DropStore(keep_contents);
             });
}

void TKVNConfigStatementOperations::RenameStore(const std::string& old_name,
                                                const std::string& new_name) {
  RenameObject(FormatText("RENAME STORE %s TO %s", {old_name, new_name}),
               *Configuration().Stores(), old_name, new_name, [&](TKVNConfigObject& object) {
                 auto& store = static_cast<TKVNStore&>(object);
                 CheckModifiableStar(store);
                 auto* manager =
                     dynamic_cast<TKVNLocalStoreManager*>(session_.GetStoreManager(&store));
                 // With a local manager the renaming is left to it, so SetName is called here only
                 // when there is none. The stored name is set in both cases.
                 if (manager != nullptr)
                   manager->RenameStore(new_name);
                 else
                   store.SetName(new_name);
                 store.SetStoredName(new_name);
               });
}

// ---- Modules, text filters, word generators and migrators ------------------------------------

TKVNModule* TKVNConfigStatementOperations::BeginCreateModule(const std::string& name) {
  TKVNConfig& config = Configuration();
  return static_cast<TKVNModule*>(BeginCreate(
      FormatText("CREATE MODULE %s", {name}), *config.Modules(), name, {},
      [&](TKVNConfigObject& object) {
        // Looked up before the module is listed, as with the other numbered kinds.
        static_cast<TKVNModule&>(object).SetNumber(config.FirstFreeModuleNumber());
      }));
}

void TKVNConfigStatementOperations::CommitCreateModule(TKVNModule& module) {
  CommitCreate(*Configuration().Modules(), module);
}

void TKVNConfigStatementOperations::CancelCreateModule(TKVNModule& module) {
  CancelCreate(*Configuration().Modules(), module);
}

TKVNModule* TKVNConfigStatementOperations::BeginAlterModule(const std::string& name) {
  return static_cast<TKVNModule*>(BeginAlter(FormatText("ALTER MODULE %s", {name}),
                                             *Configuration().Modules(), name, true));
}

void TKVNConfigStatementOperations::CommitAlterModule(TKVNModule& module) { CommitAlter(module); }

void TKVNConfigStatementOperations::CancelAlterModule(TKVNModule& module) { CancelAlter(module); }

void TKVNConfigStatementOperations::DropModule(const std::string& name) {
  DropObject(FormatText("DROP MODULE %s", {name}), *Configuration().Modules(), name,
             [&](TKVNConfigObject& object) {
               auto& module = static_cast<TKVNModule&>(object);
               module.CheckModifiable();
               // Locked before the followers are told, so a module that is in use is not pulled
               // away in the middle of the notification.
               const bool locked = LockExclusive(module);
               ConfigScopeExit unlock([&] {
                 if (locked) UnlockExclusive(module);
               });
               module.NotifyDropped();
               // Comes after the notification and so counts only the references that remain; a
               // refusal cancels the update.
               module.CheckNotReferenced("dropped");
             });
}

void TKVNConfigStatementOperations::RenameModule(const std::string& old_name,
                                                 const std::string& new_name) {
  RenameObject(FormatText("RENAME MODULE %s TO %s", {old_name, new_name}),
               *Configuration().Modules(), old_name, new_name, [&](TKVNConfigObject& object) {
                 auto& module = static_cast<TKVNModule&>(object);
                 module.CheckModifiable();
                 const bool locked = LockExclusive(module);
                 ConfigScopeExit unlock([&] {
                   if (locked) UnlockExclusive(module);
                 });
                 // As with users, the followers hear the new name before the module takes it.
                 module.NotifyRenamed(new_name);
                 module.SetName(new_name);
               });
}

TKVNTextFilter* TKVNConfigStatementOperations::BeginCreateTextFilter(const std::string& name) {
  return static_cast<TKVNTextFilter*>(BeginCreate(FormatText("CREATE TEXT FILTER %s", {name}),
                                                  *Configuration().TextFilters(), name, {}, {}));
}

void TKVNConfigStatementOperations::CommitCreateTextFilter(TKVNTextFilter& filter) {
  CommitCreate(*Configuration().TextFilters(), filter);
}

void TKVNConfigStatementOperations::CancelCreateTextFilter(TKVNTextFilter& filter) {
  CancelCreate(*Configuration().TextFilters(), filter);
}

TKVNTextFilter* TKVNConfigStatementOperations::BeginAlterTextFilter(const std::string& name) {
  return static_cast<TKVNTextFilter*>(BeginAlter(FormatText("ALTER TEXT FILTER %s", {name}),
                                                 *Configuration().TextFilters(), name, false));
}

void TKVNConfigStatementOperations::CommitAlterTextFilter(TKVNTextFilter& filter) {
  CommitAlter(filter);
}

void TKVNConfigStatementOperations::CancelAlterTextFilter(TKVNTextFilter& filter) {
  CancelAlter(filter);
}

void TKVNConfigStatementOperations::DropTextFilter(const std::string& name) {
  DropObject(FormatText("DROP TEXT FILTER %s", {name}), *Configuration().TextFilters(), name,
             CheckDroppable);
}

void TKVNConfigStatementOperations::RenameTextFilter(const std::string& old_name,
                                                     const std::string& new_name) {
  RenameObject(FormatText("RENAME TEXT FILTER %s TO %s", {old_name, new_name}),
               *Configuration().TextFilters(), old_name, new_name, PlainRename(new_name));
}

TKVNWordGenerator* TKVNConfigStatementOperations::BeginCreateWordGenerator(
    const std::string& name) {
  return static_cast<TKVNWordGenerator*>(
      BeginCreate(FormatText("CREATE WORD GENERATOR %s", {name}),
                  *Configuration().WordGenerators(), name, {}, {}));
}

void TKVNConfigStatementOperations::CommitCreateWordGenerator(TKVNWordGenerator& generator) {
  CommitCreate(*Configuration().WordGenerators(), generator);
}

void TKVNConfigStatementOperations::CancelCreateWordGenerator(TKVNWordGenerator& generator) {
  CancelCreate(*Configuration().WordGenerators(), generator);
}

TKVNWordGenerator* TKVNConfigStatementOperations::BeginAlterWordGenerator(
    const std::string& name) {
  return static_cast<TKVNWordGenerator*>(
      BeginAlter(FormatText("ALTER WORD GENERATOR %s", {name}),
                 *Configuration().WordGenerators(), name, false));
}

void TKVNConfigStatementOperations::CommitAlterWordGenerator(TKVNWordGenerator& generator) {
  CommitAlter(generator);
}

void TKVNConfigStatementOperations::CancelAlterWordGenerator(TKVNWordGenerator& generator) {
  CancelAlter(generator);
}

void TKVNConfigStatementOperations::DropWordGenerator(const std::string& name) {
  DropObject(FormatText("DROP WORD GENERATOR %s", {name}), *Configuration().WordGenerators(),
             name, [](TKVNConfigObject& object) {
               object.CheckModifiable();
               // Followers are told and the drop goes on. Unlike with text filters and migrators,
               // no reference check stands in the way here.
               object.NotifyDropped();
             });
}

void TKVNConfigStatementOperations::RenameWordGenerator(const std::string& old_name,
                                                        const std::string& new_name) {
  RenameObject(FormatText("RENAME WORD GENERATOR %s TO %s", {old_name, new_name}),
               *Configuration().WordGenerators(), old_name, new_name,
               [&](TKVNConfigObject& object) {
                 object.CheckModifiable();
                 // This call is the reason PlainRename is not used: a word generator has followers
                 // that must learn the new name.
                 object.NotifyRenamed(new_name);
                 object.SetName(new_name);
               });
}

TKVNMigrator* TKVNConfigStatementOperations::BeginCreateMigrator(const std::string& name) {
  return static_cast<TKVNMigrator*>(BeginCreate(FormatText("CREATE MIGRATOR %s", {name}),
                                                *Configuration().Migrators(), name, {}, {}));
}

void TKVNConfigStatementOperations::CommitCreateMigrator(TKVNMigrator& migrator) {
  CommitCreate(*Configuration().Migrators(), migrator);
}

void TKVNConfigStatementOperations::CancelCreateMigrator(TKVNMigrator& migrator) {
  CancelCreate(*Configuration().Migrators(), migrator);
}

TKVNMigrator* TKVNConfigStatementOperations::BeginAlterMigrator(const std::string& name) {
  return static_cast<TKVNMigrator*>(BeginAlter(FormatText("ALTER MIGRATOR %s", {name}),
                                               *Configuration().Migrators(), name, false));
}

void TKVNConfigStatementOperations::CommitAlterMigrator(TKVNMigrator& migrator) {
  CommitAlter(migrator);
}

void TKVNConfigStatementOperations::CancelAlterMigrator(TKVNMigrator& migrator) {
  CancelAlter(migrator);
}

void TKVNConfigStatementOperations::DropMigrator(const std::string& name) {
  DropObject(FormatText("DROP MIGRATOR %s", {name}), *Configuration().Migrators(), name,
             CheckDroppable);
}

void TKVNConfigStatementOperations::RenameMigrator(const std::string& old_name,
                                                   const std::string& new_name) {
  RenameObject(FormatText("RENAME MIGRATOR %s TO %s", {old_name, new_name}),
               *Configuration().Migrators(), old_name, new_name, PlainRename(new_name));
}

// The migrator's parameters and object names are taken here, once: the information tables
// show what was taken, so that reading them never loads a module.
void TKVNConfigStatementOperations::SetMigrator(
    const std::string& name, const std::vector<TKVNParameterAssignment>& parameters) {
  TKVNSessionConfigManager& manager = *session_.ConfigManager();
  TKVNMigrator* migrator = nullptr;
  manager.BeginRead();
  {
    // Ends the read even if the name is unknown and FindByName throws. The inner block keeps the
    // bracket to the lookup, so the migrator's own work below runs outside it.
    ConfigScopeExit end_read([&] { manager.EndRead(); });
    if (!name.empty())
      migrator = static_cast<TKVNMigrator*>(Configuration().Migrators()->FindByName(name, true));
  }
  std::unique_ptr<TKVNMigratorListing> listing;
  // An empty name selects no migrator: listing stays null and the assignments below clear the
  // earlier setting. Parameters given with an empty name are not used.
  if (migrator != nullptr) {
    std::vector<std::pair<std::string, std::string>> values;
    // Passed on in the order given, with nothing merged, so repeated names reach the migrator as
    // they are.
    for (const TKVNParameterAssignment& parameter : parameters)
      values.emplace_back(parameter.Name, parameter.Value);
    listing = std::make_unique<TKVNMigratorListing>(migrator->List(values));
  }
  // Both members are changed only after the listing has succeeded. If the lookup or the listing
  // throws, the session keeps its earlier migrator along with the listing that belongs to it.
  session_.MigratorName = name;
  session_.MigratorListing = std::move(listing);
  // Marks the five tables that depend on the migrator as unfilled, so their next use shows the new
  // listing. The session may not have made its tables yet, in which case there is nothing to mark.
  if (TKVNConfigInformationTables* tables = session_.ConfigInformationTables()) {
    for (TKVNConfigInformationTable table :
         {TKVNConfigInformationTable::MigratorParams, TKVNConfigInformationTable::MigratorTables,
          TKVNConfigInformationTable::MigratorViews,
          TKVNConfigInformationTable::MigratorFunctions,
          TKVNConfigInformationTable::MigratorProcedures})
      if (TKVNConfigInformationEntry* entry = tables->Find(table)) entry->Filled = false;
  }
  session_.ReportSettingStatus("migrator");
}

// ---- Database-wide operations ----------------------------------------------------------------

TKVNLocalDatabaseManager& TKVNConfigStatementOperations::DatabaseManagerFor(
    const std::string& operation, const std::string& database) {
  // Settles login, visibility and the kind of manager before any status is reported, so an error
  // from here comes without a start or closing status.
  session_.CheckLoggedIn(operation);
  TKVNSessionConfigManager& manager = *session_.ConfigManager();
  manager.BeginRead();
  TKVNConfigObject* found = nullptr;
  {
    ConfigScopeExit end_read([&] { manager.EndRead(); });
    // A database the user may not see is as missing as an unknown one.
    found = Configuration().Databases()->FindByNameFor(database, session_.CurrentUser(), true);
  }
  auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(
      session_.GetLocalDatabaseManager(static_cast<TKVNDatabaseContainer*>(found)));
  // RaiseNotAvailable throws, so the dereference below is reached only with a manager.
  if (local == nullptr) RaiseNotAvailable(operation);
  return *local;
}

// Sends the start and closing status around work that returns whether it completed. Work that
// returns false ends as not completed without an exception, so the statement itself returns
// normally; work that throws gives the same status and the error goes on to the caller. The report
// is a pointer to the session method for the statement at hand.
template <typename Work>
void TKVNConfigStatementOperations::ReportedDatabaseWork(
    void (TKVNLocalSessionManager::*report)(std::int32_t, const std::string&, const std::string&),
    const std::string& database, const Work& work) {
  (session_.*report)(kStatusStart, "database", database);
  // Starts as false and is set only by the work's own answer.
  bool completed = false;
  try {
    completed = work();
  } catch (...) {
    (session_.*report)(kStatusNotCompleted, "database", database);
    throw;
  }
  (session_.*report)(completed ? kStatusDone : kStatusNotCompleted, "database", database);
}

void TKVNConfigStatementOperations::BackupDatabase(
    const std::string& database, const std::string& backup_name, const std::string& store,
    const std::vector<std::string>& tables, const std::string& description,
    std::int32_t compression, bool include_catalog, bool catalog_only,
    bool include_published_updates) {
  TKVNLocalDatabaseManager& manager =
      DatabaseManagerFor(FormatText("BACKUP DATABASE %s", {database}), database);
  // The guard-like frame keeps the lambda free of reporting. The manager takes the arguments in
  // this method's order; the last three are flags of one type, so the compiler would not notice if
  // two were swapped.
  ReportedDatabaseWork(&TKVNLocalSessionManager::ReportBackupStatus, database, [&] {
    return manager.BackupDatabase(backup_name, store, tables, description, compression,
                                  include_catalog, catalog_only, include_published_updates);
  });
}

void TKVNConfigStatementOperations::RestoreDatabase(
    const std::string& database, const std::string& backup_name, const std::string& store,
    const std::vector<std::string>& tables, bool include_catalog, bool catalog_only,
    bool reset_published_tables) {
  TKVNLocalDatabaseManager& manager =
      DatabaseManagerFor(FormatText("RESTORE DATABASE %s", {database}), database);
  // The manager's answer becomes the closing status, so a restore that stops without an error is
  // reported as not completed.
  ReportedDatabaseWork(&TKVNLocalSessionManager::ReportRestoreStatus, database, [&] {
    return manager.RestoreDatabase(backup_name, store, tables, include_catalog, catalog_only,
                                   reset_published_tables);
  });
}

void TKVNConfigStatementOperations::PublishDatabase(const std::string& database,
                                                    const std::vector<std::string>& tables,
                                                    bool by_row) {
  TKVNLocalDatabaseManager& manager =
      DatabaseManagerFor(FormatText("PUBLISH DATABASE %s", {database}), database);
  // The manager takes a number, so by_row true is passed as 1 and false as 0.
  ReportedDatabaseWork(&TKVNLocalSessionManager::ReportPublishStatus, database,
                       [&] { return manager.PublishDatabase(tables, by_row ? 1 : 0); });
}

void TKVNConfigStatementOperations::UnpublishDatabase(const std::string& database,
                                                      const std::vector<std::string>& tables) {
  TKVNLocalDatabaseManager& manager =
      DatabaseManagerFor(FormatText("UNPUBLISH DATABASE %s", {database}), database);
  ReportedDatabaseWork(&TKVNLocalSessionManager::ReportUnpublishStatus, database,
                       [&] { return manager.UnpublishDatabase(tables); });
}

void TKVNConfigStatementOperations::SaveUpdates(
    const std::string& database, const std::string& updates_name, bool if_not_empty,
    std::int32_t compression, const std::string& description,
    const std::vector<std::string>& tables, const std::string& store) {
  TKVNLocalDatabaseManager& manager =
      DatabaseManagerFor(FormatText("SAVE UPDATES TO DATABASE %s", {database}), database);
  ReportedDatabaseWork(&TKVNLocalSessionManager::ReportSaveUpdatesStatus, database, [&] {
    // The manager's order differs from the statement's: store and tables move forward, and
    // if_not_empty goes from third place to last.
    return manager.SaveUpdates(updates_name, store, tables, description, compression,
                               if_not_empty);
  });
}

void TKVNConfigStatementOperations::LoadUpdates(const std::string& database,
                                                const std::string& updates_name,
                                                bool ignore_missing,
                                                const std::vector<std::string>& tables,
                                                const std::string& store) {
  TKVNLocalDatabaseManager& manager =
      DatabaseManagerFor(FormatText("LOAD UPDATES FOR DATABASE %s", {database}), database);
  ReportedDatabaseWork(&TKVNLocalSessionManager::ReportLoadUpdatesStatus, database, [&] {
    // Here too the store moves to second place and ignore_missing to the end.
    return manager.LoadUpdates(updates_name, store, tables, ignore_missing);
  });
}

// ---- Session settings ------------------------------------------------------------------------

void TKVNConfigStatementOperations::SetStoreName(const std::string& store, std::string& target,
                                                 const char* setting,
                                                 std::int32_t information_table) {
  // An empty name clears the setting and needs no lookup. For any other name the lookup is done
  // only for the error it raises; its result is not kept, since the setting is a name.
  if (!store.empty()) {
    TKVNSessionConfigManager& manager = *session_.ConfigManager();
    manager.BeginRead();
    ConfigScopeExit end_read([&] { manager.EndRead(); });
    // A store the user may not see is as missing as an unknown one.
    Configuration().Stores()->FindByNameFor(store, session_.CurrentUser(), true);
  }
  // target refers to the session's own member, so it is written only after the check has passed
  // and a rejected name leaves the earlier setting in place.
  target = store;
  // The table lists what is in the chosen store, so rows read from the earlier store must not be
  // shown again. Either the tables or the entry may not exist yet.
  if (TKVNConfigInformationTables* tables = session_.ConfigInformationTables())
    if (TKVNConfigInformationEntry* entry =
            tables->Find(static_cast<TKVNConfigInformationTable>(information_table)))
      entry->Filled = false;
  session_.ReportSettingStatus(setting);
}

void TKVNConfigStatementOperations::SetBackupsStore(const std::string& store) {
  // The table travels as a number and is cast back in SetStoreName, so it must be a value of the
  // enumeration. Counting from DataTypes as 0, Backups is 12, Updates 16 and Files 24.
  SetStoreName(store, session_.BackupsStore, "backups store",
               static_cast<std::int32_t>(TKVNConfigInformationTable::Backups));
}

void TKVNConfigStatementOperations::SetUpdatesStore(const std::string& store) {
  SetStoreName(store, session_.UpdatesStore, "updates store",
               static_cast<std::int32_t>(TKVNConfigInformationTable::Updates));
}

void TKVNConfigStatementOperations::SetFilesStore(const std::string& store) {
  SetStoreName(store, session_.FilesStore, "files store",
               static_cast<std::int32_t>(TKVNConfigInformationTable::Files));
}

// ---- Files in stores -------------------------------------------------------------------------

void TKVNConfigStatementOperations::WithStore(
    const std::string& name, const std::function<void(TKVNStoreManager&)>& work) {
  // Opens the store, runs the work and closes the store on every path after a successful open. If
  // the open throws, there is nothing to close.
  TKVNStoreManager* manager = session_.OpenStore(name, true, false);
  std::exception_ptr failure;
  try {
    work(*manager);
  } catch (...) {
    // Kept instead of rethrown at once so that the close comes first. A scope guard would not do,
    // because an error from Close has to be reported as well.
    failure = std::current_exception();
  }
  try {
    manager->Close();
  } catch (...) {
    // The first error wins: a failing close is reported only if the work itself succeeded.
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TKVNConfigStatementOperations::CopyFileInStore(const std::string& source_file,
                                                    const std::string& source_store,
                                                    const std::string& target_file,
                                                    const std::string& target_store) {
  // An empty source store means the session's files store, and the target is then compared with
  // that resolved name.
  const std::string source_name = source_store.empty() ? session_.FilesStore : source_store;
  const std::string operation = FormatText("COPY FILE %s TO %s", {source_file, target_file});
  WithStore(source_name, [&](TKVNStoreManager& source) {
    // The cast is unchecked, so OpenStore must have returned a local store manager.
    auto& source_local = static_cast<TKVNLocalStoreManager&>(source);
    TKVNStore* source_object = source_local.Store();
    // With the files store set to Docs, an empty source and the target docs, the names match
    // without regard to case, so the file is copied within the one open store. An empty target
    // means the source store, not the files store.
    if (target_store.empty() || EqualsIgnoreCase(target_store, source_name)) {
      session_.CheckPrivilege(source_object, kPrivilegeCreate, operation);
      source.CopyFile(source_file, target_file);
      return;
    }
    // The second store is opened while the first is still open and is closed before it. The right
    // to create is checked on the store that receives the file, before any of it is copied.
    WithStore(target_store, [&](TKVNStoreManager& target) {
      TKVNStore* target_object = static_cast<TKVNLocalStoreManager&>(target).Store();
      session_.CheckPrivilege(target_object, kPrivilegeCreate, operation);
      source_local.CopyFileTo(source_file, target, target_file);
    });
  });
}

void TKVNConfigStatementOperations::RenameFileInStore(const std::string& store,
                                                      const std::string& old_name,
                                                      const std::string& new_name) {
  const std::string name = store.empty() ? session_.FilesStore : store;
  const std::string operation =
      FormatText("RENAME FILE %s IN STORE %s TO %s", {old_name, name, new_name});
  WithStore(name, [&](TKVNStoreManager& manager) {
    TKVNStore* object = static_cast<TKVNLocalStoreManager&>(manager).Store();
    // Checked before the start is reported, so a user without the right gets the error alone and
    // no status.
    session_.CheckPrivilege(object, kPrivilegeAlter, operation);
    session_.ReportRenameFileStatus(kStatusStart, object->GetKindName(), object->GetName(),
                                    old_name);
    // The inner handler closes the status while the store is still open and object is valid;
    // WithStore closes the store afterwards and passes the error on.
    try {
      manager.RenameFile(old_name, new_name);
    } catch (...) {
      session_.ReportRenameFileStatus(kStatusNotCompleted, object->GetKindName(),
                                      object->GetName(), old_name);
      throw;
    }
    session_.ReportRenameFileStatus(kStatusDone, object->GetKindName(), object->GetName(),
                                    old_name);
  });
}

void TKVNConfigStatementOperations::DeleteFileInStore(const std::string& store,
                                                      const std::string& file_name) {
  const std::string name = store.empty() ? session_.FilesStore : store;
  const std::string operation = FormatText("DELETE FILE %s", {file_name});
  WithStore(name, [&](TKVNStoreManager& manager) {
    TKVNStore* object = static_cast<TKVNLocalStoreManager&>(manager).Store();
    // Deleting a file asks for the drop right on the store, where renaming asks for alter and
    // copying for create.
    session_.CheckPrivilege(object, kPrivilegeDrop, operation);
    session_.ReportDeleteFileStatus(kStatusStart, object->GetKindName(), object->GetName(),
                                    file_name);
    try {
      manager.DeleteFile(file_name);
    } catch (...) {
      session_.ReportDeleteFileStatus(kStatusNotCompleted, object->GetKindName(),
                                      object->GetName(), file_name);
      throw;
    }
    session_.ReportDeleteFileStatus(kStatusDone, object->GetKindName(), object->GetName(),
                                    file_name);
  });
}

void TKVNConfigStatementOperations::ResetSessionStatistics() {
  // Throws on each call, with the statement's name in the message.
  RaiseNotAvailable("RESET SESSION STATISTICS");
}

}  // namespace kvn
