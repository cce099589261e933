/*
 * Computes the text that fields and special objects show, along with the font a field asks for,
 * from values passed in and without touching a canvas. PageFieldText answers for page numbers and
 * counts and returns false for other names, which then go to FieldText for dates, form fields,
 * symbols and plain values. The font for a field comes separately from FieldFontOf, and a check
 * box needs both, since its text consists of character codes meant for a symbol font. The
 * remaining functions build the marks shown for codes, merge fields and templates.
 */
#include "richtext/paint/field_texts.h"

#include <cmath>
#include <string>

#include "platform/core/code_page.h"
#include "platform/core/date_time_format.h"
#include "platform/core/str_convert.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"
#include "richtext/paint/font_measure.h"
#include "richtext/model/word_commands.h"

namespace qz::paint {
namespace {

bool Contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != text.npos; }

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  // Equal lengths are required first, so the loop can index both texts by the same position.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ChangeCharCase(a[i], false) != ChangeCharCase(b[i], false)) return false;
  return true;
}

WideString Decimal(int number) { return pw::AnsiToWide(std::to_string(number)); }

// Counts the characters of the decimal text, so a minus sign counts too.
int Digits(int number) { return static_cast<int>(std::to_string(number).size()); }

// The numbered text of a page, empty for a number below 1.
WideString NumberOrEmpty(int number, const PageFieldContext& page, std::u16string_view source) {
  return number < 1 ? WideString() : GetPageNumberText(number, page.NumberingStyle, source);
}

// A word pattern turned into the picture of the date formatter: month M, minute m.
bool PictureOf(std::string_view pattern, std::string& picture) {
  // Becomes true once a date or time letter is seen. A pattern of literals alone returns false,
  // and DateFieldText then uses its default picture.
  bool token = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = pattern.find(c, i + 1);
      // An unclosed quote rejects the whole pattern; the part already written to picture is
      // overwritten by the caller.
      if (close == pattern.npos) return false;
      picture += '"';
      picture.append(pattern.substr(i + 1, close - i - 1));
      picture += '"';
      // The loop's own increment then steps past the closing quote.
      i = close;
    } else if (pattern.substr(i, 5) == "AM/PM" || pattern.substr(i, 5) == "am/pm") {
      // Tested before the single letters, or the M in it would be turned into a month. Adding 4
      // here plus the loop's increment skips all five characters.
      picture.append(pattern.substr(i, 5));
      i += 4;
    } else if (c == 'M') {
      // Month and minute are swapped over to the formatter's letters, so MM.yyyy becomes mm.yyyy
      // and hh.mm becomes hh.nn.
      picture += 'm';
      token = true;
    } else if (c == 'm') {
      picture += 'n';
      token = true;
    } else if (c == 'd' || c == 'y' || c == 's' || c == 'h' || c == 'H') {
      picture += static_cast<char>(c == 'H' ? 'h' : c);
      token = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == ':') {
      // Other letters, the slash and the colon are quoted so that the formatter prints them as
      // they are instead of reading them as picture codes.
      picture += '"';
      picture += c;
      picture += '"';
    } else {
      picture += c;
    }
  }
  return token;
}

}  // namespace

WideString GetPageNumberText(int number, int numberingStyle, std::u16string_view sourceText) {
  // Styles 2 and 3 fix the mode, and only style 0 looks for a format word in the field's source.
  // The search is case-sensitive, which is how ROMAN and roman give different modes. ArabicDash
  // returns directly, turning 7 into "- 7 -"; anything else keeps mode 1.
  int mode = 1;
  if (numberingStyle == 2)
    mode = 3;
  else if (numberingStyle == 3)
    mode = 2;
  else if (numberingStyle == 0) {
    if (Contains(sourceText, u"ROMAN"))
      mode = 2;
    else if (Contains(sourceText, u"roman"))
      mode = 3;
    else if (Contains(sourceText, u"ArabicDash"))
      return u"- " + Decimal(number) + u" -";
    else if (Contains(sourceText, u"alphabetic"))
      mode = 5;
    else if (Contains(sourceText, u"ALPHABETIC"))
      mode = 4;
  }
  return NumberText(number, mode);
}

