// Destinations read from RTF: fields become text objects, pictures image objects, header and
// footer groups blocks of their own; footnotes, bookmarks, names and document information go
// where they belong. Linked pictures load only from inside the document's folder and never
// while pasting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "richtext/document/environment.h"
#include "richtext/document/image_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/format_registry.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/formats/fixture_bytes.h"
#include "tests/richtext/formats/rtf_read.h"

namespace qz::fmt::testing {
namespace {

namespace attr = qz::attr;

std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[(static_cast<unsigned char>(c) >> 4) & 15];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

class RtfDestinationsTest : public RtfFormatsTest {
 protected:
  // The n-th text object of the first paragraph.
  qz::doc::TQZTextObj* Object(int n, int par = 0) {
    TParagraph* p = Par(par);
    for (int i = 0; p != nullptr && i < p->CharCount; ++i)
      if (qz::TQZTextObj* object = p->ObjectAt(i))
        if (n-- == 0) return dynamic_cast<qz::doc::TQZTextObj*>(object);
    return nullptr;
  }
  // The blocks of a kind the reads made.
  std::vector<qz::doc::TQZRTFDataBlock*> Blocks(qz::doc::TQZPagePropertyKind kind) {
    std::vector<qz::doc::TQZRTFDataBlock*> found;
    for (int i = 0; i < document.BlockCount(); ++i)
      if (document.Block(i)->GetKind() == kind) found.push_back(document.Block(i));
    return found;
  }
};

struct FieldCase {
  const char* name;
  std::string rtf;   // inside "{\rtf1 ...}"
  std::string tree;  // of the body
  const char* objectName;
  const char* source;
  const char* styleText;
  const char* options = "RTF";
};

TEST_F(RtfDestinationsTest, FieldsBecomeTextObjects) {
  const FieldCase cases[] = {
      {"hyperlink", "{\\field{\\*\\fldinst HYPERLINK url}{\\fldrslt text}}", "<+HYPERLINK>text<-HYPERLINK>",
       "HYPERLINK", "url", ""},
      {"a quoted hyperlink keeps the blanks inside its quotes",
       "{\\field{\\*\\fldinst HYPERLINK \"https://example.com/a b\"}{\\fldrslt text}}", "<+HYPERLINK>text<-HYPERLINK>",
       "HYPERLINK", "https://example.com/a b", ""},
      {"page number with its result", "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}", "<PAGE>", "PAGE", "", "1"},
      {"an instruction without a group of its own", "{\\field\\fldinst PAGE}", "<PAGE>", "PAGE", "", ""},
      {"merge field with a result group", "{\\field{\\*\\fldinst MERGEFIELD name}{\\fldrslt \\'abname\\'bb}}",
       "<+name>?name?<-name>", "name", "name", ""},
      {"merge field without a result group", "{\\field{\\*\\fldinst MERGEFIELD name}\\'abname\\'bb}",
       "<+name>name<-name>", "name", "name", "\xAB"},
      {"merge fields read as text", "{\\field{\\*\\fldinst MERGEFIELD name}{\\fldrslt x}}", "x", nullptr, "", "",
       "RTF-nomergefields,"},
      {"table of contents", "{\\field{\\*\\fldinst TOC \\\\o \"1-3\"}{\\fldrslt entries}}",
       "<+__TOC__>entries<-__TOC__>", "__TOC__", "\\o \"1-3\"", ""},
      {"page reference", "{\\field{\\*\\fldinst PAGEREF mark \\\\h}{\\fldrslt 3}}", "<mark>", "mark", "3", ""},
      {"any other field keeps its result as style text", "{\\field{\\*\\fldinst AUTHOR \\\\* Upper}{\\fldrslt Ann}}",
       "<AUTHOR>", "AUTHOR", "\\* Upper", "Ann"},
      {"a field without instruction is its result", "{\\field{\\fldrslt plain}}", "plain", nullptr, "", ""},
      {"special characters", "\\emdash\\chpgn", "<UNICODEC><PAGE>", "UNICODEC", "", ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    Read("{\\rtf1 " + c.rtf + "\\par}", c.options);
    EXPECT_EQ(Tree(), c.tree);
    if (c.objectName == nullptr) continue;
    qz::doc::TQZTextObj* object = Object(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Name, c.objectName);
    EXPECT_EQ(object->StoredSource(), c.source);
    EXPECT_EQ(object->StyleName, c.styleText);
  }

  // A hyperlink with a switch: the word after it is the target; the switch is the parameter.
  Read("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \\\\l \"anchor\"}{\\fldrslt go}}}");
  ASSERT_NE(Object(0), nullptr);
  EXPECT_EQ(Object(0)->StoredSource(), "anchor");
  EXPECT_EQ(Object(0)->IParam, 1000 + 'l');
  EXPECT_EQ(Object(0)->PairNumber, Object(1)->PairNumber);
  EXPECT_NE(Object(0)->PairNumber, 0);
}

TEST_F(RtfDestinationsTest, IncludedPicturesLoadOnlyFromTheDocumentsFolder) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "rtf_include_picture_test";
  std::filesystem::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "small.png", std::ios::binary) << FixtureBytes("pictures/small.png");
  std::ofstream(folder.parent_path() / "rtf_outside.png", std::ios::binary) << FixtureBytes("pictures/small.png");
  document.BasePath = folder.string() + "/";
  const auto include = [&](const std::string& name, const char* options) {
    Read("{\\rtf1{\\field{\\*\\fldinst INCLUDEPICTURE \"" + name + "\" \\\\w1440 \\\\h720}{\\fldrslt}}}", options);
    return Object(0);
  };
  qz::doc::TQZTextObj* inside = include("inner\\\\\\\\small.png", "RTF");
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->StoredSource(), "inner\\small.png");
  EXPECT_NE(inside->GetObjRef(), nullptr);
  EXPECT_EQ(inside->Width, 1440);
  EXPECT_EQ(inside->Height, 720);
  // Outside the folder, by a climb or a full path, nothing is read; the name stays.
  EXPECT_EQ(include("../rtf_outside.png", "RTF")->GetObjRef(), nullptr);
  EXPECT_EQ(include((folder.parent_path() / "rtf_outside.png").string(), "RTF")->GetObjRef(), nullptr);
  // A paste reads no file at all.
  qz::doc::TQZTextObj* pasted = include("inner/small.png", "RTF-clipboardoperation,");
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->GetObjRef(), nullptr);
  EXPECT_EQ(pasted->StoredSource(), "inner/small.png");
  std::filesystem::remove_all(folder);
  std::filesystem::remove(folder.parent_path() / "rtf_outside.png");
}

