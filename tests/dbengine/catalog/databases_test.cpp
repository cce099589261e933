// Database containers: the stored form and its version gates, merge-loading, Assign, the
// lock regions and privileges of a database, exact paths and folders, and the catalog of an
// open database taking part in renames, drops, locks and use counts.
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/text_filters.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// The root's own databases list; the test configuration's Databases() is a stand-in list.
TKVNDatabaseContainer* AddContainer(TestConfig& config, const std::string& name) {
  auto* database = static_cast<TKVNDatabaseContainer*>(
      config.TKVNConfig::Databases()->NewObjectFor(config.User("Administrator")));
  database->SetName(name);
  return TestConfig::Added(*config.TKVNConfig::Databases(), database);
}

// The four bytes go out low byte first: 0x100409 becomes 09 04 10 00. The cast to unsigned keeps
// the shift well defined for negative values.
void Append(std::vector<std::uint8_t>& bytes, std::int32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
}

TEST(Databases, EveryFieldRoundTripsByteForByteAndReloadKeepsTheInstance) {
  TestConfig config;
  TKVNDatabaseContainer* database = AddContainer(config, "Sales");
  EXPECT_EQ(4096, database->Reserved());
  database->SetPath("/srv/sales");
  database->SetInMemory(true);
  database->SetEncryptedCatalog(true);
  database->SetReserved(77);
  database->SetDefaultCollation(0x100409);
  const std::vector<std::uint8_t> bytes = StreamBytes(*database);
  // A database's own fields end its stream: path length and text, the two flags, the reserved
  // value and the collation, 24 bytes here. Comparing from the end keeps the test free of the
  // header fields in front of them.
  std::vector<std::uint8_t> tail;
  Append(tail, 10);
  tail.insert(tail.end(), {'/', 's', 'r', 'v', '/', 's', 'a', 'l', 'e', 's', 1, 1});
  Append(tail, 77);
  Append(tail, 0x100409);
  ASSERT_GT(bytes.size(), tail.size());
  EXPECT_EQ(tail, std::vector<std::uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(tail.size()),
                                            bytes.end()));

  TKVNMemoryStream stream;
  TestConfig reader;
  Reload(config, reader, stream);
  ASSERT_EQ(3, reader.TKVNConfig::Databases()->Count()) << "after the two built in";
  TKVNDatabaseContainer* read = reader.TKVNConfig::Databases()->GetDatabase(2);
  EXPECT_EQ(database->ID(), read->ID());
  EXPECT_EQ("Administrator", read->OwnerName());
  EXPECT_EQ(bytes, StreamBytes(*read));

  // The same bytes are loaded into a configuration that already holds the database. The object
  // must be updated in place, so that pointers to it stay valid.
  stream.SetPosition(0);
  reader.LoadFromStream(stream);
  EXPECT_EQ(read, reader.TKVNConfig::Databases()->GetDatabase(2)) << "merged by id";

  TKVNDatabaseContainer copy(&reader);
  copy.Assign(*read);
  EXPECT_EQ(bytes.size(), StreamBytes(copy).size());
  EXPECT_EQ("/srv/sales", copy.Path());
  EXPECT_TRUE(copy.InMemory());
  EXPECT_TRUE(copy.EncryptedCatalog());
  EXPECT_EQ(77, copy.Reserved());
  EXPECT_EQ(0x100409, copy.DefaultCollation());
}

// Older configurations lack the encrypted-catalog flag (1.06 and before) and the default
// collation (before 2.04); the reader leaves those fields as they were.
TEST(Databases, OlderVersionsReadOnlyTheFieldsTheyStore) {
  // Versions are currency values with four decimals, so 10600 is 1.06. The cases lie on both sides
  // of each gate: 10600 and 10700 for the flag, 20300 and 20400 for the collation.
  struct Case {
    pw::Currency version;
    bool has_encrypted;
    bool has_collation;
  };
  for (const Case& c : {Case{10600, false, false}, Case{10700, true, false},
                        Case{20300, true, false}, Case{20400, true, true}}) {
    TestConfig config;
    config.SetVersion(c.version);
    TKVNDatabaseContainer* database = AddContainer(config, "Old");
    const std::vector<std::uint8_t> full = StreamBytes(*database);
    // The newly added database has an empty path, so its own fields take 14 bytes: four for the
    // path length, one for each flag, then four and four. What is left is the common header, onto
    // which the old layout is built by hand.
    std::vector<std::uint8_t> bytes(full.begin(), full.end() - 4 - 1 - 1 - 4 - 4);
    Append(bytes, 3);
    bytes.insert(bytes.end(), {'/', 'o', 'l', 1});
    if (c.has_encrypted) bytes.push_back(1);
    Append(bytes, 12);
    if (c.has_collation) Append(bytes, 5);

    TKVNMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    TKVNDatabaseContainer read(&config);
    read.LoadFromStream(stream);
    // Reading a field that is not there would run past the end, and leaving one out would stop
    // short of it, so the position proves that exactly the stored fields were read.
    EXPECT_EQ(stream.GetSize(), stream.GetPosition()) << c.version;
    EXPECT_EQ("/ol", read.Path());
    EXPECT_TRUE(read.InMemory());
    EXPECT_EQ(c.has_encrypted, read.EncryptedCatalog()) << c.version;
    EXPECT_EQ(12, read.Reserved());
    EXPECT_EQ(c.has_collation ? 5 : 0, read.DefaultCollation()) << c.version;
  }
}

