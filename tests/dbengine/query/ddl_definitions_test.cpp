// Tables, indexes, text indexes and triggers filled from parsed CREATE and ALTER statements.
// Each statement runs in a world of its own (the manual's catalog as an open database) and the
// same objects are built through the catalog API in a second world made the same way, so that
// both draw the same ids: the two must be Equal and write the same stream bytes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/query/ddl_definitions.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/statement_codes.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"
#include "tests/dbengine/catalog/query_test_support.h"
#include "tests/support/session_services_double.h"

namespace kvn {
namespace {

using test::StreamBytes;
using test::TestConfig;

// The manual's catalog as the open database "Manual", with the environment's collations and a
// word generator "Letters", and an evaluator of a session of "Administrator", who owns the
// tables the tests create (the manual's tables are not visible to that user). Two worlds made
// one after the other draw the same ids.
struct World : test::ManualDatabase {
  // World is built as a local object inside test bodies, where gtest does not call SetUp, so its
  // setup belongs in this constructor. Both worlds of a comparison pass through the same steps
  // here and start their tests with the same ids already drawn.
  World() {
    TKVNEnvironment environment;
    config.Collations()->Fill(environment);
    auto* letters = static_cast<TKVNWordGenerator*>(config.WordGenerators()->NewObject());
    letters->SetName("Letters");
    // The generator gets its name before it is added, and the text index tests later find it by
    // that name, both through WORD GENERATOR Letters and through FindByName.
    TestConfig::Added(*config.WordGenerators(), letters);
  }
  // The fixture base leaves TestBody to be overridden. Without this empty body World would stay
  // abstract and could not be declared as a plain variable.
  void TestBody() override {}

  using ManualDatabase::Prepared;
  using ManualDatabase::Table;
  using ManualCatalogTest::catalog;
  using ManualCatalogTest::config;

  // A new base table of the default schema as the database manager begins it: named and
  // numbered, not added yet.
  std::unique_ptr<TKVNBaseTable> NewTable(const std::string& name) {
    // Tables are numbered from the catalog here, so the second world has to call this once for
    // each table and in the same order as the first, or its table numbers differ. The caller owns
    // the result until Commit takes it.
    TKVNBaseTables& tables = *catalog.DefaultSchema()->BaseTables();
    std::unique_ptr<TKVNBaseTable> table(
        static_cast<TKVNBaseTable*>(tables.NewObjectFor(config.User("Administrator"))));
    table->SetName(name);
    table->SetTableNumber(catalog.NextTableNumber());
    return table;
  }

  // CREATE TABLE through the statement: the table filled and added to the schema.
  TKVNBaseTable* Create(const std::string& text) {
    // The statement owns the parsed tree, so it is kept in a local variable until DefineTable has
    // read it. The first item of the tree carries the table's name.
    std::unique_ptr<TKVNCatalogStatement> statement = Prepared(text);
    std::unique_ptr<TKVNBaseTable> table = NewTable(statement->Tree->Item(0)->Name);
    definitions.DefineTable(*table, *statement->Tree);
    return Commit(std::move(table));
  }

  // A table added to the schema after the build, as CREATE TABLE commits it: its creator
  // holds every privilege on it.
  TKVNBaseTable* Commit(std::unique_ptr<TKVNBaseTable> table) {
    // The unique_ptr gives the table up as it is added; from here on the schema's collection holds
    // it, and the returned pointer is only a view of it.
    TKVNBaseTable* added =
        TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table.release());
    TKVNUser* creator = config.User("Administrator");
    // Later statements look tables up for the session's user. Without this grant a REFERENCES,
    // LIKE or ALTER naming the table would fail with "does not exist", as the error case with
    // Contents shows.
    added->GrantAllPrivileges(creator, creator);
    return added;
  }

  // The working copy of ALTER TABLE: a temporary table assigned from the stored one.
  TKVNBaseTable* WorkingCopy(TKVNBaseTable& stored) {
    // The order matters: the copy is assigned from the stored table first, and only then gets a
    // stored name of its own and cleared flags. A freshly created table already carries flags such
    // as kAlterColumnAdded, and the ALTER tests compare the copy's flags for equality, so they
    // have to start from 0.
    TKVNTemporaryTables& temporary = *catalog.DefaultSchema()->TemporaryTables();
    auto* copy = static_cast<TKVNBaseTable*>(temporary.NewObject());
    copy->SetTemporary(true);
    copy->SetIsWorkingCopy(true);
    copy->Assign(stored);
    copy->SetStoredName(temporary.MakeUniqueStoredName(stored.Name()));
    copy->SetAlterationFlags(0);
    TestConfig::Added(temporary, copy);
    // The stored table is marked last, once its copy is complete and in the collection. Alter
    // takes the mark back if the statement is refused.
    stored.SetHasWorkingCopy(true);
    return copy;
  }

  // ALTER TABLE through the statement on a working copy of the stored table.
  TKVNBaseTable* Alter(const std::string& text) {
    // The stored table is found by the name in the statement, and the changes go to a new working
    // copy. On success nothing is written back: the copy stays among the temporary tables and the
    // stored table keeps its mark, so tests inspect the returned copy.
    std::unique_ptr<TKVNCatalogStatement> statement = Prepared(text);
    TKVNBaseTable* stored = Table(statement->Tree->Item(0)->Name);
    TKVNBaseTable* copy = WorkingCopy(*stored);
    try {
      definitions.AlterTable(*copy, *stored, *statement->Tree);
    } catch (...) {
      // As the engine does: the copy of a refused alter goes.
      catalog.DefaultSchema()->TemporaryTables()->RemoveObject(copy);
      // The copy has just been removed from its collection, so this deletes it without leaving a
      // dangling entry there.
      delete copy;
      // With the mark cleared, the same stored table can be altered again in the same world. The
      // foreign key test relies on this with two refused alters before one that succeeds.
      stored->SetHasWorkingCopy(false);
      // The error goes on to the caller, since the error tests check its code and message.
      throw;
    }
    return copy;
  }

