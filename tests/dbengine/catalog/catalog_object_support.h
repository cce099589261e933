// Fixtures of the catalog-object tests: a catalog that hands out ids and keeps a version and a
// modified flag, and a table that holds columns and indexes.
#ifndef TESTS_DBENGINE_CATALOG_CATALOG_OBJECT_SUPPORT_H
#define TESTS_DBENGINE_CATALOG_CATALOG_OBJECT_SUPPORT_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/catalog_objects.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {

class TestCatalog : public TKVNCatalogLink {
 public:
  pw::Currency GetVersion() const override { return version; }
  bool GetModified() const override { return modified; }
  void SetModified(bool flag) override { modified = flag; }
  std::int32_t NextObjectID() override { return ++next_id; }
  TKVNConfigObjects* DefaultTablesAndViews() const override { return tables_and_views; }

  pw::Currency version = kEngineVersion;
  bool modified = false;
  std::int32_t next_id = 4;
  TKVNConfigObjects* tables_and_views = nullptr;
};

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_CATALOG_CATALOG_OBJECT_SUPPORT_H
