/*
 * Checks the engine basis on small documents, from how an engine comes by its document to what it
 * does with it. The first group of tests makes bare engines and follows the binding: a shared
 * document, one lent by a control or a hook, or an own one made on request. EngineTest then
 * attaches an engine to the fixture's document and asks about protection, position order, the
 * shown block, paragraph setup and streams, with free-function handlers standing in for load, save
 * and measuring. EngineLoadSaveTest leaves those handlers unset and registers a line reader and
 * writer, so text really travels from stream to paragraphs and back.
 */
#include "richtext/formatting/engine_base.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/exception.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/control_base.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/formatting/formatting_fixture.h"
#include "tests/richtext/line_format.h"

namespace qz::fmt::testing {
namespace {

// A control that shows a given document and writes down the load and save codes it hears.
class LinkedControl : public TQZCustomRTFControl {
 public:
  // The document is borrowed: nothing here deletes it, so it has to outlive every use of the
  // control.
  explicit LinkedControl(doc::TQZRTFDataCollection* document)
      : TQZCustomRTFControl(nullptr), document_(document) {}
  doc::TQZRTFDataCollection* GetDocument() override { return document_; }
  // No engine is reported back. The tests make the link from the other side, by setting the
  // engine's LinkedControl.
  qz::TQZRTFEngineBasis* GetEngine() override { return nullptr; }
  // Codes are appended in the order heard, so a comparison of the whole vector checks order and
  // number of notifications at once.
  void NotifyLoadSave(int code) override { Codes.push_back(code); }
  std::vector<int> Codes;

 private:
  doc::TQZRTFDataCollection* document_;
};

// The hooks append to one vector, which pins their order: the document hook comes last, after the
// one for the store. A second request must return the same pointer and run no hook, so the count
// stays at 3.
TEST(EngineBindingTest, AnOwnDocumentIsMadeOnFirstRequestWithItsOwnStore) {
  TQZRTFEngineBasis engine(nullptr);
  std::vector<std::string> hooks;
  engine.BeforeOwnDocument = [&](TQZRTFEngineBasis*) { hooks.push_back("before"); };
  engine.AfterOwnProps = [&](TQZRTFEngineBasis*) { hooks.push_back("props"); };
  engine.AfterOwnDocument = [&](TQZRTFEngineBasis*) { hooks.push_back("document"); };
  EXPECT_FALSE(engine.HasDocument());

  doc::TQZRTFDataCollection* document = engine.GetDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_NE(document->Props, nullptr);
  EXPECT_EQ(hooks, (std::vector<std::string>{"before", "props", "document"}));
  EXPECT_TRUE(engine.IsAttached());
  EXPECT_EQ(document->EngineCount(), 1);
  EXPECT_EQ(engine.GetDocument(), document);
  EXPECT_EQ(hooks.size(), 3u);

  // A document given later does not replace the own one.
  doc::TQZRTFDataCollection other;
  // The engine already holds its own document, so this call is ignored and the other document
  // never lists the engine.
  engine.SetDocument(&other, nullptr);
  EXPECT_EQ(engine.GetDocument(), document);
  EXPECT_EQ(other.EngineCount(), 0);
}

// Passing a null document with a store leaves the making of the document to GetDocument, which
// then puts the given store into it and does not run AfterOwnProps. The store is declared before
// the engine, so it is destroyed after it and stays valid while the engine's own document uses it.
TEST(EngineBindingTest, AGivenStoreIsUsedForTheOwnDocument) {
  TQZRTFProps props;
  TQZRTFEngineBasis engine(nullptr);
  bool madeProps = false;
  engine.AfterOwnProps = [&](TQZRTFEngineBasis*) { madeProps = true; };
  engine.SetDocument(nullptr, &props);
  EXPECT_EQ(engine.GetDocument()->Props, &props);
  EXPECT_FALSE(madeProps);
}

TEST(EngineBindingTest, ASharedDocumentListsTheEngineUntilDetached) {
  doc::TQZRTFDataCollection document;
  {
    // The inner scope ends the engine's life while the document goes on, so what the destructor
    // leaves behind can be checked afterwards.
    TQZRTFEngineBasis engine(nullptr);
    engine.SetDocument(&document, nullptr);
    EXPECT_TRUE(engine.HasDocument());
    EXPECT_EQ(engine.GetDocument(), &document);
    EXPECT_EQ(document.EngineCount(), 1);
    engine.DetachDocument();
    EXPECT_EQ(document.EngineCount(), 0);
    EXPECT_FALSE(engine.HasDocument());
    // Binds again after the detach, and also enters the engine in the cursor; otherwise the
    // destructor would have nothing to undo and the checks after the scope would prove nothing
    // about it.
    engine.SetDocument(&document, nullptr);
    document.GetCursor().SetRTFEngine(&engine);
  }
  // The destroyed engine left the list and the cursor.
  EXPECT_EQ(document.EngineCount(), 0);
  EXPECT_EQ(document.GetCursor().GetRTFEngine(), nullptr);
}

// No SetDocument call is made. The engine reports a document as soon as the control is linked, and
// after GetDocument it stands in that document's engine list like one bound directly.
TEST(EngineBindingTest, ALinkedControlLendsItsDocument) {
  doc::TQZRTFDataCollection document;
  LinkedControl control(&document);
  TQZRTFEngineBasis engine(nullptr);
  engine.LinkedControl = &control;
  EXPECT_TRUE(engine.HasDocument());
  EXPECT_EQ(engine.GetDocument(), &document);
  EXPECT_EQ(document.EngineCount(), 1);
}

TEST(EngineBindingTest, StrictModeRaisesInsteadOfMakingADocument) {
  doc::TQZRTFDataCollection document;
  TQZRTFEngineBasis engine(nullptr);
  engine.Strict = true;
  // The exception is caught by hand because its text is compared too; FAIL ends the test if
  // GetDocument returns normally.
  try {
    engine.GetDocument();
    FAIL() << "no exception";
  } catch (const pw::Exception& e) {
    EXPECT_EQ(std::string(e.Message()), "RTFData object has not been assigned yet");
  }
  // The hook that lends a document is not asked in strict mode either.
  engine.Strict = false;
  // The hook runs before an own document is made and may bind one itself. GetDocument then returns
  // the lent document instead of making another.
  engine.BeforeOwnDocument = [&](TQZRTFEngineBasis* e) { e->SetDocument(&document, nullptr); };
  EXPECT_EQ(engine.GetDocument(), &document);
}

// Fixture with one engine bound to the shared document and one paragraph of six characters, so
// positions in it run from 0 to 6, where 6 is behind the last character. The engine is a member of
// the derived class and is therefore destroyed before the members of FormattingTest.
class EngineTest : public FormattingTest {
 protected:
  EngineTest() : engine(nullptr) {
    engine.SetDocument(&document, nullptr);
    par = Top(body, u"abcdef");
  }
  // The two handlers are set through free functions and not through the engine, so they would
  // survive the test. The lambdas given to them capture locals of a test by reference and must not
  // be called once it has ended.
  ~EngineTest() override {
    SetDocumentLoadSave(nullptr, nullptr);
    SetSpecialTextMeasure(nullptr);
  }

