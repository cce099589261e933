/*
 * Checks how messages are framed, sent and received. A frame is a 32-byte header (a 16-byte
 * signature digest, then total size, data size, compression code and message code as little-endian
 * integers) followed by a payload that may be compressed, is padded to a multiple of 8 and may be
 * enciphered. Some tests call BeginMessage, write to the current stream, call EncodeMessage and
 * look at the bytes; others pass messages between two TestComms over a socket pair, or feed a
 * receiver frames built by hand. Where a message may outgrow the socket's buffers, the sender runs
 * in its own thread.
 */
#include "dbengine/clientserver/comms_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/engine_defaults.h"
#include "platform/core/byte_order.h"
#include "tests/dbengine/clientserver/transport_fixtures.h"
#include "tests/dbengine/engine_error_expectations.h"

namespace kvn {
namespace {

using testing::EngineErrorOf;
using testing::MessageBytes;
using testing::ProgressReport;
using testing::SocketPair;
using testing::TestComms;

// The offset isn't checked, so the four bytes from it must lie inside the string. The header
// fields are at 16, 20, 24 and 28.
std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
  return pw::LoadLE<std::int32_t>(bytes.data() + offset);
}

std::string Digest(const std::string& text) {
  TKVNDigest digest;
  digest.DigestString(text);
  // The length is passed explicitly because a digest may contain zero bytes, which would otherwise
  // end the string early.
  return std::string(reinterpret_cast<const char*>(digest.GetDigest().data()), 16);
}

// A header as a peer could write it.
std::string Header(const std::string& signature, std::int32_t total, std::int32_t data,
                   std::int32_t compression, std::int32_t code) {
  // Nothing is checked here, so the sizes may contradict each other or the bytes that follow; the
  // tests of refused frames depend on that.
  std::string header = Digest(signature);
  for (std::int32_t field : {total, data, compression, code}) {
    char bytes[4];
    pw::StoreLE(bytes, field);
    header.append(bytes, 4);
  }
  return header;
}

// A payload that compresses and that no bug can reproduce by accident.
std::string Payload(std::size_t size) {
  std::string payload(size, '\0');
  // The fixed seed gives the same bytes in every run, and makes a shorter payload the beginning of
  // every longer one.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the overflow is well defined.
    seed = seed * 1103515245 + 12345;
    // Eight letters carry three bits per byte, which leaves room to compress. The first step gives
    // 3554416254, shifted right by 16 that is 54236, and its remainder by 8 is 4, so every
    // non-empty payload starts with 'e'.
    payload[i] = static_cast<char>('a' + (seed >> 16) % 8);
  }
  return payload;
}

// The settings are left at their defaults, so the default signature and encryption password apply
// unless a test brings its own settings.
class CommsTest : public ::testing::Test {
 protected:
  TKVNEngineManagerSettings settings_{nullptr};
};

struct FrameCase {
  std::int32_t payload;
  std::int32_t wanted_level;
  std::int32_t data_size;   // -1: 32 + the compressed size, whatever it is
  std::int32_t total_size;  // -1: data size rounded up to 8
  std::int32_t compression_code;
};

