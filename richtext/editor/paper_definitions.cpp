/*
 * Builds and searches a list of paper sizes held in twips. ReadPaperSizes drops the unlocked
 * entries, asks the function held by QZPrinterPaperSource for papers, and turns to a built-in
 * table only when that read did not succeed and the list is empty. Both lookups walk from the end,
 * so of equal candidates the latest added wins. The source is a single object shared by all
 * collections, so a replacement takes effect at the next read from the printer.
 */
#include "richtext/editor/paper_definitions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "richtext/document/print_parameter.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/model/units.h"

namespace qz::editor {

AnsiString TQZPaperDefinition::GetDisplayName() const {
  char size[48];
  std::snprintf(size, sizeof size, ": %d X %d", static_cast<int>(Width), static_cast<int>(Height));
  return Name + "=" + DisplayName + size;
}

int TQZPaperDefinition::CompareSize(std::int32_t width, std::int32_t height) const {
  if (std::abs(Width - width) < kQZPaperSizeTolerance && std::abs(Height - height) < kQZPaperSizeTolerance) return 0;
  // This does not order sizes: 100 x 300 against 300 x 100 gives -1 both ways round, so it cannot
  // serve as a sort criterion.
  return Width < width || Height < height ? -1 : 1;
}

TQZPrinterPaperSource& QZPrinterPaperSource() {
  static TQZPrinterPaperSource source = [] { return std::vector<TQZPrinterPaper>{}; };
  return source;
}

// The reference lasts only until Items grows again, since the vector may move its elements.
TQZPaperDefinition& TQZPaperDefinitionCollection::Add() { return Items.emplace_back(); }

int TQZPaperDefinitionCollection::IndexOfCode(std::int32_t code) const {
  for (int i = static_cast<int>(Items.size()) - 1; i >= 0; --i)
    if (Items[static_cast<std::size_t>(i)].DEFCode == code) return i;
  return -1;
}

int TQZPaperDefinitionCollection::IndexOfSize(std::int32_t width, std::int32_t height) const {
  int anyCode = -1;
  for (int i = static_cast<int>(Items.size()) - 1; i >= 0; --i) {
    const TQZPaperDefinition& item = Items[static_cast<std::size_t>(i)];
    if (item.CompareSize(width, height) != 0) continue;
    if (item.DEFCode != 0 && item.DEFCode != kQZUserPaperCode) return i;
    // A match with code 0 or 256 is only remembered, the first one met from the end, while the
    // walk goes on for one with another code.
    if (anyCode < 0) anyCode = i;
  }
  return anyCode;
}

namespace {

struct BuiltInPaper {
  std::int32_t Code;
  bool Inch;
  double Width, Height;
  const char* Name;
};

constexpr BuiltInPaper kBuiltInPapers[] = {
    {-1, false, 21.0, 29.0, "Custom"},
    {1, true, 8.5, 11, "Letter 8 1/2 x 11 in"},
    {5, true, 8.5, 14, "Legal 8 1/2 x 14 in"},
    {7, true, 7.25, 10.5, "Executive 7.25 x 10.5 in"},
    {-1, false, 59.4, 84.0, "DIN A1 594 x 840 mm"},
    {-1, false, 42.0, 59.4, "DIN A2 420 x 594 mm"},
    {8, false, 29.7, 42.0, "DIN A3 297 x 420 mm"},
    {9, false, 21.0, 29.7, "DIN A4 210 x 297 mm"},
    {11, false, 14.8, 21.0, "DIN A5 148 x 210 mm"},
    {70, false, 10.5, 14.8, "DIN A6 105 x 148 mm"},
};

int PaperTwips(bool inch, double value) { return inch ? InchToTwips(value) : CmToTwips(value); }

}  // namespace

// A printer that fails while it is asked leaves the list to the built-in sizes.
bool TQZPaperDefinitionCollection::ReadFromPrinter() {
  try {
    // The whole list is fetched before the first Add, so a source that throws leaves Items
    // untouched. An empty function counts as a source without papers.
    const std::vector<TQZPrinterPaper> papers = QZPrinterPaperSource() ? QZPrinterPaperSource()() : std::vector<TQZPrinterPaper>{};
    for (const TQZPrinterPaper& paper : papers) {
      if (paper.Width <= 0 || paper.Height <= 0 || paper.Code == 0) continue;
      TQZPaperDefinition& item = Add();
      // Hundredths of the reported tenths of a millimetre are centimetres: 2100 becomes 21.0 cm.
      item.Width = CmToTwips(paper.Width / 100.0);
      item.Height = CmToTwips(paper.Height / 100.0);
      item.DEFCode = paper.Code;
      item.DisplayName = paper.Name;
    }
    return !papers.empty();
  } catch (...) {
    return false;
  }
}

void TQZPaperDefinitionCollection::ReadPaperSizes(bool fromPrinter) {
  // Returns before the erase, so the present list stays whole.
  if (NoPrinterInstalled) return;
  Items.erase(std::remove_if(Items.begin(), Items.end(), [](const TQZPaperDefinition& item) { return !item.Locked; }),
              Items.end());
  bool fromPrinterRead = false;
  if (fromPrinter && owner_ != nullptr &&
      !owner_->PrintParameter().PrintOptions.Contains(doc::TQZPrintOption::qzDontReadPapernamesFromPrinter))
    fromPrinterRead = ReadFromPrinter();
  // Locked entries that survived are enough to keep the built-in sizes out.
  if (fromPrinterRead || !Items.empty()) return;
  for (const BuiltInPaper& paper : kBuiltInPapers) {
    const int width = PaperTwips(paper.Inch, paper.Width);
    const int height = PaperTwips(paper.Inch, paper.Height);
    if (IndexOfSize(width, height) >= 0) continue;
    TQZPaperDefinition& item = Add();
    item.Width = width;
    item.Height = height;
    item.DEFCode = paper.Code;
    item.DisplayName = paper.Name;
  }
}

}  // namespace qz::editor
