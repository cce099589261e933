// Users, roles and the configuration root that holds them: built-in objects, the shared name
// space, the user limit, passwords, lock numbers and regions, granted roles, stream forms and
// information tables.
#include <gtest/gtest.h>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/memory_file.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// Reads the names in list order, so a comparison with the result checks the order of the entries
// as well as their presence.
std::vector<std::string> AuthorizationNames(const TKVNConfig& config) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < config.Authorizations()->Count(); ++i)
    names.push_back(config.Authorizations()->Item(i)->GetName());
  return names;
}

// Ids 4 to 8 run without a gap: System User, Administrators, Public, then the Administrator's
// granted role entry with 7, and the Administrator itself with 8. A change in the order in which
// the built-ins are made would shift them.
TEST(Configuration, BuiltInObjectsHaveTheStoredIds) {
  TKVNConfig config;
  TKVNUser* administrator = static_cast<TKVNUser*>(config.Users()->FindByName("Administrator", true));
  EXPECT_EQ(1, config.ID());
  EXPECT_EQ(4, config.SystemUser()->ID());
  EXPECT_EQ(5, config.AdministratorsRole()->ID());
  EXPECT_EQ(6, config.PublicRole()->ID());
  EXPECT_EQ(7, administrator->Roles()->Item(0)->ID());
  EXPECT_EQ(8, administrator->ID());
  EXPECT_EQ("System User", config.SystemUser()->Description());
  EXPECT_EQ("Administrators Role", config.AdministratorsRole()->Description());
  EXPECT_EQ("Public Role", config.PublicRole()->Description());
  EXPECT_EQ("Administrator User", administrator->Description());
  EXPECT_TRUE(config.SystemUser()->System());
  EXPECT_FALSE(administrator->System());
  EXPECT_EQ(1, config.SystemUser()->LockNumber());
  EXPECT_EQ(2, administrator->LockNumber());
  EXPECT_EQ(4096, administrator->Reserved());
  EXPECT_TRUE(administrator->HasRole(config.AdministratorsRole()));
  EXPECT_EQ("System", administrator->Roles()->Entry(0)->GrantorName());
  // The expected password is read from default settings, so the test follows the default instead
  // of repeating it.
  EXPECT_TRUE(administrator->PasswordMatches(TKVNConfigSettings{}.AdministratorPassword));
  EXPECT_TRUE(config.IsAdministrator(config.SystemUser()));
  EXPECT_TRUE(config.IsAdministrator(administrator));
  EXPECT_EQ(kEngineVersion, config.GetVersion());
  EXPECT_EQ((std::vector<std::string>{"System", "Administrator", "Administrators", "Public"}),
            AuthorizationNames(config));

  // Only the Administrator is stored: the built-ins are made by every configuration.
  TKVNMemoryStream stream;
  config.Users()->SaveToStream(stream, false);
  config.Roles()->SaveToStream(stream, false);
  stream.SetPosition(0);
  // A stored list opens with its count, followed by the first object's id. Count 1 and id 8 show
  // that the Administrator was written and the System user, id 4, was skipped.
  EXPECT_EQ(1, stream.ReadInt32());
  EXPECT_EQ(8, stream.ReadInt32());
}

// The lookup by "chief" finds "Chief", so user names are matched without regard to case. The
// settings replace the default account: no second user named Administrator is left beside it.
TEST(Configuration, TheAdministratorComesFromTheSettings) {
  TKVNConfigSettings settings;
  settings.AdministratorName = "Chief";
  settings.AdministratorPassword = "Site-Password";
  TKVNConfig config(settings);
  auto* chief = static_cast<TKVNUser*>(config.Users()->FindByName("chief", true));
  EXPECT_TRUE(chief->PasswordMatches("Site-Password"));
  EXPECT_FALSE(chief->PasswordMatches(TKVNConfigSettings{}.AdministratorPassword));
  // With false as the second argument, a name that is not found gives a null pointer, which is
  // what this line relies on.
  EXPECT_EQ(nullptr, config.Users()->FindByName("Administrator", false));
}

