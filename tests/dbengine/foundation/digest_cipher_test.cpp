/*
 * Checks the MD5 digest class and the Blowfish cipher against known answers: digests against the
 * RFC 1321 suite and nettle's MD5, cipher output against published ECB and CBC vectors. Expected
 * values are hex text, so bytes are turned into text for comparing and keys and blocks are read
 * back from text. The cipher works in place on the caller's buffer, which is why a test can
 * encrypt, compare, decrypt and compare the same bytes again. A chained run also depends on state
 * kept inside the cipher object, so the order of its calls matters.
 */
#include "dbengine/foundation/digest_cipher.h"

#include <gtest/gtest.h>
#include <nettle/md5.h>

#include <cstring>
#include <random>
#include <string>

#include "dbengine/foundation/memory_stream.h"
#include "platform/core/exception.h"

namespace kvn {
namespace {

// The high nibble comes first, so the byte 0xd4 gives "d4". The digits are lowercase because the
// expected strings are, and the comparison is case-sensitive.
std::string ToHex(const std::uint8_t* bytes, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string ToHex(const TKVNDigest& d) { return ToHex(d.GetDigest().data(), 16); }

// Reads two digits per byte. The loop needs a full pair, so an odd last digit is dropped ("abc"
// gives the single byte 0xab) and empty text gives no bytes. A pair such as "zz" makes std::stoi
// throw.
TKVNBytes FromHex(const std::string& text) {
  TKVNBytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(Digest, MatchesTheRfc1321TestSuite) {
  const struct {
    std::string text;
    const char* digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // One object serves the whole suite, so DigestString has to start afresh each time; input left
  // over from "a" would spoil the digest of "abc".
  TKVNDigest d;
  for (const auto& c : suite) {
    d.DigestString(c.text);
    EXPECT_EQ(c.digest, ToHex(d)) << '"' << c.text << '"';
  }
}

// Our framing against the library's own, across every length around the 56- and 64-byte
// boundaries and with the input split at arbitrary places.
TEST(Digest, UpdatesInAnyPiecesEqualTheLibrarysDigest) {
  // A fixed seed gives the same bytes and the same cuts on every run, so a failure can be
  // repeated.
  std::mt19937 random(1321);
  std::string data(3000, '\0');
  for (auto& c : data)
    c = static_cast<char>(random());
  // MD5 padding takes at least 9 bytes, one marker and an 8-byte length. 55 bytes therefore just
  // fill one block (55 + 9 = 64) while 56 spill into a second; 119 and 120 do the same at the end
  // of the second block.
  for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 3000u}) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, length, reinterpret_cast<const std::uint8_t*>(data.data()));
    std::uint8_t expected[16];
    md5_digest(&ctx, 16, expected);

    // Updated with no Init before it, so a newly constructed digest has to be ready for input.
    TKVNDigest d;
    std::size_t done = 0;
    // For length 0 the loop doesn't run, and Final has to give the digest of no input at all.
    while (done < length) {
      // A piece is 0 to 149 bytes, cut to what is left. A piece of 0 must change nothing, and one
      // above 64 covers at least one block boundary.
      const std::size_t piece = std::min<std::size_t>(random() % 150, length - done);
      d.Update(data.data() + done, piece);
      done += piece;
    }
    d.Final();
    EXPECT_EQ(ToHex(expected, 16), ToHex(d)) << length;
  }
}

TEST(Digest, EqualDigestsCompareEqualAndAssignCopiesTheBytes) {
  TKVNDigest a;
  TKVNDigest b;
  TKVNDigest c;
  a.DigestString("kqz signature");
  b.DigestString("kqz signature");
  c.DigestString("kqz signaturf");
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqual(c));
  // c held a different digest until here, so equality afterwards shows that the old bytes were
  // replaced.
  c.Assign(a);
  EXPECT_TRUE(c.IsEqual(a));
}

