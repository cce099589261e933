// Reading SQLite's rows, the computed expectations of the set operations SQLite lacks, and
// the comparison of two answers as multisets and, under ORDER BY, as key sequences.
#include "tests/dbengine/query/select/answers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace kvn::testing {

// Turns the results of both engines into rows of normalised texts and judges whether they agree.
// Values pass through Normalized, so 2.5 and 2.500 both read "2.5", and NULL becomes a lower-case
// mark that no upper-cased text can equal. ExpectedAnswer takes its rows from SQLite directly, or
// builds them from a left and a right query for the two set operations. Disagreement then looks at
// errors first, at the rows next, and last at the order of the sort keys. A failed query travels
// as the error text inside Answer, not as an exception.
std::string Normalized(const std::optional<std::string>& value) {
  if (!value.has_value()) return "<null>";
  std::string text = *value;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (text == "TRUE") return "1";
  if (text == "FALSE") return "0";
  if (!text.empty() && text.find_first_of("0123456789") != std::string::npos &&
      text.find_first_not_of("+-.0123456789E") == std::string::npos) {
    // The character test above lets through texts that are no numbers, such as "1-2". There strtod
    // stops at the second sign, *end is not 0, and the text is returned as it stands.
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end != nullptr && *end == 0) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.3f", number);
      std::string shown = buffer;
      // Zeros are cut from the right as far as the decimal point, then the point itself goes:
      // 100.000 becomes "100." and then "100". A tiny negative such as -0.0004 prints as -0.000
      // and is cut to "-0", which must read as plain zero.
      shown.erase(shown.find_last_not_of('0') + 1);
      if (shown.back() == '.') shown.pop_back();
      return shown == "-0" ? "0" : shown;
    }
  }
  return text;
}

// These rows are normalised already and are joined untouched. A second pass would upper-case the
// NULL mark and make it differ from the other overload's.
std::vector<std::string> JoinedRows(const std::vector<AnswerRow>& rows) {
  std::vector<std::string> joined;
  for (const AnswerRow& row : rows) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "|" : "") + row[i];
    joined.push_back(text);
  }
  return joined;
}

std::vector<std::string> JoinedRows(
    const std::vector<std::vector<std::optional<std::string>>>& rows) {
  std::vector<std::string> joined;
  for (const auto& row : rows) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "|" : "") + Normalized(row[i]);
    joined.push_back(text);
  }
  return joined;
}

Answer OurAnswer(const std::vector<std::vector<std::optional<std::string>>>& rows, const std::string& error) {
  Answer answer;
  answer.error = error;
  for (const auto& row : rows) {
    AnswerRow normalized;
    for (const auto& value : row) normalized.push_back(Normalized(value));
    answer.rows.push_back(std::move(normalized));
  }
  return answer;
}

Answer SQLiteAnswer(sqlite3* db, const std::string& sql) {
  Answer answer;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    answer.error = sqlite3_errmsg(db);
    return answer;
  }
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    AnswerRow row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      // The type is asked before the text is fetched, since sqlite3_column_text may convert the
      // value and the type is no longer dependable afterwards.
      if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
        row.push_back(Normalized(std::nullopt));
      } else {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
        row.push_back(Normalized(std::string(text)));
      }
    }
    answer.rows.push_back(std::move(row));
  }
  // The loop ends on an error as well as on the last row. The message is copied before the
  // statement is finalized, and rows read up to then stay in the answer.
  if (step != SQLITE_DONE) answer.error = sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  return answer;
}

Answer ExpectedAnswer(sqlite3* db, const GeneratedQuery& query) {
  if (query.expectation != Expectation::ExceptAll && query.expectation != Expectation::IntersectAll)
    return SQLiteAnswer(db, query.sqlite);
  Answer left = SQLiteAnswer(db, query.left_sqlite);
  const Answer right = SQLiteAnswer(db, query.right_sqlite);
  if (!left.error.empty()) return left;
  if (!right.error.empty()) return right;
  // Counts the copies of each right-hand row. Under EXCEPT ALL each copy cancels one equal left
  // row: with A three times on the left and once on the right, the first A uses up the count and
  // two are kept.
  std::map<AnswerRow, int> partners;
  for (const AnswerRow& row : right.rows) ++partners[row];
  Answer answer;
  for (const AnswerRow& row : left.rows) {
    auto found = partners.find(row);
    const bool partnered = found != partners.end() && found->second > 0;
    if (query.expectation == Expectation::IntersectAll) {
      if (partnered) answer.rows.push_back(row);
    } else if (partnered) {
      --found->second;
    } else {
      answer.rows.push_back(row);
    }
  }
  return answer;
}

