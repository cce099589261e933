// The shared base: construction, the option string, number maps.
#include <gtest/gtest.h>

#include "format_fixture.h"
#include "richtext/formatting/reader_writer.h"

namespace qz::fmt::testing {
namespace {

using ReaderWriterTest = FormatTest;

// Construction has two preconditions: a document, and a non-null Props on that document. Either
// one missing raises EQZReaderWriterError, so no writer exists without a property store.
TEST_F(ReaderWriterTest, NeedsADocumentWithAPropertyStore) {
  EXPECT_THROW(TScrivloReaderWriter(nullptr), EQZReaderWriterError);
  qz::doc::TQZRTFDataCollection bare;
  bare.Props = nullptr;
  // The message is checked as well as the type, which EXPECT_THROW cannot do. FAIL is reached only
  // when the constructor returns normally. EXPECT_STREQ compares the whole text, so any change to
  // its spelling breaks this test.
  try {
    TScrivloReaderWriter rw(&bare);
    FAIL();
  } catch (const EQZReaderWriterError& e) {
    EXPECT_STREQ(e.what(), "We neeed a DataCollection and RTFProperties");
  }
  TScrivloReaderWriter rw(&document);
  // CodePageGiven stays false for the built-in 1252, which lets a caller tell the default from a
  // code page named in the options.
  EXPECT_EQ(rw.CodePage, 1252);
  EXPECT_FALSE(rw.CodePageGiven);
}

// Flags are held as pointers to members, so one loop can read any flag of a writer and compare it
// with the set expected for the case.
TEST_F(ReaderWriterTest, OptionTable) {
  // Each option string against the flags it must set; every other flag stays off.
  using Flag = bool TScrivloReaderWriter::*;
  struct Case {
    const char* options;
    std::vector<Flag> set;
  };
  // Matching ignores case, and text before the first dash sets no flag. The two numstyles rows
  // give the same result in either order: -usenumstyles, wins over -nonumstyles, even when it
  // comes first.
  const Case cases[] = {
      {"RTF", {}},
      {"RTF-nostyles,", {&TScrivloReaderWriter::NoStyles}},
      {"HTML-NOSTYLES,-NoImages,", {&TScrivloReaderWriter::NoStyles, &TScrivloReaderWriter::NoImages}},
      {"x-nostyles", {&TScrivloReaderWriter::NoStyles}},  // the last comma may be left out
      {"-nostylesheet,", {}},                              // a longer word is no option
      {"-onlybody,-nohyperlinks,-nobookmarks,-nomergefields,",
       {&TScrivloReaderWriter::OnlyBody, &TScrivloReaderWriter::NoHyperlinks,
        &TScrivloReaderWriter::NoBookmarks, &TScrivloReaderWriter::NoMergeFields}},
      {"-noafsProtected", {&TScrivloReaderWriter::NoAfsProtected}},  // mixed case in the table
      {"-utf8x", {&TScrivloReaderWriter::UTF8}},                    // no comma in its text
      {"-nonumstyles,", {&TScrivloReaderWriter::NoNumStyles}},
      {"-nonumstyles,-usenumstyles,", {}},
      {"-usenumstyles,-nonumstyles,", {}},
      {"AUTO-dontnesttable,-writeheaderfooter,-inheritparattr,-ignorecollapsedpar,",
       {&TScrivloReaderWriter::DontNestTable, &TScrivloReaderWriter::WriteHeaderFooter,
        &TScrivloReaderWriter::InheritParAttr, &TScrivloReaderWriter::IgnoreCollapsedPar}},
  };
  // Only flags listed here are checked for staying off, so a new option flag has to be added. The
  // number in a failure message is the zero-based position in this list.
  const std::vector<Flag> all = {
      &TScrivloReaderWriter::ListImages,        &TScrivloReaderWriter::OnlyBody,
      &TScrivloReaderWriter::NoCompression,     &TScrivloReaderWriter::WriteHeaderFooter,
      &TScrivloReaderWriter::InheritParAttr,    &TScrivloReaderWriter::IgnoreFonts,
      &TScrivloReaderWriter::ClipboardOperation, &TScrivloReaderWriter::IgnoreFontSize,
      &TScrivloReaderWriter::NoStyles,          &TScrivloReaderWriter::NoNumStyles,
      &TScrivloReaderWriter::NoImages,          &TScrivloReaderWriter::BaseText,
      &TScrivloReaderWriter::NoMergeFields,     &TScrivloReaderWriter::NoHyperlinks,
      &TScrivloReaderWriter::NoBookmarks,       &TScrivloReaderWriter::NoVariables,
      &TScrivloReaderWriter::NoBinary,          &TScrivloReaderWriter::NoPageInfo,
      &TScrivloReaderWriter::NoPageBreaks,      &TScrivloReaderWriter::NoDefaultFont,
      &TScrivloReaderWriter::IgnoreKeepN,       &TScrivloReaderWriter::IgnoreCollapsedPar,
      &TScrivloReaderWriter::AlwaysEmbed,       &TScrivloReaderWriter::DontAddRTFVariables,
      &TScrivloReaderWriter::NoStartTags,       &TScrivloReaderWriter::NoAfsProtected,
      &TScrivloReaderWriter::UTF8,              &TScrivloReaderWriter::DontNestTable,
  };
  for (const Case& c : cases) {
    // A fresh writer for each case keeps flags set by one option string out of the next.
    TScrivloReaderWriter rw(&document);
    rw.SetOptions(c.options);
    for (std::size_t i = 0; i < all.size(); ++i) {
      const bool expected = std::find(c.set.begin(), c.set.end(), all[i]) != c.set.end();
      EXPECT_EQ(rw.*all[i], expected) << c.options << " flag #" << i;
    }
  }
}

TEST_F(ReaderWriterTest, CodePageOption) {
  struct Case {
    const char* options;
    std::int32_t codePage;
    bool given;
  };
  // Digits directly after the word form the number, in any letter case and with or without a
  // closing comma. With no digits the result is 0 but still counts as given; eleven nines stop
  // after five and give 99999.
  const Case cases[] = {
      {"RTF-codepage1251,", 1251, true},
      {"RTF-CodePage932", 932, true},
      {"RTF-codepage,", 0, true},
      {"RTF-codepage99999999999,", 99999, true},  // no overflow: five digits at most
      {"RTF-nostyles,", 1252, false},
  };
  for (const Case& c : cases) {
    TScrivloReaderWriter rw(&document);
    rw.SetOptions(c.options);
    EXPECT_EQ(rw.CodePage, c.codePage) << c.options;
    EXPECT_EQ(rw.CodePageGiven, c.given) << c.options;
  }
}

TEST_F(ReaderWriterTest, PathOptionsKeepTheirCaseAndHideTheirText) {
  TScrivloReaderWriter rw(&document);
  EXPECT_TRUE(rw.ImagesBesideOutput);
  // The quoted path contains -nostyles, complete with its comma, so it would match if paths were
  // searched for options. The -noimages, after both paths shows that options behind them still
  // take effect.
  rw.SetOptions("HTML-imgpath:\"/Work/Pics-nostyles,Out\",-CSSPath:\"/Styles/Site.css\",-noimages,");
  EXPECT_EQ(rw.ImagePath, "/Work/Pics-nostyles,Out");
  EXPECT_EQ(rw.CSSPath, "/Styles/Site.css");
  EXPECT_FALSE(rw.NoStyles);  // only inside the path
  EXPECT_TRUE(rw.NoImages);
  EXPECT_FALSE(rw.ImagesBesideOutput);

  // An empty path keeps the old one but still clears the images-beside-output flag; an
  // unterminated one runs to the end.
  TScrivloReaderWriter empty(&document);
  empty.ImagePath = "/old";
  empty.SetOptions("-imgpath:\"\",");
  EXPECT_EQ(empty.ImagePath, "/old");
  EXPECT_FALSE(empty.ImagesBesideOutput);
  TScrivloReaderWriter open(&document);
  open.SetOptions("-imgpath:\"/A/b-nostyles,");
  // The input ends in one comma and the stored path in two: without a closing quote, the path also
  // takes in a comma that the caller did not write.
  EXPECT_EQ(open.ImagePath, "/A/b-nostyles,,");
  EXPECT_FALSE(open.NoStyles);
}

// For a repeated key the earliest entry wins, so 3 gives 30 and not 31. A number without an entry
// comes back unchanged, as 5 does.
TEST_F(ReaderWriterTest, NumberMapsAnswerTheFirstMap) {
  TScrivloReaderWriter rw(&document);
  rw.AddNumMap(3, 30);
  rw.AddNumMap(3, 31);
  rw.AddNumMap(4, 40);
  EXPECT_EQ(rw.MapNumber(3), 30);
  EXPECT_EQ(rw.MapNumber(4), 40);
  EXPECT_EQ(rw.MapNumber(5), 5);
  // The shared base holds no objects, and asking for one gives null for index 0 and for a negative
  // index alike.
  EXPECT_EQ(rw.GetObjectCount(), 0);
  EXPECT_EQ(rw.GetObject(0), nullptr);
  EXPECT_EQ(rw.GetObject(-1), nullptr);
}

}  // namespace
}  // namespace qz::fmt::testing
