/*
 * Checks what setting a character attribute does besides storing the value: which changes reach
 * OnAttrChanged, whether they call for a reformat, and which other values they pull along. A set
 * fetched with Get belongs to a TQZDisplayAttrs, which passes on its changes and keeps its hidden
 * bit, while a TCharacterAttr built directly stands alone. The fixture records every report from
 * its own document in one list, and tests clear that list after preparing a set so that only the
 * change under test is compared. The starting values of each kind and the two ways of copying a
 * set are covered as well.
 */
#include "richtext/document/character_attr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/str_convert.h"

namespace qz::doc {
namespace {

// One report from OnAttrChanged. NeedsReformat is 1 when the change can alter the size of text and
// 0 when it only alters colours or lines.
struct Call {
  int Kind;
  int NeedsReformat;
  bool operator==(const Call&) const = default;
};

class CharacterAttrTest : public ::testing::Test {
 protected:
  TQZDisplayAttrs sets{nullptr};
  std::vector<Call> calls;

  void SetUp() override {
    // Every report is also checked here for a sender whose kind matches the kind passed along.
    sets.OnAttrChanged = [this](TCharacterAttr* sender, int kind, int needsReformat) {
      EXPECT_EQ(sender->Kind(), kind);
      calls.push_back({kind, needsReformat});
    };
  }
};

struct SetterCase {
  const char* name;
  std::function<void(TCharacterAttr&)> change;
  int needsReformat;  // -1: no handler call
};

// The three-state values start as tsIgnore, so setting Italic to tsFALSE counts as a change and is
// reported, while setting Bold to tsIgnore is not.
TEST_F(CharacterAttrTest, SettersReportWhetherTextChangesSize) {
  using TS = TThreeState;
  const std::vector<SetterCase> cases = {
      {"Bold", [](auto& a) { a.SetBold(TS::tsTRUE); }, 1},
      {"Italic", [](auto& a) { a.SetItalic(TS::tsFALSE); }, 1},
      {"SuperScript", [](auto& a) { a.SetSuperScript(TS::tsTRUE); }, 1},
      {"SubScript", [](auto& a) { a.SetSubScript(TS::tsTRUE); }, 1},
      {"Hidden", [](auto& a) { a.SetHidden(true); }, 1},
      {"Underline", [](auto& a) { a.SetUnderline(TS::tsTRUE); }, 0},
      {"StrikeOut", [](auto& a) { a.SetStrikeOut(TS::tsFALSE); }, 0},
      {"UseTextColor", [](auto& a) { a.SetUseTextColor(true); }, 0},
      {"UseBackgroundColor", [](auto& a) { a.SetUseBackgroundColor(true); }, 0},
      {"UnderlineColor", [](auto& a) { a.SetUnderlineColor(0x123456); }, 0},
      {"BackgroundColor", [](auto& a) { a.SetBackgroundColor(0x123456); }, 0},
      {"TextColor", [](auto& a) { a.SetTextColor(0x123456); }, 0},
      {"DoubleUnderline", [](auto& a) { a.SetDoubleUnderline(true); }, 0},
      // No handler: underline is not forced on, or a hot value.
      {"UseUnderlineColor", [](auto& a) { a.SetUseUnderlineColor(true); }, -1},
      {"HotTextColor", [](auto& a) { a.SetHotTextColor(0x123456); }, -1},
      {"HotEffect", [](auto& a) { a.SetHotEffect(TQZTextEffect::qzeffPopup); }, -1},
      {"CodeColor", [](auto& a) { a.SetCodeColor(0x123456); }, -1},
      // The value it already has.
      {"Bold unchanged", [](auto& a) { a.SetBold(TS::tsIgnore); }, -1},
      {"TextColor unchanged", [](auto& a) { a.SetTextColor(0); }, -1},
  };
  for (const SetterCase& c : cases) {
    // Each case gets a new document. Otherwise a value left by an earlier case could turn a setter
    // into a no-op, or an underline already switched on could make UseUnderlineColor report.
    TQZDisplayAttrs fresh(nullptr);
    std::vector<Call> seen;
    fresh.OnAttrChanged = [&](TCharacterAttr*, int kind, int r) { seen.push_back({kind, r}); };
    TCharacterAttr* set = fresh.Get(qzdkAutomatic);  // kind 5 starts with no values
    c.change(*set);
    std::vector<Call> expected;
    // With -1 the expected list stays empty, so any report at all fails the case.
    if (c.needsReformat >= 0) expected.push_back({qzdkAutomatic, c.needsReformat});
    EXPECT_EQ(seen, expected) << c.name;
  }
}

// Switching double underline on sets Underline to tsTRUE. Switching it off leaves Underline alone,
// so the tsFALSE set in between survives.
TEST_F(CharacterAttrTest, DoubleUnderlineForcesUnderlineOnlyWhenSwitchedOn) {
  TCharacterAttr* set = sets.Get(qzdkProtected);
  set->SetDoubleUnderline(true);
  EXPECT_EQ(set->Underline(), TThreeState::tsTRUE);
  set->SetUnderline(TThreeState::tsFALSE);
  set->SetDoubleUnderline(false);
  EXPECT_EQ(set->Underline(), TThreeState::tsFALSE);
}

// The flag is stored either way, but without an underline it changes nothing on screen and stays
// unreported. Once underline is on, clearing the flag is reported with 0, as no text changes size.
TEST_F(CharacterAttrTest, UnderlineColourFlagIsReportedOnlyOnUnderlinedText) {
  TCharacterAttr* set = sets.Get(qzdkProtected);
  set->SetUseUnderlineColor(true);
  EXPECT_TRUE(set->UseUnderlineColor());
  EXPECT_TRUE(calls.empty());
  set->SetUnderline(TThreeState::tsTRUE);
  calls.clear();
  set->SetUseUnderlineColor(false);
  EXPECT_EQ(calls, (std::vector<Call>{{qzdkProtected, 0}}));
}

TEST_F(CharacterAttrTest, HiddenIsABitOfTheDocumentAndReportedOncePerChange) {
  TCharacterAttr* set = sets.Get(qzdkBookmark);
  set->SetHidden(true);
  set->SetHidden(true);
  EXPECT_EQ(calls, (std::vector<Call>{{qzdkBookmark, 1}}));
  // Bit n of the mask stands for kind n. The bit for qzdkHidden is there from the start, so hiding
  // bookmarks adds a second one and showing them again leaves the first.
  EXPECT_EQ(sets.HiddenKinds(), (1u << qzdkHidden) | (1u << qzdkBookmark));

  set->SetHidden(false);
  EXPECT_EQ(sets.HiddenKinds(), 1u << qzdkHidden);

  // A set without a document has nowhere to keep the bit, so SetHidden has no effect on it.
  TCharacterAttr freeStanding(qzdkBookmark);
  freeStanding.SetHidden(true);
  EXPECT_FALSE(freeStanding.GetHidden());
}

// Calling a hot colour setter is enough to activate the hot style, even with 0, the value a new
// set already holds. Among the effects, qzeffNone leaves it inactive, and popup and outline also
// bring an effect colour of their own.
TEST_F(CharacterAttrTest, HotSettersActivateTheHotStyle) {
  struct HotCase {
    const char* name;
    std::function<void(TCharacterAttr&)> change;
    bool active;
    TColor effectColor;
  };
  const std::vector<HotCase> cases = {
      {"text colour 0", [](auto& a) { a.SetHotTextColor(0); }, true, 0},
      {"underline colour", [](auto& a) { a.SetHotUnderlineColor(5); }, true, 0},
      {"background colour", [](auto& a) { a.SetHotBackgroundColor(5); }, true, 0},
      {"popup", [](auto& a) { a.SetHotEffect(TQZTextEffect::qzeffPopup); }, true, 0xFF00000F},
      {"outline", [](auto& a) { a.SetHotEffect(TQZTextEffect::qzeffOutline); }, true, 0x0000FFFF},
      {"text colour effect", [](auto& a) { a.SetHotEffect(TQZTextEffect::qzeffTextColor); }, true, 0},
      {"no effect", [](auto& a) { a.SetHotEffect(TQZTextEffect::qzeffNone); }, false, 0},
  };
  for (const HotCase& c : cases) {
    TCharacterAttr set(qzdkAutomatic);
    c.change(set);
    EXPECT_EQ(set.HotStyleIsActive, c.active) << c.name;
    EXPECT_EQ(set.HotEffectColor, c.effectColor) << c.name;
  }
}

TEST_F(CharacterAttrTest, CodeColourAndTextColourFollowEachOtherForFieldKinds) {
  for (int kind = 0; kind < kQZDisplayKindCount; ++kind) {
    TCharacterAttr set(static_cast<std::uint8_t>(kind));
    set.SetTextColor(0x111111);
    // For these kinds each colour setter writes both colours, so the pair goes from 0x111111 to
    // 0x222222 together. For the others the code colour stays 0 after the first call and the text
    // colour stays 0x111111 after the second.
    const bool follows = kind == 1 || kind == 2 || kind == 11;
    EXPECT_EQ(set.CodeColor(), follows ? 0x111111u : 0u) << kind;
    set.SetCodeColor(0x222222);
    EXPECT_EQ(set.TextColor(), follows ? 0x222222u : 0x111111u) << kind;
  }
}

TEST_F(CharacterAttrTest, DocumentSetsStartWithTheirKindsValues) {
  EXPECT_TRUE(sets.Get(qzdkHidden)->GetHidden());
  EXPECT_EQ(sets.Get(qzdkSuperscript)->SuperScript(), TThreeState::tsTRUE);

  const TCharacterAttr* insert = sets.Get(qzdkInsertPoint);
  EXPECT_NE(dynamic_cast<const TCharacterAttrTags*>(insert), nullptr);
  EXPECT_TRUE(insert->UseTextColor());
  EXPECT_EQ(insert->TextColor(), 0x0000FFu);
  // Each of these two codes is a single byte, not a UTF-8 sequence.
  EXPECT_EQ(insert->CodeOpening, "\xAB");
  EXPECT_EQ(insert->CodeClosing, "\xBB");
  EXPECT_EQ(insert->CodeSingle, ":");

  const TCharacterAttr* link = sets.Get(qzdkHyperlink);
  EXPECT_EQ(link->Underline(), TThreeState::tsTRUE);
  EXPECT_TRUE(link->UseUnderlineColor());
  EXPECT_EQ(link->UnderlineColor(), 0xFF0000u);
  EXPECT_EQ(link->HotUnderline, TThreeState::tsTRUE);
  EXPECT_EQ(link->HotUnderlineColor(), 0x0000FFu);
  EXPECT_EQ(link->HotTextColor(), 0x0000FFu);
  EXPECT_TRUE(link->HotStyleIsActive);
  // Joining the three codes checks them in one comparison: opening [a], closing [/a] and single
  // [a/].
  EXPECT_EQ(link->CodeOpening + link->CodeClosing + link->CodeSingle, "[a][/a][a/]");
  EXPECT_EQ(link->CodeColor(), 0x0000FFu);

  const TCharacterAttr* span = sets.Get(qzdkSPANObject);
  EXPECT_EQ(span->CodeOpening + span->CodeClosing + span->CodeSingle, "[s %Y][/s][s/]");
  EXPECT_EQ(span->CodeColor(), 0x808080u);
  const TCharacterAttr* mark = sets.Get(qzdkBookmark);
  EXPECT_EQ(mark->CodeOpening + mark->CodeClosing + mark->CodeSingle, "[b:%N][/b][b:%N/]");
  EXPECT_EQ(mark->CodeColor(), 0x008000u);

  EXPECT_EQ(sets.Get(qzdkKind8)->TextColor(), 0x008000u);
  EXPECT_EQ(sets.Get(qzdkKind9)->StrikeOut(), TThreeState::tsTRUE);
  EXPECT_TRUE(sets.Get(qzdkKind9)->UseStrikeOutColor);
  EXPECT_EQ(sets.Get(qzdkKind9)->StrikeOutColor, 0x0000FFu);
  EXPECT_TRUE(sets.Get(qzdkKind10)->UseBackgroundColor());
  EXPECT_EQ(sets.Get(qzdkKind10)->BackgroundColor(), 0x00FFFFu);

  // These kinds have no tag codes of their own, so they are of the plain base type.
  for (int kind : {5, 6, 11}) {
    const TCharacterAttr* plain = sets.Get(kind);
    EXPECT_EQ(dynamic_cast<const TCharacterAttrTags*>(plain), nullptr) << kind;
    EXPECT_EQ(plain->TextColor(), 0u) << kind;
    EXPECT_TRUE(plain->AlsoUseForPrintout) << kind;
  }
  EXPECT_TRUE(calls.empty());  // building the sets reports nothing
}

TEST_F(CharacterAttrTest, AssignCopiesDisplayAndHotValuesButNotCodesOrDoubleUnderline) {
  TCharacterAttr* target = sets.Get(qzdkAutomatic);
  const TCharacterAttr* link = sets.Get(qzdkHyperlink);
  // Hidden and double underline are switched on in the source so that the copy shows which of them
  // is carried over: Hidden is, double underline is not.
  sets.Get(qzdkHyperlink)->SetHidden(true);
  sets.Get(qzdkHyperlink)->SetDoubleUnderline(true);
  calls.clear();
  target->Assign(link);
  EXPECT_EQ(target->Underline(), TThreeState::tsTRUE);
  EXPECT_EQ(target->UnderlineColor(), 0xFF0000u);
  EXPECT_TRUE(target->GetHidden());
  EXPECT_EQ(target->HotTextColor(), 0x0000FFu);
  EXPECT_TRUE(target->HotStyleIsActive);
  EXPECT_FALSE(target->DoubleUnderline());
  EXPECT_TRUE(target->CodeOpening.empty());
  EXPECT_EQ(target->CodeColor(), 0u);
  // Underline and its colour changed too, but Assign copies them without a report. The flag is 1
  // because hiding text changes the layout.
  EXPECT_EQ(calls, (std::vector<Call>{{qzdkAutomatic, 1}}));  // only Hidden reports

  TCharacterAttr plain(qzdkAutomatic);
  plain.AssignDisplay(*link);
  EXPECT_EQ(plain.UnderlineColor(), 0xFF0000u);
  // The link's hot style is active, so false here shows that it was not copied.
  EXPECT_FALSE(plain.HotStyleIsActive);  // AssignDisplay leaves the hot values

  pw::TPersistent other;
  // A source of another class and a null source are both refused with the same exception.
  EXPECT_THROW(target->Assign(&other), pw::EConvertError);
  EXPECT_THROW(target->Assign(nullptr), pw::EConvertError);
}

}  // namespace
}  // namespace qz::doc
