#pragma once
// Test-only: {clipboardImage: "/path.png"} puts that picture on the system clipboard, as another program
// would, so a window test can paste it. Only available with --test-input.
#include <nlohmann/json.hpp>

namespace morvo::shell {

bool is_clipboard_request(const nlohmann::json& message);

// The answer for the page: null, or {error} when the picture cannot be read.
nlohmann::json put_clipboard_image(const nlohmann::json& message);

}  // namespace morvo::shell
