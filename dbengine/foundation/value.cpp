// The whole-value operations every value shares: its 1011 errors, the null flag, clearing,
// assignment, the value stream and the data-set buffer form, all built on the raw accessors.
// Counts read from a stream are checked against what the stream still holds before use, so a
// cut or forged stream is refused instead of read past its end.
#include "dbengine/foundation/value.h"

#include <cmath>
#include <cstring>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/foundation/text_conversions.h"
#include "platform/core/byte_order.h"
#include "platform/core/float_math.h"
#include "platform/data/bcd.h"

namespace kvn {
namespace {

// The data-set layout's Boolean is a 16-bit word, -1 for true.
constexpr std::int16_t kFieldTrue = -1;
// The precision of the data-set components' binary-coded decimals.
constexpr int kFieldBcdPrecision = 32;
// This is 2 to the 63rd, which a double holds exactly and which is the first whole number a signed
// 64-bit integer can't hold. The largest one it can hold, 9223372036854775807, has no double of
// its own and would round up to this, so a range check must use "less than" at the upper end.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Copies the stream's whole data into another stream, which ends up the same size.
void CopyWholeStream(TKVNMemoryStream& source, TKVNMemoryStream& target) {
  // Clearing the target would drop the data before it was read if both were the same stream.
  if (&source == &target) return;
  target.Clear();
  const auto size = static_cast<std::int32_t>(source.GetSize());
  target.SetSize(size);
  // An empty stream may have no memory block at all, and memcpy must not be given a null pointer
  // even for zero bytes.
  if (size > 0) std::memcpy(target.GetMemory(), source.GetMemory(), static_cast<std::size_t>(size));
  // The bytes went in through the memory block and not by writing, so the position is set here for
  // the next reader to start at the first byte.
  target.SetPosition(0);
}

}  // namespace

std::string RangeReason(std::int32_t data_type, std::int32_t sub_type) {
  return FormatText("The value is out of the range of permissible values for the %s type",
                    {DataTypeName(data_type, sub_type)});
}

// This never returns. The kind, the name and the reason fill the three places in that order, so a
// refused text "abc" reads "An error occurred with the value abc (...)".
void RaiseValueError(std::string_view kind, std::string_view name, std::string_view reason) {
  throw EKVNException(1011, FormatText("An error occurred with the %s %s (%s)", {kind, name, reason}));
}

// The flag is ignored here; it is passed along for overrides that word their error differently.
void TKVNValue::RaiseTruncationError(const std::string& text, bool) {
  RaiseValueError("value", text, kTruncationReason);
}

void TKVNValue::RaiseRangeError(const std::string& text, bool) {
  RaiseValueError("value", text, RangeReason(data_type_, sub_type_));
}

void TKVNValue::RaiseConversionError(const std::string& text, bool) {
  RaiseValueError("value", text, kConversionReason);
}

// An override that returned anyway still ends in the plain value error.
void TKVNValue::RefuseTruncation(const std::string& text, bool value_flag) {
  RaiseTruncationError(text, value_flag);
  RaiseValueError("value", text, kTruncationReason);
}

// LoadFromStream counts on this not returning: after its catch block it would otherwise store a 0
// that was never in the stream.
void TKVNValue::RefuseRange(const std::string& text, bool value_flag) {
  RaiseRangeError(text, value_flag);
  RaiseValueError("value", text, RangeReason(data_type_, sub_type_));
}

void TKVNValue::RefuseConversion(const std::string& text, bool value_flag) {
  // Callers go straight on after a refusal, for instance to size a buffer by the count just
  // refused, so the second raise below must stay even though the first one normally throws.
  RaiseConversionError(text, value_flag);
  RaiseValueError("value", text, kConversionReason);
}

// These four setters change only the description of the value; data already stored is neither
// converted nor rounded to fit it.
void TKVNValue::SetDataType(std::int32_t data_type) { data_type_ = data_type; }
void TKVNValue::SetSubType(std::int32_t sub_type) { sub_type_ = sub_type; }
void TKVNValue::SetScale(std::int32_t scale) { scale_ = scale; }
void TKVNValue::SetCollation(std::int32_t collation) { collation_ = collation; }

// Together with IsBinaryType this splits the character, byte and large-object types so that each
// falls on exactly one side. The remaining types, such as numbers and dates, answer false to both.
bool TKVNValue::IsTextType() const {
  return data_type_ == kTypeCharacter ||
         (data_type_ == kTypeLargeObject && sub_type_ == kSubTypeClob);
}

bool TKVNValue::IsBinaryType() const {
  return data_type_ == kTypeBytes || (data_type_ == kTypeLargeObject && sub_type_ != kSubTypeClob);
}

// A varying value answers false even when its length happens to match.
bool TKVNValue::IsFixedBytes(std::int32_t length) {
  return data_type_ == kTypeBytes && sub_type_ == kSubTypeFixed && GetLength() == length;
}

// A value whose text can't be made gives an empty text here, so that building an error message
// doesn't replace the error being reported with another one.
std::string TKVNValue::ErrorText() {
  try {
    return AsString();
  } catch (const std::exception&) {
    return {};
  }
}

// The size taken is that of this base class, whatever the object's real class is, plus what the
// two kept texts occupy.
std::int64_t TKVNValue::MemorySize() {
  return static_cast<std::int64_t>(sizeof(TKVNValue)) + StringMemorySize(own_text_) +
         StringMemorySize(other_text_);
}

void TKVNValue::SetIsNull(bool null) {
  // Nothing happens when the state already matches, so setting null on a null value doesn't clear
  // it a second time.
  if (GetIsNull() == null) return;
  if (null) Clear();
  // The flag is written after Clear, so the value ends up null whatever the setters used there do
  // to the flag. Going from null to not null only changes the flag and stores no data.
  SetNullFlag(null);
}

// The type's zero or empty value goes in through the raw setters, so this works wherever a derived
// class keeps its data. Dates, times and year-month intervals are 32-bit numbers, timestamps and
// day-time intervals 64-bit ones; the stream and buffer methods below group them the same way. An
// unknown type is left as it is.
void TKVNValue::Clear() {
  switch (data_type_) {
    case kTypeCharacter:
      SetString({});
      break;
    case kTypeBytes:
      SetBytes({});
      break;
    case kTypeLargeObject:
      if (sub_type_ == kSubTypeClob)
        SetString({});
      else
        SetBytes({});
      break;
    case kTypeBoolean:
      SetBoolean(false);
      break;
    case kTypeSmallInt:
      SetSmallInt(0);
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      SetInteger(0);
      break;
    case kTypeBigInt:
    case kTypeTimestamp:
    case kTypeDayTimeInterval:
      SetLargeInt(0);
      break;
    case kTypeFloat:
      SetFloat(0.0);
      break;
    case kTypeDecimal:
      SetDecimal(0);
      break;
    default:
      break;
  }
}

// A source of the same type is copied through the raw accessors; any other is read by its own type
// and handed to the SetAs method for that type, which leaves the conversion to this value. The
// kept text and byte members serve as scratch space, so repeated assignments can reuse their
// memory.
void TKVNValue::Assign(TKVNValue& source) {
  // A row value reads its NULL state from its row's bytes: once is enough.
  const bool null = source.IsNull();
  // A null source clears this value and ends the work before any of the source's data is read.
  SetIsNull(null);
  if (null) return;
  const std::int32_t source_type = source.DataType();
  const bool source_clob = source_type == kTypeLargeObject && source.SubType() == kSubTypeClob;
  // Only the main type is compared. Sub type and scale may still differ, which is why the decimal
  // and interval cases below do more than copy a number.
  if (source_type == data_type_) {
    switch (data_type_) {
      case kTypeCharacter:
        source.GetString(own_text_);
        SetString(own_text_);
        return;
      case kTypeBytes:
        source.GetBytes(own_bytes_);
        SetBytes(own_bytes_);
        return;
      case kTypeLargeObject:
        if (source_clob) {
          source.GetString(own_text_);
          SetString(own_text_);
        } else {
          // Copying into the stream bypasses the setters, so the null flag has to be dropped by
          // hand.
          SetNullFlag(false);
          CopyWholeStream(*source.GetBlobStream(), *GetBlobStream());
        }
        return;
      case kTypeBoolean:
        SetBoolean(source.GetBoolean());
        return;
      case kTypeSmallInt:
        SetSmallInt(source.GetSmallInt());
        return;
      case kTypeInteger:
      case kTypeDate:
      case kTypeTime:
        SetInteger(source.GetInteger());
        return;
      case kTypeBigInt:
      case kTypeTimestamp:
        SetLargeInt(source.GetLargeInt());
        return;
      case kTypeFloat:
        SetFloat(source.GetFloat());
        return;
      case kTypeDecimal:
        // The source may carry more decimals than this value's scale allows: 1.2345 going into a
        // scale of 2 must be left with two decimals.
        SetDecimal(RoundDecimalTo(scale_, source.GetDecimal()));
        return;
      case kTypeYearMonthInterval:
        // The bare number doesn't say which interval form it came from, so the source's sub type
        // goes with it.
        SetAsYearMonthIntervalIn(source.GetInteger(), source.SubType());
        return;
      case kTypeDayTimeInterval:
        SetAsDayTimeIntervalIn(source.GetLargeInt(), source.SubType());
        return;
      default:
        return;
    }
  }
  // Several types share one raw accessor but not one meaning. An integer, a date and a time all
  // come from GetInteger, and only the choice of SetAs method keeps a day number from being taken
  // for a plain integer.
  switch (source_type) {
    case kTypeBytes:
      source.GetBytes(own_bytes_);
      SetAsBytes(own_bytes_);
      return;
    case kTypeCharacter:
      source.GetString(own_text_);
      SetAsString(own_text_);
      return;
    case kTypeLargeObject:
      // This value is no large object here, since that pair was handled above. Character data, or
      // a character target, goes across as text; other binary data is copied byte for byte through
      // the streams.
      if (source_clob || data_type_ == kTypeCharacter) {
        source.GetString(own_text_);
        SetAsString(own_text_);
      } else {
        SetNullFlag(false);
        CopyWholeStream(*source.GetBlobStream(), AsBlobStream());
      }
      return;
    case kTypeBoolean:
      SetAsBoolean(source.GetBoolean());
      return;
    case kTypeSmallInt:
      SetAsSmallInt(source.GetSmallInt());
      return;
    case kTypeInteger:
      SetAsInteger(source.GetInteger());
      return;
    case kTypeBigInt:
      SetAsLargeInt(source.GetLargeInt());
      return;
    case kTypeFloat:
      SetAsFloat(source.GetFloat());
      return;
    case kTypeDecimal:
      SetAsDecimal(source.GetDecimal());
      return;
    case kTypeDate:
      SetAsDate(source.GetInteger());
      return;
    case kTypeTime:
      SetAsTime(source.GetInteger());
      return;
    case kTypeTimestamp:
      SetAsTimestamp(source.GetLargeInt());
      return;
    case kTypeYearMonthInterval:
      SetAsYearMonthIntervalIn(source.GetInteger(), source.SubType());
      return;
    case kTypeDayTimeInterval:
      SetAsDayTimeIntervalIn(source.GetLargeInt(), source.SubType());
      return;
    default:
      // A source of a type not listed can't be read, so it is refused, with no text to show for
      // it.
      RefuseConversion({}, true);
  }
}

// The form is one byte, 1 for null, and then the data if there is any. Character, byte and
// large-object data have a 32-bit count in front, so "abc" takes 1 + 4 + 3 = 8 bytes, while an
// integer takes 1 + 4 = 5. The type itself isn't written: the value that loads this must already
// have the same one.
void TKVNValue::SaveToStream(TKVNMemoryStream& stream) {
  const bool null = IsNull();
  stream.WriteByte(null ? 1 : 0);
  if (null) return;
  std::int32_t length = 0;
  switch (data_type_) {
    case kTypeCharacter: {
      // The call fills in length, so it has to come before the count is written.
      const char* chars = GetStringBuffer(length);
      stream.WriteInt32(length);
      stream.WriteBuffer(chars, length);
      return;
    }
    case kTypeBytes:
    case kTypeLargeObject: {
      const std::uint8_t* bytes = GetBytesBuffer(length);
      stream.WriteInt32(length);
      stream.WriteBuffer(bytes, length);
      return;
    }
    case kTypeBoolean:
      stream.WriteBoolean(GetBoolean());
      return;
    case kTypeSmallInt:
      stream.WriteSmallInt(GetSmallInt());
      return;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      stream.WriteInt32(GetInteger());
      return;
    case kTypeBigInt:
    case kTypeTimestamp:
    case kTypeDayTimeInterval:
      stream.WriteInt64(GetLargeInt());
      return;
    case kTypeFloat:
      stream.WriteDouble(GetFloat());
      return;
    case kTypeDecimal:
      stream.WriteInt64(GetDecimal());
      return;
    default:
      return;
  }
}

void TKVNValue::LoadFromStream(TKVNMemoryStream& stream) {
  // Any byte other than 0 means null, and SetIsNull then also clears what the value held before.
  SetIsNull(stream.ReadByte() != 0);
  if (IsNull()) return;
  // A count of characters or bytes: what the stream still holds, or the value refuses it.
  auto read_count = [&]() {
    const std::int32_t count = stream.ReadInt32();
    // The count's own four bytes are already consumed here, so the comparison is with what is left
    // for the data: a count of 10 with 10 bytes left passes, 11 is refused with "11" as the text.
    if (count > stream.GetRemaining()) RefuseConversion(IntToText(count), true);
    // A negative count is taken as 0; converted to an unsigned size for the resize below it would
    // become enormous.
    return count < 0 ? 0 : count;
  };
  switch (data_type_) {
    case kTypeCharacter: {
      const std::int32_t count = read_count();
      own_text_.resize(static_cast<std::size_t>(count));
      stream.ReadBuffer(own_text_.data(), count);
      SetString(own_text_);
      return;
    }
    case kTypeBytes: {
      const std::int32_t count = read_count();
      own_bytes_.resize(static_cast<std::size_t>(count));
      stream.ReadBuffer(own_bytes_.data(), count);
      SetBytes(own_bytes_);
      return;
    }
    case kTypeLargeObject: {
      const std::int32_t count = read_count();
      // Large-object data goes straight from this stream into the value, without the scratch copy
      // that the character and byte cases make. For a count of 0 no stream is passed.
      SetDataFromStream(count > 0 ? &stream : nullptr, count);
      return;
    }
    case kTypeBoolean:
      SetBoolean(stream.ReadBoolean());
      return;
    case kTypeSmallInt:
      SetSmallInt(stream.ReadSmallInt());
      return;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      SetInteger(stream.ReadInt32());
      return;
    case kTypeBigInt:
    case kTypeTimestamp:
    case kTypeDayTimeInterval:
      SetLargeInt(stream.ReadInt64());
      return;
    case kTypeFloat:
      SetFloat(stream.ReadDouble());
      return;
    case kTypeDecimal: {
      // An image within half a step of the 64-bit limit has no rounded Decimal.
      const std::int64_t image = stream.ReadInt64();
      pw::Currency rounded = 0;
      try {
        rounded = RoundDecimalTo(scale_, image);
      } catch (const pw::EMathError&) {
        // The failed rounding is turned into the value's own range error, which shows the number
        // as it stood in the stream.
        RefuseRange(CurrToSQLText(0, image), true);
      }
      SetDecimal(rounded);
      return;
    }
    default:
      return;
  }
}

// For a null value the caller's text is left untouched, so the answer, and not an empty text, is
// what tells null from empty.
bool TKVNValue::ReadTextInto(std::string& text) {
  if (IsNull()) return false;
  text = ReadAsText();
  return true;
}

// False means null, and nothing is written then. The buffer comes without a size, so the caller
// must provide room for the value's type, its length and the chosen layout.
bool TKVNValue::GetFieldData(void* buffer, bool data_set_layout) {
  if (IsNull()) return false;
  // Without a buffer the call only asks whether there is a value.
  if (buffer == nullptr) return true;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t length = 0;
  switch (data_type_) {
    case kTypeCharacter: {
      const char* chars = GetStringBuffer(length);
      if (length > 0) std::memcpy(out, chars, static_cast<std::size_t>(length));
      // The closing zero comes on top of the characters, so the buffer needs length + 1 bytes.
      // SetFieldData finds the end of a varying text by it.
      out[length] = 0;
      break;
    }
    case kTypeBytes: {
      const std::uint8_t* bytes = GetBytesBuffer(length);
      if (sub_type_ == kSubTypeVarying) {
        // The count in front has 16 bits. A value of 70000 bytes is cut to its first 65535;
        // without the cut its count would wrap to 4464.
        if (length > 0xFFFF) length = 0xFFFF;
        pw::StoreLE<std::uint16_t>(out, static_cast<std::uint16_t>(length));
        out += 2;
      }
      if (length > 0) std::memcpy(out, bytes, static_cast<std::size_t>(length));
      break;
    }
    case kTypeBoolean:
      // The two layouts differ in width as well as in value: two bytes for a data set, otherwise a
      // single byte of 1 or 0.
      if (data_set_layout)
        pw::StoreLE<std::int16_t>(out, GetBoolean() ? kFieldTrue : 0);
      else
        out[0] = GetBoolean() ? 1 : 0;
      break;
    case kTypeSmallInt:
      pw::StoreLE<std::int16_t>(out, GetSmallInt());
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      pw::StoreLE<std::int32_t>(out, GetInteger());
      break;
    case kTypeBigInt:
    // Day-time intervals stay 64-bit integers in both layouts; only timestamps change form for a
    // data set.
    case kTypeDayTimeInterval:
      pw::StoreLE<std::int64_t>(out, GetLargeInt());
      break;
    case kTypeFloat:
      pw::StoreLE<double>(out, GetFloat());
      break;
    case kTypeDecimal:
      if (data_set_layout) {
        pw::TBcd bcd;
        pw::CurrToBCD(GetDecimal(), bcd, kFieldBcdPrecision, scale_);
        std::memcpy(out, &bcd, sizeof bcd);
      } else {
        pw::StoreLE<std::int64_t>(out, GetDecimal());
      }
      break;
    case kTypeTimestamp:
      // A data set takes the timestamp as a double, which is exact for whole numbers up to 2 to
      // the 53rd.
      if (data_set_layout)
        pw::StoreLE<double>(out, static_cast<double>(GetLargeInt()));
      else
        pw::StoreLE<std::int64_t>(out, GetLargeInt());
      break;
    default:
      break;  // large objects travel through their own streams
  }
  return true;
}

void TKVNValue::SetFieldData(const void* buffer, bool data_set_layout) {
  // Here a missing buffer stands for null and clears the value, whereas in GetFieldData it is only
  // a question.
  if (buffer == nullptr) {
    SetIsNull(true);
    return;
  }
  // The flag is dropped for every type before the switch, so a large object, which has no case
  // below, becomes not null while its data stays as it was.
  SetNullFlag(false);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  switch (data_type_) {
    case kTypeCharacter: {
      // A fixed value's buffer holds its declared length of characters at most.
      const char* chars = reinterpret_cast<const char*>(in);
      const std::int32_t limit = sub_type_ == kSubTypeVarying ? -1 : GetLength();
      // A varying text is measured up to its closing zero, which must be there. For the others the
      // search stops at the limit: with a length of 5, "abc" and a zero gives 3 characters, and
      // "abcdefgh" gives 5.
      const std::size_t count =
          limit < 0 ? std::strlen(chars) : strnlen(chars, static_cast<std::size_t>(limit));
      SetString(std::string_view(chars, count));
      break;
    }
    case kTypeBytes: {
      std::int32_t count = GetLength();
      if (sub_type_ == kSubTypeVarying) {
        // For varying bytes the 16-bit count in front replaces the declared length, and the data
        // starts after it.
        count = pw::LoadLE<std::uint16_t>(in);
        in += 2;
      }
      own_bytes_.assign(in, in + (count > 0 ? count : 0));
      SetBytes(own_bytes_);
      break;
    }
    case kTypeBoolean:
      // Any value other than 0 is true, so a 1 is accepted as well as the -1 that GetFieldData
      // writes.
      SetBoolean(data_set_layout ? pw::LoadLE<std::int16_t>(in) != 0 : in[0] != 0);
      break;
    case kTypeSmallInt:
      SetSmallInt(pw::LoadLE<std::int16_t>(in));
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      SetInteger(pw::LoadLE<std::int32_t>(in));
      break;
    case kTypeBigInt:
    case kTypeDayTimeInterval:
      SetLargeInt(pw::LoadLE<std::int64_t>(in));
      break;
    case kTypeFloat:
      SetFloat(pw::LoadLE<double>(in));
      break;
    case kTypeDecimal: {
      pw::Currency value = 0;
      if (data_set_layout) {
        pw::TBcd bcd;
        std::memcpy(&bcd, in, sizeof bcd);
        // A binary-coded decimal can hold numbers that the Decimal type can't, so a failed
        // conversion is refused.
        if (!pw::BCDToCurr(bcd, value)) RefuseConversion({}, true);
      } else {
        value = pw::LoadLE<std::int64_t>(in);
      }
      // Both layouts pass through here, since neither a decoded decimal nor a raw image is bound
      // to this value's scale.
      SetDecimal(RoundDecimalTo(scale_, value));
      break;
    }
    case kTypeTimestamp:
      if (data_set_layout) {
        const double msecs = std::trunc(pw::LoadLE<double>(in));
        // The test is written as a negated "in range" so that a NaN, for which both comparisons
        // are false, is refused too. The lower limit itself fits 64 bits and passes, the upper one
        // doesn't. Without the check the cast below would be undefined for such numbers.
        if (!(msecs >= -kTwoTo63 && msecs < kTwoTo63))
          RefuseConversion(FloatToSQLText(msecs), true);
        SetLargeInt(static_cast<std::int64_t>(msecs));
      } else {
        SetLargeInt(pw::LoadLE<std::int64_t>(in));
      }
      break;
    default:
      break;
  }
}

// The reference value forwards every raw accessor to the value it stands for.

TKVNValue& TKVNReferenceValue::ReadTarget() {
  // When type, sub type, scale and collation all agree, a reader can work on the target directly
  // and skip the forwarding. If one differs, say a scale of 4 there and 2 here, the reference
  // itself is returned so that the value is read under its own description.
  TKVNValue& target = GetReferencedValue();
  const bool alike = target.DataType() == data_type_ && target.SubType() == sub_type_ &&
                     target.Scale() == scale_ && target.Collation() == collation_;
  return alike ? target : *this;
}

// Each accessor asks for the referenced value afresh and keeps no pointer to it between calls. The
// type, sub type, scale and collation aren't forwarded: the shared operations above use the
// reference's own.
bool TKVNReferenceValue::GetIsNull() { return GetReferencedValue().GetIsNull(); }
void TKVNReferenceValue::SetNullFlag(bool null) { GetReferencedValue().SetNullFlag(null); }
std::int32_t TKVNReferenceValue::GetDataSize() { return GetReferencedValue().GetDataSize(); }
void TKVNReferenceValue::SetDataSize(std::int32_t size) { GetReferencedValue().SetDataSize(size); }
std::int32_t TKVNReferenceValue::GetLength() { return GetReferencedValue().GetLength(); }
void TKVNReferenceValue::SetLength(std::int32_t length) { GetReferencedValue().SetLength(length); }
TKVNMemoryStream* TKVNReferenceValue::GetBlobStream() { return GetReferencedValue().GetBlobStream(); }
void TKVNReferenceValue::GetString(std::string& text) { GetReferencedValue().GetString(text); }
// Both the pointer and the length describe the target's buffer; the reference holds no copy of the
// characters.
const char* TKVNReferenceValue::GetStringBuffer(std::int32_t& length) {
  return GetReferencedValue().GetStringBuffer(length);
}
void TKVNReferenceValue::GetBytes(TKVNBytes& bytes) { GetReferencedValue().GetBytes(bytes); }
const std::uint8_t* TKVNReferenceValue::GetBytesBuffer(std::int32_t& length) {
  return GetReferencedValue().GetBytesBuffer(length);
}
bool TKVNReferenceValue::GetBoolean() { return GetReferencedValue().GetBoolean(); }
std::int16_t TKVNReferenceValue::GetSmallInt() { return GetReferencedValue().GetSmallInt(); }
std::int32_t TKVNReferenceValue::GetInteger() { return GetReferencedValue().GetInteger(); }
std::int64_t TKVNReferenceValue::GetLargeInt() { return GetReferencedValue().GetLargeInt(); }
pw::Currency TKVNReferenceValue::GetDecimal() { return GetReferencedValue().GetDecimal(); }
double TKVNReferenceValue::GetFloat() { return GetReferencedValue().GetFloat(); }
void TKVNReferenceValue::SetString(std::string_view text) { GetReferencedValue().SetString(text); }
void TKVNReferenceValue::SetBytes(const TKVNBytes& bytes) { GetReferencedValue().SetBytes(bytes); }
// The target itself reads the bytes, so the stream moves on just as if the target had been loaded
// directly.
void TKVNReferenceValue::SetDataFromStream(TKVNStream* stream, std::int32_t count) {
  GetReferencedValue().SetDataFromStream(stream, count);
}
void TKVNReferenceValue::SetBoolean(bool value) { GetReferencedValue().SetBoolean(value); }
void TKVNReferenceValue::SetSmallInt(std::int16_t value) { GetReferencedValue().SetSmallInt(value); }
void TKVNReferenceValue::SetInteger(std::int32_t value) { GetReferencedValue().SetInteger(value); }
void TKVNReferenceValue::SetLargeInt(std::int64_t value) { GetReferencedValue().SetLargeInt(value); }
// No rounding happens here. Assign, LoadFromStream and SetFieldData round before this call, and
// when run on a reference they do so to the reference's scale, not the target's.
void TKVNReferenceValue::SetDecimal(pw::Currency value) { GetReferencedValue().SetDecimal(value); }
void TKVNReferenceValue::SetFloat(double value) { GetReferencedValue().SetFloat(value); }

}  // namespace kvn
