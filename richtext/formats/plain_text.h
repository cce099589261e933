// Plain text in and out: 8-bit text in a code page (format names "ANSI" and "TXT") and UTF-16
// text ("UNICODE" and "UNI"). A paragraph is a line; the cells of a table row are joined by
// tabs and the row ends the line. Plain text cannot be malformed: every byte or unit is text
// or a line break.
#ifndef RICHTEXT_FORMATS_PLAIN_TEXT_H
#define RICHTEXT_FORMATS_PLAIN_TEXT_H

#include <cstdint>
#include <string_view>

#include "richtext/formatting/text_reader.h"
#include "richtext/formatting/text_writer.h"

namespace qz::fmt {

// Windows-1252's character for a byte (the bytes it leaves undefined map to themselves).
char16_t Cp1252ToUnicode(std::uint8_t byte);

class TQZTextReader : public TQZCustomTextReader {
 public:
  using TQZCustomTextReader::TQZCustomTextReader;
  qz::doc::TQZRTFDataBlock* Parse(pw::TStream& stream) override;

 protected:
  // The byte as a character of code page 1252 whatever the reader's code page.
  virtual void AddLiteralChar(std::uint8_t byte);
};

class TQZTextWriter : public TQZCustomTextWriter {
 public:
  explicit TQZTextWriter(TQZRTFDataCollection* document);
  void SetOptions(std::string_view options) override;
  bool ParagraphStart(qz::TParagraph* par, std::uint8_t kind, qz::TQZTextStyle* style) override;
  bool ParagraphEnd(qz::TParagraph* par, std::uint8_t kind, bool notLast) override;
  bool WriteCell(qz::TParagraph* cell, qz::TQZTextStyle* style, bool open) override;

  bool NoLineFeed = false;  // paragraphs end with CR alone
};

class TQZUNITextReader : public TQZCustomTextReader {
 public:
  // Load-restriction bit that makes a form feed a page break.
  static constexpr std::uint32_t kFormFeedBreaks = 1u << 21;

  using TQZCustomTextReader::TQZCustomTextReader;
  void SetOptions(std::string_view options) override;
  qz::doc::TQZRTFDataBlock* Parse(pw::TStream& stream) override;

  bool BigEndian = false;
};

class TQZUNITextWriter : public TQZCustomTextWriter {
 public:
  using TQZCustomTextWriter::TQZCustomTextWriter;
  void SetOptions(std::string_view options) override;
  bool WriteHeader() override;
  bool ParagraphEnd(qz::TParagraph* par, std::uint8_t kind, bool notLast) override;
  bool WriteCell(qz::TParagraph* cell, qz::TQZTextStyle* style, bool open) override;
  bool WriteChar(char16_t ch) override;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_PLAIN_TEXT_H
