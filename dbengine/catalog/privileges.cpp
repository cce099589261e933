// Grants, the privileged object's owner, grants, stream form, effective-privilege cache and
// dependents rules, and the visibility rule of privileged lists.
#include "dbengine/catalog/privileges.h"

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/string_routines.h"

namespace kvn {
namespace {

// The user or role an object passed to a reference operation stands for; nullptr for any
// other kind of object.
TKVNAuthorization* AsAuthorization(TKVNConfigObject* object) {
  // A null object also gives nullptr, so callers need just one test for "not a user or role".
  return dynamic_cast<TKVNAuthorization*>(object);
}

}  // namespace

// ---- TKVNPrivilege

std::string TKVNPrivilege::GetName() const { return PrivilegeName(privilege_); }
// A grant has no name of its own: it goes by the name of its privilege number, so grants of one
// privilege to different grantees share a name. To pick out one grant, use the privilege and
// grantee together, as FindGrant does.
bool TKVNPrivilege::MatchesName(std::string_view name) const {
  return EqualsIgnoreCase(GetName(), name);
}

// Forgets the resolved pointers and keeps the names, which are the stored form of both references.
// The next GetGrantee or GetGrantor looks the names up again.
void TKVNPrivilege::ResetReferences() {
  TKVNConfigObject::ResetReferences();
  grantee_ = nullptr;
  grantor_ = nullptr;
}

void TKVNPrivilege::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  TKVNAuthorization* authorization = AsAuthorization(object);
  if (authorization == nullptr) return;
  // The match is against the name the user or role still has, so this must run before the object
  // itself is renamed; afterwards the old name would no longer be found here. Both tests use this
  // one copy, since a user can be grantee and grantor of the same grant.
  const std::string current = authorization->GetName();
  if (EqualsIgnoreCase(grantee_name_, current)) SetGranteeName(new_name);
  if (EqualsIgnoreCase(grantor_name_, current)) SetGrantorName(new_name);
}

void TKVNPrivilege::DropReference(TKVNConfigObject* object) {
  TKVNAuthorization* authorization = AsAuthorization(object);
  if (authorization == nullptr) return;
  // A grant outlives its grantor: the system user takes over as grantor by name, and the pointer
  // is cleared because it would otherwise still lead to the dropped user.
  if (EqualsIgnoreCase(grantor_name_, authorization->GetName())) {
    SetGrantorName(SystemUserName());
    grantor_ = nullptr;
  }
  // For the grantee just the pointer goes and the name stays. Taking away the grants made to a
  // dropped user or role is the work of TKVNPrivilegedConfigObject::DropReference, which owns the
  // list.
  if (grantee_ == authorization) grantee_ = nullptr;
}

std::int64_t TKVNPrivilege::MemorySize() const {
  // The base class answers for its own part, so only the difference in size is added here, then
  // the text held by the two names.
  return TKVNConfigObject::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNPrivilege) - sizeof(TKVNConfigObject)) +
         StringMemorySize(grantee_name_) + StringMemorySize(grantor_name_);
}

void TKVNPrivilege::Assign(const TKVNConfigObject& other) {
  TKVNConfigObject::Assign(other);
  if (const auto* grant = dynamic_cast<const TKVNPrivilege*>(&other)) {
    privilege_ = grant->privilege_;
    grantee_name_ = grant->grantee_name_;
    grantor_name_ = grant->grantor_name_;
  }
}

// Stricter than IsDuplicate: the grantor counts too. Select for one user granted by two different
// grantors is a duplicate in a list, yet the two grants are not equal.
bool TKVNPrivilege::Equals(const TKVNConfigObject& other) const {
  const auto* grant = dynamic_cast<const TKVNPrivilege*>(&other);
  return grant != nullptr && grant->privilege_ == privilege_ &&
         EqualsIgnoreCase(grantee_name_, grant->grantee_name_) &&
         EqualsIgnoreCase(grantor_name_, grant->grantor_name_);
}

