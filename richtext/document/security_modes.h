// The security modes that restrict an editor (no paste, no copy, the clipboard limited to this
// process, no save, load or print dialog), and the scrambling of the document data that an
// editor limited to its own process puts on the clipboard. The scrambling is RC4 with a
// process key that never leaves memory, so the same routine scrambles on copy and unscrambles
// on paste; it hides the data from other programs, it does not authenticate it.
#ifndef RICHTEXT_DOCUMENT_SECURITY_MODES_H
#define RICHTEXT_DOCUMENT_SECURITY_MODES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/ansi_string.h"
#include "platform/core/enum_set.h"

namespace qz::doc {

enum class TQZSecurityMode : std::uint8_t {
  qzSecDontUseGlobalSettings = 0,
  qzSecDontAllowPaste = 1,
  qzSecDontAllowCopy = 2,
  qzSecOnlyInternalClipboard = 3,
  qzSecNoSaveDialog = 4,
  qzSecNoLoadDialog = 5,
  qzSecNoPrintDialog = 6,
};
using TQZSecurityModes = pw::TSet<TQZSecurityMode>;

// The engine-wide set, empty at start.
TQZSecurityModes& QZGlobalSecurityModes();

// Whether a mode restricts an editor with the given own set. The engine-wide set applies too
// unless the editor's set holds qzSecDontUseGlobalSettings; an editor's own restrictions always
// hold. Values above 7 are no mode.
bool QZSecurityModeActive(TQZSecurityModes editorModes, int mode);

// The process clipboard key: made once from the system's random source, 20 characters from
// "A" to the character 96. Another key may be put in its place (the clipboard's owner, tests).
const pw::AnsiString& QZClipboardKey();
void SetQZClipboardKey(std::string_view key);  // an empty key restores the random one

// RC4 over the buffer in place with the process key; false (and nothing done) for a length of 0.
bool ScrambleClipboardData(std::uint8_t* buffer, std::size_t length);
// The same with a key of one to 256 bytes.
void QZRC4(std::string_view key, std::uint8_t* buffer, std::size_t length);

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_SECURITY_MODES_H
