// What the paragraph model asks of a real document: undo snapshots, section settings, the
// store's documents, clearing, owned objects and the caret's section.
#include <gmock/gmock.h>

#include "richtext/model/document_variables.h"
#include "richtext/model/paragraph_strings.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/document/document_fixture.h"
#include "tests/richtext/model/fake_document.h"

namespace qz::doc::testing {
namespace {

using ::testing::ElementsAre;

// Observes what the document hands to its undo stack.
class RecordingUndo : public TQZUndoRecorder {
 public:
  // One entry per call: "save kind/group text" with the paragraph's text at that moment, or
  // "begin" and "end" for a group.
  std::vector<std::string> Log;
  void Save(TParagraph* par, int kind, int, void*, int group) override {
    const auto text = par->GetPlainText();
    Log.push_back("save " + std::to_string(kind) + "/" + std::to_string(group) + " " +
                  std::string(text.begin(), text.end()));
  }
  void BeginGroup() override { Log.push_back("begin"); }
  void EndGroup() override { Log.push_back("end"); }
};

// Counts its detaching and its freeing.
using CountingObject = qz::testing::FakeObject;

class ServicesTest : public DocumentTest {
 protected:
  // Attaches the recorder before the test runs, so the tests start with an empty body, the base
  // class's recording engine and an undo log that is ready to fill.
  ServicesTest() { document.UndoRecorder = &undo; }
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  RecordingUndo undo;
};

TEST_F(ServicesTest, ParagraphEditsReachTheUndoStackWhileUndoIsOn) {
  TParagraph* par = Top(body, u"abc");
  // Edits of paragraphs in this block are recorded from here on; the split that follows has to
  // leave something in the log.
  body->Undo = 1;
  par->SplitAt(1, false);
  ASSERT_FALSE(undo.Log.empty());
  undo.Log.clear();

  // The calls are counted. After two of these, one EnableUndo is not enough, so neither the split
  // nor the insertion that follows it reaches the log.
  document.DisableUndo();
  document.DisableUndo();
  par->SplitAt(0, true);
  document.EnableUndo();
  par->InsertText(0, u"x", 0);
  EXPECT_TRUE(undo.Log.empty());
  document.EnableUndo();
  document.EnableUndo();  // unmatched: stays on
  EXPECT_FALSE(document.UndoDisabled());

  // A text style that is no paragraph records nothing.
  TQZTextStyle style(&props);
  document.UndoSave(&style, qzUndoParAttrs, 0, nullptr, 0);
  EXPECT_TRUE(undo.Log.empty());
  document.UndoSave(par, qzUndoParAttrs, 0, nullptr, 3);
  document.BeginUndoGroup();
  document.EndUndoGroup();
  // In "5/3", 5 is qzUndoParAttrs and 3 the group passed in. The text went from "abc" to "a" at
  // the first split, to "" at the second, and to "x" with the insertion: edits made while undo is
  // off still take effect.
  EXPECT_THAT(undo.Log, ElementsAre("save 5/3 x", "begin", "end"));
}

TEST_F(ServicesTest, TheStringsViewOfABlockBuildsParagraphs) {
  qz::TQZRtfStrings& lines = body->Strings();
  engine.Notes.clear();
  lines.Add("first");
  lines.Add("second");
  // The view and the block share one content: lines added here are paragraphs of the block, linked
  // as siblings, and clearing the lines removes them.
  EXPECT_EQ(lines.GetCount(), 2);
  EXPECT_EQ(Text(body->FirstPar), "first");
  EXPECT_EQ(body->GetLastPar(), body->FirstPar->NextSibling);
  lines.Clear();
  EXPECT_EQ(body->FirstPar, nullptr);
  EXPECT_EQ(document.GetFirstPar(), nullptr);
}

TEST_F(ServicesTest, ANewSectionOfAParagraphIsTheDocumentsSection) {
  TParagraph* par = Top(body, u"section");
  qz::TQZRTFSectionProps* section = par->NewSectionHere();
  ASSERT_NE(section, nullptr);
  // Numbering starts at 1. NewSectionHere and AddSectionProps draw from the same counter, which is
  // why the next section below gets 2.
  EXPECT_EQ(section->SectionId, 1);
  EXPECT_EQ(par->GetSectionHeader(), section);
  EXPECT_EQ(document.GetSectionProps(1), section);
  EXPECT_EQ(document.AddSectionProps()->SectionId, 2);
}

TEST_F(ServicesTest, LandscapeSectionsAndLastPageBlocks) {
  EXPECT_FALSE(document.HasLandscapeSection());
  qz::TQZRTFSectionProps* section = document.AddSectionProps();
  section->SetLandscape(true);
  EXPECT_FALSE(document.HasLandscapeSection());  // the header's size, not its own
  // Marks the page size as the section's own. Until then its landscape setting does not count, so
  // it is set again after the selection.
  section->SetSelect(qzsgPageSize);
  section->SetLandscape(true);
  EXPECT_TRUE(document.HasLandscapeSection());

  EXPECT_FALSE(document.NeedsLastPageInfo());
  // Leaving out the first page needs no knowledge of the last one, unlike the range of the footer
  // below.
  document.AddBlock(qzIsHeader, qzraNotOnFirstPage, "");
  EXPECT_FALSE(document.NeedsLastPageInfo());
  TQZRTFDataBlock* footer = document.AddBlock(qzIsFooter, qzraNotOnLastPage, "Sign");
  EXPECT_TRUE(document.NeedsLastPageInfo());
  // Names are matched without regard to case: the block was added as "Sign".
  EXPECT_EQ(document.FindBlockByName("SIGN"), footer);
  // Both arguments are bit sets, one of kinds and one of ranges, and a block must be in both. In
  // the last check the range set is wide open, but no block is a footnote.
  EXPECT_EQ(document.FindBlockInSets(QZBit(qzIsFooter), QZBit(qzraNotOnLastPage) | QZBit(qzraOnAllPages)),
            footer);
  EXPECT_EQ(document.FindBlockInSets(QZBit(qzIsFootnote), 0xFFFF), nullptr);
}

TEST_F(ServicesTest, ClearAllFreesEveryBlockBetweenTwoNotifications) {
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  Top(body, u"text");
  props.Styles().AddStyle("Quote", 0xFFFFFFFFu);
  engine.Notes.clear();
  document.ClearAll();
  EXPECT_EQ(document.BlockCount(), 0);
  EXPECT_EQ(document.CurrentBody(), nullptr);
  // 1013 and 1014 enclose the clearing, with one 1012 for each of the two blocks in between.
  EXPECT_THAT(engine.Codes(), ElementsAre(1013, 1012, 1012, 1014));
  EXPECT_EQ(engine.Notes[1].Obj, header);  // from the last block to the first
  EXPECT_EQ(props.Styles().FindByName("Quote"), nullptr);

  // The store keeps measuring the way the document's options say.
  document.FormatOptions |= qzfAlwaysFormatWithScreenRes;
  document.ClearAll();
  // ClearAll itself passes the option on to the store; FormatOptionsChanged was not called.
  EXPECT_TRUE(props.FixedScreen());
}

TEST_F(ServicesTest, ClearAllTakesVariablesSectionsObjectsAndThePageHeaderAsAsked) {
  TQZRTFExtraDataCollection& variables = *document.Variables;
  variables.SetText("Plain", "gone");
  variables.SetText("Kept", "kept");
  // The two options differ: this one keeps the variable with its text, while the one set on
  // "Emptied" keeps the entry but drops the text.
  variables.Find("Kept", qzxTextVariable)->Options.Include(TQZRTFExtraDataOption::qzxDoNotClear);
  variables.SetText("Emptied", "text");
  variables.Find("Emptied", qzxTextVariable)->Options.Include(TQZRTFExtraDataOption::qzxDoNotRemoveOnClear);
  document.AddSectionProps();
  document.AddSectionProps();
  document.Header->SetLeftMargin(100);
  int detached = 0, freed = 0;
  document.AddOwnedObject(new CountingObject(detached, freed));

  // A new store needs everything cleared: nothing is touched when it is not.
  EXPECT_THROW(document.ClearAll(true, false, true), pw::Exception);
  // The refusal comes before anything is freed, so the body is still there after the exception.
  EXPECT_EQ(document.BlockCount(), 1);

  document.ClearAll(false, false, false);  // what destruction does
  // With all three arguments false the variables and the page header stay as they are, while
  // sections and owned objects go regardless.
  EXPECT_EQ(variables.Count(), 3);
  EXPECT_EQ(document.Header->GetLeftMargin(), 100);
  EXPECT_EQ(document.SectionPropsCount(), 0);
  EXPECT_EQ(document.AddSectionProps()->SectionId, 1);  // the counter starts again
  EXPECT_EQ(freed, 1);

  document.ClearAll(true, true, true);
  // Only "Plain", which has no option, is removed.
  ASSERT_EQ(variables.Count(), 2);
  EXPECT_EQ(variables.GetText("Kept"), "kept");
  EXPECT_EQ(variables.GetText("Emptied"), "");
  EXPECT_EQ(document.Header->GetLeftMargin(), TTextHeader::kDefaultSideMargin);

  document.VariablesLocked = true;
  document.ClearAll();
  EXPECT_EQ(variables.Count(), 2);
}

TEST_F(ServicesTest, ClearAllKeepsTheOwnedAttributeRecords) {
  document.WritingAttr->SetCharAttr(3, 2600);
  document.ClearAll();
  int size = 0;
  EXPECT_TRUE(document.WritingAttr->GetCharAttr(3, size));
  EXPECT_EQ(size, 2600);
  EXPECT_EQ(document.WritingAttr->LockChanging, 0);
}

TEST_F(ServicesTest, ClearAllLeavesAStoreThatKeepsItsContents) {
  props.Styles().AddStyle("Quote", 0xFFFFFFFFu);
  // With this flag on the store, a clear leaves its styles alone; the same style is gone after
  // ClearAll in the test above that does not set it.
  props.KeepContents = true;
  document.ClearAll();
  EXPECT_NE(props.Styles().FindByName("Quote"), nullptr);
}

TEST_F(ServicesTest, OwnedObjectsAreDetachedAndFreed) {
  int detached = 0, freed = 0;
  auto* shown = new CountingObject(detached, freed);
  // Just this object has an engine, so it alone is detached before it is freed. That is why
  // detached ends at 1 and freed at 2.
  shown->Engine = &engine;
  auto* hidden = new CountingObject(detached, freed);
  document.AddOwnedObject(shown);
  document.AddOwnedObject(hidden);
  // Adding it twice must not list it twice, since the document deletes what it owns.
  document.AddOwnedObject(shown);  // once
  EXPECT_EQ(document.OwnedObjectCount(), 2);
  EXPECT_EQ(shown->OwnerRef, &document);
  document.FreeOwnedObjects();
  EXPECT_EQ(detached, 1);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(document.OwnedObjectCount(), 0);
}

TEST_F(ServicesTest, FormatOptionsAskEveryDocumentOfTheStoreForAFullReformat) {
  TQZRTFDataCollection second;
  RecordingEngine secondEngine;
  second.SetRTFProps(&props);
  second.AttachEngine(&secondEngine, true);
  EXPECT_EQ(props.DocumentCount(), 2);
  engine.Notes.clear();
  document.FormatOptionsChanged();
  // The call on one document reaches the engines of both, because they share the property store.
  EXPECT_THAT(engine.Codes(), ElementsAre(1024, 1000));
  EXPECT_THAT(secondEngine.Codes(), ElementsAre(1024, 1000));
  EXPECT_FALSE(props.FixedScreen());
  document.FormatOptions |= qzfAlwaysFormatWithScreenRes;
  document.FormatOptionsChanged();
  EXPECT_TRUE(props.FixedScreen());

  TQZRTFProps other;
  // Moving a document to another store takes it off the first one's list, so the counts change on
  // both sides.
  second.SetRTFProps(&other);
  EXPECT_EQ(props.DocumentCount(), 1);
  EXPECT_EQ(other.DocumentCount(), 1);
  second.SetRTFProps(nullptr);
  EXPECT_EQ(other.DocumentCount(), 0);
  // secondEngine is declared after second and so is destroyed before it; detaching it here keeps
  // second from holding a pointer to a dead engine.
  second.AttachEngine(&secondEngine, false);
}

TEST_F(ServicesTest, TheCaretsSectionComesFromItsPageRecord) {
  TParagraph* par = Top(body, u"on page two");
  document.GetCursor().SetRTFDataBlock(body);
  document.GetCursor().ActivePar = par;
  par->PageHint = -1;
  EXPECT_EQ(document.GetCurrentSectionProps(), static_cast<qz::TQZRTFSectionProps*>(document.Header));
  // There are no page records yet, so index 1 leads nowhere and the document's header is the
  // answer, as it is for -1.
  par->PageHint = 1;
  EXPECT_EQ(document.GetCurrentSectionProps(), static_cast<qz::TQZRTFSectionProps*>(document.Header));

  // Two records, so that the paragraph's PageHint of 1 is a valid index.
  for (int i = 0; i < 2; ++i) {
    qz::TQZVirtPage* page = body->Pages().Add(std::make_unique<qz::TQZVirtPage>());
    page->XRes = page->YRes = 96;
    page->WidthPX = 816;   // 8.5 in
    page->HeightPX = 1056; // 11 in
    page->LeftPX = page->RightPX = 96;
    page->TopPX = 48;
    page->BottomPX = 72;
  }
  qz::TQZRTFSectionProps* scratch = document.GetCurrentSectionProps();
  EXPECT_NE(scratch, static_cast<qz::TQZRTFSectionProps*>(document.Header));
  // Pixels become twips, 1440 to the inch. At 96 pixels per inch that is a factor of 15: 816 gives
  // 12240, 1056 gives 15840, and the margins 96, 48 and 72 give 1440, 720 and 1080.
  EXPECT_EQ(scratch->GetPageWidth(), 12240);
  EXPECT_EQ(scratch->GetPageHeight(), 15840);
  EXPECT_EQ(scratch->GetLeftMargin(), 1440);
  EXPECT_EQ(scratch->GetTopMargin(), 720);
  EXPECT_EQ(scratch->GetBottomMargin(), 1080);

  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  header->UsedForSectionID = 3;
  // No paragraph was added to this block, yet GetFirstPar returns one that can be written to.
  TParagraph* headerPar = header->GetFirstPar();
  headerPar->PageHint = 0;
  document.GetCursor().SetRTFDataBlock(header);
  document.GetCursor().ActivePar = headerPar;
  // With the caret in this header block, the answer is whatever GetSectionProps gives for the
  // block's UsedForSectionID.
  EXPECT_EQ(document.GetCurrentSectionProps(), document.GetSectionProps(3));
}

}  // namespace
}  // namespace qz::doc::testing
