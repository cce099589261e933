// Cutting declarations into atoms, classifying atoms and converting them.
#include "richtext/formats/css_parser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>

#include "platform/core/color_names.h"
#include "platform/core/colors.h"
#include "richtext/model/css.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

namespace {

// Shared by the whole process: every pixel length in any parser is converted with this value.
// SetQZCSSResolution stores only positive numbers, so the division in AsTwipsFor never sees zero.
std::atomic<int> g_resolution{96};

// Counts every control character as blank, not only space, tab and line ends. Without the cast a
// byte above 127 would be negative where char is signed, and would pass for a blank.
bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= 32; }

struct NamedColor {
  std::string_view Name;
  std::uint32_t Colour;  // red in the lowest byte
};

constexpr NamedColor kNamedColors[] = {
    {"aqua", 0xFFFF00},  {"navy", 0x800000},  {"black", 0x000000},   {"blue", 0xFF0000},
    {"olive", 0x008080}, {"purple", 0x800080}, {"fuchsia", 0xFF00FF}, {"red", 0x0000FF},
    {"gray", 0x808080},  {"silver", 0xC0C0C0}, {"green", 0x008000},   {"teal", 0x808000},
    {"lime", 0x00FF00},  {"white", 0xFFFFFF},  {"maroon", 0x000080},  {"yellow", 0x00FFFF},
    {"magenta", 0xFF00FF},
};

// A double as a 32-bit integer: halves to even, clamped at the ends of the range.
std::int32_t ClampRound(double value) {
  // NaN fails both range tests below and would reach the cast, where its conversion to an integer
  // is undefined.
  if (std::isnan(value)) return 0;
  // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(value);
  // Both range tests must come before the cast, since converting a double outside the 32-bit range
  // is undefined. They also catch the infinities.
  if (rounded >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (rounded <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

// The number as the general floating format writes it: at most 15 significant digits, no
// trailing zeros, "." as the separator whatever the locale.
AnsiString FloatText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the hexadecimal pair at the 1-based position; 0 unless a character follows it.
int HexByte(std::string_view text, std::size_t position) {
  // The position is 1-based, so text[position] is already the second digit of the pair. This test
  // keeps both reads inside the text.
  if (position == 0 || position >= text.size()) return 0;
  const int high = HexDigitValue(text[position - 1]);
  if (high < 0) return 0;
  const int low = HexDigitValue(text[position]);
  // A bad second digit leaves the first as the whole value: "4G" gives 4, while "4F" gives 4 * 16
  // + 15 = 79.
  return low < 0 ? high : high * 16 + low;
}

// The leading section quoted with the quote character, a doubled quote standing for one; empty
// when the text does not start with the quote.
AnsiString Unquote(std::string_view text, char quote) {
  AnsiString result;
  if (text.empty() || text.front() != quote) return result;
  for (std::size_t i = 1; i < text.size(); ++i) {
    // A lone quote ends the section and whatever follows it is dropped: "a""b"c gives a"b. Without
    // a closing quote the section runs to the end of the text.
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        result += quote;
        ++i;
        continue;
      }
      break;
    }
    result += text[i];
  }
  return result;
}

// Unlike Unquote, text that does not start with the quote comes back unchanged, so calls for
// different quote characters can be chained.
AnsiString UnquoteOrKeep(std::string_view text, char quote) {
  if (text.empty() || text.front() != quote) return AnsiString(text);
  return Unquote(text, quote);
}

// The data pointer must be the TQZCSSParser that ParseStyleSheet passes along as "this"; the cast
// cannot check it.
void CSSRuleCallback(void* data, const AnsiString& selector, const AnsiString& body, bool isComment) {
  static_cast<TQZCSSParser*>(data)->AddRule(selector, body, isComment);
}

}  // namespace

// Relaxed order is enough because the number stands alone and no other data is published with it.
int QZCSSResolution() { return g_resolution.load(std::memory_order_relaxed); }
void SetQZCSSResolution(int pixelsPerInch) {
  g_resolution.store(pixelsPerInch > 0 ? pixelsPerInch : 96, std::memory_order_relaxed);
}

