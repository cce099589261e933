// The configuration body by version: the sections each stored version holds, and the refusal
// of a newer version or of a section this engine cannot take.
#include <cstdint>
#include <vector>

#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/text_filters.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// A body as an engine of the version wrote it: users hold "Ann", stores (from 2.00) "Files",
// modules, databases and jobs (from 2.04) "Html", "Sales" and "Nightly", every other list
// is empty.
void WriteBodyOfVersion(TKVNMemoryStream& stream, pw::Currency version) {
  TestConfig source;
  source.AddUser("Ann");
  auto* store = static_cast<TKVNStore*>(source.Stores()->NewObjectFor(source.User("Ann")));
  store->SetName("Files");
  TestConfig::Added(*source.Stores(), store);
  source.SetVersion(version);
  // The header is the version followed by the id counter; the sections then follow without names
  // or tags, so their order here has to match the order in which the loader reads them.
  stream.WriteCurrency(version);
  stream.WriteInt32(source.LastID());
  auto* filter = static_cast<TKVNTextFilter*>(source.TextFilters()->NewObject());
  filter->SetName("Pages");
  filter->SetFilterType("HTML");
  filter->SetModuleName("html_filter");
  TestConfig::Added(*source.TextFilters(), filter);
  source.TextFilters()->SaveToStream(stream, false);
  source.WordGenerators()->SaveToStream(stream, false);
  auto* migrator = static_cast<TKVNMigrator*>(source.Migrators()->NewObject());
  migrator->SetName("FromElsewhere");
  migrator->SetModuleName("elsewhere");
  TestConfig::Added(*source.Migrators(), migrator);
  // The objects are built for every version and only the writing is gated. The comparison is
  // strict: a 10200 body has no migrators section, a 10300 body has one.
  if (version > 10200) source.Migrators()->SaveToStream(stream, false);
  source.Users()->SaveToStream(stream, false);
  source.Roles()->SaveToStream(stream, false);
  auto* database = static_cast<TKVNDatabaseContainer*>(
      source.TKVNConfig::Databases()->NewObjectFor(source.User("Ann")));
  database->SetName("Sales");
  database->SetPath("/srv/sales");
  TestConfig::Added(*source.TKVNConfig::Databases(), database);
  // Before 20400 the section still has its place in the body, as a list with a count of zero.
  // Leaving the count out would make the loader take the next section's bytes for it.
  if (version >= 20400)
    source.TKVNConfig::Databases()->SaveToStream(stream, false);
  else
    stream.WriteInt32(0);
  auto* job = static_cast<TKVNJob*>(source.Jobs()->NewObject());
  job->SetName("Nightly");
  job->SetDefinition("BEGIN END");
  job->SetLockNumber(source.FirstFreeJobNumber());
  TestConfig::Added(*source.Jobs(), job);
  // Jobs follow the same rule as databases: a zero count stands in for the list in older bodies.
  if (version >= 20400)
    source.Jobs()->SaveToStream(stream, false);
  else
    stream.WriteInt32(0);
  // Stores and modules get no placeholder. A 10300 body ends after the jobs count, a 20300 body
  // after the stores, and from 20400 the modules come last.
  if (version >= 20000) source.Stores()->SaveToStream(stream, false);
  auto* module = static_cast<TKVNModule*>(source.Modules()->NewObject());
  module->SetName("Html");
  module->SetFilePath("html_filter.so");
  module->SetNumber(3);
  TestConfig::Added(*source.Modules(), module);
  if (version >= 20400) source.Modules()->SaveToStream(stream, false);
  // Rewound here, so a caller can load the stream at once.
  stream.SetPosition(0);
}

TEST(ConfigStream, EveryStoredVersionLoadsWithItsSections) {
  // The versions lie on both sides of each gate: 10200 and 10300 for migrators, 10300 and 20000
  // for stores, 20300 and 20400 for databases, jobs and modules.
  for (pw::Currency version : {10000, 10200, 10300, 20000, 20300, 20400, 20500}) {
    TKVNMemoryStream stream;
    WriteBodyOfVersion(stream, version);
    TestConfig config;
    // Taken before the load so that the check below can tell a kept Administrator from a replaced
    // one.
    TKVNUser* administrator = config.User("Administrator");
    config.LoadFromStream(stream);
    // The whole body must be consumed. A section the loader skipped by mistake would leave bytes
    // behind even if the lists looked right.
    EXPECT_EQ(stream.GetSize(), stream.GetPosition()) << version;
    EXPECT_EQ(version, config.GetVersion());
    EXPECT_FALSE(config.GetModified());
    EXPECT_NE(nullptr, config.Users()->FindByName("Ann", false)) << version;
    EXPECT_EQ(administrator, config.User("Administrator")) << version;
    EXPECT_EQ(version >= 20000 ? 1 : 0, config.Stores()->Count()) << version;
    EXPECT_EQ(version > 10200 ? 1 : 0, config.Migrators()->Count()) << version;
    // The two built-in databases come first.
    ASSERT_EQ(version >= 20400 ? 3 : 2, config.TKVNConfig::Databases()->Count()) << version;
    // Sales sits at index 2, after the built-in databases at 0 and 1.
    if (version >= 20400) {
      EXPECT_EQ("/srv/sales", config.TKVNConfig::Databases()->GetDatabase(2)->Path());
      EXPECT_EQ("Ann", config.TKVNConfig::Databases()->GetDatabase(2)->OwnerName());
    }
    ASSERT_EQ(version >= 20400 ? 1 : 0, config.Jobs()->Count()) << version;
    if (version >= 20400) {
      EXPECT_EQ("BEGIN END", config.Jobs()->Job(0)->Definition());
    }
    ASSERT_EQ(version >= 20400 ? 1 : 0, config.Modules()->Count()) << version;
    if (version >= 20400) {
      EXPECT_EQ("html_filter.so", config.Modules()->GetModule(0)->FilePath());
      EXPECT_EQ(3, config.Modules()->GetModule(0)->Number());
    }
    // Text filters are written without a version gate, so this holds in each round.
    ASSERT_EQ(1, config.TextFilters()->Count());
    const auto* filter = static_cast<const TKVNTextFilter*>(config.TextFilters()->Item(0));
    EXPECT_EQ("HTML", filter->FilterType());
    EXPECT_EQ("html_filter", filter->ModuleName());
  }
}

