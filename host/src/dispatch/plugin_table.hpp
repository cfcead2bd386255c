#pragma once
// Plugin commands ("plugin:NAME|COMMAND") as data, like the page's own commands in command_table.hpp: for
// each plugin its name and rows of command, arguments read, thread, and what success answers. The router
// finds a call's row by name; a plugin never matches command names itself.
#include "dispatch/answer.hpp"
#include "dispatch/commands.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvo {

enum class PluginRuns {
  Main,   // answers before it returns, on the thread that routes the call
  Later,  // keeps its Answer and replies from a thread of the plugin's own
};

struct PluginCommandSpec {
  std::string_view command;            // the part after "|"
  std::vector<std::string_view> args;  // the arguments it reads, for readers
  PluginRuns runs;
  std::string_view reply;              // what success answers, for readers
  std::function<void(const json& args, Answer answer)> run;
};

struct PluginCommands {
  std::string name;  // the NAME of "plugin:NAME|COMMAND"
  std::vector<PluginCommandSpec> commands;
  // What a command of this plugin that has no row answers, after "plugin:NAME|COMMAND".
  std::string_view missing = " is not supported";
};

// A row that answers at once with what `work` returns.
inline PluginCommandSpec answer_now(std::string_view command, std::vector<std::string_view> args, std::string_view reply,
                                    std::function<Result<json>(const json& args)> work) {
  return {command, std::move(args), PluginRuns::Main, reply,
          [work = std::move(work)](const json& args, Answer answer) { answer(work(args)); }};
}

}  // namespace morvo
