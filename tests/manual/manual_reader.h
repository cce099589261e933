// A session of a test on a manual folder, opened as the viewer opens it, for reading and
// changing the manual's tables with statements of the test's own.
#ifndef TESTS_MANUAL_MANUAL_READER_H
#define TESTS_MANUAL_MANUAL_READER_H

#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/session_component.h"
#include "manual/manual_schema.h"
#include "platform/ui/component.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace wuz::testing {

class ManualReader {
 public:
  // The engine starts afresh; the configuration statements run in the folder's Configuration
  // database before the manual is opened.
  explicit ManualReader(const std::string& manual_folder, const std::vector<std::string>& configuration = {}) {
    kvn::TKVNEngine::Instance().SetActive(false);
    kvn::TKVNEngine::Instance().SetDefaults();
    kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
    session = new kvn::TKVNSession(&owner);
    session->SetSessionName(kSessionName);
    session->SetLoginUser("Administrator");
    session->SetLoginPassword(kvn::TKVNEngine::Instance().AdministratorPassword());
    session->SetLocalConfigPath(manual_folder);
    if (!configuration.empty()) {
      auto* config = new kvn::TKVNDatabase(&owner);
      config->SetSessionName(kSessionName);
      config->SetDatabaseName("Configuration");
      config->SetDatabase("Configuration");
      for (const std::string& statement : configuration) config->Execute(statement);
      config->Close();
    }
    database = new kvn::TKVNDatabase(&owner);
    database->SetSessionName(kSessionName);
    database->SetDatabaseName(kDatabaseName);
    database->SetDatabase(kManualDatabase);
    database->Open();
  }
  ~ManualReader() {
    database->Close();
    session->Disconnect();
  }
  ManualReader(const ManualReader&) = delete;
  ManualReader& operator=(const ManualReader&) = delete;

  // The rows of a SELECT, each as the test support writes them.
  std::vector<std::string> Select(const std::string& text) {
    auto& manager = dynamic_cast<kvn::TKVNLocalDatabaseManager&>(*database->Handle());
    std::unique_ptr<kvn::TKVNStatementManager> statement(manager.PrepareStatement(text));
    std::unique_ptr<kvn::TKVNCursor> cursor(statement->Execute());
    return cursor != nullptr ? kvn::testing::Rows(*cursor) : std::vector<std::string>{};
  }
  void Execute(const std::string& sql) { database->Execute(sql); }

  pw::TComponent owner{nullptr};
  kvn::TKVNSession* session = nullptr;
  kvn::TKVNDatabase* database = nullptr;
};

}  // namespace wuz::testing

#endif  // TESTS_MANUAL_MANUAL_READER_H
