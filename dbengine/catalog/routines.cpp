// Routines: parameters and result, the body and its parse options, the external module, the
// stream form, lock regions, and the schema's lists of procedures and functions.
#include "dbengine/catalog/routines.h"

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"

namespace kvn {

// Only the three modes a declaration can state have names here; kParamModeNone and
// kParamModeResult both fall through to "Unknown".
std::string ParamModeName(std::int32_t mode) {
  switch (mode) {
    case kParamModeIn:
      return "In";
    case kParamModeOut:
      return "Out";
    case kParamModeInOut:
      return "InOut";
    default:
      return "Unknown";
  }
}

// The base part is copied from any config object, the type attributes only when the source is also
// a routine parameter. The fields are assigned directly rather than through the setters, so a set
// of values that already fits together is copied as it is, without being normalized again.
void TKVNRoutineParam::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObject::Assign(other);
  const auto* param = dynamic_cast<const TKVNRoutineParam*>(&other);
  if (param == nullptr) return;
  mode_ = param->mode_;
  data_type_ = param->data_type_;
  sub_type_ = param->sub_type_;
  length_ = param->length_;
  data_size_ = param->data_size_;
  scale_ = param->scale_;
  collation_ = param->collation_;
}

bool TKVNRoutineParam::Equals(const TKVNConfigObject& other) const {
  const auto* param = dynamic_cast<const TKVNRoutineParam*>(&other);
  return param != nullptr && mode_ == param->mode_ && data_type_ == param->data_type_ &&
         sub_type_ == param->sub_type_ && length_ == param->length_ &&
         data_size_ == param->data_size_ && scale_ == param->scale_ &&
         collation_ == param->collation_;
}

void TKVNRoutineParam::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNCatalogObject::SaveToStream(stream, structure_only);
  // LoadFromStream reads these seven values back by position, so the order here and there has to
  // change together.
  for (std::int32_t value :
       {mode_, data_type_, sub_type_, length_, data_size_, scale_, collation_})
    stream.WriteInt32(value);
}

void TKVNRoutineParam::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObject::LoadFromStream(stream);
  // Seven 32-bit values follow the base part, so fewer than 28 remaining bytes means the parameter
  // is cut short. Checking once up front covers all the reads below.
  if (stream.GetRemaining() < 7 * static_cast<std::int32_t>(sizeof(std::int32_t)))
    RaiseStreamDamaged(*this);
  mode_ = stream.ReadInt32();
  data_type_ = stream.ReadInt32();
  sub_type_ = stream.ReadInt32();
  length_ = stream.ReadInt32();
  data_size_ = stream.ReadInt32();
  scale_ = stream.ReadInt32();
  collation_ = stream.ReadInt32();
  // Evaluators size their value buffers by these before anything validates the routine.
  if (mode_ < kParamModeNone || mode_ > kParamModeResult || data_type_ < 0 ||
      data_type_ > kTypeDayTimeInterval || length_ < 0 || data_size_ < 0)
    RaiseStreamDamaged(*this);
}

// Setting the current mode again does nothing, so the parameter is marked modified only by a real
// change. The other setters keep the same rule.
void TKVNRoutineParam::SetMode(std::int32_t mode) {
  if (mode == mode_) return;
  mode_ = mode;
  SetModified(true);
}

void TKVNRoutineParam::SetDataType(std::int32_t type) {
  if (type == data_type_) return;
  // The new type is not assigned here: the helper receives it along with the fields that depend on
  // it, so the type, sub type, collation, scale and sizes move together and no attribute of the
  // old type is left standing by accident.
  NormalizeTypeAttributes(type, data_type_, sub_type_, collation_, scale_, data_size_, length_);
  SetModified(true);
}

void TKVNRoutineParam::SetSubType(std::int32_t sub_type) {
  if (sub_type == sub_type_) return;
  // ApplySubType decides what is stored for the current data type, so the requested value may not
  // be the one that ends up in the field. Comparing the stored value before and after shows
  // whether anything changed.
  const std::int32_t old_sub_type = sub_type_;
  ApplySubType(data_type_, sub_type, sub_type_, collation_, data_size_, length_);
  if (sub_type_ != old_sub_type) SetModified(true);
}

