/*
 * Checks the definitions of the configuration's information tables, the rules that decide which
 * rows a viewer sees, and the data types and collations that an opened session registers. A list
 * of expected values drives the definition tests: each real column is turned into a short text, so
 * a whole table compares as one string. These tests work on a configuration and a catalog held
 * directly by the fixture, without an engine or SQL. The visibility tests extend that fixture with
 * users, a role and databases, while the registration tests open a session on an engine.
 */
#include "dbengine/session/config_information_tables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/environment.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

// A column as the table of expected values writes it: V40ci, V40, CLOB, Int, Big, Dec2, Bool,
// TS, Date or Time after the name.
std::string ColumnText(const TKVNColumn& column) {
  std::string type;
  switch (column.DataType()) {
    case kTypeCharacter:
      // A case-insensitive character column Name of length 40 becomes "Name V40ci"; without the
      // collation flag it would be "Name V40".
      type = "V" + std::to_string(column.Length()) +
             ((column.Collation() & kCollationCaseInsensitive) != 0 ? "ci" : "");
      break;
    // Any large object whose subtype is not CLOB is written as BLOB.
    case kTypeLargeObject: type = column.SubType() == kSubTypeClob ? "CLOB" : "BLOB"; break;
    case kTypeInteger: type = "Int"; break;
    case kTypeBigInt: type = "Big"; break;
    // Only the scale is written, so a scale of 2 gives "Dec2" and a wrong precision would go
    // unnoticed here.
    case kTypeDecimal: type = "Dec" + std::to_string(column.Scale()); break;
    case kTypeBoolean: type = "Bool"; break;
    case kTypeTimestamp: type = "TS"; break;
    case kTypeDate: type = "Date"; break;
    case kTypeTime: type = "Time"; break;
    // A type outside the list shows its number, so an unexpected column fails the comparison with
    // a readable text.
    default: type = "type" + std::to_string(column.DataType());
  }
  return column.Name() + " " + type;
}

// One row of expectations for one information table, compared field by field with the entry and
// the base table that CreateInformationTables produces.
struct ExpectedTable {
  TKVNConfigInformationTable filler;
  const char* name;
  // True for a table that plain users may not select from; the privilege test expects SELECT
  // through Public exactly where this is false.
  bool admin;
  // Expected value of the entry's Refresh flag. Files carries it, and the SQL tests see that table
  // pick up a new file without any change to the configuration.
  bool refresh;
  const char* columns;  // after the row id, ", " between columns
  const char* indexed;  // ", " between names
};

