/*
 * Writes a document as HTML, from the header through blocks, paragraphs, runs and text objects to
 * the footer. Open elements lie on a stack, and the end of a paragraph unwinds it to that
 * paragraph's own entry, so tags close in the reverse order of opening. Tables and lists have
 * stacks of their own, and a table notes how many lists were open around it, which keeps its cells
 * from closing them. Inside a paragraph the style tags are outermost and a span or font element
 * goes within them, so the latter closes before the style tags change. Options have to be set
 * before the header is written, since they already shape the body tag.
 */
#include "richtext/formats/html_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/image_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/css_parser.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"
#include "richtext/model/units.h"

namespace qz::fmt {

namespace {

// The six low bits, one for each name in kStyleTagNames.
constexpr int kStyleBits = 0x3F;
// Style bit numbers in the order their tags open; they close in the reverse order.
constexpr int kOpenOrder[] = {2, 3, 1, 0, 4, 5};
// Indexed by bit number, not by opening order: a run with bits 0 and 2 opens u before b.
constexpr const char* kStyleTagNames[] = {"b", "i", "u", "s", "sup", "sub"};

// Maps font sizes in points, From and To included, to the size attribute of the font element: 12
// points fall in the row from 11 to 12 and give size=3.
struct TFontSizeRow {
  int Size, From, To;
};
constexpr TFontSizeRow kFontSizes[] = {{1, 0, 8},   {2, 9, 10},  {3, 11, 12}, {4, 13, 16},
                                       {5, 17, 22}, {6, 23, 28}, {7, 29, 255}};

// Mode bits of a positioned picture: against the right edge, centred.
constexpr std::uint32_t kObjAlignRight = 0x400;
constexpr std::uint32_t kObjAlignCentre = 0x800;

// Indexed by the VertAlignment value, which callers first check to be 0 to 3. The leading blank
// belongs to the text, so it can follow the tag name directly.
constexpr const char* kVAlign[] = {" valign=top", " valign=middle", " valign=bottom", " valign=middle"};

// The name of a style as a class name and CSS selector: blanks become "_" like every other
// character that could end the selector, the rule or the style element around it.
pw::AnsiString CSSName(std::string_view name) {
  // "Heading 1" becomes "Heading_1". The style sheet and the class attributes both pass their
  // names through here, which is what makes selector and class agree.
  pw::AnsiString text(name);
  for (char& c : text) {
    // Bytes from 0x80 up would be negative as plain char, which isalnum does not accept.
    const auto u = static_cast<unsigned char>(c);
    const bool keep = (u >= 0x80 && u != 0xA0) || std::isalnum(u) != 0 || c == '_' || c == '-' ||
                      c == '.' || c == '#' || c == ':';
    if (!keep) c = '_';
  }
  return text;
}

}  // namespace

// Collects the letters before the first colon in lower case and compares them with the two script
// schemes. " JavaScript:x" is true; "page.html" has no colon and "http:" is another scheme, so
// both are false.
bool IsScriptTarget(std::string_view target) {
  pw::AnsiString scheme;
  for (const char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32) {
      // Browsers drop leading blanks and remove tabs and line breaks anywhere in an address, so
      // "java", a tab and "script:" still name the scheme. The same characters are skipped here.
      if (scheme.empty() || c == '\t' || c == '\n' || c == '\r') continue;
      // Another blank inside the word means that no scheme can follow.
      break;
    }
    if (c == ':') return scheme == "javascript" || scheme == "vbscript";
    scheme += static_cast<char>(std::tolower(u));
    // "javascript" has 10 letters, so a longer word can match neither scheme, and a long target is
    // not read to its end.
    if (scheme.size() > 10) return false;
  }
  return false;
}

// run_ holds the attributes of the run being written, apart from StoredAttr(), which is filled
// with the document's defaults while run_ is still in use.
TQZHTMLWriter::TQZHTMLWriter(TQZRTFDataCollection* document)
    : TQZCustomTextWriter(document), run_(std::make_unique<qz::TQZStoredCharAttrInterface>(document)) {
  TagMode = true;
  // The end of every paragraph's text reports an attribute change, so that its runs close.
  AttrMode = 8;
}

TQZHTMLWriter::~TQZHTMLWriter() = default;

void TQZHTMLWriter::SetOptions(std::string_view options) {
  // The switches are read from the first dash on. Options without a dash leave them as they are;
  // with one, a switch that is not named goes back to its default.
  const std::size_t dash = options.find('-');
  if (dash != std::string_view::npos) {
    std::string lowered = qz::LowerCaseAscii(std::string(options.substr(dash)));
    // Names are looked for with a comma behind them, so that a longer option starting alike does
    // not match. The comma added here lets the last one match too: "HTML-WriteFont,-PageInfo" is
    // searched as "-writefont,-pageinfo,".
    lowered += ',';
    const auto has = [&](std::string_view name) { return lowered.find(name) != std::string::npos; };
    baseFont_ = has("-writebasefont,");
    defaultFont_ = has("-usedefaultfont,");
    allFontNames_ = has("-writeallfontnames,");
    pageInfo_ = has("-pageinfo,");
    // Spans are the default way to write fonts; the option asks for font elements instead.
    spanMode_ = !has("-writefont,");
    noStyleParam_ = has("-dontwritestyleparam,");
    allColWidths_ = has("-writeallcolwidths,");
    stdWidthHeight_ = !has("-nostdwidthheight,");
    noFontParams_ = has("-dontwritefontparams,");
    ignoreHeaderFooter_ = has("-ignoreheaderfooter,");
    rawHTMLCode_ = has("-rawhtmlcode,");
  }
  TQZCustomTextWriter::SetOptions(options);
}

// ---------------------------------------------------------------- small writers

bool TQZHTMLWriter::WriteEscaped(std::string_view value) {
  pw::AnsiString text;
  AppendEscapedValue(value, text);
  return WriteString(text);
}

// The value is escaped, so a quote in a document's text cannot end the attribute. The name is
// written as given and has to be a plain one.
bool TQZHTMLWriter::WriteAttr(std::string_view name, std::string_view value) {
  return WriteByte(' ') && WriteString(name) && WriteString("=\"") && WriteEscaped(value) &&
         WriteByte('"');
}

bool TQZHTMLWriter::WriteStyleAttr(std::string_view css) {
  // The declarations made here quote their texts the CSS way and go out as they are; a text
  // from the document that could end the attribute is escaped like any other value.
  const bool plain = std::none_of(css.begin(), css.end(), [](char c) {
    return c == '"' || c == '&' || c == '<' || c == '>';
  });
  if (!plain) return WriteAttr("style", css);
  return WriteString(" style=\"") && WriteString(css) && WriteByte('"');
}