  // The order of these three members is a rule: members are constructed as declared, the evaluator
  // takes the session, and the definitions take the evaluator together with the inherited catalog.
  testing::SessionServicesDouble session;
  TKVNLocalExprEvaluator evaluator{false, session};
  TKVNTableDefinitions definitions{evaluator, catalog};
};

// ---- the catalog API, step by step as a definition builds its objects

struct ColumnSpec {
  // The defaults let a case write {"A"} for a plain INTEGER. The fields are filled in order, so
  // {"C", kTypeDecimal, 0, 10, 2} stands for DECIMAL(10,2) with length 10 and scale 2.
  std::string name;
  std::int32_t type = kTypeInteger;
  std::int32_t sub_type = 0;
  std::int32_t length = 0;
  std::int32_t scale = 0;
};

// Makes a column from the table's own collection without adding it. AddColumn appends it at the
// end, while the ALTER test uses this directly because its column has to be inserted at a given
// position.
TKVNColumn* NewColumn(TKVNBaseTable& table, const ColumnSpec& spec) {
  auto* column = static_cast<TKVNColumn*>(table.Columns()->NewObject());
  column->SetName(spec.name);
  column->SetDataType(spec.type);
  column->SetSubType(spec.sub_type);
  column->SetLength(spec.length);
  column->SetScale(spec.scale);
  column->SetCollation(0);
  return column;
}

// The fill callback runs before the column is added, so the column joins the table with its
// settings complete.
TKVNColumn* AddColumn(TKVNBaseTable& table, const ColumnSpec& spec,
                      const std::function<void(TKVNColumn&)>& fill = {}) {
  TKVNColumn* column = NewColumn(table, spec);
  // A column with no extra settings passes no callback, and calling an empty std::function would
  // throw std::bad_function_call.
  if (fill) fill(*column);
  return TestConfig::Added(*table.Columns(), column);
}

// The constraint's key columns must be filled before this call, because the index takes its
// columns from them one by one. PRIMARY KEY (B, A) therefore gives an index on B and then A,
// whatever the order of the table's columns.
TKVNIndex* AddKeyIndex(TKVNBaseTable& table, TKVNConstraint& constraint, std::int32_t type,
                       const std::string& name) {
  auto* index = static_cast<TKVNIndex*>(table.Indexes()->NewObject());
  index->SetName(name);
  index->SetIndexType(type);
  // Index and constraint point at each other: the owner is set here, and the enforcing index on
  // the constraint once the index is in the table.
  index->SetOwnerConstraint(&constraint);
  for (std::int32_t i = 0; i < constraint.KeyColumns()->Count(); ++i) {
    auto* part = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
    part->SetColumn(constraint.KeyColumns()->GetConstraintColumn(i)->GetColumn());
    TestConfig::Added(*index->Columns(), part);
  }
  TestConfig::Added(*table.Indexes(), index);
  constraint.SetEnforcingIndex(index);
  return index;
}

// Builds the key in the order the definition is expected to follow: the constraint with its
// columns is added first, then its index under the same name. Swapping the two would draw their
// ids in another order. The named columns must already be in the table.
TKVNConstraint* AddKey(TKVNBaseTable& table, const std::string& name, std::int32_t type,
                       const std::vector<std::string>& columns, bool with_index = true) {
  auto* constraint = static_cast<TKVNConstraint*>(table.GetConstraints()->NewObject());
  constraint->SetConstraintType(type);
  constraint->SetName(name);
  for (const std::string& column : columns)
    constraint->KeyColumns()->AddColumn(table.Columns()->FindColumn(column, true));
  TestConfig::Added(*table.GetConstraints(), constraint);
  if (with_index) {
    // Primary and foreign keys have index types of their own and the remaining case is a unique
    // key. Checks have no index and go through AddCheck.
    const std::int32_t index_type = type == kConstraintPrimaryKey   ? kIndexTypePrimaryKey
                                    : type == kConstraintForeignKey ? kIndexTypeForeignKey
                                                                    : kIndexTypeUnique;
    AddKeyIndex(table, *constraint, index_type, name);
  }
  return constraint;
}

// The text must be exactly what the parser keeps from the statement, with its parentheses and any
// blank before a following clause, because the comparison includes it. The constraint is returned
// so that a case can still set a description on it.
TKVNConstraint* AddCheck(TKVNBaseTable& table, const std::string& name, const std::string& text) {
  auto* constraint = static_cast<TKVNConstraint*>(table.GetConstraints()->NewObject());
  constraint->SetConstraintType(kConstraintCheck);
  constraint->SetName(name);
  constraint->CheckExpr()->SetText(text);
  return TestConfig::Added(*table.GetConstraints(), constraint);
}

// Links a foreign key from both sides. The foreign key learns its target table, target columns and
// target key, and the target key gets a source entry naming the referencing table and constraint.
// Both tables need their ids and both constraints must have been added before, since the links are
// read back as ids.
void Reference(TKVNBaseTable& table, TKVNConstraint& foreign_key, TKVNBaseTable& target,
               TKVNConstraint& key, const std::vector<std::string>& columns,
               std::int32_t on_update = kActionNone, std::int32_t on_delete = kActionNone) {
  foreign_key.SetTargetTable(&target);
  for (const std::string& column : columns)
    AddColumnReference<TKVNTargetTableColumn>(*foreign_key.TargetTableColumns(),
                                              target.Columns()->FindColumn(column, true));
  foreign_key.SetTargetConstraint(&key);
  // The entry belongs to the target key, so defining a foreign key changes the referenced table as
  // well. That is why the foreign key test compares both tables.
  auto* source = static_cast<TKVNSourceConstraint*>(key.SourceConstraints()->NewObject());
  source->SetTable(&table);
  source->SetConstraint(&foreign_key);
  TestConfig::Added(*key.SourceConstraints(), source);
  foreign_key.SetUpdateAction(on_update);
  foreign_key.SetDeleteAction(on_delete);
}

// The end of CREATE TABLE: prepared, unprepared, the generated key when none, validated.
void Finish(TKVNBaseTable& table) {
  // The generated key comes after the declared constraints, so it takes the last place in the list
  // and the last ids. In the ALTER cases it appears as "__PrimaryKey" behind "Positive" and
  // "Single". Validation runs last, on the table with that key in place.
  table.Prepare();
  table.Unprepare();
  EnsurePrimaryKey(table);
  table.Validate();
}

// Equality is asked in both directions, so a comparison that overlooks something on one side is
// still noticed, and the stream bytes are compared in both modes of StreamBytes. These are EXPECT
// checks, so one failure does not hide the others.
void ExpectSameObject(TKVNConfigObject& built, TKVNConfigObject& expected,
                      const std::string& what) {
  EXPECT_TRUE(built.Equals(expected)) << what;
  EXPECT_TRUE(expected.Equals(built)) << what;
  EXPECT_EQ(StreamBytes(expected), StreamBytes(built)) << what;
  EXPECT_EQ(StreamBytes(expected, true), StreamBytes(built, true)) << what;
}

// Names come in position order, with the row id column included at position 0, so an expected list
// starts with "__RowID".
std::vector<std::string> ColumnNames(const TKVNBaseTable& table) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < table.Columns()->Count(); ++i)
    names.push_back(table.Columns()->GetColumn(i)->Name());
  return names;
}

// Names come in the order of the collection, and the generated primary key is listed too although
// it is hidden.
std::vector<std::string> ConstraintNames(const TKVNBaseTable& table) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < table.GetConstraints()->Count(); ++i)
    names.push_back(table.GetConstraints()->GetConstraint(i)->Name());
  return names;
}

// ---- CREATE TABLE

struct CreateCase {
  // The statement has to create a table named T, because the test gives the second world's table
  // that name itself.
  const char* sql;
  // Builds the same table in the second world; the table is named, numbered and holds its row
  // id already.
  std::function<void(World&, TKVNBaseTable&)> build;
};

