// A configuration whose log cannot be written: signing in and out and reading the databases
// still work; nothing is recorded. The folder made read-only for real only stops a user who
// is not root, so that case is skipped for root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/system_information.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

class ReadOnlyConfiguration : public ::testing::Test {
 protected:
  // A manual with one row, written while the folder was writable.
  ReadOnlyConfiguration() {
    std::unique_ptr<TKVNLocalSessionManager> writer = setup_.Open("Writer");
    writer->Login("Administrator", kAdminPassword);
    AddManualDatabase(*writer);
    TKVNDatabaseManager& manual = *writer->OpenDatabase("Manual", kOpenShared);
    RunStatement(manual, "CREATE TABLE Notes (_ID INTEGER, _Text VARCHAR(20))");
    RunStatement(manual, "INSERT INTO Notes VALUES (1, 'kept')");
    writer->Logout();
    events_before_ = LogEvents(*writer).size();
  }

  // Signs in, reads the row and signs out again.
  void ExpectReadable(TKVNLocalSessionManager& reader) {
    ASSERT_EQ("", EngineErrorOf([&] { reader.Login("Administrator", kAdminPassword); }, 0));
    TKVNDatabaseManager& manual = *reader.OpenDatabase("Manual", kOpenShared);
    EXPECT_EQ(std::vector<std::string>{"1|kept"}, SelectRows(manual, "SELECT * FROM Notes"));
    EXPECT_EQ("", EngineErrorOf([&] { reader.Logout(); }, 0));
  }

  SessionEngine setup_;
  std::size_t events_before_ = 0;
};

TEST_F(ReadOnlyConfiguration, SigningInNeedsNoWritableLog) {
  std::unique_ptr<TKVNLocalSessionManager> reader = setup_.Open("Reader");
  reader->LogObject()->SetReadOnly(true);
  ExpectReadable(*reader);
  reader->LogObject()->SetReadOnly(false);
  EXPECT_EQ(events_before_, LogEvents(*reader).size()) << "nothing was recorded";
}

TEST_F(ReadOnlyConfiguration, AFolderTheUserCannotWriteToOpensForReading) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "run as root, whom a read-only folder does not stop from writing";
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(setup_.folder.Path()))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
  ::chmod(setup_.folder.Path().c_str(), 0555);
  std::unique_ptr<TKVNLocalSessionManager> reader = setup_.Open("Reader");
  ExpectReadable(*reader);
  reader->Login("Administrator", kAdminPassword);
  TKVNDatabaseManager& manual = *reader->OpenDatabase("Manual", kOpenShared);
  EXPECT_ANY_THROW(RunStatement(manual, "INSERT INTO Notes VALUES (2, 'refused')"))
      << "a change says that it cannot be written";
}

}  // namespace
}  // namespace kvn::testing
