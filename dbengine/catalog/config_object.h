// TKVNConfigObject: the base of everything the engine keeps in its configuration file or in a
// database catalog, with the unit-level privilege names and the process-wide number source.
// Invariants: an object's Root is never owned; System, Internal and Temporary are never
// stored; an object that is System, Internal or Temporary, or that has no Parent, never marks
// its root modified; Dependents, once made, lives as long as the object.
#ifndef DBENGINE_CATALOG_CONFIG_OBJECT_H
#define DBENGINE_CATALOG_CONFIG_OBJECT_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/currency.h"

namespace kvn {

class TKVNConfig;
class TKVNConfigObjects;
class TKVNMemoryStream;
class TKVNSelectedConfigObjects;

// Privileges, by index.
inline constexpr std::int32_t kPrivilegeSelect = 0;
inline constexpr std::int32_t kPrivilegeInsert = 1;
inline constexpr std::int32_t kPrivilegeUpdate = 2;
inline constexpr std::int32_t kPrivilegeDelete = 3;
inline constexpr std::int32_t kPrivilegeCreate = 4;
inline constexpr std::int32_t kPrivilegeAlter = 5;
inline constexpr std::int32_t kPrivilegeDrop = 6;
inline constexpr std::int32_t kPrivilegeMaintain = 7;
inline constexpr std::int32_t kPrivilegeBackup = 8;
inline constexpr std::int32_t kPrivilegeRestore = 9;
inline constexpr std::int32_t kPrivilegeExecute = 10;
inline constexpr std::int32_t kPrivilegeAll = 11;  // a name only: never granted as such

// Bit n stands for privilege n.
using TKVNPrivilegeSet = std::uint32_t;

// "Select" .. "All"; empty outside 0..11.
std::string PrivilegeName(std::int32_t index);
// The index of a privilege name in any letter case; -1 when it names none.
std::int32_t PrivilegeIndex(std::string_view name);
bool PrivilegeSetContains(TKVNPrivilegeSet set, std::int32_t privilege);
void PrivilegeSetInclude(TKVNPrivilegeSet& set, std::int32_t privilege);

// The next value of a counter shared by the whole process (after 2147483647 it restarts at 1).
std::int32_t NextGlobalNumber();

// Stored versions are currency values: 2.05 is 20500.
inline constexpr pw::Currency kVersion100 = 10000;
inline constexpr pw::Currency kVersion102 = 10200;
inline constexpr pw::Currency kVersion200 = 20000;
inline constexpr pw::Currency kVersion204 = 20400;
// The newest stream version this engine reads and the one it writes.
inline constexpr pw::Currency kEngineVersion = 20500;

// The longest name a configuration or catalog object may have (internal objects excepted).
inline constexpr std::int32_t kMaxObjectNameLength = 40;

// Sets a re-entrancy flag for the life of the guard; it is cleared on every way out.
class TKVNScopedFlag {
 public:
  explicit TKVNScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TKVNScopedFlag() { flag_ = false; }
  TKVNScopedFlag(const TKVNScopedFlag&) = delete;
  TKVNScopedFlag& operator=(const TKVNScopedFlag&) = delete;

 private:
  bool& flag_;
};

class TKVNConfigObject {
 public:
  explicit TKVNConfigObject(TKVNConfig* root);
  virtual ~TKVNConfigObject();
  TKVNConfigObject(const TKVNConfigObject&) = delete;
  TKVNConfigObject& operator=(const TKVNConfigObject&) = delete;

