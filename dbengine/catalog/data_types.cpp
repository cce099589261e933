// The in-memory lists of data types and collations and their information tables.
#include "dbengine/catalog/data_types.h"

#include <memory>

#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/environment.h"

namespace kvn {

namespace {

// One row of the built-in type list, kept as plain constant data; TKVNDataTypes::Fill copies the
// four fields into a TKVNDataType object. The pair DataType and SubType tells rows apart, since
// several names share one DataType.
struct DataTypeEntry {
  const char* Name;
  const char* Description;
  std::int32_t DataType;
  // 0 where the DataType alone identifies the type, as for Boolean or Date.
  std::int32_t SubType;
};

// Row order is the listing order. An interval's SubType is a bit mask with one bit per unit it
// spans: year 4 and month 2; day 128, hour 64, minute 32, second 16 and millisecond 8. A range
// sets the bits from its first unit through its last, so Day To Second is 128 + 64 + 32 + 16 =
// 240.
constexpr DataTypeEntry kDataTypes[] = {
    {"Char", "Fixed-length character type", kTypeCharacter, kSubTypeFixed},
    {"VarChar", "Variable-length character type", kTypeCharacter, kSubTypeVarying},
    {"GUID", "GUID type", kTypeCharacter, kSubTypeGuid},
    {"Byte", "Fixed-length binary type", kTypeBytes, kSubTypeFixed},
    {"VarByte", "Variable-length binary type", kTypeBytes, kSubTypeVarying},
    {"BLOB", "Large variable-length binary object type", kTypeLargeObject, kSubTypeBlob},
    {"CLOB", "Large variable-length character object type", kTypeLargeObject, kSubTypeClob},
    {"Boolean", "Boolean type", kTypeBoolean, 0},
    {"SmallInt", "Signed 16-bit integer type", kTypeSmallInt, 0},
    {"Integer", "Signed 32-bit integer type", kTypeInteger, 0},
    {"BigInt", "Signed 64-bit integer type", kTypeBigInt, 0},
    {"Float", "Double-precision floating point type", kTypeFloat, 0},
    {"Decimal", "Fixed-point numeric type with a maximum scale of 4", kTypeDecimal, 0},
    {"Date", "Date type", kTypeDate, 0},
    {"Time", "Time type", kTypeTime, 0},
    {"Timestamp", "Date and time type", kTypeTimestamp, 0},
    {"Interval Year", "Interval between two dates in years", kTypeYearMonthInterval, 4},
    {"Interval Year To Month", "Interval between two dates in years and months",
     kTypeYearMonthInterval, 6},
    {"Interval Month", "Interval between two dates in months", kTypeYearMonthInterval, 2},
    {"Interval Day", "Interval between two dates in days", kTypeDayTimeInterval, 128},
    {"Interval Day To Hour", "Interval between two dates in days and hours",
     kTypeDayTimeInterval, 192},
    {"Interval Day To Minute", "Interval between two dates in days, hours, and minutes",
     kTypeDayTimeInterval, 224},
    {"Interval Day To Second",
     "Interval between two dates in days, hours, minutes, and seconds", kTypeDayTimeInterval,
     240},
    {"Interval Day To MSecond",
     "Interval between two dates in days, hours, minutes, seconds, and milliseconds",
     kTypeDayTimeInterval, 248},
    {"Interval Hour", "Interval between two dates and/or times in hours", kTypeDayTimeInterval,
     64},
    {"Interval Hour To Minute", "Interval between two dates and/or times in hours and minutes",
     kTypeDayTimeInterval, 96},
    {"Interval Hour To Second",
     "Interval between two dates and/or times in hours, minutes, and seconds",
     kTypeDayTimeInterval, 112},
    {"Interval Hour To MSecond",
     "Interval between two dates and/or times in hours, minutes, seconds, and milliseconds",
     kTypeDayTimeInterval, 120},
    {"Interval Minute", "Interval between two dates and/or times in minutes",
     kTypeDayTimeInterval, 32},
    {"Interval Minute To Second", "Interval between two dates and/or times in minutes and seconds",
     kTypeDayTimeInterval, 48},
    {"Interval Minute To MSecond",
     "Interval between two dates and/or times in minutes, seconds, and milliseconds",
     kTypeDayTimeInterval, 56},
    {"Interval Second", "Interval between two dates and/or times in seconds",
     kTypeDayTimeInterval, 16},
    {"Interval Second To MSecond",
     "Interval between two dates and/or times in seconds and milliseconds",
     kTypeDayTimeInterval, 24},
    {"Interval MSecond", "Interval between two dates and/or times in milliseconds",
     kTypeDayTimeInterval, 8},
};

}  // namespace

// The subtype is not passed on, so rows that differ only in it report the same size, for example
// all the day-time intervals.
std::int32_t TKVNDataType::BinarySize() const { return DataTypeBinarySize(data_type_, 0); }

// Fill and GetDataType cast items to TKVNDataType without a check, so the class created here must
// stay in step with them.
TKVNConfigObject* TKVNDataTypes::CreateObject() { return new TKVNDataType(Root()); }

void TKVNDataTypes::Fill() {
  // Emptying the list first lets Fill run again without listing a type twice.
  Clear();
  SetSystem(true);
  for (const DataTypeEntry& entry : kDataTypes) {
    // The unique_ptr owns the object until Add has returned, so an exception on the way frees it.
    // Releasing before Add could leak it; not releasing at all would delete an object the list
    // still holds.
    auto type = std::unique_ptr<TKVNDataType>(static_cast<TKVNDataType*>(NewObject()));
    type->SetName(entry.Name);
    type->SetDescription(entry.Description);
    type->SetDataType(entry.DataType);
    type->SetSubType(entry.SubType);
    Add(type.get());
    type.release();
  }
}

// The type codes are not exposed as columns. The longest name in kDataTypes has 26 characters,
// within the 40 declared for Name.
void TKVNDataTypes::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table, {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoInteger("BinarySize")},
      {"Name"});
}

TKVNConfigObject* TKVNCollations::CreateObject() { return new TKVNCollation(Root()); }

void TKVNCollations::Fill(const TKVNEnvironment& environment) {
  Clear();
  SetSystem(true);
  for (const TKVNLocale& locale : environment.Locales()) {
    // CheckUnique is overridden to do nothing, so this test is what keeps names unique. The first
    // locale wins: if "ABC" is followed by "abc", the second is skipped and its id and description
    // are not listed.
    if (FindByName(locale.Abbreviation, false) != nullptr) continue;
    auto collation = std::unique_ptr<TKVNCollation>(static_cast<TKVNCollation*>(NewObject()));
    // The id has to be set here because AssignID does nothing for a collation.
    collation->SetID(locale.LocaleID);
    collation->SetName(locale.Abbreviation);
    collation->SetDescription(locale.Name);
    Add(collation.get());
    collation.release();
  }
}

// The locale id held as the object's id has no column here.
void TKVNCollations::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table, {InfoVarChar("Name", 40, true), InfoClob("Description")},
                         {"Name"});
}

}  // namespace kvn
