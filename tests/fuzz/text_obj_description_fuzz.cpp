// Text-object descriptions come with documents, undo data and the clipboard: any text must be
// read without reading past what it was given, and what an object writes must read back into an
// object that writes the same text again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/exception.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace {

// One document whose first paragraph hosts the objects, so that "Style" items are read too.
qz::TParagraph* HostParagraph() {
  static qz::TQZRTFProps props;
  static qz::doc::TQZRTFDataCollection document;
  static qz::TParagraph* par = [] {
    document.SetRTFProps(&props);
    auto* block = document.GetOrAddBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    auto* first = new qz::TParagraph(block);
    block->FirstPar = first;
    return first;
  }();
  return par;
}

// Reads the text into a new object bound to the host paragraph (not attached to it).
pw::AnsiString ReadAndWrite(std::string_view text) {
  qz::doc::TQZTextObj object;
  object.OwnerPar = HostParagraph();
  object.SetDescription(text);
  return object.GetDescription(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const pw::AnsiString first = ReadAndWrite(text);
    const pw::AnsiString second = ReadAndWrite(first);
    if (ReadAndWrite(second) != second) __builtin_trap();
  } catch (const pw::Exception&) {
    // Style texts may name colours that do not exist: refused, not a fault.
  }
  return 0;
}
