// Crash recovery of a table: a child process runs random insert, update and delete
// transactions on Items, whose rows carry CLOB values of 0 to 100 KB, and is killed at a random
// moment; the parent opens the table, repairs it when the open asks for that, and checks that
// verification finds nothing, that every transaction whose commit returned is there whole, and
// that each row of the commit that was cut off holds its old or its new values, never a
// mixture. The table carries over from one kill to the next. A second test kills one commit at
// each of its writes in turn. PAGEWELL_CRASH_KILLS and PAGEWELL_CRASH_SEED (scripts/crash_loop)
// set how many kills one run makes and where its random choices start.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/os_file.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/table_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kItemKey = 0;
constexpr std::int32_t kItemName = 1;
constexpr int kMaxRows = 60;
// Kills per run: the sanitizer build runs ten times slower and looks for memory faults on the
// same paths, so it makes fewer.
#if defined(PAGEWELL_ADDRESS_SANITIZER)
constexpr int kKillsPerRun = 25;
#else
constexpr int kKillsPerRun = 250;
#endif

// A row's values all follow from its _A, so a row mixed of two versions shows. Its document
// is empty for one _A in five, else _A bytes long (below 100 KB) and made of _A's digits.
using Item = int;
int BOf(int a) { return a * 7 + 1; }
std::string NameOf(int a) { return "n" + std::to_string(a % 50); }
std::string DocOf(int a) {
  if (a % 5 == 0) return std::string();
  const std::string unit = std::to_string(a) + ";";
  std::string doc;
  doc.reserve(static_cast<std::size_t>(a) + unit.size());
  while (doc.size() < static_cast<std::size_t>(a)) doc += unit;
  doc.resize(static_cast<std::size_t>(a));
  return doc;
}

using Items = std::map<int, Item>;  // _A by _ID

// Items (_ID primary key, _A, _B, _Name with an ordinary index, and unless left out the CLOB
// _Doc) of one session.
struct CrashSession : SessionBasis<> {
  CrashSession(TKVNFileManager& files, const std::string& folder, bool documents = true)
      : SessionBasis(files, folder) {
    SignStorage();
    std::vector<test::ManualColumn> columns = {{"_ID", kTypeInteger, 0, 0},
                                               {"_A", kTypeInteger, 0, 0},
                                               {"_B", kTypeInteger, 0, 0},
                                               {"_Name", kTypeCharacter, kSubTypeVarying, 20}};
    if (documents) columns.push_back({"_Doc", kTypeLargeObject, kSubTypeClob, 0});
    items = test::AddManualTable(catalog, "Items", columns);
    test::AddManualIndex(*items, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
    test::AddManualIndex(*items, "ByName", kIndexTypeNormal, {"_Name"});
    test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), items);
    items->UpdateStructureCRC();
  }
  TKVNTableManager& Open(std::uint8_t lock) {
    return *static_cast<TKVNTableManager*>(managers.OpenObject(items, lock));
  }
  void BeginTransaction(TKVNTableManager& table) { BeginTableTransaction(*items, table); }
  void Commit(TKVNTableManager& table) { CommitTableTransaction(*items, table); }
  TKVNBaseTable* items = nullptr;
};

// One change of a transaction: the row's new values, or none for a delete.
struct Change {
  int ID = 0;
  std::optional<Item> After;
};

// The journal the child keeps: "B" and the transaction's changes before its commit, "C" once
// the commit returned; each record goes out in one write.
void WriteRecord(int fd, const std::string& record) {
  const char* at = record.data();
  std::size_t left = record.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n <= 0) ::_exit(3);
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

void SetItem(DocumentRow& row, int id, const Item& item, bool documents = true) {
  row.Set("_ID", std::to_string(id))
      .Set("_A", std::to_string(item))
      .Set("_B", std::to_string(BOf(item)))
      .Set("_Name", NameOf(item));
  if (documents) row.Set("_Doc", DocOf(item));
}

