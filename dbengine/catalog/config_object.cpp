// The base configuration object: names and flags, the base stream form with its version gate,
// dependents, renumbering, the errors every object raises, and the unit-level privilege names;
// and the lockable object's Attributes text, copied, compared and stored after the base form.
#include "dbengine/catalog/config_object.h"

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/lockable_config_object.h"
#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/foundation/string_routines.h"

namespace kvn {
namespace {

// Supplies the behaviour that catalog objects inherit. Setters compare first and report a real
// change to the root, whose modified flag stands for the whole tree. Saving and loading share one
// field order that derived classes extend, and a shorter structure form feeds CalcStructureCRC.
// Dependents are collected on demand through empty hooks that derived classes fill in, then cached
// until ResetReferences or NotifyDropped discards the result. Errors pass through helpers that
// name the object and, where it has one, its parent.
constexpr std::int32_t kMetadataError = 100;
constexpr std::int32_t kSystemObjectError = 200;
constexpr std::int32_t kStillReferenced = 201;
constexpr std::int32_t kInvalidIdentifier = 406;

// The position in this table is the number PrivilegeIndex returns, so reordering it changes what
// existing numbers mean. kPrivilegeCount has to match its length, since it bounds both lookups.
constexpr const char* kPrivilegeNames[] = {"Select", "Insert",  "Update",  "Delete",
                                           "Create", "Alter",   "Drop",    "Maintain",
                                           "Backup", "Restore", "Execute", "All"};
constexpr std::int32_t kPrivilegeCount = 12;

std::int32_t global_number = 0;

// Both parts are required, so a parent that has no name yields the short message instead of one
// with a blank in it.
bool HasParentNames(const TKVNConfigObject& object) {
  return !object.GetParentKindName().empty() && !object.GetParentName().empty();
}

}  // namespace

std::string PrivilegeName(std::int32_t index) {
  if (index < 0 || index >= kPrivilegeCount) return {};
  return kPrivilegeNames[index];
}

std::int32_t PrivilegeIndex(std::string_view name) {
  for (std::int32_t i = 0; i < kPrivilegeCount; ++i)
    if (EqualsIgnoreCase(name, kPrivilegeNames[i])) return i;
  // The privilege set functions below treat -1 as out of range, so an unknown name tests as not
  // contained and is not added.
  return -1;
}

bool PrivilegeSetContains(TKVNPrivilegeSet set, std::int32_t privilege) {
  // Shifting by a negative count or by the full width is undefined in C++, so the range is checked
  // first. One bit is tested: "Create" at index 4 is bit 16, and "All" at index 11 is its own bit
  // and does not stand in for the others.
  if (privilege < 0 || privilege > 31) return false;
  return (set & (TKVNPrivilegeSet{1} << privilege)) != 0;
}

void PrivilegeSetInclude(TKVNPrivilegeSet& set, std::int32_t privilege) {
  if (privilege >= 0 && privilege <= 31) set |= TKVNPrivilegeSet{1} << privilege;
}

// The interlocked step lets threads draw numbers without a lock around the shared counter.
std::int32_t NextGlobalNumber() { return InterlockedIncWrap(global_number, 1); }

TKVNConfigObject::TKVNConfigObject(TKVNConfig* root) : root_(root) {}

TKVNConfigObject::~TKVNConfigObject() = default;

// Arguments are laid out as head, parent kind, parent name, tail, so the long form must have its
// two extra placeholders right after those of the head. An object with a parent turns {kind, name}
// and {message} into five arguments, one without into three.
std::string TKVNConfigObject::ObjectMessage(std::string_view long_form,
                                            std::string_view short_form,
                                            std::vector<std::string> head,
                                            const std::vector<std::string>& tail) const {
  const bool long_message = HasParentNames(*this);
  if (long_message) {
    head.push_back(GetParentKindName());
    head.push_back(GetParentName());
  }
  head.insert(head.end(), tail.begin(), tail.end());
  return FormatText(long_message ? long_form : short_form, head);
}

std::string TKVNConfigObject::SystemUserName() const {
  if (root_ != nullptr && root_->SystemUser() != nullptr) return root_->SystemUser()->GetName();
  return kSystemUserName;
}

void TKVNConfigObject::RaiseMetadataError(const std::string& message, std::int32_t line,
                                          std::int32_t column) const {
  throw EKVNException(
      kMetadataError,
      ObjectMessage("There is an error in the metadata for the %s %s in the %s %s (%s)",
                    "There is an error in the metadata for the %s %s (%s)",
                    {GetKindName(), GetName()}, {message}),
      line, column);
}

// Without a root the version is 0, which counts as older than a real version wherever a stream
// field depends on it.
pw::Currency TKVNConfigObject::GetVersion() const {
  return root_ != nullptr ? root_->GetVersion() : 0;
}

bool TKVNConfigObject::GetModified() const {
  return root_ != nullptr && root_->GetModified();
}

void TKVNConfigObject::SetModified(bool flag) {
  // Changes to an object that has no parent yet, or that is system, internal or temporary, do not
  // mark the root, so they cause no write of the file on their own.
  if (root_ == nullptr || parent_ == nullptr || system_ || internal_ || temporary_) return;
  root_->SetModified(flag);
}

void TKVNConfigObject::SetHidden(bool flag) { hidden_ = flag; }
void TKVNConfigObject::SetReadOnly(bool flag) { read_only_ = flag; }
void TKVNConfigObject::SetSystem(bool flag) { system_ = flag; }
void TKVNConfigObject::SetInternal(bool flag) { internal_ = flag; }
void TKVNConfigObject::SetTemporary(bool flag) { temporary_ = flag; }

void TKVNConfigObject::RaiseInvalidIdentifier() const {
  throw EKVNException(kInvalidIdentifier,
                      ObjectMessage("Invalid %s identifier '%s' in the %s %s",
                                    "Invalid %s identifier '%s'", {GetKindName(), name_}, {}));
}

std::string TKVNConfigObject::GetName() const { return name_; }
bool TKVNConfigObject::MatchesName(std::string_view name) const {
  return EqualsIgnoreCase(name_, name);
}
bool TKVNConfigObject::HasName() const { return true; }
bool TKVNConfigObject::ChecksIdentifier() const { return true; }
std::string TKVNConfigObject::GetKindName() const { return "object"; }

std::string TKVNConfigObject::GetParentName() const {
  if (parent_ == nullptr) return {};
  // When the parent is a list, the list's own parent is named, so that messages speak of the owner
  // and not of the list in between.
  if (const auto* list = dynamic_cast<const TKVNConfigObjects*>(parent_))
    return list->GetParentName();
  return parent_->GetName();
}

std::string TKVNConfigObject::GetParentKindName() const {
  if (parent_ == nullptr) return {};
  if (const auto* list = dynamic_cast<const TKVNConfigObjects*>(parent_))
    return list->GetParentKindName();
  return parent_->GetKindName();
}

void TKVNConfigObject::RaiseSystemObjectError() const {
  throw EKVNException(
      kSystemObjectError,
      ObjectMessage("This operation cannot be performed on the system %s %s in the %s %s or "
                    "any privileges granted to it",
                    "This operation cannot be performed on the system %s %s or any privileges "
                    "granted to it",
                    {GetKindName(), GetName()}, {}));
}

// Forgetting the known state matters as much as clearing the list: it makes the next
// BuildDependents collect again.
void TKVNConfigObject::ResetReferences() {
  if (dependents_ != nullptr && dependents_->Count() > 0) dependents_->Clear();
  dependents_known_ = false;
}

bool TKVNConfigObject::HasDependents() const {
  return dependents_ != nullptr && dependents_->Count() > 0;
}

TKVNSelectedConfigObjects* TKVNConfigObject::GetDependents() {
  // Created on first use, so objects that are never asked for dependents carry no list.
  // HasDependents copes with the null pointer and does not create one.
  if (dependents_ == nullptr) dependents_ = std::make_unique<TKVNSelectedConfigObjects>(root_);
  return dependents_.get();
}

// The hooks do nothing by default, so a kind that others cannot refer to need not override them;
// renaming, renumbering and dropping it then touch nothing else.
void TKVNConfigObject::CollectDependents() {}
void TKVNConfigObject::RenameInDependents(const std::string&) {}
void TKVNConfigObject::RenumberInDependents(std::int32_t) {}
void TKVNConfigObject::DropFromDependents() {}
void TKVNConfigObject::RegisterReference(TKVNConfigObject*) {}
void TKVNConfigObject::UpdateReferenceID(TKVNConfigObject*, std::int32_t) {}
void TKVNConfigObject::UpdateReferenceName(TKVNConfigObject*, const std::string&) {}
void TKVNConfigObject::DropReference(TKVNConfigObject*) {}

// Either object may lack a parent, which gives four shapes of message. Text and arguments grow
// side by side, so each added phrase must push its values at the same point: five arguments with
// no parents, nine with both.
void TKVNConfigObject::RaiseStillReferenced(const TKVNConfigObject& referencing,
                                            const std::string& action) const {
  const bool object_long = HasParentNames(*this);
  const bool referencing_long = HasParentNames(referencing);
  std::vector<std::string> args = {GetKindName(), GetName()};
  std::string text = "The %s %s";
  if (object_long) {
    text += " in the %s %s";
    args.push_back(GetParentKindName());
    args.push_back(GetParentName());
  }
  text += " cannot be %s because it is still referenced by the %s %s";
  args.push_back(action);
  args.push_back(referencing.GetKindName());
  args.push_back(referencing.GetName());
  if (referencing_long) {
    text += " in the %s %s";
    args.push_back(referencing.GetParentKindName());
    args.push_back(referencing.GetParentName());
  }
  throw EKVNException(kStillReferenced, FormatText(text, args));
}

void TKVNConfigObject::AssignID() {
  // Zero means that no ID has been given; an ID that is already set is kept.
  if (root_ != nullptr && id_ == 0) id_ = root_->NextID();
}

std::int64_t TKVNConfigObject::MemorySize() const {
  std::int64_t size = sizeof(TKVNConfigObject) + StringMemorySize(name_) +
                      StringMemorySize(stored_name_) + StringMemorySize(description_);
  if (dependents_ != nullptr) size += dependents_->MemorySize();
  return size;
}

std::int32_t TKVNConfigObject::CountObjects() const { return 1; }

void TKVNConfigObject::Reset() { ResetReferences(); }

// Draws the new ID, then puts the old one back while the dependents are told, so that they can
// still match this object by the number they hold. With 7 now and 42 next, id_ goes 7, 0, 42, 7
// and finally 42. Restoring 7 also lets SetID see a difference and mark the change.
void TKVNConfigObject::Renumber() {
  const std::int32_t old_id = id_;
  id_ = 0;
  AssignID();
  const std::int32_t new_id = id_;
  id_ = old_id;
  try {
    RenumberInDependents(new_id);
  } catch (...) {
    // Some dependents may already hold the new number, so the object takes it even though the
    // error goes on to the caller.
    SetID(new_id);
    throw;
  }
  SetID(new_id);
}

// The system, internal and temporary flags, the parent and stored_name_ are not copied: they stay
// those of this object. The dependents were collected for the previous identity and are dropped.
void TKVNConfigObject::Assign(const TKVNConfigObject& other) {
  position_ = other.position_;
  id_ = other.id_;
  name_ = other.name_;
  description_ = other.description_;
  hidden_ = other.hidden_;
  read_only_ = other.read_only_;
  SetModified(true);
  ResetReferences();
}

// Names differing in case alone are equal, while descriptions must match exactly. Position and the
// hidden and read-only flags are not compared.
bool TKVNConfigObject::Equals(const TKVNConfigObject& other) const {
  return id_ == other.id_ && EqualsIgnoreCase(name_, other.name_) &&
         description_ == other.description_;
}

void TKVNConfigObject::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  // The structure form leaves out the ID, the description and the read-only flag. LoadFromStream
  // reads the full form and cannot take this one.
  if (structure_only) {
    if (HasName()) stream.WriteString(name_, 0, false);
    stream.WriteBoolean(hidden_);
    return;
  }
  stream.WriteInt32(id_);
  if (HasName()) {
    stream.WriteString(name_, 0, false);
    stream.WriteString(description_, 0, false);
  }
  stream.WriteBoolean(hidden_);
  stream.WriteBoolean(read_only_);
}

