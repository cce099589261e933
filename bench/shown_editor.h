// An editor of the given class on a shown 800 x 600 form, focused, on a manual clock, with a
// page loaded and the caret placed: the setting of the editor benchmarks.
#ifndef BENCH_SHOWN_EDITOR_H
#define BENCH_SHOWN_EDITOR_H

#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/form.h"

template <typename Editor>
struct ShownEditor {
  pw::TManualClock clock;
  std::unique_ptr<pw::TForm> form;
  Editor* editor = nullptr;

  ShownEditor(const std::string& text, int caret) {
    pw::Application().SetClock(&clock);
    form = std::make_unique<pw::TForm>(nullptr);
    form->SetBounds(0, 0, 800, 600);
    editor = new Editor(form.get());
    editor->SetBounds(0, 0, 780, 580);
    editor->SetParent(form.get());
    form->EndLoading();
    form->Show();
    editor->LoadFromString(text, "ANSI", true);
    editor->SetFocus();
    editor->SetCPPosition(caret);
    Run();
  }
  ~ShownEditor() {
    form.reset();
    pw::Application().ProcessMessages();
    pw::Application().SetClock(nullptr);
  }
  ShownEditor(const ShownEditor&) = delete;
  ShownEditor& operator=(const ShownEditor&) = delete;
  static void Run() { pw::Application().ProcessMessages(); }
};

#endif  // BENCH_SHOWN_EDITOR_H
