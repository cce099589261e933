// Plain 8-bit and UTF-16 text: line breaks, form feeds, the bytes 0x80..0x9F, table rows, and
// the registration that decides which reader a format name or a header picks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/environment.h"
#include "richtext/formats/format_registry.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/formats/plain_text.h"
#include "tests/richtext/formatting/format_fixture.h"

namespace qz::fmt::testing {
namespace {

// The readers are judged by the text of their top-level paragraphs and the writers by the exact
// bytes they make from the fixture's body.
class PlainTextTest : public FormatTest {
 protected:
  // Follows the sibling chain and does not descend into children, so one entry stands for one
  // top-level paragraph.
  std::vector<std::u16string> Lines(qz::doc::TQZRTFDataBlock* block) {
    std::vector<std::u16string> lines;
    for (TParagraph* par = block->FirstPar; par != nullptr; par = par->NextSibling) lines.push_back(Text(par));
    return lines;
  }
  qz::doc::TQZRTFDataBlock* ReadAnsi(const std::string& bytes, std::int32_t codePage = 1252) {
    TQZTextReader reader(&document);
    reader.CodePage = codePage;
    ByteStream in(bytes);
    return reader.Parse(in);
  }
  // The writer type cannot be deduced from the arguments and has to be named, as in
  // Write<TQZTextWriter>().
  template <typename Writer>
  std::string Write(const char* options = "") {
    Writer writer(&document);
    writer.SetOptions(options);
    pw::TMemoryStream out;
    EXPECT_TRUE(writer.WriteToStream(out, body, nullptr));
    return std::string(out.View());
  }
};

TEST_F(PlainTextTest, AnsiLineBreaks) {
  struct Case {
    std::string bytes;
    std::vector<std::u16string> lines;
  };
  // LF followed by CR counts as two breaks, CR followed by LF as one. After a CR further LFs add
  // no line, even with a backslash in between, whereas two LFs alone leave an empty line. Empty
  // input still gives one empty paragraph.
  const std::vector<Case> cases = {
      {"a\r\nb", {u"a", u"b"}},
      {"a\n\rb", {u"a", u"", u"b"}},
      {"a\r\n\nb", {u"a", u"b"}},
      {"a\n\nb", {u"a", u"", u"b"}},
      {"a\r\\\n\nb", {u"a", u"\\b"}},
      {"", {u""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(ReadAnsi(c.bytes)), c.lines) << c.bytes;
}

TEST_F(PlainTextTest, AnsiFormFeedBreaksThePage) {
  qz::doc::TQZRTFDataBlock* block = ReadAnsi("one\fzwei");
  ASSERT_EQ(Lines(block), (std::vector<std::u16string>{u"one", u"zwei"}));
  EXPECT_FALSE(block->FirstPar->HasState(qz::parstate::PageBreak));
  // The break is a state of the paragraph that starts the new page, not of the one before it.
  EXPECT_TRUE(block->FirstPar->NextSibling->HasState(qz::parstate::PageBreak));

  block = ReadAnsi("\fx");
  // A form feed at the very start marks the first paragraph and leaves no empty one in front.
  ASSERT_EQ(Lines(block), std::vector<std::u16string>{u"x"});
  EXPECT_TRUE(block->FirstPar->HasState(qz::parstate::PageBreak));
}

TEST_F(PlainTextTest, AnsiHighBytes) {
  // Byte 80 becomes the euro sign, but 93 stays U+0093 and is not turned into the quotation mark
  // that code page 1252 has there.
  EXPECT_EQ(Lines(ReadAnsi("\x80\x93\xE9", 1252)), std::vector<std::u16string>{u"\u20AC\u0093\u00E9"});
  // The euro sign and the backslash hold in every code page.
  EXPECT_EQ(Lines(ReadAnsi("\x80\\", 1251)), std::vector<std::u16string>{u"\u20AC\\"});
}

TEST_F(PlainTextTest, Utf16Reading) {
  struct Case {
    std::string bytes;
    bool bigEndian;
    std::uint32_t restrictions;
    std::vector<std::u16string> lines;
  };
  // The lengths are given because the strings contain zero bytes, at which a plain literal would
  // end. A byte order mark reaching the reader is kept as U+FEFF, and a form feed vanishes unless
  // kFormFeedBreaks is set.
  const std::vector<Case> cases = {
      {std::string("a\0\r\0\n\0b\0", 8), false, 0, {u"a", u"b"}},
      // LF alone and CR alone end a line as CR LF does.
      {std::string("a\0\n\0b\0", 6), false, 0, {u"a", u"b"}},
      {std::string("a\0\r\0b\0", 6), false, 0, {u"a", u"b"}},
      {std::string("a\0\n\0\n\0b\0", 8), false, 0, {u"a", u"", u"b"}},
      {std::string("a\0\n\0\r\0b\0", 8), false, 0, {u"a", u"", u"b"}},
      {std::string("\0a\0\r\0b", 6), true, 0, {u"a", u"b"}},
      {std::string("\xFF\xFEx\0y", 5), false, 0, {u"\uFEFFx"}},  // the odd byte is dropped
      {std::string("a\0\f\0b\0", 6), false, 0, {u"ab"}},
      {std::string("a\0\f\0b\0", 6), false, TQZUNITextReader::kFormFeedBreaks, {u"a", u"b"}},
  };
  for (const Case& c : cases) {
    TQZUNITextReader reader(&document);
    reader.SetOptions(c.bigEndian ? "UNICODE-bigendian," : "UNICODE");
    // Called just for the case that needs it, so the others run with the reader's own default.
    if (c.restrictions != 0) reader.SetLoadRestrictions(c.restrictions);
    ByteStream in(c.bytes);
    EXPECT_EQ(Lines(reader.Parse(in)), c.lines);
  }
}

TEST_F(PlainTextTest, WritersJoinCellsAndEndLines) {
  Top(body, u"x\u00E9");
  Table(body, {{u"x", u"y"}});
  Top(body, u"\u0080end");
  // Cells are joined by a tab, a row ends with CR LF and the last paragraph gets no line end. The
  // literal is split because the e of "end" would otherwise be read as part of the hex escape.
  EXPECT_EQ(Write<TQZTextWriter>(), "x\xE9\r\nx\ty\r\n\x80" "end");
  // The option shortens the paragraph's line end to CR; the table row keeps CR LF.
  EXPECT_EQ(Write<TQZTextWriter>("ANSI-nolinefeed,"), "x\xE9\rx\ty\r\n\x80" "end");
  const std::u16string units = u"x\u00E9\r\nx\ty\r\n\u20ACend";
  std::string bytes;
  // Builds the expected bytes low byte first and without a byte order mark. U+0080 in the body is
  // expected as the euro sign.
  for (const char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  EXPECT_EQ(Write<TQZUNITextWriter>(), bytes);
  EXPECT_EQ(Write<TQZUNITextWriter>("UNICODE-littleendian,"), bytes);
}

TEST_F(PlainTextTest, RegistrationOrderAndChoice) {
  // A local environment keeps this test independent of the process-wide one and of what other
  // tests registered there.
  qz::doc::TScrivloBasicEnviroment environment(nullptr);
  QZAddTextFormats(environment);
  std::vector<std::string> readers, writers;
  for (const auto* cls : environment.Readers()) readers.push_back(cls->ClassName());
  for (const auto* cls : environment.Writers()) writers.push_back(cls->ClassName());
  // The order is part of the contract here, since the checks below pick classes by position, such
  // as 4 for the native reader.
  EXPECT_EQ(readers, (std::vector<std::string>{"TQZTextReader", "TQZRTFReader", "TQZHTMLReader",
                                              "TQZUNITextReader", "TSCRIVLOReader"}));
  EXPECT_EQ(writers, (std::vector<std::string>{"TQZTextWriter", "TQZRTFWriter", "TQZHTMLWriter", "TQZUNITextWriter",
                                              "TSCRIVLOWriter"}));
  EXPECT_TRUE(environment.Writers()[1]->AcceptsFormatName("doc"));
  EXPECT_TRUE(environment.Writers()[2]->AcceptsFormatName("htm"));
  EXPECT_TRUE(environment.Writers()[2]->AcceptsFormatName("Html"));
  // Pictures and shapes are made by their class name or, for pictures, a file extension.
  for (const char* name : {"TQZOImage", "png", "Jpeg", "wmf", "TQZOShape"}) {
    const auto* cls = environment.GetObjectClass(nullptr, name);
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_EQ(cls->ClassName(), std::string(name) == "TQZOShape" ? "TQZOShape" : "TQZOImage");
  }

  const auto* ansi = environment.Readers()[0];
  EXPECT_TRUE(ansi->AcceptsFormatName("ansi"));
  // Reader and writer of plain text differ in the names they take: txt picks the writer, while the
  // reader refuses TXT.
  EXPECT_FALSE(ansi->AcceptsFormatName("TXT"));
  EXPECT_TRUE(environment.Writers()[0]->AcceptsFormatName("txt"));
  EXPECT_TRUE(environment.Readers()[4]->AcceptsFormatName("qzt"));
  EXPECT_TRUE(environment.Readers()[4]->RecognizesHeader("  <!Scrivlo_Format V=610/>"));
  EXPECT_FALSE(environment.Readers()[0]->RecognizesHeader("<!Scrivlo_Format V=610/>"));

  EXPECT_FALSE(QZRegisterTextFormats(nullptr));
}

TEST_F(PlainTextTest, AutomaticChoiceFindsTheNativeHeader) {
  // The result is not checked, since another test in the same process may have registered the
  // formats already; the second call must return false in either case.
  QZRegisterTextFormats(qz::doc::QZEnviroment());
  EXPECT_FALSE(QZRegisterTextFormats(qz::doc::QZEnviroment()));  // once per process
  struct Case {
    std::string bytes;
    const char* format;
    const char* chosen;
  };
  // Under AUTO the header decides, and in lower case it counts as plain text. An explicit ANSI
  // wins over a native header. The bytes FF FE select the UTF-16 reader.
  const std::vector<Case> cases = {
      {"<!Scrivlo_Format V=610/><div>x</div>", "AUTO", "TSCRIVLOReader"},
      {"plain <!scrivlo_format", "AUTO", "TQZTextReader"},
      {"<!Scrivlo_Format V=610/>", "ANSI", "TQZTextReader"},
      {std::string("\xFF\xFE" "a\0", 4), "AUTO", "TQZUNITextReader"},
  };
  for (const Case& c : cases) {
    pw::TMemoryStream in;
    in.Write(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
    // Writing leaves the position at the end, so the stream is rewound for the header to be found.
    in.Seek(0, pw::TSeekOrigin::soBeginning);
    const auto* cls = document.GetReaderClass(&in, c.format, "");
    ASSERT_NE(cls, nullptr) << c.bytes;
    EXPECT_EQ(cls->ClassName(), c.chosen) << c.bytes;
  }
}

}  // namespace
}  // namespace qz::fmt::testing
