// Destinations read from RTF: fields become text objects, pictures image objects, header and
// footer groups blocks of their own; footnotes, bookmarks, names and document information go
// where they belong. Linked pictures load only from inside the document's folder and never
// while pasting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "richtext/document/embedded_object.h"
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

// Hex makes the digits that \pict and the other data groups expect, two per byte with the high
// half first. The cast keeps a negative char from being shifted as a negative number: byte 0xAB
// gives 10 and 11, so "ab".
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
    // Only characters that carry an object use up n: in "a<>b", Object(0) passes the "a" and
    // returns the object at index 1. A missing paragraph or too few objects gives null. So does an
    // object of another class, because the cast comes after the counting.
    for (int i = 0; p != nullptr && i < p->CharCount; ++i)
      if (qz::TQZTextObj* object = p->ObjectAt(i))
        if (n-- == 0) return dynamic_cast<qz::doc::TQZTextObj*>(object);
    return nullptr;
  }
  // The blocks of a kind the reads made.
  std::vector<qz::doc::TQZRTFDataBlock*> Blocks(qz::doc::TQZPagePropertyKind kind) {
    // The blocks come back in document order, which lets the tests take headers[0] and headers[1]
    // as the first and second header group of the input.
    std::vector<qz::doc::TQZRTFDataBlock*> found;
    for (int i = 0; i < document.BlockCount(); ++i)
      if (document.Block(i)->GetKind() == kind) found.push_back(document.Block(i));
    return found;
  }
};

struct FieldCase {
  const char* name;
  std::string rtf;   // inside "{\rtf1 ...}"
  // In the notation of Tree(), "<+X>" opens a pair, "<-X>" closes it and "<X>" is a single object.
  // The bytes written as \'ab and \'bb are expected as "?".
  std::string tree;  // of the body
  // Null means that no object is expected; the loop then compares just the tree and skips the
  // source and style text.
  const char* objectName;
  const char* source;
  // Compared with StyleName, which holds different things by kind of field: the result of PAGE or
  // AUTHOR, or the opening delimiter of a merge field that has no result group.
  const char* styleText;
  // The default reads with no extra option, so a case names options only where it needs to switch
  // something off.
  const char* options = "RTF";
};

TEST_F(RtfDestinationsTest, FieldsBecomeTextObjects) {
  // Backslashes are escaped once for C++ and once for RTF, and inside a quoted name once more for
  // the field instruction. The literal \\\\\" thus reaches the reader as \\" and the instruction
  // as \", and ends as a plain quotation mark in the name. A switch outside quotes needs two
  // levels: \\\\b arrives as \b.
  const FieldCase cases[] = {
      {"hyperlink", "{\\field{\\*\\fldinst HYPERLINK url}{\\fldrslt text}}", "<+HYPERLINK>text<-HYPERLINK>",
       "HYPERLINK", "url", ""},
      {"a quoted hyperlink keeps the blanks inside its quotes",
       "{\\field{\\*\\fldinst HYPERLINK \"https://example.com/a b\"}{\\fldrslt text}}", "<+HYPERLINK>text<-HYPERLINK>",
       "HYPERLINK", "https://example.com/a b", ""},
      {"page number with its result", "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}", "<PAGE>", "PAGE", "", "1"},
      {"an instruction without a group of its own", "{\\field\\fldinst PAGE}", "<PAGE>", "PAGE", "", ""},
      {"merge field with a result group: its name is no source", "{\\field{\\*\\fldinst MERGEFIELD name}{\\fldrslt \\'abname\\'bb}}",
       "<+name>?name?<-name>", "name", "", ""},
      {"merge field without a result group", "{\\field{\\*\\fldinst MERGEFIELD name}\\'abname\\'bb}",
       "<+name>name<-name>", "name", "", "\xAB"},
      {"merge field: the switches after the name are its source",
       "{\\field{\\*\\fldinst MERGEFIELD  name  \\\\* MERGEFORMAT }{\\fldrslt x}}", "<+name>x<-name>", "name",
       "\\* MERGEFORMAT", ""},
      {"merge field: a quoted name keeps its blanks, quotation marks and backslashes",
       "{\\field{\\*\\fldinst MERGEFIELD \"say \\\\\"hi\\\\\" \\\\\\\\ now\" \\\\b \"x y\"}{\\fldrslt x}}",
       "<+say \"hi\" \\ now>x<-say \"hi\" \\ now>", "say \"hi\" \\ now", "\\b \"x y\"", ""},
      {"merge field without a result group: the switches are no part of the name",
       "{\\field{\\*\\fldinst MERGEFIELD \"a b\" \\\\* Upper}<a b>}", "<+a b>a b<-a b>", "a b", "\\* Upper", "<"},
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
    // Cases without an object stop here, since the checks below dereference one.
    if (c.objectName == nullptr) continue;
    // For a pair this is the opening object, so the name, source and style text are checked on the
    // "<+" end.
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
  // The switch letter is stored with 1000 added: 'l' is 108, so 1108 is expected.
  EXPECT_EQ(Object(0)->IParam, 1000 + 'l');
  EXPECT_EQ(Object(0)->PairNumber, Object(1)->PairNumber);
  // Equality alone would also hold if both ends had been left at 0, so the number must be nonzero
  // as well.
  EXPECT_NE(Object(0)->PairNumber, 0);
}

// The same small picture is put inside the folder and right beside it. A refused load is therefore
// due to where the file lies and not to its contents.
TEST_F(RtfDestinationsTest, IncludedPicturesLoadOnlyFromTheDocumentsFolder) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "rtf_include_picture_test";
  std::filesystem::create_directories(folder / "inner");
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before any Read looks for them.
  std::ofstream(folder / "inner" / "small.png", std::ios::binary) << FixtureBytes("pictures/small.png");
  std::ofstream(folder.parent_path() / "rtf_outside.png", std::ios::binary) << FixtureBytes("pictures/small.png");
  // BasePath is what relative picture names are resolved against; here it is given with its
  // closing separator.
  document.BasePath = folder.string() + "/";
  // Builds an INCLUDEPICTURE field with the name in quotes and an empty result group, then hands
  // back the object it became. The name is pasted in raw, so the caller must already have escaped
  // it for RTF.
  const auto include = [&](const std::string& name, const char* options) {
    Read("{\\rtf1{\\field{\\*\\fldinst INCLUDEPICTURE \"" + name + "\" \\\\w1440 \\\\h720}{\\fldrslt}}}", options);
    return Object(0);
  };
  // Eight backslashes in the literal are four in the RTF, two in the instruction and one in the
  // name. That the picture then loads shows that a backslash also serves as a folder separator.
  qz::doc::TQZTextObj* inside = include("inner\\\\\\\\small.png", "RTF");
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->StoredSource(), "inner\\small.png");
  EXPECT_NE(inside->GetObjRef(), nullptr);
  // The sizes are those of the \w1440 and \h720 switches, taken over as they stand and not worked
  // out from the picture.
  EXPECT_EQ(inside->Width, 1440);
  EXPECT_EQ(inside->Height, 720);
  // Outside the folder, by a climb or a full path, nothing is read; the name stays.
  EXPECT_EQ(include("../rtf_outside.png", "RTF")->GetObjRef(), nullptr);
  EXPECT_EQ(include((folder.parent_path() / "rtf_outside.png").string(), "RTF")->GetObjRef(), nullptr);
  // A paste reads no file at all.
  qz::doc::TQZTextObj* pasted = include("inner/small.png", "RTF-clipboardoperation,");
  // The object must exist even though nothing is loaded: a paste keeps the field and its name and
  // lacks just the image behind it.
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->GetObjRef(), nullptr);
  EXPECT_EQ(pasted->StoredSource(), "inner/small.png");
  std::filesystem::remove_all(folder);
  // remove_all covers the folder alone; this file was written beside it and has to go by itself.
  std::filesystem::remove(folder.parent_path() / "rtf_outside.png");
}

