// Catalog definition and table maintenance statements: the item layout of each statement and
// the error texts with their line and column.
#include <gtest/gtest.h>

#include <string>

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
using test::Unwrapped;

using test::Statement;

// Forwards to the shared statement helper. The caller has to free the returned tree, so the tests
// below pass the result straight into an OwnedTree.
TKVNExprToken* ParseCatalogText(std::string_view text) { return test::ParseStatementText(text); }

// Runs a statement that must fail and returns the message together with its line and column, the
// three values that ErrorTexts compares for each row of its table.
ParseError CatalogStatementError(std::string_view text) { return test::StatementErrorOf(text); }

// Both ends of the range count, so ExpectNils(s, 6, 10) checks five slots. The node must not be
// null and must have more than `to` items.
void ExpectNils(const TKVNExprToken* node, int from, int to) {
  // The slot number goes into the failure message because all slots are checked by this one source
  // line, which would not tell them apart.
  for (int i = from; i <= to; ++i) EXPECT_EQ(nullptr, node->Item(i)) << "item " << i;
}

// The column of the element; checks the element wrapper.
const TKVNExprToken* ElementItem(const TKVNExprToken* statement, int index) {
  // Slot 2 of a CREATE TABLE statement is the element list. Each entry is a container that holds
  // the real column, constraint or LIKE token as its single item, so two steps lead to the token
  // itself.
  const TKVNExprToken* element = statement->Item(2)->Item(index);
  // These checks are EXPECT and not ASSERT because googletest's fatal assertions need a function
  // that returns void. After a failed check the function still goes on and reads item 0.
  EXPECT_EQ(kKindContainer, element->Kind);
  // The ADD entry of an ALTER TABLE list carries the same wrapper code 1, see
  // AlterTableAlterations.
  EXPECT_EQ(1, element->Code);
  EXPECT_EQ(1, element->ItemCount());
  return element->Item(0);
}

// One statement packs in an identity column, a default, a computed column, a named foreign key and
// table options, so that filled slots and nil slots are checked side by side. A slot has a fixed
// meaning by its position; an omitted clause leaves nil and does not move the later ones.
TEST(CatalogGrammarTest, CreateTableWithColumnsAndOptions) {
  // The closing semicolon belongs to the test: a single one after the statement is accepted, while
  // ErrorTexts shows a second one being refused.
  OwnedTree tree(ParseCatalogText(
      "CREATE TEMPORARY TABLE t (id INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 5) "
      "NOT NULL PRIMARY KEY, name CHAR DEFAULT 'x' + 'y' DESCRIPTION 'n', "
      "total DECIMAL(10,2) COMPUTED ALWAYS AS id * 2, "
      "CONSTRAINT fk FOREIGN KEY (id) REFERENCES p (pid) ON DELETE CASCADE "
      "ERROR CODE 1000 MESSAGE 'bad' DESCRIPTION 'link') "
      "DESCRIPTION 'tab' READWRITE MAX BLOB BUFFER SIZE 9 MAX ROW BUFFER SIZE 8;"));
  const TKVNExprToken* s = tree.root;
  EXPECT_EQ(kKindStatement, s->Kind);
  // Code tells the kind of statement and Option the kind of object. 215 is CREATE in the tests of
  // this file and 9 is a table, so DROP TABLE further down has another Code with the same Option.
  EXPECT_EQ(215, s->Code);
  EXPECT_EQ(9, s->Option);
  // A fatal check, because the lines below read slots up to 15 and would run past a shorter item
  // list.
  ASSERT_EQ(16, s->ItemCount());
  EXPECT_EQ(kKindStatementTableName, s->Item(0)->Kind);
  EXPECT_EQ("t", s->Item(0)->Name);
  EXPECT_EQ(1, s->Item(0)->Option);
  // Slot 1 is kept for the query of CREATE TABLE ... AS. This statement has none;
  // CreateTableAsQuery shows it filled.
  EXPECT_EQ(nullptr, s->Item(1));
  ASSERT_EQ(4, s->Item(2)->ItemCount());

  const TKVNExprToken* id = ElementItem(s, 0);
  EXPECT_EQ(kKindColumnName, id->Kind);
  EXPECT_EQ("id", id->Name);
  // A defined column has six slots. The checks below find the type in 0, the identity, default or
  // computed clause in 2, NOT NULL in 3, the list of constraints in 4 and the description in 5.
  ASSERT_EQ(6, id->ItemCount());
  EXPECT_EQ(kTypeInteger, id->Item(0)->DataType);
  EXPECT_EQ(nullptr, id->Item(1));
  // Slot 2 is shared by three clauses, told apart by Code: 162 for the identity here, 152 for the
  // default of `name` and 151 for the computed `total`.
  EXPECT_EQ(162, id->Item(2)->Code);
  EXPECT_EQ("5", id->Item(2)->Item(0)->Text);
  // The brackets hold only START WITH 5, so the identity node keeps its second slot as nil and
  // does not shrink to one item.
  EXPECT_EQ(nullptr, id->Item(2)->Item(1));
  // NOT NULL gets a node of its own in slot 3 and is not part of the constraint list, which is why
  // that list holds just the primary key. The fatal check guards the dereference on the next line.
  ASSERT_NE(nullptr, id->Item(3));
  EXPECT_EQ(2, id->Item(3)->ItemCount());
  ASSERT_EQ(1, id->Item(4)->ItemCount());
  const TKVNExprToken* primary = id->Item(4)->Item(0);
  EXPECT_EQ(kKindConstraint, primary->Kind);
  EXPECT_EQ(170, primary->Code);
  EXPECT_EQ(6, primary->ItemCount());  // no column list, four nils, no error clause
  ExpectNils(primary, 0, 5);

  const TKVNExprToken* name = ElementItem(s, 1);
  EXPECT_EQ(kTypeCharacter, name->Item(0)->DataType);
  EXPECT_EQ("1", name->Item(0)->Item(0)->Text);  // a fixed type without length has length 1
  EXPECT_EQ(152, name->Item(2)->Code);
  // The default keeps its source text as well as a code. The ten characters compared are 'x' + 'y'
  // with the blank after it; cutting the text there leaves whatever follows the blank unchecked.
  EXPECT_EQ("'x' + 'y' ", name->Item(2)->Text.substr(0, 10));
  EXPECT_EQ("n", name->Item(5)->Text);

  const TKVNExprToken* total = ElementItem(s, 2);
  EXPECT_EQ(151, total->Item(2)->Code);
  // A computed column holds its expression as a parsed tree below the clause node, here the
  // multiplication id * 2.
  EXPECT_EQ(kKindBinary, total->Item(2)->Item(0)->Kind);

  const TKVNExprToken* fk = ElementItem(s, 3);
  EXPECT_EQ(kKindConstraint, fk->Kind);
  EXPECT_EQ("fk", fk->Name);
  EXPECT_EQ(160, fk->Code);
  // Seven slots for the foreign key: its own columns, the parent table, the parent's columns, two
  // actions, the error clause and the description.
  ASSERT_EQ(7, fk->ItemCount());
  EXPECT_EQ("id", fk->Item(0)->Item(0)->Name);
  EXPECT_EQ("p", fk->Item(1)->Name);
  EXPECT_EQ("pid", fk->Item(2)->Item(0)->Name);
  // There are two slots for actions. Only ON DELETE is written, so the first stays nil and
  // CASCADE, Code 149, lands in the second.
  EXPECT_EQ(nullptr, fk->Item(3));
  EXPECT_EQ(149, fk->Item(4)->Code);
  // The two items come from ERROR CODE 1000 MESSAGE 'bad'. The code cannot stand alone: ErrorTexts
  // has a row where MESSAGE is left out and the parser refuses it.
  EXPECT_EQ(2, fk->Item(5)->ItemCount());
  EXPECT_NE(nullptr, fk->Item(6));

  EXPECT_NE(nullptr, s->Item(3));
  // Slot 4 is the version, which this statement does not give. ALTER TABLE ... VERSION 2 below
  // fills the same slot.
  EXPECT_EQ(nullptr, s->Item(4));
  // The slot stores whether the table is read-only, so READWRITE gives FALSE here and READONLY
  // gives TRUE in AlterTableAlterations.
  EXPECT_EQ("FALSE", s->Item(5)->Text);
  ExpectNils(s, 6, 10);
  // The text names the BLOB size 9 before the ROW size 8, yet ROW is in slot 11 and BLOB in slot
  // 13. The option decides the slot, not the order in which the sizes were written.
  EXPECT_EQ("8", s->Item(11)->Text);
  EXPECT_EQ(nullptr, s->Item(12));
  EXPECT_EQ("9", s->Item(13)->Text);
  ExpectNils(s, 14, 15);
}

