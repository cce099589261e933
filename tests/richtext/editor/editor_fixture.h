// A headless application on a manual clock with a shown form, and an editor on it, for the
// editor's tests. Every dispatched update code is recorded in order.
#ifndef TESTS_RICHTEXT_EDITOR_EDITOR_FIXTURE_H
#define TESTS_RICHTEXT_EDITOR_EDITOR_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "richtext/editor/editor_control.h"

namespace qz::editor::testing {

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    pw::Application().SetClock(&clock);
    pw::Application().ResetTerminated();
    form = std::make_unique<pw::TForm>(nullptr);
    form->SetBounds(0, 0, 400, 300);
  }
  ~EditorTest() override {
    form.reset();
    pw::Application().ProcessMessages();
    pw::Application().SetClock(nullptr);
  }
  // An editor on the shown form (owned by the form), recording its dispatched codes.
  TQZCustomRtfEdit* AddEditor() {
    auto* editor = new TQZCustomRtfEdit(form.get());
    editor->SetBounds(0, 0, 300, 200);
    editor->SetParent(form.get());
    Record(*editor);
    return editor;
  }
  void Record(TQZCustomRtfEdit& editor) {
    editor.AfterDelayedUpdate = [this](pw::TObject*, int& code, int) { dispatched.push_back(code); };
  }
  void ShowForm() {
    form->EndLoading();
    form->Show();
    Run();
  }
  void Run() { pw::Application().ProcessMessages(); }
  int Dispatched(int code) const { return static_cast<int>(std::count(dispatched.begin(), dispatched.end(), code)); }

  pw::TManualClock clock;
  std::unique_ptr<pw::TForm> form;
  std::vector<int> dispatched;
};

}  // namespace qz::editor::testing

#endif  // TESTS_RICHTEXT_EDITOR_EDITOR_FIXTURE_H
