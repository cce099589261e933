// Stores: the defaults of a new store, the stream form through the configuration body, the
// case-blind setters, their privileges, lock numbers and the stores list's errors.
#include <cstdint>

#include "dbengine/catalog/stores.h"
#include "dbengine/foundation/engine_manager.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// Exercises a store from its creation in a configuration to its reading back from the saved body.
// AddStore asks the configuration's list for a new store of the given owner, names it, gives it a
// lock number and only then adds it. A lock number of 0 means "take the first free one", so the
// first store of a fresh configuration gets 1. The stream tests save one TestConfig and load it
// into a second one, so what is read there comes from the stream and not from the object that was
// saved.
TKVNStore* AddStore(TestConfig& config, const std::string& name, TKVNUser* owner,
                    std::int32_t lock_number = 0) {
  auto* store = static_cast<TKVNStore*>(config.Stores()->NewObjectFor(owner));
  store->SetName(name);
  store->SetLockNumber(lock_number != 0 ? lock_number : config.FirstFreeStoreNumber());
  return TestConfig::Added(*config.Stores(), store);
}

TEST(Stores, ANewStoreKeepsItsDefaultsThroughTheConfigurationBody) {
  TestConfig config;
  TKVNStore* store = AddStore(config, "Backups", config.User("Administrator"));
  TKVNMemoryStream stream;
  config.SaveToStream(stream, false);

  TestConfig reader;
  // Saving leaves the position behind the last byte written, so the stream has to be rewound
  // before the second configuration can read it.
  stream.SetPosition(0);
  reader.LoadFromStream(stream);
  // A position equal to the size shows that the load took up exactly what the save wrote; a field
  // written but not read would leave a rest.
  EXPECT_EQ(stream.GetSize(), stream.GetPosition());
  ASSERT_EQ(1, reader.Stores()->Count());
  const TKVNStore* read = reader.Stores()->Store(0);
  EXPECT_EQ(store->ID(), read->ID());
  EXPECT_EQ("Backups", read->GetName());
  EXPECT_EQ(0, read->StoreType());
  EXPECT_EQ("127.0.0.1", read->Address());
  EXPECT_EQ(12010, read->Port());
  EXPECT_EQ("kqz_marplonit", read->Signature());
  EXPECT_EQ("quirnbatole", read->EncryptionPassword());
  EXPECT_EQ(6, read->Compression());
  EXPECT_EQ(180, read->Timeout());
  EXPECT_TRUE(read->Ping());
  EXPECT_EQ(60, read->PingInterval());
  // AddStore was given no number, so the store took the first free one, 1, and the number came
  // back with the stream.
  EXPECT_EQ(1, read->LockNumber());
}

// A new store starts with the engine's own signature and encryption password, whatever the
// site set them to.
TEST(Stores, ANewStoreStartsWithTheEnginesSettings) {
  // Both settings must be in place before the TestConfig is built from them, because the store is
  // created by that configuration and gets its values there.
  TKVNEngineManagerSettings engine(nullptr);
  engine.SetSignature("site-signature");
  engine.SetEncryptionPassword("site-password");
  TestConfig config(ConfigSettingsOf(engine));
  TKVNStore* store = AddStore(config, "Backups", config.User("Administrator"));
  EXPECT_EQ("site-signature", store->Signature());
  EXPECT_EQ("site-password", store->EncryptionPassword());
}

