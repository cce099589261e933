// TKVNTableDefinitions: fills catalog objects from the parse trees of CREATE and ALTER TABLE,
// INDEX, TEXT INDEX and TRIGGER. The statement handlers begin and commit (or cancel) the
// object; this only maps the clauses onto it. An ALTER TABLE works on a working copy of the
// stored table and ORs into the copy's alteration flags what each element changed, so that the
// table manager's alter step knows what to rebuild.
//
// Clause values that are expressions (VERSION, sizes, ERROR CODE, AT, identity start values)
// are evaluated through the session's evaluator. Names that do not exist (column, table,
// collation, word generator) raise the not-found error of their collection; objects made for
// an element are freed when filling them fails before they were added.
#ifndef DBENGINE_QUERY_DDL_DEFINITIONS_H
#define DBENGINE_QUERY_DDL_DEFINITIONS_H

#include <cstdint>
#include <functional>
#include <string>

namespace kvn {

class TKVNBaseTable;
class TKVNCatalog;
class TKVNColumn;
class TKVNConstraint;
class TKVNExprToken;
class TKVNIndex;
class TKVNLocalExprEvaluator;
class TKVNTrigger;
class TKVNUser;

// Alteration flags an element ORs into the working copy's flags.
inline constexpr std::int32_t kAlterColumnAdded = 0x185;
inline constexpr std::int32_t kAlterColumnMoved = 0x85;
inline constexpr std::int32_t kAlterIdentityRestart = 0x40;
inline constexpr std::int32_t kAlterColumnRenamed = 0x280;
inline constexpr std::int32_t kAlterColumnDropped = 0x485;
inline constexpr std::int32_t kAlterCheckAdded = 0x11000;
inline constexpr std::int32_t kAlterKeyAdded = 0x3000;
inline constexpr std::int32_t kAlterKeyIndexAdded = 9;
inline constexpr std::int32_t kAlterKeyAddedByAlter = 0x3009;
inline constexpr std::int32_t kAlterPrimaryKeyReplaced = 0x8000;
inline constexpr std::int32_t kAlterConstraintRenamed = 0x21000;
inline constexpr std::int32_t kAlterCheckDropped = 0x41000;
inline constexpr std::int32_t kAlterKeyDropped = 0x9009;
inline constexpr std::int32_t kAlterPrimaryKeyDropped = 0x2000;

// The name of the primary key a table without one gets on its first column.
inline constexpr const char* kDefaultPrimaryKeyName = "__PrimaryKey";

// The generated primary key "__PrimaryKey" (hidden) on column 0, the row id; unless
// without_index, with its hidden enforcing index of the same name.
void AddGeneratedPrimaryKey(TKVNBaseTable& table, bool without_index);
// AddGeneratedPrimaryKey(table, false) when the table has no primary-key constraint.
void EnsurePrimaryKey(TKVNBaseTable& table);
// Removes and frees the generated primary key and, unless keep_index, its enforcing index;
// true when there was one.
bool DropGeneratedPrimaryKey(TKVNBaseTable& table, bool keep_index);

class TKVNTableDefinitions {
 public:
  // The catalog is the current database's: foreign keys and LIKE look their tables up there
  // (for the session's current user), collations and word generators in its configuration.
  TKVNTableDefinitions(TKVNLocalExprEvaluator& evaluator, TKVNCatalog& catalog);

  // LIKE of a table in another database: gives that database's catalog, opened with a catalog
  // read lock for the time of the copy, and `release` is called once the copy is done (also
  // when it fails). Without one, a LIKE that names a database other than the current one
  // raises the database's not-found error.
  std::function<TKVNCatalog*(const std::string& database, std::function<void()>& release)>
      OpenOtherCatalog;

  // CREATE TABLE without AS query (step 3): the row-id column, the table options, the elements
  // of the definition list, prepare and unprepare, the default primary key when the table has
  // none, and validation. The statement is the whole CREATE TABLE node.
  void DefineTable(TKVNBaseTable& table, TKVNExprToken& statement);
  // CREATE TABLE ... AS query (step 2): the columns and internal indexes from the query, then
  // the optional column-name list renames the columns after the row id in order.
  void DefineTableFromQuery(TKVNBaseTable& table, TKVNExprToken& statement);
  // ALTER TABLE steps 2 to 4 on the working copy: the table options, the flags from comparing
  // the copy's storage with the stored table, then every element of the alteration list. The
  // handler prepares the copy and commits the alteration afterwards.
  void AlterTable(TKVNBaseTable& copy, TKVNBaseTable& stored, TKVNExprToken& statement);

