// Users, roles and granted roles: their stream forms, the password rules, the lock region of a
// user, the shared name space of the two lists and the information tables that show them.
#include "dbengine/catalog/authorizations.h"

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/string_routines.h"

namespace kvn {
namespace {

// Equal when the texts agree up to their trailing blanks, letter case counting. The time taken
// depends on the lengths only, never on where the texts differ.
bool PasswordsEqual(std::string_view given, std::string_view stored) {
  // Equal trimmed lengths also keep the loop's index inside both texts.
  const std::int32_t length = TrimmedLength(given);
  if (length != TrimmedLength(stored)) return false;
  // Collects the differing bits of every pair, so one mismatch anywhere leaves it non-zero without
  // ending the loop early. "a" against "A" leaves 0x20, which is why letter case counts.
  unsigned char difference = 0;
  for (std::int32_t i = 0; i < length; ++i)
    difference |= static_cast<unsigned char>(given[static_cast<std::size_t>(i)] ^
                                             stored[static_cast<std::size_t>(i)]);
  return difference == 0;
}

// Name, Description and Attributes, indexed by name: the tables of roles and of all
// authorizations.
void DefineAuthorizationTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoClob("Attributes")},
                         {"Name"});
}

// The other list of the shared name space checks the object too, unless the call came from it.
void CheckOtherNameList(bool& checking, TKVNConfigObjects* other,
                        const TKVNConfigObject& object) {
  // Each list has its own flag. A check begun in the users list calls the roles list, which calls
  // the users list back; that second call repeats the list's own check and stops here, because the
  // flag is already set. Without it the two lists would call each other without end.
  if (checking || other == nullptr) return;
  TKVNScopedFlag guard(checking);
  other->CheckUnique(object);
}

}  // namespace

// ---- TKVNAuthorization

void TKVNAuthorization::CollectDependents() {
  if (Root() == nullptr) return;
  // The referring objects enter themselves as dependents in RegisterReference; TKVNUserRole, for
  // one, enters the user that holds it.
  for (TKVNConfigObjects* list : Root()->AuthorizationReferrers()) list->RegisterReference(this);
}

// Must run while GetName still gives the old name: TKVNUserRole::UpdateReferenceName compares that
// name with the stored one to find the references to rewrite.
void TKVNAuthorization::RenameInDependents(const std::string& new_name) {
  if (Root() == nullptr) return;
  for (TKVNConfigObjects* list : Root()->AuthorizationReferrers())
    list->UpdateReferenceName(this, new_name);
}

void TKVNAuthorization::DropFromDependents() {
  if (Root() == nullptr) return;
  for (TKVNConfigObjects* list : Root()->AuthorizationReferrers()) list->DropReference(this);
}

void TKVNAuthorizations::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineAuthorizationTable(table);
}

// ---- TKVNUserRole

TKVNRole* TKVNUserRole::GetRole() const {
  // Looked up on first use and then kept, so the pointer has to be cleared by ResetReferences or
  // DropReference before the role object goes away.
  if (role_ == nullptr && Root() != nullptr)
    role_ = static_cast<TKVNRole*>(Root()->Roles()->FindByID(role_id_, true));
  return role_;
}

std::string TKVNUserRole::GetName() const {
  const TKVNRole* role = GetRole();
  return role != nullptr ? role->GetName() : std::string();
}

bool TKVNUserRole::MatchesName(std::string_view name) const {
  // The name is taken from the role itself and not stored here, so a renamed role matches under
  // its new name at once.
  return EqualsIgnoreCase(GetName(), name);
}

// Only the resolved pointers are cleared. The stored role id and grantor name remain, and the next
// GetRole or GetGrantor looks them up again.
void TKVNUserRole::ResetReferences() {
  TKVNConfigObject::ResetReferences();
  role_ = nullptr;
  grantor_ = nullptr;
}

TKVNUser* TKVNUserRole::GrantedTo() const {
  // The entry's parent is the roles list, and that list's parent is the user, set in the TKVNUser
  // constructor. An entry outside such a list has no user.
  return Parent() != nullptr ? dynamic_cast<TKVNUser*>(Parent()->Parent()) : nullptr;
}