WideString BlanksForDigits(int number) {
  static constexpr std::u16string_view kBlanks = u"         ";
  // Two blanks stand for each digit, so 12 gives four, up to the length of kBlanks.
  return WideString(kBlanks.substr(0, std::min<std::size_t>(kBlanks.size(), 2 * Digits(number))));
}

bool PageFieldText(std::string_view name, const PageFieldContext& page, std::u16string_view sourceText,
                   std::u16string_view textValue, WideString& text) {
  // The handler changes the local copy through its reference; without a handler the number comes
  // back unchanged.
  auto calc = [&](int number) {
    if (page.OnCalcPageNr) page.OnCalcPageNr(page.PageIndex, number);
    return number;
  };
  text.clear();
  if (name == "PAGE") {
    // The environment's number wins, then the stored number while measuring with a displayed
    // block, then the painted number, and last the zero-based index plus 1.
    int number = page.HasPaintPageNumber ? page.PaintPageNumber : page.PageIndex + 1;
    if (page.UseEnvironmentPageNumbers)
      number = page.EnvironmentPageNumber;
    else if (page.Measuring && page.HasDisplayedBlock)
      number = page.StoredPageNumber;
    text = NumberOrEmpty(calc(number), page, sourceText);
  } else if (name == "SECTIONPAGE") {
    text = NumberOrEmpty(calc(page.HasSectionPageNumber ? page.SectionPageNumber : page.PageIndex + 1), page,
                         sourceText);
  } else if (name == "NEXTPAGE") {
    // The index is zero-based, so the following page has the number index + 2. With three pages,
    // index 1 shows 3, while index 2 is the last page and gets blanks.
    int number = page.PageIndex + 2;
    bool last = page.PageIndex + 1 >= page.PageCount;
    if (page.UseEnvironmentPageNumbers) {
      last = page.EnvironmentPageNumber >= page.PageCount;
      number = last ? page.EnvironmentPageNumber : page.EnvironmentPageNumber + 1;
    }
    const int original = number;
    const int calculated = calc(number);
    // On the last page a number still appears if the handler changed it, for instance because the
    // numbering continues elsewhere.
    if (last && calculated == original)
      text = BlanksForDigits(page.PageIndex + 2);
    else
      text = NumberOrEmpty(calculated, page, sourceText);
  } else if (name == "PRIORPAGE") {
    // The zero-based index is already the number of the page before: index 3 is page 4, and its
    // prior page is 3. On the first page the handler is not asked.
    int number = page.PageIndex;
    bool first = page.PageIndex == 0;
    if (page.UseEnvironmentPageNumbers) {
      first = page.EnvironmentPageNumber <= 1;
      number = first ? page.EnvironmentPageNumber : page.EnvironmentPageNumber - 1;
    }
    if (first)
      text = page.BodyBlock ? WideString() : BlanksForDigits(page.StoredPageNumber);
    else
      text = NumberOrEmpty(calc(number), page, sourceText);
  } else if (name == "NUMPAGES") {
    if (!page.HasDisplayedBlock) {
      // Without a displayed block there is no count, so two digits hold the place.
      text = u"99";
      return true;
    }
    int count = page.PageCount;
    if (page.UseEnvironmentPageNumbers && page.CombinedPageCount > 0) count = page.CombinedPageCount;
    // While measuring, the page count may lag behind the page being laid out: with 3 pages counted
    // and stored number 5, the count becomes 5.
    if (page.Measuring && page.StoredPageNumber > count) count = page.StoredPageNumber;
    // With neither a count nor a stored number, the field's last value is better than a blank.
    if (page.PageCount < 1 && page.StoredPageNumber < 1 && !textValue.empty()) {
      text = textValue;
      return true;
    }
    text = count < 1 ? WideString(u" ") : GetPageNumberText(count, page.NumberingStyle, sourceText);
  } else if (name == "SECTIONPAGES") {
    text = page.SectionPageTotal < 1 ? WideString(u"  ")
                                     : GetPageNumberText(page.SectionPageTotal, page.NumberingStyle, sourceText);
  } else {
    return false;
  }
  return true;
}

WideString CheckBoxText(std::u16string_view value) {
  // The codes are for the symbol font that FieldFontOf sets for check boxes. Case does not matter,
  // an empty value counts as false, and an unknown word is shown as it stands.
  if (SameNoCase(value, u"true") || SameNoCase(value, u"yes")) return WideString(1, char16_t(253));
  if (value.empty() || SameNoCase(value, u"false") || SameNoCase(value, u"no")) return u"p";
  if (SameNoCase(value, u"on")) return WideString(1, char16_t(164));
  if (SameNoCase(value, u"off")) return WideString(1, char16_t(161));
  return WideString(value);
}

