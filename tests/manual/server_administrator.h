// Statements run on a pagewell-server as its administrator, as whoever looks after the server
// runs them: stores, backups and restores of the databases it serves.
#ifndef TESTS_MANUAL_SERVER_ADMINISTRATOR_H
#define TESTS_MANUAL_SERVER_ADMINISTRATOR_H

#include <string>
#include <vector>

#include "dbengine/foundation/engine_defaults.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/session_component.h"
#include "manual/manual_schema.h"
#include "manual/manual_server.h"
#include "manual/sample_manual.h"
#include "platform/ui/component.h"

namespace wuz::testing {

// Runs statements in the Configuration database of the server on loopback at that port, as its
// administrator, through a session of their own.
inline void RunAsServerAdministrator(int port, const std::vector<std::string>& statements) {
  pw::TComponent owner(nullptr);
  auto* session = new kvn::TKVNSession(&owner);
  session->SetSessionName("ServerAdministrator");
  session->SetLoginUser("Administrator");
  session->SetLoginPassword(kvn::DefaultAdministratorPassword());
  UseManualServer(*session, *ParseManualServer("127.0.0.1:" + std::to_string(port)));
  auto* configuration = new kvn::TKVNDatabase(&owner);
  configuration->SetSessionName("ServerAdministrator");
  configuration->SetDatabaseName("ServerConfiguration");
  configuration->SetDatabase("Configuration");
  for (const std::string& statement : statements) configuration->Execute(statement);
  configuration->Close();
  session->Disconnect();
}

// A backup of a database of the server taken into, or restored from, a folder of the server's
// machine, under the backup's name.
inline void BackUpOnServer(int port, const std::string& folder, const std::string& database,
                           const std::string& backup) {
  RunAsServerAdministrator(port, {"CREATE STORE Backups AS LOCAL PATH " + SqlQuoted(folder),
                                  "BACKUP DATABASE " + database + " AS " + backup + " TO STORE Backups"});
}
inline void RestoreOnServer(int port, const std::string& folder, const std::string& database,
                            const std::string& backup) {
  RunAsServerAdministrator(port, {"CREATE STORE Backups AS LOCAL PATH " + SqlQuoted(folder),
                                  "RESTORE DATABASE " + database + " FROM " + backup + " IN STORE Backups"});
}

// A manual holding its tables and nothing in them, in a new folder for a server to start on and
// a backup to be restored into.
inline void BuildEmptyManual(const std::string& folder) {
  std::string schema;
  for (const std::string& statement : SchemaStatements()) schema += statement + ";\n";
  BuildManual(folder, schema);
}

}  // namespace wuz::testing

#endif  // TESTS_MANUAL_SERVER_ADMINISTRATOR_H
