// The CSS parser of the HTML reader: a style sheet becomes a list of rules, the text of a
// "style" attribute a single rule without selector; a rule holds declarations, a declaration a
// property (one of a fixed table, or a custom name) and its typed values, the atoms. The atoms
// know how their text is classified, how lengths become twips and how colour texts become
// colours; the rules write their declarations into the model's attribute lists and
// character-attribute records.
// Nothing here reports malformed CSS: what cannot be read is skipped or kept as a value of no
// known kind. No value ever ends a read: lengths beyond 32 bits are clamped, values stored into
// attributes are clamped to what the attribute holds, and an unknown "cl" colour name is no
// colour.
#ifndef RICHTEXT_FORMATS_CSS_PARSER_H
#define RICHTEXT_FORMATS_CSS_PARSER_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/exception.h"

namespace qz {
class TQZRTFProps;
class TQZTextStyle;
struct TQZAttrRecord;
}  // namespace qz

namespace qz::fmt {

using pw::AnsiString;

class TQZCustomTextReader;

// AsInteger asked of an atom that holds no number.
class EQZCSSValueError : public pw::Exception {
 public:
  using pw::Exception::Exception;
};

constexpr std::uint32_t kQZCSSNoColor = 0x1FFFFFFF;

enum TQZCSSValueKind : std::uint8_t {
  cssvNone = 0,  // not understood
  cssvPt = 1,
  cssvPx = 2,
  cssvIn = 3,
  cssvMm = 4,
  cssvCm = 5,
  cssvPercent = 6,
  cssvInteger = 7,  // a number without unit and without decimal separator
  cssvNumber = 8,   // a number without unit, with a decimal separator
  cssvIdent = 9,    // a word, a "#" colour or a converted rgb() value
  cssvString = 10,  // quoted text
  cssvURL = 11,
};

// The pixels per inch that pixel lengths are converted with; the reader copies the model's
// screen resolution here at the start of every read.
int QZCSSResolution();
void SetQZCSSResolution(int pixelsPerInch);

// The number of properties in the table; index 0 is a placeholder no declaration matches.
constexpr int kQZCSSPropertyCount = 113;
extern const std::string_view QZCSSPropertyNames[kQZCSSPropertyCount + 1];

// The named colour (17 names, any case); false when the text is none of them.
bool QZCSSNamedColor(std::string_view name, std::uint32_t& colour);

class TQZCSSParserAtom {
 public:
  void Parse(std::string_view text);
  void Clear();

  // Twips of a length; plain numbers count as points or as inches. Other kinds give 0.
  std::int32_t AsTwipsFor(bool pointsForPlainNumbers) const;
  std::int32_t AsTwips() const { return AsTwipsFor(false); }
  std::uint32_t AsColor() const;  // kQZCSSNoColor when the atom names none
  // The number rounded, for kinds 1, 2, 3, 7 and 8; raises EQZCSSValueError for the others.
  std::int32_t AsInteger() const;
  AnsiString AsPlainText() const;
  AnsiString AsCSSText() const;

  bool IsLength() const { return Kind >= cssvPt && Kind <= cssvCm; }
  bool IsWord() const { return Kind == cssvIdent || Kind == cssvString; }

  TQZCSSValueKind Kind = cssvNone;
  double Number = 0;
  AnsiString Text;  // kinds 9 to 11
};

class TQZCSSParserStyleElement {
 public:
  static constexpr std::uint8_t kDeclaration = 0;
  static constexpr std::uint8_t kComment = 1;

  explicit TQZCSSParserStyleElement(std::uint8_t kind = kDeclaration) : Kind(kind) {}

  void Parse(std::string_view text);
  AnsiString GetName() const;
  void SetName(std::string_view name);
  bool IsComment() const { return Kind == 1 || Kind == 2; }

  int AtomCount() const { return static_cast<int>(atoms_.size()); }
  const TQZCSSParserAtom* GetAtom(int index) const;  // none outside the list

  AnsiString GetFirstText(std::string_view def) const;
  std::int32_t GetLength(int index, std::int32_t def, bool pointsForPlainNumbers) const;
  std::uint32_t GetColor(std::uint32_t def) const;
  bool IsValue(std::string_view text) const;   // atom 0 is this word
  bool HasValue(std::string_view text) const;  // some atom is this word
  AnsiString AsText() const;
  AnsiString AsValueText(bool withName) const;

  std::uint8_t Kind;
  AnsiString CommentText;
  int PropertyIndex = 0;  // 0: custom
  AnsiString CustomName;

 private:
  void AddAtom(std::string_view text);
  std::vector<TQZCSSParserAtom> atoms_;
};

class TQZCSSParserStyle {
 public:
  explicit TQZCSSParserStyle(TQZCustomTextReader* reader = nullptr) : reader_(reader) {}
  virtual ~TQZCSSParserStyle() = default;
  TQZCSSParserStyle(const TQZCSSParserStyle&) = delete;
  TQZCSSParserStyle& operator=(const TQZCSSParserStyle&) = delete;

  void ParseDeclarations(std::string_view text);
  int DeclarationCount() const { return static_cast<int>(declarations_.size()); }
  const TQZCSSParserStyleElement* GetDeclaration(int index) const;  // none outside the list
  void Clear() { declarations_.clear(); }

  // The declarations as paragraph and character attributes of an attribute list; a
  // numbering level above 0 is set last.
  void ApplyTo(qz::TQZRTFProps& props, qz::TQZTextStyle& target, int numberLevel) const;
  // The declarations as character attributes of a record; the caller stores it back.
  void ApplyToCharAttr(qz::TQZRTFProps& props, qz::TQZAttrRecord& record) const;

  // Set for the "style" attribute of "a", "span" and "font": vertical alignment and background
  // colour then apply to characters.
  virtual bool AppliesToCharacters() const { return false; }

  virtual void Hook() {}
  virtual void AfterParse() {}

  bool IsCommentRule = false;
  AnsiString CommentText;
  AnsiString Selector;
  TQZCustomTextReader* Reader() const { return reader_; }

 private:
  std::vector<TQZCSSParserStyleElement> declarations_;
  TQZCustomTextReader* reader_;  // not owned; may be none
};

class TQZCSSParserStyleQZ : public TQZCSSParserStyle {
 public:
  using TQZCSSParserStyle::TQZCSSParserStyle;
  bool AppliesToCharacters() const override { return ForCharacters; }
  void Hook() override {}
  void AfterParse() override {}

  bool ForCharacters = false;
};

class TQZCSSParser {
 public:
  enum class RuleClass { Plain, QZ };

  explicit TQZCSSParser(RuleClass ruleClass = RuleClass::Plain, TQZCustomTextReader* reader = nullptr)
      : ruleClass_(ruleClass), reader_(reader) {}

  void ParseStyleSheet(std::string_view text);
  void AddRule(const AnsiString& selector, const AnsiString& body, bool isComment);
  int Count() const { return static_cast<int>(rules_.size()); }
  TQZCSSParserStyle* GetRule(int index) const;  // none outside the list
  void Clear() { rules_.clear(); }

 private:
  RuleClass ruleClass_;
  TQZCustomTextReader* reader_;  // not owned; may be none
  std::vector<std::unique_ptr<TQZCSSParserStyle>> rules_;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_CSS_PARSER_H