TEST_F(CommsTest, FrameHeadersFollowThePayloadSizeAndTheWantedLevel) {
  // The last digit of the code is the level really used and the tens digit the wanted level where
  // the two differ. At level 6, up to 16 bytes stay in clear (60), 17 to 1024 bytes use level 1
  // (61), and 1025 bytes use level 6 itself (6). The payload sizes sit on both sides of these
  // limits.
  const FrameCase cases[] = {
      {0, 6, 32, 32, 60},   {5, 0, 37, 40, 0},     {5, 6, 37, 40, 60},   {16, 6, 48, 48, 60},
      {17, 6, -1, -1, 61},  {1024, 6, -1, -1, 61}, {1025, 6, -1, -1, 6}, {1025, 0, 1057, 1064, 0},
      {1025, 1, -1, -1, 1},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.payload << " bytes at level " << c.wanted_level);
    TestComms comms(settings_);
    comms.SetCompressionLevel(c.wanted_level);
    comms.BeginMessage(7);
    const std::string payload = Payload(static_cast<std::size_t>(c.payload));
    comms.GetCurrentStream().WriteBuffer(payload.data(), c.payload);
    comms.EncodeMessage();
    const std::string bytes = MessageBytes(comms);

    EXPECT_EQ(Digest(DefaultSignature()), bytes.substr(0, 16));
    const std::int32_t data = Int32At(bytes, 20);
    if (c.data_size >= 0) {
      EXPECT_EQ(c.data_size, data);
    }
    // Integer division rounds up to a multiple of 8: for 37 bytes of data, (37 + 7) / 8 * 8 is 40.
    EXPECT_EQ(c.total_size >= 0 ? c.total_size : (data + 7) / 8 * 8, Int32At(bytes, 16));
    EXPECT_EQ(static_cast<std::int32_t>(bytes.size()), Int32At(bytes, 16));
    EXPECT_EQ(c.compression_code, Int32At(bytes, 24));
    EXPECT_EQ(7, Int32At(bytes, 28));
    // A code ending in 0 means that the payload is stored as written, whatever level was wanted.
    if (c.compression_code % 10 == 0)
      EXPECT_EQ(payload, bytes.substr(32, payload.size()));
    else  // a zlib stream
      EXPECT_EQ('\x78', bytes[32]);
  }
}

TEST_F(CommsTest, EncipheringCoversTheWholeBlocksAfterTheHeaderWithAZeroVector) {
  TestComms comms(settings_);
  comms.SetEncrypted(true);
  comms.BeginMessage(0);
  comms.GetCurrentStream().WriteBuffer("hello", 5);
  comms.EncodeMessage();
  const std::string bytes = MessageBytes(comms);
  // The header and five letters make 37 bytes, padded to 40, which leaves exactly one cipher block
  // of 8 after the header.
  ASSERT_EQ(40u, bytes.size());
  // The data size can be read directly and still excludes the padding, since the header itself is
  // not enciphered.
  EXPECT_EQ(37, Int32At(bytes, 20));

  TKVNDigest key;
  key.DigestString(DefaultEncryptionPassword());
  TKVNBlowfish cipher;
  // No initial vector is passed, to match the zero vector of the sender. The key is the 16-byte
  // digest of the password, not the password itself.
  cipher.SetKey(key.GetDigest().data(), 16, nullptr);
  // The three zeros are the padding, which is enciphered along with the text.
  std::uint8_t block[8] = {'h', 'e', 'l', 'l', 'o', 0, 0, 0};
  cipher.EncryptCBC(block, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8), bytes.substr(32));
}

TEST_F(CommsTest, LoginMessagesAreEncipheredOutsideTheHandshakeOnly) {
  struct Case {
    std::int32_t code;
    bool encrypted;
    bool handshake;
    bool enciphered;
  };
  // Codes 3, 9000 and 9998 are enciphered even with encryption off, code 0 just when it is on.
  // Handshake mode overrides both, as the last two rows show.
  const Case cases[] = {
      {3, false, false, true},     {9000, false, false, true}, {9998, false, false, true},
      {0, false, false, false},    {0, true, false, true},     {3, false, true, false},
      {12, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code);
    TestComms comms(settings_);
    comms.SetEncrypted(c.encrypted);
    comms.SetHandshakeMode(c.handshake);
    comms.BeginMessage(c.code);
    // Eight bytes fill one block without padding and are too few to be compressed, so the part
    // after the header equals this text unless it was enciphered.
    comms.GetCurrentStream().WriteBuffer("12345678", 8);
    comms.EncodeMessage();
    EXPECT_EQ(c.enciphered, MessageBytes(comms).substr(32) != "12345678");
  }
}

