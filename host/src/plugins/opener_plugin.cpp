// Opening URLs with the system handler (xdg-open here), and the page script that routes link clicks to it.
// The grants decide which addresses get this far ("https://*").
#include "plugins/plugin.hpp"
#include "shell/app.hpp"

namespace morvo::shell {

namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  std::string page_script(App& app) const override { return app.context().link_script; }
  PluginCommands commands(App&) override {
    return {name(), {answer_now("open_url", {"url"}, "null", [](const json& args) -> Result<json> {
              if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
                return std::unexpected(std::string("invalid args `url` for command `open_url`: expected a string"));
              }
              // The same opener as the page's own open_url command.
              auto opened = open_url(args["url"].get<std::string>());
              if (!opened) return std::unexpected(opened.error());
              return json(nullptr);
            })}};
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace morvo::shell
