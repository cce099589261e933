// Paragraphs as text: the string-list view of a data block, plain, partial and 8-bit texts,
// tag names both ways, list number texts of numbering styles and of outline styles, and the
// paragraph list of cell selections.
#include <gtest/gtest.h>

#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/paragraph_strings.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz {
namespace {

using testing::FakeTextObj;

// Each test works on the fixture's body block through this one view. Lines() asks GetCount() again
// on every step and reads with Get(), so a comparison with it checks the two methods together.
class ParagraphStringsTest : public testing::ParagraphTreeTest {
 protected:
  TQZRtfStrings lines{&body};

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < lines.GetCount(); ++i) out.push_back(lines.Get(i));
    return out;
  }
};

// ---------------------------------------------------------------- the string view

TEST_F(ParagraphStringsTest, AddIntoAnEmptyBlockMakesTheFirstParagraph) {
  // The value is set before the first Add so that it can be found again in the character word of
  // the new paragraph.
  document.WritingIndex = 5;
  EXPECT_EQ(0, lines.Add("one"));
  ASSERT_NE(nullptr, body.FirstPar);
  EXPECT_EQ(u"one", body.FirstPar->GetPlainText());
  EXPECT_EQ(5u, body.FirstPar->CharAttr[0]);
  EXPECT_EQ(1, lines.Add("two"));
  // One request per Add: two calls, two requests.
  EXPECT_EQ(2, document.ReformatRequests);
  // A batch asks for one reformat however many lines it brings, and an empty batch asks for none,
  // so the count goes from 2 to 3 and stays there.
  lines.AddStrings({"three", "four"});
  lines.AddStrings({});
  EXPECT_EQ(3, document.ReformatRequests);
  EXPECT_EQ((std::vector<std::string>{"one", "two", "three", "four"}), Lines());
}

TEST_F(ParagraphStringsTest, InsertTakesTheLineIndexOrGoesLast) {
  lines.AddStrings({"a", "b", "c"});
  lines.Insert(1, "new");
  EXPECT_EQ((std::vector<std::string>{"a", "new", "b", "c"}), Lines());
  // Index 10 lies past the four lines, so the text is appended instead of being refused as Get,
  // Put and Delete would do.
  lines.Insert(10, "end");
  lines.Insert(0, "start");
  EXPECT_EQ((std::vector<std::string>{"start", "a", "new", "b", "c", "end"}), Lines());
  // Two views over one block hold no lines of their own: what goes in through this one is read
  // back through the fixture's view.
  TQZRtfStrings empty(&body);
  body.Clear();
  empty.Insert(3, "only");
  EXPECT_EQ((std::vector<std::string>{"only"}), Lines());
}

TEST_F(ParagraphStringsTest, TablesCountAsOneLineAndKeepTheirTextOnPut) {
  lines.AddStrings({"a", "b"});
  TParagraph* table = Table(2, 2);
  // The block now holds a, the table and b at its top level. The rows and cells below the table
  // are not lines, hence the count of 3 and the table at index 1.
  body.FirstPar->InsertAfter(table);
  EXPECT_EQ(3, lines.GetCount());
  EXPECT_EQ(table, lines.GetPar(1));
  document.ReformatRequests = 0;
  // A table has no text to replace, so the cells stay as they are, yet the call still asks for its
  // reformat.
  lines.Put(1, "ignored");
  // substr(2) cuts off the leading "a|" of the first line.
  EXPECT_EQ("<table>|<tr>|r0c0|r0c1|<tr>|r1c0|r1c1|b", Order().substr(2));
  EXPECT_EQ(1, document.ReformatRequests);
  lines.Put(2, "B");
  EXPECT_EQ("B", lines.Get(2));
  // Setting the lock by hand suppresses only the request: the count stays at 2, one for the table
  // and one for "B", while the text still changes to "C".
  lines.Locked = true;
  lines.Put(2, "C");
  EXPECT_EQ(2, document.ReformatRequests);
  EXPECT_EQ("C", lines.Get(2));
}

TEST_F(ParagraphStringsTest, LinesOutsideTheBlockAreWrongIndexes) {
  lines.Delete(0);  // an empty block: nothing to delete, nothing raised
  lines.AddStrings({"a", "b"});
  // With two lines the valid indexes are 0 and 1; the cases are one below, the count itself and
  // one far beyond.
  for (int index : {-1, 2, 5}) {
    // The try block is there to read the message, and ADD_FAILURE catches the case that Get
    // returns normally.
    try {
      lines.Get(index);
      ADD_FAILURE() << index;
    } catch (const EQZParagraphError& error) {
      EXPECT_EQ("Wrong Index", error.Message());
    }
    EXPECT_THROW(lines.Put(index, "x"), EQZParagraphError);
    EXPECT_THROW(lines.Delete(index), EQZParagraphError);
  }
  lines.Delete(0);
  EXPECT_EQ((std::vector<std::string>{"b"}), Lines());
  lines.Clear();
  EXPECT_EQ(0, lines.GetCount());
}

