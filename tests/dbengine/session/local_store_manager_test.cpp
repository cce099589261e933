// Stores through SQL and through their manager: the store folder, file transfers, copies,
// renames and deletes, the rights each needs, and names that would lead out of the folder.
#include "dbengine/session/local_store_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using testing::AddUser;
using testing::ErrorOf;
using testing::kAdminPassword;
using testing::RunInConfiguration;
using testing::RecordStatus;
using testing::SessionEngine;

// Runs the action and turns an EKVNException into its numeric code, so a refusal can be compared
// as a number. A result of 0 means the action finished without throwing. Exceptions of other types
// pass through and fail the test.
std::int32_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKVNException& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Binary mode keeps the bytes exactly as given, and an existing file is replaced. The parent
// folder must already exist, because ofstream makes no folders, so tests open a store before
// writing into it.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// proves that the file exists.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own engine, an administrator session and two stores with relative paths. The
// stores are only defined here; a test opens those whose folders it needs beforehand.
class Stores : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = engine_.Open("Main");
    AddUser(*session_, "Ann", "Door");
    session_->Login("Administrator", kAdminPassword);
    Run("CREATE STORE Files AS LOCAL PATH 'files'");
    Run("CREATE STORE Backups AS LOCAL PATH 'backups'");
  }

  static void Run(TKVNLocalSessionManager& session, const std::string& sql) {
    RunInConfiguration(session, sql);
  }
  void Run(const std::string& sql) { Run(*session_, sql); }

  std::filesystem::path Folder(const std::string& name) const {
    return std::filesystem::path(engine_.folder.Path()) / name;
  }
  // The store opened (its folder made), so that tests can put files into it.
  TKVNLocalStoreManager& OpenStore(const std::string& name) {
    // The cast is unchecked. It holds because SetUp creates the stores AS LOCAL.
    auto* store =
        static_cast<TKVNLocalStoreManager*>(session_->OpenStore(name, true, false));
    opened_.push_back(store);
    return *store;
  }
  // Runs before the fixture's members are destroyed, so the session still exists while its stores
  // are closed. A test may already have closed a store itself, so Close(true) has to accept one
  // that is no longer open.
  void TearDown() override {
    for (TKVNLocalStoreManager* store : opened_) store->Close(true);
  }

  SessionEngine engine_;
  // Declared after the engine and therefore destroyed before it.
  std::unique_ptr<TKVNLocalSessionManager> session_;
  // Borrowed pointers, one for each call of OpenStore; nothing here deletes them.
  std::vector<TKVNLocalStoreManager*> opened_;
};

TEST_F(Stores, ARelativeStorePathLivesInTheConfigurationFolder) {
  TKVNLocalStoreManager& files = OpenStore("Files");
  EXPECT_EQ(Folder("files").string(), files.StoreFolder());
  EXPECT_TRUE(std::filesystem::is_directory(Folder("files")));
  EXPECT_EQ(Folder("files").string() + "/a.txt", files.FilePath("a.txt"));
}

TEST_F(Stores, FileNamesThatLeadOutOfTheFolderAreRefused) {
  TKVNLocalStoreManager& files = OpenStore("Files");
  WriteText(Folder("secret.txt"), "outside");
  // This name has no path parts and lies inside the folder, yet it leads to a file outside.
  // Checking the text of the name alone would let it through.
  std::filesystem::create_symlink(Folder("secret.txt"), Folder("files") / "link.txt");
  // Even "sub/a.txt", which would stay below the folder, is refused: a file name must be a single
  // plain component. The empty name and one with a line break give the same code.
  for (const std::string& name : std::vector<std::string>{"../secret.txt", "..", ".", "",
                                                          "/etc/passwd", "sub/a.txt", "a\\b",
                                                          "link.txt", "a\nb"})
    EXPECT_EQ(1306, CodeOf([&] { files.BeginReadFile(name); })) << name;
  // The SQL forms refuse them before any store is opened.
  for (const char* sql : {"DELETE FILE \"../secret.txt\" FROM STORE Files",
                          "COPY FILE \"a.txt\" IN STORE Files TO \"../b.txt\"",
                          "RENAME FILE \"a.txt\" IN STORE Files TO \"/tmp/b.txt\""})
    EXPECT_NE(0, CodeOf([&] { Run(sql); })) << sql;
  EXPECT_EQ("outside", ReadText(Folder("secret.txt")));
  // This is where "../b.txt" would have landed, one level above the store folder.
  EXPECT_FALSE(std::filesystem::exists(Folder("b.txt")));
}

