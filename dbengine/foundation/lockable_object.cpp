// Lock types, the base behaviour of lockable objects and the lock-region table.
#include "dbengine/foundation/lockable_object.h"

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"

namespace kvn {
namespace {

constexpr std::int32_t kCannotLock = 300;
constexpr std::int32_t kCannotUnlock = 301;

bool IsReadWriteType(std::uint8_t lock_type) {
  return lock_type == kLockRead || lock_type == kLockWrite;
}

// Splits the lock types by what they guard: shared and exclusive form one family, read and write
// another, and the transaction type belongs to neither, so each caller handles it by itself.
bool IsSharedExclusiveType(std::uint8_t lock_type) {
  return lock_type == kLockShared || lock_type == kLockExclusive;
}

// Builds the text in two passes: the verb is joined into the pattern first, then FormatText fills
// the %s places. The parent is named only when both its kind and its name are known, so the
// argument count must match the pattern in each branch.
[[noreturn]] void RaiseLockError(const TKVNLockableObject& object, std::int32_t code,
                                 std::string_view verb, std::uint8_t lock_type) {
  const std::string parent_kind = object.GetParentKindName();
  const std::string parent_name = object.GetParentName();
  const std::string access = LockTypeName(lock_type);
  std::string message;
  if (!parent_kind.empty() && !parent_name.empty()) {
    message = FormatText(std::string("Cannot ") + std::string(verb) +
                             " the %s %s in the %s %s for %s access",
                         {object.GetKindName(), object.GetName(), parent_kind, parent_name, access});
  } else {
    message = FormatText(std::string("Cannot ") + std::string(verb) + " the %s %s for %s access",
                         {object.GetKindName(), object.GetName(), access});
  }
  throw EKVNException(code, message);
}

}  // namespace

std::string LockTypeName(std::uint8_t lock_type) {
  static const char* const kNames[] = {"none", "shared", "exclusive",
                                       "read", "write",  "transaction"};
  // The type is the index into the table, so the order of the names must follow the lock type
  // numbers; a type past transaction gives an empty string.
  return lock_type <= kLockTransaction ? kNames[lock_type] : "";
}

// With the 3 ms wait below, 256 retries sleep about 0.8 seconds and 32768 about 98 seconds before
// a refusal, unless the caller's timeout ends it sooner.
std::int32_t TKVNLockableObject::GetLockRetries(std::uint8_t lock_type) const {
  if (IsSharedExclusiveType(lock_type)) return 256;
  if (IsReadWriteType(lock_type) || lock_type == kLockTransaction) return 32768;
  return 0;
}

std::int32_t TKVNLockableObject::GetLockWaitTime(std::uint8_t lock_type) const {
  return LockHeldBit(lock_type) != 0 ? 3 : 0;
}

// Only records the lock; the lock manager calls it after the region is taken. Bits of several
// types can be set together.
void TKVNLockableObject::SetLockHeld(std::uint8_t lock_type) {
  lock_held_ = static_cast<std::uint8_t>(lock_held_ | LockHeldBit(lock_type));
}

void TKVNLockableObject::ClearLockHeld(std::uint8_t lock_type) {
  lock_held_ = static_cast<std::uint8_t>(lock_held_ & ~LockHeldBit(lock_type));
}

void TKVNLockableObject::IncUseCount() { ++use_count_; }

// Stops at zero, so a surplus release cannot make the count negative and upset the manager's tests
// for a count of exactly 1.
void TKVNLockableObject::DecUseCount() {
  if (use_count_ > 0) --use_count_;
}

void TKVNLockableObject::RaiseCannotLock(std::uint8_t lock_type) const {
  RaiseLockError(*this, kCannotLock, "lock", lock_type);
}

void TKVNLockableObject::RaiseCannotUnlock(std::uint8_t lock_type) const {
  RaiseLockError(*this, kCannotUnlock, "unlock", lock_type);
}

TKVNLockRegion LockRegionOf(TKVNLockRegionKind kind, std::int32_t number, std::uint8_t lock_type) {
  const bool read_write = IsReadWriteType(lock_type);
  const bool transaction = lock_type == kLockTransaction;
  const bool shared_exclusive = IsSharedExclusiveType(lock_type);
  // Users, jobs, stores and modules each own a band of 4096-byte regions.
  auto numbered = [&](std::int64_t band) -> TKVNLockRegion {
    // For read, write and transaction locks the region is empty, which the lock manager treats as
    // nothing to lock.
    if (!shared_exclusive) return {};
    return {static_cast<std::int32_t>(4096 * static_cast<std::int64_t>(number) + band), 4096};
  };
  switch (kind) {
    case TKVNLockRegionKind::Configuration:
      if (read_write) return {4097, 4096};
      if (transaction) return {4096, 1};
      return {};
    // These ranges overlap Catalog's from byte 8193 on, so the two kinds stay independent only in
    // different lock files.
    case TKVNLockRegionKind::Log:
      if (read_write) return {8194, 4096};
      if (transaction) return {8193, 1};
      return {};
    case TKVNLockRegionKind::Catalog:
      if (read_write) return {8193, 4096};
      if (transaction) return {8192, 1};
      return {};
    case TKVNLockRegionKind::Database:
      if (shared_exclusive) return {4096, 4096};
      // Spans the read regions of tables 1 to 4096 (4096 * 4096 bytes), so a database write lock
      // conflicts with a read lock on any of them; the transaction range below covers their single
      // bytes likewise.
      if (read_write) return {16793601, 16777216};
      if (transaction) return {16789505, 4096};
      return {};
    case TKVNLockRegionKind::VirtualTable: {
      // Tables are numbered from 1; their transaction regions are single bytes side by side.
      const std::int64_t index = static_cast<std::int64_t>(number) - 1;
      if (shared_exclusive) return {static_cast<std::int32_t>(12289 + 4096 * index), 4096};
      if (read_write) return {static_cast<std::int32_t>(16793601 + 4096 * index), 4096};
      if (transaction) return {static_cast<std::int32_t>(16789505 + index), 1};
      return {};
    }
    case TKVNLockRegionKind::Routine:
      if (shared_exclusive) {
        return {static_cast<std::int32_t>(33570817 + 4096 * (static_cast<std::int64_t>(number) - 1)),
                4096};
      }
      return {};
    case TKVNLockRegionKind::User:
      // User 1 starts at 4096 + 8194 = 12290, and user 4096 ends at 16789505, just before job 1.
      // Higher numbers would run into the next band.
      return numbered(8194);
    case TKVNLockRegionKind::Job:
      return numbered(16785410);
    case TKVNLockRegionKind::Store:
      return numbered(33562626);
    case TKVNLockRegionKind::Module:
      return numbered(50339842);
  }
  return {};
}

}  // namespace kvn
