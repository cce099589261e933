// The codes of the operations a session asks of the engine. One code names an operation in a
// log event, as the request code of a message between a remote session and the server, and in
// a remote session's trace; the codes are fixed for good.
#ifndef DBENGINE_FOUNDATION_OPERATION_CODES_H
#define DBENGINE_FOUNDATION_OPERATION_CODES_H

#include <cstdint>
#include <string>

namespace kvn {

// The operation's name as logs, traces and messages show it; empty for an unknown code.
std::string OperationName(std::int32_t code);

// Number of codes that have a name.
std::int32_t OperationCodeCount();

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_OPERATION_CODES_H
