// The catalog root: its fixed schemas and ids, its stream form and version check, table
// numbers, table lookups with temporary tables, lock regions of catalogs and tables, and
// database folders.
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// Drives real catalogs through their public calls and checks the results by lookup, by error code
// and text, or by writing to a memory stream and reading it back. Tables usually enter through
// AddTable, which sets name and number before the table joins a list, the Default schema's stored
// tables unless another list is given. A refused table surfaces there as an engine error. Streams
// must be set back to position 0 between writing and reading, and the configuration is declared
// first so that it outlives the catalogs built on it.
TKVNBaseTable* AddTable(TKVNCatalog& catalog, const std::string& name, std::int32_t number,
                        TKVNBaseTables* list = nullptr) {
  if (list == nullptr) list = catalog.DefaultSchema()->BaseTables();
  auto* table = static_cast<TKVNBaseTable*>(list->NewObject());
  table->SetName(name);
  table->SetTableNumber(number);
  return TestConfig::Added(*list, table);
}

TEST(Catalog, ANewCatalogHasItsFixedIdsAndTheNextObjectGetsFive) {
  TestConfig config;
  TKVNCatalog catalog(&config);
  EXPECT_EQ(1, catalog.ID());
  EXPECT_EQ(3, catalog.InformationSchema()->ID());
  EXPECT_EQ("Information", catalog.InformationSchema()->Name());
  EXPECT_TRUE(catalog.InformationSchema()->System());
  EXPECT_EQ(4, catalog.DefaultSchema()->ID());
  EXPECT_EQ("Default Schema", catalog.DefaultSchema()->Description());
  // NextID reports the last id handed out, not the coming one: it reads 4 here and the table added
  // below gets 5.
  EXPECT_EQ(4, catalog.NextID());
  EXPECT_FALSE(catalog.GetModified());
  EXPECT_EQ(5, AddTable(catalog, "Contents", 1)->ID());
  EXPECT_TRUE(catalog.GetModified());
}

TEST(Catalog, ANewCatalogWritesItsVersionCounterAndOnlyTheDefaultSchema) {
  TestConfig config;
  TKVNCatalog catalog(&config);
  catalog.SetVersion(20500);
  TKVNMemoryStream stream;
  catalog.SaveToStream(stream, false);
  // Saving clears the modified flag.
  EXPECT_FALSE(catalog.GetModified());
  stream.SetPosition(0);
  // The reads follow the stream's layout: an 8-byte version at offset 0, the id counter at 8, the
  // schema count at 12 and the first schema's id at 16.
  EXPECT_EQ(20500, stream.ReadCurrency());
  EXPECT_EQ(4, stream.ReadInt32());
  // The count is 1 although the catalog has two schemas, because Information is not written.
  EXPECT_EQ(1, stream.ReadInt32());
  EXPECT_EQ(4, stream.ReadInt32()) << "the Default schema's id";
  EXPECT_EQ("Default", stream.ReadString(false));
}

TEST(Catalog, ANewerVersionIsRefusedBeforeAnythingElseIsRead) {
  TestConfig config;
  TKVNCatalog catalog(&config);
  TKVNMemoryStream stream;
  stream.WriteCurrency(20600);
  // This would be the id counter. Had it been read, NextID would show 99 below instead of 4.
  stream.WriteInt32(99);
  stream.SetPosition(0);
  EXPECT_NE("", EngineErrorOf([&] { catalog.LoadFromStream(stream); }, 100));
  // Only the 8 bytes of the version were consumed, so the refusal comes before any state of the
  // catalog changes.
  EXPECT_EQ(8, stream.GetPosition());
  EXPECT_EQ(4, catalog.NextID());
  EXPECT_EQ(20500, catalog.GetVersion());
}

TEST(Catalog, ReloadKeepsTheSchemaInstancesAndTheTables) {
  TestConfig config;
  TKVNCatalog source(&config);
  AddTable(source, "Contents", 1);
  AddTable(source, "Documents", 2)->SetDescription("Versions of pages");
  TKVNMemoryStream stream;
  source.SaveToStream(stream, false);

  TKVNCatalog target(&config);
  TKVNSchema* information = target.InformationSchema();
  TKVNSchema* schema = target.DefaultSchema();
  stream.SetPosition(0);
  target.LoadFromStream(stream);
  // Nothing is left over, so loading consumes exactly what saving wrote.
  EXPECT_EQ(0, stream.GetRemaining());
  // Schemas are refilled in place, which keeps pointers taken before the load valid.
  EXPECT_EQ(information, target.InformationSchema());
  EXPECT_EQ(schema, target.DefaultSchema());
  EXPECT_EQ(source.NextID(), target.NextID());
  ASSERT_EQ(2, schema->BaseTables()->Count());
  EXPECT_EQ("Versions of pages", schema->BaseTables()->GetTable(1)->Description());
  EXPECT_EQ(2, schema->VirtualTables()->Count()) << "the combined list is rebuilt";
  EXPECT_TRUE(source.Equals(target));
  // Loading adds tables but must not count as a change that needs saving.
  EXPECT_FALSE(target.GetModified());
}