// "#" decides first: "p.note#intro" is written as id="intro" and its class part is dropped.
// Without it, ".note" gives class="note". An empty text writes nothing and counts as success.
bool TQZHTMLWriter::WriteClassAttr(const pw::AnsiString& classText) {
  if (classText.empty()) return true;
  const std::size_t hash = classText.find('#');
  if (hash != pw::AnsiString::npos) return WriteAttr("id", std::string_view(classText).substr(hash + 1));
  return WriteAttr("class", std::string_view(classText).substr(classText.front() == '.' ? 1 : 0));
}

bool TQZHTMLWriter::WriteNameAttr(qz::TParagraph* par) {
  return par->GetName().empty() || WriteAttr("name", par->GetName());
}

pw::AnsiString TQZHTMLWriter::ClassText(qz::TParagraph* par) {
  // The paragraph's own style goes first, then that of the block being written. 0 stands for no
  // style.
  const std::int32_t id = par->GetStyleID() != 0 ? par->GetStyleID() : blockStyle_;
  if (id == 0) return {};
  const qz::TQZRTFStyleElement* style = Props()->Styles().FindByID(id);
  return style != nullptr ? CSSName(style->Name()) : pw::AnsiString();
}

int TQZHTMLWriter::Pixels(std::int64_t twips, int resolution) const {
  const std::int64_t product = twips * resolution;
  // Half of 1440 is added away from zero before the division cuts: 100 twips at 96 to the inch
  // give (9600 + 720) / 1440 = 7, and -100 gives -7.
  const std::int64_t half = product >= 0 ? 720 : -720;
  return static_cast<int>((product + half) / 1440);
}

// Gives a font name and size from the document's defaults, and from the global settings where
// these have none, or an empty name or a size of 0 or less.
void TQZHTMLWriter::DefaultFont(pw::AnsiString& name, double& points) {
  qz::TQZStoredCharAttrInterface& attrs = StoredAttr();
  // This overwrites what StoredAttr() held, so callers cannot keep attributes there across the
  // call.
  attrs.SetAttrRecord(Document()->DefaultCharAttr);
  if (!attrs.GetFontName(name) || name.empty()) name = qz::QZGlobals().DefaultFontName;
  if (!attrs.GetFontSize(points) || points <= 0) points = qz::QZGlobals().DefaultFontSize;
}

// ---------------------------------------------------------------- header, style sheet, blocks

bool TQZHTMLWriter::HasStyleSheet() { return Props()->Styles().Count() > 0; }

void TQZHTMLWriter::WriteStyleSheet() {
  qz::TQZRTFStyleCollection& styles = Props()->Styles();
  bool hasDiv = false;
  for (int i = 0; i < styles.Count(); ++i) {
    qz::TQZRTFStyleElement* style = styles.GetItem(i);
    // A style without a name would make a rule without a selector.
    if (style->Name().empty()) continue;
    const pw::AnsiString name = CSSName(style->Name());
    hasDiv = hasDiv || qz::SameTextAscii(name, "div");
    pw::AnsiString css;
    qz::GetCSSString(style->TextStyle(), css, false, true);
    WriteString(name);
    WriteByte('{');
    WriteString(css);
    WriteString("}\r\n");
  }
  // Paragraphs without a tag name of their own are written as div, so without a div style this
  // rule brings them the document's default font.
  if (hasDiv) return;
  pw::AnsiString font;
  double points = 0;
  DefaultFont(font, points);
  WriteString("div{font-family:" + qz::QZCSSQuoted(font) + ";font-size:" + qz::QZFloatToStrFixed(points) +
              "pt;}\r\n");
}

bool TQZHTMLWriter::WriteHeader() {
  // The state left from an earlier run is cleared, so that the same writer can write again without
  // closing tags of a document already finished.
  lastChar_ = 0;
  const bool ok = OnlyBody || WriteString("<html>\r\n");
  tables_.clear();
  lists_.clear();
  elements_.clear();
  styleTags_.clear();
  spanStyle_ = nullptr;
  fontOpen_ = spanOpen_ = false;
  pw::AnsiString font;
  double points = 0;
  // Fetched once, for the body style and the basefont element below.
  DefaultFont(font, points);
  // With OnlyBody or the flag set, neither head nor body is written; WriteFooter tests the same
  // pair, so the closing tags match.
  if ((SaveValue & kHTMLNoHeadBody) == 0 && !OnlyBody) {
    WriteString("<head>");
    pw::AnsiString title;
    if (const qz::TQZRTFExtraDataCollection* variables = Document()->Variables) {
      title = variables->GetText("Title");
      // The subject stands in when the title is empty, and with both empty no title element is
      // written.
      if (title.empty()) title = variables->GetText("Subject");
    }
    if (!title.empty()) {
      WriteString("<title>");
      WriteEscaped(title);
      WriteString("</title>");
    }
    // A style sheet file goes before the built-in styles; the two are not written together.
    if (!CSSPath.empty()) {
      WriteString("<link rel=\"stylesheet\"");
      WriteAttr("href", CSSPath);
      WriteString("/>");
    } else if ((SaveValue & kHTMLNoStyleSheet) == 0 && HasStyleSheet()) {
      WriteString("\r\n<style><!--\r\n");
      WriteStyleSheet();
      WriteString("\r\n--></style>");
    }
    WriteString("</head>");
    WriteString("<body");
    pw::AnsiString style;
    // Margins go out in inches, with 1440 twips to the inch: 720 twips become 0.5.
    if (pageInfo_) {
      qz::TTextHeader& page = Document()->PageHeader();
      style = "margin-left:" + qz::QZFloatToStrFixed(page.GetLeftMargin() / 1440.0) +
              "in;margin-right:" + qz::QZFloatToStrFixed(page.GetRightMargin() / 1440.0) +
              "in;margin-top:" + qz::QZFloatToStrFixed(page.GetTopMargin() / 1440.0) +
              "in;margin-bottom:" + qz::QZFloatToStrFixed(page.GetBottomMargin() / 1440.0) + "in";
    }
    // The default font is written once: here in the body style, or in the basefont element below
    // when that was asked for.
    if (defaultFont_ && !baseFont_ && (SaveValue & kHTMLBaseFont) == 0) {
      if (!style.empty()) style += ';';
      style += "font-family:" + font + ";font-size:" + qz::QZFloatToStrFixed(points) + "pt";
    }
    if (!style.empty()) WriteStyleAttr(style);
    WriteString(">\r\n");
  }
  if (defaultFont_ && (baseFont_ || (SaveValue & kHTMLBaseFont) != 0))
    WriteString("<basefont style=\"font-family:" + qz::QZCSSQuoted(font) +
                ";font-size:" + qz::QZFloatToStrFixed(points) + "pt;\"/>");
  // The results of the writes in between are not looked at one by one; Error is tested for them
  // here.
  return ok && !Error;
}

