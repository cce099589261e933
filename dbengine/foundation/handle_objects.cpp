// Handle tables: the free-handle bitmap finds the lowest free number a word at a time; the
// arrays grow by a sixteenth of the capacity.
#include "dbengine/foundation/handle_objects.h"

#include <string>

#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/engine_threads.h"
#include "dbengine/foundation/message_format.h"
#include "platform/core/exception.h"

namespace kvn {

TKVNHandleObjects::TKVNHandleObjects(std::int32_t capacity, bool has_locks)
    : has_locks_(has_locks), growth_step_(capacity / 16) {
  // The bitmap covers the whole capacity from the start, while the object and lock arrays begin
  // empty and grow in Store.
  bitmap_.SetSize(capacity);
  // Store rounds lengths up to a multiple of the step, so it must not be 0, as the division gives
  // for a capacity below 16.
  if (growth_step_ < 1) growth_step_ = 1;
}

TKVNHandleObjects::~TKVNHandleObjects() { Clear(); }

void TKVNHandleObjects::Add(TKVNHandleObject* object, bool lock_now) {
  std::int32_t n = 0;
  if (!bitmap_.FindNextClear(n))
    throw pw::Exception(FormatText("Handle objects container capacity (%s) exceeded",
                                   {std::to_string(Capacity())}));
  bitmap_.Include(n);
  Store(n, object, true);
  object->SetHandle(n);
  // One attempt without sleeping; the counter belongs to the number and may have served an earlier
  // object.
  if (lock_now && has_locks_ && !LockHandle(object, 1, 0))
    throw pw::Exception(FormatText("Cannot lock new handle object (%s)", {std::to_string(n)}));
}

void TKVNHandleObjects::AddExisting(TKVNHandleObject* object) {
  std::int32_t n = object->Handle();
  if (!IsValidHandle(n)) return;
  bitmap_.Include(n);
  // An object already stored under this number is replaced but not freed.
  Store(n, object, false);
}

void TKVNHandleObjects::RemoveExisting(TKVNHandleObject* object) {
  std::int32_t n = object->Handle();
  if (!IsValidHandle(n)) return;
  bitmap_.Exclude(n);
  if (static_cast<std::size_t>(n) < objects_.size()) objects_[n] = nullptr;
}

bool TKVNHandleObjects::Remove(TKVNHandleObject* object, bool unlock) {
  std::int32_t n = object->Handle();
  if (n == 0) return false;
  bool registered = Exists(n);
  if (registered) {
    bitmap_.Exclude(n);
    if (static_cast<std::size_t>(n) < objects_.size()) objects_[n] = nullptr;
    // The counter outlives the object, so it is released for the number's next user. This must
    // come before SetHandle(0), because UnlockHandle finds the counter through the object's
    // number.
    if (unlock && !clearing_ && has_locks_) UnlockHandle(object);
  }
  object->SetHandle(0);
  return registered;
}

TKVNHandleObject* TKVNHandleObjects::Find(std::int32_t n) const {
  if (!Exists(n) || static_cast<std::size_t>(n) >= objects_.size()) return nullptr;
  return objects_[n];
}

bool TKVNHandleObjects::FindNext(std::int32_t& n, TKVNHandleObject*& object) const {
  object = nullptr;
  std::int32_t next = n;
  // At the end n keeps its value. A true result may still come with a null object, which Clear
  // allows for.
  if (!bitmap_.FindNextSet(next)) return false;
  n = next;
  object = Find(next);
  return true;
}

// A number's lock counter exists once something was stored under it (below Count).
bool TKVNHandleObjects::LockHandle(TKVNHandleObject* object, std::uint32_t attempts,
                                   std::uint32_t sleep_ms) {
  std::int32_t n = object->Handle();
  // Store keeps the arrays at least count_ long, so this test also bounds the index into locks_.
  if (!has_locks_ || !IsValidHandle(n) || n >= count_) return false;
  return TryBeginWriteCounter(locks_[n], attempts, sleep_ms);
}

bool TKVNHandleObjects::UnlockHandle(TKVNHandleObject* object) {
  std::int32_t n = object->Handle();
  if (!has_locks_ || !IsValidHandle(n) || n >= count_) return false;
  return EndWriteCounter(locks_[n]);
}

void TKVNHandleObjects::Clear() {
  clearing_ = true;
  try {
    std::int32_t n = 0;
    TKVNHandleObject* object;
    while (FindNext(n, object)) {
      if (object == nullptr) {
        bitmap_.Exclude(n);
        continue;
      }
      // Unregistered before the delete, so a destructor that calls Remove finds the number free
      // and the loop can't meet the object again.
      RemoveExisting(object);
      // Its destructor may unregister further objects from this or other tables.
      delete object;
    }
  } catch (...) {
    clearing_ = false;
    throw;
  }
  clearing_ = false;
}

void TKVNHandleObjects::Store(std::int32_t n, TKVNHandleObject* object, bool free_previous) {
  if (n + 1 > count_) count_ = n + 1;
  if (static_cast<std::size_t>(n) >= objects_.size()) {
    // The length is n + 1 because index 0 stays unused. With capacity 1000 the step is 62: number
    // 1 allocates 62 entries, and number 62 extends them to 124.
    std::size_t length = static_cast<std::size_t>(RoundUpToMultiple(n + 1, growth_step_));
    objects_.resize(length, nullptr);
    if (has_locks_) locks_.resize(length, 0);
  }
  TKVNHandleObject* previous = objects_[n];
  objects_[n] = object;
  // Freed only after the slot holds the new object; storing the same object again frees nothing.
  if (free_previous && previous != nullptr && previous != object) delete previous;
}

}  // namespace kvn
