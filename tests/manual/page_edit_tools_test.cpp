// The editing tools of a page: style buttons and their keys, the font, size and colour
// selectors on the selection (posted and shown again), the selectors following the caret,
// case change from the Format menu, the spell check on request, pictures, symbols and
// horizontal lines inserted and posted, Clear page, and link codes showing their targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "manual/dialog_controls.h"
#include "manual/page_edit_tools.h"
#include "manual/page_format_dialogs.h"
#include "manual/viewer_form.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "platform/spell/spell_checker.h"
#include "platform/ui/application.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/menus.h"
#include "richtext/document/data_block.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_commands.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/word_check.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::PageText;
using testing::ViewerManual;

// Answers the next modal dialogs with a script; the previous handler comes back at the end.
class EditToolsDialogScript {
 public:
  // Swaps the handler in at construction and keeps the one it replaced, so the tests put a script
  // in a block of its own around the click that opens the dialog.
  explicit EditToolsDialogScript(pw::TDialogHandler handler) : previous_(pw::SetDialogHandler(std::move(handler))) {}
  ~EditToolsDialogScript() { pw::SetDialogHandler(previous_); }

 private:
  pw::TDialogHandler previous_;
};

// The number of text objects of a type in the shown page.
int EditToolsObjectCount(TqexWUZVForm& viewer, std::uint8_t type) {
  // Walks the paragraphs of the page body through NextPar and looks at their text objects. Null
  // entries in TextObjects are skipped before ObjType is read.
  int count = 0;
  for (qz::TParagraph* par = viewer.ViewPage().GetBody()->FirstPar; par != nullptr; par = par->NextPar())
    for (const qz::TQZTextObj* object : par->TextObjects)
      if (object != nullptr && object->ObjType == type) ++count;
  return count;
}

// A manual with one book and one page that has only a developer version. A typical test opens the
// page with Editing, changes it through the tools, stores it with Post and then reads the
// attributes back from the shown page, so that both the change and its storing are checked.
class PageEditToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The book goes in first because its number is the link of the page entry. The tests count on
    // the exact text: in "developer words" characters 0 to 8 are the first word, 9 is the space
    // and 10 to 14 are the second word.
    book = m.Entry("b", "", "", "Book", 0, 1);
    page = m.Entry("b", "", "p", "Page", book, 1);
    m.Version(page, "!", "developer words");
  }
  // A viewer at the page with the developer version in edit mode.
  TqexWUZVForm& Editing() {
    TqexWUZVForm& viewer = m.Viewer(1);
    viewer.GoToContext("b", "", "p");
    // The application help is chosen before EditPage1, so that the editing starts on the "!"
    // version, the one Stored reads.
    viewer.showAppHelp().Click();
    viewer.MenuItem("EditPage1")->Click();
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(viewer.EditMode());
    return viewer;
  }
  // Posts the page; the viewer shows the stored version again.
  void Post(TqexWUZVForm& viewer) {
    viewer.PostEdits().Click();
    // A failure here ends only this helper; the calling test runs on.
    ASSERT_FALSE(viewer.EditMode());
  }
  std::string Stored() {
    // Reads the "!" row of the page straight from the table, past the viewer. The tests mostly add
    // the result to a failure message, where "(none)" tells a missing row from an empty document.
    const std::vector<std::string> rows =
        m.Select("SELECT _Document FROM Documents WHERE _fkContents = " + std::to_string(page) + " AND _fkUser = '!'");
    return rows.empty() ? std::string("(none)") : rows.front();
  }
  // Selects length characters from start and hands back the page's mode control, which reports the
  // attributes there; a length of 0 places only the caret. The result is a reference and not a
  // copy, so read the values of one selection before making the next.
  qz::editor::TQZSetModeControl& Select(TqexWUZVForm& viewer, int start, int length) {
    viewer.ViewPage().SetSelection(start, length, false);
    return viewer.ViewPage().SetMode();
  }

  ViewerManual m;
  std::int64_t book = 0, page = 0;
};

