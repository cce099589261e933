// Grants on privileged objects: what GRANT ALL and the system grants store, effective
// privileges and their cache, visibility, renames and drops of users and roles, equality and
// the stream forms.
#include <gtest/gtest.h>

#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// Gives each test two users, a role and the database Manual, which Ann owns and which starts
// without grants, so that tests can count exactly what they add. Users and roles are reached
// through plain pointers into the configuration; a test that drops one must not use its pointer
// afterwards.
class Privileges : public ::testing::Test {
 protected:
  Privileges() {
    ann_ = config_.AddUser("Ann");
    bob_ = config_.AddUser("Bob");
    editors_ = config_.AddRole("Editors");
    manual_ = config_.AddDatabase("Manual", ann_);
  }
  // The body runs before the members are destroyed, so the databases go while the users and roles
  // their grants refer to still exist.
  ~Privileges() override { config_.Databases().Clear(); }

  TKVNUser* System() { return config_.SystemUser(); }

  // "grantee:Privilege" of every grant, in order.
  std::vector<std::string> Grants(const TKVNPrivilegedConfigObject& object) {
    std::vector<std::string> grants;
    for (std::int32_t i = 0; i < object.Privileges()->Count(); ++i) {
      const TKVNPrivilege* grant = object.Privileges()->Grant(i);
      grants.push_back(grant->GranteeName() + ":" + grant->GetName());
    }
    return grants;
  }

  // Compares stored names rather than user objects, so it still works after the grantee has been
  // deleted.
  std::int32_t CountGrantsTo(const TKVNPrivilegedConfigObject& object, const std::string& name) {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < object.Privileges()->Count(); ++i)
      if (object.Privileges()->Grant(i)->GranteeName() == name) ++count;
    return count;
  }

  TestConfig config_;
  TKVNUser* ann_;
  TKVNUser* bob_;
  TKVNRole* editors_;
  TestDatabase* manual_;
};

TEST_F(Privileges, GrantAllStoresElevenGrantsAndNoneForAll) {
  manual_->GrantAllPrivileges(System(), bob_);
  const std::vector<std::string> expected = {
      "Bob:Select", "Bob:Insert",  "Bob:Update",  "Bob:Delete", "Bob:Create", "Bob:Alter",
      "Bob:Drop",   "Bob:Maintain", "Bob:Backup", "Bob:Restore", "Bob:Execute"};
  EXPECT_EQ(expected, Grants(*manual_));
  for (std::int32_t i = 0; i < manual_->Privileges()->Count(); ++i) {
    // The position equals the privilege's number, so the grants are stored in the order of the
    // constants, 0 to 10.
    EXPECT_EQ(i, manual_->Privileges()->Grant(i)->Privilege());
    EXPECT_EQ("System", manual_->Privileges()->Grant(i)->GrantorName());
  }
  // The grantor differs this time, yet nothing is added: grantee and privilege alone decide
  // whether a grant is already there.
  manual_->GrantAllPrivileges(ann_, bob_);
  EXPECT_EQ(11, manual_->Privileges()->Count()) << "a grant the grantee holds is not repeated";
  // The computed set has one bit per privilege, so a full set has 11 bits on.
  EXPECT_EQ(11, static_cast<std::int32_t>(__builtin_popcount(manual_->ComputePrivileges(bob_))));
}

TEST_F(Privileges, SystemPrivilegesGoToSystemAdministratorsTheOwnerAndPublic) {
  manual_->GrantSystemPrivileges();
  EXPECT_EQ(11, CountGrantsTo(*manual_, "System"));
  EXPECT_EQ(11, CountGrantsTo(*manual_, "Administrators"));
  EXPECT_EQ(11, CountGrantsTo(*manual_, "Ann"));
  EXPECT_EQ(4, CountGrantsTo(*manual_, "Public"));
  // Three grantees with 11 grants each and Public with 4: 33 + 4 = 37.
  EXPECT_EQ(37, manual_->Privileges()->Count());

  // Without an owner the database falls to System, so the owner's set and System's set are the
  // same 11 grants. With those of Administrators that makes 22, and a system database gives Public
  // nothing.
  TestDatabase* built_in = config_.AddDatabase("Configuration", nullptr);
  built_in->SetSystem(true);
  built_in->GrantSystemPrivileges();
  EXPECT_EQ("System", built_in->OwnerName());
  EXPECT_EQ(22, built_in->Privileges()->Count());
  EXPECT_EQ(0, CountGrantsTo(*built_in, "Public"));
  EXPECT_TRUE(built_in->Privileges()->Grant(0)->System()) << "grants of system objects are too";
  EXPECT_EQ("This operation cannot be performed on the system database Configuration or any "
            "privileges granted to it",
            EngineErrorOf([&] { built_in->CheckModifiable(); }, 200));
}