void TKVNRoutineParam::SetLength(std::int32_t length) {
  const std::int32_t old_length = length_;
  const std::int32_t old_size = data_size_;
  // Both the length and the byte size are results of this call, worked out from the data type and
  // sub type. Those two must therefore be set before the length, and a change in either result
  // counts as a modification.
  TypeDataSize(data_type_, sub_type_, length, false, data_size_, length_);
  if (length_ != old_length || data_size_ != old_size) SetModified(true);
}

void TKVNRoutineParam::SetScale(std::int32_t scale) {
  const std::int32_t old_scale = scale_;
  ApplyScale(data_type_, sub_type_, scale, scale_);
  if (scale_ != old_scale) SetModified(true);
}

void TKVNRoutineParam::SetCollation(std::int32_t collation) {
  // The collation is first fitted to the data type and sub type, and the fitted value is what gets
  // compared and stored. A request that comes out as the current collation leaves the parameter
  // unmodified.
  const std::int32_t applied = ApplyCollation(data_type_, sub_type_, collation);
  if (applied == collation_) return;
  collation_ = applied;
  SetModified(true);
}

void TKVNRoutineParam::Clear() {
  SetName("");
  SetMode(kParamModeNone);
  SetDataType(0);
  // This comes after SetDataType because normalizing the type may fill in some of these
  // attributes; zeroing them last leaves the parameter blank whatever the helper chose.
  sub_type_ = length_ = data_size_ = scale_ = collation_ = 0;
}

TKVNConfigObject* TKVNRoutineParams::CreateObject() {
  return new TKVNRoutineParam(Root(), Catalog());
}

namespace {

// "ProcedureParams" and "FunctionParams" differ in the name of their first column.
void DefineParamsTable(TKVNSystemTableDefinition& table, const char* routine_column) {
  // The key pairs the routine's name with the parameter's name, since two routines may each have a
  // parameter of the same name.
  DefineInformationTable(
      table,
      {InfoVarChar(routine_column, 40, true), InfoVarChar("Name", 40, true),
       InfoClob("Description"), InfoVarChar("Mode", 15, true), InfoVarChar("Type", 30, true),
       InfoVarChar("Collation", 40, true), InfoInteger("Length"), InfoInteger("Precision"),
       InfoInteger("Scale"), InfoInteger("OrdinalPos")},
      {routine_column, "Name"});
}

}  // namespace

void TKVNProcedureParams::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineParamsTable(table, "ProcedureName");
}

void TKVNFunctionParams::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineParamsTable(table, "FunctionName");
}

void TKVNProcedurePrivileges::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineObjectPrivilegesTable(table);
}

void TKVNFunctionPrivileges::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineObjectPrivilegesTable(table);
}

// The routine owns this body through a unique_ptr and passes itself in, so the raw back pointer
// stays valid for as long as the body exists.
TKVNRoutineBody::TKVNRoutineBody(TKVNRoutine* routine, bool function)
    : TKVNCatalogRoutine(routine), routine_(routine), function_(function) {}

TKVNExprToken* TKVNRoutineBody::ParseText(TKVNExprParser& parser) {
  return function_ ? parser.ParseFunction(ParseOptions()) : parser.ParseProcedure(ParseOptions());
}

// While the body is being prepared, the calls found in it are handed to the owning routine, which
// resolves them to catalog objects. AfterPrepare then tidies the collected lists and
// AfterUnprepare empties them, so they are filled only while the body is prepared.
void TKVNRoutineBody::AddFunctionReference(TKVNExprToken* node) {
  routine_->AddFunctionReference(node);
}

void TKVNRoutineBody::AddProcedureReference(TKVNExprToken* node) {
  routine_->AddProcedureReference(node);
}

void TKVNRoutineBody::AfterPrepare() { routine_->FinishReferences(); }

