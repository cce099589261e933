// The lock manager: session slots, object regions with retries, and the lock-type rules of
// LockObject and UnlockObject over the objects' held-lock bits and use counts.
#include "dbengine/foundation/lock_manager.h"

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/message_format.h"

namespace kvn {
namespace {

constexpr std::int32_t kMaximumReached = 405;

bool Holds(const TKVNLockableObject& object, std::uint8_t lock_type) {
  return (object.LockHeld() & LockHeldBit(lock_type)) != 0;
}

}  // namespace

TKVNLockManager::TKVNLockManager(TKVNLockableObject* owner, TKVNFileManager* file_manager)
    : owner_(owner), file_manager_(file_manager) {}

TKVNLockManager::~TKVNLockManager() {
  // The derived manager, which knows the session slot, is gone by now, so no virtual call may
  // run here: a manager still open lets go of its lock file, and with the last holder of the
  // descriptor go its locks. Derived managers close in their own destructors.
  is_open_ = false;
  lock_file_.reset();
}

void TKVNLockManager::SetLockFileName(const std::string& name) {
  if (!is_open_) lock_file_name_ = name;
}

bool TKVNLockManager::OwnerLocksNothing() const {
  return owner_->GetReadOnly() || owner_->GetInternal();
}

bool TKVNLockManager::SkipsLocking(const TKVNLockableObject& object) const {
  return OwnerLocksNothing() || object.GetInternal() || object.GetTemporary();
}

void TKVNLockManager::OpenLockFile() {
  if (owner_->GetInternal()) return;
  const std::string name = GetLockFileName();
  if (!file_manager_->FileExists(name)) {
    try {
      lock_file_ = file_manager_->CreateFile(name, false, false, true);
      return;
    } catch (const pw::Exception&) {
      // A folder that cannot be written is used read-only, without locks. A file that exists
      // now was made by a session that was quicker: it is the one to share.
      if (!file_manager_->FileExists(name)) {
        owner_->SetReadOnly(true);
        return;
      }
    }
  }
  lock_file_ = file_manager_->OpenFile(name, false, false, true);
  if (!owner_->GetReadOnly()) owner_->SetReadOnly(lock_file_->GetReadOnly());
}

void TKVNLockManager::CloseLockFile() { lock_file_.reset(); }

void TKVNLockManager::AllocateSessionSlot() {
  const std::int32_t count = MaxSessionSlots();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t slot = allocate_from_top_ ? count - i : i + 1;
    if (LockSessionSlot(slot)) {
      SetSessionSlot(slot);
      return;
    }
  }
  throw EKVNException(kMaximumReached,
                      FormatText("The maximum number of %ss has been reached (%s)",
                                 {"session", std::to_string(count)}));
}

void TKVNLockManager::ReleaseSessionSlot() { UnlockSessionSlot(GetSessionSlot()); }

bool TKVNLockManager::LockSessionSlot(std::int32_t slot) {
  if (OwnerLocksNothing()) return true;
  if (lock_file_ == nullptr || slot < 1 || slot > MaxSessionSlots()) return false;
  return lock_file_->LockRegion(true, slot - 1, 1);
}

bool TKVNLockManager::UnlockSessionSlot(std::int32_t slot) {
  if (OwnerLocksNothing()) return true;
  if (lock_file_ == nullptr || slot < 1 || slot > MaxSessionSlots()) return false;
  return lock_file_->LockRegion(false, slot - 1, 1);
}

bool TKVNLockManager::LockRangeWithRetries(TKVNLockableObject& object, std::uint8_t lock_type,
                                           std::int64_t offset, std::int64_t length,
                                           std::int32_t timeout) {
  if (lock_file_ == nullptr) return false;
  const std::int32_t retries = object.GetLockRetries(lock_type);
  const std::int32_t wait = object.GetLockWaitTime(lock_type);
  std::int32_t refused = 0;
  std::int64_t slept = 0;
  // A refused write lock claims its region while it waits, or readers taking their bytes one
  // after another would keep it out; the claim goes with the wait, however it ends. Readers
  // hold their bytes only while they read, so the claim only makes them wait their turn.
  bool claimed = false;
  const auto finish = [&](bool taken) {
    if (claimed) lock_file_->DropClaim();
    return taken;
  };
  for (;;) {
    if (lock_file_->LockRegion(true, offset, length)) return finish(true);
    ++refused;
    if (refused > retries) return finish(false);
    if (timeout != -1 && slept >= timeout) return finish(false);
    if (lock_type == kLockWrite && !claimed) claimed = lock_file_->ClaimRegion(offset, length);
    SleepMilliseconds(static_cast<std::uint32_t>(wait));
    slept += wait;
  }
}

bool TKVNLockManager::LockObjectShared(TKVNLockableObject& object, std::uint8_t lock_type,
                                       std::int32_t timeout) {
  if (SkipsLocking(object) || object.GetLockLength(lock_type) <= 0) return true;
  const std::int64_t offset =
      static_cast<std::int64_t>(object.GetLockOffset(lock_type)) + GetSessionSlot() - 1;
  return LockRangeWithRetries(object, lock_type, offset, 1, timeout);
}

bool TKVNLockManager::LockObjectSharedPassingClaims(TKVNLockableObject& object,
                                                    std::uint8_t lock_type, std::int32_t timeout,
                                                    bool passes) {
  if (lock_file_ == nullptr || !passes) return LockObjectShared(object, lock_type, timeout);
  // Only for this lock, also when it fails by an exception.
  struct Passing {
    TKVNFileStream& file;
    explicit Passing(TKVNFileStream& f) : file(f) { file.SetPassesClaims(true); }
    ~Passing() { file.SetPassesClaims(false); }
  } passing(*lock_file_);
  return LockObjectShared(object, lock_type, timeout);
}

