// The message transport of one connection. A message is a 32-byte header (signature digest,
// total size rounded up to 8, data size, compression code, code; int32 little-endian) and a
// payload, compressed (zlib) when longer than 16 bytes at a level above 0 and enciphered
// (Blowfish-CBC, zero vector per message) when the connection is encrypted or the code is a
// login message. Messages travel in chunks of at most 64 KB with progress reports.
//
// Sizes a peer sends are trusted only up to MaxMessageSize: a larger header is refused before
// anything is allocated, a message's buffer grows with the bytes that really arrive, and a
// payload that inflates beyond the cap is refused while it inflates.
#ifndef DBENGINE_CLIENTSERVER_COMMS_MANAGER_H
#define DBENGINE_CLIENTSERVER_COMMS_MANAGER_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/navigator_progress.h"

namespace kvn {

class TKVNCommsManager;
class TKVNCompressionManager;
class TKVNEngineManagerSettings;
class TKVNEnvironment;
class TKVNSocketWrapper;

// Codes whose messages are always enciphered outside the handshake: login, the login prompt
// and its answer.
inline constexpr std::int32_t kLoginCode = 3;
inline constexpr std::int32_t kLoginPromptCode = 9000;
inline constexpr std::int32_t kLoginAnswerCode = 9998;

class TKVNCommsMemoryStream : public TKVNMemoryStream {
 public:
  static constexpr std::int32_t kHeaderSize = 32;
  static constexpr std::int32_t kBufferStep = 8192;
  // A total size at or above this is refused whatever the cap.
  static constexpr std::int32_t kSizeLimit = 0x7FFFFFE0;

  explicit TKVNCommsMemoryStream(const TKVNEngineManagerSettings& settings);

  // Capacity back to 8 KB, size 32, both sizes 32, codes 0, position 0.
  void Reset();
  // Data size := size; total size := that rounded up to 8, the message grows to it; the
  // header is written at position 0.
  virtual void WriteHeader();
  // Reads and checks the header at position 0 of the 32 bytes held: the digest must be the
  // signature's or the default signature's, 32 <= data size <= total size <= max_size.
  virtual void ReadHeader(std::int32_t max_size);
  std::int32_t GetPayloadSize() const { return static_cast<std::int32_t>(GetSize()) - kHeaderSize; }
  // Bytes, position, digest, sizes and codes of another message.
  void Assign(const TKVNCommsMemoryStream& other);

  std::int32_t TotalSize() const { return total_size_; }
  std::int32_t DataSize() const { return data_size_; }
  std::int32_t CompressionCode() const { return compression_code_; }
  void SetCompressionCode(std::int32_t value) { compression_code_ = value; }
  std::int32_t Code() const { return code_; }
  void SetCode(std::int32_t value) { code_ = value; }
  const TKVNDigest& SignatureDigest() const { return signature_digest_; }

 private:
  const TKVNEngineManagerSettings& settings_;
  std::int32_t total_size_ = kHeaderSize;
  std::int32_t data_size_ = kHeaderSize;
  TKVNDigest signature_digest_;  // the digest this side sends
  std::int32_t compression_code_ = 0;
  std::int32_t code_ = 0;
};

class TKVNCommsProgressInfo : public TKVNProgressInfo {
 public:
  std::int32_t Bytes = 0;
  void Reset() override {
    TKVNProgressInfo::Reset();
    Bytes = 0;
  }
};

// Progress of one direction of a transport; reports through the transport and never stops it.
class TKVNCommsProgress : public TKVNProgress {
 public:
  TKVNCommsProgress(TKVNCommsManager& manager, bool sending) : manager_(manager), sending_(sending) {}

  TKVNCommsProgressInfo& CommsInfo() { return static_cast<TKVNCommsProgressInfo&>(Info()); }

 protected:
  std::unique_ptr<TKVNProgressInfo> CreateInfo() override;
  std::int32_t GetTicks() override;
  std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) override;
  bool DoProgress() override;
  void DoStatusMessage(const std::string&) override {}
  void DoLogMessage(const std::string&) override {}

 private:
  TKVNCommsManager& manager_;
  bool sending_;
};

class TKVNCommsManager {
 public:
  static constexpr std::int32_t kChunkSize = 65536;
  static constexpr std::int32_t kDefaultMaxMessageSize = 64 * 1024 * 1024;

  TKVNCommsManager(TKVNEnvironment& environment, TKVNCompressionManager& compression,
                   const TKVNEngineManagerSettings& settings);
  virtual ~TKVNCommsManager();
  TKVNCommsManager(const TKVNCommsManager&) = delete;
  TKVNCommsManager& operator=(const TKVNCommsManager&) = delete;

