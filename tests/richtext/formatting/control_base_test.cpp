// The control base as the engine reaches a control: through the base class only.
#include "richtext/formatting/control_base.h"

#include <gtest/gtest.h>

#include <vector>

#include "richtext/document/data_collection.h"
#include "tests/platform/ui/ui_fixture.h"

namespace qz::fmt::testing {
namespace {

// A control that shows its own document and records the load and save codes it is told.
class ShowingControl : public TQZCustomRTFControl {
 public:
  using TQZCustomRTFControl::TQZCustomRTFControl;
  doc::TQZRTFDataCollection* GetDocument() override { return &document; }
  qz::TQZRTFEngineBasis* GetEngine() override { return nullptr; }
  void NotifyLoadSave(int code) override { codes.push_back(code); }

  doc::TQZRTFDataCollection document;
  std::vector<int> codes;
};

using ControlBaseTest = pw::UiTest;

TEST_F(ControlBaseTest, AControlOnAFormAnswersThroughTheBase) {
  auto* control = new ShowingControl(form.get());
  control->SetParent(form.get());
  TQZCustomRTFControl& base = *control;
  EXPECT_EQ(base.GetDocument(), &control->document);
  EXPECT_EQ(base.ReservedQueryA(), -1);
  EXPECT_EQ(base.ReservedQueryB(), 0);
  for (int code : {qzlsBeforeLoad, qzlsAfterLoad, qzlsBeforeSave, qzlsAfterSave}) base.NotifyLoadSave(code);
  EXPECT_EQ(control->codes, (std::vector<int>{2, 3, 4, 5}));
  ShowForm();  // a control that paints nothing of its own still takes part in painting
}

}  // namespace
}  // namespace qz::fmt::testing
