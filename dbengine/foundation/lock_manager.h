// TKVNLockManager: the lock file of one owner (the configuration root or a database catalog)
// through which the sessions of every process coordinate. Nothing is ever written to the
// file; only byte ranges are locked. Bytes 0..4095 are session slots: slot n is byte n - 1,
// locked by its session for as long as the session is open. Every other range is an object's
// region for a lock type: a shared or read lock takes the session's byte of it (base + slot
// - 1), an exclusive, write or transaction lock the whole region. Locks never wait in the
// operating system: a refused lock is retried after the object's wait, up to its retry count.
// A refused write lock claims its region while it waits, so that within the process no new
// read lock is granted there until the writer has had its turn (TKVNFile::ClaimRegion); a
// session already holding a read lock goes past claims, so that no writer waits on it.
//
//   closed --Open (lock file open, slot held)--> open --Close (slot released)--> closed
//
// A read-only or internal owner locks nothing, and every call on it succeeds at once. The
// manager keeps no lock of its own: its owner's serialisation covers it.
#ifndef DBENGINE_FOUNDATION_LOCK_MANAGER_H
#define DBENGINE_FOUNDATION_LOCK_MANAGER_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/foundation/lockable_object.h"

namespace kvn {

class TKVNFileManager;
class TKVNFileStream;
class TKVNLockableObject;

class TKVNLockManager {
 public:
  TKVNLockManager(TKVNLockableObject* owner, TKVNFileManager* file_manager);
  virtual ~TKVNLockManager();
  TKVNLockManager(const TKVNLockManager&) = delete;
  TKVNLockManager& operator=(const TKVNLockManager&) = delete;

  virtual std::string GetLockFileName() const { return lock_file_name_; }
  // Where the session's slot number is kept (0: none yet).
  virtual std::int32_t GetSessionSlot() const = 0;
  virtual void SetSessionSlot(std::int32_t slot) = 0;
  virtual std::int32_t MaxSessionSlots() const { return 4096; }
  virtual void OpenLockFile();
  virtual void CloseLockFile();
  // Takes the first free slot (the last one with AllocateFromTop); 405 when all are taken.
  virtual void AllocateSessionSlot();
  virtual void ReleaseSessionSlot();
  virtual bool LockSessionSlot(std::int32_t slot);
  virtual bool UnlockSessionSlot(std::int32_t slot);
  // One byte or the whole region, with retries; false when the lock was refused R + 1 times
  // or the timeout (ms, -1 none) ran out. They never raise.
  virtual bool LockObjectShared(TKVNLockableObject& object, std::uint8_t lock_type,
                                std::int32_t timeout);
  virtual bool UnlockObjectShared(TKVNLockableObject& object, std::uint8_t lock_type);
  virtual bool LockObjectExclusive(TKVNLockableObject& object, std::uint8_t lock_type,
                                   std::int32_t timeout);
  virtual bool UnlockObjectExclusive(TKVNLockableObject& object, std::uint8_t lock_type);
  // Opens the lock file and holds the session's slot: the remembered one when it can still be
  // had, otherwise a newly allocated one.
  virtual void Open();
  virtual void Close();
  // Close and delete the lock file (not for an internal owner); errors are swallowed.
  virtual void CloseAndDelete();
  // For the destructor of a derived manager, while its session slot is still known: Close,
  // with errors swallowed. An owner whose opening failed part-way leaves its manager open.
  void CloseOnDestruction() noexcept;

  // Takes a lock of a type (1..5) on the object; true when a lock was taken now, false when
  // there was nothing to take. A refusal raises the object's error 300.
  bool LockObject(TKVNLockableObject& object, std::uint8_t lock_type, std::int32_t timeout);
  // True when LockObject would take a read lock (3) on the object now: it is not read-only
  // and holds no lock that already covers reading. Inline: every move of a cursor asks.
  bool ReadLockNeeded(const TKVNLockableObject& object) const {
    constexpr auto covering = static_cast<std::uint8_t>(
        LockHeldBit(kLockExclusive) | LockHeldBit(kLockRead) | LockHeldBit(kLockWrite) |
        LockHeldBit(kLockTransaction));
    return (object.LockHeld() & covering) == 0 && !object.GetReadOnly();
  }
  // Releases what LockObject took; a refusal raises the object's error 301.
  void UnlockObject(TKVNLockableObject& object, std::uint8_t lock_type);

  void SetLockFileName(const std::string& name);  // ignored while open
  TKVNLockableObject* Owner() const { return owner_; }
  TKVNFileManager* FileManager() const { return file_manager_; }
  TKVNFileStream* LockFile() const { return lock_file_.get(); }
  bool AllocateFromTop() const { return allocate_from_top_; }
  bool IsOpen() const { return is_open_; }

 protected:
  // True when nothing may be locked for the owner.
  bool OwnerLocksNothing() const;
  void SetAllocateFromTop(bool value) { allocate_from_top_ = value; }

 private:
  // Tries one range until it is taken or the retries or the timeout run out.
  bool LockRangeWithRetries(TKVNLockableObject& object, std::uint8_t lock_type,
                            std::int64_t offset, std::int64_t length, std::int32_t timeout);
  bool SkipsLocking(const TKVNLockableObject& object) const;
  // LockObjectShared, going past other sessions' claims when passes is set.
  bool LockObjectSharedPassingClaims(TKVNLockableObject& object, std::uint8_t lock_type,
                                     std::int32_t timeout, bool passes);

  TKVNLockableObject* owner_;      // not owned
  TKVNFileManager* file_manager_;  // not owned
  std::string lock_file_name_ = "kvn.lock";
  std::unique_ptr<TKVNFileStream> lock_file_;  // nil while closed or for an internal owner
  bool allocate_from_top_ = false;
  bool is_open_ = false;
  std::int32_t read_locks_held_ = 0;  // read locks (3) that LockObject took and that are still held
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_LOCK_MANAGER_H
