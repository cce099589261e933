// The manual on a database server: the setting that names the server, a viewer browsing the
// sample manual held by a pagewell-server child process on loopback, two programs on one
// server (one posts, the other sees it after showing the entry again), and a server killed
// with SIGKILL and started again on the same folder and port: the programs say the connection
// is lost, then connect again and go on with every posted page there; and a server backed up
// while two programs work, killed, and restored from the backup into a new folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_defaults.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/session_component.h"
#include "manual/engine_errors.h"
#include "manual/manual_schema.h"
#include "manual/manual_server.h"
#include "manual/manual_store.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/ui/message_box.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/program_link.h"
#include "tests/manual/server_administrator.h"
#include "tests/manual/viewer_test_support.h"
#include "tests/support/server_process.h"

namespace wuz {
namespace {

using testing::EditAndPost;
using testing::PageText;
using testing::ProgramLink;
using testing::BackUpOnServer;
using testing::BuildEmptyManual;
using testing::RestoreOnServer;

TEST(ManualServerSettingTest, ServersAreReadAsTheUserWritesThem) {
  struct Case {
    const char* text;
    bool valid;
    const char* address;
    const char* host;
    std::int32_t port;
  };
  const Case cases[] = {
      {"127.0.0.1", true, "127.0.0.1", "", 12010},
      {"127.0.0.1:4000", true, "127.0.0.1", "", 4000},
      {"localhost:65535", true, "", "localhost", 65535},
      {"manual-server.example", true, "", "manual-server.example", 12010},
      {"10.0.0.255:1", true, "10.0.0.255", "", 1},
      {"", false, "", "", 0},
      {":12010", false, "", "", 0},
      {"127.0.0.1:", false, "", "", 0},
      {"127.0.0.1:0", false, "", "", 0},
      {"127.0.0.1:65536", false, "", "", 0},
      {"127.0.0.1:12a", false, "", "", 0},
      {"127.0.0.1:-5", false, "", "", 0},
      {"256.0.0.1", false, "", "", 0},
      {"1234", false, "", "", 0},
      {"host name", false, "", "", 0},
      {"-host", false, "", "", 0},
      {"/tmp/manual", false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ManualServer> server = ParseManualServer(c.text);
    ASSERT_EQ(c.valid, server.has_value());
    if (!server) continue;
    EXPECT_EQ(c.address, server->address);
    EXPECT_EQ(c.host, server->host);
    EXPECT_EQ(c.port, server->port);
  }
}

TEST(ManualServerSettingTest, OnlyLostConnectionsCountAsLost) {
  for (std::int32_t code : {1100, 1101, 1107}) EXPECT_TRUE(IsConnectionLostError(code)) << code;
  for (std::int32_t code : {0, 501, 1102, 1103, 1104, 1105, 1106, 9999}) EXPECT_FALSE(IsConnectionLostError(code)) << code;
  EXPECT_NE(EngineErrorText("x", 1101).find("connection to the manual's server was lost"), std::string::npos);
}

const char kOriginalStart[] = "Customers screen";
const char kSecondProgramsEdit[] = "Posted by the second program. ";
const char kFirstProgramsEdit[] = "Posted by the first program. ";

class ManualServerTest : public ::testing::Test {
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
    StopEngine();
  }
  static void StopEngine() {
    kvn::TKVNEngine::Instance().SetActive(false);
    kvn::TKVNEngine::Instance().SetDefaults();
  }
  // The sample manual in the server's folder, made in this process before any server runs.
  void BuildTheManual() {
    BuildManual(manual, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
    StopEngine();
  }
  std::string ServerSetting() const { return "127.0.0.1:" + std::to_string(server.Port()); }
  static std::unique_ptr<TqexWUZVForm> OpenViewer(const std::string& setting, int edit_level = 1) {
    auto viewer = std::make_unique<TqexWUZVForm>(nullptr);
    viewer->ViewerUser = "Ann";
    viewer->Server = setting;
    viewer->SetupManual("", "", edit_level, "YYY");
    viewer->GoToContext("Pagewell", "Form1", "");
    return viewer;
  }
  // Forks the second program before this process starts any engine; it runs body, whose
  // result becomes its exit status.
  template <typename Body>
  void ForkSecondProgram(Body body) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      link.ChildSide();
      int status = 90;
      try {
        status = body();
      } catch (...) {
        status = 91;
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

  kvn::testing::TempFolder folder;
  std::string manual;
  pw::testing::ServerProcess server{PAGEWELL_SERVER_PROGRAM};
  ProgramLink link;
  pid_t child = -1;
};

TEST_F(ManualServerTest, TheViewerBrowsesTheSampleManualOnTheServer) {
  BuildTheManual();
  ASSERT_TRUE(server.Start(manual, 0));
  auto viewer = OpenViewer(ServerSetting());
  EXPECT_EQ(kvn::TKVNSessionType::stRemote, viewer->wuzSession().SessionType());
  EXPECT_TRUE(PageText(*viewer).starts_with(kOriginalStart)) << PageText(*viewer);
  viewer->GoToContext("Pagewell", "Form1", "CityEdit");
  EXPECT_TRUE(PageText(*viewer).starts_with("City")) << PageText(*viewer);
}

// A free port of the loopback address, for a server started later.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(probe);
  return port;
}

// Message boxes are recorded and answered OK.
class RecordedBoxes {
 public:
  RecordedBoxes()
      : previous_(pw::SetMessageBoxHandler([this](const pw::AnsiString& text, const pw::AnsiString&, unsigned) {
          texts.push_back(text);
          return pw::IDOK;
        })) {}
  ~RecordedBoxes() { pw::SetMessageBoxHandler(previous_); }
  bool LastSaysTheConnectionIsLost() const {
    return !texts.empty() && texts.back().find("The connection to the manual's server was lost.") != std::string::npos;
  }
  std::vector<std::string> texts;

 private:
  pw::TMessageBoxHandler previous_;
};

// The titles of the sample's pages of the host screen, read through the viewer's statements.
std::string Titles(TqexWUZVForm& viewer) {
  std::string titles;
  for (const ManualRow& row :
       viewer.Store().Select("SELECT _Title FROM Contents WHERE _Chapter = :c ORDER BY _Sort", {{"c", "Form1"}}))
    titles += row.Text("_Title") + ";";
  return titles;
}

TEST_F(ManualServerTest, AfterTheServerIsKilledTheUserIsToldAndTheViewerGoesOnOnceItIsBack) {
  BuildTheManual();
  ASSERT_TRUE(server.Start(manual, 0));
  const int port = server.Port();
  RecordedBoxes boxes;
  auto viewer = std::make_unique<TqexWUZVForm>(nullptr);
  viewer->Server = ServerSetting();
  viewer->SetupManual("", "", 1, "YYY");
  const std::string titles = Titles(*viewer);
  ASSERT_NE(titles.find("Customer list;"), std::string::npos) << titles;

  server.Kill();
  // Each try while the server is away is told to the user and leaves the viewer as it was.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(RunReportingEngineErrors("The search could not be run.", "Manual", [&] { Titles(*viewer); }));
    ASSERT_EQ(static_cast<std::size_t>(attempt + 1), boxes.texts.size());
    EXPECT_TRUE(boxes.LastSaysTheConnectionIsLost()) << boxes.texts.back();
    EXPECT_FALSE(viewer->wuzSession().Connected());
  }

  ASSERT_TRUE(server.Start(manual, port));
  EXPECT_EQ(titles, Titles(*viewer));
  EXPECT_TRUE(viewer->wuzSession().Connected());
  EXPECT_EQ(2u, boxes.texts.size());
}

// Shows the entry again as a click in the contents does; false when the user was told of a
// failure instead.
bool ShowAgain(TqexWUZVForm& viewer) {
  return RunReportingEngineErrors("The page could not be shown.", "Manual",
                                  [&] { viewer.GoToContext("Pagewell", "Form1", ""); });
}

TEST_F(ManualServerTest, TwoProgramsPostAndSeeEachOthersPagesAndGoOnAfterTheServerWasKilled) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string both_edits = std::string(kFirstProgramsEdit) + kSecondProgramsEdit + kOriginalStart;
  ForkSecondProgram([&] {
    if (link.FromParent() != 'b') return 1;
    StopEngine();
    RecordedBoxes boxes;
    auto viewer = OpenViewer("127.0.0.1:" + std::to_string(port));
    if (!PageText(*viewer).starts_with(kOriginalStart)) return 2;
    link.TellParent('s');  // shown
    if (link.FromParent() != 'e') return 3;
    if (!EditAndPost(*viewer, kSecondProgramsEdit)) return 4;
    link.TellParent('p');  // posted
    if (link.FromParent() != 'k') return 5;  // the server was killed
    if (ShowAgain(*viewer) || !boxes.LastSaysTheConnectionIsLost()) return 6;
    link.TellParent('t');  // told
    if (link.FromParent() != 'r') return 7;  // the server runs again
    if (!ShowAgain(*viewer) || boxes.texts.size() != 1) return 8;
    if (!PageText(*viewer).starts_with(both_edits)) return 9;
    viewer.reset();
    return 0;
  });
  BuildTheManual();
  ASSERT_TRUE(server.Start(manual, port));
  link.TellChild('b');
  RecordedBoxes boxes;
  auto viewer = OpenViewer(ServerSetting());
  ASSERT_TRUE(PageText(*viewer).starts_with(kOriginalStart)) << PageText(*viewer);
  ASSERT_EQ('s', link.FromChild()) << "the second program could not show the page";

