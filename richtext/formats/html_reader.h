// TQZHTMLReader: reads HTML (and, as an option, the bracket markup of web forums) into a new
// loaded block in one forward pass. The byte loop decodes UTF-8 or a code page, character
// references and white space, captures the raw text of scripts and style sheets, and keeps the
// stack of open elements, so that end tags close what lies inside them and paragraph starts
// close an open paragraph. Malformed HTML is never reported: unknown tags are pushed and popped
// without effect, end tags without an open element are dropped, unknown references stay as
// written.
// The stack of open elements is bounded, and the innermost open element of each name is known
// at once, so that no run of end tags makes the loop quadratic.
#ifndef RICHTEXT_FORMATS_HTML_READER_H
#define RICHTEXT_FORMATS_HTML_READER_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "richtext/formats/css_parser.h"
#include "richtext/formatting/text_reader.h"
#include "richtext/model/attr_cache.h"

namespace qz {
class TParagraph;
class TQZRTFStyleElement;
class TQZTextStyle;
}  // namespace qz

namespace qz::doc {
class TQZTextObj;
}

namespace qz::fmt {

class TQZHTMLReader : public TQZCustomTextReader {
 public:
  // Load-option bits (the 16-bit setting a load hands over; a paste gives 512).
  static constexpr std::uint16_t kNoStyleSheets = 2;
  static constexpr std::uint16_t kIgnoreLinks = 4;
  static constexpr std::uint16_t kIgnoreSpans = 8;
  static constexpr std::uint16_t kSpansAsFont = 16;
  static constexpr std::uint16_t kIgnoreStyleAttrs = 32;
  static constexpr std::uint16_t kIgnoreAlignAttrs = 64;
  static constexpr std::uint16_t kIgnoreBGColor = 128;
  static constexpr std::uint16_t kSkipOutsideHtml = 256;
  static constexpr std::uint16_t kSkipOutsideBody = 512;

  static constexpr std::size_t kMaxOpenElements = 100000;

  explicit TQZHTMLReader(TQZRTFDataCollection* document);
  ~TQZHTMLReader() override;

  // Whether a header sample looks like HTML.
  static bool IsHTMLHeader(std::string_view head);
  // The code page of a charset name by the start of the text; 0 when no row matches.
  static std::int32_t CharsetCodePage(std::string_view name);

  void SetOptions(std::string_view options) override;
  qz::doc::TQZRTFDataBlock* Parse(pw::TStream& stream) override;
  // True when the text between the brackets is BBCode: either the writing attributes changed
  // (no tag) or `tag` is a tag to handle like one read from the input.
  virtual bool TranslateBBCode(const AnsiString& text, std::unique_ptr<TQZCustomHTMLTag>& tag);

  bool UseBBCodes = false;      // "-usebbcodes,"
  bool UseCR = false;           // "-usecr,"
  bool IgnoreHTML = false;      // "-ignorehtml,"
  bool NoSpanObjects = false;   // "-nospanobjects,"
  bool IgnoreSpan = false;      // "-ignorespan,"
  bool IgnoreEmptySpan = false; // "-ignoreemptyspan,"
  bool OnlyInBodyTag = false;   // "-onlyinbodytag,"

  // The style sheet of the last "style" element (its rules, for the style-sheet step).
  const TQZCSSParser* StyleSheet() const { return css_.get(); }

  // Row spans are counted for this many columns; cells beyond them span no rows.
  static constexpr int kTableColumns = 100;

 private:
  using TagPtr = std::unique_ptr<TQZCustomHTMLTag>;