TEST_F(CommsTest, MessagesRoundTripInClearCompressedAndEnciphered) {
  struct Case {
    std::size_t payload;
    std::int32_t level;
    bool encrypted;
    std::int32_t code;
  };
  const Case cases[] = {{0, 0, false, 5},  {5, 0, true, 5},   {17, 6, false, 5},
                        {3000, 6, true, 5}, {70000, 9, false, 5}, {200, 0, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.payload << " bytes at level " << c.level);
    SocketPair pair;
    TestComms sender(settings_);
    TestComms receiver(settings_);
    sender.Attach(pair.Near.get());
    receiver.Attach(pair.Far.get());
    // Both ends need the same encryption setting, because no header field says whether a payload
    // is enciphered.
    for (TestComms* comms : {&sender, &receiver}) {
      comms->SetCompressionLevel(c.level);
      comms->SetEncrypted(c.encrypted);
    }
    const std::string payload = Payload(c.payload);
    // A send of 70000 bytes could block until the other end reads, so sending and receiving in one
    // thread might never finish.
    std::thread writer([&] { sender.Send(c.code, payload); });
    // A failed EXPECT lets the test go on to the join; returning with the thread still joinable
    // would end the whole process.
    EXPECT_EQ(payload, receiver.Receive());
    writer.join();
    EXPECT_EQ(c.code, receiver.GetCurrentStream().Code());
    // Receive leaves the position just after the header, ready for reading the payload.
    EXPECT_EQ(32, receiver.GetCurrentStream().GetPosition());
  }
}

TEST_F(CommsTest, LargeMessagesTravelInPiecesOf64KWithProgress) {
  SocketPair pair;
  TestComms sender(settings_);
  TestComms receiver(settings_);
  sender.Attach(pair.Near.get());
  receiver.Attach(pair.Far.get());
  // With no minimum time between reports, every piece is reported and the list below can be exact.
  sender.SendProgress().ReportInterval = 0;
  receiver.ReceiveProgress().ReportInterval = 0;
  const std::string payload = Payload(200000);
  std::thread writer([&] { sender.Send(1, payload); });
  EXPECT_EQ(payload, receiver.Receive());
  writer.join();

  const std::int32_t total = 200032;
  // Percentages are cut, not rounded: 65536 of 200032 is 32.76 and gives 32. The last piece has
  // 3424 bytes, and the total is reported once more at the end.
  const std::vector<ProgressReport> sent = {
      {0, 0}, {65536, 32}, {131072, 65}, {196608, 98}, {total, 100}, {total, 100}};
  EXPECT_EQ(sent, sender.SendReports);
  // The receiver counts from the end of the header it read first.
  ASSERT_GE(receiver.ReceiveReports.size(), 3u);
  EXPECT_EQ((ProgressReport{0, 0}), receiver.ReceiveReports.front());
  EXPECT_EQ((ProgressReport{total, 100}), receiver.ReceiveReports.back());
  for (const ProgressReport& report : receiver.ReceiveReports)
    EXPECT_LE(report.Bytes, total);
}

// Each message starts from a reset buffer: 8 KB of room and an empty header, whatever the
// message before it took, and no byte of a longer message shows through a later, shorter one.
TEST_F(CommsTest, AResetMessageBufferHas8KOfRoomAndNothingOfTheMessageBefore) {
  constexpr std::int32_t kRoom = TKVNCommsMemoryStream::kBufferStep;
  // Long and short messages take turns, so that leftovers of a long one could show in the next.
  // With its header, 8000 bytes makes 8032, still within the first 8192.
  const std::size_t sizes[] = {200000, 100, 0, 70000, 5000, 300000, 8000};
  SocketPair pair;
  TestComms sender(settings_);
  TestComms receiver(settings_);
  sender.Attach(pair.Near.get());
  receiver.Attach(pair.Far.get());
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    // Unlike the payloads before it at every byte.
    std::string payload = Payload(sizes[i]);
    // Payloads share their beginning, so each is shifted by its index: 'e' becomes 'f' in the
    // second message and 'g' in the third. Seven messages use shifts 0 to 6, so no two have the
    // same letter at the same place.
    for (char& c : payload) c = static_cast<char>('a' + (c - 'a' + static_cast<int>(i)) % 8);
    std::thread writer([&] { sender.Send(1, payload); });
    EXPECT_EQ(payload, receiver.Receive());
    writer.join();
    for (TestComms* side : {&sender, &receiver}) {
      TKVNCommsMemoryStream& message = side->GetCurrentStream();
      // A message that fits in the first room never took more, however long the one before.
      if (sizes[i] + 32 <= kRoom) {
        EXPECT_EQ(kRoom, message.GetCapacity());
      }
      // Reset discards the message, so it has to come after the payload and the capacity have been
      // compared.
      message.Reset();
      EXPECT_EQ(kRoom, message.GetCapacity());
      EXPECT_EQ(32, message.GetSize());
      EXPECT_EQ(0, message.GetPosition());
      EXPECT_EQ(std::string(32, '\0'),
                std::string(reinterpret_cast<const char*>(message.GetMemory()), 32));
    }
  }
}