// The child: transactions until it is killed.
[[noreturn]] void RunChild(const std::string& folder, std::uint32_t seed, int journal, int ready) {
  try {
    TKVNEnvironment environment;
    TKVNOSFileManager files(&environment);
    CrashSession session(files, folder);
    TKVNTableManager& table = session.Open(kLockShared);
    std::map<int, std::int32_t> rows;  // _ID -> row number
    int next_id = 1;
    {
      DocumentRow row(table);
      for (std::int32_t n = 1; n <= table.GetBlockCount(); ++n) {
        row.Load(n);
        if (row.Buffer().GetState() != kRowLive) continue;
        const int id = std::stoi(*row.Get("_ID"));
        rows[id] = n;
        next_id = std::max(next_id, id + 1);
      }
    }
    std::mt19937 random(seed);
    WriteRecord(ready, "r");
    for (;;) {
      std::vector<Change> changes;
      std::set<int> touched;
      const int count = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < count; ++i) {
        const int kind = static_cast<int>(random() % 3);
        if (kind == 0 || rows.empty() || (kind == 1 && static_cast<int>(rows.size()) < 5)) {
          if (static_cast<int>(rows.size() + changes.size()) >= kMaxRows) continue;
          changes.push_back({next_id++, static_cast<Item>(random() % 100000)});
          continue;
        }
        auto it = rows.begin();
        std::advance(it, static_cast<long>(random() % rows.size()));
        if (!touched.insert(it->first).second) continue;
        if (kind == 1)
          changes.push_back({it->first, std::nullopt});
        else
          changes.push_back({it->first, static_cast<Item>(random() % 100000)});
      }
      std::string record = "B";
      for (const Change& c : changes)
        record += " " + std::to_string(c.ID) + ":" +
                  (c.After.has_value() ? std::to_string(*c.After) : std::string("-"));
      WriteRecord(journal, record + "\n");
      session.BeginTransaction(table);
      for (const Change& c : changes) {
        DocumentRow row(table);
        auto found = rows.find(c.ID);
        if (found == rows.end()) {
          SetItem(row, c.ID, *c.After);
          rows[c.ID] = row.Insert();
        } else if (!c.After.has_value()) {
          row.Load(found->second).Delete(found->second);
          rows.erase(found);
        } else {
          row.Load(found->second);
          SetItem(row, c.ID, *c.After);
          row.Update(found->second);
        }
      }
      session.Commit(table);
      WriteRecord(journal, "C\n");
    }
  } catch (const std::exception& error) {
    const std::string text = std::string("child failed: ") + error.what() + "\n";
    WriteRecord(2, text);
  } catch (...) {
  }
  ::_exit(2);
}

// The journal read back: committed transactions applied to the state, and the changes of the
// one whose commit did not return, if any.
void ApplyJournal(const std::string& path, Items& committed, std::vector<Change>& cut_off) {
  std::ifstream in(path);
  std::string line;
  std::vector<Change> pending;
  bool open = false;
  while (std::getline(in, line)) {
    if (line == "C") {
      for (const Change& c : pending) {
        if (c.After.has_value())
          committed[c.ID] = *c.After;
        else
          committed.erase(c.ID);
      }
      pending.clear();
      open = false;
      continue;
    }
    pending.clear();
    open = true;
    std::istringstream words(line.substr(1));
    std::string word;
    while (words >> word) {
      const std::size_t colon = word.find(':');
      Change c;
      c.ID = std::stoi(word.substr(0, colon));
      const std::string after = word.substr(colon + 1);
      if (after != "-") c.After = std::stoi(after);
      pending.push_back(c);
    }
  }
  if (open) cut_off = pending;
}