  bool Inserting() const { return CaretPar != nullptr; }
  bool Option(std::uint16_t bit) const { return (PasteValue() & bit) != 0; }
  bool Dropping() const { return inHead_ || skipText_ || beforeFragment_; }
  bool IsTextPosition() const;
  int ReadChar();
  void Step(int c);
  void Capture(std::int32_t code);
  void TextChar(int c, bool run = false);
  void FastTextRun();
  void PutVisible(std::int32_t code, bool ansi);
  void AddDecoded(std::int32_t code);
  void FlushPendingBlank();
  void StartPendingParagraph();
  void Reference();
  void ReferenceNameChar(int c);
  void EndReferenceName();
  void RawChar(int c);
  void BBCode();
  // A tag read from the input into a tag that served before, when one is spare.
  TagPtr ReadTag();
  void Recycle(TagPtr tag);
  // Acts on a tag; one it does not take onto the stack stays with the caller, to be recycled.
  void Dispatch(TagPtr& tag);
  void Handle(TagPtr& tag, bool empty);  // takes an opening tag onto the stack
  // The names whose innermost open element the stack is searched for, in slots of their own:
  // the paragraph-like ones, then those that stop a search.
  enum : std::size_t { kP, kLi, kH1, kH2, kH3, kH4, kH5, kH6, kTr, kUl, kOl, kDiv, kTable, kTd, kTh, kSlotCount };
  static constexpr std::string_view kSlotNames[kSlotCount] = {
      "p", "li", "h1", "h2", "h3", "h4", "h5", "h6", "tr", "ul", "ol", "div", "table", "td", "th"};
  std::size_t Innermost(std::size_t slot) const;
  void CloseDownTo(std::size_t index);
  void StartTag(TQZCustomHTMLTag& tag);
  void EndTag(TQZCustomHTMLTag& tag);
  void EmptyTag(TQZCustomHTMLTag& tag);
  void StartCapture(std::string_view variable, std::string_view endTag, const char* rawMarker);
  void EndCapture();
  void ParagraphStart(TQZCustomHTMLTag& tag);
  void ParagraphEnd();
  void DivStart(TQZCustomHTMLTag& tag);
  void ListStart(TQZCustomHTMLTag& tag);
  void FontStart(TQZCustomHTMLTag& tag);
  void FontEnd();
  void ApplyClassStyle(qz::TQZTextStyle* target, const TQZCustomHTMLTag& tag);
  void ApplyTagAttributes(TQZCustomHTMLTag& tag, qz::TQZTextStyle* target, bool tablePass);
  qz::TQZTextStyle* TagStyle(const AnsiString& lowerName);
  AnsiString TextParam(const TQZCustomHTMLTag& tag, std::string_view name) const;
  void SpanStart(TQZCustomHTMLTag& tag);
  void SpanEnd();
  void LinkStart(TQZCustomHTMLTag& tag);
  void LinkEnd();
  void GiveObjectStyle(qz::doc::TQZTextObj& object, const TQZCustomHTMLTag& tag);
  void MergeField(const TQZCustomHTMLTag& tag, bool closing);
  void TextObject(const TQZCustomHTMLTag& tag, bool capture);
  void SingleObject(std::uint8_t type, const AnsiString& name, const AnsiString& source);
  void TabTag(const TQZCustomHTMLTag& tag);
  void HorizontalRule(const TQZCustomHTMLTag& tag);
  std::int32_t TextAreaWidth() const;
  std::int32_t TextAreaHeight() const;
  // Pixels at the style sheets' resolution, and a percentage of an extent, in twips.
  static std::int32_t PixelsToTwips(std::int64_t pixels);
  static std::int32_t PercentOf(std::int64_t extent, std::int64_t percent);
  static std::int32_t ClampTwips(std::int64_t twips);
  // The integer a parameter's value starts with ("50" of "50%"); the default without one.
  static std::int32_t LeadingInt(const TQZCustomHTMLTag& tag, std::string_view name, std::int32_t def);
  // Tables, images, style sheets and page settings.
  void StartTable();
  void SkipSpannedCells();
  void CloseCell();
  void TableStart(TQZCustomHTMLTag& tag);
  void RowStart(TQZCustomHTMLTag& tag);
  void CellStart(TQZCustomHTMLTag& tag);
  void CellEnd();
  void RowEnd();
  void TableEnd();
  void AddMergedCell(int stateBit);
  void SetCurrent(qz::TParagraph* par);
  void Trace(const char* message);
  void ReadImage(TQZCustomHTMLTag& tag);
  void LinkStyleSheet(const TQZCustomHTMLTag& tag);
  void ApplyStyleSheet();
  void PageSettings(const TQZCustomHTMLTag& tag);
  void Charset(const TQZCustomHTMLTag& tag);
  void LineBreak();
  void NewTextParagraph();
  void ClearWritingAttrs();

