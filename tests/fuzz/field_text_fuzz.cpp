// Field instructions and their date patterns come with documents: any instruction must give a
// text without reading outside it, and a pattern never acts as a format string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/code_page.h"
#include "platform/core/date_time.h"
#include "richtext/paint/field_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view instruction(reinterpret_cast<const char*>(data), size);
  const pw::TDateTime when = pw::EncodeDate(2024, 3, 7) + pw::EncodeTime(14, 5, 9, 0);
  qz::paint::DateFieldText(instruction, false, when);
  qz::paint::DateFieldText(instruction, true, when);
  const std::u16string wide = pw::AnsiToWide(instruction);
  qz::paint::GetPageNumberText(static_cast<int>(size) + 1, 0, wide);
  if (qz::paint::CheckBoxText(wide).empty()) __builtin_trap();
  // One-character values for two-character markers: the text never grows.
  if (qz::paint::ExpandTemplate(wide, u"N", u"S", u"Y", u"P").size() > wide.size()) __builtin_trap();
  return 0;
}
