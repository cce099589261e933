// Making a manual folder from an SQL script: the engine's configuration is set up in the
// folder, the database Manual is created there, and every statement of the script runs on it
// through the manual's own session and database components. The program's sample manual and
// the tests that read a manual back are made this way.
#ifndef MANUAL_SAMPLE_MANUAL_H
#define MANUAL_SAMPLE_MANUAL_H

#include <string>
#include <vector>

namespace wuz {

// The statements of a script, split at semicolons that stand outside string literals, quoted
// names and comments; statements holding only blanks and comments are dropped.
std::vector<std::string> SplitSqlScript(const std::string& script);

// Makes a manual in the folder from the script's statements. A manual made there before is
// replaced; a folder that holds anything but a manual is refused. Failures raise the engine's
// error (naming the statement's position in the script) or std::runtime_error. The engine is
// left honouring the sessions' own settings, which the program's engine does too.
void BuildManual(const std::string& folder, const std::string& script);

// The script's text read from a file; std::runtime_error when it cannot be read.
std::string ReadScriptFile(const std::string& path);

}  // namespace wuz

#endif  // MANUAL_SAMPLE_MANUAL_H
