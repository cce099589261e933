/*
 * Exercises the text object that occupies one character position in a paragraph: its slot there,
 * the search for its opening or closing partner, its setters, its written description, copying and
 * its embedded object. Anchor() gives an object its type and pair bits and inserts it; the tests
 * then read the paragraph's state, the cursor or the notes the engine received. Positions count
 * objects as characters, so each insertion shifts whatever follows it. Descriptions are checked by
 * writing one object and reading the text into another. The closing tests cover the object list
 * and the comma text helpers, which need no document.
 */
#include "richtext/document/text_obj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/document/embedded_object.h"
#include "richtext/model/attr_ids.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

class TextObjTest : public DocumentTest {
 protected:
  TextObjTest() : body(document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "")) {}

  // An object of the type anchored in the paragraph at the position (code 1, 2 or 3).
  static TQZTextObj* Anchor(TParagraph* par, int position, std::uint8_t type, char16_t code) {
    auto* object = new TQZTextObj();
    // The type is set while the pair bits are still missing, so SetObjType would treat a
    // qzobjTextProtection object as a single one at this point.
    object->SetObjType(type);
    // Codes 2 and 3 are the two halves of a pair and the mode bits have to agree with them; code 1
    // stands alone and gets neither bit.
    if (code == 2) object->Mode |= kQZObjModePaired | kQZObjModeOpening;
    if (code == 3) object->Mode |= kQZObjModePaired | kQZObjModeClosing;
    par->InsertObject(position, object, code, 0);
    return object;
  }
  // Cuts each UTF-16 unit down to one char, which is enough for the ASCII letters and control
  // codes compared here.
  static std::string Narrow(const WideString& text) { return std::string(text.begin(), text.end()); }

  TQZRTFDataBlock* body;
};

TEST_F(TextObjTest, NewObjectsTakeConsecutiveRunningNumbersAndDistinctPairNumbers) {
  TQZTextObj a;
  TQZTextObj b;
  // Holds because both objects are created directly after each other; any object made in between
  // would take a number too.
  EXPECT_EQ(b.RunningNr(), a.RunningNr() + 1);
  EXPECT_EQ(a.PageNr(), -1);
  // The number is stored in the object as well as returned, so it can be handed on to the partner.
  const int first = a.NewPairNumber();
  const int second = b.NewPairNumber();
  EXPECT_NE(first, second);
  EXPECT_EQ(a.PairNumber, first);
  // Pair numbers never reach the description.
  EXPECT_EQ(a.GetDescription(false).find(std::to_string(first) + ";Width"), std::string::npos);
  EXPECT_EQ(a.GetDescription(false), "Type:0;Width:0;Height:0;Wrap:0;");
}

TEST_F(TextObjTest, AttachTakesTheFirstFreeSlotAndDetachFreesIt) {
  TParagraph* par = Top(body, u"abc");
  TQZTextObj* first = Anchor(par, 0, qzobjBookmark, 1);
  TQZTextObj* second = Anchor(par, 2, qzobjBookmark, 1);
  // Slot numbers start at 1 and 0 means no object, so slot n is found at TextObjects[n - 1].
  EXPECT_EQ(par->GetObjIndex(0), 1);
  EXPECT_EQ(par->GetObjIndex(2), 2);
  EXPECT_EQ(first->Attach(par), 1);  // already there: same slot

  first->Detach();
  EXPECT_EQ(first->OwnerPar, nullptr);
  EXPECT_EQ(par->GetObjIndex(0), 0);
  // Detaching leaves the character in the text. Its slot index drops to 0 and the remove flag
  // marks it, while the paragraph state records that there is something to clean up.
  EXPECT_NE(par->AttrWordAt(0) & kQZRemoveFlag, 0u);
  EXPECT_TRUE(par->HasState(parstate::HasRemoved));
  EXPECT_EQ(par->TextObjects.size(), 2u);  // the array does not shrink

  auto* third = new TQZTextObj();
  EXPECT_EQ(third->Attach(par), 1);  // the freed slot again
  // An object that still belongs to a paragraph is not moved: the answer is 0, and it has to be
  // detached first.
  EXPECT_EQ(second->Attach(Top(body, u"x")), 0);  // held by another paragraph
  // After Detach the paragraph no longer holds the object, so the test frees it itself.
  delete first;
  EXPECT_THROW(third->Attach(nullptr), EQZTextObjError);
}