TEST(Catalog, NextTableNumberFillsTheFirstGap) {
  struct Case {
    std::vector<std::int32_t> Numbers;
    std::int32_t Next;
  };
  // Numbers start at 1 and the order of the tables does not matter: 1, 2, 4 leaves 3 free, 2, 3
  // leaves 1, and 3, 1, 2 has no gap and gives 4.
  for (const Case& c : {Case{{}, 1}, Case{{1, 2, 4}, 3}, Case{{2, 3}, 1}, Case{{3, 1, 2}, 4}}) {
    TestConfig config;
    TKVNCatalog catalog(&config);
    // Each table gets its own name, since a duplicate would be refused before the numbers matter.
    for (std::size_t i = 0; i < c.Numbers.size(); ++i)
      AddTable(catalog, "T" + std::to_string(i), c.Numbers[i]);
    EXPECT_EQ(c.Next, catalog.NextTableNumber());
  }
}

TEST(Catalog, ATemporaryTableHidesAStoredTableOfTheSameName) {
  TestConfig config;
  TKVNCatalog catalog(&config);
  TKVNBaseTable* stored = AddTable(catalog, "Orders", 1);
  auto* temporary = static_cast<TKVNBaseTable*>(
      catalog.DefaultSchema()->TemporaryTables()->NewObject());
  temporary->SetName("Orders");
  temporary->SetIsWorkingCopy(true);  // a working copy may share its table's name
  TestConfig::Added(*catalog.DefaultSchema()->TemporaryTables(), temporary);

  // The third argument decides whether temporary tables are searched. With true they come before
  // stored ones; with false they are skipped.
  EXPECT_EQ(temporary, catalog.FindTable(nullptr, "orders", true, true, nullptr));
  EXPECT_EQ(stored, catalog.FindTable(nullptr, "Orders", false, true, nullptr));
  EXPECT_EQ(stored, catalog.FindBaseTable(nullptr, "ORDERS", false, true, nullptr));
  EXPECT_EQ(temporary, catalog.FindBaseTable(nullptr, "Orders", true, true, nullptr));
  // The fourth argument chooses what a miss does: false returns null, true throws error 401.
  EXPECT_EQ(nullptr, catalog.FindTable(nullptr, "Missing", true, false, nullptr));
  EXPECT_EQ("The table or view Missing does not exist in the schema Default",
            EngineErrorOf([&] { catalog.FindTable(nullptr, "Missing", true, true, nullptr); },
                          401));
  // FindBaseTable does not consider views, so its message says "table" where FindTable says "table
  // or view".
  EXPECT_EQ("The table Missing does not exist in the schema Default",
            EngineErrorOf(
                [&] { catalog.FindBaseTable(nullptr, "Missing", false, true, nullptr); }, 401));
}

TEST(Catalog, TableNamesAreUniqueAmongStoredAndTemporaryTables) {
  TestConfig config;
  TKVNCatalog catalog(&config);
  AddTable(catalog, "Orders", 1);
  TKVNTemporaryTables* temporary = catalog.DefaultSchema()->TemporaryTables();
  // The check works in both directions: a temporary table against a stored one here, a stored
  // table against a temporary one below.
  EXPECT_NE("", EngineErrorOf([&] { AddTable(catalog, "ORDERS", 2, temporary); }, 400));
  AddTable(catalog, "Scratch", 0, temporary);
  EXPECT_NE("", EngineErrorOf([&] { AddTable(catalog, "scratch", 3); }, 400));
  // Only Orders is left, so a refused table never enters the list.
  EXPECT_EQ(1, catalog.DefaultSchema()->BaseTables()->Count());
}

TEST(Catalog, TemporaryTablesAreNeverStoredAndNeverMarkTheCatalog) {
  TestConfig config;
  TKVNCatalog catalog(&config);
  TKVNBaseTable* scratch =
      AddTable(catalog, "Scratch", 0, catalog.DefaultSchema()->TemporaryTables());
  // Cleared after the table is added, so the check covers the two property changes that follow.
  catalog.SetModified(false);
  scratch->SetDescription("work rows");
  scratch->SetIndexPageSize(8192);
  EXPECT_FALSE(catalog.GetModified());
  TKVNCatalog other(&config);
  TKVNMemoryStream stream;
  catalog.SaveToStream(stream, false);
  stream.SetPosition(0);
  other.LoadFromStream(stream);
  // Scratch must be missing from both lists, as it could also have been written as a stored table.
  EXPECT_EQ(0, other.DefaultSchema()->TemporaryTables()->Count());
  EXPECT_EQ(0, other.DefaultSchema()->BaseTables()->Count());
}