TEST_F(ParagraphStringsTest, ObjectsShowOnlyUnderACodePage) {
  lines.Add("ab");
  // The object sits at position 0 with the character code 3. Without a code page Get leaves that
  // code out; with one it comes through as a byte.
  body.FirstPar->InsertObject(0, new FakeTextObj(qzobjBookmark), 3, 0);
  EXPECT_EQ("ab", lines.Get(0));
  lines.CodePage = 1252;
  // The literal is in two pieces because a and b are hex digits and would otherwise be read as
  // part of the escape.
  EXPECT_EQ(std::string("\x03" "ab"), lines.Get(0));
}

TEST_F(ParagraphStringsTest, TextComesInThroughTheCodePage) {
  // In code page 1251 the byte C0 is the Cyrillic capital A, U+0410. Get converts back with the
  // same page, so the byte survives the round trip.
  lines.CodePage = 1251;
  lines.Add("\xC0");
  EXPECT_EQ(u"\u0410", body.FirstPar->GetPlainText());
  EXPECT_EQ("\xC0", lines.Get(0));
  lines.Put(0, "\xE9");  // Put converts with the system code page
  // Through 1251 the byte E9 would have become U+0439, so this result tells the two conversions
  // apart. It needs a system code page that maps E9 to U+00E9, as 1252 does.
  EXPECT_EQ(u"\u00E9", body.FirstPar->GetPlainText());
}

TEST_F(ParagraphStringsTest, UpdateBracketsNestAndReformatOnceAtTheEnd) {
  // Two opening calls need two closing ones. The inner EndUpdate leaves the view locked, and only
  // the outer one unlocks it and asks for the single reformat that covers both changes.
  lines.BeginUpdate();
  lines.BeginUpdate();
  EXPECT_TRUE(lines.Locked);
  lines.Add("a");
  lines.Insert(0, "b");
  lines.EndUpdate();
  EXPECT_TRUE(lines.Locked);
  EXPECT_EQ(0, document.ReformatRequests);
  lines.EndUpdate();
  EXPECT_FALSE(lines.Locked);
  EXPECT_EQ(1, document.ReformatRequests);
  lines.EndUpdate();  // unbalanced: ignored
  EXPECT_EQ(1, document.ReformatRequests);
}

// ---------------------------------------------------------------- texts of a paragraph

TEST_F(ParagraphStringsTest, PlainPartialAndAnsiTexts) {
  TParagraph* par = Top(u"a\u00E9b");
  par->InsertObject(1, new FakeTextObj(qzobjImage), 1, 0);
  // The tab goes in front last, so the final positions are 0 tab, 1 a, 2 the object code, 3 U+00E9
  // and 4 b; the calls below count on this order.
  par->InsertText(0, u"\t", 0);
  EXPECT_EQ(u"\ta\u00E9b", par->GetPlainText());  // tab 9 stays, the object code goes
  EXPECT_EQ(u"a\x01", par->GetSubText(1, 2));
  // A length past the end is cut to what is there. A zero or negative length, or a start beyond
  // the text, gives an empty string.
  EXPECT_EQ(u"\u00E9b", par->GetSubText(3, 100));
  EXPECT_EQ(u"", par->GetSubText(2, 0));
  EXPECT_EQ(u"", par->GetSubText(2, -4));
  EXPECT_EQ(u"", par->GetSubText(9, 2));
  // Unlike GetPlainText, the 8-bit text keeps the object code 1.
  EXPECT_EQ(std::string("\ta\x01\xE9" "b"), par->GetTextAnsi(1252));
  EXPECT_EQ("", Top()->GetTextAnsi(1252));
}