  // Takes the wrapper unless one is attached already.
  void Attach(TKVNSocketWrapper* socket);
  void Detach();
  bool Attached() const { return attached_; }
  TKVNSocketWrapper* Socket() const { return socket_; }

  // The send message becomes current, reset, with the code and its position at 32.
  void BeginMessage(std::int32_t code);
  void EncodeMessage();
  void SendMessage();
  // One whole message into the receive message; go_on is false afterwards when the wait for
  // it was given up.
  void ReceiveMessage(bool& go_on);
  // Deciphers, trims and inflates the receive message; it becomes current, at position 32.
  TKVNCommsMemoryStream& DecodeMessage();
  TKVNCommsMemoryStream& GetCurrentStream();
  void SaveCurrentMessage();
  void RestoreCurrentMessage();
  // Milliseconds the last finished send or receive took.
  std::int32_t GetSendElapsed();
  std::int32_t GetReceiveElapsed();

  bool HandshakeMode() const { return handshake_mode_; }
  void SetHandshakeMode(bool value) { handshake_mode_ = value; }
  std::int32_t TimeLimit() const { return time_limit_; }  // seconds
  void SetTimeLimit(std::int32_t seconds) { time_limit_ = seconds; }
  bool Encrypted() const { return encrypted_; }
  void SetEncrypted(bool value) { encrypted_ = value; }
  std::int32_t CompressionLevel() const { return compression_level_; }
  void SetCompressionLevel(std::int32_t level) { compression_level_ = level; }
  bool AdoptPeerLevel() const { return adopt_peer_level_; }
  void SetAdoptPeerLevel(bool value) { adopt_peer_level_ = value; }
  // The largest message accepted from the peer, header included, as received and as inflated.
  std::int32_t MaxMessageSize() const { return max_message_size_; }
  void SetMaxMessageSize(std::int32_t bytes);

  TKVNEnvironment& Environment() { return environment_; }
  TKVNCommsProgress& SendProgress() { return *send_progress_; }
  TKVNCommsProgress& ReceiveProgress() { return *receive_progress_; }
  const TKVNEngineManagerSettings& Settings() const { return settings_; }

 protected:
  friend class TKVNCommsProgress;

  // A wait for the peer ran out; clearing go_on gives the receive up.
  virtual void DoTimeout(bool& go_on) = 0;
  virtual void DoSendProgress(std::int32_t bytes, std::int32_t percent) = 0;
  virtual void DoReceiveProgress(std::int32_t bytes, std::int32_t percent) = 0;
  // Turns a transfer failure into the owner's error; must raise.
  virtual void RaiseError(const std::string& message) = 0;

 private:
  [[noreturn]] void Fail(const std::string& message);
  bool MessageEnciphered(std::int32_t code) const;
  // Replaces the payload by its zlib stream (at the manager's level) or by what its zlib
  // stream holds, through the work stream, which is empty again afterwards.
  void RecodePayload(TKVNCommsMemoryStream& message, bool compressing);
  // Waits up to the time limit; a wait that runs out asks DoTimeout. True when data waits.
  bool WaitForPeer(bool& go_on);
  // Receives until the message holds size bytes; false when the peer closed first or the
  // wait was given up.
  bool ReceiveUpTo(std::int32_t size, bool& go_on, bool reporting);

  TKVNEnvironment& environment_;
  TKVNCompressionManager& compression_;
  const TKVNEngineManagerSettings& settings_;
  TKVNSocketWrapper* socket_ = nullptr;
  bool attached_ = false;
  bool handshake_mode_ = false;
  bool sending_current_ = true;  // which message is current
  bool saved_sending_current_ = true;
  std::int32_t time_limit_ = 30;
  bool encrypted_ = false;
  std::int32_t compression_level_ = 0;
  bool adopt_peer_level_ = false;
  std::int32_t max_message_size_ = kDefaultMaxMessageSize;
  std::unique_ptr<TKVNCommsMemoryStream> send_message_;
  std::unique_ptr<TKVNCommsMemoryStream> receive_message_;
  std::unique_ptr<TKVNCommsMemoryStream> spare_message_;
  TKVNMemoryStream work_;  // compressed or inflated bytes on their way
  std::unique_ptr<TKVNCommsProgress> send_progress_;
  std::unique_ptr<TKVNCommsProgress> receive_progress_;
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_COMMS_MANAGER_H
