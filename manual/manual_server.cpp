// The manual's server setting and the program's way back after a lost connection.
#include "manual/manual_server.h"

#include <exception>

#include "dbengine/clientserver/client_server.h"
#include "dbengine/clientserver/server_thread.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/session_component.h"

namespace wuz {

namespace {

// Empty text is refused because the callers pass accepted text to std::stoi, which throws when it
// finds no digits.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Four numbers 0 to 255 between dots.
bool IsIPv4Address(const std::string& text) {
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.', start);
    // The first three numbers must be followed by a dot and the fourth must not, so 1.2.3 fails at
    // its third number and 1.2.3.4.5 at its fourth.
    if ((part < 3) != (dot != std::string::npos)) return false;
    const std::string number = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // The digit and length tests come first so that std::stoi sees at most three digits and cannot
    // throw.
    if (!AllDigits(number) || number.size() > 3 || std::stoi(number) > 255) return false;
    // After the fourth number dot is npos and this sum wraps to 0, but the loop ends before start
    // is used again.
    start = dot + 1;
  }
  return true;
}

// Letters, digits, hyphens and dots, as host names are written.
bool IsHostName(const std::string& text) {
  if (text.empty() || text.size() > 253 || text.front() == '.' || text.front() == '-') return false;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<ManualServer> ParseManualServer(const std::string& text) {
  ManualServer server;
  std::string name = text;
  if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    const std::string port = text.substr(colon + 1);
    // Five digits at most keep std::stoi within range; the test after it then refuses 0 and
    // anything above 65535. A colon with nothing behind it is refused too.
    if (!AllDigits(port) || port.size() > 5) return std::nullopt;
    server.port = std::stoi(port);
    if (server.port < 1 || server.port > 65535) return std::nullopt;
    name = text.substr(0, colon);
  }
  if (IsIPv4Address(name))
    server.address = name;
  else if (IsHostName(name) && name.find_first_not_of("0123456789.") != std::string::npos)
    server.host = name;
  else
    return std::nullopt;
  return server;
}

void UseManualServer(kvn::TKVNSession& session, const ManualServer& server) {
  kvn::InstallClientServer();
  session.SetSessionType(kvn::TKVNSessionType::stRemote);
  session.SetRemoteHost(server.host);
  session.SetRemoteAddress(server.address.empty() ? std::string("127.0.0.1") : server.address);
  session.SetRemotePort(server.port);
}

bool IsConnectionLostError(std::int32_t error_code) {
  return error_code == kvn::kErrorCannotConnect || error_code == kvn::kErrorConnectionLost ||
         error_code == kvn::kErrorSessionGone;
}

void ForgetLostConnections() {
  kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
  // Counting down keeps the indexes still to be visited valid even if a disconnect takes a session
  // off the list.
  for (std::int32_t i = engine.SessionCount() - 1; i >= 0; --i) {
    kvn::TKVNSession* session = engine.Sessions(i);
    if (session->SessionType() != kvn::TKVNSessionType::stRemote || !session->Connected()) continue;
    // The try stands inside the loop so that one failing disconnect does not keep the remaining
    // sessions connected.
    try {
      session->SetConnected(false);
    } catch (const std::exception&) {
      // The server is gone; the session manager stays until the next try.
    }
  }
}

}  // namespace wuz
