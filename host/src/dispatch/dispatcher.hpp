#pragma once
// Routes the page's own commands (not the plugin commands) to their functions. Every call it accepts is
// answered exactly once, through the outbox, whatever the command does (returns, fails, throws).
#include "dispatch/command_table.hpp"
#include "dispatch/outbox.hpp"
#include "dispatch/worker_pool.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace morvo {

class Dispatcher {
 public:
  // The table defaults to the nineteen commands; tests pass their own.
  Dispatcher(HostApp& app, Sidecars& sidecars, Outbox& outbox, WorkerPool& pool,
             std::span<const CommandSpec> table = command_table());

  // False when name is not one of the table's commands (nothing is answered then; the caller rejects the
  // call with "Command NAME not found"). Otherwise the reply for `call` arrives through the outbox: at
  // once for main-thread commands, later for background ones.
  bool dispatch(std::uint64_t call, const std::string& name, const json& args);

  const CommandSpec* find(std::string_view name) const;

 private:
  void run(const CommandSpec& spec, std::uint64_t call, const json& args);

  HostApp& app_;
  Sidecars& sidecars_;
  Outbox& outbox_;
  WorkerPool& pool_;
  std::span<const CommandSpec> table_;
};

}  // namespace morvo
