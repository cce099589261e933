// Two programs on one manual folder at once, each a process of its own with its own engine and
// viewer: both browse the same page; one edits and posts it while the other shows it, and the
// other finds the edit when it shows the entry again. Locks die with their process: after a
// second program that held the manual's tables in a transaction is killed with SIGKILL, the
// first one still posts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "richtext/editor/rich_text.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/program_link.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::PageText;
using testing::EditAndPost;
using testing::ProgramLink;

void StartEngine() {
  kvn::TKVNEngine::Instance().SetActive(false);
  kvn::TKVNEngine::Instance().SetDefaults();
  kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
}

const char kOriginalStart[] = "Customers screen";
const char kSecondProgramsEdit[] = "Edited by the second program. ";
const char kFirstProgramsEdit[] = "Edited by the first program. ";

class TwoProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manual = (std::filesystem::path(folder.Path()) / "manual").string();
    ASSERT_TRUE(link.Ready());
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    kvn::TKVNEngine::Instance().SetActive(false);
    kvn::TKVNEngine::Instance().SetDefaults();
  }

  // Forks the second program before this process starts any engine; it waits for 'b' (the
  // manual is built) and then runs body, whose result becomes its exit status.
  template <typename Body>
  void ForkSecondProgram(Body body) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      link.ChildSide();
      int status = 90;
      if (link.FromParent() == 'b') {
        try {
          StartEngine();
          status = body();
        } catch (...) {
          status = 91;
        }
      }
      _exit(status);
    }
    link.ParentSide();
  }
  int WaitForSecondProgram() {
    int status = 0;
    waitpid(child, &status, 0);
    child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  void BuildTheManual() {
    BuildManual(manual, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
    link.TellChild('b');
  }
  std::unique_ptr<TqexWUZVForm> OpenViewer() {
    auto viewer = std::make_unique<TqexWUZVForm>(nullptr);
    viewer->ViewerUser = "Ann";
    viewer->SetupManual(manual, "", 1, "YYY");
    viewer->GoToContext("Pagewell", "Form1", "");
    return viewer;
  }

  kvn::testing::TempFolder folder;
  std::string manual;
  ProgramLink link;
  pid_t child = -1;
};

TEST_F(TwoProgramsTest, OneEditsWhileTheOtherShowsThePageAndTheOtherSeesItAfterShowingItAgain) {
  ForkSecondProgram([this] {
    auto viewer = OpenViewer();
    if (!PageText(*viewer).starts_with(kOriginalStart)) return 1;
    link.TellParent('s');  // shown
    if (link.FromParent() != 'e') return 2;
    if (!EditAndPost(*viewer, kSecondProgramsEdit)) return 3;
    link.TellParent('p');  // posted
    if (link.FromParent() != 'q') return 4;
    viewer.reset();
    return 0;
  });
  BuildTheManual();
  StartEngine();
  auto viewer = OpenViewer();
  ASSERT_TRUE(PageText(*viewer).starts_with(kOriginalStart)) << PageText(*viewer);
  ASSERT_EQ(link.FromChild(), 's') << "the second program could not show the page";

  link.TellChild('e');
  ASSERT_EQ(link.FromChild(), 'p') << "the second program could not post its edit";
  // The page stays as this viewer read it until the entry is shown again.
  EXPECT_TRUE(PageText(*viewer).starts_with(kOriginalStart)) << PageText(*viewer);
  viewer->GoToContext("Pagewell", "Form1", "");
  EXPECT_TRUE(PageText(*viewer).starts_with(std::string(kSecondProgramsEdit) + kOriginalStart)) << PageText(*viewer);

  link.TellChild('q');
  EXPECT_EQ(WaitForSecondProgram(), 0);
  // With the second program gone this one edits the same page on top of its edit.
  ASSERT_TRUE(EditAndPost(*viewer, kFirstProgramsEdit));
  viewer.reset();
  StartEngine();
  viewer = OpenViewer();
  EXPECT_TRUE(PageText(*viewer).starts_with(std::string(kFirstProgramsEdit) + kSecondProgramsEdit + kOriginalStart))
      << PageText(*viewer);
}

TEST_F(TwoProgramsTest, ASecondProgramKilledInsideATransactionLeavesNoLockBehind) {
  ForkSecondProgram([this] {
    auto viewer = OpenViewer();
    if (!PageText(*viewer).starts_with(kOriginalStart)) return 1;
    // Holds the manual's tables as a post does, and never lets go.
    viewer->wuzDB().StartTransaction(std::vector<std::string>{"Contents", "Documents"});
    link.TellParent('t');
    for (;;) pause();
  });
  BuildTheManual();
  ASSERT_EQ(link.FromChild(), 't') << "the second program could not start its transaction";
  kill(child, SIGKILL);
  EXPECT_EQ(WaitForSecondProgram(), 100 + SIGKILL);

  StartEngine();
  auto viewer = OpenViewer();
  ASSERT_TRUE(PageText(*viewer).starts_with(kOriginalStart)) << PageText(*viewer);
  ASSERT_TRUE(EditAndPost(*viewer, kFirstProgramsEdit));
  viewer.reset();
  StartEngine();
  viewer = OpenViewer();
  EXPECT_TRUE(PageText(*viewer).starts_with(std::string(kFirstProgramsEdit) + kOriginalStart)) << PageText(*viewer);
}

}  // namespace
}  // namespace wuz