  link.TellChild('e');
  ASSERT_EQ('p', link.FromChild()) << "the second program could not post its page";
  // The page stays as this program read it until the entry is shown again.
  EXPECT_TRUE(PageText(*viewer).starts_with(kOriginalStart)) << PageText(*viewer);
  ASSERT_TRUE(ShowAgain(*viewer));
  EXPECT_TRUE(PageText(*viewer).starts_with(std::string(kSecondProgramsEdit) + kOriginalStart)) << PageText(*viewer);
  ASSERT_TRUE(EditAndPost(*viewer, kFirstProgramsEdit));

  server.Kill();
  EXPECT_FALSE(ShowAgain(*viewer));
  EXPECT_TRUE(boxes.LastSaysTheConnectionIsLost()) << (boxes.texts.empty() ? "" : boxes.texts.back());
  link.TellChild('k');
  ASSERT_EQ('t', link.FromChild()) << "the second program was not told that the connection is lost";

  ASSERT_TRUE(server.Start(manual, port));
  link.TellChild('r');
  ASSERT_TRUE(ShowAgain(*viewer));
  EXPECT_TRUE(PageText(*viewer).starts_with(both_edits)) << PageText(*viewer);
  EXPECT_EQ(1u, boxes.texts.size());
  EXPECT_EQ(0, WaitForSecondProgram());
}

// Shows the entry again until it is shown: the first try after the server went away may only
// tell the user so. False when two tries fail.
bool ShownAgainAfterReconnecting(TqexWUZVForm& viewer) { return ShowAgain(viewer) || ShowAgain(viewer); }

TEST_F(ManualServerTest, AServerRestoredFromABackupTakenWhileTwoProgramsWorkedHasTheirPages) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string both_edits = std::string(kFirstProgramsEdit) + kSecondProgramsEdit + kOriginalStart;
  const char after_backup[] = "Posted after the backup. ";
  ForkSecondProgram([&] {
    if (link.FromParent() != 'b') return 1;
    StopEngine();
    RecordedBoxes boxes;
    auto viewer = OpenViewer("127.0.0.1:" + std::to_string(port));
    if (!EditAndPost(*viewer, kSecondProgramsEdit)) return 2;
    link.TellParent('p');  // posted
    if (link.FromParent() != 'r') return 3;  // the restored server runs
    if (!ShownAgainAfterReconnecting(*viewer) || boxes.texts.size() > 1) return 4;
    if (!PageText(*viewer).starts_with(both_edits)) return 5;
    viewer.reset();
    return 0;
  });
  BuildTheManual();
  // The folder the backup is restored into holds a manual with the schema alone.
  const std::string restored = (std::filesystem::path(folder.Path()) / "restored").string();
  BuildEmptyManual(restored);
  StopEngine();
  const std::string backups = (std::filesystem::path(folder.Path()) / "backups").string();
  std::filesystem::create_directories(backups);

