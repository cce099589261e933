// What the lock and log managers ask of the objects they lock: the configuration root, its
// log, users, jobs, stores and modules in the configuration's lock file, and databases and
// catalogs in a database's lock file. The configuration and catalog objects implement it;
// this file also fixes where each kind's lock regions lie, which every process that shares a
// lock file must agree on.
//
// The object keeps the locks its process holds in the held-lock byte (bit 1 shared, 2
// exclusive, 4 read, 8 write, 16 transaction) and the nesting of transaction locks in the use
// count (never below 0); only the lock manager changes them.
#ifndef DBENGINE_FOUNDATION_LOCKABLE_OBJECT_H
#define DBENGINE_FOUNDATION_LOCKABLE_OBJECT_H

#include <cstdint>
#include <string>

namespace kvn {

inline constexpr std::uint8_t kLockNone = 0;
inline constexpr std::uint8_t kLockShared = 1;
inline constexpr std::uint8_t kLockExclusive = 2;
inline constexpr std::uint8_t kLockRead = 3;
inline constexpr std::uint8_t kLockWrite = 4;
inline constexpr std::uint8_t kLockTransaction = 5;

// "none", "shared", "exclusive", "read", "write", "transaction"; empty beyond type 5.
std::string LockTypeName(std::uint8_t lock_type);
// The held-lock bit of a type 1..5 (1, 2, 4, 8, 16); 0 for any other. Inline: every read of a
// table asks which locks it holds.
constexpr std::uint8_t LockHeldBit(std::uint8_t lock_type) {
  if (lock_type < kLockShared || lock_type > kLockTransaction) return 0;
  return static_cast<std::uint8_t>(1u << (lock_type - 1));
}

class TKVNLockableObject {
 public:
  TKVNLockableObject() = default;
  virtual ~TKVNLockableObject() = default;
  TKVNLockableObject(const TKVNLockableObject&) = delete;
  TKVNLockableObject& operator=(const TKVNLockableObject&) = delete;

  // What error messages call the object: its kind text ("configuration", "log", ...) and
  // name, and those of the object it lies in (empty when none).
  virtual std::string GetKindName() const = 0;
  virtual std::string GetName() const = 0;
  virtual std::string GetParentKindName() const { return {}; }
  virtual std::string GetParentName() const { return {}; }

  // ReadOnly: the object or its file may not be written. Internal: an engine work object held
  // in memory, with no file. Temporary: a temporary object. The last two are never locked.
  virtual bool GetReadOnly() const = 0;
  virtual void SetReadOnly(bool read_only) = 0;
  virtual bool GetInternal() const = 0;
  virtual bool GetTemporary() const = 0;

  // The object's region in its lock file for a lock type; 0 and 0 when it has none.
  virtual std::int32_t GetLockOffset(std::uint8_t lock_type) const { return 0; }
  virtual std::int32_t GetLockLength(std::uint8_t lock_type) const { return 0; }
  // 256 for types 1 and 2, 32768 for types 3 to 5, else 0.
  virtual std::int32_t GetLockRetries(std::uint8_t lock_type) const;
  // Milliseconds between tries: 3 for types 1 to 5, else 0.
  virtual std::int32_t GetLockWaitTime(std::uint8_t lock_type) const;

  virtual void SetLockHeld(std::uint8_t lock_type);
  virtual void ClearLockHeld(std::uint8_t lock_type);
  virtual void IncUseCount();
  virtual void DecUseCount();  // not below 0

  // 300 "Cannot lock the %s %s for %s access", or with "in the %s %s" when the object lies
  // in another; the last text is the type's name.
  [[noreturn]] virtual void RaiseCannotLock(std::uint8_t lock_type) const;
  // The same with 301 "Cannot unlock ...".
  [[noreturn]] virtual void RaiseCannotUnlock(std::uint8_t lock_type) const;

  std::uint8_t LockHeld() const { return lock_held_; }
  std::int32_t UseCount() const { return use_count_; }

 protected:
  std::uint8_t lock_held_ = 0;  // held-lock bits, one per type
  std::int32_t use_count_ = 0;  // transaction lock nesting
};

// The kinds of object that have lock regions, and where they lie.
enum class TKVNLockRegionKind {
  Configuration,  // configuration lock file
  Log,            // configuration lock file
  User,           // configuration lock file, by user number
  Job,            // configuration lock file, by job number
  Store,          // configuration lock file, by store number
  Module,         // configuration lock file, by module number
  Database,       // database lock file
  Catalog,        // database lock file
  VirtualTable,   // database lock file, by table number (from 1)
  Routine,        // database lock file, by routine number (from 1)
};

struct TKVNLockRegion {
  std::int32_t Offset = 0;
  std::int32_t Length = 0;  // 0: the kind has no region for that type
};

// The region of an object of a kind (number: the user, job, store, module, table or routine
// number) for a lock type.
TKVNLockRegion LockRegionOf(TKVNLockRegionKind kind, std::int32_t number, std::uint8_t lock_type);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_LOCKABLE_OBJECT_H