// A folder in memory when the machine has one: a kill loses nothing the kernel holds, so the
// disk adds only the wait for each commit's flush.
class MemoryFolder {
 public:
  MemoryFolder() {
    std::string pattern = (::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm/")
                                                            : pw::GetTempPath()) +
                          "kvn-crash-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~MemoryFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class TableCrashTest : public ::testing::Test {
 protected:
  MemoryFolder folder_;
  bool documents_ = true;  // Items has its CLOB _Doc
  int repairs_ = 0;  // recoveries that found a write under way
  TKVNEnvironment environment_;
  TKVNOSFileManager files_{&environment_};

  // The rows as they are; a row whose values do not belong together counts in mixed.
  Items ReadItems(TKVNTableManager& table, std::map<int, std::int32_t>& row_numbers, int& mixed) {
    Items found;
    DocumentRow row(table);
    for (std::int32_t n = 1; n <= table.GetBlockCount(); ++n) {
      row.Load(n);
      if (row.Buffer().GetState() != kRowLive) continue;
      const int id = std::stoi(row.Get("_ID").value_or("0"));
      const int a = std::stoi(row.Get("_A").value_or("-1"));
      if (row.Get("_B") != std::to_string(BOf(a)) || row.Get("_Name") != NameOf(a) ||
          (documents_ && row.Get("_Doc").value_or("NULL") != DocOf(a))) {
        ADD_FAILURE() << "row " << n << " (ID " << id << ") mixes two versions";
        ++mixed;
      }
      EXPECT_EQ(0u, found.count(id)) << "ID " << id << " twice";
      found[id] = a;
      row_numbers[id] = n;
    }
    return found;
  }

  // The figures the runs report: every one but the first three must stay 0.
  struct Figures {
    int Kills = 0;
    int CutOff = 0;       // kills that met a commit under way
    int Repairs = 0;      // recoveries that found a write under way
    int Mixed = 0;        // rows holding values of two versions
    int Lost = 0;         // committed values gone, and not for the commit cut off
    int Uncommitted = 0;  // values of no committed transaction nor of the one cut off
    int Findings = 0;     // verification findings after the recovery
    std::string Text() const {
      return std::to_string(Kills) + " kills, " + std::to_string(CutOff) +
             " with a commit under way, " + std::to_string(Repairs) +
             " needed a repair; rows mixed " + std::to_string(Mixed) +
             ", committed values lost " + std::to_string(Lost) + ", uncommitted values seen " +
             std::to_string(Uncommitted) + ", verification findings " + std::to_string(Findings);
    }
  };

  // After a kill: the recovery path, then every row against the committed state and the
  // changes of the commit cut off, and the indexes against the rows. The rows found come back.
  Items CheckRecovered(const Items& committed, const std::vector<Change>& cut_off,
                       Figures& figures) {
    const int repairs_before = repairs_;
    const std::vector<std::string> errors = RecoverAndVerify();
    figures.Repairs += repairs_ - repairs_before;
    figures.Findings += static_cast<int>(errors.size());
    EXPECT_EQ(std::vector<std::string>{}, errors);

    CrashSession session(files_, folder_.Path(), documents_);
    TKVNTableManager& table = session.Open(kLockShared);
    std::map<int, std::int32_t> row_numbers;
    const Items found = ReadItems(table, row_numbers, figures.Mixed);
    std::set<int> ids;
    for (const auto& [id, item] : committed) ids.insert(id);
    for (const auto& [id, item] : found) ids.insert(id);
    for (const Change& c : cut_off) ids.insert(c.ID);
    for (int id : ids) {
      const auto before = committed.find(id);
      const auto now = found.find(id);
      // -1 stands for no row: every _A is 0 or more.
      const int old_value = before != committed.end() ? before->second : -1;
      const int current = now != found.end() ? now->second : -1;
      bool as_cut_off = false;
      for (const Change& c : cut_off)
        if (c.ID == id) as_cut_off = current == c.After.value_or(-1);
      if (current == old_value || as_cut_off) continue;
      ADD_FAILURE() << "ID " << id << " holds " << current << ", committed " << old_value;
      ++(old_value == -1 ? figures.Uncommitted : figures.Lost);
    }
    // Every row is found through each index, and the indexes hold nothing else.
    for (const auto& [id, n] : row_numbers) {
      EXPECT_EQ((std::vector<std::int32_t>{n}), RowsWithKey(table, kItemKey, {std::to_string(id)}))
          << "ID " << id;
      const std::vector<std::int32_t> named =
          RowsWithKey(table, kItemName, {NameOf(found.at(id))});
      EXPECT_NE(named.end(), std::find(named.begin(), named.end(), n)) << "ID " << id;
    }
    EXPECT_EQ(static_cast<std::int32_t>(found.size()), CountEntries(table, kItemKey));
    EXPECT_EQ(static_cast<std::int32_t>(found.size()), CountEntries(table, kItemName));
    EXPECT_EQ(static_cast<std::int32_t>(found.size()), table.GetRowCount());
    table.Close(false, true);
    return found;
  }

  std::int32_t CountEntries(TKVNTableManager& table, std::int32_t index) {
    table.RefreshIfChanged(false);
    std::int32_t entries = 0;
    TKVNIndexNavigator& navigator = table.IndexNavigator(index);
    for (bool more = navigator.First(); more;) {
      ++entries;
      bool stop = false;
      more = navigator.Next(stop);
    }
    table.Unlock(kLockRead);
    return entries;
  }

  // The recovery path: a table that asks for a repair gets one; then verification must be
  // clean. Returns the log lines of verification errors.
  std::vector<std::string> RecoverAndVerify() {
    bool repair = false;
    {
      CrashSession session(files_, folder_.Path(), documents_);
      try {
        TKVNTableManager& table = session.Open(kLockShared);
        table.Close(false, true);
      } catch (const EKVNException& error) {
        EXPECT_EQ(100, error.ErrorCode()) << error.ErrorMsg();
        repair = true;
      }
    }
    if (repair) {
      ++repairs_;
      CrashSession session(files_, folder_.Path(), documents_);
      session.items->SetRepairing();
      TKVNTableManager& table = session.Open(kLockExclusive);
      EXPECT_TRUE(table.VerifyTable(true, false));
      table.Close(false, true);
    }
    CrashSession session(files_, folder_.Path(), documents_);
    TKVNTableManager& table = session.Open(kLockExclusive);
    EXPECT_TRUE(table.VerifyTable(false, false));
    table.Close(false, true);
    std::vector<std::string> errors;
    for (const std::string& line : session.host.session.LogMessages)
      if (line.find("Verification error") != std::string::npos) errors.push_back(line);
    return errors;
  }
};

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// Four runs of kKillsPerRun kills each, so that they can run side by side.
class TableCrashRuns : public TableCrashTest, public ::testing::WithParamInterface<int> {};

TEST_P(TableCrashRuns, EveryCommittedTransactionSurvivesAKillAndTheCutOffOneIsAllOrNothingPerRow) {
  const int kills = EnvNumber("PAGEWELL_CRASH_KILLS", kKillsPerRun);
  const auto seed =
      static_cast<std::uint32_t>(EnvNumber("PAGEWELL_CRASH_SEED", 20261213) + GetParam());
  std::mt19937 random(seed);
  Items state;
  {
    CrashSession session(files_, folder_.Path(), documents_);
    TKVNTableManager& table = session.Open(kLockShared);
    for (int id = 1; id <= 20; ++id) {
      DocumentRow row(table);
      SetItem(row, id, id * 13);
      row.Insert();
      state[id] = id * 13;
    }
    table.Close(false, true);
  }
  const std::string journal_path = folder_.Path() + "/journal.txt";
  Figures figures;
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill) + " of seed " + std::to_string(seed));
    const int journal = ::open(journal_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ASSERT_GE(journal, 0);
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const std::uint32_t child_seed = static_cast<std::uint32_t>(random());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      RunChild(folder_.Path(), child_seed, journal, ready[1]);
    }
    ::close(journal);
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // Anywhere from before the first commit to some dozens of commits in.
    if (started) ::usleep(static_cast<useconds_t>(random() % 2500));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(started) << "the child could not start";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

    Items committed = state;
    std::vector<Change> cut_off;
    ApplyJournal(journal_path, committed, cut_off);
    ++figures.Kills;
    if (!cut_off.empty()) ++figures.CutOff;
    state = CheckRecovered(committed, cut_off, figures);
    ASSERT_FALSE(HasFailure());
  }
  // How many kills met commits and writes under way depends on the machine's speed, so those
  // figures are shown rather than asserted.
  std::printf("%s\n", figures.Text().c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, TableCrashRuns, ::testing::Values(0, 1, 2, 3));

