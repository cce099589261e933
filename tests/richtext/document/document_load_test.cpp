// Loading, inserting and saving through the test line format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/environment.h"
#include "tests/richtext/document/document_fixture.h"
#include "tests/richtext/line_format.h"

namespace qz::doc::testing {
namespace {

using ::testing::ElementsAre;

// Gives the property store an environment whose reader and writer handle the test line format. The
// tests pass bytes to Load, compare the resulting paragraphs as one string from Tree, and turn the
// document back into bytes with Saved. An after-read event can replace or extend what was read
// before the load goes on.
class DocumentLoadTest : public DocumentTest {
 protected:
  DocumentLoadTest() : environment(nullptr) {
    environment.RegisterReaders({&readerClass});
    environment.RegisterWriters({&writerClass});
    props.SetEnviroment(&environment);
  }
  // The store belongs to the base class and outlives the environment, so it must let go of the
  // pointer before the members are destroyed.
  ~DocumentLoadTest() override { props.SetEnviroment(nullptr); }

  TQZRTFDataBlock* Body() { return document.FindBlock(qzIsBody, qzraOnAllPages, "", 0); }
  // The block's top-level paragraphs, "|" between them, children in brackets.
  static std::string Tree(const TParagraph* par) {
    // Recurses into children, so a table with one row "n1", "n2" reads "[[n1|n2]]": table and row
    // have no text of their own and add just their brackets.
    std::string out;
    for (const TParagraph* first = par; par != nullptr; par = par->NextSibling) {
      if (par != first) out += "|";
      out += Text(par);
      if (par->FirstChild != nullptr) out += "[" + Tree(par->FirstChild) + "]";
    }
    return out;
  }
  bool Load(const std::string& bytes, bool insert, const AnsiString& format = "LINES", bool keep = false,
            const TQZAfterReadEvent& afterRead = {}) {
    fmt::testing::ByteStream stream(bytes);
    return document.Load(stream, insert, format, keep, nullptr, {}, {}, "AUTO", 0, 0, 0, nullptr, afterRead);
  }
  // A body "<text>" with the caret at the position.
  TParagraph* CaretIn(std::u16string_view text, int pos) {
    TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
    TParagraph* par = Top(body, text);
    cursor.SetRTFDataBlock(body);
    cursor.PlaceCaret(par, pos);
    return par;
  }
  std::string Saved(TQZRTFDataBlock* block = nullptr) {
    fmt::testing::ByteStream out;
    // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(document.SaveBlockToStream(block, out, "LINES"));
    return out.Bytes();
  }

