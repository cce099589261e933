// The colour identifiers of the class library ("clRed", "clWindow", ...): the fixed table of
// names and values that colour texts in stored documents use. A value has at most one
// identifier; identifiers are compared without regard to case.
#ifndef PLATFORM_CORE_COLOR_NAMES_H
#define PLATFORM_CORE_COLOR_NAMES_H

#include <string>
#include <string_view>

#include "platform/core/colors.h"

namespace pw {

struct TColorIdent {
  TColor Value;
  const char* Name;
};

constexpr int kColorIdentCount = 52;
extern const TColorIdent ColorIdents[kColorIdentCount];

// The identifier of a value; false when it has none.
bool ColorToIdent(TColor color, std::string& ident);
// The value of an identifier (any case); false when there is no such identifier.
bool IdentToColor(std::string_view ident, TColor& color);
// The identifier when the value has one, else "$" and eight upper-case hexadecimal digits.
std::string ColorToString(TColor color);

}  // namespace pw

#endif  // PLATFORM_CORE_COLOR_NAMES_H
