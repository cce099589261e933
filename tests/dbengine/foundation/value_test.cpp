// Typed values: stored images, the value stream byte for byte, the null flag, clearing,
// assignment, type changes, length limits, reference values and the data-set buffer form.
#include "dbengine/foundation/value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/text_conversions.h"
#include "platform/data/bcd.h"
#include "tests/dbengine/foundation/value_test_support.h"

namespace kvn {
namespace {

using testing::ConversionError;
using testing::MakeValue;
using testing::Outcome;
using testing::RangeError;
using testing::TruncationError;
using ValuePtr = std::unique_ptr<TKVNContainedValue>;

// Copies the whole stream from its start, whatever the current position, so it can be used on a
// stream that was just written or read. The copy is independent of the stream and can be resized
// freely.
TKVNBytes Contents(const TKVNMemoryStream& stream) {
  return TKVNBytes(stream.GetMemory(), stream.GetMemory() + stream.GetSize());
}

std::string Hex(const TKVNBytes& bytes) { return BytesToHex(bytes); }

// The value stream of a value, as hexadecimal text.
std::string Streamed(TKVNValue& value) {
  // Starts from an empty stream each time, so the text holds only what this one call wrote,
  // beginning with the null byte.
  TKVNMemoryStream stream;
  value.SaveToStream(stream);
  return testing::StreamHex(stream);
}

// n blanks as hexadecimal text.
std::string Blanks(std::size_t n) {
  // Two hexadecimal digits stand for one blank, 0x20. The GUID row needs 35 of them to fill its
  // three characters up to 38.
  std::string hex;
  for (std::size_t i = 0; i < n; ++i) hex += "20";
  return hex;
}

// One sample per type, shared by the tests on images, round trips and clearing. A type added to
// kTyped is thereby covered by all three.
struct Typed {
  const char* label;
  // A factory and not a stored value, because the tests change what they get: one call gives the
  // original, a second call gives an equal value to be nulled and loaded again.
  std::function<ValuePtr()> make;
  std::string image;   // the stored image, as hexadecimal text
  std::string stream;  // the value stream
};

// The stream is a null byte, 00 for a value present, followed by the data. Character, byte and
// large object types put a 32-bit count before the data, low byte first. A varying value already
// has that count in its image; a fixed one or a large object gets it only in the stream, as
// Char(5) shows. Numbers are stored low byte first: 1.5 as a Decimal is 15000 or 0x3A98, and two
// hours are 7200000 milliseconds or 0x6DDD00.
const Typed kTyped[] = {
    {"Char(5)", [] { auto v = MakeValue(kTypeCharacter, kSubTypeFixed, 5); v->SetAsString("ab"); return v; },
     "6162202020", "00050000006162202020"},
    {"VarChar", [] { auto v = MakeValue(kTypeCharacter); v->SetAsString("abc"); return v; },
     "03000000616263", "0003000000616263"},
    {"GUID text", [] { auto v = MakeValue(kTypeCharacter, kSubTypeGuid, 38); v->SetAsString("{x}"); return v; },
     "7B787D" + Blanks(35), "0026000000" "7B787D" + Blanks(35)},
    {"Byte(4)", [] { auto v = MakeValue(kTypeBytes, kSubTypeFixed, 4); v->SetAsBytes({1, 2}); return v; },
     "01020000", "000400000001020000"},
    {"VarByte", [] { auto v = MakeValue(kTypeBytes); v->SetAsBytes({1, 2}); return v; },
     "020000000102", "00020000000102"},
    {"BLOB", [] { auto v = MakeValue(kTypeLargeObject); v->SetAsBytes({9, 8, 7}); return v; },
     "090807", "0003000000090807"},
    {"CLOB", [] { auto v = MakeValue(kTypeLargeObject, kSubTypeClob); v->SetAsString("hi"); return v; },
     "6869", "00020000006869"},
    {"Boolean", [] { auto v = MakeValue(kTypeBoolean); v->SetAsBoolean(true); return v; }, "01", "0001"},
    {"SmallInt", [] { auto v = MakeValue(kTypeSmallInt); v->SetAsSmallInt(-2); return v; }, "FEFF", "00FEFF"},
    {"Integer", [] { auto v = MakeValue(kTypeInteger); v->SetAsInteger(0x01020304); return v; },
     "04030201", "0004030201"},
    {"BigInt", [] { auto v = MakeValue(kTypeBigInt); v->SetAsLargeInt(-1); return v; },
     "FFFFFFFFFFFFFFFF", "00FFFFFFFFFFFFFFFF"},
    {"Float", [] { auto v = MakeValue(kTypeFloat); v->SetAsFloat(1.5); return v; },
     "000000000000F83F", "00000000000000F83F"},
    {"Decimal", [] { auto v = MakeValue(kTypeDecimal, 0, 0, 4); v->SetAsString("1.5"); return v; },
     "983A000000000000", "00983A000000000000"},
    {"Date", [] { auto v = MakeValue(kTypeDate); v->SetAsString("0001-01-01"); return v; },
     "01000000", "0001000000"},
    {"Time", [] { auto v = MakeValue(kTypeTime); v->SetAsString("00:00:01"); return v; },
     "E8030000", "00E8030000"},
    {"Timestamp", [] { auto v = MakeValue(kTypeTimestamp); v->SetAsString("0001-01-01 00:00:01"); return v; },
     "E85F260500000000", "00E85F260500000000"},
    {"Year To Month", [] { auto v = MakeValue(kTypeYearMonthInterval, 6); v->SetAsString("1-02"); return v; },
     "0E000000", "000E000000"},
    {"Hour interval", [] { auto v = MakeValue(kTypeDayTimeInterval, 64); v->SetAsString("2"); return v; },
     "00DD6D0000000000", "0000DD6D0000000000"},
};

// Pins the exact bytes, which anything written earlier or read elsewhere depends on. A change of
// layout that is consistent on both sides would pass the round trip below and fail only here.
TEST(Value, StoredImagesAndStreams) {
  for (const Typed& t : kTyped) {
    ValuePtr value = t.make();
    TKVNBytes image = Contents(*value->GetBlobStream());
    // A varying value's stream has room beyond its data; the count says what is used.
    image.resize(t.image.size() / 2);
    // The count of a varying value lies inside the bytes compared, so a wrong count fails as
    // surely as wrong data.
    EXPECT_EQ(t.image, Hex(image)) << t.label;
    EXPECT_EQ(t.stream, Streamed(*value)) << t.label;
  }
}

// Complements the fixed bytes above: what SaveToStream writes, LoadFromStream must read back
// completely and without going further.
TEST(Value, StreamRoundTripsByteForByte) {
  for (const Typed& t : kTyped) {
    ValuePtr value = t.make();
    TKVNMemoryStream stream;
    value->SaveToStream(stream);
    ValuePtr copy = t.make();
    // The factory filled the copy with the very value expected. Setting it to null clears that, so
    // equality later can come only from the load.
    copy->SetIsNull(true);
    // Writing leaves the position at the end, where there would be nothing to load.
    stream.SetPosition(0);
    copy->LoadFromStream(stream);
    // The load must stop exactly at the end of the value, since values written one after another
    // would otherwise be read from the wrong place.
    EXPECT_EQ(stream.GetSize(), stream.GetPosition()) << t.label;
    EXPECT_FALSE(copy->IsNull());
    EXPECT_EQ(t.stream, Streamed(*copy)) << t.label;
    EXPECT_EQ(0, value->Compare(*copy, 0, 0, false)) << t.label;
  }
}

// A null value is the single byte 01 with no count or data after it, whatever its type would need.
TEST(Value, NullStreamsAsOneByteAndClearsOnLoad) {
  auto value = MakeValue(kTypeInteger);
  EXPECT_TRUE(value->IsNull());
  EXPECT_EQ("01", Streamed(*value));
  auto loaded = MakeValue(kTypeInteger);
  // Gives the load something to clear. A reader that only set the flag would leave 77 behind.
  loaded->SetAsInteger(77);
  TKVNMemoryStream stream;
  // Nothing follows this byte, so a load that went on to read four bytes of data would run past
  // the end.
  stream.WriteByte(1);
  stream.SetPosition(0);
  loaded->LoadFromStream(stream);
  EXPECT_TRUE(loaded->IsNull());
  EXPECT_EQ(0, loaded->GetInteger());
}

// The stream carries the full four places while the value has a scale of its own, so loading
// rounds as storing does. -1.2350 at scale 2 lies halfway and goes away from zero to -1.24.
TEST(Value, LoadingRoundsADecimalToTheScale) {
  auto decimal = MakeValue(kTypeDecimal, 0, 0, 2);
  TKVNMemoryStream stream;
  // Written by hand instead of with SaveToStream, because a value of scale 2 could not produce an
  // unrounded image itself.
  stream.WriteByte(0);
  stream.WriteInt64(-12350);
  stream.SetPosition(0);
  decimal->LoadFromStream(stream);
  EXPECT_EQ(-12400, decimal->GetDecimal());
}

// An image whose rounding leaves the 64-bit range is refused as the engine's own error.
TEST(Value, LoadingADecimalThatRoundsOutOfRangeIsRefused) {
  // At scale 0 these fractions, .5807, .5808 and .5767, round away from zero to 922337203685478 or
  // its negative, which is beyond the largest image. The third case shows that the value need not
  // be at the very limit. The error names the value as it stood in the stream.
  const struct {
    std::int64_t image;
    const char* text;
  } cases[] = {{INT64_MAX, "922337203685477.5807"}, {INT64_MIN, "-922337203685477.5808"},
               {INT64_MAX - 40, "922337203685477.5767"}};
  for (const auto& c : cases) {
    auto decimal = MakeValue(kTypeDecimal, 0, 0, 0);
    TKVNMemoryStream stream;
    stream.WriteByte(0);
    stream.WriteInt64(c.image);
    stream.SetPosition(0);
    EXPECT_EQ(RangeError(c.text, "Decimal"), Outcome([&] {
                decimal->LoadFromStream(stream);
                return std::string();
              }));
  }
}

// A count from a stream is compared with the bytes left before it is used, so a damaged count
// gives an engine error instead of a huge allocation or a read past the end.
TEST(Value, StreamCountsAreCheckedAgainstWhatRemains) {
  for (std::int32_t type : {kTypeCharacter, kTypeBytes, kTypeLargeObject}) {
    auto value = MakeValue(type);
    TKVNMemoryStream stream;
    stream.WriteByte(0);
    // Claims a million bytes while only the four written next remain. The error names the count.
    stream.WriteInt32(1000000);
    stream.WriteInt32(0);
    stream.SetPosition(0);
    EXPECT_EQ(ConversionError("1000000"), Outcome([&] {
                value->LoadFromStream(stream);
                return std::string();
              }))
        << type;
  }
  // A large object's count of 0 or less stores an empty object without reading.
  auto blob = MakeValue(kTypeLargeObject);
  // Gives the object content first, so that the size of 0 below proves the old data was dropped.
  blob->SetAsBytes({1, 2, 3});
  TKVNMemoryStream stream;
  stream.WriteByte(0);
  stream.WriteInt32(-5);
  // A byte beyond the value, there only to be left alone: one remaining byte at the end shows that
  // nothing after the count was consumed.
  stream.WriteByte(0xEE);
  stream.SetPosition(0);
  blob->LoadFromStream(stream);
  EXPECT_EQ(0, blob->GetDataSize());
  EXPECT_EQ(1, stream.GetRemaining());
}

// The declared length is enforced by the cast value only. Text and bytes behave alike while the
// check is on and differ once it is off.
TEST(Value, VaryingLengthLimits) {
  auto cast = MakeValue<TKVNCastContainedValue>(kTypeCharacter, kSubTypeVarying, 5);
  // Eight characters into a length of 5, but the three lost are blanks, so the text is cut without
  // an error.
  cast->SetAsString("abc     ");
  EXPECT_EQ("abc  ", cast->AsString());
  // Here the character lost is not a blank, so the store is refused. The error names the full
  // text, and the value stored before stays in place.
  EXPECT_EQ(TruncationError("abcdef"), Outcome([&] {
              cast->SetAsString("abcdef");
              return std::string();
            }));
  EXPECT_EQ("abc  ", cast->AsString());
  // Without the check the same text is cut to five characters instead of refused.
  cast->SetLengthCheck(false);
  cast->SetAsString("abcdef");
  EXPECT_EQ("abcde", cast->AsString());

  auto bytes = MakeValue<TKVNCastContainedValue>(kTypeBytes, kSubTypeVarying, 2);
  EXPECT_EQ(TruncationError("010203"), Outcome([&] {
              bytes->SetAsBytes({1, 2, 3});
              return std::string();
            }));
  // For bytes, turning the check off removes the limit altogether: all three bytes are kept in a
  // value declared with length 2.
  bytes->SetLengthCheck(false);
  bytes->SetAsBytes({1, 2, 3});
  EXPECT_EQ("010203", bytes->AsString());

  // A plain contained value does not limit: the declared length is only a declaration.
  auto plain = MakeValue(kTypeCharacter, kSubTypeVarying, 2);
  plain->SetAsString("abcdef");
  EXPECT_EQ("abcdef", plain->AsString());
}

// A fixed Char holds its declared length at all times. Short text is padded with blanks, and
// longer text is cut without an error, unlike in the cast value above.
TEST(Value, FixedCharIsPaddedToItsLength) {
  auto fixed = MakeValue(kTypeCharacter, kSubTypeFixed, 5);
  fixed->SetAsString("ab");
  EXPECT_EQ("ab   ", fixed->AsString());
  EXPECT_EQ(5, fixed->GetLength());
  fixed->SetAsString("abcdefg");
  EXPECT_EQ("abcde", fixed->AsString());
  auto varying = MakeValue(kTypeCharacter);
  varying->SetAsString("abc");
  // For a varying value the length is that of the text stored, not a declared one.
  EXPECT_EQ(3, varying->GetLength());
}

// Clearing leaves a different empty state for each family of types: blanks in fixed text, zero
// bytes in fixed binary, no content in varying values and large objects, and zero in the rest.
TEST(Value, SettingNullClearsTheData) {
  for (const Typed& t : kTyped) {
    ValuePtr value = t.make();
    value->SetIsNull(true);
    EXPECT_TRUE(value->IsNull());
    // Only lifts the flag, so that the data left underneath can be read. Without it the checks
    // would look at a null value and not at what clearing stored.
    value->SetIsNull(false);
    const std::int32_t type = value->DataType();
    // Fixed and GUID text share this branch, as do fixed bytes below, where one byte shows as two
    // digits. Other types are checked on their first byte only, which the samples make non-zero
    // except for the Float and the Hour interval.
    if (type == kTypeCharacter && value->SubType() != kSubTypeVarying)
      EXPECT_EQ(std::string(static_cast<std::size_t>(value->GetLength()), ' '), value->AsString());
    else if (type == kTypeBytes && value->SubType() != kSubTypeVarying)
      EXPECT_EQ(std::string(static_cast<std::size_t>(value->GetLength()) * 2, '0'), value->AsString());
    else if (type == kTypeCharacter || type == kTypeBytes || type == kTypeLargeObject)
      EXPECT_EQ("", value->AsString()) << t.label;
    else
      EXPECT_EQ("00", BytesToHex(value->AsBytes()).substr(0, 2)) << t.label;
  }
  // Read through the plain getter, to show that the stored byte itself went back to false.
  auto flag = MakeValue(kTypeBoolean);
  flag->SetAsBoolean(true);
  flag->SetIsNull(true);
  EXPECT_FALSE(flag->GetBoolean());
}

// Assign copies the stored data when the types match and converts when they do not. The raw copy
// still respects the target, which is what the decimals and large objects below pin down.
TEST(Value, AssignCopiesRawOrConverts) {
  auto decimal4 = MakeValue(kTypeDecimal, 0, 0, 4);
  auto decimal2 = MakeValue(kTypeDecimal, 0, 0, 2);
  // Equal types but different scales: 1.2350 must be rounded to the target's two places, to 12400,
  // because the image alone would carry digits that scale does not allow.
  for (auto [from, to] : {std::pair{12350, 12400}, std::pair{-12350, -12400}}) {
    decimal4->SetAsDecimal(from);
    decimal2->Assign(*decimal4);
    EXPECT_EQ(to, decimal2->GetDecimal());
  }
  // Intervals copy their count whatever the qualifiers; only the text shows whole years.
  auto year_month = MakeValue(kTypeYearMonthInterval, 6);
  // 14 months go into an interval that shows years only. The count stays 14, as with the setters
  // that take a qualifier.
  year_month->SetAsYearMonthInterval(14);
  auto years = MakeValue(kTypeYearMonthInterval, 4);
  years->Assign(*year_month);
  EXPECT_EQ(14, years->GetInteger());
  EXPECT_EQ("1", years->AsString());

  // The two bytes 41 and 42 show as 4142 in a binary object and as AB in a character object or a
  // Character value. The content is the same; only the way the target reads it differs.
  auto blob = MakeValue(kTypeLargeObject);
  blob->SetAsBytes({0x41, 0x42});
  auto blob_copy = MakeValue(kTypeLargeObject);
  blob_copy->Assign(*blob);
  EXPECT_EQ("4142", blob_copy->AsString());
  auto clob = MakeValue(kTypeLargeObject, kSubTypeClob);
  clob->Assign(*blob);
  EXPECT_EQ("AB", clob->AsString());
  auto text = MakeValue(kTypeCharacter);
  text->Assign(*blob);
  EXPECT_EQ("AB", text->AsString());
  auto integer = MakeValue(kTypeInteger);
  // A large object has no conversion to a number. The error names the integer's own text, 0, and
  // not the content of the object.
  EXPECT_EQ(ConversionError("0"), Outcome([&] {
              integer->Assign(*blob);
              return std::string();
            }));

  auto source = MakeValue(kTypeInteger);
  source->SetAsInteger(42);
  text->Assign(*source);
  EXPECT_EQ("42", text->AsString());
  auto bytes = MakeValue(kTypeBytes);
  // Bytes become text by their character codes, 0x31 and 0x32 giving 12, not as the hexadecimal
  // digits 3132 that AsString would show.
  bytes->SetAsBytes({0x31, 0x32});
  text->Assign(*bytes);
  EXPECT_EQ("12", text->AsString());
  auto date = MakeValue(kTypeDate);
  date->SetAsDate(738945);
  auto timestamp = MakeValue(kTypeTimestamp);
  timestamp->Assign(*date);
  EXPECT_EQ("2024-02-29 00:00", timestamp->AsString());
  auto hours = MakeValue(kTypeDayTimeInterval, 64);
  // 7200000 milliseconds are two hours. The source's qualifier decides the unit, so the integer
  // becomes 2 and not the raw count.
  hours->SetAsDayTimeInterval(7200000);
  integer->Assign(*hours);
  EXPECT_EQ(2, integer->GetInteger());

  // A null source makes the target null and clears its data, so the 2 assigned just before must be
  // gone.
  auto null = MakeValue(kTypeInteger);
  integer->Assign(*null);
  EXPECT_TRUE(integer->IsNull());
  EXPECT_EQ(0, integer->GetInteger());
}

// Setting one attribute may reset others that the new type cannot have, so the order of the calls
// matters: the data type comes first, then the attributes that depend on it.
TEST(Value, TypeChangesFollowTheTypeRules) {
  auto value = MakeValue(kTypeCharacter, kSubTypeFixed, 10, 0, 0x409);
  EXPECT_EQ(0x409, value->Collation());
  // Character and Bytes share their sub-types and lengths, so both survive the change. A collation
  // has no meaning for bytes and is dropped.
  value->SetDataType(kTypeBytes);
  EXPECT_EQ(kSubTypeFixed, value->SubType());
  EXPECT_EQ(10, value->GetLength());
  EXPECT_EQ(0, value->Collation());
  value->SetDataType(kTypeInteger);
  EXPECT_EQ(0, value->SubType());
  EXPECT_EQ(4, value->GetDataSize());
  // Ignored without an error, because an Integer has no collation to set.
  value->SetCollation(0x409);
  EXPECT_EQ(0, value->Collation());

  // Starts from a value without a type. The GUID sub-type brings its own length, 38 for text, and
  // allocates the data at once; as bytes the same sub-type has 16.
  TKVNContainedValue guid;
  guid.SetDataType(kTypeCharacter);
  guid.SetSubType(kSubTypeGuid);
  EXPECT_EQ(38, guid.GetLength());
  EXPECT_EQ(38, guid.GetDataSize());
  TKVNContainedValue guid_bytes;
  guid_bytes.SetDataType(kTypeBytes);
  guid_bytes.SetSubType(kSubTypeGuid);
  EXPECT_EQ(16, guid_bytes.GetLength());

  auto decimal = MakeValue(kTypeDecimal, 0, 0, 3);
  // A scale beyond the four places of the image, or below zero, leaves the old one in place
  // instead of raising an error.
  decimal->SetScale(5);
  EXPECT_EQ(3, decimal->Scale());
  decimal->SetScale(-1);
  EXPECT_EQ(3, decimal->Scale());

  // A varying value holds its count and what it stores, not room for its declared length.
  auto varying = MakeValue(kTypeCharacter, kSubTypeVarying, 5);
  // Four bytes are just the count, which is 0. Storing three characters makes it 4 + 3 = 7,
  // whatever length was declared.
  EXPECT_EQ(4, varying->GetDataSize());
  EXPECT_EQ(0, varying->GetLength());
  varying->SetAsString("abc");
  EXPECT_EQ(7, varying->GetDataSize());
  EXPECT_EQ(3, varying->GetLength());
  // Old data under a new type never reads past the stream.
  auto reused = MakeValue(kTypeFloat);
  // 0.1 is chosen because its first four bytes are 9A 99 99 99. Taken as the count of a varying
  // text, they mean far more than the eight bytes there; a number such as 1.5 would give a
  // harmless 0.
  reused->SetAsFloat(0.1);
  reused->SetDataType(kTypeCharacter);
  EXPECT_LE(static_cast<std::int32_t>(reused->AsString().size()), reused->GetDataSize());
}

// Stands for another value, as the column and parameter references of the engine do.
class Reference : public TKVNReferenceValue {
 public:
  // Keeps a plain reference and owns nothing, so the target must outlive this object.
  explicit Reference(TKVNValue& target) : target_(target) {}
  // The one hook a reference has to supply: data and null flag are reached through it, while the
  // type attributes stay with the reference.
  TKVNValue& GetReferencedValue() override { return target_; }

