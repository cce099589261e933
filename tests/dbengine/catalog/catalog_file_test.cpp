// The catalog file of a database: the manual's tables written and read back by another
// session, enciphered and plain, a change seen at the other session's next read bracket, and
// damaged or cut files refused with the damaged-file error.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/os_file.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kvn::testing::TempFolder;
using kvn::testing::TestLockManager;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One session with the database "Manual" open: its configuration, catalog and catalog file.
struct Session {
  Session(TKVNFileManager& files, const std::string& folder, bool encrypted)
      : catalog(&config), locks(&config, &files) {
    database = static_cast<TKVNDatabaseContainer*>(config.TKVNConfig::Databases()->NewObject());
    database->SetName("Manual");
    database->SetPath("manual");
    database->SetEncryptedCatalog(encrypted);
    TestConfig::Added(*config.TKVNConfig::Databases(), database);
    database->SetCatalog(&catalog);
    catalog.SetParent(database);
    locks.SetLockFileName(folder + "/KVNDatabase.KVNLck");
    locks.Open();
    manager = std::make_unique<TKVNCatalogManager>(&catalog, database, database->GetFolder(folder),
                                                   &files, &locks);
    manager->BeforeLoad = [this](TKVNLockableConfigObject*) { ++loads; };
  }
  ~Session() { manager->Deactivate(); }

  TestConfig config;
  TKVNCatalog catalog;
  TKVNDatabaseContainer* database = nullptr;
  TestLockManager locks;
  std::unique_ptr<TKVNCatalogManager> manager;
  int loads = 0;
};

class CatalogFile : public ::testing::TestWithParam<bool> {
 protected:
  CatalogFile() { std::filesystem::create_directory(folder.File("manual")); }
  std::string CatalogPath() const { return folder.File("manual/KVNDatabase.KVNCat"); }

  TempFolder folder;
  TKVNEnvironment environment;
  TKVNOSFileManager files{&environment};
};

TEST_P(CatalogFile, TheManualsTablesRoundTripAndAChangeIsSeenAtTheNextRead) {
  Session writer(files, folder.Path(), GetParam());
  BuildManualCatalog(writer.catalog);
  writer.catalog.SetVersion(kEngineVersion);
  writer.manager->Activate();

  const Bytes file = ReadAll(CatalogPath());
  ASSERT_GT(file.size(), 56u);
  const std::string text(file.begin(), file.end());
  EXPECT_EQ(GetParam(), text.find("Contents") == std::string::npos) << "enciphered or not";

  Session reader(files, folder.Path(), GetParam());
  reader.manager->Activate();
  EXPECT_TRUE(writer.catalog.Equals(reader.catalog));
  TKVNBaseTable* contents = reader.catalog.FindBaseTable(nullptr, "Contents", false, true, nullptr);
  TKVNBaseTable* documents =
      reader.catalog.FindBaseTable(nullptr, "Documents", false, true, nullptr);
  EXPECT_EQ(writer.catalog.FindBaseTable(nullptr, "Contents", false, true, nullptr)->StructureCRC(),
            contents->StructureCRC());
  EXPECT_EQ(contents->StructureCRC(), contents->CalcStructureCRC()) << "the structure survived";
  EXPECT_EQ(documents->StructureCRC(), documents->CalcStructureCRC());
  EXPECT_EQ("__RowID", contents->Columns()->GetColumn(0)->Name());
  EXPECT_TRUE(contents->Columns()->GetColumn(0)->Hidden());
  EXPECT_EQ(kIndexTypeText, documents->Indexes()->GetIndex(1)->IndexType());
  EXPECT_EQ(writer.catalog.NextID(), reader.catalog.NextID());
  EXPECT_EQ(3, reader.catalog.NextTableNumber());

  // The writer changes a table; the reader sees it at its next read bracket, in place.
  writer.manager->BeginUpdate();
  writer.catalog.FindBaseTable(nullptr, "Documents", false, true, nullptr)
      ->SetDescription("Versions of pages");
  writer.manager->EndUpdate();
  EXPECT_EQ("", documents->Description());
  const int loads = reader.loads;
  reader.manager->BeginRead();
  reader.manager->EndRead();
  EXPECT_EQ(loads + 1, reader.loads);
  EXPECT_EQ(documents, reader.catalog.FindBaseTable(nullptr, "Documents", false, true, nullptr))
      << "merged into the live table";
  EXPECT_EQ("Versions of pages", documents->Description());
}

