// A catalog with the manual's two tables: "Contents" (the entry tree) and "Documents" (the
// versions of each entry's page), each starting with the hidden row-number column, with a
// primary-key, a unique, a normal and a text index between them.
#ifndef TESTS_DBENGINE_CATALOG_MANUAL_CATALOG_SUPPORT_H
#define TESTS_DBENGINE_CATALOG_MANUAL_CATALOG_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/validator.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {

// Catalog objects are built from the inside out here: each helper has the owning collection create
// the object, sets its properties and, except for a whole table, hands it to TestConfig::Added.
// Columns must be in a table before its indexes, because index parts find their columns by name,
// and the table joins the schema once both are in place. BuildManualCatalog runs that sequence
// twice, and the fixture calls it from its constructor after connecting the SQL services. Since
// GoogleTest constructs the fixture anew for each test, a test may change the catalog freely.
struct ManualColumn {
  const char* Name;
  std::int32_t Type, SubType, Length;
};

inline TKVNColumn* AddManualColumn(TKVNBaseTable& table, const ManualColumn& spec) {
  auto* column = static_cast<TKVNColumn*>(table.Columns()->NewObject());
  column->SetName(spec.Name);
  column->SetDataType(spec.Type);
  column->SetSubType(spec.SubType);
  column->SetLength(spec.Length);
  // Types are compared exactly, so a character large object such as _Document gets no collation
  // here.
  if (spec.Type == kTypeCharacter) column->SetCollation(kCollationCaseInsensitive);
  return TestConfig::Added(*table.Columns(), column);
}

inline TKVNIndex* AddManualIndex(TKVNBaseTable& table, const std::string& name,
                                 std::int32_t type, const std::vector<std::string>& columns) {
  auto* index = static_cast<TKVNIndex*>(table.Indexes()->NewObject());
  index->SetName(name);
  index->SetIndexType(type);
  for (const std::string& column_name : columns) {
    auto* part = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
    // The part points at the table's own column object, so the named column must have been added
    // to this table first.
    part->SetColumn(table.Columns()->FindColumn(column_name, true));
    TestConfig::Added(*index->Columns(), part);
  }
  return TestConfig::Added(*table.Indexes(), index);
}

// A view of the default schema with the query, added and prepared.
inline TKVNView* AddView(TKVNCatalog& catalog, const std::string& name, const std::string& text) {
  TKVNViews& views = *catalog.DefaultSchema()->Views();
  auto* view = static_cast<TKVNView*>(views.NewObject());
  view->SetName(name);
  // Views draw their number from the same catalog call as base tables, so one numbering serves
  // both.
  view->SetTableNumber(catalog.NextTableNumber());
  view->Definition()->SetText(text);
  TestConfig::Added(views, view);
  // Preparing comes last, when the query text is set and the view already stands in the schema's
  // list.
  view->Prepare();
  return view;
}

// Unlike AddView, this returns a table that is not yet in the schema: the caller adds the indexes
// and then passes the table to TestConfig::Added.
inline TKVNBaseTable* AddManualTable(TKVNCatalog& catalog, const std::string& name,
                                     const std::vector<ManualColumn>& columns) {
  TKVNBaseTables* list = catalog.DefaultSchema()->BaseTables();
  auto* table = static_cast<TKVNBaseTable*>(list->NewObject());
  table->SetName(name);
  table->SetTableNumber(catalog.NextTableNumber());
  // This has to precede the loop so that the listed columns follow it; in Contents, _ID is thus
  // the second column added.
  table->AddRowIDColumn();
  for (const ManualColumn& column : columns) AddManualColumn(*table, column);
  return table;
}

// Contents and Documents, validated and added, with their structure checksums.
inline void BuildManualCatalog(TKVNCatalog& catalog) {
  TKVNBaseTable* contents =
      AddManualTable(catalog, "Contents",
                     {{"_ID", kTypeInteger, 0, 0},
                      {"_Book", kTypeCharacter, kSubTypeVarying, 40},
                      {"_Chapter", kTypeCharacter, kSubTypeVarying, 40},
                      {"_Page", kTypeCharacter, kSubTypeVarying, 40},
                      {"_Title", kTypeCharacter, kSubTypeVarying, 100},
                      {"_Link", kTypeInteger, 0, 0},
                      {"_Sort", kTypeInteger, 0, 0},
                      {"_Developer", kTypeBoolean, 0, 0}});
  AddManualIndex(*contents, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
  AddManualIndex(*contents, "Codes", kIndexTypeUnique, {"_Book", "_Chapter", "_Page"});
  AddManualIndex(*contents, "Parent", kIndexTypeNormal, {"_Link", "_Sort"});
  TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), contents);
  // The checksum is taken after the last column and index have been added, so that it covers the
  // finished structure.
  contents->UpdateStructureCRC();

  TKVNBaseTable* documents =
      AddManualTable(catalog, "Documents",
                     {{"_fkContents", kTypeInteger, 0, 0},
                      {"_fkUser", kTypeCharacter, kSubTypeVarying, 40},
                      {"_Changed", kTypeTimestamp, 0, 0},
                      {"_Document", kTypeLargeObject, kSubTypeClob, 0}});
  // Uniqueness is over the pair, so one entry may have several documents as long as their users
  // differ.
  AddManualIndex(*documents, "Version", kIndexTypeUnique, {"_fkContents", "_fkUser"});
  AddManualIndex(*documents, "Words", kIndexTypeText, {"_Document"});
  TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), documents);
  documents->UpdateStructureCRC();
}

// The manual's catalog, its configuration carrying the session's SQL services, with which the
// catalog's expressions are parsed, bound and written back.
class ManualCatalogTest : public ::testing::Test {
 protected:
  // The services are connected before the catalog is filled, so they are available to everything
  // that the build sets off.
  ManualCatalogTest() {
    config.Parser = &parser;
    config.Validator = &validator;
    config.Builder = &builder;
    BuildManualCatalog(catalog);
  }

  TKVNBaseTable* Table(const std::string& name) {
    return catalog.FindBaseTable(nullptr, name, false, true, nullptr);
  }

  // The order of these members matters: config keeps pointers to the three services and catalog
  // one to config, and members are destroyed in reverse, so whatever is pointed at outlives its
  // user.
  TKVNExprParser parser;
  TKVNExprValidater validator{false};
  TKVNExprBuilder builder;
  TestConfig config;
  TKVNCatalog catalog{&config};
};

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_CATALOG_MANUAL_CATALOG_SUPPORT_H
