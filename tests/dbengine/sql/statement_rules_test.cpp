// The statement and routine rules on parsed statements: INSERT, UPDATE and DELETE against the
// manual's tables, CREATE and ALTER with their option values, IMPORT and EXPORT, procedures,
// functions and triggers with their declarations, assignments and procedural statements, and
// the administration statements on trees built by hand.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "manual_catalog_fixture.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::ManualCatalogExpression;
using test::ManualCatalogFixture;
using test::StatementCase;

const char* const kCharacterExpected =
    "Expected Char, GUID, or VarChar expression but instead found ";
const char* const kIntegerExpected =
    "Expected SmallInt, Integer, or BigInt expression but instead found ";
const char* const kNumericExpected =
    "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found ";

void ExpectMessages(const StatementCase* cases, std::size_t count, std::int32_t options) {
  for (std::size_t i = 0; i < count; ++i) {
    ManualCatalogFixture f(cases[i].text, options);
    EXPECT_EQ(cases[i].message, f.Run()) << cases[i].text;
  }
}

const StatementCase kDataStatements[] = {
    {"INSERT INTO Contents (_Book, _Chapter, _Page) VALUES ('a', 'b')",
     "Invalid expression ('a', 'b') found, the number of INSERT values does not match the "
     "number of columns"},
    {"INSERT INTO Contents (_Book, _Chapter, _Page) SELECT _fkUser, _fkUser FROM Documents",
     "Invalid expression _fkUser, _fkUser found, the number of INSERT values does not match the "
     "number of columns"},
    {"INSERT INTO Contents (_Book, _Chapter) SELECT _fkUser, _fkUser FROM Documents", ""},
    {"INSERT INTO Contents (_Book, _Title) VALUES ('a', 'b'), ('c', 'd')", ""},
    {"INSERT INTO Customers VALUES (1, 'Ann')", ""},
    {"INSERT INTO Customers VALUES (1)",
     "Invalid expression (1) found, the number of INSERT values does not match the number of "
     "columns"},
    {"INSERT INTO Customers (Name) VALUES (12)",
     "Expected NULL, Char, GUID, or VarChar expression but instead found 12"},
    {"INSERT INTO Nowhere VALUES (1)", "unknown table Nowhere"},
    {"UPDATE Contents SET 1 = 2", "Expected column name expression but instead found 1"},
    {"UPDATE Contents SET (_Book, _Title) = ('a', 'b') WHERE _ID = 1", ""},
    {"UPDATE Contents SET (_Book, 1) = ('a', 'b')",
     "Expected column name expression but instead found 1"},
    {"UPDATE Contents c SET c._Sort = c._Sort + 1 WHERE c._Link = 0", ""},
    {"UPDATE Contents SET _Developer = 'x'",
     "Expected NULL, Boolean, SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"DELETE FROM Contents WHERE _Title", "Expected Boolean expression but instead found _Title"},
    {"DELETE FROM Contents WHERE _Developer", ""},
};

TEST(StatementRules, DataStatements) {
  ExpectMessages(kDataStatements, std::size(kDataStatements),
                 kSessionStatementOptions | kAllowRowValues);
}

TEST(StatementRules, DynamicParametersOfInsertAreInOut) {
  ManualCatalogFixture f("INSERT INTO Customers (ID, Name) VALUES (?, ?)");
  EXPECT_EQ("", f.Run());
  const TKVNExprToken* parameters = f.expression.Tree->Item(0)->Item(kQueryParameters);
  ASSERT_EQ(2, parameters->ItemCount());
  EXPECT_EQ(kParamInOut, parameters->Item(0)->Code);
  EXPECT_EQ(kTypeInteger, parameters->Item(0)->DataType);
  EXPECT_EQ(kParamInOut, parameters->Item(1)->Code);
  EXPECT_EQ(kTypeCharacter, parameters->Item(1)->DataType);
  EXPECT_EQ(kParamIn, f.validator.NewParameterCode);

  ManualCatalogFixture g("UPDATE Contents SET _Title = ? WHERE _ID = ?");
  EXPECT_EQ("", g.Run());
  const TKVNExprToken* update_parameters = g.expression.Tree->Item(0)->Item(kQueryParameters);
  ASSERT_EQ(2, update_parameters->ItemCount());
  EXPECT_EQ(kParamIn, update_parameters->Item(0)->Code);
  EXPECT_EQ(kTypeCharacter, update_parameters->Item(0)->DataType);
}

TEST(StatementRules, InsertWithoutColumnsTakesTheTablesColumns) {
  ManualCatalogFixture f("INSERT INTO Customers SELECT _ID, _Title FROM Contents");
  EXPECT_EQ("", f.Run());
  EXPECT_EQ(2, f.expression.Tree->Item(0)->Item(kQuerySelectList)->ItemCount());
}

TEST(StatementRules, WhereOfUpdateAndDeleteIsPlacedOnTheTarget) {
  ManualCatalogFixture f("DELETE FROM Contents WHERE _ID = 17 AND _Developer");
  EXPECT_EQ("", f.Run());
  const TKVNExprToken* query = f.expression.Tree->Item(0);
  // An AND on one table moves whole.
  const TKVNExprToken* conditions = query->Item(kQueryFrom)->Item(0)->Item(kFromConditions);
  ASSERT_EQ(1, conditions->ItemCount());
  EXPECT_EQ("_ID = 17 AND _Developer = TRUE", ManualCatalogExpression::Print(conditions->Item(0)));
  EXPECT_EQ(0, query->Item(kQueryWhere)->ItemCount());
  EXPECT_EQ(0, f.validator.FilterMode);
}

const StatementCase kCatalogStatements[] = {
    {"CREATE TABLE T (A INTEGER NOT NULL ERROR CODE 9999 MESSAGE 'm')",
     "Invalid expression 9999 found, an invalid error code was specified, the error code must be "
     "greater than or equal to 10000"},
    {"CREATE TABLE T (A INTEGER NOT NULL ERROR CODE 10000 MESSAGE 'm')", ""},
    {"CREATE TABLE T (A INTEGER NOT NULL ERROR CODE 10000 MESSAGE 7)",
     "Expected Char, GUID, or VarChar expression but instead found 7"},
    {"CREATE TABLE T (A INTEGER NOT NULL ERROR CODE 'x' MESSAGE 'm')",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"CREATE TABLE T (A INTEGER NOT NULL ERROR CODE V MESSAGE 'm')",
     "Expected constant value expression but instead found V"},
    {"CREATE TABLE T (A VARCHAR(10) GENERATED ALWAYS AS IDENTITY)",
     "Expected SmallInt, Integer, or BigInt expression but instead found A"},
    {"CREATE TABLE T (A INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 5, INCREMENT BY 2))",
     ""},
    {"CREATE TABLE T (A INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 'x'))",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"CREATE TABLE T (A INTEGER COMPRESSION 'x')",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"CREATE TABLE T (A INTEGER DESCRIPTION 5)",
     "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"CREATE TABLE T (A INTEGER, CONSTRAINT PK PRIMARY KEY (A) ERROR CODE 5 MESSAGE 'x')",
     "Invalid expression 5 found, an invalid error code was specified, the error code must be "
     "greater than or equal to 10000"},
    {"CREATE TABLE T (A INTEGER, CONSTRAINT PK PRIMARY KEY (A) DESCRIPTION 5)",
     "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"CREATE TABLE T (A INTEGER) DESCRIPTION 'd' VERSION 1.5 INDEX PAGE SIZE 'big'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'big'"},
    {"CREATE TABLE T (A INTEGER) VERSION 'v'",
     "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found 'v'"},
    {"CREATE TABLE T (A INTEGER) MAX ROW BUFFER SIZE 10 ATTRIBUTES 3",
     "Expected Char, GUID, or VarChar expression but instead found 3"},
    {"CREATE TABLE T (A VARCHAR(0))",
     "Invalid expression 0 found, an invalid length was specified"},
    {"CREATE TABLE T (A, B) AS SELECT _ID FROM Contents WITH DATA",
     "Invalid expression _ID found, the number of query columns does not match the number of "
     "defined columns for the table"},
    {"CREATE TABLE T (A, B) AS SELECT _ID, _Title FROM Contents WITH DATA", ""},
    {"CREATE TABLE T AS SELECT _ID, _Title FROM Contents WITH NO DATA", ""},
    {"ALTER TABLE Contents ALTER CONSTRAINT PK DESCRIPTION 5",
     "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"ALTER TABLE Contents ALTER CONSTRAINT PK DESCRIPTION 'fine'", ""},
    {"ALTER TABLE Contents ALTER CONSTRAINT PK AS PRIMARY KEY (_ID) ERROR CODE 1 MESSAGE 'm'",
     "Invalid expression 1 found, an invalid error code was specified, the error code must be "
     "greater than or equal to 10000"},
    {"ALTER TABLE Contents ALTER COLUMN _Sort MOVE TO 'x'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"ALTER TABLE Contents ALTER _Sort RESTART WITH 'x'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"ALTER TABLE Contents ALTER _Sort DESCRIPTION 1",
     "Expected Char, GUID, or VarChar expression but instead found 1"},
    {"ALTER TABLE Contents ADD COLUMN X INTEGER AT 'x'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"ALTER TABLE Contents ALTER _Sort AS BIGINT DESCRIPTION 'd', DROP COLUMN _Link, ADD Y "
     "INTEGER AT 2",
     ""},
    {"ALTER TABLE Contents ADD CONSTRAINT U UNIQUE (_Title) ERROR CODE 5 MESSAGE 'm'",
     "Invalid expression 5 found, an invalid error code was specified, the error code must be "
     "greater than or equal to 10000"},
    {"CREATE TABLE T (LIKE Contents INCLUDING DEFAULTS, A INTEGER)", ""},
    {"ALTER TABLE Contents BLOB BLOCK SIZE 'x'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"CREATE VIEW V AS SELECT _Title FROM Contents DESCRIPTION 'd' VERSION 'x'",
     "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found 'x'"},
    {"CREATE VIEW V AS SELECT NULL FROM Contents",
     "Invalid expression NULL found, a constant NULL value is not allowed as a SELECT expression"},
    {"CREATE VIEW V AS SELECT _Title FROM Contents ATTRIBUTES 'a'", ""},
    {"CREATE INDEX I ON Contents (_Title) DESCRIPTION 1",
     "Expected Char, GUID, or VarChar expression but instead found 1"},
    {"CREATE TEXT INDEX I ON Documents (_Document) DESCRIPTION 'd' INDEXED WORD LENGTH 'x'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"CREATE FUNCTION F (IN X INTEGER) RETURNS INTEGER BEGIN RETURN 'x'; END",
     "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, "
     "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
     "expression but instead found 'x'"},
    {"CREATE FUNCTION F (IN X INTEGER) RETURNS INTEGER BEGIN RETURN X + 1; END", ""},
    {"CREATE FUNCTION F () RETURNS INTEGER BEGIN RETURN 1; END DESCRIPTION 'd' VERSION 'v'",
     "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found 'v'"},
    {"CREATE FUNCTION F (IN X INTEGER) RETURNS INTEGER EXTERNAL NAME M", ""},
    {"CREATE FUNCTION F (IN X INTEGER, IN x CHAR(2)) RETURNS INTEGER EXTERNAL NAME M",
     "Invalid expression x found, duplicate variable declaration x found"},
    {"CREATE FUNCTION F (IN N INTEGER) RETURNS INTEGER BEGIN RETURN F(N - 1) + Twice(N); END", ""},
    {"CREATE FUNCTION F (IN N INTEGER) RETURNS INTEGER BEGIN RETURN F(N, 1); END",
     "Invalid expression F(N) found, invalid number of parameters specified"},
};

TEST(StatementRules, CatalogStatements) {
  ExpectMessages(kCatalogStatements, std::size(kCatalogStatements), kCatalogStatementOptions);
}

const StatementCase kImportExport[] = {
    {"IMPORT TABLE Contents FROM \"f.txt\" IN STORE S DELIMITER CHAR ''",
     "Invalid expression '' found, the delimiter character cannot be empty"},
    {"IMPORT TABLE Contents FROM \"f.txt\" IN STORE S QUOTE CHAR ''",
     "Invalid expression '' found, the quote character cannot be empty"},
    {"EXPORT TABLE Contents TO \"f.txt\" IN STORE S DECIMAL CHAR ''",
     "Invalid expression '' found, the decimal character cannot be empty"},
    {"EXPORT TABLE Contents TO \"f.txt\" IN STORE S DELIMITER CHAR ';' QUOTE CHAR '\"' DATE FORMAT "
     "'yyyy-mm-dd' TIME FORMAT 'hh:mm' AM LITERAL 'am' PM LITERAL 'pm' DECIMAL CHAR ',' BOOLEAN "
     "TRUE LITERAL 'Y' FALSE LITERAL 'N' INCLUDE HEADERS MAX ROWS -5",
     ""},
    {"EXPORT TABLE Contents TO \"f.txt\" IN STORE S DATE FORMAT 5",
     "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"EXPORT TABLE Contents TO \"f.txt\" IN STORE S TIME FORMAT 'hh' AM LITERAL 1 PM LITERAL 'p'",
     "Expected Char, GUID, or VarChar expression but instead found 1"},
    {"IMPORT TABLE Contents FROM \"f.txt\" IN STORE S BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 0",
     "Expected Char, GUID, or VarChar expression but instead found 0"},
    {"IMPORT TABLE Contents FROM \"f.txt\" IN STORE S MAX ROWS 'x'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"IMPORT TABLE Contents FROM \"f.txt\" IN STORE S MAX ROWS V",
     "Expected constant value or unary operator expression but instead found V"},
};

TEST(StatementRules, ImportAndExport) {
  ExpectMessages(kImportExport, std::size(kImportExport), kSessionStatementOptions);
}

const StatementCase kTriggers[] = {
    {"CREATE TRIGGER T BEFORE INSERT ON Contents BEGIN SET NewRow._Title = 'x'; END", ""},
    {"CREATE TRIGGER T AFTER INSERT ON Contents BEGIN SET NewRow._Title = 'x'; END",
     "Invalid expression NewRow._Title found, a value cannot be assigned to this column "
     "reference"},
    {"CREATE TRIGGER T BEFORE UPDATE ON Contents BEGIN SET OldRow._Title = 'x'; END",
     "Invalid expression OldRow._Title found, a value cannot be assigned to this column "
     "reference"},
    {"CREATE TRIGGER T BEFORE LOAD UPDATE ON Contents BEGIN SET OldRow._Title = 'x'; END", ""},
    {"CREATE TRIGGER T ERROR UPDATE ON Contents BEGIN SET NewRow._Sort = 1; END", ""},
    {"CREATE TRIGGER T BEFORE INSERT ON Contents WHEN NewRow._Sort > 1 BEGIN SET "
     "NewRow._Sort = 1; END DESCRIPTION 'd'",
     ""},
    {"CREATE TRIGGER T BEFORE INSERT ON Contents WHEN 'x' BEGIN SET NewRow._Sort = 1; END",
     "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"CREATE TRIGGER T BEFORE INSERT ON Contents BEGIN SET NewRow._Sort = 1; END DESCRIPTION 2",
     "Expected Char, GUID, or VarChar expression but instead found 2"},
};

TEST(StatementRules, Triggers) {
  ExpectMessages(kTriggers, std::size(kTriggers), kCatalogStatementOptions);
}

// Procedure bodies: CREATE PROCEDURE P (IN I INTEGER, OUT O INTEGER, INOUT B INTEGER) and the
// declarations below (the cursor C declares its statement S), then the statements of a case.
std::string Procedure(const std::string& statements) {
  return "CREATE PROCEDURE P (IN I INTEGER, OUT O INTEGER, INOUT B INTEGER) BEGIN DECLARE C "
         "CURSOR FOR S; DECLARE S2 STATEMENT; DECLARE V INTEGER DEFAULT 1; DECLARE T VARCHAR(20); "
         "DECLARE A INTEGER ARRAY[3]; DECLARE L INTEGER ARRAY[5]; DECLARE D DECIMAL; " +
         statements + " END";
}

const StatementCase kProcedureStatements[] = {
    {"SET O = 1; SET B = B + 1; SET V = I;", ""},
    {"SET I = 1;", "Invalid expression I found, a value cannot be assigned to an INPUT parameter"},
    {"SET V = 'x';",
     "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, "
     "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
     "expression but instead found 'x'"},
    {"SET A = L;", "Invalid expression L found, maximum array cardinality exceeded"},
    {"SET L = A; SET A[1] = V; SET V = A[2];", ""},
    {"SET A = 1;", "Invalid expression 1 found, invalid array assignment"},
    {"SET V = A;", "Invalid expression A found, invalid array assignment"},
    {"SET 5 = 1;",
     "Expected parameter name, array variable name, array variable element name, variable name, "
     "or column name expression but instead found 5"},
    {"SET Unknown = 1;",
     "Expected array variable name, array variable element name, or variable name expression "
     "but instead found Unknown"},
    {"FETCH FROM C INTO V, T;", ""},
    {"FETCH FROM C ('a', 'b') INTO V;",
     "Invalid expression 'b' found, the number of FETCH target variables does not match the "
     "number of columns"},
    {"FETCH FROM C (1) INTO V;", "Expected Char, GUID, or VarChar expression but instead found 1"},
    {"FETCH ABSOLUTE 'x' FROM C INTO V;",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    // FETCH reads its targets as variables only.
    {"FETCH RELATIVE 2 FROM C INTO I;",
     "Invalid expression I found, the referenced variable does not exist"},
    {"FETCH NEXT FROM C INTO A;", ""},
    {"INSERT INTO C ('a', 'b') VALUES (1);",
     "Invalid expression 'b' found, the number of INSERT values does not match the number of "
     "columns"},
    {"INSERT INTO C ('a') VALUES (1); UPDATE C SET 'a' = 2; DELETE FROM C;", ""},
    {"UPDATE C SET 5 = 2;", "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"OPEN C USING V, T; CLOSE C; REFRESH C; PREPARE S FROM T; EXECUTE S USING V; UNPREPARE S; "
     "PREPARE S2 FROM 'SELECT 1'; EXECUTE S2;",
     ""},
    {"OPEN Nope;", "Invalid expression Nope found, the referenced cursor does not exist"},
    {"PREPARE S FROM 5;", "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"EXECUTE IMMEDIATE V;", "Expected Char, GUID, or VarChar expression but instead found V"},
    {"EXECUTE IMMEDIATE 'DELETE FROM Contents' USING V;", ""},
    {"RAISE ERROR CODE 'x' MESSAGE 'm';",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"RAISE ERROR CODE 10 MESSAGE 5;",
     "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"IF 'x' THEN SET V = 1; END IF;",
     "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"IF V = 1 THEN SET V = 2; ELSEIF V THEN SET V = 3; ELSE SET V = 'x'; END IF;",
     "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, "
     "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
     "expression but instead found 'x'"},
    {"CASE V WHEN 1 THEN SET T = 'one'; WHEN 'x' THEN SET T = 'x'; END CASE;",
     "Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, "
     "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
     "expression but instead found 'x'"},
    {"WHILE T DO SET V = V + 1; END WHILE;",
     "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found T"},
    {"REPEAT SET V = V + 1; UNTIL V > 3 END REPEAT;", ""},
    {"Outer: LOOP SET V = V + 1; IF V > 3 THEN LEAVE Outer; END IF; ITERATE Outer; END LOOP Outer;",
     ""},
    {"LEAVE Nowhere;", "Invalid expression Nowhere found, the referenced label does not exist"},
    {"SET LOG MESSAGE TO 5;",
     "Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found 5"},
    {"SET STATUS MESSAGE TO T; SET PROGRESS TO 50;", ""},
    {"SET PROGRESS TO T;",
     "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found T"},
    {"START TRANSACTION ON TABLES 'Contents', 'Documents'; COMMIT; ROLLBACK;", ""},
    {"START TRANSACTION ON TABLES 'Contents', 5;",
     "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"CALL AddOrder(1, D); CALL Touch; CALL P(1, V, B);", ""},
    {"CALL AddOrder(1, D, 3);",
     "Invalid expression AddOrder found, invalid number of parameters specified"},
    {"CALL AddOrder;", "Invalid expression AddOrder found, invalid number of parameters specified"},
    {"CALL AddOrder('x');",
     "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Month, Interval Year, "
     "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
     "expression but instead found 'x'"},
    {"CALL P(1, 2, 3, 4);", "Invalid expression P found, invalid number of parameters specified"},
    {"CALL Missing(1);", "unknown procedure Missing"},
    {"BEGIN DECLARE V VARCHAR(3); SET V = 'abc'; END;", ""},
};

TEST(StatementRules, ProceduralStatements) {
  for (const StatementCase& c : kProcedureStatements) {
    ManualCatalogFixture f(Procedure(c.text), kCatalogStatementOptions);
    EXPECT_EQ(c.message, f.Run()) << c.text;
  }
}

const StatementCase kDeclarations[] = {
    {"CREATE PROCEDURE P (IN X INTEGER) BEGIN DECLARE X INTEGER; END",
     "Invalid expression X found, duplicate variable declaration X found"},
    {"CREATE PROCEDURE P () BEGIN DECLARE A, B INTEGER; DECLARE b CHAR(2); END",
     "Invalid expression b found, duplicate variable declaration b found"},
    {"CREATE PROCEDURE P () BEGIN DECLARE A INTEGER; BEGIN DECLARE A CHAR(2); END; END", ""},
    {"CREATE PROCEDURE P () BEGIN DECLARE C CURSOR FOR S1; DECLARE C CURSOR FOR S2; END",
     "Invalid expression C found, duplicate cursor declaration C found"},
    {"CREATE PROCEDURE P () BEGIN DECLARE S1, S1 STATEMENT; END",
     "Invalid expression S1 found, duplicate statement declaration S1 found"},
    {"CREATE PROCEDURE P () BEGIN DECLARE C1 CURSOR FOR S1; DECLARE C2 CURSOR FOR S1; END",
     "Invalid expression S1 found, duplicate statement declaration S1 found"},
    {"CREATE PROCEDURE P () BEGIN DECLARE C1 CURSOR WITH RETURN FOR S1; DECLARE C2 CURSOR WITH "
     "RETURN FOR S2; END",
     "Invalid expression C2 found, duplicate result cursor declaration C2 found"},
    {"CREATE PROCEDURE P () BEGIN DECLARE C1 CURSOR WITH RETURN FOR S1; BEGIN DECLARE C2 CURSOR "
     "WITH RETURN FOR S2; END; END",
     "Invalid expression C2 found, duplicate result cursor declaration C2 found"},
    {"CREATE PROCEDURE P () BEGIN DECLARE C1 CURSOR WITH RETURN FOR S1; DECLARE C2 CURSOR "
     "WITHOUT RETURN FOR S2; END",
     ""},
    {"CREATE PROCEDURE P () BEGIN DECLARE A INTEGER ARRAY['x']; END",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"CREATE PROCEDURE P () BEGIN DECLARE A VARCHAR(0); END",
     "Invalid expression 0 found, an invalid length was specified"},
    {"CREATE PROCEDURE P () BEGIN DECLARE A INTEGER DEFAULT Nothing; END",
     "Expected array variable name, array variable element name, or variable name expression "
     "but instead found Nothing"},
    {"CREATE PROCEDURE P (IN N INTEGER) EXTERNAL NAME M", ""},
};

TEST(StatementRules, Declarations) {
  ExpectMessages(kDeclarations, std::size(kDeclarations), kCatalogStatementOptions);
}

TEST(StatementRules, AResultCursorIsRecordedOnItsRoutine) {
  ManualCatalogFixture f("CREATE PROCEDURE P () BEGIN DECLARE C1 CURSOR WITH RETURN FOR S1; END",
                         kCatalogStatementOptions);
  EXPECT_EQ("", f.Run());
  const TKVNExprToken* procedure = f.expression.Tree->Item(0);
  const TKVNExprToken* recorded = procedure->Item(3);
  ASSERT_NE(nullptr, recorded);
  EXPECT_EQ(kKindStatementName, recorded->Kind);
  EXPECT_EQ("S1", recorded->Name);
  EXPECT_NE(nullptr, recorded->Bound);
}

TEST(StatementRules, ParametersAndVariablesTakeTheirDeclaredTypes) {
  ManualCatalogFixture f(
      "CREATE PROCEDURE P (IN X VARCHAR(30)) BEGIN DECLARE V, W DECIMAL(3); CALL AddOrder(1, V); "
      "END",
      kCatalogStatementOptions);
  EXPECT_EQ("", f.Run());
  const TKVNExprToken* procedure = f.expression.Tree->Item(0);
  const TKVNExprToken* parameter = procedure->Item(0)->Item(0);
  EXPECT_EQ(kTypeCharacter, parameter->DataType);
  EXPECT_EQ(30, parameter->Length);
  const TKVNExprToken* names = procedure->Item(5)->Item(0)->Item(0)->Item(0);
  EXPECT_EQ(kTypeDecimal, names->Item(1)->DataType);
  EXPECT_EQ(std::vector<std::string>{"AddOrder"}, f.expression.procedure_refs);
}

const StatementCase kConfigurationStatements[] = {
    {"CREATE DATABASE d PATH 'data' ENCRYPTED CATALOG DESCRIPTION 'main' ATTRIBUTES 'a=1'", ""},
    {"CREATE DATABASE d PATH 5", "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"ALTER DATABASE d IN MEMORY ATTRIBUTES 1",
     "Expected Char, GUID, or VarChar expression but instead found 1"},
    {"CREATE USER bob PASSWORD 5",
     "Expected Char, GUID, or VarChar expression but instead found PASSWORD value"},
    {"CREATE ROLE Admins DESCRIPTION 'all' ATTRIBUTES 1",
     "Expected Char, GUID, or VarChar expression but instead found 1"},
    {"CREATE MODULE m PATH 'p' DESCRIPTION 2",
     "Expected Char, GUID, or VarChar expression but instead found 2"},
    {"CREATE TEXT FILTER f TYPE 1 MODULE m",
     "Expected Char, GUID, or VarChar expression but instead found 1"},
    {"ALTER TEXT FILTER f DESCRIPTION 1", ""},
    {"CREATE WORD GENERATOR g MODULE m DESCRIPTION 3",
     "Expected Char, GUID, or VarChar expression but instead found 3"},
    {"CREATE MIGRATOR mg MODULE m DESCRIPTION 'fine'", ""},
    {"CREATE STORE s AS LOCAL PATH 5",
     "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"CREATE STORE r AS REMOTE HOST 'h' PORT 12 USER u PASSWORD 'pw' STORE s TIMEOUT 30 PING 5 "
     "DESCRIPTION 'd'",
     ""},
    {"CREATE STORE r AS REMOTE ADDRESS 1 PORT 12 USER u PASSWORD 'pw' STORE s",
     "Expected Char, GUID, or VarChar expression but instead found 1"},
    {"CREATE JOB j RUN AS u FROM DATE '2026-01-01' TO DATE '2026-12-31' EVERY 30 MINUTES BETWEEN "
     "TIME '08:00:00' AND TIME '09:00:00' CATEGORY 'c' BEGIN USE Manual; END DESCRIPTION 'd' "
     "VERSION 1.1",
     ""},
    {"CREATE JOB j RUN AS u FROM DATE '2026-01-01' TO DATE '2026-12-31' EVERY 'x' MINUTES BETWEEN "
     "TIME '08:00:00' AND TIME '09:00:00' BEGIN END",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"CREATE JOB j RUN AS u FROM 1 TO DATE '2026-12-31' DAILY BETWEEN TIME '08:00:00' AND TIME "
     "'09:00:00' BEGIN END",
     "Expected Date expression but instead found 1"},
    {"CREATE JOB j RUN AS u FROM DATE '2026-01-01' TO DATE '2026-12-31' MONTHLY ON DAY 'x' OF Jan "
     "BETWEEN TIME '08:00:00' AND TIME '09:00:00' BEGIN END",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"CREATE JOB j RUN AS u FROM DATE '2026-01-01' TO DATE '2026-12-31' DAILY BETWEEN 8 AND TIME "
     "'09:00:00' BEGIN END",
     "Expected Time expression but instead found 8"},
    {"CREATE JOB j RUN AS u FROM DATE '2026-01-01' TO DATE '2026-12-31' DAILY BETWEEN TIME "
     "'08:00:00' AND TIME '09:00:00' BEGIN END VERSION 'v'",
     "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found 'v'"},
    {"BACKUP DATABASE d AS b TO STORE s DESCRIPTION 'nightly' COMPRESSION 5 INCLUDE CATALOG", ""},
    {"BACKUP DATABASE d AS b TO STORE s DESCRIPTION 5",
     "Expected Char, GUID, or VarChar expression but instead found 5"},
    {"SAVE UPDATES FOR DATABASE d AS u TO STORE s DESCRIPTION 'd' COMPRESSION 'x'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"DISCONNECT SERVER SESSION 'x'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
    {"REMOVE SERVER SESSION 5", ""},
    {"MIGRATE DATABASE FROM mg USING Level = 5, Mode = 'fast' WITH DATA", ""},
    {"MIGRATE DATABASE FROM mg USING Level = x",
     "Expected constant value expression but instead found x"},
};

TEST(StatementRules, ConfigurationAndAdministrationStatements) {
  ExpectMessages(kConfigurationStatements, std::size(kConfigurationStatements),
                 kSessionStatementOptions);
  ManualCatalogFixture job(kConfigurationStatements[13].text, kSessionStatementOptions);
  EXPECT_EQ("", job.Run());
  EXPECT_EQ(1, job.expression.entered);
}

// A PASSWORD value of the wrong kind is refused without its text in the message.
TEST(StatementRules, PasswordValuesNeverReachTheMessage) {
  const StatementCase cases[] = {
      {"CREATE USER u PASSWORD 98765432", "PASSWORD value"},
      {"ALTER USER u PASSWORD 98765432", "PASSWORD value"},
      {"CREATE STORE r AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 98765432 STORE s",
       "PASSWORD value"},
      {"CREATE STORE r AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'p' STORE s "
       "ENCRYPTED WITH PASSWORD 98765432",
       "PASSWORD value"},
  };
  for (const StatementCase& c : cases) {
    ManualCatalogFixture f(c.text, kSessionStatementOptions);
    const std::string message = f.Run();
    EXPECT_EQ(std::string::npos, message.find("98765432")) << c.text;
    EXPECT_NE(std::string::npos, message.find(c.message)) << c.text << ": " << message;
  }
}

// A stored routine text is validated as its own root.
TEST(StatementRules, RoutineTextsAreValidatedAsRoots) {
  ManualCatalogFixture script("");
  script.expression.SetText(
      "SCRIPT (IN X INTEGER) BEGIN DECLARE C CURSOR WITH RETURN FOR S; DECLARE V INTEGER; SET V "
      "= X; USE Manual; END");
  script.parser.Initialize(script.expression);
  script.expression.Tree = script.parser.ParseScript(kScriptOptions);
  script.Validate();
  EXPECT_EQ(1, script.expression.entered);
  EXPECT_NE(nullptr, script.expression.Tree->Item(3));  // the result cursor

  ManualCatalogFixture function("");
  function.expression.SetText("FUNCTION F (IN X INTEGER) RETURNS DATE BEGIN RETURN X; END");
  function.parser.Initialize(function.expression);
  function.expression.Tree = function.parser.ParseFunction(kFunctionOptions);
  EXPECT_EQ("Expected NULL or Date expression but instead found X",
            test::ErrorOf([&] {
              function.Validate();
              return static_cast<TKVNExprToken*>(nullptr);
            }).message);

  ManualCatalogFixture trigger("");
  trigger.expression.SetText("TRIGGER T BEGIN SET NewRow._Sort = 1; END");
  trigger.parser.Initialize(trigger.expression);
  trigger.expression.Tree = trigger.parser.ParseTrigger(kTriggerOptions);
  trigger.expression.Tree->Code = 141;  // AFTER INSERT, as the catalog keeps it
  EXPECT_EQ(
      "Invalid expression NewRow._Sort found, a value cannot be assigned to this column "
      "reference",
      test::ErrorOf([&] {
        trigger.Validate();
        return static_cast<TKVNExprToken*>(nullptr);
      }).message);
}

// Administration statements, built by hand in the shapes of their grammar.
TKVNExprToken* Statement(std::uint8_t code, std::initializer_list<TKVNExprToken*> items) {
  TKVNExprToken* statement = test::Node(kKindStatement, code);
  for (TKVNExprToken* item : items) statement->AddItem(item);
  return statement;
}

std::string RunTree(TKVNExprToken* tree) {
  ManualCatalogFixture f("");
  f.expression.Tree = tree;
  try {
    f.Validate();
  } catch (const EKVNException& e) {
    return test::Unwrapped(e.ErrorMsg());
  }
  return "";
}

TEST(StatementRules, AdministrationStatementsCheckTheirOptionValues) {
  using test::Constant;
  EXPECT_EQ(std::string(kCharacterExpected) + "5",
            RunTree(Statement(212, {nullptr, nullptr, nullptr, nullptr, Constant("5"),
                                    Constant("9"), nullptr, nullptr, nullptr})));
  EXPECT_EQ(
      std::string(kIntegerExpected) + "'x'",
      RunTree(Statement(243, {nullptr, nullptr, nullptr, nullptr, Constant("d", kTypeCharacter),
                              Constant("x", kTypeCharacter), nullptr})));
  EXPECT_EQ("", RunTree(Statement(212, {nullptr, nullptr, nullptr, nullptr,
                                        Constant("d", kTypeCharacter), Constant("9")})));
  for (std::uint8_t code : {219, 234, 238})
    EXPECT_EQ(std::string(kIntegerExpected) + "'s'",
              RunTree(Statement(code, {Constant("s", kTypeCharacter)})));
  TKVNExprToken* pair = test::Node(kKindContainer);
  pair->SetLeft(test::Node(kKindParameterDeclaration));
  pair->SetRight(test::Column("Level"));
  EXPECT_EQ("Expected constant value expression but instead found Level",
            RunTree(Statement(231, {nullptr, test::Container(kCodePlain, {pair}), nullptr})));

  // CREATE USER name PASSWORD value DESCRIPTION value ATTRIBUTES value.
  TKVNExprToken* user = Statement(
      215, {nullptr, Constant("pw", kTypeCharacter), Constant("d", kTypeCharacter), Constant("1")});
  user->Option = 13;
  EXPECT_EQ(std::string(kCharacterExpected) + "1", RunTree(user));
  // CREATE STORE: the remote port (item 4) is free, the host (3) must be text.
  TKVNExprToken* store = Statement(215, {nullptr, nullptr, nullptr, Constant("7"), Constant("8")});
  store->Option = 5;
  EXPECT_EQ(std::string(kCharacterExpected) + "7", RunTree(store));
  // CREATE JOB: EVERY n MINUTES takes an integer interval.
  TKVNExprToken* schedule = test::Container();
  schedule->Option = 8;
  TKVNExprToken* job = Statement(
      215, {nullptr, nullptr, nullptr, nullptr, schedule, Constant("often", kTypeCharacter)});
  job->Option = 4;
  EXPECT_EQ(std::string(kIntegerExpected) + "'often'", RunTree(job));
  TKVNExprToken* dated = Statement(215, {nullptr, nullptr, Constant("12")});
  dated->Option = 4;
  EXPECT_EQ("Expected Date expression but instead found 12", RunTree(dated));
}

}  // namespace
}  // namespace kvn
