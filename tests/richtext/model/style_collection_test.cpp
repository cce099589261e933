/*
 * Checks a collection of named styles: how entries get their numbers and names, how they are
 * found, and how the collection is written to text, loaded again or imported into another store.
 * Styles refer to each other by number, but saved text and imports carry names, so much of the
 * work is turning one into the other without losing links. The text tests replace the style
 * reader, the style writer and the paragraph walk with simple functions. Those hooks are shared by
 * the whole process, so the fixture sets them before each test and resets them afterwards.
 */
#include "richtext/model/style_collection.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/code_page.h"
#include "platform/core/str_convert.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/model/fake_document.h"

namespace qz {
namespace {

class StyleCollectionTest : public ::testing::Test {
 protected:
  // Goes through AddStyle, which trims the name and returns an existing entry of that name instead
  // of a second one. Tests that need duplicates or unfinished entries call styles.Add() instead.
  TQZRTFStyleElement* Add(const char* name, std::uint32_t usedBy = kQZAllUsers) {
    return styles.AddStyle(name, usedBy);
  }

  TQZRTFProps props;
  // Refers to the collection inside props, so props has to be declared first.
  TQZRTFStyleCollection& styles = props.Styles();
};

TEST_F(StyleCollectionTest, StyleNumbersStartAt101AndAreNotReused) {
  TQZRTFStyleElement* normal = Add(" Normal ");
  EXPECT_EQ(101, normal->ID());
  EXPECT_EQ("Normal", normal->Name());
  EXPECT_EQ(102, Add("Heading")->ID());
  // Case is ignored, so this finds the first entry, selects it and leaves the count at 2.
  EXPECT_EQ(normal, Add("normal"));
  EXPECT_EQ(normal, styles.Selected());
  EXPECT_EQ(2, styles.Count());
  // Delete takes an index, not a style number. Number 102 goes with the entry, and the next style
  // gets 103.
  styles.Delete(1);
  EXPECT_EQ(103, Add("Heading")->ID());
  EXPECT_EQ(nullptr, styles.GetItemOrNil(2));
  styles.ClearAll();
  EXPECT_EQ(0, styles.Count());
  EXPECT_EQ(nullptr, styles.Selected());
  // Only clearing the whole collection starts the numbers at 101 again.
  EXPECT_EQ(101, Add("Again")->ID());
}

TEST_F(StyleCollectionTest, NamesSplitIntoElementAndClass) {
  // The first blank splits a name into a lower-case element and an upper-case class. "Body Text x"
  // becomes "body" and "TEXT X". A point does not split, but a leading one is dropped unless it is
  // the whole name.
  const struct {
    const char* name;
    const char* lower;
    const char* className;
  } cases[] = {
      {"P Heading", "p", "HEADING"}, {".Quote", "quote", ""},   {".", ".", ""},
      {"Body Text x", "body", "TEXT X"}, {"td.Note", "td.note", ""},
  };
  for (const auto& c : cases) {
    TQZRTFStyleElement* element = styles.Add();
    element->SetName(c.name);
    EXPECT_EQ(c.name, element->Name());
    EXPECT_EQ(c.lower, element->LowerName()) << c.name;
    EXPECT_EQ(c.className, element->ClassName()) << c.name;
  }
  TQZRTFStyleElement* element = styles.Add();
  element->SetName("Body Text x");
  EXPECT_EQ("Body_Text_x", element->GetNameNoBlanks());
}

TEST_F(StyleCollectionTest, FindStyleElementByElementAndUser) {
  TQZRTFStyleElement* plain = Add("Note");
  TQZRTFStyleElement* para = Add("p.Note");
  TQZRTFStyleElement* classed = Add("Note P");  // a blank: class name "P"
  TQZRTFStyleElement* other = Add("Aside", 4);

  // With element "p" the entry "p.Note" wins over the plain "Note". For "td" there is no such
  // entry, and the search falls back to the plain one.
  EXPECT_EQ(para, styles.FindStyleElement("Note", "p", kQZAllUsers));
  EXPECT_EQ(plain, styles.FindStyleElement("Note", "td", kQZAllUsers));  // the plain one
  EXPECT_EQ(plain, styles.FindStyleElement("note", "", kQZAllUsers));
  EXPECT_EQ(classed, styles.FindStyleElement("note p", "", kQZAllUsers));  // whole name
  // The entry belongs to user 4 and the search is for user 1, so it stays hidden; the right user
  // finds it below.
  EXPECT_EQ(nullptr, styles.FindStyleElement("Aside", "", 1));
  EXPECT_EQ(other, styles.FindStyleElement("Aside", "", 4));
  EXPECT_EQ(other->ID(), styles.LastLookupId());
  EXPECT_EQ(nullptr, styles.FindStyleElement("", "", kQZAllUsers));
  // A failed search resets the last number to 0, so it never keeps the result of an earlier hit.
  EXPECT_EQ(0, styles.LastLookupId());
  EXPECT_EQ(plain->ID(), styles.IDOfName("NOTE"));
  EXPECT_EQ("p.Note", styles.NameOfID(para->ID()));
  EXPECT_EQ(&para->TextStyle(), styles.StyleByID(para->ID()));
  EXPECT_EQ(para->ID(), styles.IDOfTextStyle(&para->TextStyle()));
  EXPECT_EQ(nullptr, styles.StyleByID(999));
}

TEST_F(StyleCollectionTest, RememberedMissesAreNotSearchedAgain) {
  styles.SetRememberMisses(true);
  EXPECT_EQ(nullptr, styles.FindStyleElement("Late", "", kQZAllUsers));
  // Add followed by SetName goes around AddStyle, so the remembered miss stays in force and the
  // new entry is found only after remembering is switched off.
  TQZRTFStyleElement* late = styles.Add();
  late->SetName("Late");
  late->UsedBy = kQZAllUsers;
  EXPECT_EQ(nullptr, styles.FindStyleElement("Late", "", kQZAllUsers));
  styles.SetRememberMisses(false);
  EXPECT_EQ(late, styles.FindStyleElement("Late", "", kQZAllUsers));
}

TEST_F(StyleCollectionTest, StyleByIdShortcutSurvivesDeletion) {
  TQZRTFStyleElement* a = Add("A");
  TQZRTFStyleElement* b = Add("B");
  const std::int32_t bId = b->ID();
  EXPECT_EQ(&b->TextStyle(), styles.StyleByID(bId));
  // Deleting the first entry moves B from index 1 to 0. The lookup just made for B must not leave
  // an old position behind that now points to the wrong entry or past the end.
  styles.Delete(0);
  EXPECT_EQ(&styles.GetItem(0)->TextStyle(), styles.StyleByID(bId));
  (void)a;
  styles.Delete(0);
  EXPECT_EQ(nullptr, styles.StyleByID(bId));
}

TEST_F(StyleCollectionTest, LookUpsFollowRenamesDeletionsAndClearing) {
  TQZRTFStyleElement* first = Add("Twin");
  TQZRTFStyleElement* second = styles.Add();  // a second entry of the same name
  second->SetName("TWIN");
  second->UsedBy = kQZAllUsers;
  // With two entries of one name the two searches differ: FindByName returns the first,
  // FindStyleElement the last.
  EXPECT_EQ(first, styles.FindByName("twin"));
  EXPECT_EQ(second, styles.FindStyleElement("twin", "", kQZAllUsers));  // the last plain one
  // The rename has to update every lookup: the old name now leads to the second entry, and the new
  // one is found whole as well as by element and class.
  first->SetName("Renamed Class");
  EXPECT_EQ(second, styles.FindByName("Twin"));
  EXPECT_EQ(first, styles.FindByName("renamed class"));
  EXPECT_EQ(first, styles.FindStyleElement("renamed", "CLASS", kQZAllUsers));
  EXPECT_EQ(nullptr, styles.FindStyleElement("renamed", "", kQZAllUsers));
  // A style text that renames the text style: looked up by its own name, not the old one.
  first->TextStyle().SetName("Moved Away");
  EXPECT_EQ(nullptr, styles.FindByName("Renamed Class"));

  const std::int32_t secondId = second->ID();
  styles.Delete(1);
  EXPECT_EQ(nullptr, styles.FindByName("Twin"));
  EXPECT_EQ(nullptr, styles.FindByID(secondId));
  EXPECT_EQ(nullptr, styles.StyleByID(secondId));
  EXPECT_EQ(first, styles.FindByID(first->ID()));
  styles.ClearAll();
  EXPECT_EQ(nullptr, styles.FindByID(101));
  EXPECT_EQ(nullptr, styles.FindStyleElement("renamed", "CLASS", kQZAllUsers));
  EXPECT_EQ(101, Add("Twin")->ID());
  // After clearing, number and name both lead to the new entry, with nothing left over from the
  // deleted ones.
  EXPECT_EQ(styles.GetItem(0), styles.FindStyleElement("twin", "", kQZAllUsers));

  // An entry made outside the collection is never found through it.
  TQZRTFStyleElement loose(styles);
  loose.SetName("Loose");
  EXPECT_EQ(nullptr, styles.FindByName("Loose"));
}

TEST_F(StyleCollectionTest, BaseStyleLoopTest) {
  TQZRTFStyleElement* a = Add("A");
  TQZRTFStyleElement* b = Add("B");
  TQZRTFStyleElement* c = Add("C");
  b->TextStyle().SetStyleID(a->ID());
  c->TextStyle().SetStyleID(b->ID());
  TQZTextStyle loose(&props);
  // The result is 0 for a usable base, 1 for an unknown number and 2 for a loop. Number 0 means no
  // base and is accepted.
  EXPECT_EQ(0, styles.CheckBaseStyle(&loose, 0));
  EXPECT_EQ(1, styles.CheckBaseStyle(&loose, 999));
  EXPECT_EQ(0, styles.CheckBaseStyle(&loose, c->ID()));
  EXPECT_EQ(2, styles.CheckBaseStyle(&c->TextStyle(), c->ID()));
  // The chain is C to B to A. Giving A the base C would close it into a circle, so the check has
  // to follow the whole chain and not just the first step.
  EXPECT_EQ(2, styles.CheckBaseStyle(&a->TextStyle(), c->ID()));  // A -> C -> B -> A
  a->TextStyle().SetStyleID(c->ID());
  EXPECT_EQ(2, styles.CheckBaseStyle(&loose, c->ID()));  // a loop further up
  a->TextStyle().SetStyleID(555);
  EXPECT_EQ(0, styles.CheckBaseStyle(&loose, c->ID()));  // an unknown base ends the chain
}

TEST_F(StyleCollectionTest, ClearStylesByUserAndLock) {
  TQZRTFStyleElement* mine = Add("Mine", 1);
  Add("Theirs", 2);
  TQZRTFStyleElement* locked = Add("Locked", 1);
  // The lock protects an entry although its user matches the one being cleared.
  locked->Locked = qzClearDoesNotDelete;
  mine->SetIsDefault(true);
  EXPECT_TRUE(mine->IsDefault());
  styles.ClearStyles(1);
  EXPECT_EQ(2, styles.Count());
  // The default style was among the deleted ones, so the default goes back to -1, meaning none.
  EXPECT_EQ(-1, styles.DefaultId);
  EXPECT_NE(nullptr, styles.FindByName("Theirs"));
  EXPECT_NE(nullptr, styles.FindByName("Locked"));

  // This lock covers the whole collection: neither ClearStyles nor ClearAll removes anything, not
  // even the unlocked entry.
  styles.LockMode = kQZKeepStyles;
  styles.ClearStyles(kQZAllUsers);
  styles.ClearAll();
  EXPECT_EQ(2, styles.Count());
}

TEST_F(StyleCollectionTest, DefaultAndNextStyle) {
  TQZRTFStyleElement* a = Add("A");
  TQZRTFStyleElement* b = Add("B");
  a->SetIsDefault(true);
  b->SetIsDefault(false);  // not the default: nothing changes
  EXPECT_EQ(a->ID(), styles.DefaultId);
  a->SetIsDefault(false);
  EXPECT_EQ(-1, styles.DefaultId);
  a->SetNextStyleName("B");
  EXPECT_EQ("B", a->NextStyleName());
  // An empty name removes the attribute instead of storing an empty text.
  a->SetNextStyleName("");
  EXPECT_FALSE(a->TextStyle().HasAttr(181));
}

TEST(NumberStyleCollection, DeletingKeepsLockedEntries) {
  TQZRTFProps props;
  TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
  TQZRTFStyleElement* locked = numbering.Add();
  locked->Locked = qzClearDoesNotDelete;
  numbering.Add();
  EXPECT_TRUE(locked->IsNumbering);
  EXPECT_NE(nullptr, dynamic_cast<TQZRTFNumberingStyle*>(locked));
  // Setting up the default numbering drops the unlocked entry but keeps the locked one, so the
  // count falls from 2 to 1.
  numbering.InitDefaultNumbering(true);
  EXPECT_EQ(1, numbering.Count());
  EXPECT_EQ(locked, numbering.GetItem(0));
  // Without its lock the same entry is deleted like the others.
  locked->Locked = 0;
  numbering.DeleteUnlocked();
  EXPECT_EQ(0, numbering.Count());
}

// ---------------------------------------------------------------- the collection text

// Stands in for the style-text unit: the name and the base style quoted, every word as
// "P<id>:<value>;", and the element keys read back into the element.
std::vector<unsigned> g_writtenItems;

// Records the item flags of each call, so that tests can check which parts the collection asked
// for as well as the text it built from them.
AnsiString FakeStyleText(TQZTextStyle& style, unsigned items) {
  g_writtenItems.push_back(items);
  AnsiString text;
  if ((items & qzstName) && !style.GetName().empty()) text += "Name:'" + style.GetName() + "';";
  if (items & qzstBaseAndNext)
    if (const TQZTextStyle* base = style.GetBaseStyle()) text += "Style:'" + base->GetName() + "';";
  for (std::uint32_t word : style.Attrs())
    text += "P" + std::to_string(QZAttrWordId(word)) + ":" + std::to_string(QZAttrWordValue(word)) + ";";
  return text;
}

// Without merge the style is emptied first, so attributes missing from the text disappear. The
// element may be null, in which case the keys that belong to an entry are skipped.
void FakeStyleRead(TQZTextStyle& style, TQZRTFStyleElement* element, std::string_view text, bool,
                   bool merge) {
  if (!merge) style.ClearAll();
  while (!text.empty()) {
    // The last item may lack its semicolon. find then returns npos, which is cut to the length
    // here, and the step below is limited too, because removing more than the view holds is
    // undefined.
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view item = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = item.substr(0, colon), value = item.substr(colon + 1);
    const std::int32_t number = pw::StrToIntDef(value, 0);
    if (key == "Style")  // always by name, as for a style not yet known
      style.SetStringAttr(attr::UnresolvedBaseStyle, pw::AnsiToWide(value.substr(1, value.size() - 2)));
    else if (key.starts_with("P"))
      style.SetAttr(pw::StrToIntDef(key.substr(1), 0), number);
    else if (element != nullptr && key == "Default")
      element->SetIsDefault(true);
    else if (element != nullptr && key == "NoClear")
      element->Locked |= qzClearDoesNotDelete;
    else if (element != nullptr && key == "NoOverride")
      element->Locked |= qzLoadDoesNotOverride;
    else if (element != nullptr && key == "LevelInGroup")
      element->LevelInGroup = number;
  }
}

// A document whose paragraphs are plain text styles.
class DocumentWithPars : public testing::FakeDocument {
 public:
  // Plain pointers that are not owned: the styles have to live as long as they are listed here.
  std::vector<TQZTextStyle*> Pars;
};

void WalkFakePars(TQZRTFDataCollection& document, const TQZParagraphVisitor& visit) {
  // A document of any other type has no such list, and the walk then visits nothing.
  if (auto* pars = dynamic_cast<DocumentWithPars*>(&document))
    for (TQZTextStyle* par : pars->Pars) visit(*par);
}

class StyleTextTest : public StyleCollectionTest {
 protected:
  // Each test starts with the replacement functions in place and an empty record of calls.
  StyleTextTest() {
    SetStyleTextHandlers(FakeStyleText, FakeStyleRead);
    SetParagraphWalk(WalkFakePars);
    g_writtenItems.clear();
  }
  ~StyleTextTest() override {
    // Null brings back the built-in writer and reader, so tests outside this fixture do not meet
    // the replacements.
    SetStyleTextHandlers(nullptr, nullptr);
    SetParagraphWalk(nullptr);
  }
};

TEST_F(StyleTextTest, EveryNamedEntryWritesOneLine) {
  TQZRTFStyleElement* normal = Add("Normal");
  normal->TextStyle().SetAttr(attr::IndentLeft, 360);
  normal->SetIsDefault(true);
  TQZRTFStyleElement* quote = Add("Quote");
  quote->TextStyle().SetStyleID(normal->ID());
  quote->TextStyle().SetAttr(attr::CharColor, 3);
  quote->Locked = qzClearDoesNotDelete | qzLoadDoesNotOverride;
  Add("")->TextStyle().SetAttr(attr::SpaceAfter, 1);  // no name: no line, no separator
  EXPECT_EQ("Normal=Default:1;P17:360;\r\nQuote=NoClear:1;NoOverride:1;Style:'Normal';P8:3;\r\n",
            styles.GetStyleText());
  // Two calls for three entries: the one without a name is skipped before its style is written.
  // The name flag is not among those passed, since the collection puts the name before the equals
  // sign itself.
  EXPECT_EQ(std::vector<unsigned>(2, qzstBaseAndNext | qzstTabs), g_writtenItems);

  g_writtenItems.clear();
  // The display text leaves out the default mark and asks the writer for tabs only, without base
  // and next style.
  EXPECT_EQ("Normal=P17:360;", normal->GetDisplayName());
  EXPECT_EQ(std::vector<unsigned>{qzstTabs}, g_writtenItems);

  SetStyleTextHandlers(nullptr, nullptr);  // the style-text writer itself
  EXPECT_EQ(
      "Normal=Default:1;IndentLeft:360;\r\n"
      "Quote=NoClear:1;NoOverride:1;Style:'Normal';CharColor:clBlue;\r\n",
      styles.GetStyleText());
}

TEST_F(StyleTextTest, NumberingEntriesWriteTheirNumbers) {
  TQZRTFNumberStyleCollection numbers(&props);
  // The name carries the numbers: "NumSty_5" has the id 5 and group 0, "OutSty1_7" the id 7 and
  // group 1. Loading takes both from the name, so they come back unchanged.
  numbers.AddStyle("NumSty_5", kQZAllUsers)->TextStyle().SetAttr(attr::NumberMode, 1);
  TQZRTFStyleElement* outline = numbers.AddStyle("OutSty1_7", kQZAllUsers);
  outline->LevelInGroup = 2;
  outline->TextStyle().SetAttr(attr::NumberMode, 2);
  numbers.FindOrAddOutlineStyle(2, 1);  // other groups are not written
  const AnsiString text = numbers.GetStyleText();
  EXPECT_EQ("NumSty_5=P33:1;\r\nOutSty1_7=LevelInGroup:2;P33:2;\r\n", text);
  EXPECT_EQ(std::vector<unsigned>(2, 0u), g_writtenItems);

  TQZRTFNumberStyleCollection copy(&props);
  copy.LoadStyleText(text, false, kQZAllUsers);
  ASSERT_EQ(2, copy.Count());
  EXPECT_EQ(5, copy.GetItem(0)->ID());
  EXPECT_EQ(0, copy.GetItem(0)->Group);
  EXPECT_EQ(7, copy.GetItem(1)->ID());
  EXPECT_EQ(1, copy.GetItem(1)->Group);
  EXPECT_EQ(2, copy.GetItem(1)->LevelInGroup);
  EXPECT_EQ(2, copy.GetItem(1)->TextStyle().GetAttrDef(attr::NumberMode, 0));
  // A name that does not follow the numbering pattern is refused with an exception.
  EXPECT_THROW(copy.LoadStyleText("Normal=P17:1;", true, kQZAllUsers), EQZNumberStyleError);
}

TEST_F(StyleTextTest, LoadingRebuildsTheCollectionAndResolvesBaseStyles) {
  TQZRTFStyleElement* stale = Add("Stale");
  // Quote names its base before Normal is defined, so the name is kept at first and turned into a
  // number once all lines are read. A line without an equals sign is skipped, while "Empty=" still
  // makes an entry without attributes. That leaves four styles.
  styles.LoadStyleText(
      "Quote=NoClear:1;Style:'Normal';P8:3;\r\n"
      "no equals sign here\n"
      "Normal=Default:1;P17:360;\r\n"
      "Empty=\r\n"
      "Orphan=Style:'Nowhere';",
      false, 6);
  (void)stale;
  ASSERT_EQ(4, styles.Count());
  EXPECT_EQ(nullptr, styles.FindByName("Stale"));
  TQZRTFStyleElement* quote = styles.FindByName("Quote");
  TQZRTFStyleElement* normal = styles.FindByName("Normal");
  ASSERT_NE(nullptr, quote);
  ASSERT_NE(nullptr, normal);
  EXPECT_EQ(101, quote->ID());  // the counter starts again
  EXPECT_EQ(102, normal->ID());
  EXPECT_EQ(6u, quote->UsedBy);
  EXPECT_EQ(qzClearDoesNotDelete, quote->Locked);
  EXPECT_EQ(normal->ID(), styles.DefaultId);
  EXPECT_EQ(normal->ID(), quote->TextStyle().GetStyleID());  // named before it was defined
  EXPECT_FALSE(quote->TextStyle().HasAttr(attr::UnresolvedBaseStyle));
  EXPECT_EQ(3, quote->TextStyle().GetAttrDef(attr::CharColor, 0));
  EXPECT_EQ(0, styles.FindByName("Empty")->TextStyle().AttrCount());
  TQZTextStyle& orphan = styles.FindByName("Orphan")->TextStyle();
  EXPECT_EQ(0, orphan.GetStyleID());
  EXPECT_TRUE(orphan.HasAttr(attr::UnresolvedBaseStyle));  // kept for a later load

  // Saved and loaded into another store, the collection comes back the same.
  TQZRTFProps other;
  // The other store hands out its own numbers; the links match because the text names each base
  // style.
  other.Styles().LoadStyleText(styles.GetStyleText(), false, kQZAllUsers);
  EXPECT_EQ(styles.GetStyleText(), other.Styles().GetStyleText());
}

TEST_F(StyleTextTest, UpdateOnlyKeepsEntriesAndTheirIds) {
  TQZRTFStyleElement* normal = Add("Normal", 1);
  normal->TextStyle().SetAttr(attr::SpaceAfter, 100);
  TQZRTFStyleElement* other = Add("Other", 1);
  // In an update the name is matched without regard to case, the entry keeps its number, and the
  // new user is added to the old one: 1 | 8 = 9. Entries that the text does not mention stay as
  // they are.
  styles.LoadStyleText("normal=P17:720;\nNew=P18:5;", true, 8);
  ASSERT_EQ(3, styles.Count());
  EXPECT_EQ(normal, styles.FindByName("Normal"));
  EXPECT_EQ(101, normal->ID());
  EXPECT_EQ(9u, normal->UsedBy);
  EXPECT_FALSE(normal->TextStyle().HasAttr(attr::SpaceAfter));  // emptied, then read
  EXPECT_EQ(720, normal->TextStyle().GetAttrDef(attr::IndentLeft, 0));
  EXPECT_EQ(1u, other->UsedBy);
  EXPECT_EQ(103, styles.FindByName("New")->ID());
  EXPECT_EQ(8u, styles.FindByName("New")->UsedBy);
}

TEST_F(StyleTextTest, ParagraphsKeepTheirStylesByName) {
  DocumentWithPars document;
  props.AttachDocument(&document);
  const std::int32_t normal = Add("Normal")->ID(), heading = Add("Heading")->ID();
  TQZTextStyle a(&props), b(&props), c(&props), d(&props);
  a.SetStyleID(normal);
  b.SetStyleID(heading);
  c.SetStyleID(heading);
  d.SetStyleID(999);
  // The load below swaps the numbers: Normal goes from 101 to 102 and Heading from 102 to 101.
  // Changing one number after the other over all paragraphs would send the first paragraph to 102
  // and then back to 101, so each has to be mapped once, by its old style's name.
  document.Pars = {&a, &b, &c, &d};

  styles.LoadStyleText("Heading=\r\nNormal=", false, kQZAllUsers);
  EXPECT_EQ(styles.IDOfName("Normal"), a.GetStyleID());
  EXPECT_EQ(102, a.GetStyleID());
  EXPECT_EQ(101, b.GetStyleID());
  EXPECT_EQ(101, c.GetStyleID());
  EXPECT_EQ(0, d.GetStyleID());  // no style had that id
  // However many paragraphs change, the document gets one message and one request to reformat.
  EXPECT_EQ(std::vector<int>{kQZNotifyStylesChanged}, document.Notifications);
  EXPECT_EQ(1, document.NeedReformatCalls);

  // Loading numbering styles, or updating, leaves the paragraphs alone.
  props.NumberStyles().LoadStyleText("NumSty_3=", false, kQZAllUsers);
  styles.LoadStyleText("Normal=", true, kQZAllUsers);
  EXPECT_EQ(102, a.GetStyleID());
  // The two later loads add one message each, although they do not touch the paragraphs.
  EXPECT_EQ(3u, document.Notifications.size());
  // The document is local to this test and is destroyed before props, so the link has to be
  // removed here.
  props.DetachDocument(&document);
}

TEST_F(StyleCollectionTest, StyleNamesSortedWithTheSpecialEntries) {
  Add("beta");
  Add("Alpha");
  Add("gamma");
  Add("");
  // Filled beforehand to show that the list is replaced, not extended.
  std::vector<AnsiString> names{"left over"};
  // The result is the index of the given name in the finished list. Three special entries come
  // first and Alpha is fourth, so beta is at 4. An empty name stands for "<default>" at 0, or
  // gives -1 when the special entries are left out.
  EXPECT_EQ(4, styles.GetStyleNames(names, true, "BETA"));
  const std::vector<AnsiString> expected{"<default>", "<Edit Style...>", "<New Style...>",
                                         "Alpha",     "beta",            "gamma"};
  EXPECT_EQ(expected, names);
  EXPECT_EQ(0, styles.GetStyleNames(names, true, ""));
  EXPECT_EQ(-1, styles.GetStyleNames(names, true, "zeta"));
  EXPECT_EQ(-1, styles.GetStyleNames(names, false, ""));
  EXPECT_EQ(2, styles.GetStyleNames(names, false, "Gamma"));
  EXPECT_EQ(3u, names.size());
}

TEST_F(StyleCollectionTest, LevelElementsTakeTheFirstEntryOfEachLevel) {
  TQZRTFStyleElement* plain = Add("Plain");  // no level: slot 0
  TQZRTFStyleElement* one = Add("One");
  one->TextStyle().SetAttr(attr::NumberLevel, 1);
  TQZRTFStyleElement* oneAgain = Add("OneAgain");
  oneAgain->TextStyle().SetAttr(attr::NumberLevel, 1);
  oneAgain->TextStyle().SetAttr(attr::Number_RES1, 5);
  TQZRTFStyleElement* three = Add("Three");
  three->TextStyle().SetAttr(attr::NumberLevel, 3);
  Add("Far")->TextStyle().SetAttr(attr::NumberLevel, 12);
  Add("Negative")->TextStyle().SetAttr(attr::NumberLevel, -1);

  // Filled with an entry beforehand, so that the null slots below prove that every slot is
  // written.
  std::vector<TQZRTFStyleElement*> slots(10, three);
  // There are slots for levels 0 to 9, so levels 12 and -1 are left out. One and OneAgain share
  // level 1, and the earlier entry takes the slot.
  EXPECT_EQ(0, styles.GetLevelElements(0, slots));
  const std::vector<TQZRTFStyleElement*> all{plain,   one,     nullptr, three,   nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(all, slots);
  // Group 5 admits only entries whose Number_RES1 is 5. That leaves OneAgain, which now gets the
  // slot that One had before.
  styles.GetLevelElements(5, slots);
  EXPECT_EQ(oneAgain, slots[1]);
  EXPECT_EQ(nullptr, slots[0]);
  EXPECT_EQ(nullptr, slots[3]);
}

TEST_F(StyleCollectionTest, ImportBringsBaseStylesAlong) {
  TQZRTFProps source;
  TQZRTFStyleCollection& from = source.Styles();
  TQZRTFStyleElement* normal = from.AddStyle("Normal", kQZAllUsers);
  normal->TextStyle().SetFontName("Courier New");
  TQZRTFStyleElement* heading = from.AddStyle("Heading", kQZAllUsers);
  heading->TextStyle().SetStyleID(normal->ID());
  heading->TextStyle().SetAttr(attr::SpaceBefore, 240);
  heading->Locked = qzAlwaysSaveInQZT;
  heading->SetIsDefault(true);
  // Takes number 101 here, so the imported styles get other numbers than in their source and a
  // base number copied as it stands would point to the wrong style.
  Add("Filler");

  const std::int32_t id = styles.ImportStyle(heading);
  ASSERT_EQ(3, styles.Count());
  // The base style is brought in first and gets 102, which leaves 103 for Heading.
  EXPECT_EQ(103, id);
  TQZRTFStyleElement* imported = styles.FindByID(id);
  EXPECT_EQ("Heading", imported->Name());
  EXPECT_EQ(240, imported->TextStyle().GetAttrDef(attr::SpaceBefore, 0));
  EXPECT_EQ(styles.IDOfName("Normal"), imported->TextStyle().GetStyleID());
  // The font is compared by name, because it was set in the other store and has to mean the same
  // one here.
  EXPECT_EQ("Courier New", imported->TextStyle().GetFontName());
  EXPECT_EQ(qzAlwaysSaveInQZT, imported->Locked);
  EXPECT_EQ(id, styles.DefaultId);

  EXPECT_EQ(id, styles.ImportStyle(heading));  // by name the second time
  EXPECT_EQ(3, styles.Count());
  EXPECT_EQ(id, styles.ImportStyle(imported));  // one of ours
  EXPECT_EQ(0, styles.ImportStyle(nullptr));
}

TEST_F(StyleCollectionTest, ImportOfALoopingBaseChainEnds) {
  TQZRTFProps source;
  TQZRTFStyleElement* a = source.Styles().AddStyle("A", kQZAllUsers);
  TQZRTFStyleElement* b = source.Styles().AddStyle("B", kQZAllUsers);
  a->TextStyle().SetStyleID(b->ID());
  b->TextStyle().SetStyleID(a->ID());
  // Each style is the base of the other. The import has to notice a style that it is already
  // bringing in, or it would never end; both arrive exactly once.
  EXPECT_NE(0, styles.ImportStyle(a));
  EXPECT_EQ(2, styles.Count());
  EXPECT_NE(nullptr, styles.FindByName("A"));
  EXPECT_NE(nullptr, styles.FindByName("B"));
}

TEST_F(StyleCollectionTest, FindEqualComparesAttributes) {
  TQZRTFStyleElement* a = Add("A");
  TQZRTFStyleElement* b = Add("B");
  a->TextStyle().SetAttr(attr::IndentLeft, 1);
  // A style does not count as its own match, and B has no attributes yet, so nothing is equal.
  EXPECT_EQ(nullptr, styles.FindEqual(a));
  b->TextStyle().SetAttr(attr::IndentLeft, 1);
  EXPECT_EQ(b, styles.FindEqual(a));
  EXPECT_EQ(a, styles.FindEqual(b));
  TQZRTFProps other;
  TQZRTFStyleElement* elsewhere = other.Styles().AddStyle("X", kQZAllUsers);
  elsewhere->TextStyle().SetAttr(attr::IndentLeft, 1);
  // An entry from another collection has no counterpart to leave out, so the first match is
  // returned. Names play no part in the comparison.
  EXPECT_EQ(a, styles.FindEqual(elsewhere));
}

}  // namespace
}  // namespace qz
