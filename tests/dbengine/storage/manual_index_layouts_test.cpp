// Key layouts taken from the catalog agree with the catalog's key sizes, and a text index
// keeps its words one character short of the word length.
#include <gtest/gtest.h>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/storage/manual_index_layouts.h"

namespace kvn::testing {

std::vector<ManualIndexLayout> ManualIndexLayouts() {
  test::TestConfig config;
  TKVNCatalog catalog(&config);
  test::BuildManualCatalog(catalog);
  std::vector<ManualIndexLayout> layouts;
  for (const char* name : {"Contents", "Documents"}) {
    TKVNBaseTable* table = catalog.FindBaseTable(nullptr, name, false, true, nullptr);
    for (std::int32_t i = 0; i < table->Indexes()->Count(); ++i) {
      TKVNIndex* index = table->Indexes()->GetIndex(i);
      layouts.push_back(
          {IndexKeyLayoutOf(*index), table->IndexPageSize(), index->Columns()->KeySize()});
    }
  }
  return layouts;
}

namespace {

TEST(ManualIndexLayouts, SlotsAddUpToTheCatalogsKeySize) {
  const std::vector<ManualIndexLayout> layouts = ManualIndexLayouts();
  ASSERT_EQ(5u, layouts.size());
  for (const ManualIndexLayout& manual : layouts) {
    const TKVNIndexKeyLayout& layout = manual.Layout;
    std::int32_t slots = 0;
    for (const TKVNIndexKeyPart& part : layout.Parts) {
      EXPECT_EQ(slots, part.Offset) << layout.Name;
      slots += part.DataSize + 1;
    }
    EXPECT_EQ(manual.CatalogKeySize, slots) << layout.Name;
    EXPECT_EQ(manual.CatalogKeySize, layout.KeySize) << layout.Name;
    // Four keys with their rows fit a page, as the catalog's page size promises.
    EXPECT_LE(11 + 4 * (layout.EntrySize() + layout.RowEntrySize()), manual.PageSize)
        << layout.Name;
  }
  const TKVNIndexKeyLayout& primary = layouts[0].Layout;
  EXPECT_TRUE(primary.IsPrimary());
  EXPECT_EQ(9, primary.EntrySize());
  EXPECT_EQ(0, primary.RowEntrySize());
  const TKVNIndexKeyLayout& codes = layouts[1].Layout;
  ASSERT_EQ(3u, codes.Parts.size());
  EXPECT_EQ(129, codes.KeySize);  // three VARCHAR(40) slots of 43 bytes
  EXPECT_EQ(131, codes.EntrySize());
  const TKVNIndexKeyLayout& words = layouts[4].Layout;
  ASSERT_TRUE(words.IsText());
  ASSERT_EQ(1u, words.Parts.size());
  EXPECT_EQ(32, words.KeySize);
  EXPECT_EQ(29, words.Parts[0].Length);
  EXPECT_EQ(kSubTypeVarying, words.Parts[0].SubType);
}

}  // namespace
}  // namespace kvn::testing
