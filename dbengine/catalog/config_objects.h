// Lists of configuration objects. An owning list (TKVNConfigObjects) creates, frees, validates,
// saves and merge-loads its items; a selection (TKVNSelectedConfigObjects) only refers to
// objects that live in other lists and writes nothing. Invariants: the capacity is a multiple
// of 8; every item of an owning list knows its index as Position and the list as Parent;
// system items are never written; a merge-load keeps the instances of items it finds again.
#ifndef DBENGINE_CATALOG_CONFIG_OBJECTS_H
#define DBENGINE_CATALOG_CONFIG_OBJECTS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/catalog/config_object.h"

namespace kvn {

class TKVNSystemTableDefinition;

class TKVNConfigObjects : public TKVNConfigObject {
 public:
  using CompareFunction = std::function<int(const TKVNConfigObject*, const TKVNConfigObject*)>;

  explicit TKVNConfigObjects(TKVNConfig* root) : TKVNConfigObjects(root, true) {}
  ~TKVNConfigObjects() override;

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t Capacity() const { return capacity_; }
  TKVNConfigObject* Item(std::int32_t index) const {
    return items_[static_cast<std::size_t>(index)];
  }
  bool OwnsObjects() const { return owns_objects_; }
  std::int32_t InternalCounter() const { return internal_counter_; }

  // The flag on the list and on every item.
  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  bool HasName() const override { return false; }
  std::string GetParentName() const override;
  // Each passes the call to every item.
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  void DropReference(TKVNConfigObject* object) override;
  void AssignID() override {}
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  void Reset() override;
  void Renumber() override;
  // Resizes to the other list, then item by item (owning) or reference by reference.
  void Assign(const TKVNConfigObject& other) override;
  // Lists of different counts differ; then item by item (owning) or by reference.
  bool Equals(const TKVNConfigObject& other) const override;
  // int32 count of the non-system items, then their forms (owning lists only).
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  // The merge-load: items found again by id keep their instance, items missing from the
  // stream are freed (system items excepted), new ones are made (owning lists only).
  void LoadFromStream(TKVNMemoryStream& stream) override;
  // The name rule, then (owning lists) the maximum, uniqueness and every item's Validate.
  void Validate() override;
  void Prepare() override;
  void Unprepare() override;

  // A new item of the list's class; nullptr in the base.
  virtual TKVNConfigObject* CreateObject();
  // 400 for the first item that IsDuplicate of the object.
  virtual void CheckUnique(const TKVNConfigObject& object);
  virtual bool IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const;
  // 400 "The <kind> <name> already exists", naming the existing item.
  [[noreturn]] virtual void RaiseAlreadyExists(const TKVNConfigObject& object) const;
  // 401 "The <kind> <id or name> does not exist".
  [[noreturn]] virtual void RaiseNotFoundByID(std::int32_t id) const;
  [[noreturn]] virtual void RaiseNotFoundByName(const std::string& name) const;
  // 405 "The maximum number of <kind>s has been reached (<GetMaxCount>)".
  [[noreturn]] virtual void RaiseMaximumReached() const;
  virtual std::int32_t GetMaxCount() const;
  // Called at the end of every change of the list.
  virtual void Changed();
  virtual TKVNConfigObject* FindByID(std::int32_t id, bool raise) const;
  virtual TKVNConfigObject* FindByName(const std::string& name, bool raise) const;
  virtual TKVNConfigObject* FindByStoredName(const std::string& name, bool raise) const;
  virtual void Clear();
  // CreateObject with the list as Parent and the list's flags; not added.
  virtual TKVNConfigObject* NewObject();
  // Checks, names, numbers and validates the object, then appends it. A failed Add leaves
  // the list as it was (the object keeps its Parent, flags and id).
  virtual void Add(TKVNConfigObject* object);
  virtual void Insert(std::int32_t index, TKVNConfigObject* object);
  // Appends an object taken out of this list earlier and unchanged since: checked, named and
  // numbered as by Add, but not validated again.
  void Readmit(TKVNConfigObject* object);
  // 400 when another item than excluded has the name.
  virtual void CheckNameAvailable(const TKVNConfigObject* excluded, const std::string& name);
  // Takes the reference out without freeing the item.
  virtual void Delete(std::int32_t index);
  // The name of the list's information table; empty when it has none.
  virtual std::string GetSystemTableName() const;
  virtual void DefineSystemTable(TKVNSystemTableDefinition& table);

