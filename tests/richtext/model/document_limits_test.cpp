// The caps on what a document can make the model hold: each count stops at its cap with
// EQZDocumentLimit and leaves the model as it was; a style list past the cap is refused whole.
#include "richtext/model/document_limits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

// A collection whose cap is lower, so that the test fills it quickly.
template <typename Collection>
class Capped : public Collection {
 public:
  // The base constructor runs first, so the lower cap replaces whatever it set. `this->` is needed
  // because the base class depends on the template parameter.
  explicit Capped(TQZRTFProps* props) : Collection(props) { this->maxEntries_ = kCap; }
  static constexpr int kCap = 1000;
};

// Each case fills its own count up to the cap, adds one more item that must throw with the exact
// message, then adds item 0 again, which must neither throw nor raise the count.
TEST(DocumentLimits, EveryCountStopsAtItsCap) {
  TQZRTFProps owner;
  // These two collections live outside the loop, so their cases capture them by reference and
  // ignore the fresh `props` and `style` handed to each case.
  Capped<TQZRTFStyleCollection> styles(&owner);
  Capped<TQZRTFNumberStyleCollection> numbering(&owner);
  struct Case {
    const char* what;
    int cap;
    std::function<void(TQZRTFProps&, TQZTextStyle&, int)> add;  // adds the i-th new item
    std::function<int(TQZRTFProps&, TQZTextStyle&)> count;
  } cases[] = {
      {"styles", styles.kCap,
       [&](TQZRTFProps&, TQZTextStyle&, int i) { styles.AddStyle("S" + std::to_string(i), kQZAllUsers); },
       [&](TQZRTFProps&, TQZTextStyle&) { return styles.Count(); }},
      {"numbering styles", numbering.kCap,
       [&](TQZRTFProps&, TQZTextStyle&, int i) {
         numbering.AddStyle("NumSty_" + std::to_string(1000 + i), kQZAllUsers);
       },
       [&](TQZRTFProps&, TQZTextStyle&) { return numbering.Count(); }},
      {"fonts", kQZMaxFonts, [](TQZRTFProps& p, TQZTextStyle&, int i) { p.GetFontNr("F" + std::to_string(i)); },
       [](TQZRTFProps& p, TQZTextStyle&) { return p.FontCount(); }},
      {"colours", kQZMaxColours,
       [](TQZRTFProps& p, TQZTextStyle&, int i) { p.ColorToIndex(0x100000u + static_cast<std::uint32_t>(i)); },
       [](TQZRTFProps& p, TQZTextStyle&) { return p.UsedPaletteCount(); }},
      {"tabs in one style", kQZMaxTabs,
       [](TQZRTFProps&, TQZTextStyle& s, int i) { s.AddTab(10 * i, tkLeft, 0, 0); },
       [](TQZRTFProps&, TQZTextStyle& s) { return s.TabCount(); }},
  };
  // Filling goes by the reported count and not by `i`, so entries that a fresh owner may already
  // hold are part of the cap. Afterwards `i` is an index not used yet, which makes the next add a
  // new item.
  for (const Case& c : cases) {
    TQZRTFProps props;
    TQZTextStyle style(&props);
    int i = 0;
    while (c.count(props, style) < c.cap) c.add(props, style, i++);
    try {
      c.add(props, style, i);
      ADD_FAILURE() << c.what << ": no error past the cap";
    } catch (const EQZDocumentLimit& e) {
      EXPECT_EQ(std::string("Too many ") + c.what + ": more than " + std::to_string(c.cap), e.what());
    }
    EXPECT_EQ(c.cap, c.count(props, style)) << c.what;
    c.add(props, style, 0);  // what is there is still found
    EXPECT_EQ(c.cap, c.count(props, style)) << c.what;
  }
}

TEST(DocumentLimits, AStyleListPastTheCapIsRefusedBeforeAnythingChanges) {
  TQZRTFProps props;
  props.Styles().LoadStyleText("Normal=IndentLeft:360;", false, kQZAllUsers);
  std::string text;
  // The `<=` makes the list one name longer than the cap, so it is too long even without the style
  // loaded above.
  for (int i = 0; i <= kQZMaxStyles; ++i) text += "S" + std::to_string(i) + "=\n";
  EXPECT_THROW(props.Styles().LoadStyleText(text, false, kQZAllUsers), EQZDocumentLimit);
  ASSERT_EQ(1, props.Styles().Count());
  EXPECT_EQ("Normal", props.Styles().GetItem(0)->Name());

  std::string numbering;
  for (int i = 1; i <= kQZMaxNumberStyles + 1; ++i) numbering += "NumSty_" + std::to_string(i) + "=\n";
  // Taken as a baseline, so the check holds whatever number of numbering styles a fresh owner
  // starts with.
  const int before = props.NumberStyles().Count();
  EXPECT_THROW(props.NumberStyles().LoadStyleText(numbering, false, kQZAllUsers), EQZDocumentLimit);
  EXPECT_EQ(before, props.NumberStyles().Count());
}

TEST(DocumentLimits, AStyleTextPastTheTabCapStopsWithTheError) {
  TQZRTFProps props;
  TQZTextStyle style(&props);
  std::string text;
  // Tabs land at 0, 10, 20 and so on, all multiples of 10. The extra tab at 99999 therefore can't
  // coincide with one of them and must count as new.
  for (int i = 0; i < kQZMaxTabs; ++i) text += "TabL:" + std::to_string(10 * i) + ";";
  SetStyleString(style, text, false, false);
  EXPECT_EQ(kQZMaxTabs, style.TabCount());
  EXPECT_THROW(SetStyleString(style, text + "TabR:99999;", false, false), EQZDocumentLimit);
}

}  // namespace
}  // namespace qz
