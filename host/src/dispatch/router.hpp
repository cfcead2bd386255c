#pragma once
// The one way a call reaches its command, in the window and in morvo-dispatch alike: the page's own
// commands go to the command table's dispatcher, "plugin:NAME|COMMAND" to the row of the plugin's table,
// and every call is answered exactly once through the outbox, a throw included.
#include "dispatch/outbox.hpp"
#include "dispatch/plugin_table.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvo {

class Router {
 public:
  // The page's own commands: false when the name is not one of them (see Dispatcher::dispatch).
  using OwnCommands = std::function<bool(std::uint64_t call, const std::string& name, const json& args)>;
  // Whether a plugin call may go ahead; the refusal text when not.
  using Admission = std::function<std::optional<std::string>(std::string_view cmd, const json& args)>;

  Router(Outbox& outbox, OwnCommands own);

  void add(PluginCommands plugin);
  // Without one, every plugin call reaches its plugin (morvo-dispatch has no grants to check).
  void set_admission(Admission admission) { admission_ = std::move(admission); }
  // What a call to a plugin with no table answers: "Command CMD not found" unless set.
  void set_unknown_plugin(std::function<std::string(std::string_view cmd)> text) { unknown_plugin_ = std::move(text); }

  void route(std::uint64_t call, const std::string& cmd, const json& args);

  const PluginCommandSpec* find(std::string_view plugin, std::string_view command) const;

 private:
  Outbox& outbox_;
  OwnCommands own_;
  Admission admission_;
  std::function<std::string(std::string_view)> unknown_plugin_;
  std::vector<PluginCommands> plugins_;
};

// "plugin:NAME|COMMAND" -> {NAME, COMMAND}; nothing when cmd is not a plugin command.
std::optional<std::pair<std::string_view, std::string_view>> split_plugin_command(std::string_view cmd);

}  // namespace morvo
