// The status bar: panels laid left to right, each a lowered box with its text.
#include "platform/ui/status_bar.h"

#include <algorithm>

#include "platform/ui/ext_controls.h"

namespace pw {

TStatusBar::TStatusBar(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 200, 19);
  SetParentColor(false);
  SetColor(clBtnFace);
}

// A negative width becomes 0. The panel that was last until now goes back to its own stored width,
// since only the last one stretches.
int TStatusBar::AddPanel(int width) {
  panels_.push_back(Panel{std::max(0, width), {}});
  Invalidate();
  return PanelCount() - 1;
}

AnsiString TStatusBar::PanelText(int index) const {
  if (index < 0 || index >= PanelCount()) return {};
  return panels_[static_cast<std::size_t>(index)].text;
}

void TStatusBar::SetPanelText(int index, const AnsiString& text) {
  if (index < 0 || index >= PanelCount()) return;
  Panel& panel = panels_[static_cast<std::size_t>(index)];
  // Setting the same text again costs no repaint, so callers may do it freely.
  if (panel.text == text) return;
  panel.text = text;
  Invalidate();
}

// Widths 100, 50 and 30 in a bar 200 wide give 0 to 100, 100 to 150 and 150 to 200: the last width
// is ignored. In a bar 120 wide the second panel is cut to 100 to 120 and the third is empty.
TRect TStatusBar::PanelRect(int index) const {
  if (index < 0 || index >= PanelCount()) return {};
  int left = 0;
  for (int i = 0; i < index; ++i) left += panels_[static_cast<std::size_t>(i)].width;
  const int right = index == PanelCount() - 1 ? ClientWidth() : left + panels_[static_cast<std::size_t>(index)].width;
  return Rect(std::min(left, ClientWidth()), 0, std::min(right, ClientWidth()), ClientHeight());
}

void TStatusBar::Paint() {
  DeviceContext* dc = Canvas().Handle();
  if (dc == nullptr) return;
  dc->FillRect(ClientRect(), {TBrushStyle::bsSolid, Color()});
  Canvas().Font().Assign(Font());
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  for (int i = 0; i < PanelCount(); ++i) {
    const TRect box = PanelRect(i);
    if (box.Width() <= 0) continue;
    // Two pixels stay free above and to the right of the frame, which sets neighbouring panels
    // apart.
    const TRect inside = Frame3D(*dc, Rect(box.Left, box.Top + 2, box.Right - 2, box.Bottom), clBtnShadow, clBtnHighlight, 1);
    // Measuring a fixed sample instead of the panel's text keeps all panels on one line height.
    const int y = inside.Top + (inside.Height() - Canvas().TextHeight("Ag")) / 2;
    Canvas().TextRect(inside, inside.Left + 2, y, panels_[static_cast<std::size_t>(i)].text);
  }
}

}  // namespace pw
