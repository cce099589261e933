// The binary property stream in which an embedded object keeps its published properties
// ("TPF0", class name, component name, name/value pairs, an empty name, then child
// components up to an empty entry). Objects come from documents, so the reader is our own:
// it hands out only the values the object's property table names with a fitting type, skips
// every other property and every child component, and checks each length against the bytes
// that remain. The writer writes the values that differ from their defaults.
#ifndef RICHTEXT_DOCUMENT_COMPONENT_STREAM_H
#define RICHTEXT_DOCUMENT_COMPONENT_STREAM_H

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"

namespace pw {
class TStream;
}

namespace qz::doc {

using pw::AnsiString;

// What a property holds; enumerations travel as identifiers.
enum class TQZPropertyType : std::uint8_t { Integer, Text, Boolean, Identifier };

// One published property: its name, its type and how to read and set it on the object.
struct TQZPublishedProperty {
  const char* Name;
  TQZPropertyType Type;
  std::function<std::int64_t()> GetInteger;           // Integer, Boolean
  std::function<void(std::int64_t)> SetInteger;
  std::function<AnsiString()> GetText;                // Text, Identifier
  std::function<void(const AnsiString&)> SetText;
  std::function<bool()> IsStored;                     // none: stored when not the default
};

using TQZPropertyTable = std::vector<TQZPublishedProperty>;

// Limits of what the reader accepts.
constexpr int kQZMaxComponentDepth = 8;                      // nested child components
constexpr std::uint32_t kQZMaxPropertyValue = 16u << 20;     // bytes of one value

// Writes the signature, the class and component names and the stored properties.
void QZWriteComponent(pw::TStream& stream, std::string_view className,
                      std::string_view componentName, const TQZPropertyTable& properties);

// Reads one component from the stream's position and sets the known properties (a value of
// another type is skipped). The stream ends behind the component when it was whole. False on
// a wrong signature or truncated or malformed data; properties read before that stay set.
bool QZReadComponent(pw::TStream& stream, const TQZPropertyTable& properties,
                     AnsiString* componentName = nullptr);

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_COMPONENT_STREAM_H
