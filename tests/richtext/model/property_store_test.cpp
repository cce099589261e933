/*
 * Exercises TQZRTFProps, the store that documents attach to for their fonts, colours, strings,
 * styles, objects and cached attribute records. Values go in through calls such as GetFontNr,
 * ColorToIndex and AddString, which hand back a number, and the tests read the value back by that
 * number. The expected numbers build on what a fresh store holds and on earlier calls in the same
 * test, so adding or moving a call shifts later figures. Fake documents, environments and objects
 * count what the store does to them. The global environment outlives a test, so the test that
 * replaces it also resets it.
 */
#include "richtext/model/property_store.h"

#include <gtest/gtest.h>

#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/model/fake_document.h"

namespace qz {
namespace {

using testing::CanvasToken;
using testing::FakeDocument;
using testing::FakeEnviroment;
using testing::FakeObject;

TEST(PropertyStore, FreshStore) {
  TQZRTFProps props;
  // Font 0 is the default font; the default bullets bring their fonts after it.
  EXPECT_EQ(3, props.FontCount());
  EXPECT_EQ("Arial", props.GetFontName(0));
  EXPECT_EQ("Wingdings", props.GetFontName(1));
  EXPECT_EQ("Symbol", props.GetFontName(2));
  EXPECT_EQ(28, props.NumberStyles().Count());
  EXPECT_EQ(0, props.ColorToIndex(0));
  EXPECT_EQ(1, props.ColorToIndex(0x0000FF));
  // This lookup has a side effect: an unknown colour is appended at the first free index, 16,
  // which the checks on index 17 and on the used count below rely on.
  EXPECT_EQ(16, props.ColorToIndex(0x123456));
  EXPECT_EQ(kQZNoColor, props.GetPaletteColor(300));
  EXPECT_EQ(kQZNoColor, props.GetPaletteColor(-1));
  EXPECT_EQ(kQZNoColor, props.GetPaletteColor(17));  // not yet in use
  EXPECT_EQ(0xFFFFFFu, props.GetPaletteColor(12));
  EXPECT_EQ(u"", props.GetString(0));
  EXPECT_EQ(255, props.PaletteTop());
  EXPECT_EQ(15, props.BlackIndex());
  // 16 entries from the start plus the one that ColorToIndex(0x123456) added. PaletteTop stays at
  // 255 because it gives the last index there is room for, not the last one used.
  EXPECT_EQ(17, props.UsedPaletteCount());
  EXPECT_EQ(&props, props.AttrCache().Props());
}

TEST(PropertyStore, StoreIdsChangeOnResetAndAssign) {
  TQZRTFProps a, b;
  EXPECT_NE(a.StoreId(), b.StoreId());
  const std::int32_t before = a.StoreId();
  a.Reset();
  EXPECT_NE(before, a.StoreId());
  const std::int32_t afterReset = a.StoreId();
  a.Assign(b);
  EXPECT_NE(afterReset, a.StoreId());
}

TEST(PropertyStore, FontNumbersIgnoreLetterCase) {
  TQZRTFProps props;
  const int n = props.FontCount();  // the next new font's number
  bool added = false;
  EXPECT_EQ(n, props.GetFontNr("Courier New", &added));
  EXPECT_TRUE(added);
  // Spaces around the name are dropped as well as letter case, so this finds the entry made above
  // and leaves its stored spelling alone.
  EXPECT_EQ(n, props.GetFontNr("  COURIER new ", &added));
  EXPECT_FALSE(added);
  EXPECT_EQ(n + 1, props.FontCount());
  EXPECT_EQ("Courier New", props.GetFontName(n));
  EXPECT_EQ("", props.GetFontName(n + 1));
  EXPECT_EQ("", props.GetFontName(-1));
  // With n = 3 this takes number 4. Arial already exists as font 0, yet the first part of the list
  // wins even though it has to be added.
  EXPECT_EQ(n + 1, props.GetFontNr("Unknown, arial"));  // no substitutions: the first part is taken
  EXPECT_EQ("Unknown", props.GetFontName(n + 1));

  // "System" gets an entry of its own, number 5, instead of sharing font 0, although both read
  // back as Arial.
  EXPECT_EQ(n + 2, props.GetFontNr("System"));
  EXPECT_EQ("Arial", props.GetFontName(n + 2));  // "System" reads as Arial

  props.GetFont(n)->Name.clear();  // an emptied entry is reused by the next new name
  EXPECT_EQ(n, props.GetFontNr("Georgia", &added));
  EXPECT_TRUE(added);
  // Still 6 entries: Courier New, Unknown and System came after the first three, and Georgia took
  // over the emptied slot 3 instead of growing the table.
  EXPECT_EQ(n + 3, props.FontCount());

  // A renamed entry is found by its new name only.
  props.GetFont(n)->Name = "Verdana";
  EXPECT_EQ(n, props.GetFontNr("VERDANA", &added));
  EXPECT_FALSE(added);
  // Slot 3 now reads Verdana, so the old name must no longer lead there and Georgia is added again
  // as number 6.
  EXPECT_EQ(n + 3, props.GetFontNr("Georgia", &added));
  EXPECT_TRUE(added);
  // Numbers handed out in a long run of GetFont calls are still checked.
  for (int i = 0; i < 3 * props.FontCount(); ++i) props.GetFont(i % props.FontCount());
  // GetFont gives out a pointer that lets callers rename an entry without telling the store, so a
  // lookup has to check names as they are now. Entry 4 was "Unknown"; once it is Tahoma, asking
  // for "Unknown" must add number 7.
  props.GetFont(n + 1)->Name = "Tahoma";
  EXPECT_EQ(n + 1, props.GetFontNr("tahoma"));
  EXPECT_EQ(n + 4, props.GetFontNr("Unknown"));
}

TEST(PropertyStore, FontSubstitutions) {
  // With several entries, the parts of a comma-separated name are tried in turn. "Unknown=Courier"
  // maps one name to another, while a plain "Arial" accepts just that name. "Nothing, ARIAL"
  // therefore fails on its first part and matches on its second. The extra "x" in the last case
  // keeps the list longer than one entry, so that the one-entry rule of the first case does not
  // apply.
  const struct {
    std::vector<AnsiString> substitutions;
    const char* name;
    const char* expected;  // the font name found, or null for -1
  } cases[] = {
      {{"Arial"}, "Unknown, Arial", "Arial"},          // one entry takes every name
      {{"Unknown=Courier", "Arial"}, "Unknown, Arial", "Courier"},
      {{"Unknown=Courier", "Arial"}, "Nothing", nullptr},
      {{"Unknown=Courier", "Arial"}, "Nothing, Else", nullptr},
      {{"Unknown=Courier", "Arial"}, "Nothing, ARIAL", "Arial"},  // as the entry writes it
      {{"times=Times New Roman", "x"}, "TIMES", "Times New Roman"},
  };
  for (const auto& c : cases) {
    // A new store for each case keeps fonts added by one case from being found by the next.
    TQZRTFProps props;
    props.FontSubstitutions = c.substitutions;
    const int number = props.GetFontNr(c.name);
    // -1 means that no part of the name matched the substitutions, so callers must check the
    // result before using it as a font number.
    if (c.expected == nullptr) {
      EXPECT_EQ(-1, number) << c.name;
      continue;
    }
    ASSERT_GE(number, 0) << c.name;
    EXPECT_EQ(c.expected, props.GetFontName(number)) << c.name;
  }
}

TEST(PropertyStore, SymbolFonts) {
  // Letter case is ignored throughout. Wingdings and Textil-Symbole also match as the beginning of
  // a longer name, whereas Symbol and Webdings must be the whole name, which is why "Symbol MT"
  // and "Webdings 2" are refused.
  const struct {
    const char* name;
    bool symbol;
  } cases[] = {
      {"Symbol", true},          {"symbol", true},        {"Symbol MT", false},
      {"Wingdings", true},       {"WINGDINGS 2", true},   {"Wingding", false},
      {"Webdings", true},        {"Webdings 2", false},   {"Textil-Symbole", true},
      {"textil-symbole X", true}, {"Arial", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.symbol, TQZRTFProps::IsSymbolFontName(c.name)) << c.name;

  TQZRTFProps props;
  const int wingdings = props.GetFontNr("Wingdings");
  EXPECT_TRUE(props.IsSymbolFont(wingdings));
  EXPECT_FALSE(props.IsSymbolFont(0));
  EXPECT_FALSE(props.IsSymbolFont(99));
  props.SetSymbolFont(0, true);  // what the paint engine measured wins
  EXPECT_TRUE(props.IsSymbolFont(0));
}

TEST(PropertyStore, PaletteGrowsByAHundred) {
  TQZRTFProps props;
  // The 240 new colours fill indexes 16 to 255, exactly the room a fresh palette has, so no growth
  // happens yet.
  for (std::uint32_t i = 0; i < 240; ++i) EXPECT_EQ(static_cast<int>(16 + i), props.ColorToIndex(0x010000 + i));
  EXPECT_EQ(255, props.PaletteTop());
  // Index 256 is the first that does not fit, and the top moves from 255 to 355.
  EXPECT_EQ(256, props.ColorToIndex(0x020000));
  EXPECT_EQ(355, props.PaletteTop());
  EXPECT_EQ(257, props.UsedPaletteCount());
  EXPECT_EQ(0x020000u, props.GetPaletteColor(256));
  // Index 355 has room but holds no colour yet, while 356 lies past the top; both read as no
  // colour.
  EXPECT_EQ(kQZNoColor, props.GetPaletteColor(355));
  EXPECT_EQ(kQZNoColor, props.GetPaletteColor(356));
  EXPECT_EQ(257, props.ColorToIndex(0x020001));
  EXPECT_EQ(16, props.ColorToIndex(0x010000));  // found, not added
  // 0x1FF is cut to 0xFF. The answer is 3 and not 1, the index of 0x0000FF, so the blue part does
  // not sit in the lowest byte of a colour value.
  EXPECT_EQ(3, props.ColorRGBToIndex(0, 0, 0x1FF));  // parts are bytes: blue
}

TEST(PropertyStore, DefaultColourMapsToIndexZero) {
  TQZRTFProps props;
  props.DefaultColor = 0x0000FF;
  // The default colour is compared before the palette is searched; otherwise this would give 1,
  // the index 0x0000FF has in a fresh store.
  EXPECT_EQ(0, props.ColorToIndex(0x0000FF));
  EXPECT_EQ(2, props.ColorToIndex(0x008000));
}

TEST(PropertyStore, MonochromePrintingTurnsColoursBlack) {
  FakeEnviroment environment;
  TQZRTFProps props;
  props.SetEnviroment(&environment);
  environment.MonochromePrint = true;
  EXPECT_EQ(0x0000FFu, props.GetPaletteColor(1));  // not printing
  // The monochrome flag has an effect only while a print is running. The store reads both values
  // at each lookup, so changes made after SetEnviroment count at once.
  environment.PrintCounter = 1;
  EXPECT_EQ(0u, props.GetPaletteColor(1));
  EXPECT_EQ(0xFFFFFFu, props.GetPaletteColor(12));
  // An index out of range would read as kQZNoColor on screen; in a monochrome print it turns black
  // like the rest, and white alone is seen to survive.
  EXPECT_EQ(0u, props.GetPaletteColor(999));  // no colour as well
  environment.MonochromePrint = false;
  EXPECT_EQ(0x0000FFu, props.GetPaletteColor(1));
}

TEST(PropertyStore, StringsMatchExactly) {
  TQZRTFProps props;
  const int foo = props.AddString(u"foo");
  EXPECT_EQ(props.StringCount() - 1, foo);
  EXPECT_EQ(foo, props.AddString(u"foo"));
  EXPECT_NE(foo, props.AddString(u"Foo"));        // letter case is kept apart
  EXPECT_EQ(u"Foo", props.GetString(foo + 1));
  // The low bytes of these two letters are 0x41 and 0x61, the codes of "A" and "a", so a byte-wise
  // comparison that ignores letter case would wrongly merge them.
  EXPECT_NE(props.AddString(u"\u0141"), props.AddString(u"\u0161"));
  EXPECT_EQ(0, props.AddString(u""));

  // Zero code units and code units with 0xFF bytes come back whole.
  const WideString awkward(u"a\0b\u00FF\uFFFF\u01FF", 6);
  const int n = props.AddString(awkward);
  EXPECT_EQ(awkward, props.GetString(n));
  // The length is passed explicitly because construction from a bare pointer would stop at the
  // zero and lose it.
  const WideString nul(u"a\0", 2);
  EXPECT_NE(n, props.AddString(nul));
  EXPECT_NE(props.AddString(nul), props.AddString(WideString(u"a\u00FF")));

  EXPECT_EQ(u"", props.GetString(-1));
  EXPECT_EQ(u"", props.GetString(props.StringCount()));
  const int cafe = props.AddAnsiString("caf\xE9");
  EXPECT_EQ(u"caf\u00E9", props.GetString(cafe));
  EXPECT_EQ("caf\xE9", props.GetAnsiString(cafe));
}

TEST(PropertyStore, DocumentSlots) {
  TQZRTFProps props;
  std::vector<FakeDocument> documents(33);
  EXPECT_EQ(1u, props.AttachDocument(&documents[0]));
  EXPECT_EQ(1u, props.AttachDocument(&documents[0]));
  EXPECT_EQ(1, props.DocumentCount());
  // Each document gets one bit of a mask, 1 << 0 up to 1 << 30, which makes 31 slots.
  for (int i = 1; i < 31; ++i) EXPECT_EQ(1u << i, props.AttachDocument(&documents[i]));
  EXPECT_EQ(0u, props.AttachDocument(&documents[31]));  // all slots taken
  // A document that gets no slot is still attached and counted, and it is notified further down
  // like the others.
  EXPECT_EQ(32, props.DocumentCount());
  props.DetachDocument(&documents[5]);
  EXPECT_EQ(31, props.DocumentCount());
  // The freed bit is reused, but the document itself goes to the end of the list: 31 remained
  // after the detach, so it sits at position 31.
  EXPECT_EQ(1u << 5, props.AttachDocument(&documents[32]));
  EXPECT_EQ(&documents[32], props.GetDocument(31));
  EXPECT_EQ(nullptr, props.GetDocument(32));

  props.NotifyDocuments();
  EXPECT_EQ(1, documents[0].NeedReformatCalls);
  EXPECT_EQ(std::vector<int>{kQZNotifyStylesChanged}, documents[31].Notifications);
  EXPECT_TRUE(documents[5].Notifications.empty());
}

TEST(PropertyStore, ReferenceDevice) {
  // Declared before the store so that it is destroyed after it, since the store may give a canvas
  // back to its environment on destruction.
  FakeEnviroment environment;
  TQZRTFProps props;
  props.SetEnviroment(&environment);
  props.SetReferenceMode(false);
  EXPECT_EQ(120, props.XResolution);
  EXPECT_EQ(1, environment.ScreenRefreshes);
  EXPECT_EQ(CanvasToken(environment.screenToken), props.GetReferenceCanvas());

  props.SetReferenceMode(true);
  EXPECT_EQ(QZGlobals().ScreenResolution, props.YResolution);
  pw::TCanvas* dc = props.GetReferenceCanvas();
  EXPECT_EQ(CanvasToken(environment.dcToken), dc);
  EXPECT_EQ(dc, props.GetReferenceCanvas());
  EXPECT_EQ(1, environment.CanvasesMade);  // made once, kept

  props.PrinterReference = true;
  // The mode is set again after PrinterReference changes, and the resolution is then taken from
  // the printer.
  props.SetReferenceMode(true);
  EXPECT_EQ(600, props.XResolution);
  EXPECT_EQ(CanvasToken(environment.printerToken), props.GetReferenceCanvas());
  int overrideToken = 0;
  // The override beats even the printer canvas and needs no further SetReferenceMode call.
  props.CanvasOverride = CanvasToken(overrideToken);
  EXPECT_EQ(props.CanvasOverride, props.GetReferenceCanvas());
}

TEST(PropertyStore, ScreenCanvasIsGivenBackOnDestruction) {
  FakeEnviroment environment;
  {
    TQZRTFProps props;
    props.SetEnviroment(&environment);
    props.Reset("Arial", true);
    props.GetReferenceCanvas();
  }
  // The inner block ends the store while the environment still lives, so the release can be
  // counted.
  EXPECT_EQ(1, environment.CanvasesReleased);
}

TEST(PropertyStore, GlobalEnvironmentStandsInForAMissingOne) {
  TQZRTFProps props;
  EXPECT_EQ(QZGlobalEnviroment(), props.GetEnviroment());
  FakeEnviroment environment;
  SetQZGlobalEnviroment(&environment);
  EXPECT_EQ(&environment, props.GetEnviroment());
  props.SetReferenceMode(false);
  EXPECT_EQ(120, props.XResolution);
  // Null brings back a built-in environment. This must happen before the test ends, or the global
  // pointer would go on pointing at a destroyed local.
  SetQZGlobalEnviroment(nullptr);
  EXPECT_NE(nullptr, props.GetEnviroment());
  // XResolution is a stored value, so the mode has to be set again to pick up the other
  // environment.
  props.SetReferenceMode(false);
  EXPECT_EQ(QZGlobals().ScreenResolution, props.XResolution);
  EXPECT_EQ(nullptr, props.GetReferenceCanvas());
}

TEST(PropertyStore, ResetKeepsStringsStylesAndCache) {
  TQZRTFProps props;
  props.GetFontNr("Courier New");
  props.ColorToIndex(0x123456);
  const int text = props.AddString(u"kept");
  props.Styles().AddStyle("Normal", kQZAllUsers);
  TQZAttrRecord record;
  record.Set(attr::CharFontSize, 1100);
  const std::uint32_t index = props.AttrCache().AddCharAttr(record);
  props.FontSubstitutions = {"Times New Roman"};  // one entry: every name becomes it

  props.Reset("Courier New");
  // The substitution turns the requested Courier New into Times New Roman, and neither the earlier
  // fonts nor the bullet fonts remain beside it.
  EXPECT_EQ(1, props.FontCount());
  EXPECT_EQ("Times New Roman", props.GetFontName(0));
  EXPECT_EQ(16, props.UsedPaletteCount());
  EXPECT_EQ(kQZNoColor, props.GetPaletteColor(16));
  EXPECT_EQ(u"kept", props.GetString(text));
  EXPECT_EQ(1, props.Styles().Count());
  // One record that the cache holds from the start plus the one added above. Its index must stay
  // valid, because attributes refer to records by it.
  EXPECT_EQ(2u, props.AttrCache().Count());
  EXPECT_EQ(index, props.AttrForwarder().AddCharAttr(record));
  EXPECT_EQ(1u, props.FontSubstitutions.size());
}

TEST(PropertyStore, AssignTakesOverTheOtherStore) {
  TQZRTFProps source;
  const int courier = source.GetFontNr("Courier New");
  source.GetFont(courier)->Info = {1, 2, 3, 4};
  source.GetFont(courier)->CharsetCount = 2;
  source.GetFont(courier)->Charsets[1] = 238;
  for (std::uint32_t i = 0; i < 241; ++i) source.ColorToIndex(0x010000 + i);  // grown to 355
  const int one = source.AddString(u"one");
  TQZTextStyle* normal = source.Styles().AddTextStyle("Normal", kQZAllUsers);
  normal->SetFontName("Courier New");
  TQZTextStyle* heading = source.Styles().AddTextStyle("Heading", kQZAllUsers);
  // Heading refers to Normal by style ID, so the copy must keep the IDs for this link to resolve
  // in the other store.
  heading->SetStyleID(source.Styles().IDOfName("Normal"));

  TQZRTFProps props;
  // Georgia takes number 3 here, the number Courier New has in the source, so the check by that
  // number below proves replacement and not merging.
  props.GetFontNr("Georgia");
  TQZAttrRecord record;
  record.Set(attr::CharColor, 1);
  props.AttrCache().AddCharAttr(record);
  props.Assign(source);

  EXPECT_EQ(source.FontCount(), props.FontCount());
  EXPECT_EQ("Courier New", props.GetFontName(courier));
  EXPECT_EQ(source.GetFont(courier)->Info, props.GetFont(courier)->Info);
  EXPECT_EQ(2, props.GetFont(courier)->CharsetCount);
  EXPECT_EQ(238, props.GetFont(courier)->Charsets[1]);
  EXPECT_EQ(355, props.PaletteTop());
  // The loop's last colour has i = 240 and thus index 16 + 240 = 256, beyond the original top of
  // 255.
  EXPECT_EQ(256, props.ColorToIndex(0x010000 + 240));  // the grown palette is searchable
  EXPECT_EQ(257, props.ColorToIndex(0x030303));        // and new colours go after it
  EXPECT_EQ(u"one", props.GetString(one));
  EXPECT_EQ(one, props.AddString(u"one"));
  EXPECT_EQ(1u, props.AttrCache().Count());  // emptied: attribute words must be rebuilt

  ASSERT_EQ(2, props.Styles().Count());
  TQZRTFStyleElement* copiedHeading = props.Styles().FindByName("Heading");
  ASSERT_NE(nullptr, copiedHeading);
  EXPECT_EQ(source.Styles().IDOfName("Heading"), copiedHeading->ID());
  EXPECT_EQ("Normal", copiedHeading->TextStyle().GetStyleName());
  // Copied styles must point to their new store, as the source may be destroyed first.
  EXPECT_EQ(&props, copiedHeading->TextStyle().Props());
  EXPECT_EQ("Courier New", props.Styles().FindByName("Normal")->TextStyle().GetFontName());
  EXPECT_EQ(source.Styles().Counter(), props.Styles().Counter());
}

TEST(PropertyStore, ObjectsAreFreedUnlessTheOwnerKeepsThem) {
  int detached = 0, freed = 0;
  {
    TQZRTFProps props;
    auto* a = new FakeObject(detached, freed);
    props.AddObject(a);
    // The store owns what is added, so a second entry for the same pointer would mean deleting it
    // twice.
    props.AddObject(a);  // once
    props.AddObject(new FakeObject(detached, freed));
    EXPECT_EQ(2u, props.Objects().size());
    props.FreeObjects();
    EXPECT_EQ(2, detached);
    EXPECT_EQ(2, freed);
    EXPECT_TRUE(props.Objects().empty());
    props.AddObject(new FakeObject(detached, freed));
  }
  EXPECT_EQ(3, freed);  // the store frees what is left when it goes

  FakeObject kept(detached, freed);
  TQZRTFProps props;
  // The object lives on the stack, so the store must never delete it; the flag has to be set
  // before FreeObjects or the destructor runs.
  props.KeepContents = true;
  props.AddObject(&kept);
  props.FreeObjects();
  EXPECT_EQ(1u, props.Objects().size());
  EXPECT_EQ(3, freed);
  const int fonts = props.FontCount();
  props.GetFontNr("Courier New");
  props.ClearFonts();  // the owner keeps the fonts too
  EXPECT_EQ(fonts + 1, props.FontCount());
}

// Cache entry identified by an int. Matches reads the untyped key as a pointer to int, so Find
// must be given the address of one.
class KeyedObject : public TQZCacheObject {
 public:
  explicit KeyedObject(int key) : key_(key) {}
  bool Matches(const void* key) const override { return *static_cast<const int*>(key) == key_; }

 private:
  int key_;
};

TEST(PropertyStore, CacheListStampsWhatIsUsed) {
  TQZRTFProps props;
  TQZCacheList& list = props.CacheList();
  list.Add(std::make_unique<KeyedObject>(1));
  list.Add(std::make_unique<KeyedObject>(2));
  const int one = 1, two = 2, three = 3;
  TQZCacheObject* first = list.Find(&one);
  ASSERT_NE(nullptr, first);
  // The two adds leave the last stamp at 2, so this use takes 3. A repeated find keeps 3, and
  // finding the other entry, now the older one, takes 4.
  EXPECT_EQ(3u, first->LastUsed);  // older than the last stamp: stamped anew
  EXPECT_EQ(3u, list.Find(&one)->LastUsed);  // already the newest
  EXPECT_EQ(4u, list.Find(&two)->LastUsed);
  EXPECT_EQ(nullptr, list.Find(&three));
  list.Clear();
  EXPECT_EQ(0, list.Count());
}

TEST(PropertyStore, NextNumberCounts) {
  TQZRTFProps props;
  EXPECT_EQ(1, props.NextNumber());
  EXPECT_EQ(2, props.NextNumber());
  // The counter holds the last number given out and is raised before it is returned, so 0 makes
  // the next number 1.
  props.SetNumberCounter(0);
  EXPECT_EQ(1, props.NextNumber());
}

}  // namespace
}  // namespace qz