// The order is part of the expectation: row i is compared with Entry(i) and must have table number
// i + 1. A new table therefore has to be inserted at the position where it is created, and moving
// Users also changes the count in the cancel test.
const std::vector<ExpectedTable>& ExpectedTables() {
  using T = TKVNConfigInformationTable;
  // Built on the first call and shared by the tests after that, so callers get a const reference
  // and must not depend on a fresh copy.
  static const std::vector<ExpectedTable> tables = {
      {T::DataTypes, "DataTypes", false, false,
       "Name V40ci, Description CLOB, BinarySize Int", "Name"},
      {T::Collations, "Collations", false, false, "Name V40ci, Description CLOB", "Name"},
      {T::Modules, "Modules", false, false,
       "Name V40ci, Description CLOB, FilePath V255ci, FileVersion V15ci, "
       "FileDescription CLOB, Type V30ci, CharacterSet V30ci",
       "Name"},
      {T::TextFilters, "TextFilters", false, false,
       "Name V40ci, Description CLOB, Type V15ci, ModuleName V255ci", "Name"},
      {T::WordGenerators, "WordGenerators", false, false,
       "Name V40ci, Description CLOB, ModuleName V255ci", "Name"},
      {T::Migrators, "Migrators", false, false,
       "Name V40ci, Description CLOB, ModuleName V255ci", "Name"},
      {T::MigratorParams, "MigratorParams", false, false,
       "Name V40ci, Mode V15ci, Type V30ci, Collation V40ci, Length Int, Precision Int, "
       "Scale Int, DefaultValue V60, OrdinalPos Int",
       "Name"},
      {T::MigratorTables, "MigratorTables", false, false, "Name V40ci", "Name"},
      {T::MigratorViews, "MigratorViews", false, false, "Name V40ci", "Name"},
      {T::MigratorFunctions, "MigratorFunctions", false, false, "Name V40ci", "Name"},
      {T::MigratorProcedures, "MigratorProcedures", false, false, "Name V40ci", "Name"},
      {T::LogEvents, "LogEvents", true, false,
       "Category V15ci, Function V40ci, ErrorCode Int, Description CLOB, LogTimeStamp TS, "
       "Version Dec2, Build Int, ProductType V40ci, User V40ci, Process V40ci, ThreadID Int, "
       "SessionID Int, SessionName V40ci, SessionDescription CLOB, IPAddress V16ci, "
       "Encrypted Bool",
       "Category, Version, User, Process"},
      {T::Backups, "Backups", false, true,
       "Name V255ci, Description CLOB, DatabaseName V40ci, DatabasePath V255ci, CreatedOn TS, "
       "CreatedBy V40, CompressionLevel Int, Size Big, IncludesCatalog Bool, "
       "CatalogVersion Dec2, NumTables Int, Tables CLOB",
       "Name, CreatedOn"},
      {T::ServerSessions, "ServerSessions", true, true,
       "ID Int, Name V40ci, Description CLOB, Created TS, LastConnected TS, Connected Bool, "
       "Encrypted Bool, IPAddress V16ci, User V40ci, Process V40ci",
       "ID, Name"},
      {T::ServerSessionLocks, "ServerSessionLocks", true, true,
       "SessionID Int, SessionName V40ci, DatabaseName V40ci, ObjectName V40ci, "
       "ObjectType V15ci, LockType V15ci, Number Int",
       "SessionID, SessionName, DatabaseName"},
      {T::ServerSessionStatistics, "ServerSessionStatistics", true, true,
       "SessionID Int, SessionName V40ci, DatabaseName V40ci, TableName V40ci, "
       "BufferMgr V40ci, MaxBufferSize Int, CurrentBufferSize Int, Hits Big, Misses Big, "
       "HitRatio Dec2, Reads Big, BytesRead Big, Writes Big, BytesWritten Big",
       "SessionID, SessionName, DatabaseName, TableName"},
      {T::Updates, "Updates", false, true,
       "Name V255ci, Description CLOB, DatabaseName V40ci, DatabasePath V255ci, CreatedOn TS, "
       "CreatedBy V40, CompressionLevel Int, Size Big, NumTables Int, Tables CLOB",
       "Name, CreatedOn"},
      {T::Users, "Users", false, false,
       "Name V40ci, Password V40, PasswordLastChanged TS, Description CLOB, Attributes CLOB",
       "Name"},
      {T::Roles, "Roles", false, false, "Name V40ci, Description CLOB, Attributes CLOB",
       "Name"},
      {T::UserRoles, "UserRoles", false, false,
       "Name V40ci, GrantedTo V40ci, GrantedBy V40ci", "Name, GrantedTo"},
      {T::Databases, "Databases", false, false,
       "Name V40ci, Description CLOB, Attributes CLOB, Path V255ci, InMemory Bool, "
       "EncryptedCatalog Bool, DefaultCollation V40ci, CatalogVersion Dec2",
       "Name"},
      {T::DatabasePrivileges, "DatabasePrivileges", false, false,
       "Name V40ci, Privilege V15ci, GrantedTo V40ci, GrantedBy V40ci", "Name, GrantedTo"},
      {T::Jobs, "Jobs", true, false,
       "Name V40ci, Description CLOB, Attributes CLOB, Version Dec2, Category V15ci, "
       "UserName V40ci, StartDate Date, EndDate Date, Type V15ci, Interval Int, Days V60ci, "
       "DayNumber Int, DayOfMonth V15ci, Months V60ci, StartTime Time, EndTime Time, "
       "Definition CLOB, LastRun TS",
       "Name"},
      {T::Stores, "Stores", false, false,
       "Name V40ci, Description CLOB, Attributes CLOB, Type V15ci, Path V255ci, "
       "Address V16ci, Host V60ci, Port Int, Service V60ci, UserName V40ci, Password V60, "
       "RemoteStore V40ci, Signature V60, Encrypted Bool, EncryptionPassword V60, "
       "Compression Int, Timeout Int, Ping Bool, PingInterval Int",
       "Name"},
      {T::Files, "Files", false, true,
       "Name V255ci, CreatedOn TS, ModifiedOn TS, Size Big", "Name, CreatedOn, ModifiedOn"},
      {T::StorePrivileges, "StorePrivileges", false, false,
       "Name V40ci, Privilege V15ci, GrantedTo V40ci, GrantedBy V40ci", "Name, GrantedTo"},
  };
  return tables;
}

