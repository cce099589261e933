// The RTF writer: the document frame (header tables, page settings, header and footer blocks,
// sections), paragraphs with their properties, tables, character runs, characters and text
// objects.
#include "richtext/formats/rtf_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/core/code_page.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/image_object.h"
#include "richtext/document/print_parameter.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/rtf_words.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/band_params.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz::fmt {

// WriteHeader leaves the generator group out when this text is empty.
const char* const kRTFGeneratorText = "Scrivlo_6.060";

namespace {

// The format option that starts footnote numbers again in every section.
constexpr std::uint32_t kRestartFootnotesPerSection = 1u << 30;
// The paragraph state bit that starts page numbers again at the paragraph.
constexpr int kPageNumberRestartState = 2;

// The position in the list is the stored border type, so entries must not be reordered.
// WriteBorderSide falls back to "\brdrs" for a type outside the list.
constexpr std::array<const char*, 29> kBorderTypeWords = {
    "\\brdrs", "\\brdrnil", "\\brdrth", "\\brdrsh", "\\brdrdb", "\\brdrdot", "\\brdrdash",
    "\\brdrhair", "\\brdrinset", "\\brdrdashsm", "\\brdrdashd", "\\brdrdashdd", "\\brdroutset",
    "\\brdrtriple", "\\brdrtnthsg", "\\brdrthtnsg", "\\brdrtnthtnsg", "\\brdrtnthmg", "\\brdrthtnmg",
    "\\brdrtnthtnmg", "\\brdrtnthlg", "\\brdrthtnlg", "\\brdrtnthtnlg", "\\brdrwavy", "\\brdrwavydb",
    "\\brdrdashdotstr", "\\brdremboss", "\\brdrengrave", "\\brdrframe"};

// The position is the stored UnderlineMode. Entry 0 is null and must not be written, which is why
// WriteCharFormat accepts modes from 1 up.
constexpr std::array<const char*, 19> kUnderlineWords = {
    nullptr, "\\ul", "\\uld", "\\uldash", "\\uldashd", "\\uldashdd", "\\uldb", "\\ulhwave",
    "\\ulldash", "\\ulth", "\\ulthd", "\\ulthdash", "\\ulthdashd", "\\ulthdashdd", "\\ulthldash",
    "\\ululdbwave", "\\ulw", "\\ulwave", "\\ulcurly"};

// The position is the fill kind of a tab stop; 0 means no fill and has no word.
constexpr std::array<const char*, 8> kTabFillWords = {nullptr,    "\\tldot", "\\tlmdot", "\\tlhyph",
                                                      "\\tlul",   "\\tlth",  "\\tleq",   "\\tlarrow"};

// The attributes of one border side: bit of BorderFlags, type, width, colour, padding.
struct TBorderSide {
  int Bit, Type, Width, Color, Padding;
};
// The bits agree with those the reader stores for the same sides, so flags read from a file can be
// written back unchanged. The inner lines have no padding, shown by 0.
constexpr TBorderSide kLeft{1, attr::BorderTypeL, attr::BorderWidthL, attr::BorderColorL, attr::PaddingLeft};
constexpr TBorderSide kTop{2, attr::BorderTypeT, attr::BorderWidthT, attr::BorderColorT, attr::PaddingTop};
constexpr TBorderSide kRight{4, attr::BorderTypeR, attr::BorderWidthR, attr::BorderColorR, attr::PaddingRight};
constexpr TBorderSide kBottom{8, attr::BorderTypeB, attr::BorderWidthB, attr::BorderColorB, attr::PaddingBottom};
constexpr TBorderSide kInnerV{128, attr::BorderTypeV, attr::BorderWidthV, attr::BorderColorV, 0};
constexpr TBorderSide kInnerH{256, attr::BorderTypeH, attr::BorderWidthH, attr::BorderColorH, 0};

// State bit of the first cell of a vertical merge.
constexpr int kVertMergeStart = 15;

// The attributes whose colours WriteColorTable gathers from paragraphs, cells and styles. A new
// kind of coloured border has to be added here as well, or its colour gets no entry through them.
constexpr int kColorIds[] = {attr::BGColor,      attr::FGColor,      attr::BorderColorL, attr::BorderColorT,
                             attr::BorderColorR, attr::BorderColorB, attr::BorderColorH, attr::BorderColorV,
                             attr::BorderColor};

// Looks at the object's own attribute and not at its styles. The result of GetAttr decides, so a
// value left behind by a failed look-up is not used.
std::int32_t Own(const qz::TQZTextStyle& style, int id, std::int32_t def = 0) {
  std::int32_t value = def;
  return style.GetAttr(id, value) ? value : def;
}

// Lets one routine serve two needs: a stylesheet entry writes just what the style itself sets, as
// readers add the base style's part, while a paragraph spells out inherited values too.
bool Value(qz::TQZTextStyle& style, int id, bool inherit, std::int32_t& value) {
  return inherit ? style.GetAttrInherited(id, value) : style.GetAttr(id, value);
}

std::int32_t InheritedDef(qz::TQZTextStyle& style, int id, bool inherit, std::int32_t def = 0) {
  std::int32_t value = def;
  return Value(style, id, inherit, value) ? value : def;
}

// A merge field's name as its instruction gives it: in quotation marks when it would not read
// back as one word before the switches, and inside them a quotation mark or a backslash with a
// backslash before it.
AnsiString MergeFieldName(const AnsiString& name, bool switchesFollow) {
  // The name First Name goes out as "First Name" in quotation marks, and a name without blanks or
  // quotation marks goes out as it is. An empty name is quoted when switches follow, or the first
  // switch would be read as the name.
  const bool quoted = name.find_first_of(" \t\"") != AnsiString::npos || (name.empty() && switchesFollow);
  if (!quoted) return name;
  AnsiString text = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + '"';
}

}  // namespace

TQZRTFWriter::TQZRTFWriter(TQZRTFDataCollection* document) : TQZCustomTextWriter(document) {
  // Every paragraph ends its runs, so that the first run of the next one names its formatting
  // again after the "\plain" that the paragraph start may write.
  AttrMode = 8;
  EndEachParagraph = true;
  // An RTF file carries its pictures: they go out as files beside it only when "-imgpath:"
  // names a folder for them.
  ImagesBesideOutput = false;
}

void TQZRTFWriter::SetOptions(std::string_view options) {
  // The options begin at the first dash. A comma is added at the end and each name is searched
  // with its comma, so the last option matches like the others and an option can't match the
  // beginning of a longer one. Once a dash is found, options not named are switched off; without
  // one the fields keep their values.
  const std::size_t dash = options.find('-');
  if (dash != std::string_view::npos) {
    std::string lowered = qz::LowerCaseAscii(std::string(options.substr(dash)));
    lowered += ',';
    const auto has = [&](std::string_view name) { return lowered.find(name) != std::string::npos; };
    WriteHighlight = has("-writehighlight,");
    CellMaxWidth = has("-cellmaxwidth,");
    OnlyStandardHeadFoot = has("-onlystandardheadfoot,");
    NoCharStyles = has("-nocharstyles,");
    IgnoreTableSETags = has("-ignoretablesetags,");
    AsciiMode = has("-asciimode,");
    NoNumberProps = has("-nonumberprops,");
    NoSpanStyles = has("-nospanstyles,");
  }
  // The base class gets the text as it came, not the lowered copy.
  TQZCustomTextWriter::SetOptions(options);
}

// ---------------------------------------------------------------- output conventions

bool TQZRTFWriter::WriteWord(std::string_view word) {
  // A control word has to be ended before text follows it. The blank for that is only noted here
  // and written by Delimit when text really comes, so words in a row stand without blanks between
  // them.
  DelimiterDue = true;
  return WriteString(word);
}

bool TQZRTFWriter::WriteNumWord(std::string_view word, std::int64_t n) { return WriteStrInt(word, n); }

bool TQZRTFWriter::Delimit() {
  // Without the blank, "\b" followed by the text old would read as the word "\bold". The note is
  // cleared first, so one blank is written and not two.
  if (!DelimiterDue) return true;
  DelimiterDue = false;
  return WriteByte(' ');
}

int TQZRTFWriter::ColorNumber(std::int32_t paletteIndex) const {
  // 0 is the automatic colour and also the answer for an index outside the map. The map is built
  // by WriteColorTable, which has to run before the first colour word.
  if (paletteIndex <= 0 || paletteIndex >= static_cast<std::int32_t>(colorMap_.size())) return 0;
  return colorMap_[static_cast<std::size_t>(paletteIndex)];
}

int TQZRTFWriter::FontNumber(std::int32_t font) const {
  // The font table lists each font at its own index, so number and index are the same. -1 tells
  // the caller to leave the font word out.
  return font >= 0 && font < Props()->FontCount() ? font : -1;
}

int TQZRTFWriter::StyleNumber(const qz::TQZRTFStyleElement* element) const {
  if (element == nullptr) return 0;
  qz::TQZRTFStyleCollection& styles = Props()->Styles();
  // The style is found by identity, and its number sits at the same position in styleNumbers_. The
  // second limit covers styles added after Prepare sized that list. 0 means that the stylesheet
  // has no such entry.
  for (int i = 0; i < styles.Count() && i < static_cast<int>(styleNumbers_.size()); ++i)
    if (styles.GetItem(i) == element) return styleNumbers_[static_cast<std::size_t>(i)];
  return 0;
}

std::int32_t TQZRTFWriter::DefaultSize() { return defaultFontSize_; }

// ---------------------------------------------------------------- header

void TQZRTFWriter::Prepare() {
  // The section the text begins in, 0 when the first paragraph starts none. The header takes its
  // page settings from it, and StartsSection uses it to avoid a break before the first section.
  sectionId_ = 0;
  qz::doc::TQZRTFDataBlock* block = CurrentBlock();
  if (block != nullptr && block->FirstPar != nullptr && block->FirstPar->HasState(qz::parstate::NewSection))
    sectionId_ = block->FirstPar->SectionID;
  // The stylesheet holds the styles the block uses, with their base and next styles; all
  // named ones when the options ask for it.
  listGroups_.clear();
  listSimple_.clear();
  listNumbers_.clear();
  numberInForce_ = nullptr;
  numberingStack_.clear();
  // Numberings are gathered before the return for output without styles, because the list table is
  // needed even when there is no stylesheet.
  if (block != nullptr)
    for (qz::TParagraph* par = block->FirstPar; par != nullptr; par = par->NextPar()) RegisterNumbering(*par);
  qz::TQZRTFStyleCollection& styles = Props()->Styles();
  styleNumbers_.assign(static_cast<std::size_t>(styles.Count()), 0);
  charStyleNumbers_.assign(static_cast<std::size_t>(styles.Count()), 0);
  const bool noStyles = (OptionSet & kRTFNoStyles) != 0 || NoStyles;
  if (noStyles) return;
  std::vector<int> order;
  // Gathers a style, then its base style, then its next style. The entry is set to -1 before the
  // recursion, so styles that name each other end the walk instead of repeating it. The function
  // gets itself as a parameter, as a lambda can't call itself by name.
  const auto collect = [&](auto&& self, const qz::TQZRTFStyleElement* element, int guard) -> void {
    // A second limit for the walk: a chain longer than the inheritance depth is cut off.
    if (element == nullptr || guard > qz::TQZTextStyle::kInheritDepth) return;
    for (int i = 0; i < styles.Count(); ++i) {
      if (styles.GetItem(i) != element) continue;
      if (styleNumbers_[static_cast<std::size_t>(i)] != 0) return;
      styleNumbers_[static_cast<std::size_t>(i)] = -1;
      order.push_back(i);
      RegisterNumbering(element->TextStyle());
      self(self, element->TextStyle().GetBaseElement(), guard + 1);
      const AnsiString next = element->NextStyleName();
      if (!next.empty()) self(self, styles.FindByName(next), guard + 1);
      return;
    }
  };
  // Unnamed styles are skipped here; one that a paragraph uses is still gathered by the loop after
  // it.
  if ((OptionSet & kRTFAllStyles) != 0)
    for (int i = 0; i < styles.Count(); ++i)
      if (!styles.GetItem(i)->Name().empty()) collect(collect, styles.GetItem(i), 0);
  if (block != nullptr)
    for (qz::TParagraph* par = block->FirstPar; par != nullptr; par = par->NextPar())
      collect(collect, par->GetBaseElement(), 0);
  // Numbers follow the order of the collection, not the order of discovery. Styles found as 4, 1,
  // 7 are sorted, so style 1 gets number 1, style 4 gets 2 and style 7 gets 3.
  std::sort(order.begin(), order.end());
  int number = 0;
  for (const int i : order) styleNumbers_[static_cast<std::size_t>(i)] = ++number;
  // Character styles that runs name follow the paragraph styles, numbered on.
  if (NoCharStyles) return;
  qz::TQZAttrCache& cache = Props()->AttrCache();
  qz::TQZAttrRecord record;
  // Character styles are found through the attribute records, not by walking the text, as a record
  // is shared by the runs that look the same.
  for (std::uint32_t k = 1; k < cache.Count(); ++k) {
    if (!cache.GetCharAttr(k, record) || !record.Has(attr::CharStyleSheet)) continue;
    const qz::TQZRTFStyleElement* element = styles.FindByID(record.Get(attr::CharStyleSheet));
    for (int i = 0; element != nullptr && i < styles.Count(); ++i)
      if (styles.GetItem(i) == element) charStyleNumbers_[static_cast<std::size_t>(i)] = -1;
  }
  // Counting goes on after the paragraph styles, so a "\cs" number can't equal an "\s" number of
  // the same stylesheet.
  for (std::int32_t& n : charStyleNumbers_)
    if (n != 0) n = ++number;
}

bool TQZRTFWriter::WriteHeader() {
  // Sizes are in hundredths of a point and "\fs" counts half points, hence the division by 50
  // further down: 1100 is written as 22, which is 11 points.
  defaultFontSize_ = 1100;
  const qz::TQZAttrRecord& defaults = Document()->DefaultCharAttr;
  if (defaults.Has(attr::CharFontSize) && defaults.Get(attr::CharFontSize) > 0)
    defaultFontSize_ = defaults.Get(attr::CharFontSize);
  // Needed before the colour table, which gives white an entry, and later by WriteShading.
  whiteIndex_ = Props()->ColorToIndex(0xFFFFFF);
  // From here to the section flag the state of an earlier output is dropped. A numbering group or
  // field result remembered from it would make the writer close braces that this output has not
  // opened.
  depth_ = 0;
  lastCharIndex_ = -1;
  mergeResults_.clear();
  linkResults_ = 0;
  bookmarks_.clear();
  pnOpen_ = continuedInForce_ = false;
  inheritedFor_ = nullptr;
  namedFor_ = nullptr;
  // The two banks hold the properties last written and those of the paragraph at hand; comparing
  // them lets a paragraph leave out what is unchanged. Zeros stand for the defaults after "\pard".
  banks_[0].assign(bsCount, 0);
  banks_[1].assign(bsCount, 0);
  charRecords_[0] = charRecords_[1] = qz::TQZAttrRecord();
  resetDue_ = plainDue_ = true;
  justPlain_ = styleInForce_ = rtlInForce_ = multipleInForce_ = noWrapInForce_ = outlineInForce_ = false;
  lastElementSet_ = false;
  sectionBreaks_ = !NoPageInfo && (OptionSet & (kRTFNoPageInfo | kRTFNoSections)) == 0;

  // WriteFooter repeats this condition for the closing brace, so both have to change together.
  const bool frame = (OptionSet & kRTFFragment) == 0 && !NoStartTags;
  if (frame) {
    WriteString("{\\rtf1\\ansi\\deff0");
    if ((OptionSet & kRTFNoCodePage) == 0) WriteNumWord("\\uc1\\ansicpg", CodePage);
    WriteNumWord("\\deftab", static_cast<std::int64_t>(Document()->PageHeader().GetDefaultTabstop()));
  }
  if ((OptionSet & kRTFNoFontTable) == 0) WriteFontTable();
  // Called whatever the options say, because it also builds the map that ColorNumber reads; the
  // option is tested inside.
  WriteColorTable();
  if (!NoPageInfo && (OptionSet & kRTFNoPageInfo) == 0) WritePageSettings();
  if (!OnlyBody && (OptionSet & kRTFNoHeaders) == 0) WriteHeadFootLayout();
  if (*kRTFGeneratorText != 0) {
    WriteString("{\\*\\generator ");
    WriteString(kRTFGeneratorText);
    WriteString(";}");
  }
  if (!NoVariables && (OptionSet & kRTFNoVariables) == 0) WriteVariables();
  // The list table has to come before the stylesheet: it assigns the list numbers that the styles'
  // "\ls" words refer to.
  if (!NoNumStyles && !NoNumberProps && (OptionSet & (kRTFNoListRefs | kRTFOldNumbering)) == 0) WriteListTable();
  if (!NoStyles && (OptionSet & kRTFNoStyles) == 0) WriteStyleSheet();
  // Opens the group of the body. A section break closes it and opens the next one, and WriteFooter
  // closes the last.
  WriteByte('{');
  DelimiterDue = false;
  return !Error;
}

