// Stores: their fields, stream form and lock region, the stores list, and the definitions of
// the "Stores", "StorePrivileges" and "Files" information tables.
#include "dbengine/catalog/stores.h"

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {

// Holds a store's connection, encryption and compression settings, its stream form and its place
// among the lock regions. A new store takes its signature and encryption password from the
// configuration, or the built-in defaults when root is null. SaveToStream and LoadFromStream carry
// the same fields in the same order, and lock_number_, stored last, is what GetLockOffset and
// GetLockLength turn into a region. The list classes create stores and define the columns of the
// information tables.
TKVNStore::TKVNStore(TKVNConfig* root, TKVNUser* owner)
    : TKVNPrivilegedConfigObject(root, owner),
      address_("127.0.0.1"),
      port_(12010),
      signature_(root != nullptr ? root->StoreSignature() : DefaultSignature()),
      encryption_password_(root != nullptr ? root->StoreEncryptionPassword()
                                           : DefaultEncryptionPassword()),
      compression_(6),
      timeout_(180),
      ping_(true),
      ping_interval_(60) {}

// The comparison ignores letter case, so going from "Main" to "MAIN" changes neither the field nor
// the modified mark. Any other difference stores the value first and then marks the configuration
// object modified.
void TKVNStore::SetText(std::string& field, const std::string& value) {
  if (EqualsIgnoreCase(field, value)) return;
  field = value;
  SetModified(true);
}

// lock_number_ is deliberately absent from the copied fields: the lock region is computed from it,
// so two stores with the same number would lock each other out. The fields are set directly, not
// through SetText, so none of these lines marks the store modified.
void TKVNStore::Assign(const TKVNConfigObject& other) {
  TKVNPrivilegedConfigObject::Assign(other);
  const auto* store = dynamic_cast<const TKVNStore*>(&other);
  // For a source of another class only the privileged part is copied, and the store's own fields
  // keep their values.
  if (store == nullptr) return;
  store_type_ = store->store_type_;
  path_ = store->path_;
  reserved_ = store->reserved_;
  address_ = store->address_;
  host_ = store->host_;
  port_ = store->port_;
  service_ = store->service_;
  signature_ = store->signature_;
  encrypted_ = store->encrypted_;
  encryption_password_ = store->encryption_password_;
  compression_ = store->compression_;
  timeout_ = store->timeout_;
  ping_ = store->ping_;
  ping_interval_ = store->ping_interval_;
  user_name_ = store->user_name_;
  password_ = store->password_;
  remote_store_ = store->remote_store_;
}

// These writes carry no field names or tags, so position alone tells the fields apart. A field
// added, dropped or moved here needs the same change in LoadFromStream, and streams already stored
// would then be read wrongly. structure_only matters only to the base class; the store's fields
// are written either way.
void TKVNStore::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNPrivilegedConfigObject::SaveToStream(stream, structure_only);
  stream.WriteInt32(store_type_);
  stream.WriteString(path_, 0, false);
  stream.WriteBoolean(reserved_);
  stream.WriteString(address_, 0, false);
  stream.WriteString(host_, 0, false);
  stream.WriteInt32(port_);
  stream.WriteString(service_, 0, false);
  stream.WriteString(signature_, 0, false);
  stream.WriteBoolean(encrypted_);
  stream.WriteString(encryption_password_, 0, false);
  stream.WriteInt32(compression_);
  stream.WriteInt32(timeout_);
  stream.WriteBoolean(ping_);
  stream.WriteInt32(ping_interval_);
  stream.WriteString(user_name_, 0, false);
  stream.WriteString(password_, 0, false);
  stream.WriteString(remote_store_, 0, false);
  // Stored although Assign skips it, so a store that is loaded again comes back to the same lock
  // region.
  stream.WriteInt32(lock_number_);
}

void TKVNStore::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNPrivilegedConfigObject::LoadFromStream(stream);
  store_type_ = stream.ReadInt32();
  path_ = stream.ReadString(false);
  reserved_ = stream.ReadBoolean();
  address_ = stream.ReadString(false);
  host_ = stream.ReadString(false);
  port_ = stream.ReadInt32();
  service_ = stream.ReadString(false);
  signature_ = stream.ReadString(false);
  encrypted_ = stream.ReadBoolean();
  encryption_password_ = stream.ReadString(false);
  compression_ = stream.ReadInt32();
  timeout_ = stream.ReadInt32();
  ping_ = stream.ReadBoolean();
  ping_interval_ = stream.ReadInt32();
  user_name_ = stream.ReadString(false);
  password_ = stream.ReadString(false);
  remote_store_ = stream.ReadString(false);
  lock_number_ = stream.ReadInt32();
}

std::int64_t TKVNStore::MemorySize() const {
  return TKVNPrivilegedConfigObject::MemorySize() + static_cast<std::int64_t>(path_.size());
}

// Offset and length come from the same lookup and must be given the same lock_type to describe one
// region. Both are worked out afresh on each call, so changing lock_number_ between taking and
// releasing a lock would point the release at another region.
std::int32_t TKVNStore::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Store, lock_number_, lock_type).Offset;
}

std::int32_t TKVNStore::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Store, lock_number_, lock_type).Length;
}

void TKVNStore::GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) {
  // Each privilege is a separate Grant call, in this order; if one raises an error, those before
  // it have already been made.
  for (std::int32_t privilege : {kPrivilegeSelect, kPrivilegeCreate, kPrivilegeAlter,
                                 kPrivilegeDrop})
    Grant(grantor, grantee, privilege);
}

void TKVNStore::GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) {
  // Select alone, so creating, altering and dropping have to be granted separately.
  Grant(grantor, grantee, kPrivilegeSelect);
}

// No owner is passed, so the constructor's default owner applies; CreateObjectFor is the variant
// that names one. Both return a bare new object, which the caller has to take over.
TKVNConfigObject* TKVNStores::CreateObject() { return new TKVNStore(Root()); }

TKVNPrivilegedConfigObject* TKVNStores::CreateObjectFor(TKVNUser* user) {
  return new TKVNStore(Root(), user);
}

void TKVNStores::DefineSystemTable(TKVNSystemTableDefinition& table) {
  // The flag on the text columns is false for Password, Signature and EncryptionPassword and true
  // for the others, so a new secret column should follow those three. The lock number has no
  // column here.
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoClob("Attributes"),
       InfoVarChar("Type", 15, true), InfoVarChar("Path", 255, true),
       InfoVarChar("Address", 16, true), InfoVarChar("Host", 60, true), InfoInteger("Port"),
       InfoVarChar("Service", 60, true), InfoVarChar("UserName", 40, true),
       InfoVarChar("Password", 60, false), InfoVarChar("RemoteStore", 40, true),
       InfoVarChar("Signature", 60, false), InfoBoolean("Encrypted"),
       InfoVarChar("EncryptionPassword", 60, false), InfoInteger("Compression"),
       InfoInteger("Timeout"), InfoBoolean("Ping"), InfoInteger("PingInterval")},
      {"Name"});
}

void TKVNStorePrivileges::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineObjectPrivilegesTable(table);
}

void TKVNStoreFiles::DefineSystemTable(TKVNSystemTableDefinition& table) {
  // Size is a big integer, which leaves room for files beyond 2,147,483,647 bytes, where a 32-bit
  // integer ends.
  DefineInformationTable(table,
                         {InfoVarChar("Name", 255, true), InfoTimestamp("CreatedOn"),
                          InfoTimestamp("ModifiedOn"), InfoBigInt("Size")},
                         {"Name", "CreatedOn", "ModifiedOn"});
}

}  // namespace kvn
