// The base object and its lists: names, adding with its checks, error texts, the stream forms,
// the merge-load, dependents, renumbering and renaming.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/foundation/collation.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

class Lists : public ::testing::Test {
 protected:
  // The constructor argument gives the list its root, while the parent is a separate link that has
  // to be set by hand.
  Lists() { things_.SetParent(&config_); }
  ~Lists() override { things_.Clear(); }

  // The configuration is declared first because the list is built with its address and must be
  // destroyed before it.
  TKVNConfig config_;
  TestObjects things_{&config_};
};

TEST_F(Lists, NamesAreIdentifiersOfFortyCharactersAtMost) {
  const std::string forty(40, 'n');
  // Forty characters pass and forty-one fail, so both sides of the limit are tested.
  const std::string forty_one(41, 'n');
  EXPECT_EQ(forty, things_.AddNamed(forty)->Name());

  // The same 41-character name is refused for an ordinary object and accepted for an internal one.
  // A leading digit, a semicolon and an empty name are refused, while a leading underscore,
  // blanks, hyphens and the single-byte accented letters of the last case pass.
  struct Case {
    std::string name;
    bool internal;
    bool accepted;
  } cases[] = {
      {forty_one, false, false}, {forty_one, true, true},   {"", false, false},
      {"9lives", false, false},  {"semi;colon", false, false}, {"_with blank-1", false, true},
      {"\xC9t\xE9", false, true},
  };
  for (const Case& c : cases) {
    TKVNConfigObject* object = things_.NewObject();
    object->SetName(c.name);
    object->SetInternal(c.internal);
    if (c.accepted) {
      // An accepted object belongs to the list and is freed by the fixture's Clear. A refused one
      // stays with the caller, hence the delete at the end of the loop.
      things_.Add(object);
      continue;
    }
    const std::int32_t count = things_.Count();
    EXPECT_EQ("Invalid object identifier '" + c.name + "'",
              EngineErrorOf([&] { things_.Add(object); }, 406));
    EXPECT_EQ(count, things_.Count());
    delete object;
  }
}

TEST_F(Lists, AnEmptyNameIsRefusedOnlyWhereNamesAreStored) {
  // Validate depends on the class: a privilege passes without a name, while the base object
  // reports an invalid identifier.
  TKVNPrivilege grant(&config_);
  EXPECT_NO_THROW(grant.Validate());
  TKVNConfigObject named(&config_);
  EXPECT_NE("", EngineErrorOf([&] { named.Validate(); }, 406));
}

TEST_F(Lists, DuplicateNamesIgnoreLetterCaseAndNameTheExistingItem) {
  things_.AddNamed("USERS");
  TKVNConfigObject* object = things_.NewObject();
  object->SetName("Users");
  // The message shows the name as the existing item spells it, USERS, and not as the new object
  // does.
  EXPECT_EQ("The object USERS already exists", EngineErrorOf([&] { things_.Add(object); }, 400));
  EXPECT_EQ(0, object->ID()) << "refused before an id was drawn";
  delete object;
  EXPECT_EQ(1, things_.Count());
  // The first argument is the object to leave out of the search. With null, "users" clashes with
  // USERS; with that item itself, it may keep its own name.
  EXPECT_NE("", EngineErrorOf([&] { things_.CheckNameAvailable(nullptr, "users"); }, 400));
  EXPECT_NO_THROW(things_.CheckNameAvailable(things_.Item(0), "users"));
}

