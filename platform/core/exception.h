// The root of every exception the system raises itself. It carries a message text, as the
// class library's exceptions do; the engines derive their own kinds from it.
#ifndef PLATFORM_CORE_EXCEPTION_H
#define PLATFORM_CORE_EXCEPTION_H

#include <exception>
#include <string>

namespace pw {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A silent abort: handlers that show messages to the user let it pass without a word.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(std::string message) : Exception(std::move(message)) {}
};

// Raised where memory could not be had; the operation's old state is kept.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// Raises a silent abort.
[[noreturn]] void Abort();

}  // namespace pw

#endif  // PLATFORM_CORE_EXCEPTION_H
