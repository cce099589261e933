// The data-driven side of type checking: type checks (a 256-bit set of type numbers and one
// of sub-type numbers), the named classes operands and arguments are checked against, and the
// pure tables of operator operands and results,
// assignability, CAST sources, EXTRACT parts, branch widening and literal texts. Nothing here
// raises; the validator (validator.h) checks nodes against these sets and reports.
#ifndef DBENGINE_SQL_TYPE_RULES_H
#define DBENGINE_SQL_TYPE_RULES_H

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kvn {

class TKVNExprToken;

// Bit n stands for the number n (0..255); numbers outside are never members.
class TKVNBits256 {
 public:
  constexpr TKVNBits256() = default;
  constexpr TKVNBits256(std::initializer_list<std::int32_t> numbers) {
    for (std::int32_t n : numbers) Add(n);
  }
  static constexpr TKVNBits256 Range(std::int32_t first, std::int32_t last) {
    TKVNBits256 bits;
    for (std::int32_t n = first; n <= last; ++n) bits.Add(n);
    return bits;
  }
  constexpr void Add(std::int32_t n) {
    if (n >= 0 && n < 256) words_[n >> 6] |= std::uint64_t{1} << (n & 63);
  }
  constexpr bool Has(std::int32_t n) const {
    return n >= 0 && n < 256 && (words_[n >> 6] >> (n & 63) & 1) != 0;
  }
  constexpr TKVNBits256 operator|(const TKVNBits256& other) const {
    TKVNBits256 bits = *this;
    for (int i = 0; i < 4; ++i) bits.words_[i] |= other.words_[i];
    return bits;
  }
  // The form the validator's messages take.
  std::bitset<256> ToBitset() const;

 private:
  std::array<std::uint64_t, 4> words_{};
};

// A node passes when its DataType is in Types and its SubType in SubTypes.
struct TKVNTypeCheck {
  TKVNBits256 Types;
  TKVNBits256 SubTypes{0};
  constexpr bool Contains(std::int32_t type, std::int32_t sub_type) const {
    return Types.Has(type) && SubTypes.Has(sub_type);
  }
  constexpr TKVNTypeCheck operator|(const TKVNTypeCheck& other) const {
    return {Types | other.Types, SubTypes | other.SubTypes};
  }
};

// Sub-type groups of the tables.
inline constexpr TKVNBits256 kCharSubTypes{0, 130, 140};
inline constexpr TKVNBits256 kYearMonthSubTypes{2, 4, 6};
inline constexpr TKVNBits256 kDayTimeSubTypes{8,   16,  24,  32,  48,  56,  64, 96,
                                              112, 120, 128, 192, 224, 240, 248};
inline constexpr TKVNBits256 kSingleFieldSubTypes{8, 16, 32, 64, 128};
inline constexpr TKVNBits256 kNoDaySubTypes{8, 16, 24, 32, 48, 56, 64, 96, 112, 120};
inline constexpr TKVNBits256 kIntervalSubTypes = kYearMonthSubTypes | kDayTimeSubTypes;
inline constexpr TKVNBits256 kAnySubType = TKVNBits256::Range(0, 255);

// The named classes. Character is two sets: a LOB operand is held to CLOB, anything else to
// the character sub-types (CharacterSet picks by the operand).
inline constexpr TKVNTypeCheck kSetChar{{1}, kCharSubTypes};
inline constexpr TKVNTypeCheck kSetBytes{{2}, kCharSubTypes};
inline constexpr TKVNTypeCheck kSetClob{{3}, {150}};
inline constexpr TKVNTypeCheck kSetBlob{{3}, {0}};
inline constexpr TKVNTypeCheck kSetTextOrLob{{1, 3}, {0, 130, 140, 150}};
inline constexpr TKVNTypeCheck kSetComparable{{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                                            kCharSubTypes | kIntervalSubTypes};
inline constexpr TKVNTypeCheck kSetLogical{{4, 5, 6, 7}};
inline constexpr TKVNTypeCheck kSetNumeric{TKVNBits256::Range(5, 9)};
inline constexpr TKVNTypeCheck kSetNumericOrInterval{{5, 6, 7, 8, 9, 13, 14},
                                                   TKVNBits256{0} | kIntervalSubTypes};
inline constexpr TKVNTypeCheck kSetOrderable{TKVNBits256::Range(5, 14),
                                           TKVNBits256{0} | kIntervalSubTypes};
inline constexpr TKVNTypeCheck kSetInteger{{5, 6, 7}};
inline constexpr TKVNTypeCheck kSetDate{{10}};
inline constexpr TKVNTypeCheck kSetTime{{11}};
inline constexpr TKVNTypeCheck kSetTimestamp{{12}};
inline constexpr TKVNTypeCheck kSetDateOrTimestamp{{10, 12}};
inline constexpr TKVNTypeCheck kSetTimeOrTimestamp{{11, 12}};
inline constexpr TKVNTypeCheck kSetBoolean{{4}};
inline constexpr TKVNTypeCheck kSetYearMonth{{13}, kYearMonthSubTypes};
inline constexpr TKVNTypeCheck kSetDayTime{{14}, kDayTimeSubTypes};
// Every typed value, any sub-type: what CAST and the comparisons accept at all.
inline constexpr TKVNTypeCheck kSetAnyType{TKVNBits256::Range(1, 14), kAnySubType};

// The character class for this operand: CLOB for a LOB, else Char.
const TKVNTypeCheck& CharacterSet(const TKVNExprToken& operand);

// A "?" node (kind 22).
bool IsDynamicParameter(const TKVNExprToken* node);
// The decimal value of a constant's text (lengths, counts, scales); values beyond 64 bits read
// as the largest one. False when the node is no constant or its text no integer.
bool ConstantCount(const TKVNExprToken* node, std::int64_t& value);

bool IsSingleFieldQualifier(std::int32_t sub_type);  // 8, 16, 32, 64, 128
bool HasDayField(std::int32_t sub_type);             // a day-time qualifier starting at Day

// Binary operators (codes 1..16): the left operand's check, then the right operand's check as
// the left operand (and, for LOB choices, the right operand itself) selects it. node is the
// operator node, whose type a date difference (16) already carries.
TKVNTypeCheck BinaryLeftSet(const TKVNExprToken& node);
TKVNTypeCheck BinaryRightSet(const TKVNExprToken& node, const TKVNExprToken& left,
                           const TKVNExprToken& right);
// The result type of a binary operator, 0 when the pair has none.
std::int32_t BinaryResultType(std::int32_t code, std::int32_t left_type, std::int32_t left_sub,
                              std::int32_t right_type, std::int32_t right_sub);
// Type, sub-type, collation, length and scale of node from its two checked operands (not for
// the date difference, which carries its interval type from the parser).
void SetBinaryResult(TKVNExprToken& node, const TKVNExprToken& left, const TKVNExprToken& right);

// Unary operators: negation (12) and NOT (13).
const TKVNTypeCheck& UnaryOperandSet(std::int32_t code);

// What a value may be to be assigned to a target of this type. The untyped NULL (type 0) is
// named in the set and always admitted, whatever its sub-type set says (the caller passes it
// before checking). A target without a type accepts anything.
TKVNTypeCheck AssignmentSet(std::int32_t target_type, std::int32_t target_sub,
                          const TKVNExprToken& value);
// What CAST accepts for a target of this type (after the value passed kSetAnyType).
TKVNTypeCheck CastSourceSet(std::int32_t target_type, std::int32_t target_sub);
// What an EXTRACT part (codes 52..61) accepts.
TKVNTypeCheck ExtractPartSet(std::int32_t code);

// Widens node (already holding the source branch's attributes) over one more branch.
void WidenCommonType(TKVNExprToken& node, const TKVNExprToken& branch);

// True when a literal of a date, time, timestamp or interval type has a text of that type; the
// set names the types a failing literal is reported against.
bool IsValidLiteralText(std::int32_t type, std::int32_t sub_type, std::string_view text);
TKVNTypeCheck LiteralSet(std::int32_t type);

}  // namespace kvn

#endif  // DBENGINE_SQL_TYPE_RULES_H
