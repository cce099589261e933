// The character attribute text ("cF:'Arial';cS:1100;..." or its long and numeric forms), read
// into a stored attribute record under either name form, then written in every form. A
// finding is a crash, a sanitizer report, or any exception: the reader skips what it cannot
// read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "richtext/model/attr_interfaces.h"
#include "richtext/model/property_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool short_names : {false, true}) {
    qz::TQZRTFProps props;
    qz::TQZStoredCharAttrInterface attrs{&props};
    attrs.SetAttrString(text, false, short_names);
    pw::AnsiString written;
    attrs.GetAttrString(false, short_names, written);
    attrs.GetAttrString(true, short_names, written);
  }
  return 0;
}
