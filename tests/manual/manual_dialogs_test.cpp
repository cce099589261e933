// The viewer's small dialogs, driven through the dialog service as a person would: the jump
// target picker with its preselection, scope and Clear buttons; the title, hint and password
// dialogs; the tidy-up that deletes the chosen users' personal versions and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "manual/dialog_controls.h"
#include "manual/manual_dialogs.h"
#include "manual/page_edit_tools.h"
#include "manual/page_organiser.h"
#include "manual/page_printing.h"
#include "manual/viewer_form.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/menus.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::ViewerManual;

// The count-and-character constructor makes a one-character string, so "b1" + kSep concatenates.
// Adding the bare character to a literal would move a pointer instead.
const std::string kSep(1, kLinkSeparator);

// Installs a dialog handler for the life of the object.
class DialogScript {
 public:
  // The replaced handler is kept for the destructor to put back, so scripts may nest as long as
  // they end in reverse order of creation, which local variables do. The handler runs inside
  // ShowModal, so it has to be installed before that call, and whatever it captures by reference
  // must outlive the script.
  explicit DialogScript(pw::TDialogHandler handler) { previous_ = pw::SetDialogHandler(std::move(handler)); }
  ~DialogScript() { pw::SetDialogHandler(previous_); }

 private:
  pw::TDialogHandler previous_;
};

// Gives each test a small table of contents with ordinary, developer and quoted codes. Entry takes
// the book, chapter and page codes, the title, the parent's id (0 for a book), the sort number and
// the developer flag, and returns the new row's id for its children to link to.
class JumpDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::int64_t b1 = m.Entry("b1", "", "", "Book one", 0, 1, false);
    const std::int64_t c1 = m.Entry("b1", "c1", "", "Chapter one", b1, 1, false);
    m.Entry("b1", "c1", "p1", "Page one", c1, 1, false);
    m.Entry("b1", "c1", "p2", "Page two", c1, 2, false);
    // A developer chapter inside a user book: chapters are listed without scope.
    m.Entry("b1", "c2", "", "Chapter two", b1, 2, true);
    m.Entry("dev", "", "", "Developer book", 0, 2, true);
    // An apostrophe would end an SQL literal early, so these codes show whether a look-up handles
    // them as data. The chapter below has parent 0 rather than its book's id, so a look-up finds
    // it through its book code, not its link.
    m.Entry("o'b", "", "", "Quoted book", 0, 3, false);
    m.Entry("o'b", "x'y", "", "Quoted chapter", 0, 1, false);
    store = &m.Viewer(1).Store();  // the viewer's own statements, through its queries
  }
  static std::vector<std::string> Items(const TDropDownList& list) { return list.Items(); }

  ViewerManual m;
  ManualStore* store = nullptr;
};

// The target is codes joined by separators, while the lists show titles: b1, c1 and p2 must come
// up as "Book one", "Chapter one" and "Page two", and Target must turn the selection back into the
// same codes.
TEST_F(JumpDialogTest, APageTargetPreselectsBookChapterAndPage) {
  TwuzJumpForm dialog(nullptr);
  const std::string target = "b1" + kSep + "c1" + kSep + "p2";
  dialog.SetupJump("see here", target, *store, ScopeFilter(""));
  EXPECT_EQ(dialog.jlText().Caption(), "see here");
  // "Developer book" is absent because its flag is set and the filter names no book. The flag on
  // "Chapter two" doesn't keep it out of the chapter list below.
  EXPECT_EQ(Items(dialog.bkLookup()), (std::vector<std::string>{"Book one", "Quoted book"}));
  EXPECT_EQ(dialog.bkLookup().Text(), "Book one");
  EXPECT_EQ(Items(dialog.chLookup()), (std::vector<std::string>{"Chapter one", "Chapter two"}));
  EXPECT_EQ(dialog.chLookup().Text(), "Chapter one");
  EXPECT_EQ(Items(dialog.pgLookup()), (std::vector<std::string>{"Page one", "Page two"}));
  EXPECT_EQ(dialog.pgLookup().Text(), "Page two");
  EXPECT_EQ(dialog.Target(), target);

  // Choosing another page and pressing Insert Link.
  DialogScript script([](pw::TCustomForm& form) {
    auto& jump = dynamic_cast<TwuzJumpForm&>(form);
    // Index 0 is "Page one", so the target's last code changes from p2 to p1 while book and
    // chapter stay as they were preselected.
    jump.pgLookup().Select(0);
    jump.InsertLink().Click();
  });
  EXPECT_EQ(dialog.ShowModal(), pw::mrOk);
  EXPECT_EQ(dialog.Target(), "b1" + kSep + "c1" + kSep + "p1");
}