// Covers five picture formats given as hexadecimal, then binary data, the \shppict and \nonshppict
// pair, sizes out of range and the option that leaves pictures out.
TEST_F(RtfDestinationsTest, PicturesBecomeImageObjects) {
  struct Case {
    const char* file;
    const char* words;
    int width, height;  // twips
  };
  // The expected size is the goal size times the scale in percent: 60 * 1200 / 100 = 720 and 45 *
  // 1200 / 100 = 540. The other cases have no scale, so the goal is the size; \picw and \pich do
  // not enter into it.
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
    // The line break ends the last control word. Without it the first hex digits would be read as
    // part of its number: \picscaley1200 followed by 89 would become \picscaley120089.
    Read(std::string("{\\rtf1 a{\\pict") + c.words + "\n" + Hex(bytes) + "}b}");
    // An image object has no name here and shows as "<>". The neighbouring letters prove that no
    // hex digit leaked into the text and that reading goes on after the group.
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
  // \bin takes the exact number of raw bytes, which start after one blank. The count has to match,
  // since the data may contain braces and backslashes that must not be read as RTF.
  Read("{\\rtf1{\\pict\\pngblip\\picwgoal60\\pichgoal45\\bin" + std::to_string(png.size()) + " " + png + "}}");
  ASSERT_NE(Object(0), nullptr);
  EXPECT_NE(Object(0)->GetObjRef(), nullptr);

  // A picture no class reads gives no image, and the stand-in text after it is read.
  Read("{\\rtf1{\\*\\shppict{\\pict\\pngblip 0011}}{\\nonshppict{\\pict\\wmetafile8 00}}x}");
  // Both groups hold too little data for a picture, so neither leaves an object and just the text
  // remains.
  EXPECT_EQ(Tree(), "x");
  Read("{\\rtf1{\\*\\shppict{\\pict\\pngblip " + Hex(png) + "}}{\\nonshppict stand-in}x}");
  EXPECT_EQ(Tree(), "<>x");
  Read("{\\rtf1{\\*\\shppict{\\pict\\pngblip 00}}{\\nonshppict stand-in}x}");
  EXPECT_EQ(Tree(), "stand-inx");

  // Sizes beyond any picture's are held to range before anything is made of them.
  Read("{\\rtf1{\\pict\\pngblip\\picw999999999\\pich999999999\\picwgoal999999999\\pichgoal-5\\picscalex999999999 " +
       Hex(png) + "}}");
  ASSERT_NE(Object(0), nullptr);
  // The bound is 94,370,400, which fits a 32-bit int, whereas multiplying the sizes in the input
  // by their scale would not.
  EXPECT_LE(Object(0)->Width, 65535 * 1440);
  // \pichgoal-5 must not come through as a negative height.
  EXPECT_GE(Object(0)->Height, 0);

  Read("{\\rtf1{\\pict\\pngblip " + Hex(png) + "}x}", "RTF-noimages,");
  // With pictures switched off there is no empty object left in the text either: "x", not "<>x".
  EXPECT_EQ(Tree(), "x");
}

TEST_F(RtfDestinationsTest, HeadersAndFootersFillBlocks) {
  Read("{\\rtf1{\\header head\\par}{\\footer foot}{\\headerl left}body}");
  const auto headers = Blocks(qz::doc::qzIsHeader);
  // Just \header counts: the \headerl group in the same input must not turn up as a second header.
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0]->Range, qz::doc::qzraOnAllPages);
  EXPECT_EQ(Tree(headers[0]->FirstPar), "head");
  const auto footers = Blocks(qz::doc::qzIsFooter);
  ASSERT_EQ(footers.size(), 1u);
  EXPECT_EQ(Tree(footers[0]->FirstPar), "foot");
  // Without facing pages a left-page header is no header.
  const auto deleted = Blocks(qz::doc::qzIsDeleted);
  // The left-page header still has a block in the document, but one of kind qzIsDeleted and range
  // qzraIgnored. Code that walks the blocks has to look at the kind.
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]->Range, qz::doc::qzraIgnored);
  // Without an argument Tree() shows the body, which must hold none of the words from the three
  // groups.
  EXPECT_EQ(Tree(), "body");
}

