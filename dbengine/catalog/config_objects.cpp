// Owning lists and selections of configuration objects: adding with its checks, finding,
// deleting, the list stream form and its merge-load, sorting and generated names; and the
// common definition of the lists' information tables.
#include "dbengine/catalog/config_objects.h"

#include <stdexcept>

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/foundation/text_conversions.h"

namespace kvn {
namespace {

// Error codes carried by the EKVNException that the Raise methods below throw.
constexpr std::int32_t kAlreadyExists = 400;
constexpr std::int32_t kNotFound = 401;
constexpr std::int32_t kMaximumReached = 405;
// Slots are reserved in steps of eight, so a list that needs room for 9 items gets a capacity of
// 16.
constexpr std::int32_t kCapacityStep = 8;
// The smallest stream form of an item: an int32 id and the hidden and read-only flags.
constexpr std::int32_t kSmallestItemForm = 6;

}  // namespace

// owns_objects splits the class in two. An owning list makes, numbers, stores and deletes its
// items, while a selection only points at objects that belong elsewhere and leaves their parent,
// position and lifetime alone.
TKVNConfigObjects::TKVNConfigObjects(TKVNConfig* root, bool owns_objects)
    : TKVNConfigObject(root), owns_objects_(owns_objects) {}

// Items go from last to first. A selection returns early, because its items are still held by
// their owning lists.
TKVNConfigObjects::~TKVNConfigObjects() {
  if (!owns_objects_) return;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) delete *it;
}

// Reaches only the items present now; later ones get the flag from Adopt or Place.
void TKVNConfigObjects::SetSystem(bool flag) {
  TKVNConfigObject::SetSystem(flag);
  for (TKVNConfigObject* item : items_) item->SetSystem(flag);
}

void TKVNConfigObjects::SetInternal(bool flag) {
  TKVNConfigObject::SetInternal(flag);
  for (TKVNConfigObject* item : items_) item->SetInternal(flag);
}

void TKVNConfigObjects::SetTemporary(bool flag) {
  TKVNConfigObject::SetTemporary(flag);
  for (TKVNConfigObject* item : items_) item->SetTemporary(flag);
}

std::string TKVNConfigObjects::GetParentName() const {
  if (Parent() != nullptr) return Parent()->GetName();
  return TKVNConfigObject::GetParentName();
}

// The reference operations walk by index: an item may change the list it is told about.
void TKVNConfigObjects::RegisterReference(TKVNConfigObject* object) {
  // Count() is read again on each pass, so the walk stays within bounds when an item shortens or
  // lengthens the list.
  for (std::int32_t i = 0; i < Count(); ++i) Item(i)->RegisterReference(object);
}

void TKVNConfigObjects::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  for (std::int32_t i = 0; i < Count(); ++i) Item(i)->UpdateReferenceID(object, new_id);
}

void TKVNConfigObjects::UpdateReferenceName(TKVNConfigObject* object,
                                            const std::string& new_name) {
  for (std::int32_t i = 0; i < Count(); ++i) Item(i)->UpdateReferenceName(object, new_name);
}

void TKVNConfigObjects::DropReference(TKVNConfigObject* object) {
  for (std::int32_t i = 0; i < Count(); ++i) Item(i)->DropReference(object);
}

std::int64_t TKVNConfigObjects::MemorySize() const {
  // The base reports its own size, so only the bytes this class adds to it are counted here.
  std::int64_t size = TKVNConfigObject::MemorySize() +
                      static_cast<std::int64_t>(sizeof(TKVNConfigObjects) -
                                                sizeof(TKVNConfigObject));
  if (owns_objects_) {
    // Counts 4 bytes for each reserved slot, used or not, whatever the pointer size of the
    // platform: a capacity of 16 adds 64.
    size += 4 * static_cast<std::int64_t>(capacity_);
    for (const TKVNConfigObject* item : items_) size += item->MemorySize();
  }
  return size;
}