TEST_F(ParagraphStringsTest, MatchAnsiAtPositions) {
  TParagraph* par = Top(u"Caf\u00E9 Ole");
  // The text has positions 0 to 7. "lex" at 6 fails because the paragraph ends after "le";
  // position 8, position -1 and an empty text do not match either. The byte C9 matches E9 when
  // case is ignored, so folding reaches beyond ASCII.
  const struct {
    int pos;
    const char* text;
    bool caseSensitive;
    bool match;
  } cases[] = {
      {0, "Caf", true, true},       {0, "caf", true, false},      {0, "caf", false, true},
      {3, "\xE9", true, true},      {3, "\xC9", false, true},     {3, "\xC9", true, false},
      {5, "OLE", false, true},      {5, "Olé", false, false},     {6, "lex", false, false},
      {0, "", false, false},        {-1, "C", false, false},      {7, "e", true, true},
      {8, "e", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.match, par->MatchAnsiAt(c.pos, c.text, c.caseSensitive)) << c.pos << " " << c.text;
}

// ---------------------------------------------------------------- tag names

TEST_F(ParagraphStringsTest, TagNamesOfTheKinds) {
  // Every case gets this style, but its name comes out only for ptBLevel without a custom tag.
  TQZRTFStyleElement* style = props.Styles().AddStyle("Level Style", kQZAllUsers);
  const struct {
    std::uint8_t kind;
    bool cell, header;
    const char* custom;
    const char* tag;
  } cases[] = {
      {ptDiv, false, false, nullptr, ""},        {ptDiv, true, false, nullptr, "td"},
      {ptP, true, true, nullptr, "th"},          {ptP, false, false, "box", "box"},
      {ptLi, false, false, nullptr, "li"},       {ptCode, false, false, nullptr, "CODE"},
      {ptCode, false, false, "pre", "pre"},      {ptTag, false, false, nullptr, ""},
      {ptTag, false, false, "x-y", "x-y"},       {ptCom, false, false, nullptr, "COMMENT"},
      {ptTable, false, false, nullptr, "table"}, {ptRow, false, false, nullptr, "tr"},
      {ptBLevel, false, false, nullptr, "Level Style"},
      {ptCLevel, false, false, "lvl", "lvl"},    {ptGroup, false, false, nullptr, "REP_GROUP"},
      {ptHeader, false, false, nullptr, "REP_HEADER"}, {ptData, false, false, nullptr, "REP_DATA"},
      {ptFooter, false, false, nullptr, "REP_FOOTER"}, {ptOl, false, false, nullptr, "DIR"},
      {16, false, false, nullptr, "unchanged"},
  };
  for (const auto& c : cases) {
    TParagraph* par = Top();
    par->ParType = c.kind;
    par->SetStyleID(style->ID());
    if (c.cell) par->IncludeState(parstate::Cell);
    if (c.header) par->IncludeState(parstate::HeaderRow);
    // CustomTag holds the number under which the document keeps the name, not the name itself.
    if (c.custom != nullptr) par->CustomTag = document.AddTagName(c.custom);
    // The preset text separates a kind that yields an empty name, such as a plain ptDiv, from kind
    // 16, for which the string is not touched.
    AnsiString tag = "unchanged";
    par->GetTagName(tag);
    EXPECT_EQ(c.tag, tag) << int(c.kind);
  }
}

TEST_F(ParagraphStringsTest, ListContainersAreDirUlOrOlByTheirNumbering) {
  TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
  TQZRTFStyleElement* bullets = numbering.AddStyle("", kQZAllUsers);
  // The number mode of the list's style decides the tag: 19 reads as UL and 1 as OL. A list that
  // names no numbering style is a DIR.
  bullets->TextStyle().SetAttr(attr::NumberMode, 19);
  TQZRTFStyleElement* numbers = numbering.AddStyle("", kQZAllUsers);
  numbers->TextStyle().SetAttr(attr::NumberMode, 1);
  TParagraph* list = Top();
  list->ParType = ptOl;
  AnsiString tag;
  list->GetTagName(tag);
  EXPECT_EQ("DIR", tag);
  list->SetAttr(attr::NumberStyle, bullets->ID());
  list->GetTagName(tag);
  EXPECT_EQ("UL", tag);
  list->SetAttr(attr::NumberStyle, numbers->ID());
  list->GetTagName(tag);
  EXPECT_EQ("OL", tag);
}

TEST_F(ParagraphStringsTest, SetTagNameReadsKindsBack) {
  const struct {
    const char* tag;
    bool startsCell;
    std::uint8_t kind;
    bool cell, header;
  } cases[] = {
      {"TH", false, ptDiv, true, true},      {"td", false, ptDiv, true, false},
      {"li", false, ptLi, false, false},     {"li", true, ptP, true, true},  // a cell keeps its kind
      {"code", false, ptCode, false, false}, {"Table", false, ptTable, false, false},
      {"TR", false, ptRow, false, false},    {"rep_group", false, ptGroup, false, false},
      {"REP_HEADER", false, ptHeader, false, false}, {"REP_DATA", false, ptData, false, false},
      {"REP_FOOTER", false, ptFooter, false, false}, {"DIR", false, ptOl, false, false},
      {"ol", false, ptOl, false, false},     {"UL", false, ptOl, false, false},
      {"", false, ptDiv, false, false},
  };
  for (const auto& c : cases) {
    TParagraph* par = Top();
    // The paragraph starts with a kind, a custom tag and the header bit that the call has to
    // overwrite: "td" must clear the header bit, and no earlier custom tag may remain.
    par->ParType = ptP;
    par->CustomTag = 3;
    par->IncludeState(parstate::HeaderRow);
    if (c.startsCell) par->IncludeState(parstate::Cell);
    par->SetTagName(c.tag);
    EXPECT_EQ(c.kind, par->ParType) << c.tag;
    EXPECT_EQ(c.cell, par->IsCell()) << c.tag;
    // The header bit is compared for cells only, because it was set above for every case.
    if (c.cell) {
      EXPECT_EQ(c.header, par->HasState(parstate::HeaderRow)) << c.tag;
    }
    EXPECT_EQ(0, par->CustomTag) << c.tag;
  }
}

TEST_F(ParagraphStringsTest, UnknownTagNamesAreRegisteredAsCustomTags) {
  TParagraph* first = Top();
  TParagraph* second = Top();
  // An unknown name makes the paragraph a ptP whose custom tag number points to the registered
  // name. The second use finds the same entry, so the document's list stays at one name.
  first->SetTagName("aside");
  second->SetTagName("aside");
  EXPECT_EQ(ptP, first->ParType);
  EXPECT_NE(0, first->CustomTag);
  EXPECT_EQ(first->CustomTag, second->CustomTag);
  EXPECT_EQ(1u, document.CustomTagNames.size());
  AnsiString tag;
  first->GetTagName(tag);
  EXPECT_EQ("aside", tag);
}

// ---------------------------------------------------------------- number texts

class NumberTextTest : public ParagraphStringsTest {
 protected:
  // An outline of numbered paragraphs: level 1 items 1..3, then level 2 items 1..2.
  void Outline() {
    TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
    level1 = numbering.FindOrAddOutlineStyle(2, 1);
    level2 = numbering.FindOrAddOutlineStyle(2, 2);
    level1->TextStyle().SetAttr(attr::NumberMode, 1);
    level2->TextStyle().SetAttr(attr::NumberMode, 1);
    const std::pair<int, int> items[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}};
    for (auto [level, number] : items) {
      TParagraph* par = Top(u"item");
      // All five items name the number of level 1; NumberLevel then selects the style within the
      // outline. The values are set by hand, so no numbering pass is needed.
      par->SetAttr(attr::NumberStyle, level1->Number());
      par->SetAttr(attr::NumberLevel, level);
      par->NumberValue = number;
      pars.push_back(par);
    }
  }
  std::u16string Text(TParagraph* par, bool withoutOutline = false) {
    TQZTextStyle* definition = nullptr;
    WideString text;
    par->GetNumberText(definition, withoutOutline, text);
    return text;
  }

  TQZRTFNumberingStyle* level1 = nullptr;
  TQZRTFNumberingStyle* level2 = nullptr;
  std::vector<TParagraph*> pars;
};

