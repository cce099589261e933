// SQL texts that parse, gathered from the grammar's tests and from the manual's own
// statements, for tests that run every one through parser and text builder. Add a text to
// the array whose parse it needs; each array says how its texts are parsed.
#ifndef TESTS_DBENGINE_SQL_SQL_CORPUS_H
#define TESTS_DBENGINE_SQL_SQL_CORPUS_H

namespace kvn::test {

// Full expressions, parsed by ParseExpression with row values, CONTAINS, queries, parameters,
// aggregates, table qualifiers and the exception functions allowed.
inline constexpr const char* kCorpusExpressions[] = {
    // operators and precedence
    "a OR b AND NOT c",
    "1 + 2 * 3 - 4",
    "a || 'x' MOD 2",
    "-a / +b",
    "(a + b) * (c - d) / -(e)",
    "a - (b - c) - d",
    "a / (b * c)",
    "NOT (a = 1 OR b = 2) AND c",
    "(a OR b) AND (c OR d)",
    "a <> 1",
    "a >< 1",
    "a < > 1",
    "a <= 1",
    "a >= 1",
    "a < 1",
    "a > 1",
    "a = (b = c)",
    // predicates
    "a BETWEEN 1 AND 2",
    "a NOT BETWEEN 1 AND 2",
    "a + 1 BETWEEN b * 2 AND c - 3",
    "a LIKE 'x%' ESCAPE '!'",
    "a LIKE 'x!%%' ESCAPE #33",
    "a NOT LIKE 'x'",
    "a NOT LIKE 'x' ESCAPE '\\'",
    "a IN (1, 2)",
    "a NOT IN (1)",
    "a IN (SELECT b FROM t WHERE c = ?)",
    "a IS NULL",
    "a IS NOT NULL",
    "a CONTAINS 'w'",
    "a DOES NOT CONTAIN 'w'",
    "NOT a IS NULL",
    // names, columns and parameters
    "t.a[2] COLLATE ANSI",
    "\"my col\"",
    "\"a\"\"b\" + \"\"",
    "\"t x\".\"SELECT\" = \"2nd\"",
    "\"FROM\" + \"Count\"",
    "f(1, x)",
    "my_func()",
    "(a, b) = (1, 2)",
    "((a, b), c) = ((1, 2), 3)",
    "? + ?",
    "a[b + 1]",
    // constants
    "(d1 - d2) DAY TO HOUR",
    "(d1 - d2) YEAR TO MONTH + INTERVAL '1' MONTH",
    "#65 + X'0aff'",
    "TRUE AND null",
    "FALSE OR Null",
    "2147483647",
    "2147483648",
    "99999999999999999999",
    "1.5e3",
    ".5",
    "'abc'",
    "'O''Neil'",
    "''",
    "'two\nlines'",
    "X'0a0b0'",
    "X''",
    "DATE '2024-01-02'",
    "DATE 'it''s'",
    "TIME '10:00'",
    "TIMESTAMP '2024-01-02 10:00'",
    "INTERVAL '1:2' HOUR TO MINUTE",
    "INTERVAL '5' YEAR",
    "INTERVAL '1-2' YEAR TO MONTH",
    "INTERVAL '3' MONTH",
    "INTERVAL '1 2' DAY TO HOUR",
    "INTERVAL '1 2:3' DAY TO MINUTE",
    "INTERVAL '1 2:3:4' DAY TO SECOND",
    "INTERVAL '1 2:3:4.5' DAY TO MSECOND",
    "INTERVAL '1' DAY",
    "INTERVAL '1' HOUR",
    "INTERVAL '1:2:3' HOUR TO SECOND",
    "INTERVAL '1:2:3.4' HOUR TO MSECOND",
    "INTERVAL '1' MINUTE",
    "INTERVAL '1:2' MINUTE TO SECOND",
    "INTERVAL '1:2.3' MINUTE TO MSECOND",
    "INTERVAL '1' SECOND",
    "INTERVAL '1.2' SECOND TO MSECOND",
    "INTERVAL '7' MSECOND",
    "#9",
    "#39 + #0",
    "EXISTS(SELECT x FROM t)",
    "NOT EXISTS (SELECT * FROM t WHERE t.a = u.b)",
    "(SELECT MAX(b) FROM t) + 1",
    // functions
    "SUBSTRING(s FROM 2 FOR 3)",
    "SUBSTRING(s, 2, 3)",
    "SUBSTR(s, 2)",
    "CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END",
    "CASE WHEN a THEN 1 ELSE 2 END",
    "CASE a OR b WHEN TRUE THEN 1 END",
    "CASE a + 1 WHEN 2 THEN 3 ELSE 4 END * 2",
    "TRIM(LEADING 'x' FROM s)",
    "TRIM(BOTH ' ' FROM s) || TRIM(TRAILING '.' FROM s)",
    "LTRIM(s) + RTRIM(s) + ALLTRIM(s)",
    "COUNT(*)",
    "COUNT(DISTINCT a)",
    "LIST(DISTINCT a, #12)",
    "LIST(a USING ', ')",
    "LIST(a)",
    "SUM((a > 1))",
    "MAX(a) + MIN(b)",
    "AVG(DISTINCT a) + STDDEV(b) + RUNSUM(c) + SUM(d)",
    "EXTRACT(DAYOFWEEK FROM d)",
    "EXTRACT(YEAR FROM d) + EXTRACT(MONTH, d) + EXTRACT(WEEK FROM d) + EXTRACT(DAY FROM d)",
    "EXTRACT(DAYOFYEAR FROM d) + EXTRACT(HOUR FROM d) + EXTRACT(MINUTE FROM d)",
    "EXTRACT(SECOND FROM d) + EXTRACT(MSECOND FROM d)",
    "CAST(a AS CHAR(10))",
    ("CAST(a, DATE DATE FORMAT 'yyyy' TIME FORMAT 'hh' AM LITERAL 'a' PM LITERAL 'p' "
     "DECIMAL CHAR ',' BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n')"),
    "CAST(a AS VARCHAR(20) TIME FORMAT 'hh:mm')",
    "CAST(b AS CHAR(1) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')",
    "CAST(a AS CHAR)",
    "CAST(a AS VARCHAR)",
    "CAST(a AS CHARACTER VARYING(5) COLLATE X)",
    "CAST(a AS CHAR(3) COLLATE \"de ci\")",
    "CAST(a AS DECIMAL)",
    "CAST(a AS DECIMAL(10))",
    "CAST(a AS NUMERIC(10,2))",
    "CAST(a AS FLOAT)",
    "CAST(a AS FLOAT(8, 2))",
    "CAST(a AS DOUBLE PRECISION)",
    "CAST(a AS CHARACTER LARGE OBJECT)",
    "CAST(a AS CLOB COLLATE X)",
    "CAST(a AS GUID)",
    "CAST(a AS BYTE)",
    "CAST(a AS VARBYTE(4))",
    "CAST(a AS BYTE VARYING(8))",
    "CAST(a AS BINARY LARGE OBJECT)",
    "CAST(a AS BLOB)",
    "CAST(a AS BOOLEAN) AND CAST(b AS BOOL)",
    "CAST(a AS SMALLINT) + CAST(b AS INT) + CAST(c AS INTEGER) + CAST(d AS BIGINT)",
    "CAST(a AS DATE) = CAST(b AS TIMESTAMP)",
    "CAST(a AS TIME)",
    "CAST(a AS INTERVAL YEAR TO MONTH)",
    "CAST(a AS INTERVAL DAY TO MSECOND)",
    "CAST(a AS INTERVAL MINUTE TO SECOND)",
    "CAST(a AS INTERVAL MSECOND)",
    "PI + PI() + RAND() + RAND(RANGE 5)",
    "RAND(7)",
    "CURRENT_DATE(UTC)",
    "CURRENT_DATE + CURRENT_TIME() + CURRENT_TIMESTAMP(UTC)",
    "CURRENT_USER || CURRENT_COMPUTER || CURRENT_DATABASE || CURRENT_GUID",
    "CURRENT_VERSION",
    "COALESCE(a, b, c)",
    "IF(a = 1 THEN 2 ELSE 3)",
    "IF(a = 1, 2, 3)",
    "IFNULL(a THEN 0 ELSE a)",
    "NULLIF(a, 0)",
    "ROWCOUNT(c) + ROWSAFFECTED(s)",
    "BOF(c) OR EOF(c) OR SENSITIVE(c)",
    "COLUMNCOUNT(c) + COLUMNNAME(c, 1)",
    "ROUND(a TO 2) + ERRORMSG()",
    "ROUND(a) + TRUNC(a, 1) + TRUNCATE(a TO (-1))",
    "ERRORCODE + ERRORMSG",
    "REPLACE(a WITH 'b' IN 'c')",
    "CARDINALITY(a = 1)",
    "CARDINALITY(a)",
    "LOWER(a) || LCASE(a) || UPPER(a) || UCASE(a)",
    "LEFT(a FOR 2) || RIGHT(a, 2) || REPEAT(a FOR 3) || CONCAT(a WITH b)",
    "LENGTH(a) + CHAR_LENGTH(a) + CHARACTER_LENGTH(a)",
    "POSITION(a IN b) + POS(a, b) + OCCURS(a IN b)",
    "ABS(a) + SIGN(a) + CEIL(a) + CEILING(a) + FLOOR(a)",
    "ACOS(a) + ASIN(a) + ATAN(a) + ATAN2(a, b) + COS(a) + COT(a) + DEGREES(a)",
    "EXP(a) + LN(a) + LOG(a) + LOG10(a) + RADIANS(a) + SIN(a) + SQRT(a) + TAN(a)",
    "POWER(a TO 2) + POWER(a, 3)",
    "QUOTEDSTR(a) || QUOTEDSTR(a USING '\"')",
    "INTRANSACTION OR INTRANSACTION('t') OR ABORTED OR ABORTED() OR LOADINGUPDATES",
    "OPERATION()",
};

// Queries and INSERT, UPDATE and DELETE statements, parsed by ParseStatement with the session's
// options plus database qualifiers.
inline constexpr const char* kCorpusStatements[] = {
    "SELECT * FROM t",
    "TABLE t",
    "SELECT DISTINCT t.*, a AS x, b y FROM db.t u",
    "SELECT ALL a FROM t",
    "SELECT a FROM Information.t, s",
    "SELECT a FROM Default.t",
    "SELECT a FROM x.y.z",
    "SELECT a FROM t, u, v WHERE t.k = u.k",
    "SELECT a FROM t JOIN u ON a = b LEFT OUTER JOIN v ON c = d",
    "SELECT a FROM t INNER JOIN u ON a = b AND c = d RIGHT JOIN v ON e = f, w",
    "SELECT a FROM t, u JOIN v ON u.a = v.a",
    "SELECT a FROM t LEFT JOIN u ON t.a = u.a OR t.b = u.b",
    ("SELECT a, COUNT(*) FROM t WHERE a > 1 GROUP BY a HAVING COUNT(*) > 2 ORDER BY a DESC "
     "RANGE 1 TO 10 NOJOINOPTIMIZE"),
    "SELECT a FROM t ORDER BY a COLLATE ANSI ASC, b DESCENDING, c ASCENDING",
    "SELECT a FROM t GROUP BY a COLLATE \"de\", b RANGE 5 JOINOPTIMIZECOSTS",
    "SELECT a FROM t RANGE ? TO ? NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
    "SELECT a FROM t RANGE (1 + 1) TO ABS(-3)",
    "SELECT a FROM (SELECT b FROM t) AS d",
    "SELECT a FROM (SELECT b FROM t WHERE b IN (SELECT c FROM u)) d JOIN e ON d.b = e.b",
    "SELECT a FROM t UNION ALL SELECT b FROM u EXCEPT (SELECT c FROM v) ORDER BY 1",
    "SELECT a FROM t UNION SELECT b FROM u INTERSECT SELECT c FROM v",
    "SELECT a FROM t INTERSECT ALL SELECT b FROM u EXCEPT ALL SELECT c FROM v RANGE 1 TO 2",
    "SELECT a FROM t UNION (SELECT b FROM u UNION SELECT c FROM v)",
    "SELECT a +  b /* c */ , x FROM t",
    "SELECT a INTO ?, ? FROM t",
    "SELECT \"my col\" AS \"the \"\"col\"\"\", \"SELECT\" FROM \"my table\" \"FROM\"",
    "SELECT COUNT(*) AS n, SUM(DISTINCT a) FROM t WHERE (a, b) = (1, 2) AND c CONTAINS 'x'",
    "SELECT a FROM t WHERE a = 1 OR b = 2 AND NOT c = 3",
    "SELECT a FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k)",
    "SELECT CASE WHEN a > 1 THEN 'big' ELSE 'small' END AS size FROM t",
    "SELECT a FROM t WHERE d - INTERVAL '1' DAY > CURRENT_DATE",
    "INSERT INTO t VALUES 1",
    "insert into t values 1",
    "UPDATE t SET a = 1",
    "Delete From t",
    "SELECT a FROM t",
    "DELETE FROM t;",
    "DELETE FROM t ; -- done\n",
    "DELETE FROM t; /* x */",
    "INSERT INTO t (a, x.b) VALUES (1, 'a'), (2, ?), (3), ?",
    "INSERT INTO t VALUES (?)",
    "INSERT INTO t SELECT a FROM s",
    "INSERT INTO t (a, b) (SELECT a, b FROM s)",
    "INSERT INTO t (a, b) SELECT a, b FROM s UNION SELECT c, d FROM u",
    "INSERT INTO t (x.a) VALUES 1",
    "INSERT INTO \"my table\" (\"a b\", c COLLATE X) VALUES ('1', #13)",
    "UPDATE t x SET x.a = 1 WHERE x.b = 2",
    "UPDATE t SET (a, b) = (1, ?)",
    "UPDATE t SET ((a, b), c) = ((1, 2), 3), d = ?",
    "UPDATE t SET a = ?",
    "UPDATE t SET a = 1 WHERE b = ?",
    "UPDATE t SET a = b = 1, c = (SELECT MAX(c) FROM u) WHERE d LIKE 'a%' ESCAPE '!'",
    "DELETE FROM t AS y WHERE y.a = 'x'",
    "DELETE FROM t",
    "DELETE FROM t x WHERE x.a IN (SELECT b FROM u) OR x.c IS NULL",
};

// The statements the manual runs against its Contents and Documents tables, with the named
// parameters of the query components written as "?" and the word-search condition filled in
// (the exact phrase escaped with "!"). Parsed like kCorpusStatements.
inline constexpr const char* kCorpusManualStatements[] = {
    "SELECT * from Contents\nWHERE\n_Book = ?\n AND \n(\n(_Chapter = '' AND _Page = '')\nOR\n"
    "(_Chapter = ? AND _Page = '')\n OR \n(_Chapter = ? AND _Page = ?)\n)",
    "SELECT * FROM Documents\nWHERE\n _fkContents = ?\n AND\n (\n  _fkUser = ?\n  OR\n"
    "  _fkUser = '!'\n  OR\n  _fkUser = '&'\n )",
    "SELECT\nCAST(\n(SELECT _Title FROM Contents X WHERE X._Book = Y._Book AND X._Chapter = '' AND "
    "X._Page = '') \nAS VARCHAR(50)) AS Book,\nCAST(\nIF(\n_Chapter<>'' OR _Page<>''\nTHEN\n"
    "(SELECT _Title FROM Contents Z WHERE Z._Book = Y._Book AND Z._Chapter = Y._Chapter AND "
    "Z._Page = '') \nELSE ''\n) AS VARCHAR(50)) AS Chapter, \nCAST(\nIF(_Page<>'' THEN _Title "
    "ELSE '') \nAS VARCHAR(50)) AS Page,\n_Book,\n_Chapter,\n_Page\nFROM\nContents Y  \n"
    "JOIN Documents D ON _ID = _fkContents\nWHERE\n( D._Document CONTAINS 'alpha beta' OR "
    "D._Document CONTAINS 'gamma') AND NOT (D._Document CONTAINS 'delta') AND _Book = 'B1'\n"
    "ORDER BY Page, Book, Chapter",
    "SELECT\nCAST(\n(SELECT _Title FROM Contents X WHERE X._Book = Y._Book AND X._Chapter = '' AND "
    "X._Page = '') \nAS VARCHAR(50)) AS Book,\nCAST(\nIF(\n_Chapter<>'' OR _Page<>''\nTHEN\n"
    "(SELECT _Title FROM Contents Z WHERE Z._Book = Y._Book AND Z._Chapter = Y._Chapter AND "
    "Z._Page = '') \nELSE ''\n) AS VARCHAR(50)) AS Chapter, \nCAST(\nIF(_Page<>'' THEN _Title "
    "ELSE '') \nAS VARCHAR(50)) AS Page,\n_Book,\n_Chapter,\n_Page\nFROM\nContents Y  \n"
    "JOIN Documents D ON _ID = _fkContents\nWHERE\n( (NOT _Developer) OR _Book = 'project1') "
    "AND ( D._Document CONTAINS 'all these'  OR D._Document CONTAINS 'any' OR "
    "D._Document CONTAINS 'word') AND D._Document DOES NOT CONTAIN 'none' AND "
    "D._Document LIKE '%don''t 50!% off%' ESCAPE '!'\nORDER BY Page, Book, Chapter",
    "SELECT LIST(_Document,#12) AS _Merged FROM Contents JOIN Documents D ON _ID = _fkContents "
    "WHERE D._Document CONTAINS 'alpha'",
    "SELECT LIST(_Document,#12) AS _Merged FROM Contents JOIN Documents D ON _ID = _fkContents "
    "WHERE ( (NOT _Developer) OR _Book = 'a' OR _Book = 'b') AND ( D._Document CONTAINS 'x' )",
    "SELECT DISTINCT _fkUser FROM Documents",
    "SELECT\n_ID,\n_Book AS _Code,\n_Title,\nIF(_Developer,'Y','N') AS _Fixed,\n"
    "IFNULL(_Sort,0,_Sort) AS _Sequence\nFROM Contents\nWHERE \n_Chapter = '' \n AND\n"
    "_Page = ''\nAND\n_Link = ?",
    "SELECT\n_ID,\n_Chapter AS _Code,\n_Title,\nIF(_Developer,'Y','N') AS _Fixed,\n"
    "IFNULL(_Sort,0,_Sort) AS _Sequence\nFROM Contents\nWHERE \n_Page = ''\nAND\n_Link = ?",
    "SELECT\n_ID,\n_Page AS _Code,\n_Title,\nIF(_Developer,'Y','N') AS _Fixed,\n"
    "IFNULL(_Sort,0,_Sort) AS _Sequence\nFROM Contents\nWHERE \n_Page <> ''\nAND\n_Link = ?",
    "UPDATE Contents\nSET _Link = ?, _Sort = ?\nWHERE\n_ID = ?",
    "UPDATE Contents\r\nSET _Link = ?, _Sort = ?\r\nWHERE\r\n_ID = ?",
    "UPDATE Contents\nSET _Link = ?, _Sort = (SELECT COUNT(*) FROM Contents WHERE _Link = ?) + 1\n"
    "WHERE\n_ID = ?",
    "SELECT\n/*\nLIST(_Book ,#13) AS Books,\nLIST( _Title,#13) AS Titles\n*/\n_Book, _Title\n"
    "FROM Contents\nWHERE \n_Chapter = '' \n AND\n_Page = ''",
    "SELECT\n/*\nLIST(_Chapter ,#13) AS Chapters,\nLIST( _Title,#13) AS Titles\n*/\n"
    "_Chapter, _Title\nFROM Contents\nWHERE \n_Book = ?\nAND\n_Chapter <> ''\n AND\n_Page = ''",
    "SELECT\n/*\nLIST(_Page ,#13) AS Pages,\nLIST( _Title,#13) AS Titles\n*/\n_Page, _Title\n"
    "FROM Contents\nWHERE \n_Book = ?\nAND\n_Chapter = ?\nAND\n_Page <> ''",
    "SELECT LIST(_fkUser ,#13) AS PC FROM (SELECT DISTINCT _fkUser FROM Documents WHERE NOT "
    "_fkUser IN ('!','&')) XX40213377",
    "DELETE FROM Documents WHERE _fkUser IN ('fred','o''brien')",
    "SELECT MIN(_ID), MAX(_ID) FROM Contents WHERE (NOT _Developer) OR _Book = 'project1'",
    "SELECT _ID, (_ID-3) AS tmpID,\n(_Link-3) AS tmpLINK,\n_Title,\n_Sort,\n_Developer,\n"
    "IF(_Book <> '' AND _Chapter = '' AND _Page = '', 0,IF(_Chapter<>'' AND _Page = '',2,4)) "
    "AS ImgIdx\nFROM Contents WHERE (NOT _Developer) OR _Book = 'project1'",
    "SELECT * FROM Contents WHERE _Link = 12",
    "SELECT _ID, _Title, _Sort, _Developer FROM Contents WHERE _Link = 3 AND _ID <> 17",
    "SELECT _ID, _Title, _Sort, _Developer FROM Contents WHERE _Link = 0 AND _ID <> 5\n"
    "  AND ( (NOT _Developer) OR _Book = 'project1')",
    "UPDATE Contents SET _Title = 'It''s new' WHERE _ID = 42",
    "UPDATE Contents SET _Chapter = 'NEW' WHERE _Chapter = 'OLD'",
    "DELETE FROM Contents WHERE _ID = 17",
    "DELETE FROM Documents WHERE _fkContents  = 17",
    "INSERT INTO Contents (_Book, _Chapter, _Page, _Link, _Title, _Sort, _Developer) "
    "VALUES ('B', 'C', 'P', 12, 'Title', 0, TRUE)",
    "INSERT INTO Documents (_fkContents, _Document, _fkUser) VALUES (?, ?, '!')",
};

// Catalog statements, parsed by ParseStatement with the session's options; the expressions and
// queries inside them are what the builder writes.
inline constexpr const char* kCorpusCatalogStatements[] = {
    "CREATE TEMPORARY TABLE t (id INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 5) "
    "NOT NULL PRIMARY KEY, name CHAR DEFAULT 'x' + 'y' DESCRIPTION 'n', "
    "total DECIMAL(10,2) COMPUTED ALWAYS AS id * 2, "
    "CONSTRAINT fk FOREIGN KEY (id) REFERENCES p (pid) ON DELETE CASCADE "
    "ERROR CODE 1000 MESSAGE 'bad' DESCRIPTION 'link') "
    "DESCRIPTION 'tab' READWRITE MAX BLOB BUFFER SIZE 9 MAX ROW BUFFER SIZE 8;",
    "CREATE TABLE t (a INTEGER DEFAULT 1 + 2 * 3, b VARCHAR(20) COMPUTED ALWAYS AS UPPER(c) || 'x', "
    "c VARCHAR(10) DEFAULT CURRENT_USER, CONSTRAINT ck CHECK (a > 0 AND b IS NOT NULL))",
    "CREATE TABLE t (a, b) AS SELECT a, b FROM s WITH DATA",
    "CREATE TABLE t AS (SELECT * FROM s) WITH NO DATA",
    "CREATE VIEW v AS SELECT a FROM t WITH CHECK OPTION VERSION 3",
    "ALTER VIEW v AS SELECT a FROM t WITHOUT CHECK OPTION",
    "CREATE VIEW v AS SELECT a, COUNT(*) AS n FROM t JOIN u ON t.k = u.k "
    "WHERE a LIKE 'x!%' ESCAPE '!' GROUP BY a HAVING COUNT(*) > 1",
    "ALTER TABLE t ADD COLUMN c VARCHAR(10) DEFAULT 'a' || 'b' AT 2, ALTER b SET 5 + 1",
    "IMPORT TABLE t FROM \"a.csv\" IN STORE s (a, b) ENCODING ANSI DELIMITER CHAR ';' "
    "DATE FORMAT 'yyyy' BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n' USE HEADERS MAX ROWS -1",
};

// Routine bodies, parsed by ParseBeginBlock with the script's options plus RETURN, RETRY and
// exception handling; the expressions and queries inside them are what the builder writes.
inline constexpr const char* kCorpusRoutineBodies[] = {
    "BEGIN\n  DECLARE a, b INTEGER DEFAULT 1;\n  DECLARE s STATEMENT;\n"
    "  DECLARE v INTEGER ARRAY [10];\n  SET a = 2, b = a + 1;\nEND",
    "BEGIN\n  outer: LOOP\n    WHILE x < 3 DO SET x = x + 1; LEAVE outer; END WHILE;\n"
    "    inner: REPEAT ITERATE inner; UNTIL x > 5 END REPEAT inner;\n"
    "    named: BEGIN LEAVE; END;\n  END LOOP outer;\nEND",
    "BEGIN IF a = 1 THEN SET b = 1; ELSEIF a = 2 THEN SET b = 2; SET c = 3; ELSE ABORT; "
    "END IF; CASE x WHEN 1 THEN SET y = 1; WHEN 2 THEN SET y = 2; END CASE; "
    "CASE WHEN x > 1 THEN ABORT; ELSE ABORT; END CASE; END",
    "BEGIN FETCH NEXT FROM c INTO a, b; FETCH FROM c (p, q) INTO x, y[2], z; "
    "FETCH ABSOLUTE 5 FROM c; END",
    "BEGIN DECLARE c INSENSITIVE CURSOR WITH RETURN FOR s; DECLARE d CURSOR FOR s; "
    "OPEN c USING 1, 2; CLOSE c; REFRESH c; DELETE FROM c; "
    "INSERT INTO c (a) VALUES (1, 2); UPDATE c SET a = 1; "
    "PREPARE s FROM 'SELECT 1'; EXECUTE s; EXECUTE IMMEDIATE 'x'; UNPREPARE s; "
    "USE; USE db; CALL p(1); RAISE ERROR CODE 1 MESSAGE 'x'; END",
    "BEGIN SET LOG MESSAGE TO 'a' || 'b'; SET PROGRESS TO 50; SET STATUS MESSAGE TO x; "
    "SET v[2] = 1; END",
    "BEGIN SET r = 1; RETURN r + 1; END",
    "BEGIN IF a THEN ABORT; RETURN 1; END IF; END",
    "BEGIN ABORT; EXCEPTION RAISE; BEGIN RAISE; END; END",
    "BEGIN ABORT; FINALLY ABORT; ABORT; END",
    "BEGIN RETRY; END",
    "BEGIN START TRANSACTION ON TABLES 'Customers', 'Orders' TIMEOUT (5 * 2); "
    "IF ERRORCODE() = 11 OR ROWCOUNT(c) > 0 THEN ROLLBACK; ELSE COMMIT WORK NO FLUSH; END IF; "
    "END",
};

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_SQL_SQL_CORPUS_H
