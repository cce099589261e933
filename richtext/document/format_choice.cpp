// The choice of reader and writer class for a load or save: by format name, by the first 500
// bytes of the stream and by file extension, asked of the environment's registries in
// registration order. This is the only place where the format of a stream is sniffed.
#include <array>
#include <cstdint>

#include "platform/core/stream.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/environment.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

constexpr std::size_t kHeaderSampleSize = 500;

std::string_view WithoutLeadingDot(std::string_view text) {
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  return text;
}

// The name of a format string: before its first "-", without one leading dot.
std::string_view FormatName(std::string_view format) {
  format = WithoutLeadingDot(format);
  const std::size_t dash = format.find('-');
  return dash == std::string_view::npos ? format : format.substr(0, dash);
}

// The first bytes of the stream, zero-filled; the stream's position is left where it was.
AnsiString HeaderSample(pw::TStream* stream) {
  AnsiString sample(kHeaderSampleSize, '\0');
  if (stream == nullptr) return sample;
  const std::int64_t position = stream->Position();
  std::int32_t filled = 0;
  while (filled < static_cast<std::int32_t>(kHeaderSampleSize)) {
    const std::int32_t got =
        stream->Read(sample.data() + filled, static_cast<std::int32_t>(kHeaderSampleSize) - filled);
    if (got <= 0) break;
    filled += got;
  }
  stream->SetPosition(position);
  return sample;
}

const TScrivloReaderWriterClass* FirstAccepting(
    const std::vector<const TScrivloReaderWriterClass*>& registry, std::string_view name) {
  for (const TScrivloReaderWriterClass* cls : registry)
    if (cls != nullptr && cls->AcceptsFormatName(name)) return cls;
  return nullptr;
}

// The class whose header test the sample passes. HTML readers recognise too much (any text
// with a tag), so every other class that recognises the sample goes before them.
const TScrivloReaderWriterClass* RecognizingClass(
    const std::vector<const TScrivloReaderWriterClass*>& registry, std::string_view sample) {
  const TScrivloReaderWriterClass* html = nullptr;
  for (const TScrivloReaderWriterClass* cls : registry) {
    if (cls == nullptr || !cls->RecognizesHeader(sample)) continue;
    if (cls->ClassName().find("HTML") == AnsiString::npos) return cls;
    html = cls;
  }
  return html;
}

}  // namespace

TScrivloBasicEnviroment* TQZRTFDataCollection::GetEnviroment() const {
  if (Props != nullptr)
    if (auto* own = dynamic_cast<TScrivloBasicEnviroment*>(Props->GetEnviroment())) return own;
  return QZEnviroment();
}

const TScrivloReaderWriterClass* TQZRTFDataCollection::GetReaderClass(pw::TStream* stream,
                                                                      std::string_view format,
                                                                      std::string_view extension) {
  const auto& readers = GetEnviroment()->Readers();
  const AnsiString sample = HeaderSample(stream);
  std::string_view name = FormatName(format);

  if (static_cast<std::uint8_t>(sample[0]) == 0xFF && static_cast<std::uint8_t>(sample[1]) == 0xFE &&
      (name == "AUTO" || name == "TXT")) {
    name = "UNICODE";
    if (stream != nullptr) stream->Seek(2, pw::TSeekOrigin::soCurrent);
  }
  // Any other spelling of "AUTO" is a name first; sniffing is the fallback.
  if (!name.empty() && name != "AUTO")
    if (const TScrivloReaderWriterClass* cls = FirstAccepting(readers, name)) return cls;

  extension = WithoutLeadingDot(extension);
  // Markup of the native format's XML forms starts like HTML: its extension alone decides.
  if (!SameTextAscii(extension, "xml") && !SameTextAscii(extension, "xmltags"))
    if (const TScrivloReaderWriterClass* cls = RecognizingClass(readers, sample)) return cls;

  std::string_view fallback = "ANSI";
  if (SameTextAscii(extension, "RTF") || SameTextAscii(extension, "DOC")) {
    fallback = "RTF";
  } else if (SameTextAscii(extension, "HTM") || SameTextAscii(extension, "HTML")) {
    fallback = "HTML";
  } else if (SameTextAscii(extension, "XML")) {
    fallback = "XML";
  } else if (!extension.empty()) {
    if (const TScrivloReaderWriterClass* cls = FirstAccepting(readers, extension)) return cls;
  }
  return FirstAccepting(readers, fallback);
}

const TScrivloReaderWriterClass* TQZRTFDataCollection::GetWriterClass(std::string_view format,
                                                                      std::string_view extension) {
  const auto& writers = GetEnviroment()->Writers();
  extension = WithoutLeadingDot(extension);
  const std::string_view formatName = FormatName(format);
  const bool automatic = SameTextAscii(formatName, "AUTO");
  std::string_view name = formatName;
  if (automatic) name = extension.empty() ? std::string_view("RTF") : extension;
  if (SameTextAscii(name, "HTM")) name = "HTML";
  if (const TScrivloReaderWriterClass* cls = FirstAccepting(writers, name)) return cls;
  return automatic ? FirstAccepting(writers, "RTF") : nullptr;
}

}  // namespace qz::doc
