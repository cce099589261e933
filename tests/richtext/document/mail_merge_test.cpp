// Mail merge on a document: field values, conditions, commands, removal, hyperlinks, the
// merge-data folder of the file commands and plain treatment of formatted-looking values.
#include "richtext/document/mail_merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/image_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/property_store.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

// What a handler answers for one name.
struct Answer {
  // Null and "" differ: "" reaches SetText as an empty value, while with null SetText is not
  // called.
  const char* Text = nullptr;  // none: the handler leaves the value alone
  int State = -1;              // -1: the handler leaves the value state alone
};

// Most tests build fields with AddField, run MergeFields with a callback, often one from Handler,
// and compare the outcome in the notation of Shown. The body starts empty, so positions in a
// paragraph can be counted from what the test itself put in.
class MailMergeTest : public DocumentTest {
 protected:
  MailMergeTest() {
    cursor.SetRTFDataBlock(body);
    body->Clear(true);
  }
  ~MailMergeTest() override {
    // The hook and the data folder are reached through functions that return references, so what a
    // test assigns outlives its fixture. Without this reset the next test would merge with a
    // foreign hook or folder.
    QZMailMergeCommandHook() = QZMergeFieldCommands;
    QZMailMergeDataFolder().clear();
  }

  // Appends a merge field (its shown text between the two objects) to the paragraph.
  TQZTextObj* AddField(TParagraph* par, const char* name, std::u16string_view shown,
                       const std::vector<AnsiString>& extra = {}) {
    auto* open = new TQZTextObj();
    open->ObjType = qzobjMergeField;
    open->Mode = kQZObjModePaired | kQZObjModeOpening;
    open->Name = name;
    // The opening object draws the number and the closing one takes it over; this shared number is
    // what makes the two a pair.
    const std::int32_t pair = open->NewPairNumber();
    // Each insertion goes to CharCount, the current end, so the order of the calls gives the order
    // in the text: opening object, shown text, closing object.
    par->InsertObject(par->CharCount, open, kOpeningObj, 0);
    par->InsertText(par->CharCount, shown, 0);
    auto* close = new TQZTextObj();
    close->ObjType = qzobjMergeField;
    close->Mode = kQZObjModePaired | kQZObjModeClosing;
    close->SetPairNumber(pair);
    par->InsertObject(par->CharCount, close, kClosingObj, 0);
    if (!extra.empty()) {
      open->SetUseExtra(true);
      *open->Extra() = extra;
    }
    return open;
  }
  // The paragraph's text with "{" and "}" for opening and closing objects.
  static std::string Shown(const TParagraph* par) {
    std::string text;
    for (int i = 0; i < par->CharCount; ++i) {
      const char16_t ch = par->Text[static_cast<std::size_t>(i)];
      // The cast keeps only the low byte, which is enough for the plain ASCII texts used here. An
      // unpaired object comes out as its code, "\x01".
      text += ch == kOpeningObj ? '{' : ch == kClosingObj ? '}' : static_cast<char>(ch);
    }
    return text;
  }
  // A handler that answers from the table and records the names it was asked for.
  TQZMailMergeGetTextEvent Handler(std::map<std::string, Answer> answers) {
    // The table is captured by value, so the callback stays usable after this method returns. The
    // fixture is captured by pointer and must outlive the callback.
    return [this, answers](pw::TObject*, const AnsiString& name, TQZMMInsertTextContents* contents) {
      // The name is noted before the look-up, so names the table does not know are recorded too.
      asked.push_back(name);
      const auto found = answers.find(name);
      if (found == answers.end()) return;
      if (found->second.Text != nullptr) contents->SetText(found->second.Text);
      // The state is set after the text, so a state from the table has the last word. A text alone
      // does not count as a given value: the two Fax rows below differ only in this state.
      if (found->second.State >= 0) contents->ValueState = static_cast<std::uint8_t>(found->second.State);
    };
  }

  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  std::vector<std::string> asked;
};

// Expected is written in the notation of Shown, and Changed is the result MergeFields must return.
struct FieldCase {
  const char* Title;
  std::vector<AnsiString> Extra;
  std::map<std::string, Answer> Answers;
  const char* Expected;
  bool Changed;
};

