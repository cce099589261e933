// Stores that live on a server, reached from a local session of another engine: files go
// both ways in pieces of 64 KB, a listing replaces the store's files list, files copy across
// a local and a server's store, and a refused login or a store the server lacks fails with
// the server's error and leaves nothing open on either side. A client of the server reaches
// a store on a server the same way, through its server session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/catalog/stores.h"
#include "dbengine/clientserver/mixed_managers.h"
#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/clientserver/server_fixtures.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that no piece boundary lines up with: 3 whole pieces of 64 KB and a part.
std::string Pattern() {
  std::string bytes(3 * 65536 + 1234, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return bytes;
}

std::vector<std::string> Names(const TKVNStoreManager& store) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < store.Files->Count(); ++i)
    names.push_back(store.Files->File(i).Name);
  std::sort(names.begin(), names.end());
  return names;
}

class MixedStoresTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    server_->Settings().SetSignature(kSeal);
    server_->Settings().SetEncryptionPassword(kSalt);
    StartServer();
    auto admin = std::make_unique<TKVNLocalSessionManager>(server_.get(), false);
    admin->OpenSession("HOST:100", "Admin", "");
    admin->Login("Administrator", AdministratorPassword());
    RunInConfiguration(*admin, "CREATE STORE Files AS LOCAL PATH 'files'");
    admin.reset();

    near_.engine.Settings().SetSignature(kSeal);
    near_.engine.Settings().SetEncryptionPassword(kSalt);
    local_ = std::make_unique<TKVNMixedSessionManager>(&near_.engine, false);
    local_->OpenSession("HOST:100", "Near", "The local side");
    local_->Login("Administrator", near_.engine.Settings().AdministratorPassword());
    RunInConfiguration(*local_, "CREATE STORE Here AS LOCAL PATH 'here'");
    DefineFar("Far", AdministratorPassword(), "Files");
  }
  void TearDown() override {
    local_.reset();
    ServerTest::TearDown();
  }

  // A store of the local configuration that is the server's store remote_store.
  void DefineFar(const std::string& name, const std::string& password,
                 const std::string& remote_store, const std::string& more = "") {
    RunInConfiguration(*local_, "CREATE STORE " + name + " AS REMOTE ADDRESS '127.0.0.1' PORT " +
                                    std::to_string(server_->ListeningPort()) +
                                    " USER Administrator PASSWORD '" + password + "' STORE " +
                                    remote_store + " " + more + " TIMEOUT 20");
  }

  TKVNMixedStoreManager& OpenFar(const std::string& name = "Far") {
    auto* store = dynamic_cast<TKVNMixedStoreManager*>(local_->OpenStore(name, true, false));
    EXPECT_NE(nullptr, store);
    return *store;
  }

  std::filesystem::path ServerFiles() const {
    return std::filesystem::path(folder_.Path()) / "files";
  }
  std::filesystem::path LocalFiles() const {
    return std::filesystem::path(near_.folder.Path()) / "here";
  }

  static constexpr const char* kSeal = "Harbour seal";
  static constexpr const char* kSalt = "Sea salt";
  SessionEngine near_;
  std::unique_ptr<TKVNMixedSessionManager> local_;
};

