// The document's blocks, header and footer choice and notifications.
#include "richtext/document/data_collection.h"

#include "richtext/document/label_def.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

using ::testing::ElementsAre;

TEST_F(DocumentTest, FindBlockComparesKindRangeNameAndSection) {
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataBlock* named = document.AddBlock(qzIsHeader, qzraOnAllPages, "Letter");
  TQZRTFDataBlock* unnamed = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TQZRTFDataBlock* section = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  section->UsedForSectionID = 2;
  // The body now has the odd range, yet the search for even pages below must still find it.
  body->Range = qzraOnOddPages;  // a body's range is never compared

  EXPECT_EQ(document.FindBlock(qzIsBody, qzraOnEvenPages, "*", 0), body);
  // An empty name matches just the unnamed header, although the named one was added earlier. With
  // "*" any name fits, so the earlier, named header wins.
  EXPECT_EQ(document.FindBlock(qzIsHeader, qzraOnAllPages, "", 0), unnamed);
  EXPECT_EQ(document.FindBlock(qzIsHeader, qzraOnAllPages, "letter", 0), named);
  EXPECT_EQ(document.FindBlock(qzIsHeader, qzraOnAllPages, "*", 0), named);
  EXPECT_EQ(document.FindBlock(qzIsHeader, qzraOnAllPages, "*", 2), section);
  EXPECT_EQ(document.FindBlock(qzIsHeader, qzraOnFirstPage, "*", 0), nullptr);
  // This overload takes the range before the kind. The two enum types select it, so both argument
  // orders reach the same search.
  EXPECT_EQ(document.FindBlock(qzraOnAllPages, qzIsHeader, "", 2), section);
  // What the paragraph model asks for: the body.
  EXPECT_EQ(static_cast<qz::TQZRTFDataCollection&>(document).FindBlock(0, 0, 0, "*"), body);

  // The marker starts at 7 so that the change is visible: a search for the last-page range resets
  // it to 0 even when it finds no block.
  document.LastPageMarker = 7;
  EXPECT_EQ(document.FindBlock(qzIsFooter, qzraOnLastPage, "*", 0), nullptr);
  EXPECT_EQ(document.LastPageMarker, 0);
}

TEST_F(DocumentTest, GetOrAddBlockMakesTheCurrentBodyOnceAndNotifiesInOrder) {
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  EXPECT_EQ(document.CurrentBody(), body);
  ASSERT_EQ(engine.Notes.size(), 3u);
  EXPECT_THAT(engine.Codes(), ElementsAre(1031, 1006, 1000));
  EXPECT_EQ(engine.Notes[0].Obj, body);
  EXPECT_TRUE(document.NeedReformat());

  engine.Notes.clear();
  // Asking again finds the existing block, so nothing is added and no engine is notified. Callers
  // can use this as a plain lookup.
  EXPECT_EQ(document.GetOrAddBlock(qzIsBody, qzraOnAllPages, ""), body);
  EXPECT_TRUE(engine.Notes.empty());
  EXPECT_EQ(document.BlockCount(), 1);
}

TEST_F(DocumentTest, MakingABlockTheBodyReplacesOnlyTheUnnamedBodyOfSectionZero) {
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataBlock* named = document.AddBlock(qzIsBody, qzraOnAllPages, "Other");
  TQZRTFDataBlock* section = document.AddBlock(qzIsBody, qzraOnAllPages, "");
  EXPECT_EQ(document.BlockCount(), 3);  // added as bodies: no kind change, nothing removed
  section->UsedForSectionID = 3;
  TQZRTFDataBlock* loaded = document.AddBlock(qzIsLoadedBody, qzraIgnored, "");
  engine.Notes.clear();

  // Changing the kind, unlike adding a body, removes the unnamed body of section 0. The one called
  // "Other" stays because of its name and the other because it serves section 3. The ignored range
  // becomes all pages.
  loaded->SetKind(qzIsBody);
  EXPECT_FALSE(document.ContainsBlock(body));
  EXPECT_TRUE(document.ContainsBlock(named));
  EXPECT_TRUE(document.ContainsBlock(section));
  EXPECT_EQ(loaded->Range, qzraOnAllPages);
  EXPECT_EQ(document.CurrentBody(), nullptr);  // the destroyed block was the current body
  ASSERT_FALSE(engine.Notes.empty());
  EXPECT_EQ(engine.Notes[0].Code, 1012);
  // The block no longer exists here, so its address may be compared but not followed.
  EXPECT_EQ(engine.Notes[0].Obj, body);
}

