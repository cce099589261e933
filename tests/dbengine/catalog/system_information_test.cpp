// The information tables of the configuration's own lists and of stores: names, column
// shapes and indexes; and the log object's lock regions.
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/system_information.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/data_types.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// Lets each list describe its information table to a RecordingTable, which keeps the definition
// for comparison with the expected names, columns and indexes. A TableCase pairs those
// expectations with a factory, and Maker turns a list type into such a factory, so lists of
// different classes run through one loop. Further tests look at single column types, lengths and
// collations by position, and at the byte ranges that the log object locks.
struct TableCase {
  std::function<TKVNConfigObjects*(TKVNConfig*)> make;
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::string> indexes;
};

// Gives a function that creates a List and returns it as the common base class. The caller owns
// the object and deletes it through the base pointer, so the base needs a virtual destructor.
template <typename List>
std::function<TKVNConfigObjects*(TKVNConfig*)> Maker() {
  return [](TKVNConfig* root) { return new List(root); };
}

TEST(InformationTables, EachListDefinesItsColumnsAndIndexesInOrder) {
  // The vectors are compared whole, so order, spelling and number all count. A new column must be
  // entered here at its real position, and the indexes used in ColumnShapes shift if it comes
  // before them.
  const std::vector<TableCase> cases = {
      {Maker<TKVNLogEvents>(), "LogEvents",
       {"Category", "Function", "ErrorCode", "Description", "LogTimeStamp", "Version", "Build",
        "ProductType", "User", "Process", "ThreadID", "SessionID", "SessionName",
        "SessionDescription", "IPAddress", "Encrypted"},
       {"Category", "Version", "User", "Process"}},
      {Maker<TKVNBackups>(), "Backups",
       {"Name", "Description", "DatabaseName", "DatabasePath", "CreatedOn", "CreatedBy",
        "CompressionLevel", "Size", "IncludesCatalog", "CatalogVersion", "NumTables", "Tables"},
       {"Name", "CreatedOn"}},
      {Maker<TKVNServerSessions>(), "ServerSessions",
       {"ID", "Name", "Description", "Created", "LastConnected", "Connected", "Encrypted",
        "IPAddress", "User", "Process"},
       {"ID", "Name"}},
      {Maker<TKVNServerSessionLocks>(), "ServerSessionLocks",
       {"SessionID", "SessionName", "DatabaseName", "ObjectName", "ObjectType", "LockType",
        "Number"},
       {"SessionID", "SessionName", "DatabaseName"}},
      {Maker<TKVNServerStatistics>(), "ServerSessionStatistics",
       {"SessionID", "SessionName", "DatabaseName", "TableName", "BufferMgr", "MaxBufferSize",
        "CurrentBufferSize", "Hits", "Misses", "HitRatio", "Reads", "BytesRead", "Writes",
        "BytesWritten"},
       {"SessionID", "SessionName", "DatabaseName", "TableName"}},
      {Maker<TKVNUpdates>(), "Updates",
       {"Name", "Description", "DatabaseName", "DatabasePath", "CreatedOn", "CreatedBy",
        "CompressionLevel", "Size", "NumTables", "Tables"},
       {"Name", "CreatedOn"}},
      {Maker<TKVNStores>(), "Stores",
       {"Name", "Description", "Attributes", "Type", "Path", "Address", "Host", "Port",
        "Service", "UserName", "Password", "RemoteStore", "Signature", "Encrypted",
        "EncryptionPassword", "Compression", "Timeout", "Ping", "PingInterval"},
       {"Name"}},
      {Maker<TKVNStorePrivileges>(), "StorePrivileges",
       {"Name", "Privilege", "GrantedTo", "GrantedBy"},
       {"Name", "GrantedTo"}},
      {Maker<TKVNDataTypes>(), "DataTypes", {"Name", "Description", "BinarySize"}, {"Name"}},
      {Maker<TKVNCollations>(), "Collations", {"Name", "Description"}, {"Name"}},
      {Maker<TKVNTextFilters>(), "TextFilters", {"Name", "Description", "Type", "ModuleName"},
       {"Name"}},
      {Maker<TKVNWordGenerators>(), "WordGenerators", {"Name", "Description", "ModuleName"},
       {"Name"}},
      {Maker<TKVNMigrators>(), "Migrators", {"Name", "Description", "ModuleName"}, {"Name"}},
      {Maker<TKVNStoreFiles>(), "Files", {"Name", "CreatedOn", "ModifiedOn", "Size"},
       {"Name", "CreatedOn", "ModifiedOn"}},
  };
  TestConfig config;
  for (const TableCase& c : cases) {
    // The list is built on the configuration but owned here, so it is gone at the end of each
    // round, before the configuration is.
    std::unique_ptr<TKVNConfigObjects> list(c.make(&config));
    EXPECT_EQ(c.table, list->GetSystemTableName());
    // A fresh recorder for each case keeps the columns of one list out of the comparison for the
    // next.
    RecordingTable table;
    list->DefineSystemTable(table);
    // The same four storage numbers are expected of each list here. The extra parentheses are
    // needed because the preprocessor would otherwise split the braced list into several macro
    // arguments at its commas.
    EXPECT_EQ((std::vector<std::int32_t>{64, 4096, 8192, 4096}), table.storage) << c.table;
    std::vector<std::string> names;
    for (const auto& column : table.columns) names.push_back(column.Name);
    EXPECT_EQ(c.columns, names) << c.table;
    EXPECT_EQ(c.indexes, table.indexes) << c.table;
  }
}

TEST(InformationTables, ColumnShapes) {
  TestConfig config;
  RecordingTable table;
  TKVNBackups(&config).DefineSystemTable(table);
  // Positions count from 0 in the Backups list above: 9 is CatalogVersion, a decimal with two
  // places, 7 is Size and 8 is IncludesCatalog.
  EXPECT_EQ(kTypeDecimal, table.columns[9].DataType);
  EXPECT_EQ(2, table.columns[9].Scale);
  // Compares with column 0, Name, so the check needs no collation number of its own.
  EXPECT_NE(table.columns[0].Collation, table.columns[5].Collation) << "CreatedBy is not CI";
  EXPECT_EQ(kTypeBigInt, table.columns[7].DataType);
  EXPECT_EQ(kTypeBoolean, table.columns[8].DataType);

  RecordingTable stores;
  TKVNStores(&config).DefineSystemTable(stores);
  // In the Stores list, position 7 is Port and 10 is Password.
  EXPECT_EQ(kTypeInteger, stores.columns[7].DataType);
  EXPECT_EQ(60, stores.columns[10].Length);
  EXPECT_NE(stores.columns[0].Collation, stores.columns[10].Collation) << "Password is not CI";
}

TEST(LogObject, LockRegions) {
  TestConfig config;
  TKVNLog log(&config);
  EXPECT_EQ("log", log.GetKindName());
  // The transaction lock is the single byte at 8193, so the read region starts right behind it at
  // 8194 and the two do not overlap.
  EXPECT_EQ(8194, log.GetLockOffset(kLockRead));
  EXPECT_EQ(4096, log.GetLockLength(kLockWrite));
  EXPECT_EQ(8193, log.GetLockOffset(kLockTransaction));
  EXPECT_EQ(1, log.GetLockLength(kLockTransaction));
  // A lock kind that the log does not use has a region of length 0.
  EXPECT_EQ(0, log.GetLockLength(kLockShared));
}

}  // namespace
}  // namespace kvn::test