// In each build the calls follow the order in which the definition makes the objects. A constraint
// written on a column is added right after that column and before the next one, while a constraint
// of the table comes after the columns. Moving a call changes the ids that are drawn, and the two
// tables no longer match.
const CreateCase kCreateCases[] = {
    {"CREATE TABLE T (A INTEGER, B VARCHAR(20) NOT NULL ERROR CODE 10001 MESSAGE 'B needed' "
     "DESCRIPTION 'bee', C DECIMAL(10,2) DEFAULT 1.5, D CLOB COMPRESSION 6)",
     [](World&, TKVNBaseTable& t) {
       AddColumn(t, {"A"});
       // VARCHAR is the character type with the varying sub type, and the 20 is its length.
       AddColumn(t, {"B", kTypeCharacter, kSubTypeVarying, 20}, [](TKVNColumn& c) {
         c.SetNotNull(true);
         c.SetErrorCode(10001);
         c.SetErrorMessage("B needed");
         c.SetDescription("bee");
       });
       AddColumn(t, {"C", kTypeDecimal, 0, 10, 2}, [](TKVNColumn& c) {
         // A default consists of a flag and an expression, and both have to be set. The expression
         // is kept as its source text, "1.5", not as a number.
         c.SetHasDefault(true);
         c.DefaultExpr()->SetText("1.5");
       });
       AddColumn(t, {"D", kTypeLargeObject, kSubTypeClob},
                 [](TKVNColumn& c) { c.SetCompression(6); });
       Finish(t);
     }},
    {"CREATE TABLE T (ID INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 5, INCREMENT BY 2), "
     "N INTEGER GENERATED BY DEFAULT AS IDENTITY, TWICE INTEGER COMPUTED ALWAYS AS ID * 2)",
     [](World&, TKVNBaseTable& t) {
       // GENERATED ALWAYS makes the identity column read-only.
       AddColumn(t, {"ID"}, [](TKVNColumn& c) {
         c.SetIdentity(true);
         c.SetReadOnly(true);
         c.SetIdentitySeed(5);
         c.SetIdentityIncrement(2);
       });
       // GENERATED BY DEFAULT sets its own flag and leaves the column writable. No numbers are
       // given in the statement, so seed and increment stay as a new column has them.
       AddColumn(t, {"N"}, [](TKVNColumn& c) {
         c.SetIdentity(true);
         c.SetGeneratedByDefault(true);
       });
       // A computed column is read-only, and its expression is kept as written, naming the earlier
       // column ID.
       AddColumn(t, {"TWICE"}, [](TKVNColumn& c) {
         c.SetComputed(true);
         c.ComputedExpr()->SetText("ID * 2");
         c.SetReadOnly(true);
       });
       Finish(t);
     }},
    // A column declared UNIQUE without a name: "UniqueKey_" and the column, with an index of
    // the same name.
    {"CREATE TABLE T (A INTEGER UNIQUE, B INTEGER CHECK (B > 0))",
     [](World&, TKVNBaseTable& t) {
       AddColumn(t, {"A"});
       // The key and its index are added between A and B, because the constraint is part of A's
       // definition.
       AddKey(t, "UniqueKey_A", kConstraintUnique, {"A"});
       AddColumn(t, {"B"});
       // A check written on a column takes its name from the column, "Check_B", and its text keeps
       // the parentheses.
       AddCheck(t, "Check_B", "(B > 0)");
       Finish(t);
     }},
    // A column constraint's own name and error clause.
    {"CREATE TABLE T (A INTEGER CONSTRAINT Above CHECK (A > 0) ERROR CODE 10002 MESSAGE 'low')",
     [](World&, TKVNBaseTable& t) {
       AddColumn(t, {"A"});
       // Built by hand so that the error code and message are set before the constraint is added.
       auto* check = static_cast<TKVNConstraint*>(t.GetConstraints()->NewObject());
       check->SetConstraintType(kConstraintCheck);
       check->SetName("Above");
       check->SetErrorCode(10002);
       check->SetErrorMessage("low");
       // The blank at the end is part of the expected text: the condition runs up to the word
       // ERROR. Without it the texts would differ.
       check->CheckExpr()->SetText("(A > 0) ");
       TestConfig::Added(*t.GetConstraints(), check);
       Finish(t);
     }},
    // Unnamed table-level checks are numbered from 1.
    {"CREATE TABLE T (A INTEGER, CHECK (A > 0), CHECK (A < 9), CONSTRAINT Own CHECK (A <> 5) "
     "DESCRIPTION 'not five')",
     [](World&, TKVNBaseTable& t) {
       AddColumn(t, {"A"});
       // The two unnamed checks become Check_1 and Check_2 in the order written, and the named one
       // keeps its own name.
       AddCheck(t, "Check_1", "(A > 0)");
       AddCheck(t, "Check_2", "(A < 9)");
       // A clause's text runs up to the next clause, blanks included.
       AddCheck(t, "Own", "(A <> 5) ")->SetDescription("not five");
       Finish(t);
     }},
    {"CREATE TABLE T (A INTEGER, B INTEGER, PRIMARY KEY (B, A), UNIQUE (A), "
     "CONSTRAINT Named UNIQUE (B) ERROR CODE 12000 MESSAGE 'B twice')",
     [](World&, TKVNBaseTable& t) {
       AddColumn(t, {"A"});
       AddColumn(t, {"B"});
       // The key keeps the order of its clause, B before A, although the table has A first.
       AddKey(t, "PrimaryKey", kConstraintPrimaryKey, {"B", "A"});
       AddKey(t, "UniqueKey_1", kConstraintUnique, {"A"});
       // Built by hand because AddKey takes no error clause. The constraint is still added before
       // its index, just as AddKey does it.
       auto* named = static_cast<TKVNConstraint*>(t.GetConstraints()->NewObject());
       named->SetConstraintType(kConstraintUnique);
       named->SetName("Named");
       named->KeyColumns()->AddColumn(t.Columns()->FindColumn("B", true));
       named->SetErrorCode(12000);
       named->SetErrorMessage("B twice");
       TestConfig::Added(*t.GetConstraints(), named);
       AddKeyIndex(t, *named, kIndexTypeUnique, "Named");
       Finish(t);
     }},
    // A column primary key replaces the generated one.
    {"CREATE TABLE T (ID INTEGER PRIMARY KEY, A INTEGER)",
     [](World&, TKVNBaseTable& t) {
       AddColumn(t, {"ID"});
       // The key is added before column A exists, as it belongs to the definition of ID. Since the
       // table now has a primary key, Finish adds no generated one.
       AddKey(t, "PrimaryKey", kConstraintPrimaryKey, {"ID"});
       AddColumn(t, {"A"});
       Finish(t);
     }},
    // A COLLATE name gives the locale's id and the suffixes' bits.
    {"CREATE TABLE T (A VARCHAR(5) COLLATE ANSI_CI_AI, B CLOB COLLATE ANSI_WI)",
     [](World& w, TKVNBaseTable& t) {
       // The locale's id and the option bits share one number. ANSI_CI_AI is the id of ANSI with
       // the case-insensitive and accent-insensitive bits added, and ANSI_WI is the same id with
       // the width bit.
       const std::int32_t ansi = w.config.Collations()->FindByName("ANSI", true)->ID();
       AddColumn(t, {"A", kTypeCharacter, kSubTypeVarying, 5}, [ansi](TKVNColumn& c) {
         c.SetCollation(ansi | kCollationCaseInsensitive | kCollationAccentInsensitive);
       });
       AddColumn(t, {"B", kTypeLargeObject, kSubTypeClob},
                 [ansi](TKVNColumn& c) { c.SetCollation(ansi | kCollationWidthInsensitive); });
       Finish(t);
     }},
    // The table options, VERSION rounded to a whole number.
    {"CREATE TABLE T (A INTEGER) DESCRIPTION 'tab' VERSION 2.6 READONLY ENCRYPTED "
     "INDEX PAGE SIZE 8000 BLOB BLOCK SIZE 1000 PUBLISH BLOCK SIZE 2048 PUBLISH COMPRESSION 5 "
     "MAX ROW BUFFER SIZE 9000 MAX INDEX BUFFER SIZE 100 MAX PUBLISH BUFFER SIZE 70000 "
     "ATTRIBUTES 'x=1'",
     [](World&, TKVNBaseTable& t) {
       t.SetDescription("tab");
       // The version is a fixed-point number scaled by kCurrencyScale, so 2.6 is first rounded to
       // 3 and then stored as 3 times the scale.
       t.SetVersion(3 * pw::kCurrencyScale);
       t.SetReadOnly(true);
       t.SetEncrypted(true);
       t.SetIndexPageSize(8000);
       t.SetBlobBlockSize(1000);
       t.SetPublishBlockSize(2048);
       t.SetPublishCompression(5);
       t.SetMaxRowBufferSize(9000);
       t.SetMaxIndexBufferSize(100);
       t.SetMaxPublishBufferSize(70000);
       t.SetAttributes("x=1");
       AddColumn(t, {"A"});
       Finish(t);
     }},
};

// Each case gets two new worlds, because ids left over from an earlier case would shift those of
// the next. The statement's world is complete before the second one is made.
TEST(DdlDefinitionsTest, CreateTableBuildsWhatTheCatalogApiBuilds) {
  for (const CreateCase& c : kCreateCases) {
    SCOPED_TRACE(c.sql);
    World sql;
    TKVNBaseTable* built = sql.Create(c.sql);
    World api;
    std::unique_ptr<TKVNBaseTable> expected = api.NewTable("T");
    // The table takes its id and then its row id column before the case adds anything. Columns
    // added earlier would draw ids that belong to these two and would push the row id from
    // position 0.
    expected->AssignID();
    expected->AddRowIDColumn();
    c.build(api, *expected);
    TKVNBaseTable* committed = api.Commit(std::move(expected));
    ExpectSameObject(*built, *committed, "table");
  }
}

// Builds a parent and a child with one foreign key on a column and one on the table. The parent
// has to be finished and committed first, because the references point at its keys and read their
// ids.
TEST(DdlDefinitionsTest, ForeignKeysLinkBothTables) {
  World sql;
  sql.Create("CREATE TABLE P (ID INTEGER PRIMARY KEY, CODE INTEGER UNIQUE)");
  sql.Create(
      "CREATE TABLE C (ID INTEGER, PID INTEGER REFERENCES P (ID) ON DELETE NO ACTION, "
      "CODE INTEGER, CONSTRAINT ByCode FOREIGN KEY (CODE) REFERENCES P (CODE) "
      "ON UPDATE RESTRICT ON DELETE RESTRICT)");

  World api;
  std::unique_ptr<TKVNBaseTable> p = api.NewTable("P");
  p->AssignID();
  p->AddRowIDColumn();
  AddColumn(*p, {"ID"});
  TKVNConstraint* p_key = AddKey(*p, "PrimaryKey", kConstraintPrimaryKey, {"ID"});
  AddColumn(*p, {"CODE"});
  TKVNConstraint* p_code = AddKey(*p, "UniqueKey_CODE", kConstraintUnique, {"CODE"});
  Finish(*p);
  TKVNBaseTable* parent = api.Commit(std::move(p));
  std::unique_ptr<TKVNBaseTable> c = api.NewTable("C");
  c->AssignID();
  c->AddRowIDColumn();
  AddColumn(*c, {"ID"});
  AddColumn(*c, {"PID"});
  // An unnamed foreign key on a column is called "ForeignKey_" and the column's name, and it gets
  // an index of its own like the other keys.
  TKVNConstraint* by_id = AddKey(*c, "ForeignKey_PID", kConstraintForeignKey, {"PID"});
  // The written ON DELETE NO ACTION equals the default of this helper, so no action is passed.
  Reference(*c, *by_id, *parent, *p_key, {"ID"});
  AddColumn(*c, {"CODE"});
  TKVNConstraint* by_code = AddKey(*c, "ByCode", kConstraintForeignKey, {"CODE"});
  Reference(*c, *by_code, *parent, *p_code, {"CODE"}, kActionRestrict, kActionRestrict);
  Finish(*c);
  api.Commit(std::move(c));

  // The parent is compared after the child was created, so its source entries, written while the
  // child was defined, are part of the comparison.
  ExpectSameObject(*sql.Table("P"), *api.Table("P"), "target table");
  ExpectSameObject(*sql.Table("C"), *api.Table("C"), "referencing table");
  TKVNConfigObjects& parent_keys = *sql.Table("P")->GetConstraints();
  const auto& source_key =
      *static_cast<TKVNConstraint*>(parent_keys.FindByName("PrimaryKey", true));
  // The count is asserted because the next check reads entry 0.
  ASSERT_EQ(1, source_key.SourceConstraints()->Count());
  EXPECT_EQ(sql.Table("C")->ID(),
            source_key.SourceConstraints()->GetSourceConstraint(0)->TableID());
  EXPECT_TRUE(sql.Table("P")->ForeignKeysChanged());
}

