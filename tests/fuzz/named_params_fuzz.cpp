// The manual's statement texts carry values typed by users (titles, codes, search words)
// inside string literals. Turning its named parameters into the engine's "?" marks must never
// touch a literal, a quoted name or a comment: a finding is a crash, a name that is empty or
// not a name, or a text that differs from the input anywhere but at the parameters.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "manual/manual_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);
  const wuz::NamedParamText result = wuz::SubstituteNamedParams(sql);
  std::string rebuilt;
  std::size_t next_name = 0;
  for (char c : result.text) {
    if (c != '?') {
      rebuilt += c;
      continue;
    }
    // A "?" of the input stays one; the others stand for the names, in order.
    const std::size_t at = rebuilt.size();
    if (next_name < result.names.size() && sql.compare(at, 1 + result.names[next_name].size(),
                                                       ":" + result.names[next_name]) == 0) {
      rebuilt += ":" + result.names[next_name++];
    } else {
      rebuilt += '?';
    }
  }
  if (next_name != result.names.size() || rebuilt != sql) __builtin_trap();
  for (const std::string& name : result.names) {
    if (name.empty()) __builtin_trap();
    for (char c : name)
      if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') __builtin_trap();
  }
  return 0;
}
