// How the manual tells the user that its database refused an action: what failed, what to do
// about it, and the engine's error number. The engine's own message is not shown: for a
// statement it quotes a fragment of SQL that means nothing to the reader.
#ifndef MANUAL_ENGINE_ERRORS_H
#define MANUAL_ENGINE_ERRORS_H

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace wuz {

// The engine's error number of an engine failure; nullopt for any other exception.
std::optional<std::int32_t> EngineErrorCode(const std::exception& error);

// The message for an engine failure: the sentence saying what failed, the advice for the
// group the number belongs to, and the number itself, on lines of their own.
std::string EngineErrorText(const std::string& what_failed, std::int32_t error_code);

// Shows the message for an engine failure in a message box with the caption. A lost connection
// to the manual's server is forgotten first, so that the next action connects afresh.
void ShowEngineError(const std::string& what_failed, std::int32_t error_code, const std::string& box_caption);

// Runs the action; an engine failure inside it is shown in a message box in the form above
// instead of going on to the program's handler. Other exceptions go on. False when the action
// was stopped by an engine failure.
bool RunReportingEngineErrors(const std::string& what_failed, const std::string& box_caption,
                              const std::function<void()>& action);

// Runs a read of the manual; when it fails because this program's connection or session on the
// manual's server is gone (the server was started again meanwhile, or may have been), the lost
// connections are forgotten and the read runs once more on a new one. A second failure, or any
// other, goes on to the caller. Only for reads: a change whose reply was lost may have been made.
void ReadAgainOnANewConnection(const std::function<void()>& read);

}  // namespace wuz

#endif  // MANUAL_ENGINE_ERRORS_H
