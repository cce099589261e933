// Building, encoding, sending, receiving and decoding messages. Every failure of a transfer,
// of the socket layer or of a received header reaches RaiseError with its text; compression
// failures keep the compression manager's own errors (1200, 1201).
#include "dbengine/clientserver/comms_manager.h"

#include <algorithm>
#include <cstring>

#include "dbengine/clientserver/socket_wrapper.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"
#include "platform/core/exception.h"

namespace kvn {
namespace {

constexpr std::int32_t kHeaderSize = TKVNCommsMemoryStream::kHeaderSize;
// Payloads up to this size are never compressed; up to kFastPayload only at level 1.
constexpr std::int32_t kStoredPayload = 16;
constexpr std::int32_t kFastPayload = 1024;

const char* const kSignatureInvalid = "The stream signature received is invalid";
const char* const kSizeInvalid = "The stream size received is invalid";
const char* const kSignatureMissing = "The stream signature was not received";
const char* const kSendFailed = "There was an error while sending the stream";
const char* const kReceiveFailed = "There was an error while receiving the stream";

// The product is formed in 64 bits, as a transfer of more than about 21 million bytes times 100
// would overflow 32. The result is rounded down: 1500 of 4000 gives 37, and 100 is reached only at
// the end. An empty total counts as finished.
std::int32_t Percent(std::int64_t done, std::int64_t total) {
  return total <= 0 ? 100 : static_cast<std::int32_t>(done * 100 / total);
}

// Ends a progress run however the transfer ends.
class ProgressRun {
 public:
  explicit ProgressRun(TKVNCommsProgress& progress) : progress_(progress) { progress_.BeginProgress(); }
  ~ProgressRun() { progress_.EndProgress(); }
  ProgressRun(const ProgressRun&) = delete;
  ProgressRun& operator=(const ProgressRun&) = delete;