// A name group stands before the header it names, and both spellings, \elementname and
// \qzelementname, are accepted. Two names in one input also show that the first is not carried
// over to the second header.
TEST_F(RtfDestinationsTest, HeaderNamesInEitherWord) {
  Read("{\\rtf1\\facingp{\\*\\elementname Chapter}{\\headerl left}{\\*\\qzelementname Part}{\\headerr right}x}");
  const auto headers = Blocks(qz::doc::qzIsHeader);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0]->Name, "Chapter");
  // \facingp makes the left header count, and left pages are the even ones, right pages the odd
  // ones.
  EXPECT_EQ(headers[0]->Range, qz::doc::qzraOnEvenPages);
  EXPECT_EQ(headers[1]->Name, "Part");
  EXPECT_EQ(headers[1]->Range, qz::doc::qzraOnOddPages);
}

// The header holds a field with groups of its own, so leaving it out means skipping nested groups
// too. Otherwise a PAGE object or the "1" would end up in the body.
TEST_F(RtfDestinationsTest, HeadersAreLeftOutWhereTheLoadAsks) {
  for (const char* options : {"RTF-onlybody,", "RTF-clipboardoperation,"}) {
    SCOPED_TRACE(options);
    Read("{\\rtf1{\\header {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}}x}", options);
    EXPECT_TRUE(Blocks(qz::doc::qzIsHeader).empty());
    EXPECT_EQ(Tree(), "x");
  }
}

// Covers four destinations that attach something to the text: a footnote and a bookmark become
// objects, while the two name groups set the name of a paragraph and of a table.
TEST_F(RtfDestinationsTest, FootnotesBookmarksAndNames) {
  Read("{\\rtf1\\qc text{\\footnote\\chftn\\pard\\ql note}\\par}");
  EXPECT_EQ(Tree(), "text<>");
  ASSERT_NE(Object(0), nullptr);
  EXPECT_EQ(Object(0)->ObjType, qz::doc::qzobjFootnote);
  // The note's text is kept in the object's source, so the body shows nothing but "<>" where the
  // note stands.
  EXPECT_EQ(Object(0)->StoredSource(), "note");
  // The \chftn mark inside the note is expected as "#" in the style text.
  EXPECT_EQ(Object(0)->StyleName, "#");
  // The words inside the note leave the body's paragraph as it was.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::Alignment, -1), 1);

  Read("{\\rtf1{\\*\\bkmkstart m}marked{\\*\\bkmkend m}\\par}");
  EXPECT_EQ(Tree(), "<+m>marked<-m>");
  EXPECT_EQ(Object(0)->ObjType, qz::qzobjBookmark);
  // The option drops the two marks but keeps the text between them.
  Read("{\\rtf1{\\*\\bkmkstart m}marked{\\*\\bkmkend m}\\par}", "RTF-nobookmarks,");
  EXPECT_EQ(Tree(), "marked");
  // A bookmark before any paragraph waits for the first one.
  Read("{\\rtf1{\\*\\bkmkstart top}\\trowd\\cellx1000\\intbl a\\cell\\row\\pard b}");
  // The first paragraph to arrive is the one in the cell, so the mark lands inside C(...) and not
  // before the "b" after the table. With no \bkmkend in the input it stays an opening mark alone.
  EXPECT_EQ(Tree(), "T[R[C(<+top>a)]]|b");

  Read("{\\rtf1{\\*\\qzparname intro}x\\par{\\*\\qztable grid}\\trowd\\cellx1000\\intbl y\\cell\\row}");
  EXPECT_EQ(Par(0)->GetName(), "intro");
  // \qztable names the table that follows it. The table is itself a top-level paragraph, so Par(1)
  // is the table and not the text in its cell.
  EXPECT_EQ(Par(1)->GetName(), "grid");
  EXPECT_TRUE(Par(1)->IsTable());
}

TEST_F(RtfDestinationsTest, InformationBecomesVariables) {
  Read("{\\rtf1{\\info{\\title The title}{\\author Ann}{\\*\\company Firm}}"
       "{\\*\\userprops{\\propname Count}\\proptype3{\\staticval 42}}"
       "{\\*\\qzbininfo{\\qzbinname blob}{\\qzbindata 414243}}x}");
  // The reference is used again after the second Read, so a load must keep this collection and not
  // put another in its place.
  qz::TQZRTFExtraDataCollection& variables = *document.Variables;
  EXPECT_EQ(variables.GetText("Title"), "The title");
  EXPECT_EQ(variables.GetText("Author"), "Ann");
  EXPECT_EQ(variables.GetText("Company"), "Firm");
  ASSERT_NE(variables.Find("Count", qz::qzxTextVariable), nullptr);
  EXPECT_EQ(variables.Find("Count", qz::qzxTextVariable)->Text, "42");
  // The value stays text, "42"; that \proptype3 declared a number is recorded in the subtype
  // alone.
  EXPECT_EQ(variables.Find("Count", qz::qzxTextVariable)->SubType, qz::qzxNumber);
  ASSERT_NE(variables.Find("blob", qz::qzxBinaryVariable), nullptr);
  const auto& data = variables.Find("blob", qz::qzxBinaryVariable)->GetData();
  // The data is written in hexadecimal, two digits a byte: 41 42 43 gives the three bytes of
  // "ABC".
  EXPECT_EQ(std::string(data.begin(), data.end()), "ABC");
  EXPECT_EQ(Tree(), "x");

  // Emptied first, so that the count after the next load cannot include entries of this one.
  variables.Clear();
  Read("{\\rtf1{\\info{\\title T}}x}", "RTF-novariables,");
  EXPECT_EQ(variables.Count(), 0);
}