TEST_F(RtfDestinationsTest, PicturesBecomeImageObjects) {
  struct Case {
    const char* file;
    const char* words;
    int width, height;  // twips
  };
  const Case cases[] = {
      {"pictures/small.png", "\\pngblip\\picw4\\pich3\\picwgoal60\\pichgoal45\\picscalex1200\\picscaley1200", 720, 540},
      {"pictures/rgb.jpg", "\\jpegblip\\picwgoal300\\pichgoal150", 300, 150},
      {"pictures/packed.dib", "\\dibitmap0\\picw3\\pich2\\picwgoal45\\pichgoal30", 45, 30},
      {"pictures/records.wmf", "\\wmetafile8\\picw1000\\pich500\\picwgoal600\\pichgoal300", 600, 300},
      {"pictures/picture.emf", "\\emfblip\\picwgoal900\\pichgoal450", 900, 450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = FixtureBytes(c.file);
    ASSERT_FALSE(bytes.empty());
    Read(std::string("{\\rtf1 a{\\pict") + c.words + "\n" + Hex(bytes) + "}b}");
    EXPECT_EQ(Tree(), "a<>b");
    qz::doc::TQZTextObj* object = Object(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ObjType, qz::qzobjImage);
    EXPECT_NE(object->GetObjRef(), nullptr);
    EXPECT_EQ(object->Width, c.width);
    EXPECT_EQ(object->Height, c.height);
  }

  // Binary data reads the same as hexadecimal.
  const std::string png = FixtureBytes("pictures/small.png");
  Read("{\\rtf1{\\pict\\pngblip\\picwgoal60\\pichgoal45\\bin" + std::to_string(png.size()) + " " + png + "}}");
  ASSERT_NE(Object(0), nullptr);
  EXPECT_NE(Object(0)->GetObjRef(), nullptr);

  // A picture no class reads gives no image, and the stand-in text after it is read.
  Read("{\\rtf1{\\*\\shppict{\\pict\\pngblip 0011}}{\\nonshppict{\\pict\\wmetafile8 00}}x}");
  EXPECT_EQ(Tree(), "x");
  Read("{\\rtf1{\\*\\shppict{\\pict\\pngblip " + Hex(png) + "}}{\\nonshppict stand-in}x}");
  EXPECT_EQ(Tree(), "<>x");
  Read("{\\rtf1{\\*\\shppict{\\pict\\pngblip 00}}{\\nonshppict stand-in}x}");
  EXPECT_EQ(Tree(), "stand-inx");

  // Sizes beyond any picture's are held to range before anything is made of them.
  Read("{\\rtf1{\\pict\\pngblip\\picw999999999\\pich999999999\\picwgoal999999999\\pichgoal-5\\picscalex999999999 " +
       Hex(png) + "}}");
  ASSERT_NE(Object(0), nullptr);
  EXPECT_LE(Object(0)->Width, 65535 * 1440);
  EXPECT_GE(Object(0)->Height, 0);

  Read("{\\rtf1{\\pict\\pngblip " + Hex(png) + "}x}", "RTF-noimages,");
  EXPECT_EQ(Tree(), "x");
}

TEST_F(RtfDestinationsTest, HeadersAndFootersFillBlocks) {
  Read("{\\rtf1{\\header head\\par}{\\footer foot}{\\headerl left}body}");
  const auto headers = Blocks(qz::doc::qzIsHeader);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0]->Range, qz::doc::qzraOnAllPages);
  EXPECT_EQ(Tree(headers[0]->FirstPar), "head");
  const auto footers = Blocks(qz::doc::qzIsFooter);
  ASSERT_EQ(footers.size(), 1u);
  EXPECT_EQ(Tree(footers[0]->FirstPar), "foot");
  // Without facing pages a left-page header is no header.
  const auto deleted = Blocks(qz::doc::qzIsDeleted);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]->Range, qz::doc::qzraIgnored);
  EXPECT_EQ(Tree(), "body");
}

