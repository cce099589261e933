/*
 * Pins down how engine errors are numbered, worded and converted from other exceptions. An error
 * carries a number, a bare text and an optional line and column, and the displayed message is
 * derived from the number and the text. Two helper templates throw a given object and convert it
 * while it is being handled, because the conversion routines work on the exception in flight.
 */
#include "dbengine/foundation/engine_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/core/str_convert.h"

namespace kvn {
namespace {

// The cases sit on both sides of each limit: 1 and 9999 get the prefix, 0 and 10000 don't. The
// bare text and the number stay as given in either case.
TEST(EngineError, DisplayedMessageCarriesThePrefixOnlyForNumbersOneTo9999) {
  struct Case {
    std::int32_t number;
    const char* shown;
  } cases[] = {
      {401, "Kelvarin Error #401 The table Contents does not exist"},
      {1, "Kelvarin Error #1 The table Contents does not exist"},
      {9999, "Kelvarin Error #9999 The table Contents does not exist"},
      {10000, "The table Contents does not exist"},
      {0, "The table Contents does not exist"},
      {-5, "The table Contents does not exist"},
  };
  for (const auto& c : cases) {
    EKVNException e(c.number, "The table Contents does not exist");
    EXPECT_EQ(c.shown, e.Message()) << c.number;
    // what() returns a C string, so the characters have to be compared, not the pointers.
    EXPECT_STREQ(c.shown, e.what()) << c.number;
    EXPECT_EQ("The table Contents does not exist", e.ErrorMsg());
    EXPECT_EQ(c.number, e.ErrorCode());
    EXPECT_EQ(0, e.ErrorLine());
    EXPECT_EQ(0, e.ErrorColumn());
  }
}

TEST(EngineError, KeepsLineAndColumnOfSqlErrors) {
  EKVNException e(
      700, "An error was found in the statement at line 3 and column 14 (Expected FROM)", 3, 14);
  EXPECT_EQ(3, e.ErrorLine());
  EXPECT_EQ(14, e.ErrorColumn());
  EXPECT_EQ("Kelvarin Error #700 " + e.ErrorMsg(), e.Message());
}

TEST(EngineError, IsCaughtAsThePlatformsException) {
  // Catching the base by reference keeps the thrown object whole; catching by value would slice
  // it.
  try {
    throw EKVNException(601, "The table Contents is corrupt (Bad header)");
  } catch (const pw::Exception& e) {
    EXPECT_EQ("Kelvarin Error #601 The table Contents is corrupt (Bad header)", e.Message());
  }
}

// std::current_exception gives a null pointer outside a handler, so the conversion has to happen
// inside the catch block.
template <typename Thrown>
EKVNException Reported(const Thrown& thrown) {
  try {
    throw thrown;
  } catch (...) {
    return AsEngineException(std::current_exception());
  }
}

TEST(EngineError, ForeignExceptionsAreReportedAs9999) {
  const EKVNException convert = Reported(pw::EConvertError("'x' is not a valid integer value"));
  EXPECT_EQ(9999, convert.ErrorCode());
  EXPECT_EQ("'x' is not a valid integer value", convert.ErrorMsg());
  EXPECT_EQ("Kelvarin Error #9999 'x' is not a valid integer value", convert.Message());
  EXPECT_EQ(9999, Reported(std::runtime_error("disk on fire")).ErrorCode());
  EXPECT_EQ("disk on fire", Reported(std::runtime_error("disk on fire")).ErrorMsg());
  // An int has no what() to take a text from, so the number is 9999 and the text stays empty.
  EXPECT_EQ(9999, Reported(42).ErrorCode());
  EXPECT_EQ("", Reported(42).ErrorMsg());
  EXPECT_EQ(9999, AsEngineException(nullptr).ErrorCode());

  // An engine error goes through unchanged, keeping its number, text and position instead of
  // becoming 9999.
  const EKVNException own =
      Reported(EKVNException(1004, "The column Title in the table Contents cannot be NULL", 2, 7));
  EXPECT_EQ(1004, own.ErrorCode());
  EXPECT_EQ("The column Title in the table Contents cannot be NULL", own.ErrorMsg());
  EXPECT_EQ(2, own.ErrorLine());
  EXPECT_EQ(7, own.ErrorColumn());
}

// RaiseStatementError takes only a position, so it must be called while the inner exception is
// being handled. What it throws leaves the inner handler and is caught by the outer one, which
// returns a copy.
template <typename Thrown>
EKVNException RaisedInStatement(const Thrown& thrown, std::int32_t line, std::int32_t column) {
  try {
    try {
      throw thrown;
    } catch (...) {
      RaiseStatementError(line, column);
    }
  } catch (const EKVNException& e) {
    return e;
  }
  // Reached only if nothing was raised; the number 0 then fails the caller's checks.
  return EKVNException(0, "not raised");
}

TEST(EngineError, AFailingRoutineStatementKeepsTheInnerNumberAndGetsItsPosition) {
  // The inner error's own position, 1 and 1, gives way to 12 and 5, while its number stays and its
  // text ends up in the parentheses.
  const EKVNException inner = RaisedInStatement(
      EKVNException(1011, "An error occurred with the value abc (A conversion error occurred)", 1,
                    1),
      12, 5);
  EXPECT_EQ(1011, inner.ErrorCode());
  EXPECT_EQ(
      "An error occurred with the statement at line 12 and column 5 (An error occurred "
      "with the value abc (A conversion error occurred))",
      inner.ErrorMsg());
  EXPECT_EQ(12, inner.ErrorLine());
  EXPECT_EQ(5, inner.ErrorColumn());
  EXPECT_EQ("Kelvarin Error #1011 " + inner.ErrorMsg(), inner.Message());

  // A routine's own error number outside 1..9999 keeps showing without the prefix.
  const EKVNException custom = RaisedInStatement(EKVNException(50000, "Stock too low"), 3, 9);
  EXPECT_EQ(50000, custom.ErrorCode());
  EXPECT_EQ(custom.ErrorMsg(), custom.Message());

  // A foreign exception raised in a statement gets 900, not the 9999 that AsEngineException gives
  // it.
  const EKVNException foreign = RaisedInStatement(std::runtime_error("Out of memory"), 4, 2);
  EXPECT_EQ(900, foreign.ErrorCode());
  EXPECT_EQ("An error occurred with the statement at line 4 and column 2 (Out of memory)",
            foreign.ErrorMsg());
}

TEST(EngineError, ValueRangeErrorsAre1011) {
  try {
    RaiseValueRangeError("70000", "SmallInt");
    // Without this the test would pass silently if the call returned normally.
    ADD_FAILURE();
  } catch (const EKVNException& e) {
    EXPECT_EQ(1011, e.ErrorCode());
    EXPECT_EQ(
        "An error occurred with the value 70000 (The value is out of the range of "
        "permissible values for the SmallInt type)",
        e.ErrorMsg());
  }
}

}  // namespace
}  // namespace kvn
