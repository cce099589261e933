// Small types the readers and writers share: TQZCustomHTMLTag reads one markup tag (HTML and the
// native format's XML-like markup) from a reader's input and answers its name and parameters,
// with quotes stripped and entities and percent escapes decoded; TQZTextReaderWriterEmbeddedData
// is one piece of embedded data (a picture) made while writing; TQZCustomIONumMap maps an old
// number to a new one. Malformed tags never raise: they give type 0 (the input after "<" is
// read again as text) or fewer parameters, and the parser never un-reads more than it read.
#ifndef RICHTEXT_FORMATTING_HTML_TAG_H
#define RICHTEXT_FORMATTING_HTML_TAG_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/memory_stream.h"

namespace qz {
class TParagraph;
}

namespace qz::fmt {

using pw::AnsiString;

// Byte input with un-reading, as the text reader gives it.
class TQZByteInput {
 public:
  virtual ~TQZByteInput() = default;
  virtual int ReadByte() = 0;          // 0..255, -1 at the end (which consumes nothing)
  virtual void UngetBytes(int n) = 0;  // never more than were read
  // The bytes ReadByte would give next, as far as they lie ready in memory (none when the input
  // keeps none); ConsumeInput takes the first n of them as n ReadByte calls would.
  virtual std::string_view PeekInput() { return {}; }
  virtual void ConsumeInput(std::size_t n) { static_cast<void>(n); }
};

enum TQZTagType : std::uint8_t {
  qztagNone = 0,            // not a tag: the caller takes "<" as text
  qztagClosedInItself = 1,  // <br/>
  qztagOpening = 2,
  qztagClosing = 3,         // </p>
  qztagInstruction = 5,     // <?xml ...?>
  qztagComment = 6,         // <!-- ... --> and <![ ... ]>
  qztagDO = 7,              // "<!--" followed by "DO"
  qztagStartFragment = 8,   // <!--StartFragment-->
  qztagEndFragment = 9,     // <!--EndFragment-->
};

class TQZCustomHTMLTag {
 public:
  static constexpr int kMaxNameLength = 50;
  static constexpr std::size_t kCommentPiece = 999;

  // A tag built by code.
  static std::unique_ptr<TQZCustomHTMLTag> CreateNamed(std::string_view name, TQZTagType type);
  // Parses one tag; the input has just given "<".
  static std::unique_ptr<TQZCustomHTMLTag> CreateFromReader(TQZByteInput& input);
  // The same into a tag read before, emptied first; its storage serves again.
  static void ReadFromReader(TQZByteInput& input, TQZCustomHTMLTag& tag);

  TQZTagType Type() const { return type_; }
  const AnsiString& Name() const { return name_; }       // as read
  const AnsiString& LowerName() const { return lowerName_; }
  bool NameIs(std::string_view lowerText) const { return lowerName_ == lowerText; }
  void SetName(std::string_view name);

  // The stored strings: parameter values as read (quotes kept), or a comment's text pieces.
  const std::vector<AnsiString>& Strings() const { return values_; }
  int Count() const { return static_cast<int>(values_.size()); }

  int ParamCount() const { return static_cast<int>(names_.size()); }
  bool HasParam(std::string_view name) const;
  AnsiString GetParamName(int i) const;  // lower-cased; empty outside the list
  // The value with one leading and one trailing quote removed; the default when missing.
  AnsiString GetParam(std::string_view name, std::string_view def) const;
  bool ParamIs(std::string_view name, std::string_view text) const;  // any letter case
  // The value, up to two layers of quotes removed, as a decimal number; the default when
  // missing or no number.
  std::int32_t GetIntParam(std::string_view name, std::int32_t def) const;
  std::int32_t GetIntParamAt(int index, std::int32_t def) const;
  // GetParam with entities ("&amp;", "&#233;") and percent escapes ("%20") decoded into 8-bit
  // text in code page 1252.
  AnsiString GetDecodedParam(std::string_view name, std::string_view def) const;
  // Text with its character references decoded, and with percentEscapes its "%xx" escapes.
  static AnsiString DecodeReferences(std::string_view raw, bool percentEscapes);
  void AddParam(std::string_view name, std::string_view value);

  // What the HTML reader keeps with an open tag.
  qz::TParagraph* SavedPar = nullptr;
  std::int32_t SavedLevel = 0;

 private:
  class Parser;
  int IndexOf(std::string_view name) const;
  void AddText(std::string_view text) { values_.emplace_back(text); }
  void Clear();

  TQZTagType type_ = qztagNone;
  AnsiString name_;
  AnsiString lowerName_;
  std::vector<AnsiString> values_;  // index-aligned with names_ for parameters
  std::vector<AnsiString> names_;   // lower-cased
};

// One piece of embedded data collected while writing.
class TQZTextReaderWriterEmbeddedData {
 public:
  pw::TMemoryStream Data;
  pw::TStream* SecondStream = nullptr;  // not owned
  AnsiString ContentID;
  AnsiString FileName;
  AnsiString Description;
  AnsiString Location;  // URL
};

class TQZCustomIONumMap {
 public:
  std::int32_t OldNumber = 0;
  std::int32_t NewNumber = 0;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_HTML_TAG_H