// Covers the two forms that take their columns from a query: with a list of bare names, and with
// no list at all.
TEST(CatalogGrammarTest, CreateTableAsQuery) {
  OwnedTree named(ParseCatalogText("CREATE TABLE t (a, b) AS SELECT a, b FROM s WITH DATA"));
  // Slot 1 holds a pair: the query, then a marker for the data clause. The marker is set for WITH
  // DATA and nil for WITH NO DATA, as the second half of the test shows.
  const TKVNExprToken* holder = named.root->Item(1);
  ASSERT_NE(nullptr, holder);
  ASSERT_EQ(2, holder->ItemCount());
  EXPECT_EQ(kKindQuery, holder->Item(0)->Kind);
  EXPECT_NE(nullptr, holder->Item(1));
  ASSERT_EQ(2, named.root->Item(2)->ItemCount());
  // A name without a type has no items at all, unlike the six slots of a defined column. Code that
  // reads column slots has to check ItemCount first.
  EXPECT_EQ(0, ElementItem(named.root, 1)->ItemCount());

  OwnedTree bare(ParseCatalogText("CREATE TABLE t AS (SELECT * FROM s) WITH NO DATA"));
  // The pointer is reused for the second tree. Both owners live until the end of the test, so
  // neither tree goes away while it is being read.
  holder = bare.root->Item(1);
  ASSERT_EQ(2, holder->ItemCount());
  // The query stands in one pair of brackets, and the token keeps that as a count of 1.
  EXPECT_EQ(1, holder->Item(0)->Parenthesized);
  EXPECT_EQ(nullptr, holder->Item(1));
}

TEST(CatalogGrammarTest, LikeElementFillsIncludedSlots) {
  // The three options are given out of slot order, and one of them is EXCLUDING, to show that the
  // words fill fixed slots and are not simply appended.
  OwnedTree tree(ParseCatalogText("CREATE TABLE t (LIKE s INCLUDING INDEXES EXCLUDING DEFAULTS "
                       "INCLUDING IDENTITY)"));
  const TKVNExprToken* like = ElementItem(tree.root, 0);
  // A LIKE element is a table name token placed in the element list, so a reader of the list has
  // to look at Kind before treating an entry as a column or a constraint.
  EXPECT_EQ(kKindStatementTableName, like->Kind);
  // Six slots for the six options that can be included. INDEXES is one of them; the other five are
  // listed by the error text that ErrorTexts expects after INCLUDING INDEXES is repeated.
  ASSERT_EQ(6, like->ItemCount());
  EXPECT_NE(nullptr, like->Item(0));
  // EXCLUDING leaves its slot nil, so only the two INCLUDING options show up, in slots 0 and 4.
  EXPECT_EQ(nullptr, like->Item(1));
  EXPECT_NE(nullptr, like->Item(4));
}

TEST(CatalogGrammarTest, CreateIndexAndTextIndex) {
  // Column `a` carries a collation and a direction while `b` has neither, so the filled and the
  // empty form of an index column are compared within one list.
  OwnedTree index(ParseCatalogText("CREATE INDEX ix ON t (a COLLATE de DESC, b) DESCRIPTION 'd'"));
  const TKVNExprToken* s = index.root;
  EXPECT_EQ(215, s->Code);
  EXPECT_EQ(3, s->Option);
  ASSERT_EQ(4, s->ItemCount());
  EXPECT_EQ(kKindIndexName, s->Item(0)->Kind);
  EXPECT_EQ("t", s->Item(1)->Name);
  const TKVNExprToken* a = s->Item(2)->Item(0);
  // An index column has three slots, with the collation in 1 and the direction in 2. Slot 0 stays
  // nil here even though both others are filled.
  ASSERT_EQ(3, a->ItemCount());
  EXPECT_EQ(nullptr, a->Item(0));
  EXPECT_EQ(kClauseCollate, a->Item(1)->Code);
  EXPECT_EQ(kClauseDesc, a->Item(2)->Code);
  // Without a direction word the slot stays nil; the parser does not put in an ascending marker.
  EXPECT_EQ(nullptr, s->Item(2)->Item(1)->Item(2));

  OwnedTree text(ParseCatalogText("CREATE TEXT INDEX tx ON t (body) INDEXED WORD LENGTH 30 "
                       "WORD GENERATOR wg"));
  s = text.root;
  EXPECT_EQ(11, s->Option);
  ASSERT_EQ(7, s->ItemCount());
  // The column of a text index has two slots and not the three of an ordinary index column, so
  // code for one kind must not read slot 2 of the other.
  EXPECT_EQ(2, s->Item(2)->Item(0)->ItemCount());
  // Slots 3 and 5 belong to clauses this text leaves out. The word length 30 and the word
  // generator keep their places, 4 and 6, around them.
  EXPECT_EQ(nullptr, s->Item(3));
  EXPECT_EQ("30", s->Item(4)->Text);
  EXPECT_EQ(nullptr, s->Item(5));
  EXPECT_EQ(kKindWordGeneratorName, s->Item(6)->Kind);
}

