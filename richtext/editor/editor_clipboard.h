// The editor's clipboard options (ClipboardOptions, element k = bit k) and the layout of the
// blocks it puts on the clipboard.
#ifndef RICHTEXT_EDITOR_EDITOR_CLIPBOARD_H
#define RICHTEXT_EDITOR_EDITOR_CLIPBOARD_H

#include <cstdint>
#include <string>
#include <string_view>

namespace qz::editor {

constexpr std::uint32_t qzcoDontPasteQZT = 1u << 6;
constexpr std::uint32_t qzcoDontPasteRTF = 1u << 7;
constexpr std::uint32_t qzcoDontPasteANSI = 1u << 8;
constexpr std::uint32_t qzcoDontPasteUNICODE = 1u << 9;
constexpr std::uint32_t qzcoDontPasteHTML = 1u << 10;
constexpr std::uint32_t qzcoPasteHTMLWhenAvailable = 1u << 11;
constexpr std::uint32_t qzcoDontPasteGraphics = 1u << 12;
constexpr std::uint32_t qzcoDontCopyRTF = 1u << 13;
constexpr std::uint32_t qzcoDontCopyANSI = 1u << 14;
constexpr std::uint32_t qzcoDontCopyUNICODE = 1u << 15;
constexpr std::uint32_t qzcoDontCopySCRIVLO = 1u << 16;
constexpr std::uint32_t qzcoPreserveBorders = 1u << 17;
constexpr std::uint32_t qzcoPreserveShading = 1u << 18;
constexpr std::uint32_t qzcoPreserveIndents = 1u << 19;
constexpr std::uint32_t qzcoDontAutoAppendSpace = 1u << 20;
constexpr std::uint32_t qzcoPasteAsNestedTable = 1u << 21;
constexpr std::uint32_t qzcoDontPasteFonts = 1u << 22;
constexpr std::uint32_t qzcoDontPasteFontSizes = 1u << 23;
constexpr std::uint32_t qzcoDoNotUseInsertMode = 1u << 24;
constexpr std::uint32_t qzcoDontCopyProtectedText = 1u << 25;
constexpr std::uint32_t qzcoDontCopyProtectedAttribute = 1u << 26;
constexpr std::uint32_t qzcoAlwaysCopyImagesEmbedded = 1u << 27;
constexpr std::uint32_t qzcoAlsoCopyHTML = 1u << 28;
constexpr std::uint32_t qzcoAlsoPasteRTFVariables = 1u << 29;
constexpr std::uint32_t qzcoDontPasteWhenTextIsSelected = 1u << 30;
constexpr std::uint32_t qzcoPastedANSIDoesNotInheritParAttr = 1u << 31;

// The names under which the editor registers its clipboard formats.
constexpr const char* kQZClipboardNativeName = "SCRIVLO Format";
constexpr const char* kQZClipboardNativeXName = "SCRIVLO_X_Format";
constexpr const char* kQZClipboardHTMLName = "HTML Format";
constexpr const char* kQZClipboardRTFName = "Rich Text Format";

// The block of one format as copy puts it on the clipboard: what the writer produced (which
// ends in four zero bytes for the 8-bit formats) and one zero byte more (two for UTF-16 text).
std::string QZClipboardBlock(std::string_view written, bool wide);

// The block of the scrambled native format: a 32-bit little-endian count n, the n bytes
// scrambled with the process key, one zero byte.
std::string QZScrambledBlock(std::string_view written);
// The n bytes of a scrambled block, unscrambled; false when the block is shorter than its
// count says.
bool QZUnscrambleBlock(std::string_view block, std::string& data);

// A picture block as a picture file: PNG and metafile blocks (enhanced, and placeable Windows
// metafiles for CF_METAFILEPICT) as they are, packed bitmaps (CF_DIB) with the bitmap file
// header in front; false for other formats, empty blocks and headers that do not fit.
bool QZPictureBlock(std::uint32_t format, std::string_view block, std::string& file);

// The size in twips at which a pasted picture of widthPx x heightPx pixels is inserted: 0 x 0
// (its natural size) when it fits into the text area, else both sides scaled down by the
// smaller of the two ratios area / picture, rounded.
void QZPastedPictureSize(std::int64_t widthPx, std::int64_t heightPx, std::int32_t pixelsPerInch,
                         std::int64_t areaWidth, std::int64_t areaHeight, std::int32_t& width, std::int32_t& height);

// Whether the clipboard holds something a paste takes: a native, HTML, RTF or text block, or,
// unless the options contain qzcoDontPasteGraphics, a bitmap, a metafile or a picture.
bool QZPastePossible(std::uint32_t clipboardOptions);

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_EDITOR_CLIPBOARD_H
