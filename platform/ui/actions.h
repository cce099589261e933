// Actions: named commands that menus, buttons and toolbars share, each with an enabled and a
// checked state and a keyboard shortcut, collected in action lists. An action's Update lets
// its owner recompute the states; Execute runs the command. An action leaves its list when it
// is freed, and a list forgets its actions when it goes first.
#ifndef PLATFORM_UI_ACTIONS_H
#define PLATFORM_UI_ACTIONS_H

#include <cstdint>
#include <vector>

#include "platform/ui/component.h"

namespace pw {

// A key code in the low byte and the shift keys above it (0x2000 Shift, 0x4000 Ctrl,
// 0x8000 Alt); 0 is no shortcut.
using TShortCut = std::uint16_t;
constexpr TShortCut scNone = 0;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;

class TActionList;

class TCustomAction : public TComponent {
 public:
  explicit TCustomAction(TComponent* owner);
  ~TCustomAction() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  bool Checked() const { return checked_; }
  void SetChecked(bool value) { checked_ = value; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut value) { shortCut_ = value; }
  TActionList* ActionList() const { return list_; }
  void SetActionList(TActionList* list);

  // Fires OnExecute; false when nobody handled the action.
  virtual bool Execute();
  // Fires OnUpdate; false when nobody handled it.
  virtual bool Update();

  TNotifyEvent OnExecute, OnUpdate;

 private:
  friend class TActionList;
  bool enabled_ = true;
  bool checked_ = false;
  TShortCut shortCut_ = scNone;
  TActionList* list_ = nullptr;  // not owned
};

class TActionList : public TComponent {
 public:
  explicit TActionList(TComponent* owner);
  ~TActionList() override;

  int ActionCount() const { return static_cast<int>(actions_.size()); }
  TCustomAction* Actions(int index) const { return actions_[static_cast<std::size_t>(index)]; }

 private:
  friend class TCustomAction;
  std::vector<TCustomAction*> actions_;  // not owned
};

}  // namespace pw

#endif  // PLATFORM_UI_ACTIONS_H
