// The choice of reader and writer class: format names with options, the byte-order mark, the
// header test with HTML readers asked last, and the extension fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/environment.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {
namespace {

// A class that accepts its listed names (any case) and recognises samples starting with its
// magic text; an empty magic recognises nothing.
class FakeFormat : public TScrivloReaderWriterClass {
 public:
  FakeFormat(std::string className, std::vector<std::string> names, std::string magic = "")
      : className_(std::move(className)), names_(std::move(names)), magic_(std::move(magic)) {}
  AnsiString ClassName() const override { return className_; }
  bool AcceptsFormatName(std::string_view name) const override {
    for (const std::string& n : names_)
      if (SameTextAscii(n, name)) return true;
    // A name outside the list still goes to the base class, so a stub accepts whatever the base
    // accepts as well.
    return TScrivloReaderWriterClass::AcceptsFormatName(name);
  }
  bool RecognizesHeader(std::string_view head) const override {
    // The method is const, so the counter and the sample are mutable. They let a test see whether
    // the header was examined at all and which bytes were passed.
    ++asked;
    lastSample = std::string(head);
    // Without the check for an empty magic, a prefix of length 0 would equal it and the stub would
    // recognise every sample. A sample shorter than the magic gives a shorter prefix and simply
    // does not match.
    return !magic_.empty() && head.substr(0, magic_.size()) == magic_;
  }
  mutable int asked = 0;
  mutable std::string lastSample;

 private:
  std::string className_;
  std::vector<std::string> names_;
  std::string magic_;
};

class FormatChoiceTest : public ::testing::Test {
 protected:
  // The document reaches the environment through the property store, so both links are set before
  // any lookup. The stubs are members too and are fully built when this body runs, so their
  // addresses can be registered here.
  FormatChoiceTest() {
    props.SetEnviroment(&environment);
    document.SetRTFProps(&props);
    environment.RegisterReaders({&ansi, &rtf, &html, &unicode, &native});
    environment.RegisterWriters({&ansiWriter, &rtfWriter, &htmlWriter});
  }

  pw::TMemoryStream Stream(const std::string& bytes) {
    pw::TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Writing leaves the position at the end. It goes back to 0 so that the sample starts with the
    // first byte.
    stream.SetPosition(0);
    return stream;
  }

