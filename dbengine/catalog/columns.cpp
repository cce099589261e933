// Columns: the type setters, the validation rules with their messages, the stream and
// structure forms with their version gates, the expressions and the references they keep,
// the comparison that tells ALTER TABLE what to rebuild, and the list's row layout.
#include "dbengine/catalog/columns.h"

#include <algorithm>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"

namespace kvn {
namespace {

// From this version on, a column's stream form ends with the two key flags. Save and load must
// test the same gate, or the reader loses its place for whatever follows the column.
constexpr pw::Currency kVersion107 = 10700;
// Validate accepts declared lengths from 1 to 1024. The check in LoadFromStream is looser: it
// allows 1028, which is this length plus the 4 bytes of prefix, so a length of 1026 loads but
// fails validation.
constexpr std::int32_t kMaxCharacterLength = 1024;
// The widest value a row holds in place: the longest varying text with its length prefix.
constexpr std::int32_t kMaxRowValueSize = kMaxCharacterLength + 4;
constexpr std::int32_t kMaxScale = 4;
constexpr std::int32_t kMaxCompression = 9;
// Bytes of a BLOB reference in a row: the null flag, the first block and the size.
constexpr std::int32_t kBlobReferenceBytes = 9;

// The version a column's stream form follows: its list's, else its catalog's.
pw::Currency StreamVersionOf(const TKVNColumn& column) {
  // The list is asked first because a list without a catalog carries its own version. The column
  // alone would report 0 there, and every version gate in the stream form would close.
  if (const TKVNColumns* list = column.OwnerList()) return list->GetCatalogVersion();
  return column.GetVersion();
}

std::string ExprText(const TKVNCompiledExpr* expression) {
  return expression != nullptr ? expression->SQLText() : std::string();
}

// Compares the SQL text without regard to case, and a missing expression counts as empty text.
// CompareForAlter uses this looser test, while Equals goes through SameExpr, where a missing
// expression matches only another missing one.
bool SameExprText(const TKVNCompiledExpr* a, const TKVNCompiledExpr* b) {
  return EqualsIgnoreCase(ExprText(a), ExprText(b));
}

bool SameExpr(const TKVNCompiledExpr* a, const TKVNCompiledExpr* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->Equals(*b);
}

}  // namespace

// ---- TKVNSelectedColumns

TKVNColumn* TKVNSelectedColumns::GetColumn(std::int32_t index) const {
  return static_cast<TKVNColumn*>(Item(index));
}

// ---- column expressions

TKVNColumnExpr::TKVNColumnExpr(TKVNColumn* column) : TKVNCatalogExpr(column), column_(column) {}

// Runs before the base destructor, which releases the nodes of Tree, so clearing the pointer here
// is what keeps a borrowed tree alive for its owner.
TKVNColumnExpr::~TKVNColumnExpr() {
  // A tree that is not the expression's own is left to its owner.
  if (!owns_tree_) Tree = nullptr;
}

// Generated and default column expressions override this with 0, which lifts the ban on user
// functions for them.
std::int32_t TKVNColumnExpr::ParseFlags() const { return kNoUserFunctions; }

// An expression with a catalog uses the services of the configuration, and one without uses those
// set on its column list. Validator and Builder choose the same way. The result can be nullptr, in
// which case Parse gives no tree, Validate does nothing and BuildText gives empty text.
TKVNExprParser* TKVNColumnExpr::Parser() const {
  if (CurrentCatalog() != nullptr)
    return column_->Root() != nullptr ? column_->Root()->Parser : nullptr;
  TKVNColumns* list = column_->OwnerList();
  return list != nullptr ? list->Parser : nullptr;
}

TKVNExprValidater* TKVNColumnExpr::Validator() const {
  if (CurrentCatalog() != nullptr)
    return column_->Root() != nullptr ? column_->Root()->Validator : nullptr;
  TKVNColumns* list = column_->OwnerList();
  return list != nullptr ? list->Validator : nullptr;
}

TKVNExprBuilder* TKVNColumnExpr::Builder() const {
  if (CurrentCatalog() != nullptr)
    return column_->Root() != nullptr ? column_->Root()->Builder : nullptr;
  TKVNColumns* list = column_->OwnerList();
  return list != nullptr ? list->Builder : nullptr;
}

TKVNExprToken* TKVNColumnExpr::Parse() {
  // Must come before Parser(), which chooses the service by the current catalog.
  ResetCatalog();
  TKVNExprParser* parser = Parser();
  if (parser == nullptr || SQLText().empty()) return nullptr;
  parser->Initialize(*this);
  return parser->ParseExpression(ParseFlags());
}

std::int32_t TKVNGeneratedColumnExpr::ParseFlags() const { return 0; }

TKVNExprToken* TKVNDefaultColumnExpr::Parse() {
  ResetCatalog();
  // Without a catalog a default expression keeps its text but gets no tree, even when the list has
  // a parser of its own.
  if (CurrentCatalog() == nullptr) return nullptr;
  return TKVNColumnExpr::Parse();
}

std::int32_t TKVNDefaultColumnExpr::ParseFlags() const { return 0; }

void TKVNColumnExpr::Validate() {
  ResetCatalog();
  TKVNExprValidater* validator = Validator();
  if (validator == nullptr) return;
  validator->SetExpression(this);
  // The base class leaves the result type free. Here the column's type and subtype are passed as
  // the expected result, so they have to be set before the validator runs.
  validator->ExpectedType = column_->DataType();
  validator->ExpectedSubType = column_->SubType();
  validator->Validate();
}

TKVNTableLink* TKVNColumnExpr::GetOwnerTable() const {
  TKVNColumns* list = column_->OwnerList();
  return list != nullptr ? TableOf(*list) : nullptr;
}

void TKVNColumnExpr::GetSchemaName(const TKVNExprToken*, std::string& name) {
  // "Default" stands unless the expression is bound in a real catalog and its table is a schema
  // object with a schema.
  name = "Default";
  if (dynamic_cast<TKVNCatalog*>(CurrentCatalog()) == nullptr) return;
  const auto* table = dynamic_cast<const TKVNPrivilegedSchemaObject*>(GetOwnerTable());
  const TKVNSchema* schema = table != nullptr ? table->GetSchema() : nullptr;
  if (schema != nullptr) name = schema->Name();
}

void TKVNColumnExpr::GetTableName(const TKVNExprToken*, std::string& name) {
  // An unqualified name must stay a column of the own table, also in a list without one.
  TKVNColumns* list = column_->OwnerList();
  name = list != nullptr ? list->GetParentName() : std::string();
  if (name.empty()) name = "__Column";
}

void TKVNColumnExpr::BindName(TKVNExprToken* node, std::uint8_t kind) {
  // With a real catalog the base class does the binding. Otherwise only the column's own list can
  // be searched, so just column references are bound and nodes of other kinds stay as they are.
  if (dynamic_cast<TKVNCatalog*>(CurrentCatalog()) != nullptr) {
    TKVNCatalogExpr::BindName(node, kind);
    return;
  }
  if (kind != kKindColumnRef) return;
  TKVNColumns* list = column_->OwnerList();
  if (list == nullptr) return;
  try {
    TKVNColumn* column = list->FindColumn(node->Name, true);
    node->CatalogObject = column;
    // A mapped number takes precedence over the position: a column at position 5 mapped to 3 gets
    // ordinal 3, and with a mapped number of 0 it gets 5.
    node->Ordinal = column->MappedNumber() != 0 ? column->MappedNumber() : column->Position();
    node->SetDataType(column->DataType());
    node->SetSubType(column->SubType());
    node->SetLength(column->Length());
    node->SetScale(column->Scale());
    node->Collation = column->Collation();
  } catch (const EKVNException& e) {
    // The lookup knows nothing of the expression's text, so its message is raised again with the
    // line and column of the name.
    RaiseError(e.ErrorMsg(), node->Line, node->Column);
  }
}

void TKVNColumnExpr::AddColumnReference(TKVNExprToken* node) {
  if (node->Bound != nullptr) return;  // a column of another table
  auto* column = dynamic_cast<TKVNColumn*>(node->CatalogObject);
  // The same column may be added many times while the expression is bound; AfterPrepare reduces
  // the list to one entry for each.
  TKVNSelectedColumns* references = ReferenceColumns();
  if (column != nullptr && references != nullptr) references->Add(column);
}

void TKVNColumnExpr::AddFunctionReference(TKVNExprToken*) {
  // User functions are found through the catalog's default schema; a list without a catalog
  // has none, and its expressions are parsed without them.
  if (MarksFunctionCalls()) column_->SetCallsFunctions(true);
}

void TKVNColumnExpr::AfterPrepare() {
  for (TKVNSelectedConfigObjects* list :
       {static_cast<TKVNSelectedConfigObjects*>(ReferenceColumns()), ReferenceFunctions()}) {
    if (list == nullptr) continue;
    // References arrive in the order the expression names them, with repeats. Ids 7, 3, 7 end up
    // as 3, 7, so AfterUnprepare visits each referenced column once.
    list->SortByID();
    list->RemoveDuplicates();
  }
}

void TKVNColumnExpr::AfterUnprepare() {
  if (TKVNSelectedColumns* references = ReferenceColumns()) {
    // Undoes the back links made by LinkDependentColumns: this column is taken out of the
    // dependents of every column it refers to. The references must be walked before they are
    // cleared, because they are the only record of which columns to visit.
    for (std::int32_t i = 0; i < references->Count(); ++i) {
      TKVNSelectedColumns* dependents = references->GetColumn(i)->DependentColumns();
      for (std::int32_t j = 0; j < dependents->Count(); ++j) {
        // Matched by id. One deletion is enough, since LinkDependentColumns leaves no duplicates
        // in a dependents list.
        if (dependents->Item(j)->ID() == column_->ID()) {
          dependents->Delete(j);
          break;
        }
      }
    }
    references->Clear();
  }
  if (TKVNSelectedConfigObjects* functions = ReferenceFunctions()) functions->Clear();
  if (MarksFunctionCalls()) column_->SetCallsFunctions(false);
}

void TKVNColumnExpr::BuildText(const TKVNExprToken* node, bool formatted, std::string& text,
                               bool with_values, bool with_costs) {
  text.clear();
  if (Builder() == nullptr) return;
  TKVNExprBuilder& builder = *Builder();
  // The builder belongs to the configuration or the list and is shared between expressions. It is
  // cleared before use so that no earlier text is mixed in, every option is set anew, and it is
  // cleared again once the text has been taken.
  builder.Clear();
  builder.IndentLevel = -1;
  builder.Formatted = formatted ? 1 : 0;
  builder.WithValues = with_values ? 1 : 0;
  builder.WithCosts = with_costs ? 1 : 0;
  // A null node means the whole tree.
  builder.BuildExpression(node != nullptr ? node : Tree);
  text = builder.GetText();
  builder.Clear();
}

// The reference lists belong to the column, not to the expression, and these overrides choose the
// pair an expression fills. Generated and computed expressions use the same pair, which works
// because MakeGenerated and MakeComputed each drop the other kind. Defaults have a pair of their
// own.
TKVNSelectedColumns* TKVNGeneratedColumnExpr::ReferenceColumns() const {
  return Column()->ReferencedColumns();
}
TKVNSelectedConfigObjects* TKVNGeneratedColumnExpr::ReferenceFunctions() const {
  return Column()->ReferencedFunctions();
}
TKVNSelectedColumns* TKVNComputedColumnExpr::ReferenceColumns() const {
  return Column()->ReferencedColumns();
}
TKVNSelectedConfigObjects* TKVNComputedColumnExpr::ReferenceFunctions() const {
  return Column()->ReferencedFunctions();
}
TKVNSelectedColumns* TKVNDefaultColumnExpr::ReferenceColumns() const {
  return Column()->DefaultColumns();
}
TKVNSelectedConfigObjects* TKVNDefaultColumnExpr::ReferenceFunctions() const {
  return Column()->DefaultFunctions();
}

// ---- TKVNColumn

TKVNColumn::TKVNColumn(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNCatalogObject(root, catalog),
      dependent_columns_(std::make_unique<TKVNSelectedColumns>(root)) {
  dependent_columns_->SetParent(this);
}

TKVNColumn::~TKVNColumn() {
  // Each expression is destroyed before the lists it records its references in, since it reaches
  // those lists through this column.
  default_expr_.reset();
  default_columns_.reset();
  default_functions_.reset();
  computed_expr_.reset();
  generated_expr_.reset();
  FreeReferenceLists();
  dependent_columns_.reset();
}

// Gives nullptr for a column whose parent is not a TKVNColumns list, including one with no parent,
// so every caller has to test the result.
TKVNColumns* TKVNColumn::OwnerList() const { return dynamic_cast<TKVNColumns*>(Parent()); }

void TKVNColumn::SetHidden(bool flag) {
  if (flag == Hidden()) return;
  TKVNCatalogObject::SetHidden(flag);
  SetModified(true);
}

void TKVNColumn::SetReadOnly(bool flag) {
  if (flag == ReadOnly()) return;
  TKVNCatalogObject::SetReadOnly(flag);
  SetModified(true);
}

void TKVNColumn::CollectDependents() {
  if (Catalog() == nullptr) return;
  // The search starts at the catalog's combined list of tables and views, not at this column's own
  // table, so that objects elsewhere can report that they use the column. Without a catalog or
  // such a list nothing is collected.
  if (TKVNConfigObjects* tables = Catalog()->DefaultTablesAndViews())
    tables->RegisterReference(this);
}

void TKVNColumn::RenameInDependents(const std::string& new_name) {
  if (Catalog() == nullptr) return;
  if (TKVNConfigObjects* tables = Catalog()->DefaultTablesAndViews())
    tables->UpdateReferenceName(this, new_name);
}

void TKVNColumn::RegisterReference(TKVNConfigObject* object) {
  // The reference lists are filled while the expressions are prepared, so asking them earlier
  // could miss a dependent. Preparation can raise the errors of a broken expression here.
  Prepare();
  const bool is_column = dynamic_cast<TKVNColumn*>(object) != nullptr;
  // These flags guard the pointers: the reference lists exist only while the column is generated
  // or computed, and the default lists only while it has a default. An object that is not a column
  // is looked up among the functions.
  if (generated_ || computed_) {
    if (is_column)
      referenced_columns_->RegisterReference(object);
    else
      referenced_functions_->RegisterReference(object);
  }
  if (has_default_) {
    if (is_column)
      default_columns_->RegisterReference(object);
    else
      default_functions_->RegisterReference(object);
  }
}

void TKVNColumn::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  Prepare();
  if (generated_ || computed_) {
    referenced_columns_->UpdateReferenceID(object, new_id);
    referenced_functions_->UpdateReferenceID(object, new_id);
  }
  if (has_default_) {
    default_columns_->UpdateReferenceID(object, new_id);
    default_functions_->UpdateReferenceID(object, new_id);
  }
}

void TKVNColumn::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  Prepare();
  const bool is_column = dynamic_cast<TKVNColumn*>(object) != nullptr;
  const std::uint8_t kind = is_column ? kKindColumnRef : kKindFunctionCall;
  // The object must still carry its old name when this runs, because that is the name replaced in
  // the expression text. Renaming it first would leave the text unchanged.
  const std::string old_name = object->GetName();
  auto refers = [&](const TKVNSelectedConfigObjects* columns,
                    const TKVNSelectedConfigObjects* functions) {
    const TKVNSelectedConfigObjects* list = is_column ? columns : functions;
    // Whether an expression uses the object is decided by id, so a column of the same name in
    // another table causes no rewrite, and the catalog is marked modified only when a reference
    // was found.
    return list != nullptr && list->FindByID(object->ID(), false) != nullptr;
  };
  if ((generated_ || computed_) &&
      refers(referenced_columns_.get(), referenced_functions_.get())) {
    if (computed_) computed_expr_->RenameReference(kind, old_name, new_name);
    if (generated_) generated_expr_->RenameReference(kind, old_name, new_name);
    SetModified(true);
  }
  if (has_default_ && refers(default_columns_.get(), default_functions_.get())) {
    default_expr_->RenameReference(kind, old_name, new_name);
    SetModified(true);
  }
}