void TKVNPrivilege::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNConfigObject::SaveToStream(stream, structure_only);
  // LoadFromStream reads these three fields back in the same order, so a change here needs the
  // same change there. The references are stored as names; the pointers are not stored.
  stream.WriteInt32(privilege_);
  stream.WriteString(grantee_name_, 0, false);
  stream.WriteString(grantor_name_, 0, false);
}

void TKVNPrivilege::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNConfigObject::LoadFromStream(stream);
  privilege_ = stream.ReadInt32();
  grantee_name_ = stream.ReadString(false);
  grantor_name_ = stream.ReadString(false);
  // Pointers resolved before the load belong to the former names; left in place, GetGrantee and
  // GetGrantor would return them without looking at the names just read.
  grantee_ = nullptr;
  grantor_ = nullptr;
}

void TKVNPrivilege::SetPrivilege(std::int32_t privilege) {
  if (privilege == privilege_) return;
  privilege_ = privilege;
  SetModified(true);
}

// With nullptr only the pointer is dropped: the name stays, and GetGrantee will try to resolve it
// again. With a user or role, the name follows the pointer.
void TKVNPrivilege::SetGrantee(TKVNAuthorization* grantee) {
  grantee_ = grantee;
  if (grantee != nullptr) SetGranteeName(grantee->GetName());
}

void TKVNPrivilege::SetGrantor(TKVNUser* grantor) {
  grantor_ = grantor;
  if (grantor != nullptr) SetGrantorName(grantor->GetName());
}

void TKVNPrivilege::SetGranteeName(const std::string& name) {
  // A name that differs only in case counts as unchanged: neither the stored spelling nor the
  // modified flag is touched.
  if (EqualsIgnoreCase(name, grantee_name_)) return;
  grantee_name_ = name;
  SetModified(true);
}

void TKVNPrivilege::SetGrantorName(const std::string& name) {
  if (EqualsIgnoreCase(name, grantor_name_)) return;
  grantor_name_ = name;
  SetModified(true);
}

TKVNAuthorization* TKVNPrivilege::GetGrantee() {
  // Resolved on first use and then kept. A name that is not found gives nullptr without an error
  // and is looked up again at the next call, so callers must allow for a grant with no grantee.
  if (grantee_ == nullptr && Root() != nullptr)
    grantee_ = AsAuthorization(Root()->Authorizations()->FindByName(grantee_name_, false));
  return grantee_;
}

TKVNUser* TKVNPrivilege::GetGrantor() {
  if (grantor_ == nullptr && Root() != nullptr) {
    grantor_ = static_cast<TKVNUser*>(Root()->Users()->FindByName(grantor_name_, false));
    // Unlike a grantee, a missing grantor has a stand-by: the system user. The fallback is kept in
    // the pointer while the stored name stays as it was, so the name is not tried again until the
    // references are reset.
    if (grantor_ == nullptr) grantor_ = Root()->SystemUser();
  }
  return grantor_;
}

// ---- TKVNPrivileges

bool TKVNPrivileges::GetModified() const {
  // A list that belongs to an object shares that object's modified flag, so a changed grant makes
  // the object itself count as changed.
  return Parent() != nullptr ? Parent()->GetModified() : TKVNConfigObjects::GetModified();
}

void TKVNPrivileges::SetModified(bool flag) {
  if (Parent() != nullptr) Parent()->SetModified(flag);
}

TKVNConfigObject* TKVNPrivileges::CreateObject() { return new TKVNPrivilege(Root()); }

// One grantee holds a privilege at most once, whoever granted it, so the grantor is left out of
// the test. FindGrant searches by the same two fields.
bool TKVNPrivileges::IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const {
  const auto* first = dynamic_cast<const TKVNPrivilege*>(&a);
  const auto* second = dynamic_cast<const TKVNPrivilege*>(&b);
  return first != nullptr && second != nullptr && first->Privilege() == second->Privilege() &&
         EqualsIgnoreCase(first->GranteeName(), second->GranteeName());
}

// ---- TKVNPrivilegedConfigObject

TKVNPrivilegedConfigObject::TKVNPrivilegedConfigObject(TKVNConfig* root)
    : TKVNPrivilegedConfigObject(root, nullptr) {}

