/*
 * Checks the helpers that fill message templates, quote text and join or split dotted names, by
 * comparing their results with literal strings. Doubling a quote and then undoubling it, and
 * joining a name and then splitting it, are also run back to back to show that the second step
 * restores the input. The last test overfills a handle table and uncompresses bad data, so it sees
 * filled messages as a catcher receives them.
 */
#include "dbengine/foundation/message_format.h"

#include <gtest/gtest.h>

#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/handle_objects.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {
namespace {

TEST(MessageFormat, FormatText) {
  EXPECT_EQ("Login failed (x)", FormatText("Login failed (%s)", {"x"}));
  // A doubled percent sign is no escape here, so both characters stay. %d is copied without using
  // up an argument, which leaves x for the %s after it.
  EXPECT_EQ("100%% %d x", FormatText("100%% %d %s", {"x"}));
  EXPECT_EQ("ends in %", FormatText("ends in %", {}));
  EXPECT_EQ("ab", FormatText("%S%s", {"a", "b"}));
  EXPECT_EQ("xs", FormatText("%ss", {"x"}));
  EXPECT_EQ("The table %s T does not exist",
            FormatText("The %s %s does not exist", {"table %s", "T"}));  // not scanned again
  EXPECT_EQ("a", FormatText("%s", {"a", "ignored"}));
  // More placeholders than arguments: the rest stay as they are.
  EXPECT_EQ("1 and %s", FormatText("%s and %s", {"1"}));
  const std::vector<std::string> args = {"column", "Name", "too long"};
  EXPECT_EQ("An error occurred with the column Name (too long)",
            FormatText("An error occurred with the %s %s (%s)", args));
}

TEST(MessageFormat, Quoting) {
  EXPECT_EQ("'it''s'", QuoteString("it's", '\''));
  EXPECT_EQ("\"\"", QuoteString("", '"'));
  EXPECT_EQ("\"a\"\"b\"", QuoteString("a\"b", '"'));
  EXPECT_EQ("a''b''''", DoubleChar('\'', "a'b''"));
  // Pairs are taken from the left: four quotes are two pairs and give two, while three are one
  // pair and a single quote, which also give two. Undoubling therefore cannot be reversed; only
  // doubling first and undoubling after restores the text.
  EXPECT_EQ("''", UndoubleChar('\'', "''''"));
  EXPECT_EQ("''", UndoubleChar('\'', "'''"));
  EXPECT_EQ("a'b'", UndoubleChar('\'', "a''b''"));
  EXPECT_EQ("'a'", UndoubleChar('\'', "'a'"));
  for (const char* text : {"", "x", "'", "''", "a'''b", "'it''s'"})
    EXPECT_EQ(text, UndoubleChar('\'', DoubleChar('\'', text))) << text;
}

TEST(MessageFormat, BuildQualifiedName) {
  // A schema equal to the default is left out only when there is no database. With a database an
  // empty schema becomes the default, since Manual.T.C would be split with Manual as the schema.
  struct Case {
    const char* database;
    const char* schema;
    const char* expected;
  } cases[] = {
      {"", "", "T.C"},
      {"", "Default", "T.C"},
      {"", "default", "T.C"},  // compared without case
      {"", "Sales", "Sales.T.C"},
      {"Manual", "", "Manual.Default.T.C"},
      {"Manual", "Sales", "Manual.Sales.T.C"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, BuildQualifiedName(c.database, c.schema, "T", "Default", "C"));
  EXPECT_EQ("T.", BuildQualifiedName("", "", "T", "Default", ""));  // an empty part is a part
}

TEST(MessageFormat, SplitQualifiedName) {
  // Parts are assigned from the right, so the last one is the name and missing ones on the left
  // stay empty. An empty part between two dots still holds its place: a..b has schema a and an
  // empty table.
  struct Case {
    const char* text;
    const char* database;
    const char* schema;
    const char* table;
    const char* name;
  } cases[] = {
      {"z", "", "", "", "z"},
      {"a.b", "", "", "a", "b"},
      {"x.y.z", "", "x", "y", "z"},
      {"w.x.y.z", "w", "x", "y", "z"},
      {"a..b", "", "a", "", "b"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const TKVNQualifiedName n = SplitQualifiedName(c.text);
    EXPECT_EQ(c.database, n.Database) << c.text;
    EXPECT_EQ(c.schema, n.Schema) << c.text;
    EXPECT_EQ(c.table, n.Table) << c.text;
    EXPECT_EQ(c.name, n.Name) << c.text;
  }
  const TKVNQualifiedName split = SplitQualifiedName(BuildQualifiedName("M", "S", "T", "D", "C"));
  EXPECT_EQ("M", split.Database);
  EXPECT_EQ("S", split.Schema);
  EXPECT_EQ("T", split.Table);
  EXPECT_EQ("C", split.Name);
}

TEST(MessageFormat, EngineMessagesAreFilledFromTheirTemplates) {
  TKVNHandleObjects table(2, false);
  table.Add(new TKVNHandleObject, false);
  table.Add(new TKVNHandleObject, false);
  TKVNHandleObject refused;  // never stored, so never owned by the table
  try {
    table.Add(&refused, false);
    FAIL() << "a full table takes no more objects";
  } catch (const pw::Exception& e) {
    EXPECT_EQ("Handle objects container capacity (2) exceeded", e.Message());
  }
  TKVNMemoryStream source;
  source.WriteString("not compressed data", 0, false);
  source.SetPosition(0);
  TKVNMemoryStream target;
  TKVNCompressionManager manager;
  try {
    manager.Uncompress(source, target);
    FAIL() << "bad data uncompresses";
  } catch (const EKVNException& e) {
    EXPECT_EQ(1201, e.ErrorCode());
    // A result of 0 from find means the message begins with this text, so the detail inside the
    // parentheses is free to differ.
    EXPECT_EQ(0u, e.ErrorMsg().find("An error occurred while uncompressing data ("));
  }
}

}  // namespace
}  // namespace kvn
