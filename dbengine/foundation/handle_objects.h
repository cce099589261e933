// Numbered handle tables. Sessions, databases, cursors, statements and the other handle
// objects are registered under the lowest free number 1..capacity; a table owns what it holds
// and frees it on Clear. With lock counters each number carries a reader/writer word.
// The table itself takes no locks: its owner serialises access.
#ifndef DBENGINE_FOUNDATION_HANDLE_OBJECTS_H
#define DBENGINE_FOUNDATION_HANDLE_OBJECTS_H

#include <cstdint>
#include <vector>

#include "dbengine/foundation/bitmap.h"

namespace kvn {

class TKVNHandleObject {
 public:
  TKVNHandleObject() = default;
  virtual ~TKVNHandleObject() = default;
  TKVNHandleObject(const TKVNHandleObject&) = delete;
  TKVNHandleObject& operator=(const TKVNHandleObject&) = delete;

  // The number under which the object is registered; 0 when it isn't.
  std::int32_t Handle() const { return handle_; }
  void SetHandle(std::int32_t value) { handle_ = value; }

 private:
  std::int32_t handle_ = 0;
};

class TKVNHandleObjects {
 public:
  // capacity: at least 16, the growth step being capacity / 16.
  TKVNHandleObjects(std::int32_t capacity, bool has_locks);
  virtual ~TKVNHandleObjects();
  TKVNHandleObjects(const TKVNHandleObjects&) = delete;
  TKVNHandleObjects& operator=(const TKVNHandleObjects&) = delete;

  // Registers the object under the lowest free number and writes it into the object; with
  // lock_now its lock counter is taken for writing at once. A full table raises.
  void Add(TKVNHandleObject* object, bool lock_now);
  // Registers the object under the number it already has (it lives in another table too).
  void AddExisting(TKVNHandleObject* object);
  // Frees the object's number without freeing the object; the object keeps its number.
  void RemoveExisting(TKVNHandleObject* object);
  // Unregisters the object and sets its number to 0; true when it was registered.
  bool Remove(TKVNHandleObject* object, bool unlock);

  bool IsValidHandle(std::int32_t n) const { return n >= 1 && n <= bitmap_.Size(); }
  bool Exists(std::int32_t n) const { return IsValidHandle(n) && bitmap_.IsSet(n); }
  TKVNHandleObject* Find(std::int32_t n) const;
  // The next registered number above n (n = 0 starts); false, object none, when none is left.
  bool FindNext(std::int32_t& n, TKVNHandleObject*& object) const;

  bool LockHandle(TKVNHandleObject* object, std::uint32_t attempts, std::uint32_t sleep_ms);
  bool UnlockHandle(TKVNHandleObject* object);

  // Unregisters and frees every object.
  void Clear();

  std::int32_t Capacity() const { return bitmap_.Size(); }
  bool HasLocks() const { return has_locks_; }
  bool Clearing() const { return clearing_; }
  std::int32_t Count() const { return count_; }  // highest number ever stored + 1
  std::int32_t GrowthStep() const { return growth_step_; }
  std::int32_t AllocatedLength() const { return static_cast<std::int32_t>(objects_.size()); }

 private:
  // Stores the object under n, growing the arrays; an object still stored there is freed
  // when free_previous is set.
  void Store(std::int32_t n, TKVNHandleObject* object, bool free_previous);

  TKVNBitmap bitmap_;  // bit n set: number n in use
  bool has_locks_;
  bool clearing_ = false;
  std::vector<TKVNHandleObject*> objects_;  // indexed by number
  std::vector<std::int32_t> locks_;         // same index; only with has_locks_
  std::int32_t count_ = 0;
  std::int32_t growth_step_;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_HANDLE_OBJECTS_H
