// Relaunching the application. Only "restart" is granted to the page; "exit" is not.
#include "plugins/plugin.hpp"
#include "shell/app.hpp"

namespace morvo::shell {

namespace {

// Both commands answer at once from the call itself. Their handlers keep a reference to the App,
// which must outlive the returned table.
class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }
  PluginCommands commands(App& app) override {
    return {name(),
            {answer_now("restart", {}, "null",
                        [&app](const json&) -> Result<json> {
                          // A relaunch that fails answers with its error, so the page gets null
                          // only when relaunch reported success.
                          if (auto started = app.relaunch(); !started) return std::unexpected(started.error());
                          return json(nullptr);
                        }),
             answer_now("exit", {}, "null", [&app](const json&) -> Result<json> {
               // Unlike restart, quit's outcome is not checked: the answer is null once it
               // returns.
               app.quit();
               return json(nullptr);
             })}};
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace morvo::shell
