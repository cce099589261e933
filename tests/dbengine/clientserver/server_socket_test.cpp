// The server's accept thread and its cache of connection threads, and message exchanges
// between a client and a server's connection thread, in one process and across two.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/clientserver/comms_manager.h"
#include "dbengine/clientserver/custom_socket.h"
#include "dbengine/clientserver/socket_wrapper.h"
#include "tests/dbengine/clientserver/transport_fixtures.h"
#include "tests/dbengine/engine_error_expectations.h"

namespace kvn {
namespace {

using testing::EngineErrorOf;
using testing::TestComms;
using testing::WaitUntil;

// Counts what the server's threads do; every connection thread of these tests is one of ours.
struct ServerLog {
  std::atomic<int> serving{0};
  std::atomic<int> served{0};
  std::atomic<int> threads_made{0};
  std::atomic<int> threads_ended{0};
  std::atomic<bool> fail_next{false};
  std::mutex lock;
  std::vector<TKVNServerClientThread*> made;  // in the order of the thread list
};

// Serves one connection: holds it until the peer closes. With fail_next set, raises instead.
class HoldingThread : public TKVNServerClientThread {
 public:
  HoldingThread(TKVNServerClientSocketWrapper* connection, ServerLog& log)
      : TKVNServerClientThread(false, connection), log_(log) {}

 protected:
  void ServeClient() override {
    ++log_.serving;
    if (log_.fail_next.exchange(false)) {
      --log_.serving;
      throw std::runtime_error("serving failed");
    }
    TKVNMemoryStream stream;
    while (Connection()->WaitForData(10000) && Connection()->Receive(stream, 16) > 0) {
    }
    // Taken so that what the test read of this thread under the lock comes before its end.
    std::lock_guard<std::mutex> guard(log_.lock);
    --log_.serving;
    ++log_.served;
  }

 private:
  ServerLog& log_;
};

// Answers every message with its payload reversed until the peer closes.
class ReplyThread : public TKVNServerClientThread {
 public:
  ReplyThread(TKVNServerClientSocketWrapper* connection, const TKVNEngineManagerSettings& settings)
      : TKVNServerClientThread(false, connection), settings_(settings) {}

 protected:
  void ServeClient() override {
    TestComms comms(settings_);
    comms.SetAdoptPeerLevel(true);
    comms.Attach(Connection());
    try {
      for (;;) {
        std::string payload = comms.Receive();
        if (payload == "half") {
          // Half a message, then the connection goes.
          comms.BeginMessage(0);
          comms.GetCurrentStream().WriteBuffer(std::string(100, 'h').data(), 100);
          comms.EncodeMessage();
          comms.GetCurrentStream().SetPosition(0);
          Connection()->Send(comms.GetCurrentStream(), 70);
          return;
        }
        comms.Send(0, std::string(payload.rbegin(), payload.rend()));
      }
    } catch (const EKVNException&) {
      // The client went away.
    }
  }

 private:
  const TKVNEngineManagerSettings& settings_;
};

class ServerSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetAddress("127.0.0.1");
    server_.SetOnGetThread([this](TKVNServerSocketWrapper*,
                                  TKVNServerClientSocketWrapper* connection,
                                  TKVNServerClientThread*& thread) {
      ++log_.threads_made;
      // Held from the start, so that a reader of the list sees the thread once it serves.
      std::lock_guard<std::mutex> guard(log_.lock);
      thread = NewThread<HoldingThread>(connection, log_);
      log_.made.push_back(thread);
    });
    server_.Wrapper().OnThreadEnd = [this](TKVNServerClientThread*) { ++log_.threads_ended; };
    server_.Open();
  }

  // count clients, connected together.
  std::vector<std::unique_ptr<TKVNClientSocket>> Connect(int count) {
    std::vector<std::unique_ptr<TKVNClientSocket>> clients;
    for (int i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<TKVNClientSocket>());
      clients.back()->SetAddress("127.0.0.1");
      clients.back()->SetPort(server_.Wrapper().GetLocalPort());
      clients.back()->Open();
    }
    return clients;
  }

  ServerLog log_;
  TKVNServerSocket server_;
};