std::int32_t TKVNConfigObjects::CountObjects() const {
  if (!owns_objects_) return TKVNConfigObject::CountObjects();
  // One for the list, one for each direct item, plus what each item reports itself: three items
  // that each report 0 give 4.
  std::int32_t count = 1 + Count();
  for (const TKVNConfigObject* item : items_) count += item->CountObjects();
  return count;
}

void TKVNConfigObjects::Reset() {
  TKVNConfigObject::Reset();
  for (TKVNConfigObject* item : items_) item->Reset();
}

// The list's own id is left alone. The walk is by index because an item that takes a new id also
// tells the objects that refer to it.
void TKVNConfigObjects::Renumber() {
  if (!owns_objects_) return;
  for (std::int32_t i = 0; i < Count(); ++i) Item(i)->Renumber();
}

// Items are matched by place, not by id: Resize first makes or deletes items until the counts
// agree, then each one is overwritten. A selection copies the pointers, so both lists then share
// the same objects. An object that is not a list is ignored.
void TKVNConfigObjects::Assign(const TKVNConfigObject& other) {
  const auto* list = dynamic_cast<const TKVNConfigObjects*>(&other);
  if (list == nullptr) return;
  Resize(list->Count());
  for (std::int32_t i = 0; i < Count(); ++i) {
    if (owns_objects_)
      Item(i)->Assign(*list->Item(i));
    else
      items_[static_cast<std::size_t>(i)] = list->Item(i);
  }
  Changed();
}

// Order counts: the same items in another sequence are not equal. Owned items are compared by
// content, selected ones by identity.
bool TKVNConfigObjects::Equals(const TKVNConfigObject& other) const {
  const auto* list = dynamic_cast<const TKVNConfigObjects*>(&other);
  if (list == nullptr || list->Count() != Count()) return false;
  for (std::int32_t i = 0; i < Count(); ++i) {
    const bool same = owns_objects_ ? Item(i)->Equals(*list->Item(i)) : Item(i) == list->Item(i);
    if (!same) return false;
  }
  return true;
}

void TKVNConfigObjects::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  if (!owns_objects_) return;
  // The count must leave out the same system items as the loop below, since the reader takes
  // exactly that many items from the stream. An empty result still writes its zero.
  std::int32_t stored = 0;
  for (const TKVNConfigObject* item : items_)
    if (!item->System()) ++stored;
  stream.WriteInt32(stored);
  if (stored == 0) return;
  for (TKVNConfigObject* item : items_)
    if (!item->System()) item->SaveToStream(stream, structure_only);
}

void TKVNConfigObjects::CheckStreamCount(const TKVNMemoryStream& stream,
                                         std::int32_t count) const {
  // Rejects a damaged count before any object is made for it. With 60 bytes left at most 10 items
  // can follow, so 11 raises the error, as does a negative count. Dividing the remainder, instead
  // of multiplying the count, cannot overflow.
  if (count >= 0 && count <= stream.GetRemaining() / kSmallestItemForm) return;
  const TKVNConfigObject* reporter = Parent() != nullptr ? Parent() : this;
  reporter->RaiseMetadataError("The stream data is truncated or invalid", 0, 0);
}