TEST_F(Privileges, ADuplicateGrantIsRefusedByTheList) {
  auto* grant = static_cast<TKVNPrivilege*>(manual_->Privileges()->NewObject());
  grant->SetPrivilege(kPrivilegeSelect);
  grant->SetGrantee(bob_);
  manual_->Privileges()->Add(grant);
  auto* again = static_cast<TKVNPrivilege*>(manual_->Privileges()->NewObject());
  again->SetPrivilege(kPrivilegeSelect);
  // The user is looked up in another case, which must not get a second Select for Bob past the
  // check.
  again->SetGrantee(config_.User("BOB"));
  EXPECT_EQ("The privilege Select already exists in the database Manual",
            EngineErrorOf([&] { manual_->Privileges()->Add(again); }, 400));
  // The list refused this object and did not take it over, so the test still has to free it. The
  // first grant belongs to the list.
  delete again;
}

// With the last argument true, an object the user may not see is reported just as a missing one
// is, so the message does not reveal that it exists. With false the check is skipped, and a null
// user passes it as well.
TEST_F(Privileges, AGranteeWithInsertOnlyDoesNotSeeTheObject) {
  manual_->Grant(System(), bob_, kPrivilegeInsert);
  TestDatabases& databases = config_.Databases();
  EXPECT_EQ("The database Manual does not exist",
            EngineErrorOf([&] { databases.FindByNameFor("Manual", bob_, true); }, 401));
  EXPECT_EQ(manual_, databases.FindByNameFor("Manual", bob_, false));
  EXPECT_EQ(manual_, databases.FindByNameFor("Manual", nullptr, true));
  EXPECT_EQ(nullptr, databases.FindByNameFor("Missing", bob_, false));
  const std::string id = std::to_string(manual_->ID());
  EXPECT_EQ("The database " + id + " does not exist",
            EngineErrorOf([&] { databases.FindByIDFor(manual_->ID(), bob_, true); }, 401));
  EXPECT_EQ(manual_, databases.FindByIDFor(manual_->ID(), bob_, false));
  // An unknown id is an error even with the check off, whereas an unknown name merely returns null
  // above.
  EXPECT_NE("", EngineErrorOf([&] { databases.FindByIDFor(999, bob_, false); }, 401));

  // Select or Execute makes an object visible; Insert alone did not.
  manual_->Grant(System(), bob_, kPrivilegeExecute);
  EXPECT_EQ(manual_, databases.FindByNameFor("Manual", bob_, true));
}

TEST_F(Privileges, TheOwnerSeesWhatItWasGranted) {
  // Ownership by itself carries no privileges, so the owner's grants have to be stored before Ann
  // can see or drop the database.
  manual_->GrantOwnerPrivileges();
  EXPECT_EQ(manual_, config_.Databases().FindByNameFor("manual", ann_, true));
  EXPECT_TRUE(manual_->HasPrivilege(ann_, kPrivilegeDrop));
  EXPECT_FALSE(manual_->HasPrivilege(bob_, kPrivilegeSelect));
}