TEST_F(MixedStoresTest, StoreFilesGoBothWaysInPiecesOf64KB) {
  // The requests the store's own remote session sends, by code.
  std::vector<std::int32_t> codes;
  {
    TKVNMixedStoreManager& far = OpenFar();
    far.RemoteSession().Trace = true;
    far.RemoteSession().OnRemoteTrace = [&codes](const TKVNRemoteSessionTrace& trace) {
      if (trace.ReplyCode == -1) codes.push_back(trace.RequestCode);
    };
    far.Close();
  }
  const std::string bytes = Pattern();
  TKVNMemoryStream source;
  source.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  source.SetPosition(0);
  local_->SaveStreamToStoreFile("Far", "big.bin", source);
  EXPECT_EQ(bytes, ReadText(ServerFiles() / "big.bin"));
  EXPECT_EQ(4, std::count(codes.begin(), codes.end(), kWriteFileCode));

  codes.clear();
  TKVNMemoryStream target;
  local_->SaveStoreFileToStream("Far", "big.bin", target);
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(target.GetMemory()),
                               static_cast<std::size_t>(target.GetSize())));
  EXPECT_EQ(4, std::count(codes.begin(), codes.end(), kReadFileCode));
  // Each transfer logged in and out on a connection of its own.
  EXPECT_EQ(1, std::count(codes.begin(), codes.end(), kOpenStoreCode));
  EXPECT_EQ(1, std::count(codes.begin(), codes.end(), kCloseStoreCode));
  EXPECT_TRUE(NoSessionsLeft());
}

TEST_F(MixedStoresTest, AListingReplacesTheFilesListAlsoWhenEmpty) {
  WriteText(ServerFiles() / "a.txt", "alpha");
  WriteText(ServerFiles() / "b.txt", "beta");
  TKVNMixedStoreManager& far = OpenFar();
  far.ListFiles("*.txt");
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), Names(far));
  for (std::int32_t i = 0; i < far.Files->Count(); ++i)
    EXPECT_EQ(far.Files->File(i).Name == "a.txt" ? 5 : 4, far.Files->File(i).Size);
  far.ListFiles("*.none");
  EXPECT_TRUE(Names(far).empty());
  // Renamed, copied and deleted on the server.
  far.RenameFile("a.txt", "c.txt");
  far.CopyFile("c.txt", "d.txt");
  far.DeleteFile("b.txt");
  far.ListFiles("*");
  EXPECT_EQ((std::vector<std::string>{"c.txt", "d.txt"}), Names(far));
  EXPECT_EQ("alpha", ReadText(ServerFiles() / "d.txt"));
  far.Close();
  EXPECT_FALSE(far.IsOpen);
  EXPECT_FALSE(far.RemoteSession().IsOpen);
  EXPECT_TRUE(NoSessionsLeft());
}

TEST_F(MixedStoresTest, FilesCopyBetweenALocalStoreAndOneOnTheServer) {
  const std::string bytes = Pattern();
  WriteText(LocalFiles() / "out.bin", bytes);
  auto& here = static_cast<TKVNLocalStoreManager&>(*local_->OpenStore("Here", true, false));
  TKVNMixedStoreManager& far = OpenFar();
  here.CopyFileTo("out.bin", far, "there.bin");
  EXPECT_EQ(bytes, ReadText(ServerFiles() / "there.bin"));
  far.CopyFileTo("there.bin", here, "back.bin");
  EXPECT_EQ(bytes, ReadText(LocalFiles() / "back.bin"));
  // A copy that fails on the way leaves no part of its target behind.
  EXPECT_THROW(here.CopyFileTo("missing.bin", far, "none.bin"), std::exception);
  EXPECT_THROW(far.CopyFileTo("missing.bin", here, "none.bin"), std::exception);
  EXPECT_FALSE(std::filesystem::exists(ServerFiles() / "none.bin"));
  EXPECT_FALSE(std::filesystem::exists(LocalFiles() / "none.bin"));
  far.Close();
  here.Close();
}