TKVNPrivilegedConfigObject::TKVNPrivilegedConfigObject(TKVNConfig* root, TKVNUser* owner)
    : TKVNLockableConfigObject(root), privileges_(std::make_unique<TKVNPrivileges>(root)) {
  // The parent link must be set before grants are changed, since the list passes its modified flag
  // through it.
  privileges_->SetParent(this);
  // An owner without a name could not be found again by name, so it is treated like no owner, and
  // the system user's name is taken. In that case the pointer stays unresolved until GetOwner
  // needs it.
  if (owner != nullptr && !owner->GetName().empty()) {
    owner_ = owner;
    owner_id_ = owner->ID();
    owner_name_ = owner->GetName();
  } else {
    owner_name_ = SystemUserName();
  }
}

TKVNPrivilegedConfigObject::~TKVNPrivilegedConfigObject() = default;

// The grants list carries the same flag as its object; this holds for SetInternal and SetTemporary
// too, so set these flags through the object and not on the list alone.
void TKVNPrivilegedConfigObject::SetSystem(bool flag) {
  TKVNLockableConfigObject::SetSystem(flag);
  privileges_->SetSystem(flag);
}

void TKVNPrivilegedConfigObject::SetInternal(bool flag) {
  TKVNLockableConfigObject::SetInternal(flag);
  privileges_->SetInternal(flag);
}

void TKVNPrivilegedConfigObject::SetTemporary(bool flag) {
  TKVNLockableConfigObject::SetTemporary(flag);
  privileges_->SetTemporary(flag);
}

void TKVNPrivilegedConfigObject::ResetReferences() {
  TKVNLockableConfigObject::ResetReferences();
  // The cached set was worked out from references that are now being given up, so it goes with
  // them.
  cache_valid_ = false;
  owner_ = nullptr;
}

bool TKVNPrivilegedConfigObject::OwnerNamed(const std::string& name) const {
  return EqualsIgnoreCase(owner_name_, name);
}

void TKVNPrivilegedConfigObject::RegisterReference(TKVNConfigObject* object) {
  TKVNAuthorization* authorization = AsAuthorization(object);
  if (authorization == nullptr) return;
  const std::string name = authorization->GetName();
  // Ownership and grants are compared by name, so the dependents can be collected without
  // resolving a single pointer. Being grantor is enough to depend on a user, even if that user
  // holds no privilege here.
  if (OwnerNamed(name)) authorization->GetDependents()->Add(this);
  for (std::int32_t i = 0; i < privileges_->Count(); ++i) {
    const TKVNPrivilege* grant = privileges_->Grant(i);
    if (EqualsIgnoreCase(grant->GranteeName(), name) ||
        EqualsIgnoreCase(grant->GrantorName(), name))
      authorization->GetDependents()->Add(this);
  }
}

void TKVNPrivilegedConfigObject::UpdateReferenceName(TKVNConfigObject* object,
                                                     const std::string& new_name) {
  TKVNAuthorization* authorization = AsAuthorization(object);
  if (authorization == nullptr) return;
  // As in the grant's own method, the comparison needs the old name, so the call must come before
  // the rename.
  if (OwnerNamed(authorization->GetName())) SetOwnerName(new_name);
  privileges_->UpdateReferenceName(object, new_name);
}

void TKVNPrivilegedConfigObject::DropReference(TKVNConfigObject* object) {
  TKVNAuthorization* authorization = AsAuthorization(object);
  if (authorization == nullptr) return;
  const std::string name = authorization->GetName();
  if (OwnerNamed(name)) {
    SetOwnerName(SystemUserName());
    // SetOwnerName changes the name alone, so the pointer to the dropped user is cleared
    // separately; GetOwner then finds the system user by name.
    owner_ = nullptr;
  }
  // Runs from the end because Delete moves later entries down. With grants 0 to 3 and matches at 1
  // and 2, removing 2 and then 1 leaves the untested index 0 in place; a forward loop would remove
  // 1 and step over the next match.
  for (std::int32_t i = privileges_->Count() - 1; i >= 0; --i) {
    TKVNPrivilege* grant = privileges_->Grant(i);
    if (!EqualsIgnoreCase(grant->GranteeName(), name)) continue;
    privileges_->Delete(i);
    // Delete takes the grant out of the list, and the object is then freed here, as in Revoke.
    delete grant;
  }
  // Grants the dropped user gave keep its name; what they resolved to is about to go.
  for (std::int32_t i = 0; i < privileges_->Count(); ++i) privileges_->Grant(i)->ResetReferences();
  if (owner_ == object) owner_ = nullptr;
  cache_valid_ = false;
}