void TKVNUserRole::RegisterReference(TKVNConfigObject* object) {
  TKVNUser* user = GrantedTo();
  if (user == nullptr) return;
  const auto* role = dynamic_cast<const TKVNRole*>(object);
  const auto* grantor = dynamic_cast<const TKVNUser*>(object);
  // Compares the stored id and name instead of the resolved pointers, so an entry that was never
  // resolved is found too. The dependent added is the user, not this entry.
  if ((role != nullptr && role->ID() == role_id_) ||
      (grantor != nullptr && EqualsIgnoreCase(grantor->GetName(), grantor_name_)))
    object->GetDependents()->Add(user);
}

void TKVNUserRole::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  const auto* grantor = dynamic_cast<const TKVNUser*>(object);
  // Renaming a role needs no change here, because the entry keeps the role's id; only a grantor is
  // kept by name.
  if (grantor == nullptr || !EqualsIgnoreCase(grantor->GetName(), grantor_name_)) return;
  grantor_name_ = new_name;
  SetModified(true);
}

void TKVNUserRole::DropReference(TKVNConfigObject* object) {
  // For a dropped role only the resolved pointer is cleared; the stored id stays.
  if (object == role_) role_ = nullptr;
  const auto* grantor = dynamic_cast<const TKVNUser*>(object);
  if (grantor == nullptr || !EqualsIgnoreCase(grantor->GetName(), grantor_name_)) return;
  // The grant outlives its grantor: it passes to the system user. The resolved pointer is cleared
  // with it, so that GetGrantor does not return the dropped user.
  grantor_name_ = SystemUserName();
  grantor_ = nullptr;
  SetModified(true);
}

std::int64_t TKVNUserRole::MemorySize() const {
  // The base class has already counted its own part of the object, so only the difference in size
  // is added, plus the string's memory.
  return TKVNConfigObject::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNUserRole) - sizeof(TKVNConfigObject)) +
         StringMemorySize(grantor_name_);
}

void TKVNUserRole::Assign(const TKVNConfigObject& other) {
  TKVNConfigObject::Assign(other);
  if (const auto* entry = dynamic_cast<const TKVNUserRole*>(&other)) {
    role_id_ = entry->role_id_;
    grantor_name_ = entry->grantor_name_;
  }
}

void TKVNUserRole::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNConfigObject::SaveToStream(stream, structure_only);
  stream.WriteInt32(role_id_);
  stream.WriteString(grantor_name_, 0, false);
}

// Reads the fields in the order SaveToStream writes them; the two must change together.
void TKVNUserRole::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNConfigObject::LoadFromStream(stream);
  role_id_ = stream.ReadInt32();
  grantor_name_ = stream.ReadString(false);
}

// A null role clears the pointer but keeps the stored id, so the next GetRole looks the old role
// up again. The entry counts as modified only when the id changes.
void TKVNUserRole::SetRole(TKVNRole* role) {
  role_ = role;
  if (role == nullptr || role->ID() == role_id_) return;
  role_id_ = role->ID();
  SetModified(true);
}

// Works as SetRole does, with the name as the stored key: null clears the pointer and leaves the
// grantor name.
void TKVNUserRole::SetGrantor(TKVNUser* grantor) {
  grantor_ = grantor;
  if (grantor == nullptr || EqualsIgnoreCase(grantor->GetName(), grantor_name_)) return;
  grantor_name_ = grantor->GetName();
  SetModified(true);
}

TKVNUser* TKVNUserRole::GetGrantor() {
  if (grantor_ == nullptr && Root() != nullptr) {
    grantor_ = static_cast<TKVNUser*>(Root()->Users()->FindByName(grantor_name_, false));
    // A grantor name that no longer names a user falls back to the system user; the stored name is
    // not rewritten.
    if (grantor_ == nullptr) grantor_ = Root()->SystemUser();
  }
  return grantor_;
}

TKVNConfigObject* TKVNUserRoles::CreateObject() { return new TKVNUserRole(Root()); }

bool TKVNUserRoles::IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const {
  const auto* first = dynamic_cast<const TKVNUserRole*>(&a);
  const auto* second = dynamic_cast<const TKVNUserRole*>(&b);
  // The grantor does not count, so the same role granted by two different users is still a
  // duplicate.
  return first != nullptr && second != nullptr && first->RoleID() == second->RoleID();
}