// Editors is added before Ann yet listed after her: the list is grouped by kind, with all users
// ahead of all roles, and follows the order of adding only within each group.
TEST(Configuration, AuthorizationsListUsersThenRolesAfterEveryChange) {
  TestConfig config;
  config.AddRole("Editors");
  config.AddUser("Ann");
  EXPECT_EQ((std::vector<std::string>{"System", "Administrator", "Ann", "Administrators",
                                      "Public", "Editors"}),
            AuthorizationNames(config));
  TKVNUser* ann = config.User("Ann");
  // Removing a user hands the object back without destroying it, so the caller has to delete it.
  // The six names above then become five.
  config.Users()->RemoveObject(ann);
  delete ann;
  EXPECT_EQ(5, config.Authorizations()->Count());
}

// Each refusal reports the object already there, with its kind and stored spelling, rather than
// the one being added: asking for role "ANN" reports the user Ann. The comparison ignores case
// across both lists.
TEST(Configuration, UsersAndRolesShareOneNameSpace) {
  TestConfig config;
  config.AddUser("Ann");
  config.AddRole("Editors");
  EXPECT_EQ("The user Ann already exists", EngineErrorOf([&] { config.AddRole("ANN"); }, 400));
  EXPECT_EQ("The role Editors already exists",
            EngineErrorOf([&] { config.AddUser("editors"); }, 400));
  EXPECT_EQ("The user Ann already exists", EngineErrorOf([&] { config.AddUser("Ann"); }, 400));
  EXPECT_EQ("The role Public already exists",
            EngineErrorOf([&] { config.AddRole("Public"); }, 400));
  // Each list holds its two built-ins and the one object added here, so the four refused calls
  // left nothing behind.
  EXPECT_EQ(3, config.Users()->Count());
  EXPECT_EQ(3, config.Roles()->Count());
}

// Lock numbers 1 and 2 belong to System and the Administrator, so the loop starts at 3 and count
// and number advance together: the 4096th user gets lock number 4096. The first free number is
// then 4097, one more than the list accepts.
TEST(Configuration, The4097thUserIsRefused) {
  TKVNConfig config;
  TKVNUsers* users = config.Users();
  for (std::int32_t n = 3; users->Count() < 4096; ++n) {
    auto* user = static_cast<TKVNUser*>(users->NewObject());
    user->SetName("U" + std::to_string(n));
    user->SetLockNumber(n);
    users->Add(user);
  }
  auto* one_more = static_cast<TKVNUser*>(users->NewObject());
  one_more->SetName("OneMore");
  // The limit is checked before the list takes the object over, so after the error the test still
  // owns it and must delete it.
  EXPECT_EQ("The maximum number of users has been reached (4096)",
            EngineErrorOf([&] { users->Add(one_more); }, 405));
  delete one_more;
  EXPECT_EQ(4096, users->Count());
  EXPECT_EQ(4097, config.FirstFreeUserNumber());
  // The last user's region still ends below the first job's.
  EXPECT_LE(users->User(4095)->GetLockOffset(kLockExclusive) + 4096, 16785410 + 4096);
}

// With 1 and 2 held by the built-in users and 4 by Ann, the search gives 3. Adding Bob uses that
// number up, and the next answer is 5, past Ann's. Numbers are therefore reused from the lowest
// gap and not counted upward from the highest.
TEST(Configuration, FirstFreeUserNumberFillsTheFirstGap) {
  TestConfig config;
  config.AddUser("Ann")->SetLockNumber(4);
  EXPECT_EQ(3, config.FirstFreeUserNumber());
  config.AddUser("Bob");
  EXPECT_EQ(3, config.User("Bob")->LockNumber());
  EXPECT_EQ(5, config.FirstFreeUserNumber());
}

TEST(Configuration, NextIdMarksTheRootModifiedAndWraps) {
  TKVNConfig config;
  // Clearing the flag first makes sure that the true read below comes from NextID and not from
  // building the configuration.
  config.SetModified(false);
  const std::int32_t next = config.NextID();
  EXPECT_EQ(next, config.LastID());
  EXPECT_TRUE(config.GetModified());
  config.SetModified(false);
  // A new configuration already has this version, so setting it again changes nothing and leaves
  // the flag clear. Only a different version counts as a modification.
  config.SetVersion(kEngineVersion);
  EXPECT_FALSE(config.GetModified());
  config.SetVersion(kVersion204);
  EXPECT_TRUE(config.GetModified());
}

