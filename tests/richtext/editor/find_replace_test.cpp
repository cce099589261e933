// The shared find and replace dialogs driven through their own controls: finding forwards and
// backwards with the wrap through OnTextNotFound, the find text taken from the selection,
// Replace on the match just found, Replace All in the document or the selection with its
// count, protected matches skipped, and the dialogs following the active editor.
#include "richtext/editor/find_replace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/buttons.h"
#include "platform/ui/edit.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/message_box.h"
#include "richtext/document/data_block.h"
#include "richtext/document/document_undo.h"
#include "richtext/editor/rich_text.h"
#include "richtext/formatting/engine_base.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

// Clicks the buttons and boxes of the shared find and replace dialogs and checks what that does to
// the editor's selection, caret and text. A test loads a document, opens a dialog through the
// editor and clicks; message boxes go to a handler that stores them here, so nothing waits for a
// person. Results are compared as short strings: start, length and text of the selection, or the
// paragraphs joined with a bar. The dialogs outlive a single editor, so the fixture hides them at
// the end and puts the previous message box handler back.
struct ShownMessage {
  std::string Text, Caption;
  unsigned Flags;
};

class FindReplaceTest : public EditorTest {
 protected:
  FindReplaceTest() {
    editor = new TQZRichText(form.get());
    editor->SetBounds(0, 0, 300, 120);
    editor->SetParent(form.get());
    // The handler captures this and writes into messages, so the destructor has to put the old one
    // back before the fixture is gone.
    previousHandler = pw::SetMessageBoxHandler([this](const AnsiString& text, const AnsiString& caption, unsigned flags) {
      messages.push_back({text, caption, flags});
      return pw::IDOK;
    });
  }
  ~FindReplaceTest() override {
    // A test may have opened only one of the two dialogs, so either pointer can still be null
    // here.
    if (SharedFindDialog() != nullptr) SharedFindDialog()->Hide();
    if (SharedReplaceDialog() != nullptr) SharedReplaceDialog()->Hide();
    pw::SetMessageBoxHandler(previousHandler);
  }
  // Leaves the caret at 0, because a search starts at the caret and the expected positions count
  // on that.
  void Load(const char* text) {
    editor->Clear();
    editor->LoadFromString(text, "ANSI", true);
    editor->SetCPPosition(0);
  }
  // Takes the first CharCount characters of each paragraph. The bar is added only once there is
  // output, so an empty first paragraph leaves no trace: "" followed by "ab" gives "ab".
  std::string Paragraphs() {
    std::string out;
    for (TParagraph* par = editor->GetBody()->FirstPar; par != nullptr; par = par->NextPar()) {
      if (!out.empty()) out += "|";
      out.append(par->Text.begin(), par->Text.begin() + par->CharCount);
    }
    return out;
  }
  // The form is start+length:text, so "4+3:two" means three characters selected from position 4.
  std::string Selection() {
    AnsiString text;
    editor->GetSelText(text);
    return std::to_string(editor->GetSelStartPos()) + "+" + std::to_string(editor->GetSelLength()) + ":" + text;
  }
  TQZFindDialog& OpenFind(const char* text) {
    EXPECT_TRUE(editor->FindDialog(text));
    return *SharedFindDialog();
  }
  TQZReplaceDialog& OpenReplace(const char* text, const char* replacement) {
    EXPECT_TRUE(editor->ReplaceDialog(text));
    TQZReplaceDialog& dialog = *SharedReplaceDialog();
    // ReplaceDialog takes only the find text, so the replacement is typed into its own field after
    // opening.
    dialog.ReplaceEdit().SetText(replacement);
    return dialog;
  }
  std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const ShownMessage& message : messages) texts.push_back(message.Text);
    return texts;
  }

  // Created with the form as its owner; the fixture does not delete it.
  TQZRichText* editor;
  std::vector<ShownMessage> messages;
  pw::TMessageBoxHandler previousHandler;
};

TEST_F(FindReplaceTest, FindSelectsTheNextMatchAndPlacesTheCaretAfterIt) {
  Load("one two\r\ntwo three");
  TQZFindDialog& dialog = OpenFind("two");
  EXPECT_TRUE(dialog.Visible());
  EXPECT_EQ(dialog.Options(), frDown);
  dialog.FindNextButton().Click();
  EXPECT_EQ(Selection(), "4+3:two");
  EXPECT_EQ(editor->GetCPPosition(), 7);
  EXPECT_TRUE(editor->FoundFlag);
  EXPECT_EQ(editor->LastFoundPos, 4);
  dialog.FindNextButton().Click();
  // A paragraph end counts as one position although the source has two characters: "one two" fills
  // 0 to 6, the break is 7, and the second match starts at 8.
  EXPECT_EQ(Selection(), "8+3:two");
  EXPECT_TRUE(messages.empty());
}

