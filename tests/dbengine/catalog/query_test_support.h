// The open database "Manual" whose catalog holds the manual's tables, with the session's SQL
// services, for tests that prepare queries and views against them.
#ifndef TESTS_DBENGINE_CATALOG_QUERY_TEST_SUPPORT_H
#define TESTS_DBENGINE_CATALOG_QUERY_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/sql/manual_statements.h"

namespace kvn::test {

// A statement as the session prepares the texts its users send.
class UserStatement : public TKVNCatalogStatement {
 public:
  using TKVNCatalogStatement::TKVNCatalogStatement;

 protected:
  std::int32_t ParseOptions() const override {
    return kSessionStatementOptions | kAllowRowValues;
  }
};

// The manual's catalog as the catalog of the open database "Manual".
class ManualDatabase : public ManualCatalogTest {
 protected:
  ManualDatabase() {
    auto* database = static_cast<TKVNDatabaseContainer*>(
        config.TKVNConfig::Databases()->NewObjectFor(config.User("Administrator")));
    database->SetName("Manual");
    TestConfig::Added(*config.TKVNConfig::Databases(), database);
    catalog.SetParent(database);
    database->SetCatalog(&catalog);
    contents = Table("Contents");
    documents = Table("Documents");
  }

  // The statement bound to the catalog, not prepared yet.
  std::unique_ptr<TKVNCatalogStatement> Statement(const std::string& text) {
    auto statement = std::make_unique<UserStatement>(nullptr);
    statement->SetCatalog(&catalog);
    statement->SetText(text);
    return statement;
  }

  // The statement, prepared; a failure names the text.
  std::unique_ptr<TKVNCatalogStatement> Prepared(const std::string& text) {
    std::unique_ptr<TKVNCatalogStatement> statement = Statement(text);
    try {
      statement->Prepare();
    } catch (const EKVNException& e) {
      ADD_FAILURE() << text << "\n" << e.ErrorMsg();
    }
    return statement;
  }

  // A view of the default schema with the query, added and prepared.
  TKVNView* AddView(const std::string& name, const std::string& text) {
    return test::AddView(catalog, name, text);
  }

  TKVNBaseTable* contents = nullptr;
  TKVNBaseTable* documents = nullptr;
};

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_CATALOG_QUERY_TEST_SUPPORT_H
