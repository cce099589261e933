// The document's undo snapshots: which snapshots are skipped, and that undoing and redoing
// each kind brings back text, attributes and caret.
#include "richtext/document/document_undo.h"

#include <functional>

#include "richtext/document/text_obj.h"
#include "richtext/model/attr_ids.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

using ::testing::Contains;

// Drives the undo recorder against a body of one paragraph, a one-row table with two cells and a
// last paragraph. The recorder is attached to the document, so explicit UndoSave calls and
// paragraph operations that record by themselves land on the same stack. A test takes its snapshot
// first and then makes the change, since the snapshot holds the state to go back to; a new
// paragraph is the exception and is recorded once it stands in the block. Results are compared
// through the Tree text, the attributes and the caret, because an undo may put other paragraph
// objects in place of the old ones.
class DocumentUndoTest : public DocumentTest {
 protected:
  DocumentUndoTest() {
    first = Top(body, u"Hello");
    table = Table(body, {{u"ab", u"cd"}});
    last = Top(body, u"world");
    cursor.SetRTFDataBlock(body);
    cursor.SetRTFEngine(&engine);
    // Set after the paragraphs above are made, so building the fixture runs without this recorder
    // attached.
    document.UndoRecorder = &undo;
  }
  // The recorder is a member here and is destroyed before the document of the base fixture, so the
  // document must let go of its pointer first.
  ~DocumentUndoTest() override { document.UndoRecorder = nullptr; }

  // The block as text: paragraphs in document order, children in brackets.
  std::string Tree(const TParagraph* par = nullptr) {
    // Recursion turns nesting into brackets. The table and its row have no text of their own, so
    // the starting block reads "Hello|[[ab|cd]]|world": the outer bracket is the table, the inner
    // one the row.
    std::string out;
    for (const TParagraph* p = par != nullptr ? par : body->FirstPar; p != nullptr; p = p->NextSibling) {
      // The bar needs something in front of it, so an empty paragraph at the start adds nothing to
      // the result.
      if (!out.empty()) out += "|";
      out += Text(p);
      if (p->FirstChild != nullptr) out += "[" + Tree(p->FirstChild) + "]";
    }
    return out;
  }
  TParagraph* Cell(int row, int column) { return table->ChildAt(row)->ChildAt(column); }

  // Members are initialised in this order, before the constructor body runs: the block exists by
  // the time that body fills it and hands it to the cursor.
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  TQZDocumentUndo undo{&document};
  TParagraph* first;
  TParagraph* table;
  TParagraph* last;
};

TEST_F(DocumentUndoTest, SnapshotsOfOneParagraphInARowCollapseUntilABreak) {
  for (const char16_t* text : {u"A", u"B", u"C"}) {
    undo.UndoSave(first, qzusParText, false, 0, 5);
    first->InsertText(0, text, 0);
  }
  // The text is now "CBAHello", but the second and third snapshots were skipped, so the one entry
  // holds "Hello" and a single undo goes back past all three insertions.
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 1);
  EXPECT_TRUE(undo.Undo());
  EXPECT_EQ(Text(first), "Hello");

  undo.UndoSave(first, qzusParText, false, 0, 5);
  first->InsertText(0, u"X", 0);
  // UndoNewEntry here and BreakMerge below each end the run, so X, Y and Z get an entry each
  // although paragraph and kind stay the same. The undo then takes back Z alone.
  undo.UndoNewEntry();
  undo.UndoSave(first, qzusParText, false, 0, 5);
  first->InsertText(0, u"Y", 0);
  undo.GetUndoStack()->BreakMerge();
  undo.UndoSave(first, qzusParText, false, 0, 5);
  first->InsertText(0, u"Z", 0);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 3);
  undo.Undo();
  EXPECT_EQ(Text(first), "YXHello");
  // Another paragraph or another kind is a new entry.
  undo.UndoSave(last, qzusParText, false, 0, 5);
  undo.UndoSave(last, qzusParAttrs, false, 0, 5);
  // Two entries were left after the undo; the text and the attributes of the last paragraph add
  // one each.
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 4);
}

TEST_F(DocumentUndoTest, AfterAnUndoTheNextSnapshotStandsAloneAndTheRedoListGoes) {
  undo.RedoOption = true;
  undo.UndoSave(first, qzusParText, false, 0, 5);
  first->InsertText(5, u"!", 0);
  undo.Undo();
  EXPECT_GT(undo.GetUndoStack()->RedoCount(), 0);
  // Same paragraph and kind as the entry just undone, yet it must be taken: skipping it would
  // leave the next insertion with nothing to undo.
  undo.UndoSave(first, qzusParText, false, 0, 5);
  first->InsertText(0, u">", 0);
  EXPECT_EQ(undo.GetUndoStack()->RedoCount(), 0);
  undo.UndoSave(first, qzusParText, false, 0, 5);  // collapses with the new entry only
  first->InsertText(0, u">", 0);
  // The text is ">>Hello" at this point; the second snapshot was skipped, so one undo removes both
  // marks.
  undo.Undo();
  EXPECT_EQ(Text(first), "Hello");
}

