// The evaluator's number arithmetic: whole numbers in 32 or 64 bits, Decimals as exact images
// with products and quotients rounded to four decimals (ties to even), floats as doubles. Sums,
// differences and products are formed in 128 bits and range-checked before they are stored,
// so an overflow is a 1011 error and never a wrapped number.
#include <cstdint>
#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/evaluator_support.h"
#include "dbengine/sql/expr_codes.h"

namespace kvn::eval {

// Callers narrow the number as soon as this returns, so control must not come back from here for
// an out-of-range value.
void RaiseRange(TKVNValue& result, const std::string& text) {
  result.RaiseRangeError(text, true);
  RaiseValueError("value", text, RangeReason(result.DataType(), result.SubType()));
}

// Peels off decimal digits from the lowest up, putting each in front of the last; zero is answered
// first because the loop would leave it empty.
std::string Int128Text(__int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  // Negating in the unsigned type stays defined even for the lowest 128-bit value, which has no
  // positive counterpart.
  unsigned __int128 magnitude =
      negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
  std::string digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

namespace {

// A Decimal image as its number, for the text of a range error.
std::string DecimalImageText(__int128 image) {
  const __int128 scale = pw::kCurrencyScale;
  __int128 fraction = image % scale;
  // The remainder takes the sign of the image, so it is made positive before its digits are
  // written.
  if (fraction < 0) fraction = -fraction;
  std::string text = Int128Text(image / scale);
  // The whole part carries the sign unless it truncates to zero: image -5000 gives 0 and 5000, and
  // needs the minus added to read -0.5000.
  if (image < 0 && image / scale == 0) text = "-" + text;
  std::string digits = Int128Text(fraction);
  // Leading zeros keep the place value: a fraction of 25 becomes 0025. A scale with more than four
  // decimals would make the pad count wrap.
  return text + "." + std::string(4 - digits.size(), '0') + digits;
}

constexpr __int128 kInt64Min = INT64_MIN;
constexpr __int128 kInt64Max = INT64_MAX;

}  // namespace

// The result serves only to raise the error; storing the returned number is left to the caller.
std::int32_t FitInt32(__int128 value, TKVNValue& result) {
  if (value < INT32_MIN || value > INT32_MAX) RaiseRange(result, Int128Text(value));
  return static_cast<std::int32_t>(value);
}

std::int64_t FitInt64(__int128 value, TKVNValue& result) {
  if (value < kInt64Min || value > kInt64Max) RaiseRange(result, Int128Text(value));
  return static_cast<std::int64_t>(value);
}

// The limit applies to the scaled image, not to the number it stands for, so a Decimal's whole
// part has a far smaller range than a 64-bit integer.
pw::Currency FitDecimal(__int128 image, TKVNValue& result) {
  if (image < kInt64Min || image > kInt64Max) RaiseRange(result, DecimalImageText(image));
  return static_cast<pw::Currency>(image);
}

// The denominator must not be zero. 25 / 10 is a tie on the even quotient 2 and stays 2, while 35
// / 10 is a tie on 3 and becomes 4.
pw::Currency DivideToEven(__int128 numerator, __int128 denominator, TKVNValue& result) {
  __int128 quotient = numerator / denominator;
  const __int128 remainder = numerator % denominator;
  const __int128 twice = 2 * (remainder < 0 ? -remainder : remainder);
  const __int128 divisor = denominator < 0 ? -denominator : denominator;
  // Division truncates toward zero, so rounding moves away from it. The direction comes from the
  // operands' signs because the quotient may be 0: -7 / 10 truncates to 0 and must become -1.
  if (twice > divisor || (twice == divisor && quotient % 2 != 0))
    quotient += (numerator < 0) != (denominator < 0) ? -1 : 1;
  return FitDecimal(quotient, result);
}

namespace {

constexpr __int128 kScale = pw::kCurrencyScale;

// At least one operand is a Decimal here, and a divisor must be nonzero.
void DecimalArithmetic(std::uint8_t code, TKVNValue& result, TKVNValue& left, Kind left_kind,
                       TKVNValue& right, Kind right_kind) {
  const bool left_dec = left_kind == Kind::kDecimal;
  const bool right_dec = right_kind == Kind::kDecimal;
  // Decimal images, or whole numbers where the operand is an integer.
  const __int128 a = left_dec ? left.AsDecimal() : left.AsLargeInt();
  const __int128 b = right_dec ? right.AsDecimal() : right.AsLargeInt();
  const __int128 a_image = left_dec ? a : a * kScale;
  const __int128 b_image = right_dec ? b : b * kScale;
  switch (code) {
    case kOpAdd:
      result.SetAsDecimal(FitDecimal(a_image + b_image, result));
      return;
    case kOpSubtract:
      result.SetAsDecimal(FitDecimal(a_image - b_image, result));
      return;
    case kOpMultiply:
      // A whole factor times an image is exact; two images carry the scale twice.
      if (left_dec && right_dec)
        result.SetAsDecimal(DivideToEven(a * b, kScale, result));
      else
        result.SetAsDecimal(FitDecimal(a * b, result));
      return;
    // Dividing two images cancels the scale, so it is multiplied back once; an image over a whole
    // number keeps it; a whole number over an image needs it twice. 3 / 1.5 is 3 * 10000 * 10000 /
    // 15000 = 20000, the image of 2.
    case kOpDivide:
      if (left_dec && right_dec)
        result.SetAsDecimal(DivideToEven(a * kScale, b, result));
      else if (left_dec)
        result.SetAsDecimal(DivideToEven(a, b, result));
      else
        result.SetAsDecimal(DivideToEven(a * kScale * kScale, b, result));
      return;
    default:
      return;
  }
}

// A divisor must be nonzero when whole_result is set, since the quotient is then an integer
// division.
void WholeArithmetic(std::uint8_t code, TKVNValue& result, TKVNValue& left, TKVNValue& right,
                     bool both_int, bool whole_result) {
  const __int128 a = left.AsLargeInt();
  const __int128 b = right.AsLargeInt();
  __int128 value = 0;
  switch (code) {
    case kOpAdd: value = a + b; break;
    case kOpSubtract: value = a - b; break;
    case kOpMultiply: value = a * b; break;
    case kOpDivide:
      // Without a whole result 7 / 2 is stored as 3.5; with one it goes on as 3 to the range check
      // below.
      if (!whole_result) {
        result.SetAsFloat(static_cast<double>(a) / static_cast<double>(b));
        return;
      }
      value = a / b;  // truncating, as the double quotient stored into a whole number is
      break;
    default:
      return;
  }
  // The operand types pick the range, not the size of the number: with both_int set, 2000000000 +
  // 2000000000 raises an error although 64 bits would hold it.
  if (both_int)
    result.SetAsInteger(FitInt32(value, result));
  else
    result.SetAsLargeInt(FitInt64(value, result));
}

}  // namespace

// False means an operand is not a number and the result is untouched, so the caller has to handle
// the pair itself.
bool NumberArithmetic(std::uint8_t code, TKVNValue& result, TKVNValue& left, TKVNValue& right,
                      bool whole_result) {
  const Kind left_kind = KindOf(left);
  const Kind right_kind = KindOf(right);
  if (!IsNumber(left_kind) || !IsNumber(right_kind)) return false;
  // Float is tested before Decimal, so a Decimal paired with a float is computed as a double and
  // the exact branches below never meet a float.
  if (left_kind == Kind::kFloat || right_kind == Kind::kFloat) {
    const double a = left.AsFloat();
    const double b = right.AsFloat();
    switch (code) {
      case kOpAdd: result.SetAsFloat(a + b); break;
      case kOpSubtract: result.SetAsFloat(a - b); break;
      case kOpMultiply: result.SetAsFloat(a * b); break;
      case kOpDivide: result.SetAsFloat(a / b); break;
      default: break;
    }
  } else if (left_kind == Kind::kDecimal || right_kind == Kind::kDecimal) {
    DecimalArithmetic(code, result, left, left_kind, right, right_kind);
  } else {
    WholeArithmetic(code, result, left, right,
                    IsInt(left_kind) && IsInt(right_kind), whole_result);
  }
  return true;
}

// Anything that is not a number answers false, so false does not prove a usable divisor.
bool IsZeroNumber(TKVNValue& value) {
  switch (KindOf(value)) {
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kBigInt: return value.AsLargeInt() == 0;
    case Kind::kFloat: return value.AsFloat() == 0.0;
    // The scale does not matter here: an image is zero exactly when its number is.
    case Kind::kDecimal: return value.AsDecimal() == 0;
    default: return false;
  }
}

// The view points into the value's own buffer or into scratch, so both must outlive it and stay
// unchanged while it is used.
std::string_view TextOf(TKVNValue& value, std::string& scratch) {
  if (KindOf(value) == Kind::kText) {
    std::int32_t length = 0;
    const char* buffer = value.GetStringBuffer(length);
    // A text value without a buffer falls through to the converted copy, as other types do.
    if (buffer != nullptr) return {buffer, static_cast<std::size_t>(length)};
  }
  scratch = value.AsString();
  return scratch;
}

}  // namespace kvn::eval
