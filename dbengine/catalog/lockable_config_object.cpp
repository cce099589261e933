// The lockable object's Attributes text: copied, compared and stored after the base form.
#include "dbengine/catalog/lockable_config_object.h"

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/string_routines.h"

namespace kvn {

void TKVNLockableConfigObject::Assign(const TKVNConfigObject& other) {
  TKVNConfigObject::Assign(other);
  if (const auto* lockable = dynamic_cast<const TKVNLockableConfigObject*>(&other))
    attributes_ = lockable->attributes_;
}

bool TKVNLockableConfigObject::Equals(const TKVNConfigObject& other) const {
  const auto* lockable = dynamic_cast<const TKVNLockableConfigObject*>(&other);
  return lockable != nullptr && EqualsIgnoreCase(attributes_, lockable->attributes_);
}

void TKVNLockableConfigObject::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNConfigObject::SaveToStream(stream, structure_only);
  // A stream of an older version is written as that version's reader reads it; the
  // structure form always holds the text.
  if (HasAttributes() && (structure_only || GetVersion() >= kVersion204))
    stream.WriteString(attributes_, 0, false);
}

void TKVNLockableConfigObject::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNConfigObject::LoadFromStream(stream);
  if (HasAttributes() && GetVersion() >= kVersion204) attributes_ = stream.ReadString(false);
}

std::int64_t TKVNLockableConfigObject::MemorySize() const {
  return TKVNConfigObject::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNLockableConfigObject) - sizeof(TKVNConfigObject)) +
         StringMemorySize(attributes_);
}

void TKVNLockableConfigObject::SetAttributes(const std::string& attributes) {
  if (attributes == attributes_) return;
  attributes_ = attributes;
  SetModified(true);
}

}  // namespace kvn