TEST_F(MailMergeTest, FieldValuesConditionsAndCommands) {
  // Without an answer the shown text stays. The texts of \b and \f go around the value only if it
  // is not empty: "Ann" gives "(Ann)", "" gives "". In the row on object codes the value loses the
  // characters 1, 2 and 3 and the command text its 2, leaving "(Ann"; left in, they would read as
  // objects in the paragraph. In the null row the handler's "Ann" is dropped because of the state,
  // and the text after the minus sign goes in.
  const std::vector<FieldCase> cases = {
      {"no answer keeps the field", {}, {}, "Dear {[Name]}!", false},
      {"a text value", {}, {{"Name", {"Ann"}}}, "Dear {Ann}!", true},
      {"object codes in a value are no objects", {"\\b\x02("}, {{"Name", {"A\x01n\x02n\x03"}}}, "Dear {(Ann}!",
       true},
      {"a null value inserts nothing, the empty text goes in",
       {"-\"n/a\""}, {{"Name", {"Ann", 2}}}, "Dear {n/a}!", true},
      {"a line feed before the value", {"+nl/"}, {{"Name", {"Ann"}}}, "Dear {\nAnn}!", true},
      {"a line feed after the value", {"+nl"}, {{"Name", {"Ann"}}}, "Dear {Ann\n}!", true},
      {"blank only for an empty value", {"-spc"}, {{"Name", {""}}}, "Dear { }!", true},
      {"text before and after", {"\\b(", "\\f)"}, {{"Name", {"Ann"}}}, "Dear {(Ann)}!", true},
      {"no text around an empty value", {"\\b(", "\\f)"}, {{"Name", {""}}}, "Dear {}!", true},
      {"a quoted replacement", {"\\r\"Madam\""}, {{"Name", {""}}}, "Dear {Madam}!", true},
      {"remove the field objects", {"\\remove"}, {{"Name", {"Ann"}}}, "Dear Ann!", true},
      {"a quoted condition ignores case", {"?Country=\"de\""}, {{"Name", {"Ann"}}, {"Country", {"DE"}}},
       "Dear {Ann}!", true},
      {"a false condition keeps the field", {"?Country=\"de\""}, {{"Name", {"Ann"}}, {"Country", {"FR"}}},
       "Dear {[Name]}!", false},
      {"an undefined value is null", {"?Fax#null"}, {{"Name", {"Ann"}}, {"Fax", {"123"}}}, "Dear {[Name]}!", false},
      {"a given value is not null", {"?Fax#null"}, {{"Name", {"Ann"}}, {"Fax", {"123", 0}}}, "Dear {Ann}!", true},
      {"a condition's answer is not the value", {"?Country#\"fr\""}, {{"Country", {"DE"}}}, "Dear {[Name]}!",
       false},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // Top adds a paragraph to the block, so without clearing, FirstPar would still be the one of
    // the first row.
    body->Clear(true);
    TParagraph* par = Top(body, u"Dear ");
    AddField(par, "Name", u"[Name]", c.Extra);
    par->InsertText(par->CharCount, u"!", 0);
    asked.clear();
    EXPECT_EQ(MergeFields(body, nullptr, false, Handler(c.Answers)), c.Changed);
    EXPECT_EQ(Shown(body->FirstPar), c.Expected);
    ASSERT_FALSE(asked.empty());
    // A condition asks for its own name first, as with Country, and the field's name comes last,
    // even when the condition turns out false.
    EXPECT_EQ(asked.back(), "Name");
  }
}

TEST_F(MailMergeTest, RemovedFieldAloneInItsParagraphLeavesNoEmptyParagraph) {
  Top(body, u"Before");
  TParagraph* alone = Top(body, u"");
  AddField(alone, "Street", u"[Street]", {"\\remove"});
  Top(body, u"After");
  // The value is empty and \remove takes the two field objects away, so nothing is left in the
  // paragraph and it has to go as well.
  EXPECT_TRUE(MergeFields(body, nullptr, false, Handler({{"Street", {""}}})));
  std::vector<std::string> texts;
  for (TParagraph* par = body->FirstPar; par != nullptr; par = par->NextPar()) texts.push_back(Shown(par));
  EXPECT_EQ(texts, (std::vector<std::string>{"Before", "After"}));
}

