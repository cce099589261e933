// Rows leaving and entering tables of a real local session: the binary cursor stream between
// two cursors, and IMPORT TABLE and EXPORT TABLE with delimited and tagged text files in a
// store. Round trips compare the target table with the source; files written by Python's csv
// module (kept in data/) import as the same values SQL inserts give; the delimited file we
// write is kept beside them as Python's csv module read it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/session/local_database_manager.h"
#include "platform/core/code_page.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

// Every type a column can have.
constexpr const char* kEveryColumns =
    "(ID INTEGER, B BOOLEAN, S SMALLINT, I INTEGER, L BIGINT, F FLOAT, D DECIMAL(12,4), "
    "DT DATE, TM TIME, TS TIMESTAMP, C CHAR(5), V VARCHAR(40), CL CLOB, BY VARBYTE(8), "
    "BL BLOB, YM INTERVAL YEAR TO MONTH, DS INTERVAL DAY TO MSECOND, PRIMARY KEY (ID))";
// Lists the 17 columns in the order kEveryColumns declares them, because the VALUES lists in
// kEveryRows are matched to it by position.
constexpr const char* kEveryNames = "ID, B, S, I, L, F, D, DT, TM, TS, C, V, CL, BY, BL, YM, DS";
// The rows cover large and negative values, then quotes, commas and line ends inside text, then
// NULL in every column but the key, and last empty strings, which must stay distinct from NULL. No
// value contains a '|', so a selected row can be split at its bars.
const std::vector<std::string> kEveryRows = {
    "(1, TRUE, -32768, 2147483647, -9223372036854775807, 1.5, 12345678.1234, DATE '2024-02-29', "
    "TIME '23:59:59.999', TIMESTAMP '1999-12-31 00:00:00.001', 'ab', 'plain', 'a clob', "
    "X'00ff10', X'0a0d2c22', INTERVAL '12-3' YEAR TO MONTH, "
    "INTERVAL '4 05:06:07.008' DAY TO MSECOND)",
    "(2, FALSE, 0, 0, 0, -0.25, -0.0001, DATE '0001-01-01', TIME '00:00:00.000', "
    "TIMESTAMP '9999-12-31 23:59:59.999', 'q\"x', 'comma, \"quote\"', "
    "'line one' || #13 || #10 || 'line two', X'ab', X'', INTERVAL '-1-0' YEAR TO MONTH, "
    "INTERVAL '-0 00:00:01.000' DAY TO MSECOND)",
    "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, NULL)",
    "(4, TRUE, 7, 7, 7, 1000000, 0, DATE '2026-12-17', TIME '12:00:00.000', "
    "TIMESTAMP '2026-12-17 12:00:00.000', '', '', '', X'01', X'02', INTERVAL '0-1' YEAR TO "
    "MONTH, INTERVAL '0 00:00:00.001' DAY TO MSECOND)",
};

// Binary mode keeps CR LF pairs and UTF-16 bytes as they are on disk. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file of the same name. The stream is closed on return, so a statement run next sees
// all the bytes.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Fixture(const std::string& name) {
  return ReadBytes(std::filesystem::path(PAGEWELL_SOURCE_DIR) / "tests/dbengine/session/data" /
                   name);
}

