// Fixtures of the catalog tests: a configuration whose authorizations are also referred to by
// a list of privileged "databases", plain object lists, and error and stream helpers.
#ifndef TESTS_DBENGINE_CATALOG_CATALOG_TEST_SUPPORT_H
#define TESTS_DBENGINE_CATALOG_CATALOG_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "tests/dbengine/engine_error_expectations.h"

namespace kvn::test {

using kvn::testing::EngineErrorOf;

// A privileged object of kind "database". It inherits both base constructors, so the list below
// can create it without a user or with the user it is made for.
class TestDatabase : public TKVNPrivilegedConfigObject {
 public:
  using TKVNPrivilegedConfigObject::TKVNPrivilegedConfigObject;
  std::string GetKindName() const override { return "database"; }
};

class TestDatabases : public TKVNPrivilegedConfigObjects {
 public:
  using TKVNPrivilegedConfigObjects::TKVNPrivilegedConfigObjects;
  std::string GetKindName() const override { return "database"; }
  // Returns a new object that is not in the list yet. Whoever asked for it must add it or delete
  // it, which is what TestConfig::Added takes care of.
  TKVNConfigObject* CreateObject() override { return new TestDatabase(Root()); }
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override {
    return new TestDatabase(Root(), user);
  }
  // The cast is unchecked. It holds because both creation methods above make TestDatabase objects,
  // so nothing of another class may be added to this list.
  TestDatabase* Database(std::int32_t index) const {
    return static_cast<TestDatabase*>(Item(index));
  }
};

// A configuration with a databases list that refers to users and roles.
class TestConfig : public TKVNConfig {
 public:
  // The base configuration is complete before databases_ is constructed with a pointer to it, and
  // the parent link is set once both exist.
  explicit TestConfig(const TKVNConfigSettings& settings = {})
      : TKVNConfig(settings), databases_(this) {
    databases_.SetParent(this);
  }

  std::vector<TKVNConfigObjects*> AuthorizationReferrers() const override {
    // The databases are appended to the base class's own referrers, so users and roles are also
    // looked for there. The cast is needed because this method is const while the result holds
    // pointers to non-const lists.
    std::vector<TKVNConfigObjects*> lists = TKVNConfig::AuthorizationReferrers();
    lists.push_back(const_cast<TestDatabases*>(&databases_));
    return lists;
  }

  TestDatabases& Databases() { return databases_; }

  TKVNUser* User(const std::string& name) {
    return static_cast<TKVNUser*>(Users()->FindByName(name, true));
  }
  TKVNRole* Role(const std::string& name) {
    return static_cast<TKVNRole*>(Roles()->FindByName(name, true));
  }
  // The name, password and lock number are set before the list sees the user, so Add judges a
  // finished object. The number is asked for just before the add, so it is one that is free at
  // that time.
  TKVNUser* AddUser(const std::string& name, const std::string& password = "secret") {
    auto* user = static_cast<TKVNUser*>(Users()->NewObject());
    user->SetName(name);
    user->SetPassword(password);
    user->SetLockNumber(FirstFreeUserNumber());
    return Added(*Users(), user);
  }
  TKVNRole* AddRole(const std::string& name) {
    auto* role = static_cast<TKVNRole*>(Roles()->NewObject());
    role->SetName(name);
    return Added(*Roles(), role);
  }
  // The owner is handed over at creation through NewObjectFor instead of being set afterwards.
  TestDatabase* AddDatabase(const std::string& name, TKVNUser* owner) {
    auto* database = static_cast<TestDatabase*>(databases_.NewObjectFor(owner));
    database->SetName(name);
    return Added(databases_, database);
  }

  // Adds the object, or frees it when the list refuses it.
  template <typename Object>
  static Object* Added(TKVNConfigObjects& list, Object* object) {
    try {
      list.Add(object);
    } catch (...) {
      // A list that throws has not taken the object, so it is deleted here. The exception goes on
      // unchanged, which lets EngineErrorOf check its code and message. The caller's pointer is
      // dangling after that.
      delete object;
      throw;
    }
    return object;
  }

