/*
 * Looks a command up by name, runs it on the calling thread or on the worker pool, and pushes its
 * reply to the outbox. Both routes end in run, which reads the arguments, calls the table's
 * function and pushes one reply for success or failure.
 */
#include "dispatch/dispatcher.hpp"

#include "dispatch/reply_edge.hpp"

namespace morvo {

Dispatcher::Dispatcher(HostApp& app, Sidecars& sidecars, Outbox& outbox, WorkerPool& pool,
                       std::span<const CommandSpec> table)
    : app_(app), sidecars_(sidecars), outbox_(outbox), pool_(pool), table_(table) {}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  for (const auto& spec : table_) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

bool Dispatcher::dispatch(std::uint64_t call, const std::string& name, const json& args) {
  const CommandSpec* spec = find(name);
  if (!spec) return false;
  if (spec->runs == Runs::Main) {
    run(*spec, call, args);
  } else {
    // Arguments are read inside the job too, so a background command's argument error is answered from
    // there, like its result.
    auto queued = pool_.submit([this, spec, call, args] { run(*spec, call, args); });
    // A refused job never reaches run, so the call is answered here with the pool's error.
    if (!queued) outbox_.push(Reply{call, false, json(queued.error())});
  }
  return true;
}

void Dispatcher::run(const CommandSpec& spec, std::uint64_t call, const json& args) {
  auto outcome = guarded(spec.name, [&]() -> Result<json> {
    ChannelFactory channels = [this](std::uint64_t id) { return std::make_shared<OutboxChannel>(outbox_, id); };
    auto values = extract_args(spec.name, spec.args, args, channels);
    if (!values) return std::unexpected(values.error());
    Injection injection{app_, sidecars_};
    // Commands get references into values, which is destroyed when this lambda returns; whatever
    // they keep for longer must be copied.
    return spec.run(*values, injection);
  });
  outbox_.push(outcome ? Reply{call, true, std::move(*outcome)} : Reply{call, false, json(std::move(outcome.error()))});
}

}  // namespace morvo
