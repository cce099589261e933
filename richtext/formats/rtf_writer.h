// TQZRTFWriter: writes a block or a selection as RTF. The base walks the block in table mode:
// WriteTable, WriteRow and WriteCell bracket tables, ParagraphStart and ParagraphEnd every
// paragraph, WriteCharAttr every change of the character attribute index.
// The output is kept small by writing paragraph and character properties only where they
// change from the paragraph or run before: two banks of remembered paragraph values and two
// character records, "\pard" and "\plain" only where something cannot be switched off
// otherwise.
// Invariants kept while writing:
//   - every group opened by an object, a row or a block is closed by its partner hook, and a
//     picture that cannot be written leaves no byte behind;
//   - every name and text that goes into a destination is escaped, so that document content
//     can neither close a group early nor start a control word;
//   - entry 0 of the colour table is the automatic colour: "\cf0" switches back to it here
//     and in other readers, and palette index 0 (the document's default colour) maps to it.
#ifndef RICHTEXT_FORMATS_RTF_WRITER_H
#define RICHTEXT_FORMATS_RTF_WRITER_H

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "richtext/formatting/text_writer.h"
#include "richtext/model/attr_cache.h"

namespace qz {
class TQZRTFNumberingStyle;
class TQZRTFSectionProps;
class TQZRTFStyleElement;
class TQZTextStyle;
}  // namespace qz

namespace qz::doc {
class TQZObject;
class TQZTextObj;
}  // namespace qz::doc

namespace qz::fmt {

// Writer option bits of OptionSet that change RTF output.
inline constexpr std::uint32_t kRTFNoListText = 0x1;
inline constexpr std::uint32_t kRTFNoListRefs = 0x2;
inline constexpr std::uint32_t kRTFOldNumbering = 0x4;
inline constexpr std::uint32_t kRTFNoStyles = 0x8;
inline constexpr std::uint32_t kRTFAllStyles = 0x10;
inline constexpr std::uint32_t kRTFBinaryPictures = 0x20;
inline constexpr std::uint32_t kRTFStandardHeadFoot = 0x80;
inline constexpr std::uint32_t kRTFNoHeaders = 0x100;
inline constexpr std::uint32_t kRTFNoFooters = 0x200;
inline constexpr std::uint32_t kRTFSelectionMarks = 0x400;
inline constexpr std::uint32_t kRTFAllBorderWords = 0x800;
inline constexpr std::uint32_t kRTFNoCharFormat = 0x2000;
inline constexpr std::uint32_t kRTFFragment = 0x4000;
inline constexpr std::uint32_t kRTFNoCodePage = 0x8000;
inline constexpr std::uint32_t kRTFNoFontTable = 0x10000;
inline constexpr std::uint32_t kRTFNoColorTable = 0x20000;
inline constexpr std::uint32_t kRTFNoPageInfo = 0x40000;
inline constexpr std::uint32_t kRTFNoSections = 0x80000;
inline constexpr std::uint32_t kRTFNoVariables = 0x400000;

// The text that "{\*\generator" carries.
extern const char* const kRTFGeneratorText;

class TQZRTFWriter : public TQZCustomTextWriter {
 public:
  explicit TQZRTFWriter(TQZRTFDataCollection* document);

  void SetOptions(std::string_view options) override;
  void WriteOtherBlocks(std::int32_t section) override;
  void Prepare() override;
  bool WriteHeader() override;
  bool BlockStart(qz::doc::TQZRTFDataBlock* block) override;
  bool BlockEnd(qz::doc::TQZRTFDataBlock* block) override;
  bool WriteCharAttr(std::uint32_t index) override;
  bool CharAttrChanged(std::uint32_t index, qz::TParagraph* par, int position) override;
  bool ParagraphStart(qz::TParagraph* par, std::uint8_t kind, qz::TQZTextStyle* style) override;
  bool ParagraphEnd(qz::TParagraph* par, std::uint8_t kind, bool notLast) override;
  bool WriteParagraphTrailer(qz::TParagraph* par) override;
  bool WriteSoftHyphen() override;
  bool WriteFooter() override;
  bool WriteTextObject(qz::TQZTextObj* object, qz::TParagraph* par, int position) override;
  bool WriteTable(qz::TParagraph* table, qz::TQZTextStyle* style, bool open) override;
  bool WriteRow(qz::TParagraph* row, qz::TQZTextStyle* style, bool partial, bool open) override;
  bool WriteCell(qz::TParagraph* cell, qz::TQZTextStyle* style, bool open) override;
  bool WriteAnsiString(std::string_view text) override;
  bool WriteWideString(std::u16string_view text) override;
  bool WriteChar(char16_t ch) override;
  bool WriteText(std::u16string_view text) override;