TEST_F(Lists, MessagesNameTheParentWhenItHasAKindAndAName) {
  TestDatabase manual(&config_);
  manual.SetName("Manual");
  TestObjects parts(&config_);
  parts.SetParent(&manual);
  // One object goes through three refusals to fix the order of the checks. Its name "part" is a
  // duplicate in a full list, and the maximum is reported first; with room for five the duplicate
  // is reported; a bad name is then refused as an identifier.
  parts.SetMaxCount(1);
  parts.AddNamed("Part");
  TKVNConfigObject* object = parts.NewObject();
  object->SetName("part");
  EXPECT_EQ("The maximum number of things in the database Manual has been reached (1)",
            EngineErrorOf([&] { parts.Add(object); }, 405));
  parts.SetMaxCount(5);
  EXPECT_EQ("The object Part already exists in the database Manual",
            EngineErrorOf([&] { parts.Add(object); }, 400));
  object->SetName("bad name!");
  EXPECT_EQ("Invalid object identifier 'bad name!' in the database Manual",
            EngineErrorOf([&] { parts.Add(object); }, 406));
  // None of the three refused calls took ownership, so the object is freed here once.
  delete object;
  EXPECT_EQ("The thing Other does not exist in the database Manual",
            EngineErrorOf([&] { parts.FindByName("Other", true); }, 401));
  // A search by id puts the number where the name would stand.
  EXPECT_EQ("The thing 77 does not exist in the database Manual",
            EngineErrorOf([&] { parts.FindByID(77, true); }, 401));
  EXPECT_EQ("There is an error in the metadata for the object Part in the database Manual (x)",
            EngineErrorOf([&] { parts.Item(0)->RaiseMetadataError("x", 3, 4); }, 100));
  parts.Item(0)->SetSystem(true);
  EXPECT_EQ("This operation cannot be performed on the system object Part in the database "
            "Manual or any privileges granted to it",
            EngineErrorOf([&] { parts.Item(0)->CheckModifiable(); }, 200));
  // This list hangs directly under the root, and its message leaves out the "in the ..." part.
  EXPECT_EQ("The thing Other does not exist",
            EngineErrorOf([&] { things_.FindByName("Other", true); }, 401));
  EXPECT_EQ(nullptr, things_.FindByName("Other", false));
}

TEST_F(Lists, MetadataErrorsKeepTheirPosition) {
  TKVNConfigObject* object = things_.AddNamed("Thing");
  // The exception is caught here because its line and column are checked as well as its text.
  try {
    object->RaiseMetadataError("bad", 3, 9);
    FAIL();
  } catch (const EKVNException& e) {
    EXPECT_EQ("There is an error in the metadata for the object Thing (bad)", e.ErrorMsg());
    EXPECT_EQ(3, e.ErrorLine());
    EXPECT_EQ(9, e.ErrorColumn());
  }
}

TEST_F(Lists, TheMaximumIsReachedAfterTheLastAllowedItem) {
  things_.SetMaxCount(3);
  for (const char* name : {"A", "B", "C"}) things_.AddNamed(name);
  // The change counter must stay the same after the refused add, just like the number of items.
  const std::int32_t changes = things_.Changes();
  TKVNConfigObject* object = things_.NewObject();
  object->SetName("D");
  EXPECT_EQ("The maximum number of things has been reached (3)",
            EngineErrorOf([&] { things_.Add(object); }, 405));
  EXPECT_EQ(3, things_.Count());
  EXPECT_EQ(changes, things_.Changes());
  delete object;
}

TEST_F(Lists, AFailedValidationLeavesTheListButTheObjectHasItsIdAndParent) {
  things_.AddNamed("A");
  // The flag is set on the list after A was added, so only the next object meets it.
  things_.SetSystem(true);
  TKVNConfigObject* object = things_.NewObject();
  object->SetSystem(false);
  object->SetName("no!");
  // Add sets the parent, copies the list's system flag over the object's own false and draws an id
  // before it validates the name. A refusal at this point therefore uses up an id, unlike the
  // duplicate check, which leaves the id at 0. The caller still owns the object.
  EXPECT_NE("", EngineErrorOf([&] { things_.Add(object); }, 406));
  EXPECT_EQ(&things_, object->Parent());
  EXPECT_TRUE(object->System());
  EXPECT_NE(0, object->ID());
  EXPECT_EQ(1, things_.Count());
  delete object;
}

TEST_F(Lists, AddNumbersItemsAndMarksTheRootModified) {
  // The flag is cleared before each step that is checked, so a true value can only come from that
  // step.
  config_.SetModified(false);
  TKVNConfigObject* a = things_.AddNamed("A");
  EXPECT_TRUE(config_.GetModified());
  EXPECT_EQ(config_.LastID(), a->ID());
  EXPECT_EQ(0, a->Position());
  TKVNConfigObject* b = things_.NewObject();
  b->SetName("B");
  // Inserting at 0 moves A to position 1, and the stored positions follow.
  things_.Insert(0, b);
  EXPECT_EQ(0, b->Position());
  EXPECT_EQ(1, a->Position());
  EXPECT_EQ(8, things_.Capacity());
  // Two items are present, so seven more make nine, one beyond the capacity of 8, which grows to
  // 16.
  for (int i = 0; i < 7; ++i) things_.AddNamed("N" + std::to_string(i));
  EXPECT_EQ(16, things_.Capacity());

  config_.SetModified(false);
  // Item 0 is B here, so A falls back from position 1 to 0.
  things_.Delete(0);
  EXPECT_TRUE(config_.GetModified());
  EXPECT_EQ(0, a->Position());
  delete b;  // Delete leaves the item to the caller

  // RemoveObject marks the object as removed and takes it out of the list, but it doesn't free it
  // either.
  things_.RemoveObject(a);
  EXPECT_TRUE(a->Removed());
  EXPECT_EQ(nullptr, things_.FindByName("A", false));
  delete a;
}