// The root's transaction lock is the single byte 4096, just before the region 4097 to 8192 that
// reading and writing share. A user's region starts at 8194 plus 4096 times the lock number, so
// number 3 covers 20482 to 24577 and number 4096 starts at 16785410. Regions of different users
// never overlap as long as their lock numbers differ.
TEST(Configuration, LockRegionsOfTheRootAndOfUsers) {
  TestConfig config;
  TKVNUser* ann = config.AddUser("Ann");
  ann->SetLockNumber(3);
  // An object answers offset 0 and length 0 for a lock type it does not use: the root has no
  // shared lock, and a user has no read or transaction lock.
  struct Case {
    const TKVNLockableObject* object;
    std::uint8_t type;
    std::int32_t offset, length;
  } cases[] = {
      {&config, kLockRead, 4097, 4096},        {&config, kLockWrite, 4097, 4096},
      {&config, kLockTransaction, 4096, 1},    {&config, kLockShared, 0, 0},
      {ann, kLockShared, 8194 + 3 * 4096, 4096}, {ann, kLockExclusive, 8194 + 3 * 4096, 4096},
      {ann, kLockRead, 0, 0},                  {ann, kLockTransaction, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.offset, c.object->GetLockOffset(c.type)) << c.object->GetKindName() << int(c.type);
    EXPECT_EQ(c.length, c.object->GetLockLength(c.type)) << c.object->GetKindName() << int(c.type);
  }
  EXPECT_EQ(256, ann->GetLockRetries(kLockShared));
  EXPECT_EQ(32768, config.GetLockRetries(kLockRead));
  EXPECT_EQ(3, config.GetLockWaitTime(kLockRead));
  EXPECT_EQ("Cannot lock the user Ann for exclusive access",
            EngineErrorOf([&] { ann->RaiseCannotLock(kLockExclusive); }, 300));
  ann->SetLockHeld(kLockShared);
  EXPECT_EQ(1, ann->LockHeld());
}

// A session's lock manager: the slot lives in a field.
class SessionLockManager : public TKVNLockManager {
 public:
  // The file must be named before it is opened. The slot field has its initial value before this
  // body runs, so a slot set while opening is not overwritten afterwards.
  SessionLockManager(TKVNConfig* config, TKVNFileManager* files) : TKVNLockManager(config, files) {
    SetLockFileName("/m/KVNConfig.KVNLck");
    Open();
  }
  // Closed here and not left to the base destructor: by then this part of the object is gone, and
  // a virtual call for the session slot would no longer reach the overrides below.
  ~SessionLockManager() override { Close(); }
  std::int32_t GetSessionSlot() const override { return slot_; }
  void SetSessionSlot(std::int32_t slot) override { slot_ = slot; }

 private:
  // Each manager has its own slot, so two of them in one process can act as two sessions.
  std::int32_t slot_ = 0;
};

TEST(Configuration, TwoSessionsLockUsersAndTheRootThroughTheirRegions) {
  TKVNEnvironment environment;
  // The file manager is the only thing the two sessions share, so a conflict between them has to
  // come through the lock file. It is declared before the lock managers and thus outlives them,
  // which their closing destructors need.
  TKVNMemoryFileManager files(&environment);
  TestConfig first_config;
  TestConfig second_config;
  SessionLockManager first(&first_config, &files);
  SessionLockManager second(&second_config, &files);
  TKVNUser* ann = first_config.AddUser("Ann");
  TKVNUser* same_ann = second_config.AddUser("Ann");
  // The region is derived from the lock number. With different numbers the two objects would lock
  // different bytes, and the conflicts expected below could not occur.
  ASSERT_EQ(ann->LockNumber(), same_ann->LockNumber());

  // An exclusive lock covers the user's whole region, so the other session finds no byte free for
  // a shared one. The held state is kept on the object itself: 2 while locked, 0 once unlocked.
  EXPECT_TRUE(first.LockObject(*ann, kLockExclusive, 0));
  EXPECT_EQ(2, ann->LockHeld());
  EXPECT_EQ("Cannot lock the user Ann for shared access",
            EngineErrorOf([&] { second.LockObject(*same_ann, kLockShared, 0); }, 300));
  first.UnlockObject(*ann, kLockExclusive);
  EXPECT_EQ(0, ann->LockHeld());
  EXPECT_TRUE(second.LockObject(*same_ann, kLockShared, 0));
  EXPECT_TRUE(first.LockObject(*ann, kLockShared, 0)) << "shared locks take one byte each";

  // Both sessions can read the root at once, and the transaction lock still succeeds beside them
  // because its byte lies outside the region for reading.
  EXPECT_TRUE(first.LockObject(first_config, kLockRead, 0));
  EXPECT_TRUE(second.LockObject(second_config, kLockRead, 0));
  EXPECT_TRUE(second.LockObject(second_config, kLockTransaction, 0));
  EXPECT_NE("", EngineErrorOf([&] { first.LockObject(first_config, kLockTransaction, 0); }, 300))
      << "one updater at a time";
  EXPECT_NE("", EngineErrorOf([&] { second.LockObject(second_config, kLockWrite, 0); }, 300))
      << "a writer waits for every reader";
  // Both read locks have to go, the writer's own included, before the write lock is tried again on
  // the same region.
  first.UnlockObject(first_config, kLockRead);
  second.UnlockObject(second_config, kLockRead);
  EXPECT_TRUE(second.LockObject(second_config, kLockWrite, 0));
  // The held locks are kept as bits. Unlocking the read lock cleared only its own, and the
  // transaction lock taken earlier is still there next to the new write lock.
  EXPECT_EQ(8 | 16, second_config.LockHeld());
}