// An empty list is simply filled. Otherwise the stream is merged into the list: an item whose id
// is in the stream is reloaded in place, so pointers to it stay valid, new ids get new objects,
// and stored items that the stream lacks are deleted.
void TKVNConfigObjects::LoadFromStream(TKVNMemoryStream& stream) {
  if (!owns_objects_) return;
  const std::int32_t stream_count = stream.ReadInt32();
  CheckStreamCount(stream, stream_count);
  if (stream_count > 0 && Count() == 0) {
    // SetCount rather than Resize, as filling the list from its stored form is not a change to it.
    SetCount(stream_count);
    for (std::int32_t i = 0; i < stream_count; ++i) {
      Item(i)->LoadFromStream(stream);
      Item(i)->SetPosition(i);
    }
    Changed();
    return;
  }
  std::int32_t first_stored = 0;  // system items stand first and are not in the stream
  for (std::int32_t i = 0; i < Count(); ++i) {
    // Loaded serves as the mark of the merge: cleared here, set by each item's LoadFromStream, and
    // read by the removal loop below.
    Item(i)->SetLoaded(false);
    if (Item(i)->System()) first_stored = i + 1;
  }
  // Before each pass, the places from first_stored up to target hold the items already read, in
  // stream order. With items 1 (system), 5, 7, 9 and a stream of 9, 5, the list becomes 1, 9, 5,
  // 7, and then 7 is removed as not loaded.
  for (std::int32_t j = 0; j < stream_count; ++j) {
    const std::int32_t target = first_stored + j;
    // Only peeks, because the item's own LoadFromStream reads the id again.
    const std::int32_t id = PeekObjectID(stream);
    TKVNConfigObject* object = nullptr;
    // Starts at target so that an item already placed by this load is not taken a second time.
    for (std::int32_t k = target; k < Count(); ++k) {
      if (Item(k)->ID() == id) {
        object = Item(k);
        TakeOut(k);
        break;
      }
    }
    if (object == nullptr) object = NewObject();
    if (object == nullptr) throw std::logic_error("the list makes no objects");
    object->SetPosition(target);
    // Inserting before loading keeps the object owned by the list if the load throws. The target
    // is never past the end, since each earlier pass left one more item in front of it.
    InsertAt(target, object);
    object->LoadFromStream(stream);
  }
  // Runs backwards so that taking an item out does not shift those still to be visited. System
  // items are never in the stream, so they are spared by their flag and not by Loaded.
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    TKVNConfigObject* object = Item(i);
    if (object->Loaded() || object->System()) continue;
    // The hook runs while the object is still alive and in the list.
    if (Root() != nullptr && Root()->OnObjectRemoved) Root()->OnObjectRemoved(object);
    TakeOut(i);
    delete object;
  }
  RenumberPositions(0);
  Changed();
}

void TKVNConfigObjects::Validate() {
  TKVNConfigObject::Validate();
  if (!owns_objects_) return;
  // A list that is exactly full is valid here, whereas CheckMaxCount refuses at the same count
  // because it needs room for one more.
  if (Count() > GetMaxCount()) RaiseMaximumReached();
  // Items made by SetCount or read from a stream have not passed CheckUnique, so all pairs are
  // compared here.
  CheckAllUnique();
  for (TKVNConfigObject* item : items_) item->Validate();
}

void TKVNConfigObjects::Prepare() {
  for (TKVNConfigObject* item : items_) item->Prepare();
}

void TKVNConfigObjects::Unprepare() {
  for (TKVNConfigObject* item : items_) item->Unprepare();
}

// A list that makes its own items has to override this. With the default, NewObject returns
// nullptr, and growing an owning list or merging a new item throws std::logic_error.
TKVNConfigObject* TKVNConfigObjects::CreateObject() { return nullptr; }

// The object must not be in the list yet, or it would be found to duplicate itself.
void TKVNConfigObjects::CheckUnique(const TKVNConfigObject& object) {
  for (const TKVNConfigObject* item : items_)
    if (IsDuplicate(object, *item)) RaiseAlreadyExists(*item);
}

bool TKVNConfigObjects::IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const {
  return EqualsIgnoreCase(a.GetName(), b.GetName());
}

void TKVNConfigObjects::RaiseAlreadyExists(const TKVNConfigObject& object) const {
  throw EKVNException(kAlreadyExists,
                      ObjectMessage("The %s %s already exists in the %s %s",
                                    "The %s %s already exists",
                                    {object.GetKindName(), object.GetName()}, {}));
}

std::string TKVNConfigObjects::NotFoundMessage(const std::string& key) const {
  // The kind comes from the list, as there is no item to ask.
  return ObjectMessage("The %s %s does not exist in the %s %s", "The %s %s does not exist",
                       {GetKindName(), key}, {});
}

void TKVNConfigObjects::RaiseNotFoundByID(std::int32_t id) const {
  throw EKVNException(kNotFound, NotFoundMessage(IntToText(id)));
}