 private:
  // As a member it is destroyed before the TKVNConfig base, so the databases go before the users
  // and roles they refer to.
  TestDatabases databases_;
};

// Items of a plain owning list.
class TestObjects : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;
  std::string GetKindName() const override { return "thing"; }
  TKVNConfigObject* CreateObject() override { return new TKVNConfigObject(Root()); }
  std::int32_t GetMaxCount() const override { return max_count_; }
  // Counts the calls instead of acting on them, so a test can compare Changes() before and after a
  // step.
  void Changed() override { ++changes_; }

  void SetMaxCount(std::int32_t count) { max_count_ = count; }
  std::int32_t Changes() const { return changes_; }
  TKVNConfigObject* AddNamed(const std::string& name) {
    TKVNConfigObject* object = NewObject();
    object->SetName(name);
    Add(object);
    return object;
  }

 private:
  // The largest 32-bit signed value, so the count is in effect unlimited until SetMaxCount lowers
  // it.
  std::int32_t max_count_ = 2147483647;
  std::int32_t changes_ = 0;
};

// Writes the configuration body into the stream and reads it back into the other
// configuration, which must take all of it.
inline void Reload(TKVNConfig& from, TKVNConfig& into, TKVNMemoryStream& stream) {
  from.SaveToStream(stream, false);
  // Writing leaves the position behind the last byte. Without going back to 0 the load would start
  // at the end of the data.
  stream.SetPosition(0);
  into.LoadFromStream(stream);
  EXPECT_EQ(stream.GetSize(), stream.GetPosition());
}

// The bytes an object writes in its normal stream form.
template <typename Object>
std::vector<std::uint8_t> StreamBytes(Object& object, bool structure_only = false) {
  TKVNMemoryStream stream;
  object.SaveToStream(stream, structure_only);
  // The bytes are copied into the vector because the stream, and its memory with it, ends with
  // this function.
  const std::uint8_t* memory = stream.GetMemory();
  return std::vector<std::uint8_t>(memory, memory + stream.GetSize());
}

// An exception from LoadFromStream passes through to the caller, so tests can also use this to
// check that a form is refused. The check for leftover bytes is reached only after a load that
// succeeded.
inline void LoadBytes(TKVNConfigObject& object, const std::vector<std::uint8_t>& bytes) {
  TKVNMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  object.LoadFromStream(stream);
  EXPECT_EQ(0, stream.GetRemaining()) << "the form was not read to its end";
}

// Records what a list defines on an information table.
class RecordingTable : public TKVNSystemTableDefinition {
 public:
  struct Column {
    std::string Name;
    std::int32_t DataType, SubType, Length, Scale, Collation;
  };
  void SetStorage(std::int32_t blob_block, std::int32_t row_buffer, std::int32_t index_buffer,
                  std::int32_t blob_buffer) override {
    // The four sizes are kept in parameter order: blob block, row buffer, index buffer, blob
    // buffer.
    storage = {blob_block, row_buffer, index_buffer, blob_buffer};
  }
  void AddColumn(const std::string& name, std::int32_t data_type, std::int32_t sub_type,
                 std::int32_t length, std::int32_t scale, std::int32_t collation) override {
    columns.push_back({name, data_type, sub_type, length, scale, collation});
  }
  void AddIndex(const std::string& name, std::int32_t index_type,
                const std::vector<std::string>& index_columns) override {
    // Each index must be a normal one over a single column that has the index's own name. As this
    // is checked here, recording the name alone is enough.
    EXPECT_EQ(kIndexTypeNormal, index_type);
    EXPECT_EQ(std::vector<std::string>{name}, index_columns);
    indexes.push_back(name);
  }

  std::vector<std::int32_t> storage;
  std::vector<Column> columns;
  std::vector<std::string> indexes;
};

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_CATALOG_CATALOG_TEST_SUPPORT_H