TEST_F(Lists, RemoveObjectTakesOutThatObjectEvenWithAStalePosition) {
  TKVNConfigObject* a = things_.AddNamed("A");
  things_.AddNamed("B");
  // Position 1 is where B stands. A removal that relied on the stored position would take out B
  // and leave A in the list.
  a->SetPosition(1);
  things_.RemoveObject(a);
  ASSERT_EQ(1, things_.Count());
  EXPECT_EQ("B", things_.Item(0)->Name());
  delete a;
}

TEST_F(Lists, InternalItemsDrawIdsFromTheList) {
  // An internal list numbers its items from its own counter, here 1 and 2. The root's last id
  // doesn't move and the root isn't marked as modified, so such objects give no cause to save the
  // configuration.
  things_.SetInternal(true);
  const std::int32_t root_ids = config_.LastID();
  config_.SetModified(false);
  TKVNConfigObject* first = things_.AddNamed("Work1");
  TKVNConfigObject* second = things_.AddNamed("Work2");
  EXPECT_EQ(1, first->ID());
  EXPECT_EQ(2, second->ID());
  EXPECT_EQ(root_ids, config_.LastID());
  EXPECT_FALSE(config_.GetModified());
}

TEST_F(Lists, SetCountAndResize) {
  // Growing the count creates the missing items, and each already has its position and parent.
  things_.SetCount(3);
  EXPECT_EQ(3, things_.Count());
  EXPECT_EQ(2, things_.Item(2)->Position());
  EXPECT_EQ(&things_, things_.Item(2)->Parent());
  config_.SetModified(false);
  // Resizing to the present count must not mark the root, or an update without real changes would
  // be written.
  things_.Resize(3);
  EXPECT_FALSE(config_.GetModified());
  things_.Resize(1);
  EXPECT_TRUE(config_.GetModified());
  EXPECT_EQ(1, things_.Count());
}

TEST_F(Lists, GeneratedNames) {
  things_.AddNamed("Check1");
  things_.AddNamed("CHECK2");
  // The comparison ignores case, so CHECK2 blocks number 2 and the next free name is Check3.
  EXPECT_EQ("Check3", things_.MakeUniqueName("Check"));

  const std::string stored = things_.MakeUniqueStoredName("my table!");
  // The character that isn't allowed becomes an underscore and digits follow: "my table!" gives
  // "my table_" and a number. The prefix is nine characters long, which is where the digit check
  // starts.
  EXPECT_EQ(0, stored.rfind("my table_", 0)) << stored;
  EXPECT_TRUE(std::all_of(stored.begin() + 9, stored.end(), ::isdigit)) << stored;
  // The first name was not added to the list, yet the second call must differ, so the number can't
  // come from a search for a free name alone.
  const std::string next = things_.MakeUniqueStoredName("my table!");
  EXPECT_NE(stored, next);
}

TEST(GlobalNumbers, EachCallGivesTheNextNumber) {
  // Only the step between two calls is checked, because other code in the process may have drawn
  // numbers already.
  const std::int32_t first = NextGlobalNumber();
  EXPECT_EQ(first + 1, NextGlobalNumber());
}