namespace {

std::string Shown(const std::vector<AnswerRow>& rows) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(rows.size(), 12);
  for (std::size_t r = 0; r < shown; ++r) {
    text += "    ";
    for (std::size_t c = 0; c < rows[r].size(); ++c) text += (c > 0 ? " | " : "") + rows[r][c];
    text += "\n";
  }
  if (shown < rows.size()) text += "    ... " + std::to_string(rows.size() - shown) + " more\n";
  return text;
}

// Takes a copy, so the caller's rows keep the order that the later key comparison depends on.
std::vector<AnswerRow> Sorted(std::vector<AnswerRow> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Projects rows onto their sort columns, given as indexes from 0. Rows with equal keys may then
// come in either order without counting as a difference.
std::vector<AnswerRow> Keys(const std::vector<AnswerRow>& rows, const std::vector<int>& keys) {
  std::vector<AnswerRow> projected;
  for (const AnswerRow& row : rows) {
    AnswerRow key;
    for (int k : keys) key.push_back(k < static_cast<int>(row.size()) ? row[k] : "<missing>");
    projected.push_back(std::move(key));
  }
  return projected;
}

// Whether every row of part is found in whole, as many times as it occurs.
bool ContainedIn(const std::vector<AnswerRow>& part, const std::vector<AnswerRow>& whole) {
  // Each row of part uses up one copy. A row absent from whole starts at 0 and drops to -1 at
  // once; one held twice fails on its third use.
  std::map<AnswerRow, int> left;
  for (const AnswerRow& row : whole) ++left[row];
  for (const AnswerRow& row : part)
    if (--left[row] < 0) return false;
  return true;
}

}  // namespace

std::string Disagreement(const GeneratedQuery& query, const Answer& ours, const Answer& expected) {
  std::string problem;
  if (!expected.error.empty()) {
    problem = "SQLite refused the query: " + expected.error;
  } else if (!ours.error.empty()) {
    problem = "ours failed: " + ours.error;
  } else if (query.expectation == Expectation::SubsetOfCount) {
    // The range starts at 1 and may run past the end: of 10 rows, start 8 and count 5 leave 3. The
    // arithmetic is signed so that start 12 gives -1, raised to 0, and does not wrap round.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(query.range_count, std::max<std::int64_t>(
            0, static_cast<std::int64_t>(expected.rows.size()) - query.range_start + 1)));
    if (ours.rows.size() != want)
      problem = "ours returned " + std::to_string(ours.rows.size()) + " rows, the range holds " +
                std::to_string(want);
    else if (!ContainedIn(ours.rows, expected.rows))
      problem = "ours returned rows that are not in the unranged result";
  } else if (Sorted(ours.rows) != Sorted(expected.rows)) {
    problem = "the rows differ";
  } else if (!query.order_keys.empty() &&
             Keys(ours.rows, query.order_keys) != Keys(expected.rows, query.order_keys)) {
    problem = "the rows come in another order";
  }
  if (problem.empty()) return "";
  std::string text = "[" + std::string(FamilyName(query.family)) +
                     (query.sensitive ? ", sensitive" : "") + "] " + problem + "\n  ours:   " +
                     query.ours + "\n  SQLite: " +
                     (query.sqlite.empty() ? query.left_sqlite + " / " + query.right_sqlite
                                           : query.sqlite) +
                     "\n  ours answered " + std::to_string(ours.rows.size()) + " rows:\n" +
                     Shown(ours.rows) + "  expected " + std::to_string(expected.rows.size()) +
                     " rows:\n" + Shown(expected.rows);
  return text;
}

}  // namespace kvn::testing
