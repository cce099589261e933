/*
 * Drives the socket wrappers, and the client and server sockets built on them, over real loopback
 * connections. Exchanges go through a server whose threads echo bytes, while a connected pair from
 * the fixtures serves the cases where one end closes first. ErrorOf turns a raised exception into
 * its text, so the exact wording and the Linux error numbers are part of what is checked. Servers
 * mostly listen on a port the system picks, so a client can be set up only after the server is
 * open and its port has been read back.
 */
#include "dbengine/clientserver/socket_wrapper.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dbengine/clientserver/custom_socket.h"
#include "dbengine/foundation/memory_stream.h"
#include "platform/core/exception.h"
#include "tests/dbengine/clientserver/transport_fixtures.h"

namespace kvn {
namespace {

using testing::SocketPair;
using testing::WaitUntil;

// An empty result means that the call returned normally, so a test can expect "" for no error.
// Only pw::Exception and its descendants are caught; any other exception reaches the test
// framework.
template <typename F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const pw::Exception& e) {
    return e.Message();
  }
  return "";
}

// Rewinds after writing because Send takes its bytes from the current position; left at the end,
// the stream would have nothing to send.
void Fill(TKVNMemoryStream& stream, const std::string& text) {
  stream.Clear();
  stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
  stream.SetPosition(0);
}

// Collects up to count bytes, since TCP may deliver one send in several pieces. Five seconds of
// silence or the peer's close ends the loop early, and the shorter text then fails the caller's
// comparison instead of hanging the test.
std::string Received(TKVNSocketWrapper& socket, std::int32_t count) {
  TKVNMemoryStream stream;
  std::string text;
  while (static_cast<std::int32_t>(text.size()) < count && socket.WaitForData(5000)) {
    stream.Clear();
    // Asks only for what is still missing: with 18 wanted and 5 received, the next call asks for
    // 13.
    const std::int32_t got = socket.Receive(stream, count - static_cast<std::int32_t>(text.size()));
    if (got <= 0) break;
    text.append(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<std::size_t>(got));
  }
  return text;
}

// A listener of the given address on a port the system chooses; its connections are served
// by cached threads that echo what they receive until the peer closes.
class EchoThread : public TKVNServerClientThread {
 public:
  using TKVNServerClientThread::TKVNServerClientThread;

 protected:
  void ServeClient() override {
    TKVNMemoryStream stream;
    while (Connection()->WaitForData(10000)) {
      stream.Clear();
      // Zero means that the peer closed, which is the normal way out; ten seconds without data
      // ends the outer loop as well.
      if (Connection()->Receive(stream, 4096) <= 0) return;
      stream.SetPosition(0);
      Connection()->Send(stream, static_cast<std::int32_t>(stream.GetSize()));
    }
  }
};

// Install this before Open, as both callers do, so that the first accepted connection already
// finds the handler.
void ServeWithEchoThreads(TKVNServerSocket& server) {
  server.SetOnGetThread([](TKVNServerSocketWrapper*, TKVNServerClientSocketWrapper* connection,
                           TKVNServerClientThread*& thread) {
    thread = NewThread<EchoThread>(false, connection);
  });
}

TEST(SocketWrapperTest, EchoesOverIPv4AndIPv6Loopback) {
  for (const std::string address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    // A host without an IPv6 loopback skips this round rather than failing it.
    if (address == "::1" && !testing::HasIPv6Loopback()) continue;
    TKVNServerSocket server;
    ServeWithEchoThreads(server);
    server.SetAddress(address);
    server.Open();
    ASSERT_TRUE(server.Active());
    const std::uint16_t port = server.Wrapper().GetLocalPort();
    ASSERT_NE(0, port);

    TKVNClientSocket client;
    client.SetAddress(address);
    client.SetPort(port);
    client.Open();
    ASSERT_TRUE(client.Active());
    EXPECT_EQ(address, client.Wrapper().GetPeerAddress());
    TKVNMemoryStream request;
    Fill(request, "ping over loopback");
    // The text is 18 bytes long; Send reports the bytes it moved and advances the stream by the
    // same number.
    EXPECT_EQ(18, client.Wrapper().Send(request, 18));
    EXPECT_EQ(18, request.GetPosition());
    EXPECT_EQ("ping over loopback", Received(client.Wrapper(), 18));
    client.Close();
    EXPECT_FALSE(client.Active());
    server.Close();
    EXPECT_FALSE(server.Active());
  }
}

TEST(SocketWrapperTest, AListenerGivenNoAddressServesLoopbackOnly) {
  TKVNServerSocketWrapper server(pw::INVALID_SOCKET);
  server.Open("", "", 0, "");
  pw::SocketAddress local;
  ASSERT_EQ(0, pw::GetSocketName(server.Handle(), local));
  EXPECT_EQ("127.0.0.1", pw::SocketAddressText(local));
}