// Must read in exactly the order of the full form above, and HasName has to answer as it did when
// saving, or the later fields are read from the wrong place. Fields are set directly, so loading
// does not mark the root as modified.
void TKVNConfigObject::LoadFromStream(TKVNMemoryStream& stream) {
  id_ = stream.ReadInt32();
  if (HasName()) {
    name_ = stream.ReadString(false);
    // SetName changes name_ alone, so stored_name_ keeps the name as it was read.
    stored_name_ = name_;
    description_ = stream.ReadString(false);
  }
  hidden_ = stream.ReadBoolean();
  read_only_ = stream.ReadBoolean();
  ResetReferences();
  loaded_ = true;
}

// An empty name fails where HasName is true and passes otherwise. Internal objects may exceed the
// length limit, but their names still have to satisfy IsValidName.
void TKVNConfigObject::Validate() {
  if (HasName() && name_.empty()) RaiseInvalidIdentifier();
  if (!name_.empty() && ChecksIdentifier()) {
    if (!IsValidName(name_) ||
        (!internal_ && static_cast<std::int64_t>(name_.size()) > kMaxObjectNameLength))
      RaiseInvalidIdentifier();
  }
}

void TKVNConfigObject::Prepare() {}
void TKVNConfigObject::Unprepare() {}

void TKVNConfigObject::CheckModifiable() const {
  if (system_) RaiseSystemObjectError();
}

