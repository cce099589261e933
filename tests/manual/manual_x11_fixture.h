// A test of the viewer on a private X server: message boxes are answered and recorded, the engine
// runs on local session settings, and all of it is put back when the test ends.
#ifndef TESTS_MANUAL_MANUAL_X11_FIXTURE_H
#define TESTS_MANUAL_MANUAL_X11_FIXTURE_H

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "dbengine/session/engine_component.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_box.h"
#include "tests/support/x11_server.h"

namespace wuz {

class ManualX11Fixture : public ::testing::Test {
 protected:
  // unanswered: what a message box gets when no answer is queued in answers_.
  explicit ManualX11Fixture(const char* screen = "640x480x24", int unanswered = pw::IDNO)
      : server_(screen), unanswered_(unanswered) {}

  // Skips the test where no X server could be started.
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    previousBox_ = pw::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes_.push_back(text);
      if (answers_.empty()) return unanswered_;
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
    kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
    wasActive_ = engine.GetActive();
    localSettings_ = engine.UseLocalSessionEngineSettings();
    engine.SetActive(false);
    engine.SetUseLocalSessionEngineSettings(true);
    ASSERT_TRUE(pw::testing::SwitchToServer(server_));
    switched_ = true;
  }
  // The forms of the test are gone by now.
  void TearDown() override {
    if (!server_.Running()) return;
    pw::Application().ProcessMessages();
    if (switched_) pw::Application().SetBackend(pw::MakeHeadlessBackend());
    pw::Application().ProcessMessages();
    kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
    engine.SetActive(false);
    engine.SetUseLocalSessionEngineSettings(localSettings_);
    engine.SetActive(wasActive_);
    pw::SetMessageBoxHandler(previousBox_);
  }

  std::string Run(const std::string& command) { return pw::testing::RunCommand(server_.Display(), command); }

  pw::testing::VirtualServer server_;
  std::vector<std::string> boxes_;
  std::deque<int> answers_;

 private:
  int unanswered_;
  bool switched_ = false;
  bool wasActive_ = false;
  bool localSettings_ = false;
  pw::TMessageBoxHandler previousBox_;
};

}  // namespace wuz

#endif  // TESTS_MANUAL_MANUAL_X11_FIXTURE_H
