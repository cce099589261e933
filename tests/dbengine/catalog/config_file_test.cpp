// The configuration file: its header as an independent Blowfish-CBC reads it, re-reading by
// the update counter, the header checks, the restore of a failed write, and the stream
// versions of the configuration body.
#include <nettle/blowfish.h>
#include <nettle/md5.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/config_file.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/os_file.h"
#include "tests/dbengine/catalog/catalog_test_support.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kvn::testing::TempFolder;
using kvn::testing::TestLockManager;

// The digest covers the characters of the text without a terminator and comes from nettle, so an
// error in the engine's own MD5 can't cancel itself out in the comparisons. It serves both as the
// Blowfish key and as the stored form of the signature.
Bytes Md5(const std::string& text) {
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  Bytes digest(MD5_DIGEST_SIZE);
  md5_digest(&context, digest.size(), digest.data());
  return digest;
}

// Blowfish-CBC from an all-zero vector, block by block with nettle's bare cipher.
Bytes Cbc(const Bytes& key, Bytes data, bool encipher) {
  blowfish_ctx context;
  blowfish_set_key(&context, key.size(), key.data());
  // The chain holds the previous ciphertext block. It starts from zero on each call, so the header
  // and the body must be passed in separate calls, because each is its own chain in the file.
  std::uint8_t chain[8] = {};
  // Only whole blocks are processed; a tail of one to seven bytes would be returned unchanged. The
  // 56-byte header is exactly seven blocks.
  for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
    std::uint8_t block[8];
    if (encipher) {
      for (int i = 0; i < 8; ++i) block[i] = data[at + i] ^ chain[i];
      // Enciphering straight into the chain leaves the new ciphertext in place for the next
      // block's XOR.
      blowfish_encrypt(&context, 8, chain, block);
      std::memcpy(&data[at], chain, 8);
    } else {
      blowfish_decrypt(&context, 8, block, &data[at]);
      for (int i = 0; i < 8; ++i) block[i] ^= chain[i];
      // The ciphertext has to be saved into the chain before the next line overwrites it with
      // plaintext; swapped, every block after the first would decipher wrongly.
      std::memcpy(chain, &data[at], 8);
      std::memcpy(&data[at], block, 8);
    }
  }
  return data;
}

std::int32_t Int32At(const Bytes& bytes, std::size_t at) {
  std::int32_t value = 0;
  // The copy allows for unaligned offsets such as 37 and 45, where a cast pointer would not be
  // valid. It reads in the host's byte order and checks no bounds, so four bytes must exist at the
  // offset.
  std::memcpy(&value, &bytes[at], 4);
  return value;
}

