#pragma once
// Where a command's outcome becomes its reply: whatever the command returns, and whatever it throws,
// comes out as one Result. The dispatcher, the router and the plugins' own threads all answer through
// here, so a failure reads the same wherever it happened and no command needs a catch of its own.
#include "dispatch/commands.hpp"

#include <functional>
#include <string_view>

namespace morvo {

// Runs `work`; a throw becomes the failure's text ("NAME failed with an unknown error" for one that is
// not a std::exception).
Result<json> guarded(std::string_view name, const std::function<Result<json>()>& work);

}  // namespace morvo