TEST_F(FindReplaceTest, AMissFromTheStartSaysTextNotFoundAtOnce) {
  Load("one two");
  TQZFindDialog& dialog = OpenFind("four");
  int asked = 0;
  editor->OnTextNotFound = [&](pw::TObject*, bool&) { ++asked; };
  dialog.FindNextButton().Click();
  EXPECT_EQ(asked, 0);  // the search began at the start: nothing to wrap to
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "Text not found");
  EXPECT_EQ(messages[0].Caption, "");
  EXPECT_EQ(messages[0].Flags, pw::MB_OK);

  // An empty find text is never found.
  messages.clear();
  dialog.FindEdit().SetText("");
  dialog.FindNextButton().Click();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Text not found"});
}

TEST_F(FindReplaceTest, AMissWrapsOnceWhenTheHandlerSaysSo) {
  struct Case {
    const char* name;
    const char* text;
    bool down;
    int caret;
    bool answer;
    int asked;
    const char* selection;
    std::vector<std::string> messages;
  };
  // In "two one two one" the last "two" starts at 8, so a search down from 12 misses, asks once
  // and wraps to 0. In "one two one" a search up from 2 has no whole match before it and wraps to
  // the one at 8. When the wrapped search misses too, the message appears without a second
  // question; when the handler declines, there is no message.
  const Case cases[] = {
      {"forwards from the middle", "two one two one", true, 12, true, 1, "0+3:two", {}},
      {"backwards from the middle", "one two one", false, 2, true, 1, "8+3:one", {}},
      {"nowhere at all", "abc abc", true, 3, true, 1, "", {"Text not found"}},
      {"the handler declines", "two one", true, 4, false, 1, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.text);
    messages.clear();
    int asked = 0;
    editor->OnTextNotFound = [&](pw::TObject* sender, bool& tryFromStart) {
      EXPECT_EQ(sender, editor);
      // The flag arrives as false, so a handler that leaves it alone declines the wrap.
      EXPECT_FALSE(tryFromStart);
      ++asked;
      tryFromStart = c.answer;
    };
    TQZFindDialog& dialog = OpenFind(std::string(c.name) == "nowhere at all" ? "xyz" : (c.down ? "two" : "one"));
    if (!c.down) dialog.UpBox().Click();
    // The third case searches down right after a case that clicked Up, without clicking Down, so
    // opening the dialog has to set the direction back to down.
    EXPECT_EQ(dialog.Options() & frDown, c.down ? frDown : 0u);
    editor->SetCPPosition(c.caret);
    dialog.FindNextButton().Click();
    EXPECT_EQ(asked, c.asked);
    // An empty selection string means the case makes no claim about the selection.
    if (*c.selection != '\0') {
      EXPECT_EQ(Selection(), c.selection);
    }
    EXPECT_EQ(MessageTexts(), c.messages);
  }
  // The handler refers to locals of the loop, so it must not stay on the editor after it.
  editor->OnTextNotFound = nullptr;
}

TEST_F(FindReplaceTest, BackwardsTheCaretStandsBeforeTheMatch) {
  Load("ab ab ab");
  TQZFindDialog& dialog = OpenFind("ab");
  dialog.UpBox().Click();
  EXPECT_FALSE(dialog.DownBox().Checked());
  editor->SetCPPosition(8);
  dialog.FindNextButton().Click();
  EXPECT_EQ(Selection(), "6+2:ab");
  editor->SetCPPosition(6);
  dialog.FindNextButton().Click();
  // A match has to end at or before the caret: from 8 that is the one at 6, and from 6 the one at
  // 3.
  EXPECT_EQ(Selection(), "3+2:ab");
  EXPECT_EQ(editor->LastFoundPos, 3);
}