void TKVNRoutineBody::AfterUnprepare() { routine_->ClearReferences(); }

std::int32_t TKVNRoutineBody::ParseOptions() const {
  const std::int32_t options = function_ ? kFunctionOptions : kProcedureOptions;
  // The version tested is the routine's own syntax version, not the catalog's. A body last changed
  // under an older version goes on parsing with legacy names until SetModified(true) stamps it
  // with the current one. A version equal to kVersion204 already parses without the legacy option.
  return routine_->SyntaxVersion() < kVersion204 ? options | kLegacyNames : options;
}

TKVNRoutine::TKVNRoutine(TKVNConfig* root, TKVNCatalogLink* catalog, bool function)
    : TKVNPrivilegedSchemaObject(root, catalog), function_(function) {
  MakeParts();
}

TKVNRoutine::TKVNRoutine(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner,
                         bool function)
    : TKVNPrivilegedSchemaObject(root, catalog, owner), function_(function) {
  MakeParts();
}

// Both constructors build the same parts through here. A procedure gets a result object too, which
// lets the stream, compare and flag methods use result_ without asking which kind of routine this
// is; only a function's result receives a name and a mode.
void TKVNRoutine::MakeParts() {
  body_ = std::make_unique<TKVNRoutineBody>(this, function_);
  body_->SetCatalog(Catalog());
  params_ = std::make_unique<TKVNRoutineParams>(Root(), Catalog());
  params_->SetParent(this);
  result_ = std::make_unique<TKVNRoutineParam>(Root(), Catalog());
  result_->SetParent(this);
  referenced_functions_ = std::make_unique<TKVNSelectedConfigObjects>(Root());
  referenced_procedures_ = std::make_unique<TKVNSelectedConfigObjects>(Root());
  referenced_functions_->SetParent(this);
  referenced_procedures_->SetParent(this);
  if (function_) {
    result_->SetName("Result");
    result_->SetMode(kParamModeResult);
  }
  // A new routine starts with the syntax version of its catalog. Without a catalog the field keeps
  // its initial value.
  if (Catalog() != nullptr) syntax_version_ = Catalog()->GetVersion();
}

TKVNRoutine::~TKVNRoutine() {
  try {
    CloseExternal();
  } catch (...) {
    // A library that fails to close its handle must not stop the catalog's teardown.
  }
  // The body calls back into ClearReferences through AfterUnprepare, and that touches both
  // reference lists, so the body is released while the lists still exist.
  body_.reset();
  referenced_procedures_.reset();
  referenced_functions_.reset();
}

void TKVNRoutine::SetModified(bool flag) {
  TKVNPrivilegedSchemaObject::SetModified(flag);
  // Any change to the routine moves it to the catalog's current syntax version, which in turn
  // decides the parse options of the body. Clearing the flag leaves the version alone.
  if (flag && Catalog() != nullptr) syntax_version_ = Catalog()->GetVersion();
}

void TKVNRoutine::SetSystem(bool flag) {
  TKVNPrivilegedSchemaObject::SetSystem(flag);
  // The parameters and the result are separate catalog objects with flags of their own, so the
  // flag is passed on to them. SetInternal and SetTemporary do the same.
  params_->SetSystem(flag);
  result_->SetSystem(flag);
}

void TKVNRoutine::SetInternal(bool flag) {
  TKVNPrivilegedSchemaObject::SetInternal(flag);
  params_->SetInternal(flag);
  result_->SetInternal(flag);
}

void TKVNRoutine::SetTemporary(bool flag) {
  TKVNPrivilegedSchemaObject::SetTemporary(flag);
  params_->SetTemporary(flag);
  result_->SetTemporary(flag);
}

void TKVNRoutine::ResetReferences() {
  TKVNPrivilegedSchemaObject::ResetReferences();
  // Only the cached pointer is dropped. The module's name stays, and GetModule looks the object up
  // again when it is next needed.
  module_ = nullptr;
}