  ASSERT_TRUE(server.Start(manual, port));
  link.TellChild('b');
  RecordedBoxes boxes;
  auto viewer = OpenViewer(ServerSetting());
  ASSERT_EQ('p', link.FromChild()) << "the second program could not post its page";
  ASSERT_TRUE(ShowAgain(*viewer));
  ASSERT_TRUE(EditAndPost(*viewer, kFirstProgramsEdit));
  // Backed up while both programs keep their sessions and pages open on the server.
  BackUpOnServer(port, backups, kManualDatabase, "Taken");
  ASSERT_TRUE(EditAndPost(*viewer, after_backup));

  server.Kill();
  ASSERT_TRUE(server.Start(restored, port));
  RestoreOnServer(port, backups, kManualDatabase, "Taken");
  link.TellChild('r');
  ASSERT_TRUE(ShownAgainAfterReconnecting(*viewer));
  EXPECT_TRUE(PageText(*viewer).starts_with(both_edits)) << PageText(*viewer);
  EXPECT_LE(boxes.texts.size(), 1u);
  EXPECT_EQ(0, WaitForSecondProgram());
}

// A viewer left alone while its server was killed and started again finds its session gone
// at its next request. A page asked for then, by F1 or by a click in the contents, is read on a
// new session: shown without a message, and not offered for creation as a page that is missing.
TEST_F(ManualServerTest, AViewerIdleWhileTheServerWasAwayShowsItsPagesOnceItIsBack) {
  BuildTheManual();
  ASSERT_TRUE(server.Start(manual, 0));
  const int port = server.Port();
  RecordedBoxes boxes;
  // At the company's level, where F1 offers to create a page that is missing.
  auto viewer = OpenViewer(ServerSetting(), 2);
  viewer->GoToContext("Pagewell", "Form1", "CityEdit");
  ASSERT_NE(viewer->ToC().Selected(), nullptr);
  const std::int64_t city = viewer->ToC().Selected()->Data();
  viewer->GoToContext("Pagewell", "Form1", "NameEdit");
  ASSERT_TRUE(PageText(*viewer).starts_with("Customer name")) << PageText(*viewer);

  const auto click_in_contents = [&](std::int64_t entry) {
    for (pw::TTreeNode* item : viewer->ToC().AllItems())
      if (item->Data() == entry) return viewer->ToC().SetSelected(item);
    ADD_FAILURE() << "the contents hold no item " << entry;
  };
  struct Ask {
    const char* how;
    std::function<void()> ask;
    const char* page;
  };
  const Ask asks[] = {
      {"a click in the contents", [&] { click_in_contents(city); }, "City"},
      {"F1", [&] { viewer->GoToContext("Pagewell", "Form1", "NameEdit"); }, "Customer name"},
  };
  for (const Ask& ask : asks) {
    SCOPED_TRACE(ask.how);
    // Each time the viewer has a session on the server that goes.
    viewer->GoToContext("Pagewell", "Form1", "NameEdit");
    server.Kill();
    ASSERT_TRUE(server.Start(manual, port));
    EXPECT_TRUE(RunReportingEngineErrors("The page could not be shown.", "Manual", ask.ask));
    for (const std::string& text : boxes.texts) ADD_FAILURE() << "the user was told: " << text;
    boxes.texts.clear();
    EXPECT_TRUE(PageText(*viewer).starts_with(ask.page)) << PageText(*viewer);
  }
}

