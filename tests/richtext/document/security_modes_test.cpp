/*
 * Checks that clipboard bytes are scrambled and restored by a keyed, symmetric cipher, and that
 * engine-wide and per-editor restrictions combine as intended. Both halves work on state shared by
 * the whole process, the clipboard key and the global mode set, so each test has to leave that
 * state usable for the next. The cipher tests set a key, scramble a buffer in place and compare
 * bytes, while the mode test runs a table of global and editor sets through one query.
 */
#include "richtext/document/security_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::doc {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Reads two digits at a time, so "BBF3" gives 0xBB, 0xF3. The bound i + 1 < size ignores an odd
// last digit and yields an empty vector for empty text.
std::vector<std::uint8_t> Hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Restores the random process key after a test injected one.
class ClipboardKeyTest : public ::testing::Test {
 protected:
  void TearDown() override { SetQZClipboardKey(""); }
};

TEST_F(ClipboardKeyTest, ScramblingMatchesPublishedRC4Vectors) {
  struct Vector {
    std::string key;
    std::string plain;
    std::string cipherHex;
  };
  // RC4 XORs the data with its key stream, so the 16 zero bytes in the last entry come out as the
  // key stream itself.
  const std::vector<Vector> vectors = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
      // RFC 6229, 40-bit key 0x0102030405: the first 16 bytes of key stream.
      {std::string("\x01\x02\x03\x04\x05", 5), std::string(16, '\0'),
       "B2396305F03DC027CCC3524A0A1118A8"},
  };
  for (const Vector& v : vectors) {
    SetQZClipboardKey(v.key);
    std::vector<std::uint8_t> data = Bytes(v.plain);
    EXPECT_TRUE(ScrambleClipboardData(data.data(), data.size())) << v.key;
    EXPECT_EQ(data, Hex(v.cipherHex)) << v.key;
    // A second pass with the same key gives the plain text back, which works only if every call
    // starts the key stream from its beginning instead of continuing it.
    EXPECT_TRUE(ScrambleClipboardData(data.data(), data.size()));
    EXPECT_EQ(data, Bytes(v.plain)) << v.key;
  }
}

TEST_F(ClipboardKeyTest, ProcessKeyIsTwentyCharactersFromAToCode96) {
  // The content cannot be predicted, so only the length and the range are checked: 'A' to '`' is
  // codes 65 to 96, 32 possible characters.
  const std::string key = QZClipboardKey();
  ASSERT_EQ(key.size(), 20u);
  for (char c : key) {
    EXPECT_GE(c, 'A');
    EXPECT_LE(c, '`');
  }
}

TEST_F(ClipboardKeyTest, AnotherKeyDoesNotUnscramble) {
  std::vector<std::uint8_t> data = Bytes("<!Scrivlo_Format V=610/>");
  const std::vector<std::uint8_t> original = data;
  ScrambleClipboardData(data.data(), data.size());
  EXPECT_NE(data, original);
  SetQZClipboardKey("ANOTHERPROCESSKEYXYZ");
  ScrambleClipboardData(data.data(), data.size());
  EXPECT_NE(data, original);
}

TEST_F(ClipboardKeyTest, EmptyBufferIsLeftAloneAndReportedFalse) {
  // A real byte stands behind the zero length, so a write despite that length would change 0x5A
  // and be seen.
  std::uint8_t byte = 0x5A;
  EXPECT_FALSE(ScrambleClipboardData(&byte, 0));
  EXPECT_EQ(byte, 0x5A);
}

// A mode is active if the editor's own set holds it, or if the global set holds it and the editor
// lacks qzSecDontUseGlobalSettings. The opt-out flag removes only the global part, which is why
// "opted out, own" is still active.
TEST(SecurityModesTest, EditorRestrictionsAddToTheEngineWideSet) {
  using M = TQZSecurityMode;
  struct Case {
    const char* name;
    TQZSecurityModes global;
    TQZSecurityModes editor;
    M mode;
    bool active;
  };
  const std::vector<Case> cases = {
      {"nothing set", {}, {}, M::qzSecDontAllowPaste, false},
      {"engine-wide", {M::qzSecDontAllowPaste}, {}, M::qzSecDontAllowPaste, true},
      // An editor's own restriction holds although it does not opt out of the global set.
      {"editor only", {}, {M::qzSecDontAllowPaste}, M::qzSecDontAllowPaste, true},
      {"opted out", {M::qzSecDontAllowCopy}, {M::qzSecDontUseGlobalSettings},
       M::qzSecDontAllowCopy, false},
      {"opted out, own", {}, {M::qzSecDontUseGlobalSettings, M::qzSecNoPrintDialog},
       M::qzSecNoPrintDialog, true},
      {"other mode", {M::qzSecNoSaveDialog}, {M::qzSecDontAllowCopy}, M::qzSecNoLoadDialog, false},
  };
  for (const Case& c : cases) {
    QZGlobalSecurityModes() = c.global;
    EXPECT_EQ(QZSecurityModeActive(c.editor, static_cast<int>(c.mode)), c.active) << c.name;
  }
  // With bits 0 to 7 requested in the global set, the mode numbers just outside that range, 8 and
  // -1, must still report false.
  QZGlobalSecurityModes() = TQZSecurityModes::FromBits(0xFF);
  EXPECT_FALSE(QZSecurityModeActive({}, 8));
  EXPECT_FALSE(QZSecurityModeActive({}, -1));
  // The set outlives this test, so it is emptied to keep restrictions out of tests that run later.
  QZGlobalSecurityModes() = {};
}

}  // namespace
}  // namespace qz::doc