// ---- passwords

class Passwords : public ::testing::Test {
 protected:
  // The configuration has to be declared first: members are initialized in order of declaration,
  // and the user is made through it.
  TestConfig config_;
  TKVNUser* ann_ = config_.AddUser("Ann", "Open Sesame");
};

// Blanks at the end of the given password are ignored, but a leading blank, another case, a
// missing letter or an extra one makes it fail. An empty password does not match either.
TEST_F(Passwords, MatchExactlyUpToTrailingBlanks) {
  struct Case {
    const char* given;
    bool matches;
  } cases[] = {{"Open Sesame", true},  {"Open Sesame   ", true}, {"open sesame", false},
               {"Open Sesam", false},  {"Open Sesame!", false}, {"", false},
               {" Open Sesame", false}};
  for (const Case& c : cases) EXPECT_EQ(c.matches, ann_->PasswordMatches(c.given)) << c.given;
}

TEST_F(Passwords, TrailingBlanksAreNotStored) {
  // The blanks are cut when the password is set, so six characters go in and four are kept.
  ann_->SetPassword("Door  ");
  EXPECT_EQ("Door", ann_->Password());
  EXPECT_TRUE(ann_->PasswordMatches("Door"));
}

// Both users are given their correct password, so the refusal comes from the kind of user or the
// disabled login and not from a wrong text.
TEST_F(Passwords, SystemAndDisabledUsersNeverMatch) {
  TKVNUser* system = config_.SystemUser();
  system->SetPassword("Root");
  EXPECT_FALSE(system->PasswordMatches("Root"));
  ann_->SetLoginDisabled(true);
  EXPECT_FALSE(ann_->PasswordMatches("Open Sesame"));
}

// Three blanks are treated like an empty text, which agrees with the cutting of trailing blanks.
// The error comes before the old password is replaced, so the user keeps a working one.
TEST_F(Passwords, ABlankPasswordIsRefusedWithoutShowingIt) {
  for (const char* blank : {"", "   "}) {
    EXPECT_EQ("There is an error in the metadata for the user Ann (The user password cannot be "
              "blank)",
              EngineErrorOf([&] { ann_->SetPassword(blank); }, 100));
  }
  EXPECT_EQ("Open Sesame", ann_->Password());
}

TEST_F(Passwords, AChangeIsTimedAndMarksTheRootModified) {
  const std::int64_t first = ann_->PasswordLastChanged();
  EXPECT_GT(first, 0);
  config_.SetModified(false);
  // Setting the password it already has is no change and leaves the root unmodified. A change of
  // case alone is one, since passwords are compared exactly.
  ann_->SetPassword("Open Sesame");
  EXPECT_FALSE(config_.GetModified());
  ann_->SetPassword("OPEN SESAME");
  EXPECT_TRUE(config_.GetModified());
  // Not strictly greater, because both changes can fall within the same tick of the clock.
  EXPECT_GE(ann_->PasswordLastChanged(), first);
  EXPECT_TRUE(ann_->PasswordMatches("OPEN SESAME"));
}