void TKVNConfigObjects::RaiseNotFoundByName(const std::string& name) const {
  throw EKVNException(kNotFound, NotFoundMessage(name));
}

void TKVNConfigObjects::RaiseMaximumReached() const {
  // The "s" after the first placeholder forms the plural, so "user" reads "users". The limit is
  // passed in the tail because the long form names the parent before it.
  throw EKVNException(
      kMaximumReached,
      ObjectMessage("The maximum number of %ss in the %s %s has been reached (%s)",
                    "The maximum number of %ss has been reached (%s)", {GetKindName()},
                    {IntToText(GetMaxCount())}));
}

std::int32_t TKVNConfigObjects::GetMaxCount() const { return kMaxCounter; }

// Does nothing here. It is called after the list's contents have changed, once items and positions
// are settled; Sort, SetCount and Resize do not call it.
void TKVNConfigObjects::Changed() {}

// The first match wins. With raise set, a miss throws 401 instead of returning nullptr.
TKVNConfigObject* TKVNConfigObjects::FindByID(std::int32_t id, bool raise) const {
  for (TKVNConfigObject* item : items_)
    if (item->ID() == id) return item;
  if (raise) RaiseNotFoundByID(id);
  return nullptr;
}

TKVNConfigObject* TKVNConfigObjects::FindByName(const std::string& name, bool raise) const {
  for (TKVNConfigObject* item : items_)
    if (item->MatchesName(name)) return item;
  if (raise) RaiseNotFoundByName(name);
  return nullptr;
}

// Looks at the name last read from a stream or set by SetStoredName, which can differ from the
// current name that FindByName matches.
TKVNConfigObject* TKVNConfigObjects::FindByStoredName(const std::string& name,
                                                      bool raise) const {
  for (TKVNConfigObject* item : items_)
    if (EqualsIgnoreCase(item->StoredName(), name)) return item;
  if (raise) RaiseNotFoundByName(name);
  return nullptr;
}

void TKVNConfigObjects::Clear() {
  if (owns_objects_) {
    // The items are moved out first, so the list is already empty while their destructors run.
    std::vector<TKVNConfigObject*> doomed;
    doomed.swap(items_);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) delete *it;
    SetModified(true);
  } else {
    items_.clear();
  }
  Changed();
}

TKVNConfigObject* TKVNConfigObjects::NewObject() { return Adopt(CreateObject()); }

// Sets the parent and copies all three flags from the list, clearing those the list lacks. It does
// not insert the object, so the caller still has to do that.
TKVNConfigObject* TKVNConfigObjects::Adopt(TKVNConfigObject* object) {
  if (object == nullptr) return nullptr;
  object->SetParent(this);
  object->SetSystem(System());
  object->SetInternal(Internal());
  object->SetTemporary(Temporary());
  return object;
}

void TKVNConfigObjects::Add(TKVNConfigObject* object) { Insert(Count(), object); }

void TKVNConfigObjects::Insert(std::int32_t index, TKVNConfigObject* object) {
  Place(index, object, true);
}

// Puts an object back at the end without running its Validate; the limit and duplicate checks
// still apply.
void TKVNConfigObjects::Readmit(TKVNConfigObject* object) { Place(Count(), object, false); }

// Every check that can refuse the object comes before InsertAt, so after an exception the list
// does not hold it and the caller still has to free it. An index out of range means the end.
void TKVNConfigObjects::Place(std::int32_t index, TKVNConfigObject* object, bool validate) {
  if (index < 0 || index > Count()) index = Count();
  if (!owns_objects_) {
    InsertAt(index, object);
    Changed();
    return;
  }
  CheckMaxCount();
  CheckUnique(*object);
  object->SetParent(this);
  // Unlike Adopt, this only raises flags: a system object added to an ordinary list stays a system
  // object.
  if (System() && !object->System()) object->SetSystem(true);
  if (Internal() && !object->Internal()) object->SetInternal(true);
  // Must follow the Internal flag, which decides where the id comes from.
  AssignItemID(*object);
  if (validate) object->Validate();
  object->SetPosition(index);
  InsertAt(index, object);
  // The items behind the new one have moved up by one; when appending there are none.
  RenumberPositions(index + 1);
  if (!object->System() && !object->Internal()) SetModified(true);
  Changed();
}

