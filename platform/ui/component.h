// The component model: TObject at the root, TPersistent for objects that a form resource sets
// through properties, and TComponent with owners. An owner frees what it owns when it is
// freed; a component freed earlier leaves its owner's list first. Components that asked for
// it (FreeNotification) hear of each other's end through Notification(opRemove), so that no
// reference outlives its target.
#ifndef PLATFORM_UI_COMPONENT_H
#define PLATFORM_UI_COMPONENT_H

#include <functional>
#include <string>
#include <vector>

#include "platform/core/enum_set.h"

namespace pw {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TPersistent : public TObject {};

enum class TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateItem>;
enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_[static_cast<std::size_t>(index)]; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  // An owned component by name (case-insensitive); nullptr when none.
  TComponent* FindComponent(const std::string& name) const;

  TComponentState ComponentState() const { return state_; }
  bool IsDesigning() const { return state_.Contains(TComponentStateItem::csDesigning); }
  bool IsLoading() const { return state_.Contains(TComponentStateItem::csLoading); }
  bool IsDestroying() const { return state_.Contains(TComponentStateItem::csDestroying); }

  // What a form reader does once it has set every property: Loaded for each owned
  // component (depth first), then for this one. Forms built in code call it last.
  void EndLoading();
  // Marks the component as read from a resource until EndLoading.
  void BeginLoading();

  // Asks to hear (Notification opRemove) when other is freed, and the other way round.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  int Tag = 0;

 protected:
  // Runs once all properties are set; clears the loading state.
  virtual void Loaded();
  virtual void Notification(TComponent* component, TOperation operation);
  void SetDesigning(bool value);

 private:
  void Insert(TComponent* c);
  void Remove(TComponent* c);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::string name_;
  TComponentState state_;
};

}  // namespace pw

#endif  // PLATFORM_UI_COMPONENT_H