TEST(SocketWrapperTest, EventsFollowConnectListenAcceptAndClose) {
  // Each list is written on one thread at a time: the server's by the test and then the
  // accept thread, which is stopped before the list is read.
  std::vector<std::string> server_events;
  std::vector<std::string> client_events;
  // The returned handler keeps a reference to the list, so both lists are declared before the
  // sockets and outlive them.
  auto record = [](std::vector<std::string>& events, const char* name) {
    return [&events, name](TKVNCustomSocket*, TKVNSocketWrapper*) { events.push_back(name); };
  };
  TKVNServerSocket server;
  ServeWithEchoThreads(server);
  server.OnListen = record(server_events, "listen");
  server.OnAccept = record(server_events, "accept");
  server.OnDisconnect = record(server_events, "close");
  server.SetAddress("127.0.0.1");
  server.Open();

  TKVNClientSocket client;
  client.OnConnecting = record(client_events, "connecting");
  client.OnConnect = record(client_events, "connect");
  client.OnDisconnect = record(client_events, "close");
  client.SetAddress("127.0.0.1");
  client.SetPort(server.Wrapper().GetLocalPort());
  client.Open();
  // The client's connect can complete before the accept thread has taken the connection. Closing
  // without this wait could leave "accept" out of the server's list.
  ASSERT_TRUE(WaitUntil([&] { return server.Wrapper().ConnectionCount() == 1; }));
  client.Close();
  server.Close();
  EXPECT_EQ((std::vector<std::string>{"connecting", "connect", "close"}), client_events);
  // The single "close" shows that the end of an accepted connection is not reported through the
  // server's OnDisconnect.
  EXPECT_EQ((std::vector<std::string>{"listen", "accept", "close"}), server_events);
}

TEST(SocketWrapperTest, AClosedWrapperMovesNothingAndMakesNoCall) {
  TKVNClientSocketWrapper socket(pw::INVALID_SOCKET);
  TKVNMemoryStream stream;
  Fill(stream, "abc");
  EXPECT_EQ(0, socket.Send(stream, 3));
  EXPECT_EQ(0, socket.Receive(stream, 3));
  // Neither call touched the stream: Send consumed none of its three bytes and Receive wrote none.
  EXPECT_EQ(0, stream.GetPosition());
  EXPECT_EQ("", socket.GetPeerAddress());
  EXPECT_FALSE(socket.WaitForData(0));
}

TEST(SocketWrapperTest, AReceiveAfterThePeerClosedGivesNothingWithoutError) {
  SocketPair pair;
  pair.SendFromFarAndEnd("");
  TKVNMemoryStream stream;
  // The end of the peer's stream counts as readable, so the wait succeeds although no byte will
  // come.
  ASSERT_TRUE(pair.Near->WaitForData(1000));
  EXPECT_EQ(0, pair.Near->Receive(stream, 10));
  // A receive of zero leaves the handle open; closing it remains the caller's task.
  EXPECT_TRUE(pair.Near->IsOpen());
  EXPECT_EQ(0, stream.GetSize());
}

TEST(SocketWrapperTest, CloseActsOnTheWrappersOwnHandleOnly) {
  SocketPair pair;
  // The argument has to equal the wrapper's own handle. The far handle and INVALID_SOCKET both
  // leave the near end open, and only the third call closes it and resets the handle.
  pair.Near->Close(pair.Far->Handle());
  EXPECT_TRUE(pair.Near->IsOpen());
  pair.Near->Close(pw::INVALID_SOCKET);
  EXPECT_TRUE(pair.Near->IsOpen());
  pair.Near->Close(pair.Near->Handle());
  EXPECT_FALSE(pair.Near->IsOpen());
  EXPECT_EQ(pw::INVALID_SOCKET, pair.Near->Handle());
}

