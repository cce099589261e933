// A print page list as a document's print settings carry it, split into its items and each
// item read as a page or a range, as printing does. A finding is a crash, a sanitizer report,
// an empty item, or an exception other than the conversion error a bad item raises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/str_convert.h"
#include "richtext/editor/page_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  for (const std::string& item : qz::editor::QZSplitPageList(list)) {
    if (item.empty()) std::abort();
    const auto dash = item.find('-');
    std::int32_t a = 0, b = 0;
    if (dash == std::string::npos) {
      pw::TryStrToInt(item, a);
    } else {
      pw::TryStrToInt(item.substr(0, dash), a);
      pw::TryStrToInt(item.substr(dash + 1), b);
    }
  }
  return 0;
}
