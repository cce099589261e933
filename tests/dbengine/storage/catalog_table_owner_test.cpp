// Table files of a table defined in the catalog: sizes, checksum and states come from the
// catalog's table.
#include "dbengine/storage/catalog_table_owner.h"

#include <gtest/gtest.h>

#include "dbengine/catalog/tables.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/published_updates_file.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/storage/storage_test_support.h"

namespace kvn::testing {
namespace {

using CatalogTableDouble = OpenTableDouble<TKVNCatalogTableFileOwner>;

// Opens blob and published-updates files through an owner backed by a catalog table, and checks
// what the file managers take from that table. The fixture fills a catalog, and each test looks up
// the Documents table in it and wraps it in an open-table double. Later changes to the table, such
// as its checksum or its rebuilding and repairing states, take effect at the next open through the
// same double.
class CatalogTableFiles : public StorageTest {
 protected:
  CatalogTableFiles() : catalog_(&config_) { test::BuildManualCatalog(catalog_); }

  TKVNBaseTable* Documents() {
    return catalog_.FindBaseTable(nullptr, "Documents", false, true, nullptr);
  }

  test::TestConfig config_;
  TKVNCatalog catalog_;
};

TEST_F(CatalogTableFiles, FilesTakeTheirSizesAndChecksumFromTheCatalogTable) {
  TKVNBaseTable* table = Documents();
  table->SetBlobBlockSize(1024);
  // The buffer limit divided by the block size gives the bucket count: 1024 * 300 / 1024 = 300.
  table->SetMaxBlobBufferSize(1024 * 300);
  table->SetPublishBlockSize(256);
  CatalogTableDouble open(files_, folder_.Path(), table);

  auto blobs = Open<TKVNBlobManager>(open);
  EXPECT_EQ(folder_.File("Documents.KVNBlb"), blobs->GetFileName());
  EXPECT_EQ(1024, blobs->GetBlockSize());
  EXPECT_EQ(300, blobs->GetBucketCount());
  // The file's first four bytes hold the structure checksum, read as a signed number and cast back
  // for the comparison.
  EXPECT_EQ(table->StructureCRC(),
            static_cast<std::uint32_t>(Int32At(FileBytes(blobs->GetFileName()), 0)));
  auto log = Open<TKVNPublishedUpdatesManager>(open);
  EXPECT_EQ(256, log->GetBlockSize());
  EXPECT_EQ(128, log->GetBucketCount());  // 32768 / 256 is the minimum of 128 already
  Close(open, log);
  Close(open, blobs);

  // Only the catalog's checksum moves; the closed file keeps the old one, so the next open meets a
  // mismatch.
  table->SetStructureCRC(table->StructureCRC() + 1);
  EXPECT_EQ(
      "There is an error in the metadata for the table Documents (The internal structure "
      "does not match the structure in the catalog)",
      EngineErrorOf([&] { Open<TKVNBlobManager>(open); }, 100));
  // A table being rebuilt opens files of its old structure.
  table->SetRestructuring();
  // The checksums still differ here, so the open succeeds through the state alone.
  blobs = Open<TKVNBlobManager>(open);
  table->ClearRestructuring();
  Close(open, blobs);
}

TEST_F(CatalogTableFiles, OnlyATableUnderRepairOpensAFileLeftMidWrite) {
  TKVNBaseTable* table = Documents();
  CatalogTableDouble open(files_, folder_.Path(), table);
  std::unique_ptr<TKVNBlobManager> blobs = Open<TKVNBlobManager>(open);
  const std::string name = blobs->GetFileName();
  // Closed first, so that the byte poked below is what the next open reads from disk.
  Close(open, blobs);
  const std::uint8_t writing = 1;
  PokeBytes(name, kWriteInProgressOffset, &writing, 1);

  EXPECT_EQ("A write operation did not complete and a repair is required",
            EngineErrorOf([&] { Open<TKVNBlobManager>(open); }, 100));
  table->SetRepairing();
  blobs = Open<TKVNBlobManager>(open);
  // Opening under repair leaves the mark set.
  EXPECT_TRUE(blobs->GetWriteInProgress());
  table->ClearRepairing();
}

}  // namespace
}  // namespace kvn::testing