  // Gives the characters from..to-1 of the paragraph a character style on.
  void StyleChars(TParagraph* p, int from, int to, int style) {
    TQZAttrRecord record;
    // The same bit goes into mask and value, so the record both names the style and switches it
    // on. Style 3, for instance, gives 1 << 3 = 8. The value is cut to 16 bits, which limits style
    // to 0 to 15.
    record.Set(attr::CharStyleMask, static_cast<std::uint16_t>(1u << style));
    record.Set(attr::CharStyleON, static_cast<std::uint16_t>(1u << style));
    // Characters do not hold attributes themselves but an index into the store's cache; all
    // characters of the range share this one.
    const std::uint32_t index = props.AttrCache().AddCharAttr(record);
    // Growing fills new entries with 0 and keeps the existing ones, so several calls can style
    // different ranges. A second call on the same character replaces its index and does not add to
    // the earlier style. The end of the range must not exceed CharCount, since the loop does not
    // check it.
    p->CharAttr.resize(static_cast<std::size_t>(p->CharCount), 0);
    for (int i = from; i < to; ++i) p->CharAttr[static_cast<std::size_t>(i)] = index;
  }
  // Inserts an object as a character of its own and returns it, so that the caller can still set
  // mode and pair number. Later text moves up by one, and a following call has to count the object
  // already inserted.
  doc::TQZTextObj* ObjectAt(TParagraph* p, int position, std::uint8_t type, const char* name) {
    auto* obj = new doc::TQZTextObj();
    obj->SetObjType(type);
    obj->SetName(name);
    p->InsertObject(position, obj, 1, 0);
    return obj;
  }