TEST_F(MailMergeTest, HyperlinkWrapGetsOnePairNumber) {
  TParagraph* par = Top(body, u"");
  AddField(par, "Web", u"[Web]");
  const auto handler = [](pw::TObject*, const AnsiString&, TQZMMInsertTextContents* contents) {
    contents->SetText("site");
    contents->Hyperlink = "https://example.org/";
    contents->HyperlinkName = "home";
  };
  ASSERT_TRUE(MergeFields(body, nullptr, false, handler));
  EXPECT_EQ(Shown(par), "{{site}}");
  // In "{{site}}" the field's objects stand at 0 and 7, the link's at 1 and 6, and the four
  // letters at 2 to 5. The link therefore lies inside the field.
  auto* open = dynamic_cast<TQZTextObj*>(par->ObjectAt(1));
  auto* close = dynamic_cast<TQZTextObj*>(par->ObjectAt(6));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(open->ObjType, qzobjHyperlink);
  EXPECT_EQ(close->ObjType, qzobjHyperlink);
  EXPECT_TRUE(open->Mode & kQZObjModeOpening);
  EXPECT_TRUE(close->Mode & kQZObjModeClosing);
  EXPECT_NE(open->PairNumber, 0);
  EXPECT_EQ(open->PairNumber, close->PairNumber);
  EXPECT_EQ(open->GetSource(), "https://example.org/");
  EXPECT_EQ(open->Name, "home");
}

TEST_F(MailMergeTest, FieldsAcrossParagraphsAndFilters) {
  TParagraph* first = Top(body, u"");
  TQZTextObj* open = AddField(first, "Name", u"old");
  // The field's closing object moves into the next paragraph.
  TParagraph* second = Top(body, u"text");
  // "{old}" has its opening object at 0, the letters at 1 to 3 and the closing object at 4.
  TQZTextObj* close = dynamic_cast<TQZTextObj*>(first->ObjectAt(4));
  ASSERT_NE(close, nullptr);
  first->DeleteChar(4);  // frees the closing object
  auto* moved = new TQZTextObj();
  moved->ObjType = qzobjMergeField;
  moved->Mode = kQZObjModePaired | kQZObjModeClosing;
  // The new closing object takes the number of the field's opening one, so the pair now spans two
  // paragraphs.
  moved->SetPairNumber(open->PairNumber);
  // The second paragraph becomes "te}xt". The merge replaces everything between the pair, "old"
  // and "te", and joins the paragraphs, which leaves "{Ann}xt".
  second->InsertObject(2, moved, kClosingObj, 0);
  TParagraph* other = Top(body, u"");
  AddField(other, "City", u"[City]");

  // The filter "na*" matches Name regardless of case and leaves City out, although the handler has
  // an answer for both.
  EXPECT_TRUE(MergeFields(body, nullptr, false, Handler({{"Name", {"Ann"}}, {"City", {"Rome"}}}), "na*"));
  EXPECT_EQ(Shown(body->FirstPar), "{Ann}xt");
  // City's paragraph was the third. It follows the first directly now that the second has been
  // joined to it.
  EXPECT_EQ(Shown(body->FirstPar->NextSibling), "{[City]}");
}

