#pragma once
// object_model.js, compiled into the scripting host at build time.
#include <string_view>

namespace morvo::scripting_host::embedded {

extern const std::string_view object_model;

}  // namespace morvo::scripting_host::embedded