TEST(Databases, LockRegionsPrivilegesAndExactPaths) {
  TestConfig config;
  TKVNDatabaseContainer* database = AddContainer(config, "Sales");
  // A row is region, offset and length. Regions 1 and 2 share the bytes from 4096 to 8191, 3 and 4
  // share another range, and region 5 ends at 16789505 + 4096 = 16793601, just where that range
  // begins. Region 6 has no bytes.
  const std::vector<std::vector<std::int32_t>> regions = {
      {1, 4096, 4096}, {2, 4096, 4096}, {3, 16793601, 16777216},
      {4, 16793601, 16777216}, {5, 16789505, 4096}, {6, 0, 0}};
  for (const auto& r : regions) {
    EXPECT_EQ(r[1], database->GetLockOffset(static_cast<std::uint8_t>(r[0]))) << r[0];
    EXPECT_EQ(r[2], database->GetLockLength(static_cast<std::uint8_t>(r[0]))) << r[0];
  }
  EXPECT_EQ("", database->GetParentName());
  EXPECT_EQ("database", config.TKVNConfig::Databases()->GetKindName());
  EXPECT_EQ(4096, config.TKVNConfig::Databases()->GetMaxCount());

  // Folders that differ in letter case are different folders.
  database->SetPath("/Srv/Sales");
  database->SetModified(false);
  database->SetPath("/Srv/Sales");
  EXPECT_FALSE(database->GetModified());
  database->SetPath("/SRV/SALES");
  EXPECT_TRUE(database->GetModified());
  EXPECT_EQ("/SRV/SALES", database->Path());
}

// A relative path is joined to the configuration folder with exactly one separator, whether or not
// that folder ends in one; an absolute path ignores the folder.
TEST(Databases, TheFolderIsThePathAsWrittenTakenFromTheConfigurationFolder) {
  TestConfig config;
  TKVNDatabaseContainer* database = AddContainer(config, "Manual");
  database->SetPath("manual/data");
  EXPECT_EQ("/opt/app/manual/data", database->GetFolder("/opt/app"));
  EXPECT_EQ("/opt/app/manual/data", database->GetFolder("/opt/app/"));
  database->SetPath("/srv/manual");
  EXPECT_EQ("/srv/manual", database->GetFolder("/opt/app"));

  for (const char* name : {"Manual", "manual data", "Sales2026"})
    EXPECT_TRUE(TKVNDatabaseContainer::IsFolderName(name)) << name;
  // A folder name has to be a single path component: the empty name, the two dot names, both kinds
  // of slash and a colon are refused, while a blank is allowed.
  for (const char* name : {"", ".", "..", "../etc", "/srv/x", "a/b", "a\\b", "c:x"})
    EXPECT_FALSE(TKVNDatabaseContainer::IsFolderName(name)) << name;
}

// A database whose catalog is open, with one table owned by a user.
struct OpenDatabase {
  // Three databases with open catalogs exist after this: the two built in, then Manual. For Manual
  // the link runs both ways, to its catalog and back by SetParent. The hooks are set last, so
  // events starts empty and records only what a test does.
  OpenDatabase() : catalog(&config), configuration(&config), cursor_cache(&config) {
    // A session reads the catalogs of its built-in databases too.
    config.ConfigurationDatabase()->SetCatalog(&configuration);
    config.CursorCacheDatabase()->SetCatalog(&cursor_cache);
    database = AddContainer(config, "Manual");
    database->SetCatalog(&catalog);
    catalog.SetParent(database);
    ann = config.AddUser("Ann");
    auto* list = catalog.DefaultSchema()->BaseTables();
    table = static_cast<TKVNBaseTable*>(list->NewObjectFor(ann));
    table->SetName("Notes");
    table->SetTableNumber(1);
    TestConfig::Added(*list, table);
    config.OnBeginCatalogUpdate = [this](TKVNDatabaseContainer*) { events += "begin "; };
    config.OnEndCatalogUpdate = [this](TKVNDatabaseContainer*) { events += "end "; };
    config.OnCancelCatalogUpdate = [this](TKVNDatabaseContainer*) { events += "cancel "; };
    config.OnOpenDatabase = [this](TKVNDatabaseContainer*) { events += "open "; };
    config.OnCloseDatabase = [this](TKVNDatabaseContainer*) { events += "close "; };
  }

