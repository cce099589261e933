#include "richtext/model/style_collection.h"

#include <gtest/gtest.h>

#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

class StyleCollectionTest : public ::testing::Test {
 protected:
  TQZRTFStyleElement* Add(const char* name, std::uint32_t usedBy = kQZAllUsers) {
    return styles.AddStyle(name, usedBy);
  }

  TQZRTFProps props;
  TQZRTFStyleCollection& styles = props.Styles();
};

TEST_F(StyleCollectionTest, StyleNumbersStartAt101AndAreNotReused) {
  TQZRTFStyleElement* normal = Add(" Normal ");
  EXPECT_EQ(101, normal->ID());
  EXPECT_EQ("Normal", normal->Name());
  EXPECT_EQ(102, Add("Heading")->ID());
  EXPECT_EQ(normal, Add("normal"));
  EXPECT_EQ(normal, styles.Selected());
  EXPECT_EQ(2, styles.Count());
  styles.Delete(1);
  EXPECT_EQ(103, Add("Heading")->ID());
  EXPECT_EQ(nullptr, styles.GetItemOrNil(2));
  styles.ClearAll();
  EXPECT_EQ(0, styles.Count());
  EXPECT_EQ(nullptr, styles.Selected());
  EXPECT_EQ(101, Add("Again")->ID());
}

TEST_F(StyleCollectionTest, NamesSplitIntoElementAndClass) {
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

  EXPECT_EQ(para, styles.FindStyleElement("Note", "p", kQZAllUsers));
  EXPECT_EQ(plain, styles.FindStyleElement("Note", "td", kQZAllUsers));  // the plain one
  EXPECT_EQ(plain, styles.FindStyleElement("note", "", kQZAllUsers));
  EXPECT_EQ(classed, styles.FindStyleElement("note p", "", kQZAllUsers));  // whole name
  EXPECT_EQ(nullptr, styles.FindStyleElement("Aside", "", 1));
  EXPECT_EQ(other, styles.FindStyleElement("Aside", "", 4));
  EXPECT_EQ(other->ID(), styles.LastLookupId());
  EXPECT_EQ(nullptr, styles.FindStyleElement("", "", kQZAllUsers));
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
  styles.Delete(0);
  EXPECT_EQ(&styles.GetItem(0)->TextStyle(), styles.StyleByID(bId));
  (void)a;
  styles.Delete(0);
  EXPECT_EQ(nullptr, styles.StyleByID(bId));
}

TEST_F(StyleCollectionTest, BaseStyleLoopTest) {
  TQZRTFStyleElement* a = Add("A");
  TQZRTFStyleElement* b = Add("B");
  TQZRTFStyleElement* c = Add("C");
  b->TextStyle().SetStyleID(a->ID());
  c->TextStyle().SetStyleID(b->ID());
  TQZTextStyle loose(&props);
  EXPECT_EQ(0, styles.CheckBaseStyle(&loose, 0));
  EXPECT_EQ(1, styles.CheckBaseStyle(&loose, 999));
  EXPECT_EQ(0, styles.CheckBaseStyle(&loose, c->ID()));
  EXPECT_EQ(2, styles.CheckBaseStyle(&c->TextStyle(), c->ID()));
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
  locked->Locked = qzClearDoesNotDelete;
  mine->SetIsDefault(true);
  EXPECT_TRUE(mine->IsDefault());
  styles.ClearStyles(1);
  EXPECT_EQ(2, styles.Count());
  EXPECT_EQ(-1, styles.DefaultId);
  EXPECT_NE(nullptr, styles.FindByName("Theirs"));
  EXPECT_NE(nullptr, styles.FindByName("Locked"));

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
  numbering.InitDefaultNumbering(true);
  EXPECT_EQ(1, numbering.Count());
  EXPECT_EQ(locked, numbering.GetItem(0));
  locked->Locked = 0;
  numbering.DeleteUnlocked();
  EXPECT_EQ(0, numbering.Count());
}

}  // namespace
}  // namespace qz