TEST(PrivilegeNames, NamesIndexesAndSets) {
  const char* names[] = {"Select", "Insert",  "Update",  "Delete",
                         "Create", "Alter",   "Drop",    "Maintain",
                         "Backup", "Restore", "Execute", "All"};
  for (std::int32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(names[i], PrivilegeName(i));
    // The lookup takes names in upper case, so callers have to convert them first.
    EXPECT_EQ(i, PrivilegeIndex(UpperCaseBinary(names[i])));
  }
  // Indexes on either side of the range give an empty name, and an unknown name gives -1; neither
  // raises an error.
  EXPECT_EQ("", PrivilegeName(12));
  EXPECT_EQ("", PrivilegeName(-1));
  EXPECT_EQ(-1, PrivilegeIndex("Usage"));
  TKVNPrivilegeSet set = 0;
  PrivilegeSetInclude(set, kPrivilegeExecute);
  // A set holds one bit per index, and Execute has index 10, which gives 1 shifted by 10, or 1024.
  EXPECT_EQ(1u << 10, set);
  EXPECT_TRUE(PrivilegeSetContains(set, kPrivilegeExecute));
  EXPECT_FALSE(PrivilegeSetContains(set, kPrivilegeSelect));
}

TEST_F(Lists, ListsOfDifferentLengthsAreNotEqual) {
  TestObjects other(&config_);
  other.SetParent(&config_);
  things_.AddNamed("A");
  // Loading from the stream copies the id along with the name, so the two lists start out equal.
  LoadBytes(other, StreamBytes(things_));
  EXPECT_TRUE(things_.Equals(other));
  other.AddNamed("B");
  // Both directions are tested because a comparison that walks only one list's items would find
  // the shorter one equal to the longer.
  EXPECT_FALSE(things_.Equals(other));
  EXPECT_FALSE(other.Equals(things_));
  other.Clear();
}

TEST_F(Lists, AssignCopiesItemsOrReferences) {
  things_.AddNamed("A")->SetDescription("first");
  things_.AddNamed("B");
  TestObjects copy(&config_);
  copy.SetParent(&config_);
  // An ordinary list makes new objects with the same content and owns them, so this copy is
  // cleared separately.
  copy.Assign(things_);
  ASSERT_EQ(2, copy.Count());
  EXPECT_NE(things_.Item(0), copy.Item(0));
  EXPECT_EQ("first", copy.Item(0)->Description());
  EXPECT_TRUE(copy.Equals(things_));
  copy.Clear();

  TKVNSelectedConfigObjects selection(&config_);
  // A selection takes over the pointers themselves. It refers to objects owned elsewhere and
  // doesn't free them.
  selection.Assign(things_);
  EXPECT_EQ(things_.Item(1), selection.Item(1));
}

// ---- stream forms

TEST_F(Lists, BaseFormAndStructureForm) {
  TKVNConfigObject* object = things_.AddNamed("Thing");
  object->SetDescription("Desc");
  object->SetHidden(true);
  // The bytes are the id in four, a length of 5 and the name, a length of 4 and the description,
  // then two single bytes, the first of which is the hidden flag: 4 + 9 + 8 + 2 = 23. The cast
  // keeps only the low byte of the id, so the test needs an id below 256.
  const std::vector<std::uint8_t> expected = {
      static_cast<std::uint8_t>(object->ID()), 0, 0, 0, 5, 0, 0, 0, 'T', 'h', 'i', 'n', 'g',
      4, 0, 0, 0, 'D', 'e', 's', 'c', 1, 0};
  EXPECT_EQ(expected, StreamBytes(*object));
  // The structure form leaves out the id and the description, which makes 4 + 5 + 1 = 10 bytes.
  // That is why the sum below survives a new description but changes with the name.
  const std::vector<std::uint8_t> structure = {5, 0, 0, 0, 'T', 'h', 'i', 'n', 'g', 1};
  EXPECT_EQ(structure, StreamBytes(*object, true));

  const std::uint32_t crc = object->CalcStructureCRC();
  object->SetDescription("Another text");
  EXPECT_EQ(crc, object->CalcStructureCRC());
  object->SetName("Thing2");
  EXPECT_NE(crc, object->CalcStructureCRC());

  TKVNConfigObject copy(&config_);
  // Writing the loaded copy gives the same bytes again, its id included, so loading keeps the
  // stored id and draws no new one.
  LoadBytes(copy, expected);
  EXPECT_EQ("Thing", copy.StoredName());
  EXPECT_TRUE(copy.Loaded());
  EXPECT_EQ(expected, StreamBytes(copy));
}