TEST_F(DocumentUndoTest, UndoAndRedoOfEveryKindRestoreTextAttributesAndCaret) {
  undo.RedoOption = true;
  const struct {
    const char* name;
    std::function<void()> change;  // takes its snapshot, then changes
  } cases[] = {
      {"paragraph text",
       [&] {
         undo.UndoSave(first, qzusParText, false, 0, 5);
         first->InsertText(1, u"--", 0);
         first->SetAttr(attr::Alignment, 2);
         // The text is "H--ello" by now, so position 7 is its end, a place that does not exist in
         // the five letters the undo brings back.
         cursor.PlaceCaret(first, 7);
       }},
      {"whole block",
       [&] {
         undo.UndoSave(first, qzusBlock, false, 0, 5);
         last->DeletePar();
         first->InsertText(0, u"new ", 0);
       }},
      {"paragraph with children",
       [&] {
         undo.UndoSave(table, qzusParTree, false, 0, 5);
         Cell(0, 1)->DeletePar();
         Cell(0, 0)->InsertText(0, u"zz", 0);
       }},
      {"paragraph attributes",
       [&] {
         undo.UndoSave(last, qzusParAttrs, false, 0, 5);
         last->SetAttr(attr::IndentLeft, 720);
         last->SetStyleID(3);
       }},
      {"paragraph state",
       [&] {
         undo.UndoSave(last, qzusParState, false, 0, 5);
         last->IncludeState(parstate::PageBreak);
       }},
      {"style id",
       [&] {
         undo.UndoSave(first, qzusStyleId, false, 0, 5);
         first->SetStyleID(4);
       }},
      {"new paragraph",
       [&] {
         auto* added = new TParagraph(body);
         added->SetTextWithAttr(u"added", 0);
         first->InsertAfter(added);
         // Taken after the insertion, because undoing this kind means removing the paragraph and
         // redoing it means bringing it back with its text.
         undo.UndoSave(added, qzusNewPar, false, 0, 5);
         // The caret stands in the paragraph that the undo removes, so the undo has to move it
         // back to the first one.
         cursor.PlaceCaret(added, 3);
       }},
      {"removed paragraph",
       [&] {
         undo.UndoSave(last, qzusRemovedPar, false, 0, 5);
         cursor.PlaceCaret(first, 1);
         last->DeletePar();
       }},
      {"removed row",
       [&] {
         // The snapshot names the row while the deletion starts at the table, so the undo has to
         // bring back both levels.
         undo.UndoSave(table->ChildAt(0), qzusRemovedPar, false, 0, 5);
         cursor.PlaceCaret(first, 1);
         table->DeletePar();  // the only row goes with its table
       }},
      {"moved paragraph",
       [&] {
         undo.UndoSave(first, qzusMovedDown, false, 0, 5);
         // The next sibling is the table, so the order becomes table, "Hello", "world".
         first->SwapWithNext();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    undo.ClearUndo();
    // Keeps the first snapshot of this case from merging with anything recorded by the case
    // before.
    undo.UndoNewEntry();
    cursor.PlaceCaret(first, 2);
    const std::string before = Tree();
    // These helpers look the paragraphs up through the block at each call, so they stay valid when
    // undo or redo replaces objects.
    const auto alignment = [&] { return body->FirstPar->GetAttrDef(attr::Alignment, 0); };
    const auto indent = [&] { return body->GetLastPar()->GetAttrDef(attr::IndentLeft, 0); };
    // Packs both ids into one number: 4 on the first paragraph and 3 on the last would read 43. It
    // works while the ids stay below 10.
    const auto styles = [&] { return body->FirstPar->GetStyleID() * 10 + body->GetLastPar()->GetStyleID(); };
    const auto pageBreak = [&] { return body->GetLastPar()->HasState(parstate::PageBreak); };
    const int alignBefore = alignment(), indentBefore = indent(), stylesBefore = styles();
    // The caret snapshot and the one taken by the change form one group, so a single Undo below
    // has to restore both.
    undo.BeginUndoGroup();
    undo.UndoSave(nullptr, qzusCaret, false, 0, 5);
    c.change();
    undo.EndUndoGroup();
    const std::string after = Tree();
    const int alignAfter = alignment(), indentAfter = indent(), stylesAfter = styles();
    const bool breakAfter = pageBreak();
    TParagraph* caretAfter = cursor.ActivePar;
    const int caretPosAfter = cursor.CaretPos;
    // Read before the undo, as the paragraph may be gone afterwards; the redo is therefore checked
    // by text and not by pointer.
    const std::string caretTextAfter = Text(caretAfter);
    // Every case changes something the checks below see.
    EXPECT_TRUE(after != before || alignAfter != alignBefore || indentAfter != indentBefore ||
                stylesAfter != stylesBefore || breakAfter);

    EXPECT_TRUE(undo.Undo());
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(alignment(), alignBefore);
    EXPECT_EQ(indent(), indentBefore);
    EXPECT_EQ(styles(), stylesBefore);
    EXPECT_FALSE(pageBreak());
    EXPECT_EQ(Text(cursor.ActivePar), Text(body->FirstPar));
    EXPECT_EQ(cursor.CaretPos, 2);

    undo.Redo();
    EXPECT_EQ(Tree(), after);
    EXPECT_EQ(alignment(), alignAfter);
    EXPECT_EQ(indent(), indentAfter);
    EXPECT_EQ(styles(), stylesAfter);
    EXPECT_EQ(pageBreak(), breakAfter);
    EXPECT_EQ(Text(cursor.ActivePar), caretTextAfter);
    EXPECT_EQ(cursor.CaretPos, caretPosAfter);

    // Back to the start for the next case.
    undo.Undo();
    EXPECT_EQ(Tree(), before);
    // The case functions reach these members through the fixture when they run, so refreshing them
    // here gives the next case live paragraphs.
    first = body->FirstPar;
    table = first->NextSibling;
    last = body->GetLastPar();
    ASSERT_TRUE(table->IsTable());
    cursor.PlaceCaret(first, 0);
  }
}

TEST_F(DocumentUndoTest, TheTextOfATextObjectComesBack) {
  undo.RedoOption = true;
  auto* object = static_cast<TQZTextObj*>(first->CreateObjectAt(2, qzobjHyperlink, 0, false, false));
  ASSERT_NE(object, nullptr);
  object->SetDescription("Type:2;Name:[[old]];");
  const AnsiString before = object->GetDescription(false);
  // The 2 is the position where the object was created; for this kind it tells the recorder which
  // object to save.
  undo.UndoSave(first, qzusObjectText, false, 2, 5);
  object->SetDescription("Type:2;Name:[[new]];");
  const AnsiString after = object->GetDescription(false);
  // If both descriptions were equal, the checks after undo and redo would pass without anything
  // being restored.
  ASSERT_NE(before, after);
  undo.Undo();
  EXPECT_EQ(static_cast<TQZTextObj*>(first->ObjectAt(2))->GetDescription(false), before);
  undo.Redo();
  EXPECT_EQ(static_cast<TQZTextObj*>(first->ObjectAt(2))->GetDescription(false), after);
  // No object at the position: nothing is taken.
  const int count = undo.GetUndoStack()->UndoCount();
  undo.UndoSave(first, qzusObjectText, false, 0, 5);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), count);
}