// Virtual tables and routines of the same schema are asked to register their use of this routine.
// A routine outside a schema has no one to ask and collects nothing here.
void TKVNRoutine::CollectDependents() {
  TKVNSchema* schema = GetSchema();
  if (schema == nullptr) return;
  schema->VirtualTables()->RegisterReference(this);
  schema->Routines()->RegisterReference(this);
}

void TKVNRoutine::RenameInDependents(const std::string& new_name) {
  TKVNSchema* schema = GetSchema();
  if (schema == nullptr) return;
  schema->VirtualTables()->UpdateReferenceName(this, new_name);
  schema->Routines()->UpdateReferenceName(this, new_name);
}

void TKVNRoutine::AddFunctionReference(const TKVNExprToken* node) {
  TKVNSchema* schema = GetSchema();
  // Function nodes with any other code are not calls to catalog functions, so there is nothing in
  // the schema to look up for them.
  if (schema == nullptr || node == nullptr || node->Code != kFuncUserDefined) return;
  TKVNConfigObject* function = schema->Functions()->FindByName(node->Name, true);
  // A recursive function would otherwise be listed as its own dependency.
  if (function != this) referenced_functions_->Add(function);
}

void TKVNRoutine::AddProcedureReference(const TKVNExprToken* node) {
  TKVNSchema* schema = GetSchema();
  if (schema == nullptr || node == nullptr) return;
  TKVNConfigObject* procedure = schema->Procedures()->FindByName(node->Name, true);
  if (procedure != this) referenced_procedures_->Add(procedure);
}

void TKVNRoutine::FinishReferences() {
  for (TKVNSelectedConfigObjects* list :
       {referenced_functions_.get(), referenced_procedures_.get()}) {
    // A body that calls the same function three times adds it three times. Sorting by ID brings
    // the repeats next to each other before they are reduced to one entry.
    list->SortByID();
    list->RemoveDuplicates();
  }
}

void TKVNRoutine::ClearReferences() {
  referenced_functions_->Clear();
  referenced_procedures_->Clear();
}

// The reference lists are searched by ID in UpdateReferenceName, so they have to follow when a
// referenced object gets a new one.
void TKVNRoutine::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  TKVNPrivilegedSchemaObject::UpdateReferenceID(object, new_id);
  referenced_functions_->UpdateReferenceID(object, new_id);
  referenced_procedures_->UpdateReferenceID(object, new_id);
}

void TKVNRoutine::RegisterReference(TKVNConfigObject* object) {
  TKVNPrivilegedSchemaObject::RegisterReference(object);
  if (dynamic_cast<TKVNRoutine*>(object) != nullptr && object != this) {
    // The reference lists are filled by parsing the body, so it must be prepared before they can
    // tell whether the object is used.
    Prepare();
    referenced_functions_->RegisterReference(object);
    referenced_procedures_->RegisterReference(object);
  }
  const auto* module = dynamic_cast<const TKVNModule*>(object);
  // The module is matched by name without regard to case rather than through module_, which may
  // not have been resolved yet. An empty module name never matches.
  if (module != nullptr && !module_name_.empty() &&
      EqualsIgnoreCase(module->GetName(), module_name_))
    object->GetDependents()->Add(this);
}

void TKVNRoutine::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  TKVNPrivilegedSchemaObject::UpdateReferenceName(object, new_name);
  if (dynamic_cast<TKVNRoutine*>(object) != nullptr && object != this) {
    // As in RegisterReference, the lists are only meaningful once the body has been prepared.
    Prepare();
    std::uint8_t kind = 0;
    // The lookup goes by ID, and the pointer comparison then confirms that the entry found is the
    // very object being renamed. The list that holds it decides which kind of call node is
    // rewritten in the body.
    if (referenced_functions_->FindByID(object->ID(), false) == object) {
      kind = kKindFunctionCall;
    } else if (referenced_procedures_->FindByID(object->ID(), false) == object) {
      kind = kKindRoutineCall;
    }
    if (kind != 0) {
      // The object's present name serves as the name to search for, so this has to run before the
      // object itself takes the new name. The module comparison further down relies on the same
      // order.
      body_->RenameReference(kind, object->Name(), new_name);
      SetModified(true);
    }
    return;
  }
  const auto* module = dynamic_cast<const TKVNModule*>(object);
  if (module == nullptr || !EqualsIgnoreCase(module->GetName(), module_name_)) return;
  module_name_ = new_name;
  SetModified(true);
}

