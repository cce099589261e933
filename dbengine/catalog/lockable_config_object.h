// TKVNLockableConfigObject: a configuration or catalog object that the lock manager locks
// through byte ranges of a lock file. It joins the object model to the foundation's lockable
// object, which keeps the held-lock bits, the use count, the retry rules and the lock errors;
// each class that has a region names it through LockRegionOf. Only classes whose
// HasAttributes is true store the Attributes text, and it is read from version 2.04 on.
#ifndef DBENGINE_CATALOG_LOCKABLE_CONFIG_OBJECT_H
#define DBENGINE_CATALOG_LOCKABLE_CONFIG_OBJECT_H

#include <string>

#include "dbengine/catalog/config_object.h"
#include "dbengine/foundation/lockable_object.h"

namespace kvn {

class TKVNLockableConfigObject : public TKVNConfigObject, public TKVNLockableObject {
 public:
  explicit TKVNLockableConfigObject(TKVNConfig* root) : TKVNConfigObject(root) {}

  // The object's own names and flags, for the lock manager and the lock errors.
  std::string GetKindName() const override { return TKVNConfigObject::GetKindName(); }
  std::string GetName() const override { return TKVNConfigObject::GetName(); }
  std::string GetParentKindName() const override {
    return TKVNConfigObject::GetParentKindName();
  }
  std::string GetParentName() const override { return TKVNConfigObject::GetParentName(); }
  bool GetReadOnly() const override { return ReadOnly(); }
  void SetReadOnly(bool flag) override { TKVNConfigObject::SetReadOnly(flag); }
  bool GetInternal() const override { return Internal(); }
  bool GetTemporary() const override { return Temporary(); }

  // True for users, roles, databases, stores, jobs and privileged schema objects.
  virtual bool HasAttributes() const { return false; }

  // The base fields, then Attributes when the other object is lockable.
  void Assign(const TKVNConfigObject& other) override;
  // Only the Attributes (ignoring case), and only against another lockable object.
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  std::int64_t MemorySize() const override;

  const std::string& Attributes() const { return attributes_; }
  void SetAttributes(const std::string& attributes);

 private:
  std::string attributes_;  // free text
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_LOCKABLE_CONFIG_OBJECT_H