// CREATE records what its columns and column constraints added; table constraints add none.
TEST(DdlDefinitionsTest, CreateTableRecordsTheFlagsOfItsColumns) {
  // The expected flags are the complete value, not bits to look for. A INTEGER UNIQUE records the
  // column, the key and the key's index, while the same key written as UNIQUE (A) after the
  // columns leaves kAlterColumnAdded alone.
  const struct {
    const char* sql;
    std::int32_t flags;
  } cases[] = {
      {"CREATE TABLE T (A INTEGER)", kAlterColumnAdded},
      {"CREATE TABLE T (A INTEGER UNIQUE)",
       kAlterColumnAdded | kAlterKeyAdded | kAlterKeyIndexAdded},
      {"CREATE TABLE T (A INTEGER CHECK (A > 0))", kAlterColumnAdded | kAlterCheckAdded},
      {"CREATE TABLE T (A INTEGER, UNIQUE (A), CHECK (A > 0))", kAlterColumnAdded},
  };
  for (const auto& c : cases) {
    World world;
    EXPECT_EQ(c.flags, world.Create(c.sql)->AlterationFlags()) << c.sql;
  }
}

// The new table has its id before its foreign keys name it: a self-reference and the target
// key's entry carry it, not 0.
TEST(DdlDefinitionsTest, ASelfReferenceNamesTheNewTable) {
  World world;
  TKVNBaseTable* tree = world.Create(
      "CREATE TABLE Tree (ID INTEGER PRIMARY KEY, Parent INTEGER REFERENCES Tree (ID))");
  // The later checks compare against this id, and they would say nothing if it were 0 on both
  // sides.
  ASSERT_NE(0, tree->ID());
  const auto* foreign_key =
      static_cast<TKVNConstraint*>(tree->GetConstraints()->FindByName("ForeignKey_Parent", true));
  const auto* key =
      static_cast<TKVNConstraint*>(tree->GetConstraints()->FindByName("PrimaryKey", true));
  // Both directions of the link are checked: the foreign key names this table and its primary key,
  // and the primary key's entry names this table and the foreign key.
  EXPECT_EQ(tree->ID(), foreign_key->TargetTableID());
  EXPECT_EQ(key->ID(), foreign_key->TargetConstraintID());
  ASSERT_EQ(1, key->SourceConstraints()->Count());
  EXPECT_EQ(tree->ID(), key->SourceConstraints()->GetSourceConstraint(0)->TableID());
  EXPECT_EQ(foreign_key->ID(), key->SourceConstraints()->GetSourceConstraint(0)->ConstraintID());
}

// The column list in the statement renames the query's columns by position: _Book becomes Book and
// _Title becomes Title. The table is examined as it is, without being committed, and the
// unique_ptr frees it before the world goes.
TEST(DdlDefinitionsTest, AsQueryDefinesTheColumnsAndRenamesThem) {
  World sql;
  std::unique_ptr<TKVNCatalogStatement> statement =
      sql.Prepared("CREATE TABLE T (Book, Title) AS SELECT _Book, _Title FROM Contents WITH DATA");
  std::unique_ptr<TKVNBaseTable> table = sql.NewTable("T");
  sql.definitions.DefineTableFromQuery(*table, *statement->Tree);
  ASSERT_EQ(3, table->Columns()->Count());
  // The row id column takes position 0 here too, so the query's first column is found at position
  // 1.
  EXPECT_EQ("__RowID", table->Columns()->GetColumn(0)->Name());
  EXPECT_EQ("Book", table->Columns()->GetColumn(1)->Name());
  EXPECT_EQ("Title", table->Columns()->GetColumn(2)->Name());
  // Only the name is replaced; the column keeps the length it got from the query.
  EXPECT_EQ(100, table->Columns()->GetColumn(2)->Length());
}

// LIKE copies the visible columns of the source; what an INCLUDING option does not keep goes.
struct LikeCase {
  const char* options;
  // Tells which properties of the source columns survive the copy. An option that is absent or
  // EXCLUDING means the property is dropped, while the column itself is still copied.
  bool identity, defaults, computed;
};

// Each INCLUDING option is tried alone and then all three together, so an option that keeps too
// much is noticed as well as one that keeps nothing.
const LikeCase kLikeCases[] = {
    {"", false, false, false},
    {" INCLUDING IDENTITY", true, false, false},
    {" INCLUDING DEFAULTS", false, true, false},
    {" INCLUDING GENERATED", false, false, true},
    {" INCLUDING IDENTITY INCLUDING DEFAULTS INCLUDING GENERATED", true, true, true},
    {" EXCLUDING IDENTITY INCLUDING DEFAULTS", false, true, false},
};

// Each property sits on a column of its own, so the options can be checked apart. The identity
// numbers 3 and 4 differ from the 0 and 1 they are reset to, and NOT NULL on D stands for
// something no option controls.
constexpr const char* kLikeSource =
    "CREATE TABLE S (ID INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 3, INCREMENT BY 4), "
    "D VARCHAR(9) DEFAULT 'd' NOT NULL, C INTEGER COMPUTED ALWAYS AS ID + 1)";

TEST(DdlDefinitionsTest, LikeCopiesTheColumnsItsOptionsKeep) {
  for (const LikeCase& c : kLikeCases) {
    SCOPED_TRACE(c.options);
    World sql;
    sql.Create(kLikeSource);
    // The options follow the source's name inside the parentheses, and an ordinary column comes
    // behind them to show that the definition goes on after the LIKE element.
    TKVNBaseTable* built =
        sql.Create(std::string("CREATE TABLE T (LIKE S") + c.options + ", Extra INTEGER)");

    World api;
    // The source table has to exist in this world too, made the same way, or the ids of T would
    // not agree.
    api.Create(kLikeSource);
    std::unique_ptr<TKVNBaseTable> t = api.NewTable("T");
    t->AssignID();
    t->AddRowIDColumn();
    const TKVNColumns& from = *api.Table("S")->Columns();
    // Starts at 1 because position 0 is the source's row id, and T already has its own from
    // AddRowIDColumn.
    for (std::int32_t i = 1; i < from.Count(); ++i) {
      auto* column = static_cast<TKVNColumn*>(t->Columns()->NewObject());
      column->Assign(*from.GetColumn(i));
      // Assign copies the source column as a whole, so the id is cleared for the new column to get
      // its own when it is added.
      column->SetID(0);
      // Dropping the identity takes back the numbers as well as the flags: seed 3 and increment 4
      // return to 0 and 1. Clearing the flag alone would leave them behind in the copy.
      if (column->Identity() && !c.identity) {
        column->SetIdentity(false);
        column->SetGeneratedByDefault(false);
        column->SetIdentitySeed(0);
        column->SetIdentityIncrement(1);
      }
      // For defaults and computed columns only the flag is cleared; the expression is not touched.
      if (column->HasDefault() && !c.defaults) column->SetHasDefault(false);
      if (column->Computed() && !c.computed) column->SetComputed(false);
      TestConfig::Added(*t->Columns(), column);
    }
    AddColumn(*t, {"Extra"});
    Finish(*t);
    ExpectSameObject(*built, *api.Commit(std::move(t)), "table");
    // The properties are also checked directly on the statement's table. The comparison above only
    // shows that both worlds agree, not that the option had the wanted effect.
    EXPECT_EQ(c.identity, built->Columns()->FindColumn("ID", true)->Identity());
    EXPECT_EQ(c.defaults, built->Columns()->FindColumn("D", true)->HasDefault());
    EXPECT_EQ(c.computed, built->Columns()->FindColumn("C", true)->Computed());
    EXPECT_TRUE(built->Columns()->FindColumn("D", true)->NotNull());
  }
}

// LIKE of a table in another database reads that database's catalog for the time of the copy.
TEST(DdlDefinitionsTest, LikeReadsAnotherDatabaseForTheTimeOfTheCopy) {
  // The second catalog is reached only through the OpenOtherCatalog hook. The hook here counts how
  // often it is opened and released, on the successful path as well as on the failing one.
  World world;
  TKVNCatalog other{&world.config};
  TKVNBaseTable* source = test::AddManualTable(
      other, "S", {{"Code", kTypeCharacter, kSubTypeVarying, 12}, {"Amount", kTypeInteger, 0, 0}});
  TestConfig::Added(*other.DefaultSchema()->BaseTables(), source);
  TKVNUser* user = world.config.User("Administrator");
  // The source is looked up for the session's user in the other catalog too, so the user needs
  // privileges on it there.
  source->GrantAllPrivileges(user, user);
  std::vector<std::string> opened;
  int released = 0;
  // The hook returns the catalog and hands back, through its second parameter, a callback to be
  // run when the copy is done. The local variables it captures live in this test, which uses the
  // world only within their lifetime.
  world.definitions.OpenOtherCatalog = [&](const std::string& database,
                                           std::function<void()>& release) {
    opened.push_back(database);
    release = [&released] { ++released; };
    return &other;
  };

  TKVNBaseTable* copy = world.Create("CREATE TABLE T (LIKE Other.S)");
  EXPECT_EQ((std::vector<std::string>{"__RowID", "Code", "Amount"}), ColumnNames(*copy));
  EXPECT_EQ(12, copy->Columns()->FindColumn("Code", true)->Length());
  EXPECT_EQ(std::vector<std::string>{"Other"}, opened);
  // The other catalog has been released by the time CREATE TABLE returns, and just once.
  EXPECT_EQ(1, released);

  // The current database is read directly.
  world.Create("CREATE TABLE U (A INTEGER)");
  world.Create("CREATE TABLE V (LIKE Manual.U)");
  // Manual is the name of the open database itself, so the qualified name does not go through the
  // hook and the count stays at 1.
  EXPECT_EQ(1u, opened.size());

  try {
    // The database opens but has no such table. The catalog must be released even though the
    // statement fails, which raises the count to 2.
    world.Create("CREATE TABLE W (LIKE Other.Nowhere)");
    ADD_FAILURE() << "no error";
  } catch (const EKVNException& e) {
    EXPECT_EQ(401, e.ErrorCode());
  }
  EXPECT_EQ(2, released);

  // With no hook set, a name in another database cannot be resolved. The statement ends in the
  // not-found error naming Other instead of calling an empty function.
  world.definitions.OpenOtherCatalog = nullptr;
  try {
    world.Create("CREATE TABLE W (LIKE Other.S)");
    ADD_FAILURE() << "no error";
  } catch (const EKVNException& e) {
    EXPECT_EQ(401, e.ErrorCode());
    EXPECT_NE(std::string::npos, e.ErrorMsg().find("Other")) << e.ErrorMsg();
  }
}