// ---- granted roles

class GrantedRoles : public ::testing::Test {
 protected:
  TestConfig config_;
  TKVNUser* ann_ = config_.AddUser("Ann");
  TKVNUser* bob_ = config_.AddUser("Bob");
  TKVNRole* editors_ = config_.AddRole("Editors");
};

TEST_F(GrantedRoles, AreGrantedOnceAndRevoked) {
  bob_->GrantRole(ann_, editors_);
  // A second grant of the same role is ignored, even from another grantor: the list keeps one
  // entry, and its grantor remains Ann.
  bob_->GrantRole(config_.SystemUser(), editors_);
  ASSERT_EQ(1, bob_->Roles()->Count());
  TKVNUserRole* entry = bob_->Roles()->Entry(0);
  EXPECT_EQ("Editors", entry->GetName());
  EXPECT_EQ("granted role", entry->GetKindName());
  EXPECT_EQ(editors_->ID(), entry->RoleID());
  EXPECT_EQ(ann_, entry->GetGrantor());
  EXPECT_TRUE(bob_->HasRole(editors_));
  EXPECT_FALSE(config_.IsAdministrator(bob_));
  // Being an administrator follows from holding this role, so Bob becomes one by the grant alone.
  // Revoking Editors below leaves this entry in place.
  bob_->GrantRole(ann_, config_.AdministratorsRole());
  EXPECT_TRUE(config_.IsAdministrator(bob_));
  bob_->RevokeRole(editors_);
  EXPECT_FALSE(bob_->HasRole(editors_));
  EXPECT_EQ(1, bob_->Roles()->Count());
}

TEST_F(GrantedRoles, ARoleIdThatNamesNoRoleRaises401) {
  // The entry is loaded from hand-written bytes: its own id 50, two flags, the role's id 999 and
  // the grantor's name. Loading accepts an id without a role, and the error comes only when the
  // name is asked for.
  TKVNUserRole entry(&config_);
  TKVNMemoryStream stream;
  stream.WriteInt32(50);
  stream.WriteBoolean(false);
  stream.WriteBoolean(false);
  stream.WriteInt32(999);
  stream.WriteString("Nobody", 0, false);
  stream.SetPosition(0);
  entry.LoadFromStream(stream);
  EXPECT_EQ("The role 999 does not exist", EngineErrorOf([&] { entry.GetName(); }, 401));
  // A grantor's name that belongs to no user is not an error: the System user stands in as
  // grantor.
  EXPECT_EQ(config_.SystemUser(), entry.GetGrantor());
}

// The two directions differ: Bob refers to the role by holding it, and to Ann because she granted
// it. Dropping the role is refused with error 201, which names the holder.
TEST_F(GrantedRoles, HoldersAndGrantorsAreDependentsOfTheRole) {
  bob_->GrantRole(ann_, editors_);
  EXPECT_EQ("The role Editors cannot be dropped because it is still referenced by the user Bob",
            EngineErrorOf([&] { editors_->CheckNotReferenced("dropped"); }, 201));
  ann_->BuildDependents();
  ASSERT_TRUE(ann_->HasDependents());
  EXPECT_EQ(bob_, ann_->GetDependents()->Item(0));
}

TEST_F(GrantedRoles, GrantorNamesFollowRenamesAndDrops) {
  bob_->GrantRole(ann_, editors_);
  // The entry keeps its grantor by name, so it has to be told of the new one. The notice goes out
  // while Ann still has her old name, and the rename itself follows.
  ann_->NotifyRenamed("Anna");
  ann_->SetName("Anna");
  TKVNUserRole* entry = bob_->Roles()->Entry(0);
  EXPECT_EQ("Anna", entry->GrantorName());
  // A dropped grantor does not take the grant along: the role stays with Bob, and the System user
  // becomes its grantor.
  ann_->NotifyDropped();
  EXPECT_EQ("System", entry->GrantorName());
  EXPECT_EQ(config_.SystemUser(), entry->GetGrantor());
  editors_->NotifyRenamed("Writers");
  editors_->SetName("Writers");
  EXPECT_EQ("Writers", entry->GetName()) << "kept by id";
}

