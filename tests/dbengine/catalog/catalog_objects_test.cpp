// Catalog-object bases: the version, the modified flag and the ids come from the catalog, and
// objects that are built in, internal, temporary or not yet in a list never mark it modified.
#include <memory>

#include "dbengine/catalog/catalog_objects.h"
#include "tests/dbengine/catalog/catalog_object_support.h"

namespace kvn::test {
namespace {

// Runs the same checks on the plain and the privileged object bases, through two minimal lists
// that create one kind of object each. Every test sets up its own configuration and, where needed,
// a TestCatalog, changes an object, and then looks at which of the two was marked or asked for an
// id. Flags are cleared just before the step under test, so a set flag can only come from that
// step.
class Things : public TKVNCatalogObjects {
 public:
  using TKVNCatalogObjects::TKVNCatalogObjects;
  // The new object gets the list's own catalog, which is where its version and id then come from.
  TKVNConfigObject* CreateObject() override { return new TKVNCatalogObject(Root(), Catalog()); }
};

class PrivilegedThings : public TKVNPrivilegedCatalogObjects {
 public:
  using TKVNPrivilegedCatalogObjects::TKVNPrivilegedCatalogObjects;
  TKVNConfigObject* CreateObject() override {
    return new TKVNPrivilegedCatalogObject(Root(), Catalog());
  }
};

TEST(CatalogObjects, VersionModifiedFlagAndIdsComeFromTheCatalogNotTheRoot) {
  TestConfig config;
  TestCatalog catalog;
  catalog.version = kVersion204;
  config.SetModified(false);
  Things things(&config, &catalog);
  PrivilegedThings privileged(&config, &catalog);
  for (TKVNConfigObjects* list : {static_cast<TKVNConfigObjects*>(&things),
                                  static_cast<TKVNConfigObjects*>(&privileged)}) {
    list->SetParent(list);  // a list in a holder marks like its items
    const std::int32_t config_id = config.LastID();
    // The pass for the first list has set this flag, so it is cleared again for the second.
    catalog.modified = false;
    TKVNConfigObject* thing = list->NewObject();
    thing->SetName("A");
    list->Add(thing);
    EXPECT_EQ(kVersion204, thing->GetVersion());
    // Both lists share one catalog counter that starts at 4: the plain object gets 5, the
    // privileged one 6.
    EXPECT_EQ(5 + (list == &privileged ? 1 : 0), thing->ID());
    EXPECT_EQ(config_id, config.LastID()) << "the configuration's counter is left alone";
    EXPECT_TRUE(catalog.modified);
    EXPECT_TRUE(thing->GetModified());
    EXPECT_FALSE(config.GetModified());
  }
}

TEST(CatalogObjects, OnlyStoredObjectsInAListMarkTheCatalogModified) {
  TestConfig config;
  TestCatalog catalog;
  enum Flag { kNone, kSystem, kInternal, kTemporary, kNoParent };
  // Each flag is tried alone, on fresh objects, so a failure points to a single condition.
  for (Flag flag : {kNone, kSystem, kInternal, kTemporary, kNoParent}) {
    TKVNCatalogObject object(&config, &catalog);
    TKVNPrivilegedCatalogObject privileged(&config, &catalog);
    for (TKVNConfigObject* o : {static_cast<TKVNConfigObject*>(&object),
                                static_cast<TKVNConfigObject*>(&privileged)}) {
      // Any parent will do here, so even the plain object serves as its own. Only kNoParent leaves
      // it out.
      if (flag != kNoParent) o->SetParent(&object);
      if (flag == kSystem) o->SetSystem(true);
      if (flag == kInternal) o->SetInternal(true);
      if (flag == kTemporary) o->SetTemporary(true);
      // Cleared after the set-up calls, so that only SetDescription is measured.
      catalog.modified = false;
      o->SetDescription("changed");
      EXPECT_EQ(flag == kNone, catalog.modified) << flag;
    }
  }
}

TEST(CatalogObjects, WithoutACatalogNothingIsMarkedAndListsUseTheirOwnVersion) {
  TestConfig config;
  config.SetModified(false);
  TKVNCatalogObject object(&config, nullptr);
  Things list(&config, nullptr);
  // With a parent in place, the absent catalog is the only reason left for nothing being marked.
  object.SetParent(&list);
  object.AssignID();
  // Ids come from the catalog, so without one AssignID leaves 0.
  EXPECT_EQ(0, object.ID());
  object.SetDescription("x");
  EXPECT_FALSE(object.GetModified());
  EXPECT_FALSE(config.GetModified());
  // Object and list differ here: the object reports 0, while the list falls back to its own
  // version, which starts as kEngineVersion.
  EXPECT_EQ(0, object.GetVersion());
  EXPECT_EQ(kEngineVersion, list.GetCatalogVersion());
  list.SetListVersion(kVersion100);
  EXPECT_EQ(kVersion100, list.GetCatalogVersion());

  TestCatalog catalog;
  catalog.version = kVersion200;
  Things in_catalog(&config, &catalog);
  in_catalog.SetListVersion(kVersion100);
  EXPECT_EQ(kVersion200, in_catalog.GetCatalogVersion()) << "the catalog's version wins";
}

}  // namespace
}  // namespace kvn::test
