// Triggers: the OF columns, the condition and body with their OldRow and NewRow binding, the
// references they record, the stream form with its version gate, and the trigger list with
// its event lists and information tables.
#include "dbengine/catalog/triggers.h"

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"

namespace kvn {
namespace {

// Trigger codes by action time (BEFORE, AFTER, ERROR) and by event as the parser orders them
// (ALL, INSERT, UPDATE, DELETE, LOAD UPDATE).
constexpr std::uint8_t kTriggerCodes[3][5] = {
    {144, 146, 148, 145, 147}, {139, 141, 143, 140, 142}, {155, 157, 159, 156, 158}};

// Routes an object to the column lists or to the routine lists in the reference methods below. A
// null pointer gives false.
bool IsColumn(const TKVNConfigObject* object) {
  return dynamic_cast<const TKVNColumn*>(object) != nullptr;
}

}  // namespace

std::string TriggerActionTimeText(std::int32_t time) {
  switch (time) {
    case kTriggerBefore: return "Before";
    case kTriggerAfter: return "After";
    case kTriggerError: return "Error";
    default: return {};
  }
}

std::string TriggerEventText(std::int32_t event) {
  switch (event) {
    case kTriggerInsert: return "Insert";
    case kTriggerUpdate: return "Update";
    case kTriggerDelete: return "Delete";
    case kTriggerAll: return "All";
    default: return {};
  }
}

// Two lookups give the code: the event is put into the parser's order, then the action time picks
// the row. After (2) with Update (2) gives kTriggerCodes[1][2] = 143; Before (1) with LOAD UPDATE
// (5) gives kTriggerCodes[0][4] = 147.
std::uint8_t TriggerCode(std::int32_t time, std::int32_t event) {
  // The check keeps both array indexes in range. Events start at 1, so the first entry of
  // kParserEvent is only padding.
  if (time < kTriggerBefore || time > kTriggerError || event < kTriggerInsert ||
      event > kTriggerLoadUpdate)
    return 0;
  constexpr int kParserEvent[] = {0, 1, 2, 3, 0, 4};  // by our event code
  return kTriggerCodes[time - 1][kParserEvent[event]];
}

// ---- TKVNTriggerColumn

TKVNConfigObjects* TKVNTriggerColumn::ColumnSource() const {
  // The way to the columns goes from the referring trigger to the table whose list holds it. Null
  // comes back while the trigger is not yet in a table's list, so callers need to expect that.
  const auto* trigger = dynamic_cast<const TKVNTrigger*>(Referrer());
  TKVNTableLink* table = trigger != nullptr ? trigger->OwnerTableLink() : nullptr;
  return table != nullptr ? table->Columns() : nullptr;
}

TKVNConfigObject* TKVNTriggerColumns::CreateObject() {
  return new TKVNTriggerColumn(Root(), Catalog());
}

void TKVNTriggerColumns::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineColumnReferenceTable(table, "TriggerName");
}

// ---- the condition and the body

TKVNTriggerExpr::TKVNTriggerExpr(TKVNTrigger* trigger)
    : TKVNCatalogExpr(trigger), trigger_(trigger) {
  SetCatalog(trigger->Catalog());
}

void TKVNTriggerExpr::Validate() {
  ResetCatalog();
  TKVNConfig* root = ServicesRoot();
  // Without a root or its validator the condition stays unvalidated and no error is raised.
  if (root == nullptr || root->Validator == nullptr) return;
  root->Validator->SetExpression(this);
  // The validator belongs to the root and is shared, so both expected types are set here for this
  // run rather than relying on what an earlier user left in them.
  root->Validator->ExpectedType = 0;
  root->Validator->ExpectedSubType = 0;
  root->Validator->Validate();
}

TKVNTableLink* TKVNTriggerExpr::GetOwnerTable() const { return trigger_->OwnerTableLink(); }

void TKVNTriggerExpr::GetTableName(const TKVNExprToken*, std::string& name) {
  // The cast goes across from the table link to its configuration object, which has the name. It
  // also turns a missing owner table into null, and the name is then empty.
  const auto* table = dynamic_cast<const TKVNConfigObject*>(GetOwnerTable());
  name = table != nullptr ? table->Name() : std::string();
}

// The condition and the body both hand their references to the trigger, so one set of lists covers
// both texts.
void TKVNTriggerExpr::ResolveRowReference(TKVNExprToken* node) {
  trigger_->ResolveRowReference(node);
}