TEST_F(RtfDestinationsTest, HeaderNamesInEitherWord) {
  Read("{\\rtf1\\facingp{\\*\\elementname Chapter}{\\headerl left}{\\*\\qzelementname Part}{\\headerr right}x}");
  const auto headers = Blocks(qz::doc::qzIsHeader);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0]->Name, "Chapter");
  EXPECT_EQ(headers[0]->Range, qz::doc::qzraOnEvenPages);
  EXPECT_EQ(headers[1]->Name, "Part");
  EXPECT_EQ(headers[1]->Range, qz::doc::qzraOnOddPages);
}

TEST_F(RtfDestinationsTest, HeadersAreLeftOutWhereTheLoadAsks) {
  for (const char* options : {"RTF-onlybody,", "RTF-clipboardoperation,"}) {
    SCOPED_TRACE(options);
    Read("{\\rtf1{\\header {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}}x}", options);
    EXPECT_TRUE(Blocks(qz::doc::qzIsHeader).empty());
    EXPECT_EQ(Tree(), "x");
  }
}

TEST_F(RtfDestinationsTest, FootnotesBookmarksAndNames) {
  Read("{\\rtf1\\qc text{\\footnote\\chftn\\pard\\ql note}\\par}");
  EXPECT_EQ(Tree(), "text<>");
  ASSERT_NE(Object(0), nullptr);
  EXPECT_EQ(Object(0)->ObjType, qz::doc::qzobjFootnote);
  EXPECT_EQ(Object(0)->StoredSource(), "note");
  EXPECT_EQ(Object(0)->StyleName, "#");
  // The words inside the note leave the body's paragraph as it was.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::Alignment, -1), 1);

  Read("{\\rtf1{\\*\\bkmkstart m}marked{\\*\\bkmkend m}\\par}");
  EXPECT_EQ(Tree(), "<+m>marked<-m>");
  EXPECT_EQ(Object(0)->ObjType, qz::qzobjBookmark);
  Read("{\\rtf1{\\*\\bkmkstart m}marked{\\*\\bkmkend m}\\par}", "RTF-nobookmarks,");
  EXPECT_EQ(Tree(), "marked");
  // A bookmark before any paragraph waits for the first one.
  Read("{\\rtf1{\\*\\bkmkstart top}\\trowd\\cellx1000\\intbl a\\cell\\row\\pard b}");
  EXPECT_EQ(Tree(), "T[R[C(<+top>a)]]|b");

  Read("{\\rtf1{\\*\\qzparname intro}x\\par{\\*\\qztable grid}\\trowd\\cellx1000\\intbl y\\cell\\row}");
  EXPECT_EQ(Par(0)->GetName(), "intro");
  EXPECT_EQ(Par(1)->GetName(), "grid");
  EXPECT_TRUE(Par(1)->IsTable());
}