TEST_F(CommsTest, TheDefaultSignatureIsAcceptedBesideTheCurrentOneAndNoOther) {
  TKVNEngineManagerSettings changed(nullptr);
  changed.SetSignature("site signature");
  TKVNEngineManagerSettings other(nullptr);
  other.SetSignature("someone else");
  struct Case {
    TKVNEngineManagerSettings* sender;
    std::string error;
  };
  // The receiver has the changed signature throughout. An empty string means that no engine error
  // is expected.
  const Case cases[] = {{&settings_, ""}, {&changed, ""},
                        {&other, "The stream signature received is invalid"}};
  for (const Case& c : cases) {
    SocketPair pair;
    TestComms sender(*c.sender);
    TestComms receiver(changed);
    sender.Attach(pair.Near.get());
    receiver.Attach(pair.Far.get());
    // A frame of 40 bytes fits in the socket's buffer, so it can be sent before anyone reads and
    // needs no thread.
    sender.Send(1, "payload");
    EXPECT_EQ(c.error, EngineErrorOf([&] { receiver.Receive(); }, 1101));
  }
}

TEST_F(CommsTest, BadHeadersAreRefusedBeforeAnythingIsAllocated) {
  const std::string signature = DefaultSignature();
  const std::string invalid_size = "The stream size received is invalid";
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // The total must be at least 32 and below an upper limit, and the data size must lie between 32
  // and the total. 0x7FFFFFE0 is 2^31 - 32 and 0x7FFFFFD8 is the next lower multiple of 8. The
  // last row has a valid header and fails later, when 5 of the promised bytes arrive and then the
  // stream ends.
  const Case cases[] = {
      {"total 31", Header(signature, 31, 31, 0, 1), invalid_size},
      {"total at the limit", Header(signature, 0x7FFFFFE0, 40, 0, 1), invalid_size},
      {"total above the cap", Header(signature, 0x7FFFFFD8, 40, 0, 1), invalid_size},
      {"negative total", Header(signature, -8, 32, 0, 1), invalid_size},
      {"data below the header", Header(signature, 40, 31, 0, 1) + std::string(8, 'x'),
       invalid_size},
      {"data beyond the total", Header(signature, 40, 41, 0, 1) + std::string(8, 'x'),
       invalid_size},
      {"foreign signature", Header("other", 40, 40, 0, 1) + std::string(8, 'x'),
       "The stream signature received is invalid"},
      {"declared size never sent", Header(signature, 1 << 20, 1 << 20, 0, 1) + "short",
       "There was an error while receiving the stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SocketPair raw;
    TestComms receiver(settings_);
    receiver.Attach(raw.Near.get());
    // Ending the stream makes the receiver see that no more will come, instead of waiting for the
    // rest.
    raw.SendFromFarAndEnd(c.bytes);
    EXPECT_EQ(c.error, EngineErrorOf([&] { receiver.Receive(); }, 1101));
  }
}

TEST_F(CommsTest, AFrameCutAtAnyByteIsRefusedAndTheWholeOneIsRead) {
  TestComms sender(settings_);
  sender.SetCompressionLevel(6);
  sender.SetEncrypted(true);
  const std::string payload = Payload(300);
  sender.BeginMessage(9);
  sender.GetCurrentStream().WriteBuffer(payload.data(), static_cast<std::int32_t>(payload.size()));
  sender.EncodeMessage();
  const std::string frame = MessageBytes(sender);

  // The loop includes the full length, so the last round proves that the frame itself was good and
  // the cuts alone caused the errors.
  for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
    SCOPED_TRACE(::testing::Message() << "cut at " << cut);
    SocketPair pair;
    TestComms receiver(settings_);
    // Encryption must be set on the receiver by hand, but the compression level need not be, since
    // the header carries it.
    receiver.SetEncrypted(true);
    receiver.Attach(pair.Near.get());
    pair.SendFromFarAndEnd(frame.substr(0, cut));
    if (cut == frame.size()) {
      EXPECT_EQ(payload, receiver.Receive());
    } else {
      // A cut inside the 32-byte header, even at 0 bytes, counts as a missing signature; a cut
      // after it counts as a failed transfer.
      const std::string expected = cut < 32 ? "The stream signature was not received"
                                            : "There was an error while receiving the stream";
      EXPECT_EQ(expected, EngineErrorOf([&] { receiver.Receive(); }, 1101));
    }
  }
}

