// The on-line manual from F1 to the painted page, on the headless backend with the sample
// manual built in a temporary folder. Cold: the first request of a host screen, with the
// engine stopped and no viewer yet, so the engine starts, the viewer is made and set up, the
// contents tree is read and the page is loaded and painted. Warm: F1 on another control of
// the same screen while the viewer is open, so only the entry changes. Beside them, the
// yardstick: the same page loaded into a lone editor of the viewer's page size and painted,
// which is the least any viewer must do. All report milliseconds.
//
// Goals: warm under 16 ms (one frame), cold under 300 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/host_form.h"
#include "bench/temp_folder.h"
#include "controls/buttons.h"
#include "controls/flat_edit.h"
// The query component needs the cursor complete where its handle is let go.
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/query_component.h"
#include "manual/help_invoker.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/message_box.h"
#include "richtext/editor/rich_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// The sample manual, built once for the run.
const std::string& SampleManual() {
  static kvn::bench::TempFolder folder;
  static const std::string manual = [] {
    const std::string path = folder.Path() + "/manual";
    wuz::BuildManual(path, wuz::ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
    return path;
  }();
  return manual;
}

// A host screen pointed at the sample manual; a message box (a missing manual, a failed
// statement) ends the run with an error instead of waiting for an answer.
class Host {
 public:
  Host() {
    previous_box_ = pw::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      box_ = text;
      return pw::IDNO;
    });
    form = std::make_unique<pagewell::TForm1>(nullptr);
    form->EndLoading();
    form->Show();
    pw::Application().ProcessMessages();
    form->Helper->SetOLMDir(SampleManual());
  }
  ~Host() {
    form.reset();
    pw::Application().ProcessMessages();
    pw::SetMessageBoxHandler(previous_box_);
  }
  // The pointer to the middle of a control, then F1; the messages that follow, painting
  // included, are handled before it returns.
  void PressF1Over(const pw::TControl& control) {
    const pw::TPoint p = form->ScreenToClient(control.ClientToScreen({control.Width() / 2, control.Height() / 2}));
    pw::SimulateMouseMove(*form, p.X, p.Y);
    pw::SimulateKey(*form, pw::VK_F1);
    pw::Application().ProcessMessages();
  }
  // An error text when the viewer does not stand painted at the page of that code.
  std::string CheckShown(const std::string& page) const {
    if (!box_.empty()) return "a message box came up: " + box_;
    wuz::TqexWUZVForm* viewer = form->Helper->Viewer();
    if (viewer == nullptr || !viewer->Visible()) return "F1 did not open the viewer";
    kvn::TKVNQuery& wanted = viewer->Wanted();
    if (!wanted.Active() || wanted.IsEmpty()) return "the viewer is not at the page " + page;
    wanted.Last();
    if (wanted.FieldByName("_Page")->AsString() != page) return "the viewer is not at the page " + page;
    if (viewer->NeedsPaint()) return "the viewer is not painted";
    return {};
  }

  std::unique_ptr<pagewell::TForm1> form;

 private:
  pw::TMessageBoxHandler previous_box_;
  std::string box_;
};

void ColdF1(benchmark::State& state) {
  SampleManual();
  for (auto _ : state) {
    if (kvn::TKVNEngine::Instance().GetActive()) kvn::TKVNEngine::Instance().SetActive(false);
    Host host;
    const auto start = Clock::now();
    host.PressF1Over(*host.form->NameEdit);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    const std::string error = host.CheckShown("NameEdit");
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

void WarmF1(benchmark::State& state) {
  Host host;
  host.PressF1Over(*host.form->NameEdit);
  if (const std::string error = host.CheckShown("NameEdit"); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  bool onSave = false;
  for (auto _ : state) {
    onSave = !onSave;
    const pw::TControl& target = onSave ? static_cast<const pw::TControl&>(*host.form->SaveButton)
                                        : static_cast<const pw::TControl&>(*host.form->NameEdit);
    // The host comes forward again, as a user would click back into it.
    host.form->Show();
    pw::Application().ProcessMessages();
    const auto start = Clock::now();
    host.PressF1Over(target);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    const std::string error = host.CheckShown(onSave ? "SaveButton" : "NameEdit");
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

// The yardstick: the page the viewer shows for NameEdit, loaded into a lone editor of the
// same size on a form of its own and painted.
void LonePage(benchmark::State& state) {
  std::string document;
  int width = 0, height = 0;
  {
    Host host;
    host.PressF1Over(*host.form->NameEdit);
    if (const std::string error = host.CheckShown("NameEdit"); !error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    const wuz::TqexWUZVForm& viewer = *host.form->Helper->Viewer();
    kvn::TKVNQuery& versions = viewer.DocQry();
    for (versions.First(); document.empty() && !versions.Eof(); versions.Next())
      document = versions.FieldByName("_Document")->AsString();
    width = viewer.ViewPage().Width();
    height = viewer.ViewPage().Height();
  }
  if (document.empty()) {
    state.SkipWithError("the viewer read no page");
    return;
  }
  auto form = std::make_unique<pw::TForm>(nullptr);
  form->SetBounds(0, 0, width, height);
  auto* editor = new qz::editor::TQZRichText(form.get());
  editor->SetParent(form.get());
  editor->SetBounds(0, 0, width, height);
  editor->SetReadonly(true);
  form->EndLoading();
  form->Show();
  pw::Application().ProcessMessages();
  for (auto _ : state) {
    const auto start = Clock::now();
    editor->LoadFromString(document, "AUTO", false);
    editor->SetCPPosition(0);
    pw::Application().ProcessMessages();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (form->NeedsPaint()) {
      state.SkipWithError("the page is not painted");
      break;
    }
  }
  form.reset();
  pw::Application().ProcessMessages();
}

BENCHMARK(ColdF1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WarmF1)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LonePage)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
