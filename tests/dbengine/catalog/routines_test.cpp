// Procedures and functions: parameter type rules, the stream form of routines and of schemas
// holding them, older catalogs, lock regions, names shared between procedures and functions,
// the schema's combined routine list, and external routines whose module is not loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "tests/dbengine/catalog/query_test_support.h"

namespace kvn::test {
namespace {

// Builds procedures and functions in the default schema of the manual's catalog and checks how
// they are stored, streamed, bound, renamed, locked and called. A test first adds a routine with
// its name, body and number, then adds its parameters and sets its result by hand, because setting
// the body text does not derive them; they have to agree with the text where a routine is
// prepared. Other tests define the same parts from a prepared CREATE statement instead. Procedures
// and functions share one numbering and one set of names through the schema's combined routine
// list. The closing test needs no catalog and stands outside the fixture.
class Routines : public ManualDatabase {
 protected:
  // Works for both list types: the list creates the object, the helper fills it in and Added puts
  // it into the list. A name already taken by the other kind of routine makes this throw, which
  // the name test relies on.
  template <typename List>
  auto* AddRoutine(List& list, const std::string& name, const std::string& body) {
    auto* routine = static_cast<TKVNRoutine*>(list.NewObject());
    routine->SetName(name);
    routine->Body()->SetText(body);
    // Counts the combined list, not the one being filled, so that a procedure and a function don't
    // get the same number. The routine is not in the list yet: the first gets 1, the second 2.
    routine->SetRoutineNumber(catalog.DefaultSchema()->Routines()->Count() + 1);
    return TestConfig::Added(list, routine);
  }

  // Parameters take their position from the order of these calls. The type is set before the
  // length because a parameter keeps just the attributes its current type has.
  TKVNRoutineParam* AddParam(TKVNRoutine& routine, const std::string& name, std::int32_t mode,
                             std::int32_t type, std::int32_t length) {
    auto* param = static_cast<TKVNRoutineParam*>(routine.Params()->NewObject());
    param->SetName(name);
    param->SetMode(mode);
    param->SetDataType(type);
    param->SetLength(length);
    return TestConfig::Added(*routine.Params(), param);
  }

