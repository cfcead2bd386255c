// The SQL plugin in the window: its commands answer later, from each database's own thread, so the page's
// statements never stall the window.
#include "plugins/plugin.hpp"
#include "plugins/sql/sql_commands.hpp"
#include "shell/app.hpp"

namespace morvo::shell {

namespace {

class SqlPlugin final : public Plugin {
 public:
  std::string name() const override { return "sql"; }
  void setup(App& app) override { commands_ = std::make_unique<sql::SqlCommands>(app.host().app_data_dir()); }
  PluginCommands commands(App&) override { return commands_->table(); }

 private:
  std::unique_ptr<sql::SqlCommands> commands_;
};

}  // namespace

std::unique_ptr<Plugin> make_sql_plugin() { return std::make_unique<SqlPlugin>(); }

}  // namespace morvo::shell