 private:
  TKVNValue& target_;
};

// Reads and writes pass through to the target, but the type used for converting is the reference's
// own, and it must be set before the value is used.
TEST(Value, ReferenceValueForwardsTheData) {
  auto target = MakeValue(kTypeInteger);
  Reference reference(*target);
  reference.SetDataType(kTypeInteger);
  EXPECT_TRUE(reference.IsNull());
  EXPECT_EQ("01", Streamed(reference));
  // The text is converted by the reference's type and lands in the target as 12, whose null flag
  // is cleared along with it.
  reference.SetAsString("12");
  EXPECT_EQ(12, target->AsInteger());
  EXPECT_FALSE(target->IsNull());
  EXPECT_EQ("000C000000", Streamed(reference));
  // Its own type attributes govern conversions over the referenced data.
  Reference as_date(*target);
  // The same four bytes are now read as a day count, with 0001-01-01 as day 1, so 12 becomes
  // 0001-01-12. The target stays an Integer.
  as_date.SetDataType(kTypeDate);
  EXPECT_EQ("0001-01-12", as_date.AsString());
  EXPECT_EQ(0, reference.Compare(*target, 0, 0, false));
  reference.SetIsNull(true);
  EXPECT_TRUE(target->IsNull());
  // Text is read from the characters of the value referred to.
  auto text = MakeValue(kTypeCharacter);
  text->SetAsString("a text longer than a short string");
  Reference over_text(*text);
  over_text.SetDataType(kTypeCharacter);
  EXPECT_EQ("a text longer than a short string", over_text.AsString());
}

// A reference hands out the value it stands for to be read directly only when that value reads
// as the reference would: every type attribute alike. Otherwise the reference itself, whose
// attributes govern the reads.
TEST(Value, ReadTargetOnlyWhenTheAttributesAgree) {
  struct Case {
    const char* label;
    std::int32_t data_type, sub_type, scale, collation;
    bool direct;
  };
  // Apart from the first, a case differs from the target in exactly one attribute, so a comparison
  // that skips that attribute fails under its own label.
  const Case cases[] = {
      {"all alike", kTypeCharacter, 0, 0, 0, true},
      {"another data type", kTypeBytes, 0, 0, 0, false},
      {"another sub-type", kTypeCharacter, 1, 0, 0, false},
      {"another scale", kTypeCharacter, 0, 2, 0, false},
      {"another collation", kTypeCharacter, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto target = MakeValue(kTypeCharacter);
    target->SetAsString("abc");
    Reference reference(*target);
    // The data type goes first, because setting it can reset the sub-type and the collation given
    // afterwards.
    reference.SetDataType(c.data_type);
    reference.SetSubType(c.sub_type);
    reference.SetScale(c.scale);
    reference.SetCollation(c.collation);
    TKVNValue& read = reference.ReadTarget();
    // The cast gives both branches one pointer type, which the conditional needs. Comparing
    // addresses shows which object was handed out; equal contents would not.
    EXPECT_EQ(c.direct ? static_cast<TKVNValue*>(target.get()) : &reference, &read);
    // Holds in both outcomes: whichever object is returned, it has the attributes the reference
    // promises.
    EXPECT_EQ(reference.DataType(), read.DataType());
    EXPECT_EQ(reference.Collation(), read.Collation());
  }
  // A value that is no reference reads itself.
  auto plain = MakeValue(kTypeInteger);
  EXPECT_EQ(plain.get(), &plain->ReadTarget());
}

// The flag picks between two buffer forms, which differ for some types. A Boolean is one byte, or
// the two bytes FFFF in the layout form; a Timestamp is a 64-bit count, or a double, 1000 becoming
// 408F400000000000 with its low byte first. Text ends with a zero byte, and varying bytes start
// with a 16-bit count.
TEST(Value, FieldDataInBothLayouts) {
  struct Case {
    const char* label;
    std::function<ValuePtr()> make;
    bool layout;
    std::string buffer;
  } cases[] = {
      {"Char", [] { auto v = MakeValue(kTypeCharacter); v->SetAsString("ab"); return v; }, false, "616200"},
      {"VarByte", [] { auto v = MakeValue(kTypeBytes); v->SetAsBytes({7, 8, 9}); return v; }, false, "0300070809"},
      {"Byte(3)", [] { auto v = MakeValue(kTypeBytes, kSubTypeFixed, 3); v->SetAsBytes({7}); return v; }, false, "070000"},
      {"Boolean", [] { auto v = MakeValue(kTypeBoolean); v->SetAsBoolean(true); return v; }, false, "01"},
      {"Boolean layout", [] { auto v = MakeValue(kTypeBoolean); v->SetAsBoolean(true); return v; }, true, "FFFF"},
      {"SmallInt", [] { auto v = MakeValue(kTypeSmallInt); v->SetAsSmallInt(3); return v; }, true, "0300"},
      {"Date", [] { auto v = MakeValue(kTypeDate); v->SetAsDate(2); return v; }, true, "02000000"},
      {"day-time", [] { auto v = MakeValue(kTypeDayTimeInterval, 8); v->SetAsLargeInt(5); return v; }, true, "0500000000000000"},
      {"Float", [] { auto v = MakeValue(kTypeFloat); v->SetAsFloat(1.5); return v; }, true, "000000000000F83F"},
      {"Decimal", [] { auto v = MakeValue(kTypeDecimal, 0, 0, 2); v->SetAsString("1.5"); return v; }, false, "983A000000000000"},
      {"Timestamp", [] { auto v = MakeValue(kTypeTimestamp); v->SetAsTimestamp(1000); return v; }, false, "E803000000000000"},
      {"Timestamp layout", [] { auto v = MakeValue(kTypeTimestamp); v->SetAsTimestamp(1000); return v; }, true, "0000000000408F40"},
  };
  for (auto& c : cases) {
    ValuePtr value = c.make();
    // The filler makes unwritten bytes visible: the zero that ends the text must really be
    // written, and would not be noticed in a buffer of zeros.
    TKVNBytes buffer(64, 0xCC);
    ASSERT_TRUE(value->GetFieldData(buffer.data(), c.layout));
    // Cuts the buffer to the bytes expected, which are then all that is left for reading the value
    // back.
    buffer.resize(c.buffer.size() / 2);
    EXPECT_EQ(c.buffer, Hex(buffer)) << c.label;
    // Read back into a value of the same type.
    ValuePtr copy = c.make();
    // Clears the value the factory stored, so that the comparison proves the buffer was read.
    copy->SetIsNull(true);
    copy->SetFieldData(buffer.data(), c.layout);
    EXPECT_EQ(0, value->Compare(*copy, 0, 0, false)) << c.label;
  }
}

// In the layout form a Decimal travels as a BCD record and not as its 64-bit image, so it is
// checked field by field here. The null cases show what a null buffer pointer means in each
// direction.
TEST(Value, FieldDataOfDecimalsAndNulls) {
  auto decimal = MakeValue(kTypeDecimal, 0, 0, 2);
  decimal->SetAsString("-12.5");
  pw::TBcd bcd;
  ASSERT_TRUE(decimal->GetFieldData(&bcd, true));
  EXPECT_EQ(32, bcd.Precision);
  // The low six bits hold the number of decimal places, here the scale of 2. The highest bit,
  // tested next, is the sign.
  EXPECT_EQ(2, bcd.SignSpecialPlaces & 0x3F);
  EXPECT_NE(0, bcd.SignSpecialPlaces & 0x80);
  pw::Currency back = 0;
  ASSERT_TRUE(pw::BCDToCurr(bcd, back));
  EXPECT_EQ(-125000, back);

  // Read back rounded to the value's scale.
  pw::CurrToBCD(12345, bcd, 32, 4);
  decimal->SetFieldData(&bcd, true);
  EXPECT_EQ(12300, decimal->GetDecimal());
  bcd.Precision = 0;  // a record no decimal can come from
  EXPECT_EQ(ConversionError(""), Outcome([&] {
              decimal->SetFieldData(&bcd, true);
              return std::string();
            }));

  auto null = MakeValue(kTypeInteger);
  // The result tells whether there is a value. With no buffer the call writes nothing and serves
  // as a null test: false here, true once a number is stored.
  EXPECT_FALSE(null->GetFieldData(nullptr, false));
  null->SetAsInteger(1);
  EXPECT_TRUE(null->GetFieldData(nullptr, false));
  // In the other direction a null pointer stores null, so the 1 set before must no longer count as
  // a value.
  null->SetFieldData(nullptr, false);
  EXPECT_TRUE(null->IsNull());

  // A layout timestamp is truncated toward zero.
  auto timestamp = MakeValue(kTypeTimestamp);
  // The fraction and the sign tell the ways of rounding apart: truncation gives -1500, while the
  // nearest number or the next lower one would be -1501.
  const double msecs = -1500.9;
  timestamp->SetFieldData(&msecs, true);
  EXPECT_EQ(-1500, timestamp->GetLargeInt());
}

// The size is compared with that of the empty object, and only as a lower bound, because the
// stream may reserve more room than the 1000 bytes stored.
TEST(Value, MemorySizeCountsTheStream) {
  auto value = MakeValue(kTypeLargeObject);
  const std::int64_t empty = value->MemorySize();
  value->SetAsBytes(TKVNBytes(1000, 1));
  EXPECT_GE(value->MemorySize(), empty + 1000);
}

}  // namespace
}  // namespace kvn