// DROP reuses the Option numbers of CREATE, 9 for a table and 3 for an index, and changes only
// Code, to 220.
TEST(CatalogGrammarTest, DropStatements) {
  OwnedTree table(ParseCatalogText("DROP TABLE t"));
  EXPECT_EQ(220, table.root->Code);
  EXPECT_EQ(9, table.root->Option);
  EXPECT_EQ(1, table.root->ItemCount());
  OwnedTree index(ParseCatalogText("DROP INDEX ix FROM t"));
  EXPECT_EQ(3, index.root->Option);
  // An index is dropped FROM its table, and the table follows the index name as the second item.
  // Writing ON, as CREATE INDEX does, is an error listed in ErrorTexts.
  ASSERT_EQ(2, index.root->ItemCount());
  EXPECT_EQ("ix", index.root->Item(0)->Name);
  EXPECT_EQ("t", index.root->Item(1)->Name);
}

TEST(CatalogGrammarTest, AlterTableAlterations) {
  // Seven alterations separated by commas, one of each form. VERSION 2 follows the last one
  // without a comma and belongs to the statement, not to the UNIQUE constraint before it.
  OwnedTree tree(ParseCatalogText(
      "ALTER TABLE t ADD COLUMN c VARCHAR(10) AT 2, ALTER b SET 5, ALTER d RESTART WITH 7, "
      "RENAME COLUMN e TO f, DROP CONSTRAINT k, ALTER CONSTRAINT m DESCRIPTION 'x', "
      "ADD UNIQUE (a) VERSION 2"));
  const TKVNExprToken* s = tree.root;
  EXPECT_EQ(211, s->Code);
  // ALTER TABLE has the same 16 slots as CREATE TABLE, with the list in 2, the version in 4 and
  // the read-only flag in 5.
  ASSERT_EQ(16, s->ItemCount());
  const TKVNExprToken* list = s->Item(2);
  ASSERT_EQ(7, list->ItemCount());
  const TKVNExprToken* add = list->Item(0);
  // The Code of the list entry tells the action: 1 for ADD, and for RENAME and DROP the numbers
  // 235 and 220 that also mark those statements on their own.
  EXPECT_EQ(1, add->Code);
  // A column in ALTER TABLE has eight slots, two more than in CREATE TABLE: slot 6 for the
  // position after AT and slot 7 for the value of RESTART WITH.
  ASSERT_EQ(8, add->Item(0)->ItemCount());
  EXPECT_EQ("2", add->Item(0)->Item(6)->Text);
  const TKVNExprToken* set = list->Item(1)->Item(0);
  // For ALTER the inner column token carries the detail: 175 for SET and 171 for RESTART. The new
  // default sits in slot 2 with Code 152, just as in a column definition.
  EXPECT_EQ(175, set->Code);
  EXPECT_EQ(152, set->Item(2)->Code);
  EXPECT_EQ(171, list->Item(2)->Item(0)->Code);
  EXPECT_EQ("7", list->Item(2)->Item(0)->Item(7)->Text);
  EXPECT_EQ(235, list->Item(3)->Code);
  // The new name hangs below the old one, so the entry for RENAME still has a single item.
  EXPECT_EQ("f", list->Item(3)->Item(0)->Item(0)->Name);
  EXPECT_EQ(220, list->Item(4)->Code);
  // A dropped constraint is nothing but its name; the token has no slots to read.
  EXPECT_EQ(0, list->Item(4)->Item(0)->ItemCount());
  EXPECT_EQ(174, list->Item(5)->Item(0)->Code);
  EXPECT_EQ(6, list->Item(5)->Item(0)->ItemCount());
  EXPECT_EQ(177, list->Item(6)->Item(0)->Code);
  EXPECT_EQ("2", s->Item(4)->Text);

  OwnedTree options_only(ParseCatalogText("ALTER TABLE t READONLY"));
  // With options alone the alteration list is still there and empty, not nil, so a loop over it
  // needs no null check.
  EXPECT_EQ(0, options_only.root->Item(2)->ItemCount());
  EXPECT_EQ("TRUE", options_only.root->Item(5)->Text);
}

// Each maintenance statement has its own Code and a fixed number of slots, whether or not its
// optional words are written.
TEST(CatalogGrammarTest, MaintenanceStatements) {
  OwnedTree empty(ParseCatalogText("EMPTY TABLE t IGNORE CONSTRAINTS"));
  EXPECT_EQ(221, empty.root->Code);
  ASSERT_EQ(2, empty.root->ItemCount());
  EXPECT_NE(nullptr, empty.root->Item(1));
  OwnedTree repair(ParseCatalogText("REPAIR TABLE t STATISTICS"));
  EXPECT_EQ(237, repair.root->Code);
  ASSERT_EQ(3, repair.root->ItemCount());
  // STATISTICS fills slot 2 and leaves slot 1 nil, so the two must be tested separately; the item
  // count of 3 says nothing about which one was asked for.
  EXPECT_EQ(nullptr, repair.root->Item(1));
  EXPECT_NE(nullptr, repair.root->Item(2));
  OwnedTree verify(ParseCatalogText("VERIFY TABLE t"));
  EXPECT_EQ(250, verify.root->Code);
  // Two items although the text names only the table: the slot of the optional word is reserved
  // here too.
  EXPECT_EQ(2, verify.root->ItemCount());
  OwnedTree optimize(ParseCatalogText("OPTIMIZE TABLE t USING ix"));
  EXPECT_EQ(232, optimize.root->Code);
  EXPECT_EQ(kKindIndexName, optimize.root->Item(1)->Kind);
}

