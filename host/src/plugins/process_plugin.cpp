// Relaunching the application. Only "restart" is granted to the page; "exit" is not.
#include "plugins/plugin.hpp"
#include "shell/app.hpp"

namespace morvo::shell {

namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }
  Result<json> call(App& app, std::string_view command, const json&) override {
    if (command == "restart") {
      if (auto started = app.relaunch(); !started) return std::unexpected(started.error());
      return json(nullptr);
    }
    if (command == "exit") {
      app.quit();
      return json(nullptr);
    }
    return std::unexpected("plugin:process|" + std::string(command) + " is not supported");
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace morvo::shell
