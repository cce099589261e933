// The configuration file's envelope read from untrusted bytes: the 56-byte header (signature,
// character set, encryption flag, password digest, update counter, body length) and the body,
// each deciphered, then the body loaded, as a session opening its configuration reads them;
// afterwards a read and an update that writes the file back. The first byte chooses the form.
// Its low bit clear: the rest of the input is the file as it lies on disk. Set: the rest is the
// header and the body in clear, enciphered here with the engine's key, so that inputs get past
// the cipher; with the second bit clear the header is first given the engine's signature,
// encryption flag and password digest, and with the third bit set a body length that the
// file holds, so that they reach the body. A finding is a crash, a sanitizer report, an
// allocation far beyond the input, or an exception other than the engine's own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/catalog/config_file.h"
#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/catalog/catalog_test_support.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace {

void PutDigest(std::vector<std::uint8_t>& bytes, std::size_t at, const kvn::TKVNDigest& digest) {
  kvn::TKVNMemoryStream stream;
  digest.SaveToStream(stream);
  std::memcpy(bytes.data() + at, stream.GetMemory(), 16);
}

// The clear header and body enciphered as the configuration manager writes them.
void Encipher(std::vector<std::uint8_t>& bytes, const kvn::TKVNDigest& key) {
  kvn::TKVNMemoryStream stream;
  stream.SetEncryptionKey(key);
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  stream.Encrypt(kvn::kConfigHeaderSize);
  const std::int32_t body = static_cast<std::int32_t>(bytes.size()) - kvn::kConfigHeaderSize;
  stream.SetPosition(kvn::kConfigHeaderSize);
  stream.Encrypt(body - body % 8);
  std::memcpy(bytes.data(), stream.GetMemory(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static kvn::TKVNEnvironment environment;
  kvn::TKVNMemoryFileManager files(&environment);
  kvn::TKVNConfigFileSettings settings;
  settings.ConfigurationPath = "/m";
  const std::uint8_t form = data[0];
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if ((form & 1) != 0) {
    bytes.resize(std::max<std::size_t>(bytes.size(), kvn::kConfigHeaderSize));
    kvn::TKVNDigest password;
    password.DigestString(settings.EncryptionPassword);
    if ((form & 2) == 0) {
      kvn::TKVNDigest signature;
      signature.DigestString(settings.Signature);
      PutDigest(bytes, 0, signature);
      std::memset(bytes.data() + 16, 0, 4);  // character set 0
      bytes[20] = 1;                         // enciphered
      PutDigest(bytes, 21, password);
    }
    if ((form & 4) != 0) {
      const std::int32_t body =
          static_cast<std::int32_t>(bytes.size() - kvn::kConfigHeaderSize) / 8 * 8;
      std::memcpy(bytes.data() + 45, &body, 4);
    }
    Encipher(bytes, password);
  }
  {
    std::unique_ptr<kvn::TKVNFileStream> stream =
        files.CreateFile("/m/KVNConfig.KVNCfg", false, false, false);
    stream->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
  kvn::test::TestConfig config;
  kvn::testing::TestLockManager locks(&config, &files);
  locks.SetLockFileName("/m/KVNConfig.KVNLck");
  locks.Open();
  kvn::TKVNConfigManager manager(&config, &files, &locks, settings);
  try {
    manager.Activate();
    manager.BeginRead();
    manager.EndRead();
    manager.BeginUpdate();
    manager.EndUpdate();
  } catch (const kvn::EKVNException&) {
  }
  try {
    manager.Deactivate();
  } catch (const kvn::EKVNException&) {
  }
  return 0;
}