TEST_F(PageEditToolsTest, StyleButtonsAndTheirKeysChangeTheSelectionAndArePosted) {
  // bit is the style flag looked for in GetStyles; by_key chooses between the Ctrl key and the
  // button for the first press.
  struct Case {
    const char* name;
    std::uint16_t bit;
    bool by_key;
  };
  const std::vector<Case> cases = {
      {"bold button", qz::editor::afsBoldBit, false},
      {"italic by Ctrl+I", qz::editor::afsItalicBit, true},
      {"underline button", qz::editor::afsUnderlineBit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TqexWUZVForm& viewer = Editing();
    TPageEditTools& tools = viewer.EditTools();
    Select(viewer, 0, 9);  // "developer"
    if (c.by_key) {
      // The key is a variable because ViewPageKeyDown takes it by reference and sets it to 0 once
      // it has used it. The letter follows from the bit: afsItalicBit gives 'I', afsBoldBit 'B'
      // and the remaining case 'U'.
      std::uint16_t key = c.bit == qz::editor::afsItalicBit ? 'I' : c.bit == qz::editor::afsBoldBit ? 'B' : 'U';
      tools.ViewPageKeyDown(&viewer.ViewPage(), key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
      EXPECT_EQ(key, 0);  // consumed
    } else {
      (c.bit == qz::editor::afsBoldBit ? tools.mbBold() : tools.mbUnderline()).Click();
    }
    EXPECT_TRUE(viewer.PageModified());
    // The range is selected again before the styles are read, so the answer is for "developer" and
    // does not depend on what the command left selected.
    EXPECT_NE(Select(viewer, 0, 9).GetStyles() & c.bit, 0);
    Post(viewer);
    EXPECT_EQ(PageText(viewer), "developer words");
    EXPECT_NE(Select(viewer, 0, 9).GetStyles() & c.bit, 0) << Stored();
    // The second word, characters 10 to 14, must come back without the style: the change is bound
    // to the selection and does not spread when the page is written and read.
    EXPECT_EQ(Select(viewer, 10, 5).GetStyles() & c.bit, 0) << Stored();
    // A second press takes the style away again.
    viewer.MenuItem("EditPage1")->Click();
    // Post has left edit mode, so the page is opened for editing again first. The second press is
    // by key in the button cases too, which shows that button and key switch the same style.
    Select(viewer, 0, 9);
    std::uint16_t key = c.bit == qz::editor::afsItalicBit ? 'I' : c.bit == qz::editor::afsBoldBit ? 'B' : 'U';
    tools.ViewPageKeyDown(&viewer.ViewPage(), key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
    Post(viewer);
    EXPECT_EQ(Select(viewer, 0, 9).GetStyles() & c.bit, 0) << Stored();
  }
}

TEST_F(PageEditToolsTest, CtrlBTypedOnThePageMakesTheSelectionBoldOnce) {
  TqexWUZVForm& viewer = Editing();
  // The other tests call the key handler directly; this one sends the key through the form. The
  // form is shown and the page given the focus first, so that the key reaches the page the way
  // typing does.
  viewer.Show();
  pw::Application().ProcessMessages();
  viewer.ViewPage().SetFocus();
  Select(viewer, 0, 9);
  pw::SimulateKey(viewer, 'B', pw::TShiftState{pw::TShiftStateItem::ssCtrl});
  pw::Application().ProcessMessages();
  // The text must stay whole: a Ctrl+B taken as typing would replace the selected word. The bold
  // bit below also shows that the key was handled once, since a second handling would switch the
  // style off again.
  EXPECT_EQ(PageText(viewer), "developer words");
  EXPECT_NE(Select(viewer, 0, 9).GetStyles() & qz::editor::afsBoldBit, 0);
  EXPECT_EQ(Select(viewer, 10, 5).GetStyles() & qz::editor::afsBoldBit, 0);
  viewer.Hide();
}

TEST_F(PageEditToolsTest, KeysOutsideEditModeOrWithOtherModifiersChangeNothing) {
  // Opened without Editing, because the first half needs a page that is shown but not being
  // edited.
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.GoToContext("b", "", "p");
  TPageEditTools& tools = viewer.EditTools();
  Select(viewer, 0, 9);
  std::uint16_t key = 'B';
  tools.ViewPageKeyDown(&viewer.ViewPage(), key, pw::TShiftState{pw::TShiftStateItem::ssCtrl});
  // A key that is not used keeps its value, here 'B', where a used one becomes 0.
  EXPECT_EQ(key, 'B');
  tools.mbBold().Click();
  EXPECT_EQ(Select(viewer, 0, 9).GetStyles() & qz::editor::afsBoldBit, 0);
  viewer.MenuItem("EditPage1")->Click();
  Select(viewer, 0, 9);
  key = 'B';
  // Now in edit mode, but with Shift held as well as Ctrl. That is not the bold key, so the key
  // stays 'B' and the page stays unmodified.
  tools.ViewPageKeyDown(&viewer.ViewPage(), key, pw::TShiftState{pw::TShiftStateItem::ssCtrl, pw::TShiftStateItem::ssShift});
  EXPECT_EQ(key, 'B');
  EXPECT_EQ(Select(viewer, 0, 9).GetStyles() & qz::editor::afsBoldBit, 0);
  EXPECT_FALSE(viewer.PageModified());
}

TEST_F(PageEditToolsTest, TheEditMenuCutsCopiesPastesAndSelectsAll) {
  TqexWUZVForm& viewer = Editing();
  pw::TPopupMenu& menu = viewer.EditTools().puEdit();
  std::vector<std::string> names;
  for (int i = 0; i < menu.ItemCount(); ++i) names.push_back(menu.Items(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"miCut", "miCopy", "miPaste", "miSelectAll"}));

  // Ten characters take the space along, so "words" with its five characters is left. Position 5
  // is then the end of the text, and the paste gives "wordsdeveloper " with the space last.
  Select(viewer, 0, 10);  // "developer "
  viewer.MenuItem("miCut")->Click();
  EXPECT_EQ(PageText(viewer), "words");
  EXPECT_TRUE(viewer.PageModified());
  viewer.ViewPage().SetCPPosition(5);
  viewer.MenuItem("miPaste")->Click();
  EXPECT_EQ(PageText(viewer), "wordsdeveloper ");
  viewer.MenuItem("miSelectAll")->Click();
  viewer.MenuItem("miCopy")->Click();
  // An empty selection at the start drops the one made by Select All. Otherwise the paste would
  // replace the text with itself instead of doubling it.
  Select(viewer, 0, 0);
  viewer.MenuItem("miPaste")->Click();
  EXPECT_EQ(PageText(viewer), "wordsdeveloper wordsdeveloper ");
}

TEST_F(PageEditToolsTest, TheFontBoxListsTheInstalledFonts) {
  TqexWUZVForm& viewer = Editing();
  const std::vector<std::string> items = viewer.EditTools().mbFonts().Items();
  EXPECT_EQ(items, FontBoxItems());
  for (const char* standard : {"Arial", "Courier New", "Times New Roman"})
    EXPECT_NE(std::find(items.begin(), items.end(), standard), items.end()) << standard;
  // Every family fontconfig knows, by its first name.
  std::string listed;
  // The error output is thrown away, so where fc-list is missing the pipe yields nothing, listed
  // stays empty and the rest of the test is skipped. The checks above have run by then.
  if (FILE* pipe = ::popen("fc-list : family 2>/dev/null", "r")) {
    char buffer[4096];
    // Only the n bytes just read are appended, since the buffer is not ended by a zero; a read of
    // 0 bytes ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) listed.append(buffer, n);
    ::pclose(pipe);
  }
  if (listed.empty()) GTEST_SKIP() << "fc-list is not installed here";
  std::size_t start = 0;
  int families = 0;
  for (std::size_t end; (end = listed.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string family = listed.substr(start, end - start);
    // A line may name a family several times, separated by commas: "A,B" is looked up as "A".
    // Without a comma find gives npos and substr keeps the whole line.
    family = family.substr(0, family.find(','));
    if (family.empty()) continue;
    ++families;
    EXPECT_NE(std::find(items.begin(), items.end(), family), items.end()) << family;
  }
  // Guards against a loop that compared nothing, for instance when the output held only blank
  // lines.
  EXPECT_GT(families, 0);
}

TEST_F(PageEditToolsTest, FontSizeAndColourSelectorsChangeTheSelectionAndArePosted) {
  TqexWUZVForm& viewer = Editing();
  TPageEditTools& tools = viewer.EditTools();
  EXPECT_EQ(tools.mbSize().Items(), (std::vector<std::string>{"8", "10", "12", "14", "18", "24", "36"}));
  EXPECT_EQ(tools.mbFontColour().Tag, 1);
  EXPECT_EQ(tools.mbBackgroundColour().Tag, 2);
  EXPECT_EQ(tools.mbParagraphColour().Tag, 3);
  Select(viewer, 0, 9);
  // Select takes an index into the items checked above, counted from 0: 8, 10, 12, 14, 18 makes
  // index 4 the size 18. Changing the list moves these indexes.
  tools.mbSize().Select(4);  // "18"
  tools.mbFonts().Select(1);  // "Courier New"
  tools.mbFontColour().PickColour(0x0000FF);
  tools.mbBackgroundColour().PickColour(0x00FF00);
  EXPECT_TRUE(viewer.PageModified());
  Post(viewer);

  // Colours are kept as indexes, so ColorOfIndex turns them into values before they are compared.
  // The values of first are read before the next Select moves the selection.
  qz::editor::TQZSetModeControl& first = Select(viewer, 0, 9);
  EXPECT_EQ(first.GetFontSize(), 18.0) << Stored();
  EXPECT_EQ(first.GetFontName(), "Courier New");
  EXPECT_EQ(first.ColorOfIndex(first.GetTextColor()), 0x0000FFu);
  EXPECT_EQ(first.ColorOfIndex(first.GetBGColor()), 0x00FF00u);
  qz::editor::TQZSetModeControl& rest = Select(viewer, 10, 5);
  EXPECT_NE(rest.GetFontSize(), 18.0);
  EXPECT_NE(rest.GetFontName(), "Courier New");
  EXPECT_NE(rest.ColorOfIndex(rest.GetTextColor()), 0x0000FFu);

  // The paragraph colour shades the caret's paragraph.
  viewer.MenuItem("EditPage1")->Click();
  // Only a caret is set, with no selection: the paragraph colour has to work on the paragraph
  // around it.
  viewer.ViewPage().SetCPPosition(3);
  tools.mbParagraphColour().PickColour(0xFF0000);
  Post(viewer);
  viewer.ViewPage().SetCPPosition(3);
  qz::editor::TQZSetModeControl& caret = viewer.ViewPage().SetMode();
  // The value serves as a colour index on the next line, so a negative one ends the test here.
  ASSERT_GE(caret.GetAttrValue(51), 0) << Stored();
  EXPECT_EQ(caret.ColorOfIndex(caret.GetAttrValue(51)), 0xFF0000u);
}

TEST_F(PageEditToolsTest, SelectorsShowTheAttributesAtTheCaret) {
  TqexWUZVForm& viewer = Editing();
  TPageEditTools& tools = viewer.EditTools();
  Select(viewer, 0, 9);
  tools.mbSize().Select(5);  // "24"
  tools.mbFontColour().PickColour(0x0000FF);
  // Elsewhere in the page the boxes show that place's attributes.
  Select(viewer, 11, 3);
  tools.ViewPageChangeCursorPos(&viewer.ViewPage());
  tools.ViewPageCharacterAttrChange(&viewer.ViewPage(), &viewer.ViewPage().SetMode());
  EXPECT_NE(tools.mbSize().Text(), "24");
  EXPECT_EQ(tools.mbFontColour().SelectedColour(), TColourSelector::kNoColour);
  Select(viewer, 2, 3);
  tools.ViewPageChangeCursorPos(&viewer.ViewPage());
  tools.ViewPageCharacterAttrChange(&viewer.ViewPage(), &viewer.ViewPage().SetMode());
  EXPECT_EQ(tools.mbSize().Text(), "24");
  EXPECT_EQ(tools.mbFontColour().SelectedColour(), 0x0000FFu);
  // Outside edit mode the boxes stay as they are.
  viewer.CancelEdits().Click();
  // The caret is back in "words", where the size was not 24 earlier. The box still says "24"
  // because the handlers leave the selectors alone outside edit mode.
  Select(viewer, 11, 3);
  tools.ViewPageChangeCursorPos(&viewer.ViewPage());
  tools.ViewPageCharacterAttrChange(&viewer.ViewPage(), &viewer.ViewPage().SetMode());
  EXPECT_EQ(tools.mbSize().Text(), "24");
}

// A selected word that sets no font of its own shows the font and size it is written in, the
// same as the caret inside it, not a blank box and "0".
TEST_F(PageEditToolsTest, TheFontBoxesShowTheFontOfASelectedWord) {
  TqexWUZVForm& viewer = Editing();
  TPageEditTools& tools = viewer.EditTools();
  // Brings the boxes up to date for the current selection and joins font and size into one text,
  // so that a single comparison covers both.
  const auto show = [&] {
    tools.ViewPageCharacterAttrChange(&viewer.ViewPage(), &viewer.ViewPage().SetMode());
    return tools.mbFonts().Text() + " " + tools.mbSize().Text();
  };
  // Position 12 is inside "words", characters 10 to 14, and the whole word is selected afterwards.
  // The last two checks are needed because two blank boxes would also be equal.
  Select(viewer, 12, 0);
  const std::string at_caret = show();
  Select(viewer, 10, 5);
  EXPECT_EQ(show(), at_caret);
  EXPECT_FALSE(tools.mbFonts().Text().empty());
  EXPECT_NE(tools.mbSize().Text(), "0");
}

TEST_F(PageEditToolsTest, CaseChangeFromTheFormatMenu) {
  TqexWUZVForm& viewer = Editing();
  Select(viewer, 0, 9);
  viewer.MenuItem("Uppercase1")->Click();
  EXPECT_EQ(PageText(viewer), "DEVELOPER words");
  // Characters 2 to 12 are "VELOPER wor", so the change crosses the space into the second word.
  // Letters that are already small stay as they are, and the "DE" before the selection stays
  // large.
  Select(viewer, 2, 11);
  viewer.MenuItem("Lowercase1")->Click();
  EXPECT_EQ(PageText(viewer), "DEveloper words");
  EXPECT_TRUE(viewer.PageModified());
  Post(viewer);
  EXPECT_EQ(PageText(viewer), "DEveloper words");
  // The menu items belong to the Format menu.
  pw::TPopupMenu& format = viewer.EditTools().puFormat();
  std::vector<std::string> captions;
  for (int i = 0; i < format.ItemCount(); ++i) captions.push_back(format.Items(i)->Caption);
  // The order matters as well as the names: the font test below clicks Items(0) and expects it to
  // be the Font item.
  EXPECT_EQ(captions, (std::vector<std::string>{"&Font...", "&Paragraph", "&Numbering", "Lowercase", "Uppercase"}));
}

TEST_F(PageEditToolsTest, FontFromTheFormatMenuOpensTheFontDialogAndAppliesItsChoice) {
  TqexWUZVForm& viewer = Editing();
  Select(viewer, 0, 9);
  int shown = 0;
  {
    EditToolsDialogScript script([&](pw::TCustomForm& form) {
      // The cast to a pointer gives null for another kind of dialog. The assertion then leaves
      // only this handler, and the count of shown dialogs stays 0 and fails the test below.
      auto* dialog = dynamic_cast<pw::TFontDialogForm*>(&form);
      ASSERT_NE(dialog, nullptr);
      ++shown;
      dialog->NameEdit().SetText("Courier New");
      dialog->SizeEdit().SetText("20");
      dialog->SetModalResult(pw::mrOk);
    });
    viewer.EditTools().puFormat().Items(0)->Click();
  }
  EXPECT_EQ(shown, 1);
  Post(viewer);
  qz::editor::TQZSetModeControl& first = Select(viewer, 0, 9);
  EXPECT_EQ(first.GetFontName(), "Courier New") << Stored();
  EXPECT_EQ(first.GetFontSize(), 20.0);
  EXPECT_NE(Select(viewer, 10, 5).GetFontName(), "Courier New");
  // Outside edit mode the item opens nothing.
  {
    // This script counts whatever dialog comes up, so a count still at 1 means that none was
    // opened.
    EditToolsDialogScript script([&](pw::TCustomForm&) { ++shown; });
    viewer.EditTools().puFormat().Items(0)->Click();
  }
  EXPECT_EQ(shown, 1);
}

// Which characters of the page carry the misspelling mark, "x" for each one.
std::string EditToolsMisspeltMarks(TqexWUZVForm& viewer) {
  // Gives one sign for each character, with the paragraphs joined without a separator, so in a
  // page of one paragraph a position in the result is the position in its text.
  std::string marks;
  for (qz::TParagraph* par = viewer.ViewPage().GetBody()->FirstPar; par != nullptr; par = par->NextPar())
    for (int i = 0; i < par->CharCount; ++i) marks += (par->AttrWordAt(i) & qz::paint::kCharMisspelt) ? 'x' : '.';
  return marks;
}

TEST_F(PageEditToolsTest, SpellCheckOnRequestMarksTheMisspeltWords) {
  pw::TSpellChecker checker(nullptr);
  if (!checker.HasDictionary()) GTEST_SKIP() << "the en_US Hunspell dictionary is not installed";
  // Changes the stored text behind the viewer's back, so the form is built anew afterwards to read
  // it.
  m.Run("UPDATE Documents SET _Document = 'Helo world and speling' WHERE _fkContents = " + std::to_string(page));
  // The old form is destroyed before the new one is made; the assignment alone would build the new
  // one while the old one still existed.
  m.form.reset();
  m.form = std::make_unique<TqexWUZVForm>(nullptr);
  TqexWUZVForm& viewer = *m.form;
  viewer.ViewerUser = "Ann";
  // The viewer gets a plain pointer to a local object, while the form belongs to the fixture and
  // would outlive it. That is why the form is reset at the end of the test. The pointer is set
  // before SetupManual.
  viewer.Speller = &checker;
  viewer.SetupManual(m.setup.folder.Path(), "", 1, "YYY");
  viewer.GoToContext("b", "", "p");
  // Checking as you type is off outside edit mode: nothing is marked until asked.
  viewer.ViewPage().ReformatAll(true, false);
  EXPECT_EQ(EditToolsMisspeltMarks(viewer), "......................");
  // Emptied so that the comparison below sees only the messages of this check.
  m.questions.clear();
  EXPECT_EQ(viewer.EditTools().SpellCheck1Click(viewer.MenuItem("SpellCheck1")), 2);
  // "Helo" covers characters 0 to 3 and "speling" 15 to 21; the eleven between them, " world and
  // ", stay unmarked. The click returned 2, the number of words and not of characters.
  EXPECT_EQ(EditToolsMisspeltMarks(viewer), "xxxx...........xxxxxxx");
  EXPECT_EQ(m.questions, std::vector<std::string>{std::string("2") + kSomeMisspeltText});
  m.form.reset();  // before the checker goes
}

// A check always answers: with no dictionary it says so and marks nothing; a viewer the host
// gave no checker uses the installed dictionary; a clean page says it is clean.
TEST_F(PageEditToolsTest, SpellCheckSaysWhatItFoundOrThatItCannotCheck) {
  if (!pw::TSpellChecker(nullptr).HasDictionary()) GTEST_SKIP() << "the en_US Hunspell dictionary is not installed";
  struct Case {
    const char* language;  // nullptr: the host gives no checker
    const char* page;
    int misspelt;
    std::string said;
  };
  // The result 0 stands both for a page that could not be checked and for one without mistakes, so
  // the message has to tell them apart. One misspelt word has a text of its own, different from
  // the one used for two.
  const std::vector<Case> cases = {
      {"xx_XX", "Helo world", 0, kNoDictionaryText},
      {nullptr, "Helo world", 1, std::string("1") + kOneMisspeltText},
      {"en_US", "Hello world", 0, kNoMisspeltText},
  };
  for (const Case& c : cases) {
    m.Run("UPDATE Documents SET _Document = '" + std::string(c.page) + "' WHERE _fkContents = " + std::to_string(page));
    pw::TSpellChecker checker(nullptr);
    if (c.language != nullptr) checker.SetLanguage(c.language);
    m.form.reset();
    m.form = std::make_unique<TqexWUZVForm>(nullptr);
    TqexWUZVForm& viewer = *m.form;
    viewer.ViewerUser = "Ann";
    // With no language in the case the pointer is left unset, and the viewer has to find a
    // dictionary by itself.
    if (c.language != nullptr) viewer.Speller = &checker;
    viewer.SetupManual(m.setup.folder.Path(), "", 1, "YYY");
    viewer.GoToContext("b", "", "p");
    m.questions.clear();
    EXPECT_EQ(viewer.EditTools().SpellCheck1Click(viewer.MenuItem("SpellCheck1")), c.misspelt) << c.page;
    EXPECT_EQ(m.questions, std::vector<std::string>{c.said}) << c.page;
    m.form.reset();  // before the checker goes
  }
}

TEST_F(PageEditToolsTest, APictureIsInsertedPostedAndShownAgain) {
  kvn::testing::TempFolder folder;
  const std::string path = folder.Path() + "/dot.bmp";
  {
    pw::TBitmap bitmap(4, 3);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the dialog reads it.
    std::ofstream(path, std::ios::binary) << pw::EncodeBMP(bitmap);
  }
  TqexWUZVForm& viewer = Editing();
  viewer.ViewPage().SetCPPosition(9);
  std::vector<std::string> dialogs;
  {
    EditToolsDialogScript script([&](pw::TCustomForm& form) {
      dialogs.push_back(form.Caption());
      // A cast to a reference throws std::bad_cast if another dialog appears, instead of going on
      // with the wrong form.
      auto& picture = dynamic_cast<TInsertPictureForm&>(form);
      picture.FileName().SetText(path);
      picture.OkButton().Click();
    });
    viewer.MenuItem("miInsGraphicEmbedded")->Click();
  }
  EXPECT_EQ(dialogs, std::vector<std::string>{"Insert Picture"});
  EXPECT_EQ(EditToolsObjectCount(viewer, qz::qzobjImage), 1);
  EXPECT_TRUE(viewer.PageModified());
  Post(viewer);
  EXPECT_EQ(EditToolsObjectCount(viewer, qz::qzobjImage), 1) << Stored();
  // A new viewer reads the stored page with its picture.
  TqexWUZVForm& again = m.Viewer(1);
  again.GoToContext("b", "", "p");
  EXPECT_EQ(EditToolsObjectCount(again, qz::qzobjImage), 1);
}

TEST_F(PageEditToolsTest, FilesThatAreNoPicturesInsertNothing) {
  kvn::testing::TempFolder folder;
  const std::string text_file = folder.Path() + "/words.bmp";
  std::ofstream(text_file, std::ios::binary) << "not a picture at all";
  TqexWUZVForm& viewer = Editing();
  TPageEditTools& tools = viewer.EditTools();
  // Four ways to fail: a file with a picture's extension but other contents, a missing file, a
  // folder and an empty name.
  for (const std::string& path : {text_file, folder.Path() + "/missing.png", folder.Path(), std::string()})
    EXPECT_FALSE(tools.InsertPictureFile(path)) << path;
  // Cancel in the dialog inserts nothing either.
  {
    EditToolsDialogScript script([](pw::TCustomForm& form) {
      dynamic_cast<TInsertPictureForm&>(form).CancelButton().Click();
    });
    viewer.MenuItem("miInsGraphicEmbedded")->Click();
  }
  EXPECT_EQ(EditToolsObjectCount(viewer, qz::qzobjImage), 0);
  // Refused files and a cancelled dialog must not mark the page as modified either.
  EXPECT_FALSE(viewer.PageModified());
  EXPECT_EQ(PageText(viewer), "developer words");
}

TEST_F(PageEditToolsTest, SymbolAndHorizontalLineAreInsertedAtTheCaret) {
  TqexWUZVForm& viewer = Editing();
  viewer.ViewPage().SetCPPosition(9);
  {
    EditToolsDialogScript script([](pw::TCustomForm& form) {
      auto& symbols = dynamic_cast<TInsertSymbolForm&>(form);
      symbols.Symbols().Select(0);  // the copyright sign
      symbols.OkButton().Click();
    });
    viewer.MenuItem("miInsSymbol")->Click();
  }
  // The sign stands at position 9, between the word and the space. PageText gives it as the single
  // byte A9, not as UTF-8.
  EXPECT_EQ(PageText(viewer), "developer\xA9 words");
  viewer.MenuItem("miInsHLine")->Click();
  EXPECT_EQ(EditToolsObjectCount(viewer, qz::qzobjHorizontalLine), 1);
  Post(viewer);
  EXPECT_EQ(EditToolsObjectCount(viewer, qz::qzobjHorizontalLine), 1) << Stored();
  EXPECT_NE(PageText(viewer).find("developer\xA9"), std::string::npos);
}

TEST_F(PageEditToolsTest, ClearEmptiesThePageAndPostWritesTheEmptyPage) {
  TqexWUZVForm& viewer = Editing();
  viewer.MenuItem("BlankPage")->Click();
  EXPECT_EQ(PageText(viewer), "");
  Post(viewer);
  EXPECT_EQ(PageText(viewer), "");
  EXPECT_EQ(Stored().find("developer"), std::string::npos) << Stored();
  // Clear and Cancel bring the stored page back.
  m.Version(page, "Ann", "personal words");
  // Made after the version for "Ann" is stored, so that showMyHelp has a personal version to show.
  // Clearing it changes only the edited page: CancelEdits drops that and the stored words come
  // back.
  TqexWUZVForm& other = m.Viewer(1);
  other.GoToContext("b", "", "p");
  other.showMyHelp().Click();
  other.MenuItem("EditPage1")->Click();
  other.MenuItem("BlankPage")->Click();
  other.CancelEdits().Click();
  EXPECT_EQ(PageText(other), "personal words");
}

TEST(PointsTextTest, LengthsAreReadAndWrittenInPoints) {
  struct Case {
    const char* text;
    bool read;
    int twips;
  } cases[] = {
      {"12", true, 240},     {"0", true, 0},           {"-7.25", true, -145}, {" 4.5 ", true, 90},
      {"+1.05", true, 21},   {"1584", true, 31680},    {"1584.01", false, 0}, {"-1585", false, 0},
      {"", false, 0},        {"1.234", false, 0},      {"12pt", false, 0},    {"1.2.3", false, 0},
      {"-", false, 0},       {"9999999999", false, 0}, {".5", true, 10},
  };
  for (const Case& c : cases) {
    int twips = -1;
    EXPECT_EQ(ParsePoints(c.text, -1584, 1584, twips), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(twips, c.twips) << c.text;
    }
  }
  // The way back: a length written by PointsText must be read as the same number of twips, down to
  // a single one. A text that cannot be read yields -99999, which is none of the tested lengths
  // and so fails the comparison.
  for (const int twips : {0, 240, -145, 90, 21, 31680, 1, -1})
    EXPECT_EQ([&] {
      int back = 0;
      return ParsePoints(PointsText(twips), -1584, 1584, back) ? back : -99999;
    }(), twips) << PointsText(twips);
  EXPECT_EQ(PointsText(-145), "-7.25");
  EXPECT_EQ(PointsText(90), "4.5");
  EXPECT_EQ(PointsText(1), "0.05");
}

TEST(LinkCodeTextTest, LinkCodesShowTheirTargets) {
  struct Case {
    std::u16string text, target, shown;
  };
  // Only the opening code, in either case, gets the target, put after a space before the closing
  // bracket. The closing code, "[a/]", plain text and empty text come back unchanged.
  const std::vector<Case> cases = {
      {u"[a]", u"b\u00BBc\u00BBp", u"[a b\u00BBc\u00BBp]"},
      {u"[A]", u"x", u"[a x]"},
      {u"[/a]", u"x", u"[/a]"},
      {u"[a/]", u"x", u"[a/]"},
      {u"link", u"x", u"link"},
      {u"", u"x", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkCodeText(c.text, c.target), c.shown);
}

TEST_F(PageEditToolsTest, ShowLinksDisplaysTheLinkTargets) {
  TqexWUZVForm& viewer = Editing();
  Select(viewer, 0, 9);
  viewer.ViewPage().SetHyperlink("b\xBB\xBBq");
  qz::TQZTextObj* link = nullptr;
  // Takes the first hyperlink object in the page; the test on link keeps later ones from replacing
  // it.
  for (qz::TParagraph* par = viewer.ViewPage().GetBody()->FirstPar; par != nullptr; par = par->NextPar())
    for (qz::TQZTextObj* object : par->TextObjects)
      if (object != nullptr && object->ObjType == qz::qzobjHyperlink && link == nullptr) link = object;
  ASSERT_NE(link, nullptr);
  // The text goes in as the bare code and is changed in place to the text to display.
  pw::WideString text = u"[a]";
  viewer.EditTools().ViewPageTextObjGetTextEx(link, text);
  EXPECT_EQ(text, u"[a b\u00BB\u00BBq]");
  // The page's engine asks the tools for every text object's display text.
  ASSERT_TRUE(static_cast<bool>(viewer.ViewPage().Engine().OnTextObjGetTextEx));
  viewer.ShowLinksClick(viewer.MenuItem("ShowLinks1"));
  EXPECT_TRUE(viewer.MenuItem("ShowLinks1")->Checked);
}

}  // namespace
}  // namespace wuz
