// Configuration and administration statements: one table of valid statements with the items
// each must give, the job schedules and texts, and one table of error cases with their
// messages, lines and columns.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "parse_error_helpers.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::ErrorOf;
using test::OwnedTree;
using test::ParseError;

using test::Statement;

// Gives back a raw tree pointer with no owner of its own. The tests below pass it straight to an
// OwnedTree, and a new test should do the same rather than keep the bare pointer.
TKVNExprToken* Parse(std::string_view text) { return test::ParseStatementText(text); }

// The counterpart of Parse for texts that must fail. It hands back the error as a value whose
// message, line and column can be checked one by one, so a test needs no try block.
ParseError StatementError(std::string_view text) { return test::StatementErrorOf(text); }

// A compact picture of a tree: "-" for nil, kind:Name for names (a statement table name with
// its database), a typed constant by its text and an untyped one as <text>, a container by
// its option (oN) and code (cN), a pair as (left=right), a block as BEGIN..END; items follow
// in parentheses.
std::string Describe(const TKVNExprToken* node) {
  // A missing optional item still has its slot in the parent, so it must leave a visible mark.
  // Printing "-" keeps later items in place: ALTER ROLE Admins gives "40:Admins, -, -". This check
  // also ends the recursion and lets the callers pass an item without testing it first.
  if (node == nullptr) return "-";
  std::string text;
  switch (node->Kind) {
    case kKindConstant:
      // The angle brackets keep apart two constants with the same text. CREATE DATABASE with
      // ENCRYPTED CATALOG gives a typed TRUE, while BACKUP with INCLUDE CATALOG gives an untyped
      // <TRUE>. A constant may also have items, which are added further down.
      text = node->DataType == 0 ? "<" + node->Text + ">" : node->Text;
      break;
    case kKindContainer:
      // Zero is left out of the picture, so ONCE shows as "()" and DAILY, whose option is 1, as
      // "o1()". A container that gains an unexpected option or code therefore changes the string
      // and fails the comparison.
      if (node->Option != 0) text += "o" + std::to_string(node->Option);
      if (node->Code != 0) text += "c" + std::to_string(node->Code);
      break;
    case kKindCompound:
      // Returns at once, so the picture says only that a block is there and nothing about its
      // statements. A change inside a job body goes unnoticed by the table of valid statements;
      // the job text test looks into the body itself.
      return "BEGIN..END";
    case kKindStatementTableName:
      // The database prefix appears only when the node carries one. BACKUP DATABASE d with TABLES
      // a gives "50:d.a", since the table takes the database of the statement, while GRANT ON
      // TABLE t gives plain "50:t".
      text = "50:" + (node->DatabaseName.empty() ? "" : node->DatabaseName + ".") + node->Name;
      break;
    default:
      // The kind goes in as its number, so the same name in different roles stays distinct: Bob is
      // "56:Bob" when a role is granted to him and "4:Bob" when he receives privileges, where a
      // user or a role may stand. Names are printed without quotes, so "My Db" gives "19:My Db".
      text = std::to_string(node->Kind) + ":" + node->Name;
      break;
  }
  // One child is enough to take this path, and the absent side then prints as "-". It returns
  // before the item loop, so a node with children never shows its items. USING Path = 'x' gives
  // "(34:Path=x)" inside the list of parameters.
  if (node->Left() != nullptr || node->Right() != nullptr)
    return text + "(" + Describe(node->Left()) + "=" + Describe(node->Right()) + ")";
  // An empty container must still print "()", because its mere presence carries the meaning. DROP
  // DATABASE d KEEP CONTENTS gives "()" in the second slot and DROP DATABASE d gives "-". Other
  // kinds without items end here with no parentheses, as in "56:bob".
  if (node->ItemCount() == 0 && node->Kind != kKindContainer) return text;
  text += "(";
  // Nested items are joined by a bare comma, unlike the comma and space that DescribeItems puts
  // between the statement's own items, so the two levels can be told apart in an expected string.
  // A constant with an item goes through here too: LAST Fri prints as "5(5)".
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    text += (i == 0 ? "" : ",") + Describe(node->Item(i));
  return text + ")";
}

// The statement's items, separated by ", ".
std::string DescribeItems(const TKVNExprToken* statement) {
  // The statement must not be null, since it is read without a check; its callers pass the root of
  // a parsed tree. Only the items are described, so the statement's code, option and text need
  // checks of their own. A statement without items gives an empty string.
  std::string text;
  for (std::int32_t i = 0; i < statement->ItemCount(); ++i)
    text += (i == 0 ? "" : ", ") + Describe(statement->Item(i));
  return text;
}

// Every valid statement of these families once, with the items it must give. The texts are
// kept free of anything but the statement so that other tests can reuse them.
struct ValidStatement {
  // Serves both as the input of the parser and as the trace shown on a failure, so each row can be
  // found by its own text.
  const char* text;
  // The code names the statement as a whole, not its first word alone. GRANT of a role is 227 and
  // GRANT of privileges is 226, while RENAME USER is 235 and RENAME FILE is 236.
  std::uint8_t code;
  // Zero in the rows of other statements. RENAME FILE has a code of its own and therefore also
  // zero here.
  std::int32_t option;  // the object kind of CREATE, ALTER, DROP and RENAME
  // Compared as one whole string, so order and count of the items matter as much as their values.
  // Alternatives have separate slots: a remote store given by ADDRESS and PORT fills slots 2 and 4
  // and leaves HOST and SERVICE, slots 3 and 5, as "-". Adding an item to a statement means
  // changing its rows here.
  const char* items;
};

constexpr const char* kJobName = "29:j((),-,-,-,-,BEGIN..END)";

