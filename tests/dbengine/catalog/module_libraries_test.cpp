// Module libraries loaded for real: the test libraries built beside this program are linked
// into a scratch modules folder, where the engine loads them, asks their kind and character
// set, binds and calls their entry points, and refuses what is not a module of the kind asked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "platform/sys/dynamic_library.h"
#include "platform/sys/system_info.h"
#include "tests/dbengine/catalog/query_test_support.h"
#include "tests/dbengine/engine_error_expectations.h"

namespace kvn::test {
namespace {

using kvn::testing::EngineErrorOf;

// These tests follow a call from a catalog object into a shared library and back. ModulesFolder
// supplies the files, the fixture points the configuration at that folder, and a test then adds a
// module object and, where needed, a filter, generator, routine or migrator that refers to it by
// name. Libraries are loaded on demand, and an open handle holds a load until it is closed, which
// is why so many checks look at LoadCount and IsLoaded. Expected texts and values come from the
// test libraries, so a change there has to be matched here.
const char* const kLibraries[] = {"test_text_filter.so",    "test_text_filter_unicode.so",
                                  "test_text_filter_no_open.so", "test_word_generator.so",
                                  "test_routines.so",       "test_migrator.so"};

// A folder holding links to the test libraries and a text file posing as one.
class ModulesFolder {
 public:
  // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
  // non-const string, and pattern holds the real folder name afterwards.
  ModulesFolder() {
    std::string pattern = pw::GetTempPath() + "kvn-modules-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    const std::filesystem::path built(PAGEWELL_TEST_MODULES_DIR);
    // A relative link target would be resolved from the scratch folder, so the build directory
    // must be given as an absolute path. Creating a link does not check its target: a library that
    // was not built shows up only as a failed load.
    for (const char* library : kLibraries)
      std::filesystem::create_symlink(built / library, std::filesystem::path(path_) / library);
    // The temporary stream is closed at the end of the statement, so the text is on file before a
    // test tries to load it.
    std::ofstream(path_ + "/not_a_library.so") << "plain text, no code\n";
  }
  ~ModulesFolder() {
    // The overload with an error code reports failure without throwing a filesystem error out of
    // the destructor. Links are removed as links, so the built libraries stay where they are.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  // A copy would remove the same folder a second time, possibly while the first owner still uses
  // it.
  ModulesFolder(const ModulesFolder&) = delete;
  ModulesFolder& operator=(const ModulesFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class ModuleLibraries : public ManualDatabase {
 protected:
  ModuleLibraries() { config.SetModulesFolder(folder.Path()); }

  // Adding a module does not load it, so even missing.so can be registered; the failure comes when
  // the library is first needed.
  TKVNModule* AddModule(const std::string& name, const std::string& path) {
    auto* module = static_cast<TKVNModule*>(config.Modules()->NewObject());
    module->SetName(name);
    module->SetFilePath(path);
    module->SetNumber(config.FirstFreeModuleNumber());
    return TestConfig::Added(*config.Modules(), module);
  }

  // The referrer is tied to its module by name only. Referrer must be the type that the list's
  // NewObject creates, because the static_cast does not check it.
  template <typename Referrer>
  Referrer* AddReferrer(TKVNConfigObjects& list, const std::string& name,
                        const std::string& module) {
    auto* referrer = static_cast<Referrer*>(list.NewObject());
    referrer->SetName(name);
    referrer->SetModuleName(module);
    return TestConfig::Added(list, referrer);
  }

  // As a member of the derived fixture, the folder is removed before the base class's
  // configuration is destroyed. On Unix a library that is still mapped then remains usable, since
  // deleting a link does not unmap it.
  ModulesFolder folder;
};

TEST_F(ModuleLibraries, EachLibraryReportsItsKindAndCharacterSetAndIsUnloadedAfterwards) {
  struct Case {
    const char* file;
    std::int32_t kind;
    const char* type_name;
    std::int32_t character_set;
    const char* character_set_name;
  };
  // Kind 0 with an empty name is the answer for a file that cannot be loaded. Character set 255
  // covers that case too, and also a library that loads but has no entry to ask, as
  // test_routines.so shows.
  const Case cases[] = {
      {"test_text_filter.so", 200, "Text Filter", 0, "ANSI"},
      {"test_text_filter_unicode.so", 200, "Text Filter", 1, "Unicode"},
      {"test_word_generator.so", 300, "Word Generator", 0, "ANSI"},
      {"test_routines.so", 100, "External Routines", 255, ""},  // no character-set entry
      {"test_migrator.so", 400, "Migrator", 0, "ANSI"},
      {"not_a_library.so", 0, "", 255, ""},
      {"missing.so", 0, "", 255, ""},
  };
  std::int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TKVNModule* module = AddModule("Library" + std::to_string(++n), c.file);
    EXPECT_EQ(c.kind, module->GetModuleType());
    EXPECT_EQ(c.type_name, module->GetTypeName());
    EXPECT_EQ(c.character_set, module->GetCharacterSet());
    EXPECT_EQ(c.character_set_name, module->GetCharacterSetText());
    // Finding out the kind and character set needs the library in memory, yet it must leave no
    // load behind.
    EXPECT_EQ(0, module->LoadCount());
    EXPECT_FALSE(module->IsLoaded());
    // Kind 0 equals none of the four, so for the two unloadable files every check has to fail with
    // error 202, whereas a real library passes exactly one.
    for (std::int32_t kind : {100, 200, 300, 400}) {
      if (kind == c.kind) {
        EXPECT_EQ("", EngineErrorOf([&] { module->CheckModuleType(kind); }, 0));
      } else {
        EXPECT_NE("", EngineErrorOf([&] { module->CheckModuleType(kind); }, 202)) << kind;
      }
    }
  }
}

TEST_F(ModuleLibraries, AcquireRefusesWithTheModuleErrorsAndKeepsNoLoad) {
  struct Case {
    const char* path;
    std::int32_t kind;
    const char* inner_start;
  };
  // Only the start of each message is listed, because the operating system's own words follow in
  // the load failures. The Unicode filter is asked for its true kind, 200, so its refusal comes
  // from the character set alone.
  const Case cases[] = {
      {"missing.so", 200, "The module could not be loaded (OS Error: "},
      {"not_a_library.so", 200, "The module could not be loaded (OS Error: "},
      {"test_text_filter.so", 400, "The module is not a Migrator module)"},
      {"test_migrator.so", 100, "The module is not a External Routines module)"},
      {"test_text_filter_unicode.so", 200,
       "The module is not compiled to use the ANSI character set)"},
      // Nothing outside the modules folder is loaded, whatever the path says.
      {"../test_text_filter.so", 200, "The module could not be loaded (OS Error: The module "
                                      "path lies outside the modules folder)"},
      {"/usr/lib/test_text_filter.so", 200, "The module could not be loaded (OS Error: "},
  };
  std::int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string name = "Filter" + std::to_string(++n);
    TKVNModule* module = AddModule(name, c.path);
    const std::string message = EngineErrorOf([&] { module->Acquire(c.kind); }, 202);
    const std::string head = "An error occurred with the module " + name + " (";
    // The actual message is cut to the length of the expected start. The head is rebuilt for each
    // case because it carries the module's name: the first one begins "An error occurred with the
    // module Filter1 (".
    EXPECT_EQ(head + c.inner_start, message.substr(0, head.size() + std::strlen(c.inner_start)))
        << message;
    // A wrong kind or character set comes to light only once the library is open, so the refusal
    // must also give back the load it took.
    EXPECT_EQ(0, module->LoadCount());
    EXPECT_FALSE(module->IsLoaded());
  }
}

TEST_F(ModuleLibraries, TheVersionTextsAreReadAtLoad) {
  TKVNModule* module = AddModule("Markup", "test_text_filter.so");
  module->Acquire(200);
  EXPECT_EQ("1.4", module->FileVersion());
  EXPECT_EQ("Markup text filter", module->FileDescription());
  // A second Acquire adds to the count of the loaded library. The count goes 1, 2, then 1 and 0
  // with the two releases, and only the last one unloads.
  module->Acquire(200);
  EXPECT_EQ(2, module->LoadCount());
  module->Release();
  EXPECT_TRUE(module->IsLoaded()) << "one load is still held";
  module->Release();
  EXPECT_FALSE(module->IsLoaded());
}

TEST_F(ModuleLibraries, ATextFilterFiltersThroughOneHandleUntilClosed) {
  TKVNModule* module = AddModule("Markup", "test_text_filter.so");
  auto* filter = AddReferrer<TKVNTextFilter>(*config.TextFilters(), "Markup", "Markup");
  filter->SetFilterType("markup");
  // Tags vanish without leaving a space, so "wa<i>ter</i>fall" comes out as one word, and the
  // unclosed <b> does no harm.
  EXPECT_EQ("waterfall and rain", filter->FilterText("markup", "wa<i>ter</i>fall and <b>rain"));
  EXPECT_EQ("plain", filter->FilterText("markup", "plain"));
  EXPECT_EQ(1, module->LoadCount()) << "an open filter holds one load";
  // The text inside "Execution Error" is the module's own; the engine wraps it with the module's
  // name.
  EXPECT_EQ("An error occurred with the module Markup (Execution Error: The document is not "
            "markup)",
            EngineErrorOf([&] { filter->FilterText("refused", "<p>"); }, 202));
  EXPECT_TRUE(filter->IsOpen()) << "a failed call leaves the handle open";
  // Closing the filters gives back the single load that the open handle held, and with it the
  // library.
  config.TextFilters()->CloseAll();
  EXPECT_FALSE(filter->IsOpen());
  EXPECT_FALSE(module->IsLoaded());
}

TEST_F(ModuleLibraries, AFilterWhoseModuleCannotOpenAHandleStaysClosed) {
  TKVNModule* module = AddModule("NoOpen", "test_text_filter_no_open.so");
  auto* filter = AddReferrer<TKVNTextFilter>(*config.TextFilters(), "Broken", "NoOpen");
  const std::string message = EngineErrorOf([&] { filter->FilterText("markup", "x"); }, 202);
  // The message is nested: the outer part names the module, the inner one the call that failed.
  // Finding it at position 0 checks the beginning only, as the system's error text follows.
  EXPECT_EQ(0u, message.find("An error occurred with the module NoOpen (An error occurred with "
                             "the module call OpenKVNModule (OS Error: "))
      << message;
  EXPECT_FALSE(filter->IsOpen());
  // The library itself loads here and only opening the handle fails, so the load taken for the
  // attempt has to be returned.
  EXPECT_EQ(0, module->LoadCount());
  EXPECT_FALSE(module->IsLoaded());
}

TEST_F(ModuleLibraries, AWordGeneratorSplitsAsTheModuleDecides) {
  AddModule("Semicolons", "test_word_generator.so");
  auto* generator =
      AddReferrer<TKVNWordGenerator>(*config.WordGenerators(), "BySemicolon", "Semicolons");
  const auto words = [&](const std::string& text, bool wildcards) {
    std::vector<std::string> found;
    // The position counts from 1 and lives outside the loop, so it carries over from one
    // GenerateWord call to the next. An empty word ends the loop.
    std::int32_t position = 1;
    for (std::string word; !(word = generator->GenerateWord(0, text, position, wildcards)).empty();)
      found.push_back(word);
    return found;
  };
  // Spaces inside an item stay while the one after a semicolon goes, the empty item between two
  // semicolons yields no word, and the asterisk is dropped because wildcards are off. With them
  // on, "ice*" keeps its asterisk.
  EXPECT_EQ((std::vector<std::string>{"ice cream", "apple pie", "tart"}),
            words("ice cream; apple pie;;*tart", false));
  EXPECT_EQ((std::vector<std::string>{"ice*", "tart"}), words("ice*;tart", true));
  EXPECT_EQ(std::vector<std::string>{}, words("", false));
}

TEST_F(ModuleLibraries, AnExternalRoutineHandsItsValuesToTheModuleAndReadsTheOutputsBack) {
  TKVNModule* module = AddModule("Arithmetic", "test_routines.so");
  auto& functions = *catalog.DefaultSchema()->Functions();
  auto& procedures = *catalog.DefaultSchema()->Procedures();
  const auto add_routine = [&](TKVNConfigObjects& list, const std::string& name,
                               const std::vector<std::int32_t>& modes) {
    auto* routine = static_cast<TKVNRoutine*>(list.NewObject());
    routine->SetName(name);
    routine->SetRoutineNumber(catalog.DefaultSchema()->Routines()->Count() + 1);
    routine->SetImplementation(kRoutineExternal);
    routine->SetModuleName("Arithmetic");
    for (std::size_t i = 0; i < modes.size(); ++i) {
      auto* param = static_cast<TKVNRoutineParam*>(routine->Params()->NewObject());
      param->SetName("P" + std::to_string(i));
      param->SetMode(modes[i]);
      param->SetDataType(kTypeInteger);
      TestConfig::Added(*routine->Params(), param);
    }
    return TestConfig::Added(list, routine);
  };
  // The returned pointers are borrowed from owned, which must therefore outlive the call that uses
  // them. A negative number marks a place for an output: it gets a type but no value.
  const auto integers = [](std::vector<std::unique_ptr<TKVNContainedValue>>& owned,
                           std::vector<std::int64_t> numbers) {
    std::vector<TKVNValue*> values;
    for (std::int64_t n : numbers) {
      auto value = std::make_unique<TKVNContainedValue>();
      value->SetDataType(kTypeInteger);
      if (n >= 0) value->SetAsLargeInt(n);
      values.push_back(value.get());
      // Moving the unique_ptr leaves the value at its address, so the pointer stored just before
      // stays valid, even when owned grows.
      owned.push_back(std::move(value));
    }
    return values;
  };

  TKVNRoutine* twice = add_routine(functions, "Twice", {kParamModeIn});
  twice->Result()->SetDataType(kTypeInteger);
  std::vector<std::unique_ptr<TKVNContainedValue>> owned;
  // A function takes one value more than it has parameters: the last place receives the result.
  // Here 21 is the argument and the unset second value becomes 42.
  std::vector<TKVNValue*> call = integers(owned, {21, -1});
  twice->CallExternal(call);
  EXPECT_EQ(42, call[1]->AsLargeInt());
  EXPECT_EQ(21, call[0]->AsLargeInt()) << "an In value is not written back";

  TKVNRoutine* halve =
      add_routine(procedures, "Halve", {kParamModeIn, kParamModeOut, kParamModeOut});
  // A procedure has no result place, so three parameters take three values: 7 gives the half 3 and
  // the remainder 1 in the two Out places.
  call = integers(owned, {7, -1, -1});
  halve->CallExternal(call);
  EXPECT_EQ(3, call[1]->AsLargeInt());
  EXPECT_EQ(1, call[2]->AsLargeInt());
  EXPECT_EQ(2, module->LoadCount()) << "each routine holds its handle and one load";

  TKVNRoutine* broken = add_routine(procedures, "Broken", {});
  std::vector<TKVNValue*> none;
  EXPECT_EQ("An error occurred with the module Arithmetic (Execution Error: The routine Broken "
            "always fails)",
            EngineErrorOf([&] { broken->CallExternal(none); }, 202));
  // Broken is closed as well, although its call failed; the library may go only when all three
  // routines have let go of it.
  broken->CloseExternal();
  halve->CloseExternal();
  twice->CloseExternal();
  EXPECT_FALSE(module->IsLoaded());
}

TEST_F(ModuleLibraries, AMigratorDescribesItsObjectsAndTakesItsParameters) {
  TKVNModule* module = AddModule("Library", "test_migrator.so");
  auto* migrator = AddReferrer<TKVNMigrator>(*config.Migrators(), "FromLibrary", "Library");
  migrator->Open();
  migrator->GetParams();
  ASSERT_EQ(1, migrator->Params().Count());
  // The module calls its parameter RowLimit, so finding it as "rowlimit" shows that case does not
  // matter. The value 3 is the module's default.
  TKVNParamValue& limit = migrator->Params().FindParam("rowlimit");
  EXPECT_EQ(3, limit.AsLargeInt());
  limit.SetAsLargeInt(1);
  // Until this call the new limit exists only on the engine's side; the module goes on using 3.
  migrator->SetParams();
  EXPECT_EQ((std::vector<std::string>{"Authors", "Books"}), migrator->GetTableNames());
  EXPECT_EQ((std::vector<std::string>{"Prolific"}), migrator->GetViewNames());
  EXPECT_EQ(std::vector<std::string>{}, migrator->GetFunctionNames());
  EXPECT_EQ((std::vector<std::string>{"ByName"}), migrator->GetIndexNames("Authors"));
  EXPECT_EQ("CREATE TABLE Authors (ID INTEGER, Name VARCHAR(40))",
            migrator->GetCreateTableStatement("Authors"));
  EXPECT_EQ("CREATE INDEX ByName ON Authors (Name)",
            migrator->GetCreateIndexStatement("Authors", "ByName"));
  // The module holds four rows for Authors, and the smaller of 4 and the limit 1 is reported.
  EXPECT_EQ(1, migrator->GetRowsToInsert("Authors")) << "the limit set took effect";
  EXPECT_EQ("INSERT INTO Authors VALUES (1, 'Ada')", migrator->GetInsertStatement("Authors"));
  EXPECT_EQ("An error occurred with the module Library (Execution Error: There is no trigger "
            "Stamp)",
            EngineErrorOf([&] { migrator->GetCreateTriggerStatement("Books", "Stamp"); }, 202));
  migrator->Close();
  EXPECT_FALSE(module->IsLoaded());
}

// The test migrator's own record of the calls it received, read through the library the
// engine loaded (the loader hands out the one copy of it).
class MigratorCalls {
 public:
  // This load is separate from the engine's count. It keeps the library mapped after the migrator
  // closes, so the log, including its final Close, can still be read.
  explicit MigratorCalls(const std::string& folder)
      : library_(pw::LoadSharedLibrary(folder + "/test_migrator.so")) {
    reset_ = reinterpret_cast<void (*)()>(pw::FindLibrarySymbol(library_, "TestMigratorReset"));
    calls_ = reinterpret_cast<const char* (*)()>(
        pw::FindLibrarySymbol(library_, "TestMigratorCalls"));
    reset_();
  }
  ~MigratorCalls() { pw::FreeSharedLibrary(library_); }
  MigratorCalls(const MigratorCalls&) = delete;
  MigratorCalls& operator=(const MigratorCalls&) = delete;

