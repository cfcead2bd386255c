/*
 * Sorts calls by name: one without the plugin prefix goes to the own-commands callback, while a
 * plugin call passes admission and then runs its row. Refusals and unknown names become failed
 * replies in the outbox. A row replies through the Answer it is given, at once or later.
 */
#include "dispatch/router.hpp"

#include "dispatch/reply_edge.hpp"

namespace morvo {

namespace {

std::string not_found(std::string_view cmd) { return "Command " + std::string(cmd) + " not found"; }

}  // namespace

Router::Router(Outbox& outbox, OwnCommands own) : outbox_(outbox), own_(std::move(own)), unknown_plugin_(not_found) {}

void Router::add(PluginCommands plugin) { plugins_.push_back(std::move(plugin)); }

// If two tables share a name, the search goes on into the second when the first lacks the command.
const PluginCommandSpec* Router::find(std::string_view plugin, std::string_view command) const {
  for (const auto& table : plugins_) {
    if (table.name != plugin) continue;
    for (const auto& row : table.commands) {
      if (row.command == command) return &row;
    }
  }
  return nullptr;
}

void Router::route(std::uint64_t call, const std::string& cmd, const json& args) {
  auto plugin = split_plugin_command(cmd);
  if (!plugin) {
    if (!own_ || !own_(call, cmd, args)) outbox_.push(Reply{call, false, not_found(cmd)});
    return;
  }
  // Asked before the tables are searched, so a refused call gets the refusal text even when no
  // such plugin exists.
  if (admission_) {
    if (auto refused = admission_(cmd, args)) {
      outbox_.push(Reply{call, false, std::move(*refused)});
      return;
    }
  }
  const auto [name, command] = *plugin;
  for (const auto& table : plugins_) {
    if (table.name != name) continue;
    Answer answer(outbox_, call);
    const PluginCommandSpec* row = find(name, command);
    if (!row) {
      return answer(std::unexpected("plugin:" + std::string(name) + "|" + std::string(command) + std::string(table.missing)));
    }
    // A row that throws while taking the call (or, for one that answers now, while working) is answered
    // with the failure; one that answered first keeps its answer.
    auto taken = guarded(cmd, [&]() -> Result<json> {
      row->run(args, answer);
      // This null is never sent; it marks that run returned without throwing.
      return json(nullptr);
    });
    if (!taken) answer(std::move(taken));
    return;
  }
  outbox_.push(Reply{call, false, unknown_plugin_(cmd)});
}

std::optional<std::pair<std::string_view, std::string_view>> split_plugin_command(std::string_view cmd) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!cmd.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = cmd.substr(kPrefix.size());
  auto bar = rest.find('|');
  // "plugin:a" gives {"a", ""} and "plugin:a|b|c" gives {"a", "b|c"}. Both views point into cmd,
  // which must outlive them.
  if (bar == std::string_view::npos) return std::pair{rest, std::string_view()};
  return std::pair{rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace morvo
