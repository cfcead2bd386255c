#pragma once
// The nineteen commands the page may call, as data: name, arguments in order, injected state, thread,
// result. The dispatcher is driven by this table and its tests walk it.
#include "dispatch/command_args.hpp"
#include "dispatch/commands.hpp"

#include <functional>
#include <string_view>
#include <vector>

namespace morvo {

enum class Injected { None, App, Sidecars };
enum class Runs { Main, Background };

// What the dispatcher hands a command besides its arguments.
struct Injection {
  HostApp& app;
  Sidecars& sidecars;
};

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  Injected injected;
  Runs runs;
  std::string_view result;  // what success answers, for readers and error messages
  std::function<Result<json>(std::vector<ArgValue>& args, Injection& injection)> run;
};

const std::vector<CommandSpec>& command_table();

}  // namespace morvo