std::int64_t TKVNRoutine::MemorySize() const {
  return TKVNPrivilegedSchemaObject::MemorySize() + body_->MemorySize() +
         static_cast<std::int64_t>(module_name_.size()) + params_->MemorySize() +
         result_->MemorySize() + referenced_functions_->MemorySize() +
         referenced_procedures_->MemorySize();
}

std::int32_t TKVNRoutine::CountObjects() const {
  // The parameters add to the count, while the result object does not.
  return TKVNPrivilegedSchemaObject::CountObjects() + params_->CountObjects();
}

// The routine number is not copied, so the target keeps its own number and with it its own lock
// regions.
void TKVNRoutine::Assign(const TKVNConfigObject& other) {
  TKVNPrivilegedSchemaObject::Assign(other);
  const auto* routine = dynamic_cast<const TKVNRoutine*>(&other);
  if (routine == nullptr) return;
  implementation_ = routine->implementation_;
  reserved_ = routine->reserved_;
  body_->Assign(*routine->body_);
  module_name_ = routine->module_name_;
  // The cached pointer belongs to the previous module name, so it is dropped and resolved again on
  // demand.
  module_ = nullptr;
  params_->Assign(*routine->params_);
  result_->Assign(*routine->result_);
  // Copied last, because any SetModified(true) on this routine during the steps above would stamp
  // the catalog's version over it.
  syntax_version_ = routine->syntax_version_;
}

// The routine number and syntax version take no part, so two routines with the same definition
// compare equal even when they are numbered differently or were last changed under different
// versions. Module names are compared without regard to case.
bool TKVNRoutine::Equals(const TKVNConfigObject& other) const {
  const auto* routine = dynamic_cast<const TKVNRoutine*>(&other);
  return routine != nullptr && implementation_ == routine->implementation_ &&
         reserved_ == routine->reserved_ && body_->Equals(*routine->body_) &&
         EqualsIgnoreCase(module_name_, routine->module_name_) &&
         params_->Equals(*routine->params_) && result_->Equals(*routine->result_);
}

void TKVNRoutine::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNPrivilegedSchemaObject::SaveToStream(stream, structure_only);
  stream.WriteInt32(implementation_);
  stream.WriteInt32(reserved_);
  body_->SaveToStream(stream);
  stream.WriteString(module_name_, 0, false);
  params_->SaveToStream(stream, structure_only);
  result_->SaveToStream(stream, structure_only);
  // The syntax version is in the stream only from kVersion204 on. LoadFromStream applies the same
  // test; if the two disagreed, the routine number after it would be read from the wrong position.
  if (GetVersion() >= kVersion204) stream.WriteCurrency(syntax_version_);
  stream.WriteInt32(routine_number_);
}

void TKVNRoutine::LoadFromStream(TKVNMemoryStream& stream) {
  // An open handle belongs to the module of the old definition, so it is given back before the
  // module's name is overwritten.
  CloseExternal();
  TKVNPrivilegedSchemaObject::LoadFromStream(stream);
  if (stream.GetRemaining() < 2 * static_cast<std::int32_t>(sizeof(std::int32_t)))
    RaiseStreamDamaged(*this);
  implementation_ = stream.ReadInt32();
  reserved_ = stream.ReadInt32();
  // OpenExternal branches on this value, so anything other than the two known kinds is rejected as
  // damage rather than kept.
  if (implementation_ != kRoutineSQL && implementation_ != kRoutineExternal)
    RaiseStreamDamaged(*this);
  body_->LoadFromStream(stream);
  module_name_ = stream.ReadString(false);
  module_ = nullptr;
  params_->LoadFromStream(stream);
  result_->LoadFromStream(stream);
  // For an older stream nothing is read here and the field keeps the value it already had.
  if (GetVersion() >= kVersion204) syntax_version_ = stream.ReadCurrency();
  if (stream.GetRemaining() < static_cast<std::int32_t>(sizeof(std::int32_t)))
    RaiseStreamDamaged(*this);
  routine_number_ = stream.ReadInt32();
}