std::int64_t TKVNPrivilegedConfigObject::MemorySize() const {
  return TKVNLockableConfigObject::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNPrivilegedConfigObject) -
                                   sizeof(TKVNLockableConfigObject)) +
         StringMemorySize(owner_name_) + privileges_->MemorySize();
}

std::int32_t TKVNPrivilegedConfigObject::CountObjects() const {
  return TKVNLockableConfigObject::CountObjects() + privileges_->CountObjects();
}

void TKVNPrivilegedConfigObject::Reset() {
  TKVNLockableConfigObject::Reset();
  privileges_->Reset();
}

void TKVNPrivilegedConfigObject::Assign(const TKVNConfigObject& other) {
  TKVNLockableConfigObject::Assign(other);
  const auto* privileged = dynamic_cast<const TKVNPrivilegedConfigObject*>(&other);
  if (privileged == nullptr) return;
  owner_name_ = privileged->owner_name_;
  owner_id_ = privileged->owner_id_;
  // The pointer is not copied: GetOwner looks the copied name up under this object's own root,
  // which may be another configuration than the source's.
  owner_ = nullptr;
  privileges_->Assign(*privileged->privileges_);
  cache_valid_ = false;
}

bool TKVNPrivilegedConfigObject::Equals(const TKVNConfigObject& other) const {
  const auto* privileged = dynamic_cast<const TKVNPrivilegedConfigObject*>(&other);
  return TKVNLockableConfigObject::Equals(other) && privileged != nullptr &&
         privileges_->Equals(*privileged->privileges_);
}

void TKVNPrivilegedConfigObject::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNLockableConfigObject::SaveToStream(stream, structure_only);
  // The structure-only form ends here: owner and grants are left out of it.
  if (structure_only) return;
  if (GetVersion() >= kVersion200) {
    // An object known only by its owner's id has an empty name; GetOwner fills it in from the id
    // before it is written.
    if (owner_name_.empty()) GetOwner();
    stream.WriteString(owner_name_, 0, false);
  } else {
    TKVNUser* owner = GetOwner();
    // GetOwner returns nullptr only when there is no root and no owner resolved so far; the id
    // last known is written then.
    stream.WriteInt32(owner != nullptr ? owner->ID() : owner_id_);
  }
  privileges_->SaveToStream(stream, false);
}

void TKVNPrivilegedConfigObject::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNLockableConfigObject::LoadFromStream(stream);
  if (GetVersion() >= kVersion200) {
    owner_name_ = stream.ReadString(false);
  } else {
    // The stored id is the owner: the name a new object starts with must not hide it.
    owner_id_ = stream.ReadInt32();
    owner_name_.clear();
    GetOwner();
  }
  privileges_->LoadFromStream(stream);
}

void TKVNPrivilegedConfigObject::Validate() {
  TKVNLockableConfigObject::Validate();
  privileges_->Validate();
}

void TKVNPrivilegedConfigObject::GrantAllPrivileges(TKVNUser* grantor,
                                                    TKVNAuthorization* grantee) {
  // Counts through the privilege numbers from select to execute, both included, so any privilege
  // numbered between them is covered. Grant skips those already held, which makes a repeated call
  // harmless.
  for (std::int32_t n = kPrivilegeSelect; n <= kPrivilegeExecute; ++n) Grant(grantor, grantee, n);
}

void TKVNPrivilegedConfigObject::GrantDefaultPrivileges(TKVNUser* grantor,
                                                        TKVNAuthorization* grantee) {
  for (std::int32_t n = kPrivilegeSelect; n <= kPrivilegeDelete; ++n) Grant(grantor, grantee, n);
}