std::int64_t TKVNColumn::MemorySize() const {
  std::int64_t size = TKVNCatalogObject::MemorySize() +
                      static_cast<std::int64_t>(sizeof(TKVNColumn) - sizeof(TKVNCatalogObject)) +
                      StringMemorySize(error_message_) + StringMemorySize(source_name_) +
                      dependent_columns_->MemorySize();
  for (const TKVNCompiledExpr* expression :
       {static_cast<const TKVNCompiledExpr*>(generated_expr_.get()),
        static_cast<const TKVNCompiledExpr*>(computed_expr_.get()),
        static_cast<const TKVNCompiledExpr*>(default_expr_.get())})
    if (expression != nullptr) size += expression->MemorySize();
  for (const TKVNConfigObjects* list :
       {static_cast<const TKVNConfigObjects*>(referenced_columns_.get()),
        static_cast<const TKVNConfigObjects*>(referenced_functions_.get()),
        static_cast<const TKVNConfigObjects*>(default_columns_.get()),
        static_cast<const TKVNConfigObjects*>(default_functions_.get())})
    if (list != nullptr) size += list->MemorySize();
  return size;
}

void TKVNColumn::CopyExpressions(const TKVNColumn& other) {
  // The Make calls are used instead of the setters, so copying neither marks the catalog modified
  // nor changes the read-only flag. Each creates the expression and its lists before the Assign
  // that fills them. If this column was computed and the other is generated, MakeGenerated(true)
  // drops the computed expression and MakeComputed(false) then finds nothing to do.
  MakeGenerated(other.generated_);
  if (generated_) generated_expr_->Assign(*other.generated_expr_);
  MakeComputed(other.computed_);
  if (computed_) computed_expr_->Assign(*other.computed_expr_);
  if (generated_ || computed_) {
    referenced_columns_->Assign(*other.referenced_columns_);
    referenced_functions_->Assign(*other.referenced_functions_);
  }
  // Copied after the old generated or computed expression is gone, since unpreparing one can reset
  // this flag through AfterUnprepare.
  calls_functions_ = other.calls_functions_;
  MakeDefault(other.has_default_);
  if (has_default_) {
    default_expr_->Assign(*other.default_expr_);
    default_columns_->Assign(*other.default_columns_);
    default_functions_->Assign(*other.default_functions_);
  }
}