// The structure sum is taken over the object's own structure bytes only, whatever a longer
// object summed before it on the same thread left in the sum's stream.
TEST_F(Lists, AStructureSumAfterALongerOneCoversOnlyItsOwnBytes) {
  TKVNConfigObject* longer = things_.AddNamed(std::string(40, 'L'));
  TKVNConfigObject* shorter = things_.AddNamed("S");
  // The expected sum is computed from a separately written stream, so it can't include anything
  // left from an earlier sum.
  const auto own_sum = [](TKVNConfigObject& object) {
    const std::vector<std::uint8_t> bytes = StreamBytes(object, true);
    return UpdateCRC32(kCRC32Start, bytes.data(), bytes.size());
  };
  // The long object's structure form has 4 + 40 + 1 = 45 bytes and the short one's has 6. If the
  // short sum also covered what the long one left behind, it would take in 39 foreign bytes, and
  // the repeated call at the end would differ from this one.
  const std::uint32_t alone = shorter->CalcStructureCRC();
  EXPECT_EQ(own_sum(*shorter), alone);
  EXPECT_EQ(own_sum(*longer), longer->CalcStructureCRC());
  EXPECT_EQ(alone, shorter->CalcStructureCRC());
}

TEST_F(Lists, AListWritesItsNonSystemItemsOnly) {
  TKVNConfigObject* first = things_.AddNamed("SysA");
  first->SetSystem(true);
  things_.AddNamed("SysB")->SetSystem(true);
  things_.AddNamed("A");
  things_.AddNamed("B");
  things_.AddNamed("C");
  TKVNMemoryStream stream;
  things_.SaveToStream(stream, false);
  stream.SetPosition(0);
  // Five items are in the list, but the count covers only the three that are not system objects.
  // The first id that follows is that of A, at index 2.
  EXPECT_EQ(3, stream.ReadInt32());
  EXPECT_EQ(things_.Item(2)->ID(), stream.ReadInt32());

  TKVNSelectedConfigObjects selection(&config_);
  selection.Add(first);
  // A selection writes nothing at all, not even a count. Loading one therefore reads nothing,
  // accepts an empty stream and keeps its item.
  EXPECT_TRUE(StreamBytes(selection).empty());
  TKVNMemoryStream empty;
  selection.LoadFromStream(empty);
  EXPECT_EQ(1, selection.Count());
}

TEST_F(Lists, ACountThatCannotBeInTheStreamIsRefused) {
  // A negative count and one far larger than the four bytes that follow must both be refused
  // before an item is created, so the list stays empty.
  for (std::int32_t count : {-1, 1000}) {
    TKVNMemoryStream stream;
    stream.WriteInt32(count);
    stream.WriteInt32(0);
    stream.SetPosition(0);
    EXPECT_NE("", EngineErrorOf([&] { things_.LoadFromStream(stream); }, 100));
  }
  EXPECT_EQ(0, things_.Count());
}

TEST_F(Lists, CheckVersionAcceptsTheEnginesVersionOnly) {
  EXPECT_NO_THROW(config_.CheckVersion(kEngineVersion));
  // Only the bracketed part of the message is searched for, since the text before it is not what
  // this test is about.
  EXPECT_NE(std::string::npos,
            EngineErrorOf([&] { config_.CheckVersion(20600); }, 100)
                .find("(The object has been updated by a newer version of the engine)"));
}

// ---- merge-load

class MergeLoad : public Lists {
 protected:
  MergeLoad() {
    for (const char* name : {"SysA", "SysB"}) things_.AddNamed(name)->SetSystem(true);
    for (const char* name : {"A", "B", "C"}) things_.AddNamed(name);
    // The hook is installed after the five items are added, leaving SysA, SysB, A, B and C at
    // indexes 0 to 4.
    config_.OnObjectRemoved = [this](TKVNConfigObject* object) {
      removed_.push_back(object->Name());
    };
  }

  // What another process writes after deleting B, renaming C and adding D.
  void OtherProcessStream(TKVNMemoryStream& result) {
    TestObjects other(&config_);
    other.SetParent(&config_);
    // System items aren't written, so the other list holds only A, B and C, with the same ids, and
    // B is at index 1.
    LoadBytes(other, StreamBytes(things_));
    // The pointer is taken first because Delete removes the item from the list without freeing it.
    TKVNConfigObject* deleted = other.Item(1);
    other.Delete(1);
    delete deleted;
    // After the deletion C has moved up to index 1. It keeps its id, which is how the loading list
    // recognises it under the new name.
    other.Item(1)->SetName("C2");
    // D draws its id from the shared root, so the id can't match an item that things_ already
    // holds.
    other.AddNamed("D");
    other.SaveToStream(result, false);
    result.SetPosition(0);
    other.Clear();
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < things_.Count(); ++i) {
      names.push_back(things_.Item(i)->Name());
      // Every use of this helper also checks that the stored positions have no gaps after the
      // merge.
      EXPECT_EQ(i, things_.Item(i)->Position());
    }
    return names;
  }

  std::vector<std::string> removed_;
};

