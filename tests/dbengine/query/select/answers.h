// Answers of the two engines to one generated query, in one comparable form, and the verdict
// on whether they agree. Values are compared as texts after normalising: NULL is its own mark,
// booleans read as 1 and 0, numbers as their shortest decimal form rounded to 3 places (an
// average may come back as a float or a fixed-point number), and texts upper-cased, since a
// case-insensitive group, DISTINCT or MIN may answer with any of its equal spellings.
#ifndef TESTS_DBENGINE_QUERY_SELECT_ANSWERS_H
#define TESTS_DBENGINE_QUERY_SELECT_ANSWERS_H

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/dbengine/query/select/select_generator.h"

namespace kvn::testing {

using AnswerRow = std::vector<std::string>;

struct Answer {
  std::vector<AnswerRow> rows;
  std::string error;  // empty when the query ran
};

// One value as the comparison reads it; nullopt is NULL.
std::string Normalized(const std::optional<std::string>& value);

// Our rows (nullopt for NULL) or our error as an answer, values normalised as SQLite's are.
Answer OurAnswer(const std::vector<std::vector<std::optional<std::string>>>& rows, const std::string& error);

// SQLite's rows for the text.
Answer SQLiteAnswer(sqlite3* db, const std::string& sql);

// Each row as one text, its values joined by "|"; our values (nullopt for NULL) normalised as
// SQLite's are.
std::vector<std::string> JoinedRows(const std::vector<AnswerRow>& rows);
std::vector<std::string> JoinedRows(const std::vector<std::vector<std::optional<std::string>>>& rows);

// What the query must answer by SQLite (or by the rule of its expectation).
Answer ExpectedAnswer(sqlite3* db, const GeneratedQuery& query);

// Empty when ours agrees with the expectation; otherwise the SQL and both answers.
std::string Disagreement(const GeneratedQuery& query, const Answer& ours, const Answer& expected);

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_SELECT_ANSWERS_H