 private:
  TKVNCommsProgress& progress_;
};

}  // namespace

TKVNCommsMemoryStream::TKVNCommsMemoryStream(const TKVNEngineManagerSettings& settings)
    : settings_(settings) {
  signature_digest_.Assign(settings.SignatureDigest());
  SetGranularity(kBufferStep);
  SetEncryptionKey(settings.PasswordDigest());
  Reset();
}

void TKVNCommsMemoryStream::Reset() {
  // The size is cut to the header before the capacity, so the buffer left by a large message can
  // be given back. Shrinking is allowed for this one step and then turned off, so the buffer keeps
  // its room while the next message is built or received.
  SetSize(kHeaderSize);
  std::memset(GetMemory(), 0, kHeaderSize);
  SetShrinkCapacity(true);
  SetCapacity(kBufferStep);
  SetShrinkCapacity(false);
  SetPosition(0);
  total_size_ = kHeaderSize;
  data_size_ = kHeaderSize;
  compression_code_ = 0;
  code_ = 0;
}

// Call this after compression, since the sizes come from the stream as it stands. The total is
// rounded up to a multiple of 8: 45 bytes of data give 48, and 48 stay 48. Both numbers are sent,
// so the receiver can read the whole message and then drop the padding. The fields follow the
// order in which ReadHeader takes them.
void TKVNCommsMemoryStream::WriteHeader() {
  data_size_ = static_cast<std::int32_t>(GetSize());
  total_size_ = (data_size_ + 7) / 8 * 8;
  SetSize(total_size_);
  SetPosition(0);
  signature_digest_.SaveToStream(*this);
  WriteInt32(total_size_);
  WriteInt32(data_size_);
  WriteInt32(compression_code_);
  WriteInt32(code_);
}

void TKVNCommsMemoryStream::ReadHeader(std::int32_t max_size) {
  if (GetSize() < kHeaderSize)
    throw pw::Exception(kSignatureMissing);
  SetPosition(0);
  TKVNDigest received;
  received.LoadFromStream(*this);
  // Both comparisons always run, so the time taken says nothing about which one matched.
  const bool current = received.IsEqual(signature_digest_);
  // A message signed with the default signature is accepted beside one signed with this stream's
  // own.
  const bool fallback = received.IsEqual(settings_.DefaultSignatureDigest());
  if (!(current | fallback))
    throw pw::Exception(kSignatureInvalid);
  const std::int32_t total = ReadInt32();
  // The total decides how much ReceiveUpTo will read, so it is checked before use: at least a
  // header, below the fixed limit and within the limit set on the manager.
  if (total < kHeaderSize || total >= kSizeLimit || total > max_size)
    throw pw::Exception(kSizeInvalid);
  const std::int32_t data = ReadInt32();
  // The message is cut to the data size later: it must lie inside what arrives.
  if (data < kHeaderSize || data > total)
    throw pw::Exception(kSizeInvalid);
  // The fields are set only after each check has passed, so a refused header leaves the values
  // that Reset gave them.
  total_size_ = total;
  data_size_ = data;
  compression_code_ = ReadInt32();
  code_ = ReadInt32();
}

void TKVNCommsMemoryStream::Assign(const TKVNCommsMemoryStream& other) {
  if (&other == this)
    return;
  AssignBytes(other);
  // The position is copied as well, so a message saved halfway through reading or writing can go
  // on from the same place.
  SetPosition(other.GetPosition());
  signature_digest_.Assign(other.signature_digest_);
  total_size_ = other.total_size_;
  data_size_ = other.data_size_;
  compression_code_ = other.compression_code_;
  code_ = other.code_;
}

std::unique_ptr<TKVNProgressInfo> TKVNCommsProgress::CreateInfo() {
  return std::make_unique<TKVNCommsProgressInfo>();
}

std::int32_t TKVNCommsProgress::GetTicks() {
  return static_cast<std::int32_t>(manager_.Environment().GetTickCount());
}

std::int32_t TKVNCommsProgress::ElapsedTicks(std::int32_t start, std::int32_t end) {
  return TKVNEnvironment::ElapsedTicks(start, end);
}

bool TKVNCommsProgress::DoProgress() {
  TKVNCommsProgressInfo& info = CommsInfo();
  if (sending_)
    manager_.DoSendProgress(info.Bytes, info.PercentDone);
  else
    manager_.DoReceiveProgress(info.Bytes, info.PercentDone);
  return true;
}

TKVNCommsManager::TKVNCommsManager(TKVNEnvironment& environment,
                                   TKVNCompressionManager& compression,
                                   const TKVNEngineManagerSettings& settings)
    : environment_(environment),
      compression_(compression),
      settings_(settings),
      send_message_(std::make_unique<TKVNCommsMemoryStream>(settings)),
      receive_message_(std::make_unique<TKVNCommsMemoryStream>(settings)),
      spare_message_(std::make_unique<TKVNCommsMemoryStream>(settings)),
      send_progress_(std::make_unique<TKVNCommsProgress>(*this, true)),
      receive_progress_(std::make_unique<TKVNCommsProgress>(*this, false)) {
  work_.SetGranularity(TKVNCommsMemoryStream::kBufferStep);
}

TKVNCommsManager::~TKVNCommsManager() = default;

void TKVNCommsManager::Attach(TKVNSocketWrapper* socket) {
  // A second Attach has no effect until Detach is called. A null socket leaves the manager
  // detached, and sending and receiving then return without doing anything.
  if (attached_)
    return;
  socket_ = socket;
  attached_ = socket != nullptr;
}

void TKVNCommsManager::Detach() {
  socket_ = nullptr;
  attached_ = false;
}

void TKVNCommsManager::SetMaxMessageSize(std::int32_t bytes) {
  // The lower bound leaves room for a bare header and keeps the payload limit given to Uncompress
  // from going negative. The upper one is the largest total that ReadHeader accepts.
  max_message_size_ = std::clamp(bytes, kHeaderSize, TKVNCommsMemoryStream::kSizeLimit - 1);
}

void TKVNCommsManager::Fail(const std::string& message) {
  RaiseError(message);
  // Callers rely on Fail not returning. If RaiseError comes back, this throw still ends the
  // transfer.
  throw pw::Exception(message);
}

// Both ends must reach the same answer for a message. The code they judge by travels in the
// header, which is not enciphered. Handshake mode overrides everything else; outside it the login
// messages are enciphered even on a connection that otherwise is not.
bool TKVNCommsManager::MessageEnciphered(std::int32_t code) const {
  if (handshake_mode_)
    return false;
  return encrypted_ || code == kLoginCode || code == kLoginPromptCode || code == kLoginAnswerCode;
}

TKVNCommsMemoryStream& TKVNCommsManager::GetCurrentStream() {
  return sending_current_ ? *send_message_ : *receive_message_;
}

void TKVNCommsManager::BeginMessage(std::int32_t code) {
  sending_current_ = true;
  TKVNCommsMemoryStream& message = *send_message_;
  message.Reset();
  // The code is set after Reset, which clears it. The position is then moved past the header, so
  // the caller's writes form the payload and WriteHeader can fill the space in front later.
  message.SetCode(code);
  message.SetPosition(kHeaderSize);
}

// The payload is recoded through work_, because it cannot be read and overwritten in the same
// buffer. The header bytes stay where they are.
void TKVNCommsManager::RecodePayload(TKVNCommsMemoryStream& message, bool compressing) {
  try {
    work_.Clear();
    message.SetPosition(kHeaderSize);
    if (compressing) {
      work_.SetCapacity(static_cast<std::int32_t>(message.GetSize()));
      compression_.Compress(message, work_);
    } else {
      // A small message can unpack to a very large one, so the output is held to the same limit as
      // a message that arrives uncompressed.
      compression_.Uncompress(message, work_, max_message_size_ - kHeaderSize);
    }
    const auto recoded = static_cast<std::int32_t>(work_.GetSize());
    // The stream is resized before the copy so that the result fits, and its memory is asked for
    // afterwards, since growing may move it.
    message.SetSize(static_cast<std::int64_t>(kHeaderSize) + recoded);
    std::memcpy(message.GetMemory() + kHeaderSize, work_.GetMemory(), recoded);
  } catch (...) {
    work_.Clear();
    throw;
  }
  work_.Clear();
}

// The order matters: compression changes the size, the header records that size, and enciphering
// covers the padding that the header step adds.
void TKVNCommsManager::EncodeMessage() {
  TKVNCommsMemoryStream& message = *send_message_;
  const std::int32_t wanted = compression_level_;
  const std::int32_t payload = message.GetPayloadSize();
  std::int32_t used = wanted;
  if (wanted == 0 || payload <= kStoredPayload)
    used = 0;
  else if (payload <= kFastPayload)
    used = 1;
  // The code carries both the level used and, if it differs, the level wanted. With level 6 set, a
  // payload of 5000 bytes gives 6, one of 500 gives 61 and one of 10 gives 60. The peer can thus
  // unpack the message and still learn the wanted level.
  message.SetCompressionCode(used == wanted ? used : used + 10 * wanted);

  if (used != 0) {
    compression_.SetLevel(used);
    RecodePayload(message, true);
  }

  message.WriteHeader();
  if (MessageEnciphered(message.Code())) {
    // Enciphering starts after the header, because the receiver needs the sizes and the code
    // before it can decipher anything.
    message.SetPosition(kHeaderSize);
    message.Encrypt(message.TotalSize() - kHeaderSize);
  }
  message.SetPosition(0);
}

void TKVNCommsManager::SendMessage() {
  if (!attached_)
    return;
  TKVNCommsMemoryStream& message = *send_message_;
  const std::int64_t size = message.GetSize();
  TKVNCommsProgressInfo& info = send_progress_->CommsInfo();
  {
    ProgressRun run(*send_progress_);
    message.SetPosition(0);
    try {
      // The loop relies on Send to move the stream's position. It also ends if the socket closes
      // or the manager is detached partway, and the test of the position below then reports the
      // failure.
      while (attached_ && socket_->IsOpen() && message.GetPosition() < size) {
        const auto count =
            static_cast<std::int32_t>(std::min<std::int64_t>(kChunkSize, size - message.GetPosition()));
        socket_->Send(message, count);
        info.Bytes = static_cast<std::int32_t>(message.GetPosition());
        info.PercentDone = Percent(message.GetPosition(), size);
        send_progress_->Progress();
      }
    } catch (const EKVNException&) {
      // Engine errors pass through unchanged and keep their own code; other platform exceptions
      // are turned into a failure by the next handler.
      throw;
    } catch (const pw::Exception& error) {
      Fail(error.Message());
    }
    if (message.GetPosition() != size)
      Fail(kSendFailed);
    info.Bytes = static_cast<std::int32_t>(size);
  }
}

bool TKVNCommsManager::WaitForPeer(bool& go_on) {
  // The limit is in seconds and is multiplied in 64 bits. 3,000,000 seconds would be 3,000,000,000
  // ms, more than the wait can take, so it is held at the largest 32-bit value.
  const std::int64_t ms = static_cast<std::int64_t>(time_limit_) * 1000;
  if (socket_->WaitForData(static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 0, INT32_MAX))))
    return true;
  DoTimeout(go_on);
  return false;
}