TEST_F(MergeLoad, KeepsInstancesAndSystemItemsAndDropsWhatOthersDeleted) {
  // The pointers are taken before the load, to prove that the merge updates these very instances.
  // C moves from index 4 to 3 once B is gone.
  TKVNConfigObject* a = things_.Item(2);
  TKVNConfigObject* c = things_.Item(4);
  TKVNMemoryStream stream;
  OtherProcessStream(stream);
  const std::int32_t changes = things_.Changes();
  things_.LoadFromStream(stream);
  EXPECT_EQ((std::vector<std::string>{"SysA", "SysB", "A", "C2", "D"}), Names());
  EXPECT_EQ(a, things_.Item(2));
  EXPECT_EQ(c, things_.Item(3));
  EXPECT_EQ((std::vector<std::string>{"B"}), removed_);
  EXPECT_TRUE(things_.Item(4)->Loaded());
  // The whole load counts as one change, although it drops, renames and adds items.
  EXPECT_EQ(changes + 1, things_.Changes());
}

TEST_F(MergeLoad, AnEmptyListTakesTheStreamAsItIs) {
  TestObjects fresh(&config_);
  fresh.SetParent(&config_);
  LoadBytes(fresh, StreamBytes(things_));
  // The two system items of the source aren't in the stream, so A, B and C arrive with their
  // stored ids at the new positions 0 to 2.
  ASSERT_EQ(3, fresh.Count());
  EXPECT_EQ("C", fresh.Item(2)->Name());
  EXPECT_EQ(2, fresh.Item(2)->Position());
  EXPECT_EQ(things_.Item(2)->ID(), fresh.Item(0)->ID());
  fresh.Clear();
}

TEST_F(MergeLoad, AnEmptyStreamListKeepsOnlySystemItems) {
  TKVNMemoryStream stream;
  stream.WriteInt32(0);
  stream.SetPosition(0);
  things_.LoadFromStream(stream);
  EXPECT_EQ((std::vector<std::string>{"SysA", "SysB"}), Names());
  // The items are removed from the end backwards, so the hook reports C first. System items
  // survive because their absence from a stream says nothing about them.
  EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), removed_);
}

// ---- dependents, renumbering and renaming

// An object referred to by id and by name from the referrers list.
class Thing : public TKVNConfigObject {
 public:
  Thing(TKVNConfig* root, TKVNConfigObjects* referrers)
      : TKVNConfigObject(root), referrers_(referrers) {}
  // The four overrides pass each request to the referrers list, through which it reaches the
  // single referrers. The list isn't owned and must outlive this object.
  void CollectDependents() override { referrers_->RegisterReference(this); }
  void RenumberInDependents(std::int32_t id) override { referrers_->UpdateReferenceID(this, id); }
  void RenameInDependents(const std::string& name) override {
    referrers_->UpdateReferenceName(this, name);
  }
  void DropFromDependents() override { referrers_->DropReference(this); }

 private:
  TKVNConfigObjects* referrers_;
};

// Keeps its references in a selection (by id) and the name of the first one.
class Referrer : public TKVNConfigObject {
 public:
  explicit Referrer(TKVNConfig* root) : TKVNConfigObject(root), references_(root) {
    references_.SetParent(this);
  }
  std::string GetKindName() const override { return "view"; }
  void RegisterReference(TKVNConfigObject* object) override {
    references_.RegisterReference(object);
  }
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t id) override {
    // The selection has to be told about a new id because it keeps its items ordered by id.
    references_.UpdateReferenceID(object, id);
  }
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& name) override {
    // The comparison uses the object's current name, so a rename has to be announced before
    // SetName; afterwards the old name would no longer match.
    if (EqualsIgnoreCase(object->GetName(), referenced_name_)) referenced_name_ = name;
  }
  void DropReference(TKVNConfigObject* object) override {
    // The loop runs backwards because Delete moves later items down, and it doesn't stop at a
    // match because the same object can be held more than once.
    for (std::int32_t i = references_.Count() - 1; i >= 0; --i)
      if (references_.Item(i) == object) references_.Delete(i);
  }

  TKVNSelectedConfigObjects& References() { return references_; }
  std::string referenced_name_;

 private:
  TKVNSelectedConfigObjects references_;
};