TEST_F(Privileges, TheCacheFollowsGrantsRevokesAndResets) {
  // This first question caches a set without Select, which the grant below must discard for the
  // next answer to be right.
  EXPECT_FALSE(manual_->HasPrivilege(bob_, kPrivilegeSelect));
  manual_->Grant(System(), bob_, kPrivilegeSelect);
  EXPECT_TRUE(manual_->HasPrivilege(bob_, kPrivilegeSelect));
  // Asking for Ann in between replaces Bob's cached set, and the question after it has to compute
  // Bob's again.
  EXPECT_FALSE(manual_->HasPrivilege(ann_, kPrivilegeSelect)) << "cached for one user at a time";
  EXPECT_TRUE(manual_->HasPrivilege(bob_, kPrivilegeSelect));
  manual_->Revoke(bob_, kPrivilegeSelect);
  EXPECT_FALSE(manual_->HasPrivilege(bob_, kPrivilegeSelect));

  // A role granted later counts from the next reset on (the end of the update bracket).
  manual_->Grant(System(), editors_, kPrivilegeUpdate);
  // Caches Bob's set while he is not yet an editor, so that the later answer depends on the
  // resets.
  EXPECT_FALSE(manual_->HasPrivilege(bob_, kPrivilegeUpdate));
  bob_->GrantRole(System(), editors_);
  config_.Reset();
  manual_->Reset();
  EXPECT_TRUE(manual_->HasPrivilege(bob_, kPrivilegeUpdate));
  bob_->RevokeRole(editors_);
  manual_->Reset();
  EXPECT_FALSE(manual_->HasPrivilege(bob_, kPrivilegeUpdate));

  manual_->GrantAllPrivileges(System(), bob_);
  // Takes away Bob's 11 grants in one go. He no longer holds the role, so the remaining Update
  // grant to Editors adds nothing to his set.
  manual_->RevokeAll(bob_);
  EXPECT_EQ(0u, manual_->ComputePrivileges(bob_));
  EXPECT_EQ(1, manual_->Privileges()->Count()) << "only the role's grant is left";
}

// Bob has Insert directly and Select through a role that can no longer be found. Computing his set
// must fail as a whole, since returning the part gathered so far would pass for a complete answer.
TEST_F(Privileges, AFailedComputationLeavesNoPartialSetCached) {
  manual_->Grant(System(), bob_, kPrivilegeInsert);
  manual_->Grant(System(), editors_, kPrivilegeSelect);
  bob_->GrantRole(System(), editors_);
  // Another process dropped the role; this one still holds Bob's entry for it.
  TKVNMemoryStream stream;
  // Rewrites Bob's role entry in place: its own id is kept, but the role it points to becomes 999,
  // an id that no role here has.
  stream.WriteInt32(bob_->Roles()->Item(0)->ID());
  stream.WriteBoolean(false);
  stream.WriteBoolean(false);
  stream.WriteInt32(999);
  stream.WriteString("System", 0, false);
  stream.SetPosition(0);
  bob_->Roles()->Item(0)->LoadFromStream(stream);
  EXPECT_NE("", EngineErrorOf([&] { manual_->ComputePrivileges(bob_); }, 401));
  // Asked twice on purpose. Had the first failure left a half-filled set in the cache, this call
  // would return it without an error.
  EXPECT_NE("", EngineErrorOf([&] { manual_->ComputePrivileges(bob_); }, 401));
}

TEST_F(Privileges, RenamingARoleUpdatesItsGrantsAndKeepsItsHolders) {
  manual_->Grant(ann_, editors_, kPrivilegeSelect);
  bob_->GrantRole(ann_, editors_);
  // Also fills the cache under the old role name, before the rename.
  EXPECT_TRUE(manual_->CanSelectOrExecute(bob_));
  // Cleared so that the flag checked below shows that the rename itself marks the configuration as
  // changed.
  config_.SetModified(false);
  // The new name is announced while the role still carries the old one, which is the name its
  // grants hold at this point. SetName follows, so grants and role agree again.
  editors_->NotifyRenamed("Writers");
  editors_->SetName("Writers");
  EXPECT_TRUE(config_.GetModified());
  EXPECT_EQ((std::vector<std::string>{"Writers:Select"}), Grants(*manual_));
  EXPECT_GE(manual_->FindGrant(editors_, kPrivilegeSelect), 0);
  config_.Reset();
  manual_->Reset();
  // Bob's entry refers to the role by id, so it outlives a change of name.
  EXPECT_TRUE(bob_->HasRole(editors_));
  EXPECT_TRUE(manual_->CanSelectOrExecute(bob_));
}

