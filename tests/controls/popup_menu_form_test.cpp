// The popped-up menu on the headless backend: which items it lists and where, choosing by
// click and by keys, what closes it without a choice, and the presenter that every popup menu
// of the program goes through.
#include "controls/popup_menu_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/colors.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/menus.h"
#include "tests/controls/drop_down_test_support.h"
#include "tests/platform/ui/ui_fixture.h"

namespace qex {
namespace {

using pw::Application;

// Shows a 600 x 400 form and gives it an empty popup menu. Items made by Add note their caption in
// clicked when they run, which tells choosing an item apart from running it. Track blocks in the
// menu's own loop until the menu closes, so input and checks are queued before the loop or from
// inside it, through calls and the simulator.
class PopupMenuFormTest : public pw::UiTest {
 protected:
  PopupMenuFormTest() {
    form->SetBounds(0, 0, 600, 400);
    ShowForm();
    menu = new pw::TPopupMenu(form.get());
  }
  // The presenter belongs to TPopupMenu as a whole and not to one menu, so one installed by a test
  // is taken away before the next test.
  ~PopupMenuFormTest() override { pw::TPopupMenu::Presenter() = nullptr; }

  pw::TMenuItem* Add(const std::string& caption, bool enabled = true, bool visible = true) {
    pw::TMenuItem* item = menu->AddItem(caption, [this, caption](pw::TObject*) { clicked.push_back(caption); });
    item->Enabled = enabled;
    item->Visible = visible;
    return item;
  }
  std::vector<std::string> Listed(const TPopupMenuForm& popup) const {
    std::vector<std::string> captions;
    for (const pw::TMenuItem* item : popup.Items()) captions.push_back(item->Caption);
    return captions;
  }
  // The middle of a listed item, in the popup form's client coordinates.
  static pw::TPoint Middle(const TPopupMenuForm& popup, int index) {
    // ItemRect counts from the top of the list, so the content inset is added to reach client
    // coordinates: a row from 0 to 20 would give the inset + 10.
    const pw::TRect r = popup.ItemRect(index);
    return {TfmDropDown::kContentInset + 30, TfmDropDown::kContentInset + (r.Top + r.Bottom) / 2};
  }
  // Tracks the menu at (100, 50); what to do once it shows is posted from OnShow.
  pw::TMenuItem* Track(TPopupMenuForm& popup, std::function<void()> whenShown) {
    // OnShow is set first because Track returns only after the menu has closed, too late to post
    // anything to it. The result is the chosen item, or null when there was no choice.
    popup.OnShow = [whenShown](pw::TObject*) { whenShown(); };
    return popup.Track(form.get(), {100, 50});
  }

