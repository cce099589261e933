/*
 * Exercises a document's collection of named variables, which hold either text or binary data.
 * Look-ups ignore case and go by name together with mode, so one name can stand for two separate
 * items. Setting text and asking for a data item both create what is missing, while reading an
 * unknown name or index gives an empty result and creates nothing.
 */
#include "richtext/model/document_variables.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

using Option = TQZRTFExtraDataOption;

TEST(DocumentVariables, TextVariablesAddedOnlyWhenTheyHoldSomething) {
  TQZRTFExtraDataCollection variables;
  variables.SetText("Title", "");
  EXPECT_EQ(0, variables.Count());
  // Unlike `SetText`, this call creates the variable even when the text is empty.
  variables.SetOrAppendText("Title", "", false);
  ASSERT_EQ(1, variables.Count());
  TQZRTFExtraDataItem* title = variables.GetItem(0);
  EXPECT_EQ("Title", title->Name);
  EXPECT_EQ(qzxTextVariable, title->Mode);
  EXPECT_TRUE(title->Options.Contains(Option::qzxSaveToRTF));
  EXPECT_TRUE(title->Options.Contains(Option::qzxLoadFromRTF));
  EXPECT_FALSE(title->Options.Contains(Option::qzxInvisible));

  variables.SetText("TITLE", "Manual");
  // The last argument chooses between appending and replacing: `true` turns "Manual" into "Manual
  // one", and `false` below leaves just "Two".
  variables.SetOrAppendText("title", " one", true);
  EXPECT_EQ("Manual one", variables.GetText("Title"));
  variables.SetOrAppendText("Title", "Two", false);
  EXPECT_EQ("Two", title->GetText());
  variables.SetText("Author", "Me");
  EXPECT_EQ(2, variables.Count());
  EXPECT_EQ("", variables.GetText("Nobody"));
  EXPECT_EQ(nullptr, variables.GetItem(2));
  EXPECT_EQ(nullptr, variables.GetItem(-1));
}

TEST(DocumentVariables, BinaryAndTextVariablesMayShareAName) {
  TQZRTFExtraDataCollection variables;
  variables.SetText("Logo", "text");
  // The existing "Logo" is a text variable, so it doesn't match and a second, binary item is
  // created.
  TQZRTFExtraDataItem* logo = variables.GetDataItem("logo");
  EXPECT_EQ(2, variables.Count());
  EXPECT_EQ(qzxBinaryVariable, logo->Mode);
  EXPECT_EQ(logo, variables.GetDataItem("LOGO"));
  EXPECT_EQ(logo, variables.Find("Logo", qzxBinaryVariable));
  EXPECT_NE(logo, variables.Find("Logo", qzxTextVariable));
  EXPECT_EQ("text", variables.GetText("Logo"));

  logo->Name = "Logo";
  EXPECT_EQ("Logo <empty>", logo->GetDisplayName());
  logo->GetData().assign(120, 7);
  EXPECT_EQ("Logo (120 Bytes)", logo->GetDisplayName());
  EXPECT_EQ("Logo= \"text\"", variables.Find("Logo", qzxTextVariable)->GetDisplayName());
  logo->Text = "ignored for binary variables";
  EXPECT_EQ("Logo (120 Bytes)", logo->GetDisplayName());

  // The copy has its own bytes, so clearing it leaves the 120 bytes of the original in place.
  TQZRTFExtraDataItem copy(&variables);
  copy.Assign(*logo);
  EXPECT_EQ(120u, copy.GetData().size());
  EXPECT_EQ(logo->Text, copy.Text);
  copy.ClearData();
  EXPECT_EQ("Logo <empty>", copy.GetDisplayName());
  EXPECT_EQ(120u, logo->GetData().size());

  // A text variable takes no data along.
  TQZRTFExtraDataItem* text = variables.Find("Logo", qzxTextVariable);
  // The copy still holds no bytes from before, and `Assign` must leave these three behind because
  // the source is in text mode.
  text->GetData().assign(3, 1);
  copy.Assign(*text);
  EXPECT_TRUE(copy.GetData().empty());
  EXPECT_EQ(qzxTextVariable, copy.Mode);

  variables.Delete(0);
  EXPECT_EQ(1, variables.Count());
  variables.Clear();
  EXPECT_EQ(0, variables.Count());
}

TEST(DocumentVariables, InformationNames) {
  TQZRTFExtraDataItem item(nullptr);
  for (const char* name : {"Title", "subject", "AUTHOR", "Keywords", "Operator", "DocComm",
                           "Generator", "Manager", "Company", "Category", "HLinkBase"}) {
    item.Name = name;
    EXPECT_TRUE(item.IsInfoVariable()) << name;
  }
  // Only whole names count: "Titles" begins with a known name and is still refused.
  for (const char* name : {"", "Titles", "Logo"}) {
    item.Name = name;
    EXPECT_FALSE(item.IsInfoVariable()) << name;
  }
}

}  // namespace
}  // namespace qz
