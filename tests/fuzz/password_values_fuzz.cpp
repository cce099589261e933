// Hiding the values of PASSWORD clauses in any statement text. A finding is a crash, a
// sanitizer report, a text without the keyword that comes back changed, or a hidden text
// that changes when it is hidden again.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbengine/session/local_session_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string hidden = kvn::HidePasswordValues(text);
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper.find("PASSWORD") == std::string::npos && hidden != text) __builtin_trap();
  if (kvn::HidePasswordValues(hidden) != hidden) __builtin_trap();
  return 0;
}