// Header choice for a page: the blocks present, the page, whether it is the last one, and the
// header expected ("-" for none).
struct SpecialTextCase {
  std::vector<TQZPagePropertyRange> ranges;
  int pageIndex;
  bool isLast;
  int expected;  // index into ranges, -1 for none
};

// Each row of the table below runs on a fresh document, so headers of one case cannot influence
// the next.
class SpecialTextTest : public DocumentTest, public ::testing::WithParamInterface<SpecialTextCase> {};

TEST_P(SpecialTextTest, ChoosesTheHeaderOfThePage) {
  const SpecialTextCase& c = GetParam();
  std::vector<TQZRTFDataBlock*> headers;
  document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  document.AddBlock(qzIsFooter, qzraOnAllPages, "");  // another kind never answers
  for (TQZPagePropertyRange range : c.ranges) headers.push_back(document.AddBlock(qzIsHeader, range, ""));
  // The page index counts from zero, while odd and even refer to the page number: index 0 is page
  // 1 and thus odd, index 1 is page 2 and even.
  TQZRTFDataBlock* got = document.GetSpecialTextForPage(nullptr, 0, c.pageIndex, qzIsHeader, c.isLast, 0);
  EXPECT_EQ(got, c.expected < 0 ? nullptr : headers[static_cast<std::size_t>(c.expected)]);
  EXPECT_FALSE(document.SpecialTextByEvent());
}

// A more specific range beats all pages whatever the order of adding. With all pages and
// not-on-first-and-last, index 3 takes the second header, but when that page is the last one, the
// second no longer fits and the first answers. On a single page, the first-page header wins over
// the last-page one.
INSTANTIATE_TEST_SUITE_P(
    Pages, SpecialTextTest,
    ::testing::Values(
        // A one-page document.
        SpecialTextCase{{qzraOnFirstPage, qzraOnLastPage}, 0, true, 0},
        SpecialTextCase{{qzraOnLastPage}, 0, true, 0},
        SpecialTextCase{{qzraOnOddPages}, 0, true, 0},
        SpecialTextCase{{qzraOnAllPages, qzraOnOddPages}, 0, false, 1},
        SpecialTextCase{{qzraOnAllPages}, 0, true, 0},
        // Later pages.
        SpecialTextCase{{qzraOnOddPages, qzraOnEvenPages}, 1, false, 1},
        SpecialTextCase{{qzraOnOddPages, qzraOnEvenPages}, 2, false, 0},
        SpecialTextCase{{qzraOnAllPages, qzraNotOnFirstAndLastPages}, 3, false, 1},
        SpecialTextCase{{qzraOnAllPages, qzraNotOnFirstAndLastPages}, 3, true, 0},
        SpecialTextCase{{qzraOnAllPages, qzraOnLastPage}, 3, true, 1},
        SpecialTextCase{{qzraNotOnFirstPage}, 0, false, -1},
        SpecialTextCase{{qzraNotOnFirstPage}, 4, true, 0},
        SpecialTextCase{{qzraOnLastPage}, 2, false, -1},  // never a fallback
        SpecialTextCase{{qzraNotOnLastPage}, 2, false, 0},
        SpecialTextCase{{qzraNotOnLastPage}, 2, true, -1},
        SpecialTextCase{{qzraOnFirstPage}, 1, false, -1},
        SpecialTextCase{{qzraNamed, qzraIgnored}, 0, false, -1}));

