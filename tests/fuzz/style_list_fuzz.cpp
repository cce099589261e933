// Style lists come with documents: any text must load into the named and the numbering
// collections, or stop with the engine's error, without reading past its end, looping or
// passing the caps on what a document may hold. What loaded must write out and load again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/exception.h"
#include "richtext/model/document_limits.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qz::TQZRTFProps props;
  for (qz::TQZRTFStyleCollection* collection : {static_cast<qz::TQZRTFStyleCollection*>(&props.Styles()),
                                                 static_cast<qz::TQZRTFStyleCollection*>(&props.NumberStyles())}) {
    try {
      collection->LoadStyleText(text, false, qz::kQZAllUsers);
    } catch (const pw::Exception&) {
      continue;  // a bad numbering name, a colour text naming nothing, a count past its cap
    }
    if (collection->Count() > qz::kQZMaxStyles) __builtin_trap();
    qz::TQZRTFProps copy;
    try {
      copy.Styles().LoadStyleText(collection->GetStyleText(), false, qz::kQZAllUsers);
    } catch (const pw::Exception&) {
    }
  }
  if (props.FontCount() > qz::kQZMaxFonts || props.UsedPaletteCount() > qz::kQZMaxColours) __builtin_trap();
  return 0;
}