TEST_F(Privileges, RenamingAUserUpdatesOwnerGranteeAndGrantorNames) {
  // Ann is both grantee and grantor of the first grant but only grantor of the second, so each
  // stored name is covered separately.
  manual_->Grant(ann_, ann_, kPrivilegeSelect);
  manual_->Grant(ann_, bob_, kPrivilegeInsert);
  ann_->NotifyRenamed("Anna");
  ann_->SetName("Anna");
  EXPECT_EQ("Anna", manual_->OwnerName());
  EXPECT_EQ("Anna", manual_->Privileges()->Grant(0)->GranteeName());
  EXPECT_EQ("Anna", manual_->Privileges()->Grant(0)->GrantorName());
  EXPECT_EQ("Anna", manual_->Privileges()->Grant(1)->GrantorName());
  manual_->Reset();
  // Grants and owner are kept by name, so finding Ann again after the reset depends on the owner
  // name having followed the rename.
  EXPECT_EQ(ann_, manual_->GetOwner());
}

TEST_F(Privileges, DroppingTheOwnerHandsTheObjectToSystemAndRemovesItsGrants) {
  manual_->GrantSystemPrivileges();
  manual_->Grant(ann_, bob_, kPrivilegeUpdate);
  EXPECT_EQ("The user Ann cannot be dropped because it is still referenced by the database "
            "Manual",
            EngineErrorOf([&] { ann_->CheckNotReferenced("dropped"); }, 201));
  // The order matters: the objects that refer to Ann are told while she still exists, then she
  // leaves the list, and only then is she freed, because RemoveObject leaves that to the caller.
  ann_->NotifyDropped();
  config_.Users()->RemoveObject(ann_);
  delete ann_;

  EXPECT_EQ("System", manual_->OwnerName());
  EXPECT_EQ(System(), manual_->GetOwner());
  EXPECT_EQ(0, CountGrantsTo(*manual_, "Ann"));
  const TKVNPrivilegedConfigObject& object = *manual_;
  // Of 37 + 1 grants, Ann's 11 are gone and 27 remain. Bob's Update was added last, so it is still
  // the last one.
  TKVNPrivilege* given = object.Privileges()->Grant(object.Privileges()->Count() - 1);
  EXPECT_EQ("Bob", given->GranteeName());
  EXPECT_EQ("Ann", given->GrantorName()) << "grants the dropped user gave keep its name";
  // The stored name no longer leads to a user, so System stands in as grantor and the grant stays
  // in force.
  EXPECT_EQ(System(), given->GetGrantor());
  EXPECT_TRUE(manual_->HasPrivilege(bob_, kPrivilegeUpdate));
}

TEST_F(Privileges, DroppingARoleRemovesTheGrantsToIt) {
  manual_->GrantAllPrivileges(System(), editors_);
  manual_->Grant(System(), bob_, kPrivilegeSelect);
  // The notice alone removes the role's 11 grants; the role has not been taken out of the
  // configuration here.
  editors_->NotifyDropped();
  EXPECT_EQ((std::vector<std::string>{"Bob:Select"}), Grants(*manual_));
}

TEST_F(Privileges, ObjectsWithTheSameAttributesAndGrantsAreEqual) {
  // The two databases differ in name and owner, and still count as equal once attributes and
  // grants agree. The attributes are compared without regard to case.
  TestDatabase* other = config_.AddDatabase("Other", bob_);
  for (TestDatabase* database : {manual_, other}) {
    database->SetAttributes("Colour=Blue");
    database->Grant(System(), bob_, kPrivilegeSelect);
  }
  other->SetAttributes("colour=blue");
  EXPECT_TRUE(manual_->Equals(*other));
  EXPECT_TRUE(other->Equals(*manual_));
  other->Grant(System(), ann_, kPrivilegeSelect);
  EXPECT_FALSE(manual_->Equals(*other));
  // Checked both ways, since a comparison that only walked its own grants would miss an extra one
  // on the other side.
  EXPECT_FALSE(other->Equals(*manual_));
}