WideString DateFieldText(std::string_view instruction, bool time, pw::TDateTime now) {
  const TQZWordCommands commands(instruction);
  AnsiString pattern;
  // The switch may be written with no, one or two backslashes; the first spelling with a value
  // wins.
  for (std::string_view key : {"@", "\\@", "\\\\@"}) {
    pattern = commands.GetValue(key);
    if (!pattern.empty()) break;
  }
  std::string picture;
  if (pattern.empty() || !PictureOf(pattern, picture))
    picture = time ? pw::FormatSettings().LongTimeFormat : pw::FormatSettings().ShortDateFormat;
  return pw::AnsiToWide(pw::FormatDateTime(picture, now));
}

WideString FieldText(std::string_view name, std::string_view instruction, std::u16string_view textValue,
                     std::int32_t intParam, pw::TDateTime now) {
  if (name == "UNICODEC") return WideString(1, static_cast<char16_t>(intParam));
  if (name == "DATE" || name == "TIME") return DateFieldText(instruction, name == "TIME", now);
  // Without the hint marker find returns npos and substr keeps the whole value;
  // "Name@@HINT@@Enter" gives "Name".
  if (name == "FORMEDITFIELD") return WideString(textValue.substr(0, textValue.find(u"@@HINT@@")));
  if (name == "FORMCHECKBOX") return CheckBoxText(textValue);
  if (name == "SYMBOL") return TQZWordCommands(instruction).GetSymbolChar();
  return WideString(textValue);
}

FieldFont FieldFontOf(std::string_view name, std::string_view instruction, double fontScale, int resolution) {
  const TQZWordCommands commands(instruction);
  FieldFont font;
  font.Name = commands.GetValue("f");
  if (name == "FORMCHECKBOX") font.Name = "Wingdings";
  if (!font.Name.empty()) {
    // Substitution comes first, so the symbol test and its charset apply to the font really used.
    font.Name = SubstituteFontName(font.Name);
    if (TQZRTFProps::IsSymbolFontName(font.Name)) font.Charset = 2;
  }
  float size = 0;
  try {
    size = commands.GetFloat("s");
  } catch (const pw::EConvertError&) {
    size = 0;  // a size that is not a number is no size
  }
  // Points become a negative pixel height, the font convention for character height without
  // internal leading: 12 points at 96 dpi and scale 1 give -16. A size outside the range sets no
  // height, and the caller keeps the character's own.
  if (size > 0 && size < 10000) font.Height = -static_cast<std::int32_t>(std::lround(size * fontScale * resolution / 72));
  return font;
}

WideString CodeObjectText(std::u16string_view name, bool opening, bool closing) {
  const WideString n(name);
  // For the name b the three forms are "  [b[", "]b] " and " [b] ".
  if (opening) return u"  [" + n + u"[";
  if (closing) return u"]" + n + u"] ";
  return u" [" + n + u"] ";
}

WideString ShownMergeFieldName(std::u16string_view name, int longest) {
  // A limit of 0 or less means no limit. The ellipsis comes on top of it: "Customer" with limit 4
  // gives "Cust…".
  if (longest <= 0 || name.size() <= static_cast<std::size_t>(longest)) return WideString(name);
  return WideString(name.substr(0, static_cast<std::size_t>(longest))) + u'\u2026';
}

WideString ExpandTemplate(std::u16string_view templ, std::u16string_view name, std::u16string_view source,
                          std::u16string_view styleName, std::u16string_view textValue) {
  WideString text(templ);
  const std::pair<std::u16string_view, std::u16string_view> parts[] = {
      {u"%N", name}, {u"%S", source}, {u"%Y", styleName}, {u"%P", textValue}};
  // Markers are replaced in the order of the array, each at its first occurrence only; a template
  // without a marker is left as it is. "<%N>" with the name b becomes "<b>".
  for (const auto& [marker, value] : parts) {
    const std::size_t at = text.find(marker);
    if (at != text.npos) text.replace(at, marker.size(), value);
  }
  return text;
}

}  // namespace qz::paint