void TQZRTFWriter::WriteFontTable() {
  qz::TQZRTFProps* props = Props();
  WriteString("{\\fonttbl");
  for (int i = 0; i < props->FontCount(); ++i) {
    const qz::TQZRTFFont* font = props->GetFont(i);
    WriteNumWord("{\\f", i);
    // The first charset the font lists is used, 0 when it lists none, and 2, the symbol charset,
    // for symbol fonts whatever they list.
    int charset = font != nullptr && font->CharsetCount > 0 ? font->Charsets[0] : 0;
    if (props->IsSymbolFont(i)) charset = 2;
    WriteNumWord("\\fnil\\fcharset", charset);
    WriteByte(' ');
    AnsiString name = props->GetFontName(i);
    // A font name is written up to a dollar sign, without the blanks that this cut may leave.
    const std::size_t dollar = name.find('$');
    if (dollar != AnsiString::npos) name = qz::TrimBlanks(name.substr(0, dollar));
    WriteEscapedName(name);
    WriteString(";}");
  }
  WriteByte('}');
  DelimiterDue = false;
}

void TQZRTFWriter::WriteColorTable() {
  qz::TQZRTFProps* props = Props();
  // At least index 1 is covered, so the map is never empty even when the palette is.
  const int top = std::max(props->PaletteTop(), 1);
  // Without a table, colour words name palette entries as they are.
  colorMap_.resize(static_cast<std::size_t>(top) + 1);
  for (std::size_t i = 0; i < colorMap_.size(); ++i) colorMap_[i] = static_cast<int>(i);
  std::vector<bool> used(colorMap_.size(), false);
  const auto mark = [&](std::int32_t index) {
    if (index > 0 && index < static_cast<std::int32_t>(used.size())) used[static_cast<std::size_t>(index)] = true;
  };
  // The colours of every character record, paragraph and style of the document: the table
  // lists only those, in palette order.
  qz::TQZAttrCache& cache = props->AttrCache();
  qz::TQZAttrRecord record;
  for (std::uint32_t i = 1; i < cache.Count(); ++i)
    if (cache.GetCharAttr(i, record))
      for (const int id : {attr::CharColor, attr::CharBGColor, attr::UnderlineColor})
        if (record.Has(id)) mark(record.Get(id));
  // Tab stops carry colours of their own, so they are searched along with the attributes.
  const auto markStyle = [&](const qz::TQZTextStyle& style) {
    for (const int id : kColorIds) {
      std::int32_t value = 0;
      if (style.GetAttr(id, value)) mark(value);
    }
    for (int t = 0; t < style.TabCount(); ++t) {
      int position = 0, colour = 0, fill = 0, kind = 0;
      style.GetTab(t, position, colour, fill, kind);
      mark(colour);
    }
  };
  qz::TQZRTFStyleCollection& styles = props->Styles();
  for (int i = 0; i < styles.Count(); ++i) markStyle(styles.GetItem(i)->TextStyle());
  for (int b = 0; b < Document()->BlockCount(); ++b)
    for (qz::TParagraph* par = Document()->Block(b)->FirstPar; par != nullptr; par = par->NextPar())
      markStyle(*par);
  // WriteShading supplies white as the background of a shading that has none, so white needs an
  // entry even if the document doesn't use it.
  mark(whiteIndex_);
  if ((OptionSet & kRTFNoColorTable) != 0) return;
  // Entry 0 is left empty: the automatic colour, which palette index 0 stands for.
  WriteString("{\\colortbl;");
  // Used colours are numbered without gaps. If the palette's entries 2 and 5 are in use they
  // become 1 and 2, and text in colour 5 is written with "\cf2".
  int number = 0;
  for (std::size_t i = 1; i < used.size(); ++i) {
    if (!used[i]) continue;
    colorMap_[i] = ++number;
    // Red is the lowest byte, then green, then blue.
    const std::uint32_t colour = props->GetPaletteColor(static_cast<int>(i));
    WriteNumWord("\\red", colour & 0xFF);
    WriteNumWord("\\green", (colour >> 8) & 0xFF);
    WriteNumWord("\\blue", (colour >> 16) & 0xFF);
    WriteByte(';');
  }
  WriteByte('}');
  DelimiterDue = false;
}

void TQZRTFWriter::WritePageSettings() {
  // Outside a numbered section, or when the section has no properties, the document's own page
  // settings apply.
  qz::TQZRTFSectionProps* section = sectionId_ >= 1 ? Document()->GetSectionProps(sectionId_) : nullptr;
  if (section == nullptr) section = &Document()->PageHeader();
  if (section->GetLandscape()) WriteWord("\\landscape");
  if (section->GetMarginMirror()) WriteWord("\\margmirror");
  WriteNumWord("\\qzprheadfoot", static_cast<std::int64_t>(Document()->PrintParameters().PrintHeaderFooter));
  WritePageSize(*section);
  WriteNumWord("\\headery", section->GetMarginHeader());
  WriteNumWord("\\footery", section->GetMarginFooter());
  const std::uint8_t frame = section->PageFrame;
  // Bit 0 switches the frame on and the next six bits choose its parts in the order of the list. A
  // value of 9 has bits 0 and 3 set, so index 2, "\pgbrdrt", is written.
  if ((frame & 1) != 0) {
    static constexpr std::array<const char*, 6> kFrameWords = {"\\pgbrdrhead", "\\pgbrdrfoot", "\\pgbrdrt",
                                                               "\\pgbrdrb",    "\\pgbrdrl",    "\\pgbrdrr"};
    for (std::size_t k = 0; k < kFrameWords.size(); ++k)
      if ((frame >> (k + 1)) & 1) {
        WriteString(kFrameWords[k]);
        // One string may hold several words; the number belongs to the last of them, here "\brsp".
        WriteNumWord("\\brdrw10\\brsp", 480);
      }
    WriteNumWord("\\pgbrdropt", 32);
  }
}

void TQZRTFWriter::WritePageSize(qz::TQZRTFSectionProps& section) {
  WriteNumWord("\\paperw", section.GetPageWidth());
  WriteNumWord("\\paperh", section.GetPageHeight());
  WriteNumWord("\\margl", section.GetLeftMargin());
  WriteNumWord("\\margr", section.GetRightMargin());
  WriteNumWord("\\margt", section.GetTopMargin());
  WriteNumWord("\\margb", section.GetBottomMargin());
}

void TQZRTFWriter::WriteHeadFootLayout() {
  // Tells whether the first section has a header or a footer for the given pages.
  const auto exists = [&](int range) {
    for (int b = 0; b < Document()->BlockCount(); ++b) {
      qz::doc::TQZRTFDataBlock* block = Document()->Block(b);
      const auto kind = block->GetKind();
      if ((kind == qz::doc::qzIsHeader || kind == qz::doc::qzIsFooter) && block->Range == range &&
          block->UsedForSectionID == sectionId_)
        return true;
    }
    return false;
  };
  // RTF has words for first, left and right pages only. If the document uses a last page or a
  // pages-between range, the right words carry the last page and the left words the pages between,
  // and "\qzspecialhf" tells the reader so. BlockStart uses the same fields to choose its words.
  special_ = exists(qz::doc::qzraOnLastPage) || exists(qz::doc::qzraNotOnFirstAndLastPages);
  rightRange_ = special_ ? qz::doc::qzraOnLastPage : qz::doc::qzraOnOddPages;
  leftRange_ = special_ ? qz::doc::qzraNotOnFirstAndLastPages : qz::doc::qzraOnEvenPages;
  // A block that spares the first page needs "\titlepg" as much as one made for it, since both
  // make the first page differ.
  titlePage_ = exists(qz::doc::qzraOnFirstPage) || exists(qz::doc::qzraNotOnFirstPage);
  facing_ = special_ || exists(rightRange_) || exists(leftRange_);
  WriteWord("\\endnhere\\sectdefaultcl");
  if (special_) WriteWord("\\qzspecialhf");
  if (titlePage_) WriteWord("\\titlepg");
  if (facing_) WriteWord("\\facingp");
}

void TQZRTFWriter::WriteVariables() {
  const qz::TQZRTFExtraDataCollection* variables = Document()->Variables;
  if (variables == nullptr) return;
  // "Generator" counts as information, so that it never becomes a user property, but the
  // generator destination of the header is the one that carries it.
  static constexpr std::array<const char*, 11> kInfoNames = {
      "Title",   "Subject", "Author",   "Keywords",  "Operator", "DocComm",
      "Manager", "Company", "Category", "HLinkBase", "Generator"};
  // Names are compared without regard to case, so an item named TITLE counts as information too.
  const auto isInfo = [](const AnsiString& name) {
    return std::any_of(kInfoNames.begin(), kInfoNames.end(),
                       [&](const char* info) { return qz::SameTextAscii(name, info); });
  };
  const auto saved = [](const qz::TQZRTFExtraDataItem* item) {
    return item->Options.Contains(qz::TQZRTFExtraDataOption::qzxSaveToRTF);
  };
  static constexpr std::array<const char*, 5> kTypeCodes = {"30", "30", "3", "11", "64"};
  // Each kind goes into a group of its own: information, user properties, binary data. The list is
  // walked once for each, and the group is opened at its first item, so a kind without items
  // leaves no empty group.
  for (int pass = 0; pass < 3; ++pass) {
    bool opened = false;
    for (int i = 0; i < variables->Count(); ++i) {
      const qz::TQZRTFExtraDataItem* item = variables->GetItem(i);
      if (!saved(item)) continue;
      const bool binary = item->Mode == qz::qzxBinaryVariable;
      if (pass == 0 && (binary || item->Text.empty() || !isInfo(item->Name) ||
                        qz::SameTextAscii(item->Name, "Generator")))
        continue;
      if (pass == 1 && (binary || item->Text.empty() || isInfo(item->Name))) continue;
      if (pass == 2 && (!binary || item->GetData().empty())) continue;
      if (!opened) WriteString(pass == 0 ? "{\\info" : pass == 1 ? "{\\*\\userprops " : "{\\*\\qzbininfo");
      opened = true;
      const AnsiString name = qz::LowerCaseAscii(item->Name);
      // The subtype is the position in the list of type codes; a subtype beyond it takes the last
      // code.
      const char* type = kTypeCodes[std::min<std::size_t>(item->SubType, kTypeCodes.size() - 1)];
      if (pass == 0) {
        // The information words are the lowered names themselves: Title is written as a group
        // beginning with "{\*\title".
        WriteString("{\\*\\");
        WriteEscapedName(name);
        WriteByte(' ');
        WriteEscapedName(item->Text);
      } else if (pass == 1) {
        WriteString("{\\propname ");
        WriteEscapedName(name);
        WriteString("}\\proptype");
        WriteString(type);
        WriteString("{\\staticval ");
        WriteEscapedName(item->Text);
      } else {
        WriteString("{\\qzbinname ");
        WriteEscapedName(name);
        WriteString("}\\proptype");
        WriteString(type);
        WriteString("{\\qzbindata ");
        static constexpr char kHex[] = "0123456789abcdef";
        // Two hexadecimal digits for each byte, the high half first: the byte 0x4F becomes 4f.
        for (const std::uint8_t b : item->GetData()) {
          WriteByte(static_cast<std::uint8_t>(kHex[b >> 4]));
          WriteByte(static_cast<std::uint8_t>(kHex[b & 15]));
        }
      }
      // Closes the value's group in all three kinds; the group of the name was closed before the
      // type was written.
      WriteString("}\r\n");
    }
    if (opened) WriteByte('}');
  }
  DelimiterDue = false;
}

// ---------------------------------------------------------------- lists

const qz::TQZRTFNumberingStyle* TQZRTFWriter::NumberStyleOf(qz::TQZTextStyle& style, bool* continued) {
  std::int32_t level = 0;
  bool continues = false;
  // The level is of no use here and is dropped. The caller can ask whether the paragraph continues
  // a list, which needs different words from starting one.
  const qz::TQZRTFNumberingStyle* m = Props()->NumberStyles().GetParNumberStyle(&style, level, continues);
  if (continued != nullptr) *continued = continues;
  return m;
}

void TQZRTFWriter::RegisterNumbering(qz::TQZTextStyle& style) {
  const qz::TQZRTFNumberingStyle* m = NumberStyleOf(style);
  if (m == nullptr) return;
  // A group becomes one RTF list with all its levels, so it is noted once by its number. A style
  // outside a group becomes a simple list of its own and is noted by identity.
  if (m->Group >= 1) {
    if (std::find(listGroups_.begin(), listGroups_.end(), m->Group) == listGroups_.end())
      listGroups_.push_back(m->Group);
  } else if (std::find(listSimple_.begin(), listSimple_.end(), m) == listSimple_.end()) {
    listSimple_.push_back(m);
  }
}

int TQZRTFWriter::ListNumber(const qz::TQZRTFNumberingStyle* style) const {
  // 0 means that the list table gave the style no number.
  for (const auto& entry : listNumbers_)
    if (entry.first == style) return entry.second;
  return 0;
}

int TQZRTFWriter::FindFont(const AnsiString& name) const {
  // The comparison ignores case. -1 means not found; WriteListLevel then uses font 0, while the
  // other callers leave the font word out.
  for (int i = 0; i < Props()->FontCount(); ++i)
    if (qz::SameTextAscii(Props()->GetFontName(i), name)) return i;
  return -1;
}

void TQZRTFWriter::WriteListTable() {
  if (listGroups_.empty() && listSimple_.empty()) return;
  qz::TQZRTFNumberStyleCollection& numbering = Props()->NumberStyles();
  WriteString("{\\*\\listtable");
  int n = 1;
  for (const std::int32_t group : listGroups_) {
    // Selecting the group decides which styles GetLevelStyle returns below. A group without styles
    // is passed over before a number is spent on it.
    if (numbering.SelectGroup(group) == 0) continue;
    WriteNumWord("{\\list\\listtemplateid", n);
    WriteString("\r\n");
    for (int k = 1; k <= qz::TQZRTFNumberStyleCollection::kLevels; ++k) {
      const qz::TQZRTFNumberingStyle* style = numbering.GetLevelStyle(k);
      if (style == nullptr) continue;
      WriteByte('{');
      WriteListLevel(*style, k);
      WriteString("}\r\n");
      // The styles of all levels share the number of their list; "\ilvl" in the paragraph says
      // which level is meant.
      listNumbers_.emplace_back(style, n);
    }
    WriteNumWord("\\listid", n++);
    WriteByte('}');
  }
  for (const qz::TQZRTFNumberingStyle* style : listSimple_) {
    listNumbers_.emplace_back(style, n);
    WriteNumWord("{\\list\\listtemplateid", n);
    WriteString("\\listsimple{");
    WriteListLevel(*style, 1);
    WriteNumWord("}\\listid", n++);
    WriteByte('}');
  }
  WriteString("}{\\*\\listoverridetable");
  // Paragraphs name an override and not the list itself. There is one for each list, with the same
  // number, so "\ls" can use the list's number directly. After one group and two simple lists n is
  // 4, and the overrides 1 to 3 are written.
  for (int d = 1; d < n; ++d) {
    WriteNumWord("{\\listoverride\\listid", d);
    WriteNumWord("\\listoverridecount0\\ls", d);
    WriteByte('}');
  }
  WriteByte('}');
  DelimiterDue = false;
}

