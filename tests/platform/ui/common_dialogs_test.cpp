// The common dialogs as the dialog service answers them: what a confirmation copies back,
// what a cancel leaves alone, the extension a bare file name gets, the checks on the print
// dialog's numbers, and the input box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

// Runs the common dialogs without a user: a handler set with SetDialogHandler receives the form
// being shown, fills in its fields and presses a button. Answer installs such a handler around a
// test's function and counts the forms in shownForms; the test then calls Execute or InputQuery
// and checks the result and what was copied back. The handler must be in place before the dialog
// runs, and it stays until another Answer replaces it or the destructor removes it. File tests
// work in a temporary folder that the fixture creates and deletes. Two tests build the dialog
// forms directly instead.
class CommonDialogsTest : public UiTest {
 protected:
  CommonDialogsTest() {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    folder = std::filesystem::temp_directory_path() / ("common_dialogs_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  ~CommonDialogsTest() override {
    // The handlers hold this and references to a test's locals, so they are removed here; left in
    // place, a later dialog would call into destroyed objects.
    SetDialogHandler(nullptr);
    SetMessageBoxHandler(nullptr);
    std::filesystem::remove_all(folder);
  }
  // Every modal form is answered by the function.
  void Answer(std::function<void(TCustomForm&)> answer) {
    // The function is moved into the handler because the parameter ends with Answer while the
    // handler is used later. What it captured by reference must still be alive when a dialog runs.
    SetDialogHandler([this, answer = std::move(answer)](TCustomForm& shown) {
      ++shownForms;
      answer(shown);
    });
  }
  // The form must have a TEdit of this name, since the result of the cast is dereferenced.
  static TEdit& Edit(TCustomForm& form, const char* name) { return *dynamic_cast<TEdit*>(form.FindComponent(name)); }
  // Calls Click directly, without mouse messages, so the press has taken effect when this returns.
  // It works on any control, not only on buttons.
  static void Press(TCustomForm& form, const char* name) { dynamic_cast<TControl*>(form.FindComponent(name))->Click(); }

  std::filesystem::path folder;
  int shownForms = 0;
};

TEST_F(CommonDialogsTest, FiltersSplitIntoDescriptionAndPatternPairs) {
  // The six parts between the bars make three pairs; the semicolon inside "*.QZT;*.HTM" does not
  // split, so that pattern stays whole.
  const auto pairs = SplitFilter("Text (*.txt)|*.TXT|Pages|*.QZT;*.HTM|All|*.*");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].first, "Pages");
  EXPECT_EQ(pairs[1].second, "*.QZT;*.HTM");
  // An empty filter gives no pairs at all, not one pair of empty strings.
  EXPECT_TRUE(SplitFilter("").empty());
  const auto odd = SplitFilter("Text|*.txt|Dangling");
  ASSERT_EQ(odd.size(), 2u) << "a description without its pattern still counts as a pair";
  EXPECT_EQ(odd[1].second, "");
}

TEST_F(CommonDialogsTest, FileDialogGivesTheFullNameWithThePairsExtension) {
  struct Case {
    const char* typed;
    int index;
    const char* defaultExt;
    const char* expected;
  };
  // The index counts from 1: index 2 picks Pages, whose first pattern *.QZT turns "notes" into
  // "notes.QZT". The default extension may be written with or without its dot. For "notes.v2" the
  // last part already counts as an extension, so *.TXT is not added.
  const Case cases[] = {
      {"notes", 2, "RTF", "notes.QZT"},     // the chosen pair's first pattern
      {"notes", 3, ".RTF", "notes.RTF"},    // "*.*" names none: the default extension
      {"notes.v2", 1, "RTF", "notes.v2"},   // a name with an extension keeps it
      {"notes", 1, "", "notes"},            // without a default extension nothing is added
      {"notes", 9, "RTF", "notes.TXT"},     // an index past the pairs counts as the first
  };
  for (const Case& c : cases) {
    TSaveDialog dialog(nullptr);
    dialog.Filter = "Text|*.TXT|Pages|*.QZT;*.HTM|All|*.*";
    dialog.DefaultExt = c.defaultExt;
    dialog.InitialDir = folder.string();
    Answer([&](TCustomForm& form) {
      Edit(form, "FileName").SetText(c.typed);
      Edit(form, "FilterIndex").SetText(std::to_string(c.index));
      Press(form, "OK");
    });
    ASSERT_TRUE(dialog.Execute()) << c.typed;
    EXPECT_EQ(dialog.FileName, (folder / c.expected).string()) << c.typed << " " << c.index;
    // Index 9 lies past the three pairs and comes back as 1; a valid index comes back as typed.
    EXPECT_EQ(dialog.FilterIndex, c.index > 3 ? 1 : c.index);
  }
  // An absolute name ignores the folder.
  TOpenDialog open(nullptr);
  open.InitialDir = folder.string();
  Answer([](TCustomForm& form) {
    Edit(form, "FileName").SetText("/tmp/elsewhere.txt");
    Press(form, "OK");
  });
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/tmp/elsewhere.txt");
}

