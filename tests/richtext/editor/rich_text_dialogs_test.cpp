// The editor's own dialogs, answered through the dialog service as a person would answer them:
// the filter pair and save-as extension rules, saving under the chosen pair and loading back,
// the can-close question, fonts applied to the selection, hyperlinks and merge fields, the
// print dialog and the table-size picker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/printer.h"
#include "platform/packs/table_size_picker.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/edit.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "richtext/document/data_block.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/print_parameter.h"
#include "richtext/document/security_modes.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_commands.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/editor/page_setup_dialog.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/ui_strings.h"
#include "tests/platform/gfx/pdf_tools.h"
#include "tests/richtext/editor/editor_layout.h"
#include "tests/richtext/editor/rich_text_fixture.h"

namespace qz::editor {
namespace {

// Answers every modal form with the script's function while it lives; counts the forms.
class DialogAnswers {
 public:
  // The previous handler is kept and put back by the destructor, so these objects can follow one
  // another in nested blocks as long as the last one made goes first. The answer runs while the
  // form is being shown modally and has to close it, usually by pressing a button.
  explicit DialogAnswers(std::function<void(pw::TCustomForm&)> answer) : answer_(std::move(answer)) {
    previous_ = pw::SetDialogHandler([this](pw::TCustomForm& form) {
      ++Shown;
      answer_(form);
    });
  }
  ~DialogAnswers() { pw::SetDialogHandler(previous_); }
  // The installed handler points at this object, and a copy would put the previous handler back a
  // second time.
  DialogAnswers(const DialogAnswers&) = delete;
  DialogAnswers& operator=(const DialogAnswers&) = delete;
  // Goes up before the answer runs, so a form counts even if its answer throws. A value of 0 is
  // how tests prove that no dialog opened.
  int Shown = 0;

 private:
  std::function<void(pw::TCustomForm&)> answer_;
  pw::TDialogHandler previous_;
};

// Answers every message box with one button; keeps the texts.
class BoxAnswers {
 public:
  // button is copied into the handler because the parameter is gone when the constructor returns,
  // while this stays valid until the destructor puts the old handler back.
  explicit BoxAnswers(int button) {
    previous_ = pw::SetMessageBoxHandler([this, button](const AnsiString& text, const AnsiString&, unsigned) {
      Texts.push_back(text);
      return button;
    });
  }
  ~BoxAnswers() { pw::SetMessageBoxHandler(previous_); }
  BoxAnswers(const BoxAnswers&) = delete;
  BoxAnswers& operator=(const BoxAnswers&) = delete;
  // In the order shown, without captions; an empty list proves that nothing was asked.
  std::vector<AnsiString> Texts;

