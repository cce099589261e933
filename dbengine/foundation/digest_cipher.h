// The engine's MD5 digest (signatures, key derivation) and its Blowfish cipher with CBC
// chaining (enciphered file parts and messages). The block functions are the library's; the
// message framing and padding of the digest and the chaining and key use of the cipher are the
// engine's own, so that digests and ciphertext match what older files and peers hold.
#ifndef DBENGINE_FOUNDATION_DIGEST_CIPHER_H
#define DBENGINE_FOUNDATION_DIGEST_CIPHER_H

#include <nettle/blowfish.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/core/ansi_string.h"

namespace kvn {

class TKVNStream;

class TKVNDigest {
 public:
  static constexpr std::int32_t kDigestSize = 16;
  using Bytes = std::array<std::uint8_t, kDigestSize>;

  TKVNDigest();

  // Starts a new digest; the last result is cleared too.
  void Init();
  void Update(const void* bytes, std::size_t count);
  // Pads, takes the result and wipes the working state; Init must come before a new digest.
  void Final();
  // The compression of one 64-byte block into the chaining state.
  void Transform(const std::uint8_t* block);
  // Init, Update with the text's bytes, Final.
  void DigestString(const pw::AnsiString& text);

  void Assign(const TKVNDigest& other) { digest_ = other.digest_; }
  // Takes the same time whichever byte differs.
  bool IsEqual(const TKVNDigest& other) const;
  const Bytes& GetDigest() const { return digest_; }

  // The bare 16 bytes, no length or tag.
  void SaveToStream(TKVNStream& stream) const;
  void LoadFromStream(TKVNStream& stream);

 private:
  Bytes digest_{};                        // the result of the last Final
  std::array<std::uint32_t, 4> state_{};  // chaining words A, B, C, D
  std::array<std::uint32_t, 2> bit_count_{};  // message length in bits, low word first
  std::array<std::uint8_t, 64> buffer_{};     // partial input block
  std::array<std::uint8_t, 64> padding_{};    // 0x80 followed by zeros
};

class TKVNBlowfish {
 public:
  static constexpr std::int32_t kBlockSize = 8;

  // Standard key schedule over key (taken cyclically); both vectors become initial_vector's
  // 8 bytes, or zeros when it is nil. A key needs at least one byte.
  void SetKey(const std::uint8_t* key, std::int32_t length, const std::uint8_t* initial_vector);
  // One 8-byte block in place; each half is a big-endian word.
  void EncryptBlock(std::uint8_t* block) const;
  void DecryptBlock(std::uint8_t* block) const;
  // The block at buffer + offset, chained with the previous block of the run.
  void EncryptCBC(std::uint8_t* buffer, std::int32_t offset);
  void DecryptCBC(std::uint8_t* buffer, std::int32_t offset);
  // Starts a new chain from the initial vector.
  void ResetChain() { chaining_vector_ = initial_vector_; }

 private:
  std::array<std::uint8_t, kBlockSize> initial_vector_{};
  std::array<std::uint8_t, kBlockSize> chaining_vector_{};
  blowfish_ctx context_{};  // the P-array and the four S-boxes
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_DIGEST_CIPHER_H
