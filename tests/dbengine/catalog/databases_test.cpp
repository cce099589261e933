// Database containers: the stored form and its version gates, merge-loading, Assign, the
// lock regions and privileges of a database, and the case-blind path setter.
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/databases.h"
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
    EXPECT_EQ(stream.GetSize(), stream.GetPosition()) << c.version;
    EXPECT_EQ("/ol", read.Path());
    EXPECT_TRUE(read.InMemory());
    EXPECT_EQ(c.has_encrypted, read.EncryptedCatalog()) << c.version;
    EXPECT_EQ(12, read.Reserved());
    EXPECT_EQ(c.has_collation ? 5 : 0, read.DefaultCollation()) << c.version;
  }
}

TEST(Databases, LockRegionsPrivilegesAndPathCase) {
  TestConfig config;
  TKVNDatabaseContainer* database = AddContainer(config, "Sales");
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

  database->SetPath("/Srv/Sales");
  database->SetModified(false);
  database->SetPath("/SRV/SALES");
  EXPECT_FALSE(database->GetModified());
  EXPECT_EQ("/Srv/Sales", database->Path());
}

}  // namespace
}  // namespace kvn::test
