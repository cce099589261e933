// Fixtures of the catalog-object tests: a catalog that hands out ids and keeps a version and a
// modified flag, and a table that holds columns and indexes.
#ifndef TESTS_DBENGINE_CATALOG_CATALOG_OBJECT_SUPPORT_H
#define TESTS_DBENGINE_CATALOG_CATALOG_OBJECT_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/catalog/catalog_objects.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/foundation/collation.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {

// Gives catalog-object tests a small catalog and table whose state a test sets directly through
// public fields. Objects built with the catalog draw their version, ids and modified flag from it,
// while the table owns its column and index lists, passes both the same catalog and acts as their
// parent. Lookups search only tables_and_views and databases, which are plain pointers the test
// fills and must keep alive. The catalog has to outlive a table built on it.
class TestCatalog : public TKVNCatalogLink {
 public:
  pw::Currency GetVersion() const override { return version; }
  bool GetModified() const override { return modified; }
  void SetModified(bool flag) override { modified = flag; }
  // Increments before returning, so next_id holds the last id given out and the first object gets
  // 5.
  std::int32_t NextObjectID() override { return ++next_id; }
  TKVNConfigObjects* DefaultTablesAndViews() const override { return tables_and_views; }
  // The name is compared without regard to case and the first match wins. An unregistered name
  // throws error 401 instead of returning null.
  TKVNCatalogLink* DatabaseCatalog(const std::string& database) override {
    for (const auto& [name, catalog] : databases)
      if (EqualsIgnoreCase(name, database)) return catalog;
    throw EKVNException(401, "The database " + database + " does not exist");
  }
  // Only the default schema holds tables here.
  TKVNTableLink* FindSourceTable(const std::string& schema,
                                 const std::string& table) override {
    // An empty schema name means Default, so "", "Default" and "default" all pass.
    if (!schema.empty() && !EqualsIgnoreCase(schema, "Default"))
      throw EKVNException(401, "The schema " + schema + " does not exist");
    if (tables_and_views == nullptr) throw EKVNException(401, "No tables");
    // The list knows its items only as configuration objects, so a cross cast reaches the table
    // interface. An item that is not a TKVNTableLink comes back as null.
    return dynamic_cast<TKVNTableLink*>(tables_and_views->FindByName(table, true));
  }

  pw::Currency version = kEngineVersion;
  bool modified = false;
  // Starts where a new TKVNCatalog does, whose highest fixed id is the Default schema's 4.
  std::int32_t next_id = 4;
  TKVNConfigObjects* tables_and_views = nullptr;
  std::vector<std::pair<std::string, TestCatalog*>> databases;
};

// The catalog's tables, which pass reference questions on to each table.
class TestTableList : public TKVNConfigObjects {
 public:
  explicit TestTableList(TKVNConfig* root) : TKVNConfigObjects(root, false) {}
};

// A table with its columns and indexes, the parent of both lists.
class TestTable : public TKVNCatalogObject, public TKVNTableLink {
 public:
  TestTable(TKVNConfig* root, TestCatalog* catalog, bool base_table = true)
      : TKVNCatalogObject(root, catalog),
        columns_(std::make_unique<TKVNColumns>(root, catalog)),
        indexes_(std::make_unique<TKVNIndexes>(root, catalog)),
        base_table_(base_table) {
    // Catalog objects without a parent do not mark the catalog modified, so both lists are
    // attached before a test can add to them.
    columns_->SetParent(this);
    indexes_->SetParent(this);
  }

  std::string GetKindName() const override { return "table"; }
  // Passed to each list in turn; constraints take part only when a test has supplied a list.
  void RegisterReference(TKVNConfigObject* object) override {
    columns_->RegisterReference(object);
    indexes_->RegisterReference(object);
    if (constraints != nullptr) constraints->RegisterReference(object);
  }
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& name) override {
    columns_->UpdateReferenceName(object, name);
    indexes_->UpdateReferenceName(object, name);
  }

  TKVNColumns* Columns() const override { return columns_.get(); }
  TKVNIndexes* Indexes() const override { return indexes_.get(); }
  bool IsBaseTable() const override { return base_table_; }
  std::int32_t IndexPageSize() const override { return index_page_size; }
  TKVNConfigObjects* Constraints() const override { return constraints; }
  bool IsWorkingCopy() const override { return false; }
  bool IsUpdateableView() const override { return updateable_view; }

  // A validated column added at the end.
  TKVNColumn* AddColumn(const std::string& name, std::int32_t type, std::int32_t length = 0,
                        std::int32_t sub_type = 0) {
    // NewObject only creates the column. It joins the list in Added, after name, type and length
    // are set, because it is validated there.
    auto* column = static_cast<TKVNColumn*>(columns_->NewObject());
    column->SetName(name);
    column->SetDataType(type);
    column->SetSubType(sub_type);
    column->SetLength(length);
    return TestConfig::Added(*columns_, column);
  }

  std::int32_t index_page_size = 4096;
  bool updateable_view = false;
  // Not owned by the table; null means it has no constraint list.
  TKVNConfigObjects* constraints = nullptr;

 private:
  // Owned here, so pointers obtained from Columns() and Indexes() end with the table.
  std::unique_ptr<TKVNColumns> columns_;
  std::unique_ptr<TKVNIndexes> indexes_;
  bool base_table_;
};

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_CATALOG_CATALOG_OBJECT_SUPPORT_H
