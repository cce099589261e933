/*
 * Pins the texts looked up by id and shows that a text can be replaced at run time. The
 * replacement goes through a free function and outlives the call, with no fixture to undo it, so a
 * test that changes a text must put the old one back.
 */
#include "richtext/model/ui_strings.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(UIStrings, TextsAreThoseOfTheTableEvenWhereTheIdSaysOtherwise) {
  EXPECT_EQ("INCH", GetUIStringText(meDefaultUnit_INCH_or_CM));
  EXPECT_EQ("", GetUIStringText(meDecimalSeperator));
  EXPECT_EQ("RTF files (*.rtf)|*.RTF|HTML files (*.htm,*.html)|*.HTM;*.HTML|Webarchives (*.mht,*.msg)|*.MHT;*.MSG|"
            "Text files (*.txt)|*.TXT|Scrivlo Files (*.QZT)|*.QZT|All files (*.*)|*.*",
            GetUIStringText(meFilter));
  EXPECT_EQ("Wrong Arguments!", GetUIStringText(meReaderClassNotFound));
  EXPECT_EQ("Text-Reader class not found ", GetUIStringText(meWrongArgumentError));
  EXPECT_EQ("Align{ ment Modification", GetUIStringText(meutChangeAlignment));
  EXPECT_EQ("Right", GetUIStringText(meTkCenter));
  EXPECT_EQ("Center", GetUIStringText(meTkRight));
  EXPECT_EQ("Found and replaced text %d times!", GetUIStringText(meTextFoundAndReplaced));
  EXPECT_EQ("Cannot insert object in Object", GetUIStringText(qzCannotInsObject));
  EXPECT_EQ("Thumbnails", GetUIStringText(qzThumbnails));
  // Fixes the id's number, so an id inserted before it fails here; 113 is then the next value, and
  // it yields an empty text, not an error.
  EXPECT_EQ(112, qzThumbnails);
  EXPECT_EQ("", GetUIStringText(static_cast<TQZUIString>(113)));
}

TEST(UIStrings, TextsCanBeReplaced) {
  const pw::AnsiString old = GetUIStringText(meReady);
  SetUIStringText(meReady, "Bereit");
  EXPECT_EQ("Bereit", GetUIStringText(meReady));
  SetUIStringText(meReady, old);
  EXPECT_EQ("Ready", GetUIStringText(meReady));
  SetUIStringText(static_cast<TQZUIString>(-1), "x");  // ignored
}

}  // namespace
}  // namespace qz
