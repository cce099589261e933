/*
 * Checks the environment's locale table, tick arithmetic and system queries, along with the free
 * functions that pack and unpack ids. A language id is the primary language plus 1024 times the
 * sublanguage, and a locale id adds 65536 times the sort order. A collation id is a locale id with
 * flags set in higher bits, which is why the bit tests start from a plain locale and end by
 * getting it back.
 */
#include "dbengine/foundation/environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <unistd.h>

#include "platform/core/system_locales.h"

namespace kvn {
namespace {

TEST(Environment, LocaleListStartsWithTheBinaryEntry) {
  TKVNEnvironment env;
  // An assertion that stops the test, because the checks below read the first two entries.
  ASSERT_GT(env.LocaleCount(), 100);
  const TKVNLocale& first = env.Locales().front();
  EXPECT_EQ(0, first.LocaleID);
  EXPECT_EQ("ANSI (Binary)", first.Name);
  EXPECT_EQ("ANSI", first.Abbreviation);
  EXPECT_EQ(1025, env.Locales()[1].LocaleID);
  EXPECT_EQ("Arabic (Saudi Arabia)", env.Locales()[1].Name);
  EXPECT_EQ("ARA", env.Locales()[1].Abbreviation);
}

TEST(Environment, LocalesByIdWithNamesAndAbbreviations) {
  TKVNEnvironment env;
  struct Case {
    std::int32_t id;
    const char* abbreviation;
    const char* name;
  } cases[] = {
      {1033, "ENU", "English (United States)"}, {2057, "ENG", "English (United Kingdom)"},
      {1031, "DEU", "German (Germany)"},        {66567, "DEP", "German (German Phone Book)"},
      {1036, "FRA", "French (France)"},         {1034, "ESP", "Spanish (Traditional Sort)"},
      {3082, "ESN", "Spanish (International Sort)"},
      {1068, "AZEL", "Azeri (Latin)"},          {2092, "AZEC", "Azeri (Cyrillic)"},
      {1091, "UZBL", "Uzbek (Latin)"},          {2115, "UZBC", "Uzbek (Cyrillic)"},
      {1049, "RUS", "Russian"},                 {1041, "JPN", "Japanese"},
  };
  // The abbreviation has its own lookup by id, while the name is checked by searching the list, so
  // both ways to an entry are covered. 66567 is 65536 + 1031, German with another sort order.
  for (const auto& c : cases) {
    EXPECT_EQ(c.abbreviation, env.GetLocaleAbbreviation(c.id)) << c.id;
    bool found = false;
    for (const TKVNLocale& l : env.Locales())
      if (l.LocaleID == c.id) {
        EXPECT_EQ(c.name, l.Name) << c.id;
        found = true;
      }
    EXPECT_TRUE(found) << c.id;
  }
  // An unknown or negative id gives an empty string and no error.
  EXPECT_EQ("", env.GetLocaleAbbreviation(12345));
  EXPECT_EQ("", env.GetLocaleAbbreviation(-1));
}

TEST(Environment, PhoneBookOrderFollowsGermanGermany) {
  TKVNEnvironment env;
  const TKVNLocales& l = env.Locales();
  // Stopping one short of the end keeps l[i + 1] in range. If German (Germany) were the last
  // entry, the loop would pass it by and the test would fail below.
  for (std::size_t i = 0; i + 1 < l.size(); ++i)
    if (l[i].LocaleID == 1031) {
      EXPECT_EQ(MakeLocaleID(MakeLanguageID(7, 1), 1), l[i + 1].LocaleID);
      EXPECT_EQ("DEP", l[i + 1].Abbreviation);
      return;
    }
  FAIL() << "German (Germany) missing";
}

// Collation names are looked up by abbreviation, so every abbreviation names one locale.
TEST(Environment, AbbreviationsAreUniqueAndEveryLocaleHasAnIcuLocale) {
  TKVNEnvironment env;
  std::set<std::string> seen;
  for (const TKVNLocale& l : env.Locales()) {
    // insert reports false in second when the abbreviation is already in the set, so a duplicate
    // is named in the failure.
    EXPECT_TRUE(seen.insert(l.Abbreviation).second) << l.Abbreviation;
    EXPECT_FALSE(l.Name.empty()) << l.LocaleID;
    // The binary entry has id 0 and stands for no language, so no ICU locale is asked for.
    if (l.LocaleID != 0) {
      EXPECT_FALSE(pw::IcuLocaleName(l.LocaleID).empty()) << l.LocaleID;
    }
  }
}

TEST(Environment, ElapsedTicksSurvivesTheWrap) {
  // 4294967290 is 2^32 - 6, which is -6 as a signed tick count; from there to 10 is 16 ticks.
  EXPECT_EQ(16, TKVNEnvironment::ElapsedTicks(static_cast<std::int32_t>(4294967290u), 10));
  EXPECT_EQ(250, TKVNEnvironment::ElapsedTicks(1000, 1250));
  // From the largest value to the smallest is one tick. The smallest is written as a subtraction
  // because 2147483648 doesn't fit in an int.
  EXPECT_EQ(1, TKVNEnvironment::ElapsedTicks(2147483647, -2147483647 - 1));
}

TEST(Environment, LanguageAndLocaleIds) {
  // 1 * 1024 + 7 = 1031, and with sort order 1 it becomes 65536 + 1031 = 66567. In the other
  // direction, 3081 = 3 * 1024 + 9 splits into 9 and 3.
  EXPECT_EQ(1031, MakeLanguageID(7, 1));
  EXPECT_EQ(66567, MakeLocaleID(1031, 1));
  EXPECT_EQ(7, PrimaryLanguageID(1031));
  EXPECT_EQ(1, SubLanguageID(1031));
  EXPECT_EQ(9, PrimaryLanguageID(3081));
  EXPECT_EQ(3, SubLanguageID(3081));
  // Of the primary language 0x1234 the low byte 0x34 is kept, so the result is 255 * 1024 + 52 =
  // 261172.
  EXPECT_EQ(0x3FFFF & (255 * 1024 + 0x34), MakeLanguageID(0x1234, 255));
}

TEST(Environment, BitsOfCollationIds) {
  std::int32_t collation = 1033;
  SetBit(collation, 20);
  SetBit(collation, 53);  // taken modulo 32: bit 21
  EXPECT_TRUE(IsBitSet(collation, 20));
  EXPECT_TRUE(IsBitSet(collation, 21));
  EXPECT_FALSE(IsBitSet(collation, 22));
  // Bit 31 is the sign bit, so the id is negative until the bit is cleared again.
  SetBit(collation, 31);
  EXPECT_TRUE(IsBitSet(collation, 31));
  ClearBit(collation, 31);
  // Changes its argument in place: bits 20 and 21 are still set here and have to go for 1033 to
  // remain.
  CollationToLocale(collation);
  EXPECT_EQ(1033, collation);
}

TEST(Environment, SystemFacts) {
  TKVNEnvironment env;
  std::string temp = env.GetTempPath();
  ASSERT_FALSE(temp.empty());
  // With the slash at the end, a file name can be appended directly.
  EXPECT_EQ('/', temp.back());
  EXPECT_LE(env.GetComputerName().size(), 15u);
  EXPECT_EQ(static_cast<std::uint32_t>(getpid()), env.GetProcessID());
  EXPECT_NE(0u, env.GetThreadID());
  std::uint32_t before = env.GetTickCount();
  SleepMilliseconds(2);
  // The difference is taken by ElapsedTicks, since a plain comparison would fail if the counter
  // wrapped during the sleep.
  EXPECT_GE(TKVNEnvironment::ElapsedTicks(static_cast<std::int32_t>(before),
                                          static_cast<std::int32_t>(env.GetTickCount())),
            2);
  // Set right before the query, because other library calls in between could change errno.
  errno = ENOENT;
  EXPECT_EQ(ENOENT, env.GetLastError());
  EXPECT_EQ("No such file or directory", SystemErrorMessage(ENOENT));
  EXPECT_EQ("German (Germany)", LocaleInfo(1031, pw::LOCALE_SLANGUAGE));
  EXPECT_EQ("", LocaleInfo(1031, 0x59));
}

}  // namespace
}  // namespace kvn
