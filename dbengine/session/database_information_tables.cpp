// Creation and filling of a database's information tables. Every filler writes its rows in
// catalog order through the table's ordinary row insertion, each row starting all NULL; a
// column the object leaves unset stays NULL.
#include "dbengine/session/database_information_tables.h"

#include <cctype>
#include <functional>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/column_references.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/value.h"
#include "dbengine/session/config_information_fillers.h"
#include "dbengine/session/config_information_tables.h"
#include "dbengine/session/information_table_rows.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/storage/rows_file.h"

namespace kvn {

namespace {

using InfoKind = TKVNDatabaseInformationTable;

// "table" -> "Table", "stored procedure" -> "Stored Procedure".
std::string InfoProperCase(const std::string& text) {
  // Works on a copy and changes letter case only, so the length and the separators stay as they
  // are. A space alone begins a new word: "base table" gives "Base Table", while "base_table"
  // would give "Base_table".
  std::string result = text;
  bool word_start = true;
  for (char& c : result) {
    // toupper and tolower are undefined for negative arguments other than EOF, and a plain char
    // may be signed, so each byte is widened through unsigned char first.
    const auto byte = static_cast<unsigned char>(c);
    c = static_cast<char>(word_start ? std::toupper(byte) : std::tolower(byte));
    word_start = c == ' ';
  }
  return result;
}

using InfoTableRows = TKVNInformationTableRows;

// What one fill reads: the catalog, the session and what the viewer may see.
class InfoFiller {
 public:
  // The members keep references into the database, so a filler must not outlive the fill it was
  // made for. The viewer is passed in rather than read from the session, because by then the
  // session's current user is the system user. The visibility takes the address of the
  // configuration reference, which is why config_ has to be declared before visibility_.
  InfoFiller(TKVNLocalDatabaseManager& database, TKVNUser* viewer, InfoTableRows& rows)
      : session_(*database.Session()),
        config_(*session_.Config()),
        schema_(*database.Catalog()->DefaultSchema()),
        viewer_(viewer),
        visibility_(&config_, viewer),
        rows_(rows) {}

  // Fills one information table. Each filler starts a row with Begin, sets the columns that apply
  // and ends with Post; a column that is not named in between stays NULL.
  void Run(InfoKind table);

 private:
  bool Administrator() const { return visibility_.ViewerIsAdministrator(); }
  // Decides whether an object appears at all. Parts of an object, such as columns, indexes and
  // triggers, are not asked about separately: they follow the table or view they belong to.
  bool Listed(TKVNPrivilegedConfigObject* object) const {
    return visibility_.ShowsObject(object);
  }
  // Definition texts: administrators and the object's owner.
  bool ShowsDefinition(const TKVNPrivilegedConfigObject& object) const {
    // The owner is matched by name, ignoring case. Without a viewer only the administrator test
    // can succeed, so the null check has to come before the name is read.
    return Administrator() ||
           (viewer_ != nullptr && EqualsIgnoreCase(object.OwnerName(), viewer_->Name()));
  }
  // A grant is listed when its grantee still exists and, for a viewer who is not an
  // administrator, when it goes to the viewer or a role the viewer holds.
  bool ShowsGrant(TKVNPrivilege& grant) const {
    // The grantee test comes first and applies to administrators too: a grant whose user or role
    // is gone is left out for everyone.
    return grant.GetGrantee() != nullptr && visibility_.ShowsGrant(&grant);
  }
  // Calls the action for each object of the list that the viewer may see, in list order. Object
  // must be the real element type of the list, because the cast below is not checked at run time.
  template <typename Object, typename List, typename Action>
  void ForEachListed(List& list, Action action) {
    for (std::int32_t i = 0; i < list.Count(); ++i) {
      auto* object = static_cast<Object*>(list.Item(i));
      if (Listed(object)) action(*object);
    }
  }

  // Collation, Length, Precision and Scale by data type.
  void TypeColumns(std::int32_t type, std::int32_t sub_type, std::int32_t length,
                   std::int32_t scale, std::int32_t collation, bool integer_scale);
  // Writes one row per visible grant of the object. The caller has already checked that the object
  // itself is listed.
  void Privileges(TKVNPrivilegedConfigObject& object);
  // Writes one row per object that depends on the given one.
  void DependentsOf(TKVNConfigObject& object);
  // One row per column reference of a constraint or trigger: its table, its owner's name under
  // owner_column, the column and its position.
  void ColumnReferenceRows(const std::string& table, const char* owner_column,
                           const std::string& owner, TKVNCatalogObjects& columns);

  void Dependencies();
  void Tables();
  void TemporaryTables();
  void TableColumns();
  void Constraints();
  void ConstraintColumns();
  void Indexes();
  void IndexColumns();
  void Triggers();
  void TriggerColumns();
  void Views();
  void TemporaryViews();
  void ViewColumns();
  void Routines(TKVNPrivilegedConfigObjects& list, bool functions);
  void RoutineParams(TKVNPrivilegedConfigObjects& list, const char* owner_column);

