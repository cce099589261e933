// Base64 text (the standard alphabet of RFC 4648, "=" as the fill character, no line breaks)
// as documents embed picture data. The text is taken in groups of four characters; a group
// with four valid characters gives three bytes, with three two, with two one. Characters
// outside the alphabet count as missing.
#ifndef RICHTEXT_DOCUMENT_BASE64_H
#define RICHTEXT_DOCUMENT_BASE64_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qz::doc {

// The longest Base64 text a document may embed for one object.
constexpr std::size_t kQZMaxBase64Text = std::size_t{128} << 20;

// The 6-bit value of a character of the alphabet, -1 for any other character.
int QZBase64Value(char ch);

// One group of Base64 text for one to three bytes (fewer than three are padded with "=").
void QZBase64EncodeGroup(const unsigned char* bytes, std::size_t count, char out[4]);

// Decodes into `bytes` (replaced). Refuses (false, `bytes` empty) text longer than
// kQZMaxBase64Text and any group with fewer than two valid characters, which cannot carry a
// byte; reads nothing beyond the text's end.
bool QZBase64Decode(std::string_view text, std::string& bytes);

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_BASE64_H