TEST_F(TextObjTest, DetachAnnouncesASelectedObjectAndTheCursorForgetsIt) {
  TParagraph* par = Top(body, u"a");
  TQZTextObj* object = Anchor(par, 0, qzobjImage, 1);
  object->Mode |= kQZObjModeSelected;
  document.GetCursor().SelectedObject = object;
  document.GetCursor().SizedObject = object;
  // Drops the notes collected while the paragraph was set up, so that the check below sees those
  // of Detach alone.
  engine.Notes.clear();
  object->Detach();
  ASSERT_EQ(engine.Codes(), std::vector<int>{qznTextObjRemoving});
  EXPECT_EQ(engine.Notes[0].Obj, object);
  EXPECT_EQ(object->Mode & kQZObjModeSelected, 0u);
  // Both cursor pointers have to be cleared, since they would dangle once the object is deleted
  // below.
  EXPECT_EQ(document.GetCursor().SelectedObject, nullptr);
  EXPECT_EQ(document.GetCursor().SizedObject, nullptr);
  delete object;
}

TEST_F(TextObjTest, DestroyHandlerRunsFirstWhileTheObjectIsStillAttached) {
  TParagraph* par = Top(body, u"a");
  TQZTextObj* object = Anchor(par, 0, qzobjCode, 1);
  TParagraph* seen = nullptr;
  object->OnDestroy = [&](TQZTextObj* sender) { seen = sender->OwnerPar; };
  object->Detach();
  // Puts the object back into the first slot, which the destructor then has to empty. The handler
  // must run before that, or it would see no paragraph.
  object->Attach(par);
  delete object;
  EXPECT_EQ(seen, par);
  EXPECT_EQ(par->TextObjects[0], nullptr);
}

// Partners are found by nesting depth among objects of the same type. Going forward from the outer
// opening object, the inner opening one raises the depth, the inner closing one lowers it again,
// the bookmark is skipped, and the closing object at position 2 of the second paragraph matches.
TEST_F(TextObjTest, NestedPairsWithoutNumbersFindTheirOwnPartners) {
  // [outer a [inner b] c] across two paragraphs.
  TParagraph* first = Top(body, u"a b");
  TParagraph* second = Top(body, u"c");
  TQZTextObj* outerOpen = Anchor(first, 0, qzobjHyperlink, 2);
  TQZTextObj* innerOpen = Anchor(first, 3, qzobjHyperlink, 2);
  // Position 5 is the end of the paragraph by now: the outer object, "a", the blank, the inner
  // object and "b" take 0 to 4.
  TQZTextObj* innerClose = Anchor(first, 5, qzobjHyperlink, 3);
  TQZTextObj* bookmark = Anchor(second, 0, qzobjBookmark, 3);  // another type: not counted
  TQZTextObj* outerClose = Anchor(second, 2, qzobjHyperlink, 3);
  EXPECT_EQ(outerOpen->GetClosingObj(), outerClose);
  EXPECT_EQ(innerOpen->GetClosingObj(), innerClose);
  EXPECT_EQ(outerClose->GetOpeningObj(), outerOpen);
  EXPECT_EQ(innerClose->GetOpeningObj(), innerOpen);
  EXPECT_EQ(bookmark->GetOpeningObj(), nullptr);
  EXPECT_EQ(outerOpen->GetOpeningObj(), nullptr);  // an opening object has no opening partner

  TParagraph* par = nullptr;
  int position = 0;
  ASSERT_TRUE(outerOpen->FindClosingPos(par, position));
  EXPECT_EQ(par, second);
  EXPECT_EQ(position, 2);

  EXPECT_EQ(Narrow(innerOpen->GetEmbeddedText()), "b");
  // Objects are characters of the text; paragraphs are joined by a line feed.
  EXPECT_EQ(Narrow(outerClose->GetEmbeddedText()),
            "a \x02" "b\x03\n\x03" "c");
}