TEST_F(CommsTest, APayloadThatInflatesBeyondTheCapIsRefusedWhileItInflates) {
  constexpr std::int32_t kInflated = 4 << 20;
  TKVNCompressionManager compression;
  TKVNMemoryStream zeros;
  // Equal bytes compress extremely well, so a small frame stands for 4 MB of payload and passes
  // every check on its declared sizes.
  zeros.SetSize(kInflated);
  TKVNMemoryStream packed;
  compression.Compress(zeros, packed);
  const auto packed_size = static_cast<std::int32_t>(packed.GetSize());
  const std::int32_t data = 32 + packed_size;
  std::string frame = Header(DefaultSignature(), (data + 7) / 8 * 8, data, 6, 1);
  frame.append(reinterpret_cast<const char*>(packed.GetMemory()), packed_size);
  // Extends the frame with zeros to the total that the header declares.
  frame.resize(static_cast<std::size_t>((data + 7) / 8 * 8));

  struct Case {
    std::int32_t cap;
    bool refused;
  };
  // The cap counts the header too: 4194304 bytes of payload need a cap of 4194336, and one less is
  // refused.
  for (const Case c : {Case{1 << 20, true}, Case{kInflated + 31, true}, Case{kInflated + 32, false}}) {
    SCOPED_TRACE(::testing::Message() << "cap " << c.cap);
    SocketPair pair;
    TestComms receiver(settings_);
    receiver.SetMaxMessageSize(c.cap);
    receiver.Attach(pair.Near.get());
    pair.SendFromFarAndEnd(frame);
    if (c.refused)
      EXPECT_EQ("An error occurred while uncompressing data (Memory error)",
                EngineErrorOf([&] { receiver.Receive(); }, 1201));
    else
      EXPECT_EQ(std::string(kInflated, '\0'), receiver.Receive());
  }
}

TEST_F(CommsTest, TheWantedLevelFollowsThePeerOnlyWhenAsked) {
  struct Case {
    std::int32_t sender_level;
    std::size_t payload;
    bool adopt;
    std::int32_t level_after;
  };
  // The receiver starts at 2. It adopts the wanted level, not the one used: 100 bytes at level 6
  // travel with code 61 and 5 bytes with code 60, and both lead to 6. A wanted level of 0 is
  // adopted as well.
  const Case cases[] = {{6, 100, true, 6}, {6, 5, true, 6}, {9, 5000, true, 9},
                        {0, 5000, true, 0}, {6, 100, false, 2}};
  for (const Case& c : cases) {
    SocketPair pair;
    TestComms sender(settings_);
    TestComms receiver(settings_);
    sender.Attach(pair.Near.get());
    receiver.Attach(pair.Far.get());
    sender.SetCompressionLevel(c.sender_level);
    receiver.SetCompressionLevel(2);
    receiver.SetAdoptPeerLevel(c.adopt);
    sender.Send(1, Payload(c.payload));
    receiver.Receive();
    EXPECT_EQ(c.level_after, receiver.CompressionLevel());
  }
  // A code that no sender writes leaves the level as it was.
  SocketPair raw;
  TestComms receiver(settings_);
  receiver.SetCompressionLevel(2);
  receiver.SetAdoptPeerLevel(true);
  receiver.Attach(raw.Near.get());
  // The code 500 ends in 0 and the payload is read in clear, but its leading part is no
  // compression level. The size 37 covers the five letters, and three zeros pad the frame to 40.
  raw.SendFromFarAndEnd(Header(DefaultSignature(), 40, 37, 500, 1) + "abcde" + std::string(3, '\0'));
  EXPECT_EQ("abcde", receiver.Receive());
  EXPECT_EQ(2, receiver.CompressionLevel());
}

