// Test fixtures for the file, lock and log tests: a temporary folder that removes itself, a
// lockable object with the regions of a kind and adjustable retries, a lock manager that keeps
// its slot in a field, a session's log, a forked child process that talks to its parent
// through pipes, and memory files that note the write-backs they are asked to start.
#ifndef TESTS_DBENGINE_FOUNDATION_FILE_TEST_SUPPORT_H
#define TESTS_DBENGINE_FOUNDATION_FILE_TEST_SUPPORT_H

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/memory_file.h"
#include "platform/sys/system_info.h"
#include "tests/dbengine/engine_error_expectations.h"

namespace kvn::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = pw::GetTempPath() + "kvn-files-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    // Folders made read-only by a test must be writable again to be emptied.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, error))
      if (entry.is_directory(error)) ::chmod(entry.path().c_str(), 0755);
    std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class TestObject : public TKVNLockableObject {
 public:
  TestObject(std::string kind, std::string name, TKVNLockRegionKind region,
             std::int32_t number = 0)
      : kind_(std::move(kind)), name_(std::move(name)), region_(region), number_(number) {}

  std::string GetKindName() const override { return kind_; }
  std::string GetName() const override { return name_; }
  std::string GetParentKindName() const override { return parent_kind_; }
  std::string GetParentName() const override { return parent_name_; }
  bool GetReadOnly() const override { return read_only_; }
  void SetReadOnly(bool read_only) override { read_only_ = read_only; }
  bool GetInternal() const override { return internal_; }
  bool GetTemporary() const override { return temporary_; }
  std::int32_t GetLockOffset(std::uint8_t type) const override {
    return LockRegionOf(region_, number_, type).Offset;
  }
  std::int32_t GetLockLength(std::uint8_t type) const override {
    return LockRegionOf(region_, number_, type).Length;
  }
  std::int32_t GetLockRetries(std::uint8_t type) const override {
    return retries_ ? *retries_ : TKVNLockableObject::GetLockRetries(type);
  }
  std::int32_t GetLockWaitTime(std::uint8_t type) const override {
    return wait_ ? *wait_ : TKVNLockableObject::GetLockWaitTime(type);
  }

  // Short waits keep refused locks quick in tests.
  void SetRetries(std::int32_t retries, std::int32_t wait) {
    retries_ = retries;
    wait_ = wait;
  }
  void SetParent(std::string kind, std::string name) {
    parent_kind_ = std::move(kind);
    parent_name_ = std::move(name);
  }
  void SetInternal(bool value) { internal_ = value; }
  void SetTemporary(bool value) { temporary_ = value; }

 private:
  std::string kind_, name_, parent_kind_, parent_name_;
  TKVNLockRegionKind region_;
  std::int32_t number_;
  bool read_only_ = false, internal_ = false, temporary_ = false;
  std::optional<std::int32_t> retries_, wait_;
};

class TestLockManager : public TKVNLockManager {
 public:
  using TKVNLockManager::TKVNLockManager;
  ~TestLockManager() override { Close(); }

  std::int32_t GetSessionSlot() const override { return slot_; }
  void SetSessionSlot(std::int32_t slot) override { slot_ = slot; }
  std::int32_t MaxSessionSlots() const override { return max_slots_; }
  void SetMaxSessionSlots(std::int32_t n) { max_slots_ = n; }
  using TKVNLockManager::SetAllocateFromTop;

 private:
  std::int32_t slot_ = 0;
  std::int32_t max_slots_ = 4096;
};

// A file manager whose next FileExists call for one name answers "no", as it would have just
// before another session made the file, so that the caller loses the race to create it.
template <typename Manager>
class LateFileManager : public Manager {
 public:
  using Manager::Manager;
  bool FileExists(const std::string& name) override {
    if (name == stale_name && stale_answers > 0) {
      --stale_answers;
      return false;
    }
    return Manager::FileExists(name);
  }
  void AnswerLate(const std::string& name) {
    stale_name = name;
    stale_answers = 1;
  }
  std::string stale_name;
  int stale_answers = 0;
};

// One session's view of a configuration's log: the configuration and log objects, a lock
// manager on the lock file and a log manager on the log file, both open.
struct LogSession {
  LogSession(TKVNFileManager& files, const std::string& lock_name, const std::string& log_name)
      : locks(&config, &files), log(&log_object, &files, &locks) {
    locks.SetLockFileName(lock_name);
    locks.Open();
    log.SetLogFileName(log_name);
    log.Open();
  }

  TestObject config{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  TestObject log_object{"log", "KVNConfig", TKVNLockRegionKind::Log};
  TestLockManager locks;
  TKVNLogManager log;
};

// A forked child running body; both sides exchange single bytes. The child ends with _exit and
// body's result, so it never runs the parent's destructors or test machinery.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int(ChildProcess&)>& body) {
    if (::pipe(to_child_) != 0 || ::pipe(to_parent_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      in_child_ = true;
      ::close(to_child_[1]);
      ::close(to_parent_[0]);
      int code = 99;
      try {
        code = body(*this);
      } catch (...) {
        code = 98;
      }
      ::_exit(code);
    }
    ::close(to_child_[0]);
    ::close(to_parent_[1]);
  }
  ~ChildProcess() {
    if (pid_ > 0 && !waited_) Wait();
    ::close(in_child_ ? to_child_[0] : to_child_[1]);
    ::close(in_child_ ? to_parent_[1] : to_parent_[0]);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Send(char c) {
    if (::write(in_child_ ? to_parent_[1] : to_child_[1], &c, 1) != 1) std::abort();
  }
  // 0 when the other side has gone.
  char Receive() {
    char c = 0;
    if (::read(in_child_ ? to_child_[0] : to_parent_[0], &c, 1) != 1) return 0;
    return c;
  }
  // The child's exit code; -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    waited_ = true;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int to_child_[2] = {-1, -1};
  int to_parent_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool in_child_ = false;
  bool waited_ = false;
};

// Runs body in a forked child and answers its exit code: body's result, 98 when it raised.
template <typename Body>
int RunInChild(Body body) {
  ChildProcess child([&](ChildProcess&) { return body(); });
  return child.Wait();
}

// Memory files that note each start of write-back they are asked for.
class WriteBackNotingFiles : public TKVNMemoryFileManager {
 public:
  using TKVNMemoryFileManager::TKVNMemoryFileManager;
  std::unique_ptr<TKVNFile> CreateFileObject() override {
    return std::make_unique<NotingFile>(this);
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> Started;

 private:
  class NotingFile : public TKVNMemoryFile {
   public:
    explicit NotingFile(WriteBackNotingFiles* files) : TKVNMemoryFile(files), files_(files) {}
    void StartWriteBack(std::int64_t offset, std::int64_t length) override {
      files_->Started.emplace_back(offset, length);
    }

   private:
    WriteBackNotingFiles* files_;
  };
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_FOUNDATION_FILE_TEST_SUPPORT_H
