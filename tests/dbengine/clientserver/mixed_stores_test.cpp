// Stores that live on a server, reached from a local session of another engine: files go
// both ways in pieces of 64 KB, a listing replaces the store's files list, files copy across
// a local and a server's store, and a refused login or a store the server lacks fails with
// the server's error and leaves nothing open on either side. A client of the server reaches
// a store on a server the same way, through its server session. Backups go into such a store
// and restore from it; a failure on the way, the server's going too, leaves nothing staged
// in the local temporary folder and the database restored into as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/catalog/stores.h"
#include "dbengine/clientserver/mixed_managers.h"
#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/clientserver/server_fixtures.h"
#include "tests/dbengine/foundation/error_code_support.h"
#include "tests/dbengine/session/database_files_test_support.h"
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
    near_.engine.Settings().SetTempTablesPath(staging_.Path());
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

  // The mixed store manager of a store, not opened.
  TKVNMixedStoreManager& ManagerOf(const std::string& name) {
    local_->ConfigManager()->BeginRead();
    auto* definition =
        static_cast<TKVNStore*>(local_->Config()->Stores()->FindByName(name, true));
    local_->ConfigManager()->EndRead();
    return dynamic_cast<TKVNMixedStoreManager&>(*local_->GetStoreManager(definition));
  }

  static constexpr const char* kSeal = "Harbour seal";
  static constexpr const char* kSalt = "Sea salt";
  TempFolder staging_;  // the local session's temporary folder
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
    TKVNMixedStoreManager& mixed = ManagerOf(c.store);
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

// The database Manual of the local session backed up into the server's store Files and
// restored from there into the database Copy.
class BackupsOnServerTest : public MixedStoresTest {
 protected:
  void SetUp() override {
    MixedStoresTest::SetUp();
    AddManualDatabase(*local_);
    TKVNDatabaseContainer* copy = AddDatabase(*local_, "Copy", local_->CurrentUser());
    local_->ConfigManager()->BeginUpdate();
    copy->SetPath("copy");
    local_->ConfigManager()->EndUpdate();
    In("Manual", "CREATE TABLE Items (ID INTEGER, Txt VARCHAR(40), Body CLOB, PRIMARY KEY (ID))");
    In("Manual", "CREATE INDEX ByTxt ON Items (Txt)");
    // Bodies of 4 to 8 KB: the backup takes several pieces of 64 KB, uncompressed or not.
    for (int id = 1; id <= 80; ++id)
      In("Manual", "INSERT INTO Items VALUES (" + std::to_string(id) + ", 'item " +
                       std::to_string(id) + "', REPEAT('" + std::to_string(id * 7919) +
                       " body ', " + std::to_string(400 + 5 * id) + "))");
  }

  void Run(const std::string& sql) { RunInConfiguration(*local_, sql); }
  // Runs the statement in the named database, opened for it alone.
  std::vector<std::string> In(const std::string& database, const std::string& sql) {
    return RowsIn(*local_, database, sql);
  }
  // The requests of one code that the store's own remote session sends; after stop_after of
  // them (when above 0) the server stops.
  std::shared_ptr<int> CountRequests(const std::string& store, std::int32_t code,
                                     int stop_after = 0) {
    auto count = std::make_shared<int>(0);
    TKVNRemoteSessionManager& remote = ManagerOf(store).RemoteSession();
    remote.Trace = true;
    remote.OnRemoteTrace = [this, count, code, stop_after](const TKVNRemoteSessionTrace& trace) {
      if (trace.ReplyCode != -1 || trace.RequestCode != code) return;
      staged_seen_ = staged_seen_ || !NothingStaged();
      if (++*count == stop_after) server_->Close();
    };
    return count;
  }
  // The connection's error codes: lost, or not made again.
  static bool IsConnectionError(std::int32_t code) { return code == 1100 || code == 1101; }
  std::int32_t CodeOf(const std::string& sql) {
    return ErrorCodeOf([&] { Run(sql); });
  }
  bool NothingStaged() const { return std::filesystem::is_empty(staging_.Path()); }
  std::map<std::string, std::string> CopyBytes() const {
    return FolderBytes(std::filesystem::path(near_.folder.Path()) / "copy");
  }

