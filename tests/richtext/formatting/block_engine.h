// An engine that measures every character 100 pixels wide and 200 high (40 below the baseline)
// and every end mark 200 high, with minimum and maximum widths from the text; layout tests thus
// do not depend on fonts.
#ifndef TESTS_RICHTEXT_FORMATTING_BLOCK_ENGINE_H
#define TESTS_RICHTEXT_FORMATTING_BLOCK_ENGINE_H

#include <algorithm>

#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"

namespace qz::fmt::testing {

class BlockEngine : public qz::TQZRTFEngineBasis {
 public:
  void InitializePar(qz::TQZRTFDataBlock*, TParagraph* par, int) override {
    ++measured;
    par->CharMetrics.assign(static_cast<std::size_t>(par->CharCount), TQZCharMetric{});
    int run = 0, widest = 0;
    for (int i = 0; i < par->CharCount; ++i) {
      TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(i)];
      m.Height = 200;
      m.Descent = 40;
      m.Width = 100;
      run = par->Text[static_cast<std::size_t>(i)] == u' ' ? 0 : run + 100;
      widest = std::max(widest, run);
    }
    par->MinWidth = widest;
    par->MaxWidth = par->CharCount * 100;
    par->EndMarkHeight = 200;
    par->EndMarkDescent = 40;
    par->ExcludeState(parstate::Changed);
  }
  void SizeObject(int, TParagraph*, TQZTextObj*, int&, int&, int, int, int) override {}
  int measured = 0;
};

}  // namespace qz::fmt::testing

#endif  // TESTS_RICHTEXT_FORMATTING_BLOCK_ENGINE_H
