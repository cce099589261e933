// A viewer over a manual database on disk: an engine with its configuration in a temporary
// folder, the database Manual with the manual's tables made by its own schema statements,
// and a viewer form that reaches it as the program's does, through its own session "wuz" on
// that folder. The fixture writes and reads rows through a session of its own. Message boxes
// are answered from a queue and recorded; the viewer's statements are recorded: the text of
// every query it opens (its SQL lines, each ended by a line break), and every post of its tables as the statement it stands for
// ("INSERT INTO" or "UPDATE" and the table's name).
#ifndef TESTS_MANUAL_VIEWER_TEST_SUPPORT_H
#define TESTS_MANUAL_VIEWER_TEST_SUPPORT_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/engine_component.h"
#include "dbengine/session/query_component.h"
#include "manual/manual_schema.h"
#include "manual/manual_store.h"
#include "manual/self_opening_table.h"
#include "manual/viewer_form.h"
#include "manual/word_search.h"
#include "platform/ui/message_box.h"
#include "richtext/editor/rich_text.h"
#include "tests/dbengine/session/dataset_test_support.h"

namespace wuz::testing {

class ViewerManual {
 public:
  ViewerManual() {
    using namespace kvn;
    // The viewer's session reads the configuration of the folder it is given.
    TKVNEngineInstance& engine = TKVNEngine::Instance();
    was_active_ = engine.GetActive();
    local_settings_ = engine.UseLocalSessionEngineSettings();
    engine.SetActive(false);
    engine.SetUseLocalSessionEngineSettings(true);
    session = setup.Open();
    session->Login("Administrator", kvn::testing::kAdminPassword);
    TKVNDatabaseContainer* entry = kvn::testing::AddDatabase(*session, "Manual", session->CurrentUser());
    session->ConfigManager()->BeginUpdate();
    entry->SetPath("manual");
    session->ConfigManager()->EndUpdate();
    database = &dynamic_cast<TKVNLocalDatabaseManager&>(*session->OpenDatabase("Manual"));
    for (const std::string& statement : SchemaStatements()) Run(statement);
    previous_box_ = pw::SetMessageBoxHandler([this](const pw::AnsiString& text, const pw::AnsiString&, unsigned) {
      questions.push_back(text);
      if (answers.empty()) return pw::IDNO;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  ~ViewerManual() {
    form.reset();
    pw::SetMessageBoxHandler(previous_box_);
    kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
    engine.SetActive(false);
    engine.SetUseLocalSessionEngineSettings(local_settings_);
    engine.SetActive(was_active_);
  }

  // A viewer set up on this database: ShowBooks, edit level, buttons; the user "Ann".
  TqexWUZVForm& Viewer(std::int32_t level = 1, const std::string& books = "", const std::string& buttons = "YYY") {
    form.reset();  // one session "wuz" at a time
    form = std::make_unique<TqexWUZVForm>(nullptr);
    form->ViewerUser = "Ann";
    for (kvn::TKVNQuery* query : {&form->Wanted(), &form->DocQry(), &form->gpQry()})
      query->BeforeOpen = [this, query](pw::TDataSet*) { statements.push_back(query->SQLText()); };
    for (kvn::TKVNQuery* query : {&form->WordSearch().WordSearch(), &form->WordSearch().SearchMerger()})
      query->BeforeOpen = [this, query](pw::TDataSet*) { statements.push_back(query->SQLText()); };
    for (qex::TqexTable* table : {&form->Contents(), &form->Documents()})
      table->BeforePost = [this, table](pw::TDataSet*) {
        const bool inserting = table->State() == pw::TDataSetState::dsInsert;
        statements.push_back((inserting ? "INSERT INTO " : "UPDATE ") + table->TableName());
      };
    form->Store().OnStatement = [this](const std::string& sql) { statements.push_back(sql); };
    form->SetupManual(setup.folder.Path(), books, level, buttons);
    return *form;
  }

  // Adds an entry and returns its _ID.
  std::int64_t Entry(const std::string& book, const std::string& chapter, const std::string& page,
                     const std::string& title, std::int64_t link, int sort = 0, bool developer = true) {
    Run("INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) VALUES (" + Quoted(book) +
        ", " + Quoted(chapter) + ", " + Quoted(page) + ", " + Quoted(title) + ", " + std::to_string(link) + ", " +
        std::to_string(sort) + ", " + (developer ? "TRUE" : "FALSE") + ")");
    return std::stoll(Select("SELECT MAX(_ID) FROM Contents").at(0));
  }
  void Version(std::int64_t entry, const std::string& key, const std::string& text) {
    Run("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (" + std::to_string(entry) + ", " +
        Quoted(key) + ", " + Quoted(text) + ")");
  }
  std::int32_t Run(const std::string& text) { return kvn::testing::RunStatement(*database, text); }
  std::vector<std::string> Select(const std::string& text) { return kvn::testing::SelectRows(*database, text); }
  static std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
  }

  kvn::testing::SessionEngine setup;
  std::unique_ptr<kvn::TKVNLocalSessionManager> session;
  kvn::TKVNLocalDatabaseManager* database = nullptr;
  std::unique_ptr<TqexWUZVForm> form;
  std::deque<int> answers;             // for the next message boxes; No when empty
  std::vector<std::string> questions;  // texts of the message boxes shown
  std::vector<std::string> statements; // statement texts the viewer issued

 private:
  pw::TMessageBoxHandler previous_box_;
  bool was_active_ = false;
  bool local_settings_ = false;
};

// The text of the page the viewer shows, without the document's closing line breaks.
inline std::string PageText(TqexWUZVForm& viewer) {
  pw::AnsiString text;
  viewer.ViewPage().GetAsANSIText(text);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// A field of a row of the viewer's Wanted (1 the first row, 3 the last); "(none)" while it
// has no rows. Wanted is left on that row.
inline std::string WantedField(TqexWUZVForm& viewer, int n, const char* field) {
  kvn::TKVNQuery& wanted = viewer.Wanted();
  if (!wanted.Active() || wanted.IsEmpty()) return "(none)";
  if (n == 3)
    wanted.Last();
  else
    wanted.First();
  return wanted.FieldByName(field)->AsString();
}

// The number of path rows the viewer's Wanted holds; 0 while it is closed.
inline int WantedCount(TqexWUZVForm& viewer) {
  return viewer.Wanted().Active() ? viewer.Wanted().RecordCount() : 0;
}

}  // namespace wuz::testing

#endif  // TESTS_MANUAL_VIEWER_TEST_SUPPORT_H