  // Switches of the option text.
  bool WriteHighlight = false;
  bool CellMaxWidth = false;
  bool OnlyStandardHeadFoot = false;
  bool NoCharStyles = false;
  bool IgnoreTableSETags = false;
  bool AsciiMode = false;
  bool NoNumberProps = false;
  bool NoSpanStyles = false;

 private:
  // Paragraph values written only on change, by slot.
  enum TBankSlot : int {
    bsIndentLeft, bsIndentFirst, bsIndentRight, bsSpaceBefore, bsSpaceAfter, bsLineHeight,
    bsSpaceBetween, bsAlignment, bsVertAlignment, bsFGColor, bsBGColor, bsShadingType,
    bsShadingValue, bsBorderFlags, bsBorderL, bsBorderR = bsBorderL + 3, bsBorderT = bsBorderR + 3,
    bsBorderB = bsBorderT + 3, bsCount = bsBorderB + 3,
  };
  using TBank = std::vector<std::int32_t>;

  bool WriteWord(std::string_view word);            // a word that needs a delimiter after it
  bool WriteNumWord(std::string_view word, std::int64_t n);
  bool Delimit();                                   // the blank that ends a word, when due
  void WriteFontTable();
  void WriteColorTable();
  void WritePageSettings();
  // The document's page width and height and its four margins.
  void WritePageSize(qz::TQZRTFSectionProps& section);
  void WriteHeadFootLayout();
  void WriteVariables();
  void WriteStyleSheet();
  void WriteSectionBreak(qz::TParagraph* par, bool pageBreak);
  bool StartsSection(const qz::TParagraph* par) const;
  void ParagraphReset();
  // Paragraph properties of a paragraph, cell or named style.
  // `again` writes them once more inside the paragraph, after a field, without the list text.
  void WriteParProps(qz::TQZTextStyle& style, bool remember, bool inherit, bool cellMode, bool again = false);
  void WriteShading(qz::TQZTextStyle& style, bool remember, bool inherit, bool cellMode);
  // One border side; rowOrCell picks the row or cell word and leaves out spacing and memory.
  void WriteBorderSide(qz::TQZTextStyle& style, int side, std::string_view word, bool remember,
                       bool forced, bool paragraph);
  void WriteParBorders(qz::TQZTextStyle& style, std::int32_t flags, bool forced);
  void WriteRowDefinition(qz::TParagraph* row);
  // The character formatting of r against q; style gives inherited defaults.
  void WriteCharFormat(qz::TQZAttrRecord& r, qz::TQZAttrRecord& q, qz::TQZTextStyle* style,
                       std::int64_t index, bool namedStyle);
  void WriteEndMark(qz::TParagraph* par);
  // The style's inherited value of a character attribute, false when it has none.
  bool Inherited(qz::TQZTextStyle* style, int id, std::int32_t& value);
  int ColorNumber(std::int32_t paletteIndex) const;
  int FontNumber(std::int32_t font) const;
  void WriteEscapedName(std::string_view text) { WriteAnsiString(text); }
  void WriteImage(qz::TQZTextObj* object);
  void WritePictureNames(qz::doc::TQZTextObj& object);  // the name and source groups of a picture
  void WriteNativeObject(qz::doc::TQZTextObj& object, qz::doc::TQZObject& embedded, bool binary);
  void WriteSpanLook(qz::TQZTextObj& span);
  // Lists: those the block uses, the list table, and a paragraph's list words.
  const qz::TQZRTFNumberingStyle* NumberStyleOf(qz::TQZTextStyle& style, bool* continued = nullptr);
  void RegisterNumbering(qz::TQZTextStyle& style);
  void WriteListTable();
  void WriteListLevel(const qz::TQZRTFNumberingStyle& style, int level);
  // `again`: inside the paragraph, after a field, the list words only where they changed.
  void WriteNumbering(qz::TQZTextStyle& style, bool cellMode, bool again);
  // Fields, links and bookmarks keep the numbering in force from their start to their end:
  // the reader leaves what their groups held when they close. A field's result is a group, so
  // a "\pn" group open before it stays open around it: `enclosing` keeps it out of reach of
  // the paragraphs inside.
  void PushNumbering(bool enclosing);
  void PopNumbering();
  void CloseFieldResult();
  void WriteOldNumbering(const qz::TQZRTFNumberingStyle& m);  // the words of a "\pn" group
  void CloseOldNumbering();
  int ListNumber(const qz::TQZRTFNumberingStyle* style) const;
  int FindFont(const AnsiString& name) const;  // -1 when the table lacks it
  void WriteObjectFrame(qz::TQZTextObj* object);  // the parameter words every object starts with
  void CloseOpenResults();
  WideString BandText(qz::TParagraph& par);
  void WriteMergePar(const WideString& text);
  void WriteParPropsAgain(qz::TParagraph& par);
  int StyleNumber(const qz::TQZRTFStyleElement* element) const;
  std::int32_t DefaultSize();

