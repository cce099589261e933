// A toolbar of the UI pack: a strip that places its child controls in a row from the left,
// in the order they were put on it, with Spacing pixels between them and centred
// vertically; Arrange runs on every resize and whenever the form asks.
#ifndef PLATFORM_PACKS_TOOLBAR_H
#define PLATFORM_PACKS_TOOLBAR_H

#include "platform/ui/control.h"

namespace pw {

class TToolBar : public TCustomControl {
 public:
  explicit TToolBar(TComponent* owner);

  int Spacing() const { return spacing_; }
  void SetSpacing(int value);
  // Places the visible children in a row.
  void Arrange();
  void SetBounds(int left, int top, int width, int height) override;

 protected:
  void Paint() override;

 private:
  int spacing_ = 2;
};

}  // namespace pw

#endif  // PLATFORM_PACKS_TOOLBAR_H