  TQZRTFEngineBasis engine;
  TParagraph* par = nullptr;
};

// The modes are bit sets: these two groups are joined with | where both apply, and taken out of
// kQZAllProtected with & ~ where a test expects an exception.
constexpr TQZProtectedMode kOverwriteDelete = QZProtect(qzNoOverwrite) | QZProtect(qzNoDeleteChar);
constexpr TQZProtectedMode kInserts = QZProtect(qzNoInsertPar) | QZProtect(qzNoInsertChar);

// Traces the counter: two disables bring it to 2, the first enable to 1, where protection is still
// off, and the second to 0, where it works again. A third enable has nothing to match and raises
// without taking the counter below 0.
TEST_F(EngineTest, DisablingProtectionIsCountedAndAnUnmatchedEnableRaises) {
  engine.ProtectedProp = QZRule(ppParProtected);
  par->SetAttr(attr::ParProtected, 1);
  EXPECT_EQ(engine.GetProtection(par, 0, false), kQZAllProtected);
  engine.DisableProtection();
  engine.DisableProtection();
  EXPECT_EQ(engine.GetProtection(par, 0, false), 0);
  engine.EnableProtection();
  EXPECT_EQ(engine.GetProtection(par, 0, false), 0);
  engine.EnableProtection();
  EXPECT_EQ(engine.GetProtection(par, 0, false), kQZAllProtected);
  EXPECT_THROW(engine.EnableProtection(), pw::Exception);
  // The failed call changed nothing: one Disable switches protection off again.
  EXPECT_EQ(engine.ProtectionOffCount(), 0);
  engine.DisableProtection();
  EXPECT_EQ(engine.GetProtection(par, 0, false), 0);
}

TEST_F(EngineTest, AParagraphIsProtectedThroughItsStyleAndItsContainers) {
  engine.ProtectedProp = QZRule(ppParProtected);
  TQZTextStyle* locked = props.Styles().AddTextStyle("Locked", kQZAllUsers);
  locked->SetAttr(attr::ParProtected, 1);
  // The paragraph has no protection attribute of its own here; the answer has to come from the
  // style found by its ID.
  par->SetStyleID(props.Styles().IDOfName("Locked"));
  EXPECT_EQ(engine.GetProtection(par, 2, false), kQZAllProtected);

  TParagraph* table = Table(1, 1);
  // A table's children are rows and a row's children are cells, so two steps down from the table
  // reach the first cell, which holds the text paragraph.
  TParagraph* cell = table->FirstChild->FirstChild;
  TParagraph* inside = Child(cell, u"x");
  // Baseline before the inner paragraph is locked. Tables and rows are asked with position -1
  // instead of a character position.
  EXPECT_EQ(engine.GetProtection(table, -1, false), 0);
  inside->SetAttr(attr::ParProtected, 1);
  // A table or row counts as protected when anything below it is.
  EXPECT_EQ(engine.GetProtection(table, -1, false), kQZAllProtected);
  EXPECT_EQ(engine.GetProtection(table->FirstChild, -1, false), kQZAllProtected);
  // A protected paragraph asks no handler.
  bool asked = false;
  engine.OnCheckProtection = [&](TQZRTFEngineBasis*, TParagraph*, int, TQZProtectedMode&, bool) { asked = true; };
  engine.GetProtection(inside, 0, false);
  EXPECT_FALSE(asked);
}

TEST_F(EngineTest, ProtectedRunsForbidOverwritingAndInsertingInside) {
  StyleChars(par, 2, 5, afsProtected);  // "cde"
  struct Case {
    TProtectProp rules;
    int position;
    TQZProtectedMode expected;
  };
  const TProtectProp prot = QZRule(ppProtected);
  // Overwriting and deleting depend on the character at the position, inserting on both
  // neighbours. At 2 the character c is protected but b before it is not, so inserting stays
  // allowed; at 3 both c and d are protected, so everything in both groups is forbidden; at 5 the
  // character f is free and nothing is forbidden.
  const Case cases[] = {
      {prot, 1, 0},
      {prot, 2, kOverwriteDelete},             // before the run: typing is allowed
      {prot, 3, kOverwriteDelete | kInserts},  // inside the run
      {prot, 5, 0},
      {QZRule(ppHidden), 3, 0},                // the hidden rule does not see protected text
      {0, 3, 0},
      {prot | QZRule(ppNoEditBeforeProtection), 2, kOverwriteDelete},  // only at position 0
  };
  for (const Case& c : cases) {
    engine.ProtectedProp = c.rules;
    EXPECT_EQ(engine.GetProtection(par, c.position, false), c.expected) << c.rules << "@" << c.position;
  }
  // A run at the start of a paragraph after a protected paragraph end.
  TParagraph* next = Top(body, u"xyz");
  StyleChars(next, 0, 1, afsProtected);
  // Protects f, the last character of the paragraph before. Position 0 of the next paragraph now
  // lies between two protected characters, so typing there is forbidden, while a new paragraph may
  // still be inserted.
  StyleChars(par, 5, 6, afsProtected);
  engine.ProtectedProp = prot;
  EXPECT_EQ(engine.GetProtection(next, 0, false), kOverwriteDelete | QZProtect(qzNoInsertChar));
  engine.ProtectedProp = prot | QZRule(ppNoEditBeforeProtection);
  // Replaces the protected style of f with bold, so the previous paragraph no longer ends
  // protected. Typing at position 0 is now refused because of ppNoEditBeforeProtection alone, and
  // dropping that rule afterwards allows it again.
  StyleChars(par, 5, 6, afsBold);
  EXPECT_EQ(engine.GetProtection(next, 0, false), kOverwriteDelete | QZProtect(qzNoInsertChar));
  engine.ProtectedProp = prot;
  EXPECT_EQ(engine.GetProtection(next, 0, false), kOverwriteDelete);
}

// The exception needs both the last paragraph and the position behind its last character: 3 in a
// text of three characters. It opens inserting and nothing else. Position 1 of the same paragraph
// and the end of an earlier paragraph stay fully locked.
TEST_F(EngineTest, EditingIsAllowedAtTheEndOfTheTextWhenAsked) {
  TParagraph* last = Top(body, u"end");
  engine.ProtectedProp = QZRule(ppAllExceptForEditFields);
  EXPECT_EQ(engine.GetProtection(last, 3, false), kQZAllProtected);
  engine.ProtectedProp |= QZRule(ppAllowEditAtTextEnd);
  EXPECT_EQ(engine.GetProtection(last, 3, false), kQZAllProtected & ~kInserts);
  EXPECT_EQ(engine.GetProtection(last, 1, false), kQZAllProtected);
  EXPECT_EQ(engine.GetProtection(par, 6, false), kQZAllProtected);  // not the last paragraph
}

TEST_F(EngineTest, EditFieldsAreTheOnlyEditablePlaces) {
  doc::TQZTextObj* open = ObjectAt(par, 1, doc::qzobjMergeField, "Name");
  // The two field characters belong together through the equal pair number, and the opening one
  // alone carries the form field flag. Position 4 of the second insertion already counts the first
  // object, which puts the closing character between c and d.
  open->Mode |= kQZObjModePaired | kQZObjModeOpening | doc::kQZObjModeFormField;
  open->SetPairNumber(7);
  doc::TQZTextObj* close = ObjectAt(par, 4, doc::qzobjMergeField, "Name");
  close->Mode |= kQZObjModePaired | kQZObjModeClosing;
  close->SetPairNumber(7);
  // "a[bc]def" with the field's characters at 1 and 4.
  engine.ProtectedProp = QZRule(ppAllExceptForEditFields);
  EXPECT_EQ(engine.GetProtection(par, 3, false), 0);
  // Position 4 is directly before the closing character. Text may still be added there, as it
  // lands inside the field, but overwriting or deleting would hit the closing character and is
  // forbidden.
  EXPECT_EQ(engine.GetProtection(par, 4, false),
            QZProtect(qzNoOverwrite) | QZProtect(qzNoDeletePar) | QZProtect(qzNoDeleteChar));
  EXPECT_EQ(engine.GetProtection(par, 6, false), kQZAllProtected);
  // Each assignment replaces the rules before it, so the field is no longer the sole editable
  // place. Inside it characters stay free, while making or removing paragraphs is forbidden.
  engine.ProtectedProp = QZRule(ppNoNewParagraphsInEditFields);
  EXPECT_EQ(engine.GetProtection(par, 3, false), QZProtect(qzNoInsertPar) | QZProtect(qzNoDeletePar));
  // This rule turns the picture round: text inside the field is locked and text outside, as at
  // position 0, is free. Before the closing character, deleting a character is the one thing still
  // allowed.
  engine.ProtectedProp = QZRule(ppIsMergedText);
  EXPECT_EQ(engine.GetProtection(par, 3, false), kQZAllProtected);
  EXPECT_EQ(engine.GetProtection(par, 4, false), kQZAllProtected & ~QZProtect(qzNoDeleteChar));
  EXPECT_EQ(engine.GetProtection(par, 0, false), 0);
}

TEST_F(EngineTest, CustomFieldNamesAndObjectKinds) {
  struct Case {
    const char* name;
    std::uint8_t type;
    TProtectProp rules;
    TQZProtectedMode expected;
  };
  // The custom rule passes over the names page and NumPages but catches Customer, whereas the
  // plain text object rule catches page as well. The bookmark rule leaves a hyperlink alone, so
  // each kind needs its own rule.
  const Case cases[] = {
      {"page", doc::qzobjTextObject, QZRule(ppIsTextObjectCustom), 0},
      {"NumPages", doc::qzobjTextObject, QZRule(ppIsTextObjectCustom), 0},
      {"Customer", doc::qzobjTextObject, QZRule(ppIsTextObjectCustom), kOverwriteDelete},
      {"page", doc::qzobjTextObject, QZRule(ppIsTextObject), kOverwriteDelete},
      {"mark", qzobjBookmark, QZRule(ppIsBookmark), kOverwriteDelete},
      {"link", qzobjHyperlink, QZRule(ppIsBookmark), 0},
      {"link", qzobjHyperlink, QZRule(ppIsHyperlink), kOverwriteDelete},
      {"pic", qzobjImage, QZRule(ppIsImageObject), kOverwriteDelete},
  };
  for (const Case& c : cases) {
    // Every case gets a new paragraph, so its object is the single one there, at position 1
    // between a and b.
    TParagraph* p = Top(body, u"ab");
    ObjectAt(p, 1, c.type, c.name);
    engine.ProtectedProp = c.rules;
    // The type is an 8-bit number and would be printed as a character without the conversion.
    EXPECT_EQ(engine.GetProtection(p, 1, false), c.expected) << c.name << "/" << int(c.type);
  }
}

TEST_F(EngineTest, TheHandlerHasTheLastWordAndReadOnlyBlocksAreProtected) {
  std::vector<int> asked;
  engine.OnCheckProtection = [&](TQZRTFEngineBasis*, TParagraph*, int position, TQZProtectedMode& mode, bool) {
    asked.push_back(position);
    // Changes the mode at position 2 and leaves it as passed in elsewhere, so a result of
    // qzNoInsertPar can have come from nowhere but this handler.
    if (position == 2) mode = QZProtect(qzNoInsertPar);
  };
  EXPECT_EQ(engine.GetProtection(par, 2, false), 0);  // nothing to check, no rule to check all
  engine.ProtectedProp = QZRule(ppCheckAllText);
  EXPECT_EQ(engine.GetProtection(par, 2, false), QZProtect(qzNoInsertPar));
  // Two questions were put but one was recorded: without a rule that applies, the first never
  // reached the handler. ppCheckAllText sends unprotected text to it too.
  EXPECT_EQ(asked, std::vector<int>{2});

  // A read-only block outranks the handler, whose answer for this position would have forbidden
  // new paragraphs alone.
  body->Readonly = true;
  EXPECT_EQ(engine.GetProtection(par, 2, false), kQZAllProtected);
}

TEST_F(EngineTest, TablesWithUndeletableCells) {
  TParagraph* table = Table(2, 2);
  // First cell of the second row. The protected character put there later must be found from the
  // table, two levels above the cell's text.
  TParagraph* cell = table->FirstChild->NextSibling->FirstChild;
  Child(cell, u"keep");
  engine.ProtectedProp = QZRule(ppProtected);
  EXPECT_FALSE(engine.ContainsUndeletable(table, false));
  StyleChars(cell->FirstChild, 1, 2, afsProtected);
  EXPECT_TRUE(engine.ContainsUndeletable(table, false));
  EXPECT_FALSE(engine.ContainsUndeletable(table, true));  // its row is not selected
  // The protection switch covers this question as well: while it is off, a table with protected
  // text counts as deletable.
  engine.DisableProtection();
  EXPECT_FALSE(engine.ContainsUndeletable(table, false));
}

// The result is 1 when the first position comes earlier or both are equal, 2 when it comes later,
// and 0 when there is no order, as between different blocks or with a null paragraph. Paragraph
// order goes before character position: 5 in the first paragraph is earlier than 0 in the second.
TEST_F(EngineTest, PositionsCompareInDocumentOrder) {
  TParagraph* second = Top(body, u"second");
  doc::TQZRTFDataBlock* header = document.AddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  TParagraph* elsewhere = Top(header, u"h");
  EXPECT_EQ(TQZRTFEngineBasis::ComparePositions(par, par, 2, 2), 1);
  EXPECT_EQ(TQZRTFEngineBasis::ComparePositions(par, par, 3, 2), 2);
  EXPECT_EQ(TQZRTFEngineBasis::ComparePositions(par, second, 5, 0), 1);
  EXPECT_EQ(TQZRTFEngineBasis::ComparePositions(second, par, 0, 5), 2);
  EXPECT_EQ(TQZRTFEngineBasis::ComparePositions(par, elsewhere, 0, 0), 0);
  EXPECT_EQ(TQZRTFEngineBasis::ComparePositions(nullptr, par, 0, 0), 0);
}

TEST_F(EngineTest, TheShownBlockFollowsSettingAndNotifications) {
  std::vector<int> codes;
  // A second engine on the same document, which does nothing but record the codes sent to it. Both
  // the measuring methods have to be overridden with empty bodies so that it can be created.
  struct Listener : qz::TQZRTFEngineBasis {
    std::vector<int>* Codes;
    void InitializePar(qz::TQZRTFDataBlock*, TParagraph*, int) override {}
    void SizeObject(int, TParagraph*, qz::TQZTextObj*, int&, int&, int, int, int) override {}
    void DocumentNotify(int code, void*) override { Codes->push_back(code); }
  } listener;
  listener.Codes = &codes;
  document.AttachEngine(&listener, true);

  engine.SetActiveBlock(body);
  EXPECT_EQ(engine.GetActiveBlock(), body);
  EXPECT_EQ(engine.GetFirstShownPar(), par);
  EXPECT_EQ(codes, (std::vector<int>{1006, 1021}));
  // Setting the block that is already shown sends nothing, so the count stays at two. Setting null
  // afterwards adds 1021 alone, without 1006.
  engine.SetActiveBlock(body);
  EXPECT_EQ(codes.size(), 2u);
  engine.SetActiveBlock(nullptr);
  EXPECT_EQ(codes, (std::vector<int>{1006, 1021, 1021}));

  doc::TQZRTFDataBlock* header = document.AddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  engine.SetActiveBlock(header);
  document.DeleteBlock(header);
  // The header is gone from the document by now. After this notification the engine must not hand
  // out its pointer any more.
  engine.DocumentNotify(doc::qznCleared, nullptr);
  EXPECT_EQ(engine.GetActiveBlock(), nullptr);
  // A replaced body is shown again when the body was shown.
  engine.SetActiveBlock(body);
  engine.DocumentNotify(doc::qznBodyReplaced, nullptr);
  EXPECT_EQ(engine.GetActiveBlock(), body);
  // The listener is a local and ends before the document does, so it is taken off the document's
  // engine list first.
  document.AttachEngine(&listener, false);
}

TEST_F(EngineTest, LeavingAHeaderPutsTheCursorIntoTheBody) {
  doc::TQZRTFDataBlock* header = document.AddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  // Nothing to leave yet, so the call reports false. It reports true when it has moved the cursor
  // from the header to the body.
  EXPECT_FALSE(engine.LeaveNonBodyBlock());
  engine.SetCursorBlock(header);
  EXPECT_TRUE(engine.LeaveNonBodyBlock());
  EXPECT_EQ(engine.GetCursorBlock(), body);
  engine.SetCursorBlock(header);
  engine.SetActiveBlock(header);
  EXPECT_FALSE(engine.LeaveNonBodyBlock());  // the header is the block shown
}

TEST_F(EngineTest, ParagraphPaddingsComeFromTheAttributesAtTheStoreResolution) {
  // The attributes count 1440 to the inch, the resolutions give units per inch: 144 * 720 / 1440 =
  // 72 across and 144 * 360 / 1440 = 36 down. Different values for X and Y show that each side
  // uses the right one. The left side has its own attribute, which goes before the common one: 288
  // * 720 / 1440 = 144.
  props.XResolution = 720;
  props.YResolution = 360;
  par->SetAttr(attr::PaddingAll, 144);
  par->SetAttr(attr::PaddingLeft, 288);
  par->IncludeState(parstate::Changed);
  engine.InitializePar(body, par, 0);
  EXPECT_EQ(par->PaddingLeft, 144);
  EXPECT_EQ(par->PaddingRight, 72);
  EXPECT_EQ(par->PaddingTop, 36);
  EXPECT_EQ(par->PaddingBottom, 36);
  EXPECT_FALSE(par->HasState(parstate::Changed));

  // Bordered paragraphs that run on drop the padding between them.
  TParagraph* next = Top(body, u"next");
  // Both paragraphs need the border, since the padding is dropped on the touching sides: the top
  // of the second and the bottom of the first. Each is set up by its own InitializePar call.
  for (TParagraph* p : {par, next}) p->SetAttr(attr::BorderFlags, 0x0F);
  engine.InitializePar(body, next, 0);
  EXPECT_EQ(next->PaddingTop, 0);
  engine.InitializePar(body, par, 0);
  EXPECT_EQ(par->PaddingBottom, 0);

  TParagraph* table = Table(1, 1);
  table->SetAttr(attr::PaddingAll, 1440);
  // The option is added to the flags already set. Without it the padding of 1440 would come out as
  // 720 at this resolution.
  document.FormatOptionsEx |= 1u << 4;  // no table padding
  engine.InitializePar(body, table, 0);
  EXPECT_EQ(table->PaddingLeft, 0);
}

TEST_F(EngineTest, InitializeParRunsTheEventsAndMarksWordChecks) {
  std::vector<std::string> calls;
  engine.OnInitializePar = [&](pw::TObject*, TQZRTFEngineBasis* e, TParagraph* p, qz::TQZRTFDataBlock*) {
    // Notes the state at the moment of the call. The expected text shows that Changed is still set
    // when the event runs, and the check further down that it is cleared before InitializePar
    // returns.
    calls.push_back(p->HasState(parstate::Changed) ? "event changed" : "event");
    EXPECT_EQ(e, &engine);
  };
  engine.ControlInitializePar = [&](pw::TObject*, TQZRTFEngineBasis*, TParagraph*, qz::TQZRTFDataBlock*) {
    calls.push_back("control");
  };
  engine.ForceChanged = true;
  engine.SpellCheckStrategie = TQZSpellCheckStrategie::qzspCheckInInitAndPaint;
  engine.InitializePar(body, par, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"event changed", "control"}));
  EXPECT_TRUE(par->HasState(34));
  EXPECT_FALSE(par->HasState(parstate::Changed));