// Each test gets a fresh fixture with its own session and database, which is why the tests can
// reuse table names such as Source and Target. Statements go through Run, results come back as
// text through Rows, and the files are written and read directly in the folder behind the store
// Files.
class TableTransfer : public ::testing::Test {
 protected:
  // The login comes before the statement that creates the store, and the store exists before a
  // test can name it in IMPORT or EXPORT.
  TableTransfer() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    RunInConfiguration(*session_, "CREATE STORE Files AS LOCAL PATH 'files'");
    AddManualDatabase(*session_);
    // The cast to a reference throws std::bad_cast if the session returns another kind of manager,
    // so the tests need no check of their own.
    database_ = &dynamic_cast<TKVNLocalDatabaseManager&>(
        *session_->OpenDatabase("Manual", kOpenShared));
    // The tests put import files here with a plain ofstream, which does not create directories.
    std::filesystem::create_directories(FilePath(""));
  }

  void Run(const std::string& sql) { RunStatement(*database_, sql); }
  // Each row becomes one string with a '|' between its fields and NULL spelled out, such as
  // "9|kept" or "1|x|NULL". Sorting by the first column makes comparisons independent of the order
  // in which rows were stored.
  std::vector<std::string> Rows(const std::string& table) {
    return SelectRows(*database_, "SELECT * FROM " + table + " ORDER BY 1");
  }
  void CreateEvery(const std::string& name, bool filled) {
    Run("CREATE TABLE " + name + " " + kEveryColumns);
    if (filled)
      for (const std::string& row : kEveryRows)
        Run("INSERT INTO " + name + " (" + kEveryNames + ") VALUES " + row);
  }
  // The "files" part has to match the PATH given to CREATE STORE in the constructor. An empty name
  // gives the directory itself.
  std::filesystem::path FilePath(const std::string& name) const {
    return std::filesystem::path(setup_.folder.Path()) / "files" / name;
  }
  // The caller owns the cursor. Used as a temporary, as in Cursor("Target")->LoadFromStream(...),
  // it is destroyed at the end of that statement, before the next one selects from the table or
  // drops it.
  std::unique_ptr<TKVNLocalCursor> Cursor(const std::string& table, bool read_only = false) {
    return std::unique_ptr<TKVNLocalCursor>(dynamic_cast<TKVNLocalCursor*>(
        database_->OpenTableForTransfer("", table, read_only)));
  }
  // The cursor stream of the table's rows, from its start.
  void Stream(const std::string& table, bool with_length, TKVNMemoryStream& stream) {
    Cursor(table, true)->SaveToStream(stream, with_length);
    stream.SetPosition(0);
  }

  // Declared before session_ because members are destroyed in reverse order: the session goes
  // first, while the engine and folder it works with still exist.
  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  // Points at the manager OpenDatabase returned; the fixture does not delete it.
  TKVNLocalDatabaseManager* database_ = nullptr;
};

// ---- Cursor streams

TEST_F(TableTransfer, CursorStreamsCarryEveryTypeAndNull) {
  CreateEvery("Source", true);
  // Both tables are compared as selected text, so a type that changes its value on the way, or a
  // NULL that turns into an empty value, shows up as a different row.
  const std::vector<std::string> expected = Rows("Source");
  ASSERT_EQ(4u, expected.size());
  for (bool with_length : {false, true}) {
    SCOPED_TRACE(with_length);
    Run("CREATE TABLE Target " + std::string(kEveryColumns));
    TKVNMemoryStream stream;
    Stream("Source", with_length, stream);
    // Stays 0 for a stream without a length prefix; LoadFromStream is then told no length.
    std::int32_t size = 0;
    if (with_length) {
      // The prefix counts the bytes after itself, hence the size less 4. Reading it also moves the
      // position to the first chunk, where LoadFromStream has to begin.
      size = stream.ReadInt32();
      EXPECT_EQ(stream.GetSize() - 4, size);
    }
    Cursor("Target")->LoadFromStream(stream, size);
    EXPECT_EQ(expected, Rows("Target"));
    Run("DROP TABLE Target");
  }
}

TEST_F(TableTransfer, CursorStreamsOfManyRowsSpanChunksAndFillOtherColumnsInitially) {
  Run("CREATE TABLE Source (ID INTEGER, Txt VARCHAR(200), PRIMARY KEY (ID))");
  // Three statements of 1000 rows each, with IDs 1 to 1000, 1001 to 2000 and 2001 to 3000.
  for (int id = 1; id <= 3000; id += 1000) {
    std::string values;
    // The text lengths run from 0 to 199, so rows differ in size and some hold an empty string:
    // row 200 has 200 % 200 = 0 characters.
    for (int n = id; n < id + 1000; ++n)
      values += (values.empty() ? "(" : ", (") + std::to_string(n) + ", '" +
                std::string(static_cast<std::size_t>(n % 200), 'x') + "')";
    Run("INSERT INTO Source (ID, Txt) VALUES " + values);
  }
  // The target has a column the stream lacks, with a default, and its columns in another order.
  Run("CREATE TABLE Target (Extra VARCHAR(5) DEFAULT 'dflt', Txt VARCHAR(200), ID INTEGER, "
      "PRIMARY KEY (ID))");
  TKVNMemoryStream stream;
  Stream("Source", false, stream);
  // Guards the test's own premise that the rows need several chunks. The text alone is 3000 rows
  // of 99.5 characters on average, about 298,500 bytes against the 196,608 asked for.
  EXPECT_GT(stream.GetSize(), 3 * 65536);
  Cursor("Target")->LoadFromStream(stream, 0);
  // The literal 'dflt' stands in for Extra on the source side, so the comparison checks that
  // columns were matched by name and that each loaded row got the default.
  EXPECT_EQ(SelectRows(*database_, "SELECT ID, Txt, 'dflt' FROM Source ORDER BY ID"),
            SelectRows(*database_, "SELECT ID, Txt, Extra FROM Target ORDER BY ID"));
}

