// The deep-link and updater plugins are registered (their names, grants and configuration are in
// place) but their commands answer that they are not available yet until their own work lands.
#include "plugins/plugin.hpp"

namespace morvo::shell {

std::string not_available(std::string_view plugin, std::string_view command) {
  return "plugin:" + std::string(plugin) + "|" + std::string(command) + " is not available yet";
}

namespace {

class PendingPlugin final : public Plugin {
 public:
  explicit PendingPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  Result<json> call(App&, std::string_view command, const json&) override {
    return std::unexpected(not_available(name_, command));
  }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<PendingPlugin>("updater"); }

}  // namespace morvo::shell
