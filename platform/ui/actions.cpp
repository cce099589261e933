// Actions and action lists: membership kept on both sides so that neither outlives the other.
#include "platform/ui/actions.h"

#include <algorithm>

namespace pw {

TCustomAction::TCustomAction(TComponent* owner) : TComponent(owner) {}

// Without this the list would keep a pointer to a freed action.
TCustomAction::~TCustomAction() { SetActionList(nullptr); }

// Leaves the old list before joining the new one, so an action stands in at most one list, and
// there once.
void TCustomAction::SetActionList(TActionList* list) {
  if (list == list_) return;
  if (list_ != nullptr) {
    auto& actions = list_->actions_;
    actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
  }
  list_ = list;
  if (list_ != nullptr) list_->actions_.push_back(this);
}

bool TCustomAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TCustomAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

TActionList::TActionList(TComponent* owner) : TComponent(owner) {}

TActionList::~TActionList() {
  // Clears the pointers directly: SetActionList(nullptr) would erase from actions_ while this loop
  // walks it.
  for (TCustomAction* action : actions_) action->list_ = nullptr;
}

}  // namespace pw