TEST(Digest, StreamsAsTheBare16Bytes) {
  TKVNDigest a;
  a.DigestString("abc");
  TKVNMemoryStream s;
  // A marker byte puts the digest at offset 1. The total of 17 then shows that 16 bytes were added
  // with no length or header.
  s.WriteByte(0x55);
  a.SaveToStream(s);
  EXPECT_EQ(17, s.GetSize());
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", ToHex(s.GetMemory() + 1, 16));
  // Loading starts at the stream's current position, so the marker byte has to be skipped first.
  s.SetPosition(1);
  TKVNDigest b;
  b.LoadFromStream(s);
  EXPECT_TRUE(b.IsEqual(a));
}

TEST(Digest, InitClearsTheLastResult) {
  TKVNDigest d;
  d.DigestString("abc");
  d.Init();
  // 16 zero bytes print as 32 zero digits.
  EXPECT_EQ(std::string(32, '0'), ToHex(d));
  // Feeding "abc" in two parts gives the plain digest of "abc" only if Init left nothing of the
  // earlier input behind.
  d.Update("ab", 2);
  d.Update("c", 1);
  d.Final();
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", ToHex(d));
}

TEST(Blowfish, ReproducesThePublishedEcbVectors) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } vectors[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
      {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
      {"07a1133e4a0b2686", "0248d43806f67172", "1730e5778bea1da4"},
      {"3849674c2602319e", "51454b582ddf440a", "a25e7856cf2651eb"},
      {"04b915ba43feb5b6", "42fd443059577fa2", "353882b109ce8f1a"},
      {"0113b970fd34f2ce", "059b5e0851cf143a", "48f4d0884c379918"},
      {"0170f175468fb5e6", "0756d8e0774761d2", "432193b78951fc98"},
      {"43297fad38e373fe", "762514b829bf486a", "13f04154d69d1ae5"},
      {"07a7137045da2a16", "3bdd119049372802", "2eedda93ffd39c79"},
      {"04689104c2fd3b2f", "26955f6835af609a", "d887e0393c2da6e3"},
      {"37d06bb516cb7546", "164d5e404f275232", "5f99d04f5b163969"},
      {"1f08260d1ac2465e", "6b056e18759f5cca", "4a057a3b24d3977b"},
      {"584023641aba6176", "004bd6ef09176062", "452031c1e4fada8e"},
      {"025816164629b007", "480d39006ee762f2", "7555ae39f59b87bd"},
      {"49793ebc79b3258f", "437540c8698f3cfa", "53c55f9cb49fc019"},
      {"4fb05e1515ab73a7", "072d43a077075292", "7a8e7bfa937e89a3"},
      {"49e95d6d4ca229bf", "02fe55778117f12a", "cf9c5d7a4986adb5"},
      {"018310dc409b26d6", "1d9d5c5018f728c2", "d1abb290658bc778"},
      {"1c587f1c13924fef", "305532286d6f295a", "55cb3774d13ef201"},
      {"0101010101010101", "0123456789abcdef", "fa34ec4847b268b2"},
      {"1f1f1f1f0e0e0e0e", "0123456789abcdef", "a790795108ea3cae"},
      {"e0fee0fef1fef1fe", "0123456789abcdef", "c39e072d9fac631d"},
      {"0000000000000000", "ffffffffffffffff", "014933e0cdaff6e4"},
      {"ffffffffffffffff", "0000000000000000", "f21e9a77b71c49bc"},
      {"0123456789abcdef", "0000000000000000", "245946885754369a"},
      {"fedcba9876543210", "ffffffffffffffff", "6b5c5a9c5d9e0a5a"},
  };
  for (const auto& v : vectors) {
    const TKVNBytes key = FromHex(v.key);
    TKVNBytes block = FromHex(v.plain);
    TKVNBlowfish cipher;
    // No chaining vector is given, since single blocks don't use one.
    cipher.SetKey(key.data(), 8, nullptr);
    cipher.EncryptBlock(block.data());
    EXPECT_EQ(v.cipher, ToHex(block.data(), 8)) << v.key;
    // block now holds the cipher text, so decrypting it must bring back the plain text with the
    // same key setup.
    cipher.DecryptBlock(block.data());
    EXPECT_EQ(v.plain, ToHex(block.data(), 8)) << v.key;
  }
}

