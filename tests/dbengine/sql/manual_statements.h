// The statements the manual sends to its database, with its :name parameters as the dataset
// component hands them to the engine ("?") and its built texts filled in. Each validates
// against the manual's tables, Contents and Documents.
#ifndef TESTS_DBENGINE_SQL_MANUAL_STATEMENTS_H
#define TESTS_DBENGINE_SQL_MANUAL_STATEMENTS_H

namespace kvn::test {

inline const char* const kManualStatements[] = {
    "SELECT * from Contents\nWHERE\n_Book = ?\n AND  \n(\n(_Chapter = '' AND _Page = '')\nOR\n"
        "(_Chapter = ? AND _Page = '')\nOR  \n(_Chapter = ? AND _Page = ?)\n)",
    "SELECT * FROM Documents\nWHERE\n _fkContents = ?\n AND\n (\n  _fkUser = ?\n  OR\n  "
        "_fkUser = '!'\n  OR\n  _fkUser = '&'\n )",
    "SELECT\nCAST(\n(SELECT _Title FROM Contents X WHERE X._Book = Y._Book AND X._Chapter = '' "
        "AND X._Page = '') \nAS VARCHAR(50)) AS Book,\nCAST(\nIF(\n_Chapter<>'' OR _Page<>''\nTHEN\n"
        "(SELECT _Title FROM Contents Z WHERE Z._Book = Y._Book AND Z._Chapter = Y._Chapter AND "
        "Z._Page = '') \nELSE ''\n) AS VARCHAR(50)) AS Chapter, \nCAST(\nIF(_Page<>'' THEN _Title "
        "ELSE '') \nAS VARCHAR(50)) AS Page,\n_Book,\n_Chapter,\n_Page\nFROM\nContents Y  \nJOIN "
        "Documents D ON _ID = _fkContents\nWHERE\n( (NOT _Developer) OR _Book = 'project1') AND ( "
        "D._Document CONTAINS 'word' OR D._Document CONTAINS 'other' ) AND D._Document DOES NOT "
        "CONTAIN 'none' AND D._Document LIKE '%a phrase%'\nORDER BY Page, Book, Chapter",
    "SELECT LIST(_Document,#12) AS _Merged FROM Contents JOIN Documents D ON _ID = _fkContents "
        "WHERE ( (NOT _Developer) OR _Book = 'project1') AND ( D._Document CONTAINS 'word' )",
    "SELECT DISTINCT _fkUser FROM Documents",
    "SELECT\n_ID,\n_Book AS _Code,\n_Title,\nIF(_Developer,'Y','N') AS _Fixed,\n"
        "IFNULL(_Sort,0,_Sort) AS _Sequence\nFROM Contents\nWHERE \n_Chapter = '' \n AND\n_Page = ''\n"
        "AND\n_Link = ?",
    "SELECT\n_ID,\n_Page AS _Code,\n_Title,\nIF(_Developer,'Y','N') AS _Fixed,\n"
        "IFNULL(_Sort,0,_Sort) AS _Sequence\nFROM Contents\nWHERE \n_Page <> '' AND _Link = ?",
    "UPDATE Contents\nSET _Link = ?, _Sort = ?\nWHERE\n_ID = ?",
    "UPDATE Contents\nSET _Link = ?, _Sort = (SELECT COUNT(*) FROM Contents WHERE _Link = ?) + 1\n"
        "WHERE\n_ID = ?",
    "SELECT\n/*\nLIST(_Book ,#13) AS Books,\nLIST( _Title,#13) AS Titles\n*/\n_Book, _Title\n"
        "FROM Contents\nWHERE \n_Chapter = '' \n AND\n_Page = ''",
    "SELECT\n_Chapter, _Title\nFROM Contents\nWHERE \n_Book = ?\nAND\n_Chapter <> ''\n AND\n"
        "_Page = ''",
    "SELECT\n_Page, _Title\nFROM Contents\nWHERE \n_Book = ?\nAND\n_Chapter = ?\nAND\n"
        "_Page <> ''",
    "SELECT LIST(_fkUser ,#13) AS PC FROM (SELECT DISTINCT _fkUser FROM Documents WHERE NOT "
        "_fkUser IN ('!','&')) XX104857",
    "DELETE FROM Documents WHERE _fkUser IN ('anna','ben')",
    "SELECT MIN(_ID), MAX(_ID) FROM Contents WHERE (NOT _Developer) OR _Book = 'project1'",
    "SELECT _ID, (_ID-12) AS tmpID,\n(_Link-12) AS tmpLINK,\n_Title,\n_Sort,\n_Developer,\n"
        "IF(_Book <> '' AND _Chapter = '' AND _Page = '', 0,IF(_Chapter<>'' AND _Page = '',2,4)) AS "
        "ImgIdx\nFROM Contents WHERE (NOT _Developer) OR _Book = 'project1'",
    "SELECT * FROM Contents WHERE _Link = 17",
    "SELECT _ID, _Title, _Sort, _Developer FROM Contents WHERE _Link = 3 AND _ID <> 17",
    "SELECT _ID, _Title, _Sort, _Developer FROM Contents WHERE _Link = 0 AND _ID <> 2\n AND ( "
        "(NOT _Developer) OR _Book = 'project1')",
    "UPDATE Contents SET _Title = 'It''s new' WHERE _ID = 17",
    "UPDATE Contents SET _Chapter = 'C2' WHERE _Chapter = 'C1'",
    "DELETE FROM Contents WHERE _ID = 17",
    "DELETE FROM Documents WHERE _fkContents  = 17",
};

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_SQL_MANUAL_STATEMENTS_H
