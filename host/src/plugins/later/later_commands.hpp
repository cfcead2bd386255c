#pragma once
// The commands of a plugin that answers later. They need no window: the window routes "plugin:NAME|..."
// calls to them after the grants admitted the call, and the headless dispatcher routes them the same way,
// so page tests under Node reach the real plugin.
#include "plugins/later/answer.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace morvo {

class LaterCommands {
 public:
  virtual ~LaterCommands() = default;
  // The plugin's name, the NAME of "plugin:NAME|COMMAND".
  virtual std::string name() const = 0;
  // command is the part after "|". Must not block: slow work goes to a thread of the plugin's own, which
  // answers through `answer` (exactly once; see Answer).
  virtual void call(std::string_view command, const json& args, Answer answer) = 0;
};

// Hands the call to the plugin; a throw while taking it answers the call with the failure's text.
void call_later(LaterCommands& plugin, std::string_view command, const json& args, Answer answer);

// "plugin:NAME|COMMAND" -> {NAME, COMMAND}; nothing when cmd is not a plugin command.
std::optional<std::pair<std::string_view, std::string_view>> split_plugin_command(std::string_view cmd);

}  // namespace morvo
