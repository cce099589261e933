// Backing up and restoring a database beside copying its files with cp, in the same run: a
// database of one table whose rows hold a long text and a CLOB (about KVN_BACKUP_MB megabytes of table
// files, 200 by default; KVN_ROWS_SCALE=n divides it for a quick run), written once.
//   Backup:  BACKUP DATABASE ... COMPRESSION 0 into a store on the same disk.
//   Restore: RESTORE DATABASE of that backup over the database.
//   CopyWithCp: cp of the database's folder to a new folder, removed again untimed.
// Each side starts from the same place every time: as the copy is removed untimed, so is the
// backup file the last backup left (which the next one would otherwise empty first) and the
// old copies of the table files the last restore left (which the next one would replace).
//   CopyWithCpAndSync: the same, with the copied files synced to disk as ours are (a backup
//          file and a restore's files reach the disk before they count as written).
// The goal for ours is within three times the copy's time, each way.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/scale.h"
#include "bench/temp_folder.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace {

namespace fs = std::filesystem;
using kvn::TKVNEngineManager;
using kvn::TKVNLocalDatabaseManager;
using kvn::TKVNLocalSessionManager;

constexpr int kTextBytes = 1000;
constexpr int kClobBytes = 3000;
constexpr int kRowsPerStatement = 100;

std::int64_t DatabaseMegabytes() {
  const char* size = std::getenv("KVN_BACKUP_MB");
  const int megabytes = size != nullptr ? std::atoi(size) : 200;
  return std::max<std::int64_t>(1, kvn::bench::Scaled(std::max(1, megabytes)));
}

std::int64_t FolderBytes(const fs::path& folder) {
  std::int64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) bytes += static_cast<std::int64_t>(entry.file_size());
  return bytes;
}

// The configuration folder with the database Manual in "manual" and the store Backups, and one
// session on it.
struct Setup {
  Setup() {
    engine.Settings().SetConfigPath(folder.Path());
    session = std::make_unique<TKVNLocalSessionManager>(&engine, false);
    session->OpenSession("HOST:1", "Bench", "");
    session->Login("Administrator", kvn::testing::kAdminPassword);
    kvn::TKVNDatabaseContainer* entry =
        kvn::testing::AddDatabase(*session, "Manual", session->CurrentUser());
    session->ConfigManager()->BeginUpdate();
    entry->SetPath("manual");
    session->ConfigManager()->EndUpdate();
    Config("CREATE STORE Backups AS LOCAL PATH 'backups'");
    auto& database =
        dynamic_cast<TKVNLocalDatabaseManager&>(*session->OpenDatabase("Manual"));
    kvn::testing::RunStatement(database,
                               "CREATE TABLE Items (ID INTEGER, Body VARCHAR(1000), Note CLOB, "
                               "PRIMARY KEY (ID))");
    const std::int64_t wanted = DatabaseMegabytes() * 1024 * 1024;
    const std::string body(kTextBytes, 'x');
    const std::string note(kClobBytes, 'n');
    int id = 0;
    while (FolderBytes(Folder()) < wanted) {
      database.StartTransaction();
      for (int s = 0; s < 10; ++s) {
        std::string values;
        for (int i = 0; i < kRowsPerStatement; ++i, ++id)
          values += (i > 0 ? ", (" : "(") + std::to_string(id) + ", '" + body + "', '" + note +
                    "')";
        kvn::testing::RunStatement(database, "INSERT INTO Items VALUES " + values);
      }
      database.Commit();
    }
    database.Close(false);
    bytes = FolderBytes(Folder());
  }
  void Config(const std::string& sql) { kvn::testing::RunInConfiguration(*session, sql); }
  fs::path Folder() const { return fs::path(folder.Path()) / "manual"; }

  kvn::bench::TempFolder folder;
  TKVNEngineManager engine;
  std::unique_ptr<TKVNLocalSessionManager> session;
  std::int64_t bytes = 0;
};

Setup& Database() {
  static Setup setup;
  return setup;
}

fs::path BackupFile(const Setup& setup) {
  return fs::path(setup.folder.Path()) / "backups" / "Bench.KVNBkp";
}

// Removes what the last run left, untimed.
void ClearUntimed(benchmark::State& state, const std::function<void()>& clear) {
  state.PauseTiming();
  clear();
  state.ResumeTiming();
}

void BM_Backup(benchmark::State& state) {
  Setup& setup = Database();
  for (auto _ : state) {
    ClearUntimed(state, [&] { fs::remove(BackupFile(setup)); });
    setup.Config("BACKUP DATABASE Manual AS Bench TO STORE Backups COMPRESSION 0");
  }
  state.SetBytesProcessed(state.iterations() * setup.bytes);
}

void BM_Restore(benchmark::State& state) {
  Setup& setup = Database();
  if (!fs::exists(BackupFile(setup)))
    setup.Config("BACKUP DATABASE Manual AS Bench TO STORE Backups COMPRESSION 0");
  for (auto _ : state) {
    ClearUntimed(state, [&] {
      for (const auto& entry : fs::directory_iterator(setup.Folder()))
        if (entry.path().extension() == ".Old") fs::remove(entry.path());
    });
    setup.Config("RESTORE DATABASE Manual FROM Bench IN STORE Backups");
  }
  state.SetBytesProcessed(state.iterations() * setup.bytes);
}

void CopyFolder(benchmark::State& state, bool sync) {
  Setup& setup = Database();
  const fs::path target = fs::path(setup.folder.Path()) / "copied";
  std::string command = "cp -r '" + setup.Folder().string() + "' '" + target.string() + "'";
  if (sync) command += " && sync '" + target.string() + "'/*";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cp failed");
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * setup.bytes);
}

void BM_CopyWithCp(benchmark::State& state) { CopyFolder(state, false); }
void BM_CopyWithCpAndSync(benchmark::State& state) { CopyFolder(state, true); }

BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyWithCpAndSync)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