  pw::TPopupMenu* menu;
  std::vector<std::string> clicked;
  PostedCalls calls;
};

TEST_F(PopupMenuFormTest, ListsTheVisibleItemsWithoutSeparatorsAtTheEndsOrInARow) {
  Add("-");
  Add("Show Navigator");
  Add("Hidden", true, false);
  Add("-");
  Add("-");
  Add("Edit Page", false);
  Add("-");
  TPopupMenuForm popup(nullptr, *menu);
  // The first and last separators go, the two in a row become one, and the hidden item is left
  // out; the disabled item stays.
  EXPECT_EQ(Listed(popup), (std::vector<std::string>{"Show Navigator", "-", "Edit Page"}));
  EXPECT_EQ(popup.ItemRect(1).Top, TPopupMenuForm::kItemHeight);
  EXPECT_EQ(popup.ItemRect(2).Top, TPopupMenuForm::kItemHeight + TPopupMenuForm::kSeparatorHeight);
  EXPECT_EQ(popup.Height(), 2 * TPopupMenuForm::kItemHeight + TPopupMenuForm::kSeparatorHeight +
                                2 * TfmDropDown::kContentInset);
  EXPECT_GE(popup.Width(), 120);
}

TEST_F(PopupMenuFormTest, AClickedItemIsChosenAndRunsOnlyOnceTheMenuHasClosed) {
  Add("One");
  Add("-");
  Add("Two");
  Add("Off", false);
  TPopupMenuForm popup(nullptr, *menu);
  bool disabled_kept_it_open = false;
  pw::TMenuItem* chosen = Track(popup, [&] {
    // The release of the click that opened the menu chooses nothing.
    pw::SimulateMouseUp(*form, 450, 310);
    // Neither a disabled item nor a separator is chosen; the menu stays.
    const pw::TPoint off = Middle(popup, 3), line = Middle(popup, 1);
    pw::SimulateClick(popup, off.X, off.Y);
    pw::SimulateClick(popup, line.X, line.Y);
    // This call waits its turn behind the two clicks and ahead of the click on Two, so it sees the
    // menu as those clicks left it.
    calls.Post([&] { disabled_kept_it_open = popup.Visible(); });
    const pw::TPoint two = Middle(popup, 2);
    pw::SimulateMouseMove(popup, two.X, two.Y);
    pw::SimulateClick(popup, two.X, two.Y);
  });
  EXPECT_TRUE(disabled_kept_it_open);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Caption, "Two");
  EXPECT_FALSE(popup.Visible());
  EXPECT_EQ(popup.Left(), 100);
  EXPECT_EQ(popup.Top(), 50);
  // Track leaves the click to its caller.
  EXPECT_TRUE(clicked.empty());
}

TEST_F(PopupMenuFormTest, KeysMoveOverEnabledItemsAndEnterChooses) {
  Add("One");
  Add("-");
  Add("Off", false);
  Add("Three");
  TPopupMenuForm popup(nullptr, *menu);
  int hot_after_two_downs = -2;
  pw::TMenuItem* chosen = Track(popup, [&] {
    // No row is hot at first: the first Down lands on One (row 0), the second passes the separator
    // and the disabled item and lands on Three (row 3).
    pw::SimulateKey(*form, pw::VK_DOWN);
    pw::SimulateKey(*form, pw::VK_DOWN);
    calls.Post([&] { hot_after_two_downs = popup.Hot(); });
    // Past the last item the hot row comes round to the first, and back.
    pw::SimulateKey(*form, pw::VK_DOWN);
    pw::SimulateKey(*form, pw::VK_UP);
    pw::SimulateKey(*form, pw::VK_RETURN);
  });
  EXPECT_EQ(hot_after_two_downs, 3);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Caption, "Three");
}

TEST_F(PopupMenuFormTest, EscapeAndAnOutsideClickChooseNothing) {
  Add("One");
  TPopupMenuForm popup(nullptr, *menu);
  EXPECT_EQ(Track(popup, [&] { pw::SimulateKey(*form, pw::VK_ESCAPE); }), nullptr);
  EXPECT_EQ(Track(popup, [&] {
              pw::SimulateMouseUp(*form, 450, 310);
              pw::SimulateClick(*form, 450, 310);
            }),
            nullptr);
  EXPECT_FALSE(popup.Visible());
}

TEST_F(PopupMenuFormTest, TheHotItemIsHighlightedAndACheckedOneCarriesATick) {
  Add("Plain");
  Add("Checked")->Checked = true;
  TPopupMenuForm popup(nullptr, *menu);
  pw::TColor hot_colour = 0, plain_colour = 0;
  bool tick = false;
  Track(popup, [&] {
    const pw::TPoint plain = Middle(popup, 0);
    pw::SimulateMouseMove(popup, plain.X, plain.Y);
    // Posted between the mouse move and Esc: the row is hot by then and the menu still open to be
    // painted.
    calls.Post([&] {
      pw::TBitmap image;
      popup.PaintTo(image);
      const int inset = TfmDropDown::kContentInset;
      hot_colour = image.Pixel(popup.Width() - 10, inset + 3);
      plain_colour = image.Pixel(popup.Width() - 10, inset + TPopupMenuForm::kItemHeight + 3);
      // The tick lies in the room left of the second item's caption.
      for (int x = inset + 4; x < inset + 20; ++x)
        for (int y = inset + TPopupMenuForm::kItemHeight; y < inset + 2 * TPopupMenuForm::kItemHeight; ++y)
          if (image.Pixel(x, y) != plain_colour) tick = true;
    });
    pw::SimulateKey(*form, pw::VK_ESCAPE);
  });
  EXPECT_EQ(hot_colour, pw::ColorToRGB(pw::clHighlight));
  EXPECT_EQ(plain_colour, pw::ColorToRGB(pw::clMenu));
  EXPECT_TRUE(tick);
}