TEST(CatalogGrammarTest, ViewStatements) {
  OwnedTree view(ParseCatalogText("CREATE VIEW v AS SELECT a FROM t WITH CHECK OPTION VERSION 3"));
  const TKVNExprToken* s = view.root;
  EXPECT_EQ(215, s->Code);
  EXPECT_EQ(14, s->Option);
  ASSERT_EQ(6, s->ItemCount());
  EXPECT_EQ(kKindViewName, s->Item(0)->Kind);
  EXPECT_EQ(kKindQuery, s->Item(1)->Kind);
  // The check option has a value for each wording, TRUE for WITH and FALSE for the WITHOUT in the
  // ALTER VIEW below.
  EXPECT_EQ("TRUE", s->Item(2)->Text);
  EXPECT_EQ(nullptr, s->Item(3));
  EXPECT_EQ("3", s->Item(4)->Text);
  // The statement keeps the source of the query alone. It ends where the WITH of the check option
  // begins, so the blank before that word is still part of it.
  EXPECT_EQ("SELECT a FROM t ", s->Text);

  OwnedTree altered(ParseCatalogText("ALTER VIEW v AS SELECT a FROM t WITHOUT CHECK OPTION"));
  EXPECT_EQ(211, altered.root->Code);
  EXPECT_EQ("FALSE", altered.root->Item(2)->Text);
}

// A table of short statements that checks the action in Code, the object in Option and the number
// of slots for each pairing.
TEST(CatalogGrammarTest, DropAndRenameByObject) {
  struct Case {
    const char* text;
    int code;
    int option;
    int items;
  };
  // Triggers have one item more than the matching index statements. DROP INDEX has two, the name
  // and the table, while DROP TRIGGER has three because the slot for the UPDATE OF columns is
  // kept. The same slot makes RENAME TRIGGER four items against three for RENAME INDEX.
  const Case cases[] = {
      {"DROP VIEW v", 220, 14, 1},
      {"DROP FUNCTION f", 220, 2, 1},
      {"DROP PROCEDURE p", 220, 7, 1},
      {"DROP TRIGGER tr FROM t", 220, 12, 3},
      {"RENAME TABLE t TO u", 235, 9, 2},
      {"RENAME VIEW v TO w", 235, 14, 2},
      {"RENAME INDEX ix ON t TO iy", 235, 3, 3},
      {"RENAME TRIGGER tr ON t TO ts", 235, 12, 4},
      {"ENABLE TRIGGER tr ON t", 222, 12, 3},
      {"DISABLE TRIGGER tr ON t", 218, 12, 3},
  };
  // Every row shares these checks, so the statement text is added to the messages to show which
  // row failed.
  for (const Case& c : cases) {
    OwnedTree tree(ParseCatalogText(c.text));
    EXPECT_EQ(c.code, tree.root->Code) << c.text;
    EXPECT_EQ(c.option, tree.root->Option) << c.text;
    EXPECT_EQ(c.items, tree.root->ItemCount()) << c.text;
  }
  OwnedTree trigger(ParseCatalogText("RENAME TRIGGER tr ON t TO ts"));
  // The column slot is nil in a rename, the table keeps slot 2 as in CREATE TRIGGER, and the new
  // name comes last.
  EXPECT_EQ(nullptr, trigger.root->Item(1));
  EXPECT_EQ("t", trigger.root->Item(2)->Name);
  EXPECT_EQ(kKindTriggerName, trigger.root->Item(3)->Kind);
}

TEST(CatalogGrammarTest, ExternalRoutineHeaders) {
  OwnedTree function(ParseCatalogText(
      "CREATE FUNCTION f (IN a INTEGER DESCRIPTION 'x', OUT b CHAR(2)) RETURNS INTEGER "
      "EXTERNAL NAME m DESCRIPTION 'd'"));
  const TKVNExprToken* s = function.root;
  EXPECT_EQ(2, s->Option);
  ASSERT_EQ(4, s->ItemCount());
  // The path runs from the statement through the function token and its parameter list to the
  // first parameter, whose slot 1 holds the description and slot 0 the type.
  EXPECT_EQ("x", s->Item(0)->Item(0)->Item(0)->Item(1)->Text);
  const TKVNExprToken* f = s->Item(0);
  EXPECT_EQ(kKindFunction, f->Kind);
  // The routine token has six slots, with the parameters in 0, the result in 2, the external
  // module in 4 and the body in 5. An external routine fills 4 and leaves 5 nil; a routine with a
  // body does the reverse.
  ASSERT_EQ(6, f->ItemCount());
  ASSERT_EQ(2, f->Item(0)->ItemCount());
  // The direction of a parameter is its Code: 165 for IN and 169 for OUT, with 166 for INOUT in
  // the procedure test below.
  EXPECT_EQ(165, f->Item(0)->Item(0)->Code);
  EXPECT_EQ(169, f->Item(0)->Item(1)->Code);
  EXPECT_EQ(kTypeCharacter, f->Item(0)->Item(1)->Item(0)->DataType);
  // The result is a list of one parameter with Code 173 and the fixed name Result, so it can be
  // read like any other parameter list.
  EXPECT_EQ(173, f->Item(2)->Item(0)->Code);
  EXPECT_EQ("Result", f->Item(2)->Item(0)->Name);
  EXPECT_EQ(kKindModuleName, f->Item(4)->Kind);
  EXPECT_EQ(nullptr, f->Item(5));
  // The text kept for the routine drops CREATE, writes the name back in double quotes though the
  // source had none, and stops before DESCRIPTION. The rest, with the trailing blank, is as
  // written.
  EXPECT_EQ("FUNCTION \"f\" (IN a INTEGER DESCRIPTION 'x', OUT b CHAR(2)) RETURNS INTEGER "
            "EXTERNAL NAME m ",
            s->Text);
  EXPECT_EQ("d", s->Item(1)->Text);

  OwnedTree procedure(ParseCatalogText("ALTER PROCEDURE p EXTERNAL NAME m"));
  EXPECT_EQ(211, procedure.root->Code);
  EXPECT_EQ(7, procedure.root->Option);
  // Without brackets the parameter list is empty but present, whereas the result of a procedure is
  // nil.
  EXPECT_EQ(0, procedure.root->Item(0)->Item(0)->ItemCount());
  EXPECT_EQ(nullptr, procedure.root->Item(0)->Item(2));
}