// A paragraph finds its numbering in steps: \ls1 names an override, the override names list id 7,
// and \ilvl picks the level in that list. Each level becomes a numbering style of its own, and the
// levels of a list share one number.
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
  // Levels count from 1 in the document and from 0 in RTF: no \ilvl gives 1, \ilvl1 gives 2.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::NumberLevel, -1), 1);
  EXPECT_EQ(Par(1)->GetAttrDef(attr::NumberStyle, 0), outline);
  EXPECT_EQ(Par(1)->GetAttrDef(attr::NumberLevel, -1), 2);
  const std::int32_t bullets = Par(2)->GetAttrDef(attr::NumberStyle, 0);
  EXPECT_NE(bullets, 0);
  EXPECT_NE(bullets, outline);
  EXPECT_EQ(Par(3)->GetAttrDef(attr::NumberStyle, -1), -1);
  // \ls5 has no entry in the override table, so the paragraph stays without numbering and is not
  // tied to some other list.
  EXPECT_EQ(Par(4)->GetAttrDef(attr::NumberStyle, -1), -1);

  qz::TQZRTFNumberStyleCollection& styles = props.NumberStyles();
  qz::TQZRTFNumberingStyle* first = styles.FindNumberStyle(outline, 1);
  qz::TQZRTFNumberingStyle* second = styles.FindNumberStyle(outline, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  qz::TQZTextStyle& level1 = first->TextStyle();
  // The numbering mode does not use RTF's values: \levelnfc0 is stored as 1 and, on the second
  // level, \levelnfc4 as 5.
  EXPECT_EQ(level1.GetAttrDef(attr::NumberMode, -1), 1);
  EXPECT_EQ(level1.GetAttrDef(attr::Number_STARTAT, -1), 3);
  EXPECT_EQ(level1.GetAttrDef(attr::IndentLeft, -1), 720);
  EXPECT_EQ(level1.GetAttrDef(attr::IndentFirst, -1), -360);
  // The level texts hold only their own level's placeholder: the texts around the number.
  EXPECT_FALSE(level1.HasAttr(attr::NumberTEXT));
  // A level text is a length, then the pattern, in which a character with a level's number is the
  // placeholder. \'02\'00. is two characters, placeholder 0 and a dot, so nothing stands before
  // the number and "." after it. The second level, \'02\'01), splits into nothing and ")".
  EXPECT_EQ(first->TextB(), u"");
  EXPECT_EQ(first->TextA(), u".");
  EXPECT_FALSE(second->TextStyle().HasAttr(attr::NumberTEXT));
  EXPECT_EQ(second->TextA(), u")");
  EXPECT_EQ(second->TextStyle().GetAttrDef(attr::NumberMode, -1), 5);
  // This is the level that was given \levelfollow1; 8 is the whole value expected, with no other
  // flag beside it.
  EXPECT_EQ(second->TextStyle().GetAttrDef(attr::NumberFLAGS, -1), 8);

  // A level that shows another level's number keeps its whole pattern; so does one without
  // any number; a start of 1 is no start of its own.
  Read("{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelstartat1{\\leveltext\\'04\\'00.\\'01.;}}"
       "{\\listlevel{\\leveltext\\'04\\'00.\\'01.;}}{\\listlevel{\\leveltext\\'01x;}}\\listid3}}"
       "{\\*\\listoverridetable{\\listoverride\\listid3\\ls1}}"
       "\\pard\\ls1 a\\par\\pard\\ilvl1\\ls1 b\\par\\pard\\ilvl2\\ls1 c\\par}");
  const std::int32_t pattern = Par(0)->GetAttrDef(attr::NumberStyle, 0);
  struct LevelCase {
    int level;
    std::u16string text;
  };
  // The length 4 is needed because the pattern starts with a zero character; built from the
  // pointer alone the string would end there and be empty. Placeholders 0 and 1 are expected as
  // raw characters with their dots.
  for (const LevelCase& c : {LevelCase{1, std::u16string(u"\0.\1.", 4)}, LevelCase{2, std::u16string(u"\0.\1.", 4)},
                             LevelCase{3, u"x"}}) {
    SCOPED_TRACE(c.level);
    qz::TQZRTFNumberingStyle* level = styles.FindNumberStyle(pattern, c.level);
    ASSERT_NE(level, nullptr);
    qz::TQZTextStyle& style = level->TextStyle();
    // The attribute holds an index into the style's strings, not the text itself, hence the two
    // steps.
    EXPECT_EQ(style.GetString(style.GetAttrDef(attr::NumberTEXT, -1)), c.text);
    // The first level says \levelstartat1 and the other two say nothing; the three must look
    // alike.
    EXPECT_FALSE(style.HasAttr(attr::Number_STARTAT));
  }

  Read("{\\rtf1{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'01x;}}\\listid1}}"
       "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 a}",
       "RTF-nonumstyles,");
  // The list and its override are both in the input, so it is the option alone that leaves the
  // paragraph without a number.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::NumberStyle, -1), -1);
}

// Paragraphs are tied to styles by the \s number in the file, while the document uses IDs of its
// own; the test therefore looks up "heading 1" by name and compares IDs.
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
  // \fs counts half points and the attribute hundredths of a point: 32 / 2 * 100 = 1600.
  EXPECT_EQ(style.GetAttrDef(attr::CharFontSize, -1), 1600);
  // The attribute has one bit for each character style and afsBold is the position of its bit,
  // hence the shift.
  EXPECT_EQ(style.GetAttrDef(attr::CharStyleON, 0) & (1 << qz::afsBold), 1 << qz::afsBold);
  // \snext2 points to a style that comes later in the sheet, so the name can only be filled in
  // once \s2 has been read.
  EXPECT_EQ(heading->NextStyleName(), "body");
  // The style's words describe the style, not the text before it: the paragraph, which did not
  // repeat the style's spacing, has none.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::SpaceBefore, -1), 0);

  Read("{\\rtf1{\\stylesheet{\\s2 other;}}\\pard\\s2 x\\par}", "RTF-nostyles,");
  // The name differs from those of the first sheet, so a style still held from that load could not
  // be mistaken for one read now.
  EXPECT_EQ(props.Styles().FindByName("other"), nullptr);
}

