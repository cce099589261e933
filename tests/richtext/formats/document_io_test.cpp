// The formats as the document's load and save use them: automatic choice by the native header,
// save by format name, and a page that goes through save and load unchanged.
#include <gtest/gtest.h>

#include <string>

#include "richtext/document/environment.h"
#include "richtext/formats/format_registry.h"
#include "tests/richtext/formatting/format_fixture.h"

namespace qz::fmt::testing {
namespace {

class DocumentIoTest : public FormatTest {
 protected:
  DocumentIoTest() : environment(nullptr) {
    QZAddTextFormats(environment);
    props.SetEnviroment(&environment);
  }
  ~DocumentIoTest() override { props.SetEnviroment(nullptr); }

  qz::doc::TQZRTFDataBlock* Body() { return document.FindBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "", 0); }
  void Load(const std::string& bytes, const char* format = "AUTO") {
    ByteStream in(bytes);
    ASSERT_TRUE(document.Load(in, false, format));
  }
  std::string Save(const char* format) {
    ByteStream out;
    EXPECT_TRUE(document.SaveBlockToStream(nullptr, out, format));
    return out.Bytes();
  }

  qz::doc::TScrivloBasicEnviroment environment;
};

TEST_F(DocumentIoTest, AutoPicksTheNativeReaderByItsHeader) {
  Load("<!Scrivlo_Format V=610/><div>Auto created Intro</div>");
  TParagraph* par = Body()->FirstPar;
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(Text(par), u"Auto created Intro");
  EXPECT_EQ(par->NextSibling, nullptr);

  // Without the header the same bytes are HTML, and text that looks like no markup is plain.
  Load("<div>x</div>");
  EXPECT_EQ(Text(Body()->FirstPar), u"x");
  Load("a > b <div");
  EXPECT_EQ(Text(Body()->FirstPar), u"a > b <div");
}

TEST_F(DocumentIoTest, SavedPageLoadsAndSavesIdentically) {
  Load("<!Scrivlo_Format V=610/>\r\n<p>one &amp; <b>two</b></p><table><tr><th>h</th><td>d</td></tr></table>"
       "<element kind=\"Header\" Range=\"OnAllPages\"><div>head</div></element>");
  const std::string first = Save("QZT");
  ASSERT_EQ(first.rfind("<!Scrivlo_Format V=610/>\r\n", 0), 0u) << first;
  EXPECT_NE(first.find("<element kind=\"Header\" Range=\"OnAllPages\">\r\n"), std::string::npos) << first;
  Load(first);
  EXPECT_EQ(Save("SCRIVLO"), first);
  EXPECT_EQ(Save("TXT"), "one & two\r\nh\td\r\n");
}

}  // namespace
}  // namespace qz::fmt::testing
