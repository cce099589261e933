// Reading and writing the binary property stream of embedded objects. Every count is checked
// against the bytes left in the stream before anything is allocated or skipped.
#include "richtext/document/component_stream.h"

#include <cstring>
#include <string>

#include "platform/core/code_page.h"
#include "platform/core/stream.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

// The value tags of the stream.
enum ValueTag : std::uint8_t {
  // The position of a name in this list is the byte in the stream, so the order is part of the
  // format: vaInt8 is 2, vaString is 6 and vaDouble is 21. Zero also serves as the end mark of
  // lists, collections and child components.
  vaNull = 0, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue,
  vaBinary, vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString,
  vaInt64, vaUTF8String, vaDouble,
};

constexpr char kSignature[4] = {'T', 'P', 'F', '0'};

// Reads forward through the stream by recursive descent: Component calls Properties, which calls
// Value, which calls itself for lists and Properties for collection items. A false result from any
// step is passed straight up and ends the whole read, leaving the stream where it stopped.
class Reader {
 public:
  explicit Reader(pw::TStream& stream) : stream_(stream) {}

  std::int64_t Remaining() {
    const std::int64_t left = stream_.Size() - stream_.Position();
    // A position behind the end counts as nothing left, so the callers never compare against a
    // negative number.
    return left > 0 ? left : 0;
  }
  bool Bytes(void* out, std::int64_t count) {
    if (count < 0 || count > Remaining()) return false;
    // The cast loses nothing, because Sized limits the largest request to 16 MiB. A read that
    // delivers fewer bytes than asked for is a failure.
    return stream_.Read(out, static_cast<std::int32_t>(count)) == count;
  }
  bool Skip(std::int64_t count) {
    if (count < 0 || count > Remaining()) return false;
    stream_.Seek(count, pw::TSeekOrigin::soCurrent);
    return true;
  }
  bool Byte(std::uint8_t& value) { return Bytes(&value, 1); }
  bool Int32(std::int32_t& value) {
    std::uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    // The lowest byte comes first. The top byte is widened to unsigned before its shift so that it
    // cannot run into the sign bit of an int: FE FF FF FF gives 0xFFFFFFFE, which is -2.
    value = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24));
    return true;
  }
  // The length is a single byte, so a text has at most 255 characters. Length zero succeeds with
  // an empty text, which Properties and the set branch of Value take as their end mark.
  bool ShortString(AnsiString& text) {
    std::uint8_t length = 0;
    if (!Byte(length)) return false;
    text.resize(length);
    return Bytes(text.data(), length);
  }
  // A length-prefixed run of units of `unit` bytes.
  bool Sized(std::int32_t count, std::int64_t unit, std::string& bytes) {
    // The limit is tested before the resize, so a count from the stream cannot ask for more than
    // 16 MiB. With units of two bytes, 8388608 units are just accepted and one more is refused.
    // The 64-bit product cannot overflow for a 32-bit count.
    if (count < 0 || static_cast<std::uint64_t>(count) * unit > kQZMaxPropertyValue) return false;
    bytes.resize(static_cast<std::size_t>(count * unit));
    return Bytes(bytes.data(), count * unit);
  }

  // Reads a value of the tag; what it holds lands in the integer or the text when it is one.
  bool Value(std::uint8_t tag, bool& isInteger, std::int64_t& integer, bool& isText, AnsiString& text,
             int depth) {
    // Both flags stay false for values that are merely read over, such as floating-point numbers,
    // sets and lists, so Properties sets nothing from them.
    isInteger = isText = false;
    switch (tag) {
      case vaInt8: {
        std::uint8_t b = 0;
        if (!Byte(b)) return false;
        isInteger = true;
        // The cast through a signed byte restores the sign: 0xFF becomes -1, not 255.
        integer = static_cast<std::int8_t>(b);
        return true;
      }
      case vaInt16: {
        std::uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        isInteger = true;
        // Low byte first, then the sign: 2C 01 gives 300 and 00 80 gives -32768.
        integer = static_cast<std::int16_t>(b[0] | (b[1] << 8));
        return true;
      }
      case vaInt32: {
        std::int32_t v = 0;
        if (!Int32(v)) return false;
        isInteger = true;
        integer = v;
        return true;
      }
      case vaInt64: {
        std::uint8_t b[8];
        if (!Bytes(b, 8)) return false;
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
        isInteger = true;
        integer = static_cast<std::int64_t>(v);
        return true;
      }
      case vaFalse: case vaTrue:
        // The tag itself is the value and no bytes follow. Booleans are also flagged as integers,
        // so Properties has to look at the tag to tell them apart.
        isInteger = true;
        integer = tag == vaTrue ? 1 : 0;
        return true;
      case vaString: case vaIdent:
        if (!ShortString(text)) return false;
        isText = true;
        return true;
      case vaLString: case vaUTF8String: case vaBinary: {
        std::int32_t count = 0;
        std::string bytes;
        if (!Int32(count) || !Sized(count, 1, bytes)) return false;
        // Binary data is read to move past it and then dropped; no property type accepts it.
        if (tag == vaBinary) return true;
        if (tag == vaUTF8String) {
          pw::WideString wide;
          // Text that cannot be converted makes the whole read fail, not just this property.
          if (!pw::MultiByteToWide(pw::kCodePageUtf8, bytes, wide)) return false;
          text = pw::WideToAnsi(wide);
        } else {
          text = std::move(bytes);
        }
        isText = true;
        return true;
      }
      case vaWString: {
        std::int32_t count = 0;
        std::string bytes;
        // The count here is in 16-bit units, not bytes, hence the unit size of 2.
        if (!Int32(count) || !Sized(count, 2, bytes)) return false;
        std::u16string wide(static_cast<std::size_t>(count), u'\0');
        // Each unit is put together from its two bytes, low byte first, so the result does not
        // depend on the byte order of the machine.
        for (std::size_t i = 0; i < wide.size(); ++i)
          wide[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                          (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
        text = pw::WideToAnsi(wide);
        isText = true;
        return true;
      }
      case vaExtended: return Skip(10);
      case vaSingle: return Skip(4);
      case vaCurrency: case vaDate: case vaDouble: return Skip(8);
      case vaNil: case vaNull: return true;
      case vaSet:
        // A set is a run of element names closed by an empty one. The names are dropped.
        for (;;) {
          AnsiString element;
          if (!ShortString(element)) return false;
          if (element.empty()) return true;
        }
      case vaList:
        // Each nested list recurses one level deeper, so this bounds the stack that stream data
        // can use. Starting from depth 0, eight lists inside each other are accepted and a ninth
        // is refused.
        if (depth >= kQZMaxComponentDepth) return false;
        for (;;) {
          std::uint8_t next = 0;
          if (!Byte(next)) return false;
          if (next == vaNull) return true;
          bool i2 = false, t2 = false;
          std::int64_t n2 = 0;
          AnsiString s2;
          if (!Value(next, i2, n2, t2, s2, depth + 1)) return false;
        }
      case vaCollection:
        if (depth >= kQZMaxComponentDepth) return false;
        for (;;) {
          std::uint8_t next = 0;
          if (!Byte(next)) return false;
          if (next == vaNull) return true;
          // An item may start with its index.
          if (next == vaInt8 || next == vaInt16 || next == vaInt32) {
            bool i2 = false, t2 = false;
            std::int64_t n2 = 0;
            AnsiString s2;
            if (!Value(next, i2, n2, t2, s2, depth + 1)) return false;
            // The index is dropped, and the byte behind it must now be the list tag that opens the
            // item.
            if (!Byte(next)) return false;
          }
          if (next != vaList) return false;
          // An item is a run of properties that ends with its own empty name, so the zero that
          // closes the collection is a separate byte. Without a table nothing in the item is set.
          if (!Properties(nullptr, depth + 1)) return false;
        }
      default:
        return false;
    }
  }

  // name/value pairs up to the empty name; known ones go to the table.
  bool Properties(const TQZPropertyTable* table, int depth) {
    for (;;) {
      AnsiString name;
      if (!ShortString(name)) return false;
      if (name.empty()) return true;
      std::uint8_t tag = 0;
      if (!Byte(tag)) return false;
      bool isInteger = false, isText = false;
      std::int64_t integer = 0;
      AnsiString text;
      // The value is read in full before its name is looked up. This keeps the stream lined up
      // with the next name even when the property is unknown or its type does not fit.
      if (!Value(tag, isInteger, integer, isText, text, depth)) return false;
      if (table == nullptr) continue;
      for (const TQZPublishedProperty& property : *table) {
        if (!SameTextAscii(name, property.Name)) continue;
        const bool boolean = tag == vaFalse || tag == vaTrue;
        switch (property.Type) {
          case TQZPropertyType::Integer:
            // Integers outside the 32-bit range are ignored and reading goes on: a vaInt64 value
            // of 5000000000 leaves the property as it was.
            if (isInteger && !boolean && integer >= INT32_MIN && integer <= INT32_MAX)
              property.SetInteger(integer);
            break;
          case TQZPropertyType::Boolean:
            if (boolean) property.SetInteger(integer);
            break;
          case TQZPropertyType::Text:
            // Value flags identifiers as text as well, so the tag decides which of the two
            // property types may take the value.
            if (isText && tag != vaIdent) property.SetText(text);
            break;
          case TQZPropertyType::Identifier:
            if (tag == vaIdent) property.SetText(text);
            break;
        }
        // Leaves the search through the table, as the breaks above leave only the switch. The
        // first entry with a matching name is the one used; a name repeated in the stream is
        // applied again.
        break;
      }
    }
  }

  // A component: optional flag prefix, class and component names, properties, children.
  bool Component(const TQZPropertyTable* table, AnsiString* componentName, int depth) {
    // The outermost component has depth 0, so children may be nested eight levels below it.
    if (depth > kQZMaxComponentDepth) return false;
    std::uint8_t first = 0;
    if (!Byte(first)) return false;
    // A first byte from 0xF0 up is a flag prefix, anything lower is already the length of the
    // class name. With 0xF2 a position value follows and is dropped; with 0xF1 the class name
    // comes next.
    if ((first & 0xF0) == 0xF0) {
      // Flags; an inline position follows when bit 1 is set.
      if ((first & 0x02) != 0) {
        std::uint8_t tag = 0;
        bool i2 = false, t2 = false;
        std::int64_t n2 = 0;
        AnsiString s2;
        if (!Byte(tag) || !Value(tag, i2, n2, t2, s2, depth)) return false;
      }
    } else {
      // Puts the byte back, because ShortString needs it as the length of the class name.
      stream_.Seek(-1, pw::TSeekOrigin::soCurrent);
    }
    AnsiString className, name;
    if (!ShortString(className) || !ShortString(name)) return false;
    // The name is handed out before the properties are read, so the caller may receive it even
    // when the read then fails.
    if (componentName != nullptr) *componentName = name;
    if (!Properties(table, depth)) return false;
    // Child components are never made from document data: they are read over and dropped.
    for (;;) {
      std::uint8_t next = 0;
      if (!Byte(next)) return false;
      if (next == vaNull) return true;
      // The byte was not the end mark, so it belongs to the child, which must read it again as its
      // flags or name length.
      stream_.Seek(-1, pw::TSeekOrigin::soCurrent);
      if (!Component(nullptr, nullptr, depth + 1)) return false;
    }
  }

 private:
  pw::TStream& stream_;
};

void WriteByte(pw::TStream& stream, std::uint8_t value) { stream.WriteBuffer(&value, 1); }

void WriteShortString(pw::TStream& stream, std::string_view text) {
  // The length must fit one byte, so a text of 300 characters is cut to its first 255. WriteText
  // avoids this for property texts by changing to the long form.
  const std::size_t length = std::min<std::size_t>(text.size(), 255);
  WriteByte(stream, static_cast<std::uint8_t>(length));
  if (length > 0) stream.WriteBuffer(text.data(), static_cast<std::int32_t>(length));
}

// Picks the shortest form that holds the value: 100 takes one byte behind its tag, while 300 is
// written as 03 2C 01. Negative numbers keep their two's complement bytes, which Value extends
// again.
void WriteInteger(pw::TStream& stream, std::int64_t value) {
  if (value >= INT8_MIN && value <= INT8_MAX) {
    WriteByte(stream, vaInt8);
    WriteByte(stream, static_cast<std::uint8_t>(value));
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    WriteByte(stream, vaInt16);
    const auto v = static_cast<std::uint16_t>(value);
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    stream.WriteBuffer(b, 2);
  } else {
    WriteByte(stream, vaInt32);
    const auto v = static_cast<std::uint32_t>(value);
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    stream.WriteBuffer(b, 4);
  }
}

void WriteText(pw::TStream& stream, const AnsiString& text) {
  if (text.size() <= 255) {
    WriteByte(stream, vaString);
    WriteShortString(stream, text);
    return;
  }
  // The long form has a 32-bit length, written low byte first as Int32 expects it.
  WriteByte(stream, vaLString);
  const auto n = static_cast<std::uint32_t>(text.size());
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  stream.WriteBuffer(b, 4);
  stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
}

}  // namespace

