// MD5 framing (buffering, padding, length) over the library's block compression, and Blowfish
// CBC chaining over the library's block cipher. The library reads Blowfish halves as big-endian
// words, the byte order the published test vectors use.
#include "dbengine/foundation/digest_cipher.h"

#include <nettle/md5.h>

#include <cstring>

#include "dbengine/foundation/stream.h"
#include "platform/core/byte_order.h"
#include "platform/core/exception.h"

namespace kvn {
namespace {

// The buffered byte count is found by masking with this value minus 1, which works only while the
// block size is a power of two.
constexpr std::size_t kBlockBytes = 64;

// Copying through 64-bit locals accepts a block at any alignment, and since XOR works bit by bit
// the result does not depend on the machine's byte order.
void Xor8(std::uint8_t* target, const std::uint8_t* with) {
  std::uint64_t a;
  std::uint64_t b;
  std::memcpy(&a, target, 8);
  std::memcpy(&b, with, 8);
  a ^= b;
  std::memcpy(target, &a, 8);
}

}  // namespace

TKVNDigest::TKVNDigest() { Init(); }

void TKVNDigest::Init() {
  // The four fixed MD5 starting words; any other values would give digests that no other MD5
  // implementation reproduces.
  state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  digest_.fill(0);
  bit_count_.fill(0);
  buffer_.fill(0);
  padding_.fill(0);
  padding_[0] = 0x80;
}

void TKVNDigest::Transform(const std::uint8_t* block) { nettle_md5_compress(state_.data(), block); }

void TKVNDigest::Update(const void* bytes, std::size_t count) {
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  // The bytes waiting in buffer_ are not counted separately but derived from the bit count, so
  // this must be read before the count is advanced below.
  std::size_t index = (bit_count_[0] >> 3) & (kBlockBytes - 1);
  // The two halves are joined so that a carry leaves the low word: 0xFFFFFFF8 bits plus one byte
  // becomes low 0, high 1.
  const std::uint64_t bits =
      ((std::uint64_t{bit_count_[1]} << 32) | bit_count_[0]) + (std::uint64_t{count} << 3);
  bit_count_[0] = static_cast<std::uint32_t>(bits);
  bit_count_[1] = static_cast<std::uint32_t>(bits >> 32);

  std::size_t done = 0;
  const std::size_t part = kBlockBytes - index;
  // Input that completes the buffered block is compressed from buffer_, then further whole blocks
  // straight from the input. A first call with 100 bytes compresses 64 and leaves 36 buffered.
  if (count >= part) {
    std::memcpy(buffer_.data() + index, input, part);
    Transform(buffer_.data());
    for (done = part; done + kBlockBytes <= count; done += kBlockBytes)
      Transform(input + done);
    index = 0;
  }
  if (count > done)
    std::memcpy(buffer_.data() + index, input + done, count - done);
}

void TKVNDigest::Final() {
  std::uint8_t length[8];
  // The length is stored before padding because the Update calls below advance bit_count_ too, and
  // MD5 wants the length of the message alone.
  pw::StoreLE(length, bit_count_[0]);
  pw::StoreLE(length + 4, bit_count_[1]);
  const std::size_t index = (bit_count_[0] >> 3) & (kBlockBytes - 1);
  // Pads to 56 bytes modulo 64, so that the 8 length bytes end a block exactly. With 36 bytes
  // buffered it adds 20; with 60 there is no room left, so it adds 60 and spills into another
  // block. At least one byte is always added.
  Update(padding_.data(), index < 56 ? 56 - index : 120 - index);
  Update(length, sizeof length);
  for (std::size_t i = 0; i < state_.size(); ++i)
    pw::StoreLE(digest_.data() + 4 * i, state_[i]);
  state_.fill(0);
  bit_count_.fill(0);
  buffer_.fill(0);
}

void TKVNDigest::DigestString(const pw::AnsiString& text) {
  Init();
  Update(text.data(), text.size());
  Final();
}

bool TKVNDigest::IsEqual(const TKVNDigest& other) const {
  std::uint8_t difference = 0;
  // Differing bits are gathered without an early exit, so zero remains only when all 16 byte pairs
  // match.
  for (std::size_t i = 0; i < digest_.size(); ++i)
    difference |= digest_[i] ^ other.digest_[i];
  return difference == 0;
}

void TKVNDigest::SaveToStream(TKVNStream& stream) const {
  stream.WriteBuffer(digest_.data(), kDigestSize);
}

void TKVNDigest::LoadFromStream(TKVNStream& stream) {
  digest_.fill(0);
  stream.ReadBuffer(digest_.data(), kDigestSize);
}

// The library's schedule is the standard one: P entries XORed with the key bytes taken
// cyclically and combined big-endian, then 521 encryptions of the zero block. Its weak-key
// answer is no reason to refuse a key, the engine never did.
void TKVNBlowfish::SetKey(const std::uint8_t* key, std::int32_t length,
                          const std::uint8_t* initial_vector) {
  // Checked before anything is changed, so a refused key leaves the previous key and vectors in
  // place.
  if (key == nullptr || length <= 0)
    throw pw::Exception("The cipher key is empty");
  if (initial_vector != nullptr)
    std::memcpy(initial_vector_.data(), initial_vector, kBlockSize);
  else
    initial_vector_.fill(0);
  chaining_vector_ = initial_vector_;
  nettle_blowfish_set_key(&context_, static_cast<std::size_t>(length), key);
}

void TKVNBlowfish::EncryptBlock(std::uint8_t* block) const {
  nettle_blowfish_encrypt(&context_, kBlockSize, block, block);
}

void TKVNBlowfish::DecryptBlock(std::uint8_t* block) const {
  nettle_blowfish_decrypt(&context_, kBlockSize, block, block);
}

void TKVNBlowfish::EncryptCBC(std::uint8_t* buffer, std::int32_t offset) {
  std::uint8_t* block = buffer + offset;
  Xor8(block, chaining_vector_.data());
  EncryptBlock(block);
  // The ciphertext just made is mixed into the next block, so blocks must be enciphered in
  // sequence.
  std::memcpy(chaining_vector_.data(), block, kBlockSize);
}

void TKVNBlowfish::DecryptCBC(std::uint8_t* buffer, std::int32_t offset) {
  std::uint8_t* block = buffer + offset;
  std::array<std::uint8_t, kBlockSize> enciphered;
  // Decryption overwrites the block in place, yet the next block needs this one's ciphertext as
  // its chaining value, so it is copied first.
  std::memcpy(enciphered.data(), block, kBlockSize);
  DecryptBlock(block);
  Xor8(block, chaining_vector_.data());
  chaining_vector_ = enciphered;
}

}  // namespace kvn
