// Constraints on the manual's tables: the four types through the catalog stream (with the
// error fields gated on the catalog's version), the refusals of validation, the flags an ALTER
// gets, equality, dependents, and a check's text following a renamed column.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/validator.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"

namespace kvn::test {
namespace {

// Takes constraints on the tables Contents and Documents through the catalog stream, validation,
// comparison for ALTER, equality and renaming. New builds a constraint that is in no list yet, Add
// also puts it into the table's list, and AddManualConstraints uses Add for the set the fixture's
// tests start from. The foreign key is linked in both directions by hand: it holds its target
// table, constraint and column, while the primary key lists it as a source constraint. The
// pointers primary, foreign and check are null until AddManualConstraints has run, so each test
// calls it first.
class Constraints : public ManualCatalogTest {
 protected:
  // The base class is constructed first, so its catalog must already hold both tables when its
  // constructor ends; filling it in SetUp would be too late for these lookups.
  Constraints() {
    contents = Table(catalog, "Contents");
    documents = Table(catalog, "Documents");
  }

  // The catalog is a parameter because the stream tests look up the same tables in the catalog
  // they read back.
  static TKVNBaseTable* Table(TKVNCatalog& in, const std::string& name) {
    return in.FindBaseTable(nullptr, name, false, true, nullptr);
  }

  // A constraint of the type on the table, named and filled by fill, not yet added.
  template <typename Fill>
  TKVNConstraint* New(TKVNBaseTable& table, const std::string& name, std::int32_t type,
                      Fill&& fill) {
    auto* constraint = static_cast<TKVNConstraint*>(table.GetConstraints()->NewObject());
    constraint->SetName(name);
    // The type is set before fill runs because the parts a constraint has depend on it: a primary
    // key has no CheckExpr and a foreign key no SourceConstraints, and fill uses such parts
    // without checking for null.
    constraint->SetConstraintType(type);
    fill(*constraint);
    // Until it is added to a list the constraint belongs to the caller, which has to free it.
    return constraint;
  }
  template <typename Fill>
  TKVNConstraint* Add(TKVNBaseTable& table, const std::string& name, std::int32_t type,
                      Fill&& fill) {
    // Fill has finished before the constraint is added, so the validation done on adding sees the
    // complete definition.
    return TestConfig::Added(*table.GetConstraints(), New(table, name, type, fill));
  }

  // Adds the columns in the order given, which becomes the key's column order. AddColumn can
  // refuse a column, as it does for a BLOB, so an error can arise here before the constraint
  // reaches the table's list.
  static void Keys(TKVNConstraint& constraint, TKVNBaseTable& table,
                   const std::vector<std::string>& columns) {
    for (const std::string& name : columns)
      constraint.KeyColumns()->AddColumn(table.Columns()->FindColumn(name, true));
  }

  // Primary key of Contents, unique codes, the foreign key of Documents to Contents with its
  // source entry, and a check on Contents.
  void AddManualConstraints() {
    // The primary key comes first because the foreign key's fill reads this pointer. The lambdas
    // capture by reference, so that fill sees the value assigned here.
    primary = Add(*contents, "PK", kConstraintPrimaryKey, [&](TKVNConstraint& c) {
      Keys(c, *contents, {"_ID"});
      c.SetEnforcingIndex(static_cast<TKVNIndex*>(contents->Indexes()->FindByName("__PrimaryKey", true)));
    });
    Add(*contents, "UniqueCodes", kConstraintUnique, [&](TKVNConstraint& c) {
      Keys(c, *contents, {"_Book", "_Chapter", "_Page"});
    });
    foreign = Add(*documents, "EntryOfDocument", kConstraintForeignKey, [&](TKVNConstraint& c) {
      Keys(c, *documents, {"_fkContents"});
      c.SetTargetTable(contents);
      c.SetTargetConstraint(primary);
      // The target column gets its column before it is added to the foreign key's own list, the
      // same order New and Add keep for constraints.
      auto* target = static_cast<TKVNTargetTableColumn*>(c.TargetTableColumns()->NewObject());
      target->SetColumn(contents->Columns()->FindColumn("_ID", true));
      TestConfig::Added(*c.TargetTableColumns(), target);
      c.SetDeleteAction(kActionRestrict);
    });
    // The reverse link needs both constraints to exist, so it is made after the foreign key.
    // Without it the primary key would not know that Documents refers to it.
    auto* source = static_cast<TKVNSourceConstraint*>(primary->SourceConstraints()->NewObject());
    source->SetTable(documents);
    source->SetConstraint(foreign);
    TestConfig::Added(*primary->SourceConstraints(), source);
    check = Add(*contents, "SortNotNegative", kConstraintCheck, [&](TKVNConstraint& c) {
      // _Sort appears twice and _Link once, which later shows that a column is collected once and
      // that a rename reaches each place it is used.
      c.CheckExpr()->SetText("_Sort >= 0 AND _Sort < _Link + 1000");
      c.SetErrorCode(12345);
      c.SetErrorMessage("The sort order must not be negative");
    });
  }