// Holds a configuration with its built-in users and roles, an empty catalog and the object that
// defines the tables. The tables are not created in the constructor, so each test can first set
// the read-only flag, the callbacks or the users it needs.
class ConfigInformationTables : public ::testing::Test {
 protected:
  ConfigInformationTables() : catalog(&config), tables(&config) {
    // Puts the catalog under the same database object that the tests pass to
    // CreateInformationTables and whose read-only flag they check.
    catalog.SetParent(config.ConfigurationDatabase());
  }

  // Builds the user step by step: the object gets its name, password and a free user number, then
  // joins the list. The returned pointer is for use only; nothing here deletes it.
  TKVNUser* AddUser(const std::string& name) {
    auto* user = static_cast<TKVNUser*>(config.Users()->NewObject());
    user->SetName(name);
    user->SetPassword("secret");
    user->SetLockNumber(config.FirstFreeUserNumber());
    config.Users()->Add(user);
    // As a created user, it holds Public.
    user->GrantRole(config.SystemUser(), config.PublicRole());
    return user;
  }
  // Unlike AddUser, this assigns no number and grants nothing, so a new role starts without
  // members or privileges of its own.
  TKVNRole* AddRole(const std::string& name) {
    auto* role = static_cast<TKVNRole*>(config.Roles()->NewObject());
    role->SetName(name);
    config.Roles()->Add(role);
    return role;
  }
  // Finds the table by name in the catalog, independently of the entry list, so a test can check
  // that both lead to the same object.
  TKVNBaseTable* Table(const std::string& name) {
    return catalog.FindBaseTable(nullptr, name, false, true, nullptr);
  }

  // Must stay the first member: catalog and tables are constructed with its address, and as later
  // members they are destroyed before it.
  TKVNConfig config;
  TKVNCatalog catalog;
  TKVNConfigInformationTables tables;
};

TEST_F(ConfigInformationTables, TheTwentySixTablesAreDefinedAsExpected) {
  // Creation has to work on a read-only database and leave the flag set afterwards, which the
  // check after the call confirms.
  config.ConfigurationDatabase()->SetReadOnly(true);
  tables.CreateInformationTables(config.ConfigurationDatabase(), catalog);
  EXPECT_TRUE(config.ConfigurationDatabase()->ReadOnly());
  EXPECT_FALSE(tables.Building());
  const auto& expected = ExpectedTables();
  // Both counts are asserted, not just expected, because the loop below indexes the expected list
  // by the number of real entries.
  ASSERT_EQ(kConfigInformationTableCount, static_cast<std::int32_t>(expected.size()));
  ASSERT_EQ(kConfigInformationTableCount, tables.Count());
  for (std::int32_t i = 0; i < tables.Count(); ++i) {
    const ExpectedTable& e = expected[static_cast<std::size_t>(i)];
    TKVNConfigInformationEntry& entry = tables.Entry(i);
    TKVNBaseTable* table = entry.Table;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.filler, entry.Filler);
    EXPECT_EQ(e.name, table->Name());
    EXPECT_EQ(e.name, table->StoredName());
    // The entry must point at the very object the catalog finds under that name, not at a copy.
    EXPECT_EQ(table, Table(e.name));
    EXPECT_EQ(i + 1, table->TableNumber());
    EXPECT_EQ(e.admin, entry.Admin);
    EXPECT_EQ(e.refresh, entry.Refresh);
    // Creating the tables only defines them; no entry may be marked as filled yet.
    EXPECT_FALSE(entry.Filled);
    EXPECT_TRUE(table->System());
    EXPECT_TRUE(table->ReadOnly());

    ASSERT_GE(table->Columns()->Count(), 1);
    // Column 0 is the row id that every table has. The expected texts leave it out, so the loop
    // below starts at 1.
    EXPECT_EQ("__RowID", table->Columns()->GetColumn(0)->Name());
    std::string columns;
    // The separator is added from the second listed column on, which gives "Name V40ci,
    // Description CLOB" for Collations.
    for (std::int32_t c = 1; c < table->Columns()->Count(); ++c)
      columns += (c > 1 ? ", " : "") + ColumnText(*table->Columns()->GetColumn(c));
    EXPECT_EQ(e.columns, columns);

    ASSERT_GE(table->Indexes()->Count(), 1);
    // Index 0 is the primary key over the row id, and the remaining indexes are plain ones,
    // compared by name and in order.
    TKVNIndex* key = table->Indexes()->GetIndex(0);
    EXPECT_EQ("__PrimaryKey", key->Name());
    EXPECT_EQ(kIndexTypePrimaryKey, key->IndexType());
    EXPECT_EQ("__RowID", key->Columns()->GetIndexColumn(0)->GetColumn()->Name());
    // The primary key is the only constraint, so values in the other indexed columns are not held
    // unique by a constraint.
    ASSERT_EQ(1, table->GetConstraints()->Count());
    std::string indexed;
    for (std::int32_t x = 1; x < table->Indexes()->Count(); ++x) {
      TKVNIndex* index = table->Indexes()->GetIndex(x);
      EXPECT_EQ(kIndexTypeNormal, index->IndexType());
      indexed += (x > 1 ? ", " : "") + index->Name();
    }
    EXPECT_EQ(e.indexed, indexed);
  }
}