  // Delete at the object's position; the object is marked Removed and stays the caller's.
  void RemoveObject(TKVNConfigObject* object);
  // base1, base2, ...: the first that no item has as its name.
  std::string MakeUniqueName(const std::string& base) const;
  // A valid name from base and a process-wide number that no item has as its stored name.
  std::string MakeUniqueStoredName(const std::string& base) const;
  // Ascending by compare.
  void Sort(const CompareFunction& compare);
  // Owning lists free items past a smaller count or make new ones up to a larger one.
  void SetCount(std::int32_t count);
  // SetCount, marking the root modified when an owning list's count changed.
  void Resize(std::int32_t count);

 protected:
  TKVNConfigObjects(TKVNConfig* root, bool owns_objects);

  // Makes a new object the list's: its Parent and the list's System, Internal and Temporary
  // flags. Returns the object.
  TKVNConfigObject* Adopt(TKVNConfigObject* object);

 private:
  // 401's text for an id or a name.
  std::string NotFoundMessage(const std::string& key) const;
  void InsertAt(std::int32_t index, TKVNConfigObject* object);
  void Place(std::int32_t index, TKVNConfigObject* object, bool validate);
  void TakeOut(std::int32_t index);
  void RenumberPositions(std::int32_t from);
  void CheckMaxCount() const;
  void CheckAllUnique();
  void AssignItemID(TKVNConfigObject& object);
  void QuickSort(std::int32_t low, std::int32_t high, const CompareFunction& compare);
  // Refuses a stream count that cannot be there.
  void CheckStreamCount(const TKVNMemoryStream& stream, std::int32_t count) const;

  std::vector<TKVNConfigObject*> items_;
  std::int32_t capacity_ = 0;         // slots allocated, a multiple of 8
  bool owns_objects_;                 // fixed at construction
  std::int32_t internal_counter_ = 0; // ids of internal items
};

// References to objects of other lists: dependents and the reference lists of catalog objects.
class TKVNSelectedConfigObjects : public TKVNConfigObjects {
 public:
  explicit TKVNSelectedConfigObjects(TKVNConfig* root) : TKVNConfigObjects(root, false) {}

  // Every item with the object's id makes the selection's Parent a dependent of the object.
  void RegisterReference(TKVNConfigObject* object) override;
  // The first item with the object's id takes the new id; then the selection is resorted.
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  void UpdateReferenceName(TKVNConfigObject*, const std::string&) override {}
  void DropReference(TKVNConfigObject*) override {}

  void SortByID();
  // Of items with equal ids, keeps the first.
  void RemoveDuplicates();
};

// Ascending by ID.
int CompareObjectIDs(const TKVNConfigObject* a, const TKVNConfigObject* b);

// The smallest n >= 1 that no item of the list has as its number (lock, table or module
// numbers): the scan restarts whenever an item holds the candidate.
template <typename Item, std::int32_t (Item::*NumberOf)() const>
std::int32_t FirstFreeNumber(const TKVNConfigObjects& list) {
  std::int32_t number = 1;
  for (std::int32_t i = 0; i < list.Count();) {
    if ((static_cast<const Item*>(list.Item(i))->*NumberOf)() == number) {
      ++number;
      i = 0;
    } else {
      ++i;
    }
  }
  return number;
}

// The "Dependencies" information table.
class TKVNDependencies : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetSystemTableName() const override { return "Dependencies"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_CONFIG_OBJECTS_H
