/*
 * Checks what surrounds the editor: the code page of the default character set, paper lists, the
 * environment's reference canvases and dialog events, and links from collections to editors. Much
 * of this state is shared by the whole process, so tests that change it put it back, in a
 * fixture's destructor or at their own end. The paper tests put a function in place of the
 * printer, call ReadPaperSizes and look at the resulting items. The link tests follow both
 * directions, from a link to its editor and from the editor to the collections it lists.
 */
#include <gtest/gtest.h>

#include "platform/core/code_page.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/editor/paper_definitions.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor {
namespace {

using testing::CountingEditor;
using testing::EditorTest;

// Restores the printer globals a test changes.
class PaperTest : public EditorTest {
 protected:
  // Runs even when a failed ASSERT leaves the test early, which a restore at the end of the body
  // would not.
  ~PaperTest() override {
    NoPrinterInstalled = savedNoPrinter;
    QZPrinterPaperSource() = savedSource;
  }
  bool savedNoPrinter = NoPrinterInstalled;
  // A copy, not a reference, taken while the fixture is built and so before the test body puts its
  // own function in.
  TQZPrinterPaperSource savedSource = QZPrinterPaperSource();
};

// Fonts of the default character set (1) are read in the system's code page once the editor
// has started; the other character sets keep theirs.
TEST(EditorStartup, TheDefaultCharacterSetTakesTheSystemsCodePage) {
  QZEditorStartup();
  EXPECT_EQ(pw::SystemAnsiCodePage(), CharsetToCodePage(1));
  pw::SetSystemAnsiCodePage(1250);
  // Called after each change of the system's code page so that the character set table takes it
  // over. Only set 1 follows: it becomes 1250, while sets 0 and 204 stay at 1252 and 1251.
  AdoptSystemCodePage();
  EXPECT_EQ(1250u, CharsetToCodePage(1));
  EXPECT_EQ(1252u, CharsetToCodePage(0));
  EXPECT_EQ(1251u, CharsetToCodePage(204));
  pw::SetSystemAnsiCodePage(pw::kDefaultAnsiCodePage);
  AdoptSystemCodePage();
  EXPECT_EQ(1252u, CharsetToCodePage(1));
}

// Sizes are in twips, 1440 to the inch: Letter is 8.5 by 11 inches, so 12240 by 15840. Name and
// Locked keep their defaults.
TQZPaperDefinition Paper(int width, int height, int code, const char* name = "") {
  TQZPaperDefinition p;
  p.Width = width;
  p.Height = height;
  p.DEFCode = code;
  p.DisplayName = name;
  return p;
}

TEST_F(PaperTest, WithoutPrintersTheListIsLeftAsItIs) {
  NoPrinterInstalled = true;
  TQZPaperDefinitionCollection papers(nullptr);
  papers.Items.push_back(Paper(100, 200, 256));
  // Although the printer is asked for, the call leaves the list alone. With a printer present, the
  // unlocked entry would have been dropped.
  papers.ReadPaperSizes(true);
  ASSERT_EQ(papers.Items.size(), 1u);
  EXPECT_EQ(papers.Items[0].Width, 100);
}

TEST_F(PaperTest, TheBuiltInListFillsAnEmptyCollection) {
  NoPrinterInstalled = false;
  TQZPaperDefinitionCollection papers(nullptr);
  papers.ReadPaperSizes(false);
  ASSERT_EQ(papers.Items.size(), 10u);
  const TQZPaperDefinition& a4 = papers.Items[static_cast<std::size_t>(papers.IndexOfCode(9))];
  EXPECT_EQ(a4.Width, 11906);
  EXPECT_EQ(a4.Height, 16838);
  // The text is built as name, equals sign, display name and size. The built-in entry has an empty
  // Name, so it begins with the equals sign.
  EXPECT_EQ(a4.GetDisplayName(), "=DIN A4 210 x 297 mm: 11906 X 16838");
  const TQZPaperDefinition& letter = papers.Items[1];
  EXPECT_EQ(letter.DEFCode, 1);
  EXPECT_EQ(letter.Width, 12240);
  EXPECT_EQ(letter.Height, 15840);
  EXPECT_EQ(papers.Items[0].DisplayName, "Custom");
  EXPECT_EQ(papers.IndexOfCode(-1), 5);  // the last of the three without a code: DIN A2
  EXPECT_EQ(papers.IndexOfCode(42), -1);
}

TEST_F(PaperTest, LockedDefinitionsSurviveAndKeepTheBuiltInListOut) {
  NoPrinterInstalled = false;
  TQZPaperDefinitionCollection papers(nullptr);
  papers.Items.push_back(Paper(100, 200, 256));
  papers.Items.push_back(Paper(300, 400, 256));
  papers.Items[1].Locked = true;
  // The unlocked first entry goes and the locked one moves to index 0. The built-in papers are
  // added only to a list that is empty after this, so one locked entry is enough to keep them out.
  papers.ReadPaperSizes(false);
  ASSERT_EQ(papers.Items.size(), 1u);
  EXPECT_EQ(papers.Items[0].Width, 300);
}

TEST_F(PaperTest, PrinterPapersAreReadInTenthsOfAMillimetreSkippingBadOnes) {
  // The second entry has no width and the third has code 0, so two of the four remain. A width of
  // 2100 tenths of a millimetre is 2100 * 1440 / 254 = 11905.5 twips, rounded to 11906.
  QZPrinterPaperSource() = [] {
    return std::vector<TQZPrinterPaper>{{9, 2100, 2970, "A4"}, {5, 0, 3556, "broken"}, {0, 2159, 2794, "no code"},
                                        {1, 2159, 2794, "Letter"}};
  };
  CountingEditor* e = AddEditor();
  // The first editor's start-up looks for a printer and finds none: stand one in after it.
  NoPrinterInstalled = false;
  TQZPaperDefinitionCollection& papers = e->PaperDefinitions();
  papers.ReadPaperSizes(true);
  ASSERT_EQ(papers.Items.size(), 2u);
  EXPECT_EQ(papers.Items[0].DisplayName, "A4");
  EXPECT_EQ(papers.Items[0].Width, 11906);
  EXPECT_EQ(papers.Items[1].DEFCode, 1);
  // Not asked to read the printer: the built-in list.
  papers.ReadPaperSizes(false);
  EXPECT_EQ(papers.Items.size(), 10u);
}

TEST_F(PaperTest, AFailingPrinterFallsBackToTheBuiltInList) {
  QZPrinterPaperSource() = []() -> std::vector<TQZPrinterPaper> { throw std::runtime_error("printer gone"); };
  CountingEditor* e = AddEditor();
  NoPrinterInstalled = false;
  // The exception must not leave ReadPaperSizes. The caller gets the same ten papers as if the
  // printer had not been asked.
  e->PaperDefinitions().ReadPaperSizes(true);
  EXPECT_EQ(e->PaperDefinitions().Items.size(), 10u);
}

TEST(PaperDefinitionTest, SizesWithinFourteenTwipsMatch) {
  // A difference of 13 still matches, as with 11919 against 11906, while 14 does not. The result
  // is -1 when a given measure is too large, even if the other is too small, as with 11800 by
  // 16900. It is 1 when a measure is too small and none too large.
  const struct {
    int width, height, expected;
  } cases[] = {
      {11906, 16838, 0}, {11900, 16830, 0}, {11919, 16851, 0}, {11920, 16838, -1},
      {11890, 16838, 1}, {11906, 16900, -1}, {11800, 16900, -1}, {11800, 16800, 1},
  };
  const TQZPaperDefinition a4 = Paper(11906, 16838, 9);
  for (const auto& c : cases) EXPECT_EQ(a4.CompareSize(c.width, c.height), c.expected) << c.width << "x" << c.height;
  EXPECT_EQ(Paper(11900, 16830, 9).CompareSize(11906, 16838), 0);
  EXPECT_NE(Paper(11890, 16838, 9).CompareSize(11906, 16838), 0);
}

TEST(PaperDefinitionTest, IndexOfSizePrefersASystemPaperCode) {
  TQZPaperDefinitionCollection papers(nullptr);
  papers.Items.push_back(Paper(12240, 15840, 1));
  papers.Items.push_back(Paper(11906, 16838, 9));
  papers.Items.push_back(Paper(11906, 16838, 256));
  papers.Items.push_back(Paper(11904, 16836, 0));
  // Entries 1, 2 and 3 all match within the tolerance. Code 9 wins over the later entries with
  // codes 256 and 0.
  EXPECT_EQ(papers.IndexOfSize(11906, 16838), 1);
  papers.Items.push_back(Paper(11906, 16838, -1));
  // Code -1 counts as a system code here too, and the later of the two such matches is returned.
  EXPECT_EQ(papers.IndexOfSize(11906, 16838), 4);
  TQZPaperDefinitionCollection userOnly(nullptr);
  userOnly.Items.push_back(Paper(11906, 16838, 256));
  userOnly.Items.push_back(Paper(11906, 16838, 0));
  // With no system code among the matches, the last match is taken. When no size fits, the answer
  // is -1.
  EXPECT_EQ(userOnly.IndexOfSize(11906, 16838), 1);
  EXPECT_EQ(userOnly.IndexOfSize(1000, 1000), -1);
}

TEST(PaperDefinitionTest, AssignCopiesAllSixValues) {
  TQZPaperDefinition source = Paper(1, 2, 3, "shown");
  source.Name = "n";
  source.Locked = true;
  TQZPaperDefinition target;
  target.Assign(source);
  // One string checks four of the copied values: Name, DisplayName, Width and Height.
  EXPECT_EQ(target.GetDisplayName(), "n=shown: 1 X 2");
  EXPECT_EQ(target.DEFCode, 3);
  EXPECT_TRUE(target.Locked);
}

class EnvironmentTest : public EditorTest {
 protected:
  // Restores the resolution switch alone. Tests here that change NoPrinterInstalled save it and
  // put it back themselves.
  ~EnvironmentTest() override { doc::QZHighResolution() = savedHighResolution; }
  bool savedHighResolution = doc::QZHighResolution();
};

TEST_F(EnvironmentTest, OneInchMeasuresTheLayoutResolution) {
  TScrivloEnviroment environment(nullptr);
  doc::QZHighResolution() = false;
  EXPECT_EQ(TScrivloEnviroment::GetLayoutResolution(), 600);
  pw::TCanvas* reference = environment.GetScreenReference();
  EXPECT_EQ(environment.GetScreenResolutionX(), 600);
  EXPECT_EQ(environment.GetScreenResolutionY(), 600);
  EXPECT_EQ(reference->Handle()->LogPixelsX(), 600);
  doc::QZHighResolution() = true;
  const int screen = QZGlobals().ScreenResolution;
  EXPECT_EQ(TScrivloEnviroment::GetLayoutResolution(), 8 * screen);
  // Asked for again after the switch, so that the canvas is made anew at the new resolution before
  // the values are read. On a 96 dpi screen that is 8 * 96 = 768.
  pw::TCanvas* rebuilt = environment.GetScreenReference();
  EXPECT_EQ(environment.GetScreenResolutionX(), 8 * screen);
  EXPECT_EQ(rebuilt->Handle()->LogPixelsY(), 8 * screen);
  if (screen == 96) {
    EXPECT_EQ(environment.GetScreenResolutionX(), 768);
  }
}

TEST_F(EnvironmentTest, ThePdfPrinterIsAlwaysInstalled) {
  const bool saved = NoPrinterInstalled;
  EXPECT_TRUE(TScrivloEnviroment::CheckPrinterInstalled());
  // The check also clears the global flag as a side effect, which is why the old value is saved
  // first and written back.
  EXPECT_FALSE(NoPrinterInstalled);
  NoPrinterInstalled = saved;
}

TEST_F(EnvironmentTest, WithoutAPrinterTheScreenReferenceStandsIn) {
  TScrivloEnviroment environment(nullptr);
  const bool saved = NoPrinterInstalled;
  NoPrinterInstalled = true;
  // Compares the canvas pointers: the printer reference is the screen's own canvas, not a copy
  // with equal settings.
  EXPECT_EQ(environment.GetPrinterReference(), environment.GetScreenReference());
  EXPECT_EQ(environment.GetPrinterResolutionX(), environment.GetScreenResolutionX());
  environment.SelectPrinter("None");
  EXPECT_FALSE(environment.PrinterContextMade());
  EXPECT_TRUE(environment.NoPrinter);
  NoPrinterInstalled = saved;
}

TEST_F(EnvironmentTest, ALockedEnvironmentRefusesToBuildTheScreenReference) {
  TScrivloEnviroment environment(nullptr);
  // Locked before the first request, so no finished reference exists that could be handed out
  // without building one.
  environment.LockedDC = true;
  try {
    environment.GetScreenReference();
    FAIL() << "no exception";
  } catch (const pw::Exception& error) {
    EXPECT_STREQ(error.what(), kQZEnviromentLocked);
  }
}

TEST_F(EnvironmentTest, DialogsGoOnUnlessTheHandlerClearsTheFlag) {
  TScrivloEnviroment environment(nullptr);
  EXPECT_TRUE(environment.DoBeforeExecuteDialog(nullptr, nullptr, nullptr));
  // Starts false, so a true afterwards proves both that the handler ran and that the flag reached
  // it set. The handler then clears the flag, and the call returns false.
  bool seen = false;
  environment.BeforeExecuteDialog = [&](pw::TObject* sender, TQZCustomRtfEdit*, pw::TComponent*, pw::TObject*,
                                        bool& goOn) {
    EXPECT_EQ(sender, &environment);
    seen = goOn;
    goOn = false;
  };
  EXPECT_FALSE(environment.DoBeforeExecuteDialog(nullptr, nullptr, nullptr));
  EXPECT_TRUE(seen);
  int shown = 0;
  // This event has no flag to clear: it reports that a dialog is about to show and cannot stop it.
  environment.BeforeShowDialog = [&](pw::TObject*, TQZCustomRtfEdit*, pw::TComponent*, pw::TObject*) { ++shown; };
  environment.DoBeforeShowDialog(nullptr, nullptr, nullptr);
  EXPECT_EQ(shown, 1);
}

TEST_F(EnvironmentTest, StartUpInstallsOneEnvironmentForTheProcess) {
  TScrivloEnviroment* installed = QZEditorStartup();
  // Start-up can be repeated: the second call returns the first environment, and the document
  // model sees that same object.
  EXPECT_EQ(QZEditorStartup(), installed);
  EXPECT_EQ(doc::QZEnviroment(), installed);
}


class EditBoxLinkTest : public EditorTest {};

TEST_F(EditBoxLinkTest, AssigningALinkCopiesTheEditorButNotNameOrTag) {
  CountingEditor* first = AddEditor();
  TQZEditBoxLinkCollection links(nullptr);
  TQZEditBoxLink* source = links.Add();
  source->SetEditBox(first);
  source->Name = "source";
  source->Tag = 7;
  TQZEditBoxLink* target = links.Add();
  target->Name = "target";
  target->Assign(*source);
  EXPECT_EQ(target->EditBox(), first);
  EXPECT_EQ(target->Name, "target");
  EXPECT_EQ(target->Tag, 0);
  // Two links now name this editor, but the editor lists collections and not links, so the one
  // collection appears once.
  EXPECT_EQ(first->EditBoxLinks.size(), 1u);  // listed once
}

TEST_F(EditBoxLinkTest, TheCollectionStaysListedWhileAnotherLinkNamesTheEditor) {
  CountingEditor* first = AddEditor();
  CountingEditor* second = AddEditor(130);
  TQZEditBoxLinkCollection links(nullptr);
  links.Add()->SetEditBox(first);
  links.Add()->SetEditBox(first);
  // Moves one of two links away. The other still names the first editor, so the collection stays
  // in that editor's list and is now in the second's as well.
  links.Item(0)->SetEditBox(second);
  ASSERT_EQ(first->EditBoxLinks.size(), 1u);
  EXPECT_EQ(second->EditBoxLinks.size(), 1u);
  std::vector<std::pair<TQZCustomRtfEdit*, int>> heard;
  links.OnNotify = [&](pw::TObject*, TQZCustomRtfEdit* editor, int code) { heard.emplace_back(editor, code); };
  first->NotifyLoadSave(3);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], std::make_pair(static_cast<TQZCustomRtfEdit*>(first), 3));
  // Freeing the editor drops the link that still named it.
  delete first;
  ASSERT_EQ(links.Count(), 1);
  EXPECT_EQ(links.Item(0)->EditBox(), second);
}