void TKVNColumn::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObject::Assign(other);
  const auto* column = dynamic_cast<const TKVNColumn*>(&other);
  // From an object of another class only the base part is taken.
  if (column == nullptr) return;
  row_offset_ = column->row_offset_;
  data_type_ = column->data_type_;
  sub_type_ = column->sub_type_;
  length_ = column->length_;
  data_size_ = column->data_size_;
  scale_ = column->scale_;
  collation_ = column->collation_;
  not_null_ = column->not_null_;
  error_code_ = column->error_code_;
  error_message_ = column->error_message_;
  identity_ = column->identity_;
  generated_by_default_ = column->generated_by_default_;
  identity_seed_ = column->identity_seed_;
  identity_increment_ = column->identity_increment_;
  CopyExpressions(*column);
  dependent_columns_->Assign(*column->dependent_columns_);
  compression_ = column->compression_;
  source_name_ = column->source_name_;
  in_unique_key_ = column->in_unique_key_;
  in_primary_key_ = column->in_primary_key_;
  // Key indexes hold the collation of each key column themselves, so they have to be told after
  // collation_ was copied directly, without SetCollation.
  PassCollationToKeyIndexes();
}

bool TKVNColumn::Equals(const TKVNConfigObject& other) const {
  // Row offset, source name, dependents and key flags are left out of the comparison, so two
  // columns with the same definition are equal even when they sit at different places in a row.
  if (!TKVNCatalogObject::Equals(other)) return false;
  const auto* column = dynamic_cast<const TKVNColumn*>(&other);
  if (column == nullptr) return true;
  return data_type_ == column->data_type_ && sub_type_ == column->sub_type_ &&
         length_ == column->length_ && data_size_ == column->data_size_ &&
         scale_ == column->scale_ && collation_ == column->collation_ &&
         not_null_ == column->not_null_ && error_code_ == column->error_code_ &&
         error_message_ == column->error_message_ && generated_ == column->generated_ &&
         SameExpr(generated_expr_.get(), column->generated_expr_.get()) &&
         identity_ == column->identity_ &&
         generated_by_default_ == column->generated_by_default_ &&
         identity_seed_ == column->identity_seed_ &&
         identity_increment_ == column->identity_increment_ &&
         computed_ == column->computed_ &&
         SameExpr(computed_expr_.get(), column->computed_expr_.get()) &&
         has_default_ == column->has_default_ &&
         SameExpr(default_expr_.get(), column->default_expr_.get()) &&
         compression_ == column->compression_;
}