TEST_F(TableTransfer, DamagedCursorStreamsAreRefusedAndChangeNothing) {
  Run("CREATE TABLE Source (ID INTEGER, Txt VARCHAR(20), PRIMARY KEY (ID))");
  Run("INSERT INTO Source (ID, Txt) VALUES (1, 'one'), (2, 'two')");
  Run("CREATE TABLE Target (ID INTEGER, Txt VARCHAR(20), PRIMARY KEY (ID))");
  Run("INSERT INTO Target (ID, Txt) VALUES (9, 'kept')");
  TKVNMemoryStream good;
  Stream("Source", false, good);
  // The damaged variants are made from copies of this one good stream, so each case differs from
  // it only in the bytes it changes, cuts off or adds.
  const std::string bytes(reinterpret_cast<const char*>(good.GetMemory()),
                          static_cast<std::size_t>(good.GetSize()));
  // Chunk 1 is its length, the 16-byte digest and the 8-byte version; chunk 2 follows.
  constexpr std::size_t kColumns = 4 + 16 + 8;
  // Byte 4 is the first of the digest, just after the chunk's length. XOR with a non-zero value is
  // certain to change it.
  std::string bad_signature = bytes;
  bad_signature[4] = static_cast<char>(bad_signature[4] ^ 0x55);
  // Chunk 2 starts at byte 28 with its own four-byte length, so the column count is in bytes 32 to
  // 35; it becomes zero while the chunk's length stays right.
  std::string no_columns = bytes;
  no_columns.replace(kColumns + 4, 4, std::string(4, '\0'));
  // The first "Txt" in the stream is the column's name. The replacement is as long as the
  // original, so the lengths stored around it still hold.
  std::string unknown_column = bytes;
  unknown_column.replace(unknown_column.find("Txt"), 3, "Qqq");
  // Row 1 is sound and comes first, so the key is broken only once a row has been taken in, and
  // that row has to go again. The explicit length 4 is needed because the literal contains zero
  // bytes.
  std::string duplicate_row = bytes;
  // Row 2's ID (null flag, four bytes) before Txt's null flag and length: made row 1's.
  duplicate_row.replace(duplicate_row.find("two") - 4 - 1 - 4, 4, std::string("\1\0\0\0", 4));
  struct Case {
    const char* what;
    std::string bytes;
    // The full message expected, except that "duplicate" is a marker meaning that some error must
    // come.
    std::string error;
  };
  // The cuts fall at different depths: 10 bytes end inside the digest, 28 bytes end exactly after
  // chunk 1, and 38 bytes end two bytes past the column count. The last case keeps all the good
  // rows and adds a chunk whose length, low byte first, is 0x01000000 or 16,777,216, with a single
  // byte behind it.
  const std::vector<Case> cases = {
      {"another signature", bad_signature,
       "1003 An error occurred in the cursor stream (The stream signature is invalid)"},
      {"cut in the first chunk", bytes.substr(0, 10),
       "1003 An error occurred in the cursor stream (The stream data is truncated or invalid)"},
      {"cut before the names", bytes.substr(0, kColumns),
       "1003 An error occurred in the cursor stream (The stream data is truncated or invalid)"},
      {"cut in the names", bytes.substr(0, kColumns + 10),
       "1003 An error occurred in the cursor stream (The stream data is truncated or invalid)"},
      {"no columns", no_columns,
       "1003 An error occurred in the cursor stream (The stream column count is invalid)"},
      {"a column the table lacks", unknown_column, "401 The column Qqq does not exist"},
      {"a row breaking the key", duplicate_row, "duplicate"},
      {"empty", "",
       "1003 An error occurred in the cursor stream (The stream data is truncated or invalid)"},
      {"cut inside its rows", bytes.substr(0, bytes.size() - 6),
       "1003 An error occurred in the cursor stream (The stream data is truncated or invalid)"},
      {"a row chunk longer than the stream", bytes + std::string("\0\0\0\1\0", 5),
       "1003 An error occurred in the cursor stream (The stream data is truncated or invalid)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKVNMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
    stream.SetPosition(0);
    const std::string error =
        ErrorOf([&] { Cursor("Target")->LoadFromStream(stream, 0); });
    // The wording of the key violation is left open; ErrorOf gives "none" when nothing was thrown.
    if (std::string(c.error) == "duplicate")
      EXPECT_NE("none", error);
    else
      EXPECT_EQ(c.error, error);
    // Target is shared by all the cases, so a row left behind by one of them would show here at
    // once.
    EXPECT_EQ(std::vector<std::string>{"9|kept"}, Rows("Target"));
  }
}

// ---- Text import and export

TEST_F(TableTransfer, DelimitedAndTaggedTextRoundTripEveryTypeInBothEncodings) {
  CreateEvery("Source", true);
  const std::vector<std::string> expected = Rows("Source");
  // A binary large object has no text form that survives a line end; the others all go.
  const std::string columns = " (ID, B, S, I, L, F, D, DT, TM, TS, C, V, CL, BY, YM, DS)";
  struct Form {
    const char* options;
    // A std::string and not a char pointer, because the UTF-16 beginnings contain zero bytes.
    std::string expected_start;
  };
  // In the first UTF-16 form the literal is split after \xFE; joined up, the following 1 would be
  // read as another digit of the hex escape. Its six bytes are the mark FF FE and then '1' and ','
  // as two bytes each. The last form uses ',' as the decimal character, which works beside a ';'
  // delimiter.
  for (const Form& form : std::vector<Form>{
           {"", "1,TRUE,-32768,"},
           {" INCLUDE HEADERS", "\"ID\",\"B\""},
           {" ENCODING UNICODE", std::string("\xFF\xFE" "1\0,\0", 6)},
           {" FORMAT XML", "<row>\r\n<ID>1</ID>\r\n"},
           {" FORMAT XML ENCODING UNICODE INCLUDE HEADERS",
            std::string("\xFF\xFE<\0c\0o\0", 8)},
           {" DELIMITER CHAR ';' QUOTE CHAR '''' DATE FORMAT 'dd.mm.yyyy' TIME FORMAT "
            "'hh:mm:ss.zzz n' AM LITERAL 'vm' PM LITERAL 'nm' DECIMAL CHAR ',' BOOLEAN TRUE "
            "LITERAL 'ja' FALSE LITERAL 'nein'",
            "1;ja;-32768;"}}) {
    SCOPED_TRACE(form.options);
    const std::string options = form.options;
    Run("CREATE TABLE Target " + std::string(kEveryColumns));
    Run("EXPORT TABLE Source TO \"out.txt\" IN STORE Files" + columns + options);
    const std::string written = ReadBytes(FilePath("out.txt"));
    // A round trip alone would also pass if both directions ignored an option; the start of the
    // file shows that the export applied it.
    EXPECT_EQ(0u, written.find(form.expected_start)) << written.substr(0, 40);
    // The two statements name the header option differently: the seven letters of INCLUDE give way
    // to USE, so " INCLUDE HEADERS" becomes " USE HEADERS". The other options pass unchanged.
    std::string import_options = options;
    const std::size_t include = import_options.find("INCLUDE HEADERS");
    if (include != std::string::npos) import_options.replace(include, 7, "USE");
    Run("IMPORT TABLE Target FROM \"out.txt\" IN STORE Files" + columns + import_options);
    std::vector<std::string> imported = Rows("Target");
    // Not an ASSERT, so the rows that did arrive are still compared; the loop below stops at the
    // shorter of the two lists.
    EXPECT_EQ(expected.size(), imported.size());
    // The BLOB column stays NULL in the target.
    for (std::size_t r = 0; r < expected.size() && r < imported.size(); ++r) {
      std::string want = expected[r];
      // Finds where field 15, BL, begins by stepping past 14 bars. The field then runs to the next
      // bar, which exists because YM and DS follow. Moving BL in kEveryColumns means changing the
      // 14.
      const std::size_t blob = [&] {
        std::size_t at = 0;
        for (int bar = 0; bar < 14; ++bar) at = want.find('|', at) + 1;
        return at;
      }();
      want.replace(blob, want.find('|', blob) - blob, "NULL");
      EXPECT_EQ(want, imported[r]);
    }
    Run("DROP TABLE Target");
  }
}

TEST_F(TableTransfer, FilesThatPythonsCsvModuleWroteImport) {
  // One definition serves both Expected and Imported, so a difference in the rows can only come
  // from the values.
  constexpr const char* kColumns =
      " (ID INTEGER, Name VARCHAR(20), Amount DECIMAL(10,2), Ratio FLOAT, Day DATE, "
      "Flag BOOLEAN, PRIMARY KEY (ID))";
  Run(std::string("CREATE TABLE Expected") + kColumns);
  // These literals are the reference for both fixture files. Row 4 expects blank fields to read as
  // NULL, and row 5 ends its name with character 233, outside ASCII, which both encodings must
  // deliver as the same text.
  Run("INSERT INTO Expected VALUES (1, 'plain', 12.5, 0.25, DATE '2024-02-29', TRUE), "
      "(2, 'comma, inside', -3.75, -1.5, DATE '1999-12-31', FALSE), "
      "(3, 'say \"hi\"', 0, 1000000, DATE '2000-01-01', TRUE), "
      "(4, 'two' || #13 || #10 || 'lines', NULL, NULL, NULL, NULL), "
      "(5, 'caf' || #233, 7, 3.125, DATE '2026-12-17', FALSE)");
  for (const char* file : {"csv_python.csv", "csv_python_utf16.csv"}) {
    SCOPED_TRACE(file);
    // IMPORT takes a name within a store, so the fixture is first copied into the store's folder.
    WriteBytes(FilePath(file), Fixture(file));
    Run(std::string("CREATE TABLE Imported") + kColumns);
    Run("IMPORT TABLE Imported FROM \"" + std::string(file) + "\" IN STORE Files USE HEADERS");
    EXPECT_EQ(Rows("Expected"), Rows("Imported"));
    Run("DROP TABLE Imported");
  }
}

TEST_F(TableTransfer, TheDelimitedFileWeWriteIsTheOnePythonsCsvModuleReadBack) {
  // data/csv_exported.csv is this export; Python's csv.reader gave for it the rows of
  // data/csv_exported.txt (one row a line, fields as Python's repr).
  Run("CREATE TABLE Notes (ID INTEGER, Name VARCHAR(20), Amount DECIMAL(10,2), Day DATE, "
      "Flag BOOLEAN, PRIMARY KEY (ID))");
  // Row 5 has an empty string where other rows have NULL in other columns, so the file has to
  // write the two differently.
  Run("INSERT INTO Notes VALUES (1, 'plain', 12.5, DATE '2024-02-29', TRUE), "
      "(2, 'comma, inside', -3.75, NULL, FALSE), (3, 'say \"hi\"', NULL, DATE '2000-01-01', "
      "NULL), (4, 'two' || #13 || #10 || 'lines', 0, NULL, TRUE), (5, '', 1, NULL, NULL)");
  Run("EXPORT TABLE Notes TO \"notes.csv\" IN STORE Files INCLUDE HEADERS");
  // Compared byte for byte: a change to the export's quoting, line ends or number format means
  // making csv_exported.csv anew and reading it back with Python again for csv_exported.txt.
  EXPECT_EQ(Fixture("csv_exported.csv"), ReadBytes(FilePath("notes.csv")));
}

TEST_F(TableTransfer, ImportCasesFromTheFileText) {
  struct Case {
    const char* what;
    std::string text;
    const char* options;
    std::vector<std::string> rows;  // "error: ..." for a refusal
  };
  // An unquoted blank is NULL while "" is an empty string. Values beyond the column list are
  // dropped, as is the header Other, which the table lacks. The column in an error counts
  // characters from 1, not fields: in "3,c,2024-13-01" the date starts at character 5, and in
  // "<row><ID>1</T>" the wrong end tag starts at character 11.
  const std::vector<Case> cases = {
      {"last line without its line end", "1,\"a\"\r\n2,\"b\"", "", {"1|a", "2|b"}},
      {"LF alone ends lines", "1,a\n2,b\n", "", {"1|a", "2|b"}},
      {"blank values and a blank line", "1,,\r\n\r\n", "", {"NULL|NULL", "1|NULL"}},
      {"blanks before values, quoted blanks kept", "1,   \"  x \"\r\n", "", {"1|  x "}},
      {"doubled quotes twice in a row", "1,\"a\"\"\"\"b\"\r\n", "", {"1|a\"\"b"}},
      {"quoted line ends", "1,\"x\r\ny\"\r\n2,\"z\"\r\n", "", {"1|x\r\ny", "2|z"}},
      {"quoted empty text", "1,\"\"\r\n", "", {"1|"}},
      {"MAX ROWS 0 imports none", "1,a\r\n2,b\r\n", " MAX ROWS 0", {}},
      {"MAX ROWS 2", "1,a\r\n2,b\r\n3,c\r\n", " MAX ROWS 2", {"1|a", "2|b"}},
      {"headers name the columns", "\"T\",\"ID\",\"Other\"\r\nx,5,y\r\n", " USE HEADERS",
       {"5|x"}},
      {"column list", "x,6\r\n", " (T, ID)", {"6|x"}},
      {"an empty file", "", "", {}},
      {"tagged rows", "<row><ID>1</ID><T>\"a<b>\"</T></row>\r\n<row>\r\n<ID>2</ID></row>",
       " FORMAT XML", {"1|a<b>", "2|NULL"}},
      {"tagged headers", "<columns><column>\"T\"</column><column>ID</column></columns>"
                         "<row><T>q</T><ID>3</ID></row>",
       " FORMAT XML USE HEADERS", {"3|q"}},
      {"UTF-16 without a mark", std::string("1\0,\0a\0\r\0\n\0", 10), "", {"1|a"}},
      {"a malformed integer", "1,a\r\nx,b\r\n", "",
       {"error: 904 Error importing the file in.txt into the table Target at line 2 and "
        "column 1"}},
      {"a malformed date", "1,a,2024-01-01\r\n2,b,2024-01-02\r\n3,c,2024-13-01\r\n",
       " (ID, T, Day)",
       {"error: 904 Error importing the file in.txt into the table Target at line 3 and "
        "column 5 (Improperly-formatted date value)"}},
      {"a wrong end tag", "<row><ID>1</T></row>", " FORMAT XML",
       {"error: 904 Error importing the file in.txt into the table Target at line 1 and "
        "column 11 (Invalid ending column tag)"}},
      {"an unknown start tag", "<rows>", " FORMAT XML",
       {"error: 904 Error importing the file in.txt into the table Target at line 1 and "
        "column 1 (Invalid starting row tag)"}},
      {"a tag without its end", "<row", " FORMAT XML",
       {"error: 904 Error importing the file in.txt into the table Target at line 1 and "
        "column 4 (Invalid tag character)"}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A table of its own for each case: the errors name it.
    const std::string table = "Target" + std::to_string(++number);
    Run("CREATE TABLE " + table + " (ID INTEGER, T VARCHAR(10), Day DATE)");
    WriteBytes(FilePath("in.txt"), c.text);
    std::string options = c.options;
    // The table has a third column, Day, that most texts do not fill. Cases that neither list
    // columns nor use headers or tags get the list put in front, so " MAX ROWS 0" becomes " (ID,
    // T) MAX ROWS 0".
    if (options.find('(') == std::string::npos && options.find("HEADERS") == std::string::npos &&
        options.find("XML") == std::string::npos)
      options = " (ID, T)" + options;
    const std::string error = ErrorOf(
        [&] { Run("IMPORT TABLE " + table + " FROM \"in.txt\" IN STORE Files" + options); });
    // The emptiness check has to come first, since cases such as MAX ROWS 0 expect no rows at all.
    if (!c.rows.empty() && c.rows[0].rfind("error: ", 0) == 0) {
      std::string expected = c.rows[0].substr(7);
      // The expected text names a plain Target, while the sixteenth case, for example, runs on
      // Target16.
      expected.replace(expected.find("Target"), 6, table);
      // Only the beginning has to match, so a case may leave out the reason in brackets, as the
      // malformed integer does.
      EXPECT_EQ(0u, error.rfind(expected, 0)) << error;
      // Sound lines before the bad one, such as "1,a", must not stay in the table either.
      EXPECT_TRUE(Rows(table).empty());
    } else {
      EXPECT_EQ("none", error);
      EXPECT_EQ(c.rows, SelectRows(*database_, "SELECT ID, T FROM " + table + " ORDER BY ID"));
    }
  }
}

// The import reads its file in pieces of 64 KiB: what lies across the end of one piece reads
// as it does inside one. Blanks before a value are passed over, so a run of them puts the
// next byte where a case wants it.
TEST_F(TableTransfer, QuotesLineEndsAndCharactersAcrossThePiecesTheImportReads) {
  constexpr std::size_t kPiece = 65536;
  // The text "1," + blanks + tail with the tail's byte `at` the last of the first piece.
  auto placed = [&](const std::string& tail, std::size_t at) {
    // The two characters of "1," and the blanks bring tail[at] to offset 65535. With at = 2 there
    // are 65,531 blanks and the tail starts at 65,533; for "a""b" the first of the doubled quotes
    // then ends one piece and the second opens the next.
    return "1," + std::string(kPiece - 1 - 2 - at, ' ') + tail;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* columns;
    std::vector<std::string> rows;  // "error: ..." for a refusal
  };
  const std::vector<Case> cases = {
      {"a doubled quote", placed("\"a\"\"b\"\r\n2,c\r\n", 2), " (ID, T)", {"1|a\"b", "2|c"}},
      {"a closing quote", placed("\"ab\",x\r\n2,c\r\n", 3), " (ID, T)", {"1|ab", "2|c"}},
      {"CR and LF of a line end", placed("\"ab\"\r\n2,c\r\n", 4), " (ID, T)", {"1|ab", "2|c"}},
      {"CR and LF inside a quoted value", placed("\"a\r\nb\"\r\n2,c\r\n", 2), " (ID, T)",
       {"1|a\r\nb", "2|c"}},
      {"a plain value", placed("abcdefgh\r\n2,c\r\n", 3), " (ID, T)", {"1|abcdefgh", "2|c"}},
      {"the line counted after a line end inside a value",
       placed("\"a\r\nb\"\r\nx,c\r\n", 2), " (ID, T)",
       {"error: 904 Error importing the file in.txt into the table Target at line 3 and "
        "column 1"}},
      {"the column counted across the pieces", placed("a,2024-13-01\r\n", 3), " (ID, T, Day)",
       {"error: 904 Error importing the file in.txt into the table Target at line 1 and "
        "column " + std::to_string(kPiece - 1 - 3 + 2 + 1) +
        " (Improperly-formatted date value)"}},
  };
  // UTF-16: a character outside the basic plane is two units, the first the last unit of a
  // piece; it reads as the one character it is, as a whole conversion gives it.
  const std::u16string wide_value = u"x\U0001F600y";
  // Converting the string in one go yields the expected text, whatever the code page makes of the
  // character; converting the two halves separately could yield something else.
  const std::string converted = pw::WideToAnsi(wide_value);
  auto utf16 = [&](bool mark) {
    // With the mark the pieces start after it; without, the first two bytes, read to find
    // the encoding, come first as a piece of their own.
    const std::size_t last_unit = mark ? kPiece / 2 - 1 : kPiece / 2;
    // Four units are subtracted for "1," in front and for the quote and x behind the blanks, which
    // leaves the first half of the pair exactly at last_unit. That is unit 32,767 with the mark
    // and 32,768 without, where unit 0 was read on its own.
    std::u16string text = u"1," + std::u16string(last_unit - 2 - 2, u' ') + u"\"" +
                          wide_value + u"\"\r\n2,c\r\n";
    std::string bytes = mark ? "\xFF\xFE" : "";
    // The low byte goes first, matching the mark FF FE, and the shifts make this independent of
    // the machine's byte order.
    for (char16_t unit : text) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
  };
  std::vector<Case> all = cases;
  all.push_back({"UTF-16 after its mark", utf16(true), " (ID, T)", {"1|" + converted, "2|c"}});
  all.push_back({"UTF-16 without a mark", utf16(false), " (ID, T)", {"1|" + converted, "2|c"}});
  int number = 0;
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    const std::string table = "Target" + std::to_string(++number);
    Run("CREATE TABLE " + table + " (ID INTEGER, T VARCHAR(10), Day DATE)");
    WriteBytes(FilePath("in.txt"), c.text);
    const std::string error = ErrorOf([&] {
      Run("IMPORT TABLE " + table + " FROM \"in.txt\" IN STORE Files" + c.columns);
    });
    // Reads rows[0] without checking for an empty list: every case in this test expects at least
    // one row or an error, and a new one must do so too.
    if (c.rows[0].rfind("error: ", 0) == 0) {
      std::string expected = c.rows[0].substr(7);
      expected.replace(expected.find("Target"), 6, table);
      EXPECT_EQ(0u, error.rfind(expected, 0)) << error;
      EXPECT_TRUE(Rows(table).empty());
    } else {
      EXPECT_EQ("none", error);
      EXPECT_EQ(c.rows, SelectRows(*database_, "SELECT ID, T FROM " + table + " ORDER BY ID"));
    }
  }
}

TEST_F(TableTransfer, AnImportThatFailsHalfwayLeavesTheTableAsItWas) {
  Run("CREATE TABLE Target (ID INTEGER, T VARCHAR(10), Day DATE, PRIMARY KEY (ID))");
  Run("INSERT INTO Target (ID, T) VALUES (-1, 'before')");
  // The rows the import wrote out before it failed are taken off the rows file again.
  std::filesystem::path rows_file;
  // Searches the whole folder, so the test does not depend on where the database keeps its files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(setup_.folder.Path()))
    if (entry.path().filename() == "Target.KVNTbl") rows_file = entry.path();
  // Stops here if nothing was found, since file_size would throw on an empty path.
  ASSERT_FALSE(rows_file.empty());
  const auto rows_file_size = std::filesystem::file_size(rows_file);
  // The two faults stop the import at different stages: a date that does not exist fails when the
  // value is read, a repeated ID only when the row meets the primary key.
  for (const char* fault : {"bad-date", "key"}) {
    SCOPED_TRACE(fault);
    std::string text;
    for (int line = 1; line <= 10000; ++line) {
      const bool bad = line == 5000;
      const int id = bad && std::string(fault) == "key" ? 1 : line;
      text += std::to_string(id) + ",\"t" + std::to_string(line) + "\"," +
              (bad && std::string(fault) == "bad-date" ? "2024-02-30" : "2024-02-29") + "\r\n";
    }
    WriteBytes(FilePath("big.txt"), text);
    const std::string error =
        ErrorOf([&] { Run("IMPORT TABLE Target FROM \"big.txt\" IN STORE Files"); });
    EXPECT_EQ(0u, error.find("904 Error importing the file big.txt into the table Target at "
                             "line 5000"))
        << error;
    EXPECT_EQ(std::vector<std::string>{"-1|before|NULL"}, Rows("Target"));
    // The rows selected above could look right with leftover space in the file; the size shows
    // that it shrank back to what it was before the import.
    EXPECT_EQ(rows_file_size, std::filesystem::file_size(rows_file));
  }
  // The same file, whole, goes in.
  std::string text;
  // Uses the IDs of the failed imports again, so a key left behind by one of them would make this
  // import fail. The blank third value gives a NULL Day.
  for (int line = 1; line <= 10000; ++line) text += std::to_string(line) + ",x,\r\n";
  WriteBytes(FilePath("big.txt"), text);
  Run("IMPORT TABLE Target FROM \"big.txt\" IN STORE Files");
  const std::vector<std::string> rows = Rows("Target");
  // The 10,000 imported rows and the one with ID -1, which sorts first; that is why rows[n] below
  // has ID n.
  ASSERT_EQ(10001u, rows.size());
  EXPECT_EQ("1|x|NULL", rows[1]);
  EXPECT_EQ("10000|x|NULL", rows[10000]);
  Run("VERIFY TABLE Target");
}

TEST_F(TableTransfer, ExportWritesHeadersOnlyForAnEmptyTableAndStopsAtMaxRows) {
  Run("CREATE TABLE Target (ID INTEGER, T VARCHAR(10), PRIMARY KEY (ID))");
  Run("EXPORT TABLE Target TO \"e.txt\" IN STORE Files INCLUDE HEADERS");
  EXPECT_EQ("\"ID\",\"T\"\r\n", ReadBytes(FilePath("e.txt")));
  Run("EXPORT TABLE Target TO \"x.txt\" IN STORE Files FORMAT XML INCLUDE HEADERS");
  EXPECT_EQ("<columns>\r\n<column>\"ID\"</column>\r\n<column>\"T\"</column>\r\n</columns>\r\n",
            ReadBytes(FilePath("x.txt")));
  Run("INSERT INTO Target VALUES (1, 'a'), (2, NULL), (3, 'c')");
  Run("EXPORT TABLE Target TO \"e.txt\" IN STORE Files MAX ROWS 0");
  // The file still held the headers from the first export, so this also shows that an export
  // replaces the old contents.
  EXPECT_EQ("", ReadBytes(FilePath("e.txt")));
  Run("EXPORT TABLE Target TO \"e.txt\" IN STORE Files MAX ROWS 2");
  // NULL is written as nothing after the comma, and the third row is left out by the limit.
  EXPECT_EQ("1,\"a\"\r\n2,\r\n", ReadBytes(FilePath("e.txt")));
}

TEST_F(TableTransfer, FileNamesAreNamesInTheirStore) {
  Run("CREATE TABLE Target (ID INTEGER, PRIMARY KEY (ID))");
  // Placed one level above the store's folder, exactly where "../outside.txt" would lead.
  WriteBytes(std::filesystem::path(setup_.folder.Path()) / "outside.txt", "1\r\n");
  for (const char* sql : {"IMPORT TABLE Target FROM \"../outside.txt\" IN STORE Files",
                          "EXPORT TABLE Target TO \"../outside.txt\" IN STORE Files",
                          "EXPORT TABLE Target TO \"/tmp/outside.txt\" IN STORE Files"}) {
    SCOPED_TRACE(sql);
    EXPECT_NE("none", ErrorOf([&] { Run(sql); }));
  }
  EXPECT_TRUE(Rows("Target").empty());
  // The unchanged contents show that the refused export did not write to the file, as the empty
  // table shows that the import did not read from it.
  EXPECT_EQ("1\r\n", ReadBytes(std::filesystem::path(setup_.folder.Path()) / "outside.txt"));
}

}  // namespace
}  // namespace kvn::testing