TEST_F(TextObjTest, PairNumbersTieAcrossOtherPairsOfTheSameType) {
  TParagraph* par = Top(body, u"xyz");
  TQZTextObj* open = Anchor(par, 0, qzobjSPANStyle, 2);
  TQZTextObj* strayOpen = Anchor(par, 2, qzobjSPANStyle, 2);
  TQZTextObj* strayClose = Anchor(par, 3, qzobjSPANStyle, 3);
  TQZTextObj* close = Anchor(par, 5, qzobjSPANStyle, 3);
  // Each closing object receives the number of its opening object. The outer two share one number
  // and the pair between them another, so the search from the outside has to pass over the inner
  // pair.
  const int number = open->NewPairNumber();
  close->SetPairNumber(number);
  strayOpen->NewPairNumber();
  strayClose->SetPairNumber(strayOpen->PairNumber);
  EXPECT_EQ(open->GetClosingObj(), close);
  EXPECT_EQ(close->GetOpeningObj(), open);
}

TEST_F(TextObjTest, SourceFromTheEmbeddedTextGetsAMailPrefixForAddresses) {
  TParagraph* par = Top(body, u"me@example.org");
  TQZTextObj* open = Anchor(par, 0, qzobjHyperlink, 2);
  // CharCount is read after the first insertion. It is 15, fourteen letters and the opening
  // object, so the closing object lands behind the last letter.
  Anchor(par, par->CharCount, qzobjHyperlink, 3);
  open->SetSource("stored");
  EXPECT_EQ(open->GetSource(), "stored");
  open->Mode |= kQZObjModeSourceIsText;
  // With this mode bit set the source is taken from the text between the pair, and an address gets
  // "mailto:" in front. The stored source is neither used nor overwritten.
  EXPECT_EQ(open->GetSource(), "mailto:me@example.org");
  EXPECT_EQ(open->StoredSource(), "stored");
}

TEST_F(TextObjTest, PositionModeAndSettersMarkTheParagraph) {
  TParagraph* par = Top(body, u"a");
  TQZTextObj* object = Anchor(par, 0, qzobjImage, 1);
  const auto changedAfter = [&](const std::function<void()>& change) {
    // Clearing the flag before each change makes the result speak for that one setter.
    par->ExcludeState(parstate::Changed);
    change();
    return par->HasState(parstate::Changed);
  };
  EXPECT_TRUE(changedAfter([&] { object->SetPositionMode(2); }));
  EXPECT_EQ(object->GetPositionMode(), 2);
  object->SetPositionMode(1);
  // The two position bits exclude each other: going from mode 2 to mode 1 has to clear the page
  // bit as well as set the paragraph bit.
  EXPECT_EQ(object->Mode & (kQZObjModeRelativeToPar | kQZObjModeRelativeToPage), kQZObjModeRelativeToPar);
  EXPECT_TRUE(changedAfter([&] { object->SetWrap(3); }));
  // The value 5 is rejected, so neither the wrap mode nor the paragraph changes. Setting a value
  // that is already there does not mark the paragraph either, which avoids measuring it for
  // nothing.
  EXPECT_FALSE(changedAfter([&] { object->SetWrap(5); }));
  EXPECT_EQ(object->Wrap(), 3);
  EXPECT_FALSE(changedAfter([&] { object->SetWrap(3); }));
  EXPECT_TRUE(changedAfter([&] { object->SetRelX(10); }));
  EXPECT_TRUE(changedAfter([&] { object->SetWidth(100); }));
  EXPECT_FALSE(changedAfter([&] { object->SetWidth(100); }));

  // A paired object is always in line and ignores the setter.
  TQZTextObj* paired = Anchor(par, 0, qzobjHyperlink, 2);
  // The bit is forced in past the setter to show that the getter answers 0 for a paired object
  // whatever its mode holds.
  paired->Mode |= kQZObjModeRelativeToPar;
  EXPECT_EQ(paired->GetPositionMode(), 0);
  paired->SetPositionMode(2);
  EXPECT_EQ(paired->Mode & kQZObjModeRelativeToPage, 0u);
}

TEST_F(TextObjTest, SingleProtectionObjectsAreMarked) {
  TQZTextObj single;
  single.SetObjType(qzobjTextProtection);
  EXPECT_NE(single.Mode & kQZObjModeSingleProtection, 0u);
  TQZTextObj paired;
  // The pair bits have to be there before the type, because SetObjType decides about the single
  // protection mark when the type is set.
  paired.Mode = kQZObjModePaired | kQZObjModeOpening;
  paired.SetObjType(qzobjTextProtection);
  EXPECT_EQ(paired.Mode & kQZObjModeSingleProtection, 0u);
}