void TKVNColumn::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNCatalogObject::SaveToStream(stream, structure_only);
  stream.WriteInt32(data_type_);
  stream.WriteInt32(sub_type_);
  stream.WriteInt32(length_);
  stream.WriteInt32(data_size_);
  stream.WriteInt32(scale_);
  // The short form stops here. It holds the type fields, identity, computed and compression, and
  // has no version gates. LoadFromStream reads the full form only, so the two cannot be exchanged.
  if (structure_only) {
    stream.WriteBoolean(identity_);
    stream.WriteBoolean(computed_);
    stream.WriteInt32(compression_);
    return;
  }
  const pw::Currency version = StreamVersionOf(*this);
  stream.WriteInt32(collation_);
  stream.WriteBoolean(not_null_);
  // The fields carry no tags, so their order and these gates are the whole format. A field added
  // here needs the same gate at the same place in LoadFromStream, or older streams can no longer
  // be read.
  if (version >= kVersion204) {
    stream.WriteInt32(error_code_);
    stream.WriteString(error_message_, 0, false);
  }
  // The test is strict: a stream of exactly kVersion100 has no generated column data, and the
  // loader then turns the column into one that is not generated.
  if (version > kVersion100) {
    stream.WriteBoolean(generated_);
    if (generated_) generated_expr_->SaveToStream(stream);
  }
  stream.WriteBoolean(identity_);
  stream.WriteBoolean(generated_by_default_);
  stream.WriteInt32(identity_seed_);
  stream.WriteInt32(identity_increment_);
  stream.WriteBoolean(computed_);
  if (computed_) computed_expr_->SaveToStream(stream);
  stream.WriteBoolean(has_default_);
  if (has_default_) default_expr_->SaveToStream(stream);
  stream.WriteInt32(compression_);
  stream.WriteString(source_name_, 0, false);
  if (version >= kVersion107) {
    stream.WriteBoolean(in_unique_key_);
    stream.WriteBoolean(in_primary_key_);
  }
}

void TKVNColumn::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObject::LoadFromStream(stream);
  // Has to be the version the stream was written under. With another one a gate would open or
  // close wrongly and every later field would be read from the wrong place.
  const pw::Currency version = StreamVersionOf(*this);
  data_type_ = stream.ReadInt32();
  sub_type_ = stream.ReadInt32();
  length_ = stream.ReadInt32();
  data_size_ = stream.ReadInt32();
  scale_ = stream.ReadInt32();
  // The row layout and key sizes add these up before anything validates the column.
  // The declared length bounds what a value writes into its field, padding included.
  if (data_type_ < 0 || data_type_ > kTypeDayTimeInterval || data_size_ < 0 || length_ < 0 ||
      (data_type_ != kTypeLargeObject &&
       (data_size_ > kMaxRowValueSize || length_ > kMaxRowValueSize)))
    RaiseStreamDamaged(*this);
  collation_ = stream.ReadInt32();
  not_null_ = stream.ReadBoolean();
  if (version >= kVersion204) {
    error_code_ = stream.ReadInt32();
    error_message_ = stream.ReadString(false);
  }
  if (version > kVersion100) {
    // The Make call creates the expression object that the next line loads into. Using
    // SetGenerated would also mark the catalog modified and set the column read-only just because
    // it was read.
    MakeGenerated(stream.ReadBoolean());
    if (generated_) generated_expr_->LoadFromStream(stream);
  } else {
    MakeGenerated(false);
  }
  identity_ = stream.ReadBoolean();
  generated_by_default_ = stream.ReadBoolean();
  identity_seed_ = stream.ReadInt32();
  identity_increment_ = stream.ReadInt32();
  MakeComputed(stream.ReadBoolean());
  if (computed_) computed_expr_->LoadFromStream(stream);
  MakeDefault(stream.ReadBoolean());
  if (has_default_) default_expr_->LoadFromStream(stream);
  compression_ = stream.ReadInt32();
  source_name_ = stream.ReadString(false);
  if (version >= kVersion107) {
    in_unique_key_ = stream.ReadBoolean();
    in_primary_key_ = stream.ReadBoolean();
  }
}

void TKVNColumn::Validate() {
  TKVNCatalogObject::Validate();
  // Type 0 is what a column without a type holds. It is tested first because the rules below
  // depend on the type, and the first broken rule is the one reported.
  if (data_type_ == 0) RaiseInvalidDataType();
  if (data_type_ == kTypeCharacter || data_type_ == kTypeBytes) {
    if (length_ < 1) RaiseSizeBelowMinimum();
    if (length_ > kMaxCharacterLength) RaiseSizeAboveMaximum();
  }
  // Only decimals have their scale checked, from 0 to 4 inclusive.
  if (data_type_ == kTypeDecimal) {
    if (scale_ < 0) RaiseScaleBelowMinimum();
    if (scale_ > kMaxScale) RaiseScaleAboveMaximum();
  }
  // Large objects may use levels 0 to 9. Any other type must have 0, so changing a compressed
  // large object to an integer fails here until the compression is reset.
  if (data_type_ == kTypeLargeObject ? (compression_ < 0 || compression_ > kMaxCompression)
                                     : compression_ != 0)
    RaiseInvalidCompression();
  // Identity, generated and default all supply a value when none is given, so no two of them may
  // be combined. A computed column with a default is not refused here.
  if (identity_) {
    if (data_type_ != kTypeInteger) RaiseInvalidIdentityType();
    if (has_default_) RaiseIdentityDefault();
  }
  if (generated_) {
    if (identity_) RaiseIdentityGenerated();
    if (has_default_) RaiseGeneratedDefault();
  }
}

