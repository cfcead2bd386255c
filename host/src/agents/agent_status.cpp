/*
 * Finds which agent programs are present and runs the status and close commands on them, looking
 * each one up first so that a missing program is never started.
 */
#include "agents/agent_commands.hpp"

namespace morvo::agents {

json cli_status(const RunSettings& settings) {
  const bool browser = find_binary(kBrowserAgent, settings.places).has_value();
  json status = json::object();
  status["browser"] = browser;
  status["desktop"] = false;
  status["desktopStatus"] = nullptr;
  if (!find_binary(kDesktopAgent, settings.places)) return status;
  status["desktop"] = true;
  // The text is kept whatever the exit status; only an error from run leaves null.
  if (auto ran = run(kDesktopAgent, {"status"}, settings)) status["desktopStatus"] = ran->text;
  return status;
}

void close_browser_session(const RunSettings& settings) {
  if (!find_binary(kBrowserAgent, settings.places)) return;
  (void)run(kBrowserAgent, {"--session", std::string(kBrowserSession), "close"}, settings);
}

}  // namespace morvo::agents