TEST_F(TextObjTest, NamePatternsWithOneStar) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // The star needs at least one character: "ab*" does not match "ab", and "a*c" does not match
  // "ac". Letters are compared without regard to case, and a pattern without a star has to match
  // the whole name.
  const std::vector<Case> cases = {
      {"ab*", "abc", true},   {"ab*", "ABX", true},  {"ab*", "ab", false},
      {"*", "x", true},       {"*", "", false},      {"*c", "abc", true},
      {"a*c", "abbbc", true}, {"a*c", "ac", false},  {"abc", "ABC", true},
      {"abc", "abcd", false}, {"a*c", "abd", false},
  };
  TQZTextObj spaced;
  spaced.SetName("a b\tc");
  // Blank and tab each become an underscore, so "a b", a tab and "c" give "a_b_c".
  EXPECT_EQ(spaced.GetSafeName(), "a_b_c");
  for (const Case& c : cases) {
    TQZTextObj object;
    object.SetName(c.name);
    object.SetSource(c.name);
    EXPECT_EQ(object.NameMatches(c.pattern), c.matches) << c.pattern << " " << c.name;
    EXPECT_EQ(object.SourceMatches(c.pattern), c.matches) << c.pattern << " " << c.name;
  }
}

TEST_F(TextObjTest, StateFlagsFollowOpeningAndClosingObjects) {
  struct Case {
    std::uint8_t type;
    const char* name;
    std::uint16_t bit;
  };
  // The name matters for merge fields: "X_TOC_1" sets the contents bit instead of the merge field
  // bit. A type without a bit of its own, such as qzobjCode, leaves the state as it is.
  const std::vector<Case> cases = {{qzobjMergeField, "CITY", kQZInMergeField},
                                   {qzobjMergeField, "X_TOC_1", kQZInTOCField},
                                   {qzobjHyperlink, "", kQZInHyperlink},
                                   {qzobjBookmark, "", kQZInBookmark},
                                   {qzobjTextProtection, "", kQZInProtection},
                                   {qzobjCode, "", 0}};
  for (const Case& c : cases) {
    TQZTextObj open;
    open.ObjType = c.type;
    open.SetName(c.name);
    open.Mode = kQZObjModePaired | kQZObjModeOpening;
    TQZTextObj close;
    close.ObjType = c.type;
    close.SetName(c.name);
    close.Mode = kQZObjModePaired | kQZObjModeClosing;
    // A bit unrelated to the flags under test; it has to survive both setting and clearing.
    std::uint16_t state = 0x8000;
    // Called with false and true the opening object changes nothing, with true and false it adds
    // its bit. The closing object below takes the same bit away, which brings the state back to
    // 0x8000.
    open.UpdateStateFlags(state, false, true);
    EXPECT_EQ(state, 0x8000) << c.name;
    open.UpdateStateFlags(state, true, false);
    EXPECT_EQ(state, 0x8000 | c.bit) << int(c.type);
    close.UpdateStateFlags(state, true, true);
    EXPECT_EQ(state, 0x8000) << int(c.type);
  }
}

