// Painting the maker's data grid: 40 rows by 10 columns over the in-memory dataset, painted
// 1,000 times into its form's back buffer on the headless backend. Beside it, the yardstick:
// a plain loop that fills the same 400 cells and writes the same texts on a context of the
// same back buffer, which is the least any grid must do. Both report frames per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/gfx/device_context.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "tests/support/memory_dataset.h"

namespace {

constexpr int kRows = 40;
constexpr int kCols = 10;
constexpr int kRowHeight = 18;
constexpr int kTitleHeight = 20;
constexpr int kColWidth = 80;

struct Scene {
  pw::testing::TMemoryDataSet ds;
  pw::TDataSource source;
  std::unique_ptr<pw::TForm> form;
  qex::TqexDBGrid* grid = nullptr;

  Scene() {
    for (int c = 0; c < kCols; ++c) ds.AddColumn("F" + std::to_string(c), pw::TFieldType::ftString, 20);
    ds.Open();
    for (int r = 0; r < kRows + 10; ++r) {
      ds.Append();
      for (int c = 0; c < kCols; ++c) ds.Fields()[c]->SetAsString("R" + std::to_string(r) + " C" + std::to_string(c));
      ds.Post();
    }
    ds.First();
    source.SetDataSet(&ds);
    form = std::make_unique<pw::TForm>(nullptr);
    form->SetBounds(0, 0, kCols * kColWidth, kTitleHeight + kRows * kRowHeight);
    grid = new qex::TqexDBGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, form->ClientWidth(), form->ClientHeight());
    grid->SetDefaultRowHeight(kRowHeight);
    grid->GridStyle().SetUseStripes(true);
    grid->SetDataSource(&source);
    form->EndLoading();
    form->Show();
    pw::Application().ProcessMessages();
  }
  ~Scene() {
    form.reset();
    pw::Application().ProcessMessages();
  }
};

void GridPaint(benchmark::State& state) {
  Scene scene;
  if (scene.grid->RowCount() != kRows + 1 || scene.grid->ColCount() != kCols) {
    state.SkipWithError("the grid does not show 40 x 10 cells");
    return;
  }
  for (auto _ : state) {
    scene.grid->Invalidate();
    scene.form->PaintInvalid();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void FillAndText(benchmark::State& state) {
  Scene scene;
  std::vector<std::string> texts;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) texts.push_back("R" + std::to_string(r) + " C" + std::to_string(c));
  std::unique_ptr<pw::DeviceContext> dc = scene.form->MakeControlDC(scene.grid);
  pw::FontData font;
  font.Height = -11;
  for (auto _ : state) {
    dc->SelectFont(font);
    dc->SetBkMode(pw::TRANSPARENT);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const pw::TRect cell = pw::Bounds(c * kColWidth, kTitleHeight + r * kRowHeight, kColWidth, kRowHeight);
        dc->FillRect(cell, {pw::TBrushStyle::bsSolid, r % 2 ? 0xE5E5E5u : 0xA6CAF0u});
        dc->TextOut(cell.Left + 2, cell.Top + 2, texts[static_cast<std::size_t>(r * kCols + c)]);
      }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(GridPaint)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(FillAndText)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