// Once a code isn't found, the levels below it are dropped too. Page p1 does exist under c1, but
// with chapter "gone" unmatched the page list stays empty and the target shrinks to "b1".
TEST_F(JumpDialogTest, AMissingChapterLeavesTheBookAlone) {
  TwuzJumpForm dialog(nullptr);
  dialog.SetupJump("t", "b1" + kSep + "gone" + kSep + "p1", *store, ScopeFilter(""));
  EXPECT_EQ(dialog.bkLookup().Text(), "Book one");
  EXPECT_EQ(dialog.chLookup().Text(), "");
  EXPECT_TRUE(dialog.pgLookup().Items().empty());
  EXPECT_EQ(dialog.Target(), "b1");
}

TEST_F(JumpDialogTest, ChoosingABookAloneLinksToTheBook) {
  TwuzJumpForm dialog(nullptr);
  dialog.SetupJump("t", "", *store, ScopeFilter(""));
  // An empty target preselects nothing, and -1 is the index for no selection.
  EXPECT_EQ(dialog.bkLookup().ItemIndex(), -1);
  DialogScript script([](pw::TCustomForm& form) {
    auto& jump = dynamic_cast<TwuzJumpForm&>(form);
    // With the developer book filtered out, the list is "Book one", "Quoted book", so index 1 is
    // the book with code o'b. Selecting it also loads its chapters, which the last check relies
    // on.
    jump.bkLookup().Select(1);
    jump.InsertLink().Click();
  });
  EXPECT_EQ(dialog.ShowModal(), pw::mrOk);
  EXPECT_EQ(dialog.Target(), "o'b");
  EXPECT_EQ(dialog.Target().find(kLinkSeparator), std::string::npos);
  // The quoted codes reached the chapter look-up as a value.
  EXPECT_EQ(Items(dialog.chLookup()), (std::vector<std::string>{"Quoted chapter"}));
}

TEST_F(JumpDialogTest, TheScopeDecidesTheBooksListed) {
  TwuzJumpForm dialog(nullptr);
  dialog.SetupJump("t", "", *store, ScopeFilter("dev"));
  EXPECT_EQ(Items(dialog.bkLookup()), (std::vector<std::string>{"Book one", "Developer book", "Quoted book"}));
  // The fragment is matched character for character, line break and spacing included, so
  // reformatting the filter fails here. Its outer parentheses keep the OR from loosening the
  // conditions that come before the AND.
  EXPECT_NE(dialog.bkInfo().find("\r\n AND ( (NOT _Developer) OR _Book = 'dev')"), std::string::npos);
  // Without a scope every book is listed.
  TwuzJumpForm all(nullptr);
  // The last argument is the filter text itself. An empty text adds no condition and gives three
  // books, whereas ScopeFilter("") still shuts out developer books and gives two.
  all.SetupJump("t", "", *store, "");
  EXPECT_EQ(all.bkLookup().Items().size(), 3u);
}

