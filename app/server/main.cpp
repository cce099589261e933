// pagewell-server: the engine as a database server on the configuration folder given on the
// command line. It writes its log events into that folder's log, says on standard output where
// it listens, and stops on SIGTERM or SIGINT, ending every connection and closing its sessions.
//
//   pagewell-server FOLDER [--address ADDRESS] [--port PORT] [--authorize PATTERN]...
//                          [--encrypted-only]
//
// The encryption password comes from PAGEWELL_ENCRYPTION_PASSWORD, never from the command
// line, where any user of the machine could read it.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "dbengine/clientserver/client_server.h"
#include "dbengine/clientserver/server_engine_manager.h"
#include "dbengine/session/engine_component.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pagewell-server FOLDER [--address ADDRESS] [--port PORT] "
               "[--authorize PATTERN]... [--encrypted-only]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The signals are taken by sigwait below; blocked here, before any thread exists, every
  // thread inherits the mask and none of them is interrupted by them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::string folder;
  std::string address;
  long port = 12010;
  std::vector<std::string> authorized;
  bool encrypted_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (argument == "--address" && has_value) {
      address = argv[++i];
    } else if (argument == "--port" && has_value) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return Usage();
    } else if (argument == "--authorize" && has_value) {
      authorized.emplace_back(argv[++i]);
    } else if (argument == "--encrypted-only") {
      encrypted_only = true;
    } else if (folder.empty() && !argument.empty() && argument[0] != '-') {
      folder = argument;
    } else {
      return Usage();
    }
  }
  if (folder.empty()) return Usage();

  kvn::InstallClientServer();
  kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
  try {
    engine.SetEngineType(kvn::TKVNEngineType::etServer);
    engine.SetConfigPath(folder);
    engine.SetServerAddress(address);
    engine.SetServerPort(static_cast<std::int32_t>(port));
    if (!authorized.empty()) engine.SetServerAuthorizedAddresses(authorized);
    engine.SetServerEncryptedOnly(encrypted_only);
    if (const char* password = std::getenv("PAGEWELL_ENCRYPTION_PASSWORD"))
      engine.SetEncryptionPassword(password);
    engine.SetActive(true);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pagewell-server: %s\n", error.what());
    return 1;
  }
  auto* server = dynamic_cast<kvn::TKVNServerEngineManager*>(engine.EngineManager());
  std::printf("pagewell-server: listening on %s port %u\n",
              address.empty() ? "127.0.0.1" : address.c_str(),
              server != nullptr ? static_cast<unsigned>(server->ListeningPort()) : 0u);
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  try {
    engine.SetActive(false);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pagewell-server: %s\n", error.what());
    return 1;
  }
  std::printf("pagewell-server: stopped\n");
  return 0;
}
