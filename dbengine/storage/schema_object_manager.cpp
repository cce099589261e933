// The life cycle shared by every open table, view and routine, and the numbered lists the
// database manager keeps of them. Failures on the way in undo what the call itself opened;
// failures on the way out still leave the manager closed.
#include "dbengine/storage/schema_object_manager.h"

#include <exception>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/sql/evaluator_context.h"

namespace kvn {

namespace {

inline constexpr std::int32_t kNoPrivilege = 503;
inline constexpr std::int32_t kNoTimeout = -1;

bool Holds(const TKVNPrivilegedConfigObject& object, std::uint8_t lock_kind) {
  return (object.LockHeld() & LockHeldBit(lock_kind)) != 0;
}

}  // namespace

// ---- TKVNSchemaObjectManager

TKVNSchemaObjectManager::TKVNSchemaObjectManager(TKVNObjectManagerHost* database_manager,
                                                 TKVNPrivilegedConfigObject* catalog_object)
    : database_manager_(database_manager),
      catalog_object_(catalog_object),
      evaluator_(&database_manager->GetEvaluator()),
      evaluator_context_(std::make_unique<TKVNEvaluatorContext>()) {
  evaluator_context_->SetDatabase(&database_manager->GetDatabase());
}

TKVNSchemaObjectManager::~TKVNSchemaObjectManager() = default;

void TKVNSchemaObjectManager::Release() {
  keep_open_ = false;
  Close(true, true);
}

void TKVNSchemaObjectManager::ActivateOrUndo() {
  try {
    Activate();
  } catch (...) {
    try {
      Deactivate();
    } catch (...) {
      // The activation's own error is the one the caller must see.
    }
    activated_ = false;
    throw;
  }
  activated_ = true;
}

void TKVNSchemaObjectManager::UndoFirstOpen() noexcept {
  // The error that made the open fail goes on; nothing raised while undoing may replace it.
  if (activated_) {
    try {
      Deactivate();
    } catch (...) {
    }
    activated_ = false;
  }
  try {
    CloseFiles();
  } catch (...) {
  }
  opened_ = false;
}

TKVNSchemaObjectManager* TKVNSchemaObjectManager::Open(bool open_referenced) {
  // A re-entrant call (an object that refers to itself) only counts its user.
  if (!opening_) {
    TKVNScopedFlag guard(opening_);
    if (!opened_) {
      try {
        keep_open_ = CanStayOpen();
        OpenFiles();
        opened_ = true;
        ActivateOrUndo();
        if (open_referenced) OpenReferencedTables();
      } catch (...) {
        UndoFirstOpen();
        throw;
      }
    } else {
      if (open_count_ == 0) {
        // Inside a database transaction the files are the transaction's own and current.
        if ((catalog_object_->State() & kObjectInTransaction) == 0) {
          RefreshOnReopen();
          keep_open_ = keep_open_ && !Holds(*catalog_object_, kLockExclusive);
        }
        if (!activated_) ActivateOrUndo();
      }
      if (open_referenced) OpenReferencedTables();
    }
  }
  if (opened_) ++open_count_;
  return this;
}

void TKVNSchemaObjectManager::Close(bool force, bool close_referenced) {
  if (!opened_) return;
  if (open_count_ > 0) --open_count_;
  if (closing_) return;
  TKVNScopedFlag guard(closing_);
  if (close_referenced) CloseReferencedTables();
  if (force || open_count_ == 0) {
    try {
      Deactivate();
    } catch (...) {
      activated_ = false;
      throw;
    }
    activated_ = false;
  }
  if (force || (open_count_ == 0 && !keep_open_)) {
    const std::uint8_t held =
        Holds(*catalog_object_, kLockExclusive) ? kLockExclusive : kLockShared;
    std::exception_ptr error;
    try {
      CloseFiles();
    } catch (...) {
      error = std::current_exception();
    }
    // The lock goes even when closing the files failed: the manager counts as closed, and a
    // lock nobody owns any more would shut other sessions out until the database closes.
    try {
      Unlock(held);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    open_count_ = 0;
    opened_ = false;
    if (error) std::rethrow_exception(error);
  }
}

bool TKVNSchemaObjectManager::Lock(std::uint8_t lock_kind) {
  if (lock_kind == kLockNone) return false;
  // A read lock already held is not taken again: a read inside a longer one asks for it on
  // every row.
  if (lock_kind == kLockRead && Holds(*catalog_object_, kLockRead)) return false;
  // A table this session keeps open would otherwise stand in the way of its own exclusive use.
  if (lock_kind == kLockExclusive && keep_open_ && open_count_ == 0 &&
      Holds(*catalog_object_, kLockShared))
    Unlock(kLockShared);
  return database_manager_->GetLockManager().LockObject(*catalog_object_, lock_kind, kNoTimeout);
}

void TKVNSchemaObjectManager::Unlock(std::uint8_t lock_kind) {
  if (lock_kind == kLockNone) return;
  if (lock_kind == kLockRead) {
    if (read_span_ > 0) return;
    read_deferred_ = false;
    refresh_due_ = false;
    // A read that the cached blocks served took no lock: the lock manager has nothing to
    // give back.
    if (!Holds(*catalog_object_, kLockRead)) return;
  }
  database_manager_->GetLockManager().UnlockObject(*catalog_object_, lock_kind);
}

void TKVNSchemaObjectManager::BeginReadSpan() {
  // A deferred read stands for the lock: the read that began it gives the lock back.
  if (read_span_++ == 0)
    span_found_lock_ = Holds(*catalog_object_, kLockRead) || read_deferred_;
}

void TKVNSchemaObjectManager::EndReadSpan() {
  if (read_span_ == 0 || --read_span_ > 0) return;
  if (!span_found_lock_) Unlock(kLockRead);
  span_found_lock_ = false;
}

void TKVNSchemaObjectManager::CheckPrivilege(std::int32_t privilege,
                                             const std::string& operation) {
  const std::string user_name = database_manager_->GetSession().GetCurrentUserName();
  const TKVNConfig* root = catalog_object_->Root();
  const TKVNUser* user = root != nullptr ? root->FindUser(user_name) : nullptr;
  if (user != nullptr && catalog_object_->HasPrivilege(user, privilege)) return;
  throw EKVNException(
      kNoPrivilege,
      FormatText("The current user does not have the proper privileges to perform this "
                 "operation (%s)",
                 {operation}));
}

// ---- TKVNSchemaObjectManagers

TKVNSchemaObjectManagers::TKVNSchemaObjectManagers(TKVNObjectManagerHost* database_manager)
    : database_manager_(database_manager) {}

TKVNSchemaObjectManagers::~TKVNSchemaObjectManagers() {
  if (handles_ != nullptr) handles_->Clear();
}

TKVNHandleObjects& TKVNSchemaObjectManagers::Handles() {
  if (handles_ == nullptr) handles_ = std::make_unique<TKVNHandleObjects>(GetCapacity(), false);
  return *handles_;
}

TKVNSchemaObjectManager* TKVNSchemaObjectManagers::Registered(
    const TKVNPrivilegedConfigObject* catalog_object) {
  TKVNHandleObjects& handles = Handles();
  const std::int32_t handle = catalog_object->ManagerHandle();
  if (handle == 0 || !handles.Exists(handle)) return nullptr;
  auto* found = static_cast<TKVNSchemaObjectManager*>(handles.Find(handle));
  // A number left behind by an earlier list of the database may now be another object's.
  return found->CatalogObject() == catalog_object ? found : nullptr;
}

TKVNSchemaObjectManager* TKVNSchemaObjectManagers::GetManager(
    TKVNPrivilegedConfigObject* catalog_object) {
  if (TKVNSchemaObjectManager* found = Registered(catalog_object)) return found;
  std::unique_ptr<TKVNSchemaObjectManager> manager =
      CreateManager(database_manager_, catalog_object);
  Handles().Add(manager.get(), false);
  catalog_object->SetManagerHandle(manager->Handle());
  return manager.release();
}

TKVNSchemaObjectManager* TKVNSchemaObjectManagers::OpenObject(
    TKVNPrivilegedConfigObject* catalog_object, std::uint8_t lock_kind) {
  TKVNSchemaObjectManager* manager = GetManager(catalog_object);
  // Opened further up the same call chain: its lock is held already, and the outer call
  // alone may undo the open (releasing here would free the manager under it).
  if (manager->Opening()) return manager->Open(true);
  // A refused lock leaves the manager as it was: a kept-open object stays open and unused.
  manager->Lock(lock_kind);
  try {
    return manager->Open(true);
  } catch (...) {
    try {
      manager->Unlock(lock_kind);
      if (manager->OpenCount() == 0) ReleaseObject(catalog_object);
    } catch (...) {
      // The open's error is the one to report.
    }
    throw;
  }
}

void TKVNSchemaObjectManagers::ReleaseObject(TKVNPrivilegedConfigObject* catalog_object) {
  const std::int32_t handle = catalog_object->ManagerHandle();
  if (handle == 0) return;
  catalog_object->SetManagerHandle(0);
  TKVNHandleObjects& handles = Handles();
  if (!handles.Exists(handle)) return;
  std::unique_ptr<TKVNSchemaObjectManager> manager(
      static_cast<TKVNSchemaObjectManager*>(handles.Find(handle)));
  handles.Remove(manager.get(), false);
  manager->Release();
}

template <typename Step>
void TKVNSchemaObjectManagers::ForEachManager(Step step) {
  std::exception_ptr error;
  std::int32_t position = 0;
  TKVNSchemaObjectManager* manager = nullptr;
  while (FindNext(position, manager)) {
    try {
      step(*manager);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

void TKVNSchemaObjectManagers::CloseUnused() {
  ForEachManager([](TKVNSchemaObjectManager& manager) {
    if (manager.OpenCount() == 0) manager.Close(false, true);
  });
}

void TKVNSchemaObjectManagers::CloseAll() {
  ForEachManager([](TKVNSchemaObjectManager& manager) {
    manager.SetKeepOpen(false);
    manager.Close(false, true);
  });
}

bool TKVNSchemaObjectManagers::FindNext(std::int32_t& position,
                                        TKVNSchemaObjectManager*& manager) {
  TKVNHandleObject* object = nullptr;
  const bool found = Handles().FindNext(position, object);
  manager = static_cast<TKVNSchemaObjectManager*>(object);
  return found;
}

std::int32_t TKVNSchemaObjectManagers::Count() {
  std::int32_t count = 0;
  std::int32_t position = 0;
  TKVNSchemaObjectManager* manager = nullptr;
  while (FindNext(position, manager)) ++count;
  return count;
}

}  // namespace kvn
