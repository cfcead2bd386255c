// The two keychain commands, on whichever store the settings choose.
#include "keychain/secrets.hpp"

#include <cstdlib>

namespace morvo {

namespace secrets {

std::unique_ptr<SecretStore> configured_store() {
  const char* file = std::getenv(kFileStoreVariable);
  if (file && *file) return make_file_store(file);
  return make_secret_service_store();
}

}  // namespace secrets

namespace {

// Names travel as C strings into the stores' attribute tables; a NUL inside would silently shorten the
// name and reach another item.
Result<Unit> check_name(const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::unexpected("secret name must not contain a NUL character");
  return Unit{};
}

}  // namespace

Result<std::optional<std::string>> secret_get(const std::string& name) {
  if (auto ok = check_name(name); !ok) return std::unexpected(ok.error());
  return secrets::configured_store()->get(name);
}

Result<Unit> secret_set(const std::string& name, const std::string& value) {
  if (auto ok = check_name(name); !ok) return std::unexpected(ok.error());
  return secrets::configured_store()->set(name, value);
}

}  // namespace morvo