  // Declared before the environment that is given their addresses, so they are destroyed after it.
  fmt::testing::LineReaderClass readerClass;
  fmt::testing::LineWriterClass writerClass;
  TScrivloBasicEnviroment environment;
  TQZRTFDataCursor& cursor = document.GetCursor();
};

TEST_F(DocumentLoadTest, LoadingWithoutABlockReplacesTheBody) {
  TQZRTFDataBlock* old = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  Top(old, u"old");
  // Needed for the last check, which looks at the first note of the load itself.
  engine.Notes.clear();
  ASSERT_TRUE(Load("first\nsecond", false));
  TQZRTFDataBlock* body = Body();
  ASSERT_NE(body, nullptr);
  EXPECT_NE(body, old);
  EXPECT_EQ(document.BlockCount(), 1);
  EXPECT_EQ(Tree(body->FirstPar), "first|second");
  std::vector<int> codes;
  // Other codes may come in between without failing the test; what is fixed is the order of these
  // five. 1012 is the code sent for a block that goes, so 1031 comes before the old body is
  // released.
  for (int code : engine.Codes())
    if (code == 1031 || code == 1012 || code == 1030 || code == 1006 || code == 1000) codes.push_back(code);
  EXPECT_THAT(codes, ElementsAre(1031, 1012, 1030, 1006, 1000));
  EXPECT_EQ(engine.Notes.front().Obj, body);
}

TEST_F(DocumentLoadTest, InsertingAtTheCaretMergesOrKeepsParagraphs) {
  struct Case {
    std::u16string caretText;
    int caretPos;
    std::string loaded;
    bool keepParagraphs;
    std::string tree;
    std::string caretPar;
    int newPos;
  };
  // Without keepParagraphs the first loaded paragraph joins the text before the caret and the last
  // one joins the text after it: "X\nY" into "ab" at 1 gives "aX" and "Yb", with the caret after
  // the Y at 1. A single "XYZ" at 2 in "abc" moves the caret to 2 + 3 = 5. With keepParagraphs the
  // paragraph is split around the text and the caret goes to the start of the rest.
  for (const Case& c : {Case{u"abc", 2, "XYZ", false, "abXYZc", "abXYZc", 5},
                        Case{u"abc", 2, "XYZ", true, "ab|XYZ|c", "c", 0},
                        Case{u"ab", 1, "X\nY", false, "aX|Yb", "Yb", 1},
                        Case{u"ab", 2, "X\nY", false, "abX|Y", "Y", 1},
                        Case{u"", 0, "X\nY", false, "X|Y", "Y", 1}}) {
    SCOPED_TRACE(c.loaded + " into " + std::string(c.caretText.begin(), c.caretText.end()));
    // Removes the previous case's body, so that the tree and the block count describe this case
    // alone.
    document.ClearAll(false, false, false);
    CaretIn(c.caretText, c.caretPos);
    ASSERT_TRUE(Load(c.loaded, true, "LINES", c.keepParagraphs));
    EXPECT_EQ(Tree(Body()->FirstPar), c.tree);
    EXPECT_EQ(Text(cursor.ActivePar), c.caretPar);
    EXPECT_EQ(cursor.CaretPos, c.newPos);
    EXPECT_EQ(document.BlockCount(), 1);  // the loaded block went
  }
}

TEST_F(DocumentLoadTest, PastedTablesFollowTheTableRules) {
  // The loaded text is replaced by a table before it is inserted.
  std::vector<std::vector<std::u16string>> loadedRows;
  // Captures loadedRows by reference, so assigning new rows before a Load is enough to change what
  // that load pastes.
  const TQZAfterReadEvent asTable = [&](TQZRTFDataCollection*, pw::TStream*, TQZRTFDataBlock*& loaded, bool,
                                        TQZDocumentReader*) {
    loaded->Clear(true);
    Table(loaded, loadedRows);
  };
  const auto caretInTable = [&](const std::vector<std::vector<std::u16string>>& rows) {
    document.ClearAll(false, false, false);
    TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
    TParagraph* table = Table(body, rows);
    cursor.SetRTFDataBlock(body);
    // The caret goes into the first cell of the first row; caretAt below moves it to another
    // column through the returned table.
    cursor.PlaceCaret(table->ChildAt(0)->ChildAt(0), 0);
    return table;
  };

  // Rows go in before the caret's row.
  document.InsertTableRows = true;
  loadedRows = {{u"n1", u"n2"}, {u"m1", u"m2"}};
  caretInTable({{u"", u"b"}});
  ASSERT_TRUE(Load("x", true, "LINES", false, asTable));
  // The two loaded rows keep their order above the caret's row, whose empty cell stays empty, and
  // the caret moves to the first new cell.
  EXPECT_EQ(Tree(Body()->FirstPar), "[[n1|n2]|[m1|m2]|[|b]]");
  EXPECT_EQ(Text(cursor.ActivePar), "n1");

  // A one-cell table pastes its content into the empty cell.
  document.InsertTableRows = false;
  loadedRows = {{u"only"}};
  caretInTable({{u"", u"b"}});
  ASSERT_TRUE(Load("x", true, "LINES", false, asTable));
  EXPECT_EQ(Tree(Body()->FirstPar), "[[only|b]]");
  EXPECT_EQ(Text(cursor.ActivePar), "only");
  // The caret stands behind the pasted text, "only" being 4 characters long.
  EXPECT_EQ(cursor.CaretPos, 4);

  // Kept single-cell tables nest like any other.
  document.KeepSingleCellTables = true;
  caretInTable({{u"", u"b"}});
  ASSERT_TRUE(Load("x", true, "LINES", false, asTable));
  // The five opening brackets are, from outside in, the table's rows, the row's cells, the empty
  // cell's children, the nested table's rows and that row's cells.
  EXPECT_EQ(Tree(Body()->FirstPar), "[[[[[only]]]|b]]");  // nested in the empty cell

  // Without nesting: rows that match from the row's first cell go in before it ...
  const auto caretAt = [&](const std::vector<std::vector<std::u16string>>& rows, int column) {
    cursor.PlaceCaret(caretInTable(rows)->ChildAt(0)->ChildAt(column), 1);
  };
  loadedRows = {{u"n1", u"n2"}};
  caretAt({{u"a", u"b"}}, 0);
  // The option is appended to the format name. The loaded row has two cells, as many as the
  // caret's row has from its first cell on, so it is inserted whole. KeepSingleCellTables is still
  // true from above and makes no difference to this two-cell table.
  ASSERT_TRUE(Load("x", true, "LINES-dontnesttable,", false, asTable));
  EXPECT_EQ(Tree(Body()->FirstPar), "[[n1|n2]|[a|b]]");
  EXPECT_EQ(Text(cursor.ActivePar), "n1");
  // ... else the cells overwrite the table from the caret's cell, adding emptied rows.
  loadedRows = {{u"x", u"y"}, {u"z", u"w"}};
  caretAt({{u"a", u"b", u"c"}}, 1);
  ASSERT_TRUE(Load("x", true, "LINES-dontnesttable,", false, asTable));
  // From column 1 the loaded x and y replace b and c. There is no second row to take z and w, so
  // one is added, and its column 0, left of the caret's column, stays empty.
  EXPECT_EQ(Tree(Body()->FirstPar), "[[a|x|y]|[|z|w]]");
  EXPECT_EQ(Text(cursor.ActivePar), "x");
  EXPECT_EQ(cursor.CaretPos, 0);
}

// Each insertion at the caret is one undo step: undo gives back the saved bytes and the caret,
// redo the inserted result.
TEST_F(DocumentLoadTest, AnInsertionAtTheCaretIsUndoneAndRedoneAsOneStep) {
  TQZDocumentUndo undo{&document};
  // Redo is checked below as well, so the option is set before anything is recorded.
  undo.RedoOption = true;
  document.UndoRecorder = &undo;
  engine.KeepsUndo = true;
  cursor.SetRTFEngine(&engine);
  std::vector<std::vector<std::u16string>> loadedRows;
  const TQZAfterReadEvent asTable = [&](TQZRTFDataCollection*, pw::TStream*, TQZRTFDataBlock*& loaded, bool,
                                        TQZDocumentReader*) {
    loaded->Clear(true);
    Table(loaded, loadedRows);
  };
  struct Case {
    const char* name;
    std::vector<std::vector<std::u16string>> caretTable;  // none: the caret stands in "ab|cd"
    int caretPar;                                           // top-level index, or cell in the first row
    int caretPos;
    std::string loaded;
    std::vector<std::vector<std::u16string>> loadedTable;  // replaces the loaded text
    bool keep;
    std::string format;
  };
  const std::vector<Case> cases = {
      {"text in a paragraph", {}, 0, 1, "XYZ", {}, false, "LINES"},
      {"paragraphs in a paragraph", {}, 0, 1, "X\nY\nZ", {}, false, "LINES"},
      {"paragraphs at its end", {}, 1, 2, "X\nY", {}, false, "LINES"},
      {"kept paragraphs", {}, 0, 1, "X", {}, true, "LINES"},
      {"a table in a paragraph", {}, 0, 1, "x", {{u"n1", u"n2"}}, false, "LINES"},
      {"a table before a paragraph", {}, 1, 0, "x", {{u"n1"}, {u"m1"}}, false, "LINES"},
      {"a table nested in a cell", {{u"a", u"b"}}, 0, 1, "x", {{u"n1", u"n2"}}, false, "LINES"},
      {"text in a cell", {{u"a", u"b"}}, 1, 1, "X\nY", {}, false, "LINES"},
      {"cells over a table", {{u"a", u"b", u"c"}}, 1, 1, "x", {{u"x", u"y"}, {u"z", u"w"}}, false,
       "LINES-dontnesttable,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document.ClearAll(false, false, false);
    // Drops the previous case's steps, which refer to paragraphs that ClearAll has just freed.
    undo.ClearUndo();
    TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
    Top(body, u"ab");
    TParagraph* caretPar;
    if (c.caretTable.empty()) {
      caretPar = Top(body, u"cd");
      if (c.caretPar == 0) caretPar = body->FirstPar;
    } else {
      // In the table cases the body is "ab", the table, "cd", so there is a paragraph on both
      // sides that undo must leave as it was.
      caretPar = Table(body, c.caretTable)->ChildAt(0)->ChildAt(c.caretPar);
      Top(body, u"cd");
    }
    cursor.SetRTFDataBlock(body);
    cursor.PlaceCaret(caretPar, c.caretPos);
    const std::string before = Saved();
    // Kept as text because undo may put another paragraph object in place of this one; after the
    // undo the paragraph is compared by content, not by pointer.
    const std::string caretText = Text(caretPar);
    loadedRows = c.loadedTable;
    // The event is passed only when the case has a table; an empty one lets the loaded text go in
    // as it was read.
    ASSERT_TRUE(Load(c.loaded, true, c.format, c.keep, c.loadedTable.empty() ? TQZAfterReadEvent{} : asTable));
    const std::string inserted = Saved();
    // If the insertion had changed nothing, the comparison after undo would hold without proving
    // anything.
    ASSERT_NE(inserted, before);
    EXPECT_GT(undo.GetUndoStack()->UndoCount(), 0);

    // One call has to bring back the bytes, the paragraph and the caret position together; a
    // second step left on the stack would show up as a difference here.
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(Saved(), before);
    ASSERT_NE(cursor.ActivePar, nullptr);
    EXPECT_EQ(Text(cursor.ActivePar), caretText);
    EXPECT_EQ(cursor.CaretPos, c.caretPos);

    undo.Redo();
    EXPECT_EQ(Saved(), inserted);
    // Undoing once more shows that redo leaves a step which can be undone in turn.
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(Saved(), before);
  }
  // Without a recorder, or with an engine that keeps no undo, the insertion is the same and
  // nothing is recorded.
  for (const bool attached : {false, true}) {
    // Exactly one of the two conditions is missing in each round: first there is no recorder while
    // the engine keeps undo, then there is a recorder while the engine keeps none.
    document.UndoRecorder = attached ? &undo : nullptr;
    engine.KeepsUndo = !attached;
    document.ClearAll(false, false, false);
    undo.ClearUndo();
    CaretIn(u"ab", 1);
    ASSERT_TRUE(Load("X\nY", true));
    EXPECT_EQ(Tree(Body()->FirstPar), "aX|Yb");
    EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
  }
  // The undo object is local to the test and the document lives on in the fixture, so the pointer
  // must not stay.
  document.UndoRecorder = nullptr;
  cursor.SetRTFEngine(nullptr);
}

TEST_F(DocumentLoadTest, AFailingReadLeavesTheDocumentAsItWas) {
  Top(document.GetOrAddBlock(qzIsBody, qzraOnAllPages, ""), u"kept");
  const TQZAfterReadEvent failing = [&](TQZRTFDataCollection*, pw::TStream*, TQZRTFDataBlock*&, bool,
                                        TQZDocumentReader*) {
    // Added before the throw, so that the block count of 1 below shows that blocks made during a
    // failed read are removed again.
    document.AddBlock(qzIsHeader, qzraOnAllPages, "");
    throw pw::Exception("broken text");
  };
  engine.Notes.clear();
  EXPECT_THROW(Load("text", false, "LINES", false, failing), pw::Exception);
  ASSERT_EQ(document.BlockCount(), 1);
  EXPECT_EQ(Tree(Body()->FirstPar), "kept");
  // Guards the index size() - 2 below. The closing pair 1006, 1000 must come last even though the
  // read threw.
  ASSERT_GE(engine.Notes.size(), 2u);
  EXPECT_EQ(engine.Notes[engine.Notes.size() - 2].Code, 1006);
  EXPECT_EQ(engine.Notes.back().Code, 1000);
  // The lock is released on the exception path too; the cursor would otherwise stay locked after a
  // failed load.
  EXPECT_EQ(cursor.RepairLock, 0);
}

TEST_F(DocumentLoadTest, AFooterTargetTakesTheTextAndTheBodyStays) {
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  Top(body, u"body");
  TQZRTFDataBlock* footer = document.AddBlock(qzIsFooter, qzraOnAllPages, "");
  Top(footer, u"old footer");
  fmt::testing::ByteStream stream("new\nfooter");
  // The footer is passed as the target block. With insert false its old text is replaced, while
  // the block object itself stays, so the pointer can still be used below.
  ASSERT_TRUE(document.Load(stream, false, "LINES", false, nullptr, {}, {}, "AUTO", 0, 0, 0, footer));
  EXPECT_EQ(Tree(footer->FirstPar), "new|footer");
  EXPECT_EQ(Tree(Body()->FirstPar), "body");
  // Still body and footer: nothing that the load made on the way is left over.
  EXPECT_EQ(document.BlockCount(), 2);
}

TEST_F(DocumentLoadTest, ATitlePageDocumentWithOnlyAnAllPagesHeaderGetsAnEmptyFirstPageHeader) {
  const TQZAfterReadEvent titled = [&](TQZRTFDataCollection*, pw::TStream*, TQZRTFDataBlock*&, bool,
                                       TQZDocumentReader*) {
    // Both changes happen while the load is running, as if the text had carried them; the missing
    // first-page header is added after this event.
    document.Header->SetTitlePage(true);
    Top(document.AddBlock(qzIsHeader, qzraOnAllPages, ""), u"head");
  };
  ASSERT_TRUE(Load("text", false, "LINES", false, titled));
  TQZRTFDataBlock* first = document.FindBlock(qzIsHeader, qzraOnFirstPage, "", 0);
  ASSERT_NE(first, nullptr);
  // Reads the field directly: the block exists but holds no paragraph.
  EXPECT_EQ(first->FirstPar, nullptr);
  EXPECT_EQ(document.FindBlock(qzIsFooter, qzraOnFirstPage, "", 0), nullptr);  // there is no footer
}

TEST_F(DocumentLoadTest, ACustomReadOrAMissingReaderStillFinishesTheLoad) {
  document.OnCustomRead = [](TQZRTFDataCollection*, pw::TStream*, bool& done, bool, TQZDocumentReader*) {
    // Setting done tells the document that the handler has taken over the read. Load then returns
    // false, yet the closing notifications are still sent.
    done = true;
  };
  engine.Notes.clear();
  EXPECT_FALSE(Load("text", false));
  EXPECT_THAT(engine.Codes(), ElementsAre(1006, 1000));
  document.OnCustomRead = nullptr;

  props.SetEnviroment(nullptr);
  TScrivloBasicEnviroment empty(nullptr);
  props.SetEnviroment(&empty);
  engine.Notes.clear();
  // Written as try and catch because the message is compared as well as the type.
  try {
    Load("text", false, "NONE");
    ADD_FAILURE() << "no exception";
  } catch (const pw::Exception& error) {
    EXPECT_STREQ(error.what(), "No reader class was found - please include unit QZIO");
  }
  EXPECT_THAT(engine.Codes(), ElementsAre(1006, 1000));
  EXPECT_EQ(cursor.RepairLock, 0);
  // The empty environment is a local, so the store gets the fixture's one back before it is
  // destroyed.
  props.SetEnviroment(&environment);
}

TEST_F(DocumentLoadTest, TheSourceNameGivesTheBasePath) {
  struct Case {
    const char* source;
    const char* basePath;
  };
  // The query is cut off and the last part dropped when it has an extension, as with page.php and
  // index.htm. "sub" has none, so it counts as a directory and gets a closing slash.
  for (const Case& c : {Case{"http://host/dir/page.php?id=1", "http://host/dir/"},
                        Case{"http://host/dir/index.htm", "http://host/dir/"},
                        Case{"http://host/dir/sub", "http://host/dir/sub/"},
                        Case{"/home/user/docs/a.lines", "/home/user/docs/"}}) {
    fmt::testing::ByteStream stream("lines:text");
    ASSERT_TRUE(document.Load(stream, false, "LINES", false, nullptr, c.source));
    EXPECT_EQ(document.BasePath, c.basePath) << c.source;
  }
}

TEST_F(DocumentLoadTest, SavedBlocksAndSelectionsLoadBackEqual) {
  ASSERT_TRUE(Load("one <obj name=a>two</obj>\nthree\nfour", false));
  const std::string saved = Saved();
  EXPECT_EQ(saved, "one <obj name=a>two</obj>\nthree\nfour");

  fmt::testing::ByteStream none;
  // An unknown format is reported by the return value, without an exception and with nothing
  // written.
  EXPECT_FALSE(document.SaveBlockToStream(nullptr, none, "NOSUCHFORMAT"));
  EXPECT_EQ(none.Bytes(), "");

  // The selection from "two" to "thr".
  TQZRTFDataBlock* body = Body();
  cursor.SetRTFDataBlock(body);
  TParagraph* first = body->FirstPar;
  cursor.SelAnchorPar = first;
  // "one " takes positions 0 to 3, so 4 is where the object opens, and its opening tag is part of
  // the selection.
  cursor.SelAnchorPos = 4;
  cursor.SelEndPar = first->NextSibling;
  cursor.SelEndPos = 3;
  int startPos = -1, endPos = -1;
  TParagraph *startPar = nullptr, *endPar = nullptr;
  // This event passes the end of the range before its start; the names e, ep, s and sp keep the
  // two apart.
  document.OnBeforeWrite = [&](TQZRTFDataCollection*, TQZDocumentWriter*, TParagraph* e, int ep, TParagraph* s,
                               int sp, TQZRTFDataBlock* block, pw::TStream*) {
    // The save was called with a null block, and the event still receives the block the selection
    // is in.
    EXPECT_EQ(block, body);
    startPar = s, startPos = sp, endPar = e, endPos = ep;
  };
  fmt::testing::ByteStream selection;
  ASSERT_TRUE(document.SaveSelectionToStream(nullptr, selection, "LINES"));
  EXPECT_EQ(selection.Bytes(), "<obj name=a>two</obj>\nthr");
  EXPECT_EQ(startPar, first);
  EXPECT_EQ(startPos, 4);
  EXPECT_EQ(endPar, first->NextSibling);
  EXPECT_EQ(endPos, 3);
  document.OnBeforeWrite = nullptr;

  // Loading the saved bytes again gives the same text.
  cursor.SetRTFDataBlock(nullptr);
  // The cursor was taken off the old body first, because this load replaces that block.
  ASSERT_TRUE(Load(saved, false));
  EXPECT_EQ(Saved(), saved);
}

}  // namespace
}  // namespace qz::doc::testing
