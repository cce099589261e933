// What fills the information tables of a session's Configuration database: the manager of such
// a table fills it when it is opened unfilled, stale, or by another user than the one its rows
// were chosen for; the fill runs as the System user and lists what the viewing user may see.
// Passwords, signatures and encryption passwords always read as NULL; module libraries are
// never loaded to fill a table.
#ifndef DBENGINE_SESSION_CONFIG_INFORMATION_FILLERS_H
#define DBENGINE_SESSION_CONFIG_INFORMATION_FILLERS_H

#include <memory>

namespace kvn {

class TKVNBaseTable;
class TKVNObjectManagerHost;
class TKVNSchemaObjectManager;
class TKVNSchemaObjectManagers;
class TKVNTableManager;
class TKVNLocalSessionManager;
struct TKVNTableStorage;

// The manager of a Configuration information table of the host's session; none when the table
// is not one of them.
std::unique_ptr<TKVNSchemaObjectManager> CreateConfigInformationTableManager(
    TKVNObjectManagerHost* host, TKVNBaseTable* table, const TKVNTableStorage* storage,
    TKVNSchemaObjectManagers* managers);

// Empties the table and fills it from the session's configuration, log and stores.
void FillConfigInformationTable(TKVNLocalSessionManager& session, TKVNTableManager& table);

}  // namespace kvn

#endif  // DBENGINE_SESSION_CONFIG_INFORMATION_FILLERS_H