// The position of a name is its PropertyIndex, so inserting or moving a name renumbers the
// properties after it. Names must be in lower case, because SetName lowers its text before the
// lookup. With too few names the array still compiles, and its tail is filled with empty ones.
const std::string_view QZCSSPropertyNames[kQZCSSPropertyCount + 1] = {
    "XXnameXX", "direction", "font", "font-family", "font-size", "font-style", "font-variant",
    "font-weight", "ime-mode", "layout-grid", "layout-grid-char", "layout-grid-line",
    "layout-grid-mode", "layout-grid-type", "letter-spacing", "line-break", "line-height",
    "min-height", "ruby-align", "ruby-overhang", "ruby-position", "text-align", "text-autospace",
    "text-decoration", "text-indent", "text-justify", "text-kashida-space", "text-overflow",
    "text-transform", "text-underline-position", "unicode-bidi", "vertical-align", "white-space",
    "word-break", "word-spacing", "word-wrap", "writing-mode", "background-attachment",
    "background-color", "background-image", "background-position", "background-position-x",
    "background-position-y", "background-repeat", "color", "border", "border-bottom",
    "border-bottom-color", "border-bottom-style", "border-bottom-width", "border-collapse",
    "border-color", "border-left", "border-left-color", "border-left-style", "border-left-width",
    "border-right", "border-right-color", "border-right-style", "border-right-width",
    "border-style", "border-top", "border-top-color", "border-top-style", "border-top-width",
    "border-width", "clear", "float", "layout-flow", "margin", "margin-bottom", "margin-left",
    "margin-right", "margin-top", "padding", "padding-bottom", "padding-left", "padding-right",
    "padding-top", "scrollbar-3dlight-color", "scrollbar-arrow-color", "scrollbar-base-color",
    "scrollbar-darkshadow-color", "scrollbar-face-color", "scrollbar-highlight-color",
    "scrollbar-shadow-color", "table-layout", "zoom", "list-style", "list-style-image",
    "list-style-position", "list-style-type", "clip", "height", "left", "overflow", "overflow-x",
    "overflow-y", "position", "right", "top", "visibility", "width", "z-index",
    "page-break-after", "page-break-before", "tabstop", "tabstop-left", "tabstop-right",
    "tabstop-center", "tabstop-decimal", "page-rotate", "mso-style-next", "mso-style-parent",
};