TEST_F(NumberTextTest, LevelPlaceholdersGiveTheNumbersOfTheEnclosingItems) {
  Outline();
  // The length 3 is given because the template begins with a zero character, which would end an
  // ordinary string. Character 0 stands for the level 1 number and character 1 for the level 2
  // number, so the second sub-item below item 3 reads "3.2".
  level2->TextStyle().SetStringAttr(attr::NumberTEXT, std::u16string(u"\0.\x01", 3));
  EXPECT_EQ(u"3.2", Text(pars[4]));
  // The style caches only the number of its own level, not the composed text.
  EXPECT_EQ(u"2", level2->CachedText);
  EXPECT_EQ(u"3.1", Text(pars[3]));
  TQZTextStyle* definition = nullptr;
  WideString text;
  pars[4]->GetNumberText(definition, false, text);
  EXPECT_EQ(&level2->TextStyle(), definition);
}

TEST_F(NumberTextTest, ATemplateWithoutPlaceholdersFollowsTheNumber) {
  Outline();
  // Without a placeholder the number is written first and the template after it: 2 and " -".
  level1->TextStyle().SetStringAttr(attr::NumberTEXT, u" -");
  EXPECT_EQ(u"2 -", Text(pars[1]));
}

TEST_F(NumberTextTest, TextsBeforeAndAfterAndThePreviousLevels) {
  Outline();
  level1->SetTextA(u".");
  level2->SetTextB(u"(");
  level2->SetTextA(u")");
  EXPECT_EQ(u"3.", Text(pars[2]));
  EXPECT_EQ(u"(2)", Text(pars[4]));
  // Now the level 1 text is put in front complete with its own text after, "3.", and "(2)"
  // follows. Passing true for withoutOutline leaves that front part out again.
  level2->SetUsePrev(true);
  EXPECT_EQ(u"3.(2)", Text(pars[4]));
  EXPECT_EQ(u"(2)", Text(pars[4], true));
  level2->TextStyle().SetAttr(attr::NumberMode, 5);  // small letters
  EXPECT_EQ(u"3.(b)", Text(pars[4]));
}