  TScrivloBasicEnviroment environment{nullptr};
  TQZRTFProps props;
  TQZRTFDataCollection document;
  FakeFormat ansi{"TQZTextReader", {"ANSI", "TXT"}};
  FakeFormat rtf{"TQZRTFReader", {"RTF"}, "{\\rtf"};
  // This one-character magic also fits everything that starts with the native reader's longer
  // magic, so both recognise the same native sample and the choice between them needs a rule.
  FakeFormat html{"TQZHTMLReader", {"HTML", "HTM", "XML"}, "<"};
  FakeFormat unicode{"TQZUNITextReader", {"UNICODE"}};
  FakeFormat native{"TSCRIVLOReader", {"SCRIVLO", "QZT"}, "<!Scrivlo"};
  FakeFormat ansiWriter{"TQZTextWriter", {"ANSI", "TXT"}};
  FakeFormat rtfWriter{"TQZRTFWriter", {"RTF"}};
  // "HTM" is not listed here, unlike in the HTML reader, so the HTM cases of the writer test
  // cannot succeed through this list.
  FakeFormat htmlWriter{"TQZHTMLWriter", {"HTML"}};
};

TEST_F(FormatChoiceTest, TheNameBeforeTheOptionsChoosesAndAutoSniffs) {
  struct Case {
    const char* format;
    const char* bytes;
    const char* extension;
    const FakeFormat* expected;
  };
  // The first case pairs an RTF name with HTML bytes, so a name that is accepted beats the
  // content. The text from the dash on plays no part in the match, and a leading dot is dropped.
  // "NOSUCH" with plain text fits no name, header or extension and ends at the ANSI reader.
  const Case cases[] = {
      {"RTF-nostyles,", "<html>", "", &rtf},
      {".RTF", "", "", &rtf},
      {"AUTO-novariables,", "{\\rtf1 x}", "", &rtf},
      {"AUTO", "<!Scrivlo_Format V=610/>", "", &native},  // the HTML reader also recognises it
      {"AUTO", "<p>x</p>", "", &html},
      {"-complete,", "{\\rtf1}", "", &rtf},                 // an empty name sniffs
      {"auto", "{\\rtf1}", "", &rtf},                       // no class takes "auto": sniffed
      {"TQZUNITextReader", "{\\rtf1}", "", &unicode},      // the class name is a format name
      {"NOSUCH", "plain", "", &ansi},
      {"AUTO", "plain", "", &ansi},
  };
  for (const Case& c : cases) {
    pw::TMemoryStream stream = Stream(c.bytes);
    EXPECT_EQ(document.GetReaderClass(&stream, c.format, c.extension), c.expected) << c.format;
    // Looking at the header must not consume input: whoever reads next has to start at the same
    // byte.
    EXPECT_EQ(stream.Position(), 0) << c.format;
  }
}

TEST_F(FormatChoiceTest, AByteOrderMarkChoosesUnicodeOnlyForAutoAndTxt) {
  // The mark is followed by a valid RTF start, so a choice made from the bytes behind it would
  // give the RTF reader. "TXT" is a name of the ANSI reader, and yet the mark wins there too.
  const std::string bom = "\xFF\xFE" "{\\rtf1}";
  for (const char* format : {"AUTO", "TXT", "AUTO-nostyles,"}) {
    pw::TMemoryStream stream = Stream(bom);
    EXPECT_EQ(document.GetReaderClass(&stream, format, ""), &unicode) << format;
    EXPECT_EQ(stream.Position(), 2) << format;  // past the mark
  }
  // Not for "auto", an empty name or another name: the mark stays part of the input.
  for (const char* format : {"auto", "-complete,", "RTF"}) {
    pw::TMemoryStream stream = Stream(bom);
    // Only the Unicode reader is ruled out here. Which class is chosen instead is left open.
    EXPECT_NE(document.GetReaderClass(&stream, format, ""), &unicode) << format;
    EXPECT_EQ(stream.Position(), 0) << format;
  }
}

TEST_F(FormatChoiceTest, ANamedReaderThatRefusesLosesToTheHeaderTest) {
  // No class takes "WORD": the header decides, and without a fitting header the extension.
  pw::TMemoryStream stream = Stream("{\\rtf1 x}");
  EXPECT_EQ(document.GetReaderClass(&stream, "WORD", ""), &rtf);
  pw::TMemoryStream plain = Stream("just text");
  // The text fits no magic, so the extension decides, and the HTML reader lists "HTM".
  EXPECT_EQ(document.GetReaderClass(&plain, "WORD", ".htm"), &html);
}

TEST_F(FormatChoiceTest, HtmlReadersAreAskedLastWhateverTheirPlace) {
  TScrivloBasicEnviroment other(nullptr);
  FakeFormat early("TQZHTMLReader", {"HTML"}, "<");
  FakeFormat late("TSecondHTMLReader", {}, "<");
  FakeFormat tagged("TTaggedReader", {}, "<!");
  other.RegisterReaders({&early, &late, &tagged, &ansi});
  // Swapping the environment in the store is enough for the document to see the new list. The
  // local environment ends with this test, so no lookup may follow its scope.
  props.SetEnviroment(&other);
  pw::TMemoryStream stream = Stream("<!x>");
  // The sample "<!x>" fits three stubs: two through "<" and one through "<!". The last of these
  // wins although HTML readers were registered before it.
  EXPECT_EQ(document.GetReaderClass(&stream, "AUTO", ""), &tagged);
  // Without another recogniser the last HTML class wins.
  pw::TMemoryStream page = Stream("<p>");
  // "<p>" does not start with "<!", so only the two HTML stubs recognise it, and the later one is
  // taken.
  EXPECT_EQ(document.GetReaderClass(&page, "AUTO", ""), &late);
}

TEST_F(FormatChoiceTest, XmlExtensionsSkipTheHeaderTest) {
  for (const char* extension : {".xml", ".XMLTAGS", "xml"}) {
    // The stub outlives each pass, so the counter is cleared to make the check below speak of this
    // pass alone. The bytes are the native reader's own, which it would recognise if it were
    // asked.
    native.asked = 0;
    pw::TMemoryStream stream = Stream("<!Scrivlo_Format V=610/>");
    const TScrivloReaderWriterClass* chosen = document.GetReaderClass(&stream, "AUTO", extension);
    EXPECT_EQ(native.asked, 0) << extension;
    // ".xml" looks for "XML" (the HTML reader here); ".xmltags" is no name of any class.
    EXPECT_EQ(chosen, SameTextAscii(extension, ".XMLTAGS") ? &ansi : &html) << extension;
  }
}

TEST_F(FormatChoiceTest, TheExtensionFallsBackAsItsNameSays) {
  struct Case {
    const char* extension;
    const FakeFormat* expected;
  };
  // The stream content fits no magic, so the extension alone decides. "DOC" leads to the RTF
  // reader although that stub lists only "RTF", while an unknown or empty extension ends at the
  // ANSI reader.
  const Case cases[] = {
      {".rtf", &rtf},     {"DOC", &rtf},     {".htm", &html},  {".HTML", &html},
      {".qzt", &native},  {".pdf", &ansi},   {"", &ansi},      {".unicode", &unicode},
  };
  for (const Case& c : cases) {
    pw::TMemoryStream stream = Stream("nothing special");
    EXPECT_EQ(document.GetReaderClass(&stream, "AUTO", c.extension), c.expected) << c.extension;
  }
}

TEST_F(FormatChoiceTest, ShortOrMissingStreamsAreSampledWithZeros) {
  pw::TMemoryStream stream = Stream("abc");
  // Sampling starts at the current position and not at the beginning: from "abc" at position 1 the
  // sample holds "bc" followed by 498 zeros.
  stream.SetPosition(1);
  document.GetReaderClass(&stream, "AUTO", "");
  ASSERT_EQ(rtf.lastSample.size(), 500u);
  // The explicit length keeps the zero byte in the expected text. Built from the literal alone,
  // the string would stop after "bc".
  EXPECT_EQ(rtf.lastSample.substr(0, 3), std::string("bc\0", 3));
  EXPECT_EQ(rtf.lastSample.find_first_not_of('\0', 2), std::string::npos);
  // The position returns to where it was, here 1, and not to the start of the stream.
  EXPECT_EQ(stream.Position(), 1);

  // With no stream there is nothing to read, yet the headers are still tested, with a sample made
  // of zeros throughout.
  EXPECT_EQ(document.GetReaderClass(nullptr, "AUTO", ""), &ansi);
  EXPECT_EQ(rtf.lastSample, std::string(500, '\0'));
}

TEST_F(FormatChoiceTest, WriterChoice) {
  struct Case {
    const char* format;
    const char* extension;
    const FakeFormat* expected;
  };
  // A writer is chosen without any bytes, so only name and extension count. Automatic choice ends
  // at the RTF writer, where a reader would end at ANSI, and lower-case "auto" works as well. A
  // name that no writer takes gives null, and so does an empty name even with a usable extension:
  // callers must be ready for null.
  const Case cases[] = {
      {"AUTO", "", &rtfWriter},          {"AUTO", "htm", &htmlWriter},
      {"HTM", "", &htmlWriter},          {"auto", ".txt", &ansiWriter},
      {".RTF-nostyles,", "", &rtfWriter}, {"AUTO", ".pdf", &rtfWriter},
      {"PDF", "", nullptr},              {"", "rtf", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(document.GetWriterClass(c.format, c.extension), c.expected)
        << c.format << " " << c.extension;
}

TEST_F(FormatChoiceTest, WithoutAStoreEnvironmentTheProcessOneIsAsked) {
  // This store is never given an environment, so the document has to go on to the process-wide
  // one. The fixture's document shows the other branch, where the store's environment comes first.
  TQZRTFProps plain;
  TQZRTFDataCollection other;
  other.SetRTFProps(&plain);
  EXPECT_EQ(other.GetEnviroment(), QZEnviroment());
  EXPECT_EQ(document.GetEnviroment(), &environment);
}

}  // namespace
}  // namespace qz::doc