  TParagraph* typed = Top(body, u"typed");
  // Same strategy as before, but with TypedText set the new paragraph does not get state 34.
  document.TypedText = true;
  engine.InitializePar(body, typed, 0);
  EXPECT_FALSE(typed->HasState(34));
}

TEST_F(EngineTest, ReformatMeasuresHeadersUnlessTheDocumentIsLocked) {
  document.AddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  int measured = 0;
  // Stands in for the measuring of a special block. It counts its calls, and checks that a header
  // is passed and not the body.
  SetSpecialTextMeasure([&](doc::TQZRTFDataBlock& block, int, int, bool, std::int32_t, std::int32_t,
                            std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    EXPECT_EQ(block.Kind, doc::qzIsHeader);
    ++measured;
    return 0;
  });
  // Cleared first, so that a set flag later can be put down to Reformat. Under the lock neither
  // the measuring nor the marking may happen; with the lock back at 0 both do.
  par->ExcludeState(parstate::Changed);
  document.ReformatLock = 1;
  engine.Reformat(true, false);
  EXPECT_EQ(measured, 0);
  EXPECT_FALSE(par->HasState(parstate::Changed));
  document.ReformatLock = 0;
  engine.Reformat(true, false);
  EXPECT_EQ(measured, 1);
  EXPECT_TRUE(par->HasState(parstate::Changed));
}