void TQZRTFWriter::WriteListLevel(const qz::TQZRTFNumberingStyle& style, int level) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Writes a number as one character of the text in the form "\'0A", the way lengths and
  // placeholders are given in a level's text.
  const auto hex = [&](int value) {
    WriteString("\\'");
    WriteByte(static_cast<std::uint8_t>(kHex[(value >> 4) & 15]));
    WriteByte(static_cast<std::uint8_t>(kHex[value & 15]));
  };
  WriteNumWord("\\listlevel\\leveljc0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent", style.Indent());
  // The numbers are those of RTF: 0 for digits, 1 and 2 for large and small Roman numerals, 3 and
  // 4 for large and small letters. Other styles are written as a bullet, 23.
  int nfc = 23;
  switch (style.Style()) {
    case qz::qz_1: nfc = 0; break;
    case qz::qz_lg_i: nfc = 1; break;
    case qz::qz_i: nfc = 2; break;
    case qz::qz_lg_a: nfc = 3; break;
    case qz::qz_a: nfc = 4; break;
    default: break;
  }
  WriteNumWord("\\levelnfc", nfc);
  if (style.IndentFirst() != 0 || style.IndentLeft() != 0) {
    WriteNumWord("\\fi", style.IndentFirst());
    WriteNumWord("\\li", style.IndentLeft());
  }
  qz::TQZTextStyle& text = style.TextStyle();
  const std::int32_t start = Own(text, attr::Number_STARTAT);
  // A start value of the style's own follows the 1 of the opening words, and readers take the
  // later one.
  if (start > 0) WriteNumWord("\\levelstartat", start);
  WideString own;
  // The style has a text of its own, in which characters below 10 are placeholders for level
  // numbers. The text is preceded by its length, and the second group lists the positions of the
  // placeholders, counted from 1. With placeholder, point, placeholder, point the length is 4 and
  // the positions are 1 and 3.
  if (text.GetStringAttr(attr::NumberTEXT, own)) {
    WriteString("{\\leveltext");
    hex(static_cast<int>(own.size()));
    DelimiterDue = false;
    WriteWideString(own);
    WriteString(";}{\\levelnumbers ");
    for (std::size_t i = 0; i < own.size(); ++i)
      if (own[i] < 10) hex(static_cast<int>(i) + 1);
    WriteString(";}");
  } else {
    // Otherwise the text is built from the part before, one placeholder and the part after. At
    // level 1 with round brackets the length is 3, the placeholder is 0 and its position is 2.
    const WideString before = style.TextB(), after = style.TextA();
    WriteString("{\\leveltext");
    hex(static_cast<int>(before.size() + after.size() + 1));
    WriteWideString(before);
    hex(level - 1);
    WriteWideString(after);
    WriteString(";}{\\levelnumbers");
    hex(static_cast<int>(before.size()) + 1);
    WriteString(";}");
  }
  DelimiterDue = false;
  const AnsiString font = style.Font();
  if (!font.empty()) WriteNumWord("\\f", std::max(FindFont(font), 0));
  // The size is in whole points here, unlike the hundredths of the character attributes, so it is
  // doubled to half points.
  if (style.Size() != 0) WriteNumWord("\\fs", static_cast<std::int64_t>(style.Size()) * 2);
  std::int32_t colour = 0;
  if (text.GetAttr(attr::CharColor, colour)) WriteNumWord("\\cf", ColorNumber(colour));
  if (text.GetAttr(attr::CharBGColor, colour)) WriteNumWord("\\cb", ColorNumber(colour));
  if (style.UsePrev()) WriteNumWord("\\levelprev", 1);
}

void TQZRTFWriter::WriteOldNumbering(const qz::TQZRTFNumberingStyle& m) {
  switch (m.Style()) {
    case qz::qz_bullet: WriteWord("\\pnlvlblt"); break;
    case qz::qz_lg_i: WriteNumWord("\\pnucrm\\pnstart", 1); break;
    case qz::qz_i: WriteNumWord("\\pnlcrm\\pnstart", 1); break;
    case qz::qz_lg_a: WriteNumWord("\\pnucltr\\pnstart", 1); break;
    case qz::qz_a: WriteNumWord("\\pnlcltr\\pnstart", 1); break;
    default: WriteNumWord("\\pndec\\pnstart", 1); break;
  }
  const AnsiString font = m.Font();
  if (!font.empty()) {
    const int number = FindFont(font);
    if (number >= 0) WriteNumWord("\\pnf", number);
  }
  if (m.Size() != 0) WriteNumWord("\\pnfs", static_cast<std::int64_t>(m.Size()) * 2);
  if (m.UsePrev()) WriteWord("\\pnprev");
  WriteNumWord("\\pnhang\\pnindent", m.Indent());
  // The word brings the opening brace of its group. An empty text closes the group at once; any
  // other gets an inner group, so two braces close it.
  const auto text = [&](const char* word, const WideString& value) {
    WriteString(word);
    if (value.empty()) {
      WriteByte('}');
    } else {
      WriteByte('{');
      WriteWideString(value);
      WriteString("}}");
    }
    DelimiterDue = false;
  };
  text("{\\pntxtb", m.TextB());
  text("{\\pntxta", m.TextA());
}

void TQZRTFWriter::CloseOldNumbering() {
  // In the old form a group stays open around all paragraphs of one numbering. This ends it, and
  // does nothing when none is open, so it can be called wherever a list might end. Callers clear
  // numberInForce_ themselves.
  if (!pnOpen_) return;
  WriteByte('}');
  pnOpen_ = continuedInForce_ = false;
  DelimiterDue = false;
}

void TQZRTFWriter::PushNumbering(bool enclosing) {
  // When a group closes, readers go back to the paragraph properties from before it. The writer
  // saves its own picture of them here, so that PopNumbering can go back in the same way.
  numberingStack_.push_back({numberInForce_, continuedInForce_, noWrapInForce_, enclosing, pnOpen_});
  // The group's brace belongs outside the field: closing it inside would close the result.
  if (enclosing) pnOpen_ = false;
}

void TQZRTFWriter::PopNumbering() {
  // A closing object without its opening one finds nothing saved and changes nothing.
  if (numberingStack_.empty()) return;
  const TNumberingState& saved = numberingStack_.back();
  numberInForce_ = saved.Number;
  continuedInForce_ = saved.Continued;
  noWrapInForce_ = saved.NoWrap;
  // The open numbering group is taken back only for a field, whose start had set it aside. A
  // bookmark does not enclose its text, so a group opened or closed within it stays as it is.
  if (saved.Enclosing) pnOpen_ = saved.OldGroupOpen;
  numberingStack_.pop_back();
}

// A "\pn" group opened inside the result is closed with it; the one open before the field is
// in force again after it.
void TQZRTFWriter::CloseFieldResult() {
  // The order matters: a numbering group opened in the result must end before the result's three
  // braces, and the outer state returns only after them.
  CloseOldNumbering();
  WriteString("}}}");
  DelimiterDue = false;
  PopNumbering();
}

void TQZRTFWriter::WriteNumbering(qz::TQZTextStyle& style, bool cellMode, bool again) {
  bool continued = false;
  const qz::TQZRTFNumberingStyle* m = NumberStyleOf(style, &continued);
  const bool oldStyle = (OptionSet & kRTFOldNumbering) != 0;
  const bool listWords = !NoNumberProps && (OptionSet & (kRTFNoListRefs | kRTFOldNumbering)) == 0;
  // Null when a stylesheet entry is written, which has no number text and no cell.
  auto* par = dynamic_cast<qz::TParagraph*>(&style);
  // After a field the paragraph's numbering is in force again unless the field's end took it.
  if (again && (continued ? nullptr : m) == numberInForce_ && (continued && !NoNumberProps) == continuedInForce_) return;
  // A continued paragraph says so every time: only a reset takes the word back.
  if (m != numberInForce_ || continued) {
    CloseOldNumbering();
    if (m == nullptr) {
      if (listWords) {
        // Only a reset ends a list: everything else of the paragraph is written anew.
        ParagraphReset();
        // ParagraphReset cleared the bank of this paragraph. The other one is cleared as well, so
        // that the properties that follow are compared with the defaults the reset brought back.
        banks_[1 - bank_].assign(bsCount, 0);
        resetDue_ = false;
        if (continued) WriteWord("\\pnlvlcont");
      }
    } else if (!NoNumberProps && oldStyle) {
      // The group stays open around the paragraphs of this numbering, up to its change.
      WriteString("{{\\*\\pn\\pnlvlbody");
      // Two braces were opened: the inner one ends with the description below, the outer one stays
      // open for the paragraphs and is remembered in pnOpen_.
      DelimiterDue = true;
      WriteOldNumbering(*m);
      WriteByte('}');
      DelimiterDue = false;
      pnOpen_ = true;
      if (continued) WriteWord("\\pnlvlcont");
    } else if (listWords) {
      WriteNumWord("\\ls", ListNumber(m));
      // Levels count from 1 in the model and from 0 in RTF, which has nine: level 1 is written as
      // 0, and a level above 9 as 8.
      if (m->Group >= 1)
        WriteNumWord("\\ilvl", std::clamp(style.GetAttrInheritedDef(attr::NumberLevel, 1) - 1, 0, 8));
      else if (par == nullptr || par->ParentCell() == nullptr)
        WriteNumWord("\\ilvl", 0);
      if (continued) WriteWord("\\pnlvlcont");
    }
  }
  if (again) {
    // After a field only the list words are repeated. The number text was written at the
    // paragraph's start and would appear twice.
    numberInForce_ = continued ? nullptr : m;
    if (continued && !NoNumberProps) continuedInForce_ = true;
    return;
  }
  // The number as plain text, for readers that don't know lists. A cell's number is written when
  // the cell itself is opened, which cellMode shows.
  if (m != nullptr && !continued && (OptionSet & kRTFNoListText) == 0 && par != nullptr &&
      (cellMode || !par->IsCell())) {
    WriteByte('{');
    DelimiterDue = false;
    if (oldStyle)
      WriteWord("\\pntext");
    else if ((OptionSet & kRTFNoListRefs) == 0 && !NoNumberProps)
      WriteWord("\\listtext");
    const int font = m->Font().empty() ? -1 : FindFont(m->Font());
    if (font >= 0) WriteNumWord("\\f", font);
    // A number without a size of its own takes that of the character record at hand.
    std::int32_t size = Own(m->TextStyle(), attr::CharFontSize, charRecords_[charToggle_].Get(attr::CharFontSize));
    if (size / 50 > 0) WriteNumWord("\\fs", size / 50);
    qz::TQZTextStyle* numberPar = nullptr;
    WideString text;
    par->GetNumberText(numberPar, false, text);
    AnsiString bytes;
    // The text is converted to bytes first, and each byte goes through WriteChar, which escapes
    // braces and backslashes.
    pw::WideToMultiByte(1252, text, bytes);
    for (const char c : bytes) WriteChar(static_cast<std::uint8_t>(c));
    WriteString("\\tab}");
    DelimiterDue = false;
  }
  std::int32_t start = 0;
  if (!NoNumberProps && style.GetAttr(attr::NumberStart, start)) WriteNumWord("\\pnstart", start);
  // A continued paragraph counts as having no numbering in force, so that the next numbered one
  // differs from it and gets its list words again.
  numberInForce_ = continued ? nullptr : m;
  if (continued && !NoNumberProps) continuedInForce_ = true;
}

void TQZRTFWriter::WriteStyleSheet() {
  qz::TQZRTFStyleCollection& styles = Props()->Styles();
  const auto written = [](const std::vector<std::int32_t>& numbers) {
    return std::any_of(numbers.begin(), numbers.end(), [](std::int32_t n) { return n > 0; });
  };
  // With no style to write, the whole group is left out.
  if (!written(styleNumbers_) && !written(charStyleNumbers_)) return;
  WriteString("{\\stylesheet");
  for (int i = 0; i < styles.Count() && i < static_cast<int>(styleNumbers_.size()); ++i) {
    const int number = styleNumbers_[static_cast<std::size_t>(i)];
    if (number <= 0) continue;
    qz::TQZRTFStyleElement* element = styles.GetItem(i);
    qz::TQZTextStyle& style = element->TextStyle();
    WriteNumWord("\r\n{\\s", number);
    // Every entry starts from the defaults, independent of the style before it. The properties are
    // written without comparison, and inheritance is left to "\sbasedon".
    banks_[0].assign(bsCount, 0);
    banks_[1].assign(bsCount, 0);
    numberInForce_ = nullptr;
    WriteParProps(style, false, false, false);
    // A style's numbering group holds its description alone.
    CloseOldNumbering();
    continuedInForce_ = false;
    WriteShading(style, false, false, false);
    std::int32_t outline = 0;
    if (style.GetAttr(attr::ParIsOutline, outline)) WriteNumWord("\\toc", outline);
    qz::TQZAttrRecord r, q;
    // The inherited values are remembered by the address of the style, so they are dropped before
    // another style is asked.
    inheritedFor_ = nullptr;
    style.FillCharAttr(r, true, true);
    // An entry describes formatting and must not begin with "\plain". Since q is empty, each
    // attribute the style has counts as changed and is written.
    plainDue_ = false;
    WriteCharFormat(r, q, &style, -1, false);
    if (element->IsDefault()) WriteNumWord("\\sdefault", 1);
    const int base = StyleNumber(style.GetBaseElement());
    // A base style without a number isn't in the stylesheet, and naming it would point to nothing.
    if (base > 0) WriteNumWord("\\sbasedon", base);
    const AnsiString nextName = element->NextStyleName();
    const int next = nextName.empty() ? 0 : StyleNumber(styles.FindByName(nextName));
    if (next > 0) WriteNumWord("\\snext", next);
    WriteByte(' ');
    WriteEscapedName(element->Name());
    WriteString(";}");
  }
  for (int i = 0; i < styles.Count() && i < static_cast<int>(charStyleNumbers_.size()); ++i) {
    const int number = charStyleNumbers_[static_cast<std::size_t>(i)];
    if (number <= 0) continue;
    qz::TQZRTFStyleElement* element = styles.GetItem(i);
    // Character styles are marked with "\*", so that a reader that doesn't know them skips the
    // entry.
    WriteNumWord("\r\n{\\*\\cs", number);
    qz::TQZAttrRecord r, q;
    inheritedFor_ = nullptr;
    element->TextStyle().FillCharAttr(r, true, true);
    plainDue_ = false;
    WriteCharFormat(r, q, &element->TextStyle(), -1, false);
    WriteByte(' ');
    WriteEscapedName(element->Name());
    WriteString(";}");
  }
  WriteString("}\r\n");
  DelimiterDue = false;
  // The entries used the same banks and flags as the text, so these go back to their start for the
  // first paragraph.
  banks_[0].assign(bsCount, 0);
  banks_[1].assign(bsCount, 0);
  numberInForce_ = nullptr;
  plainDue_ = true;
}

// ---------------------------------------------------------------- blocks and sections

bool TQZRTFWriter::BlockStart(qz::doc::TQZRTFDataBlock* block) {
  const auto kind = block->GetKind();
  const bool header = kind == qz::doc::qzIsHeader;
  // False tells the caller that this block is not to be written, either for its kind or because
  // the options leave it out.
  if (!header && kind != qz::doc::qzIsFooter) return false;
  if (OnlyBody || (OptionSet & (header ? kRTFNoHeaders : kRTFNoFooters)) != 0) return false;
  const char* word = header ? "header" : "footer";
  const int range = block->Range;
  std::string opening;
  // With standard words alone, a range that has none is left out. Right and left words need facing
  // pages, and which ranges they mean was settled by WriteHeadFootLayout.
  if (OnlyStandardHeadFoot || (OptionSet & kRTFStandardHeadFoot) != 0) {
    if (titlePage_ && range == qz::doc::qzraOnFirstPage)
      opening = std::string("{\\") + word + "f{";
    else if (range == qz::doc::qzraOnAllPages)
      opening = std::string("{\\") + word + "{";
    else if (facing_ && range == rightRange_)
      opening = std::string("{\\") + word + "r{";
    else if (facing_ && range == leftRange_)
      opening = std::string("{\\") + word + "l{";
    else
      return false;
  } else {
    if (!block->Name.empty()) {
      // The reader takes the block's name from this destination.
      WriteString("{\\*\\qzelementname{");
      WriteEscapedName(block->Name);
      WriteString("}}");
    }
    switch (range) {
      case qz::doc::qzraOnFirstPage: opening = std::string("{\\") + word + "f{"; break;
      case qz::doc::qzraOnAllPages: opening = std::string("{\\") + word + "{"; break;
      case qz::doc::qzraOnEvenPages: opening = std::string("{\\") + word + "l{"; break;
      case qz::doc::qzraOnOddPages: opening = std::string("{\\") + word + "r{"; break;
      // A range without a standard word gets a destination of the engine's own with the range's
      // number in it, marked with "\*" so that other readers skip it.
      default: opening = std::string("{\\*\\qz") + word + std::to_string(range) + "{"; break;
    }
  }
  WriteString(opening);
  if (block->Readonly)
    WriteWord("\\qzreadonly1");
  else
    DelimiterDue = false;
  // The block stands in its own group, so its first paragraph can't rely on formatting written
  // before it.
  resetDue_ = plainDue_ = true;
  lastElementSet_ = false;
  return !Error;
}

