/*
 * Settles which address counts as the model hub and tests other addresses against it by plain text
 * comparison, without normalising case, ports or escapes.
 */
#include "models/model_hub.hpp"

#include <cstdlib>

namespace morvo::models {

std::string model_hub_address() {
  const char* configured = std::getenv(kModelHubVariable);
  std::string hub = configured && *configured ? configured : kDefaultModelHub;
  while (hub.ends_with('/')) hub.pop_back();
  return hub;
}

std::string host_name_of(const std::string& address) {
  std::string rest = address;
  if (auto scheme = rest.find("://"); scheme != std::string::npos) rest.erase(0, scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // The path is already cut off, so an "@" there cannot be mistaken for the end of user
  // information.
  if (auto at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
  if (rest.starts_with('[')) return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

bool is_model_hub_url(const std::string& url, const std::string& hub) {
  return url.starts_with(hub + "/");
}

}  // namespace morvo::models
