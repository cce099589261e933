// The style text of the rich-text engine ("key:value;..." with names, colours, fonts, tabs and
// the collection-only keys), read into a style with either name form first, then written
// again. A finding is a crash, a sanitizer report, or an exception other than the conversion
// error the reader documents for a "cl" colour text that names nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/str_convert.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_style.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool short_names_first : {false, true}) {
    qz::TQZRTFProps props;
    qz::TQZTextStyle style{&props};
    try {
      qz::SetStyleString(style, text, false, short_names_first);
    } catch (const pw::EConvertError&) {
    }
    pw::AnsiString written;
    qz::GetStyleString(style, written, true, short_names_first, true);
  }
  return 0;
}
