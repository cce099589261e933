// Columns: the row layout, the type setters, every validation rule with its message, the
// stream and structure forms with their version gates, the expressions' references and
// renames, the ALTER TABLE comparison, and the list's limits.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/validator.h"
#include "tests/dbengine/catalog/catalog_object_support.h"

namespace kvn::test {
namespace {

// The fixture gives each test its own configuration, catalog and table list with one table in it.
// A test makes a column with NewColumn, sets it up, and then passes it to TestConfig::Added when
// it should be accepted or to AddError when it should be refused. The table is a member too and is
// destroyed with the fixture, so the list that points to it must not free it.
class Columns : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name matters: MetadataError has it in its text, and source names such as "Orders.Name"
    // are looked up by it through the catalog's table list.
    table.SetName("Orders");
    catalog.tables_and_views = &tables;
    tables.Add(&table);
  }

  TKVNColumns& list() { return *table.Columns(); }

  // A new column of the table, not added yet.
  TKVNColumn* NewColumn(const std::string& name, std::int32_t type, std::int32_t length = 0,
                        std::int32_t sub_type = 0) {
    // The type is set before the sub-type and the length, because the setters adjust the length to
    // the type. A length given to a type without one, such as an integer, ends up as 0.
    auto* column = static_cast<TKVNColumn*>(list().NewObject());
    column->SetName(name);
    column->SetDataType(type);
    column->SetSubType(sub_type);
    column->SetLength(length);
    return column;
  }

  // The message of the error 100 that adding the column raises; the column is freed.
  std::string AddError(TKVNColumn* column) {
    // The count is taken first so that the check below can tell a clean refusal from a column that
    // was added and then reported. Added has deleted the column by the time this returns, so the
    // caller must not touch it again.
    const std::int32_t before = list().Count();
    std::string message = EngineErrorOf([&] { TestConfig::Added(list(), column); }, 100);
    EXPECT_EQ(before, list().Count()) << "a refused column is not added";
    return message;
  }

  TestConfig config;
  TestCatalog catalog;
  TestTableList tables{&config};
  TestTable table{&config, &catalog};
};

// Wraps a rule's message in the text that error 100 puts around it. The table name is fixed, so
// this fits columns of the fixture's Orders table only.
std::string MetadataError(const std::string& column, const std::string& message) {
  return "There is an error in the metadata for the column " + column + " in the table Orders (" +
         message + ")";
}

TEST_F(Columns, RowLayoutGivesEachStoredColumnANullByteAndBlobsANineByteReference) {
  TKVNColumn* row_id = table.AddColumn("__RowID", kTypeInteger);
  TKVNColumn* name = table.AddColumn("Name", kTypeCharacter, 40);
  TKVNColumn* photo = table.AddColumn("Photo", kTypeLargeObject);
  TKVNColumn* total = NewColumn("Total", kTypeDecimal);
  total->SetComputed(true);
  // SetComputed comes first because it creates the expression; ComputedExpr() has nothing to set a
  // text on before that.
  total->ComputedExpr()->SetText("1");
  TestConfig::Added(list(), total);
  list().Validate();

  // The first column starts at offset 17. Each stored column takes its data size plus one null
  // byte: the integer 4 + 1 = 5, so Name starts at 22; VARCHAR(40) has size 42 and takes 43, so
  // Photo starts at 65; the blob takes 9, which ends the row at 74.
  EXPECT_EQ(17, row_id->RowOffset());
  EXPECT_EQ(22, name->RowOffset());
  EXPECT_EQ(65, photo->RowOffset());
  EXPECT_EQ(74, total->RowOffset()) << "a computed column has an offset";
  EXPECT_EQ(74, list().RowSize()) << "but no bytes";
  EXPECT_EQ(5, row_id->GetRowBytes());
  EXPECT_EQ(43, name->GetRowBytes());
  EXPECT_EQ(9, photo->GetRowBytes());
  EXPECT_EQ(43, name->GetKeySize());

  // Validate also sorts the columns into selections. They hold the same column objects as the
  // list, as the pointer comparisons show, and not copies.
  ASSERT_EQ(1, list().BlobColumns()->Count());
  EXPECT_EQ(photo, list().BlobColumns()->GetColumn(0));
  ASSERT_EQ(1, list().ComputedColumns()->Count());
  EXPECT_EQ(total, list().ComputedColumns()->GetColumn(0));
  EXPECT_EQ(0, list().NotNullColumns()->Count());

  // Name becomes the first NOT NULL column. The blob count is checked again because a second
  // Validate that appended to the old selections would make it 2.
  name->SetNotNull(true);
  list().Validate();
  ASSERT_EQ(1, list().NotNullColumns()->Count()) << "the selections are rebuilt, not added to";
  EXPECT_EQ(1, list().BlobColumns()->Count());
}

TEST_F(Columns, TypeSettersKeepSizeLengthScaleAndCollationConsistent) {
  struct Case {
    std::int32_t type, sub_type, length;
    std::int32_t expected_length, expected_size;
  };
  // A varying text or byte column needs two bytes more than its length, so VARCHAR(20) has size 22
  // and VARBYTE(8) size 10, while a fixed one has exactly its length. Integer and timestamp drop
  // the length they are given and keep their own sizes of 4 and 8.
  const Case cases[] = {
      {kTypeCharacter, kSubTypeVarying, 20, 20, 22},
      {kTypeCharacter, kSubTypeFixed, 20, 20, 20},
      {kTypeBytes, kSubTypeVarying, 8, 8, 10},
      {kTypeLargeObject, kSubTypeClob, 512, 512, 512},
      {kTypeInteger, 0, 20, 0, 4},
      {kTypeTimestamp, 0, 3, 0, 8},
  };
  for (const Case& c : cases) {
    TKVNColumn column(&config, &catalog);
    column.SetDataType(c.type);
    column.SetSubType(c.sub_type);
    column.SetLength(c.length);
    EXPECT_EQ(c.expected_length, column.Length()) << c.type << "/" << c.sub_type;
    EXPECT_EQ(c.expected_size, column.DataSize()) << c.type << "/" << c.sub_type;
  }

  TKVNColumn guid_text(&config, &catalog);
  guid_text.SetDataType(kTypeCharacter);
  // Choosing the GUID sub-type sets the length without a call to SetLength: 38 for the text form
  // and 16 for the binary form, with the size equal to the length in both.
  guid_text.SetSubType(kSubTypeGuid);
  EXPECT_EQ(38, guid_text.Length());
  EXPECT_EQ(38, guid_text.DataSize());
  TKVNColumn guid_bytes(&config, &catalog);
  guid_bytes.SetDataType(kTypeBytes);
  guid_bytes.SetSubType(kSubTypeGuid);
  EXPECT_EQ(16, guid_bytes.Length());
  EXPECT_EQ(16, guid_bytes.DataSize());

  TKVNColumn column(&config, &catalog);
  column.SetDataType(kTypeCharacter);
  column.SetLength(20);
  column.SetCollation(1033);
  // The case flag is combined with the locale already set, so both parts must be present in the
  // result.
  column.SetCaseInsensitive(true);
  EXPECT_EQ(1033 | kCollationCaseInsensitive, column.Collation());
  // Leaving the character types clears what no longer applies. The collation and the length of 20
  // both become 0 and would not come back by switching the type again.
  column.SetDataType(kTypeDecimal);
  EXPECT_EQ(0, column.Collation()) << "only character types keep a collation";
  EXPECT_EQ(0, column.Length());
  column.SetScale(4);
  EXPECT_EQ(4, column.Scale());
  // The setter ignores a value outside the range without raising an error, so the 4 set before
  // stays. An integer column has no scale at all, and there even the 2 below is not taken.
  column.SetScale(5);
  EXPECT_EQ(4, column.Scale()) << "a scale outside 0..4 leaves it";
  column.SetDataType(kTypeInteger);
  column.SetScale(2);
  EXPECT_EQ(0, column.Scale());
}