bool TQZRTFWriter::BlockEnd(qz::doc::TQZRTFDataBlock*) {
  // A numbering group opened in the block cannot reach past its end.
  CloseOldNumbering();
  numberInForce_ = nullptr;
  // Closes the two braces that the opening in BlockStart ended and began with.
  WriteString("}}\r\n");
  DelimiterDue = false;
  resetDue_ = plainDue_ = true;
  lastElementSet_ = false;
  return !Error;
}

bool TQZRTFWriter::StartsSection(const qz::TParagraph* par) const {
  // The section that the output began with needs no break, as its settings stand in the header.
  // The options can switch breaks off altogether.
  return sectionBreaks_ && par->HasState(qz::parstate::NewSection) && par->SectionID != sectionId_;
}

void TQZRTFWriter::WriteSectionBreak(qz::TParagraph* par, bool pageBreak) {
  WriteString("\\sect");
  if (numberInForce_ != nullptr) {
    CloseOldNumbering();
    numberInForce_ = nullptr;
  }
  // Closes the body's group. The matching new one is opened at the end of the section's words, so
  // the braces stay in balance.
  WriteString("}\\sectd\\ltrsect");
  WriteWord(pageBreak ? "\\sbkpage" : "\\sbknone");
  if ((Document()->FormatOptionsEx & kRestartFootnotesPerSection) != 0) WriteWord("\\sftnrestart");
  // A section writes only what it defines itself; the rest it takes from the document.
  qz::TQZRTFSectionProps* section = Document()->GetSectionProps(par->SectionID);
  // The bits say which settings the section has of its own. A section that isn't found defines
  // nothing, and just the break is written.
  const std::uint8_t defines = section != nullptr ? section->Select() : 0;
  if (par->HasState(kPageNumberRestartState) || (defines & qz::qzsgResetPageNumber) != 0) WriteWord("\\pgnrestart");
  if (section != nullptr && (defines & qz::qzsgPageSize) != 0) {
    if (section->GetLandscape()) WriteWord("\\lndscpsxn");
    WriteNumWord("\\pgwsxn", section->GetPageWidth());
    WriteNumWord("\\pghsxn", section->GetPageHeight());
  }
  if ((defines & qz::qzsgResetOutline) != 0) WriteNumWord("\\qzresoutl", 1);
  if (section != nullptr && (defines & qz::qzsgMargins) != 0) {
    WriteNumWord("\\marglsxn", section->GetLeftMargin());
    WriteNumWord("\\margrsxn", section->GetRightMargin());
    WriteNumWord("\\margtsxn", section->GetTopMargin());
    WriteNumWord("\\margbsxn", section->GetBottomMargin());
    WriteNumWord("\\headery", section->GetMarginHeader());
    WriteNumWord("\\footery", section->GetMarginFooter());
  }
  if ((defines & qz::qzsgSelectNewHeader) != 0) {
    WriteWord("\\sectionpg");
    // "\titlepg" is repeated for a section that has a block for its first page, because the one in
    // the header spoke for the first section.
    for (int b = 0; b < Document()->BlockCount(); ++b) {
      qz::doc::TQZRTFDataBlock* block = Document()->Block(b);
      const auto kind = block->GetKind();
      if ((kind == qz::doc::qzIsHeader || kind == qz::doc::qzIsFooter) && block->Range == qz::doc::qzraOnFirstPage &&
          block->UsedForSectionID == par->SectionID) {
        WriteWord("\\titlepg");
        break;
      }
    }
  }
  WriteString("\\sectdefaultcl{");
  DelimiterDue = false;
  if (!OnlyBody && (!SelectionMode || WriteHeaderFooter)) {
    // The section's headers and footers may come while a table is open. The depth is set to 0 for
    // them, or ParagraphReset would mark their paragraphs as lying in that table.
    const int depth = depth_;
    depth_ = 0;
    WriteSectionBlocks(par->SectionID);
    depth_ = depth;
  }
  DelimiterDue = true;
  // The new group begins without formatting, so the next paragraph states everything.
  resetDue_ = plainDue_ = true;
  lastElementSet_ = false;
}

// Before the main block come the blocks of its first section; those of a later section follow
// that section's break, and what none took comes after the main block.
void TQZRTFWriter::WriteOtherBlocks(std::int32_t section) {
  // The call with -1 before the main block would take the blocks of all sections; narrowed to the
  // first section, it leaves the others to WriteSectionBreak.
  if (section == -1 && !MainBlockWritten() && sectionBreaks_) section = sectionId_;
  TQZCustomTextWriter::WriteOtherBlocks(section);
}

// ---------------------------------------------------------------- paragraphs

void TQZRTFWriter::ParagraphReset() {
  // The numbering group is closed before "\pard", so that the reset acts on the text around it and
  // isn't undone when the group ends.
  CloseOldNumbering();
  numberInForce_ = nullptr;
  continuedInForce_ = false;
  WriteWord("\\pard");
  // "\pard" also takes back the table membership, so inside a table it has to be stated again with
  // the depth.
  if (TableDepth() > 0 && depth_ > 0) WriteNumWord("\\intbl\\itap", depth_);
  noWrapInForce_ = false;
  banks_[bank_].assign(bsCount, 0);
}

bool TQZRTFWriter::ParagraphStart(qz::TParagraph* par, std::uint8_t, qz::TQZTextStyle*) {
  paragraph_ = par;
  // Both remembered answers belong to the paragraph before. They are kept by address, so they are
  // dropped here rather than trusted to differ.
  inheritedFor_ = nullptr;
  namedFor_ = nullptr;
  if (StartsSection(par)) {
    WriteSectionBreak(par, par->HasState(qz::parstate::PageBreak) && !NoPageBreaks);
  } else if (par->HasState(qz::parstate::PageBreak) && !NoPageBreaks) {
    WriteWord("\\page");
  }
  // Report bands: their parameter text goes before the mark that starts the band.
  if (par->ParType >= qz::ptGroup && par->ParType <= qz::ptFooter) {
    const WideString text = BandText(*par);
    if (!text.empty()) WriteMergePar(text);
    WriteWord("\\qzmergestart");
  }
  const qz::TQZRTFStyleElement* element = par->GetBaseElement();
  // A list ends with a reset before the paragraph's style words, which the reset would undo.
  bool continued = false;
  const bool numbered = NumberStyleOf(*par, &continued) != nullptr;
  // There is no word that ends a list or its continuation, so the paragraph after it begins with a
  // reset.
  if ((numberInForce_ != nullptr && !numbered) || (continuedInForce_ && !continued)) resetDue_ = true;
  // A change of style, or an empty paragraph, also forces a reset. A style's properties are
  // written in full, and taking back single ones would not be enough.
  if (!lastElementSet_ || element != lastElement_ || par->CharCount == 0) {
    resetDue_ = true;
    if (element == nullptr) plainDue_ = true;
  }
  // The bank that the last paragraph filled. Changed borders force a reset too, as no word is
  // written here that removes a border.
  TBank& previous = banks_[1 - bank_];
  const std::int32_t flags = Own(*par, attr::BorderFlags);
  bool bordersChanged = false;
  if (resetDue_ || flags != previous[bsBorderFlags]) {
    ParagraphReset();
    if (plainDue_) {
      // "\plain" is left out when nothing was written since the last one.
      if (!justPlain_) WriteWord("\\plain");
      plainDue_ = false;
    }
    // After the reset the defaults are in force, so the values of the last paragraph must not hide
    // a property that has to be written again.
    previous.assign(bsCount, 0);
    resetDue_ = false;
    multipleInForce_ = false;
    bordersChanged = true;
  }
  // Starts as a copy, so that properties this paragraph doesn't touch are carried on to the
  // comparison with the next one.
  banks_[bank_] = previous;
  if (flags != 0 && par->ParentCell() == nullptr) WriteParBorders(*par, flags, bordersChanged);
  banks_[bank_][bsBorderFlags] = flags;
  if (par->HasState(qz::parstate::Hidden)) WriteNumWord("\\qzparhide", 1);
  if (par->HasState(qz::parstate::RightToLeft)) {
    WriteWord("\\rtlpar");
    rtlInForce_ = true;
  } else if (rtlInForce_) {
    WriteWord("\\ltrpar");
    rtlInForce_ = false;
  }
  const int number = (OptionSet & kRTFNoStyles) != 0 ? 0 : StyleNumber(element);
  if (number > 0) {
    // "\plain" comes before the style's number, so that character words of the text before don't
    // mix with the style's look. justPlain_ then keeps the first run from writing it again.
    WriteNumWord("\\plain\\s", number);
    styleInForce_ = true;
    justPlain_ = true;
  } else if (element == nullptr && styleInForce_) {
    WriteWord("\\s0");
    styleInForce_ = false;
  }
  lastElement_ = element;
  lastElementSet_ = true;
  // Properties are compared with the last paragraph's only when the paragraph has no style; with a
  // style they are all written.
  WriteParProps(*par, element == nullptr, true, false);
  WriteShading(*par, true, true, false);
  std::int32_t outline = 0;
  if (par->GetAttrInherited(attr::ParIsOutline, outline)) {
    WriteNumWord("\\toc", outline);
    outlineInForce_ = true;
  } else if (outlineInForce_) {
    // A paragraph without an outline level takes back the one before with 0.
    WriteNumWord("\\toc", 0);
    outlineInForce_ = false;
  }
  std::int32_t maxPar = 0;
  if (par->GetAttr(rtf::kRtfMaxParAttr, maxPar)) WriteNumWord("\\qzmaxpar", maxPar);
  // Where the selection lies, for a program that reopens the text where it was left; a copy
  // carries no selection of its own.
  if ((OptionSet & kRTFSelectionMarks) != 0 && !ClipboardOperation) {
    const qz::TQZRTFDataCursor& cursor = Document()->GetCursor();
    if (par == cursor.SelAnchorPar) WriteNumWord("\\qzparsel", cursor.SelAnchorPos);
    if (par == cursor.SelEndPar) WriteNumWord("\\qzparsel", cursor.SelEndPos);
    if (par->HasState(qz::parstate::CellSelected)) WriteWord("\\qzcellsel");
  }
  // The first run starts from "\plain", so it has to name its formatting in full.
  plainDue_ = true;
  lastCharIndex_ = -1;
  runDue_ = true;
  if (par->CharCount == 0) WriteEndMark(par);
  // The banks change places: what this paragraph wrote becomes the previous state for the next
  // one, without copying.
  bank_ = 1 - bank_;
  return !Error;
}

void TQZRTFWriter::WriteEndMark(qz::TParagraph* par) {
  const std::uint32_t index = par->EndMarkAttr & qz::kQZAttrIndexMask;
  // 0 means that the end mark has no formatting of its own.
  if (index == 0) return;
  qz::TQZAttrRecord r, q;
  Props()->AttrCache().GetCharAttr(index, r);
  WriteCharFormat(r, q, nullptr, index, false);
  lastCharIndex_ = index;
  // The formatting is written, so text that still comes must not write it again.
  runDue_ = false;
}

void TQZRTFWriter::WriteParProps(qz::TQZTextStyle& style, bool remember, bool inherit, bool cellMode, bool again) {
  TBank& current = banks_[bank_];
  TBank& previous = banks_[1 - bank_];
  // Stores the value for the next comparison and tells whether its word is due. It stores even
  // when nothing is written, so it has to be called for each property. Without remember the answer
  // is always yes.
  const auto changed = [&](int slot, std::int32_t value) {
    current[static_cast<std::size_t>(slot)] = value;
    return !remember || previous[static_cast<std::size_t>(slot)] != value;
  };
  // Numbering comes first because it may write "\pard", which would undo any property written
  // before it.
  WriteNumbering(style, cellMode, again);
  const auto indent = [&](int slot, int id, const char* word, bool inheritHere) {
    const std::int32_t value = InheritedDef(style, id, inheritHere);
    if (changed(slot, value)) WriteNumWord(word, value);
  };
  indent(bsIndentLeft, attr::IndentLeft, "\\li", inherit);
  indent(bsIndentFirst, attr::IndentFirst, "\\fi", inherit);
  indent(bsIndentRight, attr::IndentRight, "\\ri", inherit);
  indent(bsSpaceBefore, attr::SpaceBefore, "\\sb", inherit && !cellMode);
  indent(bsSpaceAfter, attr::SpaceAfter, "\\sa", inherit && !cellMode);
  if (!NoAfsProtected && Own(style, attr::ParProtected) != 0) WriteWord("\\qzparprot1");

  // The two kinds of line spacing exclude each other. If the paragraph sets one itself, neither is
  // inherited; otherwise an inherited LineHeight, which is tested first, would hide the
  // paragraph's own SpaceBetween.
  const bool inheritSpacing = inherit && !cellMode && !style.HasAttr(attr::LineHeight) &&
                              !style.HasAttr(attr::SpaceBetween);
  std::int32_t height = 0, between = 0;
  if (Value(style, attr::LineHeight, inheritSpacing, height)) {
    if (!remember || previous[bsLineHeight] != height) {
      // LineHeight is a percentage and RTF counts 240 to a line, rounded here to the nearest: 150
      // becomes 360, and 115 becomes 276.
      WriteNumWord("\\sl", (static_cast<std::int64_t>(height) * 240 + 50) / 100);
      WriteNumWord("\\slmult", 1);
      if (remember) multipleInForce_ = true;
    }
    current[bsLineHeight] = height;
    current[bsSpaceBetween] = 0;
  } else if (Value(style, attr::SpaceBetween, inheritSpacing, between)) {
    if (!remember || previous[bsSpaceBetween] != between) {
      // "\slmult1" stays in force until it is taken back. Without the 0 a distance in twips would
      // be read as a multiple of a line.
      if (!remember || multipleInForce_) {
        WriteNumWord("\\slmult", 0);
        multipleInForce_ = false;
      }
      WriteNumWord("\\sl", between);
    }
    current[bsSpaceBetween] = between;
    // The other kind is cleared in the bank, so a later paragraph that returns to it is seen as
    // changed.
    current[bsLineHeight] = 0;
  } else if (remember && (previous[bsLineHeight] != 0 || previous[bsSpaceBetween] != 0)) {
    // Neither kind is set, but the last paragraph had one, so 0 brings back the reader's own
    // spacing.
    WriteNumWord("\\sl", 0);
    current[bsLineHeight] = current[bsSpaceBetween] = 0;
  }
  if (cellMode) {
    DelimiterDue = true;
    resetDue_ = true;
  }
  for (int t = 0; t < style.TabCount(); ++t) {
    int position = 0, colour = 0, fill = 0, kind = 0;
    style.GetTab(t, position, colour, fill, kind);
    // The words for the kind, the fill and the colour act on the next "\tx", so the position is
    // written last.
    switch (kind) {
      case qz::tkRight: WriteWord("\\tqr"); break;
      case qz::tkCenter: WriteWord("\\tqc"); break;
      case qz::tkDecimal: WriteWord("\\tqdec"); break;
      case qz::tkBarTab: WriteWord("\\tb"); break;
      default: break;
    }
    if (fill > 0 && fill < static_cast<int>(kTabFillWords.size())) WriteWord(kTabFillWords[static_cast<std::size_t>(fill)]);
    if (colour != 0) WriteNumWord("\\tbxcolor", ColorNumber(colour));
    WriteNumWord("\\tx", position);
  }
  auto* par = dynamic_cast<qz::TParagraph*>(&style);
  if (par != nullptr && style.TabCount() > 0) {
    const qz::TParagraph* next = par->NextPar();
    // Tab stops add up from paragraph to paragraph and only "\pard" removes them. The next
    // paragraph is therefore reset unless its tabs are the same.
    if (next == nullptr || !style.TabsEqual(next)) resetDue_ = true;
  }
  // The alignment is looked up through the base styles even for a stylesheet entry.
  const std::int32_t alignment = InheritedDef(style, attr::Alignment, true);
  if (changed(bsAlignment, alignment))
    WriteWord(alignment == 1 ? "\\qc" : alignment == 2 ? "\\qr" : alignment == 3 ? "\\qj" : "\\ql");
  if (!cellMode) {
    const std::int32_t vertical = InheritedDef(style, attr::VertAlignment, true);
    if (changed(bsVertAlignment, vertical))
      WriteWord(vertical == 1 ? "\\vertalc" : vertical == 2 ? "\\vertalb" : vertical == 3 ? "\\vertalj" : "\\vertalt");
  }
  std::int32_t value = 0;
  if (style.GetAttr(attr::ParID, value)) WriteNumWord("\\qzparid", value);
  if (style.GetAttr(attr::ParFlags, value)) WriteNumWord("\\qzparflg", value & 255);
  if (Own(style, attr::ParKeepN) != 0 && !IgnoreKeepN) {
    WriteWord("\\keepn");
    // There is no word here that takes "\keepn" back, so the next paragraph starts with a reset.
    resetDue_ = true;
  }
  if (Own(style, attr::ParKeep) != 0) WriteWord("\\keep");
  if (Own(style, attr::NoWrap) != 0) {
    WriteWord("\\nowwrap1");
    resetDue_ = true;
    noWrapInForce_ = true;
  } else if (noWrapInForce_) {
    WriteWord("\\nowwrap0");
    noWrapInForce_ = false;
  }
  if (par != nullptr && !par->GetName().empty()) {
    WriteString("{\\*\\qzparname{");
    WriteEscapedName(par->GetName());
    WriteString("}}");
    // A closing brace ends the last word by itself; a blank written after it would become part of
    // the text.
    DelimiterDue = false;
  }
  WideString text;
  if (style.GetStringAttr(attr::PAR_NAME, text)) {
    WriteString("{\\*\\qzcellname{");
    WriteWideString(text);
    WriteString("}}");
    DelimiterDue = false;
  }
  if (style.GetStringAttr(attr::PAR_COMMAND, text)) {
    WriteString("{\\*\\qzcellcom{");
    WriteWideString(text);
    WriteString("}}");
    DelimiterDue = false;
  }
  if (style.GetAttr(attr::PAR_FORMAT, value)) WriteNumWord("\\qzcellfrm", value);
}

