/*
 * Connects the engine and session components to the client/server classes through factories and
 * hooks, so that those components need not name the classes themselves. InstallClientServer fills
 * the static hooks; later a session calls a factory to get its manager, and an engine instance
 * creates a server manager and has it configured. Settings are copied from the component into the
 * manager at that moment. Events travel the other way, through callbacks that hold a plain pointer
 * to the component, which must therefore outlive the manager.
 */
#include "dbengine/clientserver/client_server.h"

#include "dbengine/clientserver/mixed_managers.h"
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/clientserver/server_engine_manager.h"
#include "dbengine/clientserver/server_sessions.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/session_component.h"

namespace kvn {

namespace {

std::unique_ptr<TKVNSessionManager> MakeRemoteSession(TKVNSession& session,
                                                      TKVNEngineManager* engine) {
  // The settings are read once, when the manager is made. A later change to the session's
  // properties does not reach this manager by itself.
  auto manager = std::make_unique<TKVNRemoteSessionManager>(engine);
  manager->Host = session.RemoteHost();
  manager->Address = session.RemoteAddress();
  manager->Port = session.RemotePort();
  manager->Service = session.RemoteService();
  manager->Encrypted = session.RemoteEncryption();
  manager->SetCompression(session.RemoteCompression());
  manager->SetTimeout(session.RemoteTimeout());
  manager->SetPing(session.RemotePing());
  manager->SetPingInterval(session.RemotePingInterval());
  manager->Trace = session.RemoteTrace();
  manager->Settings().SetSignature(session.RemoteSignature());
  manager->Settings().SetEncryptionPassword(session.RemoteEncryptionPassword());
  TKVNSession* owner = &session;
  // The flags are passed on by reference, so what the session's handler decides goes straight back
  // to the manager that is waiting for the answer. The reconnect callback works the same way.
  manager->OnRemoteTimeout = [owner](bool& stay) { owner->DoRemoteTimeout(stay); };
  manager->OnRemoteReconnect = [owner](bool& handled, bool& go_on, bool& stop_asking) {
    owner->DoRemoteReconnect(handled, go_on, stop_asking);
  };
  manager->OnRemoteSendProgress = [owner](std::int32_t bytes, std::int32_t percent) {
    owner->DoRemoteSendProgress(bytes, percent);
  };
  manager->OnRemoteReceiveProgress = [owner](std::int32_t bytes, std::int32_t percent) {
    owner->DoRemoteReceiveProgress(bytes, percent);
  };
  // The manager's trace is turned into the session's own record type, so handlers need not know
  // the client/server one. The timestamp is the moment of this callback, not the start of the
  // request; Duration carries the elapsed time.
  manager->OnRemoteTrace = [owner](const TKVNRemoteSessionTrace& trace) {
    TKVNRemoteTrace record;
    record.Timestamp = pw::Now();
    record.Duration = trace.Elapsed;
    record.Compression = trace.Compression;
    record.RequestCode = trace.RequestCode;
    record.RequestName = trace.GetRequestName();
    record.ReplyCode = trace.ReplyCode;
    record.MessageSize = trace.MessageSize;
    record.Text = trace.Text;
    owner->DoRemoteTrace(record);
  };
  return manager;
}

// Builds a record of the session's state at the time of the event. The handler gets values rather
// than the live manager, and a later change to the session does not show in them.
TKVNServerSession DescribeSession(TKVNServerSessionManager& session) {
  TKVNServerSession record;
  record.SessionID = session.SessionID();
  record.SessionName = session.SessionName;
  record.SessionDescription = session.SessionDescription;
  record.Created = session.Created();
  record.LastConnected = session.ConnectionChanged();
  record.Connected = session.Connected();
  record.Encrypted = session.Encrypted();
  record.RemoteAddress = session.RemoteAddress();
  record.UserName = session.GetUserName();
  record.ClientIdentity = session.ClientIdentity;
  return record;
}

void ConfigureServer(TKVNEngineManager& manager, TKVNEngineInstance& instance) {
  // The hook receives the general engine type. A manager that is not a server has none of these
  // settings and is left as it is.
  auto* server = dynamic_cast<TKVNServerEngineManager*>(&manager);
  if (server == nullptr) return;
  server->ServerName = instance.ServerName();
  server->ServerDescription = instance.ServerDescription();
  server->ServerAddress = instance.ServerAddress();
  server->ServerPort = instance.ServerPort();
  server->ServerThreadCacheSize = instance.ServerThreadCacheSize();
  server->ServerSessionTimeout = instance.ServerSessionTimeout();
  server->ServerDeadSessionInterval = instance.ServerDeadSessionInterval();
  server->ServerDeadSessionExpiration = instance.ServerDeadSessionExpiration();
  server->ServerMaxDeadSessions = instance.ServerMaxDeadSessions();
  server->ServerAuthorizedAddresses = instance.ServerAuthorizedAddresses();
  server->ServerBlockedAddresses = instance.ServerBlockedAddresses();
  server->ServerEncryptedOnly = instance.ServerEncryptedOnly();
  server->ServerRunJobs = instance.ServerRunJobs();
  server->ServerJobCategory = instance.ServerJobCategory();
  TKVNEngineInstance* owner = &instance;
  server->OnServerSessionEvent = [owner](TKVNServerSessionEventType event_type,
                                         TKVNServerSessionManager* session) {
    // The session's UserObject is handed over beside the record, as the record has no field for
    // it.
    owner->DoServerSessionEvent(event_type, DescribeSession(*session), session->UserObject);
  };
}

}  // namespace

// The hooks are static, so one call serves all sessions and engine instances of the program. A
// manager made before the call does not change.
void InstallClientServer() {
  TKVNSession::RemoteSessionFactory = MakeRemoteSession;
  TKVNSession::LocalSessionFactory = [](TKVNSession&, TKVNEngineManager* engine) {
    return std::make_unique<TKVNMixedSessionManager>(engine, true);
  };
  TKVNEngineInstance::ServerEngineHooks.Create = [] {
    return std::make_unique<TKVNServerEngineManager>();
  };
  TKVNEngineInstance::ServerEngineHooks.Configure = ConfigureServer;
}

}  // namespace kvn
