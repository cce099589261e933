// Privilege grants and the objects that carry them. A TKVNPrivilege grants one privilege (0..10)
// to a user or role by name; a TKVNPrivilegedConfigObject (database, store, table, view,
// routine) has an owner and a list of grants, and caches the effective privileges of one user.
// Invariants: references to users and roles are kept by name and resolved on use, so renames
// keep grants valid; every Grant, Revoke, DropReference and ResetReferences drops the cache; a
// user that may neither select nor execute an object finds it as if it did not exist.
#ifndef DBENGINE_CATALOG_PRIVILEGES_H
#define DBENGINE_CATALOG_PRIVILEGES_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/lockable_config_object.h"

namespace kvn {

class TKVNAuthorization;
class TKVNUser;

class TKVNPrivilege : public TKVNConfigObject {
 public:
  using TKVNConfigObject::TKVNConfigObject;

  // The privilege's name ("Select" ...).
  std::string GetName() const override;
  bool MatchesName(std::string_view name) const override;
  bool HasName() const override { return false; }
  std::string GetKindName() const override { return "privilege"; }
  void ResetReferences() override;
  // A grantee or grantor name equal to a renamed user's or role's current name follows it.
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  // A grantor name of the dropped user becomes the "System" user's.
  void DropReference(TKVNConfigObject* object) override;
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  // Same privilege, grantee and grantor names (ignoring case); the id does not count.
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  std::int32_t Privilege() const { return privilege_; }
  const std::string& GranteeName() const { return grantee_name_; }
  const std::string& GrantorName() const { return grantor_name_; }
  void SetPrivilege(std::int32_t privilege);
  void SetGrantee(TKVNAuthorization* grantee);
  void SetGrantor(TKVNUser* grantor);
  // The user or role of the grantee name; nullptr when there is none.
  TKVNAuthorization* GetGrantee();
  // The user of the grantor name, else the "System" user.
  TKVNUser* GetGrantor();

 private:
  void SetGranteeName(const std::string& name);
  void SetGrantorName(const std::string& name);

  std::int32_t privilege_ = 0;              // 0..10
  TKVNAuthorization* grantee_ = nullptr;    // resolved; not stored
  std::string grantee_name_;
  TKVNUser* grantor_ = nullptr;             // resolved; not stored
  std::string grantor_name_;
};

// The grants of one privileged object, its Parent.
class TKVNPrivileges : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "privilege"; }
  bool GetModified() const override;
  void SetModified(bool flag) override;
  TKVNConfigObject* CreateObject() override;
  // Same privilege to the same grantee.
  bool IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const override;

  TKVNPrivilege* Grant(std::int32_t index) const {
    return static_cast<TKVNPrivilege*>(Item(index));
  }
};

class TKVNPrivilegedConfigObject : public TKVNLockableConfigObject {
 public:
  // Owned by the "System" user.
  explicit TKVNPrivilegedConfigObject(TKVNConfig* root);
  // Owned by the user (the "System" user when there is none or its name is empty).
  TKVNPrivilegedConfigObject(TKVNConfig* root, TKVNUser* owner);
  ~TKVNPrivilegedConfigObject() override;

  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  std::string GetKindName() const override { return "privileged object"; }
  void ResetReferences() override;
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  // A dropped owner gives way to "System"; grants to the dropped user or role go.
  void DropReference(TKVNConfigObject* object) override;
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  void Reset() override;
  void Assign(const TKVNConfigObject& other) override;
  // The lockable comparison and the same grants in the same order.
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  void Validate() override;
  bool HasAttributes() const override { return true; }