// ---- stream forms

class UserStreams : public ::testing::Test {
 protected:
  // The members declared below are already initialized when this body runs. The fields set here
  // get values unlike those of a new user, so one that is lost on the way through a stream shows
  // up.
  UserStreams() {
    ann_->SetDescription("Ann A.");
    ann_->SetAttributes("Team=Docs");
    ann_->SetLoginDisabled(true);
    ann_->GrantRole(config_.SystemUser(), editors_);
  }

  TestConfig config_;
  TKVNUser* ann_ = config_.AddUser("Ann", "pw");
  TKVNRole* editors_ = config_.AddRole("Editors");
};

// The fields are first read one by one to fix their order and width, then the same bytes are
// loaded into a new user. Reading in a different order would misplace everything that follows,
// since the stream carries no field names.
TEST_F(UserStreams, AUserRoundTripsByteForByte) {
  const std::vector<std::uint8_t> bytes = StreamBytes(*ann_);
  TKVNMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  EXPECT_EQ(ann_->ID(), stream.ReadInt32());
  EXPECT_EQ("Ann", stream.ReadString(false));
  EXPECT_EQ("Ann A.", stream.ReadString(false));
  stream.ReadBoolean();
  stream.ReadBoolean();
  EXPECT_EQ("Team=Docs", stream.ReadString(false));
  EXPECT_EQ("pw", stream.ReadString(false));
  EXPECT_EQ(ann_->PasswordLastChanged(), stream.ReadInt64());
  EXPECT_TRUE(stream.ReadBoolean());
  EXPECT_EQ(ann_->LockNumber(), stream.ReadInt32());
  EXPECT_EQ(4096, stream.ReadInt32());
  // The granted roles are nested at the end: their count, then for each entry its id, two flags,
  // the role's id and the grantor's name.
  EXPECT_EQ(1, stream.ReadInt32());
  EXPECT_EQ(ann_->Roles()->Item(0)->ID(), stream.ReadInt32());
  stream.ReadBoolean();
  stream.ReadBoolean();
  EXPECT_EQ(editors_->ID(), stream.ReadInt32());
  EXPECT_EQ("System", stream.ReadString(false));
  EXPECT_EQ(0, stream.GetRemaining());

  TKVNUser copy(&config_);
  LoadBytes(copy, bytes);
  // Writing the copy again and comparing the bytes also covers the fields that this test has no
  // getter for.
  EXPECT_EQ(bytes, StreamBytes(copy));
  EXPECT_TRUE(copy.HasRole(editors_));
}

TEST_F(UserStreams, ARoleRoundTripsByteForByte) {
  editors_->SetAttributes("Scope=All");
  const std::vector<std::uint8_t> bytes = StreamBytes(*editors_);
  TKVNRole copy(&config_);
  LoadBytes(copy, bytes);
  EXPECT_EQ("Scope=All", copy.Attributes());
  EXPECT_EQ(bytes, StreamBytes(copy));
}

TEST_F(UserStreams, Version203HasNoAttributesNorPasswordTime) {
  // The configuration's version decides the form that is written and the form that is expected on
  // loading, so both calls below use the older one. The two fields it lacks load as an empty text
  // and 0, while the fields around them keep their values.
  config_.SetVersion(20300);
  const std::vector<std::uint8_t> bytes = StreamBytes(*ann_);
  TKVNUser copy(&config_);
  LoadBytes(copy, bytes);
  EXPECT_EQ("", copy.Attributes());
  EXPECT_EQ(0, copy.PasswordLastChanged());
  EXPECT_EQ("pw", copy.Password());
  EXPECT_TRUE(copy.LoginDisabled());
  EXPECT_EQ(bytes, StreamBytes(copy));
  config_.SetVersion(kEngineVersion);
  // The current form is 21 bytes longer: 8 for the time of the password change, and 4 for the
  // length plus 9 for the characters of "Team=Docs".
  EXPECT_EQ(bytes.size() + 8 + 4 + 9, StreamBytes(*ann_).size());
}