// The size is a position counted from the start of the message, not a number of bytes still to
// come. ReceiveMessage can therefore ask first for the header and then for the total, and the
// second call goes on where the first stopped.
bool TKVNCommsManager::ReceiveUpTo(std::int32_t size, bool& go_on, bool reporting) {
  TKVNCommsMemoryStream& message = *receive_message_;
  TKVNCommsProgressInfo& info = receive_progress_->CommsInfo();
  while (attached_ && go_on && socket_->IsOpen() && message.GetPosition() < size) {
    const std::int64_t position = message.GetPosition();
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(kChunkSize, size - position));
    // The buffer grows with the bytes that arrive, doubling, never beyond the declared size;
    // the bytes are received into it, so it is not cleared first.
    if (position + count > message.GetCapacity()) {
      // The larger size is set only to gain capacity, then the former size and position are put
      // back. At position 5000 with 1000 bytes to take, a capacity of 5500 and a declared size of
      // 20000, the new capacity is asked for as 11000. A false size in a header thus costs no
      // memory until bytes really come.
      const std::int64_t held = message.GetSize();
      message.SetSizeForOverwrite(std::min<std::int64_t>(
          size, std::max<std::int64_t>(position + count, 2 * std::int64_t{message.GetCapacity()})));
      message.SetSize(held);
      message.SetPosition(position);
    }
    // Bytes that have arrived already are taken without a wait, which is where most of them
    // are; the wait with its time limit comes only when nothing is there yet.
    bool nothing_yet = false;
    if (socket_->ReceiveArrived(message, count, nothing_yet) <= 0) {
      if (!nothing_yet)
        return false;
      // The result is not needed here. After a timeout go_on holds the decision, and the loop's
      // condition reads it before the next attempt.
      WaitForPeer(go_on);
      continue;
    }
    if (reporting) {
      info.Bytes = static_cast<std::int32_t>(message.GetPosition());
      info.PercentDone = Percent(message.GetPosition(), size);
      receive_progress_->Progress();
    }
  }
  return message.GetPosition() == size;
}