TEST_F(NumberTextTest, ParagraphsWithoutNumberingHaveNoText) {
  TParagraph* par = Top(u"plain");
  par->NumberValue = 5;
  // A pointer that is not null, and never followed, and a stale text show that the call resets
  // both outputs even when there is no numbering.
  TQZTextStyle* definition = reinterpret_cast<TQZTextStyle*>(&par);
  WideString text = u"stale";
  par->GetNumberText(definition, false, text);
  EXPECT_EQ(u"", text);
  EXPECT_EQ(nullptr, definition);
}

TEST_F(NumberTextTest, StyleControlledOutlinesPutTheParentNumbersInFront) {
  document.FormatOptionsEx |= qzfNumberingControlledByStyles;
  TQZRTFStyleElement* heading1 = props.Styles().AddStyle("Heading 1", kQZAllUsers);
  heading1->TextStyle().SetAttr(attr::NumberMode, 1);
  heading1->TextStyle().SetAttr(attr::NumberLevel, 1);
  heading1->TextStyle().SetStringAttr(attr::NumberTEXTA, u".");
  TQZRTFStyleElement* heading2 = props.Styles().AddStyle("Heading 2", kQZAllUsers);
  heading2->TextStyle().SetAttr(attr::NumberMode, 1);
  heading2->TextStyle().SetAttr(attr::NumberLevel, 2);
  TParagraph* chapter = Top(u"chapter");
  chapter->SetStyleID(heading1->ID());
  chapter->NumberValue = 4;
  // An unnumbered paragraph between chapter and section must not stop the search for the parent
  // number.
  TParagraph* body1 = Top(u"text");
  TParagraph* section = Top(u"section");
  section->SetStyleID(heading2->ID());
  section->NumberValue = 1;
  (void)body1;
  EXPECT_EQ(u"4.", Text(chapter));
  // The chapter's "4." is followed by the section's 1; the second heading style has no text after.
  EXPECT_EQ(u"4.1", Text(section));
  EXPECT_EQ(u"1", Text(section, true));
  TParagraph* own = Top(u"own");
  own->SetAttr(attr::NumberMode, 3);  // its own numbering: small Roman numerals
  own->NumberValue = 4;
  EXPECT_EQ(u"iv", Text(own));
  document.FormatOptionsEx = 0;
}

// ---------------------------------------------------------------- the paragraph list

TEST(ParagraphListTest, WalkingBackwardsEndsWithNull) {
  TQZRTFProps props;
  TParagraph a(&props, nullptr), b(&props, nullptr), c(&props, nullptr);
  TQZParagraphList list;
  // An empty list has no last item and no current one.
  EXPECT_FALSE(list.Last());
  EXPECT_EQ(nullptr, list.GetCurrent());
  for (TParagraph* par : {&a, &b, &c}) list.Add(par);
  std::vector<TParagraph*> walked;
  ASSERT_TRUE(list.Last());
  // Stepping back from the first item leaves no current paragraph, which is what ends the loop.
  for (; list.GetCurrent() != nullptr; list.Prev()) walked.push_back(list.GetCurrent());
  EXPECT_EQ((std::vector<TParagraph*>{&c, &b, &a}), walked);
  list.Current = 2;
  // The step off the last item still returns true although nothing is current afterwards; only the
  // next call returns false. Loops should therefore test GetCurrent().
  EXPECT_TRUE(list.Next());
  EXPECT_EQ(nullptr, list.GetCurrent());
  EXPECT_FALSE(list.Next());
}

}  // namespace
}  // namespace qz
