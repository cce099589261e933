// Engine failures as the manual's user reads them.
#include "manual/engine_errors.h"

#include "dbengine/clientserver/server_thread.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/session/engine_component.h"
#include "manual/manual_server.h"
#include "platform/ui/message_box.h"

namespace wuz {

namespace {

// The engine numbers its errors by hundreds, one group per kind of trouble; each group gets
// the step a user can take.
const char* AdviceFor(std::int32_t code) {
  // The ranges leave out their upper end and the first match wins, so 500 already gets the advice
  // about rights.
  if (code >= 100 && code < 500)
    return "The manual's tables are busy or could not be found. Wait a moment and try again; if it "
           "keeps failing, close the other programs that use the manual.";
  if (code >= 500 && code < 600)
    return "The manual's database did not allow it. Ask whoever looks after the manual for the rights "
           "you need.";
  if (code >= 600 && code < 700)
    return "The manual's files could not be read or written. Check that the manual's folder is there "
           "and may be written to, then try again.";
  if (code >= 700 && code < 1000)
    return "The manual could not carry out the request. Check what you typed (use words, not signs "
           "alone) and try again.";
  if (code >= 1000 && code < 1100)
    return "A value could not be read or stored. Check what you typed and try again.";
  // Must stand before the 1100 group, so that a lost server connection numbered there gets the
  // server's advice. Codes from 100 to 1099 have returned by now.
  if (IsConnectionLostError(code))
    return "The connection to the manual's server was lost. Try again when the server is back; "
           "Pagewell connects to it again by itself.";
  if (code >= 1100 && code < 1200)
    return "The connection to the manual's database was lost. Try again when it is back.";
  // Reached by codes below 100 or from 1200 up that do not count as a lost connection.
  return "Try again; if it keeps failing, tell whoever looks after the manual.";
}

}  // namespace

// Tries the two engine exception types in turn by their run-time type. An empty result tells the
// callers below to pass the exception on.
std::optional<std::int32_t> EngineErrorCode(const std::exception& error) {
  if (const auto* component = dynamic_cast<const kvn::EKVNError*>(&error)) return component->ErrorCode();
  if (const auto* engine = dynamic_cast<const kvn::EKVNException*>(&error)) return engine->ErrorCode();
  return std::nullopt;
}

std::string EngineErrorText(const std::string& what_failed, std::int32_t error_code) {
  return what_failed + "\n\n" + AdviceFor(error_code) + "\n\n(Engine error " + std::to_string(error_code) + ")";
}

void ShowEngineError(const std::string& what_failed, std::int32_t error_code, const std::string& box_caption) {
  // Other engine errors leave the connections as they are.
  if (IsConnectionLostError(error_code)) ForgetLostConnections();
  pw::MessageBox(EngineErrorText(what_failed, error_code), box_caption, pw::MB_OK | pw::MB_ICONERROR);
}

bool RunReportingEngineErrors(const std::string& what_failed, const std::string& box_caption,
                              const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& error) {
    const std::optional<std::int32_t> code = EngineErrorCode(error);
    // A bare throw passes on the original exception with its own type. Anything not derived from
    // std::exception is not caught here at all.
    if (!code) throw;
    ShowEngineError(what_failed, *code, box_caption);
    return false;
  }
}

void ReadAgainOnANewConnection(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& error) {
    // A server that cannot be reached at all is not tried twice: the user hears of it at once.
    const std::optional<std::int32_t> code = EngineErrorCode(error);
    // Only a lost connection gets past this line. kErrorCannotConnect is named separately so that
    // it is passed on even if IsConnectionLostError accepts it.
    if (!code || *code == kvn::kErrorCannotConnect || !IsConnectionLostError(*code)) throw;
    ForgetLostConnections();
    // Runs outside the try block, so a second failure goes straight to the caller. The read starts
    // from the beginning, so it must discard whatever the first run had gathered.
    read();
  }
}

}  // namespace wuz
