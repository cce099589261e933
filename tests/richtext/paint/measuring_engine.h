// An engine that measures paragraphs with the real font measurer, so that caret tests see the
// line heights, advances and breaks of the fonts the setup installs.
#ifndef TESTS_RICHTEXT_PAINT_MEASURING_ENGINE_H
#define TESTS_RICHTEXT_PAINT_MEASURING_ENGINE_H

#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paragraph_measure.h"

namespace qz::paint::testing {

class MeasuringEngine : public qz::TQZRTFEngineBasis {
 public:
  explicit MeasuringEngine(ParagraphMeasurer& measurer) : measurer_(measurer) {}
  void InitializePar(qz::TQZRTFDataBlock*, TParagraph* par, int) override {
    ParagraphMeasure m;
    measurer_.Measure(par, m);
    par->CharMetrics.assign(static_cast<std::size_t>(par->CharCount), TQZCharMetric{});
    for (int i = 0; i < par->CharCount && i < static_cast<int>(m.Chars.size()); ++i) {
      const CharMeasure& c = m.Chars[static_cast<std::size_t>(i)];
      TQZCharMetric& out = par->CharMetrics[static_cast<std::size_t>(i)];
      // Heights and advances are all the caret needs; the baseline split is left out.
      out.Height = static_cast<std::uint16_t>(c.Height);
      out.Width = static_cast<std::uint16_t>(c.Width);
    }
    par->EndMarkHeight = static_cast<std::uint16_t>(m.EmptyLineHeight);
    par->ExcludeState(parstate::Changed);
  }
  void SizeObject(int, TParagraph*, TQZTextObj*, int&, int&, int, int, int) override {}

 private:
  ParagraphMeasurer& measurer_;
};

}  // namespace qz::paint::testing

#endif  // TESTS_RICHTEXT_PAINT_MEASURING_ENGINE_H
