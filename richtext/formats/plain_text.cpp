/*
 * Turns plain text into paragraphs and paragraphs back into lines, once for 8-bit text and once
 * for UTF-16. Both Parse methods let the base class make the block, select the body and open a
 * first paragraph, then treat line ends as new paragraphs and pass the other characters on. The
 * writers decide what stands between paragraphs and cells: a paragraph's line end is written just
 * when another paragraph follows, so the output gains no empty last line. Options are looked up in
 * lowered text and then handed on whole to the base class.
 */
#include "richtext/formats/plain_text.h"

#include <string>

#include "richtext/document/data_block.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

namespace {

// The lowered option text from the first "-" with a closing ","; empty without a "-".
std::string OptionText(std::string_view options) {
  // The added comma lets a search such as "-nolinefeed," find the last option too, and keeps it
  // from matching a longer name that begins the same way.
  const std::size_t dash = options.find('-');
  if (dash == std::string_view::npos) return {};
  std::string lowered = qz::LowerCaseAscii(options.substr(dash));
  lowered += ',';
  return lowered;
}

// Tables, rows, the first two level kinds and groups never end a line of their own.
bool EndsLine(std::uint8_t kind) {
  // The range test relies on the kinds from ptTable to ptBLevel being numbered in a row; a new
  // kind placed between them would lose its line end.
  return !(kind >= qz::ptTable && kind <= qz::ptBLevel) && kind != qz::ptGroup;
}

}  // namespace

// ---------------------------------------------------------------- 8-bit text

qz::doc::TQZRTFDataBlock* TQZTextReader::Parse(pw::TStream& stream) {
  qz::doc::TQZRTFDataBlock* block = TQZCustomTextReader::Parse(stream);
  try {
    SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    NewParagraph(80);
    bool afterCR = false;  // CR followed by any number of LF ends one paragraph
    for (int c = ReadByte(); c >= 0; c = ReadByte()) {
      switch (c) {
        case 13:
          NewParagraph(80);
          afterCR = true;
          break;
        case 10:
          if (!afterCR) NewParagraph(80);
          break;
        case 12: {
          qz::TParagraph* par = CurrentPar();
          // An empty paragraph takes the page break itself, so a form feed right after a line end
          // adds no blank paragraph. Inheriting is switched off just for the paragraph opened
          // here.
          if (par != nullptr && par->CharCount > 0) {
            const bool inherit = InheritParAttr;
            InheritParAttr = false;
            par = NewParagraph(80);
            InheritParAttr = inherit;
          }
          if (par != nullptr) par->IncludeState(qz::parstate::PageBreak);
          break;
        }
        case '\\':
          AddLiteralChar(static_cast<std::uint8_t>(c));
          break;
        case 128:
          AddChar(0x20AC);
          break;
        default:
          AddAnsiChar(static_cast<std::uint8_t>(c), CodePage);
          afterCR = false;
      }
    }
  } catch (...) {
    // The flag is set before the exception goes on to the caller; the stream position is not
    // synchronised in that case.
    Error = true;
    throw;
  }
  SyncStreamPosition();
  return block;
}

void TQZTextReader::AddLiteralChar(std::uint8_t byte) { AddAnsiChar(byte, 1252); }

TQZTextWriter::TQZTextWriter(TQZRTFDataCollection* document) : TQZCustomTextWriter(document) {
  EndEachParagraph = true;
}

void TQZTextWriter::SetOptions(std::string_view options) {
  const std::string text = OptionText(options);
  // Option text without a "-" leaves the flag as it was. With one the flag is set anew, so
  // "-other" turns it off.
  if (!text.empty()) NoLineFeed = text.find("-nolinefeed,") != std::string::npos;
  TQZCustomTextWriter::SetOptions(options);
}

bool TQZTextWriter::ParagraphStart(qz::TParagraph* par, std::uint8_t kind, qz::TQZTextStyle*) {
  return EndsLine(kind) && par->NextPar() != nullptr;
}

