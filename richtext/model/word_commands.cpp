// Field-instruction parsing. Switch names are keywords of the field syntax, compared in ASCII
// case only.
#include "richtext/model/word_commands.h"

#include "platform/core/str_convert.h"
#include "richtext/model/text_routines.h"

namespace qz {

// Splits a field instruction at blanks into lines_ once; the getters then search those lines in
// order. A switch is joined with the word or quoted text after it, and other words stand alone.
// SYMBOL 183 \f "Symbol" is kept as SYMBOL, 183 and f=Symbol, so GetSymbolChar gives character 183
// and GetValue for f gives Symbol.
TQZWordCommands::TQZWordCommands(std::string_view instruction) {
  const std::size_t n = instruction.size();
  std::size_t p = 0;
  while (p + 1 < n) {
    while (p < n && IsBlank(instruction[p])) ++p;
    std::string_view name;
    if (p < n && instruction[p] == '\\') {
      const std::size_t start = ++p;
      while (p < n && !IsBlank(instruction[p])) ++p;
      name = instruction.substr(start, p - start);
      while (p < n && IsBlank(instruction[p])) ++p;
    }
    std::string_view value;
    if (p < n && instruction[p] == '"') {
      const std::size_t start = ++p;
      while (p < n && instruction[p] != '"') ++p;
      value = instruction.substr(start, p - start);
      if (p < n) ++p;
    } else {
      const std::size_t start = p;
      while (p < n && !IsBlank(instruction[p])) ++p;
      value = instruction.substr(start, p - start);
    }
    if (!name.empty() && !value.empty())
      lines_.push_back(AnsiString(name) + "=" + AnsiString(value));
    else if (!name.empty())
      lines_.emplace_back(name);
    else
      lines_.emplace_back(value);
  }
}

WideString TQZWordCommands::GetSymbolChar() const {
  for (const AnsiString& line : lines_) {
    // Switch values are passed over, so a number given to a switch is not taken for the character
    // code.
    if (line.find('=') != AnsiString::npos) continue;
    std::int32_t code;
    // The code must fit one UTF-16 unit and not be 0.
    if (pw::TryStrToInt(line, code) && code > 0 && code <= 0xFFFF)
      return WideString(1, static_cast<char16_t>(code));
  }
  return {};
}

AnsiString TQZWordCommands::GetValue(std::string_view name) const {
  for (const AnsiString& line : lines_) {
    const std::size_t eq = line.find('=');
    if (eq == AnsiString::npos || eq == 0) continue;
    // The first match wins, and the value may itself contain an equals sign.
    if (SameTextAscii(std::string_view(line).substr(0, eq), name)) return line.substr(eq + 1);
  }
  return {};
}

float TQZWordCommands::GetFloat(std::string_view name) const {
  const AnsiString value = GetValue(name);
  // A missing switch reads as 0, just like a stored 0.
  if (value.empty()) return 0.0f;
  return static_cast<float>(pw::StrToFloat(value));
}

}  // namespace qz
