// Tree editing: linking paragraphs and chains, taking them out and deleting them, swapping,
// dissolving tables into their rows and cells, and copying paragraphs and whole tables, also
// into a document with another property store.
#include <gtest/gtest.h>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz {
namespace {

using testing::FakeAttachment;
using testing::FakeEngine;
using testing::FakeTextObj;
using testing::TreeBlock;
using testing::TreeDocument;

// Builds small paragraph trees in the fixture's body block, edits them through the paragraph
// methods and compares the result with a listing in reading order, in which a parent comes before
// its children and these before its next sibling. Paragraphs that are linked into a tree and free
// chains that are not yet in one are prepared separately, because several edits treat the two
// differently. Many tests end with a walk over the whole body that checks links, block and
// property store. A paragraph that a test takes out or never links stays the test's own to delete.
class ParagraphTreeEditTest : public testing::ParagraphTreeTest {
 protected:
  // Top-level paragraphs "a", "b", "c", ... as many as asked.
  std::vector<TParagraph*> Line(int count) {
    std::vector<TParagraph*> pars;
    for (int i = 0; i < count; ++i) pars.push_back(Top(std::u16string(1, static_cast<char16_t>(u'a' + i))));
    return pars;
  }
  // A free chain of paragraphs with the given one-letter texts.
  TParagraph* Chain(std::u16string_view letters) {
    // The links are set by hand, so the chain has neither parent nor place in the body and counts
    // as free for the insert methods. Empty text gives null.
    TParagraph* first = nullptr;
    TParagraph* last = nullptr;
    for (char16_t letter : letters) {
      TParagraph* par = New(std::u16string(1, letter));
      if (last != nullptr) {
        last->NextSibling = par;
        par->PrevSibling = last;
      } else {
        first = par;
      }
      last = par;
    }
    return first;
  }
  // Every paragraph of the body has consistent links, block and store.
  void ExpectSound() {
    // NextPar() goes down into children before it goes on to siblings, so this one loop reaches
    // nested paragraphs too.
    for (TParagraph* par = body.FirstPar; par != nullptr; par = par->NextPar()) {
      EXPECT_EQ(&body, par->DataBlock()) << Show(par);
      EXPECT_EQ(&props, par->Props()) << Show(par);
      // Checks each sibling link from its left end. The first paragraph of a row of siblings has
      // no left neighbour, so a stray PrevSibling there is looked for separately, below for first
      // children and at the end for the body.
      if (par->NextSibling != nullptr) {
        EXPECT_EQ(par, par->NextSibling->PrevSibling) << Show(par);
      }
      if (par->FirstChild != nullptr) {
        EXPECT_EQ(nullptr, par->FirstChild->PrevSibling) << Show(par);
        for (TParagraph* child = par->FirstChild; child != nullptr; child = child->NextSibling)
          EXPECT_EQ(par, child->Parent) << Show(child);
      }
    }
    if (body.FirstPar != nullptr) {
      EXPECT_EQ(nullptr, body.FirstPar->PrevSibling);
      EXPECT_EQ(nullptr, body.FirstPar->Parent);
    }
  }
};

// ---------------------------------------------------------------- linking

TEST_F(ParagraphTreeEditTest, InsertAfterRefusesWhatWouldBreakTheTree) {
  auto pars = Line(2);
  TParagraph* child = Child(pars[0], u"child");
  TQZRTFProps otherProps;
  // Has its own property store and no block. The insert is refused, so it never joins the body and
  // the test deletes it.
  TParagraph* stranger = new TParagraph(&otherProps, nullptr);
  const struct {
    TParagraph* target;
    TParagraph* argument;
    const char* message;
  } cases[] = {
      {pars[0], nullptr, "Cannot assign <nil>!"},
      {pars[0], pars[0], "Circular reference!"},
      {child, pars[0], "Circular reference!"},  // an ancestor after its own descendant
      {pars[0], stranger, "The paragraphs must not use different RTFDataProps!"},
  };
  for (const auto& c : cases) {
    // A plain EXPECT_THROW would not do, since two different refusals share one exception type and
    // only the message tells which rule was applied.
    try {
      c.target->InsertAfter(c.argument);
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const EQZParagraphError& error) {
      EXPECT_EQ(c.message, error.Message());
    }
  }
  // The refusals must come before any link is touched: after four failed inserts the tree is as it
  // was built.
  EXPECT_EQ("a|child|b", Order());
  ExpectSound();
  delete stranger;
}

// Whether the argument is already in a tree decides how much moves. If a linked paragraph brought
// its followers along, moving b after d would drag in c and d, the target itself.
TEST_F(ParagraphTreeEditTest, InsertAfterMovesALinkedParagraphAloneAndAFreeChainWhole) {
  auto pars = Line(4);  // a b c d
  pars[0]->InsertAfter(pars[1]);  // already next: nothing happens
  EXPECT_EQ("a|b|c|d", Order());
  pars[3]->InsertAfter(pars[1]);  // linked, with followers: only b moves
  EXPECT_EQ("a|c|d|b", Order());
  pars[0]->InsertAfter(Chain(u"xyz"));  // free: the chain moves whole
  EXPECT_EQ("a|x|y|z|c|d|b", Order());
  ExpectSound();
}

TEST_F(ParagraphTreeEditTest, InsertBeforeBecomesTheFirstParagraphOrFirstChild) {
  auto pars = Line(2);
  TParagraph* fresh = New(u"0");
  // The target was the head of the body, so the block's FirstPar has to move to the new paragraph
  // as well as the sibling links.
  pars[0]->InsertBefore(fresh);
  EXPECT_EQ(fresh, body.FirstPar);
  TParagraph* child = Child(pars[1], u"k");
  // The same for a first child: i, j go in front of k, and the parent's FirstChild must now name
  // i, the head of the chain, not j.
  child->InsertBefore(Chain(u"ij"));
  EXPECT_EQ("0|a|b|i|j|k", Order());
  EXPECT_EQ(u"i", pars[1]->FirstChild->GetPlainText());
  pars[1]->InsertBefore(pars[0]);  // already the previous sibling
  EXPECT_EQ("0|a|b|i|j|k", Order());
  pars[0]->InsertBefore(pars[1]);  // linked: moves alone, its children with it
  EXPECT_EQ("0|b|i|j|k|a", Order());
  EXPECT_THROW(pars[0]->InsertBefore(nullptr), EQZParagraphError);
  EXPECT_THROW(pars[0]->InsertBefore(pars[0]), EQZParagraphError);
  // An ancestor cannot go before its own descendant: b would become a sibling inside its own child
  // list.
  EXPECT_THROW(child->InsertBefore(pars[1]), EQZParagraphError);
  ExpectSound();
}

TEST_F(ParagraphTreeEditTest, ChildrenGoFirstOrLast) {
  auto pars = Line(2);
  pars[0]->InsertFirstChild(Chain(u"xy"));
  pars[0]->InsertFirstChild(New(u"w"));
  // A null argument asks for a fresh empty paragraph, which is linked as the last child and
  // returned. It shows as <div> in the listing, having no text.
  TParagraph* appended = pars[0]->AppendChild(nullptr);
  EXPECT_EQ(&body, appended->DataBlock());
  pars[0]->AddChild(Chain(u"pq"));
  pars[0]->AppendChild(pars[1]);  // linked: taken out of the top level first
  EXPECT_EQ("a|w|x|y|<div>|p|q|b", Order());
  // b was the only follower of a at the top level. Had it not been taken out first, it would hang
  // in two places at once.
  EXPECT_EQ(nullptr, pars[0]->NextSibling);
  EXPECT_THROW(pars[0]->FirstChild->AddChild(pars[0]), EQZParagraphError);
  ExpectSound();
}

// The moved paragraph comes from another block that shares the store, so the insert is allowed,
// but DataBlock() has to change for its children as well, not just for the top of the subtree.
TEST_F(ParagraphTreeEditTest, ParagraphsLinkedInTakeTheBlockAndStoreDeep) {
  TreeBlock other(&props, &document);
  auto* foreign = new TParagraph(&other);
  auto* below = new TParagraph(&other);
  foreign->AddChild(below);
  Top(u"a")->InsertAfter(foreign);
  EXPECT_EQ(&body, foreign->DataBlock());
  EXPECT_EQ(&body, below->DataBlock());
  foreign->SetOwnerDeep(&other, &props);
  EXPECT_EQ(&other, below->DataBlock());
  // The paragraph is still linked in the body, so its owner is put back to match.
  foreign->SetOwnerDeep(&body, &props);
}

TEST_F(ParagraphTreeEditTest, InsertChainIntoACellReplacesAnEmptyFirstParagraph) {
  TParagraph* table = Table(1, 1);
  body.FirstPar = table;
  TParagraph* cell = table->FirstChild->FirstChild;
  Child(cell);  // empty
  TParagraph* source = Top(u"s");
  Child(source, u"x");
  TParagraph* chain = source->FirstChild;
  // Extends the list that starts at x, so the chain variable, which still names x, now stands for
  // x and y.
  source->AddChild(New(u"y"));
  // The chain is passed by reference and set to null, as the paragraphs now belong to the target.
  // The cell's single empty paragraph gives way to x and y, and the old parent loses its
  // FirstChild.
  cell->InsertChain(chain);
  EXPECT_EQ(nullptr, chain);
  EXPECT_EQ(nullptr, source->FirstChild);
  EXPECT_EQ("<table>|<tr>|r0c0|x|y|s", Order());
  EXPECT_EQ(cell, cell->FirstChild->Parent);

  TParagraph* more = Child(source, u"m");
  TParagraph* moved = more;
  table->InsertChain(moved);  // not a cell: linked after it
  EXPECT_EQ("<table>|<tr>|r0c0|x|y|m|s", Order());
  TParagraph* self = cell->FirstChild;
  // A chain that starts with the target itself is refused, as it would be linked behind itself.
  EXPECT_THROW(self->InsertChain(self), EQZParagraphError);
  ExpectSound();
}

// ---------------------------------------------------------------- taking out

TEST_F(ParagraphTreeEditTest, UnlinkKeepsTheNeighboursLinked) {
  auto pars = Line(3);
  TParagraph* c0 = Child(pars[1], u"x");
  Child(pars[1], u"y");
  // Unlink() returns the paragraph it was called on. As a was the head, the body must now start at
  // b.
  EXPECT_EQ(pars[0], pars[0]->Unlink());
  EXPECT_EQ(pars[1], body.FirstPar);
  EXPECT_FALSE(pars[0]->IsLinked());
  // Taking out a first child moves the parent's FirstChild on to y.
  c0->Unlink();
  EXPECT_EQ(u"y", pars[1]->FirstChild->GetPlainText());
  pars[1]->Unlink();  // with its children
  EXPECT_EQ("c", Order());
  EXPECT_EQ("b|y", [&] {
    std::string out;
    for (TParagraph* p = pars[1]; p != nullptr; p = p->NextPar()) out += (out.empty() ? "" : "|") + Show(p);
    return out;
  }());
  ExpectSound();
  // Unlinked paragraphs belong to the caller. y needs no delete of its own here, as it left as a
  // child of b.
  delete pars[0];
  delete pars[1];
  delete c0;
}

TEST_F(ParagraphTreeEditTest, UnlinkRepairsTheCursorTheBlockAndTheDocument) {
  auto pars = Line(3);
  TParagraph* child = Child(pars[1], u"x");
  body.LastParCache = pars[1];
  // Names the child, not the paragraph being unlinked, so the test also proves that references
  // into the subtree are cleared.
  document.RememberedPar = child;
  cursor.ActivePar = pars[1];
  cursor.SelAnchorPar = pars[1];
  cursor.SelEndPar = pars[1];
  // A saved position is not dropped like the caret and selection but moved to another paragraph.
  // The entry goes together with the SavedPos state set on its paragraph.
  cursor.SavedPositions = {{pars[1], 1}};
  pars[1]->IncludeState(parstate::SavedPos);
  // With the block's Undo set, taking the paragraph out must record one qzUndoRemovePar snapshot.
  // It is reset straight afterwards.
  body.Undo = 1;
  pars[1]->Unlink();
  body.Undo = 0;
  EXPECT_EQ(nullptr, body.LastParCache);
  EXPECT_EQ(nullptr, document.RememberedPar);
  EXPECT_EQ(nullptr, cursor.ActivePar);
  EXPECT_EQ(nullptr, cursor.SelAnchorPar);
  EXPECT_EQ(nullptr, cursor.SelEndPar);
  EXPECT_EQ(child, cursor.SavedPositions[0].Par);  // the next paragraph: its first child
  ASSERT_EQ(1u, document.Snapshots.size());
  EXPECT_EQ(qzUndoRemovePar, document.Snapshots[0].Kind);
  delete pars[1];
}

// The answer is the next sibling if there is one, else the previous sibling, else the parent, else
// null. So x gives its parent a, b gives c, c gives a, and the last paragraph gives null and
// empties the body.
TEST_F(ParagraphTreeEditTest, DeleteParAnswersWhereToGoOn) {
  auto pars = Line(3);
  TParagraph* only = Child(pars[0], u"x");
  EXPECT_EQ(pars[0], only->DeletePar());
  EXPECT_EQ(pars[2], pars[1]->DeletePar());
  EXPECT_EQ(pars[0], pars[2]->DeletePar());
  EXPECT_EQ(nullptr, pars[0]->DeletePar());
  EXPECT_EQ(nullptr, body.FirstPar);
}

TEST_F(ParagraphTreeEditTest, DeletingAParagraphFreesItsSubtreeAndForgetsTheCaretInside) {
  int freed = 0;
  auto pars = Line(2);
  TParagraph* child = Child(pars[0], u"x");
  // The counter goes up when the object is destroyed. The object sits in the child while the
  // parent is deleted, so a count of 1 shows that the subtree was freed with it.
  child->AppendObject(new FakeTextObj(qzobjImage, &freed), 0);
  cursor.ActivePar = child;
  pars[0]->DeletePar();
  EXPECT_EQ(1, freed);
  EXPECT_EQ(nullptr, cursor.ActivePar);
  EXPECT_EQ("b", Order());
}

TEST_F(ParagraphTreeEditTest, RemovingAllChildrenPutsTheCaretOnTheParagraph) {
  TParagraph* parent = Top(u"abc");
  TParagraph* grandchild = Child(Child(parent, u"x"), u"y");
  cursor.ActivePar = grandchild;
  cursor.CaretPos = 1;
  cursor.SelAnchorPar = grandchild;
  cursor.SelEndPar = grandchild;
  // A null argument removes all children. The caret and selection stood two levels down, in y, and
  // must not keep naming freed paragraphs, so they move to the surviving parent.
  parent->InsertFirstChild(nullptr);
  EXPECT_EQ(nullptr, parent->FirstChild);
  EXPECT_EQ(parent, cursor.ActivePar);
  EXPECT_EQ(parent, cursor.SelAnchorPar);
  // The selection lands at the end of the parent's text: "abc" has three characters, hence 3.
  EXPECT_EQ(3, cursor.SelAnchorPos);
  EXPECT_EQ(parent, cursor.SelEndPar);
  EXPECT_EQ(3, cursor.SelEndPos);
}

TEST_F(ParagraphTreeEditTest, CutChainDetachesTheRestOfTheSiblings) {
  auto pars = Line(3);
  // c leaves the body along with b, so a cache that names c must be cleared even though the cut
  // starts at b.
  body.LastParCache = pars[2];
  pars[1]->CutChain();
  EXPECT_EQ("a", Order());
  EXPECT_EQ(nullptr, body.LastParCache);
  // The cut is made only in front of b. The link from b to c survives, and this is what makes them
  // a free chain.
  EXPECT_EQ(pars[2], pars[1]->NextSibling);
  EXPECT_FALSE(pars[1]->IsLinked());
  pars[0]->CutChain();
  EXPECT_EQ(nullptr, body.FirstPar);
  // The body is empty after the second cut, so a is put back as its head by hand before the chain
  // is linked to it.
  body.FirstPar = pars[0];
  pars[0]->InsertAfter(pars[1]);  // free again: the chain comes back whole
  EXPECT_EQ("a|b|c", Order());
}

// With no block to consult, the neighbours and the parent's FirstChild have to be repaired from
// the paragraph's own links. b is taken from the middle, then a from the front, which leaves c as
// first child.
TEST_F(ParagraphTreeEditTest, ParagraphsWithoutABlockStayLinkedWhenOneLeaves) {
  TParagraph parent(&props, nullptr);
  auto* a = new TParagraph(&props, nullptr);
  auto* b = new TParagraph(&props, nullptr);
  auto* c = new TParagraph(&props, nullptr);
  parent.AddChild(a);
  parent.AddChild(b);
  parent.AddChild(c);
  b->Unlink();
  EXPECT_EQ(c, a->NextSibling);
  EXPECT_EQ(a, c->PrevSibling);
  a->Unlink();
  EXPECT_EQ(c, parent.FirstChild);
  EXPECT_EQ(nullptr, c->PrevSibling);
  delete a;
  delete b;
}

TEST_F(ParagraphTreeEditTest, FreeingAParagraphClearsTheMemosThatNameIt) {
  TParagraph* par = Top(u"x");
  TParagraph* child = Child(par, u"y");
  body.LastParCache = child;
  document.RememberedPar = child;
  // Frees the child that both memos name. They would otherwise point at freed memory.
  par->InsertFirstChild(nullptr);
  EXPECT_EQ(nullptr, body.LastParCache);
  EXPECT_EQ(nullptr, document.RememberedPar);
}

TEST_F(ParagraphTreeEditTest, LinkingALinkedParagraphAsFirstChildTakesItOutFirst) {
  auto pars = Line(3);
  pars[0]->InsertFirstChild(pars[2]);
  EXPECT_EQ("a|c|b", Order());
  // c used to follow b. The link must be cut at the old place before c becomes a child of a.
  EXPECT_EQ(nullptr, pars[1]->NextSibling);
  ExpectSound();
}

// ---------------------------------------------------------------- dissolving and swapping

TEST_F(ParagraphTreeEditTest, UnwrappingATableTwiceLeavesItsCellAsAPlainParagraph) {
  TParagraph* table = Table(1, 1);
  body.FirstPar = table;
  Top(u"after");
  // The row takes the table's place in front of "after" and turns into a plain ptDiv, since a row
  // makes no sense without its table. Unwrapping that in turn frees the cell from its cell role.
  TParagraph* row = table->Unwrap();
  EXPECT_EQ(row, body.FirstPar);
  EXPECT_EQ(ptDiv, row->ParType);
  TParagraph* cell = body.FirstPar->Unwrap();
  EXPECT_EQ(cell, body.FirstPar);
  EXPECT_FALSE(cell->IsCell());
  EXPECT_EQ("r0c0|after", Order());
  ExpectSound();
}

TEST_F(ParagraphTreeEditTest, UnwrapPutsTheChildrenInThePlaceOfTheParagraph) {
  TParagraph* parent = Top(u"p");
  TParagraph* first = Child(parent, u"f");
  Child(first, u"1");
  Child(first, u"2");
  Child(parent, u"g");
  // The children 1 and 2 take the place of f in order, and the answer is g, the sibling that
  // followed f.
  EXPECT_EQ(u"g", first->Unwrap()->GetPlainText());
  EXPECT_EQ("p|1|2|g", Order());
  TParagraph* leaf = parent->FirstChild->NextSibling;  // "2": no children
  // With no children to put in its place, unwrapping simply removes the paragraph and again
  // answers the following sibling.
  EXPECT_EQ(u"g", leaf->Unwrap()->GetPlainText());
  EXPECT_EQ("p|1|g", Order());
  ExpectSound();
}

TEST_F(ParagraphTreeEditTest, SwapWithNextExchangesSiblings) {
  auto pars = Line(3);
  // The swap involves the head of the list, so the body's FirstPar must change too. The swap of x
  // and y below does the same for a parent's FirstChild.
  pars[0]->SwapWithNext();
  EXPECT_EQ(pars[1], body.FirstPar);
  EXPECT_EQ("b|a|c", Order());
  pars[2]->SwapWithNext();  // no next: nothing
  TParagraph* x = Child(pars[2], u"x");
  Child(pars[2], u"y");
  x->SwapWithNext();
  EXPECT_EQ("b|a|c|y|x", Order());
  EXPECT_TRUE(document.Snapshots.empty());
  ExpectSound();
}

TEST_F(ParagraphTreeEditTest, SwapRecordsUndoWhenTheEngineAsksForIt) {
  auto pars = Line(2);
  FakeEngine engine;
  engine.EditOptions = qzActivateUndo;
  cursor.Engine = &engine;
  // The engine already asks for undo here, yet no snapshot may be taken while an undo is itself
  // being applied.
  document.ApplyingUndo = true;
  pars[0]->SwapWithNext();
  EXPECT_TRUE(document.Snapshots.empty());
  document.ApplyingUndo = false;
  // The order is now b, a, so b is the one with a next sibling. The snapshot names the paragraph
  // the swap was called on.
  pars[1]->SwapWithNext();
  ASSERT_EQ(1u, document.Snapshots.size());
  EXPECT_EQ(qzUndoSwapSiblings, document.Snapshots[0].Kind);
  EXPECT_EQ(pars[1], document.Snapshots[0].Item);
  // The engine is a local variable and dies at the end of this test body, while the cursor lives
  // on in the fixture.
  cursor.Engine = nullptr;
}

// ---------------------------------------------------------------- copying

TEST_F(ParagraphTreeEditTest, DuplicateCopiesARowWithItsCells) {
  TParagraph* table = Table(1, 2);
  body.FirstPar = table;
  TParagraph* row = table->FirstChild;
  Child(row->FirstChild, u"in cell");
  row->FirstChild->SetName("first");
  row->LayoutWidth = 4000;
  // Cleared so that the Changed state checked later can only come from Duplicate().
  table->State = 0;

  // The copy goes behind the original when the last argument is false and in front of it when it
  // is true, as in the bare copy below.
  TParagraph* copy = row->Duplicate(true, true, true, false);
  EXPECT_EQ("<table>|<tr>|r0c0|in cell|r0c1|<tr>|r0c0|in cell|r0c1", Order());
  EXPECT_EQ(copy, row->NextSibling);
  // A copy gets an ID of its own, while the name and the layout width are carried over.
  EXPECT_NE(row->FirstChild->ID, copy->FirstChild->ID);
  EXPECT_TRUE(copy->FirstChild->IsCell());
  EXPECT_EQ("first", copy->FirstChild->GetName());
  EXPECT_EQ(4000, copy->LayoutWidth);
  EXPECT_TRUE(table->HasState(parstate::Changed));  // the parent is marked

  // With the first three arguments false the row still gets its two cells, but these come without
  // text, children or name.
  TParagraph* bare = row->Duplicate(false, false, false, true);
  EXPECT_EQ(bare, table->FirstChild);
  EXPECT_EQ(2, bare->ChildCount());  // cells always come along
  EXPECT_EQ(0, bare->FirstChild->CharCount);
  EXPECT_EQ(nullptr, bare->FirstChild->FirstChild);
  EXPECT_EQ("", bare->FirstChild->GetName());
  ExpectSound();
}

TEST_F(ParagraphTreeEditTest, DuplicateCopiesTextWordsObjectsAndChildren) {
  int freed = 0, invalidated = 0, recordsFreed = 0;
  TParagraph* par = Top();
  par->SetTextWithAttr(u"hi", 0x02000003);
  par->AppendObject(new FakeTextObj(qzobjBookmark, &freed), 4);
  par->Attach(new FakeAttachment(5, invalidated, recordsFreed));
  par->SetAttr(attr::SpaceAfter, 12);
  par->EndMarkAttr = 6;
  Child(par, u"kid");
  TParagraph* copy = par->Duplicate(true, true, false, false);
  EXPECT_EQ("hi|kid|hi|kid", Order());
  EXPECT_EQ(par->CharAttr[0], copy->CharAttr[0]);
  EXPECT_EQ(12, copy->GetAttrDef(attr::SpaceAfter, 0));
  EXPECT_EQ(6u, copy->EndMarkAttr);
  // "hi" fills positions 0 and 1, so the appended object stands at position 2 in the original and
  // in the copy.
  ASSERT_TRUE(copy->HasObjectAt(2));
  // Objects and attachments are copied, not shared, and each copy names the new paragraph as its
  // owner. Sharing would free them twice.
  EXPECT_NE(par->ObjectAt(2), copy->ObjectAt(2));
  EXPECT_EQ(copy, copy->ObjectAt(2)->OwnerPar);
  ASSERT_NE(nullptr, copy->FindAttachment(5));
  EXPECT_EQ(copy, copy->FindAttachment(5)->OwnerPar);
  copy->DeletePar();
  // The copies count into the same counters as the originals, so 1 means that only the copy's
  // object and record were freed.
  EXPECT_EQ(1, freed);
  EXPECT_EQ(1, recordsFreed);

  TParagraph* noText = par->Duplicate(false, false, false, false);
  EXPECT_EQ(0, noText->CharCount);
  EXPECT_EQ(0x02000003u, noText->EndMarkAttr);  // the first character's word stands in
}

TEST_F(ParagraphTreeEditTest, CopyChainStopsAfterTheLastParagraph) {
  auto pars = Line(4);
  Child(pars[1], u"x");
  // Copies from a up to and including c, with x as the child of b. d lies behind the last
  // paragraph and stays out. The result is a free chain.
  TParagraph* copies = TParagraph::CopyChain(pars[0], true, pars[2], true);
  std::string texts;
  for (TParagraph* p = copies; p != nullptr; p = p->NextPar()) texts += Show(p) + ";";
  EXPECT_EQ("a;b;x;c;", texts);
  EXPECT_EQ(nullptr, copies->Parent);
  EXPECT_FALSE(copies->IsLinked());
  pars[3]->InsertAfter(copies);
  EXPECT_EQ("a|b|x|c|d|a|b|x|c", Order());
  // A null last paragraph means copying to the end of the siblings. From the first c these are c,
  // d, a, b, c, hence five copies.
  TParagraph* toEnd = TParagraph::CopyChain(pars[2], false, nullptr, false);
  EXPECT_EQ(2 + 3, [&] {
    int n = 0;
    for (TParagraph* p = toEnd; p != nullptr; p = p->NextSibling) ++n;
    return n;
  }());
  while (toEnd != nullptr) {
    // The follower is read before the delete, and both links between the two are cleared, so that
    // no remaining paragraph points at a freed one.
    TParagraph* next = toEnd->NextSibling;
    toEnd->NextSibling = nullptr;
    if (next != nullptr) next->PrevSibling = nullptr;
    delete toEnd;
    toEnd = next;
  }
  ExpectSound();
}

TEST_F(ParagraphTreeEditTest, CloneIntoABlockOfAnotherStoreKeepsStylesFontsAndColoursByName) {
  TQZRTFStyleElement* quote = props.Styles().AddStyle("Quote", kQZAllUsers);
  quote->TextStyle().SetAttr(attr::SpaceBefore, 240);
  TQZAttrRecord record;
  // Font numbers and colour indexes hold only within one store, so a clone into another store has
  // to look them up anew by font name and colour value.
  record.Set(attr::CharFont, static_cast<std::uint16_t>(props.GetFontNr("Courier New")));
  record.Set(attr::CharColor, static_cast<std::uint16_t>(props.ColorToIndex(0x0000FF)));
  const std::uint32_t styled = props.AttrCache().AddCharAttr(record);

  TParagraph* par = Top();
  par->SetTextWithAttr(u"ab", styled | 0x10000000);
  par->AppendObject(new FakeTextObj(qzobjBookmark), styled);
  par->AppendObject(new FakeTextObj(qzobjImage), styled);
  par->SetStyleID(quote->ID());
  par->SetParType(ptLi);
  Child(par, u"kid");

  TQZRTFProps otherProps;
  // Takes an id in the target store first, so Quote cannot end up with the same id by chance and a
  // style id copied unchanged would be noticed.
  otherProps.Styles().AddStyle("Filler", kQZAllUsers);  // the same name gets another id there
  TreeDocument otherDocument;
  TreeBlock target(&otherProps, &otherDocument);
  // A bit mask with one bit per object type. Types whose bit is set are left out of the clone.
  const TQZObjTypeSet dropBookmarks = 1u << qzobjBookmark;
  TParagraph* copy = par->CloneIntoBlock(&target, dropBookmarks);
  target.FirstPar = copy;

  EXPECT_EQ(&otherProps, copy->Props());
  EXPECT_EQ(&target, copy->FirstChild->DataBlock());
  EXPECT_EQ(ptLi, copy->ParType);
  // Each object takes one character, \x01, in the text. The source has a, b, bookmark, image;
  // without the bookmark the image moves from position 3 to 2. Asking for 9 characters returns the
  // 3 there are.
  EXPECT_EQ(u"ab\x01", copy->GetSubText(0, 9));  // the bookmark stayed behind
  EXPECT_EQ(qzobjImage, copy->ObjectAt(2)->ObjType);
  EXPECT_EQ(u"kid", copy->FirstChild->GetPlainText());

  ASSERT_NE(0, copy->GetStyleID());
  EXPECT_NE(quote->ID(), copy->GetStyleID());
  EXPECT_EQ("Quote", otherProps.Styles().NameOfID(copy->GetStyleID()));
  // The value comes through the style, which shows that the style's own settings were taken over
  // along with its name.
  EXPECT_EQ(240, copy->GetAttrInheritedDef(attr::SpaceBefore, 0));
  EXPECT_FALSE(copy->HasAttr(attr::UnresolvedBaseStyle));

  TQZAttrRecord copied;
  ASSERT_TRUE(otherProps.AttrCache().GetCharAttr(copy->CharAttr[0], copied));
  EXPECT_EQ("Courier New", otherProps.GetFontName(copied.Get(attr::CharFont)));
  EXPECT_EQ(0x0000FFu, otherProps.GetPaletteColor(copied.Get(attr::CharColor)));
  EXPECT_EQ(0u, copy->CharAttr[0] & 0x10000000);  // the re-append flag is dropped
  EXPECT_EQ(copy->CharAttr[0], copy->CharAttr[1]);

  TQZAttrRecord endMark;
  // The end mark has an attribute word of its own outside the text, so it needs the same
  // translation as the characters.
  par->EndMarkAttr = styled;
  TParagraph* marked = par->CloneIntoBlock(&target, 0);
  ASSERT_TRUE(otherProps.AttrCache().GetCharAttr(marked->EndMarkAttr, endMark));
  EXPECT_EQ("Courier New", otherProps.GetFontName(endMark.Get(attr::CharFont)));
  delete marked;

  // Within one store ids and attribute words stay valid, so nothing is translated and the flag bit
  // dropped above is kept. The empty mask lets the bookmark through, hence two \x01.
  TParagraph* same = par->CloneIntoBlock(&body, 0);  // the same store: everything as it was
  EXPECT_EQ(quote->ID(), same->GetStyleID());
  EXPECT_EQ(par->CharAttr[0], same->CharAttr[0]);
  EXPECT_EQ(u"ab\x01\x01", same->GetSubText(0, 9));
  delete same;
}

}  // namespace
}  // namespace qz
