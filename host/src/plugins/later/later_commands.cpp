/*
 * Splits the text of a plugin call into plugin and command, and hands a call to its plugin so that
 * a standard exception becomes an error answer.
 */
#include "plugins/later/later_commands.hpp"

#include <exception>

namespace morvo {

void call_later(LaterCommands& plugin, std::string_view command, const json& args, Answer answer) {
  try {
    // Passes a copy of answer, so the handler below still has one to use.
    plugin.call(command, args, answer);
  } catch (const std::exception& failure) {
    answer(std::unexpected(std::string(failure.what())));
  }
}

std::optional<std::pair<std::string_view, std::string_view>> split_plugin_command(std::string_view cmd) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!cmd.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = cmd.substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::pair{rest, std::string_view()};
  // Only the first bar splits: "plugin:a|b|c" gives {"a", "b|c"}. Both views point into cmd's text
  // and must not outlive it.
  return std::pair{rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace morvo
