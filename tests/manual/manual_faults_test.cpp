// A manual folder that is damaged or cannot be written: the viewer gives the engine's message
// as an error the program's message loop shows, never a crash, and nothing saved before is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "controls/buttons.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "manual/engine_errors.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/ui/message_box.h"
#include "richtext/editor/rich_text.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/sample_manual_copy.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::PageText;

namespace fs = std::filesystem;

class ManualFaultsTest : public ::testing::Test {
 public:
  void SetUp() override {
    manual = (fs::path(folder->Path()) / "manual").string();
    testing::CopySampleManual(manual);
  }
  void TearDown() override { Restart(); }
  static void Restart() {
    kvn::TKVNEngine::Instance().SetActive(false);
    kvn::TKVNEngine::Instance().SetDefaults();
    kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
  }
  fs::path TableFile(const std::string& name) const { return fs::path(manual) / "Manual" / name; }
  // Opens a viewer at the host screen's entry; what the engine raised, or "" when nothing.
  std::string OpenAndShow() {
    Restart();
    viewer.reset();
    try {
      viewer = std::make_unique<TqexWUZVForm>(nullptr);
      viewer->ViewerUser = "Ann";
      viewer->SetupManual(manual, "", 1, "YYY");
      viewer->GoToContext("Pagewell", "Form1", "");
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Edit mode on the developer version of the shown page.
  bool EnterEditMode() {
    viewer->showAppHelp().Click();
    std::uint16_t key = 'E';
    viewer->FormKeyDown(nullptr, key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
    return viewer->EditMode();
  }
  void Patch(const fs::path& file, std::uintmax_t at, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::unique_ptr<kvn::testing::TempFolder> folder = std::make_unique<kvn::testing::TempFolder>();
  std::string manual;
  std::unique_ptr<TqexWUZVForm> viewer;
};

// Each damage gives the engine's own message when the viewer opens, and never a crash.
TEST_F(ManualFaultsTest, ADamagedManualGivesTheEnginesMessage) {
  struct Damage {
    const char* name;
    std::function<void(ManualFaultsTest&)> apply;
    const char* message;  // the start of what the viewer raises
  };
  const Damage damages[] = {
      {"index file missing", [](ManualFaultsTest& t) { fs::remove(t.TableFile("Contents.KVNIdx")); },
       "Kelvarin Error #601 The table Contents is corrupt (The table file "},
      {"rows file header overwritten",
       [](ManualFaultsTest& t) { t.Patch(t.TableFile("Contents.KVNTbl"), 0, std::string(64, '\xff')); },
       "Kelvarin Error #100 There is an error in the metadata for the table Contents"},
      {"rows file cut short", [](ManualFaultsTest& t) { fs::resize_file(t.TableFile("Contents.KVNTbl"), 5000); },
       "Kelvarin Error #601 The table Contents is corrupt (Error reading rows into cache"},
      {"text file overwritten",
       [](ManualFaultsTest& t) { t.Patch(t.TableFile("Documents.KVNBlb"), 600, std::string(8000, '\0')); },
       "Kelvarin Error #601 The table Documents is corrupt (Invalid BLOB block type found)"},
      {"index pages overwritten",
       [](ManualFaultsTest& t) { t.Patch(t.TableFile("Documents.KVNIdx"), 600, std::string(8000, '\x33')); },
       "Kelvarin Error #601 The table Documents is corrupt (Invalid index page"},
      {"catalog cut short", [](ManualFaultsTest& t) { fs::resize_file(t.TableFile("KVNDatabase.KVNCat"), 100); },
       "Kelvarin Error #100 There is an error in the metadata for the catalog"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    folder = std::make_unique<kvn::testing::TempFolder>();
    SetUp();
    d.apply(*this);
    const std::string error = OpenAndShow();
    EXPECT_EQ(error.rfind(d.message, 0), 0u) << error;
    viewer.reset();  // a database whose opening failed part-way is let go of cleanly
  }
}

// A file-size limit stands for a full disk: the post fails and the user is told so with the
// engine's number, the program goes on with the typed text still on the page, and the page saved before is there.
TEST_F(ManualFaultsTest, AFullDiskFailsThePostAndKeepsTheSavedPage) {
  ASSERT_EQ(OpenAndShow(), "");
  const std::string saved = PageText(*viewer);
  ASSERT_EQ(saved.rfind("Customers screen", 0), 0u) << saved;
  viewer.reset();
  Restart();

  const std::string report = (fs::path(folder->Path()) / "post-error.txt").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    try {
      if (!OpenAndShow().empty() || !EnterEditMode()) _exit(2);
      viewer->ViewPage().InsertTextString(std::string(64 * 1024, 'w'));
      std::uintmax_t largest = 0;
      for (const auto& file : fs::directory_iterator(fs::path(manual) / "Manual"))
        largest = std::max(largest, file.file_size());
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{largest, largest};
      setrlimit(RLIMIT_FSIZE, &limit);
      // The failure is told to the user in a message box, and the program goes on.
      std::string told;
      pw::SetMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
        told = text;
        return pw::IDOK;
      });
      viewer->PostEdits().Click();
      if (!told.empty()) {
        std::ofstream(report) << told;
        // The typed text stays on the page for another try.
        status = PageText(*viewer).rfind(std::string(64 * 1024, 'w'), 0) == 0 ? 0 : 3;
      }
    } catch (...) {
      status = 4;
    }
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the program died of signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0) << "1: the post reported success; 3: the typed text was lost";
  std::ifstream in(report);
  const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(message, EngineErrorText("The page could not be posted.", 407));

  // Nothing of the failed write landed: no repair is needed, and the page is as it was saved.
  ASSERT_EQ(OpenAndShow(), "");
  EXPECT_EQ(PageText(*viewer), saved);
  // And the manual takes the next post.
  ASSERT_TRUE(EnterEditMode());
  viewer->ViewPage().InsertTextString("After the disk was freed. ");
  viewer->PostEdits().Click();
  ASSERT_EQ(OpenAndShow(), "");
  EXPECT_EQ(PageText(*viewer), "After the disk was freed. " + saved);
}

// A manual folder this user cannot write opens for reading: signing in needs no writable log.
// A post there is refused with the engine's message, and the manual is as it was.
TEST_F(ManualFaultsTest, AReadOnlyManualOpensForReadingAndRefusesAPost) {
  ASSERT_EQ(OpenAndShow(), "");
  const std::string saved = PageText(*viewer);
  viewer.reset();
  Restart();
  fs::permissions(folder->Path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(manual, fs::perms::owner_write, fs::perm_options::remove);
  for (const auto& entry : fs::recursive_directory_iterator(manual))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::remove);

  const std::string report = (fs::path(folder->Path()) / "read-only.txt").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The superuser writes anywhere; as nobody it meets the folder's permissions.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(5);
    int status = 1;
    try {
      std::ofstream out(report);
      const std::string opened = OpenAndShow();
      out << "opened: " << opened << "\n";
      out << "shown: " << (opened.empty() && PageText(*viewer) == saved ? "the saved page" : "other") << "\n";
      std::string told;
      pw::SetMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
        told = text;
        return pw::IDOK;
      });
      // The refusal comes as a message box, or as the exception the program's loop shows in one.
      try {
        if (opened.empty() && EnterEditMode()) {
          viewer->ViewPage().InsertTextString("Typed in a read-only manual. ");
          viewer->PostEdits().Click();
        }
      } catch (const std::exception& e) {
        told = e.what();
      }
      out << "told: " << told << "\n";
      status = 0;
    } catch (const std::exception& e) {
      std::ofstream(report, std::ios::app) << "raised: " << e.what() << "\n";
      status = 4;
    }
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  fs::permissions(manual, fs::perms::owner_write, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(manual))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  std::ifstream in(report);
  const std::string told((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(status)) << "the program died of signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0) << told;
  EXPECT_NE(told.find("opened: \nshown: the saved page\n"), std::string::npos) << told;
  EXPECT_EQ(told.find("told: \n"), std::string::npos) << "the post was not refused: " << told;
  EXPECT_NE(told.find("read-only"), std::string::npos) << "the refusal does not say why: " << told;

  ASSERT_EQ(OpenAndShow(), "");
  EXPECT_EQ(PageText(*viewer), saved);
}

}  // namespace
}  // namespace wuz
