// The HTML writer: its byte-exact output for paragraphs, classes, runs, characters, tables and
// objects; that no value from the document can end an attribute or the title early or put a
// script link into the page; that what it writes reads back through the HTML reader; and that
// an independent HTML parser finds nothing wrong with it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "richtext/document/image_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/format_registry.h"
#include "richtext/formats/html_reader.h"
#include "richtext/formats/html_writer.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/formats/paired_objects.h"
#include "tests/richtext/formatting/format_fixture.h"

namespace qz::fmt::testing {
namespace {

// Common ground for the writer tests. The helpers build paragraphs, styles and objects in the
// document, body and props of the base fixture, and Write() turns the body into a string, so that
// a test can compare exact bytes.
class HtmlWriterTest : public FormatTest {
 protected:
  // A new writer is made on each call, so options of one call do not carry over to the next. The
  // null range asks for the whole body. The output name only tells the writer where the page would
  // stand; the page itself comes back as a string and is not saved here.
  std::string Write(const std::string& options, std::uint16_t setting = 0, const std::string& output = {}) {
    TQZHTMLWriter writer(&document);
    writer.SetOptions(options);
    writer.SaveValue = setting;
    writer.OutputFileName = output;
    pw::TMemoryStream out;
    EXPECT_TRUE(writer.WriteToStream(out, body, nullptr));
    // Copies the bytes out, because the stream ends with this function.
    return std::string(out.View());
  }
  // The cache index of a run with these character attributes.
  std::uint32_t Run(const std::function<void(qz::TQZStoredCharAttrInterface&)>& set) {
    // The attributes are collected in an interface tied to the document, and the index got from it
    // is the number that InsertText() and SetTextWithAttr() take for a run.
    qz::TQZStoredCharAttrInterface attrs(&document);
    set(attrs);
    return attrs.GetCharAttrIndex();
  }
  qz::TQZRTFStyleElement* NamedStyle(const char* name) {
    return props.Styles().AddStyle(name, qz::kQZAllUsers);
  }
  // Paragraphs take this style by its ID() through the NumberStyle attribute. As the expected
  // texts show, mode 24 gives a "ul" list with bullets and mode 3 an "ol" list with type "i".
  qz::TQZRTFStyleElement* Numbering(std::int32_t mode) {
    qz::TQZRTFStyleElement* style = props.NumberStyles().AddStyle("", qz::kQZAllUsers);
    style->TextStyle().SetAttr(qz::attr::NumberMode, mode);
    return style;
  }
  // A new paragraph of the body holding only this picture, in a box of the size.
  doc::TQZTextObj* PictureParagraph(doc::TQZOImage* picture, std::int32_t width, std::int32_t height) {
    // The box is given in twips, 1440 to the inch: a width of 1440 is written as 1.00in or as 96
    // pixels, and a height of 720 as 0.50in or 48 pixels. The object is returned so that a test
    // can still set its source.
    auto* object = new doc::TQZTextObj();
    object->SetObjType(qz::qzobjImage);
    TParagraph* par = Top(body);
    par->InsertObject(0, object, doc::kOpeningObj, 0);
    object->SetObjRef(picture);
    object->Width = width;
    object->Height = height;
    // The paragraph is left without run attributes, so the expected text is the bare element with
    // no span or font around it.
    par->CharAttr.clear();
    return object;
  }
  // Puts in one object without a closing partner, unlike Around(), which encloses text. It goes in
  // at CharCount, that is behind whatever the paragraph already holds, so several calls keep their
  // order.
  static doc::TQZTextObj* Single(TParagraph* par, std::uint8_t type, const char* name) {
    auto* object = new doc::TQZTextObj();
    object->ObjType = type;
    object->Name = name;
    par->InsertObject(par->CharCount, object, doc::kOpeningObj, 0);
    return object;
  }
};

// ---------------------------------------------------------------- byte-exact output

TEST_F(HtmlWriterTest, DocumentFrameWithoutStyles) {
  Top(body, u"one");
  // Without any named style the head stays empty, which keeps the expected page short.
  props.Styles().ClearAll();
  EXPECT_EQ(Write("HTML"), "<html>\r\n<head></head><body>\r\n<div>one</div>\r\n</body></html>");
  EXPECT_EQ(Write("HTML-onlybody,"), "<div>one</div>\r\n");
  // This setting drops the head and body elements and also the closing end of the page; only the
  // "<html>" line stays in front. Tests that need the plain "HTML" options use it to keep the
  // style sheet out of the way.
  EXPECT_EQ(Write("HTML", kHTMLNoHeadBody), "<html>\r\n<div>one</div>\r\n");
}

TEST_F(HtmlWriterTest, StyleSheetEndsWithTheDefaultDivRule) {
  Top(body, u"one");
  props.Styles().ClearAll();
  // The blank in the name becomes an underscore in the CSS selector, and alignment 1 becomes
  // "center". The same name is used for the class attribute, so the rule and the paragraphs meet.
  NamedStyle("note box")->TextStyle().SetAttr(qz::attr::Alignment, 1);
  const std::string html = Write("HTML");
  EXPECT_NE(html.find("\r\n<style><!--\r\nnote_box{text-align:center;}\r\n"
                      "div{font-family:'Arial';font-size:11.00pt;}\r\n\r\n--></style></head>"),
            std::string::npos)
      << html;
}

TEST_F(HtmlWriterTest, ParagraphsAndClasses) {
  struct Case {
    const char* name;
    // Building is a function rather than a ready paragraph because it has to run after the loop
    // has cleared the body and the named styles. A style added here is therefore the only named
    // one while its case is written.
    std::function<void()> build;
    const char* options;
    std::uint16_t setting;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty paragraph", [&] { Top(body); }, "HTML-onlybody,", 0, "<div>&nbsp;</div>\r\n"},
      {"empty paragraph without nbsp", [&] { Top(body); }, "HTML-onlybody,", kHTMLNoNbspInEmpty,
       "<div></div>\r\n"},
      {"style with a tag name",
       [&] { Top(body, u"Intro")->SetStyleID(NamedStyle("h1.intro")->ID()); }, "HTML-onlybody,", 0,
       "<h1 class=\"intro\">Intro</h1>\r\n"},
      {"style with a blank", [&] { Top(body, u"n")->SetStyleID(NamedStyle("note box")->ID()); },
       "HTML-onlybody,", 0, "<div class=\"note_box\">n</div>\r\n"},
      {"style with an id", [&] { Top(body, u"m")->SetStyleID(NamedStyle("p#main")->ID()); },
       "HTML-onlybody,", 0, "<div id=\"main\">m</div>\r\n"},
      {"page break and alignment",
       [&] {
         // Both properties must end up in one style attribute, the alignment first and the page
         // break after it.
         TParagraph* par = Top(body, u"c");
         par->SetAttr(qz::attr::Alignment, 1);
         par->IncludeState(qz::parstate::PageBreak);
       },
       "HTML-onlybody,", 0, "<div style=\"text-align:center;page-break-before:always;\">c</div>\r\n"},
      {"own font",
       [&] {
         // A paragraph attribute holds a font by its number, not its name, so the name goes
         // through a character attribute interface, which hands back the number for "Arial".
         qz::TQZStoredCharAttrInterface attrs(&document);
         attrs.SetFontName("Arial");
         int font = 0;
         attrs.GetFontNr(font);
         Top(body, u"f")->SetAttr(qz::attr::CharFont, font);
       },
       // The run takes the paragraph's font too, so that it keeps it inside other elements.
       "HTML-onlybody,", 0,
       "<div style=\"font-family:'Arial';\"><span style=\"font-family:'Arial';\">f</span></div>\r\n"},
      {"alignment as attribute",
       [&] { Top(body, u"r")->SetAttr(qz::attr::Alignment, 2); }, "HTML-onlybody,-dontwritestyleparam,", 0,
       "<div align=right>r</div>\r\n"},
      {"bullet list then a plain paragraph",
       [&] {
         // The ID is fetched once and shared. Both paragraphs name the same number style, so they
         // form one list; the plain third paragraph carries none, and that is what closes the "ul"
         // before its own div.
         const std::int32_t bullets = Numbering(24)->ID();
         Top(body, u"a")->SetAttr(qz::attr::NumberStyle, bullets);
         Top(body, u"b")->SetAttr(qz::attr::NumberStyle, bullets);
         Top(body, u"c");
       },
       "HTML-onlybody,", 0,
       "<ul style=\"list-style-type:bullet;\"><li>a</li>\r\n<li>b</li>\r\n</ul>\r\n<div>c</div>\r\n"},
      {"roman list closed at the end",
       [&] { Top(body, u"i")->SetAttr(qz::attr::NumberStyle, Numbering(3)->ID()); }, "HTML-onlybody,", 0,
       "<ol type=\"i\"><li>i</li>\r\n</ol>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear();
    // Only the named styles are cleared. Number styles added by earlier cases stay, but they do
    // not show in the body text that is compared here.
    props.Styles().ClearAll();
    c.build();
    EXPECT_EQ(Write(c.options, c.setting), c.expected);
  }
}

TEST_F(HtmlWriterTest, RunsAsFontOrSpanByOptionText) {
  struct Case {
    const char* options;
    std::string expected;
  };
  // The choice hangs on whether anything follows "HTML" in the option text, even an option that
  // has nothing to do with fonts: "-pageinfo," alone switches from font elements to spans, and
  // "-writefont," switches back.
  const std::vector<Case> cases = {
      // No option text at all: font elements.
      {"HTML", "<div><font face=\"Arial\" size=2>x</font></div>\r\n"},
      // Any option text: spans with CSS.
      {"HTML-pageinfo,", "<div><span style=\"font-family:'Arial';font-size:10.00pt;\">x</span></div>\r\n"},
      {"HTML-writefont,", "<div><font face=\"Arial\" size=2>x</font></div>\r\n"},
      {"HTML-dontwritefontparams,", "<div>x</div>\r\n"},
  };
  // One run serves all the cases. The loop clears the body each time, and the index must still
  // stand for Arial at 10 points afterwards.
  const std::uint32_t run = Run([&](qz::TQZStoredCharAttrInterface& a) {
    a.SetFontName("Arial");
    a.SetFontSize(10);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    body->Clear();
    props.Styles().ClearAll();
    Top(body, u"x")->SetTextWithAttr(u"x", run);
    // The head is kept out by the setting and not by "-onlybody,", because that would itself be
    // option text and would turn the first case into spans.
    const std::string html = Write(c.options, kHTMLNoHeadBody);
    // Cuts off the "<html>" line, so that only the paragraph is compared.
    EXPECT_EQ(html.substr(html.find("<div")), c.expected);
  }
}

TEST_F(HtmlWriterTest, FontSizesByTheSizeTable) {
  struct Case {
    double points;
    const char* expected;
  };
  // Sizes of the table get a number from 1 to 7: 10 points give 2, 12 give 3, 72 give 7. Small
  // sizes share 1, as 5 and 8 do. A size that the table does not have, such as 10.5 or 300, leaves
  // the size attribute out and is not rounded to a neighbour.
  const Case cases[] = {{5, " size=1"}, {8, " size=1"}, {10, " size=2"}, {10.5, ""}, {12, " size=3"},
                        {18, " size=5"}, {28, " size=6"}, {72, " size=7"}, {300, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    body->Clear();
    const std::uint32_t run = Run([&](qz::TQZStoredCharAttrInterface& a) {
      a.SetFontName("Arial");
      a.SetFontSize(c.points);
    });
    Top(body, u"x")->SetTextWithAttr(u"x", run);
    // Compares everything the writer gives, the frame line included, so a stray attribute on the
    // font element would show as well.
    EXPECT_EQ(Write("HTML", kHTMLNoHeadBody),
              std::string("<html>\r\n<div><font face=\"Arial\"") + c.expected + ">x</font></div>\r\n");
  }
}

TEST_F(HtmlWriterTest, StyleTagsNestWhereRunsOverlap) {
  const std::uint32_t bold = Run([](auto& a) { a.SetStyles(qz::WrtBit(qz::afsBold)); });
  const std::uint32_t both = Run([](auto& a) { a.SetStyles(qz::WrtBit(qz::afsBold) | qz::WrtBit(qz::afsItalic)); });
  const std::uint32_t italic = Run([](auto& a) { a.SetStyles(qz::WrtBit(qz::afsItalic)); });
  // Bold covers characters 0 and 1 and italic covers 1 and 2. The two ranges overlap in "y"
  // without one holding the other, so the tags cannot simply follow the starts and ends of the
  // styles.
  TParagraph* par = Top(body);
  par->InsertText(0, u"x", bold);
  par->InsertText(1, u"y", both);
  par->InsertText(2, u"z", italic);
  // Closing the outer bold tag closes the italic inside it too, which opens again.
  EXPECT_EQ(Write("HTML-onlybody,-dontwritefontparams,"), "<div><b>x<i>y</i></b><i>z</i></div>\r\n");
  // With this setting all style tags are closed and opened anew at each change of run. For "y" the
  // italic tag opens first and bold goes inside it; for "z" both are closed and italic opens
  // alone.
  EXPECT_EQ(Write("HTML-onlybody,-dontwritefontparams,", kHTMLReopenAllStyles),
            "<div><b>x</b><i><b>y</b></i><i>z</i></div>\r\n");
}

TEST_F(HtmlWriterTest, Characters) {
  struct Case {
    std::u16string text;
    std::int32_t codePage;
    std::string expected;
  };
  // In a row of blanks the first stays a blank and each further one becomes "&nbsp;", so three
  // blanks give one and two. A tab at the start of the paragraph becomes eight of them, but a tab
  // after text is "&#9;". The character U+00E9 goes out as the single byte E9 for code page 1252
  // and as the reference 233 for 1250, so a change to the character output has to mind the code
  // page.
  const std::vector<Case> cases = {
      {u"a   b", 1252, "a &nbsp;&nbsp;b"},
      {u"\tx\ty", 1252, "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;x&#9;y"},
      {u"1\n2", 1252, "1<br/>2"},
      {u"<&>\"'", 1252, "&lt;&amp;&gt;&#34;&#39;"},
      {u"\u20AC \u00A3\u00A0", 1252, "&#8364; &pound;&nbsp;"},
      {u"\u00E9", 1252, "\xE9"},
      {u"\u00E9", 1250, "&#233;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    body->Clear();
    Top(body, c.text)->CharAttr.clear();
    // The writer is set up by hand because Write() offers no way to give a code page.
    TQZHTMLWriter writer(&document);
    writer.SetOptions("HTML-onlybody,");
    writer.CodePage = c.codePage;
    pw::TMemoryStream out;
    ASSERT_TRUE(writer.WriteToStream(out, body, nullptr));
    EXPECT_EQ(std::string(out.View()), "<div>" + c.expected + "</div>\r\n");
  }
}

TEST_F(HtmlWriterTest, TextObjects) {
  struct Case {
    const char* name;
    std::function<void(TParagraph*)> build;
    std::string expected;
  };
  // Which field of the object carries the value depends on its kind. CParam is the character code
  // (8226 is hexadecimal 2022) or the footnote number; the name and the source become attributes,
  // and the params or the enclosed text become the content.
  const std::vector<Case> cases = {
      {"bullet character",
       [](TParagraph* par) { Single(par, doc::qzobjTextObject, "UNICODEC")->CParam = 8226; }, "&#x2022;"},
      {"en dash", [](TParagraph* par) { Single(par, doc::qzobjTextObject, "UNICODEC")->CParam = 2013; }, "-"},
      {"footnote", [](TParagraph* par) { Single(par, doc::qzobjFootnote, "")->CParam = 3; },
       "<footnote><sup>3</sup></footnote>"},
      {"rule", [](TParagraph* par) { Single(par, qz::qzobjHorizontalLine, ""); }, "<hr/>"},
      {"own object",
       [](TParagraph* par) {
         doc::TQZTextObj* object = Single(par, doc::qzobjTextObject, "DATE");
         object->SetSource("yyyy");
         object->IParam = 2;
         object->SetParams("today");
       },
       "<textobj name=\"DATE\" source=\"yyyy\" iparam=2>today</textobj>"},
      {"merge field",
       [](TParagraph* par) {
         // The enclosed text is the content of the field, while the name and the source go into
         // "name" and "command".
         doc::TQZTextObj* field = Around(par, doc::qzobjMergeField, u"Name");
         field->Name = "NAME";
         field->SetSource("UPPER");
       },
       "<mergefield name=\"NAME\" command=\"UPPER\">Name</mergefield>"},
      {"link to a bookmark",
       [](TParagraph* par) { Around(par, qz::qzobjHyperlink, u"go")->SetSource("\\l \"Chapter 2\""); },
       "<a href=\"Chapter 2\">go</a>"},
      {"link with title",
       [](TParagraph* par) {
         doc::TQZTextObj* link = Around(par, qz::qzobjHyperlink, u"web");
         // The "&" between the two parameters has to come out as "&amp;", since the address stands
         // inside an attribute.
         link->SetSource("https://example.org/a?b=1&c=2");
         link->Name = "Example";
       },
       "<a href=\"https://example.org/a?b=1&amp;c=2\" title=\"Example\">web</a>"},
      {"bookmark", [](TParagraph* par) { Around(par, qz::qzobjBookmark, u"here")->Name = "top"; },
       "<a name=\"top\">here</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear();
    TParagraph* par = Top(body);
    c.build(par);
    // Done after the build, so that it also covers the characters and objects the case has just
    // put in.
    par->CharAttr.clear();
    EXPECT_EQ(Write("HTML-onlybody,"), "<div>" + c.expected + "</div>\r\n");
  }
}

TEST_F(HtmlWriterTest, PicturesByTheirReference) {
  struct Case {
    const char* name;
    const char* source;
    const char* options;
    std::string expected;
  };
  // The reference is the source of the object when it has one, otherwise the file name of the
  // picture. A script source is not replaced by the file name: the whole element is left out and
  // the paragraph comes out empty.
  const std::vector<Case> cases = {
      {"size as CSS without option text", "", "HTML", "<img src=\"pic.png\" border=\"0\" style=\"width:1.00in;height:0.50in;\"/>"},
      {"size in pixels with option text", "", "HTML-onlybody,", "<img src=\"pic.png\" border=\"0\" width=\"96\" height=\"48\"/>"},
      {"the source first", "images/a \"b\".png", "HTML-onlybody,-dontwritestyleparam,",
       "<img src=\"images/a &#34;b&#34;.png\" border=\"0\" width=\"96\" height=\"48\"/>"},
      {"no script source", "javascript:alert(1)", "HTML-onlybody,", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear();
    auto* picture = new doc::TQZOImage(&document);
    picture->FileName = "pic.png";
    // An empty source leaves "pic.png" in charge. One inch by half an inch makes 96 by 48 pixels.
    PictureParagraph(picture, 1440, 720)->SetSource(c.source);
    const std::string html = Write(c.options, kHTMLNoHeadBody);
    EXPECT_EQ(html.substr(html.find("<div>")), "<div>" + c.expected + "</div>\r\n");
  }
}

// Pictures saved with the page become files: beside the page or in the "-imgpath:" folder,
// numbered after the page's name, referenced from the page's folder, so the page reads them back.
class HtmlPictureExportTest : public HtmlWriterTest {
 protected:
  // Prepares an empty folder and one small picture in three encodings. The encoded bytes are kept,
  // so an exported file can be compared with them byte for byte. The checks here are EXPECT and
  // not ASSERT, because a constructor cannot return early the way ASSERT needs.
  HtmlPictureExportTest() {
    QZRegisterTextFormats(qz::doc::QZEnviroment());  // with the picture classes
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Anything left there under the same number is removed first.
    root = std::filesystem::temp_directory_path() / ("pagewell_html_export_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    pw::TBitmap bitmap(3, 2);
    // A checkerboard of two colours: the sum of the coordinates is even at (0,0), which takes
    // 0x00FF00, and odd at (1,0), which takes 0x0000FF.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) bitmap.SetPixel(x, y, (x + y) & 1 ? 0x0000FF : 0x00FF00);
    EXPECT_TRUE(pw::EncodePNG(bitmap, png));
    EXPECT_TRUE(pw::EncodeJPEG(bitmap, 90, jpeg));
    bmp = pw::EncodeBMP(bitmap);
  }
  ~HtmlPictureExportTest() override { std::filesystem::remove_all(root); }

  // A paragraph holding one picture of these bytes; its own file name is the last fallback.
  doc::TQZOImage* Picture(const std::string& bytes, const char* extension) {
    // An empty extension leaves the kind to be found from the bytes: the bitmap case passes none
    // and still expects a ".BMP" file.
    auto* picture = new doc::TQZOImage(&document);
    picture->FileExtension = extension;
    pw::TMemoryStream in;
    in.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Writing left the position at the end, and the picture has to be read from the start.
    in.SetPosition(0);
    EXPECT_TRUE(picture->LoadFromStream(in));
    // Set after loading. Seeing this name as the reference in a page means that no file was
    // exported.
    picture->FileName = "fallback.png";
    // The box fits the 3 by 2 pixel bitmap at 96 pixels per inch, where a pixel is 15 twips: 45 by
    // 30.
    PictureParagraph(picture, 45, 30);
    return picture;
  }
  std::string WriteTo(const std::string& output, const std::string& options) { return Write(options, 0, output); }
  // Gives the reference of the first picture, or an empty string when the page has none. The text
  // searched for is 10 characters long, so for <img src="a.png" at position 0 the closing quote is
  // at 15 and the length is 15 - 10 - 0 = 5.
  static std::string Source(const std::string& html) {
    const std::size_t at = html.find("<img src=\"");
    if (at == std::string::npos) return {};
    return html.substr(at + 10, html.find('"', at + 10) - at - 10);
  }
  static std::string Bytes(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty and so
    // fails the comparison with the picture.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Every file under the root, as paths from it.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    // Directories are not listed, so an empty folder makes no difference to a test. A symbolic
    // link whose target does not exist is listed, since it is no directory.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(root).generic_string());
    // Directory iteration has no fixed order, so the list is sorted before anyone compares it.
    std::sort(files.begin(), files.end());
    return files;
  }

  std::filesystem::path root;
  std::string png, jpeg, bmp;
};

TEST_F(HtmlPictureExportTest, FilesAreNumberedAfterThePageAndReferencedFromIt) {
  struct Case {
    const char* name;
    const char* output;   // the page, from the root; empty: written to a stream only
    const char* options;  // "@" stands for the root
    // Refers to one of the encoded pictures in the fixture, which outlive the table of cases.
    const std::string& bytes;
    const char* extension;
    std::vector<const char*> existing;
    const char* file;  // the exported file, from the root; empty: none
    const char* src;   // "@" stands for the root
  };
  // An exported file is called after the page without its extension, then an underscore, a number
  // of four digits and the kind in capitals; the first free number is taken. The file and its
  // reference can differ: for "my page#1.html" the file keeps the blank and the "#", while the
  // reference writes them as "%20" and "%23". Likewise a page in "site" reaches the folder beside
  // it through "../".
  const std::vector<Case> cases = {
      {"png beside the page", "page.html", "HTML", png, "", {}, "page_0001.PNG", "page_0001.PNG"},
      {"taken numbers are passed over", "page.html", "HTML", png, "", {"page_0001.PNG", "page_0002.PNG"},
       "page_0003.PNG", "page_0003.PNG"},
      {"jpeg keeps its kind", "page.html", "HTML", jpeg, "JPG", {}, "page_0001.JPG", "page_0001.JPG"},
      {"bitmap keeps its kind", "page.html", "HTML", bmp, "", {}, "page_0001.BMP", "page_0001.BMP"},
      {"into the image folder", "page.html", "HTML-imgpath:\"@/pics\",", png, "", {}, "pics/page_0001.PNG",
       "pics/page_0001.PNG"},
      {"an image folder beside the page's", "site/page.html", "HTML-imgpath:\"@/pics\",", png, "", {},
       "pics/page_0001.PNG", "../pics/page_0001.PNG"},
      {"characters a URL would cut", "my page#1.html", "HTML", png, "", {}, "my page#1_0001.PNG",
       "my%20page%231_0001.PNG"},
      {"no page: the image folder and a plain name", "", "HTML-imgpath:\"@/pics\",", png, "", {},
       "pics/image_0001.PNG", "@/pics/image_0001.PNG"},
      {"no page and no image folder: nothing exported", "", "HTML", png, "", {}, "", "fallback.png"},
      {"an empty image folder exports nothing", "page.html", "HTML-imgpath:\"\",", png, "", {}, "",
       "fallback.png"},
  };
  const auto rooted = [&](std::string text) {
    // Each pass searches from the beginning again, so the loop ends only because the path put in
    // contains no "@" itself.
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root.string());
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty root, or the files of the case before would shift the
    // numbers. "site" is made here for the page that lies in it; "pics" is not made, so the export
    // has to create its folder.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "site");
    // The unnamed stream is closed at the end of the statement, so the file is on disk before the
    // writer looks for a free number.
    for (const char* name : c.existing) std::ofstream(root / name) << "taken";
    body->Clear();
    Picture(c.bytes, c.extension);
    const std::string output = *c.output != 0 ? (root / c.output).string() : std::string();
    const std::string html = WriteTo(output, rooted(c.options));
    EXPECT_EQ(Source(html), rooted(c.src)) << html;
    // The export may add just the one file: the files that were there remain, and the page is not
    // among them because Write() only returns it.
    std::vector<std::string> expected(c.existing.begin(), c.existing.end());
    if (*c.file != 0) expected.push_back(c.file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    if (*c.file == 0) continue;
    // The picture must arrive as the very bytes it was loaded from, not encoded again.
    EXPECT_EQ(Bytes(root / c.file), c.bytes);
    // Our reader loads pictures only from inside the page's folder.
    if (output.empty() || std::string_view(c.src).starts_with("../")) continue;
    // The page as a browser or our reader finds it: the picture loads from its reference.
    document.BasePath = std::filesystem::path(output).parent_path().string() + "/";
    TQZHTMLReader reader(&document);
    reader.SetOptions("HTML");
    ByteStream in(html);
    qz::doc::TQZRTFDataBlock* read = reader.Parse(in);
    ASSERT_NE(read, nullptr);
    const TParagraph* par = read->FirstPar;
    while (par != nullptr && !par->HasObjectAt(0)) par = par->NextSibling;
    ASSERT_NE(par, nullptr) << html;
    auto* object = static_cast<doc::TQZTextObj*>(par->ObjectAt(0));
    ASSERT_NE(object, nullptr);
    // The object exists as soon as the element has been read. Only its reference to a picture
    // shows that the file was found and loaded.
    EXPECT_NE(object->GetObjRef(), nullptr) << "the picture did not load from " << Source(html);
  }
}

TEST_F(HtmlPictureExportTest, ExportsStayInTheirFolderAndAreListedWhenAsked) {
  // This folder is not created, and that is what makes the link below dangle.
  const std::filesystem::path outside = root / "outside";
  std::filesystem::create_directories(root / "page");
  // A dangling link where the first number would go is passed over, never written through.
  std::filesystem::create_symlink(outside / "stolen.PNG", root / "page" / "page_0001.PNG");
  Picture(png, "");
  std::string html = WriteTo((root / "page" / "page.html").string(), "HTML-listimages,");
  EXPECT_EQ(Source(html), "page_0002.PNG");
  // Asking whether a path exists follows links, so a link without a target looks like a free name.
  // Had the writer opened it, the file would have appeared here.
  EXPECT_FALSE(std::filesystem::exists(outside / "stolen.PNG"));
  // With "-listimages," the document collects the full path of each file written, here only the
  // one with number 2.
  EXPECT_EQ(document.ExportedImages, std::vector<AnsiString>{(root / "page" / "page_0002.PNG").string()});

  // An extension from the document that names a folder makes no file at all.
  body->Clear();
  // Changed after loading, so the picture itself is intact and only the name of the file to export
  // is affected.
  Picture(png, "")->FileExtension = "/..";
  html = WriteTo((root / "page" / "other.html").string(), "HTML");
  EXPECT_EQ(Source(html), "fallback.png");
  // The list is as before. Number 1 is the dangling link, which was neither replaced nor removed.
  EXPECT_EQ(Files(), (std::vector<std::string>{"page/page_0001.PNG", "page/page_0002.PNG"}));

  // A copy to the clipboard knows no page and writes no file.
  body->Clear();
  Picture(png, "");
  TQZHTMLWriter writer(&document);
  writer.SetOptions("HTML");
  // Selection mode together with no output name is the state of a clipboard copy. Write() cannot
  // set it, so the writer is made by hand.
  writer.SelectionMode = true;
  pw::TMemoryStream out;
  ASSERT_TRUE(writer.WriteToStream(out, body, nullptr));
  EXPECT_EQ(Files(), (std::vector<std::string>{"page/page_0001.PNG", "page/page_0002.PNG"}));
}

TEST_F(HtmlWriterTest, ParagraphsOfABlockWithoutAStyleTakeTheBlocksStyle) {
  qz::doc::TQZRTFDataBlock* header = document.GetOrAddBlock(qz::doc::qzIsHeader, qz::doc::qzraOnAllPages, "");
  // The block carries a style number of its own. A paragraph in it without a style must show this
  // one, and a paragraph with a style must keep its own.
  header->StyleNumber = NamedStyle("page head")->ID();
  Top(header, u"plain");
  Top(header, u"own")->SetStyleID(NamedStyle("own style")->ID());
  Top(body, u"body");
  // The header's paragraphs are part of the output even with "-onlybody,", which drops only the
  // frame of the page.
  const std::string html = Write("HTML-onlybody,");
  EXPECT_NE(html.find("<div class=\"page_head\">plain</div>\r\n<div class=\"own_style\">own</div>\r\n"),
            std::string::npos)
      << html;
  // The body is no such block: its plain paragraph has no class.
  EXPECT_NE(html.find("<div>body</div>"), std::string::npos) << html;
}

TEST_F(HtmlWriterTest, Tables) {
  struct Case {
    const char* name;
    std::function<void()> build;
    const char* options;
    std::string expected;
  };
  // The opening tag of a table whose cells have no borders, for the cases with a single cell. The
  // full width of 100% is what a table without a width of its own gets.
  const char* kTable = "<table cellpadding=\"0\" cellspacing=\"0\" border=0 width=100% style=\"padding:0px;margin:0px;\">";
  // Widths come in two units. A column width of 1440 twips is 96 pixels or, as CSS, 1.00in; a
  // table width in percent is kept in hundredths, so 5000 is written as 50%. A row that is too
  // short gives its last cell the columns left over: two cells under four make a colspan of 3.
  const std::vector<Case> cases = {
      // Cells without borders in the last row make the borders no table-wide matter.
      {"short row spans the rest",
       [&] { Table(body, {{u"a", u"b", u"c", u"d"}, {u"e", u"f"}}); }, "HTML-onlybody,",
       "<table cellpadding=\"0\" cellspacing=\"0\" width=100% style=\"padding:0px;margin:0px;\">"
           "<tr valign=top><td>a</td>\r\n<td>b</td>\r\n<td>c</td>\r\n<td>d</td>\r\n</tr>\r\n"
           "<tr valign=top><td>e</td>\r\n<td colspan=3>f</td>\r\n</tr>\r\n</table>\r\n"},
      // A grid: every cell draws its left, top and right line, the last row its bottom too.
      {"a grid of borders goes on the table",
       [&] {
         TParagraph* table = Table(body, {{u"a", u"b"}, {u"c", u"d"}});
         // The flags are left 1, top 2, right 4 and bottom 8. Rows with another row below take 7,
         // and the last one takes 15. Every line of the grid is then drawn, and the writer says so
         // once with "border=1" on the table and nothing on the cells.
         for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling)
           for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling)
             cell->SetAttr(qz::attr::BorderFlags, row->NextSibling != nullptr ? 7 : 15);
       },
       "HTML-onlybody,",
       "<table cellpadding=\"0\" cellspacing=\"0\" border=1 width=100% style=\"padding:0px;margin:0px;\">"
       "<tr valign=top><td>a</td>\r\n<td>b</td>\r\n</tr>\r\n<tr valign=top><td>c</td>\r\n<td>d</td>\r\n</tr>\r\n"
       "</table>\r\n"},
      {"cell width at 96 pixels per inch",
       [&] { Table(body, {{u"w"}})->FirstChild->FirstChild->SetAttr(qz::attr::COLWIDTH, 1440); },
       "HTML-onlybody,",
       std::string(kTable) + "<tr valign=top><td width=96>w</td>\r\n</tr>\r\n</table>\r\n"},
      {"cell width as CSS",
       [&] { Table(body, {{u"w"}})->FirstChild->FirstChild->SetAttr(qz::attr::COLWIDTH, 1440); },
       "HTML-onlybody,-nostdwidthheight,",
       std::string(kTable) + "<tr valign=top><td style=\"width:1.00in;\">w</td>\r\n</tr>\r\n</table>\r\n"},
      {"empty cell and table width",
       [&] { Table(body, {{u""}})->SetAttr(qz::attr::BoxWidth_PC, 5000); }, "HTML-onlybody,",
       "<table cellpadding=\"0\" cellspacing=\"0\" border=0 width=50% style=\"padding:0px;margin:0px;\">"
       "<tr valign=top><td>&nbsp;</td>\r\n</tr>\r\n</table>\r\n"},
      {"table without rows is a div", [&] { Top(body, u"t")->SetParType(qz::ptTable); }, "HTML-onlybody,",
       "<div>t</div>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body->Clear();
    c.build();
    EXPECT_EQ(Write(c.options), c.expected);
  }
}

TEST_F(HtmlWriterTest, ListsOutsideATableStayOpenAcrossItAndCloseAfter) {
  const std::int32_t bullets = Numbering(24)->ID();
  Top(body, u"item")->SetAttr(qz::attr::NumberStyle, bullets);
  // The table stands between the list item and the plain paragraph and has no number style. It
  // neither belongs to the list nor ends it.
  TParagraph* table = Table(body, {{u""}});
  Child(table->FirstChild->FirstChild, u"inside");
  Top(body, u"after");
  const std::string html = Write("HTML-onlybody,");
  // The plain paragraph inside the cell leaves the outer list alone: no "</ul>" inside the cell.
  const std::size_t cell = html.find("<td>");
  const std::size_t cellEnd = html.find("</td>");
  ASSERT_NE(cell, std::string::npos) << html;
  // The text from the first "<td>" up to its "</td>" must be just the inner paragraph. A closing
  // list tag here would end an element that was opened outside the cell.
  EXPECT_EQ(html.substr(cell, cellEnd - cell), "<td><div>inside</div>\r\n") << html;
  // The list ends only when a plain paragraph on its own level follows, so "</ul>" comes after the
  // table and before "after".
  EXPECT_NE(html.find("</table>\r\n</ul>\r\n<div>after</div>"), std::string::npos) << html;
}

// ---------------------------------------------------------------- values from the document

TEST_F(HtmlWriterTest, ValuesFromTheDocumentCannotEndAnAttributeOrRunScript) {
  qz::TQZRTFExtraDataCollection variables;
  // The document keeps only a pointer to these variables, which live in this test, so it is set
  // back to null after the writing.
  document.Variables = &variables;
  variables.SetText("Title", "</title><script>alert(1)</script>");
  props.Styles().ClearAll();
  TParagraph* styled = Top(body, u"styled");
  // In a class every character of this kind becomes an underscore, so the quote and the blank
  // after "x" give two of them. The paragraph name on the next line is escaped instead, because it
  // has to keep its text.
  styled->SetStyleID(NamedStyle("x\" onclick=\"alert(1)<script>")->ID());
  styled->SetName("n\"<b>");
  TParagraph* links = Top(body);
  // Three spellings of a script target: plain, with leading blanks, mixed case and a line break
  // inside, and with the other scheme. Each link must lose its href but keep its text.
  Around(links, qz::qzobjHyperlink, u"one")->SetSource("javascript:alert(\"x\")");
  Around(links, qz::qzobjHyperlink, u"two")->SetSource(" \tJaVa\nScRiPt:alert(2)");
  Around(links, qz::qzobjHyperlink, u"three")->SetSource("vbscript:msgbox(3)");
  doc::TQZTextObj* titled = Around(links, qz::qzobjHyperlink, u"four");
  titled->SetSource("https://example.org/\"><script>");
  titled->Name = "t\"<i>";
  doc::TQZTextObj* field = Around(links, doc::qzobjMergeField, u"f");
  field->Name = "a\"<b>";
  // A field command is not a link target, so the word "javascript:" may stay in it and only the
  // quote and the bracket are escaped. For that reason the check below looks for the word directly
  // after href and not in the whole page.
  field->SetSource("javascript:\"<");
  Single(links, doc::qzobjTextObject, "HTMLCODE")->SetSource("<script>alert(5)</script>");
  doc::TQZTextObj* span = Around(links, qz::qzobjSPANStyle, u"s");
  // The quote would end the style attribute and make the rest a second attribute. Escaped, all of
  // it stays inside the one value.
  span->SetSource("color:red\" onmouseover=\"x");
  span->Name = "t<";
  links->CharAttr.clear();
  document.Variables = &variables;

  const std::string html = Write("HTML");
  document.Variables = nullptr;
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_EQ(html.find("href=\"javascript"), std::string::npos) << html;
  // A target written out with its leading blank would slip past the check before this one.
  EXPECT_EQ(html.find("href=\" "), std::string::npos) << html;
  EXPECT_EQ(html.find("vbscript"), std::string::npos) << html;
  EXPECT_NE(html.find("<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"), std::string::npos)
      << html;
  EXPECT_NE(html.find("<div class=\"x__onclick__alert_1__script_\""), std::string::npos) << html;
  EXPECT_NE(html.find(" name=\"n&#34;&lt;b&gt;\""), std::string::npos) << html;
  EXPECT_NE(html.find("<a>one</a><a>two</a><a>three</a>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"https://example.org/&#34;&gt;&lt;script&gt;\" title=\"t&#34;&lt;i&gt;\">four</a>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<mergefield name=\"a&#34;&lt;b&gt;\" command=\"javascript:&#34;&lt;\">f</mergefield>"),
            std::string::npos)
      << html;
  // Without "-rawhtmlcode," the markup kept in an object is shown as text.
  EXPECT_NE(html.find("&lt;script&gt;alert(5)&lt;/script&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("<span title=\"t&lt;\" style=\"color:red&#34; onmouseover=&#34;x\">s</span>"),
            std::string::npos)
      << html;

  // Kept markup goes out as it stands only when the caller asks for it.
  variables.Clear();
  body->Clear();
  Single(Top(body), doc::qzobjTextObject, "HTMLCODE")->SetSource("<em>kept</em>");
  EXPECT_EQ(Write("HTML-onlybody,-rawhtmlcode,"), "<div><em>kept</em></div>\r\n");
}

TEST_F(HtmlWriterTest, ScriptTargetsAreRecognisedAsABrowserReadsThem) {
  struct Case {
    const char* target;
    bool script;
  };
  // Blanks and control characters in front, tabs and line breaks inside the word, and the case of
  // letters make no difference. The scheme must begin the target and end in a colon: "javascript"
  // alone is a relative address, and after "#" or "?" the word is only part of a fragment or a
  // query.
  const Case cases[] = {
      {"javascript:x", true},  {"JAVASCRIPT:x", true},    {"  javascript:x", true}, {"\x01java\tscript:x", true},
      {"java\nscript:x", true}, {"vbscript:x", true},      {"https://x", false},     {"javascript", false},
      {"#javascript:x", false}, {"page.html?javascript:", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsScriptTarget(c.target), c.script) << c.target;
}

// ---------------------------------------------------------------- read back, parse elsewhere

class HtmlWriterRoundTrip : public HtmlWriterTest {
 protected:
  // Paragraphs, character formatting, a list and a link; tables as the writer's other tests show.
  void BuildDocument() {
    // Starts without named styles. A test that wants some has to add them after this call.
    props.Styles().ClearAll();
    const std::uint32_t bold = Run([](auto& a) { a.SetStyles(qz::WrtBit(qz::afsBold)); });
    TParagraph* heading = Top(body);
    heading->InsertText(0, u"Orders & deliveries", bold);
    // Each part of this text takes another way through the character output: the accent, the euro
    // sign, the brackets and the row of blanks.
    Top(body, u"Plain text with \u00e9, \u20ac, <tags> and   blanks.");
    const std::int32_t bullets = Numbering(24)->ID();
    Top(body, u"first item")->SetAttr(qz::attr::NumberStyle, bullets);
    Top(body, u"second item")->SetAttr(qz::attr::NumberStyle, bullets);
    TParagraph* link = Top(body, u"see ");
    // The address holds both an ampersand and quotes, so it comes back right only if the writer's
    // escaping and the reader's decoding agree.
    Around(link, qz::qzobjHyperlink, u"the page")->SetSource("https://example.org/?a=1&b=\"2\"");
    link->CharAttr.clear();
    // An empty paragraph in the middle shows whether it survives; at the very end its loss could
    // be taken for a missing line end.
    Top(body);
    Top(body, u"last");
  }
  // The text of each paragraph in document order, children marked by depth. A no-break space
  // is a blank, and blanks at the end do not count: HTML shows an empty paragraph as one.
  static void Collect(const TParagraph* par, std::vector<std::u16string>& lines, int depth) {
    // Siblings are walked in a loop and children by recursion, so a child's line directly follows
    // its parent's. A paragraph "x" inside a cell inside a row of a table is listed as ">>>x".
    // Characters below 32 are left out.
    for (; par != nullptr; par = par->NextSibling) {
      std::u16string line(static_cast<std::size_t>(depth), u'>');
      for (const char16_t ch : par->GetPlainText())
        if (ch >= 32) line += ch == 0xA0 ? u' ' : ch;
      while (!line.empty() && line.back() == u' ') line.pop_back();
      lines.push_back(line);
      Collect(par->FirstChild, lines, depth + 1);
    }
  }
};

TEST_F(HtmlWriterRoundTrip, OurHtmlReadsBackToTheSameTextAndStructure) {
  BuildDocument();
  std::vector<std::u16string> written;
  // Taken from the model before writing, so both sides of the comparison pass through the same
  // rules.
  Collect(body->FirstPar, written, 0);
  const std::string html = Write("HTML");

  TQZHTMLReader reader(&document);
  reader.SetOptions("HTML");
  ByteStream in(html);
  // The reader works in the same document and gives back a block of its own, so the attribute
  // indexes in it can be looked up in the same cache.
  qz::doc::TQZRTFDataBlock* read = reader.Parse(in);
  ASSERT_NE(read, nullptr);
  std::vector<std::u16string> back;
  Collect(read->FirstPar, back, 0);
  EXPECT_EQ(back, written) << html;

  const TParagraph* first = read->FirstPar;
  ASSERT_NE(first, nullptr);
  qz::TQZAttrRecord record;
  // The attribute word holds more than the index, so the other bits are masked off before the
  // lookup.
  props.AttrCache().GetCharAttr(first->AttrWordAt(0) & qz::kQZAttrIndexMask, record);
  EXPECT_TRUE(record.Has(qz::attr::CharStyleON) && (record.Get(qz::attr::CharStyleON) & 1) != 0)
      << "the bold heading stays bold";
}

// Tables read from HTML, written by our writer and read again keep their shape: rows, cells,
// spans, widths, borders and the tables inside cells.
TEST_F(HtmlWriterRoundTrip, TablesKeepTheirStructure) {
  // One line per paragraph, indented by depth, with what a table, row and cell carry.
  const std::function<void(TParagraph*, std::string&, int)> shape = [&](TParagraph* par,
                                                                              std::string& out, int depth) {
    for (; par != nullptr; par = par->NextSibling) {
      out.append(static_cast<std::size_t>(depth) * 2, ' ');
      // Gives " id=value" for an attribute the paragraph itself has and nothing for one it lacks,
      // so an attribute lost or added on the way changes the line.
      const auto own = [par](int id) {
        return par->HasAttr(id) ? " " + std::to_string(id) + "=" + std::to_string(par->GetAttrDef(id, 0)) : std::string();
      };
      if (par->IsTable()) {
        // A table without a width is written as wide as the page, which it is.
        const bool sized = par->HasAttr(qz::attr::BoxWidth) || par->HasAttr(qz::attr::BoxWidth_PC);
        // A table read without a width is written with 100% and then read back with that width.
        // Listing the missing width as 119=10000, which is 100% in hundredths, makes both readings
        // equal.
        out += "table" + (sized ? own(qz::attr::BoxWidth) + own(qz::attr::BoxWidth_PC) : " 119=10000");
      } else if (par->IsRow()) {
        out += "row";
      } else if (par->IsCell()) {
        out += "cell";
        if (par->HasState(qz::parstate::HorzMerged)) out += " merged-right";
        if (par->HasState(qz::parstate::VertMerged)) out += " merged-below";
        // The counts are the cells taken in beyond the first: colspan=3 shows as "2,0" and
        // rowspan=2 as "0,1".
        out += " spans " + std::to_string(par->HorzMergeCount()) + "," + std::to_string(par->VertMergeCount());
        out += own(qz::attr::COLWIDTH) + own(qz::attr::COLWIDTH_PC);
        // The inherited value is used, so it does not matter whether the border is kept on the
        // cell or comes from its table.
        out += " borders " + std::to_string(par->GetAttrInheritedDef(qz::attr::BorderFlags, 0));
      } else {
        out += "par";
      }
      out += " '";
      for (const char16_t ch : par->GetPlainText())
        if (ch >= 32 && ch < 128) out += static_cast<char>(ch);
      out += "'\n";
      shape(par->FirstChild, out, depth + 1);
    }
  };
  // Returns the block for writing and its shape for comparing. When nothing could be read the
  // block is null and the shape is empty.
  const auto read = [&](const std::string& html) {
    TQZHTMLReader reader(&document);
    reader.SetOptions("HTML");
    ByteStream in(html);
    qz::doc::TQZRTFDataBlock* block = reader.Parse(in);
    std::string out;
    if (block != nullptr) shape(block->FirstPar, out, 0);
    return std::pair{block, out};
  };
  struct Case {
    const char* name;
    std::string html;
    std::vector<const char*> shows;  // lines the first reading must have, so the case tests something
  };
  // The numbers in the expected lines are attribute ids with their values: 119 and 175 are the
  // widths of table and cell in hundredths of a percent, 104 and 176 those in twips. So 480 pixels
  // at 15 twips each give 104=7200. In the last case eight blanks mean a depth of at least 4,
  // where only a cell of the inner table can be; an outer cell has four.
  const std::vector<Case> cases = {
      {"column and row spans",
       "<table><tr><td colspan=3>wide</td></tr><tr><td rowspan=2>tall</td><td>b</td><td>c</td></tr>"
       "<tr><td>d</td><td>e</td></tr></table>",
       {"cell spans 2,0", "cell spans 0,1", "cell merged-right", "cell merged-below"}},
      {"widths in pixels and percent",
       "<table width=50%><tr><td width=96>px</td><td width=\"25%\">pc</td></tr></table>"
       "<table width=480><tr><td>fixed</td></tr></table>",
       {"table 119=5000", "cell spans 0,0 176=1440 ", "cell spans 0,0 175=2500 ", "table 104=7200"}},
      {"borders round the table and on single cells",
       "<table border=1><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"
       "<table><tr><td style=\"border-left:1px solid #000000\">left</td><td>none</td></tr></table>",
       {"borders 15", "borders 1 'left'"}},
      {"a table in a cell",
       "<table><tr><td>outer<table><tr><td colspan=2>in 1</td></tr><tr><td>in 2</td><td>in 3</td></tr>"
       "</table></td><td>x</td></tr></table>",
       {"        cell spans 1,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [first, before] = read(c.html);
    ASSERT_NE(first, nullptr);
    for (const char* line : c.shows) EXPECT_NE(before.find(line), std::string::npos) << line << "\n" << before;
    // Write() always takes the fixture's body, but here the block just read has to be written.
    TQZHTMLWriter writer(&document);
    writer.SetOptions("HTML");
    pw::TMemoryStream out;
    ASSERT_TRUE(writer.WriteToStream(out, first, nullptr));
    const std::string html(out.View());
    const auto [second, after] = read(html);
    // Comparing two readings, rather than the two texts of HTML, allows the writer to put the same
    // table in other words.
    EXPECT_EQ(after, before) << html;
  }
}

TEST_F(HtmlWriterRoundTrip, AnIndependentParserFindsNoError) {
  // The parser is a tool outside the build, so the test is skipped and does not fail where it is
  // not installed.
  if (access("/usr/bin/xmllint", X_OK) != 0)
    GTEST_SKIP() << "xmllint is not installed (scripts/setup installs libxml2-utils)";
  BuildDocument();
  NamedStyle("note box")->TextStyle().SetAttr(qz::attr::Alignment, 1);
  // The style must have been added on the line before, and after BuildDocument(), which clears the
  // named styles; the result of the lookup is used without a check.
  Top(body, u"styled")->SetStyleID(props.Styles().FindByName("note box")->ID());
  const std::int32_t numbers = Numbering(-1)->ID();
  TParagraph* table = Table(body, {{u"", u"x"}});
  Child(table->FirstChild->FirstChild, u"in a cell")->SetAttr(qz::attr::NumberStyle, numbers);
  Child(table->FirstChild->FirstChild, u"second in the cell")->SetAttr(qz::attr::NumberStyle, numbers);
  const std::uint32_t mixed = Run([](auto& a) {
    a.SetStyles(qz::WrtBit(qz::afsItalic) | qz::WrtBit(qz::afsUnderline));
    a.SetColor(0x0000FF);
  });
  TParagraph* runs = Top(body, u"a");
  // The underline runs on from "b" into "c" while italic and colour stop, so tags and spans have
  // to be closed and opened in the right order.
  runs->InsertText(1, u"b", mixed);
  runs->InsertText(2, u"c", Run([](auto& a) { a.SetStyles(qz::WrtBit(qz::afsUnderline)); }));

  // A table inside a cell, and a list item whose run is still bold where a selection ends.
  TParagraph* outer = Table(body, {{u"outer", u""}});
  TParagraph* inner = Table(body, {{u"inner 1", u"inner 2"}, {u"inner 3"}});
  // Table() puts its table at the end of the body. It has to be taken out there before it can be
  // appended to the second cell of the outer table.
  inner->Unlink();
  outer->FirstChild->FirstChild->NextSibling->AppendChild(inner);
  const std::uint32_t bold = Run([](auto& a) { a.SetStyles(qz::WrtBit(qz::afsBold)); });
  TParagraph* from = body->FirstPar->NextSibling;
  TParagraph* to = Top(body);
  to->InsertText(0, u"bold to the end", bold);
  to->SetAttr(qz::attr::NumberStyle, numbers);
  // The selection begins at character 6 of "Plain text", which is the "t" of "text", and stops
  // before character 4 of the last paragraph. Of "bold to the end" only "bold" is left, with the
  // bold tag and the list item still open at that point.
  const qz::TQZTextRange range{from, 6, to, 4};

  // A writable array, because mkdtemp replaces the six X characters in place with the name it
  // chose.
  char folder[] = "/tmp/pagewell-html-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const char* options :
       {"HTML", "HTML-pageinfo,-usedefaultfont,", "HTML-writefont,-nostdwidthheight,", "selection"}) {
    SCOPED_TRACE(options);
    std::string html;
    // "selection" is not an option text but marks the pass that writes the range in selection
    // mode.
    if (std::string_view(options) == "selection") {
      TQZHTMLWriter writer(&document);
      writer.SetOptions("HTML");
      writer.SelectionMode = true;
      pw::TMemoryStream out;
      ASSERT_TRUE(writer.WriteToStream(out, body, &range));
      html = std::string(out.View());
      // Bold, the item and nothing after them: the cut at the end of the range must still close
      // what was open, from the inside out.
      EXPECT_NE(html.find("<li><b>bold</b></li>"), std::string::npos) << html;
    } else {
      html = Write(options);
    }
    const std::string file = std::string(folder) + "/page.html";
    // The same file is written anew in each pass, and the unnamed stream closes it before the
    // parser is started.
    std::ofstream(file, std::ios::binary) << html;
    // The parser reports on the error output, while the pipe carries only the standard output, so
    // the one is sent into the other.
    const std::string command = "xmllint --html --noout " + file + " 2>&1";
    std::string messages;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // A message longer than the buffer arrives in pieces, which the loop joins again.
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) messages += buffer;
    EXPECT_EQ(pclose(pipe), 0) << messages;
    // Checked besides the exit status, so that a message given along with status 0 also fails the
    // test.
    EXPECT_EQ(messages, "") << html;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qz::fmt::testing
