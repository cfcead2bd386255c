// Placeholder until the keychain layer lands.
#include "lib/commands.hpp"
namespace morvo {
Result<std::optional<std::string>> secret_get(const std::string&) {
  return std::unexpected("secret_get is not available yet");
}
Result<Unit> secret_set(const std::string&, const std::string&) {
  return std::unexpected("secret_set is not available yet");
}
}  // namespace morvo
