// TSCRIVLOReader: reads the engine's own markup into a new loaded block in one forward pass.
// Tags change the reader's state (destination block, current paragraph, current character
// set); anything it does not know is skipped and its text kept. The file's own numbers
// (character sets) are mapped to document objects through maps whose growth is capped, so that
// no number in a file can make the reader allocate without bound. Broken table structure is
// repaired and reported through the document's trace hook.
#ifndef RICHTEXT_FORMATS_NATIVE_MARKUP_READER_H
#define RICHTEXT_FORMATS_NATIVE_MARKUP_READER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/memory_stream.h"
#include "richtext/formatting/text_reader.h"

namespace qz {
class TQZRTFSectionProps;
class TQZRTFStyleElement;
class TQZTextStyle;
}

namespace qz::fmt {

class TSCRIVLOReader : public TQZCustomTextReader {
 public:
  // File numbers at or above this are ignored: no real file defines that many sets.
  static constexpr std::int32_t kMaxMapSize = 1 << 20;

  explicit TSCRIVLOReader(TQZRTFDataCollection* document);

  qz::doc::TQZRTFDataBlock* Parse(pw::TStream& stream) override;

  // Whether a header sample is this format's.
  static bool IsNativeHeader(std::string_view head);

  // The text goes into an existing document at the caret.
  bool Inserting() const { return CaretPar != nullptr; }
  std::int32_t FormatVersion = 0;

 private:
  void HandleTag(const TQZCustomHTMLTag& tag);
  void EmptyTag(const TQZCustomHTMLTag& tag);
  void StartTag(const TQZCustomHTMLTag& tag);
  void EndTag(const TQZCustomHTMLTag& tag);
  void StartParagraph(std::uint8_t kind);
  void ReadParagraphAttrs(const TQZCustomHTMLTag& tag);
  void SelectElement(const TQZCustomHTMLTag& tag, qz::doc::TQZPagePropertyKind kind);
  void StartCell(const TQZCustomHTMLTag& tag, bool header);
  void Trace(const char* message);
  bool EntityByte(int c);  // false: the byte is handled as usual afterwards
  // The attribute text of a tag: wsty (short names first) or else qzsty (long names).
  static pw::AnsiString BracketValue(const TQZCustomHTMLTag& tag, std::string_view name);
  bool StyleText(const TQZCustomHTMLTag& tag, pw::AnsiString& text, bool& shortNames) const;

  void SkipSemicolon();
  bool KnownEntity();  // a common entity read whole; false: none at the input
  void Put(char16_t code);     // a character of the text, dropped outside paragraphs
  void FlushRun();             // the gathered characters into the current paragraph
  qz::TParagraph* Cur() const;  // none while between top-level paragraphs
  qz::TParagraph* NewTopParagraph();
  void LeaveParagraph();
  void Select(qz::doc::TQZRTFDataBlock* block);
  void ReadObject(const TQZCustomHTMLTag& tag, bool opening);
  void ReadClosingObject(const TQZCustomHTMLTag& tag);
  void RemoveLastObject();
  std::int32_t NewCParam();
  void ReadStyle(const TQZCustomHTMLTag& tag);
  qz::TQZRTFStyleElement* MappedStyle(std::int32_t nr) const;

  qz::TParagraph* ForgetObjectsOf(qz::TParagraph* par);
  bool Describe(qz::doc::TQZTextObj& object, const TQZCustomHTMLTag& tag);
  void ReadOwnStyle(qz::doc::TQZTextObj& object, const TQZCustomHTMLTag& tag);
  void MapNumberStyle(qz::TQZTextStyle& style);  // NumberStyle through the file's map
  void NewSection(const TQZCustomHTMLTag& tag);
  void ReadStandardFont(const TQZCustomHTMLTag& tag);
  void ReadVariable(const TQZCustomHTMLTag& tag);
  void ReadNumberStyle(const TQZCustomHTMLTag& tag);
  // An object whose content follows its tag, in Base64 or as raw bytes of a told size.
  void StartObjectWithData(const TQZCustomHTMLTag& tag);
  void BinaryByte(int c);
  void EndObjectWithData();

  // A paragraph that only starts a section: the next top-level paragraph takes its place.
  static constexpr int kSectionPlaceholder = 26;
  qz::TQZRTFSectionProps* currentSection_ = nullptr;
  std::vector<std::pair<std::int32_t, std::int32_t>> sections_;  // file id, document id
  std::size_t sectionsMade_ = 0;  // by newsection and sectionpageformat, capped
  std::size_t numberStylesRead_ = 0;
  std::int32_t mergeCParam_ = 0;
  bool binaryMode_ = false;
  pw::TMemoryStream binary_;
  qz::doc::TQZTextObj* pendingObject_ = nullptr;
  pw::AnsiString pendingData_, pendingType_;

  // Opening objects waiting for their end element; capped so that a file of begins alone
  // cannot grow it without bound.
  static constexpr std::size_t kMaxOpenPairs = 100000;
  struct OpenPair {
    std::int32_t tag;
    std::int32_t cparam;
    qz::doc::TQZTextObj* object;  // none: a dropped merge field
  };
  std::vector<OpenPair> openPairs_;
  std::int32_t cparamCounter_ = 0;
  std::vector<std::uint32_t> charSets_;
  std::vector<qz::TQZRTFStyleElement*> styles_;  // file number -> paragraph style  // file number -> attribute-cache index
  bool skip_ = false;
  // The last top-level paragraph was closed: the base still holds it as current, so that the
  // next one goes right after it, but no text goes into it.
  bool outside_ = false;
  std::string skipName_ = "element";
  bool entityMode_ = false;
  std::string entity_;
  std::u16string run_;  // text read since the last tag
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_NATIVE_MARKUP_READER_H
