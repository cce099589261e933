// Base64 picture data comes with documents: any text must be decoded or refused without
// reading past its end, and what is decoded is never longer than the text allows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "richtext/document/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  const bool decoded = qz::doc::QZBase64Decode(text, bytes);
  if (!decoded && !bytes.empty()) __builtin_trap();
  if (bytes.size() > (size + 3) / 4 * 3) __builtin_trap();
  return 0;
}