  // Privileges 0..10 from grantor to grantee.
  virtual void GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee);
  // Select, Insert, Update and Delete.
  virtual void GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee);
  void SetBusyBit1() { state_ |= 1; }
  void ClearBusyBit1() { state_ &= ~1u; }
  void SetBusyBit2() { state_ |= 2; }
  void ClearBusyBit2() { state_ &= ~2u; }
  // The state bits a repair and a rebuild set while they run.
  static constexpr std::uint8_t kStateRepairing = 4;
  static constexpr std::uint8_t kStateRestructuring = 8;
  void SetRepairing() { state_ |= kStateRepairing; }
  void ClearRepairing() { state_ &= ~unsigned{kStateRepairing}; }
  void SetRestructuring() { state_ |= kStateRestructuring; }
  void ClearRestructuring() { state_ &= ~unsigned{kStateRestructuring}; }
  std::uint8_t State() const { return static_cast<std::uint8_t>(state_); }
  // The handle number of the object's open-object manager in its database; 0 when none.
  std::int32_t ManagerHandle() const { return manager_handle_; }
  void SetManagerHandle(std::int32_t handle) { manager_handle_ = handle; }

  // The owner user: resolved by name, or by id for objects read from streams before 2.00;
  // 401 when the users list has no such user.
  TKVNUser* GetOwner();
  const std::string& OwnerName() const { return owner_name_; }
  TKVNPrivileges* Privileges() const { return privileges_.get(); }
  // Nothing when the grantee already has the privilege.
  void Grant(TKVNUser* grantor, TKVNAuthorization* grantee, std::int32_t privilege);
  // Index of the grantee's grant of the privilege; -1 when none.
  std::int32_t FindGrant(const TKVNAuthorization* grantee, std::int32_t privilege) const;
  void Revoke(const TKVNAuthorization* grantee, std::int32_t privilege);
  void RevokeAll(const TKVNAuthorization* grantee);
  // All to "System", "Administrators" and the owner; the default set to "Public" unless the
  // object is built in.
  void GrantSystemPrivileges();
  void GrantOwnerPrivileges();
  // The privileges granted to the user directly or through roles it holds.
  TKVNPrivilegeSet ComputePrivileges(const TKVNUser* user);
  bool HasPrivilege(const TKVNUser* user, std::int32_t privilege);
  // Select or Execute: what it takes to see the object at all.
  bool CanSelectOrExecute(const TKVNUser* user);
  void ClearPrivilegeCache() { cache_valid_ = false; }

 private:
  void SetOwnerName(const std::string& name);
  // Whether the owner name is the given one (ignoring case).
  bool OwnerNamed(const std::string& name) const;

  TKVNUser* owner_ = nullptr;  // resolved; not stored
  std::int32_t owner_id_ = 0;  // the owner's id, as streams before 2.00 store it
  std::string owner_name_;
  std::unique_ptr<TKVNPrivileges> privileges_;
  std::int32_t cached_user_id_ = 0;
  bool cache_valid_ = false;
  TKVNPrivilegeSet cached_privileges_ = 0;
  unsigned state_ = 0;  // busy bits 1 and 2, repairing 4, restructuring 8; not stored
  std::int32_t manager_handle_ = 0;  // written by the manager list; not stored
};

// Lists of privileged objects, whose finders hide what a user may not see.
class TKVNPrivilegedConfigObjects : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  // A new item owned by the user; nullptr in the base.
  virtual TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user);
  virtual TKVNPrivilegedConfigObject* NewObjectFor(TKVNUser* user);
  // Always raises 401 for a missing id; raises it too, with raise set, for an object the user
  // may neither select nor execute.
  virtual TKVNPrivilegedConfigObject* FindByIDFor(std::int32_t id, const TKVNUser* user,
                                                  bool raise);
  virtual TKVNPrivilegedConfigObject* FindByNameFor(const std::string& name,
                                                    const TKVNUser* user, bool raise);
  virtual TKVNPrivilegedConfigObject* FindByStoredNameFor(const std::string& name,
                                                          const TKVNUser* user, bool raise);

 private:
  // Whether the found object stays hidden from the user.
  static bool HiddenFrom(TKVNConfigObject* found, const TKVNUser* user, bool raise);
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_PRIVILEGES_H
