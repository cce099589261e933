// The editor's keyboard in a real X server: keys typed by xdotool arrive through the X11
// backend as key-downs and characters and edit the page as the scripted sequences do in the
// headless tests. Skipped only where no X server can be started.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/form.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/paragraph.h"
#include "tests/richtext/editor/editor_layout.h"
#include "tests/support/x11_server.h"

namespace qz::editor::testing {
namespace {

// Each test gets its own virtual X server, a form with one editor, and xdotool commands run
// against that server's display. Expect sends keys and pumps messages until Layout returns the
// wanted string or five seconds pass, so a step starts from the text the step before it left.
// SetUp has to finish in order: backend, form, visible window, X focus, editor focus. TearDown
// undoes it in reverse, because the form must go while the backend that made its window is still
// in place.
class EditorKeyboardX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "No X server could be started here (" << server_.Error() << ")";
    ASSERT_TRUE(pw::testing::SwitchToServer(server_));
    // Set only after the switch has succeeded: TearDown also runs after a skip or a failed
    // assertion in SetUp, and must then leave the backend alone.
    switched_ = true;
    form_ = std::make_unique<pw::TForm>(nullptr);
    form_->SetCaption("Pagewell keyboard");
    form_->SetBounds(40, 30, 400, 200);
    editor_ = new TQZCustomRtfEdit(form_.get());
    editor_->SetBounds(10, 10, 380, 180);
    editor_->SetParent(form_.get());
    editor_->SetEditOptions(editor_->GetEditOptions() | QZOpt(qzAutoDetectHyperlinks));
    form_->EndLoading();
    form_->Show();
    editor_->LoadFromString("", "ANSI", true);
    std::string window;
    pw::testing::PumpUntil([&] {
      window = Run("xdotool search --onlyvisible --name 'Pagewell keyboard'");
      return !window.empty();
    }, 5000);
    ASSERT_FALSE(window.empty()) << "the form's window did not appear";
    // The search can print several window ids, one to a line; the first is used. Without a
    // newline, find gives npos and the whole string is kept.
    window_ = window.substr(0, window.find('\n'));
    Run("xdotool mousemove " + std::to_string(form_->Left() + 100) + " " + std::to_string(form_->Top() + 60));
    // The X server has to send keys to this window before SetFocus can route them to the editor
    // inside the form.
    Run("xdotool windowfocus --sync " + window_);
    editor_->SetFocus();
    editor_->SetCPPosition(0);
    pw::testing::PumpUntilQuiet();
  }
  void TearDown() override {
    form_.reset();
    if (switched_) pw::Application().SetBackend(pw::MakeHeadlessBackend());
    pw::Application().ProcessMessages();
  }
  std::string Run(const std::string& command) { return pw::testing::RunCommand(server_.Display(), command); }
  // Sends the keys and waits until the page shows the expected layout.
  bool Expect(const std::string& keys, const std::string& layout) {
    Run(keys);
    return pw::testing::PumpUntil([&] { return Layout(*editor_) == layout; }, 5000);
  }

  pw::testing::VirtualServer server_;
  bool switched_ = false;
  std::unique_ptr<pw::TForm> form_;
  TQZCustomRtfEdit* editor_ = nullptr;
  std::string window_;
};

TEST_F(EditorKeyboardX11Test, TypedAddressBecomesALinkAndCtrlBackspaceDeletesWords) {
  EXPECT_TRUE(Expect("xdotool type --delay 15 'see www.example.com, ok'", "see [www.example.com], ok"))
      << Layout(*editor_);
  EXPECT_TRUE(Expect("xdotool type --delay 15 ' two   '", "see [www.example.com], ok two   ")) << Layout(*editor_);
  // The word goes together with its three trailing spaces, and the space after "ok" stays.
  EXPECT_TRUE(Expect("xdotool key ctrl+BackSpace", "see [www.example.com], ok ")) << Layout(*editor_);
  EXPECT_TRUE(Expect("xdotool key Home ctrl+Delete", "[www.example.com], ok ")) << Layout(*editor_);
}

TEST_F(EditorKeyboardX11Test, ShiftEnterBreaksTheLineAndEnterTheParagraph) {
  EXPECT_TRUE(Expect("xdotool type --delay 15 'ab'", "ab")) << Layout(*editor_);
  EXPECT_TRUE(Expect("xdotool key shift+Return", "ab~")) << Layout(*editor_);
  EXPECT_TRUE(Expect("xdotool type --delay 15 'cd'", "ab~cd")) << Layout(*editor_);
  EXPECT_TRUE(Expect("xdotool key Return", "ab~cd|")) << Layout(*editor_);
  // The first BackSpace joins the empty paragraph to the one before, the second deletes the "d".
  EXPECT_TRUE(Expect("xdotool key BackSpace BackSpace", "ab~c")) << Layout(*editor_);
}

TEST_F(EditorKeyboardX11Test, CtrlEnterBreaksThePageAndTabInTheLastCellAppendsARow) {
  EXPECT_TRUE(Expect("xdotool type --delay 15 'ab'", "ab")) << Layout(*editor_);
  EXPECT_TRUE(Expect("xdotool key ctrl+Return", "ab|")) << Layout(*editor_);
  // The break shows as "|" and not "^" because it is stored as a state of the new paragraph, not
  // as a character.
  TParagraph* second = editor_->GetBody()->FirstPar->NextSibling;
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->HasState(parstate::PageBreak));

  editor_->SetEditOptions(editor_->GetEditOptions() | QZOpt(qzAutoInsertRow));
  TParagraph* first = editor_->AddTable(2, 1, TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  TParagraph* table = first->ParentTable();
  Run("xdotool key Tab");
  // The table has two columns and one row, so the first Tab moves to the neighbouring cell and the
  // second finds no further cell.
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return editor_->GetTextCursor()->ActivePar == first->NextSibling; }, 5000));
  Run("xdotool key Tab");
  EXPECT_TRUE(pw::testing::PumpUntil([&] { return table->RowCount() == 2; }, 5000)) << "no row was appended";
  EXPECT_EQ(editor_->GetTextCursor()->ActivePar, table->LastRow()->FirstChild);
  EXPECT_TRUE(editor_->Focused()) << "Tab stays with the editor";
}

}  // namespace
}  // namespace qz::editor::testing