TEST(DdlDefinitionsTest, AnUnknownCollationRaisesItsNotFoundError) {
  World world;
  // The token is filled by hand, so the name is resolved without a parsed statement around it. The
  // result is written back into the token's Collation.
  TKVNExprToken name;
  name.Kind = kKindCollationName;
  name.Name = "Nowhere_CI";
  try {
    world.definitions.ApplyCollationName(name);
    ADD_FAILURE() << "no error";
  } catch (const EKVNException& e) {
    EXPECT_EQ(401, e.ErrorCode());
    // The message names the locale without its suffix: "Nowhere_CI" is split before the lookup,
    // and only "Nowhere" is searched for.
    EXPECT_NE(std::string::npos, e.ErrorMsg().find("The collation Nowhere does not exist"))
        << e.ErrorMsg();
  }
  // The locale and the suffix are recognized in lower case as well, and _ki adds the kana bit to
  // the id of ANSI.
  name.Name = "ansi_ki";
  world.definitions.ApplyCollationName(name);
  EXPECT_EQ(world.config.Collations()->FindByName("ANSI", true)->ID() | kCollationKanaInsensitive,
            name.Collation);
}

// ---- ALTER TABLE

// The stored table of the ALTER cases: five columns after the row id, a check, a unique key
// and the generated primary key.
constexpr const char* kStoredTable =
    "CREATE TABLE T (A INTEGER, B INTEGER, C INTEGER, D INTEGER IDENTITY_PLACEHOLDER, "
    "E VARCHAR(10) DEFAULT 'e', CONSTRAINT Positive CHECK (A > 0), "
    "CONSTRAINT Single UNIQUE (B))";

// Puts the identity clause in place of the placeholder, which gives "D INTEGER GENERATED BY
// DEFAULT AS IDENTITY, E ...". The blank before the placeholder is replaced along with it. If the
// constant lost the placeholder, find would return npos and replace would throw std::out_of_range.
// The RESTART WITH cases need D to be an identity column.
std::string StoredTableText() {
  std::string text = kStoredTable;
  const std::string placeholder = " IDENTITY_PLACEHOLDER";
  text.replace(text.find(placeholder), placeholder.size(),
               " GENERATED BY DEFAULT AS IDENTITY");
  return text;
}

struct AlterCase {
  const char* sql;
  // The complete value expected on the copy; a bit too many fails just like a missing one. Zero
  // marks alterations that set no flag, such as a new default or description.
  std::int32_t flags;
  std::vector<std::string> columns;
  std::vector<std::string> constraints;
};

// Both lists must stay above kAlterCases, which copies them while it is initialized. Objects of
// one source file are initialized in the order they are defined, so further down they would still
// be empty at that time.
const std::vector<std::string> kColumns = {"__RowID", "A", "B", "C", "D", "E"};
const std::vector<std::string> kConstraints = {"Positive", "Single", "__PrimaryKey"};

// Positions count the row id as 0. ADD ... AT 3 puts F before C, which stood at 3; AT 0 still
// lands behind the row id, and AT 99 means the end. A move forward goes before the column that
// stood at the target: B at 2 with MOVE TO 4 lands before D, so it ends at position 3 once its old
// place has closed. Moving B to 2, where it already is, sets no flag.
const AlterCase kAlterCases[] = {
    {"ALTER TABLE T ADD COLUMN F INTEGER",
     kAlterColumnAdded,
     {"__RowID", "A", "B", "C", "D", "E", "F"},
     kConstraints},
    {"ALTER TABLE T ADD COLUMN F INTEGER AT 0",
     kAlterColumnAdded,
     {"__RowID", "F", "A", "B", "C", "D", "E"},
     kConstraints},
    {"ALTER TABLE T ADD COLUMN F INTEGER AT 3",
     kAlterColumnAdded,
     {"__RowID", "A", "B", "F", "C", "D", "E"},
     kConstraints},
    {"ALTER TABLE T ADD COLUMN F INTEGER AT 99",
     kAlterColumnAdded,
     {"__RowID", "A", "B", "C", "D", "E", "F"},
     kConstraints},
    // A column key added by ALTER gets no index here: the alter step builds it.
    {"ALTER TABLE T ADD COLUMN F INTEGER UNIQUE",
     kAlterColumnAdded | kAlterKeyAdded,
     {"__RowID", "A", "B", "C", "D", "E", "F"},
     {"Positive", "Single", "__PrimaryKey", "UniqueKey_F"}},
    // A column foreign key added by ALTER: no index, and here it references the table itself.
    {"ALTER TABLE T ADD COLUMN F INTEGER REFERENCES T (B)",
     kAlterColumnAdded | kAlterKeyAdded,
     {"__RowID", "A", "B", "C", "D", "E", "F"},
     {"Positive", "Single", "__PrimaryKey", "ForeignKey_F"}},
    {"ALTER TABLE T ADD CHECK (B < 10)",
     kAlterCheckAdded,
     kColumns,
     {"Positive", "Single", "__PrimaryKey", "Check_1"}},
    {"ALTER TABLE T ADD UNIQUE (C)",
     kAlterKeyAddedByAlter,
     kColumns,
     {"Positive", "Single", "__PrimaryKey", "UniqueKey_1"}},
    {"ALTER TABLE T ADD PRIMARY KEY (A)",
     kAlterPrimaryKeyReplaced | kAlterKeyAddedByAlter,
     kColumns,
     {"Positive", "Single", "PrimaryKey"}},
    {"ALTER TABLE T ALTER COLUMN B MOVE TO 2", 0, kColumns, kConstraints},
    {"ALTER TABLE T ALTER COLUMN B MOVE TO 4",
     kAlterColumnMoved,
     {"__RowID", "A", "C", "B", "D", "E"},
     kConstraints},
    {"ALTER TABLE T ALTER COLUMN D MOVE TO 1",
     kAlterColumnMoved,
     {"__RowID", "D", "A", "B", "C", "E"},
     kConstraints},
    {"ALTER TABLE T ALTER COLUMN A MOVE TO 99",
     kAlterColumnMoved,
     {"__RowID", "B", "C", "D", "E", "A"},
     kConstraints},
    // The row id keeps its place: MOVE TO 0 is MOVE TO 1.
    {"ALTER TABLE T ALTER COLUMN C MOVE TO 0",
     kAlterColumnMoved,
     {"__RowID", "C", "A", "B", "D", "E"},
     kConstraints},
    {"ALTER TABLE T ALTER COLUMN D RESTART WITH 100", kAlterIdentityRestart, kColumns,
     kConstraints},
    {"ALTER TABLE T ALTER COLUMN E SET 'f'", 0, kColumns, kConstraints},
    {"ALTER TABLE T ALTER COLUMN E DROP DEFAULT", 0, kColumns, kConstraints},
    {"ALTER TABLE T ALTER COLUMN E DESCRIPTION 'ee'", 0, kColumns, kConstraints},
    {"ALTER TABLE T RENAME COLUMN C TO Cee",
     kAlterColumnRenamed,
     {"__RowID", "A", "B", "Cee", "D", "E"},
     kConstraints},
    {"ALTER TABLE T DROP COLUMN C",
     kAlterColumnDropped,
     {"__RowID", "A", "B", "D", "E"},
     kConstraints},
    {"ALTER TABLE T RENAME CONSTRAINT Positive TO AboveZero",
     kAlterConstraintRenamed,
     kColumns,
     {"AboveZero", "Single", "__PrimaryKey"}},
    {"ALTER TABLE T DROP CONSTRAINT Positive",
     kAlterCheckDropped,
     kColumns,
     {"Single", "__PrimaryKey"}},
    {"ALTER TABLE T DROP CONSTRAINT Single",
     kAlterKeyDropped,
     kColumns,
     {"Positive", "__PrimaryKey"}},
    {"ALTER TABLE T ALTER CONSTRAINT Positive DESCRIPTION 'above'", 0, kColumns, kConstraints},
    // A changed check condition asks for the rows to be checked again.
    {"ALTER TABLE T ALTER CONSTRAINT Positive AS CHECK (A > 1)",
     kAlterConstraintKept | kAlterRowsChecked,
     kColumns,
     kConstraints},
    {"ALTER TABLE T ALTER CONSTRAINT Single AS UNIQUE (B, C)",
     kAlterKeysRebuilt,
     kColumns,
     kConstraints},
    {"ALTER TABLE T ADD COLUMN F INTEGER, DROP COLUMN C, RENAME COLUMN A TO Aye",
     kAlterColumnAdded | kAlterColumnDropped | kAlterColumnRenamed,
     {"__RowID", "Aye", "B", "D", "E", "F"},
     kConstraints},
    // A full new definition: the flags of comparing it with the stored column.
    {"ALTER TABLE T ALTER COLUMN C AS INTEGER", kAlterColumnKept, kColumns, kConstraints},
    {"ALTER TABLE T ALTER COLUMN C AS BIGINT", kAlterColumnConverted, kColumns, kConstraints},
    {"ALTER TABLE T ALTER COLUMN C AS INTEGER NOT NULL", kAlterColumnKept | kAlterRowsChecked,
     kColumns, kConstraints},
    {"ALTER TABLE T ALTER COLUMN A AS BIGINT", kAlterColumnConverted | kAlterRowsChecked,
     kColumns, kConstraints},
    {"ALTER TABLE T ALTER COLUMN B AS BIGINT", kAlterColumnConverted | kAlterKeysRebuilt,
     kColumns, kConstraints},
    // Its column constraints are added as CREATE adds them, with their index.
    {"ALTER TABLE T ALTER COLUMN C AS INTEGER UNIQUE",
     kAlterColumnKept | kAlterKeyAdded | kAlterKeyIndexAdded,
     kColumns,
     {"Positive", "Single", "__PrimaryKey", "UniqueKey_C"}},
    // Storage settings start the flags: a new index page size.
    {"ALTER TABLE T INDEX PAGE SIZE 8192", kAlterIndexPageSize, kColumns, kConstraints},
};