TEST_F(TextObjTest, DescriptionRoundTripsEveryStoredValue) {
  TParagraph* par = Top(body, u"a");
  TQZTextObj* object = Anchor(par, 0, qzobjImage, 1);
  object->SetObjMode(0x1 | 0x2 | 0x8 | 0x40 | 0x100 | 0x4000 | 0x20000 | 0x100000 |
                     kQZObjModeSourceIsText | kQZObjModeSelected);
  // Five bits go in, but only the lower four come back from the description, so the copy has 0xF.
  object->SetFrame(0x1F);
  // Names are written between double quotes, so quotes inside them are dropped and the copy is
  // called "Pic one".
  object->SetName("Pic \"one\"");
  object->StyleName = "Framed";
  // Sources are written between "[[" and "]]". A blank is put between doubled brackets and after a
  // final one, as the value would otherwise end too early; Params with its last bracket is treated
  // alike.
  object->SetSource("http://x/[[a]]b]");
  object->SetUseOwnStyle(true);
  object->OwnStyle->SetAttr(attr::CharFontSize, 1400);
  object->SetUseExtra(true);
  *object->Extra() = {"IF X", "plain", "", "q\"uote,comma"};
  object->SetParams("p=1;q=[2]");
  object->IParam = -7;
  object->CParam = 3;
  object->SetWidth(1440);
  object->SetHeight(-20);
  object->SetRelX(-5);
  object->SetRelY(6);
  object->SetWrap(2);
  const AnsiString text = object->GetDescription(false);

  TParagraph* other = Top(body, u"b");
  // The copy is anchored because the description contains a style, and it starts as another type
  // so that reading has to replace it.
  TQZTextObj* copy = Anchor(other, 0, qzobjCustom, 1);
  copy->SetDescription(text);
  EXPECT_EQ(copy->ObjType, qzobjImage);
  // Bits without a stored form (source is the text, selected) are not carried.
  EXPECT_EQ(copy->Mode, object->Mode & ~(kQZObjModeSourceIsText | kQZObjModeSelected));
  EXPECT_EQ(copy->Frame(), 0xF);
  EXPECT_EQ(copy->Name, "Pic one");
  EXPECT_EQ(copy->StyleName, "Framed");
  // Brackets that would end the value come back with a blank in between.
  EXPECT_EQ(copy->StoredSource(), "http://x/[ [a] ]b] ");
  ASSERT_NE(copy->OwnStyle, nullptr);
  EXPECT_EQ(copy->OwnStyle->GetAttrDef(attr::CharFontSize, 0), 1400);
  ASSERT_NE(copy->Extra(), nullptr);
  EXPECT_EQ(*copy->Extra(), *object->Extra());
  EXPECT_EQ(copy->Params(), "p=1;q=[2] ");
  EXPECT_EQ(copy->IParam, -7);
  EXPECT_EQ(copy->CParam, 3);
  EXPECT_EQ(copy->Width, 1440);
  EXPECT_EQ(copy->Height, -20);
  EXPECT_EQ(copy->RelX(), -5);
  EXPECT_EQ(copy->RelY(), 6);
  EXPECT_EQ(copy->Wrap(), 2);
  // Writing the copy gives the same text again: the blanks added once are not added a second time.
  EXPECT_EQ(copy->GetDescription(false), text);
  // Without the style parts.
  const AnsiString plain = object->GetDescription(true);
  EXPECT_EQ(plain.find("Class:"), std::string::npos);
  EXPECT_EQ(plain.find("Style:"), std::string::npos);
}

TEST_F(TextObjTest, DescriptionLeavesOutWhatIsEmptyOrHasNoSize) {
  struct Case {
    std::uint8_t type;
    const char* name;
    bool sized;
  };
  // For qzobjTextObject the name decides: "UNICODEC" has no size and any other name tried here has
  // one. Merge fields, protection and span styles are written without Width, Height and Wrap
  // whatever size they hold.
  for (const Case& c : std::vector<Case>{{qzobjMergeField, "F", false},
                                          {qzobjTextProtection, "", false},
                                          {qzobjSPANStyle, "", false},
                                          {qzobjTextObject, "UNICODEC", false},
                                          {qzobjTextObject, "OTHER", true},
                                          {qzobjCode, "", true},
                                          {qzobjCustom, "", true}}) {
    TQZTextObj object;
    object.ObjType = c.type;
    object.SetName(c.name);
    EXPECT_EQ(object.GetDescription(false).find("Width:") != std::string::npos, c.sized)
        << int(c.type) << c.name;
  }
  TQZTextObj merge;
  merge.ObjType = qzobjMergeField;
  merge.SetName("CITY");
  EXPECT_EQ(merge.GetDescription(false), "Type:1;Name:\"CITY\";");
}

