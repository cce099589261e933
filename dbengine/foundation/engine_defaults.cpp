// The one place each built-in secret is written: every setting that holds one (the engine's,
// the configuration file's, a new store's, the Administrator's) starts from these.
#include "dbengine/foundation/engine_defaults.h"

namespace kvn {

const std::string& DefaultSignature() {
  static const std::string value = "kqz_marplonit";
  return value;
}

const std::string& DefaultEncryptionPassword() {
  static const std::string value = "quirnbatole";
  return value;
}

const std::string& DefaultAdministratorPassword() {
  static const std::string value = "QXWvorlemp";
  return value;
}

}  // namespace kvn
