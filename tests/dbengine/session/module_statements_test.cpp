// Modules through SQL: CREATE MODULE takes only libraries inside the configuration folder and
// only from an administrator; a text filter changes the words a text index holds, a word
// generator replaces the splitter, and MIGRATE DATABASE builds tables and rows from a
// migrator. The module libraries are the test libraries built beside the test programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

// Every test gets its own engine and configuration folder, with the four libraries linked into it
// under the bare file names that PATH uses. Members are destroyed in reverse order, so the session
// goes before the engine in setup_ that it works on. manual_ is a plain pointer that the fixture
// never deletes.
class ModuleStatements : public ::testing::Test {
 protected:
  // The order matters: the links must exist before a statement names a library, and the login
  // comes before the database is added and opened. The reference cast throws if the opened manager
  // is not a local one, so manual_ is never left null for the tests.
  ModuleStatements() {
    const std::filesystem::path built(PAGEWELL_TEST_MODULES_DIR);
    // This form of create_symlink throws on failure, so a link that cannot be made stops the test
    // here and not later as a puzzling module error.
    for (const char* library : {"test_text_filter.so", "test_word_generator.so",
                                "test_routines.so", "test_migrator.so"})
      std::filesystem::create_symlink(built / library, setup_.folder.File(library));
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    manual_ = &dynamic_cast<TKVNLocalDatabaseManager&>(
        *session_->OpenDatabase("Manual", kOpenShared));
  }

  void Run(const std::string& text) { RunStatement(*manual_, text); }
  std::vector<std::string> Select(const std::string& text) { return SelectRows(*manual_, text); }

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* manual_ = nullptr;
};

TEST_F(ModuleStatements, CreateModuleTakesOnlyAModuleLibraryInsideTheConfigurationFolder) {
  Run("CREATE MODULE Markup PATH 'test_text_filter.so' DESCRIPTION 'Markup pages'");
  // Lookups whose result is used at once pass true. Those that expect a missing name pass false
  // and get null back.
  auto* module = static_cast<TKVNModule*>(session_->Config()->Modules()->FindByName("Markup", true));
  EXPECT_EQ("test_text_filter.so", module->FilePath());
  EXPECT_FALSE(module->IsLoaded()) << "checking the library holds no load";

  struct Refused {
    const char* statement;
    const char* message;
  };
  // The first two paths leave the folder, one by climbing out and one by being absolute. The third
  // stays inside but names no file. The fourth has a good module of the wrong kind, so it is the
  // text filter that is refused and not the module.
  const Refused cases[] = {
      {"CREATE MODULE Outside PATH '../test_text_filter.so'",
       "An error occurred with the module Outside (The module path must lie inside the "
       "configuration folder)"},
      {"CREATE MODULE Absolute PATH '/tmp/test_text_filter.so'",
       "An error occurred with the module Absolute (The module path must lie inside the "
       "configuration folder)"},
      {"CREATE MODULE Missing PATH 'missing.so'",
       "An error occurred with the module Missing (The module Missing is not a valid "
       "Kelvarin module)"},
      {"CREATE TEXT FILTER Wrong TYPE 'markup' MODULE Lib",
       "An error occurred with the module Lib (The module is not a Text Filter module)"},
  };
  // The fourth case needs Lib to exist already. A migrator library passes CREATE MODULE, which
  // shows that the module's kind is checked only when something is built on it.
  Run("CREATE MODULE Lib PATH 'test_migrator.so'");
  for (const Refused& c : cases) {
    // All four refusals share the error code 202, so the text is what tells them apart. It is
    // searched for and not compared whole, which leaves room for words around it.
    const std::string message = EngineErrorOf([&] { Run(c.statement); }, 202);
    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
  }
  // A refused statement must leave no half-made entry in the configuration.
  EXPECT_EQ(nullptr, session_->Config()->Modules()->FindByName("Missing", false));
  EXPECT_EQ(nullptr, session_->Config()->TextFilters()->FindByName("Wrong", false));

  // Modules run code inside the engine: only administrators create them.
  AddUser(*session_, "Reader", "reading");
  // manual_ was opened while Administrator was logged in and stays in use after the change of
  // user. The refusal below therefore depends on who is logged in now, not on who opened the
  // database.
  session_->Logout();
  session_->Login("Reader", "reading");
  // The same path was accepted from Administrator at the start of the test, so only the user can
  // be the cause of this refusal.
  EngineErrorOf([&] { Run("CREATE MODULE Mine PATH 'test_text_filter.so'"); }, 503);
  EXPECT_EQ(nullptr, session_->Config()->Modules()->FindByName("Mine", false));
}