TEST_F(DocumentUndoTest, ATableSnapshotTakesTheCaretAndTheOutermostTableInOneGroup) {
  cursor.PlaceCaret(Cell(0, 1), 1);
  undo.UndoSaveTable(7);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 2);
  Cell(0, 1)->InsertText(1, u"XY", 0);
  Cell(0, 0)->DeleteChars(0, 2);
  cursor.PlaceCaret(Cell(0, 0), 0);
  EXPECT_TRUE(undo.Undo());
  EXPECT_EQ(Tree(), "Hello|[[ab|cd]]|world");
  // Cell goes through the table pointer held since the constructor, so this passes only if the
  // restored cells hang under that same object.
  EXPECT_EQ(cursor.ActivePar, Cell(0, 1));
  EXPECT_EQ(cursor.CaretPos, 1);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
  // Outside a table nothing is taken.
  cursor.PlaceCaret(first, 0);
  undo.UndoSaveTable(7);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
}

TEST_F(DocumentUndoTest, AttributeSnapshotsOfCellsAreNeverSkipped) {
  undo.UndoSave(Cell(0, 0), qzusParAttrs, false, 0, 5);
  undo.UndoSave(Cell(0, 0), qzusParAttrs, false, 0, 5);
  // The same pair of calls on a paragraph outside a table adds one entry below, which makes three.
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 2);
  undo.UndoSave(first, qzusParAttrs, false, 0, 5);
  undo.UndoSave(first, qzusParAttrs, false, 0, 5);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 3);
}