  // DESCRIPTION, VERSION, READONLY/READWRITE, ENCRYPTED/UNENCRYPTED, the block and buffer
  // sizes, PUBLISH COMPRESSION and ATTRIBUTES, each only when its clause is present.
  void ApplyTableOptions(TKVNBaseTable& table, TKVNExprToken& statement);

  // A collation-name node (kind 11): its collation becomes the id of the configuration's
  // collation of that locale, with the "_CI", "_AI", "_KI" and "_WI" suffixes as the
  // insensitivity bits. A missing collation raises.
  void ApplyCollationName(TKVNExprToken& node);

  void FillColumn(TKVNColumn& column, TKVNExprToken& column_node);
  void AddColumn(TKVNBaseTable& table, TKVNExprToken& column_node, bool altering);
  void AlterColumn(TKVNBaseTable& table, TKVNColumn& stored, TKVNExprToken& column_node);
  void AddColumnConstraints(TKVNBaseTable& table, TKVNColumn& column, bool altering,
                            TKVNExprToken& column_node);

  void FillConstraint(TKVNBaseTable& table, TKVNConstraint& constraint,
                      TKVNExprToken& constraint_node);
  void FillConstraintIndex(TKVNBaseTable& table, TKVNConstraint& constraint,
                           TKVNExprToken& constraint_node, TKVNIndex& index);
  void FillReference(TKVNBaseTable& table, TKVNConstraint& foreign_key,
                     TKVNExprToken& constraint_node);
  void AddConstraint(TKVNBaseTable& table, TKVNExprToken& constraint_node, bool altering);
  void AlterConstraint(TKVNBaseTable& table, TKVNConstraint& stored,
                       TKVNExprToken& constraint_node);

  // The element node is the ALTER TABLE element (code 235 or 220) holding the column or
  // constraint node.
  void RenameColumn(TKVNBaseTable& table, TKVNExprToken& element);
  void DropColumn(TKVNBaseTable& table, TKVNExprToken& element);
  void RenameConstraint(TKVNBaseTable& table, TKVNExprToken& element);
  void DropConstraint(TKVNBaseTable& table, TKVNExprToken& element);

  void AddLikeColumns(TKVNBaseTable& table, TKVNExprToken& like_node);

  // The statement is the CREATE or ALTER INDEX, TEXT INDEX or TRIGGER node.
  void FillIndex(TKVNBaseTable& table, TKVNIndex& index, TKVNExprToken& statement);
  void FillTextIndex(TKVNBaseTable& table, TKVNIndex& index, TKVNExprToken& statement);
  void FillTrigger(TKVNBaseTable& table, TKVNTrigger& trigger, TKVNExprToken& statement);

 private:
  // The session's current user, whose visibility rules apply to table lookups.
  TKVNUser* CurrentUser() const;
  // The COLLATE name of a character or CLOB column's type node, then the type node's
  // attributes onto the column node.
  void ApplyColumnCollation(TKVNExprToken& column_node);
  void FillErrorClause(TKVNConstraint& constraint, TKVNExprToken& constraint_node);
  // A new enforcing index of the key constraint, added to the table's indexes.
  TKVNIndex* AddEnforcingIndex(TKVNBaseTable& table, TKVNConstraint& constraint);
  void FillEnforcingIndex(TKVNBaseTable& table, TKVNConstraint& constraint, TKVNIndex& index);
  void RebuildIndexColumns(TKVNBaseTable& table, TKVNConstraint& constraint, TKVNIndex& index);
  // ALTER COLUMN and ALTER CONSTRAINT elements.
  void AlterColumnElement(TKVNBaseTable& table, TKVNExprToken& column_node);
  void AlterConstraintElement(TKVNBaseTable& table, TKVNExprToken& constraint_node);
  void FillIndexColumns(TKVNBaseTable& table, TKVNIndex& index, TKVNExprToken& statement);

  TKVNLocalExprEvaluator& evaluator_;
  TKVNCatalog& catalog_;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_DDL_DEFINITIONS_H
