// The spell-checker bridge's word hook: it connects an editor's as-you-go word check to a
// spell checker. While the editor checks as you type (SpellAsYouGo), every word the check hands
// over is looked up and an unknown word is marked misspelt; otherwise words stay unmarked, so
// that marks cleared by SpellCheckMode(3) do not come back while the user types.
#ifndef RICHTEXT_EDITOR_EDITOR_SPELL_H
#define RICHTEXT_EDITOR_EDITOR_SPELL_H

namespace pw {
class TSpellChecker;
}

namespace qz::editor {

class TQZCustomRtfEdit;

// The checker must outlive the connection; none disconnects.
void QZConnectSpellChecker(TQZCustomRtfEdit& editor, const pw::TSpellChecker* checker);

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_EDITOR_SPELL_H