TEST_F(ConfigInformationTables, PublicTablesGrantSelectToPublicAndAdminTablesDoNot) {
  tables.CreateInformationTables(config.ConfigurationDatabase(), catalog);
  // Reader holds nothing but Public, so whatever it may select comes from a grant to that role.
  TKVNUser* reader = AddUser("Reader");
  TKVNUser* admin = AddUser("Boss");
  admin->GrantRole(config.SystemUser(), config.AdministratorsRole());
  for (const ExpectedTable& e : ExpectedTables()) {
    TKVNBaseTable* table = Table(e.name);
    // Drops remembered answers, so that the checks below are worked out from the grants as they
    // stand now.
    table->ClearPrivilegeCache();
    // For Users admin is false and Reader must have SELECT; for LogEvents it is true and Reader
    // must not. INSERT is refused to Reader on both kinds.
    EXPECT_EQ(!e.admin, table->HasPrivilege(reader, kPrivilegeSelect)) << e.name;
    EXPECT_FALSE(table->HasPrivilege(reader, kPrivilegeInsert)) << e.name;
    // Boss gets access through the Administrators role, while the system user needs no grant from
    // this test.
    EXPECT_TRUE(table->HasPrivilege(admin, kPrivilegeSelect)) << e.name;
    EXPECT_TRUE(table->HasPrivilege(config.SystemUser(), kPrivilegeSelect)) << e.name;
  }
}

TEST_F(ConfigInformationTables, UpdateBracketsAroundEachTableAndAFailedTableIsCancelled) {
  std::vector<std::string> calls;
  // The three callbacks hold a reference to the local list, so no table may be created through
  // them after the test body has ended.
  tables.OnBeginCatalogUpdate = [&] { calls.push_back("begin"); };
  tables.OnEndCatalogUpdate = [&] { calls.push_back("end"); };
  tables.OnCancelCatalogUpdate = [&] { calls.push_back("cancel"); };
  // Creates Users alone, which gives exactly one bracket. It also plants the duplicate name for
  // the second half of the test.
  tables.CreateInformationTable(catalog, tables.CollectionOf(TKVNConfigInformationTable::Users),
                                false, false, TKVNConfigInformationTable::Users);
  EXPECT_EQ((std::vector<std::string>{"begin", "end"}), calls);
  calls.clear();
  // A second table of the same name is refused by the catalog: the bracket is cancelled and
  // the catalog keeps one table of that name.
  config.ConfigurationDatabase()->SetReadOnly(true);
  // The 17 tables listed before Users are created, then Users meets its own name and the exception
  // leaves the call.
  EXPECT_ANY_THROW(
      tables.CreateInformationTables(config.ConfigurationDatabase(), catalog));
  // The read-only flag and the building state must be restored on the failing path too, or the
  // database would stay writable after an error.
  EXPECT_TRUE(config.ConfigurationDatabase()->ReadOnly());
  EXPECT_FALSE(tables.Building());
  ASSERT_FALSE(calls.empty());
  // Only the last call is checked: the failing table's bracket ends in a cancel, and no further
  // table is started after it.
  EXPECT_EQ("cancel", calls.back());
  // 17 tables from the second call and Users from the first make 18. The refused duplicate leaves
  // nothing behind, and the tables after Users are never reached.
  EXPECT_EQ(18, catalog.DefaultSchema()->BaseTables()->Count());  // up to Users, once
}