TEST_F(MailMergeTest, OnlyMarkedFieldsAndHandlersOnly) {
  struct Case {
    const char* Title;
    bool EventsOnly;
    std::uint32_t MergeOptions;
    const char* Expected;
    std::vector<std::string> Asked;
  };
  // With handlers only, both fields are still asked for, but their answers do not reach the text.
  // With the mark option the unmarked field A is not even asked for.
  const std::vector<Case> cases = {
      {"every field", false, 0, "{X}{X}", {"A", "B"}},
      {"only fields marked for the merge", false, kQZMergeOnlyMarked, "{a}{X}", {"B"}},
      {"handlers only", true, 0, "{a}{b}", {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    body->Clear(true);
    TParagraph* par = Top(body, u"");
    AddField(par, "A", u"a");
    // The mark is added to the mode bits, which must keep saying that this is the opening half of
    // a pair.
    AddField(par, "B", u"b")->Mode |= kQZObjModeMergeMarked;
    asked.clear();
    MergeFields(body, nullptr, c.EventsOnly, Handler({{"A", {"X"}}, {"B", {"X"}}}), {}, {}, nullptr, nullptr, {},
                qzobjMergeField, c.MergeOptions);
    EXPECT_EQ(Shown(body->FirstPar), c.Expected);
    EXPECT_EQ(asked, c.Asked);
  }
}

TEST_F(MailMergeTest, StopFlagEndsTheMerge) {
  TParagraph* par = Top(body, u"");
  AddField(par, "A", u"a");
  AddField(par, "B", u"b");
  const auto handler = [this](pw::TObject*, const AnsiString& name, TQZMMInsertTextContents* contents) {
    contents->SetText("x");
    // The flag goes up while A is being answered, so even A's "x" is thrown away and B keeps its
    // text too.
    if (name == "A") document.MailMergeAbort = true;
  };
  MergeFields(body, nullptr, false, handler);
  EXPECT_EQ(Shown(par), "{a}{b}");
  document.MailMergeAbort = false;
}

TEST_F(MailMergeTest, EnvironmentHandlerAnswersFirst) {
  TParagraph* par = Top(body, u"");
  AddField(par, "A", u"a");
  std::vector<std::string> order;
  TScrivloBasicEnviroment* environment = document.GetEnviroment();
  environment->OnMailMergeGetText = [&order](pw::TObject*, const AnsiString&, TQZMMInsertTextContents* contents) {
    order.push_back("environment");
    contents->SetText("env");
  };
  // This handler runs second and leaves the contents alone, so the text set by the environment
  // stays and is inserted.
  const auto handler = [&order](pw::TObject*, const AnsiString&, TQZMMInsertTextContents*) {
    order.push_back("event");
  };
  EXPECT_TRUE(MergeFields(body, nullptr, false, handler));
  // The environment's handler refers to the local list, and it must be gone for the last call,
  // which expects a merge without any handler.
  environment->OnMailMergeGetText = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"environment", "event"}));
  EXPECT_EQ(Shown(par), "{env}");
  // Without any handler nothing runs.
  EXPECT_FALSE(MergeFields(body, nullptr, false, nullptr));
}

TEST_F(MailMergeTest, FormattedLookingTextIsPlainUnlessAskedFor) {
  struct Case {
    std::uint32_t MergeOptions;
    bool PlainExpected;
  };
  for (const Case& c : {Case{0, true}, Case{kQZMergeSniffFormats, false}}) {
    SCOPED_TRACE(c.MergeOptions);
    body->Clear(true);
    TParagraph* par = Top(body, u"");
    AddField(par, "A", u"a");
    MergeFields(body, nullptr, false, Handler({{"A", {"{\\rtf1 x}"}}}), {}, {}, nullptr, nullptr, {},
                qzobjMergeField, c.MergeOptions);
    // The outer braces stand for the field's objects, the inner ones belong to the value. The row
    // with sniffing only demands some other result, not a particular one.
    EXPECT_EQ(Shown(body->FirstPar) == "{{\\rtf1 x}}", c.PlainExpected) << Shown(body->FirstPar);
  }
}

