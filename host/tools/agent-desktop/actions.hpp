#pragma once
// Acting on one element of a snapshot, and pressing keys in an app.
#include "answer.hpp"

#include <string>

namespace agent_desktop {

// Its default action (the first the toolkit lists: press, toggle, activate).
Outcome<json> click(const std::string& ref);
// Focus, then insert the text at the caret.
Outcome<json> type_text(const std::string& ref, const std::string& text);
// The whole text of a field, or the number of a slider or spin button.
Outcome<json> set_value(const std::string& ref, const std::string& value);
// Brings the app's window forward first when an app is named.
Outcome<json> press(const std::string& app, const std::string& keys);

}  // namespace agent_desktop
