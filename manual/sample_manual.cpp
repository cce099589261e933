// Building a manual folder from a script through the manual's session and database.
#include "manual/sample_manual.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/session_component.h"
#include "manual/manual_schema.h"
#include "platform/core/exception.h"

namespace wuz {

namespace fs = std::filesystem;

namespace {

// Whether the statement holds something besides blanks.
bool HasText(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return true;
  return false;
}

// A folder may be replaced when it is empty or holds a manual's configuration.
void ClearManualFolder(const fs::path& folder) {
  if (!fs::exists(folder)) return;
  if (!fs::is_directory(folder))
    throw std::runtime_error("Not a folder: " + folder.string());
  if (fs::is_empty(folder)) return;
  if (!fs::exists(folder / (std::string(kConfigName) + kConfigExtension)))
    throw std::runtime_error("The folder holds something other than a manual: " +
                             folder.string());
  fs::remove_all(folder);
}

}  // namespace

std::vector<std::string> SplitSqlScript(const std::string& script) {
  std::vector<std::string> statements;
  std::string current;
  const std::size_t n = script.size();
  for (std::size_t i = 0; i < n;) {
    const char c = script[i];
    if (c == '\'' || c == '"') {
      // A literal or quoted name runs to its closing quote; a doubled quote stays inside.
      std::size_t j = i + 1;
      while (j < n) {
        if (script[j] == c) {
          if (j + 1 < n && script[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      current.append(script, i, j - i);
      i = j;
    } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      while (i < n && script[i] != '\n') ++i;
      current += ' ';
    } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      const std::size_t end = script.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
      current += ' ';
    } else if (c == ';') {
      if (HasText(current)) statements.push_back(TrimBlanks(current));
      current.clear();
      ++i;
    } else {
      current += c;
      ++i;
    }
  }
  if (HasText(current)) statements.push_back(TrimBlanks(current));
  return statements;
}

std::string ReadScriptFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void BuildManual(const std::string& folder, const std::string& script) {
  const std::vector<std::string> statements = SplitSqlScript(script);
  const fs::path path = fs::absolute(folder);
  ClearManualFolder(path);
  fs::create_directories(path);

  // The session keeps its configuration in the manual folder only while the engine honours
  // the sessions' own settings, as the program's engine does; the engine refuses the change
  // while it runs with other settings.
  kvn::TKVNEngineInstance& engine = kvn::TKVNEngine::Instance();
  if (!engine.UseLocalSessionEngineSettings()) engine.SetUseLocalSessionEngineSettings(true);

  pw::TComponent owner(nullptr);
  auto* session = new kvn::TKVNSession(&owner);
  session->SetSessionName(kSessionName);
  session->SetLoginUser("Administrator");
  session->SetLoginPassword(engine.AdministratorPassword());
  session->SetLocalConfigPath(path.string());

  auto* configuration = new kvn::TKVNDatabase(&owner);
  configuration->SetSessionName(kSessionName);
  configuration->SetDatabaseName("Configuration");
  configuration->SetDatabase("Configuration");
  configuration->Execute(std::string("CREATE DATABASE ") + kManualDatabase + " PATH " +
                         SqlQuoted(kManualDatabase));
  configuration->Close();

  auto* manual = new kvn::TKVNDatabase(&owner);
  manual->SetSessionName(kSessionName);
  manual->SetDatabaseName(kDatabaseName);
  manual->SetDatabase(kManualDatabase);
  for (std::size_t i = 0; i < statements.size(); ++i) {
    try {
      manual->Execute(statements[i]);
    } catch (pw::Exception& error) {
      error.SetMessage("Statement " + std::to_string(i + 1) + " of the script: " +
                       error.Message());
      throw;
    }
  }
  manual->Close();
  session->Disconnect();
}

}  // namespace wuz
