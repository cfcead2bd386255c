#pragma once
// A plugin of the shell: a name, commands the page reaches as "plugin:NAME|COMMAND" (after the grants
// admitted them), and optionally a script injected into the top frame of the embedded page.
#include "dispatch/commands.hpp"
#include "plugins/later/later_commands.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace morvo::shell {

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual void setup(App&) {}
  virtual std::string page_script(App&) const { return {}; }
  // Runs on the main thread; command is the part after "|".
  virtual Result<json> call(App&, std::string_view command, const json&) {
    return std::unexpected("plugin:" + name() + "|" + std::string(command) + " is not supported");
  }
  // A plugin whose commands may block answers later instead: it returns its commands here (once set up),
  // and the window hands them every call the grants admitted, in place of call().
  virtual LaterCommands* later() { return nullptr; }
};

std::unique_ptr<Plugin> make_sql_plugin();
std::unique_ptr<Plugin> make_deep_link_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_process_plugin();
// The shell's own plugins: app, event, window, webview, path, image, menu, tray, resources.
std::vector<std::unique_ptr<Plugin>> make_shell_plugins();

}  // namespace morvo::shell