// False refuses a block. One that is accepted lends its style number to its paragraphs until
// BlockEnd.
bool TQZHTMLWriter::BlockStart(qz::doc::TQZRTFDataBlock* block) {
  const auto kind = block->GetKind();
  // Until the main block has been written, a block of another kind than a header is refused.
  if (!MainBlockWritten() && kind != qz::doc::qzIsHeader) return false;
  if (block->FirstPar == nullptr || ignoreHeaderFooter_) return false;
  if (kind == qz::doc::qzIsLoadedBody || kind == qz::doc::qzIsOwnerSelected) return false;
  blockStyle_ = block->StyleNumber;
  return true;
}

bool TQZHTMLWriter::BlockEnd(qz::doc::TQZRTFDataBlock*) {
  // Null closes whatever is still open. The lists come after it, because their items are elements
  // and have to end before the list around them.
  CloseElements(nullptr);
  CloseLists(0);
  blockStyle_ = 0;
  return !Error;
}

bool TQZHTMLWriter::WriteFooter() {
  CloseElements(nullptr);
  CloseLists(0);
  if ((SaveValue & kHTMLNoHeadBody) == 0 && !OnlyBody) WriteString("</body></html>");
  return !Error;
}

// ---------------------------------------------------------------- lists and open elements

void TQZHTMLWriter::OpenList(qz::TQZTextStyle* numberStyle) {
  // Pairs a numbering mode with its opening and closing tags. A mode not in the table is written
  // as an ordered list with type 1.
  static constexpr struct {
    std::int32_t Mode;
    const char* Opening;
    const char* Closing;
  } kLists[] = {
      {-2, "<ul>\r\n", "</ul>\r\n"},
      {-1, "<ol>\r\n", "</ol>"},
      {2, "<ol type=\"I\">", "</ol>"},
      {3, "<ol type=\"i\">", "</ol>"},
      {4, "<ol type=\"A\">", "</ol>"},
      {5, "<ol type=\"a\">", "</ol>"},
      {19, "<ul style=\"list-style-type:circle;\">", "</ul>"},
      {24, "<ul style=\"list-style-type:bullet;\">", "</ul>\r\n"},
  };
  // A number style that names no mode counts as 24, a bulleted list.
  const std::int32_t mode = numberStyle->GetAttrDef(qz::attr::NumberMode, 24);
  const char* opening = "<ol type=\"1\">";
  const char* closing = "</ol>";
  for (const auto& list : kLists)
    if (list.Mode == mode) {
      opening = list.Opening;
      closing = list.Closing;
    }
  WriteString(opening);
  // The closing tag is kept with the list, so it need not be worked out again. The style is kept
  // so that the next paragraph can be compared with it and go on in the same list.
  lists_.push_back({closing, numberStyle});
}

// Closes from the innermost list outwards until depth lists are left. 0 closes them down to the
// last, while ListDepth() spares those around the current table.
void TQZHTMLWriter::CloseLists(std::size_t depth) {
  while (lists_.size() > depth) {
    WriteString(lists_.back().Closing);
    lists_.pop_back();
  }
}

bool TQZHTMLWriter::CloseElements(qz::TParagraph* par) {
  // A paragraph that is not on the stack has nothing to close. Without this test the loop would
  // not meet it and would unwind everything.
  if (par != nullptr &&
      std::none_of(elements_.begin(), elements_.end(), [par](const TOpenElement& e) { return e.Par == par; }))
    return true;
  bool ok = true;
  while (!elements_.empty()) {
    // Copied, since a reference would dangle after the pop.
    const TOpenElement element = elements_.back();
    elements_.pop_back();
    if (element.Fixed == nullptr && element.Named.empty()) {
      if (element.Par == par) return !Error;  // a merged cell writes nothing
      continue;
    }
    // Run elements and style tags lie inside the element, so they end before its closing tag.
    CloseRunElements();
    CloseStyleBits(kStyleBits);
    // Lists opened in a cell end inside it. The inner tables are off tables_ by then, so
    // ListDepth() speaks of the table that holds this cell.
    if (element.Par->IsCell() && element.Fixed != nullptr && std::string_view(element.Fixed) == "td")
      CloseLists(ListDepth());
    ok = WriteString("</") &&
         WriteString(element.Fixed != nullptr ? std::string_view(element.Fixed) : std::string_view(element.Named)) &&
         WriteString(">\r\n");
    // The record goes after its closing tag is written, and the list depth of the table around it
    // applies again.
    if (element.Fixed != nullptr && std::string_view(element.Fixed) == "table" && !tables_.empty())
      tables_.pop_back();
    if (element.Par == par) break;
  }
  return ok && !Error;
}

// ---------------------------------------------------------------- paragraphs

bool TQZHTMLWriter::ParagraphStart(qz::TParagraph* par, std::uint8_t kind, qz::TQZTextStyle*) {
  // The blank before this paragraph does not count towards a double blank in it, and a tab at its
  // start is written as an indent.
  lastChar_ = 0;
  atParStart_ = true;
  override_.clear();
  if (par->IsCell() &&
      ((par->HasState(qz::parstate::HorzMerged) && par->CharCount == 0) || par->HasState(qz::parstate::VertMerged))) {
    // A cell continuing one from the row above still holds its column (horizontal
    // continuations were counted by the colspan of their first cell): without it the row's
    // last cell would span one column too many.
    if (TTableRecord* table = OpenTable(); table != nullptr && par->HasState(qz::parstate::VertMerged)) ++table->Cells;
    // An entry without a tag name lets CloseElements find the cell at its end and write nothing
    // for it.
    elements_.push_back({par, nullptr, {}});
    return true;
  }
  // Text of a numbered cell is a list item; the cell's paragraphs follow it.
  if (par->PrevSibling == nullptr && par->Parent != nullptr && par->Parent->IsCell() && lists_.size() > ListDepth())
    WriteString("</li>");
  // Worked out before the branches, because tables, rows, cells and other paragraphs all write it
  // in their own tag.
  pw::AnsiString classText = ClassText(par);
  bool empty = false;
  bool ok = true;
  // Cells are tested first. A table without children is no table here: it falls through to
  // StartOther, which writes it as a div.
  if (par->IsCell())
    ok = StartCell(par, classText, empty);
  else if (par->IsTable() && par->FirstChild != nullptr)
    ok = StartTable(par, classText);
  else if (par->IsRow())
    ok = StartRow(par, classText);
  else
    ok = StartOther(par, classText, empty);
  // Browsers give an element without content no height, so an empty cell or paragraph gets a
  // no-break blank. With children it is not really empty and gets none.
  if (empty && (SaveValue & kHTMLNoNbspInEmpty) == 0 && kind != qz::ptTable && kind != qz::ptRow &&
      par->FirstChild == nullptr)
    ok = WriteString("&nbsp;");
  return ok;
}

