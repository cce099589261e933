// The parameter scan of a query's SQL text. A finding is a crash, a sanitizer report, any
// exception, a parameter that its own name does not find, or a parsed text that holds fewer
// placeholders than the scan reported parameters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbengine/foundation/cursor.h"
#include "dbengine/session/query_component.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kvn::TKVNQuery query;
  query.SetSQL(text);
  pw::TParams& params = query.Params();
  for (int i = 0; i < params.Count(); ++i)
    if (params.FindParam(params[i].Name) == nullptr) __builtin_trap();
  const auto placeholders =
      std::count(query.ParsedText().begin(), query.ParsedText().end(), '?');
  if (placeholders < params.Count()) __builtin_trap();
  return 0;
}
