// Collections of the class library: an owned, ordered list of items of one class, made by
// the collection's item factory. Changes are reported through Update: for one item when only
// it changed, for the whole collection (nullptr) when items came, went or moved. Between
// BeginUpdate and EndUpdate no change is reported; the last EndUpdate reports one for the
// whole collection.
//
// Also the class registry: the classes that can be made by name (as a form reader does).
#ifndef PLATFORM_PACKS_COLLECTION_H
#define PLATFORM_PACKS_COLLECTION_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace pw {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  TCollectionItem() = default;
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  int Index() const;
  // Moves the item to another place in its collection.
  virtual void SetIndex(int value);
  int ID() const { return id_; }
  // Copies the settings of another item (nothing in the base).
  virtual void Assign(const TPersistent& source);

 protected:
  // Reports a change of this item, or of the whole collection's layout when allItems.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
 public:
  using ItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;
  explicit TCollection(ItemFactory factory);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // nullptr for an index out of range.
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  TCollectionItem* FindItemID(int id) const;
  int IndexOf(const TCollectionItem* item) const;

 protected:
  // A change outside any update: item, or nullptr for the whole collection.
  virtual void Update(TCollectionItem* item) {}
  void Changed();

 private:
  friend class TCollectionItem;
  void MoveItem(int from, int to);

  ItemFactory factory_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int updateCount_ = 0;
  int nextId_ = 0;
  bool clearing_ = false;
};

// The class registry. A class is registered with a factory that makes a default instance.
using TPersistentFactory = std::function<std::unique_ptr<TPersistent>()>;
void RegisterClass(const std::string& name, TPersistentFactory factory);
void UnRegisterClass(const std::string& name);
bool IsClassRegistered(const std::string& name);
// A new instance of a registered class; nullptr when the name is unknown.
std::unique_ptr<TPersistent> CreateRegisteredClass(const std::string& name);

}  // namespace pw

#endif  // PLATFORM_PACKS_COLLECTION_H
