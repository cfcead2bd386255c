// The updater in the window: its commands answer later from the updater's own thread, so a slow update
// server never stalls the window. A version that starts after an update clears away the ones before it.
#include "plugins/plugin.hpp"
#include "shell/app.hpp"
#include "update/updater_commands.hpp"

#include <thread>

namespace morvo::shell {

namespace {

class UpdaterPlugin final : public Plugin {
 public:
  std::string name() const override { return "updater"; }
  void setup(App& app) override {
    const auto& context = app.context();
    auto config = update::updater_config(context.plugin_config.value("updater", json::object()), context.version,
                                         app.test_options().update_key);
    if (config.layout) std::thread([layout = *config.layout] { update::remove_old_versions(layout); }).detach();
    commands_ = std::make_unique<update::UpdaterCommands>(std::move(config));
  }
  PluginCommands commands(App&) override { return commands_->table(); }

 private:
  std::unique_ptr<update::UpdaterCommands> commands_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace morvo::shell
