// Deep links of the application's scheme. The shell hands the plugin the URLs the application is opened
// with, on the first launch and whenever a second launch passes its URLs to the running instance over the
// application's single-instance name. The plugin keeps the latest of its scheme for the page to ask for
// ("get_current", the link that started or last reached the application) and emits them as
// "deep-link://new-url" (a list of URL texts). URLs of other schemes are neither kept nor emitted.
#include "plugins/plugin.hpp"
#include "shell/app.hpp"

#include <cctype>

namespace morvo::shell {

namespace {

bool has_scheme(const std::string& url, const std::vector<std::string>& schemes) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  for (const auto& scheme : schemes) {
    if (colon != scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < colon && same; ++i) same = std::tolower(url[i]) == std::tolower(scheme[i]);
    if (same) return true;
  }
  return false;
}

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
    app.on_open_urls([this, &app, schemes](const std::vector<std::string>& urls) {
      json ours = json::array();
      for (const auto& url : urls) {
        if (has_scheme(url, schemes)) ours.push_back(url);
      }
      if (ours.empty()) return;
      current_ = ours;
      app.emit("deep-link://new-url", ours);
    });
  }

  PluginCommands commands(App&) override {
    return {name(), {answer_now("get_current", {}, "the latest links of our scheme, or null", [this](const json&) {
              return Result<json>(current_.empty() ? json(nullptr) : current_);
            })}};
  }

 private:
  json current_ = json::array();
};

}  // namespace

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace morvo::shell