void TKVNTriggerExpr::AddColumnReference(TKVNExprToken* node) {
  trigger_->AddColumnReference(node);
}

void TKVNTriggerExpr::AfterPrepare() { trigger_->FinishReferences(); }

TKVNTriggerRoutine::TKVNTriggerRoutine(TKVNTrigger* trigger)
    : TKVNCatalogRoutine(trigger), trigger_(trigger) {
  SetCatalog(trigger->Catalog());
}

TKVNExprToken* TKVNTriggerRoutine::ParseText(TKVNExprParser& parser) {
  std::int32_t options =
      trigger_->ActionTime() == kTriggerError ? kErrorTriggerOptions : kTriggerOptions;
  // The trigger's own version decides, not the catalog's: a text written before version 204 is
  // still parsed with the legacy names until the trigger is modified and takes the newer version.
  if (trigger_->Version() < kVersion204) options |= kLegacyNames;
  TKVNExprToken* routine = parser.ParseTrigger(options);
  // The parser may return no tree, and then there is nothing to mark. The code is 0 when the
  // action time or event is out of range.
  if (routine != nullptr) routine->Code = trigger_->Code();
  return routine;
}

TKVNTableLink* TKVNTriggerRoutine::GetOwnerTable() const { return trigger_->OwnerTableLink(); }

void TKVNTriggerRoutine::GetTableName(const TKVNExprToken*, std::string& name) {
  const auto* table = dynamic_cast<const TKVNConfigObject*>(GetOwnerTable());
  name = table != nullptr ? table->Name() : std::string();
}

void TKVNTriggerRoutine::ResolveRowReference(TKVNExprToken* node) {
  trigger_->ResolveRowReference(node);
}

void TKVNTriggerRoutine::AddColumnReference(TKVNExprToken* node) {
  trigger_->AddColumnReference(node);
}

void TKVNTriggerRoutine::AddFunctionReference(TKVNExprToken* node) {
  trigger_->AddFunctionReference(node);
}

void TKVNTriggerRoutine::AddProcedureReference(TKVNExprToken* node) {
  trigger_->AddProcedureReference(node);
}

void TKVNTriggerRoutine::AfterPrepare() { trigger_->FinishReferences(); }

// Only the body empties the lists. They also hold what the condition added, so unpreparing the
// condition alone leaves its entries in place.
void TKVNTriggerRoutine::AfterUnprepare() { trigger_->ClearReferences(); }

// ---- TKVNTrigger