TEST(Stores, EveryFieldReadsBackInItsPlaceAndReloadKeepsTheInstance) {
  TestConfig config;
  TKVNStore* store = AddStore(config, "Remote", config.User("Administrator"));
  store->SetStoreType(kStoreRemote);
  store->SetPath("/srv/files");
  store->SetReserved(true);
  store->SetAddress("");
  store->SetHost("files.example");
  store->SetService("kvn");
  store->SetPort(0);
  store->SetSignature("sig");
  store->SetEncrypted(true);
  store->SetEncryptionPassword("pw");
  store->SetCompression(9);
  store->SetTimeout(30);
  store->SetPing(false);
  store->SetPingInterval(15);
  store->SetUserName("ann");
  store->SetPassword("secret");
  store->SetRemoteStore("There");
  TKVNMemoryStream stream;
  config.SaveToStream(stream, false);

  TestConfig reader;
  stream.SetPosition(0);
  reader.LoadFromStream(stream);
  TKVNStore* read = reader.Stores()->Store(0);
  EXPECT_EQ(kStoreRemote, read->StoreType());
  EXPECT_EQ("/srv/files", read->Path());
  EXPECT_TRUE(read->Reserved());
  EXPECT_EQ("", read->Address());
  EXPECT_EQ("files.example", read->Host());
  EXPECT_EQ(0, read->Port());
  EXPECT_EQ("kvn", read->Service());
  EXPECT_EQ("sig", read->Signature());
  EXPECT_TRUE(read->Encrypted());
  EXPECT_EQ("pw", read->EncryptionPassword());
  EXPECT_EQ(9, read->Compression());
  EXPECT_EQ(30, read->Timeout());
  EXPECT_FALSE(read->Ping());
  EXPECT_EQ(15, read->PingInterval());
  EXPECT_EQ("ann", read->UserName());
  EXPECT_EQ("secret", read->Password());
  EXPECT_EQ("There", read->RemoteStore());

  // The second load goes into a configuration that already holds the store. The pointer taken
  // after the first load must stay valid, since other code may keep it across a reload.
  stream.SetPosition(0);
  reader.LoadFromStream(stream);
  EXPECT_EQ(read, reader.Stores()->Store(0)) << "merged by id";

  TKVNStore copy(&reader);
  copy.Assign(*read);
  EXPECT_EQ("secret", copy.Password());
  // Two stores with one lock number would lock the same bytes, so Assign copies the password but
  // leaves the number at 0.
  EXPECT_EQ(0, copy.LockNumber()) << "each store holds its own region";
}

TEST(Stores, TextSettersIgnoreACaseOnlyChange) {
  TestConfig config;
  TKVNStore* store = AddStore(config, "Local", config.User("Administrator"));
  store->SetPassword("Secret");
  // Clears the flag after the setup, so the checks below show the effect of the next setters
  // alone.
  config.SetModified(false);
  store->SetPassword("SECRET");
  EXPECT_EQ("Secret", store->Password());
  EXPECT_FALSE(config.GetModified());
  // 12010 is the port a new store already has, so setting it changes nothing; 1 differs and marks
  // the configuration as modified.
  store->SetPort(12010);
  EXPECT_FALSE(config.GetModified());
  store->SetPort(1);
  EXPECT_TRUE(config.GetModified());
}

TEST(Stores, SystemPrivilegesAreSelectCreateAlterAndDropAndPublicSelects) {
  TestConfig config;
  TKVNUser* ann = config.AddUser("Ann");
  TKVNStore* store = AddStore(config, "AnnFiles", ann);
  store->GrantSystemPrivileges();
  // Runs through the whole range of constants, so a privilege granted beyond the four expected
  // ones fails just as a missing one does.
  for (std::int32_t privilege = kPrivilegeSelect; privilege <= kPrivilegeExecute; ++privilege) {
    const bool expected = privilege == kPrivilegeSelect || privilege == kPrivilegeCreate ||
                          privilege == kPrivilegeAlter || privilege == kPrivilegeDrop;
    EXPECT_EQ(expected, store->HasPrivilege(ann, privilege)) << privilege;
  }
  // FindGrant gives a position, and a negative result means that there is no such grant.
  EXPECT_GE(store->FindGrant(config.PublicRole(), kPrivilegeSelect), 0);
  EXPECT_LT(store->FindGrant(config.PublicRole(), kPrivilegeDrop), 0);
  EXPECT_LT(store->FindGrant(config.PublicRole(), kPrivilegeInsert), 0);
}

TEST(Stores, LockNumbersAndListErrors) {
  TestConfig config;
  TKVNUser* administrator = config.User("Administrator");
  AddStore(config, "One", administrator, 1);
  AddStore(config, "Two", administrator, 2);
  TKVNStore* four = AddStore(config, "Four", administrator, 4);
  // With 1, 2 and 4 taken, the lowest gap is 3, not the number after the highest.
  EXPECT_EQ(3, config.FirstFreeStoreNumber());
  // Store 4 starts its shared lock at 33562626 + 16384 = 33579010.
  EXPECT_EQ(33562626 + 4 * 4096, four->GetLockOffset(kLockShared));
  EXPECT_EQ(4096, four->GetLockLength(kLockExclusive));
  // The names are compared without case, and the message quotes the stored spelling One, not the
  // ONE that was passed.
  EXPECT_EQ("The store One already exists",
            EngineErrorOf([&] { AddStore(config, "ONE", administrator); }, 400));
  EXPECT_EQ(4096, config.Stores()->GetMaxCount());
}

}  // namespace
}  // namespace kvn::test