void TKVNColumn::Prepare() {
  // A generated expression is prepared only once the column's list belongs to some holder.
  // Computed and default expressions are prepared in a free-standing list as well.
  if (generated_ && OwnerList() != nullptr && OwnerList()->Parent() != nullptr)
    generated_expr_->Prepare();
  if (computed_) computed_expr_->Prepare();
  if (has_default_) default_expr_->Prepare();
}

void TKVNColumn::Unprepare() {
  // Goes by the pointers and not by the conditions in Prepare, so an expression prepared while the
  // list had a parent is still released after the column has left it.
  if (generated_expr_ != nullptr) generated_expr_->Unprepare();
  if (computed_expr_ != nullptr) computed_expr_->Unprepare();
  if (default_expr_ != nullptr) default_expr_->Unprepare();
}

void TKVNColumn::CheckModifiable() const {
  TKVNCatalogObject::CheckModifiable();
  // The row id column belongs to the engine, and its name is matched without regard to case, so no
  // spelling of it gets past this check.
  if (EqualsIgnoreCase(Name(), kRowIDColumnName)) RaiseSystemObjectError();
}

void TKVNColumn::RaiseRule(const std::string& message) const {
  // A broken column rule has no place in an SQL text, hence the zero line and column.
  RaiseMetadataError(message, 0, 0);
}

void TKVNColumn::RaiseInvalidDataType() const {
  RaiseRule(FormatText("The data type %s is invalid", {DataTypeName(data_type_, sub_type_)}));
}
void TKVNColumn::RaiseSizeBelowMinimum() const {
  RaiseRule(FormatText("The size is below the minimum of %s", {IntToText(1)}));
}
void TKVNColumn::RaiseSizeAboveMaximum() const {
  RaiseRule(
      FormatText("The size is above the maximum of %s", {IntToText(kMaxCharacterLength)}));
}
void TKVNColumn::RaiseScaleBelowMinimum() const {
  RaiseRule(FormatText("The scale is below the minimum of %s", {IntToText(0)}));
}
void TKVNColumn::RaiseScaleAboveMaximum() const {
  RaiseRule(FormatText("The scale is above the maximum of %s", {IntToText(kMaxScale)}));
}
void TKVNColumn::RaiseInvalidIdentityType() const {
  RaiseRule(FormatText("The data type %s is invalid for an identity column",
                       {DataTypeName(data_type_, sub_type_)}));
}
void TKVNColumn::RaiseIdentityDefault() const {
  RaiseRule("Default expressions cannot be specified for identity columns");
}
void TKVNColumn::RaiseRestartNotIdentity() const {
  RaiseRule("Only identity columns can have their sequence restarted");
}
void TKVNColumn::RaiseInvalidCompression() const {
  RaiseRule(FormatText("The compression %s is invalid", {IntToText(compression_)}));
}
void TKVNColumn::RaiseIdentityGenerated() const {
  RaiseRule("Identity columns cannot be also generated columns");
}
void TKVNColumn::RaiseGeneratedDefault() const {
  RaiseRule("Default expressions cannot be specified for generated columns");
}

void TKVNColumn::SetDataType(std::int32_t type) {
  if (type == data_type_) return;
  // Subtype, collation, scale, size and length all depend on the type, so they are adjusted
  // together with it. Setting data_type_ alone would leave values of the former type behind.
  NormalizeTypeAttributes(type, data_type_, sub_type_, collation_, scale_, data_size_, length_);
  SetModified(true);
}

void TKVNColumn::SetSubType(std::int32_t sub_type) {
  if (sub_type == sub_type_) return;
  ApplySubType(data_type_, sub_type, sub_type_, collation_, data_size_, length_);
  SetModified(true);
}

void TKVNColumn::SetLength(std::int32_t length) {
  const std::int32_t old_length = length_;
  const std::int32_t old_size = data_size_;
  // The length actually stored may differ from the one asked for, so the old and new results are
  // compared instead of the argument. A request that ends in the same length and size leaves the
  // catalog unmodified.
  TypeDataSize(data_type_, sub_type_, length, true, data_size_, length_);
  if (length_ != old_length || data_size_ != old_size) SetModified(true);
}

void TKVNColumn::SetScale(std::int32_t scale) {
  const std::int32_t old_scale = scale_;
  ApplyScale(data_type_, sub_type_, scale, scale_);
  if (scale_ != old_scale) SetModified(true);
}

void TKVNColumn::SetCollation(std::int32_t collation) {
  // What is compared and stored is the collation the type allows, not the one asked for.
  const std::int32_t applied = ApplyCollation(data_type_, sub_type_, collation);
  if (applied == collation_) return;
  collation_ = applied;
  SetModified(true);
  PassCollationToKeyIndexes();
}

void TKVNColumn::PassCollationToKeyIndexes() {
  TKVNColumns* list = OwnerList();
  TKVNTableLink* table = list != nullptr ? TableOf(*list) : nullptr;
  // Only stored tables with an index list qualify; for a view, a result set or a loose column
  // there is nothing to update.
  if (table == nullptr || !table->IsBaseTable() || table->Indexes() == nullptr) return;
  TKVNIndexes* indexes = table->Indexes();
  for (std::int32_t i = 0; i < indexes->Count(); ++i) {
    TKVNIndex* index = indexes->GetIndex(i);
    // Only indexes behind primary key, foreign key and unique constraints follow the column's
    // collation. Normal and text indexes keep the one they have.
    const std::int32_t type = index->IndexType();
    if (type != kIndexTypePrimaryKey && type != kIndexTypeForeignKey &&
        type != kIndexTypeUnique)
      continue;
    TKVNIndexColumns* key = index->Columns();
    for (std::int32_t j = 0; j < key->Count(); ++j)
      if (key->GetIndexColumn(j)->ColumnID() == ID())
        key->GetIndexColumn(j)->SetCollation(collation_);
  }
}

void TKVNColumn::SetCaseInsensitive(bool flag) {
  if (flag)
    collation_ |= kCollationCaseInsensitive;
  else
    collation_ &= ~kCollationCaseInsensitive;
  SetModified(true);
}

void TKVNColumn::SetNotNull(bool flag) { SetField(not_null_, flag); }
void TKVNColumn::SetErrorCode(std::int32_t code) { SetField(error_code_, code); }
void TKVNColumn::SetErrorMessage(const std::string& message) {
  SetField(error_message_, message);
}
void TKVNColumn::SetIdentity(bool flag) { SetField(identity_, flag); }
void TKVNColumn::SetGeneratedByDefault(bool flag) { SetField(generated_by_default_, flag); }
void TKVNColumn::SetIdentitySeed(std::int32_t seed) { SetField(identity_seed_, seed); }
void TKVNColumn::SetIdentityIncrement(std::int32_t increment) {
  SetField(identity_increment_, increment);
}
void TKVNColumn::SetCompression(std::int32_t compression) {
  SetField(compression_, compression);
}