void TKVNRoutine::Prepare() { body_->Prepare(); }

void TKVNRoutine::Unprepare() { body_->Unprepare(); }

// The region is derived from the routine number, so two routines can lock independently only if
// their numbers differ. GetLockLength passes the same arguments, so offset and length describe one
// region.
std::int32_t TKVNRoutine::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Routine, routine_number_, lock_type).Offset;
}

std::int32_t TKVNRoutine::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Routine, routine_number_, lock_type).Length;
}

// Execute is the one privilege granted here, so the full set and the default set come to the same
// thing.
void TKVNRoutine::GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) {
  Grant(grantor, grantee, kPrivilegeExecute);
}

void TKVNRoutine::GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) {
  Grant(grantor, grantee, kPrivilegeExecute);
}

namespace {

// Items of a routine node: the parameter list, the RETURNS holder and the EXTERNAL module.
constexpr std::int32_t kRoutineParamList = 0;
constexpr std::int32_t kRoutineReturns = 2;
constexpr std::int32_t kRoutineModule = 4;

// Callers may pass either the whole statement or the routine node itself; a statement is unwrapped
// to its first item. A null argument comes back as null, which the callers check for.
const TKVNExprToken* RoutineNode(const TKVNExprToken* statement) {
  if (statement != nullptr && statement->Kind == kKindStatement) return statement->Item(0);
  return statement;
}

std::int32_t ModeOfCode(std::uint8_t code) {
  if (code == kParamOut) return kParamModeOut;
  if (code == kParamInOut) return kParamModeInOut;
  // In is the fallback, so a declaration whose code is neither Out nor InOut becomes an input
  // parameter.
  return kParamModeIn;
}

// Type attributes from a parameter declaration's type node.
void TypeParam(TKVNRoutineParam& param, const TKVNExprToken* declaration) {
  const TKVNExprToken* type = declaration->Item(0);
  if (type == nullptr) return;
  // The order matters: setting the type normalizes the other attributes, and the length, scale and
  // collation are each fitted to the data type and sub type in force at that moment. Setting the
  // type last could undo the declared values.
  param.SetDataType(type->DataType);
  param.SetSubType(type->SubType);
  param.SetLength(type->Length);
  param.SetScale(type->Scale);
  param.SetCollation(type->Collation);
}

}  // namespace

void TKVNRoutine::DefineParams(const TKVNExprToken* statement) {
  // The list is rebuilt from scratch, so a statement without a parameter list leaves the routine
  // with no parameters.
  params_->Clear();
  const TKVNExprToken* routine = RoutineNode(statement);
  const TKVNExprToken* list = routine != nullptr ? routine->Item(kRoutineParamList) : nullptr;
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
    const TKVNExprToken* declaration = list->Item(i);
    if (declaration == nullptr) continue;
    // The unique_ptr holds the parameter until the list has accepted it. If a setter or Add
    // throws, the parameter is freed here; release() after a successful Add leaves it to the list.
    auto param = std::unique_ptr<TKVNRoutineParam>(
        static_cast<TKVNRoutineParam*>(params_->NewObject()));
    param->SetName(declaration->Name);
    param->SetMode(ModeOfCode(declaration->Code));
    TypeParam(*param, declaration);
    if (const TKVNExprToken* description = declaration->Item(1))
      param->SetDescription(description->Text);
    params_->Add(param.get());
    param.release();
  }
}