void TKVNUserRoles::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoVarChar("GrantedTo", 40, true),
                          InfoVarChar("GrantedBy", 40, true)},
                         {"Name", "GrantedTo"});
}

// ---- TKVNUser

TKVNUser::TKVNUser(TKVNConfig* root)
    : TKVNAuthorization(root), roles_(std::make_unique<TKVNUserRoles>(root)) {
  // TKVNUserRole::GrantedTo finds the user through this link; without it no entry could register
  // its user as a dependent.
  roles_->SetParent(this);
}

TKVNUser::~TKVNUser() = default;

// The roles list is an object with flags of its own, so this setter and the two below pass each
// change on to keep both alike.
void TKVNUser::SetSystem(bool flag) {
  TKVNAuthorization::SetSystem(flag);
  roles_->SetSystem(flag);
}

void TKVNUser::SetInternal(bool flag) {
  TKVNAuthorization::SetInternal(flag);
  roles_->SetInternal(flag);
}

void TKVNUser::SetTemporary(bool flag) {
  TKVNAuthorization::SetTemporary(flag);
  roles_->SetTemporary(flag);
}

// The user's references to other authorizations are those in its roles list, so this call and the
// two below are handed straight to it.
void TKVNUser::RegisterReference(TKVNConfigObject* object) { roles_->RegisterReference(object); }

void TKVNUser::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  roles_->UpdateReferenceName(object, new_name);
}

void TKVNUser::DropReference(TKVNConfigObject* object) { roles_->DropReference(object); }

std::int64_t TKVNUser::MemorySize() const {
  // The roles list is allocated apart from the user, so sizeof covers only the pointer and the
  // list adds its own size.
  return TKVNAuthorization::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNUser) - sizeof(TKVNAuthorization)) +
         StringMemorySize(password_) + roles_->MemorySize();
}

std::int32_t TKVNUser::CountObjects() const {
  return TKVNAuthorization::CountObjects() + roles_->CountObjects();
}

void TKVNUser::Assign(const TKVNConfigObject& other) {
  TKVNAuthorization::Assign(other);
  const auto* user = dynamic_cast<const TKVNUser*>(&other);
  if (user == nullptr) return;
  // The lock number is left out because it selects the user's lock region; a copy with the same
  // number would share the region of the original.
  password_ = user->password_;
  password_last_changed_ = user->password_last_changed_;
  login_disabled_ = user->login_disabled_;
  reserved_ = user->reserved_;
  roles_->Assign(*user->roles_);
}

void TKVNUser::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNAuthorization::SaveToStream(stream, structure_only);
  stream.WriteString(password_, 0, false);
  // LoadFromStream makes the same version test, so a user below kVersion204 has no timestamp in
  // its stream, and loading one leaves the field as it was.
  if (GetVersion() >= kVersion204) stream.WriteInt64(password_last_changed_);
  stream.WriteBoolean(login_disabled_);
  stream.WriteInt32(lock_number_);
  stream.WriteInt32(reserved_);
  roles_->SaveToStream(stream, structure_only);
}

void TKVNUser::LoadFromStream(TKVNMemoryStream& stream) {
  // The base part comes first, then the fields in the order they were written. One read out of
  // step would shift everything after it, the roles list included.
  TKVNAuthorization::LoadFromStream(stream);
  password_ = stream.ReadString(false);
  if (GetVersion() >= kVersion204) password_last_changed_ = stream.ReadInt64();
  login_disabled_ = stream.ReadBoolean();
  lock_number_ = stream.ReadInt32();
  reserved_ = stream.ReadInt32();
  roles_->LoadFromStream(stream);
}

// Offset and length come from the same LockRegionOf arguments, so the two methods describe one
// region and must keep using the same lock number.
std::int32_t TKVNUser::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::User, lock_number_, lock_type).Offset;
}

std::int32_t TKVNUser::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::User, lock_number_, lock_type).Length;
}

