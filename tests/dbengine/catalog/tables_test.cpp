// Tables: storage defaults and setters, every validation message, the structure checksum under
// cosmetic and real changes, ALTER's storage flags, the stream form with its version gates, and
// the information tables.
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/catalog/tables.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"

namespace kvn::test {
namespace {

// Runs base tables through their setters, validation, structure checksum, stream form and
// publishing, mostly on Contents and Documents, which the fixture builds into its catalog. Each
// test gets a new fixture, so a test may change these tables freely without reaching the next one.
// Many tests also build a table outside any list, give it a parent, and fill it with Assign or
// from a stream, to compare it with the stored one. The catalog matters beyond holding the tables:
// it carries the modified flag that setters raise and the version that decides the stream layout.
class Tables : public ::testing::Test {
 protected:
  Tables() : catalog(&config) { BuildManualCatalog(catalog); }

  TKVNBaseTable* Table(const std::string& name) {
    return catalog.FindBaseTable(nullptr, name, false, true, nullptr);
  }

  // The order of these two members matters: the catalog is built with the address of the
  // configuration, and members are constructed in the order of declaration and destroyed in
  // reverse.
  TestConfig config;
  TKVNCatalog catalog;
};

TEST_F(Tables, ANewTableHasTheStorageDefaultsAndARowSizeRoundedToEight) {
  TKVNBaseTable table(&config, &catalog);
  EXPECT_EQ(4096, table.IndexPageSize());
  EXPECT_EQ(512, table.BlobBlockSize());
  EXPECT_EQ(512, table.PublishBlockSize());
  EXPECT_EQ(32768, table.MaxRowBufferSize());
  EXPECT_EQ(65536, table.MaxIndexBufferSize());
  EXPECT_EQ(32768, table.MaxBlobBufferSize());
  EXPECT_EQ(32768, table.MaxPublishBufferSize());
  EXPECT_EQ(0, table.PublishCompression());
  // Without columns there is nothing to add up or round.
  EXPECT_EQ(0, table.RowSize());

  for (const char* name : {"Contents", "Documents"}) {
    TKVNBaseTable* stored = Table(name);
    // The three checks together fix the rounding: a multiple of 8, not below the columns' total
    // and less than 8 above it, which leaves just the next multiple. A total that is already a
    // multiple of 8 stays as it is.
    EXPECT_EQ(0, stored->RowSize() % 8) << name;
    EXPECT_LT(stored->RowSize() - stored->Columns()->RowSize(), 8) << name;
    EXPECT_GE(stored->RowSize(), stored->Columns()->RowSize()) << name;
  }
  EXPECT_EQ(1, Table("Contents")->TableNumber());
  EXPECT_EQ(2, Table("Documents")->TableNumber());
  EXPECT_TRUE(Table("Contents")->Columns()->GetColumn(0)->Hidden());
}

TEST_F(Tables, ARowOf74BytesIsStoredIn80) {
  TKVNBaseTable* table = AddManualTable(catalog, "Photos",
                                        {{"Name", kTypeCharacter, kSubTypeVarying, 40},
                                         {"Photo", kTypeLargeObject, kSubTypeBlob, 0}});
  TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
  // The first of the three columns is the hidden row ID that AddManualTable puts before the given
  // ones. It starts at 17 and takes 5 bytes, Name takes 43 from 22, and Photo takes the last 9
  // from 65, which ends the row at 74. The nearest multiple of 8 that holds it is 80, as 72 is too
  // small.
  const std::vector<std::int32_t> offsets = {17, 22, 65};
  for (std::int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(offsets[static_cast<std::size_t>(i)], table->Columns()->GetColumn(i)->RowOffset());
  EXPECT_EQ(74, table->Columns()->RowSize());
  EXPECT_EQ(80, table->RowSize());
  // Contents and Documents already have the numbers 1 and 2.
  EXPECT_EQ(3, table->TableNumber());
}

TEST_F(Tables, NamesAreIdentifiersOfAtMost40CharactersAndUniqueInTheSchema) {
  struct Case {
    std::string Name;
    std::int32_t Code;
  };
  // One character too many and an empty name give the error for a bad identifier, 406. The name
  // "contents" is well formed but equals Contents without regard to case, so it gives 400.
  for (const Case& c : {Case{std::string(41, 'T'), 406},
                        Case{"contents", 400}, Case{"", 406}}) {
    EXPECT_NE("", EngineErrorOf(
                      [&] {
                        TestConfig::Added(*catalog.DefaultSchema()->BaseTables(),
                                          AddManualTable(catalog, c.Name, {}));
                      },
                      c.Code))
        << c.Name;
  }
  // A refused table must leave the list as it was, with the two tables of the fixture. The name of
  // exactly 40 characters then shows that the limit itself is allowed.
  EXPECT_EQ(2, catalog.DefaultSchema()->BaseTables()->Count());
  TKVNBaseTable* longest = AddManualTable(catalog, std::string(40, 'T'), {});
  TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), longest);
  EXPECT_EQ(3, catalog.DefaultSchema()->BaseTables()->Count());
}

TEST_F(Tables, SettersRoundBlockSizesUpAndRaiseBuffersToTheirMinimum) {
  TKVNBaseTable* table = Table("Contents");
  struct Case {
    std::function<void(std::int32_t)> Set;
    std::function<std::int32_t()> Get;
    std::int32_t Given, Stored;
  };
  // Block sizes go up to the next multiple of 8: 1030 gives 1032, 65 gives 72 and 64 stays. Buffer
  // sizes are raised to their minimum, 8192 for indexes and 4096 for the others, so 4095 gives
  // 4096 and 0 gives 4096, while 5000 is large enough and is kept.
  const std::vector<Case> cases = {
      {[&](std::int32_t n) { table->SetIndexPageSize(n); }, [&] { return table->IndexPageSize(); },
       1030, 1032},
      {[&](std::int32_t n) { table->SetBlobBlockSize(n); }, [&] { return table->BlobBlockSize(); },
       65, 72},
      {[&](std::int32_t n) { table->SetPublishBlockSize(n); },
       [&] { return table->PublishBlockSize(); }, 64, 64},
      {[&](std::int32_t n) { table->SetMaxIndexBufferSize(n); },
       [&] { return table->MaxIndexBufferSize(); }, 100, 8192},
      {[&](std::int32_t n) { table->SetMaxRowBufferSize(n); },
       [&] { return table->MaxRowBufferSize(); }, 4095, 4096},
      {[&](std::int32_t n) { table->SetMaxBlobBufferSize(n); },
       [&] { return table->MaxBlobBufferSize(); }, 5000, 5000},
      {[&](std::int32_t n) { table->SetMaxPublishBufferSize(n); },
       [&] { return table->MaxPublishBufferSize(); }, 0, 4096},
  };
  for (const Case& c : cases) {
    // The flag is cleared before each call, so it tells about that call alone. The second call
    // passes the value already held, which must not mark the catalog as modified.
    catalog.SetModified(false);
    c.Set(c.Given);
    EXPECT_EQ(c.Stored, c.Get()) << c.Given;
    EXPECT_TRUE(catalog.GetModified()) << c.Given;
    catalog.SetModified(false);
    c.Set(c.Stored);
    EXPECT_FALSE(catalog.GetModified()) << "unchanged " << c.Stored;
  }
}

TEST_F(Tables, EveryStorageRuleRaisesItsMessageAsError100) {
  // Values the setters would round or raise, put into the stored form where a damaged or
  // foreign catalog may hold them. Offsets count from the start of the buffer sizes, which
  // are followed by compression, published flag, published-on, an empty id and the mode.
  struct Case {
    std::int32_t Offset;
    std::int32_t Value;
    const char* Message;
  };
  // Each value breaks a single rule, so the message can't depend on which check comes first: 1000
  // is a multiple of 8 but below 1024, while 1028 is above the minimum but no multiple of 8.
  // Offsets 0 to 12 are the row, index, BLOB and publish buffer sizes, and 16 is the compression.
  const std::vector<Case> cases = {
      {-16, 1000, "The index page size is below the minimum of 1024"},
      {-16, 1028, "The index page size must be a multiple of 8"},
      {-12, 56, "The BLOB block size is below the minimum of 64"},
      {-12, 68, "The BLOB block size must be a multiple of 8"},
      {-8, 32, "The published updates log block size is below the minimum of 64"},
      {-8, 100, "The published updates log block size must be a multiple of 8"},
      {0, 4000, "The row buffer size is below the minimum of 4096"},
      {4, 8000, "The index buffer size is below the minimum of 8192"},
      {8, 1, "The BLOB buffer size is below the minimum of 4096"},
      {12, 2, "The published updates log buffer size is below the minimum of 4096"},
      {16, 10, "The compression 10 is invalid"},
      {16, -1, "The compression -1 is invalid"},
  };
  TKVNBaseTable* table = Table("Contents");
  TKVNMemoryStream stream;
  table->SaveToStream(stream, false);
  // Counts back from the end of the stream: four buffer sizes (16), compression (4), published
  // flag (1), published-on (8), the length of the empty id (4) and the mode (4), 37 bytes in all.
  // This holds only while Contents is unpublished, since the characters of an id would move
  // everything before them, and a new field at the end would have to be added here.
  const std::int32_t buffers = static_cast<std::int32_t>(stream.GetSize()) - (16 + 4 + 1 + 8 + 4 + 4);
  for (const Case& c : cases) {
    TKVNMemoryStream patched;
    // Each case starts from the untouched bytes, so just one field is wrong at a time.
    patched.WriteBuffer(stream.GetMemory(), static_cast<std::int32_t>(stream.GetSize()));
    patched.SetPosition(buffers + c.Offset);
    // Writing inside the existing length replaces the four bytes of the field and leaves the
    // stream's size alone.
    patched.WriteInt32(c.Value);
    TKVNBaseTable copy(&config, &catalog);
    // The copy is in no list, so it gets its parent by hand; the expected message names the
    // schema.
    copy.SetParent(table->Parent());
    patched.SetPosition(0);
    // Loading has to take the value as it stands. If it corrected values as the setters do,
    // Validate would find nothing to refuse.
    copy.LoadFromStream(patched);
    EXPECT_EQ(std::string("There is an error in the metadata for the table Contents in the "
                          "schema Default (") + c.Message + ")",
              EngineErrorOf([&] { copy.Validate(); }, 100))
        << c.Message;
  }
}

TEST_F(Tables, TheStructureChecksumIgnoresCosmeticChangesAndFollowsRealOnes) {
  TKVNBaseTable* contents = Table("Contents");
  // CalcStructureCRC works the sum out anew, and StructureCRC gives the one the table holds. The
  // two agree for a table that was just built.
  const std::uint32_t original = contents->CalcStructureCRC();
  EXPECT_EQ(original, contents->StructureCRC());
  // These changes are made to the one stored table and not undone, so each check also covers those
  // before it.
  const std::vector<std::pair<const char*, std::function<void()>>> cosmetic = {
      {"description", [&] { contents->SetDescription("The entry tree"); }},
      {"column description",
       [&] { contents->Columns()->FindColumn("_Title", true)->SetDescription("Shown"); }},
      {"not null", [&] { contents->Columns()->FindColumn("_Title", true)->SetNotNull(true); }},
      {"buffer sizes",
       [&] {
         contents->SetMaxRowBufferSize(65536);
         contents->SetMaxIndexBufferSize(131072);
       }},
      {"table number", [&] { contents->SetTableNumber(7); }},
  };
  for (const auto& [what, change] : cosmetic) {
    change();
    EXPECT_EQ(original, contents->CalcStructureCRC()) << what;
  }
  // Here each change works on its own copy, passed in as a parameter, so that a difference comes
  // from that change and not from an earlier one.
  const std::vector<std::pair<const char*, std::function<void(TKVNBaseTable&)>>> real = {
      {"column length",
       [](TKVNBaseTable& t) { t.Columns()->FindColumn("_Title", true)->SetLength(101); }},
      {"index collation",
       [](TKVNBaseTable& t) {
         t.Indexes()->FindByName("Codes", true);
         static_cast<TKVNIndex*>(t.Indexes()->FindByName("Codes", true))
             ->Columns()
             ->GetIndexColumn(0)
             ->SetCollation(0);
       }},
      {"published", [](TKVNBaseTable& t) { t.SetPublished(true); }},
      {"encrypted", [](TKVNBaseTable& t) { t.SetEncrypted(true); }},
      {"index page size", [](TKVNBaseTable& t) { t.SetIndexPageSize(8192); }},
      {"name", [](TKVNBaseTable& t) { t.SetName("Entries"); }},
      {"object version", [](TKVNBaseTable& t) { t.SetVersion(20000); }},
  };
  for (const auto& [what, change] : real) {
    TKVNBaseTable copy(&config, &catalog);
    copy.SetParent(contents->Parent());
    copy.Assign(*contents);
    // The name is part of the checksum, so the copy must bear the same one to start from the
    // original sum.
    copy.SetName(contents->Name());
    const std::uint32_t before = copy.CalcStructureCRC();
    // Also shows that the cosmetic changes made above, which the copy was assigned from, still
    // leave the sum at its first value.
    EXPECT_EQ(original, before) << "a copy has the table's structure (" << what << ")";
    change(copy);
    EXPECT_NE(before, copy.CalcStructureCRC()) << what;
  }
}

TEST_F(Tables, TheStructureFormOfASmallTableByteForByte) {
  // With no columns given, the table has just the hidden row ID, which keeps the expected bytes
  // short enough to list by hand.
  TKVNBaseTable* table = AddManualTable(catalog, "T", {});
  TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
  std::vector<std::uint8_t> expected;
  // Appends four bytes, the lowest first: 24 becomes 24, 0, 0, 0.
  auto int32 = [&](std::int32_t v) {
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // A text is its length as four bytes and then its characters, with no end mark: "T" gives 1, 0,
  // 0, 0 and the letter. An empty text is four zero bytes.
  auto text = [&](const std::string& t) {
    int32(static_cast<std::int32_t>(t.size()));
    expected.insert(expected.end(), t.begin(), t.end());
  };
  auto boolean = [&](bool b) { expected.push_back(b ? 1 : 0); };
  text("T");
  boolean(false);       // hidden
  text("");             // attributes
  // The version is an eight-byte number of ten-thousandths, written as a low and a high half. So
  // 10000 stands for 1.00, and the following 0 is the upper half.
  int32(10000);         // object version 1.00 as currency
  int32(0);
  int32(1);             // columns
  text("__RowID");
  boolean(true);
  int32(kTypeInteger);  // type, sub-type, length, data size, scale
  int32(0);
  int32(0);
  int32(4);
  int32(0);
  boolean(false);       // identity
  boolean(false);       // computed
  int32(0);             // compression
  int32(0);             // indexes
  boolean(false);       // encrypted
  int32(24);            // row size: 17 + 5, rounded up to 8
  int32(4096);
  int32(512);
  int32(512);
  int32(0);             // publish compression
  boolean(false);       // published
  // True asks for the structure form, the bytes the checksum is taken over; the tests that save
  // with false get the full form. Adding, dropping or moving a field in it changes the checksum of
  // existing tables, which is why the bytes are spelled out.
  EXPECT_EQ(expected, StreamBytes(*table, true));
  // The engine's CRC-32 is the common one without its final inversion.
  EXPECT_EQ(~static_cast<std::uint32_t>(
                crc32(0, expected.data(), static_cast<unsigned int>(expected.size()))),
            table->CalcStructureCRC());
}

TEST_F(Tables, TheDecimalScaleIsPartOfTheStructure) {
  TKVNBaseTable* documents = Table("Documents");
  auto* price = static_cast<TKVNColumn*>(documents->Columns()->NewObject());
  price->SetName("Price");
  price->SetDataType(kTypeDecimal);
  price->SetScale(2);
  TestConfig::Added(*documents->Columns(), price);
  const std::uint32_t before = documents->CalcStructureCRC();
  // The scale is the one thing set between the two sums, so it must be what makes them differ.
  price->SetScale(3);
  EXPECT_NE(before, documents->CalcStructureCRC());
}

TEST_F(Tables, StorageChangesOfAnAlterGiveTheirFlags) {
  TKVNBaseTable* old_table = Table("Contents");
  struct Case {
    std::function<void(TKVNBaseTable&)> Change;
    std::int32_t Flags;
  };
  // The value 1 is in each result other than 0 and marks that something changed. A BLOB block size
  // adds 4, an index page size 0x10, and publish compression or block size 0x20, so page and block
  // size together give 1 + 0x10 + 4 = 0x15. Encryption adds 2 and takes the place of the finer
  // flags: the last case gives 3, not 0x17.
  const std::vector<Case> cases = {
      {[](TKVNBaseTable&) {}, 0},
      {[](TKVNBaseTable& t) { t.SetBlobBlockSize(1024); }, 5},
      {[](TKVNBaseTable& t) { t.SetIndexPageSize(8192); }, 0x11},
      {[](TKVNBaseTable& t) { t.SetPublishCompression(6); }, 0x21},
      {[](TKVNBaseTable& t) { t.SetPublishBlockSize(1024); }, 0x21},
      {[](TKVNBaseTable& t) {
         t.SetIndexPageSize(8192);
         t.SetBlobBlockSize(1024);
       },
       0x15},
      {[](TKVNBaseTable& t) {
         t.SetEncrypted(true);
         t.SetIndexPageSize(8192);
         t.SetBlobBlockSize(1024);
       },
       3},
  };
  for (const Case& c : cases) {
    TKVNBaseTable new_table(&config, &catalog);
    // The new table starts as a copy of the old one, so the first case, without a change, must
    // compare as equal.
    new_table.Assign(*old_table);
    c.Change(new_table);
    EXPECT_EQ(c.Flags, TKVNBaseTable::CompareStorageForAlter(new_table, *old_table));
  }
}

TEST_F(Tables, PublishingStampsTheTimeAndANewIdAndSwitchingOffClearsThem) {
  TKVNBaseTable* table = Table("Documents");
  table->NewPublishID();
  EXPECT_EQ("", table->PublishID()) << "only a published table gets an id";
  table->SetPublished(true);
  EXPECT_NE(0, table->PublishedOn());
  // 38 characters is a GUID as text: 32 hexadecimal digits, 4 hyphens and 2 braces. The assertion
  // stops the test on another size, as front() must not be called on an empty string.
  ASSERT_EQ(38u, table->PublishID().size());
  EXPECT_EQ('{', table->PublishID().front());
  const std::string first = table->PublishID();
  table->NewPublishID();
  EXPECT_NE(first, table->PublishID());
  table->SetPublished(false);
  EXPECT_EQ(0, table->PublishedOn());
  EXPECT_EQ("", table->PublishID());
}

TEST_F(Tables, TheStreamFormRoundTripsAndOlderCatalogsKeepTheFieldsTheyLack) {
  TKVNBaseTable* table = Table("Contents");
  // The values set here differ from those of a new table, so a field that the stream lost would
  // show up in the copy as its default.
  table->SetPublished(true);
  table->SetPublishMode(1);
  table->SetPublishCompression(4);
  table->SetMaxPublishBufferSize(8192);
  table->SetVersion(20100);
  TKVNMemoryStream stream;
  table->SaveToStream(stream, false);
  TKVNBaseTable copy(&config, &catalog);
  copy.SetParent(table->Parent());
  stream.SetPosition(0);
  copy.LoadFromStream(stream);
  // Nothing may be left over: in a catalog the next object follows directly, and its reading would
  // start at the wrong byte.
  EXPECT_EQ(0, stream.GetRemaining());
  EXPECT_TRUE(copy.Equals(*table));
  EXPECT_EQ(table->PublishID(), copy.PublishID());
  EXPECT_EQ(1, copy.PublishMode());
  EXPECT_EQ(20100, copy.Version());
  EXPECT_EQ(table->Columns()->Count(), copy.Columns()->Count());
  EXPECT_EQ(table->Indexes()->Count(), copy.Indexes()->Count());
  EXPECT_EQ(1, copy.TableNumber());

  // Written and read as a 2.03 catalog: no publish mode, the object version after the checksum.
  catalog.SetVersion(20300);
  TKVNMemoryStream old_stream;
  // Saving and loading go by the version of the catalog, which the table and its copy share, so
  // both use the older layout. 20300 is 2.03.
  table->SaveToStream(old_stream, false);
  TKVNBaseTable old_copy(&config, &catalog);
  old_copy.SetParent(table->Parent());
  old_stream.SetPosition(0);
  old_copy.LoadFromStream(old_stream);
  EXPECT_EQ(0, old_stream.GetRemaining());
  // The table has mode 1, but the older layout does not carry it, so the copy keeps the 0 it was
  // created with. The fields that 2.03 does have, such as the compression, still come through.
  EXPECT_EQ(0, old_copy.PublishMode());
  EXPECT_EQ(20100, old_copy.Version());
  EXPECT_EQ(4, old_copy.PublishCompression());
}

TEST_F(Tables, TheInformationTablesOfTables) {
  struct TableCase {
    std::unique_ptr<TKVNConfigObjects> List;
    const char* Name;
    std::vector<std::string> Columns;
    std::vector<std::string> Indexes;
  };
  // Filled by push_back because a case owns its list through a unique_ptr, and the elements of a
  // braced initializer list can only be copied.
  std::vector<TableCase> cases;
  cases.push_back({std::make_unique<TKVNBaseTables>(&config, &catalog), "Tables",
                   {"Name", "Description", "Attributes", "Version", "ReadOnly", "Encrypted",
                    "RowSize", "IndexPageSize", "BlobBlockSize", "PublishBlockSize",
                    "PublishCompression", "MaxRowBufferSize", "MaxIndexBufferSize",
                    "MaxBlobBufferSize", "MaxPublishBufferSize", "Published", "PublishedOn",
                    "PublishID"},
                   {"Name"}});
  // Temporary tables have the same columns as base tables except the six about publishing, so 12
  // instead of 18.
  cases.push_back({std::make_unique<TKVNTemporaryTables>(&config, &catalog), "TemporaryTables",
                   {"Name", "Description", "Attributes", "Version", "ReadOnly", "Encrypted",
                    "RowSize", "IndexPageSize", "BlobBlockSize", "MaxRowBufferSize",
                    "MaxIndexBufferSize", "MaxBlobBufferSize"},
                   {"Name"}});
  cases.push_back({std::make_unique<TKVNTablePrivileges>(&config), "TablePrivileges",
                   {"Name", "Privilege", "GrantedTo", "GrantedBy"},
                   {"Name", "GrantedTo"}});
  cases.push_back({std::make_unique<TKVNSchemas>(&config, &catalog), "Schema",
                   {"Name", "Description"},
                   {"Name"}});
  for (const TableCase& c : cases) {
    EXPECT_EQ(c.Name, c.List->GetSystemTableName());
    RecordingTable table;
    c.List->DefineSystemTable(table);
    EXPECT_EQ((std::vector<std::int32_t>{64, 4096, 8192, 4096}), table.storage) << c.Name;
    std::vector<std::string> names;
    for (const auto& column : table.columns) names.push_back(column.Name);
    EXPECT_EQ(c.Columns, names) << c.Name;
    EXPECT_EQ(c.Indexes, table.indexes) << c.Name;
  }
}

TEST_F(Tables, AnInformationTableIsDefinedOnABaseTable) {
  TKVNBaseTable table(&config, &catalog);
  table.SetName("Databases");
  // The row ID has to come first: it takes position 0, and the defined columns follow from 1,
  // which makes 1 + 8 = 9 in the count below.
  table.AddRowIDColumn();
  // The qualified name calls the Databases of TKVNConfig itself, even where TestConfig declares
  // one of its own. The definition goes into a real table here, through the same call that fills a
  // RecordingTable elsewhere.
  config.TKVNConfig::Databases()->DefineSystemTable(table);
  // The 64 and 4096 are the first two of the storage numbers that the recording tests expect.
  EXPECT_EQ(64, table.BlobBlockSize());
  EXPECT_EQ(4096, table.MaxRowBufferSize());
  ASSERT_EQ(9, table.Columns()->Count());
  EXPECT_EQ("Name", table.Columns()->GetColumn(1)->Name());
  EXPECT_EQ(kCollationCaseInsensitive, table.Columns()->GetColumn(1)->Collation());
  ASSERT_EQ(1, table.Indexes()->Count());
  EXPECT_EQ("Name", table.Indexes()->GetIndex(0)->Name());
}

TEST_F(Tables, GrantsAreTheTablePrivileges) {
  TKVNBaseTable* table = Table("Contents");
  TKVNUser* ann = config.AddUser("Ann");
  // The default grant covers the use of the rows, such as delete, but not create.
  table->GrantDefaultPrivileges(config.SystemUser(), ann);
  EXPECT_TRUE(table->HasPrivilege(ann, kPrivilegeDelete));
  EXPECT_FALSE(table->HasPrivilege(ann, kPrivilegeCreate));
  // Despite its name the full grant has a limit as well: it adds drop but leaves maintain out.
  table->GrantAllPrivileges(config.SystemUser(), ann);
  EXPECT_TRUE(table->HasPrivilege(ann, kPrivilegeDrop));
  EXPECT_FALSE(table->HasPrivilege(ann, kPrivilegeMaintain));
}

TEST_F(Tables, AResultTableGrowsItsIndexPageToFitAnIndex) {
  TKVNBaseTable* documents = Table("Documents");
  auto* index = static_cast<TKVNIndex*>(documents->Indexes()->FindByName("Version", true));
  // Starts from a page smaller than the new table's default of 4096; from the default itself no
  // growth would be seen.
  documents->SetIndexPageSize(1024);
  documents->AdjustIndexPageSize(*index);
  EXPECT_EQ(4096, documents->IndexPageSize());
  documents->SetIndexPageSize(16384);
  documents->AdjustIndexPageSize(*index);
  EXPECT_EQ(16384, documents->IndexPageSize()) << "never shrinks";
}

TEST_F(Tables, RestoredTablesPublishUnderNewIds) {
  TKVNBaseTable* contents = Table("Contents");
  TKVNBaseTable* documents = Table("Documents");
  contents->SetPublished(true);
  const std::string id = contents->PublishID();
  // Goes through the whole list, but an unpublished table has no id to replace, so Documents stays
  // without one.
  TKVNBaseTable::NewPublishIDs(*catalog.DefaultSchema()->BaseTables());
  EXPECT_NE(id, contents->PublishID());
  EXPECT_EQ("", documents->PublishID());
}

TEST_F(Tables, WhileAWorkingCopyExistsReferencesAreKeptOnTheCopy) {
  TKVNBaseTable* documents = Table("Documents");
  // The working copy has its own name but the id of the original. Both sides are marked, the copy
  // as a working copy and the original as having one.
  auto* copy = static_cast<TKVNBaseTable*>(catalog.DefaultSchema()->TemporaryTables()->NewObject());
  copy->Assign(*documents);
  copy->SetName("__Copy1");
  copy->SetID(documents->ID());
  copy->SetIsWorkingCopy(true);
  TestConfig::Added(*catalog.DefaultSchema()->TemporaryTables(), copy);
  documents->SetHasWorkingCopy(true);

  TKVNWordGenerator* generator = config.DefaultWordGenerator();
  // The call is made on the original, yet the new name arrives in the copy's index, and the
  // original keeps "Default".
  documents->UpdateReferenceName(generator, "Renamed");
  auto words = [](TKVNBaseTable* table) {
    return static_cast<TKVNIndex*>(table->Indexes()->FindByName("Words", true));
  };
  EXPECT_EQ("Renamed", words(copy)->WordGeneratorName());
  EXPECT_EQ("Default", words(documents)->WordGeneratorName());

  // Ends the redirection by clearing the flag, so it has to be set again for the last case.
  documents->ResetReferences();
  EXPECT_FALSE(documents->HasWorkingCopy());
  documents->SetHasWorkingCopy(true);
  // RemoveObject takes the copy out of the list without destroying it, so the test deletes it. The
  // original then claims a copy that can't be found, and an update fails with 401 instead of
  // falling back to the original.
  catalog.DefaultSchema()->TemporaryTables()->RemoveObject(copy);
  delete copy;
  EXPECT_NE("", EngineErrorOf([&] { documents->UpdateReferenceName(generator, "X"); }, 401));
}

}  // namespace
}  // namespace kvn::test