TEST_F(FindReplaceTest, TheOptionsOfTheBoxesReachTheSearch) {
  Load("Abc abc abcd");
  TQZFindDialog& dialog = OpenFind("abc");
  dialog.MatchCaseBox().Click();
  dialog.FindNextButton().Click();
  // With the case matched, "Abc" at 0 is passed over and the match is at 4.
  EXPECT_EQ(Selection(), "4+3:abc");
  dialog.MatchCaseBox().Click();
  dialog.WholeWordBox().Click();
  // Position 5 lies inside the "abc" at 4, so only "abcd" is left ahead. No OnTextNotFound handler
  // is set, so the miss goes straight to the message.
  editor->SetCPPosition(5);
  dialog.FindNextButton().Click();
  EXPECT_EQ(messages.size(), 1u);  // "abcd" is no whole word
  // frFindNext comes from the button click; a dialog that was only opened reports frDown alone.
  EXPECT_EQ(dialog.Options(), frDown | frWholeWord | frFindNext);
}

TEST_F(FindReplaceTest, TheFindTextComesFromTheSelectionOrTheArgument) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
  Load(hundred.c_str());
  editor->SetSelection(0, 100, false);
  // "@SELECTED@" asks for the selected text, of which the first 60 characters are taken.
  EXPECT_EQ(OpenFind("@SELECTED@").FindEdit().Text(), hundred.substr(0, 60));
  EXPECT_EQ(OpenFind("").FindEdit().Text(), hundred.substr(0, 60));  // empty keeps it
  EXPECT_EQ(OpenFind("word").FindEdit().Text(), "word");
  // Opening one dialog closes the other.
  TQZReplaceDialog& replace = OpenReplace("@SELECTED@", "x");
  EXPECT_EQ(replace.FindEdit().Text(), hundred.substr(0, 60));
  EXPECT_FALSE(SharedFindDialog()->Visible());
  EXPECT_TRUE(replace.Visible());
  EXPECT_FALSE(editor->FoundFlag);
  // No match is on record yet. It takes -1 to say so, because 0 is a valid position.
  EXPECT_EQ(editor->LastFoundPos, -1);
  EXPECT_EQ(replace.Options(), frDown);  // the replace dialog always searches down
  OpenFind("y");
  EXPECT_FALSE(replace.Visible());
}

TEST_F(FindReplaceTest, ReplaceAfterAFindReplacesThatMatchAndSelectsTheNext) {
  Load("a two b two c two");
  TQZReplaceDialog& dialog = OpenReplace("two", "2");
  dialog.FindNextButton().Click();
  EXPECT_EQ(Selection(), "2+3:two");
  dialog.ReplaceButton().Click();
  EXPECT_EQ(Paragraphs(), "a 2 b two c two");
  // The replacement is two characters shorter, so the next match moves from 8 to 6.
  EXPECT_EQ(Selection(), "6+3:two");
  EXPECT_EQ(editor->LastFoundPos, 6);
  dialog.ReplaceButton().Click();
  dialog.ReplaceButton().Click();
  EXPECT_EQ(Paragraphs(), "a 2 b 2 c 2");
  // Only the third Replace, which finds no further match after replacing, gives the message.
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Text not found"});
}

TEST_F(FindReplaceTest, ReplaceAfterTheCaretMovedFindsAndReplacesTheNextMatch) {
  Load("two two two");
  TQZReplaceDialog& dialog = OpenReplace("two", "X");
  dialog.FindNextButton().Click();
  editor->ClearSelection();  // the caret moved away from the match
  editor->SetCPPosition(5);
  dialog.ReplaceButton().Click();
  // From 5, inside the second word, the next match is the one at 8. One click finds and replaces
  // it, and the replacement stays selected with no message, although nothing follows.
  EXPECT_EQ(Paragraphs(), "two two X");
  EXPECT_EQ(Selection(), "8+1:X");
  EXPECT_TRUE(messages.empty());
}

TEST_F(FindReplaceTest, ReplaceAllCountsInTheDocumentOrInsideTheSelection) {
  Load("cat cat\r\ncat dog cat");
  TQZReplaceDialog& dialog = OpenReplace("cat", "cow");
  dialog.ReplaceAllButton().Click();
  EXPECT_EQ(Paragraphs(), "cow cow|cow dog cow");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Found and replaced text 4 times!"});

  messages.clear();
  Load("cat cat cat cat");
  // The selection covers 2 to 10, so the matches at 4 and 8 lie inside it, while those at 0 and 12
  // do not and must stay.
  editor->SetSelection(2, 9, false);  // "t cat cat": two whole matches
  dialog.FindEdit().SetText("cat");
  dialog.ReplaceAllButton().Click();
  EXPECT_EQ(Paragraphs(), "cat cow cow cat");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Found and replaced text 2 times!"});

  messages.clear();
  dialog.FindEdit().SetText("horse");
  dialog.ReplaceAllButton().Click();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Text not found"});
}