// On a miss the colour argument is left untouched, so callers have to look at the result first.
bool QZCSSNamedColor(std::string_view name, std::uint32_t& colour) {
  for (const NamedColor& named : kNamedColors)
    if (qz::SameTextAscii(name, named.Name)) {
      colour = named.Colour;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- atoms

void TQZCSSParserAtom::Clear() {
  Kind = cssvNone;
  Number = 0;
  Text.clear();
}

// The kind is decided by the first character that is not blank, in a fixed order: quote, url(,
// rgb(, letter or "#", and anything else is read as a number. The url( and rgb( tests must precede
// the letter test, which would take both as plain words.
void TQZCSSParserAtom::Parse(std::string_view text) {
  Clear();
  if (text.empty()) return;
  // Skipping stops at the last character at the latest, so text[i] exists even when the text is
  // all blanks.
  std::size_t i = 0;
  while (i + 1 < text.size() && IsBlankChar(text[i])) ++i;
  const char c = text[i];
  if (c == '"' || c == '\'') {
    Kind = cssvString;
    Text = Unquote(text, c);
    // When unquoting yields nothing, as with a pair of quotes around no text, the raw text is kept
    // with its quotes.
    if (Text.empty()) Text = AnsiString(text);
    return;
  }
  // Only the tests use the lowered copy; values are cut from the original, so the path in a URL
  // keeps its case. Lowering ASCII letters does not move any character, so positions hold for
  // both.
  const AnsiString lower = qz::LowerCaseAscii(text);
  if (lower.compare(i, 4, "url(") == 0) {
    Kind = cssvURL;
    const std::size_t start = i + 4;
    // The address ends at the first closing parenthesis, or at the end of the text if there is
    // none.
    const std::size_t close = text.find(')', start);
    const std::string_view inner =
        text.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start);
    // Single quotes are taken off first, then double ones; url("a.png") and url(a.png) both give
    // a.png.
    Text = UnquoteOrKeep(UnquoteOrKeep(inner, '\''), '"');
    return;
  }
  // The three numbers are rewritten as a "#" colour, which AsColor then reads like any other:
  // rgb(255, 0, 128) becomes #FF0080.
  if (lower.compare(i, 4, "rgb(") == 0) {
    Kind = cssvIdent;
    Text = "#";
    std::size_t p = i + 4;
    const std::size_t stop = text.size() - 1;  // reading stops before the last character
    for (int n = 0; n < 3; ++n) {
      if (n > 0)
        while (p < stop && (text[p] == ',' || IsBlankChar(text[p]))) ++p;
      std::uint32_t value = 0;
      while (p < stop && text[p] >= '0' && text[p] <= '9') {
        // Further digits are still consumed but no longer added once the value reaches 0x1000000.
        // It therefore cannot overflow 32 bits and has at most seven hexadecimal digits, which fit
        // the buffer.
        if (value < 0x1000000) value = value * 10 + static_cast<std::uint32_t>(text[p] - '0');
        ++p;
      }
      char hex[16];
      // Padding to two digits keeps the components in place: 0 must become "00" for the
      // seven-character form to be recognised.
      std::snprintf(hex, sizeof hex, "%.2X", static_cast<unsigned>(value));
      Text += hex;
    }
    return;
  }
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '#') {
    Kind = cssvIdent;
    Text = AnsiString(text);
    return;
  }
  // Sign, digits and separator are read by hand in one pass. For "-1.25pt" the value goes 1, 1.2,
  // 1.25 while scale goes 1, 0.1, 0.01; the scan stops at "p" with Number at -1.25, and the unit
  // gives cssvPt.
  bool negative = false, fraction = false;
  double value = 0, scale = 1;
  std::size_t p = i;
  for (; p < text.size(); ++p) {
    const char d = text[p];
    if (d == '-') {
      negative = !negative;
    } else if (d == '.' || d == ',') {
      fraction = true;
    } else if (d >= '0' && d <= '9') {
      if (fraction) {
        scale /= 10;
        value += (d - '0') * scale;
      } else {
        value = value * 10 + (d - '0');
      }
    } else {
      break;
    }
  }
  Number = negative ? -value : value;
  if (p < text.size() && text[p] == '%') {
    Kind = cssvPercent;
  } else if (text.size() - p >= 2) {
    // Just the two characters after the number are compared. A unit not listed here, such as "em",
    // leaves Kind at cssvNone although Number is set; AsTwipsFor then gives 0 and GetLength its
    // default.
    const std::string_view unit = text.substr(p, 2);
    if (unit == "in")
      Kind = cssvIn;
    else if (unit == "pt")
      Kind = cssvPt;
    else if (unit == "px")
      Kind = cssvPx;
    else if (unit == "mm")
      Kind = cssvMm;
    else if (unit == "cm")
      Kind = cssvCm;
  } else {
    // The separator decides, not the value: "12" is cssvInteger, while "12.0" is cssvNumber.
    Kind = fraction ? cssvNumber : cssvInteger;
  }
}

std::int32_t TQZCSSParserAtom::AsTwipsFor(bool pointsForPlainNumbers) const {
  // A twip is 1/20 of a point, or 1/1440 of an inch. At 96 pixels per inch 10px gives 10 * 1440 /
  // 96 = 150, and 25.4mm gives 1440.
  double twips = 0;
  switch (Kind) {
    case cssvPt: twips = Number * 20; break;
    case cssvPx: twips = Number * 1440 / QZCSSResolution(); break;
    case cssvIn: twips = Number * 1440; break;
    case cssvMm: twips = Number * 1440 / 25.4; break;
    case cssvCm: twips = Number * 1440 / 2.54; break;
    case cssvInteger:
    // The flag changes plain numbers only: 12 gives 240 twips as points and 17280 as inches.
    case cssvNumber: twips = Number * (pointsForPlainNumbers ? 20 : 1440); break;
    default: return 0;
  }
  return ClampRound(twips);
}