TEST_F(EngineTest, FormatsGetTheExtraOptionsAppended) {
  struct Case {
    const char* extra;
    bool suppress;
    const char* format;
    const char* expected;
  };
  // The extra options follow a bare format name directly. If the format already has an option, a
  // comma goes between: RTF-noimages becomes RTF-noimages,-nostyles. Empty extras or the suppress
  // switch leave the format as it is.
  const Case cases[] = {
      {"-nostyles", false, "RTF", "RTF-nostyles"},
      {"-nostyles", false, "RTF-noimages", "RTF-noimages,-nostyles"},
      {"", false, "RTF", "RTF"},
      {"-nostyles", true, "RTF", "RTF"},
  };
  for (const Case& c : cases) {
    engine.ExtraFormatOptions = c.extra;
    engine.SuppressExtraOptions = c.suppress;
    EXPECT_EQ(engine.WithExtraOptions(c.format), c.expected);
  }
}

TEST_F(EngineTest, LoadingHandsTheReducedStreamAndTheFormatToTheDocument) {
  LinkedControl control(&document);
  engine.LinkedControl = &control;
  engine.ExtraFormatOptions = "-nostyles";
  std::vector<std::uint8_t> seen;
  std::string format;
  SetDocumentLoadSave(
      [&](doc::TQZRTFDataCollection&, TQZEngineLoad& load) {
        // Takes what lies between the stream's position and its end, which is what a reader would
        // get after the reduction. The empty case is skipped, as an empty vector need not have a
        // buffer to read into.
        seen.assign(static_cast<std::size_t>(load.Stream->Size() - load.Stream->Position()), 0);
        if (!seen.empty()) load.Stream->ReadBuffer(seen.data(), static_cast<std::int32_t>(seen.size()));
        format = load.Format;
        return true;
      },
      [&](doc::TQZRTFDataCollection&, TQZEngineSave& save) {
        format = save.Format;
        // Fails for selections on purpose, so the test can see that the engine passes the
        // handler's result on.
        return !save.SelectionOnly;
      });

  struct Case {
    const char* format;
    std::vector<std::uint8_t> input, reduced;
    const char* passed;
  };
  // With zap2 the second byte of each pair is kept: 00 61 00 62 becomes 61 62. If both options are
  // given, zap1 decides, as zap2 would have made 00 63 of the third input. Option names match in
  // either case and stay in the format passed on. An empty format becomes AUTO and leaves the
  // bytes alone.
  const Case cases[] = {
      {"TEXT-zap2", {0x00, 0x61, 0x00, 0x62}, {0x61, 0x62}, "TEXT-zap2,-nostyles"},
      {"TEXT-ZAP1", {0x61, 0x00, 0x62, 0x63, 0x64}, {0x61, 0x63}, "TEXT-ZAP1,-nostyles"},
      {"TEXT-zap1-zap2", {0x61, 0x00, 0x62, 0x63}, {0x61, 0x63}, "TEXT-zap1-zap2,-nostyles"},
      {"", {0x00, 0x61}, {0x00, 0x61}, "AUTO-nostyles"},
  };
  for (const Case& c : cases) {
    pw::TMemoryStream stream;
    stream.WriteBuffer(c.input.data(), static_cast<std::int32_t>(c.input.size()));
    // Writing leaves the position at the end, and loading starts from the current position.
    stream.SetPosition(0);
    EXPECT_TRUE(engine.LoadFromStream(stream, 0, nullptr, nullptr, nullptr, false, c.format));
    EXPECT_EQ(seen, c.reduced) << c.format;
    EXPECT_EQ(format, c.passed);
  }
  // A stream longer than any one read is reduced whole.
  std::vector<std::uint8_t> longInput(140001), longReduced(70000);
  // Fills the second byte of each of 70000 pairs and leaves the first at 0. Index 140000 is a lone
  // last byte without a partner, which must be dropped. Neighbouring values differ by 7, so a pair
  // split wrongly between two reads would show.
  for (std::size_t k = 0; k < longReduced.size(); ++k)
    longInput[2 * k + 1] = longReduced[k] = static_cast<std::uint8_t>(k * 7);
  pw::TMemoryStream longStream;
  longStream.WriteBuffer(longInput.data(), static_cast<std::int32_t>(longInput.size()));
  longStream.SetPosition(0);
  EXPECT_TRUE(engine.LoadFromStream(longStream, 0, nullptr, nullptr, nullptr, false, "-zap2"));
  EXPECT_EQ(seen, longReduced);

  // After a load without a shown block the body is shown.
  EXPECT_EQ(engine.GetActiveBlock(), body);

  pw::TMemoryStream out;
  EXPECT_TRUE(engine.SaveToStream(out, "HTML"));
  EXPECT_EQ(format, "HTML-nostyles");
  EXPECT_FALSE(engine.SaveSelectionToStream(out, ""));
  EXPECT_EQ(format, "AUTO-nostyles");
  // Four cases and the long stream give five pairs of 2 and 3, and the full save gives 4 and 5.
  // The selection save adds nothing.
  EXPECT_EQ(control.Codes, (std::vector<int>{2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 4, 5}));
}

