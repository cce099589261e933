// The Base64 decoding table and decoder.
#include "richtext/document/base64.h"

#include <array>
#include <algorithm>
#include <cstdint>

namespace qz::doc {

namespace {

// Converts bytes to Base64 and back through a 24-bit word per group. The decode table is computed
// from the alphabet at compile time, so both directions share one definition.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  // Zero is the value of 'A', so unused entries need -1.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr std::array<std::int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

// A signed char above 0x7F would otherwise index below the table.
int QZBase64Value(char ch) { return kDecode[static_cast<unsigned char>(ch)]; }

void QZBase64EncodeGroup(const unsigned char* bytes, std::size_t count, char out[4]) {
  // Absent bytes count as zero bits and are not read; bytes[0] must exist.
  const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) << 16 |
                             (count > 1 ? static_cast<std::uint32_t>(bytes[1]) << 8 : 0) |
                             (count > 2 ? bytes[2] : 0);
  out[0] = kAlphabet[bits >> 18 & 63];
  out[1] = kAlphabet[bits >> 12 & 63];
  out[2] = count > 1 ? kAlphabet[bits >> 6 & 63] : '=';
  out[3] = count > 2 ? kAlphabet[bits & 63] : '=';
}

bool QZBase64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() > kQZMaxBase64Text) return false;
  bytes.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t start = 0; start < text.size(); start += 4) {
    // The last group may be shorter than four characters.
    const std::size_t end = std::min(start + 4, text.size());
    std::uint32_t bits = 0;
    int valid = 0;
    for (std::size_t i = start; i < end; ++i) {
      const int v = QZBase64Value(text[i]);
      // A skipped character still uses up its place, so group boundaries never shift.
      if (v < 0) continue;
      bits = bits << 6 | static_cast<std::uint32_t>(v);
      ++valid;
    }
    if (valid < 2) {
      bytes.clear();
      return false;
    }
    // Moves the first value to the top six bits: "QQ==" gives 16 and 16, bits 1040, shifted by 12,
    // and the top byte is 65, 'A'.
    bits <<= 6 * (4 - valid);
    bytes += static_cast<char>(bits >> 16);
    if (valid >= 3) bytes += static_cast<char>(bits >> 8);
    if (valid == 4) bytes += static_cast<char>(bits);
  }
  return true;
}

}  // namespace qz::doc