// Lists of weekdays and months have one slot per day or month, filled by calendar position and not
// by the order written. "ON Sat, Sun, Thu, Tue" gives "(-,<Tue>,-,<Thu>,-,<Sat>,<Sun>)", with
// Monday first. Words are matched without regard to case, and the constant takes the table's
// spelling, so "wed" gives <Wed>. Two rows end in a semicolon to show that it is accepted and
// leaves no trace in the items.
const ValidStatement kValidStatements[] = {
    // Databases.
    {"CREATE DATABASE d PATH 'data' ENCRYPTED CATALOG DESCRIPTION 'main' ATTRIBUTES 'a=1'", 215,
     1, "19:d, data, TRUE, main, a=1"},
    {"alter database \"My Db\" in memory unencrypted catalog;", 211, 1,
     "19:My Db, -, FALSE, -, -"},
    {"DROP DATABASE d KEEP CONTENTS", 220, 1, "19:d, ()"},
    {"DROP DATABASE d", 220, 1, "19:d, -"},
    {"RENAME DATABASE d TO e", 235, 1, "19:d, 19:e"},
    // Users and roles.
    {"CREATE USER bob PASSWORD 'pw' DESCRIPTION 'Bob' ATTRIBUTES 'x'", 215, 13,
     "56:bob, pw, Bob, x"},
    {"ALTER USER bob PASSWORD 'new'", 211, 13, "56:bob, new, -, -"},
    {"DROP USER bob", 220, 13, "56:bob"},
    {"RENAME USER bob TO rob", 235, 13, "56:bob, 56:rob"},
    {"CREATE ROLE Admins DESCRIPTION 'all' ATTRIBUTES 'x'", 215, 8, "40:Admins, all, x"},
    {"ALTER ROLE Admins", 211, 8, "40:Admins, -, -"},
    {"DROP ROLE Admins", 220, 8, "40:Admins"},
    {"RENAME ROLE Admins TO Ops", 235, 8, "40:Admins, 40:Ops"},
    // Modules, text filters, word generators, migrators.
    {"CREATE MODULE m PATH 'filters' DESCRIPTION 'd'", 215, 16, "33:m, filters, d"},
    {"ALTER MODULE m PATH 'other'", 211, 16, "33:m, other, -"},
    {"DROP MODULE m", 220, 16, "33:m"},
    {"RENAME MODULE m TO n", 235, 16, "33:m, 33:n"},
    {"CREATE TEXT FILTER f TYPE 'html' MODULE m DESCRIPTION 'd'", 215, 10,
     "52:f, html, 33:m, d"},
    {"ALTER TEXT FILTER f DESCRIPTION 'd'", 211, 10, "52:f, -, -, d"},
    {"DROP TEXT FILTER f", 220, 10, "52:f"},
    {"RENAME TEXT FILTER f TO g", 235, 10, "52:f, 52:g"},
    {"CREATE WORD GENERATOR g MODULE m", 215, 15, "60:g, 33:m, -"},
    {"ALTER WORD GENERATOR g DESCRIPTION 'x'", 211, 15, "60:g, -, x"},
    {"DROP WORD GENERATOR g", 220, 15, "60:g"},
    {"RENAME WORD GENERATOR g TO h", 235, 15, "60:g, 60:h"},
    {"CREATE MIGRATOR mg MODULE m DESCRIPTION 'x'", 215, 6, "32:mg, 33:m, x"},
    {"ALTER MIGRATOR mg", 211, 6, "32:mg, -, -"},
    {"DROP MIGRATOR mg", 220, 6, "32:mg"},
    {"RENAME MIGRATOR mg TO mh", 235, 6, "32:mg, 32:mh"},
    // Stores.
    {"CREATE STORE s AS LOCAL PATH 'backups' DESCRIPTION 'd'", 215, 5,
     "49:s, backups, -, -, -, -, -, -, -, -, -, -, -, -, d, -"},
    {"CREATE STORE r AS REMOTE HOST 'h' SERVICE 'svc' USER u PASSWORD 'pw' STORE s "
     "SIGNATURE 'sig' ENCRYPTED WITH PASSWORD 'k' COMPRESSION 6 TIMEOUT 30 PING 10 "
     "DESCRIPTION 'd' ATTRIBUTES 'a'",
     215, 5, "49:r, -, -, h, -, svc, 56:u, pw, 49:s, sig, k, 6, 30, 10, d, a"},
    {"ALTER STORE r AS REMOTE ADDRESS '10.0.0.1' PORT 12010 USER u PASSWORD 'pw' STORE s", 211,
     5, "49:r, -, 10.0.0.1, -, 12010, -, 56:u, pw, 49:s, -, -, -, -, -, -, -"},
    {"DROP STORE s KEEP CONTENTS", 220, 5, "49:s, ()"},
    {"RENAME STORE s TO t", 235, 5, "49:s, 49:t"},
    // Jobs: every schedule form.
    {"CREATE JOB j RUN AS u FROM 1 TO 2 ONCE BETWEEN 3 AND 4 BEGIN END", 215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, (), -, -, -, -, -, 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 DAILY BETWEEN 3 AND 4 CATEGORY 'c' BEGIN END "
     "DESCRIPTION 'd' VERSION 1.5 ATTRIBUTES 'a'",
     215, 4, "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o1(), -, -, -, -, -, 3, 4, c, d, 1.5, a"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 HOURLY BETWEEN 3 AND 4 BEGIN END", 215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o6(), -, -, -, -, -, 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 WEEKLY ON Mon, wed, FRI BETWEEN 3 AND 4 BEGIN END",
     215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o2(), -, (<Mon>,-,<Wed>,-,<Fri>,-,-), -, -, -, "
     "3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON DAY 15 OF Jan, dec BETWEEN 3 AND 4 "
     "BEGIN END",
     215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o3(), -, -, 15, -, "
     "(<Jan>,-,-,-,-,-,-,-,-,-,-,<Dec>), 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON LAST Fri OF Dec BETWEEN 3 AND 4 BEGIN END",
     215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o3(), -, -, -, 5(5), "
     "(-,-,-,-,-,-,-,-,-,-,-,<Dec>), 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON first sun OF Mar, Jun BETWEEN 3 AND 4 "
     "BEGIN END",
     215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o3(), -, -, -, 1(7), "
     "(-,-,<Mar>,-,-,<Jun>,-,-,-,-,-,-), 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON SECOND Tue OF May BETWEEN 3 AND 4 BEGIN END",
     215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o3(), -, -, -, 2(2), "
     "(-,-,-,-,<May>,-,-,-,-,-,-,-), 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON THIRD Wed OF Jul BETWEEN 3 AND 4 BEGIN END",
     215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o3(), -, -, -, 3(3), "
     "(-,-,-,-,-,-,<Jul>,-,-,-,-,-), 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON FOURTH Thu OF Aug, Sep, Oct, Nov, Feb, Apr "
     "BETWEEN 3 AND 4 BEGIN END",
     215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o3(), -, -, -, 4(4), "
     "(-,<Feb>,-,<Apr>,-,-,-,<Aug>,<Sep>,<Oct>,<Nov>,-), 3, 4, -, -, -, -"},
    // Without an ordinal word the ordinal's text stays empty.
    {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON Sat OF Jan BETWEEN 3 AND 4 BEGIN END", 215,
     4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o3(), -, -, -, (6), "
     "(<Jan>,-,-,-,-,-,-,-,-,-,-,-), 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 EVERY 3 DAYS BETWEEN 3 AND 4 BEGIN END", 215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o4(), 3, -, -, -, -, 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 EVERY 2 WEEKS ON Sat, Sun, Thu, Tue BETWEEN 3 AND 4 "
     "BEGIN END",
     215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o5(), 2, (-,<Tue>,-,<Thu>,-,<Sat>,<Sun>), -, -, "
     "-, 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 EVERY 4 HOURS BETWEEN 3 AND 4 BEGIN END", 215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o7(), 4, -, -, -, -, 3, 4, -, -, -, -"},
    {"CREATE JOB j RUN AS u FROM 1 TO 2 EVERY 30 MINUTES BETWEEN 3 AND 4 BEGIN END", 215, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o8(), 30, -, -, -, -, 3, 4, -, -, -, -"},
    {"ALTER JOB j RUN AS u FROM 1 TO 2 DAILY BETWEEN 3 AND 4 BEGIN END", 211, 4,
     "29:j((),-,-,-,-,BEGIN..END), 56:u, 1, 2, o1(), -, -, -, -, -, 3, 4, -, -, -, -"},
    {"DROP JOB j", 220, 4, "29:j"},
    {"RENAME JOB j TO k", 235, 4, "29:j, 29:k"},
    // GRANT and REVOKE.
    {"GRANT Admins TO Bob", 227, 0, "(40:Admins), (56:Bob)"},
    {"GRANT Admins, Ops TO Bob, Ann", 227, 0, "(40:Admins,40:Ops), (56:Bob,56:Ann)"},
    {"GRANT \"SELECT\" TO Bob", 227, 0, "(40:SELECT), (56:Bob)"},
    {"GRANT select ON TABLE t TO Bob", 226, 0, "(36:select), 50:t, (4:Bob)"},
    {"GRANT ALL PRIVILEGES ON DATABASE d TO Bob, Admins", 226, 0,
     "(36:ALL), 19:d, (4:Bob,4:Admins)"},
    {"GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, "
     "EXECUTE ON STORE s TO u",
     226, 0,
     "(36:SELECT,36:INSERT,36:UPDATE,36:DELETE,36:CREATE,36:ALTER,36:DROP,36:MAINTAIN,"
     "36:BACKUP,36:RESTORE,36:EXECUTE), 49:s, (4:u)"},
    {"GRANT EXECUTE ON PROCEDURE p TO u", 226, 0, "(36:EXECUTE), 37:p, (4:u)"},
    {"GRANT EXECUTE ON FUNCTION f TO u", 226, 0, "(36:EXECUTE), 27:f, (4:u)"},
    {"GRANT SELECT ON VIEW v TO u", 226, 0, "(36:SELECT), 59:v, (4:u)"},
    {"REVOKE Admins FROM Bob", 242, 0, "(40:Admins), (56:Bob)"},
    {"REVOKE ALL PRIVILEGES ON TABLE t FROM u, r", 241, 0, "(36:ALL), 50:t, (4:u,4:r)"},
    // BACKUP and RESTORE.
    {"BACKUP DATABASE d AS b TO STORE s", 212, 0, "19:d, 5:b, 49:s, -, -, -, -, -, -"},
    {"BACKUP DATABASE d AS b TO STORE s TABLES a, b DESCRIPTION 'x' COMPRESSION 6 "
     "INCLUDE CATALOG EXCLUDE PUBLISHED UPDATES",
     212, 0, "19:d, 5:b, 49:s, (50:d.a,50:d.b), x, 6, <TRUE>, -, <TRUE>"},
    {"BACKUP DATABASE d AS b TO STORE s INCLUDE CATALOG ONLY EXCLUDE PUBLISHED UPDATES", 212, 0,
     "19:d, 5:b, 49:s, -, -, -, <TRUE>, <TRUE>, <TRUE>"},
    {"BACKUP DATABASE d AS b TO STORE s EXCLUDE PUBLISHED UPDATES", 212, 0,
     "19:d, 5:b, 49:s, -, -, -, -, -, <TRUE>"},
    {"RESTORE DATABASE d FROM b IN STORE s", 239, 0, "19:d, 5:b, 49:s, -, -, -, -"},
    {"RESTORE DATABASE d FROM b IN STORE s TABLES t INCLUDE CATALOG RESET PUBLISHED TABLES",
     239, 0, "19:d, 5:b, 49:s, (50:d.t), <TRUE>, -, <TRUE>"},
    {"RESTORE DATABASE d FROM b IN STORE s INCLUDE CATALOG ONLY RESET PUBLISHED TABLES", 239, 0,
     "19:d, 5:b, 49:s, -, <TRUE>, <TRUE>, <TRUE>"},
    {"RESTORE DATABASE d FROM b IN STORE s INCLUDE CATALOG", 239, 0,
     "19:d, 5:b, 49:s, -, <TRUE>, -, -"},
    // Publishing and updates.
    {"PUBLISH DATABASE d", 233, 0, "19:d, -, -"},
    {"PUBLISH DATABASE d TABLES a BY ROW", 233, 0, "19:d, (50:d.a), o1()"},
    {"PUBLISH DATABASE d BY COLUMN", 233, 0, "19:d, -, ()"},
    {"UNPUBLISH DATABASE d TABLES a, b", 247, 0, "19:d, (50:d.a,50:d.b)"},
    {"UNPUBLISH DATABASE d", 247, 0, "19:d, -"},
    {"SAVE UPDATES FOR DATABASE d AS u1 TO STORE s TABLES a DESCRIPTION 'x' COMPRESSION 3 "
     "IF NOT EMPTY",
     243, 0, "19:d, 55:u1, 49:s, (50:d.a), x, 3, ()"},
    {"SAVE UPDATES FOR DATABASE d AS u1 TO STORE s", 243, 0, "19:d, 55:u1, 49:s, -, -, -, -"},
    {"LOAD UPDATES FOR DATABASE d FROM u1 IN STORE s IGNORE MISSING UPDATES", 230, 0,
     "19:d, 55:u1, 49:s, -, ()"},
    {"LOAD UPDATES FOR DATABASE d FROM u1 IN STORE s TABLES t", 230, 0,
     "19:d, 55:u1, 49:s, (50:d.t), -"},
    // Migration and the SET statements.
    {"MIGRATE DATABASE FROM m", 231, 0, "32:m, (), -"},
    {"MIGRATE DATABASE FROM m USING Path = 'x', Level = 2 WITH DATA", 231, 0,
     "32:m, ((34:Path=x),(34:Level=2)), ()"},
    {"MIGRATE DATABASE FROM m WITH NO DATA", 231, 0, "32:m, (), -"},
    {"SET BACKUPS STORE TO s", 213, 0, "49:s"},
    {"SET FILES STORE TO s", 224, 0, "49:s"},
    {"SET UPDATES STORE TO s", 249, 0, "49:s"},
    {"SET MIGRATOR TO m", 246, 0, "32:m, ()"},
    {"SET MIGRATOR TO m USING Path = 'x'", 246, 0, "32:m, ((34:Path=x))"},
    // Files and server sessions.
    {"COPY FILE a IN STORE s TO b", 214, 0, "25:a, 49:s, 25:b, -"},
    {"COPY FILE \"a.txt\" IN STORE s TO \"b.txt\" IN STORE t", 214, 0,
     "25:a.txt, 49:s, 25:b.txt, 49:t"},
    {"RENAME FILE a IN STORE s TO b", 236, 0, "25:a, 49:s, 25:b"},
    {"DELETE FILE a FROM STORE s", 217, 0, "25:a, 49:s"},
    {"DISCONNECT SERVER SESSION 12", 219, 0, "12"},
    {"REMOVE SERVER SESSION 12;", 234, 0, "12"},
};

// Takes each row through Parse and compares kind, code, option and the picture of the items. The
// text of the statement is not compared here, which is why jobs have a separate test for it.
TEST(AdminGrammarTest, ValidStatementsGiveTheirItems) {
  for (const ValidStatement& c : kValidStatements) {
    // The loop has one set of checks for many statements, so a failure would not tell which row
    // caused it without this trace.
    SCOPED_TRACE(c.text);
    OwnedTree tree(Parse(c.text));
    // Fatal because the next lines read through the pointer. It leaves the whole test, so rows
    // after a null tree are not tried, whereas the checks below only record a failure and let the
    // loop go on.
    ASSERT_NE(nullptr, tree.root);
    EXPECT_EQ(kKindStatement, tree->Kind);
    EXPECT_EQ(c.code, tree->Code);
    EXPECT_EQ(c.option, tree->Option);
    // One side is a std::string, so this compares characters and not addresses. Because the
    // picture is a single string, a failure shows the expected and actual items side by side.
    EXPECT_EQ(c.items, DescribeItems(tree.root));
  }
}

// The text kept for a job starts with JOB and its quoted name, goes on with a line break and then
// holds the source of the body. The RUN AS, FROM, schedule and BETWEEN clauses are not part of it;
// they live in the statement's items only.
TEST(AdminGrammarTest, JobTextIsItsNameAndTheBodySource) {
  OwnedTree tree(Parse(
      "CREATE JOB \"Nightly\" RUN AS u FROM 1 TO 2 DAILY BETWEEN 3 AND 4\r\n"
      "BEGIN\r\n  USE d;\r\nEND DESCRIPTION 'x'"));
  // The body is kept as written, with its line breaks and indentation. The space at the end is the
  // one between END and DESCRIPTION in the source, so the text stops where the next clause begins
  // and is not trimmed.
  EXPECT_EQ("JOB \"Nightly\"\r\nBEGIN\r\n  USE d;\r\nEND ", tree->Text);
  // USE needs the database operations the job body is given.
  const TKVNExprToken* body = tree->Item(0)->Item(5);
  // The body is slot 5 of the job name node, which is slot 0 of the statement, as in the picture
  // "29:j((),-,-,-,-,BEGIN..END)". The check is fatal because the body is read right after it.
  ASSERT_NE(nullptr, body);
  // Slot 1 of the block holds its list of statements, and USE d is the only one. The count must be
  // right before the next line may read the first entry.
  ASSERT_EQ(1, body->Item(1)->ItemCount());
  // The picture of a block stops at BEGIN..END, so this is the place that proves the inner
  // statement was really parsed and not just skipped up to END.
  EXPECT_EQ(209, body->Item(1)->Item(0)->Code);
  // A job statement has sixteen slots counted from zero: name, user, the FROM and TO values,
  // schedule form, EVERY count, weekdays, day of the month, ordinal with its weekday, months, the
  // two BETWEEN values, category, description, version and attributes. The description is
  // therefore slot 13, even when the category before it is absent.
  EXPECT_EQ("x", tree->Item(13)->Text);
}

// Describe prints integer and string constants alike once they have a type, so the table cannot
// tell an ordinal 5 from a text '5'. This test checks the types directly.
TEST(AdminGrammarTest, ScheduleConstantsCarryTheirTypes) {
  OwnedTree tree(Parse(
      "CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON LAST Fri OF Dec BETWEEN 3 AND 4 BEGIN END"));
  // Slot 8 holds the ordinal, and its single item is the weekday. FIRST to FOURTH give 1 to 4 and
  // LAST gives 5; weekdays run from Monday as 1 to Sunday as 7. LAST Fri is thus 5 with the item
  // 5, and "first sun" is 1 with the item 7.
  const TKVNExprToken* ordinal = tree->Item(8);
  EXPECT_EQ(kKindConstant, ordinal->Kind);
  EXPECT_EQ(kTypeInteger, ordinal->DataType);
  EXPECT_EQ(kTypeInteger, ordinal->Item(0)->DataType);
  // Slot 9 is the list of twelve months counted from zero, so December is entry 11. With only Dec
  // named, the other eleven entries are null, and reading one of them here would crash instead of
  // failing.
  const TKVNExprToken* december = tree->Item(9)->Item(11);
  EXPECT_EQ(kKindConstant, december->Kind);
  // A named month keeps its word as an untyped constant, unlike the ordinal, which becomes an
  // integer. The zero here is what makes Describe print <Dec> in angle brackets.
  EXPECT_EQ(0, december->DataType);
}

// The value after an option word such as PASSWORD is parsed under the options handed to the
// statement. The same statement form is run twice, once where a parameter is accepted and once
// under options that refuse it.
TEST(AdminGrammarTest, OptionValuesArePrimariesOfTheStatementOptions) {
  // A dynamic parameter is a value wherever the session allows parameters.
  OwnedTree tree(Parse("CREATE USER bob PASSWORD ? DESCRIPTION 'd'"));
  // Slot 1 of a user statement is the password. The parameter stays in the tree as a node of its
  // own kind and is not turned into a constant.
  EXPECT_EQ(kKindDynamicParameter, tree->Item(1)->Kind);
  EXPECT_EQ("Invalid expression ? found, dynamic parameter references not allowed",
            ErrorOf([] {
              // The statement is built inside the lambda so that it lives until the parse has
              // finished or thrown, and so that ErrorOf is running when the error arises. Parsing
              // directly with chosen options goes round Parse, which takes no options.
              Statement statement("CREATE USER bob PASSWORD ?");
              return statement.parser.ParseStatement(kCatalogStatementOptions);
            }).message);
}

// Statement 238 can be reached by its number but not by its text. The test shows both sides: the
// routine parses the statement when it is fetched by code, while the normal path refuses the
// leading word RESET.
TEST(AdminGrammarTest, ResetSessionStatisticsHasARoutineButNoWord) {
  Statement statement("RESET SERVER SESSION STATISTICS 7");
  // Zero means that the first word starts no known statement. The same parser is used afterwards
  // for the routine, so asking for the code must leave it able to parse the statement from there.
  EXPECT_EQ(0, statement.parser.StatementCode());
  const auto routine = statement.parser.StatementRoutine(238);
  // The routine is a pointer to a member function, and calling through a null one is undefined, so
  // the test has to stop here if the code has no routine.
  ASSERT_NE(nullptr, routine);
  // The inner parentheses are needed because a call binds tighter than the member pointer
  // operator. The routine gets its options as an argument, since it runs here without
  // ParseStatement around it.
  OwnedTree tree((statement.parser.*routine)(kSessionStatementOptions));
  EXPECT_EQ(238, tree->Code);
  EXPECT_EQ("7", DescribeItems(tree.root));
  // The message lists the accepted statements in a fixed order and is compared as a whole. A
  // change to that list, even of its order alone, has to be repeated in this text.
  EXPECT_EQ("Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, "
            "RESTORE, SET BACKUPS, MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, "
            "REMOVE, PUBLISH, UNPUBLISH, SAVE, LOAD, SET UPDATES, COPY FILE, RENAME FILE, "
            "DELETE FILE but instead found RESET",
            StatementError("RESET SERVER SESSION STATISTICS 7").message);
}

// Several words begin both an administration statement and another one, so the parser must look at
// the following word before it chooses. The three statements here would go wrong if it chose too
// early.
TEST(AdminGrammarTest, CatalogObjectsStillReachTheirOwnGrammar) {
  // TEXT before INDEX and DELETE before FROM are not configuration statements.
  OwnedTree index(Parse("CREATE TEXT INDEX i ON t (c)"));
  // The option tells the two uses of TEXT apart: 11 for the text index here, 10 for CREATE TEXT
  // FILTER in the table of valid statements.
  EXPECT_EQ(11, index->Option);
  OwnedTree rows(Parse("DELETE FROM file"));
  // Deleting rows is 216, while DELETE FILE is 217. Here the word file comes after FROM and is an
  // ordinary table name, so it must not lead to the file statement.
  EXPECT_EQ(216, rows->Code);
  OwnedTree table(Parse("DROP TABLE store"));
  // The object kind comes from the word TABLE, which gives 9. The name store is also the word for
  // an object of kind 5, and taking it for that would show in this number.
  EXPECT_EQ(9, table->Option);
}

// A password never appears in a parse error: the messages quote the token found, which
// follows the password's value, or name what is missing.
TEST(AdminGrammarTest, ErrorsAfterAPasswordDoNotQuoteIt) {
  // The texts stop the parser at different points after the value: an option word without its
  // value, a stray word, a string left open, a stray word in a store statement and a PING without
  // its value. In the third the password itself is still being read when the parse fails. The last
  // one has two passwords and looks only for the second, the encryption one.
  const char* texts[] = {
      "CREATE USER u PASSWORD 'hunter2' DESCRIPTION",
      "CREATE USER u PASSWORD 'hunter2' x",
      "CREATE USER u PASSWORD 'hunter2",
      "CREATE STORE r AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'hunter2' x",
      ("CREATE STORE r AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'p' STORE s "
       "ENCRYPTED WITH PASSWORD 'hunter2' PING"),
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Looks for the word anywhere in the message and does not fix the rest of the wording, so
    // messages may be reworded without touching this test.
    EXPECT_EQ(std::string::npos, StatementError(text).message.find("hunter2"));
  }
}

// One text that must fail, with the exact message and position. Lines and columns count from 1,
// and the position is that of the token found. When the text ends too early there is no such
// token, and the column is that of the last character: "CREATE DATABASE" has 15 characters and
// reports column 15.
struct ErrorCase {
  const char* text;
  const char* message;
  int line;
  int column;
};

// A macro and not a constant, because string literals are joined only when they stand next to each
// other in the source. It is 34 characters long with its final space, so the word after it starts
// at column 35, as the YEARLY row shows. Changing its length shifts the columns of the rows built
// on it.
#define JOB_HEAD "CREATE JOB j RUN AS u FROM 1 TO 2 "

const ErrorCase kErrorCases[] = {
    // Configuration objects.
    {"CREATE DATABASE d DESCRIPTION 'x'", "Expected IN but instead found DESCRIPTION", 1, 19},
    {"CREATE DATABASE d IN DISK", "Expected MEMORY but instead found DISK", 1, 22},
    {"CREATE DATABASE d PATH 'p' ENCRYPTED 'x'", "Expected CATALOG but instead found 'x'", 1, 38},
    {"CREATE DATABASE", "Missing database name", 1, 15},
    {"CREATE USER u DESCRIPTION 'x'", "Expected PASSWORD but instead found DESCRIPTION", 1, 15},
    {"CREATE USER 'u' PASSWORD 'p'", "Expected user name but instead found 'u'", 1, 13},
    {"CREATE MODULE m DESCRIPTION 'x'", "Expected PATH but instead found DESCRIPTION", 1, 17},
    {"CREATE TEXT FILTER f TYPE 'x' DESCRIPTION 'd'",
     "Expected MODULE but instead found DESCRIPTION", 1, 31},
    {"CREATE TEXT FILTER f MODULE m", "Expected TYPE but instead found MODULE", 1, 22},
    {"CREATE WORD g MODULE m", "Expected GENERATOR but instead found g", 1, 13},
    {"CREATE MIGRATOR mg DESCRIPTION 'x'", "Expected MODULE but instead found DESCRIPTION", 1,
     20},
    {"CREATE STORE s LOCAL PATH 'p'", "Expected AS but instead found LOCAL", 1, 16},
    {"CREATE STORE s AS NEAR", "Expected LOCAL, REMOTE but instead found NEAR", 1, 19},
    {"CREATE STORE s AS LOCAL 'p'", "Expected PATH but instead found 'p'", 1, 25},
    {"CREATE STORE s AS REMOTE PORT 1", "Expected ADDRESS, HOST but instead found PORT", 1, 26},
    {"CREATE STORE s AS REMOTE HOST 'h' USER u",
     "Expected PORT, SERVICE but instead found USER", 1, 35},
    {"CREATE STORE s AS REMOTE HOST 'h' PORT 1 PASSWORD 'p'",
     "Expected USER but instead found PASSWORD", 1, 42},
    {"CREATE STORE s AS REMOTE ADDRESS 'a' PORT 1 USER u STORE r",
     "Expected PASSWORD but instead found STORE", 1, 52},
    {"CREATE STORE s AS REMOTE ADDRESS 'a' PORT 1 USER u PASSWORD 'p' DESCRIPTION 'd'",
     "Expected STORE but instead found DESCRIPTION", 1, 65},
    {"CREATE STORE s AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'p' STORE r ENCRYPTED PASSWORD 'k'",
     "Expected WITH but instead found PASSWORD", 1, 80},
    {"CREATE STORE s AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'p' STORE r PING 1 TIMEOUT 2",
     "Expected end of expression but instead found TIMEOUT", 1, 77},
    {"DROP DATABASE d KEEP", "Missing CONTENTS", 1, 20},
    {"DROP STORE s KEEP DATA", "Expected CONTENTS but instead found DATA", 1, 19},
    {"DROP USER u KEEP CONTENTS", "Expected end of expression but instead found KEEP", 1, 13},
    {"RENAME USER a b", "Expected TO but instead found b", 1, 15},
    {"RENAME ROLE a TO 'b'", "Expected role name but instead found 'b'", 1, 18},
    {"DROP TEXT FILTRE f", "Expected FILTER but instead found FILTRE", 1, 11},
    // Jobs.
    {"CREATE JOB j AS u", "Expected RUN but instead found AS", 1, 14},
    {"CREATE JOB j RUN u", "Expected AS but instead found u", 1, 18},
    {"CREATE JOB j RUN AS u TO 1", "Expected FROM but instead found TO", 1, 23},
    {"CREATE JOB j RUN AS u FROM 1 WHEN", "Expected TO but instead found WHEN", 1, 30},
    {JOB_HEAD "YEARLY",
     "Expected ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY but instead found YEARLY", 1, 35},
    {JOB_HEAD "EVERY 2 MONTHS", "Expected DAYS, WEEKS but instead found MONTHS", 1, 43},
    {JOB_HEAD "EVERY 2 WEEKS Mon", "Expected ON but instead found Mon", 1, 49},
    {JOB_HEAD "WEEKLY Mon", "Expected ON but instead found Mon", 1, 42},
    {JOB_HEAD "WEEKLY ON Mon, Mon",
     "Invalid expression Mon found, duplicate day specified", 1, 50},
    {JOB_HEAD "WEEKLY ON Mon, Funday",
     "Invalid expression Funday found, at least one day must be specified", 1, 50},
    {JOB_HEAD "WEEKLY ON \"Mon\"",
     "Invalid expression \"Mon\" found, at least one day must be specified", 1, 45},
    {JOB_HEAD "MONTHLY ON LAST Funday OF Jan",
     "Invalid expression Funday found, a day must be specified", 1, 51},
    {JOB_HEAD "MONTHLY ON Jan", "Invalid expression Jan found, a day must be specified", 1, 46},
    {JOB_HEAD "MONTHLY ON DAY 1 OF Jan, jan",
     "Invalid expression jan found, duplicate month specified", 1, 60},
    {JOB_HEAD "MONTHLY ON DAY 1 OF Mon",
     "Invalid expression Mon found, at least one month must be specified", 1, 55},
    {JOB_HEAD "MONTHLY ON DAY 1 Jan", "Expected OF but instead found Jan", 1, 52},
    {JOB_HEAD "MONTHLY DAY 1 OF Jan", "Expected ON but instead found DAY", 1, 43},
    {JOB_HEAD "DAILY AND 1", "Expected BETWEEN but instead found AND", 1, 41},
    {JOB_HEAD "DAILY BETWEEN 1 2", "Expected AND but instead found 2", 1, 51},
    {JOB_HEAD "DAILY BETWEEN 1 AND 2 CATEGORY 'c' SELECT",
     "Expected BEGIN but instead found SELECT", 1, 70},
    {JOB_HEAD "DAILY BETWEEN 1 AND 2 BEGIN END VERSION 1 DESCRIPTION 'd'",
     "Expected end of expression but instead found DESCRIPTION", 1, 77},
    {"CREATE JOB j RUN AS u\nFROM 1 TO 2\n  EVERY 3 YEARS",
     "Expected DAYS, WEEKS but instead found YEARS", 3, 11},
    // GRANT and REVOKE.
    {"GRANT SELECT, foo ON TABLE t TO u",
     "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, "
     "EXECUTE but instead found foo",
     1, 15},
    {"GRANT SELECT, ALL PRIVILEGES ON TABLE t TO u",
     "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, "
     "EXECUTE but instead found ALL",
     1, 15},
    {"GRANT ALL ON TABLE t TO u", "Expected PRIVILEGES but instead found ON", 1, 11},
    {"GRANT SELECT ON SCHEMA s TO u",
     "Expected DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION but instead found SCHEMA", 1,
     17},
    {"GRANT SELECT ON TABLE d.t TO u", "Invalid expression . found, schema qualifier not allowed",
     1, 24},
    {"GRANT SELECT TABLE t TO u", "Expected ON but instead found TABLE", 1, 14},
    {"REVOKE SELECT ON TABLE t TO u", "Expected FROM but instead found TO", 1, 26},
    {"GRANT Admins FROM Bob", "Expected TO but instead found FROM", 1, 14},
    {"REVOKE Admins TO Bob", "Expected FROM but instead found TO", 1, 15},
    {"GRANT SELECT ON TABLE t TO 'bob'", "Expected user or role name but instead found 'bob'", 1,
     28},
    {"GRANT r TO", "Missing user name", 1, 10},
    {"GRANT 'r' TO u", "Expected role name but instead found 'r'", 1, 7},
    // BACKUP and RESTORE.
    {"BACKUP d AS b TO STORE s", "Expected DATABASE but instead found d", 1, 8},
    {"BACKUP DATABASE d TO STORE s", "Expected AS but instead found TO", 1, 19},
    {"BACKUP DATABASE d AS 'b' TO STORE s", "Expected backup name but instead found 'b'", 1, 22},
    {"BACKUP DATABASE d AS b TO s", "Expected STORE but instead found s", 1, 27},
    {"BACKUP DATABASE d AS b TO STORE s TABLES a, b INCLUDE CATALOG ONLY",
     "Invalid expression ONLY found, the ONLY clause can only be specified when the TABLES "
     "clause is not specified",
     1, 63},
    {"BACKUP DATABASE d AS b TO STORE s INCLUDE ONLY", "Expected CATALOG but instead found ONLY",
     1, 43},
    {"BACKUP DATABASE d AS b TO STORE s EXCLUDE UPDATES",
     "Expected PUBLISHED but instead found UPDATES", 1, 43},
    {"BACKUP DATABASE d AS b TO STORE s EXCLUDE PUBLISHED TABLES",
     "Expected UPDATES but instead found TABLES", 1, 53},
    {"BACKUP DATABASE d AS b TO STORE s TABLES d.t",
     "Invalid expression . found, schema qualifier not allowed", 1, 43},
    {"BACKUP DATABASE d AS b TO STORE s COMPRESSION 1 DESCRIPTION 'x'",
     "Expected end of expression but instead found DESCRIPTION", 1, 49},
    {"RESTORE DATABASE d FROM b IN STORE s TABLES a INCLUDE CATALOG ONLY",
     "Invalid expression ONLY found, the ONLY clause can only be specified when the TABLES "
     "clause is not specified",
     1, 63},
    {"RESTORE DATABASE d FROM b IN STORE s INCLUDE CATALOG RESET TABLES",
     "Expected PUBLISHED but instead found TABLES", 1, 60},
    {"RESTORE DATABASE d FROM b IN STORE s RESET PUBLISHED TABLES",
     "Expected end of expression but instead found RESET", 1, 38},
    {"RESTORE DATABASE d FROM b STORE s", "Expected IN but instead found STORE", 1, 27},
    {"RESTORE DATABASE d AS b IN STORE s", "Expected FROM but instead found AS", 1, 20},
    // Publishing, updates, migration, SET.
    {"PUBLISH DATABASE d BY CELL", "Expected COLUMN, ROW but instead found CELL", 1, 23},
    {"PUBLISH TABLE t", "Expected DATABASE but instead found TABLE", 1, 9},
    {"UNPUBLISH TABLE t", "Expected DATABASE but instead found TABLE", 1, 11},
    {"SAVE DATABASE d", "Expected UPDATES but instead found DATABASE", 1, 6},
    {"SAVE UPDATES DATABASE d", "Expected FOR but instead found DATABASE", 1, 14},
    {"SAVE UPDATES FOR DATABASE d AS 'u' TO STORE s",
     "Expected updates name but instead found 'u'", 1, 32},
    {"SAVE UPDATES FOR DATABASE d AS u TO STORE s IF EMPTY",
     "Expected NOT but instead found EMPTY", 1, 48},
    {"SAVE UPDATES FOR DATABASE d AS u TO STORE s IF NOT", "Missing EMPTY", 1, 50},
    {"LOAD UPDATES FOR DATABASE d AS u", "Expected FROM but instead found AS", 1, 29},
    {"LOAD UPDATES FOR DATABASE d FROM u TO STORE s", "Expected IN but instead found TO", 1, 36},
    {"LOAD UPDATES FOR DATABASE d FROM u IN STORE s IGNORE UPDATES",
     "Expected MISSING but instead found UPDATES", 1, 54},
    {"MIGRATE FROM m", "Expected DATABASE but instead found FROM", 1, 9},
    {"MIGRATE DATABASE m", "Expected FROM but instead found m", 1, 18},
    {"MIGRATE DATABASE FROM m USING p 1", "Expected = but instead found 1", 1, 33},
    {"MIGRATE DATABASE FROM m USING 'p' = 1",
     "Expected parameter name but instead found 'p'", 1, 31},
    {"MIGRATE DATABASE FROM m WITH NO ROWS", "Expected DATA but instead found ROWS", 1, 33},
    {"MIGRATE DATABASE FROM m WITH ROWS", "Expected DATA but instead found ROWS", 1, 30},
    {"SET LOGS STORE TO s", "Expected BACKUPS, FILES, UPDATES but instead found LOGS", 1, 5},
    {"SET FILES TO s", "Expected STORE but instead found TO", 1, 11},
    {"SET BACKUPS STORE s", "Expected TO but instead found s", 1, 19},
    {"SET MIGRATOR m", "Expected TO but instead found m", 1, 14},
    {"SET UPDATES STORE TO 's'", "Expected store name but instead found 's'", 1, 22},
    // Files and sessions.
    {"COPY f IN STORE s TO g", "Expected FILE but instead found f", 1, 6},
    {"COPY FILE f TO g", "Expected IN but instead found TO", 1, 13},
    {"COPY FILE f IN STORE s TO g IN s2", "Expected STORE but instead found s2", 1, 32},
    {"COPY FILE f IN STORE s g", "Expected TO but instead found g", 1, 24},
    {"RENAME FILE f IN STORE s g", "Expected TO but instead found g", 1, 26},
    {"RENAME FILE f TO g", "Expected IN but instead found TO", 1, 15},
    {"DELETE FILE f IN STORE s", "Expected FROM but instead found IN", 1, 15},
    {"DELETE FILE 'f' FROM STORE s", "Expected file name but instead found 'f'", 1, 13},
    {"DELETE FILE f FROM s", "Expected STORE but instead found s", 1, 20},
    {"DISCONNECT SESSION 5", "Expected SERVER but instead found SESSION", 1, 12},
    {"REMOVE SERVER 5", "Expected SESSION but instead found 5", 1, 15},
    {"DISCONNECT SERVER SESSION", "Missing expression", 1, 25},
};

#undef JOB_HEAD

// Checks the wording and the position of each error together, since a right message at the wrong
// place would point the user to the wrong word.
TEST(AdminGrammarTest, ErrorsNameWhatWasExpectedWithLineAndColumn) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.text);
    // Parses once and keeps the result, so that the three checks below speak of the same error.
    // They are not fatal, so a wrong message does not hide a wrong line or column, and the
    // remaining rows still run.
    const ParseError error = StatementError(c.text);
    EXPECT_EQ(c.message, error.message);
    EXPECT_EQ(c.line, error.line);
    EXPECT_EQ(c.column, error.column);
  }
}

}  // namespace
}  // namespace kvn
