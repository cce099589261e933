// Store files through a server on loopback: written, listed, read, copied, renamed and deleted
// through the remote store manager; refused without the privilege their statements need, for
// a name that is a path and for a store the server does not have; and sizes a raw client sends
// that do not fit its request.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/clientserver/request_codes.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/clientserver/server_fixtures.h"
#include "tests/dbengine/engine_error_expectations.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kPiece = 65536;

// Runs one statement in the Configuration database. The inner block destroys the cursor and then
// the statement before the database they belong to is closed.
void Execute(TKVNRemoteSessionManager& client, const std::string& sql) {
  TKVNDatabaseManager* configuration = client.OpenDatabase("Configuration");
  {
    std::unique_ptr<TKVNStatementManager> statement(configuration->PrepareStatement(sql));
    std::unique_ptr<TKVNCursor> none(statement->Execute());
  }
  client.CloseDatabase(configuration);
}

// Reads the disk directly, without the server, so it can confirm what the server stored. A file
// that cannot be opened gives an empty text.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A file written and read in pieces of 64 KB, as the session's store transfers move them.
void WriteWhole(TKVNStoreManager& store, const std::string& name, const std::string& bytes) {
  TKVNMemoryStream source;
  source.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  source.SetPosition(0);
  store.BeginWriteFile(name);
  while (source.GetRemaining() > 0) {
    // The last piece is whatever remains: 200000 bytes go out as three pieces of 65536 and one of
    // 3392.
    const std::int32_t piece = std::min(kPiece, source.GetRemaining());
    // A failed assertion leaves only this helper, without EndWriteFile, and the calling test
    // continues.
    ASSERT_EQ(piece, store.WriteFile(source, piece));
  }
  store.EndWriteFile();
}

std::string ReadWhole(TKVNStoreManager& store, const std::string& name) {
  const std::int64_t size = store.BeginReadFile(name);
  TKVNMemoryStream target;
  // Each piece is appended to the target until a read returns 0 at the end of the file. The total
  // must then match the size that BeginReadFile announced.
  while (store.ReadFile(target, kPiece) > 0) {
  }
  store.EndReadFile();
  EXPECT_EQ(size, target.GetSize());
  return std::string(reinterpret_cast<const char*>(target.GetMemory()),
                     static_cast<std::size_t>(target.GetSize()));
}

class StoreRequestsTest : public ServerTest {
 protected:
  // Each test starts with a local store and a user Bob who holds nothing on it but SELECT; the
  // tests grant further privileges as they need them.
  void SetUp() override {
    ServerTest::SetUp();
    StartServer();
    admin_ = OpenClient("Admin");
    admin_->Login("Administrator", AdministratorPassword());
    Execute(*admin_, "CREATE STORE Files AS LOCAL PATH 'files'");
    Execute(*admin_, "CREATE USER Bob PASSWORD 'builder'");
    Execute(*admin_, "GRANT SELECT ON STORE Files TO Bob");
  }
  void TearDown() override {
    // The client session goes before the base class tears down its part of the fixture.
    admin_.reset();
    ServerTest::TearDown();
  }

  // Where the store's files lie on disk. Tests that place files here directly create the folder
  // first.
  std::filesystem::path Folder() const { return std::filesystem::path(folder_.Path()) / "files"; }

  std::unique_ptr<TKVNRemoteSessionManager> admin_;
};

TEST_F(StoreRequestsTest, FilesAreWrittenListedReadCopiedRenamedAndDeleted) {
  TKVNStoreManager* store = admin_->OpenStore("Files", true, false);
  // Makes sure that the operations below travel to the server instead of running on a local store
  // manager.
  ASSERT_NE(nullptr, dynamic_cast<TKVNRemoteStoreManager*>(store));
  std::string bytes(200000, '\0');
  // The pattern repeats every 251 bytes, which does not divide 65536, so a piece that is lost,
  // repeated or swapped changes the content. It also includes zero bytes and bytes above 127.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  WriteWhole(*store, "a.bin", bytes);
  EXPECT_EQ(bytes, ReadText(Folder() / "a.bin"));
  EXPECT_EQ(bytes, ReadWhole(*store, "a.bin"));

  store->CopyFile("a.bin", "b.bin");
  store->RenameFile("b.bin", "c.bin");
  store->ListFiles("*");
  // The copy b.bin was renamed to c.bin, so two files remain, both of the full size.
  ASSERT_EQ(2, store->Files->Count());
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < store->Files->Count(); ++i) {
    EXPECT_EQ(200000, store->Files->File(i).Size);
    names.push_back(store->Files->File(i).Name);
  }
  // The listing's order is not part of the check, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"a.bin", "c.bin"}), names);

  store->DeleteFile("a.bin");
  store->ListFiles("*.bin");
  ASSERT_EQ(1, store->Files->Count());
  EXPECT_EQ("c.bin", store->Files->File(0).Name);
  // A listing with no match empties the list.
  store->ListFiles("*.none");
  EXPECT_EQ(0, store->Files->Count());

  // A cancelled write leaves no file behind.
  store->BeginWriteFile("half.bin");
  TKVNMemoryStream piece;
  piece.WriteBuffer("abc", 3);
  piece.SetPosition(0);
  EXPECT_EQ(3, store->WriteFile(piece, 3));
  store->CancelWriteFile();
  EXPECT_FALSE(std::filesystem::exists(Folder() / "half.bin"));
  admin_->CloseStore(store);
  // CloseStore also clears the caller's pointer.
  EXPECT_EQ(nullptr, store);
}