TKVNTrigger::TKVNTrigger(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNCatalogObject(root, catalog),
      columns_(std::make_unique<TKVNTriggerColumns>(root, catalog)),
      old_row_columns_(std::make_unique<TKVNSelectedColumns>(root)),
      new_row_columns_(std::make_unique<TKVNSelectedColumns>(root)),
      functions_(std::make_unique<TKVNSelectedConfigObjects>(root)),
      procedures_(std::make_unique<TKVNSelectedConfigObjects>(root)),
      version_(GetVersion()) {
  columns_->SetParent(this);
  // The casts give all four elements one type, which a braced list in a range-based for needs.
  for (TKVNConfigObject* list : {static_cast<TKVNConfigObject*>(old_row_columns_.get()),
                                 static_cast<TKVNConfigObject*>(new_row_columns_.get()),
                                 static_cast<TKVNConfigObject*>(functions_.get()),
                                 static_cast<TKVNConfigObject*>(procedures_.get())})
    list->SetParent(this);
  // Both objects keep a plain pointer to this trigger and read its catalog while they are
  // constructed, so they are made once the base part and the lists exist.
  condition_ = std::make_unique<TKVNTriggerExpr>(this);
  body_ = std::make_unique<TKVNTriggerRoutine>(this);
}

// The condition's row references point into the body's tree: it goes first.
TKVNTrigger::~TKVNTrigger() {
  // Left to themselves, members are destroyed in reverse order of declaration, which would take
  // body_ before condition_; the explicit resets turn that round.
  condition_.reset();
  body_.reset();
}

// The trigger's parent is the trigger list and the list's parent is the table. The result is null
// for a trigger outside a list or in a list that no table holds.
TKVNTableLink* TKVNTrigger::OwnerTableLink() const {
  const TKVNConfigObject* list = Parent();
  return list != nullptr ? dynamic_cast<TKVNTableLink*>(list->Parent()) : nullptr;
}

void TKVNTrigger::SetModified(bool flag) {
  TKVNCatalogObject::SetModified(flag);
  // Clearing the flag leaves the version alone, so a trigger that was only loaded keeps the
  // version its texts were written in.
  if (flag) version_ = GetVersion();
}

void TKVNTrigger::SetSystem(bool flag) {
  TKVNCatalogObject::SetSystem(flag);
  columns_->SetSystem(flag);
}

void TKVNTrigger::SetInternal(bool flag) {
  TKVNCatalogObject::SetInternal(flag);
  columns_->SetInternal(flag);
}

void TKVNTrigger::SetTemporary(bool flag) {
  TKVNCatalogObject::SetTemporary(flag);
  columns_->SetTemporary(flag);
}

void TKVNTrigger::Reset() {
  TKVNCatalogObject::Reset();
  columns_->Reset();
}

void TKVNTrigger::SetActionTime(std::int32_t time) { SetField(action_time_, time); }
void TKVNTrigger::SetEventType(std::int32_t event) { SetField(event_, event); }

void TKVNTrigger::ResolveRowReference(TKVNExprToken* node) {
  // References in the condition are linked through the body's tree too, which is why the body has
  // to be parsed before the condition is prepared. Without a tree, null is passed as the row
  // declaration.
  TKVNExprToken* routine = body_->Tree;
  LinkRowReference(node, Code(), routine != nullptr ? routine->Item(1) : nullptr);
}

void TKVNTrigger::AddColumnReference(TKVNExprToken* node) {
  // Only a column reference already bound to a row holder counts; other column references are
  // ignored. Option 0 on the holder selects the old row's list, and other values select the new
  // row's.
  const TKVNExprToken* row = node->Bound;
  if (node->Kind != kKindCatalogColumnRef || row == nullptr || row->Kind != kKindTriggerRowHolder)
    return;
  TKVNTableLink* table = OwnerTableLink();
  // The ordinal is a zero-based index into the table's current columns: with three columns, 0 to 2
  // are recorded and the rest are dropped without an error.
  if (table == nullptr || node->Ordinal < 0 || node->Ordinal >= table->Columns()->Count()) return;
  (row->Option == 0 ? old_row_columns_ : new_row_columns_)->Add(table->Columns()->Item(node->Ordinal));
}

void TKVNTrigger::AddFunctionReference(TKVNExprToken*) {}
void TKVNTrigger::AddProcedureReference(TKVNExprToken*) {}

void TKVNTrigger::FinishReferences() {
  for (TKVNSelectedConfigObjects* list :
       {static_cast<TKVNSelectedConfigObjects*>(old_row_columns_.get()),
        static_cast<TKVNSelectedConfigObjects*>(new_row_columns_.get()), functions_.get(),
        procedures_.get()}) {
    // A column that the texts use several times is added once per use. Sorting brings equal ids
    // together before the repeats are removed. This runs after the body and again after the
    // condition, so it has to cope with lists that are already sorted.
    list->SortByID();
    list->RemoveDuplicates();
  }
}

void TKVNTrigger::ClearReferences() {
  old_row_columns_->Clear();
  new_row_columns_->Clear();
  functions_->Clear();
  procedures_->Clear();
}

void TKVNTrigger::RegisterReference(TKVNConfigObject* object) {
  // The row lists are filled only by a prepare. Without it, a column used in the texts but not in
  // the OF list would go unnoticed.
  Prepare();
  if (IsColumn(object)) {
    columns_->RegisterReference(object);
    old_row_columns_->RegisterReference(object);
    new_row_columns_->RegisterReference(object);
    return;
  }
  functions_->RegisterReference(object);
  procedures_->RegisterReference(object);
}

void TKVNTrigger::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  // The lists must be filled before the id changes, so that the entries for the row columns are
  // there to take the new one.
  Prepare();
  if (IsColumn(object)) {
    columns_->UpdateReferenceID(object, new_id);
    old_row_columns_->UpdateReferenceID(object, new_id);
    new_row_columns_->UpdateReferenceID(object, new_id);
    return;
  }
  functions_->UpdateReferenceID(object, new_id);
  procedures_->UpdateReferenceID(object, new_id);
}