void TQZRTFWriter::WriteShading(qz::TQZTextStyle& style, bool remember, bool inherit, bool cellMode) {
  TBank& current = banks_[bank_];
  TBank& previous = banks_[1 - bank_];
  const std::string prefix = cellMode ? "\\clc" : "\\c";
  // Negative colours count as none. The words "\cfpat" and "\cbpat" are for paragraphs, and the
  // prefix turns them into "\clcfpat" and "\clcbpat" for cells.
  std::int32_t fg = std::max(InheritedDef(style, attr::FGColor, inherit), 0);
  std::int32_t bg = std::max(InheritedDef(style, attr::BGColor, inherit), 0);
  std::int32_t shadingValue = 0;
  const bool hasValue = Value(style, attr::ShadingValue, inherit, shadingValue);
  std::int32_t state = -1;
  if (!Value(style, attr::ShadingType, inherit, state)) {
    state = -1;
    // No type is stored, but an amount is. Look-ups through the styles take type 1 and others type
    // 0, provided that the amount isn't zero or the foreground is white.
    if (hasValue && (shadingValue != 0 || fg == whiteIndex_)) state = inherit ? 1 : 0;
  }
  // A foreground alone needs something to be mixed with, so white is supplied. The remembered
  // foreground is cleared, which forces its word to be written with the background. The opposite
  // case, a background under a white foreground, uses the background for both.
  if (fg != 0 && bg == 0 && fg != whiteIndex_) {
    bg = whiteIndex_ > 0 ? whiteIndex_ : 0;
    if (remember) previous[bsFGColor] = 0;
  } else if (bg != 0 && fg == whiteIndex_) {
    fg = bg;
  }
  bool fgWritten = false;
  if (fg != 0 && (!remember || previous[bsFGColor] != fg)) {
    WriteNumWord(prefix + "fpat", ColorNumber(fg));
    fgWritten = true;
    if (remember) resetDue_ = true;
    // Unless the type is 0, the background follows the foreground just written. With foreground 5,
    // no background and type 1, both pattern words name colour 5.
    if (state != 0) bg = fg;
  }
  if (remember) current[bsFGColor] = fg;
  if (bg != 0 && (!remember || previous[bsBGColor] != bg)) {
    WriteNumWord(prefix + "bpat", ColorNumber(bg));
    if (remember) resetDue_ = true;
  }
  if (remember) current[bsBGColor] = bg;
  const std::int32_t amount = shadingValue * 100;
  // Without a stored amount, a foreground that was written counts as full shading. This only helps
  // to choose a type; the amount written stays 0.
  const std::int32_t indicator = hasValue ? shadingValue : fgWritten ? 100 : 0;
  // Still without a type, the first colour that isn't white decides: the foreground gives 1, the
  // background gives 0.
  if (state == -1 && indicator != 0) {
    if (fg != 0 && Props()->GetPaletteColor(fg) != 0xFFFFFF)
      state = 1;
    else if (bg != 0 && Props()->GetPaletteColor(bg) != 0xFFFFFF)
      state = 0;
  }
  bool amountWritten = false;
  // The bank holds the type plus one, so that its cleared value 0 means no type and type 0 can
  // still be told from it.
  if (state >= 0 && (!remember || previous[bsShadingType] != state + 1)) {
    // A type 2 with an amount is an ordinary shading and is written with its amount instead of the
    // word for no pattern.
    if (state == 2 && amount != 0) state = 0;
    if (state <= 1) {
      if (!cellMode) {
        // Whole percents become the hundredths that RTF uses: 25 is written as 2500.
        WriteNumWord("\\shading", amount);
        amountWritten = true;
      } else if ((state == 0 && amount != 10000) || (state == 1 && amount != 0)) {
        // A cell leaves the amount out where it adds nothing, at 100 percent of type 0 and 0
        // percent of type 1.
        WriteNumWord("\\clshdng", amount);
        amountWritten = true;
      }
    }
    static constexpr std::array<const char*, 4> kParWords = {"\\bgbnil", "\\bgbdiag", "\\bgcross", "\\bgdcross"};
    static constexpr std::array<const char*, 4> kCellWords = {"\\clshdnil", "\\clbgbdiag", "\\clbgcross", "\\clbgdcross"};
    // Types from 2 on are patterns, found at the type minus 2: type 3 is the second word,
    // "\bgbdiag" or "\clbgbdiag".
    if (state >= 2 && state <= 5) WriteWord((cellMode ? kCellWords : kParWords)[static_cast<std::size_t>(state - 2)]);
    if (remember) current[bsShadingType] = state + 1;
    DelimiterDue = true;
  }
  // The type is unchanged or unknown, but the amount differs, so it is written alone.
  if (hasValue && !amountWritten && (!remember || previous[bsShadingValue] != shadingValue)) {
    WriteNumWord(cellMode ? "\\clshdng" : "\\shading", amount);
    if (remember) current[bsShadingValue] = shadingValue;
  }
}

void TQZRTFWriter::WriteBorderSide(qz::TQZTextStyle& style, int sideIndex, std::string_view word, bool remember,
                                   bool forced, bool paragraph) {
  // The order is left, right, top, bottom, then the inner lines, and callers pass the position. It
  // differs from the order of the reader's side numbers, so the two must not be mixed.
  static constexpr std::array<TBorderSide, 6> kSides = {kLeft, kRight, kTop, kBottom, kInnerV, kInnerH};
  const TBorderSide& side = kSides[static_cast<std::size_t>(sideIndex)];
  if ((Own(style, attr::BorderFlags) & side.Bit) == 0) return;
  // Type, colour and width of the side itself go before those common to all sides.
  const std::int32_t type = Own(style, side.Type, Own(style, attr::BorderType));
  const std::int32_t colour = Own(style, side.Color, Own(style, attr::BorderColor));
  const std::int32_t width = Own(style, side.Width, Own(style, attr::BorderWidth));
  // Each of the four outer sides has three slots in the bank for type, colour and width, so the
  // top side, 2, begins six slots after bsBorderL. The inner lines have no slots, which the test
  // for less than 4 respects.
  const std::size_t slot = static_cast<std::size_t>(bsBorderL + 3 * sideIndex);
  if (remember && sideIndex < 4) {
    TBank& current = banks_[bank_];
    const TBank& previous = banks_[1 - bank_];
    current[slot] = type;
    current[slot + 1] = colour;
    current[slot + 2] = width;
    // Unchanged since the last paragraph, so the side is left out, unless a reset has just removed
    // all borders and forced is set.
    if (!forced && previous[slot] == type && previous[slot + 1] == colour && previous[slot + 2] == width) return;
  }
  WriteString(word);
  WriteWord(type >= 0 && type < static_cast<std::int32_t>(kBorderTypeWords.size())
                ? kBorderTypeWords[static_cast<std::size_t>(type)]
                : "\\brdrs");
  const bool all = (OptionSet & kRTFAllBorderWords) != 0;
  if (width != 0 || all) WriteNumWord("\\brdrw", width);
  if (colour != 0 || all) WriteNumWord("\\brdrcf", ColorNumber(colour));
  // Only paragraphs write their padding as a border space; rows and cells have padding words of
  // their own in WriteRowDefinition.
  if (paragraph && side.Padding != 0) {
    const std::int32_t padding = Own(style, side.Padding, Own(style, attr::PaddingAll));
    if (padding > 0) WriteNumWord("\\brsp", padding);
  }
}

void TQZRTFWriter::WriteParBorders(qz::TQZTextStyle& style, std::int32_t flags, bool forced) {
  if ((flags & 0x200) != 0) WriteWord("\\box\\brdrs");
  WriteBorderSide(style, 0, "\\brdrl", true, forced, true);
  WriteBorderSide(style, 1, "\\brdrr", true, forced, true);
  WriteBorderSide(style, 2, "\\brdrt", true, forced, true);
  WriteBorderSide(style, 3, "\\brdrb", true, forced, true);
  DelimiterDue = true;
}

bool TQZRTFWriter::ParagraphEnd(qz::TParagraph* par, std::uint8_t, bool notLast) {
  if (!notLast) {
    // The last paragraph gets no end mark, but fields left open have to be closed inside it.
    CloseOpenResults();
    return !Error;
  }
  if (par->IsCell() && par->CharCount == 0 && par->FirstChild != nullptr && par->FirstChild->IsTable())
    return true;
  const qz::TParagraph* parent = par->Parent;
  // The last paragraph of a cell is ended by "\cell"; a "\par" before it would add an empty
  // paragraph to the cell.
  const bool lastInCell = par->NextSibling == nullptr && par->FirstChild == nullptr && parent != nullptr &&
                          parent->IsCell() && !parent->IsRow() && !parent->IsTable();
  if (!lastInCell) {
    WriteString("\\par");
    // At the last paragraph of the text nothing else would close an open field.
    if (par->NextPar() == nullptr) CloseOpenResults();
  }
  WriteString("\r\n");
  DelimiterDue = false;
  return !Error;
}

// Readers that end a paragraph's properties with the field group around them find them again
// after it.
void TQZRTFWriter::WriteParPropsAgain(qz::TParagraph& par) { WriteParProps(par, false, true, false, true); }

// A field whose end never came (a document read from damaged RTF can hold one) is closed with
// the last paragraph of the document or of its cell, inside that paragraph's group, so that
// every group written is closed.
void TQZRTFWriter::CloseOpenResults() {
  // Each turn closes one result and restores the numbering state saved for it, so the saved states
  // run out together with the groups.
  for (; !mergeResults_.empty(); mergeResults_.pop_back()) CloseFieldResult();
  for (; linkResults_ > 0; --linkResults_) CloseFieldResult();
}

// A report band's text: its parameter object's when it has one (kept in the paragraph too, so
// that the paragraph says what the object says), else the paragraph's own.
WideString TQZRTFWriter::BandText(qz::TParagraph& par) {
  WideString held;
  par.GetStringAttr(attr::BANDPAR_STR, held);
  const auto* band = dynamic_cast<const qz::TQZBandParams*>(par.FindAttachment(qz::TQZParAttachment::kBandParams));
  if (band == nullptr) return held;
  const WideString text = pw::AnsiToWide(band->GetParamText());
  // Writing thus may change the document: a paragraph whose kept text differs from its object's
  // takes over the object's.
  if (held != text) par.SetStringAttr(attr::BANDPAR_STR, text);
  return text;
}

void TQZRTFWriter::WriteMergePar(const WideString& text) {
  WriteString("{\\*\\qzmergepar{");
  WriteWideString(text);
  WriteString("}}");
  DelimiterDue = false;
}

// The end mark of a group band that something follows or encloses.
bool TQZRTFWriter::WriteParagraphTrailer(qz::TParagraph* par) {
  // Other paragraphs, and a group that stands alone, need no end mark.
  if (par->ParType != qz::ptGroup || (par->NextSibling == nullptr && par->Parent == nullptr)) return true;
  const auto* band = dynamic_cast<const qz::TQZBandParams*>(par->FindAttachment(qz::TQZParAttachment::kBandParams));
  WriteMergePar(band != nullptr ? pw::AnsiToWide(band->GetParamText()) : WideString());
  WriteWord("\\qzmergeend");
  // The mark stands in a paragraph of its own, which must not take over the properties of the
  // band's last paragraph.
  ParagraphReset();
  WriteString("\\par\r\n");
  DelimiterDue = false;
  return !Error;
}

bool TQZRTFWriter::WriteSoftHyphen() {
  // "\-" is a symbol, not a word, so it needs no blank before it or after it.
  DelimiterDue = false;
  return WriteString("\\-");
}

bool TQZRTFWriter::WriteFooter() {
  CloseOldNumbering();
  // First the body's group, then the frame that WriteHeader opened under the same condition.
  WriteByte('}');
  if ((OptionSet & kRTFFragment) == 0 && !NoStartTags) WriteByte('}');
  DelimiterDue = false;
  return !Error;
}

// ---------------------------------------------------------------- tables

bool TQZRTFWriter::WriteTable(qz::TParagraph* table, qz::TQZTextStyle*, bool open) {
  const bool hasRows = table->FirstChild != nullptr;
  if (open) {
    if (StartsSection(table)) {
      // The break and the section's headers lie outside the table, so the depth counts as 0 while
      // they are written.
      const int saved = TableDepth();
      SetTableDepth(0);
      WriteSectionBreak(table, table->HasState(qz::parstate::PageBreak) && !NoPageBreaks);
      SetTableDepth(saved);
    } else if (table->HasState(qz::parstate::PageBreak) && !NoPageBreaks) {
      WriteWord("\\qzignpar\\page\\par");
    }
    if (!table->GetName().empty()) {
      WriteString("{\\*\\qztable{");
      WriteEscapedName(table->GetName());
      WriteString("}}");
      DelimiterDue = false;
    }
    // A numbering group open around the paragraphs before ends before the table's rows.
    CloseOldNumbering();
    numberInForce_ = nullptr;
    // The depth goes up before the start word, which carries it as its number, and goes down after
    // the end word, so both name the same level.
    ++depth_;
    // A table without rows gets neither word. The end tests the same condition, so the two stay in
    // pairs.
    if (!IgnoreTableSETags && hasRows) WriteNumWord("\\tblstart", depth_);
    lastCharIndex_ = -1;
    charToggle_ = 0;
  } else {
    if (!IgnoreTableSETags && hasRows) WriteNumWord("\\tblend", depth_);
    depth_ = std::max(depth_ - 1, 0);
  }
  // Neither the table's first cell nor the text after the table can rely on earlier formatting.
  plainDue_ = resetDue_ = true;
  lastElementSet_ = false;
  return !Error;
}

