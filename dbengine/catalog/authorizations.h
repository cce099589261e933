// Users and roles: the authorizations privileges are granted to. Users carry a password, a
// lock number (their region in the configuration's lock file) and the roles granted to them;
// roles carry nothing of their own. Invariants: no user has a role's name and no role a user's;
// at most 4096 users; a granted role is kept by the role's id and a grantor by name; the
// password is never part of any message.
#ifndef DBENGINE_CATALOG_AUTHORIZATIONS_H
#define DBENGINE_CATALOG_AUTHORIZATIONS_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/lockable_config_object.h"

namespace kvn {

class TKVNRole;
class TKVNUser;

// The common base of users and roles; the lists of the configuration that may refer to one
// are told of its renaming and dropping.
class TKVNAuthorization : public TKVNLockableConfigObject {
 public:
  using TKVNLockableConfigObject::TKVNLockableConfigObject;

  std::string GetKindName() const override { return "authorization"; }
  void CollectDependents() override;
  void RenameInDependents(const std::string& new_name) override;
  void DropFromDependents() override;
  bool HasAttributes() const override { return true; }
};

// All users, then all roles; it refers to them and owns none.
class TKVNAuthorizations : public TKVNConfigObjects {
 public:
  explicit TKVNAuthorizations(TKVNConfig* root) : TKVNConfigObjects(root, false) {}

  std::string GetKindName() const override { return "authorization"; }
  std::string GetSystemTableName() const override { return "Authorizations"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

// A role granted to a user; item of the user's roles list.
class TKVNUserRole : public TKVNConfigObject {
 public:
  using TKVNConfigObject::TKVNConfigObject;

  bool HasName() const override { return false; }
  // The role's name; 401 when the role id names no role.
  std::string GetName() const override;
  bool MatchesName(std::string_view name) const override;
  std::string GetKindName() const override { return "granted role"; }
  void ResetReferences() override;
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  void DropReference(TKVNConfigObject* object) override;
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  std::int32_t RoleID() const { return role_id_; }
  const std::string& GrantorName() const { return grantor_name_; }
  TKVNRole* GetRole() const;
  void SetRole(TKVNRole* role);
  void SetGrantor(TKVNUser* grantor);
  // The user of the grantor name, else the "System" user.
  TKVNUser* GetGrantor();

 private:
  // The user whose roles list holds this entry.
  TKVNUser* GrantedTo() const;

  mutable TKVNRole* role_ = nullptr;  // resolved; not stored
  std::int32_t role_id_ = 0;
  TKVNUser* grantor_ = nullptr;       // resolved; not stored
  std::string grantor_name_;
};

class TKVNUserRoles : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "granted role"; }
  TKVNConfigObject* CreateObject() override;
  // The same role.
  bool IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const override;
  std::string GetSystemTableName() const override { return "UserRoles"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNUserRole* Entry(std::int32_t index) const {
    return static_cast<TKVNUserRole*>(Item(index));
  }
};

class TKVNUser : public TKVNAuthorization {
 public:
  explicit TKVNUser(TKVNConfig* root);
  ~TKVNUser() override;

  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  std::string GetKindName() const override { return "user"; }
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  void DropReference(TKVNConfigObject* object) override;
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  // Everything but the lock number.
  void Assign(const TKVNConfigObject& other) override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  // Shared and exclusive: offset 8194 + n x 4096, length 4096 for lock number n.
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;

  // False for the "System" user, for a user whose login is disabled and for any other text
  // than the stored password (letter case counts, trailing blanks do not). Takes the same
  // time whatever characters differ.
  virtual bool PasswordMatches(const std::string& password) const;

  // 100 for a blank password; otherwise the text without trailing blanks is stored and the
  // change time taken when it differs from the stored one.
  void SetPassword(const std::string& password);
  const std::string& Password() const { return password_; }
  std::int64_t PasswordLastChanged() const { return password_last_changed_; }
  bool LoginDisabled() const { return login_disabled_; }
  void SetLoginDisabled(bool disabled);
  std::int32_t LockNumber() const { return lock_number_; }
  void SetLockNumber(std::int32_t number);
  std::int32_t Reserved() const { return reserved_; }
  TKVNUserRoles* Roles() const { return roles_.get(); }
  bool HasRole(const TKVNRole* role) const;
  // Nothing when the user holds the role already.
  void GrantRole(TKVNUser* grantor, TKVNRole* role);
  void RevokeRole(const TKVNRole* role);

 private:
  std::string password_;  // as set, without trailing blanks
  std::int64_t password_last_changed_ = 0;  // local engine timestamp
  bool login_disabled_ = false;
  std::int32_t lock_number_ = 0;  // from 1; 0 until the configuration gives one
  std::int32_t reserved_ = 4096;  // stored and copied only
  std::unique_ptr<TKVNUserRoles> roles_;
};

class TKVNRole : public TKVNAuthorization {
 public:
  using TKVNAuthorization::TKVNAuthorization;

  std::string GetKindName() const override { return "role"; }
};

// Users and roles share one name space: each list checks the other as well.
class TKVNUsers : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  static constexpr std::int32_t kMaxUsers = 4096;

  std::string GetKindName() const override { return "user"; }
  TKVNConfigObject* CreateObject() override;
  std::int32_t GetMaxCount() const override { return kMaxUsers; }
  void CheckUnique(const TKVNConfigObject& object) override;
  // The configuration lists its authorizations again.
  void Changed() override;
  std::string GetSystemTableName() const override { return "Users"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNUser* User(std::int32_t index) const { return static_cast<TKVNUser*>(Item(index)); }

 private:
  bool checking_ = false;  // stops the roles list from calling back
};

class TKVNRoles : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "role"; }
  TKVNConfigObject* CreateObject() override;
  void CheckUnique(const TKVNConfigObject& object) override;
  void Changed() override;
  std::string GetSystemTableName() const override { return "Roles"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNRole* Role(std::int32_t index) const { return static_cast<TKVNRole*>(Item(index)); }

 private:
  bool checking_ = false;  // stops the users list from calling back
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_AUTHORIZATIONS_H
