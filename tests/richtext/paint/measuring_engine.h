// An engine that measures paragraphs with the real font measurer and stores what it finds as
// the paint engine does (heights, advances, ascents, the end mark), so that layout and caret
// tests see the line heights, baselines and breaks of the fonts the setup installs.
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
    StoreMeasure(par, m);
    par->ExcludeState(parstate::Changed);
  }
  void SizeObject(int, TParagraph*, TQZTextObj*, int&, int&, int, int, int) override {}

 private:
  ParagraphMeasurer& measurer_;
};

}  // namespace qz::paint::testing

#endif  // TESTS_RICHTEXT_PAINT_MEASURING_ENGINE_H