TEST_F(Privileges, AssignCopiesOwnerAndGrants) {
  manual_->SetAttributes("a");
  manual_->GrantDefaultPrivileges(System(), bob_);
  TestDatabase copy(&config_);
  copy.Assign(*manual_);
  EXPECT_EQ("Ann", copy.OwnerName());
  EXPECT_EQ(Grants(*manual_), Grants(copy));
  EXPECT_TRUE(copy.Equals(*manual_));
}

TEST_F(Privileges, TheStreamFormRoundTripsByteForByte) {
  manual_->SetDescription("The manual");
  manual_->SetAttributes("Colour=Blue");
  manual_->SetReadOnly(true);
  manual_->Grant(ann_, bob_, kPrivilegeSelect);
  manual_->Grant(System(), editors_, kPrivilegeExecute);
  // Taken once and used three times: read field by field to fix the layout, loaded into a copy,
  // and compared with what that copy writes.
  const std::vector<std::uint8_t> bytes = StreamBytes(*manual_);

  TKVNMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  EXPECT_EQ(manual_->ID(), stream.ReadInt32());
  EXPECT_EQ("Manual", stream.ReadString(false));
  EXPECT_EQ("The manual", stream.ReadString(false));
  EXPECT_FALSE(stream.ReadBoolean());
  EXPECT_TRUE(stream.ReadBoolean());
  EXPECT_EQ("Colour=Blue", stream.ReadString(false));
  EXPECT_EQ("Ann", stream.ReadString(false));
  // The number of grants comes after the owner's name. Each grant then holds its id, two flags,
  // the privilege, the grantee and the grantor.
  EXPECT_EQ(2, stream.ReadInt32());
  EXPECT_EQ(manual_->Privileges()->Grant(0)->ID(), stream.ReadInt32());
  EXPECT_FALSE(stream.ReadBoolean());
  EXPECT_FALSE(stream.ReadBoolean());
  EXPECT_EQ(kPrivilegeSelect, stream.ReadInt32());
  EXPECT_EQ("Bob", stream.ReadString(false));
  EXPECT_EQ("Ann", stream.ReadString(false));

  TestDatabase copy(&config_);
  LoadBytes(copy, bytes);
  EXPECT_EQ(bytes, StreamBytes(copy));
  EXPECT_TRUE(copy.Equals(*manual_));

  // The structure form keeps only the name and the attributes, each behind a four-byte length: 4 +
  // 6 + 4 + 11 = 25 bytes. Id, description, flags, owner and grants are left out, so changing them
  // does not alter it.
  const std::vector<std::uint8_t> structure = StreamBytes(*manual_, true);
  const std::vector<std::uint8_t> expected = {6,   0,   0,   0,   'M', 'a', 'n', 'u', 'a', 'l', 0,
                                              11,  0,   0,   0,   'C', 'o', 'l', 'o', 'u', 'r', '=',
                                              'B', 'l', 'u', 'e'};
  EXPECT_EQ(expected, structure);
}

TEST_F(Privileges, AListOfObjectsRoundTripsAndMergesByID) {
  manual_->Grant(System(), bob_, kPrivilegeSelect);
  config_.AddDatabase("Other", bob_);
  const std::vector<std::uint8_t> bytes = StreamBytes(config_.Databases());

  TestDatabases copy(&config_);
  copy.SetParent(&config_);
  LoadBytes(copy, bytes);
  EXPECT_EQ(bytes, StreamBytes(copy));
  // Remembered as a pointer, because the second load has to update the object with the same id in
  // place. Replacing it would give equal bytes but break whoever holds the object.
  TKVNConfigObject* kept = copy.Item(1);
  LoadBytes(copy, bytes);
  EXPECT_EQ(kept, copy.Item(1));
  EXPECT_EQ(bytes, StreamBytes(copy));
}