// Writes the td tag with its width, spans and style. The columns are counted on the way, so that
// the last cell can fill up the row.
bool TQZHTMLWriter::StartCell(qz::TParagraph* par, pw::AnsiString& classText, bool& empty) {
  WriteString("<td");
  empty = par->IsEmptyPar(0, false, false);
  TTableRecord* table = OpenTable();
  if (table != nullptr) ++table->Cells;
  pw::AnsiString css;
  // Where the borders are uniform, the table's border attribute already stands for them, and the
  // last argument keeps them out of the cell's style.
  qz::GetCSSString(*par, css, false, table == nullptr || !table->UniformBorder);
  const int resolution = QZCSSResolution();
  // The width goes either into the width attribute or into the style, not both; without a style
  // attribute it has to be the former.
  const bool widthAttr = noStyleParam_ || stdWidthHeight_;
  if (par->HasAttr(qz::attr::COLWIDTH)) {
    const std::int32_t width = par->GetAttrDef(qz::attr::COLWIDTH, 0);
    if (widthAttr)
      WriteStrInt(" width=", Pixels(width, resolution));
    else
      css += "width:" + qz::QZTwipsToInchText(width) + ";";
  } else if (par->HasAttr(qz::attr::COLWIDTH_PC)) {
    // The attribute holds hundredths of a percent, so 5000 is written as 50%.
    const std::int32_t percent = par->GetAttrDef(qz::attr::COLWIDTH_PC, 0) / 100;
    if (widthAttr) {
      WriteStrInt(" width=", percent);
      WriteByte('%');
    } else {
      css += "width:" + std::to_string(percent) + "%;";
    }
  } else if (allColWidths_) {
    // A cell without a width of its own gets a calculated one when the option asks for it.
    WriteStrInt(" width=", Pixels(par->CellWidthTW(), resolution));
  }
  int span = 0;
  // The last cell of a short row is widened to the table's edge. With MaxCells 4 and two cells,
  // Cells is 2 at the second one, the span is 2, and colspan=3 makes up the four columns. Other
  // cells count the merged cells after them.
  if (par->NextSibling != nullptr || table == nullptr)
    span = par->HorzMergeCount();
  else if (table->Cells < table->MaxCells)
    span = table->MaxCells - table->Cells;
  if (span > 0) {
    WriteStrInt(" colspan=", span + 1);
    // The columns covered by the span count as well, since the merged cells themselves are not
    // counted later.
    if (table != nullptr) table->Cells += span;
  }
  if (par->HasAttr(qz::attr::VertAlignment)) {
    const std::int32_t align = par->GetAttrDef(qz::attr::VertAlignment, 0);
    if (align >= 0 && align < 4) WriteString(kVAlign[align]);
  }
  // This is the number of cells below that continue this one, so 2 gives rowspan=3.
  const int rows = par->VertMergeCount();
  if (rows > 0) WriteStrInt(" rowspan=", rows + 1);
  if (!noStyleParam_ && !css.empty()) WriteStyleAttr(css);
  WriteClassAttr(classText);
  WriteNameAttr(par);
  const bool ok = WriteByte('>');
  elements_.push_back({par, "td", {}});
  if (qz::TQZTextStyle* numbering = par->GetNumberStyleSimple()) {
    // With no more lists than the table began with, this cell has none yet. The list opens after
    // the td tag and ends before its closing tag.
    if (lists_.size() == ListDepth()) OpenList(numbering);
    WriteString("<li>");
  }
  return ok && !Error;
}

bool TQZHTMLWriter::StartTable(qz::TParagraph* par, const pw::AnsiString& classText) {
  WriteString("<table");
  // The number of lists open now is recorded with the table; those belong to the surroundings, and
  // the cells leave them alone.
  tables_.push_back({0, 0, false, lists_.size()});
  // The reference holds because nothing is pushed on tables_ before this method returns.
  TTableRecord& table = tables_.back();
  bool uniform = true;
  bool first = true;
  std::int32_t flags0 = 0;
  std::int32_t colour = -1;
  // One pass over the cells finds the longest row and learns whether a single border attribute can
  // stand for the borders of them all.
  for (qz::TParagraph* row = par->FirstChild; row != nullptr; row = row->NextSibling) {
    // This goes on for every row, while the inner loop stops at the first border that differs.
    table.MaxCells = std::max(table.MaxCells, row->ChildCount());
    for (qz::TParagraph* cell = row->FirstChild; cell != nullptr && uniform; cell = cell->NextSibling) {
      const std::int32_t flags = cell->GetAttrInheritedDef(qz::attr::BorderFlags, 0);
      // The flags of the first cell are the pattern for the others.
      if (first) {
        flags0 = flags;
        first = false;
        continue;
      }
      // Rows above the last must match the pattern exactly.
      if (row->NextSibling != nullptr) {
        uniform = flags == flags0;
      } else {
        // In the last row the bit 0x8 may come on top, and 0x4 has to be set: with 7 in the first
        // cell, a last-row cell with 15 passes, since 15 without 8 is 7.
        uniform = (flags & ~0x8) == flags0 && (flags & 0x4) != 0;
      }
      if (!uniform || row->NextSibling != nullptr) continue;
      // Colours are compared in the last row alone. The first one found becomes the measure, and a
      // cell without a colour of its own counts as equal.
      if (colour < 0) {
        for (const int id : {qz::attr::BorderColor, qz::attr::BorderColorL, qz::attr::BorderColorR,
                             qz::attr::BorderColorT, qz::attr::BorderColorB}) {
          colour = cell->GetAttrInheritedDef(id, -1);
          if (colour >= 0) break;
        }
      } else {
        for (const int id : {qz::attr::BorderColor, qz::attr::BorderColorL, qz::attr::BorderColorT,
                             qz::attr::BorderColorR, qz::attr::BorderColorB})
          uniform = uniform && cell->GetAttrInheritedDef(id, colour) == colour;
      }
    }
  }
  table.Cells = 0;
  WriteClassAttr(classText);
  pw::AnsiString css;
  qz::GetCSSString(*par, css, false, true);
  // Without settings of its own the table still gets a style, which resets its padding and margin.
  if (css.empty()) css = "padding:0px;margin:0px;";
  if (par->HasAttr(qz::attr::BoxMarginLeft))
    css += "margin-left:" + qz::QZTwipsToInchText(par->GetAttrDef(qz::attr::BoxMarginLeft, 0)) + ";";
  WriteString(" cellpadding=\"0\" cellspacing=\"0\"");
  table.UniformBorder = uniform;
  // The attribute is written for uniform borders alone; otherwise the cells carry theirs in their
  // styles.
  if (uniform) WriteString(flags0 > 0 ? " border=1" : " border=0");
  // A fixed width goes before a percentage, and with neither the table takes the full width.
  if (par->HasAttr(qz::attr::BoxWidth)) {
    WriteStrInt(" width=", Pixels(par->GetAttrDef(qz::attr::BoxWidth, 0), qz::QZGlobals().ScreenResolution));
  } else if (par->HasAttr(qz::attr::BoxWidth_PC)) {
    WriteStrInt(" width=", par->GetAttrDef(qz::attr::BoxWidth_PC, 0) / 100);
    WriteByte('%');
  } else {
    WriteString(" width=100%");
  }
  if (!noStyleParam_) WriteStyleAttr(css);
  WriteNameAttr(par);
  elements_.push_back({par, "table", {}});
  return WriteByte('>') && !Error;
}