std::int32_t TQZCSSParserAtom::AsInteger() const {
  switch (Kind) {
    case cssvPt:
    case cssvPx:
    case cssvIn:
    case cssvInteger:
    case cssvNumber:
      // The number is returned in its own unit without conversion, so 12pt and 12px both give 12.
      // Millimetres, centimetres and percentages raise, although they carry a number.
      return ClampRound(Number);
    default:
      throw EQZCSSValueError("Wrong value type " + std::to_string(static_cast<int>(Kind)));
  }
}

std::uint32_t TQZCSSParserAtom::AsColor() const {
  // A plain number is the colour value itself, with red in the lowest byte, so 255 is pure red.
  if (Kind == cssvNumber || Kind == cssvInteger) return static_cast<std::uint32_t>(ClampRound(Number));
  if (!IsWord()) return kQZCSSNoColor;
  // The prefix is matched in lower case only. None of the names in kNamedColors starts with "cl",
  // so this branch hides none of them.
  if (Text.size() > 2 && Text.compare(0, 2, "cl") == 0) {
    // Only the identifiers the colour table knows: any other "cl" text is no colour.
    pw::TColor colour = 0;
    if (!pw::IdentToColor(Text, colour)) return kQZCSSNoColor;
    pw::TColor rgb = 0;
    return pw::TryColorToRGB(colour, rgb) ? rgb : kQZCSSNoColor;
  }
  // Hexadecimal forms first: no colour name starts with their sign, and style texts use them most.
  const bool hex = !Text.empty() && (Text[0] == '#' || Text[0] == '$');
  std::uint32_t named = 0;
  if (!hex && QZCSSNamedColor(qz::TrimBlanks(Text), named)) return named;
  // Red comes first here: #FF8000 gives red 255, green 128 and blue 0. HexByte reads a pair that
  // starts with no hexadecimal digit as 0, so bad digits do not reject the colour.
  if (Text.size() == 7 && Text[0] == '#')
    return pw::RGB(HexByte(Text, 2), HexByte(Text, 4), HexByte(Text, 6));
  // In the nine-character form red comes last and the first pair is ignored: $000080FF gives red
  // 255, green 128 and blue 0.
  if (Text.size() == 9 && (Text[0] == '#' || Text[0] == '$'))
    return pw::RGB(HexByte(Text, 8), HexByte(Text, 6), HexByte(Text, 4));
  return kQZCSSNoColor;
}

AnsiString TQZCSSParserAtom::AsPlainText() const {
  switch (Kind) {
    case cssvPt:
    case cssvPx:
    case cssvIn:
    case cssvMm:
    // Lengths lose their unit here and come out as twips, so 12pt is written as 240; AsCSSText
    // keeps the number and unit instead.
    case cssvCm: return std::to_string(AsTwips());
    case cssvPercent: return FloatText(Number) + "%";
    case cssvInteger: return std::to_string(ClampRound(Number));
    case cssvNumber: return FloatText(Number);
    case cssvIdent:
    case cssvString: return Text;
    case cssvURL: return "url(" + Text + ")";
    default: return "";
  }
}

AnsiString TQZCSSParserAtom::AsCSSText() const {
  // Indexed directly by Kind, so the order must follow the values of cssvPt to cssvCm in
  // TQZCSSValueKind.
  static constexpr const char* kUnits[] = {"", "pt", "px", "in", "mm", "cm"};
  switch (Kind) {
    case cssvPt:
    case cssvPx:
    case cssvIn:
    case cssvMm:
    case cssvCm: return FloatText(Number) + kUnits[Kind];
    case cssvPercent: return std::to_string(ClampRound(Number)) + "%";
    case cssvInteger: return std::to_string(ClampRound(Number));
    case cssvNumber: return FloatText(Number);
    case cssvIdent: return Text;
    case cssvString: {
      AnsiString quoted = "\"";
      for (const char ch : Text) {
        // Inner quotes are doubled, the form that Unquote turns back into one: a"b is written as
        // "a""b".
        if (ch == '"') quoted += '"';
        quoted += ch;
      }
      return quoted + "\"";
    }
    case cssvURL: return "url(" + Text + ")";
    default: return "";
  }
}