// What an opened local session lists in its configuration.
TEST(SessionRegistrations, TheThirtyFourDataTypesInTheirOrder) {
  testing::SessionEngine setup;
  auto session = setup.Open();
  // The types and subtypes are written as plain numbers instead of the engine's constants, so a
  // constant whose value changes makes the test fail.
  struct Type {
    const char* name;
    const char* description;
    std::int32_t type;
    std::int32_t sub_type;
  };
  // The position counts as well as the content. The interval subtypes add up from their fields:
  // Day is 128, Hour 64, Minute 32, Second 16 and MSecond 8, so Day To Minute is 128 + 64 + 32 =
  // 224. In the other group Year is 4 and Month 2, which gives 6 for Year To Month.
  const std::vector<Type> expected = {
      {"Char", "Fixed-length character type", 1, 130},
      {"VarChar", "Variable-length character type", 1, 0},
      {"GUID", "GUID type", 1, 140},
      {"Byte", "Fixed-length binary type", 2, 130},
      {"VarByte", "Variable-length binary type", 2, 0},
      {"BLOB", "Large variable-length binary object type", 3, 0},
      {"CLOB", "Large variable-length character object type", 3, 150},
      {"Boolean", "Boolean type", 4, 0},
      {"SmallInt", "Signed 16-bit integer type", 5, 0},
      {"Integer", "Signed 32-bit integer type", 6, 0},
      {"BigInt", "Signed 64-bit integer type", 7, 0},
      {"Float", "Double-precision floating point type", 8, 0},
      {"Decimal", "Fixed-point numeric type with a maximum scale of 4", 9, 0},
      {"Date", "Date type", 10, 0},
      {"Time", "Time type", 11, 0},
      {"Timestamp", "Date and time type", 12, 0},
      {"Interval Year", "Interval between two dates in years", 13, 4},
      {"Interval Year To Month", "Interval between two dates in years and months", 13, 6},
      {"Interval Month", "Interval between two dates in months", 13, 2},
      {"Interval Day", "Interval between two dates in days", 14, 128},
      {"Interval Day To Hour", "Interval between two dates in days and hours", 14, 192},
      {"Interval Day To Minute", "Interval between two dates in days, hours, and minutes", 14,
       224},
      {"Interval Day To Second",
       "Interval between two dates in days, hours, minutes, and seconds", 14, 240},
      {"Interval Day To MSecond",
       "Interval between two dates in days, hours, minutes, seconds, and milliseconds", 14,
       248},
      {"Interval Hour", "Interval between two dates and/or times in hours", 14, 64},
      {"Interval Hour To Minute", "Interval between two dates and/or times in hours and minutes",
       14, 96},
      {"Interval Hour To Second",
       "Interval between two dates and/or times in hours, minutes, and seconds", 14, 112},
      {"Interval Hour To MSecond",
       "Interval between two dates and/or times in hours, minutes, seconds, and milliseconds",
       14, 120},
      {"Interval Minute", "Interval between two dates and/or times in minutes", 14, 32},
      {"Interval Minute To Second",
       "Interval between two dates and/or times in minutes and seconds", 14, 48},
      {"Interval Minute To MSecond",
       "Interval between two dates and/or times in minutes, seconds, and milliseconds", 14, 56},
      {"Interval Second", "Interval between two dates and/or times in seconds", 14, 16},
      {"Interval Second To MSecond",
       "Interval between two dates and/or times in seconds and milliseconds", 14, 24},
      {"Interval MSecond", "Interval between two dates and/or times in milliseconds", 14, 8},
  };
  TKVNDataTypes& types = *session->Config()->DataTypes();
  // Stops the test on a different count, since the loop would otherwise index past the expected
  // list.
  ASSERT_EQ(34, types.Count());
  for (std::int32_t i = 0; i < types.Count(); ++i) {
    const Type& e = expected[static_cast<std::size_t>(i)];
    TKVNDataType* type = types.GetDataType(i);
    EXPECT_EQ(e.name, type->Name()) << i;
    EXPECT_EQ(e.description, type->Description()) << e.name;
    EXPECT_EQ(e.type, type->DataType()) << e.name;
    EXPECT_EQ(e.sub_type, type->SubType()) << e.name;
  }
}