// Each Clear button removes its own level and empties the lists from there down: b1, c1, p1
// becomes b1, c1 and then b1. The clicks work on the dialog before it is shown; the script is
// needed just for the modal run at the end.
TEST_F(JumpDialogTest, ClearButtonsCutTheTargetBackALevel) {
  TwuzJumpForm dialog(nullptr);
  dialog.SetupJump("t", "b1" + kSep + "c1" + kSep + "p1", *store, ScopeFilter(""));
  dialog.ClearPage().Click();
  EXPECT_EQ(dialog.Target(), "b1" + kSep + "c1");
  EXPECT_TRUE(dialog.pgLookup().Items().empty());
  dialog.ClearChapter().Click();
  EXPECT_EQ(dialog.Target(), "b1");
  EXPECT_TRUE(dialog.chLookup().Items().empty());
  EXPECT_TRUE(dialog.pgLookup().Items().empty());
  // Cancel keeps the dialog's result apart from OK.
  DialogScript script([](pw::TCustomForm& form) { dynamic_cast<TwuzJumpForm&>(form).AdvGlowButton1().Click(); });
  EXPECT_EQ(dialog.ShowModal(), pw::mrCancel);
}

TEST_F(JumpDialogTest, BooksWithNullCodesOfOlderDataAreListed) {
  // The row is inserted by hand so that its chapter and page codes are NULL. In SQL, NULL = '' is
  // not true, so a book look-up that compared the codes with the empty string alone would miss
  // this row.
  m.Run("INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) "
        "VALUES ('old', NULL, NULL, 'Old book', 0, 9, FALSE)");
  TwuzJumpForm dialog(nullptr);
  dialog.SetupJump("t", "old", *store, ScopeFilter(""));
  EXPECT_EQ(dialog.bkLookup().Text(), "Old book");
  EXPECT_EQ(dialog.Target(), "old");
}

TEST(KeepDialogOnScreenTest, MovesADialogBackOntoTheDesktop) {
  // A dialog that runs past the right edge ends up 20 short of it: 900 + 200 is over 1000, so Left
  // becomes 1000 - 200 - 20 = 780. A negative Top becomes 10. The two corrections are independent,
  // and the last case needs both. An exact fit, 800 + 200, is left alone.
  struct Case {
    int left, top, width;
    int new_left, new_top;
  };
  const std::vector<Case> cases = {
      {100, 100, 200, 100, 100},  // inside
      {900, 50, 200, 780, 50},    // right edge beyond 1000
      {800, 50, 200, 800, 50},    // right edge exactly at the desktop's width
      {100, -5, 200, 100, 10},    // above the top
      {950, -1, 200, 780, 10},
  };
  for (const Case& c : cases) {
    pw::TForm form(nullptr);
    form.SetBounds(c.left, c.top, c.width, 100);
    KeepDialogOnScreen(form, 1000);
    EXPECT_EQ(form.Left(), c.new_left) << c.left << "," << c.top;
    EXPECT_EQ(form.Top(), c.new_top) << c.left << "," << c.top;
  }
}

TEST(SmallDialogsTest, TitleDialogKeepsTheTypedTitleAsTyped) {
  TwuzDocTitleForm dialog(nullptr);
  EXPECT_EQ(dialog.Caption(), "Alter title for current manual page");
  EXPECT_EQ(dialog.InsertLink().Caption(), "Alter");
  EXPECT_EQ(dialog.qexEdit1().MaxLength(), 50);
  DialogScript script([](pw::TCustomForm& form) {
    auto& title = dynamic_cast<TwuzDocTitleForm&>(form);
    title.qexEdit1().SetText("  New title  ");
    title.InsertLink().Click();
  });
  EXPECT_EQ(dialog.ShowModal(), pw::mrOk);
  // The surrounding blanks survive, so a caller that wants a trimmed title has to trim it.
  EXPECT_EQ(dialog.qexEdit1().Text(), "  New title  ");
}