// ---------------------------------------------------------------- declarations

void TQZCSSParserStyleElement::SetName(std::string_view name) {
  // Built once, on the first call. The keys are views into QZCSSPropertyNames and stay valid
  // because that table lives as long as the program. Counting from 1 keeps the placeholder out, so
  // 0 can stand for a custom name.
  static const std::unordered_map<std::string_view, int> indexes = [] {
    std::unordered_map<std::string_view, int> made;
    for (int index = 1; index <= kQZCSSPropertyCount; ++index) made.emplace(QZCSSPropertyNames[index], index);
    return made;
  }();
  AnsiString key(name);
  // The name is looked up as given, and then with its first dot turned into a hyphen, so
  // "font.size" is found as font-size.
  for (int pass = 0; pass < 2; ++pass) {
    if (const auto found = indexes.find(qz::LowerCaseAscii(key)); found != indexes.end()) {
      PropertyIndex = found->second;
      CustomName.clear();
      return;
    }
    const std::size_t dot = key.find('.');
    if (dot == AnsiString::npos) break;
    key[dot] = '-';
  }
  PropertyIndex = 0;
  // A custom name keeps the case it was written in, but not the dots replaced above.
  CustomName = key;
}

AnsiString TQZCSSParserStyleElement::GetName() const {
  // A known property comes back in the spelling of the table, whatever case the style text used.
  return PropertyIndex > 0 ? AnsiString(QZCSSPropertyNames[PropertyIndex]) : CustomName;
}

void TQZCSSParserStyleElement::AddAtom(std::string_view text) {
  // The atom is added before it is parsed and stays even when its kind is cssvNone, so that
  // indexes follow the order of the values in the text.
  atoms_.emplace_back();
  atoms_.back().Parse(text);
}

void TQZCSSParserStyleElement::Parse(std::string_view text) {
  if (IsComment()) {
    CommentText = AnsiString(text);
    return;
  }
  const std::size_t colon = text.find(':');
  // Without a colon the element stays unnamed and has no atoms. ParseDeclarations has already
  // added it to its list, so code that walks the declarations has to cope with such an entry.
  if (colon == std::string_view::npos) return;
  SetName(text.substr(0, colon));
  std::size_t start = colon + 1;
  while (start < text.size() && (text[start] == ':' || IsBlankChar(text[start]))) ++start;
  const std::string_view value = text.substr(start);
  if (value.empty()) return;
  // A value without blanks or commas is a single atom, and the cutting below is not needed.
  if (value.find(',') == std::string_view::npos &&
      std::find_if(value.begin(), value.end(), IsBlankChar) == value.end()) {
    AddAtom(value);
    return;
  }
  const bool parentheses = value.find('(') != std::string_view::npos && value.find(')') != std::string_view::npos;
  std::size_t s = 0;
  while (s < value.size()) {
    std::size_t end = s;
    const char first = value[s];
    if (first == '"' || first == '\'') {
      // Blanks and commas between quotes do not cut: "Times New Roman", serif gives two atoms. An
      // unclosed quote takes the rest of the value.
      const std::size_t close = value.find(first, s + 1);
      end = close == std::string_view::npos ? value.size() : close + 1;
    } else {
      while (end < value.size() && !IsBlankChar(value[end]) && value[end] != ',') ++end;
    }
    // An rgb() or url() with blanks or commas inside stays whole: the rest is one atom.
    if (value.size() - s > 4 && parentheses) {
      AddAtom(qz::TrimBlanks(value.substr(s)));
      return;
    }
    // With a separator at s, as in a value that starts with a comma, end equals s and no atom is
    // made; the next line still moves on by at least one character, so the loop ends.
    if (end > s) AddAtom(qz::TrimBlanks(value.substr(s, end - s)));
    s = std::max(end, s + 1);
    while (s < value.size() && (IsBlankChar(value[s]) || value[s] == ',')) ++s;
  }
}

