// Label sheet geometry and its definition text.
#include "richtext/document/label_def.h"

#include <bit>
#include <cstring>

#include "richtext/document/data_collection.h"

namespace qz::doc {

namespace {

// Bytes 0 to 3 hold the columns, the rows, the unit and one byte that is only carried along; nine
// floats fill the rest: 4 + 9 * 4 = 40.
constexpr std::size_t kFirstFloat = 4;
constexpr std::size_t kDigits = TQZLabelDef::kRecordSize * 2;
constexpr double kCmPerInch = 2.54;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The unsigned loop variable keeps bytes from 0x80 up from being sign-extended: 0xE4 becomes
// U+00E4, not U+FFE4.
std::u16string Widen(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char c : text) out.push_back(c);
  return out;
}

// Characters above 0xFF become '?', so a name holding them does not survive GetDefinition, nor
// Assign, which copies through the text.
std::string Narrow(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

// The unit byte stays 0 from the member initialiser, so these defaults are centimetres, with a
// sheet of 21.0 by 29.7.
TQZLabelDef::TQZLabelDef(TQZRTFDataCollection* owner) : Name(Widen(kDefaultName)), owner_(owner) {
  record_[0] = 3;
  record_[1] = 6;
  const float defaults[] = {0.5f, 0.5f, 1.5f, 1.5f, 0.0f, 0.0f, 21.0f, 29.7f, 0.4f};
  for (std::size_t i = 0; i < std::size(defaults); ++i) SetFloat(kFirstFloat + 4 * i, defaults[i]);
}

// Shifting the bytes together, lowest first, gives the same value on any host byte order: 00 00 00
// 3F is 0x3F000000, or 0.5.
float TQZLabelDef::Float(std::size_t offset) const {
  const std::uint32_t bits = std::uint32_t{record_[offset]} | std::uint32_t{record_[offset + 1]} << 8 |
                             std::uint32_t{record_[offset + 2]} << 16 |
                             std::uint32_t{record_[offset + 3]} << 24;
  return std::bit_cast<float>(bits);
}

void TQZLabelDef::SetFloat(std::size_t offset, float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) record_[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

pw::AnsiString TQZLabelDef::GetDefinition() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  pw::AnsiString text = Narrow(Name);
  text += '=';
  for (std::uint8_t byte : record_) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

void TQZLabelDef::SetDefinition(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return;
  Name = Widen(text.substr(0, equals));
  // The cut at 80 characters means that anything after the digits is ignored.
  const std::string_view digits = text.substr(equals + 1, kDigits);
  if (digits.size() != kDigits) return;
  // Decoding goes into a copy, so a bad digit halfway cannot leave record_ partly overwritten.
  std::array<std::uint8_t, kRecordSize> read{};
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    const int high = HexValue(digits[2 * i]);
    const int low = HexValue(digits[2 * i + 1]);
    // A record with anything but hex digits is not a record: the geometry stays as it was.
    if (high < 0 || low < 0) return;
    read[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  if (read[2] == record_[2]) {
    record_ = read;
  } else {
    // This object keeps its own unit byte, which is therefore not copied below.
    const bool toInches = GetInchUnit();
    record_[0] = read[0];
    record_[1] = read[1];
    record_[3] = read[3];
    // A temporary without an owner, used only to read floats from the decoded bytes.
    TQZLabelDef source;
    source.record_ = read;
    for (std::size_t offset = kFirstFloat; offset < kRecordSize; offset += 4) {
      const float value = source.Float(offset);
      // A 21.0 cm width read into an inch record becomes 21.0 / 2.54, about 8.27.
      SetFloat(offset, static_cast<float>(toInches ? value / kCmPerInch : value * kCmPerInch));
    }
  }
  DefinitionChanged();
}

void TQZLabelDef::DefinitionChanged() {
  if (owner_ != nullptr && GetActive()) owner_->RequestReformat(false);
}

}  // namespace qz::doc
