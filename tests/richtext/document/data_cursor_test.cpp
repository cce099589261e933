// The cursor's walk over a range and its change-list applier, driven by the selection's
// attribute interface of the paragraph model as the editor's commands drive it.
#include "richtext/document/data_cursor.h"

#include "richtext/model/attr_ids.h"
#include "richtext/model/selection_attr.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

using ::testing::ElementsAre;

// Builds a body of three top-level paragraphs, "Hello", a table with one row and one cell "ab",
// and "world", so a range from first to last crosses a table and a row paragraph that hold no
// text. The tests write the cursor's range with Select, run IterateSelection or SelectionAttr on
// it, and read the outcome back from the paragraphs.
class CursorTest : public DocumentTest {
 protected:
  CursorTest() {
    first = Top(body, u"Hello");
    table = Table(body, {{u"ab"}});
    last = Top(body, u"world");
    cursor.SetRTFDataBlock(body);
    cursor.SetRTFEngine(&engine);
  }
  // Selects from (a, i) to (b, j) with the caret at the end.
  void Select(TParagraph* a, int i, TParagraph* b, int j) {
    cursor.SelAnchorPar = a;
    cursor.SelAnchorPos = i;
    cursor.ActivePar = b;
    cursor.CaretPos = j;
  }
  // The font size of each character of the paragraph, 0 where it has none.
  std::vector<int> Sizes(const TParagraph* par) {
    std::vector<int> sizes;
    for (int i = 0; i < par->CharCount; ++i) {
      TQZAttrRecord record;
      // The attribute word packs a cache index together with flag bits, so the flags are masked
      // off before the lookup.
      props.AttrCache().GetCharAttr(par->AttrWordAt(i) & ~kQZAttrFlagMask, record);
      sizes.push_back(record.Has(attr::CharFontSize) ? record.Get(attr::CharFontSize) : 0);
    }
    return sizes;
  }

  // Set before the constructor's body runs and after the base class has made the document, so Top
  // and Table can already use the block there.
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  TParagraph* first;
  TParagraph* table;
  TParagraph* last;
};

TEST_F(CursorTest, IterateWalksTheRangeInDocumentOrderWhicheverEndIsTheAnchor) {
  std::vector<std::string> seen;
  const auto walk = [&] {
    seen.clear();
    cursor.IterateSelection(
        nullptr, 0x50, nullptr,
        [&](TParagraph* par, int from, int n) { seen.push_back(Text(par).substr(from, n)); },
        TQZIterCharProc(), [&](TParagraph* par) { seen.push_back("[" + Text(par) + "]"); });
  };
  Select(first, 3, last, 2);
  walk();
  // "lo" is "Hello" from position 3 and "wo" is "world" up to position 2. The two "[]" are the
  // table and its row: they get the paragraph callback, but no text run follows them.
  EXPECT_THAT(seen, ElementsAre("[Hello]", "lo", "[]", "[]", "[ab]", "ab", "[world]", "wo"));
  Select(last, 2, first, 3);  // the caret before the anchor
  walk();
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[1], "lo");
  Select(first, 4, first, 1);
  walk();
  // Anchor 4 and caret 1 are put in order first, giving characters 1 to 3.
  EXPECT_THAT(seen, ElementsAre("[Hello]", "ell"));
  cursor.SelAnchorPar = nullptr;  // no selection, no walk
  walk();
  EXPECT_TRUE(seen.empty());
}