void TKVNRoutine::DefineResult(const TKVNExprToken* statement) {
  const TKVNExprToken* routine = RoutineNode(statement);
  const TKVNExprToken* holder = routine != nullptr ? routine->Item(kRoutineReturns) : nullptr;
  const TKVNExprToken* declaration = holder != nullptr ? holder->Item(0) : nullptr;
  // Clearing comes before the check, so a statement without a RETURNS declaration also wipes an
  // earlier result. It removes the name and mode set at construction as well, which is why both
  // are set again below.
  result_->Clear();
  if (declaration == nullptr) return;
  result_->SetName("Result");
  result_->SetMode(kParamModeResult);
  TypeParam(*result_, declaration);
}

void TKVNRoutine::DefineExternalModule(const TKVNExprToken* statement) {
  const TKVNExprToken* routine = RoutineNode(statement);
  const TKVNExprToken* module = routine != nullptr ? routine->Item(kRoutineModule) : nullptr;
  // The presence of a module node alone decides the kind of routine: without one the body is SQL,
  // with one the routine is external.
  if (module == nullptr) {
    SetImplementation(kRoutineSQL);
    return;
  }
  SetImplementation(kRoutineExternal);
  SetModule(static_cast<TKVNModule*>(Root()->Modules()->FindByName(module->Name, true)));
}

void TKVNRoutine::SetImplementation(std::int32_t implementation) {
  if (implementation == implementation_) return;
  implementation_ = implementation;
  SetModified(true);
}

void TKVNRoutine::SetRoutineNumber(std::int32_t number) {
  if (number == routine_number_) return;
  routine_number_ = number;
  SetModified(true);
}

void TKVNRoutine::SetModuleName(const std::string& name) {
  if (name == module_name_) return;
  module_name_ = name;
  // The cached object belongs to the old name and would otherwise be returned by GetModule.
  module_ = nullptr;
  SetModified(true);
}

TKVNModule* TKVNRoutine::GetModule() {
  // The module is looked up on first use and cached. SetModuleName, Assign, LoadFromStream and
  // ResetReferences clear the cache so that the next call searches by the current name.
  if (module_ == nullptr && Root() != nullptr)
    module_ = static_cast<TKVNModule*>(Root()->Modules()->FindByName(module_name_, true));
  return module_;
}

void TKVNRoutine::SetModule(TKVNModule* module) {
  module_ = module;
  // A null module only drops the cached pointer and keeps the name. A module whose name differs
  // from the stored one just in case keeps the stored spelling and does not mark the routine
  // modified.
  if (module == nullptr || EqualsIgnoreCase(module->GetName(), module_name_)) return;
  module_name_ = module->GetName();
  SetModified(true);
}

void TKVNRoutine::OpenExternal() {
  // SQL routines never open a handle, and an external routine reuses the one it has, so repeated
  // calls acquire it only once.
  if (implementation_ != kRoutineExternal || external_handle_ != nullptr) return;
  TKVNModule* module = GetModule();
  external_handle_ = module->AcquireHandle(kModuleExternalRoutines);
  // The module that issued the handle is remembered apart from module_, which may be cleared or
  // pointed elsewhere while the handle is open. It is recorded only after the handle has been
  // acquired.
  external_module_ = module;
}

void TKVNRoutine::CallExternal(std::vector<TKVNValue*>& values) {
  OpenExternal();
  // OpenExternal returns quietly for an SQL routine, so a missing handle is how such a call is
  // noticed here.
  if (external_handle_ == nullptr)
    RaiseMetadataError(FormatText("The %s %s is not an external routine",
                                  {GetKindName(), GetName()}),
                       0, 0);
  // The values follow the parameters in order, a function's result after them.
  std::vector<TKVNValue*> outputs;
  const std::int32_t count = params_->Count();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    // A function with two In parameters called with three values yields modes In, In and Result:
    // index 2 is past the count, so the third value is the output. For a procedure a value past
    // the parameters gets kParamModeNone and is passed along without being listed as an output.
    const std::int32_t mode = index < count ? params_->GetParam(index)->Mode()
                              : result_ != nullptr && function_ ? kParamModeResult
                                                                : kParamModeNone;
    if (mode == kParamModeOut || mode == kParamModeInOut || mode == kParamModeResult)
      outputs.push_back(values[i]);
  }
  external_module_->CallRoutine(external_handle_, GetName(), values, outputs);
}

