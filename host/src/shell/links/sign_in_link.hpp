#pragma once
// Recognises the link that the browser hands back at the end of a provider sign-in.
#include <string_view>

namespace morvo {

// True for a URL of the scheme "vedadav-desktop" whose host is "auth" (scheme and host in any case).
bool is_sign_in_link(std::string_view url);

}  // namespace morvo
