// Security modes and the clipboard scrambling.
#include "richtext/document/security_modes.h"

#include <array>
#include <utility>

#include "platform/core/guid.h"

namespace qz::doc {

namespace {

constexpr std::size_t kClipboardKeyLength = 20;

// The low five bits of a random byte choose one of 32 characters: 32 gives 65 ("A"), 255 gives 96.
pw::AnsiString MakeRandomKey() {
  std::array<std::uint8_t, kClipboardKeyLength> random{};
  pw::FillRandomBytes(random.data(), random.size());
  pw::AnsiString key;
  for (std::uint8_t r : random) key += static_cast<char>(65 + (r & 31));
  return key;
}

// Built on first use, before any editor copies; replaced only by SetQZClipboardKey.
pw::AnsiString& KeyStore() {
  static pw::AnsiString key = MakeRandomKey();
  return key;
}

}  // namespace

TQZSecurityModes& QZGlobalSecurityModes() {
  static TQZSecurityModes modes;
  return modes;
}

bool QZSecurityModeActive(TQZSecurityModes editorModes, int mode) {
  if (mode < 0 || mode > 7) return false;
  const auto m = static_cast<TQZSecurityMode>(mode);
  // The editor's own set is asked first, so opting out of the global set does not lift the
  // editor's own restrictions.
  if (editorModes.Contains(m)) return true;
  return !editorModes.Contains(TQZSecurityMode::qzSecDontUseGlobalSettings) &&
         QZGlobalSecurityModes().Contains(m);
}

const pw::AnsiString& QZClipboardKey() { return KeyStore(); }

void SetQZClipboardKey(std::string_view key) {
  // An empty key draws a fresh random key. Data scrambled under the former key can no longer be
  // unscrambled after the change.
  KeyStore() = key.empty() ? MakeRandomKey() : pw::AnsiString(key.substr(0, 256));
}

// XOR with the key stream is its own inverse, so a second run with the same key restores the
// buffer. The state is rebuilt on each call: data scrambled in one call must be unscrambled from
// its first byte.
void QZRC4(std::string_view key, std::uint8_t* buffer, std::size_t length) {
  if (key.empty() || buffer == nullptr) return;
  std::array<std::uint8_t, 256> s{};
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  std::size_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    // A short key is repeated over the 256 steps; bytes beyond the 256th would not be reached.
    j = (j + s[i] + static_cast<std::uint8_t>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::size_t a = 0;
  std::size_t b = 0;
  for (std::size_t n = 0; n < length; ++n) {
    a = (a + 1) & 0xFF;
    b = (b + s[a]) & 0xFF;
    std::swap(s[a], s[b]);
    buffer[n] ^= s[(s[a] + s[b]) & 0xFF];
  }
}

bool ScrambleClipboardData(std::uint8_t* buffer, std::size_t length) {
  if (length == 0 || buffer == nullptr) return false;
  QZRC4(QZClipboardKey(), buffer, length);
  return true;
}

}  // namespace qz::doc