  // 100 "There is an error in the metadata for the <kind> <name> ... (<message>)".
  [[noreturn]] virtual void RaiseMetadataError(const std::string& message, std::int32_t line,
                                               std::int32_t column) const;
  // The root's stored version; 0 without a root.
  virtual pw::Currency GetVersion() const;
  virtual bool GetModified() const;
  // Passed to the root, unless this object may not mark it (see the file's invariants).
  virtual void SetModified(bool flag);
  virtual void SetHidden(bool flag);
  virtual void SetReadOnly(bool flag);
  virtual void SetSystem(bool flag);
  virtual void SetInternal(bool flag);
  virtual void SetTemporary(bool flag);
  // 406 "Invalid <kind> identifier '<name>'".
  [[noreturn]] virtual void RaiseInvalidIdentifier() const;
  virtual std::string GetName() const;
  // Whether GetName equals the name, without case and trailing blanks; compares in place
  // where the name is the object's own, as list searches call it for every item.
  virtual bool MatchesName(std::string_view name) const;
  // False for objects whose name and description are not stored.
  virtual bool HasName() const;
  virtual bool ChecksIdentifier() const;
  // The kind word of messages: "object", "user", "privilege", ...
  virtual std::string GetKindName() const;
  virtual std::string GetParentName() const;
  virtual std::string GetParentKindName() const;
  // 200: the object is built in and may not be changed.
  [[noreturn]] virtual void RaiseSystemObjectError() const;
  // Forgets resolved references and the dependents found so far.
  virtual void ResetReferences();
  virtual bool HasDependents() const;
  // The objects that reference this one; made empty on first use.
  virtual TKVNSelectedConfigObjects* GetDependents();
  // Subclasses ask every list that may reference the object to RegisterReference it.
  virtual void CollectDependents();
  virtual void RenameInDependents(const std::string& new_name);
  virtual void RenumberInDependents(std::int32_t new_id);
  virtual void DropFromDependents();
  // This object adds itself to the dependents of an object it references.
  virtual void RegisterReference(TKVNConfigObject* object);
  // A stored id reference to the object becomes new_id.
  virtual void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id);
  // A stored name reference equal to the object's current name becomes new_name.
  virtual void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name);
  virtual void DropReference(TKVNConfigObject* object);
  // 201: this object cannot undergo the action while the referencing object refers to it.
  [[noreturn]] virtual void RaiseStillReferenced(const TKVNConfigObject& referencing,
                                                 const std::string& action) const;
  // Draws the root's next id when the object has none yet.
  virtual void AssignID();
  virtual std::int64_t MemorySize() const;
  virtual std::int32_t CountObjects() const;
  virtual void Reset();
  // Takes a new id and tells the objects that still refer to the old one.
  virtual void Renumber();
  virtual void Assign(const TKVNConfigObject& other);
  virtual bool Equals(const TKVNConfigObject& other) const;
  // Structure only: the name (when stored) and the hidden flag, for structure checksums.
  virtual void SaveToStream(TKVNMemoryStream& stream, bool structure_only);
  virtual void LoadFromStream(TKVNMemoryStream& stream);
  // The name rule: a stored name must be a valid identifier of at most 40 characters.
  virtual void Validate();
  virtual void Prepare();
  virtual void Unprepare();
  virtual void CheckModifiable() const;
  virtual void BuildDependents();
  // 201 when any object still refers to this one.
  virtual void CheckNotReferenced(const std::string& action);
  // Tells the dependents before the new name is set: they match references against the
  // current name.
  virtual void NotifyRenamed(const std::string& new_name);
  virtual void NotifyDropped();

  // Each assigns only a changed value and then marks the object modified.
  void SetID(std::int32_t id);
  void SetName(const std::string& name);
  void SetDescription(const std::string& description);
  // 100 "The object has been updated by a newer version of the engine" past kEngineVersion.
  void CheckVersion(pw::Currency version) const;
  // CRC-32 of the structure-only stream form.
  std::uint32_t CalcStructureCRC();
  // The int32 at the stream's position; the position is kept.
  static std::int32_t PeekObjectID(TKVNMemoryStream& stream);

  TKVNConfig* Root() const { return root_; }
  std::int32_t Position() const { return position_; }
  void SetPosition(std::int32_t position) { position_ = position; }
  bool Loaded() const { return loaded_; }
  void SetLoaded(bool loaded) { loaded_ = loaded; }
  bool Removed() const { return removed_; }
  void SetRemoved(bool removed) { removed_ = removed; }
  std::int32_t ID() const { return id_; }
  TKVNConfigObject* Parent() const { return parent_; }
  void SetParent(TKVNConfigObject* parent) { parent_ = parent; }
  const std::string& Name() const { return name_; }
  const std::string& StoredName() const { return stored_name_; }
  // The name a view made for a derived table reports: the alias the query gave it.
  void SetStoredName(const std::string& name) { stored_name_ = name; }
  const std::string& Description() const { return description_; }
  bool Hidden() const { return hidden_; }
  bool ReadOnly() const { return read_only_; }
  bool System() const { return system_; }
  bool Internal() const { return internal_; }
  bool Temporary() const { return temporary_; }
  bool DependentsKnown() const { return dependents_known_; }
  // The dependents list when made, nullptr before.
  TKVNSelectedConfigObjects* DependentsList() const { return dependents_.get(); }

 protected:
  // The setter rule of every stored field: a changed value is stored and marks the object
  // modified; an unchanged one does nothing.
  template <typename T>
  void SetField(T& field, const T& value) {
    if (field == value) return;
    field = value;
    SetModified(true);
  }
  // The message of an error about this object: the long form when GetParentKindName and
  // GetParentName are both set, the short form otherwise. The parent's kind and name go
  // between head and tail.
  std::string ObjectMessage(std::string_view long_form, std::string_view short_form,
                            std::vector<std::string> head,
                            const std::vector<std::string>& tail) const;
  // The root's "System" user's name, for owner and grantor fallbacks.
  std::string SystemUserName() const;

 private:
  TKVNConfig* root_;             // not owned; nullptr for the configuration root itself
  std::int32_t position_ = -1;   // index in the owning list
  bool loaded_ = false;          // set by LoadFromStream; cleared by a list's merge-load
  bool removed_ = false;         // set by RemoveObject
  std::int32_t id_ = 0;          // 0: not assigned yet
  TKVNConfigObject* parent_ = nullptr;  // owning list or object; not owned
  std::string name_;
  std::string stored_name_;      // the name as last read from a stream
  std::string description_;
  bool hidden_ = false;
  bool read_only_ = false;
  bool system_ = false;          // built in: never stored
  bool internal_ = false;        // engine work object: no locks, no modification tracking
  bool temporary_ = false;       // temporary table or view: no locks, no modification tracking
  std::unique_ptr<TKVNSelectedConfigObjects> dependents_;  // made on first use
  bool building_dependents_ = false;  // guards the dependents operations against re-entry
  bool dependents_known_ = false;     // dependents_ is complete
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_CONFIG_OBJECT_H