TEST_F(StoreRequestsTest, EachOperationNeedsThePrivilegeItsStatementNeeds) {
  std::filesystem::create_directories(Folder());
  std::ofstream(Folder() / "a.txt") << "abc";
  auto bob = OpenClient("Bob");
  bob->Login("Bob", "builder");
  TKVNStoreManager* store = bob->OpenStore("Files", true, false);
  // Select is enough to list and read.
  store->ListFiles("*");
  EXPECT_EQ(1, store->Files->Count());
  EXPECT_EQ("abc", ReadWhole(*store, "a.txt"));
  struct Case {
    const char* privilege;
    std::function<void()> run;
  };
  // The order matters, because each case uses what earlier ones left: a.txt is copied before it is
  // renamed to d.txt, and the last case deletes d.txt.
  const std::vector<Case> cases = {
      {"CREATE",
       [&] {
         store->BeginWriteFile("b.txt");
         store->EndWriteFile();
       }},
      {"CREATE", [&] { store->CopyFile("a.txt", "c.txt"); }},
      {"ALTER", [&] { store->RenameFile("a.txt", "d.txt"); }},
      {"DROP", [&] { store->DeleteFile("d.txt"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.privilege);
    // Each operation runs twice: refused with 503 at first, then accepted once the privilege is
    // granted. Bob's session and store stay open throughout, so a grant or revoke takes effect
    // without a new login.
    EngineErrorOf(c.run, 503);
    Execute(*admin_, std::string("GRANT ") + c.privilege + " ON STORE Files TO Bob");
    c.run();
    // Without this, the second CREATE case would already be allowed when it expects its refusal.
    Execute(*admin_, std::string("REVOKE ") + c.privilege + " ON STORE Files FROM Bob");
  }
  EXPECT_TRUE(std::filesystem::exists(Folder() / "b.txt"));
  EXPECT_TRUE(std::filesystem::exists(Folder() / "c.txt"));
  EXPECT_FALSE(std::filesystem::exists(Folder() / "a.txt"));
  EXPECT_FALSE(std::filesystem::exists(Folder() / "d.txt"));
  // Without Select, not even the listing.
  Execute(*admin_, "REVOKE SELECT ON STORE Files FROM Bob");
  EngineErrorOf([&] { store->ListFiles("*"); }, 503);
  EngineErrorOf([&] { store->BeginReadFile("b.txt"); }, 503);
  bob->CloseStore(store);
}

TEST_F(StoreRequestsTest, NamesArePlainNamesInsideAStoreTheServerHas) {
  std::filesystem::create_directories(Folder());
  // Lies beside the store's folder, so "../outside.txt" would reach it if names were taken as
  // paths.
  std::ofstream(std::filesystem::path(folder_.Path()) / "outside.txt") << "secret";
  EngineErrorOf([&] { admin_->OpenStore("Nowhere", true, false); }, 401);
  // The folder exists, but store names are looked up and not followed as paths, so this gives the
  // same 401 as an unknown store.
  EngineErrorOf([&] { admin_->OpenStore("../files", true, false); }, 401);
  // A real file for the other side of rename and copy, so that the bad name is what gets refused.
  std::ofstream(Folder() / "y.txt") << "y";
  TKVNStoreManager* store = admin_->OpenStore("Files", true, false);
  for (const std::string& name :
       {std::string("../outside.txt"), std::string("sub/x.txt"), std::string("/etc/passwd"),
        std::string(".."), std::string("")}) {
    SCOPED_TRACE(name);
    EngineErrorOf([&] { store->BeginReadFile(name); }, 1306);
    EngineErrorOf([&] { store->BeginWriteFile(name); }, 1306);
    EngineErrorOf([&] { store->DeleteFile(name); }, 1306);
    EngineErrorOf([&] { store->RenameFile(name, "y.txt"); }, 1306);
    EngineErrorOf([&] { store->CopyFile("y.txt", name); }, 1306);
  }
  // A mask with a path lists nothing.
  store->ListFiles("../*");
  EXPECT_EQ(0, store->Files->Count());
  EXPECT_EQ("secret", ReadText(std::filesystem::path(folder_.Path()) / "outside.txt"));
  admin_->CloseStore(store);
}

// Sizes a raw client sends: a write of more bytes than follow, or fewer than none, and a read
// of fewer than none are refused; a read of more than the server hands out in one piece gets
// at most the file.
TEST_F(StoreRequestsTest, SizesThatDoNotFitTheRequestAreRefused) {
  std::filesystem::create_directories(Folder());
  std::ofstream(Folder() / "a.txt") << "abcdef";
  RawClient raw(server_->ListeningPort());
  ASSERT_EQ(0, raw.Connect({}));
  ASSERT_EQ(0, raw.Request(kLoginCode, {"Administrator", AdministratorPassword()}));
  raw.Comms().BeginMessage(kOpenStoreCode);
  raw.Comms().GetCurrentStream().WriteString("Files", 0, false);
  raw.Comms().GetCurrentStream().WriteByte(1);
  ASSERT_EQ(0, raw.Exchange());
  // The reply carries the handle of the opened store, and every store request below starts with
  // it.
  const std::int32_t store = raw.Comms().GetCurrentStream().ReadInt32();
  // Starts a message with its code and handle and returns the stream, so that the caller appends
  // the remaining fields before Exchange sends it.
  auto request = [&](std::int32_t code, std::int32_t handle) -> TKVNCommsMemoryStream& {
    raw.Comms().BeginMessage(code);
    raw.Comms().GetCurrentStream().WriteInt32(handle);
    return raw.Comms().GetCurrentStream();
  };
  request(kListStoreFilesCode, store + 100).WriteString("*", 0, false);
  EXPECT_EQ(kErrorUnknownRequest, raw.Exchange()) << "a store the client did not open";

  request(kBeginReadFileCode, store).WriteString("a.txt", 0, false);
  ASSERT_EQ(0, raw.Exchange());
  EXPECT_EQ(6, raw.Comms().GetCurrentStream().ReadInt64());
  request(kReadFileCode, store).WriteInt32(-1);
  EXPECT_EQ(kErrorUnknownRequest, raw.Exchange());
  // 2147483647 bytes are asked of a file of 6. The reply holds the count 6 followed by exactly
  // those 6 bytes, which also shows that the refused read before it did not end the transfer.
  request(kReadFileCode, store).WriteInt32(0x7FFFFFFF);
  ASSERT_EQ(0, raw.Exchange());
  EXPECT_EQ(6, raw.Comms().GetCurrentStream().ReadInt32());
  EXPECT_EQ(6, raw.Comms().GetCurrentStream().GetRemaining());

  request(kBeginWriteFileCode, store).WriteString("b.txt", 0, false);
  ASSERT_EQ(0, raw.Exchange());
  // Three bytes follow each size: 4 is one too many, the largest value far too many, and -1 is
  // negative.
  for (std::int32_t size : {-1, 4, 0x7FFFFFFF}) {
    SCOPED_TRACE(size);
    TKVNCommsMemoryStream& write = request(kWriteFileCode, store);
    write.WriteInt32(size);
    write.WriteBuffer("xyz", 3);
    EXPECT_EQ(kErrorUnknownRequest, raw.Exchange());
  }
  // The open write survives the three refusals. The file ends as just "xyz", so none of the
  // refused bytes reached it.
  TKVNCommsMemoryStream& write = request(kWriteFileCode, store);
  write.WriteInt32(3);
  write.WriteBuffer("xyz", 3);
  ASSERT_EQ(0, raw.Exchange());
  EXPECT_EQ(3, raw.Comms().GetCurrentStream().ReadInt32());
  request(kEndWriteFileCode, store);
  ASSERT_EQ(0, raw.Exchange());
  EXPECT_EQ("xyz", ReadText(Folder() / "b.txt"));
}

}  // namespace
}  // namespace kvn::testing