TEST(CatalogGrammarTest, OutputParametersNeedTheOption) {
  // Calls the parameter list parser directly, because the flags it is given are the subject here
  // and a whole statement would choose them itself.
  Statement statement("(OUT a INTEGER)");
  try {
    // With no flag set, OUT has to throw. The next two lines run only if it does not, and they
    // free the list before the failure is recorded.
    TKVNExprToken* list = statement.parser.ParseParameterList(0);
    FreeTree(list);
    ADD_FAILURE() << "no error";
  } catch (const EKVNException& e) {
    EXPECT_EQ("Invalid expression OUT found, output parameters not allowed",
              Unwrapped(e.ErrorMsg()));
    // Column 2 is the word OUT just behind the bracket, not the start of the list.
    EXPECT_EQ(2, e.ErrorColumn());
  }
  Statement none("(a INTEGER)");
  TKVNExprToken* list = none.parser.ParseParameterList(kNoParamList);
  // With kNoParamList the result is an empty list even though the text offers a parameter, and
  // nothing is thrown. The list has no owner object, so the test frees it by hand.
  EXPECT_EQ(0, list->ItemCount());
  FreeTree(list);
}

TEST(CatalogGrammarTest, ImportAndExport) {
  // The file name is in double quotes, which make it a name that may contain a dot. In single
  // quotes it would be a string, and ErrorTexts expects that to be refused.
  OwnedTree import(ParseCatalogText(
      "IMPORT TABLE t FROM \"a.csv\" IN STORE s (a, b) ENCODING ANSI DELIMITER CHAR ';' "
      "DATE FORMAT 'yyyy' BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n' USE HEADERS MAX ROWS -1"));
  const TKVNExprToken* s = import.root;
  EXPECT_EQ(228, s->Code);
  // Option gives the file format: 0 when no FORMAT is written and 1 for XML in the export below.
  EXPECT_EQ(0, s->Option);
  ASSERT_EQ(13, s->ItemCount());
  EXPECT_EQ(kKindFileName, s->Item(1)->Kind);
  EXPECT_EQ("a.csv", s->Item(1)->Name);
  EXPECT_EQ(kKindStoreName, s->Item(2)->Kind);
  EXPECT_EQ(2, s->Item(3)->ItemCount());
  // The encoding node is present either way and its Option carries the choice: 0 for ANSI, and -1
  // in the export below, where no encoding is named.
  EXPECT_EQ(0, s->Item(4)->Option);
  EXPECT_EQ(";", s->Item(5)->Text);
  EXPECT_EQ(nullptr, s->Item(6));
  EXPECT_EQ("yyyy", s->Item(7)->Text);
  ExpectNils(s, 8, 9);
  // The literals for TRUE and FALSE share one slot as a pair. The other formats have a slot each,
  // and the ones not given stay nil.
  EXPECT_EQ(2, s->Item(10)->ItemCount());
  EXPECT_NE(nullptr, s->Item(11));
  EXPECT_NE(nullptr, s->Item(12));

  OwnedTree exported(ParseCatalogText("EXPORT TABLE t TO f IN STORE s FORMAT XML INCLUDE HEADERS"));
  s = exported.root;
  EXPECT_EQ(223, s->Code);
  EXPECT_EQ(1, s->Option);
  ASSERT_EQ(13, s->ItemCount());
  // Without a column list this slot is nil, not an empty list as in ALTER TABLE, so it needs a
  // null check.
  EXPECT_EQ(nullptr, s->Item(3));
  EXPECT_EQ(-1, s->Item(4)->Option);
  // Export says INCLUDE HEADERS where import says USE HEADERS; both fill slot 11. ErrorTexts
  // checks that USE is refused in an export.
  EXPECT_NE(nullptr, s->Item(11));
  EXPECT_EQ(nullptr, s->Item(12));
}

TEST(CatalogGrammarTest, FunctionWithBody) {
  // The line breaks matter: they let the test check the line number kept by RETURN and show that
  // the stored text keeps its layout.
  OwnedTree tree(ParseCatalogText(
      "CREATE FUNCTION f (a INTEGER) RETURNS INTEGER\n"
      "BEGIN\n"
      "  DECLARE r INTEGER;\n"
      "  SET r = a * 2;\n"
      "  RETURN r;\n"
      "END DESCRIPTION 'twice' ATTRIBUTES 'x';"));
  const TKVNExprToken* s = tree.root;
  EXPECT_EQ(215, s->Code);
  EXPECT_EQ(2, s->Option);
  ASSERT_EQ(4, s->ItemCount());
  EXPECT_EQ("twice", s->Item(1)->Text);
  // The slots after the routine are description, version and attributes. VERSION is not written,
  // so 2 stays nil between two filled ones.
  EXPECT_EQ(nullptr, s->Item(2));
  EXPECT_EQ("x", s->Item(3)->Text);
  EXPECT_EQ("FUNCTION \"f\" (a INTEGER) RETURNS INTEGER\nBEGIN\n  DECLARE r INTEGER;\n"
            "  SET r = a * 2;\n  RETURN r;\nEND ",
            s->Text);
  const TKVNExprToken* f = s->Item(0);
  ASSERT_EQ(6, f->ItemCount());
  EXPECT_EQ(1, f->Item(0)->ItemCount());
  EXPECT_EQ(nullptr, f->Item(1));
  EXPECT_EQ(kTypeInteger, f->Item(2)->Item(0)->Item(0)->DataType);
  ExpectNils(f, 3, 4);
  const TKVNExprToken* body = f->Item(5);
  EXPECT_EQ(kKindCompound, body->Kind);
  EXPECT_EQ(168, body->Code);
  EXPECT_EQ(1, body->Item(0)->ItemCount());
  // One statement, the SET. The closing RETURN is not counted here but has a slot of its own, 2,
  // next to the declarations in 0 and the statements in 1.
  EXPECT_EQ(1, body->Item(1)->ItemCount());
  ASSERT_NE(nullptr, body->Item(2));
  EXPECT_EQ(200, body->Item(2)->Code);
  // RETURN stands on the fifth line of the whole text, counted from CREATE FUNCTION and not from
  // BEGIN.
  EXPECT_EQ(5, body->Item(2)->Line);
  EXPECT_EQ(nullptr, body->Item(3));
}