// Each case starts from a newly created table in a new world, since an alter leaves its working
// copy and the mark on the stored table behind.
TEST(DdlDefinitionsTest, AlterTableSetsTheFlagsOfItsElements) {
  for (const AlterCase& c : kAlterCases) {
    SCOPED_TRACE(c.sql);
    World world;
    world.Create(StoredTableText());
    TKVNBaseTable* copy = world.Alter(c.sql);
    EXPECT_EQ(c.flags, copy->AlterationFlags());
    EXPECT_EQ(c.columns, ColumnNames(*copy));
    EXPECT_EQ(c.constraints, ConstraintNames(*copy));
  }
}

// Four elements of one statement are repeated through the API in their written order. The new
// column and the new check each draw ids, so they have to be made in the same sequence as in the
// statement.
TEST(DdlDefinitionsTest, AlterTableChangesTheCopyAsTheCatalogApiDoes) {
  World sql;
  sql.Create(StoredTableText());
  TKVNBaseTable* altered = sql.Alter(
      "ALTER TABLE T ADD COLUMN F VARCHAR(8) NOT NULL AT 2, ALTER COLUMN E SET 'f', "
      "ALTER COLUMN D RESTART WITH 100, ADD CONSTRAINT Small CHECK (B < 10)");

  World api;
  api.Create(StoredTableText());
  TKVNBaseTable* copy = api.WorkingCopy(*api.Table("T"));
  TKVNColumn* f = NewColumn(*copy, {"F", kTypeCharacter, kSubTypeVarying, 8});
  f->SetNotNull(true);
  // AT 2 counts the row id as 0, so F goes between A and B. This is why the column is not appended
  // through AddColumn.
  copy->Columns()->Insert(2, f);
  TKVNColumn* e = copy->Columns()->FindColumn("E", true);
  e->SetHasDefault(true);
  // The quotes belong to the text, because a default is kept as an expression and not as a value.
  e->DefaultExpr()->SetText("'f'");
  TKVNColumn* d = copy->Columns()->FindColumn("D", true);
  // RESTART WITH has two effects: the number becomes the new seed, and the column is marked to
  // restart.
  d->SetIdentitySeed(100);
  d->SetRestartIdentity(true);
  AddCheck(*copy, "Small", "(B < 10)");

  ExpectSameObject(*altered, *copy, "working copy");
  EXPECT_TRUE(altered->Columns()->FindColumn("D", true)->RestartIdentity());
}

TEST(DdlDefinitionsTest, DroppingThePrimaryKeyBringsBackTheGeneratedOne) {
  World world;
  world.Create("CREATE TABLE T (ID INTEGER PRIMARY KEY, A INTEGER)");
  // The table was created with a declared key and so has no generated one. Dropping the key leaves
  // it without any primary key, and the generated one has to be put back on the copy.
  TKVNBaseTable* copy = world.Alter("ALTER TABLE T DROP CONSTRAINT PrimaryKey");
  EXPECT_EQ(kAlterKeyDropped | kAlterPrimaryKeyDropped, copy->AlterationFlags());
  // Exactly one constraint shows two things at once: the declared key is gone and the generated
  // key was added once.
  ASSERT_EQ(1, copy->GetConstraints()->Count());
  const TKVNConstraint& key = *copy->GetConstraints()->GetConstraint(0);
  EXPECT_EQ(kDefaultPrimaryKeyName, key.Name());
  EXPECT_EQ(kConstraintPrimaryKey, key.ConstraintType());
  EXPECT_TRUE(key.Hidden());
  // The generated key stands on the column at position 0, the row id.
  EXPECT_EQ(copy->Columns()->GetColumn(0)->ID(),
            key.KeyColumns()->GetConstraintColumn(0)->ColumnID());
}

TEST(DdlDefinitionsTest, AlteringAReferencedKeyKeepsItsForeignKeys) {
  World world;
  // The key is named so that ALTER CONSTRAINT can address it, and the child's foreign key gives it
  // the source entry that must survive.
  world.Create("CREATE TABLE P (ID INTEGER, CODE INTEGER, CONSTRAINT Codes UNIQUE (ID))");
  world.Create("CREATE TABLE C (PID INTEGER REFERENCES P (ID))");
  TKVNBaseTable* copy =
      world.Alter("ALTER TABLE P ALTER CONSTRAINT Codes AS UNIQUE (ID) DESCRIPTION 'ids'");
  const auto* codes =
      static_cast<TKVNConstraint*>(copy->GetConstraints()->FindByName("Codes", true));
  EXPECT_EQ("ids", codes->Description());
  // The key's definition was given anew, yet the entry for C is still on the copy. Without it the
  // parent would no longer know that it is referenced.
  ASSERT_EQ(1, codes->SourceConstraints()->Count());
  EXPECT_EQ(world.Table("C")->ID(), codes->SourceConstraints()->GetSourceConstraint(0)->TableID());
}

TEST(DdlDefinitionsTest, AlteringAForeignKeyMovesItsEntryInTheTargetKey) {
  World world;
  world.Create("CREATE TABLE P (ID INTEGER PRIMARY KEY, CODE INTEGER UNIQUE)");
  world.Create("CREATE TABLE C (PID INTEGER REFERENCES P (ID))");
  TKVNBaseTable* parent = world.Table("P");
  // Creating the child has already set this flag. It is cleared so that the last check of the test
  // shows the alter setting it again.
  parent->SetForeignKeysChanged(false);
  // These pointers lead into the stored parent. Only C is altered below, so they stay valid and
  // show what each alter does to the parent's keys.
  const auto* id_key =
      static_cast<TKVNConstraint*>(parent->GetConstraints()->FindByName("PrimaryKey", true));
  const auto* code_key =
      static_cast<TKVNConstraint*>(parent->GetConstraints()->FindByName("UniqueKey_CODE", true));
  // A definition that fails leaves the target keys as they were.
  for (const char* bad : {"ALTER TABLE C ALTER CONSTRAINT ForeignKey_PID AS FOREIGN KEY (PID) "
                          "REFERENCES P (Nope)",
                          "ALTER TABLE C ALTER CONSTRAINT ForeignKey_PID AS FOREIGN KEY (PID) "
                          "REFERENCES Nowhere (ID)"}) {
    // The first definition fails on a missing column of an existing table, the second on a missing
    // table. After either one the entry must still be on the primary key, so it may not be taken
    // off before the new target has been found.
    EXPECT_THROW(world.Alter(bad), EKVNException) << bad;
    EXPECT_EQ(1, id_key->SourceConstraints()->Count()) << bad;
    EXPECT_EQ(0, code_key->SourceConstraints()->Count()) << bad;
  }
  // The reference moves from ID to CODE. The entry count of the primary key goes from 1 to 0 and
  // that of the unique key from 0 to 1, on the stored parent, while the child is still only a
  // working copy.
  TKVNBaseTable* copy = world.Alter(
      "ALTER TABLE C ALTER CONSTRAINT ForeignKey_PID AS FOREIGN KEY (PID) REFERENCES P (CODE) "
      "ON DELETE RESTRICT");
  EXPECT_EQ(kAlterForeignKeyChecked, copy->AlterationFlags());
  auto* foreign_key =
      static_cast<TKVNConstraint*>(copy->GetConstraints()->FindByName("ForeignKey_PID", true));
  EXPECT_TRUE(foreign_key->Altered());
  EXPECT_EQ(code_key->ID(), foreign_key->TargetConstraintID());
  EXPECT_EQ(kActionRestrict, foreign_key->DeleteAction());
  EXPECT_EQ(0, id_key->SourceConstraints()->Count());
  ASSERT_EQ(1, code_key->SourceConstraints()->Count());
  TKVNSourceConstraint* entry = code_key->SourceConstraints()->GetSourceConstraint(0);
  EXPECT_EQ(foreign_key->ID(), entry->ConstraintID());
  // The entry points at the constraint object of the working copy, not at the one in the stored
  // child.
  EXPECT_EQ(foreign_key, entry->GetConstraint());
  EXPECT_TRUE(parent->ForeignKeysChanged());
}