// "Insert" opens Book and Page (Chapter is hidden), "Empty" has only hidden items and is left
// out, "Hidden" hides its items with it.
class SubmenuTest : public PopupMenuFormTest {
 protected:
  SubmenuTest() {
    insert = Add("Insert");
    for (const char* caption : {"Book", "Chapter", "Page"}) {
      const std::string name = caption;
      insert->AddItem(caption, [this, name](pw::TObject*) { clicked.push_back(name); });
    }
    insert->Items(1)->Visible = false;
    Add("Empty")->AddItem("Nothing")->Visible = false;
    Add("Hidden", true, false)->AddItem("Under hidden");
    Add("Tidy Up");
  }
  // Runs the steps one after another, each once the input of the one before has been handled
  // and what that posted in turn (a menu's close) has come through.
  void Chain(std::vector<std::function<void()>> steps, std::size_t from = 0) {
    if (from >= steps.size()) return;
    steps[from]();
    // The first call comes after the input the step posted. Handling that input may post more,
    // which is then ahead of the second call, so the next step sees the finished result. The steps
    // are copied into both calls because the vector given to Chain is gone by the time they run.
    calls.Post([this, steps, from] { calls.Post([this, steps, from] { Chain(steps, from + 1); }); });
  }
  pw::TMenuItem* insert;
};

// A doubled marker stands for one real & and a single one at the end vanishes. The index counts in
// the shown text: in &&&Pay the first two give & at 0 and the third marks P at 1, while Save &&
// Exit has no underlined letter and gives -1.
TEST(ShownMenuCaptionTest, TheHotKeyMarkerIsNotShownAndMarksTheUnderlinedLetter) {
  struct Case {
    const char* caption;
    const char* shown;
    int underlined;
  } cases[] = {{"&Font...", "Font...", 0}, {"Sa&ve", "Save", 2}, {"Save && Exit", "Save & Exit", -1},
               {"Plain", "Plain", -1},     {"End&", "End", -1},  {"&&&Pay", "&Pay", 1}};
  for (const Case& c : cases) {
    int underlined = -2;
    EXPECT_EQ(pw::ShownMenuCaption(c.caption, &underlined), c.shown) << c.caption;
    EXPECT_EQ(underlined, c.underlined) << c.caption;
  }
}

TEST_F(SubmenuTest, HiddenItemsTakeTheirSubmenusWithThem) {
  TPopupMenuForm popup(nullptr, *menu);
  EXPECT_EQ(Listed(popup), (std::vector<std::string>{"Insert", "Tidy Up"}));
  EXPECT_TRUE(TPopupMenuForm::OpensSubmenu(*insert));
}

TEST_F(SubmenuTest, RightOpensASubmenuBesideItsItemAndEnterChoosesInIt) {
  TPopupMenuForm popup(nullptr, *menu);
  std::vector<std::string> listed;
  pw::TRect beside;
  pw::TMenuItem* chosen = Track(popup, [&] {
    pw::SimulateKey(*form, pw::VK_DOWN);
    pw::SimulateKey(*form, pw::VK_RIGHT);
    // Submenu() is null again once the submenu has closed, so its contents and bounds are copied
    // out here, ahead of the keys below that close it.
    calls.Post([&] {
      ASSERT_NE(popup.Submenu(), nullptr);
      listed = Listed(*popup.Submenu());
      beside = popup.Submenu()->BoundsRect();
    });
    // Right has already made Book the hot item, so one Down reaches Page.
    pw::SimulateKey(*form, pw::VK_DOWN);
    pw::SimulateKey(*form, pw::VK_RETURN);
  });
  EXPECT_EQ(listed, (std::vector<std::string>{"Book", "Page"}));
  // The submenu overlaps its parent by one inset. It starts at the row's top without the parent's
  // inset, so its own inset brings its first row level with Insert.
  EXPECT_EQ(beside.Left, popup.Left() + popup.Width() - TfmDropDown::kContentInset);
  EXPECT_EQ(beside.Top, popup.Top() + popup.ItemRect(0).Top);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Caption, "Page");
  EXPECT_EQ(popup.Submenu(), nullptr);
  EXPECT_FALSE(popup.Visible());
}