  // The references are bound in the constructor and not owned. viewer_ may be null, so test it
  // before use.
  TKVNLocalSessionManager& session_;
  TKVNConfig& config_;
  TKVNSchema& schema_;
  TKVNUser* viewer_;
  TKVNInformationVisibility visibility_;
  InfoTableRows& rows_;
};

// Maps each table kind to its filler. The privilege tables have no filler of their own: they walk
// the owning list and pass each listed object to Privileges, so a grant on an object the viewer
// cannot see never appears. A new kind needs a case here, or its table stays empty.
void InfoFiller::Run(InfoKind table) {
  switch (table) {
    case InfoKind::Dependencies: Dependencies(); break;
    case InfoKind::Tables: Tables(); break;
    case InfoKind::TemporaryTables: TemporaryTables(); break;
    case InfoKind::TablePrivileges:
      ForEachListed<TKVNBaseTable>(*schema_.BaseTables(),
                                   [this](TKVNBaseTable& t) { Privileges(t); });
      break;
    case InfoKind::TableColumns: TableColumns(); break;
    case InfoKind::Constraints: Constraints(); break;
    case InfoKind::ConstraintColumns: ConstraintColumns(); break;
    case InfoKind::Indexes: Indexes(); break;
    case InfoKind::IndexColumns: IndexColumns(); break;
    case InfoKind::Triggers: Triggers(); break;
    case InfoKind::TriggerColumns: TriggerColumns(); break;
    case InfoKind::Views: Views(); break;
    case InfoKind::TemporaryViews: TemporaryViews(); break;
    case InfoKind::ViewPrivileges:
      ForEachListed<TKVNView>(*schema_.Views(), [this](TKVNView& v) { Privileges(v); });
      break;
    case InfoKind::ViewColumns: ViewColumns(); break;
    // Procedures and functions share one filler. The flag says whether the result type columns are
    // to be written, which applies to functions only.
    case InfoKind::Procedures: Routines(*schema_.Procedures(), false); break;
    case InfoKind::ProcedurePrivileges:
      ForEachListed<TKVNRoutine>(*schema_.Procedures(),
                                 [this](TKVNRoutine& r) { Privileges(r); });
      break;
    // The two parameter tables differ only in the name of the column that holds the routine's
    // name, so that name is passed in.
    case InfoKind::ProcedureParams: RoutineParams(*schema_.Procedures(), "ProcedureName"); break;
    case InfoKind::Functions: Routines(*schema_.Functions(), true); break;
    case InfoKind::FunctionPrivileges:
      ForEachListed<TKVNRoutine>(*schema_.Functions(),
                                 [this](TKVNRoutine& r) { Privileges(r); });
      break;
    case InfoKind::FunctionParams: RoutineParams(*schema_.Functions(), "FunctionName"); break;
  }
}

void InfoFiller::TypeColumns(std::int32_t type, std::int32_t sub_type, std::int32_t length,
                         std::int32_t scale, std::int32_t collation, bool integer_scale) {
  // Sets only the columns that mean something for the type; the others stay NULL. A decimal with
  // scale 2 gets Precision 19 and Scale 2 but no Length, while a character column of length 30
  // gets Length 30 and its collation name.
  switch (type) {
    case kTypeCharacter:
      rows_.Text("Collation", session_.GetCollationName(collation));
      rows_.Integer("Length", length);
      break;
    case kTypeBytes:
      rows_.Integer("Length", length);
      break;
    case kTypeLargeObject:
      // Among large objects only the CLOB subtype has a collation; other subtypes set none of the
      // four columns.
      if (sub_type == kSubTypeClob) rows_.Text("Collation", session_.GetCollationName(collation));
      break;
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      // Integers report their scale for table columns, view columns and parameters, but not for a
      // function's result, where the caller passes false and Scale stays NULL.
      if (integer_scale) rows_.Integer("Scale", scale);
      break;
    case kTypeFloat:
      // The precision of floats and decimals is a constant of the type here, not a property of the
      // column; only the scale of a decimal varies.
      rows_.Integer("Precision", 16);
      break;
    case kTypeDecimal:
      rows_.Integer("Precision", 19);
      rows_.Integer("Scale", scale);
      break;
    default:
      break;
  }
}

// The order of the rows is the order of the grants on the object. An object with no visible grants
// adds no rows, so it is absent from the privilege table even though it is listed among the
// tables, views or routines.
void InfoFiller::Privileges(TKVNPrivilegedConfigObject& object) {
  TKVNPrivileges& grants = *object.Privileges();
  for (std::int32_t i = 0; i < grants.Count(); ++i) {
    TKVNPrivilege& grant = *grants.Grant(i);
    if (!ShowsGrant(grant)) continue;
    rows_.Begin();
    rows_.Text("Name", object.Name());
    rows_.Text("Privilege", grant.GetName());
    rows_.Text("GrantedTo", grant.GranteeName());
    rows_.Text("GrantedBy", grant.GrantorName());
    rows_.Post();
  }
}

// ---- Dependencies

void InfoFiller::DependentsOf(TKVNConfigObject& object) {
  // The list of dependents is built on request, so this call has to come before DependentsList is
  // read. A null list means there is nothing to write.
  object.BuildDependents();
  TKVNSelectedConfigObjects* dependents = object.DependentsList();
  if (dependents == nullptr) return;
  for (std::int32_t i = 0; i < dependents->Count(); ++i) {
    TKVNConfigObject& dependent = *dependents->Item(i);
    // A dependent that carries privileges of its own must be visible to the viewer as well,
    // otherwise its name would show up here although its own table hides it. Dependents of other
    // kinds fail the cast, stay null and are listed without this test.
    if (auto* privileged = dynamic_cast<TKVNPrivilegedConfigObject*>(&dependent);
        privileged != nullptr && !Listed(privileged))
      continue;
    rows_.Begin();
    // Each row runs from the object being depended on (Name, Type) to the one that depends on it
    // (DependentName, DependentType). The parent columns are set only for objects that live inside
    // another one, such as a column in its table.
    rows_.TextIfSet("ParentName", object.GetParentName());
    rows_.TextIfSet("ParentType", InfoProperCase(object.GetParentKindName()));
    rows_.Text("Name", object.GetName());
    rows_.Text("Type", InfoProperCase(object.GetKindName()));
    rows_.TextIfSet("DependentParentName", dependent.GetParentName());
    rows_.TextIfSet("DependentParentType", InfoProperCase(dependent.GetParentKindName()));
    rows_.Text("DependentName", dependent.GetName());
    rows_.Text("DependentType", InfoProperCase(dependent.GetKindName()));
    rows_.Post();
  }
}

// Walks everything that can be depended on: tables with their columns, constraints and indexes,
// then views with their columns and indexes, then routines. The parts are reached only through a
// listed parent, so hiding a table also hides the dependencies on its columns.
void InfoFiller::Dependencies() {
  ForEachListed<TKVNBaseTable>(*schema_.BaseTables(), [this](TKVNBaseTable& table) {
    DependentsOf(table);
    TKVNColumns& columns = *table.Columns();
    // Starts at 1 because position 0 is the table's row id. With four entries in the list,
    // positions 1, 2 and 3 are visited.
    for (std::int32_t i = 1; i < columns.Count(); ++i) DependentsOf(*columns.GetColumn(i));
    TKVNConstraints& constraints = *table.GetConstraints();
    for (std::int32_t i = 0; i < constraints.Count(); ++i)
      DependentsOf(*constraints.GetConstraint(i));
    TKVNIndexes& indexes = *table.Indexes();
    for (std::int32_t i = 0; i < indexes.Count(); ++i) {
      TKVNIndex& index = *indexes.GetIndex(i);
      // Indexes of the primary key, foreign key and unique types belong to constraints, and those
      // were handled by the loop above. Only stand-alone normal and text indexes get their own
      // dependents here.
      if (index.IndexType() == kIndexTypeNormal || index.IndexType() == kIndexTypeText)
        DependentsOf(index);
    }
  });
  ForEachListed<TKVNView>(*schema_.Views(), [this](TKVNView& view) {
    DependentsOf(view);
    TKVNColumns& columns = *view.Columns();
    for (std::int32_t i = 1; i < columns.Count(); ++i) DependentsOf(*columns.GetColumn(i));
    TKVNIndexes& indexes = *view.Indexes();
    // Unlike those of a table, a view's indexes are all visited, whatever their type.
    for (std::int32_t i = 0; i < indexes.Count(); ++i) DependentsOf(*indexes.GetIndex(i));
  });
  // The casts give both pointers the same base type, which the braced list needs to form one
  // sequence. Procedures are written before functions.
  for (TKVNPrivilegedConfigObjects* routines :
       {static_cast<TKVNPrivilegedConfigObjects*>(schema_.Procedures()),
        static_cast<TKVNPrivilegedConfigObjects*>(schema_.Functions())})
    ForEachListed<TKVNRoutine>(*routines, [this](TKVNRoutine& routine) { DependentsOf(routine); });
}

// ---- Tables

void InfoFiller::Tables() {
  // One row per visible base table. Settings that have a fixed value are always written; texts go
  // through TextIfSet so that an unset one stays NULL.
  ForEachListed<TKVNBaseTable>(*schema_.BaseTables(), [this](TKVNBaseTable& table) {
    rows_.Begin();
    rows_.Text("Name", table.Name());
    rows_.TextIfSet("Description", table.Description());
    rows_.TextIfSet("Attributes", table.Attributes());
    // The row helpers cover text, integers and booleans. Values of other types, such as this
    // decimal and the timestamp below, are set directly on the column found by name.
    rows_["Version"].SetAsDecimal(table.Version());
    rows_.Boolean("ReadOnly", table.ReadOnly());
    rows_.Boolean("Encrypted", table.Encrypted());
    rows_.Integer("RowSize", table.RowSize());
    rows_.Integer("IndexPageSize", table.IndexPageSize());
    rows_.Integer("BlobBlockSize", table.BlobBlockSize());
    rows_.Integer("PublishBlockSize", table.PublishBlockSize());
    rows_.Integer("PublishCompression", table.PublishCompression());
    rows_.Integer("MaxRowBufferSize", table.MaxRowBufferSize());
    rows_.Integer("MaxIndexBufferSize", table.MaxIndexBufferSize());
    rows_.Integer("MaxBlobBufferSize", table.MaxBlobBufferSize());
    rows_.Integer("MaxPublishBufferSize", table.MaxPublishBufferSize());
    rows_.Boolean("Published", table.Published());
    // An unpublished table has no publication time or identifier, so both columns stay NULL while
    // Published itself is false.
    if (table.Published()) {
      rows_["PublishedOn"].SetAsTimestamp(table.PublishedOn());
      rows_.Text("PublishID", table.PublishID());
    }
    rows_.Post();
  });
}

void InfoFiller::TemporaryTables() {
  // The query engine's own work tables are internal; only CREATE TEMPORARY TABLE's are shown.
  ForEachListed<TKVNBaseTable>(*schema_.TemporaryTables(), [this](TKVNBaseTable& table) {
    // This return leaves only the action for the current table; the walk goes on with the next
    // one.
    if (table.Internal()) return;
    // The row has the same columns as one for a base table, except for the publishing settings,
    // which are not written for temporary tables.
    rows_.Begin();
    rows_.Text("Name", table.Name());
    rows_.TextIfSet("Description", table.Description());
    rows_.TextIfSet("Attributes", table.Attributes());
    rows_["Version"].SetAsDecimal(table.Version());
    rows_.Boolean("ReadOnly", table.ReadOnly());
    rows_.Boolean("Encrypted", table.Encrypted());
    rows_.Integer("RowSize", table.RowSize());
    rows_.Integer("IndexPageSize", table.IndexPageSize());
    rows_.Integer("BlobBlockSize", table.BlobBlockSize());
    rows_.Integer("MaxRowBufferSize", table.MaxRowBufferSize());
    rows_.Integer("MaxIndexBufferSize", table.MaxIndexBufferSize());
    rows_.Integer("MaxBlobBufferSize", table.MaxBlobBufferSize());
    rows_.Post();
  });
}

void InfoFiller::TableColumns() {
  ForEachListed<TKVNBaseTable>(*schema_.BaseTables(), [this](TKVNBaseTable& table) {
    TKVNColumns& columns = *table.Columns();
    // Starts at 0 and relies on the Hidden test to drop the row id, unlike the dependency walk,
    // which skips position 0 outright.
    for (std::int32_t i = 0; i < columns.Count(); ++i) {
      TKVNColumn& column = *columns.GetColumn(i);
      // Skipping a column does not renumber the rest, because the position written below is the
      // loop index. With a hidden row id at 0, the first visible column gets OrdinalPos 1, and a
      // hidden column further on leaves a gap.
      if (column.Hidden()) continue;
      rows_.Begin();
      rows_.Text("TableName", table.Name());
      rows_.Text("Name", column.Name());
      rows_.TextIfSet("Description", column.Description());
      rows_.Text("Type", DataTypeName(column.DataType(), column.SubType()));
      TypeColumns(column.DataType(), column.SubType(), column.Length(), column.Scale(),
                  column.Collation(), true);
      if (column.DataType() == kTypeLargeObject)
        rows_.Integer("BlobCompression", column.Compression());
      // The catalog stores the restriction, the table shows the permission, hence the negation.
      rows_.Boolean("Nullable", !column.NotNull());
      // Code 0 means that the column has no error of its own; both error columns then stay NULL.
      if (column.ErrorCode() != 0) {
        rows_.Integer("ErrorCode", column.ErrorCode());
        rows_.TextIfSet("ErrorMessage", column.ErrorMessage());
      }
      // A column takes one branch of this chain at most, so the order decides. An identity column
      // may also count as generated; the extra test sends it to the next branch, which writes the
      // seed and increment instead of an expression. A default is reported only for a column that
      // is neither generated, identity nor computed.
      if (column.Generated() && !column.Identity()) {
        rows_.Boolean("Generated", true);
        rows_.Text("GeneratedWhen", "Always");
        if (column.GeneratedExpr() != nullptr)
          rows_.TextIfSet("GenerateExpr", column.GeneratedExpr()->SQLText());
      } else if (column.Identity()) {
        rows_.Boolean("Generated", true);
        // Only identity columns can show "By Default"; a column generated from an expression is
        // always "Always".
        rows_.Text("GeneratedWhen", column.GeneratedByDefault() ? "By Default" : "Always");
        rows_.Boolean("Identity", true);
        rows_.Integer("IdentitySeed", column.IdentitySeed());
        rows_.Integer("IdentityIncrement", column.IdentityIncrement());
      } else if (column.Computed()) {
        rows_.Boolean("Computed", true);
        if (column.ComputedExpr() != nullptr)
          rows_.TextIfSet("ComputeExpr", column.ComputedExpr()->SQLText());
      } else if (column.HasDefault() && column.DefaultExpr() != nullptr) {
        rows_.TextIfSet("DefaultExpr", column.DefaultExpr()->SQLText());
      }
      // Hidden columns are counted: a table's row id is position 0.
      rows_.Integer("OrdinalPos", i);
      rows_.Post();
    }
  });
}

// ---- Constraints and indexes

std::string InfoIndexType(std::int32_t type) {
  // An unknown type gives an empty text, which the caller hands to TextIfSet instead of failing
  // the whole fill.
  switch (type) {
    case kIndexTypeNormal: return "Index";
    case kIndexTypePrimaryKey: return "Primary Key";
    case kIndexTypeForeignKey: return "Foreign Key";
    case kIndexTypeUnique: return "Unique";
    case kIndexTypeText: return "Text Index";
    default: return {};
  }
}

// The name of a list's object by id; empty when the id names nothing.
std::string InfoNameByID(const TKVNConfigObjects* list, std::int32_t id) {
  // Id 0 stands for no reference and is answered without a search. The lookup may also find
  // nothing, for example after the object was dropped, and both cases end in an empty name.
  if (list == nullptr || id == 0) return {};
  TKVNConfigObject* object = list->FindByID(id, false);
  return object != nullptr ? object->Name() : std::string();
}

// The column a constraint or trigger column names; empty when it is gone.
std::string InfoColumnOf(TKVNColumnReference& reference) {
  // A reference to a missing column is reported by an engine exception, which is turned into an
  // empty name here so that one stale reference does not abort the fill. Exceptions of other types
  // still pass through.
  try {
    return reference.GetColumn()->Name();
  } catch (const EKVNException&) {
    return {};
  }
}

void InfoFiller::Constraints() {
  ForEachListed<TKVNBaseTable>(*schema_.BaseTables(), [this](TKVNBaseTable& table) {
    TKVNConstraints& constraints = *table.GetConstraints();
    for (std::int32_t i = 0; i < constraints.Count(); ++i) {
      TKVNConstraint& constraint = *constraints.GetConstraint(i);
      if (constraint.Hidden()) continue;
      const std::int32_t type = constraint.ConstraintType();
      rows_.Begin();
      rows_.Text("TableName", table.Name());
      rows_.Text("Name", constraint.Name());
      rows_.TextIfSet("Description", constraint.Description());
      rows_.TextIfSet("Type", ConstraintTypeText(type));
      // A check constraint is tested by its expression and has no index behind it, so
      // EnforcingIndex is left NULL for it.
      if (type != kConstraintCheck)
        rows_.TextIfSet("EnforcingIndex",
                        InfoNameByID(table.Indexes(), constraint.EnforcingIndexID()));
      if (type == kConstraintForeignKey) {
        // The constraint stores ids, so the names are looked up at fill time and follow a rename.
        // If the target table is not found, both target columns stay NULL, but the update and
        // delete actions are still written.
        auto* target = static_cast<TKVNBaseTable*>(
            schema_.BaseTables()->FindByID(constraint.TargetTableID(), false));
        if (target != nullptr) {
          rows_.Text("TargetTable", target->Name());
          rows_.TextIfSet("TargetTableConstraint",
                          InfoNameByID(target->GetConstraints(), constraint.TargetConstraintID()));
        }
        rows_.TextIfSet("UpdateAction", ReferentialActionText(constraint.UpdateAction()));
        rows_.TextIfSet("DeleteAction", ReferentialActionText(constraint.DeleteAction()));
      }
      // CheckExpr is the counterpart of the index and target columns above: it is set for check
      // constraints alone.
      if (type == kConstraintCheck && constraint.CheckExpr() != nullptr)
        rows_.TextIfSet("CheckExpr", constraint.CheckExpr()->SQLText());
      if (constraint.ErrorCode() != 0) {
        rows_.Integer("ErrorCode", constraint.ErrorCode());
        rows_.TextIfSet("ErrorMessage", constraint.ErrorMessage());
      }
      rows_.Post();
    }
  });
}

void InfoFiller::ColumnReferenceRows(const std::string& table, const char* owner_column,
                                     const std::string& owner, TKVNCatalogObjects& columns) {
  // The list must hold column references, as the cast is unchecked. Positions count from 0 within
  // the constraint or trigger: a key on two columns gives OrdinalPos 0 and 1. They are not the
  // columns' positions in the table.
  for (std::int32_t k = 0; k < columns.Count(); ++k) {
    rows_.Begin();
    rows_.Text("TableName", table);
    rows_.Text(owner_column, owner);
    // A reference that no longer resolves still gets its row, with ColumnName NULL, so the
    // positions of the remaining columns stay correct.
    rows_.TextIfSet("ColumnName",
                    InfoColumnOf(*static_cast<TKVNColumnReference*>(columns.Item(k))));
    rows_.Integer("OrdinalPos", k);
    rows_.Post();
  }
}

void InfoFiller::ConstraintColumns() {
  ForEachListed<TKVNBaseTable>(*schema_.BaseTables(), [this](TKVNBaseTable& table) {
    TKVNConstraints& constraints = *table.GetConstraints();
    for (std::int32_t i = 0; i < constraints.Count(); ++i) {
      TKVNConstraint& constraint = *constraints.GetConstraint(i);
      // Applies the same Hidden rule as the constraint rows, so each row here has a matching row
      // there. Check constraints have no key columns to list.
      if (constraint.Hidden() || constraint.ConstraintType() == kConstraintCheck) continue;
      ColumnReferenceRows(table.Name(), "ConstraintName", constraint.Name(),
                          *constraint.KeyColumns());
    }
  });
}

void InfoFiller::Indexes() {
  ForEachListed<TKVNBaseTable>(*schema_.BaseTables(), [this](TKVNBaseTable& table) {
    TKVNIndexes& indexes = *table.Indexes();
    for (std::int32_t i = 0; i < indexes.Count(); ++i) {
      TKVNIndex& index = *indexes.GetIndex(i);
      if (index.Hidden()) continue;
      const std::int32_t type = index.IndexType();
      rows_.Begin();
      rows_.Text("TableName", table.Name());
      rows_.Text("Name", index.Name());
      rows_.TextIfSet("Description", index.Description());
      rows_.TextIfSet("Type", InfoIndexType(type));
      // Only these three types are created for a constraint; for the others OwnerConstraint stays
      // NULL.
      if (type == kIndexTypePrimaryKey || type == kIndexTypeForeignKey ||
          type == kIndexTypeUnique)
        rows_.TextIfSet("OwnerConstraint",
                        InfoNameByID(table.GetConstraints(), index.OwnerConstraintID()));
      // Word length, filter column and word generator describe how text is split into words, so
      // they are set for text indexes only.
      if (type == kIndexTypeText) {
        rows_.Integer("IndexedWordLength", index.WordLength());
        rows_.TextIfSet("FilterTypeColumn",
                        InfoNameByID(table.Columns(), index.FilterTypeColumnID()));
        rows_.TextIfSet("WordGenerator", index.WordGeneratorName());
      }
      rows_.Post();
    }
  });
}

void InfoFiller::IndexColumns() {
  ForEachListed<TKVNBaseTable>(*schema_.BaseTables(), [this](TKVNBaseTable& table) {
    TKVNIndexes& indexes = *table.Indexes();
    for (std::int32_t i = 0; i < indexes.Count(); ++i) {
      TKVNIndex& index = *indexes.GetIndex(i);
      if (index.Hidden()) continue;
      TKVNIndexColumns& columns = *index.Columns();
      for (std::int32_t k = 0; k < columns.Count(); ++k) {
        TKVNIndexColumn& part = *columns.GetIndexColumn(k);
        // The column may be missing, giving null. The row is written all the same, without
        // ColumnName and Collation, to keep the positions of the index complete.
        TKVNColumn* column = part.FindColumn();
        rows_.Begin();
        rows_.Text("TableName", table.Name());
        rows_.Text("IndexName", index.Name());
        if (column != nullptr) rows_.Text("ColumnName", column->Name());
        rows_.Boolean("Descending", part.Descending());
        // The collation shown is that of the index part, which can differ from the column's own.
        // It is written only where the column holds text.
        if (column != nullptr && column->IsCharacterOrClob())
          rows_.Text("Collation", session_.GetCollationName(part.Collation()));
        rows_.Integer("OrdinalPos", k);
        rows_.Post();
      }
    }
  });
}

// ---- Triggers

void InfoFiller::Triggers() {
  ForEachListed<TKVNBaseTable>(*schema_.BaseTables(), [this](TKVNBaseTable& table) {
    TKVNTriggers& triggers = *table.Triggers();
    // Triggers have no Hidden test, so the position runs without gaps from 0 through the table's
    // whole trigger list.
    for (std::int32_t j = 0; j < triggers.Count(); ++j) {
      TKVNTrigger& trigger = *triggers.GetTrigger(j);
      rows_.Begin();
      rows_.Text("TableName", table.Name());
      rows_.Text("Name", trigger.Name());
      rows_.TextIfSet("Description", trigger.Description());
      rows_.TextIfSet("ActionTime", TriggerActionTimeText(trigger.ActionTime()));
      rows_.TextIfSet("ActionType", TriggerEventText(trigger.EventType()));
      rows_.TextIfSet("Condition", trigger.Condition()->SQLText());
      rows_.TextIfSet("Definition", trigger.Body()->SQLText());
      rows_.Boolean("Enabled", trigger.Enabled());
      rows_.Integer("OrdinalPos", j);
      rows_.Post();
    }
  });
}

void InfoFiller::TriggerColumns() {
  ForEachListed<TKVNBaseTable>(*schema_.BaseTables(), [this](TKVNBaseTable& table) {
    TKVNTriggers& triggers = *table.Triggers();
    for (std::int32_t j = 0; j < triggers.Count(); ++j) {
      TKVNTrigger& trigger = *triggers.GetTrigger(j);
      // A trigger with no column list adds no rows.
      ColumnReferenceRows(table.Name(), "TriggerName", trigger.Name(), *trigger.Columns());
    }
  });
}

// ---- Views

void InfoFiller::Views() {
  ForEachListed<TKVNView>(*schema_.Views(), [this](TKVNView& view) {
    rows_.Begin();
    rows_.Text("Name", view.Name());
    rows_.TextIfSet("Description", view.Description());
    rows_.TextIfSet("Attributes", view.Attributes());
    rows_["Version"].SetAsDecimal(view.Version());
    // Other viewers still see the view's row; only its Definition stays NULL for them.
    if (ShowsDefinition(view)) rows_.TextIfSet("Definition", view.Definition()->SQLText());
    rows_.Boolean("Updateable", view.Updateable());
    rows_.Boolean("WithCheck", view.WithCheck());
    rows_.Post();
  });
}

void InfoFiller::TemporaryViews() {
  ForEachListed<TKVNView>(*schema_.TemporaryViews(), [this](TKVNView& view) {
    rows_.Begin();
    // The name is taken from StoredName here, not from Name as for ordinary views. Attributes and
    // Version are not written for temporary views.
    rows_.Text("Name", view.StoredName());
    rows_.TextIfSet("Description", view.Description());
    if (ShowsDefinition(view)) rows_.TextIfSet("Definition", view.Definition()->SQLText());
    rows_.Boolean("Updateable", view.Updateable());
    rows_.Post();
  });
}

void InfoFiller::ViewColumns() {
  ForEachListed<TKVNView>(*schema_.Views(), [this](TKVNView& view) {
    TKVNColumns& columns = *view.Columns();
    for (std::int32_t i = 0; i < columns.Count(); ++i) {
      TKVNColumn& column = *columns.GetColumn(i);
      // The same rule as for table columns: hidden ones are skipped but still counted in
      // OrdinalPos.
      if (column.Hidden()) continue;
      rows_.Begin();
      rows_.Text("ViewName", view.Name());
      rows_.Text("Name", column.Name());
      rows_.TextIfSet("Origin", column.SourceName());
      rows_.Text("Type", DataTypeName(column.DataType(), column.SubType()));
      TypeColumns(column.DataType(), column.SubType(), column.Length(), column.Scale(),
                  column.Collation(), true);
      rows_.Integer("OrdinalPos", i);
      rows_.Post();
    }
  });
}

// ---- Procedures and functions

void InfoFiller::Routines(TKVNPrivilegedConfigObjects& list, bool functions) {
  ForEachListed<TKVNRoutine>(list, [this, functions](TKVNRoutine& routine) {
    rows_.Begin();
    rows_.Text("Name", routine.Name());
    rows_.TextIfSet("Description", routine.Description());
    rows_.TextIfSet("Attributes", routine.Attributes());
    rows_["Version"].SetAsDecimal(routine.Version());
    // The implementation decides two columns: external routines show "External" and their module
    // name, all others show "SQL" and leave ModuleName NULL.
    const bool external = routine.Implementation() == kRoutineExternal;
    rows_.Text("Implementation", external ? "External" : "SQL");
    if (ShowsDefinition(routine)) rows_.TextIfSet("Definition", routine.Body()->SQLText());
    if (external) rows_.TextIfSet("ModuleName", routine.ModuleName());
    rows_.Integer("NumParams", routine.Params()->Count());
    // The flag is tested first, so procedure rows never touch the result type columns. A function
    // without a result object leaves them NULL too.
    if (functions && routine.Result() != nullptr) {
      const TKVNRoutineParam& result = *routine.Result();
      rows_.Text("Type", DataTypeName(result.DataType(), result.SubType()));
      TypeColumns(result.DataType(), result.SubType(), result.Length(), result.Scale(),
                  result.Collation(), false);
    }
    rows_.Post();
  });
}

void InfoFiller::RoutineParams(TKVNPrivilegedConfigObjects& list, const char* owner_column) {
  ForEachListed<TKVNRoutine>(list, [this, owner_column](TKVNRoutine& routine) {
    TKVNRoutineParams& params = *routine.Params();
    // Routines without parameters add no rows here; their NumParams in the routine table is 0.
    // Positions count from 0.
    for (std::int32_t j = 0; j < params.Count(); ++j) {
      const TKVNRoutineParam& param = *params.GetParam(j);
      rows_.Begin();
      rows_.Text(owner_column, routine.Name());
      rows_.Text("Name", param.Name());
      rows_.TextIfSet("Description", param.Description());
      rows_.Text("Mode", ParamModeName(param.Mode()));
      rows_.Text("Type", DataTypeName(param.DataType(), param.SubType()));
      TypeColumns(param.DataType(), param.SubType(), param.Length(), param.Scale(),
                  param.Collation(), true);
      rows_.Integer("OrdinalPos", j);
      rows_.Post();
    }
  });
}

// The manager of one information table: its files in memory, filled when it is opened
// unfilled (or by another user than the one it was filled for), and deleted with it.
class TKVNInformationTableManager : public TKVNTableManager {
 public:
  TKVNInformationTableManager(TKVNObjectManagerHost* host, TKVNBaseTable* table,
                              TKVNDatabaseInformationTables& tables,
                              TKVNSchemaObjectManagers* managers)
      : TKVNTableManager(host, table, tables.Storage(), managers), tables_(tables) {}
  ~TKVNInformationTableManager() override {
    // A destructor must not let an exception escape, since that would end the program. The files
    // are closed before they are deleted.
    try {
      if (Opened()) CloseFiles();
      DeleteFiles();
    } catch (...) {
      // Memory files of the session; nothing else can be done about them here.
    }
  }