TEST_F(Stores, CopyRenameAndDeleteFilesBySql) {
  OpenStore("Files");
  // The file is 200003 bytes long, and its different ending makes a copy that lost its tail
  // compare unequal.
  WriteText(Folder("files") / "a.txt", std::string(200000, 'x') + "end");
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  Run("COPY FILE \"a.txt\" IN STORE Files TO \"b.txt\"");
  EXPECT_EQ(ReadText(Folder("files") / "a.txt"), ReadText(Folder("files") / "b.txt"));
  // The opening message names the target file, while the closing one names the source.
  EXPECT_EQ("Copying the file b.txt in the store Files...", status.front());
  EXPECT_EQ("The file a.txt in the store Files was copied successfully", status.back());
  // Backups has not been opened in this test, so the statement itself must open it and make its
  // folder.
  Run("COPY FILE \"a.txt\" IN STORE Files TO \"c.txt\" IN STORE Backups");
  EXPECT_EQ(ReadText(Folder("files") / "a.txt"), ReadText(Folder("backups") / "c.txt"));
  Run("RENAME FILE \"b.txt\" IN STORE Files TO \"d.txt\"");
  EXPECT_FALSE(std::filesystem::exists(Folder("files") / "b.txt"));
  EXPECT_TRUE(std::filesystem::exists(Folder("files") / "d.txt"));
  Run("DELETE FILE \"d.txt\" FROM STORE Files");
  EXPECT_FALSE(std::filesystem::exists(Folder("files") / "d.txt"));
}

TEST_F(Stores, FileOperationsNeedTheirPrivilegeOnTheStore) {
  OpenStore("Files");
  OpenStore("Backups");
  WriteText(Folder("files") / "a.txt", "abc");
  Run("GRANT SELECT ON STORE Files TO Ann");
  Run("GRANT SELECT ON STORE Backups TO Ann");
  auto ann = engine_.Open("Ann");
  ann->Login("Ann", "Door");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DELETE FILE \"a.txt\" FROM STORE Files", "DROP"},
      {"RENAME FILE \"a.txt\" IN STORE Files TO \"b.txt\"", "ALTER"},
      {"COPY FILE \"a.txt\" IN STORE Files TO \"b.txt\"", "CREATE"},
  };
  // Each statement is refused, then granted its one privilege, then run again. Grants add up: when
  // COPY is refused, Ann already holds SELECT, DROP and ALTER, so none of these stands in for
  // CREATE.
  for (const auto& entry : cases) {
    const std::string& sql = entry.first;
    const std::string& privilege = entry.second;
    EXPECT_EQ(503, CodeOf([&] { Run(*ann, sql); })) << sql;
    Run("GRANT " + privilege + " ON STORE Files TO Ann");
    Run(*ann, sql);
    // The successful delete or rename took a.txt away, and the next case needs it as its source.
    if (privilege == "DROP") WriteText(Folder("files") / "a.txt", "abc");
    if (privilege == "ALTER") Run("RENAME FILE \"b.txt\" IN STORE Files TO \"a.txt\"");
  }
  // Across stores only the target store's Create counts.
  EXPECT_EQ(503, CodeOf([&] {
              Run(*ann, "COPY FILE \"a.txt\" IN STORE Files TO \"x.txt\" IN STORE Backups");
            }));
  // Swaps the right from the source store to the target store. Ann keeps SELECT on Files, which is
  // enough for reading the source.
  Run("REVOKE CREATE ON STORE Files FROM Ann");
  Run("GRANT CREATE ON STORE Backups TO Ann");
  Run(*ann, "COPY FILE \"a.txt\" IN STORE Files TO \"x.txt\" IN STORE Backups");
  EXPECT_EQ("abc", ReadText(Folder("backups") / "x.txt"));
}

TEST_F(Stores, AStoppedCopyLeavesNoTargetBehind) {
  OpenStore("Files");
  WriteText(Folder("files") / "big.bin", std::string(300000, 'y'));
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  // The handler answers through go_on: 39 percent lets the copy continue, 40 stops it. Stopping is
  // not an error, so Run returns normally and only the status message tells of it.
  session_->Events.OnProgress = [](std::int32_t percent, bool& go_on) { go_on = percent < 40; };
  Run("COPY FILE \"big.bin\" IN STORE Files TO \"half.bin\"");
  EXPECT_FALSE(std::filesystem::exists(Folder("files") / "half.bin"));
  EXPECT_EQ("The copy of the file big.bin in the store Files did not complete", status.back());
  // A missing source fails before any target is made.
  EXPECT_NE(0, CodeOf([&] { Run("COPY FILE \"none.bin\" IN STORE Files TO \"t.bin\""); }));
  EXPECT_FALSE(std::filesystem::exists(Folder("files") / "t.bin"));
}

TEST_F(Stores, CopyingAFileOntoItselfIsRefusedAndKeepsIt) {
  OpenStore("Files");
  WriteText(Folder("files") / "same.txt", "keep me");
  EXPECT_NE(0, CodeOf([&] { Run("COPY FILE \"same.txt\" IN STORE Files TO \"same.txt\""); }));
  // The contents matter as well as the refusal: a copy that opened its target first would have
  // emptied its own source.
  EXPECT_EQ("keep me", ReadText(Folder("files") / "same.txt"));
}

