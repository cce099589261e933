// The manual's statement texts carry values typed by users (titles, codes, search words)
// inside string literals, and its queries name their parameters (":name"). The query's scan,
// which turns each name into the engine's "?" mark, must never touch a literal, a quoted name
// or a comment: a finding is a crash, a name that is empty or not a name, or a parsed text that
// differs from the query's text anywhere but at the parameters.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbengine/foundation/cursor.h"
#include "dbengine/session/query_component.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvn::TKVNQuery query;
  query.SetSQL(std::string(reinterpret_cast<const char*>(data), size));
  const std::string sql = query.SQLText();
  pw::TParams& params = query.Params();
  std::string rebuilt;
  int next_name = 0;
  for (char c : query.ParsedText()) {
    if (c != '?') {
      rebuilt += c;
      continue;
    }
    // A "?" of the text stays one; the others stand for the parameters, in order.
    const std::size_t at = rebuilt.size();
    if (next_name < params.Count() &&
        sql.compare(at, 1 + params[next_name].Name.size(), ":" + params[next_name].Name) == 0) {
      rebuilt += ":" + params[next_name++].Name;
    } else {
      rebuilt += '?';
    }
  }
  if (next_name != params.Count() || rebuilt != sql) __builtin_trap();
  for (int i = 0; i < params.Count(); ++i) {
    const std::string& name = params[i].Name;
    if (name.empty()) __builtin_trap();
    for (char c : name)
      if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') __builtin_trap();
  }
  return 0;
}
