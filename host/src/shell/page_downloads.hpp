// Downloads the page starts (an export handed to the web view as an object address) are saved into the
// user's download folder under a free name; downloads from anywhere else are refused.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace morvo::shell {

void watch_page_downloads(WebKitWebContext* context, std::function<bool()> showing_our_page, std::string page_origin);

}  // namespace morvo::shell
