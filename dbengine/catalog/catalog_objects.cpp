// The catalog-object bases: version, modified flag and ids come from the catalog.
#include "dbengine/catalog/catalog_objects.h"

namespace kvn {
namespace {

// Objects keep no version of their own: all objects of a catalog report the catalog's, and one
// outside any catalog reports 0.
pw::Currency VersionOf(const TKVNCatalogLink* catalog) {
  return catalog != nullptr ? catalog->GetVersion() : 0;
}

bool ModifiedOf(const TKVNCatalogLink* catalog) {
  return catalog != nullptr && catalog->GetModified();
}

// The base rule of configuration objects, applied to the catalog instead of the root.
void MarkModified(TKVNCatalogLink* catalog, const TKVNConfigObject& object, bool flag) {
  // An object without a parent is in no list yet, and system, internal and temporary objects do
  // not count as changes to the catalog.
  if (catalog == nullptr || object.Parent() == nullptr || object.System() ||
      object.Internal() || object.Temporary())
    return;
  // The flag is shared by the whole catalog, so passing false through one object clears it for the
  // others too.
  catalog->SetModified(flag);
}

}  // namespace

pw::Currency TKVNCatalogObject::GetVersion() const { return VersionOf(catalog_); }
bool TKVNCatalogObject::GetModified() const { return ModifiedOf(catalog_); }
void TKVNCatalogObject::SetModified(bool flag) { MarkModified(catalog_, *this, flag); }

// Only an ID of 0 is replaced, so an object that already has one keeps it and repeated calls
// change nothing.
void TKVNCatalogObject::AssignID() {
  if (catalog_ != nullptr && ID() == 0) SetID(catalog_->NextObjectID());
}

bool TKVNCatalogObjects::GetModified() const { return ModifiedOf(catalog_); }
void TKVNCatalogObjects::SetModified(bool flag) { MarkModified(catalog_, *this, flag); }

// Without a catalog the list falls back to its own stored version, not to 0 as single objects do.
pw::Currency TKVNCatalogObjects::GetCatalogVersion() const {
  return catalog_ != nullptr ? catalog_->GetVersion() : list_version_;
}

pw::Currency TKVNPrivilegedCatalogObject::GetVersion() const { return VersionOf(catalog_); }
bool TKVNPrivilegedCatalogObject::GetModified() const { return ModifiedOf(catalog_); }
void TKVNPrivilegedCatalogObject::SetModified(bool flag) { MarkModified(catalog_, *this, flag); }

void TKVNPrivilegedCatalogObject::AssignID() {
  if (catalog_ != nullptr && ID() == 0) SetID(catalog_->NextObjectID());
}

bool TKVNPrivilegedCatalogObjects::GetModified() const { return ModifiedOf(catalog_); }
void TKVNPrivilegedCatalogObjects::SetModified(bool flag) { MarkModified(catalog_, *this, flag); }

void RaiseStreamDamaged(const TKVNConfigObject& object) {
  object.RaiseMetadataError("The stream data is truncated or invalid", 0, 0);
}

// Gives nullptr when the list has no parent or its parent is not a table.
TKVNTableLink* TableOf(const TKVNConfigObjects& list) {
  return dynamic_cast<TKVNTableLink*>(list.Parent());
}

}  // namespace kvn