TEST_F(DocumentTest, TheSpecialTextHandlerDecidesWhenItSaysSo) {
  document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataBlock* all = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TQZRTFDataBlock* last = document.AddBlock(qzIsHeader, qzraOnLastPage, "");
  struct Answer {
    bool use;
    bool makeLast;
    TQZRTFDataBlock* block;
  } answer{true, false, nullptr};
  int pageSeen = 0;
  // The handler captures the answer by reference, so assigning to it between calls changes what
  // the same handler replies. isLast is both input and output, hence the "or" that keeps a true
  // value.
  document.OnGetSpecialText = [&](TQZRTFDataCollection*, TParagraph*, int, int pageNr,
                                  TQZPagePropertyKind, bool& isLast, bool& useThis,
                                  TQZRTFDataBlock*& block) {
    pageSeen = pageNr;
    useThis = answer.use;
    isLast = isLast || answer.makeLast;
    block = answer.block;
  };
  // It chose no header at all.
  EXPECT_EQ(document.GetSpecialTextForPage(nullptr, 0, 4, qzIsHeader, false, 0), nullptr);
  // The handler gets the page number counted from 1, so page index 4 arrives as 5.
  EXPECT_EQ(pageSeen, 5);
  EXPECT_TRUE(document.SpecialTextByEvent());
  // It only said the page is the last one.
  answer = {false, true, nullptr};
  // The range search runs after the handler and uses its isLast, so the last-page header is chosen
  // although the caller passed false.
  EXPECT_EQ(document.GetSpecialTextForPage(nullptr, 0, 4, qzIsHeader, false, 0), last);
  EXPECT_FALSE(document.SpecialTextByEvent());
  // Its proposal without UseThis comes before the fallback by range.
  answer = {false, false, last};
  EXPECT_EQ(document.GetSpecialTextForPage(nullptr, 0, 4, qzIsHeader, false, 0), last);
  answer = {false, false, nullptr};
  EXPECT_EQ(document.GetSpecialTextForPage(nullptr, 0, 4, qzIsHeader, false, 0), all);
}

TEST_F(DocumentTest, NestedUpdatesNotifyOnceAtTheOutermostEnd) {
  // An unmatched end must not push the counter below zero. At -1, the two begins would reach just
  // 1, and the inner end would already notify.
  document.EndUpdate();  // unmatched: nothing
  EXPECT_TRUE(engine.Notes.empty());
  document.BeginUpdate();
  document.BeginUpdate();
  document.EndUpdate();
  EXPECT_TRUE(engine.Notes.empty());
  EXPECT_FALSE(document.NeedReformat());
  document.EndUpdate();
  EXPECT_THAT(engine.Codes(), ElementsAre(1006));
  EXPECT_TRUE(document.NeedReformat());
}

TEST_F(DocumentTest, BroadcastSkipsTheSenderAndDetachedEngines) {
  RecordingEngine second;
  document.AttachEngine(&second, true);
  // Attaching twice must leave one entry; otherwise the single detach below would leave a pointer
  // to this engine in the list.
  document.AttachEngine(&second, true);  // listed once
  document.BroadcastNotify(1021, &second, &second);
  EXPECT_THAT(engine.Codes(), ElementsAre(1021));
  EXPECT_TRUE(second.Notes.empty());

  document.GetCursor().SetRTFEngine(&second);
  // The cursor's engine goes before the attached ones when the active engine is looked up.
  EXPECT_EQ(document.GetActiveEngine(), &second);
  document.NotifyCursorEngine(1028, nullptr);
  EXPECT_THAT(second.Codes(), ElementsAre(1028));
  // Detaching also clears the cursor's reference to that engine, so the active engine falls back
  // to the fixture's one.
  document.AttachEngine(&second, false);
  EXPECT_EQ(document.GetCursor().GetRTFEngine(), nullptr);
  EXPECT_EQ(document.GetActiveEngine(), &engine);
  document.RequestReformat(true);
  document.NotifyCursorEngine(1034, nullptr);  // no cursor engine: nowhere
  EXPECT_THAT(second.Codes(), ElementsAre(1028));
  EXPECT_THAT(engine.Codes(), ElementsAre(1021, 1024, 1000));
  document.ActiveEngine = &second;
  // An engine set explicitly is returned even though it is not attached at this point.
  EXPECT_EQ(document.GetActiveEngine(), &second);
  // The local engine is destroyed before the fixture's document, so the pointer is cleared while
  // it is still valid.
  document.ActiveEngine = nullptr;
}

