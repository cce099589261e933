// Collections and the class registry.
#include "platform/packs/collection.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace pw {

TCollectionItem::~TCollectionItem() = default;

int TCollectionItem::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

void TCollectionItem::SetIndex(int value) {
  if (!collection_) return;
  // MoveItem clamps the target, so a value past the end moves the item to the last place. An item
  // whose place is already right reports nothing.
  const int current = Index();
  if (current >= 0 && current != value) {
    collection_->MoveItem(current, value);
    Changed(true);
  }
}

void TCollectionItem::Assign(const TPersistent&) {}

void TCollectionItem::Changed(bool allItems) {
  // Silent during an update, whose last EndUpdate reports for everything, and while the items are
  // being destroyed.
  if (collection_ && collection_->updateCount_ == 0 && !collection_->clearing_)
    collection_->Update(allItems ? nullptr : this);
}

TCollection::TCollection(ItemFactory factory) : factory_(std::move(factory)) {}

TCollection::~TCollection() {
  // Set first so that an item calling Changed from its destructor does not reach Update on a
  // half-destroyed collection.
  clearing_ = true;
  items_.clear();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int index) {
  std::unique_ptr<TCollectionItem> item = factory_();
  item->collection_ = this;
  // Ids count up from 0 and are not reused after a deletion, unlike indexes.
  item->id_ = nextId_++;
  index = std::clamp(index, 0, Count());
  TCollectionItem* raw = item.get();
  items_.insert(items_.begin() + index, std::move(item));
  Changed();
  return raw;
}

void TCollection::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  Changed();
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  // Items are destroyed in silence; EndUpdate then sends a single report, or leaves it to an outer
  // update.
  clearing_ = true;
  items_.clear();
  clearing_ = false;
  EndUpdate();
}

void TCollection::BeginUpdate() { ++updateCount_; }

void TCollection::EndUpdate() {
  // A surplus EndUpdate is ignored, so the count does not go below zero.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (const auto& item : items_)
    if (item->id_ == id) return item.get();
  return nullptr;
}

int TCollection::IndexOf(const TCollectionItem* item) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

void TCollection::MoveItem(int from, int to) {
  to = std::clamp(to, 0, Count() - 1);
  std::unique_ptr<TCollectionItem> item = std::move(items_[static_cast<std::size_t>(from)]);
  items_.erase(items_.begin() + from);
  // The target counts places after the removal: moving A, B, C, D from 0 to 2 gives B, C, A, D.
  items_.insert(items_.begin() + to, std::move(item));
}

// ---- Class registry ----

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, TPersistentFactory> classes;
};

Registry& TheRegistry() {
  // Built on first use, so classes can be registered from static initialisers in any order.
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterClass(const std::string& name, TPersistentFactory factory) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.classes[name] = std::move(factory);
}

void UnRegisterClass(const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.classes.erase(name);
}

bool IsClassRegistered(const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.classes.count(name) != 0;
}

std::unique_ptr<TPersistent> CreateRegisteredClass(const std::string& name) {
  // The factory is copied under the lock and called after its release, so it may use the registry
  // itself without a deadlock.
  TPersistentFactory factory;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(name);
    if (it == r.classes.end() || !it->second) return nullptr;
    factory = it->second;
  }
  return factory();
}

}  // namespace pw