bool TKVNUser::PasswordMatches(const std::string& password) const {
  // The system user is refused before the text is looked at, whatever password it has stored. Each
  // refusal is a plain false, so the caller cannot tell a disabled login from a wrong password.
  if (Root() != nullptr && Root()->SystemUser() == this) return false;
  if (login_disabled_) return false;
  return PasswordsEqual(password, password_);
}

void TKVNUser::SetPassword(const std::string& password) {
  // Trimming comes before both tests, so a password of blanks alone is refused, and "abc  " counts
  // as unchanged when "abc" is stored: neither the change time nor the modified mark moves.
  const std::string trimmed = password.substr(0, static_cast<std::size_t>(TrimmedLength(password)));
  if (trimmed.empty()) RaiseMetadataError("The user password cannot be blank", 0, 0);
  if (trimmed == password_) return;
  password_ = trimmed;
  password_last_changed_ = CurrentTimestampValue(false);
  SetModified(true);
}

void TKVNUser::SetLoginDisabled(bool disabled) {
  if (disabled == login_disabled_) return;
  login_disabled_ = disabled;
  SetModified(true);
}

void TKVNUser::SetLockNumber(std::int32_t number) {
  if (number == lock_number_) return;
  lock_number_ = number;
  SetModified(true);
}

bool TKVNUser::HasRole(const TKVNRole* role) const {
  // Searches by the role's name, and an absent role gives nullptr here, not an error.
  return role != nullptr && roles_->FindByName(role->GetName(), false) != nullptr;
}

void TKVNUser::GrantRole(TKVNUser* grantor, TKVNRole* role) {
  if (role == nullptr || HasRole(role)) return;
  auto* entry = static_cast<TKVNUserRole*>(roles_->NewObject());
  // Until Add succeeds the entry belongs to this method, so a failure in any of the three calls
  // has to free it. Role and grantor are set first so that the list receives a complete entry.
  try {
    entry->SetRole(role);
    entry->SetGrantor(grantor);
    roles_->Add(entry);
  } catch (...) {
    delete entry;
    throw;
  }
}

void TKVNUser::RevokeRole(const TKVNRole* role) {
  if (role == nullptr) return;
  TKVNConfigObject* entry = roles_->FindByName(role->GetName(), false);
  if (entry == nullptr) return;
  // Removing only takes the entry out of the list, so it is deleted here, and in this order, so
  // that the list does not hold a freed entry.
  roles_->RemoveObject(entry);
  delete entry;
}

// ---- the lists

TKVNConfigObject* TKVNUsers::CreateObject() { return new TKVNUser(Root()); }

void TKVNUsers::CheckUnique(const TKVNConfigObject& object) {
  // The list's own names are checked first, then those of the roles; a user without a
  // configuration has no second list to check.
  TKVNConfigObjects::CheckUnique(object);
  if (Root() != nullptr) CheckOtherNameList(checking_, Root()->Roles(), object);
}

void TKVNUsers::Changed() {
  // The combined list of authorizations only refers to the users and roles, so it has to be
  // rebuilt after a change or it would go on pointing at removed ones.
  if (Root() != nullptr) Root()->RebuildAuthorizations();
}

void TKVNUsers::DefineSystemTable(TKVNSystemTableDefinition& table) {
  // The passwords column stays for the table's shape; the session fills it with NULL.
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 40, true), InfoVarChar("Password", 40, false),
       InfoTimestamp("PasswordLastChanged"), InfoClob("Description"), InfoClob("Attributes")},
      {"Name"});
}

TKVNConfigObject* TKVNRoles::CreateObject() { return new TKVNRole(Root()); }

void TKVNRoles::CheckUnique(const TKVNConfigObject& object) {
  TKVNConfigObjects::CheckUnique(object);
  // The mirror of TKVNUsers::CheckUnique, with this list's own flag, so that a check begun from
  // the roles side ends as well.
  if (Root() != nullptr) CheckOtherNameList(checking_, Root()->Users(), object);
}

void TKVNRoles::Changed() {
  if (Root() != nullptr) Root()->RebuildAuthorizations();
}

void TKVNRoles::DefineSystemTable(TKVNSystemTableDefinition& table) {
  // Roles have no fields beyond the common ones, so their table has the same shape as that of all
  // authorizations.
  DefineAuthorizationTable(table);
}

}  // namespace kvn
