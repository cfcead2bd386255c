// Downloads the page starts (an export or a picture handed to the web view as an object address) are
// saved where the user says in a save dialog; downloads from anywhere else are refused.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace morvo::shell {

// Asks where to save a file of the given (cleaned) name; answers the chosen path, or nothing when the
// user cancelled, possibly later.
using AskWhereToSave =
    std::function<void(const std::string& name, std::function<void(std::optional<std::string>)> answer)>;

// `saved` is called with the path of each file that was written completely.
void watch_page_downloads(WebKitWebContext* context, std::function<bool()> showing_our_page, std::string page_origin,
                          AskWhereToSave ask, std::function<void(const std::string&)> saved);

}  // namespace morvo::shell