TEST(SessionRegistrations, CollationsFollowTheLocalesAndSkipNamesAlreadyListed) {
  testing::SessionEngine setup;
  auto session = setup.Open();
  const TKVNEnvironment& environment = setup.engine.Environment();
  TKVNCollations& collations = *session->Config()->Collations();
  ASSERT_GT(collations.Count(), 1);
  // Walk the locales in order, keeping the first of each name (ignoring case).
  std::vector<const TKVNLocale*> kept;
  // The expected list keeps the addresses of the elements, so Locales() has to return a reference
  // to a list that stays in place during the test.
  for (const TKVNLocale& locale : environment.Locales()) {
    bool seen = false;
    // Compares with every name kept so far, so a repeated name is dropped even when other locales
    // stand between the two, and the earlier one wins.
    for (const TKVNLocale* k : kept) seen = seen || EqualsIgnoreCase(k->Abbreviation, locale.Abbreviation);
    if (!seen) kept.push_back(&locale);
  }
  // The number of collations is not fixed in the test; it follows from the environment's locales
  // once the repeated names are gone.
  ASSERT_EQ(static_cast<std::int32_t>(kept.size()), collations.Count());
  for (std::int32_t i = 0; i < collations.Count(); ++i) {
    const TKVNLocale& locale = *kept[static_cast<std::size_t>(i)];
    TKVNCollation* collation = collations.GetCollation(i);
    // A collation takes its name from the locale's abbreviation and its description from the
    // locale's full name; the two are easily swapped.
    EXPECT_EQ(locale.Abbreviation, collation->Name()) << i;
    EXPECT_EQ(locale.Name, collation->Description()) << i;
    EXPECT_EQ(locale.LocaleID, collation->ID()) << i;
  }
  EXPECT_EQ("ANSI", collations.GetCollation(0)->Name());
}

// Adds one viewer of each kind and two databases that differ only in their grants, so that each
// visibility rule has something to show and something to hide.
class InformationVisibility : public ConfigInformationTables {
 protected:
  InformationVisibility() {
    reader = AddUser("Reader");
    other = AddUser("Other");
    boss = AddUser("Boss");
    boss->GrantRole(config.SystemUser(), config.AdministratorsRole());
    editors = AddRole("Editors");
    // Reader gets no privilege directly. What it sees of Manual comes through Editors, which is
    // the path the role test checks.
    reader->GrantRole(config.SystemUser(), editors);
    manual = AddDatabase("Manual");
    hidden = AddDatabase("Hidden");
    manual->Grant(config.SystemUser(), editors, kPrivilegeSelect);
    // A grant to someone else on a database Reader can see: the database must be listed for
    // Reader, but this grant must not.
    manual->Grant(config.SystemUser(), other, kPrivilegeInsert);
    // Only the grants below decide.
    manual->RevokeAll(config.PublicRole());
    // The revokes come after AddDatabase, because that call hands out the system privileges that
    // would otherwise let any holder of Public in. Hidden then has no grant left that reaches
    // Reader.
    hidden->RevokeAll(config.PublicRole());
  }
  // Creates the database for the system user, names it before adding it to the list, and gives it
  // the system privileges last.
  TKVNDatabaseContainer* AddDatabase(const std::string& name) {
    auto* database = static_cast<TKVNDatabaseContainer*>(
        config.Databases()->NewObjectFor(config.SystemUser()));
    database->SetName(name);
    config.Databases()->Add(database);
    database->GrantSystemPrivileges();
    return database;
  }
  // Only searches, in spite of its name: it returns the grant already recorded for this grantee
  // and exactly this privilege, or null if there is none. The grant stays with the database.
  TKVNPrivilege* GrantTo(TKVNDatabaseContainer* database, const std::string& grantee,
                         std::int32_t privilege) {
    TKVNPrivileges& grants = *database->Privileges();
    for (std::int32_t i = 0; i < grants.Count(); ++i)
      if (EqualsIgnoreCase(grants.Grant(i)->GranteeName(), grantee) &&
          grants.Grant(i)->Privilege() == privilege)
        return grants.Grant(i);
    return nullptr;
  }