const TQZCSSParserAtom* TQZCSSParserStyleElement::GetAtom(int index) const {
  if (index < 0 || index >= AtomCount()) return nullptr;
  // The pointer goes into the vector and is invalid once another atom is added.
  return &atoms_[static_cast<std::size_t>(index)];
}

AnsiString TQZCSSParserStyleElement::GetFirstText(std::string_view def) const {
  const TQZCSSParserAtom* atom = GetAtom(0);
  // A first atom that is a number, length or URL also gives the default; just words and quoted
  // text count.
  return atom != nullptr && atom->IsWord() ? atom->Text : AnsiString(def);
}

std::int32_t TQZCSSParserStyleElement::GetLength(int index, std::int32_t def,
                                                  bool pointsForPlainNumbers) const {
  const TQZCSSParserAtom* atom = GetAtom(index);
  if (atom == nullptr) return def;
  // The kind is checked here because AsTwipsFor gives 0 for a percentage or a word, which a caller
  // could not tell from a real zero length.
  if (atom->IsLength() || atom->Kind == cssvInteger || atom->Kind == cssvNumber)
    return atom->AsTwipsFor(pointsForPlainNumbers);
  return def;
}

std::uint32_t TQZCSSParserStyleElement::GetColor(std::uint32_t def) const {
  if (atoms_.empty()) return def;
  const std::uint32_t colour = atoms_.front().AsColor();
  return colour != kQZCSSNoColor ? colour : def;
}

bool TQZCSSParserStyleElement::IsValue(std::string_view text) const {
  const TQZCSSParserAtom* atom = GetAtom(0);
  return atom != nullptr && atom->IsWord() && qz::SameTextAscii(atom->Text, text);
}

bool TQZCSSParserStyleElement::HasValue(std::string_view text) const {
  for (const TQZCSSParserAtom& atom : atoms_)
    if (atom.IsWord() && qz::SameTextAscii(atom.Text, text)) return true;
  return false;
}

AnsiString TQZCSSParserStyleElement::AsText() const {
  if (IsComment()) return "/* " + CommentText + " */";
  AnsiString text = GetName();
  if (!text.empty()) text += ':';
  // Every atom is followed by a blank, the last one too: "color:red ". AsValueText puts commas
  // between the atoms instead and leaves no trailing separator.
  for (const TQZCSSParserAtom& atom : atoms_) text += atom.AsCSSText() + " ";
  return text;
}

AnsiString TQZCSSParserStyleElement::AsValueText(bool withName) const {
  if (IsComment()) return "/* " + CommentText + " */";
  AnsiString text;
  if (withName && !GetName().empty()) text = GetName() + ":";
  for (std::size_t i = 0; i < atoms_.size(); ++i) {
    if (i > 0) text += ',';
    text += atoms_[i].AsCSSText();
  }
  return text;
}

// ---------------------------------------------------------------- rules

const TQZCSSParserStyleElement* TQZCSSParserStyle::GetDeclaration(int index) const {
  if (index < 0 || index >= DeclarationCount()) return nullptr;
  // The pointer is valid only until the declarations are parsed again or cleared.
  return &declarations_[static_cast<std::size_t>(index)];
}