TEST_F(DocumentTest, AnEngineDetachedDuringABroadcastIsNeitherCalledNorOverrun) {
  RecordingEngine second, third;
  document.AttachEngine(&second, true);
  document.AttachEngine(&third, true);
  // The first engine, told the document is cleared, takes the second one away.
  engine.OnNotify = [&](int code) {
    // The list shrinks while the broadcast is walking it. The engine taken away must not be
    // called, and the third one must still be reached exactly once.
    if (code == 1014) document.AttachEngine(&second, false);
  };
  document.BroadcastNotify(1014, nullptr, nullptr);
  EXPECT_TRUE(second.Notes.empty());
  EXPECT_THAT(third.Codes(), ElementsAre(1014));
  EXPECT_EQ(document.EngineCount(), 2);
  document.BroadcastNotify(1000, nullptr, nullptr);
  EXPECT_THAT(third.Codes(), ElementsAre(1014, 1000));
  // The third engine is a local that ends before the document does, so it has to leave the list.
  // The second was already detached by the callback.
  document.AttachEngine(&third, false);
}

TEST_F(DocumentTest, TemporaryBlocksOfALoad) {
  TQZRTFDataBlock* oldHeader = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TQZRTFDataBlock* namedHeader = document.AddBlock(qzIsHeader, qzraOnAllPages, "Kept");
  // Blocks added from here on carry the temporary generation, while those already present keep 0.
  // That number is how the end of the load tells new from old.
  document.BeginTempBlocks();
  TQZRTFDataBlock* newHeader = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TQZRTFDataBlock* newBody = document.AddBlock(qzIsLoadedBody, qzraIgnored, "");
  EXPECT_EQ(newHeader->Generation, document.TempGeneration());
  EXPECT_EQ(oldHeader->Generation, 0);
  // The new unnamed header replaces the old unnamed one; the one called "Kept" has no counterpart
  // and stays. Surviving new blocks go back to generation 0 and count as ordinary ones.
  document.EndTempBlocks(true, false);
  EXPECT_FALSE(document.ContainsBlock(oldHeader));
  EXPECT_TRUE(document.ContainsBlock(namedHeader));
  EXPECT_TRUE(document.ContainsBlock(newHeader));
  EXPECT_EQ(newHeader->Generation, 0);
  EXPECT_EQ(newBody->Generation, 0);
  EXPECT_FALSE(document.MarkingTempBlocks());

  document.BeginTempBlocks();
  TQZRTFDataBlock* discarded = document.AddBlock(qzIsLoadedBody, qzraIgnored, "");
  // Discarding removes what was added since the second begin. The body from the first load has
  // generation 0 again and is kept, leaving three blocks: two headers and that body.
  document.DiscardTempBlocks();
  EXPECT_FALSE(document.ContainsBlock(discarded));
  EXPECT_TRUE(document.ContainsBlock(newBody));
  EXPECT_EQ(document.BlockCount(), 3);
}

TEST_F(DocumentTest, DeletingTheCursorsBlockTakesTheCursorOut) {
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  cursor.SetRTFDataBlock(header);
  cursor.ActivePar = header->GetFirstPar();
  engine.Notes.clear();
  document.DeleteBlock(header);
  EXPECT_EQ(cursor.Block(), nullptr);
  EXPECT_EQ(cursor.ActivePar, nullptr);
  // Code 1020 comes before 1012, and afterwards the cursor holds neither the block nor a paragraph
  // of it.
  EXPECT_THAT(engine.Codes(), ElementsAre(1020, 1012));

  TQZRTFDataCollection other;
  TQZRTFDataBlock* foreign = other.AddBlock(qzIsHeader, qzraOnAllPages, "");
  document.DeleteBlock(foreign);  // not ours: nothing happens
  EXPECT_TRUE(other.ContainsBlock(foreign));
}