TEST_F(CommonDialogsTest, FileDialogStartsFromTheNameAndKeepsItOnCancel) {
  TOpenDialog dialog(nullptr);
  // The full name is split for display: the folder goes to the Folder box and "start.txt" to
  // FileName.
  dialog.FileName = (folder / "start.txt").string();
  dialog.FilterIndex = 2;
  std::string shownName, shownFolder, shownIndex;
  Answer([&](TCustomForm& form) {
    shownName = Edit(form, "FileName").Text();
    shownFolder = Edit(form, "Folder").Text();
    shownIndex = Edit(form, "FilterIndex").Text();
    // The name is changed before cancelling, so the check on dialog.FileName proves that the edit
    // was thrown away.
    Edit(form, "FileName").SetText("other.txt");
    Press(form, "Cancel");
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(shownName, "start.txt");
  EXPECT_EQ(shownFolder, folder.string());
  EXPECT_EQ(shownIndex, "2");
  EXPECT_EQ(dialog.FileName, (folder / "start.txt").string());

  Answer([](TCustomForm& form) {
    Edit(form, "FileName").SetText("");
    Press(form, "OK");
  });
  EXPECT_FALSE(dialog.Execute()) << "no name, no file";
}

TEST_F(CommonDialogsTest, SaveDialogAsksBeforeReplacingAFile) {
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // dialog looks for it.
  std::ofstream(folder / "taken.txt") << "x";
  TSaveDialog dialog(nullptr);
  dialog.InitialDir = folder.string();
  dialog.Options |= ofOverwritePrompt;
  int boxes = 0;
  SetMessageBoxHandler([&](const AnsiString&, const AnsiString&, unsigned flags) {
    ++boxes;
    // The low four bits of the flags select the set of buttons; icon and default button flags lie
    // above them.
    EXPECT_EQ(flags & 0xF, MB_YESNO);
    // The first question is answered no, which brings the dialog up again, and the second yes,
    // which accepts the name: two boxes and two forms.
    return boxes == 1 ? IDNO : IDYES;
  });
  Answer([](TCustomForm& form) {
    Edit(form, "FileName").SetText("taken.txt");
    Press(form, "OK");
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(shownForms, 2) << "no shows the dialog again";

  // Without the option, and for opening, nobody asks.
  boxes = 0;
  dialog.Options &= ~ofOverwritePrompt;
  ASSERT_TRUE(dialog.Execute());
  TOpenDialog open(nullptr);
  open.InitialDir = folder.string();
  // The option is set on an open dialog, and the handler still answers with the existing
  // "taken.txt", so only the kind of dialog can explain why no box appears.
  open.Options |= ofOverwritePrompt;
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(boxes, 0);
}

TEST_F(CommonDialogsTest, FontDialogCopiesTheChoiceBackOnlyOnOk) {
  TFontDialog dialog(nullptr);
  dialog.Font.SetName("Arial");
  dialog.Font.SetSize(12);
  dialog.Font.SetColor(clRed);
  Answer([](TCustomForm& form) {
    // Casting to a reference throws std::bad_cast if another kind of form is shown, so a wrong
    // dialog cannot pass unnoticed.
    auto& font = dynamic_cast<TFontDialogForm&>(form);
    EXPECT_EQ(font.NameEdit().Text(), "Arial");
    EXPECT_EQ(font.SizeEdit().Text(), "12");
    font.NameEdit().SetText("Courier New");
    font.SizeEdit().SetText("16");
    font.StyleBox(TFontStyle::fsItalic).SetChecked(true);
    Press(form, "Cancel");
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Font.Name(), "Arial");

  Answer([](TCustomForm& form) {
    auto& font = dynamic_cast<TFontDialogForm&>(form);
    font.NameEdit().SetText("Courier New");
    font.SizeEdit().SetText("16");
    font.StyleBox(TFontStyle::fsItalic).SetChecked(true);
    Press(form, "OK");
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Font.Name(), "Courier New");
  EXPECT_EQ(dialog.Font.Size(), 16);
  EXPECT_TRUE(dialog.Font.Style().Contains(TFontStyle::fsItalic));
  EXPECT_FALSE(dialog.Font.Style().Contains(TFontStyle::fsBold));
  EXPECT_EQ(dialog.Font.Color(), clRed) << "the colour passes through";

  // Without face and size selection the boxes start empty; left empty they give none.
  dialog.Options = fdNoFaceSel | fdNoSizeSel;
  Answer([](TCustomForm& form) {
    auto& font = dynamic_cast<TFontDialogForm&>(form);
    EXPECT_EQ(font.NameEdit().Text(), "");
    EXPECT_EQ(font.SizeEdit().Text(), "");
    Press(form, "OK");
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Font.Name(), "");
  EXPECT_EQ(dialog.Font.Size(), 0);
}

TEST_F(CommonDialogsTest, PrintDialogKeepsItsNumbersInRange) {
  struct Case {
    TPrintRange range;
    const char *from, *to, *copies;
    std::uint32_t options;
    TPrintRange gotRange;
    int gotFrom, gotTo, gotCopies;
  };
  // In the second row 9 is clamped to 5 and 0 to 1, and the pair is then put in order as 1 to 5;
  // zero copies become 1. In the last row page numbers are not offered, so the range falls back to
  // all pages, but the typed 2 and 3 are still copied back.
  const Case cases[] = {
      {TPrintRange::prPageNums, "2", "4", "3", poPageNums, TPrintRange::prPageNums, 2, 4, 3},
      {TPrintRange::prPageNums, "9", "0", "0", poPageNums, TPrintRange::prPageNums, 1, 5, 1},  // clamped, ordered
      {TPrintRange::prPageNums, "x", "", "-2", poPageNums, TPrintRange::prPageNums, 1, 5, 1},  // no numbers
      {TPrintRange::prSelection, "1", "5", "1", poPageNums, TPrintRange::prAllPages, 1, 5, 1},  // not offered
      {TPrintRange::prSelection, "1", "5", "1", poPageNums | poSelection, TPrintRange::prSelection, 1, 5, 1},
      {TPrintRange::prPageNums, "2", "3", "1", 0, TPrintRange::prAllPages, 2, 3, 1},
  };
  for (const Case& c : cases) {
    // A fresh dialog for each case, so that numbers copied back by one row do not become the start
    // of the next.
    TPrintDialog dialog(nullptr);
    dialog.Options = c.options;
    dialog.MinPage = 1;
    dialog.MaxPage = 5;
    dialog.FromPage = 1;
    dialog.ToPage = 5;
    Answer([&](TCustomForm& form) {
      auto& print = dynamic_cast<TPrintDialogForm&>(form);
      EXPECT_EQ(print.RangeBox(TPrintRange::prSelection).Enabled(), (c.options & poSelection) != 0);
      // SetRange is called even when the box is disabled; that is how the fourth row asks for a
      // selection that Execute must turn into all pages.
      print.SetRange(c.range);
      print.FromEdit().SetText(c.from);
      print.ToEdit().SetText(c.to);
      print.CopiesEdit().SetText(c.copies);
      Press(form, "OK");
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.PrintRange, c.gotRange) << c.from << "-" << c.to;
    EXPECT_EQ(dialog.FromPage, c.gotFrom) << c.from << "-" << c.to;
    EXPECT_EQ(dialog.ToPage, c.gotTo) << c.from << "-" << c.to;
    EXPECT_EQ(dialog.Copies, c.gotCopies) << c.copies;
  }
}

TEST_F(CommonDialogsTest, PrintRangeBoxesWorkAsOneGroup) {
  TPrintDialogForm form(nullptr);
  form.SetRange(TPrintRange::prAllPages);
  form.RangeBox(TPrintRange::prPageNums).Click();
  EXPECT_EQ(form.Range(), TPrintRange::prPageNums);
  EXPECT_FALSE(form.RangeBox(TPrintRange::prAllPages).Checked());
  // The second click hits a box that is already checked, where an ordinary check box would switch
  // off.
  form.RangeBox(TPrintRange::prPageNums).Click();
  EXPECT_TRUE(form.RangeBox(TPrintRange::prPageNums).Checked()) << "a click never leaves none checked";
}

TEST_F(CommonDialogsTest, InputBoxGivesTheEditedTextOnOkOnly) {
  // InputQuery takes the starting text from value and writes the answer back into the same
  // variable, so cancelling must leave "start" in it.
  AnsiString value = "start";
  Answer([](TCustomForm& form) {
    EXPECT_EQ(form.Text(), "Caption");
    EXPECT_EQ(Edit(form, "Value").Text(), "start");
    Edit(form, "Value").SetText("typed");
    Press(form, "Cancel");
  });
  EXPECT_FALSE(InputQuery("Caption", "Prompt", value));
  EXPECT_EQ(value, "start");
  Answer([](TCustomForm& form) {
    Edit(form, "Value").SetText("typed");
    Press(form, "OK");
  });
  EXPECT_TRUE(InputQuery("Caption", "Prompt", value));
  EXPECT_EQ(value, "typed");
}

// Every common dialog gives its buttons the one size the program's other dialogs use, and no
// part of it touches another or comes nearer than 8 pixels to the dialog's right edge.
TEST_F(CommonDialogsTest, DialogsKeepOneButtonSizeAndTheirPartsApart) {
  // The forms are only built, never shown, so the layout is checked as their constructors leave
  // it.
  std::vector<std::unique_ptr<TForm>> forms;
  forms.push_back(std::make_unique<TFileDialogForm>(nullptr));
  forms.push_back(std::make_unique<TFontDialogForm>(nullptr));
  forms.push_back(std::make_unique<TPrintDialogForm>(nullptr));
  forms.push_back(std::make_unique<TPrinterSetupForm>(nullptr));
  for (const auto& form : forms) {
    SCOPED_TRACE(form->Text());
    int buttons = 0;
    for (int i = 0; i < form->ControlCount(); ++i) {
      const TControl* part = form->Controls(i);
      const TRect r = part->BoundsRect();
      if (dynamic_cast<const TDialogButton*>(part) != nullptr) {
        ++buttons;
        EXPECT_EQ(90, r.Width());
        EXPECT_EQ(25, r.Height());
      }
      // Right is the first column past the part, so at most Width() - 8 leaves 8 free columns. The
      // width is the form's, as the parts' bounds are relative to the form.
      EXPECT_LE(r.Right, form->Width() - 8) << "a part " << r.Right << " pixels from the left";
      // Starting at i + 1 compares each pair once and never a part with itself.
      for (int j = i + 1; j < form->ControlCount(); ++j)
        EXPECT_TRUE(r.Intersect(form->Controls(j)->BoundsRect()).IsEmpty())
            << "parts " << i << " and " << j << " overlap";
    }
    EXPECT_EQ(2, buttons);
  }
}

}  // namespace
}  // namespace pw
