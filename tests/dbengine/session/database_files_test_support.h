// What the tests of whole-database transfers share: files read and written as bytes, a
// database folder's files by name, and a configuration statement run in a child process that
// is killed part way.
#ifndef TESTS_DBENGINE_SESSION_DATABASE_FILES_TEST_SUPPORT_H
#define TESTS_DBENGINE_SESSION_DATABASE_FILES_TEST_SUPPORT_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_manager.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The bytes of every file of the folder but the lock file, by name.
inline std::map<std::string, std::string> FolderBytes(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() != ".KVNLck")
      files[entry.path().filename().string()] = ReadBytes(entry.path());
  return files;
}

// The rows the statement gives (none for one without a result) in the session's database,
// opened for it alone.
inline std::vector<std::string> RowsIn(TKVNLocalSessionManager& session,
                                       const std::string& database, const std::string& sql) {
  auto& manager = dynamic_cast<TKVNLocalDatabaseManager&>(*session.OpenDatabase(database));
  struct CloseAfter {
    TKVNLocalDatabaseManager& manager;
    ~CloseAfter() { manager.Close(false); }
  } close_after{manager};
  return SelectRows(manager, sql);
}

// How a statement run in a child process ended.
enum class ChildEnd { Killed, Completed, Failed };

// The configuration statement run by a session of a child process's own engine on the
// configuration folder, the child killed with SIGKILL at its kill_at-th progress report.
inline ChildEnd RunKilledAtReport(const std::string& config_folder, const std::string& statement,
                                  int kill_at) {
  const pid_t child = ::fork();
  if (child < 0) return ChildEnd::Failed;
  if (child == 0) {
    TKVNEngineManager engine;
    engine.Settings().SetConfigPath(config_folder);
    TKVNLocalSessionManager session(&engine, false);
    session.OpenSession("HOST:200", "Killed", "");
    session.Login("Administrator", kAdminPassword);
    session.SetProgressTimeInterval(0);
    int reports = 0;
    session.Events.OnProgress = [&](std::int32_t, bool&) {
      if (++reports == kill_at) ::kill(::getpid(), SIGKILL);
    };
    try {
      RunInConfiguration(session, statement);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return ChildEnd::Failed;
  if (!WIFEXITED(status)) return ChildEnd::Killed;
  return WEXITSTATUS(status) == 0 ? ChildEnd::Completed : ChildEnd::Failed;
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_SESSION_DATABASE_FILES_TEST_SUPPORT_H
