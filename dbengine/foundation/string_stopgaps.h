// Small text routines that the type, date and conversion code needs before the engine's own
// string routines exist; each does what its name says for 8-bit text, with the binary
// collation's rules (ASCII letters only change case).
#ifndef DBENGINE_FOUNDATION_STRING_STOPGAPS_H
#define DBENGINE_FOUNDATION_STRING_STOPGAPS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace kvn::stopgap {

// Drops characters below 33 at both ends.
std::string TrimControl(std::string_view text);
std::string UpperBinary(std::string_view text);
bool SameTextBinary(std::string_view a, std::string_view b);
// The decimal text of a non-negative value with zeros in front up to width characters.
std::string ZeroPad(std::int64_t value, int width);
// "0" appended until n characters follow the last "." ("." first when there is none).
std::string PadDecimals(std::string text, int n);

}  // namespace kvn::stopgap

#endif  // DBENGINE_FOUNDATION_STRING_STOPGAPS_H