// Without an open handle this does nothing, so it can be called before every load and on
// destruction. The handle goes back to the module that issued it, not to whatever GetModule would
// find now.
void TKVNRoutine::CloseExternal() {
  if (external_handle_ == nullptr) return;
  TKVNModule* module = external_module_;
  external_module_ = nullptr;
  module->CloseAndRelease(external_handle_);
}

namespace {

TKVNSchema* SchemaOfList(const TKVNConfigObjects& list) {
  // The result is null when the list has no parent or its parent is not a schema, and each caller
  // then skips the schema-wide step.
  return dynamic_cast<TKVNSchema*>(list.Parent());
}

// The columns of "Procedures"; "Functions" adds the result's type after them.
void DefineRoutineTable(TKVNSystemTableDefinition& table, bool function) {
  if (!function) {
    DefineInformationTable(
        table,
        {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoClob("Attributes"),
         InfoDecimal("Version", 2), InfoVarChar("Implementation", 15, true),
         InfoClob("Definition"), InfoVarChar("ModuleName", 60, true), InfoInteger("NumParams")},
        {"Name"});
    return;
  }
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoClob("Attributes"),
       InfoDecimal("Version", 2), InfoVarChar("Implementation", 15, true), InfoClob("Definition"),
       InfoVarChar("ModuleName", 60, true), InfoInteger("NumParams"),
       InfoVarChar("Type", 30, true), InfoVarChar("Collation", 40, true), InfoInteger("Length"),
       InfoInteger("Precision"), InfoInteger("Scale")},
      {"Name"});
}

}  // namespace

TKVNConfigObject* TKVNProcedures::CreateObject() { return new TKVNProcedure(Root(), Catalog()); }

TKVNPrivilegedConfigObject* TKVNProcedures::CreateObjectFor(TKVNUser* user) {
  return new TKVNProcedure(Root(), Catalog(), user);
}

void TKVNProcedures::CheckUnique(const TKVNConfigObject& object) {
  // Procedures and functions share one set of names, so each list also asks the other. A check
  // started here goes to the functions, whose own check calls back into this method; the flag is
  // set by then, so the second entry returns at once and the recursion ends.
  if (checking_) return;
  TKVNScopedFlag guard(checking_);
  TKVNPrivilegedCatalogObjects::CheckUnique(object);
  if (TKVNSchema* schema = SchemaOfList(*this)) schema->Functions()->CheckUnique(object);
}

void TKVNProcedures::Changed() {
  // The schema's combined routine list is built from both procedures and functions, so a change in
  // either list has it rebuilt.
  if (TKVNSchema* schema = SchemaOfList(*this)) schema->RebuildRoutines();
}

void TKVNProcedures::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineRoutineTable(table, false);
}

TKVNConfigObject* TKVNFunctions::CreateObject() { return new TKVNFunction(Root(), Catalog()); }

TKVNPrivilegedConfigObject* TKVNFunctions::CreateObjectFor(TKVNUser* user) {
  return new TKVNFunction(Root(), Catalog(), user);
}

void TKVNFunctions::CheckUnique(const TKVNConfigObject& object) {
  // The mirror of the check in TKVNProcedures. Each list has its own flag, so a check may start
  // from either side and still visits both lists once.
  if (checking_) return;
  TKVNScopedFlag guard(checking_);
  TKVNPrivilegedCatalogObjects::CheckUnique(object);
  if (TKVNSchema* schema = SchemaOfList(*this)) schema->Procedures()->CheckUnique(object);
}

void TKVNFunctions::Changed() {
  if (TKVNSchema* schema = SchemaOfList(*this)) schema->RebuildRoutines();
}

void TKVNFunctions::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineRoutineTable(table, true);
}

}  // namespace kvn