class ReferrerList : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;
  std::string GetKindName() const override { return "view"; }
  TKVNConfigObject* CreateObject() override { return new Referrer(Root()); }
  using TKVNConfigObjects::Add;
  Referrer* Add(const std::string& name) {
    // The cast is valid because CreateObject makes Referrer objects and nothing else.
    auto* referrer = static_cast<Referrer*>(NewObject());
    referrer->SetName(name);
    TKVNConfigObjects::Add(referrer);
    return referrer;
  }
};

class Dependents : public Lists {
 protected:
  Dependents() {
    referrers_.SetParent(&config_);
    // X and Y are members of the fixture, so they get a parent and an id by hand. Added to
    // things_, they would be deleted by its Clear.
    for (Thing* thing : {&x_, &y_}) {
      thing->SetParent(&things_);
      thing->AssignID();
    }
    x_.SetName("X");
    y_.SetName("Y");
    first_ = referrers_.Add("First");
    second_ = referrers_.Add("Second");
    // First holds X, Y and X again; the repeat is what the tests on single collection and
    // duplicates rely on. Ids are drawn in the order X, Y, First, Second.
    first_->References().Add(&x_);
    first_->References().Add(&y_);
    first_->References().Add(&x_);
    first_->referenced_name_ = "X";
    second_->References().Add(&x_);
  }
  // The referrers are freed here, while the X and Y they point to still exist.
  ~Dependents() override { referrers_.Clear(); }

  // This comes before X and Y because both are built with its address.
  ReferrerList referrers_{&config_};
  Thing x_{&config_, &referrers_};
  Thing y_{&config_, &referrers_};
  Referrer* first_;
  Referrer* second_;
};

TEST_F(Dependents, AreCollectedOnceEachInIdOrder) {
  x_.BuildDependents();
  ASSERT_TRUE(x_.HasDependents());
  TKVNSelectedConfigObjects* dependents = x_.GetDependents();
  // First refers to X twice but is collected once, so two dependents remain. It was created before
  // Second, has the lower id and comes first.
  ASSERT_EQ(2, dependents->Count());
  EXPECT_EQ(first_, dependents->Item(0));
  EXPECT_EQ(second_, dependents->Item(1));
  EXPECT_TRUE(x_.DependentsKnown());
  x_.ResetReferences();
  EXPECT_FALSE(x_.HasDependents());
  // ResetReferences forgets that the dependents were ever collected, so an empty result isn't
  // mistaken for a known one.
  EXPECT_FALSE(x_.DependentsKnown());
}

TEST_F(Dependents, AReferencedObjectCannotBeDropped) {
  // No BuildDependents was called before, so the check collects the dependents itself. It names
  // only the first of the two, and the verb comes from the argument.
  EXPECT_EQ("The object X cannot be dropped because it is still referenced by the view First",
            EngineErrorOf([&] { x_.CheckNotReferenced("dropped"); }, 201));
  // NotifyDropped has the referrers give up X. After the reset the check collects again and finds
  // nobody.
  x_.NotifyDropped();
  EXPECT_FALSE(x_.DependentsKnown());
  x_.ResetReferences();
  EXPECT_NO_THROW(x_.CheckNotReferenced("dropped"));
}

TEST_F(Dependents, StillReferencedTextsByWhichSideHasAParent) {
  TestDatabase manual(&config_);
  manual.SetName("Manual");
  TestObjects tables(&config_);
  tables.SetParent(&manual);
  TKVNConfigObject* inner = tables.AddNamed("Inner");
  TKVNConfigObject* outer = things_.AddNamed("Outer");
  // The four calls cover each combination of a side with and without a named parent. Only the text
  // matters, so the same object may stand on both sides.
  EXPECT_EQ("The object Inner in the database Manual cannot be dropped because it is still "
            "referenced by the object Inner in the database Manual",
            EngineErrorOf([&] { inner->RaiseStillReferenced(*inner, "dropped"); }, 201));
  EXPECT_EQ("The object Outer cannot be altered because it is still referenced by the object "
            "Inner in the database Manual",
            EngineErrorOf([&] { outer->RaiseStillReferenced(*inner, "altered"); }, 201));
  EXPECT_EQ("The object Inner in the database Manual cannot be dropped because it is still "
            "referenced by the object Outer",
            EngineErrorOf([&] { inner->RaiseStillReferenced(*outer, "dropped"); }, 201));
  EXPECT_EQ("The object Outer cannot be dropped because it is still referenced by the object "
            "Outer",
            EngineErrorOf([&] { outer->RaiseStillReferenced(*outer, "dropped"); }, 201));
  tables.Clear();
}