TEST_F(MailMergeTest, FileCommandsReadOnlyInsideTheMergeDataFolder) {
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "h72b_merge_files";
  // Files left by an interrupted run would otherwise mix with those of this one.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "data");
  std::ofstream(root / "data" / "inside.txt") << "hello";
  std::ofstream(root / "outside.txt") << "secret";
  QZMailMergeDataFolder() = (root / "data").string();

  struct Case {
    const char* Value;  // none: the field's own text names the file
    bool Loaded;
  };
  // The third row gives no value although the field shows "inside.txt", a file that does exist in
  // the folder. It must still load nothing, since only the handler may name a file.
  const std::vector<Case> cases = {
      {"inside.txt", true},
      {"../outside.txt", false},
      {nullptr, false},  // the document's text never names a file
      {"missing.txt", false},
  };
  // The row added below keeps just a pointer into this string, so the string has to live until the
  // loop is done.
  const std::string absolute = (root / "outside.txt").string();
  std::vector<Case> all = cases;
  all.push_back({absolute.c_str(), false});
  for (const Case& c : all) {
    SCOPED_TRACE(c.Value != nullptr ? c.Value : "(field text)");
    body->Clear(true);
    TParagraph* par = Top(body, u"");
    AddField(par, "File", u"inside.txt", {"\\loadtext"});
    std::uint8_t kindAfterCommands = 0;
    // The hook runs the standard commands and then notes what kind of content phase 0 left, which
    // shows whether a file was opened without looking at the merged text. It refers to a local of
    // this pass, so each pass installs a new hook before it merges.
    QZMailMergeCommandHook() = [&kindAfterCommands](TQZRTFDataBlock* block, int phase,
                                                    TQZMMInsertTextContents* contents, TQZRTFDataCursor* cur) {
      QZMergeFieldCommands(block, phase, contents, cur);
      if (phase == 0) kindAfterCommands = contents->ContentKind;
    };
    std::map<std::string, Answer> answers;
    if (c.Value != nullptr) answers["File"] = Answer{c.Value};
    MergeFields(body, nullptr, false, Handler(answers));
    EXPECT_EQ(kindAfterCommands == qzmmStream, c.Loaded);
  }
  std::filesystem::remove_all(root);
}

class MailMergePictureTest : public MailMergeTest {
 protected:
  MailMergePictureTest() : environment(nullptr) {
    // The image class has to be registered with this environment before props uses it, so that a
    // loaded picture can become an object.
    environment.RegisterObjectClasses({QZImageClass()});
    props.SetEnviroment(&environment);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    pw::TBitmap picture(30, 20);
    picture.SaveToPNG((root / "pic.png").string());
    std::ofstream(root / "broken.png") << "not a picture";
    QZMailMergeDataFolder() = root.string();
  }
  ~MailMergePictureTest() override {
    // The environment is a member and dies before the base part that holds props, so props must
    // let go of it first.
    props.SetEnviroment(nullptr);
    std::filesystem::remove_all(root);
  }

  TScrivloBasicEnviroment environment;
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "h72b_merge_pictures";
};

TEST_F(MailMergePictureTest, LoadImageCommandMakesThePictureTheValue) {
  TParagraph* par = Top(body, u"");
  AddField(par, "Photo", u"[Photo]", {"\\loadimage"});
  EXPECT_TRUE(MergeFields(body, nullptr, false, Handler({{"Photo", {"pic.png"}}})));
  // The value "pic.png" is taken as a file name in the data folder; a single object character
  // takes its place between the field's objects.
  ASSERT_EQ(Shown(par), "{\x01}");
  auto* picture = dynamic_cast<TQZTextObj*>(par->ObjectAt(1));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->IsPictureObj());
  EXPECT_GT(picture->Width, 0);
  // The ratio 30 : 20 is 3 : 2, so width times 2 equals height times 3. Multiplying avoids a
  // division that would round.
  EXPECT_EQ(picture->Width * 2, picture->Height * 3);  // 30 x 20 pixels
}