TEST_F(Stores, ANewTransferCancelsAHalfWrittenFile) {
  TKVNLocalStoreManager& files = OpenStore("Files");
  WriteText(Folder("files") / "other.txt", "other");
  files.BeginWriteFile("half.txt");
  TKVNMemoryStream piece;
  piece.WriteBuffer("abc", 3);
  // Writing left the position at the end; WriteFile takes its bytes from the current position.
  piece.SetPosition(0);
  EXPECT_EQ(3, files.WriteFile(piece, 3));
  // A manager carries one transfer at a time, so beginning this read drops the unfinished write
  // and removes its file. The result is the size of the file, 5 for "other".
  EXPECT_EQ(5, files.BeginReadFile("other.txt"));
  EXPECT_FALSE(std::filesystem::exists(Folder("files") / "half.txt"));
  TKVNMemoryStream read;
  // Asking for more than is left gives just the remaining 5 bytes.
  EXPECT_EQ(5, files.ReadFile(read, 100));
  files.EndReadFile();
  files.BeginWriteFile("whole.txt");
  piece.SetPosition(0);
  files.WriteFile(piece, 3);
  files.EndWriteFile();
  EXPECT_EQ("abc", ReadText(Folder("files") / "whole.txt"));
}

TEST_F(Stores, ListingGivesNamesSizesAndTimes) {
  TKVNLocalStoreManager& files = OpenStore("Files");
  WriteText(Folder("files") / "a.txt", "12345");
  WriteText(Folder("files") / "b.dat", "1");
  files.ListFiles("*.txt");
  // An assertion that ends the test here, since File(0) below needs an entry.
  ASSERT_EQ(1, files.Files->Count());
  EXPECT_EQ("a.txt", files.Files->File(0).Name);
  EXPECT_EQ(5, files.Files->File(0).Size);
  EXPECT_EQ(0, files.Files->File(0).Kind);
  EXPECT_GT(files.Files->File(0).ModifiedOn, 0);
  // Each listing replaces the one before: the count becomes 2, not 3.
  files.ListFiles("*");
  EXPECT_EQ(2, files.Files->Count());
  // A mask is a pattern of names, never a path.
  files.ListFiles("../*");
  EXPECT_EQ(0, files.Files->Count());
}

TEST_F(Stores, NestedOpensKeepTheLockUntilTheLastClose) {
  TKVNLocalStoreManager& files = OpenStore("Files");
  // Opening the same name again returns to the same manager and raises its count to 2. Going round
  // the helper keeps a single entry in opened_.
  session_->OpenStore("Files", true, false);
  EXPECT_EQ(2, files.OpenCount());
  // Close(false) takes back one open: 2 becomes 1 and the lock stays, then 1 becomes 0 and it is
  // released.
  files.Close(false);
  EXPECT_TRUE(files.IsOpen);
  EXPECT_NE(0, files.Store()->LockHeld());
  files.Close(false);
  EXPECT_FALSE(files.IsOpen);
  EXPECT_EQ(0, files.Store()->LockHeld());
}

TEST_F(Stores, DropStoreDeletesItsFolderUnlessTheContentsAreKept) {
  OpenStore("Files").Close(true);
  OpenStore("Backups").Close(true);
  // The stores are about to be dropped, so TearDown must not reach them through these pointers.
  opened_.clear();
  WriteText(Folder("files") / "a.txt", "a");
  WriteText(Folder("backups") / "b.txt", "b");
  Run("DROP STORE Files");
  Run("DROP STORE Backups KEEP CONTENTS");
  EXPECT_FALSE(std::filesystem::exists(Folder("files")));
  EXPECT_EQ("b", ReadText(Folder("backups") / "b.txt"));
  EXPECT_EQ(401, CodeOf([&] { session_->OpenStore("Files", true, false); }));
}

TEST_F(Stores, SetStoreStatementsCheckTheStoreAndAnEmptyNameClears) {
  std::vector<std::string> status;
  RecordStatus(*session_, status);
  Run("SET BACKUPS STORE TO Backups");
  EXPECT_EQ("Backups", session_->BackupsStore);
  EXPECT_EQ("The setting backups store was set successfully", status.back());
  // An unknown store is refused with 401 and the setting keeps its former value.
  EXPECT_EQ(401, CodeOf([&] { Run("SET UPDATES STORE TO Nowhere"); }));
  EXPECT_EQ("", session_->UpdatesStore);
  Run("SET BACKUPS STORE TO \"\"");
  EXPECT_EQ("", session_->BackupsStore);
}

TEST_F(Stores, RenameStoreMovesTheName) {
  Run("RENAME STORE Files TO Documents");
  EXPECT_EQ(401, CodeOf([&] { session_->OpenStore("Files", true, false); }));
  TKVNLocalStoreManager& documents = OpenStore("Documents");
  // Only the name changes; the store still uses the folder it was created with.
  EXPECT_EQ(Folder("files").string(), documents.StoreFolder());
  // SetUp created Backups, so this name is already taken.
  EXPECT_NE("none", ErrorOf([&] { Run("RENAME STORE Documents TO Backups"); }));
}

}  // namespace
}  // namespace kvn