TEST_F(DocumentUndoTest, UndoingTheRemovalOfTheFirstParagraphPutsItInFront) {
  undo.UndoSave(first, qzusRemovedPar, false, 0, 5);
  first->DeletePar();
  // The removed paragraph had no sibling before it, so the undo cannot insert it after one and has
  // to change the start of the block.
  EXPECT_EQ(body->FirstPar, table);
  undo.Undo();
  EXPECT_EQ(Tree(), "Hello|[[ab|cd]]|world");
  EXPECT_EQ(body->FirstPar->NextSibling, table);
}

TEST_F(DocumentUndoTest, KindEightAndSnapshotsWhileOffOrLockedTakeNothing) {
  undo.UndoSave(first, qzusStyle, false, 0, 5);
  document.DisableUndo();
  undo.UndoSave(first, qzusParText, false, 0, 5);
  document.EnableUndo();
  undo.GetUndoStack()->LockSource(&document);
  undo.UndoSave(first, qzusParText, false, 0, 5);
  // The lock blocks undoing as well as recording. The last check repeats the call unlocked, where
  // the empty stack is the reason for the false.
  EXPECT_FALSE(undo.Undo());
  undo.GetUndoStack()->UnlockSource(&document);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
  EXPECT_FALSE(undo.Undo());
}

TEST_F(DocumentUndoTest, ParagraphOperationsRecordThroughTheDocument) {
  // With this set, DeleteChars takes its own snapshot through the document's recorder; the test
  // itself never calls UndoSave.
  body->Undo = 1;
  first->DeleteChars(0, 2);
  first->DeleteChars(0, 1);  // the same paragraph: one entry
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 1);
  undo.Undo();
  EXPECT_EQ(Text(first), "Hello");
}

TEST_F(DocumentUndoTest, AnUnmatchedEndOfGroupAnswersFalseAndStillReports) {
  int reports = 0;
  undo.OnUndoChange = [&](TQZRTFDataCollection* sender, TQZUndoStack* stack) {
    EXPECT_EQ(sender, &document);
    EXPECT_EQ(stack, undo.GetUndoStack());
    ++reports;
  };
  engine.Notes.clear();
  EXPECT_FALSE(undo.EndUndoGroup());
  EXPECT_EQ(reports, 1);
  EXPECT_THAT(engine.Codes(), Contains(1034));
  // A block change reports only at its end.
  reports = 0;
  undo.BeginUndoBlockChange(3);
  undo.UndoSave(first, qzusParText, false, 0, 5);  // off inside the bracket
  // Asking for a report inside the bracket must not reach the handler; the single report comes
  // from the end call.
  undo.ReportUndoChange();
  EXPECT_EQ(reports, 0);
  undo.EndUndoBlockChange();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 1);  // the block snapshot alone
}

TEST_F(DocumentUndoTest, ASnapshotOfABlockThatWentRestoresNothing) {
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TParagraph* par = Top(header, u"head");
  undo.UndoSave(par, qzusParText, false, 0, 5);
  document.DeleteBlock(header);
  // The entry still refers to a paragraph of the deleted block, so the undo must answer false and
  // leave the body as it was.
  EXPECT_FALSE(undo.Undo());
  EXPECT_EQ(Tree(), "Hello|[[ab|cd]]|world");
}

}  // namespace
}  // namespace qz::doc::testing

namespace qz::doc::testing {
namespace {

TEST_F(DocumentUndoTest, ClearingTheDocumentDropsItsHistory) {
  undo.UndoSave(first, qzusParText, false, 0, 5);
  ASSERT_EQ(undo.GetUndoStack()->UndoCount(), 1);
  document.ClearAll(false, false, false);
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
}

TEST_F(DocumentUndoTest, RedoAnswersWhetherAStepWasRedone) {
  undo.RedoOption = true;
  for (const int steps : {1, 2}) {
    SCOPED_TRACE(steps);
    for (int i = 0; i < steps; ++i) {
      // Without the break the second snapshot of the same paragraph would be skipped and the
      // second Undo would find nothing.
      undo.UndoBreak();
      undo.UndoSave(first, qzusParText, false, 0, 1);
      first->InsertText(0, u"x", 0);
    }
    for (int i = 0; i < steps; ++i) EXPECT_TRUE(undo.Undo());
    // The last step redone is a step redone too.
    for (int i = 0; i < steps; ++i) EXPECT_TRUE(undo.Redo());
    // With each step redone the list is empty, and one more call has to say so.
    EXPECT_FALSE(undo.Redo());
  }
}

}  // namespace
}  // namespace qz::doc::testing
