// The manual's statement texts carry values typed by users (titles, codes, search words)
// inside string literals, and its queries name their parameters (":name"). The query's scan,
// which turns each name into the engine's "?" mark, must never touch a literal, a quoted name
// or a comment: a finding is a crash, a name that is empty or not a name, or a parsed text that
// differs from the query's text anywhere but at the parameters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/query_component.h"

namespace {

// How the parameter's name stands in the text: ":name", or quoted as ":\"name\"" (the closing
// quote missing at the text's end).
enum class NameForm { kNone, kPlain, kQuoted };

NameForm FormAt(const std::string& sql, std::size_t at, const std::string& name) {
  const std::string quoted = ":\"" + name;
  if (sql.compare(at, quoted.size(), quoted) == 0) {
    const std::size_t after = at + quoted.size();
    if (after == sql.size() || sql[after] == '"') return NameForm::kQuoted;
  }
  if (sql.compare(at, 1 + name.size(), ":" + name) == 0) return NameForm::kPlain;
  return NameForm::kNone;
}

}  // namespace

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
    const std::string name = next_name < params.Count() ? params[next_name].Name : std::string();
    switch (next_name < params.Count() ? FormAt(sql, at, name) : NameForm::kNone) {
      case NameForm::kPlain:
        // The engine's own name characters, Latin-1 letters among them.
        for (char n : name)
          if (!kvn::IsIdentifierStartOrDigit(n)) __builtin_trap();
        rebuilt += ":" + name;
        ++next_name;
        break;
      case NameForm::kQuoted:
        if (name.find('"') != std::string::npos) __builtin_trap();
        rebuilt += ":\"" + name;
        if (rebuilt.size() < sql.size()) rebuilt += '"';
        ++next_name;
        break;
      case NameForm::kNone:
        rebuilt += '?';
        break;
    }
  }
  if (next_name != params.Count() || rebuilt != sql) __builtin_trap();
  for (int i = 0; i < params.Count(); ++i)
    if (params[i].Name.empty()) __builtin_trap();
  return 0;
}