  TKVNSchemaObjectManager* Open(bool open_referenced) override {
    // The base class opens first, because the fill writes rows through the opened table. The check
    // below runs on every call, also when the table is already filled, so a change of the
    // session's user is noticed at the next open.
    TKVNSchemaObjectManager* opened = TKVNTableManager::Open(open_referenced);
    if (tables_.NeedsFill(BaseTable())) {
      try {
        tables_.FillInformationTable(*this);
      } catch (...) {
        // Takes back the open made above, so that a failed fill does not leave the table open
        // while the caller gets an exception instead of a manager.
        Close(false, open_referenced);
        throw;
      }
    }
    return opened;
  }

 private:
  // Shared by all managers of this kind and not owned, so it has to outlive them.
  // TKVNInformationTableManagers releases them first for that reason.
  TKVNDatabaseInformationTables& tables_;
};

}  // namespace

// ---- TKVNDatabaseInformationTables

TKVNDatabaseInformationTables::TKVNDatabaseInformationTables(TKVNLocalDatabaseManager* database)
    : database_(database) {
  // Builds one collection object per information table. CollectionOf uses the kind's numeric value
  // as the index into this list, so the order below has to match the enumerators one for one.
  // Adding an entry to only one of the two would pair every later table with the wrong filler.
  TKVNLocalSessionManager& session = *database->Session();
  TKVNConfig* root = session.Config();
  TKVNCatalogLink* catalog = database->Catalog();
  // In creation order.
  lists_.emplace_back(new TKVNDependencies(root));
  lists_.emplace_back(new TKVNBaseTables(root, catalog));
  lists_.emplace_back(new TKVNTemporaryTables(root, catalog));
  lists_.emplace_back(new TKVNTablePrivileges(root));
  lists_.emplace_back(new TKVNColumns(root, catalog));
  lists_.emplace_back(new TKVNConstraints(root, catalog));
  lists_.emplace_back(new TKVNConstraintColumns(root, catalog));
  lists_.emplace_back(new TKVNIndexes(root, catalog));
  lists_.emplace_back(new TKVNIndexColumns(root, catalog));
  lists_.emplace_back(new TKVNTriggers(root, catalog));
  lists_.emplace_back(new TKVNTriggerColumns(root, catalog));
  lists_.emplace_back(new TKVNViews(root, catalog));
  lists_.emplace_back(new TKVNTemporaryViews(root, catalog));
  lists_.emplace_back(new TKVNViewPrivileges(root));
  lists_.emplace_back(new TKVNViewColumns(root, catalog));
  lists_.emplace_back(new TKVNProcedures(root, catalog));
  lists_.emplace_back(new TKVNProcedurePrivileges(root));
  lists_.emplace_back(new TKVNProcedureParams(root, catalog));
  lists_.emplace_back(new TKVNFunctions(root, catalog));
  lists_.emplace_back(new TKVNFunctionPrivileges(root));
  lists_.emplace_back(new TKVNFunctionParams(root, catalog));

  // Each session keeps its own copy, in a folder of the session and the database.
  storage_ = database->Storage();
  // The storage starts as a copy of the database's own; only the file manager and the folder are
  // replaced, and the other settings carry over.
  storage_.Files = database->FileManagerForSchema("Information");
  // With client identity "A", session 7 and database "Sales" the folder is Information\A\7\Sales\,
  // so sessions filling the same table never write to the same files.
  storage_.Folder = "Information\\" + session.ClientIdentity + "\\" +
                    std::to_string(session.SessionID()) + "\\" + database->Database()->GetName() +
                    "\\";
}

TKVNDatabaseInformationTables::~TKVNDatabaseInformationTables() = default;

TKVNConfigObjects& TKVNDatabaseInformationTables::CollectionOf(InfoKind filler) {
  // The index is not checked: the kind must be one of those the constructor added a collection
  // for.
  return *lists_[static_cast<std::size_t>(filler)];
}

void TKVNDatabaseInformationTables::CreateInformationTables(TKVNCatalog& catalog) {
  // Drops the entries of an earlier call first, since they point to tables of the previous
  // catalog. From then on those tables are unknown to Find.
  entries_.clear();
  for (std::int32_t i = 0; i < kDatabaseInformationTableCount; ++i) {
    auto filler = static_cast<InfoKind>(i);
    CreateInformationTable(catalog, CollectionOf(filler), filler);
  }
}

TKVNBaseTable* TKVNDatabaseInformationTables::CreateInformationTable(TKVNCatalog& catalog,
                                                                     TKVNConfigObjects& collection,
                                                                     InfoKind filler) {
  // The new table gets the next number after those already in the schema: with none there it is 1,
  // with five there it is 6.
  TKVNBaseTables& tables = *catalog.InformationSchema()->BaseTables();
  TKVNBaseTable* table = AddInformationTable(database_->Session()->Config(), tables,
                                             tables.Count() + 1, collection, false);
  table->SetInternal(true);
  // The entry starts unfilled and without a user, so the first open fills it. Adding an entry may
  // move the others in memory, so a pointer returned by Find must not be kept across this call.
  entries_.push_back({table, filler, false, nullptr});
  return table;
}

TKVNDatabaseInformationEntry* TKVNDatabaseInformationTables::Find(const TKVNBaseTable* table) {
  // Entries are matched by the address of the table object, not by name. Null means that the table
  // is not one of these information tables.
  for (TKVNDatabaseInformationEntry& entry : entries_)
    if (entry.Table == table) return &entry;
  return nullptr;
}

const TKVNDatabaseInformationEntry* TKVNDatabaseInformationTables::Find(
    const TKVNBaseTable* table) const {
  for (const TKVNDatabaseInformationEntry& entry : entries_)
    if (entry.Table == table) return &entry;
  return nullptr;
}

bool TKVNDatabaseInformationTables::NeedsFill(const TKVNBaseTable* table) const {
  const TKVNDatabaseInformationEntry* entry = Find(table);
  // Unknown tables have nothing to fill. For known ones the last viewer counts: a table filled for
  // user A is filled again when B opens it, and once more when A returns, as only one viewer is
  // remembered.
  if (entry == nullptr) return false;
  // Rows chosen for one user are never shown to another.
  return !entry->Filled || entry->FilledFor != database_->Session()->CurrentUser();
}

void TKVNDatabaseInformationTables::Invalidate() {
  // Only the marks change. The old rows stay in the files until the next open of the table
  // replaces them.
  for (TKVNDatabaseInformationEntry& entry : entries_) entry.Filled = false;
}

void TKVNDatabaseInformationTables::Invalidate(InfoKind filler) {
  // Marks the entries of one kind only, for a change that affects a single information table.
  for (TKVNDatabaseInformationEntry& entry : entries_)
    if (entry.Filler == filler) entry.Filled = false;
}

void TKVNDatabaseInformationTables::FillInformationTable(TKVNTableManager& table) {
  TKVNDatabaseInformationEntry* entry = Find(table.BaseTable());
  if (entry == nullptr) return;
  TKVNLocalSessionManager& session = *database_->Session();
  // Has to be read before the system user is pushed. Read afterwards, the rows would be chosen
  // with the system user's rights, and FilledFor would not match the real user at the next open.
  TKVNUser* viewer = session.CurrentUser();
  // The fill itself runs as the system user, while the viewer saved above decides which rows are
  // written.
  session.PushCurrentUser(kSystemUserName);
  // Restores the previous user on every way out, including an exception during the fill. Without
  // it the session would go on working as the system user.
  struct PopUser {
    TKVNLocalSessionManager& session;
    ~PopUser() { session.PopCurrentUser(); }
  } pop{session};
  table.SetKeepOpen(true);
  // The callback supplies the rows: it makes a filler for the saved viewer and runs the one kind
  // recorded in the entry. The filler is a temporary and ends with the callback.
  RefillInformationTable(table, [&](InfoTableRows& rows) {
    InfoFiller(*database_, viewer, rows).Run(entry->Filler);
  });
  // Reached only when the refill has returned normally, so a fill that throws is not recorded as
  // done for this viewer.
  entry->Filled = true;
  entry->FilledFor = viewer;
}

// ---- TKVNInformationTableManagers

TKVNInformationTableManagers::TKVNInformationTableManagers(TKVNLocalDatabaseManager* database,
                                                           const TKVNTableStorage* storage)
    : TKVNTableManagers(database, storage),
      information_tables_(std::make_unique<TKVNDatabaseInformationTables>(database)) {}

TKVNInformationTableManagers::~TKVNInformationTableManagers() {
  // The information tables' managers use the storage this object owns: they go first.
  for (std::int32_t i = 0; i < information_tables_->Count(); ++i) {
    // Each release has its own try block, so one failure does not keep the remaining managers from
    // being released.
    try {
      ReleaseObject(information_tables_->Entry(i).Table);
    } catch (...) {
      // A destructor cannot raise; the memory files go with the engine at the latest.
    }
  }
}

std::unique_ptr<TKVNSchemaObjectManager> TKVNInformationTableManagers::CreateManager(
    TKVNObjectManagerHost* database_manager, TKVNPrivilegedConfigObject* catalog_object) {
  // The cast gives null for catalog objects that are not base tables, such as views; the test
  // further down sends those on to the base class.
  auto* table = dynamic_cast<TKVNBaseTable*>(catalog_object);
  // The Configuration database's own information tables fill from the session.
  if (std::unique_ptr<TKVNSchemaObjectManager> manager =
          CreateConfigInformationTableManager(database_manager, table, Storage(), this))
    return manager;
  // Tables are recognised by their entry, so CreateInformationTables must have run before a
  // manager is requested. A table without an entry gets the ordinary manager below, which never
  // fills it.
  if (table != nullptr && information_tables_->Find(table) != nullptr)
    return std::make_unique<TKVNInformationTableManager>(database_manager, table,
                                                         *information_tables_, this);
  return TKVNTableManagers::CreateManager(database_manager, catalog_object);
}

}  // namespace kvn
