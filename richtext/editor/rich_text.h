// TQZCustomRichText and TQZRichText: the editor control as forms place it. They add nothing
// to the editor's behaviour yet beyond what TQZCustomRtfEdit gives; they are the classes the
// manual's viewer and dialogs name.
#ifndef RICHTEXT_EDITOR_RICH_TEXT_H
#define RICHTEXT_EDITOR_RICH_TEXT_H

#include "richtext/editor/editor_control.h"

namespace qz::editor {

class TQZCustomRichText : public TQZCustomRtfEdit {
 public:
  explicit TQZCustomRichText(pw::TComponent* owner);
};

class TQZRichText : public TQZCustomRichText {
 public:
  explicit TQZRichText(pw::TComponent* owner);
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_RICH_TEXT_H