// Blowfish mixes the key into 72 bytes of subkeys, starting over when the key runs out. A 7-byte
// key is thus used ten times and then its first two bytes once more. The lengths 7 and 13 matter
// because they don't divide into 32-bit words.
TEST(Blowfish, KeysOfAnyLengthAreTakenCyclically) {
  const TKVNBytes key = FromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677");
  const struct {
    std::int32_t length;
    const char* cipher;
  } vectors[] = {
      {4, "be1e639408640f05"},  {7, "8bb77032f960629d"},  {8, "e87a244e2cc85e82"},
      {13, "884f80625060b8b4"}, {16, "93142887ee3be15c"}, {24, "05044b62fa52d080"},
  };
  for (const auto& v : vectors) {
    TKVNBytes block = FromHex("fedcba9876543210");
    TKVNBlowfish cipher;
    cipher.SetKey(key.data(), v.length, nullptr);
    cipher.EncryptBlock(block.data());
    EXPECT_EQ(v.cipher, ToHex(block.data(), 8)) << v.length;
  }
}

TEST(Blowfish, CbcChainsFromTheGivenVector) {
  // The published CBC vector: "7654321 Now is the time for " with its terminator, zero-padded.
  const TKVNBytes key = FromHex("0123456789abcdeff0e1d2c3b4a59687");
  const TKVNBytes vector = FromHex("fedcba9876543210");
  TKVNBytes data(32, 0);
  // The text is 28 characters long, so the last four bytes keep the zeros the buffer was made with
  // and fill up the fourth block.
  std::memcpy(data.data(), "7654321 Now is the time for ", 28);
  TKVNBlowfish cipher;
  cipher.SetKey(key.data(), 16, vector.data());
  // The offset counts bytes. Blocks have to be taken in ascending order, because each one is
  // chained to the cipher block before it.
  for (std::int32_t offset = 0; offset < 32; offset += 8)
    cipher.EncryptCBC(data.data(), offset);
  EXPECT_EQ("6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc",
            ToHex(data.data(), 32));

  // After encrypting, the chain stands at the last cipher block. Decryption has to begin from the
  // vector given to SetKey, and ResetChain brings that back.
  cipher.ResetChain();
  for (std::int32_t offset = 0; offset < 32; offset += 8)
    cipher.DecryptCBC(data.data(), offset);
  EXPECT_EQ(0, std::memcmp(data.data(), "7654321 Now is the time for \0\0\0\0", 32));
}

TEST(Blowfish, ASecondBlockDependsOnTheFirstAndResetChainRepeatsARun) {
  const TKVNBytes key = FromHex("00112233445566778899aabbccddeeff");
  TKVNBlowfish cipher;
  cipher.SetKey(key.data(), 16, nullptr);
  TKVNBytes run1(16, 0x41);
  cipher.EncryptCBC(run1.data(), 0);
  cipher.EncryptCBC(run1.data(), 8);
  EXPECT_NE(0, std::memcmp(run1.data(), run1.data() + 8, 8));  // equal plain blocks differ

  // Without the reset the second run would chain from the first run's last block and come out
  // different.
  cipher.ResetChain();
  TKVNBytes run2(16, 0x41);
  cipher.EncryptCBC(run2.data(), 0);
  cipher.EncryptCBC(run2.data(), 8);
  EXPECT_EQ(run1, run2);

  // The first CBC block from the zero vector is the block cipher's own output.
  TKVNBytes single(8, 0x41);
  // Two chained blocks have passed since the reset, yet EncryptBlock takes no notice of the chain.
  // Combining the plain block with a zero vector leaves it unchanged, hence the equal results.
  cipher.EncryptBlock(single.data());
  EXPECT_EQ(0, std::memcmp(single.data(), run1.data(), 8));
}

TEST(Blowfish, AnEmptyKeyIsRefused) {
  TKVNBlowfish cipher;
  const std::uint8_t byte = 1;
  // Here the pointer is good and the length is 0; the next call has a null pointer and a usable
  // length, so each condition is refused by itself.
  EXPECT_THROW(cipher.SetKey(&byte, 0, nullptr), pw::Exception);
  EXPECT_THROW(cipher.SetKey(nullptr, 16, nullptr), pw::Exception);
}

}  // namespace
}  // namespace kvn