void TKVNTrigger::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  Prepare();
  // The old name is read from the object itself, so this must be called before the object takes
  // its new name. The copy is what the texts are searched for.
  const std::string old_name = object->GetName();
  // Changes both texts and marks the trigger modified, which also moves version_ to the catalog's
  // version. An empty condition is left out.
  auto rename = [&](std::uint8_t kind) {
    if (!condition_->SQLText().empty()) condition_->RenameReference(kind, old_name, new_name);
    body_->RenameReference(kind, old_name, new_name);
    SetModified(true);
  };
  // Membership is decided by id, so an object that merely has the same name does not cause a
  // rename.
  auto holds = [&](const TKVNSelectedConfigObjects& list) {
    return list.FindByID(object->ID(), false) != nullptr;
  };
  if (IsColumn(object)) {
    // A column in both row lists is still renamed only once. A column that appears only in the OF
    // list changes nothing here, because that list refers to columns by id.
    if (holds(*old_row_columns_) || holds(*new_row_columns_)) rename(kKindCatalogColumnRef);
    return;
  }
  if (holds(*functions_)) rename(kKindFunctionCall);
  if (holds(*procedures_)) rename(kKindRoutineCall);
}

std::int64_t TKVNTrigger::MemorySize() const {
  // The base has already counted its own part of the object, so only the difference in size is
  // added, followed by what the lists and texts hold themselves.
  std::int64_t size = TKVNCatalogObject::MemorySize() +
                      static_cast<std::int64_t>(sizeof(TKVNTrigger) - sizeof(TKVNCatalogObject)) +
                      columns_->MemorySize() + condition_->MemorySize() + body_->MemorySize();
  for (const TKVNConfigObject* list :
       {static_cast<const TKVNConfigObject*>(old_row_columns_.get()),
        static_cast<const TKVNConfigObject*>(new_row_columns_.get()),
        static_cast<const TKVNConfigObject*>(functions_.get()),
        static_cast<const TKVNConfigObject*>(procedures_.get())})
    size += list->MemorySize();
  return size;
}

std::int32_t TKVNTrigger::CountObjects() const { return 1 + columns_->CountObjects(); }

void TKVNTrigger::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObject::Assign(other);
  const auto* trigger = dynamic_cast<const TKVNTrigger*>(&other);
  // From an object of another class only the base part is copied.
  if (trigger == nullptr) return;
  action_time_ = trigger->action_time_;
  event_ = trigger->event_;
  columns_->Assign(*trigger->columns_);
  condition_->Assign(*trigger->condition_);
  body_->Assign(*trigger->body_);
  old_row_columns_->Assign(*trigger->old_row_columns_);
  new_row_columns_->Assign(*trigger->new_row_columns_);
  functions_->Assign(*trigger->functions_);
  procedures_->Assign(*trigger->procedures_);
  // The copied texts are in the source's syntax, so its version has to come with them. Being
  // assigned last, it replaces any version set during the steps above.
  version_ = trigger->version_;
}

bool TKVNTrigger::Equals(const TKVNConfigObject& other) const {
  const auto* trigger = dynamic_cast<const TKVNTrigger*>(&other);
  // The version, the enabled flag and the reference lists are not compared here; two triggers with
  // the same definition are equal whether or not either is prepared.
  return TKVNCatalogObject::Equals(other) && trigger != nullptr &&
         action_time_ == trigger->action_time_ && event_ == trigger->event_ &&
         columns_->Equals(*trigger->columns_) && condition_->Equals(*trigger->condition_) &&
         body_->Equals(*trigger->body_);
}

void TKVNTrigger::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNCatalogObject::SaveToStream(stream, structure_only);
  stream.WriteInt32(action_time_);
  stream.WriteInt32(event_);
  // The event is written before the list because the reader uses it to tell whether a list
  // follows. Both sides must keep the same condition and order.
  if (event_ == kTriggerUpdate) columns_->SaveToStream(stream, structure_only);
  condition_->SaveToStream(stream);
  body_->SaveToStream(stream);
  // A catalog that is still of an older version is read back without the version.
  if (GetVersion() >= kVersion204) stream.WriteCurrency(version_);
}

void TKVNTrigger::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObject::LoadFromStream(stream);
  // Covers the two 4-byte integers read next, 8 bytes in all.
  if (stream.GetRemaining() < 2 * static_cast<std::int32_t>(sizeof(std::int32_t)))
    RaiseStreamDamaged(*this);
  action_time_ = stream.ReadInt32();
  event_ = stream.ReadInt32();
  // For other events the stream has no list, and clearing keeps an object that is loaded again
  // from holding on to its earlier columns.
  if (event_ == kTriggerUpdate)
    columns_->LoadFromStream(stream);
  else
    columns_->Clear();
  condition_->LoadFromStream(stream);
  body_->LoadFromStream(stream);
  // The same gate as in saving, on the catalog's version. Under an older catalog nothing is read
  // and version_ stays as it was.
  if (GetVersion() >= kVersion204) version_ = stream.ReadCurrency();
}

