// The editor control classes that forms place.
#include "richtext/editor/rich_text.h"

namespace qz::editor {

TQZCustomRichText::TQZCustomRichText(pw::TComponent* owner) : TQZCustomRtfEdit(owner) {}

TQZRichText::TQZRichText(pw::TComponent* owner) : TQZCustomRichText(owner) {}

}  // namespace qz::editor