// The store's definition or the server refuses: the server's error comes back, the store is
// not open, its remote session is closed and the server holds no session for it.
TEST_F(MixedStoresTest, ARefusedOpenLeavesNothingOpen) {
  struct Case {
    const char* store;
    std::string password;
    const char* remote_store;
    const char* more;
    std::int32_t error;
  };
  const std::string right = AdministratorPassword();
  const Case cases[] = {
      {"WrongPassword", "not-the-password", "Files", "", 501},
      {"NoSuchStore", right, "Nowhere", "", 401},
      // Messages under another signature are not the server's to read.
      {"OtherSeal", right, "Files", "SIGNATURE 'Monk seal'", 1100},
      {"OtherSalt", right, "Files", "ENCRYPTED WITH PASSWORD 'Rock salt'", 1101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    DefineFar(c.store, c.password, c.remote_store, c.more);
    try {
      local_->OpenStore(c.store, true, false);
      ADD_FAILURE() << "opened";
    } catch (const EKVNException& error) {
      EXPECT_EQ(c.error, error.ErrorCode()) << error.ErrorMsg();
    }
    local_->ConfigManager()->BeginRead();
    auto* definition =
        static_cast<TKVNStore*>(local_->Config()->Stores()->FindByName(c.store, true));
    local_->ConfigManager()->EndRead();
    auto& mixed = dynamic_cast<TKVNMixedStoreManager&>(*local_->GetStoreManager(definition));
    EXPECT_FALSE(mixed.IsOpen);
    EXPECT_EQ(nullptr, mixed.RemoteStore());
    EXPECT_FALSE(mixed.RemoteSession().IsOpen);
    EXPECT_TRUE(NoSessionsLeft());
    for (const std::string& line : EventLines(*local_))
      EXPECT_EQ(std::string::npos, line.find(c.password)) << line;
  }
}

// A store's definition without a signature or encryption key of its own uses the local
// session's, here the server's: the login, enciphered all the same, gets through.
TEST_F(MixedStoresTest, AStoreWithoutKeysOfItsOwnUsesTheLocalSessions) {
  DefineFar("Sealed", AdministratorPassword(), "Files", "SIGNATURE 'Harbour seal'");
  DefineFar("Salted", AdministratorPassword(), "Files", "ENCRYPTED WITH PASSWORD 'Sea salt'");
  for (const char* name : {"Far", "Sealed", "Salted"}) {
    SCOPED_TRACE(name);
    TKVNStoreManager* store = local_->OpenStore(name, true, false);
    EXPECT_EQ(std::string(name) == "Salted",
              dynamic_cast<TKVNMixedStoreManager&>(*store).RemoteSession().Encrypted);
    store->ListFiles("*");
    store->Close();
  }
}

// A client of a second server opens a store that server reaches on the first: its server
// session opens it as a mixed store.
TEST_F(MixedStoresTest, AServerSessionReachesAStoreOnAnotherServer) {
  TempFolder second_folder;
  TKVNServerEngineManager second;
  second.Settings().SetConfigPath(second_folder.Path());
  second.Settings().SetSignature(kSeal);
  second.Settings().SetEncryptionPassword(kSalt);
  second.ServerPort = 0;
  second.Open();
  {
    TKVNMixedSessionManager admin(&second, false);
    admin.OpenSession("HOST:100", "Admin", "");
    admin.Login("Administrator", second.Settings().AdministratorPassword());
    RunInConfiguration(admin, "CREATE STORE Loop AS REMOTE ADDRESS '127.0.0.1' PORT " +
                                  std::to_string(server_->ListeningPort()) +
                                  " USER Administrator PASSWORD '" + AdministratorPassword() +
                                  "' STORE Files TIMEOUT 20");
  }
  {
    TKVNRemoteSessionManager client(&client_engine_);
    client.Port = second.ListeningPort();
    client.SetPing(false);
    client.Settings().SetSignature(kSeal);
    client.Settings().SetEncryptionPassword(kSalt);
    client.OpenSession("testhost:1", "Tester", "");
    client.Login("Administrator", second.Settings().AdministratorPassword());
    TKVNMemoryStream source;
    source.WriteBuffer("round trip", 10);
    source.SetPosition(0);
    client.SaveStreamToStoreFile("Loop", "loop.txt", source);
    client.Logout();
  }
  EXPECT_EQ("round trip", ReadText(ServerFiles() / "loop.txt"));
  EXPECT_TRUE(NoSessionsLeft());
  EXPECT_TRUE(WaitUntil([&] { return second.ServerSessionCount() == 0; }));
  second.Close();
}

}  // namespace
}  // namespace kvn::testing
