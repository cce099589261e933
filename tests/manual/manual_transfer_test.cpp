// A manual moved to another database through delimited text files: the sample manual's tables
// exported by EXPORT TABLE into a store, imported by IMPORT TABLE into a new manual made from
// the schema alone, and read back there as the viewer reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/engine_component.h"
#include "manual/manual_schema.h"
#include "manual/sample_manual.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/manual_reader.h"

namespace wuz {
namespace {

namespace fs = std::filesystem;

void ResetEngine() {
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
}

// The manual of a folder with a store Files in the folder "files" beside the manual folders.
class ManualDatabase : public testing::ManualReader {
 public:
  explicit ManualDatabase(const fs::path& folder)
      : testing::ManualReader(folder.string(), {"CREATE STORE Files AS LOCAL PATH " +
                                                 SqlQuoted((folder.parent_path() / "files").string())}) {}
};

class ManualTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngine(); }
  void TearDown() override { ResetEngine(); }

  fs::path Folder(const char* name) const { return fs::path(folder_.Path()) / name; }
  static std::string SchemaScript() {
    std::string script;
    for (const std::string& statement : SchemaStatements()) script += statement + ";\n";
    return script;
  }

  kvn::testing::TempFolder folder_;
};

TEST_F(ManualTransferTest, AManualExportedToDelimitedTextAndImportedIntoANewOneGivesTheSamePages) {
  BuildManual(Folder("source").string(),
              ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
  BuildManual(Folder("target").string(), SchemaScript());
  fs::create_directories(Folder("files"));

  const char* contents = "SELECT * FROM Contents ORDER BY _ID";
  const char* documents = "SELECT * FROM Documents ORDER BY _fkContents, _fkUser";
  std::vector<std::string> source_contents, source_documents;
  {
    ManualDatabase source(Folder("source"));
    // A company version whose text holds what a delimited file must quote: the delimiter,
    // quotes and line ends.
    source.Execute(
        "INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, 'Company', "
        "'{\\rtf1 Quoted \"words\", commas; and' || #13 || #10 || 'a second line}' FROM "
        "Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'NameEdit'");
    source_contents = source.Select(contents);
    source_documents = source.Select(documents);
    source.Execute("EXPORT TABLE Contents TO \"contents.txt\" IN STORE Files");
    source.Execute("EXPORT TABLE Documents TO \"documents.txt\" IN STORE Files");
  }
  ASSERT_GT(source_contents.size(), 10u);
  ASSERT_GT(source_documents.size(), source_contents.size());

  ManualDatabase target(Folder("target"));
  target.Execute("IMPORT TABLE Contents FROM \"contents.txt\" IN STORE Files");
  target.Execute("IMPORT TABLE Documents FROM \"documents.txt\" IN STORE Files");
  EXPECT_EQ(target.Select(contents), source_contents);
  EXPECT_EQ(target.Select(documents), source_documents);

  // The imported pages are found by the words in them, through the text index the import fed.
  const std::vector<std::string> found = target.Select(
      "SELECT _fkContents, _fkUser FROM Documents WHERE _Document CONTAINS 'commas' "
      "ORDER BY _fkContents");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("|Company"), std::string::npos) << found[0];
  // A new entry after the import takes a number after the imported ones.
  target.Execute("INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, "
                 "_Developer) VALUES ('New', '', '', 'New book', 0, 1, FALSE)");
  const std::vector<std::string> last = target.Select("SELECT MAX(_ID) FROM Contents");
  const std::vector<std::string> imported_last =
      target.Select("SELECT MAX(_ID) FROM Contents WHERE _Book <> 'New'");
  ASSERT_EQ(last.size(), 1u);
  ASSERT_EQ(imported_last.size(), 1u);
  EXPECT_GT(std::stoi(last[0]), std::stoi(imported_last[0]));
}

}  // namespace
}  // namespace wuz