void TKVNConfigObject::BuildDependents() {
  // Collecting may lead back to this object when references form a circle; the flag stops the
  // second entry. If collecting throws, dependents_known_ stays false and the next call tries
  // again.
  if (dependents_known_ || building_dependents_) return;
  TKVNScopedFlag guard(building_dependents_);
  CollectDependents();
  if (HasDependents()) {
    dependents_->SortByID();
    dependents_->RemoveDuplicates();
  }
  dependents_known_ = true;
}

// The list is in ID order by now, so the object named in the error is the first in that order,
// whatever order the references were found in.
void TKVNConfigObject::CheckNotReferenced(const std::string& action) {
  BuildDependents();
  if (HasDependents()) RaiseStillReferenced(*dependents_->Item(0), action);
}

void TKVNConfigObject::NotifyRenamed(const std::string& new_name) {
  // Shares its flag with BuildDependents and NotifyDropped, so a notice that comes back round a
  // circle of references, or arrives during collection, ends here.
  if (building_dependents_) return;
  TKVNScopedFlag guard(building_dependents_);
  RenameInDependents(new_name);
}

void TKVNConfigObject::NotifyDropped() {
  if (building_dependents_) return;
  TKVNScopedFlag guard(building_dependents_);
  DropFromDependents();
  // The references have just been dropped, so what was collected earlier no longer holds.
  dependents_known_ = false;
}

