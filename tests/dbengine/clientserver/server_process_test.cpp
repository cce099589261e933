// The server against clients in other processes: a client killed in the middle of a request,
// a hundred connections opened and dropped at once, and the pagewell-server program itself,
// stopped by its signals. Afterwards no connection, busy thread or session is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "tests/dbengine/clientserver/server_fixtures.h"

namespace kvn {
namespace {

using testing::MessageBytes;
using testing::RawClient;
using testing::ServerTest;
using testing::WaitUntil;

constexpr const char* kChildVariable = "KVN_SERVER_TEST_CHILD";

// Starts this test program again with only the given test and environment; the child's
// stdout goes to out_fd when it is not -1.
pid_t StartChild(const std::string& test, std::vector<std::string> environment,
                 int keep_fd = -1) {
  const std::string program = "/proc/self/exe";
  const std::string filter = "--gtest_filter=" + test;
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  char* const arguments[] = {const_cast<char*>(program.c_str()),
                             const_cast<char*>(filter.c_str()), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    if (keep_fd != -1) ::fcntl(keep_fd, F_SETFD, 0);
    ::execve(program.c_str(), arguments, env.data());
    ::_exit(127);
  }
  return child;
}

// Waits up to 20 s for a byte on the descriptor.
bool ReadByte(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  char byte = 0;
  return ::poll(&wanted, 1, 20000) == 1 && ::read(fd, &byte, 1) == 1;
}

int ChildPort() { return std::atoi(std::getenv("KVN_SERVER_TEST_PORT")); }

// Child: logs in, sends half of a request, tells the parent, and waits to be killed.
TEST(ServerChild, HalfARequest) {
  const char* mode = std::getenv(kChildVariable);
  if (mode == nullptr) GTEST_SKIP() << "started by ServerProcessTest";
  RawClient client(static_cast<std::uint16_t>(ChildPort()));
  ASSERT_EQ(0, client.Connect({}));
  ASSERT_EQ(0, client.Request(kLoginCode, {"Administrator", std::getenv("KVN_SERVER_TEST_LOGIN")}));
  client.Comms().BeginMessage(kServerNameCode);
  client.Comms().GetCurrentStream().WriteString(std::string(200000, 'x'), 0, false);
  client.Comms().EncodeMessage();
  const std::string bytes = MessageBytes(client.Comms());
  ASSERT_EQ(static_cast<ssize_t>(bytes.size() / 2),
            ::send(client.Comms().Socket()->Handle(), bytes.data(), bytes.size() / 2, 0));
  const int ready = std::atoi(std::getenv("KVN_SERVER_TEST_READY"));
  ASSERT_EQ(1, ::write(ready, "r", 1));
  ::pause();
}

// Child: a hundred connections, every tenth in the middle of a connect, all dropped when the
// process ends.
TEST(ServerChild, AHundredConnections) {
  const char* mode = std::getenv(kChildVariable);
  if (mode == nullptr) GTEST_SKIP() << "started by ServerProcessTest";
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 100; ++i) {
    clients.push_back(std::make_unique<RawClient>(static_cast<std::uint16_t>(ChildPort())));
    if (i % 10 == 0) {
      RawClient::Identity who;
      who.ClientThreadID = i;
      clients.back()->BeginHandshake(kConnectCode, who);
      clients.back()->Comms().EncodeMessage();
      clients.back()->Comms().SendMessage();
    }
  }
  ::_exit(0);
}

class ServerProcessTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    server_->ServerDeadSessionInterval = 1;
    server_->ServerDeadSessionExpiration = 1;
    StartServer();
  }
  std::vector<std::string> ChildEnvironment() {
    return {std::string(kChildVariable) + "=1",
            "KVN_SERVER_TEST_PORT=" + std::to_string(server_->ListeningPort()),
            "KVN_SERVER_TEST_LOGIN=" + AdministratorPassword()};
  }
  // Nothing of the dropped clients is left, and the server still serves a new one.
  void ExpectNothingLeft() {
    TKVNServerSocketWrapper& socket = server_->Socket().Wrapper();
    EXPECT_TRUE(WaitUntil([&] { return socket.ConnectionCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return socket.IdleThreadCount() == socket.ThreadCount(); }));
    EXPECT_LE(socket.ThreadCount(), server_->ServerThreadCacheSize);
    EXPECT_TRUE(NoSessionsLeft());
    auto client = OpenClient();
    client->Login("Administrator", AdministratorPassword());
    EXPECT_EQ("KVNSrvr", AskServerName(*client));
    client->Logout();
    EXPECT_TRUE(NoSessionsLeft());
  }
};

TEST_F(ServerProcessTest, AClientKilledInTheMiddleOfARequestLeavesNothingBehind) {
  int ready[2];
  ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
  std::vector<std::string> environment = ChildEnvironment();
  environment.push_back("KVN_SERVER_TEST_READY=" + std::to_string(ready[1]));
  const pid_t child = StartChild("ServerChild.HalfARequest", environment, ready[1]);
  ASSERT_NE(-1, child);
  ::close(ready[1]);
  const bool child_ready = ReadByte(ready[0]);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(child_ready);
  EXPECT_TRUE(WIFSIGNALED(status));
  ExpectNothingLeft();
}

TEST_F(ServerProcessTest, AHundredConnectionsOpenedAndDroppedAtOnceLeaveNothingBehind) {
  const pid_t child = StartChild("ServerChild.AHundredConnections", ChildEnvironment());
  ASSERT_NE(-1, child);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ExpectNothingLeft();
}

#ifdef PAGEWELL_SERVER_PROGRAM
// The program on a fresh folder: it says where it listens, serves a remote session, and a
// stop signal ends it cleanly with its start and stop in the folder's log.
TEST(ServerProgramTest, ServesASessionAndStopsOnItsSignals) {
  for (int stop : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stop == SIGTERM ? "SIGTERM" : "SIGINT");
    testing::TempFolder folder;
    int output[2];
    ASSERT_EQ(0, ::pipe2(output, O_CLOEXEC));
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
      ::dup2(output[1], 1);
      char* const arguments[] = {const_cast<char*>(PAGEWELL_SERVER_PROGRAM),
                                 const_cast<char*>(folder.Path().c_str()),
                                 const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
      char* const environment[] = {nullptr};
      ::execve(PAGEWELL_SERVER_PROGRAM, arguments, environment);
      ::_exit(127);
    }
    ::close(output[1]);
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd wanted{output[0], POLLIN, 0};
      char buffer[256];
      if (::poll(&wanted, 1, 20000) != 1) break;
      const ssize_t n = ::read(output[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string prefix = "pagewell-server: listening on 127.0.0.1 port ";
    ASSERT_EQ(0u, line.find(prefix)) << line;
    const int port = std::atoi(line.c_str() + prefix.size());
    ASSERT_GT(port, 0);

    TKVNEngineManager client_engine;
    TKVNRemoteSessionManager client(&client_engine);
    client.Port = port;
    client.SetPing(false);
    client.OpenSession("testhost:1", "Program", "");
    client.Login("Administrator", client_engine.Settings().AdministratorPassword());
    EXPECT_TRUE(client.IsLoggedIn());

    // Stopped with the session still logged in: the server closes it.
    ::kill(child, stop);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ::close(output[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    bool log_written = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      if (entry.path().extension() == ".KVNLog" && entry.file_size() > 0) log_written = true;
    EXPECT_TRUE(log_written);
  }
}
#endif

}  // namespace
}  // namespace kvn