  // Members are built in this order and the catalogs take the address of config, so it has to come
  // first.
  TestConfig config;
  TKVNCatalog catalog;
  TKVNCatalog configuration;
  TKVNCatalog cursor_cache;
  TKVNDatabaseContainer* database = nullptr;
  TKVNUser* ann = nullptr;
  TKVNBaseTable* table = nullptr;
  std::string events;
};

// Each of the three databases gives one open and close pair for the check and one begin and end
// pair for the rename. The reference sits in the last one, and that database is still closed
// although error 201 is raised.
TEST(Databases, AUserRenameReachesTheOwnersOfTablesInsideTheCatalogUpdateHooks) {
  OpenDatabase open;
  EXPECT_NE("", EngineErrorOf([&] { open.ann->CheckNotReferenced("dropped"); }, 201));
  EXPECT_EQ("open close open close open close ", open.events);
  open.events.clear();
  open.catalog.SetModified(false);
  open.ann->NotifyRenamed("Anne");
  EXPECT_EQ("Anne", open.table->OwnerName());
  EXPECT_TRUE(open.catalog.GetModified());
  EXPECT_EQ("begin end begin end begin end ", open.events);
}

// The failure is in the third database, after the first two have ended their updates, so only its
// own update is cancelled. The check changes nothing and has no cancel: it closes the database
// even after the error.
TEST(Databases, ACatalogThatCannotBeReadFailsTheRenameAfterCancellingTheUpdate) {
  OpenDatabase open;
  open.database->SetCatalog(nullptr);
  EXPECT_EQ("There is an error in the metadata for the database Manual (The catalog was not "
            "read properly)",
            EngineErrorOf([&] { open.ann->NotifyRenamed("Anne"); }, 100));
  EXPECT_EQ("begin end begin end begin cancel ", open.events);
  open.events.clear();
  EngineErrorOf([&] { open.ann->CheckNotReferenced("dropped"); }, 100);
  EXPECT_EQ("open close open close open close ", open.events);
}

TEST(Databases, LocksAndUseCountsReachTheTablesOfTheCurrentTransaction) {
  OpenDatabase open;
  TKVNReferencedTables* transaction = open.catalog.DefaultSchema()->TransactionTables();
  transaction->Add(open.table);
  open.database->SetLockHeld(kLockTransaction);
  // Taken before the read lock is added, so it holds the transaction bit alone and can be compared
  // with the table's locks below.
  const std::uint8_t transaction_bit = open.database->LockHeld();
  ASSERT_NE(0, transaction_bit);
  open.database->SetLockHeld(kLockRead);
  open.database->IncUseCount();
  open.database->SetBusyBit1();
  EXPECT_EQ(transaction_bit, open.table->LockHeld()) << "read locks stay the database's";
  EXPECT_EQ(1, open.table->UseCount());
  EXPECT_EQ(1, open.table->State() & 1);
  open.database->ClearLockHeld(kLockTransaction);
  open.database->DecUseCount();
  open.database->ClearBusyBit1();
  // The database still has its read lock at this point; the table is back at 0 because that lock
  // did not reach it.
  EXPECT_EQ(0, open.table->LockHeld());
  EXPECT_EQ(0, open.table->UseCount());
  EXPECT_EQ(0, open.table->State() & 1);
}

TEST(Databases, AWordGeneratorIsFollowedByTheTextIndexesOfOpenCatalogs) {
  OpenDatabase open;
  BuildManualCatalog(open.catalog);
  auto* generator = static_cast<TKVNWordGenerator*>(open.config.WordGenerators()->NewObject());
  generator->SetName("Splitter");
  generator->SetModuleName("Words");
  TestConfig::Added(*open.config.WordGenerators(), generator);
  auto* words = static_cast<TKVNIndex*>(
      open.catalog.FindBaseTable(nullptr, "Documents", false, true, nullptr)
          ->Indexes()
          ->FindByName("Words", true));
  words->SetWordGenerator(generator);

  EXPECT_NE("", EngineErrorOf([&] { generator->CheckNotReferenced("dropped"); }, 201));
  generator->NotifyRenamed("Words2");
  EXPECT_EQ("Words2", words->WordGeneratorName());
  // The stored name is brought in line with the name the index already uses. The drop that follows
  // does not leave the index without a generator: it falls back to the default one.
  generator->SetName("Words2");
  generator->NotifyDropped();
  EXPECT_EQ(open.config.DefaultWordGenerator(), words->GetWordGenerator());
}

}  // namespace
}  // namespace kvn::test