TEST_F(RtfDestinationsTest, InformationBecomesVariables) {
  Read("{\\rtf1{\\info{\\title The title}{\\author Ann}{\\*\\company Firm}}"
       "{\\*\\userprops{\\propname Count}\\proptype3{\\staticval 42}}"
       "{\\*\\qzbininfo{\\qzbinname blob}{\\qzbindata 414243}}x}");
  qz::TQZRTFExtraDataCollection& variables = *document.Variables;
  EXPECT_EQ(variables.GetText("Title"), "The title");
  EXPECT_EQ(variables.GetText("Author"), "Ann");
  EXPECT_EQ(variables.GetText("Company"), "Firm");
  ASSERT_NE(variables.Find("Count", qz::qzxTextVariable), nullptr);
  EXPECT_EQ(variables.Find("Count", qz::qzxTextVariable)->Text, "42");
  EXPECT_EQ(variables.Find("Count", qz::qzxTextVariable)->SubType, qz::qzxNumber);
  ASSERT_NE(variables.Find("blob", qz::qzxBinaryVariable), nullptr);
  const auto& data = variables.Find("blob", qz::qzxBinaryVariable)->GetData();
  EXPECT_EQ(std::string(data.begin(), data.end()), "ABC");
  EXPECT_EQ(Tree(), "x");

  variables.Clear();
  Read("{\\rtf1{\\info{\\title T}}x}", "RTF-novariables,");
  EXPECT_EQ(variables.Count(), 0);
}

