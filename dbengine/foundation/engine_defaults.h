// The built-in values of the engine's secret settings: the signature that files, messages and
// stores carry, the password their encipherment keys on, and the Administrator's first
// password. Each is a setting that a site can change; these are only where it starts.
#ifndef DBENGINE_FOUNDATION_ENGINE_DEFAULTS_H
#define DBENGINE_FOUNDATION_ENGINE_DEFAULTS_H

#include <string>

namespace kvn {

const std::string& DefaultSignature();
const std::string& DefaultEncryptionPassword();
const std::string& DefaultAdministratorPassword();

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_ENGINE_DEFAULTS_H