void QZWriteComponent(pw::TStream& stream, std::string_view className,
                      std::string_view componentName, const TQZPropertyTable& properties) {
  stream.WriteBuffer(kSignature, 4);
  WriteShortString(stream, className);
  WriteShortString(stream, componentName);
  for (const TQZPublishedProperty& property : properties) {
    const bool isText = property.Type == TQZPropertyType::Text || property.Type == TQZPropertyType::Identifier;
    // Without IsStored, an empty text, a zero and a false are left out, and on reading the object
    // keeps whatever value it already has. A property whose initial value is something else
    // therefore needs IsStored if its zero is to survive.
    bool stored = property.IsStored ? property.IsStored()
                                    : isText ? !property.GetText().empty() : property.GetInteger() != 0;
    if (!stored) continue;
    // The name must not be empty, since the reader takes an empty name as the end of the
    // properties.
    WriteShortString(stream, property.Name);
    switch (property.Type) {
      case TQZPropertyType::Integer: WriteInteger(stream, property.GetInteger()); break;
      case TQZPropertyType::Boolean: WriteByte(stream, property.GetInteger() != 0 ? vaTrue : vaFalse); break;
      case TQZPropertyType::Text: WriteText(stream, property.GetText()); break;
      case TQZPropertyType::Identifier:
        WriteByte(stream, vaIdent);
        WriteShortString(stream, property.GetText());
        break;
    }
  }
  WriteByte(stream, 0);  // end of the properties
  WriteByte(stream, 0);  // no child components
}

bool QZReadComponent(pw::TStream& stream, const TQZPropertyTable& properties, AnsiString* componentName) {
  Reader reader(stream);
  char signature[4];
  // The position is not restored on failure; a caller who wants to try something else must seek
  // back itself.
  if (!reader.Bytes(signature, 4) || std::memcmp(signature, kSignature, 4) != 0) return false;
  return reader.Component(&properties, componentName, 0);
}

}  // namespace qz::doc