TEST_F(ServerSocketTest, TenThreadsReturnToTheCacheAndTheEleventhEnds) {
  auto clients = Connect(11);
  ASSERT_TRUE(WaitUntil([&] { return log_.serving == 11; }));
  EXPECT_EQ(11, log_.threads_made);
  EXPECT_EQ(11, server_.Wrapper().ThreadCount());
  clients.clear();
  ASSERT_TRUE(WaitUntil([&] { return log_.served == 11 && log_.threads_ended == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return server_.Wrapper().ThreadCount() == 10; }));
  // A thread is idle once it has freed its connection, a moment after serving it.
  EXPECT_TRUE(WaitUntil([&] { return server_.Wrapper().IdleThreadCount() == 10; }));
  EXPECT_TRUE(WaitUntil([&] { return server_.Wrapper().ConnectionCount() == 0; }));

  // New connections go to the cached threads.
  clients = Connect(3);
  ASSERT_TRUE(WaitUntil([&] { return log_.serving == 3; }));
  EXPECT_EQ(11, log_.threads_made);
  EXPECT_EQ(7, server_.Wrapper().IdleThreadCount());
}

TEST_F(ServerSocketTest, TheCacheSizeDecidesWhichListedThreadsStay) {
  auto clients = Connect(10);
  ASSERT_TRUE(WaitUntil([&] { return log_.serving == 10; }));
  auto keeping = [&] {
    std::vector<bool> keep;
    std::lock_guard<std::mutex> guard(log_.lock);
    for (TKVNServerClientThread* thread : log_.made) keep.push_back(thread->KeepInCache());
    return keep;
  };
  const std::vector<bool> first_five = {true, true, true, true, true,
                                        false, false, false, false, false};
  server_.SetThreadCacheSize(5);
  EXPECT_EQ(first_five, keeping());
  // Raising the size again brings no released thread back.
  server_.SetThreadCacheSize(20);
  EXPECT_EQ(first_five, keeping());

  clients.clear();
  ASSERT_TRUE(WaitUntil([&] { return log_.threads_ended == 5; }));
  // A thread leaves the list just after its end event.
  ASSERT_TRUE(WaitUntil([&] { return server_.Wrapper().ThreadCount() == 5; }));
  EXPECT_TRUE(WaitUntil([&] { return server_.Wrapper().IdleThreadCount() == 5; }));
}

TEST_F(ServerSocketTest, AThreadThatFailsLeavesTheCache) {
  log_.fail_next = true;
  auto clients = Connect(1);
  ASSERT_TRUE(WaitUntil([&] { return log_.threads_ended == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return server_.Wrapper().ThreadCount() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return server_.Wrapper().ConnectionCount() == 0; }));
}

TEST_F(ServerSocketTest, ClosingTheServerEndsBusyAndIdleThreads) {
  auto clients = Connect(4);
  ASSERT_TRUE(WaitUntil([&] { return log_.serving == 4; }));
  clients.pop_back();
  ASSERT_TRUE(WaitUntil([&] { return server_.Wrapper().IdleThreadCount() == 1; }));
  server_.Close();
  EXPECT_FALSE(server_.Active());
  EXPECT_EQ(0, server_.Wrapper().ThreadCount());
  EXPECT_EQ(0, server_.Wrapper().ConnectionCount());
  EXPECT_EQ(4, log_.threads_ended);
  // The server's close ended the connections it served.
  for (auto& client : clients) {
    ASSERT_TRUE(client->Wrapper().WaitForData(5000));
    TKVNMemoryStream stream;
    EXPECT_EQ(0, client->Wrapper().Receive(stream, 1));
  }
  // It listens again as before.
  server_.Open();
  clients = Connect(1);
  EXPECT_TRUE(WaitUntil([&] { return log_.serving == 1; }));
}

class MessageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetAddress("127.0.0.1");
    server_.SetOnGetThread([this](TKVNServerSocketWrapper*,
                                  TKVNServerClientSocketWrapper* connection,
                                  TKVNServerClientThread*& thread) {
      thread = NewThread<ReplyThread>(connection, server_settings_);
    });
    server_.Open();
    client_.SetAddress("127.0.0.1");
    client_.SetPort(server_.Wrapper().GetLocalPort());
    client_.Open();
    comms_.Attach(&client_.Wrapper());
  }

  TKVNEngineManagerSettings server_settings_{nullptr};
  TKVNEngineManagerSettings client_settings_{nullptr};
  TKVNServerSocket server_;
  TKVNClientSocket client_;
  TestComms comms_{client_settings_};
};

TEST_F(MessageServerTest, RequestsAndRepliesTravelInClearCompressedAndEnciphered) {
  comms_.SetCompressionLevel(6);
  comms_.Send(20, "abc");
  EXPECT_EQ("cba", comms_.Receive());
  const std::string large(300000, 'x');
  comms_.Send(20, large + "y");
  EXPECT_EQ("y" + large, comms_.Receive());
  // The server took the level the client wants.
  EXPECT_EQ(6, comms_.GetCurrentStream().CompressionCode());
  // A login request is enciphered whatever the flag says.
  comms_.Send(3, "login");
  EXPECT_EQ("nigol", comms_.Receive());
}

TEST_F(MessageServerTest, APeerThatClosesInTheMiddleOfAMessageGivesTheReceiveError) {
  comms_.Send(20, "half");
  EXPECT_EQ("There was an error while receiving the stream",
            EngineErrorOf([&] { comms_.Receive(); }, 1101));
}

// The client half of the two-process exchange: runs only in the child that the test below
// starts, with the server's port in the environment.
TEST(TwoProcessTest, ClientChild) {
  const char* port = std::getenv("KVN_TRANSPORT_TEST_PORT");
  if (port == nullptr) GTEST_SKIP() << "started by TwoProcessTest.ExchangeAcrossProcesses";
  TKVNEngineManagerSettings settings(nullptr);
  TKVNClientSocket client;
  client.SetAddress(testing::HasIPv6Loopback() ? "::1" : "127.0.0.1");
  client.SetPort(std::atoi(port));
  client.Open();
  TestComms comms(settings);
  comms.Attach(&client.Wrapper());
  comms.SetCompressionLevel(1);
  for (int i = 0; i < 20; ++i) {
    const std::string request = "request " + std::to_string(i) + std::string(i * 100, '.');
    comms.Send(20, request);
    ASSERT_EQ(std::string(request.rbegin(), request.rend()), comms.Receive());
  }
}

TEST(TwoProcessTest, ExchangeAcrossProcesses) {
  TKVNEngineManagerSettings settings(nullptr);
  TKVNServerSocket server;
  std::atomic<int> connections{0};
  server.SetOnGetThread([&](TKVNServerSocketWrapper*, TKVNServerClientSocketWrapper* connection,
                            TKVNServerClientThread*& thread) {
    ++connections;
    thread = NewThread<ReplyThread>(connection, settings);
  });
  server.SetAddress(testing::HasIPv6Loopback() ? "::1" : "127.0.0.1");
  server.Open();

  // Everything the child needs is made before the fork: it only execs.
  const std::string port = "KVN_TRANSPORT_TEST_PORT=" + std::to_string(server.Wrapper().GetLocalPort());
  const std::string program = "/proc/self/exe";
  const std::string filter = "--gtest_filter=TwoProcessTest.ClientChild";
  char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()),
                             nullptr};
  char* const environment[] = {const_cast<char*>(port.c_str()), nullptr};
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    ::execve(program.c_str(), arguments, environment);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(1, connections);
}

}  // namespace
}  // namespace kvn
