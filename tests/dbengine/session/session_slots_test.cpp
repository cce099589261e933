// The configuration's lock file gives every open session, in this process or another, a slot
// of its own, and a slot comes free when its session closes or its process dies.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/session/local_session_manager.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using testing::kAdminPassword;
using testing::SessionEngine;

// A forked process that opens a session on the folder, logs in, reports its slot as one byte
// and then waits until the parent writes or goes away. It never returns into the test.
class SessionProcess {
 public:
  explicit SessionProcess(const std::string& folder) {
    if (::pipe(to_parent_) != 0 || ::pipe(to_child_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) RunChild(folder);
    ::close(to_parent_[1]);
    ::close(to_child_[0]);
  }
  ~SessionProcess() {
    ::close(to_child_[1]);  // lets a waiting child end
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    ::close(to_parent_[0]);
  }
  SessionProcess(const SessionProcess&) = delete;
  SessionProcess& operator=(const SessionProcess&) = delete;

  // The child's slot; 0 when it could not open its session.
  int Slot() {
    unsigned char slot = 0;
    if (::read(to_parent_[0], &slot, 1) != 1) return 0;
    return slot;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  [[noreturn]] void RunChild(const std::string& folder) {
    ::close(to_parent_[0]);
    ::close(to_child_[1]);
    unsigned char slot = 0;
    try {
      TKVNEngineManager engine;
      engine.Settings().SetConfigPath(folder);
      TKVNLocalSessionManager session(&engine, false);
      session.OpenSession("CHILD:" + std::to_string(::getpid()), "Child", "");
      session.Login("Administrator", kAdminPassword);
      slot = static_cast<unsigned char>(session.SessionSlot());
      if (::write(to_parent_[1], &slot, 1) != 1) ::_exit(2);
      char c = 0;
      [[maybe_unused]] ssize_t n = ::read(to_child_[0], &c, 1);
      session.CloseSession();
    } catch (...) {
      if (slot == 0 && ::write(to_parent_[1], &slot, 1) != 1) ::_exit(2);
      ::_exit(1);
    }
    ::_exit(0);
  }

  int to_parent_[2] = {-1, -1};
  int to_child_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(SessionSlots, TwoSessionsOfOneProcessHoldDifferentSlotsAndClosingFreesOne) {
  SessionEngine setup;
  auto first = setup.Open("First");
  auto second = setup.Open("Second");
  ASSERT_GE(first->SessionSlot(), 1);
  ASSERT_GE(second->SessionSlot(), 1);
  EXPECT_NE(first->SessionSlot(), second->SessionSlot());
  const std::int32_t freed = first->SessionSlot();
  first->CloseSession();
  EXPECT_EQ(0, first->SessionSlot());
  auto third = setup.Open("Third");
  EXPECT_EQ(freed, third->SessionSlot()) << "the lowest free slot is taken again";
  EXPECT_NE(second->SessionSlot(), third->SessionSlot());
}

TEST(SessionSlots, SessionsOfTwoProcessesHoldDifferentSlots) {
  SessionEngine setup;
  auto mine = setup.Open("Parent");
  SessionProcess child(setup.folder.Path());
  const int child_slot = child.Slot();
  ASSERT_GE(child_slot, 1);
  EXPECT_NE(mine->SessionSlot(), child_slot);
  // A session opened while the child holds its slot does not share it either.
  auto another = setup.Open("Another");
  EXPECT_NE(child_slot, another->SessionSlot());
  EXPECT_NE(mine->SessionSlot(), another->SessionSlot());
}

TEST(SessionSlots, ASessionKilledWithSigkillFreesItsSlot) {
  SessionEngine setup;
  auto mine = setup.Open("Parent");
  SessionProcess child(setup.folder.Path());
  const int child_slot = child.Slot();
  ASSERT_GE(child_slot, 1);
  // The child's logged-in user keeps anyone from locking that user exclusively ...
  auto* admin = static_cast<TKVNUser*>(mine->Config()->Users()->FindByName("Administrator", true));
  EXPECT_THROW(mine->LockManager()->LockObject(*admin, kLockExclusive, 0), EKVNException);
  child.Kill();
  auto next = setup.Open("Next");
  EXPECT_EQ(child_slot, next->SessionSlot());
  // ... until its process died, which gave back every lock it held.
  EXPECT_TRUE(mine->LockManager()->LockObject(*admin, kLockExclusive, 0));
  mine->LockManager()->UnlockObject(*admin, kLockExclusive);
}

}  // namespace
}  // namespace kvn
