// Ownership and free notification of components.
#include "platform/ui/component.h"

#include <algorithm>
#include <strings.h>

namespace pw {

// Keeps two kinds of link between components: ownership, held in components_ with owner_ pointing
// back, and mutual free notices, held in freeNotifies_ on both sides. Destruction tells the notice
// holders first, then deletes the owned components from the last to the first, and finally leaves
// its own owner's list. The loading and design states travel down the same ownership tree.
TComponent::TComponent(TComponent* owner) {
  if (owner) owner->Insert(this);
}

TComponent::~TComponent() {
  state_.Include(TComponentStateItem::csDestroying);
  // Everyone holding a reference hears of the end first.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    // Both sides of the pair are unlinked before the call, so the loop always shrinks and the
    // other component keeps no pointer to this one.
    freeNotifies_.pop_back();
    auto& theirs = other->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, TOperation::opRemove);
  }
  while (!components_.empty()) {
    TComponent* c = components_.back();
    delete c;  // its destructor removes it from components_
  }
  if (owner_) owner_->Remove(this);
}

void TComponent::Insert(TComponent* c) {
  components_.push_back(c);
  c->owner_ = this;
  if (IsDesigning()) c->SetDesigning(true);
}

void TComponent::Remove(TComponent* c) {
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
  c->owner_ = nullptr;
  // An owner that is itself being destroyed is not told about each component it deletes.
  if (!IsDestroying()) Notification(c, TOperation::opRemove);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  // Only directly owned components are searched, and the first match wins when names repeat.
  for (TComponent* c : components_)
    if (strcasecmp(c->name_.c_str(), name.c_str()) == 0) return c;
  return nullptr;
}

void TComponent::BeginLoading() {
  state_.Include(TComponentStateItem::csLoading);
  for (TComponent* c : components_) c->BeginLoading();
}

void TComponent::EndLoading() {
  // The size is read again on each pass, so components added by a Loaded override are reached too.
  for (std::size_t i = 0; i < components_.size(); ++i) components_[i]->EndLoading();
  Loaded();
}

void TComponent::Loaded() { state_.Exclude(TComponentStateItem::csLoading); }

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::SetDesigning(bool value) {
  if (value)
    state_.Include(TComponentStateItem::csDesigning);
  else
    state_.Exclude(TComponentStateItem::csDesigning);
  for (TComponent* c : components_) c->SetDesigning(value);
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
    freeNotifies_.push_back(other);
  auto& theirs = other->freeNotifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
  auto& theirs = other->freeNotifies_;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

}  // namespace pw