bool TQZRTFWriter::WriteRow(qz::TParagraph* row, qz::TQZTextStyle*, bool, bool open) {
  const qz::TParagraph* table = row->Parent;
  const auto rowWords = [&]() {
    // The left edge is an attribute of the table, but RTF wants it repeated in each row.
    WriteNumWord("\\trleft", table != nullptr ? Own(*table, attr::BoxMarginLeft) : 0);
    std::int32_t value = 0;
    if (row->GetAttr(attr::BoxMinHeight, value))
      WriteNumWord("\\trrh", value);
    else if (row->GetAttr(attr::BoxMaxHeight, value))
      WriteNumWord("\\trrh", -static_cast<std::int64_t>(value));
    if (row->HasState(qz::parstate::HeaderRow)) WriteWord("\\trhdr");
    if (row->HasState(qz::parstate::FooterRow)) WriteWord("\\trfooter");
    if (row->HasState(25)) WriteWord("\\trhidden");
  };
  // An outer row gives its definition before the cells and ends with "\row". A nested row gives it
  // after the cells, in a group marked with "\*", so that readers without nested tables skip the
  // definition and still read the text.
  if (depth_ <= 1) {
    if (open) {
      if (row->PrevSibling == nullptr) resetDue_ = true;
      bool pageBreak = row->HasState(qz::parstate::PageBreak);
      // A break on any cell moves the whole row, as a row can't begin on two pages.
      for (const qz::TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling)
        pageBreak = pageBreak || cell->HasState(qz::parstate::PageBreak);
      if (StartsSection(row))
        WriteSectionBreak(row, pageBreak && !NoPageBreaks);
      else if (pageBreak && !NoPageBreaks && row->PrevSibling != nullptr)
        WriteWord("\\qzignpar\\page\\par");
      WriteString("{\\trowd");
      rowWords();
      std::int32_t left = 0, right = 0;
      // "\trgaph" is one number for both sides, so it is written only when left and right padding
      // agree.
      if (row->GetAttr(attr::PaddingLeft, left) && row->GetAttr(attr::PaddingRight, right) && left == right)
        WriteNumWord("\\trgaph", left);
      DelimiterDue = true;
      WriteRowDefinition(row);
    } else {
      WriteString("\\row}");
      DelimiterDue = false;
    }
  } else if (open) {
    WriteByte('{');
  } else {
    WriteString("{\\*\\nesttableprops\\trowd");
    rowWords();
    WriteRowDefinition(row);
    // The first brace ends the definition's group, the second the row's group opened before its
    // cells.
    WriteString("\\nestrow}}");
    DelimiterDue = false;
  }
  return !Error;
}

void TQZRTFWriter::WriteRowDefinition(qz::TParagraph* row) {
  const qz::TParagraph* table = row->Parent;
  // Writes the four paddings of a row or a cell. A side without a value of its own takes the
  // common one; a common value of 0 writes nothing.
  const auto padding = [&](qz::TQZTextStyle& style, const char* const words[4], const int ids[4], bool inheritAll) {
    std::int32_t all = 0;
    if (inheritAll)
      style.GetAttrInherited(attr::PaddingAll, all);
    else
      style.GetAttr(attr::PaddingAll, all);
    for (int k = 0; k < 4; ++k) {
      std::int32_t value = 0;
      if (style.GetAttr(ids[k], value))
        WriteNumWord(words[k], value);
      else if (all != 0)
        WriteNumWord(words[k], all);
    }
  };
  // Each number is preceded by its unit, 3 for twips. The reader keeps only the sides whose unit
  // is 3, so the unit word can't be left out.
  static const char* const kRowPad[4] = {"\\trpaddfl3\\trpaddl", "\\trpaddft3\\trpaddt", "\\trpaddfr3\\trpaddr",
                                         "\\trpaddfb3\\trpaddb"};
  static const int kRowPadIds[4] = {attr::PaddingLeft, attr::PaddingTop, attr::PaddingRight, attr::PaddingBottom};
  padding(*row, kRowPad, kRowPadIds, false);
  static const char* const kSpacing[4] = {"\\trspdfl3\\trspdl", "\\trspdft3\\trspdt", "\\trspdfr3\\trspdr",
                                          "\\trspdfb3\\trspdb"};
  static const int kSpacingIds[4] = {attr::CellSpaceL, attr::CellSpaceT, attr::CellSpaceR, attr::CellSpaceB};
  for (int k = 0; k < 4; ++k) {
    std::int32_t value = 0;
    if (row->GetAttr(kSpacingIds[k], value)) WriteNumWord(kSpacing[k], value);
  }
  if (Own(*row, attr::BorderFlags) != 0) {
    WriteBorderSide(*row, 0, "\\trbrdrl", false, true, false);
    WriteBorderSide(*row, 1, "\\trbrdrr", false, true, false);
    WriteBorderSide(*row, 2, "\\trbrdrt", false, true, false);
    WriteBorderSide(*row, 3, "\\trbrdrb", false, true, false);
    WriteBorderSide(*row, 4, "\\trbrdrv", false, true, false);
    WriteBorderSide(*row, 5, "\\trbrdrh", false, true, false);
  }
  if (CellMaxWidth) {
    // Unit 2 is fiftieths of a percent, so 5000 is the full width.
    WriteString("\\trftsWidth2\\trwWidth5000");
  } else {
    // Widths of 20 and less count as not set. The row's own width is tried first, then the
    // table's, then the percentage, with the full width as the last resort.
    std::int32_t width = Own(*row, attr::BoxWidth);
    if (width <= 20 && table != nullptr) width = Own(*table, attr::BoxWidth);
    if (width > 20) {
      WriteNumWord("\\trftsWidth", 3);
      WriteNumWord("\\trwWidth", width);
    } else {
      std::int32_t percent = table != nullptr ? Own(*table, attr::BoxWidth_PC) : 0;
      if (percent <= 20) percent = Own(*row, attr::BoxWidth_PC, 10000);
      WriteNumWord("\\trftsWidth", 2);
      // The model counts in hundredths of a percent and RTF in fiftieths: 10000 becomes 5000.
      WriteNumWord("\\trwWidth", percent / 2);
    }
  }
  // Each cell's words come from the cell itself: its own merge state, widths and padding
  // (padding and vertical alignment of a vertical continuation from the cell it continues).
  std::int64_t x = table != nullptr ? Own(*table, attr::BoxMarginLeft) : 0;
  // Only the last cell of a row can be stretched to the margin. In a nested table the cell around
  // it has to be the last of its own row too, or the stretched cell would reach into its
  // neighbour.
  const qz::TParagraph* outerCell = table != nullptr ? table->Parent : nullptr;
  const bool stretchable = CellMaxWidth && (outerCell == nullptr || outerCell->NextSibling == nullptr);
  for (qz::TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling) {
    // In a selection of cells, the definition leaves out the others, and x does not advance for
    // them, so the selected cells close up.
    if (SelectionMode && CellsSelected && !cell->HasState(qz::parstate::CellSelected)) continue;
    const qz::TParagraph* next = cell->NextSibling;
    const bool continuation = cell->HasState(qz::parstate::HorzMerged);
    const bool nextContinues = next != nullptr && next->HasState(qz::parstate::HorzMerged);
    // The width from the layout, or 0 when the cell hasn't been laid out.
    const std::int32_t measured = cell->Width > 0 ? cell->CellWidthTW() : 0;
    std::int32_t colWidth = 0;
    std::int64_t w = 0;
    if (cell->GetAttr(attr::COLWIDTH, colWidth)) {
      w = colWidth;
      // A cell laid out wider than its column attribute is written as it appears. Merged cells are
      // excepted, as there the measured width may cover several columns.
      if (measured > w && !continuation && !nextContinues) w = measured;
    } else if (!continuation) {
      // With no width known at all, half an inch is used. A continuation without a width keeps 0,
      // so its edge falls on the edge before it.
      w = measured > 0 ? measured : 720;
    }
    bool stretched = false;
    if (stretchable && next == nullptr) {
      const qz::TTextHeader& page = Document()->PageHeader();
      // What is left between the cell's left edge and the right margin. A page 12240 wide with
      // margins of 1440 and x at 6000 leaves 3360. If nothing is left, the cell keeps its own
      // width.
      const std::int64_t rest = static_cast<std::int64_t>(page.GetPageWidth()) - page.GetLeftMargin() -
                                page.GetRightMargin() - x;
      if (rest > 0) {
        w = rest;
        stretched = true;
      }
    }
    // Borders, shading, widths and padding all have to precede the "\cellx" that completes the
    // cell.
    if (Own(*cell, attr::BorderFlags) != 0) {
      WriteBorderSide(*cell, 3, "\\clbrdrb", false, true, false);
      WriteBorderSide(*cell, 1, "\\clbrdrr", false, true, false);
      WriteBorderSide(*cell, 2, "\\clbrdrt", false, true, false);
      WriteBorderSide(*cell, 0, "\\clbrdrl", false, true, false);
    }
    WriteShading(*cell, false, false, true);
    std::int32_t percent = 0;
    const bool hasPercent = cell->GetAttr(attr::COLWIDTH_PC, percent) && percent != 0;
    // The preferred width with its unit: 2 for a percentage, 3 for twips, 1 for automatic. A
    // stretched cell keeps its percentage if it has one; otherwise a column width goes before the
    // percentage, and the measured width comes last.
    if (stretched && hasPercent) {
      WriteNumWord("\\clftsWidth", 2);
      WriteNumWord("\\clwWidth", percent / 2);
    } else if (stretched || cell->HasAttr(attr::COLWIDTH)) {
      WriteNumWord("\\clftsWidth", 3);
      WriteNumWord("\\clwWidth", w);
    } else if (hasPercent) {
      WriteNumWord("\\clftsWidth", 2);
      WriteNumWord("\\clwWidth", percent / 2);
    } else if (measured > 0) {
      WriteNumWord("\\clftsWidth", 3);
      WriteNumWord("\\clwWidth", measured);
    } else {
      WriteNumWord("\\clftsWidth", 1);
    }
    if (cell->HasState(qz::parstate::VertMerged))
      WriteWord("\\clvmrg");
    else if (cell->HasState(kVertMergeStart))
      WriteWord("\\clvmgf");
    if (continuation)
      WriteWord("\\clmrg");
    else if (cell->HasState(qz::parstate::MergeStart) || nextContinues)
      WriteWord("\\clmgf");
    qz::TParagraph* source = cell;
    if (cell->HasState(qz::parstate::VertMerged)) {
      qz::TParagraph* start = cell->MergeStartCell();
      if (start != nullptr) source = start;
    }
    static const char* const kCellPad[4] = {"\\clpadfl3\\clpadl", "\\clpadfr3\\clpadr", "\\clpadft3\\clpadt",
                                            "\\clpadfb3\\clpadb"};
    static const int kCellPadIds[4] = {attr::PaddingLeft, attr::PaddingRight, attr::PaddingTop, attr::PaddingBottom};
    padding(*source, kCellPad, kCellPadIds, true);
    const std::int32_t vertical = source->GetAttrInheritedDef(attr::VertAlignment, 0);
    WriteWord(vertical == 1 ? "\\clvertalc" : vertical == 2 ? "\\clvertalb" : vertical == 3 ? "\\clvertalj" : "\\clvertalt");
    // x adds up the widths, because "\cellx" gives the right edge and not the width. With a left
    // edge of 100, cells of 2000 and 1500 get the edges 2100 and 3600.
    x += w;
    WriteNumWord("\\cellx", x);
  }
}

bool TQZRTFWriter::WriteCell(qz::TParagraph* cell, qz::TQZTextStyle*, bool open) {
  if (open) {
    paragraph_ = cell;
    inheritedFor_ = nullptr;
    namedFor_ = nullptr;
    // A cell starts from the defaults and from the table membership that the reset states, not
    // from the cell before it.
    ParagraphReset();
    const qz::TQZRTFStyleElement* element = cell->GetBaseElement();
    if (element != nullptr) {
      const int number = (OptionSet & kRTFNoStyles) != 0 ? 0 : StyleNumber(element);
      if (number > 0) {
        WriteNumWord("\\plain\\s", number);
        styleInForce_ = true;
      }
      justPlain_ = true;
    }
    banks_[1 - bank_].assign(bsCount, 0);
    // All properties are written without comparison. cellMode also asks for a reset before the
    // next paragraph, so the cell's own words don't last beyond its text.
    WriteParProps(*cell, false, true, true);
    DelimiterDue = true;
    lastCharIndex_ = -1;
    charToggle_ = 0;
    WriteShading(*cell, false, false, false);
    plainDue_ = true;
    runDue_ = true;
    // An empty cell keeps its formatting in its end mark; a cell with children leaves that to
    // them.
    if (cell->CharCount == 0 && cell->FirstChild == nullptr) WriteEndMark(cell);
    lastElementSet_ = false;
  } else {
    // A field's group cannot reach past the end of its cell.
    CloseOpenResults();
    CloseOldNumbering();
    numberInForce_ = nullptr;
    // The depth decides the word: a nested cell ended with "\cell" would end the outer one.
    WriteWord(depth_ <= 1 ? "\\cell" : "\\nestcell");
    plainDue_ = resetDue_ = true;
    lastElementSet_ = false;
  }
  return !Error;
}

// ---------------------------------------------------------------- character formatting

bool TQZRTFWriter::CharAttrChanged(std::uint32_t index, qz::TParagraph* par, int position) {
  if (position >= par->CharCount) return true;  // the close at the paragraph's end
  paragraph_ = par;
  return WriteCharAttr(index);
}

bool TQZRTFWriter::WriteCharAttr(std::uint32_t word) {
  runDue_ = false;
  // Without character formatting the run counts as written, so that it isn't asked for again.
  if ((OptionSet & kRTFNoCharFormat) != 0) return true;
  const std::uint32_t index = word & qz::kQZAttrIndexMask;
  // r is the run to be written, q the one before it. The two records take turns through
  // charToggle_.
  qz::TQZAttrRecord& r = charRecords_[charToggle_];
  qz::TQZAttrRecord& q = charRecords_[1 - charToggle_];
  Props()->AttrCache().GetCharAttr(index, r);
  // Whether the paragraph has a named style is asked once per paragraph, not for each of its runs.
  if (namedFor_ != paragraph_) {
    namedFor_ = paragraph_;
    named_ = paragraph_ != nullptr && paragraph_->GetBaseStyle() != nullptr;
  }
  WriteCharFormat(r, q, paragraph_, index, named_);
  // WriteCharFormat has completed r with the font, size and style bits in force. After the change
  // of turns it serves as the previous run for the next call.
  q = r;
  charToggle_ = 1 - charToggle_;
  lastCharIndex_ = index;
  return !Error;
}

bool TQZRTFWriter::Inherited(qz::TQZTextStyle* style, int id, std::int32_t& value) {
  if (style == nullptr) return false;
  // Every run of a paragraph asks its styles the same questions: they are asked once.
  if (style != inheritedFor_) {
    inheritedFor_ = style;
    inherited_ = qz::TQZAttrRecord();
    // All character attributes are looked up at once and kept until another style is asked.
    // Callers clear inheritedFor_ when they begin a paragraph, a cell or a stylesheet entry.
    for (int k = 1; k <= qz::kQZCharAttrCount; ++k) {
      std::int32_t found = 0;
      if (style->GetAttrInherited(k, found)) inherited_.Set(k, static_cast<std::uint16_t>(found));
    }
  }
  if (!inherited_.Has(id)) return false;
  value = inherited_.Get(id);
  return true;
}