Bytes ReadFileBytes(const std::string& path) {
  // A file that can't be opened yields an empty vector and no error, so a test should check the
  // size before it slices the result.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The defaults are taken from a default-constructed settings object, so the tests follow the
// engine if its default password or signature changes.
const std::string kPassword = TKVNConfigFileSettings{}.EncryptionPassword;
const std::string kSignature = TKVNConfigFileSettings{}.Signature;

// A file manager whose streams of one file refuse to write past the header while armed.
class FailingStream : public TKVNFileStream {
 public:
  FailingStream(TKVNFile* file, const bool& armed) : TKVNFileStream(file), armed_(armed) {}
  std::int32_t WriteBuffer(const void* buffer, std::int32_t n) override {
    // The position is tested before the write, so a write that starts inside the header still goes
    // through and the first one at or beyond the header's end throws. The failure thus strikes a
    // file that is already open for writing.
    if (armed_ && GetPosition() >= kConfigHeaderSize) throw pw::Exception("The disk is full");
    return TKVNFileStream::WriteBuffer(buffer, n);
  }

 private:
  // This is a reference to the manager's flag, so arming takes effect on streams that are already
  // open. The manager has to outlive its streams.
  const bool& armed_;
};

class FailingFileManager : public TKVNOSFileManager {
 public:
  using TKVNOSFileManager::TKVNOSFileManager;
  std::unique_ptr<TKVNFileStream> CreateFileStream(TKVNFile* file) override {
    // The length test comes first because subtracting 7 from a shorter name would wrap around. The
    // suffix must be at the very end, so a name ending in ".KVNCfg.Old" and the lock file get
    // ordinary streams.
    if (file->FileName().size() >= 7 &&
        file->FileName().compare(file->FileName().size() - 7, 7, ".KVNCfg") == 0)
      return std::make_unique<FailingStream>(file, armed);
    return TKVNOSFileManager::CreateFileStream(file);
  }
  bool armed = false;
};

// One session of one process: its configuration, lock manager and file manager.
struct ConfigSession {
  ConfigSession(TKVNFileManager& files, const std::string& folder,
          TKVNConfigFileSettings settings = {})
      : locks(&config, &files) {
    // The lock file needs its name before Open, and the lock manager is opened before the
    // configuration manager is built on it.
    locks.SetLockFileName(folder + "/KVNConfig.KVNLck");
    locks.Open();
    // The settings were passed by value, so setting the folder here doesn't touch the caller's
    // object, which some tests use for several sessions.
    settings.ConfigurationPath = folder;
    manager = std::make_unique<TKVNConfigManager>(&config, &files, &locks, settings);
    // The hook is set before a test calls Activate, so the load done by activation is counted too.
    manager->BeforeLoad = [this](TKVNLockableConfigObject*) { ++loads; };
  }
  // Deactivating in the destructor body happens while the lock manager and the configuration still
  // exist.
  ~ConfigSession() { manager->Deactivate(); }

  // The order of these members matters: locks is built with the address of config, and manager
  // with both. Destruction runs the other way, so manager goes first.
  TestConfig config;
  TestLockManager locks;
  std::unique_ptr<TKVNConfigManager> manager;
  int loads = 0;
};

class ConfigFile : public ::testing::Test {
 protected:
  std::string ConfigPath() const { return folder.File("KVNConfig.KVNCfg"); }

  TempFolder folder;
  // Declared before files, which keeps its address. All disk sessions of a test share that one
  // file manager, so arming it affects each of them.
  TKVNEnvironment environment;
  FailingFileManager files{&environment};
};

TEST_F(ConfigFile, NewFileHasTheHeaderAnIndependentCipherReads) {
  {
    // The inner scope ends the session before the file's bytes are read below.
    ConfigSession session(files, folder.Path());
    session.manager->Activate();
  }
  const Bytes file = ReadFileBytes(ConfigPath());
  ASSERT_GT(file.size(), 56u);
  const Bytes key = Md5(kPassword);
  // The seven blocks divide into signature digest 0 to 15, character set 16 to 19, encrypted flag
  // 20, password digest 21 to 36, update counter 37 to 40, reserved 41 to 44, body length 45 to 48
  // and seven zero bytes 49 to 55, which makes 56.
  const Bytes header = Cbc(key, Bytes(file.begin(), file.begin() + 56), false);
  EXPECT_EQ(Md5(kSignature), Bytes(header.begin(), header.begin() + 16));
  EXPECT_EQ(0, Int32At(header, 16)) << "character set";
  EXPECT_EQ(1, header[20]) << "encrypted flag";
  // The digest stored in the header is the very key that enciphers it.
  EXPECT_EQ(key, Bytes(header.begin() + 21, header.begin() + 37));
  EXPECT_EQ(1, Int32At(header, 37)) << "update counter";
  EXPECT_EQ(0, Int32At(header, 41)) << "reserved";
  const std::int32_t body_length = Int32At(header, 45);
  // The stored length counts the enciphered body as it lies in the file, after it has been brought
  // to a multiple of the 8-byte block.
  EXPECT_EQ(static_cast<std::int32_t>(file.size()) - 56, body_length);
  EXPECT_EQ(0, body_length % 8);
  EXPECT_EQ(Bytes(7, 0), Bytes(header.begin() + 49, header.end()));

  // Deciphering the body separately shows that its chain starts again from the zero vector and
  // doesn't continue from the last header block.
  const Bytes body = Cbc(key, Bytes(file.begin() + 56, file.end()), false);
  std::int64_t version = 0;
  std::memcpy(&version, body.data(), 8);
  EXPECT_EQ(20500, version);

  // A second session finds an existing file, so activation reads it, once, and creates nothing.
  // The last id is stored directly after the 8-byte version, at body offset 8.
  ConfigSession reader(files, folder.Path());
  reader.manager->Activate();
  EXPECT_EQ(1, reader.loads);
  EXPECT_EQ(Int32At(body, 8), reader.config.LastID());
  EXPECT_EQ(4, reader.config.User("System")->ID());
  EXPECT_EQ(8, reader.config.User("Administrator")->ID());
  EXPECT_EQ(5, reader.config.Role("Administrators")->ID());
  EXPECT_EQ(6, reader.config.Role("Public")->ID());
  EXPECT_TRUE(reader.config.IsAdministrator(reader.config.User("Administrator")));
}

TEST_F(ConfigFile, AnotherSessionSeesANewUserAtItsNextReadAndAnUnchangedCounterReadsNothing) {
  ConfigSession writer(files, folder.Path());
  ConfigSession reader(files, folder.Path());
  writer.manager->Activate();
  reader.manager->Activate();
  TKVNUser* administrator = reader.config.User("Administrator");
  // The count is taken after activation, so the checks below measure only the loads caused by
  // later reads.
  const int loads = reader.loads;

  reader.manager->BeginRead();
  reader.manager->EndRead();
  EXPECT_EQ(loads, reader.loads) << "unchanged counter";

  writer.manager->BeginUpdate();
  writer.config.AddUser("Ann");
  writer.manager->EndUpdate();
  // Creating the file set the counter to 1, and this one saved update makes it 2.
  EXPECT_EQ(2, writer.manager->UpdateCounter());
  // The reader's memory stays as it was until its next BeginRead, which is where the counter is
  // compared.
  EXPECT_FALSE(reader.config.Users()->FindByName("Ann", false));

  reader.manager->BeginRead();
  EXPECT_NE(nullptr, reader.config.Users()->FindByName("Ann", false));
  reader.manager->EndRead();
  EXPECT_EQ(loads + 1, reader.loads);
  // The pointer was taken before the reload. Pointers to objects that are still in the file stay
  // valid because the load updates the existing instance with the same id.
  EXPECT_EQ(administrator, reader.config.User("Administrator")) << "merged by id";
  EXPECT_EQ(writer.config.LastID(), reader.config.LastID());

  // The reader has remembered the new counter, so a further read loads nothing.
  reader.manager->BeginRead();
  reader.manager->EndRead();
  EXPECT_EQ(loads + 1, reader.loads);
}

TEST_F(ConfigFile, AModuleADatabaseAndAJobAreSavedAndReadBackByAnotherSession) {
  ConfigSession writer(files, folder.Path());
  ConfigSession reader(files, folder.Path());
  writer.manager->Activate();
  reader.manager->Activate();
  writer.manager->BeginUpdate();
  auto* module = static_cast<TKVNModule*>(writer.config.Modules()->NewObject());
  module->SetName("Html");
  module->SetFilePath("html.so");
  module->SetNumber(writer.config.FirstFreeModuleNumber());
  TestConfig::Added(*writer.config.Modules(), module);
  // The qualified call selects the base class's Databases, whatever TestConfig declares under the
  // same name.
  TKVNDatabaseContainers& databases = *writer.config.TKVNConfig::Databases();
  auto* database = static_cast<TKVNDatabaseContainer*>(
      databases.NewObjectFor(writer.config.User("Administrator")));
  database->SetName("Sales");
  database->SetPath("sales");
  database->SetDefaultCollation(9);
  TestConfig::Added(databases, database);
  auto* job = static_cast<TKVNJob*>(writer.config.Jobs()->NewObject());
  job->SetName("Nightly");
  job->SetUserName("Administrator");
  job->SetScheduleType(kJobDaily);
  job->SetDefinition("BEGIN END");
  job->SetLockNumber(writer.config.FirstFreeJobNumber());
  TestConfig::Added(*writer.config.Jobs(), job);
  // The three objects are written together here; until then the other session can't see them.
  writer.manager->EndUpdate();

  reader.manager->BeginRead();
  reader.manager->EndRead();
  ASSERT_EQ(1, reader.config.Modules()->Count());
  EXPECT_EQ("Html", reader.config.Modules()->GetModule(0)->GetName());
  EXPECT_EQ("html.so", reader.config.Modules()->GetModule(0)->FilePath());
  EXPECT_EQ(1, reader.config.Modules()->GetModule(0)->Number());
  TKVNDatabaseContainers& read = *reader.config.TKVNConfig::Databases();
  // The two built-in databases take indexes 0 and 1, so the new one is at index 2. The assertion
  // stops the test before a missing entry is indexed.
  ASSERT_EQ(3, read.Count()) << "after Configuration and __Cursor__Cache";
  EXPECT_EQ("Sales", read.GetDatabase(2)->GetName());
  EXPECT_EQ("sales", read.GetDatabase(2)->Path());
  EXPECT_EQ(9, read.GetDatabase(2)->DefaultCollation());
  EXPECT_EQ("Administrator", read.GetDatabase(2)->OwnerName());
  ASSERT_EQ(1, reader.config.Jobs()->Count());
  const TKVNJob* read_job = reader.config.Jobs()->Job(0);
  EXPECT_EQ("Nightly", read_job->GetName());
  EXPECT_EQ("Administrator", read_job->UserName());
  EXPECT_EQ(kJobDaily, read_job->ScheduleType());
  EXPECT_EQ("BEGIN END", read_job->Definition());
  EXPECT_EQ(1, read_job->LockNumber());
}

TEST_F(ConfigFile, AnUpdateWithoutChangesWritesNothing) {
  ConfigSession session(files, folder.Path());
  session.manager->Activate();
  session.manager->BeginUpdate();
  session.manager->EndUpdate();
  // The counter is still the 1 from creation, so other sessions have no reason to reload.
  EXPECT_EQ(1, session.manager->UpdateCounter());
}

// Rewrites the stored header with one field changed, enciphered with the right key.
void PatchHeader(const std::string& path, const std::function<void(Bytes&)>& change) {
  Bytes file = ReadFileBytes(path);
  const Bytes key = Md5(kPassword);
  // The whole header is deciphered and enciphered again because in CBC a changed block alters all
  // ciphertext blocks after it. The body has its own chain and can stay as it is.
  Bytes header = Cbc(key, Bytes(file.begin(), file.begin() + 56), false);
  change(header);
  header = Cbc(key, header, true);
  std::copy(header.begin(), header.end(), file.begin());
  WriteAll(path, file);
}

TEST_F(ConfigFile, HeaderChecksGiveTheirTexts) {
  {
    ConfigSession session(files, folder.Path());
    session.manager->Activate();
  }
  // The valid bytes are put back before each case, so the damaged fields never add up and each
  // text belongs to one field.
  const Bytes original = ReadFileBytes(ConfigPath());
  // The two spaces before the bracket belong to the expected text.
  const std::string head = "There is an error in the metadata for the configuration  (";
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    std::string text;
  };
  const Bytes other_digest = Md5("other");
  // Each change touches one field at its plaintext offset: the flag at 20, the password digest
  // from 21, the character set at 16, the signature from 0. Two lambdas capture other_digest by
  // reference, so it must stay declared before this table.
  const std::vector<Case> cases = {
      {"flag", [](Bytes& h) { h[20] = 0; },
       "The encryption status does not match the encryption status in the configuration or "
       "catalog"},
      {"password", [&](Bytes& h) { std::copy(other_digest.begin(), other_digest.end(), h.begin() + 21); },
       "The encryption password does not match the default or current engine encryption "
       "password, which may be caused by the character set not matching the character set in "
       "use by the engine"},
      {"character set", [](Bytes& h) { h[16] = 1; },
       "The character set does not match the character set in use by the engine"},
      {"signature", [&](Bytes& h) { std::copy(other_digest.begin(), other_digest.end(), h.begin()); },
       "The signature does not match the default or current engine signature"},
  };
  for (const Case& c : cases) {
    WriteAll(ConfigPath(), original);
    PatchHeader(ConfigPath(), c.change);
    // A fresh session per case means that the closed state and the zero counter checked below come
    // from the refused activation and not from an earlier one.
    ConfigSession session(files, folder.Path());
    EXPECT_EQ(head + c.text + ")",
              EngineErrorOf([&] { session.manager->Activate(); }, 100))
        << c.what;
    EXPECT_FALSE(session.manager->IsOpen());
    EXPECT_EQ(0, session.manager->UpdateCounter());
  }

  WriteAll(ConfigPath(), original);
  TKVNConfigFileSettings wrong_password;
  wrong_password.EncryptionPassword = "not it";
  ConfigSession stranger(files, folder.Path(), wrong_password);
  // With another password the header deciphers to meaningless bytes, so the test doesn't compare
  // the resulting text.
  EngineErrorOf([&] { stranger.manager->Activate(); }, 100);
  EXPECT_EQ(nullptr, stranger.config.Users()->FindByName("Ann", false));
}