  static constexpr const char* kItems = "SELECT ID, Txt, LENGTH(Body), Body FROM Items ORDER BY ID";
  bool staged_seen_ = false;  // a staged file was there while the store's session worked
};

TEST_F(BackupsOnServerTest, ABackupOnTheServerRestoresTheSameTables) {
  const std::vector<std::string> items = In("Manual", kItems);
  ASSERT_EQ(80U, items.size());
  for (const char* compression : {"0", "9"}) {
    SCOPED_TRACE(compression);
    const std::shared_ptr<int> writes = CountRequests("Far", kWriteFileCode);
    Run(std::string("BACKUP DATABASE Manual AS Taken TO STORE Far COMPRESSION ") + compression +
        " INCLUDE CATALOG");
    const std::uintmax_t size = std::filesystem::file_size(ServerFiles() / "Taken.KVNBkp");
    EXPECT_EQ(static_cast<int>((size + 65535) / 65536), *writes);
    if (std::string(compression) == "0") {
      EXPECT_GT(*writes, 3);
    }
    EXPECT_TRUE(NothingStaged());

    const std::shared_ptr<int> reads = CountRequests("Far", kReadFileCode);
    Run("RESTORE DATABASE Copy FROM Taken IN STORE Far INCLUDE CATALOG");
    EXPECT_EQ(*writes, *reads);
    EXPECT_EQ(items, In("Copy", kItems));
    EXPECT_TRUE(NothingStaged());
    In("Copy", "DELETE FROM Items WHERE ID > 40");
  }
  EXPECT_GT(std::filesystem::file_size(ServerFiles() / "Taken.KVNBkp"), 0U);
  // The server lists the backup from its header.
  TKVNMixedStoreManager& far = OpenFar();
  far.ListFiles("*.KVNBkp");
  ASSERT_EQ(1, far.Files->Count());
  EXPECT_EQ(1, far.Files->File(0).Kind);
  EXPECT_EQ("Manual", far.Files->File(0).DatabaseName);
  far.Close();
  EXPECT_TRUE(NoSessionsLeft());
}