TEST_F(RtfDestinationsTest, BlackAfterTheFirstColourIsThePalettesBlack) {
  struct Case {
    const char* name;
    const char* table;
    int entry;
    // In the same way -3 stands for the palette index of red; values from 0 up are compared as
    // they are.
    int expected;  // -2: the palette index of black as the store gives it
  };
  const Case cases[] = {
      {"red", "{\\colortbl;\\red255\\green0\\blue0;}", 1, -3},
      {"the automatic entry", "{\\colortbl;\\red255\\green0\\blue0;}", 0, 0},
      {"black first", "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue0;}", 0, -2},
      {"black later", "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue0;}", 1, 15},
      {"black later after the automatic entry", "{\\colortbl;\\red0\\green0\\blue0;}", 1, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read(std::string("{\\rtf1") + c.table + "\\cf" + std::to_string(c.entry) + " x}");
    int expected = c.expected;
    // The placeholders are resolved after the Read, because the index of a colour is known to the
    // store and not to the table of cases.
    if (expected == -2) expected = props.ColorRGBToIndex(0, 0, 0);
    if (expected == -3) expected = props.ColorRGBToIndex(255, 0, 0);
    const int value = CharValue(Par(0), 0, attr::CharColor);
    // A run without a colour attribute gives a negative value, which counts as 0 here: for the
    // automatic entry it makes no difference whether 0 is stored or nothing at all.
    EXPECT_EQ(value < 0 ? 0 : value, expected);
  }
}

TEST_F(RtfDestinationsTest, CharacterStylesMarkTheirRuns) {
  // One style of each kind: \cs10 is a character style and \s11 a paragraph style, so a case can
  // ask for a number that exists but is of the wrong kind.
  const std::string sheet = "{\\stylesheet{\\s0 Normal;}{\\*\\cs10\\b Strong;}{\\s11 Quote;}}";
  struct Case {
    const char* name;
    std::string body;
    const char* options;
    bool styled;  // the "b" carries the character style
  };
  const Case cases[] = {
      {"a run in a group", "a{\\cs10 b}c", "RTF", true},
      {"until plain", "a\\cs10 b\\plain c", "RTF", true},
      {"an unknown number", "a{\\cs12 b}c", "RTF", false},
      {"a paragraph style's number", "a{\\cs11 b}c", "RTF", false},
      {"styles left out", "a{\\cs10 b}c", "RTF-nocharstyles,", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read("{\\rtf1" + sheet + c.body + "}", c.options);
    // The checks below address the letters by position, 0 to 2, so the text has to be exactly
    // these three.
    ASSERT_EQ(Tree(), "abc");
    const qz::TQZRTFStyleElement* strong = props.Styles().FindByName("Strong");
    // The style has to be found in the last case too, where the option keeps it off the runs.
    ASSERT_NE(strong, nullptr);
    EXPECT_EQ(CharValue(Par(0), 1, attr::CharStyleSheet), c.styled ? strong->ID() : -1);
    // The letters on both sides must be free of the style: it begins at \cs10 and ends with the
    // group or at \plain.
    EXPECT_EQ(CharValue(Par(0), 0, attr::CharStyleSheet), -1);
    EXPECT_EQ(CharValue(Par(0), 2, attr::CharStyleSheet), -1);
  }
  // The style holds what the sheet gave it.
  const qz::TQZRTFStyleElement* strong = props.Styles().FindByName("Strong");
  EXPECT_EQ(strong->TextStyle().GetAttrDef(attr::CharStyleON, 0) & (1 << qz::afsBold), 1 << qz::afsBold);
}

TEST_F(RtfDestinationsTest, MergeBandsBecomeBandParagraphs) {
  struct Case {
    const char* name;
    // \qzmergepar carries the description and \qzmergestart turns the paragraph being read into
    // the band. \qzmergeend closes a group, and its own paragraph does not appear in the tree.
    std::string body;
    std::string tree;
    std::uint8_t firstType;
    // Null means that the paragraph must have no band string at all, which is what an ordinary
    // paragraph is expected to show.
    const char16_t* bandText;
  };
  const Case cases[] = {
      {"a group holds what follows up to its end",
       "{\\*\\qzmergepar{0;orders}}\\qzmergestart g\\par{\\*\\qzmergepar{2;lines}}\\qzmergestart d\\par"
       "{\\*\\qzmergepar{}}\\qzmergeend\\par after\\par",
       "g{d}|after", qz::ptGroup, u"0;orders"},
      {"a data band", "{\\*\\qzmergepar{1;x}}\\qzmergestart d\\par e\\par", "d|e", qz::ptData, u"1;x"},
      {"a header band", "{\\*\\qzmergepar{3;x}}\\qzmergestart h\\par", "h", qz::ptHeader, u"3;x"},
      {"a footer band", "{\\*\\qzmergepar{4;x}}\\qzmergestart f\\par", "f", qz::ptFooter, u"4;x"},
      {"an end without a group goes", "a\\par\\qzmergeend\\par b\\par", "a|b", qz::ptDiv, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read("{\\rtf1 " + c.body + "}");
    EXPECT_EQ(Tree(), c.tree);
    ASSERT_NE(Par(0), nullptr);
    // The number before the semicolon decides the type, 0 for a group, 1 for data, 3 for a header
    // and 4 for a footer, while the whole text, such as "1;x", is kept as the band string.
    EXPECT_EQ(Par(0)->ParType, c.firstType);
    WideString text;
    EXPECT_EQ(Par(0)->GetStringAttr(attr::BANDPAR_STR, text), c.bandText != nullptr);
    if (c.bandText != nullptr) {
      EXPECT_EQ(text, c.bandText);
    }
  }
  // The band mark belongs to the paragraph it ends, not the ones after it.
  Read("{\\rtf1{\\*\\qzmergepar{1;x}}\\qzmergestart d\\par e\\par f\\par}");
  EXPECT_EQ(Par(1)->ParType, qz::ptDiv);
  EXPECT_EQ(Par(2)->ParType, qz::ptDiv);
}

// The rule for included pictures, tested for \qzparpic: names are resolved against BasePath, and a
// climb, a full path or a paste gives no background. The text is read in every case.
TEST_F(RtfDestinationsTest, ParagraphPicturesLoadOnlyFromTheDocumentsFolder) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "rtf_paragraph_picture_test";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "back.png", std::ios::binary) << FixtureBytes("pictures/small.png");
  std::ofstream(folder.parent_path() / "rtf_back_outside.png", std::ios::binary) << FixtureBytes("pictures/small.png");
  document.BasePath = folder.string() + "/";
  struct Case {
    const char* name;
    std::string body;
    const char* options;
    bool loaded;
  };
  const Case cases[] = {
      {"inside the folder", "{\\*\\qzparpic back.png}a\\par b\\par", "RTF", true},
      {"a climb out of the folder", "{\\*\\qzparpic ../rtf_back_outside.png}a\\par b\\par", "RTF", false},
      {"a full path", "{\\*\\qzparpic " + (folder.parent_path() / "rtf_back_outside.png").string() + "}a\\par b\\par",
       "RTF", false},
      {"a paste", "{\\*\\qzparpic back.png}a\\par b\\par", "RTF-clipboardoperation,", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read("{\\rtf1 " + c.body + "}", c.options);
    EXPECT_EQ(Tree(), "a|b");
    EXPECT_EQ(Par(0)->BackgroundObject() != nullptr, c.loaded);
    // Painted at the picture's own size.
    if (auto* picture = dynamic_cast<qz::doc::TQZObject*>(Par(0)->BackgroundObject())) {
      EXPECT_GT(picture->WidthTW, 0);
      EXPECT_GT(picture->HeightTW, 0);
    }
    // Only the paragraph it was given for.
    EXPECT_EQ(Par(1)->BackgroundObject(), nullptr);
  }
  // A cell takes its picture at its end.
  Read("{\\rtf1\\trowd\\cellx2000\\intbl{\\*\\qzparpic back.png}a\\cell\\row}");
  ASSERT_NE(Par(0), nullptr);
  ASSERT_TRUE(Par(0)->IsTable());
  // The first child of the table is its row, and the first child of the row its cell: the picture
  // belongs to the cell.
  EXPECT_NE(Par(0)->FirstChild->FirstChild->BackgroundObject(), nullptr);
  std::filesystem::remove_all(folder);
  std::filesystem::remove(folder.parent_path() / "rtf_back_outside.png");
}

// Numbering written with \pn words has no list table: each \pn group describes its numbering in
// place, and the reader makes a style of it that the paragraph refers to by number.
TEST_F(RtfDestinationsTest, OldStyleNumberingBecomesNumberingStyles) {
  struct Case {
    const char* name;
    const char* words;
    qz::TQZNumberStyle style;
  };
  const Case cases[] = {
      {"bullet", "\\pnlvlblt", qz::qz_bullet},   {"decimal", "\\pndec", qz::qz_1},
      {"upper roman", "\\pnucrm", qz::qz_lg_i}, {"lower roman", "\\pnlcrm", qz::qz_i},
      {"upper letter", "\\pnucltr", qz::qz_lg_a}, {"lower letter", "\\pnlcltr", qz::qz_a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind of numbering comes after \pnlvl3, and level 3 is expected of the bullet too:
    // \pnlvlblt changes the kind but not the level.
    Read(std::string("{\\rtf1{\\fonttbl{\\f1 Symbol;}}\\pard{\\*\\pn\\pnlvl3") + c.words +
         "\\pnf1\\pnindent360{\\pntxtb (}{\\pntxta )}}item\\par next\\par\\pard plain\\par}");
    EXPECT_EQ(Tree(), "item|next|plain");
    const int number = Par(0)->GetAttrDef(attr::NumberStyle, 0);
    ASSERT_NE(number, 0);
    EXPECT_EQ(Par(0)->GetAttrDef(attr::NumberLevel, -1), 3);
    // FindByID returns the general style type; the cast also proves that the number belongs to a
    // numbering style.
    auto* style = dynamic_cast<qz::TQZRTFNumberingStyle*>(props.NumberStyles().FindByID(number));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->Style(), c.style);
    EXPECT_EQ(style->TextB(), u"(");
    EXPECT_EQ(style->TextA(), u")");
    // The numbering holds until the paragraph properties are reset.
    EXPECT_EQ(Par(1)->GetAttrDef(attr::NumberStyle, 0), number);
    EXPECT_EQ(Par(2)->GetAttrDef(attr::NumberStyle, 0), 0);
  }

  // Section levels: "\pnlvl" numbers by the level's style; the body level and continuation.
  Read("{\\rtf1{\\*\\pnseclvl2\\pnstart3{\\pntxta .}}\\pard\\pnlvl2 a\\par\\pard\\pnlvlbody b\\par"
       "\\pard\\pnlvlcont c\\par\\pard\\pnstart5 d\\par}");
  EXPECT_EQ(Tree(), "a|b|c|d");
  const int section = Par(0)->GetAttrDef(attr::NumberStyle, 0);
  ASSERT_NE(section, 0);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::NumberLevel, -1), 2);
  const qz::TQZRTFStyleElement* level = props.NumberStyles().FindByID(section);
  ASSERT_NE(level, nullptr);
  // The start of 3 was given in \pnseclvl2 at the top of the file, which shows that \pnlvl2 in the
  // paragraph found that level's style.
  EXPECT_EQ(level->TextStyle().GetAttrDef(attr::Number_STARTAT, -1), 3);
  EXPECT_EQ(Par(1)->GetAttrDef(attr::NumberStyle, 0), 0);
  // Body text has level 10 and no numbering style.
  EXPECT_EQ(Par(1)->GetAttrDef(attr::NumberLevel, -1), 10);
  // \pnlvlcont is expected as the bit 2048; the mask lets other flags stand beside it.
  EXPECT_EQ(Par(2)->GetAttrDef(attr::NumberFLAGS, 0) & 2048, 2048);
  // \pnstart5 in a paragraph becomes that paragraph's own start, unlike the start inside
  // \pnseclvl2, which went into the style.
  EXPECT_EQ(Par(3)->GetAttrDef(attr::NumberStart, -1), 5);

  Read("{\\rtf1\\pard{\\*\\pn\\pnlvlblt{\\pntxtb x}}item\\par}", "RTF-nonumstyles,");
  // The "x" of \pntxtb must stay out of the text even when no style is made from it.
  EXPECT_EQ(Tree(), "item");
  EXPECT_EQ(Par(0)->GetAttrDef(attr::NumberStyle, 0), 0);
}

