// Collections report item changes and whole-collection changes (once per outer update), and
// the class registry makes registered classes by name.
#include "platform/packs/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pw {
namespace {

// Touch reports a change of this item alone; the false says that the rest of the collection is not
// affected.
class Item : public TCollectionItem {
 public:
  void Touch() { Changed(false); }
  int value = 0;
};

// Logs the reports it gets, with a null item standing for the whole collection. Its factory makes
// Item objects, which is what makes the static casts in the tests valid.
class Recording : public TCollection {
 public:
  Recording() : TCollection([] { return std::make_unique<Item>(); }) {}
  std::vector<std::string> log;

 protected:
  void Update(TCollectionItem* item) override {
    log.push_back(item ? "item " + std::to_string(item->Index()) : "all");
  }
};

TEST(CollectionTest, ReportsItemAndCollectionChanges) {
  Recording c;
  c.Add();
  c.Add();
  EXPECT_EQ(c.log, (std::vector<std::string>{"all", "all"}));
  c.log.clear();
  static_cast<Item*>(c.Items(1))->Touch();
  EXPECT_EQ(c.log, std::vector<std::string>{"item 1"});
  c.log.clear();
  // Updates nest: the inner EndUpdate still reports nothing, and the outer one sums up the added
  // item and the touched item in a single "all".
  c.BeginUpdate();
  c.BeginUpdate();
  c.Add();
  static_cast<Item*>(c.Items(0))->Touch();
  c.EndUpdate();
  EXPECT_TRUE(c.log.empty());
  c.EndUpdate();
  EXPECT_EQ(c.log, std::vector<std::string>{"all"});
}

TEST(CollectionTest, MovingAnItemReordersAndReportsTheWhole) {
  Recording c;
  for (int i = 0; i < 3; ++i) static_cast<Item*>(c.Add())->value = i;
  c.log.clear();
  // The values 0, 1, 2 become 1, 2, 0, reported once and not per shifted item.
  c.Items(0)->SetIndex(2);
  EXPECT_EQ(static_cast<Item*>(c.Items(0))->value, 1);
  EXPECT_EQ(static_cast<Item*>(c.Items(2))->value, 0);
  EXPECT_EQ(c.log, std::vector<std::string>{"all"});
  const int id = c.Items(1)->ID();
  EXPECT_EQ(c.FindItemID(id), c.Items(1));
  c.Delete(1);
  EXPECT_EQ(c.FindItemID(id), nullptr);
  // An index past the end gives null instead of failing.
  EXPECT_EQ(c.Items(5), nullptr);
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
}

TEST(ClassRegistryTest, MakesRegisteredClassesByName) {
  RegisterClass("TTestItem", [] { return std::make_unique<Item>(); });
  EXPECT_TRUE(IsClassRegistered("TTestItem"));
  // The temporary owner lives until the end of the comparison, so the raw pointer is still valid
  // there.
  EXPECT_NE(dynamic_cast<Item*>(CreateRegisteredClass("TTestItem").get()), nullptr);
  // Takes the name out of the registry again, after which creating it gives null.
  UnRegisterClass("TTestItem");
  EXPECT_FALSE(IsClassRegistered("TTestItem"));
  EXPECT_EQ(CreateRegisteredClass("TTestItem"), nullptr);
}

}  // namespace
}  // namespace pw
