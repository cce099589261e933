/*
 * Checks how the attribute cache turns records into 32-bit words and back, and how records are
 * merged and intersected. Adding a record yields an index, equal records share one, and the top
 * eight bits of a word are flags carried beside that index. Index 0 is the empty record, so the
 * first non-empty record in a new or cleared cache gets 1. Expected indexes are written out as
 * numbers, so the order of the adds within a test matters.
 */
#include "richtext/model/attr_cache.h"

#include <gtest/gtest.h>

#include "richtext/model/attr_ids.h"
#include "tests/richtext/model/attr_fakes.h"

namespace qz {
namespace {

using testing::Rec;

// A record that differs for every n.
TQZAttrRecord Distinct(int n) {
  // The modulus keeps the size within the 16 bits Rec casts to, and the quotient separates numbers
  // with the same remainder: 0 gives size 1 and color 0, 60000 gives size 1 and color 1.
  return Rec({{attr::CharFontSize, n % 60000 + 1}, {attr::CharColor, n / 60000}});
}

TEST(AttrCache, FreshCacheAndTheEmptyRecord) {
  TQZAttrCache cache;
  EXPECT_EQ(1u, cache.Count());
  EXPECT_EQ(1000u, cache.Capacity());
  EXPECT_EQ(0u, cache.AddCharAttr(TQZAttrRecord()));
  TQZAttrRecord valuesOnly;
  valuesOnly.Values[3] = 7;  // no mask: the values are not looked at
  EXPECT_EQ(0u, cache.AddCharAttr(valuesOnly));
  EXPECT_EQ(1u, cache.Count());
  // Starts with a font set, so that an empty result proves the read replaces old contents.
  TQZAttrRecord out = Rec({{attr::CharFont, 3}});
  EXPECT_TRUE(cache.GetCharAttr(0, out));
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(0, out.Get(attr::CharFont));
}

TEST(AttrCache, IdenticalRecordsShareOneIndex) {
  TQZAttrCache cache;
  const TQZAttrRecord a = Rec({{attr::CharFont, 1}});
  const TQZAttrRecord b = Rec({{attr::CharFont, 1}, {attr::CharFontSize, 1100}});
  const std::uint32_t ia = cache.AddCharAttr(a);
  EXPECT_EQ(1u, ia);
  EXPECT_EQ(ia, cache.AddCharAttr(a));  // last hit
  // Storing b makes it the last hit, so the next lookup of a cannot be answered by that shortcut.
  const std::uint32_t ib = cache.AddCharAttr(b);
  EXPECT_EQ(2u, ib);
  EXPECT_EQ(ia, cache.AddCharAttr(a));  // found by the search
  TQZAttrRecord withHash = b;
  withHash.Hash = 0xBEEF;  // whatever the caller left there plays no part
  EXPECT_EQ(ib, cache.AddCharAttr(withHash));
  EXPECT_EQ(3u, cache.Count());

  // The hash lands in the upper half of the first word: 155 bits of rotation in 16 bits equal a
  // turn by 11, and 1 << 11 is 0x0800.
  TQZAttrRecord stored;
  ASSERT_TRUE(cache.GetCharAttr(ia, stored));
  // Hash16 over the value bytes: 01 00 then 30 zero bytes rotate the 1 left by 5 x 31 bits.
  EXPECT_EQ(0x08000001u, stored.FirstWord());
  EXPECT_TRUE(stored.SameAttributes(a));
}

TEST(AttrCache, AbsentValuesTakePartInTheComparison) {
  TQZAttrCache cache;
  TQZAttrRecord a = Rec({{attr::CharFont, 1}});
  TQZAttrRecord b = a;
  // Values is indexed by id - 1. Writing there directly leaves the mask alone, so the two records
  // differ in nothing but the value of an absent id.
  b.Values[attr::CharColor - 1] = 9;  // breaks the absent-is-zero convention
  EXPECT_NE(cache.AddCharAttr(a), cache.AddCharAttr(b));
  // Removing an id clears its value, so the convention holds after edits.
  TQZAttrRecord c = Rec({{attr::CharFont, 1}, {attr::CharColor, 9}});
  c.Remove(attr::CharColor);
  EXPECT_EQ(cache.AddCharAttr(a), cache.AddCharAttr(c));
}

TEST(AttrCache, GrowingKeepsEveryIndex) {
  TQZAttrCache cache;
  std::vector<std::uint32_t> indexes;
  for (int n = 0; n < 1001; ++n) indexes.push_back(cache.AddCharAttr(Distinct(n)));
  // 1001 records plus the empty one make 1002 entries, more than the initial 1000, so the table
  // has grown once.
  EXPECT_EQ(2000u, cache.Capacity());
  EXPECT_EQ(1002u, cache.Count());
  for (int n = 0; n < 1001; ++n) {
    EXPECT_EQ(static_cast<std::uint32_t>(n + 1), indexes[n]);
    TQZAttrRecord r;
    ASSERT_TRUE(cache.GetCharAttr(indexes[n], r));
    EXPECT_TRUE(r.SameAttributes(Distinct(n))) << n;
  }
  // Every record is still found, not added again, after the growth.
  for (int n = 1000; n >= 0; --n) EXPECT_EQ(indexes[n], cache.AddCharAttr(Distinct(n)));
  EXPECT_EQ(1002u, cache.Count());
}

TEST(AttrCache, WordsKeepTheirFlagBits) {
  TQZAttrCache cache;
  const std::uint32_t i = cache.AddCharAttr(Rec({{attr::CharFontSize, 1200}}));
  TQZAttrRecord r;
  // The flags 0xAB must be masked off before the lookup, or the word would point far outside the
  // table.
  ASSERT_TRUE(cache.GetCharAttr(0xAB000000u | i, r));
  EXPECT_EQ(1200, r.Get(attr::CharFontSize));
  EXPECT_FALSE(cache.GetCharAttr(0xAB000000u | 2, r));  // not in use
  // A failed read empties the record, so the size 1200 from the read before does not linger.
  EXPECT_TRUE(r.Empty());
  EXPECT_FALSE(cache.GetCharAttr(kQZAttrIndexMask, r));

  // The word has flags but index 0, so the change starts from the empty record and the flags are
  // put back on the new index.
  const std::uint32_t word = cache.ChangeAttrWord(0x05000000u, attr::CharColor, 5);
  EXPECT_EQ(0x05000000u, word & kQZAttrFlagMask);
  ASSERT_TRUE(cache.GetCharAttr(word, r));
  EXPECT_TRUE(r.SameAttributes(Rec({{attr::CharColor, 5}})));

  // 70000 - 65536 = 4464 is the font value that ends up in the record.
  const std::uint32_t both = cache.ChangeAttrWord(word, attr::CharFont, 70000);  // 16 bits kept
  ASSERT_TRUE(cache.GetCharAttr(both, r));
  EXPECT_TRUE(r.SameAttributes(Rec({{attr::CharColor, 5}, {attr::CharFont, 70000 & 0xFFFF}})));
  // A value of -1 removes the id. Without the font the record equals the one behind word, so the
  // old index returns; without the color too, index 0 is left under the same flags.
  EXPECT_EQ(word, cache.ChangeAttrWord(both, attr::CharFont, -1));
  EXPECT_EQ(0x05000000u, cache.ChangeAttrWord(word, attr::CharColor, -1));
  // Only character attributes live in the cache.
  EXPECT_EQ(both, cache.ChangeAttrWord(both, 0, 1));
  // An id that is not a character attribute hands the word back as it was, rather than raising an
  // error.
  EXPECT_EQ(both, cache.ChangeAttrWord(both, attr::IndentLeft, 1));
}

TEST(AttrCache, ClearStartsTheIndexesAgain) {
  TQZAttrCache cache;
  cache.AddCharAttr(Rec({{attr::CharFont, 1}}));
  cache.AddCharAttr(Rec({{attr::CharFont, 2}}));
  // Pushes the table past its initial size, so the capacity check after Clear shows that it
  // shrinks back too.
  for (int n = 0; n < 1500; ++n) cache.AddCharAttr(Distinct(n));
  cache.Clear();
  EXPECT_EQ(1u, cache.Count());
  EXPECT_EQ(1000u, cache.Capacity());
  TQZAttrRecord r;
  EXPECT_FALSE(cache.GetCharAttr(1, r));
  // The two fonts return in the opposite order and swap indexes, which shows that words taken
  // before Clear must not be used after it.
  EXPECT_EQ(1u, cache.AddCharAttr(Rec({{attr::CharFont, 2}})));
  EXPECT_EQ(2u, cache.AddCharAttr(Rec({{attr::CharFont, 1}})));
}

TEST(AttrCache, RefusesToGrowPastTheLargestIndex) {
  EXPECT_EQ(0xFFFFFFu, kQZMaxAttrIndex);
  // The second argument is the largest index allowed; 1500 makes the limit reachable without
  // millions of adds.
  TQZAttrCache cache(nullptr, 1500);
  for (int n = 0; n < 1500; ++n) ASSERT_EQ(static_cast<std::uint32_t>(n + 1), cache.AddCharAttr(Distinct(n)));
  EXPECT_THROW(cache.AddCharAttr(Distinct(1500)), EQZAttrCacheFull);
  // 1500 records and the empty one: the refused add has not been counted.
  EXPECT_EQ(1501u, cache.Count());
  // Known records are still answered, and a failed change leaves the word to its caller.
  EXPECT_EQ(7u, cache.AddCharAttr(Distinct(6)));
  // Adding a background color to record 7 makes a record the cache does not hold, so the change
  // needs a new index and throws.
  EXPECT_THROW(cache.ChangeAttrWord(0x80000000u | 7, attr::CharBGColor, 1), EQZAttrCacheFull);
  EXPECT_EQ(7u, cache.AddCharAttr(Distinct(6)));
  TQZAttrRecord r;
  EXPECT_FALSE(cache.GetCharAttr(1501, r));
  try {
    cache.AddCharAttr(Distinct(2000));
  } catch (const pw::Exception& e) {
    EXPECT_EQ("The attribute cache is full: no index is left for another record", e.Message());
  }
}

TEST(AttrCache, MergeRecordsOverlaysAndMergesStyleBits) {
  const TQZAttrRecord base =
      Rec({{attr::CharFont, 1}, {attr::CharStyleMask, 0b110}, {attr::CharStyleON, 0b010}});
  TQZAttrRecord result;
  // False reports that there was nothing to lay over the base, yet the result is still filled with
  // the base.
  EXPECT_FALSE(TQZAttrCache::MergeRecords(base, TQZAttrRecord(), result));
  EXPECT_TRUE(result.SameAttributes(base));

  // An on-set alone (bold) switches bold on and decides it.
  ASSERT_TRUE(TQZAttrCache::MergeRecords(base, Rec({{attr::CharStyleON, 0b001}}), result));
  // With no mask given, the on-set serves as the mask: 0b110 | 0b001 = 0b111, and (0b010 & ~0b001)
  // | 0b001 = 0b011.
  EXPECT_EQ(0b111, result.Get(attr::CharStyleMask));
  EXPECT_EQ(0b011, result.Get(attr::CharStyleON));

  // Mask and on-set: the masked styles take the over's state.
  ASSERT_TRUE(TQZAttrCache::MergeRecords(
      base, Rec({{attr::CharStyleMask, 0b011}, {attr::CharStyleON, 0b001}}), result));
  // Styles under the over's mask are cleared before its on-set is added: (0b010 & ~0b011) | 0b001
  // = 0b001, so the base's bit 1 goes off.
  EXPECT_EQ(0b111, result.Get(attr::CharStyleMask));
  EXPECT_EQ(0b001, result.Get(attr::CharStyleON));

  // A mask without an on-set switches every masked style on.
  ASSERT_TRUE(TQZAttrCache::MergeRecords(base, Rec({{attr::CharStyleMask, 0b1000}}), result));
  EXPECT_EQ(0b1110, result.Get(attr::CharStyleMask));
  EXPECT_EQ(0b1010, result.Get(attr::CharStyleON));

  // Other ids are copied; an on-set of 0 without a mask changes no style.
  TQZAttrRecord merged = base;
  // The same object is base and result, so merging in place has to work.
  ASSERT_TRUE(TQZAttrCache::MergeRecords(
      merged, Rec({{attr::CharFont, 4}, {attr::CharColor, 2}, {attr::CharStyleON, 0}}), merged));
  EXPECT_EQ(4, merged.Get(attr::CharFont));
  EXPECT_EQ(2, merged.Get(attr::CharColor));
  EXPECT_EQ(0b110, merged.Get(attr::CharStyleMask));
  EXPECT_EQ(0b010, merged.Get(attr::CharStyleON));
}

TEST(AttrCache, MergeAndIntersectWithAWord) {
  TQZAttrCache cache;
  const TQZAttrRecord base = Rec({{attr::CharFont, 1}, {attr::CharFontSize, 1000}});
  const std::uint32_t word = cache.AddCharAttr(Rec({{attr::CharFont, 1},
                                                    {attr::CharFontSize, 1200},
                                                    {attr::CharStyleMask, 0b011},
                                                    {attr::CharStyleON, 0b001}}));
  TQZAttrRecord result;
  // Index 0 and an index not in use both return false and copy the base to the result.
  EXPECT_FALSE(cache.MergeCharAttr(base, 0, result));
  EXPECT_TRUE(result.SameAttributes(base));
  EXPECT_FALSE(cache.MergeCharAttr(base, 99, result));
  ASSERT_TRUE(cache.MergeCharAttr(base, 0x01000000u | word, result));
  EXPECT_EQ(1200, result.Get(attr::CharFontSize));
  EXPECT_EQ(0b001, result.Get(attr::CharStyleON));

  // Same font, other size: the font stays, the size goes.
  TQZAttrRecord common = Rec({{attr::CharFont, 1},
                              {attr::CharFontSize, 1000},
                              {attr::CharStyleMask, 0b111},
                              {attr::CharStyleON, 0b101}});
  cache.IntersectCharAttr(common, word);
  EXPECT_TRUE(common.Has(attr::CharFont));
  EXPECT_FALSE(common.Has(attr::CharFontSize));
  EXPECT_EQ(0, common.Get(attr::CharFontSize));
  // Style mask: decided in both (0b011) and in the same state (bit 2 differs, bits 0-1 agree).
  EXPECT_EQ(0b011, common.Get(attr::CharStyleMask));
  // The on-set is cut down to the surviving mask: 0b101 & 0b011 = 0b001.
  EXPECT_EQ(0b001, common.Get(attr::CharStyleON));

  TQZAttrRecord untouched = base;
  // Index 0 or an unused index leaves the record as it is; it does not count as an empty set that
  // would remove everything.
  cache.IntersectCharAttr(untouched, 0);
  cache.IntersectCharAttr(untouched, 77);
  EXPECT_TRUE(untouched.SameAttributes(base));
}

TEST(CharAttrInterface, ForwardsAndAppliesStyleBits) {
  TQZAttrCache cache;
  TQZCharAttrInterface forwarder(cache);
  // An interface built straight on a cache has no property store to offer, so callers must expect
  // null here.
  EXPECT_EQ(nullptr, forwarder.Props());
  const std::uint32_t i = forwarder.AddCharAttr(Rec({{attr::CharFont, 2}}));
  EXPECT_EQ(i, cache.AddCharAttr(Rec({{attr::CharFont, 2}})));
  TQZAttrRecord r;
  EXPECT_TRUE(forwarder.GetCharAttr(i, r));
  EXPECT_EQ(2, r.Get(attr::CharFont));

  TQZAttrRecord styles;
  // A mask of 0 decides no style, so the on bits are ignored and neither id is added.
  TQZCharAttrInterface::ApplyStyleBits(styles, 0, 0xFF);
  EXPECT_FALSE(styles.Has(attr::CharStyleMask));
  EXPECT_FALSE(styles.Has(attr::CharStyleON));
  TQZCharAttrInterface::ApplyStyleBits(styles, 0b01, 0b01);
  EXPECT_EQ(0b01, styles.Get(attr::CharStyleMask));
  EXPECT_EQ(0b01, styles.Get(attr::CharStyleON));
  // The masks add up, while the newer state wins for the styles it covers: (0b01 & ~0b11) | 0b10 =
  // 0b10.
  TQZCharAttrInterface::ApplyStyleBits(styles, 0b11, 0b10);
  EXPECT_EQ(0b11, styles.Get(attr::CharStyleMask));
  EXPECT_EQ(0b10, styles.Get(attr::CharStyleON));
  EXPECT_TRUE(styles.Has(attr::CharStyleON));
}

}  // namespace
}  // namespace qz
