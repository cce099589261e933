// The printer set-up dialog: it names the printer, offers the PDF printer's next file, and
// hands a file chosen with OK to the printer; Cancel, or no printer at all, changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/printer.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/edit.h"
#include "platform/ui/ext_controls.h"

namespace pw {
namespace {

// A printer that is not the PDF printer: its jobs have no file to choose.
class SetupTestPrinter : public TPrinter {
 public:
  std::string Name() const override { return "Office"; }

 protected:
  std::string JobFile() override { return {}; }
  bool Deliver(const std::string&, const TDeviceMode&) override { return false; }
};

class PrinterSetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetDialogHandler([this](TCustomForm& form) {
      auto* setup = dynamic_cast<TPrinterSetupForm*>(&form);
      ASSERT_NE(setup, nullptr);
      shown.push_back(setup->PrinterName().Caption() + "|" + setup->FileName().Text() +
                      (setup->FileName().Enabled() ? "" : "|disabled"));
      if (!typed.empty()) setup->FileName().SetText(typed);
      setup->SetModalResult(answer);
    });
  }
  void TearDown() override { SetDialogHandler(previous_); }

  std::vector<std::string> shown;  // printer name | file offered, per form shown
  std::string typed;               // typed into the file field
  TModalResult answer = mrOk;

 private:
  TDialogHandler previous_;
};

TEST_F(PrinterSetupDialogTest, OkHandsTheChosenFileToThePdfPrinter) {
  TPdfPrinter printer(72);
  printer.OutputFile = "/tmp/earlier.pdf";
  TPrinterSetupDialog dialog(nullptr);
  dialog.Printer = &printer;
  typed = "/tmp/chosen.pdf";
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(shown, std::vector<std::string>{"PDF|/tmp/earlier.pdf"});
  EXPECT_EQ(printer.OutputFile, "/tmp/chosen.pdf");
}

TEST_F(PrinterSetupDialogTest, CancelKeepsThePrinterAsItWas) {
  TPdfPrinter printer(72);
  TPrinterSetupDialog dialog(nullptr);
  dialog.Printer = &printer;
  typed = "/tmp/chosen.pdf";
  answer = mrCancel;
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(printer.OutputFile.empty());
}

TEST_F(PrinterSetupDialogTest, OtherPrintersOfferNoFileAndNoPrinterShowsNothing) {
  SetupTestPrinter office;
  TPrinterSetupDialog dialog(nullptr);
  dialog.Printer = &office;
  EXPECT_TRUE(dialog.Execute());
  dialog.Printer = nullptr;
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(shown, std::vector<std::string>{"Office||disabled"});
}

}  // namespace
}  // namespace pw