TEST_F(EngineTest, BasePathLosesItsTrailingSeparator) {
  engine.SetBasePath("/data/manual/");
  EXPECT_EQ(engine.BasePath(), "/data/manual");
  engine.SetBasePath("C:\\pages\\");
  EXPECT_EQ(engine.BasePath(), "C:\\pages");
}

TEST_F(EngineTest, ReleasingAnObjectDropsItsEntriesAndItsBackReference) {
  // A minimal object with the one method it has to supply. The engine writes its back reference
  // into the Engine field, which the test reads.
  struct Obj : qz::TQZObject {
    bool Detach() override { return true; }
  } a, b;
  engine.AddPositionedObject({0, 0, 10, 10}, &a);
  engine.AddPositionedObject({5, 5, 20, 20}, &b);
  engine.AddPositionedObject({9, 9, 30, 30}, &a);
  EXPECT_EQ(a.Engine, &engine);
  // The object was entered twice, with b in between. Both entries must go, leaving one, and the
  // back reference is reset so that the object does not point to an engine that has forgotten it.
  engine.ReleaseObject(&a);
  EXPECT_EQ(engine.PositionedObjectCount(), 1);
  EXPECT_EQ(a.Engine, nullptr);
  EXPECT_FALSE(engine.PaintExtraObjects(nullptr, 0, 0));
  engine.ClearPositionedObjects();
  EXPECT_EQ(engine.PositionedObjectCount(), 0);
  EXPECT_EQ(b.Engine, nullptr);
}

