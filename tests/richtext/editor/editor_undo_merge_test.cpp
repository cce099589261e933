// Undo and redo through the editor, the spell-check control modes, the navigation between edit
// fields and the editor's mail merge over the body and then the headers.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/spell/spell_checker.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/mail_merge.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/editor/editor_options.h"
#include "richtext/editor/editor_spell.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/word_check.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

// Checks undo and redo, spell-check marks, moves between edit fields and mail merge by reading the
// paragraphs back as plain strings. Load replaces the text; AddField then builds merge fields
// directly in a paragraph, and InstallUndo comes after loading so that the recorder sees only the
// changes under test. Paragraphs and Marks turn the result into one string for each paragraph,
// with objects as "{" and "}" and misspelt characters as "x". The fixture owns the undo recorder,
// while the document holds only a plain pointer to it.
class EditorUndoMergeTest : public EditorTest {
 protected:
  EditorUndoMergeTest() : editor(AddEditor()) {}
  // The body of a destructor runs before the members are destroyed, so the document drops its
  // pointer while the recorder still exists. The comparison leaves a recorder alone that someone
  // else has put in.
  ~EditorUndoMergeTest() override {
    if (undo && editor->GetRTFData()->UndoRecorder == undo.get()) editor->GetRTFData()->UndoRecorder = nullptr;
  }

  // Clears first, so a second Load in the same test starts from an empty editor. The caret is a
  // position in the new text and has to be set last.
  void Load(const char* text, int caret = 0) {
    editor->Clear();
    editor->LoadFromString(text, "ANSI", true);
    editor->SetCPPosition(caret);
  }
  // Without a block the body is read; the merge tests pass a header block to see its text.
  std::vector<std::string> Paragraphs(qz::TQZRTFDataBlock* block = nullptr) {
    std::vector<std::string> result;
    if (block == nullptr) block = editor->GetBody();
    for (TParagraph* par = block->FirstPar; par != nullptr; par = par->NextPar()) result.push_back(Shown(par));
    return result;
  }
  // The paragraph's text with "{" and "}" for opening and closing objects.
  static std::string Shown(const TParagraph* par) {
    // Each object is one character of the text, so the indices in the result equal the positions
    // in the paragraph. Other characters are cut down to 8 bits, which is enough for the plain
    // texts used here.
    std::string text;
    for (int i = 0; i < par->CharCount; ++i) {
      const char16_t ch = par->Text[static_cast<std::size_t>(i)];
      text += ch == doc::kOpeningObj ? '{' : ch == doc::kClosingObj ? '}' : static_cast<char>(ch);
    }
    return text;
  }
  // Appends a merge field showing its text, with extra lines.
  static doc::TQZTextObj* AddField(TParagraph* par, const char* name, std::u16string_view shown,
                                   const std::vector<AnsiString>& extra = {}, std::uint32_t mode = 0) {
    auto* open = new doc::TQZTextObj();
    open->ObjType = doc::qzobjMergeField;
    open->Mode = kQZObjModePaired | kQZObjModeOpening | mode;
    open->Name = name;
    // The opening object makes the number and the closing one copies it below; this is what makes
    // the two a pair.
    const std::int32_t pair = open->NewPairNumber();
    // Each insertion goes to the current CharCount, so the order of the three calls gives the
    // order opening object, text, closing object.
    par->InsertObject(par->CharCount, open, doc::kOpeningObj, 0);
    par->InsertText(par->CharCount, shown, 0);
    auto* close = new doc::TQZTextObj();
    close->ObjType = doc::qzobjMergeField;
    close->Mode = kQZObjModePaired | kQZObjModeClosing;
    close->SetPairNumber(pair);
    par->InsertObject(par->CharCount, close, doc::kClosingObj, 0);
    if (!extra.empty()) {
      // Extra lines are switched on before the list that Extra() points to is written.
      open->SetUseExtra(true);
      *open->Extra() = extra;
    }
    // The opening object is handed back so that a test can go on setting it up, for instance with
    // a source.
    return open;
  }
  // The document's undo recorder, on the loaded text's document.
  void InstallUndo() {
    // Call this after Load: the tests expect that nothing is recorded at first. The document must
    // get the pointer again after each new recorder, because the assignment destroys the one
    // before it.
    undo = std::make_unique<doc::TQZDocumentUndo>(editor->GetRTFData());
    editor->GetRTFData()->UndoRecorder = undo.get();
    editor->GetBody()->Undo = 1;
  }
  // Which characters of the body carry the misspelling mark, as "x" and ".".
  std::vector<std::string> Marks() {
    std::vector<std::string> result;
    for (TParagraph* par = editor->GetBody()->FirstPar; par != nullptr; par = par->NextPar()) {
      std::string marks;
      // The mark is one bit of the character's attribute word, so the other bits must be masked
      // out.
      for (int i = 0; i < par->CharCount; ++i) marks += (par->AttrWordAt(i) & paint::kCharMisspelt) ? 'x' : '.';
      result.push_back(marks);
    }
    return result;
  }

