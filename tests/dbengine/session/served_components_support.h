// The dataset components over the manual's database made with SQL statements only, so that
// the same tests run on both sides: the session "wuz" logged in as the administrator, the
// database Manual made through the configuration database, and the viewer's database
// component (DatabaseName "wuz", Database "Manual") on it.
//
// Built with PAGEWELL_DATASETS_ON_SERVER, the session "wuz" is a remote one: one server on
// loopback serves every test of a suite, each test making its own database Manual on it and
// dropping it at its end.
#ifndef TESTS_DBENGINE_SESSION_SERVED_COMPONENTS_SUPPORT_H
#define TESTS_DBENGINE_SESSION_SERVED_COMPONENTS_SUPPORT_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/session_component.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

#ifdef PAGEWELL_DATASETS_ON_SERVER
#include "dbengine/clientserver/client_server.h"
#include "dbengine/clientserver/server_engine_manager.h"
#endif

namespace kvn::testing {

// Contents (the entry tree) and Documents (the versions of each entry's page) as the manual
// makes them, with a primary key, a unique key, a normal and a text index between them;
// Documents, made without a primary key, gets the engine's own on its row numbers.
inline const std::vector<std::string>& ManualTableStatements() {
  static const std::vector<std::string> statements = {
      "CREATE TABLE Contents (_ID INTEGER, _Book VARCHAR(40) COLLATE ANSI_CI, "
      "_Chapter VARCHAR(40) COLLATE ANSI_CI, _Page VARCHAR(40) COLLATE ANSI_CI, "
      "_Title VARCHAR(100) COLLATE ANSI_CI, _Link INTEGER, _Sort INTEGER, _Developer BOOLEAN, "
      "CONSTRAINT __PrimaryKey PRIMARY KEY (_ID), "
      "CONSTRAINT Codes UNIQUE (_Book, _Chapter, _Page))",
      "CREATE INDEX Parent ON Contents (_Link, _Sort)",
      "CREATE TABLE Documents (_fkContents INTEGER, _fkUser VARCHAR(40) COLLATE ANSI_CI, "
      "_Changed TIMESTAMP, _Document CLOB, CONSTRAINT Version UNIQUE (_fkContents, _fkUser))",
      "CREATE TEXT INDEX Words ON Documents (_Document)"};
  return statements;
}

class ServedComponents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef PAGEWELL_DATASETS_ON_SERVER
    ResetEngine();
    InstallClientServer();
    server_folder_ = new TempFolder;
    server_ = new TKVNServerEngineManager;
    server_->Settings().SetConfigPath(server_folder_->Path());
    server_->ServerPort = 0;
    server_->Open();
#endif
  }
  static void TearDownTestSuite() {
#ifdef PAGEWELL_DATASETS_ON_SERVER
    server_->Close();
    delete server_;
    server_ = nullptr;
    delete server_folder_;
    server_folder_ = nullptr;
    ResetEngine();
    TKVNSession::RemoteSessionFactory = nullptr;
    TKVNSession::LocalSessionFactory = nullptr;
    TKVNEngineInstance::ServerEngineHooks = {};
#endif
  }

  void SetUp() override {
    session = std::make_unique<TKVNSession>(nullptr);
    session->SetSessionName("wuz");
    session->SetLoginUser("Administrator");
#ifdef PAGEWELL_DATASETS_ON_SERVER
    session->SetSessionType(TKVNSessionType::stRemote);
    session->SetRemotePort(server_->ListeningPort());
    session->SetRemotePing(false);
    session->SetLoginPassword(server_->Settings().AdministratorPassword());
    // Every test its own files: a dropped database's folder may still be in use for a moment.
    static int made = 0;
    const std::string path = "manual" + std::to_string(++made);
#else
    ResetEngine();
    TKVNEngine::Instance().SetConfigPath(folder.Path());
    session->SetLoginPassword(TKVNEngine::Instance().AdministratorPassword());
    const std::string path = "manual";
#endif
    session->SetConnected(true);
    RunOn("Configuration", {"CREATE DATABASE Manual PATH '" + path + "'"});
    viewer = std::make_unique<TKVNDatabase>(nullptr);
    viewer->SetSessionName("wuz");
    viewer->SetDatabaseName("wuz");
    viewer->SetDatabase("Manual");
    viewer->Open();
  }
  void TearDown() override {
    viewer.reset();
#ifdef PAGEWELL_DATASETS_ON_SERVER
    RunOn("Configuration", {"DROP DATABASE Manual"});
#endif
    session.reset();
#ifndef PAGEWELL_DATASETS_ON_SERVER
    ResetEngine();
#endif
  }
  static void ResetEngine() {
    TKVNEngine::Instance().SetActive(false);
    TKVNEngine::Instance().SetDefaults();
  }

  // The statements, one after the other, on a database of the session of its own.
  void RunOn(const std::string& name, std::initializer_list<std::string> statements) {
    TKVNDatabase database(nullptr);
    database.SetSessionName("wuz");
    database.SetDatabaseName("run on " + name);
    database.SetDatabase(name);
    database.Open();
    for (const std::string& text : statements) database.Execute(text);
  }
  void Run(const std::string& text) { viewer->Execute(text); }

  // The manual's tables, and the rows given as the VALUES of an insert into Contents.
  void WriteManualTables(std::initializer_list<const char*> contents_rows) {
    for (const std::string& text : ManualTableStatements()) Run(text);
    for (const char* row : contents_rows)
      Run(std::string("INSERT INTO Contents (_ID, _Book, _Chapter, _Page, _Title, _Link, "
                      "_Sort, _Developer) VALUES ") +
          row);
  }

  // The rows of a SELECT run straight on the engine's database, as the query tests show them.
  std::vector<std::string> Select(const std::string& text) {
    viewer->Open();
    std::unique_ptr<TKVNStatementManager> statement(viewer->Handle()->PrepareStatement(text));
    std::unique_ptr<TKVNCursor> cursor(statement->Execute());
    return cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
  }

  TKVNSessionManager& SessionManager() { return *session->GetSessionManager(); }

  TempFolder folder;
  std::unique_ptr<TKVNSession> session;
  std::unique_ptr<TKVNDatabase> viewer;

#ifdef PAGEWELL_DATASETS_ON_SERVER
  static inline TempFolder* server_folder_ = nullptr;
  static inline TKVNServerEngineManager* server_ = nullptr;
#endif
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_SESSION_SERVED_COMPONENTS_SUPPORT_H
