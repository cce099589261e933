// TSCRIVLOWriter: the writer of the engine's own markup, the format every manual page is stored
// in. The base walks the block in tree mode: every paragraph, tables and rows included, opens
// with ParagraphStart and closes with ParagraphEnd after its children, so that the file nests as
// the document does. Character attribute sets are written once, at first use, and switched on
// by number; every value put into markup is escaped so that no document content can end a tag
// or a value early.
#ifndef RICHTEXT_FORMATS_NATIVE_MARKUP_WRITER_H
#define RICHTEXT_FORMATS_NATIVE_MARKUP_WRITER_H

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "richtext/formatting/text_writer.h"

namespace qz {
class TQZRTFStyleElement;
}

namespace qz::fmt {

// The first bytes of every file in the format; the reader's header test looks for its start.
inline constexpr std::string_view kNativeMagic = "<!Scrivlo_Format V=610/>";

// The words of block ranges, by ordinal.
extern const char* const kRangeWords[10];

// "&#" + code + ";" style escapes of an 8-bit value: "%", bytes below 32, quote and apostrophe
// as numeric references, "&", "<", ">" and byte 160 by name.
void AppendEscapedValue(std::string_view value, pw::AnsiString& out);

class TSCRIVLOWriter : public TQZCustomTextWriter {
 public:
  explicit TSCRIVLOWriter(TQZRTFDataCollection* document);

  void SetOptions(std::string_view options) override;
  bool WriteHeader() override;
  bool BlockStart(qz::doc::TQZRTFDataBlock* block) override;
  bool BlockEnd(qz::doc::TQZRTFDataBlock* block) override;
  bool WriteCharAttr(std::uint32_t index) override;
  bool CharAttrChanged(std::uint32_t index, qz::TParagraph* par, int position) override;
  bool ParagraphStart(qz::TParagraph* par, std::uint8_t kind, qz::TQZTextStyle* style) override;
  bool ParagraphEnd(qz::TParagraph* par, std::uint8_t kind, bool notLast) override;
  bool WriteParagraphTrailer(qz::TParagraph* par) override;
  bool WriteTextObject(qz::TQZTextObj* object, qz::TParagraph* par, int position) override;
  bool WriteSoftHyphen() override;
  bool WriteFooter() override;
  bool WriteChar(char16_t ch) override;
  bool WriteText(std::u16string_view text) override;

  // OptionSet holds the save flags of the save call (bit 18: no page formats, 22: no
  // variables, 23: cells as div).
  bool Abbreviated = false;
  bool NoSectionData = false;
  bool AllNumberStyles = false;

  // The mode number of a paragraph's state bits, and the state bits of a mode number.
  static std::int32_t ModeOf(std::uint64_t state, bool withPageBreak);
  static std::uint64_t StateOfMode(std::int32_t mode, bool withPageBreak);

 private:
  int WriteCharAttrDef(std::uint32_t index);
  void WriteStandardFont();
  void WriteVariables();
  void WriteNumberStyles();
  void WriteBase64(std::string_view bytes);
  // The write number of a paragraph style, its definition (base styles first) written when it
  // has none yet; 0 for none.
  int WriteStyleDef(qz::TQZRTFStyleElement* style);
  bool WriteNamedValue(std::string_view name, std::string_view value);  // name="escaped"
  const char* TagName(const qz::TParagraph* par) const;
  bool WriteEscaped(std::string_view value);
  // " wsty=[[" (short names) or " qzsty=[[" + escaped text + "]]".
  bool WriteStyleValue(const pw::AnsiString& text, bool shortNames);

  std::vector<std::uint32_t> attrSets_;  // attribute-cache index of set number k + 1
  std::vector<std::int32_t> openTags_;
  std::map<const qz::TQZRTFStyleElement*, int> styleNumbers_;
  int styleCounter_ = 0;
  int objectsWritten_ = 0;  // embedded objects, numbered in the file   // tag numbers of the open begin objects
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_NATIVE_MARKUP_WRITER_H