TEST_F(ModuleStatements, ATextFilterChangesTheWordsATextIndexHolds) {
  Run("CREATE MODULE Markup PATH 'test_text_filter.so'");
  Run("CREATE TEXT FILTER Tags TYPE 'markup' MODULE Markup");
  Run("CREATE TABLE Pages (_ID INTEGER, _Kind VARCHAR(10), _Body CLOB)");
  // Rows 1 and 2 hold the same body and differ only in _Kind, so any difference in what a search
  // finds comes from the filter. Both are stored before the index exists and test its building;
  // row 3 comes later and tests its upkeep.
  Run("INSERT INTO Pages VALUES (1, 'markup', 'the wa<i>ter</i>fall')");
  Run("INSERT INTO Pages VALUES (2, 'plain', 'the wa<i>ter</i>fall')");
  Run("CREATE TEXT INDEX BodyWords ON Pages (_Body) FILTER TYPE COLUMN _Kind");
  // With its tags taken out, row 1 reads 'the waterfall'. Row 2 is of the type 'plain', which no
  // filter serves, so its tags still break the word apart.
  EXPECT_EQ(std::vector<std::string>{"1"},
            Select("SELECT _ID FROM Pages WHERE _Body CONTAINS 'waterfall'"));
  Run("INSERT INTO Pages VALUES (3, 'MARKUP', 'a <b>rain</b>bow')");
  EXPECT_EQ(std::vector<std::string>{"3"},
            Select("SELECT _ID FROM Pages WHERE _Body CONTAINS 'rainbow'"))
      << "the filter type matches ignoring case";
}

// Functions and procedures of a module called from SQL: a function inside a SELECT, a
// procedure prepared on its own and called from a script, their OUT values read back, and
// the module's own failure reported with its text.
TEST_F(ModuleStatements, ExternalRoutinesAreCalledFromSql) {
  Run("CREATE MODULE Arithmetic PATH 'test_routines.so'");
  // EXTERNAL NAME gives the module alone, so one module serves all three routines declared here.
  Run("CREATE FUNCTION Twice (x INTEGER) RETURNS INTEGER EXTERNAL NAME Arithmetic");
  Run("CREATE PROCEDURE Halve (IN n INTEGER, OUT half INTEGER, OUT rest INTEGER) "
      "EXTERNAL NAME Arithmetic");
  Run("CREATE PROCEDURE Broken () EXTERNAL NAME Arithmetic");
  Run("CREATE TABLE Numbers (_N INTEGER)");
  for (const char* n : {"21", "-4", "NULL"}) Run(std::string("INSERT INTO Numbers VALUES (") + n + ")");
  // NULL sorts first and comes back from the function as NULL; the others double, -4 to -8 and 21
  // to 42.
  EXPECT_EQ((std::vector<std::string>{"NULL|NULL", "-4|-8", "21|42"}),
            Select("SELECT _N, Twice(_N) FROM Numbers ORDER BY _N"));
  // The function also works inside a condition: 21 gives 42 + 1 = 43, -4 gives -7, and the NULL
  // row does not match.
  EXPECT_EQ(std::vector<std::string>{"21"},
            Select("SELECT _N FROM Numbers WHERE Twice(_N) + 1 = 43"));

  {
    std::unique_ptr<TKVNProcedureManager> halve(manual_->PrepareProcedure("Halve"));
    // The parameters are reached by position below, 0 for n, 1 for half and 2 for rest, so a wrong
    // count has to end the test first.
    ASSERT_EQ(3, halve->Params().Count());
    halve->Params().Param(0)->SetAsInteger(7);
    halve->Execute();
    // 7 halves to 3 with 1 left over.
    EXPECT_EQ(3, halve->Params().Param(1)->AsLargeInt());
    EXPECT_EQ(1, halve->Params().Param(2)->AsLargeInt());
  }
  {
    // The script hands its own OUT parameters to Halve, so the values pass through two levels: 9
    // gives h = 4 and r = 1.
    std::unique_ptr<TKVNScriptManager> script(manual_->PrepareScript(
        "SCRIPT (OUT h INTEGER, OUT r INTEGER) BEGIN CALL Halve(9, h, r); END"));
    script->Execute();
    EXPECT_EQ(4, script->Params().Param(0)->AsLargeInt());
    EXPECT_EQ(1, script->Params().Param(1)->AsLargeInt());
  }
  // Preparing the routine is expected to succeed; the failure belongs to Execute, the only call
  // inside the error check.
  std::unique_ptr<TKVNProcedureManager> broken(manual_->PrepareProcedure("Broken"));
  const std::string message = EngineErrorOf([&] { broken->Execute(); }, 202);
  EXPECT_NE(std::string::npos,
            message.find("An error occurred with the module Arithmetic (Execution Error: The "
                         "routine Broken always fails)"))
      << message;
}

