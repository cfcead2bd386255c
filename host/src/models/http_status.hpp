#pragma once
#include <string_view>

namespace morvo::models {

// The standard reason phrase of an HTTP status code ("Not Found" for 404), empty when the code has none.
std::string_view reason_phrase(long code);

}  // namespace morvo::models