TEST_F(SubmenuTest, LeftAndEscapeCloseTheSubmenuAlone) {
  TPopupMenuForm popup(nullptr, *menu);
  std::vector<bool> open;  // a submenu, then the menu itself, after each key
  // Makes a step that notes the state first and then posts its key, so a pair shows what the keys
  // before it did. The key is copied, since the parameter is gone when the step runs.
  const auto key = [&](std::uint16_t k) {
    return [&, k] {
      open.push_back(popup.Submenu() != nullptr);
      open.push_back(popup.Visible());
      pw::SimulateKey(*form, k);
    };
  };
  pw::TMenuItem* chosen = Track(popup, [&] {
    pw::SimulateKey(*form, pw::VK_DOWN);
    Chain({key(pw::VK_RIGHT), key(pw::VK_LEFT), key(pw::VK_RETURN), key(pw::VK_ESCAPE), key(pw::VK_DOWN),
           key(pw::VK_RETURN)});
  });
  // Before Right, Left, Enter (which opens the item too), Esc, Down and Enter.
  EXPECT_EQ(open, (std::vector<bool>{false, true, true, true, false, true, true, true, false, true, false, true}));
  // Esc closed the submenu with Insert still hot, so Down went to Tidy Up and Enter chose it.
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Caption, "Tidy Up");
}

TEST_F(SubmenuTest, ThePointerOpensASubmenuLeavesItForAnotherItemAndClicksInIt) {
  TPopupMenuForm popup(nullptr, *menu);
  bool opened_by_pointer = false, closed_on_leaving = false;
  const pw::TPoint over_insert = Middle(popup, 0), over_tidy = Middle(popup, 1);
  pw::TMenuItem* chosen = Track(popup, [&] {
    pw::SimulateMouseUp(*form, 450, 310);
    // Later steps look at what earlier moves did to the submenu, and the last needs the reopened
    // one to find Book's place, so they cannot be posted together.
    Chain({[&] { pw::SimulateMouseMove(popup, over_insert.X, over_insert.Y); },
           [&] {
             opened_by_pointer = popup.Submenu() != nullptr;
             pw::SimulateMouseMove(popup, over_tidy.X, over_tidy.Y);
           },
           [&] {
             closed_on_leaving = popup.Submenu() == nullptr && popup.Visible();
             pw::SimulateMouseMove(popup, over_insert.X, over_insert.Y);
           },
           [&] {
             ASSERT_NE(popup.Submenu(), nullptr);
             TPopupMenuForm& sub = *popup.Submenu();
             const pw::TPoint book = Middle(sub, 0);
             pw::SimulateMouseMove(sub, book.X, book.Y);
             pw::SimulateClick(sub, book.X, book.Y);
           }});
  });
  EXPECT_TRUE(opened_by_pointer);
  EXPECT_TRUE(closed_on_leaving);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Caption, "Book");
}

TEST_F(SubmenuTest, AClickOutsideEveryMenuClosesThemAll) {
  TPopupMenuForm popup(nullptr, *menu);
  pw::TMenuItem* chosen = Track(popup, [&] {
    pw::SimulateMouseUp(*form, 450, 310);
    pw::SimulateKey(*form, pw::VK_DOWN);
    pw::SimulateKey(*form, pw::VK_RIGHT);
    // The submenu is open by now; a single click outside closes it and its parent with no choice
    // made.
    pw::SimulateClick(*form, 450, 310);
  });
  EXPECT_EQ(chosen, nullptr);
  EXPECT_FALSE(popup.Visible());
}

TEST_F(PopupMenuFormTest, ThePresenterShowsEveryPopupOverItsOwnersFormAndRunsTheChoice) {
  Add("One");
  Add("Two");
  UsePopupMenuForms();
  // Posted before Popup, which does not return until the menu closes; the call then runs in the
  // menu's loop. The test does not make the menu's form itself, so it looks for it among the
  // application's forms.
  calls.Post([&] {
    for (pw::TCustomForm* f : Application().Forms())
      if (auto* popup = dynamic_cast<TPopupMenuForm*>(f); popup && popup->Visible()) {
        EXPECT_EQ(popup->Left(), 30);
        EXPECT_EQ(popup->Top(), 40);
        const pw::TPoint two = Middle(*popup, 1);
        pw::SimulateClick(*popup, two.X, two.Y);
      }
  });
  menu->Popup(30, 40);
  // Unlike Track, the presenter runs the chosen item's handler.
  EXPECT_EQ(clicked, std::vector<std::string>{"Two"});
  // A menu with nothing to show does not open.
  menu->Items(0)->Visible = false;
  // With both items hidden Popup has to return by itself: no input is queued that would close a
  // menu.
  menu->Items(1)->Visible = false;
  menu->Popup(30, 40);
  EXPECT_EQ(clicked.size(), 1u);
}

}  // namespace
}  // namespace qex
