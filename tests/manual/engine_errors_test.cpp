// How the manual tells its user that the engine refused an action.
#include "manual/engine_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/session/engine_component.h"
#include "platform/ui/message_box.h"

namespace wuz {
namespace {

// Every group of engine numbers gets its own advice; the number stands at the end, and the
// engine's own text (here with a fragment of SQL) is never shown.
TEST(EngineErrorsTest, EachGroupOfNumbersGetsItsAdviceAndTheNumber) {
  struct Case {
    std::int32_t code;
    const char* advice;  // a phrase of the advice
  };
  const std::vector<Case> cases = {
      {100, "busy or could not be found"}, {409, "busy or could not be found"}, {500, "did not allow it"},
      {600, "could not be read or written"}, {700, "Check what you typed"},    {905, "Check what you typed"},
      {1011, "value could not be read"},   {1100, "connection"},               {9999, "tell whoever looks after"},
  };
  for (const Case& c : cases) {
    const std::string text = EngineErrorText("The search could not be run.", c.code);
    EXPECT_EQ(text.rfind("The search could not be run.\n\n", 0), 0u) << c.code;
    EXPECT_NE(text.find(c.advice), std::string::npos) << c.code << ": " << text;
    EXPECT_NE(text.find("\n\n(Engine error " + std::to_string(c.code) + ")"), std::string::npos) << c.code;
  }
}

TEST(EngineErrorsTest, OnlyEngineFailuresHaveANumber) {
  EXPECT_EQ(EngineErrorCode(kvn::EKVNException(700, "x")), 700);
  EXPECT_EQ(EngineErrorCode(kvn::EKVNError(kvn::EKVNException(1011, "x"))), 1011);
  EXPECT_EQ(EngineErrorCode(kvn::EKVNError(std::runtime_error("x"))), kvn::kForeignErrorCode);
  EXPECT_EQ(EngineErrorCode(std::runtime_error("x")), std::nullopt);
}

// An engine failure is shown and stops the action; any other exception goes on to the
// program's handler untouched.
TEST(EngineErrorsTest, AnEngineFailureIsShownAndOthersGoOn) {
  std::vector<std::string> shown;
  const pw::TMessageBoxHandler previous =
      pw::SetMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
        shown.push_back(text);
        return pw::IDOK;
      });
  EXPECT_FALSE(RunReportingEngineErrors("Post failed.", "Manual", [] {
    throw kvn::EKVNError(kvn::EKVNException(700, "column 41 (Expected expression)", 1, 41));
  }));
  bool after = false;
  EXPECT_EQ(shown, std::vector<std::string>{EngineErrorText("Post failed.", 700)});
  EXPECT_TRUE(RunReportingEngineErrors("Post failed.", "Manual", [&] { after = true; }));
  EXPECT_TRUE(after);
  EXPECT_THROW(RunReportingEngineErrors("Post failed.", "Manual", [] { throw std::runtime_error("disk"); }),
               std::runtime_error);
  EXPECT_EQ(shown.size(), 1u);
  pw::SetMessageBoxHandler(previous);
}

}  // namespace
}  // namespace wuz