TEST(SmallDialogsTest, HintDialogFocusesItsTextAndDropsLineBreaks) {
  TwuzROHEditForm dialog(nullptr);
  EXPECT_EQ(dialog.Caption(), "Edit Rollover Hint");
  EXPECT_EQ(dialog.rohText().MaxLength(), 250);
  bool focused = false;
  DialogScript script([&](pw::TCustomForm& form) {
    auto& hint = dynamic_cast<TwuzROHEditForm&>(form);
    // Focus is read while the dialog is up, and before the text is set, so it reflects what
    // showing the dialog did.
    focused = hint.rohText().Focused();
    hint.rohText().SetText("one\r\ntwo");
    hint.CreateRolloverHint().Click();
  });
  EXPECT_EQ(dialog.ShowModal(), pw::mrOk);
  EXPECT_TRUE(focused);
  // Carriage return and line feed are removed with nothing put in their place, so the two words
  // run together.
  EXPECT_EQ(dialog.HintText(), "onetwo");
}

TEST(SmallDialogsTest, PasswordDialogMasksItsInputAndTellsOkFromCancel) {
  for (const bool ok : {true, false}) {
    TPasswordDlg dialog(nullptr);
    EXPECT_EQ(dialog.Caption(), "Password Dialog");
    EXPECT_EQ(dialog.Password().PasswordChar(), '*');
    EXPECT_EQ(dialog.Position(), pw::TPosition::poScreenCenter);
    DialogScript script([ok](pw::TCustomForm& form) {
      auto& password = dynamic_cast<TPasswordDlg&>(form);
      password.Password().SetText("secret");
      (ok ? password.OKBtn() : password.CancelBtn()).Click();
    });
    EXPECT_EQ(dialog.ShowModal(), ok ? pw::mrOk : pw::mrCancel);
    // The typed text can still be read after Cancel, so a caller has to go by ShowModal's result
    // and not by whether the field is empty.
    EXPECT_EQ(dialog.Password().Text(), "secret");
  }
}

// Sets up one page to which the tests attach versions, each stored in Documents under a user key.
// "!" and "&" are the developer's and the company's keys; any other key is a person's.
class TidyUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::int64_t book = m.Entry("b", "", "", "Book", 0, 1, false);
    page = m.Entry("b", "", "p", "Page", book, 1, false);
  }
  // The query has no ORDER BY, so the rows may come in any order. Sorting makes them comparable,
  // and byte order puts "!" before "&" and both before letters.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys = m.Select("SELECT _fkUser FROM Documents");
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  static std::vector<std::string> Listed(const TCheckGroup& group) {
    std::vector<std::string> items;
    for (int i = 0; i < group.Count(); ++i) items.push_back(group.Item(i));
    std::sort(items.begin(), items.end());
    return items;
  }

  ViewerManual m;
  std::int64_t page = 0;
};

TEST_F(TidyUpTest, RemovesTheCheckedUsersPersonalVersionsOnly) {
  // The apostrophe in "o'neil" checks that the deletion copes with a quote inside a user name.
  for (const char* key : {"!", "&", "Ann", "Bob", "o'neil"}) m.Version(page, key, std::string("text of ") + key);
  TqexWUZVForm& viewer = m.Viewer(1);
  std::vector<std::string> listed;
  bool remove_shown = false;
  int shown = 0;
  DialogScript script([&](pw::TCustomForm& form) {
    // The count proves that the script ran. If the menu item opened no dialog, the expectations in
    // here would be skipped without a failure.
    ++shown;
    auto& tidy = dynamic_cast<TwuzTidyUpForm&>(form);
    EXPECT_EQ(tidy.Caption(), "Tidy Up Personal Contributions");
    EXPECT_FALSE(tidy.RemoveChecked().Visible());
    tidy.FetchList().Click();
    EXPECT_FALSE(tidy.FetchList().Visible());
    listed = Listed(tidy.Contributors());
    remove_shown = tidy.RemoveChecked().Visible();
    // Ticks everyone but Bob by name, since the position of a name in the unsorted list isn't
    // known.
    for (int i = 0; i < tidy.Contributors().Count(); ++i)
      tidy.Contributors().SetChecked(i, tidy.Contributors().Item(i) != "Bob");
    tidy.RemoveChecked().Click();
    EXPECT_EQ(tidy.ProgressBar1().Position(), 0);
  });
  viewer.MenuItem("TidyUp1")->Click();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(listed, (std::vector<std::string>{"Ann", "Bob", "o'neil"}));
  EXPECT_TRUE(remove_shown);
  // Bob stays because he was not ticked, "!" and "&" because the list didn't offer them.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"!", "&", "Bob"}));
}