TEST_F(FindReplaceTest, ReplaceAllUndoesInOneStep) {
  editor->Engine().EditOptions |= qzActivateUndo;
  Load("cat cat\r\ncat dog");
  doc::TQZDocumentUndo undo(editor->GetRTFData());  // the document's recorder
  editor->GetRTFData()->UndoRecorder = &undo;
  TQZReplaceDialog& dialog = OpenReplace("cat", "cow");
  dialog.ReplaceAllButton().Click();
  EXPECT_EQ(Paragraphs(), "cow cow|cow dog");
  // One Undo takes back three replacements. The second Undo finds nothing, so the load left no
  // step of its own.
  EXPECT_TRUE(editor->Undo());
  EXPECT_EQ(Paragraphs(), "cat cat|cat dog");
  EXPECT_FALSE(editor->Undo());
  // The recorder is a local of this test, so the document must let go of it before it is
  // destroyed.
  editor->GetRTFData()->UndoRecorder = nullptr;
}

TEST_F(FindReplaceTest, ProtectedMatchesAreSkippedAndNotCounted) {
  Load("ab\r\nab\r\nab");
  paint::TQZRTFEnginePaint& engine = editor->Engine();
  TParagraph* guarded = editor->GetBody()->FirstPar->NextPar();
  engine.ProtectedProp = fmt::QZRule(fmt::ppCheckAllText) | fmt::QZRule(fmt::ppProtectSelectedTextToo);
  // guarded is captured by reference, so giving it another paragraph later moves the protection
  // without a new handler.
  engine.OnCheckProtection = [&guarded](fmt::TQZRTFEngineBasis*, TParagraph* par, int, fmt::TQZProtectedMode& mode,
                                        bool) {
    if (par == guarded) mode = fmt::kQZAllProtected;
  };
  TQZReplaceDialog& dialog = OpenReplace("ab", "Z");
  dialog.FindNextButton().Click();
  EXPECT_EQ(Selection(), "0+2:ab");
  dialog.ReplaceButton().Click();  // replaces the first, selects the third
  EXPECT_EQ(Paragraphs(), "Z|ab|ab");
  // After "Z", its break, "ab" and another break, the third paragraph starts at 5.
  EXPECT_EQ(Selection(), "5+2:ab");

  Load("ab\r\nab\r\nab");
  // The reload made new paragraphs, so the guarded one has to be looked up again.
  guarded = editor->GetBody()->FirstPar->NextPar();
  messages.clear();
  dialog.ReplaceAllButton().Click();
  EXPECT_EQ(Paragraphs(), "Z|ab|Z");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Found and replaced text 2 times!"});
  engine.OnCheckProtection = nullptr;
  engine.ProtectedProp = 0;
}

TEST_F(FindReplaceTest, HandlersIgnoreOtherSendersAndFollowTheActiveEditor) {
  Load("one two");
  TQZFindDialog& dialog = OpenFind("two");
  // Both handlers act only when the sender is a dialog; another object or null leaves the
  // selection alone and shows no message.
  editor->FindNext(editor);  // not a dialog
  editor->ReplaceNext(nullptr);
  EXPECT_EQ(editor->GetSelLength(), 0);
  EXPECT_TRUE(messages.empty());

  editor->MouseActionCancelled = false;
  dialog.CancelButton().Click();
  EXPECT_FALSE(dialog.Visible());
  EXPECT_TRUE(editor->MouseActionCancelled);

  {
    // Lives in its own block so that its destruction, with the dialog still attached to it, is
    // part of the test.
    TQZRichText second(form.get());
    second.SetParent(form.get());
    second.LoadFromString("two", "ANSI", true);
    second.SetCPPosition(0);
    second.ActivateEditor(true);
    EXPECT_EQ(dialog.Editor, &second);
    dialog.FindNextButton().Click();
    EXPECT_TRUE(second.FoundFlag);
    EXPECT_FALSE(editor->FoundFlag);
  }
  // The destroyed editor left the dialog without handlers.
  EXPECT_EQ(dialog.Editor, nullptr);
  EXPECT_FALSE(dialog.OnFind);
  // With no handler set the click must do nothing; activating the first editor then attaches the
  // dialog again.
  dialog.FindNextButton().Click();
  editor->ActivateEditor(true);
  EXPECT_EQ(dialog.Editor, editor);
}

}  // namespace
}  // namespace qz::editor::testing