bool TKVNLockManager::UnlockObjectShared(TKVNLockableObject& object, std::uint8_t lock_type) {
  if (SkipsLocking(object) || object.GetLockLength(lock_type) <= 0) return true;
  if (lock_file_ == nullptr) return false;
  const std::int64_t offset =
      static_cast<std::int64_t>(object.GetLockOffset(lock_type)) + GetSessionSlot() - 1;
  return lock_file_->LockRegion(false, offset, 1);
}

bool TKVNLockManager::LockObjectExclusive(TKVNLockableObject& object, std::uint8_t lock_type,
                                          std::int32_t timeout) {
  const std::int32_t length = object.GetLockLength(lock_type);
  if (SkipsLocking(object) || length <= 0) return true;
  return LockRangeWithRetries(object, lock_type, object.GetLockOffset(lock_type), length,
                              timeout);
}

bool TKVNLockManager::UnlockObjectExclusive(TKVNLockableObject& object, std::uint8_t lock_type) {
  const std::int32_t length = object.GetLockLength(lock_type);
  if (SkipsLocking(object) || length <= 0) return true;
  if (lock_file_ == nullptr) return false;
  return lock_file_->LockRegion(false, object.GetLockOffset(lock_type), length);
}

void TKVNLockManager::Open() {
  if (is_open_) return;
  try {
    OpenLockFile();
    const std::int32_t slot = GetSessionSlot();
    // A remembered slot that another session has taken meanwhile is not shared with it.
    if (slot == 0 || !LockSessionSlot(slot)) AllocateSessionSlot();
  } catch (...) {
    CloseLockFile();
    throw;
  }
  is_open_ = true;
}

void TKVNLockManager::Close() {
  if (!is_open_) return;
  is_open_ = false;
  ReleaseSessionSlot();
  CloseLockFile();
}

void TKVNLockManager::CloseOnDestruction() noexcept {
  try {
    Close();
  } catch (...) {
    // Closing the descriptor below lets go of every lock on it whatever Close reported.
    is_open_ = false;
    lock_file_.reset();
  }
}

void TKVNLockManager::CloseAndDelete() {
  if (owner_->GetInternal()) return;
  try {
    Close();
    file_manager_->DeleteFile(GetLockFileName());
  } catch (...) {
    // Another process may still hold the file; it stays for the last one to remove.
  }
}

bool TKVNLockManager::LockObject(TKVNLockableObject& object, std::uint8_t lock_type,
                                 std::int32_t timeout) {
  switch (lock_type) {
    case kLockShared:
      if (Holds(object, kLockShared)) return false;
      if (Holds(object, kLockExclusive) || !LockObjectShared(object, lock_type, timeout))
        object.RaiseCannotLock(lock_type);
      break;
    case kLockExclusive:
      if (Holds(object, kLockShared) || Holds(object, kLockExclusive) ||
          !LockObjectExclusive(object, lock_type, timeout))
        object.RaiseCannotLock(lock_type);
      break;
    case kLockRead:
      if (!ReadLockNeeded(object)) return false;
      // A session in the middle of another read goes past waiting writers' claims: a writer
      // may be waiting for it to finish that read.
      if (!LockObjectSharedPassingClaims(object, lock_type, timeout, read_locks_held_ > 0))
        object.RaiseCannotLock(lock_type);
      ++read_locks_held_;
      break;
    case kLockWrite:
      if (object.GetReadOnly() || Holds(object, kLockExclusive) || Holds(object, kLockWrite) ||
          object.UseCount() != 1)
        return false;
      if (!LockObjectExclusive(object, lock_type, timeout)) object.RaiseCannotLock(lock_type);
      break;
    case kLockTransaction:
      if (object.GetReadOnly() || Holds(object, kLockExclusive)) return false;
      object.IncUseCount();
      if (Holds(object, kLockTransaction)) return false;
      if (!LockObjectExclusive(object, lock_type, timeout)) {
        object.DecUseCount();
        object.RaiseCannotLock(lock_type);
      }
      break;
    default:
      return false;
  }
  object.SetLockHeld(lock_type);
  return true;
}

void TKVNLockManager::UnlockObject(TKVNLockableObject& object, std::uint8_t lock_type) {
  switch (lock_type) {
    case kLockShared:
    case kLockRead:
      if (!Holds(object, lock_type)) return;
      if (lock_type == kLockRead && (object.GetReadOnly() || Holds(object, kLockExclusive)))
        return;
      if (!UnlockObjectShared(object, lock_type)) object.RaiseCannotUnlock(lock_type);
      object.ClearLockHeld(lock_type);
      if (lock_type == kLockRead && read_locks_held_ > 0) --read_locks_held_;
      return;
    case kLockExclusive:
    case kLockWrite:
      if (!Holds(object, lock_type)) return;
      if (lock_type == kLockWrite && (object.GetReadOnly() || Holds(object, kLockExclusive)))
        return;
      if (!UnlockObjectExclusive(object, lock_type)) object.RaiseCannotUnlock(lock_type);
      object.ClearLockHeld(lock_type);
      return;
    case kLockTransaction:
      if (object.GetReadOnly() || Holds(object, kLockExclusive)) return;
      if (Holds(object, kLockTransaction) && object.UseCount() == 1) {
        if (!UnlockObjectExclusive(object, lock_type)) object.RaiseCannotUnlock(lock_type);
        object.ClearLockHeld(lock_type);
      }
      object.DecUseCount();
      return;
    default:
      return;
  }
}

}  // namespace kvn
