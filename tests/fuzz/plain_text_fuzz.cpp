// Plain text read straight through its readers, as the clipboard and a file of format "ANSI",
// "TXT", "UNICODE" or "UNI" reach them: any bytes are text or line breaks, and no byte or unit
// is read past the input's end. The first byte chooses the reader: its low bit the UTF-16
// reader instead of the 8-bit one, the next bit big-endian units, the third form feeds as page
// breaks. A finding is a crash, a
// sanitizer report or a hang.
#include <cstddef>
#include <cstdint>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_collection.h"
#include "richtext/formats/plain_text.h"
#include "richtext/model/property_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  document.SetRTFProps(&props);
  pw::TMemoryStream in;
  if (size > 1) in.Write(data + 1, static_cast<std::int32_t>(size - 1));
  in.Seek(0, pw::TSeekOrigin::soBeginning);
  if ((choice & 1) != 0) {
    qz::fmt::TQZUNITextReader reader(&document);
    reader.SetOptions((choice & 2) != 0 ? "UNICODE-bigendian," : "UNICODE");
    if ((choice & 4) != 0) reader.SetLoadRestrictions(qz::fmt::TQZUNITextReader::kFormFeedBreaks);
    reader.Parse(in);
  } else {
    qz::fmt::TQZTextReader reader(&document);
    reader.SetOptions("ANSI");
    reader.Parse(in);
  }
  return 0;
}