TEST_F(ModuleStatements, AWordGeneratorReplacesTheSplitter) {
  Run("CREATE MODULE Semicolons PATH 'test_word_generator.so'");
  Run("CREATE WORD GENERATOR BySemicolon MODULE Semicolons");
  Run("CREATE TABLE Dishes (_ID INTEGER, _Names VARCHAR(60))");
  // Split at semicolons alone, row 1 holds the words 'ice cream' and 'apple pie', and row 2 holds
  // 'ice' and 'cream pie'.
  Run("INSERT INTO Dishes VALUES (1, 'ice cream;apple pie')");
  Run("INSERT INTO Dishes VALUES (2, 'ice;cream pie')");
  Run("CREATE TEXT INDEX NameWords ON Dishes (_Names) WORD GENERATOR BySemicolon");
  // The searched text counts as one word with its space. Had it been split at the space, row 2,
  // which has both parts, could match too.
  EXPECT_EQ(std::vector<std::string>{"1"},
            Select("SELECT _ID FROM Dishes WHERE _Names CONTAINS 'ice cream'"));
  // Row 1 is not found, because 'ice' is only part of its word 'ice cream'.
  EXPECT_EQ(std::vector<std::string>{"2"},
            Select("SELECT _ID FROM Dishes WHERE _Names CONTAINS 'ice'"));
}

TEST_F(ModuleStatements, MigrateBuildsTheTablesRowsIndexesAndViewsTheMigratorDescribes) {
  Run("CREATE MODULE Library PATH 'test_migrator.so'");
  Run("CREATE MIGRATOR FromLibrary MODULE Library");
  // RowLimit is a parameter of the migrator itself, and WITH DATA asks for rows as well as
  // structure. The limit of 2 matches the two authors expected below.
  Run("MIGRATE DATABASE FROM FromLibrary USING RowLimit = 2 WITH DATA");
  EXPECT_EQ((std::vector<std::string>{"1|Ada", "2|Brendan"}),
            Select("SELECT ID, Name FROM Authors ORDER BY ID"));
  // Reading through the view shows that it was created and that it works on the migrated tables.
  EXPECT_EQ((std::vector<std::string>{"Engines", "Pages"}),
            Select("SELECT Title FROM Prolific ORDER BY Title"));
  TKVNBaseTable* authors = manual_->Catalog()->FindBaseTable(nullptr, "Authors", true, false,
                                                             nullptr);
  EXPECT_NE(nullptr, authors->Indexes()->FindByName("ByName", false));
  auto* module =
      static_cast<TKVNModule*>(session_->Config()->Modules()->FindByName("Library", true));
  EXPECT_EQ(0, module->LoadCount()) << "the migrator is closed after the migration";

  // A migration that fails half way still closes the migrator.
  EXPECT_NE("", EngineErrorOf([&] { Run("MIGRATE DATABASE FROM FromLibrary"); }, 400))
      << "the tables exist already";
  EXPECT_EQ(0, module->LoadCount());
}

