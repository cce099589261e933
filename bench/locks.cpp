// Locking and unlocking 100,000 object regions of one lock file: through the engine's lock
// manager (LockObject and UnlockObject of shared and exclusive locks on user objects), and,
// as the yardstick, the bare open-file-description locks of the operating system on the same
// bytes. Each runs in one process, and in two processes at once on the same lock file (the
// second one forked for each round, each process with a session slot of its own). Rates are
// lock-and-unlock pairs per second of wall-clock time, both processes' pairs together.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/os_file.h"
#include "platform/sys/system_info.h"

namespace {

constexpr int kObjects = 100000;

class UserObject : public kvn::TKVNLockableObject {
 public:
  explicit UserObject(std::int32_t number) : number_(number) {}
  std::string GetKindName() const override { return "user"; }
  std::string GetName() const override { return std::to_string(number_); }
  bool GetReadOnly() const override { return false; }
  void SetReadOnly(bool) override {}
  bool GetInternal() const override { return false; }
  bool GetTemporary() const override { return false; }
  std::int32_t GetLockOffset(std::uint8_t type) const override {
    return kvn::LockRegionOf(kvn::TKVNLockRegionKind::User, number_, type).Offset;
  }
  std::int32_t GetLockLength(std::uint8_t type) const override {
    return kvn::LockRegionOf(kvn::TKVNLockRegionKind::User, number_, type).Length;
  }

 private:
  std::int32_t number_;
};

class ConfigObject : public UserObject {
 public:
  ConfigObject() : UserObject(0) {}
  std::string GetKindName() const override { return "configuration"; }
};

class SlotLockManager : public kvn::TKVNLockManager {
 public:
  using kvn::TKVNLockManager::TKVNLockManager;
  ~SlotLockManager() override { Close(); }
  std::int32_t GetSessionSlot() const override { return slot_; }
  void SetSessionSlot(std::int32_t slot) override { slot_ = slot; }

 private:
  std::int32_t slot_ = 0;
};

const std::string& LockFileName() {
  static const std::string name = [] {
    std::string folder = pw::GetTempPath() + "kvn-bench-locks-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(std::filesystem::path(LockFileName()).parent_path(), error);
    });
    return folder + "/KVNConfig.KVNLck";
  }();
  return name;
}

// One session on the lock file with its own engine objects: users first .. first + 99,999.
struct Session {
  kvn::TKVNEnvironment environment;
  kvn::TKVNOSFileManager files{&environment};
  ConfigObject config;
  SlotLockManager locks{&config, &files};
  std::vector<std::unique_ptr<UserObject>> users;

  explicit Session(std::int32_t first) {
    locks.SetLockFileName(LockFileName());
    locks.Open();
    users.reserve(kObjects);
    for (int n = first; n < first + kObjects; ++n) users.push_back(std::make_unique<UserObject>(n));
  }

  void Run(std::uint8_t type) {
    for (const auto& user : users) {
      locks.LockObject(*user, type, -1);
      locks.UnlockObject(*user, type);
    }
  }
};

// The operating system's locks on the bytes the lock manager locks, through one descriptor
// of the lock file: the yardstick.
struct RawLocks {
  int fd = -1;
  std::int32_t slot;
  std::int32_t first;

  RawLocks(std::int32_t session_slot, std::int32_t first_user)
      : slot(session_slot), first(first_user) {
    fd = ::open(LockFileName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) std::abort();
  }
  ~RawLocks() { ::close(fd); }

  void Set(short type, std::int64_t offset, std::int64_t length) const {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) std::abort();
  }

  void Run(std::uint8_t type) const {
    const bool shared = type == kvn::kLockShared;
    for (int n = first; n < first + kObjects; ++n) {
      const kvn::TKVNLockRegion region = kvn::LockRegionOf(kvn::TKVNLockRegionKind::User, n, type);
      const std::int64_t offset = shared ? region.Offset + slot - 1 : region.Offset;
      const std::int64_t length = shared ? 1 : region.Length;
      Set(F_WRLCK, offset, length);
      Set(F_UNLCK, offset, length);
    }
  }
};

// Runs work here and, when two is set, child_work in a second process at the same moment; the
// child is forked and set up before the clock starts.
void Measure(benchmark::State& state, bool two, const std::function<void()>& setup_child,
             const std::function<void()>& child_work, const std::function<void()>& work) {
  for (auto _ : state) {
    state.PauseTiming();
    int ready[2], go[2];
    pid_t child = -1;
    if (two) {
      if (::pipe(ready) != 0 || ::pipe(go) != 0) std::abort();
      child = ::fork();
      if (child == 0) {
        try {
          setup_child();
          char c = 'r';
          if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
          child_work();
        } catch (...) {
          ::_exit(3);
        }
        ::_exit(0);
      }
      char c = 0;
      if (::read(ready[0], &c, 1) != 1) std::abort();
    }
    state.ResumeTiming();
    if (two && ::write(go[1], "g", 1) != 1) std::abort();
    work();
    if (two) {
      int status = 0;
      ::waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("child failed");
      for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects * (two ? 2 : 1));
}

// Two processes take shared locks on the same users (each on its own slot's byte) and
// exclusive locks on users of their own, so that neither waits for the other.
std::int32_t ChildFirstUser(std::uint8_t type) { return type == kvn::kLockShared ? 1 : 1 + kObjects; }

void LockManager(benchmark::State& state, std::uint8_t type, bool two) {
  Session session(1);
  std::unique_ptr<Session> other;
  Measure(
      state, two, [&] { other = std::make_unique<Session>(ChildFirstUser(type)); },
      [&] { other->Run(type); }, [&] { session.Run(type); });
}

void RawOFD(benchmark::State& state, std::uint8_t type, bool two) {
  RawLocks raw(1, 1);
  std::unique_ptr<RawLocks> other;
  Measure(
      state, two, [&] { other = std::make_unique<RawLocks>(2, ChildFirstUser(type)); },
      [&] { other->Run(type); }, [&] { raw.Run(type); });
}

}  // namespace

BENCHMARK_CAPTURE(LockManager, shared_one_process, kvn::kLockShared, false)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawOFD, shared_one_process, kvn::kLockShared, false)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LockManager, shared_two_processes, kvn::kLockShared, true)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawOFD, shared_two_processes, kvn::kLockShared, true)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LockManager, exclusive_one_process, kvn::kLockExclusive, false)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawOFD, exclusive_one_process, kvn::kLockExclusive, false)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LockManager, exclusive_two_processes, kvn::kLockExclusive, true)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawOFD, exclusive_two_processes, kvn::kLockExclusive, true)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
