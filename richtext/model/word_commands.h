// TQZWordCommands: a field instruction (as in RTF fields) split into one line per word or
// switch: "name=value" for a switch with a value, the name alone, or the value alone. The
// instruction SYMBOL 183 \f "Symbol" gives the lines SYMBOL, 183 and f=Symbol.
#ifndef RICHTEXT_MODEL_WORD_COMMANDS_H
#define RICHTEXT_MODEL_WORD_COMMANDS_H

#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"

namespace qz {

using pw::AnsiString;
using pw::WideString;

class TQZWordCommands {
 public:
  explicit TQZWordCommands(std::string_view instruction);

  int Count() const { return static_cast<int>(lines_.size()); }
  const AnsiString& Strings(int index) const { return lines_[static_cast<std::size_t>(index)]; }
  const std::vector<AnsiString>& Lines() const { return lines_; }

  // The character whose code is the first line without "=" that reads as an integer from 1 to
  // 65535; empty when none.
  WideString GetSymbolChar() const;
  // The value of the first "name=value" line whose name equals `name` in any case.
  AnsiString GetValue(std::string_view name) const;
  // GetValue read as a number with "." as decimal separator; 0 for an empty value. Raises
  // pw::EConvertError when the value is not a number.
  float GetFloat(std::string_view name) const;

 private:
  std::vector<AnsiString> lines_;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_WORD_COMMANDS_H