TEST_F(ConfigFile, TheDefaultAndTheCurrentSignatureAreBothAccepted) {
  TKVNConfigFileSettings own;
  own.Signature = "our own";
  {
    ConfigSession session(files, folder.Path(), own);
    session.manager->Activate();
    session.manager->BeginUpdate();
    session.config.AddUser("Ann");
    session.manager->EndUpdate();
  }
  ConfigSession same(files, folder.Path(), own);
  same.manager->Activate();
  EXPECT_NE(nullptr, same.config.Users()->FindByName("Ann", false));
  // This session knows only the default signature, so it refuses a file written with "our own".
  ConfigSession other(files, folder.Path());
  EXPECT_EQ(
      "There is an error in the metadata for the configuration  (The signature does not match "
      "the default or current engine signature)",
      EngineErrorOf([&] { other.manager->Activate(); }, 100));

  // The first folder's file already carries the other signature, so the opposite direction needs a
  // folder of its own. The braces close the writing session before the next one opens.
  TempFolder second_folder;
  { ConfigSession plain(files, second_folder.Path()); plain.manager->Activate(); }
  // Acceptance is one-sided: a session with its own signature also reads files that carry the
  // default one.
  ConfigSession accepting(files, second_folder.Path(), own);
  EXPECT_NO_THROW(accepting.manager->Activate());
}