bool TQZTextWriter::ParagraphEnd(qz::TParagraph* par, std::uint8_t kind, bool notLast) {
  // The walker ends level and group paragraphs before their children whatever ParagraphStart
  // answered.
  if (!notLast || !EndsLine(kind) || par->NextPar() == nullptr) return true;
  return NoLineFeed ? WriteByte(13) : WriteString("\r\n");
}

bool TQZTextWriter::WriteCell(qz::TParagraph* cell, qz::TQZTextStyle*, bool open) {
  if (open) return true;
  // The separator is written when the cell closes: cells a, b and c give a, tab, b, tab, c, CR LF,
  // the last being the one without a next sibling.
  return cell->NextSibling != nullptr ? WriteByte(9) : WriteString("\r\n");
}

// ---------------------------------------------------------------- UTF-16 text

void TQZUNITextReader::SetOptions(std::string_view options) {
  const std::string text = OptionText(options);
  if (!text.empty()) BigEndian = text.find("-bigendian,") != std::string::npos;
  TQZCustomTextReader::SetOptions(options);
}

qz::doc::TQZRTFDataBlock* TQZUNITextReader::Parse(pw::TStream& stream) {
  qz::doc::TQZRTFDataBlock* block = TQZCustomTextReader::Parse(stream);
  try {
    SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    NewParagraph(80);
    const bool formFeedBreaks = (LoadRestrictions() & kFormFeedBreaks) != 0;
    // LF, CR LF and CR each end a paragraph, as in 8-bit text: text from other programs
    // (the clipboard's above all) ends its lines with LF alone.
    bool afterCR = false;
    // A negative unit ends the loop, so the unit 0xFFFF still counts as input.
    for (int unit = BigEndian ? ReadWordBE() : ReadWordLE(); unit >= 0;
         unit = BigEndian ? ReadWordBE() : ReadWordLE()) {
      if (unit == 13) {
        NewParagraph(80);
        afterCR = true;
        continue;
      }
      if (unit == 10) {
        if (!afterCR) NewParagraph(80);
        continue;
      }
      afterCR = false;
      if (unit == 12) {
        // Without the load bit a form feed is dropped: it becomes neither a character nor a break.
        if (!formFeedBreaks) continue;
        qz::TParagraph* par = CurrentPar();
        if (par != nullptr && par->CharCount > 0) par = NewParagraph(80);
        if (par != nullptr) par->IncludeState(qz::parstate::PageBreak);
      } else {
        AddChar(static_cast<char16_t>(unit));
      }
    }
  } catch (...) {
    Error = true;
    throw;
  }
  SyncStreamPosition();
  return block;
}

void TQZUNITextWriter::SetOptions(std::string_view options) {
  const std::string text = OptionText(options);
  // The option does what its name says, which is the default order, low byte first.
  if (!text.empty() && text.find("-littleendian,") != std::string::npos) BigEndian = false;
  TQZCustomTextWriter::SetOptions(options);
}

bool TQZUNITextWriter::WriteHeader() {
  EndEachParagraph = true;
  return true;
}

bool TQZUNITextWriter::ParagraphEnd(qz::TParagraph* par, std::uint8_t, bool notLast) {
  if (!notLast || par->NextPar() == nullptr) return true;
  return WriteUTF16Char(13) && WriteUTF16Char(10);
}

bool TQZUNITextWriter::WriteCell(qz::TParagraph* cell, qz::TQZTextStyle*, bool open) {
  if (open) return true;
  if (cell->NextSibling != nullptr) return WriteUTF16Char(9);
  return WriteUTF16Char(13) && WriteUTF16Char(10);
}

bool TQZUNITextWriter::WriteChar(char16_t ch) {
  // Values 128 to 255 are taken as Windows-1252 bytes, so 128 is written as 0x20AC, the euro sign.
  if (ch >= 128 && ch <= 255) ch = Cp1252ToUnicode(static_cast<std::uint8_t>(ch));
  return WriteUTF16Char(ch);
}

}  // namespace qz::fmt