TEST_F(UserStreams, AReloadKeepsTheInstancesOfTheUsers) {
  TKVNUser* administrator = config_.User("Administrator");
  const std::vector<std::uint8_t> users = StreamBytes(*config_.Users());
  TestConfig other;
  other.AddRole("Editors");
  other.AddUser("Zed");
  // Loading replaces the contents of the list and does not merge them, so Zed, who is not in the
  // stream, disappears.
  LoadBytes(*other.Users(), users);
  EXPECT_EQ(administrator->ID(), other.User("Administrator")->ID());
  EXPECT_EQ(nullptr, other.Users()->FindByName("Zed", false));

  const TKVNUser* same = config_.User("Administrator");
  // Users found in the stream again are refreshed in place. Pointers to them that are held
  // elsewhere, like the one in the fixture, therefore stay valid across a reload.
  LoadBytes(*config_.Users(), users);
  EXPECT_EQ(same, config_.User("Administrator"));
  EXPECT_EQ(ann_, config_.User("Ann"));
  EXPECT_EQ(users, StreamBytes(*config_.Users()));
  EXPECT_EQ((std::vector<std::string>{"System", "Administrator", "Ann", "Administrators",
                                      "Public", "Editors"}),
            AuthorizationNames(config_));
}

TEST_F(UserStreams, AssignCopiesAllButTheLockNumber) {
  TKVNUser copy(&config_);
  // The lock number selects the region in the lock file, so two users with the same number would
  // block each other. That is why a copy keeps its own.
  copy.SetLockNumber(9);
  copy.Assign(*ann_);
  EXPECT_EQ(9, copy.LockNumber());
  EXPECT_EQ("pw", copy.Password());
  EXPECT_TRUE(copy.LoginDisabled());
  EXPECT_EQ("Team=Docs", copy.Attributes());
  EXPECT_TRUE(copy.HasRole(editors_));
}

// ---- information tables

TEST(InformationTables, UsersRolesGrantedRolesAndAuthorizations) {
  TKVNConfig config;
  // One row for each list: its table's name, the columns in their order and the indexed columns.
  // Granted roles are the only ones here with a second index, on the user they were granted to.
  struct Expected {
    const TKVNConfigObjects* list;
    const char* table;
    std::vector<std::string> columns;
    std::vector<std::string> indexes;
  } cases[] = {
      {config.Users(), "Users", {"Name", "Password", "PasswordLastChanged", "Description",
                                 "Attributes"}, {"Name"}},
      {config.Roles(), "Roles", {"Name", "Description", "Attributes"}, {"Name"}},
      {config.SystemUser()->Roles(), "UserRoles", {"Name", "GrantedTo", "GrantedBy"},
       {"Name", "GrantedTo"}},
      {config.Authorizations(), "Authorizations", {"Name", "Description", "Attributes"},
       {"Name"}},
  };
  for (const Expected& e : cases) {
    // A new recorder for each list, so that columns and indexes of the previous one are not
    // counted again.
    RecordingTable table;
    const_cast<TKVNConfigObjects*>(e.list)->DefineSystemTable(table);
    EXPECT_EQ(e.table, e.list->GetSystemTableName());
    EXPECT_EQ((std::vector<std::int32_t>{64, 4096, 8192, 4096}), table.storage);
    std::vector<std::string> columns;
    for (const auto& column : table.columns) columns.push_back(column.Name);
    EXPECT_EQ(e.columns, columns) << e.table;
    EXPECT_EQ(e.indexes, table.indexes) << e.table;
    // The first column is Name in all four tables, so its type, length and collation can be
    // checked here once for each.
    EXPECT_EQ(kTypeCharacter, table.columns[0].DataType);
    EXPECT_EQ(40, table.columns[0].Length);
    EXPECT_EQ(kCollationCaseInsensitive, table.columns[0].Collation);
  }
  RecordingTable users;
  config.Users()->DefineSystemTable(users);
  // Passwords are compared exactly, unlike names, so their column is binary. The positions used
  // here follow the column order listed above: 1 Password, 2 PasswordLastChanged, 3 Description.
  EXPECT_EQ(kCollationBinary, users.columns[1].Collation) << "Password";
  EXPECT_EQ(kTypeTimestamp, users.columns[2].DataType);
  EXPECT_EQ(kTypeLargeObject, users.columns[3].DataType);
  EXPECT_EQ(kSubTypeClob, users.columns[3].SubType);
}

}  // namespace
}  // namespace kvn::test