  TKVNProcedures& Procedures() { return *catalog.DefaultSchema()->Procedures(); }
  TKVNFunctions& Functions() { return *catalog.DefaultSchema()->Functions(); }
};

// Uses a parameter outside any routine for the type rules. A setting that does not suit the type
// is ignored without an error: Scale stays 0 on a character parameter, and 9 leaves a Decimal
// scale at 2.
TEST_F(Routines, AParameterKeepsOnlyTheAttributesItsTypeHas) {
  TKVNRoutineParam param(&config, &catalog);
  param.SetDataType(kTypeCharacter);
  param.SetLength(40);
  param.SetCollation(kCollationCaseInsensitive);
  EXPECT_EQ(kCollationCaseInsensitive, param.Collation());
  EXPECT_EQ(40, param.Length());
  param.SetScale(2);
  EXPECT_EQ(0, param.Scale()) << "scale only for Decimal";

  // Changing the type also clears what the new type lacks, so the collation set above is gone
  // afterwards.
  param.SetDataType(kTypeDecimal);
  param.SetScale(2);
  EXPECT_EQ(2, param.Scale());
  EXPECT_EQ(0, param.Collation()) << "collation only for character types and CLOBs";
  EXPECT_EQ(8, param.DataSize());
  param.SetScale(9);
  EXPECT_EQ(2, param.Scale()) << "Decimal scales run from 0 to 4";

  struct Size {
    std::int32_t type, size;
  };
  for (const Size s : {Size{kTypeBoolean, 1}, Size{kTypeInteger, 4}, Size{kTypeTimestamp, 8}}) {
    param.SetDataType(s.type);
    EXPECT_EQ(s.size, param.DataSize()) << s.type;
  }

  // The free parameter above has no routine around it. This one sits in a routine of the catalog,
  // so a change to it can be seen on the catalog's modified flag.
  TKVNRoutine* procedure = AddRoutine(Procedures(), "Renumber", "PROCEDURE Renumber() BEGIN END");
  TKVNRoutineParam* held = AddParam(*procedure, "when", kParamModeIn, kTypeTimestamp, 0);
  // Clears the flag after the routine and the parameter were added, so that just the setters below
  // can raise it.
  catalog.SetModified(false);
  held->SetDataType(kTypeTimestamp);
  held->SetMode(kParamModeIn);
  EXPECT_FALSE(catalog.GetModified()) << "the same value changes nothing";
  held->SetMode(kParamModeOut);
  EXPECT_TRUE(catalog.GetModified());
}

// Streams a procedure and a function into fresh objects and compares them. The parameters and the
// function's result are set by hand to match the texts.
TEST_F(Routines, RoutinesWithTheirParametersAndResultsStreamAndCompare) {
  TKVNRoutine* procedure = AddRoutine(Procedures(), "Renumber",
                                      "PROCEDURE Renumber(IN first INTEGER, OUT done BOOLEAN) "
                                      "BEGIN SET done = TRUE; END");
  AddParam(*procedure, "first", kParamModeIn, kTypeInteger, 0);
  AddParam(*procedure, "done", kParamModeOut, kTypeBoolean, 0);
  TKVNRoutine* function = AddRoutine(Functions(), "Heading",
                                     "FUNCTION Heading(IN id INTEGER) RETURNS VARCHAR(100) "
                                     "BEGIN RETURN ''; END");
  AddParam(*function, "id", kParamModeIn, kTypeInteger, 0);
  function->Result()->SetDataType(kTypeCharacter);
  function->Result()->SetLength(100);

  // A procedure has a result object too, so callers need no null test; its empty name and
  // kParamModeNone mark it as unused.
  EXPECT_EQ("", procedure->Result()->Name());
  EXPECT_EQ(kParamModeNone, procedure->Result()->Mode());
  EXPECT_EQ("Result", function->Result()->Name());
  EXPECT_EQ(kParamModeResult, function->Result()->Mode());

  for (TKVNRoutine* routine : {procedure, function}) {
    // The copy is created by the matching list but owned by the unique_ptr, so it collides with
    // neither the name nor the number of the original.
    std::unique_ptr<TKVNRoutine> copy(static_cast<TKVNRoutine*>(
        routine->IsFunction() ? Functions().CreateObject() : Procedures().CreateObject()));
    LoadBytes(*copy, StreamBytes(*routine));
    EXPECT_EQ(routine->Name(), copy->Name());
    EXPECT_EQ(routine->Body()->SQLText(), copy->Body()->SQLText());
    EXPECT_EQ(routine->RoutineNumber(), copy->RoutineNumber());
    EXPECT_EQ(routine->SyntaxVersion(), copy->SyntaxVersion());
    ASSERT_EQ(routine->Params()->Count(), copy->Params()->Count());
    EXPECT_EQ(routine->Params()->GetParam(0)->Name(), copy->Params()->GetParam(0)->Name());
    EXPECT_EQ(routine->Result()->Name(), copy->Result()->Name());
    EXPECT_EQ(routine->Result()->Length(), copy->Result()->Length());
    EXPECT_TRUE(copy->Equals(*routine));
    // One changed parameter mode must make the routines unequal, which shows that Equals goes down
    // into the parameters and that the copy has its own.
    copy->Params()->GetParam(0)->SetMode(kParamModeInOut);
    EXPECT_FALSE(copy->Equals(*routine));
  }
  EXPECT_NO_THROW(catalog.Validate());
}

// Reads one saved catalog twice: into a catalog of the same configuration, compared in detail, and
// into one of a bare configuration, which is validated and saved again.
TEST_F(Routines, ACatalogWithViewsAndRoutinesReadsBackWhole) {
  AddView("Titles", "SELECT _ID, _Title FROM Contents");
  TKVNRoutine* procedure = AddRoutine(Procedures(), "Renumber", "PROCEDURE Renumber() BEGIN END");
  AddParam(*procedure, "first", kParamModeIn, kTypeInteger, 0);
  AddRoutine(Functions(), "Heading", "FUNCTION Heading() RETURNS INTEGER BEGIN RETURN 1; END");
  TKVNMemoryStream stream;
  catalog.SaveToStream(stream, false);

  TKVNCatalog copy(&config);
  // Saving leaves the position at the end, so the stream is rewound before a read.
  stream.SetPosition(0);
  copy.LoadFromStream(stream);
  // Nothing may be left over: the reader has to consume exactly what the writer produced, or the
  // two disagree about the format.
  EXPECT_EQ(0, stream.GetRemaining());
  TKVNSchema& schema = *copy.DefaultSchema();
  ASSERT_EQ(1, schema.Views()->Count());
  EXPECT_EQ("Titles", schema.Views()->GetView(0)->Name());
  EXPECT_TRUE(schema.Views()->GetView(0)->Updateable());
  ASSERT_EQ(1, schema.Procedures()->Count());
  EXPECT_EQ(1, schema.Procedures()->GetProcedure(0)->Params()->Count());
  ASSERT_EQ(1, schema.Functions()->Count());
  EXPECT_EQ(3, schema.VirtualTables()->Count()) << "tables and views";
  // The procedure was added first, yet the function is listed first, so the order of the combined
  // list does not follow the order of creation.
  ASSERT_EQ(2, schema.Routines()->Count());
  EXPECT_EQ("Heading", schema.Routines()->GetRoutine(0)->Name()) << "functions come first";
  EXPECT_EQ("Renumber", schema.Routines()->GetRoutine(1)->Name());
  EXPECT_TRUE(schema.Equals(*catalog.DefaultSchema()));

  // The catalog file's reader has no SQL services: nothing is parsed while reading.
  TestConfig bare;
  TKVNCatalog plain(&bare);
  // The first read used the stream up, so it is rewound again for the second catalog.
  stream.SetPosition(0);
  plain.LoadFromStream(stream);
  plain.Validate();
  TKVNMemoryStream written;
  plain.SaveToStream(written, false);
  // Compares sizes, not bytes: a view or routine lost for want of SQL services would make the
  // second stream shorter.
  EXPECT_EQ(stream.GetSize(), written.GetSize());
}

// Streams the procedure in the form of version 20300 and reads it back under the same version,
// then raises the version again.
TEST_F(Routines, ARoutineOfAnOlderCatalogKeepsThatCatalogsSyntaxVersion) {
  TKVNRoutine* procedure = AddRoutine(Procedures(), "Renumber", "PROCEDURE Renumber() BEGIN END");
  EXPECT_EQ(catalog.GetVersion(), procedure->SyntaxVersion());
  // Must come before the stream is written, since the catalog's version selects the form. The same
  // version still holds while reading, so reader and writer agree.
  catalog.SetVersion(20300);
  const std::vector<std::uint8_t> old_form = StreamBytes(*procedure);
  TKVNProcedure read(&config, &catalog);
  LoadBytes(read, old_form);
  EXPECT_EQ(20300, read.SyntaxVersion()) << "set from the catalog, not read";
  catalog.SetVersion(kEngineVersion);
  // Raising the catalog's version alone is not what updates the routine; marking it modified does
  // that.
  read.SetModified(true);
  EXPECT_EQ(kEngineVersion, read.SyntaxVersion()) << "a change brings the catalog's version";
}

// Covers the lookup of a parameter by routine name and zero-based index, and the choice of a free
// routine number.
TEST_F(Routines, BindingSeesARoutinesParametersAndNumbersGoToTheFirstFreeOne) {
  EXPECT_EQ(1, catalog.NextRoutineNumber());
  TKVNRoutine* function = AddRoutine(Functions(), "Heading", "FUNCTION Heading(IN id INTEGER, "
                                                             "IN name VARCHAR(30)) RETURNS "
                                                             "INTEGER BEGIN RETURN 1; END");
  AddParam(*function, "id", kParamModeIn, kTypeInteger, 0);
  AddParam(*function, "name", kParamModeIn, kTypeCharacter, 30);
  // The caller owns the returned node. The name is matched without regard to case, and index 1
  // gives the second parameter, the VARCHAR(30).
  std::unique_ptr<TKVNExprToken> node(catalog.GetFunctionParam("HEADING", 1));
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(1, node->Ordinal);
  EXPECT_EQ(kTypeCharacter, node->DataType);
  EXPECT_EQ(30, node->Length);
  EXPECT_EQ(nullptr, catalog.GetFunctionParam("Heading", 2)) << "one past the last";
  EXPECT_EQ(nullptr, catalog.GetFunctionParam("Missing", 0));
  EXPECT_EQ(nullptr, catalog.GetProcedureParam("Heading", 0)) << "not a procedure";

  EXPECT_EQ(2, catalog.NextRoutineNumber());
  TKVNRoutine* procedure = AddRoutine(Procedures(), "Renumber", "PROCEDURE Renumber() BEGIN END");
  // AddRoutine had given it 2. With 1 and 3 in use, the gap at 2 is offered rather than 4; once
  // the function moves to 2 as well, 1 is free again.
  procedure->SetRoutineNumber(3);
  EXPECT_EQ(2, catalog.NextRoutineNumber());
  function->SetRoutineNumber(2);
  EXPECT_EQ(1, catalog.NextRoutineNumber());
}

// Takes the parts of a routine from the tree of a CREATE statement instead of setting them by
// hand, first for an SQL procedure, then for an external function.
TEST_F(Routines, ParametersResultsAndModulesComeFromTheCreateStatement) {
  auto* module = static_cast<TKVNModule*>(config.Modules()->NewObject());
  module->SetName("Hashes");
  // The module has to be registered before DefineExternalModule runs, because the name in the
  // statement is resolved against this list.
  TestConfig::Added(*config.Modules(), module);
  std::unique_ptr<TKVNCatalogStatement> create = Prepared(
      "CREATE PROCEDURE Renumber(first INTEGER, IN step DECIMAL(10,2), OUT done BOOLEAN, "
      "INOUT label VARCHAR(20) DESCRIPTION 'shown') BEGIN END");
  TKVNProcedure procedure(&config, &catalog);
  // The routine is not part of the schema; the three calls copy its parts out of the tree one
  // after the other.
  procedure.DefineParams(create->Tree);
  procedure.DefineResult(create->Tree);
  procedure.DefineExternalModule(create->Tree);
  ASSERT_EQ(4, procedure.Params()->Count());
  struct Expected {
    const char* name;
    std::int32_t mode, type, length, scale;
  };
  // "first" has no mode in the text and becomes an In parameter. DECIMAL(10,2) keeps its scale of
  // 2, while the 10 does not appear as a length.
  const Expected expected[] = {{"first", kParamModeIn, kTypeInteger, 0, 0},
                               {"step", kParamModeIn, kTypeDecimal, 0, 2},
                               {"done", kParamModeOut, kTypeBoolean, 0, 0},
                               {"label", kParamModeInOut, kTypeCharacter, 20, 0}};
  for (std::int32_t i = 0; i < 4; ++i) {
    const TKVNRoutineParam& param = *procedure.Params()->GetParam(i);
    EXPECT_EQ(expected[i].name, param.Name());
    EXPECT_EQ(expected[i].mode, param.Mode()) << i;
    EXPECT_EQ(expected[i].type, param.DataType()) << i;
    EXPECT_EQ(expected[i].length, param.Length()) << i;
    EXPECT_EQ(expected[i].scale, param.Scale()) << i;
  }
  EXPECT_NE(std::string::npos, procedure.Params()->GetParam(3)->Description().find("shown"));
  EXPECT_EQ("", procedure.Result()->Name());
  EXPECT_EQ(0, procedure.Result()->DataType());
  EXPECT_EQ(kRoutineSQL, procedure.Implementation());

  std::unique_ptr<TKVNCatalogStatement> external = Prepared(
      "CREATE FUNCTION Checksum(text VARCHAR(200)) RETURNS VARCHAR(32) EXTERNAL NAME Hashes");
  TKVNFunction function(&config, &catalog);
  function.DefineParams(external->Tree);
  function.DefineResult(external->Tree);
  function.DefineExternalModule(external->Tree);
  EXPECT_EQ(1, function.Params()->Count());
  EXPECT_EQ("Result", function.Result()->Name());
  EXPECT_EQ(kParamModeResult, function.Result()->Mode());
  EXPECT_EQ(32, function.Result()->Length());
  EXPECT_EQ(kRoutineExternal, function.Implementation());
  // The function is tied to the very module registered above, not just to its name.
  EXPECT_EQ(module, function.GetModule());

  std::unique_ptr<TKVNCatalogStatement> missing = Prepared(
      "CREATE FUNCTION Checksum(text VARCHAR(200)) RETURNS VARCHAR(32) EXTERNAL NAME Digests");
  // "Digests" was not registered. Preparing the statement succeeds all the same; error 401 comes
  // when the module is looked up.
  EXPECT_NE("", EngineErrorOf([&] { function.DefineExternalModule(missing->Tree); }, 401));
}

// Prepares a recursive function and a procedure that calls two routines, looks at the recorded
// references and then renames both callees.
TEST_F(Routines, ABodyRecordsTheRoutinesItCallsButNotItselfAndFollowsTheirRenames) {
  TKVNRoutine* fact = AddRoutine(Functions(), "Fact",
                                 "FUNCTION Fact(IN n INTEGER) RETURNS INTEGER BEGIN "
                                 "RETURN IF(n <= 1, 1, n * Fact(n - 1)); END");
  AddParam(*fact, "n", kParamModeIn, kTypeInteger, 0);
  fact->Result()->SetDataType(kTypeInteger);
  TKVNRoutine* reset = AddRoutine(Procedures(), "Reset", "PROCEDURE Reset() BEGIN END");
  TKVNRoutine* caller = AddRoutine(Procedures(), "Caller",
                                   "PROCEDURE Caller(OUT total INTEGER) BEGIN "
                                   "CALL Reset(); SET total = Fact(3) + Fact(4); END");
  AddParam(*caller, "total", kParamModeOut, kTypeInteger, 0);
  // References are collected while a body is prepared, so all three are prepared before anything
  // is counted or renamed.
  for (TKVNRoutine* routine : {fact, reset, caller}) {
    try {
      routine->Prepare();
    } catch (const EKVNException& e) {
      ADD_FAILURE() << routine->Name() << ": " << e.ErrorMsg();
    }
  }
  EXPECT_EQ(0, fact->ReferencedFunctions()->Count()) << "a recursive call is not recorded";
  // The body calls Fact twice, with 3 and with 4, but the function is listed once.
  ASSERT_EQ(1, caller->ReferencedFunctions()->Count());
  EXPECT_EQ(fact, caller->ReferencedFunctions()->Item(0));
  ASSERT_EQ(1, caller->ReferencedProcedures()->Count());
  EXPECT_EQ(reset, caller->ReferencedProcedures()->Item(0));

  // The others are notified while the routine still bears its old name, and the name itself
  // changes afterwards. The caller's stored text follows: both calls to Fact now read Factorial.
  fact->NotifyRenamed("Factorial");
  fact->SetName("Factorial");
  reset->NotifyRenamed("Clear");
  reset->SetName("Clear");
  const std::string& text = caller->Body()->SQLText();
  EXPECT_NE(std::string::npos, text.find("Factorial(3) + Factorial(4)")) << text;
  EXPECT_NE(std::string::npos, text.find("CALL Clear(")) << text;
}

// Lock types 1 and 2 get a region of 4096 bytes at 0x2003001 + number * 4096; types 0, 3 and 5 get
// offset and length 0. Number 1 ends just where number 2 begins, so the regions of different
// routines do not overlap.
TEST_F(Routines, LockRegionsFollowTheRoutineNumber) {
  TKVNProcedure procedure(&config, &catalog);
  struct Case {
    std::int32_t number;
    std::uint8_t lock_type;
    std::int32_t offset, length;
  };
  const Case cases[] = {{1, 1, 0x2003001 + 4096, 4096},    {1, 2, 0x2003001 + 4096, 4096},
                        {3, 1, 0x2003001 + 3 * 4096, 4096}, {4096, 2, 0x2003001 + 4096 * 4096, 4096},
                        {1, 0, 0, 0},                       {1, 3, 0, 0},
                        {1, 5, 0, 0}};
  for (const Case& c : cases) {
    procedure.SetRoutineNumber(c.number);
    // The unary plus turns the 8-bit lock type into an int; without it the message would print it
    // as a character.
    EXPECT_EQ(c.offset, procedure.GetLockOffset(c.lock_type)) << c.number << "/" << +c.lock_type;
    EXPECT_EQ(c.length, procedure.GetLockLength(c.lock_type)) << c.number << "/" << +c.lock_type;
  }
}

// Tries the clash both ways round, a function after a procedure and the reverse, with names that
// differ in case alone. Both attempts must give error 400.
TEST_F(Routines, AProcedureAndAFunctionNeverShareAName) {
  AddRoutine(Procedures(), "Renumber", "PROCEDURE Renumber() BEGIN END");
  EXPECT_NE("", EngineErrorOf([&] {
    AddRoutine(Functions(), "RENUMBER", "FUNCTION RENUMBER() RETURNS INTEGER BEGIN RETURN 1; END");
  }, 400));
  AddRoutine(Functions(), "Heading", "FUNCTION Heading() RETURNS INTEGER BEGIN RETURN 1; END");
  EXPECT_NE("", EngineErrorOf([&] {
    AddRoutine(Procedures(), "heading", "PROCEDURE heading() BEGIN END");
  }, 400));
  // Two routines were accepted and two refused, so a count of 2 shows that a refused one leaves no
  // trace in the combined list.
  EXPECT_EQ(2, catalog.DefaultSchema()->Routines()->Count());
}

// FindGrant returns an index, so 0 is already a hit and a negative value means that there is no
// such grant. The default privileges include Execute but not Select.
TEST_F(Routines, RoutinesGrantExecute) {
  TKVNRoutine* procedure = AddRoutine(Procedures(), "Renumber", "PROCEDURE Renumber() BEGIN END");
  TKVNUser* user = config.AddUser("anna");
  procedure->GrantDefaultPrivileges(config.User("Administrator"), user);
  EXPECT_GE(procedure->FindGrant(user, kPrivilegeExecute), 0);
  EXPECT_LT(procedure->FindGrant(user, kPrivilegeSelect), 0);
}

// Goes through the ways a call can fail before any external code runs: 401 when no module has the
// name, 202 when the module is registered but not loaded, and 100 when the routine is an SQL one.
TEST_F(Routines, AnExternalRoutineNeedsItsModuleLoaded) {
  TKVNRoutine* function = AddRoutine(Functions(), "Checksum", "");
  function->SetImplementation(kRoutineExternal);
  function->SetModuleName("Hashes");
  std::vector<TKVNValue*> values;
  EXPECT_NE("", EngineErrorOf([&] { function->CallExternal(values); }, 401))
      << "no module of that name";

  auto* module = static_cast<TKVNModule*>(config.Modules()->NewObject());
  module->SetName("Hashes");
  module->SetFilePath("hashes.so");
  TestConfig::Added(*config.Modules(), module);
  // The module is now found by its name but has no library loaded, so the error changes from 401
  // to 202 and names the module.
  const std::string message = EngineErrorOf([&] { function->CallExternal(values); }, 202);
  EXPECT_NE(std::string::npos, message.find("Hashes")) << message;
  // A failed call must not leave a handle behind, or the routine would look ready to be called.
  EXPECT_FALSE(function->HasExternalHandle());

  TKVNRoutine* plain = AddRoutine(Functions(), "Plain", "FUNCTION Plain() RETURNS INTEGER "
                                                        "BEGIN RETURN 1; END");
  EXPECT_NE("", EngineErrorOf([&] { plain->CallExternal(values); }, 100));

  // Tells the function that the module it refers to gets a new name. The function's stored name
  // changes although the module object itself is not renamed here.
  function->UpdateReferenceName(module, "Digests");
  EXPECT_EQ("Digests", function->ModuleName());
}

// Checks the information tables that the lists describe. The lists are built with null arguments,
// so describing a table must need neither configuration nor catalog.
TEST(ViewAndRoutineInformationTables, NamesColumnsAndIndexes) {
  struct Case {
    std::unique_ptr<TKVNConfigObjects> list;
    const char* name;
    std::size_t columns;
    const char* first_column;
    const char* last_column;
    std::vector<std::string> indexes;
  };
  // Filled by push_back because a row owns its list through a unique_ptr and can be moved but not
  // copied, which an initializer list would require.
  std::vector<Case> cases;
  cases.push_back({std::make_unique<TKVNViews>(nullptr, nullptr), "Views", 7, "Name", "WithCheck",
                   {"Name"}});
  cases.push_back({std::make_unique<TKVNTemporaryViews>(nullptr, nullptr), "TemporaryViews", 4,
                   "Name", "Updateable", {"Name"}});
  cases.push_back({std::make_unique<TKVNViewColumns>(nullptr, nullptr), "ViewColumns", 9,
                   "ViewName", "OrdinalPos", {"ViewName", "Name"}});
  cases.push_back({std::make_unique<TKVNViewPrivileges>(nullptr), "ViewPrivileges", 4, "Name",
                   "GrantedBy", {"Name", "GrantedTo"}});
  cases.push_back({std::make_unique<TKVNProcedures>(nullptr, nullptr), "Procedures", 8, "Name",
                   "NumParams", {"Name"}});
  cases.push_back({std::make_unique<TKVNFunctions>(nullptr, nullptr), "Functions", 13, "Name",
                   "Scale", {"Name"}});
  cases.push_back({std::make_unique<TKVNProcedureParams>(nullptr, nullptr), "ProcedureParams",
                   10, "ProcedureName", "OrdinalPos", {"ProcedureName", "Name"}});
  cases.push_back({std::make_unique<TKVNFunctionParams>(nullptr, nullptr), "FunctionParams", 10,
                   "FunctionName", "OrdinalPos", {"FunctionName", "Name"}});
  cases.push_back({std::make_unique<TKVNProcedurePrivileges>(nullptr), "ProcedurePrivileges", 4,
                   "Name", "GrantedBy", {"Name", "GrantedTo"}});
  cases.push_back({std::make_unique<TKVNFunctionPrivileges>(nullptr), "FunctionPrivileges", 4,
                   "Name", "GrantedBy", {"Name", "GrantedTo"}});
  for (Case& c : cases) {
    // A fresh recorder for each list; otherwise columns and indexes of earlier tables would be
    // counted again.
    RecordingTable table;
    c.list->DefineSystemTable(table);
    EXPECT_EQ(c.name, c.list->GetSystemTableName());
    // Has to be an ASSERT: front and back below are undefined on an empty vector.
    ASSERT_EQ(c.columns, table.columns.size()) << c.name;
    EXPECT_EQ(c.first_column, table.columns.front().Name) << c.name;
    EXPECT_EQ(c.last_column, table.columns.back().Name) << c.name;
    EXPECT_EQ(c.indexes, table.indexes) << c.name;
  }
  EXPECT_EQ("In", ParamModeName(kParamModeIn));
  EXPECT_EQ("InOut", ParamModeName(kParamModeInOut));
  // The mode of a function's result has no name of its own and falls under "Unknown", unlike the
  // modes that can be written for a parameter.
  EXPECT_EQ("Unknown", ParamModeName(kParamModeResult));
}

}  // namespace
}  // namespace kvn::test