TEST_F(Dependents, RenumberingReachesTheSelectionsThatHoldTheObject) {
  const std::int32_t old_id = x_.ID();
  // X has to start below Y, otherwise the new order after the renumbering would prove nothing.
  ASSERT_LT(old_id, y_.ID());
  x_.Renumber();
  EXPECT_GT(x_.ID(), y_.ID());
  EXPECT_EQ(config_.LastID(), x_.ID());
  TKVNSelectedConfigObjects& references = first_->References();
  ASSERT_EQ(3, references.Count());
  // X now has the highest id, so the selection X, Y, X becomes Y, X, X. Renumbering reorders the
  // entries but doesn't merge the repeated one.
  EXPECT_EQ(&y_, references.Item(0)) << "resorted by the new id";
  EXPECT_EQ(&x_, references.Item(2));
}

TEST_F(Dependents, RenamingReachesReferencesByName) {
  x_.NotifyRenamed("Z");
  x_.SetName("Z");
  EXPECT_EQ("Z", first_->referenced_name_);
}

TEST_F(Dependents, RemoveDuplicatesKeepsOneOfEachId) {
  TKVNSelectedConfigObjects& references = first_->References();
  // Sorting first brings the two entries for X together, giving X, X, Y, and the removal then
  // leaves X, Y.
  references.SortByID();
  references.RemoveDuplicates();
  ASSERT_EQ(2, references.Count());
  EXPECT_EQ(&x_, references.Item(0));
  EXPECT_EQ(&y_, references.Item(1));
}

TEST_F(Lists, SortOrdersByTheCompareFunction) {
  for (const char* name : {"M", "C", "X", "A", "Q", "B", "Z", "K", "D"}) things_.AddNamed(name);
  things_.Sort([](const TKVNConfigObject* a, const TKVNConfigObject* b) {
    return CompareIgnoreCase(a->Name(), b->Name());
  });
  std::string order;
  for (std::int32_t i = 0; i < things_.Count(); ++i) {
    order += things_.Item(i)->Name();
    // Sorting also rewrites the stored positions, which would otherwise still describe the order
    // of adding.
    EXPECT_EQ(i, things_.Item(i)->Position());
  }
  EXPECT_EQ("ABCDKMQXZ", order);
}

TEST(DependenciesTable, EightCaseInsensitiveColumnsEachIndexed) {
  // The table definition needs no configuration, so a null root is enough here.
  TKVNDependencies dependencies(nullptr);
  RecordingTable table;
  dependencies.DefineSystemTable(table);
  EXPECT_EQ("Dependencies", dependencies.GetSystemTableName());
  EXPECT_EQ((std::vector<std::int32_t>{64, 4096, 8192, 4096}), table.storage);
  // The lengths are 40 for names and 15 for types, except for DependentType, which is 40 as well.
  const std::pair<const char*, std::int32_t> expected[] = {
      {"ParentName", 40},          {"ParentType", 15},          {"Name", 40},
      {"Type", 15},                {"DependentParentName", 40}, {"DependentParentType", 15},
      {"DependentName", 40},       {"DependentType", 40}};
  // The assertion stops the test before the loop could index past a shorter column list.
  ASSERT_EQ(8u, table.columns.size());
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(expected[i].first, table.columns[i].Name);
    EXPECT_EQ(expected[i].second, table.columns[i].Length);
    EXPECT_EQ(1, table.columns[i].DataType);
    EXPECT_EQ(kCollationCaseInsensitive, table.columns[i].Collation);
    // The indexes are defined in column order, so entry i of one list belongs to entry i of the
    // other.
    EXPECT_EQ(expected[i].first, table.indexes[i]);
  }
}

}  // namespace
}  // namespace kvn::test