void TKVNTrigger::Validate() {
  TKVNCatalogObject::Validate();
  // A new trigger has 0 for both action time and event, so it fails here until both are set.
  // Passing the two checks also means that Code() is not 0.
  if (action_time_ < kTriggerBefore || action_time_ > kTriggerError) RaiseInvalidActionTime();
  if (event_ < kTriggerInsert || event_ > kTriggerLoadUpdate) RaiseInvalidActionType();
  // Only an UPDATE trigger's OF list is stored: one on another event would be lost the next
  // time the catalog is read, and the trigger would fire on every column.
  if (event_ != kTriggerUpdate && columns_->Count() > 0)
    RaiseMetadataError("The trigger column list is only allowed for UPDATE triggers", 0, 0);
}

void TKVNTrigger::RaiseInvalidActionTime() const {
  RaiseMetadataError("The trigger action time is invalid", 0, 0);
}

void TKVNTrigger::RaiseInvalidActionType() const {
  RaiseMetadataError("The trigger action type is invalid", 0, 0);
}

void TKVNTrigger::Prepare() {
  // The body goes first: the condition's OldRow and NewRow references are linked to declarations
  // in the body's tree.
  body_->Prepare();
  if (!condition_->SQLText().empty()) condition_->Prepare();
}

void TKVNTrigger::Unprepare() {
  // The reverse of Prepare: the condition lets go of the body's tree before that tree is released,
  // and the body then empties the reference lists.
  condition_->Unprepare();
  body_->Unprepare();
}

// ---- TKVNTriggers

TKVNTriggers::TKVNTriggers(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNCatalogObjects(root, catalog) {
  for (auto& list : event_lists_) {
    list = std::make_unique<TKVNReferencedTriggers>(root, catalog);
    list->SetParent(this);
  }
}

// The event lists refer to the triggers: they go first.
TKVNTriggers::~TKVNTriggers() {
  for (auto& list : event_lists_) list.reset();
}

std::int64_t TKVNTriggers::MemorySize() const {
  std::int64_t size = TKVNCatalogObjects::MemorySize();
  for (const auto& list : event_lists_) size += list->MemorySize();
  return size;
}

TKVNConfigObject* TKVNTriggers::CreateObject() { return new TKVNTrigger(Root(), Catalog()); }

void TKVNTriggers::Changed() {
  // The event lists override Changed and SetModified to do nothing, so filling them does not lead
  // back into this method.
  TKVNCatalogObjects::Changed();
  BuildEventLists();
}

void TKVNTriggers::BuildEventLists() {
  for (auto& list : event_lists_)
    if (list != nullptr) list->Clear();
  // The slots can be empty while the object is being built or taken down; the first one stands for
  // all twelve.
  if (event_lists_[0] == nullptr) return;
  // Walking the triggers in list order gives each event list the same firing order.
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKVNTrigger* trigger = GetTrigger(i);
    const std::int32_t time = trigger->ActionTime();
    // A trigger whose action time is not set yet is left out. Time 0 with the insert list would
    // give index 0 * 3 + (0 - 1) = -1, outside the array.
    if (time < kTriggerBefore || time > kTriggerError) continue;
    auto add = [&](std::int32_t event_list) { EventList(time, event_list)->Add(trigger); };
    switch (trigger->EventType()) {
      case kTriggerInsert: add(kInsertTriggers); break;
      case kTriggerUpdate: add(kUpdateTriggers); break;
      case kTriggerDelete: add(kDeleteTriggers); break;
      case kTriggerLoadUpdate: add(kLoadTriggers); break;
      // One trigger enters four lists of its action time: for Before these are the indexes 0, 3, 6
      // and 9, for Error 2, 5, 8 and 11.
      case kTriggerAll:
        for (std::int32_t list = kInsertTriggers; list <= kLoadTriggers; ++list) add(list);
        break;
      // A trigger with no valid event, such as the initial 0, stays in the main list but in no
      // event list.
      default: break;
    }
  }
}

void TKVNTriggers::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("TableName", 40, true), InfoVarChar("Name", 40, true), InfoClob("Description"),
       InfoVarChar("ActionTime", 15, true), InfoVarChar("ActionType", 15, true),
       InfoClob("Condition"), InfoClob("Definition"), InfoBoolean("Enabled"),
       InfoInteger("OrdinalPos")},
      {"TableName", "Name"});
}

}  // namespace kvn