TEST_F(EngineTest, ViewOptionChangesAskForANewArrangement) {
  EXPECT_EQ(engine.GetViewOptions(), qzTraditionalMisspellMarkers);
  // Set by hand to act as a finished arrangement. Assigning the value already in force must keep
  // it; a real change of either option set must clear it.
  engine.PagesArranged = true;
  engine.SetViewOptions(qzTraditionalMisspellMarkers);
  EXPECT_TRUE(engine.PagesArranged);
  engine.SetViewOptions(0);
  EXPECT_FALSE(engine.PagesArranged);
  engine.PagesArranged = true;
  engine.SetViewOptionsEx(1);
  EXPECT_FALSE(engine.PagesArranged);
}

// An engine over a document whose environment knows the test line format, with the default
// binding to the document's load and save.
class EngineLoadSaveTest : public FormattingTest {
 protected:
  // The reader and writer classes are registered by address and are declared before the
  // environment, so they are still there when it is destroyed.
  EngineLoadSaveTest() : engine(nullptr), environment(nullptr), control(&document) {
    environment.RegisterReaders({&readerClass});
    environment.RegisterWriters({&writerClass});
    props.SetEnviroment(&environment);
    engine.SetDocument(&document, nullptr);
    engine.LinkedControl = &control;
  }
  // The store belongs to the base fixture and outlives the environment declared here, so its
  // pointer is cleared first.
  ~EngineLoadSaveTest() override { props.SetEnviroment(nullptr); }

  // Joins the paragraphs on the block's top level with a bar between them. Characters are narrowed
  // to char, which suits the plain text used here but would lose wider ones. The block must not be
  // null.
  static std::string Lines(const doc::TQZRTFDataBlock* block) {
    std::string out;
    for (const TParagraph* par = block->FirstPar; par != nullptr; par = par->NextSibling) {
      if (par != block->FirstPar) out += "|";
      for (int k = 0; k < par->CharCount; ++k) out += static_cast<char>(par->Text[static_cast<std::size_t>(k)]);
    }
    return out;
  }

  TQZRTFEngineBasis engine;
  LineReaderClass readerClass;
  LineWriterClass writerClass;
  doc::TScrivloBasicEnviroment environment;
  LinkedControl control;
};