TEST(CatalogGrammarTest, ProcedureWithBodyMayDeclareResultCursors) {
  // The cursor refers to `s` before `s` is declared, and that is accepted. WITH RETURN is allowed
  // in a procedure; in a function the same words are an error in ErrorTexts.
  OwnedTree tree(ParseCatalogText(
      "ALTER PROCEDURE p (IN a INTEGER, INOUT n INTEGER) BEGIN "
      "DECLARE c CURSOR WITH RETURN FOR s; DECLARE s STATEMENT; "
      "PREPARE s FROM 'SELECT * FROM t'; OPEN c; SET n = ROWCOUNT(c); END VERSION 2"));
  const TKVNExprToken* s = tree.root;
  EXPECT_EQ(211, s->Code);
  EXPECT_EQ(7, s->Option);
  ASSERT_EQ(4, s->ItemCount());
  EXPECT_EQ(nullptr, s->Item(1));
  EXPECT_EQ("2", s->Item(2)->Text);
  const TKVNExprToken* p = s->Item(0);
  EXPECT_EQ(kKindProcedure, p->Kind);
  ASSERT_EQ(6, p->ItemCount());
  EXPECT_EQ(166, p->Item(0)->Item(1)->Code);
  ExpectNils(p, 1, 4);
  EXPECT_EQ(2, p->Item(5)->Item(0)->ItemCount());
  // PREPARE, OPEN and SET are the three statements; the two declarations are counted in the slot
  // before.
  EXPECT_EQ(3, p->Item(5)->Item(1)->ItemCount());
  EXPECT_EQ("PROCEDURE \"p\" (IN a INTEGER, INOUT n INTEGER) BEGIN DECLARE c CURSOR WITH RETURN "
            "FOR s; DECLARE s STATEMENT; PREPARE s FROM 'SELECT * FROM t'; OPEN c; "
            "SET n = ROWCOUNT(c); END ",
            s->Text);
}

TEST(CatalogGrammarTest, TriggerWithConditionAndBody) {
  OwnedTree tree(ParseCatalogText(
      "CREATE TRIGGER tr BEFORE UPDATE OF a, b ON t AT 2 WHEN NewRow.a > OldRow.a\r\n"
      "BEGIN SET NewRow.b = 1; END DESCRIPTION 'd'"));
  const TKVNExprToken* s = tree.root;
  EXPECT_EQ(215, s->Code);
  EXPECT_EQ(12, s->Option);
  ASSERT_EQ(6, s->ItemCount());
  const TKVNExprToken* name = s->Item(0);
  EXPECT_EQ(kKindTriggerName, name->Kind);
  // The timing and the event are combined into one Code on the trigger name. 148 is BEFORE UPDATE,
  // the value that TriggerTypesByTimingAndEvent has for that pair.
  EXPECT_EQ(148, name->Code);
  EXPECT_EQ(2, s->Item(1)->ItemCount());
  EXPECT_EQ("t", s->Item(2)->Name);
  EXPECT_EQ("2", s->Item(3)->Text);
  const TKVNExprToken* when = s->Item(4);
  EXPECT_EQ(kKindContainer, when->Kind);
  // The condition is wrapped in a container so that its source text can be kept beside the tree.
  // That text runs up to BEGIN and so includes the line break.
  EXPECT_EQ("NewRow.a > OldRow.a\r\n", when->Text);
  // The row name in front of the column is stored as a schema name, since to the parser it is a
  // plain qualifier.
  EXPECT_EQ("NewRow", when->Item(0)->Left()->SchemaName);
  EXPECT_EQ("d", s->Item(5)->Text);

  // The trigger name has the six slots of a routine: an empty parameter container in 0, two row
  // holders in 1 and the body in 5.
  ASSERT_EQ(6, name->ItemCount());
  EXPECT_EQ(kKindContainer, name->Item(0)->Kind);
  EXPECT_EQ(0, name->Item(0)->ItemCount());
  const TKVNExprToken* rows = name->Item(1);
  ASSERT_EQ(2, rows->ItemCount());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(kKindTriggerRowHolder, rows->Item(i)->Kind);
    // The two row holders differ only by Option, 0 and 1, so their order in the list is part of
    // the layout.
    EXPECT_EQ(i, rows->Item(i)->Option);
  }
  ExpectNils(name, 2, 4);
  EXPECT_EQ(168, name->Item(5)->Code);
  // The stored text leaves out timing, event, columns, table and condition. Those parts live in
  // the slots of the statement, and a reader cannot get them back from this text.
  EXPECT_EQ("TRIGGER \"tr\"\r\nBEGIN SET NewRow.b = 1; END ", s->Text);
}

TEST(CatalogGrammarTest, ErrorTriggersHandleExceptionsAndRetry) {
  // ERRORCODE, RETRY and a RAISE without arguments are accepted because the timing is ERROR.
  // ErrorTexts has rows where exception handling words are refused in BEFORE and AFTER triggers.
  OwnedTree tree(ParseCatalogText("CREATE TRIGGER te ERROR INSERT ON t WHEN ERRORCODE() = 100 "
                       "BEGIN IF ERRORCODE() = 100 THEN RETRY; END IF; RAISE; END"));
  EXPECT_EQ(157, tree.root->Item(0)->Code);
  EXPECT_EQ(nullptr, tree.root->Item(1));
  const TKVNExprToken* body = tree.root->Item(0)->Item(5);
  // The IF with the RETRY inside it counts as one statement and RAISE, Code 196, is the second.
  ASSERT_EQ(2, body->Item(1)->ItemCount());
  EXPECT_EQ(196, body->Item(1)->Item(1)->Code);
}

TEST(CatalogGrammarTest, TriggerTypesByTimingAndEvent) {
  const char* const timings[] = {"BEFORE", "AFTER", "ERROR"};
  const char* const events[] = {"ALL", "INSERT", "UPDATE", "DELETE", "LOAD UPDATE"};
  // Rows follow `timings` and columns follow `events`, so all three arrays must change together.
  // The numbers do not rise along a row: from the code for ALL the offsets are 0, 2, 4, 1 and 3,
  // so BEFORE UPDATE is 144 + 4 = 148.
  const int codes[3][5] = {
      {144, 146, 148, 145, 147}, {139, 141, 143, 140, 142}, {155, 157, 159, 156, 158}};
  for (int timing = 0; timing < 3; ++timing) {
    for (int event = 0; event < 5; ++event) {
      const std::string text = std::string("CREATE TRIGGER x ") + timings[timing] + " " +
                               events[event] + " ON t BEGIN END";
      OwnedTree tree(ParseCatalogText(text));
      EXPECT_EQ(codes[timing][event], tree.root->Item(0)->Code) << text;
    }
  }
}