TEST_F(Columns, SettersMarkTheCatalogOnlyWhenAValueChanges) {
  TKVNColumn* column = table.AddColumn("Name", kTypeCharacter, 40);
  // Each call sets the value the column already has: the type and length come from AddColumn, the
  // others are the defaults of a new column.
  const std::vector<std::function<void()>> unchanged = {
      [&] { column->SetDataType(kTypeCharacter); }, [&] { column->SetLength(40); },
      [&] { column->SetNotNull(false); },           [&] { column->SetSourceName(""); },
      [&] { column->SetCompression(0); },           [&] { column->SetGenerated(false); }};
  for (const auto& set : unchanged) {
    // The flag is cleared before each call, so a setter that marks the catalog wrongly is caught
    // by itself and cannot hide behind an earlier one.
    catalog.modified = false;
    set();
    EXPECT_FALSE(catalog.modified);
  }
  catalog.modified = false;
  column->SetErrorMessage("Name is needed");
  EXPECT_TRUE(catalog.modified);
  catalog.modified = false;
  // The restart request is already off, so asking for false changes nothing. It is also allowed
  // here although Name is no identity column; only asking for true is refused.
  column->SetRestartIdentity(false);
  EXPECT_FALSE(catalog.modified);
}

TEST_F(Columns, EveryValidationRuleRaisesItsMessageAsMetadataError100) {
  struct Case {
    const char* label;
    std::int32_t type;
    std::int32_t length;
    std::function<void(TKVNColumn&)> setup;
    const char* message;  // nullptr: the column is valid
  };
  // Limits come in pairs on both sides of the border: 1024 is accepted and 1025 refused,
  // compression 9 is accepted and 10 refused. A default excludes identity and generated columns,
  // yet the last case shows that a computed column may have one. The setters accept each bad value
  // or combination, and the refusal comes when the column is added.
  const Case cases[] = {
      {"no type", 0, 0, nullptr, "The data type Unknown is invalid"},
      {"VARCHAR(1024)", kTypeCharacter, 1024, nullptr, nullptr},
      {"VARCHAR(1025)", kTypeCharacter, 1025, nullptr, "The size is above the maximum of 1024"},
      {"CHAR(0)", kTypeCharacter, 0,
       [](TKVNColumn& c) { c.SetSubType(kSubTypeFixed); },
       "The size is below the minimum of 1"},
      {"VARBYTE(0)", kTypeBytes, 0, nullptr, "The size is below the minimum of 1"},
      {"compressed VARCHAR", kTypeCharacter, 10, [](TKVNColumn& c) { c.SetCompression(5); },
       "The compression 5 is invalid"},
      {"CLOB compression 9", kTypeLargeObject, 0,
       [](TKVNColumn& c) {
         c.SetSubType(kSubTypeClob);
         c.SetCompression(9);
       },
       nullptr},
      {"CLOB compression 10", kTypeLargeObject, 0,
       [](TKVNColumn& c) {
         c.SetSubType(kSubTypeClob);
         c.SetCompression(10);
       },
       "The compression 10 is invalid"},
      {"BLOB compression -1", kTypeLargeObject, 0, [](TKVNColumn& c) { c.SetCompression(-1); },
       "The compression -1 is invalid"},
      {"BIGINT identity", kTypeBigInt, 0, [](TKVNColumn& c) { c.SetIdentity(true); },
       "The data type BigInt is invalid for an identity column"},
      {"identity with default", kTypeInteger, 0,
       [](TKVNColumn& c) {
         c.SetIdentity(true);
         c.SetHasDefault(true);
       },
       "Default expressions cannot be specified for identity columns"},
      {"generated identity", kTypeInteger, 0,
       [](TKVNColumn& c) {
         c.SetIdentity(true);
         c.SetGenerated(true);
       },
       "Identity columns cannot be also generated columns"},
      {"generated with default", kTypeInteger, 0,
       [](TKVNColumn& c) {
         c.SetGenerated(true);
         c.SetHasDefault(true);
       },
       "Default expressions cannot be specified for generated columns"},
      {"computed with default", kTypeInteger, 0,
       [](TKVNColumn& c) {
         c.SetComputed(true);
         c.SetHasDefault(true);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    TKVNColumn* column = NewColumn("Col", c.type, c.length);
    // Cases whose type and length already say everything have a null setup, and calling an empty
    // std::function would throw.
    if (c.setup) c.setup(*column);
    if (c.message == nullptr) {
      EXPECT_NO_THROW(TestConfig::Added(list(), column)) << c.label;
      // An accepted column is taken out again because all cases use the name "Col" and the next
      // one would fail as a duplicate. RemoveObject only detaches it, so it is deleted here; a
      // refused column was already freed by Added.
      list().RemoveObject(column);
      delete column;
    } else {
      EXPECT_EQ(MetadataError("Col", c.message), AddError(column)) << c.label;
    }
  }
}

TEST_F(Columns, AScaleOutsideZeroToFourReadFromAStreamIsRefused) {
  // The stream is the way to get a bad scale into a column, because SetScale ignores values
  // outside 0..4. A valid column is written first and its bytes are then changed.
  TKVNColumn* price = NewColumn("Price", kTypeDecimal);
  price->SetScale(2);
  std::vector<std::uint8_t> bytes = StreamBytes(*price);
  delete price;
  // After the base form (id, "Price", "", hidden, read-only) come type, sub-type, length,
  // size and scale.
  const std::size_t scale_at = 4 + (4 + 5) + 4 + 2 + 4 * 4;
  // The offset works out as 4 + 9 + 4 + 2 + 16 = 35. Finding the 2 set above there proves that the
  // sum still matches the form; if a field were added in front, the test would stop here instead
  // of damaging some other field.
  ASSERT_EQ(2, bytes[scale_at]);
  for (const auto& [scale, message] :
       {std::pair<std::uint8_t, const char*>{5, "The scale is above the maximum of 4"},
        std::pair<std::uint8_t, const char*>{0xFF, "The scale is below the minimum of 0"}}) {
    bytes[scale_at] = scale;
    // The scale is a four-byte little-endian integer. For 5 the upper bytes are 0; for 0xFF they
    // are 0xFF as well, which makes the value -1 and so reaches the minimum rule, not the maximum
    // rule.
    for (int i = 1; i < 4; ++i) bytes[scale_at + i] = scale == 0xFF ? 0xFF : 0;
    auto* column = static_cast<TKVNColumn*>(list().NewObject());
    // Loading accepts the bad scale. The rule is applied when the column is added to the list.
    LoadBytes(*column, bytes);
    EXPECT_EQ(MetadataError("Price", message), AddError(column));
  }
}

// A value pads a fixed text field to the declared length: one read from a stream beyond what
// a row field holds is refused before any row is laid out with it.
TEST_F(Columns, ALengthBeyondARowFieldReadFromAStreamIsRefused) {
  TKVNColumn* code = NewColumn("Code", kTypeCharacter, 10);
  std::vector<std::uint8_t> bytes = StreamBytes(*code);
  delete code;
  // After the base form (id, "Code", "", hidden, read-only) come type, sub-type and length.
  const std::size_t length_at = 4 + (4 + 4) + 4 + 2 + 4 * 2;
  // 1029 lies a little above the longest text of 1024, 0x40000000 would make a huge field, and -1
  // covers the negative side. The length starts at byte 4 + 8 + 4 + 2 + 8 = 26 and is written low
  // byte first, so 1029, or 0x405, becomes 05 04 00 00.
  for (const std::int32_t length : {1029, 0x40000000, -1}) {
    SCOPED_TRACE(length);
    for (int i = 0; i < 4; ++i)
      bytes[length_at + i] = static_cast<std::uint8_t>((length >> (8 * i)) & 0xFF);
    // The column never reaches the list, so the unique_ptr has to free it when the load throws.
    auto column = std::unique_ptr<TKVNColumn>(static_cast<TKVNColumn*>(list().NewObject()));
    // Unlike a bad scale, a bad length is refused by the load itself and not only by the later
    // add.
    EXPECT_THROW(LoadBytes(*column, bytes), EKVNException);
  }
}

TEST_F(Columns, RestartingTheSequenceOfANonIdentityColumnIsRefused) {
  TKVNColumn* plain = table.AddColumn("Plain", kTypeInteger);
  // The refusal comes from the setter at once, not from a later validation, and the flag must
  // still be off afterwards.
  EXPECT_EQ(MetadataError("Plain", "Only identity columns can have their sequence restarted"),
            EngineErrorOf([&] { plain->SetRestartIdentity(true); }, 100));
  EXPECT_FALSE(plain->RestartIdentity());
  TKVNColumn* counter = NewColumn("Counter", kTypeInteger);
  counter->SetIdentity(true);
  TestConfig::Added(list(), counter);
  // Creating and adding the column may have marked the catalog, so the flag is cleared to watch
  // the restart request alone. That request is an instruction for the engine and is not written
  // with the column, hence no mark.
  catalog.modified = false;
  counter->SetRestartIdentity(true);
  EXPECT_TRUE(counter->RestartIdentity());
  EXPECT_FALSE(catalog.modified) << "not a stored field";
}

TEST_F(Columns, LongDuplicateAndSurplusColumnsAreRefused) {
  // Forty characters is the longest name accepted. One more gives error 406, with the name quoted
  // in full in the message.
  table.AddColumn(std::string(40, 'a'), kTypeInteger);
  EXPECT_EQ("Invalid column identifier '" + std::string(41, 'b') + "' in the table Orders",
            EngineErrorOf(
                [&] { TestConfig::Added(list(), NewColumn(std::string(41, 'b'), kTypeInteger)); },
                406));
  table.AddColumn("Name", kTypeCharacter, 10);
  // Names are compared without regard to case, so NAME collides with Name. The message shows the
  // existing column's spelling, not the new one.
  EXPECT_EQ("The column Name already exists in the table Orders",
            EngineErrorOf([&] { TestConfig::Added(list(), NewColumn("NAME", kTypeInteger)); },
                          400));
  // Two columns exist already, so the loop adds C2 to C2047 and ends with exactly 2048. The next
  // column is then refused for the count alone, as its name and type are valid.
  for (std::int32_t i = list().Count(); i < 2048; ++i)
    table.AddColumn("C" + std::to_string(i), kTypeInteger);
  EXPECT_EQ("The maximum number of columns in the table Orders has been reached (2048)",
            EngineErrorOf([&] { TestConfig::Added(list(), NewColumn("Extra", kTypeInteger)); },
                          405));
}

TEST_F(Columns, TheRowIDColumnIsTheEnginesOwn) {
  TKVNColumn* row_id = table.AddColumn("__ROWID", kTypeInteger);
  TKVNColumn* name = table.AddColumn("Name", kTypeInteger);
  // The lambda turns the outcome into a number: the error code when CheckModifiable throws, or 0
  // when it does not, so a missing exception fails the comparison too. The spelling __ROWID
  // differs from the __RowID used elsewhere and is still recognized.
  EXPECT_EQ(200, [&] {
    try {
      row_id->CheckModifiable();
    } catch (const EKVNException& e) {
      return e.ErrorCode();
    }
    return 0;
  }());
  EXPECT_NO_THROW(name->CheckModifiable());
}

// A column with every stored field set.
void FillColumn(TKVNColumn& column) {
  column.SetDescription("what it holds");
  // The type goes first: on a column that was an integer before, as in the Assign test, the length
  // and the collation would be dropped if they were set ahead of it.
  column.SetDataType(kTypeCharacter);
  column.SetLength(30);
  column.SetCollation(1033 | kCollationCaseInsensitive);
  column.SetNotNull(true);
  column.SetErrorCode(50001);
  column.SetErrorMessage("A name is needed");
  column.SetGenerated(true);
  // The expression object exists only after SetGenerated(true), so these two lines cannot change
  // places.
  column.GeneratedExpr()->SetText("UPPER(First)");
  column.SetCompression(0);
  column.SetSourceName("Sales.Default.People.Name");
  column.SetInUniqueKey(true);
  column.SetInPrimaryKey(true);
}

TEST_F(Columns, TheStreamFormRoundTripsAndFollowsTheVersionGates) {
  struct Case {
    pw::Currency version;
    bool error_code, generated, key_flags;
  };
  // Each row tells which fields a catalog of that version stores. Between 200 and 204 the error
  // code is added, between 10600 and 10700 the key flags, and between 100 and 10600 the generated
  // expression. A field the version lacks must come back as its default.
  const Case cases[] = {{kEngineVersion, true, true, true},
                        {kVersion204, true, true, true},
                        {kVersion200, false, true, true},
                        {10700, false, true, true},
                        {10600, false, true, false},
                        {kVersion100, false, false, false}};
  for (const Case& c : cases) {
    TestCatalog old_catalog;
    // The version is set before any table is made on this catalog. Writer and reader share it, so
    // the bytes are written and read under the same gates.
    old_catalog.version = c.version;
    TestTable writer(&config, &old_catalog);
    writer.SetName("People");
    auto* column = static_cast<TKVNColumn*>(writer.Columns()->NewObject());
    column->SetName("Name");
    FillColumn(*column);
    writer.Columns()->Add(column);
    auto* total = static_cast<TKVNColumn*>(writer.Columns()->NewObject());
    total->SetName("Total");
    total->SetDataType(kTypeInteger);
    total->SetComputed(true);
    total->ComputedExpr()->SetText("Price * 2");
    // The second column has a computed and a default expression at once, so one column tests the
    // order of both in the stream.
    total->SetHasDefault(true);
    total->DefaultExpr()->SetText("0");
    writer.Columns()->Add(total);
    writer.Columns()->Validate();

    TestTable reader(&config, &old_catalog);
    const std::vector<std::uint8_t> bytes = StreamBytes(*writer.Columns());
    LoadBytes(*reader.Columns(), bytes);
    ASSERT_EQ(2, reader.Columns()->Count());
    const TKVNColumn* read = reader.Columns()->GetColumn(0);
    const TKVNColumn* read_total = reader.Columns()->GetColumn(1);
    // Writing the loaded list again must give the same bytes. This also covers fields that the
    // checks below do not look at one by one.
    EXPECT_EQ(bytes, StreamBytes(*reader.Columns())) << c.version;
    EXPECT_EQ(c.error_code ? 50001 : 0, read->ErrorCode()) << c.version;
    EXPECT_EQ(c.generated, read->Generated()) << c.version;
    // A column that is not generated has no expression object, so the text is asked for only when
    // the flag was read as true. For the oldest version both sides are then the empty string.
    EXPECT_EQ(c.generated ? "UPPER(First)" : "", read->Generated()
                                                      ? read->GeneratedExpr()->SQLText()
                                                      : std::string());
    EXPECT_EQ(c.key_flags, read->InPrimaryKey()) << c.version;
    EXPECT_EQ("Price * 2", read_total->ComputedExpr()->SQLText());
    EXPECT_EQ("0", read_total->DefaultExpr()->SQLText());
    // Name starts at 17 and takes 30 + 2 + 1 = 33 bytes, which puts the next column at 50. Neither
    // offset is set by the test after loading; LoadFromStream lays out the list.
    EXPECT_EQ(50, read_total->RowOffset());
    EXPECT_EQ("Sales.Default.People.Name", read->SourceName());
    EXPECT_EQ(1033 | kCollationCaseInsensitive, read->Collation());
    EXPECT_EQ(32, read->DataSize());
    EXPECT_EQ(17, read->RowOffset()) << "a loaded list is laid out";
    // Full equality can be asked for only in the current version, because an older form leaves out
    // fields that FillColumn sets.
    if (c.version == kEngineVersion) {
      EXPECT_TRUE(read->Equals(*column));
      EXPECT_TRUE(read_total->Equals(*total));
    }
  }
}

TEST_F(Columns, TheStructureFormLeavesOutCollationNullRuleAndExpressions) {
  TKVNColumn* a = table.AddColumn("Name", kTypeCharacter, 30);
  // A second table is used because both columns have to be called Name, which one table would
  // refuse.
  TestTable other(&config, &catalog);
  auto* b = static_cast<TKVNColumn*>(other.Columns()->NewObject());
  b->SetName("Name");
  b->SetDataType(kTypeCharacter);
  b->SetLength(30);
  b->SetNotNull(true);
  b->SetCollation(1033);
  b->SetHasDefault(true);
  b->SetDescription("differs");
  other.Columns()->Add(b);
  // The two columns differ in description, NOT NULL, collation and default, and still give the
  // same structure bytes. The checksum must agree as well, so none of these differences counts as
  // a change of structure.
  EXPECT_EQ(StreamBytes(*a, true), StreamBytes(*b, true));
  EXPECT_EQ(a->CalcStructureCRC(), b->CalcStructureCRC());

  // Name, hidden, type, sub-type, length, size, scale, identity, computed, compression.
  const std::vector<std::uint8_t> expected = {4, 0, 0,  0, 'N', 'a', 'm', 'e', 0, 1, 0, 0, 0,
                                              0, 0, 0,  0, 30,  0,   0,   0,   32, 0, 0, 0,
                                              0, 0, 0,  0, 0,   0,   0,   0,   0,  0};
  // The form has 35 bytes. The type is 1, the length 30 and the size 32 because a varying text has
  // two extra bytes. There is no id and no description, which the normal form has.
  EXPECT_EQ(expected, StreamBytes(*a, true));
  b->SetCompression(0);
  // The compression is already 0, so the length alone makes the difference here: it is stored as
  // 31 and the size follows to 33.
  b->SetLength(31);
  EXPECT_NE(StreamBytes(*a, true), StreamBytes(*b, true));
}

TEST_F(Columns, AssignCopiesTheDefinitionAndItsExpressions) {
  TKVNColumn* source = table.AddColumn("Name", kTypeInteger);
  FillColumn(*source);
  TKVNColumn copy(&config, &catalog);
  // The copy belongs to no list and keeps its own expression object with the same text. Changing
  // the source's text afterwards therefore leaves the copy as it was, and the two stop being
  // equal.
  copy.Assign(*source);
  EXPECT_TRUE(copy.Equals(*source));
  EXPECT_TRUE(copy.Generated());
  EXPECT_NE(source->GeneratedExpr(), copy.GeneratedExpr());
  EXPECT_EQ("UPPER(First)", copy.GeneratedExpr()->SQLText());
  source->GeneratedExpr()->SetText("LOWER(First)");
  EXPECT_FALSE(copy.Equals(*source));
  source->SetGenerated(false);
  // Assigning again must also remove things. The copy still has an expression from the first
  // Assign, and since the source no longer has one, the copy's expression and its reference lists
  // must go.
  copy.Assign(*source);
  EXPECT_FALSE(copy.Generated());
  EXPECT_EQ(nullptr, copy.GeneratedExpr());
  EXPECT_EQ(nullptr, copy.ReferencedColumns()) << "the reference lists go with the expression";
}

TEST_F(Columns, GeneratedAndComputedExcludeEachOtherAndMakeTheColumnReadOnly) {
  TKVNColumn* column = table.AddColumn("Total", kTypeInteger);
  column->SetGenerated(true);
  EXPECT_TRUE(column->ReadOnly());
  ASSERT_NE(nullptr, column->ReferencedColumns());
  // Switching to computed drops the generated flag and its expression without a separate
  // SetGenerated(false). The reference lists stay available because the column still has an
  // expression.
  column->SetComputed(true);
  EXPECT_FALSE(column->Generated());
  EXPECT_EQ(nullptr, column->GeneratedExpr());
  EXPECT_NE(nullptr, column->ComputedExpr());
  ASSERT_NE(nullptr, column->ReferencedColumns());
  // With the last expression gone both lists become null and are not just emptied, so code that
  // reads them has to check for null first.
  column->SetComputed(false);
  EXPECT_EQ(nullptr, column->ReferencedColumns());
  EXPECT_EQ(nullptr, column->ReferencedFunctions());
}

// A table of a catalog whose column expressions are parsed and bound by the session's SQL
// services, which the configuration holds.
class ColumnExpressions : public Columns {
 protected:
  void SetUp() override {
    // The base SetUp has to be called explicitly because this one overrides it; without it the
    // table would have no name and the catalog no table list.
    Columns::SetUp();
    config.Parser = &parser;
    config.Validator = &validator;
    config.Builder = &builder;
  }

  TKVNColumn* AddComputed(const std::string& name, const std::string& text) {
    TKVNColumn* column = NewColumn(name, kTypeInteger);
    // As with generated columns, the flag must be set before the text, since it creates the
    // expression. The text is not parsed here against the table; tests call Prepare for that.
    column->SetComputed(true);
    column->ComputedExpr()->SetText(text);
    return TestConfig::Added(list(), column);
  }

  TKVNExprParser parser;
  TKVNExprValidater validator{false};
  TKVNExprBuilder builder;
};

TEST_F(ColumnExpressions, AComputedExpressionRecordsEachColumnItUsesOnce) {
  TKVNColumn* a = table.AddColumn("A", kTypeInteger);
  TKVNColumn* b = table.AddColumn("B", kTypeInteger);
  table.AddColumn("C", kTypeInteger);
  // The text names each column twice, once as a lower-case b. The list must still hold two
  // entries, in the order of first use: A, then B. C is in the table but unused and must not
  // appear.
  TKVNColumn* total = AddComputed("Total", "A + B * A - b");
  total->Prepare();
  ASSERT_TRUE(total->ComputedExpr()->Prepared());
  ASSERT_EQ(2, total->ReferencedColumns()->Count());
  EXPECT_EQ(a, total->ReferencedColumns()->GetColumn(0));
  EXPECT_EQ(b, total->ReferencedColumns()->GetColumn(1));

  // Preparing records what Total uses. This call fills the opposite direction, so that A knows
  // Total depends on it.
  list().LinkDependentColumns();
  ASSERT_EQ(1, a->DependentColumns()->Count());
  EXPECT_EQ(total, a->DependentColumns()->GetColumn(0));

  // Both directions must be undone together. An entry left in A's list would point to an
  // expression that is no longer bound.
  total->Unprepare();
  EXPECT_EQ(0, total->ReferencedColumns()->Count());
  EXPECT_EQ(0, a->DependentColumns()->Count()) << "the used columns forget the expression";
}

TEST_F(ColumnExpressions, AnUnknownColumnIsASyntaxErrorAtItsPosition) {
  table.AddColumn("A", kTypeInteger);
  TKVNColumn* total = AddComputed("Total", "A + Missing");
  const std::string message = EngineErrorOf([&] { total->Prepare(); }, 700);
  EXPECT_NE(std::string::npos, message.find("computed column expression at line 1 and column 5"))
      << message;
  EXPECT_NE(std::string::npos, message.find("The column Missing does not exist")) << message;
  // A failed Prepare must not leave the expression marked as prepared, or it would be taken as
  // bound later.
  EXPECT_FALSE(total->ComputedExpr()->Prepared());
}

TEST_F(ColumnExpressions, RenamingAColumnRewritesTheExpressionsThatUseIt) {
  TKVNColumn* a = table.AddColumn("A", kTypeInteger);
  table.AddColumn("B", kTypeInteger);
  TKVNColumn* total = AddComputed("Total", "A + B * a");
  TKVNColumn* twice = AddComputed("Twice", "B + B");
  catalog.modified = false;
  // The dependents are told the new name while the column still has the old one, because their
  // texts still say A and have to be matched to it. Only then is the column itself renamed.
  a->NotifyRenamed("Alpha");
  a->SetName("Alpha");
  // Both uses are replaced, also the lower-case a, while the rest of the text stays. Twice does
  // not use A and must keep its text.
  EXPECT_EQ("Alpha + B * Alpha", total->ComputedExpr()->SQLText());
  EXPECT_EQ("B + B", twice->ComputedExpr()->SQLText());
  EXPECT_TRUE(catalog.modified);
}

TEST_F(ColumnExpressions, AListWithoutACatalogBindsThroughItsOwnServices) {
  TKVNColumns cursor_columns(&config, nullptr);
  TKVNExprParser own_parser;
  TKVNExprValidater own_validator(false);
  TKVNExprBuilder own_builder;
  // The configuration's parser is taken away, so the binding below can succeed only with the
  // parser set on the list itself.
  config.Parser = nullptr;
  cursor_columns.Parser = &own_parser;
  cursor_columns.Validator = &own_validator;
  cursor_columns.Builder = &own_builder;
  auto* price = static_cast<TKVNColumn*>(cursor_columns.NewObject());
  price->SetName("Price");
  price->SetDataType(kTypeInteger);
  TestConfig::Added(cursor_columns, price);
  auto* total = static_cast<TKVNColumn*>(cursor_columns.NewObject());
  total->SetName("Total");
  total->SetDataType(kTypeInteger);
  total->SetComputed(true);
  total->ComputedExpr()->SetText("price*2");
  total->SetHasDefault(true);
  total->DefaultExpr()->SetText("1");
  TestConfig::Added(cursor_columns, total);
  // One Prepare handles both expressions of the column: the computed one is bound to Price
  // although the text says price, and the default is covered by the checks at the end.
  total->Prepare();
  ASSERT_EQ(1, total->ReferencedColumns()->Count());
  EXPECT_EQ(price, total->ReferencedColumns()->GetColumn(0));
  std::string text;
  total->ComputedExpr()->BuildText(nullptr, false, text, false, false);
  // The rebuilt text quotes the name in the spelling of the expression, not that of the column,
  // and puts spaces around the operator.
  EXPECT_EQ("\"price\" * 2", text);
  EXPECT_TRUE(total->DefaultExpr()->Prepared());
  // The default counts as prepared although it has no tree. Code that uses Tree must therefore not
  // rely on Prepared() alone for a list without a catalog.
  EXPECT_EQ(nullptr, total->DefaultExpr()->Tree) << "defaults are bound in catalogs only";
}

// A constraint on one column of the table, for ALTER's comparison.
class KeyConstraint : public TKVNCatalogObject, public TKVNConstraintLink {
 public:
  KeyConstraint(TKVNConfig* root, TestCatalog* catalog, std::int32_t type, std::int32_t column)
      : TKVNCatalogObject(root, catalog), type_(type), column_(column) {}
  std::string GetKindName() const override { return "constraint"; }
  // Adds itself to the dependents of the object whose id is its column's and ignores the others.
  // This makes the constraint reachable from the column.
  void RegisterReference(TKVNConfigObject* object) override {
    if (object->ID() == column_) object->GetDependents()->Add(this);
  }
  std::int32_t ConstraintType() const override { return type_; }
  // Only records the flag, so the test can see whether the comparison marked this constraint.
  void SetAltered(bool flag) override { altered = flag; }
  bool HasKeyColumn(std::int32_t column_id) const override { return column_id == column_; }
  bool altered = false;

 private:
  std::int32_t type_;
  std::int32_t column_;
};

class ConstraintList : public TKVNConfigObjects {
 public:
  // The constraints put in here are local variables of the tests, so the list is created as one
  // that does not own its items; freeing them would destroy them twice.
  explicit ConstraintList(TKVNConfig* root) : TKVNConfigObjects(root, false) {}
};

TEST_F(Columns, CompareForAlterCollectsTheRestructureFlags) {
  struct Case {
    const char* label;
    std::function<void(TKVNColumn&)> change;
    std::int32_t constraint_type;  // 0: no constraint on the column
    std::int32_t expected;
    bool index_rebuilt;
  };
  // The flags add up. Every case has 0x280, even a new description. A change of length or type
  // gives 0x285 | 0x809, which is 0xA8D; with a unique constraint 0x5009 joins in and the result
  // is 0x5A8D. The constraint type 4 is a check constraint: a new collation gives it the same
  // 0x21000 as an added NOT NULL, where a primary key gets 0x5009.
  const Case cases[] = {
      {"description only", [](TKVNColumn& c) { c.SetDescription("new"); }, 0, 0x280, false},
      {"NOT NULL added", [](TKVNColumn& c) { c.SetNotNull(true); }, 0, 0x280 | 0x21000, false},
      {"longer", [](TKVNColumn& c) { c.SetLength(50); }, 0, 0x285 | 0x809, true},
      {"collation, primary key", [](TKVNColumn& c) { c.SetCollation(1033); },
       kIndexTypePrimaryKey, 0x280 | 0x5009, false},
      {"collation, check", [](TKVNColumn& c) { c.SetCollation(1033); }, 4, 0x280 | 0x21000,
       false},
      {"longer, unique", [](TKVNColumn& c) { c.SetLength(50); }, kIndexTypeUnique,
       0x285 | 0x5009 | 0x809, true},
      {"to integer", [](TKVNColumn& c) { c.SetDataType(kTypeInteger); }, 0, 0x285 | 0x809,
       true},
  };
  for (const Case& c : cases) {
    // The comparison marks indexes and constraints of the existing table, so each case builds its
    // own table, index and constraint. Otherwise marks left by one case would show up in the next.
    TestTable orders(&config, &catalog);
    TestTableList one_table(&config);
    one_table.Add(&orders);
    catalog.tables_and_views = &one_table;
    ConstraintList constraints(&config);
    orders.constraints = &constraints;
    TKVNColumn* existing = orders.AddColumn("Name", kTypeCharacter, 40);
    auto* index = static_cast<TKVNIndex*>(orders.Indexes()->NewObject());
    index->SetName("ByName");
    auto* part = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
    part->SetColumn(existing);
    index->Columns()->Add(part);
    // The index column gets a collation of its own, different from the column's. That is why the
    // collation cases do not ask for an index rebuild, and the value must survive them unchanged.
    part->SetCollation(1033 | kCollationCaseInsensitive);
    orders.Indexes()->Add(index);
    KeyConstraint constraint(&config, &catalog, c.constraint_type, existing->ID());
    // In cases of type 0 the constraint is made but not added, so it must stay unmarked.
    if (c.constraint_type != 0) constraints.Add(&constraint);

    TKVNColumn definition(&config, &catalog);
    // The new definition starts as a copy of the existing column, so that the one change made to
    // it is the only difference the comparison can find.
    definition.Assign(*existing);
    c.change(definition);
    // The call goes to the new definition with the existing column as argument. Besides returning
    // the flags it has side effects on the existing table, which the next checks look at: the
    // constraint's mark, the index's rebuild mark and the index column's collation.
    EXPECT_EQ(c.expected, definition.CompareForAlter(*existing)) << c.label;
    EXPECT_EQ(c.constraint_type != 0, constraint.altered) << c.label;
    EXPECT_EQ(c.index_rebuilt, index->RebuildNeeded()) << c.label;
    // Changing to integer leaves nothing to collate, so the index column's own collation is reset
    // to 0. In the other cases the column remains text and the collation stays.
    const bool dropped = !definition.IsCharacterOrClob();
    EXPECT_EQ(dropped ? 0 : 1033 | kCollationCaseInsensitive, part->Collation()) << c.label;
  }
}

TEST_F(Columns, CompressionOfABlobColumnRewritesTheBlobs) {
  TKVNColumn* existing = table.AddColumn("Photo", kTypeLargeObject);
  TKVNColumn definition(&config, &catalog);
  definition.Assign(*existing);
  definition.SetCompression(6);
  // A new compression gives 0x285, the part that longer and retyped columns also have, but without
  // their 0x809.
  EXPECT_EQ(0x285, definition.CompareForAlter(*existing));
}

TEST_F(Columns, ANewCollationReachesTheKeyIndexesOnlyOfABaseTable) {
  TKVNColumn* name = table.AddColumn("Name", kTypeCharacter, 40);
  TKVNIndex* indexes[2];
  // The type is also used as the subscript below, which works because the normal type is 0 and the
  // primary key type is 1.
  for (std::int32_t type : {kIndexTypeNormal, kIndexTypePrimaryKey}) {
    auto* index = static_cast<TKVNIndex*>(table.Indexes()->NewObject());
    index->SetName(type == 0 ? "ByName" : "Key");
    index->SetIndexType(type);
    auto* part = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
    part->SetColumn(name);
    index->Columns()->Add(part);
    table.Indexes()->Add(index);
    indexes[type] = index;
  }
  // The collation is changed after both indexes exist, since the test is about how the change is
  // passed on. The normal index column keeps 0 and goes on taking its collation from the column,
  // while the key's gets 1033 written into it.
  name->SetCollation(1033);
  const TKVNIndexColumn* normal = indexes[0]->Columns()->GetIndexColumn(0);
  const TKVNIndexColumn* key = indexes[1]->Columns()->GetIndexColumn(0);
  EXPECT_EQ(0, normal->Collation());
  EXPECT_TRUE(normal->CollationFromColumn());
  EXPECT_EQ(1033, key->Collation());
  EXPECT_FALSE(key->CollationFromColumn()) << "taken as an explicit collation";
}

TEST_F(Columns, ASourceColumnIsFollowedThroughUpdateableViewsAndAcrossDatabases) {
  TKVNColumn* number = table.AddColumn("Number", kTypeInteger);
  TKVNColumn* name = table.AddColumn("Name", kTypeCharacter, 40);
  ConstraintList constraints(&config);
  table.constraints = &constraints;
  KeyConstraint check(&config, &catalog, 4, name->ID());
  KeyConstraint key(&config, &catalog, kIndexTypePrimaryKey, number->ID());
  KeyConstraint unique(&config, &catalog, kIndexTypeUnique, name->ID());
  // The order in the list matters for the key flags. The check constraint on Name comes first and
  // has to be passed over, as it is no key.
  for (KeyConstraint* constraint : {&check, &key, &unique}) constraints.Add(constraint);

  // Two views over the table: "Names" can be changed through, "Report" cannot.
  TestTable names(&config, &catalog, false);
  names.SetName("Names");
  names.updateable_view = true;
  TKVNColumn* view_name = names.AddColumn("Name", kTypeCharacter, 40);
  // Source names come with different numbers of parts in this test: table and column here, a
  // schema in front for Report, and a database as well for the result set.
  view_name->SetSourceName("Orders.Name");
  TestTable report(&config, &catalog, false);
  report.SetName("Report");
  TKVNColumn* report_name = report.AddColumn("Who", kTypeCharacter, 40);
  report_name->SetSourceName("Default.Names.Name");
  tables.Add(&names);
  tables.Add(&report);

  // A result set of another database's catalog.
  TestCatalog other;
  // The catalog is listed under the name Sales in its own databases and, further down, in those of
  // the other catalog, so a name that starts with Sales leads to the same tables from both.
  catalog.databases.push_back({"Sales", &catalog});
  TestTable result(&config, &other, false);
  TKVNColumn* through_names = result.AddColumn("A", kTypeCharacter, 40);
  // Setting the name does not look anything up. It is set here before the other catalog knows
  // Sales, and the lookup happens in the resolve calls.
  through_names->SetSourceName("Sales.Default.Names.Name");
  TKVNColumn* through_report = result.AddColumn("B", kTypeCharacter, 40);
  other.databases.push_back({"Sales", &catalog});
  // The schema part is left empty between the two dots, and the table is still found.
  through_report->SetSourceName("Sales..Report.Who");
  TKVNColumn* own = result.AddColumn("C", kTypeInteger);

  // This walk takes two steps: from the result set to Names.Name and from there to Orders.Name,
  // because Names is updateable. Report is not, so the second walk ends at Report's own column. A
  // column without a source name is its own source.
  EXPECT_EQ(name, through_names->ResolveSourceColumn());
  EXPECT_EQ(report_name, through_report->ResolveSourceColumn())
      << "a view that cannot be changed through ends the walk";
  EXPECT_EQ(own, own->ResolveSourceColumn());
  EXPECT_EQ(name, view_name->ResolveSourceColumn());

  // The key flags go further than the source column: from Report.Who over Names.Name to
  // Orders.Name, where the unique constraint is found. The check constraint before it has no
  // effect.
  through_report->ResolveSourceKeyFlags();
  EXPECT_TRUE(through_report->InUniqueKey()) << "key flags follow every view";
  EXPECT_FALSE(through_report->InPrimaryKey());
  KeyConstraint primary_on_name(&config, &catalog, kIndexTypePrimaryKey, name->ID());
  // Inserted at position 1, the new primary key stands after the check and before the unique
  // constraint, so it is now the first key on Name. The flags do not add up: primary is set and
  // unique is not.
  constraints.Insert(1, &primary_on_name);
  through_names->ResolveSourceKeyFlags();
  EXPECT_TRUE(through_names->InPrimaryKey()) << "the first key constraint of the column decides";
  EXPECT_FALSE(through_names->InUniqueKey());
  // A column without a source has no key to inherit, so resolving must also clear a flag that was
  // set earlier.
  own->SetInUniqueKey(true);
  own->ResolveSourceKeyFlags();
  EXPECT_FALSE(own->InUniqueKey());

  // The table is missing, not the database or schema. The error 401 comes from the resolve call,
  // since the name itself is accepted.
  through_names->SetSourceName("Sales.Default.Missing.Name");
  EXPECT_NE("", EngineErrorOf([&] { through_names->ResolveSourceColumn(); }, 401));
}

// The columns of one definition resolve their sources together, in any order the select list
// gives them: each must get the flags it gets alone.
TEST_F(Columns, ColumnsResolvedTogetherGetTheKeyFlagsEachGetsAlone) {
  TKVNColumn* number = table.AddColumn("Number", kTypeInteger);
  TKVNColumn* name = table.AddColumn("Name", kTypeCharacter, 40);
  table.AddColumn("Note", kTypeCharacter, 40);
  table.AddColumn("Total", kTypeInteger);
  ConstraintList constraints(&config);
  table.constraints = &constraints;
  KeyConstraint key(&config, &catalog, kIndexTypePrimaryKey, number->ID());
  KeyConstraint unique(&config, &catalog, kIndexTypeUnique, name->ID());
  // Number is in the primary key and Name in the unique one, while Note and Total are in neither,
  // so a result taken from a neighbouring column would show as a wrong flag.
  for (KeyConstraint* constraint : {&key, &unique}) constraints.Add(constraint);

  struct SourceOrder {
    const char* what;
    std::vector<std::string> sources;
  };
  const std::vector<SourceOrder> orders = {
      {"the table's order", {"Orders.Number", "Orders.Name", "Orders.Note", "Orders.Total"}},
      {"backwards", {"Orders.Total", "Orders.Note", "Orders.Name", "Orders.Number"}},
      {"repeats and skips", {"Orders.Name", "Orders.Name", "Orders.Total", "Orders.Number",
                             "Orders.Number", "Orders.Note"}},
      {"names in another case", {"Orders.NUMBER", "Orders.note", "Orders.nAmE"}},
      {"qualified and plain names of one table",
       {"Default.Orders.Name", "Orders.Number", "Default.Orders.Number", "Orders.Name"}},
  };
  for (const SourceOrder& order : orders) {
    SCOPED_TRACE(order.what);
    TestTable result(&config, &catalog, false);
    std::vector<TKVNColumn*> together, alone;
    for (std::size_t i = 0; i < order.sources.size(); ++i) {
      // Each source gets two result columns, T0 and A0 for the first, with the same source name.
      // One is resolved with the shared object and the other without it. All are integers, also
      // those with a text source, as the key flags do not depend on the type.
      for (std::vector<TKVNColumn*>* list : {&together, &alone}) {
        TKVNColumn* column =
            result.AddColumn((list == &together ? "T" : "A") + std::to_string(i), kTypeInteger);
        column->SetSourceName(order.sources[i]);
        list->push_back(column);
      }
    }
    // One object serves all columns of an order, so each later column meets what the earlier ones
    // left in it. It must be a new one for each order, or the first order would prepare the ground
    // for the others.
    TKVNSourceTables sources;
    for (std::size_t i = 0; i < together.size(); ++i) {
      together[i]->ResolveSourceKeyFlags(sources);
      alone[i]->ResolveSourceKeyFlags();
      EXPECT_EQ(alone[i]->InPrimaryKey(), together[i]->InPrimaryKey()) << order.sources[i];
      EXPECT_EQ(alone[i]->InUniqueKey(), together[i]->InUniqueKey()) << order.sources[i];
    }
    // Number is the key and Name the unique column, whichever way they were named.
    for (std::size_t i = 0; i < together.size(); ++i) {
      // Takes the part after the last dot, so "Default.Orders.Name" gives "Name". This second
      // check uses fixed expectations, because the comparison above would also pass if both ways
      // were wrong in the same manner.
      const std::string column = order.sources[i].substr(order.sources[i].rfind('.') + 1);
      EXPECT_EQ(EqualsIgnoreCase(column, "Number"), together[i]->InPrimaryKey()) << column;
      EXPECT_EQ(EqualsIgnoreCase(column, "Name"), together[i]->InUniqueKey()) << column;
    }
  }

  // A missing column is reported as it is alone, after the table was looked up.
  TestTable result(&config, &catalog, false);
  TKVNColumn* known = result.AddColumn("K", kTypeInteger);
  known->SetSourceName("Orders.Number");
  TKVNColumn* missing = result.AddColumn("M", kTypeInteger);
  missing->SetSourceName("Orders.Missing");
  TKVNSourceTables sources;
  // Number is resolved first so that the shared object already knows Orders. The missing column
  // then fails on the column lookup, and the message must be the same as without the shared
  // object.
  known->ResolveSourceKeyFlags(sources);
  const std::string together =
      EngineErrorOf([&] { missing->ResolveSourceKeyFlags(sources); }, 401);
  EXPECT_NE("", together);
  EXPECT_EQ(EngineErrorOf([&] { missing->ResolveSourceKeyFlags(); }, 401), together);
}

// The view a query's derived table becomes.
class DerivedTableView : public TestTable {
 public:
  using TestTable::TestTable;
  // This answer is what sets the class apart from a plain TestTable and makes messages use the
  // stored name.
  bool IsDerivedTableView() const override { return true; }
};

TEST_F(Columns, MessagesNameADerivedTableByItsAlias) {
  DerivedTableView view(&config, &catalog, false);
  view.SetName("d");
  LoadBytes(view, StreamBytes(view));  // the name as read becomes the stored name
  // The name is changed after the load, so that the current name d2 and the stored name d differ
  // and the message shows which one is used.
  view.SetName("d2");
  auto* column = static_cast<TKVNColumn*>(view.Columns()->NewObject());
  column->SetName("Amount");
  // The column was never given a type, which is enough for the first validation rule to refuse it.
  EXPECT_EQ("There is an error in the metadata for the column Amount in the table d (The data "
            "type Unknown is invalid)",
            EngineErrorOf([&] { TestConfig::Added(*view.Columns(), column); }, 100));
}

TEST_F(Columns, TheTableColumnsInformationTable) {
  RecordingTable recorded;
  list().DefineSystemTable(recorded);
  EXPECT_EQ("TableColumns", list().GetSystemTableName());
  // These are, in order, the blob block size and the row, index and blob buffer sizes, as
  // RecordingTable stores them.
  EXPECT_EQ((std::vector<std::int32_t>{64, 4096, 8192, 4096}), recorded.storage);
  std::vector<std::string> names;
  for (const auto& column : recorded.columns) names.push_back(column.Name);
  EXPECT_EQ((std::vector<std::string>{
                "TableName", "Name", "Description", "Type", "Collation", "Length", "Precision",
                "Scale", "BlobCompression", "Nullable", "ErrorCode", "ErrorMessage", "Generated",
                "GeneratedWhen", "GenerateExpr", "Identity", "IdentitySeed", "IdentityIncrement",
                "Computed", "ComputeExpr", "DefaultExpr", "OrdinalPos"}),
            names);
  // Positions count from 0 in the list above: 3 is Type and 14 is GenerateExpr, which is a CLOB. A
  // column inserted before them would shift both.
  EXPECT_EQ(30, recorded.columns[3].Length);
  EXPECT_EQ(kCollationCaseInsensitive, recorded.columns[3].Collation);
  EXPECT_EQ(kSubTypeClob, recorded.columns[14].SubType);
  // RecordingTable has already checked that each index is a normal one on the column of the same
  // name, so comparing the names is enough here.
  EXPECT_EQ((std::vector<std::string>{"TableName", "Name"}), recorded.indexes);
}

}  // namespace
}  // namespace kvn::test