TEST(DdlDefinitionsTest, DroppingAForeignKeyLeavesItsTargetKey) {
  World world;
  world.Create("CREATE TABLE P (ID INTEGER PRIMARY KEY)");
  world.Create("CREATE TABLE C (PID INTEGER REFERENCES P (ID))");
  TKVNBaseTable* parent = world.Table("P");
  const auto* key =
      static_cast<TKVNConstraint*>(parent->GetConstraints()->FindByName("PrimaryKey", true));
  // Makes sure there is an entry to lose; otherwise the count of 0 after the drop would prove
  // nothing.
  ASSERT_EQ(1, key->SourceConstraints()->Count());
  TKVNBaseTable* copy = world.Alter("ALTER TABLE C DROP CONSTRAINT ForeignKey_PID");
  EXPECT_EQ(kAlterKeyDropped, copy->AlterationFlags());
  // The entry leaves the stored parent as part of the alter itself, and the flag checked next
  // records that the parent was changed.
  EXPECT_EQ(0, key->SourceConstraints()->Count());
  EXPECT_TRUE(parent->ForeignKeysChanged());
}

// ---- errors

struct ErrorCase {
  const char* setup;  // a CREATE TABLE run first, or nullptr
  // The first word decides how the statement is run: one that begins with ALTER goes through
  // Alter, any other through Create.
  const char* sql;
  std::int32_t code;
  // Searched for as a part of the error's message, so the text around it may differ.
  const char* message;
};

// The codes fall into groups: 401 for a name that is not found, 400 for a name already taken, 201
// for a column still in use by a constraint, 200 for dropping the row id, and 100 for definitions
// that break a rule. For foreign keys, the same columns in another order are not a match: with
// PRIMARY KEY (ID, B), a reference to (B, ID) is refused.
const ErrorCase kErrorCases[] = {
    {nullptr, "CREATE TABLE T (A INTEGER, PRIMARY KEY (Nope))", 401,
     "The column Nope does not exist"},
    {nullptr, "CREATE TABLE T (A INTEGER REFERENCES Nowhere (ID))", 401,
     "The table Nowhere does not exist"},
    {"CREATE TABLE P (ID INTEGER PRIMARY KEY)",
     "CREATE TABLE T (A INTEGER REFERENCES P (Nope))", 401, "The column Nope does not exist"},
    // Foreign keys look their tables up for the session's user.
    {nullptr, "CREATE TABLE T (A INTEGER REFERENCES Contents (_ID))", 401,
     "The table Contents does not exist"},
    {nullptr, "CREATE TABLE T (LIKE Nowhere)", 401, "The table Nowhere does not exist"},
    {nullptr, "CREATE TABLE T (A INTEGER, A INTEGER)", 400, "The column A already exists"},
    // A foreign key must stand on a key of its target: the key's columns exactly, in order.
    {"CREATE TABLE P (ID INTEGER, B INTEGER)", "CREATE TABLE T (A INTEGER REFERENCES P (ID))",
     100, "No candidate keys exist in the P table for the foreign key columns [ID]"},
    {"CREATE TABLE P (ID INTEGER, B INTEGER, PRIMARY KEY (ID, B))",
     "CREATE TABLE T (A INTEGER REFERENCES P (ID))", 100,
     "No candidate keys exist in the P table for the foreign key columns [ID]"},
    {"CREATE TABLE P (ID INTEGER, B INTEGER, PRIMARY KEY (ID, B))",
     "CREATE TABLE T (A INTEGER, C INTEGER, FOREIGN KEY (A, C) REFERENCES P (B, ID))", 100,
     "No candidate keys exist in the P table for the foreign key columns [B,ID]"},
    {"CREATE TABLE P (ID INTEGER, B INTEGER, UNIQUE (B))",
     "ALTER TABLE P ADD FOREIGN KEY (B) REFERENCES P (ID)", 100,
     "No candidate keys exist in the P table for the foreign key columns [ID]"},
    // A key of the target is found, but the foreign key has another number of columns.
    {"CREATE TABLE P (ID INTEGER PRIMARY KEY)",
     "CREATE TABLE T (A INTEGER, C INTEGER, FOREIGN KEY (A, C) REFERENCES P (ID))", 100,
     "The referenced columns do not match a primary key or unique constraint of the table P"},
    {"CREATE TABLE T (A INTEGER, CONSTRAINT Positive CHECK (A > 0))",
     "ALTER TABLE T ALTER CONSTRAINT Positive AS UNIQUE (A)", 100,
     "You cannot alter the constraint type"},
    {"CREATE TABLE T (A INTEGER)", "ALTER TABLE T ALTER COLUMN Nope MOVE TO 1", 401,
     "The column Nope does not exist"},
    {"CREATE TABLE T (A INTEGER)", "ALTER TABLE T DROP CONSTRAINT Nope", 401,
     "The constraint Nope does not exist"},
    {"CREATE TABLE T (A INTEGER, B INTEGER)", "ALTER TABLE T RENAME COLUMN A TO B", 400,
     "The column B already exists"},
    // Only no action and restrict pass the constraint's validation.
    {"CREATE TABLE P (ID INTEGER PRIMARY KEY)",
     "CREATE TABLE T (A INTEGER REFERENCES P (ID) ON DELETE CASCADE)", 100,
     "The constraint update or delete action is invalid or not supported"},
    {"CREATE TABLE T (A INTEGER PRIMARY KEY)", "ALTER TABLE T ADD PRIMARY KEY (A)", 400,
     "The constraint PrimaryKey already exists"},
    {"CREATE TABLE T (A INTEGER)", "ALTER TABLE T DROP COLUMN __RowID", 200, ""},
    {"CREATE TABLE T (A INTEGER, CHECK (A > 0))", "ALTER TABLE T DROP COLUMN A", 201,
     "The column A in the table T cannot be dropped because it is still referenced by the "
     "constraint Check_1"},
};

TEST(DdlDefinitionsTest, BadDefinitionsRaiseTheirErrors) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.sql);
    World world;
    // The setup runs outside the try block, so an error in it fails the test instead of being
    // taken for the expected one.
    if (c.setup != nullptr) world.Create(c.setup);
    try {
      // Searching backwards from position 0 can only match at the very start, so this asks whether
      // the text begins with ALTER.
      if (std::string(c.sql).rfind("ALTER", 0) == 0)
        world.Alter(c.sql);
      else
        world.Create(c.sql);
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const EKVNException& e) {
      EXPECT_EQ(c.code, e.ErrorCode());
      EXPECT_NE(std::string::npos, e.ErrorMsg().find(c.message)) << e.ErrorMsg();
    }
  }
}

// ---- indexes, text indexes and triggers

TEST(DdlDefinitionsTest, IndexesAreFilledAsTheCatalogApiFillsThem) {
  // One function serves both worlds, so that the index is created, named and added alike and only
  // the filling in between differs.
  const auto build = [](World& w, bool sql) {
    TKVNBaseTable& contents = *w.Table("Contents");
    auto* index = static_cast<TKVNIndex*>(contents.Indexes()->NewObject());
    index->SetName("ByTitle");
    if (sql) {
      // The statement and its tree go at the end of this block, before the index is added and
      // compared, so the filled index is examined without them.
      std::unique_ptr<TKVNCatalogStatement> statement = w.Prepared(
          "CREATE INDEX ByTitle ON Contents (_Title COLLATE ANSI_CI DESC, _Sort ASC) "
          "DESCRIPTION 'titles'");
      w.definitions.FillIndex(contents, *index, *statement->Tree);
    } else {
      const std::int32_t ansi = w.config.Collations()->FindByName("ANSI", true)->ID();
      auto* title = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
      title->SetColumn(contents.Columns()->FindColumn("_Title", true));
      // COLLATE on an index column gives the same combined number as on a table column: the id of
      // ANSI plus the case-insensitive bit.
      title->SetCollation(ansi | kCollationCaseInsensitive);
      title->SetDescending(true);
      TestConfig::Added(*index->Columns(), title);
      // ASC needs no call, since a new index column is ascending.
      auto* sort = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
      sort->SetColumn(contents.Columns()->FindColumn("_Sort", true));
      TestConfig::Added(*index->Columns(), sort);
      index->SetDescription("titles");
    }
    return TestConfig::Added(*contents.Indexes(), index);
  };
  World sql;
  World api;
  TKVNIndex* index = build(sql, true);
  ExpectSameObject(*index, *build(api, false), "index");

  // ALTER INDEX fills the index again from its new column list; a description not given
  // stays.
  std::unique_ptr<TKVNCatalogStatement> alter =
      sql.Prepared("ALTER INDEX ByTitle ON Contents (_Link DESC)");
  // The index is already part of the table and has two columns. Filling it again has to replace
  // them, not append to them, which the count of 1 shows.
  sql.definitions.FillIndex(*sql.Table("Contents"), *index, *alter->Tree);
  ASSERT_EQ(1, index->Columns()->Count());
  EXPECT_EQ(sql.Table("Contents")->Columns()->FindColumn("_Link", true)->ID(),
            index->Columns()->GetIndexColumn(0)->ColumnID());
  EXPECT_TRUE(index->Columns()->GetIndexColumn(0)->Descending());
  EXPECT_EQ("titles", index->Description());
}