  CountingEditor* editor;
  std::unique_ptr<doc::TQZDocumentUndo> undo;
};

// ---------------------------------------------------------------- undo and redo

TEST_F(EditorUndoMergeTest, UndoRestoresTextAndCaretAndRedoRepeats) {
  Load("one two\r\nthree", 3);
  InstallUndo();
  // Adds redo to the options that are already set instead of replacing them.
  editor->SetEditOptions(editor->GetEditOptions() | QZOpt(qzActivateRedo));
  EXPECT_FALSE(editor->Undo());  // nothing recorded yet
  int undoStates = 0;
  // Counts the notifications; the check at the end asks for at least one and leaves the exact
  // number open.
  editor->OnUndoStateChanged = [&](pw::TObject*) { ++undoStates; };

  editor->InputText("XY");
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"oneXY two", "three"}));
  // "oneXY two" has 9 characters and its end counts as one, so "three" starts at 10 and 12 lies
  // inside it. Undo must work where the text was typed, not where the caret is now.
  editor->SetCPPosition(12);  // elsewhere before undoing
  ASSERT_TRUE(editor->Undo());
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"one two", "three"}));
  ASSERT_TRUE(editor->Redo());
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"oneXY two", "three"}));
  // The only undone step has been repeated, so nothing is left to redo.
  EXPECT_FALSE(editor->Redo());
  Run();
  EXPECT_GE(undoStates, 1);
}

TEST_F(EditorUndoMergeTest, UndoThatLeavesTheCaretAtTheStartRestoresItsPosition) {
  Load("one two\r\nthree", 0);
  InstallUndo();
  // A paragraph snapshot restored without a caret position puts the caret at the block's start.
  TParagraph* second = editor->GetBody()->FirstPar->NextSibling;
  // The snapshot has to be taken before the attribute is set, or undo would bring back the changed
  // state.
  undo->UndoSave(second, doc::qzusParAttrs, false, 0, 1);
  second->SetAttr(qz::attr::Alignment, 2);
  // The second paragraph starts at 8, so 10 lies two characters into "three". The restored
  // snapshot alone would leave the caret at 0; the editor has to put it back.
  editor->SetCPPosition(10);
  ASSERT_TRUE(editor->Undo());
  // The attribute must be gone again, not just set to some default value.
  EXPECT_FALSE(second->HasAttr(qz::attr::Alignment));
  EXPECT_EQ(editor->GetCPPosition(), 10);
}

TEST_F(EditorUndoMergeTest, WithoutARecorderUndoAndRedoChangeNothing) {
  Load("one", 1);
  // Read before the calls, so that an attempt without a recorder is seen to cause no repainting
  // either.
  const int invalidations = editor->Invalidations;
  EXPECT_FALSE(editor->Undo());
  EXPECT_FALSE(editor->Redo());
  EXPECT_EQ(editor->Invalidations, invalidations);
}

// ---------------------------------------------------------------- spell-check modes

