// A fixture for the dataset components over a real database on disk: the session "wuz" logged
// in as the administrator over a configuration folder of its own, whose database Manual holds
// the manual's Contents and Documents tables (three entries of Contents), and the viewer's
// database component (DatabaseName "wuz", Database "Manual").
#ifndef TESTS_DBENGINE_SESSION_COMPONENT_TEST_SUPPORT_H
#define TESTS_DBENGINE_SESSION_COMPONENT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/session/session_component.h"
#include "platform/data/data_error.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {

// The session "wuz" logged in as the administrator on the engine's configuration path, with
// the database Manual written into the configuration (files in the subfolder "manual").
inline std::unique_ptr<TKVNSession> OpenManualSession() {
  auto session = std::make_unique<TKVNSession>(nullptr);
  session->SetSessionName("wuz");
  session->SetLoginUser("Administrator");
  session->SetLoginPassword(TKVNEngine::Instance().AdministratorPassword());
  AddManualDatabase(dynamic_cast<TKVNLocalSessionManager&>(*session->GetSessionManager()));
  return session;
}

// Writes the manual's tables into the catalog of the open database with every privilege for
// the creator, and three entries of Contents.
inline void WriteManualTables(TKVNDatabase& database, TKVNUser* creator) {
  auto& manager = dynamic_cast<TKVNLocalDatabaseManager&>(*database.Handle());
  manager.CatalogManager()->BeginUpdate();
  test::BuildManualCatalog(*manager.Catalog());
  for (const char* name : {"Contents", "Documents"})
    manager.Catalog()
        ->FindBaseTable(nullptr, name, false, true, nullptr)
        ->GrantAllPrivileges(creator, creator);
  manager.CatalogManager()->EndUpdate();
  for (const char* row : {"(1, 'Help', 'Main', '', 'Start', 0, 1, TRUE)",
                          "(2, 'Help', 'Main', 'Grid', 'The grid', 1, 1, FALSE)",
                          "(3, 'Help', 'Main', 'Chart', 'The chart', 1, 2, FALSE)"})
    database.Execute(std::string("INSERT INTO Contents (_ID, _Book, _Chapter, _Page, _Title, "
                                 "_Link, _Sort, _Developer) VALUES ") +
                     row);
}

class ManualComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    TKVNEngine::Instance().SetConfigPath(folder.Path());
    session = OpenManualSession();
    viewer = std::make_unique<TKVNDatabase>(nullptr);
    viewer->SetSessionName("wuz");
    viewer->SetDatabaseName("wuz");
    viewer->SetDatabase("Manual");
    BuildTables();
  }
  void TearDown() override {
    viewer.reset();
    session.reset();
    Reset();
  }
  static void Reset() {
    TKVNEngine::Instance().SetActive(false);
    TKVNEngine::Instance().SetDefaults();
  }

  TKVNLocalSessionManager& Local() {
    return dynamic_cast<TKVNLocalSessionManager&>(*session->GetSessionManager());
  }

  // The manual's tables with every privilege for the creator, and three entries of Contents.
  void BuildTables() {
    viewer->Open();
    WriteManualTables(*viewer, Local().CurrentUser());
  }

  // The rows of a SELECT run straight on the engine database, as the query tests show them.
  std::vector<std::string> Select(const std::string& text) {
    viewer->Open();
    std::unique_ptr<TKVNStatementManager> statement(viewer->Handle()->PrepareStatement(text));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
  }

  TempFolder folder;
  std::unique_ptr<TKVNSession> session;
  std::unique_ptr<TKVNDatabase> viewer;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_SESSION_COMPONENT_TEST_SUPPORT_H