void TKVNColumn::SetSourceName(const std::string& name) {
  // A new name that differs only in letter case counts as the same, and the stored spelling stays.
  if (EqualsIgnoreCase(name, source_name_)) return;
  source_name_ = name;
  SetModified(true);
}

void TKVNColumn::SetRestartIdentity(bool flag) {
  if (flag == restart_identity_) return;
  // Turning the request off is always allowed, even after the column stopped being an identity.
  // The flag is a passing request: it is not written to the stream and does not mark the catalog
  // modified.
  if (flag && !identity_) RaiseRestartNotIdentity();
  restart_identity_ = flag;
}

void TKVNColumn::EnsureReferenceLists() {
  // Lists that already exist are kept with their contents.
  if (referenced_columns_ == nullptr)
    referenced_columns_ = std::make_unique<TKVNSelectedColumns>(Root());
  if (referenced_functions_ == nullptr)
    referenced_functions_ = std::make_unique<TKVNSelectedConfigObjects>(Root());
}

void TKVNColumn::FreeReferenceLists() {
  referenced_columns_.reset();
  referenced_functions_.reset();
}

void TKVNColumn::MakeGenerated(bool flag) {
  // The early return also guards the pointer: the expression exists exactly while the flag is set,
  // so the branch that frees it never meets a null one.
  if (flag == generated_) return;
  if (flag) {
    // Drops the computed expression together with the shared reference lists, since generated_ is
    // still false at this point. EnsureReferenceLists below then creates empty ones for the new
    // expression.
    MakeComputed(false);
    generated_expr_ = std::make_unique<TKVNGeneratedColumnExpr>(this);
    generated_expr_->SetCatalog(Catalog());
    EnsureReferenceLists();
  } else {
    // Unprepared first, so that the columns it used forget this one.
    generated_expr_->Unprepare();
    generated_expr_.reset();
    if (!computed_) FreeReferenceLists();
  }
  generated_ = flag;
}

void TKVNColumn::MakeComputed(bool flag) {
  if (flag == computed_) return;
  if (flag) {
    MakeGenerated(false);
    computed_expr_ = std::make_unique<TKVNComputedColumnExpr>(this);
    computed_expr_->SetCatalog(Catalog());
    EnsureReferenceLists();
  } else {
    // Has to happen while the reference lists still exist, because AfterUnprepare walks them to
    // remove this column from the dependents of others.
    computed_expr_->Unprepare();
    computed_expr_.reset();
    if (!generated_) FreeReferenceLists();
  }
  computed_ = flag;
}

void TKVNColumn::MakeDefault(bool flag) {
  if (flag == has_default_) return;
  if (flag) {
    default_expr_ = std::make_unique<TKVNDefaultColumnExpr>(this);
    default_expr_->SetCatalog(Catalog());
    // Separate from the generated and computed lists, because a computed column may have a default
    // too and clearing the references of one must not lose those of the other.
    default_columns_ = std::make_unique<TKVNSelectedColumns>(Root());
    default_functions_ = std::make_unique<TKVNSelectedConfigObjects>(Root());
  } else {
    default_expr_->Unprepare();
    default_expr_.reset();
    default_columns_.reset();
    default_functions_.reset();
  }
  has_default_ = flag;
}

void TKVNColumn::SetGenerated(bool flag) {
  if (flag == generated_) return;
  // Goes through the setter so that the two kinds exclude each other here as well. The calls do
  // not recurse further, since clearing a flag never touches the other one.
  if (flag) SetComputed(false);
  MakeGenerated(flag);
  // Clearing the flag later does not undo this; the column stays read-only until SetReadOnly is
  // called.
  if (flag) SetReadOnly(true);
  SetModified(true);
}

void TKVNColumn::SetComputed(bool flag) {
  if (flag == computed_) return;
  if (flag) SetGenerated(false);
  MakeComputed(flag);
  if (flag) SetReadOnly(true);
  SetModified(true);
}

void TKVNColumn::SetHasDefault(bool flag) {
  if (flag == has_default_) return;
  MakeDefault(flag);
  SetModified(true);
}

std::int32_t TKVNColumn::GetRowBytes() const {
  // A value in the row takes its data size plus one byte for the null flag, so 4 bytes of data
  // occupy 5. A large object takes 9 bytes whatever its size, as only the reference is in the row.
  return data_type_ == kTypeLargeObject ? kBlobReferenceBytes : data_size_ + 1;
}

bool TKVNColumn::IsCharacter() const { return data_type_ == kTypeCharacter; }

bool TKVNColumn::IsCharacterOrClob() const {
  return data_type_ == kTypeCharacter ||
         (data_type_ == kTypeLargeObject && sub_type_ == kSubTypeClob);
}

std::int32_t TKVNColumn::CompareForAlter(TKVNColumn& existing) {
  // This column is the new definition and `existing` the stored one. The result combines one of
  // kept or converted with flags for the extra work: rewriting BLOBs, checking rows, rebuilding
  // keys or indexes.
  const TKVNColumn& o = existing;
  const bool same_storage = data_type_ == o.data_type_ && length_ == o.length_ &&
                            data_size_ == o.data_size_;
  const bool same_generated =
      generated_ == o.generated_ &&
      (!generated_ || SameExprText(generated_expr_.get(), o.generated_expr_.get()));
  const bool same_computed =
      computed_ == o.computed_ &&
      (!computed_ || SameExprText(computed_expr_.get(), o.computed_expr_.get()));
  // Computed values take no space in the row, so a changed computed expression still leaves the
  // stored column kept. Becoming computed, or ceasing to be, changes the row and needs a
  // conversion.
  std::int32_t flags = same_storage && same_generated && computed_ == o.computed_
                           ? kAlterColumnKept
                           : kAlterColumnConverted;
  if (data_type_ == kTypeLargeObject && compression_ != o.compression_)
    flags |= kAlterBlobsRewritten;
  // Only the step from nullable to NOT NULL can make existing rows invalid; the opposite change
  // needs no check.
  if (not_null_ && !o.not_null_) flags |= kAlterRowsChecked;
  // Stricter than the kept flag above, because it also asks for the same computed text. With a
  // changed computed expression the row stays as it is, yet keys and indexes on the column hold
  // outdated values and are rebuilt below.
  const bool values_kept = same_storage && same_generated && same_computed;
  // A change of collation alone is enough for constraints, as it can alter which key values are
  // equal. It does not reach the normal and text indexes handled further down.
  if (!values_kept || collation_ != o.collation_) {
    BuildDependents();
    TKVNSelectedConfigObjects* dependents = GetDependents();
    for (std::int32_t i = 0; i < dependents->Count(); ++i) {
      auto* constraint = dynamic_cast<TKVNConstraintLink*>(dependents->Item(i));
      if (constraint == nullptr) continue;
      // Every dependent constraint is marked, whatever its type; the type only decides which flag
      // is returned.
      constraint->SetAltered(true);
      const std::int32_t type = constraint->ConstraintType();
      if (type == kConstraintPrimaryKey || type == kConstraintForeignKey ||
          type == kConstraintUnique)
        flags |= kAlterKeysRebuilt;
      else if (type == kConstraintCheck)
        flags |= kAlterRowsChecked;
    }
  }
  if (!values_kept) {
    BuildDependents();
    TKVNSelectedConfigObjects* dependents = GetDependents();
    for (std::int32_t i = 0; i < dependents->Count(); ++i) {
      auto* index = dynamic_cast<TKVNIndex*>(dependents->Item(i));
      if (index == nullptr ||
          (index->IndexType() != kIndexTypeNormal && index->IndexType() != kIndexTypeText))
        continue;
      index->SetRebuildNeeded(true);
      TKVNIndexColumns* key = index->Columns();
      // Every key column of the index is told of the new definition, not just the one that refers
      // to this column.
      for (std::int32_t j = 0; j < key->Count(); ++j)
        key->GetIndexColumn(j)->ColumnTypeChanged(*this);
      flags |= kAlterIndexesRebuilt;
    }
  }
  return flags;
}

