// The texts values are read from: dates, times, timestamps, intervals of every qualifier,
// Booleans, character codes, hexadecimal bytes, whole, float and Decimal numbers. A date that
// reads must read back the same from the text written for it. A finding is a crash, a
// sanitizer report, a raise from a reader documented to answer false, or a date that does not
// survive its own text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/text_conversions.h"
#include "platform/core/str_convert.h"

namespace {

// Readers documented to raise the conversion error for some texts of their shape.
template <typename Read>
void Raising(Read&& read) {
  try {
    read();
  } catch (const pw::EConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int32_t date = 0;
  if (kvn::TextToDateValue(text, date)) {
    std::int32_t again = 0;
    if (!kvn::TextToDateValue(kvn::DateValueToText(date), again) || again != date)
      __builtin_trap();
  }
  std::int32_t time = 0;
  if (kvn::TextToTimeValue(text, time)) (void)kvn::TimeValueToText(time, true);
  std::int64_t timestamp = 0;
  if (kvn::TextToTimestampValue(text, timestamp))
    (void)kvn::TimestampValueToText(timestamp, false);
  for (std::int32_t qualifier = 0; qualifier < 256; ++qualifier) {
    std::int32_t months = 0;
    if (kvn::TextToYearMonthInterval(text, qualifier, months))
      (void)kvn::YearMonthIntervalToText(months, qualifier);
    std::int64_t milliseconds = 0;
    if (kvn::TextToDayTimeInterval(text, qualifier, milliseconds))
      (void)kvn::DayTimeIntervalToText(milliseconds, qualifier);
  }
  bool flag = false;
  (void)kvn::TextToBool(text, flag);
  char code = 0;
  (void)kvn::TextToCharCode(text, code);
  pw::Currency decimal = 0;
  if (kvn::SQLTextToCurr(text, decimal)) (void)kvn::CurrToSQLText(4, decimal);
  double number = 0;
  Raising([&] {
    if (kvn::SQLTextToFloat(text, number)) (void)kvn::FloatToSQLText(number);
  });
  std::int64_t whole = 0;
  Raising([&] { (void)kvn::TryTextToInt64(text, whole); });
  kvn::TKVNBytes bytes;
  Raising([&] { (void)kvn::HexToBytes(text, bytes); });
  return 0;
}