TEST_F(EditorUndoMergeTest, SpellCheckModesSetAndClearMarks) {
  pw::TSpellChecker checker(nullptr);
  // The expected marks depend on a real dictionary, so the test stops here without one.
  ASSERT_TRUE(checker.HasDictionary()) << "the en_US Hunspell dictionary is not installed";
  QZConnectSpellChecker(*editor, &checker);
  // One string for each paragraph: the four letters of "Helo" are marked, while the space and
  // "world" give six dots.
  const std::vector<std::string> marked{"xxxx......", "....."};
  const std::vector<std::string> clear{"..........", "....."};
  struct Step {
    int Mode;
    std::vector<std::string> Marks;
    bool AsYouGo;
  };
  // Each row runs after the one before it.
  const std::vector<Step> steps = {
      {2, marked, true},   // checking as you type on: the unknown word is marked
      {3, clear, false},   // off: every mark goes
      {5, clear, false},   // cleared, not checked again while off
      {2, marked, true},
      {5, marked, true},   // cleared and checked again while on
  };
  Load("Helo world\r\nthere", 0);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Mode);
    // The result tells whether a hook took the call, so it is false here even though the marks
    // change.
    EXPECT_FALSE(editor->SpellCheckMode(step.Mode));  // no hook installed
    EXPECT_EQ(editor->SpellAsYouGo, step.AsYouGo);
    EXPECT_EQ(Marks(), step.Marks);
  }
  // Checked while painting: mode 2 marks the paragraphs for the painter instead of checking now.
  editor->SpellCheckMode(3);
  // Under this strategy no mark appears at once; the paragraph only gets a state that asks for the
  // check when it is painted.
  editor->SetSpellCheckStrategie(fmt::TQZSpellCheckStrategie::qzspCheckInPaint);
  editor->SpellCheckMode(2);
  EXPECT_EQ(Marks(), clear);
  EXPECT_TRUE(editor->GetBody()->FirstPar->HasState(paint::kStateCheckWordsInPaint));
  editor->SetSpellCheckStrategie(fmt::TQZSpellCheckStrategie::qzspCheckInInit);
  // Off stays off while the text is laid out again and typed into.
  editor->SpellCheckMode(3);
  editor->SetCPPosition(17);
  // The space after "wrld" ends the unknown word, and the reformatting passes over it again;
  // neither may set a mark while checking is off.
  editor->InputText(" wrld ");
  editor->ReformatAll(true, false);
  for (const std::string& marks : Marks()) EXPECT_EQ(marks.find('x'), std::string::npos) << marks;
  // The checker is a local object and the editor belongs to the fixture, so they are separated
  // before the checker is destroyed.
  QZConnectSpellChecker(*editor, nullptr);
}

TEST_F(EditorUndoMergeTest, SpellCheckModeGoesToTheEnvironmentsHookAndModeZeroFindsTheWordStart) {
  Load("alpha beta", 8);
  TScrivloEnviroment* environment = QZEditorStartup();
  std::vector<int> modes;
  // The hook belongs to the environment, not to this editor, and captures local variables by
  // reference. It must be taken out again before the test ends.
  environment->SpellCheckHook = [&](TQZCustomRtfEdit* sender, int mode) {
    EXPECT_EQ(sender, editor);
    modes.push_back(mode);
  };
  // Mode 0 moves the caret from 8, inside "beta", back to the start of the word at 6, and the hook
  // still receives the call.
  EXPECT_TRUE(editor->SpellCheckMode(0));
  EXPECT_EQ(editor->GetCPPosition(), 6);  // the start of "beta"
  EXPECT_TRUE(editor->SpellCheckMode(4));
  environment->SpellCheckHook = nullptr;
  // Both modes arrive unchanged and in the order of the calls.
  EXPECT_EQ(modes, (std::vector<int>{0, 4}));
  EXPECT_FALSE(editor->SpellCheckMode(1));
}

// ---------------------------------------------------------------- edit fields

