#pragma once
// A plugin of the shell: a name, commands the page reaches as "plugin:NAME|COMMAND" (after the grants
// admitted them), and optionally a script injected into the top frame of the embedded page.
#include "dispatch/commands.hpp"
#include "dispatch/plugin_table.hpp"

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
  // The plugin's commands as rows of its table, asked for once, after setup. Rows that answer now run on
  // the main thread; a command that may block answers later from a thread of the plugin's own.
  virtual PluginCommands commands(App&) = 0;
};

std::unique_ptr<Plugin> make_sql_plugin();
std::unique_ptr<Plugin> make_store_plugin();
std::unique_ptr<Plugin> make_deep_link_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_process_plugin();
// The window's own plugins: app, event, window, webview, path, image, menu, tray, resources.
std::vector<std::unique_ptr<Plugin>> make_window_plugins();

}  // namespace morvo::shell
