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

// Counts what the dispatched codes did: full reformats (through the edit-box sizing each of
// them runs), command-state updates, caret updates (CursorMoved) and invalidations.
class CountingEditor : public TQZCustomRtfEdit {
 public:
  using TQZCustomRtfEdit::TQZCustomRtfEdit;
  void AutoSizeEditBox() override { ++Reformats; }
  void UpdateCommandStates() override { ++CommandStates; }
  void CursorMoved() override {
    ++CaretUpdates;
    TQZCustomRtfEdit::CursorMoved();
  }
  void Invalidate() override {
    ++Invalidations;
    TQZCustomRtfEdit::Invalidate();
  }
  int Reformats = 0, CommandStates = 0, CaretUpdates = 0, Invalidations = 0;
};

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
  CountingEditor* AddEditor(int top = 0) {
    auto* editor = new CountingEditor(form.get());
    editor->SetBounds(0, top, 300, 120);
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
  // The form shown with the editor focused and every start-up code dispatched.
  CountingEditor* FocusedEditor() {
    CountingEditor* editor = AddEditor();
    ShowForm();
    editor->SetFocus();
    Run();
    dispatched.clear();
    editor->Reformats = editor->CommandStates = editor->CaretUpdates = editor->Invalidations = 0;
    return editor;
  }
  void Run() { pw::Application().ProcessMessages(); }
  int Dispatched(int code) const { return static_cast<int>(std::count(dispatched.begin(), dispatched.end(), code)); }

  pw::TManualClock clock;
  std::unique_ptr<pw::TForm> form;
  std::vector<int> dispatched;
};

}  // namespace qz::editor::testing

#endif  // TESTS_RICHTEXT_EDITOR_EDITOR_FIXTURE_H