TEST_F(Privileges, StreamsBeforeVersionTwoStoreTheOwnerById) {
  // The configuration's version selects the form for reading and writing alike, which is why the
  // old bytes come out unchanged below.
  config_.SetVersion(kVersion100);
  TKVNMemoryStream stream;
  stream.WriteInt32(40);
  stream.WriteString("Old", 0, false);
  stream.WriteString("", 0, false);
  stream.WriteBoolean(false);
  stream.WriteBoolean(false);
  stream.WriteInt32(bob_->ID());  // owner, by id
  stream.WriteInt32(0);           // no grants
  const std::uint8_t* memory = stream.GetMemory();
  const std::vector<std::uint8_t> bytes(memory, memory + stream.GetSize());

  TestDatabase old(&config_);
  LoadBytes(old, bytes);
  EXPECT_EQ("Bob", old.OwnerName());
  EXPECT_EQ(bob_, old.GetOwner());
  EXPECT_EQ(bytes, StreamBytes(old));

  std::vector<std::uint8_t> unknown = bytes;
  // The stream ends with the owner id and the grant count, 4 bytes each, so the id starts 8 bytes
  // from the end. Lowest byte first, E7 03 is 3 * 256 + 231 = 999. Such an id has to be resolved
  // to a name during the load, so an unknown one fails right there.
  unknown[bytes.size() - 8] = 0xE7;  // owner id 999 + ...
  unknown[bytes.size() - 7] = 0x03;
  TestDatabase orphan(&config_);
  EXPECT_EQ("The user 999 does not exist", EngineErrorOf([&] { LoadBytes(orphan, unknown); }, 401));
}

TEST_F(Privileges, APrivilegeRoundTripsAndComparesByContent) {
  TKVNPrivilege grant(&config_);
  grant.SetPrivilege(kPrivilegeBackup);
  grant.SetGrantee(editors_);
  grant.SetGrantor(ann_);
  EXPECT_EQ("Backup", grant.GetName());
  EXPECT_EQ("privilege", grant.GetKindName());
  const std::vector<std::uint8_t> bytes = StreamBytes(grant);
  TKVNPrivilege copy(&config_);
  LoadBytes(copy, bytes);
  EXPECT_EQ(bytes, StreamBytes(copy));
  // The stream holds names, and loading finds the same objects again through the configuration,
  // roles as well as users.
  EXPECT_EQ(editors_, copy.GetGrantee());
  EXPECT_EQ(ann_, copy.GetGrantor());
  copy.SetID(99);
  EXPECT_TRUE(copy.Equals(grant)) << "the id does not count";
  TKVNPrivilege other(&config_);
  other.Assign(grant);
  other.SetGrantee(bob_);
  EXPECT_FALSE(other.Equals(grant));

  TKVNPrivilege stranger(&config_);
  LoadBytes(stranger, bytes);
  // Dropping the reference renames the grantor to System, unlike the drop of a user above, where
  // the grants that user gave keep the old name.
  stranger.DropReference(ann_);
  EXPECT_EQ("System", stranger.GrantorName());
}

TEST_F(Privileges, StateBitsAreSetAndClearedOneByOne) {
  manual_->SetBusyBit1();
  manual_->SetRepairing();
  manual_->SetRestructuring();
  // Busy 1, repairing and restructuring are the bits 1, 4 and 8, together 13. Clearing 4, setting
  // 2 and clearing 1 then leaves 10, so each call may touch only its own bit.
  EXPECT_EQ(1 | 4 | 8, manual_->State());
  manual_->ClearRepairing();
  manual_->SetBusyBit2();
  manual_->ClearBusyBit1();
  EXPECT_EQ(2 | 8, manual_->State());
  manual_->ClearBusyBit2();
  manual_->ClearRestructuring();
  EXPECT_EQ(0, manual_->State());
}

TEST_F(Privileges, NewObjectsForAUserAreOwnedByIt) {
  TKVNPrivilegedConfigObject* object = config_.Databases().NewObjectFor(bob_);
  EXPECT_EQ("Bob", object->OwnerName());
  EXPECT_EQ(&config_.Databases(), object->Parent());
  // The new object knows its parent but is not in the list yet, so the caller has to free it.
  delete object;
  // An owner that was never given a name counts as no owner, and the database goes to System.
  TKVNUser nameless(&config_);
  TestDatabase unowned(&config_, &nameless);
  EXPECT_EQ("System", unowned.OwnerName());
}

}  // namespace
}  // namespace kvn::test