TEST(Catalog, LockRegionsOfTheDatabaseCatalogAndTables) {
  TestConfig config;
  TKVNCatalog catalog(&config);
  TKVNBaseTable* first = AddTable(catalog, "First", 1);
  // 4096 is also the largest number of tables a schema takes, so this table sits at the end of the
  // table regions.
  TKVNBaseTable* last = AddTable(catalog, "Last", 4096);
  TKVNDatabaseContainer database(&config);
  struct Case {
    const TKVNLockableObject* Object;
    std::uint8_t Type;
    std::int32_t Offset, Length;
  };
  // Type 5 gives a table one byte, chosen by its number: 16789505 for table 1 and 16789505 + 4095
  // for table 4096. The database's type 5 region starts at the same offset and is 4096 bytes long,
  // so it covers the byte of each table.
  for (const Case& c : {Case{&catalog, 3, 8193, 4096}, Case{&catalog, 4, 8193, 4096},
                        Case{&catalog, 5, 8192, 1}, Case{&catalog, 1, 0, 0},
                        Case{first, 1, 12289, 4096}, Case{first, 5, 16789505, 1},
                        Case{first, 3, 16793601, 4096}, Case{last, 5, 16789505 + 4095, 1},
                        Case{&database, 1, 4096, 4096}, Case{&database, 4, 16793601, 16777216},
                        Case{&database, 5, 16789505, 4096}}) {
    EXPECT_EQ(c.Offset, c.Object->GetLockOffset(c.Type)) << int(c.Type);
    EXPECT_EQ(c.Length, c.Object->GetLockLength(c.Type)) << int(c.Type);
  }
  // The write region of the last table ends where the database's read/write region does.
  EXPECT_EQ(33570817, last->GetLockOffset(4) + last->GetLockLength(4));
  // 16793601 + 16777216 = 33570817, and 16777216 is room for 4096 tables of 4096 bytes each.
  EXPECT_EQ(33570817, database.GetLockOffset(4) + database.GetLockLength(4));
}

TEST(Catalog, ExpressionsReachOtherDatabasesCatalogsAndTablesByName) {
  TestConfig config;
  TKVNCatalog manual(&config);
  TKVNCatalog other(&config);
  for (const char* name : {"Manual", "Closed"}) {
    auto* database = static_cast<TKVNDatabaseContainer*>(config.TKVNConfig::Databases()->NewObject());
    database->SetName(name);
    TestConfig::Added(*config.TKVNConfig::Databases(), database);
    // Closed is registered but gets no catalog, which makes its lookup fail with error 100 rather
    // than the 401 of an unknown database.
    if (std::string(name) == "Manual") database->SetCatalog(&manual);
  }
  TKVNBaseTable* contents = AddTable(manual, "Contents", 1);

  // Both catalogs share one configuration, and its database list is how one finds the other.
  EXPECT_EQ(&manual, other.DatabaseCatalog("manual"));
  EXPECT_EQ("The database Nowhere does not exist",
            EngineErrorOf([&] { other.DatabaseCatalog("Nowhere"); }, 401));
  EXPECT_EQ("There is an error in the metadata for the database Closed (The catalog was not read "
            "properly)",
            EngineErrorOf([&] { other.DatabaseCatalog("Closed"); }, 100));
  EXPECT_EQ(contents, manual.FindSourceTable("", "CONTENTS"));
  EXPECT_EQ(contents, manual.FindSourceTable("Default", "Contents"));
  EXPECT_EQ("The schema Nowhere does not exist",
            EngineErrorOf([&] { manual.FindSourceTable("Nowhere", "Contents"); }, 401));
  EXPECT_NE("", EngineErrorOf([&] { manual.FindSourceTable("", "Missing"); }, 401));
}

TEST(Catalog, The4097thTableIsRefusedBeforeTheListChanges) {
  TestConfig config;
  TKVNCatalog catalog(&config);
  for (std::int32_t n = 1; n <= 4096; ++n) AddTable(catalog, "T" + std::to_string(n), n);
  EXPECT_EQ("The maximum number of table or views in the schema Default has been reached (4096)",
            EngineErrorOf([&] { AddTable(catalog, "TooMany", 4097); }, 405));
  // Neither the stored list nor the combined one grew, so the limit is checked before either is
  // touched.
  EXPECT_EQ(4096, catalog.DefaultSchema()->BaseTables()->Count());
  EXPECT_EQ(4096, catalog.DefaultSchema()->VirtualTables()->Count());
}

TEST(Catalog, ASchemaWithViewsOrRoutinesIsRefusedUntilTheyCanBeRead) {
  TestConfig config;
  TKVNCatalog source(&config);
  TKVNMemoryStream stream;
  source.SaveToStream(stream, false);
  for (std::int32_t list = 0; list < 3; ++list) {
    // A fresh copy in each round keeps the other two counts at zero, so the error can only name
    // the patched list.
    TKVNMemoryStream patched;
    patched.WriteBuffer(stream.GetMemory(), static_cast<std::int32_t>(stream.GetSize()));
    // The stream of an empty catalog ends with three int32 counts: views, procedures and
    // functions. For list 1 the position is size - 12 + 4, the procedure count.
    patched.SetPosition(patched.GetSize() - 12 + 4 * list);
    patched.WriteInt32(1);
    patched.SetPosition(0);
    TKVNCatalog target(&config);
    EXPECT_NE(std::string::npos,
              EngineErrorOf([&] { target.LoadFromStream(patched); }, 100)
                  .find(std::vector<std::string>{"views", "procedures", "functions"}[list]));
  }
}

}  // namespace
}  // namespace kvn::test