// Writes the difference between r, the run's attributes, and q, those of the run before. Values
// found in the styles or defaults for font, size and style bits are put into r, so that it tells
// what is really in force. An index of -1 says that r doesn't come from a record of the cache.
void TQZRTFWriter::WriteCharFormat(qz::TQZAttrRecord& r, qz::TQZAttrRecord& q, qz::TQZTextStyle* style,
                                   std::int64_t index, bool namedStyle) {
  if (plainDue_) {
    if (!justPlain_) WriteWord("\\plain");
    // After "\plain" nothing of the previous run is left, so each attribute of this one counts as
    // changed.
    q = qz::TQZAttrRecord();
  }
  plainDue_ = justPlain_ = false;
  // A run in a character style names it and carries the style's look, for readers without
  // style sheets; the next run starts from plain, as the style's words hold only here.
  bool charStyled = false;
  if (r.Has(attr::CharStyleSheet) && r.Get(attr::CharStyleSheet) != 0) {
    qz::TQZRTFStyleCollection& styles = Props()->Styles();
    if (qz::TQZRTFStyleElement* element = styles.FindByID(r.Get(attr::CharStyleSheet))) {
      for (int i = 0; !NoCharStyles && i < styles.Count() && i < static_cast<int>(charStyleNumbers_.size()); ++i)
        if (styles.GetItem(i) == element && charStyleNumbers_[static_cast<std::size_t>(i)] > 0)
          WriteNumWord("\\cs", charStyleNumbers_[static_cast<std::size_t>(i)]);
      // Fills in the look of the character style, so that the words below spell it out after the
      // style's number.
      element->TextStyle().FillCharAttr(r, false, false);
      plainDue_ = true;
      // r is no longer the cached record; charStyled keeps its colours and scaling from being
      // passed over for that reason.
      index = -1;
      charStyled = true;
    }
  }
  // Font and size: a run without its own takes the paragraph's (through its styles), else
  // the document's default.
  std::int32_t font = r.Has(attr::CharFont) ? r.Get(attr::CharFont) : -1;
  if (font < 0 && style != nullptr) {
    std::int32_t inherited = 0;
    if (Inherited(style, attr::CharFont, inherited)) font = inherited;
  }
  // A run without a font after one with a font goes back to the default font.
  if (font < 0 && q.Get(attr::CharFont) != 0) font = 0;
  const std::int32_t qFont = q.Has(attr::CharFont) ? q.Get(attr::CharFont) : -1;
  if (font >= 0 && (font != qFont || !q.Has(attr::CharFont))) {
    // A font that the table doesn't list gets no word.
    const int number = FontNumber(font);
    if (number >= 0) WriteNumWord("\\f", number);
    r.Set(attr::CharFont, static_cast<std::uint16_t>(font));
  }
  std::int32_t size = r.Has(attr::CharFontSize) ? r.Get(attr::CharFontSize) : 0;
  if (!r.Has(attr::CharFontSize)) {
    std::int32_t inherited = 0;
    // The size found is stored in r, so a following run with the same size set directly is seen as
    // unchanged.
    size = Inherited(style, attr::CharFontSize, inherited) ? inherited : DefaultSize();
    r.Set(attr::CharFontSize, static_cast<std::uint16_t>(size));
  }
  if (size > 0 && (size != q.Get(attr::CharFontSize) || !q.Has(attr::CharFontSize)))
    WriteNumWord("\\fs", size / 50);
  // Colours, scaling and highlight: written where the run has them and they differ, reset
  // where the run lacks one the previous run had.
  const auto rule = [&](int id, const char* word, bool colour, std::int32_t def) {
    // Decides about one attribute in three steps: the run's own value, else the one from the
    // paragraph's styles, else the default if the run before had something different. In each case
    // nothing is written when the previous run already had the value.
    const bool present = r.Has(id) || (colour && r.Get(id) != 0);
    // A character style's colours and scaling are its look as much as its bold.
    if (present && (index >= 0 || charStyled)) {
      // Unchanged from the run before: nothing to say, with or without a named style.
      if (q.Has(id) && q.Get(id) == r.Get(id)) return;
      WriteNumWord(word, colour ? ColorNumber(r.Get(id)) : r.Get(id));
      return;
    }
    std::int32_t inherited = 0;
    if (Inherited(style, id, inherited)) {
      if (q.Has(id) && q.Get(id) == inherited) return;
      WriteNumWord(word, colour ? ColorNumber(inherited) : inherited);
      q.Set(id, static_cast<std::uint16_t>(inherited));
      return;
    }
    // The run has no value from anywhere, so the word with the default takes back what the
    // previous run set.
    if (q.Has(id) && q.Get(id) != def) {
      WriteNumWord(word, colour ? ColorNumber(def) : def);
      q.Set(id, static_cast<std::uint16_t>(def));
    }
  };
  rule(attr::CharColor, "\\cf", true, 0);
  // The background goes out as "\highlight" when the option asks for it, which names the same
  // colour table.
  rule(attr::CharBGColor, WriteHighlight ? "\\highlight" : "\\cb", true, 0);
  rule(attr::CharWidth, "\\charscalex", false, 100);
  if (r.Has(attr::CharLevel)) {
    // Raised and lowered text share one number: up to 32768 it is raised by that amount, above it
    // lowered by the excess, so 32778 is written as "\dn10".
    const std::int32_t v = r.Get(attr::CharLevel);
    if (!q.Has(attr::CharLevel) || q.Get(attr::CharLevel) != v) {
      if (v <= 32768)
        WriteNumWord("\\up", v);
      else
        WriteNumWord("\\dn", v - 32768);
    }
  } else if (q.Get(attr::CharLevel) != 0) {
    WriteWord(q.Get(attr::CharLevel) <= 32768 ? "\\up0" : "\\dn0");
  }
  if (r.Has(attr::CharSpacing)) {
    const std::int32_t v = r.Get(attr::CharSpacing);
    if (!q.Has(attr::CharSpacing) || q.Get(attr::CharSpacing) != v) {
      // Above 32768 the spacing is condensed: 32788 means -20 twips. It is written twice, in
      // quarter points for older readers, -4, and in twips, -20.
      const std::int32_t twips = v < 32768 ? v : -(v - 32768);
      WriteNumWord("\\expnd", twips / 5);
      WriteNumWord("\\expndtw", twips);
    }
  } else if (q.Get(attr::CharSpacing) != 0) {
    WriteWord("\\expnd0\\expndtw0");
  }
  if (r.Has(attr::CharEffect) && (!q.Has(attr::CharEffect) || q.Get(attr::CharEffect) != r.Get(attr::CharEffect))) {
    const std::int32_t e = r.Get(attr::CharEffect);
    if ((e & 63) != 0) WriteNumWord("\\qzcustcs", e & 63);
    if ((e & 0x40) != 0) WriteWord("\\shad1");
    if ((e & 0x80) != 0) WriteWord("\\embo1");
    if ((e & 0x100) != 0) WriteWord("\\impr1");
    if ((e & 0x200) != 0) WriteWord("\\outl");
    if (((e >> 11) & 7) != 0) WriteNumWord("\\animtext", (e >> 11) & 7);
    DelimiterDue = true;
    // No words are written that switch these effects off, so the next run begins with "\plain".
    plainDue_ = true;
  }
  // Style bits: those of the run, and those of the paragraph's styles the run does not mask.
  std::int32_t on = r.Has(attr::CharStyleON) ? r.Get(attr::CharStyleON) : 0;
  std::int32_t inheritedOn = 0;
  if (Inherited(style, attr::CharStyleON, inheritedOn))
    on |= inheritedOn & ~static_cast<std::int32_t>(r.Get(attr::CharStyleMask));
  const std::int32_t old = q.Get(attr::CharStyleON);
  // Style bits that the paragraph's named style sets and the run masks without setting them. A
  // bold style with a run that isn't bold needs "\b0" even when the run before wasn't bold either,
  // because the style's number alone would make it bold.
  const std::int32_t forcedOff = inheritedOn != 0 && namedStyle && r.Has(attr::CharStyleMask)
                                     ? r.Get(attr::CharStyleMask) & ~static_cast<std::int32_t>(r.Get(attr::CharStyleON))
                                     : 0;
  bool underlineWritten = false, underlineReset = false;
  if (on != old || forcedOff != 0) {
    const auto bit = [](std::int32_t bits, int k) { return ((bits >> k) & 1) != 0; };
    const auto changedBit = [&](int k) { return bit(on, k) != bit(old, k); };
    // A bit forced off is written in any case; others only when they differ from the previous run.
    const auto toggle = [&](int k, const char* onWord, const char* offWord) {
      if (bit(forcedOff, k))
        WriteWord(offWord);
      else if (changedBit(k))
        WriteWord(bit(on, k) ? onWord : offWord);
    };
    toggle(qz::afsBold, "\\b", "\\b0");
    toggle(qz::afsItalic, "\\i", "\\i0");
    toggle(qz::afsStrikeOut, "\\strike1", "\\strike0");
    toggle(qz::afsDoubleStrikeOut, "\\striked1", "\\striked0");
    if (bit(forcedOff, qz::afsUnderline)) {
      WriteWord("\\ulnone0");
    } else if (changedBit(qz::afsUnderline)) {
      if (bit(on, qz::afsUnderline)) {
        WriteWord("\\ul");
        underlineWritten = true;
      } else {
        underlineReset = true;
      }
    }
    // Superscript and subscript exclude each other, so one word settles both, with superscript
    // first.
    if (changedBit(qz::afsSuper) || changedBit(qz::afsSub))
      WriteWord(bit(on, qz::afsSuper) ? "\\super1" : bit(on, qz::afsSub) ? "\\sub1" : "\\nosupersub1");
    toggle(qz::afsHidden, "\\v1", "\\v0");
    const auto flag = [&](int k, const char* word) {
      if (changedBit(k)) WriteNumWord(word, bit(on, k) ? 1 : 0);
    };
    flag(qz::afsUppercaseStyle, "\\caps");
    flag(qz::afsSmallCaps, "\\scaps");
    flag(qz::afsLowercaseStyle, "\\lower");
    flag(qz::afsButton, "\\qzbut");
    if (!NoAfsProtected) flag(qz::afsProtected, "\\qzprot");
    flag(qz::afsUserdefined, "\\qzuser");
  }
  // Stores the bits after inheritance, so the next run is compared with what is in force and not
  // with the run's bare record.
  r.Set(attr::CharStyleON, static_cast<std::uint16_t>(on));
  rule(attr::CharHighlight, "\\qzhigh", false, 0);
  if (r.Has(attr::UnderlineMode)) {
    const std::int32_t u = r.Get(attr::UnderlineMode);
    if (!q.Has(attr::UnderlineMode) || q.Get(attr::UnderlineMode) != u) {
      underlineReset = false;
      if (u >= 1 && u < static_cast<std::int32_t>(kUnderlineWords.size())) {
        // Mode 1 is the plain line, which the style bit may have written just above; it isn't
        // written twice.
        if (u != 1 || !underlineWritten) WriteWord(kUnderlineWords[static_cast<std::size_t>(u)]);
      } else if (u == 200) {
        if (!underlineWritten) WriteWord("\\ulnone");
      } else if (!underlineWritten) {
        underlineReset = true;
      }
    }
  } else if (!underlineWritten && q.Get(attr::UnderlineMode) != 0) {
    underlineReset = true;
  }
  // The colour of the line is left alone when the underline itself is being taken off.
  if (underlineReset)
    WriteWord("\\ulnone");
  else
    rule(attr::UnderlineColor, "\\ulc", true, 0);
  if (r.Has(attr::TextLanguage) && (!q.Has(attr::TextLanguage) || q.Get(attr::TextLanguage) != r.Get(attr::TextLanguage)))
    WriteNumWord("\\lang", r.Get(attr::TextLanguage));
}

// ---------------------------------------------------------------- characters

bool TQZRTFWriter::WriteText(std::u16string_view text) {
  // Text that comes without a formatting call since the paragraph began still has to name its
  // look; word 0 leaves that to the paragraph's styles and the defaults.
  if (runDue_ && (OptionSet & kRTFNoCharFormat) == 0) WriteCharAttr(0);
  runDue_ = false;
  for (const char16_t ch : text) {
    // Letters, digits and punctuation stand for themselves once a word before them is ended.
    if (ch >= 32 && ch < 127 && ch != '\\' && ch != '{' && ch != '}') {
      if (DelimiterDue) {
        DelimiterDue = false;
        if (!WriteByte(' ')) return false;
      }
      if (!WriteByte(static_cast<std::uint8_t>(ch))) return false;
    } else if (!WriteChar(ch)) {
      return false;
    }
  }
  return true;
}

bool TQZRTFWriter::WriteChar(char16_t ch) {
  switch (ch) {
    case 9: return WriteWord("\\tab");
    case 10: return WriteWord("\\line");
    // Braces and the backslash are part of RTF's syntax and are written as symbols. A symbol ends
    // the word before it, so no blank is due.
    case '\\': DelimiterDue = false; return WriteString("\\\\");
    case '{': DelimiterDue = false; return WriteString("\\{");
    case '}': DelimiterDue = false; return WriteString("\\}");
    default: break;
  }
  // Decides what can't go out as a byte of code page 1252. In ASCII mode, or with another code
  // page, that is everything above 127; the characters 177, 188 and 189 are written by their
  // Unicode number in any case except ASCII mode's own rule, which covers them too.
  bool unicode = AsciiMode ? ch > 127 : (CodePage != 1252 && ch > 127) || ch == 177 || ch == 188 || ch == 189;
  if (unicode || ch > 255) {
    if (CodePage != 1252 && !AsciiMode) {
      AnsiString bytes;
      bool usedDefault = false;
      // With another code page the character may still have a byte of its own. It is used only if
      // the conversion is exact, without a replacement character, and gives a single byte.
      if (pw::WideToMultiByte(static_cast<std::uint32_t>(CodePage), std::u16string_view(&ch, 1), bytes,
                              pw::kWideDefault, &usedDefault) &&
          !usedDefault && bytes.size() == 1 && bytes[0] != 0) {
        DelimiterDue = false;
        const auto b = static_cast<std::uint8_t>(bytes[0]);
        if (b < 128) return WriteByte(b);
        static constexpr char kHex[] = "0123456789ABCDEF";
        return WriteString("\\'") && WriteByte(static_cast<std::uint8_t>(kHex[b >> 4])) &&
               WriteByte(static_cast<std::uint8_t>(kHex[b & 15]));
      }
    }
    // Written unsigned: readers take numbers above 32767 as they stand.
    DelimiterDue = false;
    return WriteStrInt("\\u", static_cast<std::uint16_t>(ch)) && (DelimiterDue = false, WriteString(" ?"));
  }
  if (ch >= 128) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The byte in hexadecimal: 233 becomes "\'E9".
    DelimiterDue = false;
    return WriteString("\\'") && WriteByte(static_cast<std::uint8_t>(kHex[ch >> 4])) &&
           WriteByte(static_cast<std::uint8_t>(kHex[ch & 15]));
  }
  // A zero character has no form in the text and is dropped; this counts as success.
  if (ch == 0) return true;
  if (ch < 32) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    DelimiterDue = false;
    return WriteString("\\'") && WriteByte(static_cast<std::uint8_t>(kHex[ch >> 4])) &&
           WriteByte(static_cast<std::uint8_t>(kHex[ch & 15]));
  }
  if (!Delimit()) return false;
  return WriteByte(static_cast<std::uint8_t>(ch));
}

bool TQZRTFWriter::WriteAnsiString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    // Made unsigned first, as a plain char above 127 may be negative and would pass for a control
    // character. Bytes from 128 on go out as they are.
    const auto b = static_cast<std::uint8_t>(c);
    bool ok;
    if (b == '\\' || b == '{' || b == '}')
      ok = WriteByte('\\') && WriteByte(b);
    else if (b < 32)
      ok = WriteString("\\'") && WriteByte(static_cast<std::uint8_t>(kHex[b >> 4])) &&
           WriteByte(static_cast<std::uint8_t>(kHex[b & 15]));
    else
      ok = WriteByte(b);
    if (!ok) return false;
  }
  return true;
}

bool TQZRTFWriter::WriteWideString(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char16_t ch : text) {
    bool ok;
    if (ch == '\\' || ch == '{' || ch == '}') {
      ok = WriteByte('\\') && WriteByte(static_cast<std::uint8_t>(ch));
    } else if (ch <= 31) {
      ok = WriteString("\\'") && WriteByte(static_cast<std::uint8_t>(kHex[ch >> 4])) &&
           WriteByte(static_cast<std::uint8_t>(kHex[ch & 15]));
    } else if (ch > 255) {
      ok = WriteStrInt("\\u", ch) && WriteString(" ?");
    } else if (ch >= 128 && CodePage != 1252) {
      // In another code page the byte would mean a different character, so the number goes first
      // and the byte itself serves as the replacement.
      ok = WriteStrInt("\\u", ch) && WriteByte(' ') && WriteByte(static_cast<std::uint8_t>(ch));
    } else {
      ok = WriteByte(static_cast<std::uint8_t>(ch));
    }
    if (!ok) return false;
  }
  // Text was written last, so no word is waiting for its blank.
  DelimiterDue = false;
  return true;
}