  std::vector<std::int32_t> listGroups_;                    // outline groups, in order of first use
  std::vector<const qz::TQZRTFNumberingStyle*> listSimple_;  // single styles, in order of first use
  std::vector<std::pair<const qz::TQZRTFNumberingStyle*, int>> listNumbers_;
  const qz::TQZRTFNumberingStyle* numberInForce_ = nullptr;
  bool continuedInForce_ = false;     // "\pnlvlcont" holds until a reset
  bool pnOpen_ = false;               // a "\pn" numbering group is open around the paragraphs
  struct TNumberingState {
    const qz::TQZRTFNumberingStyle* Number;
    bool Continued, NoWrap;
    bool Enclosing, OldGroupOpen;  // a field's result: whether a "\pn" group was open before it
  };
  std::vector<TNumberingState> numberingStack_;
  std::vector<int> colorMap_;        // palette index -> colour table number
  std::vector<std::int32_t> styleNumbers_;  // stylesheet number of style item k, 0 = not written
  std::vector<std::int32_t> charStyleNumbers_;  // the same for style item k as a character style
  std::int32_t defaultFontSize_ = 1100;
  std::int32_t sectionId_ = 0;
  int whiteIndex_ = -1;
  TBank banks_[2];
  int bank_ = 0;                      // the current bank; the other holds the previous paragraph
  qz::TQZAttrRecord charRecords_[2];
  int charToggle_ = 0;
  bool resetDue_ = true;
  bool plainDue_ = true;
  bool justPlain_ = false;            // "\plain\s" was just written
  bool styleInForce_ = false;
  bool rtlInForce_ = false;
  bool multipleInForce_ = false;
  bool noWrapInForce_ = false;
  bool outlineInForce_ = false;
  bool runDue_ = false;               // no run of the paragraph has been formatted yet
  bool sectionBreaks_ = true;
  const qz::TQZRTFStyleElement* lastElement_ = nullptr;
  bool lastElementSet_ = false;
  std::int64_t lastCharIndex_ = -1;
  int depth_ = 0;                     // tables around the current point
  std::vector<const qz::TParagraph*> mergeResults_;  // open merge-field results: where each began
  int linkResults_ = 0;
  std::vector<std::pair<std::int32_t, AnsiString>> bookmarks_;  // open bookmarks: pair number, name
  qz::TParagraph* paragraph_ = nullptr;  // the paragraph being written
  qz::TQZTextStyle* inheritedFor_ = nullptr;  // whose inherited character attributes these are
  qz::TQZAttrRecord inherited_;
  const qz::TParagraph* namedFor_ = nullptr;  // whether this paragraph has a named style:
  bool named_ = false;
  bool special_ = false, titlePage_ = false, facing_ = false;
  int rightRange_ = 1, leftRange_ = 2;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_RTF_WRITER_H