  TKVNBaseTable* contents = nullptr;
  TKVNBaseTable* documents = nullptr;
  TKVNConstraint* primary = nullptr;
  TKVNConstraint* foreign = nullptr;
  TKVNConstraint* check = nullptr;
};

TEST_F(Constraints, EveryTypeRoundTripsThroughTheCatalogStream) {
  AddManualConstraints();
  TKVNMemoryStream stream;
  catalog.SaveToStream(stream, false);
  stream.SetPosition(0);
  // The second catalog shares the configuration but has its own tables, so pointers found in it
  // differ from those of the fixture.
  TKVNCatalog read(&config);
  read.LoadFromStream(stream);
  EXPECT_EQ(0, stream.GetRemaining());
  EXPECT_TRUE(read.Equals(catalog));

  TKVNConstraints& list = *Table(read, "Contents")->GetConstraints();
  // Contents keeps its constraints in the order they were added: the primary key at 0, the unique
  // key at 1 and the check at 2. The foreign key is in the list of Documents.
  ASSERT_EQ(3, list.Count());
  TKVNConstraint* key = list.GetConstraint(0);
  EXPECT_EQ(kConstraintPrimaryKey, key->ConstraintType());
  EXPECT_EQ("_ID", key->KeyColumns()->GetConstraintColumn(0)->GetColumn()->Name());
  EXPECT_EQ("__PrimaryKey", key->GetEnforcingIndex()->Name());
  ASSERT_EQ(1, key->SourceConstraints()->Count());
  EXPECT_EQ("EntryOfDocument", key->SourceConstraints()->GetSourceConstraint(0)->GetConstraint()->Name());
  EXPECT_EQ(nullptr, key->CheckExpr()) << "only the parts of the type exist";

  TKVNConstraint* read_foreign = Table(read, "Documents")->GetConstraints()->GetConstraint(0);
  // Compared by pointer: the target must be resolved to the key object inside the catalog just
  // read, not merely to one of the same name.
  EXPECT_EQ(key, read_foreign->GetTargetConstraint());
  EXPECT_EQ("Contents", read_foreign->GetTargetTable()->Name());
  EXPECT_EQ(kActionRestrict, read_foreign->DeleteAction());
  EXPECT_EQ(nullptr, read_foreign->SourceConstraints());

  TKVNConstraint* read_check = list.GetConstraint(2);
  EXPECT_EQ("_Sort >= 0 AND _Sort < _Link + 1000", read_check->CheckExpr()->SQLText());
  EXPECT_EQ(12345, read_check->ErrorCode());
  EXPECT_EQ("The sort order must not be negative", read_check->ErrorMessage());

  // A key column carries no name: id, hidden, read-only, column id.
  EXPECT_EQ(10u, StreamBytes(*key->KeyColumns()->GetConstraintColumn(0)).size());
}

TEST_F(Constraints, CatalogsBefore204KeepNoErrorFields) {
  AddManualConstraints();
  // The last version tested before the gate at 20400. The check still has its code and message in
  // memory; only the stream leaves them out.
  catalog.SetVersion(20300);
  TKVNMemoryStream stream;
  catalog.SaveToStream(stream, false);
  stream.SetPosition(0);
  TKVNCatalog read(&config);
  read.LoadFromStream(stream);
  // Nothing remains only if the reader skips the same fields the writer left out.
  EXPECT_EQ(0, stream.GetRemaining()) << "written as it is read back";
  TKVNConstraint* read_check = Table(read, "Contents")->GetConstraints()->GetConstraint(2);
  // The check was saved with code 12345 and a message, yet both come back at their defaults, while
  // the expression is kept.
  EXPECT_EQ(0, read_check->ErrorCode());
  EXPECT_EQ("", read_check->ErrorMessage());
  EXPECT_EQ("_Sort >= 0 AND _Sort < _Link + 1000", read_check->CheckExpr()->SQLText());
}

TEST_F(Constraints, ValidationRefusesWhatTheTableCannotEnforce) {
  AddManualConstraints();
  const std::string metadata = "There is an error in the metadata for the constraint ";
  // A null message means the constraint is accepted. Each refused foreign key row pairs one
  // unsupported action with None or Restrict, which the last two rows show to be accepted, so the
  // refusal comes from that one action, whether it is the update or the delete action.
  const struct {
    const char* name;
    std::int32_t type;
    std::int32_t update_action, delete_action;
    const char* message;
  } cases[] = {
      {"None", 0, 0, 0, "None in the table Documents (The constraint type is invalid)"},
      {"Five", 5, 0, 0, "Five in the table Documents (The constraint type is invalid)"},
      {"Cascade", kConstraintForeignKey, kActionNone, kActionCascade,
       "Cascade in the table Documents (The constraint update or delete action is invalid or not "
       "supported)"},
      {"SetNull", kConstraintForeignKey, kActionSetNull, kActionNone,
       "SetNull in the table Documents (The constraint update or delete action is invalid or not "
       "supported)"},
      {"SetDefault", kConstraintForeignKey, kActionSetDefault, kActionRestrict,
       "SetDefault in the table Documents (The constraint update or delete action is invalid or "
       "not supported)"},
      {"Restrict", kConstraintForeignKey, kActionRestrict, kActionRestrict, nullptr},
      {"NoAction", kConstraintForeignKey, kActionNone, kActionNone, nullptr},
  };
  for (const auto& c : cases) {
    TKVNConstraint* constraint = New(*documents, c.name, c.type, [&](TKVNConstraint& made) {
      made.SetUpdateAction(c.update_action);
      made.SetDeleteAction(c.delete_action);
    });
    if (c.message == nullptr) {
      // These foreign keys have neither key columns nor a target, so adding one does not require
      // them.
      EXPECT_NO_THROW(TestConfig::Added(*documents->GetConstraints(), constraint)) << c.name;
      continue;
    }
    EXPECT_EQ(metadata + c.message,
              EngineErrorOf([&] { TestConfig::Added(*documents->GetConstraints(), constraint); },
                            100));
  }

  TKVNConstraint* blob = New(*documents, "OnText", kConstraintUnique, [](TKVNConstraint&) {});
  // The refusal comes from adding the column and not from adding the constraint.
  EXPECT_EQ(metadata + "OnText in the table Documents (The BLOB column _Document cannot be used "
                       "in a constraint)",
            EngineErrorOf([&] { Keys(*blob, *documents, {"_Document"}); }, 100));
  // The constraint was not added to the table, so the test still owns it.
  delete blob;

  // The message names the existing key PK, not the rejected SecondKey.
  EXPECT_EQ("The constraint PK already exists in the table Contents",
            EngineErrorOf([&] { Add(*contents, "SecondKey", kConstraintPrimaryKey,
                                    [](TKVNConstraint&) {}); },
                          400))
      << "one primary key per table";
  // Only asks whether the type may change; the primary key stays as it is.
  EXPECT_EQ(metadata + "PK in the table Contents (You cannot alter the constraint type)",
            EngineErrorOf([&] { primary->CheckConstraintType(kConstraintUnique); }, 100));
}

TEST_F(Constraints, AnAlteredDefinitionTellsTheRestructureWhatToDo) {
  AddManualConstraints();
  // One row of the comparison: change fills a new definition with the name and type of the stored
  // constraint, and flags is the exact result expected from comparing the two.
  struct Case {
    const char* what;
    TKVNBaseTable* table;
    TKVNConstraint* stored;
    std::function<void(TKVNConstraint&)> change;
    std::int32_t flags;
  };
  // Each result contains 0x1000, even where nothing differs. Changed key columns add 0x4009, the
  // delete action alone adds 0x4000, and a changed check expression adds 0x20000. The same key
  // gives the bare 0x1000 without an enforcing index, and the equal check gives it without the
  // stored error code and message, so those differences raise no flag.
  const std::vector<Case> cases = {
      {"same key", contents, primary, [&](TKVNConstraint& c) { Keys(c, *contents, {"_ID"}); },
       0x1000},
      {"other key", contents, primary,
       [&](TKVNConstraint& c) { Keys(c, *contents, {"_ID", "_Book"}); }, 0x5009},
      {"delete action alone", documents, foreign,
       [&](TKVNConstraint& c) {
         // The key and target parts are copied from the stored foreign key so that the delete
         // action, Restrict against None, is the one difference left.
         c.KeyColumns()->Assign(*foreign->KeyColumns());
         c.TargetTableColumns()->Assign(*foreign->TargetTableColumns());
         c.SetTargetTable(contents);
         c.SetTargetConstraint(primary);
         c.SetDeleteAction(kActionNone);
       },
       0x5000},
      {"foreign key columns", documents, foreign,
       [&](TKVNConstraint& c) { Keys(c, *documents, {"_fkUser"}); }, 0x5009},
      {"equal check", contents, check,
       [](TKVNConstraint& c) { c.CheckExpr()->SetText("_Sort >= 0 AND _Sort < _Link + 1000"); },
       0x1000},
      {"other check", contents, check,
       [](TKVNConstraint& c) { c.CheckExpr()->SetText("_Sort > 0"); }, 0x21000},
  };
  for (const Case& c : cases) {
    // The definition is compared without being added to the table, so the unique_ptr keeps it.
    std::unique_ptr<TKVNConstraint> definition(
        New(*c.table, c.stored->Name(), c.stored->ConstraintType(), c.change));
    EXPECT_EQ(c.flags, definition->CompareForAlter(*c.stored)) << c.what;
    // True for equal definitions as well, so Altered alone does not tell whether anything changed;
    // the flags do.
    EXPECT_TRUE(definition->Altered()) << c.what;
  }
}

TEST_F(Constraints, ErrorMessagesCompareWithoutCaseButChangeWithIt) {
  AddManualConstraints();
  std::unique_ptr<TKVNConstraint> copy(New(*contents, "Copy", kConstraintCheck,
                                           [](TKVNConstraint&) {}));
  // The copy starts as an empty check, so its expression, code and message all come from Assign.
  copy->Assign(*check);
  EXPECT_TRUE(copy->Equals(*check));
  copy->SetErrorMessage("THE SORT ORDER MUST NOT BE NEGATIVE");
  EXPECT_TRUE(copy->Equals(*check));
  // Cleared first, so that the flag checked below can only come from the next setter. The new
  // message differs from the old one in its first letter alone, which Equals would ignore but the
  // setter counts as a change.
  catalog.SetModified(false);
  check->SetErrorMessage("the sort order must not be negative");
  EXPECT_TRUE(catalog.GetModified());
  // Unlike the case of the message, a different error code makes the two unequal.
  copy->SetErrorCode(1);
  EXPECT_FALSE(copy->Equals(*check));
}

TEST_F(Constraints, ACheckBindsToItsTableAndFollowsARenamedColumn) {
  AddManualConstraints();
  TKVNColumn* sort = contents->Columns()->FindColumn("_Sort", true);
  TKVNColumn* link = contents->Columns()->FindColumn("_Link", true);
  // Prepare binds the expression text to the columns of the table and so fills ReferencedColumns.
  check->Prepare();
  ASSERT_EQ(2, check->ReferencedColumns()->Count()) << "each column once, by id";
  // _Link comes first although the text begins with _Sort: the list follows the column ids, not
  // the order of appearance.
  EXPECT_EQ(link, check->ReferencedColumns()->Item(0));
  EXPECT_EQ(sort, check->ReferencedColumns()->Item(1));

  // The dependents are built before they are read. The loop searches the whole list, so the check
  // may stand at any position among them.
  sort->BuildDependents();
  bool depends = false;
  for (std::int32_t i = 0; i < sort->GetDependents()->Count(); ++i)
    depends = depends || sort->GetDependents()->Item(i) == check;
  EXPECT_TRUE(depends) << "the check depends on the columns it reads";

  catalog.SetModified(false);
  // Rewrites the name in the dependents, here both uses of _Sort, and leaves _Link alone. The
  // column itself keeps its name, which is why the next check can still refer to _Sort.
  sort->RenameInDependents("_Order");
  EXPECT_EQ("_Order >= 0 AND _Order < _Link + 1000", check->CheckExpr()->SQLText());
  EXPECT_TRUE(catalog.GetModified());

  TKVNConstraint* broken = Add(*contents, "Broken", kConstraintCheck, [](TKVNConstraint& c) {
    c.CheckExpr()->SetText("_Sort >\n Missing");
  });
  EXPECT_EQ("An error was found in the check constraint expression at line 2 and column 2 (The "
            "column Missing does not exist in the table Contents)",
            EngineErrorOf([&] { broken->Prepare(); }, 700));
}

TEST_F(Constraints, AKeyKnowsItsColumnsIndexAndTheForeignKeysOnIt) {
  AddManualConstraints();
  TKVNColumn* id = contents->Columns()->FindColumn("_ID", true);
  // Key columns are matched by id, not by name or pointer.
  EXPECT_TRUE(primary->HasKeyColumn(id->ID()));
  EXPECT_FALSE(primary->HasKeyColumn(contents->Columns()->FindColumn("_Book", true)->ID()));

  primary->BuildDependents();
  ASSERT_EQ(1, primary->GetDependents()->Count());
  EXPECT_EQ(foreign, primary->GetDependents()->Item(0)) << "the foreign key that references it";

  // Replaces the id of the given column with 900 wherever this table's constraints refer to it. It
  // has to be called on each table: Contents holds the primary key's column, while Documents holds
  // the target column of the foreign key.
  contents->UpdateReferenceID(id, 900);
  EXPECT_EQ(900, primary->KeyColumns()->GetConstraintColumn(0)->ColumnID());
  documents->UpdateReferenceID(id, 900);
  EXPECT_EQ(900, foreign->TargetTableColumns()->GetConstraintColumn(0)->ColumnID())
      << "the referenced column of the foreign key follows too";

  // The check is not in the list of source constraints, so removing it changes nothing and raises
  // no error; the foreign key is then removed and the list is empty.
  primary->RemoveSourceConstraint(check);
  EXPECT_EQ(1, primary->SourceConstraints()->Count()) << "not a foreign key on it";
  primary->RemoveSourceConstraint(foreign);
  EXPECT_EQ(0, primary->SourceConstraints()->Count());
}

TEST(ConstraintTexts, InformationTablesNameTypesAndActions) {
  EXPECT_EQ("Primary Key", ConstraintTypeText(kConstraintPrimaryKey));
  EXPECT_EQ("Check", ConstraintTypeText(kConstraintCheck));
  // A number that is no constraint type gives an empty text, not an error.
  EXPECT_EQ("", ConstraintTypeText(5));
  EXPECT_EQ("Set Default", ReferentialActionText(kActionSetDefault));
  EXPECT_EQ("Restrict", ReferentialActionText(kActionRestrict));
  RecordingTable table;
  // Defining the system table needs neither of the two objects the list is normally built on, so
  // null is enough for both. RecordingTable keeps the definitions for the checks below.
  TKVNConstraints(nullptr, nullptr).DefineSystemTable(table);
  ASSERT_EQ(12u, table.columns.size());
  // Positions count from 0, so this is the seventh of the twelve columns; a column inserted before
  // it would shift it.
  EXPECT_EQ("TargetTableConstraint", table.columns[6].Name);
  EXPECT_EQ((std::vector<std::string>{"TableName", "Name", "Type", "TargetTable"}), table.indexes);
}

}  // namespace
}  // namespace kvn::test