// The excluded object is the one being renamed, so changing only the case of its own name,
// "orders" to "Orders", is allowed.
void TKVNConfigObjects::CheckNameAvailable(const TKVNConfigObject* excluded,
                                           const std::string& name) {
  if (!owns_objects_) return;
  for (const TKVNConfigObject* item : items_)
    if (item != excluded && EqualsIgnoreCase(item->GetName(), name)) RaiseAlreadyExists(*item);
}

// Takes the item out but does not free it, even from an owning list: the caller becomes
// responsible for it. A selection leaves positions alone, as they describe the place in the owning
// list.
void TKVNConfigObjects::Delete(std::int32_t index) {
  if (index < 0 || index >= Count()) return;
  TakeOut(index);
  if (owns_objects_) {
    RenumberPositions(index);
    SetModified(true);
  }
  Changed();
}

std::string TKVNConfigObjects::GetSystemTableName() const { return {}; }

void TKVNConfigObjects::DefineSystemTable(TKVNSystemTableDefinition&) {}

void TKVNConfigObjects::RemoveObject(TKVNConfigObject* object) {
  // The stored position is tried first and trusted only if the object really stands there. In a
  // selection it refers to another list, so the search is the usual way.
  std::int32_t index = object->Position();
  if (index < 0 || index >= Count() || Item(index) != object) {
    index = -1;
    for (std::int32_t i = 0; i < Count(); ++i)
      if (Item(i) == object) index = i;
  }
  if (index < 0) return;
  Delete(index);
  // Valid after Delete because that does not free the object. An object that was not found keeps
  // its flag unchanged.
  object->SetRemoved(true);
}

// Counts up from 1 for the first free name: with Column1 and Column2 taken, "Column" gives
// Column3. If no number is free, the bare base is returned.
std::string TKVNConfigObjects::MakeUniqueName(const std::string& base) const {
  for (std::int32_t n = 1; n < kMaxCounter; ++n) {
    std::string name = base + IntToText(n);
    if (FindByName(name, false) == nullptr) return name;
  }
  return base;
}

std::string TKVNConfigObjects::MakeUniqueStoredName(const std::string& base) const {
  for (;;) {
    // The name is made valid before the lookup, so the name tested is the one returned. Each pass
    // draws a new number from the process-wide counter, so the results need not be consecutive.
    std::string name = MakeValidName(base + IntToText(NextGlobalNumber()));
    if (FindByStoredName(name, false) == nullptr) return name;
  }
}

void TKVNConfigObjects::Sort(const CompareFunction& compare) {
  if (Count() > 1) QuickSort(0, Count() - 1, compare);
  // Only the owning list may rewrite positions, so sorting a selection leaves its items' positions
  // as they were.
  if (owns_objects_) RenumberPositions(0);
}

