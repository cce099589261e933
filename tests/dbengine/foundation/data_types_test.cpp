/*
 * Table-driven checks of the rules that tie a type code to its sub type, collation, scale, data
 * size and length. Most tests feed literal rows of codes to one free function and compare its
 * results with expected values written out by hand. Attributes bundles the six values so that a
 * whole holder is compared and printed at once, and Normalized adapts the in-place function to
 * that form. The later tests cover binary sizes, display names, declarations and interval
 * qualifiers. No state passes from one test to another.
 */
#include "dbengine/foundation/data_types.h"

#include <gtest/gtest.h>

#include "dbengine/foundation/dynamic_arrays.h"

namespace kvn {
namespace {

// The six attributes of a holder of a type.
struct Attributes {
  std::int32_t type, sub_type, collation, scale, data_size, length;
  // The defaulted comparison covers all six members, so one EXPECT_EQ also catches an attribute
  // that should have stayed as it was.
  bool operator==(const Attributes&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Attributes; without it a failure would print raw bytes.
void PrintTo(const Attributes& a, std::ostream* os) {
  *os << "{type " << a.type << ", sub " << a.sub_type << ", coll " << a.collation << ", scale "
      << a.scale << ", size " << a.data_size << ", len " << a.length << "}";
}

// Takes its argument by value because the function under test rewrites the attributes in place;
// the case row keeps its "before" for the next use.
Attributes Normalized(Attributes a, std::int32_t new_type) {
  NormalizeTypeAttributes(new_type, a.type, a.sub_type, a.collation, a.scale, a.data_size,
                          a.length);
  return a;
}

constexpr std::int32_t kCollation = 0x00100409;

TEST(DataTypes, NormalizeTypeAttributesFollowsTheNewType) {
  const Attributes char10{1, 130, kCollation, 0, 10, 10};
  const Attributes decimal2{9, 0, 0, 2, 8, 0};
  const Attributes clob{3, 150, kCollation, 0, 0, 0};
  const Attributes day_second{14, 240, 0, 0, 8, 0};
  // Type 1 to 2 keeps sub type 130 and both sizes but drops the collation. Moving to a fixed-size
  // type clears sub type, collation and length and sets the binary size, such as 4 for type 6. A
  // scale is lost even from 9 to 9, while an interval keeps its qualifier only when its type code
  // stays the same. The unknown codes 0 and 15 replace the type and leave the rest alone.
  struct Case {
    Attributes before;
    std::int32_t new_type;
    Attributes after;
  } cases[] = {
      {char10, 2, {2, 130, 0, 0, 10, 10}},
      {char10, 1, char10},
      {char10, 3, {3, 0, 0, 0, 0, 0}},
      {char10, 4, {4, 0, 0, 0, 1, 0}},
      {char10, 5, {5, 0, 0, 0, 2, 0}},
      {char10, 6, {6, 0, 0, 0, 4, 0}},
      {char10, 10, {10, 0, 0, 0, 4, 0}},
      {char10, 11, {11, 0, 0, 0, 4, 0}},
      {char10, 7, {7, 0, 0, 0, 8, 0}},
      {char10, 8, {8, 0, 0, 0, 8, 0}},
      {char10, 12, {12, 0, 0, 0, 8, 0}},
      {decimal2, 9, {9, 0, 0, 0, 8, 0}},
      {decimal2, 1, {1, 0, 0, 0, 8, 0}},
      {clob, 3, clob},
      {clob, 1, {1, 0, kCollation, 0, 0, 0}},
      {{1, 140, kCollation, 0, 38, 38}, 2, {2, 140, 0, 0, 38, 38}},
      {day_second, 14, day_second},
      {day_second, 13, {13, 0, 0, 0, 4, 0}},
      {{13, 6, 0, 0, 4, 0}, 13, {13, 6, 0, 0, 4, 0}},
      {{13, 6, 0, 0, 4, 0}, 14, {14, 0, 0, 0, 8, 0}},
      {char10, 0, {0, 130, kCollation, 0, 10, 10}},
      {char10, 15, {15, 130, kCollation, 0, 10, 10}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.after, Normalized(c.before, c.new_type)) << "new type " << c.new_type;
}

TEST(DataTypes, ApplySubTypeStoresOnlyWhatTheTypeKnows) {
  // A sub type the type does not know leaves everything unchanged, as 150 on type 1 or the
  // qualifier 40 on type 14. Sub type 140 also forces size and length, to 38 for type 1 and 16 for
  // type 2. Setting 0 on type 3 removes the collation along with 150. Type 6 has no sub types, so
  // a stray 130 is reset to 0.
  struct Case {
    std::int32_t type, new_sub_type;
    Attributes before, after;
  } cases[] = {
      {1, 130, {1, 0, kCollation, 0, 24, 20}, {1, 130, kCollation, 0, 24, 20}},
      {1, 140, {1, 0, kCollation, 0, 24, 20}, {1, 140, kCollation, 0, 38, 38}},
      {2, 140, {2, 0, 0, 0, 24, 20}, {2, 140, 0, 0, 16, 16}},
      {1, 150, {1, 130, kCollation, 0, 10, 10}, {1, 130, kCollation, 0, 10, 10}},
      {3, 150, {3, 0, kCollation, 0, 0, 0}, {3, 150, kCollation, 0, 0, 0}},
      {3, 0, {3, 150, kCollation, 0, 0, 0}, {3, 0, 0, 0, 0, 0}},
      {3, 130, {3, 150, kCollation, 0, 0, 0}, {3, 150, kCollation, 0, 0, 0}},
      {13, 6, {13, 2, 0, 0, 4, 0}, {13, 6, 0, 0, 4, 0}},
      {13, 8, {13, 2, 0, 0, 4, 0}, {13, 2, 0, 0, 4, 0}},
      {14, 120, {14, 8, 0, 0, 8, 0}, {14, 120, 0, 0, 8, 0}},
      {14, 40, {14, 8, 0, 0, 8, 0}, {14, 8, 0, 0, 8, 0}},
      {6, 130, {6, 130, 0, 0, 4, 0}, {6, 0, 0, 0, 4, 0}},
  };
  for (const auto& c : cases) {
    Attributes a = c.before;
    // Type and scale are not handed over, so the expected rows must repeat them from "before".
    ApplySubType(c.type, c.new_sub_type, a.sub_type, a.collation, a.data_size, a.length);
    EXPECT_EQ(c.after, a) << c.type << "/" << c.new_sub_type;
  }
}

TEST(DataTypes, TypeDataSizeAddsTheLengthPrefixOfVaryingTypes) {
  // The prefix is 2 bytes when short and 4 otherwise: a declared 20 becomes 22 or 24, while the
  // length stays 20. Sub types 130 and 140 and type 3 get no prefix.
  struct Case {
    std::int32_t type, sub_type, declared;
    bool short_prefix;
    std::int32_t size, length;
  } cases[] = {
      {1, 0, 20, true, 22, 20},  {1, 0, 20, false, 24, 20},  {1, 130, 20, true, 20, 20},
      {2, 0, 16, false, 20, 16}, {2, 140, 16, true, 16, 16}, {3, 150, 500, true, 500, 500},
      {6, 0, 20, true, 99, 0},
  };
  for (const auto& c : cases) {
    // Both start at values the function would not produce for these rows. The type 6 row relies on
    // it: size must still be 99, so it was not written, while length must have become 0.
    std::int32_t size = 99, length = -1;
    TypeDataSize(c.type, c.sub_type, c.declared, c.short_prefix, size, length);
    EXPECT_EQ(c.size, size) << c.type << "/" << c.sub_type;
    EXPECT_EQ(c.length, length) << c.type << "/" << c.sub_type;
  }
}

// Type 3 takes a collation only with sub type 150, and type 2 takes none.
TEST(DataTypes, CollationAndScaleBelongToTheirTypesOnly) {
  EXPECT_EQ(kCollation, ApplyCollation(1, 130, kCollation));
  EXPECT_EQ(kCollation, ApplyCollation(3, 150, kCollation));
  EXPECT_EQ(0, ApplyCollation(3, 0, kCollation));
  EXPECT_EQ(0, ApplyCollation(2, 0, kCollation));
  // Type 9 accepts scales 0 to 4; 5 and -1 leave the old scale of 2 in place. Any scale on type 6
  // ends as 0.
  struct Case {
    std::int32_t type, old_scale, new_scale, scale;
  } cases[] = {{9, 2, 3, 3}, {9, 2, 5, 2}, {9, 2, -1, 2}, {9, 2, 0, 0}, {9, 1, 4, 4}, {6, 2, 3, 0}};
  for (const auto& c : cases) {
    std::int32_t scale = c.old_scale;
    ApplyScale(c.type, 0, c.new_scale, scale);
    EXPECT_EQ(c.scale, scale) << c.type << " " << c.new_scale;
  }
}

TEST(DataTypes, BinarySizes) {
  // The index is the type code. Types 1 to 3 hand back the declared length, here 7, and the others
  // ignore it; 0 and 15, on either side of the known codes, give 0.
  const std::int32_t sizes[] = {0, 7, 7, 7, 1, 2, 4, 8, 8, 8, 4, 4, 8, 4, 8, 0};
  for (std::int32_t type = 0; type <= 15; ++type)
    EXPECT_EQ(sizes[type], DataTypeBinarySize(type, 7)) << type;
}

TEST(DataTypes, DisplayNamesDeclarationsAndQualifiers) {
  // A length of 0 leaves the brackets out of the declaration, and the decimal precision of 19
  // appears only with a non-zero scale. Interval sub types are sums of unit bits: 120 is
  // 64+32+16+8, hour to msecond. 40 is 32+8, which skips the second, so it has no name. Sub type
  // 150 on type 1 has no name either but still declares as VARCHAR.
  struct Case {
    std::int32_t type, sub_type, length, scale;
    const char* name;
    const char* declaration;
    const char* qualifier;
  } cases[] = {
      {1, 0, 20, 0, "VarChar", "VARCHAR(20)", ""},
      {1, 0, 0, 0, "VarChar", "VARCHAR", ""},
      {1, 130, 20, 0, "Char", "CHAR(20)", ""},
      {1, 130, 0, 0, "Char", "CHAR", ""},
      {1, 140, 38, 0, "GUID", "GUID", ""},
      {2, 0, 8, 0, "VarByte", "VARBYTE(8)", ""},
      {2, 130, 4, 0, "Byte", "BYTE(4)", ""},
      {2, 140, 16, 0, "GUID", "GUID", ""},
      {3, 0, 0, 0, "BLOB", "BLOB", ""},
      {3, 150, 0, 0, "CLOB", "CLOB", ""},
      {4, 0, 0, 0, "Boolean", "BOOLEAN", ""},
      {5, 0, 0, 0, "SmallInt", "SMALLINT", ""},
      {6, 0, 0, 0, "Integer", "INTEGER", ""},
      {7, 0, 0, 0, "BigInt", "BIGINT", ""},
      {8, 0, 0, 0, "Float", "FLOAT", ""},
      {9, 0, 0, 0, "Decimal", "DECIMAL", ""},
      {9, 0, 0, 2, "Decimal", "DECIMAL(19,2)", ""},
      {10, 0, 0, 0, "Date", "DATE", ""},
      {11, 0, 0, 0, "Time", "TIME", ""},
      {12, 0, 0, 0, "Timestamp", "TIMESTAMP", ""},
      {13, 2, 0, 0, "Interval Month", "INTERVAL MONTH", "MONTH"},
      {13, 4, 0, 0, "Interval Year", "INTERVAL YEAR", "YEAR"},
      {13, 6, 0, 0, "Interval Year To Month", "INTERVAL YEAR TO MONTH", "YEAR TO MONTH"},
      {13, 8, 0, 0, "Unknown", "", ""},
      {14, 8, 0, 0, "Interval MSecond", "INTERVAL MSECOND", "MSECOND"},
      {14, 16, 0, 0, "Interval Second", "INTERVAL SECOND", "SECOND"},
      {14, 24, 0, 0, "Interval Second To MSecond", "INTERVAL SECOND TO MSECOND",
       "SECOND TO MSECOND"},
      {14, 32, 0, 0, "Interval Minute", "INTERVAL MINUTE", "MINUTE"},
      {14, 48, 0, 0, "Interval Minute To Second", "INTERVAL MINUTE TO SECOND", "MINUTE TO SECOND"},
      {14, 56, 0, 0, "Interval Minute To MSecond", "INTERVAL MINUTE TO MSECOND",
       "MINUTE TO MSECOND"},
      {14, 64, 0, 0, "Interval Hour", "INTERVAL HOUR", "HOUR"},
      {14, 96, 0, 0, "Interval Hour To Minute", "INTERVAL HOUR TO MINUTE", "HOUR TO MINUTE"},
      {14, 112, 0, 0, "Interval Hour To Second", "INTERVAL HOUR TO SECOND", "HOUR TO SECOND"},
      {14, 120, 0, 0, "Interval Hour To MSecond", "INTERVAL HOUR TO MSECOND", "HOUR TO MSECOND"},
      {14, 128, 0, 0, "Interval Day", "INTERVAL DAY", "DAY"},
      {14, 192, 0, 0, "Interval Day To Hour", "INTERVAL DAY TO HOUR", "DAY TO HOUR"},
      {14, 224, 0, 0, "Interval Day To Minute", "INTERVAL DAY TO MINUTE", "DAY TO MINUTE"},
      {14, 240, 0, 0, "Interval Day To Second", "INTERVAL DAY TO SECOND", "DAY TO SECOND"},
      {14, 248, 0, 0, "Interval Day To MSecond", "INTERVAL DAY TO MSECOND", "DAY TO MSECOND"},
      {14, 40, 0, 0, "Unknown", "", ""},
      {14, 2, 0, 0, "Unknown", "", ""},
      {1, 150, 0, 0, "Unknown", "VARCHAR", ""},
      {0, 0, 0, 0, "Unknown", "", ""},
      {15, 0, 0, 0, "Unknown", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.name, DataTypeName(c.type, c.sub_type)) << c.type << "/" << c.sub_type;
    EXPECT_EQ(c.declaration, DataTypeDeclaration(c.type, c.sub_type, c.length, c.scale))
        << c.type << "/" << c.sub_type;
    EXPECT_EQ(c.qualifier, IntervalQualifierName(c.type, c.sub_type))
        << c.type << "/" << c.sub_type;
  }
}

// A valid qualifier is an unbroken run of units. Five day-time units give 5+4+3+2+1 = 15 runs, and
// two year-month units give 2+1 = 3.
TEST(DataTypes, ExactlyFifteenDayTimeQualifiersAndThreeYearMonthOnes) {
  int day_time = 0, year_month = 0;
  // The loop tries every combination of eight bits; each true result adds 1 to its counter.
  for (std::int32_t q = 0; q < 256; ++q) {
    day_time += IsDayTimeQualifier(q);
    year_month += IsYearMonthQualifier(q);
  }
  EXPECT_EQ(15, day_time);
  EXPECT_EQ(3, year_month);
}

TEST(DataTypes, TheSharedEmptyNameListIsEmpty) { EXPECT_TRUE(EmptyStringsArray.empty()); }

}  // namespace
}  // namespace kvn
