#pragma once
// Opening an app from its desktop entry.
#include "answer.hpp"

#include <string>

namespace agent_desktop {

// The entry whose name (as shown, or its own) or id is `app`, case aside.
Outcome<json> launch(const std::string& app);

}  // namespace agent_desktop