// Sorts the slots from low to high, both included, by partitioning around the middle item. Items
// that compare equal may change their relative order.
void TKVNConfigObjects::QuickSort(std::int32_t low, std::int32_t high,
                                  const CompareFunction& compare) {
  while (low < high) {
    std::int32_t i = low;
    std::int32_t j = high;
    // The pivot is kept as a pointer, so it stays the same object when swaps move it to another
    // slot.
    TKVNConfigObject* pivot = Item(low + (high - low) / 2);
    while (i <= j) {
      while (compare(Item(i), pivot) < 0) ++i;
      while (compare(Item(j), pivot) > 0) --j;
      // Equality is included so that i and j still move past each other when they meet; otherwise
      // the loop would not end.
      if (i <= j) {
        std::swap(items_[static_cast<std::size_t>(i)], items_[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    }
    // The smaller side recursively, the larger one by the loop: the depth stays logarithmic.
    if (j - low < high - i) {
      QuickSort(low, j, compare);
      low = i;
    } else {
      QuickSort(i, high, compare);
      high = j;
    }
  }
}

// Sets the length without marking anything modified or assigning ids. A grown selection gets
// nullptr slots that the caller must fill, as Assign does; an owning list makes real items and
// deletes surplus ones from the end.
void TKVNConfigObjects::SetCount(std::int32_t count) {
  if (count < 0) count = 0;
  if (!owns_objects_) {
    if (count > capacity_) capacity_ = RoundUpToMultiple(count, kCapacityStep);
    items_.resize(static_cast<std::size_t>(count), nullptr);
    return;
  }
  while (Count() > count) {
    TKVNConfigObject* doomed = items_.back();
    // Removed from the list before it is deleted, so the list never holds a pointer to a freed
    // item.
    items_.pop_back();
    delete doomed;
  }
  while (Count() < count) {
    TKVNConfigObject* object = NewObject();
    if (object == nullptr) throw std::logic_error("the list makes no objects");
    object->SetPosition(Count());
    InsertAt(Count(), object);
  }
}

// SetCount for a real change: marks the list modified, but only if the count differs afterwards.
void TKVNConfigObjects::Resize(std::int32_t count) {
  const std::int32_t before = Count();
  SetCount(count);
  if (owns_objects_ && Count() != before) SetModified(true);
}

// The index must lie in 0..Count(). No checks, positions or notifications happen here; callers see
// to those.
void TKVNConfigObjects::InsertAt(std::int32_t index, TKVNConfigObject* object) {
  if (Count() + 1 > capacity_) {
    capacity_ = RoundUpToMultiple(Count() + 1, kCapacityStep);
    items_.reserve(static_cast<std::size_t>(capacity_));
  }
  items_.insert(items_.begin() + index, object);
}

// Neither frees the object nor closes the gap in positions, which is left to the callers.
void TKVNConfigObjects::TakeOut(std::int32_t index) { items_.erase(items_.begin() + index); }

void TKVNConfigObjects::RenumberPositions(std::int32_t from) {
  for (std::int32_t i = from; i < Count(); ++i) Item(i)->SetPosition(i);
}

void TKVNConfigObjects::CheckMaxCount() const {
  if (Count() >= GetMaxCount()) RaiseMaximumReached();
}

// Compares each pair once, 6 comparisons for 4 items, and reports the later item of the first
// duplicate pair.
void TKVNConfigObjects::CheckAllUnique() {
  for (std::int32_t i = 0; i < Count(); ++i)
    for (std::int32_t j = i + 1; j < Count(); ++j)
      if (IsDuplicate(*Item(i), *Item(j))) RaiseAlreadyExists(*Item(j));
}

void TKVNConfigObjects::AssignItemID(TKVNConfigObject& object) {
  // Internal objects draw from the list's own counter instead of using up the root's ids, and keep
  // an id they already have.
  if (!object.Internal())
    object.AssignID();
  else if (object.ID() == 0)
    object.SetID(IncWrap(internal_counter_, 1));
}

void TKVNSelectedConfigObjects::RegisterReference(TKVNConfigObject* object) {
  // The dependent is the object this selection belongs to, not the selection itself, so without a
  // parent there is nothing to register.
  if (Parent() == nullptr) return;
  for (std::int32_t i = 0; i < Count(); ++i)
    if (Item(i)->ID() == object->ID()) object->GetDependents()->Add(Parent());
}

void TKVNSelectedConfigObjects::UpdateReferenceID(TKVNConfigObject* object,
                                                  std::int32_t new_id) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    if (Item(i)->ID() == object->ID()) {
      Item(i)->SetID(new_id);
      break;
    }
  }
  // A new id can change the item's place: with 2, 5, 9 and 5 becoming 12, the order must be 2, 9,
  // 12.
  SortByID();
}

void TKVNSelectedConfigObjects::SortByID() { Sort(CompareObjectIDs); }

// Compares neighbours only, so the selection must be sorted by id first. Going backwards keeps the
// first of each run: 4, 4, 7 becomes 4, 7.
void TKVNSelectedConfigObjects::RemoveDuplicates() {
  for (std::int32_t i = Count() - 1; i > 0; --i)
    if (Item(i)->ID() == Item(i - 1)->ID()) Delete(i);
}

// Compares instead of subtracting, as the difference of two int32 ids can overflow.
int CompareObjectIDs(const TKVNConfigObject* a, const TKVNConfigObject* b) {
  if (a->ID() < b->ID()) return -1;
  return a->ID() > b->ID() ? 1 : 0;
}

void TKVNDependencies::DefineSystemTable(TKVNSystemTableDefinition& table) {
  // The name columns hold 40 characters, the same as kMaxObjectNameLength, and every column gets
  // its own index.
  DefineInformationTable(
      table,
      {InfoVarChar("ParentName", 40, true), InfoVarChar("ParentType", 15, true),
       InfoVarChar("Name", 40, true), InfoVarChar("Type", 15, true),
       InfoVarChar("DependentParentName", 40, true),
       InfoVarChar("DependentParentType", 15, true), InfoVarChar("DependentName", 40, true),
       InfoVarChar("DependentType", 40, true)},
      {"ParentName", "ParentType", "Name", "Type", "DependentParentName", "DependentParentType",
       "DependentName", "DependentType"});
}

// ---- information tables

TKVNInformationColumn InfoVarChar(const char* name, std::int32_t length, bool case_insensitive) {
  // The fields are positional: name, type, subtype, length, scale, case-insensitive. Length and
  // scale are both integers, so swapping them would still compile.
  return {name, kTypeCharacter, kSubTypeVarying, length, 0, case_insensitive};
}

TKVNInformationColumn InfoClob(const char* name) {
  return {name, kTypeLargeObject, kSubTypeClob, 0, 0, false};
}

TKVNInformationColumn InfoTimestamp(const char* name) {
  return {name, kTypeTimestamp, 0, 0, 0, false};
}

void DefineObjectPrivilegesTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoVarChar("Privilege", 15, true),
                          InfoVarChar("GrantedTo", 40, true), InfoVarChar("GrantedBy", 40, true)},
                         {"Name", "GrantedTo"});
}

