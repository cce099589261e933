// The lock file: session slots in one process and across processes, the lock-type rules,
// retries and waits, read-only and internal owners, and the region table.
#include "dbengine/foundation/lock_manager.h"

#include <gtest/gtest.h>

#include <atomic>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/foundation/os_file.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace kvn {
namespace {

using testing::ChildProcess;
using testing::EngineErrorOf;
using testing::TempFolder;
using testing::TestLockManager;
using testing::TestObject;

// Disk files that count the lock attempts made on them.
class CountingFile : public TKVNOSFile {
 public:
  CountingFile(TKVNFileManager* manager, std::atomic<int>* attempts)
      : TKVNOSFile(manager), attempts_(attempts) {}
  bool LockRegion(std::int64_t offset, std::int64_t length,
                  const TKVNFileStream* owner) override {
    // Counted before the call, so refused attempts count as well.
    ++*attempts_;
    return TKVNOSFile::LockRegion(offset, length, owner);
  }

 private:
  // Points at the counter in the file manager, which must therefore outlive its files.
  std::atomic<int>* attempts_;
};

class CountingFileManager : public TKVNOSFileManager {
 public:
  using TKVNOSFileManager::TKVNOSFileManager;
  // The files this manager creates add to one shared counter, so attempts is a total over them.
  std::unique_ptr<TKVNFile> CreateFileObject() override {
    return std::make_unique<CountingFile>(this, &attempts);
  }
  std::atomic<int> attempts{0};
};

class LockFile : public ::testing::Test {
 protected:
  std::string LockName() const { return folder_.File("KVNConfig.KVNLck"); }

  // Returns the manager still closed. It keeps pointers to the owner and the file manager, so both
  // must outlive it. The name has to be set here, before Open, because an open manager ignores a
  // new one.
  std::unique_ptr<TestLockManager> NewManager(TestObject& owner, TKVNFileManager& files) {
    auto manager = std::make_unique<TestLockManager>(&owner, &files);
    manager->SetLockFileName(LockName());
    return manager;
  }

