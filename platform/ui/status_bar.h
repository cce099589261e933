// TStatusBar: the strip along the bottom of a form, split into panels that each show a line
// of text. Every panel but the last has its own width; the last takes what is left.
#ifndef PLATFORM_UI_STATUS_BAR_H
#define PLATFORM_UI_STATUS_BAR_H

#include <vector>

#include "platform/ui/control.h"

namespace pw {

class TStatusBar : public TCustomControl {
 public:
  explicit TStatusBar(TComponent* owner);

  // A new last panel of the given width; returns its index.
  int AddPanel(int width);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  // A panel's text; an index without a panel reads empty and takes nothing.
  AnsiString PanelText(int index) const;
  void SetPanelText(int index, const AnsiString& text);
  // Where a panel lies in the bar's client area.
  TRect PanelRect(int index) const;

 protected:
  void Paint() override;

 private:
  struct Panel {
    int width = 0;
    AnsiString text;
  };
  std::vector<Panel> panels_;
};

}  // namespace pw

#endif  // PLATFORM_UI_STATUS_BAR_H