TEST_P(CatalogFile, AFileReadWithTheOtherEncryptionSettingIsRefused) {
  {
    Session writer(files, folder.Path(), GetParam());
    writer.manager->Activate();
  }
  Session reader(files, folder.Path(), !GetParam());
  EXPECT_NE("", EngineErrorOf([&] { reader.manager->Activate(); }, 100));
}

INSTANTIATE_TEST_SUITE_P(EncipheredAndPlain, CatalogFile, ::testing::Bool());

// Damaged catalog bodies, read straight from a stream.
class DamagedCatalog : public ::testing::Test {
 protected:
  DamagedCatalog() : source(&config) {
    BuildManualCatalog(source);
    source.SaveToStream(sample, false);
  }

  // The engine's damaged-file error (100), or none when the bytes read as a catalog. Damage
  // that reads as a well-formed stream may instead break a rule that validation checks (an
  // invalid name, a duplicate): any engine error is then accepted.
  std::string LoadError(const Bytes& bytes, bool damaged_file_error = true) {
    TKVNCatalog target(&config);
    TKVNMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    try {
      target.LoadFromStream(stream);
      target.Validate();
    } catch (const EKVNException& e) {
      if (damaged_file_error) {
        EXPECT_EQ(100, e.ErrorCode()) << e.ErrorMsg();
      }
      return e.ErrorMsg();
    }
    // Whatever was read must hold together.
    EXPECT_NE(nullptr, target.DefaultSchema());
    EXPECT_EQ(target.DefaultSchema(), target.Schemas()->FindByID(4, false));
    return "";
  }

  Bytes SampleBytes() const {
    return Bytes(sample.GetMemory(), sample.GetMemory() + sample.GetSize());
  }

  TestConfig config;
  TKVNCatalog source;
  TKVNMemoryStream sample;
};

TEST_F(DamagedCatalog, EveryTruncationOfASampleIsRefused) {
  const Bytes bytes = SampleBytes();
  EXPECT_EQ("", LoadError(bytes));
  for (std::size_t length = 0; length < bytes.size(); ++length)
    EXPECT_NE("", LoadError(Bytes(bytes.begin(), bytes.begin() + length))) << length;
}

TEST_F(DamagedCatalog, CountsLengthsAndKindsBeyondWhatTheFileHoldsAreRefused) {
  const Bytes bytes = SampleBytes();
  auto patched = [&](std::size_t at, std::int32_t value) {
    Bytes copy = bytes;
    for (int i = 0; i < 4; ++i) copy[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return copy;
  };
  // Offsets: currency 0, NextID 8, schema count 12, schema id 16, name length 20.
  EXPECT_NE("", LoadError(patched(12, 1000000)));
  EXPECT_NE("", LoadError(patched(12, -1)));
  EXPECT_NE("", LoadError(patched(12, 0))) << "the default schema is missing";
  EXPECT_NE("", LoadError(patched(20, 0x7FFFFFFF)));
  EXPECT_NE("", LoadError(patched(20, -5)));

  // Every int32 of the body set to a huge count, a negative one and an unknown kind in turn:
  // an error or a catalog that holds together, never a crash.
  for (std::size_t at = 8; at + 4 <= bytes.size(); ++at)
    for (std::int32_t value : {0x7FFFFFFF, -1, 99}) LoadError(patched(at, value), false);
}

TEST_F(DamagedCatalog, FlippedBytesGiveAnErrorOrACatalogThatHoldsTogether) {
  const Bytes bytes = SampleBytes();
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    Bytes copy = bytes;
    copy[at] ^= 0xA5;
    LoadError(copy, false);
  }
}

}  // namespace
}  // namespace kvn::test