  // Declared first and so destroyed last, after the file manager that works in it. Likewise files_
  // follows environment_, whose address it takes.
  TempFolder folder_;
  TKVNEnvironment environment_;
  TKVNOSFileManager files_{&environment_};
  TestObject config_{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
};

// Sessions must see each other's slots both through a shared file object and through separate ones
// in the same process.
TEST_F(LockFile, SessionsOfOneProcessGetTheirOwnSlots) {
  TestObject config2{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  TestObject config3{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  TKVNOSFileManager other_files(&environment_);
  auto first = NewManager(config_, files_);
  auto second = NewManager(config2, files_);        // shares the file object with the first
  auto third = NewManager(config3, other_files);    // a file object of its own
  first->Open();
  second->Open();
  third->Open();
  EXPECT_EQ(1, first->GetSessionSlot());
  EXPECT_EQ(2, second->GetSessionSlot());
  EXPECT_EQ(3, third->GetSessionSlot());
  EXPECT_FALSE(config_.GetReadOnly());
  // Frees slot 1 while 2 and 3 stay taken. The next session gets 1, the lowest free slot, not 4.
  first->Close();
  TestObject config4{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  auto fifth = NewManager(config4, other_files);
  fifth->Open();
  EXPECT_EQ(1, fifth->GetSessionSlot());
}

TEST_F(LockFile, SlotsFromTheTopAndWhenAllAreTaken) {
  TestObject config2{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  TestObject config3{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  auto top = NewManager(config_, files_);
  top->SetAllocateFromTop(true);
  top->Open();
  EXPECT_EQ(4096, top->GetSessionSlot());
  auto small = NewManager(config2, files_);
  // The search runs upwards from 1 again. Slot 4096, held by the first session, lies beyond this
  // limit of 2 and does not matter.
  small->SetMaxSessionSlots(2);
  small->Open();
  EXPECT_EQ(1, small->GetSessionSlot());
  auto full = NewManager(config3, files_);
  // With a limit of 1 the only candidate is slot 1, which small holds. Open raises error 405 with
  // this manager's own limit in the text, and leaves the manager closed without a lock file.
  full->SetMaxSessionSlots(1);
  EXPECT_EQ("The maximum number of sessions has been reached (1)",
            EngineErrorOf([&] { full->Open(); }, 405));
  EXPECT_FALSE(full->IsOpen());
  EXPECT_EQ(nullptr, full->LockFile());
}

// The slot decides which byte a session locks for reading, so two sessions with the same slot
// would collide. A reopened manager must check that its old slot is still free.
TEST_F(LockFile, RememberedSlotTakenByAnotherSessionIsNotShared) {
  TestObject config2{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  auto first = NewManager(config_, files_);
  first->Open();
  ASSERT_EQ(1, first->GetSessionSlot());
  first->Close();
  auto second = NewManager(config2, files_);
  second->Open();
  ASSERT_EQ(1, second->GetSessionSlot());
  first->Open();  // remembers slot 1, which the second session holds now
  EXPECT_EQ(2, first->GetSessionSlot());
  // Their read bytes are apart: both read the configuration while a writer is kept out.
  TestObject reader1{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  TestObject reader2{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  EXPECT_TRUE(first->LockObject(reader1, kLockRead, -1));
  EXPECT_TRUE(second->LockObject(reader2, kLockRead, -1));
  second->UnlockObject(reader2, kLockRead);
  // No retries, so the refusal below comes at once.
  reader2.SetRetries(0, 0);
  // A write lock is only tried inside a transaction. It needs the whole region, in which the first
  // session still holds its read byte.
  second->LockObject(reader2, kLockTransaction, -1);
  EXPECT_EQ("Cannot lock the configuration KVNConfig for write access",
            EngineErrorOf([&] { second->LockObject(reader2, kLockWrite, -1); }, 300));
}

// Two processes on one lock file: the child is the second session.
TEST_F(LockFile, TwoProcessesShareSlotsAndRegions) {
  auto mine = NewManager(config_, files_);
  mine->Open();
  ASSERT_EQ(1, mine->GetSessionSlot());
  const std::string lock_name = LockName();
  // The child builds its own environment, file manager and lock manager, so the lock file is all
  // that the two sessions share. Single characters keep them in step: the slot, then r once the
  // read lock is held, x from the parent to let go, and c when the child has closed.
  ChildProcess child([&](ChildProcess& parent) {
    TKVNEnvironment environment;
    TKVNOSFileManager files(&environment);
    TestObject config{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
    TestLockManager manager(&config, &files);
    manager.SetLockFileName(lock_name);
    manager.Open();
    parent.Send(static_cast<char>(manager.GetSessionSlot()));
    // The exit codes 1 and 2 tell which step went wrong; Wait below expects 0.
    if (!manager.LockObject(config, kLockRead, -1)) return 1;
    parent.Send('r');
    if (parent.Receive() != 'x') return 2;
    manager.UnlockObject(config, kLockRead);
    manager.Close();
    parent.Send('c');
    return 0;
  });
  EXPECT_EQ(2, child.Receive());
  // Waiting for r makes sure that the child's read lock is in place before the parent tries to
  // write.
  ASSERT_EQ('r', child.Receive());
  config_.SetRetries(4, 1);
  // Possible although the child is reading, since the transaction byte lies outside the read and
  // write region.
  EXPECT_TRUE(mine->LockObject(config_, kLockTransaction, -1));
  EXPECT_EQ("Cannot lock the configuration KVNConfig for write access",
            EngineErrorOf([&] { mine->LockObject(config_, kLockWrite, -1); }, 300));
  EXPECT_EQ(16, config_.LockHeld());  // the transaction only
  child.Send('x');
  // Sent after the child has unlocked and closed, so the write lock below cannot meet its read
  // lock any more.
  EXPECT_EQ('c', child.Receive());
  EXPECT_EQ(0, child.Wait());
  EXPECT_TRUE(mine->LockObject(config_, kLockWrite, -1));
  mine->UnlockObject(config_, kLockWrite);
  mine->UnlockObject(config_, kLockTransaction);
  EXPECT_EQ(0, config_.LockHeld());
  // The child's slot is free again.
  TestObject config2{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  auto next = NewManager(config2, files_);
  next->Open();
  EXPECT_EQ(2, next->GetSessionSlot());
}

TEST_F(LockFile, RetriesAndTimeouts) {
  CountingFileManager counting(&environment_);
  TestObject other_config{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  auto holder = NewManager(other_config, files_);
  // Only the asker uses the counting files; the holder's locks do not show in the numbers.
  auto asker = NewManager(config_, counting);
  holder->Open();
  asker->Open();
  ASSERT_TRUE(holder->LockObjectExclusive(other_config, kLockWrite, -1));
  // A timeout of -1 sets no time limit, so only the retries count: 4 retries make 5 tries.
  // Otherwise whichever limit is reached first ends the waiting: with a wait of 2 and a timeout of
  // 6, the 100 retries stop after 4 tries.
  struct Case {
    std::int32_t retries, wait, timeout;
    int tries;
  } cases[] = {
      {4, 1, -1, 5},   // R + 1 tries
      {0, 1, -1, 1},
      {100, 1, 0, 1},  // no time to wait at all
      {100, 2, 6, 4},  // three sleeps of 2 ms, then the time is up
  };
  for (const Case& c : cases) {
    config_.SetRetries(c.retries, c.wait);
    // Reset for each case, as opening the asker and the case before have already made attempts.
    counting.attempts = 0;
    // A refusal comes back as false here, whereas LockObject raises error 300.
    EXPECT_FALSE(asker->LockObjectExclusive(config_, kLockWrite, c.timeout));
    EXPECT_EQ(c.tries, counting.attempts.load()) << c.retries << " " << c.timeout;
  }
  ASSERT_TRUE(holder->UnlockObjectExclusive(other_config, kLockWrite));
  counting.attempts = 0;
  // Even with no time to wait, one try is made, and it succeeds as the region is free.
  EXPECT_TRUE(asker->LockObjectExclusive(config_, kLockWrite, 0));
  EXPECT_EQ(1, counting.attempts.load());
}

TEST(LockableObject, RetriesWaitsAndNames) {
  // SetRetries is not called on this object, so the loop sees the values it starts with.
  TestObject object{"user", "Administrator", TKVNLockRegionKind::User, 1};
  const std::int32_t retries[] = {0, 256, 256, 32768, 32768, 32768, 0};
  const std::int32_t waits[] = {0, 3, 3, 3, 3, 3, 0};
  const char* names[] = {"none", "shared", "exclusive", "read", "write", "transaction", ""};
  // The lock type is the index into the three arrays. Types 0 and 6 lie outside the real ones, 1
  // to 5, and give no retries and no wait; 6 has an empty name as well.
  for (std::uint8_t type = 0; type <= 6; ++type) {
    EXPECT_EQ(retries[type], object.GetLockRetries(type)) << int(type);
    EXPECT_EQ(waits[type], object.GetLockWaitTime(type)) << int(type);
    EXPECT_EQ(names[type], LockTypeName(type));
  }
  EXPECT_EQ("Cannot unlock the user Administrator for shared access",
            EngineErrorOf([&] { object.RaiseCannotUnlock(kLockShared); }, 301));
  TestObject table{"table", "Contents", TKVNLockRegionKind::Database};
  // The parent's kind and name are added to the message after the object's own.
  table.SetParent("database", "Manual");
  EXPECT_EQ("Cannot lock the table Contents in the database Manual for exclusive access",
            EngineErrorOf([&] { table.RaiseCannotLock(kLockExclusive); }, 300));
}

// Read and write share one region: a reader takes a single byte of it, a writer the whole.
// Transactions have a place of their own, so a transaction does not keep readers out.
// Configuration, for example, has byte 4096 for transactions and 4097 to 8192 for reading and
// writing, and Log follows with 8193 and 8194.
TEST(LockableObject, RegionTable) {
  using K = TKVNLockRegionKind;
  struct Case {
    K kind;
    // Numbered kinds get a block of 4096 bytes per number, counted from 1. User 1 starts at 4096 +
    // 8194 = 12290, right behind Log's last byte 12289, and User 2 at 16386. The bases of User,
    // Job, Store and Module lie 16777216 apart, which is room for 4096 numbers each.
    std::int32_t number;
    // A type that the kind does not use, such as read for User or shared for Configuration, gives
    // offset 0 and length 0.
    std::uint8_t type;
    // Database regions span those of its virtual tables. Its transaction region, 4096 bytes from
    // 16789505, holds one byte for each of the tables 1 to 4096, and its read and write region,
    // 16777216 bytes from 16793601, holds their 4096 blocks of 4096. Routine 1 begins directly
    // behind, at 33570817. Changing one of these offsets or lengths breaks that nesting.
    std::int32_t offset, length;
  } cases[] = {
      {K::Configuration, 0, 3, 4097, 4096}, {K::Configuration, 0, 4, 4097, 4096},
      {K::Configuration, 0, 5, 4096, 1},    {K::Configuration, 0, 1, 0, 0},
      {K::Log, 0, 3, 8194, 4096},           {K::Log, 0, 5, 8193, 1},
      {K::Catalog, 0, 4, 8193, 4096},       {K::Catalog, 0, 5, 8192, 1},
      {K::Database, 0, 1, 4096, 4096},      {K::Database, 0, 2, 4096, 4096},
      {K::Database, 0, 3, 16793601, 16777216}, {K::Database, 0, 5, 16789505, 4096},
      {K::User, 2, 1, 4096 * 2 + 8194, 4096},  {K::Job, 1, 2, 4096 + 16785410, 4096},
      {K::Store, 3, 1, 4096 * 3 + 33562626, 4096}, {K::Module, 1, 2, 4096 + 50339842, 4096},
      {K::User, 2, 3, 0, 0},                {K::Database, 0, 6, 0, 0},
      {K::VirtualTable, 1, 1, 12289, 4096}, {K::VirtualTable, 3, 2, 12289 + 2 * 4096, 4096},
      {K::VirtualTable, 3, 3, 16793601 + 2 * 4096, 4096},
      {K::VirtualTable, 3, 4, 16793601 + 2 * 4096, 4096},
      {K::VirtualTable, 1, 5, 16789505, 1}, {K::VirtualTable, 4096, 5, 16789505 + 4095, 1},
      {K::VirtualTable, 2, 0, 0, 0},
      {K::Routine, 1, 1, 33570817, 4096},   {K::Routine, 2, 2, 33570817 + 4096, 4096},
      {K::Routine, 2, 3, 0, 0},             {K::Routine, 2, 5, 0, 0},
  };
  for (const Case& c : cases) {
    const TKVNLockRegion region = LockRegionOf(c.kind, c.number, c.type);
    EXPECT_EQ(c.offset, region.Offset) << static_cast<int>(c.kind) << " " << int(c.type);
    EXPECT_EQ(c.length, region.Length) << static_cast<int>(c.kind) << " " << int(c.type);
  }
}

// Two sessions in one process on a lock file in memory: manager_ with config_ and user_, other_
// with the twins. Both managers use the same file manager and file name, so their locks meet in
// one file.
class LockRules : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.SetLockFileName("/m/KVNConfig.KVNLck");
    manager_.Open();
    other_.SetLockFileName("/m/KVNConfig.KVNLck");
    other_.Open();
    // Without retries a refused lock raises at once instead of sleeping first.
    user_.SetRetries(0, 0);
    user_twin_.SetRetries(0, 0);
  }

  TKVNEnvironment environment_;
  TKVNMemoryFileManager files_{&environment_};
  TestObject config_{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  TestObject config_twin_{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  TestLockManager manager_{&config_, &files_};
  TestLockManager other_{&config_twin_, &files_};
  TestObject user_{"user", "Ann", TKVNLockRegionKind::User, 1};
  // The locks held and the nesting count are kept in the object, so each session needs an object
  // of its own for the same user.
  TestObject user_twin_{"user", "Ann", TKVNLockRegionKind::User, 1};  // the other session's
};

TEST_F(LockRules, SharedAndExclusive) {
  EXPECT_TRUE(manager_.LockObject(user_, kLockShared, -1));
  // False does not mean refused: the session already holds this lock and nothing new was taken. A
  // real refusal raises.
  EXPECT_FALSE(manager_.LockObject(user_, kLockShared, -1));
  EXPECT_EQ(1, user_.LockHeld());
  // A held shared lock is not turned into an exclusive one; it must be unlocked first.
  EXPECT_EQ("Cannot lock the user Ann for exclusive access",
            EngineErrorOf([&] { manager_.LockObject(user_, kLockExclusive, -1); }, 300));
  EXPECT_TRUE(other_.LockObject(user_twin_, kLockShared, -1));
  manager_.UnlockObject(user_, kLockShared);
  EXPECT_EQ(0, user_.LockHeld());
  // The other session's shared byte keeps the whole region from being taken.
  EXPECT_EQ("Cannot lock the user Ann for exclusive access",
            EngineErrorOf([&] { manager_.LockObject(user_, kLockExclusive, -1); }, 300));
  other_.UnlockObject(user_twin_, kLockShared);
  EXPECT_TRUE(manager_.LockObject(user_, kLockExclusive, -1));
  // LockHeld keeps one bit per type, 1 for shared and 2 for exclusive.
  EXPECT_EQ(2, user_.LockHeld());
  EXPECT_EQ("Cannot lock the user Ann for shared access",
            EngineErrorOf([&] { manager_.LockObject(user_, kLockShared, -1); }, 300));
  EXPECT_EQ("Cannot lock the user Ann for shared access",
            EngineErrorOf([&] { other_.LockObject(user_twin_, kLockShared, -1); }, 300));
  manager_.UnlockObject(user_, kLockExclusive);
  manager_.UnlockObject(user_, kLockExclusive);  // nothing held: nothing to do
  // Succeeds only because the exclusive lock is gone from the file, and the second unlock above
  // did no harm.
  EXPECT_TRUE(other_.LockObject(user_twin_, kLockShared, -1));
}

TEST_F(LockRules, ReadWriteAndTransaction) {
  config_.SetRetries(0, 0);
  config_twin_.SetRetries(0, 0);
  EXPECT_TRUE(manager_.LockObject(config_, kLockRead, -1));
  EXPECT_FALSE(manager_.LockObject(config_, kLockRead, -1));
  // Outside a transaction a write lock is passed over with false and no error, so callers cannot
  // take a quiet return as proof that they may write.
  EXPECT_FALSE(manager_.LockObject(config_, kLockWrite, -1));  // not inside a transaction
  manager_.UnlockObject(config_, kLockRead);
  EXPECT_TRUE(manager_.LockObject(config_, kLockTransaction, -1));
  EXPECT_EQ(1, config_.UseCount());
  EXPECT_FALSE(manager_.LockObject(config_, kLockTransaction, -1));  // nests
  EXPECT_EQ(2, config_.UseCount());
  EXPECT_FALSE(manager_.LockObject(config_, kLockWrite, -1));  // only at nesting 1
  EXPECT_EQ("Cannot lock the configuration KVNConfig for transaction access",
            EngineErrorOf([&] { other_.LockObject(config_twin_, kLockTransaction, -1); }, 300));
  EXPECT_EQ(0, config_twin_.UseCount());  // the failed attempt left no nesting behind
  // Only lowers the nesting from 2 to 1; the transaction lock stays in the file until the count
  // reaches 0.
  manager_.UnlockObject(config_, kLockTransaction);
  EXPECT_EQ(1, config_.UseCount());
  EXPECT_EQ(16, config_.LockHeld());
  EXPECT_FALSE(manager_.LockObject(config_, kLockRead, -1));  // a transaction is stronger
  EXPECT_TRUE(other_.LockObject(config_twin_, kLockRead, -1));
  EXPECT_EQ("Cannot lock the configuration KVNConfig for write access",
            EngineErrorOf([&] { manager_.LockObject(config_, kLockWrite, -1); }, 300));
  // The other session's read byte lies in the region the writer needs whole, so it has to go
  // before the write lock can succeed.
  other_.UnlockObject(config_twin_, kLockRead);
  EXPECT_TRUE(manager_.LockObject(config_, kLockWrite, -1));
  // 16 for the transaction plus 8 for the write lock.
  EXPECT_EQ(24, config_.LockHeld());
  manager_.UnlockObject(config_, kLockWrite);
  manager_.UnlockObject(config_, kLockTransaction);
  EXPECT_EQ(0, config_.UseCount());
  EXPECT_EQ(0, config_.LockHeld());
  // Shows that the last unlock really freed the transaction byte, which this session was refused
  // above.
  EXPECT_TRUE(other_.LockObject(config_twin_, kLockTransaction, -1));
}

// A writer's claim on its region while it waits: other sessions' new read locks there wait
// their turn, unless the session is in the middle of another read (the writer may be waiting
// for it); the first claimant goes first, and the claim goes with the waiting.
TEST_F(LockRules, AWaitingWriterClaimsItsRegion) {
  // Claims are made on the managers' own file streams, so the test can play the waiting writer
  // without having to wait.
  TKVNFileStream& mine = *manager_.LockFile();
  TKVNFileStream& others = *other_.LockFile();
  const std::int64_t offset = config_.GetLockOffset(kLockWrite);
  const std::int64_t length = config_.GetLockLength(kLockWrite);
  config_twin_.SetRetries(0, 0);
  ASSERT_TRUE(mine.ClaimRegion(offset, length));
  // One shared byte, the last of the region, is enough for an overlap.
  EXPECT_FALSE(others.ClaimRegion(offset + length - 1, 1));  // overlaps the first claim
  EXPECT_EQ("Cannot lock the configuration KVNConfig for read access",
            EngineErrorOf([&] { other_.LockObject(config_twin_, kLockRead, -1); }, 300));
  // The claim stops no lock outside its range, and never its claimant's own.
  TestObject catalog{"catalog", "Manual", TKVNLockRegionKind::Catalog};
  // Apart from the claimed range, and also the read lock that lets this session go past the claim
  // a few lines down.
  EXPECT_TRUE(other_.LockObject(catalog, kLockRead, -1));
  EXPECT_TRUE(manager_.LockObject(config_, kLockRead, -1));
  manager_.UnlockObject(config_, kLockRead);
  // A session holding a read lock goes past it, and only for that lock.
  EXPECT_TRUE(other_.LockObject(config_twin_, kLockRead, -1));
  // The permission to pass was given for that one lock and is switched off again afterwards.
  EXPECT_FALSE(others.PassesClaims());
  other_.UnlockObject(config_twin_, kLockRead);
  other_.UnlockObject(catalog, kLockRead);
  // A write lock leaves no claim behind once it has its region.
  mine.DropClaim();
  ASSERT_TRUE(others.ClaimRegion(offset, length));
  // Plain region locks respect a claim too, even where no byte is locked.
  EXPECT_FALSE(mine.LockRegion(true, offset + 5, 1));
  others.DropClaim();
  // Retries let the write lock be one that waits, and so one that may claim its region.
  config_.SetRetries(3, 0);
  EXPECT_TRUE(manager_.LockObject(config_, kLockTransaction, -1));
  EXPECT_TRUE(manager_.LockObject(config_, kLockWrite, -1));
  manager_.UnlockObject(config_, kLockWrite);
  manager_.UnlockObject(config_, kLockTransaction);
  // Would be refused if the successful write lock had left a claim, since this session holds no
  // read lock now.
  EXPECT_TRUE(other_.LockObject(config_twin_, kLockRead, -1));
  // A refused write lock drops its claim when its tries run out, and a closing session its
  // claims.
  EXPECT_TRUE(manager_.LockObject(config_, kLockTransaction, -1));
  EXPECT_EQ("Cannot lock the configuration KVNConfig for write access",
            EngineErrorOf([&] { manager_.LockObject(config_, kLockWrite, -1); }, 300));
  manager_.UnlockObject(config_, kLockTransaction);
  other_.UnlockObject(config_twin_, kLockRead);
  // A claim still left by the refused writer would make this fail.
  EXPECT_TRUE(others.ClaimRegion(offset, length));
  // Closed without DropClaim, to show that closing alone gives up the claim.
  other_.Close();
  EXPECT_TRUE(mine.ClaimRegion(offset, length));
  mine.DropClaim();
}

TEST_F(LockRules, ObjectsThatAreNotLocked) {
  TestObject read_only{"user", "Bob", TKVNLockRegionKind::User, 2};
  // For a read-only object the lock calls return false without an error and without counting a
  // transaction, so no unlock is owed.
  read_only.SetReadOnly(true);
  EXPECT_FALSE(manager_.LockObject(read_only, kLockRead, -1));
  EXPECT_FALSE(manager_.LockObject(read_only, kLockWrite, -1));
  EXPECT_FALSE(manager_.LockObject(read_only, kLockTransaction, -1));
  EXPECT_EQ(0, read_only.UseCount());
  TestObject temporary{"table", "T", TKVNLockRegionKind::Database};
  // A temporary object's lock is only noted in the object: LockHeld becomes 2, but nothing is
  // added to the lock file.
  temporary.SetTemporary(true);
  EXPECT_TRUE(manager_.LockObject(temporary, kLockExclusive, -1));
  EXPECT_EQ(2, temporary.LockHeld());
  EXPECT_EQ(2, files_.FileAt(0)->LockCount());  // the two session slots only
  // Lock types outside 1 to 5 are turned down with false.
  EXPECT_FALSE(manager_.LockObject(user_, 0, -1));
  EXPECT_FALSE(manager_.LockObject(user_, 6, -1));
}

TEST_F(LockFile, SessionThatLosesTheRaceToCreateSharesTheFile) {
  testing::LateFileManager<TKVNOSFileManager> files(&environment_);
  TestObject config2{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  auto first = NewManager(config_, files);
  first->Open();
  files.AnswerLate(LockName());
  auto second = NewManager(config2, files);
  second->Open();
  EXPECT_FALSE(config2.GetReadOnly());
  ASSERT_NE(nullptr, second->LockFile());
  // Both sessions end up on one file object, and the second gets slot 2 because the first one's
  // slot is visible there.
  EXPECT_EQ(first->LockFile()->File(), second->LockFile()->File());
  EXPECT_EQ(2, second->GetSessionSlot());
  EXPECT_EQ(0, files.stale_answers);
}

TEST_F(LockFile, UnwritableFolderMakesTheOwnerReadOnly) {
  auto manager = std::make_unique<TestLockManager>(&config_, &files_);
  // The folder does not exist, so the lock file cannot be created. Open does not raise; it makes
  // the owner read-only and goes on without a file, using slot 1.
  manager->SetLockFileName(folder_.File("missing/KVNConfig.KVNLck"));
  manager->Open();
  EXPECT_TRUE(config_.GetReadOnly());
  EXPECT_EQ(nullptr, manager->LockFile());
  EXPECT_EQ(1, manager->GetSessionSlot());
  TestObject user{"user", "Ann", TKVNLockRegionKind::User, 1};
  // With no lock file there is nothing to ask, so locks and slots are granted at once, whatever
  // the slot number.
  EXPECT_TRUE(manager->LockObject(user, kLockExclusive, -1));
  EXPECT_TRUE(manager->LockObjectShared(user, kLockShared, -1));
  EXPECT_TRUE(manager->LockSessionSlot(7));
}

TEST_F(LockFile, InternalOwnerHasNoFile) {
  // Must be set before Open, which then creates no file on disk. Locking still works, but only
  // within the object.
  config_.SetInternal(true);
  auto manager = NewManager(config_, files_);
  manager->Open();
  EXPECT_EQ(nullptr, manager->LockFile());
  EXPECT_FALSE(files_.FileExists(LockName()));
  EXPECT_TRUE(manager->LockObject(config_, kLockTransaction, -1));
  manager->CloseAndDelete();
  EXPECT_TRUE(manager->IsOpen());  // an internal owner's manager is left alone
}

// Each session has its own file manager, so the first can learn only from the lock file itself
// that another session still uses it. It closes but leaves the file, and the last one to go
// deletes it.
TEST_F(LockFile, CloseAndDeleteLeavesAFileOthersHold) {
  TestObject config2{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  TKVNOSFileManager other_files(&environment_);
  auto first = NewManager(config_, files_);
  auto second = NewManager(config2, other_files);
  first->Open();
  second->Open();
  first->CloseAndDelete();
  EXPECT_FALSE(first->IsOpen());
  EXPECT_TRUE(files_.FileExists(LockName()));
  second->CloseAndDelete();
  EXPECT_FALSE(files_.FileExists(LockName()));
}

TEST_F(LockFile, SetLockFileNameIsIgnoredWhileOpen) {
  auto manager = NewManager(config_, files_);
  manager->Open();
  // Ignored without an error; the same call takes effect once the manager is closed.
  manager->SetLockFileName(folder_.File("other.KVNLck"));
  EXPECT_EQ(LockName(), manager->GetLockFileName());
  manager->Close();
  manager->SetLockFileName(folder_.File("other.KVNLck"));
  EXPECT_EQ(folder_.File("other.KVNLck"), manager->GetLockFileName());
}


// A derived manager that does not close in its own destructor, as an owner whose opening
// failed part-way leaves it: destroying it open must not call into the departed derived part.
class ManagerLeftOpen : public TKVNLockManager {
 public:
  using TKVNLockManager::TKVNLockManager;
  std::int32_t GetSessionSlot() const override { return slot_; }
  void SetSessionSlot(std::int32_t slot) override { slot_ = slot; }

 private:
  // Belongs to the derived part, which is already gone when the base destructor runs. That
  // destructor must therefore not use the two slot methods above.
  std::int32_t slot_ = 0;
};

TEST_F(LockFile, AManagerDestroyedWhileOpenLetsGoOfItsLockFile) {
  TKVNOSFileManager own_files(&environment_);
  {
    // Destroyed at the end of this block without a call to Close.
    ManagerLeftOpen left(&config_, &own_files);
    left.SetLockFileName(LockName());
    left.Open();
    ASSERT_EQ(1, left.GetSessionSlot());
  }
  TestObject config2{"configuration", "KVNConfig", TKVNLockRegionKind::Configuration};
  // Uses another file manager, so it gets slot 1 only if the destroyed manager's lock was really
  // released in the file.
  auto next = NewManager(config2, files_);
  next->Open();
  EXPECT_EQ(1, next->GetSessionSlot());
}

}  // namespace
}  // namespace kvn