TKVNColumn* TKVNColumn::SourceStep(TKVNTableLink*& table, TKVNSourceTables* tables) const {
  // Callers read `table` after the walk. It is cleared first so that a step from a column without
  // a source reports no table instead of the previous one.
  table = nullptr;
  if (source_name_.empty() || Catalog() == nullptr) return nullptr;
  // Without a cache the source is looked up from the start each time. Missing databases, tables
  // and columns raise their errors in the lookups themselves.
  if (tables == nullptr) {
    const TKVNQualifiedName parts = SplitQualifiedName(source_name_);
    TKVNCatalogLink* catalog =
        parts.Database.empty() ? Catalog() : Catalog()->DatabaseCatalog(parts.Database);
    table = catalog->FindSourceTable(parts.Schema, parts.Table);
    if (table == nullptr || table->Columns() == nullptr) return nullptr;
    return table->Columns()->FindColumn(parts.Name, true);
  }
  // The parts as SplitQualifiedName gives them, read in place: the tables already looked up
  // are found without copying the name.
  std::string_view parts[4];
  {
    const std::string_view text = source_name_;
    std::string_view found[4];
    std::size_t count = 0, start = 0;
    // At most three dots separate parts, so any further dot stays in the last one.
    while (count < 3) {
      const std::size_t dot = text.find('.', start);
      if (dot == std::string_view::npos) break;
      found[count++] = text.substr(start, dot - start);
      start = dot + 1;
    }
    found[count++] = text.substr(start);
    // The parts are aligned to the right, since the column is always last. "Default.Orders.ID"
    // gives count 3 and fills parts 1 to 3 with schema, table and column, leaving the database
    // empty, which means this catalog.
    for (std::size_t i = 0; i < count; ++i) parts[4 - count + i] = found[i];
  }
  const std::string_view database = parts[0], schema = parts[1], table_name = parts[2],
                         name = parts[3];
  // The size of the list serves as "not found", and it is also the index the new entry gets when
  // it is appended below.
  std::size_t known = tables->Entries.size();
  for (std::size_t i = 0; i < tables->Entries.size(); ++i) {
    const TKVNSourceTables::Entry& entry = tables->Entries[i];
    // The comparison is exact, so a name spelled in another case only gets an entry of its own and
    // costs one more lookup.
    if (entry.Database == database && entry.Schema == schema && entry.Table == table_name) {
      known = i;
      break;
    }
  }
  if (known == tables->Entries.size()) {
    TKVNCatalogLink* catalog =
        database.empty() ? Catalog() : Catalog()->DatabaseCatalog(std::string(database));
    TKVNSourceTables::Entry entry{std::string(database), std::string(schema),
                                  std::string(table_name), nullptr};
    entry.Link = catalog->FindSourceTable(entry.Schema, entry.Table);
    tables->Entries.push_back(std::move(entry));
  }
  // Taken only now, because appending to the vector may move its entries and would leave an
  // earlier reference dangling.
  TKVNSourceTables::Entry& entry = tables->Entries[known];
  table = entry.Link;
  if (table == nullptr || table->Columns() == nullptr) return nullptr;
  // Column names are unique within a table, so the first match is the one FindColumn gives.
  const TKVNColumns& columns = *table->Columns();
  const std::int32_t count = columns.Count();
  for (std::int32_t step = 0; step < count; ++step) {
    // The search starts after the previous match and wraps around, so columns asked for in table
    // order are found at the first try. With 4 columns and NextColumn 2 the order is 2, 3, 0, 1;
    // after a match at 3, NextColumn is 4 and the next search begins at 0. An empty table never
    // reaches the division.
    const std::int32_t i = (entry.NextColumn + step) % count;
    TKVNColumn* column = columns.GetColumn(i);
    if (!column->MatchesName(name)) continue;
    entry.NextColumn = i + 1;
    return column;
  }
  return columns.FindColumn(std::string(name), true);  // raises the error of a missing one
}

TKVNColumn* TKVNColumn::ResolveSourceColumn() {
  TKVNColumn* column = this;
  // A damaged catalog may make views each other's source: each column is visited once.
  std::vector<const TKVNColumn*> visited;
  TKVNTableLink* table = nullptr;
  // Follows source names from view to view. A column without a source is its own result, and on a
  // circular chain the last column reached before the repeat is returned.
  while (TKVNColumn* source = column->SourceStep(table)) {
    if (std::find(visited.begin(), visited.end(), source) != visited.end()) break;
    visited.push_back(source);
    column = source;
    // A view that cannot be updated ends the walk, because changes cannot pass through it to the
    // tables below.
    if (table->IsBaseTable() || !table->IsUpdateableView()) break;
  }
  return column;
}

void TKVNColumn::ResolveSourceKeyFlags() { ResolveKeyFlags(nullptr); }

void TKVNColumn::ResolveSourceKeyFlags(TKVNSourceTables& tables) { ResolveKeyFlags(&tables); }

