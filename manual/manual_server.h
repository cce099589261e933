// The manual kept on a database server instead of in a folder: the setting that names the
// server, and what the program does once the connection to it is lost.
#ifndef MANUAL_MANUAL_SERVER_H
#define MANUAL_MANUAL_SERVER_H

#include <cstdint>
#include <optional>
#include <string>

namespace kvn {
class TKVNSession;
}

namespace wuz {

// A server as the user names it: "ADDRESS" or "ADDRESS:PORT", where ADDRESS is an IPv4
// address or a host name and PORT 1 to 65535 (12010 when left out).
struct ManualServer {
  std::string address;  // the IPv4 address given, else empty
  std::string host;     // the host name given, else empty
  std::int32_t port = 12010;
};

// The setting's server; nullopt when the text names none in the form above.
std::optional<ManualServer> ParseManualServer(const std::string& text);

// Points a session that is not connected at the server.
void UseManualServer(kvn::TKVNSession& session, const ManualServer& server);

// Whether an engine error number says that the server could not be reached or the
// connection to it was lost.
bool IsConnectionLostError(std::int32_t error_code);

// After a lost connection every remote session of the program is disconnected, which closes its
// databases and datasets: the server may have been restarted and have forgotten the session,
// so the next action connects and logs in afresh. Failures of the disconnect are swallowed, as
// the connection is gone already.
void ForgetLostConnections();

}  // namespace wuz

#endif  // MANUAL_MANUAL_SERVER_H