TEST_F(TextObjTest, ReadingIgnoresUnknownKeysBadTypesAndTruncatedValues) {
  struct Case {
    const char* text;
    const char* description;  // what the object then writes
  };
  // Keys are matched without regard to case, and an unknown key is skipped together with its
  // bracketed value. A type of 99 is not accepted and stays 0. A value without its closing mark
  // runs to the end of the text. A number too large to hold reads as 0. Mode -1 has all bits set
  // and is written back as 524287, which is 2^19 - 1, so nineteen bits remain.
  const std::vector<Case> cases = {
      {"type:6;NAME:\"a\";Unknown:[[x]];width:5", "Type:6;Name:\"a\";Width:5;Height:0;Wrap:0;"},
      {"Type:99;Width:1", "Type:0;Width:1;Height:0;Wrap:0;"},
      {"Type:2;Source:[[unterminated", "Type:2;Source:[[unterminated]];"},
      {"Type:2;Name:\"open", "Type:2;Name:\"open\";"},
      {"Type:", "Type:0;Width:0;Height:0;Wrap:0;"},
      {";;;:::[[", "Type:0;Width:0;Height:0;Wrap:0;"},
      {"Mode:-1", "Type:0;Mode:524287;Width:0;Height:0;Wrap:0;"},
      {"Width:99999999999999", "Type:0;Width:0;Height:0;Wrap:0;"},
  };
  for (const Case& c : cases) {
    TQZTextObj object;
    object.SetDescription(c.text);
    EXPECT_EQ(object.GetDescription(false), c.description) << c.text;
  }
}

TEST_F(TextObjTest, OwnAttributesNeedAParagraph) {
  TQZTextObj loose;
  EXPECT_THROW(loose.SetUseOwnStyle(true), EQZTextObjError);
  // A Style entry goes through the same check, so reading a description can throw too; the object
  // has to be attached before a text with a style is read.
  EXPECT_THROW(loose.SetDescription("Type:0;Style:[[fs:1200;]];"), EQZTextObjError);
  // EXPECT_THROW checks only the type, so the call is repeated here to compare the message.
  try {
    loose.SetUseOwnStyle(true);
  } catch (const EQZTextObjError& e) {
    EXPECT_EQ(e.Message(), "Textobject must be attached to paragraph!");
  }
}

TEST_F(TextObjTest, CloneCopiesTheFrameAndAssignDoesNot) {
  TParagraph* par = Top(body, u"a");
  TQZTextObj* source = Anchor(par, 0, qzobjImage, 1);
  source->SetFrame(4);
  source->SetName("n");
  source->SetSource("s");
  source->SetUseOwnStyle(true);
  source->OwnStyle->SetAttr(attr::CharFontSize, 900);
  source->SetUseExtra(true);
  source->Extra()->push_back("line");
  int paints = 0;
  source->OnPaint = [&](TQZTextObj*, pw::TCanvas*, int, int, int, int) { ++paints; };

  TParagraph* target = Top(body, u"b");
  std::unique_ptr<TQZTextObj> clone(source->CloneForParagraph(target));
  EXPECT_EQ(clone->Frame(), 4);
  EXPECT_EQ(clone->OwnerPar, target);
  EXPECT_EQ(clone->PageNr(), 0);
  // CloneForParagraph sets the owner but takes no slot and no character in the text, so no
  // position is found.
  EXPECT_EQ(clone->GetPosInPar(), -1);  // bound, not attached
  ASSERT_NE(clone->OwnStyle, nullptr);
  // The style is copied, not shared; changing the clone's attributes must not reach the source.
  EXPECT_NE(clone->OwnStyle, source->OwnStyle);
  EXPECT_EQ(clone->OwnStyle->GetAttrDef(attr::CharFontSize, 0), 900);
  clone->OnPaint(clone.get(), nullptr, 0, 0, 0, 0);
  EXPECT_EQ(paints, 1);
  // The clone was never entered in the paragraph, so it is unbound before the smart pointer frees
  // it.
  clone->OwnerPar = nullptr;

  std::unique_ptr<qz::TQZTextObj> bare(source->Clone());
  EXPECT_EQ(static_cast<TQZTextObj*>(bare.get())->OwnStyle, nullptr);  // no paragraph, no style

  TQZTextObj* assigned = Anchor(target, 0, qzobjCustom, 1);
  assigned->SetUseExtra(true);
  assigned->Assign(*source);
  // Assign leaves the target's own frame alone, here 0, although the source has 4, while the name
  // and the extra lines are taken over.
  EXPECT_EQ(assigned->Frame(), 0);
  EXPECT_EQ(assigned->Name, "n");
  ASSERT_NE(assigned->Extra(), nullptr);
  EXPECT_EQ(*assigned->Extra(), std::vector<AnsiString>{"line"});
  TQZTextObj empty;
  // Assigning from an object without extra lines or style removes those of the target instead of
  // keeping them.
  assigned->Assign(empty);
  EXPECT_EQ(assigned->Extra(), nullptr);
  EXPECT_EQ(assigned->OwnStyle, nullptr);
}

