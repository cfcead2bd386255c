// Placeholder until the scripting-host and agent-program bridges land.
#include "dispatch/commands.hpp"
namespace morvo {
Result<json> agent_cli_status() { return std::unexpected("agent_cli_status is not available yet"); }
Result<std::string> agent_browser_call(const std::string&, const json&) {
  return std::unexpected("agent_browser_call is not available yet");
}
Result<std::string> agent_desktop_call(const std::string&, const json&) {
  return std::unexpected("agent_desktop_call is not available yet");
}
namespace agentcli {
void close_browser() {}
}  // namespace agentcli
}  // namespace morvo