TEST(DdlDefinitionsTest, TextIndexesAreFilledAsTheCatalogApiFillsThem) {
  const auto build = [](World& w, bool sql) {
    TKVNBaseTable& contents = *w.Table("Contents");
    auto* index = static_cast<TKVNIndex*>(contents.Indexes()->NewObject());
    index->SetName("TitleWords");
    if (sql) {
      std::unique_ptr<TKVNCatalogStatement> statement = w.Prepared(
          "CREATE TEXT INDEX TitleWords ON Contents (_Title) DESCRIPTION 'words' "
          "INDEXED WORD LENGTH 20 FILTER TYPE COLUMN _Page WORD GENERATOR Letters");
      w.definitions.FillTextIndex(contents, *index, *statement->Tree);
    } else {
      // FillTextIndex is expected to set the index type by itself; the statement's side of this
      // function does not set it.
      index->SetIndexType(kIndexTypeText);
      auto* title = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
      title->SetColumn(contents.Columns()->FindColumn("_Title", true));
      TestConfig::Added(*index->Columns(), title);
      index->SetDescription("words");
      index->SetWordLength(20);
      // The filter type column is a column of the table but not one of the indexed columns, so it
      // is set apart from the list.
      index->SetFilterTypeColumn(contents.Columns()->FindColumn("_Page", true));
      index->SetWordGenerator(
          static_cast<TKVNWordGenerator*>(w.config.WordGenerators()->FindByName("Letters", true)));
    }
    return TestConfig::Added(*contents.Indexes(), index);
  };
  World sql;
  World api;
  ExpectSameObject(*build(sql, true), *build(api, false), "text index");

  // The failing case has a world of its own, so the ids of the compared pair are not affected. Its
  // index is never added to the table, and the unique_ptr frees it when the error leaves it half
  // filled.
  World missing;
  TKVNBaseTable& contents = *missing.Table("Contents");
  std::unique_ptr<TKVNIndex> index(static_cast<TKVNIndex*>(contents.Indexes()->NewObject()));
  std::unique_ptr<TKVNCatalogStatement> statement = missing.Prepared(
      "CREATE TEXT INDEX W ON Contents (_Title) WORD GENERATOR Nowhere");
  try {
    missing.definitions.FillTextIndex(contents, *index, *statement->Tree);
    ADD_FAILURE() << "no error";
  } catch (const EKVNException& e) {
    EXPECT_EQ(401, e.ErrorCode());
    EXPECT_NE(std::string::npos, e.ErrorMsg().find("Nowhere does not exist")) << e.ErrorMsg();
  }
}

struct TriggerCase {
  const char* timing_and_event;
  std::int32_t time;
  std::int32_t event;
};

// The three timings are crossed with the five events, LOAD UPDATE being an event of two words,
// which gives 15 combinations.
const TriggerCase kTriggerCases[] = {
    {"BEFORE INSERT", kTriggerBefore, kTriggerInsert},
    {"BEFORE UPDATE", kTriggerBefore, kTriggerUpdate},
    {"BEFORE DELETE", kTriggerBefore, kTriggerDelete},
    {"BEFORE ALL", kTriggerBefore, kTriggerAll},
    {"BEFORE LOAD UPDATE", kTriggerBefore, kTriggerLoadUpdate},
    {"AFTER INSERT", kTriggerAfter, kTriggerInsert},
    {"AFTER UPDATE", kTriggerAfter, kTriggerUpdate},
    {"AFTER DELETE", kTriggerAfter, kTriggerDelete},
    {"AFTER ALL", kTriggerAfter, kTriggerAll},
    {"AFTER LOAD UPDATE", kTriggerAfter, kTriggerLoadUpdate},
    {"ERROR INSERT", kTriggerError, kTriggerInsert},
    {"ERROR UPDATE", kTriggerError, kTriggerUpdate},
    {"ERROR DELETE", kTriggerError, kTriggerDelete},
    {"ERROR ALL", kTriggerError, kTriggerAll},
    {"ERROR LOAD UPDATE", kTriggerError, kTriggerLoadUpdate},
};

TEST(DdlDefinitionsTest, TriggersTakeTimingAndEventFromTheStatement) {
  for (const TriggerCase& c : kTriggerCases) {
    SCOPED_TRACE(c.timing_and_event);
    World world;
    TKVNBaseTable& contents = *world.Table("Contents");
    std::unique_ptr<TKVNCatalogStatement> statement = world.Prepared(
        std::string("CREATE TRIGGER Tr ") + c.timing_and_event + " ON Contents BEGIN END");
    // The trigger is not added to the table, so the unique_ptr keeps it and frees it at the end of
    // the round, before the world.
    std::unique_ptr<TKVNTrigger> trigger(
        static_cast<TKVNTrigger*>(contents.Triggers()->NewObject()));
    world.definitions.FillTrigger(contents, *trigger, *statement->Tree);
    EXPECT_EQ(c.time, trigger->ActionTime());
    EXPECT_EQ(c.event, trigger->EventType());
    EXPECT_EQ("", trigger->Condition()->SQLText());
    // The statement has no AT clause, and the trigger must tell that apart from a position that
    // was given.
    EXPECT_FALSE(trigger->PositionGiven());
  }
}

TEST(DdlDefinitionsTest, TriggersAreFilledAsTheCatalogApiFillsThem) {
  // Uses the optional clauses together: the column list, the position, the condition and the
  // description. The two texts taken from it end where the next clause begins.
  const std::string text =
      "CREATE TRIGGER Tr AFTER UPDATE OF _Title, _Sort ON Contents AT 2 "
      "WHEN NewRow._Sort > 0 BEGIN END DESCRIPTION 'after'";
  const auto build = [&text](World& w, bool sql) {
    TKVNBaseTable& contents = *w.Table("Contents");
    auto* trigger = static_cast<TKVNTrigger*>(contents.Triggers()->NewObject());
    trigger->SetName("Tr");
    if (sql) {
      std::unique_ptr<TKVNCatalogStatement> statement = w.Prepared(text);
      w.definitions.FillTrigger(contents, *trigger, *statement->Tree);
      // Checked inside this block because the tree exists only as long as the statement.
      EXPECT_EQ(statement->Tree->Text, trigger->Body()->SQLText());
    } else {
      trigger->SetActionTime(kTriggerAfter);
      trigger->SetEventType(kTriggerUpdate);
      // The columns of the OF list are added in their written order.
      trigger->Columns()->AddColumn(contents.Columns()->FindColumn("_Title", true));
      trigger->Columns()->AddColumn(contents.Columns()->FindColumn("_Sort", true));
      // This call comes before SetPosition on purpose: it hands over the position held until now,
      // -1 for a new trigger, which is read back below as PreviousPosition. After SetPosition it
      // would record 1 instead.
      trigger->SetPositionGiven(true, trigger->Position());
      // AT counts from 1 and the stored position from 0, so AT 2 becomes 1.
      trigger->SetPosition(1);
      // The condition runs up to BEGIN, so the blank before it belongs to the text.
      trigger->Condition()->SetText("NewRow._Sort > 0 ");
      // The body is not the statement's text as written. It starts with a short header holding the
      // quoted name and a CR LF, without timing, columns, position or condition, and ends with the
      // blank before DESCRIPTION.
      trigger->Body()->SetText("TRIGGER \"Tr\"\r\nBEGIN END ");
      trigger->SetDescription("after");
    }
    // These checks run for both worlds, so they also confirm that the hand-built trigger has the
    // position values the statement is meant to give.
    EXPECT_TRUE(trigger->PositionGiven());
    EXPECT_EQ(-1, trigger->PreviousPosition());
    EXPECT_EQ(1, trigger->Position());
    return TestConfig::Added(*contents.Triggers(), trigger);
  };
  World sql;
  World api;
  ExpectSameObject(*build(sql, true), *build(api, false), "trigger");
}

}  // namespace
}  // namespace kvn