TEST_F(RtfDestinationsTest, ListsBecomeNumberingStyles) {
  Read("{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat3{\\leveltext\\'02\\'00.;}"
       "\\fi-360\\li720}{\\listlevel\\levelnfc4\\levelfollow1{\\leveltext\\'02\\'01);}\\li1440}\\listid7}"
       "{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}\\listid9}}"
       "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}{\\listoverride\\listid9\\ls2}}"
       "\\pard\\ls1 one\\par\\pard\\ilvl1\\ls1 two\\par\\pard\\ls2 dot\\par\\pard plain\\par\\pard\\ls5 none\\par}");
  EXPECT_EQ(Tree(), "one|two|dot|plain|none");
  // The list's words stay out of the text.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::IndentLeft, -1), -1);
  const std::int32_t outline = Par(0)->GetAttrDef(attr::NumberStyle, 0);
  ASSERT_NE(outline, 0);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::NumberLevel, -1), 1);
  EXPECT_EQ(Par(1)->GetAttrDef(attr::NumberStyle, 0), outline);
  EXPECT_EQ(Par(1)->GetAttrDef(attr::NumberLevel, -1), 2);
  const std::int32_t bullets = Par(2)->GetAttrDef(attr::NumberStyle, 0);
  EXPECT_NE(bullets, 0);
  EXPECT_NE(bullets, outline);
  EXPECT_EQ(Par(3)->GetAttrDef(attr::NumberStyle, -1), -1);
  EXPECT_EQ(Par(4)->GetAttrDef(attr::NumberStyle, -1), -1);

  qz::TQZRTFNumberStyleCollection& styles = props.NumberStyles();
  qz::TQZRTFNumberingStyle* first = styles.FindNumberStyle(outline, 1);
  qz::TQZRTFNumberingStyle* second = styles.FindNumberStyle(outline, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  qz::TQZTextStyle& level1 = first->TextStyle();
  EXPECT_EQ(level1.GetAttrDef(attr::NumberMode, -1), 1);
  EXPECT_EQ(level1.GetAttrDef(attr::Number_STARTAT, -1), 3);
  EXPECT_EQ(level1.GetAttrDef(attr::IndentLeft, -1), 720);
  EXPECT_EQ(level1.GetAttrDef(attr::IndentFirst, -1), -360);
  // The level text: the level's placeholder and ".".
  EXPECT_EQ(level1.GetString(level1.GetAttrDef(attr::NumberTEXT, -1)), std::u16string(u"\0.", 2));
  EXPECT_EQ(second->TextStyle().GetAttrDef(attr::NumberMode, -1), 5);
  EXPECT_EQ(second->TextStyle().GetAttrDef(attr::NumberFLAGS, -1), 8);

  Read("{\\rtf1{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'01x;}}\\listid1}}"
       "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 a}",
       "RTF-nonumstyles,");
  EXPECT_EQ(Par(0)->GetAttrDef(attr::NumberStyle, -1), -1);
}

TEST_F(RtfDestinationsTest, TheStyleSheetGivesParagraphsTheirStyles) {
  Read("{\\rtf1{\\stylesheet{\\s0\\fs24 Normal;}{\\s1\\sbasedon0\\snext2\\qc\\sb120\\b\\fs32 heading 1;}"
       "{\\s2 body;}{\\*\\cs10 Emphasis;}}\\pard\\s1 Title\\par\\pard\\s0 text\\par}");
  EXPECT_EQ(Tree(), "Title|text");
  qz::TQZRTFStyleElement* heading = props.Styles().FindByName("heading 1");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(Par(0)->GetStyleID(), heading->ID());
  EXPECT_EQ(Par(1)->GetStyleID(), 0);
  qz::TQZTextStyle& style = heading->TextStyle();
  EXPECT_EQ(style.GetAttrDef(attr::Alignment, -1), 1);
  EXPECT_EQ(style.GetAttrDef(attr::SpaceBefore, -1), 120);
  EXPECT_EQ(style.GetAttrDef(attr::CharFontSize, -1), 1600);
  EXPECT_EQ(style.GetAttrDef(attr::CharStyleON, 0) & (1 << qz::afsBold), 1 << qz::afsBold);
  EXPECT_EQ(heading->NextStyleName(), "body");
  // The style's words describe the style, not the text before it.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::SpaceBefore, -1), -1);

  Read("{\\rtf1{\\stylesheet{\\s2 other;}}\\pard\\s2 x\\par}", "RTF-nostyles,");
  EXPECT_EQ(props.Styles().FindByName("other"), nullptr);
}

}  // namespace
}  // namespace qz::fmt::testing