TEST_F(EditBoxLinkTest, RemoveLinksToDeletesEveryLinkToTheEditorAndUnlistsTheCollection) {
  CountingEditor* first = AddEditor();
  CountingEditor* second = AddEditor(130);
  TQZEditBoxLinkCollection links(nullptr);
  // The last two links both name the first editor. A removal that stepped past the entry after
  // each deleted one would leave the second of them behind.
  for (CountingEditor* editor : {first, second, first, first}) links.Add()->SetEditBox(editor);
  links.RemoveLinksTo(first);
  ASSERT_EQ(links.Count(), 1);
  EXPECT_EQ(links.Item(0)->EditBox(), second);
  EXPECT_TRUE(first->EditBoxLinks.empty());
  EXPECT_EQ(second->EditBoxLinks.size(), 1u);
}

TEST_F(EditBoxLinkTest, AFreedCollectionLeavesNoEditorPointingAtIt) {
  CountingEditor* first = AddEditor();
  {
    TQZEditBoxLinkCollection links(nullptr);
    links.Add()->SetEditBox(first);
    links.Add()->SetEditBox(first);
  }
  EXPECT_TRUE(first->EditBoxLinks.empty());
  // The notification goes to the listed collections, so an entry left behind would make this call
  // reach an object that no longer exists.
  first->NotifyLoadSave(2);
}

}  // namespace
}  // namespace qz::editor