  // The library returns a pointer into its live log; converting it to a string takes a copy that
  // later calls cannot change.
  std::string Text() const { return calls_(); }
  void Reset() { reset_(); }

 private:
  void* library_;
  void (*reset_)() = nullptr;
  const char* (*calls_)() = nullptr;
};

TEST_F(ModuleLibraries, AMigrationRunsInItsOrderAndClosesTheMigrator) {
  TKVNModule* module = AddModule("Library", "test_migrator.so");
  auto* migrator = AddReferrer<TKVNMigrator>(*config.Migrators(), "FromLibrary", "Library");
  MigratorCalls calls(folder.Path());
  std::vector<std::string> statements;
  std::vector<std::int32_t> percents;
  // The parameter is passed as text, although the module declares it as an integer. A limit of 2
  // cuts Authors from four rows to two and Books from three to two.
  migrator->Migrate({{"RowLimit", "2"}}, true,
                    [&](const std::string& sql) { statements.push_back(sql); },
                    [&](std::int32_t percent) { percents.push_back(percent); });
  EXPECT_EQ((std::vector<std::string>{
                "CREATE TABLE Authors (ID INTEGER, Name VARCHAR(40))",
                "INSERT INTO Authors VALUES (1, 'Ada')",
                "INSERT INTO Authors VALUES (2, 'Brendan')",
                "CREATE INDEX ByName ON Authors (Name)",
                "CREATE TABLE Books (ID INTEGER, AuthorID INTEGER, Title VARCHAR(60))",
                "INSERT INTO Books VALUES (10, 1, 'Engines')",
                "INSERT INTO Books VALUES (11, 1, 'Pages')",
                "CREATE VIEW Prolific AS SELECT Title FROM Books WHERE AuthorID = 1"}),
            statements);
  // Progress is counted afresh for each table: the first of two rows gives 50, the second 100,
  // once for Authors and once for Books.
  EXPECT_EQ((std::vector<std::int32_t>{50, 100, 50, 100}), percents);
  EXPECT_EQ("Open,GetParams,SetParams,Tables,Create Authors,Rows Authors,Insert Authors,"
            "Insert Authors,Indexes Authors,Create ByName,Triggers Authors,Create Books,"
            "Rows Books,Insert Books,Insert Books,Indexes Books,Triggers Books,Views,"
            "Create Prolific,Functions,Procedures,Close",
            calls.Text());
  // The count is zero even though calls still holds the library, because it covers the engine's
  // loads only.
  EXPECT_EQ(0, module->LoadCount());

  // Without rows no row is asked for; a statement that fails still closes the migrator.
  calls.Reset();
  statements.clear();
  // The exception from the statement callback must arrive unchanged, with its own code 100 and
  // without the wrapping that module errors get.
  EXPECT_EQ("refused", EngineErrorOf(
                           [&] {
                             migrator->Migrate({}, false,
                                               [&](const std::string& sql) {
                                                 // The statement is recorded before the check throws,
                                                 // so the refused CREATE TABLE Books is the third one
                                                 // counted.
                                                 statements.push_back(sql);
                                                 if (sql.find("Books") != std::string::npos)
                                                   throw EKVNException(100, "refused");
                                               },
                                               {});
                           },
                           100));
  EXPECT_EQ(3u, statements.size()) << "Authors, its index, then Books";
  EXPECT_FALSE(migrator->IsOpen());
  EXPECT_EQ(0, module->LoadCount());
  // The absence of "Rows" shows that the module was not even asked for a row count, not merely
  // that no inserts were issued.
  EXPECT_EQ(std::string::npos, calls.Text().find("Rows"));
  EXPECT_NE(std::string::npos, calls.Text().find(",Close"));
}

}  // namespace
}  // namespace kvn::test
