// Clipboard blocks the clipboard tests put there themselves.
#ifndef TESTS_RICHTEXT_EDITOR_CLIPBOARD_BLOCKS_H
#define TESTS_RICHTEXT_EDITOR_CLIPBOARD_BLOCKS_H

#include <cstdint>
#include <string>

namespace qz::editor::testing {

// A packed 24-bit bitmap (header and pixels, no file header) of the size, all grey.
inline std::string PackedBitmap(int width, int height) {
  const int stride = (width * 3 + 3) / 4 * 4;
  std::string dib;
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) dib.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto put16 = [&](std::uint16_t v) {
    dib.push_back(static_cast<char>(v & 0xFF));
    dib.push_back(static_cast<char>(v >> 8));
  };
  put32(40);
  put32(static_cast<std::uint32_t>(width));
  put32(static_cast<std::uint32_t>(height));
  put16(1);
  put16(24);
  put32(0);
  put32(static_cast<std::uint32_t>(stride * height));
  put32(3780);
  put32(3780);
  put32(0);
  put32(0);
  dib.append(static_cast<std::size_t>(stride * height), '\x80');
  return dib;
}

}  // namespace qz::editor::testing

#endif  // TESTS_RICHTEXT_EDITOR_CLIPBOARD_BLOCKS_H