TEST_F(CommsTest, AWaitThatRunsOutAsksWhetherToGoOn) {
  SocketPair pair;
  TestComms receiver(settings_);
  receiver.Attach(pair.Near.get());
  // With a limit of 0 every wait runs out at once, so the count of time-outs doesn't depend on the
  // clock.
  receiver.SetTimeLimit(0);
  receiver.TimeoutsAllowed = 3;
  EXPECT_EQ("<given up>", receiver.Receive());
  // Three time-outs are let pass and the fourth gives up, so four are counted.
  EXPECT_EQ(4, receiver.Timeouts);

  // A real wait of the time limit, given up at once.
  receiver.SetTimeLimit(1);
  receiver.Timeouts = 0;
  receiver.TimeoutsAllowed = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ("<given up>", receiver.Receive());
  // The limit of 1 is a second; the bound of 900 milliseconds leaves some slack for coarse timers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(1, receiver.Timeouts);

  // A time-out in the middle of a message is asked about too; the message then completes.
  SocketPair slow;
  TestComms patient(settings_);
  patient.Attach(slow.Near.get());
  patient.SetTimeLimit(0);
  // The zero limit lets waits run out again and again during the pause below, so the allowance has
  // to be far larger than their number.
  patient.TimeoutsAllowed = 1000000;
  const std::string frame = Header(DefaultSignature(), 40, 37, 0, 1) + "abcde" + std::string(3, '\0');
  std::thread writer([&] {
    ::send(slow.Far->Handle(), frame.data(), 36, 0);
    // The first 36 bytes are the header and half of the 8-byte block after it, so the pause falls
    // inside the body.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::send(slow.Far->Handle(), frame.data() + 36, frame.size() - 36, 0);
  });
  EXPECT_EQ("abcde", patient.Receive());
  writer.join();
  EXPECT_GT(patient.Timeouts, 0);
}

TEST_F(CommsTest, TransfersOnAClosedConnectionFail) {
  SocketPair pair;
  TestComms comms(settings_);
  comms.Attach(pair.Near.get());
  // The manager stays attached to the closed connection, so both transfers below have to find out
  // for themselves that it is gone.
  pair.Near->Close(pair.Near->Handle());
  EXPECT_EQ("There was an error while sending the stream",
            EngineErrorOf([&] { comms.Send(1, "abc"); }, 1101));
  EXPECT_EQ("There was an error while receiving the stream",
            EngineErrorOf([&] { comms.Receive(); }, 1101));
}

TEST_F(CommsTest, ASavedMessageComesBackUnchanged) {
  TestComms comms(settings_);
  comms.SetEncrypted(true);
  comms.BeginMessage(44);
  comms.GetCurrentStream().WriteBuffer("request", 7);
  comms.EncodeMessage();
  // An unusual position is set before saving, to show that the position is saved with the bytes.
  comms.GetCurrentStream().SetPosition(5);
  const std::string encoded = MessageBytes(comms);
  comms.SaveCurrentMessage();

  // A different message takes over the current stream, so the old one can't merely have been left
  // in place.
  comms.BeginMessage(1);
  comms.GetCurrentStream().WriteBuffer("reconnect", 9);
  comms.EncodeMessage();
  comms.RestoreCurrentMessage();
  // The restored bytes equal the enciphered frame, so the message is ready to send again and must
  // not be encoded a second time.
  EXPECT_EQ(encoded, MessageBytes(comms));
  EXPECT_EQ(5, comms.GetCurrentStream().GetPosition());
  EXPECT_EQ(44, comms.GetCurrentStream().Code());
}

}  // namespace
}  // namespace kvn
