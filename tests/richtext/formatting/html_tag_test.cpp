// The tag parser: every tag type, the value forms, refused tags giving their bytes back, and
// parameter decoding.
#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"
#include "platform/core/memory_stream.h"
#include "richtext/formatting/html_tag.h"

namespace qz::fmt::testing {
namespace {

// Input over a text that fails the test when more is un-read than was read.
class TextInput : public TQZByteInput {
 public:
  explicit TextInput(std::string text) : text_(std::move(text)) {}
  int ReadByte() override {
    if (position_ >= text_.size()) return -1;
    return static_cast<unsigned char>(text_[position_++]);
  }
  void UngetBytes(int n) override {
    EXPECT_LE(static_cast<std::size_t>(n), position_) << "un-read more than was read";
    position_ -= std::min<std::size_t>(static_cast<std::size_t>(n), position_);
  }
  std::string Rest() const { return text_.substr(position_); }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

// Parses the text after "<".
std::unique_ptr<TQZCustomHTMLTag> Parse(const std::string& afterOpening, std::string* rest = nullptr) {
  TextInput input(afterOpening);
  auto tag = TQZCustomHTMLTag::CreateFromReader(input);
  if (rest != nullptr) *rest = input.Rest();
  return tag;
}

TEST(HtmlTagTest, TagTypes) {
  struct Case {
    const char* text;  // after "<"
    TQZTagType type;
    const char* name;
    const char* rest;  // what the parser left unread
  };
  const Case cases[] = {
      {"br/>x", qztagClosedInItself, "br", "x"},
      {"P>x", qztagOpening, "P", "x"},
      {"/P>x", qztagClosing, "P", "x"},
      {"?xml version=\"1.0\"?>x", qztagInstruction, "xml", "x"},
      {"!DOCTYPE html>x", qztagOpening, "DOCTYPE", "x"},
      {"!-- note -->x", qztagComment, "", "x"},
      {"![CDATA]>x", qztagComment, "", "x"},
      {"!--DOCTYPE>x", qztagDO, "", "x"},
      {"!--StartFragment-->x", qztagStartFragment, "", "x"},
      {"!--endfragment-->x", qztagEndFragment, "", "x"},
      {"img src=a.png/>x", qztagClosedInItself, "img", "x"},
      {"a/", qztagClosedInItself, "a", ""},      // the input ends after the slash
      {"a href=x /", qztagClosedInItself, "a", ""},
      {" x>", qztagNone, "", " x>"},             // not a tag: all is text again
      {">", qztagNone, "", ">"},
      {"/>", qztagNone, "", "/>"},
      {"", qztagNone, "", ""},
      {"!", qztagNone, "", "!"},
  };
  for (const Case& c : cases) {
    std::string rest;
    auto tag = Parse(c.text, &rest);
    EXPECT_EQ(tag->Type(), c.type) << c.text;
    EXPECT_EQ(tag->Name(), c.name) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  auto closing = Parse("/P>");
  EXPECT_EQ(closing->LowerName(), "p");
  EXPECT_TRUE(closing->NameIs("p"));
}

TEST(HtmlTagTest, CommentTextAndBracketDeclarations) {
  auto comment = Parse("!-- a -- b -->");
  ASSERT_EQ(comment->Count(), 1);
  EXPECT_EQ(comment->Strings()[0], " a -- b ");
  // An unterminated comment takes the rest of the input, in pieces of 999 characters.
  auto open = Parse("!--" + std::string(2000, 'c'));
  EXPECT_EQ(open->Type(), qztagComment);
  ASSERT_EQ(open->Count(), 3);
  EXPECT_EQ(open->Strings()[0].size(), 999u);
  EXPECT_EQ(open->Strings()[2].size(), 2u);
  auto cdata = Parse("![ab>");
  EXPECT_EQ(cdata->Strings(), (std::vector<AnsiString>{"[", "a", "b"}));
  auto doTag = Parse("!--DOx>");
  EXPECT_EQ(doTag->Strings(), (std::vector<AnsiString>{"DO", "x"}));
}

TEST(HtmlTagTest, ValueForms) {
  auto tag = Parse(
      "td Width=\"50\" class='a b' id=x7 nowrap data-role=main src=[[a]] [[inner [[x]] ]]] e= >");
  ASSERT_EQ(tag->Type(), qztagOpening);
  struct Param {
    const char* name;
    const char* stored;
    const char* value;
  };
  const Param params[] = {
      {"width", "\"50\"", "50"},  {"class", "'a b'", "a b"}, {"id", "x7", "x7"},
      {"nowrap", "", ""},         {"data", "", ""},          {"role", "main", "main"},
      {"src", "[[a]]", "[[a]]"},
  };
  ASSERT_GE(tag->ParamCount(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(tag->GetParamName(i), params[i].name);
    EXPECT_EQ(tag->Strings()[static_cast<std::size_t>(i)], params[i].stored) << params[i].name;
    EXPECT_EQ(tag->GetParam(params[i].name, "?"), params[i].value) << params[i].name;
  }
  // "e=" with nothing after it is not stored.
  EXPECT_FALSE(tag->HasParam("e"));
  EXPECT_EQ(tag->GetParam("missing", "dflt"), "dflt");
  EXPECT_EQ(tag->GetIntParam("WIDTH", -1), 50);
  EXPECT_EQ(tag->GetIntParam("id", -1), -1);
  EXPECT_TRUE(tag->ParamIs("CLASS", "A B"));
}

TEST(HtmlTagTest, BracketedValuesNestAndCloseOnTheLastTwoBrackets) {
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {"x v[[a[[b]]c]]>", "a[[b]]c"},
      {"x v[[a]]]>", "a]"},         // "]]]": the first bracket is text
      {"x v[[a[[]b]]>", "a[[]b"},   // "[[" followed by "]" opens nothing
      {"x v[[never closed", "never closed"},
  };
  for (const Case& c : cases) {
    auto tag = Parse(c.text);
    EXPECT_EQ(tag->GetParam("v", "?"), c.value) << c.text;
  }
}

// After "=" a bracketed value runs to its closing pair: blanks and ">" inside it belong to it
// (font names, quoted names in attribute text), and it keeps its brackets.
TEST(HtmlTagTest, BracketedValuesAfterAnEqualsSignKeepTheirBlanks) {
  auto tag = Parse("cs nr=1 qzsty=[[CharFont:'Times New Roman';Source:[[a > b]];]] ch=2/>");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->GetParam("qzsty", "?"), "[[CharFont:'Times New Roman';Source:[[a > b]];]]");
  EXPECT_EQ(tag->GetIntParam("ch", -1), 2);
  EXPECT_EQ(tag->Type(), qztagClosedInItself);
}

TEST(HtmlTagTest, OverLongNamesAreRefused) {
  std::string rest;
  const std::string fifty(50, 'a');
  EXPECT_EQ(Parse(fifty + ">", &rest)->Type(), qztagOpening);
  auto refused = Parse(fifty + "b x=1>", &rest);
  EXPECT_EQ(refused->Type(), qztagNone);
  EXPECT_EQ(rest, fifty + "b x=1>");
  EXPECT_EQ(refused->ParamCount(), 0);
  // A parameter name is cut at 50 letters instead.
  auto longParam = Parse("x " + std::string(60, 'p') + "=1>");
  EXPECT_EQ(longParam->GetParamName(0), std::string(50, 'p'));
}

TEST(HtmlTagTest, DecodedParameters) {
  struct Case {
    const char* value;
    std::string decoded;
  };
  const Case cases[] = {
      {"a%20b", "a b"},
      {"100% sure", "100% sure"},
      {"50%%", "50%"},
      {"x%2", "x%2"},
      {"%zz", "%zz"},
      {"Tom&amp;Jerry", "Tom&Jerry"},
      {"&lt;b&gt;", "<b>"},
      {"&#233;t&eacute;", "\xE9t\xE9"},
      {"&euro;5", "\x80" "5"},       // through code page 1252, not cut to its low byte
      {"&#8212;", "\x97"},
      {"&#1234;", "?"},              // not in the code page
      {"&nosuch; &", "&nosuch; &"},
      {"a&#0;b", std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    auto tag = TQZCustomHTMLTag::CreateNamed("a", qztagOpening);
    tag->AddParam("HREF", c.value);
    EXPECT_EQ(tag->GetDecodedParam("href", ""), c.decoded) << c.value;
  }
}

// The reader gives the parser its input: refused tags are read again as text, in memory and
// through the buffer alike.
TEST_F(FormatTest, RefusedTagsAreReadAgainAsText) {
  const std::string text = "a<" + std::string(60, 'n') + " b<obj name=x>c</obj><";
  for (const bool buffered : {false, true}) {
    pw::TMemoryStream memory;
    memory.Write(text.data(), static_cast<std::int32_t>(text.size()));
    ByteStream plain(text);
    LineReader reader(&document);
    qz::doc::TQZRTFDataBlock* block = reader.Parse(buffered ? static_cast<pw::TStream&>(plain) : memory);
    TParagraph* par = block->FirstPar;
    ASSERT_NE(par, nullptr);
    EXPECT_EQ(Text(par), u"a<" + std::u16string(60, u'n') + u" b\x02" u"c\x03<") << buffered;
    EXPECT_NE(par->ObjectAt(64), nullptr);
    EXPECT_EQ(par->ObjectAt(64)->Name, "x");
    document.DeleteBlock(block);
  }
}


// A quoted value is taken from the reader's input a run at a time: one that crosses the end of
// the reader's buffer, or that the input ends inside, reads as it does byte by byte.
TEST_F(FormatTest, QuotedValuesReadAcrossTheInputBuffer) {
  const std::string lead(TQZCustomTextReader::kBufferSize - 20, 'a');
  const std::string name = "x \" y" + std::string(100, 'z');
  struct Case {
    std::string text;
    std::string name;  // of the object at the end of the lead
  };
  const Case cases[] = {
      {lead + "<obj name='" + name + "'>c</obj>", name},
      {lead + "<obj name=\"" + std::string(30, 'n') + "\">c</obj>", std::string(30, 'n')},
      {lead + "<obj name=\"open to the end", "open to the end"},
  };
  for (const Case& c : cases) {
    for (const bool buffered : {false, true}) {
      pw::TMemoryStream memory;
      memory.Write(c.text.data(), static_cast<std::int32_t>(c.text.size()));
      ByteStream plain(c.text);
      LineReader reader(&document);
      qz::doc::TQZRTFDataBlock* block = reader.Parse(buffered ? static_cast<pw::TStream&>(plain) : memory);
      TParagraph* par = block->FirstPar;
      ASSERT_NE(par, nullptr);
      const auto* object = par->ObjectAt(static_cast<int>(lead.size()));
      ASSERT_NE(object, nullptr) << buffered;
      EXPECT_EQ(object->Name, c.name) << buffered;
      document.DeleteBlock(block);
    }
  }
}

}  // namespace
}  // namespace qz::fmt::testing