  TKVNUser* reader;
  TKVNUser* other;
  TKVNUser* boss;
  TKVNRole* editors;
  TKVNDatabaseContainer* manual;
  TKVNDatabaseContainer* hidden;
};

TEST_F(InformationVisibility, AdministratorsSeeEveryRowAndPlainUsersTheirOwn) {
  struct Case {
    const char* viewer_name;
    TKVNUser* viewer;
    bool all;
  };
  // System counts as an administrator without being given the role here, Boss does so through the
  // role, and Reader is the plain user.
  const std::vector<Case> viewers = {
      {"System", config.SystemUser(), true}, {"Boss", boss, true}, {"Reader", reader, false}};
  for (const Case& v : viewers) {
    TKVNInformationVisibility rule(&config, v.viewer);
    SCOPED_TRACE(v.viewer_name);
    EXPECT_EQ(v.all, rule.ViewerIsAdministrator());
    // Holds for all three viewers: everyone sees their own account and their own roles, while the
    // rows of Other need an administrator.
    EXPECT_TRUE(rule.ShowsUser(v.viewer));
    EXPECT_EQ(v.all, rule.ShowsUser(other));
    EXPECT_TRUE(rule.ShowsUserRoles(v.viewer));
    EXPECT_EQ(v.all, rule.ShowsUserRoles(other));
    EXPECT_EQ(v.all, rule.ShowsJobs());
    EXPECT_EQ(v.all, rule.ShowsRole(config.AdministratorsRole()));
    EXPECT_EQ(v.all, rule.ShowsDatabase(hidden));
    // Other's INSERT on Manual reaches Reader neither directly nor through a role, so only
    // administrators see the grant.
    EXPECT_EQ(v.all, rule.ShowsGrant(GrantTo(manual, "Other", kPrivilegeInsert)));
    // Neither built-in database is ever listed.
    EXPECT_FALSE(rule.ShowsDatabase(config.ConfigurationDatabase()));
    // Tested for administrators as well, since seeing every row does not extend to the built-in
    // databases.
    EXPECT_FALSE(rule.ShowsDatabase(config.CursorCacheDatabase()));
  }
}

TEST_F(InformationVisibility, APlainUserSeesThroughTheRolesItHolds) {
  TKVNInformationVisibility rule(&config, reader);
  EXPECT_TRUE(rule.ShowsRole(editors));
  // Reader holds Public because AddUser grants it, so both roles it holds are listed, but
  // Administrators is not.
  EXPECT_TRUE(rule.ShowsRole(config.PublicRole()));
  EXPECT_FALSE(rule.ShowsRole(config.AdministratorsRole()));
  EXPECT_TRUE(rule.ShowsDatabase(manual));  // Select through Editors
  EXPECT_TRUE(rule.ShowsGrant(GrantTo(manual, "Editors", kPrivilegeSelect)));
  EXPECT_FALSE(rule.ShowsGrant(GrantTo(manual, "Other", kPrivilegeInsert)));
  // A missing viewer is accepted and treated as one without rights, so neither a user nor a
  // database is shown.
  TKVNInformationVisibility nobody(&config, nullptr);
  EXPECT_FALSE(nobody.ShowsUser(reader));
  EXPECT_FALSE(nobody.ShowsDatabase(manual));
}

}  // namespace
}  // namespace kvn
