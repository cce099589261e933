// Label sheet definition texts come with documents: any text must leave a definition whose
// own text reads back to the same definition, and must never read past what it was given.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "richtext/document/label_def.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qz::doc::TQZLabelDef label;
  label.SetDefinition(text);
  const pw::AnsiString written = label.GetDefinition();
  qz::doc::TQZLabelDef again;
  again.SetInchUnit(label.GetInchUnit());
  again.SetDefinition(written);
  if (again.GetDefinition() != written) __builtin_trap();
  return 0;
}
