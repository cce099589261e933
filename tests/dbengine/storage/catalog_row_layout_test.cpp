// Row values over a catalog table's row layout: they read and write each column at the offset
// and within the length the catalog holds for it now, also after the catalog lays the row out
// again.
#include "dbengine/storage/catalog_row_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "dbengine/catalog/columns.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/catalog/catalog_object_support.h"
#include "tests/dbengine/foundation/row_test_support.h"

namespace kvn::test {
namespace {

using testing::FakeRowValues;

// Writes values through row objects and checks the raw bytes they leave in a memory buffer. The
// fixture builds a three-column table and validates it, and its column collection backs the layout
// under test. A row joins that layout to a sized buffer, so a test can write through the row and
// then look at the same bytes by the column's own offset. Changing a column's length has to be
// followed by another validation before offsets are compared.
class CatalogRowLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    table.SetName("Pages");
    catalog.tables_and_views = &tables;
    tables.Add(&table);
    name = table.AddColumn("Name", kTypeCharacter, 5, kSubTypeVarying);
    code = table.AddColumn("Code", kTypeCharacter, 3, kSubTypeFixed);
    count = table.AddColumn("Count", kTypeInteger);
    table.Columns()->Validate();
  }

  // Every column of the layout answers its stored values with the catalog's present offset
  // and length.
  void ExpectLayoutAnswersAsTheCatalog(const TKVNCatalogRowLayout& layout) {
    for (std::int32_t i = 0; i < layout.ColumnCount(); ++i) {
      const TKVNColumnLayout* column = layout.GetColumn(i);
      TKVNColumn* source = layout.CatalogColumn(i);
      // The expected side is read from the column at the moment of the call, so this helper can
      // run again on the same layout after a column has changed.
      EXPECT_EQ(source->RowOffset(), column->FieldOffset()) << source->Name();
      EXPECT_EQ(source->RowOffset(), column->Offset()) << source->Name();
      EXPECT_EQ(source->Length(), column->FieldLength()) << source->Name();
      EXPECT_EQ(source->Length(), column->Length()) << source->Name();
    }
  }

  // Declared ahead of the table list and the table, which take its address when they are
  // constructed.
  TestConfig config;
  TestCatalog catalog;
  TestTableList tables{&config};
  TestTable table{&config, &catalog};
  TKVNColumn* name = nullptr;
  TKVNColumn* code = nullptr;
  TKVNColumn* count = nullptr;
  std::map<std::int32_t, std::string> blobs;
};

TEST_F(CatalogRowLayout, ValuesAreReadAndWrittenAtTheCatalogsOffsets) {
  TKVNCatalogRowLayout layout(table.Columns());
  ExpectLayoutAnswersAsTheCatalog(layout);

  TKVNMemoryStream buffer;
  buffer.SetSize(layout.RowSize());
  FakeRowValues row(&layout, &blobs);
  row.SetRowBuffer(&buffer);
  row.SetAllNull();
  EXPECT_TRUE(row.Value(2)->IsNull());
  row.Value(0)->SetAsString("ab");
  row.Value(1)->SetAsString("x");
  row.Value(2)->SetAsInteger(0x01020304);

  const std::uint8_t* bytes = buffer.GetMemory();
  EXPECT_EQ(1, bytes[name->RowOffset()]);
  // The length follows the one-byte flag and is two bytes wide, so the text starts at offset 3;
  // "ab" gives a low length byte of 2.
  EXPECT_EQ(2, bytes[name->RowOffset() + 1]);  // uint16 length
  EXPECT_EQ(0, std::memcmp(bytes + name->RowOffset() + 3, "ab", 2));
  // A fixed column carries no length, so its text starts right after the flag, at offset 1.
  EXPECT_EQ(0, std::memcmp(bytes + code->RowOffset() + 1, "x  ", 3)) << "padded to its length";
  EXPECT_EQ(1, bytes[count->RowOffset()]);
  // The number's low byte, 0x04, comes first after the flag.
  EXPECT_EQ(4, bytes[count->RowOffset() + 1]);  // little-endian
  EXPECT_EQ("ab", row.Value(0)->AsString());
  EXPECT_EQ("x  ", row.Value(1)->AsString());
  EXPECT_EQ(0x01020304, row.Value(2)->AsInteger());
  EXPECT_THROW(row.Value(0)->SetAsString("abcdef"), EKVNException) << "longer than five";
}

TEST_F(CatalogRowLayout, ALayoutFollowsTheCatalogWhenItLaysTheRowOutAgain) {
  // Built while the name still holds five letters, and deliberately not rebuilt after the change
  // below.
  TKVNCatalogRowLayout layout(table.Columns());
  const std::int32_t code_offset = code->RowOffset();
  name->SetLength(8);
  table.Columns()->Validate();
  // Going from 5 to 8 letters adds 3 bytes in front of the code column.
  ASSERT_EQ(code_offset + 3, code->RowOffset()) << "the longer name moves the next column";
  ExpectLayoutAnswersAsTheCatalog(layout);

  TKVNMemoryStream buffer;
  // Sized after the change, so the buffer has room for the longer row.
  buffer.SetSize(table.Columns()->RowSize());
  FakeRowValues row(&layout, &blobs);
  row.SetRowBuffer(&buffer);
  row.SetAllNull();
  row.Value(0)->SetAsString("abcdefgh");
  row.Value(1)->SetAsString("xyz");
  EXPECT_EQ("abcdefgh", row.Value(0)->AsString()) << "eight letters fit now";
  EXPECT_EQ(1, buffer.GetMemory()[code->RowOffset()]);
  EXPECT_EQ(0, std::memcmp(buffer.GetMemory() + code->RowOffset() + 1, "xyz", 3));
  EXPECT_TRUE(row.Value(2)->IsNull());
}

}  // namespace
}  // namespace kvn::test