void TQZCSSParserStyle::ParseDeclarations(std::string_view text) {
  declarations_.clear();
  // Matching quotes around the whole text are peeled off layer by layer. The size test keeps a
  // single quote character from counting as both ends.
  while (text.size() >= 2 && ((text.front() == '\'' && text.back() == '\'') ||
                              (text.front() == '"' && text.back() == '"'))) {
    text.remove_prefix(1);
    text.remove_suffix(1);
  }
  const std::size_t n = text.size();
  std::size_t p = 0;
  AnsiString collected;
  for (;;) {
    while (p < n && IsBlankChar(text[p])) ++p;
    // One character left over cannot be a declaration, and stopping here lets the next test read
    // text[p + 1].
    if (p + 1 >= n) break;
    // A comment standing before a declaration becomes an element of its own, whereas one inside a
    // declaration is dropped by the scan below. Unclosed comments run to the end of the text.
    if (text[p] == '/' && (text[p + 1] == '*' || text[p + 1] == '/')) {
      std::size_t end;
      if (text[p + 1] == '*') {
        const std::size_t close = text.find("*/", p + 2);
        end = close == std::string_view::npos ? n : close + 2;
      } else {
        const std::size_t lf = text.find('\n', p + 2);
        end = lf == std::string_view::npos ? n : lf;
      }
      declarations_.emplace_back(TQZCSSParserStyleElement::kComment);
      declarations_.back().Parse(text.substr(p, end - p));
      p = end;
      continue;
    }
    enum { kPlain, kSingle, kDouble, kLine, kBlock } state = kPlain;
    collected.clear();
    for (; p < n; ++p) {
      const char c = text[p];
      if (state == kLine) {
        if (c == '\n') state = kPlain;
        continue;
      }
      if (state == kBlock) {
        if (c == '*' && p + 1 < n && text[p + 1] == '/') {
          state = kPlain;
          ++p;
        }
        continue;
      }
      if (c == ';') {
        ++p;
        break;
      }
      if (state == kPlain) {
        if (c == '/' && p + 1 < n && (text[p + 1] == '/' || text[p + 1] == '*')) {
          state = text[p + 1] == '/' ? kLine : kBlock;
          ++p;
          continue;
        }
        // A closing brace ends the declaration like a semicolon, but only outside quotes; scanning
        // goes on after it.
        if (c == '}') {
          ++p;
          break;
        }
        if (c == '\'') state = kSingle;
        if (c == '"') state = kDouble;
      } else if ((state == kSingle && c == '\'') || (state == kDouble && c == '"') || c == '\n') {
        // A line end closes an open quote as well, so a stray quote affects no more than its own
        // line. The other quote character is ordinary text in between.
        state = kPlain;
      }
      collected += c;
    }
    // Empty stretches, as between two semicolons, add no element. Parse copies what it keeps, so
    // collected can be reused for the next declaration.
    if (!collected.empty()) {
      declarations_.emplace_back();
      declarations_.back().Parse(collected);
    }
  }
  // Runs after every parse, even of empty text, once the list is complete.
  AfterParse();
}

// ---------------------------------------------------------------- the parser

void TQZCSSParser::ParseStyleSheet(std::string_view text) {
  // Rules of an earlier sheet are dropped here, and pointers taken from GetRule become invalid
  // with them.
  Clear();
  qz::QZCSS::ParseStyleSheet(text, nullptr, &CSSRuleCallback, this);
}

// Appends without looking for an equal selector, so repeated selectors stay separate rules in the
// order they arrive.
void TQZCSSParser::AddRule(const AnsiString& selector, const AnsiString& body, bool isComment) {
  std::unique_ptr<TQZCSSParserStyle> rule;
  if (ruleClass_ == RuleClass::QZ)
    rule = std::make_unique<TQZCSSParserStyleQZ>(reader_);
  else
    rule = std::make_unique<TQZCSSParserStyle>(reader_);
  // A comment rule keeps its body as text and gets neither selector nor declarations, so code that
  // walks the rules should test IsCommentRule.
  if (isComment) {
    rule->IsCommentRule = true;
    rule->CommentText = body;
  } else {
    // Only blanks at the end of the selector are cut; those in front stay.
    std::size_t end = selector.size();
    while (end > 0 && IsBlankChar(selector[end - 1])) --end;
    rule->Selector = selector.substr(0, end);
    rule->ParseDeclarations(body);
  }
  // The parser owns the rules through pointers, so an address from GetRule survives the growth of
  // the list and ends with Clear, the next ParseStyleSheet or the parser itself.
  rules_.push_back(std::move(rule));
}

TQZCSSParserStyle* TQZCSSParser::GetRule(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return rules_[static_cast<std::size_t>(index)].get();
}

}  // namespace qz::fmt