TKVNUser* TKVNPrivilegedConfigObject::GetOwner() {
  if (owner_ != nullptr || Root() == nullptr) return owner_;
  TKVNUsers* users = Root()->Users();
  // The name wins over the id; the id is used only while the name is empty, and then the name is
  // filled in from the user found. Both lookups ask for an error when nothing is found, which is
  // why the result is used without a null test.
  if (!owner_name_.empty()) {
    owner_ = static_cast<TKVNUser*>(users->FindByName(owner_name_, true));
  } else {
    owner_ = static_cast<TKVNUser*>(users->FindByID(owner_id_, true));
    owner_name_ = owner_->GetName();
  }
  owner_id_ = owner_->ID();
  return owner_;
}

void TKVNPrivilegedConfigObject::SetOwnerName(const std::string& name) {
  // Case matters here, unlike in OwnerNamed: a new spelling of the same name is stored and marks
  // the object modified.
  if (name == owner_name_) return;
  owner_name_ = name;
  SetModified(true);
}

void TKVNPrivilegedConfigObject::Grant(TKVNUser* grantor, TKVNAuthorization* grantee,
                                       std::int32_t privilege) {
  // A privilege already held is left alone, so the first grantor stays on record even when another
  // one grants it again.
  if (FindGrant(grantee, privilege) >= 0) return;
  auto* grant = static_cast<TKVNPrivilege*>(privileges_->NewObject());
  try {
    grant->SetPrivilege(privilege);
    grant->SetGrantee(grantee);
    grant->SetGrantor(grantor);
    privileges_->Add(grant);
  } catch (...) {
    // Until Add succeeds the new grant belongs to this method, so a failure in any step frees it
    // before the error goes on.
    delete grant;
    throw;
  }
  // The new grant may reach the cached user directly or through a role, so the cached set is
  // dropped without asking whom it concerns.
  cache_valid_ = false;
}

std::int32_t TKVNPrivilegedConfigObject::FindGrant(const TKVNAuthorization* grantee,
                                                   std::int32_t privilege) const {
  if (grantee == nullptr) return -1;
  const std::string name = grantee->GetName();
  for (std::int32_t i = 0; i < privileges_->Count(); ++i) {
    const TKVNPrivilege* grant = privileges_->Grant(i);
    if (grant->Privilege() == privilege && EqualsIgnoreCase(grant->GranteeName(), name)) return i;
  }
  return -1;
}

void TKVNPrivilegedConfigObject::Revoke(const TKVNAuthorization* grantee,
                                        std::int32_t privilege) {
  // Revoking a privilege that is not held, or from a null grantee, does nothing, since FindGrant
  // answers -1 for both.
  const std::int32_t index = FindGrant(grantee, privilege);
  if (index < 0) return;
  TKVNPrivilege* grant = privileges_->Grant(index);
  privileges_->Delete(index);
  delete grant;
  cache_valid_ = false;
}

void TKVNPrivilegedConfigObject::RevokeAll(const TKVNAuthorization* grantee) {
  for (std::int32_t n = kPrivilegeSelect; n <= kPrivilegeExecute; ++n) Revoke(grantee, n);
}

void TKVNPrivilegedConfigObject::GrantSystemPrivileges() {
  TKVNUser* system = Root()->SystemUser();
  TKVNUser* owner = GetOwner();
  // When the system user is the owner, the grant to the owner below covers it, so this one is left
  // out.
  if (owner != system) GrantAllPrivileges(system, system);
  GrantAllPrivileges(system, Root()->AdministratorsRole());
  GrantAllPrivileges(system, owner);
  // The public role gets the shorter range, select to delete, and gets nothing on system objects.
  if (!System()) GrantDefaultPrivileges(system, Root()->PublicRole());
}

void TKVNPrivilegedConfigObject::GrantOwnerPrivileges() {
  GrantAllPrivileges(Root()->SystemUser(), GetOwner());
}

