// The manual builder: the script splitter, and the sample manual made from data/ opened by a
// fresh session, its entries forming one tree and its pages loading into the editor.
#include "manual/sample_manual.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/session_component.h"
#include "manual/manual_schema.h"
#include "manual/self_opening_table.h"
#include "platform/ui/form.h"
#include "richtext/editor/editor_control.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/manual/manual_reader.h"

namespace wuz {
namespace {

namespace fs = std::filesystem;

TEST(SplitSqlScriptTest, SplitsOutsideLiteralsNamesAndComments) {
  struct Case {
    std::string script;
    std::vector<std::string> statements;
  } cases[] = {
      {"A; B;", {"A", "B"}},
      {"  A  ;\n\n;  ; B", {"A", "B"}},
      {"INSERT INTO T VALUES ('a;b', 'it''s; here')", {"INSERT INTO T VALUES ('a;b', 'it''s; here')"}},
      {"SELECT \"x;y\" FROM T; C", {"SELECT \"x;y\" FROM T", "C"}},
      {"-- a; comment\nA; /* b; c */ B", {"A", "B"}},
      {"A -- trailing; words\n; B", {"A", "B"}},
      {"-- only a comment;\n", {}},
      {"A; 'open; literal", {"A", "'open; literal"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitSqlScript(c.script), c.statements) << c.script;
}

// The engine back to its defaults around every test: the builder and the checks each start
// their own sessions.
class SampleManualTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    kvn::TKVNEngine::Instance().SetActive(false);
    kvn::TKVNEngine::Instance().SetDefaults();
  }
  static std::string Script() {
    return ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql");
  }
  std::string ManualFolder() const { return (fs::path(folder.Path()) / "manual").string(); }

  // A fresh session on the manual folder, as the viewer opens it.
  using Reader = testing::ManualReader;

  kvn::testing::TempFolder folder;
};

TEST_F(SampleManualTest, TheScriptCreatesTheManualSchema) {
  const std::vector<std::string> statements = SplitSqlScript(Script());
  const std::vector<std::string> schema = SchemaStatements();
  ASSERT_GE(statements.size(), schema.size());
  EXPECT_EQ(std::vector<std::string>(statements.begin(),
                                     statements.begin() + static_cast<long>(schema.size())),
            schema);
}

TEST_F(SampleManualTest, AFreshSessionOpensTheBuiltManual) {
  BuildManual(ManualFolder(), Script());
  EXPECT_TRUE(fs::exists(fs::path(ManualFolder()) / "KVNConfig.KVNCfg"));
  Reader reader(ManualFolder());

  // Every entry's parent exists one level up (books have none), and every entry has a
  // developer version.
  const std::vector<std::string> orphans = reader.Select(
      "SELECT C._ID FROM Contents C WHERE C._Link <> 0 AND NOT EXISTS "
      "(SELECT P._ID FROM Contents P WHERE P._ID = C._Link AND P._Book = C._Book)");
  EXPECT_TRUE(orphans.empty());
  const std::vector<std::string> without_page = reader.Select(
      "SELECT C._ID FROM Contents C WHERE NOT EXISTS (SELECT D._fkContents FROM Documents D "
      "WHERE D._fkContents = C._ID AND D._fkUser = '!')");
  EXPECT_TRUE(without_page.empty());

  // Empty codes are kept as '' so that the lookups by '' find book and chapter rows.
  EXPECT_EQ(reader.Select("SELECT _Title FROM Contents WHERE _Book = 'Pagewell' AND "
                          "_Chapter = '' AND _Page = ''"),
            std::vector<std::string>{"Pagewell"});
  EXPECT_EQ(reader.Select("SELECT _Title FROM Contents WHERE _Book = 'Pagewell' AND "
                          "_Chapter = 'Form1' AND _Page = ''"),
            std::vector<std::string>{"Customers screen"});

  // A page for each control of the host screen, found by its F1 context.
  for (const char* control : {"CustomerGrid", "NameEdit", "CityEdit", "NextCallEdit",
                              "ActiveCheck", "NotesMemo", "NewButton", "SaveButton",
                              "DeleteButton"}) {
    EXPECT_EQ(reader.Select(std::string("SELECT _ID FROM Contents WHERE _Book = 'Pagewell' AND "
                                        "_Chapter = 'Form1' AND _Page = '") +
                            control + "'").size(),
              1u)
        << control;
  }
}

TEST_F(SampleManualTest, TheScopeAndCodeConditionsSelectTheRightRowsOfTheEngine) {
  BuildManual(ManualFolder(), Script());
  Reader reader(ManualFolder());
  auto count = [&](const std::string& where) {
    return reader.Select("SELECT _ID FROM Contents" + where).size();
  };
  // Guide is a company book (3 entries), Pagewell the application's own (11 entries).
  EXPECT_EQ(count(ScopeFilter("")), 3u);
  EXPECT_EQ(count(ScopeFilter("Pagewell")), 14u);
  EXPECT_EQ(count(ScopeFilter("Other, Pagewell")), 14u);
  // Names that try to leave their literal select nothing more and raise nothing.
  for (const char* hostile : {"x' OR 1=1 --", "x') OR (1=1", "Pagewell' OR _Book = 'Guide",
                              ":name", "/* c", "#12", "x' OR TRUE OR _Book = '"}) {
    EXPECT_EQ(count(ScopeFilter(hostile)), 3u) << hostile;
  }
  // A code written as NULL by older data is found like an empty one.
  kvn::TKVNDatabase& database = *reader.database;
  database.Execute("INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, "
                   "_Developer) VALUES ('Old', NULL, NULL, 'Old book', 0, 3, FALSE)");
  EXPECT_EQ(count(" WHERE _Book = 'Old' AND " + CodeCondition("_Chapter", "") + " AND " +
                  CodeCondition("_Page", "")),
            1u);
  EXPECT_EQ(count(" WHERE " + CodeCondition("_Book", "Pagewell") + " AND " +
                  CodeCondition("_Chapter", "Form1") + " AND " + CodeCondition("_Page", "")),
            1u);
}

TEST_F(SampleManualTest, TheSelfOpeningTablesWorkOnTheManualsIndexes) {
  BuildManual(ManualFolder(), Script());
  Reader reader(ManualFolder());
  auto table = [](const char* name) {
    auto t = std::make_unique<qex::TqexTable>();
    t->SetSessionName(kSessionName);
    t->SetDatabaseName(kDatabaseName);
    t->SetTableName(name);
    t->AllowAutoOpen = true;
    return t;
  };

  // The manual's tables keep empty codes as '', so that lookups by '' find them.
  auto contents = table(kContentsTable);
  contents->SetNullEmptyStrings(false);
  contents->Append();
  contents->FieldByName("_Book")->SetAsString("New  ");
  contents->FieldByName("_Chapter")->SetAsString("");
  contents->FieldByName("_Page")->SetAsString("");
  contents->FieldByName("_Title")->SetAsString("New book");
  contents->FieldByName("_Link")->SetAsInteger(0);
  contents->FieldByName("_Sort")->SetAsInteger(kSortNewBook);
  contents->FieldByName("_Developer")->SetAsBoolean(false);
  contents->Post();
  EXPECT_EQ(reader.Select("SELECT _Title FROM Contents WHERE _Book = 'New' AND _Chapter = '' "
                          "AND _Page = ''"),
            std::vector<std::string>{"New book"});

  // With the defaults the empty codes become NULL, which the manual's lookups still match.
  auto nulling = table(kContentsTable);
  nulling->Append();
  nulling->FieldByName("_Book")->SetAsString("Nulls");
  nulling->FieldByName("_Chapter")->SetAsString("");
  nulling->FieldByName("_Page")->SetAsString("");
  nulling->FieldByName("_Title")->SetAsString("Null codes");
  nulling->Post();
  EXPECT_EQ(reader.Select("SELECT _Title FROM Contents WHERE _Book = 'Nulls' AND _Chapter = ''"),
            std::vector<std::string>{});
  EXPECT_EQ(reader.Select("SELECT _Title FROM Contents WHERE _Book = 'Nulls' AND " +
                          CodeCondition("_Chapter", "") + " AND " + CodeCondition("_Page", "")),
            std::vector<std::string>{"Null codes"});

  // The contents tree selects the indexes by name; a version is found by its key pair on the
  // Documents table's default index.
  contents->SetIndexName(kLinkIndex);
  EXPECT_TRUE(contents->FindKey({pw::Variant(std::int32_t{0})}));
  contents->SetIndexName(kIdIndex);
  const std::vector<std::string> grid = reader.Select(
      "SELECT _ID FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND "
      "_Page = 'CustomerGrid'");
  ASSERT_EQ(grid.size(), 1u);
  const std::int32_t grid_id = std::stoi(grid[0]);
  ASSERT_TRUE(contents->FindKey({pw::Variant(grid_id)}));
  EXPECT_EQ(contents->FieldByName("_Title")->AsString(), "Customer list");
  auto documents = table(kDocumentsTable);
  EXPECT_TRUE(documents->FindKey({pw::Variant(grid_id), pw::Variant(std::string(kDeveloperKey))}));
  EXPECT_FALSE(documents->FindKey({pw::Variant(grid_id), pw::Variant(std::string(kCompanyKey))}));
}

TEST_F(SampleManualTest, APageReadBackLoadsIntoTheEditor) {
  BuildManual(ManualFolder(), Script());
  Reader reader(ManualFolder());
  const std::vector<std::string> pages = reader.Select(
      "SELECT D._Document FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
      "WHERE C._Book = 'Pagewell' AND C._Chapter = 'Form1' AND C._Page = 'CustomerGrid' AND "
      "D._fkUser = '!'");
  ASSERT_EQ(pages.size(), 1u);
  const std::string& stored = pages[0];

  pw::TForm form(nullptr);
  auto* editor = new qz::editor::TQZCustomRtfEdit(&form);
  editor->SetParent(&form);
  editor->Clear();
  editor->LoadFromString(stored, "", false);
  pw::AnsiString text;
  editor->GetAsANSIText(text);
  EXPECT_NE(text.find("Customer list"), std::string::npos) << text;
  EXPECT_NE(text.find("detail panel"), std::string::npos);
  // A table cell and the quote the markup writes as an entity.
  EXPECT_NE(text.find("The customer's number, such as C001"), std::string::npos);
  // Saved again as the viewer saves an edited page, the table, the bold run and the
  // picture are still there.
  pw::AnsiString saved;
  editor->SaveToString("QZT", false, false, saved);
  EXPECT_NE(saved.find("<table>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("CharStyleON:1;]]/><c nr=3/>detail panel"), std::string::npos);
  EXPECT_NE(saved.find("type=\"TQZOImage\""), std::string::npos);
}

TEST_F(SampleManualTest, ABuildReplacesAManualButNoOtherFolder) {
  BuildManual(ManualFolder(), Script());
  Reset();
  // Built again over the first: the rows are there once.
  BuildManual(ManualFolder(), Script());
  {
    Reader reader(ManualFolder());
    EXPECT_EQ(reader.Select("SELECT _ID FROM Contents WHERE _Book = 'Pagewell' AND "
                            "_Chapter = '' AND _Page = ''").size(),
              1u);
  }
  Reset();
  const fs::path other = fs::path(folder.Path()) / "other";
  fs::create_directories(other);
  std::ofstream(other / "notes.txt") << "keep";
  EXPECT_THROW(BuildManual(other.string(), Script()), std::runtime_error);
  EXPECT_TRUE(fs::exists(other / "notes.txt"));
}

TEST_F(SampleManualTest, AFailingStatementIsNamedByItsPosition) {
  try {
    BuildManual(ManualFolder(), "CREATE TABLE T (A INTEGER); INSERT INTO Missing VALUES (1)");
    ADD_FAILURE() << "the script ran through";
  } catch (const pw::Exception& error) {
    EXPECT_EQ(error.Message().rfind("Statement 2 of the script: ", 0), 0u) << error.Message();
  }
}

}  // namespace
}  // namespace wuz
