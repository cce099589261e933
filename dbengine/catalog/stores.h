// Stores: named places for the files the engine writes and reads for its users, either a
// folder on this machine or a store on another engine server. Invariants: every setter takes
// a value only when it differs (texts ignoring case) and then marks the store modified; the
// lock number is never copied by Assign, since each store holds its own lock region.
#ifndef DBENGINE_CATALOG_STORES_H
#define DBENGINE_CATALOG_STORES_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/privileges.h"

namespace kvn {

// Describes stores to the rest of the engine: the store itself, the list that creates and holds
// stores, and two lists that add only a table name and a column definition to what they inherit. A
// store keeps its location, connection and lock settings as plain fields. Getters hand these
// fields out, while changes go through the setters into one of two private helpers, which compare
// before they write. Saving, loading and assigning are overrides that must keep in step with the
// field list.
inline constexpr std::int32_t kStoreLocal = 1;
inline constexpr std::int32_t kStoreRemote = 2;

// One class covers both kinds of store, so the fields for a local path and for a remote connection
// stand side by side and StoreType tells which group counts.
class TKVNStore : public TKVNPrivilegedConfigObject {
 public:
  // Only passes root to the base, so the fields keep the initial values given at their
  // declarations.
  explicit TKVNStore(TKVNConfig* root) : TKVNPrivilegedConfigObject(root) {}
  // A store owned by the user, with the defaults of CREATE STORE.
  TKVNStore(TKVNConfig* root, TKVNUser* owner);

  std::string GetKindName() const override { return "store"; }
  void Assign(const TKVNConfigObject& other) override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  std::int64_t MemorySize() const override;
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;
  // Select, Create, Alter and Drop.
  void GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;
  // Select.
  void GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;

  std::int32_t StoreType() const { return store_type_; }
  // The text getters return references into the store. Copy the text if it must outlast a later
  // setter call, an Assign or the store itself.
  const std::string& Path() const { return path_; }
  bool Reserved() const { return reserved_; }
  const std::string& Address() const { return address_; }
  const std::string& Host() const { return host_; }
  std::int32_t Port() const { return port_; }
  const std::string& Service() const { return service_; }
  const std::string& Signature() const { return signature_; }
  bool Encrypted() const { return encrypted_; }
  const std::string& EncryptionPassword() const { return encryption_password_; }
  std::int32_t Compression() const { return compression_; }
  std::int32_t Timeout() const { return timeout_; }
  bool Ping() const { return ping_; }
  std::int32_t PingInterval() const { return ping_interval_; }
  const std::string& UserName() const { return user_name_; }
  const std::string& Password() const { return password_; }
  const std::string& RemoteStore() const { return remote_store_; }
  std::int32_t LockNumber() const { return lock_number_; }

  // The numeric setters store the number as given, so any range rule has to be applied by the
  // caller or at a later step.
  void SetStoreType(std::int32_t value) { SetField(store_type_, value); }
  void SetPath(const std::string& value) { SetText(path_, value); }
  void SetReserved(bool value) { SetField(reserved_, value); }
  void SetAddress(const std::string& value) { SetText(address_, value); }
  void SetHost(const std::string& value) { SetText(host_, value); }
  void SetPort(std::int32_t value) { SetField(port_, value); }
  void SetService(const std::string& value) { SetText(service_, value); }
  void SetSignature(const std::string& value) { SetText(signature_, value); }
  void SetEncrypted(bool value) { SetField(encrypted_, value); }
  void SetEncryptionPassword(const std::string& value) { SetText(encryption_password_, value); }
  void SetCompression(std::int32_t value) { SetField(compression_, value); }
  void SetTimeout(std::int32_t value) { SetField(timeout_, value); }
  void SetPing(bool value) { SetField(ping_, value); }
  void SetPingInterval(std::int32_t value) { SetField(ping_interval_, value); }
  void SetUserName(const std::string& value) { SetText(user_name_, value); }
  void SetPassword(const std::string& value) { SetText(password_, value); }
  void SetRemoteStore(const std::string& value) { SetText(remote_store_, value); }
  // Goes through SetField like the other numbers, so a new lock number also marks the store as
  // modified.
  void SetLockNumber(std::int32_t value) { SetField(lock_number_, value); }

 private:
  // T is deduced from both arguments, so field and value must have exactly the same type; a bool
  // passed for a std::int32_t field does not compile.
  template <typename T>
  void SetField(T& field, T value) {
    // Setting port 8080 over 8080 ends here and leaves the modified mark alone; 8080 over 0 goes
    // on to write and mark.
    if (field == value) return;
    field = value;
    SetModified(true);
  }
  // Texts have a helper of their own because the == in SetField would tell "Data" from "data".
  void SetText(std::string& field, const std::string& value);

  // Starts at 0, which is neither kStoreLocal (1) nor kStoreRemote (2), so the type has to be set,
  // assigned or loaded before code can branch on it.
  std::int32_t store_type_ = 0;
  std::string path_;
  bool reserved_ = false;
  std::string address_;
  std::string host_;
  std::int32_t port_ = 0;
  std::string service_;
  std::string signature_;
  bool encrypted_ = false;
  std::string encryption_password_;
  std::int32_t compression_ = 0;
  std::int32_t timeout_ = 0;
  bool ping_ = false;
  std::int32_t ping_interval_ = 0;
  std::string user_name_;
  std::string password_;
  std::string remote_store_;
  std::int32_t lock_number_ = 0;
};

class TKVNStores : public TKVNPrivilegedConfigObjects {
 public:
  using TKVNPrivilegedConfigObjects::TKVNPrivilegedConfigObjects;

  std::string GetKindName() const override { return "store"; }
  TKVNConfigObject* CreateObject() override;
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override;
  std::int32_t GetMaxCount() const override { return 4096; }
  // The remote passwords columns keep the table's shape; the session fills them with NULL.
  std::string GetSystemTableName() const override { return "Stores"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  // The cast is unchecked, so this list may hold TKVNStore objects only.
  TKVNStore* Store(std::int32_t index) const { return static_cast<TKVNStore*>(Item(index)); }
};

class TKVNStorePrivileges : public TKVNPrivileges {
 public:
  using TKVNPrivileges::TKVNPrivileges;
  std::string GetSystemTableName() const override { return "StorePrivileges"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

// Inherits its object handling unchanged and adds only the description of the table.
class TKVNStoreFiles : public TKVNPrivilegedConfigObjects {
 public:
  using TKVNPrivilegedConfigObjects::TKVNPrivilegedConfigObjects;
  std::string GetSystemTableName() const override { return "Files"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_STORES_H