TEST_F(CursorTest, ASelectionChangesOnlyItsCharactersAndNotifies) {
  Select(first, 1, last, 3);
  // Drops the notes left from building the tree, so the codes compared below come from the
  // attribute change.
  engine.Notes.clear();
  cursor.SelectionAttr->SetCharAttr(attr::CharFontSize, 2400);
  EXPECT_THAT(Sizes(first), ElementsAre(0, 2400, 2400, 2400, 2400));
  EXPECT_THAT(Sizes(table->RowAt(0)->CellAt(0)), ElementsAre(2400, 2400));
  EXPECT_THAT(Sizes(last), ElementsAre(2400, 2400, 2400, 0, 0));
  EXPECT_TRUE(first->HasState(parstate::Changed));
  EXPECT_THAT(engine.Codes(), ElementsAre(1006, 1000));

  // Equal attributes share one cache index; a second change on part of it splits it again.
  EXPECT_EQ(first->AttrWordAt(1), last->AttrWordAt(0));
  Select(first, 2, first, 3);
  // Here -1 takes the size off again: character 2 reads 0 while its neighbours in the same former
  // run keep 2400.
  cursor.SelectionAttr->SetCharAttr(attr::CharFontSize, -1);
  EXPECT_THAT(Sizes(first), ElementsAre(0, 2400, 0, 2400, 2400));
}

TEST_F(CursorTest, WordBitsAndClearingKeepThePartsTheyDoNotName) {
  Select(first, 0, first, 5);
  cursor.SelectionAttr->SetCharAttr(attr::CharFontSize, 1200);
  const std::uint32_t sized = first->AttrWordAt(0);
  // The first argument holds the bits to set, the second the bits to clear. Both calls in this
  // test leave the other bits of the word alone.
  cursor.SelectionAttr->SetCharFlags(1u << 25, 0);
  EXPECT_EQ(first->AttrWordAt(0), sized | 1u << 25);
  cursor.SelectionAttr->ClearAttributes(false, true);
  EXPECT_EQ(first->AttrWordAt(0), 1u << 25);  // the index is gone, the flag stays
  cursor.SelectionAttr->SetCharFlags(0, 1u << 25);
  EXPECT_EQ(first->AttrWordAt(0), 0u);
}

TEST_F(CursorTest, ParagraphChangesSkipTablesAndRowsAndTakeUndoWhenTheEngineKeepsIt) {
  struct Undo : TQZUndoRecorder {
    std::vector<std::string> log;
    void Save(TParagraph* par, int kind, int, void*, int) override {
      const auto t = par->GetPlainText();
      // The text is copied at the moment of the call, so the log shows which paragraph was saved
      // and in what order.
      log.push_back(std::to_string(kind) + ":" + std::string(t.begin(), t.end()));
    }
    void BeginGroup() override { log.push_back("("); }
    void EndGroup() override { log.push_back(")"); }
  } undo;
  document.UndoRecorder = &undo;
  engine.KeepsUndo = true;
  Select(first, 0, last, 1);
  cursor.SelectionAttr->SetParAttr(attr::IndentLeft, 720);
  EXPECT_EQ(first->GetAttrDef(attr::IndentLeft, 0), 720);
  EXPECT_EQ(table->GetAttrDef(attr::IndentLeft, 0), 0);
  EXPECT_EQ(table->RowAt(0)->GetAttrDef(attr::IndentLeft, 0), 0);
  EXPECT_EQ(table->RowAt(0)->CellAt(0)->GetAttrDef(attr::IndentLeft, 0), 720);
  EXPECT_EQ(last->GetAttrDef(attr::IndentLeft, 0), 720);
  // Kind 5 is qzUndoParAttrs. The three saves match the three paragraphs that took the indent, and
  // they share one group; the skipped table and row leave no entry.
  EXPECT_THAT(undo.log, ElementsAre("(", "5:Hello", "5:ab", "5:world", ")"));

  undo.log.clear();
  engine.KeepsUndo = false;
  Select(first, 0, first, 2);
  cursor.SelectionAttr->SetCharAttr(attr::CharFontSize, 1000);
  // The recorder is still attached here, so the engine's KeepsUndo alone is enough to stop the
  // recording.
  EXPECT_TRUE(undo.log.empty());
  // The recorder is a local of this test and the document outlives it, so the pointer has to be
  // reset.
  document.UndoRecorder = nullptr;
}

}  // namespace
}  // namespace qz::doc::testing
