/*
 * Wraps a command handler so that system_memory_gb is answered at once with a fixed number, while
 * other commands reach the wrapped handler unchanged.
 */
#include "shell/testing/test_memory.hpp"

namespace morvo::shell {

CommandHandler with_fixed_memory(CommandHandler next, std::uint64_t gigabytes) {
  return [next = std::move(next), gigabytes](App& app, std::uint64_t call, const std::string& name, const json& args) {
    if (name != "system_memory_gb") return next(app, call, name, args);
    app.outbox().push(Reply{call, true, json(gigabytes)});
    return true;
  };
}

}  // namespace morvo::shell