TEST_F(TidyUpTest, WithoutPersonalVersionsNothingIsOffered) {
  m.Version(page, "!", "developer");
  m.Version(page, "&", "company");
  TwuzTidyUpForm dialog(nullptr);
  dialog.SetStore(m.Viewer(1).Store());
  // Calls the click handler directly, with its button as the sender, so no modal run or script is
  // needed.
  dialog.FetchListClick(&dialog.FetchList());
  EXPECT_TRUE(dialog.Contributors().Visible());
  EXPECT_EQ(dialog.Contributors().Count(), 0);
  EXPECT_FALSE(dialog.RemoveChecked().Visible());
  EXPECT_EQ(Keys(), (std::vector<std::string>{"!", "&"}));
}

TEST_F(TidyUpTest, WithNothingCheckedNothingIsDeleted) {
  for (const char* key : {"!", "Ann", "Bob"}) m.Version(page, key, "text");
  TwuzTidyUpForm dialog(nullptr);
  dialog.SetStore(m.Viewer(1).Store());
  dialog.FetchListClick(&dialog.FetchList());
  // "!" is not offered, so three versions give two contributors. Stopping here on a mismatch keeps
  // the rest from passing over an empty list.
  ASSERT_EQ(dialog.Contributors().Count(), 2);
  // The empty list is the engine's to refuse; either way no row goes.
  try {
    // Returning normally and throwing a standard exception are both accepted; the check on the
    // remaining keys decides the test.
    dialog.RemoveCheckedClick(&dialog.RemoveChecked());
  } catch (const std::exception&) {
  }
  EXPECT_EQ(Keys(), (std::vector<std::string>{"!", "Ann", "Bob"}));
}

// The title dialog says what to type above its field, whatever caption it was given.
TEST(TitleDialogTest, ThePromptStandsAboveTheField) {
  TwuzDocTitleForm dialog(nullptr);
  dialog.SetCaption("Enter the title for the new Book");
  std::string prompt;
  DialogScript script([&](pw::TCustomForm&) {
    // The caption was changed after construction, so the prompt is read during the modal run, when
    // it must match the new caption.
    prompt = dialog.Prompt().Caption();
    dialog.AdvGlowButton1().Click();
  });
  dialog.ShowModal();
  EXPECT_EQ(prompt, "Enter the title for the new Book");
  EXPECT_TRUE(dialog.Prompt().Visible());
  EXPECT_LE(dialog.Prompt().Top() + dialog.Prompt().Height(), dialog.qexEdit1().Top());
}

