/*
 * Runs short SQL texts through ScanSQLParams and NextSQLToken and compares the rewritten text,
 * parameter names, tokens and final position. The position counts from 1 and is moved by the call
 * to just past what was consumed, so a test sets it once and later calls carry on from there.
 */
#include "dbengine/foundation/sql_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvn {
namespace {

struct Scan {
  std::string text;
  std::vector<std::string> params;
  std::int32_t position;
};

Scan ScanAll(std::string_view sql) {
  Scan s;
  s.position = 1;
  ScanSQLParams(sql, s.position, s.text, false,
                [&](const std::string& name) { s.params.push_back(name); });
  return s;
}

using Names = std::vector<std::string>;

// A colon starts a parameter only outside strings, quoted identifiers and comments, and only with
// a name or quoted name right after it. In x::int the first colon is followed by another and is
// copied, while the second takes int, giving x:?.
TEST(SqlScan, NamedParametersBecomePositional) {
  struct Case {
    const char* sql;
    const char* expected;
    Names params;
  } cases[] = {
      {"SELECT * FROM t WHERE a = :p1 AND b = ':p2'",
       "SELECT * FROM t WHERE a = ? AND b = ':p2'", {"p1"}},
      {"a = :\"my param\" + 1", "a = ? + 1", {"my param"}},
      {"a = : b", "a = : b", {}},
      {"a = :", "a = :", {}},
      {"a=:x,b=:x", "a=?,b=?", {"x", "x"}},  // a name used twice is two parameters
      {"a = \"x:y\" -- :c\nAND :d", "a = \"x:y\" -- :c\nAND ?", {"d"}},
      {"/* :a\r\n */ :b /* :c", "/* :a\r\n */ ? /* :c", {"b"}},
      {"'it''s :x' || :y", "'it''s :x' || ?", {"y"}},
      {"'open :x", "'open :x", {}},
      {":_1a:b2", "??", {"_1a", "b2"}},
      {"x::int", "x:?", {"int"}},
      {"a = :\"unterminated", "a = ?", {"unterminated"}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    const Scan s = ScanAll(c.sql);
    EXPECT_EQ(c.expected, s.text) << c.sql;
    EXPECT_EQ(c.params, s.params) << c.sql;
    // The end is the length plus one, so an empty text leaves the position at 1.
    EXPECT_EQ(static_cast<std::int32_t>(std::string_view(c.sql).size()) + 1, s.position) << c.sql;
  }
}

TEST(SqlScan, WithoutCallbackParametersStillBecomeMarks) {
  std::int32_t position = 1;
  std::string out;
  ScanSQLParams("a = :p", position, out, false, nullptr);
  EXPECT_EQ("a = ?", out);
}

// Position 5 is the colon: the four characters before it are not copied to out.
TEST(SqlScan, FullScanFromAPosition) {
  std::int32_t position = 5;
  std::string out;
  ScanSQLParams("abc :x", position, out, false, nullptr);
  EXPECT_EQ("?", out);
  EXPECT_EQ(7, position);
}

TEST(SqlScan, NextTokenSkipsBlanksAndComments) {
  const std::string text =
      "  -- leading comment\r\n /* block */ CREATE PROCEDURE \"My Proc\" (x INT) 'str''s'";
  std::int32_t position = 1;
  std::vector<std::string> tokens;
  // An empty token marks the end of the text and stops the loop.
  for (std::string t = NextSQLToken(text, position); !t.empty(); t = NextSQLToken(text, position))
    tokens.push_back(t);
  const std::vector<std::string> expected = {"CREATE", "PROCEDURE", "\"My Proc\"", "(",
                                             "x",      "INT",       ")",          "'str''s'"};
  EXPECT_EQ(expected, tokens);
  EXPECT_EQ(static_cast<std::int32_t>(text.size()) + 1, position);
}

// CREATE fills positions 1 to 6; the next call skips the blank at 7 and takes FUNCTION from 8 to
// 15.
TEST(SqlScan, NextTokenLeavesThePositionAfterTheToken) {
  std::int32_t position = 1;
  EXPECT_EQ("CREATE", NextSQLToken("CREATE FUNCTION f", position));
  EXPECT_EQ(7, position);
  EXPECT_EQ("FUNCTION", NextSQLToken("CREATE FUNCTION f", position));
  EXPECT_EQ(16, position);
  position = 1;
  EXPECT_EQ(":", NextSQLToken(":p", position));
  EXPECT_EQ(2, position);
}

}  // namespace
}  // namespace kvn