// Edits posted while the manual's server is away, or after it was started again and the
// viewer's session there is gone, are not lost: the failed post tells the user and leaves the
// page in edit mode with the edits, and a later post writes them.
TEST_F(ManualServerTest, EditsWhosePostFailedOnALostServerStayToBePostedAgain) {
  BuildTheManual();
  ASSERT_TRUE(server.Start(manual, 0));
  const int port = server.Port();
  RecordedBoxes boxes;
  auto viewer = OpenViewer(ServerSetting());
  struct Case {
    const char* when;
    bool posted_while_away;
    const char* words;
  };
  const Case cases[] = {{"posted while the server is away", true, "Typed while the server went away. "},
                        {"posted after the server was started again", false, "Typed before a restart. "}};
  std::string page = kOriginalStart;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    viewer->showAppHelp().Click();
    std::uint16_t key = 'E';
    viewer->FormKeyDown(nullptr, key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
    ASSERT_TRUE(viewer->EditMode());
    testing::TypeIntoPage(*viewer, c.words);
    page = c.words + page;
    server.Kill();
    if (c.posted_while_away) {
      viewer->PostEdits().Click();
      EXPECT_TRUE(boxes.LastSaysTheConnectionIsLost());
      EXPECT_TRUE(viewer->EditMode()) << "the edits can no longer be posted";
      EXPECT_TRUE(PageText(*viewer).starts_with(page)) << PageText(*viewer);
    }
    ASSERT_TRUE(server.Start(manual, port));
    const std::size_t told = boxes.texts.size();
    viewer->PostEdits().Click();
    // A session the new server does not know is found gone by the post, which is not sent again.
    if (!c.posted_while_away) {
      ASSERT_EQ(told + 1, boxes.texts.size());
      EXPECT_TRUE(boxes.LastSaysTheConnectionIsLost());
      ASSERT_TRUE(viewer->EditMode());
      viewer->PostEdits().Click();
    }
    EXPECT_EQ(told + (c.posted_while_away ? 0 : 1), boxes.texts.size());
    EXPECT_FALSE(viewer->EditMode());
    ASSERT_TRUE(ShowAgain(*viewer));
    EXPECT_TRUE(PageText(*viewer).starts_with(page)) << PageText(*viewer);
  }
}

TEST_F(ManualServerTest, ASetupWithAServerThatIsNoServerIsRefused) {
  auto viewer = std::make_unique<TqexWUZVForm>(nullptr);
  viewer->Server = "no server:here";
  EXPECT_THROW(viewer->SetupManual("", "", 1, "YYY"), std::invalid_argument);
}

}  // namespace
}  // namespace wuz