TEST_F(ModuleStatements, TheMigratorTablesShowWhatTheMigratorListedWhenItWasSet) {
  // This test opens a second session on the same engine and works in its configuration database,
  // where the migrator and module tables are queried.
  auto session = std::make_unique<TKVNLocalSessionManager>(&setup_.engine, true);
  session->OpenSession("HOST:101", "Tables", "Tables session");
  session->Login("Administrator", kAdminPassword);
  TKVNLocalDatabaseManager& configuration = *session->ConfigurationDatabase();
  const auto select = [&](const std::string& sql) { return SelectRows(configuration, sql); };
  configuration.ExecuteStatement("CREATE MODULE Library PATH 'test_migrator.so'");
  configuration.ExecuteStatement("CREATE MIGRATOR FromLibrary MODULE Library");
  EXPECT_EQ(std::vector<std::string>{}, select("SELECT Name FROM MigratorTables"))
      << "no migrator set";

  // Setting the migrator is what fills the Migrator tables, which were empty just before. The load
  // count of 0 afterwards shows that the library is not kept open for later queries.
  configuration.ExecuteStatement("SET MIGRATOR TO FromLibrary USING RowLimit = 1");
  auto* module =
      static_cast<TKVNModule*>(session->Config()->Modules()->FindByName("Library", true));
  EXPECT_EQ(0, module->LoadCount());
  EXPECT_EQ((std::vector<std::string>{"RowLimit|In|Integer|NULL|NULL|NULL|0|1|NULL"}),
            select("SELECT * FROM MigratorParams"));
  EXPECT_EQ((std::vector<std::string>{"Authors", "Books"}),
            select("SELECT Name FROM MigratorTables ORDER BY Name"));
  EXPECT_EQ((std::vector<std::string>{"Prolific"}), select("SELECT Name FROM MigratorViews"));
  EXPECT_EQ(std::vector<std::string>{}, select("SELECT Name FROM MigratorProcedures"));
  // The tables are read without the library: a library that is gone changes nothing here.
  std::filesystem::remove(setup_.folder.File("test_migrator.so"));
  // Removing a symbolic link leaves its target alone, so the built library is still there for
  // other tests.
  EXPECT_EQ((std::vector<std::string>{"Authors", "Books"}),
            select("SELECT Name FROM MigratorTables ORDER BY Name"));
  // The module keeps its row, with name and path, though its file is gone; the file's version
  // reads as NULL.
  EXPECT_EQ((std::vector<std::string>{"Library|test_migrator.so|NULL|NULL|NULL"}),
            select("SELECT Name, FilePath, FileVersion, Type, CharacterSet FROM Modules"));
  // A module whose library is present shows the version and description. Reading them must not
  // leave it loaded, as the last check confirms.
  configuration.ExecuteStatement("CREATE MODULE Markup PATH 'test_text_filter.so'");
  EXPECT_EQ((std::vector<std::string>{"1.4|Markup text filter|NULL"}),
            select("SELECT FileVersion, FileDescription, Type FROM Modules "
                   "WHERE Name = 'Markup'"));
  EXPECT_FALSE(static_cast<TKVNModule*>(session->Config()->Modules()->FindByName("Markup", true))
                   ->IsLoaded());
}

}  // namespace
}  // namespace kvn::testing