// An embedded object the documents register and free.
class Picture : public TQZObject {
 public:
  using TQZObject::TQZObject;
  AnsiString ClassName() const override { return ClassNameText; }
  // The class name text is not carried over, so a clone reports "TQZOImage" whatever its source
  // was set to.
  TQZObject* Clone(TQZRTFDataCollection* document) const override { return new Picture(document); }
  AnsiString ClassNameText = "TQZOImage";
};

TEST_F(TextObjTest, EmbeddedObjectsAreSharedInOneDocumentAndCopiedForAnother) {
  TParagraph* par = Top(body, u"a");
  TQZTextObj* source = Anchor(par, 0, qzobjCustom, 1);
  auto* picture = new Picture(&document);
  // Setting the reference also sets the type: the class name "TQZOImage" turns the custom object
  // into an image.
  source->SetObjRef(picture);
  EXPECT_EQ(source->ObjType, qzobjImage);
  EXPECT_TRUE(source->IsPictureObj());
  EXPECT_EQ(document.OwnedObjectCount(), 1);
  EXPECT_NE(source->GetDescription(false).find("Object:" + std::to_string(source->RunningNr()) + ";"),
            std::string::npos);

  std::unique_ptr<TQZTextObj> same(source->CloneForParagraph(Top(body, u"b")));
  // Within one document both text objects point to the same picture, and its count of owned
  // objects does not depend on how many refer to it.
  EXPECT_EQ(same->GetObjRef(), picture);
  same->OwnerPar = nullptr;

  // Declared before the document that uses them, so the properties are destroyed after it.
  TQZRTFProps otherProps;
  TQZRTFDataCollection other;
  other.SetRTFProps(&otherProps);
  TQZRTFDataBlock* otherBody = other.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  std::unique_ptr<TQZTextObj> copied(source->CloneForParagraph(Top(otherBody, u"c")));
  ASSERT_NE(copied->GetObjRef(), nullptr);
  // A picture belongs to one document, so a paragraph of another one gets a clone, registered with
  // and freed by that document.
  EXPECT_NE(copied->GetObjRef(), picture);
  EXPECT_EQ(other.OwnedObjectCount(), 1);
  copied->OwnerPar = nullptr;

  // A text box is no picture and clears the further flag 0x20000.
  TQZTextObj* box = Anchor(par, 0, qzobjImage, 1);
  // Set beforehand so that its removal by SetObjRef can be seen.
  box->Mode |= kQZObjModeNotTextBox;
  auto* textBox = new Picture(&document);
  textBox->ClassNameText = "TQZORTFTextBox";
  box->SetObjRef(textBox);
  EXPECT_FALSE(box->IsPictureObj());
  EXPECT_EQ(box->Mode & kQZObjModeNotTextBox, 0u);
}

TEST_F(TextObjTest, ParagraphsMakeTheirObjectsOfThisClass) {
  TParagraph* par = Top(body, u"ab");
  // The cast gives null if the paragraph created an object of another class, which is what this
  // test guards against.
  auto* made = dynamic_cast<TQZTextObj*>(par->CreateObjectAt(1, qzobjHyperlink, 0, false, true));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsOpeningTag());
  EXPECT_EQ(made->GetPosInPar(), 1);
}

TEST_F(TextObjTest, HidingAKindMeasuresEveryParagraphWithObjectsAgain) {
  TParagraph* plain = Top(body, u"plain");
  TParagraph* withObject = Top(body, u"x");
  Anchor(withObject, 0, qzobjBookmark, 1);
  // Inserting text and objects has marked both paragraphs, so the flag is cleared to show which
  // one the hiding marks.
  for (TParagraph* par : {plain, withObject}) par->ExcludeState(parstate::Changed);
  engine.Notes.clear();
  TCharacterAttr* bookmarks = document.DisplayAttr(qzdkBookmark);
  bookmarks->SetHidden(true);
  EXPECT_TRUE(withObject->HasState(parstate::Changed));
  EXPECT_FALSE(plain->HasState(parstate::Changed));
  // One note covers the whole change however many paragraphs are marked, and it carries the
  // display attribute, not a text object.
  ASSERT_EQ(engine.Codes(), std::vector<int>{qznTextChanged});
  EXPECT_EQ(engine.Notes[0].Obj, bookmarks);
  EXPECT_TRUE(document.DisplayAttr(qzdkHidden)->GetHidden());  // hidden text starts hidden
}