TEST_F(EditorUndoMergeTest, NextAndPreviousEditField) {
  Load("a", 0);
  TParagraph* par = editor->GetBody()->FirstPar;
  AddField(par, "First", u"1");
  par->InsertText(par->CharCount, u" b ", 0);
  AddField(par, "Second", u"2");
  par->InsertText(par->CharCount, u" c", 0);
  // "a{1} b {2} c": the fields open at 1 and 7.
  std::vector<std::string> events;
  // Captured by reference, so each row can change the answer of the one handler installed here.
  bool abortOn = false;
  editor->OnEditFieldFocus = [&](pw::TObject*, const AnsiString& name, bool enter, qz::TQZTextObj*, bool& abort) {
    events.push_back((enter ? "enter " : "leave ") + name);
    abort = abortOn;
  };
  struct Case {
    const char* Title;
    bool Forward;
    bool FromEdge;
    int Caret;
    bool Abort;
    const char* Name;
    int CaretAfter;
    std::vector<std::string> Events;
  };
  // Carets 2 and 8 lie inside the fields, 4 between them and 11 behind both. A leave event comes
  // only where a forward move starts inside a field; the move back from 8 reports just the field
  // it enters. On an abort the enter event has been sent, but the caret stays at 4. Caret 1, on
  // the opening object, does not count as inside "First".
  const std::vector<Case> cases = {
      {"from the start", true, true, 11, false, "First", 1, {"enter First"}},
      {"the next one", true, false, 2, false, "Second", 7, {"leave First", "enter Second"}},
      {"none after the last", true, false, 8, false, "", 8, {"leave Second"}},
      {"an abort keeps the caret", true, false, 4, true, "", 4, {"enter Second"}},
      {"from the end", false, true, 0, false, "Second", 7, {"enter Second"}},
      {"the previous one skips the current", false, false, 8, false, "First", 1, {"enter First"}},
      {"none before the first", false, false, 1, false, "", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    editor->SetCPPosition(c.Caret);
    // Cleared after the caret is placed, so that only events of the move itself are compared.
    events.clear();
    abortOn = c.Abort;
    // A name set beforehand shows that the call writes its result even when it finds no field.
    AnsiString name = "stale";
    if (c.Forward)
      editor->NextEditField(c.FromEdge, name);
    else
      editor->PrevEditField(c.FromEdge, name);
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(editor->GetCPPosition(), c.CaretAfter);
    EXPECT_EQ(events, c.Events);
    // No saved position may remain in the cursor, whether the move succeeded, found nothing or was
    // aborted.
    EXPECT_EQ(editor->GetTextCursor()->MarkerCount(), 0);
  }
}

// ---------------------------------------------------------------- mail merge

TEST_F(EditorUndoMergeTest, MergeFillsTheBodyAndThenTheHeaders) {
  Load("Dear ", 0);
  doc::TQZRTFDataCollection* document = editor->GetRTFData();
  TParagraph* body = editor->GetBody()->FirstPar;
  // The first extra line is a condition on another field, and the next two put "(" before and ")"
  // after the value. The answer "DE" meets the condition "de", so case does not matter, and "Ann"
  // becomes "(Ann)".
  AddField(body, "Name", u"[Name]", {"?Country=\"de\"", "\\b(", "\\f)"});
  body->InsertText(body->CharCount, u", ", 0);
  // This line supplies the text for a null value: the handler reports the fax as null, and "no
  // fax" appears in its place.
  AddField(body, "Fax", u"[Fax]", {"-\"no fax\""});
  doc::TQZRTFDataBlock* header = document->GetOrAddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  header->Clear(true);
  // The cleared header gets a paragraph of its own, built for that block and then set as its
  // first.
  auto* headerPar = new TParagraph(header);
  header->FirstPar = headerPar;
  // With this line the field's two objects go as well, so the header ends as "Ann page" without
  // braces.
  AddField(headerPar, "Name", u"[Name]", {"\\remove"});
  headerPar->InsertText(headerPar->CharCount, u" page", 0);

  const std::map<std::string, std::string> answers = {{"Name", "Ann"}, {"Country", "DE"}};
  std::vector<std::string> asked;
  editor->OnMailMergeGetText = [&](pw::TObject* sender, const AnsiString& name, doc::TQZMMInsertTextContents* contents) {
    EXPECT_EQ(sender, editor);
    asked.push_back(name);
    // Fax has no entry in the answers, so its contents get no text and only the null state set
    // below.
    const auto found = answers.find(name);
    if (found != answers.end()) contents->SetText(found->second);
    if (name == "Fax") contents->ValueState = doc::qzmmNull;
  };
  editor->SetCPPosition(2);
  editor->MergeText("", true);
  // The condition of the first field is asked before its value, so "Country" comes ahead of
  // "Name". The last "Name" is the header's field, reached after the body.
  EXPECT_EQ(asked, (std::vector<std::string>{"Country", "Name", "Fax", "Name"}));
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"Dear {(Ann)}, {no fax}"}));
  EXPECT_EQ(Paragraphs(header), (std::vector<std::string>{"Ann page"}));
  // The caret stays in the body and nothing stays selected.
  EXPECT_EQ(editor->GetTextCursor()->Block(), editor->GetBody());
  EXPECT_FALSE(editor->HasSelection());
  // Undo must not remain switched off once the merge is over.
  EXPECT_FALSE(document->UndoDisabled());
}