TEST(ConfigStream, ANewConfigurationWritesOnlyTheAdministrator) {
  TestConfig config;
  TKVNMemoryStream stream;
  config.SaveToStream(stream, false);
  // Saving leaves the configuration unmodified.
  EXPECT_FALSE(config.GetModified());
  stream.SetPosition(0);
  // The stream is read by hand in body order: version, id counter, then the count that opens each
  // list. Reading on to the next count works only because the lists before users are empty and
  // consist of nothing but their zero.
  EXPECT_EQ(20500, stream.ReadCurrency());
  EXPECT_EQ(config.LastID(), stream.ReadInt32());
  EXPECT_EQ(0, stream.ReadInt32()) << "text filters";
  EXPECT_EQ(0, stream.ReadInt32()) << "word generators: Default is built in";
  EXPECT_EQ(0, stream.ReadInt32()) << "migrators";
  EXPECT_EQ(1, stream.ReadInt32()) << "users: the Administrator";

  TestConfig reader;
  stream.SetPosition(0);
  reader.LoadFromStream(stream);
  EXPECT_EQ(stream.GetSize(), stream.GetPosition());
  // The counter has to survive the round trip, since new objects in the reader take their ids
  // after it.
  EXPECT_EQ(config.LastID(), reader.LastID());
}

TEST(ConfigStream, TextFiltersMayShareANameAcrossFilterTypes) {
  TestConfig config;
  EXPECT_EQ(3, config.DefaultWordGenerator()->ID());
  EXPECT_TRUE(config.DefaultWordGenerator()->System());
  auto add = [&](const char* name, const char* type) {
    auto* filter = static_cast<TKVNTextFilter*>(config.TextFilters()->NewObject());
    filter->SetName(name);
    filter->SetFilterType(type);
    return TestConfig::Added(*config.TextFilters(), filter);
  };
  // The same name is accepted twice because the filter types differ. The third filter differs from
  // the first only in case, in both name and type, and is refused; the message spells the name as
  // the stored filter does, Pages and not PAGES.
  add("Pages", "HTML");
  add("Pages", "Text");
  EXPECT_EQ("The text filter Pages already exists",
            EngineErrorOf([&] { add("PAGES", "html"); }, 400));
}

TEST(ConfigStream, MigratorsAreEqualByTheirModuleAlone) {
  TestConfig config;
  // Both migrators are made directly on the configuration and are not added to its list, so only
  // Equals is exercised. Their names differ throughout; the module names first differ in case
  // alone, then in substance.
  TKVNMigrator first(&config);
  TKVNMigrator second(&config);
  first.SetName("One");
  first.SetModuleName("Elsewhere");
  second.SetName("Two");
  second.SetModuleName("ELSEWHERE");
  EXPECT_TRUE(first.Equals(second));
  second.SetModuleName("other");
  EXPECT_FALSE(first.Equals(second));
}

TEST(ConfigStream, ANewerVersionOrAnUnreadableSectionIsRefused) {
  TKVNMemoryStream newer;
  // 20600 passes every gate in the writer, so the body is complete and the version number alone
  // causes the refusal.
  WriteBodyOfVersion(newer, 20600);
  TestConfig config;
  EXPECT_EQ(
      "There is an error in the metadata for the configuration  (The object has been updated by "
      "a newer version of the engine)",
      EngineErrorOf([&] { config.LoadFromStream(newer); }, 100));
  // Ann is in the refused body, so her absence shows that the version is checked before the users
  // are taken over.
  EXPECT_EQ(nullptr, config.Users()->FindByName("Ann", false));

  TKVNMemoryStream truncated;
  WriteBodyOfVersion(truncated, 20500);
  for (std::int64_t size : {6, 10, 20}) {
    truncated.SetSize(size);
    // A failed load can stop at any position, so each round starts again from the beginning.
    truncated.SetPosition(0);
    EXPECT_EQ(
        "There is an error in the metadata for the configuration  (The stream data is truncated "
        "or invalid)",
        EngineErrorOf([&] { config.LoadFromStream(truncated); }, 100))
        << size;
  }
  // The same configuration has now refused four loads, one newer body and three short ones, and
  // must still have its Administrator.
  EXPECT_NE(nullptr, config.Users()->FindByName("Administrator", false));
}

}  // namespace
}  // namespace kvn::test