TEST_F(MailMergePictureTest, LoadImageIntoTheFieldsPictureScalesItOrClearsIt) {
  TParagraph* par = Top(body, u"");
  TQZMMInsertTextContents contents(&document);
  auto* picture = new TQZTextObj();
  par->InsertObject(0, picture, 1, 0);
  pw::TMemoryStream png;
  {
    std::ifstream in(root / "pic.png", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    png.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
  // The picture needs an object of its own before the test goes on, because GetObjRef below is
  // expected to hand it to contents.
  ASSERT_TRUE(picture->LoadObjectFromStream("png", png, &document));
  contents.CurrentTextObject = picture;
  contents.CurrentObject = dynamic_cast<TQZObject*>(picture->GetObjRef());

  // Into a 600 x 600 box the 3:2 picture keeps its ratio.
  EXPECT_TRUE(contents.LoadImage((root / "pic.png").string(), 600, 600));
  // The width fills the box, and the height follows as 600 * 20 / 30 = 400.
  EXPECT_EQ(picture->Width, 600);
  EXPECT_EQ(picture->Height, 400);
  // A negative size keeps the present one.
  EXPECT_TRUE(contents.LoadImage((root / "pic.png").string(), -1, -1));
  EXPECT_EQ(picture->Width, 600);
  EXPECT_EQ(picture->Height, 400);
  // A file that is no picture clears the graphic; the box stays as it was.
  EXPECT_FALSE(contents.LoadImage((root / "broken.png").string(), 300, 300));
  auto* object = dynamic_cast<TQZObject*>(picture->GetObjRef());
  ASSERT_NE(object, nullptr);
  // The object itself survives the failed load; only its graphic is gone.
  EXPECT_EQ(object->GetGraphic(), nullptr);
  EXPECT_EQ(picture->Width, 600);
  EXPECT_EQ(picture->Height, 400);
}

TEST(MailMergeConditionTest, Keywords) {
  TQZRTFDataCollection document;
  TQZMMInsertTextContents contents(&document);
  struct Case {
    const char* Value;
    // True stands for "=" and false for "#", the negation, as the trace text below spells out.
    bool Equals;
    std::uint8_t Kind;
    std::uint8_t State;
    bool Expected;
  };
  // The text stays "Berlin" in every row, so the rows with qzmmNothing show that the kind of
  // content decides before the text is compared.
  contents.Text = "Berlin";
  // The keyword null covers both the undefined and the null state, but not zero. A quoted value
  // ignores case, while an unknown keyword is simply false.
  const std::vector<Case> cases = {
      {"\"berlin\"", true, qzmmText, qzmmGiven, true},
      {"\"berlin\"", false, qzmmText, qzmmGiven, false},
      {"\"Paris\"", false, qzmmText, qzmmGiven, true},
      {"\"x\"", true, qzmmNothing, qzmmGiven, false},  // no value: the negation of "="
      {"\"x\"", false, qzmmNothing, qzmmGiven, true},
      {"null", true, qzmmText, qzmmUndefined, true},
      {"null", true, qzmmText, qzmmNull, true},
      {"null", false, qzmmText, qzmmZero, true},
      {"null", false, qzmmText, qzmmNull, false},
      {"zero", true, qzmmText, qzmmZero, true},
      {"zero", false, qzmmText, qzmmGiven, true},
      {"defined", true, qzmmText, qzmmGiven, true},
      {"defined", false, qzmmText, qzmmUndefined, true},
      {"NULL", true, qzmmText, qzmmNull, false},  // keywords keep their case
      {"other", true, qzmmText, qzmmGiven, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Value) + (c.Equals ? " =" : " #"));
    contents.ContentKind = c.Kind;
    contents.ValueState = c.State;
    EXPECT_EQ(MergeCondition(c.Value, c.Equals, contents), c.Expected);
  }
  // Doubled quotes stand for one.
  contents.ContentKind = qzmmText;
  contents.Text = "a\"b";
  // Without the C++ escapes the condition is "a""b" in quotes, which reads as a"b and equals the
  // text.
  EXPECT_TRUE(MergeCondition("\"a\"\"b\"", true, contents));
}

TEST(MailMergeCleanTextTest, TrimAndCollapse) {
  struct Case {
    std::u16string In;
    std::uint32_t Options;
    std::u16string Out;
  };
  // Trimming takes spaces and tabs off the ends and leaves inner ones alone. Collapsing turns a
  // run of them into one space but keeps line breaks: "x\r\n  y" loses just one of its two spaces.
  const std::vector<Case> cases = {
      {u"  a  ", 0, u"  a  "},
      {u" \ta b\t ", qzmmTrim, u"a b"},
      {u"a  \t b", qzmmCollapseBlanks, u"a b"},
      {u"x\r\n  y", qzmmCollapseBlanks, u"x\r\n y"},
      {u"  x  y  ", qzmmTrim | qzmmCollapseBlanks, u"x y"},
      {u"", qzmmTrim, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(QZMergeCleanText(c.In, c.Options), c.Out);
}

}  // namespace
}  // namespace qz::doc::testing