TEST(CatalogGrammarTest, ErrorTexts) {
  // `message` is the inner error text without the surrounding sentence; line and column both count
  // from 1.
  struct Case {
    const char* text;
    const char* message;
    int line;
    int column;
  };
  // Two rules for the position run through the rows. An unexpected token is reported at its first
  // character: in CREATE VIEW v SELECT the word SELECT starts at column 15. When the text ends too
  // early, the position is its last character: EMPTY TABLE t IGNORE is 20 characters long and
  // gives column 20. The lists of expected words are part of the message, in order, so a new
  // object type or clause changes several rows.
  const Case cases[] = {
      {"CREATE TABLE t (a) AS SELECT a FROM s WITH DATA", "Expected data type but instead found )",
       1, 18},
      {"CREATE TABLE t AS SELECT * FROM s ORDER BY a WITH NO DATA",
       "Expected WITH but instead found ORDER", 1, 35},
      {"CREATE TABLE t (a VARCHAR)", "Expected ( but instead found )", 1, 26},
      // Names without types name a query's columns: the query must follow.
      {"CREATE TABLE t (RYIM,EA)", "Missing AS", 1, 24},
      {"CREATE TABLE t (a, b) WITH DATA", "Expected AS but instead found WITH", 1, 23},
      {"CREATE TABLE t (a INT,\r\n b INT) MAX ROW BUFFER SIZE 1 MAX ROW BUFFER SIZE 2",
       "Expected INDEX but instead found ROW", 2, 35},
      {"ALTER TABLE t ADD c INT,", "Missing ADD, ALTER, RENAME, DROP", 1, 24},
      {"DROP TEXT INDEX x", "Expected FILTER but instead found INDEX", 1, 11},
      {"CREATE TABLE t (LIKE s INCLUDING INDEXES INCLUDING INDEXES)",
       "Expected IDENTITY, DEFAULTS, GENERATED, CONSTRAINTS, TRIGGERS but instead found INDEXES",
       1, 52},
      {"CREATE TABLE t (a INT GENERATED SOMETIMES)",
       "Expected ALWAYS, BY but instead found SOMETIMES", 1, 33},
      {"CREATE TABLE t (a INT COMPUTED AS a)", "Expected ALWAYS but instead found AS", 1, 32},
      {"CREATE TABLE t (a INT REFERENCES p (x) ON INSERT CASCADE)",
       "Expected UPDATE, DELETE but instead found INSERT", 1, 43},
      {"CREATE TABLE t (a INT REFERENCES p (x) ON UPDATE SET ZERO)",
       "Expected NULL, DEFAULT but instead found ZERO", 1, 54},
      {"CREATE TABLE t (a INT, PRIMARY KEY)", "Expected ( but instead found )", 1, 35},
      {"CREATE TABLE t (a INT FOO)", "Expected PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK "
       "but instead found FOO", 1, 23},
      // A table option word ends the column constraints, so the element list must close first.
      {"CREATE TABLE t (a INT PUBLISH)", "Expected ) but instead found PUBLISH", 1, 23},
      {"CREATE TABLE s.t (a INT)", "Invalid expression . found, schema qualifier not allowed", 1,
       15},
      {"ALTER TABLE t ALTER a FOO", "Expected SET, DROP, MOVE, DESCRIPTION, RESTART but instead "
       "found FOO", 1, 23},
      {"CREATE SEQUENCE q", "Expected DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, "
       "JOB, TABLE, TEMPORARY, VIEW, INDEX, TEXT INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE but "
       "instead found SEQUENCE", 1, 8},
      {"EMPTY TABLE t IGNORE", "Missing CONSTRAINTS", 1, 20},
      {"CREATE TRIGGER tr BEFORE INSERT OF c ON t BEGIN END", "Expected ON but instead found OF",
       1, 33},
      {"CREATE TRIGGER tr DURING INSERT ON t", "Expected BEFORE, AFTER, ERROR but instead found "
       "DURING", 1, 19},
      {"CREATE TRIGGER tr AFTER MERGE ON t", "Expected ALL, INSERT, UPDATE, DELETE, LOAD UPDATE "
       "but instead found MERGE", 1, 25},
      {"CREATE TRIGGER tr AFTER UPDATE OF a, b ON t AT 1 WHEN a > 1 END",
       "Expected BEGIN but instead found END", 1, 61},
      {"IMPORT TABLE t FROM f IN STORE s FORMAT XML DELIMITER CHAR ','",
       "Expected end of expression but instead found DELIMITER", 1, 45},
      {"EXPORT TABLE t TO f IN STORE s FORMAT CSV", "Expected DELIMITED, XML but instead found CSV",
       1, 39},
      {"EXPORT TABLE t TO f IN STORE s USE HEADERS",
       "Expected end of expression but instead found USE", 1, 32},
      {"RENAME SEQUENCE q", "Expected DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, "
       "JOB, TABLE, VIEW, INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE, FILE but instead found "
       "SEQUENCE", 1, 8},
      {"CREATE VIEW v SELECT a FROM t", "Expected AS but instead found SELECT", 1, 15},
      {"CREATE VIEW v AS SELECT a FROM t WITH OPTION", "Expected CHECK but instead found OPTION",
       1, 39},
      // Routines: the header, the body and what follows it.
      {"CREATE FUNCTION 1", "Expected function name but instead found 1", 1, 17},
      {"CREATE FUNCTION f (a INTEGER) ABORT", "Expected RETURNS but instead found ABORT", 1, 31},
      {"CREATE FUNCTION f RETURNS BEGIN END", "Expected data type but instead found BEGIN", 1,
       27},
      {"CREATE FUNCTION f RETURNS INTEGER ABORT", "Expected BEGIN but instead found ABORT", 1, 35},
      {"CREATE FUNCTION f RETURNS INTEGER BEGIN RETURN 1 END",
       "Expected ; but instead found END", 1, 50},
      {"CREATE FUNCTION f RETURNS INTEGER BEGIN DECLARE c CURSOR WITH RETURN FOR s; END",
       "Invalid expression WITH found, result cursor declarations not allowed", 1, 58},
      {"CREATE PROCEDURE p\nBEGIN\n  RETURN 1;\nEND",
       "Invalid expression RETURN found, RETURN statement not allowed", 3, 3},
      {"CREATE PROCEDURE p (a) BEGIN END", "Expected data type but instead found )", 1, 22},
      {"CREATE PROCEDURE p (IN 1 INTEGER)", "Expected parameter name but instead found 1", 1, 24},
      {"CREATE PROCEDURE p EXTERNAL m", "Expected NAME but instead found m", 1, 29},
      {"CREATE PROCEDURE p EXTERNAL NAME 'm'", "Expected module name but instead found 'm'", 1,
       34},
      {"CREATE PROCEDURE p BEGIN ABORT; END;;", "Expected end of expression but instead found ;",
       1, 37},
      {"CREATE PROCEDURE p BEGIN USE db; END",
       "Invalid expression USE found, database operations not allowed", 1, 26},
      {"CREATE PROCEDURE p BEGIN ABORT; END\nDESCRIPTION", "Missing expression", 2, 11},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN RETRY; END",
       "Invalid expression RETRY found, exception handling statements and functions not allowed",
       1, 43},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN RAISE; END",
       "Invalid expression ; found, exception handling statements and functions not allowed", 1,
       48},
      {"CREATE TRIGGER tr BEFORE DELETE ON t WHEN ERRORMSG() = '' BEGIN END",
       "Invalid expression ERRORMSG found, exception handling statements and functions not "
       "allowed",
       1, 43},
      {"CREATE TRIGGER tr AFTER DELETE ON t BEGIN ABORT END", "Expected ; but instead found END",
       1, 49},
      {"ALTER TRIGGER tr AFTER ALL ON t BEGIN END junk",
       "Expected end of expression but instead found junk", 1, 43},
      {"CREATE TRIGGER tr AFTER ALL ON t WHEN a BEGIN\n  DECLARE x INTEGER;\n  SET x = 1;\n"
       "  DECLARE y INTEGER;\nEND",
       "Invalid expression DECLARE found, declarations not allowed", 4, 3},
      // File and store names are names; a string is none.
      {"IMPORT TABLE t FROM 'a.csv' IN STORE s", "Expected file name but instead found 'a.csv'",
       1, 21},
      {"EXPORT TABLE t TO f IN STORE 's'", "Expected store name but instead found 's'", 1, 30},
      {"IMPORT TABLE t FROM f IN s", "Expected STORE but instead found s", 1, 26},
      {"IMPORT TABLE t FROM f IN STORE s ENCODING UTF8",
       "Expected AUTO, ANSI, UNICODE but instead found UTF8", 1, 43},
      {"EXPORT TABLE t TO f IN STORE s MAX 5", "Expected ROWS but instead found 5", 1, 36},
      {"OPTIMIZE TABLE t USING 'ix'", "Expected index name but instead found 'ix'", 1, 24},
      {"REPAIR TABLE t STRUCTURE", "Missing ONLY", 1, 24},
      {"ENABLE TRIGGER tr t", "Expected ON but instead found t", 1, 19},
      {"DROP INDEX ix ON t", "Expected FROM but instead found ON", 1, 15},
      {"RENAME INDEX ix FROM t TO iy", "Expected ON but instead found FROM", 1, 17},
      {"RENAME VIEW v AS w", "Expected TO but instead found AS", 1, 15},
      {"CREATE TEXT INDEX tx ON t (a, b)", "Expected ) but instead found ,", 1, 29},
      {"CREATE TEXT INDEX tx ON t (a) FILTER COLUMN k", "Expected TYPE but instead found COLUMN",
       1, 38},
      {"CREATE INDEX ix t (a)", "Expected ON but instead found t", 1, 17},
      {"CREATE TABLE t (a INT GENERATED ALWAYS AS IDENTITY (INCREMENT BY 1))",
       "Expected START but instead found INCREMENT", 1, 53},
      {"CREATE TABLE t (a INT NOT NULL ERROR CODE 1)", "Expected MESSAGE but instead found )", 1,
       44},
      {"CREATE TABLE t (a INT) PUBLISH SIZE 5", "Expected BLOCK, COMPRESSION but instead found "
       "SIZE", 1, 32},
      {"CREATE TABLE t (a INT, FOREIGN KEY (a) p (x))",
       "Expected REFERENCES but instead found p", 1, 40},
      {"CREATE TABLE t (a INT, FOREIGN KEY (a) REFERENCES p ON DELETE CASCADE)",
       "Expected ( but instead found ON", 1, 53},
      {"CREATE TABLE t (a INT REFERENCES p (x) ON UPDATE CASCADE ON UPDATE CASCADE)",
       "Expected DELETE but instead found UPDATE", 1, 61},
      {"CREATE TABLE t (a INT REFERENCES p (x) ON DELETE NO WAY)",
       "Expected ACTION but instead found WAY", 1, 53},
      {"CREATE TABLE t (a INT REFERENCES p (x) ON DELETE DROP)",
       "Expected CASCADE, SET, RESTRICT, NO but instead found DROP", 1, 50},
      {"ALTER TABLE t DROP CHECK", "Expected CONSTRAINT but instead found CHECK", 1, 20},
      {"ALTER TABLE t ALTER a RESTART 5", "Expected WITH but instead found 5", 1, 31},
      {"CREATE TEMPORARY VIEW v", "Expected TABLE but instead found VIEW", 1, 18},
      {"ALTER TEMPORARY TABLE t", "Expected DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD "
       "GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE but instead found "
       "TEMPORARY", 1, 7},
      {"CREATE TABLE t (a INT) AS SELECT a FROM s", "Expected end of expression but instead "
       "found AS", 1, 24},
      // Table options keep their order.
      {"CREATE TABLE t (a INT) UNENCRYPTED READONLY",
       "Expected end of expression but instead found READONLY", 1, 36},
  };
  for (const Case& c : cases) {
    // Each statement is parsed from scratch, so one row cannot influence the next, and all three
    // checks run even if the first of them fails.
    const ParseError e = CatalogStatementError(c.text);
    EXPECT_EQ(c.message, e.message) << c.text;
    EXPECT_EQ(c.line, e.line) << c.text;
    EXPECT_EQ(c.column, e.column) << c.text;
  }
}

}  // namespace
}  // namespace kvn
