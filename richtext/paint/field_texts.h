// The texts that field objects show: page numbers and counts in their numbering forms, dates
// and times by the field's own pattern, form check boxes and the templates of merge fields,
// hyperlinks, bookmarks and SPAN objects.
#ifndef RICHTEXT_PAINT_FIELD_TEXTS_H
#define RICHTEXT_PAINT_FIELD_TEXTS_H

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/core/ansi_string.h"
#include "platform/core/date_time.h"

namespace qz::paint {

using pw::AnsiString;
using pw::WideString;

// A page number in the page set-up's numbering style (1 decimal, 2 lower-case Roman, 3
// upper-case Roman, other non-zero values decimal); with style 0 the field's source text
// chooses ("ROMAN", "roman", "ArabicDash", "alphabetic", "ALPHABETIC", tested in that order).
WideString GetPageNumberText(int number, int numberingStyle, std::u16string_view sourceText);

// Where a page field is shown and what is known of the pages.
struct PageFieldContext {
  int PageIndex = 0;              // 0-based page being painted or measured
  bool HasPaintPageNumber = false;  // the page painter's number wins over the index
  int PaintPageNumber = 0;
  bool HasSectionPageNumber = false;
  int SectionPageNumber = 0;
  bool Measuring = false;         // no canvas
  bool HasDisplayedBlock = true;
  bool BodyBlock = true;
  int PageCount = 0;              // pages of the displayed block
  int StoredPageNumber = 0;       // the number the displayed block keeps for measuring
  bool UseEnvironmentPageNumbers = false;  // printing with the environment's numbers
  int EnvironmentPageNumber = 0;
  int CombinedPageCount = 0;
  int SectionPageTotal = 0;       // body pages of the field's section
  int NumberingStyle = 0;
  // May change a page number before it is formatted (object page index, measuring number).
  std::function<void(int pageIndex, int& number)> OnCalcPageNr;
};

// The text of a page field ("PAGE", "SECTIONPAGE", "NEXTPAGE", "PRIORPAGE", "NUMPAGES",
// "SECTIONPAGES"); false for other names. `textValue` is the text the field showed last.
bool PageFieldText(std::string_view name, const PageFieldContext& page, std::u16string_view sourceText,
                   std::u16string_view textValue, WideString& text);

// Blanks standing in for a number that is not there: two for each digit of `number`.
WideString BlanksForDigits(int number);

// The check box character of a "FORMCHECKBOX" field, shown in "Wingdings".
WideString CheckBoxText(std::u16string_view value);

// A "DATE" or "TIME" field: the instruction's "\@" pattern (day d, month M, year y, hours H
// and h, minutes m, seconds s, AM/PM, quoted text); the short date or long time format when
// the instruction has none or the pattern cannot be applied.
WideString DateFieldText(std::string_view instruction, bool time, pw::TDateTime now);

// The text of a field that does not depend on pages ("UNICODEC", "CALC", "PAINT_CALC", "DATE",
// "TIME", "FORMEDITFIELD", "FORMCHECKBOX", "SYMBOL", and any other name, which shows its
// text value). `intParam` is the object's integer parameter.
WideString FieldText(std::string_view name, std::string_view instruction, std::u16string_view textValue,
                     std::int32_t intParam, pw::TDateTime now);

// The font a field is shown in: the instruction's "f" switch, or "Wingdings" for a check box
// (none otherwise); the symbol character set for symbol fonts; a pixel height from the "s"
// switch (points) when it gives a size above 0, else 0.
struct FieldFont {
  AnsiString Name;
  std::int32_t Charset = 1;
  std::int32_t Height = 0;
};
FieldFont FieldFontOf(std::string_view name, std::string_view instruction, double fontScale, int resolution);

// The text a code object shows while codes are shown as tags.
WideString CodeObjectText(std::u16string_view name, bool opening, bool closing);

// A merge field's name as shown in place of the field: cut to `longest` characters (when above
// 0) with a horizontal ellipsis after it.
WideString ShownMergeFieldName(std::u16string_view name, int longest);

// A special-text template with its first "%N", "%S", "%Y" and "%P" each replaced once.
WideString ExpandTemplate(std::u16string_view templ, std::u16string_view name, std::u16string_view source,
                          std::u16string_view styleName, std::u16string_view textValue);

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_FIELD_TEXTS_H
