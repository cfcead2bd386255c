#pragma once
// The text of an HTML note or mail: one line per block, tags dropped, character references decoded.
#include <string>
#include <string_view>

namespace morvo::scripting_host {

std::string html_to_text(std::string_view html);

}  // namespace morvo::scripting_host