TEST_F(DocumentTest, SectionsAreMadeOnDemandAndFoundById) {
  // Section 0 is the document's own Header object and is not part of the section list, so it does
  // not add to the count of 2 below.
  EXPECT_EQ(document.GetSectionProps(0), static_cast<qz::TQZRTFSectionProps*>(document.Header));
  qz::TQZRTFSectionProps* added = document.AddSectionProps();
  EXPECT_EQ(added->SectionId, 1);
  // Asking for an unknown number makes that section, and a second request returns the same object.
  qz::TQZRTFSectionProps* five = document.GetSectionProps(5);
  EXPECT_EQ(five->SectionId, 5);
  EXPECT_EQ(document.GetSectionProps(5), five);
  EXPECT_EQ(five->Header(), document.Header);
  EXPECT_EQ(document.SectionPropsCount(), 2);
  EXPECT_EQ(document.GetSectionPropsByIndex(1), five);
  EXPECT_THROW(
      {
        try {
          document.GetSectionPropsByIndex(2);
        } catch (const pw::Exception& e) {
          EXPECT_EQ(e.Message(),
                    "Wrong index in GetSectionProperty!\r(Hint: Use GetSectionProps() with par.SectionID)");
          // The inner catch checks the message, then throws again, because EXPECT_THROW needs to
          // see the exception itself. Valid indexes here are 0 and 1.
          throw;
        }
      },
      pw::Exception);
  document.DeleteSectionProps(5);
  EXPECT_EQ(document.SectionPropsCount(), 1);

  // A section asked for by number ahead of the counter is never handed out again.
  qz::TQZRTFSectionProps* three = document.GetSectionProps(3);
  EXPECT_EQ(document.AddSectionProps()->SectionId, 2);
  EXPECT_EQ(document.AddSectionProps()->SectionId, 4);
  EXPECT_EQ(document.GetSectionProps(3), three);

  document.SetCurrentSectionID(5);
  EXPECT_EQ(document.CurrentSectionID(), 5);
  // With LabelMode at 1, the same call that gave 5 before leaves the current section at 0.
  document.LabelDef().LabelMode = 1;
  document.SetCurrentSectionID(5);
  EXPECT_EQ(document.CurrentSectionID(), 0);
}

TEST_F(DocumentTest, ANewDocumentsOptionsAndMembers) {
  TQZRTFDataCollection fresh(this);
  EXPECT_EQ(fresh.GetOwner(), this);
  EXPECT_EQ(fresh.FormatOptions, qzDisableAutosizeTables);
  EXPECT_EQ(fresh.FormatOptionsEx, 0u);
  EXPECT_EQ(fresh.FormatOptionsEx2, qzfNewKeepNSupport);
  EXPECT_EQ(fresh.BlockCount(), 0);
  EXPECT_EQ(fresh.Props, nullptr);
  EXPECT_EQ(fresh.GetActiveEngine(), nullptr);
  EXPECT_EQ(fresh.Cursor, &fresh.GetCursor());
  EXPECT_NE(fresh.WritingAttr, fresh.DefaultAttr);
  EXPECT_FALSE(fresh.LabelDef().GetActive());
}

TEST_F(DocumentTest, ElementNamesIgnoreCase) {
  EXPECT_EQ(document.RegisterElementName(""), 0);
  EXPECT_EQ(document.RegisterElementName("Note"), 1);
  EXPECT_EQ(document.RegisterElementName("aside"), 2);
  // The number belongs to the name regardless of case, so this returns the existing 1 and adds
  // nothing. Numbers start at 1; 0 stands for no name, and names are given back in lower case.
  EXPECT_EQ(document.RegisterElementName("NOTE"), 1);
  EXPECT_EQ(document.GetElementName(1), "note");
  EXPECT_EQ(document.GetElementName(0), "");
  EXPECT_EQ(document.GetElementName(3), "");
  AnsiString tag;
  document.GetTagName(2, tag);  // the paragraph model's view of the same list
  EXPECT_EQ(tag, "aside");
}

