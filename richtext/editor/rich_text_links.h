// What the rich-text wrapper needs of the rulers and the gutter it is linked to. The pack's
// horizontal and vertical rulers derive from TQZRulerLink and the gutter from TQZCustomGutter;
// the wrapper hands them the engine's scaling, the page's origin and the display mode, then
// asks them to redraw. A link is forgotten when the ruler or gutter is freed first.
#ifndef RICHTEXT_EDITOR_RICH_TEXT_LINKS_H
#define RICHTEXT_EDITOR_RICH_TEXT_LINKS_H

#include "platform/ui/control.h"

namespace qz::doc {
class TQZRTFDataCollection;
}

namespace qz::editor {

class TQZCustomRtfEdit;

class TQZRulerLink : public pw::TCustomControl {
 public:
  using pw::TCustomControl::TCustomControl;

  // The engine's zoom factor, screen resolution and layout resolution.
  virtual void SetScaling(long double zoom, int screenResolution, int layoutResolution);
  // Where the page's edge stands, in pixels of the editor's parent (horizontal) or the editor
  // (vertical).
  virtual void SetOrigin(int pixels) { Origin = pixels; }
  // 0 shows the page's margins and tabs; 3 the layout of a page that shows its paper.
  virtual void SetDisplayMode(int mode) { DisplayMode = mode; }
  // Draws the ruler for the caret paragraph of the document; without an editor, the page
  // alone.
  virtual void RedrawFrom(doc::TQZRTFDataCollection* document, TQZCustomRtfEdit* editor);

  long double Zoom = 1.0L;
  int ScreenResolution = 96;
  int LayoutResolution = 600;
  int Origin = 0;
  int DisplayMode = 0;
  doc::TQZRTFDataCollection* Document = nullptr;  // of the last redraw, not owned
  TQZCustomRtfEdit* Editor = nullptr;             // of the last redraw, not owned
  int Redraws = 0;
};

class TQZCustomGutter : public pw::TCustomControl {
 public:
  using pw::TCustomControl::TCustomControl;
  TQZCustomRtfEdit* Editor() const { return editor_; }
  virtual void SetEditor(TQZCustomRtfEdit* editor) { editor_ = editor; }

 private:
  TQZCustomRtfEdit* editor_ = nullptr;  // the editor whose lines it shows, not owned
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_RICH_TEXT_LINKS_H
