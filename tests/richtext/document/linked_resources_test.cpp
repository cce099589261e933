// Linked texts and paths: the handlers first, then only files inside the document's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

namespace fs = std::filesystem;

// Builds a small folder tree on disk and checks what the document hands back for references to
// linked texts. The constructor puts two files inside the folder doc, one file beside it and a
// symbolic link that leads out, then makes doc the BasePath. File and handler tests go through
// Linked, which makes one LoadLinkedText call and returns the text left behind, so an empty result
// means that nothing was found or allowed. The handler tests hang lambdas on the fixture's
// document and count the calls in locals.
class LinkedResourcesTest : public DocumentTest {
 protected:
  LinkedResourcesTest() {
    fs::create_directories(root / "doc" / "css");
    std::ofstream(root / "doc" / "css" / "site.css") << "p{}";
    std::ofstream(root / "doc" / "inc.txt") << "included";
    std::ofstream(root / "secret.txt") << "secret";
    // The link's own path lies inside doc and its target outside, so a check of the spelled path
    // alone would accept it.
    fs::create_symlink(root / "secret.txt", root / "doc" / "link.txt");
    folder = (root / "doc").string() + "/";
    document.BasePath = folder;
  }
  ~LinkedResourcesTest() override { fs::remove_all(root); }

  AnsiString Linked(const AnsiString& url, const AnsiString& loadPath = {},
                    const AnsiString& styleSheetPath = {}) {
    // The start value tells a cleared text from an untouched one: a refused load must give "", not
    // "stale".
    AnsiString text = "stale";
    document.LoadLinkedText(nullptr, loadPath, text, url, styleSheetPath);
    return text;
  }

  // The process id keeps test programs that run side by side apart. Tests within one process share
  // the path, so each relies on the destructor having removed the tree before.
  fs::path root = fs::temp_directory_path() / ("linked-" + std::to_string(::getpid()));
  AnsiString folder;
};

TEST_F(LinkedResourcesTest, ResolvePathJoinsReferenceAndBase) {
  struct Case {
    const char* reference;
    const char* base;
    const char* expected;
  };
  document.BasePath = "/docs/";
  // A leading slash does not make a reference absolute here: it is joined to the base with exactly
  // one slash between, whether or not the base ends in one. Only the row with an empty base falls
  // back to BasePath.
  for (const Case& c : {Case{"/img/a.png", "/web/", "/web/img/a.png"},
                        Case{"/img/a.png", "/web", "/web/img/a.png"},
                        Case{"img/a.png", "/web/", "/web/img/a.png"},
                        Case{"HTTP://host/a.png", "/web/", "HTTP://host/a.png"},
                        Case{"a.png", "", "/docs/a.png"}}) {
    AnsiString result;
    document.ResolvePath(c.reference, c.base, result);
    EXPECT_EQ(result, c.expected) << c.reference << " against " << c.base;
  }
}

TEST_F(LinkedResourcesTest, LinkedFilesComeOnlyFromInsideTheDocumentFolder) {
  EXPECT_EQ(Linked("inc.txt"), "included");
  // The slash after the prefix does not mean the root of the file system; the rest is looked up in
  // the document's folder.
  EXPECT_EQ(Linked("file:///inc.txt"), "included");
  EXPECT_EQ(Linked("css\\site.css"), "p{}");
  EXPECT_EQ(Linked("site.css", folder + "css"), "p{}");
  EXPECT_EQ(Linked("ignored", {}, "css/site.css"), "p{}");  // the reader's style-sheet path
  // These climb out with "..", name the outside file in full, go through the link, name no file or
  // name a directory. All end the same way, with an empty text.
  for (const AnsiString& refused :
       {AnsiString("../secret.txt"), AnsiString("css/../../secret.txt"), AnsiString((root / "secret.txt").string()),
        AnsiString("file://" + (root / "secret.txt").string()), AnsiString("link.txt"), AnsiString("missing.txt"),
        AnsiString("css")})
    EXPECT_EQ(Linked(refused), "") << refused;
  // A load path outside the folder reaches nothing either.
  EXPECT_EQ(Linked("secret.txt", root.string()), "");
  EXPECT_EQ(Linked("inc.txt", "/"), "");
  // Without a folder, or with a web one, no file is read.
  document.BasePath.clear();
  EXPECT_EQ(Linked("inc.txt"), "");
  document.BasePath = "http://host/doc/";
  EXPECT_EQ(Linked("inc.txt"), "");
}

TEST_F(LinkedResourcesTest, TheFirstHandlerThatAnswersWinsAndNoFileIsRead) {
  int firstCalls = 0, secondCalls = 0;
  bool firstAnswers = true;
  document.OnRequestHTTPString = [&](TQZRTFDataCollection* sender, TScrivloReaderWriter*, const AnsiString& loadPath,
                                     const AnsiString& url, AnsiString& text, bool& ok) {
    EXPECT_EQ(sender, &document);
    EXPECT_EQ(loadPath, "load/");
    EXPECT_EQ(url, "inc.txt");
    ++firstCalls;
    // The comma keeps both assignments under the if, so a run without an answer leaves text and ok
    // untouched.
    if (firstAnswers) text = "from handler", ok = true;
  };
  document.OnRequestHTTPString2 = [&](TQZRTFDataCollection*, TScrivloReaderWriter*, const AnsiString&,
                                      const AnsiString&, AnsiString&, bool&) { ++secondCalls; };
  EXPECT_EQ(Linked("inc.txt", "load/"), "from handler");
  EXPECT_EQ(secondCalls, 0);
  // Neither answers: the file (its load path lies outside, so nothing) is the fallback.
  firstAnswers = false;
  EXPECT_EQ(Linked("inc.txt", "load/"), "");
  // The first handler was asked in both runs, the second only in the run where the first gave no
  // answer.
  EXPECT_EQ(firstCalls, 2);
  EXPECT_EQ(secondCalls, 1);
}

TEST_F(LinkedResourcesTest, TheFirstImageSavingHandlerCanStopTheSecond) {
  int secondCalls = 0;
  document.OnPrepareImageforSaving = [](TQZRTFDataCollection*, TScrivloReaderWriter*, qz::TQZTextObj*,
                                        bool& dontSave) { dontSave = true; };
  document.OnPrepareImageforSaving2 = [&](TQZRTFDataCollection*, TScrivloReaderWriter*, qz::TQZTextObj*,
                                          bool&) { ++secondCalls; };
  bool dontSave = false;
  document.DoPrepareImageForSaving(nullptr, nullptr, dontSave);
  EXPECT_TRUE(dontSave);
  EXPECT_EQ(secondCalls, 0);
  document.OnPrepareImageforSaving = [](TQZRTFDataCollection*, TScrivloReaderWriter*, qz::TQZTextObj*, bool&) {};
  // The flag goes in by reference and still holds true from the first call, so it is lowered
  // before the second.
  dontSave = false;
  document.DoPrepareImageForSaving(nullptr, nullptr, dontSave);
  EXPECT_EQ(secondCalls, 1);
}

}  // namespace
}  // namespace qz::doc::testing