void TKVNCommsManager::ReceiveMessage(bool& go_on) {
  if (!attached_)
    return;
  go_on = true;
  TKVNCommsMemoryStream& message = *receive_message_;
  while (attached_ && go_on && socket_->IsOpen()) {
    // After a timeout the loop's condition decides: if the handler left go_on true the wait starts
    // again, otherwise the method returns without an error. The caller must look at go_on before
    // it decodes anything.
    if (!WaitForPeer(go_on))
      continue;
    TKVNCommsProgressInfo& info = receive_progress_->CommsInfo();
    // The run starts only once data has arrived, so the wait for the peer's first byte lies
    // outside it.
    ProgressRun run(*receive_progress_);
    bool whole = false;
    try {
      message.Reset();
      // A header may come in more than one piece; only the peer's close before its end
      // means it was not sent.
      if (!ReceiveUpTo(kHeaderSize, go_on, false)) {
        if (!go_on)
          return;
        throw pw::Exception(kSignatureMissing);
      }
      message.ReadHeader(max_message_size_);
      whole = ReceiveUpTo(message.TotalSize(), go_on, true);
    } catch (const EKVNException&) {
      throw;
    } catch (const pw::Exception& error) {
      Fail(error.Message());
    }
    if (!go_on)
      return;
    // The header came but the rest did not, because the connection ended early. A timeout that was
    // given up has already returned above.
    if (!whole)
      Fail(kReceiveFailed);
    info.Bytes = static_cast<std::int32_t>(message.GetSize());
    return;
  }
  // The connection was closed (or detached) before a message came: no message is no success.
  if (go_on)
    Fail(kReceiveFailed);
}

// Undoes EncodeMessage in reverse: decipher, drop the padding, uncompress. The position is left at
// the start of the payload, ready for the caller's reads.
TKVNCommsMemoryStream& TKVNCommsManager::DecodeMessage() {
  sending_current_ = false;
  TKVNCommsMemoryStream& message = *receive_message_;
  if (MessageEnciphered(message.Code())) {
    message.SetPosition(kHeaderSize);
    message.Decrypt(message.TotalSize() - kHeaderSize);
  }
  // The padding is cut only now, because it was enciphered together with the data. It has to go
  // before the payload is uncompressed.
  message.SetSize(message.DataSize());

  const std::int32_t code = message.CompressionCode();
  if (adopt_peer_level_) {
    // Code 61 means level 6 was wanted and 1 used, while a single digit stands for both. Taking
    // over the wanted level lets the replies follow the peer's setting even if this message was
    // too short to be compressed that way.
    const std::int32_t wanted = code < 10 ? code : code / 10;
    // A code no sender writes would leave a level the compressor refuses at the next reply.
    if (wanted >= 0 && wanted <= 9)
      compression_level_ = wanted;
  }
  const std::int32_t used = code < 10 ? code : code % 10;
  if (used != 0)
    RecodePayload(message, false);
  message.SetPosition(kHeaderSize);
  return message;
}

// There is one spare message, so saves do not nest: a second save before the restore replaces the
// first.
void TKVNCommsManager::SaveCurrentMessage() {
  saved_sending_current_ = sending_current_;
  spare_message_->Assign(GetCurrentStream());
}

void TKVNCommsManager::RestoreCurrentMessage() {
  // The direction is restored first, because GetCurrentStream uses it to choose the stream that
  // receives the saved message.
  sending_current_ = saved_sending_current_;
  GetCurrentStream().Assign(*spare_message_);
}

std::int32_t TKVNCommsManager::GetSendElapsed() { return send_progress_->GetElapsed(); }

std::int32_t TKVNCommsManager::GetReceiveElapsed() { return receive_progress_->GetElapsed(); }

}  // namespace kvn