TKVNInformationColumn InfoDate(const char* name) { return {name, kTypeDate, 0, 0, 0, false}; }

TKVNInformationColumn InfoTime(const char* name) { return {name, kTypeTime, 0, 0, 0, false}; }

TKVNInformationColumn InfoInteger(const char* name) { return {name, kTypeInteger, 0, 0, 0, false}; }

TKVNInformationColumn InfoBigInt(const char* name) { return {name, kTypeBigInt, 0, 0, 0, false}; }

TKVNInformationColumn InfoBoolean(const char* name) { return {name, kTypeBoolean, 0, 0, 0, false}; }

TKVNInformationColumn InfoDecimal(const char* name, std::int32_t scale) {
  return {name, kTypeDecimal, 0, 0, scale, false};
}

void DefineInformationTable(TKVNSystemTableDefinition& table,
                            std::initializer_list<TKVNInformationColumn> columns,
                            std::initializer_list<const char*> indexed_columns) {
  table.SetStorage(64, 4096, 8192, 4096);
  for (const TKVNInformationColumn& column : columns) {
    // Case-insensitive columns compare names as the lists do, so a lookup finds an object however
    // its name is typed.
    table.AddColumn(column.Name, column.DataType, column.SubType, column.Length, column.Scale,
                    column.CaseInsensitive ? kCollationCaseInsensitive : kCollationBinary);
  }
  // Runs after all columns are added, because each index refers to one of them. Every index covers
  // a single column and takes that column's name.
  for (const char* column : indexed_columns) table.AddIndex(column, kIndexTypeNormal, {column});
}

}  // namespace kvn