 private:
  pw::TMessageBoxHandler previous_;
};

// A missing component and one of another type both end as null in the cast. It throws instead of
// using an ASSERT, since those macros cannot be used in a function that returns a value.
pw::TEdit& EditOf(pw::TCustomForm& form, const char* name) {
  auto* edit = dynamic_cast<pw::TEdit*>(form.FindComponent(name));
  if (edit == nullptr) throw std::runtime_error(std::string("no edit ") + name);
  return *edit;
}

pw::TCheckBox& BoxOf(pw::TCustomForm& form, const char* name) {
  auto* box = dynamic_cast<pw::TCheckBox*>(form.FindComponent(name));
  if (box == nullptr) throw std::runtime_error(std::string("no box ") + name);
  return *box;
}

// Clicks the button rather than setting the modal result, so what the form does on that button,
// such as checking its fields, runs as well.
void Press(pw::TCustomForm& form, const char* button) {
  auto* control = dynamic_cast<pw::TControl*>(form.FindComponent(button));
  if (control == nullptr) throw std::runtime_error(std::string("no button ") + button);
  control->Click();
}

// Binary mode keeps line ends as they were written, so a test can compare "\r\n" exactly. A file
// that cannot be opened gives an empty string.
std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class RichTextDialogsTest : public testing::RichTextTest {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique, so test processes running side by
    // side do not touch each other's files.
    dir = std::filesystem::temp_directory_path() /
          ("rich_text_dialogs_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    ShowForm();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Fills the file dialog and confirms it.
  std::function<void(pw::TCustomForm&)> ChooseFile(const std::string& name, int filterIndex) {
    // name and filterIndex are copied because the function runs after ChooseFile has returned. dir
    // is read through this only when the dialog is up.
    return [this, name, filterIndex](pw::TCustomForm& form) {
      // A cast to a reference throws when some other form is shown, so the wrong dialog cannot
      // pass unnoticed.
      auto& dialog = dynamic_cast<pw::TFileDialogForm&>(form);
      dialog.FileNameEdit().SetText(name);
      // Replaces whatever folder the dialog opened with, which keeps the files inside the test's
      // own folder.
      dialog.FolderEdit().SetText(dir.string());
      dialog.SetFilterIndex(filterIndex);
      Press(form, "OK");
    };
  }
  std::string BodyText() {
    AnsiString text;
    rich->GetAsANSIText(text);
    return text;
  }

  std::filesystem::path dir;
};

// ---------------------------------------------------------------- filter pairs

TEST_F(RichTextDialogsTest, FilterIndexNamesTheFirstPairWithTheExtension) {
  const AnsiString filter = GetUIStringText(meFilter);
  struct Case {
    const char* file;
    int index;
  };
  // Pairs count from 1, and 0 means that none has the extension. Case is ignored, "html" and "htm"
  // belong to the same pair, and in "dir.v2/plain.TXT" the dot of the folder must not be taken for
  // the start of the extension.
  for (const Case& c : {Case{"report.txt", 4}, Case{"x.QZT", 5}, Case{"x.xyz", 0}, Case{"a.rtf", 1},
                        Case{"page.html", 2}, Case{"page.htm", 2}, Case{"mail.msg", 3}, Case{"dir.v2/plain.TXT", 4}})
    EXPECT_EQ(rich->GetFilterIndex(filter, c.file), c.index) << c.file;
  EXPECT_EQ(rich->GetFilterIndex("Pictures|*.png;*.jpg|Text|*.txt", "a.JPG"), 1) << "any pattern of a pair counts";

  // Without a file name the last file name's extension counts.
  rich->SetLastFileName((dir / "saved.QZT").string());
  EXPECT_EQ(rich->GetFilterIndex(filter, ""), 5);
}

TEST_F(RichTextDialogsTest, SaveAsTakesExtensionAndFormatFromThePair) {
  const AnsiString filter = GetUIStringText(meFilter);
  // index is the chosen pair, counted from 1, and format the one passed in; file and result are
  // the name and format string that must come back.
  struct Case {
    int index;
    const char* typed;
    const char* format;
    const char* file;
    const char* result;
  };
  // Where the result has two parts joined by "-__", the first says how the file is to be taken and
  // the second is the format passed in. So "a.xyz" under pair 1 with ANSI gives RTF-__ANSI, while
  // "a.doc" gives AUTO-__RTF because its own extension counts for more than the pair. A name that
  // gets an extension appended keeps the format unchanged. In "notes." the final dot stays, which
  // is why the result has two dots.
  const Case cases[] = {
      {2, "notes", "RTF", "notes.HTM", "RTF"},              // a bare name takes the pair's extension
      {1, "notes.2024", "RTF", "notes.2024.RTF", "RTF"},    // digits are no extension
      {1, "notes.", "ANSI", "notes..RTF", "ANSI"},
      {1, "a.doc", "RTF", "a.doc", "AUTO-__RTF"},           // a document extension decides
      {2, "a.RtF", "HTML", "a.RtF", "AUTO-__HTML"},
      {5, "a.mime", "SCRIVLO", "a.mime", "AUTO-__SCRIVLO"},
      {2, "a.xyz", "RTF", "a.xyz", "HTML-__RTF"},           // anything else: the pair's format
      {1, "a.xyz", "ANSI", "a.xyz", "RTF-__ANSI"},
      // Pairs from the third on mean what their pattern names.
      {4, "notes", "ANSI", "notes.TXT", "ANSI"},
      {4, "a.xyz", "SCRIVLO", "a.xyz", "ANSI-__SCRIVLO"},
      {5, "notes.7", "SCRIVLO", "notes.7.QZT", "SCRIVLO"},
      {5, "a.xyz", "AUTO", "a.xyz", "QZT-__AUTO"},
      {3, "notes", "RTF", "notes.RTF", "RTF"},
      {6, "a.xyz", "RTF", "a.xyz", "RTF"},
  };
  for (const Case& c : cases) {
    const TQZSaveAsChoice choice = QZChooseSaveAs(filter, c.index, c.typed, c.format);
    EXPECT_EQ(choice.FileName, c.file) << c.index << " " << c.typed;
    EXPECT_EQ(choice.Format, c.result) << c.index << " " << c.typed;
  }
  // A filter in another order: its text pair still appends ".TXT".
  const TQZSaveAsChoice text = QZChooseSaveAs("RTF|*.rtf|HTML|*.htm|Native|*.qzt|Text|*.txt", 4, "n", "ANSI");
  EXPECT_EQ(text.FileName, "n.TXT");
}

// ---------------------------------------------------------------- save, load, can-close

TEST_F(RichTextDialogsTest, SaveAsWritesTheChosenPairsFileAndLoadsItBack) {
  LoadText("first line\r\nsecond line");
  // Set by hand so that the check after saving shows that the save cleared it.
  rich->SetModified(true);
  // The format decides which pair the dialog starts with; ANSI leads to the text pair, 4.
  rich->DefaultIOFormat = "ANSI";
  AnsiString initialFolder, initialName;
  {
    DialogAnswers answers([&](pw::TCustomForm& form) {
      auto& dialog = dynamic_cast<pw::TFileDialogForm&>(form);
      initialFolder = dialog.FolderEdit().Text();
      EXPECT_EQ(dialog.FilterIndex(), 4) << "the text pair suits the ANSI format";
      // ChooseFile returns a function, which is called here at once, after the starting state of
      // the dialog has been read.
      ChooseFile("notes", 4)(form);
    });
    EXPECT_TRUE(rich->SaveAsDialog(dir.string(), ""));
    EXPECT_EQ(answers.Shown, 1);
  }
  EXPECT_EQ(initialFolder, dir.string());
  // Only "notes" was typed; the extension comes from the pair and in capitals, which matters on
  // file systems that tell case apart.
  const std::filesystem::path saved = dir / "notes.TXT";
  ASSERT_TRUE(std::filesystem::exists(saved));
  // Paragraphs are separated by "\r\n", and nothing follows the last one.
  EXPECT_EQ(ReadWholeFile(saved), "first line\r\nsecond line");
  EXPECT_EQ(rich->GetLastFileName(), saved.string());
  EXPECT_FALSE(rich->GetModified());

  // The save dialog reuses the last file name without a dialog.
  LoadText("changed");
  rich->SetLastFileName(saved.string());
  {
    // If a dialog did open, this answer would close it, so a failure shows up in the count instead
    // of leaving the test waiting.
    DialogAnswers none([](pw::TCustomForm& form) { form.SetModalResult(pw::mrCancel); });
    EXPECT_TRUE(rich->SaveDialog("", ""));
    EXPECT_EQ(none.Shown, 0);
  }
  EXPECT_EQ(ReadWholeFile(saved), "changed");

  // Other text and an empty file name make sure that what is checked below comes from the load.
  LoadText("other text");
  rich->SetLastFileName("");
  {
    DialogAnswers answers([&](pw::TCustomForm& form) {
      EXPECT_EQ(dynamic_cast<pw::TFileDialogForm&>(form).FolderEdit().Text(), dir.string());
      ChooseFile("notes.TXT", 4)(form);
    });
    EXPECT_TRUE(rich->LoadDialog(dir.string(), ""));
  }
  EXPECT_EQ(BodyText(), "changed");
  EXPECT_EQ(rich->GetLastFileName(), saved.string());
  // The editor must be out of its file dialog state and enabled again once the dialog has closed.
  EXPECT_FALSE(rich->InFileDialog);
  EXPECT_TRUE(rich->Enabled());
}

TEST_F(RichTextDialogsTest, SaveAsUnderTheNativePairRoundTripsTheMarkup) {
  LoadText("plain words");
  rich->SetSelection(0, 5, false);
  // Bit 0x1 is bold, applied to the five selected characters.
  Mode().SetStyles(0x1, true);  // "plain" bold
  rich->DefaultIOFormat = "SCRIVLO";
  {
    // Digits after a dot do not count as an extension, so "page.2024" becomes "page.2024.QZT".
    DialogAnswers answers(ChooseFile("page.2024", 5));
    EXPECT_TRUE(rich->SaveAsDialog("", ""));
  }
  const std::filesystem::path saved = dir / "page.2024.QZT";
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_NE(ReadWholeFile(saved).find("<!Scrivlo_Format"), std::string::npos);

  // Emptied first, so that the words and the bold can only come from the file.
  LoadText("");
  {
    DialogAnswers answers(ChooseFile(saved.filename().string(), 5));
    EXPECT_TRUE(rich->LoadDialog(dir.string(), ""));
  }
  EXPECT_EQ(BodyText(), "plain words");
  // Position 2 lies inside "plain", so the styles read at the caret are those of the bold word.
  rich->SetCPPosition(2);
  EXPECT_EQ(Mode().GetStyles() & 0x1, 0x1) << "the bold survived";
}

TEST_F(RichTextDialogsTest, CancelledOrForbiddenDialogsDoNothing) {
  LoadText("text");
  {
    DialogAnswers cancel([](pw::TCustomForm& form) { Press(form, "Cancel"); });
    EXPECT_FALSE(rich->SaveAsDialog(dir.string(), ""));
    EXPECT_FALSE(rich->LoadDialog(dir.string(), ""));
    EXPECT_EQ(cancel.Shown, 2);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(BodyText(), "text");

  // Each mode is the number of a bit in SecurityOptions, so two modes are combined by shifting and
  // joining.
  rich->SecurityOptions = 1u << static_cast<int>(doc::TQZSecurityMode::qzSecNoSaveDialog) |
                          1u << static_cast<int>(doc::TQZSecurityMode::qzSecNoLoadDialog);
  // This answer would go through with a file if a dialog opened, so a count of 0 shows that the
  // calls stopped before that.
  DialogAnswers never(ChooseFile("x.TXT", 4));
  EXPECT_FALSE(rich->SaveAsDialog(dir.string(), ""));
  EXPECT_FALSE(rich->LoadDialog(dir.string(), ""));
  EXPECT_EQ(never.Shown, 0);
  // Cleared so that the next refusal can come only from the read-only state.
  rich->SecurityOptions = 0;
  rich->SetReadonly(true);
  EXPECT_FALSE(rich->LoadDialog(dir.string(), "")) << "a read-only editor loads nothing";
  EXPECT_EQ(never.Shown, 0);
}

TEST_F(RichTextDialogsTest, OverwriteIsAskedAndNoShowsTheDialogAgain) {
  const std::filesystem::path existing = dir / "kept.TXT";
  // The temporary stream is closed at the end of this statement, so "old" is on disk before the
  // dialog looks for the file.
  std::ofstream(existing) << "old";
  LoadText("new");
  rich->DefaultIOFormat = "ANSI";
  BoxAnswers no(pw::IDNO);
  int round = 0;
  // Refusing to overwrite brings the dialog back, so the second round has to cancel; choosing the
  // same name again would go round without end.
  DialogAnswers answers([&](pw::TCustomForm& form) {
    if (++round == 1)
      ChooseFile("kept.TXT", 4)(form);
    else
      Press(form, "Cancel");
  });
  EXPECT_FALSE(rich->SaveAsDialog(dir.string(), ""));
  EXPECT_EQ(answers.Shown, 2);
  ASSERT_EQ(no.Texts.size(), 1u);
  EXPECT_NE(no.Texts[0].find("already exists"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(existing), "old");
}

TEST_F(RichTextDialogsTest, CanCloseAsksOnlyForChangedText) {
  LoadText("text");
  rich->SetModified(false);
  {
    BoxAnswers cancel(pw::IDCANCEL);
    EXPECT_TRUE(rich->CanCloseDialog());
    EXPECT_TRUE(cancel.Texts.empty()) << "no box for a document without changes";
    // With the flag set the same call asks. Cancel means do not close, and the flag has to survive
    // because the changes are still unsaved.
    rich->SetModified(true);
    EXPECT_FALSE(rich->CanCloseDialog());
    ASSERT_EQ(cancel.Texts.size(), 1u);
    EXPECT_EQ(cancel.Texts[0], "Save changed text?");
    EXPECT_TRUE(rich->GetModified());
  }
  {
    BoxAnswers no(pw::IDNO);
    EXPECT_TRUE(rich->CanCloseDialog());
    // Answering no drops the changes: closing is allowed and the document no longer counts as
    // changed.
    EXPECT_FALSE(rich->GetModified());
  }
  // The no above cleared the flag, and without it the question would not come up again.
  rich->SetModified(true);
  rich->DefaultIOFormat = "ANSI";
  BoxAnswers yes(pw::IDYES);
  DialogAnswers answers(ChooseFile("closing", 4));
  EXPECT_TRUE(rich->CanCloseDialog()) << "yes saves through the save-as dialog";
  EXPECT_TRUE(std::filesystem::exists(dir / "closing.TXT"));
  EXPECT_FALSE(rich->GetModified());
}

TEST_F(RichTextDialogsTest, RequestsGoToTheApplicationFirst) {
  LoadText("text");
  bool handled = true;
  std::vector<TQZCustomRtfEditDialog> asked;
  // handled is captured by reference, so changing it below switches the handler from answering a
  // request to passing it on.
  rich->OnOpenDialog = [&](pw::TObject*, TQZCustomRtfEditDialog kind, bool& result) {
    asked.push_back(kind);
    result = handled;
  };
  DialogAnswers answers([](pw::TCustomForm& form) { Press(form, "Cancel"); });
  EXPECT_TRUE(rich->OpenDialog(qzdiaSaveAs));
  EXPECT_EQ(answers.Shown, 0) << "the application answered";
  handled = false;
  EXPECT_FALSE(rich->OpenDialog(qzdiaSaveAs));
  EXPECT_EQ(answers.Shown, 1) << "the built-in dialog ran";
  EXPECT_FALSE(rich->OpenDialog(qzdiaSaveAsPDF)) << "no built-in dialog for this kind";
  // The application was asked for each of the three requests, including the one that has no
  // built-in dialog.
  EXPECT_EQ(asked.size(), 3u);

  rich->SetLastFileName((dir / "old.TXT").string());
  // handled is still false, so the built-in action runs; it empties the text and forgets the file
  // name, so a later save cannot hit the old file.
  EXPECT_TRUE(rich->OpenDialog(qzStartNewDocument));
  EXPECT_EQ(BodyText(), "");
  EXPECT_EQ(rich->GetLastFileName(), "");
}

// ---------------------------------------------------------------- font

TEST_F(RichTextDialogsTest, FontChosenAppliesToTheSelection) {
  LoadText("hello world");
  // The whole text gets a known font first, so that the dialog has definite values to show and the
  // untouched word has something to be compared with.
  rich->SetSelection(0, 11, false);
  Mode().SetFontName("Arial");
  Mode().SetFontSize(11);
  rich->SetSelection(0, 5, false);
  int changes = 0;
  rich->OnChange = [&](pw::TObject*) { ++changes; };
  // Filled inside the answer and checked afterwards, because the form is at hand only while the
  // dialog runs.
  AnsiString shownName, shownSize;
  {
    DialogAnswers answers([&](pw::TCustomForm& form) {
      shownName = EditOf(form, "FontName").Text();
      shownSize = EditOf(form, "FontSize").Text();
      EditOf(form, "FontName").SetText("Courier New");
      EditOf(form, "FontSize").SetText("20");
      BoxOf(form, "Bold").SetChecked(true);
      Press(form, "OK");
    });
    EXPECT_TRUE(rich->FontDialog());
  }
  EXPECT_EQ(shownName, "Arial");
  EXPECT_EQ(shownSize, "11");
  EXPECT_EQ(changes, 2) << "once for the change, once more after the dialog";
  rich->SetSelection(1, 3, false);
  EXPECT_EQ(Mode().GetFontName(), "Courier New");
  EXPECT_DOUBLE_EQ(Mode().GetFontSize(), 20.0);
  // The mask keeps the four lowest style bits, so this checks that bold is set and the other three
  // are not.
  EXPECT_EQ(Mode().GetStyles() & 0xF, 0x1);
  rich->SetSelection(7, 3, false);
  EXPECT_EQ(Mode().GetFontName(), "Arial") << "the rest keeps its font";
  EXPECT_EQ(Mode().GetStyles() & 0xF, 0);

  // A selection of two fonts shows no face; leaving it empty keeps both fonts.
  rich->SetSelection(0, 11, false);
  changes = 0;
  {
    DialogAnswers answers([&](pw::TCustomForm& form) {
      shownName = EditOf(form, "FontName").Text();
      BoxOf(form, "Italic").SetChecked(true);
      Press(form, "OK");
    });
    EXPECT_TRUE(rich->FontDialog());
  }
  EXPECT_EQ(shownName, "");
  rich->SetSelection(1, 2, false);
  // The empty name field was left alone, so each part of the selection keeps its own face while
  // the style boxes apply to the whole of it.
  EXPECT_EQ(Mode().GetFontName(), "Courier New");
  EXPECT_EQ(Mode().GetStyles() & 0x3, 0x2) << "italic on, bold switched off";
  rich->SetSelection(7, 2, false);
  EXPECT_EQ(Mode().GetFontName(), "Arial");

  changes = 0;
  DialogAnswers cancel([](pw::TCustomForm& form) { Press(form, "Cancel"); });
  EXPECT_FALSE(rich->FontDialog());
  EXPECT_EQ(changes, 1) << "the change notification runs after a cancel too";
  EXPECT_EQ(Mode().GetFontName(), "Arial");
}

// ---------------------------------------------------------------- hyperlinks and merge fields

TEST_F(RichTextDialogsTest, HyperlinkDialogInsertsWrapsAndRetargets) {
  LoadText("see here", 4);
  bool activeWhileShown = false;
  // Starts with a value the dialog would not show, so an empty field can be told from an answer
  // that never ran.
  AnsiString shownValue = "unset";
  auto answer = [&](const char* url) {
    // url is copied because it is a parameter of the outer function and is gone when the inner one
    // runs; the locals of the test are captured by reference.
    return [&, url](pw::TCustomForm& form) {
      activeWhileShown = rich->DialogActive;
      EXPECT_EQ(form.Text(), "Insert Hyperlink");
      shownValue = EditOf(form, "Value").Text();
      EditOf(form, "Value").SetText(url);
      Press(form, "OK");
    };
  };
  {
    DialogAnswers answers(answer("https://example.org/"));
    EXPECT_TRUE(rich->HyperlinkDialog("the site"));
  }
  EXPECT_TRUE(activeWhileShown);
  EXPECT_FALSE(rich->DialogActive);
  EXPECT_EQ(shownValue, "");
  // Layout puts brackets around the link's text. The link went in at position 4, between "see "
  // and "here".
  EXPECT_EQ(testing::Layout(*rich), "see [the site]here");
  // Position 7 falls inside "the site", so the caret is on the link for the calls that follow.
  rich->SetCPPosition(7);
  auto* link = static_cast<doc::TQZTextObj*>(rich->GetHyperlinkAtCaret());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->StoredSource(), "https://example.org/");

  // On an existing link the dialog shows its target and changes it.
  {
    DialogAnswers answers(answer("https://example.net/"));
    EXPECT_TRUE(rich->HyperlinkDialog(""));
  }
  EXPECT_EQ(shownValue, "https://example.org/");
  EXPECT_EQ(link->StoredSource(), "https://example.net/");
  // A link is a pair of objects around its text, and each holds the target. Changing only the
  // opening one would leave the two in disagreement.
  EXPECT_EQ(static_cast<doc::TQZTextObj*>(link->GetClosingObj())->StoredSource(), "https://example.net/");
  EXPECT_EQ(testing::Layout(*rich), "see [the site]here");

  // A selection becomes the link text.
  LoadText("one two");
  // Characters 4 to 6 are "two", and they become the link's text, although no text is passed in.
  rich->SetSelection(4, 3, false);
  {
    DialogAnswers answers(answer("two.html"));
    EXPECT_TRUE(rich->HyperlinkDialog(""));
  }
  EXPECT_EQ(testing::Layout(*rich), "one [two]");

  LoadText("x", 1);
  DialogAnswers cancel([](pw::TCustomForm& form) { Press(form, "Cancel"); });
  EXPECT_FALSE(rich->HyperlinkDialog("t"));
  EXPECT_EQ(testing::Layout(*rich), "x");
  EXPECT_FALSE(rich->DialogActive);
}

TEST_F(RichTextDialogsTest, MergeFieldDialogInsertsOrRenames) {
  LoadText("Dear ,", 5);
  auto answer = [&](const char* name) {
    return [name](pw::TCustomForm& form) {
      EXPECT_EQ(form.Text(), "Insert Mailmerge Field");
      EditOf(form, "Value").SetText(name);
      Press(form, "OK");
    };
  };
  qz::TQZTextObj* field = nullptr;
  {
    DialogAnswers answers(answer("NAME"));
    field = rich->MergeFieldDialog("");
  }
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Name, "NAME");
  // The outer brackets stand for the field, as they do for a link. The inner ones belong to the
  // text that a new field gets from its name; a field made from a selection, further down, has
  // none.
  EXPECT_EQ(testing::Layout(*rich), "Dear [[NAME]],");

  // Puts the caret inside the field, so the next call renames it instead of adding another.
  rich->SetCPPosition(7);
  AnsiString shown;
  {
    DialogAnswers answers([&](pw::TCustomForm& form) {
      shown = EditOf(form, "Value").Text();
      EditOf(form, "Value").SetText("FIRST");
      Press(form, "OK");
    });
    // On an existing field the argument is not used: the edit shows the current name, and the same
    // object comes back.
    EXPECT_EQ(rich->MergeFieldDialog("ignored"), field);
  }
  EXPECT_EQ(shown, "NAME");
  EXPECT_EQ(field->Name, "FIRST");
  // The closing object carries the name too and has to follow the change.
  EXPECT_EQ(static_cast<doc::TQZTextObj*>(field)->GetClosingObj()->Name, "FIRST");

  LoadText("a city b");
  rich->SetSelection(2, 4, false);
  {
    DialogAnswers answers(answer("CITY"));
    field = rich->MergeFieldDialog("");
  }
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(testing::Layout(*rich), "a [city] b") << "the selection is the field's text";

  DialogAnswers cancel([](pw::TCustomForm& form) { Press(form, "Cancel"); });
  EXPECT_EQ(rich->MergeFieldDialog("X"), nullptr);
}

// ---------------------------------------------------------------- pictures

TEST_F(RichTextDialogsTest, PictureDialogInsertsTheChosenPictureAtTheCaret) {
  pw::TBitmap picture(30, 20);
  ASSERT_TRUE(picture.SaveToPNG((dir / "dot.png").string()));
  LoadText("ab", 1);
  AnsiString shownFolder;
  doc::TQZObject* object = nullptr;
  {
    DialogAnswers answers([&](pw::TCustomForm& form) {
      shownFolder = dynamic_cast<pw::TFileDialogForm&>(form).FolderEdit().Text();
      ChooseFile("dot.png", 1)(form);
    });
    object = rich->InsertPictureDialog("", false, 0, dir.string());
  }
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(shownFolder, dir.string());
  // The star marks the picture, which went in at position 1, between the two letters.
  EXPECT_EQ(testing::Layout(*rich), "a*b");
  ASSERT_NE(rich->LastInsertedObject, nullptr);
  // LastInsertedObject stands in the text and refers to the picture object, which is what the
  // dialog call returns.
  EXPECT_EQ(rich->LastInsertedObject->GetObjRef(), object);
  EXPECT_EQ(object->WriteRTFMode, doc::TQZObjectWriteRTFMode::wobBoth);
  EXPECT_GT(object->WidthTW, 0) << "the picture's own size";
  EXPECT_EQ(rich->PictureDirectory, dir.string());

  // The next dialog starts in the folder of the last picture.
  {
    DialogAnswers answers([&](pw::TCustomForm& form) {
      shownFolder = dynamic_cast<pw::TFileDialogForm&>(form).FolderEdit().Text();
      Press(form, "Cancel");
    });
    // With no folder passed in, the dialog falls back to PictureDirectory, which the insertion
    // above has set.
    EXPECT_EQ(rich->InsertPictureDialog("", false, 0, ""), nullptr);
  }
  EXPECT_EQ(shownFolder, dir.string());
  // A cancelled dialog clears the record of the last insertion, so a caller cannot mistake the
  // earlier picture for a new one.
  EXPECT_EQ(rich->LastInsertedObject, nullptr);
  rich->SetReadonly(true);
  DialogAnswers never(ChooseFile("dot.png", 1));
  EXPECT_EQ(rich->InsertPictureDialog("", false, 0, dir.string()), nullptr);
  EXPECT_EQ(never.Shown, 0);
}

// ---------------------------------------------------------------- printing

class RichTextPrintDialogTest : public RichTextDialogsTest {
 protected:
  void SetUp() override {
    // The base has to run first, since it makes the folder the printer writes to.
    RichTextDialogsTest::SetUp();
    // NoPrinterInstalled is shared by the whole program, so its value is kept for TearDown and not
    // left changed for other tests.
    savedNoPrinter = NoPrinterInstalled;
    NoPrinterInstalled = false;
    printer.OutputFolder = dir.string();
    QZEditorStartup()->SetPrinter(&printer);
  }
  void TearDown() override {
    // The printer is a member of the fixture, so the editor's startup object must let go of it
    // before the fixture is destroyed. The base comes last because it removes the output folder.
    QZEditorStartup()->SetPrinter(nullptr);
    NoPrinterInstalled = savedNoPrinter;
    RichTextDialogsTest::TearDown();
  }
  std::vector<std::string> PrintedTexts() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    // A print job writes one file, so this also checks that copies and ranges did not start a
    // second job. The folder must hold nothing else when a test calls this.
    if (files.size() != 1) {
      ADD_FAILURE() << files.size() << " files printed";
      return {};
    }
    return pw::PdfPageTexts(files[0].string());
  }

  pw::TPdfPrinter printer{150};
  bool savedNoPrinter = false;
};

TEST_F(RichTextPrintDialogTest, PrintsTheChosenPagesAndCopiesInOneJob) {
  // The form feeds start new pages, giving three; the count is checked before printing because the
  // range below needs pages 2 and 3.
  LoadText("Page 1\fPage 2\fPage 3");
  rich->ReformatAll(true, false);
  Run();
  ASSERT_EQ(rich->GetDisplayPageCount(), 3);
  bool selectionOffered = true;
  AnsiString shownTo;
  DialogAnswers answers([&](pw::TCustomForm& form) {
    auto& dialog = dynamic_cast<pw::TPrintDialogForm&>(form);
    selectionOffered = dialog.RangeBox(pw::TPrintRange::prSelection).Enabled();
    shownTo = dialog.ToEdit().Text();
    dialog.SetRange(pw::TPrintRange::prPageNums);
    dialog.FromEdit().SetText("2");
    dialog.ToEdit().SetText("3");
    dialog.CopiesEdit().SetText("2");
    Press(form, "OK");
  });
  EXPECT_TRUE(rich->PrintDialog());
  EXPECT_FALSE(selectionOffered) << "no selection to print";
  EXPECT_EQ(shownTo, "3");
  const std::vector<std::string> pages = PrintedTexts();
  ASSERT_EQ(pages.size(), 4u);
  const std::regex number(R"(Page (\d))");
  std::string order;
  for (const std::string& text : pages) {
    std::smatch m;
    // A page without a number adds "?", so the string still shows where in the order it came.
    order += std::regex_search(text, m, number) ? m[1].str() : "?";
  }
  // Two copies of pages 2 and 3 make four pages. Copies printed page by page would read "2233"
  // instead.
  EXPECT_EQ(order, "2323") << "collated copies";
}

TEST_F(RichTextPrintDialogTest, PrintsTheSelectionAloneAndKeepsTheEditorsText) {
  LoadText("kept words\r\nprinted words");
  // "kept words" fills 0 to 9 and the break is 10, so 13 characters from 11 are exactly "printed
  // words".
  rich->SetSelection(11, 13, false);
  DialogAnswers answers([&](pw::TCustomForm& form) {
    auto& dialog = dynamic_cast<pw::TPrintDialogForm&>(form);
    EXPECT_TRUE(dialog.RangeBox(pw::TPrintRange::prSelection).Enabled());
    dialog.SetRange(pw::TPrintRange::prSelection);
    Press(form, "OK");
  });
  EXPECT_TRUE(rich->PrintDialog());
  const std::vector<std::string> pages = PrintedTexts();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("printed words"), std::string::npos);
  EXPECT_EQ(pages[0].find("kept"), std::string::npos);
  // Printing a selection must not change the document, so the unprinted paragraph is still there.
  EXPECT_EQ(BodyText(), "kept words\r\nprinted words");
}

TEST_F(RichTextPrintDialogTest, NoPrinterOrCancelPrintsNothing) {
  LoadText("text");
  DialogAnswers cancel([](pw::TCustomForm& form) { Press(form, "Cancel"); });
  EXPECT_FALSE(rich->PrintDialog());
  EXPECT_EQ(cancel.Shown, 1);
  NoPrinterInstalled = true;
  EXPECT_FALSE(rich->PrintDialog());
  EXPECT_EQ(cancel.Shown, 1) << "no dialog without a printer";
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(RichTextPrintDialogTest, PrinterSetupGivesThePageThePrintersPaper) {
  LoadText("text");
  AnsiString shownPaper;
  {
    DialogAnswers answers([&](pw::TCustomForm& form) {
      auto& setup = dynamic_cast<pw::TPrinterSetupForm&>(form);
      shownPaper = setup.PaperEdit().Text();
      setup.PaperEdit().SetText("A4");
      setup.LandscapeBox().SetChecked(true);
      Press(form, "OK");
    });
    EXPECT_TRUE(rich->OpenDialog(qzdiaPrinterSetup));
  }
  EXPECT_EQ(shownPaper, "Letter") << "the printer was set up for the page's letter size first";
  EXPECT_TRUE(rich->Header().GetLandscape());
  // A4 across, 297 mm x 210 mm, measured in whole pixels of the 150 dpi printer.
  EXPECT_NEAR(rich->Header().GetPageWidth(), 16838, 10);
  // One pixel at 150 dpi is 1440 / 150 = 9.6 twips, so a tolerance of 10 allows a rounding error
  // of one pixel.
  EXPECT_NEAR(rich->Header().GetPageHeight(), 11906, 10);

  DialogAnswers cancel([](pw::TCustomForm& form) { Press(form, "Cancel"); });
  // Set back to upright, so that a cancel that still applied the landscape setting would show.
  rich->Header().SetLandscape(false);
  EXPECT_FALSE(rich->PrinterSetupDialog());
  EXPECT_FALSE(rich->Header().GetLandscape()) << "a cancel leaves the page alone";
  NoPrinterInstalled = true;
  EXPECT_FALSE(rich->PrinterSetupDialog());
  EXPECT_EQ(cancel.Shown, 1);
}

// ---------------------------------------------------------------- the table-size picker

TEST_F(RichTextDialogsTest, PickerInsertsTheTableOfTheChosenSize) {
  LoadText("before", 6);
  AnsiString sizeShown;
  DialogAnswers answers([&](pw::TCustomForm& form) {
    auto& picker = dynamic_cast<pw::TTableSizePicker&>(form);
    // The grid grows as the pointer reaches its edge.
    for (int r = 1, c = 1; r <= 3 || c <= 4; r = std::min(r + 1, 3), c = std::min(c + 1, 4)) {
      // The pointer visits (1,1), (2,2), (3,3) and (3,4). Row and column stop at their limits,
      // which keeps the loop condition true, so it is the break below that ends the loop.
      const pw::TPoint at = picker.CellCentre(r, c);
      pw::SimulateMouseMove(form, at.X, at.Y);
      // Lets the picker handle the move and grow before the centre of the next cell is asked for.
      pw::Application().ProcessMessages();
      if (r == 3 && c == 4) break;
    }
    sizeShown = picker.SizeText();
    // Asked for again, since the grid may have changed its size after the last move.
    const pw::TPoint at = picker.CellCentre(3, 4);
    pw::SimulateClick(form, at.X, at.Y);
  });
  // mode goes in as on and comes back as none, which tells the caller that the command has no
  // lasting state.
  std::uint8_t mode = kQZCmdOn;
  rich->ExecuteCommand(nullptr, mode, "", kQZCmdTables, 1, 0);
  EXPECT_EQ(answers.Shown, 1);
  EXPECT_EQ(mode, kQZCmdNone);
  EXPECT_EQ(sizeShown, "3 x 4");
  TParagraph* table = rich->GetCaretTable();
  ASSERT_NE(table, nullptr);
  int rows = 0;
  for (TParagraph* row = table->RowAt(0); row != nullptr; row = row->NextSibling) ++rows;
  EXPECT_EQ(rows, 3);
  int columns = 0;
  // Counts the cells of the first row only.
  for (TParagraph* cell = table->RowAt(0)->CellAt(0); cell != nullptr; cell = cell->NextSibling) ++columns;
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(rich->GetCaretCell(), table->RowAt(0)->CellAt(0)) << "the caret goes to the first cell";
  EXPECT_FALSE(rich->IsCommandChecked(kQZCmdTables, 1)) << "a one-shot command pops back up";
}

TEST_F(RichTextDialogsTest, PickerLeftWithEscapeInsertsNothing) {
  LoadText("text", 4);
  DialogAnswers answers([](pw::TCustomForm& form) {
    auto& picker = dynamic_cast<pw::TTableSizePicker&>(form);
    const pw::TPoint at = picker.CellCentre(2, 2);
    pw::SimulateMouseMove(form, at.X, at.Y);
    // The pointer already rests on a cell, so this shows that pointing alone chooses nothing; it
    // takes the click.
    pw::SimulateKey(form, pw::VK_ESCAPE);
  });
  std::uint8_t mode = kQZCmdOn;
  rich->ExecuteCommand(nullptr, mode, "", kQZCmdTables, 1, 0);
  EXPECT_EQ(answers.Shown, 1);
  EXPECT_EQ(rich->GetCaretTable(), nullptr);
  EXPECT_EQ(testing::Layout(*rich), "text");
}

TEST(PageSetupFormTest, MillimetresAreReadToATenth) {
  struct Case {
    const char* text;
    bool read;
    // An inch is 25.4 mm or 1440 twips, so 210 mm is 11905.5, rounded to 11906, and 12 mm is
    // 680.3, rounded to 680. Spaces around the number and a final dot are accepted; a second
    // decimal, a sign, a unit and a value above the limit of 1000 are not.
    int twips;
  } cases[] = {
      {"210", true, 11906}, {"25.4", true, 1440}, {" 0 ", true, 0},  {"12.", true, 680},
      {"12.34", false, 0},  {"-1", false, 0},     {"", false, 0},    {"1001", false, 0},
      {"10mm", false, 0},   {"1.2.3", false, 0},  {"9999999", false, 0},
  };
  for (const Case& c : cases) {
    int twips = -1;
    EXPECT_EQ(ParseMillimetres(c.text, 0, 1000, twips), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(twips, c.twips) << c.text;
    }
  }
  EXPECT_EQ(MillimetresText(11906), "210");
  // 1882 twips are 33.196 mm, shown to a tenth; a whole number such as 210 is written without a
  // decimal.
  EXPECT_EQ(MillimetresText(1882), "33.2");
  EXPECT_EQ(MillimetresText(1440), "25.4");
}

TEST_F(RichTextDialogsTest, PageSetUpSetsPaperOrientationAndMarginsOrSaysWhy) {
  struct Case {
    const char* name;
    const char* width;
    const char* height;
    bool landscape;
    const char* left;
    const char* why;  // empty: taken
    // In twips. The refused rows hold zeros because these fields are compared only when the values
    // were taken.
    int pageWidth, pageHeight, leftMargin;
  } cases[] = {
      {"portrait", "210", "297", false, "25.4", "", 11906, 16838, 1440},
      {"landscape puts the longer side across", "210", "297", true, "20", "", 16838, 11906, 1134},
      {"portrait puts it down", "297", "210", false, "20", "", 11906, 16838, 1134},
      {"no paper", "5", "297", false, "20", "Paper width (mm) must be a number of millimetres from 10 to 1000.", 0, 0,
       0},
      {"no room", "210", "297", false, "195", "The margins leave less than 10 mm of the paper for the text.", 0, 0,
       0},
  };
  for (const Case& c : cases) {
    LoadText("text", 4);
    TTextHeader& header = rich->Header();
    // Read before the dialog opens: the width has to appear in its field, and a refusal has to
    // leave both values as they were.
    const int width = header.GetPageWidth(), left = header.GetLeftMargin();
    BoxAnswers said(pw::IDOK);
    DialogAnswers answers([&](pw::TCustomForm& form) {
      auto& dialog = dynamic_cast<TPageSetupForm&>(form);
      EXPECT_EQ(dialog.PaperWidth().Text(), MillimetresText(width)) << c.name;
      // No part of the dialog lies over or against another (its two buttons once touched).
      for (int i = 0; i < form.ControlCount(); ++i)
        for (int j = i + 1; j < form.ControlCount(); ++j)
          EXPECT_TRUE(form.Controls(i)->BoundsRect().Inflate(1, 0).Intersect(form.Controls(j)->BoundsRect()).IsEmpty())
              << c.name << ": parts " << i << " and " << j << " touch";
      dialog.PaperWidth().SetText(c.width);
      dialog.PaperHeight().SetText(c.height);
      dialog.Landscape().SetChecked(c.landscape);
      // 20 mm becomes 1134 twips. A margin of 195 mm leaves 15 mm of a 210 mm page before the
      // right margin is taken off, which brings the room below 10 mm.
      dialog.LeftMargin().SetText(c.left);
      Press(form, "OK");
    });
    const bool taken = rich->OpenDialog(qzdiaPageSetup);
    // An empty why marks the rows that must be accepted. The landscape box decides which side goes
    // across, so 297 by 210 without it comes back as 210 by 297.
    EXPECT_EQ(taken, c.why[0] == '\0') << c.name;
    if (taken) {
      EXPECT_TRUE(said.Texts.empty()) << c.name;
      EXPECT_EQ(header.GetPageWidth(), c.pageWidth) << c.name;
      EXPECT_EQ(header.GetPageHeight(), c.pageHeight) << c.name;
      EXPECT_EQ(header.GetLeftMargin(), c.leftMargin) << c.name;
      EXPECT_EQ(header.GetLandscape(), c.landscape) << c.name;
      EXPECT_TRUE(rich->GetModified()) << c.name;
    } else {
      // Exactly one box, with the reason word for word, and the page keeps its old size and
      // margin.
      EXPECT_EQ(said.Texts, (std::vector<AnsiString>{c.why})) << c.name;
      EXPECT_EQ(header.GetPageWidth(), width) << c.name;
      EXPECT_EQ(header.GetLeftMargin(), left) << c.name;
    }
  }
  // A read-only editor opens nothing.
  rich->SetReadonly(true);
  DialogAnswers none([](pw::TCustomForm& form) { form.SetModalResult(pw::mrCancel); });
  EXPECT_FALSE(rich->OpenDialog(qzdiaPageSetup));
  EXPECT_EQ(none.Shown, 0);
}

}  // namespace
}  // namespace qz::editor