void TKVNColumn::ResolveKeyFlags(TKVNSourceTables* tables) {
  // Both flags are cleared first, so every early return below means that the column is in no key.
  in_unique_key_ = false;
  in_primary_key_ = false;
  const TKVNColumn* column = this;
  std::vector<const TKVNColumn*> visited;
  TKVNTableLink* table = nullptr;
  // Only the first step goes through `tables`: later steps are views' columns, whose source
  // names resolve in their own catalogs.
  for (const TKVNColumn* source = SourceStep(table, tables); source != nullptr;
       source = column->SourceStep(table)) {
    // A circular chain never reaches a base table, so there is no key to find.
    if (std::find(visited.begin(), visited.end(), source) != visited.end()) return;
    column = source;
    if (table->IsBaseTable()) break;  // the walk ends here: nothing more to remember
    visited.push_back(source);
  }
  // A chain that ran out of sources has left `table` null. Unlike ResolveSourceColumn, this walk
  // also passes through views that cannot be updated.
  if (table == nullptr || !table->IsBaseTable() || table->Constraints() == nullptr) return;
  TKVNConfigObjects* constraints = table->Constraints();
  for (std::int32_t i = 0; i < constraints->Count(); ++i) {
    const auto* constraint = dynamic_cast<const TKVNConstraintLink*>(constraints->Item(i));
    // Here `column` is the base table's column at the end of the walk, and its id is the one the
    // constraint knows. Being one of several key columns is enough, so a flag does not say that
    // the column is unique by itself.
    if (constraint == nullptr || !constraint->HasKeyColumn(column->ID())) continue;
    if (constraint->ConstraintType() == kConstraintPrimaryKey) {
      // The first matching constraint in the list decides, so at most one of the two flags is set.
      // Foreign keys and checks are passed over.
      in_primary_key_ = true;
      return;
    }
    if (constraint->ConstraintType() == kConstraintUnique) {
      in_unique_key_ = true;
      return;
    }
  }
}

// ---- TKVNColumns

TKVNColumns::TKVNColumns(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNCatalogObjects(root, catalog),
      blob_columns_(std::make_unique<TKVNSelectedColumns>(root)),
      not_null_columns_(std::make_unique<TKVNSelectedColumns>(root)),
      generated_columns_(std::make_unique<TKVNSelectedColumns>(root)),
      identity_columns_(std::make_unique<TKVNSelectedColumns>(root)),
      computed_columns_(std::make_unique<TKVNSelectedColumns>(root)),
      default_columns_(std::make_unique<TKVNSelectedColumns>(root)) {}

TKVNColumns::~TKVNColumns() = default;

std::string TKVNColumns::GetParentName() const {
  TKVNTableLink* table = TableOf(*this);
  // Messages and unqualified names in the column expressions then use the alias given in the
  // query.
  if (table != nullptr && table->IsDerivedTableView()) return Parent()->StoredName();
  return TKVNCatalogObjects::GetParentName();
}

TKVNConfigObject* TKVNColumns::CreateObject() { return new TKVNColumn(Root(), Catalog()); }

void TKVNColumns::Validate() {
  TKVNCatalogObjects::Validate();
  // Offsets, the row size and the selections are derived from the columns, so validating,
  // assigning and loading each end by computing them again.
  LayoutRow();
}

void TKVNColumns::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObjects::Assign(other);
  LayoutRow();
}

void TKVNColumns::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObjects::LoadFromStream(stream);
  LayoutRow();
}

void TKVNColumns::LayoutRow() {
  // Counted wide: a list read from a damaged stream may hold more columns than a valid one.
  std::int64_t row_size = kRowHeaderSize;
  auto clamped = [&] {
    return static_cast<std::int32_t>(std::min<std::int64_t>(row_size, kMaxCounter));
  };
  for (TKVNSelectedColumns* selection :
       {blob_columns_.get(), not_null_columns_.get(), generated_columns_.get(),
        identity_columns_.get(), computed_columns_.get(), default_columns_.get()})
    selection->Clear();
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKVNColumn* column = GetColumn(i);
    // The offset is the total of the stored columns before this one. With a header of H bytes and
    // data sizes of 4 and 10, the offsets are H and H + 5 and the row size is H + 16.
    column->SetRowOffset(clamped());
    if (column->DataType() == kTypeLargeObject) blob_columns_->Add(column);
    if (column->NotNull()) not_null_columns_->Add(column);
    if (column->Generated()) generated_columns_->Add(column);
    if (column->Identity()) identity_columns_->Add(column);
    if (column->Computed()) computed_columns_->Add(column);
    if (column->HasDefault()) default_columns_->Add(column);
    // A computed column adds nothing, so the column after it gets the same offset. The offset of a
    // computed column therefore points at no data of its own.
    if (!column->Computed()) row_size += column->GetRowBytes();
  }
  row_size_ = clamped();
}

void TKVNColumns::LinkDependentColumns() {
  for (std::int32_t i = 0; i < Count(); ++i) {
    // Builds the reverse of the reference lists: for each column, which generated or computed
    // columns of this table use it. The reference lists must already be filled, which happens when
    // the expressions are prepared.
    TKVNColumn* column = GetColumn(i);
    TKVNSelectedColumns* dependents = column->DependentColumns();
    for (std::int32_t j = 0; j < Count(); ++j) {
      TKVNColumn* user = GetColumn(j);
      // Plain columns are skipped before their references are read, because they have no reference
      // list. A column is never made its own dependent.
      if (user == column || (!user->Generated() && !user->Computed())) continue;
      if (user->ReferencedColumns()->FindByID(column->ID(), false) != nullptr)
        dependents->Add(user);
    }
    // A second run adds the same columns again, and this reduces them to one entry each.
    // AfterUnprepare relies on that when it deletes a single entry.
    dependents->SortByID();
    dependents->RemoveDuplicates();
  }
}

void TKVNColumns::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("TableName", 40, true), InfoVarChar("Name", 40, true), InfoClob("Description"),
       InfoVarChar("Type", 30, true), InfoVarChar("Collation", 40, true), InfoInteger("Length"),
       InfoInteger("Precision"), InfoInteger("Scale"), InfoInteger("BlobCompression"),
       InfoBoolean("Nullable"), InfoInteger("ErrorCode"), InfoClob("ErrorMessage"),
       InfoBoolean("Generated"), InfoVarChar("GeneratedWhen", 15, true),
       InfoClob("GenerateExpr"), InfoBoolean("Identity"), InfoInteger("IdentitySeed"),
       InfoInteger("IdentityIncrement"), InfoBoolean("Computed"), InfoClob("ComputeExpr"),
       InfoClob("DefaultExpr"), InfoInteger("OrdinalPos")},
      {"TableName", "Name"});
}

std::int64_t TKVNColumns::MemorySize() const {
  std::int64_t size = TKVNCatalogObjects::MemorySize();
  for (const TKVNSelectedColumns* selection :
       {blob_columns_.get(), not_null_columns_.get(), generated_columns_.get(),
        identity_columns_.get(), computed_columns_.get(), default_columns_.get()})
    size += selection->MemorySize();
  return size;
}

}  // namespace kvn
