// The host commands over the places and limits of the running host.
#include "agents/agent_commands.hpp"

#include <exception>

namespace morvo {

Result<json> agent_cli_status() {
  try {
    return agents::cli_status(agents::RunSettings{});
  } catch (const std::exception&) {
    return json{{"browser", false}, {"desktop", false}};
  }
}

Result<std::string> agent_browser_call(const std::string& tool, const json& input) {
  return agents::browser_call(tool, input, agents::RunSettings{});
}

Result<std::string> agent_desktop_call(const std::string& tool, const json& input) {
  return agents::desktop_call(tool, input, agents::RunSettings{});
}

namespace agentcli {

void close_browser() {
  try {
    agents::close_browser_session(agents::RunSettings{});
  } catch (...) {
    // Shut-down goes on whatever happens here.
  }
}

}  // namespace agentcli
}  // namespace morvo