// The print selection and the page order organiser close by a button of their own, which
// stands inside the dialog; the picture dialog says what to type above its field.
TEST(DialogButtonsTest, PrintSelectionAndOrganiserCloseByAButton) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<pw::TForm>()> make;
    // The button is reached through a cast to the concrete form. The lambdas spell out their
    // reference return type because a deduced one would drop the reference and return the button
    // by value.
    std::function<qex::TqexButton&(pw::TForm&)> close;
  };
  const std::vector<Case> cases = {
      {"print selection", [] { return std::make_unique<TwuzPrintsForm>(nullptr); },
       [](pw::TForm& f) -> qex::TqexButton& { return dynamic_cast<TwuzPrintsForm&>(f).CloseButton(); }},
      {"organiser", [] { return std::make_unique<TwuzOrganiseTreeForm>(nullptr); },
       [](pw::TForm& f) -> qex::TqexButton& { return dynamic_cast<TwuzOrganiseTreeForm&>(f).CloseButton(); }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<pw::TForm> dialog = c.make();
    qex::TqexButton& close = c.close(*dialog);
    EXPECT_EQ(close.Caption(), "Close") << c.name;
    EXPECT_TRUE(close.Visible()) << c.name;
    EXPECT_LE(close.Left() + close.Width(), dialog->ClientWidth()) << c.name;
    EXPECT_LE(close.Top() + close.Height(), dialog->ClientHeight()) << c.name;
    // The script captures the button by reference and is declared after the dialog, so it is gone
    // before the dialog is destroyed at the end of each pass.
    DialogScript script([&](pw::TCustomForm&) { close.Click(); });
    EXPECT_EQ(dialog->ShowModal(), pw::mrCancel) << c.name;
  }
  // The organiser's lists leave room for the button.
  TwuzOrganiseTreeForm organiser(nullptr);
  EXPECT_LE(organiser.bkList().Top() + organiser.bkList().Height(), organiser.CloseButton().Top());
}

TEST(PictureDialogTest, ThePromptStandsAboveTheField) {
  TInsertPictureForm dialog(nullptr);
  // The wording is left open; the prompt just has to be there and end no lower than the top of the
  // field.
  EXPECT_FALSE(dialog.Prompt().Caption().empty());
  EXPECT_TRUE(dialog.Prompt().Visible());
  EXPECT_LE(dialog.Prompt().Top() + dialog.Prompt().Height(), dialog.FileName().Top());
}

// Remove Checked with nothing ticked runs no statement: it says so and the dialog stays open.
TEST_F(TidyUpTest, WithNothingTickedNoStatementRunsAndTheDialogStays) {
  for (const char* key : {"!", "Ann", "Bob"}) m.Version(page, key, "text");
  TqexWUZVForm& viewer = m.Viewer(1);
  bool stayed = false;
  DialogScript script([&](pw::TCustomForm& form) {
    auto& tidy = dynamic_cast<TwuzTidyUpForm&>(form);
    tidy.FetchList().Click();
    // Fetching the list runs statements of its own. Clearing the record here means that whatever
    // it holds afterwards came from Remove Checked.
    m.statements.clear();
    tidy.RemoveChecked().Click();
    // mrNone means that nothing has ended the modal run yet. This has to be read before Close is
    // clicked, which ends it.
    stayed = tidy.RemoveChecked().Visible() && tidy.ModalResult() == pw::mrNone;
    tidy.CloseButton().Click();
  });
  viewer.MenuItem("TidyUp1")->Click();
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(m.statements.empty());
  // The notice arrives through the same record as the viewer's questions, and must appear exactly
  // once.
  EXPECT_EQ(m.questions, std::vector<std::string>{kNothingTickedText});
  EXPECT_EQ(Keys(), (std::vector<std::string>{"!", "Ann", "Bob"}));
}

// Every dialog of the viewer closes by Esc, also with the focus in one of its fields.
TEST_F(TidyUpTest, EscapeClosesTheDialogs) {
  TqexWUZVForm& viewer = m.Viewer(1);
  int shown = 0;
  DialogScript script([&](pw::TCustomForm& form) {
    ++shown;
    pw::SimulateKey(form, pw::VK_ESCAPE);
  });
  viewer.MenuItem("TidyUp1")->Click();
  TwuzDocTitleForm title(nullptr);
  EXPECT_EQ(title.ShowModal(), pw::mrCancel);
  TPasswordDlg password(nullptr);
  EXPECT_EQ(password.ShowModal(), pw::mrCancel);
  // One handler serves all three dialogs: tidy-up from the menu, title and password. The count
  // shows that each was really shown and got its Esc.
  EXPECT_EQ(shown, 3);
}

}  // namespace
}  // namespace wuz
