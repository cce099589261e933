// TQZHTMLWriter: writes a block or a selection as plain, tag-per-paragraph HTML of 8-bit
// characters. The base walks the block in tag mode: tables, rows and cells open with
// ParagraphStart and close with ParagraphEnd after their children, like any paragraph.
// Invariants kept while writing:
//   - every element a paragraph opens is closed by that paragraph's end, innermost first, and
//     whatever a partial selection left open is closed at the block's end;
//   - character style tags ("b", "i", ...) nest: closing one that others were opened inside
//     closes those too and opens them again;
//   - every value put into an attribute or the title is escaped, link targets with a script
//     scheme are left out, and "HTMLCODE" objects go out raw only when the options ask for it.
#ifndef RICHTEXT_FORMATS_HTML_WRITER_H
#define RICHTEXT_FORMATS_HTML_WRITER_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "richtext/formatting/text_writer.h"

namespace qz {
class TQZStoredCharAttrInterface;
class TQZTextStyle;
}  // namespace qz

namespace qz::fmt {

// Bits of the 16-bit HTML option word (SaveValue).
inline constexpr std::uint16_t kHTMLReopenAllStyles = 0x1;
inline constexpr std::uint16_t kHTMLNoNbspInEmpty = 0x2;
inline constexpr std::uint16_t kHTMLNoHeadBody = 0x4;
inline constexpr std::uint16_t kHTMLNoStyleSheet = 0x8;
inline constexpr std::uint16_t kHTMLBaseFont = 0x10;
inline constexpr std::uint16_t kHTMLSpanRuns = 0x40;

// Whether a link target would run script when followed ("javascript:", "vbscript:"), as a
// browser reads the scheme: leading blanks and control characters and tabs or line ends
// inside it do not count, letters in any case.
bool IsScriptTarget(std::string_view target);

class TQZHTMLWriter : public TQZCustomTextWriter {
 public:
  explicit TQZHTMLWriter(TQZRTFDataCollection* document);
  ~TQZHTMLWriter() override;

  void SetOptions(std::string_view options) override;
  bool WriteHeader() override;
  bool BlockStart(qz::doc::TQZRTFDataBlock* block) override;
  bool BlockEnd(qz::doc::TQZRTFDataBlock* block) override;
  bool CharAttrChanged(std::uint32_t index, qz::TParagraph* par, int position) override;
  bool ParagraphStart(qz::TParagraph* par, std::uint8_t kind, qz::TQZTextStyle* style) override;
  bool ParagraphEnd(qz::TParagraph* par, std::uint8_t kind, bool notLast) override;
  bool WriteSoftHyphen() override;
  bool WriteFooter() override;
  bool WriteTextObject(qz::TQZTextObj* object, qz::TParagraph* par, int position) override;
  bool WriteChar(char16_t ch) override;
  bool WriteText(std::u16string_view text) override;

  // The document has named styles.
  virtual bool HasStyleSheet();
  // The CSS rules of the named styles, the default "div" rule last when no style is named so.
  virtual void WriteStyleSheet();

 private:
  struct TTableRecord {
    std::int32_t MaxCells = 0;   // of the table's widest row
    std::int32_t Cells = 0;      // of the current row, with the columns they span
    bool UniformBorder = false;  // the table element carries the borders of all cells
    std::size_t ListDepth = 0;   // open lists when the table was opened
  };
  struct TListEntry {
    const char* Closing;
    qz::TQZTextStyle* NumberStyle;
  };
  struct TOpenElement {
    qz::TParagraph* Par;
    const char* Fixed;     // "td", "tr", "table", "li"; none for a named tag
    pw::AnsiString Named;  // the tag name when not fixed; empty for a skipped cell
  };

  bool WriteEscaped(std::string_view value);
  bool WriteAttr(std::string_view name, std::string_view value);  // ' name="escaped"'
  bool WriteStyleAttr(std::string_view css);  // ' style="css"', escaped where it must be
  bool WriteClassAttr(const pw::AnsiString& classText);
  bool WriteNameAttr(qz::TParagraph* par);
  pw::AnsiString ClassText(qz::TParagraph* par);
  void OpenList(qz::TQZTextStyle* numberStyle);
  // Writes the closing texts of the lists above the depth, innermost first.
  void CloseLists(std::size_t depth);
  std::size_t ListDepth() const { return tables_.empty() ? 0 : tables_.back().ListDepth; }
  TTableRecord* OpenTable() { return tables_.empty() ? nullptr : &tables_.back(); }
  // Closes open elements down to and including the paragraph's; all of them without one.
  bool CloseElements(qz::TParagraph* par);
  bool CloseRunElements();
  bool StartCell(qz::TParagraph* par, pw::AnsiString& classText, bool& empty);
  bool StartTable(qz::TParagraph* par, const pw::AnsiString& classText);
  bool StartRow(qz::TParagraph* par, const pw::AnsiString& classText);
  bool StartOther(qz::TParagraph* par, pw::AnsiString classText, bool& empty);
  bool WriteStyleTags(int bits);
  bool CloseStyleBits(int bits);
  bool WriteRunFont(qz::TParagraph* par);
  bool WriteImage(qz::TQZTextObj* object);
  bool WriteOpeningObject(qz::TQZTextObj* object);
  bool WriteSingleObject(qz::TQZTextObj* object);
  void DefaultFont(pw::AnsiString& name, double& points);
  int Pixels(std::int64_t twips, int resolution) const;

  // Switches of the option text.
  bool baseFont_ = false;
  bool defaultFont_ = false;
  bool allFontNames_ = false;
  bool pageInfo_ = false;
  bool spanMode_ = false;
  bool noStyleParam_ = false;
  bool allColWidths_ = false;
  bool stdWidthHeight_ = false;
  bool noFontParams_ = false;
  bool ignoreHeaderFooter_ = false;
  bool rawHTMLCode_ = false;

  std::vector<TListEntry> lists_;
  std::vector<TTableRecord> tables_;
  std::vector<TOpenElement> elements_;
  std::vector<int> styleTags_;        // bit numbers of the open style tags, outermost first
  pw::AnsiString override_;           // the tag name the class text gives the paragraph
  std::int32_t blockStyle_ = 0;           // of the block being written; 0 for the main block
  qz::TQZTextStyle* spanStyle_ = nullptr;  // of the span object whose CSS is in force
  bool fontOpen_ = false;
  bool spanOpen_ = false;
  bool atParStart_ = false;           // nothing of the paragraph's text written yet
  char16_t lastChar_ = 0;
  std::unique_ptr<qz::TQZStoredCharAttrInterface> run_;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_HTML_WRITER_H