TEST_F(EditorUndoMergeTest, MergeOfTheShownBlockAndFiltersAndTheAbortFlag) {
  Load("", 0);
  doc::TQZRTFDataCollection* document = editor->GetRTFData();
  TParagraph* body = editor->GetBody()->FirstPar;
  // Each field shows one letter, its name in lower case, and is merged to "X", so the length never
  // changes between the rows.
  AddField(body, "A", u"a")->SetSource("db.one");
  AddField(body, "B", u"b")->SetSource("db.two");
  AddField(body, "C", u"c")->SetSource("other");
  doc::TQZRTFDataBlock* header = document->GetOrAddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  header->Clear(true);
  auto* headerPar = new TParagraph(header);
  header->FirstPar = headerPar;
  AddField(headerPar, "A", u"a")->SetSource("db.one");

  struct Case {
    const char* Title;
    const char* Source;
    const char* Name;
    bool AllBlocks;
    const char* AbortAt;
    std::string Body;
    std::string Header;
  };
  // The source filter takes a wildcard: "db.*" reaches A and B in the body and A in the header,
  // but not C. The name filter "b" finds field B whatever the case. The abort at B keeps the A
  // already merged and leaves B, C and the header as they were.
  const std::vector<Case> cases = {
      {"the shown block only", "", "", false, "", "{X}{X}{X}", "{a}"},
      {"a source filter", "db.*", "", true, "", "{X}{X}{c}", "{X}"},
      {"a name filter", "", "b", true, "", "{a}{X}{c}", "{a}"},
      {"an abort ends the merge", "", "", true, "B", "{X}{b}{c}", "{a}"},
  };
  // The rows share one document, so the shown letters are put back first: the character right
  // after each opening object is overwritten. This works only while each field shows a single
  // character.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    // Back to the shown texts.
    for (TParagraph* par : {body, headerPar})
      for (int i = 0; i < par->CharCount; ++i)
        if (par->Text[static_cast<std::size_t>(i)] == doc::kOpeningObj)
          par->Text[static_cast<std::size_t>(i) + 1] = static_cast<char16_t>(
              std::tolower(static_cast<unsigned char>(par->ObjectAt(i)->Name[0])));
    const std::string abortAt = c.AbortAt;
    editor->OnMailMergeGetText = [&](pw::TObject*, const AnsiString& name, doc::TQZMMInsertTextContents* contents) {
      if (name == abortAt) {
        // Returns without setting a text, so the field that asks for the abort keeps what it
        // shows. The flag is not reset in this loop, and the row that sets it is the last one.
        document->MailMergeAbort = true;
        return;
      }
      contents->SetText("X");
    };
    editor->MergeTextOptions(c.Source, c.Name, c.AllBlocks);
    EXPECT_EQ(Shown(body), c.Body);
    EXPECT_EQ(Shown(headerPar), c.Header);
  }
}

TEST_F(EditorUndoMergeTest, FormattedValuesLoadOnlyWhenMarkedAndMayGiveTheParagraphItsAttributes) {
  // A centred "Hello" in the native markup.
  Load("Hello", 0);
  editor->GetBody()->FirstPar->SetAttr(qz::attr::Alignment, 2);
  AnsiString native;
  editor->SaveToString("SCRIVLO", false, false, native);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix. It makes sure that the value merged below really is native markup.
  ASSERT_EQ(native.rfind("<!Scrivlo_Format", 0), 0u) << native;
  struct Case {
    const char* Title;
    std::uint32_t Options;
    bool Formatted;
    std::int32_t Alignment;  // 0: none
  };
  // All three rows merge the same string and differ only in the options. The value is read as
  // markup only with qzmmNative, and its paragraph attributes reach the target only if qzmmSetAttr
  // is set as well.
  const std::vector<Case> cases = {
      {"unmarked markup is plain text", 0, false, 0},
      {"marked markup is loaded", doc::qzmmNative, true, 0},
      {"with setattr the paragraph takes the value's attributes", doc::qzmmNative | doc::qzmmSetAttr, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    Load("", 0);
    AddField(editor->GetBody()->FirstPar, "Greeting", u"[Greeting]");
    editor->OnMailMergeGetText = [&](pw::TObject*, const AnsiString&, doc::TQZMMInsertTextContents* contents) {
      contents->SetText(native);
      // Added to the options already present in the contents, not put in their place.
      contents->Options |= c.Options;
    };
    editor->MergeText("", false);
    const std::vector<std::string> texts = Paragraphs();
    // The checks below read the first paragraph, so an empty result must stop the test here.
    ASSERT_FALSE(texts.empty());
    if (c.Formatted)
      EXPECT_EQ(texts, (std::vector<std::string>{"{Hello}"}));
    else
      EXPECT_EQ(texts.front().rfind("{<!Scrivlo_Format", 0), 0u) << texts.front();
    // Starts at 0 and is expected to stay so when the paragraph has no alignment, which is how the
    // first two rows pass.
    std::int32_t alignment = 0;
    editor->GetBody()->FirstPar->GetAttr(qz::attr::Alignment, alignment);
    EXPECT_EQ(alignment, c.Alignment);
  }
}

}  // namespace
}  // namespace qz::editor::testing
