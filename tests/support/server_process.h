// The pagewell-server program as a child process on loopback, for the tests and benchmarks that
// need a server of their own. The program's path is given by the caller's build.
#ifndef TESTS_SUPPORT_SERVER_PROCESS_H
#define TESTS_SUPPORT_SERVER_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace pw::testing {

class ServerProcess {
 public:
  explicit ServerProcess(std::string program) : program_(std::move(program)) {}
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { Kill(); }

  // Starts the server on the folder and the port (0: any free one); false when it does not
  // say where it listens within 20 s.
  bool Start(const std::string& folder, int port) {
    Kill();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string port_text = std::to_string(port);
    const char* argv[] = {program_.c_str(), folder.c_str(), "--port", port_text.c_str(), nullptr};
    char* const envp[] = {nullptr};
    if (posix_spawn(&pid_, program_.c_str(), &actions, nullptr, const_cast<char**>(argv), envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // "pagewell-server: listening on 127.0.0.1 port N"
    std::string line;
    pollfd wanted{out[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&wanted, 1, 20000) == 1 &&
           read(out[0], &c, 1) == 1)
      line += c;
    close(out[0]);
    const std::size_t at = line.rfind("port ");
    port_ = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 5);
    return port_ > 0;
  }
  // Kills the server with SIGKILL: it closes nothing and writes nothing more.
  void Kill() { End(SIGKILL); }
  // Stops the server with SIGTERM: it ends its connections and closes its sessions first.
  void Stop() { End(SIGTERM); }
  int Port() const { return port_; }
  // Resident memory of the server in KB; 0 when it does not run.
  long ResidentKB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
  }

 private:
  void End(int signal_number) {
    if (pid_ <= 0) return;
    kill(pid_, signal_number);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string program_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace pw::testing

#endif  // TESTS_SUPPORT_SERVER_PROCESS_H