TEST_F(EngineLoadSaveTest, ATextLoadsIntoTheDocumentAndSavesBackUnchanged) {
  const std::string text = "one <obj name=a>two</obj>\nthree\nfour";
  ByteStream in(text);
  ASSERT_TRUE(engine.LoadFromStream(in, 0, nullptr, nullptr, nullptr, false, "LINES"));
  EXPECT_EQ(control.Codes, (std::vector<int>{qzlsBeforeLoad, qzlsAfterLoad}));
  doc::TQZRTFDataBlock* loaded = document.FindBlock(doc::qzIsBody, doc::qzraOnAllPages, "", 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded, body);  // the loaded text replaced the old body
  EXPECT_EQ(engine.GetActiveBlock(), loaded);
  EXPECT_EQ(Lines(loaded), "one \x02two\x03|three|four");  // the paired object's two characters

  ByteStream out;
  ASSERT_TRUE(engine.SaveToStream(out, "LINES"));
  // Byte for byte the input: the object comes back with its name, and no line end is added after
  // the last paragraph.
  EXPECT_EQ(out.Bytes(), text);
  EXPECT_EQ(control.Codes,
            (std::vector<int>{qzlsBeforeLoad, qzlsAfterLoad, qzlsBeforeSave, qzlsAfterSave}));

  // The default load format picks the reader by the stream's first bytes.
  engine.TextLoadFormat = "AUTO";
  ByteStream sniffed("lines:x\ny");
  ASSERT_TRUE(engine.LoadFromStream(sniffed, 0, nullptr, nullptr, nullptr, false, ""));
  EXPECT_EQ(Lines(static_cast<doc::TQZRTFDataBlock*>(engine.GetActiveBlock())), "lines:x|y");
}

TEST_F(EngineLoadSaveTest, TheSelectionOfTheShownBlockIsSavedWithoutNotifications) {
  ByteStream in("first line\nsecond line");
  ASSERT_TRUE(engine.LoadFromStream(in, 0, nullptr, nullptr, nullptr, false, "LINES"));
  auto* shown = static_cast<doc::TQZRTFDataBlock*>(engine.GetActiveBlock());
  doc::TQZRTFDataCursor& cursor = document.GetCursor();
  // The selection runs from behind "first " (position 6) to behind "second" (position 6 of the
  // next paragraph), so the saved text is the end of one line and the start of the other.
  cursor.SetRTFDataBlock(shown);
  cursor.SelAnchorPar = shown->FirstPar;
  cursor.SelAnchorPos = 6;
  cursor.SelEndPar = shown->FirstPar->NextSibling;
  cursor.SelEndPos = 6;
  // Drops the codes of the load above, so that an empty vector speaks for the selection save
  // alone.
  control.Codes.clear();
  ByteStream out;
  ASSERT_TRUE(engine.SaveSelectionToStream(out, "LINES"));
  EXPECT_EQ(out.Bytes(), "line\nsecond");
  EXPECT_TRUE(control.Codes.empty());
}

// The two directions fail differently: saving returns false and writes no bytes, loading raises. A
// failed load must also leave the old body in place, which the pointer comparison at the end
// checks.
TEST_F(EngineLoadSaveTest, AnUnknownFormatFailsAsTheDocumentDoes) {
  ByteStream out;
  EXPECT_FALSE(engine.SaveToStream(out, "NOSUCHFORMAT"));
  EXPECT_FALSE(engine.SaveSelectionToStream(out, "NOSUCHFORMAT"));
  EXPECT_EQ(out.Bytes(), "");

  ByteStream in("text");
  try {
    engine.LoadFromStream(in, 0, nullptr, nullptr, nullptr, false, "NOSUCHFORMAT");
    FAIL() << "no exception";
  } catch (const pw::Exception& error) {
    EXPECT_STREQ(error.what(), "No reader class was found - please include unit QZIO");
  }
  // The old text stays.
  EXPECT_EQ(Lines(body), "");
  EXPECT_EQ(document.FindBlock(doc::qzIsBody, doc::qzraOnAllPages, "", 0), body);
}

TEST_F(EngineLoadSaveTest, TheReaderAndWriterChoiceIsTheDocuments) {
  ByteStream in("lines:abc");
  // By name first, then by content with AUTO, which recognises the leading "lines:". An unknown
  // writer name gives null and does not raise.
  EXPECT_EQ(engine.GetReaderClass(&in, "LINES"), &readerClass);
  EXPECT_EQ(engine.GetReaderClass(&in, "AUTO"), &readerClass);
  EXPECT_EQ(engine.GetWriterClass("LINES"), &writerClass);
  EXPECT_EQ(engine.GetWriterClass("NOSUCHFORMAT"), nullptr);

  // Without a name or a known first line, the hint's extension (of its last part only) decides.
  struct Case {
    const char* hint;
    bool found;
  };
  // Both kinds of path separator are covered. In /tmp/a.LINES/notes the extension belongs to a
  // directory, so it must not count.
  for (const Case& c : {Case{"", false}, Case{"/tmp/notes.LINES", true}, Case{"C:\\docs\\notes.LINES", true},
                        Case{"/tmp/a.LINES/notes", false}, Case{"/tmp/notes", false}}) {
    engine.FileNameHint = c.hint;
    // This text lacks the recognisable prefix, so a reader can be found through the hint and not
    // through the content.
    ByteStream plain("abc");
    EXPECT_EQ(engine.GetReaderClass(&plain, "AUTO") != nullptr, c.found) << c.hint;
  }
  // A load with the default format finds its reader the same way.
  engine.FileNameHint = "notes.LINES";
  ByteStream plain("abc\ndef");
  ASSERT_TRUE(engine.LoadFromStream(plain, 0, nullptr, nullptr, nullptr, false, ""));
  EXPECT_EQ(Lines(static_cast<doc::TQZRTFDataBlock*>(engine.GetActiveBlock())), "abc|def");
}

}  // namespace
}  // namespace qz::fmt::testing
