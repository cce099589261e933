// The paper sizes an editor offers the user: read from the current printer when there is one,
// else the built-in list of common sizes.
#ifndef RICHTEXT_EDITOR_PAPER_DEFINITIONS_H
#define RICHTEXT_EDITOR_PAPER_DEFINITIONS_H

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/ansi_string.h"

namespace qz::editor {

using pw::AnsiString;
class TQZCustomRtfEdit;

// The system's code of a user-defined paper size.
constexpr std::int32_t kQZUserPaperCode = 256;
// Sizes closer than this (twips, on both sides) count as the same paper.
constexpr std::int32_t kQZPaperSizeTolerance = 14;

// One paper size (twips); DEFCode is the system's paper code, 256 for a user-defined size, -1
// or 0 for none. A Locked definition survives ReadPaperSizes.
struct TQZPaperDefinition {
  AnsiString Name, DisplayName;
  std::int32_t Width = 0, Height = 0;
  std::int32_t DEFCode = 0;
  bool Locked = false;

  // "Name=DisplayName: Width X Height".
  AnsiString GetDisplayName() const;
  void Assign(const TQZPaperDefinition& source) { *this = source; }
  // 0 for the same size within the tolerance; -1 when smaller on a side, else 1.
  int CompareSize(std::int32_t width, std::int32_t height) const;
};

// A paper as the printer reports it: sizes in tenths of a millimetre.
struct TQZPrinterPaper {
  std::int32_t Code = 0;
  std::int32_t Width = 0, Height = 0;
  AnsiString Name;
};
// The current printer's papers; this platform has no printer layer, so the default source
// reports none. Tests and hosts with printers install their own.
using TQZPrinterPaperSource = std::function<std::vector<TQZPrinterPaper>()>;
TQZPrinterPaperSource& QZPrinterPaperSource();

class TQZPaperDefinitionCollection {
 public:
  explicit TQZPaperDefinitionCollection(TQZCustomRtfEdit* owner) : owner_(owner) {}
  TQZCustomRtfEdit* Owner() const { return owner_; }

  // The last definition with the code; -1 when none.
  int IndexOfCode(std::int32_t code) const;
  // The last definition of a system paper code (neither 0 nor 256) with the size, else the
  // last of any code with the size; -1 when none.
  int IndexOfSize(std::int32_t width, std::int32_t height) const;
  // Drops every unlocked definition and reads the printer's papers (when asked and allowed),
  // falling back to the built-in list when the collection stayed empty. Does nothing at all
  // on a machine without printers.
  void ReadPaperSizes(bool fromPrinter);
  TQZPaperDefinition& Add();

  std::vector<TQZPaperDefinition> Items;

 private:
  bool ReadFromPrinter();
  TQZCustomRtfEdit* owner_;
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_PAPER_DEFINITIONS_H