// Each refused, with the database restored into and the server's store as they were and
// nothing staged.
TEST_F(BackupsOnServerTest, AFailedTransferLeavesNothingBehind) {
  DefineFar("Nowhere", AdministratorPassword(), "Nowhere");
  Run("BACKUP DATABASE Manual AS Taken TO STORE Far INCLUDE CATALOG");
  Run("RESTORE DATABASE Copy FROM Taken IN STORE Far INCLUDE CATALOG");
  In("Copy", "DELETE FROM Items WHERE ID > 40");
  const std::map<std::string, std::string> copy = CopyBytes();
  const std::map<std::string, std::string> files = FolderBytes(ServerFiles());
  // A name that is a path, past the statement's own check: the server refuses it.
  const auto backup_as = [this](const std::string& name) {
    auto& manual = dynamic_cast<TKVNLocalDatabaseManager&>(*local_->OpenDatabase("Manual"));
    struct CloseAfter {
      TKVNLocalDatabaseManager& manager;
      ~CloseAfter() { manager.Close(false); }
    } close_after{manual};
    manual.BackupDatabase(name, "Far", {}, "", 0, false, false, true);
  };
  struct Case {
    const char* what;
    std::function<void()> run;
    std::int32_t error;  // 0: any
  };
  const Case cases[] = {
      {"store missing on the server",
       [&] { Run("BACKUP DATABASE Manual AS Other TO STORE Nowhere"); }, 401},
      {"store undefined", [&] { Run("BACKUP DATABASE Manual AS Other TO STORE Undefined"); }, 401},
      {"name a path", [&] { backup_as("../Out"); }, 1306},
      {"restore from a store missing on the server",
       [&] { Run("RESTORE DATABASE Copy FROM Taken IN STORE Nowhere"); }, 401},
      {"file missing", [&] { Run("RESTORE DATABASE Copy FROM Absent IN STORE Far"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t error = ErrorCodeOf(c.run);
    if (c.error != 0)
      EXPECT_EQ(c.error, error);
    else
      EXPECT_NE(0, error);
    EXPECT_TRUE(NothingStaged());
    EXPECT_EQ(copy, CopyBytes());
    EXPECT_EQ(files, FolderBytes(ServerFiles()));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_.Path()) / "Out.KVNBkp"));
  EXPECT_TRUE(NoSessionsLeft());
}

TEST_F(BackupsOnServerTest, ABackupStoppedWhileItGoesUpLeavesNoFile) {
  local_->SetProgressTimeInterval(0);
  const std::shared_ptr<int> writes = CountRequests("Far", kWriteFileCode);
  local_->Events.OnProgress = [&writes](std::int32_t, bool& go_on) { go_on = *writes == 0; };
  Run("BACKUP DATABASE Manual AS Stopped TO STORE Far COMPRESSION 0");
  EXPECT_EQ(1, *writes);
  EXPECT_TRUE(std::filesystem::is_empty(ServerFiles()));
  EXPECT_TRUE(NothingStaged());
}

// Update files travel as backups do.
TEST_F(BackupsOnServerTest, UpdatesSavedOnTheServerLoadIntoACopy) {
  Run("PUBLISH DATABASE Manual");
  Run("BACKUP DATABASE Manual AS Taken TO STORE Far INCLUDE CATALOG");
  // A copy of its own, whose changes are not those of Manual.
  Run("RESTORE DATABASE Copy FROM Taken IN STORE Far INCLUDE CATALOG RESET PUBLISHED TABLES");
  In("Manual", "INSERT INTO Items VALUES (81, 'item 81', 'new')");
  In("Manual", "UPDATE Items SET Txt = 'changed' WHERE ID = 2");
  In("Manual", "DELETE FROM Items WHERE ID = 3");
  Run("SAVE UPDATES FOR DATABASE Manual AS Changes TO STORE Far");
  EXPECT_TRUE(std::filesystem::exists(ServerFiles() / "Changes.KVNUpd"));
  Run("LOAD UPDATES FOR DATABASE Copy FROM Changes IN STORE Far");
  const char* const items = "SELECT ID, Txt, LENGTH(Body) FROM Items WHERE ID < 5 OR ID > 79";
  EXPECT_EQ((std::vector<std::string>{"1|item 1|4050", "2|changed|4510", "4|item 4|4620",
                                      "80|item 80|9600", "81|item 81|3"}),
            In("Copy", items));
  EXPECT_EQ(In("Manual", kItems), In("Copy", kItems));
  EXPECT_TRUE(NothingStaged());
  // The saved changes left the log once they were on the server.
  Run("SAVE UPDATES FOR DATABASE Manual AS Nothing TO STORE Far IF NOT EMPTY");
  EXPECT_FALSE(std::filesystem::exists(ServerFiles() / "Nothing.KVNUpd"));
}

TEST_F(BackupsOnServerTest, AServerGoneDuringTheUploadFailsCleanly) {
  CountRequests("Far", kWriteFileCode, 2);
  const std::int32_t error = CodeOf("BACKUP DATABASE Manual AS Taken TO STORE Far COMPRESSION 0");
  EXPECT_TRUE(IsConnectionError(error)) << error;
  EXPECT_TRUE(staged_seen_);
  EXPECT_TRUE(NothingStaged());
  // The tables backed up are free again.
  In("Manual", "DELETE FROM Items WHERE ID > 40");
  EXPECT_EQ((std::vector<std::string>{"40"}), In("Manual", "SELECT COUNT(*) FROM Items"));
}

TEST_F(BackupsOnServerTest, AServerGoneDuringTheDownloadFailsCleanly) {
  Run("BACKUP DATABASE Manual AS Taken TO STORE Far COMPRESSION 0 INCLUDE CATALOG");
  Run("RESTORE DATABASE Copy FROM Taken IN STORE Far INCLUDE CATALOG");
  In("Copy", "DELETE FROM Items WHERE ID > 40");
  const std::map<std::string, std::string> copy = CopyBytes();
  const std::vector<std::string> rows = In("Copy", kItems);
  CountRequests("Far", kReadFileCode, 2);
  const std::int32_t error = CodeOf("RESTORE DATABASE Copy FROM Taken IN STORE Far");
  EXPECT_TRUE(IsConnectionError(error)) << error;
  EXPECT_TRUE(staged_seen_);
  EXPECT_TRUE(NothingStaged());
  EXPECT_EQ(copy, CopyBytes());
  EXPECT_EQ(rows, In("Copy", kItems));
}

}  // namespace
}  // namespace kvn::testing
