// Puts the client/server layer behind the engine and session components: the server engine
// type then starts a server engine manager, and a remote session connects to a server. Each
// program that wants either calls this once at start-up, before it starts the engine.
#ifndef DBENGINE_CLIENTSERVER_CLIENT_SERVER_H
#define DBENGINE_CLIENTSERVER_CLIENT_SERVER_H

namespace kvn {

void InstallClientServer();

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_CLIENT_SERVER_H
