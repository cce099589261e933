// Fixtures for the local session tests: an engine with a configuration folder of its own, a
// session opened on it, users and databases written into the configuration, the events of
// the configuration's log, and the status messages a session sent.
#ifndef TESTS_DBENGINE_SESSION_SESSION_TEST_SUPPORT_H
#define TESTS_DBENGINE_SESSION_SESSION_TEST_SUPPORT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "platform/data/data_error.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn::testing {

inline constexpr const char* kAdminPassword = "QXWvorlemp";

// What a call raised: "EKVNError <number>" for an engine failure, the message of any other
// database error, "no refusal" when it ran through.
inline std::string RefusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EKVNError& error) {
    return "EKVNError " + std::to_string(error.ErrorCode());
  } catch (const pw::EDatabaseError& error) {
    return error.Message();
  }
  return "no refusal";
}

// The error code and message of what the action raised; "none" when it raised nothing.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKVNException& e) {
    return std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
  }
  return "none";
}

// An engine whose configuration path is a fresh temporary folder.
class SessionEngine {
 public:
  SessionEngine() { engine.Settings().SetConfigPath(folder.Path()); }
  // A session of this engine, opened with a client identity and a name.
  std::unique_ptr<TKVNLocalSessionManager> Open(const std::string& name = "Main") {
    auto session = std::make_unique<TKVNLocalSessionManager>(&engine, false);
    session->OpenSession("HOST:100", name, name + " session");
    return session;
  }

  TempFolder folder;
  TKVNEngineManager engine;
};

// Writes a new user holding the Public role (and, when asked, the Administrators role) into
// the configuration file.
inline TKVNUser* AddUser(TKVNLocalSessionManager& session, const std::string& name,
                         const std::string& password, bool administrator = false) {
  TKVNConfig* config = session.Config();
  session.ConfigManager()->BeginUpdate();
  auto* user = static_cast<TKVNUser*>(config->Users()->NewObject());
  user->SetName(name);
  user->SetPassword(password);
  user->SetLockNumber(config->FirstFreeUserNumber());
  config->Users()->Add(user);
  user->GrantRole(config->SystemUser(), config->PublicRole());
  if (administrator) user->GrantRole(config->SystemUser(), config->AdministratorsRole());
  session.ConfigManager()->EndUpdate();
  return user;
}

// Writes a new database owned by the user into the configuration file, with the privileges
// CREATE DATABASE gives.
inline TKVNDatabaseContainer* AddDatabase(TKVNLocalSessionManager& session,
                                          const std::string& name, TKVNUser* owner) {
  TKVNConfig* config = session.Config();
  session.ConfigManager()->BeginUpdate();
  auto* database =
      static_cast<TKVNDatabaseContainer*>(config->Databases()->NewObjectFor(owner));
  database->SetName(name);
  config->Databases()->Add(database);
  database->GrantSystemPrivileges();
  session.ConfigManager()->EndUpdate();
  return database;
}

// Runs the statement in the session's Configuration database, closed again afterwards.
inline void RunInConfiguration(TKVNLocalSessionManager& session, const std::string& sql) {
  auto* database = static_cast<TKVNLocalDatabaseManager*>(session.OpenDatabase("Configuration"));
  struct CloseAfter {
    TKVNLocalDatabaseManager* database;
    ~CloseAfter() { database->Close(false); }
  } close_after{database};
  database->ExecuteStatement(sql);
}

// Writes the database Manual, owned by the session's user, into the configuration file with
// its files in the subfolder "manual".
inline TKVNDatabaseContainer* AddManualDatabase(TKVNLocalSessionManager& session) {
  TKVNDatabaseContainer* manual = AddDatabase(session, "Manual", session.CurrentUser());
  session.ConfigManager()->BeginUpdate();
  manual->SetPath("manual");
  session.ConfigManager()->EndUpdate();
  return manual;
}

// Every event of the session's log, oldest first.
inline std::vector<TKVNLogEvent> LogEvents(TKVNLocalSessionManager& session) {
  std::vector<TKVNLogEvent> events;
  TKVNLogManager& log = *session.LogManager();
  log.BeginRead();
  TKVNLogEvent event;
  for (bool more = log.FirstEvent(event); more; more = log.NextEvent(event))
    events.push_back(event);
  log.EndRead();
  return events;
}

// "<category> <operation> <error code> <text>" of every event.
inline std::vector<std::string> EventLines(TKVNLocalSessionManager& session) {
  std::vector<std::string> lines;
  for (const TKVNLogEvent& e : LogEvents(session))
    lines.push_back(std::to_string(e.Category) + " " + std::to_string(e.Function) + " " +
                    std::to_string(e.ErrorCode) + " " + e.Description);
  return lines;
}

// Keeps the status messages a session sends to its owner.
inline std::vector<std::string>& RecordStatus(TKVNLocalSessionManager& session,
                                              std::vector<std::string>& messages) {
  session.Events.OnStatusMessage = [&messages](const std::string& text) {
    messages.push_back(text);
  };
  return messages;
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_SESSION_SESSION_TEST_SUPPORT_H