TEST_F(ConfigFile, AFailedWriteKeepsTheOldContent) {
  ConfigSession session(files, folder.Path());
  session.manager->Activate();
  session.manager->BeginUpdate();
  session.config.AddUser("Ann");
  session.manager->EndUpdate();
  const std::string old_copy = ConfigPath() + ".Old";
  EXPECT_TRUE(std::filesystem::exists(old_copy)) << "a successful write keeps the copy";
  // This snapshot holds Ann but not Bob, and the failed write must bring back exactly these bytes.
  const Bytes before = ReadFileBytes(ConfigPath());

  session.manager->BeginUpdate();
  session.config.AddUser("Bob");
  // The flag is set only around EndUpdate. Left on, it would make later configuration writes in
  // this test fail as well.
  files.armed = true;
  EXPECT_THROW(session.manager->EndUpdate(), pw::Exception);
  files.armed = false;
  EXPECT_EQ(before, ReadFileBytes(ConfigPath()));
  // The restore uses up the copy, whereas after a successful write it stays beside the file.
  EXPECT_FALSE(std::filesystem::exists(old_copy));
  // A failed EndUpdate leaves the update open, so the caller still has to end it. CancelUpdate
  // then also takes the unsaved Bob out of memory and keeps Ann.
  EXPECT_TRUE(session.manager->Updating());
  session.manager->CancelUpdate();
  EXPECT_FALSE(session.manager->Updating());
  EXPECT_EQ(nullptr, session.config.Users()->FindByName("Bob", false));
  EXPECT_NE(nullptr, session.config.Users()->FindByName("Ann", false));

  ConfigSession reader(files, folder.Path());
  reader.manager->Activate();
  EXPECT_NE(nullptr, reader.config.Users()->FindByName("Ann", false));
  EXPECT_EQ(nullptr, reader.config.Users()->FindByName("Bob", false));
}

TEST_F(ConfigFile, AReadOnlyRootRefusesUpdates) {
  ConfigSession session(files, folder.Path());
  session.manager->Activate();
  // The flag is set after activation, which had to create the file first. The refusal comes from
  // BeginUpdate, before any change could be made.
  session.config.SetReadOnly(true);
  EXPECT_EQ(
      "There was an error updating the configuration  (The file is read-only)",
      EngineErrorOf([&] { session.manager->BeginUpdate(); }, 101));
}

TEST_F(ConfigFile, AMemoryFileManagerKeepsNoBackup) {
  // Both sessions need this same instance, because the file exists only in its memory; it is
  // declared first so that it outlives them.
  TKVNMemoryFileManager memory(&environment);
  ConfigSession session(memory, "/m");
  session.manager->Activate();
  session.manager->BeginUpdate();
  session.config.AddUser("Ann");
  session.manager->EndUpdate();
  EXPECT_FALSE(memory.FileExists("/m/KVNConfig.KVNCfg.Old"));
  ConfigSession reader(memory, "/m");
  reader.manager->Activate();
  EXPECT_NE(nullptr, reader.config.Users()->FindByName("Ann", false));
}

}  // namespace
}  // namespace kvn::test
