// The engine's data types: identities 1 to 14, their sub-types and interval qualifiers, and the
// rules every holder of a type (value, column, parameter, expression node) applies when its
// type or sub-type changes, so that all of them agree on sizes, scales and collations. Only
// character types and CLOBs carry a collation, only Decimal a scale (0..4). Stateless.
#ifndef DBENGINE_FOUNDATION_DATA_TYPES_H
#define DBENGINE_FOUNDATION_DATA_TYPES_H

#include <cstdint>
#include <string>

namespace kvn {

// Type identities, as stored in streams and catalogs.
inline constexpr std::int32_t kTypeCharacter = 1;
inline constexpr std::int32_t kTypeBytes = 2;
inline constexpr std::int32_t kTypeLargeObject = 3;
inline constexpr std::int32_t kTypeBoolean = 4;
inline constexpr std::int32_t kTypeSmallInt = 5;
inline constexpr std::int32_t kTypeInteger = 6;
inline constexpr std::int32_t kTypeBigInt = 7;
inline constexpr std::int32_t kTypeFloat = 8;
inline constexpr std::int32_t kTypeDecimal = 9;
inline constexpr std::int32_t kTypeDate = 10;
inline constexpr std::int32_t kTypeTime = 11;
inline constexpr std::int32_t kTypeTimestamp = 12;
inline constexpr std::int32_t kTypeYearMonthInterval = 13;
inline constexpr std::int32_t kTypeDayTimeInterval = 14;

// Sub-types of character, bytes and large objects.
inline constexpr std::int32_t kSubTypeVarying = 0;
inline constexpr std::int32_t kSubTypeFixed = 130;
inline constexpr std::int32_t kSubTypeGuid = 140;
inline constexpr std::int32_t kSubTypeBlob = 0;
inline constexpr std::int32_t kSubTypeClob = 150;

// Lengths of the GUID sub-type: the braced text and the raw bytes.
inline constexpr std::int32_t kGuidTextLength = 38;
inline constexpr std::int32_t kGuidBytesLength = 16;

// Interval qualifier fields; a qualifier is a contiguous run of them (the sub-type of an
// interval type). The leading field is the highest bit.
inline constexpr std::int32_t kQualifierYear = 4;
inline constexpr std::int32_t kQualifierMonth = 2;
inline constexpr std::int32_t kQualifierDay = 128;
inline constexpr std::int32_t kQualifierHour = 64;
inline constexpr std::int32_t kQualifierMinute = 32;
inline constexpr std::int32_t kQualifierSecond = 16;
inline constexpr std::int32_t kQualifierMSecond = 8;

// 2, 4, 6 for year-month intervals; the 15 runs of Day..MSecond for day-time intervals.
bool IsYearMonthQualifier(std::int32_t qualifier);
bool IsDayTimeQualifier(std::int32_t qualifier);

// A holder's type changes to new_type: stores it and resets the other attributes as the new
// type requires (a Decimal's scale too; set it again afterwards with ApplyScale).
void NormalizeTypeAttributes(std::int32_t new_type, std::int32_t& type, std::int32_t& sub_type,
                             std::int32_t& collation, std::int32_t& scale, std::int32_t& data_size,
                             std::int32_t& length);

// Stores a sub-type the type knows and ignores others (non-interval types without sub-types get
// 0). The GUID sub-type also fixes length and size.
void ApplySubType(std::int32_t type, std::int32_t new_sub_type, std::int32_t& sub_type,
                  std::int32_t& collation, std::int32_t& data_size, std::int32_t& length);

// The record size of a type of the declared length: varying character and bytes add their
// length prefix (2 bytes with short_prefix, as in row buffers, else 4). Types without a length
// get length 0 and keep their data size.
void TypeDataSize(std::int32_t type, std::int32_t sub_type, std::int32_t declared_length,
                  bool short_prefix, std::int32_t& data_size, std::int32_t& length);

// The collation a holder of the type keeps: the given one for character types and CLOBs, else 0.
std::int32_t ApplyCollation(std::int32_t type, std::int32_t sub_type, std::int32_t collation);

// Stores a Decimal scale of 0..4 (other values leave it); every other type gets 0.
void ApplyScale(std::int32_t type, std::int32_t sub_type, std::int32_t new_scale,
                std::int32_t& scale);

// Bytes of a value's binary form; 0 for an unknown type.
std::int32_t DataTypeBinarySize(std::int32_t type, std::int32_t length);

// "VarChar", "Interval Day To Second", ...; "Unknown" for what the tables don't list.
std::string DataTypeName(std::int32_t type, std::int32_t sub_type);

// The SQL declaration in upper case: CHAR(20), DECIMAL(19,2), INTERVAL DAY; empty when the type
// or the qualifier is not valid.
std::string DataTypeDeclaration(std::int32_t type, std::int32_t sub_type, std::int32_t length,
                                std::int32_t scale);

// The qualifier alone in upper case (DAY TO MSECOND); empty when not valid for the type.
std::string IntervalQualifierName(std::int32_t type, std::int32_t qualifier);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_DATA_TYPES_H
