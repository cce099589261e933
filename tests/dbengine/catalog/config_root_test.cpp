// The configuration root's built-in databases, its Assign and the hooks through which its
// objects reach the session.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// Builds a configuration root for each test and checks what it holds from construction, what a
// save and reload leaves alone, what Assign carries over and how calls on the root reach the
// assigned hooks. The lookup helper finds databases by name in TKVNConfig's own list, and the
// tests compare the result by pointer with ConfigurationDatabase and CursorCacheDatabase, so they
// check identity and not just equal names. The hooks are plain members: a test assigns them, calls
// the matching method and reads the recorded names.
TKVNDatabaseContainer* Database(TKVNConfig& config, const std::string& name) {
  return static_cast<TKVNDatabaseContainer*>(
      config.TKVNConfig::Databases()->FindByName(name, false));
}

TEST(ConfigRoot, ANewRootHoldsTheTwoBuiltInDatabases) {
  TestConfig config;
  ASSERT_EQ(2, config.TKVNConfig::Databases()->Count());
  TKVNDatabaseContainer* configuration = config.ConfigurationDatabase();
  TKVNDatabaseContainer* cache = config.CursorCacheDatabase();
  ASSERT_EQ(configuration, Database(config, "Configuration"));
  ASSERT_EQ(cache, Database(config, "__Cursor__Cache"));
  EXPECT_EQ("Configuration Database", configuration->Description());
  EXPECT_EQ("Cached Cursors Database", cache->Description());
  for (TKVNDatabaseContainer* database : {configuration, cache}) {
    EXPECT_EQ("System", database->OwnerName());
    EXPECT_TRUE(database->System());
    EXPECT_TRUE(database->SessionPrivate());
  }
  EXPECT_TRUE(configuration->ReadOnly());
  EXPECT_FALSE(cache->ReadOnly());
  // Only the order of the two ids is fixed here, not their values.
  EXPECT_LT(configuration->ID(), cache->ID());

  TKVNUser* ann = config.AddUser("Ann");
  // Both databases belong to System, so Ann's answers show what a holder of the public role gets:
  // select but not drop on the configuration, and all seven listed privileges on the cache.
  ann->GrantRole(config.SystemUser(), config.PublicRole());
  EXPECT_TRUE(configuration->HasPrivilege(ann, kPrivilegeSelect)) << "Public may select";
  EXPECT_FALSE(configuration->HasPrivilege(ann, kPrivilegeDrop)) << "nor more";
  for (std::int32_t privilege : {kPrivilegeSelect, kPrivilegeCreate, kPrivilegeAlter,
                                 kPrivilegeDrop, kPrivilegeMaintain, kPrivilegeBackup,
                                 kPrivilegeRestore})
    EXPECT_TRUE(cache->HasPrivilege(ann, privilege)) << privilege;
}

TEST(ConfigRoot, BuiltInDatabasesAreNotStoredAndSurviveAReload) {
  TestConfig writer;
  TKVNMemoryStream stream;
  writer.SaveToStream(stream, false);
  TestConfig reader;
  TKVNDatabaseContainer* configuration = reader.ConfigurationDatabase();
  // The second round loads the same bytes into the same reader, which would expose a load that
  // adds to the list instead of leaving two entries. The pointer was taken before the first load,
  // so the built-in object itself has to stay.
  for (int round = 0; round < 2; ++round) {
    stream.SetPosition(0);
    reader.LoadFromStream(stream);
    EXPECT_EQ(2, reader.TKVNConfig::Databases()->Count()) << round;
    EXPECT_EQ(configuration, Database(reader, "Configuration")) << round;
  }
}

TEST(ConfigRoot, AssignCopiesTheVersionAndTheIdCounterButNoList) {
  TestConfig source;
  source.AddUser("Ann");
  // The databases, jobs and modules sections start at this version, 2.04 stored as 20400.
  source.SetVersion(20400);
  TestConfig target;
  target.Assign(source);
  EXPECT_EQ(20400, target.GetVersion());
  EXPECT_EQ(source.LastID(), target.LastID());
  EXPECT_EQ(nullptr, target.Users()->FindByName("Ann", false));
  EXPECT_NE(source.Users(), target.Users());
}

TEST(ConfigRoot, EachHookReceivesItsObjectAndAnEmptyHookIsSkipped) {
  TestConfig config;
  TKVNDatabaseContainer* database = config.ConfigurationDatabase();
  // The module is created but not added to the list, so the unique_ptr has to own it.
  std::unique_ptr<TKVNConfigObject> made(config.Modules()->CreateObject());
  auto* module = static_cast<TKVNModule*>(made.get());
  std::vector<std::string> fired;
  auto on_database = [&](const char* name) {
    // The name and the object are captured by value because the returned closure outlives the call
    // that made it; fired is shared by reference. A call with a different object records nothing
    // and shows up as a gap in the final comparison.
    return [&fired, name, database](TKVNDatabaseContainer* d) {
      if (d == database) fired.push_back(name);
    };
  };
  auto on_module = [&](const char* name) {
    return [&fired, name, module](TKVNModule* m) {
      if (m == module) fired.push_back(name);
    };
  };
  // No hook is assigned yet, so both calls must simply return.
  config.OpenDatabase(database);
  config.ModuleLoadFailed(module, 7);
  EXPECT_TRUE(fired.empty());

  config.OnOpenDatabase = on_database("open");
  config.OnCloseDatabase = on_database("close");
  config.OnBeginCatalogUpdate = on_database("begin");
  config.OnEndCatalogUpdate = on_database("end");
  config.OnCancelCatalogUpdate = on_database("cancel");
  config.OnModuleLoading = on_module("loading");
  // This hook also receives a code, so it has its own closure: 7 must arrive unchanged and give
  // "failed 7".
  config.OnModuleLoadFailed = [&](TKVNModule* m, std::int32_t code) {
    if (m == module) fired.push_back("failed " + std::to_string(code));
  };
  config.OnModuleUnloaded = on_module("unloaded");
  config.OpenDatabase(database);
  config.CloseDatabase(database);
  config.BeginCatalogUpdate(database);
  config.EndCatalogUpdate(database);
  config.CancelCatalogUpdate(database);
  config.ModuleLoading(module);
  config.ModuleLoadFailed(module, 7);
  config.ModuleUnloaded(module);
  // Comparing the whole vector checks that each hook fired once, in call order and with its own
  // object.
  EXPECT_EQ((std::vector<std::string>{"open", "close", "begin", "end", "cancel", "loading",
                                      "failed 7", "unloaded"}),
            fired);
}

}  // namespace
}  // namespace kvn::test
