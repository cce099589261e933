// Plain string routines of the engine and of the evaluator's text functions. Positions count
// from 1 and 0 means "not found"; case-insensitive work uses the Latin-1 case table of the
// binary collation. None of them keeps state.
#ifndef DBENGINE_FOUNDATION_STRING_ROUTINES_H
#define DBENGINE_FOUNDATION_STRING_ROUTINES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

class TKVNStringBuilder;

std::int32_t TextPos(std::string_view sub, std::string_view text);
// Tried from the end, case-sensitively.
std::int32_t LastPos(std::string_view sub, std::string_view text);
// Non-overlapping occurrences (the OCCURS function).
std::int32_t CountOccurrences(std::string_view sub, std::string_view text);
// The part before the first separator; text keeps what follows it (or becomes empty).
std::string SplitFirst(std::string& text, std::string_view separator);
std::string ReplaceText(std::string_view text, std::string_view old_text,
                        std::string_view new_text, bool ignore_case);
// old_text's length removed at the position, then new_text inserted there.
std::string ReplaceAt(std::string_view text, std::string_view old_text, std::int32_t position,
                      std::string_view new_text);
std::string RepeatString(std::string_view text, std::int32_t n);
// c in front up to length n; a longer text cut to its first n characters.
std::string PadLeft(std::string_view text, std::int32_t n, char c);
// "0" in front up to length n; a longer text unchanged.
std::string PadLeftZeros(std::string_view text, std::int32_t n);
// The decimal text of a number, "0" in front up to length n.
std::string PadLeftZeros(std::int64_t value, std::int32_t n);
// "0" appended until n characters follow the last "." (appended first when there is none).
std::string PadDecimals(std::string_view text, std::int32_t n);
std::string RightPart(std::string_view text, std::int32_t n);
std::string TrimLeftChar(std::string_view text, char c);
std::string TrimRightChar(std::string_view text, char c);
std::string TrimChar(std::string_view text, char c);
// Characters below code 33 removed at both ends.
std::string TrimControl(std::string_view text);
// Leading "0" removed, the last character always kept.
std::string StripLeadingZeros(std::string_view text);
// First character and every one after a word separator upper-cased (Latin-1 table).
std::string ProperCase(std::string_view text);
// The separator first when the builder holds text, then the text.
void AppendWithSeparator(std::string_view text, TKVNStringBuilder& builder,
                         std::string_view separator);
// The first count strings joined with CR LF.
std::string JoinLines(const std::vector<std::string>& strings, std::int32_t count);
std::string IfThenStr(bool flag, std::string_view a, std::string_view b);
std::int32_t TextLength(std::string_view text);
// What a string counts for in memory-size totals.
std::int32_t StringMemorySize(std::string_view text);

// Breaks lines longer than width at the last break character of the line, replacing it by
// line_break. With force, a line without a break character is broken after width characters;
// without, it runs on to the next break character. CR and LF restart the count.
std::string WrapText(std::string_view text, std::string_view break_chars,
                     std::string_view line_break, bool force, std::int32_t width);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_STRING_ROUTINES_H