TEST_F(RtfDestinationsTest, OwnObjectsPairAcrossFieldsByNumber) {
  // The description put into the RTF is produced by an object of the same class, so the test needs
  // no copy of its format.
  qz::doc::TQZTextObj model;
  model.SetObjType(qz::doc::qzobjTextProtection);
  model.Name = "locked";
  const std::string description = model.GetDescription(false);
  // The 7 after \qzfopen ties this end to the \qzfclose with the same number. The closing field
  // carries no description, so name and type must come from the opening one.
  const std::string open = "{\\field{\\qzfopen7\\*\\qzfldinst{VEVIZARIDE " + description + "}}}";
  const std::string close = "{\\field{\\qzfclose7\\*\\qzfldinst{VEVIZARIDE}}}";
  struct Case {
    const char* name;
    std::string body;
    std::string tree;
  };
  // An opening that finds no close with its number ends as a single object, "<locked>" in place of
  // "<+locked>", and a close that finds no opening leaves nothing behind.
  const Case cases[] = {
      {"opened and closed", "a" + open + "b" + close + "c", "a<+locked>b<-locked>c"},
      {"a single object", "a{\\field{\\*\\qzfldinst{VEVIZARIDE " + description + "}}}c", "a<locked>c"},
      {"a close without its opening", "a" + close + "c", "ac"},
      {"closed by another number", "a" + open + "b{\\field{\\qzfclose8\\*\\qzfldinst{VEVIZARIDE}}}c", "a<locked>bc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read("{\\rtf1 " + c.body + "}");
    EXPECT_EQ(Tree(), c.tree);
  }
  Read("{\\rtf1 a" + open + "b" + close + "c}");
  ASSERT_NE(Object(0), nullptr);
  ASSERT_NE(Object(1), nullptr);
  EXPECT_EQ(Object(0)->ObjType, qz::doc::qzobjTextProtection);
  EXPECT_EQ(Object(1)->ObjType, qz::doc::qzobjTextProtection);
  EXPECT_NE(Object(0)->PairNumber, 0);
  EXPECT_EQ(Object(0)->PairNumber, Object(1)->PairNumber);
}

TEST_F(RtfDestinationsTest, ShapesPlaceThePicturesTheyHold) {
  const std::string png = Hex(FixtureBytes("pictures/small.png"));
  struct Case {
    const char* name;
    const char* words;
    // The test masks both position bits and compares them with this value, so an object placed by
    // the page must not be marked as placed by the paragraph as well.
    std::uint32_t placed;  // the position bits of the object's mode
    // x is \shpleft, 1000, or 1000 + 1800 = 2800 by the column; y is \shptop in both. The wrap
    // value is not RTF's own number throughout: \shpwr1 becomes 6, and \shpwr2 with \shpwrk1
    // becomes 1.
    int x, y, wrap;
    std::uint32_t more = 0;  // further mode bits that must be set
  };
  // The page's left margin is 1800 twips; a column or paragraph reference adds it.
  const Case cases[] = {
      {"on the page", "\\shpbxpage\\shpbypage\\shpwr3", qz::doc::kQZObjModeRelativeToPage, 1000, 500, 3},
      {"by the paragraph", "\\shpbxcolumn\\shpbypara\\shpwr2\\shpwrk1", qz::doc::kQZObjModeRelativeToPar, 2800, 500, 1},
      {"wrapped tightly", "\\shpbxpage\\shpbypage\\shpwr4\\shpwrk0", qz::doc::kQZObjModeRelativeToPage, 1000, 500, 4},
      {"text around", "\\shpbxpage\\shpbypage\\shpwr1", qz::doc::kQZObjModeRelativeToPage, 1000, 500, 6},
      {"behind the text", "\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt1", qz::doc::kQZObjModeRelativeToPage, 1000, 500,
       3, 0x20000},
      {"centred", "\\shpbxpage\\shpbypage\\shpwr3\\qzshppos2", qz::doc::kQZObjModeRelativeToPage, 1000, 500, 3, 0x800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The picture is given twice, as the "pib" property of the shape and again in \shprslt for
    // readers that know no shapes. Just one object may come of it, as the tree below checks.
    Read(std::string("{\\rtf1 a{\\shp{\\*\\shpinst\\shpleft1000\\shptop500\\shpright2440\\shpbottom1220") + c.words +
         "{\\sp{\\sn pib}{\\sv{\\pict\\pngblip\\picwgoal60\\pichgoal45 " + png + "}}}}{\\shprslt{\\pict\\pngblip " + png +
         "}}}b}");
    EXPECT_EQ(Tree(), "a<>b");
    qz::doc::TQZTextObj* object = Object(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Mode & (qz::doc::kQZObjModeRelativeToPage | qz::doc::kQZObjModeRelativeToPar), c.placed);
    EXPECT_EQ(object->RelX(), c.x);
    EXPECT_EQ(object->RelY(), c.y);
    EXPECT_EQ(object->WrapMode, c.wrap);
    // With more left at 0 this holds for any mode, so it tests only the last two cases.
    EXPECT_EQ(object->Mode & c.more, c.more);
    // The picture keeps the size it was given.
    EXPECT_EQ(object->Width, 60);
    EXPECT_EQ(object->Height, 45);
  }
  // A picture of its own after a shape stands in the line again.
  Read("{\\rtf1{\\shp{\\*\\shpinst\\shpleft1000\\shpbypage{\\sp{\\sv{\\pict\\pngblip " + png +
       "}}}}}{\\*\\shppict{\\pict\\pngblip " + png + "}}}");
  ASSERT_NE(Object(1), nullptr);
  // Neither bit may be set: the position read for the shape must be forgotten once its group ends.
  EXPECT_EQ(Object(1)->Mode & (qz::doc::kQZObjModeRelativeToPage | qz::doc::kQZObjModeRelativeToPar), 0u);
}

TEST_F(RtfDestinationsTest, ExtraAndObjectDataStayOutOfTheText) {
  const std::string png = Hex(FixtureBytes("pictures/small.png"));
  // The first \qzextradata stands inside \pict, ahead of the picture's digits. If its 4142 were
  // added to them, the data would no longer begin as a PNG and the object would get no image.
  Read("{\\rtf1 a{\\pict\\pngblip{\\*\\qzextradata 4142}" + png + "}b{\\*\\qzobjdata 43444546}c{\\*\\qzextradata 47}d}");
  EXPECT_EQ(Tree(), "a<>bcd");
  ASSERT_NE(Object(0), nullptr);
  EXPECT_NE(Object(0)->GetObjRef(), nullptr);
}

TEST_F(RtfDestinationsTest, AfterReadingParagraphsKeepWhatDiffersFromTheirStyle) {
  const std::string sheet = "{\\stylesheet{\\s1\\qc\\sb120\\b Centred;}}";
  struct Case {
    const char* name;
    std::string body;
    const char* options;
    // 0 is a value of its own and differs from none: it overrides what the style gives, as where
    // the paragraph lacks \qc and \sb and the style has 1 and 120.
    int alignment, spaceBefore;  // own values; -1: none
    // ownBold asks whether the bold bit is stored at the character, shownBold whether the
    // character appears bold once its style is counted in.
    bool ownBold, shownBold, styled;
  };
  const Case cases[] = {
      {"what the style gives goes", "\\pard\\s1\\qc\\sb120\\b x", "RTF", -1, -1, false, true, true},
      {"what differs stays", "\\pard\\s1\\qr\\sb120\\b x", "RTF", 2, -1, false, true, true},
      {"what the paragraph lacks is off", "\\pard\\s1\\b x", "RTF", 0, 0, false, true, true},
      {"left alone on request", "\\pard\\s1\\qc\\sb120\\b x", "RTF-dontfixattr,", 1, 120, true, true, true},
      {"styles dropped on request", "\\pard\\s1\\qc\\sb120 x", "RTF-dontuseparstyles,", 1, 120, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read("{\\rtf1" + sheet + c.body + "}", c.options);
    ASSERT_EQ(Tree(), "x");
    EXPECT_EQ(Par(0)->GetStyleID() != 0, c.styled);
    EXPECT_EQ(Par(0)->GetAttrDef(attr::Alignment, -1), c.alignment);
    EXPECT_EQ(Par(0)->GetAttrDef(attr::SpaceBefore, -1), c.spaceBefore);
    const int bold = 1 << qz::afsBold;
    // A missing attribute reads as -1, which has every bit set and would pass for bold; raising it
    // to 0 prevents that.
    EXPECT_EQ((std::max(CharValue(Par(0), 0, attr::CharStyleON), 0) & bold) != 0, c.ownBold);
    EXPECT_EQ((ShownCharValue(Par(0), 0, attr::CharStyleON) & bold) != 0, c.shownBold);
  }
  // A table keeps no style of its own.
  Read("{\\rtf1" + sheet + "\\trowd\\cellx2000\\pard\\intbl\\s1\\qc\\sb120\\b a\\cell\\row}");
  ASSERT_TRUE(Par(0)->IsTable());
  // The \s1 stands in the cell's text, and the table around it must not take it over.
  EXPECT_EQ(Par(0)->GetStyleID(), 0);

  // The file's default font becomes the document's, and text in it leaves the font to it; a
  // paste leaves the document's default alone.
  const std::string fonts = "\\deff1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}";
  Read("{\\rtf1" + fonts + "\\f1 x\\f0 y}");
  ASSERT_NE(document.DefaultAttr, nullptr);
  int font = -1;
  ASSERT_TRUE(document.DefaultAttr->GetFontNr(font));
  // \deff1 names entry 1 of the font table, Courier New. The "x" in that font needs no attribute,
  // while the "y" in \f0 differs from the default and keeps Arial.
  EXPECT_EQ(font, props.GetFontNr("Courier New"));
  EXPECT_EQ(CharValue(Par(0), 0, attr::CharFont), -1);
  EXPECT_EQ(CharValue(Par(0), 1, attr::CharFont), props.GetFontNr("Arial"));
  // Set to another font than the pasted text's default, so that a paste which changed it would be
  // noticed.
  document.DefaultAttr->SetFontNr(props.GetFontNr("Arial"));
  Read("{\\rtf1" + fonts + "\\f1 x}", "RTF-clipboardoperation,");
  ASSERT_TRUE(document.DefaultAttr->GetFontNr(font));
  EXPECT_EQ(font, props.GetFontNr("Arial"));
  // Since the document's default stays Arial, the pasted text has to carry Courier New itself,
  // though it was the default in its own file.
  EXPECT_EQ(CharValue(Par(0), 0, attr::CharFont), props.GetFontNr("Courier New"));
}

}  // namespace
}  // namespace qz::fmt::testing