// Files that end the process, as a kill would, right before its writes_before_kill-th write.
int writes_before_kill = 0;
constexpr int kKilledAtWrite = 9;

class KillingFile : public TKVNOSFile {
 public:
  using TKVNOSFile::TKVNOSFile;
  std::int32_t WriteBuffer(TKVNFileStream& stream, const void* source,
                           std::int32_t count) override {
    if (writes_before_kill > 0 && --writes_before_kill == 0) ::_exit(kKilledAtWrite);
    return TKVNOSFile::WriteBuffer(stream, source, count);
  }
};

class KillingFiles : public TKVNOSFileManager {
 public:
  using TKVNOSFileManager::TKVNOSFileManager;
  std::unique_ptr<TKVNFile> CreateFileObject() override {
    return std::make_unique<KillingFile>(this);
  }
};

// One commit that inserts, updates (to longer, shorter and empty documents) and deletes rows,
// killed at its first write, then at its second, and so on until it completes.
TEST_F(TableCrashTest, AKillAtEachWriteOfACommitLeavesEveryRowWhollyOldOrWhollyNew) {
  const auto seed = static_cast<std::uint32_t>(EnvNumber("PAGEWELL_CRASH_SEED", 20261216));
  std::mt19937 random(seed);
  Items state;
  {
    CrashSession session(files_, folder_.Path(), documents_);
    TKVNTableManager& table = session.Open(kLockShared);
    for (int id = 1; id <= 12; ++id) {
      DocumentRow row(table);
      state[id] = static_cast<Item>(random() % 100000);
      SetItem(row, id, state[id]);
      row.Insert();
    }
    // A deleted row, whose block and chains the commit's insert takes over.
    DocumentRow row(table);
    row.Load(12).Delete(12);
    state.erase(12);
    table.Close(false, true);
  }
  std::vector<Change> changes = {{13, static_cast<Item>(random() % 100000)},
                                 {1, 5},  // to an empty document
                                 {2, 99999},
                                 {3, 1 + static_cast<Item>(random() % 1000)},
                                 {4, std::nullopt}};
  for (int id = 5; id <= 8; ++id) changes.push_back({id, static_cast<Item>(random() % 100000)});
  const std::vector<std::string> extensions = {".KVNTbl", ".KVNIdx", ".KVNBlb"};
  std::map<std::string, std::string> saved;
  for (const std::string& extension : extensions) {
    std::ifstream in(folder_.Path() + "/Items" + extension, std::ios::binary);
    saved[extension] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  Figures figures;
  for (int write = 1;; ++write) {
    SCOPED_TRACE("killed at write " + std::to_string(write) + " of seed " + std::to_string(seed));
    for (const auto& [extension, bytes] : saved) {
      std::ofstream out(folder_.Path() + "/Items" + extension, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        TKVNEnvironment environment;
        KillingFiles files(&environment);
        CrashSession session(files, folder_.Path());
        TKVNTableManager& table = session.Open(kLockShared);
        writes_before_kill = write;
        session.BeginTransaction(table);
        for (const Change& c : changes) {
          DocumentRow row(table);
          if (c.ID == 13) {
            SetItem(row, c.ID, *c.After);
            row.Insert();
            continue;
          }
          std::int32_t n = 0;
          for (std::int32_t m = 1; m <= table.GetBlockCount() && n == 0; ++m) {
            row.Load(m);
            if (row.Buffer().GetState() == kRowLive && row.Get("_ID") == std::to_string(c.ID))
              n = m;
          }
          if (!c.After.has_value()) {
            row.Delete(n);
          } else {
            SetItem(row, c.ID, *c.After);
            row.Update(n);
          }
        }
        session.Commit(table);
        table.Close(false, true);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) {
      // The commit ran to its end: every change is there.
      Items after = state;
      for (const Change& c : changes) {
        if (c.After.has_value())
          after[c.ID] = *c.After;
        else
          after.erase(c.ID);
      }
      EXPECT_EQ(after, CheckRecovered(after, {}, figures));
      break;
    }
    ASSERT_EQ(kKilledAtWrite, WEXITSTATUS(status));
    ++figures.Kills;
    ++figures.CutOff;
    CheckRecovered(state, changes, figures);
    ASSERT_FALSE(HasFailure());
  }
  // The commit writes the BLOB chains, the rows, the indexes and the chains' release, each
  // with its header before and after.
  EXPECT_GE(figures.Kills, 12);
  std::printf("%s\n", figures.Text().c_str());
}

// A bulk change, or a transaction of the database, that inserts more rows than the rows file
// caches, so that its rows file writes them out before the commit as the cache fills, or with
// the CLOB _Doc more BLOB chains than their room in the cache holds, so that its BLOB file
// writes those out before the commit (and keeps the rows that name them until then), killed
// at each of its writes in turn until it completes. Killed before its commit began, the table
// is as it was, with nothing to repair; killed in the commit, each row is wholly old or wholly
// new, as for any commit.
struct LargeChange {
  bool Documents;
  bool DatabaseTransaction;
};

class LargeChangeKills : public TableCrashTest,
                         public ::testing::WithParamInterface<LargeChange> {};

TEST_P(LargeChangeKills, AKillAtEachWriteLeavesNoRowOfItBeforeItsCommit) {
  const LargeChange large = GetParam();
  documents_ = large.Documents;
  // The chains of some sixty rows fill their room.
  constexpr std::int64_t kChainRoom = 64 * 512;
  Items state;
  std::int32_t cached_rows = 0;
  {
    CrashSession session(files_, folder_.Path(), documents_);
    TKVNTableManager& table = session.Open(kLockShared);
    for (int id = 1; id <= 5; ++id) {
      DocumentRow row(table);
      state[id] = 1000 + id;
      SetItem(row, id, state[id], documents_);
      row.Insert();
    }
    cached_rows = table.GetRowsManager()->GetBucketCount();
    table.Close(false, true);
  }
  // Three fills of the rows file's cache and some more.
  std::vector<Change> changes;
  for (int id = 6; id < 6 + 3 * cached_rows + 40; ++id) changes.push_back({id, id % 97});
  Items after = state;
  for (const Change& c : changes) after[c.ID] = *c.After;
  std::vector<std::string> extensions = {".KVNTbl", ".KVNIdx"};
  if (documents_) extensions.push_back(".KVNBlb");
  std::map<std::string, std::string> saved;
  for (const std::string& extension : extensions) {
    std::ifstream in(folder_.Path() + "/Items" + extension, std::ios::binary);
    saved[extension] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string commit_begun = folder_.Path() + "/commit-begun";
  Figures figures;
  int before_commit = 0;
  for (int write = 1;; ++write) {
    SCOPED_TRACE("killed at write " + std::to_string(write));
    for (const auto& [extension, bytes] : saved) {
      std::ofstream out(folder_.Path() + "/Items" + extension, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    std::filesystem::remove(commit_begun);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        TKVNEnvironment environment;
        KillingFiles files(&environment);
        CrashSession session(files, folder_.Path(), documents_);
        TKVNTableManager& table = session.Open(kLockShared);
        if (documents_) table.GetBlobManager()->SetEarlyRoomBytes(kChainRoom);
        writes_before_kill = write;
        if (large.DatabaseTransaction)
          session.BeginTransaction(table);
        else
          table.BeginBulkUpdate();
        for (const Change& c : changes) {
          DocumentRow row(table);
          SetItem(row, c.ID, *c.After, documents_);
          row.Insert();
        }
        std::ofstream(commit_begun) << "begun";
        if (large.DatabaseTransaction)
          session.Commit(table);
        else
          table.EndBulkUpdate();
        table.Close(false, true);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(after, CheckRecovered(after, {}, figures));
      break;
    }
    ASSERT_EQ(kKilledAtWrite, WEXITSTATUS(status));
    ++figures.Kills;
    if (!std::filesystem::exists(commit_begun)) {
      ++before_commit;
      const int repairs = repairs_;
      EXPECT_EQ(state, CheckRecovered(state, {}, figures));
      EXPECT_EQ(repairs, repairs_);
    } else {
      ++figures.CutOff;
      CheckRecovered(state, changes, figures);
    }
    ASSERT_FALSE(HasFailure());
  }
  // The rows, or the chains, went out as the cache filled, before the commit.
  EXPECT_GE(before_commit, 2);
  std::printf("%d kills before the commit; %s\n", before_commit, figures.Text().c_str());
}

// Without BLOB columns a bulk change writes its rows early; with them the rows wait for the
// commit and the chains go early, in a bulk change and in a transaction alike.
INSTANTIATE_TEST_SUITE_P(Changes, LargeChangeKills,
                         ::testing::Values(LargeChange{false, false}, LargeChange{true, false},
                                           LargeChange{true, true}),
                         [](const ::testing::TestParamInfo<LargeChange>& info) {
                           return std::string(info.param.Documents ? "Chains" : "Rows") +
                                  (info.param.DatabaseTransaction ? "InATransaction"
                                                                  : "InABulkChange");
                         });

}  // namespace
}  // namespace kvn::testing