void TKVNConfigObject::SetID(std::int32_t id) {
  if (id == id_) return;
  id_ = id;
  SetModified(true);
}

void TKVNConfigObject::SetName(const std::string& name) {
  // The comparison is exact, so a change of case alone still counts. Setting the same value again
  // returns early and keeps an update from writing the file for nothing.
  if (name == name_) return;
  name_ = name;
  SetModified(true);
}

void TKVNConfigObject::SetDescription(const std::string& description) {
  if (description == description_) return;
  description_ = description;
  SetModified(true);
}

// An object with the engine's own version or an older one passes.
void TKVNConfigObject::CheckVersion(pw::Currency version) const {
  if (version > kEngineVersion)
    RaiseMetadataError("The object has been updated by a newer version of the engine", 0, 0);
}

std::uint32_t TKVNConfigObject::CalcStructureCRC() {
  // Every statement's result table sums its structure: the stream is kept per thread, so
  // that its memory is not taken and given back each time. A sum taken while another is
  // under way on the thread gets a stream of its own.
  thread_local TKVNMemoryStream kept;
  thread_local bool kept_in_use = false;
  TKVNMemoryStream fresh;
  TKVNMemoryStream& stream = kept_in_use ? fresh : kept;
  // Clears the flag on leaving, also when saving throws. A nested sum gets a null pointer, so it
  // does not mark the kept stream free while the outer one still uses it.
  struct Release {
    bool* flag;
    ~Release() {
      if (flag != nullptr) *flag = false;
    }
  } release{kept_in_use ? nullptr : &kept_in_use};
  kept_in_use = true;
  stream.SetGranularity(16384);
  stream.SetPosition(0);
  SaveToStream(stream, true);
  // Only what this object wrote counts, not what an earlier, longer one left behind.
  stream.SetSize(stream.GetPosition());
  return stream.CalcCRC32(0);
}

// Works because the ID is the first field of the full form. The position is put back, so
// LoadFromStream can then read the same object from its start.
std::int32_t TKVNConfigObject::PeekObjectID(TKVNMemoryStream& stream) {
  const std::int64_t position = stream.GetPosition();
  const std::int32_t id = stream.ReadInt32();
  stream.SetPosition(position);
  return id;
}

// ---- TKVNLockableConfigObject

void TKVNLockableConfigObject::Assign(const TKVNConfigObject& other) {
  TKVNConfigObject::Assign(other);
  // An object of another kind has no such text, and the present attributes then stay as they are.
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
  // The version test has to match the one in SaveToStream; if they differed, a reader would miss
  // the string or take the next field for it. For an older version attributes_ is left untouched.
  if (HasAttributes() && GetVersion() >= kVersion204) attributes_ = stream.ReadString(false);
}

std::int64_t TKVNLockableConfigObject::MemorySize() const {
  // The base sum already contains sizeof(TKVNConfigObject), so only the difference between the two
  // sizes is added.
  return TKVNConfigObject::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNLockableConfigObject) - sizeof(TKVNConfigObject)) +
         StringMemorySize(attributes_);
}

void TKVNLockableConfigObject::SetAttributes(const std::string& attributes) {
  // Exact here, although Equals ignores case: a change of case is stored and marks the root.
  if (attributes == attributes_) return;
  attributes_ = attributes;
  SetModified(true);
}

}  // namespace kvn