TEST_F(DocumentTest, MeasurePageHandlersAndEngines) {
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  qz::TQZVirtPage* page = body->Pages().Add(std::make_unique<qz::TQZVirtPage>());
  page->Block = body;
  // MeasurePage takes these values as input and writes changes back into them, so later calls in
  // this test start from the results of earlier ones.
  std::int32_t width = 12000, height = 15000, left = 1000, top = 900, right = 1000, bottom = 900,
               columns = 1;
  engine.Notes.clear();
  int firstCalls = 0, secondCalls = 0;
  document.OnMeasurePage = [&](TQZRTFDataCollection*, TQZMeasurePageParam& p) {
    ++firstCalls;
    EXPECT_EQ(p.PageNumber, 3);
    EXPECT_EQ(p.Width, 12000);
  };
  document.OnMeasurePage2 = [&](TQZRTFDataCollection*, TQZMeasurePageParam&) { ++secondCalls; };
  // Nobody changes anything: the engines are asked and the values stay.
  document.MeasurePage(page, 3, width, height, left, top, right, bottom, columns);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 1);
  EXPECT_THAT(engine.Codes(), ElementsAre(1018));
  EXPECT_FALSE(body->WidthChanged);

  // The first handler narrows the page: the second handler and the engines are not asked.
  engine.Notes.clear();
  // Setting Changed ends the questioning, so secondCalls stays at 1 from the first round. Width
  // goes from 12000 to 8000, and the body is marked as changed in width.
  document.OnMeasurePage = [](TQZRTFDataCollection*, TQZMeasurePageParam& p) {
    p.Changed = true;
    p.Width = 8000;
    p.ColumnMode = 2;
    p.ColumnMargin = 360;
  };
  document.MeasurePage(page, 3, width, height, left, top, right, bottom, columns);
  EXPECT_EQ(secondCalls, 1);
  EXPECT_TRUE(engine.Notes.empty());
  EXPECT_EQ(width, 8000);
  EXPECT_EQ(page->ColumnMode, 2);
  EXPECT_EQ(document.ColumnMargin, 360);
  EXPECT_TRUE(body->WidthChanged);

  // A page marked not to be measured is left alone.
  page->NoMeasure = true;
  // This handler would set the width to 1; the unchanged 8000 shows that its answer is not
  // applied.
  document.OnMeasurePage = [](TQZRTFDataCollection*, TQZMeasurePageParam& p) {
    p.Changed = true;
    p.Width = 1;
  };
  document.MeasurePage(page, 3, width, height, left, top, right, bottom, columns);
  EXPECT_EQ(width, 8000);
}

TEST_F(DocumentTest, AttributeInterfacesReachAnEmptyCaretParagraph) {
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TParagraph* par = body->GetFirstPar();
  document.GetCursor().SetRTFDataBlock(body);
  document.GetCursor().ActivePar = par;
  // The state is removed first, so that finding it again below proves that the attribute change
  // set it.
  par->ExcludeState(parstate::Changed);
  // The caret stands in an empty paragraph, so the writing attribute is also stored as that
  // paragraph's end mark attribute.
  document.WritingAttr->SetCharAttr(3, 2400);  // font size
  EXPECT_NE(par->EndMarkAttr, 0u);
  EXPECT_EQ(par->EndMarkAttr, document.WritingAttr->GetCharAttrIndex());
  EXPECT_TRUE(par->HasState(parstate::Changed));

  // A caret paragraph with text keeps its own attributes.
  par->SetTextWithAttr(u"x", 0);
  const std::uint32_t before = par->EndMarkAttr;
  document.DefaultAttr->SetCharAttr(3, 1800);
  EXPECT_EQ(par->EndMarkAttr, before);
}

TEST_F(DocumentTest, TraceCombinePermissionAndCustomPaint) {
  std::vector<std::string> traced;
  document.DoTrace(1, "ignored without handler");
  document.OnTrace = [&](TQZRTFDataCollection*, int state, std::uint32_t, const AnsiString& message) {
    traced.push_back(std::to_string(state) + ":" + message);
  };
  document.DoTrace(2, "Loaded");
  // A message without text does not reach the handler, so one entry is traced.
  document.DoTrace(3, "");
  EXPECT_THAT(traced, ElementsAre("2:Loaded"));

  EXPECT_TRUE(document.CanCombinePar(nullptr, 0));
  // Without a handler combining is allowed; with one, its by-reference answer decides for the
  // paragraph kind passed in.
  document.OnCanCombinePar = [](TQZRTFDataCollection*, TParagraph*, std::uint8_t kind, bool& allowed) {
    allowed = kind != ptTable;
  };
  EXPECT_FALSE(document.CanCombinePar(nullptr, ptTable));
  EXPECT_TRUE(document.CanCombinePar(nullptr, ptDiv));

  EXPECT_FALSE(document.HasCustomPaint());
  document.DoCustomPaint(nullptr, 1, 2, 3, 4, 5);  // no handler: nothing
  std::vector<int> painted;
  document.OnCustomPaint = [&](TQZRTFDataCollection*, pw::TCanvas*, int a, int b, int c, int d,
                               std::uint8_t e) { painted = {a, b, c, d, e}; };
  EXPECT_TRUE(document.HasCustomPaint());
  // A negative number and 255, the largest value of the last parameter's type, show that the
  // arguments arrive unaltered and in order.
  document.DoCustomPaint(nullptr, 1, -2, 3, 4, 255);
  EXPECT_THAT(painted, ElementsAre(1, -2, 3, 4, 255));
}

}  // namespace
}  // namespace qz::doc::testing
