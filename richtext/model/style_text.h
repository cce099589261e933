// The text forms of a text style: the style text (the compact "key:value;" list that the native
// format, the style sheet and copies between property stores use), its reader, the colour text
// that style text and the other readers accept, and the CSS declarations the HTML writer puts
// into style attributes. Fonts, colours and strings travel by what they name, so that a text
// written from one property store reads back into another with that store's numbers.
#ifndef RICHTEXT_MODEL_STYLE_TEXT_H
#define RICHTEXT_MODEL_STYLE_TEXT_H

#include <cstdint>
#include <string_view>

#include "platform/core/ansi_string.h"

namespace qz {

using pw::AnsiString;

class TQZTextStyle;
class TQZRTFStyleElement;

// Writes the style text. With name: the "Name", "Style" (base style) and "Next" items first.
void GetStyleString(TQZTextStyle& style, AnsiString& text, bool withName, bool shortNames,
                    bool withTabs);
// The same, with the items chosen by TQZStyleTextItems bits (the collection's hook).
AnsiString StyleTextOf(TQZTextStyle& style, unsigned items);

// Reads style text into a style; unless merging the style is cleared first.
void SetStyleString(TQZTextStyle& style, std::string_view text, bool merge, bool shortNamesFirst);
// The reader; `element` (may be null) receives the keys that only an entry of a style collection
// has ("LevelInGroup", "Default", "NoClear", "NoOverride"). A "cl" colour text that names
// nothing raises pw::EConvertError; the items read before it stay set.
void ParseStyleString(TQZTextStyle& style, TQZRTFStyleElement* element, std::string_view text,
                      bool shortNamesFirst, bool merge);

// The attribute id 1..179 of a key: short names (exactly) first when asked, then long names
// (any case), each from id 179 down; 0 when none matches.
int FindAttrNameID(std::string_view name, bool shortNamesFirst);

// Colour text ("clRed", "red", "#FF0000", "$00FF0000", "transparent", ...) to a colour value
// 0x00BBGGRR; `defaultColor` when the text names no colour. Raises pw::EConvertError for a "cl"
// text that is neither a colour identifier nor a number.
std::uint32_t ColorFromText(const AnsiString& text, std::uint32_t defaultColor);
// The colour word of style text: the colour identifier, else "$" and eight hexadecimal digits.
AnsiString ColorWord(std::uint32_t color);
// A colour for HTML: "transparent" for no colour, one of the sixteen colour names, else
// "#rrggbb".
AnsiString QZColorToHTML(std::uint32_t color);

// The CSS declarations of a style. Margins and the first-line indent are left out when asked;
// borders are written only when asked.
void GetCSSString(TQZTextStyle& style, AnsiString& text, bool skipMargins, bool withBorders);
// A CSS string in single quotes whose text can end neither the string nor the markup around it.
AnsiString QZCSSQuoted(std::string_view text);

}  // namespace qz

#endif  // RICHTEXT_MODEL_STYLE_TEXT_H