TEST_F(TextObjTest, InSelectionWhenChosenOrBetweenTheSelectionsEnds) {
  TParagraph* first = Top(body, u"abcdef");
  TParagraph* second = Top(body, u"gh");
  // After the three insertions the objects stand at 1, 4 and 7. With the selection running from 3
  // to 6 only the one at 4 lies inside.
  TQZTextObj* early = Anchor(first, 1, qzobjHyperlink, 1);
  TQZTextObj* inside = Anchor(first, 4, qzobjHyperlink, 1);
  TQZTextObj* late = Anchor(first, 7, qzobjHyperlink, 1);
  TQZTextObj* next = Anchor(second, 0, qzobjHyperlink, 1);
  TQZRTFDataCursor& cursor = document.GetCursor();
  EXPECT_FALSE(inside->IsInSelection());  // nothing selected
  cursor.SelAnchorPar = first;
  cursor.SelAnchorPos = 3;
  cursor.SelEndPar = first;
  cursor.SelEndPos = 6;
  EXPECT_FALSE(early->IsInSelection());
  EXPECT_TRUE(inside->IsInSelection());
  EXPECT_FALSE(late->IsInSelection());
  EXPECT_TRUE(next->IsInSelection());  // a later paragraph: the end is not compared there
  // Without an anchor paragraph there is no range, so being the cursor's selected object is what
  // counts.
  cursor.SelAnchorPar = nullptr;
  cursor.SelectedObject = early;
  EXPECT_TRUE(early->IsInSelection());
  cursor.SelectedObject = nullptr;
}

TEST(TextObjListTest, GrowsByFiftyAndChecksIndexes) {
  TQZTextObjList list;
  EXPECT_EQ(list.Capacity(), 20);
  EXPECT_EQ(list.Last(), nullptr);
  // The list does not own its items; this vector frees them.
  std::vector<std::unique_ptr<TQZTextObj>> objects;
  for (int i = 0; i < 21; ++i) {
    objects.push_back(std::make_unique<TQZTextObj>());
    list.Add(objects.back().get());
  }
  // The 21st item no longer fits the first 20 places, so the capacity grows by 50 to 70.
  EXPECT_EQ(list.Capacity(), 70);
  list.SetItemTag(3, 42);
  list.Delete(2);
  EXPECT_EQ(list.GetItem(2), objects[3].get());
  // Tags move with their items: deleting index 2 brings item 3 and its tag 42 down to index 2.
  EXPECT_EQ(list.GetItemTag(2), 42);
  EXPECT_EQ(list.Last(), objects.back().get());
  // Of 21 items 20 are left, so 0 to 19 are valid and these two lie just outside.
  for (int bad : {-1, 20}) {
    try {
      list.GetItem(bad);
      ADD_FAILURE() << bad;
    } catch (const EQZTextObjError& e) {
      EXPECT_EQ(e.Message(), "Index value " + std::to_string(bad) + " for this TQZTextObjList is incorrect");
    }
  }
}

TEST(CommaTextTest, RoundTripsAwkwardItems) {
  // The empty list and the list with one empty item have to be written differently, or reading
  // could not tell them apart. Commas, quotes and blanks inside items need quoting as well.
  const std::vector<std::vector<AnsiString>> lists = {
      {}, {"a"}, {""}, {"a", ""}, {"", "b"}, {"two words", "x,y", "q\"q", " lead"}, {"\"", ","}};
  for (const auto& items : lists) {
    std::vector<AnsiString> back;
    QZSetCommaText(back, QZCommaText(items));
    EXPECT_EQ(back, items) << QZCommaText(items);
  }
  std::vector<AnsiString> read;
  // Outside quotes a blank separates items just as a comma does, and an item whose quote is never
  // closed runs to the end.
  QZSetCommaText(read, "a b,\"c");
  EXPECT_EQ(read, (std::vector<AnsiString>{"a", "b", "c"}));
}

}  // namespace
}  // namespace qz::doc::testing