TEST(SocketWrapperTest, FailuresKeepTheirTexts) {
  // A port that was free a moment ago: nobody listens there.
  TKVNServerSocketWrapper probe(pw::INVALID_SOCKET);
  probe.Listen("", "127.0.0.1", 0, "");
  const std::uint16_t closed_port = probe.GetLocalPort();
  // The port must be released before the connect below, which expects a refusal. The qualified
  // name selects the base class's Close, which takes the handle to close.
  probe.TKVNSocketWrapper::Close(probe.Handle());

  TKVNClientSocketWrapper client(pw::INVALID_SOCKET);
  EXPECT_EQ("No socket address specified", ErrorOf([&] { client.Connect("", "", 1, ""); }));
  EXPECT_EQ("Socket error: Connection refused (111), on API 'connect'",
            ErrorOf([&] { client.Connect("", "127.0.0.1", closed_port, ""); }));
  // A refused connect leaves no handle behind but keeps the error number, and the same wrapper
  // connects successfully further down.
  EXPECT_FALSE(client.IsOpen());
  EXPECT_EQ(pw::INVALID_SOCKET, client.Handle());
  EXPECT_EQ(111, client.GetLastSocketError());

  TKVNServerSocketWrapper listener(pw::INVALID_SOCKET);
  listener.Open("", "127.0.0.1", 0, "");
  const std::uint16_t port = listener.GetLocalPort();
  EXPECT_EQ("Cannot listen on an open socket",
            ErrorOf([&] { listener.Listen("", "127.0.0.1", 0, ""); }));
  TKVNServerSocketWrapper second(pw::INVALID_SOCKET);
  // The first listener still holds the port, so the bind fails with 98, and the second wrapper
  // ends up closed.
  EXPECT_EQ("Socket error: Address already in use (98), on API 'bind'",
            ErrorOf([&] { second.Listen("", "127.0.0.1", port, ""); }));
  EXPECT_FALSE(second.IsOpen());

  client.Connect("", "127.0.0.1", port, "");
  EXPECT_EQ("Socket already open", ErrorOf([&] { client.Connect("", "127.0.0.1", port, ""); }));

  TKVNClientSocket custom;
  custom.SetAddress("127.0.0.1");
  custom.SetPort(port);
  custom.SetService("");
  custom.Open();
  const std::string open = "Cannot perform this operation when the socket is open";
  EXPECT_EQ(open, ErrorOf([&] { custom.SetAddress("::1"); }));
  EXPECT_EQ(open, ErrorOf([&] { custom.SetHost("localhost"); }));
  EXPECT_EQ(open, ErrorOf([&] { custom.SetPort(port + 1); }));
  EXPECT_EQ(open, ErrorOf([&] { custom.SetService("http"); }));
  // Equal values, ignoring case for texts, change nothing and raise nothing.
  EXPECT_EQ("", ErrorOf([&] { custom.SetAddress("127.0.0.1"); }));
  EXPECT_EQ("", ErrorOf([&] { custom.SetPort(port); }));
  EXPECT_EQ("", ErrorOf([&] { custom.SetService(""); }));
  custom.Close();

  // A service name that no entry matches gives port 0: the system chooses one.
  TKVNServerSocket server;
  server.SetAddress("127.0.0.1");
  // The port is still held by the listener above, so Open could not succeed here if the unmatched
  // service name let this port through.
  server.SetPort(port);
  server.SetService("No-Such-Service");
  server.Open();
  EXPECT_NE(port, server.Wrapper().GetLocalPort());
  // The server is open, yet a name that differs only in case is accepted as equal, and the
  // spelling set first is kept.
  EXPECT_EQ("", ErrorOf([&] { server.SetService("NO-SUCH-SERVICE"); }));
  EXPECT_EQ("No-Such-Service", server.Service());
}

TEST(SocketWrapperTest, AFailedTransferClosesTheSocketAndRaisesUnlessTheHandlerSuppresses) {
  for (const bool suppress : {false, true}) {
    SCOPED_TRACE(suppress ? "suppressed" : "raised");
    SocketPair pair;
    std::vector<std::int32_t> kinds;
    pair.Near->SetOnError([&](std::int32_t kind, TKVNSocketErrorRecord& error) {
      kinds.push_back(kind);
      // Clearing the code in the record tells the wrapper not to raise; the socket is closed in
      // either case.
      if (suppress) error.ErrorCode = 0;
    });
    pair.Far->Close(pair.Far->Handle());
    TKVNMemoryStream stream;
    Fill(stream, "data");
    std::string error;
    std::int32_t result = 0;
    // The first sends may still succeed, because the system can buffer them before it learns that
    // the peer is gone. The loop repeats until one fails, at most 100 times, and rewinds each time
    // because a successful send moves the position.
    for (int i = 0; i < 100 && pair.Near->IsOpen(); ++i) {
      stream.SetPosition(0);
      error = ErrorOf([&] { result = pair.Near->Send(stream, 4); });
    }
    EXPECT_FALSE(pair.Near->IsOpen());
    // The handler runs exactly once, for the failed send, and not again for the close that
    // follows.
    EXPECT_EQ(std::vector<std::int32_t>{kSocketSendError}, kinds);
    if (suppress) {
      EXPECT_EQ("", error);
      EXPECT_EQ(-1, result);
    } else {
      EXPECT_EQ("Socket error: Broken pipe (32), on API 'send'", error);
    }
  }
}

TEST(SocketWrapperTest, NamesResolveToAddressesAndServicesToPorts) {
  EXPECT_EQ(0, TKVNSocketWrapper::LookupService("no-such-service-here"));
  const pw::SocketAddress localhost = TKVNSocketWrapper::LookupHost("localhost");
  const std::string text = pw::SocketAddressText(localhost);
  // The order in which localhost resolves depends on the host's configuration, so either loopback
  // address is accepted.
  EXPECT_TRUE(text == "127.0.0.1" || text == "::1") << text;

  // A service name replaces the port; a host name comes before an address.
  TKVNClientSocketWrapper socket(pw::INVALID_SOCKET);
  socket.SetAddress("localhost", "10.1.2.3", true, 99, "no-such-service-here");
  // The service name matches nothing and still replaces port 99, giving 0. With both names empty,
  // the address and port 99 are used as given.
  EXPECT_EQ(0, socket.Address().Port);
  EXPECT_NE("10.1.2.3", pw::SocketAddressText(socket.Address()));
  socket.SetAddress("", "10.1.2.3", true, 99, "");
  EXPECT_EQ(99, socket.Address().Port);
  EXPECT_EQ("10.1.2.3", pw::SocketAddressText(socket.Address()));
}

}  // namespace
}  // namespace kvn
