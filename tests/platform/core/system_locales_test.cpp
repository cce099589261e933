/*
 * Checks the list of locale ids, their ICU names and the texts GetLocaleInfo gives.
 */
#include "platform/core/system_locales.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

namespace pw {
namespace {

TEST(SystemLocales, ListedInAscendingIdOrder) {
  std::vector<std::uint32_t> ids = EnumSystemLocales();
  // Stops the test on a wrong count, since front and back need a list that is not empty.
  ASSERT_EQ(135u, ids.size());
  EXPECT_EQ(0x0401u, ids.front());
  EXPECT_EQ(0x500Au, ids.back());
  // Strictly ascending also rules out duplicates.
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
}

// Each id stands for the ICU locale that maps back to the same id.
TEST(SystemLocales, EveryLocaleMapsToAnIcuLocaleAndBack) {
  for (std::uint32_t id : EnumSystemLocales()) {
    std::string icu = IcuLocaleName(id);
    ASSERT_FALSE(icu.empty()) << id;
    EXPECT_EQ(id, uloc_getLCID(icu.c_str())) << icu;
    EXPECT_FALSE(GetLocaleInfo(id, LOCALE_SLANGUAGE).empty()) << id;
    EXPECT_EQ(3u, GetLocaleInfo(id, LOCALE_SABBREVLANGNAME).size()) << id;
  }
}

TEST(SystemLocales, SortOrdersAndTexts) {
  EXPECT_EQ("en_US", IcuLocaleName(1033));
  // The bits above the low sixteen choose the sort order: 0x10407 is German, 0x0407, with sort 1.
  // That changes the collation, not the language name below.
  EXPECT_EQ("de_DE@collation=phonebook", IcuLocaleName(0x10407));
  EXPECT_EQ("es_ES@collation=traditional", IcuLocaleName(0x040A));
  EXPECT_EQ("German (Germany)", GetLocaleInfo(0x10407, LOCALE_SLANGUAGE));
  EXPECT_EQ("DEU", GetLocaleInfo(1031, LOCALE_SABBREVLANGNAME));
  // An unlisted locale and an unsupported kind of information both give an empty text.
  EXPECT_EQ("", GetLocaleInfo(0x0400, LOCALE_SLANGUAGE));
  EXPECT_EQ("", GetLocaleInfo(1033, 0x1004));
}

}  // namespace
}  // namespace pw
