// Type attribute rules and type names. The qualifier names are kept once, in the mixed case of
// the display names; declarations and qualifier texts are those names upper-cased.
#include "dbengine/foundation/data_types.h"

#include <cstdint>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/string_routines.h"

namespace kvn {
namespace {

// Gives names, widths and attribute rules to the engine's types. A lookup in the two qualifier
// tables is also the validity test for interval sub-types, and a width of 0 from FixedWidth also
// marks a number that is no type. The routines keep no state: they change the attributes their
// caller passes by reference. NormalizeTypeAttributes sets them for a new type, after which
// ApplySubType, TypeDataSize, ApplyCollation and ApplyScale refine single ones. DataTypeName gives
// display text, which DataTypeDeclaration upper-cases into SQL.
struct QualifierName {
  std::int32_t qualifier;
  const char* name;
};

// A range is the sum of its field bits: 6 is Year (4) plus Month (2).
constexpr QualifierName kYearMonthNames[] = {{2, "Month"}, {4, "Year"}, {6, "Year To Month"}};

// Unbroken runs of field bits alone are listed, so Minute To MSecond is 32 + 16 + 8 = 56, while
// Day plus Minute without Hour (160) is not found and counts as invalid.
constexpr QualifierName kDayTimeNames[] = {{8, "MSecond"},
                                           {16, "Second"},
                                           {24, "Second To MSecond"},
                                           {32, "Minute"},
                                           {48, "Minute To Second"},
                                           {56, "Minute To MSecond"},
                                           {64, "Hour"},
                                           {96, "Hour To Minute"},
                                           {112, "Hour To Second"},
                                           {120, "Hour To MSecond"},
                                           {128, "Day"},
                                           {192, "Day To Hour"},
                                           {224, "Day To Minute"},
                                           {240, "Day To Second"},
                                           {248, "Day To MSecond"}};

// The mixed-case qualifier name, or nullptr when the type has no such qualifier.
const char* QualifierText(std::int32_t type, std::int32_t qualifier) {
  // The type picks the table, so a Year qualifier (4) asked for under a day-time interval finds
  // nothing.
  if (type == kTypeYearMonthInterval) {
    for (const auto& entry : kYearMonthNames)
      if (entry.qualifier == qualifier) return entry.name;
  } else if (type == kTypeDayTimeInterval) {
    for (const auto& entry : kDayTimeNames)
      if (entry.qualifier == qualifier) return entry.name;
  }
  return nullptr;
}

// The fixed width of the types that have no declared length; 0 for the others.
std::int32_t FixedWidth(std::int32_t type) {
  // Character, bytes and large objects also give 0, so a caller must deal with those three before
  // it reads 0 as an unknown type.
  switch (type) {
    case kTypeBoolean:
      return 1;
    case kTypeSmallInt:
      return 2;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      return 4;
    case kTypeBigInt:
    case kTypeFloat:
    case kTypeDecimal:
    case kTypeTimestamp:
    case kTypeDayTimeInterval:
      return 8;
    default:
      return 0;
  }
}

// The value 0 is varying here but BLOB for large objects, so a sub-type has a meaning only
// together with its type.
bool IsStringSubType(std::int32_t sub_type) {
  return sub_type == kSubTypeVarying || sub_type == kSubTypeFixed || sub_type == kSubTypeGuid;
}

// "Char(20)", or the bare word when the length is 0.
std::string WithLength(const char* word, std::int32_t length) {
  std::string text = word;
  if (length != 0) text += "(" + std::to_string(length) + ")";
  return text;
}

}  // namespace

bool IsYearMonthQualifier(std::int32_t qualifier) {
  return QualifierText(kTypeYearMonthInterval, qualifier) != nullptr;
}

bool IsDayTimeQualifier(std::int32_t qualifier) {
  return QualifierText(kTypeDayTimeInterval, qualifier) != nullptr;
}

void NormalizeTypeAttributes(std::int32_t new_type, std::int32_t& type, std::int32_t& sub_type,
                             std::int32_t& collation, std::int32_t& scale, std::int32_t& data_size,
                             std::int32_t& length) {
  // The type is stored before it is checked, so an unknown number is kept as well.
  type = new_type;
  switch (new_type) {
    case kTypeCharacter:
    case kTypeBytes:
      // Fixed and GUID survive a change between character and bytes; a leftover such as CLOB (150)
      // or an interval qualifier becomes varying. Length and data size stay as they were, so a new
      // prefix is not counted until TypeDataSize runs.
      if (sub_type != kSubTypeFixed && sub_type != kSubTypeGuid) sub_type = kSubTypeVarying;
      scale = 0;
      if (new_type == kTypeBytes) collation = 0;
      return;
    case kTypeLargeObject:
      // The sub-type has to be settled first, because the collation test below depends on it.
      if (sub_type != kSubTypeClob) sub_type = kSubTypeBlob;
      length = 0;
      data_size = 0;
      scale = 0;
      if (sub_type != kSubTypeClob) collation = 0;
      return;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      // A qualifier valid for the new type is kept. Day To MSecond (248) carried to a year-month
      // interval becomes 0, which is no qualifier.
      if (QualifierText(new_type, sub_type) == nullptr) sub_type = 0;
      break;
    default:
      if (FixedWidth(new_type) == 0) return;  // not a type: the other attributes stay
      sub_type = 0;
      break;
  }
  // Shared end for the fixed-width types: a Decimal, for example, leaves with length 0, size 8 and
  // scale 0.
  length = 0;
  data_size = FixedWidth(new_type);
  scale = 0;
  collation = 0;
}

void ApplySubType(std::int32_t type, std::int32_t new_sub_type, std::int32_t& sub_type,
                  std::int32_t& collation, std::int32_t& data_size, std::int32_t& length) {
  switch (type) {
    case kTypeCharacter:
    case kTypeBytes:
      // Checked before the store, so a refused sub-type such as CLOB on a character type leaves
      // the attributes untouched.
      if (!IsStringSubType(new_sub_type)) return;
      sub_type = new_sub_type;
      if (new_sub_type == kSubTypeGuid) {
        // 38 for text and 16 for bytes, with no prefix in the size; the other sub-types leave
        // length and size to TypeDataSize.
        length = type == kTypeCharacter ? kGuidTextLength : kGuidBytesLength;
        data_size = length;
      }
      return;
    case kTypeLargeObject:
      if (new_sub_type == kSubTypeClob) {
        sub_type = new_sub_type;
      } else if (new_sub_type == kSubTypeBlob) {
        sub_type = new_sub_type;
        // A BLOB cannot keep a collation that was set while the holder was a CLOB.
        collation = 0;
      }
      return;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      // 0 is in neither table, so this call cannot clear a qualifier; NormalizeTypeAttributes can.
      if (QualifierText(type, new_sub_type) != nullptr) sub_type = new_sub_type;
      return;
    default:
      sub_type = 0;
      return;
  }
}

void TypeDataSize(std::int32_t type, std::int32_t sub_type, std::int32_t declared_length,
                  bool short_prefix, std::int32_t& data_size, std::int32_t& length) {
  switch (type) {
    case kTypeCharacter:
    case kTypeBytes:
    {
      // A length near the 32-bit limit leaves no room for the count in front: the size stops
      // at the limit instead of wrapping.
      const std::int32_t count_size = sub_type == kSubTypeVarying ? (short_prefix ? 2 : 4) : 0;
      // A varying length of 20 gives size 22 with the short prefix and 24 without; fixed and GUID
      // give 20.
      length = declared_length;
      data_size = declared_length > INT32_MAX - count_size ? INT32_MAX
                                                           : declared_length + count_size;
      return;
    }
    case kTypeLargeObject:
      length = declared_length;
      data_size = declared_length;
      return;
    default:
      // The data size is left alone because NormalizeTypeAttributes has already set the fixed
      // width.
      length = 0;
      return;
  }
}

std::int32_t ApplyCollation(std::int32_t type, std::int32_t sub_type, std::int32_t collation) {
  if (type == kTypeCharacter || (type == kTypeLargeObject && sub_type == kSubTypeClob))
    return collation;
  return 0;
}

void ApplyScale(std::int32_t type, std::int32_t sub_type, std::int32_t new_scale,
                std::int32_t& scale) {
  // A new scale of 5 on a Decimal is ignored and the former scale stays. The sub-type plays no
  // part.
  if (type != kTypeDecimal)
    scale = 0;
  else if (new_scale >= 0 && new_scale <= 4)
    scale = new_scale;
}

std::int32_t DataTypeBinarySize(std::int32_t type, std::int32_t length) {
  // The length comes back without a prefix, unlike the size from TypeDataSize.
  if (type == kTypeCharacter || type == kTypeBytes || type == kTypeLargeObject) return length;
  return FixedWidth(type);
}

std::string DataTypeName(std::int32_t type, std::int32_t sub_type) {
  // Indexed by type minus kTypeBoolean, so the order must follow the identities 4 to 12: Date is
  // 10 - 4 = 6.
  static const char* const kSimpleNames[] = {"Boolean", "SmallInt", "Integer", "BigInt",   "Float",
                                             "Decimal", "Date",     "Time",    "Timestamp"};
  switch (type) {
    case kTypeCharacter:
    case kTypeBytes:
      if (sub_type == kSubTypeGuid) return "GUID";
      if (sub_type == kSubTypeFixed) return type == kTypeCharacter ? "Char" : "Byte";
      if (sub_type == kSubTypeVarying) return type == kTypeCharacter ? "VarChar" : "VarByte";
      return "Unknown";
    case kTypeLargeObject:
      if (sub_type == kSubTypeBlob) return "BLOB";
      if (sub_type == kSubTypeClob) return "CLOB";
      return "Unknown";
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval: {
      const char* qualifier = QualifierText(type, sub_type);
      return qualifier != nullptr ? std::string("Interval ") + qualifier : "Unknown";
    }
    default:
      // The range test guards the array index.
      if (type >= kTypeBoolean && type <= kTypeTimestamp) return kSimpleNames[type - kTypeBoolean];
      return "Unknown";
  }
}

std::string DataTypeDeclaration(std::int32_t type, std::int32_t sub_type, std::int32_t length,
                                std::int32_t scale) {
  std::string text;
  switch (type) {
    case kTypeCharacter:
    case kTypeBytes: {
      const bool chars = type == kTypeCharacter;
      // A sub-type other than fixed or GUID is declared as varying, where DataTypeName would
      // answer "Unknown".
      if (sub_type == kSubTypeFixed)
        text = WithLength(chars ? "Char" : "Byte", length);
      else if (sub_type == kSubTypeGuid)
        text = "GUID";
      else
        text = WithLength(chars ? "VarChar" : "VarByte", length);
      break;
    }
    case kTypeLargeObject:
      text = sub_type == kSubTypeClob ? "CLOB" : "BLOB";
      break;
    case kTypeDecimal:
      // The precision is the fixed text 19; scale 0 drops the brackets.
      text = scale != 0 ? "Decimal(19," + std::to_string(scale) + ")" : "Decimal";
      break;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      // Tested first, since DataTypeName would return "Unknown" and that word would end up in the
      // declaration.
      if (QualifierText(type, sub_type) != nullptr) text = DataTypeName(type, sub_type);
      break;
    default:
      if (type >= kTypeBoolean && type <= kTypeTimestamp) text = DataTypeName(type, sub_type);
      break;
  }
  return UpperCaseBinary(text);
}

std::string IntervalQualifierName(std::int32_t type, std::int32_t qualifier) {
  const char* name = QualifierText(type, qualifier);
  return name != nullptr ? UpperCaseBinary(name) : std::string();
}

}  // namespace kvn