// ---------------------------------------------------------------- text objects

void TQZRTFWriter::WriteObjectFrame(qz::TQZTextObj* object) {
  auto* own = dynamic_cast<qz::doc::TQZTextObj*>(object);
  if (own == nullptr) return;
  // Each value is written only when it isn't zero, so a reader has to take a missing word as zero.
  if (own->IParam != 0) WriteNumWord("\\qziparam", own->IParam);
  if ((own->Frame() & 15) != 0) WriteNumWord("\\qzframeparam", own->Frame() & 15);
  const std::uint32_t mode = object->Mode;
  // Eight scattered bits of the mode are packed into one small number, the bit listed at position
  // k becoming bit k. A mode with bits 17 and 11 set gives 1 plus 4, so 5. A reader has to unpack
  // in the same order.
  static constexpr std::array<int, 8> kModeBits = {17, 10, 11, 12, 13, 15, 16, 18};
  std::int32_t packed = 0;
  for (std::size_t k = 0; k < kModeBits.size(); ++k)
    if ((mode >> kModeBits[k]) & 1u) packed |= 1 << k;
  if (packed > 0) WriteNumWord("\\qzmodeparam", packed);
}

bool TQZRTFWriter::WriteTextObject(qz::TQZTextObj* object, qz::TParagraph* par, int position) {
  auto* own = dynamic_cast<qz::doc::TQZTextObj*>(object);
  if (own == nullptr) return true;
  // An object may be the first thing in a paragraph. Its formatting is written before its group,
  // so that it stays in force after the group closes.
  if (runDue_ && (OptionSet & kRTFNoCharFormat) == 0) WriteCharAttr(par->AttrWordAt(position));
  runDue_ = false;
  const bool paired = (object->Mode & qz::kQZObjModePaired) != 0;
  const bool opening = paired && (object->Mode & qz::kQZObjModeOpening) != 0;
  const bool closing = paired && (object->Mode & qz::kQZObjModeClosing) != 0;
  WriteObjectFrame(object);
  const auto writeEscaped = [&](const AnsiString& text) { WriteEscapedName(text); };
  switch (object->ObjType) {
    case qz::doc::qzobjMergeField:
      if (closing) {
        // A field that began in another paragraph leaves the reader with that paragraph's
        // properties when its group closes: this paragraph says its own again.
        bool spanned = false;
        if (!mergeResults_.empty()) {
          // Read before the entry is removed: the list holds the paragraph in which each open
          // field began.
          spanned = mergeResults_.back() != par;
          mergeResults_.pop_back();
          CloseFieldResult();
        }
        DelimiterDue = false;
        if (spanned || (position < par->CharCount - 1 && par->NextPar() == nullptr)) WriteParPropsAgain(*par);
        break;
      }
      // The state is saved before the field's group opens, as this is the state that its end
      // brings back.
      if (paired) PushNumbering(true);
      WriteString((object->Mode & qz::doc::kQZObjModeFormField) != 0 ? "{\\formfield" : "{\\field");
      {
        // A table of contents keeps its own switches after the hyperlink switch every one gets.
        const AnsiString source = own->GetSource();
        if (object->Name == "__TOC__") {
          // The doubled backslash in the file reads back as a single one, which begins the switch
          // "\h".
          WriteString("{\\*\\fldinst{TOC \\\\h");
        } else {
          WriteString("{\\*\\fldinst{MERGEFIELD ");
          writeEscaped(MergeFieldName(object->Name, !source.empty()));
        }
        if (!source.empty()) {
          WriteByte(' ');
          writeEscaped(source);
        }
      }
      WriteString("}}");
      if (!own->Params().empty()) {
        WriteString("{\\*\\qzfldparam{");
        writeEscaped(own->Params());
        WriteString("}}");
      }
      // A field without a closing object of its own has an empty result.
      WriteString(paired ? "{\\fldrslt{" : "{\\fldrslt{}}}");
      DelimiterDue = false;
      // Remembered with its paragraph, so that the closing object can tell whether the field ran
      // over several paragraphs.
      if (paired) mergeResults_.push_back(par);
      break;
    case qz::qzobjHyperlink: {
      if (closing) {
        // A closing link without an open one writes nothing, so there are no braces too many.
        if (linkResults_ > 0) {
          --linkResults_;
          CloseFieldResult();
          WriteParPropsAgain(*par);
        }
        break;
      }
      if (paired) PushNumbering(true);
      WriteString("{\\field{\\*\\fldinst{HYPERLINK ");
      // The range 1097 to 1122 holds a switch letter plus 1000: 1110 gives 110, the letter n, and
      // so the switch "\n" before the address.
      if (own->CParam >= 1097 && own->CParam <= 1122) {
        WriteString("\\\\");
        WriteByte(static_cast<std::uint8_t>(own->CParam - 1000));
        WriteByte(' ');
      }
      const AnsiString source = own->GetSource();
      // A source that begins with a quotation mark brings its own quotation, perhaps with switches
      // after it, and is not quoted again.
      if (!source.empty() && source[0] == '"') {
        writeEscaped(source);
      } else {
        WriteByte('"');
        writeEscaped(source);
        WriteByte('"');
      }
      WriteString("}}");
      if (!source.empty()) {
        WriteString("{\\*\\fldtitle{");
        writeEscaped(source);
        WriteString("}}");
      }
      WriteString(paired ? "{\\fldrslt{" : "{\\fldrslt{}}}");
      DelimiterDue = false;
      // Links need just a count, unlike fields, as their end repeats the paragraph's properties in
      // any case.
      if (paired) ++linkResults_;
      break;
    }
    case qz::qzobjBookmark: {
      // A closing object carries no name of its own: the end names what its opening named.
      AnsiString name = object->Name;
      bool opened = false;
      if (opening) {
        bookmarks_.emplace_back(object->PairNumber, object->Name);
        PushNumbering(false);
      } else if (closing) {
        // The search starts at the latest opening, so of two with the same number the inner one is
        // closed first.
        for (auto it = bookmarks_.rbegin(); it != bookmarks_.rend(); ++it)
          if (it->first == object->PairNumber) {
            if (name.empty()) name = it->second;
            // base() of a reverse iterator points one element further on, so the next position's
            // base is the element found.
            bookmarks_.erase(std::next(it).base());
            opened = true;
            break;
          }
      }
      WriteString(opening ? "{\\*\\bkmkstart " : closing ? "{\\*\\bkmkend " : "{\\*\\bkmksingle ");
      writeEscaped(name);
      WriteByte('}');
      DelimiterDue = false;
      // Taken back only if an opening was found, since only that one had saved a state.
      if (opened) PopNumbering();
      if (closing) WriteParPropsAgain(*par);
      break;
    }
    case qz::doc::qzobjTextObject:
      if (object->Name == "UNICODEC") {
        if (own->CParam == 2013)
          WriteWord("\\endash");
        else if (own->CParam == 2014)
          WriteWord("\\emdash");
        else
          WriteChar(static_cast<char16_t>(std::max(own->CParam, 0) & 0xFFFF));
        break;
      }
      WriteString("{\\field{\\*\\fldinst{");
      writeEscaped(object->Name);
      if (!own->GetSource().empty()) {
        WriteByte(' ');
        writeEscaped(own->GetSource());
      }
      WriteString("}}{\\*\\fldrslt{");
      writeEscaped(own->Params());
      WriteString("}}}");
      DelimiterDue = false;
      break;
    case qz::doc::qzobjReference: {
      WriteString("{\\field{\\*\\fldinst{PAGEREF ");
      const AnsiString name = own->GetSafeName();
      writeEscaped(name);
      // The switch that makes the reference a link is added unless the name has it already.
      if (name.find("\\h") == AnsiString::npos) WriteString(" \\\\h");
      WriteString("}}{\\fldrslt{");
      writeEscaped(own->GetSource());
      WriteString("}}}");
      DelimiterDue = false;
      break;
    }
    case qz::doc::qzobjFootnote: {
      WriteString("{\\super ");
      const AnsiString& params = own->Params();
      // The first character of the parameters is the note's mark in the text; without one a blank
      // stands in, so the superscript is not empty.
      writeEscaped(params.empty() ? AnsiString(" ") : params.substr(0, 1));
      WriteString("{\\*\\footnote\\pard\\plain\\widctlpar ");
      writeEscaped(own->GetSource());
      WriteString("}}");
      DelimiterDue = false;
      break;
    }
    case qz::qzobjImage:
      WriteImage(object);
      break;
    case qz::qzobjHorizontalLine:
      if (own->IParam != 0) WriteNumWord("\\qzhzlinc", own->IParam);
      if (own->CParam != 0) WriteNumWord("\\qzhzlino", own->CParam);
      if (object->Width != 0) WriteNumWord("\\qzhzlinw", object->Width);
      WriteNumWord("\\qzhzlinetw", object->Height);
      break;
    default: {
      // Objects without a case of their own travel as a description in a field; the numbers after
      // "\qzfopen" and "\qzfclose" join the two ends of a pair.
      const bool span = object->ObjType == qz::qzobjSPANStyle;
      if (span && NoSpanStyles) break;
      if (closing) {
        if (span) {
          // The text after the span goes back to its own look.
          plainDue_ = true;
          if (lastCharIndex_ == 0) WriteCharAttr(par->AttrWordAt(position));
          lastCharIndex_ = -1;
          Delimit();
        }
        WriteNumWord("{\\field{\\qzfclose", object->PairNumber);
        WriteString("\\*\\qzfldinst{VEVIZARIDE}}}");
      } else {
        WriteString("{\\field{");
        if (opening) WriteNumWord("\\qzfopen", object->PairNumber);
        WriteString("\\*\\qzfldinst{VEVIZARIDE ");
        // In full: a span's look and style name come back from here, not from the words after it.
        writeEscaped(own->GetDescription(false));
        WriteString("}}}");
        DelimiterDue = false;
        // The look follows the field's group, not inside it, so that it applies to the span's
        // text.
        if (span && opening) WriteSpanLook(*own);
      }
      DelimiterDue = false;
      break;
    }
  }
  return !Error;
}

// The look a span gives its text: its own attributes, else those of the style it names, with
// everything that style inherits.
void TQZRTFWriter::WriteSpanLook(qz::TQZTextObj& span) {
  qz::TQZTextStyle* style = span.OwnStyle;
  if (style == nullptr && !span.StyleName.empty()) {
    qz::TQZRTFStyleElement* element = Props()->Styles().FindStyleElement(span.StyleName, "", qz::kQZAllUsers);
    if (element != nullptr) style = &element->TextStyle();
  }
  if (style == nullptr) return;
  qz::TQZAttrRecord r, q;
  // Compared with an empty record, so the look is written in full.
  style->FillCharAttr(r, true, true);
  WriteCharFormat(r, q, nullptr, -1, false);
  // The span's text must not run into the last word.
  Delimit();
}

void TQZRTFWriter::WritePictureNames(qz::doc::TQZTextObj& object) {
  if (!object.Name.empty()) {
    WriteString("{\\*\\qzpicname{");
    WriteEscapedName(object.Name);
    WriteString("}}");
  }
  const AnsiString source = object.StoredSource();
  if (!source.empty()) {
    WriteString("{\\*\\qzpicsource{");
    WriteEscapedName(source);
    WriteString("}}");
  }
}

// The engine's own group: the object's saved form with its header, so that this reader makes
// the same object again, whatever its class.
void TQZRTFWriter::WriteNativeObject(qz::doc::TQZTextObj& object, qz::doc::TQZObject& embedded, bool binary) {
  // Saved to memory before the first brace is written, so an object that fails leaves nothing in
  // the output.
  pw::TMemoryStream data;
  // The embedded object takes the size it has in this text, as the saved header is to describe it.
  embedded.WidthTW = object.Width;
  embedded.HeightTW = object.Height;
  try {
    embedded.SaveWithHeader(data, AlwaysEmbed || Document()->EmbedAllObjects);
  } catch (...) {
    // An object that cannot save itself is left out rather than written half.
    return;
  }
  WriteString("{\\*\\scrivlo");
  if ((object.Mode & (qz::doc::kQZObjModeRelativeToPar | qz::doc::kQZObjModeRelativeToPage)) != 0) {
    // The reader tells the two positions apart only by these words.
    WriteString((object.Mode & qz::doc::kQZObjModeRelativeToPar) != 0 ? "\\ppar" : "\\ppag");
    WriteNumWord("\\qzrelx", object.RelX());
    WriteNumWord("\\rely", object.RelY());
    WriteNumWord("\\picwrap", object.Wrap());
  }
  WriteNumWord("\\qzomode", static_cast<std::int64_t>(qz::doc::QZModeToStored(object.Mode)));
  WriteNumWord("\\qzoframe", object.Frame() & 15);
  WritePictureNames(object);
  WriteByte('{');
  if (binary) {
    // "\bin" is followed by the exact number of bytes and one blank; the raw data begins right
    // after it and may contain braces. Without binary output the same data goes out as hexadecimal
    // digits.
    WriteNumWord("\\bin", data.DataSize());
    WriteByte(' ');
  }
  DelimiterDue = false;
  WriteStreamData(data, !binary, 0);
  WriteString("}}");
  DelimiterDue = false;
}

void TQZRTFWriter::WriteImage(qz::TQZTextObj* object) {
  if (NoImages) return;
  auto* own = dynamic_cast<qz::doc::TQZTextObj*>(object);
  bool dontSave = false;
  // The program may change the object or refuse it here, before anything is written.
  Document()->DoPrepareImageForSaving(this, object, dontSave);
  if (dontSave || own == nullptr) return;
  const AnsiString reference = ImagePath.empty() ? AnsiString() : GetImageReference(object, dontSave);
  using Mode = qz::doc::TQZObjectWriteRTFModeGlobal;
  const Mode mode = Document()->WriteObjectMode;
  auto* embedded = dynamic_cast<qz::doc::TQZObject*>(object->GetObjRef());
  // A text object without embedded object travels as its description.
  std::unique_ptr<qz::doc::TQZTempSaveTextObjHelper> helper;
  // The helper belongs to this function and lives to its end, because embedded points to it from
  // here on.
  if (embedded == nullptr) {
    helper = std::make_unique<qz::doc::TQZTempSaveTextObjHelper>(Document());
    helper->Extra = own->GetDescription(false);
    embedded = helper.get();
  }
  auto* image = dynamic_cast<qz::doc::TQZOCustomImage*>(embedded);
  const bool both = embedded->WriteRTFMode == qz::doc::TQZObjectWriteRTFMode::wobBoth;
  // Raw bytes need the option, and neither the writer's own setting nor the document's mode may
  // forbid them.
  const bool binary = (OptionSet & kRTFBinaryPictures) != 0 && !NoBinary && mode != Mode::wobStandardNoBinary &&
                      mode != Mode::wobRTFNoBinary;
  // The engine's own form is written for the modes that ask for it. Objects that aren't pictures
  // have no other form, so they get it in every mode except the one that saves no images.
  if (both || mode == Mode::wobStandard || mode == Mode::wobStandardAndRTF || mode == Mode::wobStandardNoBinary ||
      (mode != Mode::wobDontSaveImages && image == nullptr))
    WriteNativeObject(*own, *embedded, binary);
  if (image == nullptr ||
      !(both || mode == Mode::wobRTF || mode == Mode::wobStandardAndRTF || mode == Mode::wobRTFNoBinary))
    return;
  // The picture is first written to a text of its own and copied to the output once it is
  // complete. Both forms may follow each other when the object or the mode asks for both.
  qz::doc::TQZPictureRTFOutput out;
  out.Binary = binary;
  out.AlwaysEmbed = AlwaysEmbed;
  out.NoCompression = NoCompression;
  try {
    image->WriteRTF(out, *own, reference);
  } catch (...) {
    // A picture that fails half-way leaves nothing: a group opened for it would stay open.
    return;
  }
  // Tested before the names are written, so that they don't stand without a picture.
  if (out.Text.empty()) return;
  WritePictureNames(*own);
  WriteString(out.Text);
  DelimiterDue = false;
}

}  // namespace qz::fmt