// Joins what the user was granted directly with what comes through roles: a select grant to the
// user and an insert grant to a role the user has give a set with both. Users are matched by id
// and roles through HasRole; a grant whose grantee cannot be resolved adds nothing.
TKVNPrivilegeSet TKVNPrivilegedConfigObject::ComputePrivileges(const TKVNUser* user) {
  if (user == nullptr) return 0;
  // The cache holds the set of one user. Asking for user 7, then 9, then 7 again computes three
  // times, while repeated questions for the same user cost one pass over the grants.
  if (cache_valid_ && cached_user_id_ == user->ID()) return cached_privileges_;
  TKVNPrivilegeSet privileges = 0;
  for (std::int32_t i = 0; i < privileges_->Count(); ++i) {
    TKVNPrivilege* grant = privileges_->Grant(i);
    TKVNAuthorization* grantee = grant->GetGrantee();
    bool counts = false;
    if (const auto* grantee_user = dynamic_cast<const TKVNUser*>(grantee))
      counts = grantee_user->ID() == user->ID();
    else if (const auto* role = dynamic_cast<const TKVNRole*>(grantee))
      counts = user->HasRole(role);
    if (counts) PrivilegeSetInclude(privileges, grant->Privilege());
  }
  // Marked valid only once complete, so that a failure leaves no partial set behind.
  cached_user_id_ = user->ID();
  cached_privileges_ = privileges;
  cache_valid_ = true;
  return privileges;
}

bool TKVNPrivilegedConfigObject::HasPrivilege(const TKVNUser* user, std::int32_t privilege) {
  return PrivilegeSetContains(ComputePrivileges(user), privilege);
}

bool TKVNPrivilegedConfigObject::CanSelectOrExecute(const TKVNUser* user) {
  // The set is fetched once for both tests. A null user has the empty set and so gets false.
  const TKVNPrivilegeSet privileges = ComputePrivileges(user);
  return PrivilegeSetContains(privileges, kPrivilegeSelect) ||
         PrivilegeSetContains(privileges, kPrivilegeExecute);
}

// ---- TKVNPrivilegedConfigObjects

TKVNPrivilegedConfigObject* TKVNPrivilegedConfigObjects::CreateObjectFor(TKVNUser*) {
  // This base version builds nothing; NewObjectFor hands the result to Adopt as it is, so a list
  // type has to supply its own version to create objects.
  return nullptr;
}

TKVNPrivilegedConfigObject* TKVNPrivilegedConfigObjects::NewObjectFor(TKVNUser* user) {
  return static_cast<TKVNPrivilegedConfigObject*>(Adopt(CreateObjectFor(user)));
}

bool TKVNPrivilegedConfigObjects::HiddenFrom(TKVNConfigObject* found, const TKVNUser* user,
                                             bool raise) {
  // The privilege check applies only to a lookup made for a user with raise set. A null user means
  // no check at all, so this must be tested before CanSelectOrExecute, which would answer false
  // for it.
  if (found == nullptr || user == nullptr || !raise) return false;
  return !static_cast<TKVNPrivilegedConfigObject*>(found)->CanSelectOrExecute(user);
}

TKVNPrivilegedConfigObject* TKVNPrivilegedConfigObjects::FindByIDFor(std::int32_t id,
                                                                     const TKVNUser* user,
                                                                     bool raise) {
  TKVNConfigObject* found = FindByID(id, true);
  if (HiddenFrom(found, user, raise)) RaiseNotFoundByID(id);
  return static_cast<TKVNPrivilegedConfigObject*>(found);
}

TKVNPrivilegedConfigObject* TKVNPrivilegedConfigObjects::FindByNameFor(const std::string& name,
                                                                       const TKVNUser* user,
                                                                       bool raise) {
  TKVNConfigObject* found = FindByName(name, raise);
  // An object the user may neither select from nor execute is reported as not found, so the error
  // does not tell that the name exists.
  if (HiddenFrom(found, user, raise)) RaiseNotFoundByName(name);
  return static_cast<TKVNPrivilegedConfigObject*>(found);
}

TKVNPrivilegedConfigObject* TKVNPrivilegedConfigObjects::FindByStoredNameFor(
    const std::string& name, const TKVNUser* user, bool raise) {
  TKVNConfigObject* found = FindByStoredName(name, raise);
  if (HiddenFrom(found, user, raise)) RaiseNotFoundByName(name);
  return static_cast<TKVNPrivilegedConfigObject*>(found);
}

}  // namespace kvn
