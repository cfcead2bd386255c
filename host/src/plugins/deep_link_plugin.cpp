// Deep links of the application's scheme. The shell hands URLs it is opened with to the plugin, which
// emits them as "deep-link://new-url" (a list of URL texts). Its page command comes with sign-in.
#include "plugins/plugin.hpp"
#include "shell/app.hpp"

namespace morvo::shell {

namespace {

class DeepLinkPlugin final : public Plugin {
 public:
  std::string name() const override { return "deep-link"; }
  void setup(App& app) override {
    const json config = app.context().plugin_config.value("deep-link", json::object());
    const json listed = config.value("desktop", json::object()).value("schemes", json::array());
    std::vector<std::string> schemes;
    for (const auto& scheme : listed) {
      if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
    }
    app.on_open_urls([&app, schemes](const std::vector<std::string>& urls) {
      json ours = json::array();
      for (const auto& url : urls) {
        for (const auto& scheme : schemes) {
          if (url.starts_with(scheme + ":")) ours.push_back(url);
        }
      }
      if (!ours.empty()) app.emit("deep-link://new-url", ours);
    });
  }
  Result<json> call(App&, std::string_view command, const json&) override {
    return std::unexpected(not_available("deep-link", command));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace morvo::shell