  std::unique_ptr<TQZCSSParser> css_;
  // The parsed "style" attributes by their text (and whether they apply to characters); the
  // cache is emptied when it grows past its bound.
  static constexpr std::size_t kMaxCachedRules = 1000;
  std::unordered_map<AnsiString, std::unique_ptr<TQZCSSParserStyleQZ>> rules_;
  TQZCSSParserStyleQZ* tagRule_ = nullptr;  // of the tag being handled, in rules_
  std::vector<TagPtr> open_;                      // innermost last
  static constexpr std::size_t kMaxSpareTags = 64;
  std::vector<TagPtr> spareTags_;  // handled tags, kept so that a tag costs no allocation
  std::unordered_map<AnsiString, std::vector<std::size_t>> positions_;  // name -> stack indexes
  std::array<std::vector<std::size_t>*, kSlotCount> slots_{};           // entries of positions_
  std::vector<std::vector<std::size_t>*> openPositions_;  // of each open element, its name's entry
  std::vector<std::unique_ptr<qz::TQZTextStyle>> divStyles_;
  // Numbering styles of the open lists: a bullet list's number, an ordered list's negated.
  std::vector<std::int32_t> lists_;
  int olDepth_ = 0, ulDepth_ = 0;
  std::vector<qz::TQZAttrRecord> fontStack_;
  // Attribute lists of tags that no named style describes, made once per read.
  std::unordered_map<AnsiString, std::unique_ptr<qz::TQZTextStyle>> tagStyles_;
  // The named style of a tag, class and id (none when no style has the names).
  std::unordered_map<AnsiString, qz::TQZRTFStyleElement*> classStyles_;
  AnsiString lookupKey_;  // the key of the last look-up in rules_ or classStyles_, kept for its room
  // The open pairs of links and spans: what their closing objects repeat.
  struct OpenPair {
    std::uint8_t Type;
    AnsiString Name, Source;
    std::int32_t Pair;
  };
  std::vector<OpenPair> links_, spans_;
  std::int32_t mergePair_ = 0;
  qz::doc::TQZTextObj* textObject_ = nullptr;  // waits for its style text
  bool textObjectCapture_ = false;
  struct TableDef {
    qz::TParagraph* Table = nullptr;
    std::array<int, kTableColumns> RowSpans{};
    int Column = 0;
    int PendingSpan = 0;
    bool Border = false;
    // The last cell looked up in the row above, so that a row of n cells costs n steps.
    qz::TParagraph* AboveRow = nullptr;
    qz::TParagraph* AboveCell = nullptr;
    int AboveIndex = -1;
  };
  std::vector<TableDef> tables_;  // innermost last
  bool tableClosed_ = false;
  bool cellStart_ = false;
  // Captured text (title, script, style sheet), in code page 1252.
  AnsiString captured_;
  std::u16string run_;  // the text of a plain run, kept from one run to the next
  // What each byte is to a plain run, by the options of the read: text, white space, or its end.
  enum class RunByte : std::uint8_t { Stop, Plain, Blank };
  std::array<RunByte, 256> runBytes_{};
  AnsiString captureVariable_, captureEnd_, rawMarker_;
  AnsiString skipTagsEnd_;
  AnsiString referenceName_;
  AnsiString lastTag_;  // of the tag handled last
  qz::TParagraph* lastClosed_ = nullptr;
  bool utf8_ = false;
  bool pendingBlank_ = false;
  bool atLineStart_ = true;
  bool freshParagraph_ = false;
  bool paragraphPending_ = false;
  bool skipText_ = false, inHead_ = false, beforeFragment_ = false;
  bool capture_ = false, raw_ = false, skipTags_ = false;
  bool referenceMode_ = false;
  bool pre_ = false, noframes_ = false, bbBlock_ = false;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_HTML_READER_H
