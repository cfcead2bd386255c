#include "shell/links/sign_in_link.hpp"

#include <cctype>

namespace morvo {

bool is_sign_in_link(std::string_view url) {
  constexpr std::string_view prefix = "vedadav-desktop://auth";
  if (url.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
  }
  // The host ends where the port, path, query or fragment begins; "authority" is another host.
  const std::string_view rest = url.substr(prefix.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#' || rest.front() == ':';
}

}  // namespace morvo
