// The one-table catalog the statement harnesses compile against: Items (_ID, _N, _C), with the
// parser, validator and builder a catalog needs.
#ifndef TESTS_FUZZ_ITEMS_CATALOG_H
#define TESTS_FUZZ_ITEMS_CATALOG_H

#include <cstdint>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/validator.h"

namespace kvn::fuzzing {

// Builds a complete catalog in memory as soon as it is constructed, holding one table that
// statements can be compiled against. Configured links the parser, validator and builder into the
// configuration before the catalog receives it, and the constructor body then fills the table and
// hands it to the default schema's list.
struct ItemsCatalog {
  ItemsCatalog() : catalog(&Configured()) {
    TKVNBaseTables* list = catalog.DefaultSchema()->BaseTables();
    auto* table = static_cast<TKVNBaseTable*>(list->NewObject());
    table->SetName("Items");
    table->SetTableNumber(catalog.NextTableNumber());
    table->AddRowIDColumn();
    AddColumn(*table, "_ID", kTypeInteger, 0, 0);
    AddColumn(*table, "_N", kTypeInteger, 0, 0);
    AddColumn(*table, "_C", kTypeCharacter, kSubTypeVarying, 12);
    // Added last, once all its columns are in place.
    list->Add(table);
  }

  // Keep catalog last: its initializer calls Configured, which writes to config and takes the
  // addresses of the three members above it, so all four must already be constructed.
  TKVNExprParser parser;
  TKVNExprValidater validator{false};
  TKVNExprBuilder builder;
  TKVNConfig config;
  TKVNCatalog catalog;

 private:
  TKVNConfig& Configured() {
    config.Parser = &parser;
    config.Validator = &validator;
    config.Builder = &builder;
    return config;
  }

  static void AddColumn(TKVNBaseTable& table, const char* name, std::int32_t type,
                        std::int32_t sub_type, std::int32_t length) {
    // The column gets its name, type and length before it joins the table; the integer columns
    // pass length 0, _C passes 12.
    auto* column = static_cast<TKVNColumn*>(table.Columns()->NewObject());
    column->SetName(name);
    column->SetDataType(type);
    column->SetSubType(sub_type);
    column->SetLength(length);
    table.Columns()->Add(column);
  }
};

}  // namespace kvn::fuzzing

#endif  // TESTS_FUZZ_ITEMS_CATALOG_H