bool TQZHTMLWriter::StartRow(qz::TParagraph* par, const pw::AnsiString& classText) {
  WriteString("<tr");
  TTableRecord* table = OpenTable();
  // The column count starts again with the row; StartCell compares it with MaxCells at the last
  // cell.
  if (table != nullptr) table->Cells = 0;
  WriteClassAttr(classText);
  if (par->HasAttr(qz::attr::VertAlignment)) {
    const std::int32_t align = par->GetAttrDef(qz::attr::VertAlignment, 0);
    if (align >= 0 && align < 4) WriteString(kVAlign[align]);
  } else {
    // HTML centres a cell's content vertically unless told otherwise, so a row without an
    // alignment is set to the top.
    WriteString(kVAlign[0]);
  }
  pw::AnsiString css;
  qz::GetCSSString(*par, css, false, table == nullptr || !table->UniformBorder);
  // The break goes into the style, so it is written just when style attributes are allowed.
  if (par->HasState(qz::parstate::PageBreak)) css += "page-break-before:always;";
  if (!noStyleParam_ && !css.empty()) WriteStyleAttr(css);
  WriteNameAttr(par);
  elements_.push_back({par, "tr", {}});
  return WriteByte('>') && !Error;
}

// Writes a paragraph that is no cell, row or filled table: as a list item if it is numbered,
// otherwise under the tag its style or the paragraph itself names. Clearing empty keeps the caller
// from adding a no-break blank.
bool TQZHTMLWriter::StartOther(qz::TParagraph* par, pw::AnsiString classText, bool& empty) {
  // A style name can carry a tag: "h1.title" writes an h1 with the class title, while ".note"
  // leaves the tag to the paragraph.
  const std::size_t dot = classText.find('.');
  if (dot != pw::AnsiString::npos) {
    override_ = classText.substr(0, dot);
    classText = classText.substr(dot + 1, 255);
  }
  qz::TQZTextStyle* numbering = par->GetNumberStyleSimple();
  // Only the lists opened inside the innermost table's cell may close here.
  if (lists_.size() > ListDepth() && (numbering == nullptr || numbering != lists_.back().NumberStyle)) {
    // The paragraph is not numbered or has another number style, so the innermost list ends before
    // it. With the same style it goes on in that list.
    WriteString(lists_.back().Closing);
    lists_.pop_back();
  }
  empty = par->CharCount == 0;
  const bool inCell = par->ParentCell() != nullptr;
  if (numbering != nullptr) {
    // Tested against ListDepth() and not 0, so that a numbered paragraph in a table opens a list
    // of its own inside the cell.
    if (lists_.size() <= ListDepth()) OpenList(numbering);
    WriteString("<li");
    elements_.push_back({par, "li", {}});
    // In a cell the item is written bare, without class, style or name.
    if (inCell) {
      empty = false;
      return WriteByte('>') && !Error;
    }
  } else {
    pw::AnsiString tag = override_;
    if (tag.empty()) par->GetTagName(tag);
    // A tag name read from another document may hold anything: only a plain name is kept.
    const bool plainName = std::all_of(tag.begin(), tag.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    // An empty name falls back to div as well, because all_of is true for an empty text.
    if (tag.empty() || par->IsTable() || !plainName) tag = "div";
    WriteByte('<');
    WriteString(tag);
    // The name is stored with the element, so that the closing tag matches whatever was chosen
    // here.
    elements_.push_back({par, nullptr, tag});
  }
  WriteClassAttr(classText);
  pw::AnsiString css;
  qz::GetCSSString(*par, css, par->NumberValue != 0, !inCell);
  // An empty paragraph has no runs to carry its font. The attributes of its end mark are put into
  // the style, so that the blank line keeps its height.
  const std::uint32_t endMark = par->EndMarkAttr & qz::kQZAttrIndexMask;
  if (par->CharCount == 0 && endMark != 0) {
    run_->SetCharAttrIndex(endMark);
    pw::AnsiString font;
    double points = 0;
    if (!par->HasAttr(qz::attr::CharFont) && run_->GetFontName(font) && !font.empty())
      css += "font-family:" + qz::QZCSSQuoted(font) + ";";
    // A size set on the paragraph itself is already in the style and goes before that of the end
    // mark.
    if (!par->HasAttr(qz::attr::CharFontSize) && run_->GetFontSize(points))
      css += "font-size:" + qz::QZFloatToStrFixed(points) + "pt;";
  }
  if (par->HasState(qz::parstate::PageBreak)) css += "page-break-before:always;";
  // Without style attributes the alignment is still written, as the old align attribute; a value
  // outside 0 to 3 writes nothing.
  if (noStyleParam_) {
    static constexpr const char* kAlign[] = {" align=left", " align=center", " align=right", " align=justify"};
    const std::int32_t align = par->GetAttrDef(qz::attr::Alignment, -1);
    if (par->HasAttr(qz::attr::Alignment) && align >= 0 && align < 4) WriteString(kAlign[align]);
  } else if (!css.empty()) {
    WriteStyleAttr(css);
  }
  WriteNameAttr(par);
  return WriteByte('>') && !Error;
}

bool TQZHTMLWriter::ParagraphEnd(qz::TParagraph* par, std::uint8_t, bool) {
  // CloseElements returns early for a paragraph without an entry, so the font and span are closed
  // here in any case.
  CloseRunElements();
  const bool ok = CloseElements(par);
  override_.clear();
  lastChar_ = 0;
  return ok;
}

// ---------------------------------------------------------------- runs

bool TQZHTMLWriter::CloseRunElements() {
  bool ok = true;
  // The font element is opened after the span and so ends before it. Both flags are then cleared,
  // so calling this again writes nothing.
  if (fontOpen_) ok = WriteString("</font>");
  if (spanOpen_) ok = WriteString("</span>") && ok;
  fontOpen_ = spanOpen_ = false;
  return ok;
}

// Closes the given style tags, even those under others. With i and then b open, asking for i
// writes the end of b and of i, and then opens b again.
bool TQZHTMLWriter::CloseStyleBits(int bits) {
  // The outermost open tag to close decides how far the stack unwinds; the tags inside it
  // that stay on open again.
  std::size_t from = styleTags_.size();
  for (std::size_t k = 0; k < styleTags_.size(); ++k)
    if ((bits >> styleTags_[k]) & 1) {
      from = k;
      break;
    }
  int reopen = 0;
  while (styleTags_.size() > from) {
    const int bit = styleTags_.back();
    styleTags_.pop_back();
    WriteString("</");
    WriteString(kStyleTagNames[bit]);
    WriteByte('>');
    // A tag that was in the way but should stay on is noted, to be opened again once the stack is
    // down.
    if (((bits >> bit) & 1) == 0) reopen |= 1 << bit;
  }
  return WriteStyleTags(reopen);
}

// Opens the tags in the fixed order of kOpenOrder and puts them on the stack, which CloseStyleBits
// relies on to nest them properly.
bool TQZHTMLWriter::WriteStyleTags(int bits) {
  for (const int bit : kOpenOrder)
    if ((bits >> bit) & 1) {
      WriteByte('<');
      WriteString(kStyleTagNames[bit]);
      WriteByte('>');
      styleTags_.push_back(bit);
    }
  return !Error;
}

// Moves from one run to the next: ends the old span or font, works out the full attributes of the
// new run, changes the style tags that differ, and opens a new span or font.
bool TQZHTMLWriter::CharAttrChanged(std::uint32_t index, qz::TParagraph* par, int position) {
  CloseRunElements();
  int previous = 0;
  for (const int bit : styleTags_) previous |= 1 << bit;
  // This index carries no attributes: the span or font is ended and the style tags stay open.
  if (index == 0xFFFFFFFFu) return true;
  if (par != nullptr && position >= par->CharCount) {
    // The paragraph's element closes next: nothing of its runs may stay open across it.
    atParStart_ = false;
    return CloseStyleBits(previous);
  }
  run_->SetCharAttrIndex(index);
  // The enclosing span object already gives these attributes, so the run does not repeat them.
  if (spanStyle_ != nullptr) run_->RemoveStyleAttrs(spanStyle_);
  qz::WrtStyle styles = 0;
  const int runBits = run_->GetStyles(styles) ? (styles & kStyleBits) : 0;
  int bits = runBits;
  // Unless the default font is written for the whole document, a run must spell out what it
  // inherits. Gaps are filled from the paragraph first and then from the document, so the nearer
  // setting wins.
  if (!defaultFont_) {
    std::int32_t value = 0;
    if (par != nullptr) {
      if (!run_->HasCharAttr(qz::attr::CharFont) && par->GetAttrInherited(qz::attr::CharFont, value))
        run_->SetCharAttr(qz::attr::CharFont, value);
      // The attribute holds hundredths of a point: 1200 becomes 12.
      if (!run_->HasCharAttr(qz::attr::CharFontSize) && par->GetAttrInherited(qz::attr::CharFontSize, value))
        run_->SetFontSize(value / 100.0);
      if (!run_->HasCharAttr(qz::attr::CharColor) && par->GetAttrInherited(qz::attr::CharColor, value))
        run_->SetCharAttr(qz::attr::CharColor, value);
    }
    if (!Document()->DefaultCharAttr.Empty()) {
      qz::TQZStoredCharAttrInterface& defaults = StoredAttr();
      defaults.SetAttrRecord(Document()->DefaultCharAttr);
      defaults.CopyMissingTo(run_.get());
    }
    // Read once more, since the document's defaults may have added bold or another style to the
    // run.
    styles = 0;
    bits = run_->GetStyles(styles) ? (styles & kStyleBits) : 0;
  } else if (index == 0) {
    // Attribute index 0 means a run without attributes of its own, so it gets no style tags here.
    bits = 0;
  }
  int close = 0, open = 0;
  // With this flag a change of style closes the open tags and opens the new set from scratch,
  // instead of writing the difference.
  if ((SaveValue & kHTMLReopenAllStyles) != 0) {
    if (bits != previous) {
      close = previous;
      open = bits;
    }
  } else {
    // From bold (1) to bold and italic (3), close is 0 and open is 2, so a single i tag is
    // written.
    close = previous & ~bits;
    open = bits & ~previous;
  }
  // Closing comes first. The other way round, a new tag would lie on top of the one to be closed
  // and would have to be closed and opened again with it.
  CloseStyleBits(close);
  WriteStyleTags(open);
  if (noFontParams_) return !Error;
  return WriteRunFont(par);
}

// Writes the font, size and colours held in run_, as a span with a style or as a font element with
// attributes.
bool TQZHTMLWriter::WriteRunFont(qz::TParagraph*) {
  const bool spans = spanMode_ || (SaveValue & kHTMLSpanRuns) != 0;
  int index = 0;
  std::uint32_t colour = 0;
  pw::AnsiString css;
  // The background colour goes into a span in both modes, because the font element has no
  // attribute for it. Index 0 stands for no background.
  if (run_->GetBGColorNr(index) && index > 0) css += "background-color:" + qz::QZColorToHTML(Props()->GetPaletteColor(index)) + ";";
  pw::AnsiString font;
  const bool hasFont = run_->GetFontName(font) && !font.empty();
  double points = 0;
  const bool hasSize = run_->GetFontSize(points) && points > 0;
  const bool hasColour = run_->GetColor(colour);
  if (spans) {
    if (hasColour) css += "color:" + qz::QZColorToHTML(colour) + ";";
    if (hasFont) {
      css += "font-family:" + qz::QZCSSQuoted(font) + ";";
    } else if (allFontNames_) {
      pw::AnsiString name;
      double size = 0;
      // Asked for by the option: a run without a font name still gets one, that of the document's
      // defaults.
      DefaultFont(name, size);
      css += "font-family:" + qz::QZCSSQuoted(name) + ";";
    }
    if (hasSize) css += "font-size:" + qz::QZFloatToStrFixed(points) + "pt;";
  }
  if (!css.empty()) {
    WriteString("<span");
    WriteStyleAttr(css);
    WriteByte('>');
    spanOpen_ = true;
  }
  // In font mode the font element goes inside a span that may just have been opened for the
  // background.
  if (spans) return !Error;
  pw::AnsiString attrs;
  if (hasFont) {
    attrs += " face=\"";
    // The font name comes from the document, so it is escaped before it goes between the quotes.
    AppendEscapedValue(font, attrs);
    attrs += '"';
  }
  if (hasSize)
    for (const TFontSizeRow& row : kFontSizes)
      if (points >= row.From && points <= row.To) {
        attrs += " size=" + std::to_string(row.Size);
        break;
      }
  if (hasColour) attrs += " color=\"" + qz::QZColorToHTML(colour) + "\"";
  if (!attrs.empty()) {
    WriteString("<font");
    WriteString(attrs);
    WriteByte('>');
    fontOpen_ = true;
  }
  return !Error;
}

// ---------------------------------------------------------------- characters

bool TQZHTMLWriter::WriteChar(char16_t ch) {
  // Browsers fold blanks together, so a blank after a blank goes out as a no-break one: three in a
  // row give one plain and two no-break blanks. A tab at the start of a paragraph becomes eight of
  // them.
  bool ok = true;
  if (ch == 10)
    ok = WriteString("<br/>");
  else if (ch == 32 && lastChar_ == 32)
    ok = WriteString("&nbsp;");
  else if (ch == 9 && atParStart_)
    ok = WriteString("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
  else
    ok = WriteHTMLWideChar(ch);
  // The character itself is remembered, not the entity written for it, so that a third blank still
  // sees a blank before it.
  lastChar_ = ch;
  atParStart_ = false;
  return ok;
}

bool TQZHTMLWriter::WriteText(std::u16string_view text) {
  // Most characters stand for themselves and go out in batches; only the rest go through
  // WriteChar, one at a time.
  const char16_t top = CodePage == 1252 ? 256 : 128;
  char batch[256];
  std::size_t count = 0;
  for (const char16_t ch : text) {
    // A blank right after a blank is not plain and goes to WriteChar. lastChar_ is kept up to date
    // in the batch as well, so a double blank is noticed wherever the first one was written.
    const bool plain = (ch > 32 || (ch == 32 && lastChar_ != 32)) && ch < top && ch != '<' && ch != '>' &&
                       ch != '&' && ch != '"' && ch != '\'' && ch != 0xA0 && ch != 0xA3;
    if (plain && count < sizeof batch) {
      batch[count++] = static_cast<char>(ch);
      lastChar_ = ch;
      atParStart_ = false;
      continue;
    }
    // The batch has to go out before a special character, or the text would change its order. A
    // full batch comes here too.
    if (count > 0 && !WriteString(std::string_view(batch, count))) return false;
    count = 0;
    // A plain character that found the batch full becomes the first of the next one.
    if (plain) {
      batch[count++] = static_cast<char>(ch);
      lastChar_ = ch;
      atParStart_ = false;
    } else if (!WriteChar(ch)) {
      return false;
    }
  }
  return count == 0 || WriteString(std::string_view(batch, count));
}

bool TQZHTMLWriter::WriteSoftHyphen() { return WriteString("&shy;"); }

// ---------------------------------------------------------------- text objects

bool TQZHTMLWriter::WriteTextObject(qz::TQZTextObj* object, qz::TParagraph*, int) {
  auto* textObj = dynamic_cast<qz::doc::TQZTextObj*>(object);
  // An object stands between the texts, so a blank after it is not the second of a pair, and a tab
  // after it is no indent.
  lastChar_ = 0;
  atParStart_ = false;
  if (textObj == nullptr) return true;
  const std::uint32_t mode = textObj->Mode;
  // A picture without a loaded object falls through to WriteSingleObject, which writes nothing for
  // it.
  if (textObj->ObjType == qz::qzobjImage && textObj->GetObjRef() != nullptr) return WriteImage(textObj);
  if ((mode & qz::kQZObjModePaired) != 0 && (mode & qz::kQZObjModeOpening) != 0)
    return WriteOpeningObject(textObj);
  if ((mode & qz::kQZObjModePaired) != 0 && (mode & qz::kQZObjModeClosing) != 0) {
    switch (textObj->ObjType) {
      // Links and bookmarks are both opened as an a element by WriteOpeningObject, so they share
      // the closing tag.
      case qz::qzobjHyperlink:
      case qz::qzobjBookmark: return WriteString("</a>");
      // From here on the runs write these attributes themselves again.
      case qz::qzobjSPANStyle: spanStyle_ = nullptr; return WriteString("</span>");
      case qz::doc::qzobjMergeField: return WriteString("</mergefield>");
      default: return true;
    }
  }
  return WriteSingleObject(textObj);
}

bool TQZHTMLWriter::WriteImage(qz::TQZTextObj* object) {
  auto* textObj = static_cast<qz::doc::TQZTextObj*>(object);
  if (NoImages) return true;
  bool dontSave = false;
  // The reference is that of an exported picture file, or empty when none was written; dontSave
  // leaves the picture out altogether.
  pw::AnsiString reference = GetImageReference(textObj, dontSave);
  if (dontSave) return true;
  CollectObject(textObj);
  // The reference to an exported file is a URL whose "%" start escapes; any other reference
  // is the text the document holds.
  const bool exported = !reference.empty();
  // Without an exported file the text kept with the picture is tried, then the name of its file,
  // then that of its stream.
  if (reference.empty()) reference = textObj->GetSource();
  if (reference.empty())
    if (const auto* image = dynamic_cast<const qz::doc::TQZOImage*>(textObj->GetObjRef())) reference = image->FileName;
  if (reference.empty())
    if (const auto* embedded = dynamic_cast<const qz::doc::TQZObject*>(textObj->GetObjRef()))
      reference = embedded->StreamName;
  // A picture without a usable address is left out, with no tag at all.
  if (reference.empty() || IsScriptTarget(reference)) return true;
  WriteString("<img");
  if (exported) {
    WriteString(" src=\"");
    std::string_view rest = reference;
    // The text is escaped piece by piece between the percent signs, which are written as they
    // stand: "a%20b" goes out as "a", "%" and "20b".
    for (std::size_t percent; (percent = rest.find('%')) != std::string_view::npos; rest.remove_prefix(percent + 1)) {
      WriteEscaped(rest.substr(0, percent));
      WriteByte('%');
    }
    WriteEscaped(rest);
    WriteByte('"');
  } else {
    WriteAttr("src", reference);
  }
  WriteString(" border=\"0\"");
  pw::AnsiString css;
  // The size goes out as attributes in pixels or as a style in inches, under the same options as
  // the width of a cell.
  if (noStyleParam_ || stdWidthHeight_) {
    const int resolution = QZCSSResolution();
    WriteStrInt(" width=\"", Pixels(textObj->GetWidth(), resolution));
    WriteStrInt("\" height=\"", Pixels(textObj->GetHeight(), resolution));
    WriteByte('"');
  } else {
    css = "width:" + qz::QZTwipsToInchText(textObj->GetWidth()) + ";height:" +
          qz::QZTwipsToInchText(textObj->GetHeight()) + ";";
  }
  // A picture that stands in the line like a character gets no align attribute.
  if ((textObj->Mode & (qz::doc::kQZObjModeRelativeToPar | qz::doc::kQZObjModeRelativeToPage)) != 0) {
    if ((textObj->Mode & kObjAlignRight) != 0) {
      WriteString(" align=\"right\"");
    } else if ((textObj->Mode & kObjAlignCentre) != 0) {
      WriteString(" align=\"center\"");
    } else {
      qz::TTextHeader& page = Document()->PageHeader();
      // This is the left edge of the picture if it were centred between the margins. On a page of
      // 12240 with margins of 1440, a picture 3360 wide gives 3000: one placed at 3500 counts as
      // right, one at 3000 as left.
      const std::int32_t free =
          (page.GetPageWidth() - page.GetLeftMargin() - page.GetRightMargin() - textObj->GetWidth()) / 2;
      WriteString(free < textObj->RelX() ? " align=\"right\"" : " align=\"left\"");
    }
  }
  if (!noStyleParam_ && !css.empty()) WriteStyleAttr(css);
  return WriteString("/>");
}

bool TQZHTMLWriter::WriteOpeningObject(qz::TQZTextObj* object) {
  auto* textObj = static_cast<qz::doc::TQZTextObj*>(object);
  // Fills css from the object's own style and returns false without one, so that callers then
  // write no style attribute.
  const auto holderCSS = [&](pw::AnsiString& css) {
    if (textObj->OwnStyle == nullptr) return false;
    qz::GetCSSString(*textObj->OwnStyle, css, false, true);
    return true;
  };
  switch (textObj->ObjType) {
    case qz::doc::qzobjMergeField:
      WriteString("<mergefield");
      WriteAttr("name", textObj->Name);
      if (!textObj->GetSource().empty()) WriteAttr("command", textObj->GetSource());
      return WriteByte('>');
    case qz::qzobjHyperlink: {
      pw::AnsiString target = textObj->GetSource();
      // A target can be written as a switch with a quoted name: \l "chapter1" loses its first
      // three characters here and its quotes below.
      if (target.size() > 3 && target[0] == '\\' && target[1] == 'l' && static_cast<unsigned char>(target[2]) <= 32)
        target = target.substr(3, 255);
      target = qz::Unquote(target);
      WriteString("<a");
      // A target that would run script is left out: the text stays, the link goes.
      if (!IsScriptTarget(target)) WriteAttr("href", target);
      if (!textObj->Name.empty()) WriteAttr("title", qz::Unquote(textObj->Name));
      pw::AnsiString css;
      if (!noStyleParam_ && holderCSS(css)) WriteStyleAttr(css);
      return WriteByte('>');
    }
    case qz::qzobjBookmark: {
      WriteString("<a");
      WriteAttr("name", textObj->Name);
      if (!textObj->GetSource().empty()) WriteAttr("title", textObj->GetSource());
      WriteClassAttr(CSSName(textObj->StyleName));
      pw::AnsiString css;
      if (!noStyleParam_ && holderCSS(css)) WriteStyleAttr(css);
      return WriteByte('>');
    }
    case qz::qzobjSPANStyle: {
      WriteString("<span");
      WriteClassAttr(CSSName(textObj->StyleName));
      if (!textObj->Name.empty()) WriteAttr("title", textObj->Name);
      // The object's own style goes before the style text kept as its source.
      if (noStyleParam_ || textObj->OwnStyle == nullptr) {
        if (!textObj->GetSource().empty()) WriteStyleAttr(textObj->GetSource());
      } else {
        pw::AnsiString css;
        holderCSS(css);
        if (!css.empty()) {
          WriteStyleAttr(css);
          // Remembered just when the style was really written. CharAttrChanged then takes these
          // attributes out of the runs inside, and the closing object ends that.
          spanStyle_ = textObj->OwnStyle;
        }
      }
      return WriteByte('>');
    }
    default:
      return true;
  }
}

// Writes the objects that stand alone. A type without a form in HTML is passed over and counts as
// success, so the rest of the text is still written.
bool TQZHTMLWriter::WriteSingleObject(qz::TQZTextObj* object) {
  auto* textObj = static_cast<qz::doc::TQZTextObj*>(object);
  switch (textObj->ObjType) {
    case qz::qzobjHorizontalLine: return WriteString("<hr/>");
    case qz::doc::qzobjFootnote:
      return WriteStrInt("<footnote><sup>", textObj->CParam) && WriteString("</sup></footnote>");
    case qz::doc::qzobjTextObject: break;
    default: return true;
  }
  if (textObj->Name == "HTMLCODE") {
    // Markup kept in the document runs in whatever shows the page: raw only on request.
    if (rawHTMLCode_) return WriteString(textObj->GetSource());
    return WriteHTMLText(textObj->GetSource());
  }
  if (textObj->Name == "UNICODEC") {
    if (textObj->CParam == 2013 || textObj->CParam == 2014) return WriteByte('-');
    char text[24];
    // The number is written in hexadecimal with at least four digits: 8364 becomes "&#x20AC;". The
    // longest result, eight digits, takes 13 bytes with its end and fits the buffer.
    std::snprintf(text, sizeof text, "&#x%.4X;", static_cast<unsigned>(textObj->CParam));
    return WriteString(text);
  }
  WriteString("<textobj");
  WriteAttr("name", textObj->Name);
  if (!textObj->GetSource().empty()) WriteAttr("source", textObj->GetSource());
  // The parameter is written when positive; 0 and negative values are left out.
  if (textObj->IParam > 0) WriteStrInt(" iparam=", textObj->IParam);
  // An object without a text of its own is closed at once; otherwise the text goes between its
  // tags.
  if (textObj->Params().empty()) return WriteString("/>");
  WriteByte('>');
  qz::doc::TQZRTFDataBlock* block = CurrentBlock();
  // Inside a footnote, the symbol for its number becomes a link whose target is made from the name
  // of the block being written.
  if (block != nullptr && block->GetKind() == qz::doc::qzIsFootnote && qz::SameTextAscii(textObj->Name, "SYMBOL") &&
      qz::SameTextAscii(textObj->GetSource(), "FOOTNR")) {
    WriteString("<a href=\"#FNN_");
    WriteEscaped(block->Name);
    WriteString("\">");
    WriteHTMLText(textObj->Params());
    WriteString("</a>");
  } else {
    WriteHTMLText(textObj->Params());
  }
  return WriteString("</textobj>");
}

}  // namespace qz::fmt
